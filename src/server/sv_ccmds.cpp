// The operator's console commands: restarts and the map rotation, the kick and ban family, the
// status listings, info dumps and console chat.
#include <cstring>
#include <string>

#include "bgame/bgame_public.h"
#include "gfx/gfx_public.h"
#include "script/script_public.h"
#include "server/server.h"

namespace {

// Whether the level keeps its persistent data over an in-place restart.
bool g_keepPersistent;
// The server time after the last fast restart: a second one before the next frame is ignored.
int g_lastFastRestartTime = -1;

bool ServerRunning() { return Dvar_GetBoolByName("sv_running"); }

bool RequireRunning() {
  if (ServerRunning()) return true;
  Com_Printf(CON_CHANNEL_DONT_FILTER, "Server is not running.\n");
  return false;
}

// Bounds the slot loops and slot numbers below; without the dvar it falls back to the full size.
int MaxClients() { return sv_maxclients ? sv_maxclients->current.integer : SV_MAX_CLIENTS; }

bool IsHostClient(const sv_client_t *cl) { return cl->netchan.remoteAddress.type == NA_LOOPBACK; }

// The host's own client can be neither kicked nor banned: every client is told so.
void TellCannotKickHost() { SV_SendServerCommand(nullptr, SV_CMD_CAN_IGNORE, "%c \"EXE_CANNOTKICKHOSTPLAYER\"", 'e'); }


gclient_t *GameClient(sv_client_t *cl) { return cl->gameEntity ? cl->gameEntity->client : nullptr; }

// Finds the player named by the first argument, ignoring case, first by the name as it stands and
// then by its cleaned form. The lowest slot wins when names are equal. Failures other than a
// stopped server are printed here, so callers just return on null.
sv_client_t *PlayerByName() {
  if (!ServerRunning()) return nullptr;
  if (Cmd_Argc() < 2) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "No player specified.\n");
    return nullptr;
  }
  const char *wanted = Cmd_GetArg(1);
  const int count = MaxClients();
  for (int i = 0; i < count; ++i) {
    sv_client_t *cl = &svs.clients[i];
    // Free slots and zombies are passed over, so a player who has just been dropped can't be found
    // by name.
    if (cl->state < CS_CONNECTED) continue;
    if (!I_stricmp(cl->name, wanted)) return cl;
    // Cleaning works in place, so it is done on a copy and the client's own name stays as it is.
    char cleaned[64];
    I_strncpyz(cleaned, cl->name, sizeof(cleaned));
    I_CleanString(cleaned);
    if (!I_stricmp(cleaned, wanted)) return cl;
  }
  Com_Printf(CON_CHANNEL_DONT_FILTER, "Player %s is not on the server\n", wanted);
  return nullptr;
}

// Finds the client whose slot number is the first argument. Unlike the lookup by name it refuses
// only free slots, so a zombie can be returned too.
sv_client_t *PlayerByNumber() {
  if (!ServerRunning()) return nullptr;
  if (Cmd_Argc() < 2) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "No player specified.\n");
    return nullptr;
  }
  const char *text = Cmd_GetArg(1);
  for (const char *p = text; *p; ++p) {
    if (*p < '0' || *p > '9') {
      Com_Printf(CON_CHANNEL_DONT_FILTER, "Bad slot number: %s\n", text);
      return nullptr;
    }
  }
  // All digits: anything too long for a slot number is out of range, never an overflow.
  const int num = strlen(text) > 6 ? 1000000 : atoi(text);
  // A text of seven or more digits arrives here as 1000000 and is refused like any other slot past
  // the limit.
  if (num < 0 || num >= MaxClients()) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "Bad client slot: %i\n", num);
    return nullptr;
  }
  sv_client_t *cl = &svs.clients[num];
  if (cl->state == CS_FREE) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "Client %i is not active\n", num);
    return nullptr;
  }
  return cl;
}

