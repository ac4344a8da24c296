// The demo game on the fast files the content build writes: the demo map's zone holds the map's
// collision world and entities, the content's scripts and the rank tables with their icons, and a
// dedicated server started on it plays the map.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client/client_public.h"
#include "fixtures/db_fixture.h"
#include "fixtures/fs_fixture.h"
#include "fixtures/game_folder.h"
#include "fixtures/join_fixture.h"
#include "fixtures/tool_run.h"
#include "mapwriter/mapwriter.h"
#include "zonewriter/zone_description.h"
#include "play_e2e_fixture.h"

namespace {

const std::filesystem::path kZoneDir = std::filesystem::path(VK_GAME_DIR) / "zone" / "english";

std::vector<uint8_t> ReadBytes(const std::filesystem::path &path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The built zone of the demo map, loaded directly with fast files on; the images that carry their
// pixels (a load definition) are noted by name.
class ContentDemoZone : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    if (dvar_t *fastFiles = Dvar_FindVar("useFastFile")) Dvar_SetBool(fastFiles, true);
    else Dvar_RegisterBool("useFastFile", true, 0, "Load from fast files");
    const std::vector<uint8_t> zone = ReadBytes(kZoneDir / "mp_demo.ff");
    ASSERT_FALSE(zone.empty()) << "the content build writes " << (kZoneDir / "mp_demo.ff");
    imagesWithPixels().clear();
    savedImageLoad_ = db_hooks.imageLoadFromFastFile;
    db_hooks.imageLoadFromFastFile = [](image_t *image, const uint8_t *loadDef) {
      if (image->name) imagesWithPixels().insert(image->name);
      if (ContentDemoZone::savedImageLoad_) ContentDemoZone::savedImageLoad_(image, loadDef);
    };
    ASSERT_EQ(LoadDirect(zone, 20, "mp_demo"), "");
    loaded_ = true;
  }
  void TearDown() override {
    if (loaded_) UnloadDirect();
    db_hooks.imageLoadFromFastFile = savedImageLoad_;
    Dvar_SetBool(Dvar_FindVar("useFastFile"), false);
    DatabaseTest::TearDown();
  }
  static std::set<std::string> &imagesWithPixels() {
    static std::set<std::string> names;
    return names;
  }
  static inline void (*savedImageLoad_)(image_t *, const uint8_t *) = nullptr;
  static bool Has(xasset_type_t type, const char *name) { return DB_FindXAssetHeader(type, name, false, 0).data != nullptr; }
  bool loaded_ = false;
};

