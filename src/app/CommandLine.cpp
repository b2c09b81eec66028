/*
 * Turns the updater's arguments into mode, restart flag and hand-off target, and builds a
 * restart's arguments back from them.
 */
#include "app/CommandLine.h"

#include "framework/Text.h"

namespace {

const std::wstring MODE_KEY = L"mod=";
const std::wstring OPERATE_KEY = L"operate=";

} // namespace

void CMyCommandLineInfo::ParseParam(const std::wstring& param, bool isFlag, bool /*isLast*/)
{
    // The parameter is lower-cased first, so -MOD=Auto matches. A value that is not recognised
    // leaves the field as it was.
    const std::wstring text = ToLower(param);
    if (!isFlag)
        return;
    if (StartsWith(text, MODE_KEY)) {
        const std::wstring value = text.substr(MODE_KEY.size());
        if (value == L"manual")
            m_mode = MODE_MANUAL;
        else if (value == L"auto")
            m_mode = MODE_AUTO;
    } else if (text == L"restart") {
        m_restart = 1;
    } else if (StartsWith(text, OPERATE_KEY)) {
        const std::wstring value = text.substr(OPERATE_KEY.size());
        if (value == L"updater")
            m_operate = OPERATE_UPDATER;
        else if (value == L"office")
            m_operate = OPERATE_OFFICE;
    }
}

std::wstring ModeArgument(const CMyCommandLineInfo& cmdInfo)
{
    // Any nonzero m_mode is written as manual.
    return cmdInfo.m_mode != 0 ? L"-mod=manual" : L"-mod=auto";
}

std::wstring OperateArgument(int32_t operate)
{
    switch (operate) {
    case OPERATE_UPDATER:
        return L"-operate=updater";
    case OPERATE_OFFICE:
        return L"-operate=office";
    default:
        return L"";
    }
}

std::wstring RestartArguments(const CMyCommandLineInfo& cmdInfo, int32_t target)
{
    // For target OPERATE_OFFICE, this gives the mode argument followed by " -restart
    // -operate=office".
    return ModeArgument(cmdInfo) + L" -restart" + L" " + OperateArgument(target);
}
