// The text built-ins of the server scripts: substring test and copy, lower-casing and splitting
// into tokens, byte for byte (ASCII letters only change case).
#include <cstring>
#include <string>

#include "game/script/game_script_public.h"
#include "game/script/gscr_functions.h"
#include "universal/universal_public.h"

namespace {

constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;
constexpr size_t kMaxText = 1024;  // with the terminator

}  // namespace

void GScr_IsSubStr() {
  const char *text = Scr_GetString(kInst, 0);
  const char *part = Scr_GetString(kInst, 1);
  Scr_PushInt(kInst, strstr(text, part) != nullptr);
}

// The start and end are kept inside the text, so a bad range copies what lies within it.
void GScr_GetSubStr() {
  const std::string text = Scr_GetString(kInst, 0);
  const int length = static_cast<int>(text.size());
  int start = Scr_GetInt(kInst, 1);
  int end = Scr_GetNumParam(kInst) > 2 ? Scr_GetInt(kInst, 2) : length;
  start = start < 0 ? 0 : (start > length ? length : start);
  end = end > length ? length : end;
  if (end < start) end = start;
  if (end - start >= static_cast<int>(kMaxText)) {
    Scr_Error("string too long", kInst, false);
    return;
  }
  Scr_PushString(kInst, text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)).c_str());
}

void GScr_ToLower() {
  std::string text = Scr_GetString(kInst, 0);
  if (text.size() >= kMaxText) {
    Scr_Error("string too long", kInst, false);
    return;
  }
  for (char &c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  Scr_PushString(kInst, text.c_str());
}

void GScr_StrTok() {
  // Copies: the parameter strings stay valid while the array is built.
  const std::string text = Scr_GetString(kInst, 0);
  const std::string delimiters = Scr_GetString(kInst, 1);
  Scr_PushNewArray(kInst);
  std::string token;
  const auto flush = [&token] {
    if (token.empty()) return;
    Scr_PushString(kInst, token.c_str());
    Scr_AppendTopToArray(kInst);
    token.clear();
  };
  for (const char c : text) {
    if (delimiters.find(c) != std::string::npos) {
      flush();
      continue;
    }
    token += c;
    if (token.size() >= kMaxText) {
      Scr_Error("string too long", kInst, false);
      return;
    }
  }
  flush();
}
