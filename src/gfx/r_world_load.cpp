// The renderer's world from the lumps of a map file: surfaces with their reordered indices, cull
// groups, AABB trees, cells, portals, the encoded cell tree, the surface order and the per-view
// arrays. Maps come from servers, so every index and count is checked before it is used.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>

#include "gfx/gfx_device.h"
#include "gfx/gfx_public.h"
#include "gfx/r_image.h"
#include "gfx/r_light_defs.h"
#include "gfx/r_light_shadowed.h"
#include "gfx/r_lod_fade.h"
#include "gfx/r_material.h"
#include "gfx/r_world_load.h"
#include "gfx/r_probes.h"
#include "gfx/r_water_draw.h"

// Scratch state of the load in progress, shared by the loading steps. R_LoadBspWorld resets it at
// both ends, so its pointers into the map file's lumps are not kept after a completed load.
r_world_load_scratch_t rwLoad;

namespace {
// Owns the loaded world. R_LoadBspWorld and R_NewLoadedWorld replace it, which destroys the world
// before it and leaves older pointers to that one dangling.
std::unique_ptr<gfx_world_t> g_world;
r_world_material_fn g_materialLoader;
r_world_model_fn g_modelLoader;

// An empty box starts inverted, with mins at +131072 and maxs at -131072, so the first point added
// sets both ends. SetOutdoorBounds also reads these values as a sign that nothing was added.
constexpr float kBoundsStart = 131072.0f;
// Trees come from the file: their walks stop at this depth.
constexpr int kMaxTreeDepth = 256;
// The cell tree is 16-bit words; past this many words it cannot be encoded.
constexpr size_t kMaxCellTreeWords = 1u << 20;
// Each cell copies the AABB tree it names. Cells of their own trees copy each node once; cells
// naming one tree between them copy it for each, and the copies are held to this many nodes.
constexpr size_t kMaxCellTreeNodes = size_t{1} << 21;
// The surfaces the nodes name, each gathered and sorted after the surface order: a map names each
// surface in a leaf and in the nodes above it. The lump's nodes and the cells' copies are held to
// this many.
constexpr size_t kMaxTreeSurfaceNames = size_t{1} << 23;

const char *LumpLabel(uint32_t lump) {
  switch (lump) {
    case RL_MATERIALS: return "materials";
    case RL_LIGHTMAPS: return "lightmaps";
    case RL_LIGHTGRID_ENTRIES: return "lightgrid entries";
    case RL_LIGHTGRID_COLORS: return "lightgrid colors";
    case RL_SURFACES: case RL_VERTICES: case RL_INDICES: case RL_LAYER_DATA: return "surfaces";
    case RL_CULL_GROUPS: return "cull groups";
    case RL_CULL_GROUP_INDICES: return "cull group indices";
    case RL_PORTAL_VERTICES: return "portal vertices";
    case RL_AABB_TREES: return "AABB trees";
    case RL_CELLS: return "cells";
    case RL_PORTALS: return "portals";
    case RL_NODES: case RL_LEAFS: return "nodes and leafs";
    case RL_MODELS: return "submodels";
    case RL_ENTITIES: return "entities";
    case RL_REFLECTION_PROBES: return "reflection probes";
    case RL_LIGHTGRID_HEADER: return "lightgrid header";
    case RL_LIGHTGRID_ROWS: return "lightgrid row data";
    case RL_LOD_GROUPS: case RL_LOD_LEVELS: case RL_LOD_SURFACES: return "distance levels";
    case RL_LIGHT_REGION_COUNTS: case RL_LIGHT_REGIONS: case RL_LIGHT_REGION_AXES: return "light regions";
    case RL_CORONAS: return "coronas";
    default: return "lump";
  }
}

void LoadingStep(const char *label) {
  R_Print("Loading %s...\n", label);
}

void ClearBounds(float mins[3], float maxs[3]) {
  for (int i = 0; i < 3; ++i) {
    mins[i] = kBoundsStart;
    maxs[i] = -kBoundsStart;
  }
}
void AddToBounds(const float p[3], float mins[3], float maxs[3]) {
  for (int i = 0; i < 3; ++i) {
    mins[i] = std::min(mins[i], p[i]);
    maxs[i] = std::max(maxs[i], p[i]);
  }
}
// Both corners are added as points. A box that is still inverted therefore does not leave the
// result unchanged: it stretches it to the full -131072 to 131072 range, so the world bounds pass
// over surfaces without indices.
void AddBoundsToBounds(const float bmins[3], const float bmaxs[3], float mins[3], float maxs[3]) {
  AddToBounds(bmins, mins, maxs);
  AddToBounds(bmaxs, mins, maxs);
}

bool TechsetHas(const material_t *m, int techType) {
  return m && m->techniqueSet && m->techniqueSet->techniques[techType];
}

// Any pass of any technique of the material's set matching `test`.
template <typename Test>
bool AnyPass(const material_t *m, Test test) {
  // A null material, a null technique set and empty technique slots count as no match, so callers
  // may pass a surface's material unchecked.
  if (!m || !m->techniqueSet) return false;
  for (const material_technique_t *t : m->techniqueSet->techniques) {
    if (!t) continue;
    for (int p = 0; p < t->passCount; ++p)
      if (test(t->passes[p])) return true;
  }
  return false;
}
bool SamplesLightmap(const material_t *m) {
  return AnyPass(m, [](const material_pass_t &pass) { return (pass.customSamplerFlags & 6) != 0; });
}
// True when a pass has a vertex declaration with a mapping whose first byte is 9. The mapping
// count is in byte 0 and the two-byte pairs start at byte 4; the loop is capped in case the count
// is larger than the array.
bool NeedsStream2(const material_t *m) {
  return AnyPass(m, [](const material_pass_t &pass) {
    const material_vertex_decl_t *decl = pass.vertexDecl;
    if (!decl) return false;
    for (int i = 0; i < decl->raw[0] && i < MATERIAL_MAX_VERTEX_MAPPINGS; ++i)
      if (decl->raw[4 + 2 * i] == 9) return true;
    return false;
  });
}

constexpr int kTechLit = 8;
constexpr int kTechEmissive = 5;
constexpr uint8_t kMaterialSky = 0x08;
constexpr uint8_t kMaterialPiecePivots = 0x20;

// ---- surfaces ----

struct map_surface_t {
  uint16_t material;
  uint8_t lightmap, probe, primaryLight, flag5, flag6;
  int32_t layerOffset, firstVertex;
  uint16_t vertexCount, indexCount;
  int32_t firstIndex;
};

// The stride must agree with the offsets ReadSurface uses: version 8 gives 16 bytes, version 12
// gives 20 and version 13 gives 28.
uint32_t SurfaceElementSize(uint32_t version) { return version <= 8 ? 16 : version <= 12 ? 20 : 28; }

// Fields a version does not store stay zero from the initialiser, so an old surface has layer
// offset 0 and clear flags. Nothing is validated here; LoadSurfaces checks the ranges before using
// them.
map_surface_t ReadSurface(const uint8_t *p, uint32_t version) {
  map_surface_t s{};
  s.material = RL_U16(p);
  s.lightmap = p[2];
  s.probe = p[3];
  if (version <= 8) {
    // Light 1 is what R_LoadBspWorld sets up as the sun for maps of version 14 and below, which
    // bring no light list of their own.
    s.primaryLight = 1;
    s.firstVertex = RL_I32(p + 4);
    s.vertexCount = RL_U16(p + 8);
    s.indexCount = RL_U16(p + 10);
    s.firstIndex = RL_I32(p + 12);
  } else if (version <= 12) {
    s.primaryLight = 1;
    s.layerOffset = RL_I32(p + 4);
    s.firstVertex = RL_I32(p + 8);
    s.vertexCount = RL_U16(p + 12);
    s.indexCount = RL_U16(p + 14);
    s.firstIndex = RL_I32(p + 16);
  } else {
    s.primaryLight = p[4];
    // Versions 13 and 14 number the lights one lower, with 255 for none: 255 becomes 0, 0 becomes
    // 1 and 3 becomes 4.
    if (version <= 14) s.primaryLight = s.primaryLight == 255 ? 0 : static_cast<uint8_t>(s.primaryLight + 1);
    s.flag5 = p[5];
    s.flag6 = p[6];
    s.layerOffset = RL_I32(p + 12);
    s.firstVertex = RL_I32(p + 16);
    s.vertexCount = RL_U16(p + 20);
    s.indexCount = RL_U16(p + 22);
    s.firstIndex = RL_I32(p + 24);
  }
  return s;
}

// A material record is 72 bytes, with the name in the first 64 and the contents word at 68. The
// index must already be checked against materialCount; R_LoadBspWorld has made sure the name ends
// within its field.
const char *MaterialName(uint32_t index) { return reinterpret_cast<const char *>(rwLoad.materials + 72 * index); }
uint32_t MaterialContents(uint32_t index) { return RL_U32(rwLoad.materials + 72 * index + 68); }

// Pieces of a surface: triangles sharing a vertex index belong to one; each corner of a piece gets
// the piece's centroid in its coordinates so the shader can pivot the piece.
void SetPiecePivots(gfx_world_t *world, const map_surface_t &ms, const uint16_t *indices, int surfaceIndex) {
  const int triCount = ms.indexCount / 3;
  if (triCount > 1024)
    R_BadWorldLump(RL_SURFACES, "surface %i of material '%s' has %i triangles; pieces take at most 1024", surfaceIndex,
                   MaterialName(ms.material), triCount);
  // A piece is labelled by its least triangle. Triangles are joined through the first triangle to
  // use each vertex, so the work grows with the triangles, not with their pairs times the piece's length.
  std::vector<int> label(static_cast<size_t>(triCount));
  for (int t = 0; t < triCount; ++t) label[t] = t;
  // Finds a piece's root and shortens the chain on the way by pointing entries at their
  // grandparents, which keeps later lookups quick.
  auto find = [&label](int t) {
    while (label[t] != t) t = label[t] = label[label[t]];
    return t;
  };
  std::vector<int> firstUser(static_cast<size_t>(ms.vertexCount), -1);
  for (int t = 0; t < triCount; ++t) {
    for (int i = 0; i < 3; ++i) {
      int &user = firstUser[indices[3 * t + i]];
      if (user < 0) {
        user = t;
        continue;
      }
      const int a = find(user), b = find(t);
      // The smaller root wins, which makes the label the least triangle. With triangles (0,1,2),
      // (3,4,5) and (2,3,6), the third joins piece 0 through vertex 2, then vertex 3 pulls
      // triangle 1 in as well, so all three end with label 0.
      if (a != b) label[std::max(a, b)] = std::min(a, b);
    }
  }
  // Flattens the chains so that the loops below can use label[t] directly as the piece.
  for (int t = 0; t < triCount; ++t) label[t] = find(t);
  // Each piece's corners are summed in triangle order.
  std::vector<std::array<double, 3>> sum(static_cast<size_t>(triCount), {0, 0, 0});
  std::vector<int> corners(static_cast<size_t>(triCount), 0);
  for (int t = 0; t < triCount; ++t) {
    for (int i = 0; i < 3; ++i) {
      const gfx_world_vertex_t &v = world->vertices[ms.firstVertex + indices[3 * t + i]];
      for (int k = 0; k < 3; ++k) sum[label[t]][k] += v.xyz[k];
      // A vertex used by several triangles is counted once per use, so the centroid leans towards
      // shared corners. The divisor cannot be zero, as a piece holds at least its own root
      // triangle's three corners.
      ++corners[label[t]];
    }
  }
  for (int t = 0; t < triCount; ++t) {
    const int piece = label[t];
    const float centroid[3] = {static_cast<float>(sum[piece][0] / corners[piece]),
                               static_cast<float>(sum[piece][1] / corners[piece]),
                               static_cast<float>(sum[piece][2] / corners[piece])};
    for (int i = 0; i < 3; ++i) {
      gfx_world_vertex_t &v = world->vertices[ms.firstVertex + indices[3 * t + i]];
      // Texture coordinates take x and y, lightmap coordinates take z and 1. What was there is
      // lost, so this must follow the lightmap scaling that LoadSurfaces does for the same
      // surface.
      v.texCoord[0] = centroid[0];
      v.texCoord[1] = centroid[1];
      v.lmapCoord[0] = centroid[2];
      v.lmapCoord[1] = 1.0f;
    }
  }
}

// Must give the same value as the hash Texture_NameHash returns for this name, or LoadSky finds no
// match. Letters are folded to lower case by the 0x20 bit: 'c' gives 99, then 'o' gives 111 ^ (99
// * 33) = 3244.
uint32_t ColorMapHash() {
  uint32_t h = 0;
  for (const char *c = "colorMap"; *c; ++c) h = (static_cast<uint32_t>(*c) | 0x20) ^ (h * 33);
  return h;
}

// Takes the sky image from the first colorMap entry of the sky material and ignores later ones.
// With no sky surfaces, or no such entry, the world's sky fields are left as they were.
void LoadSky(gfx_world_t *world, const material_t *sky) {
  if (!sky || world->skySurfaces.empty()) return;
  const uint32_t hash = ColorMapHash();
  for (int i = 0; i < sky->textureCount && sky->textureTable; ++i) {
    const material_texture_t &t = sky->textureTable[i];
    if (Texture_NameHash(t) != hash) continue;
    const image_t *image = t.semantic == 11 ? nullptr : t.u.image;
    const char *imageName = image && image->name ? image->name : "";
    bool cube = false;
    if (image) {
      // A loose image knows its map type; for others the answer is read from the first byte of the
      // image record.
      const gfx_image_t *loose = Image_FromRecord(image);
      cube = loose ? loose->mapType == MAPTYPE_CUBE : image->raw[0] != 3 && image->raw[0] != 4;
    }
    if (t.semantic == 11 || !cube)
      Com_Error(ERR_DROP, "colorMap '%s' for sky material '%s' is not a cubemap\n", imageName, sky->name);
    world->skyMaterialSet = 1;
    world->skyImageName = imageName;
    world->skySamplerState = t.raw[6];
    return;
  }
}

// Checks each surface against the lumps it points into before anything is built from it, so the
// later passes index without further tests. It needs the submodels, the lightmap records and the
// sun's light index, which R_LoadBspWorld prepares first.
void LoadSurfaces(gfx_world_t *world) {
  const uint32_t version = rwLoad.version;
  const uint32_t elemSize = SurfaceElementSize(version);
  const r_lump_t surfLump = R_WorldLump(RL_SURFACES, elemSize);
  if (!surfLump.count) Com_Error(ERR_DROP, "\x15LoadMap: no surfaces in %s", world->name.c_str());
  const r_lump_t vertLump = R_WorldLump(RL_VERTICES, 68);
  if (!vertLump.count) Com_Error(ERR_DROP, "\x15LoadMap: no vertices in %s", world->name.c_str());
  if (version < 31) R_Print("Bsp compiled with old version of trh2map.\n");
  // Surface numbers are kept in 16 bits from here on, in surfaceRemap and in the cull and tree
  // ranges.
  if (surfLump.count > 0xFFFF) R_BadWorldLump(RL_SURFACES, "%u surfaces, more than 65535", surfLump.count);
  const r_lump_t indexLump = R_WorldLump(RL_INDICES, 2);
  const r_lump_t layerLump = R_WorldLump(RL_LAYER_DATA, 1);

  // 1. vertices
  world->vertexCount = static_cast<int>(vertLump.count);
  world->vertices.resize(vertLump.count);
  for (uint32_t i = 0; i < vertLump.count; ++i) {
    const uint8_t *p = vertLump.data + 68 * i;
    gfx_world_vertex_t &v = world->vertices[i];
    float normal[3], tangent[3], binormal[3];
    for (int k = 0; k < 3; ++k) {
      v.xyz[k] = RL_F32(p + 4 * k);
      normal[k] = RL_F32(p + 12 + 4 * k);
      tangent[k] = RL_F32(p + 44 + 4 * k);
      binormal[k] = RL_F32(p + 56 + 4 * k);
    }
    std::memcpy(v.color, p + 24, 4);
    v.texCoord[0] = RL_F32(p + 28);
    v.texCoord[1] = RL_F32(p + 32);
    v.lmapCoord[0] = RL_F32(p + 36);
    v.lmapCoord[1] = RL_F32(p + 40);
    v.normal = Vec3PackUnitVector(normal);
    v.tangent = Vec3PackUnitVector(tangent);
    float cross[3];
    Vec3Cross(normal, tangent, cross);
    // The full binormal is not kept. Its side relative to normal x tangent is, which is enough to
    // rebuild the direction from the other two vectors.
    v.binormalSign = Vec3Dot(binormal, cross) >= 0.0f ? 1.0f : -1.0f;
  }
  // 2. vertex layer data
  if (layerLump.count) world->vertexLayerData.assign(layerLump.data, layerLump.data + layerLump.count);
  else world->vertexLayerData.assign(4, 0);
  world->vertexLayerDataSize = static_cast<int>(world->vertexLayerData.size());

  std::vector<map_surface_t> ms(surfLump.count);
  uint64_t indexTotal = 0;
  // The order of the checks matters: the index range is proved to lie in the lump before the
  // indices are read, and each index is then held to the surface's own vertex count.
  for (uint32_t i = 0; i < surfLump.count; ++i) {
    map_surface_t &s = ms[i];
    s = ReadSurface(surfLump.data + elemSize * i, version);
    if (s.material >= rwLoad.materialCount)
      R_BadWorldLump(RL_SURFACES, "surface %u names material %u of %u", i, s.material, rwLoad.materialCount);
    if (!R_RangeInside(s.firstVertex, s.vertexCount, vertLump.count))
      R_BadWorldLump(RL_VERTICES, "surface %u names vertices %i to %lli of %u", i, s.firstVertex,
                     static_cast<long long>(s.firstVertex) + s.vertexCount, vertLump.count);
    if (!R_RangeInside(s.firstIndex, s.indexCount, indexLump.count))
      R_BadWorldLump(RL_INDICES, "surface %u names indices %i to %lli of %u", i, s.firstIndex,
                     static_cast<long long>(s.firstIndex) + s.indexCount, indexLump.count);
    for (uint32_t k = 0; k < s.indexCount; ++k) {
      const uint16_t index = RL_U16(indexLump.data + 2 * (s.firstIndex + k));
      if (index >= s.vertexCount)
        R_BadWorldLump(RL_INDICES, "surface %u index %u is vertex %u of its %u", i, k, index, s.vertexCount);
    }
    if (s.lightmap > LIGHTMAP_NONE)
      R_BadWorldLump(RL_SURFACES, "surface %u names lightmap %u (at most %i)", i, s.lightmap, LIGHTMAP_NONE);
    // An offset equal to the size is accepted, as the end of the data. For a map without layer
    // data the four zero bytes above keep offset 0 valid.
    if (s.layerOffset < 0 || s.layerOffset > world->vertexLayerDataSize)
      R_BadWorldLump(RL_LAYER_DATA, "surface %u names layer data offset %i of %i bytes", i, s.layerOffset,
                     world->vertexLayerDataSize);
    indexTotal += s.indexCount;
  }

  // 3. index reordering: surfaces sharing material, lightmap and probe get consecutive indices.
  world->surfaces.assign(surfLump.count, gfx_surface_t{});
  // The base index is unknown until the group pass below, which visits each surface once and
  // replaces the -1.
  for (gfx_surface_t &s : world->surfaces) R_SetSurfaceI32(&s, GFX_SURFACE_BASE_INDEX, -1);
  world->indices.clear();
  world->indices.reserve(indexTotal);
  // Groups in the order of their first surfaces, each in map order; they are found by key, as a
  // scan of the later surfaces for each group grew with the surfaces times the groups.
  std::vector<uint32_t> sameMaterial(rwLoad.materialCount);
  std::unordered_map<std::string, uint32_t> materialByName;
  // Materials whose names differ just in case share the number of the first one, because emplace
  // leaves an existing entry alone. Surfaces using either then fall into the same group.
  for (uint32_t m = 0; m < rwLoad.materialCount; ++m) {
    char folded[64];
    I_strncpyz(folded, MaterialName(m), sizeof(folded));
    sameMaterial[m] = materialByName.emplace(I_strlwr(folded), m).first->second;
  }
  std::unordered_map<uint64_t, size_t> groupOfKey;
  std::vector<std::vector<uint32_t>> groups;
  for (uint32_t i = 0; i < surfLump.count; ++i) {
    // Lightmap and probe are single bytes, so the three parts cannot overlap: material 3, lightmap
    // 2 and probe 5 give 3 * 65536 + 2 * 256 + 5 = 197125.
    const uint64_t key = (static_cast<uint64_t>(sameMaterial[ms[i].material]) << 16) |
                         (static_cast<uint64_t>(ms[i].lightmap) << 8) | ms[i].probe;
    const auto [at, added] = groupOfKey.emplace(key, groups.size());
    if (added) groups.emplace_back();
    groups[at->second].push_back(i);
  }
  for (const std::vector<uint32_t> &group : groups) {
    for (const uint32_t j : group) {
      gfx_surface_t &out = world->surfaces[j];
      R_SetSurfaceI32(&out, GFX_SURFACE_BASE_INDEX, static_cast<int32_t>(world->indices.size()));
      // A remainder of one or two indices is not drawn as a triangle, though it is still copied
      // below: 7 indices give 2 triangles and occupy 7 places in the world's index list.
      R_SetSurfaceU16(&out, GFX_SURFACE_TRI_COUNT, static_cast<uint16_t>(ms[j].indexCount / 3));
      uint8_t flags = 0;
      // Maps below version 20 cast shadows from all their surfaces; from 20 on, the surface's own
      // flag decides.
      if (version < 20 || ms[j].flag6) flags |= GFX_SURFACE_FLAG_SHADOW_CAST;
      if (ms[j].flag5) flags |= GFX_SURFACE_FLAG_ANY_LIGHT;
      out.raw[GFX_SURFACE_FLAGS] = flags;
      for (uint32_t k = 0; k < ms[j].indexCount; ++k)
        world->indices.push_back(RL_U16(indexLump.data + 2 * (ms[j].firstIndex + k)));
    }
  }

  // 4.-6. per surface in map-file order
  const material_t *skyMaterial = nullptr;
  for (uint32_t i = 0; i < surfLump.count; ++i) {
    const map_surface_t &m = ms[i];
    gfx_surface_t &s = world->surfaces[i];
    R_SetSurfaceI32(&s, GFX_SURFACE_LAYER_OFFSET, m.layerOffset);
    R_SetSurfaceI32(&s, GFX_SURFACE_FIRST_VERTEX, m.firstVertex);
    R_SetSurfaceU16(&s, GFX_SURFACE_VERTEX_COUNT, m.vertexCount);
    s.material = R_RegisterWorldMaterial(m.material);
    const r_lightmap_record_t &lm = rwLoad.lightmaps[m.lightmap];
    // From here the surface carries the merged lightmap's number. The matching scale and offset
    // move its vertices into the right part of that image.
    s.raw[GFX_SURFACE_LIGHTMAP_INDEX] = lm.mergedIndex;
    float mins[3], maxs[3];
    ClearBounds(mins, maxs);
    std::vector<uint16_t> local(m.indexCount);
    for (uint32_t k = 0; k < m.indexCount; ++k) local[k] = RL_U16(indexLump.data + 2 * (m.firstIndex + k));
    const uint16_t *surfIndices = local.data();
    for (uint32_t k = 0; k < m.indexCount; ++k) {
      const uint32_t vi = static_cast<uint32_t>(m.firstVertex) + surfIndices[k];
      gfx_world_vertex_t &v = world->vertices[vi];
      // Scaling starts from the file's coordinates, not from the vertex in memory. A vertex used
      // by several indices is met several times, and its coordinates would otherwise be scaled
      // again at each meeting.
      const uint8_t *src = vertLump.data + 68 * vi;
      v.lmapCoord[0] = RL_F32(src + 36) * lm.scale[0] + lm.offset[0];
      v.lmapCoord[1] = RL_F32(src + 40) * lm.scale[1] + lm.offset[1];
      AddToBounds(v.xyz, mins, maxs);
    }
    R_SetSurfaceBounds(&s, mins, maxs);
    const uint8_t materialFlags = s.material ? Material_Flags(s.material) : 0;
    if (materialFlags & kMaterialPiecePivots) SetPiecePivots(world, m, surfIndices, static_cast<int>(i));
    s.raw[GFX_SURFACE_PROBE_INDEX] = m.probe;
    s.raw[GFX_SURFACE_PRIMARY_LIGHT_INDEX] = m.primaryLight;
    // Sky surfaces take the sun as their light, whatever the file says. The first one fixes the
    // map's sky material and any later one must have the same material pointer.
    if (materialFlags & kMaterialSky) {
      s.raw[GFX_SURFACE_PRIMARY_LIGHT_INDEX] = static_cast<uint8_t>(world->sunPrimaryLightIndex);
      if (!skyMaterial) skyMaterial = s.material;
      else if (skyMaterial != s.material)
        Com_Error(ERR_DROP, "map has at least two different skies: %s and %s\nOnly one sky per map is supported\n",
                  skyMaterial->name, s.material->name);
      world->skySurfaces.push_back(static_cast<int32_t>(i));
    }
    // Without this test a material that samples a lightmap would be drawn with none bound to the
    // surface.
    if (m.lightmap == LIGHTMAP_NONE && SamplesLightmap(s.material))
      Com_Error(ERR_DROP,
                "World surface using material '%s' doesn't have a lightmap.  This usually means the map was compiled "
                "with a different version of this material than you have locally.",
                s.material->name);
  }
  // 7. the sky's image
  LoadSky(world, skyMaterial);
  // 8. bounds of the world and of the outdoor surfaces
  ClearBounds(world->mins, world->maxs);
  ClearBounds(rwLoad.outdoorMins, rwLoad.outdoorMaxs);
  bool any = false;
  for (uint32_t i = 0; i < surfLump.count; ++i) {
    float mins[3], maxs[3];
    R_SurfaceBounds(world->surfaces[i], mins, maxs);
    // A surface without indices still has the inverted start box, which would stretch the world to
    // its limits. If no surface has indices, the world's bounds are set to zero at the end.
    if (ms[i].indexCount) {
      AddBoundsToBounds(mins, maxs, world->mins, world->maxs);
      any = true;
    }
    const bool sky = world->surfaces[i].material && (Material_Flags(world->surfaces[i].material) & kMaterialSky);
    // The outdoor box is gathered from the world model's own surfaces, leaving out the sky and the
    // brush models that follow. The submodels must be loaded by now for worldSurfaceCount to be
    // set.
    if (static_cast<int>(i) < world->worldSurfaceCount && !sky && (MaterialContents(ms[i].material) & 0x2001))
      AddBoundsToBounds(mins, maxs, rwLoad.outdoorMins, rwLoad.outdoorMaxs);
  }
  if (!any) std::fill(world->mins, world->mins + 3, 0.0f), std::fill(world->maxs, world->maxs + 3, 0.0f);
}

// ---- models, cull groups, trees, cells, portals ----

void LoadSubmodels(gfx_world_t *world, uint32_t surfaceCount) {
  const r_lump_t lump = R_WorldLump(RL_MODELS, 48);
  world->models.resize(lump.count);
  for (uint32_t i = 0; i < lump.count; ++i) {
    const uint8_t *p = lump.data + 48 * i;
    gfx_brush_model_t &m = world->models[i];
    RL_Bounds(p, m.mins, m.maxs);
    std::memcpy(m.worldMins, m.mins, sizeof(m.mins));
    std::memcpy(m.worldMaxs, m.maxs, sizeof(m.maxs));
    // Start and count are 16-bit values in separate 4-byte places. An empty model gets start -1,
    // so no surface number is mistaken for its own.
    const uint16_t start = RL_U16(p + 24), count = RL_U16(p + 28);
    if (!R_RangeInside(start, count, surfaceCount))
      R_BadWorldLump(RL_MODELS, "model %u names surfaces %u to %u of %u", i, start, start + count, surfaceCount);
    m.surfaceCount = count;
    m.startSurface = count ? start : -1;
  }
  // Model 0 is the world itself. Later steps take its surfaces to be numbers 0 to
  // worldSurfaceCount - 1 and leave the surfaces past them in map-file order.
  world->worldSurfaceCount = world->models.empty() ? 0 : world->models[0].surfaceCount;
}

// Groups must be loaded before their index lump, because each index is checked against the group
// count. The ranges refer to map-file surface numbers until RemapCullGroups rewrites them after
// the sort.
void LoadCullGroups(gfx_world_t *world) {
  LoadingStep("cull groups");
  const r_lump_t lump = R_WorldLump(RL_CULL_GROUPS, 32);
  world->cullGroups.resize(lump.count);
  // Each group's surfaces are sorted after the surface order: the groups are held to as many names
  // as the trees.
  size_t surfaceNames = 0;
  for (uint32_t i = 0; i < lump.count; ++i) {
    const uint8_t *p = lump.data + 32 * i;
    gfx_cull_group_t &g = world->cullGroups[i];
    RL_Bounds(p, g.mins, g.maxs);
    const int32_t first = RL_I32(p + 24), count = RL_I32(p + 28);
    if (!R_RangeInside(first, count, static_cast<int64_t>(world->surfaces.size())))
      R_BadWorldLump(RL_CULL_GROUPS, "group %u names surfaces %i (+%i) of %zu", i, first, count,
                     world->surfaces.size());
    // Groups may overlap, so the range check alone does not bound the total work; the running sum
    // does.
    surfaceNames += static_cast<size_t>(count);
    if (surfaceNames > kMaxTreeSurfaceNames)
      R_BadWorldLump(RL_CULL_GROUPS, "group %u: the groups name more than %zu surfaces", i, kMaxTreeSurfaceNames);
    g.surfaceCount = count;
    g.startSurface = count ? first : -1;
  }
  LoadingStep("cull group indices");
  const r_lump_t indices = R_WorldLump(RL_CULL_GROUP_INDICES, 4);
  world->cullGroupIndices.resize(indices.count);
  for (uint32_t i = 0; i < indices.count; ++i) {
    const uint32_t v = RL_U32(indices.data + 4 * i);
    if (v >= lump.count) R_BadWorldLump(RL_CULL_GROUP_INDICES, "entry %u names group %u of %u", i, v, lump.count);
    world->cullGroupIndices[i] = v;
  }
  LoadingStep("portal vertices");
  const r_lump_t verts = R_WorldLump(RL_PORTAL_VERTICES, 12);
  // Vertices are stored flat, three floats each, so vertex n starts at element 3 * n and the
  // vertex count is size() / 3.
  world->portalVerts.resize(static_cast<size_t>(verts.count) * 3);
  for (uint32_t i = 0; i < verts.count * 3; ++i) world->portalVerts[i] = RL_F32(verts.data + 4 * i);
}

// An AABB tree node as loaded, with childrenFirst worked out by WalkAabbTree. It stays -1 in a
// leaf.
struct aabb_source_t {
  int32_t firstSurface, surfaceCount, childCount;
  float mins[3], maxs[3];
  int32_t childrenFirst = -1;
};

// Visits a node and its children depth first, giving each node's children the next free indices.
void WalkAabbTree(std::vector<aabb_source_t> &nodes, const gfx_world_t &world, uint32_t index, uint32_t *nextFree,
                  int depth, std::vector<uint8_t> &visited) {
  if (depth > kMaxTreeDepth) R_BadWorldLump(RL_AABB_TREES, "tree deeper than %i", kMaxTreeDepth);
  // The visited mark rejects a node claimed by two parents, so the recursion ends and each node
  // has one position.
  if (visited[index]) R_BadWorldLump(RL_AABB_TREES, "node %u is reached twice", index);
  visited[index] = 1;
  aabb_source_t &node = nodes[index];
  ClearBounds(node.mins, node.maxs);
  if (node.childCount) {
    if (!R_RangeInside(*nextFree, node.childCount, static_cast<int64_t>(nodes.size())))
      R_BadWorldLump(RL_AABB_TREES, "node %u has %i children beyond the %zu nodes", index, node.childCount,
                     nodes.size());
    // The file gives child counts but no positions, so they follow from the order of the walk. A
    // root at 0 with two children takes 1 and 2; if node 1 has two children they take 3 and 4, and
    // those of node 2 start at 5. The block must be reserved before the descent, or the children
    // would not be consecutive.
    const uint32_t first = *nextFree;
    node.childrenFirst = static_cast<int32_t>(first);
    *nextFree += static_cast<uint32_t>(node.childCount);
    // Bounds come back up from the children, so an inner node's own surface range does not add to
    // its box. The vector is not resized during the walk, which keeps the node reference valid
    // across the recursion.
    for (int32_t c = 0; c < node.childCount; ++c) {
      WalkAabbTree(nodes, world, first + c, nextFree, depth + 1, visited);
      const aabb_source_t &child = nodes[first + c];
      AddBoundsToBounds(child.mins, child.maxs, node.mins, node.maxs);
    }
  } else {
    for (int32_t s = 0; s < node.surfaceCount; ++s) {
      float mins[3], maxs[3];
      R_SurfaceBounds(world.surfaces[node.firstSurface + s], mins, maxs);
      AddBoundsToBounds(mins, maxs, node.mins, node.maxs);
    }
  }
}

std::vector<aabb_source_t> LoadAabbTrees(const gfx_world_t &world) {
  const r_lump_t lump = R_WorldLump(RL_AABB_TREES, 12);
  // Cells name their tree with a 16-bit number. The per-node tests below likewise keep the counts
  // and starts within the 16-bit fields that CopyAabbTree fills.
  if (lump.count > 0xFFFF) R_BadWorldLump(RL_AABB_TREES, "%u nodes, more than 65535", lump.count);
  std::vector<aabb_source_t> nodes(lump.count);
  size_t surfaceNames = 0;
  for (uint32_t i = 0; i < lump.count; ++i) {
    const uint8_t *p = lump.data + 12 * i;
    aabb_source_t &n = nodes[i];
    n.firstSurface = RL_I32(p);
    n.surfaceCount = RL_I32(p + 4);
    n.childCount = RL_I32(p + 8);
    if (n.childCount < 0 || n.childCount > 0xFFFF || n.surfaceCount > 0xFFFF ||
        !R_RangeInside(n.firstSurface, n.surfaceCount, static_cast<int64_t>(world.surfaces.size())) ||
        (n.surfaceCount && n.firstSurface > 0xFFFF))
      R_BadWorldLump(RL_AABB_TREES, "node %u names surfaces %i (+%i) of %zu with %i children", i, n.firstSurface,
                     n.surfaceCount, world.surfaces.size(), n.childCount);
    surfaceNames += static_cast<size_t>(n.surfaceCount);
    if (surfaceNames > kMaxTreeSurfaceNames)
      R_BadWorldLump(RL_AABB_TREES, "node %u: the nodes name more than %zu surfaces", i, kMaxTreeSurfaceNames);
  }
  std::vector<uint8_t> visited(lump.count, 0);
  uint32_t nextFree = 1;
  // The lump holds several trees end to end, and a tree ends where the walk stopped handing out
  // nodes. If the first one used nodes 0 to 4, nextFree is 5, so the next root is 5 and its
  // children start at 6.
  for (uint32_t root = 0; root < lump.count; root = std::max(root + 1, nextFree)) {
    if (visited[root]) continue;
    nextFree = std::max(nextFree, root + 1);
    WalkAabbTree(nodes, world, root, &nextFree, 0, visited);
  }
  return nodes;
}

// Copies the tree under `root` depth first into a cell's compact node array.
void CopyAabbTree(const std::vector<aabb_source_t> &src, uint32_t root, std::vector<gfx_aabb_tree_t> *out) {
  struct item_t {
    uint32_t source;
    size_t slot;
  };
  out->clear();
  out->push_back({});
  std::vector<item_t> pending{{root, 0}};
  while (!pending.empty()) {
    const item_t item = pending.back();
    pending.pop_back();
    const aabb_source_t &s = src[item.source];
    // This reference is good until the resize below, which may move the array; nothing uses it
    // after that point.
    gfx_aabb_tree_t &n = (*out)[item.slot];
    std::memcpy(n.mins, s.mins, sizeof(n.mins));
    std::memcpy(n.maxs, s.maxs, sizeof(n.maxs));
    n.childCount = static_cast<uint16_t>(s.childCount);
    n.surfaceCount = static_cast<uint16_t>(s.surfaceCount);
    n.startSurface = s.surfaceCount ? static_cast<uint16_t>(s.firstSurface) : 0;
    if (!s.childCount) continue;
    // The offset counts from the node's own slot, not from the start of the array. A root with two
    // children puts them in slots 1 and 2 with offset 1; if slot 1 has children they begin at slot
    // 3, with offset 2.
    const size_t first = out->size();
    (*out)[item.slot].childrenOffset = static_cast<int32_t>(first - item.slot);
    out->resize(first + static_cast<size_t>(s.childCount));
    // Pushed in reverse so the first child is popped first, which gives depth-first order.
    for (int32_t c = s.childCount - 1; c >= 0; --c)
      pending.push_back({static_cast<uint32_t>(s.childrenFirst + c), first + static_cast<size_t>(c)});
  }
}

// Fills the cells, then the portals. The collision planes, portal vertices, cull group indices and
// trees must be ready, as the numbers in both lumps are checked against them.
void LoadCells(gfx_world_t *world, const std::vector<aabb_source_t> &trees) {
  LoadingStep("cells");
  const uint32_t version = rwLoad.version;
  const uint32_t elemSize = version <= 14 ? 52 : version <= 21 ? 44 : 112;
  const r_lump_t lump = R_WorldLump(RL_CELLS, elemSize);
  const r_lump_t portalLump = R_WorldLump(RL_PORTALS, 16);
  // The cell tree stores a cell as its number plus 1 in a 16-bit word, and plane words start after
  // the last cell.
  if (lump.count > 0xFFFE) R_BadWorldLump(RL_CELLS, "%u cells", lump.count);
  world->cells.resize(lump.count);
  size_t copiedNodes = 0, copiedSurfaceNames = 0;
  for (uint32_t i = 0; i < lump.count; ++i) {
    const uint8_t *p = lump.data + elemSize * i;
    gfx_world_cell_t &c = world->cells[i];
    RL_Bounds(p, c.mins, c.maxs);
    const uint16_t tree = RL_U16(p + 24);
    if (tree >= trees.size()) R_BadWorldLump(RL_CELLS, "cell %u names AABB tree %u of %zu", i, tree, trees.size());
    CopyAabbTree(trees, tree, &c.aabbTree);
    c.aabbTreeCount = static_cast<int32_t>(c.aabbTree.size());
    // Several cells may name the same large tree and each gets its own copy, so the nodes are
    // added up over all the cells and not tested cell by cell.
    copiedNodes += c.aabbTree.size();
    if (copiedNodes > kMaxCellTreeNodes)
      R_BadWorldLump(RL_CELLS, "cell %u: the cells' AABB trees hold more than %zu nodes", i, kMaxCellTreeNodes);
    for (const gfx_aabb_tree_t &node : c.aabbTree) copiedSurfaceNames += node.surfaceCount;
    if (copiedSurfaceNames > kMaxTreeSurfaceNames)
      R_BadWorldLump(RL_CELLS, "cell %u: the cells' AABB trees name more than %zu surfaces", i, kMaxTreeSurfaceNames);
    const int32_t firstPortal = RL_I32(p + 28), portalCount = RL_I32(p + 32);
    if (!R_RangeInside(firstPortal, portalCount, portalLump.count))
      R_BadWorldLump(RL_CELLS, "cell %u names portals %i (+%i) of %u", i, firstPortal, portalCount, portalLump.count);
    c.portalCount = portalCount;
    c.firstPortal = portalCount ? firstPortal : -1;
    const int32_t firstGroup = RL_I32(p + 36), groupCount = RL_I32(p + 40);
    if (!R_RangeInside(firstGroup, groupCount, static_cast<int64_t>(world->cullGroupIndices.size())))
      R_BadWorldLump(RL_CELLS, "cell %u names cull group indices %i (+%i) of %zu", i, firstGroup, groupCount,
                     world->cullGroupIndices.size());
    c.cullGroupCount = groupCount;
    c.firstCullGroup = groupCount ? firstGroup : -1;
    // Newer cells list their probes: a count at byte 44 and up to 67 numbers from byte 45, which
    // ends exactly at the 112-byte record. An empty list becomes probe 0. Older cells get their
    // list from LoadReflectionProbes.
    if (version > 21) {
      const uint8_t probeCount = p[44];
      if (probeCount > 67) R_BadWorldLump(RL_CELLS, "cell %u lists %u probes, at most 67", i, probeCount);
      if (probeCount) c.reflectionProbes.assign(p + 45, p + 45 + probeCount);
      else c.reflectionProbes = {0};
    }
  }
  // One bit per cell, rounded up to a multiple of 16 bytes: 1 cell and 128 cells both take 16
  // bytes, 129 take 32.
  world->cellBitsBytes = static_cast<int>(((lump.count + 127) >> 3) & ~15u);

  LoadingStep("portals");
  world->portals.resize(portalLump.count);
  for (uint32_t i = 0; i < portalLump.count; ++i) {
    const uint8_t *p = portalLump.data + 16 * i;
    gfx_world_portal_t &portal = world->portals[i];
    const uint32_t plane = RL_U32(p), cell = RL_U32(p + 4), firstVertex = RL_U32(p + 8);
    const uint8_t vertexCount = p[12];
    if (plane >= static_cast<uint32_t>(world->planeCount))
      R_BadWorldLump(RL_PORTALS, "portal %u names plane %u of %i", i, plane, world->planeCount);
    if (cell >= lump.count) R_BadWorldLump(RL_PORTALS, "portal %u leads into cell %u of %u", i, cell, lump.count);
    if (!R_RangeInside(firstVertex, vertexCount, static_cast<int64_t>(world->portalVerts.size() / 3)))
      R_BadWorldLump(RL_PORTALS, "portal %u names vertices %u (+%u) of %zu", i, firstVertex, vertexCount,
                     world->portalVerts.size() / 3);
    const cplane_t &cp = world->planes[plane];
    for (int k = 0; k < 3; ++k) {
      portal.plane[k] = cp.normal[k];
      // Byte offsets into six floats: the second three where the normal's component is positive,
      // the first three otherwise. A normal of (1, 0, -1) gives 12, 4 and 8. With a box laid out
      // as mins then maxs, that picks the corner farthest along the normal.
      portal.cornerOffsets[k] = static_cast<uint8_t>(cp.normal[k] > 0.0f ? 12 + 4 * k : 4 * k);
    }
    // With the distance negated, the dot product of the normal with a point, plus this value, is
    // the signed distance from the plane.
    portal.plane[3] = -cp.dist;
    portal.cell = static_cast<int32_t>(cell);
    portal.firstVertex = static_cast<int32_t>(firstVertex);
    portal.vertexCount = vertexCount;
    // The world axis along which the normal is smallest, projected onto the plane.
    const float *n = cp.normal;
    // The axis least aligned with the normal leaves the longest projection, so the division below
    // stays well conditioned. For normal (0, 0, 1) the choice is x, giving hull axes (1, 0, 0) and
    // (0, 1, 0).
    int axis = n[0] * n[0] > n[1] * n[1] ? 1 : 0;
    if (n[axis] * n[axis] > n[2] * n[2]) axis = 2;
    float h[3] = {0, 0, 0};
    h[axis] = 1.0f;
    const float d = Vec3Dot(h, n);
    for (int k = 0; k < 3; ++k) h[k] -= d * n[k];
    float length = std::sqrt(Vec3Dot(h, h));
    if (length == 0.0f) length = 1.0f;
    for (int k = 0; k < 3; ++k) portal.hullAxis[0][k] = h[k] / length;
    Vec3Cross(n, portal.hullAxis[0], portal.hullAxis[1]);
  }
}

// ---- the cell tree ----

struct tree_node_t {
  int32_t cell, plane, child[2];
  uint8_t state;  // 0 not visited, 1 on the walk, 2 done
};

void CollapseNode(std::vector<tree_node_t> &nodes, int32_t index, int depth) {
  tree_node_t &node = nodes[index];
  // Two parents may share a node, so finished ones return at once. Meeting a node still in state 1
  // means the walk has come back to its own ancestor.
  if (node.state == 2) return;
  if (node.state == 1) R_BadWorldLump(RL_NODES, "node %i is its own descendant", index);
  if (depth > kMaxTreeDepth) R_BadWorldLump(RL_NODES, "tree deeper than %i", kMaxTreeDepth);
  node.state = 1;
  for (int32_t c : node.child)
    if (nodes[c].cell == -2) CollapseNode(nodes, c, depth + 1);
  tree_node_t &again = nodes[index];
  again.state = 2;
  const int32_t a = nodes[again.child[0]].cell, b = nodes[again.child[1]].cell;
  // Equal children make the plane needless: two children in cell 4 turn the node into cell 4,
  // while 4 and -1 leave it at -2. The children are settled first, so whole subtrees can fold into
  // one word.
  again.cell = a == b && a != -2 ? a : -2;
}

// Writes a cell as one word, number plus 1. A split is a plane word, the distance to the second
// child, the first child's words and then the second's. With 4 cells, plane 2 and children in
// cells 0 and 3, the output is 7, 3, 1, 4. R_CellForPointInWorld reads this back.
void EncodeNode(const std::vector<tree_node_t> &nodes, int32_t index, int cellCount, std::vector<uint16_t> *out,
                int depth) {
  if (depth > kMaxTreeDepth) R_BadWorldLump(RL_NODES, "tree deeper than %i", kMaxTreeDepth);
  // A shared node is written out again for each parent, so the output can grow far beyond the node
  // count; the size is therefore tested on the way.
  if (out->size() > kMaxCellTreeWords) Com_Error(ERR_DROP, "\x15Max cells exceeded");
  const tree_node_t &node = nodes[index];
  if (node.cell != -2) {
    out->push_back(static_cast<uint16_t>(node.cell + 1));
    return;
  }
  const int64_t planeWord = static_cast<int64_t>(node.plane) + cellCount + 1;
  if (planeWord > 0xFFFF) Com_Error(ERR_DROP, "\x15Max planes exceeded");
  const size_t at = out->size();
  out->push_back(static_cast<uint16_t>(planeWord));
  out->push_back(0);
  EncodeNode(nodes, node.child[0], cellCount, out, depth + 1);
  // The first child's length is known only now, so its place was reserved with a 0. It counts from
  // the plane word and must fit in 16 bits.
  const size_t distance = out->size() - at;
  if (distance > 0xFFFF) Com_Error(ERR_DROP, "\x15Max cells exceeded");
  (*out)[at + 1] = static_cast<uint16_t>(distance);
  EncodeNode(nodes, node.child[1], cellCount, out, depth + 1);
}

// Reads both lumps into plain arrays and leaves the checks and encoding to R_EncodeCellTree. Cell
// numbers are read as signed, so 0xFFFF in a leaf becomes -1.
void LoadCellTree(gfx_world_t *world) {
  LoadingStep("nodes and leafs");
  const uint32_t leafSize = rwLoad.version <= 14 ? 36 : 24;
  const uint32_t cellAt = rwLoad.version <= 14 ? 24 : 20;
  const r_lump_t nodeLump = R_WorldLump(RL_NODES, 36);
  const r_lump_t leafLump = R_WorldLump(RL_LEAFS, leafSize);
  std::vector<r_bsp_node_t> nodes(nodeLump.count);
  for (uint32_t i = 0; i < nodeLump.count; ++i) {
    const uint8_t *p = nodeLump.data + 36 * i;
    nodes[i] = {RL_I32(p), {RL_I32(p + 4), RL_I32(p + 8)}};
  }
  std::vector<int16_t> leafCells(leafLump.count);
  for (uint32_t i = 0; i < leafLump.count; ++i)
    leafCells[i] = static_cast<int16_t>(RL_U16(leafLump.data + leafSize * i + cellAt));
  world->cellTree = R_EncodeCellTree(nodes, leafCells, static_cast<int>(world->cells.size()), world->planeCount);
}

// ---- probes, distance levels, coronas ----

void LoadReflectionProbes(gfx_world_t *world) {
  LoadingStep("reflection probes");
  const uint32_t version = rwLoad.version;
  // The texels end each probe record: 12 bytes of origin plus 131064 make 131076, and the 64-byte
  // name in newer versions brings it to 131140.
  constexpr size_t kTexelBytes = 131064;
  world->reflectionProbes.clear();
  // Probe 0 is built here and not read, so the file's probes start at number 1 and a world without
  // any still has one to refer to.
  gfx_world_probe_t probe0{};
  probe0.texels.resize(kTexelBytes);
  for (size_t i = 0; i + 4 <= kTexelBytes; i += 4) {
    // 0xFFFF0000 words
    probe0.texels[i] = 0x00, probe0.texels[i + 1] = 0x00, probe0.texels[i + 2] = 0xFF, probe0.texels[i + 3] = 0xFF;
  }
  world->reflectionProbes.push_back(std::move(probe0));
  if (version > 7) {
    const uint32_t elemSize = version <= 11 ? 131076 : 131140;
    const r_lump_t lump = R_WorldLump(RL_REFLECTION_PROBES, elemSize);
    // With the built-in probe that makes 255 at most, so a probe number fits in a byte.
    if (lump.count > 254) R_BadWorldLump(RL_REFLECTION_PROBES, "%u probes, at most 254", lump.count);
    for (uint32_t i = 0; i < lump.count; ++i) {
      const uint8_t *p = lump.data + static_cast<size_t>(elemSize) * i;
      gfx_world_probe_t probe{};
      for (int k = 0; k < 3; ++k) probe.origin[k] = RL_F32(p + 4 * k);
      const uint8_t *texels = p + 12;
      if (version > 11) {
        std::memcpy(probe.colorCorrection, p + 12, 64);
        // Ends the name even if the file filled all 64 bytes.
        probe.colorCorrection[63] = 0;
        texels = p + 76;
      }
      probe.texels.assign(texels, texels + kTexelBytes);
      world->reflectionProbes.push_back(std::move(probe));
    }
  }
  const size_t probeCount = world->reflectionProbes.size();
  for (size_t c = 0; c < world->cells.size(); ++c) {
    gfx_world_cell_t &cell = world->cells[c];
    // Older cells have no list of their own, so they get all the file's probes, or probe 0 if the
    // file has none.
    if (version <= 21) {
      cell.reflectionProbes.clear();
      if (probeCount == 1) cell.reflectionProbes.push_back(0);
      else
        for (size_t p = 1; p < probeCount; ++p) cell.reflectionProbes.push_back(static_cast<uint8_t>(p));
    }
    // The probe numbers read earlier by LoadCells and LoadSurfaces can be checked only here, now
    // that the probe count is known.
    for (uint8_t p : cell.reflectionProbes)
      if (p >= probeCount) R_BadWorldLump(RL_CELLS, "cell %zu lists probe %u of %zu", c, p, probeCount);
  }
  for (size_t s = 0; s < world->surfaces.size(); ++s)
    if (world->surfaces[s].raw[GFX_SURFACE_PROBE_INDEX] >= probeCount)
      R_BadWorldLump(RL_SURFACES, "surface %zu names probe %u of %zu", s, world->surfaces[s].raw[GFX_SURFACE_PROBE_INDEX],
                     probeCount);
}

// Validates the three distance-level lumps before storing them as raw bytes. The surface numbers
// in them stay in map-file order, so a reader has to go through surfaceRemap.
void LoadLodGroupsAndCoronas(gfx_world_t *world, uint32_t mapSurfaceCount) {
  const r_lump_t coronas = R_WorldLump(RL_CORONAS, 32);
  world->coronas.assign(coronas.data, coronas.data + static_cast<size_t>(coronas.count) * 32);
  const r_lump_t groups = R_WorldLump(RL_LOD_GROUPS, 24);
  const r_lump_t levels = R_WorldLump(RL_LOD_LEVELS, 12);
  const r_lump_t surfaces = R_WorldLump(RL_LOD_SURFACES, 4);
  for (uint32_t i = 0; i < surfaces.count; ++i) {
    const uint32_t s = RL_U32(surfaces.data + 4 * i);
    if (s >= mapSurfaceCount)
      R_BadWorldLump(RL_LOD_SURFACES, "entry %u names surface %u of %u", i, s, mapSurfaceCount);
  }
  for (uint32_t i = 0; i < levels.count; ++i) {
    const uint8_t *p = levels.data + 12 * i;
    if (!R_RangeInside(RL_U32(p + 4), RL_U16(p + 8), surfaces.count))
      R_BadWorldLump(RL_LOD_LEVELS, "level %u names surfaces %u (+%u) of %u", i, RL_U32(p + 4), RL_U16(p + 8),
                     surfaces.count);
  }
  // A group's levels and their surfaces are walked when the world is attached and when the group
  // switches by more than a level: groups sharing levels and levels sharing surfaces are held to as
  // many names in all as the trees (their walks grew with the groups times the levels times the
  // surfaces).
  std::vector<uint64_t> namedBefore(static_cast<size_t>(levels.count) + 1, 0);
  for (uint32_t i = 0; i < levels.count; ++i) namedBefore[i + 1] = namedBefore[i] + RL_U16(levels.data + 12 * i + 8);
  uint64_t names = 0;
  for (uint32_t i = 0; i < groups.count; ++i) {
    const uint8_t *p = groups.data + 24 * i;
    // Entry 0 is the near limit, entries 1..levelCount the switch distances.
    const uint32_t first = RL_U32(p + 16), levelCount = RL_U16(p + 20);
    if (!R_RangeInside(first, static_cast<int64_t>(levelCount) + 1, levels.count))
      R_BadWorldLump(RL_LOD_GROUPS, "group %u names levels %u (+%u) of %u", i, first, levelCount, levels.count);
    // Entry first + 0 is the near limit and is left out. With level counts 0, 2 and 3, first 0 and
    // levelCount 2, the totals are 0, 0, 2, 5 and the group adds 2 + 5 - 0 = 7.
    names += levelCount + namedBefore[static_cast<size_t>(first) + levelCount + 1] - namedBefore[first + 1];
    if (names > kMaxTreeSurfaceNames)
      R_BadWorldLump(RL_LOD_GROUPS, "group %u: the groups' levels name more than %zu surfaces", i,
                     kMaxTreeSurfaceNames);
  }
  world->lodGroups.clear();
  world->lodLevels.clear();
  world->lodSurfaces.clear();
  if (!groups.count) return;
  // Groups shrink from 24 bytes to 22 as they are copied, so a reader of lodGroups must step by
  // 22. Levels and surfaces keep their file layout.
  for (uint32_t i = 0; i < groups.count; ++i)
    world->lodGroups.insert(world->lodGroups.end(), groups.data + 24 * i, groups.data + 24 * i + 22);
  world->lodLevels.assign(levels.data, levels.data + static_cast<size_t>(levels.count) * 12);
  world->lodSurfaces.assign(surfaces.data, surfaces.data + static_cast<size_t>(surfaces.count) * 4);
}

// ---- surface order ----

struct sort_material_t {
  bool lit, emissive, hasSet;
  uint32_t primarySort, sortIndex;
};
sort_material_t SortMaterial(const material_t *m) {
  sort_material_t s{};
  if (!m) return s;
  s.hasSet = m->techniqueSet != nullptr;
  s.lit = TechsetHas(m, kTechLit);
  s.emissive = TechsetHas(m, kTechEmissive);
  // The upper half of the key holds the primary sort in its top 6 bits and the sort index in the
  // 11 bits above bit 0. A half of 0x5C000006 gives 23 and 3. A null material keeps all zeros.
  const uint32_t high = static_cast<uint32_t>(Material_KeyTemplate(m) >> 32);
  s.primarySort = high >> 26;
  s.sortIndex = (high >> 1) & 0x7FF;
  return s;
}

// Orders the world model's surfaces for drawing and records where each one went. Brush model
// surfaces keep their places, so the ranges in the models stay right without a remap.
void SortSurfaces(gfx_world_t *world) {
  const int count = world->worldSurfaceCount;
  std::vector<int> order(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) order[i] = i;
  const std::vector<gfx_surface_t> &surf = world->surfaces;
  auto key = [&](int i) {
    const gfx_surface_t &s = surf[i];
    const sort_material_t m = SortMaterial(s.material);
    // False sorts before true, so lit materials come first, then emissive ones, then the rest; for
    // a lit material the emissive state is ignored. The number at the end makes each key unique,
    // so the result does not depend on the sort.
    return std::make_tuple(!m.lit, m.lit ? false : !m.emissive, m.primarySort, s.raw[GFX_SURFACE_PRIMARY_LIGHT_INDEX],
                           m.sortIndex, s.raw[GFX_SURFACE_PROBE_INDEX], s.raw[GFX_SURFACE_LIGHTMAP_INDEX],
                           R_SurfaceI32(s, GFX_SURFACE_FIRST_VERTEX), i);
  };
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return key(a) < key(b); });
  std::vector<gfx_surface_t> sorted(surf.begin(), surf.end());
  // Maps a map-file number to its sorted place; brush model surfaces map to themselves. If the new
  // order is 2, 0, 1, then surface 2 maps to 0, surface 0 to 1 and surface 1 to 2.
  world->surfaceRemap.assign(surf.size(), 0);
  for (size_t i = 0; i < surf.size(); ++i) world->surfaceRemap[i] = static_cast<uint16_t>(i);
  for (int i = 0; i < count; ++i) {
    sorted[i] = surf[order[i]];
    world->surfaceRemap[order[i]] = static_cast<uint16_t>(i);
  }
  for (int32_t &sky : world->skySurfaces)
    if (sky < count) sky = world->surfaceRemap[sky];
  world->surfaces = std::move(sorted);
  // The three consecutive ranges.
  int i = 0;
  // The ranges follow from the sort keys: lit up to primary sort 23, lit above that, then
  // emissive. Each begins where the one before it ends, and surfaces after the last belong to none
  // of them.
  world->litSurfsBegin = 0;
  auto material = [&](int at) { return SortMaterial(world->surfaces[at].material); };
  while (i < count && material(i).hasSet && material(i).lit && material(i).primarySort <= 23) ++i;
  world->litSurfsEnd = world->highSortLitSurfsBegin = i;
  while (i < count && material(i).hasSet && material(i).lit) ++i;
  world->highSortLitSurfsEnd = world->emissiveSurfsBegin = i;
  while (i < count && material(i).hasSet && material(i).emissive) ++i;
  world->emissiveSurfsEnd = i;
}

