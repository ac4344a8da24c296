// The renderer's world from a zone: the world record as the database walked it, read into the same
// native world a map file gives, so everything after the load runs one way for both.
#include "gfx/r_world_zone.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "gfx/gfx_public.h"
#include "gfx/r_water_draw.h"
#include "gfx/r_world_load.h"

namespace {
// Reads the record by byte offset. It holds only a reference to the map, so the map has to outlive
// the reader.
struct ZoneReader {
  const gfx_map_t &map;

  uint32_t U32(size_t at) const { return RL_U32(map.raw + at); }
  int32_t I32(size_t at) const { return RL_I32(map.raw + at); }
  // The pointer table has one entry for each 32-bit slot of the image, so an offset divided by 4
  // is its index: INDICES at 20 is member[5]. A null entry means the member is absent.
  const uint8_t *Member(size_t at) const { return static_cast<const uint8_t *>(map.member[at / 4]); }
  // count elements of `size` bytes of a plain member (none when the member is absent).
  std::vector<uint8_t> Bytes(size_t at, uint64_t count, size_t size) const {
    const uint8_t *p = Member(at);
    if (!p || !count) return {};
    // The product is formed in 64 bits because count is a uint64_t, so a 32-bit count times a
    // small element size cannot wrap.
    return std::vector<uint8_t>(p, p + count * size);
  }
  // Like Bytes, but typed: the elements are copied bytewise, so T must have exactly the record's
  // layout. The static_asserts in the header hold the sizes of several such types to it.
  template <typename T>
  std::vector<T> Array(size_t at, uint64_t count) const {
    // An absent member gives an empty vector whatever the count says, so a caller for whom that is
    // an error has to test for it itself.
    std::vector<T> out(Member(at) ? count : 0);
    if (!out.empty()) std::memcpy(static_cast<void *>(out.data()), Member(at), count * sizeof(T));
    return out;
  }
};

// Declared apart from its body to carry the attributes. Callers rely on [[noreturn]]: they use the
// value they have just checked without an else branch.
[[noreturn]] void BadRecord(const gfx_map_t &map, const char *fmt, ...) VK_PRINTF(2, 3);
void BadRecord(const gfx_map_t &map, const char *fmt, ...) {
  // A longer message is cut to 255 characters and stays terminated.
  char detail[256];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(detail, sizeof(detail), fmt, ap);
  va_end(ap);
  Com_Error(ERR_DROP, "\x15LoadMap: the world record of %s: %s", map.name ? map.name : "?", detail);
}

// Decodes the light's 64-byte image. The definition is not read here, since it is a pointer that
// the caller takes from the walked structure.
void ReadLight(const uint8_t *raw, gfx_world_light_t *light) {
  light->type = raw[rwz::LIGHT_TYPE];
  light->canUseShadowMap = raw[rwz::LIGHT_SHADOW_MAP];
  light->cullDist = RL_U16(raw + rwz::LIGHT_CULL_DIST);
  std::memcpy(light->color, raw + rwz::LIGHT_COLOR, 12);
  std::memcpy(light->dir, raw + rwz::LIGHT_DIR, 12);
  std::memcpy(light->origin, raw + rwz::LIGHT_ORIGIN, 12);
  light->radius = RL_F32(raw + rwz::LIGHT_RADIUS);
  light->cosHalfFovOuter = RL_F32(raw + rwz::LIGHT_COS_OUTER);
  light->cosHalfFovInner = RL_F32(raw + rwz::LIGHT_COS_INNER);
  light->exponent = RL_I32(raw + rwz::LIGHT_EXPONENT);
}

// Scalars are read relative to g, the grid's place inside the record, while arrays need the offset
// from the record's start because the member table covers the whole record.
void ReadLightGrid(const ZoneReader &r, gfx_light_grid_t *grid) {
  const uint8_t *g = r.map.raw + rwz::LIGHT_GRID;
  grid->hasLightRegions = g[rwz::GRID_HAS_REGIONS] != 0;
  grid->sunPrimaryLightIndex = RL_U32(g + rwz::GRID_SUN_LIGHT);
  for (int k = 0; k < 3; ++k) {
    // The bounds are packed 16-bit words, hence the step of 2: mins lie at 8, 10 and 12 of the
    // grid, maxs at 14, 16 and 18.
    grid->mins[k] = RL_U16(g + rwz::GRID_MINS + 2 * k);
    grid->maxs[k] = RL_U16(g + rwz::GRID_MAXS + 2 * k);
  }
  grid->rowAxis = RL_U32(g + rwz::GRID_ROW_AXIS);
  grid->colAxis = RL_U32(g + rwz::GRID_COL_AXIS);
  // The walk sized the row starts by the row axis, which it checked.
  const int rows = grid->rowAxis < 3 ? grid->maxs[grid->rowAxis] - grid->mins[grid->rowAxis] + 1 : 0;
  // Both ends count as rows, so bounds of 10 to 14 give 5 row starts. Clamping at 0 keeps reversed
  // bounds from turning into a huge unsigned count.
  grid->rowDataStart = r.Array<uint16_t>(rwz::LIGHT_GRID + rwz::GRID_ROW_START, static_cast<uint64_t>(std::max(rows, 0)));
  grid->rawRowData = r.Bytes(rwz::LIGHT_GRID + rwz::GRID_ROW_DATA, RL_U32(g + rwz::GRID_ROW_DATA_SIZE), 1);
  grid->entries = r.Bytes(rwz::LIGHT_GRID + rwz::GRID_ENTRIES, RL_U32(g + rwz::GRID_ENTRY_COUNT), 4);
  grid->colors = r.Bytes(rwz::LIGHT_GRID + rwz::GRID_COLORS, RL_U32(g + rwz::GRID_COLOR_COUNT), LIGHTGRID_COLOR_SIZE);
}

// Needs world->cullGroups filled already, because each cell's group indices are checked against
// its size.
void ReadCells(const ZoneReader &r, gfx_world_t *world) {
  const gfx_map_t &map = r.map;
  const uint32_t cellCount = r.U32(rwz::CELL_COUNT);
  if (cellCount && !map.cells) BadRecord(map, "%u cells without their array", cellCount);
  world->cells.resize(cellCount);
  for (uint32_t i = 0; i < cellCount; ++i) {
    const gfx_cell_t &src = map.cells[i];
    gfx_world_cell_t &cell = world->cells[i];
    RL_Bounds(src.raw + rwz::CELL_MINS, cell.mins, cell.maxs);
    // A missing list counts as empty whatever its stored count, so the loop never indexes a null
    // pointer. Portals and cull groups below are treated the same way.
    cell.aabbTreeCount = static_cast<int32_t>(src.trees ? src.treeCount : 0);
    for (int32_t t = 0; t < cell.aabbTreeCount; ++t) {
      const gfx_cell_tree_t &tree = src.trees[t];
      gfx_aabb_tree_t node{};
      RL_Bounds(tree.raw, node.mins, node.maxs);
      node.childCount = RL_U16(tree.raw + rwz::TREE_CHILD_COUNT);
      node.surfaceCount = RL_U16(tree.raw + rwz::TREE_SURFACE_COUNT);
      node.startSurface = RL_U16(tree.raw + rwz::TREE_START_SURFACE);
      node.staticModelCount = tree.indices ? tree.indexCount : 0;
      node.staticModelIndexes.assign(tree.indices, tree.indices + node.staticModelCount);
      node.childrenOffset = RL_I32(tree.raw + rwz::TREE_CHILDREN_OFFSET);
      cell.aabbTree.push_back(std::move(node));
    }
    cell.portalCount = static_cast<int32_t>(src.portals ? src.portalCount : 0);
    // Taken before this cell's portals are appended, so it is the index of the first of them; -1
    // marks a cell without any. Cells with 2, 0 and 3 portals get 0, -1 and 2.
    cell.firstPortal = cell.portalCount ? static_cast<int32_t>(world->portals.size()) : -1;
    for (int32_t p = 0; p < cell.portalCount; ++p) {
      const gfx_portal_t &sp = src.portals[p];
      gfx_world_portal_t portal{};
      std::memcpy(portal.plane, sp.raw + rwz::PORTAL_PLANE, 16);
      std::memcpy(portal.cornerOffsets, sp.raw + rwz::PORTAL_CORNERS, 3);
      // A portal leads into one of the world's cells, never into a cell of its own.
      if (!sp.cell || sp.cell < map.cells || sp.cell >= map.cells + cellCount)
        BadRecord(map, "portal %i of cell %u leads outside the cells", p, i);
      // The walk left a pointer into map.cells; the difference turns it into the index the native
      // world uses.
      portal.cell = static_cast<int32_t>(sp.cell - map.cells);
      portal.vertexCount = sp.vertices ? sp.vertexCount : 0;
      // portalVerts is a flat array with three values per vertex, so its size over 3 is the next
      // vertex number: after one portal of four vertices it holds 12 values and the next portal
      // starts at vertex 4.
      portal.firstVertex = static_cast<int32_t>(world->portalVerts.size() / 3);
      world->portalVerts.insert(world->portalVerts.end(), sp.vertices, sp.vertices + 3 * portal.vertexCount);
      std::memcpy(portal.hullAxis, sp.raw + rwz::PORTAL_HULL_AXES, sizeof(portal.hullAxis));
      world->portals.push_back(portal);
    }
    cell.cullGroupCount = static_cast<int32_t>(src.words ? src.wordCount : 0);
    cell.firstCullGroup = cell.cullGroupCount ? static_cast<int32_t>(world->cullGroupIndices.size()) : -1;
    for (int32_t c = 0; c < cell.cullGroupCount; ++c) {
      // Checked before it is stored, so cullGroupIndices holds only valid indices into cullGroups.
      if (src.words[c] >= world->cullGroups.size())
        BadRecord(map, "cell %u names cull group %u of %zu", i, src.words[c], world->cullGroups.size());
      world->cullGroupIndices.push_back(src.words[c]);
    }
    if (src.bytes) cell.reflectionProbes.assign(src.bytes, src.bytes + src.byteCount);
  }
}

// Needs primaryLightCount read and range-checked first, as it sizes both the surface and model
// lists and the regions.
void ReadLights(const ZoneReader &r, gfx_world_t *world) {
  const gfx_map_t &map = r.map;
  const size_t lights = static_cast<size_t>(std::max(world->primaryLightCount, 0));
  // Sized even when the record has no groups, so each primary light has a list, if an empty one.
  world->primaryLightLists.assign(lights, {});
  for (size_t i = 0; map.groups && i < lights; ++i) {
    const gfx_group_t &g = map.groups[i];
    gfx_primary_light_list_t &list = world->primaryLightLists[i];
    list.surfaceCount = g.a ? g.countA : 0;
    list.staticModelCount = g.b ? g.countB : 0;
    list.surfaces.assign(g.a, g.a + list.surfaceCount);
    list.staticModels.assign(g.b, g.b + list.staticModelCount);
  }
  // Without regions in the record, no per-light entries are made at all, in contrast to
  // primaryLightLists above.
  if (!map.lightRegions) return;
  world->lightRegions.assign(lights, {});
  for (size_t i = 0; i < lights; ++i) {
    const gfx_light_region_t &src = map.lightRegions[i];
    gfx_world_light_regions_t &regions = world->lightRegions[i];
    regions.regionCount = src.hulls ? src.hullCount : 0;
    regions.firstRegion = regions.regionCount ? static_cast<int32_t>(world->lightRegionList.size()) : -1;
    for (uint32_t k = 0; k < regions.regionCount; ++k) {
      const gfx_light_hull_t &hull = src.hulls[k];
      gfx_world_light_region_t region{};
      std::memcpy(region.region, hull.raw, sizeof(region.region));
      region.hullAxisCount = hull.data ? hull.count : 0;
      // Each hull axis takes 20 values in the flat array. If the first region has 3 axes and the
      // second 2, they start at axes 0 and 3, and the array ends with 100 values.
      region.firstHullAxis = static_cast<int32_t>(world->lightRegionAxes.size() / 20);
      world->lightRegionAxes.insert(world->lightRegionAxes.end(), hull.data, hull.data + 20 * region.hullAxisCount);
      world->lightRegionList.push_back(region);
    }
  }
}

// The instances are copied whole as their layout matches the record; the draw instances are filled
// field by field, since the model there is a native pointer supplied by the walk.
void ReadStaticModels(const ZoneReader &r, gfx_world_t *world) {
  const uint32_t count = r.U32(rwz::STATIC_MODEL_COUNT);
  if (count && !r.map.staticModels) BadRecord(r.map, "%u static models without their array", count);
  world->staticModelInsts = r.Array<gfx_static_model_inst_t>(rwz::STATIC_MODEL_INSTS, count);
  world->staticModelDrawInsts.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t *raw = r.map.staticModels[i].raw;
    gfx_static_model_draw_inst_t &d = world->staticModelDrawInsts[i];
    std::memcpy(d.origin, raw + rwz::SMODEL_ORIGIN, 12);
    std::memcpy(d.axis, raw + rwz::SMODEL_AXIS, 36);
    d.scale = RL_F32(raw + rwz::SMODEL_SCALE);
    d.cullDist = RL_F32(raw + rwz::SMODEL_CULL_DIST);
    d.model = r.map.staticModels[i].model;
    // Probe, primary light and flags are single bytes in the record, so each lies in 0 to 255.
    d.reflectionProbeIndex = raw[rwz::SMODEL_PROBE];
    d.primaryLightIndex = raw[rwz::SMODEL_PRIMARY_LIGHT];
    d.flags = raw[rwz::SMODEL_FLAGS];
  }
}
}  // namespace