TEST_F(ContentDemoZone, HoldsTheMapTheScriptsAndTheWeaponsAGameStartReads) {
  const struct {
    xasset_type_t type;
    const char *name;
  } assets[] = {
      {ASSET_TYPE_COL_MAP_MP, "maps/mp/mp_demo.d3dbsp"},
      {ASSET_TYPE_GFX_MAP, "maps/mp/mp_demo.d3dbsp"},
      {ASSET_TYPE_RAWFILE, "maps/mp/mp_demo.gsc"},
      {ASSET_TYPE_RAWFILE, "maps/mp/gametypes/dm.gsc"},
      {ASSET_TYPE_RAWFILE, "clientscripts/mp/_callbacks.csc"},
      {ASSET_TYPE_RAWFILE, "sun/mp_demo.sun"},
      {ASSET_TYPE_RAWFILE, "vision/mp_demo.vision"},
      {ASSET_TYPE_WEAPON, "defaultweapon_mp"},
      {ASSET_TYPE_WEAPON, "ar_rifle_mp"},
      {ASSET_TYPE_XMODEL, "void"},
      {ASSET_TYPE_XANIM, "mp_mantle_up_57"},
      {ASSET_TYPE_XANIM, "player_mantle_over_low"},
      {ASSET_TYPE_STRINGTABLE, "mp/rankTable.csv"},
      {ASSET_TYPE_STRINGTABLE, "mp/rankIconTable.csv"},
  };
  for (const auto &a : assets) EXPECT_TRUE(Has(a.type, a.name)) << a.type << " " << a.name;
  const col_map_t *map = DB_FindXAssetHeader(ASSET_TYPE_COL_MAP_MP, "maps/mp/mp_demo.d3dbsp", false, 0).colMap;
  ASSERT_NE(map, nullptr);
  EXPECT_GT(map->numBrushes, 0);
  ASSERT_NE(map->mapEnts, nullptr);
  EXPECT_NE(std::string(map->mapEnts->entityString).find("mp_dm_spawn"), std::string::npos);
  // Every weapon file of the content, its tunables as the loose loader read them.
  for (const auto &entry : std::filesystem::directory_iterator(VK_SOURCE_DIR "/content/main/weapons/mp"))
    EXPECT_TRUE(Has(ASSET_TYPE_WEAPON, entry.path().filename().c_str())) << entry.path();
  const weapon_def_t *rifle = DB_FindXAssetHeader(ASSET_TYPE_WEAPON, "ar_rifle_mp", false, 0).weapon;
  ASSERT_NE(rifle, nullptr);
  EXPECT_STREQ(rifle->displayName, "WEAPON_AR_RIFLE");
  EXPECT_EQ(rifle->damage, 35);
  EXPECT_EQ(rifle->clipSize, 30);
  EXPECT_EQ(rifle->maxAmmo, 180);
  EXPECT_EQ(rifle->fireTime, 100);
  ASSERT_TRUE(rifle->worldModel[0] && rifle->worldModel[0]->name);
  EXPECT_STREQ(rifle->worldModel[0]->name, "weapon_ar_rifle");
  EXPECT_STREQ(rifle->aiVsAiAccuracyGraph, "rifle.accu");
  ASSERT_GT(rifle->accuracyGraphKnotCount[0], 1);
  ASSERT_NE(rifle->accuracyGraphKnots[0], nullptr);
  // The climbs keep every key of their root motion, at the frames the model writer spreads them
  // over (8-bit frame numbers: the animation is shorter than 256 frames).
  const XAnimRecord *up = DB_FindXAssetHeader(ASSET_TYPE_XANIM, "mp_mantle_up_57", false, 0).xanim;
  ASSERT_TRUE(up && up->deltaPart && up->deltaPart->trans);
  const XAnimDeltaTrans &trans = *up->deltaPart->trans;
  EXPECT_EQ(up->lastFrame, 15);
  ASSERT_EQ(trans.lastKey, 3);
  ASSERT_FALSE(trans.smallTrans);
  const struct {
    int key, frame;
    float at[3];
  } keys[] = {{0, 0, {0, 0, 0}}, {1, 5, {2, 0, 34.2f}}, {2, 10, {8, 0, 54.15f}}, {3, 15, {16, 0, 57}}};
  for (const auto &k : keys) {
    EXPECT_EQ(static_cast<const uint8_t *>(trans.frames)[k.key], k.frame) << k.key;
    for (int axis = 0; axis < 3; ++axis) {
      const uint16_t q = static_cast<const uint16_t *>(trans.values)[3 * k.key + axis];
      EXPECT_NEAR(trans.mins[axis] + trans.size[axis] * q, k.at[axis], 0.01f) << k.key << " " << axis;
    }
  }
  // The world record carries the map's primary lights by name.
  const com_map_t *world = DB_FindXAssetHeader(ASSET_TYPE_COM_MAP, "maps/mp/mp_demo.d3dbsp", false, 0).comMap;
  ASSERT_NE(world, nullptr);
  std::set<std::string> lights;
  for (uint32_t i = 0; i < world->primaryLightCount; ++i)
    if (world->primaryLights[i].name) lights.insert(world->primaryLights[i].name);
  EXPECT_TRUE(lights.count("demo_sun") && lights.count("demo_platform_spot")) << world->primaryLightCount;
  // And the pool's static water: the four samples around its corner square, at its surface.
  EXPECT_EQ(world->gridFirstColumn, 2);
  EXPECT_EQ(world->gridFirstRow, -3);
  EXPECT_EQ(world->gridEndColumn, 4);
  EXPECT_EQ(world->gridEndRow, -1);
  ASSERT_EQ(world->gridCellCount, 4u);
  for (uint32_t i = 0; i < world->gridCellCount; ++i) EXPECT_EQ(world->gridCells[i].value, -8) << i;
}

