// The client game's sounds: surface tables and their "_default" fallback, audio classes by
// prefix, battle chat's follow-ups, subtitle times and the smoke-grenade restart.
#include <gmock/gmock.h>

#include <map>
#include <set>

#include "cg_test_aliases.h"
#include "cg_test_support.h"
#include "cgame/cg_events.h"
#include "effects/effects_public.h"
#include "fixtures/print_capture.h"
#include "sound/sound_public.h"

using ::testing::HasSubstr;

namespace {

void Add(const std::string &name) { cgtest::AddTestAlias(name); }
snd_alias_list_t *Find(const char *name) { return cgtest::FindTestAlias(name); }
std::set<int> &PlayingHandles() {
  static std::set<int> playing;
  return playing;
}
bool Playing(int handle) { return PlayingHandles().count(handle) != 0; }

class ClientSounds : public cgtest::ClientGameTest {
 protected:
  void SetUp() override {
    ClientGameTest::SetUp();
    strings_[CS_SOUND_ALIASES + 1] = "chat_first";
    strings_[CS_SOUND_ALIASES + 2] = "chat_follow";
    ASSERT_EQ(Start(), "");
    cgtest::TestAliases().clear();
    PlayingHandles().clear();
    cg_findAliasList = Find;
    cg_isSoundPlaying = Playing;
    CG_ClearBattleChat();
    cg_soundLog.clear();
  }
  void TearDown() override {
    cg_findAliasList = SND_FindAliasList;
    cg_isSoundPlaying = SND_IsHandlePlaying;
    ClientGameTest::TearDown();
  }
};

TEST_F(ClientSounds, SurfaceTablesFallBackToTheirDefaultOrHoldNull) {
  Add("tst_default");
  Add("tst_metal");
  Add("nodef_wood");
  snd_alias_list_t *table[CG_SURFACE_TYPES];
  CG_SetupSurfaceAliasTable(table, "tst");
  EXPECT_EQ(table[0], Find("tst_default"));
  EXPECT_EQ(table[13], Find("tst_metal"));
  EXPECT_EQ(table[9], Find("tst_default"));
  CG_SetupSurfaceAliasTable(table, "nodef");
  EXPECT_EQ(table[21], Find("nodef_wood"));
  EXPECT_EQ(table[0], nullptr);
  EXPECT_EQ(table[13], nullptr);
  // No prefix: every entry is the collision default.
  Add("collision_default");
  CG_SetupSurfaceAliasTable(table, "");
  for (snd_alias_list_t *entry : table) EXPECT_EQ(entry, Find("collision_default"));
}

TEST_F(ClientSounds, PrefixesOfAnyCaseShareOneAudioClass) {
  Add("wood_glass");
  const char *prefixes[] = {"wood", "metal", "WOOD"};
  int classes[3] = {};
  ASSERT_TRUE(CG_RegisterAudioClasses(prefixes, 3, classes));
  EXPECT_EQ(classes[0], 0);
  EXPECT_EQ(classes[1], 1);
  EXPECT_EQ(classes[2], 0);
  EXPECT_EQ(cg_mediaSounds.audioClassCount, 2);
  EXPECT_EQ(cg_mediaSounds.audioClass[0][9], Find("wood_glass"));
  // More than 50 presets build no class.
  std::vector<const char *> many(51, "wood");
  std::vector<int> out(51, -7);
  PrintCapture capture;
  EXPECT_FALSE(CG_RegisterAudioClasses(many.data(), 51, out.data()));
  EXPECT_THAT(capture.Text(), HasSubstr("ERROR: exceeded 'audio class' max 51 > 50"));
  EXPECT_EQ(out[0], -7);
}

TEST_F(ClientSounds, BattleChatChainsTheFollowUp) {
  const float at[3] = {1, 2, 3};
  // Id 0 records nothing.
  CG_PlayBattleChatSoundAlias(0, 7, 1, 0, at);
  for (const cg_battlechat_slot_t &slot : cg_battleChat) EXPECT_EQ(slot.state, 0);
  // A first sound not found (-1) starts its follow-up at the next update.
  CG_PlayBattleChatSoundAlias(0, 7, 1, 2, at);
  ASSERT_EQ(cg_battleChat[0].state, 1);
  EXPECT_EQ(cg_battleChat[0].handle, -1);
  CG_UpdateBattleChat();
  // The follow-up went to the sound system by name and, not playing, freed the slot.
  EXPECT_EQ(cg_battleChat[0].state, 0);
  // While the first sound plays the slot waits.
  CG_PlayBattleChatSoundAlias(0, 7, 1, 2, at);
  cg_battleChat[0].handle = 44;
  PlayingHandles().insert(44);
  CG_UpdateBattleChat();
  EXPECT_EQ(cg_battleChat[0].state, 1);
  PlayingHandles().clear();
  CG_UpdateBattleChat();
  EXPECT_EQ(cg_battleChat[0].state, 0);
  // With all eight slots busy nothing is recorded, the first sound still goes out.
  for (cg_battlechat_slot_t &slot : cg_battleChat) slot.state = 2, slot.handle = 9, slot.followUpId = 5;
  PlayingHandles().insert(9);
  CG_PlayBattleChatSoundAlias(0, 7, 1, 2, at);
  for (const cg_battlechat_slot_t &slot : cg_battleChat) EXPECT_EQ(slot.followUpId, 5);
}

TEST_F(ClientSounds, ASubtitleOf1000msShowsForTheLeastTime) {
  int shown = 0, width = 0;
  CG_SubtitleShape(1000, &shown, &width);
  EXPECT_EQ(shown, 3000);
  EXPECT_EQ(width, 520);
  CG_SubtitleShape(4500, &shown, &width);
  EXPECT_EQ(shown, 4500);
  Dvar_SetFloatByName("cg_subtitleMinTime", 0.5f);
  CG_SubtitleShape(100, &shown, &width);
  EXPECT_EQ(shown, 500);
  Dvar_SetFloatByName("cg_subtitleMinTime", 3.0f);
}

TEST_F(ClientSounds, TheSmokeRestartStopsAtTheFirstMissingFixedEffect) {
  cgs_t &cgs = cgsArray[0];
  const fx_t *kept = cgs.fixedFx[5];
  cgs.fixedFx[5] = nullptr;
  fx_leastKills.count = 0;
  const int kills = 0;
  const int plays = fx_leastLog.count;
  CG_RestartSmokeGrenades(0);
  EXPECT_EQ(fx_leastKills.count, kills + 5);
  EXPECT_EQ(fx_leastKills.defs[kills + 4], cgs.fixedFx[4]);
  EXPECT_EQ(fx_leastLog.count, plays);
  cgs.fixedFx[5] = kept;
  CG_RestartSmokeGrenades(0);
  EXPECT_EQ(fx_leastKills.count, kills + 5 + CG_FIXED_EFFECTS);
}

}  // namespace
