// The connection life cycle: the client frame, the resends of the connecting states, the time-outs,
// user-info changes, the connect command, disconnecting, a local server's map change, and the queue
// of reliable commands to the server.
#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

#include "client/cl_stats.h"
#include "client/client.h"
#include "database/database_public.h"
#include "online/online_public.h"
// The connect command stops the own listen server before connecting (a named crossing of the wings).
#include "server/server_public.h"
#include "sound/sound_public.h"
#include "sys/sys_public.h"
#include "ui/ui_public.h"
#include "universal/universal_public.h"

namespace {

// Addresses of these two types need neither a logon nor a challenge in CL_Connect_f, which starts
// them straight in CA_CHALLENGING.
bool IsLocalOrBot(net_address_t address) { return address.type == NA_LOOPBACK || address.type == NA_BOT; }

void SendGetChallenge(client_connection_t &clc) {
  char text[128];
  snprintf(text, sizeof(text), "getchallenge 0 \"%s\"", CL_ClientIdentifier());
  NET_OutOfBandPrint(NS_CLIENT1, clc.serverAddress, text);
}

// Runs on each due resend while the state is CA_CHALLENGING. The packet is the user info with
// three connection keys added, so the server gets name, settings, protocol, challenge and qport in
// one text.
void SendConnect(client_connection_t &clc) {
  // Online tickets need a logon, which this program never has: no ticket is asked for.
  char info[MAX_INFO_STRING];
  // The user info has to be written first, since it fills the buffer from the start and would wipe
  // out keys set before it.
  CL_UserInfoString(info);
  Info_SetValueForKey(info, "protocol", va("%i", CL_PROTOCOL));
  Info_SetValueForKey(info, "challenge", va("%i", clc.challenge));
  Info_SetValueForKey(info, "qport", va("%i", clc.qport));
  // The 16 spare bytes hold the nine characters before the info, the closing quote and the
  // terminator, so a full info string is not cut and length matches what was written.
  char data[MAX_INFO_STRING + 16];
  const int length = snprintf(data, sizeof(data), "connect \"%s\"", info);
  NET_OutOfBandData(NS_CLIENT1, clc.serverAddress, reinterpret_cast<const uint8_t *>(data), length);
  // The packet just sent already holds the current user info, so a change noted up to now needs no
  // separate userinfo command.
  dvar_modifiedFlags &= ~DVAR_USERINFO;
}

void SendStatsPacket(client_connection_t &clc) {
  clc.ticketAcquired = 0;
  const int packet = CL_NextStatsPacket();
  // With no packet to send, lastPacketSentTime keeps its old value, so CL_CheckForResend comes
  // back here on the next frame instead of waiting out another resend period.
  if (packet < 0) return;
  uint8_t buffer[CL_OUT_BUFFER];
  msg_t msg;
  MSG_Init(&msg, buffer, sizeof(buffer));
  MSG_WriteString(&msg, "stats");
  MSG_WriteShort(&msg, clc.qport);
  MSG_WriteByte(&msg, packet);
  const int offset = STATS_PACKET_SIZE * packet;
  // The last packet carries only what is left of the record: were the record two and a half
  // packets long, packets 0 and 1 would be full and packet 2 half as long.
  const int size = STATS_BLOCK_BYTES - offset < STATS_PACKET_SIZE ? STATS_BLOCK_BYTES - offset : STATS_PACKET_SIZE;
  MSG_WriteData(&msg, CL_GetStatsRecord() + offset, size);
  // This stamp is what CL_NextStatsPacket sorts by; the one below it paces the resends in
  // CL_CheckForResend.
  clc.statsPacketSendTimes[packet] = cls.realtime;
  clc.lastPacketSentTime = cls.realtime;
  NET_OutOfBandData(NS_CLIENT1, clc.serverAddress, msg.data, msg.cursize);
}

}  // namespace

// The server reads the qport of every packet as an unsigned 16-bit number, so the connect text
// carries it in that form too.
int CL_NetQPort() { return Netchan_GetQPort() & 0xFFFF; }

// The size is fixed here, so out must have room for MAX_INFO_STRING bytes.
void CL_UserInfoString(char *out) { I_strncpyz(out, Dvar_InfoString(DVAR_USERINFO), MAX_INFO_STRING); }

