// The overhead names: a teammate in sight gets his name at once and loses it over the fade-out; the
// name shrinks between the near and far distances; close teammates are not culled by the frustum
// (their squared distance against the squared limit); the crosshair target's name, the riders of
// the vehicle he drives, and none for a driverless vehicle; a name the snapshot lacks is said once;
// with a fast file's rank tables, the rank beside the name or, alone, in its place.
// The traces, smoke and frustum stand in for the client game's, the effects' and the renderer's.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cgame/hud/hud_fixture.h"
#include "cgame/hud/hud_test_font.h"
#include "fixtures/db_fixture.h"
#include "zonewriter/zone_writer_gfx.h"
#include "fixtures/print_capture.h"

namespace {

int g_hitEntity = ENTITYNUM_NONE;
bool g_culled = false;

void SightTrace(trace_t *results, const float *, const float *, int, int, bool, const cg_trace_skip_t *) {
  *results = trace_t{};
  results->fraction = g_hitEntity == ENTITYNUM_NONE ? 1.0f : 0.5f;
  results->hitType = g_hitEntity == ENTITYNUM_NONE ? TRACE_HITTYPE_NONE : TRACE_HITTYPE_ENTITY;
  results->hitId = static_cast<uint16_t>(g_hitEntity);
}
float ClearAir(int, const float *, const float *) { return 1.0f; }
bool Frustum(int, const float *, float) { return g_culled; }

class OverheadNames : public hudtest::HudTest {
 protected:
  void SetUp() override {
    HudTest::SetUp();
    for (const char *name : {"cg_friendlyNameFadeIn", "cg_enemyNameFadeIn"})
      Dvar_RegisterInt(name, name[3] == 'f' ? 0 : 250, 0, 100000, 0, "fade in");
    Dvar_RegisterInt("cg_friendlyNameFadeOut", 1500, 0, 100000, 0, "fade out");
    Dvar_RegisterInt("cg_enemyNameFadeOut", 250, 0, 100000, 0, "fade out");
    Dvar_RegisterInt("team_indicator", 1, 0, 2, 0, "team indicator");
    Dvar_RegisterInt("cg_overheadNamesFont", 3, 0, 6, 0, "font");
    saved_ = cg_crosshairScanServices;
    cg_crosshairScanServices = {SightTrace, ClearAir, Frustum};
    // Font style 3 is the menus' small font: one of 16 pixels, every letter 8 wide.
    glyphs_ = hudtest::EightPixelGlyphs();
    font_ = {"fonts/testFont", 16, 96, nullptr, nullptr, glyphs_.data()};
    savedAssets_ = uiAssets;
    uiAssets.smallFont = &font_;
    g_hitEntity = ENTITYNUM_NONE;
    g_culled = false;
    CG_ResetOverheadNames();
    cg_hudView[0] = {};
    cg_hudView[0].tanHalfFovX = 1;
    cg_hudView[0].tanHalfFovY = 0.75f;
    cg_frameViews[0] = {};
    cg_frameViews[0].viewAxis[0][0] = 1;
    cg_frameViews[0].viewAxis[1][1] = 1;
    cg_frameViews[0].viewAxis[2][2] = 1;
    Cg().clientNum = 0;
    Info(0).infoValid = 1;
    Info(0).team = 1;
    Info(0).attachedVehEntNum = ENTITYNUM_NONE;
    Ps().clientNum = 0;
    Ps().otherFlags = 4;
  }
  void TearDown() override {
    cg_crosshairScanServices = saved_;
    uiAssets = savedAssets_;
    for (int n : entities_) *CG_GetClientEntity(0, n) = centity_t{};
    CG_ResetOverheadNames();
    cg_hudView[0] = {};
    cg_frameViews[0] = {};
    HudTest::TearDown();
  }
  static cg_client_info_t &Info(int client) { return cgArray[0].animScriptData.clientInfo[client]; }
  // A player of a team `distance` ahead, in the snapshot with his name.
  void Player(int client, int team, float distance, const char *name) {
    Info(client).infoValid = 1;
    Info(client).team = team;
    Info(client).attachedVehEntNum = ENTITYNUM_NONE;
    Entity(client, ET_PLAYER, distance);
    client_state_t state{};
    state.clientIndex = client;
    state.team = team;
    snprintf(state.name, sizeof(state.name), "%s", name);
    clients_.push_back(state);
  }
  void Entity(int number, int type, float distance) {
    centity_t *cent = CG_GetClientEntity(0, number);
    cent->nextState.number = number;
    cent->nextState.eType = type;
    cent->pose.origin[0] = distance;
    cent->pose.origin[2] = -82;  // the name stands on the view's height
    entities_.push_back(number);
  }
  void Publish() {
    cg_snapshot_t &snap = *Cg().snap;
    snap.numEntities = static_cast<int>(entities_.size());
    for (size_t i = 0; i < entities_.size(); ++i) snap.entities[i] = CG_GetClientEntity(0, entities_[i])->nextState;
    snap.numClients = static_cast<int>(clients_.size());
    for (size_t i = 0; i < clients_.size(); ++i) snap.clients[i] = clients_[i];
    // The client's own newest snapshot, where the names are read.
    vkfixture::ClientPushSnapshot(1000, {}, clients_, 0, nullptr);
  }
  static std::vector<r_2d_command_t> Names() {
    std::vector<r_2d_command_t> out;
    for (const r_2d_command_t &c : R_2DCallLog())
      if (!c.text.empty()) out.push_back(c);
    return out;
  }
  void Draw(int time) {
    Cg().time = time;
    R_Clear2DCallLog();
    CG_DrawOverheadNames(0);
  }
  // A teammate 300 ahead in the crosshair.
  void MateInSight() {
    Player(4, 1, 300, "Mate");
    Publish();
    g_hitEntity = 4;
  }
  // The one name a draw at `time` gives (an empty text when the draw gives another count).
  r_2d_command_t OnlyName(int time) {
    Draw(time);
    const std::vector<r_2d_command_t> names = Names();
    EXPECT_EQ(names.size(), 1u) << "at " << time;
    return names.size() == 1 ? names[0] : r_2d_command_t{};
  }
  cg_crosshair_scan_services_t saved_{};
  std::vector<uint8_t> glyphs_;
  font_t font_{};
  ui_assets_t savedAssets_{};
  std::vector<int> entities_;
  std::vector<client_state_t> clients_;
};

TEST_F(OverheadNames, ATeammateInSightAtOnceThenFadingOverTheFadeOut) {
  MateInSight();
  const r_2d_command_t seen = OnlyName(1000);
  EXPECT_EQ(seen.text, "Mate");
  EXPECT_FLOAT_EQ(seen.color[3], 1.0f);
  g_hitEntity = ENTITYNUM_NONE;  // a wall comes between
  EXPECT_NEAR(OnlyName(1750).color[3], 0.5f, 1e-4f);
  Draw(2500);
  EXPECT_TRUE(Names().empty());
  // Enemies get no friendly name; neither does the local player himself.
  Player(5, 2, 300, "Foe");
  Publish();
  g_hitEntity = 5;
  Draw(3000);
  EXPECT_TRUE(Names().empty());
}

// The team's colour from the game's dvar; a client joined to a remote server has none of the
// game's dvars, and its names are white rather than whatever the stack held.
TEST_F(OverheadNames, ATeammatesNameTakesTheTeamColourOrWhiteWithoutIt) {
  MateInSight();
  const r_2d_command_t white = OnlyName(1000);
  Dvar_RegisterColor("g_TeamColor_MyTeam", 0.25f, 0.5f, 0.75f, 1, 0, "my team");
  const r_2d_command_t team = OnlyName(1050);
  const float want[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(white.color[i], 1.0f) << i;
    EXPECT_NEAR(team.color[i], want[i], 1.0f / 255) << i;
  }
}

TEST_F(OverheadNames, TheNameShrinksBetweenTheNearAndFarDistances) {
  Player(4, 1, 256, "Near");
  Publish();
  g_hitEntity = 4;
  Draw(1000);
  auto names = Names();
  ASSERT_EQ(names.size(), 1u);
  const float full = names[0].xScale;
  CG_GetClientEntity(0, 4)->pose.origin[0] = 640;
  Draw(1100);
  names = Names();
  ASSERT_EQ(names.size(), 1u);
  EXPECT_NEAR(names[0].xScale / full, 0.75f, 1e-4f) << "half way from 256 to 1024";
  EXPECT_NEAR(names[0].y, 240.0f, 1.0f) << "on the view's height, at the screen's middle";
  CG_GetClientEntity(0, 4)->pose.origin[0] = 5000;
  Draw(1200);
  names = Names();
  ASSERT_EQ(names.size(), 1u);
  EXPECT_NEAR(names[0].xScale / full, 0.5f, 1e-4f);
}

TEST_F(OverheadNames, CloseTeammatesAreNotCulledByTheFrustum) {
  // 50 units away: 2500 is above the limit of 100 itself but below its square.
  Player(4, 1, 50, "Close");
  Publish();
  g_hitEntity = 4;
  g_culled = true;
  Draw(1000);
  EXPECT_EQ(Names().size(), 1u) << "within the limit the frustum is not asked";
  CG_ResetOverheadNames();
  CG_GetClientEntity(0, 4)->pose.origin[0] = 150;
  Draw(2000);
  EXPECT_TRUE(Names().empty()) << "beyond it a culled head shows no name";
}

TEST_F(OverheadNames, TheCrosshairTargetAndTheRidersOfHisVehicle) {
  Player(5, 2, 300, "Driver");
  Player(6, 2, 320, "Rider");
  Info(5).attachedVehEntNum = 80;
  Info(5).attachedVehSeat = 0;
  Info(6).attachedVehEntNum = 80;
  Info(6).attachedVehSeat = 1;
  Entity(80, ET_VEHICLE, 300);
  Publish();
  cg_hudView[0].crosshairClientNum = 5;
  cg_hudView[0].crosshairClientTime = 500;
  cg_hudView[0].crosshairClientLastTime = 1000;
  Dvar_SetBoolByName("cg_drawFriendlyNames", false);
  Draw(1000);
  std::vector<std::string> texts;
  for (const r_2d_command_t &c : Names()) texts.push_back(c.text);
  // The driver's own entity, the rider, and the vehicle standing for its driver.
  EXPECT_EQ(texts, (std::vector<std::string>{"Driver", "Rider", "Driver"}));
  // A vehicle nobody drives has no name.
  Info(5).attachedVehEntNum = ENTITYNUM_NONE;
  Info(6).attachedVehEntNum = ENTITYNUM_NONE;
  cg_hudView[0].crosshairClientNum = 6;
  Draw(1000);
  ASSERT_EQ(Names().size(), 1u);
  EXPECT_EQ(Names()[0].text, "Rider");
}

TEST_F(OverheadNames, WithoutTheRankTablesTheRankModesDrawNoRank) {
  // Loose files hold no rank tables: the names with rank show the name, the rank-only mode nothing.
  MateInSight();
  Dvar_SetInt(Dvar_FindVar("team_indicator"), 0);
  Draw(1000);
  ASSERT_EQ(Names().size(), 1u);
  EXPECT_EQ(Names()[0].text, "Mate");
  Dvar_SetInt(Dvar_FindVar("team_indicator"), 2);
  Draw(1100);
  EXPECT_TRUE(Names().empty());
}

// The rank tables and a rank's picture in a fast file, loaded beside the HUD's set-up.
class RankZone : public DatabaseTest {
 public:
  void TestBody() override {}
  std::string Start() {
    StartDatabase();
    zonewriter::StringTableDesc ranks;
    ranks.name = "mp/rankTable.csv";
    ranks.columns = 15;
    ranks.rows = 4;
    zonewriter::StringTableDesc icons;
    icons.name = "mp/rankIconTable.csv";
    icons.columns = 2;
    icons.rows = 4;
    for (int r = 0; r < 4; ++r) {
      for (int column = 0; column < 15; ++column)
        ranks.cells.push_back(column == 0    ? std::to_string(r)
                              : column == 14 ? "Sergeant" + std::to_string(r)
                                             : std::string("-"));
      icons.cells.push_back(std::to_string(r));
      icons.cells.push_back("rank_icon_" + std::to_string(r));
    }
    zonewriter::ZoneWriter w;
    w.AddStringTable(ranks);
    w.AddStringTable(icons);
    zonewriter::StringTableDesc fallback;
    fallback.name = "mp/defaultStringTable.csv";
    w.AddStringTable(fallback);
    // The rank's picture, and the default the missing ones fall back to.
    for (const char *name : {"rank_icon_3", "$default"}) {
      zonewriter::MaterialDesc material;
      material.name = name;
      w.AddAsset(ASSET_TYPE_MATERIAL,
                 [material](zonewriter::StreamWriter &out) { zonewriter::WriteMaterial(out, material); });
    }
    return LoadDirect(w.Build());
  }
  void Stop() {
    UnloadDirect();
    DatabaseTest::TearDown();
  }
};

class OverheadRanks : public OverheadNames {
 protected:
  void SetUp() override {
    OverheadNames::SetUp();
    ASSERT_EQ(zone_.Start(), "");
    if (dvar_t *fastFiles = Dvar_FindVar("useFastFile")) Dvar_SetBool(fastFiles, true);
    else Dvar_RegisterBool("useFastFile", true, 0, "Load from fast files");
  }
  void TearDown() override {
    Dvar_SetBool(Dvar_FindVar("useFastFile"), false);
    zone_.Stop();
    OverheadNames::TearDown();
  }
  RankZone zone_;
};

TEST_F(OverheadRanks, TheRankModesShowTheRankBesideTheNameOrInItsPlace) {
  Player(4, 1, 300, "Mate");
  Info(4).rank = 3;
  Publish();
  g_hitEntity = 4;
  // With the name: the name, and the rank's picture and text to its left.
  Dvar_SetInt(Dvar_FindVar("team_indicator"), 0);
  Draw(1000);
  std::vector<r_2d_command_t> texts = Names();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].text, "Mate");
  EXPECT_EQ(texts[1].text, "Sergeant3");
  EXPECT_LT(texts[1].x, texts[0].x);
  const float withName = texts[1].x, nameX = texts[0].x;
  bool picture = false;
  for (const r_2d_command_t &c : R_2DCallLog()) picture |= c.material == "rank_icon_3";
  EXPECT_TRUE(picture) << "the rank's picture";
  // The rank alone stands where it would beside an empty name: moved right by half the name.
  Dvar_SetInt(Dvar_FindVar("team_indicator"), 2);
  Draw(1100);
  texts = Names();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].text, "Sergeant3");
  const float centre = CL_ViewPlacement()->realViewportSize[0] * 0.5f;
  EXPECT_NEAR(texts[0].x - withName, centre - nameX, 1.0f);
  // The name alone shows no rank.
  Dvar_SetInt(Dvar_FindVar("team_indicator"), 1);
  Draw(1200);
  texts = Names();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].text, "Mate");
}

