#include "mapwriter/mapwriter_world.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

namespace mapwriter {

namespace {
constexpr int kLightmapSize = 1024;
constexpr int kMaxLightmaps = 31;
constexpr float kLuxel = 16.0f;        // world units per lightmap texel
constexpr float kTexelDensity = 128.0f;  // world units per texture repeat
constexpr uint32_t kLightmapLumpSize = 3145728;


float Dot(const Vec3 &a, const Vec3 &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

struct Vertex {
  Vec3 xyz, normal, tangent, binormal;
  float st[2];
  float lm[2];
};

struct Surface {
  int material = 0;
  int lightmap = 31;
  std::vector<Vertex> verts;
  std::vector<uint16_t> indices;
  Vec3 mins{3e38f, 3e38f, 3e38f}, maxs{-3e38f, -3e38f, -3e38f};
  int cell = -1;  // -1 until a cell is chosen
  int primaryLight = 1;  // the sun
  int lodGroup = -1, lodLevel = -1;
  // Lightmap rectangle: texel origin and size in the page, with the face's plane axes.
  int lmX = 0, lmY = 0, lmW = 0, lmH = 0;
  Vec3 lmOrigin{0, 0, 0};
  int axisU = 0, axisV = 1;
};

void Bound(Surface *s) {
  for (const Vertex &v : s->verts)
    for (int k = 0; k < 3; ++k) s->mins[k] = std::min(s->mins[k], v.xyz[k]), s->maxs[k] = std::max(s->maxs[k], v.xyz[k]);
}

bool NoDraw(const Material &m) {
  std::string lower = m.name;
  for (char &c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return lower.find("nodraw") != std::string::npos || lower.find("clip") != std::string::npos;
}

// One axial face of a box brush over the rectangle [u0, u1] x [v0, v1] of its plane; its texture
// and lightmap run along those two axes.
Surface BrushFace(const Brush &b, int axis, int side, float u0, float u1, float v0, float v1) {
  const int u = (axis + 1) % 3, v = (axis + 2) % 3;
  const float at = side ? b.maxs[axis] : b.mins[axis];
  Surface s;
  s.material = b.material;
  s.lodGroup = b.lodGroup;
  s.lodLevel = b.lodLevel;
  s.axisU = u;
  s.axisV = v;
  Vec3 normal{0, 0, 0};
  normal[axis] = side ? 1.0f : -1.0f;
  const float cu[4] = {u0, u1, u1, u0};
  const float cv[4] = {v0, v0, v1, v1};
  for (int c = 0; c < 4; ++c) {
    Vertex vert{};
    vert.xyz[axis] = at;
    vert.xyz[u] = cu[c];
    vert.xyz[v] = cv[c];
    vert.normal = normal;
    vert.tangent = {0, 0, 0};
    vert.tangent[u] = 1.0f;
    vert.binormal = {0, 0, 0};
    vert.binormal[v] = 1.0f;
    vert.st[0] = cu[c] / kTexelDensity;
    vert.st[1] = cv[c] / kTexelDensity;
    s.verts.push_back(vert);
  }
  // Front faces wind one way round the normal.
  if (side) s.indices = {0, 1, 2, 0, 2, 3};
  else s.indices = {0, 2, 1, 0, 3, 2};
  Bound(&s);
  return s;
}

// The first cell wholly holding a face, taken half a unit off it along its normal so that a face on
// a cell's wall goes to the cell it faces; -1 when none does.
int CellHolding(const std::vector<Cell> &cells, const Surface &s) {
  const Vec3 &n = s.verts[0].normal;
  for (size_t i = 0; i < cells.size(); ++i) {
    bool inside = true;
    for (int k = 0; k < 3 && inside; ++k)
      inside = s.mins[k] + 0.5f * n[k] >= cells[i].mins[k] && s.maxs[k] + 0.5f * n[k] <= cells[i].maxs[k];
    if (inside) return static_cast<int>(i);
  }
  return -1;
}

// A face that no cell holds whole is cut at the cells' walls until each piece lies in one cell: a
// cell draws only its own surfaces, so a face reaching into a neighbour would be missing there
// whenever the neighbour is seen without its own cell. Pieces no cell holds keep the cell of their
// centre (-1 here).
void AddCellPieces(const Brush &b, int axis, int side, float u0, float u1, float v0, float v1,
                   const std::vector<Cell> &cells, std::vector<Surface> *out) {
  Surface s = BrushFace(b, axis, side, u0, u1, v0, v1);
  s.cell = cells.size() > 1 ? CellHolding(cells, s) : -1;
  if (s.cell < 0 && cells.size() > 1) {
    const int u = (axis + 1) % 3, v = (axis + 2) % 3;
    // Only a cell the face lies in along its normal can hold a piece of it (a face on the world's
    // outside stays whole).
    const float off = (side ? b.maxs[axis] : b.mins[axis]) + (side ? 0.5f : -0.5f);
    const auto across = [&](const Cell &c) { return off >= c.mins[axis] && off <= c.maxs[axis]; };
    for (const Cell &c : cells)
      for (float wall : {c.mins[u], c.maxs[u]})
        if (across(c) && wall > u0 && wall < u1) {
          AddCellPieces(b, axis, side, u0, wall, v0, v1, cells, out);
          AddCellPieces(b, axis, side, wall, u1, v0, v1, cells, out);
          return;
        }
    for (const Cell &c : cells)
      for (float wall : {c.mins[v], c.maxs[v]})
        if (across(c) && wall > v0 && wall < v1) {
          AddCellPieces(b, axis, side, u0, u1, v0, wall, cells, out);
          AddCellPieces(b, axis, side, u0, u1, wall, v1, cells, out);
          return;
        }
  }
  out->push_back(std::move(s));
}

// The six axial faces of a box brush, each cut to the given cells (none: whole).
void AddBrushFaces(const Brush &b, std::vector<Surface> *out, const std::vector<Cell> &cells = {}) {
  for (int axis = 0; axis < 3; ++axis)
    for (int side = 0; side < 2; ++side) {
      const int u = (axis + 1) % 3, v = (axis + 2) % 3;
      AddCellPieces(b, axis, side, b.mins[u], b.maxs[u], b.mins[v], b.maxs[v], cells, out);
    }
}

void AddTerrain(const Terrain &t, std::vector<Surface> *out) {
  Surface s;
  s.material = t.material;
  const int w = t.columns + 1;
  auto height = [&](int c, int r) { return t.heights[static_cast<size_t>(r * w + c)]; };
  for (int r = 0; r <= t.rows; ++r)
    for (int c = 0; c <= t.columns; ++c) {
      Vertex v{};
      v.xyz = {t.origin[0] + c * t.cellSize, t.origin[1] + r * t.cellSize, t.origin[2] + height(c, r)};
      const float dx = height(std::min(c + 1, t.columns), r) - height(std::max(c - 1, 0), r);
      const float dy = height(c, std::min(r + 1, t.rows)) - height(c, std::max(r - 1, 0));
      Vec3 n{-dx, -dy, 2.0f * t.cellSize};
      const float len = std::sqrt(Dot(n, n));
      for (float &x : n) x /= len;
      v.normal = n;
      v.tangent = {1, 0, 0};
      v.binormal = {0, 1, 0};
      v.st[0] = v.xyz[0] / kTexelDensity;
      v.st[1] = v.xyz[1] / kTexelDensity;
      s.verts.push_back(v);
    }
  for (int r = 0; r < t.rows; ++r)
    for (int c = 0; c < t.columns; ++c) {
      const uint16_t a = static_cast<uint16_t>(r * w + c), b = static_cast<uint16_t>(a + 1),
                     d = static_cast<uint16_t>(a + w), e = static_cast<uint16_t>(d + 1);
      s.indices.insert(s.indices.end(), {a, b, e, a, e, d});
    }
  s.axisU = 0;
  s.axisV = 1;
  Bound(&s);
  out->push_back(std::move(s));
}

// The sun and ambient light of the worldspawn.
struct Sun {
  float ambient = 0.2f;
  float light = 1.0f;
  Vec3 toSun{0, 0, 1};
  Vec3 color{1, 1, 1};
};

float KeyFloat(const Entity &e, const char *key, float fallback) {
  for (const auto &kv : e.keys)
    if (kv.first == key) return std::strtof(kv.second.c_str(), nullptr);
  return fallback;
}

Sun ReadSun(const MapDescription &desc) {
  Sun sun;
  const Entity *world = nullptr;
  for (const Entity &e : desc.entities)
    for (const auto &kv : e.keys)
      if (kv.first == "classname" && kv.second == "worldspawn" && !world) world = &e;
  if (!world) return sun;
  sun.ambient = KeyFloat(*world, "ambient", sun.ambient);
  if (sun.ambient > 2.0f) sun.ambient *= 0.015686275f;
  sun.light = KeyFloat(*world, "sunlight", sun.light);
  for (const auto &kv : world->keys) {
    float v[3] = {0, 0, 0};
    if (kv.first == "sundirection" && sscanf(kv.second.c_str(), "%f %f %f", &v[0], &v[1], &v[2]) >= 2) {
      const float pitch = v[0] * 0.017453292f, yaw = v[1] * 0.017453292f;
      sun.toSun = {std::cos(pitch) * std::cos(yaw), std::cos(pitch) * std::sin(yaw), -std::sin(pitch)};
    }
    if (kv.first == "suncolor" && sscanf(kv.second.c_str(), "%f %f %f", &v[0], &v[1], &v[2]) == 3) {
      const float m = std::max({v[0], v[1], v[2]});
      if (m > 0) sun.color = {v[0] / m, v[1] / m, v[2] / m};
    }
  }
  return sun;
}

// Whether a ray from p toward the sun leaves the world without meeting a brush.
bool SeesSun(const MapDescription &desc, const Vec3 &p, const Vec3 &dir) {
  for (const Brush &b : desc.world) {
    float t0 = 1e-3f, t1 = 1e5f;
    bool hit = true;
    for (int k = 0; k < 3 && hit; ++k) {
      if (std::fabs(dir[k]) < 1e-8f) {
        if (p[k] <= b.mins[k] || p[k] >= b.maxs[k]) hit = false;
        continue;
      }
      float a = (b.mins[k] - p[k]) / dir[k], c = (b.maxs[k] - p[k]) / dir[k];
      if (a > c) std::swap(a, c);
      t0 = std::max(t0, a);
      t1 = std::min(t1, c);
      if (t0 > t1) hit = false;
    }
    if (hit) return false;
  }
  return true;
}

// The baked light of a luxel leaves the sun out: the sun is the primary light of each surface that
// no shadow-casting light takes, which the lit shaders add themselves. What the lightmap keeps of
// the sun is whether it reaches the luxel (the primary image); the light from elsewhere is the
// secondary image's colour.
float BakedLight(const Sun &sun) { return std::clamp(sun.ambient, 0.0f, 1.0f); }

bool SunReaches(const MapDescription &desc, const Sun &sun, const Vec3 &p, const Vec3 &n) {
  if (Dot(n, sun.toSun) <= 0) return false;
  const Vec3 q{p[0] + n[0], p[1] + n[1], p[2] + n[2]};
  return SeesSun(desc, q, sun.toSun);
}

// Rows of a page left unused at its top: the renderer writes the light definitions' attenuation
// into the first texel row of every secondary image, which a luxel must not be filtered with.
constexpr int kReservedRows = 4;

struct Pages {
  std::vector<std::vector<uint8_t>> primary;  // 1024 x 1024 bytes each: the sun reaches (255) or not
  std::vector<std::vector<uint8_t>> baked;    // 1024 x 1024 bytes each: the light from elsewhere
  int x = 0, y = kReservedRows, shelf = 0;
  void AddPage() {
    primary.emplace_back(static_cast<size_t>(kLightmapSize) * kLightmapSize, 0);
    baked.emplace_back(static_cast<size_t>(kLightmapSize) * kLightmapSize, 0);
  }
  // Places a w x h rectangle (with a texel of border) on the current page, or a new one.
  bool Place(int w, int h, int *page, int *px, int *py) {
    if (w + 2 > kLightmapSize || h + 2 + kReservedRows > kLightmapSize) return false;
    if (primary.empty()) AddPage();
    if (x + w + 2 > kLightmapSize) x = 0, y += shelf, shelf = 0;
    if (y + h + 2 > kLightmapSize) {
      if (static_cast<int>(primary.size()) == kMaxLightmaps) return false;
      AddPage();
      x = shelf = 0;
      y = kReservedRows;
    }
    *page = static_cast<int>(primary.size()) - 1;
    *px = x + 1;
    *py = y + 1;
    x += w + 2;
    shelf = std::max(shelf, h + 2);
    return true;
  }
};

void Bake(const MapDescription &desc, const Sun &sun, std::vector<Surface> *surfaces, Pages *pages) {
  for (Surface &s : *surfaces) {
    const int u = s.axisU, v = s.axisV;
    const float width = s.maxs[u] - s.mins[u], height = s.maxs[v] - s.mins[v];
    s.lmW = std::max(2, static_cast<int>(std::ceil(width / kLuxel)) + 1);
    s.lmH = std::max(2, static_cast<int>(std::ceil(height / kLuxel)) + 1);
    int page = 0;
    if (!pages->Place(s.lmW, s.lmH, &page, &s.lmX, &s.lmY)) continue;  // no room: unlit
    s.lightmap = page;
    std::vector<uint8_t> &reach = pages->primary[static_cast<size_t>(page)];
    std::vector<uint8_t> &baked = pages->baked[static_cast<size_t>(page)];
    const Vec3 n = s.verts[0].normal;
    for (int ty = -1; ty <= s.lmH; ++ty)
      for (int tx = -1; tx <= s.lmW; ++tx) {
        Vec3 p = s.verts[0].xyz;
        p[u] = s.mins[u] + std::clamp(tx, 0, s.lmW - 1) * kLuxel;
        p[v] = s.mins[v] + std::clamp(ty, 0, s.lmH - 1) * kLuxel;
        if (s.axisU == 0 && s.axisV == 1 && s.verts.size() > 4) {
          // Terrain: the height of the nearest vertex.
          float best = 3e38f;
          for (const Vertex &vert : s.verts) {
            const float d = std::fabs(vert.xyz[0] - p[0]) + std::fabs(vert.xyz[1] - p[1]);
            if (d < best) best = d, p[2] = vert.xyz[2];
          }
        }
        const size_t at = static_cast<size_t>(s.lmY + ty) * kLightmapSize + static_cast<size_t>(s.lmX + tx);
        // A surface whose primary light casts a shadow map is shadowed at run time: its light
        // reaches every luxel here.
        reach[at] = s.primaryLight != 1 || SunReaches(desc, sun, p, n) ? 255 : 0;
        baked[at] = static_cast<uint8_t>(BakedLight(sun) * 255.0f + 0.5f);
      }
    for (Vertex &vert : s.verts) {
      const float fu = (vert.xyz[u] - s.mins[u]) / kLuxel, fv = (vert.xyz[v] - s.mins[v]) / kLuxel;
      vert.lm[0] = (s.lmX + fu + 0.5f) / kLightmapSize;
      vert.lm[1] = (s.lmY + fv + 0.5f) / kLightmapSize;
    }
  }
}

// One lightmap record of lump 1: the secondary image's two halves, then the primary image. Each
// half is the baked light at half resolution (texel x, y of a half covers luxels 2x..2x+1, 2y..2y+1), grey with
// full alpha; the shaders read the first half at half the lightmap's v.
std::vector<uint8_t> LightmapLump(const Pages &pages) {
  std::vector<uint8_t> lump;
  lump.reserve(pages.primary.size() * kLightmapLumpSize);
  for (size_t page = 0; page < pages.primary.size(); ++page) {
    const std::vector<uint8_t> &baked = pages.baked[page];
    for (int half = 0; half < 2; ++half)
      for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x) {
          // The brightest of the four luxels, so that a surface's edge does not take in the dark of
          // the unused texels beside it.
          uint8_t g = 0;
          for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx)
              g = std::max(g, baked[static_cast<size_t>(2 * y + dy) * kLightmapSize + 2 * static_cast<size_t>(x) + dx]);
          lump.insert(lump.end(), {g, g, g, 255});
        }
    lump.insert(lump.end(), pages.primary[page].begin(), pages.primary[page].end());
  }
  return lump;
}

// The light grid every 32 x 32 x 64 units over the cells: rows along x, columns along y, two
// colours (in and out of the sun).
void LightGrid(const MapDescription &desc, const Sun &sun, const Vec3 &mins, const Vec3 &maxs,
               std::map<uint32_t, std::vector<uint8_t>> *lumps) {
  auto grid = [](float w, float step, int bias) { return static_cast<int>(std::floor(w / step)) + bias; };
  const int g0[3] = {grid(mins[0], 32, 4096), grid(mins[1], 32, 4096), grid(mins[2], 64, 2048)};
  const int g1[3] = {grid(maxs[0], 32, 4096) + 1, grid(maxs[1], 32, 4096) + 1, grid(maxs[2], 64, 2048) + 1};
  for (int k = 0; k < 3; ++k)
    if (g0[k] < 0 || g1[k] > 65535 || g1[k] < g0[k]) throw std::runtime_error("the world is too large for its light grid");
  const int rows = g1[0] - g0[0] + 1, cols = g1[1] - g0[1] + 1, heights = g1[2] - g0[2] + 1;
  if (heights > 255) throw std::runtime_error("the world is too tall for its light grid");

  // Colours: each of the 56 sample directions lit by the ambient and, for the first, the sun.
  Bytes colors;
  for (int lit = 1; lit >= 0; --lit) {
    for (int a = 0; a < 4; ++a)
      for (int b = 0; b < 4; ++b)
        for (int c = 0; c < 4; ++c) {
          if (a > 0 && a < 3 && b > 0 && b < 3 && c > 0 && c < 3) continue;
          const float fa = -1.0f + 2.0f * a / 3, fb = -1.0f + 2.0f * b / 3, fc = -1.0f + 2.0f * c / 3;
          Vec3 d{-0.23570226f * fc - 0.40824828f * fb + 0.33333334f * fa,
                 -0.23570226f * fc + 0.40824828f * fb + 0.33333334f * fa, 0.47140452f * fc + 0.33333334f * fa};
          const float len = std::sqrt(Dot(d, d));
          for (float &x : d) x /= len;
          float value = sun.ambient + (lit ? sun.light * std::max(0.0f, Dot(d, sun.toSun)) : 0.0f);
          for (int ch = 0; ch < 3; ++ch)
            colors.U8(static_cast<uint32_t>(std::clamp(value * (lit ? sun.color[ch] : 1.0f), 0.0f, 1.0f) * 255));
        }
  }
  Bytes entries, rowData, header;
  for (int k = 0; k < 3; ++k) header.U16(static_cast<uint32_t>(g0[k]));
  for (int k = 0; k < 3; ++k) header.U16(static_cast<uint32_t>(g1[k]));
  header.U32(0), header.U32(1);
  uint32_t entryCount = 0;
  for (int r = 0; r < rows; ++r) {
    if (rowData.data.size() / 4 > 0xFFFE) throw std::runtime_error("the light grid's rows are too long");
    header.U16(static_cast<uint32_t>(rowData.data.size() / 4));
    rowData.U16(static_cast<uint32_t>(g0[1])), rowData.U16(static_cast<uint32_t>(cols));
    rowData.U16(static_cast<uint32_t>(g0[2])), rowData.U16(static_cast<uint32_t>(heights));
    rowData.U32(entryCount);
    for (int c = 0; c < cols; c += 255) {
      rowData.U8(static_cast<uint32_t>(std::min(255, cols - c)));
      rowData.U8(static_cast<uint32_t>(heights));
      rowData.U8(0);
    }
    while (rowData.data.size() & 3) rowData.U8(0);
    for (int c = 0; c < cols; ++c)
      for (int z = 0; z < heights; ++z) {
        const Vec3 p{(g0[0] + r - 4096) * 32.0f, (g0[1] + c - 4096) * 32.0f, (g0[2] + z - 2048) * 64.0f + 1.0f};
        const bool lit = SeesSun(desc, p, sun.toSun);
        entries.U16(lit ? 0 : 1), entries.U8(lit ? 1 : 0), entries.U8(0);
        ++entryCount;
      }
  }
  (*lumps)[2] = entries.data;
  (*lumps)[3] = colors.data;
  (*lumps)[44] = header.data;
  (*lumps)[45] = rowData.data;
}

// A box lies wholly inside a region when, along each slab, its centre's offset from the slab's
// centre plus its extent along the slab stays within the half-width.
bool BoxInsideRegion(const LightRegion &r, const Vec3 &centre, const Vec3 &half) {
  static const float kDirs[9][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {1, -1, 0},
                                    {1, 0, 1}, {1, 0, -1}, {0, 1, 1}, {0, 1, -1}};
  const auto inside = [&](const float *dir, float slabCentre, float halfWidth) {
    float d = 0, extent = 0;
    for (int k = 0; k < 3; ++k) d += dir[k] * centre[k], extent += std::fabs(dir[k]) * half[k];
    return std::fabs(d - slabCentre) + extent <= halfWidth;
  };
  for (int i = 0; i < 9; ++i)
    if (!inside(kDirs[i], r.slabs[static_cast<size_t>(i)], r.slabs[static_cast<size_t>(9 + i)])) return false;
  for (const std::array<float, 5> &slab : r.extraSlabs)
    if (!inside(slab.data(), slab[3], slab[4])) return false;
  return true;
}

// The first shadow-casting light with a region wholly holding the surface; the two lights every
// map carries come first. Maps before version 15 carry no lights of their own.
int PrimaryLightFor(const MapDescription &desc, const Surface &s) {
  if (desc.version < 15) return 1;
  // A surface's primary light is a byte.
  for (size_t i = 0; i < desc.lights.size() && i + 2 <= 255; ++i) {
    const PrimaryLight &l = desc.lights[i];
    if (!l.castsShadow) continue;
    Vec3 centre, half;
    for (int k = 0; k < 3; ++k)
      centre[k] = (s.mins[k] + s.maxs[k]) / 2 - l.origin[k], half[k] = (s.maxs[k] - s.mins[k]) / 2;
    for (const LightRegion &r : l.regions)
      if (BoxInsideRegion(r, centre, half)) return static_cast<int>(i) + 2;
  }
  return 1;
}

bool Inside(const Cell &c, const Vec3 &p) {
  for (int k = 0; k < 3; ++k)
    if (p[k] < c.mins[k] || p[k] > c.maxs[k]) return false;
  return true;
}
}  // namespace

RendererWorld BuildRendererWorld(const MapDescription &desc, const std::vector<std::pair<Vec3, Vec3>> &leafRegions,
                                 const std::function<uint32_t(const Vec3 &, float)> &addPlane) {
  RendererWorld out;
  const int materialCount = static_cast<int>(desc.materials.size());
  // Surfaces: the world's visible faces, then each submodel's.
  std::vector<Surface> world;
  for (const Brush &b : desc.world)
    if (b.material >= 0 && b.material < materialCount && !NoDraw(desc.materials[static_cast<size_t>(b.material)]))
      AddBrushFaces(b, &world, desc.cells);
  for (const Terrain &t : desc.terrain)
    if (!NoDraw(desc.materials[static_cast<size_t>(t.material)])) AddTerrain(t, &world);

  std::vector<Cell> cells = desc.cells;
  Vec3 worldMins{3e38f, 3e38f, 3e38f}, worldMaxs{-3e38f, -3e38f, -3e38f};
  for (const Surface &s : world)
    for (int k = 0; k < 3; ++k) worldMins[k] = std::min(worldMins[k], s.mins[k]), worldMaxs[k] = std::max(worldMaxs[k], s.maxs[k]);
  if (world.empty()) worldMins = {-1, -1, -1}, worldMaxs = {1, 1, 1};
  if (cells.empty()) cells.push_back({worldMins, worldMaxs});
  if (cells.size() > 1024) throw std::runtime_error("too many cells");

  // Each world surface belongs to the cell holding it whole (its faces were cut to the cells), else
  // to the cell holding its centre (the first one; else cell 0), and the cells' surfaces are
  // contiguous.
  for (Surface &s : world) {
    s.primaryLight = PrimaryLightFor(desc, s);
    if (s.cell >= 0) continue;
    const Vec3 c{(s.mins[0] + s.maxs[0]) / 2, (s.mins[1] + s.maxs[1]) / 2, (s.mins[2] + s.maxs[2]) / 2};
    s.cell = 0;
    for (size_t i = 0; i < cells.size(); ++i)
      if (Inside(cells[i], c)) {
        s.cell = static_cast<int>(i);
        break;
      }
  }
  std::stable_sort(world.begin(), world.end(), [](const Surface &a, const Surface &b) { return a.cell < b.cell; });
  std::vector<Surface> all = world;
  out.modelSurfaces.push_back({0, static_cast<uint16_t>(world.size())});
  for (const Submodel &sm : desc.submodels) {
    const size_t start = all.size();
    for (const Brush &b : sm.brushes)
      if (b.material >= 0 && b.material < materialCount && !NoDraw(desc.materials[static_cast<size_t>(b.material)]))
        AddBrushFaces(b, &all);
    out.modelSurfaces.push_back({static_cast<uint16_t>(start), static_cast<uint16_t>(all.size() - start)});
  }
  if (all.size() > 65535) throw std::runtime_error("too many surfaces");

  const Sun sun = ReadSun(desc);
  Pages pages;
  Bake(desc, sun, &all, &pages);
  if (!pages.primary.empty()) out.lumps[1] = LightmapLump(pages);

  // Surfaces, vertices, indices.
  Bytes surfaces, verts, indices;
  int firstVertex = 0, firstIndex = 0;
  for (const Surface &s : all) {
    surfaces.U16(static_cast<uint32_t>(s.material)), surfaces.U8(static_cast<uint32_t>(s.lightmap)), surfaces.U8(0);
    surfaces.U8(static_cast<uint32_t>(desc.version <= 14 ? s.primaryLight - 1 : s.primaryLight));  // old versions count from 0
    surfaces.U8(0), surfaces.U8(1);
    for (int i = 0; i < 5; ++i) surfaces.U8(0);
    surfaces.I32(0), surfaces.I32(firstVertex);
    surfaces.U16(static_cast<uint32_t>(s.verts.size())), surfaces.U16(static_cast<uint32_t>(s.indices.size()));
    surfaces.I32(firstIndex);
    for (const Vertex &v : s.verts) {
      verts.V3(v.xyz), verts.V3(v.normal);
      verts.U32(0xFFFFFFFF);
      verts.F32(v.st[0]), verts.F32(v.st[1]), verts.F32(v.lm[0]), verts.F32(v.lm[1]);
      verts.V3(v.tangent), verts.V3(v.binormal);
    }
    for (uint16_t i : s.indices) indices.U16(i);
    firstVertex += static_cast<int>(s.verts.size());
    firstIndex += static_cast<int>(s.indices.size());
  }
  out.lumps[9] = surfaces.data;
  out.lumps[10] = verts.data;
  out.lumps[11] = indices.data;

  // Per cell one cull group and an AABB tree: a root over the cell's surfaces with a child per 16.
  Bytes groups, groupIndices, trees, cellBytes, portals, portalVerts;
  std::vector<int> treeRoot(cells.size()), cellFirst(cells.size()), cellCount(cells.size(), 0);
  int treeCount = 0;
  for (size_t c = 0; c < cells.size(); ++c) {
    int first = 0;
    while (first < static_cast<int>(world.size()) && world[static_cast<size_t>(first)].cell < static_cast<int>(c)) ++first;
    int count = 0;
    while (first + count < static_cast<int>(world.size()) && world[static_cast<size_t>(first + count)].cell == static_cast<int>(c))
      ++count;
    cellFirst[c] = first;
    cellCount[c] = count;
    Vec3 mins{0, 0, 0}, maxs{0, 0, 0};
    for (int i = 0; i < count; ++i)
      for (int k = 0; k < 3; ++k) {
        const Surface &s = world[static_cast<size_t>(first + i)];
        mins[k] = i ? std::min(mins[k], s.mins[k]) : s.mins[k];
        maxs[k] = i ? std::max(maxs[k], s.maxs[k]) : s.maxs[k];
      }
    groups.V3(mins), groups.V3(maxs), groups.I32(first), groups.I32(count);
    groupIndices.U32(static_cast<uint32_t>(c));
    treeRoot[c] = treeCount;
    const int children = count > 16 ? (count + 15) / 16 : 0;
    trees.I32(first), trees.I32(count), trees.I32(children);
    for (int k = 0; k < children; ++k)
      trees.I32(first + 16 * k), trees.I32(std::min(16, count - 16 * k)), trees.I32(0);
    treeCount += 1 + children;
  }
  if (treeCount > 65535) throw std::runtime_error("too many AABB nodes");

  // Portals, each in the list of the cell it leaves.
  std::vector<std::vector<std::array<uint32_t, 4>>> cellPortals(cells.size());  // plane, cell, first vertex, count
  uint32_t vertexCount = 0;
  for (const Portal &p : desc.portals) {
    if (p.from < 0 || p.to < 0 || p.from >= static_cast<int>(cells.size()) || p.to >= static_cast<int>(cells.size()) ||
        p.from == p.to)
      throw std::runtime_error("a portal names cells that do not exist");
    int flat = -1;
    for (int k = 0; k < 3; ++k)
      if (p.mins[k] == p.maxs[k]) flat = k;
    if (flat < 0) throw std::runtime_error("a portal must be flat along one axis");
    const int u = (flat + 1) % 3, v = (flat + 2) % 3;
    const float at = p.mins[flat];
    for (int dirn = 0; dirn < 2; ++dirn) {
      const int from = dirn ? p.to : p.from, to = dirn ? p.from : p.to;
      const float toCentre = (cells[static_cast<size_t>(to)].mins[flat] + cells[static_cast<size_t>(to)].maxs[flat]) / 2;
      Vec3 n{0, 0, 0};
      n[flat] = toCentre >= at ? 1.0f : -1.0f;
      const uint32_t plane = addPlane(n, n[flat] * at);
      cellPortals[static_cast<size_t>(from)].push_back({plane, static_cast<uint32_t>(to), vertexCount, 4});
      const float cu[4] = {p.mins[u], p.maxs[u], p.maxs[u], p.mins[u]};
      const float cv[4] = {p.mins[v], p.mins[v], p.maxs[v], p.maxs[v]};
      for (int c = 0; c < 4; ++c) {
        Vec3 q{0, 0, 0};
        q[flat] = at, q[u] = cu[c], q[v] = cv[c];
        portalVerts.V3(q);
      }
      vertexCount += 4;
    }
  }
  uint32_t portalCount = 0;
  for (size_t c = 0; c < cells.size(); ++c) {
    const Cell &cell = cells[c];
    cellBytes.V3(cell.mins), cellBytes.V3(cell.maxs);
    cellBytes.U16(static_cast<uint32_t>(treeRoot[c])), cellBytes.U16(0);
    cellBytes.I32(static_cast<int32_t>(portalCount)), cellBytes.I32(static_cast<int32_t>(cellPortals[c].size()));
    cellBytes.I32(static_cast<int32_t>(c)), cellBytes.I32(1);
    if (desc.version > 21) {
      cellBytes.U8(0);
      for (int i = 0; i < 67; ++i) cellBytes.U8(0);
    } else if (desc.version <= 14) {
      for (int i = 0; i < 8; ++i) cellBytes.U8(0);
    }
    for (const auto &portal : cellPortals[c]) {
      portals.U32(portal[0]), portals.U32(portal[1]), portals.U32(portal[2]), portals.U8(portal[3]);
      portals.U8(0), portals.U8(0), portals.U8(0);
    }
    portalCount += static_cast<uint32_t>(cellPortals[c].size());
  }
  out.lumps[12] = groups.data;
  out.lumps[13] = groupIndices.data;
  out.lumps[19] = portalVerts.data;
  out.lumps[24] = trees.data;
  out.lumps[25] = cellBytes.data;
  out.lumps[26] = portals.data;

  // Distance-level groups: a group record, its distance table (the near limit, then one entry per
  // level with its surfaces' range) and the surfaces by map-file index.
  if (!desc.lodGroups.empty()) {
    Bytes lodGroups, lodLevels, lodSurfaces;
    uint32_t levelCount = 0, surfaceCount = 0;
    for (size_t g = 0; g < desc.lodGroups.size(); ++g) {
      const LodGroup &group = desc.lodGroups[g];
      lodGroups.V3(group.origin), lodGroups.F32(group.farDist);
      lodGroups.U32(levelCount), lodGroups.U16(static_cast<uint32_t>(group.levelDists.size())), lodGroups.U16(0);
      lodLevels.F32(group.nearDist), lodLevels.U32(0), lodLevels.U16(0), lodLevels.U16(0);
      ++levelCount;
      for (size_t l = 0; l < group.levelDists.size(); ++l) {
        const uint32_t first = surfaceCount;
        for (size_t i = 0; i < world.size(); ++i)
          if (all[i].lodGroup == static_cast<int>(g) && all[i].lodLevel == static_cast<int>(l)) {
            lodSurfaces.U32(static_cast<uint32_t>(i));
            ++surfaceCount;
          }
        lodLevels.F32(group.levelDists[l]), lodLevels.U32(first), lodLevels.U16(surfaceCount - first), lodLevels.U16(0);
        ++levelCount;
      }
    }
    out.lumps[59] = lodGroups.data;
    out.lumps[60] = lodLevels.data;
    out.lumps[61] = lodSurfaces.data;
  }

  // Each leaf takes the cell holding its centre; the open leafs at the world's edge are cut to the
  // cells' bounds first.
  Vec3 allMins = cells[0].mins, allMaxs = cells[0].maxs;
  for (const Cell &c : cells)
    for (int k = 0; k < 3; ++k) allMins[k] = std::min(allMins[k], c.mins[k]), allMaxs[k] = std::max(allMaxs[k], c.maxs[k]);
  for (const auto &[mins, maxs] : leafRegions) {
    Vec3 c;
    for (int k = 0; k < 3; ++k) c[k] = (std::max(mins[k], allMins[k]) + std::min(maxs[k], allMaxs[k])) / 2;
    int16_t cell = -1;
    for (size_t i = 0; i < cells.size(); ++i)
      if (Inside(cells[i], c)) {
        cell = static_cast<int16_t>(i);
        break;
      }
    out.leafCells.push_back(cell);
  }

  // The light grid over the cells (versions that keep the grid as rows).
  if (desc.version > 15) LightGrid(desc, sun, allMins, allMaxs, &out.lumps);
  return out;
}

}  // namespace mapwriter
