/*
 * Exercises the light grid log, a set of grid points with a fixed capacity, from filling it to
 * saving and showing it. Sampling the grid adds the eight corners of the sampled cell while
 * r_vc_makelog is on; a save writes the points as six-byte records and empties the log, and a load
 * in mode 2 brings them back. The debug view then marks nearby points that are not in the log. The
 * log and its dvars are global, so the fixture clears them around each case, and the file cases
 * add a sandboxed file system on top.
 */
#include "gfx/r_light_grid_log.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "database/database_public.h"
#include "fixtures/drop_error.h"
#include "fixtures/fs_fixture.h"
#include "gfx/gfx_device.h"
#include "gfx/gfx_public.h"
#include "gfx/gfx_world.h"
#include "gfx/r_cull.h"
#include "gfx/r_debug.h"
#include "gfx/r_light_grid.h"
#include "universal/universal_public.h"

namespace {
// Appends the low 16 bits, low byte first; higher bits are cut, so 0x10002 is written as 02 00.
void Put16(std::vector<uint8_t> &d, uint32_t v) {
  d.push_back(static_cast<uint8_t>(v));
  d.push_back(static_cast<uint8_t>(v >> 8));
}
// Builds a log file's bytes: x, y and z of 16 bits each, six bytes a point, with no header.
std::vector<uint8_t> Records(const std::vector<std::tuple<int, int, int>> &points) {
  std::vector<uint8_t> d;
  for (const auto &[x, y, z] : points) Put16(d, x), Put16(d, y), Put16(d, z);
  return d;
}
// The inverse of Records. A tail shorter than six bytes is ignored, and repeated points collapse
// in the set, so sizes compared below are counts of distinct points.
std::set<std::tuple<int, int, int>> Parse(const std::vector<uint8_t> &d) {
  std::set<std::tuple<int, int, int>> out;
  for (size_t i = 0; i + 6 <= d.size(); i += 6)
    out.insert({d[i] | (d[i + 1] << 8), d[i + 2] | (d[i + 3] << 8), d[i + 4] | (d[i + 5] << 8)});
  return out;
}

struct GridLog : ::testing::Test {
  void SetUp() override {
    R_RegisterDvars();
    R_LightGridLog_Free();
  }
  void TearDown() override {
    R_LightGridLog_Free();
    // Left on, this would make grid samples in later cases add points to the log.
    Dvar_SetIntByName("r_vc_makelog", 0);
    Dvar_SetIntByName("r_vc_showlog", 0);
  }
  gfx_light_grid_t grid{};
};

TEST_F(GridLog, CellCornersFollowTheGridAxesAndAreAddedOnce) {
  grid.rowAxis = 1;  // rows step along y, columns along x
  grid.colAxis = 0;
  // The cell is given in x, y, z order even though rows run along y here: 10 stays an x.
  const uint32_t cell[3] = {10, 20, 30};
  R_LightGridLog_AddCell(cell, grid);
  R_LightGridLog_AddCell(cell, grid);
  EXPECT_EQ(8u, R_LightGridLog_Count());
  for (int x = 10; x <= 11; ++x)
    for (int y = 20; y <= 21; ++y)
      for (int z = 30; z <= 31; ++z)
        EXPECT_TRUE(R_LightGridLog_Contains(static_cast<uint16_t>(x), static_cast<uint16_t>(y),
                                            static_cast<uint16_t>(z)));
  // A neighbouring cell shares four corners.
  const uint32_t next[3] = {11, 20, 30};
  R_LightGridLog_AddCell(next, grid);
  // The cells share the face at x 11, so the second adds only its four corners at x 12: 8 + 4.
  EXPECT_EQ(12u, R_LightGridLog_Count());
  EXPECT_FALSE(R_LightGridLog_Contains(12, 22, 30));
}

TEST_F(GridLog, FileBytesOfBadSizeAreIgnoredAndLongFilesAreCut) {
  // Seven bytes are not a multiple of six, so the whole file is refused, including the one
  // complete record it holds.
  const std::vector<uint8_t> seven(7, 1);
  EXPECT_EQ(0u, R_LightGridLog_LoadBytes(seven.data(), seven.size()));
  EXPECT_EQ(0u, R_LightGridLog_Count());

  // 2,000,000 distinct records: only the first 1,048,576 are read.
  std::vector<uint8_t> big;
  big.reserve(6u * 2000000u);
  // Splitting the counter over x and y keeps all the records distinct, since neither half could
  // hold two million values alone.
  for (uint32_t i = 0; i < 2000000u; ++i) Put16(big, i & 0xFFFF), Put16(big, i >> 16), Put16(big, 7);
  EXPECT_EQ(GFX_GRID_LOG_NODES, R_LightGridLog_LoadBytes(big.data(), big.size()));
  EXPECT_EQ(GFX_GRID_LOG_NODES, R_LightGridLog_Count());
  // The index 1048575 is the point (65535, 15, 7), the last one read; 1048576 is (0, 16, 7), the
  // first one cut.
  const uint32_t last = GFX_GRID_LOG_NODES - 1, past = GFX_GRID_LOG_NODES;
  EXPECT_TRUE(R_LightGridLog_Contains(last & 0xFFFF, static_cast<uint16_t>(last >> 16), 7));
  EXPECT_FALSE(R_LightGridLog_Contains(past & 0xFFFF, static_cast<uint16_t>(past >> 16), 7));
  // Full: nothing more goes in.
  EXPECT_FALSE(R_LightGridLog_AddPoint(1, 1, 1));
  EXPECT_EQ(GFX_GRID_LOG_NODES, R_LightGridLog_Count());
}

TEST_F(GridLog, BytesRoundTripAndDuplicatesInAFileCountOnce) {
  const std::vector<uint8_t> file = Records({{1, 2, 3}, {65535, 65535, 4095}, {1, 2, 3}, {0, 0, 0}});
  // The load returns the records read, repeats included, while the count below holds distinct
  // points: 4 against 3.
  EXPECT_EQ(4u, R_LightGridLog_LoadBytes(file.data(), file.size()));
  EXPECT_EQ(3u, R_LightGridLog_Count());
  const std::vector<uint8_t> out = R_LightGridLog_Bytes();
  EXPECT_EQ(18u, out.size());
  // Compared as a set, so the order in which the log writes its points does not matter.
  EXPECT_EQ((std::set<std::tuple<int, int, int>>{{1, 2, 3}, {65535, 65535, 4095}, {0, 0, 0}}), Parse(out));
}

TEST_F(GridLog, FileNameDropsTheExtensionAndRefusesLongNames) {
  char name[64];
  R_LightGridLog_FileName("maps/mp/mp_crates.d3dbsp", name, sizeof(name));
  EXPECT_STREQ("maps/mp/mp_crates.grid", name);
  // The dot belongs to a directory, not to an extension, so the name must not be cut there.
  R_LightGridLog_FileName("maps/v1.0/noext", name, sizeof(name));
  EXPECT_STREQ("maps/v1.0/noext.grid", name);
  const std::string fits(58, 'a');  // 58 + ".grid" = 63
  R_LightGridLog_FileName((fits + ".bsp").c_str(), name, sizeof(name));
  EXPECT_EQ(fits + ".grid", name);
  // One character more needs 59 + 5 + 1 = 65 bytes with the terminator, past the buffer of 64, and
  // raises an error instead of a shortened name.
  const std::string tooLong(59, 'a');
  EXPECT_EQ("\x15light grid log filename '" + tooLong + ".grid' is too long\n",
            DropError([&] { R_LightGridLog_FileName((tooLong + ".bsp").c_str(), name, sizeof(name)); }));
}

TEST_F(GridLog, SamplesFromFourWorkersAddEveryPointOnce) {
  grid.rowAxis = 0;
  grid.colAxis = 1;
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t)
    workers.emplace_back([this] {
      // Every worker samples the same 16 x 16 cells: the set ends with each point once.
      for (uint32_t x = 0; x < 16; ++x)
        for (uint32_t y = 0; y < 16; ++y) {
          const uint32_t cell[3] = {100 + x, 200 + y, 5};
          // Workers race to add the same corners, so looking a point up and inserting it must act
          // as one step, or a point could be counted twice.
          R_LightGridLog_AddCell(cell, grid);
          (void)R_LightGridLog_Contains(static_cast<uint16_t>(100 + y), static_cast<uint16_t>(200 + x), 5);
        }
    });
  for (std::thread &w : workers) w.join();
  // Sixteen cells in a row have 17 corners along each axis, at two heights: 578 points.
  EXPECT_EQ(17u * 17u * 2u, R_LightGridLog_Count());
}

