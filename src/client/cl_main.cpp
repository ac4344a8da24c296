// The client's start-up and shutdown: the one-time dvar and command tables, the start and shutdown
// of a local client, the renderer hand-off, the logo screen and the small menu-glue commands.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "client/client.h"
#include "database/database_public.h"
#include "gfx/gfx_public.h"
#include "sound/sound_public.h"
#include "sys/sys_public.h"
#include "ui/ui_public.h"
#include "universal/universal_public.h"

// One local client exists, so these arrays hold one element. CL_State and CL_SetState index
// clientUIActives with the number they are given and check no range, so callers must pass 0.
client_active_t clients[1];
client_connection_t clientConnections[1];
// Client-wide state that outlives a single connection. CL_Shutdown clears it whole, apart from
// rendererStarted, when the menus are in control.
client_static_t cls;
voice_queue_t clVoice;

// These handles stay null until CL_InitOnce walks kDvars and stores each registered dvar through
// its row's handle field. cl_paused is the exception: it has no row and is found or registered by
// hand before the walk, and code that may run earlier tests it for null.
const dvar_t *cl_timeout;
const dvar_t *cl_connectTimeout;
const dvar_t *cl_connectionAttempts;
const dvar_t *cl_avidemo;
const dvar_t *cl_forceavidemo;
const dvar_t *cl_ingame;
const dvar_t *cl_voice;
const dvar_t *cl_talking;
const dvar_t *cl_showSend;
const dvar_t *cl_shownet;
const dvar_t *cl_maxpackets;
const dvar_t *cl_packetdup;
const dvar_t *cl_paused;

