// The console's input line: its keys (executing a line as a command or as chat, the 32-line
// history, scrolling the output), TAB completion of command and dvar names, file arguments and
// enumeration values, the completion selection, and the drawing of the prompt and the hints.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "client/client.h"
#include "gfx/gfx_public.h"
#include "universal/universal_public.h"

// Turns console keystrokes into executed lines, recalled history and completed names, and draws
// the input line with its hints. Keys go through Con_ConsoleKey, which handles console actions
// first and passes the rest to the shared field editor. On each draw, DrawHints recomputes the
// matches and stores their count, the list state and the selected name in con; the key handlers
// then read that state, so a selection moved by a key gets its text at the next draw. Completion
// and hints use the same tokenizing and matching, which keeps a selection index in step with the
// listed names.
field_t historyEditLines[CON_HISTORY];
int historyCount;
// The line being recalled, by the same numbering. When it equals historyCount, the user is on a
// fresh line below the newest entry.
int historyRecall;

namespace {
constexpr int LINE_MAX_CHARS = FIELD_BUFFER - 1;
constexpr int LIST_ENTRIES_MAX = 16;
constexpr int LIST_CHARS_MAX = 1023;

// From loosest to strictest: every prefix match is also a run match, and every run match also
// matches by letters, so moving from run to prefix can only shorten a list.
enum match_mode_t { MATCH_LETTERS = 0, MATCH_RUN = 1, MATCH_PREFIX = 2 };

bool KeyDown(int key) { return clKeys[0].keys[key].down != 0; }

struct match_t {
  std::string name;
  bool isDvar;
};

// The input as the completion sees it: the line without its leading slash, split into words.
struct input_words_t {
  std::vector<std::string> words;
  // Needs two words, so a lone "set" is itself completed as a name.
  bool dvarCommand = false;
  // The word being completed: the first, or the second after a dvar command.
  std::string typed;
};

input_words_t TokenizeInput(const char *line) {
  input_words_t input;
  while (*line == '\\' || *line == '/' || *line == ' ') ++line;
  Cmd_TokenizeString(line);
  // The arguments are copied into strings before the tokenized string is ended, so the result
  // stays usable afterwards. For "\set sens 5" the words are set, sens and 5, and typed is sens. A
  // blank line gives no words and an empty typed.
  for (int i = 0; i < Cmd_Argc(); ++i) input.words.emplace_back(Cmd_GetArg(i));
  Cmd_EndTokenizedString();
  if (input.words.empty()) return input;
  input.dvarCommand = input.words.size() >= 2 && Con_IsDvarCommand(input.words[0].c_str());
  input.typed = input.dvarCommand ? input.words[1] : input.words[0];
  return input;
}

// The enumeration callbacks capture nothing and receive just a name, so they need a shared list to
// write to. AllNames clears it before each pass and copies the names out before the next.
std::vector<std::string> &NameList() {
  static std::vector<std::string> names;
  return names;
}

// Dvars come first, sorted without regard to case, then commands in the order they are enumerated.
// The selection is an index into matches kept in this order, so the order has to be the same from
// one draw to the next.
std::vector<match_t> AllNames(bool dvarsOnly) {
  std::vector<match_t> all;
  NameList().clear();
  Dvar_ForEachName([](const char *name) { NameList().emplace_back(name); });
  std::sort(NameList().begin(), NameList().end(),
            [](const std::string &a, const std::string &b) { return I_stricmp(a.c_str(), b.c_str()) < 0; });
  for (const std::string &name : NameList()) all.push_back({name, true});
  if (!dvarsOnly) {
    NameList().clear();
    Cmd_ForEachCommand([](const char *name) { NameList().emplace_back(name); });
    for (const std::string &name : NameList()) all.push_back({name, false});
  }
  return all;
}

// exact may be null and is only ever set to true here, so the caller must clear it first.
std::vector<match_t> MatchesIn(const std::vector<match_t> &all, const std::string &typed, int mode, bool *exact) {
  std::vector<match_t> out;
  for (const match_t &m : all) {
    if (!Con_IsMatch(m.name.c_str(), typed.c_str(), mode)) continue;
    if (exact && !I_stricmp(m.name.c_str(), typed.c_str())) *exact = true;
    out.push_back(m);
  }
  return out;
}

// The matches by the console's rule: with con_matchPrefixOnly a run of the typed text, narrowed to
// the prefix matches when there are too many to list (unless there are none); else the letters in
// order.
std::vector<match_t> FindMatches(const input_words_t &input, bool *exact) {
  if (exact) *exact = false;
  if (input.typed.empty()) return {};
  const std::vector<match_t> all = AllNames(input.dvarCommand);
  if (!Dvar_GetBoolByName("con_matchPrefixOnly")) return MatchesIn(all, input.typed, MATCH_LETTERS, exact);
  std::vector<match_t> run = MatchesIn(all, input.typed, MATCH_RUN, exact);
  // A run list that fits is kept even if a prefix list would be shorter; narrowing is just for
  // lists too long to show.
  if (static_cast<int>(run.size()) <= CON_MATCH_LIST_MAX) return run;
  bool prefixExact = false;
  std::vector<match_t> prefix = MatchesIn(all, input.typed, MATCH_PREFIX, &prefixExact);
  if (prefix.empty()) return run;
  if (exact) *exact = prefixExact;
  return prefix;
}

bool StartsWithCaseless(const std::string &name, const std::string &typed) {
  return name.size() >= typed.size() && !I_strnicmp(name.c_str(), typed.c_str(), static_cast<int>(typed.size()));
}

// The pointers borrow from names and last only for this call. The buffer size is the one
// Con_CommonPrefixOfMatches requires.
std::string CommonPrefix(const std::vector<std::string> &names, const std::string &typed) {
  std::vector<const char *> pointers;
  for (const std::string &n : names) pointers.push_back(n.c_str());
  char out[FIELD_BUFFER];
  Con_CommonPrefixOfMatches(out, pointers.data(), static_cast<int>(pointers.size()), typed.c_str());
  return out;
}

std::string QuotedIfSpaced(const std::string &word) {
  return word.find(' ') != std::string::npos ? "\"" + word + "\"" : word;
}

// I_strncpyz would cut a long text, so the callers check against LINE_MAX_CHARS first and keep the
// old line instead.
void SetLine(const std::string &text) {
  I_strncpyz(g_consoleField.buffer, text.c_str(), sizeof(g_consoleField.buffer));
  g_consoleField.cursor = static_cast<int>(strlen(g_consoleField.buffer));
  Field_AdjustScroll(CL_FullScreenPlacement(), &g_consoleField);
}

// The file names of a command's completion folder, extensions removed, that begin with the text.
std::vector<std::string> FileChoices(const std::string &command, const std::string &typed) {
  std::vector<std::string> out;
  int count = 0;
  const char **files = Cmd_CompletionFileList(command.c_str(), &count);
  if (!files) return out;
  for (int i = 0; i < count; ++i) {
    // Each name is copied because the list is handed back to freeFileList below, and the extension
    // must be cut without touching the list.
    std::string name = files[i];
    // The extension starts at its dot.
    name.resize(name.size() - strlen(Com_GetExtension(name.c_str())));
    if (StartsWithCaseless(name, typed)) out.push_back(name);
  }
  com_hooks.freeFileList(files);
  std::sort(out.begin(), out.end(),
            [](const std::string &a, const std::string &b) { return I_stricmp(a.c_str(), b.c_str()) < 0; });
  return out;
}

std::vector<std::string> EnumChoices(const dvar_t *dvar, const std::string &typed) {
  std::vector<std::string> out;
  for (int i = 0; i < dvar->domain.enumeration.stringCount; ++i) {
    const char *choice = dvar->domain.enumeration.strings[i];
    if (StartsWithCaseless(choice, typed)) out.emplace_back(choice);
  }
  return out;
}

// A command name is tried before a dvar, and gets file names; only an enumeration dvar offers
// values. One choice is filled in whole, several only as far as they agree: "mp_a" and "mp_b" for
// "m" give "mp_". With no choice the line stays as it is.
void CompleteArgument(const std::string &name, const std::string &typed) {
  std::vector<std::string> choices;
  const dvar_t *dvar = Dvar_FindVar(name.c_str());
  if (Cmd_FindCommand(name.c_str())) choices = FileChoices(name, typed);
  else if (dvar && dvar->type == DVAR_TYPE_ENUM) choices = EnumChoices(dvar, typed);
  if (choices.empty()) return;
  const std::string completed = "\\" + name + " " + (choices.size() == 1 ? choices[0] : CommonPrefix(choices, typed));
  if (static_cast<int>(completed.size()) <= LINE_MAX_CHARS) SetLine(completed);
}

void HistoryLoad(int index) {
  // The whole field is copied, including the scroll saved with it, so the cursor is put at the end
  // of the recalled text afterwards.
  g_consoleField = historyEditLines[index % CON_HISTORY];
  g_consoleField.cursor = static_cast<int>(strlen(g_consoleField.buffer));
  con.matchesChanged = false;
}

bool IsHistoryPrevKey(int key) {
  return key == K_UPARROW || key == K_KP_UPARROW || (KeyDown(K_SHIFT) && key == K_MWHEELUP) ||
         (KeyDown(K_CTRL) && tolower(key) == 'p');
}
bool IsHistoryNextKey(int key) {
  return key == K_DOWNARROW || key == K_KP_DOWNARROW || (KeyDown(K_SHIFT) && key == K_MWHEELDOWN) ||
         (KeyDown(K_CTRL) && tolower(key) == 'n');
}

void AddToBuffer(int localClientNum, const std::string &text) { Cbuf_AddText(localClientNum, (text + "\n").c_str()); }

constexpr int MAX_EDIT_LINE_ECHO = 1024;

// "rcon login <password>": the password is a secret that no echo, log or history may keep.
bool IsRconLogin(const char *line) {
  if (*line == '\\' || *line == '/') ++line;
  while (*line == ' ') ++line;
  // The order of the tests matters: line[4] is read only once four characters have matched, so a
  // shorter line is not read past its end. The blank after the word keeps names that merely begin
  // with rcon from counting.
  if (I_strnicmp(line, "rcon", 4) || (line[4] != ' ' && line[4] != '\t')) return false;
  line += 4;
  while (*line == ' ' || *line == '\t') ++line;
  return !I_strnicmp(line, "login", 5) && (!line[5] || line[5] == ' ' || line[5] == '\t');
}

// A leading slash or backslash runs the rest as a command, so "\hello" queues "hello"; in a game a
// bare "hello" is queued as "cmd say hello". line points into the live field, so the echo, the
// queueing and the history copy must all come before Con_ResetInputField empties it.
void ExecuteLine(int localClientNum) {
  const char *line = g_consoleField.buffer;
  const bool secret = IsRconLogin(line);
  // A secret's value never shows in the echo (the command after a slash is masked as typed).
  const bool slash = line[0] == '\\' || line[0] == '/';
  char echo[MAX_EDIT_LINE_ECHO];
  Dvar_MaskSecretsInLine(line + (slash ? 1 : 0), echo, sizeof(echo));
  // The %.1s prints just the slash itself, since echo holds the text after it.
  Com_Printf(CON_CHANNEL_DONT_FILTER, "]%.1s%s\n", slash ? line : "", echo);
  const bool menus = CL_MenusInControl(localClientNum);
  if (line[0] == '\\' || line[0] == '/') {
    AddToBuffer(localClientNum, line + 1);
  } else if (menus && I_strnicmp(line, "quit", 4) && I_strnicmp(line, "kill", 4)) {
    AddToBuffer(localClientNum, line);
  } else if (line[0] && strncmp(line, "rcon", 4)) {
    // Chat: the words are said, never run.
    AddToBuffer(localClientNum, std::string("cmd say ") + line);
  }
  // Storing a line also moves recall to the end, so the next Up shows the line just entered. An
  // empty line is not stored and leaves recall where it was.
  if (line[0] && !secret) {
    historyEditLines[historyCount % CON_HISTORY] = g_consoleField;
    ++historyCount;
    historyRecall = historyCount;
  }
  Con_ResetInputField();
  if (menus && cls.rendererStarted) SCR_UpdateScreen();
}
}  // namespace

