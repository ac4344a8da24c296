// The world's baked lighting: source lightmaps merged into atlases of up to four, and the light
// grid read and checked as stored.
#include <algorithm>
#include <climits>
#include <cmath>
#include <tuple>

#include "gfx/gfx_device.h"
#include "gfx/gfx_public.h"
#include "gfx/r_image.h"
#include "gfx/r_light_defs.h"
#include "gfx/r_world_load.h"

namespace {
constexpr int kPrimarySize = 1024;
constexpr int kSecondaryBlock = 512;
constexpr size_t kSecondaryHalf = 512 * 512 * 4;
// The primary part follows the two secondary halves: 2 * 512 * 512 * 4 = 2097152.
constexpr size_t kPrimaryAt = 2097152;

// Returns null when there is no device or no image can be allocated. When setup yields no texture
// the image is still returned, without an upload.
void *RegisterLightmapImage(const char *name, int width, int height, uint32_t format, const uint8_t *pixels) {
  if (!imageGlobals.device) return nullptr;
  gfx_image_t *image = Image_Alloc(name, IMAGE_TRACK_RAW, 0, 0);
  if (!image) return nullptr;
  if (Image_Setup(image, width, height, 1, IMAGE_FLAG_NOPICMIP | IMAGE_FLAG_NOMIPMAPS, format) && image->texture)
    Image_UploadLevel(image, 0, 0, pixels);
  return image;
}
}  // namespace

// The groups of source lightmaps: each group's members in placement order and its size.
struct r_lightmap_group_t {
  // Counted in source lightmaps, not texels. Member k sits at column k % width and row k / width.
  int width, height;
  std::vector<int> members;
};

// Greedy grouping: start from the heaviest unassigned pair, then add the lightmap with the
// greatest total weight to the group. The shape only ever shrinks: seven lightmaps become groups
// of 4, 2 and 1. The weights must be symmetric, as the pair search reads [i][j] with i < j while
// the growth step reads either order.
std::vector<r_lightmap_group_t> R_ChooseLightmapMerges(int count,
                                                        const int32_t weights[MAX_SOURCE_LIGHTMAPS][MAX_SOURCE_LIGHTMAPS]) {
  std::vector<r_lightmap_group_t> groups;
  std::vector<bool> assigned(static_cast<size_t>(count), false);
  int remaining = count;
  int width = 2, height = 2;
  while (remaining > 0) {
    // A group never holds more than what remains: 2 x 2, then 1 wide x 2 high, then 1 x 1.
    while (width * height > remaining) {
      if (width >= height) width /= 2;
      else height /= 2;
    }
    r_lightmap_group_t g{width, height, {}};
    if (width * height == 1) {
      for (int i = 0; i < count; ++i)
        if (!assigned[i]) {
          g.members.push_back(i);
          break;
        }
    } else {
      int bestI = -1, bestJ = -1;
      // Starting at -1 lets pairs of weight 0 qualify. At least two lightmaps are unassigned in
      // this branch, so a pair is found. On equal weights the first pair in index order stays.
      int32_t best = -1;
      for (int i = 0; i < count; ++i)
        for (int j = i + 1; j < count; ++j)
          if (!assigned[i] && !assigned[j] && weights[i][j] > best) best = weights[i][j], bestI = i, bestJ = j;
      // The higher index is placed first. With four lightmaps and all weights 0 the members are 1,
      // 0, 2, 3.
      g.members = {bestJ, bestI};
      assigned[bestI] = assigned[bestJ] = true;
      while (static_cast<int>(g.members.size()) < width * height) {
        int pick = -1;
        int64_t pickWeight = -1;
        for (int k = 0; k < count; ++k) {
          if (assigned[k]) continue;
          // Up to three weights are added, each of which may be INT_MAX, so the sum needs 64 bits.
          int64_t sum = 0;
          for (int m : g.members) sum += weights[m][k];
          if (sum > pickWeight) pickWeight = sum, pick = k;
        }
        g.members.push_back(pick);
        assigned[pick] = true;
      }
    }
    // The single-member branch does not mark its pick, so this line is what keeps that lightmap
    // from being chosen again.
    for (int m : g.members) assigned[m] = true;
    remaining -= static_cast<int>(g.members.size());
    groups.push_back(std::move(g));
  }
  return groups;
}