namespace {

// A double holds this number exactly, so the cast back to int in RegisterRow loses nothing and
// stays in range.
constexpr double kIntMax = 2147483647.0;
// The largest finite float written as a double. Cast to float it is still finite, so a row that
// uses it has in effect no limit on that side.
constexpr double kFloatMax = 3.4028234663852886e38;
// The DVAR_USERINFO part is what PrintUserInfoPair tests, so dvars with these flags appear in the
// clientinfo listing.
constexpr uint16_t ARCHIVE_USERINFO = DVAR_ARCHIVE | DVAR_USERINFO;

// One registration: the default as text, the domain for numbers, and where the handle goes.
struct dvar_row_t {
  const char *name;
  dvar_type_t type;
  // Read according to type in RegisterRow: the first character for a bool, atoi for an int, atof
  // for a float, and the text itself for a string.
  const char *value;
  // The bounds are passed on for int and float rows alone. Bool and string rows fill both with 0,
  // which says nothing about their values.
  double min;
  double max;
  uint16_t flags;
  const char *description;
  // Null when no global keeps the dvar; such a dvar is reached by its name instead.
  const dvar_t **handle;
};

// Mature content is always allowed in this program.
constexpr bool kMatureAllowed = true;

// The rows are registered from top to bottom, and one pair depends on it: onlinegame must stand
// before g_connectpaths, because CL_InitOnce may switch onlinegame off as soon as it has
// registered g_connectpaths.
const dvar_row_t kDvars[] = {
    {"cl_noprint", DVAR_TYPE_BOOL, "0", 0, 0, 0, "Print nothing to the console", nullptr},
    {"customclass1", DVAR_TYPE_STRING, "", 0, 0, DVAR_ARCHIVE, "Custom class name", nullptr},
    {"customclass2", DVAR_TYPE_STRING, "", 0, 0, DVAR_ARCHIVE, "Custom class name", nullptr},
    {"customclass3", DVAR_TYPE_STRING, "", 0, 0, DVAR_ARCHIVE, "Custom class name", nullptr},
    {"customclass4", DVAR_TYPE_STRING, "", 0, 0, DVAR_ARCHIVE, "Custom class name", nullptr},
    {"customclass5", DVAR_TYPE_STRING, "", 0, 0, DVAR_ARCHIVE, "Custom class name", nullptr},
    {"prestigeclass1", DVAR_TYPE_STRING, "", 0, 0, DVAR_ARCHIVE, "Custom class name", nullptr},
    {"prestigeclass2", DVAR_TYPE_STRING, "", 0, 0, DVAR_ARCHIVE, "Custom class name", nullptr},
    {"prestigeclass3", DVAR_TYPE_STRING, "", 0, 0, DVAR_ARCHIVE, "Custom class name", nullptr},
    {"prestigeclass4", DVAR_TYPE_STRING, "", 0, 0, DVAR_ARCHIVE, "Custom class name", nullptr},
    {"prestigeclass5", DVAR_TYPE_STRING, "", 0, 0, DVAR_ARCHIVE, "Custom class name", nullptr},
    {"onlinegame", DVAR_TYPE_BOOL, "1", 0, 0, DVAR_CHEAT,
     "Current game is an online game with stats, custom classes, unlocks", nullptr},
    {"g_connectpaths", DVAR_TYPE_INT, "0", 0, 2, 0, "Connect paths", nullptr},
    {"cl_hudDrawsBehindUI", DVAR_TYPE_BOOL, "1", 0, 0, 0, "Should the HUD draw when the UI is up?", nullptr},
    {"cl_voice", DVAR_TYPE_BOOL, "1", 0, 0, ARCHIVE_USERINFO, "Use voice communications", &cl_voice},
    {"cl_timeout", DVAR_TYPE_FLOAT, "40", 0, 3600, 0, "Seconds with no received packets until a timeout occurs",
     &cl_timeout},
    {"cl_connectTimeout", DVAR_TYPE_FLOAT, "200", 0, 3600, 0, "Timeout time in seconds while connecting to a server",
     &cl_connectTimeout},
    {"cl_connectionAttempts", DVAR_TYPE_INT, "10", 0, kIntMax, 0,
     "Maximum number of connection attempts before aborting", &cl_connectionAttempts},
    {"cl_shownet", DVAR_TYPE_INT, "0", -2, 4, 0, "Display network debugging information", &cl_shownet},
    {"cl_shownuments", DVAR_TYPE_BOOL, "0", 0, 0, 0, "Show the number of entities", nullptr},
    {"cl_showServerCommands", DVAR_TYPE_BOOL, "0", 0, 0, 0, "Enable debugging information for server commands",
     nullptr},
    {"cl_showSend", DVAR_TYPE_BOOL, "0", 0, 0, 0, "Enable debugging information for sent commands", &cl_showSend},
    {"cl_showTimeDelta", DVAR_TYPE_BOOL, "0", 0, 0, 0, "Enable debugging information for time delta", nullptr},
    {"cl_freezeDemo", DVAR_TYPE_BOOL, "0", 0, 0, 0,
     "cl_freezeDemo is used to lock a demo in place for single frame advances", nullptr},
    {"activeAction", DVAR_TYPE_STRING, "", 0, 0, 0, "Action to execute in first frame", nullptr},
    {"cl_avidemo", DVAR_TYPE_INT, "0", 0, kIntMax, 0, "AVI demo frames per second", &cl_avidemo},
    {"cl_forceavidemo", DVAR_TYPE_BOOL, "0", 0, 0, 0, "Record AVI demo even if client is not active",
     &cl_forceavidemo},
    {"cl_yawspeed", DVAR_TYPE_FLOAT, "140", -kFloatMax, kFloatMax, DVAR_ARCHIVE,
     "Max yaw speed in degrees for game pad and keyboard", nullptr},
    {"cl_pitchspeed", DVAR_TYPE_FLOAT, "140", -kFloatMax, kFloatMax, DVAR_ARCHIVE,
     "Max pitch speed in degrees for game pad", nullptr},
    {"cl_anglespeedkey", DVAR_TYPE_FLOAT, "1.5", 0, kFloatMax, 0,
     "Multiplier for max angle speed for game pad and keyboard", nullptr},
    {"cl_maxpackets", DVAR_TYPE_INT, "30", 15, 100, DVAR_ARCHIVE, "Maximum number of packets sent per frame",
     &cl_maxpackets},
    {"cl_packetdup", DVAR_TYPE_INT, "1", 0, 5, DVAR_ARCHIVE, "Enable packet duplication", &cl_packetdup},
    {"sensitivity", DVAR_TYPE_FLOAT, "5", 0.01, 100, DVAR_ARCHIVE, "Mouse sensitivity", nullptr},
    {"cl_mouseAccel", DVAR_TYPE_FLOAT, "0", 0, 100, DVAR_ARCHIVE, "Mouse acceleration", nullptr},
    {"cl_freelook", DVAR_TYPE_BOOL, "1", 0, 0, DVAR_ARCHIVE, "Enable looking with mouse", nullptr},
    {"cl_showmouserate", DVAR_TYPE_BOOL, "0", 0, 0, 0, "Print mouse rate debugging information to the console",
     nullptr},
    {"cl_allowDownload", DVAR_TYPE_BOOL, "1", 0, 0, DVAR_ARCHIVE, "Allow client downloads from the server", nullptr},
    {"cl_wwwDownload", DVAR_TYPE_BOOL, "1", 0, 0, ARCHIVE_USERINFO, "Download files via HTTP", nullptr},
    {"cl_talking", DVAR_TYPE_BOOL, "0", 0, 0, 0, "Client is talking", &cl_talking},
    {"r_inGameVideo", DVAR_TYPE_BOOL, "1", 0, 0, DVAR_ARCHIVE, "Allow in game cinematics", nullptr},
    {"cl_serverStatusResendTime", DVAR_TYPE_INT, "750", 0, 3600, 0,
     "Time in milliseconds to resend a server status message", nullptr},
    {"cl_maxppf", DVAR_TYPE_INT, "5", 1, 10, DVAR_ARCHIVE, "Maximum servers to ping per frame in server browser",
     nullptr},
    {"cl_bypassMouseInput", DVAR_TYPE_BOOL, "0", 0, 0, 0, "Bypass UI mouse input and send directly to the game",
     nullptr},
    {"m_pitch", DVAR_TYPE_FLOAT, "0.022", -1, 1, DVAR_ARCHIVE, "Default pitch", nullptr},
    {"m_yaw", DVAR_TYPE_FLOAT, "0.022", -1, 1, DVAR_ARCHIVE, "Default yaw", nullptr},
    {"m_forward", DVAR_TYPE_FLOAT, "0.25", -1, 1, DVAR_ARCHIVE, "Forward speed in units per second", nullptr},
    {"m_side", DVAR_TYPE_FLOAT, "0.25", -1, 1, DVAR_ARCHIVE, "Sideways motion in units per second", nullptr},
    {"m_filter", DVAR_TYPE_BOOL, "0", 0, 0, DVAR_ARCHIVE, "Allow mouse movement smoothing", nullptr},
    {"squad_highlighted", DVAR_TYPE_INT, "0", 0, kIntMax, 0, "Highlighted row of the squad list", nullptr},
    {"squad_previous", DVAR_TYPE_INT, "0", 0, kIntMax, 0, "Squad of the player at the last refresh", nullptr},
    {"squad_selected", DVAR_TYPE_INT, "0", 0, kIntMax, 0, "Selected squad", nullptr},
    {"squad_selected_name", DVAR_TYPE_STRING, "", 0, 0, 0, "Callsign of the selected squad", nullptr},
    {"squad_selected_locked", DVAR_TYPE_INT, "0", 0, kIntMax, 0, "The selected squad is locked", nullptr},
    {"ui_custom_newname", DVAR_TYPE_STRING, "", 0, 0, 0, "New custom class name", nullptr},
    {"ui_reset_squad_index", DVAR_TYPE_INT, "0", 0, kIntMax, 0, "Squad list row to reset", nullptr},
    {"ui_squad_member_action", DVAR_TYPE_INT, "0", 0, 2, 0, "Action on the highlighted squad member", nullptr},
    {"ui_squad_name_action", DVAR_TYPE_INT, "0", 0, 1, 0, "Action on the selected squad", nullptr},
    {"ui_squad_spectating", DVAR_TYPE_BOOL, "0", 0, 0, 0, "The player is spectating", nullptr},
    {"ui_can_invite_to_squad", DVAR_TYPE_BOOL, "1", 0, 0, 0, "The highlighted player may be invited", nullptr},
    {"cl_socketpool_enabled", DVAR_TYPE_BOOL, "0", 0, 0, 0, "True is socketpool technology is enabled", nullptr},
    {"cl_socketpool_size", DVAR_TYPE_INT, "10", 0, 50, 0, "Number of sockets to use for server browser socket pool",
     nullptr},
    {"cl_demoFFSpeed", DVAR_TYPE_INT, "0", 0, kIntMax, 0, "Timedemo playback speed", nullptr},
    {"cl_demoSkipToTime", DVAR_TYPE_INT, "0", 0, kIntMax, 0, "Demo skip to servertime", nullptr},
    {"cl_demoLiveStreaming", DVAR_TYPE_INT, "0", 0, 2, 0, "Saves current server time to a file for live streaming",
     nullptr},
    {"input_invertPitch", DVAR_TYPE_BOOL, "0", 0, 0, DVAR_ARCHIVE, "Invert gamepad pitch", nullptr},
    {"input_viewSensitivity", DVAR_TYPE_FLOAT, "1", 0.0001, 5, DVAR_ARCHIVE, "View Sensitivity", nullptr},
    {"team_indicator", DVAR_TYPE_INT, "0", 0, 2, DVAR_ARCHIVE,
     "The team indicator modes : 0 - Full Name ; 1 - Abbreviated ; 2 - Icon Only", nullptr},
    {"cl_motdString", DVAR_TYPE_STRING, "", 0, 0, DVAR_ROM, "Message of the day", nullptr},
    {"cl_ingame", DVAR_TYPE_BOOL, "0", 0, 0, DVAR_ROM, "True if the game is active", &cl_ingame},
    {"cl_maxPing", DVAR_TYPE_INT, "800", 20, 2000, DVAR_ARCHIVE, "Maximum ping for the client", nullptr},
    {"name", DVAR_TYPE_STRING, "Unknown Soldier", 0, 0, ARCHIVE_USERINFO, "Player name", nullptr},
    {"clanName", DVAR_TYPE_STRING, "", 0, 0, ARCHIVE_USERINFO, "Your clan abbreviation", nullptr},
    {"rate", DVAR_TYPE_INT, "25000", 1000, 25000, ARCHIVE_USERINFO, "Player's preferred baud rate", nullptr},
    {"snaps", DVAR_TYPE_INT, "20", 1, 30, ARCHIVE_USERINFO, "Snapshot rate", nullptr},
    {"password", DVAR_TYPE_STRING, "", 0, 0, DVAR_USERINFO, "password", nullptr},
    {"nextdemo", DVAR_TYPE_STRING, "", 0, 0, 0, "The next demo to play", nullptr},
    {"hud_enable", DVAR_TYPE_BOOL, "1", 0, 0, DVAR_ARCHIVE, "Enable the HUD display", nullptr},
    {"cg_blood", DVAR_TYPE_BOOL, "1", 0, 0, DVAR_ARCHIVE, "Show blood", nullptr},
    {"cg_allow_mature", DVAR_TYPE_BOOL, kMatureAllowed ? "1" : "0", 0, 0, DVAR_ROM,
     "Controls Mature Content selectability", nullptr},
    {"cg_mature", DVAR_TYPE_BOOL, kMatureAllowed ? "1" : "0", 0, 0,
     static_cast<uint16_t>(DVAR_ARCHIVE | (kMatureAllowed ? 0 : DVAR_ROM)), "Show Mature Content", nullptr},
    {"cl_updateavailable", DVAR_TYPE_BOOL, "0", 0, 0, DVAR_ROM, "True if there is an available update", nullptr},
    {"cl_updatefiles", DVAR_TYPE_STRING, "", 0, 0, DVAR_ROM, "The file that is being updated", nullptr},
    {"cl_updateoldversion", DVAR_TYPE_STRING, "", 0, 0, DVAR_ROM, "The version before update", nullptr},
    {"cl_updateversion", DVAR_TYPE_STRING, "", 0, 0, DVAR_ROM, "The updated version", nullptr},
    {"motd", DVAR_TYPE_STRING, "", 0, 0, 0, "Message of the day", nullptr},
};
constexpr int kDvarCount = static_cast<int>(sizeof(kDvars) / sizeof(kDvars[0]));

// Turns a table row into the registration call of its type. The cl_maxpackets row, for instance,
// becomes an int with default 30 and domain 15 to 100, and the returned pointer goes to the row's
// handle in CL_InitOnce.
const dvar_t *RegisterRow(const dvar_row_t &row) {
  switch (row.type) {
    case DVAR_TYPE_BOOL:
      // A leading '1' is the one spelling of true. A default written as "true" would register as
      // false.
      return Dvar_RegisterBool(row.name, row.value[0] == '1', row.flags, row.description);
    case DVAR_TYPE_INT:
      return Dvar_RegisterInt(row.name, atoi(row.value), static_cast<int>(row.min), static_cast<int>(row.max),
                              row.flags, row.description);
    case DVAR_TYPE_FLOAT:
      return Dvar_RegisterFloat(row.name, static_cast<float>(atof(row.value)), static_cast<float>(row.min),
                                static_cast<float>(row.max), row.flags, row.description);
    default:
      // Any type without its own case is registered as a string, so a row of a new numeric type
      // needs a case here first.
      return Dvar_RegisterString(row.name, row.value, row.flags, row.description);
  }
}


// The menus take the keys with the main menu, and the error pop-up over it when an error is kept.
void OpenMainMenu(client_ui_state_t &ui) {
  // The value 1 marks the main menu opened outside a running game, while ToggleMenu_f uses 2 for
  // the one opened during play and closes on 2 alone.
  ui.menuFlags = 1;
  ui.keyCatchers |= KEYCATCH_UI;
  Menu_OpenByName("main");
  // An empty text or a lone ";" both count as no kept error. Any other text brings the pop-up up
  // after the main menu, so it lies over it.
  const char *error = Dvar_GetStringByName("com_errorMessage");
  if (error[0] && strcmp(error, ";")) Menu_OpenByName("error_popmenu");
}

// ---- the small commands -------------------------------------------------------------------------

void ForwardToServer_f() {
  // Playing a demo is refused separately from the state test, since a demo can be active with no
  // server to receive the command.
  if (CL_State(0) != CA_ACTIVE || clientConnections[0].demoplaying) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "Not connected to a server.\n");
    return;
  }
  // The word "cmd" itself is dropped and the rest is queued: "cmd say hello" sends "say hello".
  // With no further words nothing is sent.
  if (Cmd_Argc() > 1) {
    char text[MAX_STRING_CHARS];
    Cmd_ArgsBuffer(1, text, sizeof(text));
    CL_QueueReliableCommand(text);
  }
}

