// The server browser's sources and queries: the local-network scan, the online session search, the
// ping step of the menus, the info and status replies, and the ping, serverstatus, rcon and showip
// commands. Everything runs on the main thread.
#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/client.h"
#include "online/online_public.h"
#include "sys/sys_public.h"
#include "universal/universal_public.h"

// Keeps four server lists in one shared record and brings them up to date with out-of-band
// queries. The local list gets its addresses from a broadcast scan and the global list from
// session search results; CL_UpdateServerPings then queries a list's entries a few per call.
// CL_HandleInfoResponse finds the entry by address, times the reply against pingSendTime and
// writes the data into every list that holds the address. The global and friend lists are looked
// up by binary search, so they must be in address order at each lookup. Status queries use
// separate slots, shared by the console command and the polling in CL_RequestServerStatus.
server_browser_t clBrowser;

namespace {

// Every time in this code is read through this pointer, so CL_SetBrowserClock can swap the clock
// for all intervals at once.
int (*g_clock)() = Sys_Milliseconds;

constexpr char kGetInfo[] = "getinfo xxx";
// The eleven characters of the query without its terminating zero, because the scan sends raw
// bytes of an explicit length.
constexpr int kGetInfoLength = 11;
constexpr int kScanPorts = 4;
constexpr int kPingSlotAge = 500;

// Lines a remote sender can cause: at most this many of each kind per window, so that a flood of
// packets fills no log.
constexpr int kRemotePrintsPerWindow = 8;
constexpr int kRemotePrintWindowMsec = 5000;
// The started flag tells a budget that was never used from one whose window opened at clock value
// 0.
struct remote_print_budget_t {
  int windowStart;
  int printed;
  bool started;
};
remote_print_budget_t g_remotePrints[CL_REMOTE_PRINT_KINDS];

server_info_t *SourceArray(int source) {
  switch (source) {
    case AS_LOCAL:
      return clBrowser.localServers;
    case AS_GLOBAL:
      return clBrowser.globalServers;
    case AS_FAVORITES:
      return clBrowser.favoriteServers;
    case AS_FRIENDS:
      return clBrowser.friendServers;
    default:
      return nullptr;
  }
}

// Must know the same sources as SourceArray: callers check the array for null and then dereference
// this pointer unchecked.
int *SourceCount(int source) {
  switch (source) {
    case AS_LOCAL:
      return &clBrowser.numLocalServers;
    case AS_GLOBAL:
      return &clBrowser.numGlobalServers;
    case AS_FAVORITES:
      return &clBrowser.numFavoriteServers;
    case AS_FRIENDS:
      return &clBrowser.numFriendServers;
    default:
      return nullptr;
  }
}

// Sorted sources are searched by BinaryFind up to their count; the others are scanned slot by slot
// over the whole array.
bool IsSorted(int source) { return source == AS_GLOBAL || source == AS_FRIENDS; }

// The protocol of the replies taken: the dvar debug_protocol when it exists and is not empty.
bool ProtocolMatches(const char *value) {
  const dvar_t *debug = Dvar_FindVar("debug_protocol");
  const char *wanted = debug ? Dvar_DisplayableValue(debug) : "";
  const int protocol = wanted[0] ? atoi(wanted) : CL_PROTOCOL;
  return value[0] && atoi(value) == protocol;
}

// The first index in a sorted array whose address equals the address, or -1.
int BinaryFind(const server_info_t *servers, int count, net_address_t address) {
  // A count of 0 makes high -1, so the loop is skipped and the result is -1.
  int low = 0, high = count - 1;
  while (low <= high) {
    const int mid = low + (high - low) / 2;
    const int c = NET_CompareAdrSigned(&servers[mid].adr, &address);
    if (c == 0) {
      // Equal addresses stand next to each other, and the search may land inside such a run.
      // Stepping back to its start lets callers walk forward over all duplicates: with equal
      // entries at 4, 5 and 6 and a hit at 5, the result is 4.
      int first = mid;
      while (first > 0 && NET_CompareAdrSigned(&servers[first - 1].adr, &address) == 0) --first;
      return first;
    }
    if (c < 0) low = mid + 1;
    else high = mid - 1;
  }
  return -1;
}

// Stricter than a plain compare: the kinds must be equal and known, so whole arrays can be scanned
// without regard to how many slots are filled.
bool SameAddress(const net_address_t &a, const net_address_t &b) {
  // Records of no known address kind (free slots) never match anything.
  if (a.type != b.type) return false;
  if (a.type != NA_IP && a.type != NA_BROADCAST && a.type != NA_IPX && a.type != NA_BROADCAST_IPX &&
      a.type != NA_LOOPBACK)
    return false;
  return NET_CompareAdrSigned(&a, &b) == 0;
}

void SetServerInfoByAddress(net_address_t from, const char *info, int ping) {
  // The local and favorite arrays are scanned in full, because SameAddress rejects the free slots;
  // the friend and global lists are read up to their counts.
  for (server_info_t &s : clBrowser.localServers)
    if (SameAddress(s.adr, from)) CL_SetServerInfo(&s, info, ping);
  for (server_info_t &s : clBrowser.favoriteServers)
    if (SameAddress(s.adr, from)) CL_SetServerInfo(&s, info, ping);
  for (int i = 0; i < clBrowser.numFriendServers; ++i)
    if (SameAddress(clBrowser.friendServers[i].adr, from)) CL_SetServerInfo(&clBrowser.friendServers[i], info, ping);
  // The global list may hold an address more than once, so the run of equal entries is walked from
  // its first index.
  const int first = BinaryFind(clBrowser.globalServers, clBrowser.numGlobalServers, from);
  if (first < 0) return;
  for (int i = first; i < clBrowser.numGlobalServers && SameAddress(clBrowser.globalServers[i].adr, from); ++i)
    CL_SetServerInfo(&clBrowser.globalServers[i], info, ping);
}

int IntKey(const char *info, const char *key) { return atoi(Info_ValueForKey(info, key)); }

template <typename T>
T Narrow(int v) {
  // Keeps the low bits of an out-of-range number instead of clamping it: a client count of 300
  // stored in a uint8_t becomes 44.
  return static_cast<T>(v);
}

// Reads bytes up to a newline (or the end) into out, at most size - 1 of them kept.
bool ReadLine(msg_t *msg, char *out, int size) {
  int length = 0;
  bool any = false;
  for (;;) {
    const int c = MSG_ReadByte(msg);
    // The end of the message (-1) and a zero byte both end the line without setting any, so a call
    // that finds nothing to read returns false, while an empty line ended by a newline returns
    // true.
    if (c == -1 || c == 0) break;
    any = true;
    if (c == '\n') break;
    // Characters past the limit are still consumed, so the next call starts on the next line and
    // not in the rest of this one. With size 4, "abcdef" is kept as "abc".
    if (length < size - 1) out[length++] = static_cast<char>(c);
  }
  out[length] = 0;
  return any;
}

// Appends text to the slot's text, cut at its end.
void AppendText(char *text, int size, const char *more) {
  const size_t used = strlen(text);
  // One byte has to stay for the terminator; a text that already fills the buffer is left as it
  // is.
  if (used + 1 >= static_cast<size_t>(size)) return;
  I_strncpyz(text + used, more, size - static_cast<int>(used));
}

ping_slot_t *GetFreePingSlot() {
  const int now = CL_BrowserMilliseconds();
  for (ping_slot_t &slot : clBrowser.pings) {
    // A slot with a result is judged by that ping time, one without by the time since its query.
    // Either reaching 500 ms frees the slot, as does a port of 0.
    const int age = slot.result ? slot.result : ClockSince(now, slot.sendTime);
    if (!slot.adr.port || age >= kPingSlotAge) {
      slot.adr.port = 0;
      return &slot;
    }
  }
  // With every slot in use and younger than the limit, the one with the earliest send time is
  // given up, so the caller gets a slot in any case.
  ping_slot_t *oldest = &clBrowser.pings[0];
  for (ping_slot_t &slot : clBrowser.pings)
    if (slot.sendTime < oldest->sendTime) oldest = &slot;
  return oldest;
}

server_status_slot_t *StatusSlotFor(net_address_t address) {
  // A slot already bound to the address comes first, so repeated queries to one server share a
  // slot; next comes a slot whose reply has been collected.
  for (server_status_slot_t &slot : clBrowser.statuses)
    if (NET_CompareAdr(slot.adr, address)) return &slot;
  for (server_status_slot_t &slot : clBrowser.statuses)
    if (slot.retrieved) return &slot;
  // The last resort takes over a slot that is not yet collected. SendStatusQuery sets replyTime to
  // 0, so slots still waiting for a reply are picked before answered ones.
  server_status_slot_t *oldest = &clBrowser.statuses[0];
  for (server_status_slot_t &slot : clBrowser.statuses)
    if (slot.replyTime < oldest->replyTime) oldest = &slot;
  return oldest;
}

void SendStatusQuery(server_status_slot_t *slot, net_address_t address) {
  slot->adr = address;
  // Clearing print makes this a query for the menus: the reply is stored for
  // CL_RequestServerStatus and not written to the console.
  slot->print = 0;
  slot->pending = 1;
  slot->retrieved = 0;
  slot->replyTime = 0;
  slot->sendTime = CL_BrowserMilliseconds();
  NET_OutOfBandPrint(NS_CLIENT1, address, "getstatus");
}

}  // namespace

