// The server commands the client game runs: one letter picks the handler, its arguments follow as
// tokens. Also the client game's reaction to changed configstrings and the map restart.
#include "cgame/cg_servercmds.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "cgame/cg_frame.h"
#include "cgame/cg_script.h"
#include "cgame/cg_vision.h"
#include "cgame/cg_weapons.h"
#include "cgame/hud/hud_public.h"
#include "gfx/gfx_public.h"
#include "physics/physics_public.h"
#include "sound/sound_public.h"
#include "ui/ui_public.h"
#include "universal/universal_public.h"
#include "worldobjects/worldobjects_public.h"

// Carries out the commands that the server sends to the client game and keeps what they leave
// behind for each local client. CG_ServerCommand switches on the command's first character, and
// the handlers read the tokens themselves, so the command must already be split into arguments.
// Some handlers change the state here or in the client game's records, some call another
// subsystem, and others just note an effect. Changed configstrings arrive by the same way and are
// read from the stored table, which must hold the new text first.
cg_servercmd_state_t cg_serverCmdState[CG_MAX_LOCAL_CLIENTS];

namespace {

// Text that is no number reads as 0, so a handler cannot tell it from a real 0.
int ArgInt(int n) { return atoi(Cmd_GetArg(n)); }
float ArgFloat(int n) { return static_cast<float>(atof(Cmd_GetArg(n))); }

// Fade times come in seconds; below 1 ms is none.
int FadeMs(int n) {
  // An argument of 0.5 gives 500, while 0.0004 and negative values give 0.
  const int ms = static_cast<int>(lroundf(ArgFloat(n) * 1000.0f));
  return ms < 1 ? 0 : ms;
}

bool IsOffhandWeapon(int weapon) {
  // The range is checked before the definition is fetched. Weapon 0 answers false, which is why
  // its caller tests for 0 separately.
  const weapon_def_t *def = weapon > 0 && weapon <= bg_numWeapons ? BG_GetWeaponDef(weapon) : nullptr;
  return def && def->offhandClass != 0;
}

void PrintMessage(int localClientNum, const char *messageName, int channel) {
  const char *localized = Loc_LocalizeMessage(Cmd_GetArg(1), messageName, 0);
  // A message without a translation is printed as an empty line instead of being dropped.
  if (!localized) localized = "";
  // The message buffer holds 255 characters: a longer translation is cut, never copied past it,
  // and only one that fits has its key bindings named.
  char text[CG_MESSAGE_MAX + 1];
  if (strlen(localized) <= CG_MESSAGE_MAX) CG_ExpandKeyBindingText(localized, text, sizeof(text), localClientNum);
  else I_strncpyz(text, localized, sizeof(text));
  // The text goes in as an argument and not as the format, so a percent sign in a message stays
  // plain text.
  Com_Printf(channel, "%s\n", text);
}

// Localizes, cuts to the buffer, strips the escape character and only then stores the text, so
// that the chat lines and the console show the same.
void PrintChat(int localClientNum, const char *messageName) {
  char text[CG_CHAT_TEXT_MAX + 1];
  const char *localized = Loc_LocalizeMessage(Cmd_GetArg(1), messageName, 0);
  I_strncpyz(text, localized ? localized : "", sizeof(text));
  CG_RemoveChatEscapeChar(text);
  CG_AddToChatLines(localClientNum, text);
  // The client channel reaches the console and every game message window that shows it.
  Com_Printf(CON_CHANNEL_CLIENT, "%s\n", text);
}

// Replaces the whole scoreboard. Arguments 1 to 4 are the count, the two team scores and the score
// limit; then come seven arguments for each row, so row 2 begins at argument 19.
void ParseScores(int localClientNum) {
  cg_servercmd_state_t &st = cg_serverCmdState[localClientNum];
  cgame_glob_t &cg = cgArray[localClientNum];
  int count = ArgInt(1);
  // Both ends are held because the count bounds the writes into the fixed array of rows.
  if (count > CG_MAX_SCORES) count = CG_MAX_SCORES;
  if (count < 0) count = 0;
  st.numScores = count;
  st.teamScores[0] = ArgInt(2);
  st.teamScores[1] = ArgInt(3);
  st.scoreLimit = ArgInt(4);
  // The rows are cleared first, so a row without a status icon does not keep the one of an earlier
  // scoreboard.
  memset(st.scores, 0, sizeof(st.scores));
  // Pings are the server's numbers: their sum may pass the int's end, their average never does.
  int64_t sums[4] = {};
  memset(st.teamPlayers, 0, sizeof(st.teamPlayers));
  for (int i = 0; i < count; ++i) {
    cg_score_t &s = st.scores[i];
    const int base = 5 + 7 * i;
    s.client = ArgInt(base);
    // A bad number becomes client 0 and the row is kept, since the number picks an entry of
    // clientInfo below.
    if (s.client < 0 || s.client >= MAX_CLIENTS) s.client = 0;
    s.score = ArgInt(base + 1);
    s.ping = ArgInt(base + 2);
    s.deaths = ArgInt(base + 3);
    const int icon = ArgInt(base + 4);
    s.kills = ArgInt(base + 5);
    s.assists = ArgInt(base + 6);
    // Icons count from 1, and 0 means none: icon 1 names the first configstring of the block. An
    // empty name falls back to the default material.
    if (icon >= 1 && icon <= MAX_STATUS_ICONS) {
      const char *name = CL_GetConfigString(CS_STATUS_ICONS + icon - 1);
      s.statusIcon = R_RegisterMaterialHandle(name[0] ? name : "$default");
    }
    const cg_client_info_t &ci = cg.animScriptData.clientInfo[s.client];
    // The team is not part of the command: it comes from what the client already knows of that
    // player, or is 0 while that is not valid.
    s.team = ci.infoValid ? ci.team : 0;
    s.rank = ci.rank;
    // The team picks an entry in the two sums, so a value outside 0 to 3 counts towards neither.
    if (s.team >= 0 && s.team < 4) {
      ++st.teamPlayers[s.team];
      sums[s.team] += s.ping;
    }
  }
  // Averages are cut to whole numbers: pings of 50 and 61 give 55. A team without players gets 0,
  // which also avoids dividing by zero.
  for (int t = 0; t < 4; ++t)
    st.teamPings[t] = st.teamPlayers[t] && sums[t] ? static_cast<int>(sums[t] / st.teamPlayers[t]) : 0;
}

// Whether entry a should stand above entry b.
bool Above(const cg_score_t &a, const cg_score_t &b) {
  // More points stand higher, and on equal points fewer deaths do. Rows equal in both are not
  // above each other, so they are never swapped back and forth.
  return a.score > b.score || (a.score == b.score && a.deaths < b.deaths);
}
// Rows of team 3 change places only among themselves, so a new score cannot carry a row of another
// team past them or one of them past another team.
bool MayPass(const cg_score_t &a, const cg_score_t &b) { return a.team == b.team || (a.team != 3 && b.team != 3); }

// Changes one player's score and moves the row to its new place. For a player who is not on the
// board, a whole new scoreboard is asked for instead.
void UpdateDMScore(int localClientNum) {
  cg_servercmd_state_t &st = cg_serverCmdState[localClientNum];
  const int client = ArgInt(1);
  const int score = ArgInt(2);
  int i = 0;
  while (i < st.numScores && st.scores[i].client != client) ++i;
  if (i < st.numScores) {
    st.scores[i].score = score;
    // The other rows are already in order, so moving this one up or down is enough. With 30, 20
    // and 10, a last row raised to 25 passes 20 and stops below 30.
    while (i > 0 && Above(st.scores[i], st.scores[i - 1]) && MayPass(st.scores[i], st.scores[i - 1])) {
      std::swap(st.scores[i], st.scores[i - 1]);
      --i;
    }
    while (i + 1 < st.numScores && Above(st.scores[i + 1], st.scores[i]) && MayPass(st.scores[i + 1], st.scores[i])) {
      std::swap(st.scores[i], st.scores[i + 1]);
      ++i;
    }
    return;
  }
  const int time = cgArray[localClientNum].time;
  // Before the first request the last time counts as 0, so that request has to wait until the
  // clock has passed CG_SCORE_REQUEST_DELAY.
  const int last = st.scoresRequested ? st.scoresRequestTime : 0;
  // The time follows the server's clock, which may jump across the int range.
  if (st.scoresRequested && int64_t{time} - last <= CG_SCORE_REQUEST_INTERVAL) return;
  if (time <= last + CG_SCORE_REQUEST_DELAY) return;
  // The time is stored with the request, so further unknown players within the interval do not
  // cause another one.
  CL_QueueReliableCommand("score");
  st.scoresRequestTime = time;
  st.scoresRequested = true;
}

// Prints the error and tells the server that its menu could not be opened. The text is used as a
// format, so it must hold exactly one place for an integer.
void BadScriptMenu(int index, const char *text) {
  Com_Printf(CON_CHANNEL_CLIENT, text, index);
  Cbuf_AddText(0, va("cmd mr %i bad\n", index));
}

void OpenScriptMenu(int localClientNum) {
  cgame_glob_t &cg = cgArray[localClientNum];
  const int index = ArgInt(1);
  // The range is checked before the index is added to the configstring base, where a bad one would
  // read some other string.
  if (index < 0 || index >= MAX_SCRIPT_MENUS) {
    BadScriptMenu(index, "Server tried to open a bad script menu index: %i\n");
    return;
  }
  const char *name = CL_GetConfigString(CS_SCRIPT_MENUS + index);
  if (!name[0]) {
    BadScriptMenu(index, "Server tried to open a non-loaded script menu index: %i\n");
    return;
  }
  // The second argument counts by being there at all: with one, whatever it says, the mouse flag
  // is 0, and without one it is 1.
  const int mouse = Cmd_GetArg(2)[0] ? 0 : 1;
  // A game mode opens a HUD menu (its capture progress) the same way: the menus have no menu of that
  // name, so it shows among the HUD menus until the script closes it.
  cg_servercmd_state_t &st = cg_serverCmdState[localClientNum];
  if (Menu_FindByName(CG_HudMenuContext(localClientNum), name)) {
    // One name is remembered, so a different menu shown before has to be hidden now, or nothing
    // here could close it later.
    if (st.scriptHudMenu[0] && I_stricmp(st.scriptHudMenu, name))
      Menu_HideByName(CG_HudMenuContext(localClientNum), st.scriptHudMenu);
    Menu_ShowByName(CG_HudMenuContext(localClientNum), name);
    I_strncpyz(st.scriptHudMenu, name, sizeof(st.scriptHudMenu));
    return;
  }
  if (CL_AnyLocalClientActive()) {
    CG_NoteServerCmdEffect("menu open %s mouse %i", name, mouse);
    return;
  }
  // One request can wait. A different menu takes its place and the server is answered for the one
  // given up; the same menu asked for again leaves the waiting request as it is.
  if (cg.pendingMenu.name[0] && I_stricmp(cg.pendingMenu.name, name))
    Cbuf_AddText(0, va("cmd mr %i noop\n", cg.pendingMenu.index));
  else if (cg.pendingMenu.name[0])
    return;
  I_strncpyz(cg.pendingMenu.name, name, sizeof(cg.pendingMenu.name));
  cg.pendingMenu.index = index;
  cg.pendingMenu.mouseFlag = mouse;
}

void HideScriptHudMenu(int localClientNum) {
  cg_servercmd_state_t &st = cg_serverCmdState[localClientNum];
  if (st.scriptHudMenu[0]) Menu_HideByName(CG_HudMenuContext(localClientNum), st.scriptHudMenu);
  // The name is cleared, so a second call hides nothing.
  st.scriptHudMenu[0] = 0;
}

void CloseScriptMenu(int localClientNum) {
  if (UI_GetActiveScreen() == 9) CG_NoteServerCmdEffect("menu dismiss");
  // A menu that is still waiting is dropped as well, or it could open after the server has closed
  // it.
  cgArray[localClientNum].pendingMenu = cg_menu_request_t{};
  HideScriptHudMenu(localClientNum);
}

// Client settings from the server: a few the client game keeps itself, any other through the
// rule every server-set dvar follows.
void SetClientDvarsFromServer(int localClientNum) {
  cgame_glob_t &cg = cgArray[localClientNum];
  // Whether cheats are on is read from the server's system info, not from a local setting, and is
  // passed on to the rule for server-set dvars.
  const bool cheats = atoi(Info_ValueForKey(CL_GetConfigString(CS_SYSTEMINFO), "sv_cheats")) != 0;
  // The arguments are pairs of name and value from the first one on. A command with 4 names has 9
  // tokens, the command letter included.
  for (int n = 1; n < Cmd_Argc(); n += 2) {
    char name[150];
    I_strncpyz(name, Cmd_GetArg(n), sizeof(name));
    const char *value = Cmd_GetArg(n + 1);
    // The names kept here are compared first, so they change the client's own fields and do not
    // reach the dvar rule.
    if (!I_stricmp(name, "cg_objectiveText")) I_strncpyz(cg.objectiveText, value, sizeof(cg.objectiveText));
    else if (!I_stricmp(name, "hud_drawHud")) cg.hudVisible = atoi(value);
    else if (!I_stricmp(name, "g_scriptMainMenu"))
      I_strncpyz(cg_serverCmdState[localClientNum].scriptMainMenu, value, sizeof(cg_serverCmdState[0].scriptMainMenu));
    else if (name[0] && CL_ServerMaySetDvar(name, cheats))
      Dvar_SetFromStringByName(name, value);
  }
}

// Sound indices name the sound configstrings 1..255; 256 would be the first effect name.
bool LocalSoundIndex(const char *what, int *index) {
  *index = ArgInt(1);
  if (*index >= 1 && *index < MAX_SOUND_ALIASES) return true;
  // The message names the calling command and the valid range. The index is already written by
  // then, so the caller has to act on the answer.
  Com_PrintError(CON_CHANNEL_SOUND, "ERROR: %s called with index %i (should be in range[1,%i])\n", what, *index,
                 MAX_SOUND_ALIASES - 1);
  return false;
}

// False means a malformed command, and the caller then dumps the recent server commands. A valid
// index with an empty alias is still a success: it plays nothing.
bool LocalSoundCmd(int localClientNum) {
  // The count includes the command letter, so 2 means one index.
  if (Cmd_Argc() != 2) {
    Com_PrintError(CON_CHANNEL_SOUND, "ERROR: LocalSound() called with %i args (should be 2)\n", Cmd_Argc());
    return false;
  }
  int index;
  if (!LocalSoundIndex("LocalSound()", &index)) return false;
  const char *alias = CL_GetConfigString(CS_SOUND_ALIASES + index);
  CG_NoteServerCmdEffect("localsound play %s", alias);
  if (alias[0]) SND_PlayLocalSoundAliasByName(alias, localClientNum, 0);
  return true;
}

void LocalSoundStopCmd() {
  if (Cmd_Argc() != 2) {
    Com_PrintError(CON_CHANNEL_SOUND, "ERROR: LocalSoundStop(), should be called with 2 arguments.\n");
    return;
  }
  int index;
  if (!LocalSoundIndex("LocalSoundStop()", &index)) return;
  CG_NoteServerCmdEffect("localsound stop %s", CL_GetConfigString(CS_SOUND_ALIASES + index));
}

// The wanted number includes the command letter, as Cmd_Argc counts it too. A command with a wrong
// count is reported and ignored.
bool ArgCount(int want, int channel, const char *name) {
  if (Cmd_Argc() == want) return true;
  Com_PrintError(channel, "ERROR: %s called with %i args (should be %i)\n", name, Cmd_Argc(), want);
  return false;
}

void ShowHudMenu(int localClientNum) {
  cgame_glob_t &cg = cgArray[localClientNum];
  // The show times' order: "Health", "weaponinfo", "stance", "Compass", "offhandinfo", "sprintMeter".
  struct row_t {
    int element;
    int slot;
    const char *menu;
  };
  // Each row is an element number from the server, its place among the show times and its menu. A
  // place of -1 has no time to keep. The two rows without a menu share the code for weapon and
  // offhand information below, so their place is not read.
  static const row_t rows[] = {{0, 0, "Health"}, {3, 3, "Compass"}, {4, 2, "stance"}, {6, -1, "objectiveinfo"},
                               {7, 5, "sprintMeter"}, {1, 1, nullptr}, {5, 1, nullptr}};
  const int element = ArgInt(1);
  for (const row_t &r : rows) {
    if (r.element != element) continue;
    if (r.menu) {
      if (r.slot >= 0) {
        // A repeat at the same client time is dropped, so several requests within one frame show
        // the menu once.
        if (cg.hudShowTimes[r.slot] >= cg.time) return;
        cg.hudShowTimes[r.slot] = cg.time;
      }
      CG_NoteServerCmdEffect("hud show %s", r.menu);
      return;
    }
    // The weapon and the offhand information have times of their own, so one may still be shown
    // when the other already was.
    if (cg.hudShowTimes[1] < cg.time) {
      cg.hudShowTimes[1] = cg.time;
      CG_NoteServerCmdEffect("hud show weaponinfo");
      CG_NoteServerCmdEffect("hud show weaponinfo_lowdef");
    }
    if (cg.hudShowTimes[4] < cg.time) {
      cg.hudShowTimes[4] = cg.time;
      CG_NoteServerCmdEffect("hud flag offhandinfo 4");
    }
    return;
  }
}

// Serves the timed effects that differ only in their record, their name and their start function.
// A duration of 0 clears the record, and nothing else is called to stop the effect.
void TimedEffect(int localClientNum, cg_timed_record_t &record, const char *what, void (*start)(int, int)) {
  const int duration = ArgInt(1);
  const int time = cgArray[localClientNum].time;
  if (duration == 0) {
    record = cg_timed_record_t{};
    Com_Printf(CON_CHANNEL_FX, "Player %d no longer %s at time: %d\n", localClientNum, what, time);
    return;
  }
  // Both the time and the duration are the server's: the end is held at the int's ends.
  record = cg_timed_record_t{time, HeldInt(int64_t{time} + duration), localClientNum};
  start(localClientNum, 1);
  Com_Printf(CON_CHANNEL_FX, "Player %d %s for %d (ms) at time: %d\n", localClientNum, what, duration, time);
}

// A positive value starts a timer of that length, and any other value stops it at the current
// time. The largest int as the end marks a running timer, and CG_MapRestart looks for the same
// mark.
void SetTimer(int localClientNum) {
  cg_servercmd_state_t &st = cg_serverCmdState[localClientNum];
  const int value = ArgInt(1);
  const int time = cgArray[localClientNum].time;
  if (value > 0) {
    st.timerDuration = value;
    st.timerStart = time;
    st.timerEnd = 0x7fffffff;
  } else {
    st.timerEnd = time;
  }
}

void ClientSysStateChanged() {
  const int index = ArgInt(1);
  // The index picks a configstring: only the client systems' own.
  if (index < 0 || index >= CG_CLIENT_SYSTEMS) return;
  char state[1024];
  // The state is copied into its own buffer before Info_ValueForKey is called again for the
  // system's name, so the second call cannot disturb it.
  I_strncpyz(state, Info_ValueForKey(Cmd_GetArg(2), "s"), sizeof(state));
  // An exclamation mark in the sent text stands for a space, and the scripts receive it with the
  // spaces put back.
  for (char *c = state; *c; ++c)
    if (*c == '!') *c = ' ';
  const std::string system = Info_ValueForKey(CL_GetConfigString(CS_CLIENT_SYSTEMS + index), "n");
  CG_NoteServerCmdEffect("clientsys %s %s", system.c_str(), state);
  // The change goes to the scripts as a pair of names: the system's, taken from its configstring,
  // and its new state.
  CG_ScriptStateChange(0, system.c_str(), state);
}

void UnknownCommand() {
  Com_Printf(CON_CHANNEL_CLIENT, "Unknown client game command: %s\n", Cmd_GetArg(0));
  if (Cmd_Argc() <= 1) return;
  Com_Printf(CON_CHANNEL_CLIENT, "Arguments(%i):", Cmd_Argc() - 1);
  for (int i = 1; i < Cmd_Argc(); ++i) Com_Printf(CON_CHANNEL_CLIENT, " %s", Cmd_GetArg(i));
  Com_Printf(CON_CHANNEL_CLIENT, "\n");
}

// Reads the fog from its configstring. One number turns the fog off over that time, and eight set
// it: four parameters, three colour parts and the time. Any other count changes nothing.
void ParseFog(int localClientNum) {
  float v[9] = {};
  // The number of values read picks the case below. An empty string gives a negative count, which
  // skips the loop and both cases.
  const int n = sscanf(CL_GetConfigString(CS_FOGVARS), "%f %f %f %f %f %f %f %f", &v[0], &v[1], &v[2], &v[3], &v[4],
                       &v[5], &v[6], &v[7]);
  const int time = cgArray[localClientNum].time;
  // Values that are no numbers leave the fog as it is.
  for (int i = 0; i < n && i < 8; ++i)
    if (!std::isfinite(v[i]) || std::fabs(v[i]) > 1e9f) return;
  if (n == 1) {
    CG_NoteServerCmdEffect("fog off %i at %i", static_cast<int>(v[0]), time);
    R_SetFogFromServer(0, static_cast<int>(v[0]), time);
    return;
  }
  if (n < 8) return;
  // Colour parts are held to 0..1 and rounded: 0.5 gives 127.5 and so 128, while 1.7 gives 255.
  // These bytes serve the note alone; the renderer gets the raw values.
  const auto byte = [](float c) { return static_cast<int>(lroundf((c < 0 ? 0 : c > 1 ? 1 : c) * 255.0f)); };
  CG_NoteServerCmdEffect("fog %g %g %g %g rgba %i %i %i 255 over %i at %i", v[0], v[1], v[2], v[3], byte(v[4]),
                         byte(v[5]), byte(v[6]), static_cast<int>(v[7]), time);
  R_SetServerFogPreset(v, v + 4);
  R_SetFogFromServer(1, static_cast<int>(v[7]), time);
}

void ParseFxCamera(int localClientNum) {
  float value = static_cast<float>(atof(CL_GetConfigString(6)));
  // Written as a negated comparison so that a value that is no number also becomes 0, together
  // with the negative ones.
  if (!(value > 0.0f)) value = 0.0f;
  cg_serverCmdState[localClientNum].fxCameraValue = value;
}

void ParseDemoVector(int localClientNum) {
  float *v = cg_serverCmdState[localClientNum].demoVector;
  // Cleared first, since a string with fewer than three numbers leaves the remaining parts
  // unwritten.
  v[0] = v[1] = v[2] = 0;
  sscanf(CL_GetConfigString(12), "%f %f %f", &v[0], &v[1], &v[2]);
}

void RegisterMaterialString(int index) {
  const char *name = CL_GetConfigString(index);
  if (name[0]) R_RegisterMaterialHandle(name);
}

}  // namespace