void Configstrings_f() {
  if (CL_State(0) != CA_ACTIVE) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "Not connected to a server.\n");
    return;
  }
  for (int i = 0; i < MAX_CONFIGSTRINGS; ++i) {
    const char *text = CL_GetConfigString(i);
    // Unused slots hold empty text and are skipped, so the printed numbers may have gaps; they are
    // the real configstring indexes.
    if (text[0]) Com_Printf(CON_CHANNEL_DONT_FILTER, "%4i: %s\n", i, text);
  }
}

// Prints each user-info pair; a secret's value shows only that it is set.
void PrintUserInfoPair(const dvar_t *dvar, void *) {
  // Dvar_ForEach hands every dvar to this callback, so the choice of user-info dvars is made here.
  // The unused second argument is the context pointer, which Clientinfo_f passes as null.
  if (!(dvar->flags & DVAR_USERINFO)) return;
  const char *value = Dvar_SafeText(dvar, Dvar_DisplayableValue(dvar));
  Com_Printf(CON_CHANNEL_DONT_FILTER, "%-20s%s\n", dvar->name, value);
}

void Clientinfo_f() {
  Com_Printf(CON_CHANNEL_DONT_FILTER, "--------- Client Information ---------\n");
  Com_Printf(CON_CHANNEL_DONT_FILTER, "state: %i\n", CL_State(0));
  Com_Printf(CON_CHANNEL_DONT_FILTER, "Server: %s\n", cls.servername);
  Com_Printf(CON_CHANNEL_DONT_FILTER, "User info settings:\n");
  Dvar_ForEach(PrintUserInfoPair, nullptr);
  Com_Printf(CON_CHANNEL_DONT_FILTER, "--------------------------------------\n");
}

