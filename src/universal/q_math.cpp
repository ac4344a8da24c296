/*
 * Supplies the maths behind movement, orientation and culling: random numbers, easing, vector and
 * packed formats, angle conversions, matrices, quaternions, planes and bounds. Angles are in
 * degrees in the order pitch, yaw, roll, and an axis holds forward, left and up as rows; the
 * conversions between angles, axes and quaternions meet in that 3x3 form. Matrices act on row
 * vectors, with translation in row 3 of the 4x3 form. Planes hold a normal and a distance such
 * that dot(normal, p) equals the distance for points on them. The mutable state is two separate
 * random generators, one per thread and one global.
 */
#include "universal/q_math.h"

#include <cstring>

// Seed of RandomFloatRange alone; Com_SRand does not reach it, so reseeding one generator leaves
// the other's sequence as it was.
uint32_t com_randomSeed = 0x89ABCDEFu;

namespace {
// Each thread starts at 1 and advances its own copy, so a sequence is repeatable within a thread
// whatever the others draw.
thread_local uint32_t t_randState = 1;
}  // namespace

// Linear congruential step that relies on unsigned wrap-around. The result is bits 16 to 30 of the
// new state, so it lies in 0 to 32767. From state 1 the next state is 2745024, which yields 41.
int Com_Rand() {
  t_randState = t_randState * 214013u + 2531011u;
  return static_cast<int>((t_randState >> 16) & 0x7fff);
}

// Reseeds the calling thread only.
void Com_SRand(uint32_t seed) { t_randState = seed; }

// ---- scalars ----

float FloatFloor(float x) {
  // Adding and removing 2^23 rounds to an integer without a conversion; exact below 2^23.
  const float m = std::copysign(8388608.0f, x);
  // The sign of m follows x, so the sum moves away from zero to where floats are a whole number
  // apart. The two operations must stay in this order and unmerged, since a compiler allowed to
  // reassociate floats would reduce them to x.
  float r = (x + m) - m;
  // The rounding goes to the nearest integer, so it can land above x: 2.7 becomes 3 and is brought
  // down to 2, and -2.5 becomes -2 and is brought down to -3.
  if (r > x) r -= 1.0f;
  return r;
}

// NaN fails both comparisons and is returned unchanged. If min exceeds max, the min test wins for
// values at or below min because it comes first.
float FloatClamp(float value, float min, float max) {
  if (value <= min) return min;
  if (value >= max) return max;
  return value;
}

// Maps 0 to -1 and 32767 to just under 1, so 1 itself is not produced.
float RandomSignedFloat() { return static_cast<float>(Com_Rand()) * (2.0f / 32768.0f) - 1.0f; }

float RandomFloatRange(float a, float b) {
  com_randomSeed = com_randomSeed * 214013u + 2531011u;
  // The top 15 bits of the seed give 0 to 32767, so the result starts at a and, before rounding,
  // goes at most 32767/32768 of the way to b. The range may run downwards, with b below a.
  return a + static_cast<float>(com_randomSeed >> 17) * (b - a) / 32768.0f;
}

// Marsaglia's polar method: a point drawn evenly from the unit disc is turned into two independent
// normal values with mean 0 and deviation 1. Rejected points are redrawn, so the number of
// Com_Rand calls varies, which matters to code that depends on the sequence.
void RandomGaussianPair(float *out1, float *out2) {
  float u, v, s;
  do {
    u = RandomSignedFloat();
    v = RandomSignedFloat();
    s = u * u + v * v;
  } while (!(s > 0.0f && s <= 1.0f));
  // The loop has kept s above 0 and at most 1. Outside that, s = 0 would divide by zero, and s > 1
  // would make the logarithm positive and the root's argument negative.
  const float f = std::sqrt(-2.0f * std::log(s) / s);
  *out1 = u * f;
  *out2 = v * f;
}

// Moves by a share of the remaining gap, so it slows as it nears the target. From 0 towards 10
// with rate 2 and deltaTime 0.05 the step is 10 * 2 * 0.05 = 1.
float ApproachValue(float target, float current, float rate, float deltaTime) {
  const float diff = target - current;
  if (std::fabs(diff) > 0.001f) {
    const float step = diff * rate * deltaTime;
    // A product of rate and deltaTime above 1 would overshoot, so a long frame lands on the target
    // instead of swinging past it.
    if (std::fabs(step) > std::fabs(diff)) return target;
    return current + step;
  }
  return target;
}

// Moves by a constant amount whatever the gap, with the direction taken from the sign of the
// difference; speed is therefore given as a magnitude.
float ApproachValueLinear(float target, float current, float speed, float deltaTime) {
  const float diff = target - current;
  const float step = speed * deltaTime;
  // Both the small-gap test and the overshoot test end on the exact target, so repeated calls come
  // to rest rather than jittering around it.
  if (std::fabs(diff) <= 0.001f || std::fabs(step) > std::fabs(diff)) return target;
  return diff > 0.0f ? current + step : current - step;
}

namespace {
// Moves the target by whole turns so that target - current lies in [-180, 180].
float UnwrapTarget(float target, float current) {
  const float d = target - current;
  if (d >= -180.0f && d <= 180.0f) return target;
  // With target 350 and current 10, d is 340 and floor(520 / 360) is 1, so the target becomes -10
  // and the approach goes 20 degrees back instead of 340 forward. The constant is 1/360.
  return target - 360.0f * FloatFloor((d + 180.0f) * 0.0027777778f);
}
}  // namespace

float AngleWrap180(float a) {
  const float v = a * 0.0027777778f;
  // Subtracting the nearest whole number of turns leaves a value from -180 up to but not including
  // 180: 270 gives -90, and 180 gives -180.
  return (v - FloatFloor(v + 0.5f)) * 360.0f;
}

float ApproachAngle(float target, float current, float rate, float deltaTime) {
  // The unwrapped target can lie outside the half-turn range, as when 170 approaches -170 by way
  // of 190, so the result is wrapped again after the step.
  return AngleWrap180(ApproachValue(UnwrapTarget(target, current), current, rate, deltaTime));
}

float ApproachAngleLinear(float target, float current, float speed) {
  // The time step is fixed at 0.05 here, so a speed of 90 turns at most 4.5 degrees per call.
  return AngleWrap180(ApproachValueLinear(UnwrapTarget(target, current), current, speed, 0.05f));
}

// ---- vectors ----

float Vec3Normalize(float *v) {
  const float length = Vec3Length(v);
  // A zero vector is divided by 1 instead, so it stays zero and the returned length of 0 tells the
  // caller that there was no direction.
  const float inv = 1.0f / (length != 0.0f ? length : 1.0f);
  v[0] *= inv, v[1] *= inv, v[2] *= inv;
  return length;
}

float Vec2Normalize(float *v) {
  const float length = Vec2Length(v);
  const float inv = 1.0f / (length != 0.0f ? length : 1.0f);
  v[0] *= inv, v[1] *= inv;
  return length;
}

