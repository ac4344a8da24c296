// The renderer's world from a zone: the demo map's world written into a zone's world record and
// read back equals the world built from its map file.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "collision/collision_public.h"
#include "fixtures/db_fixture.h"
#include "gfx/r_image.h"
#include "gfx/r_water_draw.h"
#include "gfx/r_world_zone.h"
#include "gfx/world_fixture.h"
#include "gfx/world_zone_fixture.h"

namespace {
constexpr const char *kDemo = "maps/mp/mp_demo.d3dbsp";

// Reads the demo map's text description and parses it. A description that can't be opened gives an
// empty one without a failure here, so the cases check what was built from it. A parse error is an
// EXPECT, because ASSERT can't be used in a function that returns a value.
mapwriter::MapDescription DemoMap() {
  std::string text, error;
  FILE *f = fopen(VK_SOURCE_DIR "/content/maps/mp_demo.txt", "rb");
  if (!f) return {};
  char buffer[4096];
  // The last piece is usually shorter than the buffer, so only the n bytes read are appended: 5000
  // bytes come as 4096 and then 904.
  for (size_t n; (n = fread(buffer, 1, sizeof(buffer), f)) > 0;) text.append(buffer, n);
  fclose(f);
  mapwriter::MapDescription demo;
  EXPECT_TRUE(mapwriter::ParseDescription(text, &demo, &error)) << error;
  return demo;
}

// Registers the dvar only when nothing has done so yet, so it may be called any number of times
// within a case.
void SetFastFile(bool on) {
  if (!Dvar_FindVar("useFastFile")) Dvar_RegisterBool("useFastFile", false, DVAR_INIT, "Load from fast files");
  Dvar_SetBool(const_cast<dvar_t *>(Dvar_FindVar("useFastFile")), on);
}

// Compares the stored bytes, not the values: 0.0 and -0.0 differ, and a NaN equals itself. An
// array argument keeps its type, so for a float[3] sizeof(T) is 12 and the whole array is
// compared.
template <typename T>
bool SameBytes(const T &a, const T &b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// The database starts only after the map file is loaded: its folder is not the game folder.
class WorldZone : public DatabaseTest {
 protected:
  // Does not call DatabaseTest's SetUp: LoadZone starts the database later, and TearDown looks at
  // started to know whether it did.
  void SetUp() override {
    Sys_InitMainThread();
    SetFastFile(false);
    materials.Install();
    models.Install();
    // The models the demo map places: the crate is a cube of 48 units, the plant 28 by 28 and 40
    // high. Three crates and one plant give the four draw instances expected below.
    models.Add("crate", {-24, -24, 0}, {24, 24, 48});
    models.Add("plant", {-14, -14, 0}, {14, 14, 40});
    // Saved before the reset and replaced after it, so neither the old device nor the recording
    // one depends on what the reset does to the globals.
    savedDevice = imageGlobals.device;
    R_ResetImageGlobals();
    imageGlobals.device = &textures;
  }
  void TearDown() override {
    // The global is cleared first so that it never names a world that is being freed.
    rgWorld = nullptr;
    R_FreeLoadedWorld();
    // A case may stop at an ASSERT before LoadZone, and then there is no database to unload or
    // tear down.
    if (started) {
      UnloadDirect();
      DatabaseTest::TearDown();
    }
    R_ResetImageGlobals();
    // The recording device is a member of the fixture and dies with it, so the global has to stop
    // naming it here.
    imageGlobals.device = savedDevice;
    SetFastFile(false);
    CM_Unload();
    Com_CleanupBsp();
  }
  // The map-file world (a copy: the zone's replaces the loaded one).
  gfx_world_t LoadFromFile() {
    worldfix::LoadMapFile(kDemo, mapwriter::BuildMap(DemoMap()));
    return *R_LoadBspWorld(kDemo);
  }
  // Writes a zone that holds this one world and loads it. Returns the load's error text, which is
  // empty on success. Call it after LoadFromFile, since it starts the database.
  std::string LoadZone(const zonewriter::GfxMapDesc &map) {
    StartDatabase();
    // Set before the load, so that TearDown also cleans up after a zone that failed to load.
    started = true;
    zonewriter::ZoneWriter w;
    // The closure holds its own copy of the description, so it does not matter when the writer
    // calls it.
    w.AddAsset(ASSET_TYPE_GFX_MAP, [map](zonewriter::StreamWriter &s) { WriteGfxMap(s, map); });
    return LoadDirect(w.Build());
  }
  // The bytes the recording device holds under {0, 0} for an image's texture. A missing image,
  // texture or entry gives the shared empty vector, which lets the function return a reference and
  // makes a comparison with real texels fail instead of crash.
  const std::vector<uint8_t> &Texels(const void *image) {
    static const std::vector<uint8_t> none;
    if (!image) return none;
    const auto *t = textures.Find(static_cast<const gfx_image_t *>(image)->texture);
    return t && t->data.count({0, 0}) ? t->data.at({0, 0}) : none;
  }

  fixtures::GameFiles files;
  worldfix::Materials materials;
  worldfix::Models models;
  r_recording_texture_device_t textures;
  r_texture_device_t *savedDevice = nullptr;
  bool started = false;
};

// A world from a zone names the probe images the zone carries, and takes the static water of the
// engine core's world record as the map file's world does (the demo map's water lies in a corner:
// the yard's middle has no height, where a world without a grid answers "no water at all").
TEST_F(WorldZone, AZoneWorldTakesItsProbeImagesAndItsWaterGrid) {
  const gfx_world_t file = LoadFromFile();
  const float yard[3] = {100, 100, 10};
  const float fileWater = R_GetWaterHeight(yard);
  // Fixes the answer of a world that has a grid but no water at this point; the checks below need
  // it to differ from the answer without a grid.
  EXPECT_EQ(fileWater, -32768.0f);
  zonewriter::GfxMapDesc desc = worldzone::Describe(file);
  ASSERT_TRUE(desc.reflectionProbes.has_value());
  ASSERT_FALSE(desc.reflectionProbes->empty());
  // A one-texel image under a name the map file's world does not use, so finding that name later
  // proves the probe came from the zone. The header takes the three 16-bit sizes at bytes 2 to 7
  // and the format at bytes 8 to 11.
  auto image = std::make_shared<zonewriter::ImageDesc>();
  image->name = "zone_probe";
  image->defHeader[0] = 1;
  image->defHeader[1] = IMAGE_FLAG_NOMIPMAPS;
  const uint16_t size[3] = {1, 1, 1};
  std::memcpy(image->defHeader.data() + 2, size, 6);
  const uint32_t format = R_FMT_A8R8G8B8;
  std::memcpy(image->defHeader.data() + 8, &format, 4);
  // One texel of a 32-bit format: 1 x 1 x 1 x 4 = 4 bytes.
  image->textureData = {1, 2, 3, 4};
  desc.reflectionProbes->back() = zonewriter::Ref(image);
  ASSERT_EQ(LoadZone(desc), "");
  // Drops the grid that LoadFromFile left behind. Without this the last height check would pass
  // even if the zone's world set up no water.
  R_WaterUnloadWorld();
  ASSERT_NE(R_GetWaterHeight(yard), fileWater) << "a world without a grid answers otherwise";
  SetFastFile(true);
  int checksum = -1;
  R_RegisterLightTweakDvars();
  R_LoadWorld(kDemo, &checksum);
  ASSERT_NE(rgWorld, nullptr);
  ASSERT_TRUE(rgWorld->fromZone);
  EXPECT_EQ(R_GetWaterHeight(yard), fileWater);
  ASSERT_EQ(rgWorld->reflectionProbes.size(), desc.reflectionProbes->size());
  const auto *probe = static_cast<const gfx_image_t *>(rgWorld->reflectionProbes.back().image);
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(probe->name, "zone_probe");
}

TEST_F(WorldZone, DemoMapFromItsZoneEqualsTheOneFromItsFile) {
  const gfx_world_t file = LoadFromFile();
  // Guards against an empty demo map, with which the loops below would compare nothing and pass.
  ASSERT_EQ(file.cells.size(), 3u);
  ASSERT_FALSE(file.lightmaps.empty());
  ASSERT_EQ(LoadZone(worldzone::Describe(file)), "");
  SetFastFile(true);
  // Starts at a value that shows whether R_LoadWorld wrote the checksum, which must be the map
  // file's.
  int checksum = -1;
  R_RegisterLightTweakDvars();
  R_LoadWorld(kDemo, &checksum);
  ASSERT_NE(rgWorld, nullptr);
  const gfx_world_t &zone = *rgWorld;
  EXPECT_TRUE(zone.fromZone);
  EXPECT_FALSE(file.fromZone);
  EXPECT_EQ(checksum, file.checksum);
  EXPECT_EQ(zone.name, file.name);
  EXPECT_EQ(zone.baseName, "mp_demo");
  EXPECT_EQ(zone.skyBoxModel, file.skyBoxModel);

  // Surfaces: every byte of each record, and the same material by name.
  ASSERT_EQ(zone.surfaces.size(), file.surfaces.size());
  // Sizes are asserted before each loop like this one, because the body indexes both worlds with
  // the same i.
  for (size_t i = 0; i < file.surfaces.size(); ++i) {
    EXPECT_EQ(std::memcmp(zone.surfaces[i].raw, file.surfaces[i].raw, sizeof(file.surfaces[i].raw)), 0) << i;
    ASSERT_NE(zone.surfaces[i].material, nullptr);
    EXPECT_STREQ(zone.surfaces[i].material->name, file.surfaces[i].material->name) << i;
  }
  EXPECT_EQ(zone.worldSurfaceCount, file.worldSurfaceCount);
  EXPECT_EQ(zone.indices, file.indices);
  EXPECT_EQ(zone.surfaceRemap, file.surfaceRemap);
  EXPECT_EQ(zone.litSurfsEnd, file.litSurfsEnd);
  EXPECT_EQ(zone.emissiveSurfsEnd, file.emissiveSurfsEnd);
  EXPECT_EQ(zone.skySurfaces, file.skySurfaces);
  EXPECT_EQ(zone.vertexStream2Size, file.vertexStream2Size);
  ASSERT_EQ(zone.vertices.size(), file.vertices.size());
  EXPECT_EQ(std::memcmp(zone.vertices.data(), file.vertices.data(), file.vertices.size() * sizeof(gfx_world_vertex_t)), 0);
  EXPECT_EQ(zone.vertexLayerData, file.vertexLayerData);

  // Cells with their trees, portals, cull groups and probe lists; the cell tree's words.
  EXPECT_EQ(zone.cellTree, file.cellTree);
  EXPECT_EQ(zone.cellBitsBytes, file.cellBitsBytes);
  ASSERT_EQ(zone.cells.size(), file.cells.size());
  for (size_t i = 0; i < file.cells.size(); ++i) {
    // In the pairs below the zone's record comes first and the file's second: a and b, x and y,
    // later g and h.
    const gfx_world_cell_t &a = zone.cells[i], &b = file.cells[i];
    EXPECT_TRUE(SameBytes(a.mins, b.mins) && SameBytes(a.maxs, b.maxs)) << i;
    EXPECT_EQ(a.reflectionProbes, b.reflectionProbes) << i;
    ASSERT_EQ(a.aabbTree.size(), b.aabbTree.size()) << i;
    for (size_t n = 0; n < b.aabbTree.size(); ++n) {
      const gfx_aabb_tree_t &x = a.aabbTree[n], &y = b.aabbTree[n];
      EXPECT_TRUE(SameBytes(x.mins, y.mins) && SameBytes(x.maxs, y.maxs)) << i << "/" << n;
      EXPECT_EQ(x.childCount, y.childCount);
      EXPECT_EQ(x.surfaceCount, y.surfaceCount);
      EXPECT_EQ(x.startSurface, y.startSurface);
      EXPECT_EQ(x.childrenOffset, y.childrenOffset);
      EXPECT_EQ(x.staticModelIndexes, y.staticModelIndexes) << i << "/" << n;
    }
    ASSERT_EQ(a.portalCount, b.portalCount) << i;
    // Portals of all cells share one array, and a cell names its run by first index and count.
    // Each world uses its own first index, so the runs are compared by content and not by where
    // they start.
    for (int p = 0; p < b.portalCount; ++p) {
      const gfx_world_portal_t &x = zone.portals[a.firstPortal + p], &y = file.portals[b.firstPortal + p];
      EXPECT_EQ(x.cell, y.cell);
      EXPECT_TRUE(SameBytes(x.plane, y.plane) && SameBytes(x.hullAxis, y.hullAxis));
      EXPECT_EQ(std::memcmp(x.cornerOffsets, y.cornerOffsets, 3), 0);
      ASSERT_EQ(x.vertexCount, y.vertexCount);
      // Three floats to a vertex in one flat array: a portal with firstVertex 4 and 4 vertices
      // starts at element 12 and spans 48 bytes.
      EXPECT_EQ(std::memcmp(&zone.portalVerts[3 * x.firstVertex], &file.portalVerts[3 * y.firstVertex],
                            12 * size_t{y.vertexCount}),
                0);
    }
    ASSERT_EQ(a.cullGroupCount, b.cullGroupCount) << i;
    for (int c = 0; c < b.cullGroupCount; ++c)
      EXPECT_EQ(zone.cullGroupIndices[a.firstCullGroup + c], file.cullGroupIndices[b.firstCullGroup + c]);
  }
  ASSERT_EQ(zone.cullGroups.size(), file.cullGroups.size());
  EXPECT_EQ(std::memcmp(zone.cullGroups.data(), file.cullGroups.data(), file.cullGroups.size() * 32), 0);
  // Beyond equal words, the zone's cell tree must also work in a lookup: this point lies in cell
  // 0.
  const float north[3] = {0, 500, 50};
  EXPECT_EQ(R_CellForPointInWorld(zone, north), 0);

  // The lightmaps' texels, by the zone's images, and the light grid.
  ASSERT_EQ(zone.lightmaps.size(), file.lightmaps.size());
  for (size_t i = 0; i < file.lightmaps.size(); ++i) {
    // The zone's lightmaps are checked through the textures they created, against the texels the
    // file's world keeps in memory.
    EXPECT_EQ(Texels(zone.lightmaps[i].primaryImage), file.lightmaps[i].primary) << i;
    EXPECT_EQ(Texels(zone.lightmaps[i].secondaryImage), file.lightmaps[i].secondary) << i;
    // The file's own image goes the same way, so a mismatch above can be told from a fault in the
    // recording.
    EXPECT_EQ(Texels(file.lightmaps[i].primaryImage), file.lightmaps[i].primary) << i;
  }
  const gfx_light_grid_t &g = zone.lightGrid, &h = file.lightGrid;
  EXPECT_TRUE(SameBytes(g.mins, h.mins) && SameBytes(g.maxs, h.maxs));
  EXPECT_EQ(g.rowAxis, h.rowAxis);
  EXPECT_EQ(g.colAxis, h.colAxis);
  EXPECT_EQ(g.sunPrimaryLightIndex, h.sunPrimaryLightIndex);
  EXPECT_EQ(g.hasLightRegions, h.hasLightRegions);
  EXPECT_EQ(g.rowDataStart, h.rowDataStart);
  EXPECT_EQ(g.rawRowData, h.rawRowData);
  EXPECT_EQ(g.entries, h.entries);
  EXPECT_EQ(g.colors, h.colors);

  // The sun, the lights' lists, probes and static models.
  EXPECT_TRUE(SameBytes(zone.sunParse, file.sunParse));
  EXPECT_EQ(zone.sunLight.type, file.sunLight.type);
  EXPECT_TRUE(SameBytes(zone.sunLight.dir, file.sunLight.dir) && SameBytes(zone.sunLight.color, file.sunLight.color));
  EXPECT_EQ(zone.primaryLightCount, file.primaryLightCount);
  EXPECT_EQ(zone.sunPrimaryLightIndex, file.sunPrimaryLightIndex);
  ASSERT_EQ(zone.primaryLightLists.size(), file.primaryLightLists.size());
  for (size_t i = 0; i < file.primaryLightLists.size(); ++i) {
    EXPECT_EQ(zone.primaryLightLists[i].surfaces, file.primaryLightLists[i].surfaces) << i;
    EXPECT_EQ(zone.primaryLightLists[i].staticModels, file.primaryLightLists[i].staticModels) << i;
  }
  ASSERT_EQ(zone.reflectionProbes.size(), file.reflectionProbes.size());
  for (size_t i = 0; i < file.reflectionProbes.size(); ++i)
    EXPECT_TRUE(SameBytes(zone.reflectionProbes[i].origin, file.reflectionProbes[i].origin)) << i;
  ASSERT_EQ(zone.staticModelDrawInsts.size(), 4u) << "three crates and the plant";
  ASSERT_EQ(zone.staticModelInsts.size(), file.staticModelInsts.size());
  // Draw instances and instances run in parallel: index i is the same model in both arrays.
  for (size_t i = 0; i < file.staticModelDrawInsts.size(); ++i) {
    const gfx_static_model_draw_inst_t &a = zone.staticModelDrawInsts[i], &b = file.staticModelDrawInsts[i];
    EXPECT_TRUE(SameBytes(a.origin, b.origin) && SameBytes(a.axis, b.axis)) << i;
    EXPECT_EQ(a.scale, b.scale);
    EXPECT_EQ(a.cullDist, b.cullDist);
    EXPECT_EQ(a.flags, b.flags);
    EXPECT_EQ(a.primaryLightIndex, b.primaryLightIndex);
    ASSERT_NE(a.model, nullptr);
    EXPECT_STREQ(a.model->name, b.model->name);
    EXPECT_TRUE(SameBytes(zone.staticModelInsts[i], file.staticModelInsts[i])) << i;
  }

  // Bounds, models and the per-view arrays sized alike.
  EXPECT_TRUE(SameBytes(zone.mins, file.mins) && SameBytes(zone.maxs, file.maxs));
  EXPECT_TRUE(SameBytes(zone.outdoorMins, file.outdoorMins) && SameBytes(zone.outdoorMaxs, file.outdoorMaxs));
  EXPECT_TRUE(SameBytes(zone.outdoorTransform, file.outdoorTransform));
  ASSERT_EQ(zone.models.size(), file.models.size());
  EXPECT_EQ(std::memcmp(zone.models.data(), file.models.data(), file.models.size() * sizeof(gfx_brush_model_t)), 0);
  EXPECT_EQ(zone.coronas, file.coronas);
  EXPECT_EQ(zone.lodGroups, file.lodGroups);
  // Only the sizes of the per-view arrays are compared, not what they hold.
  EXPECT_EQ(zone.surfaceVisData[0].size(), file.surfaceVisData[0].size());
  EXPECT_EQ(zone.sceneEntCellBits.size(), file.sceneEntCellBits.size());
  EXPECT_EQ(zone.staticModelVisWords, file.staticModelVisWords);
  EXPECT_EQ(zone.dynEntCount[0], file.dynEntCount[0]);
}

// A record whose references leave the world's arrays: its drop error from R_LoadWorld.
class BrokenWorldZone : public WorldZone {
 protected:
  // Describes the sound demo world, lets breakIt spoil one thing in it, and returns the error that
  // R_LoadWorld raises for the result.
  template <typename Break>
  std::string LoadError(Break breakIt) {
    zonewriter::GfxMapDesc map = worldzone::Describe(LoadFromFile());
    breakIt(&map);
    // The zone itself must still load, so that the error comes from the world's own checks and not
    // from the database.
    EXPECT_EQ(LoadZone(map), "");
    SetFastFile(true);
    return worldfix::Error([] { R_LoadWorld(kDemo, nullptr); });
  }
  // The first cell that has portals. It returns a reference and so can't use ASSERT; the exception
  // fails the case instead.
  static zonewriter::GfxCellDesc &CellWithPortals(zonewriter::GfxMapDesc *map) {
    for (auto &cell : *map->cells)
      if (cell->portals) return *cell;
    throw std::logic_error("the demo map's cells have portals");
  }
};

TEST_F(BrokenWorldZone, PortalIntoACellOfItsOwn) {
  // The first portal leads into a cell written inside it, not into one of the world's.
  const std::string error = LoadError([](zonewriter::GfxMapDesc *map) {
    (*CellWithPortals(map).portals)[0].cell = std::make_shared<zonewriter::GfxCellDesc>();
  });
  // The text stops before the cell's number, so the case does not depend on which cell has the
  // portals.
  EXPECT_NE(error.find("LoadMap: the world record of maps/mp/mp_demo.d3dbsp: portal 0 of cell"), std::string::npos)
      << error;
}

// Its buffer is made at the world's attachment: one of 2 GB could not be, which ended the program.
TEST_F(BrokenWorldZone, SecondVertexStreamPastItsLimit) {
  const std::string error =
      LoadError([](zonewriter::GfxMapDesc *map) { map->fields[rwz::STREAM2_SIZE] = 0x7FFFFFFFu; });
  EXPECT_NE(error.find("a second vertex stream of 2147483647 bytes"), std::string::npos) << error;
}

TEST_F(BrokenWorldZone, CullGroupPastTheGroups) {
  // The cell's list becomes a single index, 2147483647. It is the largest positive int, so a check
  // for negative values alone would let it through.
  const std::string error = LoadError(
      [](zonewriter::GfxMapDesc *map) { CellWithPortals(map).words = std::vector<uint32_t>{0x7FFFFFFFu}; });
  EXPECT_NE(error.find("names cull group 2147483647 of"), std::string::npos) << error;
}
}  // namespace