void R_LoadLightmaps(gfx_world_t *world, const r_lump_t &surfaces, uint32_t surfaceSize) {
  const uint32_t version = rwLoad.version;
  r_lump_t lump;
  if (version > 6) lump = R_WorldLump(RL_LIGHTMAPS, LIGHTMAP_LUMP_SIZE);
  int highest = -1;
  for (uint32_t i = 0; i < surfaces.count; ++i) {
    // Byte 2 of a surface record is its lightmap index; bytes 0 and 1 hold the material.
    const uint8_t lm = surfaces.data[static_cast<size_t>(surfaceSize) * i + 2];
    if (lm < LIGHTMAP_NONE) highest = std::max(highest, static_cast<int>(lm));
  }
  // The lump must hold exactly the lightmaps the surfaces use. An empty lump is allowed: the
  // layout is still made and the atlases start from their fill of 255.
  if (lump.count && static_cast<int>(lump.count) != highest + 1)
    Com_Error(ERR_DROP, "\x15LoadMap: funny lump size in %s", world->name.c_str());
  const int count = highest + 1;
  world->lightmaps.clear();
  if (count <= 0) {
    R_Print("%i merged lightmaps from %i original lightmaps\n", 0, 0);
    return;
  }

  // Pair weights: lightmaps used together by one material want one texture.
  static int32_t weights[MAX_SOURCE_LIGHTMAPS][MAX_SOURCE_LIGHTMAPS];
  // The table is static, so it still holds the weights of an earlier load until it is cleared.
  std::fill(&weights[0][0], &weights[0][0] + MAX_SOURCE_LIGHTMAPS * MAX_SOURCE_LIGHTMAPS, 0);
  // Each material's surfaces are taken in one run of the surfaces sorted by material: a pass over
  // every surface for each material grew with the materials times the surfaces.
  struct lightmap_use_t {
    uint16_t material;
    uint8_t lightmap;
    uint16_t vertexCount;
  };
  std::vector<lightmap_use_t> uses;
  for (uint32_t i = 0; i < surfaces.count; ++i) {
    const uint8_t *p = surfaces.data + static_cast<size_t>(surfaceSize) * i;
    // The lightmap test keeps the later index into sums inside its array, as well as skipping
    // surfaces without a lightmap to weigh.
    if (RL_U16(p) >= rwLoad.materialCount || p[2] >= MAX_SOURCE_LIGHTMAPS) continue;
    // The vertex count sits at byte 8, 12 or 20 of the record, depending on the world version.
    const uint16_t vertexCount = version <= 8 ? RL_U16(p + 8) : version <= 12 ? RL_U16(p + 12) : RL_U16(p + 20);
    uses.push_back({RL_U16(p), p[2], vertexCount});
  }
  std::stable_sort(uses.begin(), uses.end(),
                   [](const lightmap_use_t &a, const lightmap_use_t &b) { return a.material < b.material; });
  std::vector<int64_t> sums(MAX_SOURCE_LIGHTMAPS);
  // The inner loop leaves end at the next material's first use, where the next pass starts.
  // Sorting by material is what makes one run cover all of a material's uses.
  for (size_t first = 0, end = 0; first < uses.size(); first = end) {
    std::fill(sums.begin(), sums.end(), 0);
    for (end = first; end < uses.size() && uses[end].material == uses[first].material; ++end)
      sums[uses[end].lightmap] += uses[end].vertexCount;
    for (int i = 0; i < count; ++i)
      for (int j = i + 1; j < count; ++j) {
        // Only pairs that the material uses on both sides gain weight. A material with 30 vertices
        // on lightmap 0 and 12 on lightmap 2 adds 42 to that pair.
        if (!sums[i] || !sums[j]) continue;
        int64_t w = static_cast<int64_t>(weights[i][j]) + sums[i] + sums[j];
        // The sum is made in 64 bits and held at INT_MAX, so a heavy pair cannot wrap to a
        // negative weight and lose the search.
        if (w > INT_MAX) w = INT_MAX;
        weights[i][j] = weights[j][i] = static_cast<int32_t>(w);
      }
  }

  const std::vector<r_lightmap_group_t> groups = R_ChooseLightmapMerges(count, weights);
  for (size_t gi = 0; gi < groups.size(); ++gi) {
    const r_lightmap_group_t &g = groups[gi];
    gfx_world_lightmap_t lm{};
    lm.width = g.width;
    lm.height = g.height;
    const size_t primaryRow = static_cast<size_t>(kPrimarySize) * g.width;
    // The primary has one byte per texel, the secondary four. A source's secondary is half as wide
    // as its primary but as tall, since its two 512-row halves are stacked.
    const size_t secondaryRow = static_cast<size_t>(kSecondaryBlock) * g.width * 4;
    lm.primary.assign(primaryRow * kPrimarySize * g.height, 255);
    lm.secondary.assign(secondaryRow * kPrimarySize * g.height, 255);
    for (size_t k = 0; k < g.members.size(); ++k) {
      const int member = g.members[k];
      const int column = static_cast<int>(k) % g.width, row = static_cast<int>(k) / g.width;
      // The offset and scale of the source inside the atlas, as fractions. Member 3 of a 2 x 2
      // group is at column 1, row 1: offset 0.5, 0.5 and scale 0.5, 0.5.
      rwLoad.lightmaps[member] = {static_cast<uint8_t>(gi),
                                  {static_cast<float>(column) / g.width, static_cast<float>(row) / g.height},
                                  {1.0f / g.width, 1.0f / g.height}};
      if (!lump.count) continue;
      const uint8_t *src = lump.data + static_cast<size_t>(LIGHTMAP_LUMP_SIZE) * member;
      // Copied row by row, because an atlas row also holds the neighbour's texels when the group
      // is two wide.
      for (int y = 0; y < kPrimarySize; ++y)
        std::memcpy(&lm.primary[(static_cast<size_t>(row) * kPrimarySize + y) * primaryRow + column * kPrimarySize],
                    src + kPrimaryAt + static_cast<size_t>(y) * kPrimarySize, kPrimarySize);
      for (int half = 0; half < 2; ++half) {
        // The first halves of all members fill the upper half of the atlas and the second halves
        // the lower half. In a 2 x 2 group a member of row 1 goes to block rows 1 and 3.
        const int blockRow = half ? row + g.height : row;
        for (int y = 0; y < kSecondaryBlock; ++y)
          std::memcpy(&lm.secondary[(static_cast<size_t>(blockRow) * kSecondaryBlock + y) * secondaryRow +
                                    static_cast<size_t>(column) * kSecondaryBlock * 4],
                      src + half * kSecondaryHalf + static_cast<size_t>(y) * kSecondaryBlock * 4, kSecondaryBlock * 4);
      }
    }
    // The first row of every secondary lightmap carries the attenuation atlas.
    R_WriteAttenuationAtlasRow(lm.secondary.data(), kSecondaryBlock * g.width, g.width);
    char name[64];
    snprintf(name, sizeof(name), "*lightmap%i_primary", static_cast<int>(gi));
    lm.primaryImage = RegisterLightmapImage(name, kPrimarySize * g.width, kPrimarySize * g.height, R_FMT_L8,
                                            lm.primary.data());
    snprintf(name, sizeof(name), "*lightmap%i_secondary", static_cast<int>(gi));
    // Uploaded only now, so that the texture includes the attenuation row written over the top of
    // the pixels.
    lm.secondaryImage = RegisterLightmapImage(name, kSecondaryBlock * g.width, kPrimarySize * g.height,
                                              R_FMT_A8R8G8B8, lm.secondary.data());
    world->lightmaps.push_back(std::move(lm));
  }
  R_Print("%i merged lightmaps from %i original lightmaps\n", static_cast<int>(groups.size()), count);
}