int CL_BrowserMilliseconds() { return g_clock(); }
// A null clock restores Sys_Milliseconds, so g_clock can be called without a check.
void CL_SetBrowserClock(int (*clock)()) { g_clock = clock ? clock : Sys_Milliseconds; }

bool CL_RemotePrintAllowed(cl_remote_print_t kind) {
  remote_print_budget_t &b = g_remotePrints[kind];
  const int now = CL_BrowserMilliseconds();
  // A window opens with the first line and not at fixed times. If one opens at 1000 and eight
  // lines pass, a ninth at 5999 is refused, while one at 6000 opens a new window and passes.
  if (!b.started || ClockSince(now, b.windowStart) >= kRemotePrintWindowMsec) b = {now, 0, true};
  if (b.printed >= kRemotePrintsPerWindow) return false;
  ++b.printed;
  return true;
}

void CL_ResetServerBrowser() {
  clBrowser = {};
  // A negative time means that no search has been made, and CL_GlobalServersCommand then skips its
  // throttle check.
  clBrowser.lastSearchTime = -1337;
  // Marks that no rcon host is set; CL_RconCommand refuses to send to this address type.
  clBrowser.rconAddress.type = NA_BAD;
  for (remote_print_budget_t &b : g_remotePrints) b = {};
}

// Returns null for an unknown source and leaves count untouched then; count may be null when the
// caller needs just the array.
server_info_t *CL_GetServerListForSource(int source, int *count) {
  server_info_t *servers = SourceArray(source);
  if (!servers) return nullptr;
  if (count) *count = *SourceCount(source);
  return servers;
}