gfx_world_t *R_LoadWorldFromZone(const gfx_map_t &map) {
  const ZoneReader r{map};
  gfx_world_t *world = R_NewLoadedWorld();
  world->fromZone = true;
  world->name = map.name ? map.name : "";
  world->baseName = map.secondName ? map.secondName : "";
  world->skyBoxModel = map.thirdName ? map.thirdName : "";
  world->checksum = r.I32(rwz::CHECKSUM);
  world->planeCount = r.I32(rwz::PLANE_COUNT);
  // Not copied: the world points straight at the zone's plane array, so that memory must stay in
  // place for as long as the world is used.
  world->planes = reinterpret_cast<const cplane_t *>(r.Member(rwz::PLANES));
  if (world->planeCount && !world->planes) BadRecord(map, "%i planes without their array", world->planeCount);
  world->cellTree = r.Array<uint16_t>(rwz::CELL_TREE, r.U32(rwz::CELL_TREE_COUNT));
  world->indices = r.Array<uint16_t>(rwz::INDICES, r.U32(rwz::INDEX_COUNT));

  const uint32_t surfaceCount = r.U32(rwz::SURFACE_COUNT);
  if (surfaceCount && !map.surfaces) BadRecord(map, "%u surfaces without their array", surfaceCount);
  world->surfaces.assign(map.surfaces, map.surfaces + (map.surfaces ? surfaceCount : 0));
  // The material's slot of the image holds its stream code, which means nothing once loaded.
  for (gfx_surface_t &s : world->surfaces) std::memset(s.raw + rwz::SURFACE_MATERIAL, 0, 4);
  world->worldSurfaceCount = r.I32(rwz::WORLD_SURFACE_COUNT);
  // The sign is tested first, so the casts here and in the remap read below never see a negative
  // count; -1 would otherwise become 4294967295.
  if (world->worldSurfaceCount < 0 || static_cast<uint32_t>(world->worldSurfaceCount) > surfaceCount)
    BadRecord(map, "%i world surfaces of %u", world->worldSurfaceCount, surfaceCount);
  // With 90 world surfaces of 100, the record supplies 90 entries and the loop below adds 90 to 99
  // mapped to themselves. If the member is absent, the loop starts at 0 and the whole remap is the
  // identity.
  world->surfaceRemap = r.Array<uint16_t>(rwz::SURFACE_REMAP, static_cast<uint32_t>(world->worldSurfaceCount));
  // Only the world model's surfaces are sorted: the record keeps their part of the remap.
  for (size_t i = world->surfaceRemap.size(); i < world->surfaces.size(); ++i)
    world->surfaceRemap.push_back(static_cast<uint16_t>(i));
  // The order must match the six consecutive integers in the record: k = 4 reads offset 628, the
  // emissive begin.
  int *ranges[] = {&world->litSurfsBegin,         &world->litSurfsEnd,        &world->highSortLitSurfsBegin,
                   &world->highSortLitSurfsEnd,   &world->emissiveSurfsBegin, &world->emissiveSurfsEnd};
  for (int k = 0; k < 6; ++k) *ranges[k] = r.I32(rwz::SURFACE_RANGES + 4 * k);
  world->skySurfaces = r.Array<int32_t>(rwz::SKY_SURFACES, r.U32(rwz::SKY_SURFACE_COUNT));
  // Records that a sky image exists even when the image has no name to copy.
  world->skyMaterialSet = map.skyImage != nullptr;
  if (map.skyImage && map.skyImage->name) world->skyImageName = map.skyImage->name;
  world->skySamplerState = map.raw[rwz::SKY_SAMPLER_STATE];

  world->vertexCount = r.I32(rwz::VERTEX_COUNT);
  world->vertices = r.Array<gfx_world_vertex_t>(rwz::VERTICES, static_cast<uint32_t>(world->vertexCount));
  world->vertexLayerDataSize = r.I32(rwz::LAYER_DATA_SIZE);
  world->vertexLayerData = r.Bytes(rwz::LAYER_DATA, static_cast<uint32_t>(world->vertexLayerDataSize), 1);
  world->vertexStream2Size = r.I32(rwz::STREAM2_SIZE);
  if (world->vertexStream2Size < 0 || world->vertexStream2Size > MAX_VERTEX_STREAM2_BYTES)
    BadRecord(map, "a second vertex stream of %i bytes", world->vertexStream2Size);

  std::memcpy(&world->sunParse, map.raw + rwz::SUN_PARSE, sizeof(world->sunParse));
  // The name was copied as raw bytes and may fill its field, so the last byte is forced to a
  // terminator.
  world->sunParse.name[sizeof(world->sunParse.name) - 1] = 0;
  if (map.light) {
    ReadLight(map.light->raw, &world->sunLight);
    world->sunLight.def = map.light->def;
  }
  std::memcpy(world->sunColorCopy, map.raw + rwz::SUN_COLOR_COPY, 12);
  world->sunPrimaryLightIndex = r.I32(rwz::SUN_PRIMARY_LIGHT);
  // Limited to 0 to 255 before anything is sized or compared by it.
  world->primaryLightCount = r.I32(rwz::PRIMARY_LIGHT_COUNT);
  if (world->primaryLightCount < 0 || world->primaryLightCount > 255)
    BadRecord(map, "%i primary lights", world->primaryLightCount);
  // The common world's lights are taken only if their number agrees with the record's, because the
  // per-light lists are indexed by the same light numbers.
  if (comWorld.primaryLights && comWorld.primaryLightCount == static_cast<uint32_t>(world->primaryLightCount))
    world->primaryLights.assign(comWorld.primaryLights, comWorld.primaryLights + comWorld.primaryLightCount);
  // The static water the engine core read from the zone's world record.
  R_WaterLoadWorld(comWorld);

  // Must come before ReadCells, which would otherwise reject every cull group index as out of
  // range.
  world->cullGroups = r.Array<gfx_cull_group_t>(rwz::CULL_GROUPS, r.U32(rwz::CULL_GROUP_COUNT));
  world->cellBitsBytes = r.I32(rwz::CELL_BITS_BYTES);
  ReadCells(r, world);

  // Probe texels and colour corrections stay with the probe images the zone carries; the world's
  // probes name those images, as the lightmaps do theirs.
  const uint32_t probeCount = map.reflectionProbes ? r.U32(rwz::PROBE_COUNT) : 0;
  // A missing probe array means no probes here, not an error as it is for cells.
  world->reflectionProbes.resize(probeCount);
  for (uint32_t i = 0; i < probeCount; ++i) {
    std::memcpy(world->reflectionProbes[i].origin, map.reflectionProbes[i].raw, 12);
    world->reflectionProbes[i].image = map.reflectionProbes[i].image ? map.reflectionProbes[i].image->texture : nullptr;
  }
  world->coronas = r.Bytes(rwz::CORONAS, r.U32(rwz::CORONA_COUNT), 32);

  // The merged lightmaps are the zone's images; their texels live in the textures.
  const uint32_t lightmapCount = map.lightmaps ? r.U32(rwz::LIGHTMAP_COUNT) : 0;
  for (uint32_t i = 0; i < lightmapCount; ++i) {
    gfx_world_lightmap_t lm{};
    lm.primaryImage = map.lightmaps[i].primary ? map.lightmaps[i].primary->texture : nullptr;
    lm.secondaryImage = map.lightmaps[i].secondary ? map.lightmaps[i].secondary->texture : nullptr;
    world->lightmaps.push_back(std::move(lm));
  }
  ReadLightGrid(r, &world->lightGrid);

  world->models = r.Array<gfx_brush_model_t>(rwz::MODELS, r.U32(rwz::MODEL_COUNT));
  // RL_Bounds gets only the address of the mins, so it depends on the maxs following directly, 12
  // bytes on.
  RL_Bounds(map.raw + rwz::MINS, world->mins, world->maxs);
  RL_Bounds(map.raw + rwz::OUTDOOR_MINS, world->outdoorMins, world->outdoorMaxs);
  // The test is written as a negated >= so that a NaN bound fails too. Bounds of 10 to 11 pass, 10
  // to 10.5 do not. It has to precede the matrix setup, which works from these bounds.
  for (int k = 0; k < 3; ++k)
    if (!(world->outdoorMaxs[k] - world->outdoorMins[k] >= 1.0f))
      BadRecord(map, "outdoor bounds thinner than a unit on axis %i", k);
  R_SetupOutdoorMatrix(world);
  ReadLights(r, world);
  ReadStaticModels(r, world);

  // Groups are 24 bytes apart in the record but 22 natively, so the loop keeps the first 22 of
  // each: three groups shrink from 72 bytes to 66.
  std::vector<uint8_t> groups = r.Bytes(rwz::LOD_GROUPS, r.U32(rwz::LOD_GROUP_COUNT), rwz::LOD_GROUP_SIZE);
  for (size_t at = 0; at < groups.size(); at += rwz::LOD_GROUP_SIZE)
    world->lodGroups.insert(world->lodGroups.end(), groups.begin() + at,
                            groups.begin() + at + rwz::LOD_GROUP_NATIVE_SIZE);
  world->lodLevels = r.Bytes(rwz::LOD_LEVELS, r.U32(rwz::LOD_LEVEL_COUNT), 12);
  world->lodSurfaces = r.Bytes(rwz::LOD_SURFACES, r.U32(rwz::LOD_SURFACE_COUNT), 4);

  // Index 0 is for models, 1 for brushes. The word count must be the entity count over 32, rounded
  // up: 0 needs 0 words, 32 needs 1 and 33 needs 2.
  for (int k = 0; k < 2; ++k) {
    world->dynEntCount[k] = r.I32(rwz::DYN_ENT_COUNT + 4 * k);
    world->dynEntVisWords[k] = r.I32(rwz::DYN_ENT_VIS_WORDS + 4 * k);
    if (world->dynEntCount[k] < 0 || world->dynEntVisWords[k] != (world->dynEntCount[k] + 31) / 32)
      BadRecord(map, "%i dynamic entities in %i words", world->dynEntCount[k], world->dynEntVisWords[k]);
  }
  // Left to the end, when the counts above have been read and checked.
  R_AllocWorldVisibilityArrays(world);
  return world;
}
