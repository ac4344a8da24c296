// The frame loop: Com_RunFrame protects one frame with a recovery point; Com_Frame paces it, pumps
// events and packets, runs the command buffers, the server frame and, on a client, the client frame.
#include <cmath>
#include <cstring>

#include "bgame/bgame_public.h"
#include "cgame/cgame_public.h"
#include "client/client_public.h"
#include "database/database_public.h"
#include "gfx/gfx_public.h"
#include "host/host_public.h"
#include "online/online_public.h"
#include "physics/physics_public.h"
#include "server/server_public.h"
#include "sys/sys_public.h"
#include "ui/ui_public.h"
#include "universal/universal_public.h"
#include "worldobjects/worldobjects_public.h"
#include "xanim/xanim_public.h"

// Smoothed once at the start of each Com_RunFrame, which also clears the sample for the frame to
// come.
profile_counter_t com_profileCounters[PROFILE_COUNTER_COUNT];

namespace {
// The time up to which frames have been accounted for. On a client it moves on by the time taken,
// so it can lie ahead of the clock.
int g_frameMark;
int g_frameTime;
float g_effectiveTimeScale = 1.0f;
float g_timeScaleFactor = 1.0f;
int g_lastScreenUpdateTime;
bool g_screenUpdating;
int g_lastKeepAliveTime;
int g_lastKeepAlivePumpTime;
int g_lastCodeWarningTime;
bool g_hadCodeWarningCall;
bool g_huffmanReady;

// The executing mark is set around the client's buffer and not the server's. An error thrown in
// between leaves it set, and Com_ErrorCleanup takes it back.
void ExecuteCommandBuffers() {
  Cbuf_SetExecutingConfig(0, true);
  Cbuf_Execute(0, CL_ControllerForLocalClient(0));
  Cbuf_SetExecutingConfig(0, false);
  Cbuf_ExecuteServerBuffer();
}

// Built on first use; both packet readers call this before they read anything.
void EnsureHuffman() {
  if (g_huffmanReady) return;
  MSG_InitHuffman();
  g_huffmanReady = true;
}

// Packets are read into one buffer per side (main thread only), as large as any message may be.
constexpr int PACKET_BUFFER_SIZE = 131072;
uint8_t g_clientPacketBuffer[PACKET_BUFFER_SIZE];
uint8_t g_serverPacketBuffer[PACKET_BUFFER_SIZE];

// The variable may not be registered yet, which counts as no server.
bool ServerRunning() { return com_sv_running && com_sv_running->current.enabled; }

// Reads every packet a source has waiting, each into the side's buffer, and hands it on.
template <typename Get, typename Handle>
void DrainPackets(uint8_t *buffer, Get get, Handle handle) {
  msg_t msg;
  net_address_t from;
  MSG_Init(&msg, buffer, PACKET_BUFFER_SIZE);
  while (get(&from, &msg)) {
    handle(from, &msg);
    // The message is set up anew for each packet on the same buffer, so a handler must be done
    // with its contents when it returns.
    MSG_Init(&msg, buffer, PACKET_BUFFER_SIZE);
  }
}
}  // namespace

void Com_SetFrameTime(int time) { g_frameTime = time; }
int Com_GetFrameTime() { return g_frameTime; }
float Com_GetEffectiveTimeScale() { return g_effectiveTimeScale; }
int Com_GetFrameCount() { return com_frameCounter; }
void Com_SetTimeScaleFactor(float factor) { g_timeScaleFactor = factor; }
void Com_ClearScreenUpdating() { g_screenUpdating = false; }

void Com_SmoothProfileCounter(profile_counter_t *counter) {
  counter->hits = 0;
  // A running mean, nine parts old to one part new: 100 with a sample of 200 becomes 110.
  counter->smoothed = (counter->smoothed * 9 + counter->sample) / 10;
  if (counter->collecting) {
    counter->total += counter->sample;
    // Slot 0 is the way in: the new sample overwrites it and moves up past smaller values, so
    // slots 1 to 5 keep the five largest in rising order. From {1, 3, 5, 7, 9, 11}, a sample of 6
    // gives {3, 5, 6, 7, 9, 11}.
    counter->largest[0] = counter->sample;
    for (int i = 0; i < 5 && counter->largest[i] > counter->largest[i + 1]; ++i) {
      const uint64_t swap = counter->largest[i];
      counter->largest[i] = counter->largest[i + 1];
      counter->largest[i + 1] = swap;
    }
    if (++counter->frames >= 180) counter->collecting = 0;
  }
  counter->sample = 0;
}

