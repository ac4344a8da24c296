#include "universal/cmd.h"
#include "universal/com_hooks.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "sys/sys_public.h"
#include "universal/com_error.h"
#include "universal/com_print.h"
#include "universal/dvar.h"
#include "universal/q_shared.h"
#include "universal/threads.h"

cmd_args_t cmd_args;
cmd_args_t sv_cmd_args;

namespace {
char cmd_clientBufferData[CMD_BUFFER_SIZE];
char cmd_serverBufferData[CMD_BUFFER_SIZE];
cmd_text_t cmd_clientBuffer;
cmd_text_t cmd_serverBuffer;
// Shared by all local clients; only ever counted down by Cbuf_Execute.
int cmd_wait;

cmd_function_s *cmd_functions;
cmd_function_s *sv_cmd_functions;

// Text that vstr put in front of local client 0's buffer, as nested spans: each entry is the
// distance from the buffer's front to the end of one span. A span counts as open until the
// command that finished it has run, so a vstr that calls itself nests one level deeper each time.
int g_vstrSpanEnds[CMD_MAX_VSTR_DEPTH];
int g_vstrDepth;
// Bytes inserted into local client 0's buffer during the outermost Cbuf_Execute running now.
int g_insertedThisFrame;
int g_executeNesting;
// A quit typed at the console while queued text waits: it runs at the next blocked execution.
bool g_consoleQuitPending;

cmd_text_t &BufferFor(int localClientNum) {
  if (!cmd_clientBuffer.data) {
    cmd_clientBuffer = {cmd_clientBufferData, CMD_BUFFER_SIZE, 0, 0};
    cmd_serverBuffer = {cmd_serverBufferData, CMD_BUFFER_SIZE, 0, 0};
  }
  // One local client exists; -1 is the server buffer.
  return localClientNum < 0 ? cmd_serverBuffer : cmd_clientBuffer;
}

// Length of the first command of text[0..size): it ends at a ';' outside double quotes, at any
// line break, or at the end; a command of 4095 characters or more is cut there. Inside quotes a
// backslash and a quote is a quote of the text, as the tokeniser reads it, not the closing one.
int CommandLength(const char *text, int size, bool *hasTerminator) {
  int quotes = 0;
  int i = 0;
  for (; i < size; ++i) {
    const char c = text[i];
    if (c == '\\' && (quotes & 1) && i + 1 < size && text[i + 1] == '"') {
      ++i;
      continue;
    }
    if (c == '"') ++quotes;
    if ((c == ';' && !(quotes & 1)) || c == '\n' || c == '\r') break;
  }
  if (i >= CMD_MAX_LINE - 1) i = CMD_MAX_LINE - 1;
  *hasTerminator = i < size;
  return i;
}

// Takes the first command out of a buffer into line (CMD_MAX_LINE bytes).
void TakeCommand(cmd_text_t &buffer, char *line) {
  bool hasTerminator;
  const char *text = buffer.data + buffer.head;
  const int len = CommandLength(text, buffer.cursize, &hasTerminator);
  memcpy(line, text, len);
  line[len] = 0;
  const int removed = len + (hasTerminator ? 1 : 0);
  buffer.cursize -= removed;
  buffer.head = buffer.cursize > 0 ? buffer.head + removed : 0;
}

// Moves the queued text to the start of the storage.
void Compact(cmd_text_t &buffer) {
  if (!buffer.head) return;
  memmove(buffer.data, buffer.data + buffer.head, buffer.cursize);
  buffer.head = 0;
}

bool IsSeparator(unsigned char c) {
  if (c > 32) return false;
  // Control bytes 1-6, 14-23 and 28-31 belong to tokens (the translation marks are among them).
  return !((c >= 1 && c <= 6) || (c >= 14 && c <= 23) || (c >= 28 && c <= 31));
}

struct TokenWriter {
  cmd_args_t *args;
  void Put(char c) {
    args->textPool[args->totalTextUsed] = c;
    if (args->totalTextUsed < CMD_TEXT_POOL - 2) ++args->totalTextUsed;
  }
};

int SplitTokens(cmd_args_t *args, const char *text, int maxTokens) {
  TokenWriter out{args};
  const char **argv = args->argv[args->nesting];
  int argc = 0;
  const char *p = text;
  if (!p) return 0;
  while (argc < maxTokens) {
    while (*p && IsSeparator(static_cast<unsigned char>(*p))) ++p;
    if (!*p) break;
    if (p[0] == '/' && p[1] == '/') break;
    if (p[0] == '/' && p[1] == '*') {
      const char *end = strstr(p + 2, "*/");
      if (!end) break;
      p = end + 2;
      continue;
    }
    argv[argc++] = args->textPool + args->totalTextUsed;
    if (argc == maxTokens) {
      while (*p) out.Put(*p++);
      out.Put(0);
      break;
    }
    if (*p == '"') {
      ++p;
      while (*p && *p != '"') {
        if (p[0] == '\\' && p[1] == '"') {
          out.Put('"');
          p += 2;
          continue;
        }
        out.Put(*p++);
      }
      out.Put(0);
      if (*p == '"') ++p;
      continue;
    }
    while (*p && !IsSeparator(static_cast<unsigned char>(*p)) && !(p[0] == '/' && (p[1] == '/' || p[1] == '*')))
      out.Put(*p++);
    out.Put(0);
  }
  return argc;
}

void EndTokenizedString(cmd_args_t *args) {
  if (args->nesting < 0) return;
  const int level = args->nesting;
  args->totalTokensUsed -= args->argc[level];
  args->totalTextUsed -= args->levelTextUsed[level];
  --args->nesting;
}

// Pops a level when the scope ends, also when an error unwinds through it.
struct TokenizeScope {
  cmd_args_t *args;
  ~TokenizeScope() { EndTokenizedString(args); }
};

cmd_function_s *FindCaseless(cmd_function_s **list, const char *name) {
  for (cmd_function_s **link = list; *link; link = &(*link)->next) {
    cmd_function_s *cmd = *link;
    if (!I_stricmp(cmd->name, name)) {
      // Most recently used first keeps the lists short for frequent commands.
      *link = cmd->next;
      cmd->next = *list;
      *list = cmd;
      return cmd;
    }
  }
  return nullptr;
}

void RemoveFrom(cmd_function_s **list, const char *name) {
  for (cmd_function_s **link = list; *link; link = &(*link)->next) {
    if (!strcmp((*link)->name, name)) {
      *link = (*link)->next;
      return;
    }
  }
}

const char *ArgOf(const cmd_args_t &args, int index) {
  if (args.nesting < 0 || index < 0 || index >= args.argc[args.nesting]) return "";
  return args.argv[args.nesting][index];
}

int ArgcOf(const cmd_args_t &args) { return args.nesting < 0 ? 0 : args.argc[args.nesting]; }

void RunServerFrameIfPending() { com_hooks.runPendingServerFrame(); }

void ResetArgs(cmd_args_t &args) {
  args.nesting = -1;
  args.totalTokensUsed = 0;
  args.totalTextUsed = 0;
}
}  // namespace