// The content's own rank zone (written by the content build from content/stringtables/ranks.zone):
// its tables give the rank's name and icon, and the icon's material shows the band's picture.
class ContentRankZone : public DatabaseTest {
 public:
  void TestBody() override {}
  std::string Start() {
    StartDatabase();
    std::vector<uint8_t> bytes;
    if (FILE *f = fopen(VK_GAME_DIR "/zone/english/ranks.ff", "rb")) {
      uint8_t chunk[4096];
      for (size_t n; (n = fread(chunk, 1, sizeof(chunk), f)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
      fclose(f);
    }
    if (bytes.empty()) return "the content build wrote no " VK_GAME_DIR "/zone/english/ranks.ff";
    const std::string error = LoadDirect(bytes, 20, "ranks");
    if (!error.empty()) return error;
    // The defaults the game's common zone brings.
    zonewriter::ZoneWriter w;
    zonewriter::StringTableDesc fallback;
    fallback.name = "mp/defaultStringTable.csv";
    w.AddStringTable(fallback);
    zonewriter::MaterialDesc material;
    material.name = "$default";
    w.AddAsset(ASSET_TYPE_MATERIAL, [material](zonewriter::StreamWriter &out) { zonewriter::WriteMaterial(out, material); });
    loaded_ = 2;
    return LoadDirect(w.Build(), 21, "defaults");
  }
  void Stop() {
    if (loaded_ == 2) UnloadDirect(21);
    if (loaded_ >= 1) UnloadDirect(20);
    DatabaseTest::TearDown();
  }
  int loaded_ = 1;
};

class ContentRanks : public OverheadNames {
 protected:
  void SetUp() override {
    OverheadNames::SetUp();
    ASSERT_EQ(zone_.Start(), "");
    if (dvar_t *fastFiles = Dvar_FindVar("useFastFile")) Dvar_SetBool(fastFiles, true);
    else Dvar_RegisterBool("useFastFile", true, 0, "Load from fast files");
  }
  void TearDown() override {
    Dvar_SetBool(Dvar_FindVar("useFastFile"), false);
    zone_.Stop();
    OverheadNames::TearDown();
  }
  ContentRankZone zone_;
};

TEST_F(ContentRanks, TheContentsRankZoneGivesEachBandItsIcon) {
  const struct {
    int rank;
    const char *text, *material, *picture;
  } cases[] = {
      {0, "Recruit 1", "rank_0_p0", "rank_chevron_1"},
      {30, nullptr, "rank_30_p0", "rank_chevron_2"},
      {64, nullptr, "rank_64_p0", "rank_chevron_3"},
  };
  Player(4, 1, 300, "Mate");
  Dvar_SetInt(Dvar_FindVar("team_indicator"), 0);
  g_hitEntity = 4;
  int time = 1000;
  for (const auto &c : cases) {
    Info(4).rank = c.rank;
    Publish();
    Draw(time += 100);
    const std::vector<r_2d_command_t> texts = Names();
    ASSERT_EQ(texts.size(), 2u) << c.rank;
    EXPECT_EQ(texts[1].text, CL_GetRankTableEntry(c.rank)) << c.rank;
    if (c.text) {
      EXPECT_EQ(texts[1].text, c.text);
    }
    bool drawn = false;
    for (const r_2d_command_t &command : R_2DCallLog()) drawn |= command.material == c.material;
    EXPECT_TRUE(drawn) << c.material;
    const material_t *icon = DB_FindXAssetHeader(ASSET_TYPE_MATERIAL, c.material, false, 0).material;
    ASSERT_TRUE(icon && icon->textureCount == 1 && icon->textureTable[0].u.image) << c.material;
    EXPECT_STREQ(icon->textureTable[0].u.image->name, c.picture) << c.material;
  }
}

TEST_F(OverheadNames, AMissingNameIsSaidOnce) {
  Player(4, 1, 300, "Mate");
  g_hitEntity = 7;
  // The snapshot's entities name a player its client states lack.
  Entity(7, ET_PLAYER, 300);
  Info(7).infoValid = 1;
  Info(7).team = 1;
  Info(7).attachedVehEntNum = ENTITYNUM_NONE;
  Publish();
  PrintCapture capture;
  for (int frame = 0; frame < 3; ++frame) Draw(2000 + frame);
  const std::string text = capture.Text();
  const std::string line = "Unable to get name for client num: 7\n";
  EXPECT_NE(text.find(line), std::string::npos);
  EXPECT_EQ(text.find(line), text.rfind(line));
}

}  // namespace
