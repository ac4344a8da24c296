// End to end on a dedicated server started from a fast file: the level script of the fixture map
// reads the place of a tag of a script_model, looks a cell up in the project's string table and
// round-trips stats on a test client it adds; it writes what it found to the game log.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "collision/collision_public.h"
#include "database/database_public.h"
#include "fixtures/game_start_fixture.h"
#include "fixtures/mantle_fixture.h"
#include "fixtures/net_fixture.h"
#include "zonewriter/zone_writer_map.h"
#include "zonewriter/zone_writer_model.h"
#include "zonewriter/zone_writer_weapon.h"

namespace {

// main starts report as a thread and returns, so report can wait without holding main up. Its log
// lines carry the p44 mark that the test searches for, and "p44 done" has to stay last, because
// the test takes it as the sign that the lines before it are written. The stat value 200 is above
// 127, so it would read back as -56 if it passed through a signed byte.
const char kLevelScript[] = R"(main()
{
	level thread report();
}

report()
{
	wait 0.1;
	rigged = getent( "rigged", "targetname" );
	hip = rigged gettagorigin( "j_hip" );
	logprint( "p44 tag " + hip[ 0 ] + " " + hip[ 1 ] + " " + hip[ 2 ] + "\n" );
	logprint( "p44 cell " + tablelookup( "mp/p44table.csv", 0, "b", 1 ) + "\n" );
	bot = addtestclient();
	wait 0.5;
	bot setstat( 2500, 123456 );
	bot setstat( 7, 200 );
	logprint( "p44 stats " + bot getstat( 2500 ) + " " + bot getstat( 7 ) + "\n" );
	logprint( "p44 done\n" );
}
)";

// The scripts and tables of the project's content as raw files, by their game paths.
void AddContentRawFiles(zonewriter::ZoneWriter &w) {
  const std::filesystem::path main = std::filesystem::path(VK_SOURCE_DIR) / "content" / "main";
  for (const char *folder : {"codescripts", "maps", "info", "mp", "radiant", "accuracy", "animtrees"}) {
    // The iterator throws when its folder does not exist, so the seven folders named here must be
    // present in the content tree.
    for (const auto &entry : std::filesystem::recursive_directory_iterator(main / folder)) {
      if (!entry.is_regular_file() || entry.path().extension() == ".d3dbsp") continue;
      std::ifstream file(entry.path(), std::ios::binary);
      std::stringstream contents;
      // An empty file inserts nothing and sets the stream's fail bit, but str() still returns the
      // empty text, so empty files are added too.
      contents << file.rdbuf();
      w.AddRawFile(std::filesystem::relative(entry.path(), main).generic_string(), contents.str());
    }
  }
}

zonewriter::StringTableDesc Table(const std::string &name, int columns,
                                  const std::vector<std::optional<std::string>> &cells) {
  zonewriter::StringTableDesc table;
  table.name = name;
  table.columns = columns;
  // Cells are listed row by row: four cells in two columns make two rows. Zero columns gives zero
  // rows instead of a division by zero.
  table.rows = columns ? static_cast<int>(cells.size()) / columns : 0;
  table.cells = cells;
  return table;
}

// A model of two bones: "tag_origin" and "j_hip" 10 units above it.
zonewriter::XModelDesc Rig() {
  zonewriter::XModelDesc m;
  m.name = "p44rig";
  m.numBones = 2;
  m.numRootBones = 1;
  m.radius = 16;
  m.boneNames = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"tag_origin", "j_hip"});
  zonewriter::BoneArraysDesc bones;
  // One entry, for the one bone that is not a root. The 1 is a distance back from bone 1 to bone
  // 0; read as an index it would name the bone itself.
  bones.parents = {1};
  // The identity rotation as a quaternion of four 16-bit parts, with 32767 as the full w. The
  // hip's offset below therefore stays straight up along z.
  const int16_t rotation[4] = {0, 0, 0, 32767};
  bones.rotations.resize(8);
  memcpy(bones.rotations.data(), rotation, 8);
  const float offset[4] = {0, 0, 10, 0};
  bones.offsets.resize(16);
  memcpy(bones.offsets.data(), offset, 16);
  bones.classes = {0, 0};
  bones.basePose.assign(64, 0);
  m.boneData = bones;
  return m;
}

mapwriter::MapDescription P44Room() {
  mapwriter::MapDescription d = fixtures::GameStartRoom();
  // The script finds this entity by its targetname, so "rigged" must match the getent call. The
  // yaw of 90 turns the model about z, which leaves a hip straight above the origin where it is.
  d.entities.push_back({{{"classname", "script_model"},
                         {"model", "p44rig"},
                         {"targetname", "rigged"},
                         {"origin", "100 0 0"},
                         {"angles", "0 90 0"}}});
  return d;
}