// Same zero-length rule as Vec3Normalize, with the input left alone and its old length returned.
float Vec3NormalizeTo(const float *v, float *out) {
  const float length = Vec3Length(v);
  const float inv = 1.0f / (length != 0.0f ? length : 1.0f);
  Vec3Scale(v, inv, out);
  return length;
}

float Vec2NormalizeTo(const float *v, float *out) {
  const float length = Vec2Length(v);
  const float inv = 1.0f / (length != 0.0f ? length : 1.0f);
  out[0] = v[0] * inv, out[1] = v[1] * inv;
  return length;
}

void Vec4Normalize(float *q) {
  const float lengthSq = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
  // Unlike a division by zero, this leaves an all-zero input as it was, so the result is not
  // guaranteed to have unit length.
  if (lengthSq == 0.0f) return;
  const float inv = 1.0f / std::sqrt(lengthSq);
  q[0] *= inv, q[1] *= inv, q[2] *= inv, q[3] *= inv;
}

// Scales by the largest component, which keeps the hue and returns the brightness taken out: (0.5,
// 1, 2) becomes (0.25, 0.5, 1) with 2 returned.
float ColorNormalize(const float *in, float *out) {
  float max = in[0];
  if (in[1] > max) max = in[1];
  if (in[2] > max) max = in[2];
  // Black has no ratio between its parts to keep, so white is written and the 0 returned still
  // multiplies back to black.
  if (max == 0.0f) {
    Vec3Set(out, 1.0f, 1.0f, 1.0f);
    return 0.0f;
  }
  Vec3Scale(in, 1.0f / max, out);
  return max;
}

void Vec2RotateDegrees(float *v, float degrees) {
  const float rad = degrees * M_DEG2RAD;
  const float c = std::cos(rad), s = std::sin(rad);
  // Both inputs are read before v[0] is overwritten, as the second row needs the old x. A positive
  // angle turns (1, 0) towards (0, 1).
  const float x = v[0], y = v[1];
  v[0] = x * c - y * s;
  v[1] = y * c + x * s;
}

// Starts from the coordinate axis least aligned with the normal and removes its part along the
// normal. The normal must have unit length for that to leave a perpendicular vector. For (0, 0, 1)
// the tie keeps axis 0, giving perp (1, 0, 0) and cross (0, -1, 0).
void Vec3PerpendicularBasis(const float *normal, float *perp, float *cross) {
  int axis = 0;
  float smallest = normal[0] * normal[0];
  for (int i = 1; i < 3; ++i) {
    // The smallest squared part of a unit vector is at most 1/3, so the vector left after the
    // projection has a squared length of at least 2/3 and normalises without losing precision.
    if (normal[i] * normal[i] < smallest) {
      smallest = normal[i] * normal[i];
      axis = i;
    }
  }
  vec3_t unit = {0.0f, 0.0f, 0.0f};
  unit[axis] = 1.0f;
  Vec3Mad(unit, -normal[axis], normal, perp);
  Vec3Normalize(perp);
  Vec3Cross(perp, normal, cross);
}

// Splits the point into parts along e1, e2 and the axis, turns the first two and keeps the third.
// Direction must have unit length, otherwise the part along it comes back rescaled.
void RotatePointAroundAxis(const float *direction, const float *point, float degrees, float *out) {
  vec3_t e1, cross;
  Vec3PerpendicularBasis(direction, e1, cross);
  const vec3_t e2 = {-cross[0], -cross[1], -cross[2]};  // direction x e1: (e1, e2, direction) is right-handed
  const float rad = degrees * M_DEG2RAD;
  const float c = std::cos(rad), s = std::sin(rad);
  // The three projections are taken before out is written, so out may be the same array as point.
  const float a = Vec3Dot(point, e1), b = Vec3Dot(point, e2), h = Vec3Dot(point, direction);
  const float ra = a * c - b * s, rb = a * s + b * c;
  for (int i = 0; i < 3; ++i) out[i] = ra * e1[i] + rb * e2[i] + h * direction[i];
}

// Chooses the two axes to keep when flattening onto the plane that faces the normal's largest
// part. The pair is swapped for a negative part so that axis out1 crossed with axis out2 points
// the same way as that part, which keeps winding consistent. Ties prefer z, then y.
void PlaneAxesForNormal(const float *normal, int *out1, int *out2) {
  const float sx = normal[0] * normal[0], sy = normal[1] * normal[1], sz = normal[2] * normal[2];
  if (sz >= sy && sz >= sx) {
    if (normal[2] > 0.0f) *out1 = 0, *out2 = 1;
    else *out1 = 1, *out2 = 0;
  } else if (sy >= sx) {
    if (normal[1] > 0.0f) *out1 = 2, *out2 = 0;
    else *out1 = 0, *out2 = 2;
  } else {
    if (normal[0] > 0.0f) *out1 = 1, *out2 = 2;
    else *out1 = 2, *out2 = 1;
  }
}

// Searches all 256 shared scales for the one whose byte-rounded vector best matches the input. The
// low three bytes hold x, y and z offset by 127, and the top byte holds the scale index. Returns 0
// when no scale reproduces unit length, as happens for the zero vector.
uint32_t Vec3PackUnitVector(const float *v) {
  vec3_t n;
  Vec3NormalizeTo(v, n);
  // A vector that has no direction (NaN or infinite parts, as a damaged file can hold) packs as
  // the zero vector does.
  if (!(std::isfinite(n[0]) && std::isfinite(n[1]) && std::isfinite(n[2]))) Vec3Clear(n);
  uint32_t best = 0;
  float bestDirError = 0.0f, bestLenError = 0.0f;
  bool found = false;
  for (int s = 0; s < 256; ++s) {
    const float l = static_cast<float>(s + 192) * 3.0878495e-5f;
    // k is the inverse of l. At s = 63 they are 127 and 1/127, so (1, 0, 0) becomes the bytes 254,
    // 127, 127 and decodes back to length 1.
    const float k = 32385.0f / static_cast<float>(s + 192);
    uint32_t code[3];
    vec3_t decoded;
    for (int c = 0; c < 3; ++c) {
      // The extra 0.5 makes the truncation round for sums that are not negative. A part too large
      // for this scale wraps at the mask, and the candidate then suffers in the length or
      // direction error below.
      code[c] = static_cast<uint32_t>(static_cast<int>(n[c] * k + 127.5f)) & 0xff;
      decoded[c] = (static_cast<float>(code[c]) - 127.0f) * l;
    }
    const float length = Vec3Length(decoded);
    const float lenError = std::fabs(length - 1.0f);
    // Candidates off unit length by 0.001 or more are dropped, which also keeps the division by
    // length below away from zero.
    if (!(lenError < 0.001f)) continue;
    const float dirError = std::fabs(Vec3Dot(decoded, n) / length - 1.0f);
    const uint32_t packed = code[0] | code[1] << 8 | code[2] << 16 | static_cast<uint32_t>(s) << 24;
    if (dirError == 0.0f && lenError == 0.0f) return packed;
    // Direction error decides first and length error only breaks ties; on a full tie the lower
    // scale index stays.
    if (!found || dirError < bestDirError || (dirError == bestDirError && lenError < bestLenError)) {
      found = true;
      best = packed;
      bestDirError = dirError;
      bestLenError = lenError;
    }
  }
  return found ? best : 0;
}

