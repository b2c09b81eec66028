/*
 * Marks each argument as flag or not and as last or not, strips a flag's single leading '-' or
 * '/', and passes it on in order.
 */
#include "framework/CommandLineInfo.h"

void WalkArguments(const std::vector<std::wstring>& arguments, CommandLineInfo& info)
{
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::wstring& argument = arguments[i];
        // An empty argument is passed as a plain parameter; "--x" becomes the flag "-x".
        const bool isFlag = !argument.empty() && (argument[0] == L'-' || argument[0] == L'/');
        const bool isLast = i + 1 == arguments.size();
        info.ParseParam(isFlag ? argument.substr(1) : argument, isFlag, isLast);
    }
}
