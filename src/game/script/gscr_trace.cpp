// Scripts' tests of lines and boxes against the world and the linked entities: a bullet trace that
// tells what it hit, pass/fail tests for bullets and sight, and where a point or a player-sized box
// moving along a line stops.
#include "bgame/bgame_public.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "game/script/gscr_functions.h"
#include "server/server_public.h"
#include "universal/universal_public.h"

namespace {

constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;
constexpr int kBulletMaskCharacters = 0x0280E833;
constexpr int kBulletMask = 0x00806833;
constexpr int kSightMaskCharacters = 0x02809803;
constexpr int kSightMask = 0x00801803;
constexpr int kPhysicsMask = 0x00820011;
constexpr int kSurfaceTypeShift = 20;
constexpr int kSurfaceTypeBits = 0x1f;
const float kZero[3] = {0.0f, 0.0f, 0.0f};
const float kPlayerMins[3] = {-15.0f, -15.0f, 0.0f};
const float kPlayerMaxs[3] = {15.0f, 15.0f, 70.0f};

// The four parameters of the line tests: start, end, whether characters are hit, the ignored
// entity (1023 for none); false after the count error.
struct line_test_t {
  float start[3];
  float end[3];
  bool characters;
  int ignore;
};

bool LineTestParams(line_test_t *t) {
  if (Scr_GetNumParam(kInst) < 4) {
    Scr_ErrorF(kInst, false, "parameter %d does not exist", 4);
    return false;
  }
  Scr_GetVector(kInst, 0, t->start);
  Scr_GetVector(kInst, 1, t->end);
  t->characters = Scr_GetInt(kInst, 2) != 0;
  t->ignore = ENTITY_NONE;
  if (Scr_GetType(kInst, 3) == SCR_TYPE_OBJECT && Scr_GetObjectType(kInst, 3) == SCR_TYPE_ENTITY) {
    const scr_entref_t ref = Scr_GetEntityRef(kInst, 3);
    if (ref.classnum == CLASS_NUM_ENTITY) t->ignore = ref.entnum;
  }
  return !Scr_GetPendingError(kInst);
}

void Lerp(const float *start, const float *end, float fraction, float *out) {
  for (int i = 0; i < 3; ++i) out[i] = start[i] + (end[i] - start[i]) * fraction;
}

// Where a box moving from start to end stops, skipping no entity.
void PushPhysicsStop(const float *mins, const float *maxs) {
  float start[3], end[3];
  Scr_GetVector(kInst, 0, start);
  Scr_GetVector(kInst, 1, end);
  if (Scr_GetPendingError(kInst)) return;
  trace_t trace{};
  trace_skip_params_t skip;
  SV_SetupTraceSkipParams(&skip, ENTITY_NONE);
  SV_Trace(&trace, start, mins, maxs, end, &skip, kPhysicsMask, 0, nullptr, 0);
  float stop[3];
  Lerp(start, end, trace.fraction, stop);
  Scr_PushVector(kInst, stop);
}

// Stores the top value under the key (the array's key holds its own reference to the text).
void SetArrayString(const char *key) {
  const scr_string_t id = Scr_InternString(key, kInst, 0);
  Scr_SetTopInArrayByString(kInst, id);
  Scr_RemoveRefToString(id, kInst);
}

}  // namespace

void GScr_BulletTrace() {
  line_test_t t;
  if (!LineTestParams(&t)) return;
  trace_t trace{};
  trace_skip_params_t skip;
  SV_SetupTraceSkipParams(&skip, t.ignore);
  SV_Trace(&trace, t.start, kZero, kZero, t.end, &skip, t.characters ? kBulletMaskCharacters : kBulletMask, 1,
           nullptr, 1);
  Scr_PushNewArray(kInst);
  Scr_PushFloat(kInst, trace.fraction);
  SetArrayString("fraction");
  float position[3];
  Lerp(t.start, t.end, trace.fraction, position);
  Scr_PushVector(kInst, position);
  SetArrayString("position");
  const int hit = Trace_GetEntityHitId(&trace);
  if (trace.hitType == TRACE_HITTYPE_ENTITY && hit != ENTITY_WORLD && hit != ENTITY_NONE)
    Scr_PushEntity(&g_entities[hit]);
  else
    Scr_PushUndefined(kInst);
  SetArrayString("entity");
  float normal[3];
  if (trace.fraction < 1.0f) {
    Vec3Copy(trace.normal, normal);
  } else {
    Vec3Sub(t.end, t.start, normal);
    Vec3Normalize(normal);
  }
  Scr_PushVector(kInst, normal);
  SetArrayString("normal");
  Scr_PushString(kInst, trace.fraction < 1.0f
                            ? BG_GetSurfaceTypeName((trace.surfaceFlags >> kSurfaceTypeShift) & kSurfaceTypeBits)
                            : "none");
  SetArrayString("surfacetype");
}

void GScr_BulletTracePassed() {
  line_test_t t;
  if (!LineTestParams(&t)) return;
  Scr_PushInt(kInst, G_SightTrace(t.start, t.end, t.ignore, ENTITY_NONE, t.characters ? kBulletMaskCharacters
                                                                                       : kBulletMask));
}

void GScr_SightTracePassed() {
  line_test_t t;
  if (!LineTestParams(&t)) return;
  int hit = 0;
  SV_SightTraceSkipEntities(t.start, t.end, nullptr, 0, &hit, t.ignore, ENTITY_NONE,
                            t.characters ? kSightMaskCharacters : kSightMask);
  Scr_PushInt(kInst, hit == 0);
}

void GScr_PhysicsTrace() { PushPhysicsStop(kZero, kZero); }
void GScr_PlayerPhysicsTrace() { PushPhysicsStop(kPlayerMins, kPlayerMaxs); }
