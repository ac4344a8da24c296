// The binding lines of a configuration file: each input is a configuration text whose binding
// lines (bind, bind2, unbind, unbind2, unbindall, bindaxis, unbindallaxis) run; the bindings it
// leaves are written as the configuration writer writes them, and that text must stay within its
// 8188 bytes of whole lines and read back to the same text.
#include <cstdio>
#include <cstring>
#include <string>

#include "client/client.h"
#include "fixtures/core_setup.h"
#include "fixtures/fuzz_guard.h"
#include "universal/universal_public.h"

namespace {

constexpr size_t kLongestLine = 1024 + 64;
const char *const kBindingCommands[] = {"bind", "bind2", "unbind", "unbind2", "unbindall", "bindaxis", "unbindallaxis"};

bool IsBindingCommand(const std::string &line) {
  size_t at = line.find_first_not_of(" \t");
  if (at == std::string::npos) return false;
  const size_t end = line.find_first_of(" \t", at);
  const std::string word = line.substr(at, end == std::string::npos ? std::string::npos : end - at);
  for (const char *command : kBindingCommands)
    if (word == command) return true;
  return false;
}

// Runs the binding lines of a text, one command at a time.
void RunBindingLines(const std::string &text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\n\r", start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    if (IsBindingCommand(line))
      FuzzGuarded([&] { Cmd_ExecuteSingleCommand(0, 0, line.c_str()); });
    start = end + 1;
  }
}

std::string Written() {
  static char buffer[8192];
  memset(buffer, 0x7f, sizeof(buffer));
  CL_WriteKeyBindings(0, buffer, sizeof(buffer));
  const size_t length = strnlen(buffer, sizeof(buffer));
  if (length >= sizeof(buffer) || length > 8188) __builtin_trap();
  return std::string(buffer, length);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (!freopen("/dev/null", "w", stdout)) return 0;
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  SpineTestInitCommandsAndDvars();
  CL_RegisterKeyCommands();
  CL_RegisterGamepadCommands();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  CL_FreeAllKeyBindings();
  CL_ResetGamepadAxisBindings();
  RunBindingLines(std::string(reinterpret_cast<const char *>(data), size));
  const std::string first = Written();
  // Whole lines only, each a bind or bind2 line.
  if (!first.empty() && first.back() != '\n') __builtin_trap();
  for (size_t at = 0; at < first.size(); at = first.find('\n', at) + 1)
    if (first.compare(at, 5, "bind ") != 0 && first.compare(at, 6, "bind2 ") != 0) __builtin_trap();
  for (int key = 0; key < MAX_KEYS; ++key)
    for (int which = 0; which < 2; ++which)
      if (strlen(CL_GetKeyBinding(0, key, which)) > 1024) __builtin_trap();
  // A text the limit did not cut reads back to itself.
  if (first.size() + kLongestLine < 8188) {
    CL_FreeAllKeyBindings();
    RunBindingLines(first);
    if (Written() != first) __builtin_trap();
  }
  return 0;
}
