// What shapes a computed view: the field of view with the sight zoom, the camera tween between
// rigs, the camera shakes, the weapon sway of turret and seat rigs, and the spring that brings the
// view kick back to rest.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "cgame/cg_view.h"

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr int kWeaponStateDeploying = 26;
constexpr int kOtherFlagFollow = 0x2;

// The tween's elapsed seconds, a start in the future counting as started at 0. In 64 bits: the
// time follows the server's, which can jump across the int range.
float TweenElapsed(const cgame_glob_t &cg) {
  const int start = cg.cameraTweenStart > cg.time ? 0 : cg.cameraTweenStart;
  return static_cast<float>(int64_t{cg.time} - start) * 0.001f;
}

bool TweenRunning(const cgame_glob_t &cg) { return TweenElapsed(cg) < cg.cameraTweenDuration; }

const weapon_def_t *WeaponDef(int weapon) {
  return weapon > 0 && weapon <= bg_numWeapons ? BG_GetWeaponDef(weapon) : nullptr;
}

// Where the view-locked entity stands, or false without one.
bool LockedEntityOrigin(int localClientNum, float *out) {
  const cgame_glob_t &cg = cgArray[localClientNum];
  const int num = cg.predictedPlayerState.viewlocked_entNum;
  if (num == ENTITYNUM_NONE) return false;
  const centity_t *cent = CG_GetClientEntity(localClientNum, num);
  if (!cent) return false;
  Vec3Copy(cent->pose.origin, out);
  return true;
}

}  // namespace

float CG_CalcBaseFov(int localClientNum) {
  const cgame_glob_t &cg = cgArray[localClientNum];
  const player_state_t &ps = cg.predictedPlayerState;
  const float base = CG_DvarFloat("cg_fov", 65.0f);
  float fov = base;
  const int weapon = CG_GetPlayerCurrentWeapon(&ps, localClientNum);
  const weapon_def_t *w = WeaponDef(weapon);
  if (w && w->aimDownSight) {
    const float sight = w->adsZoomFov < base ? w->adsZoomFov : base;
    const float p = ps.fWeaponPosFrac;
    if (p == 1.0f) {
      fov = sight;
    } else if (p != 0.0f) {
      const float k = cg_views[localClientNum].adsZoomingIn ? w->adsZoomInFrac : w->adsZoomOutFrac;
      const float g = k > 0.0f ? (p - (1.0f - k)) / k : 1.0f;
      if (g > 0.0f) fov = base - (base - sight) * g;
    }
  }
  if (!(ps.otherFlags & kOtherFlagFollow) && ps.weaponstate == kWeaponStateDeploying && ps.weapon != 0 && w &&
      w->deployTime > 0)
    fov = base + (55.0f - base) * (1.0f - static_cast<float>(ps.weaponTime) / static_cast<float>(w->deployTime));
  if (ps.eFlags & EF_TURRET) fov = 55.0f;
  fov *= CG_DvarFloat("cg_fovScale", 1.0f);
  const float minimum = CG_DvarFloat("cg_fovMin", 10.0f);
  return fov < minimum ? minimum : fov;
}

void CG_SetFov(int localClientNum, float requested) {
  const cgame_glob_t &cg = cgArray[localClientNum];
  cg_view_state_t &view = cg_views[localClientNum];
  float fov = requested > 0.0f ? requested : CG_CalcBaseFov(localClientNum);
  if (TweenRunning(cg)) fov = view.tweenFov + (fov - view.tweenFov) * TweenElapsed(cg) / cg.cameraTweenDuration;
  const float half = std::tan(fov * kPi / 360.0f);
  view.def.tanHalfFovY = half * 0.75f;
  view.def.tanHalfFovX = view.def.tanHalfFovY * cgsArray[localClientNum].viewAspect;
  view.fov = fov;
  view.zoomSensitivity = half / std::tan(CG_DvarFloat("cg_fov", 65.0f) * kPi / 360.0f);
}

void CG_StartCameraTween(int localClientNum, float duration) {
  cgame_glob_t &cg = cgArray[localClientNum];
  cg_view_state_t &view = cg_views[localClientNum];
  cg.cameraTweenDuration = duration;
  cg.cameraTweenStart = cg.time;
  view.tweenFov = view.fov < 4.0f ? 4.0f : view.fov;
  Vec3Clear(view.tweenReference);
  const int num = cg.predictedPlayerState.viewlocked_entNum;
  if (num != ENTITYNUM_NONE)
    if (const centity_t *cent = CG_GetClientEntity(localClientNum, num)) {
      Vec3Copy(cent->pose.origin, view.tweenReference);
      if (cent->currentState.eType == ET_VEHICLE) {
        // A vehicle's pose runs one frame ahead of where the tween starts.
        float velocity[3];
        BG_EvaluateTrajectoryDelta(&cent->currentState.lerp.pos, cg.time, velocity);
        Vec3Mad(view.tweenReference, -static_cast<float>(cg.frametime) * 0.001f, velocity, view.tweenReference);
      }
    }
  Vec3Copy(view.lastOrigin, view.tweenOrigin);
  Vec3Copy(view.lastAngles, view.tweenAngles);
}