// Works in place: the write position never passes the read position, so the text can only become
// shorter.
void CG_RemoveChatEscapeChar(char *text) {
  char *out = text;
  for (const char *in = text; *in; ++in)
    if (*in != '\x19') *out++ = *in;
  *out = 0;
}

// Wraps a message over as many chat lines as it needs and stamps each with the current time. The
// lines form a ring: chatWrite keeps counting up, and its remainder by the height picks the slot.
// Even an empty message uses up one line.
void CG_AddToChatLines(int localClientNum, const char *text) {
  cg_servercmd_state_t &st = cg_serverCmdState[localClientNum];
  int height = CG_DvarInt("cg_chatHeight", 0);
  if (height > CG_CHAT_LINES) height = CG_CHAT_LINES;
  // With no height or no display time the chat is off: the stored lines are wiped, so old ones do
  // not return when it is switched on again. It also keeps the remainder below from dividing by 0.
  if (height <= 0 || CG_DvarInt("cg_chatTime", 0) <= 0) {
    memset(st.chatLines, 0, sizeof(st.chatLines));
    st.chatWrite = st.chatDisplayStart = 0;
    return;
  }
  const int time = cgArray[localClientNum].time;
  char *line = st.chatLines[st.chatWrite % height].text;
  // Here length counts bytes and visible counts characters that are shown. They differ because a
  // colour code takes two bytes and no width.
  int length = 0, visible = 0, lastSpace = -1;
  char colour = 0;
  const auto endLine = [&] {
    line[length] = 0;
    st.chatLines[st.chatWrite % height].time = time;
    ++st.chatWrite;
  };
  for (const char *c = text; *c;) {
    if (visible >= CG_CHAT_VISIBLE_CHARS) {
      // Break after the last space copied on the line, or right here without one.
      const char *rest = c;
      // The letters of the unfinished word are given back to the next line. With a limit of 8,
      // "hello world" has its space at 5 and stops at 8, so reading returns by 2 to the w and
      // "hello " stays on the line.
      if (lastSpace >= 0) {
        rest = c - (length - lastSpace - 1);
        length = lastSpace + 1;
      }
      endLine();
      line = st.chatLines[st.chatWrite % height].text;
      length = visible = 0;
      lastSpace = -1;
      // Each wrapped line is drawn from its own text, so it has to begin with the colour that was
      // in force, or the rest of the message would lose it.
      if (colour) {
        line[length++] = '^';
        line[length++] = colour;
      }
      c = rest;
      continue;
    }
    if (c[0] == '^' && c[1] >= '0' && c[1] <= '9') {
      colour = c[1];
      // Room is kept for the terminator: after both bytes the length is still below
      // CG_CHAT_LINE_BYTES. A code that does not fit is left out, but the colour is remembered.
      if (length + 2 < CG_CHAT_LINE_BYTES) {
        line[length++] = c[0];
        line[length++] = c[1];
      }
      c += 2;
      continue;
    }
    // The index is noted before the space is stored, so it is the space's own place on the line
    // and the wrap can keep everything up to it.
    if (*c == ' ') lastSpace = length;
    if (length + 1 < CG_CHAT_LINE_BYTES) line[length++] = *c;
    ++visible;
    ++c;
  }
  endLine();
  // At most height lines stay on display. With a height of 5, a write count of 12 and a start of
  // 3, the start moves to 7, whose slot is the oldest not overwritten.
  if (st.chatWrite - st.chatDisplayStart > height) st.chatDisplayStart = st.chatWrite - height;
}

