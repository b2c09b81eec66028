// Texts of the program's string table.
#pragma once
#include <windows.h>

#include <string>

// The string with `id`, empty when there is none.
std::wstring LoadResourceString(UINT id);
