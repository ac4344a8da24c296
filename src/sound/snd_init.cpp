// The sound runtime's start, reset and stop, its dvars, the speaker configurations and the
// "snd_playLocal" command.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "sound/snd_local.h"

// Brings the sound engine up, returns it to a neutral state between levels and takes it down
// again, with g_snd as the state that these steps share. SND_Init loads the tables, registers the
// dvars, then calls SND_InitOutput to find a device; the buses, fades, console command and
// occlusion thread follow only if that set g_snd.started. SND_ResetRuntime and SND_ShutdownRuntime
// look at the same flag to decide how much there is to undo. The speaker functions tie one dvar's
// integer to a row of a fixed table, so the dvar's name list and the table must stay in step.
snd_runtime_t g_snd;

namespace {
using speaker_config_t = snd_speaker_config_t;
// Radians per degree: multiplying converts to radians, dividing converts back, as PlayLocal_f does
// with the listener's yaw.
constexpr float kDeg = 0.017453292f;
// A row's position is the value of the snd_speakerConfiguration dvar, so rows keep the order of
// g_speakerNames. They also run from few output channels to many, which lets
// SND_UpdateSpeakerConfigNames cut the list short without renumbering it. The last number before
// each list is its count of speakers, each a bit of the row's mask with an angle in radians. A
// mask may hold bits that have no entry: 0x3f includes 0x8, which is in no list.
const speaker_config_t kSpeakerConfigs[] = {
    {"Mono", 0x4, 1, 1, 1, {{0x4, 0}}},
    {"Stereo", 0x3, 2, 2, 2, {{0x1, 315 * kDeg}, {0x2, 45 * kDeg}}},
    {"5.1 No Center 3D", 0x3f, 6, 6, 4, {{0x1, 315 * kDeg}, {0x2, 45 * kDeg}, {0x20, 117 * kDeg}, {0x10, 225 * kDeg}}},
    {"5.1",
     0x3f,
     6,
     6,
     5,
     {{0x1, 315 * kDeg}, {0x4, 0}, {0x2, 45 * kDeg}, {0x20, 117 * kDeg}, {0x10, 225 * kDeg}}},
    {"7.1",
     0xff,
     8,
     6,
     7,
     {{0x1, 315 * kDeg},
      {0x4, 0},
      {0x2, 45 * kDeg},
      {0x20, 110 * kDeg},
      {0x80, 117 * kDeg},
      {0x40, 225 * kDeg},
      {0x10, 250 * kDeg}}},
};
constexpr int kSpeakerConfigCount = 5;
// The full list in table order, ended by a null pointer; a new configuration needs its name here
// at the same index as its row.
const char *g_speakerNames[kSpeakerConfigCount + 1] = {"Mono", "Stereo", "5.1 No Center 3D", "5.1", "7.1", nullptr};
// The names that fit the present output, rebuilt by SND_UpdateSpeakerConfigNames; the extra
// element leaves room for the null end when all five fit.
const char *g_speakerNamesNow[kSpeakerConfigCount + 1];
const char *const kDraw3D[] = {"Off", "Targets", "Names", "Verbose", nullptr};

// Kept outside g_snd so that the reset in SND_ShutdownRuntime does not clear it: a later SND_Init
// then finds the stream thread already started and spawns no second one.
bool g_streamThreadStarted;
cmd_function_s g_playLocalCommand;

// Null until RegisterDvars has run, so the functions that read it test it first and either return
// or fall back to index 1, stereo.
const dvar_t *snd_speakerConfiguration;

// Either of these two settings keeps the sound engine from starting, and makes SND_ShutdownRuntime
// return at once.
bool DisablingDvars() {
  return Dvar_GetIntByName("g_connectpaths") != 0 || Dvar_GetBoolByName("r_reflectionProbeGenerate");
}

// SND_Init calls this even when sound will not run, so the dvars exist in either case. It must
// come before SND_InitOutput, because the speaker configuration can't be selected until its dvar
// is there.
void RegisterDvars() {
  Dvar_RegisterBool("snd_errorOnMissing", false, 0, "Cause a Com_Error if a sound file is missing.");
  Dvar_RegisterBool("snd_reportSndAliasErrors", false, 0, "show missing alias errors.");
  Dvar_RegisterFloat("snd_slaveFadeInTime", 0.15f, 0, 5, 0x81, "the time in seconds for slave fade in");
  Dvar_RegisterFloat("snd_slaveFadeOutTime", 0.25f, 0, 5, 0x81, "the time in seconds for slave fade out");
  Dvar_RegisterEnum("snd_draw3D", const_cast<const char **>(kDraw3D), 0, 0x80,
                    "Draw the position and info of world sounds");
  Dvar_RegisterInt("snd_levelFadeTime", 250, 0, 5000, 0x81,
                   "The amout of time in milliseconds for all audio to fade in at the start of a level");
  Dvar_RegisterBool("snd_losOcclusion", true, 0x81, "occlusion based off of LOS");
  Dvar_RegisterFloat("snd_realDelay", 0.5f, 0, 10, 0x81, "turn on 'realistic' sound delay");
  Dvar_RegisterFloat("snd_distanceLpf", -30, -60, 0, 0x81, "max distance lpf level");
  Dvar_RegisterFloat("snd_omnidirectionalPercentage", 0, 0, 1, 0x81,
                     "Percentage of sound volume that is 'directionless'");
  Dvar_RegisterFloat("snd_dopplerScale", 25, -200, 100, 0x81, "global doppler ratio");
  Dvar_RegisterFloat("snd_dopplerRate", 2.75f, 0.01f, 20, 0x81, "global doppler lerp rate");
  Dvar_RegisterFloat("snd_dlpf_max_distance", 3000, 100, 10000, 0x81, "max distance for distance lpf");
  Dvar_RegisterFloat("snd_dlpf_min_distance", 800, 100, 10000, 0x81, "min distance for distance lpf");
  Dvar_RegisterFloat("snd_occlusion_attenuation", -45, -80, 0, 0x81, "maxiumum occlusion attenuation");
  Dvar_RegisterFloat("snd_occlusion_rate", 40, 0.01f, 100, 0x81, "snd occlusion rate");
  Dvar_RegisterFloat("snd_occlusion_cull_distance", 2000, 0, 10000, 0x81,
                     "distance at which we don't do occlusion at start");
  Dvar_RegisterFloat("snd_flux_separation", 0.3f, 0, 1, 0x81,
                     "separation of L/R flux elements, 0 none, 1 180 deg, not linear in angle");
  Dvar_RegisterFloat("snd_playing_priority_boost", 10, 0, 100, 0x81, "priority penalty for new sounds");
  Dvar_RegisterFloat("snd_water_occlusion_attenuation", -30, -80, 0, 0x81, "in water attenuation");
  Dvar_RegisterFloat("snd_water_occlusion_distance", 60, 1, 10000, 0x81,
                     "max distance from surface for water occlusion");
  Dvar_RegisterFloat("snd_water_occlusion_minimum", -8, -1000, 1000, 0x81,
                     "min distance from surface for water occlusion");
  Dvar_RegisterFloat("snd_water_pitch_distance", 30, 0, 1000, 0x81, "max distance for underwater pitch changes");
  Dvar_RegisterFloat("snd_water_pitch_amount", 0.9f, 0, 2, 0x81, "pitch amount at max distance underwater");
  Dvar_RegisterFloat("snd_water_omni_distance", 60, 0, 1000, 0x81, "max distance for undewater omni");
  Dvar_RegisterFloat("snd_water_omni_amount", 0.5f, 0, 1, 0x81, "omni amount at max distance underwater");
  Dvar_RegisterBool("snd_skip_muted_sounds", false, 0x81, "skip muted sounds");
  Dvar_RegisterFloat("snd_pitch_timescale", 0, -2, 2, 0x81, "pitch scalar by timescale");
  Dvar_RegisterFloat("snd_menu_voice", 1, 0, 1, 0x1, "options menu voice");
  Dvar_RegisterFloat("snd_menu_music", 1, 0, 1, 0x1, "options menu music");
  Dvar_RegisterFloat("snd_menu_sfx", 1, 0, 1, 0x1, "options menu sfx");
  // Registered twice: the second registration only gives the one master volume its description.
  Dvar_RegisterFloat("snd_menu_master", 1, 0, 1, 0x1, "options menu master");
  Dvar_RegisterFloat("snd_menu_master", 1, 0, 1, 0x1, "Game sound master volume");
  Dvar_RegisterFloat("snd_cinematicVolumeScale", 1, 0, 1, 0x1, "Scales the volume of Bink videos.");
  Dvar_RegisterFloat("snd_isbig_distance", 1000, 0, 10000, 0x81,
                     "distance where isbig doesn't make a difference in occlusion");
  Dvar_RegisterFloat("snd_global_attenuation", -5, -60, 0, 0x81, "global constant attenuation of all sounds");
  // The pointer is kept because later code writes the chosen index straight into the dvar. The
  // default 1 is "Stereo" in g_speakerNames.
  snd_speakerConfiguration =
      Dvar_RegisterEnum("snd_speakerConfiguration", g_speakerNames, 1, 0x240, "Speaker configuration");
  Dvar_RegisterBool("snd_touchStreamFilesOnLoad", false, 0x1, "Check whether stream sound files exist while loading");
  Dvar_RegisterBool("snd_force51", false, 0x10, "Forces 5.1 audio");
  Dvar_RegisterBool("snd_force71", false, 0x10, "Forces 7.1 audio");
}

void RefreshBusPausable() {
  // A bus with no definition behind it counts as pausable. The flags are copies, so this has to
  // run again after the bus pointers change.
  for (snd_runtime_bus_t &bus : g_snd.buses) bus.pausable = bus.bus ? bus.bus->pausable != 0 : true;
}

void InitBuses() {
  const snd_driver_globals_t *globals = SND_CurrentGlobals();
  // Every slot is pointed at its definition, while the loop below gives levels only to the buses
  // that SND_GetBusCount reports.
  if (globals)
    for (int i = 0; i < SND_MAX_BUSES; ++i) g_snd.buses[i].bus = &globals->buses[i];
  const int count = SND_GetBusCount();
  g_snd.voiceBus = 0;
  for (int i = 0; i < count; ++i) {
    snd_runtime_bus_t &bus = g_snd.buses[i];
    // Target and current start equal, so a bus begins at full level with no fade to run.
    bus.target = 1;
    bus.current = 1;
    bus.rate = 2;
    // The comparison ignores case. With no match voiceBus stays 0, and if several buses matched
    // the last would win.
    if (globals && !I_stricmp(globals->buses[i].name, "voice")) g_snd.voiceBus = i;
  }
}

void RaiseRuntimeBuses() {
  for (snd_runtime_bus_t &bus : g_snd.buses) {
    // A rate of 0 marks a bus that has no fade speed yet, so it jumps to full level. The others
    // keep their current level and move to 1 from there: one at 0.5 starts its climb at 0.5.
    if (bus.rate == 0) bus.current = 1;
    bus.target = 1;
    bus.rate = 2;
  }
}

// The device search and the output: without a device noDevice stays set and the runtime does not
// start.
bool InitDevice() {
  SND_InitXAudio2();
  if (g_snd.noDevice) return false;
  if (!SND_InitMixer()) {
    // A mixer that fails is treated like a missing device, which is what makes SND_InitOutput
    // leave started false.
    g_snd.noDevice = true;
    return false;
  }
  // Copied only once the mixer is up; SND_OutputChannels reports this copy.
  g_snd.outputChannels = g_sndOutput.outputChannels;
  return true;
}

// A star labelled with the alias, kept for 200 frames in the client's debug lists.
void DrawPlayLocalStar(const float *at, float size, const char *label) {
  constexpr int frames = 200;
  const float color[4] = {0.7f, 0.7f, 1, 1};
  // Both client callbacks are optional, and the lines and the label are tested separately.
  if (snd_clientServices.addDebugLine)
    for (int axis = 0; axis < 3; ++axis) {
      float a[3] = {at[0], at[1], at[2]}, b[3] = {at[0], at[1], at[2]};
      // Each axis gets one line through the point, 10 * size long: size 0.5 reaches 2.5 units to
      // either side, size 1.5 reaches 7.5.
      a[axis] -= 5 * size;
      b[axis] += 5 * size;
      snd_clientServices.addDebugLine(a, b, color, 0, frames);
    }
  if (snd_clientServices.addDebugString) snd_clientServices.addDebugString(at, color, size, label, frames);
}

void PlayLocal_f() {
  const int argc = Cmd_Argc();
  // argc counts the command itself, so 2 to 5 means an alias and up to three numbers. Numbers left
  // out default to 100 units away, straight ahead and level; atof turns text that is no number
  // into 0.
  if (argc < 2 || argc > 5) {
    Com_Printf(CON_CHANNEL_SOUND, "USAGE: %s <sndalias> [<dist> <yaw> <pitch>]\n", Cmd_GetArg(0));
    return;
  }
  const char *name = Cmd_GetArg(1);
  const float distance = argc > 2 ? static_cast<float>(atof(Cmd_GetArg(2))) : 100.0f;
  const float yaw = argc > 3 ? static_cast<float>(atof(Cmd_GetArg(3))) : 0.0f;
  const float pitch = argc > 4 ? static_cast<float>(atof(Cmd_GetArg(4))) : 0.0f;
  const snd_alias_t *alias = SND_FindAlias(name, 0);
  if (!alias) {
    Com_Printf(CON_CHANNEL_SOUND, "Couldn't find sound alias \"%s\".\n", name);
    return;
  }
  const snd_listener_state_t &listener = g_snd.listeners[0];
  // The heading comes from the x and y of the first listener's forward axis, so the listener's own
  // pitch plays no part in the placing.
  const float listenerYaw = atan2f(listener.axes[0][1], listener.axes[0][0]) / kDeg;
  // Yaw is subtracted, so positive values turn clockwise seen from above. For a listener facing
  // +x, distance 100 and yaw 90 give h = -90 degrees and an offset of (0, -100, 0).
  const float h = (listenerYaw - yaw) * kDeg;
  const float v = -pitch * kDeg;
  // The sign of pitch is turned twice, in v and in the z term, so a positive pitch raises the
  // sound: pitch 90 at distance 100 puts it 100 units above the listener.
  float position[3] = {cosf(v) * cosf(h) * distance, cosf(v) * sinf(h) * distance, -sinf(v) * distance};
  for (int i = 0; i < 3; ++i) position[i] += listener.origin[i];
  snd_occlusion_cache_t cache{};
  // Class 0: the command auditions aliases at the menus too, where the client fades the game's
  // sounds (classes 1 and 2) out.
  SND_PlayAliasInternal(alias, alias, 0, 1, SND_ENTITY_WORLD, position, nullptr, 0, 0, false, true, 0, nullptr, &cache);
  Com_Printf(CON_CHANNEL_SOUND, "Playing local sound alias \"%s\" at (%.2f, %.2f, %.2f).\n", name,
             static_cast<double>(position[0]), static_cast<double>(position[1]), static_cast<double>(position[2]));
  DrawPlayLocalStar(position, distance < 400 ? 0.5f : 1.5f, name);
}
}  // namespace

