// The numbers that make a weapon kick, spread and sway: the kick of one shot, the spread range of
// the stance, the per-step aim spread, and the angles that place the view model (and the server's
// aim) from lean, stance, idle motion, bob, damage, gun kick and sway. Both sides run this code;
// the view-model functions take the caller's view state. Weapon-file values that would divide by
// zero (an empty range, a speed at its minimum, a zero sprint time) give the limit value.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "bgame/bg_dvars.h"
#include "bgame/bg_periphery.h"
#include "bgame/bg_weapons_local.h"

namespace {
constexpr float TWO_PI = 6.28318530718f;
constexpr int PERK_BULLET_ACCURACY = 1 << 2;
// Code that tests both stance bits tests prone first, so prone wins if both are set.
constexpr int EF_CROUCHING = 0x4;
constexpr int EF_PRONE = 0x8;

// A value from a to b by one draw of the engine's 15-bit generator.
float RandomRange(float a, float b) { return a + (b - a) * static_cast<float>(Com_Rand()) / 32768.0f; }
float Lerp(float a, float b, float t) { return a + (b - a) * t; }
// A NaN fails both comparisons and passes through unchanged.
float Clamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }
// (v - lo) / (hi - lo); an empty range gives 1 at or past its end, else 0.
float Fraction(float v, float lo, float hi) {
  // The result is not limited to 0..1: a value outside the range gives a fraction outside it, and
  // callers that need a bound clamp it themselves.
  if (hi == lo) return v >= hi ? 1.0f : 0.0f;
  return (v - lo) / (hi - lo);
}
bool Scoped(const weapon_def_t *wd) { return wd->adsOverlayReticle != 0; }
// Relies on the sprint states being adjacent in the weapon state enum, with raise first and drop
// last.
bool InSprint(int state) { return state >= WEAPON_SPRINT_RAISE && state <= WEAPON_SPRINT_DROP; }
const weapon_def_t *ViewWeapon(const player_state_t *ps) {
  // An invalid view model index falls back to weapon 0 before the definition is looked up.
  const int weapon = BG_GetViewmodelWeaponIndex(ps);
  return BG_GetWeaponDef(BG_IsWeaponIndexValid(weapon) ? weapon : 0);
}
float DvarComponent(const dvar_t *dvar, int i, float fallback) { return dvar ? dvar->current.vector[i] : fallback; }

// Axis 0 is the horizontal amplitude and axis 1 the vertical one. The prone height is tested
// before the sprint flag, so sprintScale has no effect on a prone player. With the standing
// fallback 0.007 and a speed of 30.4 the result is 0.2128, unless maximum is lower.
float BobAmplitude(const player_state_t *ps, int axis, float speed, float maximum, float sprintScale) {
  float a;
  if (ps->viewHeightTarget == 11) a = DvarComponent(bg_bobAmplitudeProne, axis, axis ? 0.005f : 0.02f);
  else if (ps->pm_flags & PMF_SPRINTING)
    a = DvarComponent(bg_bobAmplitudeSprinting, axis, axis ? 0.014f : 0.02f) * sprintScale;
  else if (ps->viewHeightTarget == 40) a = DvarComponent(bg_bobAmplitudeDucked, axis, 0.0075f);
  else a = DvarComponent(bg_bobAmplitudeStanding, axis, 0.007f);
  a *= speed;
  return a > maximum ? maximum : a;
}

// The damage kick's curve: rising over rise ms, falling over fall ms; 0 once it has fallen.
// The time is a 64-bit difference: the damage's and the frame's times follow a server's clock, which
// can lie anywhere in the int range.
float DamageCurve(int64_t t, float rise, float fall, bool *active) {
  const float ft = static_cast<float>(t);
  *active = true;
  // Both halves are parabolas that meet at 1. Halfway through the rise gives (2 - 0.5) * 0.5 =
  // 0.75, and halfway through the fall gives 1 - 0.75 = 0.25.
  if (ft < rise) {
    const float u = ft / rise;
    return (2.0f - u) * u;
  }
  const float v = (ft - rise) / fall;
  if (v >= 1.0f) {
    *active = false;
    return 0.0f;
  }
  return 1.0f - (2.0f - v) * v;
}

