/*
 * Pins down the numeric behaviour of the math library: scalar helpers, angles, axes, quaternions,
 * matrices, packed formats, planes and culling tests. Most tests feed fixed values and compare
 * with results worked out by hand; others go there and back through two functions and compare the
 * outcome with the start. Exact comparison is used where a result must be hit precisely, such as a
 * clamp limit, and a tolerance where rounding is expected. The random number test relies on seeds
 * kept between calls, so its order of calls matters.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>

#include "universal/universal_public.h"

namespace {

TEST(MathScalars, FloorAndClamp) {
  // 8388607.5 is the largest float that still has a fraction, and -1e-7 shows that the smallest
  // negative value already goes down to -1.
  struct Case {
    float in, floor;
  } floors[] = {{-0.5f, -1.0f}, {2.0f, 2.0f},    {-3.0f, -3.0f},           {0.0f, 0.0f},
                {2.75f, 2.0f},  {-2.25f, -3.0f}, {8388607.5f, 8388607.0f}, {-1e-7f, -1.0f}};
  for (const Case &c : floors) EXPECT_EQ(FloatFloor(c.in), c.floor) << c.in;

  EXPECT_EQ(FloatClamp(5.0f, 0.0f, 10.0f), 5.0f);
  EXPECT_EQ(FloatClamp(-1.0f, 0.0f, 10.0f), 0.0f);
  EXPECT_EQ(FloatClamp(11.0f, 0.0f, 10.0f), 10.0f);
  // Min above max: the min test comes first.
  EXPECT_EQ(FloatClamp(1.0f, 5.0f, 2.0f), 5.0f);
  // A value equal to min returns min at once; otherwise 5 would go on to the max test and come out
  // as 2.
  EXPECT_EQ(FloatClamp(5.0f, 5.0f, 2.0f), 5.0f);
  EXPECT_EQ(FloatClamp(6.0f, 5.0f, 2.0f), 2.0f);
}

// The holds that values from scripts, files and peers pass through before they meet an int.
TEST(MathScalars, ConversionsHeldAtTheIntRangesEnds) {
  // Values beyond the range stop at its ends instead of overflowing, which would be undefined in a
  // plain cast. NaN becomes 0, and the millisecond form stops earlier, at one thousand million
  // either way.
  struct Case {
    double value;
    int truncated, ms;
  } cases[] = {{2.9, 2, 2},
               {-2.9, -2, -2},
               {3e9, INT_MAX, 1000000000},
               {-3e9, INT_MIN, -1000000000},
               {NAN, 0, 0},
               {INFINITY, INT_MAX, 1000000000},
               {2147483647.5, INT_MAX, 1000000000}};
  for (const Case &c : cases) {
    EXPECT_EQ(TruncToIntClamped(c.value), c.truncated) << c.value;
    EXPECT_EQ(HeldMs(c.value), c.ms) << c.value;
  }
  EXPECT_EQ(HeldInt(int64_t{INT_MAX} + 1), INT_MAX);
  EXPECT_EQ(HeldInt(int64_t{INT_MIN} - 1), INT_MIN);
  EXPECT_EQ(HeldInt(-5), -5);
}

TEST(MathScalars, Approach) {
  // The step itself would be tiny, 0.0005 * 1 * 0.01, but a value this close to the target is set
  // to it exactly.
  EXPECT_EQ(ApproachValue(10.0f, 9.9995f, 1.0f, 0.01f), 10.0f);
  // The arguments are target, current, rate and time. This form moves by a share of the distance,
  // 10 * 0.5 * 1 = 5, while the linear form below moves by a fixed 2 * 1 whatever the distance.
  EXPECT_FLOAT_EQ(ApproachValue(10.0f, 0.0f, 0.5f, 1.0f), 5.0f);
  EXPECT_EQ(ApproachValue(10.0f, 0.0f, 3.0f, 1.0f), 10.0f);  // overshoot lands on the target
  EXPECT_FLOAT_EQ(ApproachValueLinear(10.0f, 0.0f, 2.0f, 1.0f), 2.0f);
  EXPECT_FLOAT_EQ(ApproachValueLinear(-10.0f, 0.0f, 2.0f, 1.0f), -2.0f);
  EXPECT_EQ(ApproachValueLinear(1.0f, 0.0f, 2.0f, 1.0f), 1.0f);
  // Across the wrap: from 170 toward -170 goes through 180.
  EXPECT_FLOAT_EQ(ApproachAngle(-170.0f, 170.0f, 0.5f, 1.0f), -180.0f);
  // This form takes no time argument: a rate of 20 moves the angle by 1 degree here.
  EXPECT_FLOAT_EQ(ApproachAngleLinear(-170.0f, 170.0f, 20.0f), 171.0f);
}

TEST(MathScalars, RandomGenerators) {
  Com_SRand(1);
  // The 15-bit generator's first values from seed 1.
  EXPECT_EQ(Com_Rand(), 41);
  EXPECT_EQ(Com_Rand(), 18467);
  EXPECT_EQ(Com_Rand(), 6334);
  for (int i = 0; i < 1000; ++i) {
    const float f = RandomSignedFloat();
    EXPECT_GE(f, -1.0f);
    EXPECT_LT(f, 1.0f);
  }
  // Setting the seed directly lets the test work out the next state itself, with the product
  // wrapping at 32 bits. The top 15 bits, divided by 32768, give a fraction below 1, so 4 is not
  // reached.
  com_randomSeed = 0x89ABCDEFu;
  const uint32_t next = 0x89ABCDEFu * 214013u + 2531011u;
  EXPECT_FLOAT_EQ(RandomFloatRange(2.0f, 4.0f), 2.0f + static_cast<float>(next >> 17) * 2.0f / 32768.0f);
  // One call advances the seed exactly one step.
  EXPECT_EQ(com_randomSeed, next);
  float a, b;
  RandomGaussianPair(&a, &b);
  EXPECT_TRUE(std::isfinite(a) && std::isfinite(b));
}

TEST(MathAngles, WrapAndDelta) {
  struct Case {
    // Adding 360 to -1e-6 rounds to 360 itself, as floats there lie about 3e-5 apart, so the
    // result has to be brought back to 0 to stay below 360.
    float in, out;
  } wraps[] = {{-90.0f, 270.0f}, {720.0f, 0.0f}, {359.5f, 359.5f}, {360.0f, 0.0f},
               {-360.0f, 0.0f},  {45.0f, 45.0f}, {-1e-6f, 0.0f}};
  for (const Case &c : wraps) {
    const float w = AngleWrap360(c.in);
    EXPECT_NEAR(w, c.out, 1e-4f) << c.in;
    EXPECT_GE(w, 0.0f);
    EXPECT_LT(w, 360.0f);
  }
  struct DeltaCase {
    // The difference a - b is brought into the range from -180 up to but not including 180: 350 -
    // 10 = 340 becomes -20, and an exact half turn comes out as -180.
    float a, b, d;
  } deltas[] = {{350, 10, -20}, {10, 190, -180}, {10, 350, 20}, {0, 180, -180}, {90, 90, 0}};
  for (const DeltaCase &c : deltas) {
    const vec3_t a = {c.a, c.a, c.a}, b = {c.b, c.b, c.b};
    vec3_t out;
    AnglesDelta(a, b, out);
    for (float v : out) EXPECT_NEAR(v, c.d, 1e-3f) << c.a << " " << c.b;
  }
}

TEST(MathAngles, VectorsToAngles) {
  struct Case {
    // Positive pitch looks down, so straight up is 270, or -90 in the signed form. Vertical
    // vectors have yaw 0, and the zero vector gets the pitch of straight down.
    vec3_t v;
    float yaw, yawSigned, pitch, pitchSigned;
  } cases[] = {
      {{0, -1, 0}, 270, -90, 0, 0}, {{1, 0, 0}, 0, 0, 0, 0},     {{0, 0, -1}, 0, 0, 90, 90},
      {{0, 0, 1}, 0, 0, 270, -90},  {{0, 0, 0}, 0, 0, 90, 90},   {{-1, 0, 0}, 180, 180, 0, 0},
      {{1, 0, -1}, 0, 0, 45, 45},   {{1, 0, 1}, 0, 0, 315, -45},
  };
  for (const Case &c : cases) {
    EXPECT_NEAR(VectorToYaw(c.v), c.yaw, 1e-4f);
    EXPECT_NEAR(VectorToYawSigned(c.v), c.yawSigned, 1e-4f);
    EXPECT_NEAR(VectorToPitch(c.v), c.pitch, 1e-4f);
    EXPECT_NEAR(VectorToPitchSigned(c.v), c.pitchSigned, 1e-4f);
  }
  vec3_t angles;
  const vec3_t down = {0, 0, -1}, up = {0, 0, 1};
  VectorToAngles(down, angles);
  EXPECT_EQ(angles[0], 90.0f);
  EXPECT_EQ(angles[1], 0.0f);
  VectorToAngles(up, angles);
  EXPECT_EQ(angles[0], 270.0f);
  VectorToAnglesSigned(up, angles);
  EXPECT_EQ(angles[0], -90.0f);
}

// A tolerance of 0 demands exact values. A failure is reported at the lines in here, not at the
// caller's line.
void ExpectVec(const float *v, float x, float y, float z, float tol = 1e-5f) {
  EXPECT_NEAR(v[0], x, tol);
  EXPECT_NEAR(v[1], y, tol);
  EXPECT_NEAR(v[2], z, tol);
}

TEST(MathAngles, AxisRoundTrips) {
  float axis[3][3];
  const vec3_t yaw90 = {0, 90, 0};
  AnglesToAxis(yaw90, axis);
  ExpectVec(axis[0], 0, 1, 0);
  ExpectVec(axis[1], -1, 0, 0);
  ExpectVec(axis[2], 0, 0, 1);

  vec3_t forward, right, up;
  const vec3_t some = {30, 60, 20};
  AnglesToAxis(some, axis);
  AnglesToVectors(some, forward, right, up);
  ExpectVec(forward, axis[0][0], axis[0][1], axis[0][2]);
  // axis[1] points left, so the right vector is its negative.
  ExpectVec(right, -axis[1][0], -axis[1][1], -axis[1][2]);
  ExpectVec(up, axis[2][0], axis[2][1], axis[2][2]);

  const float tests[][3] = {{30, 60, 20}, {-45, 170, -100}, {10, -30, 179}, {0, 0, 0}, {80, 250, 45}};
  for (const auto &t : tests) {
    vec3_t back;
    AnglesToAxis(t, axis);
    AxisToAnglesSigned(axis, back);
    float again[3][3];
    // The axes are compared and not the angles, because different angles can name one rotation:
    // yaw 250 comes back as -110.
    AnglesToAxis(back, again);
    for (int i = 0; i < 3; ++i) ExpectVec(again[i], axis[i][0], axis[i][1], axis[i][2], 1e-4f);

    vec4_t q;
    AnglesToQuat(t, q);
    float fromQuat[3][3];
    UnitQuatToAxis(q, fromQuat);
    for (int i = 0; i < 3; ++i) ExpectVec(fromQuat[i], axis[i][0], axis[i][1], axis[i][2], 1e-4f);
    // Doubling the quaternion keeps its rotation, and QuatToAxis has to cancel the length;
    // UnitQuatToAxis above gets a unit one.
    const vec4_t scaled = {q[0] * 2, q[1] * 2, q[2] * 2, q[3] * 2};
    QuatToAxis(scaled, fromQuat);
    for (int i = 0; i < 3; ++i) ExpectVec(fromQuat[i], axis[i][0], axis[i][1], axis[i][2], 1e-4f);
  }
}

TEST(MathAngles, PlanarRotationsPlanesAndProjections) {
  for (float theta : {0.0f, 30.0f, 90.0f, 170.0f, -120.0f}) {
    const float half = theta * 0.5f * M_DEG2RAD;
    const float pair[2] = {std::sin(half), std::cos(half)};  // z and w of a rotation about z
    EXPECT_NEAR(PlanarRotationToYaw(pair), theta, 1e-3f) << theta;
    const float scaled[2] = {pair[0] * 3, pair[1] * 3};  // need not be unit
    EXPECT_NEAR(PlanarRotationToYaw(scaled), theta, 1e-3f) << theta;
  }
  const vec3_t flat = {0, 0, 1}, wall = {1, 0, 0}, slope = {0.70710678f, 0, 0.70710678f};
  EXPECT_EQ(PitchOfPlaneAlongYaw(flat, 33.0f), 0.0f);
  EXPECT_EQ(PitchOfPlaneAlongYaw(wall, 0.0f), 270.0f);
  // The slope's normal leans toward +x, so the surface falls at 45 degrees along yaw 0 and runs
  // level along yaw 90.
  EXPECT_NEAR(PitchOfPlaneAlongYaw(slope, 0.0f), 45.0f, 1e-4f);
  EXPECT_NEAR(PitchOfPlaneAlongYaw(slope, 90.0f), 0.0f, 1e-4f);

  vec3_t out;
  const vec3_t look = {30, 40, 10};
  AnglesProjectedOntoPlane(look, flat, out);
  // Projection onto the level plane drops the pitch and roll and keeps the heading.
  EXPECT_NEAR(out[0], 0.0f, 1e-4f);
  EXPECT_NEAR(out[1], 40.0f, 1e-4f);
  EXPECT_EQ(out[2], 0.0f);

  float m[4][4] = {};
  const vec3_t angles = {20, 50, 0};
  float axis[3][3];
  AnglesToAxis(angles, axis);
  // The axes fill the rows of the upper left 3x3 part; the rest stays zero except the corner.
  for (int i = 0; i < 3; ++i) Vec3Copy(axis[i], m[i]);
  m[3][3] = 1;
  Matrix44ToAngles(m, out);
  EXPECT_NEAR(out[0], 20.0f, 1e-3f);
  EXPECT_NEAR(out[1], 50.0f, 1e-3f);
  vec4_t q;
  AnglesToQuat(angles, q);
  QuatToAngles(q, out);
  EXPECT_NEAR(out[1], 50.0f, 1e-3f);

  // AxisToQuat takes the first candidate of squared length at least 1.
  const float identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, flipX[3][3] = {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}};
  AxisToQuat(identity, q);
  EXPECT_EQ(q[3], 1.0f);
  // A half turn about x has w = 0, so the quaternion cannot be derived from w and another
  // candidate has to supply x = 1.
  AxisToQuat(flipX, q);
  EXPECT_EQ(q[0], 1.0f);
  EXPECT_EQ(q[3], 0.0f);

  // The axis points from the cone's opening back to its apex, so the box at x = -10 is in front
  // and the one at +10 is behind.
  const vec3_t centre = {-10, 0, 0}, apex = {0, 0, 0}, half = {1, 1, 1}, axisX = {1, 0, 0};
  EXPECT_FALSE(BoxOutsideConeNoRadius(centre, axisX, half, apex, 0.9f));
  const vec3_t behind = {10, 0, 0};
  EXPECT_TRUE(BoxOutsideConeNoRadius(behind, axisX, half, apex, 0.9f));
}

TEST(MathDirections, ByteCodes) {
  const vec3_t up = {0, 0, 1}, x = {1, 0, 0}, zero = {0, 0, 0};
  EXPECT_EQ(DirectionToByte(up), 5);
  EXPECT_EQ(DirectionToByte(x), 52);
  // The zero vector shares code 0 with a real direction, so it does not survive a round trip.
  EXPECT_EQ(DirectionToByte(zero), 0);
  // Non-zero start values prove that a code outside the table writes the zero vector and does not
  // just leave the output alone.
  vec3_t out = {1, 1, 1};
  ByteToDirection(200, out);
  ExpectVec(out, 0, 0, 0, 0);
  ByteToDirection(162, out);
  ExpectVec(out, 0, 0, 0, 0);
  ByteToDirection(-1, out);
  ExpectVec(out, 0, 0, 0, 0);
  for (int i = 0; i < NUMVERTEXNORMALS; ++i) {
    ByteToDirection(i, out);
    EXPECT_NEAR(Vec3Length(out), 1.0f, 1e-5f);
    EXPECT_EQ(DirectionToByte(out), i);
  }
}

// The first value goes into the high 16 bits: a sign, five exponent bits and ten mantissa bits.
// The top exponent is an ordinary one, so 0x7fff means 131008, and larger input, infinity
// included, stops there.
TEST(MathPacking, FloatPair) {
  struct Case {
    float in;
    uint16_t bits;
  } cases[] = {
      {1.0f, 0x3c00},          {-2.0f, 0xc000},         {0.5f, 0x3800},   {200000.0f, 0x7fff}, {-200000.0f, 0xffff},
      {131008.0f, 0x7fff},     {1e-6f, 0x0000},         {-1e-6f, 0x8000}, {0.0f, 0x0000},      {INFINITY, 0x7fff},
      {1.0009765625f, 0x3c01}, {1.00048828125f, 0x3c00}};  // mantissa bits below the top ten are cut
  for (const Case &c : cases) {
    const uint32_t packed = PackFloatPair(c.in, 1.0f);
    EXPECT_EQ(packed >> 16, c.bits) << c.in;
    EXPECT_EQ(packed & 0xffff, 0x3c00u);
  }
  float a, b;
  UnpackFloatPair(PackFloatPair(1.0f, -2.0f), &a, &b);
  EXPECT_EQ(a, 1.0f);
  EXPECT_EQ(b, -2.0f);
  UnpackFloatPair(0x7fff0000u, &a, &b);
  EXPECT_EQ(a, 131008.0f);
  EXPECT_EQ(b, 0.0f);
  // Exponent bits of 0 still stand for 2^-15, and just the all-zero pattern reads as zero. So
  // -1e-6, which packs to 0x8000, comes back as about -3.05e-5.
  UnpackFloatPair(0x80000000u, &a, &b);  // a lone sign bit is not zero
  EXPECT_EQ(a, -std::ldexp(1.0f, -15));
}

TEST(MathPacking, UnitVector) {
  const float dirs[][3] = {
      {1, 0, 0}, {0, 0, -1}, {0.6f, 0.8f, 0}, {0.267f, -0.535f, 0.802f}, {-0.577f, -0.577f, 0.577f}};
  for (const auto &d : dirs) {
    const uint32_t packed = Vec3PackUnitVector(d);
    ASSERT_NE(packed, 0u);
    vec3_t n, out;
    // The inputs are only roughly unit length, so the comparison uses a normalised copy. A dot
    // product of 0.9999 between unit vectors is an angle of about 0.8 degrees.
    Vec3NormalizeTo(d, n);
    Vec3UnpackUnitVector(packed, out);
    EXPECT_NEAR(Vec3Length(out), 1.0f, 0.001f);
    EXPECT_GT(Vec3Dot(out, n), 0.9999f);
  }
  // A vector with no direction (a damaged file's normal) packs as the zero vector does.
  const float zero[3] = {0, 0, 0}, nan[3] = {NAN, 0, 1}, infinite[3] = {INFINITY, 0, 0};
  EXPECT_EQ(Vec3PackUnitVector(nan), Vec3PackUnitVector(zero));
  EXPECT_EQ(Vec3PackUnitVector(infinite), Vec3PackUnitVector(zero));
}

TEST(MathVectors, NormalizeAndBases) {
  vec3_t zero = {0, 0, 0};
  EXPECT_EQ(Vec3Normalize(zero), 0.0f);
  ExpectVec(zero, 0, 0, 0, 0);
  vec2_t v2 = {3, 4};
  EXPECT_EQ(Vec2Normalize(v2), 5.0f);
  EXPECT_FLOAT_EQ(v2[0], 0.6f);
  vec4_t q0 = {0, 0, 0, 0};
  Vec4Normalize(q0);
  EXPECT_EQ(q0[3], 0.0f);

  vec3_t c;
  const vec3_t black = {0, 0, 0}, col = {0.5f, 0.25f, 0.1f};
  // Black turns into white with a return value of 0. Other colours are divided by their greatest
  // component, which is returned: 0.5, 0.25, 0.1 becomes 1, 0.5, 0.2.
  EXPECT_EQ(ColorNormalize(black, c), 0.0f);
  ExpectVec(c, 1, 1, 1, 0);
  EXPECT_EQ(ColorNormalize(col, c), 0.5f);
  ExpectVec(c, 1, 0.5f, 0.2f);

  // The axis with the greatest absolute component is left out, and z wins a tie over y, y over x.
  // The order of the other two makes a cross b point along the normal, so it flips with the sign;
  // the zero vector is treated like -z.
  struct AxesCase {
    vec3_t n;
    int a, b;
  } axes[] = {{{0, 0, 1}, 0, 1},  {{0, 0, -1}, 1, 0}, {{0, 1, 0}, 2, 0}, {{0, -1, 0}, 0, 2}, {{1, 0, 0}, 1, 2},
              {{-1, 0, 0}, 2, 1}, {{1, 1, 1}, 0, 1},  {{1, 1, 0}, 2, 0}, {{0, 0, 0}, 1, 0}};
  for (const AxesCase &c2 : axes) {
    int a, b;
    PlaneAxesForNormal(c2.n, &a, &b);
    EXPECT_EQ(a, c2.a);
    EXPECT_EQ(b, c2.b);
  }

  const vec3_t n = {0, 0, 1};
  vec3_t perp, cross;
  Vec3PerpendicularBasis(n, perp, cross);
  ExpectVec(perp, 1, 0, 0);  // tie between x and y goes to x
  // The third vector is perp cross n, so swapping the operands would turn it into +y.
  ExpectVec(cross, 0, -1, 0);

  const vec3_t p = {1, 0, 0};
  vec3_t rotated;
  // The axis comes first, then the point; the turn is counterclockwise when seen from the axis's
  // tip.
  RotatePointAroundAxis(n, p, 90.0f, rotated);
  ExpectVec(rotated, 0, 1, 0);

  vec2_t r = {1, 0};
  Vec2RotateDegrees(r, 90.0f);
  EXPECT_NEAR(r[0], 0.0f, 1e-6f);
  EXPECT_NEAR(r[1], 1.0f, 1e-6f);
}

TEST(MathMatrices, ProductsAndInverses) {
  float a[4][3], inv[4][3], prod[4][3];
  const vec3_t angles = {20, 40, 60};
  AnglesToAxis(angles, a);
  Vec3Set(a[3], 10, -20, 30);
  // This inverse is for a rotation with a translation in row 3. The translation gets a wider
  // tolerance below because products of values in the tens cancel there.
  MatrixInverseOrthogonal43(a, inv);
  MatrixMultiply43(a, inv, prod);
  for (int i = 0; i < 3; ++i) ExpectVec(prod[i], i == 0, i == 1, i == 2, 1e-5f);
  ExpectVec(prod[3], 0, 0, 0, 1e-4f);

  // Rows of different length and a shear make this no rotation, so it needs the general inverse.
  float m[4][4] = {{2, 0, 0, 0}, {0, 3, 0, 0}, {1, 0, 4, 0}, {5, 6, 7, 1}}, mi[4][4], mm[4][4];
  MatrixInverse44(m, mi);
  MatrixMultiply44(m, mi, mm);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(mm[i][j], i == j ? 1.0f : 0.0f, 1e-5f);
  float t[4][4];
  MatrixTranspose44(m, t);
  EXPECT_EQ(t[3][0], 0.0f);
  EXPECT_EQ(t[0][3], 5.0f);
}

TEST(MathQuaternions, SlerpEnds) {
  vec4_t from, to, out;
  const vec3_t a1 = {0, 10, 0}, a2 = {0, 100, 0};
  AnglesToQuat(a1, from);
  AnglesToQuat(a2, to);
  QuatSlerp(from, to, 0.0f, out);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i], from[i], 1e-6f);
  QuatSlerp(from, to, 1.0f, out);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i], to[i], 1e-6f);
  // The shorter arc: the negated target gives the same rotation.
  const vec4_t negTo = {-to[0], -to[1], -to[2], -to[3]};
  QuatSlerp(from, negTo, 1.0f, out);
  // The result matches to and not negTo, so the target is negated when the dot product is
  // negative.
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i], to[i], 1e-6f);
  // Close quaternions (dot 0.96) blend linearly.
  const vec4_t qa = {0, 0, 0, 1}, qb = {0, 0, std::sqrt(1.0f - 0.96f * 0.96f), 0.96f};
  QuatSlerp(qa, qb, 0.25f, out);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i], qa[i] * 0.75f + qb[i] * 0.25f, 1e-6f);
  QuatLerp(negTo, from, 0.5f, out);
  // Here the sign follows the second argument: negTo is flipped to agree with from before the two
  // are averaged.
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i], (from[i] + to[i]) * 0.5f, 1e-6f);
}

TEST(MathPlanes, BoxPlaneSideAndPlanes) {
  cplane_t plane = {{1, 0, 0}, 5, 0, 0, {}};
  SetPlaneSignbits(&plane);
  EXPECT_EQ(plane.type, 0);
  const vec3_t mins = {0, 0, 0}, maxs = {10, 10, 10}, farMins = {6, 0, 0}, nearMaxs = {4, 10, 10};
  // The result is 1 for a box in front of the plane x = 5, 2 for one behind it, and 3 for one that
  // crosses it.
  EXPECT_EQ(BoxPlaneSide(mins, maxs, &plane), 3);
  EXPECT_EQ(BoxPlaneSide(farMins, maxs, &plane), 1);
  EXPECT_EQ(BoxPlaneSide(mins, nearMaxs, &plane), 2);
  cplane_t down = {{0, 0, -1}, 0, 0, 0, {}};
  SetPlaneSignbits(&down);
  // Type 3 is given although the normal lies along z, because it points the negative way. The sign
  // bits hold one bit per axis, and z is bit 2, hence 4.
  EXPECT_EQ(down.type, 3);
  EXPECT_EQ(down.signBits, 4);

  vec4_t p;
  const vec3_t a = {0, 0, 0}, b = {1, 0, 0}, c = {0, 1, 0}, c2 = {2, 0, 0};
  EXPECT_FALSE(PlaneFromPoints(a, b, c2, p));  // collinear
  ASSERT_TRUE(PlaneFromPoints(a, b, c, p));
  ExpectVec(p, 0, 0, 1);
  EXPECT_EQ(p[3], 0.0f);

  const vec4_t px = {1, 0, 0, 1}, py = {0, 1, 0, 2}, pz = {0, 0, 1, 3}, px2 = {2, 0, 0, 1};
  vec3_t hit;
  ASSERT_TRUE(ThreePlanesIntersect(px, py, pz, hit));
  ExpectVec(hit, 1, 2, 3);
  // px2 is 2x = 1, parallel to px, so the three planes share no single point.
  EXPECT_FALSE(ThreePlanesIntersect(px, px2, pz, hit));

  // Snapping is kept only when it fits the planes better than the point did.
  const vec4_t pz33 = {0, 0, 1, 3.3f};
  vec3_t pt = {1.004f, 2.0f, 3.3f};
  SnapPointToQuarterGrid(px, py, pz33, pt);
  ExpectVec(pt, 1.0f, 2.0f, 3.3f, 1e-6f);
  vec3_t worse = {1.004f, 2.0f, 3.3f};
  // This plane is 10x = 10.04, which x = 1.004 meets exactly. Snapping to 1 would miss it by 0.04,
  // so the point stays.
  const vec4_t steep = {10, 0, 0, 10.04f};
  SnapPointToQuarterGrid(steep, py, pz33, worse);
  ExpectVec(worse, 1.004f, 2.0f, 3.3f, 1e-6f);

  const float square[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  const vec3_t inside = {0.5f, 0.5f, 0}, outside = {2, 0.5f, 0};
  EXPECT_TRUE(PolygonContainsPoint2D(square, 0, 1, 4, inside));
  EXPECT_FALSE(PolygonContainsPoint2D(square, 0, 1, 4, outside));
  // With no edges to reject it, a point counts as inside whatever its position.
  EXPECT_TRUE(PolygonContainsPoint2D(square, 0, 1, 0, outside));
}

TEST(MathCulling, SpheresConesAndSectors) {
  const vec3_t half = {1, 1, 1}, centre = {0, 0, 0};
  const vec3_t nearSphere = {2.5f, 0, 0}, farSphere = {10, 0, 0};
  // The box face is at 1 and the sphere's centre at 2.5, so the gap of 1.5 is less than the
  // radius.
  EXPECT_FALSE(BoxOutsideSphere(half, centre, nearSphere, 2.0f));
  EXPECT_TRUE(BoxOutsideSphere(half, centre, farSphere, 2.0f));
  const vec3_t point = {3, 0, 0}, mins = {-1, -1, -1}, maxs = {1, 1, 1};
  // The squared distance is (3 - 1)^2 = 4, and a limit equal to it does not count as exceeded.
  EXPECT_TRUE(PointToBoxDistSqExceeds(point, mins, maxs, 3.9f));
  EXPECT_FALSE(PointToBoxDistSqExceeds(point, mins, maxs, 4.0f));

  // A cone from the apex at the origin opening toward -x (the axis points back at the apex).
  const vec3_t apex = {0, 0, 0}, axis = {1, 0, 0};
  const float cos30 = std::cos(30.0f * M_DEG2RAD);
  const vec3_t inCone = {-10, 0, 0}, behind = {10, 0, 0}, aside = {-10, 20, 0};
  // The apex comes before the axis here, but after it in SphereOutsideCone and
  // BoxOutsideConeNoRadius. These are all plain float arrays, so a swap still compiles.
  EXPECT_FALSE(BoxOutsideCone(inCone, apex, half, axis, cos30, 100.0f));
  EXPECT_TRUE(BoxOutsideCone(behind, apex, half, axis, cos30, 100.0f));
  // This box lies about 63 degrees off the cone's middle line, well past the 30 allowed.
  EXPECT_TRUE(BoxOutsideCone(aside, apex, half, axis, cos30, 100.0f));
  // The direction fits, but the nearest face is 9 units from the apex and the range is 5.
  EXPECT_TRUE(BoxOutsideCone(inCone, apex, half, axis, cos30, 5.0f));
  EXPECT_FALSE(SphereOutsideCone(inCone, axis, apex, cos30, 1.0f));
  EXPECT_TRUE(SphereOutsideCone(behind, axis, apex, cos30, 1.0f));
  EXPECT_TRUE(SphereOutsideCone(aside, axis, apex, cos30, 1.0f));

  const vec3_t from = {0, 0, 0}, to = {100, 10, 5}, high = {100, 10, 50};
  // The target lies at about 5.7 degrees and 100.5 units away, with a height difference of 5
  // against a limit of 10. Each refusal below breaks just one of these conditions.
  EXPECT_TRUE(PointInSector2D(from, to, 200, 0, 90, 10));
  EXPECT_FALSE(PointInSector2D(from, to, 50, 0, 90, 10));
  EXPECT_FALSE(PointInSector2D(from, high, 200, 0, 90, 10));
  EXPECT_FALSE(PointInSector2D(from, to, 200, 90, 180, 10));
  EXPECT_TRUE(PointInSector2D(from, to, 200, 350, 20, 10));  // across 0

  const vec3_t bmins = {-3, 1, -2}, bmaxs = {2, 4, 1};
  // The corner farthest from the origin decides, taking the greater absolute value on each axis:
  // 3, 4 and 2. The 2D form leaves out z.
  EXPECT_EQ(BoundsRadiusSquared(bmins, bmaxs), 9.0f + 16.0f + 4.0f);
  EXPECT_EQ(BoundsRadiusSquared2D(bmins, bmaxs), 25.0f);
}

}  // namespace
