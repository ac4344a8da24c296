// The client instance's built-in tables and its general built-ins: printing, script data, random
// numbers from the engine's shared state, math in degrees, vectors and angles, the local player,
// time and dvars.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cgame/cg_local.h"
#include "cgame/cg_script.h"
#include "client/client_public.h"
#include "sys/sys_public.h"
#include "universal/universal_public.h"

namespace {

// A compile-time constant because it also serves as the template argument of the shared scr_math
// built-ins.
constexpr scr_instance_t kInst = CG_SCRIPT_INSTANCE;
// Scripts work in degrees and the C math functions in radians; these two factors convert on the
// way in and out.
constexpr float kDegToRad = 0.017453292f;
constexpr float kRadToDeg = 57.295776f;

using scr_math::SharedRand;

// Parameters are numbered from 0 in the order the script wrote them.
float Param(unsigned int i) { return Scr_GetFloat(kInst, i); }
void Vector(unsigned int i, float *out) { Scr_GetVector(kInst, i, out); }
void PushFloat(float v) { Scr_PushFloat(kInst, v); }
void PushVector(const float *v) { Scr_PushVector(kInst, v); }

// Reports a wrong argument count and returns false, so the caller can leave without pushing a
// result.
bool CountIs(int count, const char *message) {
  if (Scr_GetNumParam(kInst) == count) return true;
  Scr_Error(message, kInst, false);
  return false;
}

// Wraps an angle into one turn from 0 to 360. For -90 the quotient is -0.25 and its floor -1, so
// 0.75 of a turn gives 270; 450 gives 90.
float AngleFraction360(float angle) { return (angle / 360.0f - floorf(angle / 360.0f)) * 360.0f; }

// Builds the direction vectors of pitch, yaw and roll given in degrees; a null output is skipped.
// Zero angles give forward (1, 0, 0), right (0, -1, 0) and up (0, 0, 1).
void AnglesVectors(const float *angles, float *forward, float *right, float *up) {
  const float p = angles[0] * kDegToRad, y = angles[1] * kDegToRad, r = angles[2] * kDegToRad;
  const float sp = sinf(p), cp = cosf(p), sy = sinf(y), cy = cosf(y), sr = sinf(r), cr = cosf(r);
  if (forward) {
    forward[0] = cp * cy;
    forward[1] = cp * sy;
    // Positive pitch looks down: a pitch of 90 gives a forward z of -1.
    forward[2] = -sp;
  }
  if (right) {
    right[0] = cr * sy - sr * sp * cy;
    right[1] = -cr * cy - sr * sp * sy;
    right[2] = -sr * cp;
  }
  if (up) {
    up[0] = cr * sp * cy + sr * sy;
    up[1] = cr * sp * sy - sr * cy;
    up[2] = cr * cp;
  }
}

// The text of a value for print: objects give their type name, animations their name.
std::string ValueText(unsigned int index) {
  const unsigned int type = Scr_GetType(kInst, index);
  // Objects are answered here, before the debug string is asked for, which serves all other
  // values.
  if (type == SCR_TYPE_OBJECT) return Scr_TypeName(Scr_GetObjectType(kInst, index));
  return Scr_GetDebugString(kInst, index);
}

void PrintValues(bool newline) {
  std::string text;
  // Values are joined without a separator, so a script has to write its own blanks.
  for (int i = 0; i < Scr_GetNumParam(kInst); ++i) text += ValueText(static_cast<unsigned int>(i));
  if (newline) text += "\n";
  // Passed through "%s" so that a percent sign in the script's text is not read as a format.
  Com_Printf(CON_CHANNEL_DONT_FILTER, "%s", text.c_str());
}

// Returns a pointer into the next snapshot, not a copy, for immediate use only. Without a snapshot
// it raises a script error naming the built-in and returns null.
const player_state_t *NextSnapshotPlayer(const char *builtin) {
  const cgame_glob_t &cg = cgArray[0];
  if (!cg.nextSnap) {
    Scr_ErrorF(kInst, false, "%s: the client has no snapshot yet", builtin);
    return nullptr;
  }
  return &cg.nextSnap->ps;
}

}  // namespace

// ---- printing ----

void CScr_Print() { PrintValues(false); }
void CScr_PrintLn() { PrintValues(true); }

