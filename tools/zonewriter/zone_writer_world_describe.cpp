// Zone writer: the renderer's world a map file gave, described for a zone's world record.
#include "zonewriter/zone_writer_world_describe.h"

#include <cstring>
#include <map>

#include "gfx/r_image.h"
#include "gfx/r_world_zone.h"

namespace zonewriter {
namespace {
// Copies the objects exactly as they lie in memory, so T must have the layout the record expects.
// The result owns its bytes and does not depend on the source afterwards.
template <typename T>
std::vector<uint8_t> AsBytes(const T *data, size_t count) {
  const uint8_t *p = reinterpret_cast<const uint8_t *>(data);
  return std::vector<uint8_t>(p, p + count * sizeof(T));
}
template <typename T>
std::vector<uint8_t> AsBytes(const std::vector<T> &v) {
  return AsBytes(v.data(), v.size());
}
// An empty range gives nullopt, which makes the writer store a zero code instead of an inline
// array of length 0. The range must lie within the vector.
template <typename T>
std::optional<std::vector<T>> Part(const std::vector<T> &v, int64_t first, int64_t count) {
  if (count <= 0) return std::nullopt;
  return std::vector<T>(v.begin() + first, v.begin() + first + count);
}
// Grows the image to fit and fills gaps with zeros: 4 bytes at 10 in an empty image make it 14
// long. Fields can therefore be put in any order, and an image may end before its structure does.
void PutBytes(std::vector<uint8_t> *image, size_t at, const void *data, size_t size) {
  if (image->size() < at + size) image->resize(at + size);
  std::memcpy(image->data() + at, data, size);
}

// Collects the description in `d` while the two maps keep one asset per source object. It holds
// references to the world and the filler, so both must outlive it.
struct Describer {
  const gfx_world_t &w;
  const WorldMaterialFiller &fill;
  GfxMapDesc d;
  std::map<const material_t *, AssetRef<MaterialDesc>> materials;
  std::map<const XModel *, AssetRef<XModelDesc>> models;

  // Plain record bytes as the 32-bit fields the writer takes.
  void Put(size_t at, const void *data, size_t size) {
    // Rounded up to whole words with zero padding: 6 bytes become two fields, the second half
    // zero. A Put replaces whole words, so two values sharing a word have to be passed together.
    std::vector<uint8_t> words((size + 3) & ~size_t{3});
    std::memcpy(words.data(), data, size);
    for (size_t k = 0; k < words.size(); k += 4) {
      uint32_t v;
      std::memcpy(&v, words.data() + k, 4);
      d.fields[at + k] = v;
    }
  }
  void Put32(size_t at, int64_t v) { d.fields[at] = static_cast<uint32_t>(v); }
  // Empty data is not entered at all, so the writer sets neither a code nor a count for it.
  void Plain(size_t at, std::vector<uint8_t> bytes) {
    if (!bytes.empty()) d.plain[at] = std::move(bytes);
  }

  // One named asset per material or model, however many records use it.
  template <typename D, typename T>
  static AssetRef<D> Named(std::map<const T *, AssetRef<D>> *assets, const T *object) {
    if (!object) return {};
    // Assets are keyed by address, not name. The first use creates an empty entry, which is filled
    // below; later uses return the same shared asset.
    AssetRef<D> &ref = (*assets)[object];
    if (!ref.asset) {
      ref.asset = std::make_shared<D>();
      ref.asset->name = object->name;
    }
    return ref;
  }
  AssetRef<MaterialDesc> Material(const material_t *m) {
    // Must be worked out before Named, which adds the material to the map. It makes the filler run
    // once per material, and as the asset is shared, each reference sees what was filled in.
    const bool first = m && !materials.count(m);
    AssetRef<MaterialDesc> ref = Named(&materials, m);
    if (first && fill) fill(*m, ref.asset.get());
    return ref;
  }
  AssetRef<XModelDesc> Model(const XModel *m) { return Named(&models, m); }
  static AssetRef<ImageDesc> Texels(const std::string &name, int width, int height, uint32_t format,
                                    const std::vector<uint8_t> &texels) {
    auto image = std::make_shared<ImageDesc>();
    image->name = name;
    image->defHeader[0] = 1;
    image->defHeader[1] = IMAGE_FLAG_NOMIPMAPS;
    // Header bytes 2 to 7 hold width, height and a third size of 1, each in 16 bits; the format
    // follows at 8. Sizes must fit 16 bits.
    const uint16_t size[3] = {static_cast<uint16_t>(width), static_cast<uint16_t>(height), 1};
    std::memcpy(image->defHeader.data() + 2, size, 6);
    std::memcpy(image->defHeader.data() + 8, &format, 4);
    image->textureData = texels;
    return Ref(image);
  }

