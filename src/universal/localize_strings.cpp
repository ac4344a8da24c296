// The reader of localized string files (.str): line-oriented keyword files whose entries fill the
// table of translated strings.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>

#include "universal/localize.h"
#include "universal/universal_public.h"

// Holds the translated strings and the parser's position while string files are read.
// Loc_LoadStringFiles clears the table, lists the files and loads them one by one; each file is
// split into lines, trimmed and parsed, and its LANG_ lines fill the entry named by the latest
// REFERENCE line. Loc_FindString then serves lookups from the same table. There is one shared
// state and one shared error buffer, so a load and the use of its error text must not overlap with
// another load.
struct loc_string_state_t {
  int endMarkerSeen = 0;
  bool hasReference = false;
  std::string currentReference;
  // What "#same" copies. A REFERENCE line does not reset it, so the English line of an entry must
  // come before a "#same" line.
  std::string lastEnglish;
  std::string filePrefix;
  // Keys are the file prefix, '_' and the reference, case-sensitive: REFERENCE OK in menu.str
  // becomes "MENU_OK".
  std::map<std::string, std::string> strings;
};

namespace {
constexpr int MAX_LINE = 16383;
// Covers the folder too: "localizedstrings/" takes 17 characters, which leaves 46 for the rest.
constexpr int MAX_STRING_FILE_PATH = 63;

loc_string_state_t *g_state;
char g_errorText[1024];

struct button_mapping_t {
  const char *name;
  char byte;
};
// Several names may share a byte. A byte must not be 0, because Loc_FindString hands texts out as
// C strings and a zero would end them early.
const button_mapping_t g_buttons[] = {
    {"BUTTON_SELECTCHOICE", 1},
    {"BUTTON_YES", 1},
    {"BUTTON_MP_TOGGLECHASECAM", 4},
    {"BUTTON_MP_LOBBY_GAMERCARD", 1},
    {"BUTTON_CANCEL", 2},
    {"BUTTON_NO", 2},
    {"BUTTON_MP_SPECPREV", 1},
    {"BUTTON_MP_SPECNEXT", 2},
    {"BUTTON_MP_NOTREADY", 2},
    {"BUTTON_MP_REFRESH", 3},
    {"BUTTON_MP_READY", 3},
    {"BUTTON_INTERACT", 3},
    {"BUTTON_SP_DIFFICULTYMENU", 3},
    {"BUTTON_MP_RESPAWN", 3},
    {"BUTTON_MP_SAFESPAWN", 6},
    {"BUTTON_MP_SKIPKILLCAM", 3},
    {"BUTTON_MP_GAMERCARD", 4},
    {"BUTTON_RELOAD", 3},
    {"BUTTON_FRIENDSLIST", 4},
    {"BUTTON_MP_GAMERREVIEW", 2},
    {"BUTTON_SP_TOGGLEMENU", 14},
    {"BUTTON_MP_CHANGESETTINGS", 14},
    {"BUTTON_MP_CANCELCOMMAND", 15},
    {"BUTTON_MOVE", 16},
    {"BUTTON_LOOK", 17},
    {"BUTTON_AUTOAIM", 18},
    {"BUTTON_ADS", 18},
    {"BUTTON_FIRE", 19},
    {"BUTTON_MP_JOINGAME", 1},
    {"BUTTON_MP_LEAVEGAME", 2},
    {"BUTTON_MP_SIGNIN", 3},
    {"BUTTON_MP_STARTGAME", 1},
    {"BUTTON_MP_KICKPLAYER", 3},
    {"BUTTON_MP_MARKETPLACE", 4},
    {"BUTTON_EDIT", 3},
    {"BUTTON_DELETE", 6},
    {"BUTTON_CREATE", 4},
    {"BUTTON_MP_PGUP", 20},
    {"BUTTON_MP_PGDOWN", 21},
    {"BUTTON_DPAD_DOWN", 21},
    {"BUTTON_MP_TOGGLEMUTE", 1},
    {"BUTTON_MP_TOGGLEVIEW", 4},
    {"BUTTON_MP_LOCKSQUAD", 3},
};

const char *SetError(const char *fmt, ...) VK_PRINTF(1, 2);
const char *SetError(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(g_errorText, sizeof(g_errorText), fmt, ap);
  va_end(ap);
  return g_errorText;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// Leading blanks and tabs, one leading quote, trailing blanks and tabs and one trailing quote go.
std::string CleanValue(const char *value) {
  while (IsBlank(*value)) ++value;
  // Only one quote goes from each side, so inner quotes survive: "Say "hi"" becomes Say "hi".
  if (*value == '"') ++value;
  std::string out = value;
  while (!out.empty() && IsBlank(out.back())) out.pop_back();
  if (!out.empty() && out.back() == '"') out.pop_back();
  return out;
}

// The keyword as a prefix ignoring case; on a match rest points past it and its blanks.
bool MatchKeyword(const char *line, const char *keyword, const char **rest) {
  // Nothing has to separate the keyword from its value, so a new keyword that begins with an
  // existing one must be tested before it.
  const size_t len = strlen(keyword);
  if (I_strnicmp(line, keyword, static_cast<int>(len))) return false;
  line += len;
  while (IsBlank(*line)) ++line;
  *rest = line;
  return true;
}

// Takes the file name up to the first '.' or '-' in upper case: "localizedstrings/menu-extra.str"
// gives "MENU", so it shares its key space with menu.str.
void SetFilePrefix(const char *path) {
  const char *name = path;
  for (const char *p = path; *p; ++p)
    if (*p == '/' || *p == '\\') name = p + 1;
  std::string prefix;
  for (const char *p = name; *p && *p != '.' && *p != '-' && prefix.size() < 63; ++p)
    prefix += (*p >= 'a' && *p <= 'z') ? static_cast<char>(*p - 'a' + 'A') : *p;
  g_state->filePrefix = prefix;
}

// Turns a written \n into a line break and &&"BUTTON_YES" into the byte 1. CleanValue has already
// removed one closing quote, so a value that ends in a button name needs its own outer quotes.
std::string ConvertText(const std::string &value) {
  std::string out;
  for (size_t i = 0; i < value.size();) {
    if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == 'n') {
      out += '\n';
      i += 2;
      continue;
    }
    if (value.compare(i, 3, "&&\"") == 0) {
      const size_t close = value.find('"', i + 3);
      const std::string name = close == std::string::npos ? value.substr(i + 3) : value.substr(i + 3, close - i - 3);
      const button_mapping_t *button = nullptr;
      for (const button_mapping_t &b : g_buttons)
        if (name == b.name) button = &b;
      if (!button || close == std::string::npos) {
        Com_PrintError(CON_CHANNEL_SYSTEM, "ERROR: Localized string '%s' has an invalid button-to-font mapping: '%s'\n",
                       value.c_str(), name.c_str());
        // The unconverted rest still holds &&", which ValidParameterPlaces rejects, so a bad
        // button name also makes the file fail.
        out += value.substr(i);
        return out;
      }
      out += button->byte;
      i = close + 1;
      continue;
    }
    out += value[i++];
  }
  return out;
}

// Each "&&" needs a digit and each digit may occur once: "&&2 &&1" passes, "&&1 &&1" and "&&x" do
// not.
bool ValidParameterPlaces(const std::string &text) {
  bool seen[10] = {};
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '&' || text[i + 1] != '&') continue;
    if (i + 2 >= text.size() || text[i + 2] < '0' || text[i + 2] > '9') return false;
    const int digit = text[i + 2] - '0';
    if (seen[digit]) return false;
    seen[digit] = true;
    i += 2;
  }
  return true;
}