// Commands whose second word is a dvar name; for these, completion works on that word and offers
// dvars only.
bool Con_IsDvarCommand(const char *word) {
  static const char *const commands[] = {"set", "seta", "sets", "reset", "toggle", "togglep"};
  for (const char *command : commands)
    if (!I_stricmp(word, command)) return true;
  return false;
}

// Against "sensitivity", the letters mode accepts "snsv", the run mode "sit" and the prefix mode
// "sens". Case is ignored throughout, and empty typed text matches nothing.
bool Con_IsMatch(const char *name, const char *typed, int mode) {
  if (!*typed) return false;
  if (mode == MATCH_PREFIX) return !I_strnicmp(name, typed, static_cast<int>(strlen(typed)));
  if (mode == MATCH_LETTERS) {
    const char *t = typed;
    // Taking the earliest occurrence of each letter is enough: it leaves the longest remainder for
    // the letters still to find.
    for (const char *n = name; *n && *t; ++n)
      if (tolower(static_cast<unsigned char>(*n)) == tolower(static_cast<unsigned char>(*t))) ++t;
    return !*t;
  }
  const size_t length = strlen(typed);
  for (const char *n = name; *n; ++n)
    if (!I_strnicmp(n, typed, static_cast<int>(length))) return true;
  return false;
}