// ---- surface ranges after the order ----

// The order moves surfaces across the map file's ranges, so the cull groups and the cells' trees,
// which name surfaces by map-file ranges, are rewritten into ranges of the sorted surfaces. A range
// the order scattered becomes several: extra cull groups with the group's bounds, or leaves of
// their own surfaces' bounds. These caps bound what a hostile file can make the split allocate.
constexpr size_t kMaxSplitCullGroups = 1u << 20;
constexpr size_t kMaxSplitCullGroupIndices = 1u << 22;
constexpr size_t kMaxSplitTreeNodes = 1u << 22;

struct surface_run_t {
  uint16_t start, count;
};

// Sorts and drops duplicates first, so 7, 3, 4, 4 gives the runs 3 (+2) and 7 (+1). An empty input
// gives no runs.
std::vector<surface_run_t> RunsOf(std::vector<uint16_t> sorted) {
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  std::vector<surface_run_t> runs;
  for (uint16_t s : sorted) {
    if (!runs.empty() && runs.back().start + runs.back().count == s) ++runs.back().count;
    else runs.push_back({s, 1});
  }
  return runs;
}

// The sorted indices of map-file surfaces [first, first + count) (checked against the surfaces).
std::vector<uint16_t> SortedIndices(const gfx_world_t &world, int32_t first, int32_t count) {
  std::vector<uint16_t> sorted;
  sorted.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) sorted.push_back(world.surfaceRemap[static_cast<size_t>(first + i)]);
  return sorted;
}