// ---- the light grid ----

namespace {
// The 56 sample directions: the outer points of a 4 x 4 x 4 lattice, each scaled so its largest
// component is 1 in magnitude.
void SampleDirections(float out[56][3]) {
  int n = 0;
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b)
      for (int c = 0; c < 4; ++c) {
        // Dropping the 2 x 2 x 2 inner points leaves 64 - 8 = 56, the size of out. The loop order
        // fixes which direction each of a grid colour's 56 samples belongs to.
        const bool inner = a > 0 && a < 3 && b > 0 && b < 3 && c > 0 && c < 3;
        if (inner) continue;
        const float fa = -1.0f + 2.0f * a / 3.0f, fb = -1.0f + 2.0f * b / 3.0f, fc = -1.0f + 2.0f * c / 3.0f;
        // The three factors are perpendicular axes of equal length, so this rotates the lattice; a
        // runs along the (1, 1, 1) diagonal.
        float v[3] = {-0.23570226f * fc - 0.40824828f * fb + 0.33333334f * fa,
                      -0.23570226f * fc + 0.40824828f * fb + 0.33333334f * fa, 0.47140452f * fc + 0.33333334f * fa};
        const float m = std::max({std::fabs(v[0]), std::fabs(v[1]), std::fabs(v[2])});
        for (int k = 0; k < 3; ++k) out[n][k] = m > 0.0f ? v[k] / m : 0.0f;
        ++n;
      }
}