// Names that do not begin with the typed text are skipped, since the looser match modes can return
// them; if none is left, the typed text comes back unchanged. The letters take their case from the
// first name: "cg_fov" and "cg_FovScale" give "cg_fov", length 6. out must hold FIELD_BUFFER
// bytes.
int Con_CommonPrefixOfMatches(char *out, const char *const *names, int count, const char *typed) {
  const size_t typedLength = strlen(typed);
  int length = -1;
  const char *first = nullptr;
  for (int i = 0; i < count; ++i) {
    if (I_strnicmp(names[i], typed, static_cast<int>(typedLength))) continue;
    if (!first) {
      first = names[i];
      length = std::min(static_cast<int>(strlen(first)), LINE_MAX_CHARS);
      continue;
    }
    int same = 0;
    while (same < length && names[i][same] &&
           tolower(static_cast<unsigned char>(names[i][same])) == tolower(static_cast<unsigned char>(first[same])))
      ++same;
    length = same;
  }
  if (!first) {
    I_strncpyz(out, typed, FIELD_BUFFER);
    return static_cast<int>(strlen(out));
  }
  memcpy(out, first, static_cast<size_t>(length));
  out[length] = 0;
  return length;
}

// Field_Clear leaves the layout values alone, so they are set here. The width is provisional:
// Con_DrawInput replaces it with the space left after the prompt.
void Con_ResetInputField() {
  Field_Clear(&g_consoleField);
  g_consoleField.widthInPixels = con.textWidth > 0 ? con.textWidth : 0;
  g_consoleField.charHeight = 16;
  g_consoleField.fixedSize = 1;
}

