// The arithmetic built-ins of the server scripts: random numbers from the engine's shared state,
// trigonometry in degrees, rounding, int(), distances, vectors and angles. Single precision with
// the stated constants, so results match the game's own math.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "game/script/gscr_functions.h"
#include "universal/universal_public.h"

namespace {

constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;
// Pi / 180, and below it 180 / pi, both rounded for single precision.
constexpr float kDegToRad = 0.017453292f;
constexpr float kRadToDeg = 57.295776f;

using scr_math::SharedRand;

float Param(unsigned int i) { return Scr_GetFloat(kInst, i); }

void Vector(unsigned int i, float *out) { Scr_GetVector(kInst, i, out); }

void PushFloat(float v) { Scr_PushFloat(kInst, v); }

// Requires the exact count. After the error it gives false, so callers leave without reading
// parameters.
bool CountIs(int count, const char *message) {
  if (Scr_GetNumParam(kInst) == count) return true;
  Scr_Error(message, kInst, false);
  return false;
}

// Brings an angle into one turn counted from 0, not into -180 to 180; the callers do that last
// step. For -90 the quotient is -0.25 and its floor -1, which leaves 0.75 of a turn, or 270.
float Clamp180(float a) {
  const float t = (a * 0.0027777778f - floorf(a * 0.0027777778f)) * 360.0f;
  return t;
}

}  // namespace

void GScr_RandomInt() { scr_math::RandomInt<kInst>(); }

// Scales the draw by 1/32768: a draw of 16384 with a parameter of 10 gives 5.
void GScr_RandomFloat() { PushFloat(static_cast<float>(SharedRand()) * Param(0) * (1.0f / 32768.0f)); }

void GScr_RandomIntRange() { scr_math::RandomIntRange<kInst>(); }

void GScr_RandomFloatRange() {
  const float min = Param(0);
  const float max = Param(1);
  // Equal bounds are accepted and give that value, since the draw is multiplied by zero.
  if (max < min) {
    Com_Printf(CON_CHANNEL_PARSERSCRIPT, "Scr_RandomFloatRange parms: %f %f ", min, max);
    Scr_Error("Scr_RandomFloatRange range must be positive float.\n", kInst, false);
    return;
  }
  // For a range of 2 to 6, a draw of 8192 is a quarter of 32768 and gives 3.
  PushFloat(min + static_cast<float>(SharedRand()) * (max - min) * (1.0f / 32768.0f));
}

void GScr_sin() { PushFloat(sinf(Param(0) * kDegToRad)); }
void GScr_cos() { PushFloat(cosf(Param(0) * kDegToRad)); }

void GScr_tan() {
  const float a = Param(0) * kDegToRad;
  const float c = cosf(a);
  // Keeps a zero cosine out of the division below.
  if (c == 0.0f) {
    Scr_Error("divide by 0", kInst, false);
    return;
  }
  PushFloat(sinf(a) / c);
}

void GScr_asin() {
  const float v = Param(0);
  // The arcsine is undefined outside this range. The limits themselves are accepted and give about
  // -90 and 90 degrees.
  if (v < -1.0f || v > 1.0f) {
    Scr_ErrorF(kInst, false, "%g out of range", v);
    return;
  }
  PushFloat(asinf(v) * kRadToDeg);
}

void GScr_acos() {
  const float v = Param(0);
  if (v < -1.0f || v > 1.0f) {
    Scr_ErrorF(kInst, false, "%g out of range", v);
    return;
  }
  PushFloat(acosf(v) * kRadToDeg);
}

void GScr_atan() { PushFloat(atanf(Param(0)) * kRadToDeg); }

void GScr_int() {
  if (Scr_GetNumParam(kInst) < 1) {
    Scr_ErrorF(kInst, false, "parameter %d does not exist", 1);
    return;
  }
  switch (Scr_GetType(kInst, 0)) {
    // An integer is passed through as it is; going through float would lose digits above 2^24.
    case SCR_TYPE_INT:
      Scr_PushInt(kInst, Scr_GetInt(kInst, 0));
      return;
    case SCR_TYPE_FLOAT:
      // A plain cast of a float outside the range of int is undefined in C++, so the conversion
      // goes through TruncToIntClamped.
      Scr_PushInt(kInst, TruncToIntClamped(Scr_GetFloat(kInst, 0)));
      return;
    case SCR_TYPE_STRING:
      // Leading decimal digits in the "C" locale; 0 when there are none.
      Scr_PushInt(kInst, static_cast<int>(strtol(Scr_GetString(kInst, 0), nullptr, 10)));
      return;
    default:
      Scr_ParamErrorF(0, kInst, "cannot cast %s to int", Scr_GetTypeName(kInst, 0));
  }
}