const char *CG_ChatLine(int localClientNum, int n) {
  const cg_servercmd_state_t &st = cg_serverCmdState[localClientNum];
  int height = CG_DvarInt("cg_chatHeight", 0);
  if (height > CG_CHAT_LINES) height = CG_CHAT_LINES;
  if (height <= 0 || n < 0 || st.chatDisplayStart + n >= st.chatWrite) return "";
  return st.chatLines[(st.chatDisplayStart + n) % height].text;
}

void CG_ServerCommand(int localClientNum) {
  const char *command = Cmd_GetArg(0);
  if (!command[0]) return;
  cg_servercmd_state_t &st = cg_serverCmdState[localClientNum];
  // Only the first character decides, and upper and lower case are different commands: the small n
  // restarts the map and keeps the menus, the capital B restarts it and clears them.
  switch (command[0]) {
    case 'a': {
      // The weapon index reaches the weapon tables: only a weapon that exists.
      const int weapon = ArgInt(1);
      if (weapon > 0 && weapon <= bg_numWeapons) {
        CG_NoteServerCmdEffect("select weapon %i", weapon);
        CG_SelectWeapon(weapon, localClientNum);
      }
      return;
    }
    case 'b':
      ParseScores(localClientNum);
      return;
    case 'c':
      PrintMessage(localClientNum, "announcement message", CON_CHANNEL_BOLDGAME);
      return;
    case 'd':
      CG_ConfigStringModified(localClientNum);
      return;
    case 'e':
    case 'f':
      PrintMessage(localClientNum, "game message", CON_CHANNEL_GAMENOTIFY);
      return;
    case 'g':
      PrintMessage(localClientNum, "bold game message", CON_CHANNEL_BOLDGAME);
      return;
    case 'h':
      // The setting silences general chat alone; team chat, the next case, is shown regardless.
      if (!Dvar_GetBoolByName("cg_teamChatsOnly")) PrintChat(localClientNum, "chat message");
      return;
    case 'i':
      PrintChat(localClientNum, "team chat message");
      return;
    case 'j':
      CG_NoteServerCmdEffect("dynent %i %i %g %g %g %g %g %g", ArgInt(1) & 0xffff, ArgInt(2), ArgFloat(3), ArgFloat(4),
                             ArgFloat(5), ArgFloat(6), ArgFloat(7), ArgFloat(8));
      {
        // The entity number is cut to 16 bits. Arguments 3 to 5 are the place of the hit and 6 to
        // 8 its direction.
        const float hit[3] = {ArgFloat(3), ArgFloat(4), ArgFloat(5)}, dir[3] = {ArgFloat(6), ArgFloat(7), ArgFloat(8)};
        DynEntCl_HandleServerCommand(localClientNum, ArgInt(1) & 0xffff, ArgInt(2), hit, dir);
      }
      return;
    case 'k':
      LocalSoundStopCmd();
      return;
    case 'n':
      CG_MapRestart(localClientNum, true);
      return;
    case 'r':
      if (ArgCount(6, CON_CHANNEL_CLIENT, "CG_ReverbCmd"))
        CG_NoteServerCmdEffect("reverb %i %s %g %g %i", ArgInt(1), Cmd_GetArg(2), ArgFloat(3), ArgFloat(4), FadeMs(5));
      return;
    case 's':
      // A malformed sound command has the recent server commands printed; the stop command above
      // does not do this.
      if (!LocalSoundCmd(localClientNum)) CL_DumpServerCommands();
      return;
    case 't':
      OpenScriptMenu(localClientNum);
      return;
    case 'u':
      CloseScriptMenu(localClientNum);
      return;
    case 'v':
      SetClientDvarsFromServer(localClientNum);
      return;
    case 'B':
      CG_MapRestart(localClientNum, false);
      return;
    case 'C': {
      const int weapon = ArgInt(1);
      // Weapon 0 is let through besides the offhand weapons, and any other number leaves the
      // selection unchanged.
      if (weapon == 0 || IsOffhandWeapon(weapon)) {
        CG_NoteServerCmdEffect("offhand weapon %i", weapon);
        CG_SetOffhandWeapon(weapon, localClientNum);
      }
      return;
    }
    case 'D':
      if (ArgCount(3, CON_CHANNEL_CLIENT, "CG_DeactivateReverbCmd"))
        CG_NoteServerCmdEffect("reverb off %i %i", ArgInt(1), FadeMs(2));
      return;
    case 'E': {
      if (!ArgCount(4, CON_CHANNEL_SOUND, "CG_SetBusVolCmd")) return;
      // The slot picks a shellshock's bus volumes: only one of the sixteen.
      const int slot = ArgInt(2);
      if (slot < 0 || slot >= CG_MAX_SHELLSHOCKS) return;
      CG_NoteServerCmdEffect("busvolumes %i shock %i %i", ArgInt(1), slot, FadeMs(3));
      return;
    }
    case 'F':
      if (ArgCount(3, CON_CHANNEL_SOUND, "CG_DeactivateBusVolCmd"))
        CG_NoteServerCmdEffect("busvolumes off %i %i", ArgInt(1), FadeMs(2));
      return;
    case 'G':
      // A single team score, written to the same field that the scoreboard and configstring 4
      // write, so the latest of the three stands.
      st.teamScores[0] = ArgInt(1);
      return;
    case 'H':
      st.teamScores[1] = ArgInt(1);
      return;
    case 'I':
      UpdateDMScore(localClientNum);
      return;
    case 'J':
      ShowHudMenu(localClientNum);
      return;
    case 'K': {
      const int client = ArgInt(1);
      // The client number is held to the valid range before it is used, and a bad one is ignored
      // without a message.
      if (client >= 0 && client < MAX_CLIENTS) CG_NoteServerCmdEffect("unmute %i", client);
      return;
    }
    case 'L':
      // The menus are dismissed only when screen 2 is the active one and no menu covers the full
      // screen.
      if (!Menu_AnyFullScreenOpen() && UI_GetActiveScreen() == 2) UI_DismissMenusOnMapRestart(localClientNum);
      return;
    case 'N':
      CL_SetPlayerStat(ArgInt(1), ArgInt(2));
      CG_NoteServerCmdEffect("stat %i %i", ArgInt(1), ArgInt(2));
      return;
    case 'W':
      TimedEffect(localClientNum, st.burning, "burning", CG_StartFlameFX);
      return;
    case '(':
      TimedEffect(localClientNum, st.electrified, "electrified", CG_StartElectrifiedFX);
      return;
    case ')':
      TimedEffect(localClientNum, st.transported, "transporter sick", CG_StartTransporterFX);
      return;
    case '0':
      SetTimer(localClientNum);
      return;
    case '6': {
      // The arguments are joined into one line for the note; CL_SquadCommand is handed nothing.
      std::string line = "squad";
      for (int i = 1; i < Cmd_Argc(); ++i) line += std::string(" ") + Cmd_GetArg(i);
      CG_NoteServerCmdEffect("%s", line.c_str());
      CL_SquadCommand();
      return;
    }
    case '9':
      ClientSysStateChanged();
      return;
    default:
      UnknownCommand();
      return;
  }
}

