// The server frame: real time turned into whole game frames of 1000 / sv_fps ms, with the steps
// around each game frame, and the frame-time statistics the engine's warnings read.

#include "server/server.h"
#include "sys/sys_public.h"

namespace {

// Each call of SV_CheckKillAndRunFrame either carries out a pending kill or, if the server is in
// game and not paused, hands the elapsed time to SV_Frame. That function collects it in
// sv.timeResidual and spends it in fixed steps, checking time-outs and sending messages after
// each. Counter limits, pings and configstrings are handled once per call, before the first step.
// SV_RunFrame times each game frame into g_frameStats, which the getters at the end read.
constexpr int FRAME_TIME_RING = 10;

// Average, minimum and maximum stay 0 until ten frames have been recorded; lastMsec is valid from
// the first.
struct frame_stats_t {
  int ring[FRAME_TIME_RING];
  int count;
  int average, minimum, maximum;
  int lastMsec;
  int64_t lastTicks;  // performance-counter nanoseconds of the last game frame
};
frame_stats_t g_frameStats;

void RecordFrameTime(int msec) {
  frame_stats_t &s = g_frameStats;
  s.lastMsec = msec;
  // The oldest of the ten times is overwritten: frame 10 goes into slot 0 again.
  s.ring[s.count % FRAME_TIME_RING] = msec;
  ++s.count;
  if (s.count < FRAME_TIME_RING) return;
  int sum = 0, low = s.ring[0], high = s.ring[0];
  for (int t : s.ring) {
    sum += t;
    if (t < low) low = t;
    if (t > high) high = t;
  }
  s.average = static_cast<int>(static_cast<float>(sum) * 0.1f);
  // Only the minimum is raised to 1; frames under a millisecond still count as 0 in the average
  // and maximum.
  s.minimum = low < 1 ? 1 : low;
  s.maximum = high;
}

bool SV_CheckPaused() {
  if (!Dvar_GetIntByName("cl_paused")) return false;
  int connected = 0;
  for (int i = 0; i < SV_MAX_CLIENTS; ++i)
    if (svs.clients[i].state >= CS_CONNECTED) ++connected;
  // A pause holds only with one client or none connected, so one player cannot stop the game for
  // others.
  const bool paused = connected <= 1;
  if (Dvar_FindVar("sv_paused")) Dvar_SetIntByName("sv_paused", paused ? 1 : 0);
  return paused;
}

// Restarts the running map through the engine, as a kill does, and queues the map again.
void RestartMap(const char *reason) {
  char mapname[64];
  // The name is copied before the shutdown, so the map command does not depend on what the
  // shutdown does to the dvars.
  I_strncpyz(mapname, sv_mapname ? sv_mapname->current.string : Dvar_GetStringByName("mapname"), sizeof(mapname));
  if (sv_hostHooks.shutdownServerAndRestartClient) sv_hostHooks.shutdownServerAndRestartClient(reason);
  else SV_Shutdown(reason);
  Cbuf_AddText(0, va("map %s\n", mapname));
}

bool ShowPingSpam() { return Dvar_GetIntByName("sv_showPingSpam") != 0; }

}  // namespace

