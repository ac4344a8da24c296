// Inverse kinematics: feet on the ground and the pelvis height. Traces down under each foot, moves
// the ankle goals to the ground found, smooths the heights between solves, keeps the feet within
// 18 units of each other and lowers or raises the pelvis so that the legs reach.
#include <cmath>

#include "xanim/xanim_ik.h"

namespace {

// The solve takes ankle goals that ComposeLimbChains copied out in model space, turns them into
// world positions to find a ground height for each foot, and writes the resulting offsets back
// into the goals. It then shifts the main root and the wrist goals. IK_Solve must call it after
// the goals are copied and before IK_SolveLimbs bends the legs to them. Ground heights, trace
// results, the origin and the solve time persist in the state from one solve to the next.
const float kTraceColors[2][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}};
const float kHitColor[4] = {0, 0.75f, 0.75f, 1};

bool DebugTraces() { return ik_dvars.debug && ik_dvars.debug->current.integer == 1; }

void DrawCross(const float *point) {
  for (int axis = 0; axis < 2; ++axis) {
    float a[3] = {point[0], point[1], point[2]}, b[3] = {point[0], point[1], point[2]};
    a[axis] -= 4, b[axis] += 4;
    IKImport_DrawLine(a, b, kHitColor);
  }
}

float Clamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

