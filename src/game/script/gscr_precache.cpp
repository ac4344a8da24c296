// Precaching while the level starts (models, materials, strings, shellshocks, weapons, effects) and
// the effect built-ins: one-shot events, effects on a tag, and effect entities that repeat or
// wait for a trigger.
#include <cmath>
#include <cstring>
#include <string>

#include "bgame/bgame_public.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "game/script/gscr_functions.h"
#include "server/server_public.h"
#include "universal/universal_public.h"

namespace {

// Gives scripts the built-ins that register assets in configstrings and turn effect ids into
// events or entities. Registration depends on level.initializing: the precache calls are refused
// afterwards, while loadFx then still finds names already registered. Its id feeds the play and
// spawn calls, most of which get their angles from FxAngles. A script error may return to its
// caller, so each helper that raises one reports false and the built-in stops there. Entities are
// created only after the checks that can refuse the call.
constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;
constexpr int MAX_FX_IDS = MAX_EFFECT_NAMES;  // ids 1..195
constexpr int kGrenadeSurfaceMask = 0x811;

// Filled by GScr_PrecacheShellShock and indexed by the name's offset from CS_SHELLSHOCKS. Entry 0
// stays unused because slot 0 means that there is no shellshock.
shellshock_params_t g_shellshockParams[MAX_SHELLSHOCKS];

bool Initializing(const char *name) {
  if (level.initializing) return true;
  Scr_ErrorF(kInst, false, "%s must be called before any wait statements in the gametype or level script\n", name);
  return false;
}

// Seconds to milliseconds, to nearest.
// The effect error: the message with the effect's name, at a parameter.
void FxError(unsigned int index, int id, const char *message) {
  // The initial text remains when the id is outside the table, so a failed loadFx result of 0 is
  // reported in words instead of reading the configstring at CS_EFFECT_NAMES itself.
  char name[MAX_STRING_CHARS] = "not successfully loaded";
  if (id > 0 && id < MAX_FX_IDS) SV_GetConfigstring(CS_EFFECT_NAMES + id, name, sizeof(name));
  Scr_ParamErrorF(index, kInst, "%s (effect = %s)\n", message, name);
}

// Angles of an effect from optional forward and up vectors (parameters fwdIndex and upIndex when
// present); false after an error.
bool FxAngles(int id, bool haveForward, unsigned int fwdIndex, bool haveUp, unsigned int upIndex, const char *who,
              bool upFirst, float *angles) {
  float forward[3], up[3];
  // A missing forward vector is no error: pitch 270 with zero yaw and roll is the default
  // direction, and any up vector is ignored.
  if (!haveForward) {
    angles[0] = 270.0f;
    angles[1] = angles[2] = 0.0f;
    return true;
  }
  Scr_GetVector(kInst, fwdIndex, forward);
  if (haveUp) Scr_GetVector(kInst, upIndex, up);
  // The zero test for up is a lambda because upFirst decides whether it runs before or after the
  // forward test. The order only matters when both vectors are zero, where it selects which of the
  // two errors the script sees.
  const auto checkUp = [&] {
    if (Vec3Dot(up, up) != 0.0f) return true;
    FxError(upIndex, id, va("%s called with (0 0 0) up direction", who));
    return false;
  };
  if (haveUp && upFirst && !checkUp()) return false;
  if (Vec3Dot(forward, forward) == 0.0f) {
    FxError(fwdIndex, id, va("%s called with (0 0 0) forward direction", who));
    return false;
  }
  if (haveUp && !upFirst && !checkUp()) return false;
  // Zero vectors have been refused by now, so normalizing has a length to divide by. Without an up
  // vector the direction alone gives the angles.
  Vec3Normalize(forward);
  if (!haveUp) {
    VectorToAngles(forward, angles);
    return true;
  }
  Vec3Normalize(up);
  float perpendicular[3];
  // Removes from up its part along forward, which leaves a right angle between the two. With
  // forward (1 0 0) and up (1 0 1), up normalizes to about (0.71 0 0.71), the dot product is 0.71
  // and (0 0 0.71) remains. Nothing remains when the vectors are parallel, so no roll can be
  // derived and the call fails.
  Vec3Mad(up, -Vec3Dot(forward, up), forward, perpendicular);
  if (Vec3Dot(perpendicular, perpendicular) == 0.0f) {
    FxError(upIndex, id, "forward and up vectors are the same direction or exact opposite directions");
    return false;
  }
  Vec3Normalize(perpendicular);
  float axis[3][3];
  Vec3Copy(forward, axis[0]);
  // The order of the cross product sets the handedness of the axes: up (0 0 1) crossed with
  // forward (1 0 0) gives (0 1 0). Swapping the operands would mirror the second axis.
  Vec3Cross(perpendicular, forward, axis[1]);
  Vec3Copy(perpendicular, axis[2]);
  AxisToAngles(axis, angles);
  return true;
}

bool CountIn(int low, int high) {
  const int count = Scr_GetNumParam(kInst);
  if (count >= low && count <= high) return true;
  Scr_Error("Incorrect number of parameters", kInst, false);
  return false;
}

}  // namespace

