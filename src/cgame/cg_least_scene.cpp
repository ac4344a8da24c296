// Least form of the renderer's scene for client entities: each frame's model instances (pose,
// flags, entity, lighting origin) go to the renderer's scene and are recorded with the brush
// models, world-cell relinks and worker commands; the commands run at once.
#include "cgame/cg_entities.h"
#include "gfx/gfx_public.h"

cg_scene_t cg_scene[CG_MAX_LOCAL_CLIENTS];

void CG_ClearScene(int localClientNum) {
  cg_scene_t &scene = cg_scene[localClientNum];
  scene.dobjs.clear();
  scene.bmodels.clear();
  scene.relinks.clear();
  scene.workerCmds.clear();
  ++scene.frames;
}

namespace {
// Records one instance; false when the frame's scene is full.
bool RecordDObj(const cpose_t *pose, int renderFlags, float burnFraction, const DObj *obj, int entityNum,
                const float *lightingOrigin, int localClientNum, float materialTime, float secondMaterialTime,
                int alternateModel) {
  cg_scene_t &scene = cg_scene[localClientNum];
  // The scene holds at most 1024 entities a frame; further ones are not drawn.
  if (static_cast<int>(scene.dobjs.size()) >= CG_MAX_SCENE_DOBJS) return false;
  cg_scene_dobj_t d{};
  d.entityNum = entityNum;
  d.renderFlags = renderFlags;
  d.burnFraction = burnFraction;
  Vec3Copy(pose->origin, d.origin);
  Vec3Copy(pose->angles, d.angles);
  Vec3Copy(lightingOrigin, d.lightingOrigin);
  d.obj = obj;
  d.eType = pose->eType;
  d.materialTime = materialTime;
  d.secondMaterialTime = secondMaterialTime;
  d.alternateModel = alternateModel;
  scene.dobjs.push_back(d);
  return true;
}
}  // namespace

void R_AddDObjToScene(const cpose_t *pose, int renderFlags, float burnFraction, const DObj *obj, int entityNum,
                      const float *lightingOrigin, int localClientNum) {
  if (!RecordDObj(pose, renderFlags, burnFraction, obj, entityNum, lightingOrigin, localClientNum, 0.0f, 0.0f, -1))
    return;
  // The renderer's entity: the flags, the burn as its charred amount, no alternate model.
  ::R_AddDObjToScene(pose, static_cast<uint32_t>(renderFlags), 0.0f, burnFraction, obj, entityNum, lightingOrigin, 0.0f,
                     0.0f, -1);
}

void R_AddVehicleDObjToScene(const cpose_t *pose, int renderFlags, const DObj *obj, int entityNum,
                             const float *lightingOrigin, int localClientNum, float materialTime,
                             float treadMaterialTime, int treadModel) {
  if (!RecordDObj(pose, renderFlags, 0.0f, obj, entityNum, lightingOrigin, localClientNum, materialTime,
                  treadMaterialTime, treadModel))
    return;
  // Unburnt; the tread model scrolls by its own material time.
  ::R_AddDObjToScene(pose, static_cast<uint32_t>(renderFlags), materialTime, 0.0f, obj, entityNum, lightingOrigin,
                     treadMaterialTime, 0.0f, treadModel);
}

void R_AddBrushModelToScene(int localClientNum, int index, const float *origin, const float *angles, int entityNum) {
  cg_scene_bmodel_t b{};
  b.entityNum = entityNum;
  b.index = index;
  Vec3Copy(origin, b.origin);
  Vec3Copy(angles, b.angles);
  cg_scene[localClientNum].bmodels.push_back(b);
}

void R_LinkDObjEntity(int localClientNum, int entityNum, const float *origin, float radius) {
  cg_scene_relink_t r{};
  r.entityNum = entityNum;
  Vec3Copy(origin, r.origin);
  r.radius = radius;
  cg_scene[localClientNum].relinks.push_back(r);
}

void R_QueueEntitySkinning(int localClientNum, centity_t *cent) {
  const int request = cent->pose.renderRequest;
  cent->pose.renderRequest = 0;
  if (request != 1 && request != 2) return;
  const int type = request == 1 ? 13 : 14;
  cg_scene[localClientNum].workerCmds.push_back(type);
  // "bound ent" and "skin ent" both need the instance's skeleton: built at once.
  if (DObj *obj = Com_GetClientDObj(cent->nextState.number, localClientNum)) {
    uint32_t all[4] = {~0u, ~0u, ~0u, ~0u};
    CG_DObjCalcSkeletonForRender(obj, all, &cent->pose);
  }
}
