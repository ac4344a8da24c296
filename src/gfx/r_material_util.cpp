// Names, hashes, file reading and the printed lines shared by the material loaders.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "gfx/gfx_public.h"
#include "gfx/r_material.h"

namespace {
r_read_file_fn g_reader;
std::vector<std::string> g_log;

// An empty file with a buffer counts as success; on failure contents is left alone.
bool ReadThroughFileSystem(const char *path, std::string *contents) {
  void *buffer = nullptr;
  const int length = FS_ReadFile(path, &buffer);
  if (length < 0 || !buffer) return false;
  contents->assign(static_cast<const char *>(buffer), static_cast<size_t>(length));
  FS_FreeFile(buffer);
  return true;
}

// Text beyond 4095 characters is cut off.
std::string Format(const char *fmt, va_list ap) {
  char text[4096];
  vsnprintf(text, sizeof(text), fmt, ap);
  return text;
}
}  // namespace

// Setting bit 0x20 makes ASCII letters hash alike in either case. "Ab" gives 97, then (97 * 33) ^
// 98 = 3299, the same as "ab".
uint32_t R_HashStringN(const char *text, size_t length) {
  uint32_t h = 0;
  for (size_t i = 0; i < length; ++i) h = (h * 33) ^ (static_cast<uint8_t>(text[i]) | 0x20u);
  return h;
}
uint32_t R_HashString(const char *text) { return R_HashStringN(text, strlen(text)); }

// Unlike R_HashStringN this keeps case, and bytes above 127 are sign-extended: 0xE9 enters as
// 0xFFFFFFE9, whether or not plain char is signed.
uint32_t Material_HashSigned(const char *name) {
  uint32_t h = 0;
  for (const char *c = name; *c; ++c)
    h = (h * 33) ^ static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*c)));
  return h;
}
// The remainder is taken unsigned, so the slot is never negative.
int Material_HashName(const char *name) { return static_cast<int>(Material_HashSigned(name) % MATERIAL_HASH_SLOTS); }

void R_SetFileReader(r_read_file_fn reader) { g_reader = std::move(reader); }
// A reader that is set replaces the file system entirely; its failure is not retried there.
bool R_ReadFile(const char *path, std::string *contents) {
  return g_reader ? g_reader(path, contents) : ReadThroughFileSystem(path, contents);
}

const std::vector<std::string> &R_MaterialLog() { return g_log; }
void R_ClearMaterialLog() { g_log.clear(); }

void Material_Print(int channel, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  const std::string text = Format(fmt, ap);
  va_end(ap);
  g_log.push_back(text);
  // Passed through "%s" so that percent signs in the text are not formatted again.
  Com_Printf(channel, "%s", text.c_str());
}

void Material_ParseWarning(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  const std::string text = Format(fmt, ap);
  va_end(ap);
  const parse_thread_info_t *info = Com_GetParseThreadInfo();
  // Index 0 means no parse session is open, so there is no file or line to add.
  if (info->sessionIndex > 0) {
    const parse_session_t &ps = info->sessions[info->sessionIndex];
    char line[4400];
    snprintf(line, sizeof(line), "%sFile %s, line %i: %s", ps.warningPrefix ? ps.warningPrefix : "",
             ps.name ? ps.name : "", ps.lines, text.c_str());
    g_log.push_back(line);
  } else {
    g_log.push_back(text);
  }
  // The file and line go only into the log entry.
  Com_ScriptWarning("%s", text.c_str());
}

bool Material_ExpectToken(const char **text, const char *match) {
  const char *token = Com_Parse(text);
  if (!strcmp(token, match)) return true;
  Material_ParseWarning("MatchToken: got '%s', expected '%s'\n", token, match);
  return false;
}
