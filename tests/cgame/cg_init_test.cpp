// The client game's start through its stages, its media from the configstrings, vehicle
// definitions, the player animation script and trees, the tag cache, a second start on the same
// map, the state kept across a renderer restart, and shutdown.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>

#include "cgame/cg_test_support.h"
#include "fixtures/model_fixture.h"
#include "fixtures/cgame_fixture.h"
#include "fixtures/print_capture.h"
#include "sound/sound_public.h"

#include <cstring>
#include <filesystem>
#include <vector>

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

// The prediction's movement cache keeps its items while a box lies inside the last query's: left
// from the map before, its brushes would be traced after that map's collision data is gone.
TEST_F(ClientGameInit, AStartForgetsTheMovementCacheOfTheMapBefore) {
  colgeom_visitor_inlined_t<PMOVE_CACHE_SIZE> &cache = cg_pmoves[0].collisionCache;
  cache.itemCount = 3;
  cache.mask = 0x10000;
  for (int i = 0; i < 3; ++i) {
    cache.boundsMins[i] = -4096.0f;
    cache.boundsMaxs[i] = 4096.0f;
  }
  ASSERT_EQ(Start(), "");
  EXPECT_EQ(cache.itemCount, 0);
  EXPECT_EQ(cache.mask, 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(cache.boundsMins[i], 1e38f);
    EXPECT_EQ(cache.boundsMaxs[i], -1e38f);
  }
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
  ASSERT_EQ(Start(), "");
  for (const char *name : {"weapnext", "+scores", "callvote"}) EXPECT_TRUE(Cmd_FindCommand(name)) << name;
  fixtures::WriteModel("cg_rig", fixtures::ThreeBoneRig());
  XModel *rig = XModelFindOrLoad("cg_rig", XModelHunkAlloc, XModelHunkAlloc);
  const dobj_model_entry_t entry{rig, 0, 0};
  for (int n : {5, 700, 1100}) Com_ClientDObjCreate(n, &entry, 1, nullptr, 0);
  SND_SetMasterFade(0.0f, 0.5f);
  CG_Shutdown(0);
  started_ = false;
  // The game's sounds fade back in: target 1 at 4 per second.
  EXPECT_EQ(SND_MasterFadeTarget(), 1.0f);
  EXPECT_EQ(SND_MasterFadeRate(), 4.0f);
  for (const char *name : {"weapnext", "+scores", "callvote"}) EXPECT_FALSE(Cmd_FindCommand(name)) << name;
  EXPECT_EQ(cg_leastCounts.scriptThreads, 0);
  for (int n = 0; n < CG_ALL_ENTITIES; ++n) EXPECT_EQ(Com_GetClientDObj(n, 0), nullptr) << n;
  EXPECT_EQ(cgArray[0].snap, nullptr);
  EXPECT_EQ(cgLocalPlayerEntityNum, -1);
}

TEST_F(ClientGameInit, TheTagCacheServesItsTwoTagsAndRefusesOthers) {
  ASSERT_EQ(Start(), "");
  centity_t &cent = cg_entitiesArray[0][3];
  cent.nextState.number = 3;
  cent.pose.eType = ET_PLAYER;
  cent.pose.origin[0] = 100;
  cgArray[0].time = 1000;
  float out[3];
  EXPECT_EQ(CachedTag_GetTagPos(0, "j_head", &cent, out, 50, false), 1000);
  EXPECT_EQ(out[0], 100);
  // Younger than the maximum age: the stored entry, offset from the moved origin.
  cent.pose.origin[0] = 110;
  cgArray[0].time = 1020;
  EXPECT_EQ(CachedTag_GetTagPos(0, "j_head", &cent, out, 50, false), 1000);
  EXPECT_EQ(out[0], 110);
  EXPECT_EQ(CachedTag_GetTagPos(0, "j_helmet", &cent, out, 50, true), 1020);
  // Near the clock's end an entry younger than the age is still served.
  cgArray[0].time = INT_MAX - 10;
  EXPECT_EQ(CachedTag_GetTagPos(0, "j_head", &cent, out, 50, true), INT_MAX - 10);
  cgArray[0].time = INT_MAX;
  EXPECT_EQ(CachedTag_GetTagPos(0, "j_head", &cent, out, 50, false), INT_MAX - 10);
  EXPECT_EQ(cgtest::ErrorOf([&] { CachedTag_GetTagPos(0, "j_knee", &cent, out, 50, false); }),
            "1:CachedTag_GetTagPos: Called for a tag that it is not set up for\n");
  // Without a cache (not a player) and without a model instance: the origin, time 0.
  centity_t other{};
  other.nextState.number = 200;
  other.pose.origin[2] = 7;
  EXPECT_EQ(CachedTag_GetTagPos(0, "j_head", &other, out, 50, false), 0);
  EXPECT_EQ(out[2], 7);
}

