// The client game's calls into the client: user commands, snapshots and server commands; its start
// after the game state; the client's server time following the snapshots; the team colours.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/client.h"
#include "collision/collision_public.h"
#include "database/database_public.h"
#include "gfx/gfx_public.h"
#include "universal/universal_public.h"

namespace {
// Capacity of the entity array in the snapshot handed to the client game; CL_GetSnapshot cuts
// longer lists down to it.
constexpr int MAX_CG_ENTITIES = 512;
constexpr int MAX_CG_CLIENTS = 64;
// A bit of snapFlags. While a snapshot carries it, CL_FirstSnapshot refuses to make the client
// active.
constexpr int SNAPFLAG_NOT_ACTIVE = 2;

// Red, green, blue and alpha from 0 to 1, indexed by the colour digit. CL_ColorFromCode also uses
// the last entry, white, for characters it doesn't know.
const float kColorTable[8][4] = {
    {0, 0, 0, 1}, {1, 0.2f, 0.2f, 1}, {0, 1, 0, 1}, {1, 1, 0, 1},
    {0, 0, 1, 1}, {0, 1, 1, 1},       {0.93f, 0.75f, 0.38f, 1}, {1, 1, 1, 1},
};
float g_teamColorAllies[4] = {1, 1, 1, 1};
float g_teamColorAxis[4] = {1, 1, 1, 1};

bool DvarOn(const char *name) { return Dvar_GetBoolByName(name); }

float EngineTimeScale() {
  float scale = 1.0f;
  for (const dvar_t *dvar : {com_timescale, com_timescaleGame})
    if (dvar && dvar->type == DVAR_TYPE_FLOAT) scale *= dvar->current.value;
  return scale;
}

// Accepts a colour dvar in bytes (51 becomes 0.2) or a four-float dvar. With neither, red, green
// and blue keep their previous values.
void ReadTeamColor(const char *name, float *out) {
  const dvar_t *dvar = Dvar_FindVar(name);
  if (dvar && dvar->type == DVAR_TYPE_COLOR) {
    for (int i = 0; i < 4; ++i) out[i] = dvar->current.color[i] / 255.0f;
  } else if (dvar && dvar->type == DVAR_TYPE_FLOAT_4) {
    for (int i = 0; i < 4; ++i) out[i] = dvar->current.vector[i];
  }
  // Team colours are opaque, whatever alpha the dvar holds.
  out[3] = 1.0f;
}

void StoreCodeColor(char code, const float *rgba) {
  uint8_t bytes[4];
  for (int i = 0; i < 4; ++i) {
    // Clamped first, because converting a float outside the byte's range is undefined. Adding a
    // half then rounds to nearest: 0.5 gives 127.5 and is stored as 128.
    const float v = rgba[i] < 0 ? 0 : (rgba[i] > 1 ? 1 : rgba[i]);
    bytes[i] = static_cast<uint8_t>(v * 255.0f + 0.5f);
  }
  R_SetCodeColor(code, bytes);
}
}  // namespace

// Assembly buffer for a configstring sent in pieces. It keeps its text between calls of
// CL_CGameNeedsServerCommand: "x" starts it, "y" extends it and "z" completes it.
char clBigConfigString[BIG_INFO_STRING];

int CL_GetCurrentCmdNumber(int localClientNum) { return clients[localClientNum].userCmdNumber; }

// Reads from a ring that holds the last CMD_BACKUP commands. A number not yet created is an error;
// one whose slot has been reused returns false and leaves out untouched.
bool CL_GetUserCmd(int localClientNum, int cmdNumber, usercmd_t *out) {
  const client_active_t &cl = clients[localClientNum];
  if (cmdNumber > cl.userCmdNumber) Com_Error(ERR_DROP, "\x15" "CL_GetUserCmd: %i >= %i", cmdNumber, cl.userCmdNumber);
  if (cmdNumber <= cl.userCmdNumber - CMD_BACKUP) return false;
  *out = cl.userCmds[cmdNumber & CMD_MASK];
  return true;
}