// The world's materials carry their pictures: the zone tool reads them from the packed content.
TEST_F(ContentDemoZone, TheWorldsPicturesCarryTheirPixels) {
  for (const char *picture : {"wc_floor", "wc_wall", "wc_grass"})
    EXPECT_TRUE(imagesWithPixels().count(picture)) << picture;
}

// Every rank of every prestige names an icon the zone holds, on its band's picture.
TEST_F(ContentDemoZone, EveryRankAndPrestigeNamesAnIconOfItsBand) {
  const struct {
    int rank, prestige;
    const char *text, *material, *picture;
  } cases[] = {
      {0, 0, "Recruit 1", "rank_0_p0", "rank_chevron_1"},   {21, 0, nullptr, "rank_21_p0", "rank_chevron_1"},
      {22, 1, nullptr, "rank_22_p1", "rank_chevron_2"},     {30, 5, nullptr, "rank_30_p5", "rank_chevron_2"},
      {64, 10, nullptr, "rank_64_p10", "rank_chevron_3"},
  };
  const techset_t *techset = nullptr;
  string_table_t *icons = nullptr;
  StringTable_GetAsset("mp/rankIconTable.csv", &icons);
  ASSERT_NE(icons, nullptr);
  for (const auto &c : cases) {
    if (c.text) {
      EXPECT_STREQ(CL_GetRankTableEntry(c.rank), c.text);
    }
    EXPECT_STRNE(CL_GetRankTableEntry(c.rank), "") << c.rank;
    EXPECT_STREQ(StringTable_Lookup(icons, c.prestige + 1, 0, std::to_string(c.rank).c_str()), c.material);
    const material_t *icon = DB_FindXAssetHeader(ASSET_TYPE_MATERIAL, c.material, false, 0).material;
    ASSERT_TRUE(icon && icon->textureCount == 1 && icon->textureTable[0].u.image) << c.material;
    EXPECT_STREQ(icon->textureTable[0].u.image->name, c.picture) << c.material;
    // Drawn as the HUD's pictures: one shared 2-D technique set with its compiled programs, and
    // the material's render state.
    ASSERT_TRUE(icon->techniqueSet && icon->techniqueSet->name) << c.material;
    EXPECT_STREQ(icon->techniqueSet->name, "screen");
    if (!techset) techset = icon->techniqueSet;
    EXPECT_EQ(icon->techniqueSet, techset) << c.material;
    EXPECT_GT(icon->stateBitsCount, 0) << c.material;
  }
  ASSERT_NE(techset, nullptr);
  int programs = 0;
  for (const material_technique_t *t : techset->techniques)
    for (int p = 0; t && p < t->passCount; ++p) {
      const material_pass_t &pass = t->passes[p];
      ASSERT_TRUE(pass.vertexShader && pass.pixelShader) << t->name;
      for (const material_shader_t *shader : {pass.vertexShader, pass.pixelShader}) {
        ASSERT_TRUE(shader->program && shader->programSize > 5) << shader->name;
        EXPECT_EQ(shader->program[0], 0x07230203u) << shader->name << " is a compiled program";
        ++programs;
      }
    }
  EXPECT_GT(programs, 0);
  // The sun file's sprite and flare, added without depth, on their own pictures and the same set.
  for (const auto &[name, picture] : {std::pair{"sun", "sun_disc"}, std::pair{"sun_flare", "sun_flare_ring"}}) {
    const material_t *sun = DB_FindXAssetHeader(ASSET_TYPE_MATERIAL, name, false, 0).material;
    ASSERT_TRUE(sun && sun->textureCount == 1 && sun->textureTable[0].u.image) << name;
    EXPECT_STREQ(sun->textureTable[0].u.image->name, picture);
    EXPECT_EQ(sun->techniqueSet, techset) << name;
    ASSERT_GT(sun->stateBitsCount, 0) << name;
    uint32_t bits[2];
    std::memcpy(bits, sun->stateBitsTable, sizeof(bits));
    EXPECT_EQ(bits[0], 0x18004922u) << name;
  }
  // The whole table: no row names a material the zone lacks.
  for (int row = 0; row < icons->rowCount; ++row)
    for (int column = 1; column < icons->columnCount; ++column) {
      const char *name = StringTable_GetColumnValueForRow(icons, row, column);
      EXPECT_TRUE(Has(ASSET_TYPE_MATERIAL, name)) << "row " << row << " column " << column << ": " << name;
    }
}