void Cmd_ResetArgStacks() {
  ResetArgs(cmd_args);
  ResetArgs(sv_cmd_args);
}

namespace {
bool g_executingConfig[1];
}

void Cbuf_SetExecutingConfig(int localClientNum, bool executing) {
  if (localClientNum == 0) g_executingConfig[0] = executing;
}

bool Cbuf_IsExecutingConfig(int localClientNum) { return localClientNum == 0 && g_executingConfig[0]; }

void Cbuf_Init() {
  CriticalSectionGuard guard(CRITSECT_CBUF);
  BufferFor(0);
  cmd_clientBuffer.cursize = cmd_clientBuffer.head = 0;
  cmd_serverBuffer.cursize = cmd_serverBuffer.head = 0;
  g_vstrDepth = 0;
  g_consoleQuitPending = false;
}

bool Cbuf_HasText(int localClientNum) {
  CriticalSectionGuard guard(CRITSECT_CBUF);
  return BufferFor(localClientNum).cursize > 0;
}

int Cbuf_FreeSpace(int localClientNum) {
  CriticalSectionGuard guard(CRITSECT_CBUF);
  const cmd_text_t &buffer = BufferFor(localClientNum);
  return buffer.maxsize - buffer.cursize - 1;
}

std::string Cbuf_PendingText(int localClientNum) {
  CriticalSectionGuard guard(CRITSECT_CBUF);
  const cmd_text_t &buffer = BufferFor(localClientNum);
  return std::string(buffer.data + buffer.head, static_cast<size_t>(buffer.cursize));
}