// Must mirror the offset of 127 and the (s + 192) / 32385 scale of the packer. The result is not
// normalised again, so its length can be off by up to about 0.001.
void Vec3UnpackUnitVector(uint32_t packed, float *out) {
  const float scale = static_cast<float>((packed >> 24) + 192) / 32385.0f;
  for (int c = 0; c < 3; ++c) out[c] = (static_cast<float>((packed >> (8 * c)) & 0xff) - 127.0f) * scale;
}

namespace {
// Packs to 1 sign, 5 exponent and 10 mantissa bits. The exponent is rebased by 112, which is 127 -
// 15, so 1.0 has e = 127 and packs to 0x3C00. Exponent 31 is an ordinary value here, not infinity
// or NaN.
uint32_t PackHalf(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  const uint32_t sign = (bits >> 16) & 0x8000;
  const uint32_t e = (bits >> 23) & 0xff;
  const uint32_t m = (bits >> 13) & 0x3ff;  // cut, not rounded
  // Too large values, infinities and NaN saturate to the biggest code, which unpacks to 131008
  // with the sign kept.
  if (e > 143 || (e == 143 && m >= 1023)) return sign | 31u << 10 | 1023u;
  // With e = 112 the exponent field is 0, so a zero mantissa would be the same code as zero; that
  // single case falls through with the smaller values.
  if (e > 112 || (e == 112 && m > 0)) return sign | (e - 112) << 10 | m;
  return sign;
}

float UnpackHalf(uint32_t h) {
  // The code 0 is the one that means zero. Other codes with exponent field 0 are not denormals:
  // they read as 2^-15 * (1 + m / 1024), matching what PackHalf writes.
  if (h == 0) return 0.0f;
  const uint32_t bits = (h & 0x8000) << 16 | (((h >> 10) & 0x1f) + 112) << 23 | (h & 0x3ff) << 13;
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}
}  // namespace

// The first value goes in the upper 16 bits, and UnpackFloatPair relies on that order.
uint32_t PackFloatPair(float a, float b) { return PackHalf(a) << 16 | PackHalf(b); }

void UnpackFloatPair(uint32_t packed, float *a, float *b) {
  *a = UnpackHalf(packed >> 16);
  *b = UnpackHalf(packed & 0xffff);
}

// ---- angles and directions ----

float AngleWrap360(float a) {
  float r = a - 360.0f * FloatFloor(a * 0.0027777778f);
  // A tiny negative angle has floor -1, and adding 360 can round to exactly 360; this brings it
  // back to 0.
  if (r >= 360.0f) r -= 360.0f;
  return r;
}

// Per-component a - b taken the short way round, from -180 up to but not including 180: 350 minus
// 10 gives -20, not 340.
void AnglesDelta(const float *a, const float *b, float *out) {
  for (int i = 0; i < 3; ++i) {
    const float v = (a[i] - b[i]) * 0.0027777778f;
    out[i] = (v - FloatFloor(v + 0.5f)) * 360.0f;
  }
}

float VectorToYawSigned(const float *v) {
  // A vertical or zero vector has no yaw. The test also covers negative zero, for which atan2
  // could return half a turn.
  if (v[0] == 0.0f && v[1] == 0.0f) return 0.0f;
  return std::atan2(v[1], v[0]) * M_RAD2DEG;
}

float VectorToYaw(const float *v) {
  float yaw = VectorToYawSigned(v);
  if (yaw < 0.0f) yaw += 360.0f;
  return yaw;
}

// Pitch is positive downwards, so straight up is -90. A zero vector takes the downward branch and
// gives 90.
float VectorToPitchSigned(const float *v) {
  if (v[0] == 0.0f && v[1] == 0.0f) return v[2] <= 0.0f ? 90.0f : -90.0f;
  return -std::atan2(v[2], std::sqrt(v[0] * v[0] + v[1] * v[1])) * M_RAD2DEG;
}

float VectorToPitch(const float *v) {
  // The same convention folded to positive angles, where straight up is 270 instead of -90.
  if (v[0] == 0.0f && v[1] == 0.0f) return v[2] <= 0.0f ? 90.0f : 270.0f;
  float pitch = -std::atan2(v[2], std::sqrt(v[0] * v[0] + v[1] * v[1])) * M_RAD2DEG;
  if (pitch < 0.0f) pitch += 360.0f;
  return pitch;
}

void VectorToAngles(const float *v, float *angles) {
  angles[0] = VectorToPitch(v);
  angles[1] = VectorToYaw(v);
  angles[2] = 0.0f;
}

void VectorToAnglesSigned(const float *v, float *angles) {
  angles[0] = VectorToPitchSigned(v);
  angles[1] = VectorToYawSigned(v);
  angles[2] = 0.0f;
}

// Applies roll, then pitch, then yaw. Zero angles give the identity, so row 1 is the left
// direction, the opposite of the right vector from AnglesToVectors.
void AnglesToAxis(const float *angles, float (*axis)[3]) {
  const float p = angles[0] * M_DEG2RAD, y = angles[1] * M_DEG2RAD, r = angles[2] * M_DEG2RAD;
  const float sp = std::sin(p), cp = std::cos(p);
  const float sy = std::sin(y), cy = std::cos(y);
  const float sr = std::sin(r), cr = std::cos(r);
  Vec3Set(axis[0], cp * cy, cp * sy, -sp);
  Vec3Set(axis[1], sr * sp * cy - cr * sy, sr * sp * sy + cr * cy, sr * cp);
  Vec3Set(axis[2], cr * sp * cy + sr * sy, cr * sp * sy - sr * cy, cr * cp);
}

// Any output may be null, and the roll terms are skipped when neither right nor up is wanted.
void AnglesToVectors(const float *angles, float *forward, float *right, float *up) {
  const float p = angles[0] * M_DEG2RAD, y = angles[1] * M_DEG2RAD;
  const float sp = std::sin(p), cp = std::cos(p);
  const float sy = std::sin(y), cy = std::cos(y);
  if (forward) Vec3Set(forward, cp * cy, cp * sy, -sp);
  if (!right && !up) return;
  // Forward has been written by now while the roll is still to be read, so forward must not
  // overlap angles.
  const float r = angles[2] * M_DEG2RAD;
  const float sr = std::sin(r), cr = std::cos(r);
  if (right) Vec3Set(right, -(sr * sp * cy - cr * sy), -(sr * sp * sy + cr * cy), -(sr * cp));
  if (up) Vec3Set(up, cr * sp * cy + sr * sy, cr * sp * sy - sr * cy, cr * cp);
}