void RemapCullGroups(gfx_world_t *world) {
  const size_t original = world->cullGroups.size();
  std::vector<std::vector<uint32_t>> pieces(original);
  bool split = false;
  for (size_t g = 0; g < original; ++g) {
    // A copy, because the push_back below can move the array. The original count was fixed
    // beforehand, so the pieces added at the end are not themselves split.
    const gfx_cull_group_t group = world->cullGroups[g];
    if (!group.surfaceCount) continue;
    const std::vector<surface_run_t> runs = RunsOf(SortedIndices(*world, group.startSurface, group.surfaceCount));
    // The first run stays under the group's own number, so existing entries in cullGroupIndices
    // remain valid and just the extra runs need new ones.
    world->cullGroups[g].startSurface = runs[0].start;
    world->cullGroups[g].surfaceCount = runs[0].count;
    for (size_t r = 1; r < runs.size(); ++r) {
      if (world->cullGroups.size() >= kMaxSplitCullGroups)
        R_BadWorldLump(RL_CULL_GROUPS, "the surface order splits the groups into more than %zu", kMaxSplitCullGroups);
      gfx_cull_group_t piece = group;
      piece.startSurface = runs[r].start;
      piece.surfaceCount = runs[r].count;
      pieces[g].push_back(static_cast<uint32_t>(world->cullGroups.size()));
      world->cullGroups.push_back(piece);
      split = true;
    }
  }
  if (!split) return;
  // Each entry is followed by its group's pieces, so every cell's entries stay one range.
  const std::vector<uint32_t> &old = world->cullGroupIndices;
  std::vector<uint32_t> indices;
  // Where each old entry landed, with one more for the end. If group 0 gained piece 2, the entries
  // 0, 1 become 0, 2, 1 and newAt is 0, 2, 3; a cell that held just the second entry now starts at
  // 2, still with one.
  std::vector<size_t> newAt(old.size() + 1);
  for (size_t i = 0; i < old.size(); ++i) {
    newAt[i] = indices.size();
    if (indices.size() + 1 + pieces[old[i]].size() > kMaxSplitCullGroupIndices)
      R_BadWorldLump(RL_CULL_GROUP_INDICES, "the surface order makes more than %zu entries", kMaxSplitCullGroupIndices);
    indices.push_back(old[i]);
    indices.insert(indices.end(), pieces[old[i]].begin(), pieces[old[i]].end());
  }
  newAt[old.size()] = indices.size();
  for (gfx_world_cell_t &cell : world->cells) {
    // Empty cells keep their -1 start, which cannot be looked up in newAt.
    if (!cell.cullGroupCount) continue;
    const size_t first = static_cast<size_t>(cell.firstCullGroup), end = first + static_cast<size_t>(cell.cullGroupCount);
    cell.firstCullGroup = static_cast<int32_t>(newAt[first]);
    cell.cullGroupCount = static_cast<int32_t>(newAt[end] - newAt[first]);
  }
  world->cullGroupIndices = std::move(indices);
}

