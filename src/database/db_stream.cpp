// The fast-file container and its load stream: an uncompressed prefix, one zlib stream inflated
// straight into the zone's seven memory blocks, and the stream position machinery the walks use.
// A fast file is outside input: every count, position and code is checked against the blocks.
#include <unistd.h>
#include <zlib.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cerrno>
#include <cstring>
#include <deque>
#include <vector>

#include "database/database_public.h"
#include "database/db_internal.h"
#include "universal/universal_public.h"

const char *const g_blockNames[XFILE_BLOCK_COUNT] = {"temp",    "runtime", "large_runtime", "physical_runtime",
                                                     "virtual", "large",   "physical"};
db_load_progress_t g_loadProgress;
int g_zoneStack;
uint8_t *g_streamPos;
int g_streamBlock;

namespace {
// Blocks "temp" and the four runtime/virtual/large ones take 16 bytes of slack; physical ones not.
constexpr int g_blockAllocKind[XFILE_BLOCK_COUNT] = {0, 1, 1, 2, 1, 1, 2};

struct xfile_stream_t {
  int fd = -1;
  const char *zoneName = "";
  xzone_memory_t *zoneMem = nullptr;
  int stack = 0;
  int fileSize = 0;
  int64_t fileOffset = 0;
  std::deque<int> readsInFlight;  // bytes each read brought
  bool lastReadEof = false;
  z_stream zs{};
  bool zsInit = false;
  bool streamEnded = false;
  uint8_t *ringStart = nullptr;
  uint8_t *ringEnd = nullptr;
};
xfile_stream_t g_load;
size_t g_stagePos, g_stageLen;  // the inflated read-ahead below
alignas(4096) uint8_t g_fileBuf[XFILE_RING_SIZE];

struct stream_pos_entry_t {
  uint8_t *pos;
  int block;
};
uint8_t *g_streamBlockPos[XFILE_BLOCK_COUNT];
// How far each block has been loaded: offset codes may address only what lies below.
uint8_t *g_streamBlockHigh[XFILE_BLOCK_COUNT];
stream_pos_entry_t g_streamPosStack[MAX_STREAM_POS_STACK];
int g_streamPosStackIndex;
struct deferred_stream_t {
  void *dest;
  int size;
};
deferred_stream_t g_deferredStreams[MAX_DEFERRED_STREAMS];
int g_deferredStreamCount;
xzone_memory_t *g_streamZoneMem;

uint32_t *g_scriptStrings;
int g_scriptStringCount;
struct alias_entry_t {
  xasset_header_t header;
  int kind;
};
std::vector<alias_entry_t> g_aliasHeaders;

uint8_t *BlockStart(int block) { return g_streamZoneMem->blocks[block].data; }
uint8_t *BlockEnd(int block) { return g_streamZoneMem->blocks[block].data + g_streamZoneMem->blocks[block].size; }

// The bytes [g_streamPos, g_streamPos + size) must lie in the current block (alignment may
// already have carried the position past its end).
void CheckStreamRoom(size_t size) {
  const uint8_t *start = BlockStart(g_streamBlock), *end = BlockEnd(g_streamBlock);
  if (!start || g_streamPos < start || g_streamPos > end || static_cast<size_t>(end - g_streamPos) < size)
    DB_CorruptFile("block overrun");
}

void AdvanceStreamPos(size_t size) {
  g_streamPos += size;
  if (g_streamPos > g_streamBlockHigh[g_streamBlock]) g_streamBlockHigh[g_streamBlock] = g_streamPos;
}

// A read completes at once (pread); the queue keeps the order in which inflate takes them.
int DB_IssueXFileRead() {
  DB_Event(DATABASE_EVENT_READ_PERMISSION).Wait(-1);
  // Between reads the database thread may park for the renderer's lost-device recovery.
  if (DB_IsDatabaseThread()) DB_LostDevicePause();
  uint8_t *dest = g_load.ringStart + (g_load.fileOffset & (XFILE_RING_SIZE - 1));
  const ssize_t got = Fault_Hit(FAULT_DB_READ) ? -1 : pread(g_load.fd, dest, XFILE_READ_SIZE, g_load.fileOffset);
  if (got <= 0) {
    g_load.lastReadEof = got == 0;
    return 0;
  }
  g_load.fileOffset += XFILE_READ_SIZE;
  g_load.readsInFlight.push_back(static_cast<int>(got));
  return 1;
}

void StartNextRead() {
  if (!DB_IssueXFileRead() && !g_load.lastReadEof) Com_Error(ERR_DROP, "Read error of file '%s'", g_load.zoneName);
}

void WaitForRead() {
  const int bytes = g_load.readsInFlight.front();
  g_load.readsInFlight.pop_front();
  g_loadProgress.readsCompleted.fetch_add(1);
  g_load.zs.avail_in += bytes;
}
}  // namespace