// Puts an entry in the "not asked yet" state: ping -1 makes CL_UpdateServerPings consider it and
// pingSendTime 0 makes it send a query. Visible is set to 1 because that step passes over hidden
// entries.
void CL_InitServerInfo(server_info_t *server, net_address_t address) {
  server->adr = address;
  server->pingSendTime = 0;
  server->infoReceived = 0;
  server->clients = 0;
  server->hostName[0] = 0;
  server->mapName[0] = 0;
  server->game[0] = 0;
  server->gameType[0] = 0;
  server->maxClients = 0;
  server->minPing = 0;
  server->maxPing = 0;
  server->ping = -1;
  server->netType = 0;
  server->allowAnonymous = 0;
  server->visible = 1;
  server->refreshAge = 0;
  server->friendMask = 0;
}

// A null info changes just infoReceived and ping and keeps the names and settings from an earlier
// reply.
void CL_SetServerInfo(server_info_t *server, const char *info, int ping) {
  if (info) {
    server->clients = Narrow<uint8_t>(IntKey(info, "clients"));
    I_strncpyz(server->hostName, Info_ValueForKey(info, "hostname"), sizeof(server->hostName));
    I_strncpyz(server->mapName, Info_ValueForKey(info, "mapname"), sizeof(server->mapName));
    server->maxClients = Narrow<uint8_t>(IntKey(info, "sv_maxclients"));
    I_strncpyz(server->game, Info_ValueForKey(info, "game"), sizeof(server->game));
    I_strncpyz(server->gameType, Info_ValueForKey(info, "gametype"), sizeof(server->gameType));
    server->netType = Narrow<uint8_t>(IntKey(info, "nettype"));
    server->minPing = Narrow<int16_t>(IntKey(info, "minping"));
    server->maxPing = Narrow<int16_t>(IntKey(info, "maxping"));
    server->allowAnonymous = Narrow<uint8_t>(IntKey(info, "sv_allowAnonymous"));
    server->consoleDisabled = Narrow<int8_t>(IntKey(info, "con_disabled"));
    server->pure = Narrow<uint8_t>(IntKey(info, "pure"));
    server->needPassword = Narrow<uint8_t>(IntKey(info, "pswrd"));
    server->friendlyFire = Narrow<int8_t>(IntKey(info, "ff"));
    server->killCam = Narrow<int8_t>(IntKey(info, "kc"));
    server->hardcore = Narrow<int8_t>(IntKey(info, "hc"));
    server->hw = Narrow<uint8_t>(IntKey(info, "hw"));
    server->mod = Narrow<uint8_t>(IntKey(info, "mod"));
    server->voice = Narrow<uint8_t>(IntKey(info, "voice"));
  }
  server->infoReceived = 1;
  server->ping = Narrow<int16_t>(ping);
}

int CL_FindServerIndexByAddress(int source, net_address_t address) {
  server_info_t *servers = SourceArray(source);
  if (!servers) return -1;
  if (IsSorted(source)) return BinaryFind(servers, *SourceCount(source), address);
  // Scans every slot and not just the counted ones, since free slots cannot match in SameAddress.
  for (int i = 0; i < MAX_OTHER_SERVERS; ++i)
    if (SameAddress(servers[i].adr, address)) return i;
  return -1;
}

int CL_CompareServerAddresses(const server_info_t *a, const server_info_t *b) {
  return NET_CompareAdrSigned(&a->adr, &b->adr);
}

// BinaryFind depends on this order and on the same comparison, so a sorted list has to pass
// through here after entries are appended. The stable sort keeps entries of equal address in their
// former order.
void CL_SortServersByAddress(server_info_t *servers, int count) {
  std::stable_sort(servers, servers + count, [](const server_info_t &a, const server_info_t &b) {
    return CL_CompareServerAddresses(&a, &b) < 0;
  });
}