// Holds a tree while nodes are being added. Children are owned by value here, and CompactTree
// turns them back into slots and offsets.
struct range_node_t {
  gfx_aabb_tree_t node;
  std::vector<range_node_t> children;
};

// Which surfaces a node's subtree lists, without gathering them at every node (a deep tree's nodes
// each gathered and sorted all below them, which took seconds): nodes are numbered as they are
// entered, and a surface keeps the greatest number of the nodes done that list it. While a node's
// children are walked every node entered is below it, so its subtree lists the surfaces whose
// number is past its own. A node's subtree lists the same surfaces before and after its remap.
struct listed_surfaces_t {
  std::vector<uint32_t> by = std::vector<uint32_t>(0x10000, 0);
  uint32_t entered = 0;
};

// The node at `at` and its subtree with ranges of sorted surfaces. A node whose surfaces the order
// scattered gets a leaf per run, after its own children; surfaces its subtree already lists are
// dropped from an inner node's own range (they are marked through the subtree anyway).
range_node_t RemapTreeNode(const gfx_world_t &world, const std::vector<gfx_aabb_tree_t> &tree, size_t at, int depth,
                           size_t *nodes, listed_surfaces_t *listed) {
  // Numbers grow through the walk. If this node is 5 and a child entered as 6 lists surface 40,
  // then by[40] is 6, which is past 5, and the surface is known to be listed below.
  const uint32_t self = ++listed->entered;
  range_node_t out;
  out.node = tree[at];
  const gfx_aabb_tree_t &src = tree[at];
  // The cells' trees were copied by the load's own bounded walk.
  if (src.childCount && src.childrenOffset > 0 && depth <= kMaxTreeDepth)
    for (int c = 0; c < src.childCount; ++c) {
      const size_t child = at + static_cast<size_t>(src.childrenOffset) + static_cast<size_t>(c);
      // The children must be done before this node's own surfaces are looked at, since they leave
      // the marks that the duplicate test reads.
      if (child < tree.size()) out.children.push_back(RemapTreeNode(world, tree, child, depth + 1, nodes, listed));
    }
  if (!src.surfaceCount) return out;
  std::vector<uint16_t> sorted = SortedIndices(world, src.startSurface, src.surfaceCount);
  std::vector<surface_run_t> runs = RunsOf(sorted);
  // Duplicates are dropped just where the range is broken and there are children. A range that
  // stays in one run costs nothing extra and keeps its full extent.
  if (runs.size() > 1 && !out.children.empty()) {
    sorted.erase(std::remove_if(sorted.begin(), sorted.end(), [&](uint16_t s) { return listed->by[s] > self; }),
                 sorted.end());
    runs = RunsOf(sorted);
  }
  // Those dropped are numbered past this node already.
  for (const uint16_t s : sorted) listed->by[s] = std::max(listed->by[s], self);
  out.node.surfaceCount = 0;
  out.node.startSurface = 0;
  // A single run fits in the node itself. If all surfaces were dropped there are no runs, the loop
  // below adds nothing and the node is left with children alone.
  if (runs.size() == 1) {
    out.node.surfaceCount = runs[0].count;
    out.node.startSurface = runs[0].start;
    return out;
  }
  if (out.children.size() + runs.size() > 0xFFFF)
    R_BadWorldLump(RL_AABB_TREES, "the surface order gives a node more than 65535 children");
  for (const surface_run_t &run : runs) {
    // Counts the leaves added over all the cells, not the nodes copied from the old trees, whose
    // number LoadCells has already limited.
    if (++*nodes > kMaxSplitTreeNodes)
      R_BadWorldLump(RL_AABB_TREES, "the surface order splits the trees into more than %zu nodes", kMaxSplitTreeNodes);
    range_node_t leaf;
    leaf.node = gfx_aabb_tree_t{};
    // A leaf gets the tight box of its own surfaces instead of the parent's, so it can be rejected
    // when the parent is not.
    ClearBounds(leaf.node.mins, leaf.node.maxs);
    for (int s = 0; s < run.count; ++s) {
      float mins[3], maxs[3];
      R_SurfaceBounds(world.surfaces[static_cast<size_t>(run.start + s)], mins, maxs);
      AddBoundsToBounds(mins, maxs, leaf.node.mins, leaf.node.maxs);
    }
    leaf.node.surfaceCount = run.count;
    leaf.node.startSurface = run.start;
    out.children.push_back(std::move(leaf));
  }
  return out;
}