// Fills the colour table with 56 RGB samples per colour. Versions up to 10 store eight corner
// colours that are expanded; later ones store the samples themselves. Both paths leave one extra
// colour at the end, filled below from the directions.
void LoadColors(gfx_light_grid_t *grid) {
  R_Print("Loading %s...\n", "lightgrid colors");
  float dirs[56][3];
  SampleDirections(dirs);
  if (rwLoad.version <= 10) {
    const r_lump_t lump = R_WorldLump(RL_LIGHTGRID_COLORS, 24);
    grid->colors.resize((static_cast<size_t>(lump.count) + 1) * LIGHTGRID_COLOR_SIZE);
    for (uint32_t i = 0; i < lump.count; ++i) {
      const uint8_t *corner = lump.data + 24 * i;
      for (int d = 0; d < 56; ++d) {
        const float t[3] = {(dirs[d][0] + 1) / 2, (dirs[d][1] + 1) / 2, (dirs[d][2] + 1) / 2};
        for (int ch = 0; ch < 3; ++ch) {
          float v = 0.0f;
          for (int c = 0; c < 8; ++c) {
            // Trilinear weight of corner c, whose bits 0, 1 and 2 pick the high side in x, y and
            // z. The eight weights sum to 1; direction (1, 1, 1) gives t = 1, 1, 1 and takes
            // corner 7 alone.
            const float w = (c & 1 ? t[0] : 1 - t[0]) * (c & 2 ? t[1] : 1 - t[1]) * (c & 4 ? t[2] : 1 - t[2]);
            v += w * corner[3 * c + ch];
          }
          grid->colors[i * LIGHTGRID_COLOR_SIZE + 3 * d + ch] = static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f));
        }
      }
    }
  } else {
    const r_lump_t lump = R_WorldLump(RL_LIGHTGRID_COLORS, LIGHTGRID_COLOR_SIZE);
    grid->colors.assign(lump.data, lump.data + static_cast<size_t>(lump.count) * LIGHTGRID_COLOR_SIZE);
    grid->colors.resize(grid->colors.size() + LIGHTGRID_COLOR_SIZE);
  }
  // Taken after the last resize, which may have moved the buffer.
  uint8_t *last = grid->colors.data() + grid->colors.size() - LIGHTGRID_COLOR_SIZE;
  for (int d = 0; d < 56; ++d) {
    // Each component is mapped from -1..1 to 0..255, with z in the first channel, y in the second
    // and x in the third.
    last[3 * d + 0] = static_cast<uint8_t>((dirs[d][2] + 1) / 2 * 255);
    last[3 * d + 1] = static_cast<uint8_t>((dirs[d][1] + 1) / 2 * 255);
    last[3 * d + 2] = static_cast<uint8_t>((dirs[d][0] + 1) / 2 * 255);
  }
}