// ---- the local-network scan ----

void CL_LocalServersCommand() {
  Com_Printf(CON_CHANNEL_CLIENT, "Scanning for servers on the local network...\n");
  clBrowser.numLocalServers = 0;
  clBrowser.currentSource = AS_LOCAL;
  for (server_info_t &s : clBrowser.localServers) {
    // The visible flag outlives the wipe. The rest goes to zero, and the port of 0 is what
    // CL_HandleInfoResponse reads as a free slot.
    const uint8_t visible = s.visible;
    s = {};
    s.visible = visible;
  }
  net_address_t to{};
  to.type = NA_BROADCAST;
  const int base = NET_BroadcastBasePort();
  // Each of the four consecutive ports is asked twice, since a broadcast datagram can be lost
  // without notice. A server answering both is listed once, because the reply handler checks for
  // known addresses.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < kScanPorts; ++i) {
      to.port = htons(static_cast<uint16_t>(base + i));
      NET_OutOfBandData(NS_CLIENT1, to, reinterpret_cast<const uint8_t *>(kGetInfo), kGetInfoLength);
    }
  }
}

// ---- the online session search ----

void CL_GlobalServersCommand() {
  if (clBrowser.lastSearchTime >= 0) {
    const int previous = clBrowser.lastSearchTime;
    clBrowser.lastSearchTime = CL_BrowserMilliseconds();
    if (ClockSince(clBrowser.lastSearchTime, previous) < GLOBAL_SEARCH_THROTTLE_MSEC) {
      Com_DPrintf(CON_CHANNEL_DONT_FILTER, "Less than 10 seconds since last CL_MP_FindSessions() call, ignoring!\n");
      Com_Printf(CON_CHANNEL_DONT_FILTER, "Throttled session request - wait 10 seconds\n");
      clBrowser.refreshing = 0;
      return;
    }
  } else {
    clBrowser.lastSearchTime = 0;
  }
  if (Cmd_Argc() < 3) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "usage: globalservers <master# 0-1> <protocol> [keywords]\n");
    return;
  }
  for (int i = 0; i < clBrowser.numGlobalServers; ++i)
    if (clBrowser.globalServers[i].refreshAge < 255) ++clBrowser.globalServers[i].refreshAge;
  Com_Printf(CON_CHANNEL_DONT_FILTER, "Contacting Quillnet..\n");
  Live_FireFindSessionQuery(1);
  clBrowser.refreshing = 1;
  clBrowser.currentSource = AS_GLOBAL;
  // The records stay in the array but are no longer counted, so the first results of the new
  // search meet an empty list and are all appended.
  clBrowser.numGlobalServers = 0;
}

void CL_AppendSessionAddress(session_search_result_t *result, const uint8_t ip[4], uint16_t port) {
  // An address takes six bytes; one that would not fit whole is dropped, so the reader does not
  // meet half an entry.
  if (!result || result->used < 0 || result->used + 6 > static_cast<int>(sizeof(result->buffer))) return;
  uint8_t *out = result->buffer + result->used;
  memcpy(out, ip, 4);
  // The port goes in as it lies in memory, in host order; CL_ServersResponsePacket turns it into
  // network order when it reads the entry.
  memcpy(out + 4, &port, 2);
  result->used += 6;
}

void CL_ServersResponsePacket(const session_search_result_t *result) {
  Com_DPrintf(CON_CHANNEL_CLIENT, "CL_ServersResponsePacket\n");
  const int before = clBrowser.numGlobalServers;
  int total = before;
  int used = result ? result->used : 0;
  // The length is cut to the buffer, so a wrong count cannot make the loop read past it. A null
  // result has length 0 and still ends the refresh below.
  if (used > static_cast<int>(sizeof(result->buffer))) used = static_cast<int>(sizeof(result->buffer));
  int parsed = 0;
  for (int at = 0; used - at >= 6 && parsed < 1024; at += 6, ++parsed) {
    const uint8_t *entry = result->buffer + at;
    uint16_t port;
    memcpy(&port, entry + 4, 2);
    port = htons(port);
    Com_DPrintf(CON_CHANNEL_CLIENT, "server: %d ip: %d.%d.%d.%d:%d\n", parsed, entry[0], entry[1], entry[2], entry[3],
                port);
    // A full list stores nothing more, but the remaining entries are still logged and counted in
    // parsed.
    if (total >= MAX_GLOBAL_SERVERS) continue;
    net_address_t address{};
    address.type = NA_IP;
    memcpy(address.ip, entry, 4);
    address.port = port;
    // Only the part that was there before this packet is sorted; entries appended by this loop lie
    // behind it and are not searched.
    const int first = BinaryFind(clBrowser.globalServers, before, address);
    if (first >= 0) {
      // A known server is reset in place instead of added again, which makes the ping step query
      // it anew.
      for (int i = first; i < before && SameAddress(clBrowser.globalServers[i].adr, address); ++i)
        CL_InitServerInfo(&clBrowser.globalServers[i], address);
      continue;
    }
    CL_InitServerInfo(&clBrowser.globalServers[total++], address);
  }
  clBrowser.numGlobalServers = total;
  // Restores the order that every later lookup relies on; the new entries stand unsorted at the
  // end until here.
  CL_SortServersByAddress(clBrowser.globalServers, total);
  Com_DPrintf(CON_CHANNEL_CLIENT, "%d servers parsed (total %d)\n", parsed, total);
  clBrowser.refreshing = 0;
}