// ---- the frame ----------------------------------------------------------------------------------

void CL_InputFrame(int msec) {
  IN_MouseFrame();
  // During a capture the real frame time is replaced by a fixed one, so the game advances evenly
  // however long a frame takes to draw. A frame time of 0 is left alone.
  if (cl_avidemo && cl_avidemo->current.integer && msec) {
    if (CL_State(0) == CA_ACTIVE || (cl_forceavidemo && cl_forceavidemo->current.enabled))
      Cmd_ExecuteSingleCommand(0, 0, "screenshot silent\n");
    const dvar_t *timescale = Dvar_FindVar("timescale");
    const float scale = timescale && timescale->type == DVAR_TYPE_FLOAT ? timescale->current.value : 1.0f;
    // At 25 frames a second and a timescale of 1 a frame lasts 40 ms; at a timescale of 0.5 it
    // lasts 20 ms.
    msec = static_cast<int>(1000.0f / static_cast<float>(cl_avidemo->current.integer) * scale);
    // Rates above 1000 would round down to 0 and stop the client's clock.
    if (msec < 1) msec = 1;
  }
  // The client's clock runs round the int range: a fixed or scaled frame time takes it to the end in
  // minutes, where the sum overflowed. Its waits are counted round the range as well.
  cls.realtime = static_cast<int>(static_cast<unsigned int>(cls.realtime) + static_cast<unsigned int>(msec));
  cls.frametime = msec;
  const int stamp = Sys_Milliseconds();
  // This time is measured on the system clock, apart from msec, and held to 1 to 200 ms: a stall
  // of 350 ms counts as 200, and so does a clock that stepped backwards.
  int delta = stamp - cls.lastFrameStamp;
  if (delta == 0) delta = 1;
  else if (delta > 200 || delta < 0) delta = 200;
  cls.frame_msec = delta;
  cls.lastFrameStamp = stamp;
}

void CL_PreFrame(int msec) { CL_InputFrame(msec); }

void CL_Frame(int localClientNum, int) {
  Live_Frame();
  if (!clientUIActives[localClientNum].initialized) return;
  // The state is read here and again after the steps that may change it. On a frame that goes from
  // CA_PRIMED to CA_ACTIVE, s still allows a packet at the end, no command is queued, and
  // activeFrame waits for the next frame.
  const connstate_t s = CL_State(localClientNum);
  if (SND_IsVoiceInitialized()) {
    SND_VoiceCaptureFrame();
    SND_VoicePlaybackFrame();
  }
  CL_CheckUserinfo();
  // Stepped before the resend and time-out checks, so these see whatever state the transfer leaves
  // behind.
  if (clDownload.wwwDownload) CL_StepHttpDownload();
  CL_CheckForResend(localClientNum);
  CL_CheckTimeout(localClientNum);
  CL_UpdateInGameDvar();
  CL_SetCGameTime(localClientNum);
  const connstate_t now = CL_State(localClientNum);
  if (now >= CA_CONNECTED && now <= CA_PRIMED) CL_QueueUserCmd(localClientNum);
  if (s >= CA_CONNECTED && s <= CA_PRIMED && CL_PacketDue()) CL_WritePacket(localClientNum);
  // Once active the client game makes the frame's command and packet (the screen update runs it
  // when screens draw; until then the frame does).
  if (now == CA_ACTIVE && s == CA_ACTIVE) clCGameCalls.activeFrame(localClientNum);
  CL_UpdateTeamColors();
}

bool CL_SendTimeDue(int sentTime, int period) {
  // The times that ask for a send at once do so wherever the clock is: read as times, they lay a
  // wait ahead of a clock past its wrap, and nothing was sent for weeks of its time.
  if (sentTime == CONNECT_NOW || sentTime == LOCAL_CONNECT_NOW || sentTime == SEND_NOW) return true;
  // The wait is over once the full period has passed: sent at 1000 with a period of 3000, the next
  // send is due from 4000 on.
  return ClockSince(cls.realtime, sentTime) >= period;
}

