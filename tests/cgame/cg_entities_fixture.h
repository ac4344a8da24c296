#pragma once
// A started client game over the client entities' map with the three-bone rig loaded and two
// snapshots 50 ms apart (server times 1000 and 1050, halfway between them), for the entity
// handlers' tests; Place() puts an entity record as a snapshot leaves it.
#include <gtest/gtest.h>

#include <memory>

#include "cgame/cg_entities.h"
#include "cgame/cg_test_support.h"
#include "fixtures/cg_entities_map.h"
#include "fixtures/model_fixture.h"

namespace cgtest {

class EntitiesMapTest : public ClientGameTest {
 protected:
  // The map, the rig and the snapshots, with the client-game time at `time`.
  void StartOnEntitiesMap(int time) {
    fixtures::WriteMap("maps/mp/cgtest.d3dbsp", fixtures::ClientEntitiesMap());
    fixtures::WriteModel("cg_rig", fixtures::ThreeBoneRig());
    ASSERT_EQ(Start(), "");
    rig_ = XModelFindOrLoad("cg_rig", XModelHunkAlloc, XModelHunkAlloc);
    ASSERT_NE(rig_, nullptr);
    snaps_ = std::make_unique<cg_snapshot_t[]>(2);
    cgame_glob_t &cg = cgArray[0];
    cg.snap = &snaps_[0];
    cg.nextSnap = &snaps_[1];
    cg.snap->serverTime = 1000;
    cg.nextSnap->serverTime = 1050;
    cg.time = time;
    cg.frameInterpolation = 0.5f;
  }
  void TearDown() override {
    cgArray[0].snap = cgArray[0].nextSnap = nullptr;
    ClientGameTest::TearDown();
  }
  // A record as a snapshot leaves it: in the next snapshot, both states alike.
  centity_t &Place(int number, int eType, float x, float y = 0, float z = 0) {
    centity_t &cent = *CG_GetClientEntity(0, number);
    cent.nextState = Entity(number, eType);
    cent.nextState.lerp.pos.trType = TR_STATIONARY;
    Vec3Set(cent.nextState.lerp.pos.trBase, x, y, z);
    cent.currentState = cent.nextState;
    Vec3Set(cent.pose.origin, x, y, z);
    cent.flags |= CENT_VALID;
    return cent;
  }

  XModel *rig_ = nullptr;
  std::unique_ptr<cg_snapshot_t[]> snaps_;
};

}  // namespace cgtest
