// Walker of the renderer's world: mostly plain arrays, many of them run-time only (block
// "runtime", nothing in the stream), cells with portals that may carry further cells, and the
// two vertex arrays handed to the renderer's device.
#include <climits>

#include "database/database_public.h"
#include "database/db_walk.h"
#include "database/db_walkers.h"

using namespace dbwalk;

namespace {
// a * b as an element count; a product beyond what any block holds is corrupt data.
uint64_t Product(uint64_t a, uint64_t b, const char *what) {
  // Tests by division so the product is never formed when too large: for a = 1000, b may be at
  // most 2147483. A zero a skips the test, which also avoids dividing by zero.
  if (a && b > static_cast<uint64_t>(INT_MAX) / a) DB_CorruptFile(what);
  return a * b;
}

// Carries the map being filled and the image its codes are read from. One byte offset serves both
// sides: the code at offset 20 goes with member[5], so offsets must be multiples of 4.
struct WorldWalk {
  // Held by reference, so a walk must not outlive its map.
  gfx_map_t &map;
  const uint8_t *image;

  uint32_t Field(size_t offset) const { return U32(image, offset); }
  // For arrays whose contents are in the stream. The slot is set even when the code is zero, and
  // then holds null.
  uint8_t *Plain(size_t offset, int align, uint64_t count, uint64_t size, const char *what) {
    uint8_t *data = LoadInline(Field(offset), align, count, size, what);
    map.member[offset / 4] = data;
    return data;
  }
  // Same bookkeeping as Plain, but the space comes from the runtime block.
  uint8_t *Runtime(size_t offset, int align, uint64_t count, uint64_t size, const char *what) {
    uint8_t *data = LoadRuntime(Field(offset), align, count, size, what);
    map.member[offset / 4] = data;
    return data;
  }
  // For arrays whose elements hold codes themselves: walk converts each image element into a T.
  // imageSize is the element's size in the image, which can differ from sizeof(T).
  template <typename T, typename Walk>
  T *Structs(size_t offset, uint64_t count, size_t imageSize, const char *what, Walk walk) {
    T *natives = LoadInlineStruct<T>(Field(offset), 4, count, imageSize, what, walk);
    map.member[offset / 4] = natives;
    return natives;
  }
};

// Declared ahead because the walkers call each other in a circle: a cell loads portals, a portal
// loads a shared cell, and that is again a cell.
void Load_Cell(gfx_cell_t &cell, const uint8_t *image);

// Uses the same tag as Load_Cells, so a portal's offset code can find an element of the world's
// cell array.
gfx_cell_t *Load_SharedCell(uint32_t code) {
  return LoadSharedStruct<gfx_cell_t>(code, 4, 1, 56, TAG_GFX_CELL, "world cell", Load_Cell);
}

void Load_Portal(gfx_portal_t &portal, const uint8_t *image) {
  memcpy(portal.raw, image, sizeof(portal.raw));
  portal.vertexCount = U8(image, 40);
  // The cell comes before the vertices. If it is inline, everything below it precedes this
  // portal's vertices in the stream, so the two calls cannot be swapped.
  portal.cell = Load_SharedCell(U32(image, 32));
  // The count is a single byte, so a portal has at most 255 vertices of 12 bytes, 3060 in all.
  portal.vertices =
      reinterpret_cast<const float *>(LoadInline(U32(image, 36), 4, portal.vertexCount, 12, "portal vertices"));
}

void Load_CellTree(gfx_cell_tree_t &tree, const uint8_t *image) {
  memcpy(tree.raw, image, sizeof(tree.raw));
  tree.indexCount = U16(image, 30);
  // Index lists may be shared between trees, hence LoadShared and not LoadInline.
  tree.indices = reinterpret_cast<const uint16_t *>(LoadShared(U32(image, 32), 2, tree.indexCount, 2, "cell tree"));
}

// Portals lead to cells that have portals again: the nesting is bounded.
void Load_Cell(gfx_cell_t &cell, const uint8_t *image) {
  // Lives until the function returns, so it also covers the portals loaded below. A chain of 256
  // cells passes and the 257th fails.
  NestingGuard guard("world cells nested too deep");
  memcpy(cell.raw, image, sizeof(cell.raw));
  cell.treeCount = U32(image, 24);
  cell.portalCount = U32(image, 32);
  cell.wordCount = U32(image, 40);
  cell.byteCount = U8(image, 48);
  // Trees, portals, words and bytes follow each other in the stream in this order.
  cell.trees = LoadInlineStruct<gfx_cell_tree_t>(U32(image, 28), 4, cell.treeCount, 40, "cell trees", Load_CellTree);
  cell.portals = LoadInlineStruct<gfx_portal_t>(U32(image, 36), 4, cell.portalCount, 68, "cell portals", Load_Portal);
  cell.words = reinterpret_cast<const uint32_t *>(LoadInline(U32(image, 44), 4, cell.wordCount, 4, "cell words"));
  cell.bytes = LoadInline(U32(image, 52), 1, cell.byteCount, 1, "cell bytes");
}

// The cell array is inline, but portals may address its elements by offset code.
gfx_cell_t *Load_Cells(WorldWalk &walk, uint32_t count) {
  const uint32_t code = walk.Field(284);
  if (!code) return nullptr;
  // Takes the images of all cells in one piece, before any of their trees or portals, which follow
  // in the stream.
  uint8_t *images = LoadInline(code, 4, count, 56, "world cells");
  gfx_cell_t *cells = NativeArray<gfx_cell_t>(count);
  // Must come before the loop. A portal in cell 0 may name cell 5, which is not filled yet but
  // already has its final address. It also lets cells point back at each other without being
  // walked again.
  RememberNative(TAG_GFX_CELL, images, 56, cells, sizeof(gfx_cell_t), count);
  for (uint32_t i = 0; i < count; ++i) Load_Cell(cells[i], images + 56 * i);
  walk.map.member[284 / 4] = cells;
  return cells;
}

// Keeps the vertices in zone memory and, if there is a renderer device, copies them into a static
// vertex buffer as well.
void Load_VertexData(WorldWalk &walk, gfx_vertex_data_t &vd, size_t offset, int align, uint64_t count, uint64_t size) {
  vd.data = walk.Plain(offset, align, count, size, "world vertices");
  vd.size = static_cast<uint32_t>(StreamBytes(count, size, "world vertices"));
  vd.vb = nullptr;
  // Without a device or data vb stays null, and data and size are still set.
  if (!db_hooks.rendererDeviceExists() || !vd.data) return;
  void *locked = db_hooks.allocStaticVertexBuffer(&vd.vb, static_cast<int>(vd.size));
  if (locked && vd.size) memcpy(locked, vd.data, vd.size);
  db_hooks.unlockVertexBuffer(vd.vb);
}

void Load_LightGrid(WorldWalk &walk) {
  // The grid is a record inside the map image, starting at 296. Counts are read relative to it,
  // while Plain takes offsets from the start of the map: grid + 28 is 324.
  const uint8_t *grid = walk.image + 296;
  if (walk.Field(324)) {
    const uint32_t axis = U32(grid, 20);
    // The axis picks one of three 16-bit pairs below, so anything above 2 would read other fields
    // as bounds.
    if (axis > 2) DB_CorruptFile("light grid row axis");
    // Rows run from the lower to the upper bound, both included. Axis 1 reads the upper bound at
    // 16 and the lower at 10; 20 and 5 give 16 rows. An upper bound one below the lower gives 0
    // rows, which is accepted.
    const int64_t rows = static_cast<int64_t>(U16(grid, 14 + 2 * axis)) - U16(grid, 8 + 2 * axis) + 1;
    if (rows < 0) DB_CorruptFile("light grid rows");
    walk.Plain(324, 2, static_cast<uint64_t>(rows), 2, "light grid rows");
  }
  walk.Plain(332, 1, U32(grid, 32), 1, "light grid row data");
  walk.Plain(340, 4, U32(grid, 40), 4, "light grid entries");
  walk.Plain(348, 4, U32(grid, 48), 168, "light grid colors");
}

void Load_LightHull(gfx_light_hull_t &hull, const uint8_t *image) {
  memcpy(hull.raw, image, sizeof(hull.raw));
  // The count at 72 belongs to the code at 76 and counts elements of 20 bytes.
  hull.count = U32(image, 72);
  hull.data = LoadInline(U32(image, 76), 4, hull.count, 20, "light hull");
}

// A region is only a count and a code; the work is in its hulls, each of which brings its own
// array.
void Load_LightRegion(gfx_light_region_t &region, const uint8_t *image) {
  region.hullCount = U32(image, 0);
  region.hulls =
      LoadInlineStruct<gfx_light_hull_t>(U32(image, 4), 4, region.hullCount, 80, "light hulls", Load_LightHull);
}

// Two separate index lists, with both counts in the first word and the two codes after it. List a
// precedes list b in the stream.
void Load_Group(gfx_group_t &group, const uint8_t *image) {
  group.countA = U16(image, 0);
  group.countB = U16(image, 2);
  group.a = reinterpret_cast<const uint16_t *>(LoadInline(U32(image, 4), 2, group.countA, 2, "light group"));
  group.b = reinterpret_cast<const uint16_t *>(LoadInline(U32(image, 8), 2, group.countB, 2, "light group"));
}

// Mixes runtime arrays with stream arrays. Two counts come from the map header through the caller;
// the other four are fields of this block.
void Load_DrawBlock(WorldWalk &walk, uint32_t surfaceCount, uint32_t cullGroupCount) {
  gfx_map_t &map = walk.map;
  const uint32_t staticModelCount = walk.Field(604), countB = walk.Field(608);
  const uint32_t countC = walk.Field(636), countD = walk.Field(640);
  // Three byte arrays with one entry per static model, then three with one entry for each of
  // countB.
  for (size_t offset : {644, 648, 652}) walk.Runtime(offset, 1, staticModelCount, 1, "draw block");
  for (size_t offset : {656, 660, 664}) walk.Runtime(offset, 1, countB, 1, "draw block");
  walk.Runtime(668, 128, countC, 8, "draw block");
  walk.Plain(672, 2, countB, 2, "draw block");
  walk.Plain(676, 4, staticModelCount, 28, "draw block");
  map.surfaces = walk.Structs<gfx_surface_t>(
      680, surfaceCount, 52, "world surfaces", [](gfx_surface_t &surface, const uint8_t *image) {
        memcpy(surface.raw, image, sizeof(surface.raw));
        // The raw copy still holds the image's material code at 20; the usable pointer is the one
        // set here.
        surface.material = LoadAssetRef(ASSET_TYPE_MATERIAL, U32(image, 20)).material;
      });
  // The cull groups lie between surfaces and static models in the stream, so this call has to stay
  // between the two.
  walk.Plain(684, 4, cullGroupCount, 32, "cull groups");
  map.staticModels = walk.Structs<gfx_static_model_t>(
      688, staticModelCount, 92, "static models", [](gfx_static_model_t &model, const uint8_t *image) {
        memcpy(model.raw, image, sizeof(model.raw));
        model.model = LoadAssetRef(ASSET_TYPE_XMODEL, U32(image, 56)).model;
      });
  walk.Runtime(692, 4, countB, 8, "draw block");
  walk.Runtime(696, 128, countD, 4, "draw block");
}

void Load_RuntimeBlock(WorldWalk &walk, uint32_t cellCount) {
  const uint32_t countA = walk.Field(704), countB = walk.Field(708);
  // A table of countA words for each cell: 10 cells and a countA of 20 give 200 words, or 800
  // bytes.
  walk.Runtime(720, 4, Product(cellCount, countA, "world run-time block"), 4, "world run-time block");
  walk.Runtime(724, 4, Product(cellCount, countB, "world run-time block"), 4, "world run-time block");
  const struct {
    size_t offset;
    uint32_t count;
  } arrays[] = {{728, countA}, {740, countB}, {732, countA}, {744, countB}, {736, countA}, {748, countB}};
  // The table alternates between the two counts and is not in offset order. Its order sets where
  // each array lands in the runtime block, so do not sort it.
  for (const auto &array : arrays) walk.Runtime(array.offset, 16, array.count, 32, "world run-time block");
}
}  // namespace