bool SND_Disabled() { return DisablingDvars(); }

// Takes the first row with exactly this channel count, so 6 selects index 2, "5.1 No Center 3D",
// and not index 3. A count that no row has leaves the dvar as it was.
void SND_SelectSpeakerConfiguration(int outputChannels) {
  auto *dvar = const_cast<dvar_t *>(snd_speakerConfiguration);
  if (!dvar) return;
  for (int i = 0; i < kSpeakerConfigCount; ++i)
    if (kSpeakerConfigs[i].outputChannels == outputChannels) {
      // Current and latched are written together so that no older latched value is left waiting to
      // replace the choice.
      dvar->current.integer = dvar->latched.integer = i;
      return;
    }
}

const snd_speaker_config_t *SND_SpeakerConfig(int index) {
  return index >= 0 && index < kSpeakerConfigCount ? &kSpeakerConfigs[index] : nullptr;
}

// Does not return null: a missing dvar or an index outside the table gives the stereo row.
const snd_speaker_config_t *SND_CurrentSpeakerConfig() {
  const int index = snd_speakerConfiguration ? snd_speakerConfiguration->current.integer : 1;
  return SND_SpeakerConfig(index) ? SND_SpeakerConfig(index) : &kSpeakerConfigs[1];
}

// The fallback of 2 agrees with the stereo row that SND_CurrentSpeakerConfig falls back to.
int SND_SpeakerOutputChannels() {
  const int index = snd_speakerConfiguration ? snd_speakerConfiguration->current.integer : 1;
  return index >= 0 && index < kSpeakerConfigCount ? kSpeakerConfigs[index].outputChannels : 2;
}

