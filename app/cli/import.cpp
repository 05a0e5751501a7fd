#include "app/cli/commands.h"

#include <iostream>

const char* const UsageImport = "";

int CmdImport(const CliArgs&)
{
    std::cerr << "palnote-cli: import is not available yet\n";
    return 2;
}
