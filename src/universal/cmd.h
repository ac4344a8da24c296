#pragma once
// The command buffers and the command registry.
#include "universal/com_types.h"

typedef void (*xcommand_t)();

// A console command; records are owned by the registering code (usually static).
struct cmd_function_s {
  cmd_function_s *next;
  const char *name;
  const char *autoCompleteDir;
  const char *autoCompleteExt;
  xcommand_t function;
};

void Cbuf_Init();
void Cbuf_AddText(int localClientNum, const char *text);
void Cbuf_InsertText(int localClientNum, const char *text);
void Cbuf_Execute(int localClientNum, int controllerIndex);
void Cbuf_ExecuteServerBuffer();

void Cmd_Init();
void Cmd_AddCommand(const char *name, xcommand_t function, cmd_function_s *record);
void Cmd_RemoveCommand(const char *name);
cmd_function_s *Cmd_FindCommand(const char *name);
void Cmd_ExecuteSingleCommand(int localClientNum, int controllerIndex, const char *text);
void Cmd_ExecuteLines(int localClientNum, int controllerIndex, const char *text);

// The current level of the console tokenisation.
void Cmd_TokenizeString(const char *text);
void Cmd_EndTokenizedString();
int Cmd_Argc();
const char *Cmd_GetArg(int index);
void Cmd_ArgsBuffer(int start, char *buffer, int size);
// The client's executing-configuration flag, set while configuration text runs.
void Cbuf_SetExecutingConfig(int localClientNum, bool executing);