const shellshock_params_t *G_GetShellShockParams(int index) {
  // Index 0 and anything outside the table give null, so callers must test the result. The pointer
  // refers to the shared table, whose entry changes if the same slot is precached again.
  return index > 0 && index < MAX_SHELLSHOCKS ? &g_shellshockParams[index] : nullptr;
}

void GScr_PrecacheModel() {
  if (!Initializing("precacheModel")) return;
  const char *name = Scr_GetString(kInst, 0);
  if (!*name) {
    Scr_ParamError(0, "Model name string is empty", kInst);
    return;
  }
  G_ModelIndex(name);
}

void GScr_PrecacheShader() {
  if (!Initializing("precacheShader")) return;
  const char *name = Scr_GetString(kInst, 0);
  if (!*name) {
    Scr_ParamError(0, "Shader name string is empty", kInst);
    return;
  }
  G_MaterialIndex(name);
}

void GScr_PrecacheString() {
  if (!Initializing("precacheString")) return;
  const char *reference = Scr_StringIdToText(Scr_GetLocalizedStringId(kInst, 0), kInst);
  // An empty reference is skipped silently, unlike an empty model or shader name, which is an
  // error.
  if (*reference) G_LocalizedStringIndex(reference);
}

void GScr_PrecacheShellShock() {
  if (!Initializing("precacheShellShock")) return;
  const char *name = Scr_GetString(kInst, 0);
  // The slot is reserved before the file is read, and its number is also the index under which the
  // parameters are stored below.
  const int slot = G_FindConfigstringIndex(name, CS_SHELLSHOCKS, MAX_SHELLSHOCKS, 1, nullptr);
  if (!BG_LoadShellShockFile(name)) {
    Com_Error(ERR_DROP,
              "\x15"
              "couldn't find shell shock '%s' -- see console\n",
              name);
    return;
  }
  // Loading the file puts the values into dvars, so they have to be copied out here before another
  // shellshock file replaces them.
  if (slot > 0 && slot < MAX_SHELLSHOCKS) BG_ShellShockParamsFromDvars(&g_shellshockParams[slot]);
}

void GScr_PrecacheItem() {
  if (!Initializing("precacheItem")) return;
  const char *name = Scr_GetString(kInst, 0);
  // The registration callback goes with the lookup, and index 0 is the answer for an unknown
  // weapon.
  if (!BG_GetWeaponIndexForName(name, G_RegisterWeapon)) Scr_ParamErrorF(0, kInst, "unknown item '%s'", name);
}

void GScr_LoadFX() {
  const char *name = Scr_GetString(kInst, 0);
  if (!strncmp(name, "fx/", 3)) {
    Scr_ParamError(0, "effect name should start after the 'fx' folder.", kInst);
    return;
  }
  // Passing level.initializing as the create argument lets new names be added only while the level
  // starts. Later the same call is a pure lookup, and 0 means that the effect was never loaded.
  const int id = G_FindConfigstringIndex(name, CS_EFFECT_NAMES, MAX_EFFECT_NAMES, level.initializing, nullptr);
  // A zero id while the level starts is not an error here: it is pushed to the script, and FxError
  // has wording for it.
  if (!id && !level.initializing) {
    Scr_Error("loadFx must be called before any wait statements in the level script, or on an already loaded "
              "effect\n",
              kInst, false);
    return;
  }
  Scr_PushInt(kInst, id);
}

void GScr_PlayFX() {
  if (!CountIn(2, 4)) return;
  const int id = Scr_GetInt(kInst, 0);
  float origin[3], angles[3];
  Scr_GetVector(kInst, 1, origin);
  const int count = Scr_GetNumParam(kInst);
  // The forward vector is parameter 2 and up is parameter 3. Angles are worked out before the
  // temporary entity exists, so bad vectors send no event.
  if (!FxAngles(id, count >= 3, 2, count == 4, 3, "playFx", false, angles)) return;
  gentity *ent = G_TempEntity(origin, EV_PLAY_FX);
  ent->s.eventParm = id & 0xff;
  Vec3Copy(angles, ent->s.lerp.apos.trBase);
}

void GScr_PlayFXOnTag() {
  if (!CountIn(3, 3)) return;
  const int id = Scr_GetInt(kInst, 0);
  if (id < 1 || id >= MAX_FX_IDS) {
    Scr_ParamErrorF(0, kInst, "effect id %i is invalid\n", id);
    return;
  }
  gentity *ent = GScr_GetEntity(1);
  if (!ent) return;
  if (!ent->model) {
    Scr_ParamError(1, "cannot play fx on entity with no model", kInst);
    return;
  }
  // The lowercase id makes different spellings of one tag share a single configstring below.
  const scr_string_t tag = Scr_GetLowercaseStringId(kInst, 2);
  const char *tagName = Scr_StringIdToText(tag, kInst);
  // The tag name becomes part of a configstring, so a quotation mark is refused before the name
  // gets that far.
  if (strchr(tagName, '"')) {
    Scr_ParamError(2, "cannot use \" characters in tag names\n", kInst);
    return;
  }
  if (SV_DObjGetBoneIndex(ent, tag) < 0) {
    SV_DObjDumpInfo(ent);
    char model[MAX_STRING_CHARS];
    SV_GetConfigstring(CS_MODELS + ent->model, model, sizeof(model));
    Scr_ParamErrorF(2, kInst, "tag '%s' does not exist on entity with model '%s'", tagName, model);
    return;
  }
  // Effect and tag travel as one configstring index. Effect 7 on tag_flash becomes "007tag_flash";
  // the fixed three digits keep the id separable from the tag name, and repeating the pair reuses
  // its entry.
  const int key = G_FindConfigstringIndex(va("%03d%s", id, tagName), CS_EFFECT_TAGS, MAX_EFFECT_TAGS, 1, nullptr);
  G_AddEvent(ent, EV_PLAY_FX_ON_TAG, static_cast<unsigned int>(key));
}

