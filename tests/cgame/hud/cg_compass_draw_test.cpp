// The compass and full-map owner draws: clamping, pings and their fades, the turn of the map and
// the arrow, every layer on both, the border, the location selector, the tickertape and the
// coordinate read-outs.
#include <gmock/gmock.h>

#include "cgame/hud/cg_compass_fixture.h"
#include "cgame/hud/hud_test_font.h"

using hudtest::CompassTest;

namespace {

class CompassDraws : public CompassTest {
 protected:
  void SetUp() override {
    CompassTest::SetUp();
    glyphs_ = hudtest::EightPixelGlyphs();  // every letter 8 pixels wide
    font_ = {"fonts/testFont", 16, 96, nullptr, nullptr, glyphs_.data()};
    // The compass item: 100 by 100 at (200, 100); a range of 1000 world units is its height.
    SetFloat("compassMaxRange", 1000);
    SetBool("compassRotation", false);
  }
  // Draws one owner-draw number in the item (the full map's item is 400 by 400 at (100, 40)).
  const std::vector<r_2d_command_t> &Draw(int number, const char *material = "item_material") {
    R_Clear2DCallLog();
    CG_ClearHudCallLog();
    const bool fullMap = number >= 176;
    const rect_def_t rect = fullMap ? rect_def_t{100, 40, 400, 400, 0, 0} : compassRect_;
    color_[0] = color_[1] = color_[2] = color_[3] = 1;
    CG_OwnerDraw(number, 0, &rect, 0, 0, &font_, 0.25f, color_, R_MaterialForHandle(R_RegisterMaterialHandle(material)),
                 0, 0, nullptr);
    return R_2DCallLog();
  }
  static void Centre(const r_2d_command_t &c, float *out) {
    out[0] = (c.quad[0][0] + c.quad[1][0] + c.quad[2][0] + c.quad[3][0]) / 4;
    out[1] = (c.quad[0][1] + c.quad[1][1] + c.quad[2][1] + c.quad[3][1]) / 4;
  }
  static std::vector<std::string> Materials(const std::vector<r_2d_command_t> &log) {
    std::vector<std::string> names;
    for (const r_2d_command_t &c : log) names.push_back(c.material);
    return names;
  }
  compass_actor_t &Friendly(int client, float x, float y) {
    Client(client, 1);
    compass_actor_t &actor = Actor(client);
    actor.lastUpdateTime = Now() - 10;
    actor.lastPos[0] = x;
    actor.lastPos[1] = y;
    return actor;
  }
  compass_actor_t &Enemy(int client, float x, float y) {
    Client(client, 2);
    compass_actor_t &actor = Actor(client);
    actor.enemy = 1;
    actor.lastUpdateTime = Now() - 10;
    actor.lastPos[0] = actor.lastEnemyPos[0] = x;
    actor.lastPos[1] = actor.lastEnemyPos[1] = y;
    actor.radarPingTime = Now() - 100;
    return actor;
  }

