// A connected client's channel packets: the client found by address and qport, the channel's
// sequence check, the acknowledgements, the unscrambled and decoded body with its reliable client
// commands and its block of user commands, and the user commands handed to the game.
#include <cstdlib>
#include <cstring>

#include "database/database_public.h"
#include "delta/delta_public.h"
#include "script/script_public.h"
#include "server/server.h"
#include "sys/sys_public.h"

namespace {

constexpr int MAX_PACKET_USERCMDS = 32;
constexpr int CLC_MOVE = 0;
constexpr int CLC_MOVE_NO_DELTA = 1;
constexpr int CLC_CLIENT_COMMAND = 2;
constexpr int CLC_EOF = 3;
constexpr int COMMAND_DROPPED = 0x100;
constexpr int MAX_COMMAND_AHEAD_MSEC = 20000;
constexpr int FLOOD_INTERVAL_MSEC = 800;

uint8_t g_decoded[MAX_MSGLEN];
int g_channelPackets;

int MaxClients() {
  const int count = sv_maxclients ? sv_maxclients->current.integer : 0;
  return count < SV_MAX_CLIENTS ? count : SV_MAX_CLIENTS;
}

const player_state_t *GamePlayerState(const sv_client_t *cl) {
  static const player_state_t none{};
  const gclient_t *gc = SV_GameClient(SV_ClientNum(cl));
  return gc ? &gc->ps : &none;
}

void SV_ClientUserinfo_f(sv_client_t *cl) {
  I_strncpyz(cl->userinfo, Cmd_Argc() > 1 ? Cmd_GetArg(1) : "", sizeof(cl->userinfo));
  SV_UserinfoChanged(cl);
  sv_gameHooks.clientUserinfoChanged(SV_ClientNum(cl));
}

void SV_ClientDisconnect_f(sv_client_t *cl) { SV_DropClient(cl, "EXE_DISCONNECTED"); }

void SV_ClientResetPure_f(sv_client_t *cl) { cl->pureAuthentic = 0; }

constexpr int MAX_PURE_CHECKSUMS = 1024;

// Whether the client's "cp" arguments prove it runs on the server's loaded archives.
bool SV_ChecksumsMatch() {
  const int argc = Cmd_Argc();
  if (argc < 3 || Cmd_GetArg(1)[0] != '@') return false;
  const int count = argc - 2;  // the numbers after the marker; the last is the proof
  if (count - 1 > MAX_PURE_CHECKSUMS) return false;
  int loaded[MAX_PURE_CHECKSUMS];
  int numLoaded = 0;
  for (const char *p = FS_LoadedVkdPureChecksums(); numLoaded < MAX_PURE_CHECKSUMS;) {
    char *end = nullptr;
    const long value = strtol(p, &end, 10);
    if (end == p) break;
    loaded[numLoaded++] = static_cast<int>(value);
    p = end;
  }
  int proof = sv.checksumFeed;
  for (int i = 0; i < count - 1; ++i) {
    const int checksum = atoi(Cmd_GetArg(2 + i));
    for (int k = 0; k < i; ++k)
      if (atoi(Cmd_GetArg(2 + k)) == checksum) return false;
    bool found = false;
    for (int k = 0; k < numLoaded && !found; ++k) found = loaded[k] == checksum;
    if (!found) return false;
    proof ^= checksum;
  }
  proof ^= count - 1;
  return atoi(Cmd_GetArg(argc - 1)) == proof;
}

void SV_ClientChecksums_f(sv_client_t *cl) { cl->pureAuthentic = SV_ChecksumsMatch() ? 1 : 2; }

struct client_command_row_t {
  const char *name;
  void (*handler)(sv_client_t *);  // null: the command is the server's but not built yet
  bool runsFromOldServer;
};

// The server's own commands; any other text goes to the game.
const client_command_row_t kClientCommands[] = {
    {"userinfo", SV_ClientUserinfo_f, false},
    {"disconnect", SV_ClientDisconnect_f, true},
    {"cp", SV_ClientChecksums_f, false},
    {"vdr", SV_ClientResetPure_f, false},
    {"download", SV_ClientDownload_f, false},
    {"nextdl", SV_ClientNextDownload_f, false},
    {"stopdl", SV_ClientStopDownload_f, false},
    {"donedl", SV_ClientDoneDownload_f, false},
    {"retransdl", SV_ClientRetransmitDownload_f, false},
    {"wwwdl", SV_WWWDownload_f, false},
    {"muteplayer", SV_ClientMute_f, false},
    {"unmuteplayer", SV_ClientUnmute_f, false},
    {"createsquad", SV_ClientCreateSquad_f, false},
    {"joinsquad", SV_ClientJoinSquad_f, false},
    {"leavesquad", SV_ClientLeaveSquad_f, false},
    {"invitetosquad", SV_ClientInviteToSquad_f, false},
    {"recjoinsquad", SV_ClientRecJoinSquad_f, false},
    {"followme", SV_ClientFollowMe_f, false},
};

// Whether the server's own table answers the command (the rest goes to the game).
bool IsServerClientCommand(const char *text) {
  Cmd_TokenizeString(text);
  const char *name = Cmd_GetArg(0);
  bool found = false;
  for (const client_command_row_t &row : kClientCommands) found = found || !strcmp(row.name, name);
  Cmd_EndTokenizedString();
  return found;
}

bool SV_ClientCommand(sv_client_t *cl, msg_t *msg, bool fromOldServer) {
  const int seq = MSG_ReadLong(msg);
  char text[MAX_STRING_CHARS];
  MSG_ReadStringBuffer(msg, text, sizeof(text));
  if (seq <= cl->lastClientCommand) return true;
  // A client still loading is held too for what goes to the game (chat, votes), which it could
  // send without end while it never enters; the server's own commands (its downloads' block
  // acknowledgements among them) run at its pace.
  bool floodLimited = sv_floodProtect->current.integer && cl->netchan.remoteAddress.type != NA_LOOPBACK &&
                      (cl->state == CS_ACTIVE || !IsServerClientCommand(text));
  if (sv_showCommands->current.enabled) Com_Printf(CON_CHANNEL_SERVER, "clientCommand: %i : %s\n", seq, text);
  if (seq > cl->lastClientCommand + 1) {
    Com_Printf(CON_CHANNEL_SERVER, "Client %s lost %i clientCommands\n", cl->name, seq - cl->lastClientCommand - 1);
    SV_DropClient(cl, "EXE_LOSTRELIABLECOMMANDS");
    return false;
  }
  if (!strncmp(text, "team ", 5) || !strncmp(text, "score", 5) || !strncmp(text, "mr ", 3)) floodLimited = false;
  bool clientOk = true;
  if (fromOldServer || (floodLimited && cl->floodCount == 0 && svs.time < cl->floodprotect)) {
    Com_DPrintf(CON_CHANNEL_SERVER, "client text ignored for %s: %s\n", cl->name, text);
    clientOk = false;
  }
  if (floodLimited) {
    if (svs.time < cl->floodprotect) {
      if (cl->floodCount > 0) --cl->floodCount;
    } else {
      cl->floodCount = sv_floodProtect->current.integer - 1;
    }
    cl->floodprotect = svs.time + FLOOD_INTERVAL_MSEC;
  }
  SV_ExecuteClientCommand(cl, text, clientOk, fromOldServer);
  cl->lastClientCommand = seq;
  I_strncpyz(cl->lastClientCommandString, text, sizeof(cl->lastClientCommandString));
  return true;
}

int SV_ParseClientCommands(msg_t *msg, sv_client_t *cl, bool fromOldServer) {
  for (;;) {
    const int op = MSG_ReadBits(msg, 3);
    if (op != CLC_CLIENT_COMMAND) return op;
    if (!SV_ClientCommand(cl, msg, fromOldServer) || cl->state == CS_ZOMBIE) return COMMAND_DROPPED;
  }
}

void SV_UserMove(sv_client_t *cl, msg_t *msg, bool delta) {
  cl->deltaMessage = delta ? cl->messageAcknowledge : -1;
  if (cl->reliableSequence - cl->reliableAcknowledge >= MAX_RELIABLE_COMMANDS) return;
  const int count = MSG_ReadByte(msg);
  if (count < 1) {
    if (SV_ClientLogAllows(SV_LOG_CLIENT_MESSAGE, cl)) Com_Printf(CON_CHANNEL_SERVER, "cmdCount < 1\n");
    return;
  }
  if (count > MAX_PACKET_USERCMDS) {
    if (SV_ClientLogAllows(SV_LOG_CLIENT_MESSAGE, cl))
      Com_Printf(CON_CHANNEL_SERVER, "cmdCount > MAX_PACKET_USERCMDS\n");
    return;
  }
  const char *ackText = cl->reliableCommands[cl->reliableAcknowledge & (MAX_RELIABLE_COMMANDS - 1)].text;
  const int key = Com_HashString(ackText, 32) ^ cl->messageAcknowledge ^ sv.checksumFeed;
  const player_state_t *ps = GamePlayerState(cl);
  usercmd_t cmds[MAX_PACKET_USERCMDS];
  usercmd_t previous;
  MSG_UsercmdFromPlayerState(&previous, ps);
  for (int i = 0; i < count; ++i) {
    usercmd_t &cmd = cmds[i];
    MSG_ReadDeltaUsercmdKey(msg, key, &previous, &cmd);
    // A weapon the player does not hold never reaches the game.
    const auto owned = [ps](int weapon) {
      return weapon < bg_numWeapons + 1 && (ps->weapons[(weapon >> 5) & 7] & (1 << (weapon & 31)));
    };
    if (!owned(cmd.weapon)) cmd.weapon = static_cast<uint8_t>(ps->weapon);
    if (!owned(cmd.offHandIndex)) cmd.offHandIndex = static_cast<uint8_t>(ps->offHandIndex);
    previous = cmd;
  }
  for (int k = 0; k < 3; ++k) {
    const int bits = MSG_ReadLong(msg);
    memcpy(&cl->predictedOrigin[k], &bits, sizeof(float));
  }
  cl->predictedOriginServerTime = MSG_ReadLong(msg);
  if (msg->overflowed) return;
  // A message older than the frame ring's reach has had its frame reused by a later one.
  if (cl->netchan.outgoingSequence - cl->messageAcknowledge < PACKET_BACKUP) {
    frame_times_t &times = cl->frameTimes[cl->messageAcknowledge & (PACKET_BACKUP - 1)];
    if (times.messageAcked <= 0) times.messageAcked = Sys_Milliseconds();
  }
  if (cl->state == CS_CLIENTLOADING) SV_ClientEnterWorld(cl, &cmds[0]);
  if (sv_pure->current.enabled && cl->pureAuthentic == 0) {
    SV_DropClient(cl, "EXE_CANNOTVALIDATEPURECLIENT");
    return;
  }
  if (cl->state != CS_ACTIVE) {
    cl->deltaMessage = -1;
    return;
  }
  for (int i = 0; i < count; ++i) {
    if (cmds[i].serverTime > cmds[count - 1].serverTime) continue;
    if (cmds[i].serverTime <= cl->lastUsercmd.serverTime) continue;
    SV_ClientThink(cl, &cmds[i]);
  }
}

void SV_ExecuteClientMessage(sv_client_t *cl, msg_t *msg) {
  const int length =
      MSG_HuffmanDecompress(msg->data + msg->readcount, msg->cursize - msg->readcount, g_decoded, sizeof(g_decoded));
  msg_t body{};
  MSG_InitReadOnly(&body, g_decoded, length);
  MSG_BeginReading(&body);
  const int current = sv_serverid->current.integer & 0xFF;
  if (cl->serverId != current && !cl->downloading && !cl->wwwDownloadStarted && !cl->clientDownloadingWWW) {
    if ((cl->serverId & 0xF0) != (current & 0xF0)) {
      // The client still holds an earlier map's game state.
      if (SV_ParseClientCommands(&body, cl, true) == COMMAND_DROPPED) return;
      if (cl->messageAcknowledge > cl->gamestateMessageNum) {
        Com_DPrintf(CON_CHANNEL_SERVER, "%s : dropped gamestate, resending\n", cl->name);
        SV_SendClientGameState(cl);
      }
      return;
    }
    // The map restarted in place.
    if (cl->state == CS_CLIENTLOADING) SV_ClientEnterWorld(cl, &cl->lastUsercmd);
    return;
  }
  const int op = SV_ParseClientCommands(&body, cl, false);
  if (op == COMMAND_DROPPED) return;
  if (sv_pure->current.enabled && cl->pureAuthentic == 2 && cl->state == CS_ACTIVE) {
    cl->nextSnapshotTime = -1;
    SV_DropClient(cl, "EXE_UNPURECLIENTDETECTED");
    return;
  }
  if (op == CLC_MOVE) SV_UserMove(cl, &body, true);
  else if (op == CLC_MOVE_NO_DELTA) SV_UserMove(cl, &body, false);
  else if (op != CLC_EOF && SV_ClientLogAllows(SV_LOG_CLIENT_MESSAGE, cl))
    Com_PrintWarning(CON_CHANNEL_SERVER, "WARNING: bad command byte %i for client %i\n", op, SV_ClientNum(cl));
}

bool SV_MessageAcknowledgeInRange(const sv_client_t *cl, int messageAcknowledge) {
  // Only messages already sent can have been received.
  return messageAcknowledge >= 0 && messageAcknowledge < cl->netchan.outgoingSequence;
}

bool SV_ReliableAcknowledgeInRange(const sv_client_t *cl, int reliableAcknowledge) {
  const int64_t behind = static_cast<int64_t>(cl->reliableSequence) - reliableAcknowledge;
  return behind >= 0 && behind < MAX_RELIABLE_COMMANDS;
}

bool SV_PortMoveAllowed(const sv_client_t *cl, const msg_t *packet) {
  // Read from a copy: a refused packet leaves the channel and the client as they were.
  msg_t msg = *packet;
  MSG_BeginReading(&msg);
  const uint32_t sequence = static_cast<uint32_t>(MSG_ReadLong(&msg));
  MSG_ReadShort(&msg);
  MSG_ReadByte(&msg);
  const int messageAcknowledge = MSG_ReadLong(&msg);
  const int reliableAcknowledge = MSG_ReadLong(&msg);
  // A fragment carries no acknowledgements to check; the client's next whole packet moves it.
  if (msg.overflowed || (sequence & 0x80000000u)) return false;
  const int64_t step = static_cast<int64_t>(sequence) - cl->netchan.incomingSequence;
  return step >= 1 && step <= SV_MAX_PORT_MOVE_STEP && SV_MessageAcknowledgeInRange(cl, messageAcknowledge) &&
         SV_ReliableAcknowledgeInRange(cl, reliableAcknowledge);
}

}  // namespace