// Back into the compact layout: depth first, a node's children consecutive.
void CompactTree(const range_node_t &root, std::vector<gfx_aabb_tree_t> *out) {
  struct item_t {
    const range_node_t *node;
    size_t slot;
  };
  out->assign(1, gfx_aabb_tree_t{});
  std::vector<item_t> pending{{&root, 0}};
  while (!pending.empty()) {
    const item_t item = pending.back();
    pending.pop_back();
    gfx_aabb_tree_t &n = (*out)[item.slot];
    n = item.node->node;
    n.childCount = static_cast<uint16_t>(item.node->children.size());
    n.childrenOffset = 0;
    if (!n.childCount) continue;
    const size_t first = out->size();
    n.childrenOffset = static_cast<int32_t>(first - item.slot);
    out->resize(first + item.node->children.size());
    for (size_t c = item.node->children.size(); c-- > 0;) pending.push_back({&item.node->children[c], first + c});
  }
}

// Needs surfaceRemap and the sorted surfaces from SortSurfaces, and must run once: afterwards the
// ranges hold sorted numbers, and another pass would remap them again.
void RemapSurfaceRanges(gfx_world_t *world) {
  RemapCullGroups(world);
  size_t nodes = 0;
  // Shared by all the cells without clearing. Node numbers keep growing from cell to cell, so
  // marks left by an earlier tree are below any number in the current one and cannot match.
  listed_surfaces_t listed;
  for (gfx_world_cell_t &cell : world->cells) {
    if (cell.aabbTree.empty()) continue;
    const range_node_t root = RemapTreeNode(*world, cell.aabbTree, 0, 0, &nodes, &listed);
    CompactTree(root, &cell.aabbTree);
    cell.aabbTreeCount = static_cast<int32_t>(cell.aabbTree.size());
  }
}