bool SV_CheckTimeWrap() {
  // One below the largest int. Each index limit leaves room for a further batch: the cached frames
  // stop at 2147483646 - 512 = 2147483134. Subtracting from the top, rather than adding to the
  // index, keeps the test itself from overflowing.
  constexpr int32_t top = 0x7FFFFFFE;
  const struct {
    bool reached;
    const char *reason;
  } limits[] = {
      {svs.time > SV_TIME_WRAP_LIMIT, "EXE_SERVERRESTARTTIMEWRAP"},
      {svs.nextSnapshotEntities >= top - svs.numSnapshotEntities, "EXE_SERVERRESTARTMISC\x15numSnapshotEntities"},
      {svs.nextCachedSnapshotEntities >= top - 16384, "EXE_SERVERRESTARTMISC\x15nextCachedSnapshotEntities"},
      {svs.nextCachedSnapshotClients >= top - 4096, "EXE_SERVERRESTARTMISC\x15nextCachedSnapshotClients"},
      {svs.nextArchivedSnapshotFrames >= top - 1200, "EXE_SERVERRESTARTMISC\x15nextArchivedSnapshotFrames"},
      {svs.nextArchivedSnapshotBuffer >= top - 33554432, "EXE_SERVERRESTARTMISC\x15nextArchivedSnapshotBuffer"},
      {svs.nextCachedSnapshotFrames >= top - 512, "EXE_SERVERRESTARTMISC\x15nextCachedSnapshotFrames"},
      {svs.nextSnapshotClients >= top - svs.numSnapshotClients, "EXE_SERVERRESTARTMISC\x15numSnapshotClients"},
  };
  // The first limit reached, in table order, gives the reason, and a single restart answers them
  // all.
  for (const auto &limit : limits) {
    if (!limit.reached) continue;
    RestartMap(limit.reason);
    return true;
  }
  return false;
}

// Averages send-to-acknowledge times over the stored frames: trips of 50 and 70 ms give 60. Here
// 999 is both the ceiling and the value for a client with no measurement.
void SV_CalcPings() {
  for (sv_client_t &cl : svs.clients) {
    if (cl.state != CS_ACTIVE) {
      cl.ping = 999;
      continue;
    }
    if (!cl.gameEntity) {
      if (ShowPingSpam()) Com_DPrintf(CON_CHANNEL_SERVER, "Giving %s a 999 ping - not a gentity\n", cl.name);
      cl.ping = 999;
      continue;
    }
    int total = 0, count = 0;
    for (const frame_times_t &times : cl.frameTimes) {
      // Frames without a positive acknowledge time are left out, so a reply still on its way does
      // not distort the average.
      if (times.messageAcked <= 0) continue;
      total += times.messageAcked - times.messageSent;
      ++count;
    }
    if (!count) {
      if (cl.netchan.remoteAddress.type != NA_BOT && ShowPingSpam())
        Com_DPrintf(CON_CHANNEL_SERVER, "Giving %s a 999 ping - !count:\n", cl.name);
      cl.ping = 999;
      continue;
    }
    cl.ping = total / count;
    if (cl.ping > 999) {
      if (ShowPingSpam()) Com_DPrintf(CON_CHANNEL_SERVER, "Giving %s a 999 ping - >999 calculated ping:\n", cl.name);
      cl.ping = 999;
    }
  }
}

// Works on svs.time, with the dvars in seconds: at time 100000 and a time-out of 40, a last packet
// before 60000 counts as silence.
void SV_CheckTimeouts() {
  const int droppoint = svs.time - sv_timeout->current.integer * 1000;
  const int connectdroppoint = svs.time - sv_connectTimeout->current.integer * 1000;
  const int zombiepoint = svs.time - sv_zombietime->current.integer * 1000;
  for (int i = 0; i < SV_MAX_CLIENTS; ++i) {
    sv_client_t &cl = svs.clients[i];
    // A stamp ahead of the clock would hide silence until the clock caught up with it.
    if (cl.lastPacketTime > svs.time) cl.lastPacketTime = svs.time;
    // A kicked or dropped bot's slot is freed after the zombie time like a player's.
    if (cl.state == CS_ZOMBIE && cl.lastPacketTime < zombiepoint) {
      Com_DPrintf(CON_CHANNEL_SERVER, "Going from CS_ZOMBIE to CS_FREE for client #%i\n", i);
      cl.state = CS_FREE;
      cl.lastPacketTime = 0;
      continue;
    }
    // Bots send no packets: they never time out.
    if (cl.bIsTestClient || (cl.state != CS_FREE && cl.netchan.remoteAddress.type == NA_BOT)) continue;
    // An active client answers to sv_timeout alone; the shorter connect time-out is for clients
    // still connecting or loading (else sv_timeout could never act).
    const bool silent = cl.state == CS_ACTIVE ? cl.lastPacketTime < droppoint
                                              : cl.state >= CS_CONNECTED && cl.lastPacketTime < connectdroppoint;
    if (silent) {
      // It takes six silent checks in a row to drop a client; one check that finds a recent packet
      // starts the count over. This lets clients survive a jump in server time.
      if (++cl.timeoutCount > 5) SV_DropClient(&cl, "EXE_TIMEDOUT");
      continue;
    }
    cl.timeoutCount = 0;
  }
}