void GScr_PlayLoopedFX() {
  if (!CountIn(3, 6)) return;
  const int count = Scr_GetNumParam(kInst);
  const int id = Scr_GetInt(kInst, 0);
  float angles[3];
  if (!FxAngles(id, count >= 5, 4, count == 6, 5, "playLoopedFx", true, angles)) return;
  // The cull distance comes before the direction vectors in the parameter list, so a script that
  // gives a direction must give a distance too. It is 0 when left out.
  const float cullDist = count >= 4 ? Scr_GetFloat(kInst, 3) : 0.0f;
  const int period = GScr_SecondsToMs(Scr_GetFloat(kInst, 1));
  // The test is made on whole milliseconds, after the conversion, so the period stored in the
  // entity is at least 1.
  if (period < 1) {
    Scr_ParamError(1, "playLoopedFx called with repeat < 0.001 seconds", kInst);
    return;
  }
  float origin[3];
  Scr_GetVector(kInst, 2, origin);
  gentity *ent = G_Spawn();
  ent->s.eType = ET_LOOP_FX;
  ent->s.un1.value = id & 0xff;
  G_SetOrigin(ent, origin);
  G_SetAngle(ent, angles);
  ent->s.lerp.u.loopFx.cullDist = cullDist;
  ent->s.lerp.u.loopFx.period = period;
  ent->svFlags |= SVF_SEND_ALL;
  SV_LinkEntity(ent);
  Scr_PushEntity(ent);
}

void GScr_SpawnFX() {
  if (!CountIn(2, 4)) return;
  const int count = Scr_GetNumParam(kInst);
  const int id = Scr_GetInt(kInst, 0);
  float angles[3];
  if (!FxAngles(id, count >= 3, 2, count == 4, 3, "spawnFx", true, angles)) return;
  float origin[3];
  Scr_GetVector(kInst, 1, origin);
  // Drops the fraction toward zero on each axis, so 10.7 becomes 10 and -10.7 becomes -10.
  for (float &v : origin) v = truncf(v);
  gentity *ent = G_Spawn();
  ent->s.eType = ET_FX;
  ent->s.un1.value = id & 0xff;
  G_SetOrigin(ent, origin);
  G_SetAngle(ent, angles);
  // Zero marks an effect that has not been triggered yet; GScr_TriggerFX replaces it with a time.
  ent->s.time2 = 0;
  ent->svFlags |= SVF_SEND_ALL;
  SV_LinkEntity(ent);
  Scr_PushEntity(ent);
}

void GScr_TriggerFX() {
  if (!CountIn(1, 2)) return;
  gentity *ent = GScr_GetEntity(0);
  if (!ent) return;
  // Only ET_FX entities use time2 as a trigger time here, so looping effects from
  // GScr_PlayLoopedFX are refused as well.
  if (ent->s.eType != ET_FX) {
    Scr_ParamError(0, "entity wasn't created with 'newFx'", kInst);
    return;
  }
  // An explicit time is absolute, in seconds of level time, and is not added to the current time.
  // Without one the effect is triggered now.
  ent->s.time2 = Scr_GetNumParam(kInst) > 1 ? GScr_SecondsToMs(Scr_GetFloat(kInst, 1)) : level.time;
}

void GScr_GrenadeExplosionEffect() {
  float origin[3];
  Scr_GetVector(kInst, 0, origin);
  origin[2] += 1.0f;
  gentity *ent = G_TempEntity(origin, EV_GRENADE_EXPLODE);
  const float up[3] = {0.0f, 0.0f, 1.0f};
  ent->s.eventParm = DirectionToByte(up);
  // The origin was already raised by 1, so the trace ends 16 units below the point that the script
  // gave. The raise keeps the start off a floor that the point lies exactly on.
  float below[3] = {origin[0], origin[1], origin[2] - 17.0f};
  trace_t trace{};
  const trace_skip_params_t skip{ENTITYNUM_NONE, -1, 0, 0, 0, 0};
  const float zero[3] = {0.0f, 0.0f, 0.0f};
  SV_Trace(&trace, origin, zero, zero, below, &skip, kGrenadeSurfaceMask, 0, nullptr, 0);
  // The surface type is the five bits from bit 20 up, a number from 0 to 31: flags of 0x00500000
  // give 5.
  ent->s.surfType = (trace.surfaceFlags >> 20) & 0x1f;
}