class PeripheryServer : public fixtures::GameStartTest {
 protected:
  std::vector<uint8_t> Zone() {
    zonewriter::ZoneWriter w;
    for (const char *name : {"", "tag_origin", "j_hip"}) w.AddScriptString(name);
    // The writer function reads the global cm, so the map must have been loaded into it before
    // Zone() is called.
    w.AddAsset(ASSET_TYPE_COL_MAP_MP, [](zonewriter::StreamWriter &s) { zonewriter::WriteColMap(s, cm); });
    AddContentRawFiles(w);
    w.AddRawFile("maps/mp/mp_p44.gsc", kLevelScript);
    zonewriter::WeaponDesc weapon;
    weapon.name = "defaultweapon_mp";
    weapon.strings = {{4, "WEAPON_DEFAULTWEAPON"}};
    // The weapon is captured by copy, so the writer function does not depend on how long the local
    // lives. The animations below need this most, as their local ends with each turn of the loop.
    w.AddAsset(ASSET_TYPE_WEAPON, [weapon](zonewriter::StreamWriter &s) { zonewriter::WriteWeapon(s, weapon); });
    for (const char *name : {"void", "void_loop"}) {
      zonewriter::XAnimDesc anim;
      anim.name = name;
      // Character 4 of "void" is the terminating zero, which gives 0; in "void_loop" it is the
      // underscore, which gives 1. The looping animation is marked this way.
      anim.header16[0] = name[4] ? 1 : 0;
      w.AddAsset(ASSET_TYPE_XANIM, [anim](zonewriter::StreamWriter &s) { zonewriter::WriteXAnim(s, anim); });
    }
    fixtures::AddMantleAnimAssets(w);
    fixtures::AddDefaultModelAsset(w);
    const zonewriter::XModelDesc rig = Rig();
    w.AddAsset(ASSET_TYPE_XMODEL, [rig](zonewriter::StreamWriter &s) { zonewriter::WriteXModel(s, rig); });
    w.AddStringTable(
        Table("mp/p44table.csv", 2, {std::string("a"), std::string("alpha"), std::string("b"), std::string("beta")}));
    w.AddStringTable(Table("mp/defaultStringTable.csv", 0, {}));
    return w.Build();
  }
};

// The game log the server wrote (in its home folder's game folder), "" while there is none.
std::string ReadFile(const std::filesystem::path &path) {
  // A file that cannot be opened puts nothing into the text, so the test can poll for the log
  // before the server has created it.
  std::ifstream file(path);
  std::stringstream contents;
  contents << file.rdbuf();
  return contents.str();
}

TEST_F(PeripheryServer, ALevelScriptReadsATagATableCellAndATestClientsStats) {
  StartFiles({MapMember("mp_p44", P44Room())});
  LoadMap("mp_p44");
  const std::vector<uint8_t> zone = Zone();
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("vk_p44_e2e_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir / "zone" / "english");
  // The stream is a temporary that closes at the end of this statement, so the fast file is
  // complete on disk before the server starts.
  std::ofstream(dir / "zone" / "english" / "mp_p44.ff", std::ios::binary)
      .write(reinterpret_cast<const char *>(zone.data()), static_cast<std::streamsize>(zone.size()));
  // A log of this run's own, so that other servers' logs do not mix in; the server writes it below
  // its home path, the test's folder.
  const std::string logName = "p44_e2e_" + std::to_string(getpid()) + ".log";
  const std::filesystem::path logPath = dir / "main" / logName;
  std::string log, output;
  {
    vkfixture::RunningGame game(VK_GAME_BINARY, dir,
                                "+set dedicated 1 +set useFastFile 1 +set g_gametype dm +set g_log " + logName +
                                    " +set g_logSync 1 +map mp_p44");
    // Polls up to 150 times with a tenth of a second between reads, about 15 seconds in all, and
    // stops as soon as the script's last line is in the log.
    for (int i = 0; i < 150 && ReadFile(logPath).find("p44 done") == std::string::npos; ++i) usleep(100000);
    output = game.Output();
    EXPECT_EQ(WEXITSTATUS(game.Quit()), 0) << output;
    // Read again after the server has quit, and before the folder holding the log is removed.
    log = ReadFile(logPath);
  }
  // The folder goes before the first assertion that can end the test, so a failed check on the log
  // does not leave it behind.
  std::filesystem::remove_all(dir);
  std::filesystem::remove(logPath);
  ASSERT_NE(log.find("p44 done"), std::string::npos) << log << output;
  EXPECT_EQ(output.find("script runtime error"), std::string::npos) << output;
  float tag[3] = {};
  ASSERT_EQ(sscanf(log.c_str() + log.find("p44 tag ") + 8, "%f %f %f", &tag[0], &tag[1], &tag[2]), 3) << log;
  // The entity stands at (100, 0, 0) and the hip is 10 above its root bone, so the tag is expected
  // at (100, 0, 10), give or take rounding.
  EXPECT_NEAR(tag[0], 100.0f, 1e-3f);
  EXPECT_NEAR(tag[1], 0.0f, 1e-3f);
  EXPECT_NEAR(tag[2], 10.0f, 1e-3f);
  // Column 0 holds "b" in the second row, and column 1 of that row is "beta". The line end in the
  // searched text rules out a longer cell.
  EXPECT_NE(log.find("p44 cell beta\n"), std::string::npos) << log;
  EXPECT_NE(log.find("p44 stats 123456 200\n"), std::string::npos) << log;
}

}  // namespace