// Drops one client as kicked; the host only gets told it cannot be. The GUID is the result (0 for
// the host), the cleaned name goes to `name`.
int KickClient(sv_client_t *cl, char *name, int size) {
  if (IsHostClient(cl)) {
    TellCannotKickHost();
    return 0;
  }
  // Not reached for the host, so `name` stays unwritten when the result is 0; callers must check
  // the result before they print it.
  I_strncpyz(name, cl->name, size);
  I_CleanString(name);
  SV_DropClient(cl, "EXE_PLAYERKICKED");
  cl->lastPacketTime = svs.time;
  return cl->guid;
}

// kick, tempBanUser (ban) and onlykick (no ban).
void KickByName(bool ban) {
  if (!RequireRunning()) return;
  if (Cmd_Argc() != 2) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "Usage: %s <player name>\n%s all = kick everyone\n", Cmd_GetArg(0),
               Cmd_GetArg(0));
    return;
  }
  char name[64];
  // The name lookup runs before the test for "all", so a player who is really called "all" is
  // kicked alone. Otherwise "all" first prints the message that no such player is on the server.
  sv_client_t *cl = PlayerByName();
  if (!cl) {
    if (I_stricmp(Cmd_GetArg(1), "all")) return;
    // Every client in the game or joining it; a zombie is already gone and keeps its grace time.
    const int count = MaxClients();
    for (int i = 0; i < count; ++i)
      if (svs.clients[i].state >= CS_CONNECTED) KickClient(&svs.clients[i], name, sizeof(name));
    // Kicking everyone adds no temporary bans, even when `ban` is set.
    return;
  }
  const int guid = KickClient(cl, name, sizeof(name));
  // A GUID of 0 ends here as well: there is nothing a ban could be keyed by, and for the host
  // nobody was kicked.
  if (!ban || !guid) return;
  Com_Printf(CON_CHANNEL_DONT_FILTER, "%s (guid %i) was kicked.\n", name, guid);
  SV_TempBanClient(cl);
}

// The same kick by slot number, with no form for everyone. The temporary ban again comes after the
// drop and only for a GUID other than 0.
void KickByNumber(bool ban) {
  if (!RequireRunning()) return;
  if (Cmd_Argc() != 2) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "Usage: %s <client number>\n", Cmd_GetArg(0));
    return;
  }
  sv_client_t *cl = PlayerByNumber();
  if (!cl) return;
  char name[64];
  const int guid = KickClient(cl, name, sizeof(name));
  if (!ban || !guid) return;
  Com_Printf(CON_CHANNEL_DONT_FILTER, "%s (guid %i) was kicked by the server\n", name, guid);
  SV_TempBanClient(cl);
}

void Kick_f() { KickByName(true); }
void OnlyKick_f() { KickByName(false); }
void ClientKick_f() { KickByNumber(false); }
void TempBanClient_f() { KickByNumber(true); }

void BanUser_f() {
  if (!RequireRunning()) return;
  if (Cmd_Argc() != 2) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "Usage: banUser <player name>\n");
    return;
  }
  if (sv_client_t *cl = PlayerByName()) SV_BanClient(cl);
}

void BanClient_f() {
  if (!RequireRunning()) return;
  if (Cmd_Argc() != 2) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "Usage: banClient <client number>\n");
    return;
  }
  if (sv_client_t *cl = PlayerByNumber()) SV_BanClient(cl);
}

// Needs no running server, since it works on the ban file alone and the player need not be
// connected.
void UnbanUser_f() {
  if (Cmd_Argc() != 2) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "Usage: %s <player name>\n", Cmd_GetArg(0));
    return;
  }
  SV_UnbanClient(Cmd_GetArg(1));
}

void MapRestart_f() { SV_MapRestart(false); }
void FastRestart_f() { SV_MapRestart(true); }
void MapRotate_f() { SV_MapRotate(); }
void Status_f() { SV_PrintStatus(false); }
void TeamStatus_f() { SV_PrintStatus(true); }

