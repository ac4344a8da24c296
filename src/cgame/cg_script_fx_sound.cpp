// The client scripts' effects and sounds: effects by their index among the effect names, looping
// effects and loop sounds on client-side slots, tracers, sounds by alias and playback handle,
// reverb and buses. The channel, bus and reverb records are the least form the built-ins keep
// until the sound system reports its channels.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cgame/cg_events.h"
#include "cgame/cg_local.h"
#include "cgame/cg_script.h"
#include "effects/effects_public.h"
#include "sound/sound_public.h"
#include "universal/universal_public.h"

// Script built-ins read their parameters by position, check them, hand the work to the effect or
// sound system or write it into an entity record, and push a result where the script expects one.
// The built-ins that start a sound note its handle in a fixed ring of channel records. Volume,
// pitch, playback time and length calls ask the sound system first and turn to that ring only when
// it does not answer for the handle. Looping effects and loop sounds act on a client-side entity's
// state instead of on a handle. Many built-ins also append a line of text to one of two bounded
// logs, which are shared state like the ring and the bus fade rates.
float cg_scriptBusFadeRates[CG_SCRIPT_MAX_BUSES];
// Lines are in call order, newest last. Log drops the oldest ones when the vector is full, so an
// index into it does not stay tied to one line.
std::vector<std::string> cg_scriptSoundLog;
std::vector<std::string> cg_scriptFxLog;

// Formats in two passes, so the text has no fixed length limit: the first only measures, the
// second writes. The measuring pass needs its own va_copy because vsnprintf uses up the list it is
// given. The size + 1 covers the terminator, which lands on the string's own closing null. An
// empty result or a formatting failure gives an empty string.
std::string CG_ScriptLogText(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list measure;
  va_copy(measure, ap);
  const int length = vsnprintf(nullptr, 0, fmt, measure);
  va_end(measure);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  if (length > 0) vsnprintf(text.data(), text.size() + 1, fmt, ap);
  va_end(ap);
  return text;
}