TEST_F(GridLog, SamplingAddsPointsOnlyWhileLogging) {
  grid.rowAxis = 0;
  grid.colAxis = 1;
  light_grid_sample_t sample{};
  // Half a cell past the corner on each axis: (16 + 131072) / 32 is 4096.5 and (32 + 131072) / 64
  // is 2048.5, so the point is not on a cell's edge.
  const float point[3] = {16, 16, 32};
  R_SampleLightGrid(point, grid, &sample);
  EXPECT_EQ(0u, R_LightGridLog_Count());
  Dvar_SetIntByName("r_vc_makelog", 1);
  ASSERT_EQ(1, Dvar_FindVar("r_vc_makelog")->current.integer);
  R_SampleLightGrid(point, grid, &sample);
  EXPECT_EQ(8u, R_LightGridLog_Count());
  // The point's cell is (4096, 4096, 2048): grid offset 131072 over 32, 32 and 64 units.
  EXPECT_TRUE(R_LightGridLog_Contains(4096, 4096, 2048));
  EXPECT_TRUE(R_LightGridLog_Contains(4097, 4097, 2049));
}

struct GridLogFiles : GridLog {
  void SetUp() override {
    // The base comes first, since it registers the dvars and empties the log; TearDown undoes the
    // two in reverse.
    GridLog::SetUp();
    sandbox.WriteBaseArchive();
    sandbox.Start();
  }
  void TearDown() override {
    sandbox.Stop();
    GridLog::TearDown();
  }
  // Reads the saved log back through the game's file system. A missing or empty file gives an
  // empty set, and the buffer is released whenever one was handed out.
  std::set<std::tuple<int, int, int>> SavedPoints() {
    void *buffer = nullptr;
    const int length = FS_ReadFile("maps/mp/logged.grid", &buffer);
    std::vector<uint8_t> bytes;
    if (length > 0) bytes.assign(static_cast<uint8_t *>(buffer), static_cast<uint8_t *>(buffer) + length);
    if (buffer) FS_FreeFile(buffer);
    return Parse(bytes);
  }
  void WriteUserFile(const std::vector<uint8_t> &bytes) {
    vkfixture::WriteFile(sandbox.user + "/players/maps/mp/logged.grid", std::string(bytes.begin(), bytes.end()));
  }
  vkfixture::FsSandbox sandbox;
};

