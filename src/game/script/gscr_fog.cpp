// The level's audio-visual mood: music and sound-volume commands, the ambient track, exponential
// and volumetric fog, the cull distance and the vision sets (configstrings that later joiners get
// with the game state); and for one player the depth of field and the vision-set blend.
#include <cmath>

#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "game/script/gscr_entity_methods.h"
#include "game/script/gscr_functions.h"
#include "game/script/gscr_player_local.h"
#include "server/server_public.h"
#include "universal/universal_public.h"

namespace {

constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;
constexpr int CS_CULL_DIST = 6;
// Used when a script gives a vision set without a transition time.
constexpr int kDefaultVisionTransitionMs = 1000;
// The near blur must lie between this and kNearBlurMax. The far blur may go down to kFarBlurMin
// but never above the near blur chosen in the same call.
constexpr float kNearBlurMin = 4.0f;
constexpr float kNearBlurMax = 10.0f;
constexpr float kFarBlurMin = 0.0f;

// Seconds to milliseconds, to the nearest (a tiny bias keeps exact halves from going both ways).
int TruncatedMs(float seconds) { return HeldMs(seconds * 1000.0f); }

// Client number -1 addresses every client. This is a one-time command, not a configstring, so it
// leaves no state for players who join later.
void SendToAll(const char *text) { SV_GameSendServerCommand(-1, SV_CMD_RELIABLE, text); }

// The values of the common fog step, all checked before anything changes.
struct fog_t {
  float start;
  // One divided by the halfway distance. It stays 0 until the caller has proved that distance
  // positive.
  float inverseHalfway;
  // One divided by the halfway height, or 0 for fog without a height falloff, as setExpFog leaves
  // it.
  float heightTerm;
  float baseHeight;
  float color[3];
  // In seconds; SetFog turns it into milliseconds when it writes the text.
  float transition;
};

// Checks only start, colours and transition. The halfway values must be checked by the caller,
// which has to do it before dividing by them. The name is the built-in's, for the error text.
bool FogValuesValid(const char *name, const fog_t &fog) {
  if (fog.start < 0.0f) {
    Scr_ErrorF(kInst, false, "%s: near distance must be >= 0", name);
    return false;
  }
  for (float c : fog.color) {
    if (c < 0.0f || c > 1.0f) {
      Scr_ErrorF(kInst, false, "%s: red/green/blue color components must be in the range [0, 1]", name);
      return false;
    }
  }
  if (fog.transition < 0.0f) {
    Scr_ErrorF(kInst, false, "%s: transition time must be >= 0 seconds", name);
    return false;
  }
  return true;
}

void SetFog(const fog_t &fog) {
  // The order of the eight numbers is the format its readers depend on. The transition goes out as
  // whole milliseconds, so 1.5 seconds is written as 1500.
  G_SetFogText(va("%g %g %g %g %g %g %g %.0f", fog.start, fog.inverseHalfway, fog.heightTerm, fog.baseHeight,
                  fog.color[0], fog.color[1], fog.color[2], fog.transition * 1000.0f));
}

void VisionSet(int index, const char *usage) {
  const int count = Scr_GetNumParam(kInst);
  if (count != 1 && count != 2) {
    Scr_Error(usage, kInst, false);
    return;
  }
  const char *name = Scr_GetString(kInst, 0);
  const int transition = count == 2 ? GScr_SecondsToMs(Scr_GetFloat(kInst, 1)) : kDefaultVisionTransitionMs;
  // Covers both reads above, so the configstring keeps its old value if the name or the time was
  // bad.
  if (GScr_ErrorPending()) return;
  // The quotes keep the name a single field even if it is empty or contains a space, and the
  // precision limits how much of a long name is written.
  SV_SetConfigstring(index, va("\"%.*s\" %i", G_SHOWN_TEXT, name, transition));
}

float FloatParam(unsigned int index) { return Scr_GetFloat(kInst, index); }

// The optional fade time of the stop built-ins in ms (0 without it); false after the usage error
// (more than one parameter) or the negative-time error.
bool OptionalFadeMs(const char *usage, const char *negative, int *fade) {
  // On the usage error the fade is not written at all, so callers may read it only after a true
  // result.
  const int count = Scr_GetNumParam(kInst);
  if (count > 1) {
    Scr_Error(usage, kInst, false);
    return false;
  }
  *fade = count ? GScr_SecondsToMs(FloatParam(0)) : 0;
  // A failed read is reported by its own error; returning here keeps the negative-time error from
  // being added to it.
  if (GScr_ErrorPending()) return false;
  if (*fade >= 0) return true;
  Scr_Error(negative, kInst, false);
  return false;
}

}  // namespace