void GScr_abs() { PushFloat(fabsf(Param(0))); }

void GScr_min() {
  const float a = Param(0), b = Param(1);
  PushFloat(b < a ? b : a);
}

void GScr_max() {
  const float a = Param(0), b = Param(1);
  PushFloat(b > a ? b : a);
}

void GScr_floor() { PushFloat(floorf(Param(0))); }
void GScr_ceil() { PushFloat(ceilf(Param(0))); }
void GScr_sqrt() { PushFloat(sqrtf(Param(0))); }

namespace {

// The line a to b and the point of parameters 0, 1 and 2: d = b - a, w = p - a and the fraction of
// the point's projection along d; false after the error when a and b are the same point.
bool LineAndPoint(const char *samePointError, float *a, float *b, float *d, float *w, float *f) {
  float p[3];
  Vector(0, a);
  Vector(1, b);
  Vector(2, p);
  Vec3Sub(b, a, d);
  const float len2 = Vec3Dot(d, d);
  // Guards the division by len2 below. The error is reported against parameter 0, and the callers
  // push nothing.
  if (len2 == 0.0f) {
    Scr_ParamError(0, samePointError, kInst);
    return false;
  }
  Vec3Sub(p, a, w);
  *f = Vec3Dot(w, d) / len2;
  return true;
}

}  // namespace

void GScr_VectorFromLineToPoint() {
  float a[3], b[3], d[3], w[3], f;
  if (!LineAndPoint("The two points on the line must be different from each other", a, b, d, w, &f)) return;
  float out[3];
  // Removes from w its part along the line, leaving the perpendicular offset. With a (0,0,0), b
  // (10,0,0) and the point (4,3,0), f is 0.4 and the result (0,3,0). The line has no ends here, so
  // f is not limited.
  Vec3Mad(w, -f, d, out);
  Scr_PushVector(kInst, out);
}

void GScr_PointOnSegmentNearestToPoint() {
  float a[3], b[3], d[3], w[3], f;
  if (!LineAndPoint("Line segment must not have zero length", a, b, d, w, &f)) return;
  // A fraction outside 0 to 1 falls beyond an end, and that end is the answer. On a segment from
  // (0,0,0) to (10,0,0), the point (15,3,0) gives f 1.5 and so b, while (4,3,0) gives (4,0,0).
  if (f < 0.0f) {
    Scr_PushVector(kInst, a);
  } else if (f > 1.0f) {
    Scr_PushVector(kInst, b);
  } else {
    float out[3];
    Vec3Mad(a, f, d, out);
    Scr_PushVector(kInst, out);
  }
}

// The distance built-ins, like RandomInt and RandomIntRange, come from scr_math templates,
// instantiated here for the server instance.
void GScr_Distance() { scr_math::Distance<kInst>(); }

void GScr_Distance2D() { scr_math::Distance2D<kInst>(); }

void GScr_DistanceSquared() { scr_math::DistanceSquared<kInst>(); }

void GScr_Length() {
  float v[3];
  Vector(0, v);
  PushFloat(Vec3Length(v));
}

void GScr_LengthSquared() {
  float v[3];
  Vector(0, v);
  PushFloat(Vec3Dot(v, v));
}

void GScr_Closer() {
  float r[3], a[3], b[3];
  Vector(0, r);
  Vector(1, a);
  Vector(2, b);
  // Squared distances order the same way as distances, so no root is taken. The result is 1 when
  // the second point is strictly nearer, and 0 on a tie.
  Scr_PushInt(kInst, Vec3DistanceSq(r, a) < Vec3DistanceSq(r, b));
}

void GScr_VectorDot() {
  float a[3], b[3];
  Vector(0, a);
  Vector(1, b);
  PushFloat(Vec3Dot(a, b));
}