// ---- the ping step ----

bool CL_UpdateServerPings(int source) {
  // Returns true while the caller should keep stepping: requests went out, replies may still come,
  // or the session search is running. Pinging happens just while the client is disconnected.
  if (CL_State(0) != CA_DISCONNECTED) return false;
  server_info_t *servers = SourceArray(source);
  if (!servers) return false;
  clBrowser.currentSource = source;
  const int count = *SourceCount(source);
  if (count <= 0) return false;
  // The rotation is shared by all sources and kept between calls, so after a change to a shorter
  // list it can lie past the end.
  if (clBrowser.pingRotation >= count || clBrowser.pingRotation < 0) clBrowser.pingRotation = 0;
  const int start = clBrowser.pingRotation;
  const dvar_t *poolDvar = Dvar_FindVar("cl_socketpool_enabled");
  const bool pool = poolDvar && poolDvar->current.enabled;
  // No free socket means that nothing can be sent now; true asks the caller to try again later.
  if (pool && !NET_SocketPoolHasFree()) return true;
  const int now = CL_BrowserMilliseconds();
  const int maxPerStep = CL_DvarInt("cl_maxppf") > 0 ? CL_DvarInt("cl_maxppf") : 5;
  int sent = 0;
  int latestSend = 0;
  bool anySeen = false;
  // One call goes round the list at most once and stops early at the send limit. With 12 unasked
  // servers and a limit of 5, three calls send to 0-4, 5-9 and then 10-11; the third also passes
  // 0-9, finds them already asked and stops back at 10.
  do {
    server_info_t &s = servers[clBrowser.pingRotation];
    clBrowser.pingRotation = (clBrowser.pingRotation + 1) % count;
    if (s.visible && s.ping == -1) {
      if (s.pingSendTime == 0) {
        // A send time of 0 means "not asked", so a clock that reads 0 is stored as 1.
        s.pingSendTime = now ? now : 1;
        if (pool) {
          if (!NET_OutOfBandPrintSocketPool(s.adr)) return true;
        } else {
          NET_OutOfBandPrint(NS_CLIENT1, s.adr, kGetInfo);
        }
        ++clBrowser.pingsSent;
        ++sent;
      }
      // Tracks the newest request among the visible entries without a reply, for the waiting time
      // checked after the loop.
      if (!anySeen || ClockSince(s.pingSendTime, latestSend) > 0) latestSend = s.pingSendTime;
      anySeen = true;
    }
    if (pool && !NET_SocketPoolHasFree()) return true;
  } while (sent < maxPerStep && clBrowser.pingRotation != start);
  if (sent) return true;
  // Reaching this line with nothing sent means the loop went round the whole list, so latestSend
  // covers every unanswered entry. The last servers asked get PING_TAIL_MSEC to reply before the
  // step reports that it is done.
  if (anySeen && ClockSince(now, latestSend) < PING_TAIL_MSEC) return true;
  return !Live_IsSessionSearchComplete();
}

// ---- replies ----

