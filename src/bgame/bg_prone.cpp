// The prone fit: whether a body lying along a yaw fits at an origin, tested with lines of a small
// box from the head back along the body and down to the ground under the torso and the feet.
// Players and the server's actors use it.
#include <cmath>

#include "bgame/bg_local.h"

namespace {

constexpr float BODY_BOX = 6.0f;
constexpr int PRONE_MASK = 0x810011;
constexpr int PRONE_EXTRA_CLIP = 0x10000;
constexpr float TORSO_BACK = 18.0f;
constexpr float SECOND_LINE_RAISE = 22.0f;
constexpr float CLEAR_RAISE = 18.0f;

struct ProneTracer {
  const bg_side_callbacks_t &side;
  int passEntityNum;
  int mask;
  // Traces the small body box (or a point) from start to end; end receives where it stopped.
  trace_t Line(const float *start, const float *end, float *stop, bool point = false) const {
    static constexpr vec3_t kMins = {-BODY_BOX, -BODY_BOX, -BODY_BOX}, kMaxs = {BODY_BOX, BODY_BOX, BODY_BOX};
    static constexpr vec3_t kZero = {0.0f, 0.0f, 0.0f};
    trace_t trace;
    side.trace(&trace, start, point ? kZero : kMins, point ? kZero : kMaxs, end, passEntityNum, mask, nullptr, 0);
    if (stop)
      for (int i = 0; i < 3; ++i) stop[i] = start[i] + (end[i] - start[i]) * trace.fraction;
    return trace;
  }
};

bool Blocked(const trace_t &trace) { return trace.fraction < 1.0f || trace.startsolid; }

}  // namespace