void CL_AdjustUserCmdAngles(int localClientNum, int cmdNumber, const float *delta) {
  client_active_t &cl = clients[localClientNum];
  if (cmdNumber > cl.userCmdNumber)
    Com_Error(ERR_DROP, "\x15" "CL_AdjustUserCmdAngles: %i >= %i", cmdNumber, cl.userCmdNumber);
  // The slot now holds a newer command, so turning it would change the wrong one.
  if (cmdNumber <= cl.userCmdNumber - CMD_BACKUP) return;
  usercmd_t &cmd = cl.userCmds[cmdNumber & CMD_MASK];
  // Through 64 bits: a seat's turn is the move's change of the delta angles, which a server's view
  // clamp can take far past the int range in units, or make infinite or no number. Past 2^40 units
  // a float is whole turns, which code as 0, and so do the infinite and no number.
  for (int i = 0; i < 3; ++i) {
    // Command angles are 16-bit units, 65536 to a full turn: the first factor turns them into
    // degrees, the second back. A stored 16384 is 90 degrees; a delta of 300 makes 390 degrees, or
    // about 70997 units.
    const float units = (delta[i] + static_cast<float>(cmd.angles[i]) * 0.0054931640625f) * 182.04445f;
    // The mask wraps the sum into one turn: 70997 becomes 5461, about 30 degrees, and -16384
    // becomes 49152, or 270 degrees. The magnitude test also keeps the conversion to 64 bits
    // within range.
    cmd.angles[i] = fabsf(units) < 0x1p62f ? static_cast<int>(static_cast<int64_t>(units) & 0xFFFF) : 0;
  }
}

void CL_AddViewAngles(int localClientNum, const float *delta) {
  Vec3Add(clients[localClientNum].viewAngles, delta, clients[localClientNum].viewAngles);
}

void CL_ZeroViewAngles(int localClientNum) {
  float *angles = clients[localClientNum].viewAngles;
  angles[0] = angles[1] = angles[2] = 0;
}

int CL_GetServerId(int localClientNum) { return clients[localClientNum].serverId; }

int CL_GetLatestSnapshotNumber(int localClientNum) { return clients[localClientNum].snap.messageNum; }

void CL_GetCurrentSnapshotNumber(int localClientNum, int *snapshotNumber, int *serverTime) {
  *snapshotNumber = clients[localClientNum].snap.messageNum;
  *serverTime = clients[localClientNum].snap.serverTime;
}

int CL_GetServerTime(int localClientNum) { return clients[localClientNum].serverTime; }

// Copies one stored snapshot out of the shared rings. False means that it is too old, was not
// valid, or has had its entities or clients overwritten; out is filled only after all these checks
// pass.
bool CL_GetSnapshot(int localClientNum, int snapshotNumber, cg_snapshot_t *out) {
  const client_active_t &cl = clients[localClientNum];
  if (snapshotNumber > cl.snap.messageNum)
    Com_Error(ERR_DROP, "\x15" "CL_GetSnapshot: snapshotNumber > cl->snapshot.messageNum");
  // Subtracted in 64 bits because a very negative snapshotNumber would overflow an int.
  if (int64_t{cl.snap.messageNum} - snapshotNumber >= PACKET_BACKUP) return false;
  const client_snapshot_t &snap = cl.snapshots[snapshotNumber & PACKET_MASK];
  if (!snap.valid) return false;
  // Snapshots share one entity ring and keep only their starting position in it. Once the running
  // count is a whole ring past that start, newer entities have begun to replace this snapshot's
  // own. The clients follow the same rule.
  if (cl.parseEntitiesNum - snap.parseEntitiesNum >= MAX_PARSE_ENTITIES) return false;
  if (cl.parseClientsNum - snap.parseClientsNum >= MAX_PARSE_CLIENTS) return false;
  out->snapFlags = snap.snapFlags;
  out->ping = snap.ping;
  out->serverTime = snap.serverTime;
  out->physicsTime = snap.physicsTime;
  out->ps = snap.ps;
  out->serverCommandSequence = snap.serverCommandNum;
  int count = snap.numEntities;
  // With 600 entities the first 512 are copied and 88 are dropped. This is reported but isn't an
  // error.
  if (count > MAX_CG_ENTITIES) {
    if (DvarOn("com_statmon")) Com_StatMonWarning(5, "code_warning_snapshotents");
    else Com_DPrintf(CON_CHANNEL_CLIENT, "CL_GetSnapshot: truncated %i entities to %i\n", count, MAX_CG_ENTITIES);
    count = MAX_CG_ENTITIES;
  }
  out->numEntities = count;
  // The mask is applied per entity since a snapshot's run can wrap past the end of the ring.
  for (int i = 0; i < count; ++i) out->entities[i] = cl.parseEntities[(snap.parseEntitiesNum + i) & PARSE_MASK];
  count = snap.numClients < MAX_CG_CLIENTS ? snap.numClients : MAX_CG_CLIENTS;
  out->numClients = count;
  for (int i = 0; i < count; ++i) out->clients[i] = cl.parseClients[(snap.parseClientsNum + i) & PARSE_MASK];
  return true;
}