namespace {
// Folds by whole turns of 2 x half into -half..half. The remainder first: it is what the steps reach
// (each is exact while the angle is below 2^25), and it ends for the angles a server can send,
// which steps of a float never counted down.
float FoldAngle(float angle, float half) {
  angle = std::fmod(angle, 2.0f * half);
  while (angle > half) angle -= 2.0f * half;
  while (angle < -half) angle += 2.0f * half;
  return angle;
}
}  // namespace

void CG_AnglesLerpShortest(const float *from, const float *to, float f, float *out) {
  const float a = FoldAngle(from[0], 90.0f), b = FoldAngle(to[0], 90.0f);
  const float yaw = FoldAngle(to[1] - from[1], 180.0f);
  const float e = (1.0f - std::cos(kPi * f)) * 0.5f;
  out[0] = a + (b - a) * e;
  out[1] = from[1] + yaw * e;
  out[2] = from[2] + (to[2] - from[2]) * e;
}

void CG_ApplyCameraTween(int localClientNum) {
  const cgame_glob_t &cg = cgArray[localClientNum];
  cg_view_state_t &view = cg_views[localClientNum];
  float locked[3] = {};
  const bool hasLocked = LockedEntityOrigin(localClientNum, locked);
  if (TweenRunning(cg)) {
    const float t = TweenElapsed(cg);
    const float d = cg.cameraTweenDuration;
    if (hasLocked && view.tweenReference[0] != 0.0f) {
      float moved[3];
      Vec3Sub(locked, view.tweenReference, moved);
      Vec3Add(view.tweenOrigin, moved, view.tweenOrigin);
    }
    const float a = (std::sin(kPi * t / d - kPi * 0.5f) + 1.0f) * 0.5f;
    const float b = (1.0f - std::cos(kPi * a)) * 0.5f;
    Vec3Lerp(view.tweenOrigin, view.def.vieworg, b, view.def.vieworg);
    float angles[3];
    CG_AnglesLerpShortest(view.tweenAngles, view.refdefViewAngles, a, angles);
    Vec3Copy(angles, view.refdefViewAngles);
  }
  Vec3Copy(view.def.vieworg, view.lastOrigin);
  Vec3Copy(view.refdefViewAngles, view.lastAngles);
  if (hasLocked) Vec3Copy(locked, view.tweenReference);
  else Vec3Clear(view.tweenReference);
}

bool CG_ShakeStrengthAtView(int localClientNum, cg_shake_t *shake) {
  const int elapsed = HeldInt(int64_t{cgArray[localClientNum].time} - shake->start);
  if (elapsed < 0 || elapsed >= shake->duration) return false;
  const float a = (1.0f - static_cast<float>(elapsed) / static_cast<float>(shake->duration)) * shake->scale;
  if (a <= 0.0f) return false;
  const float c = 1.0f - Vec3Distance(cg_views[localClientNum].def.vieworg, shake->origin) / shake->radius;
  shake->strength = c >= 0.0f ? a * c : c / a;
  shake->fadedScale = a;
  return true;
}

void CG_StartShakeCamera(int localClientNum, const float *origin, float scale, int duration, float radius) {
  const int time = cgArray[localClientNum].time;
  cg_view_state_t &view = cg_views[localClientNum];
  cg_shake_t shake{time, scale, duration, radius, {origin[0], origin[1], origin[2]}, 0.0f, 0.0f};
  if (!CG_ShakeStrengthAtView(localClientNum, &shake)) shake.strength = -1e30f;
  cg_shake_t *slot = nullptr;
  for (cg_shake_t &s : view.shakes)
    // A start and duration are the server's: their end is figured in 64 bits.
    if (s.start > time || int64_t{s.start} + s.duration <= time || s.duration <= 0) {
      slot = &s;
      break;
    }
  if (!slot) {
    // All four run: the weakest at the view gives way, unless the new one is weaker still.
    float weakest = shake.strength;
    for (cg_shake_t &s : view.shakes) {
      if (!CG_ShakeStrengthAtView(localClientNum, &s)) s.strength = -1e30f;
      if (s.strength < weakest) {
        weakest = s.strength;
        slot = &s;
      }
    }
    if (!slot) return;
  }
  *slot = shake;
}

