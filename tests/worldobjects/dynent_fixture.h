#pragma once
// Maps of dyn-ents for the dyn-ent tests: a walled floor with brush submodels to place as
// dyn_brushmodel entities, and hand-made models (a 16-unit box) that the model lookup answers,
// traced as their boxes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "collision/collision_public.h"
#include "database/database_public.h"
#include "fixtures/map_fixture.h"
#include "physics/physics_public.h"
#include "universal/universal_public.h"
#include "worldobjects/dynent_local.h"
#include "worldobjects/worldobjects_public.h"

namespace dynent_test {

using Keys = std::vector<std::pair<std::string, std::string>>;

// A cube model of half size 8 about its origin (contents 1), or a crate twice that.
inline XModel &BoxModel(const char *name) {
  static XModel models[2];
  XModel &m = !std::strcmp(name, "crate") ? models[1] : models[0];
  const float half = !std::strcmp(name, "crate") ? 16.0f : 8.0f;
  m = XModel{};
  m.name = !std::strcmp(name, "crate") ? "crate" : "cube";
  m.contents = 1;
  m.radius = half * std::sqrt(3.0f);
  for (int k = 0; k < 3; ++k) {
    m.mins[k] = -half;
    m.maxs[k] = half;
  }
  return m;
}

inline XModel *FindModel(const char *name) {
  if (!std::strcmp(name, "cube") || !std::strcmp(name, "crate")) return &BoxModel(name);
  return nullptr;
}

// The model's box in its own frame, hit as a slab test.
inline int TraceModelBox(const float *start, const float *end, const XModel *model, trace_t *trace, int mask) {
  if (!(model->contents & mask)) return -1;
  float enter = 0, leave = 1;
  int axis = -1;
  float sign = 0;
  for (int k = 0; k < 3; ++k) {
    const float d = end[k] - start[k];
    if (d == 0) {
      if (start[k] < model->mins[k] || start[k] > model->maxs[k]) return -1;
      continue;
    }
    float t0 = (model->mins[k] - start[k]) / d, t1 = (model->maxs[k] - start[k]) / d;
    float s = -1;
    if (t0 > t1) {
      std::swap(t0, t1);
      s = 1;
    }
    if (t0 > enter) {
      enter = t0;
      axis = k;
      sign = s;
    }
    leave = std::fmin(leave, t1);
  }
  if (axis < 0 || enter > leave || enter >= trace->fraction) return -1;
  trace->fraction = enter;
  trace->normal[0] = trace->normal[1] = trace->normal[2] = 0;
  trace->normal[axis] = sign;
  return 0;
}

// Loads maps of a floor 1024 wide with two brush submodels: *1 a 16-unit block at (0, -300, 8),
// *2 a 32 x 32 x 64 pillar at (300, 300, 32); the tests add the dyn-ent entities.
class DynEntTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Sys_InitMainThread();
    if (!Dvar_FindVar("useFastFile")) Dvar_RegisterBool("useFastFile", false, DVAR_INIT, "Load from fast files");
    DynEnt_RegisterDvars();
  }
  void SetUp() override {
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

  static mapwriter::MapDescription Floor(const std::vector<Keys> &entities) {
    mapwriter::MapDescription d;
    d.materials = {{"floor", 0x10, 1}, {"wood", 0x15 << 20, 1}};
    d.world = {{{-512, -512, -16}, {512, 512, 0}, 0, {}}};
    d.submodels = {
        {{{{-8, -308, 0}, {8, -292, 16}, 1, {}}}},
        {{{{284, 284, 0}, {316, 316, 64}, 0, {}}}},
    };
    d.entities = {{{{"classname", "worldspawn"}}}};
    for (const Keys &keys : entities) d.entities.push_back({keys});
    return d;
  }
  // Loads the map and starts both sides' dyn-ents as a listen server does.
  void Load(const std::vector<Keys> &entities) {
    const std::string path = fixtures::WriteMap("maps/mp/dynent_test.d3dbsp", Floor(entities));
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

inline Keys Cube(const std::string &origin, const Keys &extra = {}) {
  Keys k = {{"classname", "dyn_model"}, {"model", "xmodel/cube"}, {"origin", origin}};
  k.insert(k.end(), extra.begin(), extra.end());
  return k;
}
inline Keys Brush(const char *model, const Keys &extra = {}) {
  Keys k = {{"classname", "dyn_brushmodel"}, {"model", model}};
  k.insert(k.end(), extra.begin(), extra.end());
  return k;
}

inline trace_t FreshTrace() {
  trace_t t{};
  t.fraction = 1.0f;
  t.hitId = DYNENT_ID_NONE;
  return t;
}

}  // namespace dynent_test