void ServerInfo_f() {
  Com_Printf(CON_CHANNEL_DONT_FILTER, "Server info settings:\n");
  Info_Print(Dvar_InfoString(DVAR_SERVERINFO));
}

void SystemInfo_f() {
  Com_Printf(CON_CHANNEL_DONT_FILTER, "System info settings:\n");
  Info_Print(Dvar_InfoString(DVAR_SYSTEMINFO));
}

void DumpUser_f() {
  if (!RequireRunning()) return;
  if (Cmd_Argc() != 2) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "Usage: %s <player name>\n", Cmd_GetArg(0));
    return;
  }
  sv_client_t *cl = PlayerByName();
  if (!cl) return;
  // The player's password is theirs alone: the listing shows that one is set, never what it is.
  char info[MAX_STRING_CHARS];
  // The masking below changes the string, so it is done on a copy; the client's real userinfo
  // keeps the password.
  I_strncpyz(info, cl->userinfo, sizeof(info));
  if (Info_ValueForKey(info, "password")[0]) Info_SetValueForKey(info, "password", "********");
  Com_Printf(CON_CHANNEL_DONT_FILTER, "userinfo\n");
  Com_Printf(CON_CHANNEL_DONT_FILTER, "--------\n");
  Info_Print(info);
}

void Heartbeat_f() {}
void GameCompleteStatus_f() {}

// "console: " and the arguments from `first` on; a text given in double quotes loses them.
void ConsoleChatText(int first, char *text, int size) {
  char joined[1016];
  // The sizes fit together: at most 1015 characters here, 9 for "console: " and the terminator
  // make 1025, which the callers' 1032 bytes hold.
  Cmd_ArgsBuffer(first, joined, sizeof(joined));
  char *body = joined;
  const size_t length = strlen(joined);
  if (joined[0] == '"') {
    // The opening quote and the last character go; a lone quote leaves nothing.
    if (length > 1) joined[length - 1] = 0;
    // For "hi" in quotes the length is 4: the character at index 3 is cut and the body starts at
    // index 1. For a lone quote the body points at the terminator.
    body = length > 1 ? joined + 1 : joined + length;
  }
  snprintf(text, static_cast<size_t>(size), "console: %s", body);
}

void Say_f() {
  if (!Com_IsDedicated()) return;
  if (!RequireRunning()) return;
  if (Cmd_Argc() < 2) return;
  char text[1032];
  ConsoleChatText(1, text, sizeof(text));
  // The console shows the line the players get.
  Com_Printf(CON_CHANNEL_DONT_FILTER, "%s\n", text);
  // The chat text goes in as an argument, not as part of the format, so a percent sign typed by
  // the operator is sent as it is.
  SV_SendServerCommand(nullptr, SV_CMD_CAN_IGNORE, "%c \"\x15%s\"", 'h', text);
}

void Tell_f() {
  if (!Com_IsDedicated()) return;
  if (!RequireRunning()) return;
  if (Cmd_Argc() < 3) return;
  const char *numText = Cmd_GetArg(1);
  // Only one to six digits pass, so atoi can neither overflow nor give a negative number, and the
  // upper bound below is the only range check needed. Bad input is dropped without a message.
  if (!numText[0] || strspn(numText, "0123456789") != strlen(numText) || strlen(numText) > 6) return;
  const int num = atoi(numText);
  if (num >= MaxClients()) return;
  sv_client_t *cl = &svs.clients[num];
  // Only a client fully in the game gets the line; one still connecting is refused before anything
  // is echoed.
  if (cl->state != CS_ACTIVE) return;
  char text[1032];
  ConsoleChatText(2, text, sizeof(text));
  Com_Printf(CON_CHANNEL_DONT_FILTER, "%s\n", text);
  SV_SendServerCommand(cl, SV_CMD_CAN_IGNORE, "%c \"\x15%s\"", 'h', text);
}

