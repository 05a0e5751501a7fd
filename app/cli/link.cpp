#include "app/cli/commands.h"

#include <iostream>

const char* const UsageLink = "";

int CmdReceive(const CliArgs&)
{
    std::cerr << "palnote-cli: receive is not available yet\n";
    return 2;
}

int CmdSend(const CliArgs&)
{
    std::cerr << "palnote-cli: send is not available yet\n";
    return 2;
}
