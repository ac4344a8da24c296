// Posed piece bodies without the rigid-body world: which constraints give a piece its bodies and
// when, sharing and freeing, the stored poses, and the writing of body poses into a skeleton (the
// bones it may take, the view offset, the weight).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "database/database_public.h"
#include "fixtures/print_capture.h"
#include "physics/physics_public.h"

namespace {

// One entity (number 5) whose instance holds one model; its bones stand at (10 x index, 0, 0).
struct FakeInstance {
  // SetUp points this at the fixture's own model before the hooks are installed, so a test that
  // edits model_ changes what the piece code sees through Model.
  static const XModel *model;
  static const XModel *second;  // model 1 of the instance, null none
  static const char *bones[4];
  // Null stands for both "no such entity" and "no such model": model number 1 also gives null as
  // long as second is unset.
  static const XModel *Model(int, int entityNum, int modelNumber) {
    if (entityNum != 5) return nullptr;
    return modelNumber == 0 ? model : modelNumber == 1 ? second : nullptr;
  }
  // Poses exist for model 0 alone, and a false return leaves the outputs untouched. For example
  // "j_hinge" is entry 2 of the list, so it gives bone 2 at (20, 0, 0) with the identity rotation.
  static bool BonePose(int, int entityNum, int modelNumber, const char *name, int *bone, float *position, float *quat) {
    if (entityNum != 5 || modelNumber != 0) return false;
    for (int b = 0; b < 4; ++b) {
      // strcmp returns non-zero when the names differ, so a difference skips to the next bone.
      if (std::strcmp(bones[b], name)) continue;
      *bone = b;
      position[0] = 10.0f * static_cast<float>(b);
      position[1] = position[2] = 0.0f;
      quat[0] = quat[1] = quat[2] = 0.0f;
      quat[3] = 1.0f;
      return true;
    }
    return false;
  }
};
const XModel *FakeInstance::model;
const XModel *FakeInstance::second;
// The place in this list is the bone's index, and with it both the bone's x position and its bit
// in the skeleton masks. Reordering it would break the numbers the tests expect.
const char *FakeInstance::bones[4] = {"tag_origin", "j_door", "j_hinge", "j_sign"};

// Fills a constraint with its two bone names and the health window. The window is written as raw
// bytes, minimum at offset 96 and maximum at offset 100, so these offsets must agree with what
// XDoll_Create reads.
void SetConstraint(phys_constraint_t &c, const char *bone1, const char *bone2, int minHealth, int maxHealth) {
  c.type = 1;
  c.bone1_name = bone1;
  c.bone2_name = bone2;
  std::memcpy(c.raw + 96, &minHealth, sizeof(int));
  std::memcpy(c.raw + 100, &maxHealth, sizeof(int));
}

class XDollTest : public ::testing::Test {
 protected:
  // XDoll_Init comes first so that no piece of an earlier test is still held. The schedule then
  // gives a world without falling or failing bodies, and the clock goes back to 0, from which the
  // tests' run times count.
  void SetUp() override {
    XDoll_Init();
    model_.name = "piece";
    model_.physPreset = &preset_;
    model_.physConstraints = &constraints_;
    for (int i = 0; i < 3; ++i) model_.mins[i] = -1.0f, model_.maxs[i] = 1.0f;
    FakeInstance::model = &model_;
    const xdoll_client_hooks_t hooks = {FakeInstance::Model, FakeInstance::BonePose};
    XDoll_SetClientHooks(&hooks);
    Phys_LeastSetSchedule({0.0f, -1, false});
    Phys_RunToTime(0);
  }
  // Undoes what a test may have changed, so that the next one starts without pieces, hooks,
  // falling or failing bodies.
  void TearDown() override {
    XDoll_Init();
    XDoll_SetClientHooks(nullptr);
    // A test may have pointed this at a model on its own stack, so it must not outlive that test.
    FakeInstance::second = nullptr;
    Phys_LeastSetSchedule({0.0f, -1, false});
    Phys_RunToTime(0);
  }
  XModel model_{};
  PhysPreset preset_{};
  phys_constraints_t constraints_{};
};

TEST_F(XDollTest, ThePiecesBodiesComeFromTheConstraintsWhoseWindowHoldsTheHealth) {
  SetConstraint(constraints_.constraints[0], "j_door", "parent", 0, 50);
  // Naming j_door a second time tests that a repeated bone is not given a second body: six names,
  // less the world, the unknown bone and this repeat, leave three.
  SetConstraint(constraints_.constraints[1], "j_hinge", "j_door", 50, 100);
  SetConstraint(constraints_.constraints[2], "j_sign", "j_missing", 0, 50);
  constraints_.count = 3;
  // At health 50 the first and third windows match (0 < 50 <= 50) but this second one does not,
  // since 50 is not above its own minimum. At 100 the second window alone matches, yet the same
  // three bodies are expected.
  struct Case {
    const char *name;
    int health;
    bool made;
  };
  // The window holds the healths above its minimum and up to its maximum; the bodies are every
  // distinct bone of every constraint, found or not, whatever window made the piece.
  const Case cases[] = {
      {"at the first window's top", 50, true},   {"inside the first window", 1, true},
      {"at the second window's top", 100, true}, {"at the first window's bottom", 0, false},
      {"above every window", 101, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The count is compared with its value before the creation, so the check does not depend on
    // bodies that stood there already.
    const int before = Phys_LeastBodyCount();
    // The arguments used here are the local client, the entity, the model number, the piece and,
    // last, the health that is held against the windows. The result is a handle above 0, or 0 when
    // no piece was made.
    const int handle = XDoll_Create(0, 5, 0, 1, 0, c.health);
    EXPECT_EQ(handle > 0, c.made);
    if (!handle) continue;
    // j_door, j_hinge and j_sign get bodies; "parent" is the world and j_missing has no bone.
    EXPECT_EQ(XDoll_BodyCount(handle), 3);
    EXPECT_EQ(Phys_LeastBodyCount(), before + 3);
    XDoll_Free(handle);
    EXPECT_EQ(Phys_LeastBodyCount(), before);
    // The freed handle is still a valid question to ask: it reports no references.
    EXPECT_EQ(XDoll_RefCount(handle), 0);
  }
}

TEST_F(XDollTest, CreationFailsWithoutModelConstraintsOrFreeRecordAndSharesByPieceAndEntity) {
  SetConstraint(constraints_.constraints[0], "j_door", "parent", 0, 50);
  constraints_.count = 1;
  // The three refusals must not use up a record. If one did, the loop below could not fill the
  // remaining fifteen.
  EXPECT_EQ(XDoll_Create(0, 6, 0, 1, 0, 10), 0) << "no instance";
  EXPECT_EQ(XDoll_Create(0, 5, 1, 1, 0, 10), 0) << "no such model";
  model_.physConstraints = nullptr;
  EXPECT_EQ(XDoll_Create(0, 5, 0, 1, 0, 10), 0) << "no constraints";
  model_.physConstraints = &constraints_;
  const int first = XDoll_Create(0, 5, 0, 1, 0, 10);
  ASSERT_GT(first, 0);
  // The same piece of the same entity gives the handle already in use and counts one more
  // reference instead of taking a second record.
  EXPECT_EQ(XDoll_Create(0, 5, 0, 1, 0, 10), first);
  EXPECT_EQ(XDoll_RefCount(first), 2);
  EXPECT_EQ(XDoll_BodyCount(first), 1) << "sharing makes no second body";
  // Pieces 2 to 16 take fifteen records, which with the first one makes the table full.
  for (int piece = 2; piece <= XDOLL_MAX; ++piece) EXPECT_GT(XDoll_Create(0, 5, 0, piece, 0, 10), 0);
  EXPECT_EQ(XDoll_Create(0, 5, 0, XDOLL_MAX + 1, 0, 10), 0) << "all 16 taken";
  // One call is expected to release the record although its reference count stood at 2, so freeing
  // does not merely take one reference away.
  XDoll_Free(first);
  EXPECT_EQ(XDoll_Create(0, 5, 0, XDOLL_MAX + 1, 0, 10), first) << "a freed record is taken again";
}

TEST_F(XDollTest, AModelWithoutPresetOrAFailedBodyLeavesTheBoneWithoutBody) {
  SetConstraint(constraints_.constraints[0], "j_door", "parent", 0, 50);
  constraints_.count = 1;
  struct Case {
    const char *name;
    bool preset;
    bool failCreate;
    const char *message;
  };
  // In both rows the piece itself is made and its handle is valid. What is lacking is the body,
  // and the printed message tells which of the two reasons applied.
  const Case cases[] = {
      {"no preset", false, false, "XDoll: Failed to model physPreset\n"},
      {"the body cannot be made", true, true, "XDoll: Failed to create rigid body\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The second row keeps the preset, because without one the creation would stop at the first
    // message and not reach the making of the body.
    model_.physPreset = c.preset ? &preset_ : nullptr;
    Phys_LeastSetSchedule({0.0f, -1, c.failCreate});
    // The capture must stand before the creation to catch its message, and being made anew for
    // each row it holds no text of the row before.
    PrintCapture capture;
    const int handle = XDoll_Create(0, 5, 0, 1, 0, 10);
    ASSERT_GT(handle, 0);
    EXPECT_EQ(XDoll_BodyCount(handle), 0);
    EXPECT_NE(capture.Text().find(c.message), std::string::npos) << capture.Text();
    // Without this the next row would share piece 1 of entity 5 and make no attempt at a new body,
    // so its message would be missing.
    XDoll_Free(handle);
  }
}

// The skeleton of a four-bone instance with the view offset (1, 2, 3).
struct Skeleton {
  dobj_anim_mat_t mats[4] = {};
  // The masks count bones from the highest bit down: 0x80000000 is bone 0, 0x40000000 bone 1,
  // 0x20000000 bone 2. The value here wants all four bones.
  uint32_t wanted[4] = {0xF0000000u, 0, 0, 0};
  uint32_t set[4] = {};
  float viewOffset[3] = {1, 2, 3};
  // The view points into this object's own arrays, so a copied Skeleton would still write into the
  // arrays of the one it was copied from.
  phys_skeleton_t view{mats, 4, wanted, set, viewOffset};
};

TEST_F(XDollTest, BodyPosesGoIntoTheWantedBonesNotYetSetAndNeverBoneZero) {
  // Bodies at bones 0 (the instance's own root), 1 and 2.
  SetConstraint(constraints_.constraints[0], "tag_origin", "j_door", 0, 50);
  SetConstraint(constraints_.constraints[1], "j_hinge", "parent", 0, 50);
  constraints_.count = 2;
  const int handle = XDoll_Create(0, 5, 0, 1, 0, 10);
  ASSERT_GT(handle, 0);
  ASSERT_EQ(XDoll_BodyCount(handle), 3);
  // The bodies fall 200 units a second: 50 ms later they are 10 units down.
  Phys_LeastSetSchedule({200.0f, -1, false});
  // The order matters: the world is run first, then XDoll_Frame is called for the same time, and
  // then the poses are written, so that they show the moved bodies.
  Phys_RunToTime(50);
  XDoll_Frame(50);
  Skeleton s;
  s.set[0] = 0x20000000u;  // bone 2 already set this frame
  const float untouched = 77.0f;
  // The mark shows whether a matrix was written, since no body pose of this test comes to 77 on
  // the x axis.
  for (dobj_anim_mat_t &m : s.mats) m.trans[0] = untouched;
  XDoll_WriteBonePoses(1, handle, &s.view);
  EXPECT_EQ(s.set[0], 0x20000000u) << "another local client's piece writes nothing";
  XDoll_WriteBonePoses(0, handle, &s.view);
  EXPECT_EQ(s.set[0], 0x60000000u) << "bone 1 joins the set";
  // Bone 0 has a body, is wanted and is not yet set, so nothing but its number keeps it from being
  // written.
  EXPECT_FLOAT_EQ(s.mats[0].trans[0], untouched) << "bone 0";
  EXPECT_FLOAT_EQ(s.mats[2].trans[0], untouched) << "bone 2 was set";
  // Bone 1 stood at (10, 0, 0): now 10 down, less the view offset, unturned with weight 2.
  EXPECT_FLOAT_EQ(s.mats[1].trans[0], 9.0f);
  EXPECT_FLOAT_EQ(s.mats[1].trans[1], -2.0f);
  EXPECT_FLOAT_EQ(s.mats[1].trans[2], -13.0f);
  EXPECT_FLOAT_EQ(s.mats[1].quat[3], 1.0f);
  EXPECT_FLOAT_EQ(s.mats[1].transWeight, 2.0f);
  // A bone the mask does not want is left alone.
  Skeleton unwanted;
  // Only bone 0 is wanted here, and that one is not written either, so the set mask stays empty.
  unwanted.wanted[0] = 0x80000000u;
  XDoll_WriteBonePoses(0, handle, &unwanted.view);
  EXPECT_EQ(unwanted.set[0], 0u);
}

TEST_F(XDollTest, TheSkeletonWriterWeighsTheQuaternionAndChecksTheBone) {
  struct Case {
    const char *name;
    int bone;
    float quat[4];
    bool written;
    float weight;
  };
  // The weight is 2 divided by the quaternion's squared length: 2 / 1 = 2 for the unit one and 2 /
  // 4 = 0.5 for (0, 0, 0, 2). A zero length would divide by zero, so the identity is taken
  // instead.
  const Case cases[] = {
      {"unit quaternion", 1, {0, 0, 0, 1}, true, 2.0f},           {"scaled quaternion", 1, {0, 0, 0, 2}, true, 0.5f},
      {"zero quaternion: identity", 1, {0, 0, 0, 0}, true, 2.0f}, {"bone past the count", 4, {0, 0, 0, 1}, false, 0.0f},
      {"negative bone", -1, {0, 0, 0, 1}, false, 0.0f},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Skeleton s;
    const float position[3] = {5, 5, 5};
    EXPECT_EQ(Phys_WriteSkeletonBone(&s.view, c.bone, position, c.quat), c.written);
    // These rows must leave before the checks below, which would index the matrices with 4 or -1.
    if (!c.written) {
      EXPECT_EQ(s.set[0], 0u);
      continue;
    }
    EXPECT_FLOAT_EQ(s.mats[c.bone].transWeight, c.weight);
    // The quaternion is stored as given, not normalised, because the weight makes up for its
    // length. Only the zero one is replaced.
    EXPECT_FLOAT_EQ(s.mats[c.bone].quat[3], c.quat[3] == 0.0f ? 1.0f : c.quat[3]);
    // The height 5 less the view offset's 3 gives 2.
    EXPECT_FLOAT_EQ(s.mats[c.bone].trans[2], 2.0f);
    EXPECT_FALSE(Phys_WriteSkeletonBone(&s.view, c.bone, position, c.quat)) << "set once";
  }
  Skeleton none;
  none.view.mats = nullptr;
  const float position[3] = {}, quat[4] = {0, 0, 0, 1};
  EXPECT_FALSE(Phys_WriteSkeletonBone(&none.view, 0, position, quat)) << "no matrices (memory ran out)";
}

TEST_F(XDollTest, APushGivesEveryBodyAThousandthOfTheForceAndTheBonesFollow) {
  SetConstraint(constraints_.constraints[0], "j_door", "j_hinge", 0, 50);
  constraints_.count = 1;
  const int handle = XDoll_Create(0, 5, 0, 1, 0, 10);
  ASSERT_EQ(XDoll_BodyCount(handle), 2);
  // A thousandth of this force is a speed of (1, 0, -0.5). The point lies on the first body, yet
  // both bodies are expected to move alike.
  const float force[3] = {1000.0f, 0.0f, -500.0f}, point[3] = {10, 0, 0};
  XDoll_ApplyForce(handle, force, point);
  XDoll_FreeConstraints(handle, 0);  // the least world has no joints to let go
  // Unknown handles and missing vectors push nothing.
  XDoll_ApplyForce(0, force, point);
  // Handles run from 1 to XDOLL_MAX, so this is the first one past the table. Had any of these
  // four calls pushed, the bones would stand further off than the sums below allow.
  XDoll_ApplyForce(XDOLL_MAX + 1, force, point);
  XDoll_ApplyForce(handle, nullptr, point);
  XDoll_ApplyForce(handle, force, nullptr);
  Phys_RunToTime(1000);
  XDoll_Frame(1000);
  Skeleton s;
  XDoll_WriteBonePoses(0, handle, &s.view);
  EXPECT_EQ(s.set[0], 0x60000000u);
  // One second at (1, 0, -0.5) a second from (10, 0, 0) and (20, 0, 0), less the view offset.
  for (int bone : {1, 2}) {
    SCOPED_TRACE(bone);
    // For bone 2 this is 20 + 1 - 1 = 20: the start, one second of movement, and the view offset
    // taken away.
    EXPECT_FLOAT_EQ(s.mats[bone].trans[0], 10.0f * static_cast<float>(bone) + 1.0f - 1.0f);
    EXPECT_FLOAT_EQ(s.mats[bone].trans[1], -2.0f);
    EXPECT_FLOAT_EQ(s.mats[bone].trans[2], -0.5f - 3.0f);
  }
}

TEST_F(XDollTest, ThePieceModelIsTheFirstModelOfTheInstanceHoldingTheBone) {
  // Bone names are compared as numbers: 11 is in both models, 12 in the base model and 13 in the
  // piece model.
  uint16_t baseBones[2] = {11, 12}, pieceBones[2] = {11, 13};
  model_.numBones = 2;
  model_.boneNames = baseBones;
  XModel piece{};
  piece.numBones = 2;
  piece.boneNames = pieceBones;
  FakeInstance::second = &piece;
  struct Case {
    const char *name;
    int entityNum;
    uint16_t bone;
    int model;
  };
  const Case cases[] = {
      {"only the second model has it", 5, 13, 1}, {"both have it: the first", 5, 11, 0},
      {"the base model's own bone", 5, 12, 0},    {"no model has it", 5, 14, 0},
      {"no name", 5, 0, 0},                       {"no instance", 6, 13, 0},
  };
  // Finding nothing gives 0, the same answer as finding the bone in the base model, so the result
  // alone does not tell a caller that the bone exists.
  for (const Case &c : cases) EXPECT_EQ(XDoll_FindModelWithBone(0, c.entityNum, c.bone), c.model) << c.name;
  // numBones is still 2 here, so the search has to look at the pointer before it reads the names.
  model_.boneNames = nullptr;
  EXPECT_EQ(XDoll_FindModelWithBone(0, 5, 13), 1) << "a model without bone names is stepped over";
}

}  // namespace
