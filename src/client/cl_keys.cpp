// Keys: the 256-key table with two bindings each, key names both ways, the binding commands, the
// routing of key and character events by the key catchers (console line, chat field, menus,
// location selection or the bindings), the gamepad's menu repeat and the configuration's binding
// lines.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "client/client.h"
#include "sys/sys_public.h"
#include "ui/ui_public.h"
#include "universal/universal_public.h"

// Turns key, gamepad and character events into console commands, menu input or typed text, and
// edits, names and saves the bindings that decide which command a key runs. clKeys is the state
// shared by all of this: for local client 0 it holds each key's down flag, repeat count and two
// binding texts. Keyboard and pad input may both enter at CL_InputKeyEvent, which hands keys
// outside the pad ranges to CL_KeyEvent and treats pad keys itself. Both paths first record the
// key state, then offer the event to one receiver after another, and a binding runs for a press
// that none of them took. Binding changes raise the archive flag, and CL_WriteKeyBindings produces
// "bind" and "bind2" lines that the commands here can read back.
client_keys_t clKeys[1];

namespace {
// These are bits of the client's keyCatchers mask, so several can be set at once and the order in
// which the event functions test them decides who gets the key.
constexpr int KEYCATCH_CONSOLE = 0x1;
constexpr int KEYCATCH_LOCATION_SELECTION = 0x8;
constexpr int KEYCATCH_CHAT = 0x20;
// Longest binding text kept. JoinBindingArgs and CL_SetKeyBinding both cut to it, and the line
// buffers of the event functions are sized from it, so a longer text must not reach clKeys by
// another way.
constexpr int BINDING_MAX_CHARS = 1024;
constexpr int BINDING_TEXT_MAX = 8188;
// While the console is restricted, holding this key and pressing the backquote or the tilde opens it.
constexpr int RESTRICTED_CONSOLE_HOLD_KEY = K_CTRL;

// One row ties a key number to the name used by the commands and the configuration and, where
// given, to the text shown to the player.
struct key_name_t {
  const char *name;
  int key;
  const char *display;  // null: "KEY_" followed by the name
};

// Searched from the top in both directions, so the first matching row wins. A name needs at least
// two characters, because CL_KeyNameToNumber takes a single character as its own code before it
// looks here. The names end up in written binding lines, so renaming a row makes lines saved under
// the old name unreadable.
const key_name_t kKeyNames[] = {
    {"TAB", K_TAB, nullptr},
    {"ENTER", K_ENTER, nullptr},
    {"ESCAPE", K_ESCAPE, nullptr},
    {"SPACE", K_SPACE, nullptr},
    {"BACKSPACE", K_BACKSPACE, nullptr},
    {"UPARROW", K_UPARROW, nullptr},
    {"DOWNARROW", K_DOWNARROW, nullptr},
    {"LEFTARROW", K_LEFTARROW, nullptr},
    {"RIGHTARROW", K_RIGHTARROW, nullptr},
    {"ALT", K_ALT, nullptr},
    {"CTRL", K_CTRL, nullptr},
    {"SHIFT", K_SHIFT, nullptr},
    {"CAPSLOCK", 151, nullptr},
    {"F1", 167, nullptr},
    {"F2", 168, nullptr},
    {"F3", 169, nullptr},
    {"F4", 170, nullptr},
    {"F5", 171, nullptr},
    {"F6", 172, nullptr},
    {"F7", 173, nullptr},
    {"F8", 174, nullptr},
    {"F9", 175, nullptr},
    {"F10", 176, nullptr},
    {"F11", 177, nullptr},
    {"F12", 178, nullptr},
    {"INS", 161, nullptr},
    {"DEL", 162, nullptr},
    {"PGDN", K_PGDN, nullptr},
    {"PGUP", K_PGUP, nullptr},
    {"HOME", 165, nullptr},
    {"END", 166, nullptr},
    {"MOUSE1", K_MOUSE1, nullptr},
    {"MOUSE2", K_MOUSE1 + 1, nullptr},
    {"MOUSE3", K_MOUSE1 + 2, nullptr},
    {"MOUSE4", K_MOUSE1 + 3, nullptr},
    {"MOUSE5", K_MOUSE1 + 4, nullptr},
    {"MWHEELUP", K_MWHEELUP, nullptr},
    {"MWHEELDOWN", K_MWHEELDOWN, nullptr},
    {"BUTTON_A", K_BUTTON_A, "^2A^7"},
    {"BUTTON_B", K_BUTTON_B, "^1B^7"},
    {"BUTTON_X", 3, "^4X^7"},
    {"BUTTON_Y", 4, "^3Y^7"},
    {"BUTTON_LSHLDR", 5, "LB"},
    {"BUTTON_RSHLDR", 6, "RB"},
    {"BUTTON_START", K_BUTTON_START, "START"},
    {"BUTTON_BACK", 15, "BACK"},
    {"BUTTON_LSTICK", 16, "LS"},
    {"BUTTON_RSTICK", 17, "RS"},
    {"BUTTON_RTRIG", 19, "RT"},
    {"BUTTON_LTRIG", 18, "LT"},
    {"DPAD_UP", K_DPAD_UP, "DUP"},
    {"DPAD_DOWN", K_DPAD_DOWN, "DDOWN"},
    {"DPAD_LEFT", K_DPAD_LEFT, "DLEFT"},
    {"DPAD_RIGHT", K_DPAD_RIGHT, "DRIGHT"},
    {"APAD_UP", K_APAD_UP, "AUP"},
    {"APAD_DOWN", K_APAD_UP + 1, "ADOWN"},
    {"APAD_LEFT", K_APAD_UP + 2, "ALEFT"},
    {"APAD_RIGHT", K_APAD_UP + 3, "ARIGHT"},
    {"AUX1", K_AUX1, nullptr},
    {"AUX2", K_AUX1 + 1, nullptr},
    {"AUX3", K_AUX1 + 2, nullptr},
    {"AUX4", K_AUX1 + 3, nullptr},
    {"AUX5", K_AUX1 + 4, nullptr},
    {"AUX6", K_AUX1 + 5, nullptr},
    {"AUX7", K_AUX1 + 6, nullptr},
    {"AUX8", K_AUX1 + 7, nullptr},
    {"AUX9", K_AUX1 + 8, nullptr},
    {"AUX10", K_AUX1 + 9, nullptr},
    {"AUX11", K_AUX1 + 10, nullptr},
    {"AUX12", K_AUX1 + 11, nullptr},
    {"AUX13", K_AUX1 + 12, nullptr},
    {"AUX14", K_AUX1 + 13, nullptr},
    {"AUX15", K_AUX1 + 14, nullptr},
    {"AUX16", K_AUX1 + 15, nullptr},
    {"KP_HOME", 182, nullptr},
    {"KP_UPARROW", 183, nullptr},
    {"KP_PGUP", 184, nullptr},
    {"KP_LEFTARROW", 185, nullptr},
    {"KP_5", 186, nullptr},
    {"KP_RIGHTARROW", 187, nullptr},
    {"KP_END", 188, nullptr},
    {"KP_DOWNARROW", 189, nullptr},
    {"KP_PGDN", 190, nullptr},
    {"KP_ENTER", 191, nullptr},
    {"KP_INS", 192, nullptr},
    {"KP_DEL", 193, nullptr},
    {"KP_SLASH", 194, nullptr},
    {"KP_MINUS", 195, nullptr},
    {"KP_PLUS", 196, nullptr},
    {"KP_NUMLOCK", 197, nullptr},
    {"KP_STAR", 198, nullptr},
    {"KP_EQUALS", 199, nullptr},
    {"PAUSE", 153, nullptr},
    {"SEMICOLON", ';', nullptr},
    {"COMMAND", 150, nullptr},
    // Latin-1 letters: named by their character code, shown as the character itself.
    {"181", 128, "\xb5"},
    {"191", 129, "\xbf"},
    {"223", 130, "\xdf"},
    {"224", 131, "\xe0"},
    {"225", 132, "\xe1"},
    {"228", 133, "\xe4"},
    {"229", 134, "\xe5"},
    {"230", 135, "\xe6"},
    {"231", 136, "\xe7"},
    {"232", 137, "\xe8"},
    {"233", 138, "\xe9"},
    {"236", 139, "\xec"},
    {"241", 140, "\xf1"},
    {"242", 141, "\xf2"},
    {"243", 142, "\xf3"},
    {"246", 143, "\xf6"},
    {"248", 144, "\xf8"},
    {"249", 145, "\xf9"},
    {"250", 146, "\xfa"},
    {"252", 147, "\xfc"},
};

// The digit keys 0..9 as an AZERTY keyboard shows them.
const char *const kAzertyDigits[10] = {"\xe0", "&", "\xe9", "\"", "'", "(", "-", "\xe8", "_", "\xe7"};

client_ui_state_t &Ui(int localClientNum) { return clientUIActives[localClientNum]; }
// True when at least one of the given bits is set, so a caller can ask about the console and the
// chat field in one call.
bool Catching(int localClientNum, int bits) { return (Ui(localClientNum).keyCatchers & bits) != 0; }
bool IsConsoleKey(int key) { return key == '`' || key == '~'; }

// Bindings are not dvars, but they are saved with the archived ones, so a change raises the same
// flag as a changed archived dvar.
void MarkConfigurationChanged() { dvar_modifiedFlags |= DVAR_ARCHIVE; }

std::string &BindingOf(key_state_t &k, int which) { return which ? k.binding2 : k.binding; }

// ---- binding commands ---------------------------------------------------------------------------

// The binding text of arguments 2.. as "bind" joins them.
std::string JoinBindingArgs() {
  const int argc = Cmd_Argc();
  std::string text;
  for (int i = 2; i < argc; ++i) {
    const char *arg = Cmd_GetArg(i);
    if (i > 2) text += ' ';
    // Quotes are put back only when the command came as several arguments. With bind x say "hi
    // there" argc is 4 and the text becomes say "hi there"; with bind x "say hi" argc is 3 and the
    // text stays say hi, since quotes there would turn the whole command into one word.
    if (argc >= 4 && strchr(arg, ' ')) {
      text += '"';
      text += arg;
      text += '"';
    } else {
      text += arg;
    }
  }
  if (text.size() > BINDING_MAX_CHARS) text.resize(BINDING_MAX_CHARS);
  return text;
}

// Shared body of "bind" and "bind2": with no key it prints the usage, with a key alone it shows
// the present binding, and with more arguments it stores the joined text in the slot chosen by
// which.
void Bind(int which) {
  const int argc = Cmd_Argc();
  if (argc < 2) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, which ? "bind2 <key> [command2]: attach a command to a key\n"
                                              : "bind <key> [command] : attach a command to a key\n");
    return;
  }
  int key = CL_KeyNameToNumber(Cmd_GetArg(1));
  if (key < 0) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "\"%s\" isn't a valid key\n", Cmd_GetArg(1));
    return;
  }
  // Letter bindings are kept under the lower case code, while CL_KeyNumberToName writes letters in
  // upper case. Without this step a saved line for key 102, written as F, would come back as key
  // 70.
  if (key >= 'A' && key <= 'Z') key += 'a' - 'A';
  if (argc == 2) {
    const std::string &binding = BindingOf(clKeys[0].keys[key], which);
    if (!binding.empty())
      Com_Printf(CON_CHANNEL_DONT_FILTER, which ? "\"%s\" bind2 = \"%s\"\n" : "\"%s\" = \"%s\"\n", Cmd_GetArg(1),
                 binding.c_str());
    else
      Com_Printf(CON_CHANNEL_DONT_FILTER, "\"%s\" is not bound\n", Cmd_GetArg(1));
    return;
  }
  CL_SetKeyBinding(0, key, which, JoinBindingArgs().c_str());
}

