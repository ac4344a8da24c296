// What the game-type scripts run a match with: ending, restarting and changing the level, kicking
// and banning, server-info dvars, prints and announcements, team scores and radar, the winner,
// votes, the compass and minimap geometry and the game's end time.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bgame/bgame_public.h"
#include "delta/delta_public.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "game/script/gscr_functions.h"
#include "server/server_public.h"
#include "universal/universal_public.h"

namespace {

constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;
constexpr int CS_MAP_CENTER = 12;
constexpr int CS_GAME_INFO = 19;
constexpr int CS_MINIMAP = 1343;
// Values of level.levelChangeRequest. REQUEST_NONE must stay distinct from the others, because
// RefuseSecondRequest lets a request through when it finds that value.
constexpr int REQUEST_NONE = 0;
constexpr int REQUEST_RESTART = 1;
constexpr int REQUEST_MAP = 2;
constexpr int REQUEST_EXIT = 3;
// The 0x4100 below contains this same 0x100 bit, so a dvar that is merely marked and one that is
// created here both carry it.
constexpr uint16_t kScriptServerInfo = 0x100;
constexpr uint16_t kScriptCreatedServerInfo = 0x4100;
// A print's text is cut only to the room its command leaves in va's 1023 characters.
constexpr int kPrintRoom = 1023 - 4;
// The precision in %.*s takes two arguments, the length limit and then the text, so G_SHOWN_TEXT
// must come before the string.
constexpr const char *kTeamNoneError = "Illegal team string '%.*s'. Must be allies, axis, or none.";

// Takes a count, not an index, and the error names that count: NeedParams(2) with one parameter
// passed reports "parameter 2 does not exist".
void NeedParams(int count) {
  if (Scr_GetNumParam(kInst) < count) Scr_ErrorF(kInst, false, "parameter %d does not exist", count);
}

// The request already made this level, as the error that refuses another.
void RefuseSecondRequest(int same, const char *sameText) {
  // With nothing requested yet the caller goes on to record its own request. A pending request of
  // the caller's own kind gets sameText, and a different kind gets the exitlevel text, even when a
  // map change is what is pending.
  if (level.levelChangeRequest == REQUEST_NONE) return;
  Scr_Error(level.levelChangeRequest == same ? sameText : "exitlevel already called", kInst, false);
}

// The index counts from zero, so a parameter was passed when the count exceeds it: index 1 is read
// with two parameters, and gives 0 with one.
int OptionalInt(unsigned int param) {
  return Scr_GetNumParam(kInst) > static_cast<int>(param) ? Scr_GetInt(kInst, param) : 0;
}

// A map name is queued as console text: a character that ends or splits a command is refused.
bool IsCommandSafeName(const char *name) {
  // Read as unsigned so that bytes from 128 up are not negative and do not fall under the control
  // character test. Spaces pass, and so does an empty name.
  for (const unsigned char *c = reinterpret_cast<const unsigned char *>(name); *c; ++c)
    if (*c < 32 || *c == 127 || *c == ';' || *c == '"') return false;
  return true;
}

// Returns a reference, so the getter and the setter share one mapping. Any team but allies lands
// in slot 1, which is why callers resolve the team with "none" disallowed.
int &TeamScore(int team) { return level.teamScores[team == TEAM_ALLIES ? 0 : 1]; }

// The "winner" key of the game information, written only when it changes.
void SetWinner(const char *value) {
  char info[MAX_STRING_CHARS];
  // The whole string is read, changed and written back, so the other keys of the game information
  // survive.
  SV_GetConfigstring(CS_GAME_INFO, info, sizeof(info));
  // The comparison ignores case, and an equal value leaves the configstring untouched.
  if (!I_stricmp(Info_ValueForKey(info, "winner"), value)) return;
  Info_SetValueForKey(info, "winner", value);
  SV_SetConfigstring(CS_GAME_INFO, info);
}

// The announcement command of the message parameters from `first` on.
std::string AnnouncementCommand(unsigned int first) {
  char message[MAX_STRING_CHARS];
  // Stays an empty string when no parameter exists from `first` on, so the command is still well
  // formed.
  message[0] = 0;
  // The count becomes a last index below: with three parameters and `first` 1, parameters 1 to 2
  // are composed.
  const int count = Scr_GetNumParam(kInst);
  if (count > static_cast<int>(first))
    GScr_ComposeMessage(first, static_cast<unsigned int>(count - 1), "Announcement", message, sizeof(message));
  // The message may fill its buffer, and the command frames it in 6 more: va holds 1023.
  return va("%c \"%.*s\" 2", 'c', 1023 - 6, message);
}

// The vote configstrings a setter writes, in order: its own slot from the parameter first, then the
// later ones of time, yes and no from the level's fields (which the setters leave unchanged).
void WriteVoteConfigstrings(int own) {
  // Without a parameter there is no value for the setter's own slot, and the later slots are not
  // rewritten either.
  if (!Scr_GetNumParam(kInst)) return;
  SV_SetConfigstring(own, own == CS_VOTE_STRING ? Scr_GetString(kInst, 0) : va("%i", Scr_GetInt(kInst, 0)));
  // The three tests cascade: the string is followed by time, yes and no, the time by yes and no,
  // the yes count by no, and the no count by nothing.
  if (own == CS_VOTE_STRING) SV_SetConfigstring(CS_VOTE_TIME, va("%i", level.voteTime));
  if (own == CS_VOTE_STRING || own == CS_VOTE_TIME) SV_SetConfigstring(CS_VOTE_YES, va("%i", level.voteYes));
  if (own != CS_VOTE_NO) SV_SetConfigstring(CS_VOTE_NO, va("%i", level.voteNo));
}

}  // namespace

