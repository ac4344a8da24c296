#include "mapwriter/mapwriter_compass.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace mapwriter {
namespace {

constexpr int kMaxSide = 1024;
// A brush at least this tall stands for a wall and is painted dark.
constexpr float kWallHeight = 192.0f;
// Neighbouring tops further apart than a player steps up are drawn as an edge (ramps and hills stay
// smooth).
constexpr float kEdgeStep = 24.0f;

enum class Ground { None, Floor, Wall, Terrain };

struct Top {
  float z = -std::numeric_limits<float>::infinity();
  Ground kind = Ground::None;
};

bool Solid(const MapDescription &desc, int material) {
  // A brush without a material row is solid: the writer gives it the first material's contents.
  if (material < 0 || material >= static_cast<int>(desc.materials.size())) return true;
  return (desc.materials[static_cast<size_t>(material)].contents & 1) != 0;
}

// The top of a brush over (x, y), lowered by its cutting planes; false where the brush is not there.
bool BrushTop(const Brush &b, float x, float y, float *z) {
  if (x < b.mins[0] || x > b.maxs[0] || y < b.mins[1] || y > b.maxs[1]) return false;
  float top = b.maxs[2];
  for (const Plane &p : b.cuts) {
    const float flat = p.normal[0] * x + p.normal[1] * y;
    if (p.normal[2] > 1e-6f) {
      top = std::min(top, (p.dist - flat) / p.normal[2]);
    } else if (p.normal[2] < -1e-6f) {
      // A cut from below raises the bottom; the top stays unless the cut removes the column.
      if ((p.dist - flat) / p.normal[2] > top) return false;
    } else if (flat > p.dist) {
      return false;
    }
  }
  if (top < b.mins[2]) return false;
  *z = top;
  return true;
}

// The height of a terrain patch over (x, y) on its two triangles per cell; false outside it.
bool TerrainTop(const Terrain &t, float x, float y, float *z) {
  if (t.cellSize <= 0 || t.columns < 1 || t.rows < 1) return false;
  const int vc = t.columns + 1;
  if (t.heights.size() != static_cast<size_t>(vc) * static_cast<size_t>(t.rows + 1)) return false;
  const float fc = (x - t.origin[0]) / t.cellSize, fr = (y - t.origin[1]) / t.cellSize;
  if (fc < 0 || fr < 0 || fc > static_cast<float>(t.columns) || fr > static_cast<float>(t.rows)) return false;
  const int c = std::min(static_cast<int>(fc), t.columns - 1), r = std::min(static_cast<int>(fr), t.rows - 1);
  const float u = fc - static_cast<float>(c), v = fr - static_cast<float>(r);
  auto h = [&](int cc, int rr) { return t.heights[static_cast<size_t>(rr * vc + cc)]; };
  const float h00 = h(c, r), h10 = h(c + 1, r), h01 = h(c, r + 1), h11 = h(c + 1, r + 1);
  const float local = u + v <= 1 ? h00 + (h10 - h00) * u + (h01 - h00) * v
                                 : h11 + (h01 - h11) * (1 - u) + (h10 - h11) * (1 - v);
  *z = t.origin[2] + local;
  return true;
}

Top TopAt(const MapDescription &desc, float x, float y) {
  Top best;
  for (const Brush &b : desc.world) {
    float z;
    if (!Solid(desc, b.material) || !BrushTop(b, x, y, &z) || z <= best.z) continue;
    best.z = z;
    best.kind = b.maxs[2] - b.mins[2] >= kWallHeight ? Ground::Wall : Ground::Floor;
  }
  for (const Terrain &t : desc.terrain) {
    float z;
    if (Solid(desc, t.material) && TerrainTop(t, x, y, &z) && z > best.z) best.z = z, best.kind = Ground::Terrain;
  }
  return best;
}

}  // namespace

bool PaintCompassPicture(const MapDescription &desc, const CompassPicture &compass, vkiwriter::Picture *out,
                         std::string *error) {
  auto fail = [&](const char *why) {
    if (error) *error = why;
    return false;
  };
  if (compass.size < 1 || compass.size > kMaxSide) return fail("a compass picture's side must be 1-1024");
  if (compass.upperLeft[0] == compass.lowerRight[0] || compass.upperLeft[1] == compass.lowerRight[1])
    return fail("a compass picture's corners must span a rectangle");
  const int side = compass.size;
  std::vector<Top> tops(static_cast<size_t>(side) * static_cast<size_t>(side));
  for (int j = 0; j < side; ++j)
    for (int i = 0; i < side; ++i) {
      const float u = (static_cast<float>(i) + 0.5f) / static_cast<float>(side);
      const float v = (static_cast<float>(j) + 0.5f) / static_cast<float>(side);
      const float x = compass.upperLeft[0] + (compass.lowerRight[0] - compass.upperLeft[0]) * v;
      const float y = compass.upperLeft[1] + (compass.lowerRight[1] - compass.upperLeft[1]) * u;
      tops[static_cast<size_t>(j) * static_cast<size_t>(side) + static_cast<size_t>(i)] = TopAt(desc, x, y);
    }
  out->name = compass.name;
  out->width = out->height = side;
  out->pixels.assign(static_cast<size_t>(side) * static_cast<size_t>(side) * 4, 0);
  for (int j = 0; j < side; ++j)
    for (int i = 0; i < side; ++i) {
      const Top &t = tops[static_cast<size_t>(j) * static_cast<size_t>(side) + static_cast<size_t>(i)];
      if (t.kind == Ground::None) continue;  // nothing stands there: transparent
      float rgb[3];
      if (t.kind == Ground::Wall) {
        rgb[0] = 60, rgb[1] = 60, rgb[2] = 64;
      } else {
        // Higher ground is lighter, so that platforms and hills read from above.
        const float lift = 0.8f + 0.6f * std::clamp(t.z / 256.0f, 0.0f, 1.0f);
        const float base[3] = {t.kind == Ground::Terrain ? 70.0f : 96.0f, t.kind == Ground::Terrain ? 110.0f : 104.0f,
                               t.kind == Ground::Terrain ? 60.0f : 88.0f};
        for (int k = 0; k < 3; ++k) rgb[k] = base[k] * lift;
      }
      // An edge where a neighbour's top differs: the lower side of a step stays plain.
      bool edge = false;
      for (const auto &[di, dj] : {std::pair{-1, 0}, std::pair{1, 0}, std::pair{0, -1}, std::pair{0, 1}}) {
        const int ni = i + di, nj = j + dj;
        if (ni < 0 || nj < 0 || ni >= side || nj >= side) continue;
        const Top &n = tops[static_cast<size_t>(nj) * static_cast<size_t>(side) + static_cast<size_t>(ni)];
        if (n.kind != Ground::None && t.z - n.z > kEdgeStep) edge = true;
      }
      if (edge)
        for (float &c : rgb) c *= 0.6f;
      uint8_t *px = &out->pixels[(static_cast<size_t>(j) * static_cast<size_t>(side) + static_cast<size_t>(i)) * 4];
      px[0] = static_cast<uint8_t>(std::lround(std::clamp(rgb[2], 0.0f, 255.0f)));
      px[1] = static_cast<uint8_t>(std::lround(std::clamp(rgb[1], 0.0f, 255.0f)));
      px[2] = static_cast<uint8_t>(std::lround(std::clamp(rgb[0], 0.0f, 255.0f)));
      px[3] = 255;
    }
  return true;
}

}  // namespace mapwriter
