// Packets that reach the server: the connectionless requests (status and info for server browsers,
// the joining exchanges, the remote console, keep-alives) and the routing of channel packets.
#include <cstring>

#include "database/database_public.h"
#include "server/server.h"
#include "sys/sys_public.h"

namespace {

constexpr int STATUS_PLAYERS_SIZE = 131072;
constexpr int STATUS_REPLY_CHARS = 8191;
constexpr int INFO_REPLY_CHARS = 1023;

// Rebuilt for every status request; too large for the stack.
char g_statusPlayers[STATUS_PLAYERS_SIZE];

// ---- reply budget of the status and info answers ----------------------------------------------
// The replies are larger than the requests and the sender address is not proven, so a sender (or a
// crowd of forged senders) could turn the server into an amplifier. Each host gets a small budget
// per second and all hosts together a global one; the table is fixed and holds no allocation.
struct reply_budget_t {
  uint32_t host;  // the IPv4 host with its type in the top bits folded in; 0 unused
  int windowStart;
  int count;
};
constexpr int BUDGET_SLOTS = 1024;
constexpr int BUDGET_PROBES = 8;
reply_budget_t g_budget[BUDGET_SLOTS];
int g_globalWindowStart;
int g_globalCount;
bool g_globalStarted;

uint32_t HostKey(net_address_t from) {
  uint32_t key = (static_cast<uint32_t>(from.ip[0]) << 24) | (static_cast<uint32_t>(from.ip[1]) << 16) |
                 (static_cast<uint32_t>(from.ip[2]) << 8) | from.ip[3];
  if (from.type != NA_IP) key = 0x80000000u ^ static_cast<uint32_t>(from.type) ^ (key * 2654435761u);
  return key ? key : 1;
}

bool WindowOver(int start, int now) { return now - start >= SV_REPLY_BUDGET_WINDOW_MSEC || now - start < 0; }

// Appends what fits of text to a reply of size bytes (the last one the terminator).
void AppendCut(char *reply, size_t *length, size_t size, const char *text) {
  const size_t room = size - 1 - *length, n = strnlen(text, room);
  memcpy(reply + *length, text, n);
  *length += n;
  reply[*length] = 0;
}

// Names that the "mod" key checks: a referenced archive outside the base set means modified content.
int SV_IsModified() {
  const dvar_t *pure = Dvar_FindVar("sv_pure");
  if (!pure || !pure->current.enabled) return 1;
  if (*Dvar_GetStringByName("fs_game")) return 1;
  const char *names = Dvar_GetStringByName("sv_referencedVkdNames");
  char name[MAX_QPATH];
  while (*names) {
    while (*names == ' ') ++names;
    int n = 0;
    while (*names && *names != ' ') {
      if (n < MAX_QPATH - 1) name[n++] = *names;
      ++names;
    }
    name[n] = 0;
    if (n && !FS_IsBaseVkd(name)) return 1;
  }
  return 0;
}

bool DvarSetNonZero(const char *name) {
  const dvar_t *d = Dvar_FindVar(name);
  return d && d->current.integer != 0;
}

bool PasswordSet() {
  const dvar_t *d = Dvar_FindVar("g_password");
  return d && d->current.string && *d->current.string;
}

int ClientScore(int slot) {
  if (sv.state != SS_GAME) return 0;
  const gclient_t *gc = SV_GameClient(slot);
  return gc ? gc->sess.score : 0;
}

int MaxClients() { return sv_maxclients ? sv_maxclients->current.integer : 0; }

void SV_Status(net_address_t from) {
  char info[BIG_INFO_STRING];
  I_strncpyz(info, Dvar_InfoString(DVAR_SERVERINFO | DVAR_SCRIPTINFO), sizeof(info));
  Info_SetValueForKey_Big(info, "challenge", SV_Cmd_Argv(1));
  const dvar_t *restrict = Dvar_FindVar("fs_restrict");
  if (restrict &&restrict->current.enabled) {
    char keywords[MAX_INFO_STRING];
    I_strncpyz(keywords, va("demo %s", Info_ValueForKey(info, "sv_keywords")), sizeof(keywords));
    Info_SetValueForKey_Big(info, "sv_keywords", keywords);
  }
  size_t used = 0;
  g_statusPlayers[0] = 0;
  for (int i = 0; i < MaxClients() && i < SV_MAX_CLIENTS; ++i) {
    const sv_client_t &cl = svs.clients[i];
    if (cl.state < CS_CONNECTED) continue;
    char display[32];
    if (cl.clanAbbrev[0]) snprintf(display, sizeof(display), "[%s]%s", cl.clanAbbrev, cl.name);
    else I_strncpyz(display, cl.name, sizeof(display));
    char line[64];
    const int length = snprintf(line, sizeof(line), "%i %i \"%s\"\n", ClientScore(i), cl.ping, display);
    if (length < 0 || used + static_cast<size_t>(length) >= STATUS_PLAYERS_SIZE) break;
    memcpy(g_statusPlayers + used, line, static_cast<size_t>(length) + 1);
    used += static_cast<size_t>(length);
  }
  Info_SetValueForKey_Big(info, "pswrd", PasswordSet() ? "1" : "0");
  Info_SetValueForKey_Big(info, "mod", va("%i", SV_IsModified()));
  char reply[STATUS_REPLY_CHARS + 1];
  size_t length = 0;
  for (const char *piece :
       {"statusResponse\n", static_cast<const char *>(info), "\n", static_cast<const char *>(g_statusPlayers)})
    AppendCut(reply, &length, sizeof(reply), piece);
  NET_OutOfBandPrint(NS_SERVER, from, reply);
}

void SV_Info(net_address_t from) {
  if (!sv_mapname || !*sv_mapname->current.string) return;
  int clients = 0, privateUsed = 0;
  const int privateSlots = sv_privateClients ? sv_privateClients->current.integer : 0;
  for (int i = 0; i < MaxClients() && i < SV_MAX_CLIENTS; ++i) {
    if (svs.clients[i].state < CS_CONNECTED) continue;
    ++clients;
    if (i < privateSlots) ++privateUsed;
  }
  char info[MAX_INFO_STRING];
  info[0] = 0;
  Info_SetValueForKey(info, "challenge", SV_Cmd_Argv(1));
  Info_SetValueForKey(info, "protocol", "100");
  Info_SetValueForKey(info, "hostname", sv_hostname ? sv_hostname->current.string : "");
  Info_SetValueForKey(info, "mapname", sv_mapname->current.string);
  if (clients) Info_SetValueForKey(info, "clients", va("%i", clients));
  const int open = MaxClients() - privateSlots + privateUsed;
  if (open > 0) Info_SetValueForKey(info, "sv_maxclients", va("%i", open));
  Info_SetValueForKey(info, "gametype", Dvar_GetStringByName("g_gametype"));
  if ((sv_pure && sv_pure->current.enabled) || FS_PureListCount() > 0) Info_SetValueForKey(info, "pure", "1");
  if (sv_minPing && sv_minPing->current.integer)
    Info_SetValueForKey(info, "minPing", va("%i", sv_minPing->current.integer));
  if (sv_maxPing && sv_maxPing->current.integer)
    Info_SetValueForKey(info, "maxPing", va("%i", sv_maxPing->current.integer));
  if (*Dvar_GetStringByName("fs_game")) Info_SetValueForKey(info, "game", Dvar_GetStringByName("fs_game"));
  if (Dvar_GetBoolByName("sv_allowAnonymous")) Info_SetValueForKey(info, "sv_allowAnonymous", "1");
  if (Dvar_GetBoolByName("sv_disableClientConsole")) Info_SetValueForKey(info, "con_disabled", "1");
  if (PasswordSet()) Info_SetValueForKey(info, "pswrd", "1");
  if (DvarSetNonZero("scr_team_fftype")) Info_SetValueForKey(info, "ff", Dvar_GetStringByName("scr_team_fftype"));
  if (DvarSetNonZero("scr_killcam")) Info_SetValueForKey(info, "kc", Dvar_GetStringByName("scr_killcam"));
  if (DvarSetNonZero("scr_hardcore")) Info_SetValueForKey(info, "hc", Dvar_GetStringByName("scr_hardcore"));
  Info_SetValueForKey(info, "hw", com_dedicated && com_dedicated->current.integer ? "2" : "6");
  Info_SetValueForKey(info, "mod", va("%i", SV_IsModified()));
  Info_SetValueForKey(info, "voice", sv_voice && sv_voice->current.enabled ? "1" : "0");
  char reply[INFO_REPLY_CHARS + 1];
  size_t length = 0;
  AppendCut(reply, &length, sizeof(reply), "infoResponse\n");
  AppendCut(reply, &length, sizeof(reply), info);
  NET_OutOfBandPrint(NS_SERVER, from, reply);
}

// Loading clients send it while they cannot run their frame, so that they do not time out. Only
// clients still joining are refreshed: a zombie must run out its grace time whatever its host sends.
void SV_KeepAlive(net_address_t from) {
  for (int i = 0; i < MaxClients() && i < SV_MAX_CLIENTS; ++i) {
    sv_client_t &cl = svs.clients[i];
    if (cl.state != CS_CONNECTED && cl.state != CS_CLIENTLOADING) continue;
    if (!NET_CompareBaseAdr(from, cl.netchan.remoteAddress)) continue;
    if (svs.time > cl.lastPacketTime) cl.lastPacketTime = svs.time;
  }
}

void SV_ConnectionlessPacket(net_address_t from, msg_t *msg) {
  MSG_BeginReading(msg);
  MSG_ReadLong(msg);
  char text[MAX_STRING_CHARS];
  MSG_ReadStringLine(msg, text);
  SV_Cmd_TokenizeString(text);
  const char *request = SV_Cmd_Argv(0);
  const dvar_t *packetInfo = Dvar_FindVar("sv_packet_info");
  if (packetInfo && packetInfo->current.enabled)
    Com_Printf(CON_CHANNEL_SERVER, "SV packet %s : %s\n", NET_AdrToString(from), request);
  if (!I_stricmp(request, "getstatus")) {
    if (SV_ReplyBudgetAllows(from, Sys_Milliseconds())) SV_Status(from);
  } else if (!I_stricmp(request, "v")) {
    SV_VoicePacket(from, msg);
  } else if (!I_stricmp(request, "getinfo")) {
    if (SV_ReplyBudgetAllows(from, Sys_Milliseconds())) SV_Info(from);
  } else if (!I_stricmp(request, "getchallenge")) {
    SV_GetChallenge(from);
  } else if (!I_stricmp(request, "connect")) {
    SV_DirectConnect(from);
  } else if (!I_stricmp(request, "stats")) {
    SV_ReceiveStats(from, msg);
  } else if (!I_stricmp(request, "rcon")) {
    SV_RemoteCommand(from, msg);
  } else if (!I_stricmp(request, "XX")) {
    SV_KeepAlive(from);
  }
  // "disconnect" and unknown requests are ignored.
  SV_Cmd_EndTokenizedString();
}

}  // namespace