TEST_F(ClientGameInit, ThePlayerAnimationScriptLoadsIntoTheClientsBlockWithItsTrees) {
  ASSERT_EQ(Start(), "");
  anim_script_data_t &block = cgArray[0].animScriptData;
  // The shared animation code is let go of once the start ends.
  EXPECT_EQ(globalScriptData, nullptr);
  EXPECT_EQ(block.isServerData, 0);
  ASSERT_NE(block.animList, nullptr);
  globalScriptData = &block;
  EXPECT_GE(BG_AnimationIndexForString("pb_stand_idle"), 0);
  globalScriptData = nullptr;
  for (const cg_client_info_t &ci : block.clientInfo) {
    ASSERT_NE(ci.animTree, nullptr);
    EXPECT_EQ(ci.animTree->anims, block.animList);
  }
  for (const cg_client_info_t &ci : cgsArray[0].corpseInfo) {
    ASSERT_NE(ci.animTree, nullptr);
    EXPECT_EQ(ci.animTree->anims, block.animList);
  }
  for (const cg_actor_t &actor : cgArray[0].actors) ASSERT_NE(actor.animTree, nullptr);
  for (const cg_actor_t &actor : cgsArray[0].actorCorpses) {
    ASSERT_NE(actor.animTree, nullptr);
    EXPECT_EQ(actor.dogAnimState, -1);
  }
  // A second start on the map reads the script again into a fresh block.
  ASSERT_EQ(Start(), "");
  EXPECT_NE(cgArray[0].animScriptData.animList, nullptr);
  CG_Shutdown(0);
  started_ = false;
  for (const cg_client_info_t &ci : block.clientInfo) EXPECT_EQ(ci.animTree, nullptr);
  for (const cg_client_info_t &ci : cgsArray[0].corpseInfo) EXPECT_EQ(ci.animTree, nullptr);
  for (const cg_actor_t &actor : cgsArray[0].actorCorpses) EXPECT_EQ(actor.animTree, nullptr);
}