void CG_SetServerDvars(int localClientNum) {
  (void)localClientNum;
  // With a server running in this process nothing is taken over from the configstrings.
  if (com_sv_running && com_sv_running->current.enabled) return;
  const bool cheats = atoi(Info_ValueForKey(CL_GetConfigString(CS_SYSTEMINFO), "sv_cheats")) != 0;
  // Names and values lie in two parallel blocks of configstrings: the value for name n is at the
  // same offset in the second block. Empty names are unused places.
  for (int n = 0; n < MAX_TRHINFO; ++n) {
    const char *name = CL_GetConfigString(CS_TRHINFO + n);
    if (name[0] && CL_ServerMaySetDvar(name, cheats)) Dvar_SetFromStringByName(name, CL_GetConfigString(CS_TRHINFO_VALUES + n));
  }
}

// Reacts to one changed configstring by its index. The first matching branch alone is taken, and
// an index that none of them knows changes nothing.
void CG_ConfigStringModified(int localClientNum) {
  const int index = ArgInt(1);
  cgs_t &cgs = cgsArray[localClientNum];
  cg_servercmd_state_t &st = cg_serverCmdState[localClientNum];
  const char *text = CL_GetConfigString(index);
  if (index == CS_SERVERINFO) {
    CG_ParseServerInfo(localClientNum);
    // A game type from a remote server is copied to the local dvar; with the server in this
    // process the dvar is left alone.
    if (!(com_sv_running && com_sv_running->current.enabled)) Dvar_SetFromStringByName("g_gametype", cgs.gametype);
  } else if (index == 4) {
    st.teamScores[0] = atoi(text);
  } else if (index == 5) {
    st.teamScores[1] = atoi(text);
  } else if (index == 6) {
    ParseFxCamera(localClientNum);
  } else if (index == CS_FOGVARS) {
    ParseFog(localClientNum);
  } else if (index == CS_GAME_ENDTIME) {
    st.gameEndTime = atoi(text);
  } else if (index == 12) {
    ParseDemoVector(localClientNum);
  } else if (index == CS_VOTE_TIME) {
    cgs.voteTime = atoi(text);
  } else if (index == CS_VOTE_STRING) {
    char expanded[CG_MESSAGE_MAX + 1];
    // Key bindings are put in before the translation here, while printed messages are translated
    // first.
    CG_ExpandKeyBindingText(text, expanded, sizeof(expanded), localClientNum);
    I_strncpyz(cgs.voteString, Loc_LocalizeMessage(expanded, "vote string", 0), sizeof(cgs.voteString));
  } else if (index == CS_VOTE_YES) {
    cgs.voteYes = atoi(text);
  } else if (index == CS_VOTE_NO) {
    cgs.voteNo = atoi(text);
  } else if (index >= CS_TRHINFO && index < CS_TRHINFO + 2 * MAX_TRHINFO) {
    // A change to either block applies all the pairs again, so it does not matter whether a name
    // or its value arrives first.
    CG_SetServerDvars(localClientNum);
  } else if (index == CS_NORTHYAW || index == CS_NORTHYAW + 1) {
    // The north direction and the compass map belong to the HUD.
    CG_HudConfigStringModified(localClientNum, index);
  } else if (index == CS_VISION_NAKED) {
    CG_SetNakedVisionFromConfigstring(localClientNum);
  } else if (index == CS_VISION_NIGHT) {
    CG_SetNightVisionFromConfigstring(localClientNum);
  } else if (index >= CS_MODELS && index < CS_MODELS + MAX_MODELS) {
    if (text[0]) CG_NoteServerCmdEffect("model %i %s", index - CS_MODELS, text);
  } else if (index >= CS_EFFECT_NAMES && index < CS_EFFECT_NAMES + MAX_EFFECT_NAMES) {
    // An empty name leaves the effect registered earlier in its place.
    if (text[0]) cgs.fxs[index - CS_EFFECT_NAMES] = FX_RegisterEffect(text);
  } else if (index > CS_SHELLSHOCKS && index < CS_SHELLSHOCKS + MAX_SHELLSHOCKS) {
    // The range begins one past the base, so entry 0 of the block is not registered.
    CG_RegisterShellShock(localClientNum, index - CS_SHELLSHOCKS, text);
  } else if (index >= CS_SERVER_MATERIALS && index < CS_SERVER_MATERIALS + MAX_SERVER_MATERIALS) {
    RegisterMaterialString(index);
  } else if (index == CS_WEAPONFILES) {
    CG_NoteServerCmdEffect("weapon list %s", text);
    CG_ParseWeaponList(localClientNum);
  } else if (index >= CS_STATUS_ICONS && index < CS_CLIENT_NAMES) {
    // The status icons' block ends where the client names begin, the same bound as in
    // CG_ParseConfigStrings.
    RegisterMaterialString(index);
  } else if (index == CS_ITEMS) {
    CG_RegisterWeapons(localClientNum);
  } else if (index >= CS_VEHICLES && index < CS_VEHICLES + MAX_VEHICLE_CONFIGSTRINGS) {
    if (text[0]) CG_RegisterVehicleDef(localClientNum, text, index - CS_VEHICLES);
  }
}