// Parses one non-empty line; null or the error text.
const char *ParseLine(const char *line, bool forceEnglish) {
  const char *rest = nullptr;
  if (MatchKeyword(line, "VERSION", &rest)) {
    const int version = atoi(CleanValue(rest).c_str());
    if (version != 1) return SetError("Unexpected version number %d, expecting %d!", version, 1);
    return nullptr;
  }
  if (MatchKeyword(line, "CONFIG", &rest) || MatchKeyword(line, "FILENOTES", &rest) ||
      MatchKeyword(line, "NOTES", &rest) || MatchKeyword(line, "FLAGS", &rest))
    return nullptr;
  if (MatchKeyword(line, "REFERENCE", &rest)) {
    const std::string reference = CleanValue(rest);
    // The entry exists from here on with an empty text, so a reference without a usable LANG_ line
    // is found as "" and not as null. A repeated reference keeps its old text until a LANG_ line
    // replaces it.
    g_state->strings.try_emplace(g_state->filePrefix + "_" + reference);
    g_state->currentReference = reference;
    g_state->hasReference = true;
    return nullptr;
  }
  if (!I_strnicmp(line, "LANG_", 5)) {
    if (!g_state->hasReference) return SetError("Error parsing file: Unexpected \"LANG_\"");
    const char *p = line + 5;
    std::string language;
    while (*p && !IsBlank(*p) && language.size() < 1023) language += *p++;
    while (*p && !IsBlank(*p)) ++p;
    const std::string text = ConvertText(CleanValue(p));
    // The check comes before the language filter, so a malformed line fails the load even when
    // forceEnglish would skip it.
    if (!ValidParameterPlaces(text)) return SetError("Illegal string format \"%s\"", text.c_str());
    const bool english = !I_stricmp(language.c_str(), "english");
    if (english || !forceEnglish) {
      std::string &value = g_state->strings[g_state->filePrefix + "_" + g_state->currentReference];
      if (english) {
        value = text;
        g_state->lastEnglish = text;
      } else {
        value = !I_stricmp(text.c_str(), "#same") ? g_state->lastEnglish : text;
      }
    }
    return nullptr;
  }
  if (MatchKeyword(line, "ENDMARKER", &rest)) {
    g_state->endMarkerSeen = 1;
    return nullptr;
  }
  return SetError("Unknown keyword at linestart: \"%s\"", line);
}

