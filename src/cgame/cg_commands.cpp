// The client game's console commands, registered for its lifetime: its own (scoreboard, weapon
// cycling and action slots, shellshock tests, quick messages, voice chat, view position) and the
// names that only complete and go to the server; also the spectator and kill-cam remapping of the
// gamepad.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "cgame/cg_view.h"
#include "cgame/cg_weapons.h"
#include "cgame/hud/hud_public.h"
#include "ui/ui_public.h"

// Registers the console commands, carries them out for local client 0, and turns spectator and
// kill-cam buttons into commands or button bits. One index runs through the name tables, the
// records and the registered marks, with local commands first and server names after them. The
// handlers defined here do nothing until client 0 has a next snapshot. The score requests tie the
// scoreboard together: CG_RequestScores limits the requests and marks the board shown, and
// ScoresUp_f clears that mark and stamps the time of hiding.
cg_score_request_t cg_scoreRequests[CG_MAX_LOCAL_CLIENTS];

namespace {

constexpr int UI_SCREEN_SCOREBOARD = 10;
constexpr int KEYCATCH_MENU = 0x10;
constexpr int KEY_BUTTON_A = 1, KEY_BUTTON_B = 2, KEY_BUTTON_X = 3, KEY_BUTTON_Y = 4;
constexpr int KEY_BUTTON_START = 14, KEY_BUTTON_BACK = 15;

bool HasNextSnap() { return cgArray[0].nextSnap != nullptr; }

void Viewpos_f() {
  if (!HasNextSnap()) return;
  const cg_view_state_t &view = cg_views[0];
  // Yaw is printed before pitch, and "%.0f" rounds each figure to a whole number.
  Com_Printf(CON_CHANNEL_DONT_FILTER, "(%.0f %.0f %.0f) : %.0f %.0f\n", view.def.vieworg[0], view.def.vieworg[1],
             view.def.vieworg[2], view.refdefViewAngles[1], view.refdefViewAngles[0]);
}

void ScoresDown_f() {
  if (!HasNextSnap()) return;
  // The scores are asked for even when the screen is already up or no menus are loaded; only the
  // screen change below is skipped then.
  CG_RequestScores(0);
  CG_ScoresDown(0);
  if (UI_GetActiveScreen() == UI_SCREEN_SCOREBOARD || !UI_GetLoadedMenuCount()) return;
  UI_SetActiveScreen(UI_SCREEN_SCOREBOARD);
  CL_SetMenuKeyCatcher(0);
  Menu_CloseAll(&uiInfoArray);
  Menu_OpenByName(&uiInfoArray, "scoreboard");
  // Opened after Menu_CloseAll, which would otherwise close it again. A message of just ";" counts
  // as none.
  const char *error = Dvar_GetStringByName("com_errorMessage");
  if (error && error[0] && strcmp(error, ";")) Menu_OpenByName(&uiInfoArray, "error_popmenu");
}

void ScoresUp_f() {
  if (!HasNextSnap()) return;
  cg_score_request_t &scores = cg_scoreRequests[0];
  // The hide time is stamped only if the board was shown, so a second "-scores" does not restart
  // it.
  if (scores.showScores) {
    scores.showScores = 0;
    scores.hideTime = cgArray[0].time;
    scores.selectedRow = -1;
  }
  CG_ScoresUp(0);
  // Only the scoreboard screen is taken down, so releasing the key leaves any other active screen
  // alone.
  if (UI_GetActiveScreen() != UI_SCREEN_SCOREBOARD || !UI_GetLoadedMenuCount()) return;
  UI_SetActiveScreen(0);
  CL_MaskKeyCatchers(0, ~KEYCATCH_MENU);
  Dvar_SetIntByName("cl_paused", 0);
  Menu_CloseAll(&uiInfoArray);
}

// The duration is given in seconds and kept in milliseconds: 2.5 gives 2500.
void ShellShock_f() {
  if (!HasNextSnap()) return;
  const int argc = Cmd_Argc();
  if (argc != 2 && argc != 3) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "USAGE: cg_shellshock <duration> <filename?>\n");
    return;
  }
  // The file is loaded before the dvars are read below. A failed load returns here and leaves a
  // running shock as it was.
  if (argc == 3 && !BG_LoadShellShockFile(Cmd_GetArg(2))) return;
  // Static because the client state keeps a pointer to it after this returns. Each later test
  // overwrites the same parameters.
  static shellshock_params_t testParams;
  BG_ShellShockParamsFromDvars(&testParams);
  cgame_glob_t &cg = cgArray[0];
  cg.shellshockParams = &testParams;
  cg.shellshockStartTime = cg.time;
  // A config or menu line may give any number: held at the int's ends, no number is 0.
  cg.shellshockDuration = TruncToIntClamped(std::round(atof(Cmd_GetArg(1)) * 1000.0));
}

