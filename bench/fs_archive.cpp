// Opening and reading small files from an archive of 10,000 members through the file system,
// and looking up a missing name, against plain open/read of the same bytes as loose files.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_fs.h"
#include "database/database_public.h"
#include "database/fs_local.h"
#include "universal/universal_public.h"

namespace {
// Times 1,000 small reads and a failed lookup through the engine's file system, with plain system
// calls as the yardstick. World creates a temporary tree holding one archive and loose copies of
// the members to be read, then starts the file system on it. GetWorld() builds it on first use and
// the benchmarks share it. Its destructor shuts the file system down before deleting the tree.
constexpr int kMembers = 10000;
constexpr int kRead = 1000;

// Spreads the members over 50 folders of 200 files: member 1234 is "data/set34/file1234.txt".
std::string MemberName(int i) { return "data/set" + std::to_string(i % 50) + "/file" + std::to_string(i) + ".txt"; }

// The length follows from the index: member 1234 needs at least 200 + 34 = 234 bytes and reaches
// 242 with whole pieces of " payload70". No member exceeds 508 bytes, so the 4096-byte read
// buffers hold any of them.
std::string MemberText(int i) {
  std::string text = "member " + std::to_string(i) + ":";
  while (text.size() < 200 + static_cast<size_t>(i % 300)) text += " payload" + std::to_string(i % 97);
  return text;
}

struct World {
  std::string root;
  std::vector<std::string> names;
  std::vector<std::string> loosePaths;

  World() {
    char pattern[] = "/tmp/vk_bench_fs_XXXXXX";
    // mkdtemp writes the chosen name into its argument, so the pattern has to be a writable array.
    root = mkdtemp(pattern);
    const std::string base = root + "/base";
    std::filesystem::create_directories(base + "/main");
    zipFile zip = zipOpen64((base + "/main/vk_00.vkd").c_str(), APPEND_STATUS_CREATE);
    auto add = [&](const std::string &name, const std::string &data) {
      zip_fileinfo info{};
      zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                            Z_DEFAULT_COMPRESSION, 0);
      zipWriteInFileInZip(zip, data.data(), static_cast<unsigned>(data.size()));
      zipCloseFileInZip(zip);
    };
    add("fileSysCheck.cfg", "// check\n");
    add("default_mp.cfg", "// defaults\n");
    for (int i = 0; i < kMembers; ++i) add(MemberName(i), MemberText(i));
    // Closing writes the archive's central directory, without which its members could not be
    // found. It must come before the file system starts.
    zipClose(zip, nullptr);
    // The files read: every tenth member, also written loose for the reference.
    for (int i = 0; i < kMembers; i += kMembers / kRead) {
      names.push_back(MemberName(i));
      const std::string path = root + "/loose/" + MemberName(i);
      std::filesystem::create_directories(std::filesystem::path(path).parent_path());
      // The temporary stream is destroyed at the end of the statement, which flushes and closes
      // the file.
      std::ofstream(path, std::ios::binary) << MemberText(i);
      loosePaths.push_back(path);
    }
    // Comes last, when the archive and the loose files are complete on disk.
    Bench_StartFileSystem(root);
  }
  ~World() {
    FS_Shutdown();
    std::filesystem::remove_all(root);
  }
};

World &GetWorld() {
  static World world;
  return world;
}

void BM_ArchiveOpenRead1000(benchmark::State &state) {
  World &w = GetWorld();
  std::vector<char> buf(4096);
  for (auto _ : state) {
    int64_t bytes = 0;
    for (const std::string &name : w.names) {
      fs_handle_t f = 0;
      const int len = FS_FOpenFileRead(name.c_str(), &f);
      // Reads exactly the length that the open call returned.
      bytes += FS_Read(buf.data(), len, f);
      FS_FCloseFile(f);
    }
    benchmark::DoNotOptimize(bytes);
    // The setter replaces the total, so each round adds its bytes to the value already stored.
    state.SetBytesProcessed(state.bytes_processed() + bytes);
  }
  state.SetItemsProcessed(state.iterations() * kRead);
}
BENCHMARK(BM_ArchiveOpenRead1000)->Unit(benchmark::kMillisecond);

void BM_LooseOpenRead1000Reference(benchmark::State &state) {
  World &w = GetWorld();
  std::vector<char> buf(4096);
  for (auto _ : state) {
    int64_t bytes = 0;
    for (const std::string &path : w.loosePaths) {
      const int fd = open(path.c_str(), O_RDONLY);
      // One call asks for 4096 bytes and gets the whole file, as the members are far shorter.
      const ssize_t got = read(fd, buf.data(), buf.size());
      close(fd);
      bytes += got;
    }
    benchmark::DoNotOptimize(bytes);
    state.SetBytesProcessed(state.bytes_processed() + bytes);
  }
  state.SetItemsProcessed(state.iterations() * kRead);
}
BENCHMARK(BM_LooseOpenRead1000Reference)->Unit(benchmark::kMillisecond);

// The whole existence walk: the archive's hash chain, then every loose folder of the search path.
void BM_MissingNameLookup(benchmark::State &state) {
  GetWorld();
  for (auto _ : state) benchmark::DoNotOptimize(FS_FOpenFileRead("data/set7/missing_file.txt", nullptr));
}
BENCHMARK(BM_MissingNameLookup);

// The archive index alone.
void BM_MissingNameArchiveIndex(benchmark::State &state) {
  GetWorld();
  const vkd_t *archive = nullptr;
  // Keeps the last archive on the search path. The search runs before timing, so the loop measures
  // the index lookup alone.
  for (const searchpath_t *sp = fs_searchpaths; sp; sp = sp->next)
    if (sp->archive) archive = sp->archive;
  for (auto _ : state) benchmark::DoNotOptimize(FS_FindVkdEntry(archive, "data/set7/missing_file.txt"));
}
BENCHMARK(BM_MissingNameArchiveIndex);

void BM_MissingNameLooseReference(benchmark::State &state) {
  World &w = GetWorld();
  const std::string path = w.root + "/loose/data/set7/missing_file.txt";
  for (auto _ : state) {
    const int fd = open(path.c_str(), O_RDONLY);
    benchmark::DoNotOptimize(fd);
    // The open is expected to fail, so normally there is no descriptor to close.
    if (fd >= 0) close(fd);
  }
}
BENCHMARK(BM_MissingNameLooseReference);
}  // namespace
