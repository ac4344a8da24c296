// Sound pack files: each pack index that a zone registers opens its pack file, which stays open
// while the index is loaded.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

#include "database/database_public.h"
#include "sound/sound_public.h"

namespace {
constexpr int SND_PACK_SLOT_COUNT = 8;
constexpr int SND_PACK_HEADER_SIZE = 20;

struct snd_pack_t {
  const void *index;  // the registered pack-index record; null for a free slot
  char name[260];
  int fd;
};

// Pack indexes register on the database thread and are released on the main thread.
std::mutex g_packLock;
snd_pack_t g_packs[SND_PACK_SLOT_COUNT];

const char *PackBaseFolder() {
  const char *base = Dvar_GetStringByName("fs_basepath");
  return *base ? base : ".";
}
}  // namespace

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
  if (pread(fd, header, sizeof(header), 0) != static_cast<ssize_t>(sizeof(header))) {
    Com_PrintError(CON_CHANNEL_SOUND, "could not read packfile header %s\n", pack->name);
    close(fd);
    return;
  }
  if (memcmp(header, index->header, sizeof(header))) {
    Com_PrintError(CON_CHANNEL_SOUND, "packfile and index do not match %s\n", pack->name);
    close(fd);
    return;
  }
  pack->index = packIndex;
  pack->fd = fd;
}

void SND_ClosePackIndex(void *packIndex) {
  std::lock_guard<std::mutex> guard(g_packLock);
  for (snd_pack_t &pack : g_packs) {
    if (!packIndex || pack.index != packIndex) continue;
    if (pack.fd >= 0) close(pack.fd);
    pack = snd_pack_t{};
    return;
  }
}

bool SND_IsPackIndexOpen(const void *packIndex) {
  std::lock_guard<std::mutex> guard(g_packLock);
  for (const snd_pack_t &pack : g_packs)
    if (packIndex && pack.index == packIndex) return true;
  return false;
}
