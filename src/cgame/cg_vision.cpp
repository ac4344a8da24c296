// Vision sets: "vision/<name>.vision" text files read through the engine's tokenizer into a cache
// of eight, four channels each blending from one set to another, and the night-vision dvars.
#include "cgame/cg_vision.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cgame/cg_frame.h"
#include "universal/universal_public.h"

// Works out the picture settings each local client has in a frame. A set's name goes through
// CG_LookupVisionSet, which copies a cached or freshly parsed set into a channel;
// CG_UpdateVisionSets then moves the blends on each frame, and CG_ActiveVisionChannel tells which
// channel applies. Blend type 0 marks a channel with no set yet, 1 a settled one, and higher types
// a running blend. The local clients share one cache, while blends and flare ratios are kept per
// client. The flare channel is mixed last because it builds on that frame's naked set.
cg_vision_cache_entry_t cg_visionCache[CG_VISION_CACHE_ENTRIES];
float cg_flareRatio[CG_MAX_LOCAL_CLIENTS];

namespace {

// The fallbacks a frame loads are tried once per map: a missing file is reported once, not every frame.
bool g_defaultTried[CG_MAX_LOCAL_CLIENTS];
bool g_flareTried[CG_MAX_LOCAL_CLIENTS];

constexpr float kHalfPi = 1.57079632679f;
constexpr uint32_t kPerkShades = 1u << 24;  // "specialty_shades"

// The offset counts bytes, hence the step through char*. The caller must pick the accessor that
// matches the field's kind in cg_visionFields.
float *FloatAt(vision_set_t *set, size_t offset) { return reinterpret_cast<float *>(reinterpret_cast<char *>(set) + offset); }
bool *BoolAt(vision_set_t *set, size_t offset) { return reinterpret_cast<bool *>(reinterpret_cast<char *>(set) + offset); }

// The whole token must be a number: for an integer, "1" passes but "1.0" fails because strtol
// stops at the dot. An empty token is turned away first, as strtol would read it as 0 with nothing
// left over.
bool ParseNumber(const char *token, bool integer, float *out) {
  if (!token[0]) return false;
  char *end;
  if (integer) {
    const long v = strtol(token, &end, 10);
    *out = static_cast<float>(v);
  } else {
    *out = strtof(token, &end);
  }
  // strtof turns a huge value into infinity and accepts "nan"; neither may get into a set.
  return *end == 0 && std::isfinite(*out);
}

// The file's text, or null: the name must be a plain one, as it becomes a path.
char *ReadVisionFile(const char *name, char *path, int pathSize) {
  // The path is built before the name is checked because LoadVisionFile prints it when this
  // returns null.
  snprintf(path, pathSize, "vision/%s.vision", name);
  if (!CG_IsPlainName(name)) return nullptr;
  void *data = nullptr;
  if (FS_ReadFile(path, &data) < 0 || !data) return nullptr;
  return static_cast<char *>(data);
}

// A missing file is replaced by "default" and still counts as a success, so the caller caches the
// default's values under the requested name and the error isn't repeated while that entry lasts.
bool LoadVisionFile(const char *name, vision_set_t *set) {
  char path[128];
  char *text = ReadVisionFile(name, path, sizeof(path));
  if (!text) {
    Com_PrintError(CON_CHANNEL_PLAYERWEAP, "couldn't open '%s'.\n", path);
    text = ReadVisionFile("default", path, sizeof(path));
    if (!text) {
      Com_PrintError(CON_CHANNEL_PLAYERWEAP, "couldn't open '%s'. This is a default file that you should have.\n", path);
      return false;
    }
  }
  CG_ParseVisionText(text, path, set);
  FS_FreeFile(text);
  return true;
}

void BlendSets(int type, const vision_set_t &from, const vision_set_t &to, float t, vision_set_t *out) {
  // A bool can't be mixed. The there-and-back types 4 and 5 use the target's bools for the first
  // half and the starting ones after it; other types take the target's from the first frame.
  const bool useFrom = (type == 4 || type == 5) && t >= 0.5f;
  for (const vision_field_t &field : cg_visionFields) {
    vision_set_t &a = const_cast<vision_set_t &>(from);
    vision_set_t &b = const_cast<vision_set_t &>(to);
    if (field.kind == VISION_FIELD_BOOL) {
      *BoolAt(out, field.offset) = useFrom ? *BoolAt(&a, field.offset) : *BoolAt(&b, field.offset);
      continue;
    }
    const int count = field.kind == VISION_FIELD_VEC3 ? 3 : 1;
    for (int k = 0; k < count; ++k)
      FloatAt(out, field.offset)[k] =
          CG_VisionBlendFloat(type, FloatAt(&a, field.offset)[k], FloatAt(&b, field.offset)[k], t);
  }
}

void UpdateVisionChannel(cgame_glob_t &cg, int channel) {
  vision_blend_t &blend = cg.visionBlend[channel];
  if (blend.type == 0 || blend.type == 1) return;
  // With a start of 1000 and a duration of 500, time 1250 gives t = 0.5. A duration of zero or
  // less gives 1, which also avoids dividing by zero.
  float t = blend.duration > 0
                ? static_cast<float>(HeldInt(int64_t{cg.time} - blend.startTime)) / static_cast<float>(blend.duration)
                : 1.0f;
  if (t < 0.0f) t = 0.0f;
  if (t > 1.0f) t = 1.0f;
  // A configstring's duration may be any int: the end is figured in 64 bits.
  if (int64_t{blend.startTime} + blend.duration < cg.time) {
    // Blends that go there and back end where they started.
    cg.visionCurrent[channel] = blend.type == 2 || blend.type == 3 ? cg.visionTo[channel] : cg.visionFrom[channel];
    // Type 1 makes later frames return early, leaving the settled values alone.
    blend.type = 1;
    return;
  }
  BlendSets(blend.type, cg.visionFrom[channel], cg.visionTo[channel], t, &cg.visionCurrent[channel]);
}

void SetFromConfigstring(int localClientNum, int index, int channel, char *storedName) {
  char name[64] = {};
  int duration = 0;
  const char *text = CL_GetConfigString(index);
  // The server writes the name in quotes: "<name>" <ms>.
  const bool quoted = text[0] == '"';
  if (quoted) ++text;
  const char *end = quoted ? strchr(text, '"') : strchr(text, ' ');
  const size_t length = end ? static_cast<size_t>(end - text) : strlen(text);
  // At most 63 characters are copied, and the zeroed array supplies the terminator.
  memcpy(name, text, length < sizeof(name) - 1 ? length : sizeof(name) - 1);
  if (end) duration = atoi(end + 1);
  // The name is stored even when empty or when its set fails to load; CG_ReloadVisionSets and the
  // default fallback in CG_UpdateVisionSets read it. The destination must hold 64 bytes.
  I_strncpyz(storedName, name, 64);
  if (name[0]) CG_StartVisionSet(localClientNum, name, channel, 3, duration);
}

}  // namespace