  void Cells() {
    std::vector<std::shared_ptr<GfxCellDesc>> cells;
    // Creates all cells before filling them, so that a portal of cell 0 can point to cell 5.
    for (size_t i = 0; i < w.cells.size(); ++i) cells.push_back(std::make_shared<GfxCellDesc>());
    for (size_t i = 0; i < w.cells.size(); ++i) {
      const gfx_world_cell_t &c = w.cells[i];
      GfxCellDesc &cell = *cells[i];
      PutBytes(&cell.raw, rwz::CELL_MINS, c.mins, 12);
      PutBytes(&cell.raw, rwz::CELL_MAXS, c.maxs, 12);
      if (!c.aabbTree.empty()) cell.trees.emplace();
      for (const gfx_aabb_tree_t &n : c.aabbTree) {
        GfxCellTreeDesc tree;
        PutBytes(&tree.raw, 0, n.mins, 12);
        PutBytes(&tree.raw, 12, n.maxs, 12);
        PutBytes(&tree.raw, rwz::TREE_CHILD_COUNT, &n.childCount, 2);
        PutBytes(&tree.raw, rwz::TREE_SURFACE_COUNT, &n.surfaceCount, 2);
        PutBytes(&tree.raw, rwz::TREE_START_SURFACE, &n.startSurface, 2);
        PutBytes(&tree.raw, rwz::TREE_CHILDREN_OFFSET, &n.childrenOffset, 4);
        if (!n.staticModelIndexes.empty())
          tree.indices = std::make_shared<std::vector<uint16_t>>(n.staticModelIndexes);
        cell.trees->push_back(std::move(tree));
      }
      if (c.portalCount > 0) cell.portals.emplace();
      for (int32_t p = 0; p < c.portalCount; ++p) {
        // Portals of a cell are a consecutive run in the world's single list, starting at
        // firstPortal.
        const gfx_world_portal_t &wp = w.portals[c.firstPortal + p];
        GfxPortalDesc portal;
        // Two cells that see each other now own each other. ReleaseGfxCellLinks has to break these
        // links once the map is written, or the cells are never freed.
        portal.cell = cells[wp.cell];
        // Indexes count vertices while the list holds floats: first vertex 4 with 5 vertices takes
        // floats 12 to 26.
        portal.vertices = Part(w.portalVerts, 3 * int64_t{wp.firstVertex}, 3 * int64_t{wp.vertexCount});
        PutBytes(&portal.raw, rwz::PORTAL_PLANE, wp.plane, 16);
        PutBytes(&portal.raw, rwz::PORTAL_CORNERS, wp.cornerOffsets, 3);
        PutBytes(&portal.raw, rwz::PORTAL_HULL_AXES, wp.hullAxis, sizeof(wp.hullAxis));
        cell.portals->push_back(std::move(portal));
      }
      cell.words = Part(w.cullGroupIndices, c.firstCullGroup, c.cullGroupCount);
      if (!c.reflectionProbes.empty()) cell.bytes = c.reflectionProbes;
    }
    if (!cells.empty()) d.cells = std::move(cells);
  }