void GScr_MusicPlay() {
  const char *alias = Scr_GetString(kInst, 0);
  // The precision limits how much of the alias goes into the command, so a long script string
  // can't fill it.
  if (!GScr_ErrorPending()) SendToAll(va("%c %.*s 1", 'o', G_SHOWN_TEXT, alias));
}

void GScr_MusicStop() {
  int fade;
  if (OptionalFadeMs("USAGE: musicStop([fadetime]);\n", "musicStop: fade time must be >= 0\n", &fade))
    SendToAll(va("%c %i", 'p', fade));
}

void GScr_SoundFade() {
  const float volume = FloatParam(0);
  // Without a second parameter the time is 0. Any parameters after the second are ignored, not
  // refused.
  const int time = Scr_GetNumParam(kInst) > 1 ? TruncatedMs(FloatParam(1)) : 0;
  if (!GScr_ErrorPending()) SendToAll(va("%c %f %i\n", 'q', volume, time));
}

void GScr_AmbientPlay() {
  const int count = Scr_GetNumParam(kInst);
  if (count != 1 && count != 2) {
    Scr_Error("USAGE: ambientPlay(alias_name, <fadetime>);\n", kInst, false);
    return;
  }
  const int fade = count == 2 ? GScr_SecondsToMs(FloatParam(1)) : 0;
  const char *alias = Scr_GetString(kInst, 0);
  if (GScr_ErrorPending()) return;
  // An empty alias would write a string with an empty name, so silence has to be asked for through
  // ambientStop.
  if (!*alias) {
    Scr_Error("ambientPlay: alias name cannot be the empty string... use stop or fade version\n", kInst, false);
    return;
  }
  if (fade < 0) {
    Scr_Error("ambientPlay: fade time must be >= 0\n", kInst, false);
    return;
  }
  // Stores the level time at which the fade ends, not its length: 2000 ms at level time 50000
  // gives 52000, so a later reader can tell that it is over. The sum is made in 64 bits and then
  // brought into int range, because two large ints could overflow.
  SV_SetConfigstring(CS_AMBIENT, va("n\\%.*s\\t\\%i", G_SHOWN_TEXT, alias, HeldInt(int64_t{fade} + level.time)));
}

void GScr_AmbientStop() {
  int fade;
  // Writes only the time key. With no n key the string names no track, which is what sets a stop
  // apart from a play.
  if (OptionalFadeMs("USAGE: ambientStop(<fadetime>);\n", "ambientStop: fade time must be >= 0\n", &fade))
    SV_SetConfigstring(CS_AMBIENT, va("t\\%i", HeldInt(int64_t{fade} + level.time)));
}

