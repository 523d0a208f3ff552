#pragma once
// The diagnostic modes of the command line and the entry point's dispatch.

#include "launcher/command_line.h"

#include <QJsonObject>

// One line of JSON with the keys of every object in ascending order.
void KCPrintJSON(const QJsonObject& object);

int runLocalizationCheck();
int runLocalizationSnapshot(const CommandLine& commandLine);
int runSelfCheck();

// The whole entry point after the permission probe (which the executable answers itself).
int KCMain(int argc, char** argv);
