// The online session of a dedicated internet server: created once, refreshed every three minutes,
// backed off after failures, created again after repeated failures, and the server's logon renewed
// every six hours. At each map spawn the stored XP multiplier is read and applied.
#include <cstring>

#include "server/server.h"
#include "sys/sys_public.h"

namespace {

constexpr int kUpdateInterval = 180000;
constexpr int kUpdateTimeout = 5000;
constexpr int kBackoffStep = 300000;
// In milliseconds, like the others. Backing off in steps of 300000, four failures reach exactly
// 1200000, which is not above the limit; a fifth makes 1500000 and passes it.
constexpr int kRecreateBackoff = 1200000;
constexpr int kReauthInterval = 21600000;
constexpr int kStorageWait = 5000;
constexpr int kTaskCreateSession = 1;
constexpr int kTaskUpdateSession = 2;

// A slot of -1 means that none is held. A session that is started but not created is still being
// polled. The times are on the svs.time clock, and the back-off is shared by creation and updates.
struct session_state_t {
  bool started;
  bool created;
  bool timeKnown;
  int createSlot = -1;
  int updateSlot = -1;
  int lastUpdateTime;
  int updateStartTime;
  int backoff;
  int createRetryTime;
  int lastAuthTime;
};
session_state_t g_session;

// While this answers false, SV_FetchXPMultiplier returns before it reaches the null storage
// entries of the default table.
bool DefaultStorageAvailable() { return false; }
int DefaultMilliseconds() { return Sys_Milliseconds(); }

bool InternetServer() { return Dvar_GetIntByName("dedicated") == 2; }

void SetLsgError(bool failed) {
  // Written by name and as text because the dvar may be the bool from SV_Init or the string made
  // here.
  if (Dvar_FindVar("sv_qnlsgerror")) Dvar_SetFromStringByName("sv_qnlsgerror", failed ? "1" : "0");
  else Dvar_RegisterString("sv_qnlsgerror", failed ? "1" : "0", DVAR_EXTERNAL, "External Dvar");
}

// Registers the dvar on first use, so callers can read the result without a null test.
const dvar_t *Authenticating() {
  const dvar_t *dvar = Dvar_FindVar("sv_authenticating");
  if (!dvar) dvar = Dvar_RegisterBool("sv_authenticating", false, DVAR_ROM, "");
  return dvar;
}

void StartReauthentication() {
  Dvar_SetBool(Authenticating(), true);
  Com_Printf(CON_CHANNEL_DONT_FILTER, "reauthenticating dedicated server!\n");
  sv_onlineCalls.resetServerLogon();
  sv_onlineCalls.serverLogonFrame(svs.time);
}

// Callers must hold a slot. Setting it back to -1 is what lets Update begin another request.
void ReleaseUpdate() {
  sv_onlineCalls.freeTaskSlot(g_session.updateSlot);
  g_session.updateSlot = -1;
}

void UpdateFailed() {
  SetLsgError(true);
  g_session.backoff += kBackoffStep;
}

// Advances by at most one stage a frame: start the request, poll it, then do nothing while the
// session stands.
void Create() {
  if (!g_session.started) {
    // Negative while the retry time lies ahead. A retry time equal to the present allows a start
    // at once.
    if (svs.time - g_session.createRetryTime < 0) return;
    g_session.createSlot = sv_onlineCalls.allocTaskSlot(kTaskCreateSession);
    // Without a free slot nothing is marked as started, so the next frame tries again.
    if (g_session.createSlot < 0) return;
    sv_onlineCalls.createSession();
    g_session.started = true;
    g_session.created = false;
    return;
  }
  if (g_session.created) return;
  const int result = sv_onlineCalls.pollCreateSession();
  if (result == 1) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "Session creation complete!\n");
    g_session.created = true;
    SetLsgError(false);
    g_session.backoff = 0;
  } else if (result == 2) {
    // A failed creation is tried again after the back-off: the server keeps serving its players.
    Com_PrintWarning(CON_CHANNEL_DONT_FILTER, "Session creation failed, retrying later\n");
    sv_onlineCalls.freeTaskSlot(g_session.createSlot);
    g_session.createSlot = -1;
    g_session.started = false;
    // The first failure waits 300000 ms and a second in a row 600000. The same value also delays
    // updates, until a success clears it.
    g_session.backoff += kBackoffStep;
    g_session.createRetryTime = svs.time + g_session.backoff;
  }
}