// The zone's writer refuses what it cannot make whole: a clear reason, and no zone file left.
TEST(DemoZoneWriter, BadInputGivesItsReasonAndWritesNothing) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("vk_demozone_test_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "bad.zone") << "# a material before its picture\nmaterial x nosuch\n";
  std::ofstream(dir / "texel") << "abcd";
  const std::string picture = "image pic 1 1 " + (dir / "texel").string() + "\n";
  std::ofstream(dir / "nostate.zone") << picture << "material x pic screen 18004965\n";
  std::ofstream(dir / "noset.zone") << picture << "material x pic nosuchset 18004965 2\n";
  const std::string out = (dir / "out.ff").string(), game = VK_GAME_DIR;
  const struct {
    std::vector<std::string> args;
    int status;
    std::string says;
  } cases[] = {
      {{game}, 2, "usage:"},
      {{game, "nomap", out}, 1, "demozone: cannot load maps/mp/nomap.d3dbsp"},
      {{(dir / "nogame").string(), "mp_demo", out}, 1, "demozone: cannot read the content of " + (dir / "nogame").string()},
      {{game, "-", out, (dir / "nostate.zone").string()}, 1,
       (dir / "nostate.zone").string() + ":2: material 'x' wants its technique set's two render state words in hexadecimal"},
      {{game, "-", out, (dir / "noset.zone").string()}, 1,
       (dir / "noset.zone").string() + ":2: material 'x': the content has no usable technique set 'nosuchset'"},
      {{game, "mp_demo", out, (dir / "bad.zone").string()}, 1,
       (dir / "bad.zone").string() + ":2: material 'x' names no declared image"},
      {{game, "mp_demo", out, (dir / "none.zone").string()}, 1, "demozone: cannot read " + (dir / "none.zone").string()},
  };
  // The content's paths are the source folder's, as the content build runs it.
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(VK_SOURCE_DIR);
  for (const auto &c : cases) {
    const vkfixture::ToolResult result = vkfixture::RunTool("demozone", c.args);
    EXPECT_EQ(result.status, c.status) << c.says << "\n" << result.output;
    EXPECT_NE(result.output.find(c.says), std::string::npos) << result.output;
    EXPECT_FALSE(std::filesystem::exists(out)) << c.says;
  }
  std::filesystem::current_path(before);
  std::filesystem::remove_all(dir);
}

// A map's world record goes into its zone whole: the static water grid's bounds and every sample,
// wet or dry, and the primary lights.
class WetMapZone : public DatabaseTest {
 protected:
  void TearDown() override {
    if (loaded_) UnloadDirect();
    if (Dvar_FindVar("useFastFile")) Dvar_SetBool(Dvar_FindVar("useFastFile"), false);
    DatabaseTest::TearDown();
    std::filesystem::remove_all(game_);
  }
  std::filesystem::path game_;
  bool loaded_ = false;
};

