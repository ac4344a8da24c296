// Mounted guns on the client: the handler, the pose that follows the snapshots or the local user's
// view, the aim and pivot bones, the firing shake and the overheat.
#include <cmath>
#include <cstring>

#include "cgame/cg_events.h"
#include "cgame/cg_vehicles.h"
#include "cgame/cg_weapons.h"
#include "database/database_public.h"
#include "sound/sound_public.h"
#include "xanim/xanim_public.h"

namespace {

constexpr int EF_NODRAW = 0x20;
constexpr int EF_TURRET_FIRING = 0x40;
// Two bits, and either one counts as using a turret, so test for nonzero and not for equality with
// the mask.
constexpr int EF_TURRET_USE = 0x300;
// Kept in the client entity's own flags, it remembers that the overheat sound and effect were
// already played.
constexpr uint32_t CENT_TURRET_OVERHEATED = 0x100;
// The positions are the slots of turret.boneIndex, and CG_TurretControllers names them by number:
// 0 and 1 aim, 2 is the flash, 3 the weapon.
const char *const kTurretBones[4] = {"tag_aim", "tag_aim_animated", "tag_flash", "tag_weapon"};

// In third person the user counts as a stranger, so the gun then follows the snapshots and not the
// view.
bool LocalUses(const cgame_glob_t &cg, const centity_t *cent) {
  const player_state_t &ps = cg.predictedPlayerState;
  return (ps.eFlags & EF_TURRET_USE) && ps.viewlocked_entNum == cent->nextState.number && !cg.renderingThirdPerson;
}

// An invalid index falls back to weapon 0, so BG_GetWeaponDef is not asked for an index outside
// its range.
const weapon_def_t *WeaponOf(int weapon) { return BG_GetWeaponDef(BG_IsWeaponIndexValid(weapon) ? weapon : 0); }

const snd_alias_t *FirstAlias(snd_alias_list_t *list) { return list ? SND_PickAliasFromList(list, 0) : nullptr; }

}  // namespace

// Moves the pivot on an arc of radius offset. With offset 10, level and yaw 0 give (10, 0, 0), yaw
// 90 gives (0, 10, 0). The factor 1.3 matters only when pitch and yaw are both nonzero: at pitch
// 60 the yaw term is weighted 0.35 and not the plain cosine 0.5.
void CG_TurretPivotTranslation(float pitch, float yaw, float offset, float *out) {
  const float p = pitch * static_cast<float>(M_PI / 180.0);
  const float y = yaw * static_cast<float>(M_PI / 180.0);
  const float cp = std::cos(p);
  out[0] = (1.0f - (1.0f - cp) * 1.3f) * (std::cos(y) - 1.0f) * offset + cp * offset;
  out[1] = cp * std::sin(y) * offset;
  out[2] = -std::sin(p) * offset;
}

// Fills the pose union that CG_TurretControllers later reads, so it has to run before the skeleton
// is calculated.
void CG_TurretUpdatePose(centity_t *cent) {
  const int lc = cent->pose.localClientNum < CG_MAX_LOCAL_CLIENTS ? cent->pose.localClientNum : 0;
  cgame_glob_t &cg = cgArray[lc];
  auto &tp = cent->pose.turret;
  const bool local = LocalUses(cg, cent);
  tp.localUse = local ? 1 : 0;
  if (cent->nextState.lerp.eFlags & EF_TURRET_FIRING) {
    // One cycle every 150 ms between 0 and -1.
    const double degrees = static_cast<double>(cg.time) * 0.001 * 2400.0 - 180.0;
    tp.firingOscillation = static_cast<float>(-(1.0 + std::cos(std::fmod(degrees, 360.0) * M_PI / 180.0)) / 2.0);
  } else {
    tp.firingOscillation = 0.0f;
  }
  const float f = cg.frameInterpolation;
  const float *from = cent->currentState.lerp.u.turret.gunAngles;
  const float *to = cent->nextState.lerp.u.turret.gunAngles;
  if (!local) {
    tp.gunAngles[0] = CG_LerpVehicleAngle(from[0], to[0], f);
    tp.gunAngles[1] = CG_LerpVehicleAngle(from[1], to[1], f);
    tp.gunThird = CG_LerpVehicleAngle(from[2], to[2], f);
  } else {
    // Stores a pointer to the predicted view angles, not a copy, so the controllers see the view
    // as it is when the bones are posed. It may be read only while localUse is set.
    tp.viewAngles = cg.predictedPlayerState.viewangles;
    tp.gunThird = 0.0f;
    cent->pose.renderRequest = 0;
  }
  if (DObj *obj = Com_GetClientDObj(cent->nextState.number, lc)) {
    for (int i = 0; i < 4; ++i) {
      uint8_t &cache = tp.boneIndex[i];
      if (cache != CG_BONE_NOT_LOOKED_UP) continue;
      const uint16_t id = Scr_FindString(kTurretBones[i], SCRIPTINSTANCE_SERVER);
      uint8_t found = CG_BONE_NOT_LOOKED_UP;
      // A bone that is not found is cached as missing, so the string search is not repeated each
      // frame. An id of 0 means there is no such string, and the bone lookup is skipped.
      cache = id && DObjGetBoneIndex(obj, id, &found) ? found : CG_BONE_MISSING;
    }
  }
  tp.pivotOffset = cent->nextState.lerp.u.turret.pivotOffset;
}

