#pragma once
// Small renderer worlds for tests: the renderer's lumps (surfaces, trees, cells, portals, light
// grid, probes) added to a map the map writer builds, materials with just the technique sets the
// world load asks about, and static models with bounds.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <cstdio>
#include <cstring>

#include "collision/collision_public.h"
#include "database/database_public.h"
#include "fixtures/drop_error.h"
#include "fixtures/map_fixture.h"
#include "gfx/gfx_public.h"
#include "gfx/r_material.h"
#include "gfx/r_world_load.h"
#include "mapwriter/mapwriter.h"

namespace worldfix {

using mapwriter::Vec3;

// The drop error f ends in, without the untranslated-text marker ("<none>" without one).
template <typename F>
std::string Error(F f) {
  std::string e = DropError(f);
  if (!e.empty() && e[0] == '\x15') e.erase(0, 1);
  return e;
}

struct Surface {
  uint16_t material = 0;
  uint8_t lightmap = 31;
  uint8_t probe = 0;
  uint8_t primaryLight = 0;
  uint8_t flag5 = 0, flag6 = 1;
  int32_t layerOffset = 0;
  std::vector<Vec3> verts;
  std::vector<uint16_t> indices;
};
// A square of two triangles at height z over [x0, x1] x [y0, y1].
Surface Quad(uint16_t material, float x0, float y0, float x1, float y1, float z);

struct AabbNode {
  int32_t firstSurface = 0, surfaceCount = 0, childCount = 0;
};
struct Cell {
  Vec3 mins{-1e4f, -1e4f, -1e4f}, maxs{1e4f, 1e4f, 1e4f};
  uint16_t aabbTree = 0;
  int32_t firstPortal = 0, portalCount = 0, firstCullGroup = 0, cullGroupCount = 0;
  std::vector<uint8_t> probes;
};
struct Portal {
  uint32_t plane = 0, cell = 0, firstVertex = 0;
  uint8_t vertexCount = 0;
};

// The renderer's part of a map. Left empty, the trees and cells are made: one AABB node over all
// surfaces and one cell holding every leaf; model 0 takes every surface.
struct RendererLumps {
  std::vector<Surface> surfaces;
  std::vector<AabbNode> aabb;
  bool noCells = false;
  std::vector<Cell> cells;
  std::vector<Portal> portals;
  std::vector<Vec3> portalVerts;
  std::vector<int16_t> leafCells;   // per leaf; empty: cell 0 (or -1 without cells)
  std::vector<uint8_t> lightmaps;   // lump 1 as is
  int probeCount = 0;               // probes 1.. at x = 100 * i
  std::vector<mapwriter::BspLump> extra;  // written as given, replacing what the builder made
};

// A source lightmap of the lump-1 layout with every byte `value`.
std::vector<uint8_t> Lightmap(uint8_t value);

std::vector<mapwriter::BspLump> Lumps(const mapwriter::MapDescription &desc, const RendererLumps &r);
std::vector<uint8_t> Map(const mapwriter::MapDescription &desc, const RendererLumps &r);
// Writes the map at the game path and loads the map file, the collision world and the engine
// world, as a client does before its renderer loads the world.
void LoadMapFile(const std::string &path, const std::vector<uint8_t> &bytes);

// Materials as the world load sees them.
struct MaterialSpec {
  uint8_t flags = 0;
  bool lit = true;
  bool emissive = false;
  uint8_t samplerFlags = 0;  // 2 or 4: a pass samples the lightmap
  bool blendweight = false;  // a pass maps vertex source 9
  uint8_t primarySort = 0;
  uint16_t sortIndex = 0;
  bool techniqueSet = true;
};
class Materials {
 public:
  Materials();
  material_t *Add(const std::string &name, const MaterialSpec &spec);
  // The registered one, or a plain lit one made for the name.
  material_t *Get(const std::string &name);
  // Installs Get as the world's material loader (and removes it again at destruction).
  void Install();
  ~Materials();