void CScr_IPrintLnBold() {
  const dvar_t *noPrint = Dvar_FindVar("cl_noprint");
  if (noPrint && noPrint->current.enabled) return;
  // Shows the first parameter only; further ones are ignored.
  Com_Printf(CON_CHANNEL_BOLDGAME, "%s\n", Scr_GetDebugString(kInst, 0));
}

void CScr_Print3d() {
  const int n = Scr_GetNumParam(kInst);
  if (n < 2 || n > 6) Scr_Error("illegal call to print3d()", kInst, false);
  float origin[3];
  Vector(0, origin);
  const char *text = Scr_GetDebugString(kInst, 1);
  // Opaque white by default. Reading the colour vector fills the first three components, so alpha
  // stays 1 unless a fourth argument sets it.
  float color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  if (n > 2) Vector(2, color);
  if (n > 3) color[3] = Scr_GetFloat(kInst, 3);
  // Optional arguments are positional: a script that wants a scale must also pass colour and
  // alpha.
  const float scale = n > 4 ? Scr_GetFloat(kInst, 4) : 1.0f;
  const int duration = n > 5 ? Scr_GetInt(kInst, 5) : 1;
  // Nothing is kept where nothing draws: a dedicated server or a client without its renderer.
  if (Com_IsDedicated() || !CL_IsRendererStarted() || !CL_EnsureDebugStringBuffers()) return;
  CL_AddDebugStringToList(&clDebug.clStrings, origin, color, scale, text ? text : "", duration);
}

void CScr_Line() {
  const int n = Scr_GetNumParam(kInst);
  if (n < 2 || n > 6) Scr_Error("illegal call to line()", kInst, false);
  float start[3], end[3];
  Vector(0, start);
  Vector(1, end);
  float color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  if (n > 2) Vector(2, color);
  if (n > 3) color[3] = Scr_GetFloat(kInst, 3);
  const int depthTest = n > 4 ? Scr_GetInt(kInst, 4) : 0;
  const int duration = n > 5 ? Scr_GetInt(kInst, 5) : 0;
  // The buffers are requested only once a renderer is known to be running, because the last test
  // is reached only when the first two pass.
  if (Com_IsDedicated() || !CL_IsRendererStarted() || !CL_EnsureDebugLineBuffers()) return;
  CL_AddDebugLineToList(&clDebug.clLines, start, end, color, depthTest, duration);
}

// The condition is read as an integer, and zero fails.
void CScr_Assert() {
  if (!Scr_GetInt(kInst, 0)) Scr_Error("assert fail", kInst, false);
}

void CScr_AssertEx() {
  if (!Scr_GetInt(kInst, 0)) Scr_ErrorF(kInst, false, "assert fail: %s", Scr_GetString(kInst, 1));
}

void CScr_AssertMsg() { Scr_ErrorF(kInst, false, "assert fail: %s", Scr_GetString(kInst, 0)); }

// Fetches the object and discards it; nothing is printed or pushed.
void CScr_StructInfo() { (void)Scr_GetObject(kInst, 0); }

// ---- script data ----

void CScr_SpawnStruct() {
  // The new struct comes with a reference of its own. It is pushed before that reference is
  // dropped, so the stack's reference keeps it alive as the return value.
  const unsigned int id = Scr_AllocStruct(kInst);
  Scr_PushObject(kInst, id);
  Scr_RemoveRefToObject(kInst, id);
}

// Backs names that scripts may call but that have no effect here; it reads no parameters and
// pushes no result.
void CScr_NoOp() {}

void CScr_GetArrayKeys() {
  // An array is an object of array type, so both levels are checked; the object type is asked for
  // only when the value is an object.
  if (Scr_GetType(kInst, 0) != SCR_TYPE_OBJECT || Scr_GetObjectType(kInst, 0) != SCR_TYPE_ARRAY) {
    Scr_ParamErrorF(0, kInst, "Parameter (%s) must be an array", Scr_GetTypeName(kInst, 0));
    return;
  }
  Scr_PushArrayKeys(kInst, Scr_GetObject(kInst, 0));
}