bool SND_IsStarted() { return g_snd.started; }
int SND_OutputChannels() { return g_snd.started ? g_snd.outputChannels : 0; }

// Narrows the dvar's choices to what the output can carry, then puts its values back within the
// shorter list. With 2 output channels the list is "Mono" and "Stereo", and a current value of 3
// becomes 1.
void SND_UpdateSpeakerConfigNames(int outputChannels) {
  int count = 0;
  for (const speaker_config_t &config : kSpeakerConfigs)
    if (config.outputChannels <= outputChannels) g_speakerNamesNow[count++] = config.name;
  g_speakerNamesNow[count] = nullptr;
  auto *dvar = const_cast<dvar_t *>(snd_speakerConfiguration);
  if (!dvar) return;
  // Read before the domain changes, so the values checked below are the ones from before the call,
  // whatever it does to the dvar.
  const int current = dvar->current.integer, reset = dvar->reset.integer;
  Dvar_UpdateEnumDomain(dvar, count ? g_speakerNamesNow : g_speakerNames);
  // When not even mono fits, the full list is in force and the values are left alone.
  if (!count) return;
  if (current < 0 || current >= count) dvar->current.integer = dvar->latched.integer = count - 1;
  else dvar->current.integer = dvar->latched.integer = current;
  if (reset < 0 || reset >= count) dvar->reset.integer = count - 1;
}

