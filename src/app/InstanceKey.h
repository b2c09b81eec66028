// The key that names one installation's mutex, window property and hand-off pipe.
#pragma once
#include <string>

// The fixed text that prefixes every key source, and the key when hashing fails.
extern const std::wstring INSTANCE_GUID;

// The text whose digest is the key: the GUID followed by the upper-cased program
// directory, so that the same directory in another letter case gives the same key.
std::wstring InstanceKeySource(const std::wstring& moduleDir);