void Cbuf_AddText(int localClientNum, const char *text) {
  CriticalSectionGuard guard(CRITSECT_CBUF);
  if ((text[0] == 'p' || text[0] == 'P') && text[1] == '0') {
    text += 2;
    while (*text == ' ') ++text;
    localClientNum = 0;
  }
  cmd_text_t &buffer = BufferFor(localClientNum);
  const int len = static_cast<int>(strlen(text));
  if (buffer.cursize + len < buffer.maxsize) {
    if (buffer.head + buffer.cursize + len + 1 > buffer.maxsize) Compact(buffer);
    memcpy(buffer.data + buffer.head + buffer.cursize, text, len + 1);
    buffer.cursize += len;
  } else {
    Com_Printf(CON_CHANNEL_SYSTEM, "Cbuf_AddText: overflow\n");
  }
}

void Cbuf_InsertText(int localClientNum, const char *text) {
  CriticalSectionGuard guard(CRITSECT_CBUF);
  cmd_text_t &buffer = BufferFor(localClientNum);
  const int len = static_cast<int>(strlen(text));
  if (buffer.cursize + len + 1 > buffer.maxsize) {
    Com_PrintError(CON_CHANNEL_ERROR, "Cbuf_InsertText overflowed\n");
    return;
  }
  if (buffer.head < len + 1) {
    Compact(buffer);
    memmove(buffer.data + len + 1, buffer.data, buffer.cursize);
    buffer.head = len + 1;
  }
  buffer.head -= len + 1;
  memcpy(buffer.data + buffer.head, text, len);
  buffer.data[buffer.head + len] = '\n';
  buffer.cursize += len + 1;
  if (&buffer == &cmd_clientBuffer) {
    for (int i = 0; i < g_vstrDepth; ++i) g_vstrSpanEnds[i] += len + 1;
    g_insertedThisFrame += len + 1;
  }
}

namespace {
bool IsQuitLine(const char *line) {
  while (*line == ' ' || *line == '\t') ++line;
  if (I_strnicmp(line, "quit", 4)) return false;
  for (line += 4; *line; ++line)
    if (*line != ' ' && *line != '\t' && *line != ';') return false;
  return true;
}

// Takes a command out of local client 0's buffer and moves the open vstr spans with it.
void TakeClientCommand(cmd_text_t &buffer, char *line) {
  const int before = buffer.cursize;
  TakeCommand(buffer, line);
  if (&buffer != &cmd_clientBuffer) return;
  for (int i = 0; i < g_vstrDepth; ++i) g_vstrSpanEnds[i] -= before - buffer.cursize;
}

// Spans whose last command has run are closed (the innermost end first).
void CloseFinishedSpans() {
  while (g_vstrDepth > 0 && g_vstrSpanEnds[g_vstrDepth - 1] <= 0) --g_vstrDepth;
}

struct ExecuteNesting {
  bool counted;
  bool outermost;
  // The vstr guards count within one frame's execution: a chain that waits a frame between its
  // steps is a slow loop the operator asked for, not nesting. Every counted execution is
  // uncounted as it ends: a nested one (a demo that ends as the demo command reads it runs the
  // next demo's commands) left the count above 0, and no later frame reset the guards again.
  explicit ExecuteNesting(int localClientNum)
      : counted(localClientNum >= 0), outermost(counted && g_executeNesting++ == 0) {
    if (outermost) {
      g_insertedThisFrame = 0;
      g_vstrDepth = 0;
    }
  }
  ~ExecuteNesting() {
    if (counted) --g_executeNesting;
  }
};
}  // namespace