// Removes a comment ("//" outside double quotes) and the white space around the line.
void TrimLine(std::string &line) {
  // An odd count means the position is inside quotes: "a // b" // note is cut only at the second
  // "//".
  int quotes = 0;
  for (size_t i = 0; i + 1 < line.size(); ++i) {
    if (line[i] == '"') ++quotes;
    if (line[i] == '/' && line[i + 1] == '/' && !(quotes & 1)) {
      line.resize(i);
      break;
    }
  }
  while (!line.empty() && IsWhite(line.back())) line.pop_back();
  size_t lead = 0;
  while (lead < line.size() && IsBlank(line[lead])) ++lead;
  line.erase(0, lead);
}

const char *ReadLines(const char *text, const char *path, bool forceEnglish) {
  int lineNumber = 0;
  const char *p = text;
  while (*p) {
    const char *end = strchr(p, '\n');
    const size_t len = end ? static_cast<size_t>(end - p) : strlen(p);
    ++lineNumber;
    if (len > MAX_LINE) return SetError("Line %d is longer than %d characters in %s", lineNumber, MAX_LINE, path);
    std::string line(p, len);
    p += len;
    while (*p == '\r' || *p == '\n') {
      // The newline that ends the current line is already counted, so only further, empty lines
      // add to the number.
      if (*p == '\n' && p != end) ++lineNumber;
      ++p;
    }
    TrimLine(line);
    if (line.empty()) continue;
    if (const char *error = ParseLine(line.c_str(), forceEnglish)) {
      // The error text lies in g_errorText, which SetError is about to write, so it must be copied
      // before it can serve as an argument.
      char copy[1024];
      I_strncpyz(copy, error, sizeof(copy));
      return SetError("%s in %s", copy, path);
    }
  }
  return nullptr;
}
}  // namespace

// Only constructs in storage the caller provides; Loc_StringState_Destroy likewise runs the
// destructor without freeing memory.
void Loc_StringState_Init(loc_string_state_t *state) { new (state) loc_string_state_t(); }
void Loc_StringState_Destroy(loc_string_state_t *state) { state->~loc_string_state_t(); }

void Loc_CreateStringState() {
  if (g_state) return;
  g_state = static_cast<loc_string_state_t *>(::operator new(sizeof(loc_string_state_t)));
  Loc_StringState_Init(g_state);
}

void Loc_DestroyStringState() {
  if (!g_state) return;
  Loc_StringState_Destroy(g_state);
  ::operator delete(g_state);
  g_state = nullptr;
}

bool Loc_StringStateExists() { return g_state != nullptr; }