void SetPerk_f() {
  sv_client_t *cl = PlayerByName();
  if (!cl) return;
  // A missing argument is looked up as an empty name instead of reading past the arguments.
  const char *perk = Cmd_Argc() > 2 ? Cmd_GetArg(2) : "";
  const int index = BG_GetPerkIndexForName(perk);
  if (index >= PERK_COUNT) {
    Com_DPrintf(CON_CHANNEL_DONT_FILTER, "Unknown perk: %s\n", perk);
    return;
  }
  gclient_t *client = GameClient(cl);
  // A client can be connected and still have no game entity; there is no player state to change
  // then.
  if (!client) return;
  // The game client's perk bits are those of its player state.
  client->ps.perks |= 1 << index;
}

void ScriptUsage_f() { Scr_DumpScriptThreads(SCRIPTINSTANCE_SERVER); }
void StringUsage_f() { MT_PrintFreeBlocks(SCRIPTINSTANCE_SERVER); }

struct command_t {
  const char *name;
  xcommand_t function;
};

// Both command lists are filled from this table. "kick" and "tempBanUser" share one handler, which
// takes its name from argument 0 for the usage text.
const command_t kCommands[] = {
    {"map_restart", MapRestart_f},
    {"fast_restart", FastRestart_f},
    {"map_rotate", MapRotate_f},
    {"kick", Kick_f},
    {"tempBanUser", Kick_f},
    {"onlykick", OnlyKick_f},
    {"clientkick", ClientKick_f},
    {"tempBanClient", TempBanClient_f},
    {"banUser", BanUser_f},
    {"banClient", BanClient_f},
    {"unbanUser", UnbanUser_f},
    {"status", Status_f},
    {"teamstatus", TeamStatus_f},
    {"serverinfo", ServerInfo_f},
    {"systeminfo", SystemInfo_f},
    {"dumpuser", DumpUser_f},
    {"heartbeat", Heartbeat_f},
    {"setPerk", SetPerk_f},
    {"scriptUsage", ScriptUsage_f},
    {"stringUsage", StringUsage_f},
    {"gameCompleteStatus", GameCompleteStatus_f},
};
// Derived from the table, so the record arrays below grow with it when a command is added.
constexpr int kCommandCount = sizeof(kCommands) / sizeof(kCommands[0]);
// Storage for the registrations, one record per command and list. It is static so that it outlives
// the call that registers them.
cmd_function_s g_records[kCommandCount];
cmd_function_s g_serverRecords[kCommandCount];
cmd_function_s g_sayRecords[2];

// One whitespace-separated token of the rotation (a quoted one may hold blanks); false at the end.
bool NextRotationToken(std::string *rest, std::string *token) {
  // With ` map "a b" x` the first call skips the blank, yields `map` and leaves ` "a b" x`; the
  // second yields `a b` and leaves ` x`.
  size_t at = 0;
  while (at < rest->size() && static_cast<unsigned char>((*rest)[at]) <= ' ') ++at;
  if (at >= rest->size()) {
    rest->clear();
    return false;
  }
  size_t end = 0;
  if ((*rest)[at] == '"') {
    // A quote that is never closed takes everything to the end of the text. An empty pair of
    // quotes counts as a found token that is empty.
    end = rest->find('"', at + 1);
    *token = rest->substr(at + 1, (end == std::string::npos ? rest->size() : end) - at - 1);
    end = end == std::string::npos ? rest->size() : end + 1;
  } else {
    end = at;
    while (end < rest->size() && static_cast<unsigned char>((*rest)[end]) > ' ') ++end;
    *token = rest->substr(at, end - at);
  }
  rest->erase(0, end);
  return true;
}