int SV_ChannelPacketCount() { return g_channelPackets; }

void SV_ExecuteClientCommand(sv_client_t *cl, const char *text, bool clientOk, bool fromOldServer) {
  Cmd_TokenizeString(text);
  const char *name = Cmd_GetArg(0);
  bool matched = false;
  for (const client_command_row_t &row : kClientCommands) {
    if (strcmp(row.name, name) != 0) continue;
    matched = true;
    if (row.handler && (!fromOldServer || row.runsFromOldServer)) row.handler(cl);
    break;
  }
  Cmd_EndTokenizedString();
  if (matched || !clientOk || sv.state != SS_GAME) return;
  // The game reads its arguments from the server's own argument stack.
  SV_Cmd_TokenizeString(text);
  sv_gameHooks.clientCommand(SV_ClientNum(cl));
  SV_Cmd_EndTokenizedString();
}

sv_client_t *SV_ReadPackets(net_address_t from, int qport) {
  for (int i = 0; i < MaxClients(); ++i) {
    sv_client_t &cl = svs.clients[i];
    if (cl.state == CS_FREE || !NET_CompareBaseAdr(from, cl.netchan.remoteAddress)) continue;
    if (cl.netchan.qport != qport) continue;
    return &cl;
  }
  return nullptr;
}