// Turns a script string into a team by comparing string ids with the preset constants, so no text
// is compared. "none" gives TEAM_FREE when allowNone is set and is an error otherwise.
int GScr_TeamParam(unsigned int param, bool allowNone) {
  const scr_string_t team = Scr_GetStringId(kInst, param);
  if (team == scr_const.allies) return TEAM_ALLIES;
  if (team == scr_const.axis) return TEAM_AXIS;
  if (allowNone && team == scr_const.none) return TEAM_FREE;
  // The text is looked up just for the error message; the accepted cases have returned by now.
  const char *text = Scr_StringIdToText(team, kInst);
  Scr_ParamError(param,
                 allowNone ? va(kTeamNoneError, G_SHOWN_TEXT, text)
                           : va("Illegal team string '%.*s'. Must be allies, or axis.", G_SHOWN_TEXT, text),
                 kInst);
  return TEAM_FREE;
}

// The yaw travels as configstring text and is in degrees, as GScr_SetMiniMap's conversion shows.
// Text that does not start with a number gives 0, since atof does.
float G_GetNorthYaw() {
  char text[32];
  SV_GetConfigstring(CS_NORTHYAW, text, sizeof(text));
  return static_cast<float>(atof(text));
}

void GScr_MapRestart() {
  // Must come before the assignment below, which would otherwise overwrite the earlier request
  // that the check looks at.
  RefuseSecondRequest(REQUEST_RESTART, "map_restart already called");
  level.levelChangeRequest = REQUEST_RESTART;
  level.keepPersistentOnChange = OptionalInt(0);
  // This queues console text, so the restart does not happen inside this call; the level fields
  // are already set when the command runs.
  Cbuf_AddText(0, "fast_restart\n");
}

void GScr_Map() {
  if (!Scr_GetNumParam(kInst)) return;
  const char *name = Scr_GetString(kInst, 0);
  // Checked before the name is pasted into the "map" command, where a semicolon or quote would
  // change how the console splits the line.
  if (!IsCommandSafeName(name))
    Scr_ParamErrorF(0, kInst, "map name \"%.*s\" holds a character a console command cannot carry", G_SHOWN_TEXT, name);
  // An unknown map returns before any request is recorded, so a later map, restart or exit call is
  // still accepted.
  if (!SV_MapExists(name)) return;
  RefuseSecondRequest(REQUEST_MAP, "map already called");
  level.levelChangeRequest = REQUEST_MAP;
  // Parameter 0 is the map name here, so the persistence flag is parameter 1; the restart and the
  // exit take it as parameter 0.
  level.keepPersistentOnChange = OptionalInt(1);
  Cbuf_AddText(0, va("map %s\n", name));
}

