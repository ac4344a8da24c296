// The browser lists as the menus see them: counts, records, info strings, visibility, the sort
// comparison by column, favourites and friend servers, and the server cache file that keeps the
// internet and favourite lists across runs ("servercache.dat", decoded field by field).
#include <arpa/inet.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "client/client.h"
#include "database/database_public.h"
#include "online/online_public.h"
#include "universal/universal_public.h"

namespace {

constexpr char kCacheFile[] = "servercache.dat";
// Four 32-bit fields: version, internet count, favourite count and block count.
constexpr int kHeaderBytes = 16;

// A source without a list counts as empty, whatever was left in the count.
int Count(int source) {
  int count = 0;
  return CL_GetServerListForSource(source, &count) ? count : 0;
}

// Sources 0, 2 and 3 are whole arrays of 128 for these operations; the internet list is counted.
bool InArrayRange(int index, int source) {
  if (source == AS_GLOBAL) return index >= 0 && index < Count(AS_GLOBAL);
  if (source == AS_LOCAL || source == AS_FAVORITES || source == AS_FRIENDS)
    return index >= 0 && index < MAX_OTHER_SERVERS;
  // Any other source has no valid index, so callers that test the range first never index a list
  // for it.
  return false;
}

// Letters only, folded to lower case.
void Letters(const char *name, char *out, int size) {
  // Digits, spaces and punctuation vanish: "^1My Server 2" becomes "myserver". Letters beyond size
  // - 1 are cut, and the result is always terminated.
  int n = 0;
  for (; *name && n < size - 1; ++name)
    if (isalpha(static_cast<unsigned char>(*name))) out[n++] = static_cast<char>(tolower(static_cast<unsigned char>(*name)));
  out[n] = 0;
}

// Reduces a comparison result to -1, 0 or 1, which can be negated without overflow.
int Sign(int v) { return (v > 0) - (v < 0); }

const char *MapDisplayName(const server_info_t *s) {
  // The menus' translated map names are not loaded here: the map name stands for itself.
  return s->mapName;
}

// Orders by ping, then game type, then host name, each step deciding only when the one before is
// equal. CL_CompareServers uses it for equal columns and as the whole order for key 10.
int TieBreak(const server_info_t *a, const server_info_t *b) {
  int r = a->ping - b->ping;
  if (r) return r;
  r = I_stricmp(a->gameType, b->gameType);
  if (r) return r;
  return CL_CompareHostNames(a->hostName, b->hostName);
}

// ---- the cache file's fields ----

void Put16(uint8_t *p, uint16_t v) {
  // The low byte goes first whatever the host's byte order: 0x1234 is stored as 34 12. The other
  // Put and Get helpers use the same order.
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put64(uint8_t *p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint16_t Get16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Each byte is widened to unsigned before its shift; a plain int shifted by 24 could run into the
// sign bit.
uint32_t Get32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t Get64(const uint8_t *p) { return static_cast<uint64_t>(Get32(p)) | (static_cast<uint64_t>(Get32(p + 4)) << 32); }

// Copies at most size - 1 characters over a zeroed field, so a terminator always remains and
// GetText accepts the field when it is read back.
void PutText(uint8_t *p, const char *text, int size) {
  memset(p, 0, static_cast<size_t>(size));
  const size_t n = strnlen(text, static_cast<size_t>(size - 1));
  memcpy(p, text, n);
}
// Fails when the field holds no terminator, leaving out untouched. Otherwise the whole field is
// copied, so out needs room for size bytes.
bool GetText(const uint8_t *p, char *out, int size) {
  const void *end = memchr(p, 0, static_cast<size_t>(size));
  if (!end) return false;
  memcpy(out, p, static_cast<size_t>(size));
  return true;
}

// Writes one record at fixed offsets instead of copying the struct, so padding and host byte order
// don't reach the file. Offsets 38, 46 to 47 and 157 to 159 hold no field and stay zero from the
// memset. DecodeRecord must change together with any offset here.
void EncodeRecord(const server_info_t &s, uint8_t *p) {
  memset(p, 0, SERVER_CACHE_RECORD);
  Put32(p + 0, static_cast<uint32_t>(s.adr.type));
  memcpy(p + 4, s.adr.ip, 4);
  // The port is the one number stored high byte first: port 8080, 0x1F90, is written as 1F 90.
  const uint16_t port = ntohs(s.adr.port);
  p[8] = static_cast<uint8_t>(port >> 8);
  p[9] = static_cast<uint8_t>(port);
  memcpy(p + 10, s.adr.ipx, 10);
  Put32(p + 20, s.adr.reserved);
  p[24] = s.allowAnonymous;
  p[25] = s.needPassword;
  p[26] = s.pure;
  p[27] = static_cast<uint8_t>(s.consoleDisabled);
  p[28] = s.netType;
  p[29] = s.clients;
  p[30] = s.maxClients;
  p[31] = s.visible;
  p[32] = static_cast<uint8_t>(s.friendlyFire);
  p[33] = static_cast<uint8_t>(s.killCam);
  p[34] = static_cast<uint8_t>(s.hardcore);
  p[35] = s.hw;
  p[36] = s.mod;
  p[37] = s.voice;
  p[39] = s.refreshAge;
  // Pings are kept in 16 bits. The unanswered value -1 is stored as 0xFFFF, and the signed cast in
  // DecodeRecord turns it back into -1.
  Put16(p + 40, static_cast<uint16_t>(s.minPing));
  Put16(p + 42, static_cast<uint16_t>(s.maxPing));
  Put16(p + 44, static_cast<uint16_t>(s.ping));
  Put32(p + 48, static_cast<uint32_t>(s.pingSendTime));
  p[52] = s.infoReceived;
  PutText(p + 53, s.hostName, 32);
  PutText(p + 85, s.mapName, 32);
  PutText(p + 117, s.game, 24);
  PutText(p + 141, s.gameType, 16);
  Put64(p + 160, s.friendMask);
}

// The type is compared as unsigned, so a stored negative number shows up as a huge one and is
// refused before the cast to the enum.
bool KnownAddressType(uint32_t type) { return type <= NA_BROADCAST_IPX; }
// A listed server is reached by one of these.
bool ServerAddressType(uint32_t type) { return type == NA_LOOPBACK || type == NA_IP || type == NA_IPX; }

// Rebuilds one record from its fixed offsets. counted tells whether the record lies within the
// header's count: spare records need only a known address type, listed ones a type a server can be
// reached by. After a false return the record may be partly filled and has to be discarded.
bool DecodeRecord(const uint8_t *p, server_info_t *s, bool counted) {
  const uint32_t type = Get32(p);
  if (!KnownAddressType(type) || (counted && !ServerAddressType(type))) return false;
  *s = {};
  s->adr.type = static_cast<net_address_type_t>(type);
  memcpy(s->adr.ip, p + 4, 4);
  s->adr.port = htons(static_cast<uint16_t>((p[8] << 8) | p[9]));
  memcpy(s->adr.ipx, p + 10, 10);
  s->adr.reserved = Get32(p + 20);
  s->allowAnonymous = p[24];
  s->needPassword = p[25];
  s->pure = p[26];
  s->consoleDisabled = static_cast<int8_t>(p[27]);
  s->netType = p[28];
  s->clients = p[29];
  s->maxClients = p[30];
  s->visible = p[31];
  s->friendlyFire = static_cast<int8_t>(p[32]);
  s->killCam = static_cast<int8_t>(p[33]);
  s->hardcore = static_cast<int8_t>(p[34]);
  s->hw = p[35];
  s->mod = p[36];
  s->voice = p[37];
  s->refreshAge = p[39];
  s->minPing = static_cast<int16_t>(Get16(p + 40));
  s->maxPing = static_cast<int16_t>(Get16(p + 42));
  s->ping = static_cast<int16_t>(Get16(p + 44));
  s->pingSendTime = static_cast<int>(Get32(p + 48));
  s->infoReceived = p[52];
  // One text field without a terminator rejects the record, so no unterminated string gets into
  // the lists.
  if (!GetText(p + 53, s->hostName, 32) || !GetText(p + 85, s->mapName, 32) || !GetText(p + 117, s->game, 24) ||
      !GetText(p + 141, s->gameType, 16))
    return false;
  s->friendMask = Get64(p + 160);
  return true;
}

// Only the counts are cleared; the old records stay in the arrays.
void EmptyCachedLists() {
  clBrowser.numGlobalServers = 0;
  clBrowser.numFavoriteServers = 0;
}

// Drops internet servers whose refresh age has reached 3 and those with the same address as the
// record just before. Duplicates are found only when adjacent, which depends on the list being
// sorted by address.
void PruneInternetList() {
  int &count = clBrowser.numGlobalServers;
  server_info_t *servers = clBrowser.globalServers;
  for (int i = count - 1; i >= 0; --i) {
    const bool stale = servers[i].refreshAge >= 3;
    const bool duplicate = !stale && i > 0 && NET_CompareAdrSigned(&servers[i].adr, &servers[i - 1].adr) == 0;
    if (!stale && !duplicate) continue;
    // The last record fills the gap. The walk runs downwards, so that record has already been
    // checked, but the address order is lost and the caller has to sort again.
    servers[i] = servers[count - 1];
    --count;
  }
}

}  // namespace

int CL_GetServerCountForSource(int source) { return Count(source); }

// Returns a pointer into the live list, or null for a bad index or source. Local and favourite
// slots can be reached over the whole array, even past the count; other sources stop at their
// count.
server_info_t *CL_GetServerRecord(int index, int source) {
  int count = 0;
  server_info_t *servers = CL_GetServerListForSource(source, &count);
  if (!servers || index < 0) return nullptr;
  if (source == AS_LOCAL || source == AS_FAVORITES) return index < MAX_OTHER_SERVERS ? &servers[index] : nullptr;
  return index < count ? &servers[index] : nullptr;
}

int CL_GetServerPing(int index, int source) {
  const server_info_t *s = CL_GetServerRecord(index, source);
  // -1 stands both for a missing record and for a server whose ping was reset.
  return s ? s->ping : -1;
}

void CL_GetServerAddressForList(int index, int source, char *buffer, int size) {
  if (!buffer || size <= 0) return;
  // Emptied before the range check, so a bad index gives the caller an empty string and not old
  // text.
  buffer[0] = 0;
  if (!InArrayRange(index, source)) return;
  int count = 0;
  const server_info_t *servers = CL_GetServerListForSource(source, &count);
  I_strncpyz(buffer, NET_AdrToString(servers[index].adr), size);
}

// Builds the key and value text in a local buffer of MAX_INFO_STRING, then copies as much as fits
// into the caller's. A bad index or source leaves an empty string.
void CL_GetServerInfoString(int source, int index, char *buffer, int size) {
  if (!buffer || size <= 0) return;
  buffer[0] = 0;
  if (!InArrayRange(index, source)) return;
  int count = 0;
  const server_info_t &s = CL_GetServerListForSource(source, &count)[index];
  char info[MAX_INFO_STRING];
  info[0] = 0;
  char number[32];
  auto setInt = [&](const char *key, long long value) {
    // Everything numeric passes through long long, so one helper prints both the signed fields and
    // the unsigned 32-bit one without changing their values.
    snprintf(number, sizeof(number), "%lld", value);
    Info_SetValueForKey(info, key, number);
  };
  Info_SetValueForKey(info, "hostname", s.hostName);
  Info_SetValueForKey(info, "mapname", s.mapName);
  setInt("clients", s.clients);
  setInt("sv_maxclients", s.maxClients);
  setInt("ping", s.ping);
  setInt("minping", s.minPing);
  setInt("maxping", s.maxPing);
  Info_SetValueForKey(info, "game", s.game);
  Info_SetValueForKey(info, "gametype", s.gameType);
  setInt("nettype", s.netType);
  Info_SetValueForKey(info, "addr", NET_AdrToString(s.adr));
  setInt("pswrd", s.needPassword);
  setInt("con_disabled", s.consoleDisabled);
  setInt("pure", s.pure);
  setInt("sv_allowAnonymous", s.allowAnonymous);
  setInt("ff", s.friendlyFire);
  setInt("kc", s.killCam);
  setInt("hc", s.hardcore);
  setInt("hw", s.hw);
  setInt("mod", s.mod);
  setInt("voice", s.voice);
  // Only the low 32 bits of the mask are given, as an unsigned number, so a set top bit doesn't
  // print as negative.
  setInt("friends", static_cast<uint32_t>(s.friendMask));
  I_strncpyz(buffer, info, size);
}

int CL_IsServerVisible(int index, int source) {
  if (!InArrayRange(index, source)) return 0;
  int count = 0;
  return CL_GetServerListForSource(source, &count)[index].visible;
}

void CL_SetServerVisibility(int index, int source, int visible) {
  int count = 0;
  server_info_t *servers = CL_GetServerListForSource(source, &count);
  if (!servers) return;
  // Index -1 means the whole list: the counted records for the internet source, every slot of the
  // array for the others.
  if (index == -1) {
    const int n = source == AS_GLOBAL ? count : MAX_OTHER_SERVERS;
    for (int i = 0; i < n; ++i) servers[i].visible = static_cast<uint8_t>(visible);
    return;
  }
  if (InArrayRange(index, source)) servers[index].visible = static_cast<uint8_t>(visible);
}

void CL_ResetServerPings(int source) {
  int count = 0;
  server_info_t *servers = CL_GetServerListForSource(source, &count);
  if (!servers) return;
  // This counter is not kept per source; resetting any one list clears it.
  clBrowser.pingsSent = 0;
  const int n = source == AS_GLOBAL ? count : MAX_OTHER_SERVERS;
  for (int i = 0; i < n; ++i) {
    // -1 marks a ping as not known, since 0 would read as a real time.
    servers[i].ping = -1;
    servers[i].pingSendTime = 0;
    servers[i].infoReceived = 0;
  }
}

// Compares letters only at first, so decoration doesn't decide the order, and falls back to the
// full names when the letters match. "2 Alpha" and "1 alpha" tie on letters, then the digits put
// the second one first. At most 63 letters of each name count in the first pass.
int CL_CompareHostNames(const char *a, const char *b) {
  char la[64], lb[64];
  Letters(a, la, sizeof(la));
  Letters(b, lb, sizeof(lb));
  const int r = strcmp(la, lb);
  if (r) return r;
  return I_stricmp(a, b);
}

// Compares the records at indexes a and b by one column; only the sign of the result has meaning.
// A missing record or a key without a case gives 0, with no tie-break.
int CL_CompareServers(int source, int sortKey, int reverse, int a, int b) {
  const server_info_t *sa = CL_GetServerRecord(a, source);
  const server_info_t *sb = CL_GetServerRecord(b, source);
  if (!sa || !sb) return 0;
  int primary = 0;
  switch (sortKey) {
    case 0:
      primary = sa->needPassword - sb->needPassword;
      break;
    case 1:
      // Non-zero values come before zero, and among themselves run upwards: 1, 2, 3, 0.
      if (!sa->hw != !sb->hw) primary = sa->hw ? -1 : 1;
      else primary = sa->hw - sb->hw;
      break;
    case 2:
      primary = CL_CompareHostNames(sa->hostName, sb->hostName);
      break;
    case 3:
      primary = I_stricmp(MapDisplayName(sa), MapDisplayName(sb));
      break;
    case 4:
      primary = sa->clients - sb->clients;
      break;
    case 5:
      primary = I_stricmp(sa->gameType, sb->gameType);
      break;
    case 6:
      primary = sa->voice - sb->voice;
      break;
    case 7:
      primary = sa->pure - sb->pure;
      break;
    case 8:
      primary = sa->mod - sb->mod;
      break;
    // Here the tie-break order is itself the column, so reverse applies to it, unlike the ties of
    // other columns.
    case 10: {
      const int r = TieBreak(sa, sb);
      return reverse ? -r : r;
    }
    case 11:
      // The names are looked up by the list indexes themselves, not through the records.
      primary = I_stricmp(Live_GetFriendName(a), Live_GetFriendName(b));
      break;
    default:
      return 0;
  }
  // Equal columns fall back to ping, game type and name in the same direction, whether or not the
  // column is reversed.
  if (!primary) return TieBreak(sa, sb);
  // With 5 and 12 clients the difference is -7; reversed, it becomes 1.
  return reverse ? -Sign(primary) : primary;
}

// Returns 1 when added, 0 when the address is already listed, -1 for another source or a full
// list, and -2 for an address that is absent or can't be parsed. The full list is tested first, so
// it gives -1 even for a bad address.
int CL_AddSavedServer(int source, const char *address, const char *hostName) {
  if (source == AS_FRIENDS) Com_Printf(CON_CHANNEL_CLIENT, "adding friend server %s\n", address ? address : "");
  if (source != AS_FAVORITES && source != AS_FRIENDS) return -1;
  int *count = source == AS_FAVORITES ? &clBrowser.numFavoriteServers : &clBrowser.numFriendServers;
  server_info_t *servers = source == AS_FAVORITES ? clBrowser.favoriteServers : clBrowser.friendServers;
  if (*count >= MAX_OTHER_SERVERS) return -1;
  net_address_t adr;
  if (!address || !NET_StringToAdr(address, &adr)) return -2;
  for (int i = 0; i < *count; ++i)
    if (servers[i].adr.type == adr.type && NET_CompareAdrSigned(&servers[i].adr, &adr) == 0) return 0;
  server_info_t &s = servers[*count];
  s.adr = adr;
  I_strncpyz(s.hostName, hostName ? hostName : "", sizeof(s.hostName));
  s.visible = 1;
  s.infoReceived = 0;
  ++*count;
  CL_WriteServerCache();
  // Sorting comes last because s names the slot at the old end, which may hold another server
  // afterwards.
  if (source == AS_FRIENDS) CL_SortServersByAddress(servers, *count);
  return 1;
}

void CL_RemoveSavedServer(int source, const char *address) {
  if (source == AS_FRIENDS) Com_Printf(CON_CHANNEL_CLIENT, "removing friend server %s\n", address ? address : "");
  net_address_t adr;
  if ((source == AS_FAVORITES || source == AS_FRIENDS) && address && NET_StringToAdr(address, &adr)) {
    int *count = source == AS_FAVORITES ? &clBrowser.numFavoriteServers : &clBrowser.numFriendServers;
    server_info_t *servers = source == AS_FAVORITES ? clBrowser.favoriteServers : clBrowser.friendServers;
    for (int i = 0; i < *count; ++i) {
      if (servers[i].adr.type != adr.type || NET_CompareAdrSigned(&servers[i].adr, &adr) != 0) continue;
      // Closes the gap while keeping the order of the rest. Removing index 1 of 5 moves three
      // records; removing the last one moves none.
      memmove(&servers[i], &servers[i + 1], sizeof(server_info_t) * static_cast<size_t>(*count - i - 1));
      --*count;
      break;
    }
  }
  // The file is written even when no entry matched.
  CL_WriteServerCache();
}

void CL_WriteServerCache() {
  // Opened before anything is changed: if this fails, the lists in memory are neither pruned nor
  // sorted.
  const fs_handle_t f = FS_SV_FOpenFileWrite(kCacheFile);
  if (!f) return;
  PruneInternetList();
  // Restores the order that pruning disturbed and brings equal addresses together for the next
  // pruning.
  CL_SortServersByAddress(clBrowser.globalServers, clBrowser.numGlobalServers);
  std::vector<uint8_t> image(static_cast<size_t>(SERVER_CACHE_BYTES));
  uint8_t *p = image.data();
  Put32(p, SERVER_CACHE_VERSION);
  Put32(p + 4, static_cast<uint32_t>(clBrowser.numGlobalServers));
  Put32(p + 8, static_cast<uint32_t>(clBrowser.numFavoriteServers));
  Put32(p + 12, SERVER_CACHE_BLOCKS);
  p += kHeaderBytes;
  // The whole arrays are written, unused slots included, so the file has one fixed size and the
  // favourites start at a fixed place. The header's counts tell which records are listed.
  for (const server_info_t &s : clBrowser.globalServers) {
    EncodeRecord(s, p);
    p += SERVER_CACHE_RECORD;
  }
  for (const server_info_t &s : clBrowser.favoriteServers) {
    EncodeRecord(s, p);
    p += SERVER_CACHE_RECORD;
  }
  FS_Write(image.data(), SERVER_CACHE_BYTES, f);
  FS_FCloseFile(f);
}

// Replaces both cached lists from an image in memory, or leaves both empty and returns false. The
// counts are cleared first, so every early return has that effect.
bool CL_DecodeServerCache(const uint8_t *data, int size) {
  EmptyCachedLists();
  if (!data || size < SERVER_CACHE_BYTES) return false;
  const uint32_t version = Get32(data);
  const uint32_t globalCount = Get32(data + 4);
  const uint32_t favoriteCount = Get32(data + 8);
  const uint32_t blocks = Get32(data + 12);
  // The counts are unsigned, so a stored negative value also fails the upper limit. This check has
  // to come before they are used as list lengths.
  if (version != SERVER_CACHE_VERSION || globalCount > MAX_GLOBAL_SERVERS || favoriteCount > MAX_OTHER_SERVERS ||
      blocks != static_cast<uint32_t>(SERVER_CACHE_BLOCKS))
    return false;
  // Decoded aside: a bad record leaves both lists empty, as a bad file does.
  std::vector<server_info_t> global(MAX_GLOBAL_SERVERS), favorites(MAX_OTHER_SERVERS);
  const uint8_t *p = data + kHeaderBytes;
  // All slots are decoded, not just the counted ones, because p must pass the whole internet array
  // to reach the favourites.
  for (int i = 0; i < MAX_GLOBAL_SERVERS; ++i, p += SERVER_CACHE_RECORD)
    if (!DecodeRecord(p, &global[static_cast<size_t>(i)], static_cast<uint32_t>(i) < globalCount)) return false;
  for (int i = 0; i < MAX_OTHER_SERVERS; ++i, p += SERVER_CACHE_RECORD)
    if (!DecodeRecord(p, &favorites[static_cast<size_t>(i)], static_cast<uint32_t>(i) < favoriteCount)) return false;
  // Reached only after every record has passed, so the live arrays are never half replaced.
  memcpy(clBrowser.globalServers, global.data(), sizeof(clBrowser.globalServers));
  memcpy(clBrowser.favoriteServers, favorites.data(), sizeof(clBrowser.favoriteServers));
  clBrowser.numGlobalServers = static_cast<int>(globalCount);
  clBrowser.numFavoriteServers = static_cast<int>(favoriteCount);
  // Only the internet list is sorted; the favourites keep the order they had in the file.
  CL_SortServersByAddress(clBrowser.globalServers, clBrowser.numGlobalServers);
  return true;
}

void CL_ReadServerCache() {
  fs_handle_t f = 0;
  const int length = FS_SV_FOpenFileRead(kCacheFile, &f);
  if (!f || length < 0) {
    EmptyCachedLists();
    return;
  }
  std::vector<uint8_t> image(static_cast<size_t>(SERVER_CACHE_BYTES));
  // A file shorter than the full image isn't read at all; from a longer one only the first
  // SERVER_CACHE_BYTES are taken.
  const int got = length >= SERVER_CACHE_BYTES ? FS_Read(image.data(), SERVER_CACHE_BYTES, f) : 0;
  FS_FCloseFile(f);
  // A short file or short read is passed on as size 0, which makes the decoder refuse it and leave
  // both lists empty.
  CL_DecodeServerCache(image.data(), got == SERVER_CACHE_BYTES ? got : 0);
}