void DB_CorruptFile(const char *what) {
  Com_Error(ERR_DROP, "Fastfile for zone '%s' appears corrupt or unreadable (%s).", g_load.zoneName, what);
}

void DB_SetLoadStream(int fd, const char *zoneName, xzone_memory_t *zoneMem, int stack, int fileSize) {
  DB_CloseXFile();
  g_load = xfile_stream_t{};
  g_load.fd = fd;
  g_load.zoneName = zoneName;
  g_load.zoneMem = zoneMem;
  g_load.stack = stack;
  g_load.fileSize = fileSize;
  g_load.ringStart = g_fileBuf;
  g_load.ringEnd = g_fileBuf + XFILE_RING_SIZE;
  g_stagePos = g_stageLen = 0;
}

void DB_CloseXFile() {
  if (!g_load.ringStart) return;
  while (!g_load.readsInFlight.empty()) WaitForRead();
  if (g_load.zsInit) inflateEnd(&g_load.zs);
  g_load.zsInit = false;
  if (g_load.fd >= 0) close(g_load.fd);
  g_load.fd = -1;
  g_load.ringStart = nullptr;
}

namespace {
// Inflates into dest until `size` bytes are out; with allowShort a stream that ends first is
// fine and the count produced is returned.
size_t InflateOutput(uint8_t *dest, size_t size, bool allowShort) {
  z_stream &zs = g_load.zs;
  zs.next_out = dest;
  zs.avail_out = static_cast<uInt>(size);
  for (;;) {
    if (zs.avail_in && !g_load.streamEnded) {
      const int result = inflate(&zs, Z_SYNC_FLUSH);
      if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
        DB_CloseXFile();
        Com_Error(ERR_DROP, "Fastfile for zone '%s' appears corrupt or unreadable (code %i.)", g_load.zoneName,
                  result + 110);
      }
      if (result == Z_STREAM_END) g_load.streamEnded = true;
      if (g_load.fd >= 0 && zs.next_in == g_load.ringEnd) zs.next_in = g_load.ringStart;
      if (!zs.avail_out) return size;
    }
    if (allowShort && (g_load.streamEnded || g_load.readsInFlight.empty())) return size - zs.avail_out;
    // More output is wanted: a stream that has ended, or a file with nothing left to read, is
    // truncated; never wait for input that cannot come.
    if (g_load.streamEnded || g_load.readsInFlight.empty()) {
      DB_CloseXFile();
      Com_Error(ERR_DROP, "Fastfile for zone '%s' appears corrupt or unreadable (code %i.)", g_load.zoneName,
                Z_BUF_ERROR + 110);
    }
    WaitForRead();
    if (g_load.fd >= 0) StartNextRead();
  }
}

// Inflated bytes not yet consumed by the walk. Records, codes and texts are small: serving them
// from here instead of one inflate call each keeps the walk from costing more than the inflate.
// The stage is large because inflate copies each call's output into its 32 KB window: with a
// stage of the window's size every byte would be copied twice more.
#ifndef VK_DB_STAGE_SIZE
#define VK_DB_STAGE_SIZE 0x40000
#endif
constexpr size_t STAGE_SIZE = VK_DB_STAGE_SIZE;
// A load at least this large with the stage empty inflates straight into its destination.
constexpr size_t DIRECT_LOAD_SIZE = 0x8000;
alignas(64) uint8_t g_stage[STAGE_SIZE];

bool RefillStage() {
  g_stagePos = 0;
  g_stageLen = InflateOutput(g_stage, STAGE_SIZE, true);
  return g_stageLen != 0;
}
}  // namespace

void DB_LoadXFileData(void *dest, int size) {
  if (size < 0) DB_CorruptFile("negative size");
  uint8_t *out = static_cast<uint8_t *>(dest);
  size_t left = static_cast<size_t>(size);
  while (left) {
    if (g_stagePos == g_stageLen) {
      if (left >= DIRECT_LOAD_SIZE) {
        InflateOutput(out, left, false);
        return;
      }
      if (!RefillStage()) InflateOutput(out, left, false);  // raises the truncation error
    }
    const size_t n = left < g_stageLen - g_stagePos ? left : g_stageLen - g_stagePos;
    memcpy(out, g_stage + g_stagePos, n);
    g_stagePos += n;
    out += n;
    left -= n;
  }
}

