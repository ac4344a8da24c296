// The demo map from a fast file: a zone the zone writer makes of the map's collision world, its
// entities and the scripts and tables of the game start spawns the world the loose files spawn.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "collision/collision_public.h"
#include "database/database_public.h"
#include "fixtures/db_fixture.h"
#include "fixtures/game_start_fixture.h"
#include "fixtures/mantle_fixture.h"
#include "fixtures/net_fixture.h"
#include "server/server.h"
#include "zonewriter/zone_writer_map.h"
#include "zonewriter/zone_writer_weapon.h"

namespace {

constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;

std::string Text(scr_string_t id) { return id ? Scr_StringIdToText(id, kInst) : ""; }

// Every entity in use: number, class, name, place and model.
std::vector<std::string> World() {
  std::vector<std::string> lines;
  for (int i = 0; i < GENTITY_COUNT; ++i) {
    const gentity &ent = g_entities[i];
    if (!ent.inuse) continue;
    std::ostringstream out;
    out << i << ' ' << Text(ent.classname) << " '" << Text(ent.targetname) << "' " << ent.currentOrigin[0] << ' '
        << ent.currentOrigin[1] << ' ' << ent.currentOrigin[2] << ' ' << ent.model << ' ' << ent.s.eType << ' '
        << ent.contents;
    lines.push_back(out.str());
  }
  return lines;
}

// The scripts and tables of the project's content as raw files, by their game paths.
void AddContentRawFiles(zonewriter::ZoneWriter &w) {
  const std::filesystem::path main = std::filesystem::path(VK_SOURCE_DIR) / "content" / "main";
  for (const char *folder : {"codescripts", "maps", "info", "mp", "radiant", "accuracy", "animtrees"}) {
    for (const auto &entry : std::filesystem::recursive_directory_iterator(main / folder)) {
      if (!entry.is_regular_file() || entry.path().extension() == ".d3dbsp") continue;
      std::ifstream file(entry.path(), std::ios::binary);
      std::stringstream contents;
      contents << file.rdbuf();
      w.AddRawFile(std::filesystem::relative(entry.path(), main).generic_string(), contents.str());
    }
  }
}

class FastFileSpawn : public fixtures::GameStartTest {
 protected:
  void TearDown() override {
    GameStartTest::TearDown();
    if (zones_) {
      Dvar_SetBoolByName("useFastFile", false);
      zones_->UnloadDirect();
      zones_->Stop();
    }
  }
  // The zone of the loaded demo map: its collision world with the entities, the content's raw
  // files, the default weapon that every game start registers and the weapons the content names.
  static std::vector<uint8_t> DemoZone() {
    zonewriter::ZoneWriter w;
    w.AddScriptString("");
    w.AddAsset(ASSET_TYPE_COL_MAP_MP, [](zonewriter::StreamWriter &s) { zonewriter::WriteColMap(s, cm); });
    AddContentRawFiles(w);
    zonewriter::WeaponDesc weapon;
    weapon.name = "defaultweapon_mp";
    weapon.strings = {{4, "WEAPON_DEFAULTWEAPON"}};
    w.AddAsset(ASSET_TYPE_WEAPON, [weapon](zonewriter::StreamWriter &s) { zonewriter::WriteWeapon(s, weapon); });
    // The weapons the demo game type and the map's items name, by name only: the world compares
    // their items' entities, not their definitions; the rifle's world model takes a model slot as
    // its file's does.
    for (const char *name : {"ar_rifle_mp", "sidearm_mp", "frag_grenade_mp"}) {
      zonewriter::WeaponDesc named;
      named.name = name;
      if (!strcmp(name, "ar_rifle_mp")) {
        auto world = std::make_shared<zonewriter::XModelDesc>();
        world->name = "weapon_ar_rifle";
        named.models[900] = zonewriter::Ref(world);
      }
      w.AddAsset(ASSET_TYPE_WEAPON, [named](zonewriter::StreamWriter &s) { zonewriter::WriteWeapon(s, named); });
    }
    fixtures::AddDefaultModelAsset(w);
    // The default animations: the player tree's animations are not in the zone and become copies.
    for (const char *name : {"void", "void_loop"}) {
      zonewriter::XAnimDesc anim;
      anim.name = name;
      anim.header16[0] = name[4] ? 1 : 0;  // looping
      w.AddAsset(ASSET_TYPE_XANIM, [anim](zonewriter::StreamWriter &s) { zonewriter::WriteXAnim(s, anim); });
    }
    // And the mantle animations every game start builds its list from.
    fixtures::AddMantleAnimAssets(w);
    return w.Build();
  }
  std::unique_ptr<DirectZoneLoader> zones_;
};

TEST_F(FastFileSpawn, TheDemoMapFromAZoneSpawnsTheWorldOfItsLooseFiles) {
  StartFiles({}, VK_GAME_DIR);
  Dvar_SetCommand("g_gametype", "dm");
  LoadMap("mp_demo");
  ASSERT_EQ(StartGame(), "");
  const std::vector<std::string> loose = World();
  ASSERT_GT(loose.size(), 3u);
  // The map's script counted its structs; the start ran game type, map and start callback.
  const std::string looseOrder = StringOf(LevelField("startorder"));
  const scr_value_t looseStops = LevelField("doorstops");
  ASSERT_EQ(looseOrder, "gametype map start");

  const std::vector<uint8_t> zone = DemoZone();

  StopGame(1);
  CM_Unload();
  Com_CleanupBsp();
  mapLoaded_ = false;
  bg_numWeapons = 0;

  zones_ = std::make_unique<DirectZoneLoader>();
  zones_->Start();
  ASSERT_EQ(zones_->LoadDirect(zone), "");
  Dvar_SetBoolByName("useFastFile", true);
  uint32_t checksum = 0;
  CM_LoadMap("maps/mp/mp_demo.d3dbsp", &checksum);
  SV_ClearWorld();
  mapLoaded_ = true;
  ASSERT_EQ(StartGame(), "");
  const std::vector<std::string> zoned = World();
  ASSERT_EQ(zoned.size(), loose.size());
  for (size_t i = 0; i < loose.size(); ++i) EXPECT_EQ(zoned[i], loose[i]);
  EXPECT_EQ(StringOf(LevelField("startorder")), looseOrder);
  const scr_value_t zonedStops = LevelField("doorstops");
  EXPECT_EQ(zonedStops.type, looseStops.type);
  EXPECT_EQ(zonedStops.u.intValue, looseStops.u.intValue);
  EXPECT_TRUE(useFastFile && useFastFile->current.enabled) << "the second start read the zone";
}

// The whole program: a dedicated server started on the map's zone answers with the map.
TEST_F(FastFileSpawn, ADedicatedServerStartsOnTheZoneOfTheDemoMap) {
  StartFiles({}, VK_GAME_DIR);
  LoadMap("mp_demo");
  const std::vector<uint8_t> zone = DemoZone();
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("vk_sv_ffspawn_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir / "zone" / "english");
  std::ofstream(dir / "zone" / "english" / "mp_demo.ff", std::ios::binary)
      .write(reinterpret_cast<const char *>(zone.data()), static_cast<std::streamsize>(zone.size()));
  {
    vkfixture::RunningGame game(VK_GAME_BINARY, dir,
                                "+set dedicated 1 +set useFastFile 1 +set g_gametype dm +map mp_demo");
    vkfixture::QuerySocket query;
    std::string info;
    for (int i = 0; i < 50 && info.empty(); ++i) {
      query.Send(game.port(), "getinfo ff");
      info = query.Receive(200);
    }
    EXPECT_EQ(info.rfind("infoResponse\n", 0), 0u) << game.Output();
    EXPECT_NE(info.find("\\mapname\\mp_demo"), std::string::npos) << info;
    EXPECT_NE(game.Output().find("Loading fastfile mp_demo\n"), std::string::npos) << game.Output();
    EXPECT_EQ(WEXITSTATUS(game.Quit()), 0);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