bool SV_ReplyBudgetAllows(net_address_t from, int now) {
  if (!g_globalStarted || WindowOver(g_globalWindowStart, now)) {
    g_globalStarted = true;
    g_globalWindowStart = now;
    g_globalCount = 0;
  }
  const uint32_t key = HostKey(from);
  reply_budget_t *slot = nullptr;
  reply_budget_t *reusable = nullptr;
  for (int probe = 0; probe < BUDGET_PROBES; ++probe) {
    reply_budget_t &entry = g_budget[(key * 2654435761u + static_cast<uint32_t>(probe)) % BUDGET_SLOTS];
    if (entry.host == key) {
      slot = &entry;
      break;
    }
    if (!reusable && (!entry.host || WindowOver(entry.windowStart, now))) reusable = &entry;
  }
  if (!slot && reusable) *(slot = reusable) = {key, now, 0};
  if (slot && WindowOver(slot->windowStart, now)) *slot = {key, now, 0};
  if (slot && slot->count >= SV_REPLY_BUDGET_PER_HOST) return false;
  if (g_globalCount >= SV_REPLY_BUDGET_GLOBAL) return false;
  // A host that finds no slot (the table is full of live hosts) is held by the global budget alone.
  if (slot) ++slot->count;
  ++g_globalCount;
  return true;
}

void SV_ResetReplyBudget() {
  memset(g_budget, 0, sizeof(g_budget));
  g_globalStarted = false;
  g_globalCount = 0;
}

void SV_PacketEvent(net_address_t from, msg_t *msg) {
  if (msg->cursize >= 4 && msg->data[0] == 0xFF && msg->data[1] == 0xFF && msg->data[2] == 0xFF &&
      msg->data[3] == 0xFF) {
    SV_ConnectionlessPacket(from, msg);
    return;
  }
  SV_ChannelPacket(from, msg);
}