namespace {
// Takes pitch and yaw from the forward row, then turns the left row back by that yaw and pitch.
// What remains is (0, cos roll, sin roll), from which the roll follows. The callback decides
// whether pitch and yaw are signed or positive; the roll is signed either way.
void AxisToAnglesWith(const float (*axis)[3], float *angles, void (*toAngles)(const float *, float *)) {
  toAngles(axis[0], angles);
  const float a = axis[1][0], b = axis[1][1], c = axis[1][2];
  const float yawRad = -angles[1] * M_DEG2RAD;
  const float cy = std::cos(yawRad), sy = std::sin(yawRad);
  const float x1 = a * cy - b * sy;
  const float y1 = a * sy + b * cy;
  const float pitchRad = -angles[0] * M_DEG2RAD;
  const float cp = std::cos(pitchRad), sp = std::sin(pitchRad);
  const vec3_t turned = {c * sp + x1 * cp, y1, c * cp - x1 * sp};
  const float f = VectorToPitchSigned(turned);
  // The pitch function sees only the size of y1, so f stays within a quarter turn and the sign of
  // y1 restores the other half. For a roll of 120, y1 is -0.5 and f is -60, giving 180 - 60 = 120.
  if (y1 >= 0.0f) angles[2] = -f;
  else angles[2] = f < 0.0f ? 180.0f + f : f - 180.0f;
}
}  // namespace

void AxisToAngles(const float (*axis)[3], float *angles) { AxisToAnglesWith(axis, angles, VectorToAngles); }
void AxisToAnglesSigned(const float (*axis)[3], float *angles) { AxisToAnglesWith(axis, angles, VectorToAnglesSigned); }

// Reads the first three parts of the first three rows, which must be orthonormal; the translation
// is ignored.
void Matrix44ToAngles(const float (*m)[4], float *angles) {
  float axis[3][3];
  for (int i = 0; i < 3; ++i) Vec3Copy(m[i], axis[i]);
  AxisToAngles(axis, angles);
}

void AnglesToQuat(const float *angles, float *quat) {
  float axis[3][3];
  AnglesToAxis(angles, axis);
  AxisToQuat(axis, quat);
}

// Needs a unit quaternion, because UnitQuatToAxis does not divide by the length.
void QuatToAngles(const float *quat, float *angles) {
  float axis[3][3];
  UnitQuatToAxis(quat, axis);
  AxisToAngles(axis, angles);
}

// Reads the pair as the sine and cosine of half the yaw, in any common scale, and applies the
// double-angle formulas. For (1, 1), n is 2 and atan2(1, 0) gives 90. The pair must not be (0, 0),
// as n is a divisor.
float PlanarRotationToYaw(const float *pair) {
  const float a = pair[0], b = pair[1];
  const float n = a * a + b * b;
  return std::atan2(2.0f * a * b / n, 1.0f - 2.0f * a * a / n) * M_RAD2DEG;
}

// Pitch of a line lying in the plane and heading along yaw, with uphill negative. A normal of
// (-0.707, 0, 0.707) at yaw 0 gives -45. A vertical plane has no single slope, so it reports
// straight up as 270.
float PitchOfPlaneAlongYaw(const float *normal, float yaw) {
  if (normal[2] == 0.0f) return 270.0f;
  const float rad = yaw * M_DEG2RAD;
  return std::atan((normal[0] * std::cos(rad) + normal[1] * std::sin(rad)) / normal[2]) * M_RAD2DEG;
}

// Removes the part of the forward vector along the normal, which must have unit length, and
// converts the rest back to angles. Incoming roll is ignored and the result has roll 0.
void AnglesProjectedOntoPlane(const float *angles, const float *normal, float *out) {
  vec3_t forward;
  const vec3_t pitchYaw = {angles[0], angles[1], 0.0f};
  AnglesToVectors(pitchYaw, forward, nullptr, nullptr);
  Vec3Mad(forward, -Vec3Dot(forward, normal), normal, forward);
  VectorToAngles(forward, out);
}