// Reports whether a selection was really showing, which takes both an index and a text;
// Con_ConsoleKey uses this to let Delete or Escape do nothing more than cancel.
bool Con_CancelSelection() {
  const bool had = con.matchIndex >= 0 && con.matchText[0];
  con.matchIndex = -1;
  con.matchText[0] = 0;
  return had;
}

// Works only while the full list is on screen. Both ends wrap, and -1 means no selection: with 5
// matches, going up from -1 gives -2 and so index 4, while going down gives 0. The matching text
// is filled in by DrawHints.
void Con_CycleSelection(int direction) {
  if (!con.matchListShown || con.matchCount < 2 || con.matchCount >= CON_MATCH_LIST_MAX) return;
  const input_words_t input = TokenizeInput(g_consoleField.buffer);
  if (con.exactMatch && input.words.size() >= 2) return;
  con.matchIndex += direction;
  if (con.matchIndex < 0) con.matchIndex = con.matchCount - 1;
  else if (con.matchIndex >= con.matchCount) con.matchIndex = 0;
}

// Returns true whenever a selection was present, even if the new line did not fit, so Enter is
// used up either way. matchText must be read before Con_CancelSelection empties it. The trailing
// space leaves the cursor ready for an argument.
bool Con_AcceptSelection() {
  if (con.matchIndex < 0 || !con.matchText[0]) return false;
  const input_words_t input = TokenizeInput(g_consoleField.buffer);
  std::string line = input.dvarCommand ? input.words[0] + " " + con.matchText : std::string(con.matchText);
  line += ' ';
  if (static_cast<int>(line.size()) <= LINE_MAX_CHARS) SetLine(line);
  Con_CancelSelection();
  return true;
}