 private:
  struct entry_t;
  std::map<std::string, std::unique_ptr<entry_t>> all_;
  bool installed_ = false;
};

// Static models: a box model per name ("default_static_model" among them unless removed).
class Models {
 public:
  Models();
  ~Models();
  XModel *Add(const std::string &name, Vec3 mins, Vec3 maxs, uint8_t flags = 1, float lodDist = 1000.0f);
  void Remove(const std::string &name);
  void Install();

 private:
  std::map<std::string, std::unique_ptr<XModel>> all_;
  std::map<std::string, std::string> names_;
  bool installed_ = false;
  bool (*savedIsDefault_)(const XModel *) = nullptr;
};

// ---- definitions ----


namespace detail {

inline void Replace(std::vector<mapwriter::BspLump> *lumps, uint32_t id, std::vector<uint8_t> bytes) {
  for (mapwriter::BspLump &l : *lumps)
    if (l.id == id) {
      l.bytes = std::move(bytes);
      return;
    }
  lumps->push_back({id, std::move(bytes)});
}
}  // namespace detail

// The small world with a pool in square (0, 0) of a 3 x 3 static water grid (squares of 400 units
// from -400, the water at 64), written as "maps/mp/pool.d3dbsp" into the current game files and
// loaded by the engine core as "pool".
inline void LoadPoolWorld() {
  mapwriter::MapDescription d = fixtures::SmallWorld();
  mapwriter::MapDescription parsed;
  std::string error;
  ASSERT_TRUE(mapwriter::ParseDescription("watergrid -1 -1 2 2\nwater 0 0 64\n", &parsed, &error)) << error;
  d.water = parsed.water;
  fixtures::WriteFileBytes("maps/mp/pool.d3dbsp", mapwriter::BuildMap(d));
  Com_LoadBsp("maps/mp/pool.d3dbsp");
  Com_LoadWorldFromBsp("pool");
}

inline Surface Quad(uint16_t material, float x0, float y0, float x1, float y1, float z) {
  Surface s;
  s.material = material;
  s.verts = {{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}};
  s.indices = {0, 1, 2, 0, 2, 3};
  return s;
}

inline std::vector<uint8_t> Lightmap(uint8_t value) { return std::vector<uint8_t>(LIGHTMAP_LUMP_SIZE, value); }

inline std::vector<mapwriter::BspLump> Lumps(const mapwriter::MapDescription &desc, const RendererLumps &r) {
  std::vector<mapwriter::BspLump> lumps = mapwriter::BuildLumps(desc);
  const bool v31 = desc.version > 21;
  mapwriter::Bytes surfaces, verts, indices;
  int firstVertex = 0, firstIndex = 0;
  for (const Surface &s : r.surfaces) {
    surfaces.U16(s.material), surfaces.U8(s.lightmap), surfaces.U8(s.probe), surfaces.U8(s.primaryLight);
    surfaces.U8(s.flag5), surfaces.U8(s.flag6);
    for (int i = 0; i < 5; ++i) surfaces.U8(0);
    surfaces.I32(s.layerOffset), surfaces.I32(firstVertex);
    surfaces.U16(static_cast<uint32_t>(s.verts.size())), surfaces.U16(static_cast<uint32_t>(s.indices.size()));
    surfaces.I32(firstIndex);
    for (const Vec3 &v : s.verts) {
      verts.V3(v);
      verts.V3({0, 0, 1});
      verts.U32(0xFFFFFFFF);
      verts.F32(v[0] / 64), verts.F32(v[1] / 64);
      verts.F32(0.25f), verts.F32(0.5f);
      verts.V3({1, 0, 0});
      verts.V3({0, 1, 0});
    }
    for (uint16_t i : s.indices) indices.U16(i);
    firstVertex += static_cast<int>(s.verts.size());
    firstIndex += static_cast<int>(s.indices.size());
  }
  detail::Replace(&lumps, RL_SURFACES, surfaces.data);
  detail::Replace(&lumps, RL_VERTICES, verts.data);
  detail::Replace(&lumps, RL_INDICES, indices.data);

  mapwriter::Bytes aabb;
  if (r.aabb.empty()) {
    aabb.I32(0), aabb.I32(static_cast<int32_t>(r.surfaces.size())), aabb.I32(0);
  } else {
    for (const AabbNode &n : r.aabb) aabb.I32(n.firstSurface), aabb.I32(n.surfaceCount), aabb.I32(n.childCount);
  }
  detail::Replace(&lumps, RL_AABB_TREES, aabb.data);

  std::vector<Cell> cells = r.cells;
  if (cells.empty() && !r.noCells) cells.push_back(Cell{});
  mapwriter::Bytes cellBytes;
  for (const Cell &c : cells) {
    cellBytes.V3(c.mins), cellBytes.V3(c.maxs);
    cellBytes.U16(c.aabbTree), cellBytes.U16(0);
    cellBytes.I32(c.firstPortal), cellBytes.I32(c.portalCount);
    cellBytes.I32(c.firstCullGroup), cellBytes.I32(c.cullGroupCount);
    if (v31) {
      cellBytes.U8(static_cast<uint32_t>(c.probes.size()));
      for (int i = 0; i < 67; ++i) cellBytes.U8(i < static_cast<int>(c.probes.size()) ? c.probes[i] : 0);
    }
  }
  detail::Replace(&lumps, RL_CELLS, cellBytes.data);
  mapwriter::Bytes portals, portalVerts;
  for (const Portal &p : r.portals) {
    portals.U32(p.plane), portals.U32(p.cell), portals.U32(p.firstVertex), portals.U8(p.vertexCount);
    portals.U8(0), portals.U8(0), portals.U8(0);
  }
  for (const Vec3 &v : r.portalVerts) portalVerts.V3(v);
  detail::Replace(&lumps, RL_PORTALS, portals.data);
  detail::Replace(&lumps, RL_PORTAL_VERTICES, portalVerts.data);

  // Leaf cells and model 0's surfaces go into the collision lumps' renderer fields.
  for (mapwriter::BspLump &l : lumps) {
    if (l.id == RL_LEAFS && desc.version > 14) {
      const size_t leafs = l.bytes.size() / 24;
      for (size_t i = 0; i < leafs; ++i) {
        const int16_t cell = i < r.leafCells.size() ? r.leafCells[i] : cells.empty() ? -1 : 0;
        memcpy(&l.bytes[24 * i + 20], &cell, 2);
      }
    }
    if (l.id == RL_MODELS && l.bytes.size() >= 48) {
      const uint16_t start = 0, count = static_cast<uint16_t>(r.surfaces.size());
      memcpy(&l.bytes[24], &start, 2);
      memcpy(&l.bytes[28], &count, 2);
    }
  }
  if (!r.lightmaps.empty()) detail::Replace(&lumps, RL_LIGHTMAPS, r.lightmaps);
  if (r.probeCount) {
    mapwriter::Bytes probes;
    for (int i = 1; i <= r.probeCount; ++i) {
      probes.V3({100.0f * i, 0, 0});
      for (int k = 0; k < 64; ++k) probes.U8(0);
      for (int k = 0; k < 131064; ++k) probes.U8(static_cast<uint32_t>(i));
    }
    detail::Replace(&lumps, RL_REFLECTION_PROBES, probes.data);
  }
  for (const mapwriter::BspLump &e : r.extra) detail::Replace(&lumps, e.id, e.bytes);
  return lumps;
}

inline std::vector<uint8_t> Map(const mapwriter::MapDescription &desc, const RendererLumps &r) {
  return mapwriter::AssembleBsp(desc.version, Lumps(desc, r));
}

inline void LoadMapFile(const std::string &path, const std::vector<uint8_t> &bytes) {
  fixtures::WriteFileBytes(path, bytes);
  // The default light definition every named primary light falls back to.
  fixtures::WriteFileBytes("lights/light_dynamic", {0, 0});
  Com_LoadBsp(path.c_str());
  uint32_t checksum;
  CM_LoadMap(path.c_str(), &checksum);
  Com_LoadWorldFromBsp(path.c_str());
}

// ---- materials ----

struct Materials::entry_t {
  std::string name;
  material_t material{};
  techset_t set{};
  material_technique_t technique{};
  material_pass_t pass{};
  material_vertex_decl_t decl{};
};

namespace detail {
// Material names are found whatever their case.
inline std::string Key(std::string name) {
  for (char &c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return name;
}
}  // namespace detail

inline material_t *Materials::Add(const std::string &name, const MaterialSpec &spec) {
  auto e = std::make_unique<entry_t>();
  e->name = name;
  e->material.name = e->name.c_str();
  e->material.raw[MTL_RAW_FLAGS] = spec.flags;
  e->material.raw[MTL_RAW_SORT_KEY] = spec.primarySort;
  const uint32_t high = static_cast<uint32_t>(spec.primarySort & 0x3F) << 26 | static_cast<uint32_t>(spec.sortIndex & 0x7FF) << 1;
  Material_SetKeyTemplate(&e->material, static_cast<uint64_t>(high) << 32 | (spec.flags & MTL_FLAG_SHADOW_CASTER ? 1u << 20 : 0));
  e->set.name = e->name.c_str();
  e->technique.name = "t";
  e->technique.passCount = 1;
  e->technique.passes = &e->pass;
  e->pass.customSamplerFlags = spec.samplerFlags;
  e->pass.vertexDecl = &e->decl;
  if (spec.blendweight) {
    e->decl.raw[0] = 1;
    e->decl.raw[4] = 9;
    e->decl.raw[5] = 13;
  }
  if (spec.lit) e->set.techniques[8] = &e->technique;
  if (spec.emissive) e->set.techniques[5] = &e->technique;
  if (!spec.lit && !spec.emissive) e->set.techniques[0] = &e->technique;
  if (spec.techniqueSet) e->material.techniqueSet = &e->set;
  material_t *m = &e->material;
  all_[detail::Key(name)] = std::move(e);
  return m;
}

inline material_t *Materials::Get(const std::string &name) {
  auto it = all_.find(detail::Key(name));
  if (it != all_.end()) return &it->second->material;
  return Add(name, MaterialSpec{});
}

inline void Materials::Install() {
  installed_ = true;
  R_SetWorldMaterialLoader([this](const char *name) { return Get(name); });
}

inline Materials::Materials() = default;
inline Materials::~Materials() {
  if (installed_) R_SetWorldMaterialLoader(nullptr);
}

// ---- models ----

inline Models::Models() { Add("default_static_model", {-8, -8, 0}, {8, 8, 16}); }
inline Models::~Models() {
  if (installed_) R_SetWorldModelLoader(nullptr), gfx_world_hooks.modelIsDefault = savedIsDefault_;
}

inline XModel *Models::Add(const std::string &name, Vec3 mins, Vec3 maxs, uint8_t flags, float lodDist) {
  auto m = std::make_unique<XModel>();
  *m = XModel{};
  names_[name] = name;
  m->name = names_[name].c_str();
  for (int k = 0; k < 3; ++k) m->mins[k] = mins[k], m->maxs[k] = maxs[k];
  m->numLods = 1;
  m->lods[0].dist = lodDist;
  m->flags = flags;
  XModel *raw = m.get();
  all_[name] = std::move(m);
  return raw;
}

inline void Models::Remove(const std::string &name) { all_.erase(name); }

inline void Models::Install() {
  installed_ = true;
  // These models are the fixture's own, whatever the asset database holds.
  savedIsDefault_ = gfx_world_hooks.modelIsDefault;
  gfx_world_hooks.modelIsDefault = [](const XModel *model) { return model->isDefault != 0; };
  R_SetWorldModelLoader([this](const char *name) -> XModel * {
    auto it = all_.find(name);
    return it == all_.end() ? nullptr : it->second.get();
  });
}

#ifdef VK_SOURCE_DIR
// The project's demo map description, read from its source text.
inline bool ReadDemoMap(mapwriter::MapDescription *out, std::string *error) {
  std::string text;
  FILE *f = fopen(VK_SOURCE_DIR "/content/maps/mp_demo.txt", "rb");
  if (!f) {
    *error = "cannot open the demo map's text";
    return false;
  }
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof(buffer), f)) > 0;) text.append(buffer, n);
  fclose(f);
  return mapwriter::ParseDescription(text, out, error);
}
#endif

}  // namespace worldfix