// Gives surfaces that need the second stream a byte offset in it, -1 for the rest. Surfaces with
// the same first vertex share one block, sized for the largest of them.
void AssignStream2(gfx_world_t *world) {
  struct group_t {
    int32_t firstVertex;
    int maxVertexCount;
    int offset;
  };
  std::vector<group_t> groups;
  std::vector<int> groupOf(world->surfaces.size(), -1);
  for (size_t i = 0; i < world->surfaces.size(); ++i) {
    gfx_surface_t &s = world->surfaces[i];
    if (!NeedsStream2(s.material)) continue;
    const int32_t first = R_SurfaceI32(s, GFX_SURFACE_FIRST_VERTEX);
    const int count = R_SurfaceU16(s, GFX_SURFACE_VERTEX_COUNT);
    auto it = std::find_if(groups.begin(), groups.end(), [&](const group_t &g) { return g.firstVertex == first; });
    if (it == groups.end()) {
      groups.push_back({first, count, 0});
      it = groups.end() - 1;
    }
    it->maxVertexCount = std::max(it->maxVertexCount, count);
    groupOf[i] = static_cast<int>(it - groups.begin());
  }
  // Groups over each other's vertices summed past the int range.
  int64_t offset = 0;
  // Blocks are laid out from the last group to the first at 4 bytes a vertex. Groups of 10 and 6
  // vertices give the second offset 0 and the first offset 24, for a total of 64 bytes.
  for (auto g = groups.rbegin(); g != groups.rend(); ++g) {
    g->offset = static_cast<int>(offset);
    offset += 4 * static_cast<int64_t>(g->maxVertexCount);
    if (offset > MAX_VERTEX_STREAM2_BYTES)
      R_BadWorldLump(RL_SURFACES, "the second vertex stream takes more than %lli bytes",
                     static_cast<long long>(MAX_VERTEX_STREAM2_BYTES));
  }
  world->vertexStream2Size = static_cast<int>(offset);
  for (size_t i = 0; i < world->surfaces.size(); ++i)
    R_SetSurfaceI32(&world->surfaces[i], GFX_SURFACE_STREAM2, groupOf[i] < 0 ? -1 : groups[groupOf[i]].offset);
}