// The result is true even without a device, so callers must look at g_snd.started to learn whether
// sound runs. The device search happens before the disabling dvars are tested.
bool SND_InitOutput() {
  InitDevice();
  if (!DisablingDvars()) {
    g_snd.started = !g_snd.noDevice;
    g_snd.localChannelCount = 16;
    g_snd.worldChannelCount = 44;
    g_snd.streamChannelCount = 10;
    if (!g_streamThreadStarted && !Sys_ThreadExists(THREAD_STREAM)) {
      Sys_SpawnStreamThread(Sys_StreamThreadMain);
    }
    g_streamThreadStarted = true;
  }
  return true;
}

void SND_Init() {
  SND_ClearAliasCache();
  // Static because g_snd.buses keeps pointers into the current globals long after SND_Init
  // returns.
  static snd_driver_globals_t s_globals;
  // noDevice may still be set from an earlier start that failed, in which case this call only
  // clears the alias cache and registers the dvars.
  const bool runs = !DisablingDvars() && !g_snd.noDevice;
  if (runs) {
    Com_Printf(CON_CHANNEL_SOUND, "\n------- sound system initialization -------\n");
    SND_InitStreamMemory();
    // A fast file that carries the tables gives them; without one the table files do, rather than
    // a start-up that waits for an asset no zone brings.
    if (Dvar_GetBoolByName("useFastFile") && !DB_IsXAssetDefault(ASSET_TYPE_SNDDRIVER_GLOBALS, "singleton")) {
      SND_SetCurrentGlobals(DB_FindXAssetHeader(ASSET_TYPE_SNDDRIVER_GLOBALS, "singleton", true, -1).sndDriverGlobals);
    } else {
      SND_LoadGlobals(&s_globals);
      SND_SetCurrentGlobals(&s_globals);
    }
    if (!SND_FindReverbRoom("default")) Com_PrintError(CON_CHANNEL_SOUND, "ERROR: Default reverb patch was not defined\n");
    memset(g_snd.channelNameHash, 0, sizeof(g_snd.channelNameHash));
    g_snd.outputMayStart = true;
  }
  RegisterDvars();
  if (runs) {
    g_snd.reverbSlot = 0;
    // A missing "default" room was only reported above, so reverbRoom can be null from here on.
    g_snd.reverbRoom = SND_FindReverbRoom("default");
    g_snd.paused = false;
    g_snd.busVolumeSlot = 0;
  }
  // What follows needs a running output. On this return the console command, the enabled event and
  // the occlusion thread are all left out.
  if (!runs || !SND_InitOutput() || !g_snd.started) return;
  InitBuses();
  SND_InitMixState();
  Voice_Init();
  SND_ResetSimulations();
  g_snd.masterFade = snd_fade_t{1, 1, 1};
  g_snd.time = Sys_Milliseconds();
  // Equal to the start time, so the first loop refresh interval is counted from now and not from
  // zero.
  g_snd.lastLoopRefreshTime = g_snd.time;
  g_snd.slaveFade[0] = g_snd.slaveFade[1] = 0;
  g_snd.slaveFadeRate = 0.01f;
  // Must follow InitBuses, which sets the bus pointers that this reads.
  RefreshBusPausable();
  Cmd_AddCommand("snd_playLocal", PlayLocal_f, &g_playLocalCommand);
  // The stream thread serves no wake-up before this.
  Sys_StreamEvent(STREAM_EVENT_ENABLED)->Set();
  SND_StartOcclusionThread();
  Com_Printf(CON_CHANNEL_SOUND, "------- sound system successfully initialized -------\n");
}