void SV_ChannelPacket(net_address_t from, msg_t *msg) {
  ++g_channelPackets;
  SV_ResetSkeletonCache();
  MSG_BeginReading(msg);
  MSG_ReadLong(msg);
  const int qport = MSG_ReadShort(msg) & 0xFFFF;
  if (msg->overflowed) return;
  sv_client_t *cl = SV_ReadPackets(from, qport);
  if (!cl) {
    // The sender is not proven: the answer counts against the connectionless reply budget.
    if (SV_ReplyBudgetAllows(from, Sys_Milliseconds())) NET_OutOfBandPrint(NS_SERVER, from, "disconnect");
    return;
  }
  if (cl->netchan.remoteAddress.port != from.port) {
    // Host and qport are easy to forge: another port takes the channel only with a packet that
    // continues it closely and acknowledges what was really sent. Anything else gets no answer.
    if (!SV_PortMoveAllowed(cl, msg)) return;
    // The client itself can move its port with every packet.
    if (SV_ClientLogAllows(SV_LOG_CLIENT_MESSAGE, cl))
      Com_Printf(CON_CHANNEL_SERVER, "SV_ReadPackets: fixing up a translated port\n");
    cl->netchan.remoteAddress.port = from.port;
  }
  if (!Netchan_Process(&cl->netchan, msg)) return;
  const int serverId = MSG_ReadByte(msg);
  const int messageAcknowledge = MSG_ReadLong(msg);
  if (msg->overflowed) return;
  cl->serverId = serverId;
  if (!SV_MessageAcknowledgeInRange(cl, messageAcknowledge)) {
    // Negative, or a message not sent yet: the frames hold nothing for it.
    // The value printed is the one refused, not the acknowledgement kept.
    SV_PrintRemote(SV_LOG_ACKNOWLEDGE, from, "Invalid reliableAcknowledge message from %s - reliableAcknowledge is %i\n",
                   cl->name, messageAcknowledge);
    return;
  }
  cl->messageAcknowledge = messageAcknowledge;
  const int reliableAcknowledge = MSG_ReadLong(msg);
  if (msg->overflowed) return;
  if (!SV_ReliableAcknowledgeInRange(cl, reliableAcknowledge)) {
    SV_PrintRemote(SV_LOG_ACKNOWLEDGE, from,
                   "Out of range reliableAcknowledge message from %s - cl->reliableSequence is %i, "
                   "reliableAcknowledge is %i\n",
                   cl->name, cl->reliableSequence, reliableAcknowledge);
    // Too far behind: the commands count as received. From the future: the acknowledgement stays,
    // so queued commands are still sent.
    if (reliableAcknowledge <= cl->reliableSequence) cl->reliableAcknowledge = cl->reliableSequence;
    return;
  }
  cl->reliableAcknowledge = reliableAcknowledge;
  if (msg->readcount < msg->cursize) SV_Netchan_Decode(cl, msg->data + msg->readcount, msg->cursize - msg->readcount);
  // A zombie's packets keep the channel in step but do not keep it alive.
  if (cl->state == CS_ZOMBIE) return;
  cl->lastPacketTime = svs.time;
  SV_ExecuteClientMessage(cl, msg);
}

void SV_ClientThink(sv_client_t *cl, const usercmd_t *cmd) {
  if (static_cast<int64_t>(cmd->serverTime) - svs.time > MAX_COMMAND_AHEAD_MSEC) {
    // Nothing is run, so every packet's every command can repeat it.
    if (SV_ClientLogAllows(SV_LOG_CLIENT_MESSAGE, cl))
      Com_PrintError(CON_CHANNEL_SERVER, "Invalid command time %i from client %s, current server time is %i",
                     cmd->serverTime, cl->name, svs.time);
    return;
  }
  cl->lastUsercmd = *cmd;
  if (cl->state != CS_ACTIVE) return;
  if (gclient_t *gc = SV_GameClient(SV_ClientNum(cl))) sv_gameHooks.setClientCommandTime(gc, cmd->serverTime);
  sv_gameHooks.clientThink(SV_ClientNum(cl));
}