namespace {

constexpr scr_instance_t kInst = CG_SCRIPT_INSTANCE;
constexpr int ET_LOOP_FX_TYPE = 9;
// The ring's capacity: the 65th noted handle takes the place of the first.
constexpr int CG_SCRIPT_MAX_CHANNELS = 64;
// Reaching 1024 lines drops the oldest 512 before the new one is added, so the log then goes on
// from 513.
constexpr size_t CG_SCRIPT_LOG_MAX = 1024;

// Static storage starts zeroed, so a handle of 0 marks a slot that was never filled.
// CG_ScriptFindChannel therefore refuses to match 0.
cg_script_channel_t g_channels[CG_SCRIPT_MAX_CHANNELS];
// The slot the next noted handle overwrites, kept in 0..63 by the modulo in CG_ScriptNoteChannel.
int g_nextChannel;
// The last handle given out by CScr_SpawnFx. It is incremented before use, so the first handle is
// 1 and 0 stays free to mean no effect.
int g_nextFxHandle;

void Log(std::vector<std::string> &log, const char *text) {
  // A long run keeps only the newer half once the log is full.
  if (log.size() >= CG_SCRIPT_LOG_MAX) log.erase(log.begin(), log.begin() + CG_SCRIPT_LOG_MAX / 2);
  log.emplace_back(text);
}

int SecondsToMs(float seconds) { return HeldMs(floor(seconds * 1000.0 + 0.5 + 1.0 / (1 << 30))); }

// Valid indices start at 1. The range check must come before the table read, and a bad index
// raises a script error and yields null, so callers that play the effect test the pointer first.
const fx_t *EffectOfIndex(int localClientNum, int index) {
  if (index < 1 || index >= CG_MAX_EFFECTS) {
    Scr_ErrorF(kInst, false, "CScr_PlayFX: invalid effect id %d", index);
    return nullptr;
  }
  return cgsArray[localClientNum].fxs[index];
}

// Repeats the range check because it is called with indices that EffectOfIndex may already have
// refused, and the config string number is computed from the index. It does not return null, so
// the result can go straight into a %s.
const char *EffectNameForError(int index) {
  if (index < 1 || index >= CG_MAX_EFFECTS) return "not successfully loaded";
  const char *name = CL_GetConfigString(CS_EFFECT_NAMES + index);
  return name && name[0] ? name : "not successfully loaded";
}

// The orientation of the optional forward and up parameters, as an axis.
void EffectAxis(unsigned int forwardParam, int effectIndex, const char *builtin, float (*axis)[3]) {
  const int n = Scr_GetNumParam(kInst);
  if (n <= static_cast<int>(forwardParam)) {
    // With no direction given, a pitch of 270 degrees turns the forward axis straight up.
    const float up[3] = {270.0f, 0.0f, 0.0f};
    AnglesToAxis(up, axis);
    return;
  }
  float forward[3];
  Scr_GetVector(kInst, forwardParam, forward);
  if (Vec3Length(forward) == 0.0f)
    Scr_ParamErrorF(forwardParam, kInst, "%s (effect = %s)\n", va("%s called with (0 0 0) forward direction", builtin),
                    EffectNameForError(effectIndex));
  Vec3Normalize(forward);
  // Forward alone leaves the roll open, so it is whatever VectorToAngles chooses.
  if (n <= static_cast<int>(forwardParam) + 1) {
    float angles[3];
    VectorToAngles(forward, angles);
    AnglesToAxis(angles, axis);
    return;
  }
  float up[3];
  Scr_GetVector(kInst, forwardParam + 1, up);
  if (Vec3Length(up) == 0.0f)
    Scr_ParamErrorF(forwardParam + 1, kInst, "%s (effect = %s)\n", va("%s called with (0 0 0) up direction", builtin),
                    EffectNameForError(effectIndex));
  Vec3Normalize(up);
  // Removes the part of up that lies along forward, which makes the two perpendicular. With
  // forward (1 0 0) and up (0.6 0 0.8) the dot product is 0.6, up becomes (0 0 0.8), and the
  // normalise below makes it (0 0 1). Forward must already have unit length for this to hold.
  Vec3Mad(up, -Vec3Dot(up, forward), forward, up);
  // Nothing is left of up when it was parallel to forward, and then no left row can be derived.
  // The length returned by the normalise tells this case apart.
  if (Vec3Normalize(up) == 0.0f)
    Scr_ParamErrorF(forwardParam + 1, kInst, "%s (effect = %s)\n",
                    "forward and up vectors are the same direction or exact opposite directions",
                    EffectNameForError(effectIndex));
  float rows[3][3], angles[3];
  Vec3Copy(forward, rows[0]);
  // up x forward: the left row.
  rows[1][0] = up[1] * forward[2] - up[2] * forward[1];
  // The order of the cross product sets the handedness: up (0 0 1) and forward (1 0 0) give (0 1
  // 0), while swapping them would mirror the axis.
  rows[1][1] = up[2] * forward[0] - up[0] * forward[2];
  rows[1][2] = up[0] * forward[1] - up[1] * forward[0];
  Vec3Copy(up, rows[2]);
  AxisToAngles(rows, angles);
  AnglesToAxis(angles, axis);
}

// Raises the script error itself on a mismatch, so a caller only has to return before it reads any
// parameter.
bool ParamCountIs(int count, const char *message) {
  if (Scr_GetNumParam(kInst) == count) return true;
  Scr_ParamError(0, message, kInst);
  return false;
}

// The names are compared with case. Any other name raises an error and gives 0, which is neither
// of the two priorities.
int ReverbPriority(const char *name) {
  if (!strcmp(name, "snd_enveffectsprio_level")) return 1;
  if (!strcmp(name, "snd_enveffectsprio_shellshock")) return 2;
  Scr_Error("priority must be 'snd_enveffectsprio_level' or 'snd_enveffectsprio_shellshock'\n", kInst, false);
  return 0;
}

// The upper limit matters beyond the message: loop sounds store the fade in milliseconds in a
// signed 16-bit half of loopSound. 32 seconds is 32000 and fits below 32767, while 33 seconds
// would not.
float FadeSeconds(unsigned int index, const char *builtin) {
  const float fade = Scr_GetFloat(kInst, index);
  if (!(fade >= 0.0f && fade <= 32.0f))  // NaN is no fade either
    Scr_ParamErrorF(index, kInst, "%s: invalid fade value %f. it must be between 0 and 32 seconds.", builtin,
                    static_cast<double>(fade));
  return fade;
}

// Takes the client number from the next snapshot if there is one, otherwise from the predicted
// state. Bit 0x2 of otherFlags sets the top bit of the number. Playing and stopping a local sound
// both get the number here, so a stop addresses the same entity as long as neither input has
// changed in between.
int LocalPlayerSoundEntity() {
  const cgame_glob_t &cg = cgArray[0];
  int entity = cg.nextSnap ? cg.nextSnap->ps.clientNum : cg.predictedPlayerState.clientNum;
  if (cg.predictedPlayerState.otherFlags & 0x2) entity |= static_cast<int>(0x80000000u);
  return entity;
}

}  // namespace