TEST_F(WetMapZone, TheWaterGridAndLightsOfTheMapFileGoIntoTheZone) {
  // The demo map with a 3 x 3 water grid: two wet samples, the rest dry.
  std::istringstream demo(vkfixture::ReadWholeFile(VK_SOURCE_DIR "/content/maps/mp_demo.txt"));
  std::string text, line;
  while (std::getline(demo, line))
    if (line.rfind("water", 0) != 0) text += line + "\n";
  ASSERT_GT(text.size(), 100u);
  text += "watergrid -1 -1 2 2\nwater 0 0 64\nwater 1 1 -20\n";
  mapwriter::MapDescription map;
  std::string error;
  ASSERT_TRUE(mapwriter::ParseDescription(text, &map, &error)) << error;
  const std::vector<uint8_t> bsp = mapwriter::BuildMap(map);
  game_ = vkfixture::MakeGameFolder("vk_wetzone_");
  ASSERT_TRUE(vkfixture::WriteZip((game_ / "main" / "vk_01.vkd").string(),
                                  {{"maps/mp/mp_wet.d3dbsp", std::string(bsp.begin(), bsp.end())}}));
  const std::string out = (game_ / "mp_wet.ff").string();
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(VK_SOURCE_DIR);
  const vkfixture::ToolResult result = vkfixture::RunTool("demozone", {game_.string(), "mp_wet", out});
  std::filesystem::current_path(before);
  ASSERT_EQ(result.status, 0) << result.output;

  if (dvar_t *fastFiles = Dvar_FindVar("useFastFile")) Dvar_SetBool(fastFiles, true);
  else Dvar_RegisterBool("useFastFile", true, 0, "Load from fast files");
  ASSERT_EQ(LoadDirect(ReadBytes(out), 20, "mp_wet"), "");
  loaded_ = true;
  const com_map_t *world = DB_FindXAssetHeader(ASSET_TYPE_COM_MAP, "maps/mp/mp_wet.d3dbsp", false, 0).comMap;
  ASSERT_NE(world, nullptr);
  EXPECT_EQ(world->gridFirstColumn, -1);
  EXPECT_EQ(world->gridFirstRow, -1);
  EXPECT_EQ(world->gridEndColumn, 2);
  EXPECT_EQ(world->gridEndRow, 2);
  ASSERT_EQ(world->gridCellCount, 9u);
  std::multiset<int> heights;
  for (uint32_t i = 0; i < world->gridCellCount; ++i) heights.insert(world->gridCells[i].value);
  EXPECT_EQ(heights, (std::multiset<int>{-32768, -32768, -32768, -32768, -32768, -32768, -32768, -20, 64}));
  std::set<std::string> lights;
  for (uint32_t i = 0; i < world->primaryLightCount; ++i)
    if (world->primaryLights[i].name) lights.insert(world->primaryLights[i].name);
  EXPECT_TRUE(lights.count("demo_sun") && lights.count("demo_platform_spot")) << world->primaryLightCount;
}

// The plain zone writer has no loose content to make a technique set of: the line says so.
TEST(DemoZoneWriter, ATechniqueSetWithoutTheLooseContentIsRefused) {
  zonewriter::SetLooseMaterialMaker(nullptr);
  const std::string texels(4, '\x7f');
  const std::filesystem::path texel = std::filesystem::temp_directory_path() / ("vk_texel_" + std::to_string(getpid()));
  std::ofstream(texel, std::ios::binary) << texels;
  std::istringstream description("image pic 1 1 " + texel.string() + "\nmaterial x pic screen 18004965 2\n");
  zonewriter::ZoneWriter writer;
  std::string error;
  EXPECT_FALSE(zonewriter::ReadZoneDescription(description, "t.zone", &writer, &error));
  EXPECT_EQ(error, "t.zone:2: material 'x': technique sets need the loose content");
  std::filesystem::remove(texel);
}

