// Entity geometry for scripts: the world place of a model's tags (computed once per entity, tag and
// frame), a model's parts, local-to-world points and the point to aim at; the map's primary light
// entities; the firing arcs of turrets; and spawning actors from their spawners.
#include <cmath>
#include <cstring>

#include "database/database_public.h"
#include "game/ai/game_ai_public.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "game/script/gscr_functions.h"
#include "server/server_public.h"
#include "universal/universal_public.h"
#include "xanim/xanim_public.h"

namespace {

// Answers geometry questions about entities and models, and reads or changes light, turret and
// spawner state. Tag origin and tag angles both go through TagMatrix, which returns the single
// matrix in g_tagCache or computes and stores a new one, so asking for both on one unmoved entity
// costs one computation. The light getters and setters work on the entity's own state in
// s.lerp.u.primaryLight, while the light compiled into the map limits the radius and outer angle
// that scripts may set. Light setters check or clamp their input before they store it.
constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;
// Slack for input that misses a bound by rounding; GScr_SetLightFovRange also uses it as the gap
// between the outer and inner cosines.
constexpr float kEpsilon = 0.001f;
constexpr float kDegToRad = 0.017453292f;
constexpr int kMaxExponent = 100;

// The last tag matrix computed. Besides entity, time and tag, the key holds what changes the
// matrix within a frame (a freed and reused slot, a new model or attachments, a move), so that a
// stale matrix is never handed out.
struct tag_cache_t {
  // False until the first Store, so the zeroed key cannot match a request for entity 0 at time 0.
  bool valid = false;
  int entnum = 0;
  int time = 0;
  uint16_t tag = 0;
  int useCount = 0;
  uint16_t model = 0;
  uint16_t attachModels[MAX_ATTACHED_MODELS] = {};
  uint16_t attachTags[MAX_ATTACHED_MODELS] = {};
  float origin[3] = {};
  float angles[3] = {};
  float matrix[4][3] = {};
};
// One entry serves all entities: a request for another tag replaces it, so a script that
// alternates between two tags computes a matrix on each call.
tag_cache_t g_tagCache;
// Counts the computations tried, including those that fail because the tag does not exist; cache
// hits do not change it.
int g_tagMatrixComputations;

bool CacheHolds(const gentity *ent, uint16_t tag) {
  const tag_cache_t &c = g_tagCache;
  // A field added to the key has to be handled both here and in Store. The vectors are compared
  // byte by byte, which errs towards computing again: 0.0 and -0.0 count as different.
  return c.valid && c.entnum == static_cast<int>(ent - g_entities) && c.time == level.time && c.tag == tag &&
         c.useCount == ent->useCount && c.model == ent->model &&
         !memcmp(c.attachModels, ent->attachModelNames, sizeof(c.attachModels)) &&
         !memcmp(c.attachTags, ent->attachTagNames, sizeof(c.attachTags)) &&
         !memcmp(c.origin, ent->currentOrigin, sizeof(c.origin)) &&
         !memcmp(c.angles, ent->currentAngles, sizeof(c.angles));
}

// TagMatrix hands out a pointer to the matrix written here, so a store also changes what an
// earlier caller still points at.
void Store(const gentity *ent, uint16_t tag, const float (*matrix)[3]) {
  tag_cache_t &c = g_tagCache;
  c.valid = true;
  c.entnum = static_cast<int>(ent - g_entities);
  c.time = level.time;
  c.tag = tag;
  c.useCount = ent->useCount;
  c.model = ent->model;
  memcpy(c.attachModels, ent->attachModelNames, sizeof(c.attachModels));
  memcpy(c.attachTags, ent->attachTagNames, sizeof(c.attachTags));
  Vec3Copy(ent->currentOrigin, c.origin);
  Vec3Copy(ent->currentAngles, c.angles);
  memcpy(c.matrix, matrix, sizeof(c.matrix));
}

const char *ClassName(const gentity *ent) { return ent->classname ? Scr_StringIdToText(ent->classname, kInst) : ""; }

// The world matrix of the tag of parameter 0 (lower-cased) on the entity; null after an error.
const float (*TagMatrix(scr_entref_t ref))[3] {
  gentity *ent = GScr_GetEntityOfMethod(ref);
  if (!ent) return nullptr;
  // Lower-casing comes before the cache test, so "J_Head" and "j_head" share one entry.
  const uint16_t tag = Scr_GetLowercaseStringId(kInst, 0);
  if (CacheHolds(ent, tag)) return g_tagCache.matrix;
  if (!SV_EntityHasDObj(ent)) {
    Scr_ObjectErrorF("entity has no model defined (classname '%s')", ClassName(ent));
    return nullptr;
  }
  float matrix[4][3];
  ++g_tagMatrixComputations;
  if (!G_EntityTagMatrix(ent, tag, matrix)) {
    SV_DObjDumpInfo(ent);
    char model[MAX_STRING_CHARS];
    SV_GetConfigstring(CS_MODELS + ent->model, model, sizeof(model));
    // The precisions bound the message: at most G_SHOWN_TEXT characters of the tag and half as
    // many of the model name are shown.
    Scr_ParamErrorF(0, kInst, "tag '%.*s' does not exist in model '%.*s' (or any attached submodels)", G_SHOWN_TEXT,
                    Scr_StringIdToText(tag, kInst), G_SHOWN_TEXT / 2, model);
    return nullptr;
  }
  Store(ent, tag, matrix);
  // The cached copy is returned because the local matrix ends with this call. The pointer's
  // contents hold only until the next Store, so callers should read them at once.
  return g_tagCache.matrix;
}

// The model named by parameter 0: the asset with fast files, else loaded from its files.
XModel *ModelParam() { return XModelFind(Scr_GetString(kInst, 0)); }

// The light entity of a method call, or null after the error.
gentity *Light(scr_entref_t ref) {
  gentity *ent = GScr_GetEntityOfMethod(ref);
  if (!ent) return nullptr;
  // The entity type decides, not the class name, which only goes into the message.
  if (ent->s.eType != ET_PRIMARY_LIGHT) {
    Scr_ErrorF(kInst, false, "Function can only be called on a 'light' entity; actual classname is '%s'\n",
               ClassName(ent));
    return nullptr;
  }
  return ent;
}

// The compiled light the entity stands for (a light entity always holds a valid number; an empty
// record guards any other).
const com_primary_light_t &Compiled(const gentity *ent) {
  // Static, because the function returns a reference that must outlive the call.
  static const com_primary_light_t kNone{};
  const int index = ent->s.index;
  return index >= 0 && static_cast<uint32_t>(index) < comWorld.primaryLightCount ? comWorld.primaryLights[index]
                                                                                  : kNone;
}

// A component that is no number is dark: its conversion to a byte would be undefined.
uint8_t ColourByte(float c) {
  // Comparisons with NaN are false, so it ends at 0. Adding 0.5 below rounds to the nearest byte:
  // 0.5 gives 127.5 + 0.5 = 128, and 1.0 gives 255.5, which is cut to 255.
  const float clamped = c > 0.0f ? (c < 1.0f ? c : 1.0f) : 0.0f;
  return static_cast<uint8_t>(clamped * 255.0f + 0.5f);
}

float Fov(float cosHalf) {
  // acosf has no result outside -1 to 1, hence the clamp. The return value is the full angle in
  // radians: a cosine of 0.5 gives 2 * 1.0472, about 2.094.
  const float c = cosHalf < -1.0f ? -1.0f : (cosHalf > 1.0f ? 1.0f : cosHalf);
  return 2.0f * acosf(c);
}

void SetArc(scr_entref_t ref, turret_arc_t arc) {
  gentity *ent = GScr_GetEntityOfMethod(ref);
  if (!ent) return;
  // Having a turret record is what counts, whatever the entity's type. The angle is passed on
  // without a range check here.
  if (!ent->turret) {
    Scr_ObjectError("entity is not a turret");
    return;
  }
  G_SetTurretArc(ent->turret, arc, Scr_GetFloat(kInst, 0));
}

}  // namespace

