// The command line of morvex-publish.
#pragma once
#include <ostream>
#include <string>
#include <vector>

// Runs `arguments` (the program name excluded); returns the exit code: 0 done,
// 1 the release or tree has problems (all are printed), 2 a usage error.
int RunPublishCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                      bool toTerminal);