void Unbind(int which) {
  if (Cmd_Argc() != 2) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, which ? "unbind2 <key> : remove commands from a key\n"
                                              : "unbind <key> : remove commands from a key\n");
    return;
  }
  const int key = CL_KeyNameToNumber(Cmd_GetArg(1));
  if (key < 0) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "\"%s\" isn't a valid key\n", Cmd_GetArg(1));
    return;
  }
  // An empty text is what "not bound" means throughout, so removing a binding is storing "".
  CL_SetKeyBinding(0, key, which, "");
}

void Bind_f() { Bind(0); }
void Bind2_f() { Bind(1); }
void Unbind_f() { Unbind(0); }
void Unbind2_f() { Unbind(1); }

// Clears both slots of each key and raises the archive flag only if something was really bound, so
// running it on an empty table does not cause a configuration write.
void Unbindall_f() {
  for (key_state_t &k : clKeys[0].keys)
    for (int which = 0; which < 2; ++which)
      if (!BindingOf(k, which).empty()) {
        BindingOf(k, which).clear();
        MarkConfigurationChanged();
      }
}

void Bindlist_f() {
  for (int key = 0; key < MAX_KEYS; ++key) {
    const std::string &binding = clKeys[0].keys[key].binding;
    if (!binding.empty()) Com_Printf(CON_CHANNEL_DONT_FILTER, "%s \"%s\"\n", CL_KeyNumberToName(key, false), binding.c_str());
  }
}