  font_t font_{};
  std::vector<uint8_t> glyphs_;
  rect_def_t compassRect_ = {200, 100, 100, 100, 0, 0};
  float color_[4] = {1, 1, 1, 1};
};

TEST_F(CompassDraws, IconsBeyondTheEdgeArePinnedAlongTheRayOrDropped) {
  // North is +x: a friendly 5000 units along +x and 1000 along -y stands up and to the right,
  // beyond the top edge; pinned it stands where the ray from the centre meets the top.
  Friendly(3, 5000, -1000);
  Enemy(5, 5000, -1000);
  for (const int number : {158, 170}) {
    const auto &log = Draw(number);
    ASSERT_EQ(log.size(), 1u) << number;
    float centre[2];
    Centre(log[0], centre);
    EXPECT_NEAR(centre[0], 250 + 10, 1e-3) << number;  // (100, -500) scaled by 50 / 500
    EXPECT_NEAR(centre[1], 150 - 50, 1e-3) << number;
  }
  EXPECT_EQ(Draw(158)[0].material, "compassping_friendly_mp");
  EXPECT_EQ(Draw(170)[0].material, "compassping_enemy");
  SetBool("compassClampIcons", false);
  EXPECT_TRUE(Draw(158).empty());
  EXPECT_TRUE(Draw(170).empty());
  // Inside the edge they stay.
  Friendly(3, 100, 0);
  EXPECT_EQ(Draw(158).size(), 1u);
}

TEST_F(CompassDraws, AnEnemyPingOlderThanTheFadeVanishesWhileMovingUnlessAllEnemiesShow) {
  compass_actor_t &enemy = Enemy(5, 100, 0);
  const auto &fresh = Draw(170);
  ASSERT_EQ(fresh.size(), 1u);
  EXPECT_NEAR(fresh[0].color[3], 1 - 100.0f / 4000, 1e-4);
  // Moving on with the last ping 5 s old: gone, although the record is fresh.
  enemy.radarPingTime = Now() - 5000;
  enemy.lastPos[0] = 200;
  enemy.lastUpdateTime = Now();
  EXPECT_TRUE(Draw(170).empty());
  EXPECT_FLOAT_EQ(enemy.drawnAlpha, 0);
  // A shot shows it again, at the shot.
  enemy.firingTime = Now() - 1000;
  const auto &firing = Draw(170);
  ASSERT_EQ(firing.size(), 1u);
  EXPECT_EQ(firing[0].material, "compassping_enemyfiring");
  EXPECT_NEAR(firing[0].color[3], 0.5f, 1e-4);
  enemy.firingTime = 0;
  // With the server showing every enemy it stands at its last position.
  Dvar_RegisterBool("g_compassShowEnemies", true, 0, "Whether enemies are visible on the compass at all times");
  const auto &shown = Draw(170);
  ASSERT_EQ(shown.size(), 1u);
  float centre[2];
  Centre(shown[0], centre);
  EXPECT_NEAR(centre[1], 150 - 20, 1e-3);
  EXPECT_FLOAT_EQ(enemy.drawnAlpha, 1);
  // A record older than 1.5 s is not shown even then.
  enemy.lastUpdateTime = Now() - 2000;
  EXPECT_TRUE(Draw(170).empty());
}

TEST_F(CompassDraws, WithRotationTheMapTurnsAndTheArrowStaysUprightWithoutItTheReverse) {
  Ps().radarEnabled = 1;
  cg_compassStates[0].radarSweepFraction = 0.5f;
  SetView(-400, -1000, 90);
  const float arrowUpright[4][2] = {{240.625f, 140.625f}, {259.375f, 140.625f}, {259.375f, 159.375f},
                                    {240.625f, 159.375f}};
  struct row_t {
    bool rotation;
    float mapAngle;
    bool arrowTurned;
  };
  for (const row_t &row : {row_t{true, -90, false}, row_t{false, 0, true}}) {
    SetBool("compassRotation", row.rotation);
    const compass_map_texture_t tex = CG_CompassMapTexture(0);
    EXPECT_FLOAT_EQ(tex.angle, row.mapAngle);
    // The texture is centred on the player's map coordinate.
    EXPECT_NEAR(tex.centerS, 0.5f, 1e-6);
    EXPECT_NEAR(tex.centerT, 0.2f, 1e-6);
    EXPECT_NEAR(tex.radius, 0.25f, 1e-6);
    const auto &arrow = Draw(150, "compass_player");
    ASSERT_EQ(arrow.size(), 1u);
    // Without rotation the arrow turns by north - yaw = 270: its top-left corner goes bottom-left.
    const int first = row.arrowTurned ? 3 : 0;
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(arrow[0].quad[i][0], arrowUpright[(first + i) % 4][0], 1e-3) << row.rotation << i;
      EXPECT_NEAR(arrow[0].quad[i][1], arrowUpright[(first + i) % 4][1], 1e-3) << row.rotation << i;
    }
    // The sweep line turns with the map: upright without rotation, lying with it.
    const auto &map = Draw(159);
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map[0].material, "compass_radarline");
    const float dx = map[0].quad[3][0] - map[0].quad[0][0], dy = map[0].quad[3][1] - map[0].quad[0][1];
    if (row.rotation) {
      EXPECT_NEAR(dy, 0, 1e-3);
    } else {
      EXPECT_NEAR(dx, 0, 1e-3);
    }
  }
  // Riding a vehicle hides the arrow.
  Client(0, 1).attachedVehEntNum = 77;
  EXPECT_TRUE(Draw(150).empty());
}

