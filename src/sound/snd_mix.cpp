// Channel mixing: every frame each channel's direct gain, reverb send, pitch, low-pass level and
// output matrix are computed from its alias, its place against the nearest listener and the dvars,
// and handed to its voice.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "sound/snd_local.h"

namespace {
constexpr float kPi = 3.14159265358979f;
// 1 / 13,397.244: the speed of sound in units per second.
constexpr float kInverseSpeedOfSound = 0.000074642216f;

float Dot(const float *a, const float *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float Lerp(float a, float b, float t) { return a + t * (b - a); }
float Clamp01(float v) { return FloatClamp(v, 0, 1); }
// fmod keeps the sign of its input, so negative angles get a full turn added: -pi/2 becomes 3pi/2.
float WrapAngle(float a) {
  a = std::fmod(a, 2 * kPi);
  return a < 0 ? a + 2 * kPi : a;
}

float CurveValue(int index, float x) {
  const snd_driver_globals_t *globals = SND_CurrentGlobals();
  // No globals or an index out of range gives 1, which leaves the sound unattenuated.
  if (!globals || index < 0 || index >= SND_MAX_CURVES) return 1;
  return SND_EvaluateCurve(&globals->curves[index], x);
}

float BusVolume(int bus) {
  if (bus < 0 || bus >= SND_MAX_BUSES) return 1;
  const snd_runtime_bus_t &runtime = g_snd.buses[bus];
  const float mod = runtime.bus ? runtime.bus->volumeMod : 1;
  return g_sndMix.busSlots[g_sndMix.busSlot].buses[bus].current * runtime.current * mod;
}

float MenuCategoryVolume(int bus) {
  // The mask keeps any bus value inside the array, where BusVolume returns 1 for a bad index
  // instead.
  const snd_runtime_bus_t &runtime = g_snd.buses[bus & (SND_MAX_BUSES - 1)];
  const int category = runtime.bus ? runtime.bus->category : 0;
  const char *name = category == 1 ? "snd_menu_music" : category == 2 ? "snd_menu_voice" : "snd_menu_sfx";
  const float v = Dvar_GetFloatByName(name);
  // Squared, so a setting of 0.5 gives a gain of 0.25.
  return v * v;
}

bool IsTeammate(const snd_channel_t *channel) {
  return channel->playbackClass != 0 && SND_Is3DAlias(channel->alias) &&
         SND_IsTeammateSound(channel->listener, channel->entity & 0x3fffffff);
}

bool IsMaster(const snd_channel_t *channel) {
  return channel->master || (channel->alias->flags & SND_FLAG_MASTER);
}

void WriteVoiceMix(const snd_channel_t *channel, float lpfLevel) {
  snd_voice_mix_t &mix = g_sndVoiceMix[SND_ChannelIndex(channel)];
  memset(mix.matrix, 0, sizeof(mix.matrix));
  // The channel's matrix is flat with outputChannels entries per source: with 6 outputs, source 1
  // to output 2 is element 8. Only its first 16 elements are read; everything else keeps the zero
  // written above.
  for (int j = 0; j < channel->matrixSources && j < AUDIO_MAX_VOICE_CHANNELS; ++j)
    for (int k = 0; k < channel->outputChannels && k < AUDIO_MAX_OUTPUT_CHANNELS; ++k)
      if (j * channel->outputChannels + k < 16) mix.matrix[j][k] = channel->matrix[j * channel->outputChannels + k];
  mix.volume = channel->volume;
  mix.reverbSend = channel->reverbGain;
  mix.lpfLevel = lpfLevel;
  mix.paused = channel->paused != 0;
}

int ConfigOutputs() {
  const snd_speaker_config_t *config = SND_CurrentSpeakerConfig();
  return config ? config->outputChannels : 2;
}

// The matrix from the alias's speaker map for the sound's source-channel count.
void SpeakerMapMatrix(snd_channel_t *channel) {
  // Cleared first, because the early returns below leave a silent matrix with its dimensions
  // already set.
  memset(channel->matrix, 0, sizeof(channel->matrix));
  const int outputs = ConfigOutputs();
  const int sources = channel->sourceChannels > 0 ? channel->sourceChannels : 1;
  channel->matrixSources = sources;
  channel->outputChannels = outputs;
  const snd_driver_globals_t *globals = SND_CurrentGlobals();
  const int index = channel->alias->speakerMap;
  if (!globals || index < 0 || index >= SND_MAX_SPEAKER_MAPS) return;
  const snd_speaker_layout_t *layout = SND_FindSpeakerLayout(&globals->speakerMaps[index], sources, outputs);
  if (!layout) return;
  const snd_speaker_layout_t expanded = SND_ExpandSpeakerLayout(layout, outputs);
  memcpy(channel->matrix, expanded.gains, sizeof(channel->matrix));
}

// Only 3D aliases whose speaker map is named "default" are panned by direction; other 3D aliases
// use their map's fixed gains.
bool UsesPanner(const snd_alias_t *alias) {
  if (!SND_Is3DAlias(alias)) return false;
  const snd_driver_globals_t *globals = SND_CurrentGlobals();
  if (!globals || alias->speakerMap < 0 || alias->speakerMap >= SND_MAX_SPEAKER_MAPS) return false;
  return !I_stricmp(globals->speakerMaps[alias->speakerMap].name, "default");
}

void PannedMatrix(snd_channel_t *channel) {
  memset(channel->matrix, 0, sizeof(channel->matrix));
  const snd_speaker_config_t *config = SND_CurrentSpeakerConfig();
  const int outputs = config ? config->outputChannels : 2;
  // The panner treats the sound as mono, so the single row makes matrix[k] the gain of output k.
  channel->matrixSources = 1;
  channel->outputChannels = outputs;
  if (!config) return;
  float gains[8] = {};
  SND_ComputeSpeakerMatrix3D(config, g_snd.listeners[channel->listener], channel->origin, SND_GetOmniAmount(channel),
                             channel->alias->centerPercentage, channel->alias->lfePercentage, gains);
  for (int k = 0; k < outputs && k < 8; ++k) channel->matrix[k] = gains[k];
}
}  // namespace

float SND_EvalDistanceCurve(float d, float minDistance, float maxDistance, int innerCurve, int outerCurve) {
  // Inside the minimum distance the inner curve runs over 0 to 1, beyond it the outer one. With a
  // range of 100 to 500, distance 50 reads the inner curve at 0.5 and 300 reads the outer curve at
  // 0.5.
  if (minDistance > d) return CurveValue(innerCurve, Clamp01(d / minDistance));
  const float range = maxDistance - minDistance;
  // An empty range becomes a step: 0 at the minimum distance, 1 beyond it.
  const float x = range > 0 ? Clamp01((d - minDistance) / range) : (d > minDistance ? 1.0f : 0.0f);
  return CurveValue(outerCurve, x);
}

float SND_GetFluxGain(const snd_channel_t *channel) {
  const snd_alias_t *alias = channel->alias;
  const float *s = channel->origin, *dir = channel->direction;
  const float *l = g_snd.listeners[channel->listener].origin;
  const float ls[3] = {l[0] - s[0], l[1] - s[1], l[2] - s[2]};
  const float t = Dot(dir, ls);
  float offset[3];
  // Offset from the listener to the nearest point of the ray leaving the source along its
  // direction; for a listener behind the source that point is the source itself. The projection
  // needs a direction of unit length.
  for (int i = 0; i < 3; ++i) offset[i] = t > 0 ? l[i] - (s[i] + dir[i] * t) : ls[i];
  const float d = std::sqrt(Dot(offset, offset));
  // The outer radius is counted from the edge of the inner one. With inner 50, outer 100 and
  // distance 100, g is 0.5, and an outer level of 0.2 then gives 0.2 + 0.8 * 0.5 = 0.6.
  const float g = alias->cylOuterRadius > 0 ? Clamp01(1 - (d - alias->cylInnerRadius) / alias->cylOuterRadius)
                                            : (d <= alias->cylInnerRadius ? 1.0f : 0.0f);
  return alias->cylOuterLevel + (1 - alias->cylOuterLevel) * g;
}

// Multiplies together the factors whose bits are set. The product is not clamped here; the gain
// and reverb send built on it clamp their own results.
float SND_GetChannelVolume(const snd_channel_t *channel, uint32_t factors) {
  const snd_alias_t *alias = channel->alias;
  float v = 1;
  if (factors & SND_GAIN_VOLUME) v *= Lerp(alias->volMin, alias->volMax, channel->volumeFraction);
  if (factors & SND_GAIN_SCALE) v *= channel->volumeScale;
  if (factors & SND_GAIN_BUSES) v *= BusVolume(channel->bus);
  if (factors & SND_GAIN_DISTANCE) v *= channel->distanceGain;
  if (factors & SND_GAIN_FLUX) v *= channel->fluxGain;
  if (factors & SND_GAIN_FADE) v *= channel->fade.current * channel->fade.current;
  if (factors & SND_GAIN_MASTER) {
    // One-shot sounds of playback class 0 are not touched by the master fade, but the menu volume
    // below still applies to them.
    if (channel->playbackClass != 0 || SND_IsLoopingAlias(alias)) v *= g_snd.masterFade.current * g_snd.masterFade.current;
    // The menu's master volume enters once, here.
    const float master = Dvar_GetFloatByName("snd_menu_master");
    v *= master * master;
  }
  // Ducking blends from 1 toward the alias's slave percentage: 0.4 at a fade of 0.5 gives 0.7.
  // Master channels are exempt.
  if ((factors & SND_GAIN_SLAVE) && !IsMaster(channel))
    v *= alias->slavePercentage * g_sndMix.slave.current + (1 - g_sndMix.slave.current);
  if (factors & SND_GAIN_OCCLUSION) {
    // A higher wet/dry value takes more from the direct sound when occluded. Level 1 with wet/dry
    // 0.5 gives x = 0.75, and half occlusion then gives 0.5 + 0.5 * 0.75 = 0.875.
    const float x = Clamp01(1 - alias->occlusionLevel * alias->occlusionWetDry + 0.25f);
    const float o = channel->occlusion.current;
    v *= (1 - o) + o * x;
  }
  if (factors & SND_GAIN_SCRIPT) v *= channel->scriptVolume.current;
  if ((factors & SND_GAIN_TEAM) && IsTeammate(channel)) v *= alias->teamVolMod;
  if (factors & SND_GAIN_DRY) v *= g_sndMix.reverbSlots[g_sndMix.reverbSlot].dry.current;
  if (factors & SND_GAIN_MENU) v *= MenuCategoryVolume(channel->bus);
  if (factors & SND_GAIN_GLOBAL) v *= g_sndMix.globalAttenuation;
  return v;
}

float SND_GetChannelGain(const snd_channel_t *channel) { return Clamp01(SND_GetChannelVolume(channel, SND_GAIN_ALL)); }

float SND_GetChannelReverbSend(const snd_channel_t *channel) {
  const snd_alias_t *alias = channel->alias;
  const float y = Clamp01(alias->occlusionLevel * alias->occlusionWetDry + 0.75f);
  const float o = channel->occlusion.current;
  // SND_GAIN_REVERB leaves out the distance, occlusion and dry bits. The send supplies its own
  // versions of these: the reverb distance gain, a milder occlusion term and the wet level.
  const float g = SND_GetChannelVolume(channel, SND_GAIN_REVERB);
  return Clamp01(g * channel->reverbDistanceGain * (o * y + (1 - o)) *
                 g_sndMix.reverbSlots[g_sndMix.reverbSlot].wet.current);
}

float SND_GetChannelPitch(const snd_channel_t *channel) {
  const snd_alias_t *alias = channel->alias;
  float p = Lerp(alias->pitchMin, alias->pitchMax, channel->pitchFraction);
  if (channel->followsTimescale) {
    const int fixed = Dvar_GetIntByName("fixedtime");
    // A nonzero fixedtime replaces the product of the two timescales.
    const float t = fixed != 0 ? static_cast<float>(fixed)
                               : Dvar_GetFloatByName("timescale") * Dvar_GetFloatByName("com_timescale");
    // The dvar sets how far pitch follows time: at timescale 0.5 a value of 0.5 gives 0.75, and 0
    // leaves the pitch alone.
    p *= FloatClamp(1 + (t - 1) * Dvar_GetFloatByName("snd_pitch_timescale"), 0.01f, 2);
  }
  p *= channel->scriptPitch.current;
  if (IsTeammate(channel)) p *= alias->teamPitchMod;
  // Doppler is added after all the multiplications, so the other factors do not scale it.
  if (alias->flags & SND_FLAG_DOPPLER) p += channel->doppler.current;
  return p;
}

float SND_GetChannelLpfLevel(const snd_channel_t *channel) {
  const snd_alias_t *alias = channel->alias;
  if (!SND_Is3DAlias(alias)) return 0;
  const float d = channel->distance;
  float distancePart = 0;
  if (alias->flags & SND_FLAG_DISTANCE_LPF) {
    const float lo = Dvar_GetFloatByName("snd_dlpf_min_distance"), hi = Dvar_GetFloatByName("snd_dlpf_max_distance");
    // Over the span from min to max, so that the full level is reached at the max distance.
    if (hi > lo) distancePart = (FloatClamp(d, lo, hi) - lo) / (hi - lo) * Dvar_GetFloatByName("snd_distanceLpf");
  }
  const float occlusionPart =
      alias->occlusionLevel * channel->occlusion.current * Dvar_GetFloatByName("snd_occlusion_attenuation");
  float waterPart = 0;
  const float w = SND_ListenerWaterDepth(channel->listener) / Dvar_GetFloatByName("snd_water_occlusion_distance");
  if (w > 0) {
    // The level starts at the minimum as soon as the listener is under water and reaches the full
    // attenuation at the configured depth, then stays there.
    const float t = std::min(w, 1.0f);
    waterPart = (1 - t) * Dvar_GetFloatByName("snd_water_occlusion_minimum") +
                t * Dvar_GetFloatByName("snd_water_occlusion_attenuation");
  }
  float u = 0;
  // Big sounds are filtered less when near: with a big distance of 1000, a sound 250 away has u =
  // 0.75 and keeps a quarter of the level. Full occlusion removes this relief.
  if ((alias->flags & SND_FLAG_ISBIG) && channel->occlusion.current < 1) {
    const float big = Dvar_GetFloatByName("snd_isbig_distance");
    u = big > 0 ? 1 - FloatClamp(d, 0, big) / big : 0;
  }
  // The parts are not added; the lowest is taken, and one that does not apply is 0. Parts of 0,
  // -0.3 and -0.5 give -0.5.
  return (1 - u) * std::min(waterPart, std::min(distancePart, occlusionPart));
}

float SND_GetOmniAmount(const snd_channel_t *channel) {
  float base = Dvar_GetFloatByName("snd_omnidirectionalPercentage");
  const float omniDistance = Dvar_GetFloatByName("snd_water_omni_distance");
  const float w = omniDistance > 0 ? SND_ListenerWaterDepth(channel->listener) / omniDistance : 0;
  if (w > 0) base = std::max(base, Dvar_GetFloatByName("snd_water_omni_amount") * std::min(w, 1.0f));
  const snd_alias_t *alias = channel->alias;
  const float o = alias->envelopPercentage;
  if (std::fabs(o) <= base) return base;
  // A positive envelop value applies near the source and fades to the base with distance; a
  // negative one does the reverse. With base 0.1, value 0.5 and a span of 100 to 300, distance 200
  // gives 0.3.
  const float nearValue = o < 0 ? base : o, farValue = o < 0 ? -o : base;
  const float d = channel->distance;
  if (d <= alias->envelopMin) return nearValue;
  if (d > alias->envelopMax) return farValue;
  const float span = alias->envelopMax - alias->envelopMin;
  return span > 0 ? Lerp(nearValue, farValue, (d - alias->envelopMin) / span) : farValue;
}

void SND_EqualPowerPan(float fraction, float *first, float *second) {
  // The squares of cosine and sine add up to 1, so total power stays level across the pan; the
  // middle gives about 0.707 each. Clamping the results removes the tiny negative cosine that
  // rounding can leave at fraction 1.
  fraction = Clamp01(fraction);
  *first = Clamp01(std::cos(fraction * kPi / 2));
  *second = Clamp01(std::sin(fraction * kPi / 2));
}

void SND_ComputeSpeakerMatrix3D(const snd_speaker_config_t *config, const snd_listener_state_t &listener,
                                const float *origin, float omni, float centerPercentage, float lfePercentage,
                                float *gains) {
  const int outputs = std::min(config->outputChannels, 8);
  const int count = std::min(config->speakerCount, 8);
  float speaker[8] = {};
  const float dx = origin[0] - listener.origin[0], dy = origin[1] - listener.origin[1];
  const float horizontal = std::sqrt(dx * dx + dy * dy);
  // Measured clockwise from the listener's forward axis, as the speaker angles are.
  const float angle = WrapAngle(std::atan2(listener.axes[0][1], listener.axes[0][0]) - std::atan2(dy, dx));
  // Within 10 units horizontally the pan blends into an even spread, as direction means little
  // there: at 4 units h is 0.6. Height is ignored, so a sound straight overhead is fully even.
  const float h = 1 - Clamp01(horizontal * 0.1f);
  if (h < 1) {
    if (count == 1) {
      speaker[0] = 1;
    } else if (count == 2) {
      // The quarter turn puts hard left at 0 and hard right at pi, so f runs from the first
      // speaker to the second. Front and back both land on 0.5.
      const float b = WrapAngle(angle + kPi / 2);
      const float f = (b <= kPi ? b : 2 * kPi - b) / kPi;
      speaker[0] = Clamp01(Clamp01(std::cos(f * kPi / 2)) + omni);
      speaker[1] = Clamp01(Clamp01(std::sin(f * kPi / 2)) + omni);
    } else {
      for (int i = 0; i < count; ++i) {
        const int next = (i + 1) % count;
        const float a0 = WrapAngle(config->speakers[i].angle), a1 = WrapAngle(config->speakers[next].angle);
        // Neighbouring table entries must be neighbours clockwise, as each arc runs from one
        // speaker to the next. An arc over the front adds a turn: 330 to 30 degrees is 60, and a
        // source at 0 lies halfway.
        const float arc = a1 > a0 ? a1 - a0 : a1 + 2 * kPi - a0;
        const float into = WrapAngle(angle - a0);
        if (into > arc) continue;
        float first, second;
        SND_EqualPowerPan(arc > 0 ? Clamp01(into / arc) : 0, &first, &second);
        speaker[i] = first;
        speaker[next] = second;
        break;
      }
    }
  }
  // Equal gains whose squares add up to 1 over all outputs: 4 outputs get 0.5 each.
  const float uniform = std::sqrt(1.0f / static_cast<float>(outputs > 0 ? outputs : 1));
  float sum = 0;
  for (int i = 0; i < count; ++i) {
    speaker[i] = (1 - h) * speaker[i] + h * uniform;
    sum += speaker[i] * speaker[i];
  }
  const float u = Clamp01(std::sqrt(sum));
  // Moves each speaker toward the root of the total power. Gains of 0.6 and 0.8 give u = 1, so an
  // omni amount of 0.25 turns them into 0.7 and 0.85.
  for (int i = 0; i < count; ++i) speaker[i] = (1 - omni) * speaker[i] + omni * u;
  for (int k = 0; k < outputs; ++k) {
    gains[k] = 0;
    const uint32_t bit = 1u << k;
    if (!(config->channelMask & bit)) continue;
    for (int i = 0; i < count; ++i)
      if (static_cast<uint32_t>(config->speakers[i].channelBit) == bit) gains[k] = speaker[i];
    // Output 2 gets at least the center percentage, while output 3 takes the LFE percentage
    // whatever the panning gave it. Both need their bit in the channel mask.
    if (k == 2) gains[k] = std::max(gains[k], centerPercentage);
    if (k == 3) gains[k] = lfePercentage;
  }
}

void SND_UpdateChannel3D(snd_channel_t *channel, float dt) {
  const snd_alias_t *alias = channel->alias;
  if (!alias) return;
  const int index = SND_ChannelIndex(channel);
  if (dt > 0 && channel->startDelay <= 0 && channel->state != 1) {
    SND_FadeValue(&channel->fade, dt);
    // Both values must be silent: a fade-in starting at 0 has a higher target and goes on. After
    // the stop the channel must not be used further here.
    if (channel->fade.current < SND_EPSILON && channel->fade.target < SND_EPSILON) {
      SND_StopChannel(index);
      return;
    }
  }
  // Asked again on each update until a length is known.
  if (channel->length <= 0 && !SND_IsLoopingAlias(alias)) channel->length = SND_GetChannelLength(index);
  SND_FadeValue(&channel->scriptVolume, dt);
  SND_FadeValue(&channel->scriptPitch, dt);
  channel->distance = -1;
  channel->fluxGain = 1;
  if (!SND_Is3DAlias(alias)) {
    channel->distanceGain = 1;
    channel->reverbDistanceGain = alias->reverbSend;
    channel->distance = 0;
    channel->occlusion.current = channel->occlusion.target = 0;
    channel->listener = 0;
    if (channel->state == 2 && channel->sourceChannels > 0) SpeakerMapMatrix(channel);
  } else {
    // With dt of 0 the channel keeps the position it already has.
    if (dt > 0) SND_PlaceChannel(channel, nullptr);
    if (channel->positionMode != 2) {
      const float *at = g_snd.listeners[channel->listener].origin;
      // Points from the source to the listener, so approaching motion raises the pitch. The
      // listener is still the one from the previous update; the nearest is chosen again only after
      // the move.
      float v[3] = {at[0] - channel->origin[0], at[1] - channel->origin[1], at[2] - channel->origin[2]};
      const float squared = Dot(v, v);
      // Avoids dividing by zero when the source sits on the listener; the old target then stays.
      if (squared > SND_EPSILON) {
        const float length = std::sqrt(squared);
        for (float &c : v) c /= length;
        channel->doppler.target =
            Dot(channel->entityVelocity, v) * Dvar_GetFloatByName("snd_dopplerScale") * kInverseSpeedOfSound;
        // A rate of 0 jumps straight to the target instead of fading from a stale value.
        if (channel->doppler.rate == 0) channel->doppler.current = channel->doppler.target;
      }
      SND_FadeValue(&channel->doppler, dt);
    }
    if (!channel->paused)
      for (int i = 0; i < 3; ++i) channel->origin[i] += channel->moveVelocity[i] * dt;
    // The flux gain below needs an axis, so a sound without a direction takes its entity's first
    // axis.
    if (Dot(channel->direction, channel->direction) < SND_EPSILON)
      memcpy(channel->direction, channel->entityAxes[0], sizeof(channel->direction));
    channel->listener = SND_NearestListener(channel->origin);
    const float *at = g_snd.listeners[channel->listener].origin;
    const float x = channel->origin[0] - at[0], y = channel->origin[1] - at[1], z = channel->origin[2] - at[2];
    channel->distance = std::sqrt(x * x + y * y + z * z);
    channel->distanceGain = SND_EvalDistanceCurve(channel->distance, alias->distMin, alias->distMax,
                                                  alias->volumeMinFalloffCurve, alias->volumeFalloffCurve);
    // An outer level of 1 would give a gain of 1 at any distance, so the work is skipped.
    if (alias->cylOuterLevel != 1) channel->fluxGain = SND_GetFluxGain(channel);
    channel->reverbDistanceGain = SND_EvalDistanceCurve(channel->distance, alias->distMin, alias->distReverbMax,
                                                        alias->reverbMinFalloffCurve, alias->reverbFalloffCurve) *
                                  alias->reverbSend;
    SND_FadeValue(&channel->occlusion, dt);
    channel->priority = SND_GetAliasPriority(alias, SND_GetAliasCloseness(alias, channel->origin));
    // Priority and distance stay current for channels in other states, but no matrix or voice mix
    // is written for them.
    if (channel->state != 2) return;
    if (UsesPanner(alias)) {
      // Once per sound, at its start, rather than every frame.
      if (channel->sourceChannels > 1 && dt == 0)
        Com_PrintError(CON_CHANNEL_SOUND, "Sound alias %s is 3d but has a multichannel asset\n", alias->aliasName);
      PannedMatrix(channel);
    } else {
      SpeakerMapMatrix(channel);
    }
  }
  // Comes last because both gains read the distance, flux and occlusion values set above, and the
  // voice mix copies the finished volume, send and matrix.
  channel->volume = SND_GetChannelGain(channel);
  channel->reverbGain = SND_GetChannelReverbSend(channel);
  WriteVoiceMix(channel, SND_GetChannelLpfLevel(channel));
}
