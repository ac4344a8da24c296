// Joining: the challenge exchange that proves a sender owns its address, the admission checks of
// "connect", the permanent ban file and the temporary ban table, the stats upload of a connecting
// client and the test clients that join from inside the server.
#include <cstdlib>
#include <cstring>
#include <string>

#include "database/database_public.h"
#include "delta/delta_public.h"
#include "online/online_public.h"
#include "script/script_public.h"
#include "server/server.h"
#include "sys/sys_public.h"

namespace {

constexpr int PROTOCOL_VERSION = 100;
constexpr int PROTOCOL_OLD_PATCH = 93;
constexpr int STATS_PACKET_BYTES = 1240;
constexpr int STATS_PACKET_COUNT = 7;
constexpr int STATS_COMPLETE_MASK = (1 << STATS_PACKET_COUNT) - 1;
constexpr int BAN_NAME_CHARS = 63;
// A ban list larger than this is not read (a list of millions of bans is a mistake, not a list).
constexpr int BAN_FILE_MAX_BYTES = 4 << 20;
constexpr int TICKET_TEXT_CHARS = 173;
constexpr int TICKET_BYTES = 132;
constexpr const char *BAN_FILE = "ban.txt";

int MaxClients() {
  const int count = sv_maxclients ? sv_maxclients->current.integer : 0;
  return count < SV_MAX_CLIENTS ? count : SV_MAX_CLIENTS;
}

// Read by value whatever the dvar's type: some of these exist only when set by name (as text).
bool DvarTrue(const char *name) { return Dvar_GetBoolByName(name); }

bool IsLocal(net_address_t from) { return from.type == NA_LOOPBACK || from.type == NA_BOT; }

// Every reply of joining counts against the join budget (the sender is not proven yet); the local
// addresses send nothing over the network.
bool TakeReplyBudget(net_address_t from) { return IsLocal(from) || SV_JoinBudgetAllows(from, Sys_Milliseconds()); }

void Reply(net_address_t from, const char *text) { NET_OutOfBandPrint(NS_SERVER, from, text); }

// A challenge no earlier exchange can predict; 0 stays out because a connect without the key reads 0.
int32_t NewChallenge() {
  int32_t value = 0;
  while (value == 0) Sys_RandomBytes(&value, sizeof(value));
  return value;
}

void ClearSlot(sv_client_t *cl) { memset(static_cast<void *>(cl), 0, sizeof(*cl)); }

// Reads the ban file into a buffer the caller frees with FS_FreeFile; null when missing or too large.
char *ReadBanFile(int *length) {
  void *buffer = nullptr;
  *length = FS_ReadFile(BAN_FILE, &buffer);
  if (*length < 0 || !buffer) return nullptr;
  if (*length > BAN_FILE_MAX_BYTES) {
    Com_PrintWarning(CON_CHANNEL_SERVER, "%s is larger than %i bytes and is not read\n", BAN_FILE, BAN_FILE_MAX_BYTES);
    FS_FreeFile(buffer);
    return nullptr;
  }
  return static_cast<char *>(buffer);
}

// The first token of a line (at most 63 characters); returns the position after it.
int LineToken(const char *text, int at, int end, char *token) {
  while (at < end && text[at] != '\n' && static_cast<unsigned char>(text[at]) <= ' ') ++at;
  int n = 0;
  while (at<end &&static_cast<unsigned char>(text[at])> ' ') {
    if (n < BAN_NAME_CHARS) token[n++] = text[at];
    ++at;
  }
  token[n] = 0;
  return at;
}

int NextLine(const char *text, int at, int end) {
  while (at < end && text[at] != '\n') ++at;
  return at < end ? at + 1 : end;
}

void CleanBanName(const char *name, char *out) {
  char cleaned[MAX_STRING_CHARS];
  I_strncpyz(cleaned, name, BAN_NAME_CHARS + 1);
  I_CleanString(cleaned);
  I_strncpyz(out, cleaned, BAN_NAME_CHARS + 1);
}

// Standard Base64 with '=' padding.
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Base64Value(char c) {
  const char *at = c ? strchr(kBase64, c) : nullptr;
  return at ? static_cast<int>(at - kBase64) : -1;
}

// The user id of a checked online ticket; false when the ticket is malformed or refused. The text
// is held to its bounds before the online services see it.
bool CheckOnlineTicket(const char *text, uint64_t *userId, uint64_t *onlineId) {
  uint8_t ticket[TICKET_BYTES];
  if (SV_Base64Decode(text, TICKET_TEXT_CHARS, ticket, sizeof(ticket)) <= 0) return false;
  return Live_CheckClientTicket(text, userId, onlineId);
}

// The slot's GUID from its address (the name gives it on a LAN); false after a refusal.
bool AssignGuid(net_address_t from, sv_client_t *cl, const char *userinfo) {
  if (IsLocal(from)) {
    cl->guid = abs(static_cast<int32_t>(Live_GetLocalAccountId()));
    // Each bot has its own GUID beside the host's (its port is its counter), so kicking or banning
    // one bot hits that bot only.
    if (from.type == NA_BOT) cl->guid = static_cast<int32_t>((static_cast<uint32_t>(cl->guid) + 1u + from.port) & 0x7FFFFFFFu);
    if (!cl->guid) cl->guid = 1;
    return true;
  }
  if (DvarTrue("qn_loggedin")) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "Not a lan address!\n");
    uint64_t userId = 0, onlineId = 0;
    if (!CheckOnlineTicket(Info_ValueForKey(userinfo, "oxTicket"), &userId, &onlineId)) {
      Reply(from, "error\nEXE_BAD_CHALLENGE");
      return false;
    }
    cl->userId = userId;
    cl->onlineId = onlineId;
    cl->guid = abs(static_cast<int32_t>(userId & 0xFFFFFFFFu));
    return true;
  }
  if (!NET_IsLanAddress(from)) {
    Com_Printf(CON_CHANNEL_SERVER, "rejected connection internet client when server is not authenticated\n");
    Reply(from, "error\n\x15Server not authenticated");
    return false;
  }
  // No online identity exists here: the name stands for one, as the LAN rule has it.
  const char *name = Info_ValueForKey(userinfo, "name");
  uint8_t bytes[4] = {};
  for (int i = 0; i < 4 && name[i]; ++i) bytes[i] = static_cast<uint8_t>(name[i]);
  const uint32_t guid = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
  cl->guid = static_cast<int32_t>(guid);
  Com_Printf(CON_CHANNEL_DONT_FILTER, "LAN client: set GUID to %u\n", guid);
  return true;
}

}  // namespace