void SND_ResetRuntime() {
  if (!g_snd.started) return;
  SND_ClearAliasCache();
  g_snd.masterFade.target = 1;
  // Only target and rate change, so the master level climbs from wherever a fade had left it.
  g_snd.masterFade.rate = 4;
  RefreshBusPausable();
  // A map change ends the game's sounds; menu sounds (class 0) play on.
  for (int c = 0; c < SND_MAX_CHANNELS; ++c) {
    const int playbackClass = g_snd.chaninfo[c].playbackClass;
    if (SND_IsChannelActive(c) && (playbackClass == 1 || playbackClass == 2)) SND_StopChannel(c);
  }
  SND_Update();
  SND_ResetOcclusion();
  SND_ResetSimulations();
  // Current is not touched here, so a lowered bus rises back to full level without a jump.
  for (snd_runtime_bus_t &bus : g_snd.buses) {
    bus.rate = 2;
    bus.target = 1;
  }
  g_snd.busVolumeSlot = 0;
}

// Unlike SND_ResetRuntime, this stops sounds through SND_StopSounds without choosing by playback
// class itself, and it raises buses that have no rate yet to full level at once.
void SND_FadeInLevel() {
  SND_StopSounds(0);
  RefreshBusPausable();
  RaiseRuntimeBuses();
  SND_ResetSimulations();
  SND_ClearAliasCache();
  g_snd.masterFade.target = 1;
  g_snd.masterFade.rate = 4;
}