// Sets the starting state from the configstrings already received. Only part of them is read here:
// the vote fields and the effect names, for example, are left to the handling of changes.
void CG_ParseConfigStrings(int localClientNum) {
  cg_servercmd_state_t &st = cg_serverCmdState[localClientNum];
  ParseDemoVector(localClientNum);
  ParseFxCamera(localClientNum);
  st.teamScores[0] = atoi(CL_GetConfigString(4));
  st.teamScores[1] = atoi(CL_GetConfigString(5));
  CG_NoteServerCmdEffect("fog off 0 at %i", cgArray[localClientNum].time);
  // The fog starts switched off, without a fade. The fog configstring itself is not read here.
  R_SetFogFromServer(0, 0, cgArray[localClientNum].time);
  for (int i = 0; i < MAX_SCRIPT_MENUS; ++i) {
    const char *name = CL_GetConfigString(CS_SCRIPT_MENUS + i);
    if (name[0]) CG_NoteServerCmdEffect("script menu load %s", name);
  }
  for (int i = CS_STATUS_ICONS; i < CS_CLIENT_NAMES; ++i) RegisterMaterialString(i);
  for (int i = CS_SERVER_MATERIALS + 1; i < CS_SERVER_MATERIALS + MAX_SERVER_MATERIALS; ++i) RegisterMaterialString(i);
  st.gameEndTime = atoi(CL_GetConfigString(CS_GAME_ENDTIME));
  CG_SetNakedVisionFromConfigstring(localClientNum);
  CG_SetNightVisionFromConfigstring(localClientNum);
}