// The row index is the encoded value, shared by DirectionToByte and ByteToDirection. Reordering
// rows would change the meaning of codes already stored or sent.
const float bytedirs[NUMVERTEXNORMALS][3] = {
    {-0.525731f, 0.0f, 0.850651f},
    {-0.442863f, 0.238856f, 0.864188f},
    {-0.295242f, 0.0f, 0.955423f},
    {-0.309017f, 0.5f, 0.809017f},
    {-0.16246f, 0.262866f, 0.951056f},
    {0.0f, 0.0f, 1.0f},
    {0.0f, 0.850651f, 0.525731f},
    {-0.147621f, 0.716567f, 0.681718f},
    {0.147621f, 0.716567f, 0.681718f},
    {0.0f, 0.525731f, 0.850651f},
    {0.309017f, 0.5f, 0.809017f},
    {0.525731f, 0.0f, 0.850651f},
    {0.295242f, 0.0f, 0.955423f},
    {0.442863f, 0.238856f, 0.864188f},
    {0.16246f, 0.262866f, 0.951056f},
    {-0.681718f, 0.147621f, 0.716567f},
    {-0.809017f, 0.309017f, 0.5f},
    {-0.587785f, 0.425325f, 0.688191f},
    {-0.850651f, 0.525731f, 0.0f},
    {-0.864188f, 0.442863f, 0.238856f},
    {-0.716567f, 0.681718f, 0.147621f},
    {-0.688191f, 0.587785f, 0.425325f},
    {-0.5f, 0.809017f, 0.309017f},
    {-0.238856f, 0.864188f, 0.442863f},
    {-0.425325f, 0.688191f, 0.587785f},
    {-0.716567f, 0.681718f, -0.147621f},
    {-0.5f, 0.809017f, -0.309017f},
    {-0.525731f, 0.850651f, 0.0f},
    {0.0f, 0.850651f, -0.525731f},
    {-0.238856f, 0.864188f, -0.442863f},
    {0.0f, 0.955423f, -0.295242f},
    {-0.262866f, 0.951056f, -0.16246f},
    {0.0f, 1.0f, 0.0f},
    {0.0f, 0.955423f, 0.295242f},
    {-0.262866f, 0.951056f, 0.16246f},
    {0.238856f, 0.864188f, 0.442863f},
    {0.262866f, 0.951056f, 0.16246f},
    {0.5f, 0.809017f, 0.309017f},
    {0.238856f, 0.864188f, -0.442863f},
    {0.262866f, 0.951056f, -0.16246f},
    {0.5f, 0.809017f, -0.309017f},
    {0.850651f, 0.525731f, 0.0f},
    {0.716567f, 0.681718f, 0.147621f},
    {0.716567f, 0.681718f, -0.147621f},
    {0.525731f, 0.850651f, 0.0f},
    {0.425325f, 0.688191f, 0.587785f},
    {0.864188f, 0.442863f, 0.238856f},
    {0.688191f, 0.587785f, 0.425325f},
    {0.809017f, 0.309017f, 0.5f},
    {0.681718f, 0.147621f, 0.716567f},
    {0.587785f, 0.425325f, 0.688191f},
    {0.955423f, 0.295242f, 0.0f},
    {1.0f, 0.0f, 0.0f},
    {0.951056f, 0.16246f, 0.262866f},
    {0.850651f, -0.525731f, 0.0f},
    {0.955423f, -0.295242f, 0.0f},
    {0.864188f, -0.442863f, 0.238856f},
    {0.951056f, -0.16246f, 0.262866f},
    {0.809017f, -0.309017f, 0.5f},
    {0.681718f, -0.147621f, 0.716567f},
    {0.850651f, 0.0f, 0.525731f},
    {0.864188f, 0.442863f, -0.238856f},
    {0.809017f, 0.309017f, -0.5f},
    {0.951056f, 0.16246f, -0.262866f},
    {0.525731f, 0.0f, -0.850651f},
    {0.681718f, 0.147621f, -0.716567f},
    {0.681718f, -0.147621f, -0.716567f},
    {0.850651f, 0.0f, -0.525731f},
    {0.809017f, -0.309017f, -0.5f},
    {0.864188f, -0.442863f, -0.238856f},
    {0.951056f, -0.16246f, -0.262866f},
    {0.147621f, 0.716567f, -0.681718f},
    {0.309017f, 0.5f, -0.809017f},
    {0.425325f, 0.688191f, -0.587785f},
    {0.442863f, 0.238856f, -0.864188f},
    {0.587785f, 0.425325f, -0.688191f},
    {0.688191f, 0.587785f, -0.425325f},
    {-0.147621f, 0.716567f, -0.681718f},
    {-0.309017f, 0.5f, -0.809017f},
    {0.0f, 0.525731f, -0.850651f},
    {-0.525731f, 0.0f, -0.850651f},
    {-0.442863f, 0.238856f, -0.864188f},
    {-0.295242f, 0.0f, -0.955423f},
    {-0.16246f, 0.262866f, -0.951056f},
    {0.0f, 0.0f, -1.0f},
    {0.295242f, 0.0f, -0.955423f},
    {0.16246f, 0.262866f, -0.951056f},
    {-0.442863f, -0.238856f, -0.864188f},
    {-0.309017f, -0.5f, -0.809017f},
    {-0.16246f, -0.262866f, -0.951056f},
    {0.0f, -0.850651f, -0.525731f},
    {-0.147621f, -0.716567f, -0.681718f},
    {0.147621f, -0.716567f, -0.681718f},
    {0.0f, -0.525731f, -0.850651f},
    {0.309017f, -0.5f, -0.809017f},
    {0.442863f, -0.238856f, -0.864188f},
    {0.16246f, -0.262866f, -0.951056f},
    {0.238856f, -0.864188f, -0.442863f},
    {0.5f, -0.809017f, -0.309017f},
    {0.425325f, -0.688191f, -0.587785f},
    {0.716567f, -0.681718f, -0.147621f},
    {0.688191f, -0.587785f, -0.425325f},
    {0.587785f, -0.425325f, -0.688191f},
    {0.0f, -0.955423f, -0.295242f},
    {0.0f, -1.0f, 0.0f},
    {0.262866f, -0.951056f, -0.16246f},
    {0.0f, -0.850651f, 0.525731f},
    {0.0f, -0.955423f, 0.295242f},
    {0.238856f, -0.864188f, 0.442863f},
    {0.262866f, -0.951056f, 0.16246f},
    {0.5f, -0.809017f, 0.309017f},
    {0.716567f, -0.681718f, 0.147621f},
    {0.525731f, -0.850651f, 0.0f},
    {-0.238856f, -0.864188f, -0.442863f},
    {-0.5f, -0.809017f, -0.309017f},
    {-0.262866f, -0.951056f, -0.16246f},
    {-0.850651f, -0.525731f, 0.0f},
    {-0.716567f, -0.681718f, -0.147621f},
    {-0.716567f, -0.681718f, 0.147621f},
    {-0.525731f, -0.850651f, 0.0f},
    {-0.5f, -0.809017f, 0.309017f},
    {-0.238856f, -0.864188f, 0.442863f},
    {-0.262866f, -0.951056f, 0.16246f},
    {-0.864188f, -0.442863f, 0.238856f},
    {-0.809017f, -0.309017f, 0.5f},
    {-0.688191f, -0.587785f, 0.425325f},
    {-0.681718f, -0.147621f, 0.716567f},
    {-0.442863f, -0.238856f, 0.864188f},
    {-0.587785f, -0.425325f, 0.688191f},
    {-0.309017f, -0.5f, 0.809017f},
    {-0.147621f, -0.716567f, 0.681718f},
    {-0.425325f, -0.688191f, 0.587785f},
    {-0.16246f, -0.262866f, 0.951056f},
    {0.442863f, -0.238856f, 0.864188f},
    {0.16246f, -0.262866f, 0.951056f},
    {0.309017f, -0.5f, 0.809017f},
    {0.147621f, -0.716567f, 0.681718f},
    {0.0f, -0.525731f, 0.850651f},
    {0.425325f, -0.688191f, 0.587785f},
    {0.587785f, -0.425325f, 0.688191f},
    {0.688191f, -0.587785f, 0.425325f},
    {-0.955423f, 0.295242f, 0.0f},
    {-0.951056f, 0.16246f, 0.262866f},
    {-1.0f, 0.0f, 0.0f},
    {-0.850651f, 0.0f, 0.525731f},
    {-0.955423f, -0.295242f, 0.0f},
    {-0.951056f, -0.16246f, 0.262866f},
    {-0.864188f, 0.442863f, -0.238856f},
    {-0.951056f, 0.16246f, -0.262866f},
    {-0.809017f, 0.309017f, -0.5f},
    {-0.864188f, -0.442863f, -0.238856f},
    {-0.951056f, -0.16246f, -0.262866f},
    {-0.809017f, -0.309017f, -0.5f},
    {-0.681718f, 0.147621f, -0.716567f},
    {-0.681718f, -0.147621f, -0.716567f},
    {-0.850651f, 0.0f, -0.525731f},
    {-0.688191f, 0.587785f, -0.425325f},
    {-0.587785f, 0.425325f, -0.688191f},
    {-0.425325f, 0.688191f, -0.587785f},
    {-0.425325f, -0.688191f, -0.587785f},
    {-0.587785f, -0.425325f, -0.688191f},
    {-0.688191f, -0.587785f, -0.425325f},
};

// Picks the row with the largest dot product, the lower index on a tie. Input length does not
// affect the choice, so it need not be normalised. (0, 0, 1) gives 5; a zero vector never beats
// the starting 0 and gives code 0.
int DirectionToByte(const float *v) {
  float best = 0.0f;
  int code = 0;
  for (int i = 0; i < NUMVERTEXNORMALS; ++i) {
    const float *t = bytedirs[i];
    const float d = t[0] * v[0] + t[2] * v[2] + t[1] * v[1];
    if (d > best) {
      best = d;
      code = i;
    }
  }
  return code;
}

void ByteToDirection(int code, float *out) {
  // The unsigned cast turns negative codes into large ones, so one comparison rejects both ends.
  if (static_cast<unsigned>(code) >= NUMVERTEXNORMALS) {
    Vec3Clear(out);
    return;
  }
  Vec3Copy(bytedirs[code], out);
}