// Drives the three states in which the client must repeat itself until the server answers. Each
// due call sends one packet, chosen by the state.
void CL_CheckForResend(int localClientNum) {
  client_connection_t &clc = clientConnections[localClientNum];
  const connstate_t state = CL_State(localClientNum);
  if (state != CA_CONNECTING && state != CA_CHALLENGING && state != CA_SENDINGSTATS) return;
  if (clc.demoplaying) return;
  if (state == CA_SENDINGSTATS) {
    // Stats packets are paced by the time of the last packet sent, the two handshake states by
    // connectTime.
    if (!CL_SendTimeDue(clc.lastPacketSentTime, STATS_RESEND_MSEC)) return;
  } else if (!CL_SendTimeDue(clc.connectTime, CONNECT_RESEND_MSEC)) {
    return;
  }
  // CL_CheckTimeout compares this count with cl_connectionAttempts to give up on a server that
  // never answers.
  ++clc.connectPacketCount;
  clc.connectTime = cls.realtime;
  if (state == CA_CONNECTING) SendGetChallenge(clc);
  else if (state == CA_CHALLENGING) SendConnect(clc);
  else SendStatsPacket(clc);
}

// Picks among the packets whose bit is still set in statsPacketsNeeded: first the lowest one never
// sent, then the one sent longest ago. With packets 0 and 2 needed, sent at 500 and 300, a clock
// of 1000 gives ages 500 and 700, so 2 is chosen. Returns -1 when nothing qualifies.
int CL_NextStatsPacket() {
  const client_connection_t &clc = clientConnections[0];
  int best = -1;
  for (int i = 0; i < STATS_PACKETS; ++i) {
    if (!(clc.statsPacketsNeeded & (1 << i))) continue;
    const int sent = clc.statsPacketSendTimes[i];
    if (!sent) return i;
    // Ages on the client's clock, which runs round the int range: sent before now, the oldest first.
    const int age = ClockSince(cls.realtime, sent);
    // An age of 0 is passed over, so a packet sent at this very clock value is not sent twice.
    if (age > 0 && (best < 0 || age > ClockSince(cls.realtime, clc.statsPacketSendTimes[best]))) best = i;
  }
  return best;
}

// Marks every packet as needed and unsent, and starts the silence that CL_CheckTimeout measures
// from now. SEND_NOW lets the first packet go at the next resend check.
void CL_BeginSendingStats() {
  client_connection_t &clc = clientConnections[0];
  CL_SetState(0, CA_SENDINGSTATS);
  clc.statsPacketsNeeded = STATS_ALL_PACKETS;
  for (int &time : clc.statsPacketSendTimes) time = 0;
  clc.lastPacketTime = cls.realtime;
  clc.lastPacketSentTime = SEND_NOW;
}

// Gives up on a silent server. A running game is measured against cl_timeout, the handshake and
// loading against cl_connectTimeout, both in seconds; a server that has sent nothing at all is
// measured by the number of requests made.
void CL_CheckTimeout(int localClientNum) {
  client_active_t &cl = clients[0];
  const client_connection_t &clc = clientConnections[localClientNum];
  const connstate_t state = CL_State(localClientNum);
  if (state < CA_CONNECTING) {
    cl.timeoutCount = 0;
    return;
  }
  const int silent = ClockSince(cls.realtime, clc.lastPacketTime);
  // Both dvars must be set to hold off the time-out, and only the primed and active states are
  // spared by it.
  const bool paused = CL_DvarInt("cl_paused") && CL_DvarInt("sv_paused");
  bool counts = false;
  // 0 is "no packet yet"; past the clock's wrap a packet's time is negative.
  if (!paused && (state == CA_PRIMED || state == CA_ACTIVE) && clc.lastPacketTime != 0 &&
      silent > cl_timeout->current.value * 1000.0f)
    counts = true;
  else if (state >= CA_CHALLENGING && state <= CA_LOADING && clc.lastPacketTime != 0 &&
           silent > cl_connectTimeout->current.value * 1000.0f)
    counts = true;
  else if (state == CA_CONNECTING && clc.lastPacketTime == 0 &&
           clc.connectPacketCount > cl_connectionAttempts->current.integer)
    counts = true;
  if (!counts) {
    cl.timeoutCount = 0;
    return;
  }
  // The limit has to be exceeded on six frames in a row; one frame within it sets the count back
  // to 0. A single long hitch therefore does not drop the connection before waiting packets are
  // read.
  if (++cl.timeoutCount > 5) Com_Error(ERR_DROP, "EXE_ERR_SERVER_TIMEOUT");
}

