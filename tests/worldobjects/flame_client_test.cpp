// The client's flames: the stream follows the weapon it is fired from, bursts start new streams,
// fire is drawn in batches of two or more, and the view model kicks back while firing.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <vector>

#include "database/database_public.h"

#include "effects/effects_public.h"
#include "flame_test_support.h"
#include "universal/universal_public.h"

namespace {

using flametest::CountList;
using flametest::PlainTable;
using flametest::ResetFlames;

// Flame state and dvars are global to the process, so each test starts from reset pools and reads
// the results straight out of flame_globals.
class FlameClient : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetFlames();
    Flame_RegisterDvars();
  }
  void TearDown() override {
    // Tests below turn these dvars around. Putting them back here rather than at the end of a test
    // also covers a test that stops early at a failed ASSERT.
    Dvar_SetBoolByName("flame_render", true);
    Dvar_SetBoolByName("flame_test", false);
    ResetFlames();
  }
  // One frame's input for a weapon held 40 units above its owner. The angles stay zero from the
  // initializer, which fires along +x, so a change in y can come only from the y passed in.
  static flame_client_input_t Input(const flame_table_t *table, bool firing, int time, float y) {
    flame_client_input_t in{};
    in.firing = firing;
    in.firstPerson = true;
    in.table = table;
    in.hitDamage = 3;
    Vec3Set(in.origin, 0, y, 40);
    Vec3Set(in.ownerPos, 0, y, 0);
    in.tagFound = true;
    Vec3Copy(in.origin, in.tagOrigin);
    in.time = time;
    return in;
  }
};

TEST_F(FlameClient, TheStreamFollowsTheWeaponItIsFiredFrom) {
  const flame_table_t table = PlainTable();
  flame_side_t &client = flame_globals.sides[FLAME_SIDE_CLIENT];
  for (int frame = 0; frame < 10; ++frame) {
    // Frames are 20 ms apart, so at one chunk per 10 ms each frame after the first adds two: frame
    // 0 has 1 chunk, frame 1 has 3, frame 9 has 19.
    const int t = 1000 + 20 * frame;
    const float y = 8.0f * static_cast<float>(frame);  // strafing along y
    Flame_ClientFrame(t);
    const flame_client_input_t in = Input(&table, true, t, y);
    Flame_EntityUpdate(0, 4, &in);
    // Starts as the opposite of what is expected, so the check below also proves that the call
    // wrote it.
    bool firing = false;
    float origin[3];
    int chunks = 0;
    ASSERT_TRUE(Flame_ClientEntityInfo(4, &firing, origin, &chunks)) << frame;
    EXPECT_TRUE(firing);
    EXPECT_FLOAT_EQ(origin[1], y) << frame;
    EXPECT_EQ(chunks, frame == 0 ? 1 : 1 + 2 * frame) << frame << ": one chunk every 10 ms";
    // The chunk list runs from the newest to the oldest. records[0] is entity 4's because no other
    // entity has been updated since the reset.
    const flame_particle_t *newest = client.records[0].stream->chunks;
    EXPECT_FLOAT_EQ(newest->origin[1], y) << frame << ": the newest chunk leaves the muzzle";
    EXPECT_FLOAT_EQ(newest->origin[2], 40.0f) << frame;
    EXPECT_EQ(client.records[0].stream->owner, 4);
    EXPECT_EQ(client.records[0].stream->hitDamage, 3);
  }
  EXPECT_EQ(flame_globals.sides[FLAME_SIDE_SERVER].streams.used, 0) << "the client fires only its own side";
  // Releasing keeps the record but forgets the stream; its chunks fly on.
  const flame_client_input_t off = Input(&table, false, 1200, 80);
  // No client frame runs between the last shot at 1180 and this release, so nothing ages the
  // chunks. The record lets go of its stream, which gives a count of 0, but the stream keeps its
  // pool slot for the chunks in flight.
  Flame_EntityUpdate(0, 4, &off);
  bool firing = true;
  float origin[3];
  int chunks = -1;
  ASSERT_TRUE(Flame_ClientEntityInfo(4, &firing, origin, &chunks));
  EXPECT_FALSE(firing);
  EXPECT_EQ(chunks, 0);
  EXPECT_FLOAT_EQ(origin[1], 80.0f) << "not firing it follows where the weapon is held";
  EXPECT_EQ(client.streams.used, 1);
  // flame_test makes every gas weapon fire.
  Dvar_SetBoolByName("flame_test", true);
  // The input is the same released one as before, so only the dvar can have caused the firing. It
  // opens a second stream beside the one still in flight, hence two in use.
  Flame_EntityUpdate(0, 4, &off);
  ASSERT_TRUE(Flame_ClientEntityInfo(4, &firing, origin, &chunks));
  EXPECT_TRUE(firing);
  EXPECT_EQ(client.streams.used, 2);
  // A weapon without a flame table takes no record.
  flame_client_input_t none = Input(nullptr, true, 1300, 0);
  // Entity 6 has not been seen before, so a record found for it could only come from this call,
  // although firing is true.
  Flame_EntityUpdate(0, 6, &none);
  EXPECT_FALSE(Flame_ClientEntityInfo(6, nullptr, nullptr, nullptr));
}