// Returns a pointer into the ring, so use it at once: after enough further sounds the slot belongs
// to another handle. The values -1 and 0 are no handles and give null. If a handle was noted
// twice, the record in the lower slot is found.
cg_script_channel_t *CG_ScriptFindChannel(int handle) {
  if (handle == -1) return nullptr;
  for (cg_script_channel_t &c : g_channels)
    if (c.handle == handle && handle != 0) return &c;
  return nullptr;
}

// Takes the next ring slot whether or not its old sound has ended, so an old handle simply stops
// being found. Handles -1 and 0 use up no slot.
void CG_ScriptNoteChannel(int handle, int lengthMs) {
  if (handle == -1 || handle == 0) return;
  cg_script_channel_t &c = g_channels[g_nextChannel];
  g_nextChannel = (g_nextChannel + 1) % CG_SCRIPT_MAX_CHANNELS;
  // The initialiser is positional and must follow the member order of cg_script_channel_t. Volume
  // and pitch start at 1 with rates of 0, and the start time is local client 0's clock, which
  // CScr_GetPlaybackTime subtracts later.
  c = cg_script_channel_t{handle, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, cgArray[0].time, lengthMs};
}

// ---- effects ----

void CScr_LoadFx() {
  const char *name = Scr_GetString(kInst, 0);
  if (!strncmp(name, "fx/", 3)) {
    Scr_Error("effect name should start after the 'fx' folder.", kInst, false);
    return;
  }
  for (int i = 1; i < CG_MAX_EFFECTS; ++i) {
    const char *effect = CL_GetConfigString(CS_EFFECT_NAMES + i);
    // Empty names are passed over and do not end the search, so gaps in the list do no harm. Case
    // is ignored, and the index pushed is the one the other effect built-ins expect.
    if (effect && effect[0] && !I_stricmp(effect, name)) {
      Scr_PushInt(kInst, i);
      return;
    }
  }
  Scr_ErrorF(kInst, false,
             "loadedfx could not find effect %s - ensure that effect is precached in the server script, and "
             "included in appropriate CSVs.\n",
             name);
}

void CScr_PlayFx() {
  const int n = Scr_GetNumParam(kInst);
  if (n < 3 || n > 5) {
    Scr_Error("Incorrect number of parameters", kInst, false);
    return;
  }
  const int localClientNum = CScr_GetLocalClientParam(0);
  const int index = Scr_GetInt(kInst, 1);
  const fx_t *def = EffectOfIndex(localClientNum, index);
  float origin[3], axis[3][3];
  Scr_GetVector(kInst, 2, origin);
  // Forward and up are the optional fourth and fifth parameters, which is why three to five are
  // accepted.
  EffectAxis(3, index, "playFx", axis);
  Log(cg_scriptFxLog, va("playfx %d %g %g %g", index, origin[0], origin[1], origin[2]));
  // The log line above is written even when there is no definition; only the playing depends on
  // it.
  if (def) FX_PlayOrientedEffect(localClientNum, def, cgArray[localClientNum].time, origin, axis);
}