// Every row's header, runs and skips inside the row data, its entries inside the entry list.
void CheckRows(const gfx_light_grid_t &grid) {
  const std::vector<uint8_t> &data = grid.rawRowData;
  const uint32_t entryCount = grid.EntryCount();
  // Rows may share their data, and a row's check reads nothing but what its start leads to: each
  // start is walked once, as a walk for every row grew with the rows times the shared row's runs.
  std::vector<uint8_t> checked(0x10000, 0);
  for (size_t r = 0; r < grid.rowDataStart.size(); ++r) {
    const uint16_t start = grid.rowDataStart[r];
    // A start of 0xFFFF marks a row without data.
    if (start == 0xFFFF || checked[start]) continue;
    checked[start] = 1;
    // Starts count in units of four bytes, so 16 bits can reach across 262144 bytes of row data.
    size_t at = static_cast<size_t>(start) * 4;
    if (at + 12 > data.size())
      R_BadWorldLump(RL_LIGHTGRID_HEADER, "row %zu starts at byte %zu of %zu", r, at, data.size());
    const uint8_t *h = data.data() + at;
    // The 12-byte header is laid out as R_EncodeLightGridRows writes it: first column, column
    // count, lowest height, height count, then a 32-bit first entry.
    const uint16_t colCount = RL_U16(h + 2), zCount = RL_U16(h + 6);
    const uint32_t firstEntry = RL_U32(h + 8);
    at += 12;
    uint32_t columns = 0;
    uint64_t entries = 0;
    while (columns < colCount) {
      if (at + 2 > data.size()) R_BadWorldLump(RL_LIGHTGRID_ROWS, "row %zu runs past the row data", r);
      // A run is a column count and a height count, followed by its starting height. A height
      // count of 0 makes it a two-byte skip over empty columns, which own no entries.
      const uint8_t runColumns = data[at], runZ = data[at + 1];
      // A run of no columns would add nothing to the count that ends this loop.
      if (!runColumns) R_BadWorldLump(RL_LIGHTGRID_ROWS, "row %zu has a run of no columns", r);
      if (runZ) {
        // The starting height takes two bytes once the row spans more than 255 heights. The
        // encoder uses the same test, and the two must agree or the following runs are read from
        // the wrong byte.
        const bool wide = zCount > 0 && zCount - 1 > 254;
        if (at + (wide ? 4 : 3) > data.size()) R_BadWorldLump(RL_LIGHTGRID_ROWS, "row %zu runs past the row data", r);
        const uint32_t zStart = data[at + 2] | (wide ? static_cast<uint32_t>(data[at + 3]) << 8 : 0u);
        if (zStart + runZ > zCount)
          R_BadWorldLump(RL_LIGHTGRID_ROWS, "row %zu has a run of heights %u (+%u) of %u", r, zStart, runZ, zCount);
        entries += static_cast<uint64_t>(runColumns) * runZ;
        at += wide ? 4 : 3;
      } else {
        at += 2;
      }
      columns += runColumns;
    }
    // The loop also ends when the last run overshoots: runs of 6 and 5 columns give 11 in a row of
    // 10.
    if (columns != colCount) R_BadWorldLump(RL_LIGHTGRID_ROWS, "row %zu covers %u of its %u columns", r, columns, colCount);
    // A row's entries lie together from firstEntry on, so one range test covers all its runs.
    if (!R_RangeInside(firstEntry, static_cast<int64_t>(entries), entryCount))
      R_BadWorldLump(RL_LIGHTGRID_ENTRIES, "row %zu names entries %u (+%llu) of %u", r, firstEntry,
                     static_cast<unsigned long long>(entries), entryCount);
  }
}
}  // namespace

// Leaves a grid of one row with no data. The colours and the sun's light index are not touched;
// R_EncodeLightGridRows relies on that, as it clears the grid first and then reads both.
void R_ClearLightGrid(gfx_light_grid_t *grid) {
  for (int k = 0; k < 3; ++k) grid->mins[k] = grid->maxs[k] = 0;
  grid->rowAxis = 0;
  grid->colAxis = 1;
  grid->rawRowData.clear();
  grid->rowDataStart.assign(1, 0xFFFF);
  grid->entries.clear();
}