// ---- routing --------------------------------------------------------------------------------

// Runs a key's binding on a press or its release: "+" commands carry the key and the time, so that
// two keys can hold one button; plain commands run on the press only.
void SendBinding(int localClientNum, const std::string &binding, int key, bool down, unsigned int time) {
  if (binding.empty()) return;
  char line[BINDING_MAX_CHARS + 64];
  if (binding[0] == '+') {
    // The key number and time follow the command: "+attack" on key 102 at time 5000 gives "+attack
    // 102 5000", and its release gives "-attack 102 5000" with the plus replaced by a minus. The
    // 64 spare bytes of the buffer hold these two numbers, the newline and the terminator even for
    // a binding of full length.
    if (down) snprintf(line, sizeof(line), "%s %i %i\n", binding.c_str(), key, static_cast<int>(time));
    else snprintf(line, sizeof(line), "-%s %i %i\n", binding.c_str() + 1, key, static_cast<int>(time));
  } else {
    if (!down) return;
    snprintf(line, sizeof(line), "%s\n", binding.c_str());
  }
  Cbuf_AddText(localClientNum, line);
}

// Acts on the press alone; a release would otherwise toggle the console straight back.
void ToggleConsoleKey(int localClientNum, int key, int down) {
  if (!down) return;
  const bool open = Catching(localClientNum, KEYCATCH_CONSOLE);
  // With "monkeytoy" set, a closed console opens only while the hold key is down. An open one
  // skips this branch, so it can be closed without the hold key.
  if (Dvar_GetBoolByName("monkeytoy") && !open) {
    if (clKeys[localClientNum].keys[RESTRICTED_CONSOLE_HOLD_KEY].down && key != RESTRICTED_CONSOLE_HOLD_KEY)
      Con_ToggleConsole();
    return;
  }
  // Remote means connected to a server that this process does not run. There
  // "sv_disableClientConsole" stops the console from opening but still lets an open one close.
  const bool remote = CL_State(localClientNum) >= CA_CONNECTED && !(com_sv_running && com_sv_running->current.enabled);
  if (remote && !open && Dvar_GetBoolByName("sv_disableClientConsole")) return;
  if (clKeys[localClientNum].keys[K_SHIFT].down) {
    // With shift the console changes its size. A closed console is opened first, while an open one
    // stays open and is only resized.
    if (!open) Con_ToggleConsole();
    Con_ToggleFullSize();
    return;
  }
  Con_ToggleConsole();
}