void Con_CompleteCommandLine() {
  const input_words_t input = TokenizeInput(g_consoleField.buffer);
  if (input.typed.empty()) return;
  const std::vector<match_t> matches = FindMatches(input, nullptr);
  if (matches.empty()) return;
  std::vector<std::string> names;
  for (const match_t &m : matches) names.push_back(m.name);
  const std::string shortest = CommonPrefix(names, input.typed);
  const bool single = matches.size() == 1;
  bool endsAtName = false;
  // True when the common prefix is itself a name, as "cg_fov" is beside "cg_fovScale". With a
  // further word typed, that name is taken as the one meant.
  for (const std::string &n : names) endsAtName |= !I_stricmp(n.c_str(), shortest.c_str());
  const int wordIndex = input.dvarCommand ? 1 : 0;
  const bool secondWord = static_cast<int>(input.words.size()) > wordIndex + 1;
  const std::string completed = single ? names[0] : shortest;
  const bool full = single || (endsAtName && secondWord);
  std::string line = "\\";
  if (input.dvarCommand) line += input.words[0] + " ";
  line += completed;
  // What followed the completed word is kept as typed, or rebuilt from the words.
  const char *original = g_consoleField.buffer;
  const char *found = strstr(original, input.typed.c_str());
  // For a dvar command the hit must lie beyond the command word. In "set se 5" the search finds
  // "se" inside "set", so the rest is rebuilt from the words as " 5".
  if (found && (!input.dvarCommand || found > original + input.words[0].size())) {
    line += found + input.typed.size();
  } else {
    for (size_t i = static_cast<size_t>(wordIndex) + 1; i < input.words.size(); ++i) {
      line += ' ';
      line += QuotedIfSpaced(input.words[i]);
    }
  }
  // A finished name gets one space for its argument, unless the kept remainder already ends in
  // one. line is never empty here, because it starts with a backslash.
  if (full && !secondWord && !input.dvarCommand && line.back() != ' ') line += ' ';
  // Typing is never fatal: a completion that does not fit leaves the line as it was.
  if (static_cast<int>(line.size()) > LINE_MAX_CHARS) return;
  SetLine(line);
  // Runs after SetLine because it replaces the line again, this time with the argument completed
  // as well.
  if (full && !input.dvarCommand && input.words.size() == 2) CompleteArgument(completed, input.words[1]);
  // Too many matches for the hint box are printed to the console output instead.
  if (!full && static_cast<int>(matches.size()) > CON_MATCH_LIST_MAX) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "]%s\n", g_consoleField.buffer);
    for (const match_t &m : matches) Com_Printf(CON_CHANNEL_DONT_FILTER, "    %s\n", m.name.c_str());
  }
}

// The order of the tests decides what a key means: Ctrl with an arrow must be caught before
// history, and Shift with the wheel counts as history before the plain wheel scrolls the output.
// Keys that match none of these reach the field editor.
void Con_ConsoleKey(int localClientNum, int key) {
  const bool ctrl = KeyDown(K_CTRL), shift = KeyDown(K_SHIFT), alt = KeyDown(K_ALT);
  const bool tab = key == K_TAB;
  const bool afterTab = con.lastKeyWasTab;
  // Recorded before any return, so any other key between two TABs makes the second one complete
  // again instead of cycling.
  con.lastKeyWasTab = tab;
  if (ctrl && tolower(key) == 'l') {
    Cbuf_AddText(localClientNum, "clear\n");
    return;
  }
  if (key == K_ENTER || key == K_KP_ENTER) {
    // With a selection, Enter only puts it on the line; a second Enter executes.
    if (Con_AcceptSelection()) return;
    ExecuteLine(localClientNum);
    return;
  }
  if (tab) {
    if (afterTab && con.matchIndex >= -1 && con.matchListShown) Con_CycleSelection(shift ? -1 : 1);
    else Con_CompleteCommandLine();
    return;
  }
  if (ctrl && (key == K_UPARROW || key == K_DOWNARROW)) {
    Con_CycleSelection(key == K_UPARROW ? -1 : 1);
    return;
  }
  if (IsHistoryPrevKey(key)) {
    // Stops at the oldest line still stored: with 40 lines and 32 slots, recall goes down to 8 and
    // no further.
    if (historyRecall > 0 && historyCount - historyRecall < CON_HISTORY) {
      --historyRecall;
      HistoryLoad(historyRecall);
    }
    return;
  }
  if (IsHistoryNextKey(key)) {
    // While a completion is selected, the down keys move through the matches instead of the
    // history.
    if (con.matchIndex >= 0 && con.matchText[0]) {
      Con_CycleSelection(1);
      return;
    }
    if (historyRecall < historyCount) {
      ++historyRecall;
      // Stepping past the newest entry gives an empty line rather than a stored one.
      if (historyRecall == historyCount) Con_ResetInputField();
      else HistoryLoad(historyRecall);
    }
    return;
  }
  if (key == K_PGUP || key == K_PGDN || key == K_MWHEELUP || key == K_MWHEELDOWN) {
    const bool up = key == K_PGUP || key == K_MWHEELUP;
    const int times = (key == K_MWHEELUP || key == K_MWHEELDOWN) && ctrl ? 3 : 1;
    for (int i = 0; i < times; ++i) up ? Con_PageUp() : Con_PageDown();
    return;
  }
  if (ctrl && key == K_HOME) {
    Con_Top();
    return;
  }
  if (ctrl && key == K_END) {
    Con_Bottom();
    return;
  }
  if (key == K_DEL || key == K_ESCAPE) {
    if (Con_CancelSelection()) return;
  } else if (key == K_RIGHTARROW || key == K_KP_RIGHTARROW || key == K_LEFTARROW || key == K_KP_LEFTARROW) {
    // The selection is accepted first, so the arrow then moves the cursor within the completed
    // line.
    Con_AcceptSelection();
  } else if (!ctrl && !alt && !shift) {
    Con_AcceptSelection();
  }
  if (Field_KeyDownEvent(&g_consoleField, localClientNum, CL_FullScreenPlacement(), key)) con.matchesChanged = true;
}