uint16_t g_testClientCounter;

// ---- Base64 -----------------------------------------------------------------------------------

int SV_Base64Encode(const uint8_t *data, int length, char *out, int outSize) {
  const int needed = (length + 2) / 3 * 4;
  if (length < 0 || outSize <= needed) {
    if (outSize > 0) out[0] = 0;
    return -1;
  }
  int n = 0;
  for (int i = 0; i < length; i += 3) {
    const uint32_t b0 = data[i], b1 = i + 1 < length ? data[i + 1] : 0, b2 = i + 2 < length ? data[i + 2] : 0;
    const uint32_t triple = (b0 << 16) | (b1 << 8) | b2;
    out[n++] = kBase64[(triple >> 18) & 63];
    out[n++] = kBase64[(triple >> 12) & 63];
    out[n++] = i + 1 < length ? kBase64[(triple >> 6) & 63] : '=';
    out[n++] = i + 2 < length ? kBase64[triple & 63] : '=';
  }
  out[n] = 0;
  return n;
}

int SV_Base64Decode(const char *text, int maxChars, uint8_t *out, int outSize) {
  const int length = static_cast<int>(strnlen(text, static_cast<size_t>(maxChars) + 1));
  if (length > maxChars || length % 4) return -1;
  int n = 0;
  for (int i = 0; i < length; i += 4) {
    int values[4];
    int pads = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + k];
      if (c == '=' && i + 4 == length && k >= 2) {
        values[k] = 0;
        ++pads;
        continue;
      }
      if (pads || (values[k] = Base64Value(c)) < 0) return -1;
    }
    const uint32_t triple = (values[0] << 18) | (values[1] << 12) | (values[2] << 6) | values[3];
    const uint8_t bytes[3] = {static_cast<uint8_t>(triple >> 16), static_cast<uint8_t>(triple >> 8),
                              static_cast<uint8_t>(triple)};
    for (int k = 0; k < 3 - pads; ++k) {
      if (n >= outSize) return -1;
      out[n++] = bytes[k];
    }
  }
  return n;
}

