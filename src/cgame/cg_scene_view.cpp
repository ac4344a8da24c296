// The client game's view reaching the renderer: the scene is begun at the frame's view step (the
// eye and the time of this frame), and the view record that CG_CalcViewValues builds is drawn as
// the frame's scene view once the frame's entities, effects and 2-D commands are queued.
#include <cmath>
#include <cstring>

#include "cgame/cg_view.h"
#include "cgame/hud/hud_public.h"
#include "gfx/gfx_public.h"
#include "ui/ui_public.h"

cg_scene_view_record_t cg_sceneViewRecords[CG_MAX_LOCAL_CLIENTS];

namespace {
constexpr float kPi = 3.14159265358979f;

int ClampedClient(int localClientNum) {
  return localClientNum >= 0 && localClientNum < CG_MAX_LOCAL_CLIENTS ? localClientNum : 0;
}
}  // namespace

void CG_CurrentViewport(int localClientNum, int *x, int *y, int *width, int *height) {
  const cgs_t &cgs = cgsArray[localClientNum];
  *x = 0;
  *y = 0;
  *width = static_cast<int>(cgs.viewWidth);
  *height = static_cast<int>(cgs.viewHeight);
  // The client's placement holds the window's real size; before the client has one the client
  // game's own 640 by 480 stands.
  if (!uiClient.localPlacement) return;
  const screen_placement_t *place = uiClient.localPlacement(localClientNum);
  const auto usable = [](float size) { return size >= 1.0f && size <= 65536.0f; };
  if (!place || !usable(place->realViewportSize[0]) || !usable(place->realViewportSize[1])) return;
  *width = static_cast<int>(place->realViewportSize[0]);
  *height = static_cast<int>(place->realViewportSize[1]);
}

void CG_SetViewParms(int localClientNum) {
  const int lc = ClampedClient(localClientNum);
  cg_view_state_t &view = cg_views[lc];
  const cg_frame_state_t &fs = cgFrameArray[lc];
  Vec3Copy(fs.viewOrigin, view.def.vieworg);
  view.def.time = cgArray[lc].time;
  view.def.localClientNum = lc;
  cg_scene_view_record_t &record = cg_sceneViewRecords[lc];
  ++record.begun;
  // Without a started renderer (a client with no window, the tests) there is no scene to begin.
  if (!R_IsInitialized()) return;
  R_ClearScene(lc);
  R_BeginScene(&view.def);
}

void CG_RenderSceneView(int localClientNum) {
  const int lc = ClampedClient(localClientNum);
  const cgame_glob_t &cg = cgArray[lc];
  cg_view_state_t &view = cg_views[lc];
  const cg_frame_view_t &frameView = cg_frameViews[lc];
  cg_scene_handover_t &out = cg_sceneHandover[0];
  if (lc == 0) {
    ++out.count;
    memcpy(out.viewOrigin, frameView.viewOrigin, sizeof(out.viewOrigin));
    memcpy(out.viewForward, frameView.viewAxis[0], sizeof(out.viewForward));
    out.weapon = cg.weaponSelect;
    out.offhandWeapon = cg.predictedPlayerState.offHandIndex;
    // The zoom: the current half field of view against cg_fov's.
    const float base = std::tan(CG_DvarFloat("cg_fov", 65.0f) * kPi / 360.0f);
    const float current = std::tan(view.fov * kPi / 360.0f);
    out.zoomRatio = base > 0.0f && std::isfinite(current / base) ? current / base : 1.0f;
  }
  view.def.time = cg.time;
  view.def.localClientNum = lc;
  // The depth of field: a kill camera's own, else the one the player state and the sights keep
  // (that one stands still while a kill camera shows). The view-model range is the view weapon's.
  const float *dof = CG_IsKillCamSpecialView(lc) ? view.dof : cg.depthOfField;
  view.def.dof.nearStart = dof[0];
  view.def.dof.nearEnd = dof[1];
  view.def.dof.farStart = dof[2];
  view.def.dof.farEnd = dof[3];
  view.def.dof.nearBlur = dof[4];
  view.def.dof.farBlur = dof[5];
  cg_scene_view_record_t &record = cg_sceneViewRecords[lc];
  record.def = view.def;
  ++record.rendered;
  R_NoteSceneCall("render scene view");
  // A view of no pixels or a field of view the projection cannot take draws nothing.
  if (view.def.width <= 0 || view.def.height <= 0 || !(view.def.tanHalfFovX > 0.0f) || !(view.def.tanHalfFovY > 0.0f))
    return;
  R_RenderScene(&view.def, lc);
}