TEST_F(ClientGameInit, TheArchivedStateComesBackAcrossARendererRestart) {
  ASSERT_EQ(Start(), "");
  cgame_glob_t &cg = cgArray[0];
  for (int i = 0; i < 6; ++i) cg.hudShowTimes[i] = 500 * (i + 1);
  snprintf(cg.objectiveText, sizeof(cg.objectiveText), "Take the hill");
  snprintf(cg.nakedVisionName, sizeof(cg.nakedVisionName), "cgtest");
  vision_set_t *const blocks[3] = {cg.visionFrom, cg.visionTo, cg.visionCurrent};
  for (int b = 0; b < 3; ++b)
    for (int c = 0; c < CG_VISION_CHANNELS; ++c) {
      vision_set_t &set = blocks[b][c];
      set.glow = (b + c) % 2 != 0;
      set.reviveFXEnable = c == 2;
      set.glowBloomCutoff = 0.25f * static_cast<float>(b * 4 + c);
      set.reviveFXLightTintCenter[2] = -1.5f - static_cast<float>(c);
      set.sndLowFilter = 100.0f * static_cast<float>(b + 1) + static_cast<float>(c);
    }
  cg.visionFrom[0].glow = true;
  for (int c = 0; c < CG_VISION_CHANNELS; ++c) cg.visionBlend[c] = {1000 + c, 2000, c + 1};
  cg.pulseTextSoundTimes[31] = 4242;
  const cgame_glob_t before = cg;

  // The client writes the state through its table before the restart and reads it back after.
  std::vector<uint8_t> buffer(64 * 1024), again(64 * 1024);
  memfile_t out{};
  MemFile_InitForWriting(&out, static_cast<int>(buffer.size()), buffer.data(), true, false, false);
  clCGameCalls.archiveState(0, &out);
  MemFile_EndSegment(&out);
  const int written = out.bytesUsed;
  MemFile_Shutdown(&out);
  // The segment's length; HUD times, visibility, objective and menu texts; twelve vision sets of
  // four one-byte bools, 25 floats and six vectors; four blends; the two vision names; the
  // pulse-text times.
  EXPECT_EQ(written, 4 + 6 * 4 + 4 + 1024 + 256 + 12 * (4 + 25 * 4 + 6 * 12) + 4 * 12 + 2 * 64 + 32 * 4);
  EXPECT_EQ(buffer[4 + 6 * 4 + 4 + 1024 + 256], 1);  // the first channel's "from" set begins with its glow
  CG_Shutdown(0);
  started_ = false;
  ASSERT_EQ(Start(), "");
  EXPECT_EQ(cg.visionBlend[3].type, 0);
  memfile_t in{};
  MemFile_InitForReading(&in, written, buffer.data(), true, false, false);
  clCGameCalls.archiveState(0, &in);
  MemFile_Shutdown(&in);
  EXPECT_EQ(cg.hudShowTimes[5], 3000);
  EXPECT_STREQ(cg.objectiveText, "Take the hill");
  EXPECT_STREQ(cg.nakedVisionName, "cgtest");
  EXPECT_EQ(cg.pulseTextSoundTimes[31], 4242);
  for (int b = 0; b < 3; ++b)
    for (int c = 0; c < CG_VISION_CHANNELS; ++c) {
      const vision_set_t &was = (b == 0 ? before.visionFrom : b == 1 ? before.visionTo : before.visionCurrent)[c];
      const vision_set_t &now = blocks[b][c];
      EXPECT_EQ(now.glow, was.glow) << b << " " << c;
      EXPECT_EQ(now.reviveFXEnable, was.reviveFXEnable) << b << " " << c;
      EXPECT_EQ(now.glowBloomCutoff, was.glowBloomCutoff) << b << " " << c;
      EXPECT_EQ(now.reviveFXLightTintCenter[2], was.reviveFXLightTintCenter[2]) << b << " " << c;
      EXPECT_EQ(now.sndLowFilter, was.sndLowFilter) << b << " " << c;
    }
  for (int c = 0; c < CG_VISION_CHANNELS; ++c) {
    EXPECT_EQ(cg.visionBlend[c].startTime, 1000 + c);
    EXPECT_EQ(cg.visionBlend[c].duration, 2000);
    EXPECT_EQ(cg.visionBlend[c].type, c + 1);
  }
  // Written again, the restored state gives the same bytes.
  MemFile_InitForWriting(&out, static_cast<int>(again.size()), again.data(), true, false, false);
  clCGameCalls.archiveState(0, &out);
  MemFile_EndSegment(&out);
  ASSERT_EQ(out.bytesUsed, written);
  EXPECT_EQ(memcmp(buffer.data(), again.data(), written), 0);
  MemFile_Shutdown(&out);
}

}  // namespace