void Cbuf_AddConsoleLine(int localClientNum, const char *line) {
  Cbuf_AddText(localClientNum, line);
  Cbuf_AddText(localClientNum, "\n");
  if (IsQuitLine(line)) {
    CriticalSectionGuard guard(CRITSECT_CBUF);
    g_consoleQuitPending = true;
  }
}

void Cbuf_Execute(int localClientNum, int controllerIndex) {
  char line[CMD_MAX_LINE];
  ExecuteNesting nesting(localClientNum);
  Sys_EnterCriticalSection(CRITSECT_CBUF);
  cmd_text_t &buffer = BufferFor(localClientNum);
  while (buffer.cursize) {
    if (cmd_wait) {
      --cmd_wait;
      // Queued waits never hold back a quit typed at the console.
      if (g_consoleQuitPending && &buffer == &cmd_clientBuffer) {
        g_consoleQuitPending = false;
        Sys_LeaveCriticalSection(CRITSECT_CBUF);
        Cmd_ExecuteSingleCommand(localClientNum, controllerIndex, "quit");
        Sys_EnterCriticalSection(CRITSECT_CBUF);
      }
      break;
    }
    // A quit signal ends the frame's commands; the event loop quits before the next one.
    if (Sys_QuitRequested()) break;
    TakeClientCommand(buffer, line);
    if (&buffer == &cmd_clientBuffer && IsQuitLine(line)) g_consoleQuitPending = false;
    Sys_LeaveCriticalSection(CRITSECT_CBUF);
    // The lock is never held while a command runs, so handlers may queue more text; an error
    // that unwinds from here leaves the lock released.
    Cmd_ExecuteSingleCommand(localClientNum, controllerIndex, line);
    Sys_EnterCriticalSection(CRITSECT_CBUF);
    if (&buffer == &cmd_clientBuffer) CloseFinishedSpans();
  }
  Sys_LeaveCriticalSection(CRITSECT_CBUF);
}

void Cbuf_ExecuteServerBuffer() {
  char line[CMD_MAX_LINE];
  for (;;) {
    {
      CriticalSectionGuard guard(CRITSECT_CBUF);
      cmd_text_t &buffer = BufferFor(-1);
      if (!buffer.cursize) return;
      TakeCommand(buffer, line);
    }
    RunServerFrameIfPending();
    SV_Cmd_ExecuteString(line);
  }
}

void Cmd_ExecuteLines(int localClientNum, int controllerIndex, const char *text) {
  char line[CMD_MAX_LINE];
  int remaining = static_cast<int>(strlen(text));
  int lineLeft = 0;  // characters of the current line not yet checked against the limit
  while (remaining > 0) {
    if (lineLeft <= 0) {
      // A line longer than a command can be is refused whole, as on the console: cut, its tail
      // would run as commands of their own.
      int length = 0;
      while (length < remaining && text[length] != '\n' && text[length] != '\r') ++length;
      if (length >= CMD_MAX_LINE) {
        Com_PrintError(CON_CHANNEL_ERROR, "config line of %i characters refused: the limit is %i\n", length,
                       CMD_MAX_LINE - 1);
        const int removed = length < remaining ? length + 1 : length;
        text += removed;
        remaining -= removed;
        continue;
      }
      lineLeft = length + 1;
    }
    bool hasTerminator;
    const int len = CommandLength(text, remaining, &hasTerminator);
    memcpy(line, text, len);
    line[len] = 0;
    const int removed = len + (hasTerminator ? 1 : 0);
    text += removed;
    remaining -= removed;
    lineLeft -= removed;
    // A line break ends the line even where a ';' ended the command before it.
    if (!hasTerminator || text[-1] == '\n' || text[-1] == '\r') lineLeft = 0;
    Cmd_ExecuteSingleCommand(localClientNum, controllerIndex, line);
  }
}