int BG_CheckProne(int passEntityNum, const float *origin, float radius, float height, float yaw, float *feetPitch,
                  float *torsoPitch, int alreadyProne, int onGround, int allow, uint8_t side, int extraClip,
                  float bodyLength) {
  const ProneTracer tracer{bgSideCallbacks[side], passEntityNum, PRONE_MASK | (extraClip ? PRONE_EXTRA_CLIP : 0)};
  if (!alreadyProne) {
    // Room to lie down at all: the body's box must be able to leave the origin upward.
    const vec3_t mins = {-radius, -radius, 0.0f}, maxs = {radius, radius, height};
    const vec3_t up = {origin[0], origin[1], origin[2] + 10.0f};
    trace_t trace;
    tracer.side.trace(&trace, origin, mins, maxs, up, passEntityNum, tracer.mask, nullptr, 0);
    if (trace.allsolid) return 0;
  }
  if (onGround && !allow) return 0;

  const float bodyYaw = (yaw + 180.0f) * M_DEG2RAD;
  const vec3_t dir = {std::cos(bodyYaw), std::sin(bodyYaw), 0.0f};
  const float lineHeight = height - 6.0f;
  const vec3_t lineStart = {origin[0], origin[1], origin[2] + lineHeight};
  vec3_t lineEnd;
  Vec3Mad(lineStart, bodyLength - 6.0f, dir, lineEnd);
  vec3_t lineStop;
  float reach = bodyLength;
  bool blocked = Blocked(tracer.Line(lineStart, lineEnd, lineStop));
  bool fits = true;
  if (blocked) {
    if (!onGround) return 0;
    reach = Vec3Distance(lineStart, lineStop) + 6.0f;
    if (reach < radius + 2.0f) return 0;
    const float needed = lineHeight * 0.7f + 18.0f;
    if (reach < needed) {
      // Something low behind the head: the line tries again over it.
      lineEnd[2] += SECOND_LINE_RAISE;
      blocked = Blocked(tracer.Line(lineStart, lineEnd, lineStop));
      if (blocked) {
        reach = Vec3Distance(lineStart, lineStop) + 6.0f;
        if (reach < needed) return 0;
      }
    }
  }
  if (!blocked) Vec3Copy(lineEnd, lineStop);

  // The ground under the torso.
  vec3_t torsoStart, torsoDown;
  Vec3Mad(lineStart, TORSO_BACK, dir, torsoStart);
  Vec3Copy(torsoStart, torsoDown);
  torsoDown[2] -= radius * 2.5f + height - 12.0f;
  vec3_t torsoGround, feetGround, bodyEnd;
  trace_t trace = tracer.Line(torsoStart, torsoDown, torsoGround);
  if (trace.fraction == 1.0f) {
    fits = false;
  } else if (!trace.walkable) {
    return 0;
  } else {
    torsoGround[2] -= 6.0f;
    const float drop = Vec3Distance(torsoStart, torsoDown) * trace.fraction + 6.0f;
    if (blocked) {
      if (reach - drop < -0.75f * drop) {
        fits = false;
      } else {
        vec3_t u;
        Vec3Sub(lineStop, torsoGround, u);
        Vec3Mad(u, 6.0f, dir, u);
        u[2] += 6.0f;
        Vec3Normalize(u);
        vec3_t a, b;
        Vec3Mad(origin, bodyLength - 6.0f, dir, a);
        Vec3Mad(torsoStart, bodyLength - 24.0f, u, b);
        const vec3_t e = {(a[0] + b[0]) * 0.5f, (a[1] + b[1]) * 0.5f, torsoStart[2] + u[2] * (bodyLength - 24.0f)};
        if (Blocked(tracer.Line(torsoStart, e, bodyEnd))) {
          vec3_t over = {bodyEnd[0], bodyEnd[1], bodyEnd[2] + CLEAR_RAISE};
          const vec3_t overEnd = {e[0], e[1], e[2] + CLEAR_RAISE};
          if (Blocked(tracer.Line(over, overEnd, bodyEnd))) fits = false;
        }
      }
    } else {
      Vec3Copy(lineStop, bodyEnd);
    }
    if (fits) {
      // The ground under the feet.
      vec3_t feetDown;
      Vec3Copy(bodyEnd, feetDown);
      feetDown[2] -= 2.0f * (bodyEnd[2] - torsoGround[2]) + radius;
      trace = tracer.Line(bodyEnd, feetDown, feetGround);
      if (trace.fraction == 1.0f) fits = false;
      else if (!trace.walkable) return 0;
      else feetGround[2] -= 6.0f;
    }
  }
  float feet = 0.0f, torso = 0.0f;
  if (fits) {
    vec3_t v;
    Vec3Sub(origin, torsoGround, v);
    feet = VectorToPitchSigned(v);
    Vec3Sub(torsoGround, feetGround, v);
    torso = VectorToPitchSigned(v);
    const float bend = BG_AngleNormalize180(feet - torso);
    if (bend < -50.0f || bend > 70.0f) fits = false;
  }
  if (fits) {
    // Nothing between the three ground points, just above the ground.
    vec3_t a = {origin[0], origin[1], origin[2] + 5.0f};
    vec3_t b = {torsoGround[0], torsoGround[1], torsoGround[2] + 5.0f};
    vec3_t c = {feetGround[0], feetGround[1], feetGround[2] + 5.0f};
    if (Blocked(tracer.Line(a, b, nullptr, true)) || Blocked(tracer.Line(b, c, nullptr, true))) fits = false;
  }
  if (!fits) {
    // In the air missing ground does not hold a body back.
    if (onGround) return 0;
    feet = torso = 0.0f;
  }
  if (feetPitch) *feetPitch = feet;
  if (torsoPitch) *torsoPitch = torso;
  return 1;
}

int BG_CheckProneAt(int passEntityNum, const float *origin, float radius, float yaw, float *feetPitch,
                    float *torsoPitch, int alreadyProne, int onGround, float bodyLength, int allow, uint8_t side) {
  return BG_CheckProne(passEntityNum, origin, radius, 30.0f, yaw, feetPitch, torsoPitch, alreadyProne, onGround, allow,
                       side, 0, bodyLength);
}

bool BG_ProneBodyFits(player_move_t *pm, const float *origin) {
  player_state_t *ps = pm->ps;
  return BG_CheckProneAt(ps->clientNum, origin, 15.0f, ps->proneDirection, &ps->fTorsoPitch, &ps->fWaistPitch, 1, 1,
                         50.0f, 1, pm->side) != 0;
}