void Reconnect_f() {
  // No kept name means there was no server to return to, and it gets the same answer as a local
  // game. The comparison ignores case, so "LocalHost" is refused too.
  if (!cls.servername[0] || !I_stricmp(cls.servername, "localhost")) {
    Com_Printf(CON_CHANNEL_CLIENT, "Can't reconnect to localhost.\n");
    return;
  }
  // The kept name is quoted, so a name can never add a second command.
  char line[MAX_STRING_CHARS];
  snprintf(line, sizeof(line), "connect \"%s\"\n", cls.servername);
  // Quoting alone is not enough: a quote in the name would end the quoted part, and a semicolon or
  // line break could start another command. A name holding one of these is dropped without a
  // message, before the line reaches the command buffer.
  if (strchr(cls.servername, '"') || strchr(cls.servername, ';') || strchr(cls.servername, '\n')) return;
  Cbuf_AddText(0, line);
}

void PlayLogo_f() {
  // Five counts the command's own name and its four arguments, as in "logo title 0.5 2 0.5".
  if (Cmd_Argc() != 5) {
    Com_Printf(CON_CHANNEL_DONT_FILTER,
               "USAGE: logo <image name> <fadein seconds> <full duration seconds> <fadeout seconds>\n");
    return;
  }
  Com_DPrintf(CON_CHANNEL_CLIENT, "CL_PlayLogo_f\n");
  const connstate_t state = CL_State(0);
  // A logo may start from the disconnected state, over a cinematic or over another logo. During a
  // connection or a game the command does nothing, so it can't overwrite the connection state.
  if (state != CA_DISCONNECTED && state != CA_CINEMATIC && state != CA_LOGO) return;
  // The cinematic is stopped first, so that CA_LOGO is the last state written.
  if (state == CA_CINEMATIC) CL_StopCinematic(0);
  CL_SetState(0, CA_LOGO);
  // Loaded menus give up the keys, the pause and the screen before the logo is drawn. This is the
  // same release that CL_StopLogoOrCinematic does when it ends a logo.
  if (UI_GetLoadedMenuCount() > 0) {
    clientUIActives[0].menuFlags = 0;
    clientUIActives[0].keyCatchers &= ~KEYCATCH_UI;
    if (cl_paused) Dvar_SetInt(cl_paused, 0);
    Menu_CloseAll();
  }
  SND_StopSounds(0x20);
  SND_SetMasterFade(0.0f, 0.5f);
  // A config or menu line may give any number: each time is held at the int's ends (no number is 0)
  // and their sum is figured in 64 bits, where the int sum overflowed.
  const auto ms = [](double seconds) { return TruncToIntClamped(std::round(seconds * 1000.0)); };
  // atof yields 0 for text that is not a number, so a mistyped time becomes a zero duration and
  // not an error.
  const double fadeIn = atof(Cmd_GetArg(2)), full = atof(Cmd_GetArg(3)), fadeOut = atof(Cmd_GetArg(4));
  cls.logoFadeInTime = ms(fadeIn);
  cls.logoFadeOutTime = ms(fadeOut);
  // The full duration is the time between the fades, not the whole length. "logo title 0.5 2 0.5"
  // gives fades of 500 ms each and an end time of 500 + 2000 + 500 = 3000 ms. The first operand is
  // 64 bits wide, which makes both additions 64-bit.
  cls.logoEndTime = HeldInt(int64_t{ms(full)} + cls.logoFadeInTime + cls.logoFadeOutTime);
  // The names are built whole: a command line's image name may be longer than va()'s buffer.
  const std::string image = Cmd_GetArg(1);
  // The picture comes as two materials named by suffix: "title" registers "title1" for the upper
  // part and "title2" for the lower, which CL_DrawLogo puts together.
  cls.logoMaterial1 = R_RegisterMaterialHandle((image + "1").c_str());
  cls.logoMaterial2 = R_RegisterMaterialHandle((image + "2").c_str());
  // The start lies 100 ms ahead of the current clock. The sum is made unsigned because realtime
  // may stand near the top of the int range, where a signed sum would be undefined.
  cls.logoStartTime = static_cast<int>(static_cast<unsigned int>(cls.realtime) + 100u);
}

void ToggleMenu_f() {
  // With no menus loaded there is nothing to open, and taking the keys would leave them with
  // nobody.
  if (UI_GetLoadedMenuCount() <= 0) return;
  client_ui_state_t &ui = clientUIActives[0];
  // During a demo the command opens the main menu each time and has no closing branch. The test
  // comes first because a demo may also be in the active state handled below.
  if (clientConnections[0].demoplaying) {
    OpenMainMenu(ui);
    return;
  }
  if (CL_State(0) == CA_ACTIVE) {
    // In a running game this closes the menu that the branch below opened, known by menuFlags 2. A
    // menu with another flag value is left alone, and so is a moment when some other catcher, such
    // as the console, holds the keys: then neither branch runs.
    if ((ui.keyCatchers & KEYCATCH_UI) && ui.menuFlags == 2) {
      ui.menuFlags = 0;
      ui.keyCatchers &= ~KEYCATCH_UI;
      if (cl_paused) Dvar_SetInt(cl_paused, 0);
      Menu_CloseAll();
    } else if (!ui.keyCatchers) {
      ui.menuFlags = 2;
      ui.keyCatchers |= KEYCATCH_UI;
      // Closing everything first leaves the main menu as the one menu open.
      Menu_CloseAll();
      Menu_OpenByName("main");
    }
    return;
  }
  // Outside a game the loading menu comes back only if it was closed before; CL_Init and
  // CL_Shutdown reset that mark.
  if (cls.loadingMenusClosed) UI_OpenMenuById(0, 1);
}