gfx_map_t Load_GfxMap(const uint8_t *image) {
  gfx_map_t map{};
  memcpy(map.raw, image, sizeof(map.raw));
  // Reads from the copy in map.raw, not from image. The counts stay there after loading, and
  // Mark_GfxMap takes them from it again.
  WorldWalk walk{map, map.raw};
  const uint32_t planeCount = walk.Field(8), nodeCount = walk.Field(12), indexCount = walk.Field(16);
  const uint32_t wordCount = walk.Field(32), vertexCount = walk.Field(52), vertexData2Size = walk.Field(64);
  const uint32_t surfaceCount = walk.Field(24), lightCountBase = walk.Field(232);
  const uint32_t primaryLightCount = walk.Field(236), cullGroupCount = walk.Field(240);
  const uint32_t probeCount = walk.Field(244), auxRecordCount = walk.Field(256), cellCount = walk.Field(264);
  const uint32_t lightmapCount = walk.Field(288), submodelCount = walk.Field(360);
  const uint32_t materialEntryCount = walk.Field(396), runtimeCountA = walk.Field(712);
  const uint32_t runtimeCountB = walk.Field(716);

  // From here on calls follow the stream. Moving one that reads inline data would make every later
  // read start at the wrong place.
  map.name = LoadString(walk.Field(0));
  map.secondName = LoadString(walk.Field(4));
  walk.Plain(20, 2, indexCount, 2, "world indices");
  walk.Plain(36, 4, wordCount, 4, "world words");
  map.skyImage = LoadAssetRef(ASSET_TYPE_IMAGE, walk.Field(40)).image;
  map.thirdName = LoadString(walk.Field(48));
  map.light = LoadSharedStruct<gfx_light_t>(
      walk.Field(216), 4, 1, 64, TAG_GFX_LIGHT, "world light", [](gfx_light_t &light, const uint8_t *lightImage) {
        memcpy(light.raw, lightImage, sizeof(light.raw));
        light.def = LoadAssetRef(ASSET_TYPE_LIGHT_DEF, U32(lightImage, 60)).lightDef;
      });
  // The light goes through LoadSharedStruct directly, not through a WorldWalk helper, so its slot
  // has to be set by hand.
  map.member[216 / 4] = map.light;
  map.reflectionProbes = walk.Structs<gfx_reflection_probe_t>(
      248, probeCount, 16, "reflection probes", [](gfx_reflection_probe_t &probe, const uint8_t *probeImage) {
        memcpy(probe.raw, probeImage, sizeof(probe.raw));
        probe.image = LoadAssetRef(ASSET_TYPE_IMAGE, U32(probeImage, 12)).image;
      });
  walk.Runtime(252, 4, probeCount, 4, "reflection probes");
  walk.Plain(260, 4, auxRecordCount, 32, "world records");
  // The cell block (at 264).
  map.member[268 / 4] = LoadShared(walk.Field(268), 4, planeCount, 20, "world planes");
  walk.Plain(272, 2, nodeCount, 2, "world nodes");
  // Reserves 2048 bytes of runtime space per cell; the cells themselves are loaded by the next
  // call.
  walk.Runtime(276, 4, cellCount, 2048, "world cells");
  map.cells = Load_Cells(walk, cellCount);
  map.lightmaps = walk.Structs<gfx_lightmap_t>(
      292, lightmapCount, 8, "lightmaps", [](gfx_lightmap_t &lightmap, const uint8_t *lightmapImage) {
        lightmap.primary = LoadAssetRef(ASSET_TYPE_IMAGE, U32(lightmapImage, 0)).image;
        lightmap.secondary = LoadAssetRef(ASSET_TYPE_IMAGE, U32(lightmapImage, 4)).image;
      });
  Load_LightGrid(walk);
  // Two runtime arrays with one 4-byte entry per lightmap, sized by the same count as the lightmap
  // records.
  walk.Runtime(352, 4, lightmapCount, 4, "lightmaps");
  walk.Runtime(356, 4, lightmapCount, 4, "lightmaps");
  walk.Plain(364, 4, submodelCount, 56, "world submodels");
  map.materialEntries = walk.Structs<gfx_material_entry_t>(
      400, materialEntryCount, 8, "world materials", [](gfx_material_entry_t &entry, const uint8_t *entryImage) {
        memcpy(entry.raw, entryImage, sizeof(entry.raw));
        entry.material = LoadAssetRef(ASSET_TYPE_MATERIAL, U32(entryImage, 0)).material;
      });
  // The first array is counted in vertices of 44 bytes, the second directly in bytes, hence
  // element size 1 and align 1.
  Load_VertexData(walk, map.vertexData, 56, 4, vertexCount, 44);
  Load_VertexData(walk, map.vertexData2, 68, 1, vertexData2Size, 1);
  map.worldMaterialA = LoadAssetRef(ASSET_TYPE_MATERIAL, walk.Field(408)).material;
  map.worldMaterialB = LoadAssetRef(ASSET_TYPE_MATERIAL, walk.Field(412)).material;
  map.worldImage = LoadAssetRef(ASSET_TYPE_IMAGE, walk.Field(564)).image;
  if (walk.Field(568)) {
    // A bit row per cell: (cellCount + 31) >> 5 words of each of cellCount rows.
    const int64_t words = (static_cast<int64_t>(static_cast<int32_t>(cellCount)) + 31) >> 5;
    // For 70 cells a row takes (70 + 31) >> 5 = 3 words, and 70 rows take 210 words. The count is
    // read as signed, so one with its top bit set comes out negative and is refused.
    if (words < 0) DB_CorruptFile("world cell bits");
    walk.Runtime(568, 4, Product(static_cast<uint64_t>(words), cellCount, "world cell bits"), 4, "world cell bits");
  }
  walk.Runtime(572, 4, runtimeCountA, 6, "world run-time arrays");
  walk.Runtime(576, 4, runtimeCountB, 4, "world run-time arrays");
  // The lights past the base ones, less the sun.
  const int64_t span = static_cast<int64_t>(primaryLightCount) - lightCountBase - 1;
  // With 5 primary lights and a base of 2 the span is 5 - 2 - 1 = 2. A negative span is accepted
  // only if none of the three arrays is present; it then counts as 0.
  if (span < 0 && (walk.Field(580) || walk.Field(584) || walk.Field(588))) DB_CorruptFile("world light counts");
  const uint64_t lights = span < 0 ? 0 : static_cast<uint64_t>(span);
  // Each light gets 32768 bytes here, and in the next two arrays one word for each of
  // runtimeCountA and runtimeCountB.
  walk.Runtime(580, 4, lights, 32768, "world light arrays");
  walk.Runtime(584, 4, Product(lights, runtimeCountA, "world light arrays"), 4, "world light arrays");
  walk.Runtime(588, 4, Product(lights, runtimeCountB, "world light arrays"), 4, "world light arrays");
  walk.Runtime(592, 1, runtimeCountA, 1, "world run-time arrays");
  // Groups and regions are counted by all primary lights, not by the reduced number used for the
  // arrays above.
  map.groups = walk.Structs<gfx_group_t>(596, primaryLightCount, 12, "light groups", Load_Group);
  map.lightRegions = walk.Structs<gfx_light_region_t>(600, primaryLightCount, 8, "light regions", Load_LightRegion);
  Load_DrawBlock(walk, surfaceCount, cullGroupCount);
  Load_RuntimeBlock(walk, cellCount);
  // In each of these lumps the count is the word just before the code: 752 for 756, 760 for 764,
  // 768 for 772.
  walk.Plain(756, 4, walk.Field(752), 24, "world lump");
  walk.Plain(764, 4, walk.Field(760), 12, "world lump");
  walk.Plain(772, 4, walk.Field(768), 4, "world lump");
  // The byte count is rounded down to a multiple of 16, so 100 becomes 96.
  walk.Plain(784, 4, walk.Field(780) & ~15u, 1, "world byte block");
  map.worldMaterialC = LoadAssetRef(ASSET_TYPE_MATERIAL, walk.Field(796)).material;
  return map;
}

