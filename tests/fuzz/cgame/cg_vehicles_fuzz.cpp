// Vehicle, turret and dog entity states taken from the input, each given a model instance with the
// tags their controllers pose, run through their handlers and then through a skeleton calculation
// (the bone controllers), with arbitrary definitions, seats, view angles and snapshot times. Drop
// errors are the only way out.
#include <cstring>

#include "cg_fuzz_support.h"
#include "cgame/cg_vehicles.h"
#include "fixtures/fuzz_guard.h"
#include "fixtures/model_fixture.h"

namespace {

constexpr int kModel = 1;

// A hull with every tag the vehicle and turret controllers look up.
modelwriter::Model FuzzVehicleModel() {
  modelwriter::Model m;
  m.radius = 100;
  const char *const names[] = {"tag_origin",         "tag_body",           "tag_turret",          "tag_barrel",
                               "barrel_recoil",      "tag_flash",          "tag_gunner_turret1",  "tag_gunner_barrel1",
                               "tag_wheel_front_left", "tag_wheel_front_right", "tag_wheel_back_left", "tag_wheel_back_right",
                               "tag_wheel_middle_left", "tag_wheel_middle_right", "tag_driver",     "tag_aim",
                               "tag_aim_animated",   "tag_weapon",         "j_palm_le",           "j_ball_ri"};
  const int parents[] = {-1, 0, 1, 2, 3, 4, 2, 6, 0, 0, 0, 0, 0, 0, 1, 0, 15, 16, 1, 1};
  for (size_t i = 0; i < sizeof(parents) / sizeof(parents[0]); ++i) {
    modelwriter::Bone b;
    b.name = names[i];
    b.parent = parents[i];
    b.offset = {static_cast<float>(i % 5) * 7.0f, static_cast<float>(i % 3) * 5.0f, 4.0f};
    m.bones.push_back(b);
  }
  m.lods[0].surfsName = "fuzz_vehicle";
  m.lods[0].surfaces = {modelwriter::BoxSurface({-10, -10, 0}, {10, 10, 10}, 1)};
  return m;
}

XModel *LoadModelOnce() {
  static XModel *model = [] {
    // Kept for the whole run, its folder removed at exit.
    static fixtures::GameFiles files;
    (void)files;
    // Bone names are the server instance's strings.
    if (!Scr_StringsInitialised(SCRIPTINSTANCE_SERVER)) Scr_InitStringPools(SCRIPTINSTANCE_SERVER);
    fixtures::WriteModel("fuzz_vehicle", FuzzVehicleModel());
    // A loose model with loose materials.
    const bool fastFiles = Dvar_GetBoolByName("useFastFile");
    Dvar_SetBoolByName("useFastFile", false);
    XModel *loaded = XModelFindOrLoad("fuzz_vehicle", XModelHunkAlloc, XModelHunkAlloc);
    Dvar_SetBoolByName("useFastFile", fastFiles);
    return loaded;
  }();
  return model;
}

void Reset() {
  static bool started = false;
  for (int n = 0; n < CG_MAX_ENTITIES; ++n) {
    CG_FreeEntityDObj(0, n);
    CG_SetClientVehicle(0, n, nullptr);
  }
  // The dogs' trees hold animation state from the last input.
  if (started) CG_FreeClientAnimTrees(0);
  started = true;
  vkfixture::StartFuzzedClientGame();
  cgsArray[0].gameModels[kModel] = LoadModelOnce();
  // Two definitions of arbitrary kinds follow from the input; the rest stay unread.
  cgsArray[0].vehicleDefCount = 2;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  vkfixture::InitFuzzedClientGameOnce();
  Reset();
  vkfixture::FuzzReader in{data, size};
  cgame_glob_t &cg = cgArray[0];
  static cg_snapshot_t snaps[2];
  snaps[0] = snaps[1] = cg_snapshot_t{};
  cg.snap = &snaps[0];
  cg.nextSnap = &snaps[1];
  for (cg_vehicle_def_t &def : cgsArray[0].vehicleDefs) def = cg_vehicle_def_t{};
  in.Take(&cgsArray[0].vehicleDefs[0].def.type, 2);
  in.Take(&cgsArray[0].vehicleDefs[0].cl, sizeof(cg_vehicle_client_def_t));
  cgsArray[0].vehicleDefs[1].def.type = VEH_TANK;
  in.Take(&cgsArray[0].vehicleDefs[1].cl.trackLengthInches, 4);
  for (cg_vehicle_def_t &def : cgsArray[0].vehicleDefs)
    for (char(&name)[64] : def.cl.gunnerWeapon) name[63] = 0;
  static cg_client_vehicle_t physics;
  physics = cg_client_vehicle_t{};
  in.Take(&physics, sizeof(physics));
  // Its flags as flags: a bool holds 0 or 1 only.
  const uint8_t flags = in.Byte();
  physics.boostActive = flags & 1;
  physics.noSmoothing = flags & 2;
  physics.handOver = flags & 4;
  in.Take(&cg.predictedPlayerState.viewangles, sizeof(cg.predictedPlayerState.viewangles));
  in.Take(&cg.predictedPlayerState.eFlags, 4);
  in.Take(&cg.predictedPlayerState.vehiclePos, 1);
  for (cg_client_info_t &ci : cg.animScriptData.clientInfo) ci.attachedVehEntNum = ENTITYNUM_NONE;
  while (in.size > 0) {
    entity_state_t es{};
    es.number = 64 + in.Byte() % 64;
    static const int kTypes[] = {ET_MG42, ET_HELICOPTER, ET_VEHICLE, ET_VEHICLE_CORPSE, ET_ACTOR, ET_ACTOR_CORPSE};
    es.eType = kTypes[in.Byte() % 6];
    in.Take(&es.lerp, sizeof(es.lerp));
    in.Take(&es.time2, 4);
    in.Take(&es.un2, 4);
    in.Take(&es.weapon, 2);
    es.index = es.un3 = kModel;
    centity_t &cent = cg_entitiesArray[0][es.number];
    cent.currentState = cent.nextState;
    cent.nextState = es;
    cent.flags |= CENT_VALID;
    cent.pose.localClientNum = 0;
    cent.pose.eType = static_cast<uint8_t>(es.eType);
    if (cent.pose.unionType != es.eType) CG_InitPoseUnion(&cent);
    in.Take(&cent.pose.angles, sizeof(cent.pose.angles));
    cent.pose.renderRequest = in.Byte() % 3;
    int16_t step = 0;
    in.Take(&step, 2);
    cg.time += step;
    in.Take(&cg.frametime, 1);
    cg.frameInterpolation = static_cast<float>(in.Byte()) / 255.0f;
    const uint8_t rider = in.Byte();
    cg.animScriptData.clientInfo[rider % MAX_CLIENTS].attachedVehEntNum = rider & 0x80 ? es.number : ENTITYNUM_NONE;
    cg.animScriptData.clientInfo[rider % MAX_CLIENTS].attachedVehSeat = rider % 9;
    cg.predictedPlayerState.viewlocked_entNum = (in.Byte() & 1) ? es.number : ENTITYNUM_NONE;
    CG_SetClientVehicle(0, es.number, (in.Byte() & 1) ? &physics : nullptr);
    FuzzGuarded([&] {
      CG_StartSkeletonFrame(0);
      CG_ClearScene(0);
      if (es.eType == ET_ACTOR || es.eType == ET_ACTOR_CORPSE) {
        CG_UpdateActorDObj(0, &cent, &cg.actors[(es.lerp.u.actor.index.actorNum & 0xf)]);
        if (es.eType == ET_ACTOR) CG_Actor(0, &cent);
        else CG_ActorCorpse(0, &cent);
        return;
      }
      if (es.eType == ET_MG42) CG_Turret(0, &cent);
      else CG_Vehicle(0, &cent);
      if (DObj *obj = Com_GetClientDObj(es.number, 0)) {
        vec3_t origin;
        CG_DObjGetTagOrigin(obj, &cent.pose, "tag_wheel_back_left", origin);
        CG_DObjGetTagOrigin(obj, &cent.pose, "tag_flash", origin);
      }
      float axis[3][3];
      vec3_t origin;
      GetTagMatrix(es.number, 0, axis, "tag_driver", origin);
    });
  }
  for (int n = 0; n < CG_MAX_ENTITIES; ++n) CG_SetClientVehicle(0, n, nullptr);
  cg.snap = cg.nextSnap = nullptr;
  return 0;
}