void CL_CheckUserinfo() {
  if (CL_State(0) < CA_CHALLENGING || CL_DvarInt("cl_paused") || !(dvar_modifiedFlags & DVAR_USERINFO)) return;
  char info[MAX_INFO_STRING];
  CL_UserInfoString(info);
  // The queue keeps at most MAX_STRING_CHARS - 1 characters of it.
  char text[MAX_INFO_STRING + 16];
  snprintf(text, sizeof(text), "userinfo \"%s\"", info);
  CL_QueueReliableCommand(text);
}

void CL_UpdateInGameDvar() {
  const bool active = CL_State(0) == CA_ACTIVE;
  // Set only when the value differs, so the dvar is not written on every frame.
  if (cl_ingame->current.enabled != active) Dvar_SetBool(cl_ingame, active);
}

// ---- disconnecting ------------------------------------------------------------------------------

bool CL_MenusInControl(int localClientNum) {
  // False only when all four conditions hold together. A call from another thread therefore gets
  // true whatever the menus and the state are.
  return !(Sys_IsMainThread() && !Menu_AnyFullScreenOpen() && clientUIActives[localClientNum].active &&
           CL_State(localClientNum) > CA_LOGO);
}

bool CL_AnyLocalClientInitialized() { return clientUIActives[0].initialized != 0; }

// Ends whatever the client is doing and leaves it in CA_DISCONNECTED. The order matters: recording
// and demo files are closed and the farewell is sent while the connection data still exists, and
// only then is it cleared.
void CL_Disconnect(int localClientNum) {
  SND_Reset();
  client_ui_state_t &ui = clientUIActives[localClientNum];
  if (!ui.initialized) return;
  // Every later decision rests on this early reading, since CL_SetState replaces the state further
  // down.
  const connstate_t state = CL_State(localClientNum);
  client_connection_t &clc = clientConnections[localClientNum];
  ui.downloadActive = 0;
  if (state >= CA_CONNECTED && clc.demorecording) CL_StopRecord_f();
  if (state >= CA_CONNECTED && (clc.demofile || clc.demoLiveFile)) {
    CL_CloseDemoFiles();
    clc.demoplaying = 0;
    clc.demorecording = 0;
  }
  // An HTTP transfer the server let go on after the disconnect keeps its file and names.
  const bool downloadGoesOn = clDownload.wwwDownload && clDownload.wwwDlDisconnected;
  if (!downloadGoesOn) {
    if (clDownload.downloadFile) FS_FCloseFile(clDownload.downloadFile);
    clDownload.downloadFile = 0;
    clDownload.downloadName[0] = 0;
    clDownload.downloadTempName[0] = 0;
  }
  clDownload.downloadRemoteName[0] = 0;
  if (state == CA_CINEMATIC) CL_StopCinematic(localClientNum);
  // With the queue full, CL_QueueReliableCommand would raise an error in the middle of the
  // disconnect, so the farewell is left out instead.
  if (state >= CA_CONNECTED && clc.reliableSequence - clc.reliableAcknowledge < MAX_RELIABLE_COMMANDS) {
    CL_QueueReliableCommand("disconnect");
    // Three at once: one of them gets through even on a lossy line.
    for (int i = 0; i < 3; ++i) CL_WritePacket(localClientNum);
  }
  // This also sets the server time to 0, and Con_Time reads that for the message windows.
  clients[0] = {};
  memset(cls.talkerMuted, 0, sizeof(cls.talkerMuted));
  // Below CA_CONNECTED the connection data is kept. Callers that go on to connect must set the
  // address and the qport after this call, as CL_Connect_f and CL_MapLoading do.
  if (state >= CA_CONNECTED) clc = {};
  CL_SetState(localClientNum, CA_DISCONNECTED);
  if (!downloadGoesOn) CL_ClearDownloadState();
  SND_ResetListener(localClientNum);
  // Only bit 0 survives, the one Con_Close clears, so an open console stays open.
  if (state >= CA_CONNECTING) ui.keyCatchers &= 1;
  if (CL_MenusInControl(localClientNum)) {
    cls.updating = 0;
    if (Dvar_FindVar("sv_disableClientConsole")) Dvar_SetBoolByName("sv_disableClientConsole", false);
    CL_WritePlayerStats();
    if (!Dvar_GetBoolByName("r_reflectionProbeGenerate")) CL_ReloadStatsForGameFolder();
  }
  net_address_t none{};
  none.type = NA_IP;
  Live_SetProfileServerInfo(&none);
}