// Takes the next token of sv_mapRotationCurrent and leaves the rest in it.
bool TakeRotationToken(std::string *token) {
  // The dvar itself holds the position in the rotation, so it carries over between calls. The
  // shortened text is written back even when no token was found, which turns leftover blanks into
  // an empty string.
  std::string rest = sv_mapRotationCurrent->current.string;
  const bool found = NextRotationToken(&rest, token);
  Dvar_SetString(sv_mapRotationCurrent, rest.c_str());
  return found;
}

}  // namespace

// Restarts the level in one of two ways. The full way spawns the server anew on the current map.
// The fast way keeps the server and its clients, restarts only the game programs, runs a few
// frames and then puts the kept clients back in.
void SV_MapRestart(bool fast) {
  R_WaitForRenderThread();
  R_WaitWorkerCmds();
  if (!RequireRunning()) return;
  SV_InitGameType();
  // Read only after SV_InitGameType has run; the rotation later compares its gametype entries with
  // this copy.
  I_strncpyz(sv.gametype, sv_gametype->current.string, sizeof(sv.gametype));
  const bool keepPersistent = g_keepPersistent;
  // A changed client limit forces the full way even when a fast restart was asked for.
  if (!fast || sv_maxclients->modified) {
    g_keepPersistent = false;
    char name[64];
    I_strncpyz(name, sv_mapname->current.string, sizeof(name));
    // Path separators are unified in the local copy: `a\b:c` becomes `a/b/c`.
    for (char *p = name; *p; ++p)
      if (*p == '\\' || *p == ':') *p = '/';
    SV_SpawnServer(name);
    return;
  }
  // The time is stored at the end of a fast restart, so this holds until svs.time moves on.
  if (svs.time == g_lastFastRestartTime) return;
  for (const sv_client_t &cl : svs.clients)
    if (cl.state >= CS_CONNECTED) NET_OutOfBandPrint(NS_SERVER, cl.netchan.remoteAddress, "fastrestart");
  Dvar_ClearScriptServerInfoFlags();
  SV_ResetSnapshotRings();
  const int id = sv_serverid->current.integer;
  // Only the low four bits count up and they wrap within themselves: 0x23 becomes 0x24, and 0x2F
  // becomes 0x20. The upper bits stay as they were.
  Dvar_SetInt(sv_serverid, (id & ~0xF) | ((id + 1) & 0xF));
  sv.state = SS_LOADING;
  serverState = SS_LOADING;
  sv_restarting = 1;
  bool kept[SV_MAX_CLIENTS];
  // Records who is connected before the game programs restart; the loop further down goes by this
  // list.
  SV_MarkConnectedClients(kept);
  SV_RestartGameProgs(keepPersistent);
  // Lets the restarted game run for 300 ms of server time, in steps of 100, before any client is
  // put back. The state is still loading during these frames.
  for (int i = 0; i < 3; ++i) {
    svs.time += 100;
    SV_RunFrame();
  }
  for (int i = 0; i < SV_MAX_CLIENTS; ++i) {
    sv_client_t &cl = svs.clients[i];
    // A client may have been dropped since the list was made, so its state is checked again.
    if (!kept[i] || cl.state < CS_CONNECTED) continue;
    SV_AddServerCommand(&cl, SV_CMD_RELIABLE, va("%c", keepPersistent ? 'n' : 'B'));
    // A non-null result is the reason for refusing the client and becomes its drop message.
    if (const char *denied = SV_ReconnectClient(i)) {
      SV_DropClient(&cl, denied);
      Com_Printf(CON_CHANNEL_DONT_FILTER, "SV_MapRestart_f: dropped client %i - denied!\n", i);
      continue;
    }
    // Only clients that are active at this point enter the world here, with their last command;
    // the others just stay connected.
    if (cl.state == CS_ACTIVE) SV_ClientEnterWorld(&cl, &cl.lastUsercmd);
  }
  sv.state = SS_GAME;
  serverState = SS_GAME;
  sv_restarting = 0;
  // Stored after the extra frames, so it is the time the server really resumes at.
  g_lastFastRestartTime = svs.time;
}

