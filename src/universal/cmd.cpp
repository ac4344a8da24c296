// Least form of the command buffers and registry: one buffer per caller, a flat tokenisation stack
// and case-insensitive dispatch. The stated limits and the server stack arrive with the command work.
#include "universal/cmd.h"

#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "universal/com_print.h"
#include "universal/dvar.h"
#include "universal/threads.h"

namespace {
std::string g_clientBuffer;
std::string g_serverBuffer;
cmd_function_s *g_commands;
std::vector<std::vector<std::string>> g_argStack;

void SplitLines(const std::string &text, std::vector<std::string> &out) {
  std::string line;
  bool quoted = false;
  for (char c : text) {
    if (c == '"') quoted = !quoted;
    if ((!quoted && c == ';') || c == '\n' || c == '\r') {
      out.push_back(line);
      line.clear();
      quoted = false;
      continue;
    }
    line += c;
  }
  if (!line.empty()) out.push_back(line);
}
}  // namespace

void Cbuf_Init() {
  CriticalSectionGuard guard(CRITSECT_CBUF);
  g_clientBuffer.clear();
  g_serverBuffer.clear();
}

void Cbuf_AddText(int localClientNum, const char *text) {
  (void)localClientNum;
  CriticalSectionGuard guard(CRITSECT_CBUF);
  g_clientBuffer += text;
}

void Cbuf_InsertText(int localClientNum, const char *text) {
  (void)localClientNum;
  CriticalSectionGuard guard(CRITSECT_CBUF);
  g_clientBuffer = std::string(text) + "\n" + g_clientBuffer;
}

void Cbuf_Execute(int localClientNum, int controllerIndex) {
  for (;;) {
    std::string text;
    {
      CriticalSectionGuard guard(CRITSECT_CBUF);
      if (g_clientBuffer.empty()) return;
      text.swap(g_clientBuffer);
    }
    std::vector<std::string> lines;
    SplitLines(text, lines);
    for (const std::string &line : lines) Cmd_ExecuteSingleCommand(localClientNum, controllerIndex, line.c_str());
  }
}

void Cbuf_ExecuteServerBuffer() {}

void Cmd_Init() { g_argStack.clear(); }

cmd_function_s *Cmd_FindCommand(const char *name) {
  for (cmd_function_s *cmd = g_commands; cmd; cmd = cmd->next)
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
  record->next = g_commands;
  g_commands = record;
}

void Cmd_RemoveCommand(const char *name) {
  for (cmd_function_s **link = &g_commands; *link; link = &(*link)->next) {
    if (!strcmp((*link)->name, name)) {
      *link = (*link)->next;
      return;
    }
  }
}

void Cmd_TokenizeString(const char *text) {
  std::vector<std::string> args;
  const char *p = text;
  for (;;) {
    while (*p && static_cast<unsigned char>(*p) <= ' ') ++p;
    if (!*p) break;
    std::string token;
    if (*p == '"') {
      ++p;
      while (*p && *p != '"') token += *p++;
      if (*p) ++p;
    } else {
      while (*p && static_cast<unsigned char>(*p) > ' ') token += *p++;
    }
    args.push_back(token);
  }
  g_argStack.push_back(std::move(args));
}

void Cmd_EndTokenizedString() {
  if (!g_argStack.empty()) g_argStack.pop_back();
}

int Cmd_Argc() { return g_argStack.empty() ? 0 : static_cast<int>(g_argStack.back().size()); }

const char *Cmd_GetArg(int index) {
  if (g_argStack.empty() || index < 0 || index >= static_cast<int>(g_argStack.back().size())) return "";
  return g_argStack.back()[index].c_str();
}

void Cmd_ArgsBuffer(int start, char *buffer, int size) {
  std::string joined;
  for (int i = start; i < Cmd_Argc(); ++i) {
    if (i > start) joined += ' ';
    joined += Cmd_GetArg(i);
  }
  if (size <= 0) return;
  strncpy(buffer, joined.c_str(), size - 1);
  buffer[size - 1] = 0;
}

void Cmd_ExecuteSingleCommand(int localClientNum, int controllerIndex, const char *text) {
  (void)localClientNum;
  (void)controllerIndex;
  Cmd_TokenizeString(text);
  struct EndGuard {
    ~EndGuard() { Cmd_EndTokenizedString(); }
  } endGuard;
  if (!Cmd_Argc()) return;
  for (cmd_function_s *cmd = g_commands; cmd; cmd = cmd->next) {
    if (!strcasecmp(cmd->name, Cmd_GetArg(0))) {
      if (cmd->function) cmd->function();
      return;
    }
  }
  if (Dvar_Command()) return;
  Com_Printf(CON_CHANNEL_DONT_FILTER, "Unknown command \"%s\"\n", Cmd_GetArg(0));
}

void Cmd_ExecuteLines(int localClientNum, int controllerIndex, const char *text) {
  std::vector<std::string> lines;
  SplitLines(text, lines);
  for (const std::string &line : lines) Cmd_ExecuteSingleCommand(localClientNum, controllerIndex, line.c_str());
}
