// The client's run-time dyn-ents: launching into the 256 slots under the spawned limit, the list of
// expiring debris and its 32 entries, the server's destroy command, the renderer's pose hooks and the
// game-state record.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include <vector>

#include "dynent_fixture.h"
#include "gfx/gfx_public.h"

namespace dynent_test {
namespace {

using DynEntRuntime = DynEntTest;

// Launches a cube, unrotated, at height 100 and at the given x, which is what the limit test uses
// to set distances from the view. The result is the id of the slot taken; tests that depend on
// getting one compare it with DYNENT_ID_NONE.
uint16_t Launch(float x) {
  const float quat[4] = {0, 0, 0, 1}, origin[3] = {x, 0, 100}, launch[3] = {0, 0, 10};
  return DynEntCl_CreateAndLaunch(FindModel("cube"), quat, origin, origin, launch, 0, nullptr);
}

TEST_F(DynEntRuntime, SpawnedSlotsAndTheirLimit) {
  Load({Cube("0 0 8")});
  const uint16_t first = Launch(10);
  EXPECT_EQ(first, 1) << "the first run-time slot follows the placed model";
  EXPECT_EQ(DynEnt_ClientCount(0), 2);
  const dynent_client_t &c = *DynEnt_GetClientState(first);
  EXPECT_EQ(c.flags, DYNENT_CL_PRESENT | DYNENT_CL_SOLID | DYNENT_CL_LINKED);
  EXPECT_NE(c.physObj, 0);
  // Ids 1, 2 and 3 are now in use after the placed cube at 0, so the client count of 4 is one past
  // the highest slot used and not a tally of live dyn-ents.
  const uint16_t second = Launch(20), third = Launch(30);
  EXPECT_EQ(DynEnt_ClientCount(0), 4);
  DynEntCl_FreeSpawned(second);
  EXPECT_EQ(DynEnt_ClientCount(0), 4) << "a slot below the last keeps the count";
  // Slot 2 is already free by now, yet the count goes from 4 to 3 and not to 2: freeing the last
  // slot takes off one and does not skip back over free slots below it.
  DynEntCl_FreeSpawned(third);
  EXPECT_EQ(DynEnt_ClientCount(0), 3) << "the last slot lowers it by one";
  EXPECT_EQ(DynEnt_GetClientState(third)->health, -1);
  EXPECT_EQ(DynEntCl_SpawnedCount(), 1);

  // With the limit 0 at most one run-time dyn-ent lives: each launch frees the one before.
  Dvar_SetInt(dynEntDvars.spawnedLimit, 0);
  // The older dyn-ent has to be freed before a slot is searched for, since the new one gets the
  // very slot that the old one held.
  const uint16_t next = Launch(40);
  EXPECT_NE(next, DYNENT_ID_NONE);
  EXPECT_EQ(DynEntCl_SpawnedCount(), 1) << "the one before went";
  EXPECT_EQ(next, first) << "its slot was the first free one";
  EXPECT_FLOAT_EQ(DynEnt_GetPose(next)->origin[0], 40);
  EXPECT_EQ(Launch(50), first);
  EXPECT_EQ(DynEntCl_SpawnedCount(), 1);
  // With the limit 2, the fourth launch frees the one farthest from the view.
  Dvar_SetInt(dynEntDvars.spawnedLimit, 2);
  // The survivor at x = 50 is now 950 from the view along x, while the next two are 100 and 50
  // away. Three may live under a limit of 2, so it is the launch at 990 that pushes out the one at
  // 50.
  view_[0] = 1000;
  const uint16_t near1 = Launch(900), near2 = Launch(950);
  EXPECT_EQ(DynEntCl_SpawnedCount(), 3);
  Launch(990);
  EXPECT_EQ(DynEntCl_SpawnedCount(), 3);
  EXPECT_TRUE(DynEnt_GetClientState(near1)->flags & DYNENT_CL_PRESENT);
  EXPECT_TRUE(DynEnt_GetClientState(near2)->flags & DYNENT_CL_PRESENT);
  DynEntCl_Shutdown(0);
  EXPECT_EQ(DynEntCl_SpawnedCount(), 0);
  EXPECT_EQ(DynEnt_ClientCount(0), 1);
  EXPECT_EQ(Phys_LeastBodyCount(), 0) << "shutdown releases every physics object";
}

TEST_F(DynEntRuntime, EventListDropsItsOldestAt32) {
  Load({});
  std::vector<uint16_t> ids;
  for (int i = 0; i < 32; ++i) {
    ids.push_back(Launch(static_cast<float>(i)));
    DynEntCl_AddEventEntity(ids.back());
    // Each entry gets its own start time, so the oldest is unambiguous. The 32 steps add up to
    // 320, far below the 25000 at which debris begins to sink, so nothing here leaves the list by
    // age.
    time_ += 10;
  }
  EXPECT_EQ(DynEntCl_TimedCount(), 32);
  // This is the 33rd live dyn-ent, still under the default spawned limit of 50, so it is the full
  // list and not that limit which frees ids[0].
  const uint16_t last = Launch(100);
  DynEntCl_AddEventEntity(last);
  EXPECT_EQ(DynEntCl_TimedCount(), 32);
  EXPECT_EQ(DynEnt_GetClientState(ids[0])->flags, 0) << "the oldest is freed at once";
  EXPECT_EQ(DynEnt_GetClientState(ids[1])->flags & DYNENT_CL_PRESENT, DYNENT_CL_PRESENT);
  EXPECT_EQ(DynEnt_GetClientState(last)->flags & DYNENT_CL_PRESENT, DYNENT_CL_PRESENT);
}

// Debris rests until its age passes 25000, then sinkTime counts age - 25000 up to 1000. At 30500
// the age is 25500 and sinkTime is 500; an age of 26000 is still present and 26001 is gone.
TEST_F(DynEntRuntime, ExpiringDebrisSinksThenVanishes) {
  Load({});
  time_ = 5000;
  const uint16_t id = Launch(0);
  DynEntCl_AddTimed(id);
  struct Step {
    int at;
    uint16_t sinkTime;
    bool present;
  } steps[] = {{5000 + 25000, 0, true}, {5000 + 25500, 500, true}, {5000 + 26000, 1000, true}, {5000 + 26001, 0, false}};
  for (const Step &s : steps) {
    SCOPED_TRACE(s.at);
    time_ = s.at;
    DynEntCl_Frame(0);
    const dynent_client_t &c = *DynEnt_GetClientState(id);
    EXPECT_EQ((c.flags & DYNENT_CL_PRESENT) != 0, s.present);
    // The sinkTime of the last step is a filler, because the slot has been freed by then.
    if (s.present) {
      EXPECT_EQ(c.sinkTime, s.sinkTime);
    }
  }
  EXPECT_EQ(DynEntCl_TimedCount(), 0);
}

// The client's time follows the server's, which can jump across the int range: debris launched
// at one end is long expired at the other, and a jump back makes none of it older.
TEST_F(DynEntRuntime, DebrisAgesAcrossTheWholeClockRange) {
  Load({});
  // The age must be computed wider than 32 bits. From -2000000000 to 2000000000 it is 4000000000,
  // which would wrap to -294967296 and look young; the reverse jump is -4000000000, which would
  // wrap to 294967296 and look expired.
  const struct {
    int launched, now;
    bool present;
  } cases[] = {
      {-2000000000, 2000000000, false},
      {INT_MIN, INT_MAX, false},
      {2000000000, -2000000000, true},
      {INT_MAX, INT_MIN, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.launched << " to " << c.now);
    time_ = c.launched;
    const uint16_t id = Launch(0);
    DynEntCl_AddTimed(id);
    time_ = c.now;
    DynEntCl_Frame(0);
    EXPECT_EQ((DynEnt_GetClientState(id)->flags & DYNENT_CL_PRESENT) != 0, c.present);
    EXPECT_EQ(DynEntCl_TimedCount(), c.present ? 1 : 0);
    // Debris that survives its case is freed, which also takes it off the timed list, so the next
    // case can expect exactly one entry again.
    if (c.present) DynEntCl_FreeSpawned(id);
  }
}

// The command is refused for a kind that does not exist, a negative index, index 1 of the models,
// which is a free run-time slot, and an index past the single brush. The accepted case comes last,
// so the states checked afterwards also show that the refused ones did no harm.
TEST_F(DynEntRuntime, ServerCommandDestroys) {
  Load({Cube("0 0 8"), Brush("*1")});
  const float hit[3] = {0, 0, 8}, dir[3] = {1, 0, 0};
  struct Case {
    int index, kind;
    bool accepted;
  } cases[] = {{0, 2, false}, {-1, 0, false}, {1, 0, false}, {5, 1, false}, {0, 1, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.index << " " << c.kind);
    EXPECT_EQ(DynEntCl_HandleServerCommand(0, c.index, c.kind, hit, dir), c.accepted);
  }
  const dynent_client_t &brush = *DynEnt_GetClientState(DynEnt_MakeId(0, 1));
  EXPECT_EQ(brush.flags & (DYNENT_CL_SOLID | DYNENT_CL_LINKED), 0);
  EXPECT_EQ(brush.flags & DYNENT_CL_PRESENT, DYNENT_CL_PRESENT) << "presence stays";
  EXPECT_EQ(DynEnt_GetClientState(0)->flags & DYNENT_CL_SOLID, DYNENT_CL_SOLID);
  const float s[3] = {0, -100, 8}, e[3] = {0, -500, 8};
  EXPECT_FALSE(DynEntCl_BulletTrace(0, 5, s, e, 10, false)) << "no longer solid";
}

TEST_F(DynEntRuntime, RendererReadsThePoses) {
  Load({Cube("0 0 8", {{"angles", "0 90 0"}}), Brush("*1")});
  ASSERT_TRUE(gfx_hooks.dynEntModelPose && gfx_hooks.dynEntModelSphere && gfx_hooks.dynEntBrushBounds);
  const XModel *model = nullptr;
  float quat[4], origin[3], centre[3], radius = 0;
  // The fades start at 1 and the surface count further down at -1, so the zeros expected later can
  // only have been written by the hooks.
  uint16_t fades[2] = {1, 1};
  ASSERT_TRUE(gfx_hooks.dynEntModelPose(0, &model, quat, origin, fades));
  EXPECT_EQ(model, FindModel("cube"));
  EXPECT_NEAR(quat[2], std::sqrt(0.5f), 1e-5f);
  EXPECT_FLOAT_EQ(origin[2], 8);
  EXPECT_EQ(fades[0], 0);
  EXPECT_EQ(fades[1], 0);
  ASSERT_TRUE(gfx_hooks.dynEntModelSphere(0, centre, &radius));
  // The sphere encloses the whole cube: with a half extent of 8, the distance from centre to
  // corner is 8 times the square root of 3, about 13.86.
  EXPECT_FLOAT_EQ(radius, 8 * std::sqrt(3.0f));
  EXPECT_FALSE(gfx_hooks.dynEntModelPose(1, &model, quat, origin, fades)) << "a free run-time slot draws nothing";
  float mins[3], maxs[3];
  int surfaces = -1;
  ASSERT_TRUE(gfx_hooks.dynEntBrushBounds(0, mins, maxs, &surfaces));
  float lo[3], hi[3];
  CM_ModelBounds(1, lo, hi);
  EXPECT_FLOAT_EQ(mins[1], lo[1]) << "the submodel's box at its unmoved placement";
  EXPECT_FLOAT_EQ(maxs[2], hi[2]);
  EXPECT_EQ(surfaces, 0) << "no renderer world is loaded here";

  // A moved dyn-ent is drawn where it went, and a sinking one carries its fade.
  const uint16_t id = Launch(50);
  DynEntCl_AddTimed(id);
  Phys_LeastSetSchedule({100.0f, -1, false});
  // The age becomes 25500, so the same frame both moves the falling body and sets its sink time to
  // 500, which the hook passes on as the second fade.
  time_ += 25500;
  DynEntCl_Frame(0);
  ASSERT_TRUE(gfx_hooks.dynEntModelPose(id, &model, quat, origin, fades));
  EXPECT_LT(origin[2], 100 - 1000);
  EXPECT_EQ(fades[1], 500);
  const float hit[3] = {0, 0, 8}, dir[3] = {1, 0, 0};
  DynEntCl_Damage(1, 0, 0, 0, hit, dir);
  EXPECT_TRUE(gfx_hooks.dynEntModelPose(0, &model, quat, origin, fades)) << "clutter is never destroyed";
}

// The record is a list of entries closed by a two-byte end marker. An entry holds a two-byte id,
// low byte first, twelve bytes of origin, four quaternion bytes and one more byte.
TEST_F(DynEntRuntime, GameStateRecord) {
  Load({Cube("0 0 8"), Brush("*1")});
  uint8_t buffer[256];
  msg_t msg;
  MSG_Init(&msg, buffer, sizeof(buffer));
  DynEnt_WriteGameState(&msg);
  ASSERT_EQ(msg.cursize, 2) << "nothing moved: the end marker alone";
  EXPECT_EQ(buffer[0], 0xff);
  EXPECT_EQ(buffer[1], 0xff);

  dynent_pose_t &brush = *DynEnt_GetPose(DynEnt_MakeId(0, 1));
  brush.origin[0] += 5;
  // The value is copied because brush refers to the live pose, which the restart below puts back
  // to its definition.
  const float moved = brush.origin[0];
  dynent_pose_t &cube = *DynEnt_GetPose(0);
  // Moving 0.005 along each axis is a distance of about 0.0087, too small for the writer to count
  // as moved.
  for (int k = 0; k < 3; ++k) cube.origin[k] += 0.005f;
  const uint16_t debris = Launch(500);
  ASSERT_NE(debris, DYNENT_ID_NONE);
  MSG_Init(&msg, buffer, sizeof(buffer));
  DynEnt_WriteGameState(&msg);
  EXPECT_EQ(msg.cursize, 2 + 12 + 4 + 1 + 2) << "one resting brush; the small move and the debris stay out";
  EXPECT_EQ(buffer[0] | buffer[1] << 8, DynEnt_MakeId(0, 1));
  // The identity quaternion (0, 0, 0, 1): bytes 128, 128, 128, 0 after the origin's 12 bytes.
  EXPECT_EQ(buffer[14], 128);
  // Zero is stored as 128, and 1 would need 256, which wraps to 0 in a byte. Reading that 0 gives
  // -1, and (0, 0, 0, -1) is the same rotation as the identity.
  EXPECT_EQ(buffer[17], 0);

  // The restart returns the brush to its definition placement, so the moved origin found
  // afterwards must have come from the message.
  DynEntCl_InitEntities();
  msg_t in;
  MSG_InitReadOnly(&in, buffer, msg.cursize);
  MSG_BeginReading(&in);
  DynEnt_ReadGameState(&in, 0);
  EXPECT_FALSE(in.overflowed);
  EXPECT_FLOAT_EQ(DynEnt_GetPose(DynEnt_MakeId(0, 1))->origin[0], moved);
  EXPECT_NE(moved, DynEnt_GetDef(DynEnt_MakeId(0, 1))->origin[0]);
  EXPECT_FLOAT_EQ(DynEnt_GetPose(DynEnt_MakeId(0, 1))->quat[3], -1) << "a component of 1 comes back as -1";
  // A truncated record ends the read with the overflow flag and moves nothing past it.
  DynEntCl_InitEntities();
  // Six bytes hold the id and the first four of the twelve origin bytes, so the reader runs out in
  // the middle of an entry.
  MSG_InitReadOnly(&in, buffer, 6);
  MSG_BeginReading(&in);
  DynEnt_ReadGameState(&in, 0);
  EXPECT_TRUE(in.overflowed);
}

// A map's angles reach the record's quaternion bytes: ones sscanf read as NaN or infinite give
// NaN components, written as 0 (the undefined-behaviour sanitizer sees the conversion they were).
TEST_F(DynEntRuntime, GameStateRecordOfNaNAngles) {
  for (const char *angles : {"nan 0 0", "0 inf 0"}) {
    SCOPED_TRACE(angles);
    Load({Brush("*1", {{"angles", angles}})});
    dynent_pose_t &brush = *DynEnt_GetPose(DynEnt_MakeId(0, 1));
    ASSERT_TRUE(std::isnan(brush.quat[0]) || std::isnan(brush.quat[3]));
    // Without this move the brush would count as unmoved and be left out, and no quaternion bytes
    // would be written at all.
    brush.origin[0] += 5;
    uint8_t buffer[256];
    msg_t msg;
    MSG_Init(&msg, buffer, sizeof(buffer));
    DynEnt_WriteGameState(&msg);
    ASSERT_EQ(msg.cursize, 2 + 12 + 4 + 1 + 2);
    for (int k = 0; k < 4; ++k) {
      // Bad angles need not spoil all four components, so the byte is checked just where the
      // component is NaN. Offset 14 follows the id and the origin, and 128 is the byte for 0.
      if (std::isnan(brush.quat[k])) {
        EXPECT_EQ(buffer[14 + k], 128) << k;
      }
    }
    // Client state is shut down and the records are cleared so that the next angles start from a
    // fresh load.
    DynEntCl_Shutdown(0);
    DynEnt_ClearEntities();
  }
}

}  // namespace
}  // namespace dynent_test