void Cmd_TokenizeStringToStack(cmd_args_t *args, const char *text, int maxTokens) {
  const int budget = CMD_MAX_TOKENS - args->totalTokensUsed;
  if (args->nesting + 1 >= CMD_MAX_NESTING)
    Com_Error(ERR_DROP,
              "\x15"
              "Cmd_TokenizeString: more than %i nested tokenisations",
              CMD_MAX_NESTING);
  if (maxTokens > budget) maxTokens = budget;
  if (maxTokens <= 0)
    Com_Error(ERR_DROP,
              "\x15"
              "Cmd_TokenizeString: all %i tokens are in use",
              CMD_MAX_TOKENS);
  const int level = ++args->nesting;
  args->localClientNum[level] = -1;
  args->controllerIndex[level] = 0;
  args->argv[level] = args->argvPool + args->totalTokensUsed;
  const int textBefore = args->totalTextUsed;
  args->argc[level] = SplitTokens(args, text, maxTokens);
  args->totalTokensUsed += args->argc[level];
  args->levelTextUsed[level] = args->totalTextUsed - textBefore;
}

void Cmd_TokenizeString(const char *text) {
  Cmd_TokenizeStringToStack(&cmd_args, text, CMD_MAX_TOKENS - cmd_args.totalTokensUsed);
}

void Cmd_EndTokenizedString() { EndTokenizedString(&cmd_args); }

void SV_Cmd_TokenizeString(const char *text) {
  Cmd_TokenizeStringToStack(&sv_cmd_args, text, CMD_MAX_TOKENS - sv_cmd_args.totalTokensUsed);
}

void SV_Cmd_EndTokenizedString() { EndTokenizedString(&sv_cmd_args); }

int Cmd_Argc() { return ArgcOf(cmd_args); }
const char *Cmd_GetArg(int index) { return ArgOf(cmd_args, index); }
int SV_Cmd_Argc() { return ArgcOf(sv_cmd_args); }
const char *SV_Cmd_Argv(int index) { return ArgOf(sv_cmd_args, index); }

int Cmd_LocalClientNum() { return cmd_args.nesting < 0 ? -1 : cmd_args.localClientNum[cmd_args.nesting]; }
int Cmd_ControllerIndex() { return cmd_args.nesting < 0 ? 0 : cmd_args.controllerIndex[cmd_args.nesting]; }

void SV_Cmd_ArgvBuffer(int index, char *buffer, int size) { I_strncpyz(buffer, SV_Cmd_Argv(index), size); }

void Cmd_ArgsBuffer(int start, char *buffer, int size) {
  if (size <= 0) return;
  int len = 0;
  const int argc = Cmd_Argc();
  for (int i = start; i < argc && len < size - 1; ++i) {
    if (i > start) {
      if (len >= size - 2) break;  // no room for a space and a character
      buffer[len++] = ' ';
    }
    for (const char *p = Cmd_GetArg(i); *p && len < size - 1; ++p) buffer[len++] = *p;
  }
  buffer[len] = 0;
}

void Cmd_Init() {
  ResetArgs(cmd_args);
  ResetArgs(sv_cmd_args);
  static cmd_function_s cmdListCmd, execCmd, vstrCmd, waitCmd;
  Cmd_AddCommand("cmdlist", Cmd_List_f, &cmdListCmd);
  Cmd_AddCommand("exec", Cmd_Exec_f, &execCmd);
  Cmd_AddCommand("vstr", Cmd_Vstr_f, &vstrCmd);
  Cmd_AddCommand("wait", Cmd_Wait_f, &waitCmd);
}

void Cmd_Shutdown() {
  cmd_functions = nullptr;
  sv_cmd_functions = nullptr;
  cmd_wait = 0;
  ResetArgs(cmd_args);
  ResetArgs(sv_cmd_args);
}

cmd_function_s *Cmd_FindCommand(const char *name) {
  for (cmd_function_s *cmd = cmd_functions; cmd; cmd = cmd->next)
    if (!strcmp(cmd->name, name)) return cmd;
  return nullptr;
}