void CScr_SpawnFx() {
  const int n = Scr_GetNumParam(kInst);
  if (n < 4 || n > 6) {
    Scr_Error("Incorrect number of parameters", kInst, false);
    return;
  }
  const int localClientNum = CScr_GetLocalClientParam(0);
  const int index = Scr_GetInt(kInst, 1);
  (void)EffectOfIndex(localClientNum, index);
  float origin[3], axis[3][3];
  Scr_GetVector(kInst, 2, origin);
  const int startTime = SecondsToMs(Scr_GetFloat(kInst, 3));
  EffectAxis(4, index, "playFx", axis);
  // A dvar that does not exist counts as enabled. When it is off the script gets 0, and no handle
  // number is used up.
  const dvar_t *enable = Dvar_FindVar("fx_enable");
  if (enable && !enable->current.enabled) {
    Scr_PushInt(kInst, 0);
    return;
  }
  const int handle = ++g_nextFxHandle;
  Log(cg_scriptFxLog, va("spawnfx %d %d -> %d", index, startTime, handle));
  Scr_PushInt(kInst, handle);
}

void CScr_PlayFxOnTag() {
  if (Scr_GetNumParam(kInst) != 4) {
    Scr_Error("Incorrect number of parameters for playfxontag", kInst, false);
    return;
  }
  const int localClientNum = CScr_GetLocalClientParam(0);
  const int index = Scr_GetInt(kInst, 1);
  const fx_t *def = EffectOfIndex(localClientNum, index);
  const scr_entref_t ent = Scr_GetEntityRef(kInst, 2);
  // A result of 0 is treated as no such tag: it is logged as empty text and nothing is played.
  const scr_string_t tag = Scr_FindLowercaseString(Scr_GetString(kInst, 3), kInst);
  Log(cg_scriptFxLog,
      CG_ScriptLogText("playfxontag %d %d %s", index, ent.entnum, tag ? Scr_StringIdToText(tag, kInst) : "").c_str());
  if (def && tag) CG_PlayFxOnEntityTag(localClientNum, def, ent.entnum, tag, 0);
}

void CScr_DeleteFx() {
  (void)CScr_GetLocalClientParam(0);
  const int handle = Scr_GetInt(kInst, 1);
  // Ignores 0, which CScr_SpawnFx pushes when effects are off, and numbers above the newest
  // handle, without raising an error.
  if (handle && handle <= g_nextFxHandle) Log(cg_scriptFxLog, va("deletefx %d", handle));
}

// Plays nothing itself: it turns the slot's entity into a looping effect by filling in its states
// and pose. The parameters are client, slot, effect, period, origin, then optionally cull
// distance, forward and up. A script that wants a direction must therefore also pass the cull
// distance.
void CScr_PlayLoopedFx() {
  const int n = Scr_GetNumParam(kInst);
  if (n < 5 || n > 8) {
    Scr_Error("Incorrect number of parameters", kInst, false);
    return;
  }
  const int localClientNum = CScr_GetLocalClientParam(0);
  client_side_entity_t *record = CScr_GetSlotParam(localClientNum, 1);
  const int index = Scr_GetInt(kInst, 2);
  // The index names a definition only inside 1..195.
  (void)EffectOfIndex(localClientNum, index);
  const int period = SecondsToMs(Scr_GetFloat(kInst, 3));
  // The test runs on the rounded value, so 0.0004 seconds becomes 0 and raises the error.
  if (period < 1)
    Scr_ParamErrorF(3, kInst, "%s (effect = %s)\n", "playLoopedFx called with repeat < 0.001 seconds",
                    EffectNameForError(index));
  float origin[3], axis[3][3], angles[3];
  Scr_GetVector(kInst, 4, origin);
  const float cullDist = n > 5 ? Scr_GetFloat(kInst, 5) : 0.0f;
  EffectAxis(6, index, "playLoopedFx", axis);
  AxisToAngles(axis, angles);
  centity_t *cent = &record->cent;
  // Both states get the same values, so the effect has one position and one orientation whichever
  // of them is read.
  for (entity_state_t *es : {&cent->nextState, &cent->currentState}) {
    es->eType = ET_LOOP_FX_TYPE;
    // Keeps the low eight bits, which is enough for every index in the valid range.
    es->un1.value = index & 0xff;
    Vec3Copy(origin, es->lerp.pos.trBase);
    Vec3Copy(angles, es->lerp.apos.trBase);
    es->lerp.u.loopFx.cullDist = cullDist;
    es->lerp.u.loopFx.period = period;
  }
  // The pose is set here too, so it matches the states at once.
  Vec3Copy(origin, cent->pose.origin);
  Vec3Copy(angles, cent->pose.angles);
  Log(cg_scriptFxLog, va("playloopedfx %d %d %d", index, period, cent->nextState.number));
}