void CL_HandleInfoResponse(net_address_t from, msg_t *msg, int time) {
  char info[MAX_INFO_STRING];
  MSG_ReadStringBuffer(msg, info, sizeof(info));
  // A reply without a protocol value counts as a mismatch too and is dropped.
  if (!ProtocolMatches(Info_ValueForKey(info, "protocol"))) {
    if (CL_RemotePrintAllowed(CL_REMOTE_PRINT_PROTOCOL))
      Com_DPrintf(CON_CHANNEL_CLIENT, "Different protocol info packet: %s\n", info);
    return;
  }
  // The send time is taken from the current source's entry, yet the result goes into all lists
  // that hold the address.
  const int index = CL_FindServerIndexByAddress(clBrowser.currentSource, from);
  if (index >= 0) {
    const server_info_t &s = SourceArray(clBrowser.currentSource)[index];
    // No query was sent to this entry, so there is no time to measure from and the reply is
    // ignored.
    if (s.pingSendTime == 0) return;
    const int ping = ClockSince(time, s.pingSendTime);
    if (ping < 0) return;
    // A ping below 1 reads as "no reply yet", and the menus list only servers that replied: a reply
    // within the millisecond of its request (a server on this machine or a near one) counts as 1.
    SetServerInfoByAddress(from, info, ping > 0 ? ping : 1);
  }
  // For the local source the code goes on even after an update; the loop below then finds the
  // address and returns.
  if (clBrowser.currentSource != AS_LOCAL) return;
  int i = 0;
  // Slots are filled from the front, so the first port of 0 ends the list and is also the place
  // for the new server.
  for (; i < MAX_OTHER_SERVERS && clBrowser.localServers[i].adr.port; ++i)
    if (NET_CompareAdr(clBrowser.localServers[i].adr, from)) return;
  if (i == MAX_OTHER_SERVERS) {
    if (CL_RemotePrintAllowed(CL_REMOTE_PRINT_MAX_OTHER))
      Com_DPrintf(CON_CHANNEL_CLIENT, "MAX_OTHER_SERVERS hit, dropping infoResponse\n");
    return;
  }
  // The first reply to a scan only makes the server known: its info is not stored, and ping -1
  // with send time 0 makes CL_UpdateServerPings query it directly. The reply to that query brings
  // the names and a ping time.
  server_info_t &s = clBrowser.localServers[i];
  clBrowser.numLocalServers = i + 1;
  s.adr = from;
  s.clients = 0;
  s.maxClients = 0;
  s.minPing = 0;
  s.maxPing = 0;
  s.ping = -1;
  s.pingSendTime = 0;
  s.hostName[0] = 0;
  s.mapName[0] = 0;
  s.game[0] = 0;
  s.gameType[0] = 0;
  s.netType = static_cast<uint8_t>(from.type);
  s.allowAnonymous = 0;
}

void CL_HandleStatusResponse(net_address_t from, msg_t *msg) {
  server_status_slot_t *slot = nullptr;
  for (server_status_slot_t &s : clBrowser.statuses)
    if (NET_CompareAdr(s.adr, from)) slot = &s;
  // A reply from an address that holds no slot is dropped, so servers nobody queried cannot fill
  // one.
  if (!slot) return;
  // A slot prints one reply per query: repeated replies from the server print nothing more.
  const bool print = slot->print && slot->pending;
  char line[SERVER_STATUS_TEXT];
  // The first line holds the settings as key and value pairs; each later line describes one
  // player.
  ReadLine(msg, line, sizeof(line));
  I_strncpyz(slot->text, line, sizeof(slot->text));
  if (print) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "Server settings:\n");
    const char *s = line;
    char key[MAX_INFO_STRING], value[MAX_INFO_STRING];
    for (;;) {
      Info_NextPair(&s, key, sizeof(key), value, sizeof(value));
      if (!key[0]) break;
      Com_Printf(CON_CHANNEL_DONT_FILTER, "%-24s", key);
      Com_Printf(CON_CHANNEL_DONT_FILTER, "%s\n", value);
    }
  }
  // The stored text is the settings, a backslash, each player line followed by a backslash, and a
  // last backslash. Two players give settings\player\player\\, so the doubled backslash marks the
  // end of the list.
  AppendText(slot->text, sizeof(slot->text), "\\");
  if (print) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "\nPlayers:\n");
    Com_Printf(CON_CHANNEL_DONT_FILTER, "num: score: ping: name:\n");
  }
  for (int n = 0; n < 256; ++n) {
    char player[MAX_STRING_CHARS];
    ReadLine(msg, player, sizeof(player));
    // An empty line and the end of the message look the same here, and either ends the player
    // list.
    if (!player[0]) break;
    AppendText(slot->text, sizeof(slot->text), player);
    AppendText(slot->text, sizeof(slot->text), "\\");
    if (!print) continue;
    int score = 0, ping = 0;
    sscanf(player, "%d %d", &score, &ping);
    // The name starts after the second space: "12 48 Ann" gives score 12, ping 48 and the name
    // Ann. A line with fewer than two spaces prints "unknown".
    const char *name = strchr(player, ' ');
    if (name) name = strchr(name + 1, ' ');
    Com_Printf(CON_CHANNEL_DONT_FILTER, "%-2d   %-3d    %-3d   %s\n", n, score, ping, name ? name + 1 : "unknown");
  }
  AppendText(slot->text, sizeof(slot->text), "\\");
  slot->adr = from;
  slot->replyTime = CL_BrowserMilliseconds();
  // Signals CL_RequestServerStatus that the text is complete and can be copied out.
  slot->pending = 0;
  // A printed reply has reached its reader already, so its slot is released at once; a menu query
  // keeps its slot until the text is fetched.
  if (slot->print) slot->retrieved = 1;
}

// ---- ping, status, rcon, showip ----

