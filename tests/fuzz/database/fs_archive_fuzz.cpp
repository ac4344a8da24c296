// Fuzz target: any byte string as an archive on the search path (what a download from a server
// leaves there), through the file system's start and the reads, seeks and lists of every file it
// names. A broken archive must be passed over or its files fail to read, never a crash, a hang or
// a read outside what was loaded.
//
// An input whose first byte is even is the archive itself. One whose first byte is odd describes
// members, zipped by the fixture into a valid archive, and then bytes of it to overwrite, so that
// the fuzzer reaches the reads behind a directory that parses:
//   count (1 byte, at most 8), then per member: name length (1), name, flags (1: bit 0 deflates),
//   data length (2, little-endian), data; then (offset (2), byte) pairs written over the archive.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "database/database_public.h"
#include "database/fs.h"
#include "database/fs_local.h"
#include "fixtures/fs_fixture.h"
#include "universal/universal_public.h"

namespace {
vkfixture::FsSandbox *g_box;
std::string g_archive, g_scratch;

// The odd form: false when the description ends before its members do.
bool BuildArchive(const uint8_t *data, size_t size, std::string *out) {
  size_t at = 0;
  auto take = [&](size_t n) {
    const uint8_t *p = at + n <= size ? data + at : nullptr;
    if (p) at += n;
    return p;
  };
  const uint8_t *count = take(1);
  if (!count) return false;
  std::vector<vkfixture::ZipMember> members;
  for (int m = 0; m < (*count & 7) + 1; ++m) {
    const uint8_t *nameLength = take(1);
    const uint8_t *name = nameLength ? take(*nameLength) : nullptr;
    const uint8_t *flags = name ? take(1) : nullptr;
    const uint8_t *dataLength = flags ? take(2) : nullptr;
    const size_t length = dataLength ? dataLength[0] | dataLength[1] << 8 : 0;
    const uint8_t *bytes = dataLength ? take(length) : nullptr;
    if (!bytes) return false;
    members.push_back({std::string(reinterpret_cast<const char *>(name), *nameLength),
                       std::string(reinterpret_cast<const char *>(bytes), length), (*flags & 1) != 0});
  }
  if (!vkfixture::WriteZip(g_scratch, members)) return false;
  *out = vkfixture::ReadWholeFile(g_scratch);
  for (const uint8_t *patch; (patch = take(3)) != nullptr;)
    if (!out->empty()) (*out)[(patch[0] | patch[1] << 8) % out->size()] = static_cast<char>(patch[2]);
  return true;
}

const vkd_t *FuzzedArchive() {
  for (const searchpath_t *sp = fs_searchpaths; sp; sp = sp->next)
    if (sp->archive && !strcmp(sp->archive->baseName, "vk_01")) return sp->archive;
  return nullptr;
}

// Reads each file the archive names whole, then in pieces around seeks, so that a bad entry shows
// in the file system's own reads.
uint32_t ReadEveryFile(const vkd_t *archive) {
  uint32_t sum = 0;
  for (int i = 0; i < archive->fileCount; ++i) {
    const char *name = archive->entries[i].name;
    void *buffer = nullptr;
    const int length = FS_ReadFile(name, &buffer);
    if (buffer) {
      for (int b = 0; b < length; ++b) sum += static_cast<const uint8_t *>(buffer)[b];
      FS_FreeFile(buffer);
    }
    fs_handle_t f = 0;
    const int size = FS_FOpenFileRead(name, &f);
    if (!f) continue;
    uint8_t piece[64];
    sum += static_cast<uint32_t>(FS_Read(piece, sizeof(piece), f));
    FS_Seek(f, size / 2, FS_SEEK_SET);
    sum += static_cast<uint32_t>(FS_Read(piece, sizeof(piece), f));
    FS_Seek(f, -1, FS_SEEK_END);
    sum += static_cast<uint32_t>(FS_Read(piece, sizeof(piece), f));
    FS_Seek(f, 3, FS_SEEK_SET);
    FS_Seek(f, 5, FS_SEEK_CUR);
    sum += static_cast<uint32_t>(FS_Read(piece, sizeof(piece), f));
    FS_FCloseFile(f);
  }
  int count = 0;
  if (const char **list = FS_ListFiles("", "", false, &count)) {
    for (int i = 0; i < count; ++i) sum += static_cast<uint8_t>(list[i][0]);
    FS_FreeFileList(list);
  }
  return sum;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  g_box = new vkfixture::FsSandbox;  // kept for the whole run
  vkfixture::RemoveTreeAtExit(g_box->root);
  g_box->WriteBaseArchive();
  g_archive = g_box->base + "/main/vk_01.vkd";
  g_scratch = g_box->root + "/scratch.vkd";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!size) return 0;
  std::string archive;
  if (data[0] & 1) {
    if (!BuildArchive(data + 1, size - 1, &archive)) return 0;
  } else {
    archive.assign(reinterpret_cast<const char *>(data) + 1, size - 1);
  }
  vkfixture::WriteFile(g_archive, archive);
  volatile uint32_t sink = 0;
  try {
    RecoveryPoint recovery;
    g_box->Start();
    if (const vkd_t *fuzzed = FuzzedArchive()) sink = sink + ReadEveryFile(fuzzed);
  } catch (const com_error_exception_t &) {
    Com_ResetErrorState();
  }
  g_box->Stop();
  return 0;
}