void Update() {
  // After one failure the gap becomes 180000 + 300000 = 480000 ms, or eight minutes.
  if (g_session.updateSlot < 0 && svs.time - g_session.lastUpdateTime > kUpdateInterval + g_session.backoff) {
    const int slot = sv_onlineCalls.allocTaskSlot(kTaskUpdateSession);
    if (slot >= 0) {
      g_session.updateSlot = slot;
      sv_onlineCalls.updateSession();
      Com_Printf(CON_CHANNEL_DONT_FILTER, "Server: Updating session (%ims)\n", svs.time - g_session.lastUpdateTime);
      // Stamped at the start of the request, after the message above has used the old value, so
      // the interval runs from start to start.
      g_session.lastUpdateTime = svs.time;
      g_session.updateStartTime = svs.time;
    }
  }
  if (g_session.updateSlot < 0) return;
  Com_Printf(CON_CHANNEL_DONT_FILTER, ".");
  // Giving up returns before the recreation check, so a timeout adds to the back-off but only a
  // later polled error can trigger recreation.
  if (svs.time - g_session.updateStartTime > kUpdateTimeout) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "Server: Giving up on session update :(\n");
    ReleaseUpdate();
    UpdateFailed();
    return;
  }
  const int result = sv_onlineCalls.pollUpdateSession();
  // Zero means still running: the slot stays held and is polled again next frame.
  if (result == 0) return;
  if (result == 1) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "Server: Session updated\n");
    SetLsgError(false);
    g_session.backoff = 0;
  } else {
    Com_PrintWarning(CON_CHANNEL_DONT_FILTER, "Session update error!\n");
    UpdateFailed();
  }
  ReleaseUpdate();
  if (g_session.backoff > kRecreateBackoff) {
    Com_Printf(CON_CHANNEL_DONT_FILTER,
               "\n************************\n************************\nRECREATING SESSION\n************************\n");
    g_session.backoff = 0;
    // This only begins the logon. KeepAuthenticated clears the session once the logon completes,
    // and Create then starts a new one.
    if (InternetServer()) StartReauthentication();
  }
}

void KeepAuthenticated() {
  const dvar_t *authenticating = Authenticating();
  if (authenticating->current.enabled) {
    switch (sv_onlineCalls.getServerLogonState()) {
      case LIVE_LOGON_RUNNING:
        sv_onlineCalls.serverLogonFrame(0);
        break;
      case LIVE_LOGON_COMPLETE:
        Dvar_SetBool(authenticating, false);
        // The old session's slot goes with it: the session is created again.
        if (g_session.createSlot >= 0) sv_onlineCalls.freeTaskSlot(g_session.createSlot);
        g_session.createSlot = -1;
        g_session.started = false;
        g_session.created = false;
        // Create has already run this frame; this lets it start on the next one without waiting
        // out an old retry time.
        g_session.createRetryTime = svs.time;
        // The flag is now false, so the check after the switch runs in this same call. The fresh
        // stamp keeps it from starting another logon.
        g_session.lastAuthTime = svs.time;
        break;
      case LIVE_LOGON_FAILED:
        Com_Error(ERR_DROP, "Dedicated server authentication failure\n");
        break;
      default:
        break;
    }
  }
  if (!authenticating->current.enabled && svs.time - g_session.lastAuthTime > kReauthInterval) StartReauthentication();
}

// Polls a storage task for up to the wait of the millisecond clock; true when it is done.
bool WaitForStorage(int task) {
  // Blocks the caller. On false the task is already released; on true the caller must read the
  // result and release it.
  const int start = sv_onlineCalls.milliseconds();
  for (;;) {
    const int state = sv_onlineCalls.storagePoll(task);
    if (state == 1) return true;
    if (state != 0) {
      Com_Printf(CON_CHANNEL_DONT_FILTER, "Error whilst getting xpm\n");
      sv_onlineCalls.storageRelease(task);
      return false;
    }
    // Tested after the poll, so a task that finishes right at the limit still counts as done.
    if (sv_onlineCalls.milliseconds() - start >= kStorageWait) {
      sv_onlineCalls.storageRelease(task);
      Com_Printf(CON_CHANNEL_DONT_FILTER, "Gave up on getting xpm!\n");
      return false;
    }
    sv_onlineCalls.checkConnectAfterLogin();
  }
}

}  // namespace