// Maps a key to the number stored in clLocationSelection.pendingAction, with 0 for a key that has
// no action. Escape is tested before the binding, so it works whatever it is bound to. The binding
// must match exactly, including case, unlike the case-blind comparisons used elsewhere here.
int LocationSelectionAction(int key, const std::string &binding) {
  if (key == K_ESCAPE) return 5;
  if (binding == "+actionslot 1") return 5;
  if (binding == "+attack") return 1;
  if (binding == "weapnext") return 2;
  if (binding == "+reload") return 3;
  if (binding == "+sprint" || binding == "+breath_sprint") return 4;
  return 0;
}

// The pad version has two fixed buttons, tested by key and not by binding. The order counts:
// button A bound to "+actionslot 1" gives 5 and not 1, because that binding is tested before the
// button.
int GamepadLocationSelectionAction(int key, const std::string &binding) {
  if (key == K_BUTTON_B) return 5;
  if (binding == "+actionslot 1") return 5;
  if (key == K_BUTTON_A) return 1;
  if (binding == "+attack") return 1;
  if (binding == "weapnext") return 2;
  if (binding == "+usereload") return 3;
  if (binding == "togglescores") return 4;
  return 0;
}

// While a location is selected a press becomes its action (0: swallowed) and nothing else; outside
// the selection no action stays pending.
bool LocationSelectionTakes(int localClientNum, int down, int action) {
  if (!Catching(localClientNum, KEYCATCH_LOCATION_SELECTION)) {
    // Cleared on every event that arrives outside the selection, so an action left over from an
    // earlier selection cannot fire when the next one starts.
    clLocationSelection.pendingAction = 0;
    return false;
  }
  // Releases are let through even during the selection, so a button that was held when it began
  // still gets its "-" command.
  if (!down) return false;
  if (action) clLocationSelection.pendingAction = action;
  return true;
}

bool DemoPlaying(int localClientNum) { return clientConnections[localClientNum].demoplaying != 0; }
bool LocalServerRunning() { return com_sv_running && com_sv_running->current.enabled; }

void OpenFixedScreen(int localClientNum) {
  if (cls.uiStarted) UI_OpenMenuById(localClientNum, 1);
}

// Decides what escape does when neither the chat field nor a menu has taken it, by the connection
// state alone.
void EscapeByState(int localClientNum) {
  switch (CL_State(localClientNum)) {
    case CA_CINEMATIC:
    case CA_LOGO:
      CL_StopLogoOrCinematic(localClientNum);
      return;
    case CA_CONNECTING:
    case CA_CHALLENGING:
    case CA_CONNECTED:
      // With the server running in this process, escape is ignored during these connecting states;
      // only a connection to another server is cancelled.
      if (LocalServerRunning()) return;
      Com_Printf(CON_CHANNEL_CLIENT, "Client cancelled connecting to server\n");
      CL_Disconnect(localClientNum);
      return;
    case CA_SENDINGSTATS:
    case CA_LOADING:
    case CA_PRIMED:
      OpenFixedScreen(localClientNum);
      return;
    case CA_ACTIVE:
      if (DemoPlaying(localClientNum)) {
        CL_Disconnect(localClientNum);
        return;
      }
      UI_SetActiveScreen(2);
      CL_SetMenuKeyCatcher(localClientNum);
      // Everything is closed before "main" is opened, so it is the menu left on the screen; the
      // other order would close it again.
      Menu_CloseAll();
      Menu_OpenByName("main");
      return;
    default:
      OpenFixedScreen(localClientNum);
      return;
  }
}

// Chooses between the two event paths of CL_InputKeyEvent. A new pad key must fall within these
// ranges, or it is handled as a keyboard key, without an analog value or the menu repeat.
bool IsGamepadKey(int key) { return (key >= 1 && key <= 6) || (key >= 14 && key <= 23) || (key >= 28 && key <= 31); }

bool IsMenuScrollKey(int key) { return (key >= K_DPAD_UP && key <= K_DPAD_RIGHT) || (key >= K_APAD_UP && key <= K_APAD_UP + 3); }

// Key state of one event: down and repeats, and the count of keys held.
void StoreKeyState(int localClientNum, int key, int down) {
  client_keys_t &keys = clKeys[localClientNum];
  key_state_t &k = keys.keys[key];
  k.down = down;
  if (down) {
    // Only the first press of a held key raises the count: three down events in a row leave
    // repeats at 3 and anyKeyDown higher by 1.
    if (++k.repeats == 1) ++keys.anyKeyDown;
  } else {
    k.repeats = 0;
    // A release can arrive for a key whose press was not counted, for instance after
    // CL_ReleaseAllKeys, so the count is held at 0.
    if (--keys.anyKeyDown < 0) keys.anyKeyDown = 0;
  }
}
// One record for each command added in CL_RegisterKeyCommands. A further command there needs a
// larger array and an index of its own.
cmd_function_s g_keyCommandRecords[6];

// The fixed UI screen of the scoreboard.
constexpr int kScoreboardScreen = 10;

// A key down the client game's shown scoreboard scrolls by, while the client game runs.
bool ScoreboardTakesKey(int localClientNum, int key) {
  // The client game's hook may be null, so it is tested before the call, and it is asked only from
  // the loading state on.
  return CL_State(localClientNum) >= CA_LOADING && clCGameCalls.scoreboardScrollKey &&
         clCGameCalls.scoreboardScrollKey(localClientNum, key);
}
}  // namespace