static void DB_AllocXZoneMemory(const uint32_t *blockSize, const char *zoneName, xzone_memory_t *zoneMem, int stack) {
  uint64_t total = 0;
  for (int block = 0; block < XFILE_BLOCK_COUNT; ++block) {
    zoneMem->blocks[block] = xblock_t{};
    if (!blockSize[block]) continue;
    // 64 bits: a size near 4 GB plus the alignment slack must not wrap to a small request.
    const uint64_t request =
        g_blockAllocKind[block] == 2 ? uint64_t{blockSize[block]} : uint64_t{blockSize[block]} + 15;
    // The block sizes come from the file: one that cannot fit is this zone's error, not the
    // allocator's out-of-memory exit.
    PMem_Init();
    const size_t gap = PMem_FreeBytes();
    if (request + 4096 > gap || Fault_Hit(FAULT_DB_ZONE_ALLOC))
      Com_Error(
          ERR_DROP, "Could not allocate %.2f MB of type '%s' for zone '%s' needed an additional %.2f MB",
          blockSize[block] / 1048576.0, g_blockNames[block], zoneName,
          request + 4096 > gap ? (static_cast<double>(request) + 4096 - static_cast<double>(gap)) / 1048576.0 : 0.0);
    uint8_t *data = static_cast<uint8_t *>(PMem_Alloc(request, 4096, stack));
    zoneMem->blocks[block] = {data, blockSize[block]};
    total += blockSize[block];
  }
  Com_Printf(CON_CHANNEL_SYSTEM, "used %0.2f MB memory in DB alloc\n", total / 1048576.0);
}

void DB_FreeXZoneMemory(xzone_memory_t *zoneMem) { *zoneMem = xzone_memory_t{}; }

static void DB_InitStreams(xzone_memory_t *zoneMem) {
  g_streamZoneMem = zoneMem;
  g_streamPos = zoneMem->blocks[0].data;
  g_streamBlock = 0;
  g_streamBlockPos[0] = nullptr;
  for (int block = 0; block < XFILE_BLOCK_COUNT; ++block) {
    if (block) g_streamBlockPos[block] = zoneMem->blocks[block].data;
    g_streamBlockHigh[block] = zoneMem->blocks[block].data;
  }
  g_deferredStreamCount = 0;
  g_streamPosStackIndex = 0;
}

void DB_PushStreamPos(int block) {
  if (g_streamPosStackIndex >= MAX_STREAM_POS_STACK) DB_CorruptFile("stream nesting");
  stream_pos_entry_t &entry = g_streamPosStack[g_streamPosStackIndex++];
  entry.block = g_streamBlock;
  if (block != g_streamBlock) {
    g_streamBlockPos[g_streamBlock] = g_streamPos;
    g_streamBlock = block;
    g_streamPos = g_streamBlockPos[block];
    g_streamBlockPos[block] = nullptr;
  }
  entry.pos = g_streamPos;
}

void DB_PopStreamPos() {
  const stream_pos_entry_t &entry = g_streamPosStack[--g_streamPosStackIndex];
  // Whatever was loaded into "temp" since the push is scratch.
  if (g_streamBlock == XFILE_BLOCK_TEMP) g_streamPos = entry.pos;
  if (entry.block != g_streamBlock) {
    g_streamBlockPos[g_streamBlock] = g_streamPos;
    g_streamBlock = entry.block;
    g_streamPos = g_streamBlockPos[entry.block];
    g_streamBlockPos[entry.block] = nullptr;
  }
}

void DB_ReserveStream(int size) {
  CheckStreamRoom(static_cast<size_t>(size));
  AdvanceStreamPos(static_cast<size_t>(size));
}

void DB_AlignStreamPos(int alignment) {
  const uintptr_t pos = reinterpret_cast<uintptr_t>(g_streamPos);
  g_streamPos = reinterpret_cast<uint8_t *>((pos + alignment - 1) & ~static_cast<uintptr_t>(alignment - 1));
}