void ShellShockLoad_f() {
  if (!HasNextSnap()) return;
  if (Cmd_Argc() != 2) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "USAGE: cg_shellshock_load <name>\n");
    return;
  }
  BG_LoadShellShockFile(Cmd_GetArg(1));
}

void ShellShockSave_f() {
  if (!HasNextSnap()) return;
  if (Cmd_Argc() != 2) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "USAGE: cg_shellshock_save <name>\n");
    return;
  }
  BG_SaveShellShockFile(Cmd_GetArg(1));
}

void QuickMessage_f() {
  const cgame_glob_t &cg = cgArray[0];
  if (!cg.nextSnap || !(cg.nextSnap->ps.otherFlags & 0x4)) return;
  UI_OpenMenuById(0, 7);
}

void VoiceChat(bool team) {
  const cgame_glob_t &cg = cgArray[0];
  if (!cg.nextSnap || Cmd_Argc() != 2) return;
  // Either pm_type 5 or the 0x4 flag lets the message through. Otherwise the refusal is printed,
  // or its key if there is no localized text.
  if (cg.nextSnap->ps.pm_type != 5 && !(cg.nextSnap->ps.otherFlags & 0x4)) {
    const char *text = Loc_GetLocalizedString("CGAME_NOSPECTATORVOICECHAT");
    Com_Printf(CON_CHANNEL_DONT_FILTER, "%s\n", text ? text : "CGAME_NOSPECTATORVOICECHAT");
    return;
  }
  // The argument stays one word of the command: it can neither end the line nor start another.
  char argument[128];
  I_strncpyz(argument, Cmd_GetArg(1), sizeof(argument));
  for (char *c = argument; *c; ++c)
    if (*c == ';' || *c == '\n' || *c == '\r' || *c == '"') *c = '_';
  // The longest line is 14 characters of team prefix, 127 of argument, the newline and the null:
  // 143 bytes, so the newline is never cut off.
  char line[192];
  snprintf(line, sizeof(line), team ? "cmd vsay_team %s\n" : "cmd vsay %s\n", argument);
  Cbuf_AddText(0, line);
}
void VoiceChat_f() { VoiceChat(false); }
void VoiceTeamChat_f() { VoiceChat(true); }

void NextWeaponCmd_f() {
  if (HasNextSnap()) CG_NextWeapon_f();
}
void PrevWeaponCmd_f() {
  if (HasNextSnap()) CG_PrevWeapon_f();
}