// The idle motion's amount and speed for the weapon and aim.
void IdleAmountAndSpeed(const weapon_def_t *wd, float frac, float *amount, float *speed) {
  // Only weapons that cannot aim get the 80 and 1 defaults for a zero amount; on a weapon that can
  // aim, a zero hip amount stays zero at the hip.
  if (wd->aimDownSight) {
    *amount = Lerp(wd->hipIdleAmount, wd->adsIdleAmount, frac);
    *speed = Lerp(wd->hipIdleSpeed, wd->adsIdleSpeed, frac);
  } else if (wd->hipIdleAmount == 0.0f) {
    *amount = 80.0f;
    *speed = 1.0f;
  } else {
    *amount = wd->hipIdleAmount;
    *speed = wd->hipIdleSpeed;
  }
}

// Each axis runs at its own rate, so the combined motion does not visibly repeat soon. An amp of
// 80 swings an axis by at most 0.8. A null counter counts as time 0, where every sine is 0 and
// nothing is added.
void AddIdle(const int *counter, float amp, float *angles, bool roll) {
  const float t = counter ? static_cast<float>(*counter) : 0.0f;
  if (roll) angles[2] += std::sin(t * 0.0005f) * amp * 0.01f;
  angles[1] += std::sin(t * 0.0007f) * amp * 0.01f;
  angles[0] += std::sin(t * 0.001f) * amp * 0.01f;
}

// The three bob terms (pitch, yaw, roll to add) of the bob cycle.
void BobTerms(const player_state_t *ps, float horizontalSpeed, float sprintV, float sprintH, float *out) {
  // The low eight bits of the cycle span one full turn. The added constants come to 4.25 pi, two
  // whole turns and an eighth, so cycle 0 starts at pi / 4.
  const float phase = static_cast<float>(ps->bobCycle & 0xff) * TWO_PI / 255.0f + TWO_PI + 7.0685835f;
  const float factor = horizontalSpeed * 0.16f;
  const float maximum = BG_DvarValue(bg_bobMax, 8.0f);
  // Pitch and yaw leave here already negated, so callers add them.
  out[0] = -BG_GetVerticalBobFactor(ps, phase, factor, maximum, sprintV);
  out[1] = -BG_GetHorizontalBobFactor(ps, phase, factor, maximum, sprintH);
  // Roll trails by 0.15 pi and uses 1.5 times the speed, under the same cap. Positive values are
  // dropped, so the weapon tilts to one side only.
  const float roll = BG_GetHorizontalBobFactor(ps, phase - 0.47123894f, factor * 1.5f, maximum, sprintH);
  out[2] = roll > 0.0f ? 0.0f : roll;
}

