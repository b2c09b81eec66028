/*
 * Derives an installation's instance key from the digest of its directory, creates the global
 * mutex named after that key, and finds the window that carries the key as a property so that it
 * can be brought forward.
 */
#include "app/SingleInstance_win.h"

#include "app/InstanceKey.h"
#include "config/InstallLayout_win.h"
#include "engine/Digest_win.h"

namespace {

struct InstanceWindowSearch {
    HWND found = nullptr;
    const wchar_t* propertyName = nullptr;
};

BOOL CALLBACK FindInstanceWindow(HWND window, LPARAM searchAddress)
{
    auto* search = reinterpret_cast<InstanceWindowSearch*>(searchAddress);
    if (GetPropW(window, search->propertyName) == nullptr)
        return TRUE;
    search->found = window;
    // Returning FALSE stops EnumWindows at the first window that has the property.
    return FALSE;
}

} // namespace

std::wstring InstanceKeyFor(const std::wstring& moduleDir)
{
    HelpReadString source(InstanceKeySource(moduleDir));
    std::wstring key;
    // When the digest fails, every installation falls back to the same GUID key.
    if (ComputeDigest(source, key) != ERROR_SUCCESS)
        return INSTANCE_GUID;
    return key;
}

std::wstring ComputeInstanceKey()
{
    return InstanceKeyFor(ModuleDirOrDefault());
}

// m_handle is declared before m_existedBefore, so GetLastError is read immediately after
// CreateMutexW.
InstanceMutex::InstanceMutex(const std::wstring& instanceKey)
    : m_handle(CreateMutexW(nullptr, FALSE, (L"Global\\" + instanceKey).c_str())),
      m_existedBefore(GetLastError() == ERROR_ALREADY_EXISTS)
{
}

InstanceMutex::~InstanceMutex()
{
    if (m_handle)
        ReleaseMutex(m_handle.Get());
}

bool ActivateRunningInstance(const std::wstring& instanceKey)
{
    InstanceWindowSearch search;
    search.propertyName = instanceKey.c_str();
    // `search` stays alive on this stack frame for the whole synchronous enumeration.
    EnumWindows(&FindInstanceWindow, reinterpret_cast<LPARAM>(&search));
    if (!search.found)
        return false;
    // The user just started this process: let the running one take the foreground.
    DWORD runningProcess = 0;
    GetWindowThreadProcessId(search.found, &runningProcess);
    AllowSetForegroundWindow(runningProcess);
    PostMessageW(search.found, WM_ACTIVATE_UPDATER, 0, 0);
    return true;
}
