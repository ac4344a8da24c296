// The client game's start through its stages, its media from the configstrings, vehicle
// definitions, the tag cache, a second start on the same map, and shutdown.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cgame/cg_test_support.h"
#include "fixtures/cgame_fixture.h"
#include "fixtures/print_capture.h"
#include "sound/sound_public.h"

#include <filesystem>

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class ClientGameInit : public cgtest::ClientGameTest {
 protected:
  void Apply(const vkfixture::cg_configstring_set_t &set) {
    for (const auto &[i, name] : set.models) strings_[CS_MODELS + i] = name;
    for (const auto &[i, name] : set.effects) strings_[CS_EFFECT_NAMES + i] = name;
    for (const auto &[i, name] : set.shellshocks) strings_[CS_SHELLSHOCKS + i] = name;
    for (const auto &[i, name] : set.vehicles) strings_[CS_VEHICLES + i] = name;
  }
};

TEST_F(ClientGameInit, StagesRunInOrderAndTheServerInfoIsTaken) {
  PrintCapture capture;
  ASSERT_EQ(Start(), "");
  const std::string out = capture.Text();
  size_t at = 0;
  for (const char *stage : {"LOADING... sound aliases\n", "LOADING... collision map\n", "LOADING... graphics\n",
                            "LOADING... maps/mp/cgtest.d3dbsp\n", "LOADING... game media\n",
                            "LOADING...  - textures\n", "LOADING...  - models\n", "LOADING...  - items\n",
                            "LOADING...  - inline models\n", "LOADING...  - server models\n",
                            "LOADING...  - game media done\n", "LOADING... clients\n"}) {
    const size_t found = out.find(stage, at);
    ASSERT_NE(found, std::string::npos) << stage << out;
    at = found;
  }
  const cgs_t &cgs = cgsArray[0];
  EXPECT_STREQ(cgs.szHostName, "Test Host");
  EXPECT_STREQ(cgs.gametype, "dm");
  EXPECT_EQ(cgs.maxclients, 24);
  EXPECT_STREQ(cgs.mapname, "maps/mp/cgtest.d3dbsp");
  EXPECT_STREQ(cgs.mapBaseName, "mp/cgtest");
  EXPECT_EQ(cgs.isLoading, 0);
  EXPECT_NE(cgs.holdBreathParams, nullptr);
  const float dof[6] = {0, 0, 5000, 5000, 6, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(cgArray[0].depthOfField[i], dof[i]);
  // The grass stays off: created by name when no renderer registered it.
  EXPECT_STREQ(Dvar_GetStringByName("r_grassEnable"), "0");
}

TEST_F(ClientGameInit, AnotherGameOnTheServerIsAMismatch) {
  strings_[CS_GAME_NAME] = "other";
  EXPECT_EQ(Start(), "1:\x15" "Client/Server game mismatch: trh/other");
  strings_.erase(CS_GAME_NAME);
  EXPECT_EQ(Start(), "1:\x15" "Client/Server game mismatch: trh/");
}

TEST_F(ClientGameInit, EmptyModelEffectAndShellshockSlotsStayCleared) {
  Apply(vkfixture::ClientGameConfigStrings());
  cgtest::WriteGameFile("vehicles/cg_test_jeep", vkfixture::ClientVehicleFile());
  ASSERT_EQ(Start(), "");
  const cgs_t &cgs = cgsArray[0];
  for (int i : {1, 3, 4, 5, 6, 8}) EXPECT_EQ(cgs.gameModels[i], nullptr) << i;
  EXPECT_NE(cgs.gameModels[2], nullptr);
  EXPECT_NE(cgs.gameModels[7], nullptr);
  EXPECT_EQ(cgs.fxs[1], nullptr);
  EXPECT_NE(cgs.fxs[3], nullptr);
  EXPECT_NE(cgs.fxs[195], nullptr);
  EXPECT_EQ(cg_shellshockParams[1], nullptr);
  EXPECT_NE(cg_shellshockParams[2], nullptr);
  // The empty vehicle slot leaves no gap in the definition numbers.
  EXPECT_EQ(cgs.vehicleDefCount, 1);
  EXPECT_STREQ(cgs.vehicleDefs[0].name, "cg_test_jeep");
  EXPECT_EQ(cgs.vehicleDefs[0].def.type, 0);
}

TEST_F(ClientGameInit, ShellshockAndVehicleNamesAreRefusedUnlessPlainOrFound) {
  struct Case {
    int index;
    std::string name;
    std::string error;
  };
  const Case cases[] = {
      {CS_SHELLSHOCKS + 3, "../../evil", "1:couldn't register shell shock '../../evil' -- see console\n"},
      {CS_SHELLSHOCKS + 3, "a b", "1:couldn't register shell shock 'a b' -- see console\n"},
      {CS_VEHICLES + 0, "../cfg", "1:\x15" "Cannot parse vehicle on client: ../cfg\n"},
      {CS_VEHICLES + 0, "nosuch_vehicle", "1:\x15" "Could not load vehicle file [vehicles/nosuch_vehicle]\n"},
  };
  for (const Case &c : cases) {
    strings_ = cgtest::DefaultConfigStrings();
    strings_[c.index] = c.name;
    EXPECT_EQ(Start(), c.error) << c.name;
    if (started_) CG_Shutdown(0);
    started_ = false;
  }
}

TEST_F(ClientGameInit, WithoutAnyShockFileTheHoldBreathShockIsAnError) {
  std::filesystem::remove(fixtures::GamePath("shock/default.shock"));
  EXPECT_EQ(Start(), "1:Couldn't find shock file [hold_breath_mp.shock]\n");
}

TEST_F(ClientGameInit, ASecondStartOnTheMapSkipsAliasesAndWorld) {
  ASSERT_EQ(Start(), "");
  PrintCapture capture;
  ASSERT_EQ(Start(), "");
  const std::string out = capture.Text();
  EXPECT_THAT(out, Not(HasSubstr("LOADING... sound aliases")));
  EXPECT_THAT(out, Not(HasSubstr("LOADING... maps/mp/cgtest.d3dbsp")));
  EXPECT_THAT(out, HasSubstr("LOADING... collision map"));
  EXPECT_THAT(out, HasSubstr("LOADING...  - game media done"));
  // After a shutdown the next map start loads everything again.
  CG_Shutdown(0);
  started_ = false;
  PrintCapture again;
  ASSERT_EQ(Start(), "");
  EXPECT_THAT(again.Text(), HasSubstr("LOADING... sound aliases"));
}

TEST_F(ClientGameInit, TheMapsSoundAliasesLoadOncePerMap) {
  // A start that an earlier case ended with an error still counts its map's media as loaded.
  cgsArray[0].mediaLoaded = 0;
  for (const char *table : {"bus.csv", "curves.csv", "effects.csv", "reverb.csv", "speakermap.csv"})
    cgtest::WriteGameFile(std::string("soundaliases/globals/") + table,
                          cgtest::ReadSourceFile(std::string("content/main/soundaliases/globals/") + table));
  cgtest::WriteGameFile("soundaliases/cgtest.csv",
                        "name,file,loadspec\ncg_hum,demo/hum.wav,cgtest\ncg_elsewhere,demo/hum.wav,mp_other\n");
  ASSERT_EQ(Start(), "");
  EXPECT_TRUE(SND_AliasKindLoaded(1));
  EXPECT_TRUE(SND_FindAliasList("cg_hum"));
  EXPECT_FALSE(SND_FindAliasList("cg_elsewhere"));
  // A second start on the same map keeps the tables it has: an alias added since is not read.
  cgtest::WriteGameFile("soundaliases/cgtest.csv", "name,file,loadspec\ncg_hum,demo/hum.wav,cgtest\n"
                                                   "cg_late,demo/hum.wav,cgtest\n");
  ASSERT_EQ(Start(), "");
  EXPECT_FALSE(SND_FindAliasList("cg_late"));
  // The next map start reads the files again.
  CG_Shutdown(0);
  started_ = false;
  ASSERT_EQ(Start(), "");
  EXPECT_TRUE(SND_FindAliasList("cg_late"));
  SND_UnloadSoundAliases(1);
  SND_ClearAliasCache();
}

TEST_F(ClientGameInit, ShutdownLeavesNoModelInstanceScriptThreadOrCommand) {
  const int commands = cg_leastCounts.commandsRegistered;
  ASSERT_EQ(Start(), "");
  EXPECT_EQ(cg_leastCounts.commandsRegistered, commands + 1);
  cg_entitiesArray[0][5].dobjValid = 1;
  cg_entitiesArray[0][700].dobjValid = 1;
  CG_Shutdown(0);
  started_ = false;
  EXPECT_EQ(cg_leastCounts.commandsRegistered, commands);
  EXPECT_EQ(cg_leastCounts.scriptThreads, 0);
  for (const centity_t &cent : cg_entitiesArray[0]) EXPECT_EQ(cent.dobjValid, 0);
  EXPECT_EQ(cgArray[0].snap, nullptr);
  EXPECT_EQ(cgLocalPlayerEntityNum, -1);
}

TEST_F(ClientGameInit, TheTagCacheServesItsTwoTagsAndRefusesOthers) {
  ASSERT_EQ(Start(), "");
  centity_t &cent = cg_entitiesArray[0][3];
  cent.nextState.number = 3;
  cent.currentType = ET_PLAYER;
  cent.lerpOrigin[0] = 100;
  cgArray[0].time = 1000;
  float out[3];
  EXPECT_EQ(CachedTag_GetTagPos(0, "j_head", &cent, out, 50, false), 1000);
  EXPECT_EQ(out[0], 100);
  // Younger than the maximum age: the stored entry, offset from the moved origin.
  cent.lerpOrigin[0] = 110;
  cgArray[0].time = 1020;
  EXPECT_EQ(CachedTag_GetTagPos(0, "j_head", &cent, out, 50, false), 1000);
  EXPECT_EQ(out[0], 110);
  EXPECT_EQ(CachedTag_GetTagPos(0, "j_helmet", &cent, out, 50, true), 1020);
  EXPECT_EQ(cgtest::ErrorOf([&] { CachedTag_GetTagPos(0, "j_knee", &cent, out, 50, false); }),
            "1:CachedTag_GetTagPos: Called for a tag that it is not set up for\n");
  // Without a cache (not a player) and without a model instance: the origin, time 0.
  centity_t other{};
  other.nextState.number = 200;
  other.lerpOrigin[2] = 7;
  EXPECT_EQ(CachedTag_GetTagPos(0, "j_head", &other, out, 50, false), 0);
  EXPECT_EQ(out[2], 7);
}

}  // namespace