void R_LoadLightGrid(gfx_world_t *world) {
  gfx_light_grid_t &grid = world->lightGrid;
  // Colours come first because the entries are checked against the colour count further down.
  LoadColors(&grid);
  if (rwLoad.version <= 15) {
    // The point lists of these versions are not read: the map loads without a grid.
    R_Print("Loading %s...\n", "lightgrid points");
    R_ClearLightGrid(&grid);
    return;
  }
  R_Print("Loading %s...\n", "lightgrid row data");
  const r_lump_t rows = R_WorldLump(RL_LIGHTGRID_ROWS, 1);
  grid.rawRowData.assign(rows.data, rows.data + rows.count);
  R_Print("Loading %s...\n", "lightgrid entries");
  const r_lump_t entries = R_WorldLump(RL_LIGHTGRID_ENTRIES, 4);
  grid.entries.assign(entries.data, entries.data + static_cast<size_t>(entries.count) * 4);
  R_Print("Loading %s...\n", "lightgrid header");
  const r_lump_t header = R_WorldLump(RL_LIGHTGRID_HEADER, 1);
  // Without entries the grid is emptied and the header's contents are not examined.
  if (!entries.count) {
    R_ClearLightGrid(&grid);
    return;
  }
  // The fixed part is six 16-bit bounds and two 32-bit axes, 20 bytes in all.
  if (header.count < 20) Com_Error(ERR_DROP, "light grid header is truncated");
  for (int k = 0; k < 3; ++k) {
    grid.mins[k] = RL_U16(header.data + 2 * k);
    grid.maxs[k] = RL_U16(header.data + 6 + 2 * k);
  }
  grid.rowAxis = RL_U32(header.data + 12);
  grid.colAxis = RL_U32(header.data + 16);
  // The axes index mins and maxs below, so they must be checked before the row count is worked
  // out.
  if (grid.rowAxis > 2 || grid.colAxis > 2 || grid.rowAxis == grid.colAxis)
    R_BadWorldLump(RL_LIGHTGRID_HEADER, "row axis %u and column axis %u", grid.rowAxis, grid.colAxis);
  const int rowCount = grid.maxs[grid.rowAxis] - grid.mins[grid.rowAxis] + 1;
  // The fixed 20 bytes are followed by one 16-bit start per row: three rows need 26 bytes. Testing
  // rowCount first keeps a reversed range away from the size formula and the resize.
  if (rowCount <= 0 || header.count != 22u + 2u * static_cast<uint32_t>(rowCount - 1))
    Com_Error(ERR_DROP, "light grid header has unexpected size");
  grid.rowDataStart.resize(static_cast<size_t>(rowCount));
  for (int r = 0; r < rowCount; ++r) grid.rowDataStart[r] = RL_U16(header.data + 20 + 2 * r);
  const uint32_t colorCount = grid.ColorCount();
  for (uint32_t i = 0; i < grid.EntryCount(); ++i) {
    // An entry is four bytes: a 16-bit colour index, then the primary light and the corner flags.
    const uint16_t color = RL_U16(grid.entries.data() + 4 * i);
    if (color >= colorCount)
      R_BadWorldLump(RL_LIGHTGRID_ENTRIES, "entry %u names colour %u of %u", i, color, colorCount);
  }
  // Runs last, as it needs the row data, the row starts and the entry count in place.
  CheckRows(grid);
}

// ---- conversion of point lists into rows ----

namespace {
// One column of a row, with its lowest and highest point heights, both inclusive.
struct grid_column_t {
  uint16_t col, zMin, zMax;
  size_t first, count;  // the column's points in the sorted list
};

// Writes the low 16 bits, low byte first.
void U16To(std::vector<uint8_t> *out, uint32_t v) {
  out->push_back(static_cast<uint8_t>(v)), out->push_back(static_cast<uint8_t>(v >> 8));
}
}  // namespace