// Prints in slot order, not by age, so the numbers shown are slots. The caller masks its wanted
// number in the same way, which lets the two be matched.
void CL_DumpServerCommands() {
  const client_connection_t &clc = clientConnections[0];
  for (int i = 0; i < MAX_RELIABLE_COMMANDS; ++i)
    Com_PrintError(CON_CHANNEL_ERROR, "cmd %5d: '%s'\n", i, clc.serverCommands[i]);
}

// Fetches a server command and does the client's own part of it. True leaves the command
// tokenised, so its arguments can still be read; false means there is nothing to run, as with a
// piece of an unfinished configstring.
bool CL_CGameNeedsServerCommand(int localClientNum, int serverCommandNumber) {
  client_connection_t &clc = clientConnections[localClientNum];
  // The ring holds the last MAX_RELIABLE_COMMANDS commands, and anything older has been
  // overwritten. A demo skips such a command, while a live connection is dropped because its state
  // would no longer match the server's.
  if (serverCommandNumber <= static_cast<int64_t>(clc.serverCommandSequence) - MAX_RELIABLE_COMMANDS) {
    if (clc.demoplaying) return false;
    Com_PrintError(CON_CHANNEL_ERROR, "===== CL_CGameNeedsServerCommand =====\n");
    Com_PrintError(CON_CHANNEL_ERROR, "serverCommandNumber: %d\n", serverCommandNumber & RELIABLE_MASK);
    CL_DumpServerCommands();
    Com_Error(ERR_DROP, "\x15" "CL_CGameNeedsServerCommand: \x14" "EXE_ERR_RELIABLE_CYCLED_OUT");
  }
  if (serverCommandNumber > clc.serverCommandSequence)
    Com_Error(ERR_DROP, "\x15" "CL_CGameNeedsServerCommand: \x14" "EXE_ERR_NOT_RECEIVED");
  // Recorded before the text is looked at, so pieces that return false count as executed too.
  // CL_InitCGame passes this number to the client game's start.
  clc.lastExecutedServerCommand = serverCommandNumber;
  const char *text = clc.serverCommands[serverCommandNumber & RELIABLE_MASK];
  if (DvarOn("cl_showServerCommands")) Com_DPrintf(CON_CHANNEL_CLIENT, "serverCommand: %i : %s\n", serverCommandNumber, text);
  // The big configstring is tokenised from a copy: its assembly buffer is refilled by the next "x".
  char assembled[BIG_INFO_STRING];
  // One pass is enough except for "z", which goes round again with the assembled text. "x 5 ab",
  // "y 5 cd" and "z 5 ef" build "d 5 abcdef", and the second pass handles that as an ordinary "d".
  for (;;) {
    Cmd_TokenizeString(text);
    const char kind = Cmd_GetArg(0)[0];
    if (kind == 'B' || kind == 'n') {
      Con_ClearNotify(localClientNum);
      // Empties the whole command ring but leaves userCmdNumber alone, so CL_GetUserCmd returns
      // zeroed commands for recent numbers until new ones are stored.
      memset(clients[localClientNum].userCmds, 0, sizeof(clients[localClientNum].userCmds));
      return true;
    }
    if (kind == 'd') {
      Cmd_EndTokenizedString();
      // Split again into at most three arguments, so that a value containing spaces stays whole in
      // the third. The earlier tokenising has to be ended first.
      Cmd_TokenizeStringToStack(&cmd_args, text, 3);
      CL_ConfigstringModified();
      return true;
    }
    if (kind == 'w') {
      if (Cmd_Argc() >= 2) {
        char reason[MAX_STRING_CHARS];
        // Copied out because the argument belongs to the tokenised string, which is ended before
        // the drop.
        I_strncpyz(reason, Cmd_GetArg(1), sizeof(reason));
        Cmd_EndTokenizedString();
        CL_DropWithReason(reason);
      }
      Cmd_EndTokenizedString();
      Com_Error(ERR_SERVERDISCONNECT, "EXE_SERVER_DISCONNECTED");
    }
    if (kind == 'x') {
      Cmd_EndTokenizedString();
      Cmd_TokenizeStringToStack(&cmd_args, text, 3);
      // Writes the prefix of a "d" command, so the finished text can be read like one. Any
      // unfinished assembly is overwritten.
      snprintf(clBigConfigString, sizeof(clBigConfigString), "%c %s %s", 'd', Cmd_GetArg(1), Cmd_GetArg(2));
      Cmd_EndTokenizedString();
      return false;
    }
    if (kind == 'y' || kind == 'z') {
      Cmd_EndTokenizedString();
      Cmd_TokenizeStringToStack(&cmd_args, text, 3);
      const size_t limit = kind == 'y' ? BIG_INFO_STRING : BIG_INFO_STRING - 1;
      const char *piece = Cmd_GetArg(2);
      // Must come before the strcat, which has no bound of its own. A "y" may fill the buffer up
      // to its terminator; a "z" must leave one more character free.
      if (strlen(clBigConfigString) + strlen(piece) >= limit) {
        Cmd_EndTokenizedString();
        Com_Error(ERR_DROP, "\x15" "bcs exceeded BIG_INFO_STRING");
      }
      // Read while the tokens still exist, since piece points into them.
      const bool grew = piece[0] != 0;
      strcat(clBigConfigString, piece);
      Cmd_EndTokenizedString();
      if (kind == 'y') return false;
      // A server's assembly that is itself a "z" with nothing to add would be read again for ever:
      // it is dropped.
      if (!grew && text == assembled) return false;
      I_strncpyz(assembled, clBigConfigString, sizeof(assembled));
      text = assembled;
      continue;
    }
    return true;
  }
}

