// The command-line walk: every argument after the program name goes to ParseParam.
#pragma once
#include <string>
#include <vector>

class CommandLineInfo {
public:
    virtual ~CommandLineInfo() = default;

    // Called once per argument, in order. A flag is an argument that began with
    // '-' or '/'; that one character has been removed from `param`.
    virtual void ParseParam(const std::wstring& param, bool isFlag, bool isLast) = 0;
};

// Walks `arguments` (the program name excluded) through `info`.
void WalkArguments(const std::vector<std::wstring>& arguments, CommandLineInfo& info);
