// The fast-file side of the game start's loads: the game's scripts, the key list and the
// hit-location table from the raw files of a zone written by the zone writer.
#include <gtest/gtest.h>

#include "fixtures/db_fixture.h"
#include "fixtures/drop_error.h"
#include "fixtures/game_start_fixture.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "script/script_public.h"

namespace {

constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;

class GameScriptsFromZone : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    if (!Dvar_FindVar("useFastFile")) Dvar_RegisterBool("useFastFile", false, DVAR_INIT, "Load from fast files");
    zonewriter::ZoneWriter w;
    for (const vkfixture::ZipMember &m : fixtures::GameStartScripts(
             {{"maps/mp/mp_zoned.gsc", "main() { level.startOrder = level.startOrder + \" map\"; }\n"}}))
      w.AddRawFile(m.name.c_str(), m.data);
    ASSERT_EQ(LoadDirect(w.Build()), "");
    Dvar_SetBoolByName("useFastFile", true);
    fixtures::FreshServerScripts();
    Dvar_RegisterString("g_gametype", "gstest", DVAR_NOFLAG, "Game Type");
    Dvar_RegisterString("mapname", "mp_zoned", DVAR_NOFLAG, "The current map name");
    Dvar_SetStringByName("mapname", "mp_zoned");  // an earlier test may have left another map
  }
  void TearDown() override {
    Scr_FreeScripts(kInst);
    Dvar_SetBoolByName("useFastFile", false);
    UnloadDirect();
    DatabaseTest::TearDown();
  }
};

TEST_F(GameScriptsFromZone, ScriptsKeysAndTheHitLocationTableLoadFromRawFiles) {
  g_scrData = {};
  ASSERT_EQ(DropError([] { GScr_LoadScripts(); }), "<none>");
  EXPECT_NE(g_scrData.deleteHandle, 0);
  EXPECT_NE(g_scrData.createstruct, 0);
  EXPECT_NE(g_scrData.dogScripts.flashed.func, 0);
  EXPECT_STREQ(Scr_StringIdToText(g_scrData.dogScripts.flashed.name, kInst), "dog_flashed");
  EXPECT_NE(g_scrData.gametype.main, 0);
  EXPECT_NE(g_scrData.gametype.playerlaststand, 0);
  EXPECT_NE(g_scrData.levelscript, 0);
  // The one key list of the zone, "radiant/keys.txt".
  int type = 0;
  EXPECT_NE(Scr_FindField(kInst, "script_delay", &type), 0u);
  EXPECT_EQ(type, SCR_TYPE_FLOAT);

  ASSERT_EQ(DropError([] { G_ReadHitLocationTable(); }), "<none>");
  EXPECT_EQ(hitLocationScale[2], 1.5f);
  EXPECT_EQ(hitLocationScale[0], 1.0f);
}

}  // namespace