// Eases the rotation kept in the view state towards the stance's target, blends the sprint pose
// over it, then adds it to the angles faded by aim. The stored rotation carries over between
// frames, so this should run once per frame.
void StanceRotation(weapon_view_state_t *vs, const weapon_def_t *wd, float *angles) {
  const player_state_t *ps = vs->ps;
  const float frac = ps->fWeaponPosFrac;
  const float *rot;
  float minSpeed;
  const float prone[3] = {wd->proneRotP, wd->proneRotY, wd->proneRotR};
  const float ducked[3] = {wd->duckedRotP, wd->duckedRotY, wd->duckedRotR};
  const float stand[3] = {wd->standRotP, wd->standRotY, wd->standRotR};
  if (ps->eFlags & EF_PRONE) minSpeed = wd->proneRotMinSpeed, rot = prone;
  else if (ps->eFlags & EF_CROUCHING) minSpeed = wd->duckedRotMinSpeed, rot = ducked;
  else minSpeed = wd->standRotMinSpeed, rot = stand;
  float f = 0.0f;
  // At or below the minimum speed, or while reloading, the target is zero and the rotation eases
  // back. With a minimum of 50, a player speed of 190 and a horizontal speed of 120, f is 70 / 140
  // = 0.5.
  if (vs->horizontalSpeed > minSpeed && ps->weaponstate != WEAPON_RELOADING)
    f = Clamp(Fraction(vs->horizontalSpeed, minSpeed, static_cast<float>(ps->speed)), 0.0f, 1.0f);
  // An exact comparison: the prone rate applies only once the view height has settled at 11, not
  // on the way down.
  const float rate = ps->viewHeightCurrent == 11.0f ? wd->posProneRotRate : wd->posRotRate;
  const float ft = vs->frametime;
  for (int i = 0; i < 3; ++i) {
    const float target = rot[i] * f * (1.0f - frac);
    float &current = vs->stanceRotation[i];
    const float diff = target - current;
    float step = diff * rate * ft;
    // A purely proportional step would creep ever more slowly near the target, so it moves at
    // least 0.1 per second. The limits below stop a large rate or a long frame from overshooting.
    const float least = 0.1f * ft;
    if (diff > 0.0f) {
      if (step < least) step = least;
      current = current + step > target ? target : current + step;
    } else if (diff < 0.0f) {
      if (step > -least) step = -least;
      current = current + step < target ? target : current + step;
    }
  }
  // The blend s grows to 1 as the raise timer runs down and shrinks to 0 during the drop. With a
  // sprintInTime of 200 and 150 left, s is 0.25. At s = 1 the stored rotation becomes exactly the
  // sprint rotation, and the stance easing continues from there afterwards.
  if (InSprint(ps->weaponstate)) {
    float s = 1.0f;
    if (ps->weaponstate == WEAPON_SPRINT_RAISE)
      s = wd->sprintInTime > 0 ? 1.0f - static_cast<float>(ps->weaponTime) / static_cast<float>(wd->sprintInTime)
                               : 1.0f;
    else if (ps->weaponstate == WEAPON_SPRINT_DROP)
      s = wd->sprintOutTime > 0 ? static_cast<float>(ps->weaponTime) / static_cast<float>(wd->sprintOutTime) : 0.0f;
    const float sprint[3] = {wd->sprintRotP, wd->sprintRotY, wd->sprintRotR};
    for (int i = 0; i < 3; ++i) vs->stanceRotation[i] += (sprint[i] * s - vs->stanceRotation[i]) * s;
  }
  // The stance rotation fades out over the first half of the aim: a fraction of 0.25 leaves half
  // of it, and from 0.5 on none. The stored value is still updated while hidden.
  float weight = 0.0f;
  if (frac == 0.0f) weight = 1.0f;
  else if (frac < 0.5f) weight = 1.0f - 2.0f * frac;
  for (int i = 0; i < 3; ++i) angles[i] += vs->stanceRotation[i] * weight;
}

// Moves the kick's pitch and yaw forward in slices of at most 5 ms, so the result depends little
// on frame rate; a 17 ms frame takes three full slices and one of 2 ms. Angle and velocity live in
// the view state, and shots feed the velocity.
void GunKick(weapon_view_state_t *vs, const weapon_def_t *wd, float *angles) {
  const float frac = vs->ps->fWeaponPosFrac;
  const float accel = Lerp(wd->hipGunKickAccel, wd->adsGunKickAccel, frac);
  const float speedMax = Lerp(wd->hipGunKickSpeedMax, wd->adsGunKickSpeedMax, frac);
  const float speedDecay = Lerp(wd->hipGunKickSpeedDecay, wd->adsGunKickSpeedDecay, frac);
  const float staticDecay = Lerp(wd->hipGunKickStaticDecay, wd->adsGunKickStaticDecay, frac);
  const float limits[2] = {wd->gunMaxPitch, wd->gunMaxYaw};
  float left = vs->frametime;
  while (left > 0.0f) {
    const float dt = left > 0.005f ? 0.005f : left;
    // A frame so long that a slice no longer counts it down (a server's clock jump makes one of weeks)
    // ends with this slice: stepping on never ended.
    left = left - dt == left ? 0.0f : left - dt;
    // Holds pitch, yaw and their velocities from before the slice, for the bitwise comparison at
    // the end of the loop.
    float before[4];
    std::memcpy(before, vs->gunKickAngles, 2 * sizeof(float));
    std::memcpy(before + 2, vs->gunKickVelocity, 2 * sizeof(float));
    bool resting = true;
    for (int i = 0; i < 2; ++i) {
      float &a = vs->gunKickAngles[i];
      float &v = vs->gunKickVelocity[i];
      // Both conditions are needed: a fresh shot starts at angle 0 with a high velocity and must
      // still move, while a slow crossing of the centre should settle instead of trembling around
      // it.
      if (std::fabs(a) < 0.25f && std::fabs(v) < 1.0f) {
        a = v = 0.0f;
        continue;
      }
      resting = false;
      a += v * dt;
      // At a limit only the outward velocity is removed, so the pull back to the centre can still
      // build up.
      if (a > limits[i]) {
        a = limits[i];
        if (v > 0.0f) v = 0.0f;
      } else if (a < -limits[i]) {
        a = -limits[i];
        if (v < 0.0f) v = 0.0f;
      }
      // The pull towards the centre is constant; it does not grow with the distance.
      if (a > 0.0f) v -= dt * accel;
      else if (a < 0.0f) v += dt * accel;
      v -= v * dt * speedDecay;
      // The static part comes off after the proportional decay and stops at zero, so friction
      // cannot reverse the motion.
      const float stat = dt * staticDecay;
      if (v > 0.0f) v = v > stat ? v - stat : 0.0f;
      else if (v < 0.0f) v = v < -stat ? v + stat : 0.0f;
      // The cap comes last, so a velocity just added by a shot moves the angle at full size for
      // one slice before it is limited.
      v = Clamp(v, -speedMax, speedMax);
    }
    if (resting) break;
    // A whole slice that changed nothing (held at a limit without a pull back) changes nothing in the
    // whole slices after it.
    if (dt == 0.005f && !std::memcmp(before, vs->gunKickAngles, 2 * sizeof(float)) &&
        !std::memcmp(before + 2, vs->gunKickVelocity, 2 * sizeof(float)))
      left = std::fmod(left, 0.005f);
  }
  // The third angle is added as the caller left it; the loop above moves only pitch and yaw.
  for (int i = 0; i < 3; ++i) angles[i] += vs->gunKickAngles[i];
}
}  // namespace