// ---- names ----------------------------------------------------------------------------------

const char *CL_KeyNumberToName(int key, bool display) {
  // Names a key for the configuration, or for the player when display is true. The result may
  // point into a static buffer that the next call overwrites, so copy it before naming another
  // key.
  if (key == -1) return "<KEY NOT FOUND>";
  if (key < 0 || key >= MAX_KEYS) return "<OUT OF RANGE>";
  if (display && key >= '0' && key <= '9') {
    const dvar_t *language = Dvar_FindVar("loc_language");
    if (language && language->current.integer == 1) return kAzertyDigits[key - '0'];
  }
  static char single[2];
  // Printable characters name themselves, in upper case for letters. The double quote is left out
  // because it would break the quoting of a binding line; it has no row in the table and so
  // becomes "0x22", which reads back as 2 * 16 + 2 = 34.
  if (key > 32 && key < 127 && key != '"') {
    // A bare semicolon separates commands in console text, so the written name is spelled out; the
    // player still sees the character.
    if (key == ';' && !display) return "SEMICOLON";
    single[0] = static_cast<char>(toupper(key));
    single[1] = 0;
    return single;
  }
  for (const key_name_t &row : kKeyNames) {
    if (row.key != key) continue;
    if (!display) return row.name;
    if (row.display) return row.display;
    static char hint[32];
    snprintf(hint, sizeof(hint), "KEY_%s", row.name);
    return hint;
  }
  static char hex[5];
  // Last resort for keys without a name, always in two lower case digits, the form that
  // CL_KeyNameToNumber parses.
  snprintf(hex, sizeof(hex), "0x%02x", key);
  return hex;
}

int CL_KeyNameToNumber(const char *name) {
  if (!name || !name[0]) return -1;
  // The cast keeps characters above 127 positive; as a signed char they would look like the -1
  // that means an unknown key. Case is left as it is, and Bind folds it.
  if (!name[1]) return static_cast<unsigned char>(name[0]);
  // Only "0x" with exactly two more characters counts as a number, so the result stays within 0 to
  // 255: "0x1f" gives 1 * 16 + 15 = 31.
  if (name[0] == '0' && name[1] == 'x' && name[2] && name[3] && !name[4]) {
    // Two digits make a byte; a digit other than 0-9 or a-f counts 0.
    auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : (c >= 'a' && c <= 'f' ? c - 'a' + 10 : 0); };
    return digit(name[2]) * 16 + digit(name[3]);
  }
  for (const key_name_t &row : kKeyNames)
    if (!I_stricmp(name, row.name)) return row.key;
  return -1;
}

// ---- bindings -------------------------------------------------------------------------------

void CL_SetKeyBinding(int localClientNum, int key, int which, const char *text) {
  // A key outside the table is ignored. localClientNum is not checked and must be 0, and text must
  // not be null; an empty text unbinds the key.
  if (key < 0 || key >= MAX_KEYS) return;
  std::string &binding = BindingOf(clKeys[localClientNum].keys[key], which);
  binding = text;
  if (binding.size() > BINDING_MAX_CHARS) binding.resize(BINDING_MAX_CHARS);
  MarkConfigurationChanged();
}

// The pointer belongs to the stored string, so it is good only until that binding is changed or
// freed.
const char *CL_GetKeyBinding(int localClientNum, int key, int which) {
  if (key < 0 || key >= MAX_KEYS) return "";
  return BindingOf(clKeys[localClientNum].keys[key], which).c_str();
}

void CL_RegisterKeyCommands() {
  Cmd_AddCommand("bind", Bind_f, &g_keyCommandRecords[0]);
  Cmd_AddCommand("bind2", Bind2_f, &g_keyCommandRecords[1]);
  Cmd_AddCommand("unbind", Unbind_f, &g_keyCommandRecords[2]);
  Cmd_AddCommand("unbind2", Unbind2_f, &g_keyCommandRecords[3]);
  Cmd_AddCommand("unbindall", Unbindall_f, &g_keyCommandRecords[4]);
  Cmd_AddCommand("bindlist", Bindlist_f, &g_keyCommandRecords[5]);
}

// Writes the bindings in key order, the first slot of a key before the second, as lines that can
// be run as commands. The buffer is terminated after every line, so it is a valid string wherever
// the writing stops.
void CL_WriteKeyBindings(int localClientNum, char *buffer, int size) {
  if (size <= 0) return;
  buffer[0] = 0;
  // One byte is kept for the terminator: a size of 100 leaves 99 characters, while a size of 20000
  // is held to 8188.
  const int limit = size - 1 < BINDING_TEXT_MAX ? size - 1 : BINDING_TEXT_MAX;
  int used = 0;
  for (int key = 0; key < MAX_KEYS; ++key) {
    for (int which = 0; which < 2; ++which) {
      const std::string &binding = BindingOf(clKeys[localClientNum].keys[key], which);
      if (binding.empty()) continue;
      std::string line = which ? "bind2 " : "bind ";
      line += CL_KeyNumberToName(key, false);
      line += " \"";
      for (const char c : binding) {
        // Quotes inside the text are escaped so that they do not end the argument: say "hi" on key
        // 102 is written as bind F "say \"hi\"".
        if (c == '"') line += '\\';
        line += c;
      }
      // A backslash just before the closing quote would read back as a quote of the text.
      if (binding.back() == '\\') line += ' ';
      line += "\"\n";
      // Only whole lines: a cut line would read back as another binding.
      if (used + static_cast<int>(line.size()) > limit) return;
      memcpy(buffer + used, line.data(), line.size());
      used += static_cast<int>(line.size());
      buffer[used] = 0;
    }
  }
}