void GScr_ExitLevel() {
  // Any request but a restart (an earlier map or exit) is refused as "exitlevel already called".
  RefuseSecondRequest(REQUEST_RESTART, "map_restart already called");
  level.levelChangeRequest = REQUEST_EXIT;
  level.keepPersistentOnChange = OptionalInt(0);
  Com_DPrintf(CON_CHANNEL_DONT_FILTER, "\n*******SERVER: SV_MatchEnd called, doing nothing.\n");
  // Called directly, unlike the restart and the map change, which go through the command buffer.
  ExitLevel();
}

void GScr_MakeDvarServerInfo() {
  const char *name = Scr_GetString(kInst, 0);
  // A backslash or other odd character in a key would corrupt the server info.
  if (!Dvar_IsValidName(name)) Scr_ParamErrorF(0, kInst, "Dvar %.*s has an invalid dvar name", G_SHOWN_TEXT, name);
  if (dvar_t *dvar = Dvar_FindVar(name)) {
    // An existing dvar gains the flag and keeps its value; a second parameter is not read.
    dvar->flags |= kScriptServerInfo;
    return;
  }
  // A value is needed just for a dvar that does not exist yet, so the count is checked after the
  // lookup.
  NeedParams(2);
  char value[MAX_STRING_CHARS];
  // A value of istring type is composed like a message from parameter 1 alone, while other values
  // are copied as strings and cut to the buffer.
  if (Scr_GetType(kInst, 1) == SCR_TYPE_ISTRING) {
    GScr_ComposeMessage(1, 1, "Dvar Value", value, sizeof(value));
  } else {
    I_strncpyz(value, Scr_GetString(kInst, 1), sizeof(value));
  }
  // Double quotes become apostrophes before registration, so a value of say "hi" is stored as say
  // 'hi'.
  for (char *c = value; *c; ++c)
    if (*c == '"') *c = '\'';
  Dvar_RegisterString(name, value, kScriptCreatedServerInfo, "Script defined user info dvar");
}

void GScr_AllClientsPrint() {
  if (!Scr_GetNumParam(kInst)) return;
  // Client number -1 addresses all clients. The letter, the space and the two quotes are the four
  // characters kPrintRoom sets aside.
  SV_GameSendServerCommand(-1, SV_CMD_CAN_IGNORE, va("%c \"%.*s\"", 'e', kPrintRoom, Scr_GetString(kInst, 0)));
}

void GScr_ClientPrint() {
  if (!Scr_GetNumParam(kInst)) return;
  const gentity *ent = GScr_GetEntity(0);
  if (!ent) return;
  // A client's number is its entity's index in g_entities, which the pointer subtraction gives.
  SV_GameSendServerCommand(static_cast<int>(ent - g_entities), SV_CMD_CAN_IGNORE,
                           va("%c \"%.*s\"", 'e', kPrintRoom, Scr_GetString(kInst, 1)));
}

void GScr_MapExists() {
  if (!Scr_GetNumParam(kInst)) return;
  Scr_PushInt(kInst, SV_MapExists(Scr_GetString(kInst, 0)) ? 1 : 0);
}

void GScr_IsValidGameType() {
  if (!Scr_GetNumParam(kInst)) return;
  // A game type counts as valid when a display name is found for it; the name itself is not used.
  Scr_PushInt(kInst, GScr_FindGameTypeDisplayName(Scr_GetString(kInst, 0)) ? 1 : 0);
}

void GScr_SetVoteString() { WriteVoteConfigstrings(CS_VOTE_STRING); }
void GScr_SetVoteTime() { WriteVoteConfigstrings(CS_VOTE_TIME); }
void GScr_SetVoteYesCount() { WriteVoteConfigstrings(CS_VOTE_YES); }
void GScr_SetVoteNoCount() { WriteVoteConfigstrings(CS_VOTE_NO); }

// The number is formatted from an integer, so no script text reaches the command buffer.
void GScr_KickPlayer() { Cbuf_AddText(0, va("tempBanClient %i\n", Scr_GetInt(kInst, 0))); }
void GScr_BanPlayer() { Cbuf_AddText(0, va("banClient %i\n", Scr_GetInt(kInst, 0))); }

