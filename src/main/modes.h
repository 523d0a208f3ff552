#pragma once
// The diagnostic modes of the command line and the entry point's dispatch.

#include "launcher/command_line.h"

#include <string>
#include <vector>

int runLocalizationCheck();
int runLocalizationSnapshot(const CommandLine& commandLine);
int runSelfCheck();

// The whole entry point after the permission probe (which the executable answers itself).
// arguments: the command line with its links restored; argc and argv go to the toolkit.
int KCMain(const std::vector<std::string>& arguments, int argc, char** argv);