// Without fast files the map file is loaded before the collision is built. When the server runs in
// this process, the work ends after CM_LoadMap.
void CL_LoadWorldCollision(const char *bspPath) {
  if (!Dvar_GetBoolByName("useFastFile")) Com_LoadBsp(bspPath);
  uint32_t checksum = 0;
  CM_LoadMap(bspPath, &checksum);
  // The own server has linked the models and loaded the world's data already.
  if (com_sv_running->current.enabled) return;
  CM_LinkAllStaticModels();
  if (!Dvar_GetBoolByName("useFastFile")) Com_LoadWorldFromBsp(bspPath);
}

int CL_LoadRenderWorld(const char *bspPath) {
  int checksum = 0;
  // The world belongs to the renderer: a client game started without it loads none.
  if (!cls.rendererStarted) return checksum;
  R_LoadWorld(bspPath, &checksum);
  // Runs after R_LoadWorld, and only in the mode in which CL_LoadWorldCollision calls Com_LoadBsp.
  if (!Dvar_GetBoolByName("useFastFile")) Com_CleanupBsp();
  return checksum;
}

namespace {
// Figure listed for the current map, or 0 when there is none.
int g_expectedHunkUsage;
}  // namespace

int CL_GetExpectedHunkUsage() { return g_expectedHunkUsage; }
void CL_ClearExpectedHunkUsage() { g_expectedHunkUsage = 0; }