// Filled by position, so the order must match the struct. The last four are the storage calls;
// only storageStart is tested for null, so they have to be installed together.
sv_online_calls_t sv_onlineCalls = {
    Live_Frame,
    Live_CheckConnectAfterLogin,
    Live_AllocTaskSlot,
    Live_FreeTaskSlot,
    Live_CreateSession,
    Live_PollCreateSession,
    Live_UpdateSession,
    Live_PollUpdateSession,
    Live_ServerLogonFrame,
    Live_GetServerLogonState,
    Live_ResetServerLogon,
    DefaultStorageAvailable,
    DefaultMilliseconds,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// Clears timeKnown too, so the next frame takes new base times.
void SV_ResetOnlineSession() { g_session = session_state_t{}; }

void SV_OnlineSessionFrame() {
  if (!sv_onlineCalls.frame()) return;
  const bool internet = InternetServer();
  if (internet && !Authenticating()->current.enabled) sv_onlineCalls.checkConnectAfterLogin();
  // Without these base times, a server clock already well past zero would make the first update
  // and logon renewal due at once.
  if (!g_session.timeKnown) {
    g_session.timeKnown = true;
    g_session.lastUpdateTime = svs.time;
    g_session.createRetryTime = svs.time;
    g_session.lastAuthTime = svs.time;
  }
  // A value of 1 runs no session at all; the logon renewal below is for 2 alone.
  if (Dvar_GetIntByName("dedicated") != 1) {
    Create();
    Update();
  }
  if (internet) KeepAuthenticated();
}

bool SV_ParseXpMultiplier(const char *text, int length, uint8_t *flags, int *multiplier) {
  *flags = 0;
  *multiplier = 1;
  // Three characters at least: a shorter file is broken, and nothing past its end is read.
  if (!text || length < 3) return false;
  // The first character is ignored. "x13" gives flag 1 and multiplier 3, "x03" succeeds with the
  // defaults, and "x10" fails because the digit must be 1 to 9.
  if (text[1] != '1') return true;
  const int value = text[2] - '0';
  if (value < 1 || value > 9) {
    Com_PrintWarning(CON_CHANNEL_DONT_FILTER, "XPM fetch error\n");
    return false;
  }
  *flags = 1;
  *multiplier = value;
  return true;
}

bool SV_FetchXPMultiplier(uint8_t *flags, int *multiplier) {
  *flags = 0;
  *multiplier = 1;
  if (!sv_onlineCalls.storageAvailable() || !sv_onlineCalls.storageStart) return false;
  Com_Printf(CON_CHANNEL_DONT_FILTER, "getting xpm");
  int task = sv_onlineCalls.storageStart(SV_STORAGE_LIST, "xpmodp2", 0);
  if (task < 0 || !WaitForStorage(task)) return false;
  uint64_t fileId = 0;
  const bool listed = sv_onlineCalls.storageResult(task, &fileId, nullptr, 0) > 0;
  sv_onlineCalls.storageRelease(task);
  // An empty listing is a valid answer: no multiplier is stored, and the defaults stand.
  if (!listed) return true;
  task = sv_onlineCalls.storageStart(SV_STORAGE_FETCH, "xpmodp2", fileId);
  if (task < 0 || !WaitForStorage(task)) return false;
  char text[16];
  const int length = sv_onlineCalls.storageResult(task, nullptr, text, sizeof(text));
  sv_onlineCalls.storageRelease(task);
  // The text need not be terminated, since the parser goes by length; a negative length is refused
  // there as too short.
  return SV_ParseXpMultiplier(text, length, flags, multiplier);
}

void SV_FetchXpMultiplier() {
  uint8_t flags = 0;
  int multiplier = 1;
  // A failed fetch leaves both the flags and scr_xpscale as they were.
  if (!SV_FetchXPMultiplier(&flags, &multiplier)) return;
  sv.xpMultiplierFlags = flags;
  if (!(flags & 1)) return;
  if (Dvar_FindVar("scr_xpscale")) Dvar_SetFromStringByName("scr_xpscale", va("%i", multiplier));
  else Dvar_RegisterString("scr_xpscale", va("%i", multiplier), DVAR_EXTERNAL, "External Dvar");
}