TEST_F(CompassDraws, EveryLayerDrawsOnTheCompassAndTheFullMapAnd184DrawsNothing) {
  Dvar_RegisterBool("ui_hud_hardcore", false, 0, "Whether the HUD is in hardcore mode");
  SetView(-300, -300, 0);
  Ps().radarEnabled = 1;
  Ps().perks = PERK_RECONNAISSANCE;
  // The player's map coordinate is (0.15, 0.15): the target is beside it.
  Ps().artilleryInboundIconLocation = 0x10000 | 40 | (40 << 8);
  Ps().locationSelectionInfo = 1 | (20 << 2);
  Ps().objectives[0].state = 4;
  Ps().objectives[0].entNum = 1023;
  Ps().objectives[0].origin[0] = -250;
  Ps().objectives[0].origin[1] = -300;
  cg_compassStates[0].selectionCursor[0] = cg_compassStates[0].selectionCursor[1] = 0.5f;
  Client(0, 1).squadTargetLocation = 0x10000 | 100 | (100 << 8);
  Friendly(3, -250, -250);
  Enemy(5, -350, -350);
  const float flakAt[3] = {-300, -300, 0};
  CG_CompassAddFlakPoint(0, flakAt);
  centity_t &vehicle = cg_entitiesArray[0][200];
  vehicle.currentState.eType = 14;
  vehicle.currentState.un1.value = 63;
  vehicle.pose.origin[0] = vehicle.pose.origin[1] = -320;
  CG_CompassUpdateVehicle(0, 200);
  centity_t &dog = cg_entitiesArray[0][300];
  dog.currentState.eType = 17;
  dog.pose.origin[0] = dog.pose.origin[1] = -290;
  CG_CompassUpdateDog(0, 300);
  // The sweep stands on the player: (2 half + 2000) f - half = 300 with half (0.4 + sqrt 2) x 1000 / 2.
  const float half = (400 + 1000 * std::sqrt(2.0f)) / 2;
  cg_compassStates[0].radarSweepFraction = (300 + half) / (2 * half + 2000);
  for (const int number : {145, 146, 147, 148, 149, 150, 151, 152, 154, 158, 159, 160, 161, 162, 170, 176, 177,
                           178, 179, 180, 181, 182, 183, 185, 186, 187, 188})
    EXPECT_FALSE(Draw(number).empty()) << number;
  EXPECT_TRUE(Draw(184).empty());
  EXPECT_TRUE(CG_HudCallLog().empty());
  // The flak and the artillery target on the compass: the friendly marker and the recon strike.
  EXPECT_THAT(Materials(Draw(148)), testing::ElementsAre("compass_objpoint_flak_friendly",
                                                         "waypoint_recon_artillery_strike"));
  // A current objective inside the compass gets the two lines across it in the item material.
  EXPECT_THAT(Materials(Draw(152)), testing::ElementsAre("item_material", "item_material", "objective"));
  // Nothing at a compass alpha of 0: the group asleep with a fade time.
  SetFloat("hud_fade_compass", 1);
  for (const int number : {145, 150, 151, 152, 154, 158, 159, 170}) EXPECT_TRUE(Draw(number).empty()) << number;
  // The full map keeps alpha 1.
  EXPECT_FALSE(Draw(183).empty());
}