// ---- matrices and quaternions ----

void MatrixMultiply(const float (*a)[3], const float (*b)[3], float (*out)[3]) {
  // Writes straight into out while a and b are still being read, so out must not be either input.
  // The 4x3 and 4x4 versions use a temporary and allow it.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
}

// The product applies a first and b second. Row 3 carries a's translation through b's rotation and
// then adds b's own translation.
void MatrixMultiply43(const float (*a)[3], const float (*b)[3], float (*out)[3]) {
  float result[4][3];
  MatrixMultiply(a, b, result);
  for (int j = 0; j < 3; ++j) result[3][j] = a[3][0] * b[0][j] + a[3][1] * b[1][j] + a[3][2] * b[2][j] + b[3][j];
  std::memcpy(out, result, sizeof(result));
}

void MatrixMultiply44(const float (*a)[4], const float (*b)[4], float (*out)[4]) {
  float result[4][4];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      result[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j] + a[i][3] * b[3][j];
  std::memcpy(out, result, sizeof(result));
}

void MatrixTranspose(const float (*in)[3], float (*out)[3]) {
  float result[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) result[i][j] = in[j][i];
  std::memcpy(out, result, sizeof(result));
}

void MatrixTranspose44(const float (*in)[4], float (*out)[4]) {
  float result[4][4];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) result[i][j] = in[j][i];
  std::memcpy(out, result, sizeof(result));
}

// Inverts by transposing, which holds only when the three axes are orthonormal; scale or shear
// needs MatrixInverse44. The translation becomes its negated dot product with each axis, so an
// identity rotation moved by (1, 2, 3) inverts to (-1, -2, -3).
void MatrixInverseOrthogonal43(const float (*in)[3], float (*out)[3]) {
  float result[4][3];
  MatrixTranspose(in, result);
  for (int j = 0; j < 3; ++j) result[3][j] = -Vec3Dot(in[3], in[j]);
  std::memcpy(out, result, sizeof(result));
}

// Builds the transposed cofactor matrix and divides it by the determinant. The temporary keeps the
// input intact until the last cofactor is read, so out may be the input.
void MatrixInverse44(const float (*in)[4], float (*out)[4]) {
  const float *m = &in[0][0];
  float inv[16];
  inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
           m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
           m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
           m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
            m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
           m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
           m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
           m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
            m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] + m[13] * m[2] * m[7] -
           m[13] * m[3] * m[6];
  inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
           m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
            m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
            m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] - m[9] * m[2] * m[7] +
           m[9] * m[3] * m[6];
  inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] + m[8] * m[2] * m[7] -
           m[8] * m[3] * m[6];
  inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] - m[8] * m[1] * m[7] +
            m[8] * m[3] * m[5];
  inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] + m[8] * m[1] * m[6] -
            m[8] * m[2] * m[5];
  // Expands along the first row, reusing the four cofactors already in the first column of inv.
  const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
  const float invDet = 1.0f / det;  // a singular matrix is the caller's concern
  for (int i = 0; i < 16; ++i) (&out[0][0])[i] = inv[i] * invDet;
}

void AxisCopy(const float (*in)[3], float (*out)[3]) { std::memmove(out, in, 9 * sizeof(float)); }

namespace {
// With s equal to 2 / |q|^2 this yields a pure rotation. For a quarter turn about z, z and w are
// both 0.7071, and row 0 becomes (0, 1, 0).
void QuatToAxisScaled(const float *q, float s, float (*axis)[3]) {
  const float x = q[0], y = q[1], z = q[2], w = q[3];
  Vec3Set(axis[0], 1.0f - s * (y * y + z * z), s * (x * y + w * z), s * (x * z - w * y));
  Vec3Set(axis[1], s * (x * y - w * z), 1.0f - s * (x * x + z * z), s * (y * z + w * x));
  Vec3Set(axis[2], s * (x * z + w * y), s * (y * z - w * x), 1.0f - s * (x * x + y * y));
}
}  // namespace

void UnitQuatToAxis(const float *q, float (*axis)[3]) { QuatToAxisScaled(q, 2.0f, axis); }

// Accepts any non-zero length by folding the normalisation into the scale, without a square root;
// an all-zero quaternion would divide by zero.
void QuatToAxis(const float *q, float (*axis)[3]) {
  const float lengthSq = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
  QuatToAxisScaled(q, 2.0f / lengthSq, axis);
}

// Each candidate is the wanted quaternion multiplied by four times one of its own parts, in the
// order w, z, x, y. Normalising removes that factor, leaving q up to sign.
void AxisToQuat(const float (*m)[3], float *q) {
  const float candidates[4][4] = {
      {m[1][2] - m[2][1], m[2][0] - m[0][2], m[0][1] - m[1][0], m[0][0] + m[1][1] + m[2][2] + 1.0f},
      {m[0][2] + m[2][0], m[2][1] + m[1][2], 1.0f - m[0][0] - m[1][1] + m[2][2], m[0][1] - m[1][0]},
      {1.0f + m[0][0] - m[1][1] - m[2][2], m[1][0] + m[0][1], m[0][2] + m[2][0], m[1][2] - m[2][1]},
      {m[1][0] + m[0][1], 1.0f - m[0][0] + m[1][1] - m[2][2], m[2][1] + m[1][2], m[2][0] - m[0][2]},
  };
  int pick = 3;
  float lengthSq = 0.0f;
  for (int i = 0; i < 4; ++i) {
    const float *c = candidates[i];
    lengthSq = c[0] * c[0] + c[1] * c[1] + c[2] * c[2] + c[3] * c[3];
    // The squared length is 16 times the square of the chosen part, so this accepts a part of at
    // least 1/4. A unit quaternion has a part of at least 1/2, so a true rotation finds a match
    // and avoids dividing by a near-zero length. A half turn about z has w = 0, skips the first
    // candidate and takes the second.
    if (lengthSq >= 1.0f) {
      pick = i;
      break;
    }
  }
  const float inv = 1.0f / std::sqrt(lengthSq);
  for (int i = 0; i < 4; ++i) q[i] = candidates[pick][i] * inv;
}

void QuatSlerp(const float *from, const float *to, float t, float *out) {
  float dot = from[0] * to[0] + from[1] * to[1] + from[2] * to[2] + from[3] * to[3];
  float sign = 1.0f;
  // q and -q are the same rotation; flipping the sign of one picks the shorter arc.
  if (dot < 0.0f) {
    sign = -1.0f;
    dot = -dot;
  }
  float w0, w1;
  // Near-equal inputs use plain linear weights because sin(theta) tends to zero there. The result
  // is not normalised: at a dot of 0.95 and t of 0.5 its length is about 0.987.
  if (dot > 0.95f) {
    w0 = 1.0f - t;
    w1 = t;
  } else {
    const float theta = std::acos(dot);
    const float sinTheta = std::sin(theta);
    w0 = std::sin((1.0f - t) * theta) / sinTheta;
    w1 = std::sin(t * theta) / sinTheta;
  }
  w1 *= sign;
  for (int i = 0; i < 4; ++i) out[i] = from[i] * w0 + to[i] * w1;
}

