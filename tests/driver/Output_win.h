// The driver's output: UTF-16 into a console, UTF-8 into pipes and files (which
// is what the tests read).
#pragma once

#include <string>

void Print(const std::wstring& text);
void PrintError(const std::wstring& text);