// The particles are taken from the pools by hand instead of being fired, which makes their number
// exact for each case.
TEST_F(FlameClient, FireIsDrawnOnlyInBatchesOfTwoOrMoreAndNotAtAllWithRenderingOff) {
  flame_table_t table = PlainTable();
  flame_stream_t *stream = flame_globals.sides[FLAME_SIDE_CLIENT].streams.Alloc();
  stream->table = &table;
  // Fire is collected for drawing under the registration of its table. A particle that is
  // allocated but not linked to reg->fire would not be in the batch counted here.
  flame_registration_t *reg = Flame_RegisterTable(table.name);
  struct Case {
    const char *what;
    int fires;
    bool render;
    int sprites;
  } cases[] = {
      {"one fire particle draws nothing", 1, true, 0},
      {"two draw both", 2, true, 2},
      {"rendering off draws nothing", 2, false, 0},
  };
  for (const Case &c : cases) {
    while (reg->fire) Flame_FreeFire(reg->fire);
    for (int i = 0; i < c.fires; ++i) {
      flame_particle_t *p = flame_globals.fire.Alloc();
      p->flags = FLAME_KIND_FIRE;
      p->stream = stream;
      p->size = 4;
      Flame_LinkOwner(p, &reg->fire);
    }
    Dvar_SetBoolByName("flame_render", c.render);
    // Starts the sprite count from zero. Without it the two sprites of the second case would still
    // be counted in the third, which expects none.
    FX_SpriteBegin();
    const float view[3] = {0, 0, 0};
    Flame_Draw(0, view, view);
    EXPECT_EQ(FX_SpriteCount(), c.sprites) << c.what;
  }
  FX_SpriteBegin();
}