// Looks the map up in a text list of name and number pairs. Case is ignored and the first match
// wins; a missing file or an unlisted map leaves 0.
void CL_ReadHunkUsage(const char *bspPath) {
  g_expectedHunkUsage = 0;
  void *buffer = nullptr;
  // The file system's rules hold as for every read: a loose copy in the main folder is refused.
  if (FS_ReadFile("hunkusage.dat", &buffer) < 0 || !buffer) return;
  const char *text = static_cast<const char *>(buffer);
  Com_BeginParseSession("hunkusage.dat");
  for (;;) {
    const std::string name = Com_Parse(&text);
    if (name.empty()) break;
    const std::string usage = Com_Parse(&text);
    // A name at the end of the list without a number is ignored.
    if (usage.empty()) break;
    if (!I_stricmp(name.c_str(), bspPath)) {
      g_expectedHunkUsage = atoi(usage.c_str());
      break;
    }
  }
  Com_EndParseSession();
  // Freed last, because text points into this buffer during the whole parse.
  FS_FreeFile(buffer);
}

// Starts the client game from the received game state. Configstring 0 must be in place, as the map
// name comes from it.
void CL_InitCGame(int localClientNum) {
  client_connection_t &clc = clientConnections[localClientNum];
  client_active_t &cl = clients[localClientNum];
  client_ui_state_t &ui = clientUIActives[localClientNum];
  const int start = Sys_Milliseconds();
  Con_Close(localClientNum);
  char mapname[64];
  I_strncpyz(mapname, Info_ValueForKey(CL_GetConfigString(0), "mapname"), sizeof(mapname));
  Dvar_SetFromStringByNameFromSource("mapname", mapname, DVAR_SOURCE_INTERNAL);
  // A mapname of "mp_test" gives "maps/mp/mp_test.d3dbsp", the form that CL_ReadHunkUsage compares
  // with its list.
  Com_sprintf(cl.mapName, sizeof(cl.mapName), "maps/mp/%s.d3dbsp", mapname);
  // The own server has read the map already; a zone brings what the loading screen needs.
  if (!com_sv_running->current.enabled && !Dvar_GetBoolByName("useFastFile")) CL_ReadHunkUsage(cl.mapName);
  CL_SetState(localClientNum, CA_LOADING);
  Com_Printf(CON_CHANNEL_CLIENT, "Setting state to CA_LOADING in CL_InitCGame\n");
  // Set before init and tested by CL_ShutdownCGame, so a start that breaks off inside init is
  // still shut down.
  ui.cgameLoading = 1;
  cls.mapLoadingScreen = 0;
  clCGameCalls.init(localClientNum, clc.serverMessageSequence, clc.lastExecutedServerCommand, clc.clientNum);
  CL_InitSquads();
  ui.cgameStarted = 1;
  // From here CL_SetCGameTime waits for a first usable snapshot to make the client active.
  CL_SetState(localClientNum, CA_PRIMED);
  Com_Printf(CON_CHANNEL_CLIENT, "CL_InitCGame: %5.2f seconds\n", static_cast<float>(Sys_Milliseconds() - start) / 1000.0f);
  // The message windows take their settings again and the latched game-message filters apply.
  Con_ClearNotify(localClientNum);
  Con_InitMessageWindows(localClientNum);
  Con_ApplyGameMessageFilters();
}

void CL_ShutdownCGame(int localClientNum) {
  client_ui_state_t &ui = clientUIActives[localClientNum];
  // Makes a second call, or one before any start, do nothing.
  if (!ui.cgameLoading) return;
  clCGameCalls.shutdown(localClientNum);
  ui.cgameLoading = 0;
  ui.cgameStarted = 0;
}

void CL_FirstSnapshot(int localClientNum) {
  client_active_t &cl = clients[localClientNum];
  // The client stays primed. The caller has already cleared newSnapshots, so the next try waits
  // for another snapshot.
  if (cl.snap.snapFlags & SNAPFLAG_NOT_ACTIVE) return;
  CL_SetState(localClientNum, CA_ACTIVE);
  clientConnections[localClientNum].fastRestartFromServer = 0;
  // Held within the int range: a server's or a demo's first snapshot may lie anywhere in it, and a
  // demo's delta is never adjusted after.
  cl.serverTimeDelta = HeldInt(int64_t{cl.snap.serverTime} - cls.realtime);
  // The clocks all start at the snapshot's time. With a server time of 50000 and a realtime of
  // 12000 the delta is 38000.
  cl.oldServerTime = cl.serverTime = clientConnections[localClientNum].timeDemoBaseTime = cl.snap.serverTime;
  const dvar_t *action = Dvar_FindVar("activeAction");
  // Runs once on becoming active. The dvar is emptied so that a later first snapshot doesn't
  // repeat it.
  if (action && action->type == DVAR_TYPE_STRING && action->current.string[0]) {
    Cbuf_AddText(localClientNum, action->current.string);
    Cbuf_AddText(localClientNum, "\n");
    Dvar_SetString(action, "");
  }
}

