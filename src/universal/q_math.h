#pragma once
// The math library: vectors, angles, matrices, quaternions, planes and bounds on plain float arrays.
// Angles are degrees; a triple of angles is pitch (positive looks down), yaw (counter-clockwise about
// +z from +x), roll. An axis is three rows forward, left, up; points are row vectors (p x M) and a
// 4x3 matrix appends the translation row. Quaternions are (x, y, z, w). Nothing here allocates,
// locks or raises an error.
#include <climits>
#include <cmath>
#include <cstdint>

#include "universal/com_types.h"

constexpr float M_DEG2RAD = 0.017453292f;
constexpr float M_RAD2DEG = 57.295776f;
constexpr float M_FLT_MAX = 3.4028235e38f;

// A plane: a point p is in front when normal . p > dist. type: 0, 1, 2 for a normal of exactly 1.0
// on x, y, z (tested in that order), else 3. signBits: bit i set when normal[i] < 0.
struct cplane_t {
  vec3_t normal;
  float dist;
  uint8_t type;
  uint8_t signBits;
  uint8_t pad[2];
};

// ---- random numbers ----
// The engine's 15-bit generator (0..32767): x = x * 214013 + 2531011, result (x >> 16) & 0x7fff.
// Its state is per thread and starts at 1, so threads never race on it.
int Com_Rand();
void Com_SRand(uint32_t seed);
// The seed shared by RandomFloatRange and other subsystems' random draws; starts at 0x89ABCDEF.
extern uint32_t com_randomSeed;

// ---- scalars ----
inline float FloatAbs(float x) { return std::fabs(x); }
inline float FloatSqrt(float x) { return std::sqrt(x); }
float FloatFloor(float x);
float FloatClamp(float value, float min, float max);
// Cut towards zero to an int, held at the int range's ends (NaN gives 0): values from scripts, files
// and peers reach conversions that must not overflow.
inline int TruncToIntClamped(double value) {
  if (!(value == value)) return 0;
  if (value >= 2147483647.0) return INT_MAX;
  if (value <= -2147483648.0) return INT_MIN;
  return static_cast<int>(value);
}
// Milliseconds figured from seconds, cut to an int within +-1e9 (about 11 days; NaN gives 0): far
// enough from the int's ends that a time added to a clock's stays in range.
inline int HeldMs(double ms) {
  if (!(ms == ms)) return 0;
  return static_cast<int>(ms >= 1e9 ? 1e9 : ms <= -1e9 ? -1e9 : ms);
}
// An int sum or difference figured in 64 bits, held at the int range's ends: times and numbers
// from peers and files can lie anywhere in the range.
inline int HeldInt(int64_t value) {
  return value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : static_cast<int>(value);
}
// The milliseconds from then to now on a clock that wraps round the int range (the process's own
// millisecond clock, or times kept from it in files): the difference wraps as the clock does.
inline int ClockSince(int now, int then) {
  return static_cast<int>(static_cast<unsigned int>(now) - static_cast<unsigned int>(then));
}
inline float AngleAtan2(float y, float x) { return std::atan2(y, x); }
float RandomSignedFloat();
float RandomFloatRange(float a, float b);
void RandomGaussianPair(float *out1, float *out2);
float ApproachValue(float target, float current, float rate, float deltaTime);
float ApproachValueLinear(float target, float current, float speed, float deltaTime);
float ApproachAngle(float target, float current, float rate, float deltaTime);
float ApproachAngleLinear(float target, float current, float speed);