void OpenScriptMenu_f() {
  if (Cmd_Argc() != 3) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "USAGE: openscriptmenu <parent menu name> <script menu response>\n");
    Com_Printf(CON_CHANNEL_DONT_FILTER, "EXAMPLE: openscriptmenu ingame changeweapon\n");
    return;
  }
  // A menu response makes sense while the menus hold the keys, so a call from the console or a
  // bind during play is ignored silently.
  if (!CL_IsUIStarted() || !(clientUIActives[0].keyCatchers & KEYCATCH_UI)) return;
  // The script-menu configstrings arrive with the server-message reader: no parent is found yet.
  const int index = -1;
  char line[MAX_STRING_CHARS];
  // The line goes through the command buffer to ForwardToServer_f, which strips the leading "cmd"
  // and queues the rest as a reliable command. It therefore needs an active connection by the time
  // the buffer runs.
  snprintf(line, sizeof(line), "cmd mr %i %i %s\n", Dvar_GetIntByName("sv_serverId"), index, Cmd_GetArg(2));
  Cbuf_AddText(0, line);
}

// The single-player program would sit beside this one; it is not part of this project.
constexpr const char *kSingleplayerProgram = "vkgame_sp";

void StartSingleplayer_f() {
  // The program is looked for where it would be started from: the current folder.
  char folder[4096];
  // If the current folder can't be read, for example because its path is longer than the buffer,
  // the relative "." stands in for it.
  const std::string program = std::string(getcwd(folder, sizeof(folder)) ? folder : ".") + "/" + kSingleplayerProgram;
  struct stat info{};
  // A missing file, a folder of that name and a file without the owner's execute bit all count as
  // not installed. The check comes before the quit is queued, so a failed check leaves this
  // program running.
  if (stat(program.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || !(info.st_mode & S_IXUSR)) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "The single-player program \"%s\" is not installed.\n", kSingleplayerProgram);
    return;
  }
  // Started without a shell from its argument vector once this process has quit.
  Sys_QueueExecAndQuit(kSingleplayerProgram);
}

// Serves both AcceptInput commands: with one local client, input from the active control and input
// from all controls come to the same binding of controller 0 to client 0.
void AcceptInputFromControl_f() { CL_SetControllerForLocalClient(0, 0); }

void PrintSquadStatus_f() {
  Com_Printf(CON_CHANNEL_BOLDGAME, "%s\n", Dvar_GetStringByName("ui_currentSquad"));
}

void Disconnect_cmd() { CL_Disconnect_f(); }

// One console command. The row's index in kCommands also picks its records in the two arrays
// below, so records and rows stay paired when the table changes.
struct command_row_t {
  const char *name;
  // Null means the command is registered elsewhere; RegisterCommands then adds no record for the
  // row.
  xcommand_t handler;
  // When true, the name is added to both command lists: the plain list gets a handler that does
  // nothing, and the real handler goes to the server list. "connect" and "vid_restart" work this
  // way.
  bool serverList;
};

// The handlers of the commands whose work belongs to the browser, demos, downloads, screenshots,
// menus and squads do nothing until that work lands.
const command_row_t kCommands[] = {
    {"cmd", ForwardToServer_f, false},
    {"configstrings", Configstrings_f, false},
    {"clientinfo", Clientinfo_f, false},
    {"vid_restart", CL_Vid_Restart_f, true},
    {"snd_restart", Com_DoNothing, true},
    {"disconnect", Disconnect_cmd, true},
    {"record", CL_Record_f, false},
    {"stoprecord", CL_StopRecord_f, false},
    {"demo", CL_PlayDemo_f, true},
    {"timedemo", CL_PlayDemo_f, true},
    {"cinematic", nullptr, false},
    {"unskippablecinematic", nullptr, false},
    {"ui_cinematic", Com_DoNothing, false},
    {"logo", PlayLogo_f, false},
    {"connect", CL_Connect_f, true},
    {"reconnect", Reconnect_f, true},
    {"localservers", CL_LocalServersCommand, false},
    {"globalservers", CL_GlobalServersCommand, false},
    {"rcon", CL_RconCommand, false},
    {"ping", CL_PingCommand, true},
    {"serverstatus", CL_ServerStatusCommand, true},
    {"setenv", CL_Setenv_f, false},
    {"showip", CL_ShowIPCommand, false},
    {"toggleMenu", ToggleMenu_f, false},
    {"fs_openedList", CL_OpenedVkdList_f, false},
    {"fs_referencedList", CL_ReferencedVkdList_f, false},
    {"updatehunkusage", Com_DoNothing, false},
    {"startSingleplayer", StartSingleplayer_f, false},
    {"cubemapShot", CL_CubemapShot_f, false},
    {"openScriptMenu", OpenScriptMenu_f, false},
    {"localizeSoundAliasFiles", SND_LocalizeSoundAliasFiles, false},
    {"openmenu", UI_OpenMenu_f, false},
    {"closemenu", UI_CloseMenu_f, false},
    {"selectStringTableEntryInDvar", UI_SelectStringTableEntryInDvar_f, false},
    {"resetStats", Com_DoNothing, false},
    {"AcceptInputFromActiveControl", AcceptInputFromControl_f, false},
    {"AcceptInputFromAllControls", AcceptInputFromControl_f, false},
    {"PrintSquadStatus", PrintSquadStatus_f, false},
    {"selectSquad", CL_SelectSquad, false},
    {"getOldCustomName", CL_GetOldCustomName, false},
    {"setNewCustomName", CL_SetNewCustomName, false},
    {"setHighlightedToCurrentSquad", CL_SetHighlightedToCurrentSquad, false},
    {"clearAllInvites", CL_ClearAllInvitesCommand, false},
    {"setSquadMemberAction", CL_SetSquadMemberAction, false},
    {"setSquadNameAction", CL_SetSquadNameAction, false},
    {"inviteFriendsToSquad", CL_InviteFriendsToSquadCommand, false},
    {"joinSelectedSquad", CL_JoinSelectedSquad, false},
};
constexpr int kCommandCount = static_cast<int>(sizeof(kCommands) / sizeof(kCommands[0]));
// Cmd_AddCommand is given a record to use and not asked to make one, so the records live here for
// the whole run of the program. Slots of rows with a null handler stay unused.
cmd_function_s g_commandRecords[kCommandCount];
// A second set, because a serverList command is in both lists at once and needs a separate record
// for each.
cmd_function_s g_serverCommandRecords[kCommandCount];