void CG_ApplyShakes(int localClientNum) {
  const cgame_glob_t &cg = cgArray[localClientNum];
  cg_view_state_t &view = cg_views[localClientNum];
  float s = 0.0f, a = 0.0f;
  for (cg_shake_t &shake : view.shakes) {
    if (!CG_ShakeStrengthAtView(localClientNum, &shake)) continue;
    if (shake.strength > s) {
      s = shake.strength;
      a = shake.fadedScale;
    }
  }
  if (view.minShake > s) s = a = view.minShake;
  if (s <= 0.0f) {
    view.shakePhase = (static_cast<float>(rand() & 0x7fff) / 32768.0f * 2.0f - 1.0f) * kPi;
    return;
  }
  if (s > 1.0f) s = 1.0f;
  const float u = static_cast<float>(cg.time) * 0.0016666667f;
  view.refdefViewAngles[0] += std::sin(u * 25.132742f + view.shakePhase) * a * s * 18.0f;
  view.refdefViewAngles[1] += std::sin(u * 47.12389f + view.shakePhase) * a * s * 16.0f;
  view.refdefViewAngles[2] += std::sin(u * 37.699112f + view.shakePhase) * a * s * 10.0f;
}

void CG_CalculateWeaponSway(const weapon_def_t *w, const player_state_t *ps, float *previousAngles, int frameTime,
                            float scale, float *swayAngles, float *swayOffset) {
  if (frameTime == 0 || !w) return;
  const float dt = static_cast<float>(frameTime) * 0.001f;
  const auto change = [&](int axis) {
    float c = AngleWrap180(ps->viewangles[axis] - previousAngles[axis]) / (dt * 60.0f);
    if (c > w->swayMaxAngle) c = w->swayMaxAngle;
    if (c < -w->swayMaxAngle) c = -w->swayMaxAngle;
    return c;
  };
  const float cp = change(0), cy = change(1);
  swayOffset[0] = ApproachValue(cy * w->swayHorizScale * scale, swayOffset[0], w->swayLerpSpeed, dt);
  swayOffset[1] = ApproachValue(cp * w->swayVertScale * scale, swayOffset[1], w->swayLerpSpeed, dt);
  swayAngles[0] = ApproachAngle(cp * w->swayPitchScale * scale, swayAngles[0], w->swayLerpSpeed, dt);
  swayAngles[1] = ApproachAngle(cy * w->swayYawScale * scale, swayAngles[1], w->swayLerpSpeed, dt);
  Vec3Copy(ps->viewangles, previousAngles);
}

void CG_ViewKickStep(float *angle, float *speed, float c, float s) {
  float &o = *angle, &v = *speed;
  if (o != 0.0f) v += (o > 0.0f ? -1.0f : 1.0f) * c * s;
  if (o == 0.0f && v == 0.0f) return;
  float d = v * s;
  // A step back toward rest is damped.
  if (o * d < 0.0f) d *= 0.06f;
  const float next = o + d;
  if ((next > 0.0f && o < 0.0f) || (next < 0.0f && o > 0.0f)) {
    o = v = 0.0f;
    return;
  }
  o = next;
  if (next == 0.0f) v = 0.0f;
  if (std::fabs(next) > 10.0f) {
    o = next > 0.0f ? 10.0f : -10.0f;
    v = 0.0f;
  }
}

void CG_UpdateViewKick(int localClientNum) {
  CG_TraceFrameStep("view kick");
  const cgame_glob_t &cg = cgArray[localClientNum];
  cg_frame_state_t &fs = cgFrameArray[localClientNum];
  const player_state_t &ps = cg.predictedPlayerState;
  const weapon_def_t *w = WeaponDef(CG_GetPlayerCurrentWeapon(&ps, localClientNum));
  const float c = !w ? 2400.0f : (ps.fWeaponPosFrac > 0.5f ? w->adsViewKickCenterSpeed : w->hipViewKickCenterSpeed);
  for (int left = cg.frametime; left > 0;) {
    const int ms = left < 5 ? left : 5;
    float before[6];
    std::memcpy(before, fs.kickAngles, sizeof(fs.kickAngles));
    std::memcpy(before + 3, fs.kickSpeeds, sizeof(fs.kickSpeeds));
    const float s = static_cast<float>(ms) * 0.001f;
    for (int axis = 0; axis < 3; ++axis) CG_ViewKickStep(&fs.kickAngles[axis], &fs.kickSpeeds[axis], c, s);
    left -= ms;
    // A whole step that changed nothing (the kick at rest) changes nothing in the whole steps after it
    // either: a server's clock jump makes a frame of weeks, and stepping through it froze the client.
    if (ms == 5 && !std::memcmp(before, fs.kickAngles, sizeof(fs.kickAngles)) &&
        !std::memcmp(before + 3, fs.kickSpeeds, sizeof(fs.kickSpeeds)))
      left %= 5;
  }
}
