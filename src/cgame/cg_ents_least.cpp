// Least forms of the handlers of the entity types later work builds (turrets, vehicles, dogs): a
// model an entity names by its model index is drawn at its pose, vehicles and dogs reach the
// compass; the rest waits for its own handler.
#include "cgame/cg_entities.h"
#include "cgame/cg_script.h"
#include "cgame/hud/hud_public.h"

namespace {

constexpr int EF_NODRAW = 0x20;

// The model of nextState.index in an instance of the entity, drawn at its pose.
void DrawIndexedModel(int localClientNum, centity_t *cent, int renderFlags) {
  if (cent->nextState.lerp.eFlags & EF_NODRAW) return;
  const int index = cent->nextState.index;
  if (index <= 0 || index >= CG_MAX_MODELS) return;
  XModel *model = cgsArray[localClientNum].gameModels[index];
  if (!model) return;
  DObj *obj = CG_GetEntityDObjFor(cent->nextState.number, localClientNum, cent->nextState.eType, model);
  if (!obj) return;
  vec3_t lighting;
  CG_GetEntityLightingOrigin(cent, lighting);
  R_AddDObjToScene(&cent->pose, renderFlags, 0.0f, obj, cent->nextState.number, lighting, localClientNum);
}

}  // namespace

void CG_Turret(int localClientNum, centity_t *cent) { DrawIndexedModel(localClientNum, cent, 4); }
void CG_Vehicle(int localClientNum, centity_t *cent) {
  if (cent->nextState.lerp.eFlags & EF_NODRAW) return;
  DrawIndexedModel(localClientNum, cent, 4);
  // A live vehicle and its driver are tracked on the compass.
  if (cent->nextState.eType != ET_VEHICLE) return;
  CG_CompassUpdateVehicle(localClientNum, cent->nextState.number);
  CG_CompassUpdateVehicleDriver(cent->nextState.number, localClientNum);
}
// Dogs are the actors; their model and animation come with their own handler, the compass tracks
// them meanwhile.
void CG_Actor(int localClientNum, centity_t *cent) {
  if (cent->nextState.lerp.eFlags & EF_NODRAW) return;
  CG_CompassUpdateDog(localClientNum, cent->nextState.number);
}
void CG_ActorCorpse(int, centity_t *) {}