void GScr_SetExpFog() {
  if (Scr_GetNumParam(kInst) != 6) {
    Scr_Error("Incorrect number of parameters\nUSAGE: setExpFog(<startDist>, <halfwayDist>, <red>, <green>, "
              "<blue>, <transition time>)\n",
              kInst, false);
    return;
  }
  const float start = FloatParam(0);
  const float halfway = FloatParam(1);
  // The inverse distance is left at 0 here because the halfway distance has not been checked yet;
  // dividing first could mean dividing by zero.
  fog_t fog{start, 0.0f, 0.0f, 0.0f, {FloatParam(2), FloatParam(3), FloatParam(4)}, FloatParam(5)};
  if (GScr_ErrorPending()) return;
  if (start < 0.0f) {
    Scr_Error("setExpFog: startDist must be greater or equal to 0", kInst, false);
    return;
  }
  // The negated form also refuses a value that is not a number, which a plain test for zero or
  // less would let through.
  if (!(halfway > 0.0f)) {
    Scr_Error("setExpFog: halfwayDist must be greater than 0", kInst, false);
    return;
  }
  // A halfway distance of 500 gives 0.002.
  fog.inverseHalfway = 1.0f / halfway;
  // Every value is checked before the read-only record of the last fog changes.
  if (!FogValuesValid("setExpFog", fog)) return;
  // These dvars keep the distances as the script gave them, while the fog text carries the inverse
  // of the halfway distance.
  Dvar_SetColor(Dvar_FindVar("g_fogColorReadOnly"), fog.color[0], fog.color[1], fog.color[2]);
  Dvar_SetFloat(Dvar_FindVar("g_fogStartDistReadOnly"), start);
  Dvar_SetFloat(Dvar_FindVar("g_fogHalfDistReadOnly"), halfway);
  SetFog(fog);
}

void GScr_SetVolFog() {
  if (Scr_GetNumParam(kInst) != 8) {
    Scr_Error("Incorrect number of parameters\nUSAGE: setVolFog(<startDist>, <halfwayDist>, <halfwayHeight>, "
              "<baseHeight>, <red>, <green>, <blue>, <transition time>)\n",
              kInst, false);
    return;
  }
  const float start = FloatParam(0);
  const float halfway = FloatParam(1);
  const float halfwayHeight = FloatParam(2);
  // The base height comes straight from the script and has no range check, since a height may be
  // negative. The two zeros are filled in below.
  fog_t fog{start, 0.0f, 0.0f, FloatParam(3), {FloatParam(4), FloatParam(5), FloatParam(6)}, FloatParam(7)};
  if (GScr_ErrorPending()) return;
  if (start < 0.0f) {
    Scr_Error("setVolFog: startDist must be greater or equal to 0", kInst, false);
    return;
  }
  if (!(halfway > 0.0f)) {
    Scr_Error("setVolFog: halfwayDist must be greater than 0", kInst, false);
    return;
  }
  // Zero is allowed here, unlike for the halfway distance, because the height term below has a
  // case for it.
  if (halfwayHeight < 0.0f) {
    Scr_Error("setVolFog: halfwayHeight must be greater or equal to 0", kInst, false);
    return;
  }
  fog.inverseHalfway = 1.0f / halfway;
  // Heights under 1 give no falloff instead of a very steep one: 200 gives 0.005, while 0.5 gives
  // 0 and not 2. This also keeps 0 out of the division.
  fog.heightTerm = halfwayHeight >= 1.0f ? 1.0f / halfwayHeight : 0.0f;
  if (FogValuesValid("setVolFog", fog)) SetFog(fog);
}

void GScr_SetCullDist() {
  if (Scr_GetNumParam(kInst) != 1) {
    Scr_Error("Incorrect number of parameters\n", kInst, false);
    return;
  }
  const float distance = FloatParam(0);
  // Kept as a configstring so that players who join later get the distance as well.
  if (!GScr_ErrorPending()) SV_SetConfigstring(CS_CULL_DIST, va("%g", distance));
}

void GScr_VisionSetNaked() { VisionSet(CS_VISION_NAKED, "USAGE: VisionSetNaked( <visionset name>, <transition time> )\n"); }
void GScr_VisionSetNight() { VisionSet(CS_VISION_NIGHT, "USAGE: VisionSetNight( <visionset name>, <transition time> )\n"); }