void CScr_BulletTracer() {
  float start[3], end[3];
  Scr_GetVector(kInst, 0, start);
  Scr_GetVector(kInst, 1, end);
  bool draw = Scr_GetNumParam(kInst) > 2 && Scr_GetInt(kInst, 2) != 0;
  if (!draw) {
    const dvar_t *chance = Dvar_FindVar("cg_tracerchance");
    // A random number in 0..32767 is compared with the chance scaled to 32768. A chance of 1
    // always draws, since 32768 exceeds every outcome, and 0 never does; 0.25 draws for values
    // below 8192. A missing dvar counts as 0, and a nonzero third parameter skips the draw of lots
    // altogether.
    draw = (chance ? chance->current.value : 0.0f) * 32768.0f > static_cast<float>(Com_Rand() & 0x7fff);
  }
  if (!draw) return;
  Log(cg_scriptFxLog, va("bullettracer %g %g %g", end[0], end[1], end[2]));
  CG_SpawnTracer(0, start, end, cgArray[0].time, 0.0f);
}

// ---- sounds ----

void CScr_PlaySound() {
  (void)CScr_GetLocalClientParam(0);
  const char *alias = Scr_GetString(kInst, 1);
  float origin[3];
  Scr_GetVector(kInst, 2, origin);
  int entity = 1022;
  if (cgArray[0].predictedPlayerState.otherFlags & 0x2) entity |= static_cast<int>(0x80000000u);
  const int handle = CG_PlaySoundAliasByName(alias, entity, origin);
  // The length is noted as -1, which CScr_GetKnownLength reports as 0 unless the sound system
  // supplies one.
  CG_ScriptNoteChannel(handle, -1);
  Log(cg_scriptSoundLog,
      CG_ScriptLogText("playsound %s %g %g %g -> %d", alias, origin[0], origin[1], origin[2], handle).c_str());
  Scr_PushInt(kInst, handle);
}

void CScr_PlayLocalSound() {
  (void)CScr_GetLocalClientParam(0);
  const char *alias = Scr_GetString(kInst, 1);
  const int entity = LocalPlayerSoundEntity();
  // Chooses between snapshot and prediction just as LocalPlayerSoundEntity does, so the origin and
  // the entity number come from the same player state.
  const float *origin = cgArray[0].nextSnap ? cgArray[0].nextSnap->ps.origin : cgArray[0].predictedPlayerState.origin;
  const int handle = CG_PlaySoundAliasByName(alias, entity, origin);
  CG_ScriptNoteChannel(handle, -1);
  Log(cg_scriptSoundLog, CG_ScriptLogText("playlocalsound %s -> %d", alias, handle).c_str());
  Scr_PushInt(kInst, handle);
}

void CScr_StopLocalSound() {
  (void)CScr_GetLocalClientParam(0);
  const char *alias = Scr_GetString(kInst, 1);
  // Stops by entity and alias, so the script does not need the handle it got from playing.
  SND_StopEntitySounds(LocalPlayerSoundEntity(), alias);
  Log(cg_scriptSoundLog, CG_ScriptLogText("stoplocalsound %s", alias).c_str());
}

