#pragma once
// The command line, split into its lines at '+' (and new lines).
#include "universal/com_types.h"

enum { MAX_COMMAND_LINE = 1024, MAX_COMMAND_LINE_LINES = 32 };
void Com_ParseCommandLine(char *commandLine);
int Com_CommandLineLineCount();
const char *Com_CommandLineLine(int index);
void Com_ApplyCommandLineSets(const char *name);
void Com_ExecCommandLineCommands();
bool Com_CheckSafeModeArg();
// Runs a local client's buffer as configuration text (start-up's configuration files).
void Com_ExecuteClientConfigBuffer(int localClientNum);
void Com_ExecStartupConfigs(int localClientNum, const char *profileConfig);