void CL_FreeAllKeyBindings() {
  for (client_keys_t &keys : clKeys)
    for (key_state_t &k : keys.keys) {
      // Swapping with an empty temporary gives the string's memory back, which clear() need not
      // do. The archive flag is not raised, so this teardown does not count as a change of the
      // player's bindings.
      std::string().swap(k.binding);
      std::string().swap(k.binding2);
    }
}

// Finds the two lowest key numbers whose binding is the whole command, ignoring case; "+attack"
// does not match a binding of "+attack; say hi". Unused entries of keys stay -1, and the search
// ends at the second match, so the result is 0, 1 or 2.
int CL_FindKeysBoundToCommand(int localClientNum, const char *command, int keys[2], bool second) {
  keys[0] = keys[1] = -1;
  int found = 0;
  for (int key = 0; key < MAX_KEYS && found < 2; ++key) {
    const std::string &binding = BindingOf(clKeys[localClientNum].keys[key], second ? 1 : 0);
    if (!binding.empty() && !I_stricmp(binding.c_str(), command)) keys[found++] = key;
  }
  return found;
}

// Both output buffers must hold size characters. With a size of zero or less nothing is written,
// but the number of keys found is still returned.
int CL_GetKeyBindingHint(int localClientNum, const char *command, bool second, char *first, char *other, int size) {
  int keys[2];
  const int found = CL_FindKeysBoundToCommand(localClientNum, command, keys, second);
  if (size <= 0) return found;
  first[0] = other[0] = 0;
  if (!found) {
    I_strncpyz(first, "KEY_UNBOUND", size);
    return 0;
  }
  // The first name is copied out before the second is asked for, since both may come from the same
  // static buffer in CL_KeyNumberToName.
  I_strncpyz(first, CL_KeyNumberToName(keys[0], true), size);
  if (found > 1) I_strncpyz(other, CL_KeyNumberToName(keys[1], true), size);
  return found;
}

// ---- key catchers -------------------------------------------------------------------------------

bool CL_KeyCatcherActive(int localClientNum, int bits) {
  // Only client 0 has key state here, so any other number answers false instead of indexing past
  // the arrays.
  if (localClientNum < 0 || localClientNum > 0) return false;
  return Catching(localClientNum, bits);
}

int CL_ControllerToLocalClient(int controller) {
  return CL_ControllerForLocalClient(0) == controller ? 0 : -1;
}

bool CL_IsScoreboardUp(int) { return UI_GetActiveScreen() == kScoreboardScreen; }

// Tells whether a press may go on to the bindings although menus hold the keys. The scoreboard
// lets every key pass; other menus do so only with "cl_bypassMouseInput" set, and then for the
// first three mouse buttons and for keys the open menu does not handle.
bool CL_KeyPassesMenus(int localClientNum, int key) {
  if (CL_IsScoreboardUp(localClientNum)) return true;
  if (!Dvar_GetBoolByName("cl_bypassMouseInput")) return false;
  if (key >= K_MOUSE1 && key <= K_MOUSE1 + 2) return true;
  return cls.uiStarted && !UI_MenuHandlesKey(key);
}

// ---- events -------------------------------------------------------------------------------------