// Cuts the text at each single blank and returns the parts as an array. Two blanks in a row give
// an empty part: "a  b" becomes "a", "" and "b". An empty text gives an array with one empty
// string.
void CScr_SplitArgs() {
  char text[1024];
  // The text is cut to 1023 characters before it is split.
  I_strncpyz(text, Scr_GetString(kInst, 0), sizeof(text));
  // The array goes on the stack first, so each string pushed after it lies on top, ready to be
  // appended.
  Scr_PushNewArray(kInst);
  const char *start = text;
  for (;;) {
    const char *blank = strchr(start, ' ');
    const std::string part = blank ? std::string(start, static_cast<size_t>(blank - start)) : std::string(start);
    Scr_PushString(kInst, part.c_str());
    Scr_AppendTopToArray(kInst);
    // Tested after the append so that the last part, which has no blank behind it, is kept.
    if (!blank) break;
    start = blank + 1;
  }
}

void CScr_IsDefined() {
  const unsigned int type = Scr_GetType(kInst, 0);
  int result = type != SCR_TYPE_UNDEFINED;
  if (type == SCR_TYPE_OBJECT) {
    const unsigned int objectType = Scr_GetObjectType(kInst, 0);
    // A reference to an entity or thread that has been removed still has object type, but scripts
    // must see it as undefined.
    result = objectType != SCR_TYPE_REMOVED_ENTITY && objectType != SCR_TYPE_REMOVED_THREAD;
  }
  Scr_PushInt(kInst, result);
}

// Only plain strings count. A value of type SCR_TYPE_ISTRING gives 0 here, although CScr_Int
// accepts it.
void CScr_IsString() { Scr_PushInt(kInst, Scr_GetType(kInst, 0) == SCR_TYPE_STRING); }

void CScr_IsArray() {
  Scr_PushInt(kInst, Scr_GetType(kInst, 0) == SCR_TYPE_OBJECT && Scr_GetObjectType(kInst, 0) == SCR_TYPE_ARRAY);
}

// Takes the characters from start up to but not including end; without a third argument it runs to
// the end of the text. For "hello", 1 and 3 give "el", and 1 and 99 give "ello".
void CScr_GetSubStr() {
  const std::string text = Scr_GetString(kInst, 0);
  const int start = Scr_GetInt(kInst, 1);
  const int length = static_cast<int>(text.size());
  int end = Scr_GetNumParam(kInst) > 2 ? Scr_GetInt(kInst, 2) : length;
  // A start before the text or past its end takes nothing of it.
  if (start < 0 || start >= length || end <= start) {
    Scr_PushString(kInst, "");
    return;
  }
  if (end > length) end = length;
  // Checked after the end is clamped, so a large end on a short text is no error; only a real
  // result above 1024 characters is.
  if (end - start > 1024) {
    Scr_Error("string too long", kInst, false);
    return;
  }
  Scr_PushString(kInst, text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)).c_str());
}

void CScr_Int() {
  switch (Scr_GetType(kInst, 0)) {
    case SCR_TYPE_INT:
      Scr_PushInt(kInst, Scr_GetInt(kInst, 0));
      return;
    case SCR_TYPE_FLOAT: {
      // Out of the int range the cast has no value: the nearest bound stands for it.
      Scr_PushInt(kInst, TruncToIntClamped(Scr_GetFloat(kInst, 0)));
      return;
    }
    case SCR_TYPE_STRING:
    case SCR_TYPE_ISTRING:
      // atoi reads the leading digits: "12abc" gives 12, and text without a number gives 0.
      Scr_PushInt(kInst, atoi(Scr_GetString(kInst, 0)));
      return;
    default:
      // Other types raise an error and push nothing.
      Scr_ParamErrorF(0, kInst, "cannot cast %s to int", Scr_GetTypeName(kInst, 0));
  }
}

// ---- random numbers and math ----

void CScr_RandomInt() { scr_math::RandomInt<kInst>(); }

// Scales a draw from the shared generator by the argument: a draw of 16384 with an argument of 10
// gives 5.
void CScr_RandomFloat() { PushFloat(static_cast<float>(SharedRand()) * Param(0) / 32768.0f); }

void CScr_RandomIntRange() { scr_math::RandomIntRange<kInst>(); }