void RegisterCommands() {
  for (int i = 0; i < kCommandCount; ++i) {
    const command_row_t &row = kCommands[i];
    // Two rows have no handler, cinematic and unskippablecinematic. Only the first triggers the
    // registration, so it happens once for the pair.
    if (!row.handler) {
      // The cinematic commands come with their own records.
      if (!strcmp(row.name, "cinematic")) CL_RegisterCinematicCommands();
      continue;
    }
    if (row.serverList) {
      Cmd_AddCommand(row.name, Com_DoNothing, &g_commandRecords[i]);
      Cmd_AddServerCommand(row.name, row.handler, &g_serverCommandRecords[i]);
    } else {
      Cmd_AddCommand(row.name, row.handler, &g_commandRecords[i]);
    }
    // Completion is set by name, so it comes after the command has been added. Both demo commands
    // offer the files of the same folder and extension.
    if (!strcmp(row.name, "demo") || !strcmp(row.name, "timedemo")) Cmd_SetAutoComplete(row.name, "demos", "dm_6");
  }
}

// Kept by hand and not derived from kCommands: a command added to the table is taken away by
// CL_Shutdown only if its name is put here as well.
const char *const kRemovedAtShutdown[] = {
    "cmd",          "configstrings",       "clientinfo",        "vid_restart",     "snd_restart",
    "disconnect",   "record",              "demo",              "cinematic",       "logo",
    "stoprecord",   "connect",             "reconnect",         "localservers",    "globalservers",
    "rcon",         "setenv",              "ping",              "serverstatus",    "showip",
    "fs_openedList", "fs_referencedList",  "updatehunkusage",   "SaveTranslations", "SaveNewTranslations",
    "LoadTranslations", "startSingleplayer", "singlePlayLink",  "setRecommended",  "cubemapShot",
    "openScriptMenu", "openmenu",          "closemenu",
};

// Room for 16 bytes as 32 hex digits and the terminator. An empty string means that no identifier
// has been made yet.
char g_clientIdentifier[33];

}  // namespace

// A bool keeps its value in another member than an int, so the type decides which one is read. A
// missing dvar reads as 0. Use it for bools and integers: a float or string would have its storage
// read as an integer.
int CL_DvarInt(const char *name) {
  const dvar_t *dvar = Dvar_FindVar(name);
  if (!dvar) return 0;
  return dvar->type == DVAR_TYPE_BOOL ? dvar->current.enabled : dvar->current.integer;
}

int CL_StartupDvarCount() { return kDvarCount; }
// An index outside the table gives an empty string and not null, so callers can compare or print
// the result without a test.
const char *CL_StartupDvarName(int index) { return index >= 0 && index < kDvarCount ? kDvars[index].name : ""; }
int CL_StartupCommandCount() { return kCommandCount; }
const char *CL_StartupCommandName(int index) {
  return index >= 0 && index < kCommandCount ? kCommands[index].name : "";
}

// The identifier is made on the first call and then stays the same until the process ends; nothing
// here saves it. The caller gets a pointer to the shared buffer and must not free it.
const char *CL_ClientIdentifier() {
  if (!g_clientIdentifier[0]) {
    uint8_t bytes[16];
    Sys_RandomBytes(bytes, sizeof(bytes));
    // Byte i writes two digits at offset 2*i and a terminator that the next byte overwrites. The
    // last one, i = 15, fills offsets 30 and 31 and ends the string at 32. A zero byte becomes the
    // text "00", so the emptiness test above works for any random value.
    for (int i = 0; i < 16; ++i) snprintf(g_clientIdentifier + 2 * i, 3, "%02x", bytes[i]);
  }
  return g_clientIdentifier;
}

void CL_SetState(int localClientNum, connstate_t state) { clientUIActives[localClientNum].connectionState = state; }
// The state is kept in the menus' per-client record, shared with the menu code, and cast back to
// the enum here.
connstate_t CL_State(int localClientNum) {
  return static_cast<connstate_t>(clientUIActives[localClientNum].connectionState);
}

// Builds the settings by value, with the names of the start-up zones. They are string literals, so
// the pointers stay valid in any copy of the result.
gfx_config_t CL_RendererConfig(bool withMenus) {
  gfx_config_t config{};
  config.maxClientViews = 1;
  config.entCount = 1536;
  config.entnumNone = 1023;
  config.entnumOrdinaryEnd = 1022;
  config.reserved[0] = 14;
  config.reserved[1] = 47;
  config.codeFastFileName = "code_post_gfx_mp";
  config.patchFastFileName = "patch_mp";
  // A null name means that the zone is not loaded. CL_InitOnce asks for the menus' zone, while
  // CL_LoadStartupZones leaves it out for a dedicated server.
  config.optionalFastFileName = withMenus ? "ui_mp" : nullptr;
  config.commonFastFileName = "common_mp";
  config.localizedCodeFastFileName = "localized_code_post_gfx_mp";
  config.localizedCommonFastFileName = "localized_common_mp";
  config.modFastFileName = DB_ModFastFileExists() ? "mod" : nullptr;
  return config;
}