void Com_RunFrame() {
  for (profile_counter_t &counter : com_profileCounters) Com_SmoothProfileCounter(&counter);
  try {
    RecoveryPoint recovery;
    R_ReleaseDeviceLock();
    DB_Update();
    Com_Frame();
    // Counts just the frames that reach their end; an error skips it.
    ++com_frameCounter;
  } catch (const com_error_exception_t &) {
    // The rest of the frame is skipped; the clean-up below runs before the next one.
  }
  Sys_EnterCriticalSection(CRITSECT_COM_ERROR);
  // Asked whether or not an exception was caught, so an error that is pending without having
  // unwound the frame is dealt with as well. The clean-up runs under the lock, the client's
  // restart after it is released.
  if (Com_ErrorIsPending()) {
    Com_ErrorCleanup();
    Sys_LeaveCriticalSection(CRITSECT_COM_ERROR);
    if (!Com_IsDedicated()) {
      CL_StartRenderer();
      Com_RestartClientAfterError();
    }
  } else {
    Sys_LeaveCriticalSection(CRITSECT_COM_ERROR);
  }
  // Between frames the main thread holds no dvar text; other threads' hold ends at their next wait.
  Dvar_FreeRetiredStrings();
}

bool Com_IsFrameDue(int now, int minMsec, bool dedicated, int *frameMark) {
  // A mark ahead of the clock is pulled back to now, so a clock that jumps back cannot stall the
  // loop.
  if (now - *frameMark < 0) *frameMark = now;
  // A dedicated server waits out the full minimum; a client is due as soon as one millisecond has
  // passed, and Com_TakeFrameTime makes up the rest.
  return dedicated ? now - *frameMark >= minMsec : now - *frameMark > 0;
}

int Com_TakeFrameTime(int now, int minMsec, bool dedicated, int *frameMark) {
  int msec = now - *frameMark;
  if (dedicated) {
    *frameMark = now;
    return msec;
  }
  // A client frame lasts at least the minimum, and the mark moves by that amount: mark 1000, clock
  // 1005 and minimum 16 give a 16 ms frame and a mark of 1016. A dedicated server takes the
  // measured time and sets the mark to the clock.
  if (msec < minMsec) msec = minMsec;
  *frameMark += msec;
  return msec;
}

void Com_Frame() {
  Com_WriteConfigIfModified();
  animCheckSwitch = com_animCheck->current.enabled;
  const bool dedicated = Com_IsDedicated();
  int minMsec = 1;
  if (!dedicated && com_maxfps->current.integer > 0) {
    // Whole milliseconds, rounded down: 60 frames a second give 16. Rates above 1000 would give 0
    // and are held at 1.
    minMsec = 1000 / com_maxfps->current.integer;
    if (minMsec < 1) minMsec = 1;
  }
  if (sys_lockThreads->modified) {
    Dvar_ClearModified(sys_lockThreads);
    if (sys_lockThreads->current.enabled) Sys_LockThreadAffinity();
    else Sys_UnlockThreadAffinity();
  }
  // Events and packets are still served while waiting. After 50 rounds of short sleeps the frame
  // runs even if it is not due.
  for (int round = 0; round < 50; ++round) {
    Com_EventLoop();
    g_frameTime = Sys_Milliseconds();
    if (Com_IsFrameDue(g_frameTime, minMsec, dedicated, &g_frameMark)) break;
    Sys_Sleep(1);
  }
  int msec = Com_TakeFrameTime(g_frameTime, minMsec, dedicated, &g_frameMark);

  ExecuteCommandBuffers();
  msec = Com_ModifyFrameMsec(msec);
  msec = SV_CheckKillAndRunFrame(msec);
  Com_CheckDedicatedChange();
  // Asked again instead of using the value read above, because the call before may have switched
  // the mode.
  if (Com_IsDedicated()) return;

  R_SetFrameMark(g_frameMark);
  CL_PreFrame(msec);
  // Takes in what arrived during the server frame, and the commands it caused, before the client
  // frame runs.
  Com_EventLoop();
  ExecuteCommandBuffers();
  CL_Frame(0, msec);
  // Cleared after the client frame, which can thus still see that user info has changed.
  dvar_modifiedFlags &= ~DVAR_USERINFO;
  const int state = CL_GetConnectionState(0);
  if (!Menu_AnyFullScreenOpen() && (state == 0 || state == 2)) UI_OpenMenuById(0, 1);
  Destructible_Frame(msec);
  BG_UpdateWindGusts(msec);
  Ragdoll_Frame(msec);
  XDoll_Frame(msec);

  // Guards against entering the screen update from within itself.
  if (!g_screenUpdating) {
    bool update = true;
    if (state < 10) {
      const int now = Sys_Milliseconds();
      // Below state 8 the screen is redrawn at most every 16 ms, in states 8 and 9 every 33 ms,
      // and from state 10 on in each frame.
      const int interval = state < 8 ? 16 : 33;
      if (now - g_lastScreenUpdateTime < interval) update = false;
      else g_lastScreenUpdateTime = now;
      if (update && state == 8) Sys_DrainEvents();
    }
    // A pending error holds back the drawing, unless a long blocking call is marked.
    if (update && SCR_IsScreenSystemUp() &&
        (!Com_ErrorIsPending() || (com_longBlockingCall && com_longBlockingCall->current.enabled))) {
      g_screenUpdating = true;
      SCR_UpdateScreen();
      g_screenUpdating = false;
    }
  }
  Com_CodeWarnings();
  R_WaitForFrameMark();
}

