// One updater per installation: the instance key, its mutex and the activation
// of a running updater by a second start.
#pragma once
#include "framework/UniqueHandle_win.h"
#include "ui/WindowMessages.h"

#include <string>

// The instance key of the installation in `moduleDir`: 32 lower-case hex digits,
// or the fixed GUID text when the digest fails.
std::wstring InstanceKeyFor(const std::wstring& moduleDir);
// The instance key of the running program's installation.
std::wstring ComputeInstanceKey();

// The machine-wide mutex that marks a running updater of one installation.
class InstanceMutex {
public:
    InstanceMutex() = default;
    // Creates or opens the mutex named after `instanceKey`.
    explicit InstanceMutex(const std::wstring& instanceKey);
    ~InstanceMutex();
    InstanceMutex(InstanceMutex&&) = default;
    InstanceMutex& operator=(InstanceMutex&&) = default;

    bool IsValid() const { return m_handle.IsValid(); }
    // True when the mutex existed before this process opened it.
    bool ExistedBefore() const { return m_existedBefore; }
    HANDLE Handle() const { return m_handle.Get(); }

private:
    UniqueKernelHandle m_handle;
    bool m_existedBefore = false;
};

// Asks the running updater of `instanceKey` to come forward: posts
// WM_ACTIVATE_UPDATER to the first top-level window carrying the key as a window
// property. False when no such window exists.
bool ActivateRunningInstance(const std::wstring& instanceKey);