void CL_PingCommand() {
  if (SV_Cmd_Argc() != 2) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "usage: ping [server]\n");
    return;
  }
  net_address_t to;
  if (!NET_StringToAdr(SV_Cmd_Argv(1), &to)) return;
  // An IP address given without a port gets the default server port, in network order like all
  // stored ports.
  if (!to.port && to.type == NA_IP) to.port = htons(PORT_SERVER);
  ping_slot_t *slot = GetFreePingSlot();
  slot->adr = to;
  slot->sendTime = CL_BrowserMilliseconds();
  slot->result = 0;
  for (int source = AS_LOCAL; source <= AS_FRIENDS; ++source) {
    int count = 0;
    server_info_t *servers = CL_GetServerListForSource(source, &count);
    const int n = IsSorted(source) ? count : MAX_OTHER_SERVERS;
    for (int i = 0; i < n; ++i)
      if (SameAddress(servers[i].adr, to)) CL_SetServerInfo(&servers[i], nullptr, 0);
  }
  NET_OutOfBandPrint(NS_CLIENT1, to, kGetInfo);
}

int CL_RequestServerStatus(const char *address, char *buffer, int size) {
  // A null address resets everything: the cleared ports stop old replies from matching, and the
  // retrieved flags make every slot available.
  if (!address) {
    for (server_status_slot_t &slot : clBrowser.statuses) {
      slot.adr.port = 0;
      slot.retrieved = 1;
    }
    return 0;
  }
  net_address_t to;
  if (!NET_StringToAdr(address, &to)) return 0;
  if (!to.port && to.type == NA_IP) to.port = htons(PORT_SERVER);
  server_status_slot_t *slot = StatusSlotFor(to);
  if (!buffer) {
    slot->retrieved = 1;
    return 0;
  }
  // The menu calls this repeatedly with the same address. The first call binds a slot and sends
  // the query, later calls return 0 until the reply is in, and then 1 with the text.
  if (!NET_CompareAdr(slot->adr, to)) {
    // The slot still holds another server's uncollected status, so the request waits; a later call
    // tries again.
    if (!slot->retrieved) return 0;
    SendStatusQuery(slot, to);
    return 0;
  }
  // The address stays in the slot after the copy, so further calls get the same text until the
  // slot is reused or reset.
  if (!slot->pending) {
    if (size > 0) I_strncpyz(buffer, slot->text, size);
    slot->retrieved = 1;
    slot->sendTime = 0;
    return 1;
  }
  // An unanswered query is sent again once the resend time has passed, which also restarts the
  // wait.
  if (ClockSince(CL_BrowserMilliseconds(), slot->sendTime) < CL_DvarInt("cl_serverStatusResendTime")) return 0;
  SendStatusQuery(slot, to);
  return 0;
}

void CL_ServerStatusCommand() {
  const client_connection_t &clc = clientConnections[0];
  net_address_t to;
  // Without an argument the command asks the server being played on, which needs an active
  // connection that is not a demo.
  if (SV_Cmd_Argc() != 2) {
    if (CL_State(0) != CA_ACTIVE || clc.demoplaying) {
      Com_Printf(CON_CHANNEL_DONT_FILTER, "Not connected to a server.\n");
      Com_Printf(CON_CHANNEL_DONT_FILTER, "Usage: serverstatus [server]\n");
      return;
    }
    to = clc.serverAddress;
  } else {
    if (!NET_StringToAdr(SV_Cmd_Argv(1), &to)) return;
    if (!to.port && to.type == NA_IP) to.port = htons(PORT_SERVER);
  }
  NET_OutOfBandPrint(NS_CLIENT1, to, "getstatus");
  // Unlike CL_RequestServerStatus, the command does not wait for a collected slot: it takes
  // whichever slot it is given, even one with an unread reply.
  server_status_slot_t *slot = StatusSlotFor(to);
  slot->adr = to;
  slot->pending = 1;
  slot->print = 1;
  slot->retrieved = 0;
  slot->sendTime = CL_BrowserMilliseconds();
}

