// The map writer's cells own the surfaces that lie in them: a face reaching across cell walls is
// cut into pieces, each listed by the cell it lies in (a face on a wall by the cell it faces).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gfx/mapwriter_lumps.h"
#include "mapwriter/mapwriter.h"

namespace {
using maplumps::F32;
using maplumps::Find;
using maplumps::U16;
using maplumps::U32;

// A yard like the demo map's: the north cell spans it, a wall parts the south half into a west and
// an east cell. The floor, the south wall and the east wall each reach over two or three cells.
const char *kYard =
    "material floor 0 1\n"
    "material wall 0 1\n"
    "cell -1024 -256 -64 1024 1024 256\n"
    "cell -1024 -1024 -64 0 -256 256\n"
    "cell 0 -1024 -64 1024 -256 256\n"
    "portal 0 1 -992 -256 0 -16 -256 256\n"
    "portal 0 2 16 -256 0 992 -256 256\n"
    "brush -1024 -1024 -64 1024 1024 0 0\n"
    "brush -992 -1024 0 992 -992 256 1\n"
    "brush 992 -1024 0 1024 1024 256 1\n"
    "brush -16 -992 0 16 -256 256 1\n";

constexpr size_t kSurfaceSize = 28, kVertexSize = 68, kGroupSize = 32;

struct Face {
  float mins[3], maxs[3], normal[3];
};

// The faces each cell's cull group lists, read back from the surface and vertex lumps.
std::vector<std::vector<Face>> FacesByCell(const std::vector<mapwriter::BspLump> &lumps) {
  const mapwriter::BspLump *surfaces = Find(lumps, 9), *verts = Find(lumps, 10), *groups = Find(lumps, 12);
  std::vector<std::vector<Face>> out;
  if (!surfaces || !verts || !groups) return out;
  for (size_t g = 0; g + kGroupSize <= groups->bytes.size(); g += kGroupSize) {
    out.emplace_back();
    const uint32_t first = U32(groups->bytes, g + 24), count = U32(groups->bytes, g + 28);
    for (uint32_t i = first; i < first + count; ++i) {
      const size_t s = kSurfaceSize * i;
      const uint32_t firstVertex = U32(surfaces->bytes, s + 16), vertexCount = U16(surfaces->bytes, s + 20);
      Face f{{1e30f, 1e30f, 1e30f}, {-1e30f, -1e30f, -1e30f}, {0, 0, 0}};
      for (uint32_t v = firstVertex; v < firstVertex + vertexCount; ++v)
        for (int k = 0; k < 3; ++k) {
          const float x = F32(verts->bytes, kVertexSize * v + 4 * k);
          f.mins[k] = std::fmin(f.mins[k], x), f.maxs[k] = std::fmax(f.maxs[k], x);
          f.normal[k] = F32(verts->bytes, kVertexSize * v + 12 + 4 * k);
        }
      out.back().push_back(f);
    }
  }
  return out;
}

TEST(MapwriterCells, EachCellListsThePiecesOfTheFacesThatLieInIt) {
  mapwriter::MapDescription desc;
  std::string error;
  ASSERT_TRUE(mapwriter::ParseDescription(kYard, &desc, &error)) << error;
  const std::vector<std::vector<Face>> cells = FacesByCell(mapwriter::BuildLumps(desc));
  ASSERT_EQ(cells.size(), 3u);

  // A point of a face and the way the face looks: the cell it lies in lists a face holding it.
  const struct {
    const char *what;
    float point[3], normal[3];
    int cell;
  } cases[] = {
      {"the floor in the north", {300, 0, 0}, {0, 0, 1}, 0},
      {"the floor in the south-west", {-600, -600, 0}, {0, 0, 1}, 1},
      {"the floor in the south-east", {600, -600, 0}, {0, 0, 1}, 2},
      {"the south wall's inner face in the south-west", {-600, -992, 100}, {0, 1, 0}, 1},
      {"the south wall's inner face in the south-east", {600, -992, 100}, {0, 1, 0}, 2},
      {"the east wall's inner face in the north", {992, 0, 100}, {-1, 0, 0}, 0},
      {"the east wall's inner face in the south-east", {992, -600, 100}, {-1, 0, 0}, 2},
      {"the middle wall's west face", {-16, -600, 100}, {-1, 0, 0}, 1},
      {"the middle wall's east face", {16, -600, 100}, {1, 0, 0}, 2},
      // Lying on the wall between the cells, it faces the north cell.
      {"the middle wall's north end", {0, -256, 100}, {0, 1, 0}, 0},
  };
  for (const auto &c : cases) {
    int holders = 0, holderCell = -1;
    for (size_t cell = 0; cell < cells.size(); ++cell)
      for (const Face &f : cells[cell]) {
        bool holds = true;
        for (int k = 0; k < 3 && holds; ++k)
          holds = f.normal[k] == c.normal[k] && c.point[k] >= f.mins[k] && c.point[k] <= f.maxs[k];
        // A point on a cut lies on both pieces; either is listed by the one cell.
        if (holds) ++holders, holderCell = static_cast<int>(cell);
      }
    EXPECT_GE(holders, 1) << c.what;
    EXPECT_EQ(holderCell, c.cell) << c.what;
  }

  // No listed face reaches out of its cell, but faces on the map's outside, which no cell holds.
  const std::vector<mapwriter::Cell> &boxes = desc.cells;
  for (size_t cell = 0; cell < cells.size(); ++cell)
    for (const Face &f : cells[cell]) {
      bool insideSome = false, insideOwn = true;
      for (size_t other = 0; other < boxes.size(); ++other) {
        bool inside = true;
        for (int k = 0; k < 3; ++k)
          inside = inside && f.mins[k] + 0.5f * f.normal[k] >= boxes[other].mins[k] &&
                   f.maxs[k] + 0.5f * f.normal[k] <= boxes[other].maxs[k];
        insideSome = insideSome || inside;
        if (other == cell) insideOwn = inside;
      }
      if (insideSome) {
        EXPECT_TRUE(insideOwn) << "cell " << cell << " lists a face at " << f.mins[0] << " " << f.mins[1] << " "
                               << f.mins[2] << " .. " << f.maxs[0] << " " << f.maxs[1] << " " << f.maxs[2];
      }
    }
}

// With one cell (or none) the faces stay whole: a box brush writes its six faces.
TEST(MapwriterCells, OneCellKeepsEveryFaceWhole) {
  for (const char *cells : {"", "cell -1024 -1024 -64 1024 1024 256\n"}) {
    mapwriter::MapDescription desc;
    std::string error;
    ASSERT_TRUE(mapwriter::ParseDescription(std::string("material floor 0 1\n") + cells +
                                                "brush -1024 -1024 -64 1024 1024 0 0\n",
                                            &desc, &error))
        << error;
    desc.renderer = true;
    const std::vector<std::vector<Face>> byCell = FacesByCell(mapwriter::BuildLumps(desc));
    ASSERT_EQ(byCell.size(), 1u) << cells;
    EXPECT_EQ(byCell[0].size(), 6u) << cells;
  }
}

}  // namespace