void Load_Stream(bool atStreamStart, void *dest, int size) {
  if (!atStreamStart || !size) return;
  if (size < 0) DB_CorruptFile("negative size");
  CheckStreamRoom(static_cast<size_t>(size));
  switch (g_streamBlock) {
    case XFILE_BLOCK_RUNTIME:
      memset(dest, 0, size);
      break;
    case XFILE_BLOCK_LARGE_RUNTIME:
    case XFILE_BLOCK_PHYSICAL_RUNTIME:
      if (g_deferredStreamCount >= MAX_DEFERRED_STREAMS) DB_CorruptFile("deferred streams");
      g_deferredStreams[g_deferredStreamCount++] = {dest, size};
      break;
    default:
      DB_LoadXFileData(dest, size);
      break;
  }
  AdvanceStreamPos(static_cast<size_t>(size));
}

static void DB_LoadDeferredStreams() {
  for (int i = 0; i < g_deferredStreamCount; ++i)
    DB_LoadXFileData(g_deferredStreams[i].dest, g_deferredStreams[i].size);
}

const char *Load_XString() {
  CheckStreamRoom(0);
  char *start = reinterpret_cast<char *>(g_streamPos);
  const size_t room = static_cast<size_t>(BlockEnd(g_streamBlock) - g_streamPos);
  size_t len = 0;
  for (;;) {
    if (g_stagePos == g_stageLen && !RefillStage()) DB_CorruptFile("unterminated string");
    const char *from = reinterpret_cast<const char *>(g_stage + g_stagePos);
    const size_t avail = g_stageLen - g_stagePos;
    // Copy and scan in one pass, never past the block: a text that does not fit is an overrun
    // whether or not its terminator comes later.
    const size_t limit = avail < room - len ? avail : room - len;
    char *to = start + len;
    size_t n = 0;
    bool ended = false;
#if defined(__SSE2__)
    // Most texts are short: scan and copy 16 bytes at a time while whole chunks are at hand.
    const __m128i zero = _mm_setzero_si128();
    while (limit - n >= 16) {
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + n));
      const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, zero)));
      if (mask) {
        const size_t m = static_cast<size_t>(__builtin_ctz(mask)) + 1;
        memcpy(to + n, from + n, m);
        n += m;
        ended = true;
        break;
      }
      _mm_storeu_si128(reinterpret_cast<__m128i *>(to + n), chunk);
      n += 16;
      if (n >= 64) break;  // a long text: the library scan is faster
    }
#endif
    if (!ended && n < limit) {
      const void *nul = memchr(from + n, 0, limit - n);
      const size_t m = nul ? static_cast<size_t>(static_cast<const char *>(nul) - (from + n)) + 1 : limit - n;
      memcpy(to + n, from + n, m);
      n += m;
      ended = nul != nullptr;
    }
    g_stagePos += n;
    len += n;
    if (ended) break;
    if (n < avail) DB_CorruptFile("block overrun");
  }
  AdvanceStreamPos(len);
  return start;
}

uint8_t *DB_ResolveOffsetCode(uint32_t code, uint32_t size) {
  const uint32_t c = code - 1;
  const int block = static_cast<int>(c >> 29);
  const uint32_t offset = c & 0x1FFFFFFF;
  if (block >= XFILE_BLOCK_COUNT) DB_CorruptFile("offset code");
  uint8_t *base = g_streamZoneMem->blocks[block].data;
  if (!base || offset > static_cast<uint32_t>(g_streamBlockHigh[block] - base) ||
      size > static_cast<uint32_t>(g_streamBlockHigh[block] - base) - offset)
    DB_CorruptFile("offset code");
  return base + offset;
}

const char *Load_XStringCode(uint32_t code) {
  if (!code) return nullptr;
  if (code == 0xFFFFFFFFu) return Load_XString();
  const char *text = reinterpret_cast<const char *>(DB_ResolveOffsetCode(code, 1));
  const int block = static_cast<int>((code - 1) >> 29);
  if (!memchr(text, 0, static_cast<size_t>(reinterpret_cast<const char *>(g_streamBlockHigh[block]) - text)))
    DB_CorruptFile("string code");
  return text;
}

