// morvex-publish: turns a release of the suite into the update server's tree.
#include "PublishCommand.h"

#include <unistd.h>

#include <iostream>

int main(int argc, char** argv)
{
    return RunPublishCommand(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr,
                             isatty(STDERR_FILENO) != 0);
}