void CL_ConsoleLineKeyEvent(int localClientNum, int key) { Con_ConsoleKey(localClientNum, key); }

void CL_ConsoleLineCharEvent(int localClientNum, int character) {
  // TAB and ENTER arrive as keys.
  if (character == '\t' || character == '\r' || character == '\n') return;
  if (Field_CharEvent(&g_consoleField, localClientNum, CL_FullScreenPlacement(), character)) con.matchesChanged = true;
}

// ---- drawing the input line and the hints ----------------------------------------------------

namespace {
const float kYellow[4] = {1, 1, 0, 1};
const float kLightYellow[4] = {1, 1, 0.8f, 1};
const float kLightBlue[4] = {0.8f, 0.8f, 1, 1};
const float kGrey[4] = {0.8f, 0.8f, 0.8f, 1};
const float kWhite[4] = {1, 1, 1, 1};

void HintBoxColor(const char *name, float *out, const float *fallback) {
  const dvar_t *dvar = Dvar_FindVar(name);
  for (int i = 0; i < 4; ++i) out[i] = dvar ? dvar->current.vector[i] : fallback[i];
}


// hintY is the top of the line, while the text is drawn one line height lower.
void HintText(const char *text, float x, const float *color) {
  R_AddCmdDrawText(text, R_TEXT_ALL_CHARS, con_font, x, con.hintY + con.hintLineHeight, 1, 1, 0, color, 0);
}

// Adds a margin of 6 on each side: 3 lines of height 16 make a box 60 high. It must be called
// before the text it backs, and it leaves hintY for the caller to advance.
void HintBox(int lines) {
  static const float hintDefault[4] = {0.4f, 0.4f, 0.35f, 1};
  float color[4];
  HintBoxColor("con_inputHintBoxColor", color, hintDefault);
  Con_DrawBox(color, con.hintLeft - 6, con.hintY - 6, con.screenMax[0] - con.hintLeft + 6 - 6,
      static_cast<float>(lines) * con.hintLineHeight + 12);
}

void DrawMatchList(const std::vector<match_t> &matches) {
  HintBox(static_cast<int>(matches.size()));
  const float column = con.hintLeft + 320;
  for (const match_t &m : matches) {
    HintText(m.name.c_str(), con.hintLeft, m.isDvar ? kLightYellow : kLightBlue);
    if (m.isDvar) {
      const dvar_t *dvar = Dvar_FindVar(m.name.c_str());
      if (dvar) HintText(Dvar_DisplayableValue(dvar), column, kWhite);
    }
    con.hintY += con.hintLineHeight;
  }
}

void DrawChoiceList(const std::vector<std::string> &choices, float x) {
  std::vector<std::string> shown;
  int chars = 0;
  float widest = 0;
  for (const std::string &c : choices) {
    // Stops at the first entry that would exceed either limit, so the shown choices are always an
    // unbroken start of the list.
    if (static_cast<int>(shown.size()) >= LIST_ENTRIES_MAX || chars + static_cast<int>(c.size()) > LIST_CHARS_MAX) break;
    chars += static_cast<int>(c.size());
    shown.push_back(c);
    widest = std::max(widest, static_cast<float>(R_TextWidth(c.c_str(), 0, con_font)));
  }
  if (shown.empty()) return;
  static const float hintDefault[4] = {0.4f, 0.4f, 0.35f, 1};
  float color[4];
  HintBoxColor("con_inputHintBoxColor", color, hintDefault);
  // A local y is used, so this list does not move hintY.
  float y = con.hintY;
  Con_DrawBox(color, x - 6, y - 6, widest + 12, static_cast<float>(shown.size()) * con.hintLineHeight + 12);
  for (const std::string &c : shown) {
    R_AddCmdDrawText(c.c_str(), R_TEXT_ALL_CHARS, con_font, x, y + con.hintLineHeight, 1, 1, 0, kWhite, 0);
    y += con.hintLineHeight;
  }
}

// A command shows its name and, once a second word is typed, the matching files. A dvar shows its
// values in one box and its description and domain in another. Each 12 added to hintY covers the
// margins of the box just drawn.
void DrawDetails(const match_t &match, const input_words_t &input) {
  const dvar_t *dvar = match.isDvar ? Dvar_FindVar(match.name.c_str()) : nullptr;
  if (!dvar) {
    HintBox(1);
    HintText(match.name.c_str(), con.hintLeft, kLightBlue);
    con.hintY += con.hintLineHeight + 12;
    if (input.words.size() == 2) DrawChoiceList(FileChoices(match.name, input.words[1]), con.hintLeft);
    return;
  }
  HintBox(1);
  HintText(dvar->name, con.hintLeft, kLightYellow);
  float x = con.hintLeft + static_cast<float>(R_TextWidth(dvar->name, 0, con_font)) + 16;
  const std::string value = Dvar_DisplayableValue(dvar);
  HintText(value.c_str(), x, kWhite);
  x += static_cast<float>(R_TextWidth(value.c_str(), 0, con_font)) + 16;
  const std::string latched = Dvar_DisplayableLatchedValue(dvar);
  // The latched value is shown only when it differs from the current one.
  if (latched != value) {
    HintText("  latched value", x, kGrey);
    x += static_cast<float>(R_TextWidth("  latched value", 0, con_font)) + 8;
    HintText(latched.c_str(), x, kGrey);
    x += static_cast<float>(R_TextWidth(latched.c_str(), 0, con_font)) + 16;
  }
  HintText("  default", x, kGrey);
  x += static_cast<float>(R_TextWidth("  default", 0, con_font)) + 8;
  HintText(Dvar_DisplayableResetValue(dvar), x, kGrey);
  con.hintY += con.hintLineHeight + 12;
  char domain[1024];
  int domainLines = 0;
  Dvar_DomainToString(dvar->type, dvar->domain, domain, &domainLines);
  // One line for the description plus the domain's lines, with at least one reserved even if the
  // domain reports none.
  HintBox(1 + std::max(domainLines, 1));
  HintText(dvar->description ? dvar->description : "", con.hintLeft, kWhite);
  con.hintY += con.hintLineHeight;
  HintText(domain, con.hintLeft, kLightBlue);
  con.hintY += static_cast<float>(std::max(domainLines, 1)) * con.hintLineHeight + 12;
  if (dvar->type == DVAR_TYPE_ENUM && input.dvarCommand && input.words.size() >= 3)
    DrawChoiceList(EnumChoices(dvar, input.words[2]), con.hintLeft);
}

void DrawHints(const input_words_t &input) {
  if (input.typed.empty()) {
    con.matchListShown = false;
    return;
  }
  // The index refers to the list for the previous text, so a change in the typed length drops the
  // selection before the new matches are stored.
  if (static_cast<int>(input.typed.size()) != con.typedLength) Con_CancelSelection();
  con.typedLength = static_cast<int>(input.typed.size());
  I_strncpyz(con.typedText, input.typed.c_str(), sizeof(con.typedText));
  bool exact = false;
  const std::vector<match_t> matches = FindMatches(input, &exact);
  con.matchCount = static_cast<int>(matches.size());
  con.exactMatch = exact;
  // Cleared before the early returns below, so cycling is possible only when the full list is
  // really drawn.
  con.matchListShown = false;
  if (con.matchIndex >= 0 && con.matchIndex < con.matchCount)
    I_strncpyz(con.matchText, matches[static_cast<size_t>(con.matchIndex)].name.c_str(), sizeof(con.matchText));
  if (matches.empty()) return;
  const bool furtherWord = input.words.size() > static_cast<size_t>(input.dvarCommand ? 2 : 1);
  if (con.matchCount > CON_MATCH_LIST_MAX) {
    char text[160];
    snprintf(text, sizeof(text), "%i matches (too many to show here, press shift+tilde to open full console)",
             con.matchCount);
    HintBox(1);
    HintText(text, con.hintLeft, kLightYellow);
    return;
  }
  // An exact name followed by another word shows its details even if longer names match too:
  // "cg_fov 80" describes cg_fov although cg_fovScale also matches.
  if (con.matchCount == 1 || (exact && furtherWord)) {
    const match_t *shown = &matches[0];
    for (const match_t &m : matches)
      if (!I_stricmp(m.name.c_str(), input.typed.c_str())) shown = &m;
    DrawDetails(*shown, input);
    return;
  }
  con.matchListShown = true;
  DrawMatchList(matches);
}
}  // namespace

