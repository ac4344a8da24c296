// Sound pack files: each pack index that a zone registers opens its pack file, which stays open
// while the index is loaded; streams find their files inside them by name hash.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

#include "database/database_public.h"
#include "sound/snd_local.h"

namespace {
constexpr int SND_PACK_SLOT_COUNT = 8;
constexpr int SND_PACK_HEADER_SIZE = 20;
// The most entries the fast-file walk accepts for one index.
constexpr uint32_t SND_PACK_MAX_ENTRIES = 0x1000000;

struct snd_pack_t {
  const void *index;  // the registered pack-index record; null for a free slot
  char name[260];
  int fd;
  uint64_t length;
};

// Pack indexes register on the database thread and are released on the main thread; the stream
// thread searches them.
std::mutex g_packLock;
snd_pack_t g_packs[SND_PACK_SLOT_COUNT];

const char *PackBaseFolder() {
  const char *base = Dvar_GetStringByName("fs_basepath");
  return *base ? base : ".";
}

uint32_t EntryCount(const pack_index_t &index) { return SND_ReadU32(index.header + 8); }

}  // namespace

bool SND_IsPackIndexSound(const pack_index_t *index) {
  const uint32_t count = EntryCount(*index);
  if (count > SND_PACK_MAX_ENTRIES || (count && !index->entries)) return false;
  for (uint32_t i = 1; i < count; ++i)
    if (index->entries[i - 1].hash > index->entries[i].hash) return false;
  return true;
}

const pack_index_entry_t *SND_SearchPackIndex(const pack_index_t *index, uint32_t hash) {
  uint32_t low = 0, high = EntryCount(*index);
  while (low < high) {
    const uint32_t mid = low + (high - low) / 2;
    const pack_index_entry_t &entry = index->entries[mid];
    if (entry.hash < hash) low = mid + 1;
    else if (entry.hash > hash) high = mid;
    else return &entry;
  }
  return nullptr;
}

void SND_AddPackIndex(void *packIndex) {
  if (!packIndex) return;
  const auto *index = static_cast<const pack_index_t *>(packIndex);
  const char *name = index->name ? index->name : "";
  std::lock_guard<std::mutex> guard(g_packLock);
  snd_pack_t *pack = nullptr;
  for (snd_pack_t &slot : g_packs)
    if (!slot.index) {
      pack = &slot;
      break;
    }
  if (!pack) {
    Com_PrintError(CON_CHANNEL_SOUND, "No free pack file slots to add pack file index: %s\n", name);
    return;
  }
  I_strncpyz(pack->name, name, sizeof(pack->name));
  // The name comes from a fast file: one that could leave the base folder is never opened.
  char osPath[MAX_OSPATH] = "";
  int fd = -1;
  if (FS_IsSafeRelativePath(pack->name) &&
      Com_sprintf(osPath, sizeof(osPath), "%s/%s", PackBaseFolder(), pack->name) >= 0) {
    char resolved[MAX_OSPATH];
    FS_ResolveCaseless(osPath, resolved, sizeof(resolved));
    fd = open(resolved, O_RDONLY | O_CLOEXEC);
  }
  if (fd < 0) {
    Com_PrintError(CON_CHANNEL_SOUND, "could not open packfile %s\n", pack->name);
    return;
  }
  uint8_t header[SND_PACK_HEADER_SIZE];
  struct stat info {};
  if (fstat(fd, &info) != 0 || pread(fd, header, sizeof(header), 0) != static_cast<ssize_t>(sizeof(header))) {
    Com_PrintError(CON_CHANNEL_SOUND, "could not read packfile header %s\n", pack->name);
    close(fd);
    return;
  }
  if (memcmp(header, index->header, sizeof(header)) || !SND_IsPackIndexSound(index)) {
    Com_PrintError(CON_CHANNEL_SOUND, "packfile and index do not match %s\n", pack->name);
    close(fd);
    return;
  }
  pack->index = packIndex;
  pack->fd = fd;
  pack->length = static_cast<uint64_t>(info.st_size);
}

void SND_ClosePackIndex(void *packIndex) {
  int fd = -1;
  {
    std::lock_guard<std::mutex> guard(g_packLock);
    for (snd_pack_t &pack : g_packs) {
      if (!packIndex || pack.index != packIndex) continue;
      fd = pack.fd;
      pack = snd_pack_t{};
      break;
    }
  }
  if (fd < 0) return;
  // No stream reads the descriptor once its cache entries are gone.
  SND_ForgetPackStreamFiles(fd);
  close(fd);
}

bool SND_IsPackIndexOpen(const void *packIndex) {
  std::lock_guard<std::mutex> guard(g_packLock);
  for (const snd_pack_t &pack : g_packs)
    if (packIndex && pack.index == packIndex) return true;
  return false;
}

bool SND_FindInPackFiles(const char *name, snd_pack_hit_t *hit) {
  const uint32_t hash = SND_HashName(name);
  std::lock_guard<std::mutex> guard(g_packLock);
  for (int slot = SND_PACK_SLOT_COUNT - 1; slot >= 0; --slot) {
    const snd_pack_t &pack = g_packs[slot];
    if (!pack.index) continue;
    const auto *index = static_cast<const pack_index_t *>(pack.index);
    const pack_index_entry_t *entry = SND_SearchPackIndex(index, hash);
    if (!entry) continue;
    hit->fd = pack.fd;
    hit->offset = uint64_t{entry->offset} * SND_ReadU32(index->header + 12) + SND_ReadU32(index->header + 16);
    hit->size = entry->size;
    hit->packLength = pack.length;
    return true;
  }
  return false;
}