// ---- small vector operations ----
inline float Vec3Dot(const float *a, const float *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline float Vec2Dot(const float *a, const float *b) { return a[0] * b[0] + a[1] * b[1]; }
inline void Vec3Copy(const float *in, float *out) { out[0] = in[0], out[1] = in[1], out[2] = in[2]; }
inline void Vec2Copy(const float *in, float *out) { out[0] = in[0], out[1] = in[1]; }
inline void Vec4Copy(const float *in, float *out) { out[0] = in[0], out[1] = in[1], out[2] = in[2], out[3] = in[3]; }
inline void Vec3Set(float *v, float x, float y, float z) { v[0] = x, v[1] = y, v[2] = z; }
inline void Vec3Clear(float *v) { v[0] = v[1] = v[2] = 0.0f; }
inline void Vec3Negate(const float *in, float *out) { out[0] = -in[0], out[1] = -in[1], out[2] = -in[2]; }
inline void Vec3Add(const float *a, const float *b, float *out) {
  out[0] = a[0] + b[0], out[1] = a[1] + b[1], out[2] = a[2] + b[2];
}
inline void Vec3Sub(const float *a, const float *b, float *out) {
  out[0] = a[0] - b[0], out[1] = a[1] - b[1], out[2] = a[2] - b[2];
}
inline void Vec3Scale(const float *v, float s, float *out) { out[0] = v[0] * s, out[1] = v[1] * s, out[2] = v[2] * s; }
// out = a + b * s
inline void Vec3Mad(const float *a, float s, const float *b, float *out) {
  out[0] = a[0] + b[0] * s, out[1] = a[1] + b[1] * s, out[2] = a[2] + b[2] * s;
}
inline void Vec3Lerp(const float *from, const float *to, float t, float *out) {
  out[0] = from[0] + (to[0] - from[0]) * t, out[1] = from[1] + (to[1] - from[1]) * t,
  out[2] = from[2] + (to[2] - from[2]) * t;
}
inline void Vec3Cross(const float *a, const float *b, float *out) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}
inline float Vec3LengthSq(const float *v) { return Vec3Dot(v, v); }
inline float Vec3Length(const float *v) { return std::sqrt(Vec3Dot(v, v)); }
inline float Vec2LengthSq(const float *v) { return v[0] * v[0] + v[1] * v[1]; }
inline float Vec2Length(const float *v) { return std::sqrt(Vec2LengthSq(v)); }
inline float Vec3DistanceSq(const float *a, const float *b) {
  const vec3_t d = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  return Vec3LengthSq(d);
}
inline float Vec3Distance(const float *a, const float *b) { return std::sqrt(Vec3DistanceSq(a, b)); }
inline bool Vec3Compare(const float *a, const float *b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

// Normalise in place and return the former length; a zero vector stays zero.
float Vec3Normalize(float *v);
float Vec2Normalize(float *v);
float Vec3NormalizeTo(const float *v, float *out);
float Vec2NormalizeTo(const float *v, float *out);
// A zero 4-vector stays unchanged.
void Vec4Normalize(float *q);
float ColorNormalize(const float *in, float *out);
void Vec2RotateDegrees(float *v, float degrees);
void RotatePointAroundAxis(const float *direction, const float *point, float degrees, float *out);
void Vec3PerpendicularBasis(const float *normal, float *perp, float *cross);
void PlaneAxesForNormal(const float *normal, int *out1, int *out2);
uint32_t Vec3PackUnitVector(const float *v);
void Vec3UnpackUnitVector(uint32_t packed, float *out);
uint32_t PackFloatPair(float a, float b);
void UnpackFloatPair(uint32_t packed, float *a, float *b);

// ---- angles and directions ----
float AngleWrap360(float a);
// Wraps one angle to [-180, 180).
float AngleWrap180(float a);
void AnglesDelta(const float *a, const float *b, float *out);
float VectorToYaw(const float *v);
float VectorToYawSigned(const float *v);
float VectorToPitch(const float *v);
float VectorToPitchSigned(const float *v);
void VectorToAngles(const float *v, float *angles);
void VectorToAnglesSigned(const float *v, float *angles);
void AnglesToAxis(const float *angles, float (*axis)[3]);
void AnglesToVectors(const float *angles, float *forward, float *right, float *up);
void AxisToAngles(const float (*axis)[3], float *angles);
void AxisToAnglesSigned(const float (*axis)[3], float *angles);
void Matrix44ToAngles(const float (*m)[4], float *angles);
void AnglesToQuat(const float *angles, float *quat);
void QuatToAngles(const float *quat, float *angles);
float PlanarRotationToYaw(const float *pair);
float PitchOfPlaneAlongYaw(const float *normal, float yaw);
void AnglesProjectedOntoPlane(const float *angles, const float *normal, float *out);

constexpr int NUMVERTEXNORMALS = 162;
extern const float bytedirs[NUMVERTEXNORMALS][3];
int DirectionToByte(const float *direction);
void ByteToDirection(int code, float *out);

// ---- matrices and quaternions ----
void MatrixMultiply(const float (*a)[3], const float (*b)[3], float (*out)[3]);
void MatrixMultiply43(const float (*a)[3], const float (*b)[3], float (*out)[3]);
void MatrixMultiply44(const float (*a)[4], const float (*b)[4], float (*out)[4]);
void MatrixTranspose(const float (*in)[3], float (*out)[3]);
void MatrixTranspose44(const float (*in)[4], float (*out)[4]);
void MatrixInverseOrthogonal43(const float (*in)[3], float (*out)[3]);
void MatrixInverse44(const float (*in)[4], float (*out)[4]);
void AxisCopy(const float (*in)[3], float (*out)[3]);
void UnitQuatToAxis(const float *q, float (*axis)[3]);
void QuatToAxis(const float *q, float (*axis)[3]);
void AxisToQuat(const float (*axis)[3], float *q);
void QuatSlerp(const float *from, const float *to, float t, float *out);
void QuatLerp(const float *to, const float *from, float t, float *out);

// ---- bounds, planes and culling ----
float BoundsRadiusSquared(const float *mins, const float *maxs);
float BoundsRadiusSquared2D(const float *mins, const float *maxs);
void ClearBounds(float *mins, float *maxs);
void AddPointToBounds(const float *v, float *mins, float *maxs);
// Sets type and signBits from the normal.
void SetPlaneSignbits(cplane_t *plane);
uint8_t PlaneTypeForNormal(const float *normal);
int BoxPlaneSide(const float *mins, const float *maxs, const cplane_t *plane);
bool PointToBoxDistSqExceeds(const float *point, const float *mins, const float *maxs, float limit);
bool BoxOutsideSphere(const float *halfExtents, const float *boxCentre, const float *sphereCentre, float radius);
bool BoxOutsideCone(const float *boxCentre, const float *apex, const float *halfExtents, const float *axis,
                    float cosHalfAngle, float radius);
bool BoxOutsideConeNoRadius(const float *boxCentre, const float *axis, const float *halfExtents, const float *apex,
                            float cosHalfAngle);
bool SphereOutsideCone(const float *centre, const float *axis, const float *apex, float cosHalfAngle, float radius);
bool PointInSector2D(const float *from, const float *to, float range, float minYaw, float maxYaw, float height);
bool PlaneFromPoints(const float *a, const float *b, const float *c, float *plane);
bool ThreePlanesIntersect(const float *plane0, const float *plane1, const float *plane2, float *out);
void SnapPointToQuarterGrid(const float *plane0, const float *plane1, const float *plane2, float *point);
bool PolygonContainsPoint2D(const float (*verts)[3], int axisA, int axisB, int count, const float *point);
// Texture coordinates as two 16-bit values (the first in the high half): sign, a two-bit
// exponent range and 14 bits of mantissa, saturated at the ends of the range.
uint32_t Vec2PackTexCoords(const float *st);
