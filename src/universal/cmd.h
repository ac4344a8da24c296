#pragma once
// The command buffers and the command registry. Text is appended to a buffer from any thread and
// executed on the main thread command by command; each command is tokenised on a stack of nested
// tokenisations and dispatched: console command, dvar, game command, server connection.
#include <string>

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
typedef cmd_function_s cmd_record_t;

constexpr int CMD_BUFFER_SIZE = 65536;
constexpr int CMD_MAX_LINE = 4096;
constexpr int CMD_MAX_NESTING = 8;
constexpr int CMD_MAX_TOKENS = 512;
constexpr int CMD_TEXT_POOL = 8192;
// Loop guards of vstr: nesting depth and bytes of inserted text per outermost Cbuf_Execute.
constexpr int CMD_MAX_VSTR_DEPTH = 32;
constexpr int CMD_VSTR_FRAME_BUDGET = 4 * CMD_BUFFER_SIZE;

struct cmd_text_t {
  char *data;
  int maxsize;
  int cursize;  // the queued text is not NUL-terminated at cursize
  int head;     // the queued text starts at data + head: taking a command moves no bytes
};

// A stack of nested tokenisations sharing one token budget and one text pool.
struct cmd_args_t {
  int nesting;  // -1 when nothing is tokenised
  int localClientNum[CMD_MAX_NESTING];
  int controllerIndex[CMD_MAX_NESTING];
  int argc[CMD_MAX_NESTING];
  const char **argv[CMD_MAX_NESTING];
  char textPool[CMD_TEXT_POOL];
  const char *argvPool[CMD_MAX_TOKENS];
  int levelTextUsed[CMD_MAX_NESTING];
  int totalTokensUsed;
  int totalTextUsed;
};
extern cmd_args_t cmd_args;
extern cmd_args_t sv_cmd_args;

// Command buffers; localClientNum -1 selects the server buffer.
void Cbuf_Init();
void Cbuf_AddText(int localClientNum, const char *text);
void Cbuf_InsertText(int localClientNum, const char *text);
void Cbuf_Execute(int localClientNum, int controllerIndex);
void Cbuf_ExecuteServerBuffer();
// A line typed at the console, queued with its newline; a typed quit is not held back by waits.
void Cbuf_AddConsoleLine(int localClientNum, const char *line);
// True while the local client's buffer holds queued text.
bool Cbuf_HasText(int localClientNum);
// Bytes of text the buffer still takes.
int Cbuf_FreeSpace(int localClientNum);
// The text queued and not yet executed.
std::string Cbuf_PendingText(int localClientNum);

// Registry.
void Cmd_Init();
// Empties both tokenisation stacks (the error clean-up).
void Cmd_ResetArgStacks();
// The executing-configuration flag of a local client's buffer, set while configuration runs.
void Cbuf_SetExecutingConfig(int localClientNum, bool executing);
bool Cbuf_IsExecutingConfig(int localClientNum);
// Empties both command lists (quit).
void Cmd_Shutdown();
void Cmd_AddCommand(const char *name, xcommand_t function, cmd_function_s *record);
void Cmd_AddServerCommand(const char *name, xcommand_t function, cmd_function_s *record);
void Cmd_RemoveCommand(const char *name);
void Cmd_RemoveServerCommand(const char *name);
cmd_function_s *Cmd_FindCommand(const char *name);
void Cmd_SetAutoComplete(const char *name, const char *folder, const char *extension);
void Cmd_ForEachCommand(void (*callback)(const char *name));
// The empty function shared by many tables; the console list marks server-command placeholders
// with it.
void Com_DoNothing();
// The files that complete the argument of a command; null and a count of 0 when it has none.
const char **Cmd_CompletionFileList(const char *name, int *outCount);

// Execution.
void Cmd_ExecuteSingleCommand(int localClientNum, int controllerIndex, const char *text);
void Cmd_ExecuteLines(int localClientNum, int controllerIndex, const char *text);
void SV_Cmd_ExecuteString(const char *text);

// Tokenisation. Every push is matched by exactly one pop. More than 8 nested levels, or a push
// with no token budget left, is a drop error.
void Cmd_TokenizeStringToStack(cmd_args_t *args, const char *text, int maxTokens);
void Cmd_TokenizeString(const char *text);
void Cmd_EndTokenizedString();
void SV_Cmd_TokenizeString(const char *text);
void SV_Cmd_EndTokenizedString();
int Cmd_Argc();
const char *Cmd_GetArg(int index);
int Cmd_LocalClientNum();
int Cmd_ControllerIndex();
void Cmd_ArgsBuffer(int start, char *buffer, int size);
int SV_Cmd_Argc();
const char *SV_Cmd_Argv(int index);
void SV_Cmd_ArgvBuffer(int index, char *buffer, int size);

// Console commands of the command system.
void Cmd_List_f();
void Cmd_Exec_f();
void Cmd_Vstr_f();
void Cmd_Wait_f();