void GScr_ResetTimeout() { Scr_ResetLoopTimer(kInst); }

void GScr_IsPlayer() {
  NeedParams(1);
  int result = 0;
  // The type tests come before Scr_GetEntityRef, so a number, string or other object answers 0
  // instead of being read as an entity.
  if (Scr_GetType(kInst, 0) == SCR_TYPE_OBJECT && Scr_GetObjectType(kInst, 0) == SCR_TYPE_ENTITY) {
    const scr_entref_t ref = Scr_GetEntityRef(kInst, 0);
    // The class is tested first because entnum is used as an index into g_entities, which holds
    // just the entities of that class.
    result = ref.classnum == CLASS_NUM_ENTITY && g_entities[ref.entnum].client ? 1 : 0;
  }
  Scr_PushInt(kInst, result);
}

void GScr_IsPlayerNumber() {
  const int number = Scr_GetInt(kInst, 0);
  // Tests the range 0 to MAX_CLIENTS - 1; whether a client occupies the slot is not considered.
  Scr_PushInt(kInst, number >= 0 && number < MAX_CLIENTS ? 1 : 0);
}

void GScr_SetWinningPlayer() {
  const gentity *ent = GScr_GetEntity(0);
  if (!ent) return;
  // The number is stored plus one, so client 0 is written as "1" and does not collide with the "0"
  // GScr_SetWinningTeam writes for no team; teams use negative values.
  SetWinner(va("%i", static_cast<int>(ent - g_entities) + 1));
}

void GScr_SetWinningTeam() {
  const int team = GScr_TeamParam(0, true);
  SetWinner(team == TEAM_ALLIES ? "-2" : team == TEAM_AXIS ? "-1" : "0");
}

// The temporary string lives until the end of this statement, so the pointer stays valid
// throughout the send.
void GScr_Announcement() { SV_GameSendServerCommand(-1, SV_CMD_CAN_IGNORE, AnnouncementCommand(0).c_str()); }

void GScr_ClientAnnouncement() {
  const gentity *ent = GScr_GetEntity(0);
  if (!ent) return;
  const int number = static_cast<int>(ent - g_entities);
  // Parameter 0 is the entity, so the message starts at parameter 1. The string owns its text, so
  // a later va call cannot change it.
  const std::string command = AnnouncementCommand(1);
  // An entity numbered at or above sv_maxclients is not a client slot, and its announcement is
  // dropped without an error.
  if (number < Dvar_GetIntByName("sv_maxclients")) SV_GameSendServerCommand(number, SV_CMD_CAN_IGNORE, command.c_str());
}

void GScr_GetTeamScore() { Scr_PushInt(kInst, TeamScore(GScr_TeamParam(0, false))); }

void GScr_SetTeamScore() {
  // Both parameters are read before the score changes. Clients get one command per team: a score
  // of 5 for allies goes out as "H 5", for axis as "G 5".
  const int team = GScr_TeamParam(0, false);
  const int score = Scr_GetInt(kInst, 1);
  TeamScore(team) = score;
  level.teamScoresChanged = 1;
  SV_GameSendServerCommand(-1, SV_CMD_CAN_IGNORE, va("%c %i", team == TEAM_ALLIES ? 'H' : 'G', score));
}

void GScr_SetClientNameMode() {
  const scr_string_t mode = Scr_GetStringId(kInst, 0);
  if (mode == scr_const.auto_change) {
    level.manualNameChange = 0;
  } else if (mode == scr_const.manual_change) {
    level.manualNameChange = 1;
  } else {
    Scr_Error("Unknown mode", kInst, false);
  }
}

void GScr_UpdateClientNames() {
  // In manual mode a requested name waits until the script calls this, which is why the call is
  // refused in the automatic mode.
  if (!level.manualNameChange) Scr_Error("Only works in [manual_change] mode", kInst, false);
  for (int i = 0; i < level.maxclients && i < CLIENT_SLOT_COUNT; ++i) {
    gclient_t &client = g_clients[i];
    // Skips slots that are not fully connected and names that already match, so
    // ClientUserinfoChanged runs just for real changes, after the new name is in place.
    if (client.connected != CON_CONNECTED || !strcmp(client.requestedName, client.name)) continue;
    I_strncpyz(client.name, client.requestedName, sizeof(client.name));
    ClientUserinfoChanged(i);
  }
}

