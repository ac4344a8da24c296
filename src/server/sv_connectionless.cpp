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
// Room for a challenge beside the longest form of the other keys (a host name and map name at
// their dvar limits still fit).
constexpr size_t SV_INFO_CHALLENGE_CHARS = 128;

// Rebuilt for every status request; too large for the stack.
char g_statusPlayers[STATUS_PLAYERS_SIZE];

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

// The challenge is the sender's text: one too long to leave room for the reply's keys gets no
// reply (and takes nothing from the reply budget) and a bounded line, instead of a line per key
// that no longer fits.
bool InfoChallengeFits(net_address_t from) {
  const size_t length = strlen(SV_Cmd_Argv(1));
  if (length <= SV_INFO_CHALLENGE_CHARS) return true;
  SV_PrintRemote(SV_LOG_INFO_REQUEST, from, "Oversized info request from %s: challenge of %zu characters\n",
                 NET_AdrToString(from), length);
  return false;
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
    if (InfoChallengeFits(from) && SV_ReplyBudgetAllows(from, Sys_Milliseconds())) SV_Info(from);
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

void SV_PacketEvent(net_address_t from, msg_t *msg) {
  if (msg->cursize >= 4 && msg->data[0] == 0xFF && msg->data[1] == 0xFF && msg->data[2] == 0xFF &&
      msg->data[3] == 0xFF) {
    SV_ConnectionlessPacket(from, msg);
    return;
  }
  SV_ChannelPacket(from, msg);
}
