// The head icons: a script icon for the right team, the disconnected marker stacked above it, the
// talk balloon over talking teammates (over enemies only for spectators), the "you" marker in the
// kill cam at a constant size, none over one's own head in first person, and none once the sprite
// list is full.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "cgame/hud/hud_fixture.h"
#include "effects/effects_public.h"

namespace {

class HeadIcons : public hudtest::HudTest {
 protected:
  void SetUp() override {
    HudTest::SetUp();
    Dvar_RegisterFloat("cg_scriptIconSize", 0, 0, 100, 0, "script icon size");
    Dvar_RegisterFloat("cg_connectionIconSize", 0, 0, 100, 0, "connection icon size");
    Dvar_RegisterFloat("cg_voiceIconSize", 0, 0, 100, 0, "voice icon size");
    Dvar_RegisterFloat("cg_youInKillCamSize", 6, 0, 100, 0, "you icon size");
    Dvar_RegisterBool("cg_constantSizeHeadIcons", false, 0, "constant size");
    Dvar_RegisterFloat("cg_headIconMinScreenRadius", 0.02f, 0, 1, 0, "min radius");
    vkfixture::ClientSetConfigStrings({{CS_HEAD_ICONS + 2, "headicon_flag"}});
    Cg().clientNum = 0;
    Info(0).infoValid = 1;
    Info(0).team = 1;
    Ps().clientNum = 0;
    Ps().otherFlags = 4;
    FX_SpriteBegin();
  }
  void TearDown() override {
    for (int n : players_) *CG_GetClientEntity(0, n) = centity_t{};
    FX_SpriteBegin();
    HudTest::TearDown();
  }
  static cg_client_info_t &Info(int client) { return cgArray[0].animScriptData.clientInfo[client]; }
  // A player of a team in the snapshot; his entity state there, which each frame takes.
  entity_state_t &Player(int client, int team) {
    Info(client).infoValid = 1;
    Info(client).team = team;
    centity_t *cent = CG_GetClientEntity(0, client);
    cent->nextState = entity_state_t{};
    cent->nextState.number = client;
    cent->nextState.eType = ET_PLAYER;
    cent->pose.origin[0] = 100.0f * static_cast<float>(client);
    players_.push_back(client);
    cg_snapshot_t &snap = *Cg().snap;
    snap.entities[snap.numEntities] = cent->nextState;
    return snap.entities[snap.numEntities++];
  }
  // The snapshot's entities back into the client entities, then the icons of one frame.
  std::vector<std::string> Icons() {
    for (int i = 0; i < Cg().snap->numEntities; ++i)
      CG_GetClientEntity(0, Cg().snap->entities[i].number)->nextState = Cg().snap->entities[i];
    FX_SpriteBegin();
    CG_AddPlayerHeadIcons(0);
    std::vector<std::string> names;
    for (int i = 0; i < FX_SpriteCount(); ++i) names.emplace_back(FX_Sprites()[i].material->name);
    return names;
  }
  std::vector<int> players_;
};

TEST_F(HeadIcons, TheScriptIconForTheRightTeamAndTheDisconnectedMarkerAboveIt) {
  Player(3, 2).iHeadIcon = 3;
  Cg().snap->entities[0].iHeadIconTeam = 1;  // shown to team 1, the local player's
  Dvar_SetFloatByName("cg_scriptIconSize", 8);
  Cg().snap->entities[0].lerp.eFlags = 0x80;
  ASSERT_EQ(Icons(), (std::vector<std::string>{"headicon_flag", "headicondisconnected"}));
  const fx_sprite_t *s = FX_Sprites();
  EXPECT_FLOAT_EQ(s[0].pos[2], 82.0f) << "no model: the origin raised by 82";
  EXPECT_FLOAT_EQ(s[1].pos[2], 82.0f + 8.0f + 16.0f) << "stacked above the script icon";
  EXPECT_FLOAT_EQ(s[0].radius, 18.0f);
  EXPECT_EQ(s[0].flags, 0);
  EXPECT_FLOAT_EQ(s[0].minScreenRadius, 0.02f);
  EXPECT_FLOAT_EQ(s[0].color[3], 1.0f);
  // Another team's icon is not shown.
  Cg().snap->entities[0].iHeadIconTeam = 2;
  EXPECT_EQ(Icons(), (std::vector<std::string>{"headicondisconnected"}));
  // At a constant screen size.
  Cg().snap->entities[0].iHeadIconTeam = 0;
  Dvar_SetBoolByName("cg_constantSizeHeadIcons", true);
  Icons();
  EXPECT_FLOAT_EQ(FX_Sprites()[0].radius, 18.0f * 0.0043f);
  EXPECT_EQ(FX_Sprites()[0].flags, FX_SPRITE_SCREEN_SIZE);
}

TEST_F(HeadIcons, TalkBalloonsOverTeammatesAndOverEnemiesOnlyForSpectators) {
  Player(3, 1).lerp.eFlags = 0x200000;
  Player(4, 2);
  Cg().snap->entities[1].lerp.eFlags = 0x200000;
  EXPECT_EQ(Icons(), (std::vector<std::string>{"headicontalkballoon"}));
  EXPECT_FLOAT_EQ(FX_Sprites()[0].pos[2], 82.0f - 5.0f);
  Info(0).team = 3;
  EXPECT_EQ(Icons(), (std::vector<std::string>{"headicontalkballoon", "headicontalkballoon"}));
}

TEST_F(HeadIcons, TheYouMarkerInTheKillCamAndNoneOverOnesOwnHeadInFirstPerson) {
  Player(0, 1).lerp.eFlags = 0x200000;
  EXPECT_TRUE(Icons().empty()) << "first person: nothing over the own head";
  Ps().otherFlags = 0;
  Cg().killcam.active = 1;
  ASSERT_EQ(Icons(), (std::vector<std::string>{"headiconyouinkillcam"}));
  EXPECT_EQ(FX_Sprites()[0].flags, FX_SPRITE_SCREEN_SIZE) << "always a constant size";
  EXPECT_FLOAT_EQ(FX_Sprites()[0].radius, 16.0f * 0.0043f);
}

TEST_F(HeadIcons, AFullSpriteListTakesNoMore) {
  Player(3, 1).lerp.eFlags = 0x200000;
  CG_GetClientEntity(0, 3)->nextState = Cg().snap->entities[0];
  FX_SpriteBegin();
  fx_sprite_t filler{};
  for (int i = 0; i < FX_MAX_SPRITES; ++i) FX_SpriteAdd(&filler);
  CG_AddPlayerHeadIcons(0);
  EXPECT_EQ(FX_SpriteCount(), FX_MAX_SPRITES);
  EXPECT_EQ(FX_Sprites()[FX_MAX_SPRITES - 1].material, nullptr);
}

}  // namespace