void GScr_SetDepthOfField(scr_entref_t ref) {
  gentity *ent = GScr_GetPlayerEntity(ref);
  if (!ent) return;
  if (Scr_GetNumParam(kInst) != 6) {
    Scr_Error("Incorrect number of parameters\n", kInst, false);
    return;
  }
  float v[6];
  for (unsigned int i = 0; i < 6; ++i) v[i] = FloatParam(i);
  if (GScr_ErrorPending()) return;
  // These are references into the array, so the zeroing further down changes the values that are
  // finally stored. The blurs are copies because they are only read.
  float &nearStart = v[0], &nearEnd = v[1], &farStart = v[2], &farEnd = v[3];
  const float nearBlur = v[4], farBlur = v[5];
  const char *const negative[] = {"near start must be >= 0", "near end must be >= 0", "far start must be >= 0",
                                  "far end must be >= 0"};
  // The index is also the script's parameter number, so the messages must stay in the same order
  // as the four distances.
  for (unsigned int i = 0; i < 4; ++i) {
    if (v[i] < 0.0f) {
      Scr_ParamError(i, negative[i], kInst);
      return;
    }
  }
  if (nearBlur < kNearBlurMin || nearBlur > kNearBlurMax) {
    Scr_ParamErrorF(4, kInst, "near blur should be between %g and %g", kNearBlurMin, kNearBlurMax);
    return;
  }
  // Checked after the near blur, which is this value's upper limit: with a near blur of 6, a far
  // blur of 6 passes and 7 is refused.
  if (farBlur < kFarBlurMin || farBlur > nearBlur) {
    Scr_ParamErrorF(5, kInst, "far blur should be >= %g and <= near blur", kFarBlurMin);
    return;
  }
  // A near range with no length switches near blur off. It must come before the far check, which
  // compares with the near end: near 100 to 50 becomes 0 to 0, and a far start of 20 is then
  // accepted.
  if (!(nearStart < nearEnd)) nearStart = nearEnd = 0.0f;
  if (farStart >= farEnd || farBlur == 0.0f) {
    farStart = farEnd = 0.0f;
  } else if (farStart < nearEnd) {
    Scr_ParamError(2,
                   "far start must be >= near end, or far depth of field should be disabled with far start >= far "
                   "end or far blur == 0",
                   kInst);
    return;
  }
  // Reached only when all six values have passed, so a refused call leaves the player's old
  // settings whole.
  player_state_t &ps = ent->client->ps;
  ps.dofNearStart = nearStart;
  ps.dofNearEnd = nearEnd;
  ps.dofFarStart = farStart;
  ps.dofFarEnd = farEnd;
  ps.dofNearBlur = nearBlur;
  ps.dofFarBlur = farBlur;
}

void GScr_SetViewModelDepthOfField(scr_entref_t ref) {
  gentity *ent = GScr_GetPlayerEntity(ref);
  if (!ent) return;
  const float start = FloatParam(0);
  const float end = FloatParam(1);
  if (GScr_ErrorPending()) return;
  if (start < 0.0f) {
    Scr_ParamError(0, "start must be >= 0", kInst);
    return;
  }
  if (end < 0.0f) {
    Scr_ParamError(1, "end must be >= 0", kInst);
    return;
  }
  // An end at or before the start is no error; it switches the effect off by storing 0 for both.
  const bool enabled = end > start;
  ent->client->ps.dofViewmodelStart = enabled ? start : 0.0f;
  ent->client->ps.dofViewmodelEnd = enabled ? end : 0.0f;
}

void GScr_VisionSetLerpRatio(scr_entref_t ref) {
  gentity *ent = GScr_GetEntityOfMethod(ref);
  if (!ent) return;
  // Tested here because GScr_GetEntityOfMethod accepts any entity, while the ratio lives in the
  // player state.
  if (!ent->client) {
    Scr_Error("USAGE: Must be called on a client\n", kInst, false);
    return;
  }
  const float ratio = FloatParam(0);
  if (GScr_ErrorPending()) return;
  // Out-of-range ratios are clamped without an error: 1.7 is stored as 1 and -0.2 as 0.
  ent->client->ps.visionSetLerpRatio = ratio < 0.0f ? 0.0f : (ratio > 1.0f ? 1.0f : ratio);
}