// The whole program on fast files: a dedicated server with the content's zones and no loose route
// to its tables starts the demo map, lets a client in and runs its game.
class FastFileDemoGame : public PlayingClients {
 protected:
  void SetUp() override {
    PlayingClients::SetUp();
    std::filesystem::create_directories(dir_ / "zone" / "english");
    for (const char *zone : {"mp_demo.ff", "ranks.ff"})
      std::filesystem::copy_file(kZoneDir / zone, dir_ / "zone" / "english" / zone);
  }
};

TEST_F(FastFileDemoGame, ADedicatedServerPlaysTheDemoMapFromItsZone) {
  StartServer("+set useFastFile 1 +set sv_pure 0 +set g_gametype dm");
  const std::string started = game_->Output();
  EXPECT_NE(started.find("Loading fastfile mp_demo\n"), std::string::npos) << started;
  EXPECT_EQ(started.find("Trying to use a string table with fast file loading disabled."), std::string::npos);
  vkfixture::TestClient *a = Enter("Alpha");
  ASSERT_NE(a, nullptr);
  vkfixture::TestClient *b = Enter("Bravo");
  ASSERT_NE(b, nullptr);
  // Frames run: the snapshots' times move on.
  ASSERT_TRUE(TimesMoveOn(a)) << game_->Output();
  // The spawned player holds the weapons of the zone with their tunables: a rifle's full clip.
  const vkfixture::SnapshotView *last = a->LastSnapshot();
  ASSERT_NE(last, nullptr);
  EXPECT_NE(last->ps.weapon, 0);
  bool fullClip = false;
  for (int w = 0; w < MAX_WEAPONS; ++w) fullClip |= last->ps.ammoclip[w] == 30;
  EXPECT_TRUE(fullClip) << "no weapon with the rifle's clip of 30";
  // The game's scripts run from the zone: a "say" comes back to the other player as a chat line.
  EXPECT_TRUE(Says(a, "say fastfiles", b, "fastfiles")) << game_->Output();
  EXPECT_EQ(game_->Output().find("ERROR"), std::string::npos) << game_->Output();
}

