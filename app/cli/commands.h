#pragma once
// palnote-cli subcommands. Each takes the arguments after its name and returns
// the exit status: 0 success, 1 a loader/import message was shown, 2 usage or
// output errors.

#include <string>
#include <vector>

using CliArgs = std::vector<std::string>;

int CmdMerge(const CliArgs& args); // cli/merge.cpp ... (files of the cli)
int CmdList(const CliArgs& args);
int CmdExport(const CliArgs& args);
int CmdImport(const CliArgs& args); // cli/import.cpp
int CmdReceive(const CliArgs& args); // cli/link.cpp
int CmdSend(const CliArgs& args); // cli/link.cpp
int CmdOrganizer(const CliArgs& args); // cli/link.cpp
int CmdPorts(const CliArgs& args); // cli/ports.cpp

// Usage text of each subcommand group, shown by --help.
extern const char* const UsageMerge; // cli/merge.cpp
extern const char* const UsageList; // cli/list.cpp
extern const char* const UsageExport; // cli/export.cpp
extern const char* const UsageImport;
extern const char* const UsageLink;
extern const char* const UsagePorts; // cli/ports.cpp
extern const char* const UsageEncodings; // cli/common.cpp: the section the usages of reading commands point to