void Loc_ClearStrings() {
  if (!g_state) return;
  g_state->strings.clear();
  g_state->endMarkerSeen = 0;
  g_state->hasReference = false;
  g_state->currentReference.clear();
  g_state->lastEnglish.clear();
}

// Null means no entry, while "" is an entry without text. The pointer lasts until the entry is
// rewritten or the table is cleared; adding other entries does not move it.
const char *Loc_FindString(const char *key) {
  if (!g_state) return nullptr;
  const auto it = g_state->strings.find(key);
  return it == g_state->strings.end() ? nullptr : it->second.c_str();
}

int Loc_StringCount() { return g_state ? static_cast<int>(g_state->strings.size()) : 0; }

// The order decides which text wins: sub/menu.str and menu.str both use the prefix MENU, and the
// parent's file, loaded later, overwrites shared keys.
void Loc_ListStringFiles(const char *extension, const char *folder, std::string &list) {
  int count = 0;
  const char **folders = com_hooks.listFiles(folder, "/", &count);
  for (int i = 0; i < count; ++i) {
    const char *name = folders[i];
    // Skipping names that start with '.' also keeps the recursion out of "." and "..".
    if (!name[0] || name[0] == '.') continue;
    const std::string sub = std::string(folder) + "/" + name;
    // Folders past the path limit can hold no readable file; this also ends any link loop.
    if (sub.size() <= MAX_STRING_FILE_PATH) Loc_ListStringFiles(extension, sub.c_str(), list);
  }
  com_hooks.freeFileList(folders);
  const char **files = com_hooks.listFiles(folder, extension, &count);
  for (int i = 0; i < count; ++i) {
    list += folder;
    list += '/';
    list += files[i];
    list += ';';
  }
  com_hooks.freeFileList(files);
}

const char *Loc_LoadStringFile(const char *path, bool forceEnglish) {
  if (!g_state) Loc_CreateStringState();
  void *buffer = nullptr;
  const int len = com_hooks.readFile(path, &buffer);
  if (len <= 0) {
    if (buffer) com_hooks.freeFile(buffer);
    return SetError("Unable to load \"%s\"!", path);
  }
  // ReadLines runs to a zero byte and is not given len, so the buffer must be zero-terminated.
  const char *text = static_cast<const char *>(buffer);
  const auto *bytes = reinterpret_cast<const uint8_t *>(text);
  // The four-byte marks are tested first because FF FE 00 00 also starts with the two-byte mark FF
  // FE; skipping only two would leave a zero byte in front and end the text at once. The text
  // after a mark is not converted.
  if (len >= 4 && ((bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0xFE && bytes[3] == 0xFF) ||
                   (bytes[0] == 0xFF && bytes[1] == 0xFE && bytes[2] == 0 && bytes[3] == 0)))
    text += 4;
  else if (len >= 2 && ((bytes[0] == 0xFE && bytes[1] == 0xFF) || (bytes[0] == 0xFF && bytes[1] == 0xFE))) text += 2;
  else if (len >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) text += 3;
  g_state->endMarkerSeen = 0;
  SetFilePrefix(path);
  const char *error = ReadLines(text, path, forceEnglish);
  // The error text does not point into the buffer, so the buffer can go before the error is
  // checked.
  com_hooks.freeFile(buffer);
  if (error) return error;
  if (!g_state->endMarkerSeen) return SetError("Truncated file, failed to find \"%s\" at file end!", "ENDMARKER");
  return nullptr;
}

const char *Loc_LoadStringFiles(bool forceEnglish) {
  Loc_ClearStrings();
  std::string list;
  Loc_ListStringFiles("str", "localizedstrings", list);
  size_t pos = 0;
  while (pos < list.size()) {
    const size_t semicolon = list.find(';', pos);
    if (semicolon == std::string::npos) break;
    const std::string path = list.substr(pos, semicolon - pos);
    pos = semicolon + 1;
    if (path.size() > MAX_STRING_FILE_PATH)
      return SetError("String file path longer than %d characters: \"%s\"", MAX_STRING_FILE_PATH, path.c_str());
    // The first failing file ends the load, but strings read up to then stay in the table and can
    // be found.
    if (const char *error = Loc_LoadStringFile(path.c_str(), forceEnglish)) return error;
  }
  return nullptr;
}
