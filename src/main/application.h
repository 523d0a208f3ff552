#pragma once

#include "launcher/command_line.h"

// Application mode: preview or the lock, then the controller and the event loop.
int runApplication(int argc, char** argv, const CommandLine& commandLine);