int GScr_TagMatrixComputations() { return g_tagMatrixComputations; }

void GScr_GetTagOrigin(scr_entref_t ref) {
  const float(*m)[3] = TagMatrix(ref);
  // Row 3 of the matrix is the position; rows 0 to 2 are the axes that GScr_GetTagAngles turns
  // into angles.
  if (m) Scr_PushVector(kInst, m[3]);
}

void GScr_GetTagAngles(scr_entref_t ref) {
  const float(*m)[3] = TagMatrix(ref);
  if (!m) return;
  float angles[3];
  AxisToAngles(m, angles);
  Scr_PushVector(kInst, angles);
}

void GScr_GetEntNum(scr_entref_t ref) {
  if (const gentity *ent = GScr_GetEntityOfMethod(ref)) Scr_PushInt(kInst, static_cast<int>(ent - g_entities));
}

void GScr_GetNumParts() { Scr_PushInt(kInst, ModelParam()->numBones); }

void GScr_GetPartName() {
  const XModel *model = ModelParam();
  const int count = model->numBones;
  const int index = Scr_GetInt(kInst, 1);
  if (index < 0 || index >= count) {
    Scr_ParamErrorF(1, kInst, "index out of range (0 - %d)", count - 1);
    return;
  }
  // A model without a name table and a part without a name both end in the same error, reported
  // against the model parameter because the index has already passed its check.
  const uint16_t name = model->boneNames ? model->boneNames[index] : 0;
  if (!name) {
    Scr_ParamError(0, "bad model", kInst);
    return;
  }
  Scr_PushString(kInst, Scr_StringIdToText(name, kInst));
}

