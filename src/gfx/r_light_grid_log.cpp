/*
 * Collects light grid points as a set, stores them as six-byte records in a ".grid" file, and
 * draws dots at nearby points the set lacks. The points sit in a hash table whose chains link
 * nodes of one fixed pool, and one spin lock guards all of it. The first add or load makes the
 * tables; a free or a save drops them. Loading before saving carries earlier points over, since a
 * save writes just what the set holds.
 */
#include "gfx/r_light_grid_log.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "database/database_public.h"
#include "gfx/gfx_device.h"
#include "gfx/gfx_world.h"
#include "gfx/r_cull.h"
#include "gfx/r_debug.h"
#include "universal/universal_public.h"

namespace {
constexpr int32_t kNoNode = -1;
// Added to a world coordinate, so that -131072 becomes unit 0.
constexpr int kGridOffset = 131072;

struct grid_log_node_t {
  uint32_t xy;  // (y << 16) | x
  uint32_t z;
  int32_t next;
};

struct grid_log_t {
  sys_spin_lock_t lock;
  std::unique_ptr<int32_t[]> buckets;
  std::unique_ptr<grid_log_node_t[]> nodes;
  // Both the number of points and the index of the next free node; nodes are never released
  // singly.
  uint32_t used = 0;
};
grid_log_t g_log;

uint32_t Hash(uint32_t x, uint32_t y, uint32_t z) {
  // Summed in 64 bits: with all three at 65535 the sum is 5308531605, past the 32-bit range.
  const uint64_t h = static_cast<uint64_t>(x) * 40499u + static_cast<uint64_t>(y) * 25031u +
                     static_cast<uint64_t>(z) * 15473u;
  return static_cast<uint32_t>(h % GFX_GRID_LOG_BUCKETS);
}

// Caller holds the lock.
void Reserve() {
  if (g_log.buckets) return;
  g_log.buckets = std::make_unique<int32_t[]>(GFX_GRID_LOG_BUCKETS);
  // make_unique zeroes the array, and 0 is a valid node index, so empty buckets need their own
  // mark.
  for (uint32_t i = 0; i < GFX_GRID_LOG_BUCKETS; ++i) g_log.buckets[i] = kNoNode;
  g_log.nodes = std::make_unique<grid_log_node_t[]>(GFX_GRID_LOG_NODES);
  g_log.used = 0;
}

bool Find(uint32_t bucket, uint32_t xy, uint32_t z) {
  for (int32_t n = g_log.buckets[bucket]; n != kNoNode; n = g_log.nodes[static_cast<size_t>(n)].next)
    if (g_log.nodes[static_cast<size_t>(n)].xy == xy && g_log.nodes[static_cast<size_t>(n)].z == z) return true;
  return false;
}

// Caller holds the lock.
bool AddLocked(uint16_t x, uint16_t y, uint16_t z) {
  // Must come first, as Find reads the buckets without a null test.
  Reserve();
  const uint32_t bucket = Hash(x, y, z);
  const uint32_t xy = (static_cast<uint32_t>(y) << 16) | x;
  if (Find(bucket, xy, z)) return false;
  // A full pool drops the point and gives false, the same answer as for a duplicate.
  if (g_log.used >= GFX_GRID_LOG_NODES) return false;
  grid_log_node_t &node = g_log.nodes[g_log.used];
  node.xy = xy;
  node.z = z;
  node.next = g_log.buckets[bucket];
  g_log.buckets[bucket] = static_cast<int32_t>(g_log.used++);
  return true;
}

// Low byte first whatever the host's byte order, matching PutU16.
uint16_t U16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void PutU16(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
}  // namespace

int64_t R_LightGridUnits(float coordinate) {
  // Only NaN differs from itself; it gets a value far below the grid.
  if (!(coordinate == coordinate)) return INT_MIN;
  // Floor keeps negative coordinates in the right cell: -0.5 gives 131071, which is cell 4095 at
  // 32 units, where truncation would give 4096. The sum is 64-bit because a coordinate clamped
  // near INT_MAX would overflow an int.
  return int64_t{TruncToIntClamped(std::floor(coordinate))} + kGridOffset;
}

bool R_LightGridLog_AddPoint(uint16_t x, uint16_t y, uint16_t z) {
  SpinLockGuard hold(&g_log.lock);
  return AddLocked(x, y, z);
}

void R_LightGridLog_AddCell(const uint32_t *cell, const gfx_light_grid_t &grid) {
  SpinLockGuard hold(&g_log.lock);
  for (int corner = 0; corner < 8; ++corner) {
    uint32_t c[3] = {cell[0], cell[1], cell[2]};
    // The corner's bits 4, 2 and 1 step along the row axis, the column axis and z; the mask keeps
    // each axis index to x or y.
    if (corner & 4) ++c[grid.rowAxis & 1];
    if (corner & 2) ++c[grid.colAxis & 1];
    if (corner & 1) ++c[2];
    AddLocked(static_cast<uint16_t>(c[0]), static_cast<uint16_t>(c[1]), static_cast<uint16_t>(c[2]));
  }
}

bool R_LightGridLog_Contains(uint16_t x, uint16_t y, uint16_t z) {
  SpinLockGuard hold(&g_log.lock);
  if (!g_log.buckets) return false;
  return Find(Hash(x, y, z), (static_cast<uint32_t>(y) << 16) | x, z);
}

uint32_t R_LightGridLog_Count() {
  SpinLockGuard hold(&g_log.lock);
  return g_log.used;
}

uint32_t R_LightGridLog_LoadBytes(const uint8_t *data, size_t size) {
  {
    // The inner block ends this hold before the loop, where R_LightGridLog_AddPoint takes the same
    // lock for each record.
    SpinLockGuard hold(&g_log.lock);
    Reserve();
  }
  // A size that is no multiple of 6 is refused whole: 12 bytes give two records, 13 give none. The
  // tables stay reserved either way.
  if (!data || size % 6 != 0) return 0;
  size_t records = size / 6;
  if (records > GFX_GRID_LOG_NODES) records = GFX_GRID_LOG_NODES;
  for (size_t i = 0; i < records; ++i) {
    const uint8_t *p = data + 6 * i;
    R_LightGridLog_AddPoint(U16(p), U16(p + 2), U16(p + 4));
  }
  // Counts the records read, duplicates included, not the points added.
  return static_cast<uint32_t>(records);
}

void R_LightGridLog_FileName(const char *mapPath, char *out, size_t outSize) {
  std::string base = mapPath ? mapPath : "";
  const size_t slash = base.find_last_of("/\\");
  const size_t dot = base.find_last_of('.');
  // A dot counts as an extension only after the last slash: "maps/a.bsp" becomes "maps/a", while
  // "maps.v2/a" stays whole.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) base.resize(dot);
  if (base.size() + 5 > GFX_GRID_LOG_NAME_LIMIT || base.size() + 6 > outSize)
    Com_Error(ERR_DROP, "\x15light grid log filename '%s.grid' is too long\n", base.c_str());
  snprintf(out, outSize, "%s.grid", base.c_str());
}

void R_LightGridLog_Load(const char *mapPath) {
  if (R_DvarInt("r_vc_makelog", 0) != 2) return;
  // The extra byte holds the terminator of a name exactly at the limit.
  char name[GFX_GRID_LOG_NAME_LIMIT + 1];
  R_LightGridLog_FileName(mapPath, name, sizeof(name));
  void *buffer = nullptr;
  const int length = FS_ReadFile(name, &buffer);
  if (length > 0 && buffer) R_LightGridLog_LoadBytes(static_cast<const uint8_t *>(buffer), static_cast<size_t>(length));
  else R_LightGridLog_LoadBytes(nullptr, 0);
  if (buffer) FS_FreeFile(buffer);
}

std::vector<uint8_t> R_LightGridLog_Bytes() {
  SpinLockGuard hold(&g_log.lock);
  std::vector<uint8_t> out;
  if (!g_log.buckets) return out;
  // Each used node hangs in exactly one chain, so the walk below fills this size exactly, in
  // bucket order rather than the order of adding.
  out.resize(static_cast<size_t>(g_log.used) * 6);
  size_t at = 0;
  for (uint32_t b = 0; b < GFX_GRID_LOG_BUCKETS; ++b)
    for (int32_t n = g_log.buckets[b]; n != kNoNode; n = g_log.nodes[static_cast<size_t>(n)].next) {
      const grid_log_node_t &node = g_log.nodes[static_cast<size_t>(n)];
      PutU16(&out[at], node.xy & 0xFFFF);
      PutU16(&out[at + 2], node.xy >> 16);
      PutU16(&out[at + 4], node.z);
      at += 6;
    }
  return out;
}

void R_LightGridLog_Free() {
  SpinLockGuard hold(&g_log.lock);
  g_log.buckets.reset();
  g_log.nodes.reset();
  g_log.used = 0;
}

void R_LightGridLog_Save(const char *mapPath) {
  if (!mapPath || R_LightGridLog_Count() == 0) return;
  char name[GFX_GRID_LOG_NAME_LIMIT + 1];
  R_LightGridLog_FileName(mapPath, name, sizeof(name));
  const std::vector<uint8_t> bytes = R_LightGridLog_Bytes();
  // The per-user folder is writable and on the search path, so an appending run reads it back.
  const dvar_t *userFolder = Dvar_FindVar("fs_localAppData");
  const char *base = userFolder && userFolder->type == DVAR_TYPE_STRING ? userFolder->current.string : "";
  if (!FS_WriteFileToDir("players", base, name, bytes.data(), static_cast<int>(bytes.size())))
    Com_Printf(CON_CHANNEL_GFX, "couldn't write the light grid log '%s'\n", name);
  // Runs whether or not the write worked, so the next add starts an empty set.
  R_LightGridLog_Free();
}

void R_LightGridLog_Show(const float *viewOrigin, const gfx_cull_plane_t *planes, int planeCount,
                         gfx_debug_globals_t *record) {
  const int rows = R_DvarInt("r_vc_showlog", 0);
  if (rows <= 0 || !record || R_LightGridLog_Count() == 0) return;
  int cell[3];
  const int shifts[3] = {5, 5, 6};
  for (int i = 0; i < 3; ++i) cell[i] = static_cast<int>(R_LightGridUnits(viewOrigin[i]) >> shifts[i]);
  // The 262144 units of the grid divided by the cell sizes 32, 32 and 64.
  const int limits[3] = {8192, 8192, 4096};
  int lo[3], hi[3];
  // One layer above and below in z whatever the setting; 2 rows test at most 5 x 5 x 3 points.
  const int reach[3] = {rows, rows, 1};
  for (int i = 0; i < 3; ++i) {
    // An origin outside the grid can leave lo above hi, and then nothing is drawn.
    lo[i] = cell[i] - reach[i] < 0 ? 0 : cell[i] - reach[i];
    hi[i] = cell[i] + reach[i] > limits[i] - 1 ? limits[i] - 1 : cell[i] + reach[i];
  }
  static const float kYellow[4] = {1, 1, 0, 1};
  static const float kGreen[4] = {0, 1, 0, 1};
  for (int z = lo[2]; z <= hi[2]; ++z)
    for (int y = lo[1]; y <= hi[1]; ++y)
      for (int x = lo[0]; x <= hi[0]; ++x) {
        const float pos[3] = {static_cast<float>(x * 32 - kGridOffset), static_cast<float>(y * 32 - kGridOffset),
                              static_cast<float>(z * 64 - kGridOffset)};
        bool inside = true;
        for (int p = 0; p < planeCount && inside; ++p)
          inside = planes[p].normal[0] * pos[0] + planes[p].normal[1] * pos[1] + planes[p].normal[2] * pos[2] +
                       planes[p].dist >
                   0;
        if (!inside) continue;
        if (R_LightGridLog_Contains(static_cast<uint16_t>(x), static_cast<uint16_t>(y), static_cast<uint16_t>(z)))
          continue;
        // Yellow marks the layer below the viewer's cell, green the other two.
        R_AddDebugString(record, pos, z == cell[2] - 1 ? kYellow : kGreen, 1.0f, ".");
      }
}