// The view kick is overwritten by each shot, while the gun kick adds to the velocity already
// there. Every call makes four random draws in the order view pitch, view yaw, gun pitch, gun yaw;
// changing their number or order changes the values later draws receive.
void BG_WeaponFireRecoil(const player_state_t *ps, float *gunKickVelocity, float *viewKick) {
  const weapon_def_t *wd = ViewWeapon(ps);
  const bool aimed = ps->fWeaponPosFrac == 1.0f;
  float k = 1.0f;
  // While the restriction timer runs, a percentage scales both kicks: 60 gives k = 0.6.
  if (ps->weaponRestrictKickTime > 0)
    k = (aimed ? wd->adsGunKickReducedKickPercent : wd->hipGunKickReducedKickPercent) * 0.01f;
  float pitch, yaw;
  if (aimed) {
    pitch = RandomRange(wd->adsViewKickPitchMin, wd->adsViewKickPitchMax);
    yaw = RandomRange(wd->adsViewKickYawMin, wd->adsViewKickYawMax);
  } else {
    pitch = RandomRange(wd->hipViewKickPitchMin, wd->hipViewKickPitchMax);
    yaw = RandomRange(wd->hipViewKickYawMin, wd->hipViewKickYawMax);
  }
  // Must be read before viewKick[0] is overwritten. A gas weapon with no pitch kick gets only a
  // tiny nonzero one, so a following shot that finds it still nonzero takes the normal kick.
  const bool gasAtRest = wd->weaponType == WEAPTYPE_GAS && viewKick[0] == 0.0f;
  viewKick[1] = yaw * k;
  viewKick[2] = yaw * k * -0.5f;
  viewKick[0] = gasAtRest ? -0.001f : -pitch * k;
  // The two kicks switch tables at different points: the view kick uses hip values until fully
  // aimed, the gun kick uses aimed values as soon as aiming begins. At a fraction of 0.5 they come
  // from different sets.
  if (ps->fWeaponPosFrac <= 0.0f) {
    pitch = RandomRange(wd->hipGunKickPitchMin, wd->hipGunKickPitchMax);
    yaw = RandomRange(wd->hipGunKickYawMin, wd->hipGunKickYawMax);
  } else {
    pitch = RandomRange(wd->adsGunKickPitchMin, wd->adsGunKickPitchMax);
    yaw = RandomRange(wd->adsGunKickYawMin, wd->adsGunKickYawMax);
  }
  gunKickVelocity[0] += pitch * k;
  gunKickVelocity[1] += yaw * k;
}