// Puts the client back to the start of the map without loading it again. The order matters:
// dynamic entities go before the physics is set up anew and are made after it, and the scripts
// restart once the client-side entities exist again.
void CG_MapRestart(int localClientNum, bool keepMenus) {
  cgame_glob_t &cg = cgArray[localClientNum];
  cg_servercmd_state_t &st = cg_serverCmdState[localClientNum];
  cgs_t &cgs = cgsArray[localClientNum];
  if (CG_DvarInt("cg_showmiss", 0)) Com_Printf(CON_CHANNEL_CLIENT, "CG_MapRestart\n");
  st.burning = cg_timed_record_t{};
  st.intermission = 0;
  st.mapRestarted = 1;
  CG_NoteServerCmdEffect("restart effects");
  DynEntCl_Shutdown(localClientNum);
  Phys_Init();
  // The dynamic entities are set up for local client 0 alone, so a restart of another client does
  // not make them a second time.
  if (localClientNum == 0) DynEntCl_InitEntities();
  // Entities of the current snapshot that play effects start them again.
  if (cg.snap)
    for (int i = 0; i < cg.snap->numEntities && i < CG_MAX_SNAPSHOT_ENTITIES; ++i) {
      const entity_state_t &es = cg.snap->entities[i];
      if (es.eType != ET_FX && es.eType != ET_LOOP_FX) continue;
      // Clearing the effect state makes the entity look as if its effect had never been started.
      if (centity_t *cent = CG_GetClientEntity(localClientNum, es.number)) cent->pose.fx = {};
    }
  CG_ReapplyVisionSets(localClientNum);
  cgs.voteTime = 0;
  CG_NoteServerCmdEffect("restart sound");
  // Without keepMenus the waiting menu, the script's HUD menu and the scoreboard are all dropped;
  // with it they survive the restart.
  if (!keepMenus) {
    if (UI_GetActiveScreen() == 9) CG_NoteServerCmdEffect("menu dismiss");
    cg.pendingMenu = cg_menu_request_t{};
    HideScriptHudMenu(localClientNum);
    CG_NoteServerCmdEffect("menu close all");
    memset(st.scores, 0, sizeof(st.scores));
    st.numScores = 0;
    st.teamScores[0] = st.teamScores[1] = 0;
  }
  // A timer that is still running is stopped at the current time, while one stopped earlier keeps
  // its end.
  if (st.timerEnd == 0x7fffffff) st.timerEnd = cg.time;
  if (CL_AnyLocalClientActive()) CL_FirstSnapshot(localClientNum);
  // The old client-side entities are freed before new ones are spawned, so that the restart does
  // not leave two sets.
  CG_FreeClientSideEntities(localClientNum);
  CG_SpawnClientSideEntities(localClientNum);
  CG_ScriptMapRestart(localClientNum);
  if (localClientNum == 0) DynEntCl_CreateRopes();
}

// Hands out the live rows and not a copy: a change through the pointer changes the scoreboard, and
// the next scoreboard command overwrites it.
cg_score_t *CG_GetScoreRows(int localClientNum) { return cg_serverCmdState[localClientNum].scores; }
int CG_GetScoreCount(int localClientNum) { return cg_serverCmdState[localClientNum].numScores; }
void CG_SetScoreCount(int localClientNum, int count) {
  // Held to the array's size, because other code uses the count as the bound when it goes through
  // the rows. Raising it does not fill the added rows.
  cg_serverCmdState[localClientNum].numScores = count < 0 ? 0 : count > CG_MAX_SCORES ? CG_MAX_SCORES : count;
}
