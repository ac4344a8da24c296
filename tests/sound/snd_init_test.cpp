// The sound runtime's start-up: its texts and order, its dvars, the disabled forms, the speaker
// configurations and the local play command.
#include <string>

#include "snd_test_support.h"

namespace {
using sndtest::SoundFiles;

// Drives the start-up by hand instead of in SetUp, so a test can choose the device's channel count
// and read exactly what SND_Init prints.
class SoundInit : public SoundFiles {
 protected:
  // The runtime goes down first, while what the base class set up is still there. The null device
  // then returns to two channels and g_snd is emptied, so a test that ran with no device or
  // changed the state leaves nothing to the next one.
  void TearDown() override {
    SND_ShutdownRuntime();
    sndtest::UseNullDevice(2);
    g_snd = snd_runtime_t{};
    SoundFiles::TearDown();
  }
  // Capturing begins just before SND_Init, so text printed by WriteGlobals or Start is not in the
  // result. The device is chosen before SND_Init too, and a channel count of 0 stands for no
  // device.
  std::string Init(int channels = 2) {
    WriteGlobals();
    Start();
    sndtest::UseNullDevice(channels);
    PrintCapture capture;
    SND_Init();
    return capture.Text();
  }
};

TEST_F(SoundInit, StartsWithItsTextsInOrder) {
  const std::string printed = Init();
  // The whole text is compared, so one more line printed during a good start-up fails here.
  EXPECT_EQ(printed,
            "\n------- sound system initialization -------\n------- sound system successfully initialized -------\n");
  EXPECT_TRUE(SND_IsStarted());
  EXPECT_EQ(g_snd.localChannelCount, 16);
  EXPECT_EQ(g_snd.worldChannelCount, 44);
  EXPECT_EQ(g_snd.streamChannelCount, 10);
  EXPECT_EQ(g_snd.masterFade.current, 1.0f);
  EXPECT_EQ(SND_GetBusCount(), 3);
  EXPECT_EQ(g_snd.voiceBus, 2);
  EXPECT_FALSE(g_snd.buses[1].pausable);
  EXPECT_TRUE(g_snd.buses[0].pausable);
  ASSERT_TRUE(g_snd.reverbRoom);
  EXPECT_STREQ(g_snd.reverbRoom->name, "default");
  EXPECT_TRUE(Cmd_FindCommand("snd_playLocal"));
  EXPECT_TRUE(Dvar_FindVar("snd_autoSim"));
  SND_ResetRuntime();
  // A target of 1 at 4 per second takes 250 ms from silence to full, which agrees with
  // snd_levelFadeTime's default of 250.
  EXPECT_EQ(g_snd.masterFade.target, 1.0f);
  EXPECT_EQ(g_snd.masterFade.rate, 4.0f);
  SND_ShutdownRuntime();
  EXPECT_FALSE(SND_IsStarted());
  // The command has to go with the runtime; it is absent again after the shutdown although it was
  // found above.
  EXPECT_FALSE(Cmd_FindCommand("snd_playLocal"));
}

TEST_F(SoundInit, EveryDvarWithItsDefaultRangeFlagsAndDescription) {
  Init();
  // One row shape serves all dvar types. The floats hold whole numbers for the int dvar, an index
  // for an enum and 0 or 1 for a bool. For bools and enums min and max are just fillers and are
  // not compared.
  struct Row {
    const char *name;
    dvar_type_t type;
    float def, min, max;
    int flags;
    const char *description;
  } rows[] = {
      {"snd_errorOnMissing", DVAR_TYPE_BOOL, 0, 0, 0, 0, "Cause a Com_Error if a sound file is missing."},
      {"snd_reportSndAliasErrors", DVAR_TYPE_BOOL, 0, 0, 0, 0, "show missing alias errors."},
      {"snd_slaveFadeInTime", DVAR_TYPE_FLOAT, 0.15f, 0, 5, 0x81, "the time in seconds for slave fade in"},
      {"snd_slaveFadeOutTime", DVAR_TYPE_FLOAT, 0.25f, 0, 5, 0x81, "the time in seconds for slave fade out"},
      {"snd_draw3D", DVAR_TYPE_ENUM, 0, 0, 0, 0x80, "Draw the position and info of world sounds"},
      {"snd_levelFadeTime", DVAR_TYPE_INT, 250, 0, 5000, 0x81,
       "The amout of time in milliseconds for all audio to fade in at the start of a level"},
      {"snd_losOcclusion", DVAR_TYPE_BOOL, 1, 0, 0, 0x81, "occlusion based off of LOS"},
      {"snd_realDelay", DVAR_TYPE_FLOAT, 0.5f, 0, 10, 0x81, "turn on 'realistic' sound delay"},
      {"snd_distanceLpf", DVAR_TYPE_FLOAT, -30, -60, 0, 0x81, "max distance lpf level"},
      {"snd_omnidirectionalPercentage", DVAR_TYPE_FLOAT, 0, 0, 1, 0x81, "Percentage of sound volume that is 'directionless'"},
      {"snd_dopplerScale", DVAR_TYPE_FLOAT, 25, -200, 100, 0x81, "global doppler ratio"},
      {"snd_dopplerRate", DVAR_TYPE_FLOAT, 2.75f, 0.01f, 20, 0x81, "global doppler lerp rate"},
      {"snd_dlpf_max_distance", DVAR_TYPE_FLOAT, 3000, 100, 10000, 0x81, "max distance for distance lpf"},
      {"snd_dlpf_min_distance", DVAR_TYPE_FLOAT, 800, 100, 10000, 0x81, "min distance for distance lpf"},
      {"snd_occlusion_attenuation", DVAR_TYPE_FLOAT, -45, -80, 0, 0x81, "maxiumum occlusion attenuation"},
      {"snd_occlusion_rate", DVAR_TYPE_FLOAT, 40, 0.01f, 100, 0x81, "snd occlusion rate"},
      {"snd_occlusion_cull_distance", DVAR_TYPE_FLOAT, 2000, 0, 10000, 0x81, "distance at which we don't do occlusion at start"},
      {"snd_flux_separation", DVAR_TYPE_FLOAT, 0.3f, 0, 1, 0x81,
       "separation of L/R flux elements, 0 none, 1 180 deg, not linear in angle"},
      {"snd_playing_priority_boost", DVAR_TYPE_FLOAT, 10, 0, 100, 0x81, "priority penalty for new sounds"},
      {"snd_water_occlusion_attenuation", DVAR_TYPE_FLOAT, -30, -80, 0, 0x81, "in water attenuation"},
      {"snd_water_occlusion_distance", DVAR_TYPE_FLOAT, 60, 1, 10000, 0x81, "max distance from surface for water occlusion"},
      {"snd_water_occlusion_minimum", DVAR_TYPE_FLOAT, -8, -1000, 1000, 0x81, "min distance from surface for water occlusion"},
      {"snd_water_pitch_distance", DVAR_TYPE_FLOAT, 30, 0, 1000, 0x81, "max distance for underwater pitch changes"},
      {"snd_water_pitch_amount", DVAR_TYPE_FLOAT, 0.9f, 0, 2, 0x81, "pitch amount at max distance underwater"},
      {"snd_water_omni_distance", DVAR_TYPE_FLOAT, 60, 0, 1000, 0x81, "max distance for undewater omni"},
      {"snd_water_omni_amount", DVAR_TYPE_FLOAT, 0.5f, 0, 1, 0x81, "omni amount at max distance underwater"},
      {"snd_skip_muted_sounds", DVAR_TYPE_BOOL, 0, 0, 0, 0x81, "skip muted sounds"},
      {"snd_pitch_timescale", DVAR_TYPE_FLOAT, 0, -2, 2, 0x81, "pitch scalar by timescale"},
      {"snd_menu_voice", DVAR_TYPE_FLOAT, 1, 0, 1, 0x1, "options menu voice"},
      {"snd_menu_music", DVAR_TYPE_FLOAT, 1, 0, 1, 0x1, "options menu music"},
      {"snd_menu_sfx", DVAR_TYPE_FLOAT, 1, 0, 1, 0x1, "options menu sfx"},
      {"snd_menu_master", DVAR_TYPE_FLOAT, 1, 0, 1, 0x1, "Game sound master volume"},
      {"snd_cinematicVolumeScale", DVAR_TYPE_FLOAT, 1, 0, 1, 0x1, "Scales the volume of Bink videos."},
      {"snd_isbig_distance", DVAR_TYPE_FLOAT, 1000, 0, 10000, 0x81, "distance where isbig doesn't make a difference in occlusion"},
      {"snd_global_attenuation", DVAR_TYPE_FLOAT, -5, -60, 0, 0x81, "global constant attenuation of all sounds"},
      {"snd_speakerConfiguration", DVAR_TYPE_ENUM, 1, 0, 0, 0x240, "Speaker configuration"},
      {"snd_touchStreamFilesOnLoad", DVAR_TYPE_BOOL, 0, 0, 0, 0x1, "Check whether stream sound files exist while loading"},
      {"snd_force51", DVAR_TYPE_BOOL, 0, 0, 0, 0x10, "Forces 5.1 audio"},
      {"snd_force71", DVAR_TYPE_BOOL, 0, 0, 0, 0x10, "Forces 7.1 audio"},
      {"snd_autoSim", DVAR_TYPE_BOOL, 1, 0, 0, 0x80, "turn on client side simulation of automatic gun sounds"},
  };
  for (const Row &row : rows) {
    const dvar_t *d = Dvar_FindVar(row.name);
    ASSERT_TRUE(d) << row.name;
    EXPECT_EQ(d->type, row.type) << row.name;
    // Only the low ten bits are compared, so a higher bit may be set on the dvar without failing
    // the row. The largest value in the table, 0x240, fits in the mask.
    EXPECT_EQ(d->flags & 0x3ff, row.flags) << row.name;
    EXPECT_STREQ(d->description, row.description) << row.name;
    // The type decides which member of the value and of the domain may be read. It was checked
    // above with EXPECT, which does not stop the test, so after a type mismatch the comparisons
    // below mean little.
    switch (row.type) {
      case DVAR_TYPE_BOOL:
        EXPECT_EQ(d->reset.enabled, row.def != 0) << row.name;
        break;
      case DVAR_TYPE_FLOAT:
        // The reset value is the registered default. It is read in place of the current value,
        // which may have been set to something else since.
        EXPECT_FLOAT_EQ(d->reset.value, row.def) << row.name;
        EXPECT_FLOAT_EQ(d->domain.value.min, row.min) << row.name;
        EXPECT_FLOAT_EQ(d->domain.value.max, row.max) << row.name;
        break;
      case DVAR_TYPE_INT:
        EXPECT_EQ(d->reset.integer, static_cast<int>(row.def)) << row.name;
        EXPECT_EQ(d->domain.integer.min, static_cast<int>(row.min)) << row.name;
        EXPECT_EQ(d->domain.integer.max, static_cast<int>(row.max)) << row.name;
        break;
      default:
        // The enums land here and their default is an index into their names: 0 for snd_draw3D and
        // 1 for snd_speakerConfiguration.
        EXPECT_EQ(d->reset.integer, static_cast<int>(row.def)) << row.name;
    }
  }
  const dvar_t *draw = Dvar_FindVar("snd_draw3D");
  // This is an ASSERT because the next line reads index 3, which exists only when there are four
  // names.
  ASSERT_EQ(draw->domain.enumeration.stringCount, 4);
  EXPECT_STREQ(draw->domain.enumeration.strings[3], "Verbose");
}

TEST_F(SoundInit, WithoutADeviceOrUnderConnectPathsTheDvarsExistAndNothingPlays) {
  // The first pass has no device, the second has a good two-channel device but g_connectpaths set,
  // so each pass has one single reason to stay silent.
  for (int disabled : {0, 1}) {
    // In the first pass nothing has been started yet, so this also relies on a shutdown being
    // harmless before any start-up.
    SND_ShutdownRuntime();
    g_snd = snd_runtime_t{};
    // The dvar must hold 1 before Init runs, because SND_Init decides there whether to go on.
    if (disabled) Dvar_RegisterInt("g_connectpaths", 1, 0, 3, 0, "");
    const std::string printed = Init(disabled ? 2 : 0);
    if (disabled) {
      // Under connect paths not even the opening line is printed. Without a device the opening
      // line appears and only the success line is left out.
      EXPECT_EQ(printed, "");
    } else {
      EXPECT_NE(printed.find("------- sound system initialization -------"), std::string::npos);
      EXPECT_EQ(printed.find("successfully"), std::string::npos);
    }
    EXPECT_FALSE(SND_IsStarted());
    EXPECT_TRUE(Dvar_FindVar("snd_menu_master"));
    EXPECT_FALSE(Cmd_FindCommand("snd_playLocal"));
    EXPECT_EQ(SND_GetBusCount(), 0);
    snd_alias_t alias{};
    const float at[3] = {};
    // -1 is the handle for "nothing was played". A zeroed alias will do, since the call is
    // expected to give up without starting a channel.
    EXPECT_EQ(SND_PlaySoundAlias(&alias, 1022, at), -1);
    // Dvars outlive the pass, so a value left at 1 would keep the sound of later tests from
    // starting.
    if (disabled) Dvar_SetIntByName("g_connectpaths", 0);
    // Pairs with the Start inside Init, so the next pass can start again.
    box_.Stop();
  }
}

TEST_F(SoundInit, StartUpReservesTheStreamMemoryOnceAndLetsTheStreamThreadServe) {
  // Without a device the memory is reserved but the stream thread is not let go.
  Sys_StreamEvent(STREAM_EVENT_ENABLED)->Reset();
  // The event was reset just before, so finding it unset shows that this start-up did not set it,
  // whatever an earlier test left behind.
  Init(0);
  EXPECT_FALSE(Sys_StreamEvent(STREAM_EVENT_ENABLED)->IsSet());
  SND_ShutdownRuntime();
  g_snd = snd_runtime_t{};
  box_.Stop();
  Init();
  EXPECT_TRUE(Sys_StreamEvent(STREAM_EVENT_ENABLED)->IsSet());
  const snd_stream_memory_t memory = SND_StreamMemory();
  ASSERT_TRUE(memory.windows && memory.streamRecords && memory.windowRecords);
  const uint8_t *base = g_physicalMemory.buf;
  // Alignment is measured as an offset from the start of the physical memory: 4096 bytes for the
  // windows and 128 for both record buffers.
  EXPECT_EQ((memory.windows - base) % 4096, 0);
  EXPECT_EQ((memory.streamRecords - base) % 128, 0);
  EXPECT_EQ((memory.windowRecords - base) % 128, 0);
  // From the top of the stack downward, each buffer whole below the one before.
  EXPECT_LE(memory.windows + SND_STREAM_WINDOW_BYTES, base + g_physicalMemory.size);
  EXPECT_LE(memory.streamRecords + SND_STREAM_RECORD_BYTES, memory.windows);
  EXPECT_LE(memory.windowRecords + SND_STREAM_WINDOW_RECORD_BYTES, memory.streamRecords);
  // The high stack's position is an offset that falls as memory is taken, so it must be at or
  // below the lowest buffer. If it were higher, a later allocation could overlap the window
  // records.
  EXPECT_LE(g_physicalMemory.prim[PHYS_ALLOC_HIGH].pos, static_cast<size_t>(memory.windowRecords - base));
  // A second start-up keeps the buffers and takes nothing more from the stack.
  const size_t high = g_physicalMemory.prim[PHYS_ALLOC_HIGH].pos;
  SND_ShutdownRuntime();
  g_snd = snd_runtime_t{};
  box_.Stop();
  Init();
  EXPECT_EQ(SND_StreamMemory().windows, memory.windows);
  // Clearing g_snd does not forget the buffers. Equality matters here: a second reservation would
  // have moved the position further down at every restart.
  EXPECT_EQ(g_physicalMemory.prim[PHYS_ALLOC_HIGH].pos, high);
}

TEST_F(SoundInit, SpeakerNamesFollowTheDeviceChannels) {
  Init();
  struct Case {
    int channels;
    std::vector<std::string> names;
  } cases[] = {
      {1, {"Mono"}},
      {2, {"Mono", "Stereo"}},
      {6, {"Mono", "Stereo", "5.1 No Center 3D", "5.1"}},
      {8, {"Mono", "Stereo", "5.1 No Center 3D", "5.1", "7.1"}},
  };
  const dvar_t *d = Dvar_FindVar("snd_speakerConfiguration");
  for (const Case &c : cases) {
    // The names are replaced on the registered dvar without a new start-up, so the pointer taken
    // above stays good through all cases.
    SND_UpdateSpeakerConfigNames(c.channels);
    std::vector<std::string> names;
    for (int i = 0; i < d->domain.enumeration.stringCount; ++i) names.emplace_back(d->domain.enumeration.strings[i]);
    EXPECT_EQ(names, c.names) << c.channels;
  }
  // A saved "5.1" on a stereo device falls back to the last name that fits.
  SND_UpdateSpeakerConfigNames(8);
  Dvar_SetFromStringByName("snd_speakerConfiguration", "5.1");
  EXPECT_EQ(d->current.integer, 3);
  // Index 3 no longer exists once the list is down to "Mono" and "Stereo", so the value moves to
  // the last index, 1.
  SND_UpdateSpeakerConfigNames(2);
  EXPECT_STREQ(Dvar_GetStringByName("snd_speakerConfiguration"), "Stereo");
}

TEST_F(SoundInit, PlayLocalUsageAndUnknownAliases) {
  Write("sound/ui/click.wav", "c");
  Write("soundaliases/ui.csv", "name,file,spatialized\nclick,ui/click.wav,2d\nwhere,ui/click.wav,3d\n");
  Init();
  SND_LoadSoundAliases("menu", 0);
  // Left out, the distance is 100 and both angles are 0. With 200 90 0 the point is 200 units
  // along -y, which is to the right; x prints as -0.00 because the cosine of 90 degrees comes out
  // as a tiny negative number in float. Four numbers after the alias are one too many and give the
  // usage text. The spatialized alias warns about the missing listener and still reports its
  // position.
  struct Case {
    const char *command, *printed;
  } cases[] = {
      {"snd_playLocal", "USAGE: snd_playLocal <sndalias> [<dist> <yaw> <pitch>]\n"},
      {"snd_playLocal click 1 2 3 4", "USAGE: snd_playLocal <sndalias> [<dist> <yaw> <pitch>]\n"},
      {"snd_playLocal nothing", "Couldn't find sound alias \"nothing\".\n"},
      {"snd_playLocal click", "Playing local sound alias \"click\" at (100.00, 0.00, 0.00).\n"},
      {"snd_playLocal click 200 90 0", "Playing local sound alias \"click\" at (-0.00, -200.00, 0.00).\n"},
      {"snd_playLocal where",
       "attempted to play spatialized alias 'where' while there is no active listener. Most likely this means you "
       "tried to play a spatialized sound while not in a level.\n"
       "Playing local sound alias \"where\" at (100.00, 0.00, 0.00).\n"},
  };
  for (const Case &c : cases) {
    // A new capture for each command keeps one case's text out of the next comparison.
    PrintCapture capture;
    Cmd_ExecuteSingleCommand(0, 0, c.command);
    EXPECT_EQ(capture.Text(), c.printed) << c.command;
  }
  // Undoes the load of kind 0 above while the runtime is still up; TearDown does not unload
  // aliases itself.
  SND_UnloadSoundAliases(0);
}
}  // namespace