// Interpolates by current view height, so the spread changes smoothly during a stance change. The
// anchors are 11 for prone, 40 for ducked and 60 for standing.
void BG_GetWeaponSpread(const player_state_t *ps, const weapon_def_t *wd, float *minSpread, float *maxSpread) {
  const float h = ps->viewHeightCurrent;
  if (ps->spreadOverrideState == 2) {
    *minSpread = *maxSpread = static_cast<float>(ps->spreadOverride);
  } else if (h <= 40.0f) {
    const float f = (h - 11.0f) / 29.0f;
    *minSpread = Lerp(wd->hipSpreadProneMin, wd->hipSpreadDuckedMin, f);
    *maxSpread = Lerp(wd->hipSpreadProneMax, wd->hipSpreadDuckedMax, f);
  } else {
    // The factor is 1 / 20, the distance from 40 to 60: a height of 50 gives the midpoint of the
    // ducked and standing values.
    const float f = (h - 40.0f) * 0.05f;
    *minSpread = Lerp(wd->hipSpreadDuckedMin, wd->hipSpreadStandMin, f);
    *maxSpread = Lerp(wd->hipSpreadDuckedMax, wd->hipSpreadMax, f);
  }
  // State 1 replaces only the upper end; state 2 above has already fixed both ends.
  if (ps->spreadOverrideState == 1) *maxSpread = static_cast<float>(ps->spreadOverride);
  // Applied last, so the perk also narrows an overridden spread.
  if (ps->perks & PERK_BULLET_ACCURACY) {
    const float m = BG_DvarValue(perk_weapSpreadMultiplier, 0.65f);
    *minSpread *= m;
    *maxSpread *= m;
  }
}

float BG_SeededRandomFloat(int *seed) {
  // A shuffled minimal-standard generator run in wrapping 32-bit arithmetic, so that every build
  // of client and server draws the same numbers from the same seed.
  const auto step = [](int32_t s) {
    // Unsigned arithmetic makes the overflow well defined. Subtracting the quotient times
    // 2147483647 leaves the product's remainder, which may be negative and is then raised by the
    // modulus. From -1 the product is -16807 and the result 2147466840.
    const uint32_t product = 16807u * static_cast<uint32_t>(s);
    const uint32_t wrap = static_cast<uint32_t>(s / 127773) * 2147483647u;
    int32_t next = static_cast<int32_t>(product - wrap);
    if (next < 0) next += 2147483647;
    return next;
  };
  int32_t table[32];
  int32_t s = static_cast<int32_t>(0u - static_cast<uint32_t>(*seed));
  // The first eight of the forty values are discarded, and the rest fill the table from the top
  // down, so table[0] is written last.
  for (int j = 39; j >= 0; --j) {
    s = step(s);
    if (j < 32) table[j] = s;
  }
  *seed = step(s);
  // Table values are non-negative and below 2^31, so the shift leaves five bits, an index of 0 to
  // 31. The upper bound keeps the returned float below 1.
  const double r = static_cast<double>(table[table[0] >> 26]) * 4.656612875245797e-10;
  return static_cast<float>(std::min(r, 0.99999988));
}