TEST_F(CompassDraws, DogsTakeTheFriendOrEnemyColourEachByItsOwnSide) {
  Ps().perks = PERK_RECONNAISSANCE;
  const int sides[2] = {2, 1};
  for (int i = 0; i < 2; ++i) {
    centity_t &dog = cg_entitiesArray[0][300 + i];
    dog.currentState.eType = 17;
    dog.currentState.lerp.u.actor.team = sides[i];
    dog.pose.origin[0] = 50.0f * static_cast<float>(i + 1);
    CG_CompassUpdateDog(0, 300 + i);
  }
  const auto &log = Draw(147);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].material, "compassping_dog");
  EXPECT_FLOAT_EQ(log[0].color[0], 1);  // the first slot's dog is an enemy
  EXPECT_FLOAT_EQ(log[0].color[1], 0);
  EXPECT_FLOAT_EQ(log[1].color[0], 0);  // the second a friend
  EXPECT_FLOAT_EQ(log[1].color[1], 1);
  Ps().perks = 0;
  EXPECT_TRUE(Draw(147).empty());
}

TEST_F(CompassDraws, TheBorderTakesEightPiecesOfTheMaterialsQuartersAtFullAlpha) {
  // A square map in the 400 by 400 item: the map is (102, 42, 396, 396), the border 2.
  const auto &log = Draw(187, "map_border");
  ASSERT_EQ(log.size(), 8u);
  for (const r_2d_command_t &c : log) {
    EXPECT_EQ(c.material, "map_border");
    EXPECT_FLOAT_EQ(c.color[3], 1);
  }
  EXPECT_FLOAT_EQ(log[0].x, 100);
  EXPECT_FLOAT_EQ(log[0].y, 40);
  EXPECT_FLOAT_EQ(log[0].w, 4);
  EXPECT_FLOAT_EQ(log[0].s1, 0.5f);
  EXPECT_FLOAT_EQ(log[3].x, 496);
  EXPECT_FLOAT_EQ(log[3].s0, 0.5f);
  EXPECT_FLOAT_EQ(log[3].t0, 0.5f);
  EXPECT_FLOAT_EQ(log[4].w, 392);  // the top edge between the corners
  EXPECT_FLOAT_EQ(log[4].s0, 0.5f);
  EXPECT_FLOAT_EQ(log[4].s1, 0.5f);
}

TEST_F(CompassDraws, TheLocationSelectorIsASquareOfTheMapCutAtItsEdge) {
  vkfixture::ClientSetConfigStrings({{1345, "map_selector"}, {1346, "../../escape"}});
  EXPECT_TRUE(Draw(186).empty());  // nothing to select
  // Radius 21/63 of the map's height around the cursor at the map's left edge.
  Ps().locationSelectionInfo = 1 | (21 << 2);
  cg_compassStates[0].selectionCursor[0] = 0;
  cg_compassStates[0].selectionCursor[1] = 0.5f;
  const auto &log = Draw(186);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].material, "map_selector");
  const float side = 396.0f / 3;
  EXPECT_NEAR(log[0].x, 102, 1e-3);
  EXPECT_NEAR(log[0].w, side / 2, 1e-3);
  EXPECT_NEAR(log[0].y, 42 + 198 - side / 2, 1e-3);
  EXPECT_NEAR(log[0].s0, 0.5f, 1e-5);
  EXPECT_NEAR(log[0].s1, 1, 1e-5);
  EXPECT_NEAR(log[0].t0, 0, 1e-5);
  // A selector name that could leave the game's folders gives the default material.
  Ps().locationSelectionInfo = 2 | (21 << 2);
  ASSERT_EQ(Draw(186).size(), 1u);
  EXPECT_NE(Draw(186)[0].material, "../../escape");
}