// One-time set-up, to run before CL_Init. Dvars come first, then the commands, then the renderer's
// settings; the renderer itself is started later by CL_StartRenderer.
void CL_InitOnce() {
  Com_SRand(static_cast<uint32_t>(time(nullptr)));
  // The dvar may have been registered already. Then that one is used with its own domain, and the
  // registration below is the fallback.
  cl_paused = Dvar_FindVar("cl_paused");
  if (!cl_paused) cl_paused = Dvar_RegisterInt("cl_paused", 0, 0, 2, DVAR_ROM, "Pause the game");
  for (const dvar_row_t &row : kDvars) {
    const dvar_t *dvar = RegisterRow(row);
    if (row.handle) *row.handle = dvar;
    // The row's default is 0, so this looks at the value the dvar really holds after registration.
    // A value of 2, or reflection probe generation, turns the online rules off.
    if (!strcmp(row.name, "g_connectpaths") &&
        (dvar->current.integer == 2 || CL_DvarInt("r_reflectionProbeGenerate")))
      Dvar_SetBoolByName("onlinegame", false);
  }
  // Called through the client game's function table without a null test, so the table must be
  // filled before CL_InitOnce runs.
  clCGameCalls.registerDvars();
  CL_ResetServerBrowser();
  RegisterCommands();
  CL_RegisterInputCommands();
  Com_Printf(CON_CHANNEL_CLIENT, "----- Initializing Renderer ----\n");
  // The renderer loads the start-up zones, the menus' among them, once its device exists; an
  // installation without the code zone (loose content alone) names none.
  if (DB_FastFileExists("code_post_gfx_mp", 0)) {
    const gfx_config_t config = CL_RendererConfig(true);
    R_SetRendererConfig(&config);
  }
  // A dvar found above may hold an earlier value, so the client starts unpaused explicitly.
  Dvar_SetInt(cl_paused, 0);
  // The ragdoll settings are optional content.
  if (FS_Initialized() && FS_ReadFile("ragdoll.cfg", nullptr) >= 0) Cbuf_AddText(0, "exec ragdoll.cfg\n");
  clVoice = {};
}

// Brings the local client to a clean disconnected state, then runs the commands waiting so far. It
// relies on the dvars and commands from CL_InitOnce, which the waiting text may use.
void CL_Init() {
  Com_Printf(CON_CHANNEL_CLIENT, "----- Client Initialization -----\n");
  clients[0] = {};
  memset(cls.talkerMuted, 0, sizeof(cls.talkerMuted));
  CL_SetState(0, CA_DISCONNECTED);
  cls.realtime = 0;
  clientUIActives[0].active = 1;
  cls.loadingMenusClosed = 0;
  cls.mapLoadingScreen = 0;
  CL_ClearPreloadedMapZones();
  CL_InitVoiceHooks();
  Con_Init();
  // Runs the text queued up to now, such as the "exec ragdoll.cfg" line that CL_InitOnce may have
  // added.
  Cbuf_Execute(0, CL_ControllerForLocalClient(0));
  // The server buffer has its own turn, since commands marked serverList have their real handlers
  // in the server list.
  Cbuf_ExecuteServerBuffer();
  // Set after the waiting commands have run, so code that asks for an initialised client does not
  // see one while it is half set up.
  clientUIActives[0].initialized = 1;
  Com_Printf(CON_CHANNEL_CLIENT, "----- Client Initialization Complete -----\n");
}

void CL_Shutdown() {
  // The render thread must be finished with the current frame before anything it may read is taken
  // down.
  if (CL_IsRendererStarted()) R_WaitForRenderThread();
  Com_Printf(CON_CHANNEL_CLIENT, "----- CL_Shutdown -----\n");
  // Disconnecting or stopping the menus can lead back here, for instance through an error. The
  // inner call returns at once and leaves the work to the outer one.
  if (cls.shuttingDown) {
    Com_Printf(CON_CHANNEL_CLIENT, "recursive shutdown\n");
    return;
  }
  cls.shuttingDown = 1;
  CL_Disconnect(0);
  // Disconnecting comes before this. The client game, menus, sound and commands are torn down only
  // if the menus are in control; otherwise the client just ends as uninitialised.
  if (CL_MenusInControl(0)) {
    CL_ShutdownDebugData();
    CL_ShutdownCGameAndUI();
    SND_Shutdown();
    // Each name is taken from both lists, because serverList commands were added to both.
    for (const char *name : kRemovedAtShutdown) {
      Cmd_RemoveCommand(name);
      Cmd_RemoveServerCommand(name);
    }
    CL_RemoveInputCommands();
    // The renderer's own flag stays: its stop runs after this and must still find it set.
    const int rendererStarted = cls.rendererStarted;
    // This also clears the shuttingDown mark and the kept server name, so reconnect has no target
    // afterwards. It comes after the steps above, which still read cls.
    cls = {};
    cls.rendererStarted = rendererStarted;
  }
  clientUIActives[0].initialized = 0;
  // Needed for the path that skipped the block above, where cls was not cleared. Without it every
  // later shutdown would count as recursive.
  cls.shuttingDown = 0;
  Com_Printf(CON_CHANNEL_CLIENT, "-----------------------\n");
}

void CL_StartRenderer() {
  if (cls.rendererStarted) return;
  // Set before the start-up work, so a call that arrives while the renderer is starting returns at
  // the test above.
  cls.rendererStarted = 1;
  // The same default, domain and flags as the g_connectpaths row in kDvars. Change both together,
  // since either may be the one that registers it first.
  Dvar_RegisterInt("g_connectpaths", 0, 0, 2, 0, "Connect paths");
  // The hooks are in place before R_Init, so the renderer can use them from its first work on.
  SCR_SetRendererHooks();
  R_Init();
  // Materials can be registered once the renderer runs. These handles become invalid with it, so
  // both CL_ShutdownRenderer and CL_ShutdownAll set them back to 0.
  cls.whiteMaterial = R_RegisterMaterialHandle("white");
  cls.consoleMaterial = R_RegisterMaterialHandle("console");
  cls.consoleFont = R_RegisterMaterialHandle("fonts/consoleFont");
  Con_CheckResize();
  // The input line is 32 pixels narrower than the full screen: a width of 640 gives 608.
  g_consoleField.widthInPixels = static_cast<int>(CL_FullScreenPlacement()->realViewportSize[0]) - 32;
}

bool CL_IsRendererStarted() { return cls.rendererStarted != 0; }
// Changes the flag alone. Nothing is started or stopped, so the caller must have brought the
// renderer into the matching state.
void CL_SetRendererStarted(bool started) { cls.rendererStarted = started ? 1 : 0; }

// Lets go of the client's hold on the renderer without calling R_Shutdown, unlike CL_ShutdownAll.
// A second call finds the flag cleared and does nothing.
void CL_ShutdownRenderer() {
  if (!cls.rendererStarted) return;
  R_WaitForRenderThread();
  cls.rendererStarted = 0;
  cls.whiteMaterial = cls.consoleMaterial = cls.consoleFont = 0;
  // The renderer's fonts go with it.
  CriticalSectionGuard guard(CRITSECT_CONSOLE);
  // Cleared under the console's lock, so code that uses the font while holding that lock doesn't
  // lose it halfway.
  con_font = nullptr;
}

cl_host_hooks_t cl_hostHooks;