// Moves the scale, 0 for the smallest spread and 255 for the largest, by one step. A step either
// grows or decays it, never both. A decay rate of 0 skips both, leaving only the override check
// and the clamp.
void BG_UpdateAimSpreadScale(player_move_t *pm, player_move_locals_t *pml) {
  if (bg_pmoveStageHook) bg_pmoveStageHook(pm, "BG_UpdateAimSpreadScale");
  player_state_t *ps = pm->ps;
  const weapon_def_t *wd = BG_GetWeaponDef(BG_IsWeaponIndexValid(ps->weapon) ? ps->weapon : 0);
  const float ft = pml->frametime;
  const float override = static_cast<float>(ps->spreadOverride);
  float d = wd->hipSpreadDecayRate;
  float s = 1.0f;
  float scale = ps->aimSpreadScale;
  bool grew = false;
  if (d != 0.0f) {
    // How much of the stance's normal range the override's maximum covers; the prone and ducked
    // branches recompute it for their own ranges.
    s = Fraction(override, wd->hipSpreadStandMin, wd->hipSpreadMax);
    // Spread recovers at half speed in the air. A linked player may have no ground entity without
    // falling and is exempt.
    if (ps->groundEntityNum == ENTITYNUM_NONE && ps->pm_type != PM_NORMAL_LINKED) d *= 0.5f;
    if (ps->eFlags & EF_PRONE) {
      d *= wd->hipSpreadProneDecay;
      s = Fraction(override, wd->hipSpreadProneMin, wd->hipSpreadProneMax);
    } else if (ps->eFlags & EF_CROUCHING) {
      d *= wd->hipSpreadDuckedDecay;
      s = Fraction(override, wd->hipSpreadDuckedMin, wd->hipSpreadDuckedMax);
    }
    float decay;
    // An override only decays, divided by s so that a wide override closes at the same absolute
    // rate as the normal range.
    if (ps->spreadOverrideState == 1) {
      // An override fraction of 0 decays without limit: the scale goes to 0.
      decay = s > 0.0f ? ft / s * d : (d > 0.0f ? 1.0f : 0.0f);
    } else {
      decay = ft * d;
      // A fully aimed weapon gets no growth from turning, moving or being airborne.
      if (ps->fWeaponPosFrac != 1.0f) {
        float g = 0.0f;
        if (wd->hipSpreadTurnAdd != 0.0f) {
          // Dividing by the step time here cancels the multiplication below, so growth depends on
          // the degrees turned, not the frame rate. Ten degrees at a turn add of 1 give 0.1, or
          // 25.5 on the scale. Wrapping keeps a turn across zero small.
          for (int i = 0; i < 2; ++i) {
            const float change =
                AngleWrap180(static_cast<float>(pm->cmd.angles[i] - pm->oldcmd.angles[i]) * (360.0f / 65536.0f));
            g += std::fabs(change) * wd->hipSpreadTurnAdd * 0.01f / ft;
          }
        }
        // Needs both movement input and real speed, so sliding without input or pushing against a
        // wall does not open the spread.
        if (wd->hipSpreadMoveAdd != 0.0f && (pm->cmd.forwardmove || pm->cmd.rightmove)) {
          const float speed = Vec2Length(ps->velocity);
          if (speed > BG_DvarValue(bg_aimSpreadMoveSpeedThreshold, 10.0f)) {
            // Without a player speed the growth has no bound: the spread opens fully.
            if (ps->speed > 0) g += speed * wd->hipSpreadMoveAdd / static_cast<float>(ps->speed);
            else g += 255.0f / ft;
          }
        }
        // In the air this alone adds about 653 per second, filling the scale in roughly 0.4
        // seconds.
        if (ps->groundEntityNum == ENTITYNUM_NONE && ps->pm_type != PM_NORMAL_LINKED) g += 2.56f;
        if (ft * g > 0.0f) {
          scale += ft * g * 255.0f;
          grew = true;
        }
      }
    }
    if (!grew) scale -= decay * 255.0f;
  }
  // The override ends once its spread fits the normal range. Rescaling keeps the spread
  // continuous: with s = 2 and a scale of 100, the scale becomes 200 of the normal range.
  if (ps->spreadOverrideState == 1 && s * scale < 255.0f) {
    ps->spreadOverrideState = 0;
    scale *= s;
  }
  ps->aimSpreadScale = Clamp(scale, 0.0f, 255.0f);
}

// A fire add of 0.5 opens the scale by 127.5 per shot; a fully aimed shot adds nothing.
void BG_AddShotSpread(player_state_t *ps, const weapon_def_t *wd) {
  if (ps->fWeaponPosFrac == 1.0f) return;
  ps->aimSpreadScale += wd->hipSpreadFireAdd * 255.0f;
  if (ps->aimSpreadScale > 255.0f) ps->aimSpreadScale = 255.0f;
}

// Runs at twice the cycle's rate, giving two rises per cycle against one side-to-side swing, with
// a smaller harmonic at four times the rate to shape them.
float BG_GetVerticalBobFactor(const player_state_t *ps, float cycle, float speed, float maximum, float sprintScale) {
  const float amp = BobAmplitude(ps, 1, speed, maximum, sprintScale);
  return (std::sin(2.0f * cycle) + 0.2f * std::sin(4.0f * cycle + TWO_PI / 4.0f)) * amp * 0.75f;
}

float BG_GetHorizontalBobFactor(const player_state_t *ps, float cycle, float speed, float maximum, float sprintScale) {
  return std::sin(cycle) * BobAmplitude(ps, 0, speed, maximum, sprintScale);
}