TEST_F(CompassDraws, TheTickertapeScrollsWithTheHeadingAndShowsObjectivesWithTheirDistance) {
  SetView(0, 0, -90);  // heading 90
  Ps().objectives[0].state = 1;
  Ps().objectives[0].entNum = 1023;
  Ps().objectives[0].origin[0] = 0;
  Ps().objectives[0].origin[1] = -100;  // bearing -90: straight ahead
  const auto &bare = Draw(146, "tickertape");
  ASSERT_EQ(bare.size(), 1u);
  EXPECT_NEAR(bare[0].s0, 0.25f - 0.25f, 1e-5);
  EXPECT_NEAR(bare[0].s1, 0.25f + 0.25f, 1e-5);
  const auto &full = Draw(145, "tickertape");
  ASSERT_EQ(full.size(), 3u);
  EXPECT_EQ(full[1].material, "objective");
  EXPECT_NEAR(full[1].x + full[1].w / 2, 250, 1e-3);  // centred: straight ahead
  EXPECT_EQ(full[2].kind, R_2D_TEXT);
  EXPECT_EQ(full[2].text, "2.5m");  // 100 units, tenths truncated
  Ps().objectives[0].origin[1] = -1000;
  EXPECT_EQ(Draw(145)[2].text, "25m");
  // Beyond the stretch it stands at an end; an objective at (0, 0, 0) is not shown.
  Ps().objectives[0].origin[0] = -100;
  Ps().objectives[0].origin[1] = 0;
  EXPECT_NEAR(Draw(145)[1].x + Draw(145)[1].w / 2, 300, 1e-3);  // looking along -y, -x is to the right
  Ps().objectives[0].origin[0] = 0;
  EXPECT_EQ(Draw(145).size(), 1u);
}

TEST_F(CompassDraws, TheCoordinatesReadTheViewOriginInThreeTexts) {
  // compassCoords (740, 3590, 400): x 1000, y -800 gives east-west 1000/400 + 3590 = 3592.5 and
  // north-south 800/400 + 740 = 742.
  SetView(1000, -800, 0);
  const auto &ew = Draw(160);
  ASSERT_EQ(ew.size(), 3u);
  EXPECT_EQ(ew[0].text, "35 ");
  EXPECT_EQ(ew[1].text, "92 ");
  EXPECT_EQ(ew[2].text, "5000");
  EXPECT_LT(ew[1].y, ew[0].y);  // stacked upwards
  EXPECT_LT(ew[2].y, ew[1].y);
  for (const r_2d_command_t &c : ew) {
    // Turned a quarter counter-clockwise, all from the rectangle's right edge.
    EXPECT_FLOAT_EQ(c.angle, -90.0f) << c.text;
    EXPECT_EQ(c.maxChars, 40) << c.text;
    EXPECT_FLOAT_EQ(c.x, ew[0].x) << c.text;
  }
  EXPECT_FLOAT_EQ(ew[0].xScale, ew[1].xScale * 0.8f);  // the small scale beside the large one
  EXPECT_FLOAT_EQ(ew[2].yScale, ew[1].yScale * 0.8f);
  const auto &ns = Draw(161);
  ASSERT_EQ(ns.size(), 3u);
  EXPECT_EQ(ns[0].text, "7 ");
  EXPECT_EQ(ns[1].text, "42 ");
  EXPECT_EQ(ns[2].text, "0000");
  EXPECT_LT(ns[0].x, ns[1].x);
  // The scrolling labels of a strip 300 wide and 10 high: one every 300 x 400 / 1000 = 120 units,
  // the coordinate at the left edge is 742 - 1.25; 741 at 30 falls before the cut-off of 37 and
  // 44 at 390 past the right edge less the width of "99".
  compassRect_ = {0, 0, 300, 10, 0, 0};
  const auto &scrolling = Draw(163);
  ASSERT_EQ(scrolling.size(), 2u);
  EXPECT_EQ(scrolling[0].text, "42");
  EXPECT_NEAR(scrolling[0].x, 1.25f * 120, 1e-3);
  EXPECT_EQ(scrolling[1].text, "43");
  EXPECT_NEAR(scrolling[1].x, 2.25f * 120, 1e-3);
}

}  // namespace