void CL_RconCommand() {
  if (Cmd_Argc() < 2) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "USAGE: rcon <command> <options...>\n");
    return;
  }
  const char *word = Cmd_GetArg(1);
  if (!I_stricmp(word, "login")) {
    if (Cmd_Argc() != 3) {
      Com_Printf(CON_CHANNEL_CLIENT, "USAGE: rcon login <password>\n");
      return;
    }
    const char *password = Cmd_GetArg(2);
    // A password that is too long is refused instead of cut, since a shortened one would be stored
    // without notice and not match. The limit includes the terminator.
    if (strlen(password) >= static_cast<size_t>(RCON_PASSWORD_CHARS)) {
      Com_Printf(CON_CHANNEL_CLIENT, "rcon password must be %i characters or less\n", RCON_PASSWORD_CHARS - 1);
      return;
    }
    I_strncpyz(clBrowser.rconPassword, password, sizeof(clBrowser.rconPassword));
    return;
  }
  if (!I_stricmp(word, "logout")) {
    if (!clBrowser.rconPassword[0]) Com_Printf(CON_CHANNEL_CLIENT, "Not logged in\n");
    memset(clBrowser.rconPassword, 0, sizeof(clBrowser.rconPassword));
    return;
  }
  if (!I_stricmp(word, "host")) {
    if (Cmd_Argc() != 3) {
      Com_Printf(CON_CHANNEL_CLIENT, "USAGE: rcon host <address>\n");
      return;
    }
    net_address_t address;
    if (!NET_StringToAdr(Cmd_GetArg(2), &address)) {
      Com_Printf(CON_CHANNEL_CLIENT, "bad host address\n");
      return;
    }
    if (!address.port && address.type == NA_IP) address.port = htons(PORT_SERVER);
    // Remembered for later rcon commands, but used just while there is no server connection.
    clBrowser.rconAddress = address;
    return;
  }
  if (!clBrowser.rconPassword[0]) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "You need to log in with 'rcon login <password>' before using rcon.\n");
    return;
  }
  // The server's protocol takes the password in clear in every rcon packet.
  char text[MAX_STRING_CHARS];
  int length = snprintf(text, sizeof(text), "rcon %s", clBrowser.rconPassword);
  // The text is cut at 1023 characters as it is built: one that reaches the cut is refused whole.
  for (int i = 1; i < Cmd_Argc() && length < MAX_STRING_CHARS - 1; ++i) {
    text[length++] = ' ';
    text[length] = 0;
    // Quoting keeps an argument with spaces as one argument when the receiver splits the line
    // again.
    length = Cmd_AppendQuotedArg(text, length, Cmd_GetArg(i), true);
  }
  if (length >= MAX_STRING_CHARS - 1) {
    memset(text, 0, sizeof(text));
    Com_Printf(CON_CHANNEL_DONT_FILTER, "rcon commands are limited to %i characters\n", MAX_STRING_CHARS - 1);
    return;
  }
  // A connected server takes precedence over an address set with "rcon host".
  net_address_t to = CL_State(0) >= CA_CONNECTED ? clientConnections[0].serverAddress : clBrowser.rconAddress;
  if (to.type == NA_BAD) {
    memset(text, 0, sizeof(text));
    Com_Printf(CON_CHANNEL_DONT_FILTER, "Can't determine rcon target.  You can fix this by either:\n");
    Com_Printf(CON_CHANNEL_DONT_FILTER, "1) Joining the server as a player.\n");
    Com_Printf(CON_CHANNEL_DONT_FILTER, "2) Setting the host server with 'rcon host <address>'.\n");
    return;
  }
  // The extra byte sends the terminating zero along with the text.
  NET_OutOfBandData(NS_CLIENT1, to, reinterpret_cast<const uint8_t *>(text), length + 1);
  memset(text, 0, sizeof(text));
}

void CL_ShowIPCommand() {
  uint8_t ips[MAX_IPS][4];
  const int n = NET_GetLocalAddresses(ips, MAX_IPS);
  for (int i = 0; i < n; ++i)
    Com_Printf(CON_CHANNEL_DONT_FILTER, "IP: %i.%i.%i.%i\n", ips[i][0], ips[i][1], ips[i][2], ips[i][3]);
}

// The result lies in a static buffer that the next call overwrites; it is empty when no server is
// connected.
const char *CL_GetServerAddressString() {
  static char text[128];
  text[0] = 0;
  if (CL_State(0) < CA_CONNECTED) return text;
  const net_address_t &a = clientConnections[0].serverAddress;
  snprintf(text, sizeof(text), "%i.%i.%i.%i:%i", a.ip[0], a.ip[1], a.ip[2], a.ip[3],
           static_cast<int16_t>(ntohs(a.port)));
  return text;
}

void AcceptInvite() {
  live_invite_t invite{};
  if (!Live_GetAcceptedInvite(&invite)) return;
  net_address_t host{};
  host.type = NA_IP;
  memcpy(host.ip, invite.ip, 4);
  host.port = htons(invite.port);
  // While hosting, only an invite to the player's own session is ignored; otherwise one to the
  // server already connected is. Any other invite goes on to a connect.
  if (Dvar_GetBoolByName("sv_running")) {
    if (Live_IsOwnSession(invite.sessionId)) {
      Com_Printf(CON_CHANNEL_SYSTEM, "Received invite to our own session.  Not doing anything about it\n");
      return;
    }
  } else if (CL_State(0) >= CA_CONNECTED && NET_CompareBaseAdrSigned(&host, &clientConnections[0].serverAddress) == 0) {
    Com_Printf(CON_CHANNEL_SYSTEM, "Received invite to current server.  Not doing anything about it\n");
    return;
  }
  // The terminator is forced before the field is read as a string, whatever the invite held.
  invite.password[sizeof(invite.password) - 1] = 0;
  // Set before the connect line is queued, so it is in place when that command runs. An invite
  // without a password leaves the dvar as it was.
  if (invite.password[0]) Dvar_SetStringByName("password", invite.password);
  char line[64];
  // Prints the invite's port as received, in host order; host.port has been converted to network
  // order and would give a different number.
  snprintf(line, sizeof(line), "connect %i.%i.%i.%i:%i\n", host.ip[0], host.ip[1], host.ip[2], host.ip[3], invite.port);
  Cbuf_AddText(0, line);
}
