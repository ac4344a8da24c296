#pragma once
// The dyn-ent tests' fixture: the floor maps loaded into both sides' dyn-ents, the client game's
// time and view stood in for, the least physics world's schedule reset.
#include <gtest/gtest.h>

#include "fixtures/dynent_maps.h"
#include "physics/physics_public.h"
#include "universal/universal_public.h"
#include "worldobjects/dynent_local.h"
#include "worldobjects/worldobjects_public.h"

namespace dynent_test {

// Loads the dyn-ent floor maps with the entities of each test.
class DynEntTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { StartDynEntSuite(); }
  void SetUp() override {
    Dvar_SetBool(Dvar_FindVar("useFastFile"), false);
    savedHooks_ = cm_hooks;
    cm_hooks.findModel = FindModel;
    cm_hooks.modelTraceLine = TraceModelBox;
    savedClientHooks_ = dynEntClientHooks;
    dynEntClientHooks = dynent_client_hooks_t{};
    dynEntClientHooks.clientTime = [](int) { return time_; };
    dynEntClientHooks.viewOrigin = [](int, float origin[3]) {
      std::memcpy(origin, view_, sizeof(view_));
      return true;
    };
    time_ = 1000;
    view_[0] = view_[1] = view_[2] = 0;
    Phys_LeastSetSchedule({0.0f, -1, false});
    Phys_RunToTime(0);
  }
  void TearDown() override {
    DynEntCl_Shutdown(0);
    DynEnt_ClearEntities();
    CM_Unload();
    Com_CleanupBsp();
    cm_hooks = savedHooks_;
    dynEntClientHooks = savedClientHooks_;
    Phys_LeastSetSchedule({0.0f, -1, false});
    Dvar_SetInt(dynEntDvars.spawnedLimit, 50);
    Dvar_SetInt(dynEntDvars.explodeMaxEnts, 20);
  }

  // Loads the map and starts both sides' dyn-ents as a listen server does.
  void Load(const std::vector<Keys> &entities) {
    // Another test's collision world may be left behind, its name already gone.
    CM_Unload();
    const std::string path = fixtures::WriteMap("maps/mp/dynent_test.d3dbsp", DynEntFloor(entities));
    Com_LoadBsp(path.c_str());
    uint32_t checksum;
    CM_LoadMap(path.c_str(), &checksum);
    DynEnt_InitCollision();
    DynEntCl_InitEntities();
  }

  static inline int time_;
  static inline float view_[3];
  cm_hooks_t savedHooks_;
  dynent_client_hooks_t savedClientHooks_;
  fixtures::GameFiles files_;
};

}  // namespace dynent_test