void CScr_SoundPlaying() { Scr_PushInt(kInst, SND_IsHandlePlaying(Scr_GetInt(kInst, 0))); }

void CScr_StopSound() {
  if (!ParamCountIs(1, "stopsound takes one parameter.")) return;
  SND_StopSoundByHandle(Scr_GetInt(kInst, 0));
}

// The sound system's channel of a handle holds its volume and pitch; a handle it does not know
// (no sound system running) keeps them in the script's own record.
void CScr_SetSoundVolume() {
  if (!ParamCountIs(2, "setsoundvolume takes two parameters.")) return;
  const int handle = Scr_GetInt(kInst, 0);
  // Clamps to 0..1. std::fmax returns its other argument for NaN, so NaN becomes 0.
  const float volume = std::fmin(std::fmax(Scr_GetFloat(kInst, 1), 0.0f), 1.0f);
  if (SND_SetSoundVolume(handle, volume)) return;
  cg_script_channel_t *c = CG_ScriptFindChannel(handle);
  if (!c) return;
  c->targetVolume = volume;
  // With no rate set the volume takes the new value at once; otherwise only the target moves.
  if (c->volumeRate == 0.0f) c->volume = volume;
}

void CScr_GetSoundVolume() {
  if (!ParamCountIs(1, "getsoundvolume takes one parameters.")) return;
  const int handle = Scr_GetInt(kInst, 0);
  // Stays 0 when neither the sound system nor the ring knows the handle. From the ring it is the
  // current volume that is reported, not the target.
  float volume = 0.0f;
  if (!SND_GetSoundVolume(handle, &volume))
    if (const cg_script_channel_t *c = CG_ScriptFindChannel(handle)) volume = c->volume;
  Scr_PushFloat(kInst, volume);
}

// In the fallback record the rate decides how a later CScr_SetSoundVolume behaves, so a script
// that does not want a jump must set the rate before the volume.
void CScr_SetSoundVolumeRate() {
  if (!ParamCountIs(2, "setsoundvolumerate takes two parameters.")) return;
  const int handle = Scr_GetInt(kInst, 0);
  const float rate = Scr_GetFloat(kInst, 1);
  if (SND_SetSoundVolumeRate(handle, rate)) return;
  if (cg_script_channel_t *c = CG_ScriptFindChannel(handle)) c->volumeRate = rate;
}

void CScr_SetSoundPitch() {
  if (!ParamCountIs(2, "setsoundpitch takes two parameters.")) return;
  const int handle = Scr_GetInt(kInst, 0);
  // Clamps to 0.1..2, so a pitch never reaches 0; NaN ends up as 0.1.
  const float pitch = std::fmin(std::fmax(Scr_GetFloat(kInst, 1), 0.1f), 2.0f);
  if (SND_SetSoundPitch(handle, pitch)) return;
  cg_script_channel_t *c = CG_ScriptFindChannel(handle);
  if (!c) return;
  c->targetPitch = pitch;
  // Same rule as for volume: a rate of 0 means the pitch changes immediately.
  if (c->pitchRate == 0.0f) c->pitch = pitch;
}

void CScr_SetSoundPitchRate() {
  if (!ParamCountIs(2, "setsoundpitchrate takes two parameters.")) return;
  const int handle = Scr_GetInt(kInst, 0);
  const float rate = Scr_GetFloat(kInst, 1);
  if (SND_SetSoundPitchRate(handle, rate)) return;
  if (cg_script_channel_t *c = CG_ScriptFindChannel(handle)) c->pitchRate = rate;
}

// The result is in milliseconds. The fallback is the time since the handle was noted: noted at
// 5000 and asked at 7250 gives 2250. It keeps growing without regard to the sound's length, and an
// unknown handle gives 0.
void CScr_GetPlaybackTime() {
  if (!ParamCountIs(1, "getplaybacktime takes a playback id.")) return;
  const int handle = Scr_GetInt(kInst, 0);
  int ms = 0;
  if (!SND_GetPlaybackTime(handle, &ms))
    // The clock follows the server's, which may jump across the whole int range since the start.
    if (const cg_script_channel_t *c = CG_ScriptFindChannel(handle))
      ms = HeldInt(int64_t{cgArray[0].time} - c->startTime);
  Scr_PushInt(kInst, ms);
}