void CL_DisconnectClient(int localClientNum) {
  const connstate_t state = CL_State(localClientNum);
  if (state == CA_CINEMATIC) CL_StopCinematic(localClientNum);
  // Worked out before CL_Disconnect, which leaves the state at CA_DISCONNECTED and would hide that
  // there was a connection to report as lost.
  const bool wasConnected = state != CA_DISCONNECTED && state != CA_CINEMATIC && state != CA_LOGO;
  CL_Disconnect(localClientNum);
  if (wasConnected && CL_MenusInControl(localClientNum)) Com_Error(ERR_DISCONNECT, "PLATFORM_DISCONNECTED_FROM_SERVER");
}

void CL_Disconnect_f() {
  if (CL_State(0) == CA_DISCONNECTED) return;
  CL_DisconnectClient(0);
}

// ---- connecting ---------------------------------------------------------------------------------

void CL_Connect_f() {
  if (SV_Cmd_Argc() != 2) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "usage: connect [server]\n");
    return;
  }
  char server[256];
  // Copied out of the command arguments because another command may be run below before the name
  // is used.
  I_strncpyz(server, SV_Cmd_Argv(1), sizeof(server));
  SND_StopSounds(0x20);
  client_connection_t &clc = clientConnections[0];
  clc.serverMessage[0] = 0;
  if (!strcmp(server, "localhost") && Dvar_GetBoolByName("sv_running") && Cmd_FindCommand("killserver"))
    Cmd_ExecuteSingleCommand(0, 0, "killserver");
  cls.mapLoadingScreen = 0;
  CL_ClearPreloadedMapZones();
  SV_CheckKillAndRunFrame(0);
  // Must come before the address is resolved: it may clear the whole of clc, serverAddress
  // included.
  CL_Disconnect(0);
  I_strncpyz(cls.servername, server, sizeof(cls.servername));
  if (!NET_StringToAdr(cls.servername, &clc.serverAddress)) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "Bad server address\n");
    CL_SetState(0, CA_DISCONNECTED);
    return;
  }
  // A port of 0 means that none was given. The field is kept in network order, hence htons here
  // and ntohs in the print.
  if (!clc.serverAddress.port) clc.serverAddress.port = htons(PORT_SERVER);
  const net_address_t &a = clc.serverAddress;
  Com_Printf(CON_CHANNEL_DONT_FILTER, "%s resolved to %i.%i.%i.%i:%i\n", cls.servername, a.ip[0], a.ip[1], a.ip[2],
             a.ip[3], ntohs(a.port));
  // Beyond the local network a logon status of 4 is required; otherwise the attempt ends here with
  // the wish to connect recorded in a read-only dvar.
  if (!IsLocalOrBot(a) && !NET_IsLanAddress(a) && Live_GetLogonStatus(0) != 4) {
    Dvar_RegisterBool("qn_connectafterlogin", true, DVAR_ROM, "");
    CL_SetState(0, CA_DISCONNECTED);
    return;
  }
  // A remote server is asked for a challenge first; for a local one the first packet is already
  // the connect text.
  CL_SetState(0, IsLocalOrBot(a) ? CA_CHALLENGING : CA_CONNECTING);
  clientUIActives[0].keyCatchers = 0;
  clientUIActives[0].menuFlags = 0;
  clc.connectTime = CONNECT_NOW;
  clc.connectPacketCount = 0;
  clc.serverOnlineId = 0;
  clc.ticketAcquired = 0;
  clc.qport = CL_NetQPort();
  Menu_CloseAll();
}