// Steers the delta between realtime and server time after a new snapshot: a jump for large errors,
// half the way for medium ones, and a millisecond or two for small ones.
void CL_AdjustTimeDelta(int localClientNum) {
  client_active_t &cl = clients[localClientNum];
  cl.newSnapshots = 0;
  if (clientConnections[localClientNum].demoplaying) return;
  const bool show = DvarOn("cl_showTimeDelta");
  // In 64 bits, the delta held within the int range: a server's times can lie anywhere in it.
  const int64_t newDelta = int64_t{cl.snap.serverTime} - cls.realtime;
  const int64_t interval = int64_t{cl.snap.serverTime} - cl.prevSnapServerTime;
  // Aims one snapshot interval plus 5 ms behind the newest snapshot, leaving two to interpolate
  // between. Snapshots at 10000 and 10050 with realtime 4000 give newDelta 6000, interval 50 and
  // ideal 5945.
  const int64_t ideal = newDelta - interval - 5;
  const int old = cl.serverTimeDelta;
  const int64_t diff = ideal - old;
  int64_t m = diff < 0 ? -diff : diff;
  bool nudge = false;
  // Being behind by less than one interval is tolerated. With ideal 5945 and old 5900, diff is 45
  // and m is -5, so only the small drift below applies.
  if (diff > 0 && interval >= 0 && interval <= 500) {
    m = diff - interval;
    if (m < 0) nudge = true;
  }
  if (!nudge && m > 500) {
    cl.serverTimeDelta = HeldInt(newDelta - 5);
    // The only correction here that sets the clock itself, and it can move it backwards. The
    // others change just the delta.
    cl.oldServerTime = cl.serverTime = cl.snap.serverTime;
    if (show) Com_Printf(CON_CHANNEL_CLIENT, "<RESET> ");
  } else if (!nudge && m > 100) {
    if (show) Com_Printf(CON_CHANNEL_CLIENT, "<FAST> ");
    // With old 5600 and ideal 5945, m is 295 and the delta becomes 5772.
    cl.serverTimeDelta = HeldInt((old + ideal) >> 1);
  } else if (EngineTimeScale() == 1.0f) {
    // CL_SetCGameTime sets this flag when the clock comes too close to the newest snapshot.
    // Stepping back 2 ms outweighs the usual 1 ms forward drift.
    if (cl.extrapolatedSnapshot) {
      cl.extrapolatedSnapshot = 0;
      cl.serverTimeDelta = HeldInt(int64_t{old} - 2);
    } else if (ideal > old) {
      cl.serverTimeDelta = HeldInt(int64_t{old} + 1);
    } else if (ideal < old) {
      cl.serverTimeDelta = HeldInt(int64_t{old} - 1);
    }
  }
  if (cl.serverTimeDelta != old)
    Con_TimeNudged(localClientNum, HeldInt(int64_t{cl.serverTimeDelta} - old), cl.serverTime);
  if (show) {
    Com_Printf(CON_CHANNEL_CLIENT, "client time: %lld, server time: %i\n",
               static_cast<long long>(int64_t{cls.realtime} + cl.serverTimeDelta), cl.snap.serverTime);
    Com_Printf(CON_CHANNEL_CLIENT, "ideal delta: %lld, current delta: %i\n", static_cast<long long>(ideal),
               cl.serverTimeDelta);
  }
}