// Plays the rotation up to its next map. With "gametype dm map a map b" the first call sets dm,
// loads a and leaves " map b"; the second loads b; the third finds nothing left and starts over
// from sv_mapRotation. If no map can be found the current one is restarted fast.
void SV_MapRotate() {
  Com_Printf(CON_CHANNEL_DONT_FILTER, "map_rotate...\n\n");
  Com_Printf(CON_CHANNEL_DONT_FILTER, "\"sv_mapRotation\" is:\"%s\"\n\n", sv_mapRotation->current.string);
  Com_Printf(CON_CHANNEL_DONT_FILTER, "\"sv_mapRotationCurrent\" is:\"%s\"\n\n", sv_mapRotationCurrent->current.string);
  if (!sv_mapRotationCurrent->current.string[0]) Dvar_SetString(sv_mapRotationCurrent, sv_mapRotation->current.string);
  std::string token;
  if (!TakeRotationToken(&token)) {
    // Reached when the current list held nothing but blanks. It is refilled once; a second failure
    // means that sv_mapRotation itself has no token.
    Dvar_SetString(sv_mapRotationCurrent, sv_mapRotation->current.string);
    if (!TakeRotationToken(&token)) {
      Com_Printf(CON_CHANNEL_DONT_FILTER, "No map specified in sv_mapRotation - forcing map_restart.\n");
      SV_MapRestart(true);
      return;
    }
  }
  for (;;) {
    if (!I_stricmp(token.c_str(), "gametype")) {
      std::string gametype;
      if (!TakeRotationToken(&gametype)) {
        Com_Printf(CON_CHANNEL_DONT_FILTER,
                   "No gametype specified after 'gametype' keyword in sv_mapRotation - forcing map_restart.\n");
        SV_MapRestart(true);
        return;
      }
      Com_Printf(CON_CHANNEL_DONT_FILTER, "Setting g_gametype: %s.\n", gametype.c_str());
      if (I_stricmp(sv.gametype, gametype.c_str())) g_keepPersistent = false;
      // Set before the map command runs, and the loop goes on, because a gametype entry alone does
      // not end the rotation step.
      Dvar_SetStringByName("g_gametype", gametype.c_str());
    } else if (!I_stricmp(token.c_str(), "map")) {
      std::string map;
      if (!TakeRotationToken(&map)) {
        Com_Printf(CON_CHANNEL_DONT_FILTER,
                   "No map specified after 'map' keyword in sv_mapRotation - forcing map_restart.\n");
        SV_MapRestart(true);
        return;
      }
      Com_Printf(CON_CHANNEL_DONT_FILTER, "Setting map: %s.\n", map.c_str());
      // The map name is one argument of the command: nothing in it can end the line or add another.
      std::string quoted;
      for (char c : map)
        if (c != '"' && static_cast<unsigned char>(c) >= ' ') quoted += c;
      // The map command reads no more than a short name of it: a longer token is cut to the
      // command's room in va's 1023 (its 7 other characters), instead of overrunning it, which
      // dropped the server.
      Cmd_ExecuteSingleCommand(0, 0, va("map \"%.*s\"\n", 1023 - 7, quoted.c_str()));
      // What follows the map stays in sv_mapRotationCurrent for the next call.
      return;
    } else {
      Com_Printf(CON_CHANNEL_DONT_FILTER, "Unknown keyword '%s' in sv_mapRotation.\n", token.c_str());
    }
    // The list is not refilled inside the loop. Each pass takes at least one token, so a rotation
    // without any map runs out and ends in a restart instead of looping forever.
    if (!TakeRotationToken(&token)) {
      Com_Printf(CON_CHANNEL_DONT_FILTER, "No map specified in sv_mapRotation - forcing map_restart.\n");
      SV_MapRestart(true);
      return;
    }
  }
}