struct local_command_t {
  const char *name;
  xcommand_t function;
};
const local_command_t kLocalCommands[] = {
    {"viewpos", Viewpos_f},
    {"+scores", ScoresDown_f},
    {"-scores", ScoresUp_f},
    {"weapnext", NextWeaponCmd_f},
    {"weapprev", PrevWeaponCmd_f},
    {"+actionslot", CG_ActionSlotDown_f},
    {"-actionslot", CG_ActionSlotUp_f},
    {"cg_shellshock", ShellShock_f},
    {"cg_shellshock_load", ShellShockLoad_f},
    {"cg_shellshock_save", ShellShockSave_f},
    {"mp_QuickMessage", QuickMessage_f},
    {"VoiceChat", VoiceChat_f},
    {"VoiceTeamChat", VoiceTeamChat_f},
    {"togglebandwidthprofile", Com_DoNothing},
};
constexpr const char *kServerCommands[] = {
    "mr",   "kill",     "give",    "take", "god",        "demigod",    "notarget",      "noclip",
    "ufo",  "levelshot", "setviewpos", "jumptonode", "stats", "say", "say_team",      "team",
    "follow", "callvote", "vote",  "follownext", "followprev", "printentities", "muteplayer", "unmuteplayer",
};
constexpr int kLocalCount = sizeof(kLocalCommands) / sizeof(kLocalCommands[0]);
constexpr int kServerCount = sizeof(kServerCommands) / sizeof(kServerCommands[0]);
// There are 14 local and 24 server names, so the count must be 38. Adding a name without raising
// it stops the build.
static_assert(kLocalCount + kServerCount == CG_COMMAND_COUNT, "every client-game command has a record");
// Cmd_AddCommand is given the address of each record, so they have static storage and outlive the
// registration.
cmd_function_s commandRecords[CG_COMMAND_COUNT];
bool registered[CG_COMMAND_COUNT];

}  // namespace

// Index 13 is the last local name and 14 is "mr", the first server name. An index out of range
// gives null.
const char *CG_CommandName(int index) {
  if (index < 0 || index >= CG_COMMAND_COUNT) return nullptr;
  return index < kLocalCount ? kLocalCommands[index].name : kServerCommands[index - kLocalCount];
}

// Sends at most one request per two seconds: after one at 5000, a call at 7000 sends nothing and
// one at 7001 does.
void CG_RequestScores(int localClientNum) {
  cg_score_request_t &scores = cg_scoreRequests[localClientNum];
  const int time = cgArray[localClientNum].time;
  // The time follows the server's clock, which may jump across the int range.
  if (int64_t{time} - scores.requestTime > 2000) {
    scores.requestTime = time;
    CL_QueueReliableCommand("score");
    // Old rows are dropped only if the board was not already up, so a refresh while it is held
    // keeps the list on screen. The shown mark is therefore set after this test.
    if (!scores.showScores) {
      scores.numScores = 0;
      scores.selectedRow = -1;
    }
  }
  scores.showScores = 1;
}

void CG_RegisterCommands(int localClientNum) {
  cg_scoreRequests[localClientNum] = cg_score_request_t{};
  // At time 0 the difference is 2001, just over the limit, so the first request is not held back.
  cg_scoreRequests[localClientNum].requestTime = -2001;
  cg_scoreRequests[localClientNum].selectedRow = -1;
  for (int i = 0; i < CG_COMMAND_COUNT; ++i) {
    const char *name = CG_CommandName(i);
    // A name another part holds stays its own (the registry prints that it is already defined).
    registered[i] = !Cmd_FindCommand(name);
    // The mark above must be taken before this call, after which the name would be found in any
    // case. Server names get no function.
    Cmd_AddCommand(name, i < kLocalCount ? kLocalCommands[i].function : nullptr, &commandRecords[i]);
  }
}

// Removes only the names this code registered. Clearing the marks makes a second call harmless.
void CG_RemoveCommands(int) {
  for (int i = 0; i < CG_COMMAND_COUNT; ++i) {
    if (registered[i]) Cmd_RemoveCommand(CG_CommandName(i));
    registered[i] = false;
  }
}