  void Lights() {
    d.light = std::make_shared<GfxLightDesc>();
    std::vector<uint8_t> &raw = d.light->raw;
    const gfx_world_light_t &l = w.sunLight;
    PutBytes(&raw, rwz::LIGHT_TYPE, &l.type, 1);
    PutBytes(&raw, rwz::LIGHT_SHADOW_MAP, &l.canUseShadowMap, 1);
    PutBytes(&raw, rwz::LIGHT_CULL_DIST, &l.cullDist, 2);
    PutBytes(&raw, rwz::LIGHT_COLOR, l.color, 12);
    PutBytes(&raw, rwz::LIGHT_DIR, l.dir, 12);
    PutBytes(&raw, rwz::LIGHT_ORIGIN, l.origin, 12);
    PutBytes(&raw, rwz::LIGHT_RADIUS, &l.radius, 4);
    PutBytes(&raw, rwz::LIGHT_COS_OUTER, &l.cosHalfFovOuter, 4);
    PutBytes(&raw, rwz::LIGHT_COS_INNER, &l.cosHalfFovInner, 4);
    PutBytes(&raw, rwz::LIGHT_EXPONENT, &l.exponent, 4);
    Put(rwz::SUN_COLOR_COPY, w.sunColorCopy, 12);
    Put32(rwz::SUN_PRIMARY_LIGHT, w.sunPrimaryLightIndex);
    Put32(rwz::PRIMARY_LIGHT_COUNT, w.primaryLightCount);
    // Set even when there are no lists. Each list gets its group, empty or not, so that positions
    // still match the primary lights.
    d.groups.emplace();
    for (const gfx_primary_light_list_t &list : w.primaryLightLists) {
      GfxGroupDesc g;
      if (!list.surfaces.empty()) g.a = list.surfaces;
      if (!list.staticModels.empty()) g.b = list.staticModels;
      d.groups->push_back(std::move(g));
    }
    // The record has one count for groups and light regions, so regions are described only when
    // the two lists are equally long.
    if (w.lightRegions.size() != w.primaryLightLists.size()) return;
    d.lightRegions.emplace();
    for (const gfx_world_light_regions_t &regions : w.lightRegions) {
      GfxLightRegionDesc desc;
      if (regions.regionCount) desc.hulls.emplace();
      for (uint32_t k = 0; k < regions.regionCount; ++k) {
        const gfx_world_light_region_t &r = w.lightRegionList[regions.firstRegion + k];
        // Hull axes are 20 bytes each: first axis 2 with 3 axes takes bytes 40 to 99. A region
        // without axes yields nullopt but keeps its place, so that hullRaw stays in step.
        desc.hulls->push_back(Part(w.lightRegionAxes, 20 * int64_t{r.firstHullAxis}, 20 * int64_t{r.hullAxisCount}));
        desc.hullRaw.push_back(std::vector<uint8_t>(r.region, r.region + sizeof(r.region)));
      }
      d.lightRegions->push_back(std::move(desc));
    }
  }

  void LightGrid() {
    const gfx_light_grid_t &g = w.lightGrid;
    std::vector<uint8_t> grid(56);
    grid[rwz::GRID_HAS_REGIONS] = g.hasLightRegions;
    PutBytes(&grid, rwz::GRID_SUN_LIGHT, &g.sunPrimaryLightIndex, 4);
    PutBytes(&grid, rwz::GRID_MINS, g.mins, 6);
    PutBytes(&grid, rwz::GRID_MAXS, g.maxs, 6);
    PutBytes(&grid, rwz::GRID_ROW_AXIS, &g.rowAxis, 4);
    PutBytes(&grid, rwz::GRID_COL_AXIS, &g.colAxis, 4);
    // Stores all 56 bytes, with zeros where the array members go. The writer applies these fields
    // before the plain members, so codes and counts of the arrays added below replace those zeros.
    Put(rwz::LIGHT_GRID, grid.data(), grid.size());
    Plain(rwz::LIGHT_GRID + rwz::GRID_ROW_START, AsBytes(g.rowDataStart));
    Plain(rwz::LIGHT_GRID + rwz::GRID_ROW_DATA, g.rawRowData);
    Plain(rwz::LIGHT_GRID + rwz::GRID_ENTRIES, g.entries);
    Plain(rwz::LIGHT_GRID + rwz::GRID_COLORS, g.colors);
  }