// ---- challenge --------------------------------------------------------------------------------

void SV_GetChallenge(net_address_t from) {
  // A refusal can last minutes, and anyone can ask again at once from any address: its line is
  // told within the remote log's budget.
  if (DvarTrue("sv_authenticating")) {
    if (SV_RemoteLogAllows(SV_LOG_CHALLENGE, from, Sys_Milliseconds()))
      Com_Printf(CON_CHANNEL_DONT_FILTER, "Dedicated server: Rejecting incoming connection, we're re-authing\n");
    return;
  }
  if (DvarTrue("sv_qnlsgerror")) {
    if (SV_RemoteLogAllows(SV_LOG_CHALLENGE, from, Sys_Milliseconds()))
      Com_PrintWarning(CON_CHANNEL_DONT_FILTER,
                       "Dedicated server: Session update failure, rejecting incoming connection\n");
    return;
  }
  // Nothing is made for a sender that will not get the reply.
  if (!TakeReplyBudget(from)) return;
  sv_challenge_t *taken = nullptr;
  sv_challenge_t *oldest = &svs.challenges[0];
  for (sv_challenge_t &ch : svs.challenges) {
    if (!ch.connected && NET_CompareAdr(from, ch.adr)) {
      taken = &ch;
      break;
    }
    if (ch.time < oldest->time) oldest = &ch;
  }
  if (!taken) {
    taken = oldest;
    taken->adr = from;
    taken->challenge = NewChallenge();
    taken->firstTime = taken->time = svs.time;
    taken->firstPing = 0;
    taken->connected = 0;
  }
  taken->pingTime = svs.time;
  if (com_dedicated && com_dedicated->current.integer == 2)
    Com_Printf(CON_CHANNEL_DONT_FILTER, "DEDICATED SERVER: Responding to client challenge request\n");
  const uint64_t id = Live_GetServerOnlineId();
  char encoded[16] = "";
  if (id) {
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(id >> (8 * i));
    SV_Base64Encode(bytes, 8, encoded, sizeof(encoded));
  }
  Reply(from, va("challengeResponse %i %s", taken->challenge, encoded));
}

// ---- connect ----------------------------------------------------------------------------------

