// The world fire manager on map-writer maps: the burn map and its shrink, ignition and the stale
// bit, spread by probability and generation, the stage timing, clamping onto the border, the
// debug display, the flamethrower flash throttle and the burnable-cell index.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <set>
#include <string>

#include "bgame/bgame_public.h"
#include "cgame/cgame_public.h"
#include "client/client_public.h"
#include "database/database_public.h"
#include "effects/effects_public.h"
#include "fixtures/fire_maps.h"
#include "fixtures/move_fixture.h"
#include "fixtures/spine_test_support.h"
#include "periphery_test_support.h"

namespace {

// The search goes on one character after each match, so overlapping matches would count too.
int CountOf(const std::string &text, const std::string &what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class FireTest : public ::testing::Test {
 protected:
  // The fire manager, the effect log, the debug lines, the view and the wind samples are globals
  // that outlive a test, so each is reset here. The fixed seed makes the random waits and spreads
  // repeat from run to run.
  void SetUp() override {
    periphery::StartRules({&fire_stage1_burn_time, &fire_stage2_burn_time, &fire_stage3_burn_time,
                           &fire_spread_probability, &DebugFireManager});
    FX_LeastAcceptAllEffects();
    bg_fire = {};
    fx_leastLog.count = 0;
    CL_EnsureDebugLineBuffers();
    clDebug.clLines.num = 0;
    cg_frameViews[0] = {};
    for (wind_sample_t &s : bg_windSamples) s = {};
    Com_SRand(1);
  }
  void TearDown() override {
    // The debug display test switches the renderer on, so it is switched off for whatever runs
    // next. The fire manager is shut down before its world goes.
    CL_SetRendererStarted(false);
    BG_FireShutdown();
    world_.reset();
  }
  // Loads the map (collision world and map file) and starts the fire manager at time 1000.
  std::string Load(const mapwriter::MapDescription &desc, const char *name) {
    // The collision world and the map file must be loaded before the fire manager starts, since it
    // takes its grid from the world's bounds and the burnable cells from the file. Only what
    // BG_FireInit prints is returned.
    world_ = std::make_unique<fixtures::MovementWorld>(desc, name);
    const std::string path = std::string("maps/mp/") + name + ".d3dbsp";
    Com_LoadWorldFromBsp(path.c_str());
    SetTime(1000);
    PrintCapture capture;
    BG_FireInit();
    return capture.Text();
  }
  // The fire code reads its clock from the first client's view, so setting this is all it takes to
  // move time.
  void SetTime(int t) { cg_frameViews[0].time = t; }
  // Runs the client frames from the current time to the end time, one every 16 ms.
  void RunUntil(int end) {
    // The first frame repeats the current time. The clock stops at the last step not past the end,
    // which can be up to 15 ms short of it.
    for (int t = cg_frameViews[0].time; t <= end; t += 16) {
      SetTime(t);
      BG_FireUpdate(0);
    }
  }
  // A cell of -1 marks a free record.
  int RecordsInUse() const {
    int n = 0;
    for (const fire_record_t &r : bg_fire.records) n += r.cell != -1;
    return n;
  }
  // Counts marked sub-cells, burnt-out ones included. Each row of 16 sub-cells is held in two
  // parts, and the set bits of both are added.
  int BurningSubCells() const {
    int n = 0;
    for (int c = 0; c < bg_fire.burnCellCount; ++c)
      for (int row = 0; row < FIRE_SUBCELLS; ++row)
        n += __builtin_popcount(bg_fire.burnCells[c].rows[row][0]) +
             __builtin_popcount(bg_fire.burnCells[c].rows[row][1]);
    return n;
  }
  // Matches x and y exactly and ignores the height. That works because a record keeps the position
  // it was lit at, even one off the grid.
  const fire_record_t *RecordAt(const float *origin) const {
    for (const fire_record_t &r : bg_fire.records)
      if (r.cell != -1 && r.origin[0] == origin[0] && r.origin[1] == origin[1]) return &r;
    return nullptr;
  }
  std::unique_ptr<fixtures::MovementWorld> world_;
};

TEST_F(FireTest, DvarsRegisterWithTheirDefaults) {
  struct Row {
    const char *name;
    int value, max;
  } ints[] = {{"fire_audio_repeat_duration", 1500, 10000}, {"fire_audio_random_max_duration", 1000, 10000},
              {"fire_stage1_burn_time", 3000, 60000},      {"fire_stage2_burn_time", 0, 60000},
              {"fire_stage3_burn_time", 0, 60000},         {"fire_world_damage", 20, 10000}};
  for (const Row &r : ints) {
    const dvar_t *d = Dvar_FindVar(r.name);
    ASSERT_NE(d, nullptr) << r.name;
    EXPECT_EQ(d->reset.integer, r.value) << r.name;
    EXPECT_EQ(d->domain.integer.max, r.max) << r.name;
    EXPECT_EQ(d->flags, 0x1000) << r.name;
  }
  EXPECT_EQ(fire_spread_probability->reset.value, 0.0f);
  EXPECT_EQ(fire_spread_probability->domain.value.max, 1.0f);
  EXPECT_EQ(Dvar_FindVar("fire_world_damage_rate")->reset.value, 0.25f);
  EXPECT_EQ(Dvar_FindVar("fire_world_damage_duration")->reset.value, 8.0f);
  EXPECT_EQ(DebugFireManager->flags, 0x80);
  EXPECT_FALSE(DebugFireManager->reset.enabled);
}

// The limits are in cells of 384 units, and both ends belong to the map: -2 to 2 makes 5 columns,
// and 5 x 5 gives 25 cells.
TEST_F(FireTest, TheBurnMapCoversTheWorld) {
  EXPECT_EQ(Load(firemaps::BurnField(), "fire_field").find("Map too large"), std::string::npos);
  EXPECT_EQ(bg_fire.burnMinX, -2.0f);
  EXPECT_EQ(bg_fire.burnMaxX, 2.0f);
  EXPECT_EQ(bg_fire.burnMinY, -2.0f);
  EXPECT_EQ(bg_fire.burnMaxY, 2.0f);
  EXPECT_EQ(bg_fire.burnGridWidth, 5);
  EXPECT_EQ(bg_fire.burnCellCount, 25);
  ASSERT_NE(bg_fire.burnCells, nullptr);
  EXPECT_EQ(BurningSubCells(), 0);
  EXPECT_EQ(RecordsInUse(), 0);
  // A second level-start call keeps the map (only the flash timer restarts).
  fire_burn_cell_t *cells = bg_fire.burnCells;
  BG_FireInit();
  // Getting the same pointer back shows that the cells were not allocated again, which would lose
  // the burnt ground.
  EXPECT_EQ(bg_fire.burnCells, cells);
}

TEST_F(FireTest, ALargeWorldShrinksOneCellAtEachEndPerWarning) {
  const std::string printed = Load(firemaps::LargeField(), "fire_large");
  EXPECT_EQ(CountOf(printed, "WARNING!  Map too large for complete burn map coverage.  reducing burn map size\n"), 20)
      << printed;
  EXPECT_EQ(bg_fire.burnMinX, -90.0f);
  EXPECT_EQ(bg_fire.burnMaxX, 90.0f);
  EXPECT_EQ(bg_fire.burnMinY, -90.0f);
  EXPECT_EQ(bg_fire.burnMaxY, 90.0f);
  // Twenty warnings, each taking a cell from both ends, bring the limits in from 110 to 90 cells:
  // 221 columns become 181, and 181 x 181 is 32761 cells.
  EXPECT_EQ(bg_fire.burnCellCount, 181 * 181);
  EXPECT_LE(bg_fire.burnCellCount, FIRE_MAX_CELLS);
}

TEST_F(FireTest, IgnitionMarksTheSubCellPlaysAnEffectAndTakesARecord) {
  Load(firemaps::BurnField(), "fire_field");
  const float at[3] = {100, 50, 0};
  // The arguments are the client, the position, the weapon (0 for none in particular) and the
  // chance of spreading.
  EXPECT_TRUE(BG_FireIgniteAt(0, at, 0, 0.5f));
  EXPECT_TRUE(BG_FireIsBurning(at));
  ASSERT_EQ(fx_leastLog.count, 1);
  const fx_least_play_t &play = fx_leastLog.plays[0];
  EXPECT_EQ(play.time, 1000);
  EXPECT_EQ(play.origin[0], 100.0f);
  // The effect's forward axis points straight up.
  const float axis[3][3] = {{0, 0, 1}, {0, -1, 0}, {1, 0, 0}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(play.axis[i][j], axis[i][j]);
  const std::string name = FX_GetEffectName(play.def);
  EXPECT_EQ(name.rfind("misc/fx_fire_manager", 0), 0u) << name;
  EXPECT_EQ(name.find("_2sec"), std::string::npos);
  const fire_record_t *r = RecordAt(at);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->stage, 0);
  EXPECT_EQ(r->spreadProbability, 0.5f);
  // Cell (2, 2) of the 5 x 5 map, sub-cell (4, 2): x 100 / 384 = 0.26 cells, 0.26 x 16 = 4.
  EXPECT_EQ(r->cell, 2 * 5 + 2);
  EXPECT_EQ(r->subX, 4);
  EXPECT_EQ(r->subY, 2);
  // Sub-cell 0 is the highest bit of a row's first part, so column 4 is 0x80 >> 4 = 0x08.
  EXPECT_EQ(bg_fire.burnCells[12].rows[2][0], 0x80 >> 4);
  // Another position in the same sub-cell does not light again; another client never lights.
  const float same[3] = {110, 60, 30};
  // A sub-cell is 24 units wide: 110 / 24 and 60 / 24 give columns 4 and 2 again, and the height
  // of 30 plays no part.
  EXPECT_FALSE(BG_FireIgniteAt(0, same, 0, 0.5f));
  const float elsewhere[3] = {-300, -300, 0};
  EXPECT_FALSE(BG_FireIgniteAt(1, elsewhere, 0, 0.5f));
  EXPECT_FALSE(BG_FireIsBurning(elsewhere));
  EXPECT_EQ(fx_leastLog.count, 1);
  EXPECT_EQ(RecordsInUse(), 1);
  // A given probability of exactly 1 stands for fire_spread_probability.
  Dvar_SetFloat(fire_spread_probability, 0.3f);
  EXPECT_TRUE(BG_FireIgniteAt(0, elsewhere, 0, 1.0f));
  // The 1 that was passed is not stored; the record holds the 0.3 the dvar had at ignition.
  EXPECT_FLOAT_EQ(RecordAt(elsewhere)->spreadProbability, 0.3f);
}

// A position of no number lies on no sub-cell: it passes the clamp onto the grid, and its
// conversion to a cell was undefined (seen under the undefined-behaviour sanitizer).
TEST_F(FireTest, APositionOfNoNumberLiesOnNoCell) {
  Load(firemaps::BurnField(), "fire_field");
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float positions[][3] = {{nan, 50, 0}, {100, nan, 0}, {nan, nan, 0}};
  for (const auto &at : positions) {
    // Comparisons with such a value are false, so a clamp alone lets it through. All three entry
    // points are tried with it in x, in y and in both.
    EXPECT_FALSE(BG_FireIgniteAt(0, at, 0, 0.5f));
    EXPECT_FALSE(BG_FireIsBurning(at));
    BG_FireClearStaleBurnBit(at);
  }
  EXPECT_EQ(RecordsInUse(), 0);
  EXPECT_EQ(fx_leastLog.count, 0);
}

TEST_F(FireTest, TheStaleBitClearsOnlyOnceTheFireIsOut) {
  Load(firemaps::BurnField(), "fire_field");
  const float at[3] = {-500, 400, 0};
  // A chance of 0 keeps this fire alone, so the record count later speaks of it only.
  ASSERT_TRUE(BG_FireIgniteAt(0, at, 0, 0.0f));
  BG_FireClearStaleBurnBit(at);
  EXPECT_TRUE(BG_FireIsBurning(at));  // its record still burns
  EXPECT_FALSE(BG_FireIgniteAt(0, at, 0, 0.0f));
  // With the default times a fire waits less than 1500 ms and then burns for 3000 ms; the other
  // two stages take no time. The last 100 ms leave room for the update interval.
  RunUntil(1000 + 1500 + 3000 + 100);
  EXPECT_EQ(RecordsInUse(), 0);
  EXPECT_TRUE(BG_FireIsBurning(at));  // the ground stays burnt...
  EXPECT_FALSE(BG_FireIgniteAt(0, at, 0, 0.0f));
  BG_FireClearStaleBurnBit(at);  // ...until the stale bit is cleared
  EXPECT_FALSE(BG_FireIsBurning(at));
  EXPECT_TRUE(BG_FireIgniteAt(0, at, 0, 0.0f));
  // Clearing a sub-cell that never burnt changes nothing.
  const float other[3] = {0, 0, 0};
  BG_FireClearStaleBurnBit(other);
  EXPECT_FALSE(BG_FireIsBurning(other));
}

TEST_F(FireTest, AMissingEffectLightsNothingButKeepsTheBit) {
  // All eight ordinary fire effects are refused, so whichever one is drawn can't play.
  for (int i = 1; i <= 8; ++i) FX_LeastRefuseEffect(va("misc/fx_fire_manager%i", i));
  Load(firemaps::BurnField(), "fire_field");
  const float at[3] = {10, 10, 0};
  // The call reports failure yet the sub-cell stays marked. A caller can't take false to mean that
  // nothing changed.
  EXPECT_FALSE(BG_FireIgniteAt(0, at, 0, 0.5f));
  EXPECT_TRUE(BG_FireIsBurning(at));
  EXPECT_EQ(RecordsInUse(), 0);
  EXPECT_EQ(fx_leastLog.count, 0);
}

TEST_F(FireTest, StageTimingWithTheDefaults) {
  Load(firemaps::BurnField(), "fire_field");
  // The ignition below passes exactly 1, so this dvar supplies the chance. At 1 the spread is
  // certain, and the moment it happens can be measured.
  Dvar_SetFloat(fire_spread_probability, 1.0f);
  for (int seed = 1; seed <= 5; ++seed) {
    Com_SRand(seed);
    // Each seed starts from a clean field: no update pending, every record freed and every
    // sub-cell unmarked. The start times lie 10 seconds apart.
    bg_fire.nextUpdateTime = 0;
    for (fire_record_t &r : bg_fire.records) r.cell = -1;
    memset(bg_fire.burnCells, 0, sizeof(fire_burn_cell_t) * bg_fire.burnCellCount);
    const int start = 10000 * seed;
    SetTime(start);
    const float at[3] = {0, 0, 0};
    ASSERT_TRUE(BG_FireIgniteAt(0, at, 0, 1.0f));
    const fire_record_t *r = RecordAt(at);
    ASSERT_NE(r, nullptr);
    EXPECT_GE(r->stageEndTime, start);
    EXPECT_LT(r->stageEndTime, start + 1500);
    // It spreads as it enters stage 2: 3 to 4.5 s after ignition (plus one update interval).
    int spreadAt = -1;
    // Steps of 1 ms keep the frame rate out of the measurement. If nothing spreads, spreadAt stays
    // -1 and the lower bound fails.
    for (int t = start; t < start + 6000 && spreadAt < 0; t += 1) {
      SetTime(t);
      BG_FireUpdate(0);
      if (RecordsInUse() > 1) spreadAt = t;
    }
    // The initial wait adds 0 to 1499 ms to the 3000 ms of stage 1, and the throttle can delay the
    // change by one more interval.
    EXPECT_GE(spreadAt - start, 3000) << seed;
    EXPECT_LE(spreadAt - start, 4500 + FIRE_UPDATE_MSEC) << seed;
  }
}

TEST_F(FireTest, UpdatesRunAtMostEvery33Msec) {
  Load(firemaps::BurnField(), "fire_field");
  // With all burn times at 0, each update that really runs moves the fire on by one stage, so the
  // stage counts the updates.
  Dvar_SetInt(fire_stage1_burn_time, 0);
  const float at[3] = {0, 0, 0};
  ASSERT_TRUE(BG_FireIgniteAt(0, at, 0, 0.0f));
  const fire_record_t *r = RecordAt(at);
  const int end = r->stageEndTime;
  // One millisecond past the end, so that the stage's time is over and the first update is free to
  // act.
  SetTime(end + 1);
  BG_FireUpdate(0);
  EXPECT_EQ(r->stage, 1);
  SetTime(end + 2);
  BG_FireUpdate(0);
  EXPECT_EQ(r->stage, 1);  // too soon
  BG_FireUpdate(1);        // another client never runs it
  SetTime(end + 1 + FIRE_UPDATE_MSEC);
  BG_FireUpdate(1);
  // The interval has passed by now, so it is the client number alone that holds this update back.
  EXPECT_EQ(r->stage, 1);
  BG_FireUpdate(0);
  EXPECT_EQ(r->stage, 2);
}

TEST_F(FireTest, StageTimesSummingBelowTwoEndTheWaitNow) {
  Load(firemaps::BurnField(), "fire_field");
  for (int stage1 : {0, 1}) {
    Dvar_SetInt(fire_stage1_burn_time, stage1);
    Dvar_SetInt(fire_stage2_burn_time, 0);
    Dvar_SetInt(fire_stage3_burn_time, 0);
    // The two fires lie 200 units apart, in sub-cell columns 0 and 8, so the second is not refused
    // as already burning.
    const float at[3] = {stage1 * 200.0f, 0, 0};
    SetTime(5000);
    ASSERT_TRUE(BG_FireIgniteAt(0, at, 0, 0.0f));
    // With a sum of 0 or 1 there is no wait to draw, so the stage ends at the very time of
    // ignition.
    EXPECT_EQ(RecordAt(at)->stageEndTime, 5000);
  }
}

TEST_F(FireTest, SpreadByProbabilityAndGeneration) {
  Load(firemaps::BurnField(), "fire_field");
  // Probability 0: never a neighbour, whatever the draws.
  for (int seed = 1; seed <= 20; ++seed) {
    Com_SRand(seed);
    // Steps of 60 units are wider than a sub-cell, so the twenty fires each get their own.
    const float at[3] = {-700.0f + seed * 60.0f, -600, 0};
    ASSERT_TRUE(BG_FireIgniteAt(0, at, 0, 0.0f));
  }
  // The slowest fire is out by 1000 + 1500 + 3000 = 5500 plus the update delays, well before 7000.
  RunUntil(1000 + 6000);
  // The twenty marks outlast the records: a burnt-out fire leaves its ground marked.
  EXPECT_EQ(BurningSubCells(), 20);
  EXPECT_EQ(RecordsInUse(), 0);

  // Probability 1: the first generation lights all eight neighbours at 0.85; theirs spread at
  // 0.85 and pass on 0.7225.
  Dvar_SetFloat(fire_spread_probability, 1.0f);
  Dvar_SetInt(fire_stage1_burn_time, 100);
  const float at[3] = {12, 12, 0};  // the middle of sub-cell (0, 0) of cell (2, 2)
  SetTime(20000);
  bg_fire.nextUpdateTime = 0;
  ASSERT_TRUE(BG_FireIgniteAt(0, at, 0, 1.0f));
  // Holds the twenty marks of the first half and the new fire's, so only spreading can raise it.
  const int before = BurningSubCells();
  const int start = 20000;
  int t = start;
  // The loop stops at the first frame in which anything spreads, so the neighbours seen below are
  // all of the first generation.
  for (; t < start + 200 && BurningSubCells() == before; t += 16) {
    SetTime(t);
    BG_FireUpdate(0);
  }
  EXPECT_EQ(BurningSubCells(), before + 8);
  // A step of 24 units from the middle of a sub-cell lands in the middle of the next one. The
  // steps to -12 cross into other cells of the map, so spreading over a cell's border is covered
  // too.
  for (int dy = -24; dy <= 24; dy += 24)
    for (int dx = -24; dx <= 24; dx += 24) {
      const float n[3] = {at[0] + dx, at[1] + dy, 0};
      EXPECT_TRUE(BG_FireIsBurning(n)) << dx << " " << dy;
      if (!dx && !dy) continue;
      const fire_record_t *r = RecordAt(n);
      ASSERT_NE(r, nullptr);
      EXPECT_FLOAT_EQ(r->spreadProbability, 0.85f);
    }
  RunUntil(t + 400);
  // Collects the chances of the fires still burning. The first fire is out by then, so 1 must be
  // gone, while 0.85 x 0.85 = 0.7225 shows that a second generation was lit.
  std::set<float> probabilities;
  for (const fire_record_t &r : bg_fire.records)
    if (r.cell != -1) probabilities.insert(r.spreadProbability);
  EXPECT_TRUE(probabilities.count(0.85f * 0.85f));
  EXPECT_FALSE(probabilities.count(1.0f));
  for (float p : probabilities) EXPECT_LE(p, 0.85f);
}

TEST_F(FireTest, AStrongWindSpreadsDownwind) {
  Load(firemaps::BurnField(), "fire_field");
  Dvar_SetFloat(fire_spread_probability, 1.0f);
  // No burn time means no wait, so the fire spreads within its first few updates.
  Dvar_SetInt(fire_stage1_burn_time, 0);
  Vec3Set(bg_windSamples[0].wind, 0.0f, 5.0f, 0.0f);  // record 0's slot: y above 0.67
  const float at[3] = {12, 12, 0};
  ASSERT_TRUE(BG_FireIgniteAt(0, at, 0, 1.0f));
  for (int t = 1000; t < 1200 && BurningSubCells() == 1; t += 16) {
    SetTime(t);
    BG_FireUpdate(0);
  }
  // The first fire and three neighbours make 4. With this wind only the row at y - 24 is lit, not
  // all eight.
  ASSERT_EQ(BurningSubCells(), 4);
  for (int dx = -24; dx <= 24; dx += 24) {
    const float n[3] = {at[0] + dx, at[1] - 24, 0};
    EXPECT_TRUE(BG_FireIsBurning(n)) << dx;
  }
}

TEST_F(FireTest, PositionsOutsideTheGridClampOntoItsBorder) {
  Load(firemaps::BurnField(), "fire_field");
  const float far[3] = {1e6f, -1e6f, 0};
  ASSERT_TRUE(BG_FireIgniteAt(0, far, 0, 0.0f));
  const fire_record_t *r = RecordAt(far);
  ASSERT_NE(r, nullptr);
  // The position is clamped to exactly 2 and -2 cells, that is 768 and -768 units. This is the
  // near corner of the border cell, so both sub-cell numbers are 0.
  EXPECT_EQ(r->cell, 4);  // column 4 (x = 2 cells), row 0 (y = -2 cells)
  EXPECT_EQ(r->subX, 0);
  EXPECT_EQ(r->subY, 0);
  const float corner[3] = {2 * 384 + 5, -2 * 384 + 5, 0};
  // A point 5 units inside that cell falls in the same sub-cell, so it already burns and can't be
  // lit again.
  EXPECT_TRUE(BG_FireIsBurning(corner));
  EXPECT_FALSE(BG_FireIgniteAt(0, corner, 0, 0.0f));
  const float otherFar[3] = {-1e9f, 1e9f, 0};
  ASSERT_TRUE(BG_FireIgniteAt(0, otherFar, 0, 0.0f));
  // The opposite corner is column 0 and row 4: 4 x 5 = 20.
  EXPECT_EQ(RecordAt(otherFar)->cell, 20);
}

TEST_F(FireTest, TheDebugDisplayStarsEverySubCellNearTheView) {
  Load(firemaps::BurnField(), "fire_field");
  // Puts the fire in the first sub-cell of cell (2, 2), which makes it the one star expected in
  // another colour.
  const float at[3] = {1, 1, 0};
  ASSERT_TRUE(BG_FireIgniteAt(0, at, 0, 0.0f));
  // The corner of cell (2, 2) is the world's (0, 0); the view stands 100 units off it.
  Vec3Set(cg_frameViews[0].viewOrigin, 60, 80, 40);
  SetTime(1100);
  BG_FireUpdate(0);
  EXPECT_EQ(clDebug.clLines.num, 0);  // off by default
  // The client game's debug drawing needs the client's renderer.
  CL_SetRendererStarted(true);
  Dvar_SetBool(DebugFireManager, true);
  SetTime(1200);
  BG_FireUpdate(0);
  // Three lines of a star each, one star per sub-cell of the one cell whose corner is near.
  ASSERT_EQ(clDebug.clLines.num, 3 * 256);
  int white = 0;
  for (int i = 0; i < 256; ++i) {
    // A star is three lines, one along each axis. Its centre is put together from the middle of
    // each line on that line's own axis, and each line is 10 units long.
    const debug_line_t *star = &clDebug.clLines.lines[3 * i];
    float centre[3];
    for (int axis = 0; axis < 3; ++axis) {
      const debug_line_t &line = star[axis];
      EXPECT_EQ(line.duration, 3);
      EXPECT_FLOAT_EQ(line.end[axis] - line.start[axis], 10.0f);
      EXPECT_EQ(memcmp(line.color, star[0].color, sizeof(line.color)), 0);
      centre[axis] = (line.start[axis] + line.end[axis]) * 0.5f;
    }
    EXPECT_NEAR(centre[2], 0.0f, 0.25f);  // on the floor
    const float *c = star[0].color;
    const bool isWhite = c[0] == 1 && c[1] == 1 && c[2] == 1 && c[3] == 1;
    EXPECT_TRUE(isWhite || (c[0] == 1 && c[1] == 0 && c[2] == 0 && c[3] == 1));
    // White marks a burning sub-cell and red one that is not. The star stands on the sub-cell's
    // corner, so the fire at (1, 1) shows at (0, 0).
    if (isWhite) {
      ++white;
      EXPECT_FLOAT_EQ(centre[0], 0.0f);
      EXPECT_FLOAT_EQ(centre[1], 0.0f);
    }
  }
  EXPECT_EQ(white, 1);
  // Far from every corner: nothing.
  clDebug.clLines.num = 0;
  Vec3Set(cg_frameViews[0].viewOrigin, 190, 190, 40);
  SetTime(1300);
  // This view is about 269 units from the nearest cell corner, against 100 before, so no cell is
  // close enough to draw.
  BG_FireUpdate(0);
  EXPECT_EQ(clDebug.clLines.num, 0);
}

TEST_F(FireTest, TheFlamethrowerFlashPlaysAtMostEvery500Msec) {
  Load(firemaps::BurnField(), "fire_field");
  const float at[3] = {5, 6, 7};
  struct Step {
    int time;
    // Each flash that plays starts a new wait of 500 ms: 1000 allows 1500, and 1500 allows 2000.
    // So 1999 is still refused and 2600 plays.
    bool plays;
  } steps[] = {{1000, true}, {1200, false}, {1499, false}, {1500, true}, {1999, false}, {2600, true}};
  int expected = 0;
  for (const Step &s : steps) {
    SetTime(s.time);
    BG_FirePlayFlamethrowerEffect(at);
    expected += s.plays;
    ASSERT_EQ(fx_leastLog.count, expected) << s.time;
  }
  EXPECT_STREQ(FX_GetEffectName(fx_leastLog.plays[0].def), "misc/fx_fire_fthrow_vert_short");
  EXPECT_EQ(fx_leastLog.plays[2].time, 2600);
  EXPECT_EQ(fx_leastLog.plays[2].origin[2], 7.0f);
  // A level start restarts the timer.
  BG_FireInit();
  SetTime(2700);
  BG_FirePlayFlamethrowerEffect(at);
  // Only 100 ms have passed since the flash at 2600, so without the restart this one would be
  // refused.
  EXPECT_EQ(fx_leastLog.count, expected + 1);
}

// The client's time follows the server's, which may jump across the whole int range: a flash waits
// after a jump back to the range's other end as after any jump back, and a fire lit near the clock's
// end waits there.
TEST_F(FireTest, FireTimesAcrossTheClocksEndsAreHeld) {
  Load(firemaps::BurnField(), "fire_field");
  const float at[3] = {5, 6, 7};
  // Only the first time plays. Taking 1000 from INT_MIN + 5 in wrapping ints would give a large
  // positive number, which would pass for a long wait.
  for (int time : {1000, -5000, INT_MIN + 5}) {
    SetTime(time);
    BG_FirePlayFlamethrowerEffect(at);
  }
  EXPECT_EQ(fx_leastLog.count, 1);
  for (int seed = 1; seed <= 5; ++seed) {
    Com_SRand(seed);
    for (fire_record_t &r : bg_fire.records) r.cell = -1;
    memset(bg_fire.burnCells, 0, sizeof(fire_burn_cell_t) * bg_fire.burnCellCount);
    bg_fire.nextUpdateTime = 0;
    // The clock stands 10 ms from its last value, so adding a wait or the update interval would
    // pass the end of an int.
    SetTime(INT_MAX - 10);
    const float spot[3] = {0, 0, 0};
    ASSERT_TRUE(BG_FireIgniteAt(0, spot, 0, 0.0f));
    const fire_record_t *r = RecordAt(spot);
    ASSERT_NE(r, nullptr);
    EXPECT_GE(r->stageEndTime, INT_MAX - 10) << seed;
    BG_FireUpdate(0);
    // INT_MAX - 10 + 33 would wrap to a negative time and let updates run on every frame, so the
    // sum is held at INT_MAX.
    EXPECT_EQ(bg_fire.nextUpdateTime, INT_MAX) << seed;
    SetTime(INT_MAX);
    BG_FireUpdate(0);
    EXPECT_EQ(r->stage, 0) << seed;
  }
}

TEST_F(FireTest, TheFlamethrowerLightsTwoSecondFires) {
  Load(firemaps::BurnField(), "fire_field");
  BG_GetDefaultWeaponDef();
  // These two live on the stack while the global weapon table points at them, so the entries are
  // cleared before the test returns.
  weapon_def_t flamethrower{}, rifle{};
  flamethrower.internalName = "m2_flamethrower_mp";
  rifle.internalName = "rifle_mp";
  const int savedCount = bg_numWeapons;
  EXPECT_FALSE(BG_IsFlamethrowerWeapon(0));  // nothing registered is the flamethrower
  bg_weaponDefs[1] = &rifle;
  bg_weaponDefs[2] = &flamethrower;
  bg_numWeapons = 2;
  EXPECT_TRUE(BG_IsFlamethrowerWeapon(2));
  EXPECT_FALSE(BG_IsFlamethrowerWeapon(1));
  EXPECT_FALSE(BG_IsFlamethrowerWeapon(0));
  std::set<std::string> names;
  // Steps of 24 units give each fire its own sub-cell. Thirty draws leave room for each of the
  // three effects to turn up, and the set comparison also rejects any fourth.
  for (int i = 0; i < 30; ++i) {
    const float at[3] = {-700.0f + i * 24.0f, 100, 0};
    ASSERT_TRUE(BG_FireIgniteAt(0, at, 2, 0.0f));
    names.insert(FX_GetEffectName(fx_leastLog.plays[fx_leastLog.count - 1].def));
  }
  EXPECT_EQ(names, (std::set<std::string>{"misc/fx_fire_manager1_2sec", "misc/fx_fire_manager2_2sec",
                                          "misc/fx_fire_manager3_2sec"}));
  const float rifleAt[3] = {0, -300, 0};
  // An ordinary weapon takes the effects without the two-second ending, as weapon 0 does.
  ASSERT_TRUE(BG_FireIgniteAt(0, rifleAt, 1, 0.0f));
  EXPECT_EQ(std::string(FX_GetEffectName(fx_leastLog.plays[fx_leastLog.count - 1].def)).find("_2sec"),
            std::string::npos);
  // The table entries are removed and the old count is put back, since later tests share the
  // weapon table.
  bg_weaponDefs[1] = bg_weaponDefs[2] = nullptr;
  bg_numWeapons = savedCount;
}

TEST_F(FireTest, TheBurnableCellIndexSkipsCellsOffItsGrid) {
  const std::string printed = Load(firemaps::BurnField(), "fire_field");
  EXPECT_EQ(CountOf(printed, "lies outside the burnable grid; skipped"), 2) << printed;
  EXPECT_EQ(bg_fire.burnableWidth, 8);
  EXPECT_EQ(bg_fire.burnableHeight, 8);
  // The map's cells in their loaded order (row, then column).
  ASSERT_EQ(comWorld.burnCellCount, 5u);
  for (uint32_t i = 0; i < comWorld.burnCellCount; ++i) {
    const com_burn_cell_t &c = comWorld.burnCells[i];
    // The first column and row belong to the grid and the end ones do not: -4 to 3 makes 8 each
    // way.
    const bool inside = c.column >= -4 && c.column < 4 && c.row >= -4 && c.row < 4;
    // The index holds a cell's place in the loaded list, so cells skipped at the border still use
    // up a number. Off the grid the answer is -1.
    EXPECT_EQ(BG_FireBurnableCellAt(c.column, c.row), inside ? static_cast<int>(i) : -1) << c.column << " " << c.row;
  }
  int found = 0;
  for (int y = -4; y < 4; ++y)
    for (int x = -4; x < 4; ++x) found += BG_FireBurnableCellAt(x, y) >= 0;
  // Three of the five loaded cells lie on the grid, which agrees with the two skip messages.
  EXPECT_EQ(found, 3);
  EXPECT_EQ(BG_FireBurnableCellAt(4, 0), -1);
  EXPECT_EQ(BG_FireBurnableCellAt(-5, -1), -1);
}

TEST_F(FireTest, AnEmptyOrInvertedBurnableGridHasNoIndex) {
  // The grid starts at -4 both ways, so an end of -4 makes it empty and -6 makes it inverted:
  // first in the columns, then in the rows, then empty in both.
  for (auto [maxX, maxY] : {std::pair{-4, 4}, {4, -6}, {-4, -4}}) {
    mapwriter::MapDescription d = firemaps::BurnField();
    d.burn.maxX = maxX, d.burn.maxY = maxY;
    // BG_FireInit keeps a burn map that is already there, so the manager has to be shut down
    // before another map is loaded.
    BG_FireShutdown();
    Load(d, "fire_nogrid");
    EXPECT_EQ(bg_fire.burnableIndex, nullptr);
    EXPECT_EQ(BG_FireBurnableCellAt(0, 0), -1);
    EXPECT_EQ(bg_fire.burnCellCount, 25);  // the burn map itself is the world's
    world_.reset();
  }
}

}  // namespace

namespace {

// The burn field with the world model's bounds in its map file replaced (map files are outside
// input).
mapwriter::MapDescription FieldWithWorldBounds(float minX, float minY, float maxX, float maxY) {
  mapwriter::MapDescription d = firemaps::BurnField();
  std::vector<mapwriter::BspLump> lumps = mapwriter::BuildLumps(d);
  // The models lump is taken from a normal build and only its first 24 bytes, the six floats of
  // the world's bounds, are changed, so the rest of it stays valid.
  mapwriter::BspLump models = *fixtures::FindLump(lumps, 37);
  const float bounds[6] = {minX, minY, -16, maxX, maxY, 0};
  memcpy(models.bytes.data(), bounds, sizeof(bounds));
  d.extraLumps.push_back(models);
  return d;
}

TEST_F(FireTest, AnEmptyInvertedOrBoundlessWorldGivesAnEmptyBurnMap) {
  const float inf = std::numeric_limits<float>::infinity();
  // Inverting both axes is the tricky case: 76800 units are 200 cells, so each side comes out as
  // -399 cells and the product is a positive 159201. Each side has to be checked, not just the
  // cell count. At 1e30 taking one cell off changes nothing in a float, so shrinking would go on
  // without end.
  struct Case {
    const char *what;
    float minX, minY, maxX, maxY;
  } cases[] = {
      {"inverted", 500, 500, -500, -500},
      {"inverted in y", -500, 500, 500, -500},
      {"inverted and tall", 38400 * 2, 38400 * 2, -38400 * 2, -38400 * 2},
      {"infinite", -inf, -inf, inf, inf},
      {"wider than float steps", -1e30f, -1e30f, 1e30f, 1e30f},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    BG_FireShutdown();
    world_.reset();
    const std::string printed = Load(FieldWithWorldBounds(c.minX, c.minY, c.maxX, c.maxY), "fire_bounds");
    EXPECT_NE(printed.find("world bounds give no burn map"), std::string::npos) << printed;
    EXPECT_EQ(bg_fire.burnCellCount, 0);
    EXPECT_EQ(bg_fire.burnCells, nullptr);
    const float at[3] = {0, 0, 0};
    // With no cells allocated, each entry point must get by without touching the map: lighting,
    // clearing, asking, updating with the display on, and the flash.
    EXPECT_FALSE(BG_FireIgniteAt(0, at, 0, 1.0f));
    BG_FireClearStaleBurnBit(at);
    EXPECT_FALSE(BG_FireIsBurning(at));
    Dvar_SetBool(DebugFireManager, true);
    // Past the next update time, so the throttle does not skip the update and hide the empty map
    // from it.
    SetTime(2000 + bg_fire.nextUpdateTime);
    BG_FireUpdate(0);
    BG_FirePlayFlamethrowerEffect(at);
    EXPECT_EQ(clDebug.clLines.num, 0);
  }
}

}  // namespace

namespace {

TEST_F(FireTest, TheMapWritersTextFormWritesABurnableGrid) {
  mapwriter::MapDescription d;
  std::string error;
  // The grid line gives the first column and row and then the end ones, which are not part of it:
  // 5 - (-3) and 6 - (-2) are both 8.
  ASSERT_TRUE(mapwriter::ParseDescription("material grass 16 1\n"
                                          "brush -760 -760 -16 800 800 0 0\n"
                                          "burngrid -3 -2 5 6\n"
                                          "burncell 4 5\n"
                                          "burncell -3 -2\n",
                                          &d, &error))
      << error;
  Load(d, "fire_text");
  EXPECT_EQ(comWorld.burnFirstColumn, -3);
  EXPECT_EQ(comWorld.burnFirstRow, -2);
  EXPECT_EQ(comWorld.burnEndColumn, 5);
  EXPECT_EQ(comWorld.burnEndRow, 6);
  ASSERT_EQ(comWorld.burnCellCount, 2u);
  // A cell given without further data is burnable throughout.
  for (int i = 0; i < 32; ++i) EXPECT_EQ(comWorld.burnCells[0].data[i], 0xFF);
  // The cell at (-3, -2) is written second but comes first once loaded, as the cells are ordered
  // by row and then column.
  EXPECT_EQ(BG_FireBurnableCellAt(-3, -2), 0);
  EXPECT_EQ(BG_FireBurnableCellAt(4, 5), 1);
  EXPECT_EQ(bg_fire.burnableWidth, 8);
  EXPECT_EQ(bg_fire.burnableHeight, 8);
  // A line with too few numbers, or with a word in place of one, must fail the whole parse.
  for (const char *bad : {"burngrid 1 2 3\n", "burncell 1\n", "burngrid a 1 2 3\n", "burncell 1 x\n"}) {
    mapwriter::MapDescription other;
    EXPECT_FALSE(mapwriter::ParseDescription(bad, &other, &error)) << bad;
  }
}

}  // namespace

namespace {

TEST_F(FireTest, WithEveryRecordBurningANewFireStillMarksItsSubCell) {
  Load(firemaps::BurnField(), "fire_field");
  int lit = 0;
  // Positions run 50 to a row, 24 units apart, so no two share a sub-cell. Time stands still
  // meanwhile, so no record is freed and the loop ends with all of them taken.
  for (int i = 0; lit < FIRE_MAX_RECORDS; ++i) {
    const float at[3] = {-700.0f + (i % 50) * 24.0f, -700.0f + (i / 50) * 24.0f, 0};
    lit += BG_FireIgniteAt(0, at, 0, 0.0f);
  }
  EXPECT_EQ(RecordsInUse(), FIRE_MAX_RECORDS);
  // The filled rows end at x = 476, so this position is still unburnt.
  const float extra[3] = {700, 700, 0};
  // The call still succeeds: the sub-cell is marked and the effect plays. Without a record,
  // though, this fire has no stages and can't spread.
  EXPECT_TRUE(BG_FireIgniteAt(0, extra, 0, 0.0f));
  EXPECT_TRUE(BG_FireIsBurning(extra));
  EXPECT_EQ(RecordAt(extra), nullptr);
  EXPECT_EQ(fx_leastLog.count, FIRE_MAX_RECORDS + 1);
  // With no record it is stale at once.
  BG_FireClearStaleBurnBit(extra);
  EXPECT_FALSE(BG_FireIsBurning(extra));
}

}  // namespace