void CG_RegisterNightVisionDvars() {
  Dvar_RegisterFloat("nightVisionFadeInOutTime", 0.1f, 0.0f, 10000.0f, 0x1000,
                     "How long the fade to/from black lasts when putting on or removing night vision goggles.");
  Dvar_RegisterFloat("nightVisionPowerOnTime", 0.3f, 0.0f, 10000.0f, 0x1000,
                     "How long the black-to-nightvision fade lasts when turning on the goggles.");
  Dvar_RegisterBool("nightVisionDisableEffects", false, 0x1000, "");
  Dvar_RegisterBool("flareDisableEffects", false, DVAR_CHEAT, "");
}

// Overwrites just the fields the text names with valid values; the others keep what the set held
// on entry.
void CG_ParseVisionText(const char *text, const char *fileName, vision_set_t *set) {
  bool seen[CG_VISION_FIELD_COUNT] = {};
  Com_BeginParseSession(fileName);
  const char *cursor = text;
  for (;;) {
    const char *token = Com_Parse(&cursor);
    if (!cursor && !token[0]) break;
    if (!token[0]) {
      if (!cursor) break;
      continue;
    }
    char key[64];
    I_strncpyz(key, token, sizeof(key));
    // Rows already filled are passed over, so a key matches each of its rows once, and a further
    // repeat is reported as unknown.
    int row = -1;
    for (int i = 0; i < CG_VISION_FIELD_COUNT; ++i)
      if (!seen[i] && !I_stricmp(key, cg_visionFields[i].key)) {
        row = i;
        break;
      }
    if (row < 0) {
      Com_PrintWarning(CON_CHANNEL_SYSTEM, "WARNING: unknown dvar '%s' in file '%s'\n", key, fileName);
      Com_SkipRestOfLine(&cursor);
      continue;
    }
    // Marked before the values are read, so a malformed line uses up its row too.
    seen[row] = true;
    const vision_field_t &field = cg_visionFields[row];
    const int count = field.kind == VISION_FIELD_VEC3 ? 3 : 1;
    float values[3];
    bool ok = true;
    for (int k = 0; k < count && ok; ++k) ok = ParseNumber(Com_ParseOnLine(&cursor), field.kind == VISION_FIELD_BOOL, &values[k]);
    if (!ok) {
      Com_PrintWarning(CON_CHANNEL_SYSTEM, "WARNING: malformed dvar '%s' in file '%s'\n", key, fileName);
    } else if (field.kind == VISION_FIELD_BOOL) {
      *BoolAt(set, field.offset) = values[0] != 0.0f;
    } else {
      // Values are stored only after all of them parsed, so a vector with two good numbers and a
      // bad third changes nothing.
      for (int k = 0; k < count; ++k) FloatAt(set, field.offset)[k] = values[k];
    }
    if (cursor) Com_SkipRestOfLine(&cursor);
  }
  Com_EndParseSession();
}