void SND_ShutdownRuntime() {
  if (DisablingDvars()) return;
  if (!g_snd.started) {
    // A search that found no device still started the engine.
    SND_ShutdownXAudio2();
    return;
  }
  // Streams stop with their channels; a load the stream thread has begun ends before the files close.
  for (int c = SND_FIRST_STREAM_CHANNEL; c < SND_MAX_CHANNELS; ++c) SND_StopChannel(c);
  SND_CloseStreamFiles();
  for (int kind = 0; kind < SND_ALIAS_KINDS; ++kind)
    if (SND_AliasKindLoaded(kind)) SND_UnloadSoundAliases(kind);
  Cmd_RemoveCommand("snd_playLocal");
  SND_StopOcclusionThread();
  SND_ClearSwimAliases();
  SND_ShutdownXAudio2();
  // Comes last because it wipes the state of everything stopped above, started included; a later
  // SND_Init then builds it anew.
  g_snd = snd_runtime_t{};
}

float SND_MasterFadeTarget() { return g_snd.masterFade.target; }
float SND_MasterFadeRate() { return g_snd.masterFade.rate; }
// Sets where the master fade is heading and how fast, and leaves the current level to move there
// from its present value.
void SND_SetMasterFade(float target, float rate) {
  g_snd.masterFade.target = target;
  g_snd.masterFade.rate = rate;
}