int Com_ModifyFrameMsec(int msec) {
  int result;
  bool scaled = false;
  // A fixed time replaces the measured one outright, and the time scales are not applied to it.
  if (com_fixedtime->current.integer) {
    result = com_fixedtime->current.integer;
    scaled = true;
  } else if (com_timescaleGame->current.value == 1.0f && g_timeScaleFactor == 1.0f &&
             com_timescale->current.value == 1.0f) {
    result = msec;
  } else {
    // The tiny term lifts a product that falls a hair short of a half, so that it still rounds up:
    // 33 ms at a scale of 0.5 is 16.5 and gives 17.
    const double value = static_cast<double>(msec) * com_timescale->current.value * com_timescaleGame->current.value *
                             g_timeScaleFactor +
                         std::ldexp(1.0, -30);
    // Both scales reach 1000 (the server sends one), so a long frame's product may pass the int range; every
    // side cuts the result to 5000 at most below, so holding it there first changes nothing else.
    result = static_cast<int>(std::floor(std::fmin(value, 1.0e9) + 0.5));
    scaled = true;
  }
  // Game time moves on in each frame, even if the clock measured 0 ms or a small scale rounded the
  // frame away.
  if (result < 1) result = 1;
  if (Com_IsDedicated()) {
    if (result > 500 && result < 500000) Com_Printf(CON_CHANNEL_SYSTEM, "Hitch warning: %i msec frame time\n", result);
    if (result > 5000) result = 5000;
  } else if (!com_sv_running->current.enabled) {
    if (result > 5000) result = 5000;
  } else if (result > com_maxFrameTime->current.integer) {
    result = com_maxFrameTime->current.integer;
  }
  // Worked out after the limits, so it is the scale really applied: 16 ms turned into 32 gives
  // 2.0. A frame cut by a limit without any scaling reports 1.0. The test of msec avoids a
  // division by zero.
  g_effectiveTimeScale = scaled && msec ? static_cast<float>(result) / static_cast<float>(msec) : 1.0f;
  return result;
}

// Empties the event queue first; packets are read once no event is left, and that is the way out
// of the loop.
void Com_EventLoop() {
  for (;;) {
    sys_event_t ev = Sys_GetEvent();
    switch (ev.evType) {
      case SE_NONE:
        Com_ClientPacketEvents();
        Com_ServerPacketEvents();
        return;
      case SE_KEY:
        CL_KeyEvent(0, ev.evValue, ev.evValue2, static_cast<unsigned int>(ev.evTime));
        break;
      case SE_CHAR:
        CL_CharEvent(0, ev.evValue);
        break;
      case SE_CONSOLE:
        Cbuf_AddConsoleLine(0, static_cast<const char *>(ev.evPtr));
        // The event owns its text, which is freed here once the line has been handed on.
        Z_Free(ev.evPtr, 0);
        break;
      default:
        // The literal is split after \x15 because a hex escape takes in all hex digits that
        // follow, and the C of Com_EventLoop is one.
        Com_Error(ERR_FATAL,
                  "\x15"
                  "Com_EventLoop: bad event type %i",
                  ev.evType);
    }
  }
}