void CScr_GetKnownLength() {
  if (!ParamCountIs(1, "GetKnownLength takes a playback id.")) return;
  const int handle = Scr_GetInt(kInst, 0);
  int length = 0;
  // A length of 0 or less from the sound system counts as unknown and falls through to the ring's
  // record, then to 0.
  if (handle != -1 && SND_GetSoundLength(handle, &length) && length > 0) {
    Scr_PushInt(kInst, length);
    return;
  }
  const cg_script_channel_t *c = CG_ScriptFindChannel(handle);
  Scr_PushInt(kInst, c && c->length > 0 ? c->length : 0);
}

void CScr_PlayLoopSound() {
  const int n = Scr_GetNumParam(kInst);
  const int localClientNum = CScr_GetLocalClientParam(0);
  client_side_entity_t *record = CScr_GetSlotParam(localClientNum, 1);
  const char *alias = Scr_GetString(kInst, 2);
  const int fadeMs = n > 3 ? static_cast<int>(FadeSeconds(3, "playloopsound") * 1000.0f) : 0;
  // The record keeps its own copy of the alias, cut to the size of its buffer.
  I_strncpyz(record->loopAliasName, alias, sizeof(record->loopAliasName));
  const int slot = Scr_GetInt(kInst, 1);
  centity_t *cent = &record->cent;
  // The number must be set before the sound is played, because the play call below takes its
  // entity from nextState.
  if (slot >= 0 && slot < CG_CLIENT_SIDE_ENTITIES) cent->nextState.number = CG_FIRST_CLIENT_SIDE_ENTITY + slot;
  // The low 16 bits are left as they were and the high 16 take the fade in milliseconds. A fade of
  // 1.5 seconds is 1500, or 0x05DC, and gives 0x05DC0000 above the old low half.
  cent->nextState.loopSound = (cent->nextState.loopSound & 0xffff) | (fadeMs << 16);
  const int handle = CG_PlaySoundAliasByNameWithFade(alias, cent->nextState.number, cent->pose.origin, fadeMs);
  CG_ScriptNoteChannel(handle, -1);
  Log(cg_scriptSoundLog,
      CG_ScriptLogText("playloopsound %s %d %d -> %d", alias, cent->nextState.number, fadeMs, handle).c_str());
  Scr_PushInt(kInst, handle);
}

void CScr_StopLoopSound() {
  const int n = Scr_GetNumParam(kInst);
  const int localClientNum = CScr_GetLocalClientParam(0);
  client_side_entity_t *record = CScr_GetSlotParam(localClientNum, 1);
  // Without a fade parameter the loop is ended by clearing the alias and the pending one. With a
  // fade the alias stays in place and only loopSound changes.
  if (n <= 2) {
    record->loopAliasName[0] = 0;
    record->pendingLoopAlias = nullptr;
    Log(cg_scriptSoundLog, va("stoploopsound %d", record->cent.nextState.number));
    return;
  }
  const int fadeMs = static_cast<int>(FadeSeconds(2, "stoploopsound") * 1000.0f);
  int &loop = record->cent.nextState.loopSound;
  // A negative fade in the high half marks fading out, where CScr_PlayLoopSound stores a positive
  // one. For 1.5 seconds, -1500 as 16 bits is 0xFA24, giving 0xFA240000. Going through uint16_t
  // drops the extended sign bits before the shift.
  loop = (loop & 0xffff) | (static_cast<int>(static_cast<uint16_t>(static_cast<int16_t>(-fadeMs))) << 16);
  Log(cg_scriptSoundLog, va("stoploopsound %d %d", record->cent.nextState.number, -fadeMs));
}

// ---- reverb and buses ----