// Sets up the layout anew on each draw, with hintY moving down as boxes are added. The field width
// is what remains right of the prompt, and later edits scroll by it.
void Con_DrawInput(int localClientNum) {
  if (!(clientUIActives[localClientNum].keyCatchers & 1) || !con_font) return;
  con.hintLineHeight = static_cast<float>(con.fontHeight);
  con.hintLeft = con.screenMin[0] + 6;
  con.hintX = con.hintLeft;
  con.hintY = con.screenMin[1] + 6;
  char prompt[64];
  snprintf(prompt, sizeof(prompt), "%s.%s.%d: %s> ", "1", "6", 4017, "Trh_Afn MP");
  static const float inputDefault[4] = {0.25f, 0.25f, 0.2f, 1};
  float boxColor[4];
  HintBoxColor("con_inputBoxColor", boxColor, inputDefault);
  Con_DrawBox(boxColor, con.hintLeft - 6, con.hintY - 6, con.screenMax[0] - con.hintLeft, con.hintLineHeight + 12);
  HintText(prompt, con.hintLeft, kYellow);
  const float promptWidth = static_cast<float>(R_TextWidth(prompt, 0, con_font));
  const float fieldX = con.hintLeft + promptWidth;
  g_consoleField.widthInPixels = static_cast<int>(con.screenMax[0] - 6 - fieldX);
  const input_words_t input = TokenizeInput(g_consoleField.buffer);
  // The selected name is drawn in place of the field, whose buffer stays as typed until the
  // selection is accepted.
  if (con.matchIndex >= 0 && con.matchText[0]) {
    // The selected completion, the typed part in green.
    std::string shown = input.dvarCommand ? "^2" + input.words[0] + " " : std::string();
    const std::string name = con.matchText;
    // For "sit" in "sensitivity" the string becomes "^7sen^2sit^7ivity". A name that holds the
    // text only in another case, or any name in letters mode, is drawn without the highlight.
    const size_t at = Dvar_GetBoolByName("con_matchPrefixOnly") ? name.find(input.typed) : std::string::npos;
    if (at != std::string::npos)
      shown += "^7" + name.substr(0, at) + "^2" + name.substr(at, input.typed.size()) + "^7" +
               name.substr(at + input.typed.size());
    else
      shown += "^7" + name;
    shown += " ";
    R_AddCmdDrawText(shown.c_str(), R_TEXT_ALL_CHARS, con_font, fieldX, con.hintY + con.hintLineHeight, 1, 1, 0,
                     kWhite, 0);
  } else {
    Field_Draw(&g_consoleField, localClientNum, fieldX, con.hintY, 0, 0, kWhite);
  }
  // Covers the line, the 12 of box margins and a gap of 6. The hints come last, so a newly
  // selected name appears in the input line on the following draw.
  con.hintY += con.hintLineHeight + 12 + 6;
  DrawHints(input);
}
