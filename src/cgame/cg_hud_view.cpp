// What the client game hands the HUD's crosshair, overlays and indicators each frame: the grenade
// list is emptied before the entity pass lists this frame's grenades, the view and player values
// are copied in before the 2-D pass, and the scope overlay's scissor goes back into the view
// definition the scene takes after it.
#include "cgame/cg_hud_view.h"

#include <cmath>
#include <cstring>

#include "cgame/cg_entities.h"
#include "cgame/cg_view.h"
#include "cgame/cg_weapons.h"
#include "cgame/hud/hud_public.h"

namespace {

constexpr int EF_ON_TURRET = 0x300;
constexpr int MAX_TALKER_CLIENTS = 64;
constexpr int CLIENT_STATE_PRIMED = 9;
constexpr int CLIENT_STATE_ACTIVE = 10;
constexpr float RAD_TO_DEG = 57.2957795f;

// The weapon aim angles: where the view weapon points this frame, or the view angles when no view
// weapon was placed (the same cases the view-weapon step skips).
void AimAngles(int lc, float *out) {
  const cgame_glob_t &cg = cgArray[lc];
  const player_state_t &ps = cg.predictedPlayerState;
  const bool placed = ps.pm_type != PM_SPECTATOR && ps.pm_type != PM_INTERMISSION && !cg.renderingThirdPerson &&
                      !(ps.eFlags & EF_ON_TURRET);
  const float *angles = placed ? cg_viewWeapons[lc].bulletAngles : ps.viewangles;
  out[0] = angles[0];
  out[1] = angles[1];
}

// The players heard on voice lately, in client order; the local player's own voice is skipped once
// the connection is primed or active.
void FillTalkers(int lc, int *talkers) {
  const int state = clientUIActives[lc].connectionState;
  const bool skipSelf = state == CLIENT_STATE_PRIMED || state == CLIENT_STATE_ACTIVE;
  int count = 0;
  for (int client = 0; client < MAX_TALKER_CLIENTS && count < CG_HUD_TALKERS; ++client) {
    if (skipSelf && client == cgArray[lc].clientNum) continue;
    if (CL_IsRecentMark(client)) talkers[count++] = client;
  }
  for (; count < CG_HUD_TALKERS; ++count) talkers[count] = -1;
}

// The world yaw of the "tag_turret" of the vehicle the view is locked to; the vehicle's own yaw when
// its model has no such tag, 0 without a vehicle.
float TurretYaw(int lc) {
  const int number = cgArray[lc].predictedPlayerState.viewlocked_entNum;
  if (number < 0 || number >= CG_MAX_ENTITIES) return 0.0f;
  const centity_t *cent = CG_GetClientEntity(lc, number);
  if (!cent || cent->nextState.eType != ET_VEHICLE) return 0.0f;
  DObj *obj = Com_GetClientDObj(number, lc);
  float axis[3][3], origin[3];
  if (!obj || !CG_DObjGetWorldTagPos(obj, &cent->pose, "tag_turret", axis, origin)) return cent->pose.angles[1];
  return std::atan2(axis[0][1], axis[0][0]) * RAD_TO_DEG;
}

// The status word of the vehicle the view is locked to (its state's time2: three 6-bit health
// values and two flags), 0 without one.
int VehicleStatus(int lc) {
  const int number = cgArray[lc].predictedPlayerState.viewlocked_entNum;
  if (number < 0 || number >= CG_MAX_ENTITIES) return 0;
  const centity_t *cent = CG_GetClientEntity(lc, number);
  if (!cent || cent->nextState.eType != ET_VEHICLE) return 0;
  return cent->nextState.time2 & 0xfffff;
}

}  // namespace

bool CG_GetHeadTagPos(int localClientNum, centity_t *cent, float *out, int maxAge) {
  DObj *obj = Com_GetClientDObj(cent->nextState.number, localClientNum);
  float probe[3];
  // The cache raises an error for a model without the tag: it is asked only once the tag is known.
  if (!obj || !CG_DObjGetWorldTagPos(obj, &cent->pose, "j_head", nullptr, probe)) return false;
  return CachedTag_GetTagPos(localClientNum, "j_head", cent, out, maxAge, false) != 0;
}

void CG_HudViewStartEntities(int localClientNum) { cg_hudView[localClientNum].grenadeCount = 0; }

void CG_FillHudView(int localClientNum) {
  const cg_frame_state_t &fs = cgFrameArray[localClientNum];
  const cg_view_state_t &view = cg_views[localClientNum];
  cg_hud_view_t &v = cg_hudView[localClientNum];
  v.tanHalfFovX = view.def.tanHalfFovX;
  v.tanHalfFovY = view.def.tanHalfFovY;
  AimAngles(localClientNum, v.aimAngles);
  v.adsIn = view.adsZoomingIn;
  v.damageTime = fs.damageTime;
  v.damageValue = fs.damageValue;
  static_assert(CG_HUD_DAMAGE_MARKERS == CG_DAMAGE_DIRECTIONS);
  for (int i = 0; i < CG_HUD_DAMAGE_MARKERS; ++i) {
    v.damageMarkers[i].startTime = fs.damageDirections[i].startTime;
    v.damageMarkers[i].duration = fs.damageDirections[i].duration;
    v.damageMarkers[i].yaw = fs.damageDirections[i].yaw;
  }
  v.ceilingHeight = fs.overheadClearance;
  v.nightVisionOn = CG_IsNightVisionOn(localClientNum);
  v.viewYaw = fs.viewAngles[1];
  v.viewportX = view.def.x;
  v.viewportY = view.def.y;
  v.viewportWidth = view.def.width;
  v.viewportHeight = view.def.height;
  // The scope overlay of this frame's 2-D pass sets the restriction again while it is up.
  v.useScissor = 0;
  v.scissorX = v.scissorY = v.scissorWidth = v.scissorHeight = 0;
  FillTalkers(localClientNum, v.talkers);
  v.vehicleTurretYaw = TurretYaw(localClientNum);
  v.vehicleStatus = VehicleStatus(localClientNum);
}

void CG_TakeHudSceneRestriction(int localClientNum) {
  const cg_hud_view_t &v = cg_hudView[localClientNum];
  gfx_view_def_t &def = cg_views[localClientNum].def;
  def.useScissor = v.useScissor != 0;
  def.scissorX = v.scissorX;
  def.scissorY = v.scissorY;
  def.scissorWidth = v.scissorWidth;
  def.scissorHeight = v.scissorHeight;
}