void GScr_LocalToWorldCoords(scr_entref_t ref) {
  const gentity *ent = GScr_GetEntityOfMethod(ref);
  if (!ent) return;
  float local[3], axis[3][3], world[3];
  Scr_GetVector(kInst, 0, local);
  AnglesToAxis(ent->currentAngles, axis);
  // The local point is measured along the entity's rotated axes and added to its origin. With the
  // origin at (10 0 0) and zero angles, (1 2 3) becomes (11 2 3).
  for (int i = 0; i < 3; ++i)
    world[i] = ent->currentOrigin[i] + local[0] * axis[0][i] + local[1] * axis[1][i] + local[2] * axis[2][i];
  Scr_PushVector(kInst, world);
}

void GScr_GetShootAtPos(scr_entref_t ref) {
  gentity *ent = GScr_GetEntityOfMethod(ref);
  if (!ent) return;
  float point[3];
  // Eye and view positions are used only for entities that also have a sentient; an actor or
  // client without one gets the centroid like any other entity.
  if (ent->sentient && ent->actor) Actor_GetEyePosition(ent, point);
  else if (ent->sentient && ent->client) G_GetPlayerViewOrigin(&ent->client->ps, point);
  else G_EntityCentroid(ent, point);
  Scr_PushVector(kInst, point);
}

void GScr_GetLightColor(scr_entref_t ref) {
  const gentity *ent = Light(ref);
  if (!ent) return;
  // Bytes 0 to 2 hold the colour and byte 3 the exponent, so code that writes the colour must
  // leave the last byte alone.
  const uint8_t *c = ent->s.lerp.u.primaryLight.colorAndExp;
  const float colour[3] = {c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f};
  Scr_PushVector(kInst, colour);
}