// Prints one row per slot that is not free, zombies included. The widths below follow the dashes
// of the header, so a change to one needs the same change to the other.
void SV_PrintStatus(bool withTeam) {
  if (!RequireRunning()) return;
  Com_Printf(CON_CHANNEL_DONT_FILTER, "map: %s\n", sv_mapname->current.string);
  if (withTeam) {
    Com_Printf(CON_CHANNEL_DONT_FILTER,
               "num score ping guid       name            team lastmsg address               qport  rate\n");
    Com_Printf(CON_CHANNEL_DONT_FILTER,
               "--- ----- ---- ---------- --------------- ---- ------- --------------------- ------ -----\n");
  } else {
    Com_Printf(CON_CHANNEL_DONT_FILTER,
               "num score ping guid       name            lastmsg address               qport  rate\n");
    Com_Printf(CON_CHANNEL_DONT_FILTER,
               "--- ----- ---- ---------- --------------- ------- --------------------- ------ -----\n");
  }
  const int count = MaxClients();
  for (int i = 0; i < count; ++i) {
    sv_client_t *cl = &svs.clients[i];
    if (cl->state == CS_FREE) continue;
    // Null for a client with no game entity, which then shows 0 for score and team.
    const gclient_t *client = GameClient(cl);
    // The row is gathered in a string of its own because va's buffer is reused: each piece is
    // appended before the next call can overwrite it.
    std::string row = va("%3i ", i);
    row += va("%5i ", client ? client->sess.score : 0);
    if (cl->state == CS_CONNECTED) row += "CNCT ";
    else if (cl->state == CS_ZOMBIE) row += "ZMBI ";
    else row += va("%4i ", cl->ping < 9999 ? cl->ping : 9999);
    row += va("%6i ", cl->guid);
    // The ^7 sets the colour back, so a coloured name does not tint the columns after it.
    row += va("%s^7", cl->name);
    // Colour codes take no room on screen, so the padding goes by the drawn length: "^1Bob" counts
    // as 3 and gets 13 blanks. A name of 16 or more gets none.
    for (int visible = I_DrawStrlen(cl->name); visible < 16; ++visible) row += ' ';
    if (withTeam) row += va("%4i ", client ? client->sess.sessionTeam : 0);
    row += va("%7i ", svs.time - cl->lastPacketTime);
    const char *address = NET_AdrToString(cl->netchan.remoteAddress);
    row += address;
    // Fills the address to 22 characters, the 21 dashes and a blank: a text of 14 gets 8.
    for (size_t n = strlen(address); n < 22; ++n) row += ' ';
    row += va("%6i", cl->netchan.qport);
    row += va(" %5i", cl->rate);
    row += "\n";
    // Printed through "%s" because a player's name may contain percent signs.
    Com_Printf(CON_CHANNEL_DONT_FILTER, "%s", row.c_str());
  }
  Com_Printf(CON_CHANNEL_DONT_FILTER, "\n");
}

void SV_AddOperatorCommands() {
  // Registered once per command list: a second server start finds them there.
  if (!Cmd_FindCommand(kCommands[0].name)) {
    for (int i = 0; i < kCommandCount; ++i) {
      Cmd_AddCommand(kCommands[i].name, kCommands[i].function, &g_records[i]);
      Cmd_AddServerCommand(kCommands[i].name, kCommands[i].function, &g_serverRecords[i]);
    }
  }
  // Outside the check above, so it is called at every server start; it has a check of its own.
  if (Com_IsDedicated()) SV_AddDedicatedCommands();
}

// "say" stands for both commands: they are added together, so finding it means that "tell" is
// there too and its record must not be added again.
void SV_AddDedicatedCommands() {
  if (Cmd_FindCommand("say")) return;
  Cmd_AddCommand("say", Say_f, &g_sayRecords[0]);
  Cmd_AddCommand("tell", Tell_f, &g_sayRecords[1]);
}