void Cmd_AddCommand(const char *name, xcommand_t function, cmd_function_s *record) {
  if (Cmd_FindCommand(name)) {
    if (function) Com_Printf(CON_CHANNEL_SYSTEM, "Cmd_AddCommand: %s already defined\n", name);
    return;
  }
  record->name = name;
  record->function = function;
  record->autoCompleteDir = nullptr;
  record->autoCompleteExt = nullptr;
  record->next = cmd_functions;
  cmd_functions = record;
}

void Cmd_AddServerCommand(const char *name, xcommand_t function, cmd_function_s *record) {
  for (cmd_function_s *cmd = sv_cmd_functions; cmd; cmd = cmd->next) {
    if (!strcmp(cmd->name, name)) {
      if (function) Com_Printf(CON_CHANNEL_SYSTEM, "Cmd_AddServerCommand: %s already defined\n", name);
      return;
    }
  }
  record->name = name;
  record->function = function;
  record->autoCompleteDir = nullptr;
  record->autoCompleteExt = nullptr;
  record->next = sv_cmd_functions;
  sv_cmd_functions = record;
}

void Cmd_RemoveCommand(const char *name) { RemoveFrom(&cmd_functions, name); }
void Cmd_RemoveServerCommand(const char *name) { RemoveFrom(&sv_cmd_functions, name); }

void Cmd_SetAutoComplete(const char *name, const char *folder, const char *extension) {
  if (cmd_function_s *cmd = Cmd_FindCommand(name)) {
    cmd->autoCompleteDir = folder;
    cmd->autoCompleteExt = extension;
  }
}

void Com_DoNothing() {}

void Cmd_ForEachCommand(void (*callback)(const char *name)) {
  for (cmd_function_s *cmd = cmd_functions; cmd; cmd = cmd->next) callback(cmd->name);
}

const char **Cmd_CompletionFileList(const char *name, int *outCount) {
  *outCount = 0;
  const cmd_function_s *cmd = Cmd_FindCommand(name);
  if (!cmd || !cmd->autoCompleteDir || !cmd->autoCompleteExt) return nullptr;
  return com_hooks.listFiles(cmd->autoCompleteDir, cmd->autoCompleteExt, outCount);
}

void SV_Cmd_ExecuteString(const char *text) {
  SV_Cmd_TokenizeString(text);
  TokenizeScope scope{&sv_cmd_args};
  if (!SV_Cmd_Argc()) return;
  cmd_function_s *cmd = FindCaseless(&sv_cmd_functions, SV_Cmd_Argv(0));
  if (cmd && cmd->function) cmd->function();
}

void Cmd_ExecuteSingleCommand(int localClientNum, int controllerIndex, const char *text) {
  Cmd_TokenizeStringToStack(&cmd_args, text, CMD_MAX_TOKENS - cmd_args.totalTokensUsed);
  TokenizeScope scope{&cmd_args};
  if (!Cmd_Argc()) return;
  cmd_args.localClientNum[cmd_args.nesting] = localClientNum;
  cmd_args.controllerIndex[cmd_args.nesting] = controllerIndex;
  cmd_function_s *cmd = FindCaseless(&cmd_functions, Cmd_GetArg(0));
  if (cmd && cmd->function) {
    if (cmd->function == Com_DoNothing) {
      RunServerFrameIfPending();
      SV_Cmd_ExecuteString(text);
    } else {
      cmd->function();
    }
    return;
  }
  if (Dvar_Command()) return;
  if (Dvar_GetBoolByName("sv_running") && com_hooks.gameConsoleCommand()) return;
  if (localClientNum >= 0) com_hooks.forwardCommandToServer(text);
}

void Cmd_List_f() {
  const char *filter = Cmd_Argc() > 1 ? Cmd_GetArg(1) : nullptr;
  int count = 0;
  for (cmd_function_s *cmd = cmd_functions; cmd; cmd = cmd->next) {
    if (filter && !Com_Filter(filter, cmd->name)) continue;
    Com_Printf(CON_CHANNEL_DONT_FILTER, "%s\n", cmd->name);
    ++count;
  }
  Com_Printf(CON_CHANNEL_DONT_FILTER, "%i commands\n", count);
}