// Sums all the weapon's angle sources and advances the stance rotation, idle scale, idle counter
// and gun kick in the view state. A second call in the same frame would advance them twice.
// BG_CalculateViewMovementAngles reads the idle values kept here without advancing them.
void BG_CalculateWeaponAngles(weapon_view_state_t *vs, float *angles) {
  const player_state_t *ps = vs->ps;
  const weapon_def_t *wd = ViewWeapon(ps);
  const float frac = ps->fWeaponPosFrac;
  const float ft = vs->frametime;
  angles[0] = angles[1] = angles[2] = 0.0f;
  // The roll flattens towards full lean: 0.5 gives -1.5 and 1 gives -2.
  if (ps->leanf != 0.0f) angles[2] = -2.0f * ps->leanf * (2.0f - std::fabs(ps->leanf));
  if (wd->aimDownSight) angles[0] += wd->adsAimPitch * frac;
  StanceRotation(vs, wd, angles);

  float amount, speed;
  IdleAmountAndSpeed(wd, frac, &amount, &speed);
  float factor = 1.0f;
  if (ps->eFlags & EF_PRONE) factor = wd->idleProneFactor;
  else if (ps->eFlags & EF_CROUCHING) factor = wd->idleCrouchFactor;
  // While a scoped weapon is being aimed the idle scale holds still, so a stance change does not
  // alter the sway seen through the scope.
  if (!(Scoped(wd) && frac > 0.0f)) vs->idleScale = ApproachValueLinear(factor, vs->idleScale, 0.5f, ft);
  float amp = vs->idleScale * amount;
  // On a scoped weapon the idle motion leaves the gun as aim rises; the view movement function
  // adds it to the view by the same fraction.
  if (Scoped(wd)) amp *= 1.0f - frac;
  // The step is held at the int's ends (a frame after a server's clock jump, or a file's speed, passes
  // them), and the counter, a phase, wraps round as an int does.
  if (vs->idleTime)
    *vs->idleTime = static_cast<int>(static_cast<uint32_t>(*vs->idleTime) +
                                     static_cast<uint32_t>(TruncToIntClamped(ft * speed * 1000.0f)));
  AddIdle(vs->idleTime, amp, angles, true);

  float bob[3];
  BobTerms(ps, vs->horizontalSpeed, wd->sprintBobV, wd->sprintBobH, bob);
  float bobScale = 1.0f;
  // Bob fades from full strength to adsBobFactor: a factor of 0.2 at half aim leaves 0.6.
  if (frac > 0.0f) bobScale = 1.0f - (1.0f - wd->adsBobFactor) * frac;
  if (Scoped(wd)) bobScale *= 1.0f - frac;
  for (int i = 0; i < 3; ++i) angles[i] += bob[i] * bobScale;

  if (vs->damageTime) {
    // This sets both strength and duration: the hip's 0.5 rises over 50 ms and falls over 200,
    // while full aim doubles both. Full aim through a scope gives 0.25.
    float f = (frac + 1.0f) * 0.5f;
    if (Scoped(wd) && frac > 0.0f) f *= 1.0f - 0.75f * frac;
    bool active;
    const float k = DamageCurve(int64_t{vs->time} - vs->damageTime, 100.0f * f, 400.0f * f, &active);
    if (active) {
      angles[0] += vs->damagePitch * k * f * 0.5f;
      angles[1] -= vs->damageYaw * k * f;
      angles[2] += vs->damageYaw * k * f * 0.5f;
    }
  }
  // Weapons that cannot aim skip the kick entirely, leaving its stored angles and velocity as they
  // are.
  if (wd->aimDownSight) GunKick(vs, wd, angles);
  angles[0] = AngleWrap360(angles[0] - vs->swayAngles[0]);
  angles[1] = AngleWrap360(angles[1] - vs->swayAngles[1]);
}