// Turns the pose union into bone rotations and offsets. The local user's view is in world angles
// and needs the mount's angles taken off; the snapshot angles are used as they are.
void CG_TurretControllers(const cpose_t *pose, DObj *obj, const uint32_t *mask) {
  const auto &tp = pose->turret;
  float pitch, yaw;
  if (tp.localUse && tp.viewAngles) {
    pitch = tp.viewAngles[0] - pose->angles[0];
    yaw = tp.viewAngles[1] - pose->angles[1];
  } else {
    pitch = tp.gunAngles[0];
    yaw = tp.gunAngles[1];
  }
  pitch = AngleWrap180(pitch);
  // The difference can leave the half circle: a view yaw of 350 on a mount at 10 gives 340, which
  // wraps to -20.
  yaw = AngleWrap180(yaw);
  vec3_t pivot;
  CG_TurretPivotTranslation(pitch, yaw, tp.pivotOffset, pivot);
  const vec3_t angles = {pitch, yaw, 0};
  const vec3_t none = {0, 0, 0};
  auto pose_bone = [&](int slot, const float *a, const float *t) {
    const uint8_t bone = tp.boneIndex[slot];
    // Rejects bones that were not found and indexes beyond this skeleton, which a cached index
    // could exceed.
    if (bone >= CG_BONE_NOT_LOOKED_UP || bone >= obj->boneCount) return;
    DObjSetBoneLocalPose(a, bone, obj, mask, t);
  };
  // The oscillation lies between -1 and 0, so the aim bones slide back along the barrel while
  // tag_weapon is moved by the same amount the other way. At -0.5 with forward (1, 0, 0) the pivot
  // gets -0.5 and tag_weapon +0.5.
  if (tp.firingOscillation != 0.0f) {
    vec3_t forward, right, up;
    AnglesToVectors(angles, forward, right, up);
    vec3_t back;
    for (int i = 0; i < 3; ++i) {
      pivot[i] += forward[i] * tp.firingOscillation;
      back[i] = -forward[i] * tp.firingOscillation;
    }
    pose_bone(3, none, back);
  }
  pose_bone(0, angles, pivot);
  pose_bone(1, angles, pivot);
  const vec3_t flash = {tp.gunThird, 0, 0};
  pose_bone(2, none, flash);
}

// Plays the overheat sound and effect once for each overheating. CG_Turret calls it in each frame
// the state lasts, and the flag set at the end stops the repeats until CG_Turret clears it.
void CG_TurretOverheat(centity_t *cent, int localClientNum) {
  if (cent->flags & CENT_TURRET_OVERHEATED) return;
  const weapon_def_t *def = WeaponOf(cent->nextState.weapon);
  const bool local = cgArray[localClientNum].predictedPlayerState.viewlocked_entNum == cent->nextState.number;
  if (def) {
    if (const snd_alias_t *alias = FirstAlias(local ? def->overheatSoundPlayer : def->overheatSound))
      CG_PlaySoundAliasWithFade(cent->nextState.number, cent->pose.origin, alias, 0);
    const fx_t *effect = local ? def->viewLastShotEjectEffect : def->worldLastShotEjectEffect;
    if (effect) CG_PlayFxOnEntityTag(localClientNum, effect, cent->nextState.number, 0, 0);
  }
  cent->flags |= CENT_TURRET_OVERHEATED;
}

void CG_Turret(int localClientNum, centity_t *cent) {
  const entity_state_t &es = cent->nextState;
  if (es.lerp.eFlags & EF_NODRAW) return;
  if (es.index <= 0 || es.index >= CG_MAX_MODELS) return;
  XModel *model = cgsArray[localClientNum].gameModels[es.index];
  if (!model) return;
  cent->pose.eType = static_cast<uint8_t>(es.eType);
  DObj *obj = CG_GetEntityDObjFor(es.number, localClientNum, es.eType, model);
  if (!obj) return;
  // Comes after the DObj is fetched, because the bone lookups need it, and before the overlay
  // return below, so the pose and overheat state stay current even when the gun is not drawn.
  CG_TurretUpdatePose(cent);
  if (!es.lerp.u.turret.overheating)
    cent->flags &= ~CENT_TURRET_OVERHEATED;
  else
    CG_TurretOverheat(cent, localClientNum);
  // The user looking through a sight overlay does not see the gun itself.
  if (cent->pose.turret.localUse) {
    const int weapon = CG_GetPlayerTurretWeapon(localClientNum);
    const weapon_def_t *def = weapon > 0 ? WeaponOf(weapon) : nullptr;
    if (def && def->adsOverlayShader) return;
  }
  vec3_t lighting;
  Vec3Copy(cent->pose.origin, lighting);
  lighting[2] += 32.0f;
  R_AddDObjToScene(&cent->pose, 4, 0.0f, obj, es.number, lighting, localClientNum);
}