// Visits each place where Load_GfxMap stored an asset header. Cells, portals and light regions are
// passed over because they hold only plain data and links to each other.
void Mark_GfxMap(const gfx_map_t *map) {
  MarkHeader(ASSET_TYPE_IMAGE, map->skyImage);
  if (map->light) MarkHeader(ASSET_TYPE_LIGHT_DEF, map->light->def);
  // Counts are read at the offsets the loader used, so a change of layout has to be made in both
  // functions.
  const uint32_t probeCount = U32(map->raw, 244), lightmapCount = U32(map->raw, 288);
  const uint32_t entryCount = U32(map->raw, 396), surfaceCount = U32(map->raw, 24);
  const uint32_t staticModelCount = U32(map->raw, 604);
  // A zero code leaves the array null while its count may be nonzero, so each array is tested
  // before its loop.
  if (map->reflectionProbes)
    for (uint32_t i = 0; i < probeCount; ++i) MarkHeader(ASSET_TYPE_IMAGE, map->reflectionProbes[i].image);
  if (map->lightmaps)
    for (uint32_t i = 0; i < lightmapCount; ++i) {
      MarkHeader(ASSET_TYPE_IMAGE, map->lightmaps[i].primary);
      MarkHeader(ASSET_TYPE_IMAGE, map->lightmaps[i].secondary);
    }
  if (map->materialEntries)
    for (uint32_t i = 0; i < entryCount; ++i) MarkHeader(ASSET_TYPE_MATERIAL, map->materialEntries[i].material);
  MarkHeader(ASSET_TYPE_MATERIAL, map->worldMaterialA);
  MarkHeader(ASSET_TYPE_MATERIAL, map->worldMaterialB);
  MarkHeader(ASSET_TYPE_IMAGE, map->worldImage);
  if (map->surfaces)
    for (uint32_t i = 0; i < surfaceCount; ++i) MarkHeader(ASSET_TYPE_MATERIAL, map->surfaces[i].material);
  if (map->staticModels)
    for (uint32_t i = 0; i < staticModelCount; ++i) MarkHeader(ASSET_TYPE_XMODEL, map->staticModels[i].model);
  MarkHeader(ASSET_TYPE_MATERIAL, map->worldMaterialC);
}