void Com_ClientPacketEvents() {
  EnsureHuffman();
  const auto toClient = [](net_address_t from, msg_t *msg) { CL_ProcessPacket(from, msg, Sys_Milliseconds()); };
  DrainPackets(
      g_clientPacketBuffer, [](net_address_t *from, msg_t *msg) { return NET_GetLoopPacket(NS_CLIENT1, from, msg); },
      toClient);
  // With a local server running, the main socket is the server's.
  if (ServerRunning()) return;
  DrainPackets(g_clientPacketBuffer, NET_GetPacket, toClient);
  DrainPackets(g_clientPacketBuffer, NET_GetPoolPacket, toClient);
  NET_SocketPoolFrame();
}

void Com_ServerPacketEvents() {
  EnsureHuffman();
  // The server is checked before each packet, not once, so the reading stops if a handled packet
  // brings the server down.
  DrainPackets(
      g_serverPacketBuffer, [](net_address_t *from, msg_t *msg) { return ServerRunning() && NET_GetPacket(from, msg); },
      SV_PacketEvent);
  // Loopback packets are always taken off the queue; without a server they are dropped.
  DrainPackets(
      g_serverPacketBuffer, [](net_address_t *from, msg_t *msg) { return NET_GetLoopPacket(NS_SERVER, from, msg); },
      [](net_address_t from, msg_t *msg) {
        if (ServerRunning()) SV_PacketEvent(from, msg);
      });
}

void Com_CheckDedicatedChange() {
  // Nothing to do unless a new value is waiting. A nonzero value is registered as read-only below,
  // so once dedicated, this test returns at once from then on.
  if ((com_dedicated->flags & DVAR_ROM) || com_dedicated->latched.integer == com_dedicated->current.integer) return;
  static const char *names[] = {"listen server", "dedicated LAN server", "dedicated internet server", nullptr};
  com_dedicated = Dvar_RegisterEnum("dedicated", names, 0, DVAR_LATCH, "True if this is a dedicated server");
  if (com_dedicated->current.integer)
    com_dedicated = Dvar_RegisterEnum("dedicated", names, 0, DVAR_ROM, "True if this is a dedicated server");
  Dvar_ClearModified(com_dedicated);
  CL_Shutdown();
  CL_ShutdownRenderer();
  CL_LoadStartupZones();
  SV_AddDedicatedCommands();
}

void Com_WriteConfigIfModified() {
  // Before start-up is complete the flag stays set, so the change is written later and not lost.
  if (!Com_IsFullyInitialized() || !(dvar_modifiedFlags & DVAR_ARCHIVE)) return;
  // Cleared before the write, so a change made during it is marked again and saved by a later
  // frame.
  dvar_modifiedFlags &= ~DVAR_ARCHIVE;
  Com_WriteProfileConfiguration();
}

void Com_StatMonWarning(int, int, const char *) {
  // The stats monitor shows the named material; it arrives with the client's drawing.
}

void Com_CodeWarnings() {
  if (!com_statmon->current.enabled) return;
  const int now = Sys_Milliseconds();
  // The first call has no earlier time to compare with. After that, a gap over 33 ms between calls
  // counts as a slow frame.
  if (g_hadCodeWarningCall && now - g_lastCodeWarningTime > 33) Com_StatMonWarning(0, 3000, "code_warning_fps");
  if (SV_GetLastFrameMsec() > 50) Com_StatMonWarning(6, 3000, "code_warning_serverfps");
  g_hadCodeWarningCall = true;
  g_lastCodeWarningTime = now;
}

void Com_SendLoadingKeepAlive() {
  if (!Sys_IsMainThread()) return;
  const int now = Sys_Milliseconds();
  if (now - g_lastKeepAliveTime <= 10000) return;
  net_address_t server;
  // The time is noted just when the message went out, so a failed send is tried again at the next
  // call, not 10 seconds later.
  if (CL_GetConnectedServerAddress(0, &server) && NET_OutOfBandPrint(NS_CLIENT1, server, "XX"))
    g_lastKeepAliveTime = now;
}

// For use during long work outside the frame loop. The keep-alive has its own 10 second limit;
// events, snapshots and the client's packet are handled when more than 500 ms have passed since
// the last time.
void Com_KeepAlivePump() {
  Live_Frame();
  Com_SendLoadingKeepAlive();
  const int now = Sys_Milliseconds();
  if (now - g_lastKeepAlivePumpTime > 500) {
    Com_EventLoop();
    CG_ProcessSnapshots(0);
    CL_WritePacket(0);
    g_lastKeepAlivePumpTime = now;
  }
}