// Gives the view's own movement and only reads the view state, so it can be repeated without
// advancing anything.
void BG_CalculateViewMovementAngles(weapon_view_state_t *vs, float *angles) {
  const player_state_t *ps = vs->ps;
  const weapon_def_t *wd = ViewWeapon(ps);
  const float frac = ps->fWeaponPosFrac;
  angles[0] = angles[1] = angles[2] = 0.0f;
  if (vs->damageTime) {
    // Aiming halves the damage kick on the view, or leaves 0.75 with a scope. Here the curve's
    // timing stays at 100 and 400 ms, and yaw is not kicked.
    float f = 1.0f - 0.5f * frac;
    if (Scoped(wd)) f *= 1.0f + 0.5f * frac;
    bool active;
    const float k = DamageCurve(int64_t{vs->time} - vs->damageTime, 100.0f, 400.0f, &active);
    if (active) {
      angles[0] += vs->damagePitch * k * f * 0.5f;
      angles[2] += vs->damageYaw * k * f * 0.5f;
    }
  }
  float bob[3];
  BobTerms(ps, vs->horizontalSpeed, 1.0f, 1.0f, bob);
  if (Scoped(wd)) {
    float amount, speed;
    IdleAmountAndSpeed(wd, frac, &amount, &speed);
    // Holding the breath acts here through holdBreathScale, and only on the idle motion, not on
    // the bob added after it.
    AddIdle(vs->idleTime, vs->idleScale * amount * ps->holdBreathScale * frac, angles, false);
    for (int i = 0; i < 3; ++i) angles[i] += bob[i] * frac;
  }
  if (!(ps->eFlags & EF_TURRET) && frac > 0.0f && wd->adsViewBobMult != 0.0f) {
    // The bob terms are already negated: adding them subtracts the bob.
    angles[0] += bob[0] * wd->adsViewBobMult * frac;
    angles[1] += bob[1] * wd->adsViewBobMult * frac;
  }
}

void BG_CalculateWeaponSway(weapon_view_state_t *vs, float *swayPosition, float *swayAngles, float scale, int msec) {
  // Returns before the division by the elapsed time, and without storing the view angles, so the
  // turn is still counted by the next call.
  if (!msec) return;
  const player_state_t *ps = vs->ps;
  const weapon_def_t *wd = ViewWeapon(ps);
  float t = wd->aimDownSight ? ps->fWeaponPosFrac : 0.0f;
  const float maxAngle = Lerp(wd->swayMaxAngle, wd->adsSwayMaxAngle, t);
  const float lerpSpeed = Lerp(wd->swayLerpSpeed, wd->adsSwayLerpSpeed, t);
  float pitchScale = Lerp(wd->swayPitchScale, wd->adsSwayPitchScale, t);
  float yawScale = Lerp(wd->swayYawScale, wd->adsSwayYawScale, t);
  float horizScale = Lerp(wd->swayHorizScale, wd->adsSwayHorizScale, t);
  float vertScale = Lerp(wd->swayVertScale, wd->adsSwayVertScale, t);
  // Zero scales make every target zero, so the sway eases back to rest instead of snapping.
  if (Scoped(wd) && ps->fWeaponPosFrac > 0.0f) pitchScale = yawScale = horizScale = vertScale = 0.0f;
  const float seconds = static_cast<float>(msec) * 0.001f;
  float v[2];
  for (int i = 0; i < 2; ++i) {
    const float change = AngleWrap180(ps->viewangles[i] - vs->previousViewAngles[i]);
    // Converts the turn to degrees per sixtieth of a second, so frame length matters little: with
    // no sway yet, 3 degrees in 50 ms give 1.
    v[i] = Clamp((change - swayAngles[i] * yawScale) / (seconds * 60.0f), -maxAngle, maxAngle);
  }
  swayAngles[0] = ApproachAngle(v[0] * pitchScale * scale, swayAngles[0], lerpSpeed, seconds);
  swayAngles[1] = ApproachAngle(v[1] * yawScale * scale, swayAngles[1], lerpSpeed, seconds);
  // The axes cross over: turning in yaw shifts the weapon sideways, and pitch shifts it
  // vertically.
  swayPosition[0] = ApproachValue(v[1] * horizScale * scale, swayPosition[0], lerpSpeed, seconds);
  swayPosition[1] = ApproachValue(v[0] * vertScale * scale, swayPosition[1], lerpSpeed, seconds);
  // Stored last, because the change above is measured against the previous call's angles.
  vs->previousViewAngles[0] = ps->viewangles[0];
  vs->previousViewAngles[1] = ps->viewangles[1];
}

void BG_LerpWeaponStanceOffset(float stanceFraction, const weapon_def_t *wd, float *offset) {
  // A sine ease from 0 to 1 that starts and ends gently: a fraction of 0.25 gives about 0.146, and
  // 0.5 gives 0.5.
  const float w = (std::sin(stanceFraction * 3.14159265f - 1.57079633f) + 1.0f) * 0.5f;
  offset[0] = Lerp(wd->proneOfsF, wd->duckedOfsF, w);
  offset[1] = Lerp(wd->proneOfsR, wd->duckedOfsR, w);
  offset[2] = Lerp(wd->proneOfsU, wd->duckedOfsU, w);
}