void CScr_RandomFloatRange() {
  const float low = Param(0);
  const float high = Param(1);
  // Equal bounds pass and give that value. The check precedes the draw, so a refused call does not
  // advance the shared random state.
  if (high < low) {
    Com_Printf(CON_CHANNEL_PARSERSCRIPT, "Scr_RandomFloatRange parms: %f %f ", low, high);
    Scr_Error("Scr_RandomFloatRange range must be positive float.\n", kInst, false);
    return;
  }
  // With bounds 2 and 6, a draw of 8192 is a quarter of the span and gives 3.
  PushFloat(low + static_cast<float>(SharedRand()) * (high - low) / 32768.0f);
}

void CScr_Sin() { PushFloat(sinf(Param(0) * kDegToRad)); }
void CScr_Cos() { PushFloat(cosf(Param(0) * kDegToRad)); }
void CScr_Tan() {
  const float a = Param(0) * kDegToRad;
  // The tangent is built from sine and cosine so that a zero cosine can be reported instead of
  // divided by.
  const float c = cosf(a);
  if (c == 0.0f) {
    Scr_Error("divide by 0", kInst, false);
    return;
  }
  PushFloat(sinf(a) / c);
}
void CScr_ASin() {
  const float x = Param(0);
  if (x < -1.0f || x > 1.0f) Scr_ErrorF(kInst, false, "%g out of range", static_cast<double>(x));
  PushFloat(asinf(x) * kRadToDeg);
}
void CScr_ACos() {
  const float x = Param(0);
  if (x < -1.0f || x > 1.0f) Scr_ErrorF(kInst, false, "%g out of range", static_cast<double>(x));
  PushFloat(acosf(x) * kRadToDeg);
}
void CScr_ATan() { PushFloat(atanf(Param(0)) * kRadToDeg); }
// The result is pushed as a float, even when the script passed an integer.
void CScr_Abs() { PushFloat(fabsf(Param(0))); }
void CScr_Min() {
  const float a = Param(0), b = Param(1);
  // Tests the sign of the difference: for 3 and 5 it is 2, so the first is taken. Equal values
  // also give the first.
  PushFloat(b - a >= 0.0f ? a : b);
}
void CScr_Max() {
  const float a = Param(0), b = Param(1);
  PushFloat(a - b >= 0.0f ? a : b);
}
void CScr_Floor() { PushFloat(floorf(Param(0))); }
void CScr_Ceil() { PushFloat(ceilf(Param(0))); }
void CScr_Sqrt() { PushFloat(sqrtf(Param(0))); }

// ---- vectors and angles ----

void CScr_VectorFromLineToPoint() {
  float a[3], b[3], p[3], d[3], ap[3], out[3];
  Vector(0, a);
  Vector(1, b);
  Vector(2, p);
  Vec3Sub(b, a, d);
  const float dd = Vec3Dot(d, d);
  // Coinciding points define no direction, and dd is the divisor below.
  if (dd == 0.0f) {
    Scr_ParamError(0, "The two points on the line must be different from each other", kInst);
    return;
  }
  Vec3Sub(p, a, ap);
  // With a (0, 0, 0), b (10, 0, 0) and p (3, 4, 0), the dot product is 30 and dd is 100, so 0.3 of
  // d is removed and (0, 4, 0) remains.
  Vec3Mad(ap, -Vec3Dot(ap, d) / dd, d, out);
  PushVector(out);
}

// Unlike the line version above, this returns a position and holds it between the two end points.
void CScr_PointOnSegmentNearestToPoint() {
  float a[3], b[3], p[3], d[3], ap[3], out[3];
  Vector(0, a);
  Vector(1, b);
  Vector(2, p);
  Vec3Sub(b, a, d);
  const float dd = Vec3Dot(d, d);
  if (dd == 0.0f) {
    Scr_ParamError(0, "Line segment must not have zero length", kInst);
    return;
  }
  Vec3Sub(p, a, ap);
  // The place of the projection along the segment, 0 at a and 1 at b.
  const float t = Vec3Dot(ap, d) / dd;
  // On a segment from (0, 0, 0) to (10, 0, 0), the point (3, 4, 0) has t 0.3 and gives (3, 0, 0);
  // the point (15, 4, 0) has t 1.5 and gives the end b.
  if (t < 0.0f) Vec3Copy(a, out);
  else if (t > 1.0f) Vec3Copy(b, out);
  else Vec3Mad(a, t, d, out);
  PushVector(out);
}