void CScr_SetReverb() {
  const int n = Scr_GetNumParam(kInst);
  if (n < 2 || n > 5) {
    Scr_Error("Incorrect number of parameters\n", kInst, false);
    return;
  }
  const int priority = ReverbPriority(Scr_GetString(kInst, 0));
  const std::string room = Scr_GetString(kInst, 1);
  // Left-out parameters default to dry 1, wet 0.5 and no fade.
  const float dry = n > 2 ? Scr_GetFloat(kInst, 2) : 1.0f;
  const float wet = n > 3 ? Scr_GetFloat(kInst, 3) : 0.5f;
  int fade = n > 4 ? SecondsToMs(Scr_GetFloat(kInst, 4)) : 0;
  // A negative fade, or one that rounds to less than a millisecond, becomes 0 instead of an error.
  if (fade < 1) fade = 0;
  Log(cg_scriptSoundLog, CG_ScriptLogText("setreverb %d %s %g %g %d", priority, room.c_str(), dry, wet, fade).c_str());
}

void CScr_DeactivateReverb() {
  const int n = Scr_GetNumParam(kInst);
  if (n < 1 || n > 2) {
    Scr_Error("Incorrect number of params.", kInst, false);
    return;
  }
  const int priority = ReverbPriority(Scr_GetString(kInst, 0));
  int fade = n > 1 ? SecondsToMs(Scr_GetFloat(kInst, 1)) : 0;
  if (fade < 1) fade = 0;
  Log(cg_scriptSoundLog, va("deactivatereverb %d %d", priority, fade));
}

void CScr_SetBusVolume() {
  if (!ParamCountIs(2, "SetBusVolume takes two parameters.")) return;
  const std::string bus = Scr_GetString(kInst, 0);
  const float volume = std::fmin(std::fmax(Scr_GetFloat(kInst, 1), 0.0f), 1.0f);
  bool known = false;
  // The name must match exactly, including case. An unknown bus returns below without reaching the
  // log.
  for (int i = 0; i < SND_GetBusCount(); ++i)
    if (!strcmp(SND_GetBusName(i), bus.c_str())) known = true;
  if (!known) {
    // A script may ask every frame: the unknown name is printed once in a row.
    static std::string lastUnknown;
    if (lastUnknown != bus) Com_Printf(CON_CHANNEL_SOUND, "Invalid bus %s\n", bus.c_str());
    // Only the latest unknown name is remembered: asking for A, A, B, A prints A, B, A.
    lastUnknown = bus;
    return;
  }
  Log(cg_scriptSoundLog, va("setbusvolume %s %g", bus.c_str(), volume));
}

void CScr_SetBusFadeTime() {
  if (!ParamCountIs(1, "SetBusFadeTime takes one parameters.")) return;
  const float seconds = Scr_GetFloat(kInst, 0);
  // Turns a duration into a rate per second: 4 seconds gives 0.25. Zero, negative and extremely
  // short times give 0, which also keeps the division away from zero.
  const float rate = seconds < 0.0000152879f ? 0.0f : 1.0f / seconds;
  // The built-in takes no bus name, so the one rate goes to every slot.
  for (float &r : cg_scriptBusFadeRates) r = rate;
  Log(cg_scriptSoundLog, va("setbusfadetime %g", rate));
}

void CScr_GetBusName() {
  if (!ParamCountIs(1, "GetBusName takes one parameters.")) return;
  const int index = Scr_GetInt(kInst, 0);
  // Past the defined buses there is no name.
  Scr_PushString(kInst, index >= 0 && index < SND_GetBusCount() && index < CG_SCRIPT_MAX_BUSES ? SND_GetBusName(index) : "");
}

void CScr_GetBusCount() {
  if (!ParamCountIs(0, "GetBusCount takes no parameters.")) return;
  Scr_PushInt(kInst, SND_GetBusCount());
}

// Pushes 0 whatever the script passes; no parameter is read.
void CScr_PrecacheRumble() { Scr_PushInt(kInst, 0); }

// ---- the actor animation-state table ----

const char *CG_ActorAnimStateName(int) { return ""; }
const char *CG_ActorAnimStateCategory(int) { return ""; }
