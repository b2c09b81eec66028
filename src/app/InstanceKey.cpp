/*
 * Builds the text that is hashed into an installation's instance key.
 */
#include "app/InstanceKey.h"

#include "framework/Text.h"

const std::wstring INSTANCE_GUID = L"27B16B7C-E38C-4624-A785-9F430F7A0CD3";

std::wstring InstanceKeySource(const std::wstring& moduleDir)
{
    return INSTANCE_GUID + ToUpper(moduleDir);
}