void IK_SolveGround(ik_state_t *state) {
  const float w1 = IK_ChannelWeight(state, 1);
  if (w1 <= 0) {
    state->pelvisOffset = 0;
    return;
  }
  // IK_InitLimbs sets this flag only when no leg was rejected, so the leg lengths read below are
  // filled in.
  if (!state->limbsReady) return;
  const int time = state->time;
  if (ik_dvars.footTest && ik_dvars.footTest->current.enabled) {
    if (state->lastSolveTime == time) return;
    state->lastSolveTime = time;
    // A triangle wave with a period of 2000 ms: at c = 1000 the left goal rises 6 and the right 0,
    // at c = 0 the reverse.
    const float c = fabsf(static_cast<float>(time % 2000) - 1000.0f);
    if (IK_BoneCalculated(state, IK_ANKLE_LE)) state->ankleGoals[0][3][2] += c * 0.006f;
    if (IK_BoneCalculated(state, IK_ANKLE_RI)) state->ankleGoals[1][3][2] += (1 - c * 0.001f) * 6;
    return;
  }
  if (!IK_BoneCalculated(state, IK_ANKLE_LE) && !IK_BoneCalculated(state, IK_ANKLE_RI)) return;
  float dt = (time - state->lastSolveTime) * 0.001f;
  if (dt < 0) dt = 0;
  state->lastSolveTime = time;
  const float pelvisZ = IK_IkWorld(state, IK_MAINROOT)[3][2];
  const float *origin = state->entityMatrix[3];
  bool noGround = false;
  const float moved[3] = {origin[0] - state->lastOrigin[0], origin[1] - state->lastOrigin[1],
                          origin[2] - state->lastOrigin[2]};
  // 2304 is 48 squared: a longer jump of the origin turns smoothing off. This must be computed
  // before lastOrigin is overwritten below.
  bool continuity = moved[0] * moved[0] + moved[1] * moved[1] + moved[2] * moved[2] < 2304;
  if (dt > 0.2f) {
    if (dt > 0.5f) {
      for (int k = 0; k < 3; ++k) state->lastOrigin[k] = origin[k];
      state->groundZ[0] = state->groundZ[1] = 0;
    }
    dt = 0.1f;
    continuity = false;
  }
  float velocity[3];
  IKImport_GetVelocity(state->serverSide, state->entityNum, velocity);
  float speed = sqrtf(velocity[0] * velocity[0] + velocity[1] * velocity[1] + velocity[2] * velocity[2]);
  if (speed > 200) speed = 200;
  // Runs from 0.8 at rest to 3.0 at the speed cap of 200.
  const float rateBase = speed * 0.011f + 0.8f;
  const float w9 = IK_ChannelWeight(state, 9), w10 = IK_ChannelWeight(state, 10), w13 = IK_ChannelWeight(state, 13);
  const float belowExtra = (1 - w13) * 20 + w13 * 4;
  const float maxDrop = ((1 - w10) * 7 + w10 * 15) * w13 + (1 - w13) * 50;
  const float maxRise = ((1 - w10) * 17 + w10 * 2) * (1 - w9) + w9 * 27;
  const float pelvisAbove = (1 - w9) * 6 + w9 * 16;
  const float traceUp = (1 - w9) * 24 + w9 * 30;
  for (int k = 0; k < 3; ++k) state->lastOrigin[k] = origin[k];
  float minG = 9999999, maxG = -9999999;
  const ik_limb_t &leg = state->limbs[IK_LIMB_LEFT_LEG];
  // The left leg's lengths stand for both legs, and the 1.5 held back keeps the legs short of
  // fully straight.
  const float reach = leg.upperLen + leg.lowerLen + state->ankleHeight - 1.5f;
  const bool onGround = IKImport_IsOnGround(state->serverSide, state->entityNum);
  for (int i = 0; i < 2; ++i) {
    ik_mat_t foot;
    IK_MatrixMultiply(state->ankleGoals[i], state->entityMatrix, foot);
    const float side = i == 0 ? 1.0f : -1.0f;
    const float x = foot[3][0] + side * 5 * foot[1][0], y = foot[3][1] + side * 5 * foot[1][1];
    const float start[3] = {x, y, origin[2] + traceUp};
    const float end[3] = {x, y, origin[2] - state->ankleHeight - belowExtra};
    if (DebugTraces()) IKImport_DrawLine(start, end, kTraceColors[i]);
    // Traces resume only once more than 300 ms have passed since the entity was last off the
    // ground.
    if (!onGround) state->traceHoldUntil = time + 300;
    const float ankleZ = state->ankleGoals[i][3][2];
    bool found = false;
    float g = 0;
    if (state->traceHoldUntil < time) {
      const float dx = x - state->lastTraceXY[i][0], dy = y - state->lastTraceXY[i][1];
      // A foot within 1 unit of its last successful trace reuses that height. A miss stores
      // nothing, so it is traced again.
      if (dx * dx + dy * dy <= 1) {
        g = state->lastHitZ[i];
        found = true;
      } else {
        float hit[3];
        float half = 6;
        found = IKImport_TraceGround(state, start, end, half, hit);
        if (!found) {
          half = 8;
          found = IKImport_TraceGround(state, start, end, half, hit);
        }
        if (found) {
          // The hit is the centre of the traced box, so its half size is taken off to reach the
          // bottom face.
          g = hit[2] - half;
          // A foot the animation lifts over raised ground has part of that lift taken off, in full
          // from 16 units up. With ground 8 above the origin and the ankle 4 above its height, f
          // is 0.5 and g drops by 2.
          if (ankleZ > state->ankleHeight && g > origin[2]) {
            float f = (g - origin[2]) * 0.0625f;
            if (f > 1) f = 1;
            g -= (ankleZ - state->ankleHeight) * f;
          }
          state->lastHitZ[i] = g;
          if (DebugTraces()) DrawCross(hit);
          state->lastTraceXY[i][0] = x;
          state->lastTraceXY[i][1] = y;
        }
      }
    }
    if (!found) {
      // With an upright entity matrix this is the origin's height, which leaves the animated foot
      // height unchanged.
      g = foot[3][2] - ankleZ;
      noGround = true;
    }
    g = Clamp(g, origin[2] - maxDrop, origin[2] + maxRise);
    if (continuity && fabsf(g - state->groundZ[i]) < 64) {
      // The height moves towards the target by a power of the difference, capped by elapsed time,
      // and never passes it. At rate 0.8, dt 0.1 and a difference of 9, a rise is 9^0.75 = 5.2
      // capped to 4.4, while a drop is 9^0.6 = 3.7.
      const float prev = state->groundZ[i], diff = g - prev;
      const float rate = noGround ? rateBase + 10 : (rateBase < 3 ? rateBase : 3.0f);
      const float step = rate * dt;
      const float m = fabsf(diff) * rate / 12;
      if (diff > 0) {
        const float e = Clamp(m, 0.75f, 1.2f);
        const float limit = fminf(powf(diff, e), 55 * step);
        g = fminf(g, prev + limit);
      } else {
        const float e = Clamp(m, 0.5f, 1.2f);
        // A foot that stays put: zero to the power 0.5 is 0, without the call.
        const float limit = fminf(diff == 0 && e == 0.5f ? 0.0f : powf(-diff, e), 55 * step);
        g = fmaxf(g, prev - limit);
      }
    }
    state->ankleGoals[i][3][2] += (g - origin[2]) * w1;
    minG = fminf(minG, g);
    maxG = fmaxf(maxG, g);
    state->groundZ[i] = g;
  }
  if (fabsf(state->groundZ[0] - state->groundZ[1]) > 18) {
    // The lower foot j is raised: at full weight a gap of 24 gives adj 6 and leaves 18. minG is
    // that foot's height, so it moves too.
    const int j = state->groundZ[0] > state->groundZ[1] ? 1 : 0, o = 1 - j;
    const float adj = (state->groundZ[o] - state->groundZ[j]) * w1 - 18;
    state->ankleGoals[j][3][2] += adj;
    state->groundZ[j] += adj;
    minG += adj;
  }
  if (!IK_BoneCalculated(state, IK_MAINROOT)) return;
  // Model-space limits for the pelvis: a is the highest from which a leg reaches the lower foot, b
  // the lowest allowed above the higher foot. Reach is tested first and wins. At full weight,
  // reach 38 and minG 6 below the origin give a = 32, so a pelvis at 36 drops by 4.
  const float a = reach + minG - origin[2];
  const float b = maxG + pelvisAbove - origin[2];
  float offset = 0;
  if (pelvisZ > a) offset = (a - pelvisZ) * w1;
  else if (b > pelvisZ) offset = (b - pelvisZ) * w1;
  const float lift[3] = {0, 0, offset};
  IK_MoveBone(state, IK_MAINROOT, lift);
  // The goals are copies that IK_MoveBone does not touch. The ankles therefore stay on the ground,
  // while the wrists need the offset added to follow the body, except on a turret, where they stay
  // put.
  if (!IKImport_IsOnTurret(state->serverSide, state->entityNum)) {
    state->wristGoals[0][3][2] += offset;
    state->wristGoals[1][3][2] += offset;
  }
  state->pelvisOffset = offset;
}