void GScr_SetLightColor(scr_entref_t ref) {
  gentity *ent = Light(ref);
  if (!ent) return;
  float colour[3];
  Scr_GetVector(kInst, 0, colour);
  uint8_t *c = ent->s.lerp.u.primaryLight.colorAndExp;
  // Components outside 0 to 1 are clamped without an error. Only 8 bits are kept, so a script that
  // sets 0.5 reads back 128 / 255, about 0.502.
  for (int i = 0; i < 3; ++i) c[i] = ColourByte(colour[i]);
}

void GScr_GetLightIntensity(scr_entref_t ref) {
  if (const gentity *ent = Light(ref)) Scr_PushFloat(kInst, ent->s.lerp.u.primaryLight.intensity);
}

void GScr_SetLightIntensity(scr_entref_t ref) {
  gentity *ent = Light(ref);
  if (!ent) return;
  const float intensity = Scr_GetFloat(kInst, 0);
  if (intensity < -kEpsilon) {
    Scr_ParamError(0, "intensity must be >= 0", kInst);
    return;
  }
  // Input from -0.001 up to 0 passes the check and is stored as exactly 0, so the field is never
  // negative.
  ent->s.lerp.u.primaryLight.intensity = intensity > 0.0f ? intensity : 0.0f;
}

void GScr_GetLightRadius(scr_entref_t ref) {
  if (const gentity *ent = Light(ref)) Scr_PushFloat(kInst, ent->s.lerp.u.primaryLight.radius);
}

void GScr_SetLightRadius(scr_entref_t ref) {
  gentity *ent = Light(ref);
  if (!ent) return;
  const float radius = Scr_GetFloat(kInst, 0);
  const float compiled = Compiled(ent).radius;
  if (radius < -kEpsilon) {
    Scr_ParamError(0, "radius must be >= 0", kInst);
    return;
  }
  // The compiled radius is the ceiling. If it is 300, a request for 300.0005 passes and is stored
  // as 300, while 301 is refused.
  if (radius > compiled + kEpsilon) {
    Scr_ParamErrorF(0, kInst, "radius must be less than the bsp radius (%g)", compiled);
    return;
  }
  ent->s.lerp.u.primaryLight.radius = radius <= 0.0f ? 0.0f : (radius < compiled ? radius : compiled);
}

void GScr_GetLightFovInner(scr_entref_t ref) {
  if (const gentity *ent = Light(ref)) Scr_PushFloat(kInst, Fov(ent->s.lerp.u.primaryLight.cosHalfFovInner));
}

void GScr_GetLightFovOuter(scr_entref_t ref) {
  if (const gentity *ent = Light(ref)) Scr_PushFloat(kInst, Fov(ent->s.lerp.u.primaryLight.cosHalfFovOuter));
}

void GScr_SetLightFovRange(scr_entref_t ref) {
  gentity *ent = Light(ref);
  if (!ent) return;
  // The angles arrive in degrees as full cone angles but are compared as cosines of their halves.
  // A wider cone has a smaller cosine, so the comparisons below run opposite to the angles.
  const com_primary_light_t &compiled = Compiled(ent);
  const float outer = Scr_GetFloat(kInst, 0);
  // Written so that an angle that is no number fails too: it would pass its cosine to the clients.
  if (!(outer >= 0.999f && outer < 120.001f)) {
    Scr_ParamError(0, "outer fov must be in the range of 1 to 120", kInst);
    return;
  }
  const float outerCos = cosf(outer * 0.5f * kDegToRad);
  // With a cone compiled at 60 degrees (cosine 0.866), asking for 90 gives 0.707 and fails, while
  // 40 gives 0.940 and passes.
  if (compiled.outerCos - kEpsilon > outerCos) {
    Scr_ParamError(0, "outer fov cannot be larger than the fov when the map was compiled", kInst);
    return;
  }
  // The larger cosine is the narrower cone, so a request that was too wide by no more than the
  // tolerance is pulled back to the compiled cone.
  float storedOuter = compiled.outerCos > outerCos ? compiled.outerCos : outerCos;
  if (storedOuter > 1.0f) storedOuter = 1.0f;
  float storedInner;
  if (Scr_GetNumParam(kInst) >= 2) {
    const float inner = Scr_GetFloat(kInst, 1);
    if (!(inner >= -kEpsilon && inner < outer + kEpsilon)) {
      Scr_ParamError(1, "inner fov must be in the range of 0 to outer fov", kInst);
      return;
    }
    const float innerCos = cosf(inner * 0.5f * kDegToRad);
    // Keeps the inner cosine at least kEpsilon above the outer one until the cap below: 60 degrees
    // for both gives 0.866 outside and 0.867 inside.
    storedInner = storedOuter + kEpsilon > innerCos ? storedOuter + kEpsilon : innerCos;
  } else {
    storedInner = compiled.innerCos < storedOuter + kEpsilon ? compiled.innerCos : storedOuter + kEpsilon;
  }
  // An outer angle of 1 degree has a cosine near 0.99996, and adding kEpsilon would pass 1, which
  // is no cosine.
  if (storedInner > 1.0f) storedInner = 1.0f;
  // Both values are checked before either is stored: a failing call changes nothing.
  ent->s.lerp.u.primaryLight.cosHalfFovOuter = storedOuter;
  ent->s.lerp.u.primaryLight.cosHalfFovInner = storedInner;
}