void CL_KeyEvent(int localClientNum, int key, int down, unsigned int time) {
  if (localClientNum != 0 || key < 0 || key >= MAX_KEYS) return;
  key_state_t &k = clKeys[localClientNum].keys[key];
  // The state is stored before any early return, so the down flag and repeat count stay right even
  // for events that are swallowed below.
  StoreKeyState(localClientNum, key, down);
  const bool console = Catching(localClientNum, KEYCATCH_CONSOLE);

  // The developer menu key runs at once, whatever else holds the keys.
  if (!IsConsoleKey(key) && !console && !I_stricmp(k.binding.c_str(), "devgui") && down && k.repeats == 1) {
    Cbuf_AddText(localClientNum, "devgui\n");
    return;
  }

  // Key repeats are useful while typing and for moving through menus, but in the game they would
  // run a binding again and again. The toggle key and escape are dropped even while typing, so
  // holding one does not open and close things in turn.
  if (down && k.repeats > 1) {
    if (Catching(localClientNum, KEYCATCH_CONSOLE | KEYCATCH_CHAT)) {
      if (IsConsoleKey(key) || key == K_ESCAPE) return;
    } else if (Catching(localClientNum, KEYCATCH_UI)) {
      if (key != K_UPARROW && key != K_DOWNARROW && key != K_PGDN && key != K_PGUP) return;
    } else {
      return;
    }
  }

  if (IsConsoleKey(key)) {
    ToggleConsoleKey(localClientNum, key, down);
    return;
  }

  if (LocationSelectionTakes(localClientNum, down, LocationSelectionAction(key, k.binding))) return;

  const connstate_t state = CL_State(localClientNum);
  // While a demo, cinematic or logo plays and nothing catches keys, a press of the first mouse
  // button or of a key below 128 counts as escape. Only key changes here; k still refers to the
  // key that was really pressed.
  if (down && (key == K_MOUSE1 || key < 128) && !Ui(localClientNum).keyCatchers &&
      ((DemoPlaying(localClientNum) && state >= CA_CONNECTING) || state == CA_CINEMATIC || state == CA_LOGO)) {
    if (Dvar_FindVar("nextdemo")) Dvar_SetStringByName("nextdemo", "");
    key = K_ESCAPE;
  }

  // The chat field is asked before the menus, so escape goes to the chat field first when both are
  // set.
  if (key == K_ESCAPE && down) {
    if (Catching(localClientNum, KEYCATCH_CHAT)) {
      CL_ChatFieldKeyEvent(localClientNum, key);
      return;
    }
    if (Catching(localClientNum, KEYCATCH_UI)) {
      UI_KeyEvent(localClientNum, key, 1);
      return;
    }
    EscapeByState(localClientNum);
    return;
  }

  // The shown scoreboard takes its scroll keys.
  if (down && ScoreboardTakesKey(localClientNum, key)) return;

  if (!down) {
    // Releases reach the buttons whatever holds the keys, so no button stays held behind a menu.
    SendBinding(localClientNum, k.binding, key, false, time);
    SendBinding(localClientNum, k.binding2, key, false, time);
    // The menus get the release as well as the bindings, because they may have taken the matching
    // press.
    if (Catching(localClientNum, KEYCATCH_UI) && cls.uiStarted) UI_KeyEvent(localClientNum, key, 0);
    return;
  }

  if (console) {
    CL_ConsoleLineKeyEvent(localClientNum, key);
    return;
  }
  // From here on the event is a press, and the order of these tests is the priority of the
  // receivers: console, menus, chat field, then the console line again while disconnected. A key
  // that passes the menus goes on to the later tests and can still reach its binding.
  if (Catching(localClientNum, KEYCATCH_UI) && !CL_KeyPassesMenus(localClientNum, key)) {
    UI_KeyEvent(localClientNum, key, 1);
    return;
  }
  if (Catching(localClientNum, KEYCATCH_CHAT)) {
    CL_ChatFieldKeyEvent(localClientNum, key);
    return;
  }
  if (state == CA_DISCONNECTED) {
    CL_ConsoleLineKeyEvent(localClientNum, key);
    return;
  }
  if (k.binding.empty() && k.binding2.empty() && key >= K_AUX1) {
    Com_Printf(CON_CHANNEL_CLIENT, "%s is unbound, use controls menu to set.\n", CL_KeyNumberToName(key, false));
    return;
  }
  // Both slots run on one press, the first before the second; empty ones are skipped inside
  // SendBinding.
  SendBinding(localClientNum, k.binding, key, true, time);
  SendBinding(localClientNum, k.binding2, key, true, time);
}

// Lets a pad press through or holds it back. Outside the menus, or for a key that does not scroll,
// only the first press passes; in the menus a held direction passes again each time
// nextMenuScrollTime has gone by.
bool CL_MenuScrollRepeat(int localClientNum, int time, int key, int repeats) {
  client_ui_state_t &ui = Ui(localClientNum);
  if (!(ui.keyCatchers & KEYCATCH_UI) || !IsMenuScrollKey(key)) return repeats <= 1;
  // Event times are the millisecond clock's, which wraps round the int range: the next step's time
  // wraps with it and is compared round the range.
  auto after = [time](const char *delay) {
    // The sum is made unsigned because signed overflow is undefined: 2147483600 + 500 gives
    // 2147484100, which becomes -2147483196 as an int, the value the wrapped clock will reach.
    return static_cast<int>(static_cast<unsigned int>(time) + static_cast<unsigned int>(Dvar_GetIntByName(delay)));
  };
  if (repeats <= 1) {
    // The first press arms the longer or shorter first wait. With delays of 500 and 100, a press
    // at 1000 lets the next step through after 1500, and a step taken at 1510 sets the following
    // one to 1610.
    ui.nextMenuScrollTime = after("gpad_menu_scroll_delay_first");
    return true;
  }
  if (ClockSince(time, ui.nextMenuScrollTime) > 0) {
    ui.nextMenuScrollTime = after("gpad_menu_scroll_delay_rest");
    return true;
  }
  return false;
}