void SV_DirectConnect(net_address_t from) {
  Com_DPrintf(CON_CHANNEL_SERVER, "SV_DirectConnect()\n");
  if (!TakeReplyBudget(from)) return;
  char userinfo[MAX_STRING_CHARS];
  I_strncpyz(userinfo, SV_Cmd_Argv(1), sizeof(userinfo));
  const int protocol = atoi(Info_ValueForKey(userinfo, "protocol"));
  if (protocol == PROTOCOL_OLD_PATCH) {
    const dvar_t *page = Dvar_FindVar("sv_updatePage");
    // The page is a setting of any length: the reply shows it cut to the room its 43 other
    // characters leave in va's 1023, instead of overrunning it, which dropped the server.
    Reply(from, va("error\n\x15Please download the latest patch at %.*s", 1023 - 43, page ? page->current.string : ""));
    return;
  }
  if (protocol != PROTOCOL_VERSION) {
    Reply(from, va("error\nEXE_SERVER_IS_DIFFERENT_VER\x15%s\n", "Trh_Afn MP"));
    Com_DPrintf(CON_CHANNEL_SERVER, "    rejected connect from protocol version %i (should be %i)\n", protocol,
                PROTOCOL_VERSION);
    return;
  }
  const int challenge = atoi(Info_ValueForKey(userinfo, "challenge"));
  const int qport = atoi(Info_ValueForKey(userinfo, "qport"));
  const int maxClients = MaxClients();

  for (int i = 0; i < maxClients; ++i) {
    const sv_client_t &cl = svs.clients[i];
    // A slot that never held a connection has a zeroed address, which reads as the first test
    // client's: it is nobody's earlier connect.
    if (cl.state == CS_FREE && !cl.lastConnectTime) continue;
    if (!NET_CompareBaseAdr(from, cl.netchan.remoteAddress)) continue;
    if (cl.netchan.qport != qport && from.port != cl.netchan.remoteAddress.port) continue;
    if (svs.time - cl.lastConnectTime < static_cast<int>(sv_reconnectlimit->current.integer * 1000)) {
      Com_DPrintf(CON_CHANNEL_SERVER, "%s:reconnect rejected : too soon\n", NET_AdrToString(from));
      return;
    }
    break;
  }

  sv_challenge_t *matched = nullptr;
  if (!IsLocal(from)) {
    int index = 0;
    for (; index < MAX_CHALLENGES; ++index) {
      const sv_challenge_t &ch = svs.challenges[index];
      if (NET_CompareAdr(from, ch.adr) && ch.challenge == challenge) break;
    }
    if (index == MAX_CHALLENGES) {
      Reply(from, "error\nEXE_BAD_CHALLENGE");
      return;
    }
    matched = &svs.challenges[index];
    int ping = matched->firstPing;
    if (!ping) {
      const int ticketTime = atoi(Info_ValueForKey(userinfo, "oxTicketTime"));
      ping = svs.time - matched->pingTime;
      // The ticket time is the client's own number: any int.
      const int64_t adjusted = int64_t{ping} - ticketTime;
      if (adjusted > 0) {
        ping = HeldInt(adjusted);
        Com_Printf(CON_CHANNEL_DONT_FILTER, "SERVER: Adjusted client ping by %i ms to %i ms\n", ticketTime, ping);
      }
      matched->firstPing = ping;
    }
    Com_Printf(CON_CHANNEL_SERVER, "Client %i connecting with %i challenge ping from %s\n", index, ping,
               NET_AdrToString(from));
    matched->connected = 1;
    if (!NET_IsLanAddress(from)) {
      if (sv_minPing->current.integer && ping < sv_minPing->current.integer) {
        Reply(from, "error\nEXE_ERR_HIGH_PING_ONLY");
        Com_DPrintf(CON_CHANNEL_SERVER, "Client %i rejected on a too low ping\n", index);
        return;
      }
      if (sv_maxPing->current.integer && ping > sv_maxPing->current.integer) {
        Reply(from, "error\nEXE_ERR_LOW_PING_ONLY");
        Com_DPrintf(CON_CHANNEL_SERVER, "Client %i rejected on a too high ping: %i\n", index, ping);
        return;
      }
    }
  }

  sv_client_t *newcl = nullptr;
  for (int i = 0; i < maxClients; ++i) {
    sv_client_t &cl = svs.clients[i];
    if (cl.state == CS_FREE || !NET_CompareBaseAdr(from, cl.netchan.remoteAddress)) continue;
    const bool sameQport = cl.netchan.qport == qport, samePort = from.port == cl.netchan.remoteAddress.port;
    if (!sameQport && !samePort) continue;
    Com_Printf(CON_CHANNEL_SERVER, "%s:reconnect. same qport: %i, same port: %i\n", NET_AdrToString(from),
               sameQport ? 1 : 0, samePort ? 1 : 0);
    if (cl.state >= CS_CONNECTED) {
      Reply(from, "error\nEXE_ERR_QPORT");
      return;
    }
    newcl = &cl;
    break;
  }
  if (!newcl) {
    const char *password = Info_ValueForKey(userinfo, "password");
    const int start = !strcmp(password, sv_privatePassword->current.string) ? 0 : sv_privateClients->current.integer;
    for (int i = start; i < maxClients; ++i)
      if (svs.clients[i].state == CS_FREE) {
        newcl = &svs.clients[i];
        break;
      }
    if (!newcl) {
      Reply(from, "error\nEXE_SERVERISFULL");
      Com_DPrintf(CON_CHANNEL_SERVER, "Rejected a connection.\n");
      return;
    }
  }

  const int slot = static_cast<int>(newcl - svs.clients);
  ClearSlot(newcl);
  newcl->gameEntity = SV_GentityNum(slot);
  if (!AssignGuid(from, newcl, userinfo)) {
    ClearSlot(newcl);
    return;
  }
  if (SV_IsPermanentlyBanned(newcl->guid)) {
    Com_Printf(CON_CHANNEL_SERVER, "rejected connection from permanently banned GUID %i\n", newcl->guid);
    Reply(from, "error\n\x15You are permanently banned from this server");
    ClearSlot(newcl);
    return;
  }
  if (SV_IsTemporarilyBanned(from, newcl->guid)) {
    Com_Printf(CON_CHANNEL_SERVER, "rejected connection from temporarily banned GUID %i\n", newcl->guid);
    Reply(from, "error\n\x15You are temporarily banned from this server");
    ClearSlot(newcl);
    return;
  }
  newcl->scriptId = Scr_AllocObject(SCRIPTINSTANCE_SERVER);
  newcl->challenge = challenge;
  if (!newcl->guid) Com_Printf(CON_CHANNEL_SERVER, "Connecting player #%i has a zero GUID\n", slot);
  Netchan_Setup(NS_SERVER, &newcl->netchan, from, qport, newcl->netchanOutgoingBuffer, MAX_MSGLEN,
                newcl->netchanIncomingBuffer, MAX_FRAGMENT_BUFFER);
  newcl->netchan.outgoingSequence = 1;
  newcl->voicePacketCount = 0;
  newcl->sendVoice = 1;
  I_strncpyz(newcl->userinfo, userinfo, sizeof(newcl->userinfo));
  const char *denied = sv_gameHooks.clientConnect(slot, newcl->scriptId);
  if (denied) {
    Reply(from, va("error\n%s", denied));
    Com_DPrintf(CON_CHANNEL_SERVER, "Game rejected a connection: %s.\n", denied);
    Scr_RemoveRefToObject(SCRIPTINSTANCE_SERVER, newcl->scriptId);
    ClearSlot(newcl);
    return;
  }
  SV_UserinfoChanged(newcl);
  Com_Printf(CON_CHANNEL_SERVER, "Going from CS_FREE to CS_CONNECTED for %s (num %i guid %i)\n", newcl->name, slot,
             newcl->guid);
  newcl->state = CS_CONNECTED;
  newcl->lastPacketTime = newcl->lastConnectTime = newcl->nextSnapshotTime = svs.time;
  Reply(from, va("connectResponse %s", Dvar_GetStringByName("fs_game")));
  newcl->gamestateMessageNum = -1;
  // The ping belongs to the exchange that just completed: a later connect measures its own.
  if (matched) matched->firstPing = 0;
}