// Takes the end rotation first, the reverse of QuatSlerp. The result can be shorter than unit
// length, so it suits QuatToAxis rather than UnitQuatToAxis.
void QuatLerp(const float *to, const float *from, float t, float *out) {
  const float dot = to[0] * from[0] + to[1] * from[1] + to[2] * from[2] + to[3] * from[3];
  const float sign = dot < 0.0f ? -1.0f : 1.0f;
  for (int i = 0; i < 4; ++i) out[i] = from[i] + (to[i] * sign - from[i]) * t;
}

// ---- bounds, planes and culling ----

float BoundsRadiusSquared(const float *mins, const float *maxs) {
  float sum = 0.0f;
  for (int i = 0; i < 3; ++i) {
    const float r = std::fmax(std::fabs(mins[i]), std::fabs(maxs[i]));
    sum += r * r;
  }
  return sum;
}

float BoundsRadiusSquared2D(const float *mins, const float *maxs) {
  float sum = 0.0f;
  for (int i = 0; i < 2; ++i) {
    const float r = std::fmax(std::fabs(mins[i]), std::fabs(maxs[i]));
    sum += r * r;
  }
  return sum;
}

// Leaves the box inside out, so the first point added replaces both ends. It must come before
// AddPointToBounds, and a box with no points stays inverted.
void ClearBounds(float *mins, float *maxs) {
  Vec3Set(mins, M_FLT_MAX, M_FLT_MAX, M_FLT_MAX);
  Vec3Set(maxs, -M_FLT_MAX, -M_FLT_MAX, -M_FLT_MAX);
}

void AddPointToBounds(const float *v, float *mins, float *maxs) {
  for (int i = 0; i < 3; ++i) {
    if (v[i] < mins[i]) mins[i] = v[i];
    // Not an else branch, since the first point after ClearBounds has to set both ends.
    if (v[i] > maxs[i]) maxs[i] = v[i];
  }
}

// The match is exact and for positive axes only; (-1, 0, 0) returns 3 like any slanted normal.
uint8_t PlaneTypeForNormal(const float *normal) {
  if (normal[0] == 1.0f) return 0;
  if (normal[1] == 1.0f) return 1;
  if (normal[2] == 1.0f) return 2;
  return 3;
}

// Derives type and sign bits from the normal, so it must run again whenever the normal changes.
// Bit i marks a negative part: (-0.6, 0, -0.8) gives 1 + 4 = 5.
void SetPlaneSignbits(cplane_t *plane) {
  plane->type = PlaneTypeForNormal(plane->normal);
  uint8_t bits = 0;
  for (int i = 0; i < 3; ++i)
    if (plane->normal[i] < 0.0f) bits |= static_cast<uint8_t>(1 << i);
  plane->signBits = bits;
}

// Returns 1 for in front, 2 for behind and 3 for straddling. The sign bits select the box corners
// farthest along and against the normal, so two corners stand for all eight; stale bits would pick
// the wrong ones.
int BoxPlaneSide(const float *mins, const float *maxs, const cplane_t *plane) {
  float dist1 = 0.0f, dist2 = 0.0f;
  for (int i = 0; i < 3; ++i) {
    const bool negative = (plane->signBits >> i) & 1;
    dist1 += plane->normal[i] * (negative ? mins[i] : maxs[i]);
    dist2 += plane->normal[i] * (negative ? maxs[i] : mins[i]);
  }
  int sides = 0;
  // A box that just touches the plane from behind also counts as in front, so it returns 3.
  if (dist1 >= plane->dist) sides = 1;
  if (dist2 < plane->dist) sides |= 2;
  return sides;
}

// The limit is a squared distance, unlike the plain radius of BoxOutsideSphere. A point inside the
// box has distance 0.
bool PointToBoxDistSqExceeds(const float *point, const float *mins, const float *maxs, float limit) {
  float sum = 0.0f;
  for (int i = 0; i < 3; ++i) {
    float d = 0.0f;
    if (point[i] < mins[i]) d = mins[i] - point[i];
    else if (point[i] > maxs[i]) d = point[i] - maxs[i];
    sum += d * d;
  }
  return sum > limit;
}

bool BoxOutsideSphere(const float *half, const float *boxCentre, const float *sphereCentre, float radius) {
  float sum = 0.0f;
  for (int i = 0; i < 3; ++i) {
    // Distance beyond the half extent on each axis, cut at 0 where the centres overlap on that
    // axis. Touching the sphere does not count as outside.
    const float d = std::fmax(std::fabs(sphereCentre[i] - boxCentre[i]) - half[i], 0.0f);
    sum += d * d;
  }
  return sum > radius * radius;
}

// The cone opens from the apex against axis, which must have unit length. Tests one separating
// plane, so true proves that the box is outside, while false may still be returned for a box that
// misses the cone.
bool BoxOutsideConeNoRadius(const float *centre, const float *axis, const float *half, const float *apex,
                            float cosHalfAngle) {
  vec3_t corner;
  // The corner lying farthest against the axis, relative to the apex. If even that one is not on
  // the cone's side of the apex, the whole box is outside.
  for (int i = 0; i < 3; ++i) corner[i] = centre[i] - apex[i] - half[i] * (axis[i] >= 0.0f ? 1.0f : -1.0f);
  const float f = Vec3Dot(axis, corner);
  if (f >= 0.0f) return true;
  vec3_t perp;
  Vec3Mad(corner, -f, axis, perp);
  const float h = Vec3LengthSq(perp);
  const float cosSq = cosHalfAngle * cosHalfAngle;
  // The corner itself is within the cone angle, so the box overlaps. A corner on the axis has h =
  // 0 and also leaves here, which keeps the root below from being zero on that account.
  if (f * f * (1.0f - cosSq) >= cosSq * h) return false;
  const float k = cosHalfAngle / std::sqrt((1.0f - cosSq) * h);
  vec3_t n, toCentre;
  // n is the normal of the cone's side plane facing the corner, with the cone on its negative
  // side. The box is outside when its centre distance minus its extent along n is not negative.
  Vec3Mad(axis, k, perp, n);
  Vec3Sub(centre, apex, toCentre);
  float extent = 0.0f;
  for (int i = 0; i < 3; ++i) extent += std::fabs(half[i] * n[i]);
  return Vec3Dot(toCentre, n) - extent >= 0.0f;
}

// Bounds the cone by a sphere of the given radius around the apex; the cheaper sphere test runs
// first. Note that the argument order differs from the helper's.
bool BoxOutsideCone(const float *centre, const float *apex, const float *half, const float *axis, float cosHalfAngle,
                    float radius) {
  if (BoxOutsideSphere(half, centre, apex, radius)) return true;
  return BoxOutsideConeNoRadius(centre, axis, half, apex, cosHalfAngle);
}