void SetOutdoorBounds(gfx_world_t *world) {
  for (int k = 0; k < 3; ++k) {
    float lo = rwLoad.outdoorMins[k], hi = rwLoad.outdoorMaxs[k];
    // An axis still at its start values saw no outdoor surface and falls back to zero. The next
    // line then widens any span under one unit, here to -0.5 and 0.5, so R_SetupOutdoorMatrix has
    // no zero to divide by.
    if (lo == kBoundsStart || hi == -kBoundsStart) lo = hi = 0.0f;
    if (hi - lo < 1.0f) lo -= 0.5f, hi += 0.5f;
    world->outdoorMins[k] = lo;
    world->outdoorMaxs[k] = hi;
  }
}
}  // namespace

// Builds a scale and a translation that carry the outdoor box to 0..1 on each axis. For 100 to 300
// the scale is 0.005 and the offset -0.5, so 200 maps to 0.5.
void R_SetupOutdoorMatrix(gfx_world_t *world) {
  float *m = world->outdoorTransform;
  for (int i = 0; i < 16; ++i) m[i] = i % 5 == 0 ? 1.0f : 0.0f;
  // The bounds are at least a unit apart on every axis.
  for (int k = 0; k < 3; ++k) {
    const float size = world->outdoorMaxs[k] - world->outdoorMins[k];
    m[5 * k] = 1.0f / size;
    m[12 + k] = -world->outdoorMins[k] / size;
  }
}

namespace {

// Sizes come from counts set by earlier steps, so the static models, cells, primary lights and
// dynamic entities must be in place. If one of those counts changes, the arrays have to be
// allocated again.
void AllocVisibilityArrays(gfx_world_t *world) {
  const int models = static_cast<int>(world->staticModelDrawInsts.size());
  const int surfaces = world->worldSurfaceCount;
  const int cells = static_cast<int>(world->cells.size());
  world->staticModelVisWords = R_SurfaceVisWords(models);
  world->surfaceVisWords = R_SurfaceVisWords(surfaces);
  for (int v = 0; v < 3; ++v) {
    world->staticModelVisData[v].assign(static_cast<size_t>(models), 0);
    world->surfaceVisData[v].assign(static_cast<size_t>(surfaces), 0);
    for (int k = 0; k < 2; ++k) world->dynEntVisData[k][v].assign(static_cast<size_t>(world->dynEntVisWords[k]) * 32, 0);
  }
  world->staticModelVisScratch.assign(models ? static_cast<size_t>(world->staticModelVisWords) * 2 : 0, 0);
  // A square table of cells against cells, each row rounded up to whole 32-bit words: 33 cells
  // need 2 words a row and 66 in all.
  world->cellCasterBits.assign(static_cast<size_t>(cells) * ((cells + 31) / 32), 0);
  world->sceneEntCellBits.assign(static_cast<size_t>(cells) * 2048, 0);
  for (int k = 0; k < 2; ++k)
    world->dynEntCellBits[k].assign(static_cast<size_t>(cells) * world->dynEntVisWords[k], 0);
  world->sceneDynModelList.assign(static_cast<size_t>(world->dynEntCount[0]) * 6, 0);
  world->sceneDynBrushList.assign(static_cast<size_t>(world->dynEntCount[1]) * 4, 0);
  // Lights past the sun's index count here, held at zero for a map with none. Two of them need 2 *
  // 8192 bits, or 512 words, in the entity shadow table below.
  const int nonSun = std::max(world->primaryLightCount - world->sunPrimaryLightIndex - 1, 0);
  world->primaryLightEntityShadowBits.assign((static_cast<size_t>(nonSun) * 8192 + 31) / 32, 0);
  world->nonSunPrimaryLightForModelDynEnt.assign(static_cast<size_t>(world->dynEntCount[0]), 0);
  for (int k = 0; k < 2; ++k)
    world->primaryLightDynEntShadowBits[k].assign((static_cast<size_t>(nonSun) * world->dynEntCount[k] + 31) / 32, 0);
}

// Drops the folders and everything from the first dot of what is left, so "maps/a/b.c.d" gives
// "b". The result is cut to 63 characters.
std::string BaseName(const char *name) {
  std::string base = name;
  const size_t slash = base.find_last_of("/\\");
  if (slash != std::string::npos) base = base.substr(slash + 1);
  const size_t dot = base.find('.');
  if (dot != std::string::npos) base.resize(dot);
  if (base.size() > 63) base.resize(63);
  return base;
}
}  // namespace

std::vector<uint16_t> R_EncodeCellTree(const std::vector<r_bsp_node_t> &bspNodes, const std::vector<int16_t> &leafCells,
                                       int cellCount, int planeCount) {
  const size_t nodeCount = bspNodes.size(), leafCount = leafCells.size();
  // Keeps the sum of both counts well within int32_t, as nodes and leafs are numbered in one
  // array.
  if (nodeCount > 0x7FFFFFF || leafCount > 0x7FFFFFF)
    R_BadWorldLump(RL_NODES, "%zu nodes and %zu leafs", nodeCount, leafCount);
  std::vector<tree_node_t> nodes(nodeCount + leafCount);
  for (size_t i = 0; i < leafCount; ++i) {
    const int16_t cell = leafCells[i];
    if (cell < -1 || cell >= cellCount) R_BadWorldLump(RL_LEAFS, "leaf %zu names cell %i of %i", i, cell, cellCount);
    // Leafs go after the nodes and start out done, so CollapseNode has nothing to work out for
    // them.
    nodes[nodeCount + i] = {cell, 0, {0, 0}, 2};
  }
  for (size_t i = 0; i < nodeCount; ++i) {
    tree_node_t &n = nodes[i];
    n = {-2, bspNodes[i].plane, {bspNodes[i].children[0], bspNodes[i].children[1]}, 0};
    if (n.plane < 0 || n.plane >= planeCount)
      R_BadWorldLump(RL_NODES, "node %zu names plane %i of %i", i, n.plane, planeCount);
    for (int32_t &c : n.child) {
      // A negative child names a leaf: -1 is leaf 0 and -3 is leaf 2. With 10 nodes, -3 is
      // rewritten to index 12, and from here on children are plain indices.
      const int64_t leaf = -1 - static_cast<int64_t>(c);
      if (c >= 0 ? static_cast<size_t>(c) >= nodeCount : static_cast<uint64_t>(leaf) >= leafCount)
        R_BadWorldLump(RL_NODES, "node %zu names child %i (%zu nodes, %zu leafs)", i, c, nodeCount, leafCount);
      c = static_cast<int32_t>(c >= 0 ? c : static_cast<int64_t>(nodeCount) + leaf);
    }
  }
  std::vector<uint16_t> tree;
  // Node 0 is the root. A map with no nodes but some leafs is a single word for leaf 0, and one
  // with neither gives an empty tree, for which the point lookup returns -1.
  if (nodeCount) {
    CollapseNode(nodes, 0, 0);
    EncodeNode(nodes, 0, cellCount, &tree, 0);
  } else if (leafCount) {
    tree.push_back(static_cast<uint16_t>(nodes[0].cell + 1));
  }
  return tree;
}

