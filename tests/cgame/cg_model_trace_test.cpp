// The model-collision trace of one client entity over the client entities' map: the hit body's
// collision boxes (torso contents 1, head contents 2) placed at the entity's pose.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "cgame/cg_entities_fixture.h"
#include "cgame/cg_model_trace.h"

namespace {

constexpr int kBody = 40;
constexpr float kBodyX = 200.0f;

class ModelTrace : public cgtest::EntitiesMapTest {
 protected:
  void SetUp() override {
    ClientGameTest::SetUp();
    StartOnEntitiesMap(1025);
    if (HasFatalFailure()) return;
    CG_StartSkeletonFrame(0);
    fixtures::WriteModel("cg_hitbody", fixtures::HitBody());
    body_ = XModelFindOrLoad("cg_hitbody", XModelHunkAlloc, XModelHunkAlloc);
    ASSERT_NE(body_, nullptr);
  }
  void TearDown() override {
    for (int n : made_) CG_FreeEntityDObj(0, n);
    EntitiesMapTest::TearDown();
  }
  void Model(int number, int eType, XModel *model, float x) {
    Place(number, eType, x);
    const dobj_model_entry_t entry{model, 0, 0};
    Com_ClientDObjCreate(number, &entry, 1, nullptr, 0);
    made_.push_back(number);
  }
  // A result as a trace before this one left it: fraction `before`, naming entity 3.
  static trace_t Earlier(float before) {
    trace_t t{};
    t.fraction = before;
    t.hitType = TRACE_HITTYPE_ENTITY;
    t.hitId = 3;
    return t;
  }
  static cg_model_trace_t Segment(float x0, float x1, float z, int mask) {
    cg_model_trace_t s{};
    Vec3Set(s.start, x0, 0, z);
    Vec3Set(s.end, x1, 0, z);
    s.contentMask = mask;
    return s;
  }
  XModel *body_ = nullptr;
  std::vector<int> made_;
};

TEST_F(ModelTrace, ASegmentThroughTheModelsCollisionLowersTheFractionToItsHit) {
  Model(kBody, ET_GENERAL, body_, kBodyX);
  struct Case {
    const char *what;
    float z;
    int mask;
    float fraction;  // where the hit lies along the segment from x = 0 to x = 400
  } cases[] = {
      {"the torso's box, contents 1", 70, 1, (kBodyX - 8) / 400},
      {"the head's box, contents 2", 95, 2, (kBodyX - 5) / 400},
      {"both boxes asked for", 70, 0x2C0EC33, (kBodyX - 8) / 400},
  };
  for (const Case &c : cases) {
    const cg_model_trace_t setup = Segment(0, 400, c.z, c.mask);
    trace_t t = Earlier(1.0f);
    ASSERT_TRUE(CG_TraceEntityModel(kBody, &setup, &t)) << c.what;
    EXPECT_NEAR(t.fraction, c.fraction, 3e-3f) << c.what;
    EXPECT_LE(t.fraction, c.fraction) << c.what << ": never past the face";
    EXPECT_EQ(t.hitType, TRACE_HITTYPE_ENTITY) << c.what;
    EXPECT_EQ(t.hitId, kBody) << c.what;
    EXPECT_NEAR(t.normal[0], -1.0f, 1e-3f) << c.what;
    EXPECT_NE(t.partName, 0) << c.what << ": the hit bone is named";
  }
}

TEST_F(ModelTrace, WhatMissesTheCollisionLeavesTheResultAsItWas) {
  Model(kBody, ET_GENERAL, body_, kBodyX);
  Model(41, ET_GENERAL, rig_, kBodyX);  // a rig without collision
  Place(42, ET_GENERAL, kBodyX);        // no model instance at all
  struct Case {
    const char *what;
    int entity;
    cg_model_trace_t setup;
    float before;
  } cases[] = {
      {"passing over the head", kBody, Segment(0, 400, 150, 0x2C0EC33), 1.0f},
      {"stopping short of the body", kBody, Segment(0, 150, 70, 0x2C0EC33), 1.0f},
      {"through the head with the torso's contents only", kBody, Segment(0, 400, 95, 1), 1.0f},
      {"contents the model lacks", kBody, Segment(0, 400, 70, 0x8000), 1.0f},
      {"an earlier hit closer than the body", kBody, Segment(0, 400, 70, 1), 0.3f},
      {"a model without collision", 41, Segment(0, 400, 70, 0x2C0EC33), 1.0f},
      {"an entity without a model", 42, Segment(0, 400, 70, 0x2C0EC33), 1.0f},
      {"a negative entity number", -1, Segment(0, 400, 70, 0x2C0EC33), 1.0f},
      {"an entity number past the last", 1 << 20, Segment(0, 400, 70, 0x2C0EC33), 1.0f},
  };
  for (const Case &c : cases) {
    trace_t t = Earlier(c.before);
    EXPECT_FALSE(CG_TraceEntityModel(c.entity, &c.setup, &t)) << c.what;
    EXPECT_EQ(t.fraction, c.before) << c.what;
    EXPECT_EQ(t.hitId, 3) << c.what;
  }
}

TEST_F(ModelTrace, TheCollisionFollowsTheEntitysPose) {
  Model(kBody, ET_GENERAL, body_, kBodyX);
  const cg_model_trace_t setup = Segment(0, 400, 70, 1);
  trace_t t = Earlier(1.0f);
  ASSERT_TRUE(CG_TraceEntityModel(kBody, &setup, &t));
  EXPECT_NEAR(t.fraction, (kBodyX - 8) / 400, 3e-3f);
  // Moved on by 100 in a later frame: the hit moves with it.
  centity_t &cent = *CG_GetClientEntity(0, kBody);
  cent.pose.origin[0] = kBodyX + 100;
  CG_StartSkeletonFrame(0);
  t = Earlier(1.0f);
  ASSERT_TRUE(CG_TraceEntityModel(kBody, &setup, &t));
  EXPECT_NEAR(t.fraction, (kBodyX + 100 - 8) / 400, 3e-3f);
  // Turned a quarter about z: the flame's response reads the normal in the world's axes.
  cent.pose.angles[1] = 90;
  CG_StartSkeletonFrame(0);
  t = Earlier(1.0f);
  ASSERT_TRUE(CG_TraceEntityModel(kBody, &setup, &t));
  EXPECT_NEAR(t.fraction, (kBodyX + 100 - 8) / 400, 3e-3f);
  EXPECT_NEAR(t.normal[0], -1.0f, 1e-3f);
  EXPECT_NEAR(t.normal[1], 0.0f, 1e-3f);
}

}  // namespace