void CScr_Distance() { scr_math::Distance<kInst>(); }
void CScr_Distance2D() { scr_math::Distance2D<kInst>(); }
void CScr_DistanceSquared() { scr_math::DistanceSquared<kInst>(); }
void CScr_Length() {
  float v[3];
  Vector(0, v);
  PushFloat(Vec3Length(v));
}
void CScr_LengthSquared() {
  float v[3];
  Vector(0, v);
  PushFloat(Vec3LengthSq(v));
}
void CScr_Closer() {
  float r[3], a[3], b[3];
  Vector(0, r);
  Vector(1, a);
  Vector(2, b);
  // Gives 1 when the second argument is strictly nearer to the first than the third is; a tie
  // gives 0. Squared distances order the same way and save the roots.
  Scr_PushInt(kInst, Vec3DistanceSq(r, b) > Vec3DistanceSq(r, a));
}
void CScr_VectorDot() {
  float a[3], b[3];
  Vector(0, a);
  Vector(1, b);
  PushFloat(Vec3Dot(a, b));
}
void CScr_VectorNormalize() {
  if (!CountIs(1, "wrong number of arguments to vectornormalize!")) return;
  float v[3];
  Vector(0, v);
  const float length = Vec3Length(v);
  // A zero vector has no direction and is returned unchanged, which avoids a division by zero. (3,
  // 4, 0) has length 5 and becomes (0.6, 0.8, 0).
  if (length != 0.0f) Vec3Scale(v, 1.0f / length, v);
  PushVector(v);
}
void CScr_VectorToAngles() {
  if (!CountIs(1, "wrong number of arguments to vectortoangle!")) return;
  float v[3], angles[3];
  Vector(0, v);
  VectorToAngles(v, angles);
  PushVector(angles);
}
void CScr_VectorLerp() {
  if (!CountIs(3, "wrong number of arguments to vectorlerp")) return;
  float a[3], b[3], d[3], out[3];
  Vector(0, a);
  Vector(1, b);
  Vec3Sub(b, a, d);
  // The fraction is not clamped, so values outside 0 to 1 extrapolate: 1.5 between 0 and 10 gives
  // 15.
  Vec3Mad(a, Param(2), d, out);
  PushVector(out);
}
void CScr_AnglesToUp() {
  if (!CountIs(1, "wrong number of arguments to anglestoup!")) return;
  float angles[3], up[3];
  Vector(0, angles);
  // Only the requested vector is computed; the null arguments skip the others.
  AnglesVectors(angles, nullptr, nullptr, up);
  PushVector(up);
}
void CScr_AnglesToRight() {
  float angles[3], right[3];
  Vector(0, angles);
  AnglesVectors(angles, nullptr, right, nullptr);
  PushVector(right);
}
void CScr_AnglesToForward() {
  float angles[3], forward[3];
  Vector(0, angles);
  AnglesVectors(angles, forward, nullptr, nullptr);
  PushVector(forward);
}
// Composes two rotations through their axis matrices, because adding angles is wrong in general
// once more than one axis is involved.
void CScr_CombineAngles() {
  float a[3], b[3], A[3][3], B[3][3], out[3][3], angles[3];
  Vector(0, a);
  Vector(1, b);
  AnglesToAxis(a, A);
  AnglesToAxis(b, B);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out[i][j] = B[i][0] * A[0][j] + B[i][1] * A[1][j] + B[i][2] * A[2][j];
  AxisToAngles(out, angles);
  PushVector(angles);
}
void CScr_AngleClamp180() {
  const float x = AngleFraction360(Param(0));
  // Gives the signed angle: 270 becomes -90, while both 180 and -180 give 180.
  PushFloat(x > 180.0f ? x - 360.0f : x);
}
void CScr_AbsAngleClamp180() {
  const float x = AngleFraction360(Param(0));
  // Gives the size of the shortest turn, from 0 to 180: both 270 and -90 give 90.
  PushFloat(x > 180.0f ? 360.0f - x : x);
}

// ---- the local player, time and dvars ----

void CScr_ClientHasSnapshot() {
  (void)Scr_GetInt(kInst, 0);
  // Scripts can test this before asking for the eye position or angles, which raise an error while
  // there is no next snapshot.
  Scr_PushInt(kInst, cgArray[0].nextSnap != nullptr);
}

