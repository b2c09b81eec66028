// Run mode, restart flag and hand-off target, parsed from the command line.
#pragma once
#include "framework/CommandLineInfo.h"
#include "run/RunMode.h"

#include <cstdint>
#include <string>

class CMyCommandLineInfo : public CommandLineInfo {
public:
    int32_t m_mode = MODE_MANUAL;
    int32_t m_restart = 0;
    int32_t m_operate = OPERATE_NONE;

    // Recognises -mod=manual|auto, -restart and -operate=updater|office in any
    // letter case; every other argument is ignored.
    void ParseParam(const std::wstring& param, bool isFlag, bool isLast) override;
};

// "-mod=manual" or "-mod=auto": the mode argument that a restarted updater keeps.
std::wstring ModeArgument(const CMyCommandLineInfo& cmdInfo);

// "-operate=updater", "-operate=office", or empty for any other value.
std::wstring OperateArgument(int32_t operate);

// The arguments of a restarted updater: mode, -restart, then the target.
std::wstring RestartArguments(const CMyCommandLineInfo& cmdInfo, int32_t target);