  void StaticModels() {
    if (w.staticModelDrawInsts.empty()) return;
    d.staticModels.emplace();
    for (const gfx_static_model_draw_inst_t &s : w.staticModelDrawInsts) {
      d.staticModels->push_back(Model(s.model));
      // Allocated at full size because the single-byte members below are set by index, which does
      // not grow the vector as PutBytes would.
      std::vector<uint8_t> raw(rwz::SMODEL_SIZE);
      PutBytes(&raw, rwz::SMODEL_ORIGIN, s.origin, 12);
      PutBytes(&raw, rwz::SMODEL_AXIS, s.axis, 36);
      PutBytes(&raw, rwz::SMODEL_SCALE, &s.scale, 4);
      PutBytes(&raw, rwz::SMODEL_CULL_DIST, &s.cullDist, 4);
      raw[rwz::SMODEL_PROBE] = s.reflectionProbeIndex;
      raw[rwz::SMODEL_PRIMARY_LIGHT] = s.primaryLightIndex;
      raw[rwz::SMODEL_FLAGS] = s.flags;
      d.staticModelRaw.push_back(std::move(raw));
    }
    Plain(rwz::STATIC_MODEL_INSTS, AsBytes(w.staticModelInsts));
  }

  void Run() {
    d.name = w.name;
    // The second name is set even if it is empty, whereas an empty sky box model leaves the third
    // name absent.
    d.secondName = w.baseName;
    if (!w.skyBoxModel.empty()) d.thirdName = w.skyBoxModel;
    if (w.skyMaterialSet) {
      auto sky = std::make_shared<ImageDesc>();
      sky->name = w.skyImageName;
      // Only the name of the sky image is described here, with no header or texels.
      sky->hasLoadDef = false;
      d.skyImage = Ref(sky);
    }
    Put32(rwz::SKY_SAMPLER_STATE, w.skySamplerState);
    Put32(rwz::CHECKSUM, w.checksum);
    // Always created, even for 0 planes. planeCount must not exceed the planes the world holds.
    d.planes = std::make_shared<std::vector<uint8_t>>(AsBytes(w.planes, static_cast<size_t>(w.planeCount)));
    Plain(rwz::CELL_TREE, AsBytes(w.cellTree));
    Plain(rwz::INDICES, AsBytes(w.indices));
    Plain(rwz::SKY_SURFACES, AsBytes(w.skySurfaces));
    Plain(rwz::VERTICES, AsBytes(w.vertices));
    Plain(rwz::LAYER_DATA, w.vertexLayerData);
    Put32(rwz::STREAM2_SIZE, w.vertexStream2Size);
    Put(rwz::SUN_PARSE, &w.sunParse, sizeof(w.sunParse));
    Put32(rwz::CELL_BITS_BYTES, w.cellBitsBytes);
    Plain(rwz::CULL_GROUPS, AsBytes(w.cullGroups));
    Plain(rwz::CORONAS, w.coronas);
    Plain(rwz::MODELS, AsBytes(w.models));
    Put(rwz::MINS, w.mins, 12);
    Put(rwz::MAXS, w.maxs, 12);
    Put(rwz::OUTDOOR_MINS, w.outdoorMins, 12);
    Put(rwz::OUTDOOR_MAXS, w.outdoorMaxs, 12);
    d.surfaces.emplace();
    for (const gfx_surface_t &s : w.surfaces) {
      d.surfaces->push_back(Material(s.material));
      // Pushed together with the material, because the writer pairs raw images and surfaces by
      // index.
      d.surfaceRaw.push_back(std::vector<uint8_t>(s.raw, s.raw + sizeof(s.raw)));
    }
    Put32(rwz::WORLD_SURFACE_COUNT, w.worldSurfaceCount);
    // The record keeps the world surfaces' part of the remap; the rest is in order.
    std::vector<uint16_t> remap = w.surfaceRemap;
    // Cuts a longer remap to the world surfaces and pads a shorter one with zeros.
    remap.resize(static_cast<size_t>(w.worldSurfaceCount));
    Plain(rwz::SURFACE_REMAP, AsBytes(remap));
    // Stored as six consecutive fields, so the order of this list is the record's order.
    const int ranges[6] = {w.litSurfsBegin,       w.litSurfsEnd,        w.highSortLitSurfsBegin,
                           w.highSortLitSurfsEnd, w.emissiveSurfsBegin, w.emissiveSurfsEnd};
    Put(rwz::SURFACE_RANGES, ranges, sizeof(ranges));
    Put32(rwz::STATIC_MODEL_VIS_WORDS, w.staticModelVisWords);
    Put32(rwz::SURFACE_VIS_WORDS, w.surfaceVisWords);
    Put(rwz::DYN_ENT_VIS_WORDS, w.dynEntVisWords, 8);
    Put(rwz::DYN_ENT_COUNT, w.dynEntCount, 8);
    std::vector<uint8_t> groups;
    // Takes whole groups only; a partial one at the end is left out. Each group is padded with
    // zeros from its native size to the record's size, so after n groups the vector holds n *
    // LOD_GROUP_SIZE bytes.
    for (size_t at = 0; at + rwz::LOD_GROUP_NATIVE_SIZE <= w.lodGroups.size(); at += rwz::LOD_GROUP_NATIVE_SIZE) {
      groups.insert(groups.end(), w.lodGroups.begin() + at, w.lodGroups.begin() + at + rwz::LOD_GROUP_NATIVE_SIZE);
      groups.resize(groups.size() + rwz::LOD_GROUP_SIZE - rwz::LOD_GROUP_NATIVE_SIZE);
    }
    Plain(rwz::LOD_GROUPS, groups);
    Plain(rwz::LOD_LEVELS, w.lodLevels);
    Plain(rwz::LOD_SURFACES, w.lodSurfaces);
    d.reflectionProbes.emplace();
    for (const gfx_world_probe_t &p : w.reflectionProbes) {
      // A probe has no image here, only its origin. The empty reference keeps the image list as
      // long as the raw list.
      d.reflectionProbes->push_back({});
      d.reflectionProbeRaw.push_back(AsBytes(p.origin, 3));
    }
    if (!w.lightmaps.empty()) d.lightmaps.emplace();
    for (size_t i = 0; i < w.lightmaps.size(); ++i) {
      const gfx_world_lightmap_t &lm = w.lightmaps[i];
      const std::string name = "*lightmap" + std::to_string(i);
      // The secondary image is half as wide as the primary at the same height: a width of 2 gives
      // 2048 and 1024 texels. The index in the name keeps the lightmaps of a world distinct.
      d.lightmaps->push_back({Texels(name + "_primary", 1024 * lm.width, 1024 * lm.height, R_FMT_L8, lm.primary),
                              Texels(name + "_secondary", 512 * lm.width, 1024 * lm.height, R_FMT_A8R8G8B8,
                                     lm.secondary)});
    }
    Cells();
    Lights();
    LightGrid();
    StaticModels();
  }
};
}  // namespace

// The result owns copies of the world's data. Its assets stay alive through the shared references
// after the describer and its maps are gone.
GfxMapDesc DescribeWorld(const gfx_world_t &world, const WorldMaterialFiller &fill) {
  Describer describer{world, fill, {}, {}, {}};
  describer.Run();
  return describer.d;
}
}  // namespace zonewriter