void CL_InputKeyEvent(int localClientNum, int controller, int key, int down, int time, int buttonCode) {
  if (localClientNum != 0 || key < 0 || key >= MAX_KEYS) return;
  // This must come before StoreKeyState: CL_KeyEvent stores the state itself, and doing it twice
  // would turn a first press into a repeat.
  if (!IsGamepadKey(key)) {
    CL_KeyEvent(localClientNum, key, down, static_cast<unsigned int>(time));
    return;
  }
  key_state_t &k = clKeys[localClientNum].keys[key];
  StoreKeyState(localClientNum, key, down);
  if (down && !CL_MenuScrollRepeat(localClientNum, time, key, k.repeats)) return;

  if (LocationSelectionTakes(localClientNum, down, GamepadLocationSelectionAction(key, k.binding))) return;

  const connstate_t state = CL_State(localClientNum);
  if (state == CA_CINEMATIC || state == CA_LOGO) {
    // During a cinematic or logo only button A and start do anything, and all other pad events end
    // here without reaching menus or bindings.
    if (down && (key == K_BUTTON_A || key == K_BUTTON_START) && !Catching(localClientNum, KEYCATCH_UI))
      CL_StopLogoOrCinematic(localClientNum);
    return;
  }

  // The controller assigned to the client is preferred for reading the analog value; the one
  // passed in serves only when none is assigned.
  const int pad = CL_ControllerForLocalClient(localClientNum) >= 0 ? CL_ControllerForLocalClient(localClientNum)
                                                                    : controller;
  const float value = buttonCode ? GPad_GetButtonValue(pad, buttonCode) : 0.0f;
  const bool menus = Catching(localClientNum, KEYCATCH_UI);
  const bool scoreboard = menus && CL_IsScoreboardUp(localClientNum);
  if (scoreboard) {
    if (down && ScoreboardTakesKey(localClientNum, key)) return;
    // At the intermission the scoreboard's menus take every key.
    if (clCGameCalls.nextSnapshotIsIntermission && clCGameCalls.nextSnapshotIsIntermission(localClientNum)) {
      UI_KeyEvent(localClientNum, key, down);
      return;
    }
  }
  // A press in a menu stops here, but a release goes on to the bindings so that a held button is
  // let go. With the scoreboard up, presses skip the menus and act in the game.
  if (menus && (!scoreboard || !down)) {
    UI_KeyEvent(localClientNum, key, down);
    if (down) return;
  }
  // The client game may take a press for itself, judged by the first binding. Releases are not
  // offered to it, so they still send their "-" command.
  if (down && state == CA_ACTIVE && clCGameCalls.gamepadKeyOverride &&
      clCGameCalls.gamepadKeyOverride(BindingOf(k, 0).c_str(), key, localClientNum))
    return;
  for (int which = 0; which < 2; ++which) {
    const std::string &binding = BindingOf(k, which);
    if (binding.empty()) continue;
    char line[BINDING_MAX_CHARS + 96];
    if (!down) {
      if (binding[0] != '+') continue;
      // Pad commands also carry the analog value: "+attack" on key 19 at 5000 with value 1 gives
      // "+attack 19 5000 1.000", and its release at 5100 with value 0 gives "-attack 19 5100 0.000
      // 0".
      snprintf(line, sizeof(line), "-%s %i %i %0.3f %i\n", binding.c_str() + 1, key, time, value, 0);
    } else {
      // Presses are dropped in these states, while releases above are sent in any state that gets
      // this far.
      if (state == CA_DISCONNECTED || state == 2) continue;
      if (binding[0] == '+') snprintf(line, sizeof(line), "%s %i %i %0.3f\n", binding.c_str(), key, time, value);
      else if (I_stricmp(binding.c_str(), "devgui")) snprintf(line, sizeof(line), "%s\n", binding.c_str());
      else continue;
    }
    Cbuf_AddText(localClientNum, line);
  }
}

void CL_GamepadButtonEvent(int localClientNum, int key, int down, int time) {
  const int controller = CL_ControllerForLocalClient(localClientNum);
  // The button code is looked up from the key so that CL_InputKeyEvent can read the analog value;
  // controller 0 stands in when none is assigned.
  CL_InputKeyEvent(localClientNum, controller >= 0 ? controller : 0, key, down, time, GPad_CodeForKey(key));
}

void CL_CharEvent(int localClientNum, int key) {
  // The toggle characters are dropped so that the key that opens the console does not also type
  // itself into the line.
  if (localClientNum != 0 || IsConsoleKey(key)) return;
  if (Catching(localClientNum, KEYCATCH_CONSOLE)) {
    CL_ConsoleLineCharEvent(localClientNum, key);
  } else if (Catching(localClientNum, KEYCATCH_CHAT)) {
    CL_ChatFieldCharEvent(localClientNum, key);
  } else if (Catching(localClientNum, KEYCATCH_UI)) {
    // Keys and characters reach the menus through the same function, and the flag tells a typed
    // character from a key with the same number.
    UI_KeyEvent(localClientNum, key | K_CHAR_FLAG, 1);
  } else if (CL_State(localClientNum) == CA_DISCONNECTED && !Ui(localClientNum).keyCatchers) {
    CL_ConsoleLineCharEvent(localClientNum, key);
  }
}

// Sends a release for each held key, so that "+" commands do not stay active after their key can
// no longer be seen, then clears the table. The releases carry time 0 and button code 0, which
// gives an analog value of 0.
void CL_ReleaseAllKeys(int localClientNum) {
  if (localClientNum != 0) return;
  client_keys_t &keys = clKeys[localClientNum];
  keys.anyKeyDown = 0;
  for (int key = 0; key < MAX_KEYS; ++key) {
    if (keys.keys[key].down) CL_InputKeyEvent(localClientNum, 0, key, 0, 0, 0);
    // Set again here so that the state is clear whichever path the release took.
    keys.keys[key].down = 0;
    keys.keys[key].repeats = 0;
  }
  keys.anyKeyDown = 0;
}