TEST_F(GridLogFiles, ModeOneStartsAfreshAndOverwritesModeTwoAppends) {
  const std::vector<uint8_t> old = Records({{1, 1, 1}, {2, 2, 2}});
  WriteUserFile(old);
  const uint32_t cell[3] = {40, 50, 60};
  grid.rowAxis = 0;
  grid.colAxis = 1;

  Dvar_SetIntByName("r_vc_makelog", 1);
  R_LightGridLog_Load("maps/mp/logged.d3dbsp");
  // Mode 1 does not read the existing file, so its two old points are neither in the log now nor
  // in the file after the save.
  EXPECT_EQ(0u, R_LightGridLog_Count());
  R_LightGridLog_AddCell(cell, grid);
  R_LightGridLog_Save("maps/mp/logged.d3dbsp");
  EXPECT_EQ(0u, R_LightGridLog_Count()) << "the save frees the log";
  std::set<std::tuple<int, int, int>> saved = SavedPoints();
  EXPECT_EQ(8u, saved.size());
  EXPECT_EQ(0u, saved.count({1, 1, 1}));

  R_LightGridLog_AddPoint(1, 1, 1);  // a stray point from before the load is kept too
  Dvar_SetIntByName("r_vc_makelog", 2);
  R_LightGridLog_Load("maps/mp/logged.d3dbsp");
  // The load adds to what the log already holds: eight points from the file and the stray one.
  EXPECT_EQ(9u, R_LightGridLog_Count());
  R_LightGridLog_AddPoint(3, 3, 3);
  R_LightGridLog_Save("maps/mp/logged.d3dbsp");
  saved = SavedPoints();
  EXPECT_EQ(10u, saved.size());
  EXPECT_EQ(1u, saved.count({3, 3, 3}));
  EXPECT_EQ(1u, saved.count({41, 51, 61}));

  // An empty log writes nothing: the file stays.
  R_LightGridLog_Save("maps/mp/logged.d3dbsp");
  EXPECT_EQ(10u, SavedPoints().size());
}

