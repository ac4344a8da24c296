#pragma once
// The compass's tests: the HUD's fixture with a north-up map of 2000 by 2000 units whose
// upper-left corner is (0, 0) (it runs to -y: north yaw 0), the local player (client 0) on side 1
// at the origin looking along +x, and helpers for other players and snapshot entities.
#include <cmath>

#include "cgame/hud/cg_compass.h"
#include "cgame/hud/hud_fixture.h"

namespace hudtest {

class CompassTest : public HudTest {
 protected:
  void SetUp() override {
    HudTest::SetUp();
    memset(static_cast<void *>(&cg_entitiesArray[0]), 0, sizeof(cg_entitiesArray[0]));
    CG_CompassReset(0);
    cgame_glob_t &cg = Cg();
    cg.compassNorthYaw = 0;
    cg.compassNorthCos = 1;
    cg.compassNorthSin = 0;
    cg.compassMapUpperLeft[0] = cg.compassMapUpperLeft[1] = 0;
    cg.compassMapWidth = cg.compassMapHeight = 2000;
    cg.frametime = 50;
    cg.clientNum = 0;
    SetView(0, 0, 0);
    Client(0, 1);
  }
  void TearDown() override {
    memset(static_cast<void *>(&cg_entitiesArray[0]), 0, sizeof(cg_entitiesArray[0]));
    CG_CompassReset(0);
    cg_frameViews[0] = {};
    HudTest::TearDown();
  }

  static void SetView(float x, float y, float yawDegrees) {
    cg_frame_view_t &view = cg_frameViews[0];
    view = {};
    view.viewOrigin[0] = x;
    view.viewOrigin[1] = y;
    const float yaw = yawDegrees * 0.0174532924f;
    view.viewAxis[0][0] = std::cos(yaw);
    view.viewAxis[0][1] = std::sin(yaw);
  }
  static cg_client_info_t &Client(int client, int team, int perks = 0) {
    cg_client_info_t &ci = Cg().animScriptData.clientInfo[client];
    ci.infoValid = 1;
    ci.team = team;
    ci.perks = perks;
    ci.attachedVehEntNum = 1023;
    return ci;
  }
  static compass_actor_t &Actor(int client) { return cg_compassStates[0].actors[client]; }
  // A live player entity of the snapshot at (x, y).
  static entity_state_t &AddPlayer(int number, float x, float y, int eFlags = 0) {
    cg_snapshot_t &snap = *Cg().snap;
    entity_state_t &es = snap.entities[snap.numEntities++];
    es = {};
    es.number = number;
    es.eType = 1;
    es.lerp.eFlags = eFlags;
    es.lerp.pos.trBase[0] = x;
    es.lerp.pos.trBase[1] = y;
    return es;
  }
  static int Now() { return Cg().time; }
};

}  // namespace hudtest
