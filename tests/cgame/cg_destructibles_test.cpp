// Client destructibles in the client game: a destructible script mover's model instance holds its
// pieces, spring motion turns the piece's bone in the skeleton, the tread piece's model index, the
// server's hit and disable events through the event table, the entity reset, and client-side
// destructible map entities.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "bgame/bgame_public.h"
#include "cgame/cg_frame.h"
#include "cgame/cg_script.h"
#include "cgame/cg_vehicles.h"
#include "cg_entities_fixture.h"
#include "worldobjects/worldobjects_public.h"

namespace {

// Each test places script movers flagged as destructible, asks CG_GetEntityDObjFor for the model
// instance, and checks the instance's model count together with the record that building it leaves
// on the entity. The fixture writes a two-piece definition before the client game starts: piece 0
// is a plain base, and piece 1 is labelled, sprung and attached at j_hip. Damage goes in directly
// through DestructibleCl_Damage or as events through CG_EntityEvent, and the instance is then
// fetched again to see what is left.
constexpr int kDestructibleFlag = 0x20000;
constexpr int kBurned = 17;

void WriteText(const std::string &path, const std::string &text) {
  fixtures::WriteFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// SetUp installs this as the registerModel asset hook; both allocator arguments are the hunk's.
void *RegisterModel(const char *name) { return XModelFindOrLoad(name, XModelHunkAlloc, XModelHunkAlloc); }

// SetUp refills this for each test and hands its address to Hunk_AddFileData; static storage keeps
// that address valid through the whole test.
phys_constraints_t g_shake;

class ClientDestructibles : public cgtest::EntitiesMapTest {
 protected:
  void SetUp() override {
    EntitiesMapTest::SetUp();
    // The hooks are global, so they are saved before being changed and TearDown puts them back for
    // later tests.
    saved_ = info_assetHooks;
    info_assetHooks.registerModel = RegisterModel;
    WriteText("destructiblepiece/cg_base", "DESTRUCTIBLEPIECE\\model\\cg_rig");
    WriteText("destructiblepiece/cg_tread",
              "DESTRUCTIBLEPIECE\\model\\cg_rig\\breakHealth\\50\\modelD1\\cg_rig\\breakHealthD1\\0");
    WriteText("destructibledef/cg_crate",
              "DESTRUCTIBLEDEF\\piece0\\cg_base\\piece0Health\\100\\piece1\\cg_tread\\piece1Health\\40"
              "\\piece1AttachBone\\j_hip\\pieceLabel1\\left_tread\\physConstraint1\\cg_shake");
    // Set before StartOnEntitiesMap, so the definition's name is already among the config strings
    // when the client game starts.
    strings_[CS_DESTRUCTIBLES] = "cg_crate";
    StartOnEntitiesMap(1025);
    // A spring with a slow return, so the bone is still turned a frame later.
    g_shake = phys_constraints_t{};
    g_shake.name = "cg_shake";
    g_shake.constraints[0].type = 6;
    const float power = 1.0f, damp = 0.1f;
    // The two floats lie at byte offsets 108 and 112 of the constraint's raw data; memcpy writes
    // them without aliasing or alignment trouble.
    memcpy(g_shake.constraints[0].raw + 108, &damp, sizeof(float));
    memcpy(g_shake.constraints[0].raw + 112, &power, sizeof(float));
    Hunk_AddFileData("cg_shake", 8, &g_shake, [](int size) { return Hunk_AllocAlign(size, 8); });
  }
  void TearDown() override {
    // The records go first, while the hooks and the client game they were built under are still in
    // place.
    DestructibleCl_FreeAll();
    info_assetHooks = saved_;
    EntitiesMapTest::TearDown();
  }
  centity_t &PlaceCrate(int number) {
    centity_t &cent = Place(number, ET_SCRIPTMOVER, 0);
    cent.nextState.lerp.eFlags = kDestructibleFlag;
    cent.nextState.un1.value = 0;
    // Place copied the states before the flag was set, so they are copied again to keep both
    // alike.
    cent.currentState = cent.nextState;
    return cent;
  }
  info_asset_hooks_t saved_{};
};

TEST_F(ClientDestructibles, TheInstanceHoldsThePiecesAndASpringTurnsThePiecesBone) {
  centity_t &cent = PlaceCrate(300);
  DObj *obj = CG_GetEntityDObjFor(300, 0, ET_SCRIPTMOVER, rig_);
  ASSERT_NE(obj, nullptr);
  ASSERT_EQ(obj->modelCount, 2);
  ASSERT_NE(cent.destructible, nullptr);
  // The index is one-based and 0 means no record, which is why the override query below subtracts
  // 1.
  ASSERT_NE(cent.pose.destructibleIndex, 0);
  EXPECT_EQ(CG_VehicleTreadModel(&cent, obj), 1);

  uint8_t hip = 0;
  ASSERT_TRUE(DObjGetBoneIndex(obj, Scr_FindLowercaseString("j_hip", SCRIPTINSTANCE_SERVER), &hip));
  float restAxis[3][3], restOrigin[3];
  // A skeleton is computed once per skeleton frame, so a new frame makes this rest pose a fresh
  // one.
  CG_StartSkeletonFrame(0);
  ASSERT_TRUE(CG_DObjGetWorldBoneMatrix(obj, &cent.pose, hip, restAxis, restOrigin));

  // A burn on the piece kicks its spring: the bone turns on its first and third axes.
  const float dir[3] = {0, 0, 1}, point[3] = {0, 0, 0};
  DestructibleCl_Damage(0, 300, 1, dir, point, 1, kBurned);
  // Ten steps of 100 ms give the spring one second to move.
  for (int i = 0; i < 10; ++i) DestructibleCl_Frame(100);
  destructible_bone_override_t overrides[32];
  ASSERT_EQ(DestructibleCl_GetBoneOverrides(cent.pose.destructibleIndex - 1, overrides, 32), 1);
  // Without a new skeleton frame the matrix query would return the rest pose already computed.
  CG_StartSkeletonFrame(0);
  float axis[3][3], origin[3];
  ASSERT_TRUE(CG_DObjGetWorldBoneMatrix(obj, &cent.pose, hip, axis, origin));
  // The turn is measured as the largest change in any of the nine axis elements, so its direction
  // does not matter.
  float moved = 0.0f;
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) moved = std::fmax(moved, std::fabs(axis[i][k] - restAxis[i][k]));
  EXPECT_GT(moved, 5e-3f);
  // The spring turns the bone about its own origin, so the origin has to stay where it was at
  // rest.
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(origin[k], restOrigin[k], 1e-3f) << k;
}

TEST_F(ClientDestructibles, TheServersEventsBreakAndSwitchOffPiecesAndAResetReleasesTheRecord) {
  centity_t &cent = PlaceCrate(301);
  ASSERT_EQ(CG_GetEntityDObjFor(301, 0, ET_SCRIPTMOVER, rig_)->modelCount, 2);
  // The record is fetched through the entity once and kept: the hit frees the model instance but
  // not this record.
  auto *record = static_cast<destructible_t *>(cent.destructible);
  ASSERT_NE(record, nullptr);

  // The tread piece is gone: only the base piece shows, and the instance is made again.
  entity_state_t hit{};
  hit.otherEntityNum = 301;
  hit.lerp.u.anonymous.data[0] = 1;
  Vec3Set(hit.lerp.pos.trDelta, 1, 0, 0);
  CG_EntityEvent(0, &hit, EV_DESTRUCTIBLE_BULLET_HIT);
  EXPECT_EQ(record->health[0], 100);
  EXPECT_EQ(record->health[1], -1);
  // The hit itself drops the instance, so the next request builds one from the surviving pieces.
  EXPECT_EQ(Com_GetClientDObj(301, 0), nullptr);
  DObj *obj = CG_GetEntityDObjFor(301, 0, ET_SCRIPTMOVER, rig_);
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(obj->modelCount, 1);
  EXPECT_EQ(CG_VehicleTreadModel(&cent, obj), -1);

  // Switching the label off drops the piece of another crate; parameter 0 switches it back on.
  centity_t &other = PlaceCrate(302);
  ASSERT_EQ(CG_GetEntityDObjFor(302, 0, ET_SCRIPTMOVER, rig_)->modelCount, 2);
  entity_state_t disable{};
  // The event carries the label as a script string number and names no entity; crate 302 loses its
  // piece through the label alone.
  disable.eventParm = Scr_FindLowercaseString("left_tread", SCRIPTINSTANCE_SERVER);
  CG_EntityEvent(0, &disable, EV_DESTRUCTIBLE_DISABLE_PIECES);
  EXPECT_EQ(CG_GetEntityDObjFor(302, 0, ET_SCRIPTMOVER, rig_)->modelCount, 1);
  disable.eventParm = 0;
  CG_EntityEvent(0, &disable, EV_DESTRUCTIBLE_DISABLE_PIECES);
  // Freed by hand, so the two models counted next come from a new build.
  CG_FreeEntityDObj(0, 302);
  EXPECT_EQ(CG_GetEntityDObjFor(302, 0, ET_SCRIPTMOVER, rig_)->modelCount, 2);

  // The reset has to clear all four links: the entity's pointer, its pose index, the record found
  // by number, and the model instance.
  CG_ResetEntity(0, &other);
  EXPECT_EQ(other.destructible, nullptr);
  EXPECT_EQ(other.pose.destructibleIndex, 0);
  EXPECT_EQ(DestructibleCl_Find(0, 302), nullptr);
  EXPECT_EQ(Com_GetClientDObj(302, 0), nullptr);
}

using cgtest::EntityText;

TEST_F(ClientDestructibles, AClientSideDestructibleMapEntityIsSetUpWithItsFirstPiece) {
  // The pools belong to the process and an earlier test may have made them, so they are set up
  // only when not ready.
  if (!scrStringPoolsReady[SCRIPTINSTANCE_CLIENT].load()) Scr_InitStringPools(SCRIPTINSTANCE_CLIENT);
  const EntityText text(
      "{\n\"classname\" \"worldspawn\"\n}\n"
      "{\n\"classname\" \"script_model\"\n\"destructibledef\" \"cg_crate\"\n\"origin\" \"10 20 30\"\n}\n"
      "{\n\"classname\" \"script_model\"\n\"destructibledef\" \"no_such_crate\"\n}\n");
  // Empties the slots first, so the count below covers just this spawn: two script models are
  // listed, but the one with an unknown definition gets no slot.
  CG_FreeClientSideEntities(0);
  CG_SpawnClientSideEntities(0);
  int spawned = 0;
  for (int slot = 0; slot < CG_CLIENT_SIDE_ENTITIES; ++slot) spawned += cg_clientSideEntityInUse[0][slot] ? 1 : 0;
  ASSERT_EQ(spawned, 1);
  // Slot 0 carries entity number 1024, the first number after the 1024 networked entities.
  centity_t &cent = cg_clientSideEntities[0][0].cent;
  EXPECT_EQ(cent.nextState.number, 1024);
  EXPECT_EQ(cent.nextState.eType, ET_SCRIPTMOVER);
  EXPECT_EQ(cent.nextState.lerp.eFlags & kDestructibleFlag, kDestructibleFlag);
  EXPECT_EQ(cent.nextState.lerp.pos.trType, TR_STATIONARY);
  EXPECT_FLOAT_EQ(cent.nextState.lerp.pos.trBase[2], 30.0f);
  ASSERT_NE(cent.destructible, nullptr);
  // Drawn, it is built on the definition's first piece, with its other piece.
  CG_ScriptMover(0, &cent);
  DObj *obj = Com_GetClientDObj(1024, 0);
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(obj->modelCount, 2);
  CG_FreeClientSideEntities(0);
  EXPECT_EQ(DestructibleCl_Find(0, 1024), nullptr);
}

}  // namespace