bool SphereOutsideCone(const float *centre, const float *axis, const float *apex, float cosHalfAngle, float radius) {
  vec3_t delta, perp;
  Vec3Sub(centre, apex, delta);
  const float d = Vec3Dot(axis, delta);
  // The cone lies on the negative side of axis, so a sphere wholly on the positive side cannot
  // touch it.
  if (d >= radius) return true;
  Vec3Mad(delta, -d, axis, perp);
  const float cosSq = cosHalfAngle * cosHalfAngle;
  const float edge = std::sqrt(1.0f - cosSq) * d - radius;
  // With d below radius, edge is not positive, so comparing squares keeps the order. It asks
  // whether cos * |perp| + sin * d, the distance to the cone's side, is at least the radius.
  return cosSq * Vec3LengthSq(perp) >= edge * edge;
}

bool PointInSector2D(const float *from, const float *to, float range, float minYaw, float maxYaw, float height) {
  const vec3_t delta = {to[0] - from[0], to[1] - from[1], 0.0f};
  const float len = Vec2Length(delta);
  // Distance carries a slack of 15, so a range of 100 accepts points up to 115 away.
  if ((len - 15.0f) * (len - 15.0f) > range * range) return false;
  if (to[2] < from[2] - height || to[2] > from[2] + height) return false;
  const float yaw = VectorToYaw(delta);
  // Yaw is compared in the positive form from VectorToYaw, so the limits must use it too. When
  // minYaw is not below maxYaw the sector crosses zero: limits 350 and 10 accept 355 and 5.
  if (minYaw < maxYaw) return minYaw < yaw && yaw < maxYaw;
  return yaw > minYaw || yaw < maxYaw;
}

// The normal is (a - c) x (b - c), so swapping two points flips the plane. (1, 0, 0), (0, 1, 0)
// and the origin give normal (0, 0, 1) with distance 0. Returns false, with plane untouched, for
// points too close to one line.
bool PlaneFromPoints(const float *a, const float *b, const float *c, float *plane) {
  vec3_t ac, bc, n;
  Vec3Sub(a, c, ac);
  Vec3Sub(b, c, bc);
  Vec3Cross(ac, bc, n);
  const float lengthSq = Vec3LengthSq(n);
  if (lengthSq < 2.0f) {
    if (lengthSq == 0.0f) return false;
    // Compares the squared sine of the angle between the edges with about 1e-6, so the limit is
    // relative to edge length: a sine near 0.001, or about 0.06 degrees.
    if (lengthSq <= Vec3LengthSq(ac) * Vec3LengthSq(bc) * 1.0000001e-6f) {
      // Nearly collinear: the cross product from another corner loses less precision.
      vec3_t cb, ab;
      // These edges are ordered so that their cross product has the same direction as the first
      // one, which preserves the winding.
      Vec3Sub(c, b, cb);
      Vec3Sub(a, b, ab);
      Vec3Cross(cb, ab, n);
      if (Vec3LengthSq(n) <= Vec3LengthSq(cb) * Vec3LengthSq(ab) * 1.0000001e-6f) return false;
    }
  }
  const float inv = 1.0f / std::sqrt(lengthSq);
  Vec3Scale(n, inv, plane);
  plane[3] = Vec3Dot(plane, c);
  return true;
}

bool ThreePlanesIntersect(const float *p0, const float *p1, const float *p2, float *out) {
  vec3_t c12, c20, c01;
  Vec3Cross(p1, p2, c12);
  Vec3Cross(p2, p0, c20);
  Vec3Cross(p0, p1, c01);
  const float det = Vec3Dot(p0, c12);
  // The triple product nears zero when two planes are parallel or the three share a direction, and
  // then there is no single meeting point. out stays untouched.
  if (std::fabs(det) < 0.001f) return false;
  const float inv = 1.0f / det;
  for (int i = 0; i < 3; ++i) out[i] = (p0[3] * c12[i] + p1[3] * c20[i] + p2[3] * c01[i]) * inv;
  return true;
}

// Moves coordinates that are almost on a multiple of 0.25 onto it, then keeps the move only if the
// point still fits its three planes.
void SnapPointToQuarterGrid(const float *plane0, const float *plane1, const float *plane2, float *point) {
  vec3_t snapped;
  bool moved = false;
  for (int i = 0; i < 3; ++i) {
    const float grid = FloatFloor(point[i] * 4.0f + 0.5f) * 0.25f;
    // 2.003 is within 0.01 of 2.0 and moves; 2.1 is 0.1 away from its nearest step and stays.
    if (std::fabs(grid - point[i]) < 0.01f && grid != point[i]) {
      snapped[i] = grid;
      moved = true;
    } else {
      snapped[i] = point[i];
    }
  }
  if (!moved) return;
  const float *planes[3] = {plane0, plane1, plane2};
  // The original's error starts at 0.01 rather than 0, so a snapped point with a worst error below
  // 0.01 is accepted even where the unsnapped one fits better.
  float errSnap = 0.0f, errOrig = 0.01f;
  for (const float *plane : planes) {
    errSnap = std::fmax(errSnap, std::fabs(Vec3Dot(plane, snapped) - plane[3]));
    errOrig = std::fmax(errOrig, std::fabs(Vec3Dot(plane, point) - plane[3]));
  }
  if (errOrig > errSnap) Vec3Copy(snapped, point);
}

// Convex polygons only, with vertices counter-clockwise in the (axisA, axisB) plane, an order that
// PlaneAxesForNormal can help to keep. The point must not be on the right of any edge; points on
// an edge count as inside, and a count of 0 returns true.
bool PolygonContainsPoint2D(const float (*verts)[3], int axisA, int axisB, int count, const float *point) {
  const float *prev = count > 0 ? verts[count - 1] : nullptr;
  for (int i = 0; i < count; ++i) {
    const float *v = verts[i];
    if ((point[axisA] - prev[axisA]) * (prev[axisB] - v[axisB]) +
            (point[axisB] - prev[axisB]) * (v[axisA] - prev[axisA]) <
        0.0f)
      return false;
    prev = v;
  }
  return true;
}

namespace {
uint32_t PackTexCoord(float f) {
  int32_t b;
  memcpy(&b, &f, 4);
  // The shifts are done on the bit pattern as the packing defines them: arithmetic on the sign.
  const int32_t high = (b >> 16) & 0xC000;
  // Drops the sign and flips the top exponent bit, giving a signed offset from the pattern of 2.0
  // in units of the kept mantissa. For 1.0 this is -0x400, which masks to 0x3C00.
  int32_t mant = static_cast<int32_t>((static_cast<uint32_t>(b) << 1) ^ 0x80003FFFu) >> 14;
  // The clamps stop very small or large values from wrapping in the 14-bit field: 0.0 ends as 0
  // and huge values end with 0x3FFF.
  if (mant < -0x4000) mant = -0x4000;
  if (mant > 0x3FFF) mant = 0x3FFF;
  return static_cast<uint32_t>(high | (mant & 0x3FFF));
}
}  // namespace

// st[0] takes the upper half, so (1, 1) packs to 0x3C003C00.
uint32_t Vec2PackTexCoords(const float *st) { return PackTexCoord(st[0]) << 16 | PackTexCoord(st[1]); }