// Gives the caller its own copy, so reusing a cache slot later doesn't disturb a channel. On
// failure the result is left untouched.
bool CG_LookupVisionSet(vision_set_t *result, const char *name) {
  if (!name || !name[0]) return false;
  for (cg_vision_cache_entry_t &entry : cg_visionCache)
    if (entry.name[0] && !I_stricmp(entry.name, name)) {
      *result = entry.set;
      return true;
    }
  // The first entry is the one replaced when no slot is free.
  cg_vision_cache_entry_t *slot = &cg_visionCache[0];
  for (cg_vision_cache_entry_t &entry : cg_visionCache)
    if (!entry.name[0]) {
      slot = &entry;
      break;
    }
  // The name is cleared before loading and written back only on success, so a failed load leaves
  // the slot free and never matches a lookup.
  slot->name[0] = 0;
  if (!LoadVisionFile(name, &slot->set)) return false;
  *result = slot->set;
  I_strncpyz(slot->name, name, sizeof(slot->name));
  return true;
}

// Types 2 and 6 are linear and 3 eases out along a sine. The rest go from a to b and back: with a
// = 0 and b = 10, type 4 gives 5 at t = 0.25, 10 at 0.5 and 5 at 0.75. Type 5 bends t first, so it
// peaks at a third of the time.
float CG_VisionBlendFloat(int type, float a, float b, float t) {
  if (type == 2 || type == 6) return a + (b - a) * t;
  if (type == 3) return a + (b - a) * sinf(t * kHalfPi);
  if (type == 5) t = sinf(t * kHalfPi);
  if (t < 0.5f) return a + (b - a) * 2.0f * t;
  return b + (a - b) * 2.0f * (t - 0.5f);
}

void CG_StartVisionSet(int localClientNum, const char *name, int channel, int blendType, int duration) {
  cgame_glob_t &cg = cgArray[localClientNum];
  vision_blend_t &blend = cg.visionBlend[channel];
  // A blend needs a set to start from, so a channel without one takes the new set at once, as does
  // a zero or negative duration.
  if (duration > 0 && blend.type != 0) {
    if (!CG_LookupVisionSet(&cg.visionTo[channel], name)) return;
    // Starting from the current mix lets a new blend interrupt a running one without a jump.
    cg.visionFrom[channel] = cg.visionCurrent[channel];
    blend = vision_blend_t{cg.time, duration, blendType};
    return;
  }
  if (CG_LookupVisionSet(&cg.visionCurrent[channel], name)) blend.type = 1;
}

void CG_SetNakedVisionFromConfigstring(int localClientNum) {
  SetFromConfigstring(localClientNum, CS_VISION_NAKED, CG_VISION_NAKED, cgArray[localClientNum].nakedVisionName);
}

void CG_SetNightVisionFromConfigstring(int localClientNum) {
  SetFromConfigstring(localClientNum, CS_VISION_NIGHT, CG_VISION_NIGHT, cgArray[localClientNum].nightVisionName);
}

void CG_ReapplyVisionSets(int localClientNum) {
  CG_SetNakedVisionFromConfigstring(localClientNum);
  CG_SetNightVisionFromConfigstring(localClientNum);
}

void CG_InitVisionSets(int localClientNum) {
  cgame_glob_t &cg = cgArray[localClientNum];
  cg_flareRatio[localClientNum] = 0.0f;
  g_defaultTried[localClientNum] = g_flareTried[localClientNum] = false;
  // The flare channel starts only where the content has its file.
  void *data = nullptr;
  // Probing the file first keeps the lookup below from falling back to "default" with an error.
  if (FS_ReadFile("vision/flare.vision", &data) < 0 || !data) return;
  FS_FreeFile(data);
  g_flareTried[localClientNum] = true;
  if (CG_LookupVisionSet(&cg.visionCurrent[CG_VISION_FLARE], "flare")) {
    cg.visionBlend[CG_VISION_FLARE].type = 1;
    cg.visionTo[CG_VISION_FLARE] = cg.visionCurrent[CG_VISION_FLARE];
  }
}