void CL_ShutdownAll() {
  R_WaitForRenderThread();
  // The client game and menus go before the renderer, because they hold models and materials that
  // belong to it. This runs even when the renderer was never started.
  CL_ShutdownCGameAndUI();
  if (!cls.rendererStarted) return;
  // Clearing the flag is what lets the next CL_StartRenderer do its work and register the handles
  // again.
  cls.rendererStarted = 0;
  // The window stays: the renderer starts again on it for the next map.
  R_Shutdown(0);
  cls.whiteMaterial = cls.consoleMaterial = cls.consoleFont = 0;
  CriticalSectionGuard guard(CRITSECT_CONSOLE);
  con_font = nullptr;
}

void CL_EnsureUIStarted() {
  // Where no local client has been initialised, as on a dedicated server, there is nobody to show
  // menus to.
  if (!CL_AnyLocalClientInitialized()) return;
  CL_StartMenus();
}
bool CL_IsUIStarted() { return cls.uiStarted != 0; }

void CL_ShutdownCGameAndUI() {
  // Both the render thread and the worker commands must be done, since either may still read data
  // that the client game and menus are about to free.
  R_WaitForRenderThread();
  R_WaitWorkerCmds();
  // The client game goes with its level even when the menus never started (a map from the command
  // line starts none): left running, its next stop would free view models from a released hunk.
  CL_ShutdownCGame(0);
  // The steps below undo the menus' start, so they are skipped when there was none. A second call
  // therefore ends here.
  if (!cls.uiStarted) return;
  // The menus' stop writes the server cache; a UI started without them writes it here.
  const bool menusStopped = CL_StopMenus();
  clientUIActives[0].cgameStarted = 0;
  clientUIActives[0].cgameLoading = 0;
  // The cache goes to a file, so it is skipped when the file system is not up.
  if (!menusStopped && FS_Initialized()) CL_WriteServerCache();
  UI_Shutdown();
  cls.uiStarted = 0;
}

void CL_LoadStartupZones() {
  // An existing onlinegame is left as it is, including a false set by CL_InitOnce. The fallback
  // repeats the default and flags of the kDvars row and must stay in step with it.
  if (!Dvar_FindVar("onlinegame"))
    Dvar_RegisterBool("onlinegame", true, DVAR_CHEAT,
                      "Current game is an online game with stats, custom classes, unlocks");
  // A dedicated server on fast files takes the default of every asset type, the rules and the
  // scripts from the start-up zones (the menus' excepted); without fast files, where the code zone
  // is missing, or where the zones are in already (a client's renderer loaded them), there is
  // nothing to load.
  const dvar_t *useFastFile = Dvar_FindVar("useFastFile");
  if (useFastFile && useFastFile->current.enabled && DB_FastFileExists("code_post_gfx_mp", 0) &&
      !DB_IsZoneLoaded("code_post_gfx_mp")) {
    // Without the menus' zone, unlike the settings that CL_InitOnce hands to the renderer.
    const gfx_config_t config = CL_RendererConfig(false);
    R_ConfigureRenderer(&config);
  }
}

// Draws one frame of the logo and ends it when its time is over. With fades of 500 ms and an end
// of 3000 ms, t = 250 gives brightness 0.5, t = 1000 gives 1, and t = 2750 gives (3000 - 2750) /
// 500 = 0.5. Nothing here plays the next step; the state just becomes disconnected.
void CL_DrawLogo(int) {
  // In 64 bits: the end and fade times may lie anywhere in the int range. The start is on the
  // client's clock, which runs round the range.
  const int64_t t = ClockSince(cls.realtime, cls.logoStartTime);
  const int64_t end = cls.logoEndTime;
  float brightness = 1.0f;
  // The fade-in is tested first, so it wins if the two fades overlap. A t below zero gives a
  // negative quotient, which the lower bound turns into black.
  if (t < cls.logoFadeInTime) brightness = static_cast<float>(t) / static_cast<float>(cls.logoFadeInTime);
  else if (t > end - cls.logoFadeOutTime)
    brightness = static_cast<float>(end - t) / static_cast<float>(cls.logoFadeOutTime);
  // Written as a negation so that a result that is not a number would become 0 as well; a plain
  // "less than" test would let it through.
  if (!(brightness > 0.0f)) brightness = 0.0f;  // a zero fade also lands here
  // A negative fade time from the command can push the quotient above 1.
  if (brightness > 1.0f) brightness = 1.0f;
  // The fade scales the colour and keeps alpha at 1, so the logo comes out of black and not out of
  // whatever lies behind it.
  const float color[4] = {brightness, brightness, brightness, 1.0f};
  // The virtual screen of the 2-D drawing until the screen placements land.
  const float width = 640.0f, height = 480.0f;
  // Two thirds of the height: 480 * 2 / 3 is 320. The first material fills the upper 320 units and
  // the second the remaining 160.
  const float split = height * 2.0f * 0.33333334f;
  R_AddCmdDrawStretchPic(0, 0, width, split, 0, 0, 1, 1, color, R_MaterialForHandle(cls.logoMaterial1));
  R_AddCmdDrawStretchPic(0, split, width, height - split, 0, 0, 1, 1, color, R_MaterialForHandle(cls.logoMaterial2));
  // The test is strict and comes after the drawing, so the first frame past the end is still
  // drawn, in black, before the state changes.
  if (t > end) CL_SetState(0, CA_DISCONNECTED);
}

void CL_StopLogoOrCinematic(int localClientNum) {
  // The state is read before it is changed, and the choice between opening and closing the menus
  // below depends on this old value.
  const connstate_t state = CL_State(localClientNum);
  // For a cinematic, the state change is left to CL_StopCinematic; a logo goes straight to
  // disconnected.
  if (state == CA_CINEMATIC) CL_StopCinematic(localClientNum);
  else CL_SetState(localClientNum, CA_DISCONNECTED);
  SND_StopSounds(0x20);
  if (UI_GetLoadedMenuCount() <= 0) return;
  client_ui_state_t &ui = clientUIActives[localClientNum];
  // Already disconnected means that no logo or cinematic was running, so the main menu is opened.
  // Ending a logo takes the other branch and closes the menus; a further call then finds the
  // disconnected state and opens the main menu.
  if (state == CA_DISCONNECTED) {
    OpenMainMenu(ui);
    SND_SetMasterFade(0.0f, 0.5f);
  } else {
    ui.menuFlags = 0;
    ui.keyCatchers &= ~KEYCATCH_UI;
    if (cl_paused) Dvar_SetInt(cl_paused, 0);
    Menu_CloseAll();
  }
}