namespace {
// The profile's configuration file; it never comes from a fast file.
bool IsProfileConfig(const char *path) {
  const char *file = path;
  for (const char *c = path; *c; ++c)
    if (*c == '/' || *c == '\\') file = c + 1;
  return !I_stricmp(file, "config_mp.cfg");
}

bool ExecFromFastFile(const char *path) {
  if (!Dvar_GetBoolByName("useFastFile")) return false;
  const char *text = com_hooks.fastFileRawText(path);
  if (!text) return false;
  Com_Printf(CON_CHANNEL_SYSTEM, "execing %s from fastfile\n", path);
  Cmd_ExecuteLines(0, 0, text);
  return true;
}
}  // namespace

void Cmd_Exec_f() {
  if (Cmd_Argc() != 2) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "exec <filename> : execute a script file\n");
    return;
  }
  char path[MAX_QPATH];
  I_strncpyz(path, Cmd_GetArg(1), sizeof(path));
  Com_DefaultCfgExtension(path, sizeof(path));
  if (!IsProfileConfig(path) && ExecFromFastFile(path)) return;
  void *text = nullptr;
  if (com_hooks.readFile(path, &text) >= 0 && text) {
    Com_Printf(CON_CHANNEL_SYSTEM, "execing %s from disk\n", path);
    struct FreeGuard {
      void *p;
      ~FreeGuard() { com_hooks.freeFile(p); }
    } freeGuard{text};
    Cmd_ExecuteLines(0, 0, static_cast<const char *>(text));
    return;
  }
  Com_PrintError(CON_CHANNEL_ERROR, "couldn't exec %s\n", Cmd_GetArg(1));
}

void Cmd_Vstr_f() {
  if (Cmd_Argc() != 2) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "vstr <variablename> : execute a variable command\n");
    return;
  }
  const dvar_t *dvar = Dvar_FindVar(Cmd_GetArg(1));
  if (!dvar) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "%s doesn't exist\n", Cmd_GetArg(1));
    return;
  }
  if (dvar->type != DVAR_TYPE_STRING && dvar->type != DVAR_TYPE_ENUM) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "%s is not a string-based dvar\n", dvar->name);
    return;
  }
  const char *text = Dvar_DisplayableValue(dvar);
  const int size = static_cast<int>(strlen(text)) + 1;
  CriticalSectionGuard guard(CRITSECT_CBUF);
  // A vstr chain that nests too deep or inserts too much in one frame is a loop: its queued rest
  // is dropped with one message, so text queued behind it (a typed quit) still runs.
  cmd_text_t &buffer = BufferFor(0);
  const char *refusal = nullptr;
  if (g_vstrDepth >= CMD_MAX_VSTR_DEPTH) refusal = va("more than %i nested vstr calls", CMD_MAX_VSTR_DEPTH);
  else if (g_insertedThisFrame + size > CMD_VSTR_FRAME_BUDGET)
    refusal = va("more than %i bytes of vstr text in one frame", CMD_VSTR_FRAME_BUDGET);
  else if (g_vstrDepth > 0 && buffer.cursize + size > buffer.maxsize) refusal = "the command buffer is full";
  if (refusal) {
    Com_PrintError(CON_CHANNEL_ERROR, "vstr %s: %s; the loop is stopped\n", dvar->name, refusal);
    const int drop = g_vstrDepth > 0 ? g_vstrSpanEnds[0] : 0;
    const int dropped = drop < buffer.cursize ? (drop > 0 ? drop : 0) : buffer.cursize;
    buffer.cursize -= dropped;
    buffer.head = buffer.cursize > 0 ? buffer.head + dropped : 0;
    g_vstrDepth = 0;
    return;
  }
  const int sizeBefore = buffer.cursize;
  // Cbuf_InsertText puts the newline after the text.
  Cbuf_InsertText(0, text);
  if (buffer.cursize != sizeBefore) g_vstrSpanEnds[g_vstrDepth++] = size;
}

void Cmd_Wait_f() {
  // A negative count would never be counted down to zero again.
  cmd_wait = Cmd_Argc() == 2 ? atoi(Cmd_GetArg(1)) : 1;
  if (cmd_wait < 0) cmd_wait = 0;
}