void GScr_GetLightExponent(scr_entref_t ref) {
  if (const gentity *ent = Light(ref)) Scr_PushInt(kInst, ent->s.lerp.u.primaryLight.colorAndExp[3]);
}

void GScr_SetLightExponent(scr_entref_t ref) {
  gentity *ent = Light(ref);
  if (!ent) return;
  const int exponent = Scr_GetInt(kInst, 0);
  if (exponent < 0 || exponent > kMaxExponent) {
    Scr_ParamError(0, "exponent must be in the range from 0 to 100", kInst);
    return;
  }
  // The range check above makes this cast exact, since 0 to 100 fits in a byte.
  ent->s.lerp.u.primaryLight.colorAndExp[3] = static_cast<uint8_t>(exponent);
}

void GScr_SetRightArc(scr_entref_t ref) { SetArc(ref, TURRET_ARC_RIGHT); }
void GScr_SetLeftArc(scr_entref_t ref) { SetArc(ref, TURRET_ARC_LEFT); }
void GScr_SetTopArc(scr_entref_t ref) { SetArc(ref, TURRET_ARC_TOP); }
void GScr_SetBottomArc(scr_entref_t ref) { SetArc(ref, TURRET_ARC_BOTTOM); }

void GScr_SpawnActor(scr_entref_t ref) {
  gentity *ent = GScr_GetEntityOfMethod(ref);
  if (!ent) return;
  if (ent->s.eType != ET_ACTOR_SPAWNER) {
    const char *name = ent->targetname ? Scr_StringIdToText(ent->targetname, kInst) : "<unnamed>";
    Scr_ErrorF(kInst, false,
               "dospawn can only be called on actor spawners\nattempted to call dospawn on entity with name '%s' of "
               "type '%s' at (%.0f %.0f %.0f)\n",
               name, ClassName(ent), ent->currentOrigin[0], ent->currentOrigin[1], ent->currentOrigin[2]);
    return;
  }
  const int count = Scr_GetNumParam(kInst);
  const int force = count > 0 ? Scr_GetInt(kInst, 0) : 0;
  const char *targetname = count >= 2 ? Scr_GetString(kInst, 1) : nullptr;
  // The last argument is the inverse of the script's force flag: 1 when the flag is absent or 0,
  // and 0 when it is set.
  gentity *actor = Actor_SpawnFromSpawner(ent, targetname, force == 0 ? 1 : 0);
  // A failed spawn leaves time2 unchanged and pushes no entity.
  if (!actor) return;
  ent->s.time2 = level.time;  // the spawner's last successful spawn
  Scr_PushEntity(actor);
}