void CScr_GetLocalClientPos() {
  (void)Scr_GetInt(kInst, 0);
  // Uses the predicted state, so unlike the eye position and angles it needs no snapshot and may
  // differ from them by the prediction.
  PushVector(cgArray[0].predictedPlayerState.origin);
}

void CScr_GetLocalClientEyePos() {
  (void)Scr_GetInt(kInst, 0);
  const player_state_t *ps = NextSnapshotPlayer("getlocalclienteyepos");
  if (!ps) return;
  float eye[3];
  Vec3Copy(ps->origin, eye);
  // The origin is raised by the current view height first; the lean then shifts that eye point,
  // using the yaw to know which way is sideways.
  eye[2] += ps->viewHeightCurrent;
  Com_ApplyLeanToPosition(eye, ps->viewangles[1], ps->leanf);
  PushVector(eye);
}

void CScr_GetLocalClientAngles() {
  (void)Scr_GetInt(kInst, 0);
  const player_state_t *ps = NextSnapshotPlayer("getlocalclientangles");
  if (!ps) return;
  // These are the angles of the next snapshot, not the predicted ones.
  PushVector(ps->viewangles);
}

// Milliseconds of the system clock, not the client game's time.
void CScr_GetRealTime() { Scr_PushInt(kInst, Sys_Milliseconds()); }

void CScr_GetDvar() {
  const dvar_t *d = Dvar_FindVar(Scr_GetString(kInst, 0));
  // An unknown dvar reads as an empty string and raises no error.
  Scr_PushString(kInst, d ? Dvar_ValueToString(d, d->current) : "");
}

void CScr_GetDvarInt() {
  const dvar_t *d = Dvar_FindVar(Scr_GetString(kInst, 0));
  // Goes through the dvar's text, so a value printed as "0.9" gives 0 here and 0.9 from
  // CScr_GetDvarFloat. An unknown dvar gives 0.
  Scr_PushInt(kInst, d ? atoi(Dvar_ValueToString(d, d->current)) : 0);
}

void CScr_GetDvarFloat() {
  const dvar_t *d = Dvar_FindVar(Scr_GetString(kInst, 0));
  PushFloat(d ? static_cast<float>(atof(Dvar_ValueToString(d, d->current))) : 0.0f);
}

void CScr_SetDvarBool() {
  // Copied, because the name is used again after further calls into the script system.
  const std::string name = Scr_GetString(kInst, 0);
  const bool value = Scr_GetInt(kInst, 1) != 0;
  if (const dvar_t *d = Dvar_FindVar(name.c_str())) {
    // A boolean dvar is set directly; any other type takes the text "1" or "0" through its own
    // conversion.
    if (d->type == DVAR_TYPE_BOOL) Dvar_SetBool(d, value);
    else Dvar_SetFromStringByName(name.c_str(), value ? "1" : "0");
    return;
  }
  // An unknown name is registered as a string dvar, so CScr_GetDvarInt can read the 1 or 0 back
  // afterwards.
  Dvar_RegisterString(name.c_str(), value ? "1" : "0", DVAR_EXTERNAL, "External Dvar");
}

// ---- the tables ----