void Load_XStringCodes(const uint8_t *codes, size_t count, const char **values) {
  // Short inline texts (the cells of a string table, most often) go straight from the inflated
  // stage into the block while the stage and the block have 32 bytes left: one or two compares
  // find the terminator and the copy is exact. Everything else, and every error, takes the single load.
  for (size_t i = 0; i < count; ++i) {
    uint32_t code;
    memcpy(&code, codes + i * 4, 4);
#if defined(__SSE2__)
    if (code == 0xFFFFFFFFu) {
      uint8_t *const start = BlockStart(g_streamBlock), *const end = BlockEnd(g_streamBlock);
      uint8_t *to = g_streamPos;
      if (start && to >= start && to <= end) {
        const uint8_t *from = g_stage + g_stagePos;
        const uint8_t *const stageEnd = g_stage + g_stageLen;
        size_t j = i;
        for (; j < count; ++j) {
          memcpy(&code, codes + j * 4, 4);
          if (code != 0xFFFFFFFFu || stageEnd - from < 16 || end - to < 16) break;
          const __m128i zero = _mm_setzero_si128();
          const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from));
          unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, zero)));
          size_t n;
          if (mask) {
            n = static_cast<size_t>(__builtin_ctz(mask)) + 1;
            // An exact copy of n (1 to 16) bytes from two overlapping moves.
            if (n >= 8) {
              uint64_t a, b;
              memcpy(&a, from, 8);
              memcpy(&b, from + n - 8, 8);
              memcpy(to, &a, 8);
              memcpy(to + n - 8, &b, 8);
            } else if (n >= 4) {
              uint32_t a, b;
              memcpy(&a, from, 4);
              memcpy(&b, from + n - 4, 4);
              memcpy(to, &a, 4);
              memcpy(to + n - 4, &b, 4);
            } else {
              to[0] = from[0];
              to[n - 1] = from[n - 1];
              to[n / 2] = from[n / 2];
            }
          } else {
            // 17 to 32 bytes: the first 16 and the last 16.
            if (stageEnd - from < 32 || end - to < 32) break;
            mask = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(from + 16)), zero)));
            if (!mask) break;
            n = static_cast<size_t>(__builtin_ctz(mask)) + 17;
            _mm_storeu_si128(reinterpret_cast<__m128i *>(to), chunk);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(to + n - 16),
                             _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + n - 16)));
          }
          values[j] = reinterpret_cast<const char *>(to);
          from += n;
          to += n;
        }
        g_stagePos = static_cast<size_t>(from - g_stage);
        g_streamPos = to;
        if (to > g_streamBlockHigh[g_streamBlock]) g_streamBlockHigh[g_streamBlock] = to;
        if (j > i) {
          i = j - 1;
          continue;
        }
      }
    }
#endif
    values[i] = Load_XStringCode(code);
  }
}

uint16_t DB_ScriptStringForIndex(uint16_t index) {
  if (index >= g_scriptStringCount) DB_CorruptFile("script string index");
  return static_cast<uint16_t>(g_scriptStrings[index]);
}

uint32_t DB_RegisterAliasToken(xasset_header_t header, int kind) {
  g_aliasHeaders.push_back({header, kind});
  return static_cast<uint32_t>(g_aliasHeaders.size());
}

xasset_header_t DB_HeaderForAliasToken(uint32_t token, int kind) {
  if (!token) return xasset_header_t{};
  if (token > g_aliasHeaders.size() || g_aliasHeaders[token - 1].kind != kind) DB_CorruptFile("alias slot");
  return g_aliasHeaders[token - 1].header;
}

static void Load_ScriptStringList(int count) {
  Load_Stream(true, g_streamPos, count * 4);
  uint32_t *entries = g_scriptStrings;
  for (int i = 0; i < count; ++i) {
    if (!entries[i]) continue;
    const char *text = Load_XStringCode(entries[i]);
    entries[i] = db_hooks.internScriptString(text, 4, static_cast<int>(strlen(text)) + 1);
  }
}

static void Load_XAssetList() {
  uint8_t list[XASSET_LIST_SIZE];
  DB_LoadXFileData(list, XASSET_LIST_SIZE);
  int32_t stringCount, assetCount;
  uint32_t strings, assets;
  memcpy(&stringCount, list + 0, 4);
  memcpy(&strings, list + 4, 4);
  memcpy(&assetCount, list + 8, 4);
  memcpy(&assets, list + 12, 4);
  if (stringCount < 0 || stringCount > 0x10000 || assetCount < 0 || assetCount > 0x1000000)
    DB_CorruptFile("asset list");
  DB_PushStreamPos(XFILE_BLOCK_VIRTUAL);
  DB_PushStreamPos(XFILE_BLOCK_VIRTUAL);
  g_scriptStrings = nullptr;
  g_scriptStringCount = 0;
  if (strings) {
    DB_AlignStreamPos(4);
    g_scriptStrings = reinterpret_cast<uint32_t *>(g_streamPos);
    g_scriptStringCount = stringCount;
    Load_ScriptStringList(stringCount);
  }
  DB_PopStreamPos();
  DB_PopStreamPos();
  DB_PushStreamPos(XFILE_BLOCK_VIRTUAL);
  if (assets) {
    DB_AlignStreamPos(4);
    uint8_t *array = g_streamPos;
    Load_Stream(true, array, assetCount * 8);
    for (int i = 0; i < assetCount; ++i) {
      int32_t type;
      uint32_t header;
      memcpy(&type, array + i * 8, 4);
      memcpy(&header, array + i * 8 + 4, 4);
      if (type < 0 || type >= ASSET_TYPE_COUNT) DB_CorruptFile("asset type");
      xasset_t asset{static_cast<xasset_type_t>(type), {}};
      asset.header.data = reinterpret_cast<void *>(static_cast<uintptr_t>(header));
      Load_XAsset(&asset);
    }
  }
  DB_PopStreamPos();
}