// The kick is kept between calls and not in the origin. A firing step of 100 ms moves it by 5 * 1
// * 0.1 = 0.5 toward -5, and a recovering one by 5 * 3 * 0.1 = 1.5 toward zero.
TEST_F(FlameClient, TheViewModelKicksBackWhileFiringAndRecoversToRest) {
  const float axis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  struct Step {
    bool firing;
    int frametime;
    float kick;  // the first component after the step; offset -5, speed 1, recover 3
  } steps[] = {
      {true, 100, -0.5f}, {true, 100, -1.0f}, {true, 10000, -5.0f},  // clamped at the offset
      {false, 100, -3.5f}, {false, 1000, 0.0f},                     // passing zero stops at rest
      {false, 100, 0.0f},
  };
  // The steps build on each other and must run in this order: -5 recovers to -3.5, and the next
  // second would give back 15, far past zero.
  for (const Step &s : steps) {
    // A fresh origin for each step, since the call adds the whole current kick to it and not just
    // the change.
    float origin[3] = {10, 20, 30};
    Flame_ApplyViewKick(s.firing, s.frametime, axis, origin);
    EXPECT_NEAR(origin[0], 10.0f + s.kick, 1e-4f) << s.firing << " " << s.frametime;
    EXPECT_FLOAT_EQ(origin[1], 20.0f) << "a zero component never moves";
    EXPECT_FLOAT_EQ(origin[2], 30.0f);
  }
  // The offset runs along the view model's own axes.
  const float turned[3][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
  // The last step above left the kick at rest, so this one is again -0.5. The first axis now
  // points along world y, and the kick lands there.
  float origin[3] = {0, 0, 0};
  Flame_ApplyViewKick(true, 100, turned, origin);
  EXPECT_NEAR(origin[1], -0.5f, 1e-4f);
  EXPECT_NEAR(origin[0], 0.0f, 1e-4f);
}

// A rate of 2 per second crosses from 0 to 1 in 500 ms, so a step of 250 ms moves the fade by 0.5.
// Each call first moves the fade and then sets the new target, which is why the steps at 1000 and
// 2100 change nothing yet.
TEST_F(FlameClient, TheLoopsCrossFadeWithinHalfASecondOfPressingAndReleasing) {
  const flame_table_t table = PlainTable();
  flame_entity_record_t *r = Flame_GetRecord(FLAME_SIDE_CLIENT, 8, true);
  ASSERT_NE(r, nullptr);
  EXPECT_FLOAT_EQ(r->fadeRate, 2.0f);
  for (int h : r->sounds) EXPECT_EQ(h, -1);
  // Three different values, so the 6 expected in soundPos[1] can only be this origin's y.
  Vec3Set(r->lastOrigin, 5, 6, 7);
  struct Step {
    int time;
    bool firing;
    float fade;  // after the step: the fade moves toward the target the previous step set
  } steps[] = {
      {1000, true, 0.0f}, {1250, true, 0.5f}, {1500, true, 1.0f}, {2000, true, 1.0f},
      {2100, false, 1.0f}, {2350, false, 0.5f}, {2600, false, 0.0f},
  };
  for (const Step &s : steps) {
    Flame_UpdateSounds(r, 0, s.firing, s.time, &table);
    EXPECT_NEAR(r->fade, s.fade, 1e-5f) << s.time;
    EXPECT_FLOAT_EQ(r->fadeTarget, s.firing ? 1.0f : 0.0f) << s.time;
    EXPECT_EQ(r->prevFiring, s.firing) << s.time;
    EXPECT_EQ(r->lastSoundTime, s.time) << s.time;
    EXPECT_FLOAT_EQ(r->soundPos[1], 6.0f) << s.time << ": without a stream the sound sits at the muzzle";
  }
  // A fade rate of 0 jumps straight to the target.
  r->fadeRate = 0.0f;
  // Fade and target are both 0 from the last release. With a rate of 0 the target set by this very
  // call already counts, without the delay of one step seen above.
  Flame_UpdateSounds(r, 0, true, 2700, &table);
  EXPECT_FLOAT_EQ(r->fade, 1.0f);
}

// The client's time follows the server's, which can jump across the int range: the loops' fade
// takes the whole time that went by, where the difference wrapped to a step back before.
TEST_F(FlameClient, TheLoopsFadeAcrossTheWholeClockRange) {
  const flame_table_t table = PlainTable();
  // Both spans are longer than an int can hold: as 32-bit differences they would come out as
  // -294967296 and -2.
  const struct { int from, to; } cases[] = {{-2000000000, 2000000000}, {INT_MIN + 1, INT_MAX}};
  for (const auto &c : cases) {
    flame_entity_record_t *r = Flame_GetRecord(FLAME_SIDE_CLIENT, 9, true);
    ASSERT_NE(r, nullptr);
    r->lastSoundTime = 0;
    // Both cases use entity 9, so the fade is put back to 0; otherwise the 1 left by the first
    // case could pass for the second's result.
    r->fade = 0.0f;
    Flame_UpdateSounds(r, 0, true, c.from, &table);
    Flame_UpdateSounds(r, 0, true, c.to, &table);
    EXPECT_FLOAT_EQ(r->fade, 1.0f) << c.from << " to " << c.to;
    EXPECT_EQ(r->lastSoundTime, c.to);
  }
}

TEST_F(FlameClient, AServerStreamTakesItsDripsAlongWhileClientDripsOutliveTheirs) {
  const flame_table_t table = PlainTable();
  for (int side : {FLAME_SIDE_SERVER, FLAME_SIDE_CLIENT}) {
    flame_side_t &s = flame_globals.sides[side];
    flame_stream_t *stream = s.streams.Alloc();
    stream->table = &table;
    flame_particle_t *drip = s.drips.Alloc();
    drip->stream = stream;
    drip->flags = FLAME_KIND_DRIPS;
    // Releases the stream directly, with one drip hanging on it. The stream's slot is freed on
    // both sides, but the drip's only on the server.
    Flame_ReleaseStream(side, stream);
    EXPECT_EQ(s.streams.used, 0) << side;
    EXPECT_EQ(s.drips.used, side == FLAME_SIDE_SERVER ? 0 : 1) << side;
    EXPECT_EQ(stream->table, &table) << side << ": a released record's table stays readable";
  }
}

// At namespace scope because the hook below is a lambda without captures and can reach only such
// variables.
std::vector<std::array<float, 4>> debugColors;

TEST_F(FlameClient, DebugRenderingReplacesSmokeWithGreyOutlines) {
  flame_table_t table = PlainTable();
  flame_stream_t *stream = flame_globals.sides[FLAME_SIDE_CLIENT].streams.Alloc();
  stream->table = &table;
  // Unlike the fire particles above, a puff is linked to no registration: being in the smoke pool
  // is enough for it to be drawn.
  flame_particle_t *puff = flame_globals.smoke.Alloc();
  puff->flags = FLAME_KIND_SMOKE;
  puff->stream = stream;
  puff->size = 8;
  puff->startTime = 0;
  puff->time = 500;
  puff->endTime = 1000;
  puff->fadeIn = 0.2f;
  puff->fadeOut = 0.8f;
  puff->maxAlpha = 0.5f;
  puff->brightness = 1.0f;
  flame_client_hooks_t hooks{};
  hooks.debugLine = [](const float *, const float *, const float *color) {
    debugColors.push_back({color[0], color[1], color[2], color[3]});
  };
  Flame_SetClientHooks(&hooks);
  struct Case {
    int debug;
    int sprites;
    int greyLines;
  } cases[] = {{0, 1, 0}, {1, 0, 4}, {2, 0, 4}};
  for (const Case &c : cases) {
    Dvar_SetIntByName("flame_debug_render", c.debug);
    debugColors.clear();
    FX_SpriteBegin();
    const float view[3] = {0, 0, 0};
    Flame_Draw(0, view, view);
    EXPECT_EQ(FX_SpriteCount(), c.sprites) << c.debug;
    int grey = 0;
    // Adds 1 for each line that is exactly mid grey, so debug lines of other colours do not upset
    // the count.
    for (const auto &col : debugColors) grey += col[0] == 0.5f && col[1] == 0.5f && col[2] == 0.5f;
    EXPECT_EQ(grey, c.greyLines) << c.debug;
    // An alpha of 0.5 gives 127.5 of 255, which is cut to 127 on its way through a byte.
    if (c.sprites) {
      // Halfway through its life, between fade-in and fade-out: full alpha of 0.5.
      EXPECT_NEAR(FX_Sprites()[0].color[3], 127.0f / 255.0f, 1e-4f);
      EXPECT_FLOAT_EQ(FX_Sprites()[0].color[0], 1.0f);
    }
  }
  // TearDown does not restore this dvar, so the test does it itself.
  Dvar_SetIntByName("flame_debug_render", 0);
  FX_SpriteBegin();
}

TEST_F(FlameClient, RibbonsJoinTheFlashTagToTheStreamAndStartAtTheWorldOriginWithoutATag) {
  material_t fuel{}, fuel2{};
  fuel.name = "flame_test_fuel";
  fuel2.name = "flame_test_fuel2";
  flame_table_t table = PlainTable();
  table.streamFuel = &fuel;
  table.streamFuel2 = &fuel2;
  table.flameVar_streamFuelLength = 500.0f;
  table.flameVar_streamFuelNumSegments = 8.0f;
  table.flameVar_streamFuelAnimLoopTime = 1.0f;
  table.flameVar_streamFuelSizeStart = 2.0f;
  table.flameVar_streamFuelSizeEnd = 6.0f;
  struct Case {
    const char *what;
    bool tagFound;
    float segments;
    // Both fuel materials are set, yet a stream that draws is expected to add just one beam.
    int beams;
  } cases[] = {
      {"from the flash tag", true, 8, 1},
      {"no tag: from the world origin", false, 8, 1},
      {"segments beyond the point array draw nothing", true, 129, 0},
      {"fewer than two segments draw nothing", true, 1, 0},
  };
  for (const Case &c : cases) {
    ResetFlames();
    // The beam list is emptied for each case, so beamCount holds this case's beams alone.
    FX_ClearBeamLists(0);
    table.flameVar_streamFuelNumSegments = c.segments;
    // Fired from (0, 0, 40) along +x for 100 ms: chunks out to 100 units.
    for (int t = 1000; t <= 1100; t += 20) {
      flame_client_input_t in = Input(&table, true, t, 0);
      // tagOrigin still holds the muzzle at height 40, so a beam starting at height 0 shows that
      // it is not read without a tag.
      in.tagFound = c.tagFound;
      Flame_ClientFrame(t);
      Flame_EntityUpdate(0, 70, &in);  // not a player: chunks 12 units apart join the ribbon
    }
    const float view[3] = {0, 0, 0};
    Flame_Draw(0, view, view);
    // An ASSERT, because beams[0] is read next and must exist.
    ASSERT_EQ(fx_leastLists[0].beamCount, c.beams) << c.what;
    if (!c.beams) continue;
    const fx_beam_t &beam = fx_leastLists[0].beams[0];
    EXPECT_FLOAT_EQ(beam.begin[2], c.tagFound ? 40.0f : 0.0f) << c.what;
    EXPECT_FLOAT_EQ(beam.begin[0], 0.0f) << c.what;
    EXPECT_GT(beam.end[0], 50.0f) << c.what << ": out along the stream";
    // Eight sample points are joined by seven segments.
    EXPECT_EQ(beam.segmentCount, 7) << c.what;
    EXPECT_FLOAT_EQ(beam.beginWidth, 2.0f) << c.what;
    EXPECT_FLOAT_EQ(beam.endWidth, 6.0f) << c.what;
    EXPECT_NE(beam.material, 0) << c.what;
    const flame_stream_t *stream = flame_globals.sides[FLAME_SIDE_CLIENT].records[0].stream;
    EXPECT_FLOAT_EQ(stream->fuelPoints[0][0], beam.begin[0]) << c.what << ": the first sample is the start";
    // Samples may share an x but must not step back, or the ribbon would fold over itself.
    for (int k = 1; k < 8; ++k) EXPECT_GE(stream->fuelPoints[k][0], stream->fuelPoints[k - 1][0]) << c.what << k;
  }
  FX_ClearBeamLists(0);
}

}  // namespace