// ---- bans -------------------------------------------------------------------------------------

int SV_IsPermanentlyBanned(int guid) {
  if (!guid) return 0;
  int length = 0;
  char *text = ReadBanFile(&length);
  if (!text) return 0;
  int banned = 0;
  char token[BAN_NAME_CHARS + 1];
  for (int at = 0; at < length && !banned;) {
    LineToken(text, at, length, token);
    if (token[0] && atoi(token) == guid) banned = 1;
    at = NextLine(text, at, length);
  }
  FS_FreeFile(text);
  return banned;
}

int SV_IsTemporarilyBanned(net_address_t from, int guid) {
  if (!guid) return 0;
  for (const sv_temp_ban_t &ban : svs.tempBans)
    if (ban.guid == guid && NET_CompareBaseAdr(from, ban.adr) &&
        svs.time - ban.time <= static_cast<int>(sv_kickBanTime->current.value * 1000.0f))
      return 1;
  return 0;
}

void SV_TempBanClient(const sv_client_t *cl) {
  sv_temp_ban_t &ban = svs.tempBans[SV_FindTempBanSlot()];
  ban.guid = cl->guid;
  ban.time = svs.time;
  ban.adr = cl->netchan.remoteAddress;
}

int SV_FindTempBanSlot() {
  int best = 0;
  for (int i = 0; i < MAX_TEMP_BANS; ++i) {
    if (!svs.tempBans[i].guid) return i;
    if (svs.tempBans[i].time < svs.tempBans[best].time) best = i;
  }
  return best;
}