void CL_MapLoading() {
  if (!CL_AnyLocalClientInitialized()) return;
  client_connection_t &clc = clientConnections[0];
  CL_ClearPreloadedMapZones();
  Con_Close(0);
  clientUIActives[0].keyCatchers = 0;
  clientUIActives[0].menuFlags = 0;
  Menu_CloseAll();
  cls.mapLoadingScreen = 1;
  // A client already connected to the own server keeps its connection and falls back to
  // CA_CONNECTED for the new map. In the other case the old connection is dropped and a new one to
  // localhost is begun.
  if (CL_State(0) >= CA_CONNECTED && !I_stricmp(cls.servername, "localhost")) {
    cls.connectionText[0] = 0;
    CL_SetState(0, CA_CONNECTED);
    clc.serverMessage[0] = 0;
    clients[0].gameState = {};
    clc.lastPacketSentTime = SEND_NOW;
  } else {
    if (Dvar_FindVar("nextmap")) Dvar_SetStringByName("nextmap", "");
    I_strncpyz(cls.servername, "localhost", sizeof(cls.servername));
    CL_Disconnect(0);
    Menu_CloseAll();
    clc.qport = CL_NetQPort();
    CL_SetState(0, CA_CHALLENGING);
    clc.connectTime = LOCAL_CONNECT_NOW;
    NET_StringToAdr(cls.servername, &clc.serverAddress);
    // Sends the connect packet within this call instead of on the next frame. It needs the state,
    // the qport, the due time and the address set above.
    CL_CheckForResend(0);
  }
  cls.loadingMenusClosed = 0;
  SND_SetMasterFade(0.0f, 0.5f);
  SND_VoiceMapChanged();
}

void CL_PrepareMapChange(const char *mapName, const char *gametype) {
  if (!CL_AnyLocalClientInitialized()) return;
  if (mapName) UI_SetLoadingMap(mapName, gametype ? gametype : "");
  // A connected client drops back to CA_CONNECTED, keeping its connection while the map changes;
  // below that any attempt under way ends.
  CL_SetState(0, CL_State(0) >= CA_CONNECTED ? CA_CONNECTED : CA_DISCONNECTED);
}

bool CL_GetConnectedServerAddress(int localClientNum, net_address_t *address) {
  // On false the caller's address is left untouched.
  if (CL_State(localClientNum) < CA_CONNECTED) return false;
  *address = clientConnections[localClientNum].serverAddress;
  return true;
}

// ---- reliable commands --------------------------------------------------------------------------

void CL_QueueReliableCommand(const char *text) {
  client_connection_t &clc = clientConnections[0];
  // The commands form a ring, and a slot may be reused only once the server has acknowledged what
  // was in it. This limit keeps a new command from overwriting one that may still have to be
  // resent.
  if (clc.reliableSequence - clc.reliableAcknowledge >= MAX_RELIABLE_COMMANDS)
    Com_Error(ERR_DROP, "EXE_ERR_CLIENT_CMD_OVERFLOW");
  // Counted up before the store, so after a reset the first command has number 1 and number 0
  // stands for nothing sent.
  ++clc.reliableSequence;
  MSG_CopyReliableCommand(text, clc.reliableCommands[clc.reliableSequence & RELIABLE_MASK]);
}

void CL_ForwardCommandToServer(const char *text) {
  const char *cmd = Cmd_GetArg(0);
  // The release half of a key command is dropped silently; its '+' half is reported as unknown
  // just below, so one key press gives one message.
  if (cmd[0] == '-') return;
  if (CL_State(0) < CA_CONNECTED || cmd[0] == '+' || clientConnections[0].demoplaying) {
    Com_Printf(CON_CHANNEL_CLIENT, "Unknown command \"%s\"\n", cmd);
    return;
  }
  // Without arguments only the bare command name is sent, not the text as it was typed.
  CL_QueueReliableCommand(Cmd_Argc() > 1 ? text : cmd);
}

// ---- the state as other subsystems read it --------------------------------------------------------

int CL_GetConnectionState(int localClientNum) { return clientUIActives[localClientNum].connectionState; }
bool CL_IsLocalClientActive(int localClientNum) { return localClientNum == 0; }
bool CL_AnyLocalClientActive() { return CL_State(0) == CA_ACTIVE; }