const cscr_function_def_t client_script_functions[CG_SCRIPT_FUNCTION_COUNT] = {
    {"print", CScr_Print, 1},
    {"print3d", CScr_Print3d, 1},
    {"assert", CScr_Assert, 1},
    {"assertex", CScr_AssertEx, 1},
    {"assertmsg", CScr_AssertMsg, 1},
    {"structinfo", CScr_StructInfo, 1},
    {"spawnstruct", CScr_SpawnStruct, 0},
    {"println", CScr_PrintLn, 1},
    {"iprintlnbold", CScr_IPrintLnBold, 0},
    {"line", CScr_Line, 1},
    {"syncsystemstates", CScr_NoOp, 0},
    {"clienthassnapshot", CScr_ClientHasSnapshot, 0},
    {"getarraykeys", CScr_GetArrayKeys, 0},
    {"splitargs", CScr_SplitArgs, 0},
    {"getlocalclientpos", CScr_GetLocalClientPos, 0},
    {"getlocalclienteyepos", CScr_GetLocalClientEyePos, 0},
    {"getlocalclientangles", CScr_GetLocalClientAngles, 0},
    {"randomint", CScr_RandomInt, 0},
    {"randomfloat", CScr_RandomFloat, 0},
    {"randomintrange", CScr_RandomIntRange, 0},
    {"randomfloatrange", CScr_RandomFloatRange, 0},
    {"sin", CScr_Sin, 0},
    {"cos", CScr_Cos, 0},
    {"tan", CScr_Tan, 0},
    {"asin", CScr_ASin, 0},
    {"acos", CScr_ACos, 0},
    {"atan", CScr_ATan, 0},
    {"int", CScr_Int, 0},
    {"abs", CScr_Abs, 0},
    {"min", CScr_Min, 0},
    {"max", CScr_Max, 0},
    {"floor", CScr_Floor, 0},
    {"ceil", CScr_Ceil, 0},
    {"sqrt", CScr_Sqrt, 0},
    {"isdefined", CScr_IsDefined, 0},
    {"isstring", CScr_IsString, 0},
    {"isarray", CScr_IsArray, 0},
    {"vectorfromlinetopoint", CScr_VectorFromLineToPoint, 0},
    {"pointonsegmentnearesttopoint", CScr_PointOnSegmentNearestToPoint, 0},
    {"distance", CScr_Distance, 0},
    {"distance2d", CScr_Distance2D, 0},
    {"distancesquared", CScr_DistanceSquared, 0},
    {"length", CScr_Length, 0},
    {"lengthsquared", CScr_LengthSquared, 0},
    {"closer", CScr_Closer, 0},
    {"vectordot", CScr_VectorDot, 0},
    {"vectornormalize", CScr_VectorNormalize, 0},
    {"vectortoangles", CScr_VectorToAngles, 0},
    {"vectorlerp", CScr_VectorLerp, 0},
    {"anglestoup", CScr_AnglesToUp, 0},
    {"anglestoright", CScr_AnglesToRight, 0},
    {"anglestoforward", CScr_AnglesToForward, 0},
    {"combineangles", CScr_CombineAngles, 0},
    {"angleclamp180", CScr_AngleClamp180, 0},
    {"absangleclamp180", CScr_AbsAngleClamp180, 0},
    {"getsubstr", CScr_GetSubStr, 0},
    {"spawnfakeent", CScr_SpawnFakeEnt, 0},
    {"deletefakeent", CScr_DeleteFakeEnt, 0},
    {"setfakeentorg", CScr_SetFakeEntOrg, 0},
    {"spawn", CScr_Spawn, 0},
    {"getent", CScr_GetEnt, 0},
    {"getentnum", CScr_GetEntNum, 0},
    {"getentarray", CScr_GetEntArray, 0},
    {"getlocalplayers", CScr_GetLocalPlayers, 0},
    {"isalive", CScr_IsAlive, 0},
    {"loadedfx", CScr_LoadFx, 0},
    {"loadfx", CScr_LoadFx, 0},
    {"playfx", CScr_PlayFx, 0},
    {"playfxontag", CScr_PlayFxOnTag, 0},
    {"spawnfx", CScr_SpawnFx, 0},
    {"playloopedfx", CScr_PlayLoopedFx, 0},
    {"deletefx", CScr_DeleteFx, 0},
    {"bullettracer", CScr_BulletTracer, 0},
    {"playloopsound", CScr_PlayLoopSound, 0},
    {"stoploopsound", CScr_StopLoopSound, 0},
    {"playsound", CScr_PlaySound, 0},
    {"playlocalsound", CScr_PlayLocalSound, 0},
    {"stoplocalsound", CScr_StopLocalSound, 0},
    {"soundplaying", CScr_SoundPlaying, 0},
    {"deactivatereverb", CScr_DeactivateReverb, 0},
    {"setreverb", CScr_SetReverb, 0},
    {"setsoundvolume", CScr_SetSoundVolume, 0},
    {"getsoundvolume", CScr_GetSoundVolume, 0},
    {"setsoundpitch", CScr_SetSoundPitch, 0},
    {"setsoundvolumerate", CScr_SetSoundVolumeRate, 0},
    {"setsoundpitchrate", CScr_SetSoundPitchRate, 0},
    {"stopsound", CScr_StopSound, 0},
    {"setbusvolume", CScr_SetBusVolume, 0},
    {"setbusfadetime", CScr_SetBusFadeTime, 0},
    {"getbusname", CScr_GetBusName, 0},
    {"getbuscount", CScr_GetBusCount, 0},
    {"getrealtime", CScr_GetRealTime, 0},
    {"getplaybacktime", CScr_GetPlaybackTime, 0},
    {"getknownlength", CScr_GetKnownLength, 0},
    {"precacherumble", CScr_PrecacheRumble, 0},
    {"getdvar", CScr_GetDvar, 0},
    {"getdvarint", CScr_GetDvarInt, 0},
    {"getdvarfloat", CScr_GetDvarFloat, 0},
    {"getdebugdvar", CScr_GetDvar, 1},
    {"getdebugdvarint", CScr_GetDvarInt, 1},
    {"getdebugdvarfloat", CScr_GetDvarFloat, 1},
    {"setdvarbool", CScr_SetDvarBool, 0},
};