void CG_SpectatorButtons(int localClientNum, cg_spectator_button_t *toggle, cg_spectator_button_t *next,
                         cg_spectator_button_t *prev, float *viewAngles, int *buttons) {
  const cgame_glob_t &cg = cgArray[localClientNum];
  const int otherFlags = cg.nextSnap ? cg.nextSnap->ps.otherFlags : 0;
  // A press and release between two calls leaves only wasPressed set, so testing both keeps a
  // quick tap from being lost.
  const auto pressed = [](const cg_spectator_button_t *b) { return b->active || b->wasPressed; };
  const dvar_t *thirdPerson = Dvar_FindVar("cg_thirdPerson");
  const auto setThirdPerson = [thirdPerson](int value) {
    if (thirdPerson) Dvar_SetIntFromSource(thirdPerson, value, DVAR_SOURCE_INTERNAL);
  };
  if (pressed(toggle)) {
    viewAngles[0] = viewAngles[1] = viewAngles[2] = 0;
    // With the 0x10 flag, the toggle leaves third person if it is on and otherwise sends button
    // 0x4. With neither 0x10 nor 0x2, which includes having no snapshot, it turns third person on
    // and sends button 0x1. With 0x2 alone it just flips the view.
    if (otherFlags & 0x10) {
      if (cg.renderingThirdPerson) setThirdPerson(0);
      else *buttons |= 0x4;
    } else if (!(otherFlags & 0x2)) {
      setThirdPerson(1);
      *buttons |= 0x1;
    } else {
      setThirdPerson(cg.renderingThirdPerson ? 0 : 1);
    }
  }
  // Cleared whichever branch ran, so one tap acts once.
  toggle->wasPressed = false;
  if (otherFlags & 0x2) {
    if (pressed(next) || pressed(prev)) viewAngles[0] = viewAngles[1] = viewAngles[2] = 0;
    if (pressed(prev)) *buttons |= 0x800;
    if (pressed(next)) *buttons |= 0x1;
    // The pitch is held to -90..90 in third person: 120 becomes 90.
    if (cg.renderingThirdPerson) viewAngles[0] = viewAngles[0] < -90 ? -90 : (viewAngles[0] > 90 ? 90 : viewAngles[0]);
  }
  next->wasPressed = false;
  prev->wasPressed = false;
}

bool CG_NextSnapshotIsIntermission(int localClientNum) {
  if (localClientNum < 0 || localClientNum >= CG_MAX_LOCAL_CLIENTS) return false;
  const cg_snapshot_t *next = cgArray[localClientNum].nextSnap;
  return next && next->ps.pm_type == PM_INTERMISSION;
}

// Runs one step from plain button states in the order toggle, next, previous. The records are
// local, so no tap is remembered between calls.
void CG_SpectatorButtonStep(int localClientNum, const bool *pressed, float *viewAngles, int *buttons) {
  cg_spectator_button_t toggle{pressed[0], false}, next{pressed[1], false}, prev{pressed[2], false};
  CG_SpectatorButtons(localClientNum, &toggle, &next, &prev, viewAngles, buttons);
}

// Returns true when the key was turned into a command, and false when it was not taken here.
bool CG_GamepadKeyOverride(const char *binding, int key, int localClientNum) {
  const cgame_glob_t &cg = cgArray[localClientNum];
  char text[320];
  const auto pair = [&](const char *command) {
    // Press and release are queued together, as in "+usereload 3" then "-usereload 3", so the
    // command does not stay held waiting for a key-up.
    snprintf(text, sizeof(text), "+%s %i\n-%s %i\n", command, key, command, key);
    Cbuf_AddText(localClientNum, text);
    return true;
  };
  const auto menuKey = [&]() {
    if (!binding || !binding[0]) return false;
    snprintf(text, sizeof(text), "%s %i\n", binding, key);
    Cbuf_AddText(localClientNum, text);
    return true;
  };
  // The kill cam is tested first and returns for every key, so the spectator mapping cannot apply
  // during it.
  if (cg.killcam.active) {
    if (key == KEY_BUTTON_X) return pair("usereload");
    if (key == KEY_BUTTON_START || key == KEY_BUTTON_BACK) return menuKey();
    return false;
  }
  if (cg.predictedPlayerState.pm_type == 4 || (cg.predictedPlayerState.otherFlags & 0x2)) {
    if (key == KEY_BUTTON_A) return pair("specPrev");
    if (key == KEY_BUTTON_B) return pair("specNext");
    if (key == KEY_BUTTON_Y) return pair("toggleSpec");
    if (key == KEY_BUTTON_START || key == KEY_BUTTON_BACK) return menuKey();
  }
  return false;
}