void GScr_GetTeamPlayersAlive() {
  const int team = GScr_TeamParam(0, false);
  const int maxclients = Dvar_GetIntByName("sv_maxclients");
  int alive = 0;
  for (int i = 0; i < maxclients && i < MAX_CLIENTS; ++i) {
    const gentity &ent = g_entities[i];
    // The client pointer is tested before the session is read through it. A team member with zero
    // or negative health does not count.
    if (ent.inuse && ent.client && ent.client->sess.sessionTeam == team && ent.health > 0) ++alive;
  }
  Scr_PushInt(kInst, alive);
}

void GScr_SetTeamRadar() {
  const int team = GScr_TeamParam(0, true);
  // Indexed by the team value itself, so "none" has its own slot under TEAM_FREE. Any nonzero
  // parameter is stored as 1.
  level.teamHasRadar[team] = Scr_GetInt(kInst, 1) ? 1 : 0;
}

void GScr_GetTeamRadar() { Scr_PushInt(kInst, level.teamHasRadar[GScr_TeamParam(0, true)]); }

void GScr_GetAssignedTeam() { Scr_PushInt(kInst, 0); }
void GScr_IsSplitscreen() { Scr_PushInt(kInst, 0); }

void GScr_SetMapCenter() {
  if (Scr_GetNumParam(kInst) != 1) Scr_Error("Expected 1 argument to setMapCenter()", kInst, false);
  float center[3];
  Scr_GetVector(kInst, 0, center);
  // The message code and the configstring get the same point; %g writes whole numbers without
  // decimals, so the origin becomes "0 0 0".
  MSG_SetMapCenter(center);
  SV_SetConfigstring(CS_MAP_CENTER, va("%g %g %g", center[0], center[1], center[2]));
}

void GScr_SetGameEndTime() {
  if (Scr_GetNumParam(kInst) != 1) Scr_Error("Expected 1 argument to setGameEndTime()", kInst, false);
  SV_SetGameEndTime(Scr_GetInt(kInst, 0));
}

void GScr_SetMiniMap() {
  if (Scr_GetNumParam(kInst) != 5) Scr_Error("Expecting 5 arguments", kInst, false);
  const char *material = Scr_GetString(kInst, 0);
  const float left = Scr_GetFloat(kInst, 1);
  const float top = Scr_GetFloat(kInst, 2);
  const float right = Scr_GetFloat(kInst, 3);
  const float bottom = Scr_GetFloat(kInst, 4);
  const float yaw = G_GetNorthYaw() * (3.14159265f / 180.0f);
  const float c = cosf(yaw);
  const float s = sinf(yaw);
  // Projects the diagonal between the corners onto east (s, -c) for the width and south (-c, -s)
  // for the height. With a yaw of 90, corners (-100, 200) and (300, -50) give a width of 400 and a
  // height of 250.
  const float width = s * (right - left) - c * (bottom - top);
  const float height = -c * (right - left) - s * (bottom - top);
  level.minimapSize[0] = width;
  level.minimapSize[1] = height;
  // A negative size means the second corner lies west or north of the first; a size of zero
  // passes.
  if (width < 0.0f || height < 0.0f)
    Scr_Error(
        "lower-right X and Y coordinates must be both south and east of upper-left X and Y coordinates in terms of "
        "the northyaw",
        kInst, false);
  level.minimapCorner[0] = left;
  level.minimapCorner[1] = top;
  // Clients receive the corners as given, not the computed sizes. The quotes keep a material name
  // with spaces in one piece.
  SV_SetConfigstring(CS_MINIMAP, va("\"%.*s\" %f %f %f %f", G_SHOWN_TEXT, material, left, top, right, bottom));
}

void GScr_GetNorthYaw() { Scr_PushFloat(kInst, G_GetNorthYaw()); }