void CG_UpdateVisionSets(int localClientNum) {
  cgame_glob_t &cg = cgArray[localClientNum];
  if (!cg.nakedVisionName[0] && cg.visionBlend[CG_VISION_NAKED].type == 0 && !g_defaultTried[localClientNum]) {
    g_defaultTried[localClientNum] = true;
    if (CG_LookupVisionSet(&cg.visionCurrent[CG_VISION_NAKED], "default")) cg.visionBlend[CG_VISION_NAKED].type = 1;
  }
  // The naked channel must be up to date before the flare mix at the end reads it.
  for (int channel : {0, 1, 3}) UpdateVisionChannel(cg, channel);
  if (!cg.snap) return;
  float target = (static_cast<uint32_t>(cg.snap->ps.perks) & kPerkShades) ? 0.0f : cg.snap->ps.visionSetLerpRatio;
  vision_blend_t &blend = cg.visionBlend[CG_VISION_FLARE];
  if (blend.type != 0) {
    // The blend is restarted every frame, so its clock never decides the flare mix; the ratio
    // below does.
    if (CG_LookupVisionSet(&cg.visionTo[CG_VISION_FLARE], "flare")) {
      cg.visionFrom[CG_VISION_FLARE] = cg.visionCurrent[CG_VISION_FLARE];
      blend = vision_blend_t{cg.time, 2000, 6};
    }
  } else if (!g_flareTried[localClientNum]) {
    g_flareTried[localClientNum] = true;
    if (CG_LookupVisionSet(&cg.visionCurrent[CG_VISION_FLARE], "flare")) {
      blend.type = 1;
      cg.visionTo[CG_VISION_FLARE] = cg.visionCurrent[CG_VISION_FLARE];
    }
  }
  if (target < 0.0f) target = 0.0f;
  if (target > 1.0f) target = 1.0f;
  const float previous = cg_flareRatio[localClientNum];
  const float up = CG_DvarFloat("cg_visionSetLerpMaxIncreasePerFrame", 0.02f);
  const float down = CG_DvarFloat("cg_visionSetLerpMaxDecreasePerFrame", 0.01f);
  // The ratio moves a limited step per frame, not per second. From 0.5 with steps of 0.02 up and
  // 0.01 down, a target of 1 gives 0.52 and a target of 0 gives 0.49.
  if (target > previous + up) target = previous + up;
  if (target < previous - down) target = previous - down;
  BlendSets(blend.type, cg.visionCurrent[CG_VISION_NAKED], cg.visionTo[CG_VISION_FLARE], target,
            &cg.visionCurrent[CG_VISION_FLARE]);
  cg_flareRatio[localClientNum] = target;
}

void CG_ReloadVisionSets(int localClientNum) {
  cgame_glob_t &cg = cgArray[localClientNum];
  // Empty names force each set to be read from disk again. A channel whose stored name is empty
  // keeps its values, and one that reloads drops any running blend.
  for (cg_vision_cache_entry_t &entry : cg_visionCache) entry.name[0] = 0;
  if (CG_LookupVisionSet(&cg.visionCurrent[CG_VISION_NAKED], cg.nakedVisionName)) cg.visionBlend[CG_VISION_NAKED].type = 1;
  if (CG_LookupVisionSet(&cg.visionCurrent[CG_VISION_NIGHT], cg.nightVisionName)) cg.visionBlend[CG_VISION_NIGHT].type = 1;
}

int CG_ActiveVisionChannel(int localClientNum, bool nightVisionOn) {
  cgame_glob_t &cg = cgArray[localClientNum];
  int channel = nightVisionOn ? CG_VISION_NIGHT : CG_VISION_NAKED;
  // The predicted ratio brings the flare in at once, and the smoothed one holds it until the fade
  // has run down to zero.
  const bool flare = (cg.predictedPlayerState.visionSetLerpRatio != 0.0f || cg_flareRatio[localClientNum] != 0.0f);
  const dvar_t *disable = Dvar_FindVar("flareDisableEffects");
  const bool disabled = disable && disable->type == DVAR_TYPE_BOOL && disable->current.enabled;
  if (CL_AnyLocalClientActive() && !disabled && flare)
    channel = CG_VISION_FLARE;
  // Callers must handle -1, returned when the chosen channel has no set; no other channel is
  // tried.
  return cg.visionBlend[channel].type == 0 ? -1 : channel;
}

void CG_VisionUpdate(int localClientNum) {
  CG_TraceFrameStep("vision");
  CG_UpdateVisionSets(localClientNum);
}