void SV_BanClient(sv_client_t *cl) {
  if (cl->netchan.remoteAddress.type == NA_LOOPBACK) {
    SV_SendServerCommand(nullptr, SV_CMD_RELIABLE, "%c \"EXE_CANNOTKICKHOSTPLAYER\"", 'e');
    return;
  }
  if (!cl->guid) {
    Com_Printf(CON_CHANNEL_SERVER, "Can't ban user, GUID is 0\n");
    return;
  }
  if (SV_IsPermanentlyBanned(cl->guid)) {
    Com_Printf(CON_CHANNEL_SERVER, "This GUID (%i) is already banned\n", cl->guid);
    return;
  }
  const fs_handle_t file = FS_FOpenFileAppend(BAN_FILE);
  if (!file) return;
  char name[BAN_NAME_CHARS + 1];
  CleanBanName(cl->name, name);
  const char *line = va("%i %s\r\n", cl->guid, name);
  FS_Write(line, static_cast<int>(strlen(line)), file);
  FS_FCloseFile(file);
  SV_DropClient(cl, "EXE_PLAYERKICKED");
  cl->lastPacketTime = svs.time;
}

void SV_UnbanClient(const char *rawName) {
  int length = 0;
  char *text = ReadBanFile(&length);
  if (!text) return;
  char name[BAN_NAME_CHARS + 1];
  CleanBanName(rawName, name);
  const int n = static_cast<int>(strlen(name));
  std::string kept;
  kept.reserve(static_cast<size_t>(length));
  int count = 0;
  char token[BAN_NAME_CHARS + 1];
  for (int at = 0; at < length;) {
    const int next = NextLine(text, at, length);
    int p = LineToken(text, at, length, token);
    while (p < next && static_cast<unsigned char>(text[p]) < '!' && text[p] != '\r' && text[p] != '\n') ++p;
    const bool match =
        n > 0 && p + n < length && !I_strnicmp(text + p, name, n) && (text[p + n] == '\r' || text[p + n] == '\n');
    if (match) ++count;
    else kept.append(text + at, static_cast<size_t>(next - at));
    at = next;
  }
  FS_FreeFile(text);
  const fs_handle_t file = FS_FOpenFileWrite(BAN_FILE);
  if (file) {
    FS_Write(kept.data(), static_cast<int>(kept.size()), file);
    FS_FCloseFile(file);
  }
  if (count) Com_Printf(CON_CHANNEL_SERVER, "unbanned %i user(s) named %s\n", count, name);
  else Com_Printf(CON_CHANNEL_SERVER, "no banned user has name %s\n", name);
}

// ---- stats ------------------------------------------------------------------------------------

void SV_ReceiveStats(net_address_t from, msg_t *msg) {
  const int qport = MSG_ReadShort(msg);
  sv_client_t *cl = nullptr;
  // Only the exact address and qport of a connected client that has no game state yet: a forged
  // sender cannot fill another client's stats, and a loaded client cannot rewrite its own.
  for (int i = 0; i < MaxClients(); ++i) {
    sv_client_t &candidate = svs.clients[i];
    if (candidate.state == CS_CONNECTED && NET_CompareAdr(from, candidate.netchan.remoteAddress) &&
        candidate.netchan.qport == (qport & 0xFFFF)) {
      cl = &candidate;
      break;
    }
  }
  if (!cl) {
    SV_PrintRemote(SV_LOG_STATS, from, "Received stats packet from unknown remote client %u.%u.%u.%u\n", from.ip[0],
                   from.ip[1], from.ip[2], from.ip[3]);
    return;
  }
  const int packet = MSG_ReadByte(msg);
  if (packet < 0 || packet >= STATS_PACKET_COUNT) {
    SV_PrintRemote(SV_LOG_STATS, from, "Invalid stat packet %i of stats data\n", packet);
    return;
  }
  const int offset = packet * STATS_PACKET_BYTES;
  const int size = MAX_STATS_BYTES - offset < STATS_PACKET_BYTES ? MAX_STATS_BYTES - offset : STATS_PACKET_BYTES;
  // A short block would leave part of the stats from whatever was there before.
  if (MSG_BytesLeft(msg) < size) {
    SV_PrintRemote(SV_LOG_STATS, from, "Invalid stat packet %i of stats data\n", packet);
    return;
  }
  // A block sent again is told within the remote budget: a connecting client that keeps sending
  // one stays connecting, and would print a line a packet.
  if (cl->statPacketsReceived & (1 << packet))
    SV_PrintRemote(SV_LOG_STATS_AGAIN, from, "Received packet %i of stats data\n", packet);
  else Com_Printf(CON_CHANNEL_SERVER, "Received packet %i of stats data\n", packet);
  MSG_ReadData(msg, cl->stats + offset, size);
  cl->statPacketsReceived |= static_cast<uint8_t>(1 << packet);
  cl->lastPacketTime = svs.time;
  Reply(from, va("statResponse %i", ~cl->statPacketsReceived & STATS_COMPLETE_MASK));
}