// The size is fixed by the header: an extra row fails to compile, while a missing one would leave
// a null name that the lookup passes to strcmp. The count and the rows must change together. The
// three rumble names share a handler that does nothing, so scripts calling them still bind.
const cscr_method_def_t client_script_methods[CG_SCRIPT_METHOD_COUNT] = {
    {"print", CScrMethod_Print, 1},
    {"delete", CScrMethod_Delete, 0},
    {"gettagorigin", CScrMethod_GetTagOrigin, 0},
    {"gettagangles", CScrMethod_GetTagAngles, 0},
    {"getentnum", CScrMethod_GetEntNum, 1},
    {"getentitynumber", CScrMethod_GetEntityNumber, 0},
    {"isalive", CScrMethod_IsAlive, 0},
    {"makelight", CScrMethod_MakeLight, 0},
    {"getlightcolor", CScrMethod_GetLightColor, 0},
    {"setlightcolor", CScrMethod_SetLightColor, 0},
    {"getlightintensity", CScrMethod_GetLightIntensity, 0},
    {"setlightintensity", CScrMethod_SetLightIntensity, 0},
    {"getlightradius", CScrMethod_GetLightRadius, 0},
    {"setlightradius", CScrMethod_SetLightRadius, 0},
    {"getlightfovinner", CScrMethod_GetLightFovInner, 0},
    {"getlightfovouter", CScrMethod_GetLightFovOuter, 0},
    {"setlightfovrange", CScrMethod_SetLightFovRange, 0},
    {"getlightexponent", CScrMethod_GetLightExponent, 0},
    {"setlightexponent", CScrMethod_SetLightExponent, 0},
    {"getspeed", CScrMethod_GetSpeed, 0},
    {"getwheelsurface", CScrMethod_GetWheelSurface, 0},
    {"earthquake", CScrMethod_Earthquake, 0},
    {"playrumbleonentity", CScrMethod_NoOp, 0},
    {"playrumblelooponentity", CScrMethod_NoOp, 0},
    {"stoprumble", CScrMethod_NoOp, 0},
    {"playsound", CScrMethod_PlaySound, 0},
    {"getinkillcam", CScrMethod_GetInKillcam, 0},
    {"getanimstate", CScrMethod_GetAnimState, 0},
    {"getanimstatecategory", CScrMethod_GetAnimStateCategory, 0},
    {"getvehiclehealth", CScrMethod_GetVehicleHealth, 0},
    {"getlefttreadhealth", CScrMethod_GetLeftTreadHealth, 0},
    {"getrighttreadhealth", CScrMethod_GetRightTreadHealth, 0},
};

// Looks a function up by exact, case-sensitive name; the table is lower case, so the caller's name
// must be too. On a match, name is redirected to the table's own string, which lives as long as
// the program.
scr_function_t CScr_GetFunction(const char **name, int *developer) {
  for (const cscr_function_def_t &row : client_script_functions) {
    if (strcmp(*name, row.name)) continue;
    *name = row.name;
    *developer = row.developer;
    return row.handler;
  }
  // On a miss neither name nor developer is written, so the caller must test the result before
  // using them.
  return nullptr;
}

// Works as CScr_GetFunction does, on a separate table: "print", "playsound" and "isalive" exist in
// both with different handlers.
scr_method_t CScr_GetMethod(const char **name, int *developer) {
  for (const cscr_method_def_t &row : client_script_methods) {
    if (strcmp(*name, row.name)) continue;
    *name = row.name;
    *developer = row.developer;
    return row.handler;
  }
  return nullptr;
}