// Callers carry on after it without an else or a return, so they depend on Com_Error leaving
// through the error path. Details past 511 characters are cut off.
void R_BadWorldLump(uint32_t lump, const char *fmt, ...) {
  char detail[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(detail, sizeof(detail), fmt, ap);
  va_end(ap);
  Com_Error(ERR_DROP, "\x15LoadMap: lump %u (%s): %s", lump, LumpLabel(lump), detail);
}

// An absent lump comes back with null data and a count of 0, so loops over it do nothing. A lump
// the map cannot do without needs its own test, as LoadSurfaces makes for surfaces and vertices.
r_lump_t R_WorldLump(uint32_t id, uint32_t elemSize) {
  r_lump_t lump;
  lump.data = static_cast<const uint8_t *>(Com_GetBspLump(id, elemSize, &lump.count));
  if (!lump.data) lump.count = 0;
  return lump;
}

void R_SetWorldMaterialLoader(r_world_material_fn loader) { g_materialLoader = std::move(loader); }
void R_SetWorldModelLoader(r_world_model_fn loader) { g_modelLoader = std::move(loader); }

// Turns a name from the map file into the one the material system uses: "$default" becomes
// "$default3d", names starting with '*' stay as they are and others gain "wc/". An installed
// loader comes first, then the fast file, then Material_Register.
material_t *R_RegisterWorldMaterial(uint32_t materialIndex) {
  const char *fileName = MaterialName(materialIndex);
  char name[256];
  if (!strcmp(fileName, "$default")) snprintf(name, sizeof(name), "$default3d");
  else if (fileName[0] == '*') snprintf(name, sizeof(name), "%s", fileName);
  else snprintf(name, sizeof(name), "wc/%s", fileName);
  if (g_materialLoader) return g_materialLoader(name);
  if (Dvar_GetBoolByName("useFastFile")) return DB_FindXAssetHeader(ASSET_TYPE_MATERIAL, name, true, -1).material;
  return Material_Register(name, 9);
}

XModel *R_RegisterModel(const char *name) {
  if (g_modelLoader) return g_modelLoader(name);
  return gfx_world_hooks.registerModel ? gfx_world_hooks.registerModel(name) : nullptr;
}

// Walks the words written by EncodeNode. In the tree 7, 3, 1, 4 with 4 cells, word 7 is plane 2; a
// point in front of it reads word 1 and is in cell 0, any other jumps 3 ahead to word 4 and is in
// cell 3.
int R_CellForPointInWorld(const gfx_world_t &world, const float point[3]) {
  const std::vector<uint16_t> &tree = world.cellTree;
  const int cellCount = static_cast<int>(world.cells.size());
  size_t at = 0;
  // Each step moves forward through the words, so the walk ends within the tree's length.
  while (at < tree.size()) {
    const int word = tree[at];
    if (word < cellCount + 1) return word - 1;
    const int plane = word - cellCount - 1;
    // A plane number out of range or a split cut off at the end gives -1, the same answer as for a
    // point in no cell.
    if (plane >= world.planeCount || at + 1 >= tree.size()) return -1;
    const cplane_t &p = world.planes[plane];
    const float d = Vec3Dot(point, p.normal) - p.dist;
    const size_t next = d > 0.0f ? at + 2 : at + tree[at + 1];
    // A distance word of 0 would otherwise keep the walk at the same place for ever.
    if (next <= at) return -1;
    at = next;
  }
  return -1;
}

// The order of the steps is part of the design, as each reads what earlier ones left in the world
// or in rwLoad. The previous world is destroyed at the start, and the caller gets a pointer that
// g_world still owns.
gfx_world_t *R_LoadBspWorld(const char *name) {
  g_world = std::make_unique<gfx_world_t>();
  gfx_world_t *world = g_world.get();
  rwLoad = r_world_load_scratch_t{};
  rwLoad.version = Com_GetBspVersion();
  // Until R_LoadLightmaps fills them in, the records mean no lightmap and leave coordinates
  // unchanged.
  for (int i = 0; i <= MAX_SOURCE_LIGHTMAPS; ++i) rwLoad.lightmaps[i] = {LIGHTMAP_NONE, {0, 0}, {1, 1}};
  world->name = name;
  world->baseName = BaseName(name);
  const col_map_t *cm = gfx_world_hooks.collisionMap ? gfx_world_hooks.collisionMap() : nullptr;
  if (!cm) Com_Error(ERR_DROP, "\x15LoadMap: no collision world for %s", name);
  // Plane numbers in the portals and nodes refer to the collision map's planes, so these must be
  // set before the cells and the cell tree are loaded.
  world->planeCount = static_cast<int>(cm->numPlanes);
  world->planes = cm->planes;
  for (int k = 0; k < 2; ++k) {
    world->dynEntCount[k] = cm->dynEnts.dynEntCount[k];
    world->dynEntVisWords[k] = (world->dynEntCount[k] + 31) / 32;
  }

  LoadingStep("materials");
  const r_lump_t materials = R_WorldLump(RL_MATERIALS, 72);
  rwLoad.materials = materials.data;
  rwLoad.materialCount = materials.count;
  // Later code treats the names as C strings, so a zero must occur within each 64-byte field.
  for (uint32_t i = 0; i < materials.count; ++i)
    if (!memchr(materials.data + 72 * i, 0, 64))
      R_BadWorldLump(RL_MATERIALS, "material %u: the name is not terminated", i);

  LoadingStep("sun settings");
  const r_lump_t entityLump = R_WorldLump(RL_ENTITIES, 1);
  // The text ends at its first zero or at the end of the lump, whichever comes first; an absent
  // lump gives an empty string.
  const std::string entities(
      reinterpret_cast<const char *>(entityLump.data),
      entityLump.data ? strnlen(reinterpret_cast<const char *>(entityLump.data), entityLump.count) : 0);
  R_LoadSunSettings(world, entities);
  R_BuildSunLight(world);

  LoadingStep("primary lights");
  // Maps this old store no primary lights, so two are made up: entry 0 stays blank and entry 1 is
  // the sun. That matches the light number 1 that ReadSurface gives their surfaces up to version
  // 12.
  if (rwLoad.version <= 14) {
    world->sunPrimaryLightIndex = 1;
    world->primaryLightCount = 2;
    world->primaryLights.assign(2, com_primary_light_t{});
    world->primaryLights[1].type = 1;
  } else {
    world->primaryLightCount = static_cast<int>(comWorld.primaryLightCount);
    if (comWorld.primaryLights)
      world->primaryLights.assign(comWorld.primaryLights, comWorld.primaryLights + comWorld.primaryLightCount);
    // Entry 1 is the sun just when its type says so; otherwise the index is 0.
    world->sunPrimaryLightIndex = world->primaryLightCount >= 2 && world->primaryLights[1].type == 1 ? 1 : 0;
  }
  world->lightGrid.sunPrimaryLightIndex = static_cast<uint32_t>(world->sunPrimaryLightIndex);
  R_RegisterPrimaryLightDefs(world);
  // The static water the engine core read from the same file (maps above version 26 carry it).
  if (rwLoad.version >= 27) {
    R_WaterLoadWorld(comWorld);
  } else {
    R_WaterUnloadWorld();
  }

  LoadingStep("light regions");
  R_LoadLightRegions(world);

  const uint32_t surfaceSize = SurfaceElementSize(rwLoad.version);
  const r_lump_t surfaceLump = R_WorldLump(RL_SURFACES, surfaceSize);
  LoadingStep("lightmaps");
  // Must come before LoadSurfaces, which reads the merged index, scale and offset of each
  // surface's lightmap.
  R_LoadLightmaps(world, surfaceLump, surfaceSize);
  R_LoadLightGrid(world);

  world->primaryLightLists.assign(static_cast<size_t>(std::max(world->primaryLightCount, 0)), {});

  LoadingStep("submodels");
  LoadSubmodels(world, surfaceLump.count);

  LoadingStep("surfaces");
  LoadSurfaces(world);
  LoadCullGroups(world);
  // Built after the surfaces because leaf bounds are taken from them, and before the sort, while
  // the trees' ranges still mean map-file numbers.
  const std::vector<aabb_source_t> trees = LoadAabbTrees(*world);
  LoadCells(world, trees);
  LoadCellTree(world);

  // Material sort keys before the surfaces are ordered by them.
  if (!g_materialLoader) R_SortMaterials();
  // Sorting breaks the map file's ranges, so the remap must follow at once; steps that read cull
  // groups or trees come later.
  SortSurfaces(world);
  RemapSurfaceRanges(world);
  AssignStream2(world);

  LoadingStep("entities");
  R_LoadEntities(world, entities);
  LoadReflectionProbes(world);
  R_RegisterReflectionProbeImages(world);
  LoadLodGroupsAndCoronas(world, surfaceLump.count);
  R_PlaceStaticModels(world);
  R_BuildPrimaryLightLists(world);
  SetOutdoorBounds(world);
  R_SetupOutdoorMatrix(world);
  AllocVisibilityArrays(world);
  // The material pointer leads into the map file's data, so it is dropped here and not left for
  // later code to follow.
  rwLoad = r_world_load_scratch_t{};
  return world;
}

// Starts an empty world for a caller that fills it itself. The one before it is destroyed, and
// g_world keeps the ownership.
gfx_world_t *R_NewLoadedWorld() {
  g_world = std::make_unique<gfx_world_t>();
  return g_world.get();
}

void R_AllocWorldVisibilityArrays(gfx_world_t *world) { AllocVisibilityArrays(world); }

// The global pointer is cleared while the address can still be compared, and the world is
// destroyed last, after the fade, shadowed-light and water state have been reset.
void R_FreeLoadedWorld() {
  if (rgWorld == g_world.get()) rgWorld = nullptr;
  R_ShutdownWorldFade();
  R_ResetViewShadowedLights();
  // The water simulation's blocks and material are the world's: a later world without water would
  // draw them.
  R_WaterUnloadWorld();
  g_world.reset();
}