// Moves the client's server time on. A primed client first needs a usable snapshot; an active one
// follows realtime plus the delta, and a demo is then read ahead to match.
void CL_SetCGameTime(int localClientNum) {
  client_active_t &cl = clients[localClientNum];
  client_connection_t &clc = clientConnections[localClientNum];
  const connstate_t state = CL_State(localClientNum);
  if (state == CA_PRIMED) {
    if (clc.demoplaying) {
      // The first primed frame only passes: the game state's client game starts in it.
      if (!clc.firstDemoFrameSkipped) {
        clc.firstDemoFrameSkipped = 1;
        return;
      }
      CL_ReadDemoRecord(localClientNum);
      // Reading a record can change the connection state, so it is checked again.
      if (CL_State(localClientNum) != CA_PRIMED) return;
    }
    if (cl.newSnapshots) {
      cl.newSnapshots = 0;
      CL_FirstSnapshot(localClientNum);
    }
    if (CL_State(localClientNum) != CA_ACTIVE) return;
  } else if (state != CA_ACTIVE) {
    return;
  }
  if (!cl.snap.valid) Com_Error(ERR_DROP, "\x15" "CL_SetCGameTime: !cl->snap.valid");
  if (DvarOn("sv_paused") && cl_paused && cl_paused->current.integer && com_sv_running->current.enabled) return;
  // Server time went backwards. On the local server the clocks are started afresh from the
  // snapshot; from any other server it is an error.
  if (cl.snap.serverTime < cl.oldFrameServerTime) {
    if (!strcmp(cls.servername, "localhost")) CL_FirstSnapshot(localClientNum);
    else Com_Error(ERR_DROP, "\x15" "cl->snap.serverTime < cl->oldFrameServerTime");
  }
  cl.oldFrameServerTime = cl.snap.serverTime;
  if (!clc.demoplaying || !DvarOn("cl_freezeDemo")) {
    // Held within the int range: the delta follows a server's times, which can lie anywhere in it.
    const int t = HeldInt(int64_t{cls.realtime} + cl.serverTimeDelta);
    // Time stands still rather than run backwards: with t at 5000 and the last time 5010, it stays
    // 5010 until t passes it.
    cl.serverTime = t > cl.oldServerTime ? t : cl.oldServerTime;
    cl.oldServerTime = cl.serverTime;
    // With the newest snapshot at 5000, a t of 4995 or later sets the flag that CL_AdjustTimeDelta
    // answers by slowing down.
    if (t >= int64_t{cl.snap.serverTime} - 5) {
      cl.extrapolatedSnapshot = 1;
      if (DvarOn("cl_showTimeDelta")) Com_Printf(CON_CHANNEL_CLIENT, "Extrapolating snapshot!\n");
    }
  }
  // Comes after the time is set, so a changed delta first shows in the next call.
  if (cl.newSnapshots) CL_AdjustTimeDelta(localClientNum);
  if (!clc.demoplaying) return;
  if (clc.timeDemo) CL_TimedemoServerTime();
  else if (CL_DvarInt("cl_demoLiveStreaming")) CL_DemoPlaybackServerTime();
  // The demo is read on until it holds a snapshot for the time shown.
  while (cl.serverTime >= cl.snap.serverTime) {
    CL_ReadDemoRecord(localClientNum);
    // Without this the loop could go on after the demo has ended, with no newer snapshot to stop
    // it.
    if (CL_State(localClientNum) != CA_ACTIVE) return;
  }
}

// Publishes the team colours as text codes '8' and '9'. A changed dvar takes effect only when this
// runs again.
void CL_UpdateTeamColors() {
  ReadTeamColor("g_TeamColor_Allies", g_teamColorAllies);
  ReadTeamColor("g_TeamColor_Axis", g_teamColorAxis);
  StoreCodeColor('8', g_teamColorAllies);
  StoreCodeColor('9', g_teamColorAxis);
}

void CL_ColorFromCode(float *rgba, char code) {
  const float *color = kColorTable[7];
  // The code is the digit character itself: '3' picks entry 3, yellow.
  if (code >= '0' && code <= '7') color = kColorTable[code - '0'];
  else if (code == '8') color = g_teamColorAllies;
  else if (code == '9') color = g_teamColorAxis;
  memcpy(rgba, color, 4 * sizeof(float));
}

// One flag serves every local client, so the argument is ignored.
bool CL_IsWaitingForServerMap(int) { return cls.mapLoadingScreen != 0; }
void CL_ClearMapLoadingScreen(int) { cls.mapLoadingScreen = 0; }