// Builds row data from loose points, taken by value because their colours and corner flags are
// rewritten and they are sorted. No points gives an empty grid and true. The grid's bounds, axes,
// rows and entries are stored only at the end, so giving up over the height range leaves them
// cleared.
bool R_EncodeLightGridRows(std::vector<r_light_grid_point_t> points, gfx_light_grid_t *grid) {
  R_ClearLightGrid(grid);
  if (points.empty()) return true;
  // The sun's most used colour becomes colour 0.
  const uint32_t sun = grid->sunPrimaryLightIndex;
  std::vector<uint32_t> uses(grid->ColorCount(), 0);
  // When the sun's index is 0 nothing is counted, and the colours keep their order.
  for (const r_light_grid_point_t &p : points)
    if (p.primaryLight == sun && sun && p.colorIndex < uses.size()) ++uses[p.colorIndex];
  const uint32_t top = uses.empty() ? 0u : static_cast<uint32_t>(std::max_element(uses.begin(), uses.end()) - uses.begin());
  if (top && uses[top]) {
    // The colour data and the points' indices are swapped together, so each point keeps its look.
    // Colour 0 matters because the filler entries written below use it.
    std::swap_ranges(grid->colors.begin(), grid->colors.begin() + LIGHTGRID_COLOR_SIZE,
                     grid->colors.begin() + static_cast<size_t>(top) * LIGHTGRID_COLOR_SIZE);
    for (r_light_grid_point_t &p : points)
      if (p.colorIndex == 0) p.colorIndex = static_cast<uint16_t>(top);
      else if (p.colorIndex == top) p.colorIndex = 0;
  }
  // Rows run along the horizontal axis of smaller extent (x on ties).
  uint16_t mins[3] = {0xFFFF, 0xFFFF, 0xFFFF}, maxs[3] = {0, 0, 0};
  for (const r_light_grid_point_t &p : points)
    for (int k = 0; k < 3; ++k) mins[k] = std::min(mins[k], p.pos[k]), maxs[k] = std::max(maxs[k], p.pos[k]);
  // The smaller extent gives fewer row starts. With x spanning 100 and y spanning 60, rows run by
  // y and columns by x.
  const uint32_t rowAxis = maxs[1] - mins[1] < maxs[0] - mins[0] ? 1 : 0, colAxis = 1 - rowAxis;
  if (rowAxis == 1)
    for (r_light_grid_point_t &p : points) {
      // Corner bits are numbered x = 1, y = 2, z = 4 in the corner index: swap x and y.
      uint8_t flags = 0;
      // Bits 0 and 1 of the corner number trade places and bit 2 stays: corner 1 becomes 2 and
      // corner 5 becomes 6, while 0, 3, 4 and 7 keep their numbers.
      for (int c = 0; c < 8; ++c)
        if (p.cornerFlags & (1 << c)) flags |= static_cast<uint8_t>(1 << ((c & 4) | (c & 1) << 1 | (c & 2) >> 1));
      p.cornerFlags = flags;
    }
  // Everything below depends on this order: a row's points lie together, within them a column's,
  // and within a column heights ascend.
  std::stable_sort(points.begin(), points.end(), [&](const r_light_grid_point_t &a, const r_light_grid_point_t &b) {
    return std::make_tuple(a.pos[rowAxis], a.pos[colAxis], a.pos[2]) < std::make_tuple(b.pos[rowAxis], b.pos[colAxis], b.pos[2]);
  });
  std::vector<uint8_t> rows, entries;
  // Rows that hold no point keep the 0xFFFF mark.
  std::vector<uint16_t> starts(static_cast<size_t>(maxs[rowAxis] - mins[rowAxis] + 1), 0xFFFF);
  auto entry = [&](uint16_t color, uint8_t light, uint8_t corners) {
    U16To(&entries, color);
    entries.push_back(light);
    entries.push_back(corners);
  };
  for (size_t at = 0; at < points.size();) {
    const uint16_t row = points[at].pos[rowAxis];
    size_t end = at;
    while (end < points.size() && points[end].pos[rowAxis] == row) ++end;
    std::vector<grid_column_t> columns;
    uint16_t zMin = 0xFFFF, zMax = 0;
    for (size_t i = at; i < end;) {
      // As heights ascend, the first point gives zMin and the last one read gives zMax.
      grid_column_t c{points[i].pos[colAxis], points[i].pos[2], points[i].pos[2], i, 0};
      while (i < end && points[i].pos[colAxis] == c.col) c.zMax = points[i].pos[2], ++c.count, ++i;
      zMin = std::min(zMin, c.zMin);
      zMax = std::max(zMax, c.zMax);
      columns.push_back(c);
    }
    if (zMax - zMin > 255) {
      R_Print("light grid vertical variation is too extreme -- ignoring light grid\n");
      R_ClearLightGrid(grid);
      return false;
    }
    const uint32_t zCount = zMax - zMin + 1u;
    // The size is a multiple of four here, because the row before was padded with zeros.
    starts[row - mins[rowAxis]] = static_cast<uint16_t>(rows.size() / 4);
    U16To(&rows, columns.front().col);
    U16To(&rows, columns.back().col - columns.front().col + 1u);
    U16To(&rows, zMin);
    U16To(&rows, zCount);
    // The row's entries are appended from here on, in the order of its runs.
    const uint32_t firstEntry = static_cast<uint32_t>(entries.size() / 4);
    for (int b = 0; b < 4; ++b) rows.push_back(static_cast<uint8_t>(firstEntry >> (8 * b)));
    uint32_t nextCol = columns.front().col;
    for (size_t c = 0; c < columns.size();) {
      // Empty columns before this one: skips of at most 255.
      for (uint32_t gap = columns[c].col - nextCol; gap;) {
        const uint32_t n = std::min<uint32_t>(gap, 255);
        rows.push_back(static_cast<uint8_t>(n)), rows.push_back(0);
        gap -= n;
      }
      // A run: consecutive columns of the same heights, at most 255.
      size_t last = c;
      // Columns join a run only if they are adjacent and share both height limits, since one
      // height range is stored for all of them. The cap lets the column count fit a byte.
      while (last + 1 < columns.size() && last + 1 - c < 255 && columns[last + 1].col == columns[last].col + 1 &&
             columns[last + 1].zMin == columns[c].zMin && columns[last + 1].zMax == columns[c].zMax)
        ++last;
      // The offset is relative to the row's lowest height, not the grid's.
      const uint32_t runZ = columns[c].zMax - columns[c].zMin + 1u, offset = columns[c].zMin - zMin;
      rows.push_back(static_cast<uint8_t>(last - c + 1));
      rows.push_back(static_cast<uint8_t>(runZ));
      rows.push_back(static_cast<uint8_t>(offset));
      if (zCount - 1 > 254) rows.push_back(static_cast<uint8_t>(offset >> 8));
      for (size_t k = c; k <= last; ++k) {
        size_t p = columns[k].first;
        // An entry is written for every height from zMin to zMax, column by column, matching the
        // columns times heights that CheckRows counts. Points at heights 4 and 6 give three
        // entries, the middle one a filler with colour 0, the sun's light and no corner flags.
        for (uint32_t z = columns[k].zMin; z <= columns[k].zMax; ++z) {
          if (p < columns[k].first + columns[k].count && points[p].pos[2] == z) {
            entry(points[p].colorIndex, points[p].primaryLight, points[p].cornerFlags);
            ++p;
          } else {
            entry(0, static_cast<uint8_t>(sun), 0);
          }
        }
      }
      // The next gap is counted from the column after this run.
      nextCol = columns[last].col + 1u;
      c = last + 1;
    }
    while (rows.size() & 3) rows.push_back(0);
    // 262144 bytes is 65536 starts of four bytes, as far as a 16-bit row start can reach. The
    // second test bounds the filler: entries may not exceed twice the number of points.
    if (rows.size() > 262144 || entries.size() / 4 > 2 * points.size())
      R_BadWorldLump(RL_LIGHTGRID_ENTRIES, "the converted light grid is too large");
    at = end;
  }
  for (int k = 0; k < 3; ++k) grid->mins[k] = mins[k], grid->maxs[k] = maxs[k];
  grid->rowAxis = rowAxis;
  grid->colAxis = colAxis;
  grid->rowDataStart = std::move(starts);
  grid->rawRowData = std::move(rows);
  grid->entries = std::move(entries);
  return true;
}