// With every zone the content build writes, the server loads the start-up zones first: the
// defaults they hold stand in for what a map's zone leaves behind when the next map replaces it.
class FastFileStartupGame : public PlayingClients {
 protected:
  void SetUp() override {
    PlayingClients::SetUp();
    std::filesystem::create_directories(dir_ / "zone" / "english");
    for (const auto &entry : std::filesystem::directory_iterator(kZoneDir))
      std::filesystem::copy_file(entry.path(), dir_ / "zone" / "english" / entry.path().filename());
  }
  // Waits until the output holds the text the given number of times.
  bool WaitForCount(const std::string &text, int count, int timeoutMs) const {
    for (int waited = 0; waited <= timeoutMs; waited += 50) {
      const std::string out = game_->Output();
      int n = 0;
      for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
      if (n >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
};

TEST_F(FastFileStartupGame, ADedicatedServerChangesMapsOnItsZones) {
  StartServer("+set useFastFile 1 +set sv_pure 0 +set g_gametype dm");
  EXPECT_NE(game_->Output().find("Loading fastfile code_post_gfx_mp\n"), std::string::npos) << game_->Output();
  // Two map changes: each unloads the map's zone while the server still holds its assets.
  for (int change = 2; change <= 3; ++change) {
    game_->Console("map mp_demo");
    ASSERT_TRUE(WaitForCount("Loading fastfile mp_demo\n", change, 20000)) << game_->Output();
    ASSERT_TRUE(WaitForCount("Server: mp_demo\n", change, 20000)) << game_->Output();
  }
  vkfixture::TestClient *a = Enter("Alpha");
  ASSERT_NE(a, nullptr) << game_->Output();
  ASSERT_TRUE(TimesMoveOn(a)) << game_->Output();
  EXPECT_EQ(game_->Output().find("Could not load default asset"), std::string::npos) << game_->Output();
}

// The client's code zone: every built-in material of the content's list, whole (technique set,
// state and pictures), and the bare defaults missing names fall back to.
class ContentStartupZone : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    if (dvar_t *fastFiles = Dvar_FindVar("useFastFile")) Dvar_SetBool(fastFiles, true);
    else Dvar_RegisterBool("useFastFile", true, 0, "Load from fast files");
    const std::vector<uint8_t> zone = ReadBytes(kZoneDir / "code_post_gfx_mp.ff");
    ASSERT_FALSE(zone.empty()) << "the content build writes " << (kZoneDir / "code_post_gfx_mp.ff");
    ASSERT_EQ(LoadDirect(zone, 4, "code_post_gfx_mp"), "");
    loaded_ = true;
    savedFastFile_ = useFastFile;
  }
  void TearDown() override {
    useFastFile = savedFastFile_;
    if (levelLoaded_) UnloadDirect(20);
    if (loaded_) UnloadDirect(4);
    Dvar_SetBool(Dvar_FindVar("useFastFile"), false);
    DatabaseTest::TearDown();
  }
  bool loaded_ = false, levelLoaded_ = false;
  const dvar_t *savedFastFile_ = nullptr;
};

TEST_F(ContentStartupZone, HoldsTheBuiltInMaterialsWholeAndTheDefaults) {
  std::ifstream list(VK_SOURCE_DIR "/content/materials/builtins.txt");
  ASSERT_TRUE(list);
  int materials = 0;
  for (std::string line; std::getline(list, line);) {
    std::istringstream in(line);
    std::string word, name;
    if (!(in >> word >> name) || word != "material") continue;
    const material_t *m = DB_FindXAssetHeader(ASSET_TYPE_MATERIAL, name.c_str(), false, 0).material;
    ASSERT_NE(m, nullptr) << name;
    ASSERT_TRUE(m->techniqueSet && m->techniqueSet->name) << name;
    ++materials;
  }
  EXPECT_GT(materials, 10);
  const struct {
    const char *material, *techset, *picture;
  } whole[] = {{"$default", "default", "$white"}, {"white", "screen", "$white"}, {"water_flat", "water_dynamic", nullptr}};
  for (const auto &c : whole) {
    const material_t *m = DB_FindXAssetHeader(ASSET_TYPE_MATERIAL, c.material, false, 0).material;
    ASSERT_TRUE(m && m->techniqueSet) << c.material;
    EXPECT_STREQ(m->techniqueSet->name, c.techset) << c.material;
    EXPECT_GT(m->stateBitsCount, 0) << c.material;
    if (!c.picture) continue;
    ASSERT_TRUE(m->textureCount >= 1 && m->textureTable[0].u.image) << c.material;
    EXPECT_STREQ(m->textureTable[0].u.image->name, c.picture) << c.material;
  }
  for (const xasset_type_t type : {ASSET_TYPE_FX, ASSET_TYPE_IMPACT_FX, ASSET_TYPE_SOUND, ASSET_TYPE_LOADED_SOUND,
                                   ASSET_TYPE_XMODEL, ASSET_TYPE_XANIM, ASSET_TYPE_WEAPON, ASSET_TYPE_STRINGTABLE})
    EXPECT_NE(DB_FindXAssetHeader(type, DB_GetDefaultAssetName(type), false, 0).data, nullptr)
        << DB_GetXAssetTypeName(type);
}

// With the code zone's default and the level zone's rank content, the client's rank icon lookup
// finds each icon's material; a rank the table lacks gives none rather than the default.
TEST_F(ContentStartupZone, RankIconLookupsFindTheLevelZonesMaterials) {
  const std::vector<uint8_t> level = ReadBytes(kZoneDir / "mp_demo.ff");
  ASSERT_EQ(LoadDirect(level, 20, "mp_demo"), "");
  levelLoaded_ = true;
  // The renderer's material lookups read the engine's own handle of the setting.
  useFastFile = Dvar_FindVar("useFastFile");
  const struct {
    int rank, prestige;
    const char *material;
  } cases[] = {{0, 0, "rank_0_p0"}, {21, 0, "rank_21_p0"}, {30, 5, "rank_30_p5"}, {64, 10, "rank_64_p10"},
               {9999, 0, nullptr}, {0, 40, nullptr}};
  for (const auto &c : cases) {
    const material_t *icon = CL_GetRankIcon(c.rank, c.prestige);
    if (!c.material) {
      EXPECT_EQ(icon, nullptr) << c.rank << " " << c.prestige;
      continue;
    }
    ASSERT_TRUE(icon && icon->name) << c.material;
    EXPECT_STREQ(icon->name, c.material);
    EXPECT_NE(icon, DB_FindXAssetHeader(ASSET_TYPE_MATERIAL, "$default", false, 0).material) << c.material;
  }
}

// A listen server on fast files: the client loads its start-up zones with the renderer, the level
// zone brings the renderer's world, and the local client goes active on the demo map.
class FastFileListenGame : public vkfixture::ServerAndClientTest {
 protected:
  FastFileListenGame() : ServerAndClientTest("vk_ff_listen") {}
  // The listen client on the built zones, started on the demo map.
  void StartListenClient() {
    std::filesystem::create_directories(clientDir_ / "zone" / "english");
    for (const auto &entry : std::filesystem::directory_iterator(kZoneDir))
      if (entry.path().extension() == ".ff")
        std::filesystem::copy_file(entry.path(), clientDir_ / "zone" / "english" / entry.path().filename());
    client_ = std::make_unique<vkfixture::RunningGame>(
        VK_GAME_BINARY, clientDir_,
        "+set useFastFile 1 +set sv_pure 0 +set g_gametype dm +set developer 1 +set com_startupIntroPlayed 1 "
        "+set name Listener +devmap mp_demo",
        vkfixture::RunningGame::Role::Client);
  }
};

TEST_F(FastFileListenGame, AListenClientGoesActiveOnTheDemoMap) {
  StartListenClient();
  ASSERT_TRUE(WaitForState(10)) << client_->Output();
  const std::string out = client_->Output();
  size_t at = 0;
  // The start-up zones come in with the renderer, before the map's; the client game then loads it.
  for (const char *step : {"Loading fastfile code_post_gfx_mp\n", "Loading fastfile ui_mp\n",
                           "Loading fastfile patch_mp\n", "Loading fastfile mp_demo\n", "LOADING... graphics\n",
                           "LOADING...  - game media done\n"}) {
    const size_t found = out.find(step, at);
    ASSERT_NE(found, std::string::npos) << step << out;
    at = found;
  }
  EXPECT_EQ(out.find("Could not load default asset"), std::string::npos) << out;
  EXPECT_EQ(out.find("WARNING: Could not find zone"), std::string::npos) << out;
  // Frames keep running in the active state.
  client_->Console("clientinfo");
  ASSERT_TRUE(client_->WaitForOutput("state: 10\n", 2000));
  EXPECT_EQ(client_->Quit(), 0);
}

// Leaving the listen game releases the level with its zone's world, so the map's zone loads again
// for the next game (and the next stop finds no client game left from the last level).
TEST_F(FastFileListenGame, DisconnectThenTheMapAgainBecomesActiveAgain) {
  StartListenClient();
  ASSERT_NO_FATAL_FAILURE(DisconnectThenDemoMapAgainTwice());
  const std::string out = client_->Output();
  EXPECT_EQ(vkfixture::CountOccurrences(out, "Loading fastfile mp_demo\n"), 3) << out;
  EXPECT_EQ(out.find("in use"), std::string::npos) << out;
  EXPECT_EQ(client_->Quit(), 0) << client_->Output();
}

}  // namespace