void DB_LoadXFile() {
  g_aliasHeaders.clear();
  g_zoneStack = g_load.stack;
  DB_BeginAssetWalk();
  if (!DB_IssueXFileRead()) {
    if (!g_load.lastReadEof) Com_Error(ERR_DROP, "Read error of file '%s'", g_load.zoneName);
  }
  if (g_load.readsInFlight.empty()) Com_Error(ERR_DROP, "Fastfile for zone '%s' is empty.", g_load.zoneName);
  WaitForRead();
  StartNextRead();
  z_stream &zs = g_load.zs;
  zs.next_in = g_load.ringStart;
  if (zs.avail_in < 12) Com_Error(ERR_DROP, "Fastfile for zone '%s' is corrupt or unreadable.", g_load.zoneName);
  char magic[8];
  uint32_t version;
  memcpy(magic, zs.next_in, 8);
  memcpy(&version, zs.next_in + 8, 4);
  zs.next_in += 12;
  zs.avail_in -= 12;
  const bool current = !memcmp(magic, "VKffu100", 8);
  if (!current && memcmp(magic, "VKff0100", 8))
    Com_Error(ERR_DROP, "Fastfile for zone '%s' is corrupt or unreadable.", g_load.zoneName);
  if (version != XFILE_VERSION) {
    if (version < XFILE_VERSION)
      Com_Error(ERR_DROP, "Fastfile for zone '%s' is out of date (version %d, expecting %d)", g_load.zoneName,
                static_cast<int>(version), static_cast<int>(XFILE_VERSION));
    Com_Error(ERR_DROP, "Fastfile for zone '%s' is newer than client executable (version %d, expecting %d)",
              g_load.zoneName, static_cast<int>(version), static_cast<int>(XFILE_VERSION));
  }
  const char *reason = nullptr;
  if (inflateInit2(&zs, 15) != Z_OK) reason = "init failed";
  else if (!current) reason = "file not supported";
  g_load.zsInit = reason == nullptr || strcmp(reason, "init failed");
  if (reason) {
    DB_CloseXFile();
    Com_Error(ERR_DROP, "Fastfile for zone '%s' could not be loaded (%s)", g_load.zoneName, reason);
  }
  uint8_t header[XFILE_HEADER_SIZE];
  DB_LoadXFileData(header, XFILE_HEADER_SIZE);
  xfile_t xfile;
  memcpy(&xfile.size, header, 4);
  memcpy(&xfile.externalSize, header + 4, 4);
  memcpy(xfile.blockSize, header + 8, 28);
  if (g_loadProgress.progressFlag && static_cast<int64_t>(g_load.fileSize) + xfile.externalSize >= 1048576) {
    // 64 bits: a file's size may be up to the 2 GB cap, where rounding up to whole reads overflowed.
    const int64_t reads = (static_cast<int64_t>(g_load.fileSize) + XFILE_READ_SIZE - 1) / XFILE_READ_SIZE;
    g_loadProgress.readsExpected = static_cast<int>(reads) - g_loadProgress.readsCompleted.load();
    g_loadProgress.readsCompleted = 0;
    g_loadProgress.externalExpected = static_cast<int>(xfile.externalSize) - g_loadProgress.externalLoaded.load();
    g_loadProgress.externalLoaded = 0;
  }
  Com_Printf(CON_CHANNEL_SYSTEM, "Loading fastfile '%s'\n", g_load.zoneName);
  DB_AllocXZoneMemory(xfile.blockSize, g_load.zoneName, g_load.zoneMem, g_load.stack);
  DB_InitStreams(g_load.zoneMem);
  Load_XAssetList();
  DB_LoadDeferredStreams();
  if (!I_stricmp(g_load.zoneName, "localized_code_post_gfx_mp")) g_localizedStartupZoneLoaded = true;
  DB_CloseXFile();
}
