// Loading zones against plain zlib inflate of the same stream: the stream walk must not be the
// bottleneck. Two zones: 64 MB of bulk raw text (inflate dominates), and 50 string tables of 32,000
// short cells each (string loading dominates). Compare each BM_LoadZone/x with BM_InflateReference/x.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "database/database_public.h"
#include "database/db_internal.h"
#include "script/script_public.h"
#include "universal/universal_public.h"
#include "zonewriter/zone_writer.h"

namespace {
// Builds two zone files, loads them through the engine's stream loader and inflates the same files
// with plain zlib for comparison. The enum value is the benchmark argument and picks the fixture.
// Each fixture is generated on first use, written to a temporary file and kept for the whole
// process, so generation stays outside the timed loops. Both benchmarks report speed in
// uncompressed bytes, which makes their figures directly comparable.
enum ZoneKind { BULK_ZONE = 0, STRING_TABLE_ZONE = 1 };

struct ZoneFixture {
  std::vector<uint8_t> file;
  std::string path;
  size_t contentSize = 0;
  explicit ZoneFixture(ZoneKind kind) {
    zonewriter::ZoneWriter w;
    // A fixed seed for the generator below, which wraps at 32 bits: the generated text is the same
    // in every run.
    uint32_t x = 12345;
    if (kind == BULK_ZONE) {
      const char *words[] = {"spawn", "origin", "angles", "target", "model", "classname", "script", "health", "0", "1"};
      // 1000 raw files of 64 KB of configuration-like text, and string tables of short cells.
      for (int i = 0; i < 1000; ++i) {
        std::string text;
        while (text.size() < 65536) {
          x = x * 214013 + 2531011;
          text += words[(x >> 16) % 10];
          // A remainder of zero ends the line, about one word in seven. The first step gives x =
          // 2644521496: (x >> 16) % 10 is 2, so "angles", and (x >> 20) % 7 is 2, so a space
          // follows.
          text += (x >> 20) % 7 ? ' ' : '\n';
        }
        w.AddRawFile("bench/file" + std::to_string(i) + ".cfg", text);
      }
      for (int t = 0; t < 40; ++t) {
        zonewriter::StringTableDesc table;
        table.name = "bench/table" + std::to_string(t) + ".csv";
        table.columns = 4;
        table.rows = 2000;
        // 8,000 cells but only 97 different strings, "cell0" to "cell96".
        for (int c = 0; c < table.columns * table.rows; ++c) table.cells.push_back("cell" + std::to_string(c % 97));
        w.AddStringTable(table);
      }
    } else {
      // 50 tables of 8 columns by 4,000 rows: 32,000 cells of 1 to 24 characters each.
      for (int t = 0; t < 50; ++t) {
        zonewriter::StringTableDesc table;
        table.name = "bench/strings" + std::to_string(t) + ".csv";
        table.columns = 8;
        table.rows = 4000;
        for (int c = 0; c < table.columns * table.rows; ++c) {
          x = x * 214013 + 2531011;
          std::string cell = "v" + std::to_string(x >> 12);
          // Cuts the text or pads it with underscores to 1 to 24 characters. The first x,
          // 2644521496, gives "v645635" and a length of 1 + 10 = 11, so the cell becomes
          // "v645635____".
          cell.resize(1 + (x >> 8) % 24, '_');
          table.cells.push_back(cell);
        }
        w.AddStringTable(table);
      }
    }
    // The uncompressed size: it is the base of both throughput figures and the size of the
    // reference's output buffer.
    contentSize = w.BuildContent().size();
    file = w.Build();
    // The process id and the kind keep parallel runs and the two fixtures from overwriting each
    // other's file.
    path = "/tmp/vk_bench_zone_" + std::to_string(getpid()) + "_" + std::to_string(kind) + ".ff";
    FILE *f = fopen(path.c_str(), "wb");
    fwrite(file.data(), 1, file.size(), f);
    fclose(f);
    // Shared by both fixtures: the constructor may run twice in a process, but the engine's set-up
    // must run once, before the first load.
    static bool initialised = false;
    if (!initialised) {
      Sys_InitMainThread();
      Scr_InitStringPools(SCRIPTINSTANCE_SERVER);
      DB_InitXAssets();
      initialised = true;
    }
  }
  ~ZoneFixture() { remove(path.c_str()); }
};

ZoneFixture &Fixture(int kind) {
  static ZoneFixture bulk(BULK_ZONE);
  if (kind == BULK_ZONE) return bulk;
  // Reached only when the string tables are asked for, so a run filtered to the bulk zone never
  // builds them.
  static ZoneFixture strings(STRING_TABLE_ZONE);
  return strings;
}

void BM_LoadZone(benchmark::State &state) {
  ZoneFixture &fx = Fixture(static_cast<int>(state.range(0)));
  const int slot = 1;
  for (auto _ : state) {
    // The slot's name also labels the memory: the begin, end and free calls below must all pass
    // the same one.
    snprintf(g_zones[slot].name, sizeof(g_zones[slot].name), "bench");
    g_zoneIndex = slot;
    g_isSyncLoad = true;
    xzone_memory_t mem{};
    // Opens the allocation scope before the stream is set up, and the matching end follows the
    // load, so what the loader allocates in between belongs to this name.
    PMem_BeginAlloc(g_zones[slot].name, 0);
    DB_SetLoadStream(open(fx.path.c_str(), O_RDONLY), g_zones[slot].name, &mem, 0, static_cast<int>(fx.file.size()));
    DB_LoadXFile();
    PMem_EndAlloc(g_zones[slot].name, 0);
    // Clean-up is not timed, but it must finish before the next round reuses the same slot and
    // name. The assets are unloaded first, under the hash write lock, and the memory is freed
    // after that.
    state.PauseTiming();
    Sys_LockWrite(&g_dbHashLock);
    DB_UnloadXAssetsForZone(slot, false);
    Sys_UnlockWrite(&g_dbHashLock);
    PMem_Free(g_zones[slot].name, 0);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * fx.contentSize);
}
BENCHMARK(BM_LoadZone)->Arg(BULK_ZONE)->Arg(STRING_TABLE_ZONE)->Unit(benchmark::kMillisecond);

// The reference: read the same file in the loader's 256 KB reads and inflate it into one buffer.
void BM_InflateReference(benchmark::State &state) {
  ZoneFixture &fx = Fixture(static_cast<int>(state.range(0)));
  std::vector<uint8_t> out(fx.contentSize);
  std::vector<uint8_t> ring(0x40000);
  for (auto _ : state) {
    const int fd = open(fx.path.c_str(), O_RDONLY);
    z_stream zs{};
    // 15 window bits select the zlib format with its header and a window of up to 32 KB.
    inflateInit2(&zs, 15);
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    off_t offset = 0;
    bool first = true;
    // The output buffer is exactly the content's size, so it is full when everything has been
    // inflated. End of file, a failed read or an inflate error also leave the loop.
    while (zs.avail_out) {
      const ssize_t got = pread(fd, ring.data(), ring.size(), offset);
      if (got <= 0) break;
      offset += got;
      // The zlib stream starts 12 bytes into the file, so only the first read skips them: a full
      // first read of 262,144 bytes passes on 262,132.
      zs.next_in = ring.data() + (first ? 12 : 0);
      zs.avail_in = static_cast<uInt>(got - (first ? 12 : 0));
      first = false;
      const int r = inflate(&zs, Z_SYNC_FLUSH);
      if (r != Z_OK && r != Z_STREAM_END) break;
    }
    inflateEnd(&zs);
    close(fd);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * fx.contentSize);
}
BENCHMARK(BM_InflateReference)->Arg(BULK_ZONE)->Arg(STRING_TABLE_ZONE)->Unit(benchmark::kMillisecond);
}  // namespace