// ---- test clients -----------------------------------------------------------------------------

gentity *SV_AddTestClient() {
  int i = 0;
  for (; i < MaxClients(); ++i)
    if (svs.clients[i].state == CS_FREE) break;
  if (i == MaxClients()) return nullptr;
  const int counter = g_testClientCounter;
  const char *text = va("connect \"\\cg_predictItems\\1\\cl_anonymous\\0\\color\\4\\head\\default\\model\\multi"
                        "\\snaps\\20\\rate\\5000\\name\\bot%d\\protocol\\%d\\qport\\%d\"",
                        counter, PROTOCOL_VERSION, counter + 1);
  net_address_t adr{};
  adr.type = NA_BOT;
  adr.port = static_cast<uint16_t>(counter);
  ++g_testClientCounter;
  // Once the counter comes round, a bot still in the game can hold its address: the connect is
  // refused, and that bot is no new client to send a game state and enter into the world.
  const sv_client_t *holder = nullptr;
  for (int k = 0; k < MaxClients(); ++k)
    if (svs.clients[k].state >= CS_CONNECTED && NET_CompareBaseAdr(adr, svs.clients[k].netchan.remoteAddress))
      holder = &svs.clients[k];
  SV_Cmd_TokenizeString(text);
  SV_DirectConnect(adr);
  SV_Cmd_EndTokenizedString();
  sv_client_t *cl = nullptr;
  for (int k = 0; k < MaxClients(); ++k)
    if (&svs.clients[k] != holder && svs.clients[k].state != CS_FREE &&
        NET_CompareBaseAdr(adr, svs.clients[k].netchan.remoteAddress)) {
      cl = &svs.clients[k];
      break;
    }
  if (!cl) return nullptr;
  cl->bIsTestClient = 1;
  SV_SendClientGameState(cl);
  usercmd_t cmd{};
  SV_ClientEnterWorld(cl, &cmd);
  return cl->gameEntity;
}

namespace {

// A uniform number in [0, 1).
float BotRandom() { return static_cast<float>(Com_Rand()) / 32768.0f; }

}  // namespace

void SV_BotUserMove(sv_client_t *cl) {
  if (!cl->gameEntity || !sv.gameClients) return;
  const int clientNum = static_cast<int>(cl - svs.clients);
  const gclient_t *gc = SV_GameClient(clientNum);
  usercmd_t cmd{};
  cmd.weapon = static_cast<uint8_t>(gc->ps.weapon);
  if (DvarTrue("sv_botsRandomInput") && !gc->sess.archiveTime) {
    if (BotRandom() < 0.5f && DvarTrue("sv_botsPressAttackBtn")) cmd.buttons |= 0x1;
    if (BotRandom() < 0.5f) cmd.buttons |= 0x28;
    if (BotRandom() < 0.33f) cmd.forwardmove = 127;
    else if (BotRandom() < 0.5f) cmd.forwardmove = -127;
    if (BotRandom() < 0.33f) cmd.rightmove = 127;
    else if (BotRandom() < 0.5f) cmd.rightmove = -127;
    for (int &angle : cmd.angles)
      if (BotRandom() < 0.33f) angle = static_cast<int>((2.0f * BotRandom() - 1.0f) * 360.0f);
  }
  cl->deltaMessage = cl->netchan.outgoingSequence - 1;
  SV_ClientThink(cl, &cmd);
}