TEST_F(GridLogFiles, AFileOfBadSizeLoadsNothing) {
  const std::vector<uint8_t> odd(7, 3);
  WriteUserFile(odd);
  // Mode 2 is the mode that reads the file; in mode 1 the count would be 0 whatever the file held.
  Dvar_SetIntByName("r_vc_makelog", 2);
  R_LightGridLog_Load("maps/mp/logged.d3dbsp");
  EXPECT_EQ(0u, R_LightGridLog_Count());
}

TEST_F(GridLog, ShowMarksOnlyUnloggedPointsInsideThePlanes) {
  gfx_debug_globals_t record{};
  // The view's cell is (4096, 4096, 2048); one plane keeps x > 0 (grid x above 4096).
  const float origin[3] = {16, 16, 32};
  gfx_cull_plane_t plane{};
  plane.normal[0] = 1;
  // A point is inside when normal · point + dist is above 0: grid x 4096 is world 0 and gives -1,
  // while 4097 is world 32 and gives 31.
  plane.dist = -1;  // x - 1 > 0
  R_LightGridLog_AddPoint(4097, 4096, 2048);  // logged: not shown
  Dvar_SetIntByName("r_vc_showlog", 1);
  R_LightGridLog_Show(origin, &plane, 1, &record);
  // x 4097 only (x 4096 is on the plane, 4095 behind), y 4095..4097, z 2047..2049, one logged.
  ASSERT_EQ(8, record.stringCount);
  int yellow = 0;
  for (int i = 0; i < record.stringCount; ++i) {
    const auto &s = record.strings[i];
    EXPECT_STREQ(".", s.text);
    EXPECT_FLOAT_EQ(32, s.origin[0]);
    // Grid z 2047 is 2047 * 64 - 131072 = -64, the layer below the view's cell. Its points are
    // yellow, one for each of the three y values, and the layers at 0 and 64 are green.
    if (s.origin[2] == -64) {
      ++yellow;
      EXPECT_EQ(0, s.color[2]);
      EXPECT_EQ(1, s.color[0]);
    } else {
      EXPECT_EQ(0, s.color[0]);
      EXPECT_EQ(1, s.color[1]);
    }
  }
  EXPECT_EQ(3, yellow);
  // A view far outside the grid, past the int range or not a number, shows nothing.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Converting such floats to int is undefined in C++, so the range has to be checked before the
  // cell is computed; a NaN fails every ordered comparison, so the check must reject it too.
  const float far[][3] = {{1e30f, 16, 32}, {-1e30f, 16, 32}, {16, 16, 3e38f}, {nan, nan, nan}};
  for (const auto &view : far) R_LightGridLog_Show(view, &plane, 1, &record);
  EXPECT_EQ(8, record.stringCount);
  // Without rows to show, nothing is added.
  Dvar_SetIntByName("r_vc_showlog", 0);
  R_LightGridLog_Show(origin, &plane, 1, &record);
  EXPECT_EQ(8, record.stringCount);
  // The debug record is local to this case, so what the added strings took is released here.
  R_FreeDebugGlobals(&record);
}
}  // namespace