// Moves the skeleton stamp on before the bots move, so they do not meet skeletons left from the
// previous frame. Serverinfo, systeminfo and config values are then published only if a dvar of
// that kind changed.
void SV_UpdateConfigstrings() {
  SV_ResetSkeletonCache();
  for (sv_client_t &cl : svs.clients)
    if (cl.state != CS_FREE && cl.netchan.remoteAddress.type == NA_BOT) SV_BotUserMove(&cl);
  if (dvar_modifiedFlags & (DVAR_SERVERINFO | DVAR_SCRIPTINFO)) SV_PublishServerInfo();
  if (dvar_modifiedFlags & DVAR_SYSTEMINFO) SV_PublishSystemInfo(false);
  if (dvar_modifiedFlags & DVAR_CONFIG) SV_PublishConfigValues();
}

// Makes the last frame's skeletons stale before the game runs. The time measured covers the debug
// steps on both sides of the hook, but not the skeleton reset.
void SV_RunFrame() {
  SV_ResetSkeletonCache();
  const int64_t start = TL_GetPerformanceCounter();
  SV_BeginDebugFrame();
  sv_gameHooks.runFrame(svs.time);
  SV_EndDebugFrame();
  const int64_t ticks = TL_GetPerformanceCounter() - start;
  g_frameStats.lastTicks = ticks;
  RecordFrameTime(static_cast<int>(ticks / 1000000));
}

void SV_Frame(int msec) {
  // A sv_fps of 20 gives 50 ms steps. With 30 ms left over and 90 new, the 120 ms make two game
  // frames and leave 20 for the next call.
  const int frameMsec = 1000 / (sv_fps ? sv_fps->current.integer : 20);
  sv.timeResidual += msec;
  if (sv.timeResidual < frameMsec) return;
  // After a restart the old time and clients must not be used, so the call ends here without a
  // step.
  if (SV_CheckTimeWrap()) return;
  SV_CalcPings();
  SV_UpdateConfigstrings();
  for (;;) {
    sv.timeResidual -= frameMsec;
    svs.time += frameMsec;
    SV_RunFrame();
    // The last step leaves the loop before the follow-up work, which is done below instead, so
    // each step gets it once and the log is flushed once per call.
    if (sv.timeResidual < frameMsec) break;
    SV_CheckTimeouts();
    SV_SendClientMessages();
    SV_OnlineSessionFrame();
  }
  SV_CheckTimeouts();
  SV_SendClientMessages();
  SV_OnlineSessionFrame();
  SV_FlushRemoteLog(Sys_Milliseconds());
}

// A kill takes the place of the frame. The elapsed time is returned unchanged whether or not a
// frame ran.
int SV_CheckKillAndRunFrame(int msec) {
  if (sv.killServer) {
    const char *reason = sv.killReason ? sv.killReason : "EXE_SERVERKILLED";
    // The request is cleared before the shutdown, so that it is not carried out again; the reason
    // is already in a local.
    sv.killServer = 0;
    sv.killReason = nullptr;
    if (sv_hostHooks.shutdownServerAndRestartClient) sv_hostHooks.shutdownServerAndRestartClient(reason);
    else SV_Shutdown(reason);
    return msec;
  }
  if (Dvar_GetBoolByName("sv_running") && sv.state == SS_GAME && !SV_CheckPaused()) SV_Frame(msec);
  return msec;
}

int SV_GetLastFrameMsec() { return g_frameStats.lastMsec; }

void SV_GetFrameTimeStats(int *average, int *minimum, int *maximum, int *count) {
  *average = g_frameStats.average;
  *minimum = g_frameStats.minimum;
  *maximum = g_frameStats.maximum;
  *count = g_frameStats.count;
}