void GScr_VectorCross() {
  float a[3], b[3], out[3];
  Vector(0, a);
  Vector(1, b);
  // The order of the operands sets the sign: (1,0,0) with (0,1,0) gives (0,0,1), and swapping them
  // gives (0,0,-1).
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
  Scr_PushVector(kInst, out);
}

void GScr_VectorNormalize() {
  if (!CountIs(1, "wrong number of arguments to vectornormalize!")) return;
  float v[3];
  Vector(0, v);
  // A zero vector has no direction and no length to divide by, so it is pushed back unchanged.
  if (Vec3Dot(v, v) != 0.0f) Vec3Normalize(v);
  Scr_PushVector(kInst, v);
}

void GScr_VectorToAngles() {
  if (!CountIs(1, "wrong number of arguments to vectortoangle!")) return;
  float v[3], angles[3];
  Vector(0, v);
  VectorToAngles(v, angles);
  Scr_PushVector(kInst, angles);
}

void GScr_VectorLerp() {
  if (!CountIs(3, "wrong number of arguments to vectorlerp")) return;
  float a[3], b[3], d[3], out[3];
  Vector(0, a);
  Vector(1, b);
  const float f = Param(2);
  Vec3Sub(b, a, d);
  // Computes a + f * d. Between 0 and 10 an f of 0.25 gives 2.5; f is not limited, so 2 goes past
  // the end to 20.
  Vec3Mad(a, f, d, out);
  Scr_PushVector(kInst, out);
}

namespace {

// Reads pitch, yaw and roll in degrees, in that order, and gives them in radians for the direction
// functions below.
void AngleParams(float *p, float *y, float *r) {
  float angles[3];
  Vector(0, angles);
  *p = angles[0] * kDegToRad;
  *y = angles[1] * kDegToRad;
  *r = angles[2] * kDegToRad;
}

}  // namespace

void GScr_AnglesToForward() {
  float p, y, r;
  AngleParams(&p, &y, &r);
  // Roll turns around this axis, so it plays no part. Zero angles give (1,0,0), a yaw of 90 gives
  // about (0,1,0), and a positive pitch points down.
  const float out[3] = {cosf(p) * cosf(y), cosf(p) * sinf(y), -sinf(p)};
  Scr_PushVector(kInst, out);
}

void GScr_AnglesToRight() {
  float p, y, r;
  AngleParams(&p, &y, &r);
  const float sp = sinf(p), cp = cosf(p), sy = sinf(y), cy = cosf(y), sr = sinf(r), cr = cosf(r);
  // With zero angles this is (0,-1,0): right is negative y when forward is positive x.
  const float out[3] = {cr * sy - sr * sp * cy, -cr * cy - sr * sp * sy, -sr * cp};
  Scr_PushVector(kInst, out);
}

void GScr_AnglesToUp() {
  float p, y, r;
  AngleParams(&p, &y, &r);
  const float sp = sinf(p), cp = cosf(p), sy = sinf(y), cy = cosf(y), sr = sinf(r), cr = cosf(r);
  // With zero angles this is (0,0,1). Together with the forward and right formulas it forms a
  // perpendicular set of unit vectors.
  const float out[3] = {cr * sp * cy + sr * sy, cr * sp * sy - sr * cy, cr * cp};
  Scr_PushVector(kInst, out);
}

void GScr_CombineAngles() {
  float a[3], b[3], axisA[3][3], axisB[3][3], axis[3][3], out[3];
  Vector(0, a);
  Vector(1, b);
  AnglesToAxis(a, axisA);
  AnglesToAxis(b, axisB);
  // The order matters, because matrix products do not commute: with axisA first, the same two
  // parameters would in general give a different rotation.
  MatrixMultiply(axisB, axisA, axis);
  AxisToAngles(axis, out);
  Scr_PushVector(kInst, out);
}

void GScr_AngleClamp180() {
  const float t = Clamp180(Param(0));
  // Folds the upper half of the turn onto negative angles: 270 becomes -90, while 180 stays 180.
  PushFloat(t > 180.0f ? t - 360.0f : t);
}

void GScr_AbsAngleClamp180() {
  const float t = Clamp180(Param(0));
  // Gives the size of the same angle without its sign, so 270 and -90 both become 90.
  PushFloat(t > 180.0f ? 360.0f - t : t);
}
