// Channel mixing on the null device with a constant-amplitude tone: distance and cylinder curves,
// the gain chain's factors (bus slots, master fade, ducking, team, menu volumes, global
// attenuation), pitch, low-pass levels, 3-D panning and the reverb slots.
#include <cmath>
#include <string>
#include <vector>

#include "snd_play_fixture.h"

namespace {
using sndtest::SoundPlay;

constexpr float kPi = 3.14159265358979f;
// The default snd_global_attenuation of -5 dB as a factor: 10^(-5/20) is about 0.562. Nearly every
// expected gain below is multiplied by it.
const float kAttenuation = std::pow(10.0f, -0.25f);

const char *kHeader =
    "name,file,spatialized,loop,bus,vol_min,vol_max,dist_min,dist_max,dist_reverb_max,masterslave,team_vol_mod,"
    "team_pitch_mod,cyl_inner_radius,cyl_outer_radius,cyl_outer_level,doppler,reverb_send,volume_min_falloff_curve\n";

// The sfx bus has a volumeMod of 1 and so drops out of the expected gains, while music brings a
// factor of 0.8. Their categories let the menu volumes act on one without the other.
const char *kMixBuses =
    "name,volumeMod,maxVoices,restricted,pausable,stopOnDeath,isMusic,category,voiceLimitType\n"
    "sfx,1,70,unrestricted,pause,no,no,sfx,none\n"
    "music,0.8,70,unrestricted,nopause,no,yes,music,none\n";

// Each curve is eight x,y pairs, with the last one repeated as padding. "default" falls as 1 - x,
// "defaultmin" is 1 throughout, and "rampup" rises as 0.2 + 0.4x. The expected gains are worked
// out from these lines.
std::string Curves() {
  return "default,0,1,0.2,0.8,0.4,0.6,0.6,0.4,0.8,0.2,1,0,1,0,1,0\n"
         "defaultmin,0,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1\n"
         "rampup,0,0.2,1,0.6,1,0.6,1,0.6,1,0.6,1,0.6,1,0.6,1,0.6\n";
}

class SoundMix : public SoundPlay {
 protected:
  // Curves and the tone file are put in place before Begin, which loads them. The rows must follow
  // the column order of kHeader.
  void BeginMix(const std::string &rows) {
    globals_["curves.csv"] = Curves();
    WriteBytes("sound/t/ten.wav", sndtest::ToneWave(480000));
    Begin(std::string(kHeader) + rows, kMixBuses);
  }
  void TearDown() override {
    // alias_ is a member of the fixture, so the channel gets its loaded alias back before the base
    // class shuts things down.
    if (owned_) owned_->alias = original_;
    SoundPlay::TearDown();
  }
  static snd_channel_t *Channel(int handle) { return SND_FindChannelByHandle(handle); }
  // Plays the alias 100 units ahead and points its channel at a copy of it that the test may
  // change; the channel gets its own alias back at the end.
  snd_channel_t *PlayWithOwnAlias(const char *name) {
    const int handle = Play(name, 100, 0);
    Frame();
    // Only one channel at a time can have its own alias, because TearDown restores a single one.
    // Null is returned when the sound did not start, and nothing needs restoring then.
    owned_ = Channel(handle);
    if (!owned_) return nullptr;
    original_ = owned_->alias;
    alias_ = *original_;
    owned_->alias = &alias_;
    return owned_;
  }
  snd_channel_t *owned_ = nullptr;
  const snd_alias_t *original_ = nullptr;
  snd_alias_t alias_{};
  // A channel that is gone reads as -1, which no gain can equal, so the comparison fails instead
  // of following a null pointer.
  static float Gain(int handle) { return Channel(handle) ? Channel(handle)->volume : -1.0f; }
};

TEST_F(SoundMix, DistanceCurvesTakeTheInnerCurveBelowTheMinimumAndTheOuterAbove) {
  BeginMix("x,t/tone.wav,3d,,sfx,1,1,100,500,,,,,,,,,,\n");
  const int outer = SND_FindCurveIndex("default"), inner = SND_FindCurveIndex("rampup");
  ASSERT_GE(outer, 0);
  ASSERT_GE(inner, 0);
  // At 300 the outer curve is read at (300 - 100) / (500 - 100) = 0.5, giving 1 - 0.5. At 50 the
  // inner one is read at 50 / 100 = 0.5, giving 0.2 + 0.4 * 0.5 = 0.4. The distance of 150 with
  // equal limits checks that no division by a zero span takes place.
  struct Case {
    float d, min, max, expected;
  } cases[] = {
      {50, 100, 500, 0.4f},    // inner at 0.5
      {0, 100, 500, 0.2f},     // inner at 0
      {100, 100, 500, 1.0f},   // outer at 0
      {300, 100, 500, 0.5f},   // outer at 0.5
      {900, 100, 500, 0.0f},   // outer clamped at 1
      {0, 0, 500, 1.0f},       // a minimum of 0 always takes the outer curve
      {250, 0, 500, 0.5f},
      {150, 100, 100, 0.0f},   // no span: past the minimum is the outer curve's end
  };
  for (const Case &c : cases)
    EXPECT_NEAR(SND_EvalDistanceCurve(c.d, c.min, c.max, inner, outer), c.expected, 1e-5f)
        << c.d << " " << c.min << " " << c.max;
}

TEST_F(SoundMix, ThreeDGainFollowsTheDistanceCurveAndTheCylinder) {
  BeginMix(
      "far,t/long.wav,3d,,sfx,0.8,0.8,100,500,,,,,,,,,,rampup\n"
      "line,t/long.wav,3d,,sfx,1,1,1000,2000,,,,,10,100,0.25,,,\n");
  // For "far" at 450 the outer curve is read at 350 / 400 = 0.875 and leaves 0.125. The "line"
  // positions are all nearer than their minimum of 1000, so distance takes nothing away and only
  // the cylinder shapes the gain; 0.625 is midway between 1 inside and the outer level 0.25.
  struct Case {
    const char *alias;
    float x, y, gain;
  } cases[] = {
      {"far", 300, 0, 0.8f * 0.5f}, {"far", 50, 0, 0.8f * 0.4f}, {"far", 450, 0, 0.8f * 0.125f},
      // Ahead of the line's start the listener is 60 units off the line: halfway out of the cylinder.
      {"line", -200, 60, 0.625f},
      // Behind it the distance is to the start itself, outside the cylinder.
      {"line", 200, 60, 0.25f},
  };
  for (const Case &c : cases) {
    const int handle = Play(c.alias, c.x, c.y);
    ASSERT_NE(handle, -1);
    Frame();
    EXPECT_NEAR(Gain(handle), c.gain * kAttenuation, 1e-5f) << c.alias << " at " << c.x << "," << c.y;
    // Ends the case's sound before the next one plays.
    SND_StopSounds(0x20);
  }
}

TEST_F(SoundMix, BusVolumeSlotsFadeAndFallBackToTheHighestLowerSlot) {
  BeginMix("x,t/ten.wav,2d,,sfx,1,1,,,,,,,,,,,,\n");
  const int handle = Play("x");
  Frame();
  EXPECT_NEAR(Gain(handle), kAttenuation, 1e-5f);
  // One volume for each possible bus, all 1, so that only sfx is changed by the calls below.
  std::vector<float> volumes(SND_MAX_BUSES, 1.0f);
  volumes[SND_FindBusIndex("sfx")] = 0;
  SND_SetBusVolumes(1, 1000, volumes.data());
  EXPECT_EQ(g_sndMix.busSlot, 1);
  // Half of the 1000 ms fade from 1 to 0 has passed, so the bus stands at 0.5.
  Frame(500);
  EXPECT_NEAR(Gain(handle), 0.5f * kAttenuation, 1e-4f) << "halfway through the fade";
  Frame(500);
  EXPECT_NEAR(Gain(handle), 0, 1e-6f);
  // A lower slot set while a higher one is current waits; the higher one's end falls back to it.
  volumes[SND_FindBusIndex("sfx")] = 0.5f;
  // The fades of 1 ms used from here on are over within one Frame(10), so the gains show which
  // slot is in force rather than a fade.
  SND_SetBusVolumes(2, 1, volumes.data());
  volumes[SND_FindBusIndex("sfx")] = 0.25f;
  SND_SetBusVolumes(1, 1, volumes.data());
  EXPECT_EQ(g_sndMix.busSlot, 2);
  Frame(10);
  EXPECT_NEAR(Gain(handle), 0.5f * kAttenuation, 1e-5f);
  // Slot 1 was given 0.25 while slot 2 was in force. The value must have been kept, since it is
  // heard now without being set again.
  SND_DeactivateBusVolumes(2, 1);
  EXPECT_EQ(g_sndMix.busSlot, 1);
  Frame(10);
  EXPECT_NEAR(Gain(handle), 0.25f * kAttenuation, 1e-5f);
  SND_DeactivateBusVolumes(1, 1);
  EXPECT_EQ(g_sndMix.busSlot, 0);
  Frame(10);
  EXPECT_NEAR(Gain(handle), kAttenuation, 1e-5f);
  SND_DeactivateBusVolumes(0, 1);
  EXPECT_EQ(g_sndMix.busSlot, 0) << "the start-up's slot stays";
  // One bus's own volume, clamped, fades at its runtime rate.
  SND_SetBusVolume("sfx", 1.5f);
  EXPECT_EQ(g_snd.buses[SND_FindBusIndex("sfx")].target, 1);
  SND_SetBusVolume("sfx", 0.5f);
  // The bus goes from 1 to 0.5, and 250 ms is long enough for it to arrive.
  Frame(250);
  EXPECT_NEAR(Gain(handle), 0.5f * kAttenuation, 1e-5f);
  PrintCapture capture;
  SND_SetBusVolume("nosuch", 0.5f);
  // An unknown name is reported and otherwise ignored. The text is searched, not compared whole,
  // as other lines may be printed too.
  EXPECT_NE(capture.Text().find("Invalid bus nosuch\n"), std::string::npos) << capture.Text();
}

TEST_F(SoundMix, TheMasterFadeAtZeroStopsGameSoundsAndLoops) {
  BeginMix(
      "menu,t/ten.wav,2d,,sfx,1,1,,,,,,,,,,,,\n"
      "loop,t/long.wav,2d,looping,sfx,1,1,,,,,,,,,,,,\n"
      "game,t/ten.wav,2d,,sfx,1,1,,,,,,,,,,,,\n");
  // "menu" and "loop" go through the local play call and "game" through the fixture's Play. That
  // difference makes "menu" immune to the master fade, since its row is otherwise the same as the
  // one of "game".
  const int menu = SND_PlayLocalSoundAlias(Alias("menu"), 0, 0);
  const int loop = SND_PlayLocalSoundAlias(Alias("loop"), 0, 0);
  const int game = Play("game");
  // A loop lives while it is asked for every frame.
  auto frame = [&](int ms) {
    SND_PlayLocalSoundAlias(Alias("loop"), 0, 0);
    Frame(ms);
  };
  // The fade runs from 1 to 0 at 2 per second: after 250 ms it is at 0.5, which enters as 0.25,
  // and after 500 ms it reaches 0.
  g_snd.masterFade = snd_fade_t{1, 0, 2};
  frame(250);
  EXPECT_NEAR(Gain(game), 0.25f * kAttenuation, 1e-5f) << "the master fade enters squared";
  EXPECT_NEAR(Gain(loop), 0.25f * kAttenuation, 1e-5f) << "loops follow it whatever their class";
  EXPECT_NEAR(Gain(menu), kAttenuation, 1e-5f) << "menu sounds do not follow it";
  frame(250);
  // Reaching zero ends these sounds for good instead of keeping them silent; a fade back up would
  // not bring them back.
  EXPECT_FALSE(SND_IsHandlePlaying(game));
  EXPECT_FALSE(SND_IsHandlePlaying(loop));
  EXPECT_TRUE(SND_IsHandlePlaying(menu));
}

TEST_F(SoundMix, AMasterSoundDucksTheOthersByTheirSlavePercentage) {
  BeginMix(
      "boss,t/ten.wav,2d,,sfx,1,1,,,,master,,,,,,,,\n"
      "minion,t/ten.wav,2d,,sfx,1,1,,,,0.3,,,,,,,,\n");
  // With both fade times at 0 the ducking is not spread over time, so the gains can be compared
  // with the end values.
  Dvar_SetFloatByName("snd_slaveFadeInTime", 0);
  Dvar_SetFloatByName("snd_slaveFadeOutTime", 0);
  const int minion = Play("minion");
  // Two frames are run after each change, so the ducking has settled before the gains are read.
  Frame();
  Frame();
  EXPECT_NEAR(g_sndMix.slave.current, 0, 1e-6f);
  EXPECT_NEAR(Gain(minion), kAttenuation, 1e-5f) << "no master: no ducking";
  const int boss = Play("boss");
  Frame();
  Frame();
  // At 0 a slave keeps its whole gain, at 1 it is scaled by its own masterslave value, here 0.3.
  EXPECT_NEAR(g_sndMix.slave.current, 1, 1e-6f);
  EXPECT_NEAR(Gain(minion), 0.3f * kAttenuation, 1e-5f);
  EXPECT_NEAR(Gain(boss), kAttenuation, 1e-5f) << "the master itself is not ducked";
  SND_StopSoundByHandle(boss);
  Frame();
  Frame();
  EXPECT_NEAR(Gain(minion), kAttenuation, 1e-5f);
}

TEST_F(SoundMix, TeammatesMenuVolumesAndTheGlobalAttenuationScaleTheGain) {
  BeginMix(
      "mate,t/ten.wav,3d,,sfx,1,1,1000,2000,,,0.5,0.8,,,,,,\n"
      "tune,t/ten.wav,2d,,music,1,1,,,,,,,,,,,,\n");
  // Both entities are of the same type. Entity 5 shares team 2 with the local client and entity 6
  // is on team 3, so the team alone separates the two sounds.
  snd_clientServices.entityType = [](int, int) { return 1; };
  snd_clientServices.localClientEntity = [](int) { return 0; };
  snd_clientServices.localClientTeam = [](int) { return 2; };
  snd_clientServices.playerTeam = [](int, int entity) { return entity == 5 ? 2 : 3; };
  // Ten units is well inside the minimum distance of 1000, so distance does not enter the gains.
  const int mate = Play("mate", 10, 0, 0, 5);
  const int foe = Play("mate", 10, 0, 0, 6);
  const int tune = Play("tune");
  Frame();
  EXPECT_NEAR(Gain(foe), kAttenuation, 1e-5f);
  EXPECT_NEAR(Gain(mate), 0.5f * kAttenuation, 1e-5f);
  EXPECT_NEAR(SND_GetChannelPitch(Channel(mate)), 0.8f, 1e-6f);
  EXPECT_NEAR(SND_GetChannelPitch(Channel(foe)), 1.0f, 1e-6f);
  EXPECT_NEAR(Gain(tune), 0.8f * kAttenuation, 1e-5f) << "the music bus's volumeMod";
  // Menu volumes count squared: 0.5 gives 0.25 for the foe, and 0.8 * 0.25 = 0.2 for the music.
  // The sfx and music dvars leave the other category as it was, and the master volume acts on
  // both.
  struct Case {
    const char *dvar;
    float value, foe, tune;
  } cases[] = {
      {"snd_menu_sfx", 0.5f, 0.25f, 0.8f},
      {"snd_menu_music", 0.5f, 1.0f, 0.2f},
      // Entered once, squared.
      {"snd_menu_master", 0.5f, 0.25f, 0.2f},
  };
  for (const Case &c : cases) {
    Dvar_SetFloatByName(c.dvar, c.value);
    Frame();
    EXPECT_NEAR(Gain(foe), c.foe * kAttenuation, 1e-5f) << c.dvar;
    EXPECT_NEAR(Gain(tune), c.tune * kAttenuation, 1e-5f) << c.dvar;
    // Put back to 1, or the next case would be scaled by this one as well.
    Dvar_SetFloatByName(c.dvar, 1);
  }
  Dvar_SetFloatByName("snd_global_attenuation", -20);
  Frame();
  // -20 dB is a factor of 0.1. It replaces the default attenuation, so kAttenuation is not part of
  // this value.
  EXPECT_NEAR(Gain(foe), 0.1f, 1e-5f);
}

TEST_F(SoundMix, PitchFollowsTheTimeScaleAndTheDoppler) {
  BeginMix(
      "flat,t/ten.wav,2d,,sfx,1,1,,,,,,,,,,,,\n"
      "car,t/ten.wav,3d,,sfx,1,1,100,5000,,,,,,,,yes,,\n");
  Dvar_RegisterFloat("timescale", 1, 0.001f, 1000, 0, "");
  Dvar_RegisterFloat("com_timescale", 1, 0.001f, 1000, 0, "");
  Dvar_RegisterInt("fixedtime", 0, 0, 1000, 0, "");
  const int flat = Play("flat");
  Frame();
  // The pitch is 1 + (timescale - 1) * snd_pitch_timescale: a time scale of 0.5 at half strength
  // gives 0.75, and strength 0 leaves it at 1. A time scale of 3 gives 2 and not 3, so the pitch
  // is capped there. The last case leaves both dvars at 1, and the car below hears no time scale.
  struct Case {
    float timescale, pitchTimescale;
    int fixed;
    float pitch;
  } cases[] = {{0.5f, 1, 0, 0.5f}, {0.5f, 0, 0, 1}, {3, 1, 0, 2}, {0.5f, 0.5f, 0, 0.75f}, {1, 1, 0, 1}};
  for (const Case &c : cases) {
    Dvar_SetFloatByName("timescale", c.timescale);
    Dvar_SetFloatByName("snd_pitch_timescale", c.pitchTimescale);
    EXPECT_NEAR(SND_GetChannelPitch(Channel(flat)), c.pitch, 1e-6f) << c.timescale << " " << c.pitchTimescale;
  }
  // An entity 300 units ahead coming at 500 units per second.
  snd_clientServices.entityPose = [](int, int, float *origin, float *velocity, float (*axes)[3]) {
    const float o[3] = {300, 0, 0}, v[3] = {-500, 0, 0};
    for (int i = 0; i < 3; ++i) {
      origin[i] = o[i];
      velocity[i] = v[i];
      for (int j = 0; j < 3; ++j) axes[i][j] = i == j ? 1.0f : 0.0f;
    }
    return true;
  };
  const int car = Play("car", 300, 0, 0, 7);
  Frame();
  // With the default scale of 25 this is 500 * 25 / 13397.244, about 0.933, so the pitch ends near
  // 1.933 and stays under the cap of 2.
  const float expected = 500 * Dvar_GetFloatByName("snd_dopplerScale") / 13397.244f;
  EXPECT_NEAR(Channel(car)->doppler.target, expected, 1e-4f);
  // The target is there after one frame, but the value used for the pitch moves toward it over
  // time, so it is read only after a hundred more.
  for (int i = 0; i < 100; ++i) Frame();
  EXPECT_NEAR(SND_GetChannelPitch(Channel(car)), 1 + expected, 1e-4f);
}

TEST_F(SoundMix, StereoPanningIsEqualPowerAroundTheListener) {
  BeginMix("x,t/tone.wav,3d,,sfx,1,1,,,,,,,,,,,,\n");
  // The listener is built by hand and passed to the panning directly. With unit axes +x is ahead
  // and +y is to the left.
  snd_listener_state_t listener{};
  for (int i = 0; i < 3; ++i) listener.axes[i][i] = 1;
  // Equal power: c squared twice is 1, so a sound in the middle is as loud as one at a side. A
  // sound at the listener has no direction and is treated as in the middle.
  const float c = std::sqrt(0.5f);
  struct Case {
    float x, y, left, right;
  } cases[] = {{100, 0, c, c}, {0, -100, 0, 1}, {-100, 0, c, c}, {0, 100, 1, 0}, {0, 0, c, c}};
  for (const Case &k : cases) {
    const float at[3] = {k.x, k.y, 0};
    float gains[8] = {};
    SND_ComputeSpeakerMatrix3D(SND_SpeakerConfig(1), listener, at, 0, 0, 0, gains);
    EXPECT_NEAR(gains[0], k.left, 1e-5f) << k.x << "," << k.y;
    EXPECT_NEAR(gains[1], k.right, 1e-5f) << k.x << "," << k.y;
  }
  // A listener facing +y hears a sound at +x on its right.
  listener.axes[0][0] = 0;
  // Only the forward row is turned and the others stay, so the result depends on the forward
  // direction alone.
  listener.axes[0][1] = 1;
  const float right[3] = {100, 0, 0};
  float gains[8] = {};
  SND_ComputeSpeakerMatrix3D(SND_SpeakerConfig(1), listener, right, 0, 0, 0, gains);
  EXPECT_NEAR(gains[0], 0, 1e-5f);
  EXPECT_NEAR(gains[1], 1, 1e-5f);
}

TEST_F(SoundMix, SurroundPanningTakesThePairAroundTheAngle) {
  BeginMix("x,t/tone.wav,3d,,sfx,1,1,,,,,,,,,,,,\n");
  snd_listener_state_t listener{};
  for (int i = 0; i < 3; ++i) listener.axes[i][i] = 1;
  // How far the sound lies between its two speakers. At 90 degrees it is (90 - 45) / (117 - 45) =
  // 45 / 72, and behind, at 180, it is (180 - 117) / (225 - 117) = 63 / 108. The cosine of that
  // share of a quarter turn goes to the first speaker and the sine to the second, so the squares
  // add up to 1.
  const float f51 = 45.0f / 72.0f, f71 = 63.0f / 108.0f;
  // An omni of 0.5 lifts the quiet speakers to 0.5 and leaves the centre at 1. The LFE output,
  // index 3, takes its own level and is not lifted. At the listener the even share is sqrt(1/6),
  // about 0.41, so a centre value of 0.6 wins there.
  struct Case {
    int config;
    float x, y, omni, center, lfe;
    std::vector<float> gains;
  } cases[] = {
      // 5.1: ahead is the centre alone; on the right between front right (45) and 0x20 (117).
      {3, 100, 0, 0, 0, 0, {0, 0, 1, 0, 0, 0}},
      {3, 0, -100, 0, 0, 0, {0, std::cos(f51 * kPi / 2), 0, 0, 0, std::sin(f51 * kPi / 2)}},
      {3, 100, 0, 0.5f, 0, 0.3f, {0.5f, 0.5f, 1, 0.3f, 0.5f, 0.5f}},
      // At the listener every speaker gets sqrt(1 / outputs); the centre is raised to its percentage.
      {3, 0, 0, 0, 0.6f, 0.2f, {std::sqrt(1 / 6.0f), std::sqrt(1 / 6.0f), 0.6f, 0.2f, std::sqrt(1 / 6.0f), std::sqrt(1 / 6.0f)}},
      // 7.1: behind, between 0x80 (117) and 0x40 (225).
      {4, -100, 0, 0, 0, 0, {0, 0, 0, 0, 0, 0, std::sin(f71 * kPi / 2), std::cos(f71 * kPi / 2)}},
      // Without a centre speaker the front is shared by the front pair.
      {2, 100, 0, 0, 0, 0, {std::sqrt(0.5f), std::sqrt(0.5f), 0, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    const float at[3] = {c.x, c.y, 0};
    float gains[8] = {};
    SND_ComputeSpeakerMatrix3D(SND_SpeakerConfig(c.config), listener, at, c.omni, c.center, c.lfe, gains);
    // Only the outputs listed in the case are compared, six for the 5.1 layouts and eight for 7.1.
    for (size_t k = 0; k < c.gains.size(); ++k)
      EXPECT_NEAR(gains[k], c.gains[k], 1e-5f) << "config " << c.config << " at " << c.x << "," << c.y << " output " << k;
  }
}

TEST_F(SoundMix, LowPassLevelsTakeTheStrongestOfDistanceOcclusionAndWater) {
  BeginMix("x,t/ten.wav,3d,,sfx,1,1,100,5000,,,,,,,,,,\n");
  snd_channel_t *channel = PlayWithOwnAlias("x");
  ASSERT_TRUE(channel);
  const snd_alias_t *original = original_;
  snd_alias_t &alias = alias_;
  // Distance at 1900: (1900 - 800) / (3000 - 800) = 0.5 of -30 is -15. Occlusion: -45 times the
  // level 0.5 is -22.5. The big sound half occluded at 500 gets -45 * 0.5 * 0.5 = -11.25, halved
  // again because 500 is half of snd_isbig_distance. Water at depth 40 goes two thirds of the way
  // from -8 to -30, about -22.67, and past 60 it stays at -30.
  struct Case {
    uint32_t flags;
    float level, distance, occlusion, dlpfMax, depth, expected;
  } cases[] = {
      {SND_FLAG_DISTANCE_LPF, 0.5f, 3000, 0, 3000, 0, -30},         // the full level at the max distance
      {SND_FLAG_DISTANCE_LPF, 0.5f, 1900, 0, 3000, 0, -15},
      {SND_FLAG_DISTANCE_LPF, 0.5f, 500, 0, 3000, 0, 0},
      {SND_FLAG_DISTANCE_LPF, 0.5f, 3000, 0, 800, 0, 0},            // max at min: no distance part
      {0, 0.5f, 3000, 0, 3000, 0, 0},
      {0, 0.5f, 0, 1, 3000, 0, -22.5f},
      {SND_FLAG_ISBIG, 0.5f, 500, 0.5f, 3000, 0, -5.625f},
      {SND_FLAG_ISBIG, 0.5f, 500, 1, 3000, 0, -22.5f},              // fully occluded: isbig no help
      {0, 0.5f, 0, 0, 3000, 40, -8.0f / 3 - 20},
      {0, 0.5f, 0, 0, 3000, 90, -30},
  };
  for (const Case &c : cases) {
    // Only the two flags under test are swapped. The rest, above all the spatialized flag, must
    // stay or the result would be 0.
    alias.flags = (original->flags & ~(SND_FLAG_DISTANCE_LPF | SND_FLAG_ISBIG)) | c.flags;
    alias.occlusionLevel = c.level;
    // Distance and occlusion are written straight into the channel and read with no Frame in
    // between, so no update can replace them.
    channel->distance = c.distance;
    channel->occlusion.current = c.occlusion;
    Dvar_SetFloatByName("snd_dlpf_max_distance", c.dlpfMax);
    const float origin[3] = {0, 0, 0};
    // The difference between the last two arguments is the depth under the surface, and 0 means no
    // water part.
    SND_UpdatePlayerSwimSounds(0, 0, 0, origin, 60, 60 + c.depth);
    EXPECT_NEAR(SND_GetChannelLpfLevel(channel), c.expected, 1e-4f)
        << c.flags << " d " << c.distance << " o " << c.occlusion << " depth " << c.depth;
  }
  // The depth of 90 from the last case is still in force, so the 0 comes from the missing flag and
  // not from a lack of anything to filter.
  alias.flags &= ~SND_FLAG_SPATIALIZED;
  EXPECT_EQ(SND_GetChannelLpfLevel(channel), 0) << "2-D sounds are not filtered";
}

TEST_F(SoundMix, OcclusionFactorsLeaveAClearChannelAlone) {
  BeginMix("x,t/ten.wav,3d,,sfx,1,1,100,5000,5000,,,,,,,,1,\n");
  SND_SetReverb(1, "default", 1, 1, 1);
  snd_channel_t *channel = PlayWithOwnAlias("x");
  ASSERT_TRUE(channel);
  snd_alias_t &alias = alias_;
  // A positive wetDry lowers only the direct sound and a negative one only the reverb send; the
  // other of the two stays at 1 even when fully occluded.
  struct Case {
    float level, wetDry, x, y;
  } cases[] = {{0.8f, 0.5f, 0.85f, 1}, {0.8f, -0.5f, 1, 0.35f}, {1, 1, 0.25f, 1}};
  for (const Case &c : cases) {
    alias.occlusionLevel = c.level;
    alias.occlusionWetDry = c.wetDry;
    channel->occlusion.current = 0;
    EXPECT_NEAR(SND_GetChannelVolume(channel, SND_GAIN_OCCLUSION), 1, 1e-6f) << "clear";
    const float clearSend = SND_GetChannelReverbSend(channel);
    // The send is compared as a ratio to its clear value, because other factors enter it as well.
    // It must be above 0 to be divided by, hence the reverb set up at the top and the row's
    // reverb_send of 1.
    ASSERT_GT(clearSend, 0);
    channel->occlusion.current = 1;
    EXPECT_NEAR(SND_GetChannelVolume(channel, SND_GAIN_OCCLUSION), c.x, 1e-5f) << c.level << " " << c.wetDry;
    EXPECT_NEAR(SND_GetChannelReverbSend(channel) / clearSend, c.y, 1e-5f) << c.level << " " << c.wetDry;
  }
}

TEST_F(SoundMix, ReverbSlotsFindTheirRoomOrTheDefault) {
  BeginMix("x,t/long.wav,2d,,sfx,1,1,,,,,,,,,,,,\n");
  SND_SetReverb(1, "no_such_room", 0.5f, 0.5f, 1000);
  EXPECT_EQ(g_sndMix.reverbSlot, 1);
  EXPECT_EQ(g_sndMix.reverbSlots[1].room, SND_FindReverbRoom("default"));
  // Halfway through the 1000 ms, dry has gone from 1 to 0.75 on its way to 0.5 and wet from 0 to
  // 0.25.
  Frame(500);
  EXPECT_NEAR(g_sndMix.reverbSlots[1].dry.current, 0.75f, 1e-4f);
  EXPECT_NEAR(g_sndMix.reverbSlots[1].wet.current, 0.25f, 1e-4f);
  // One listener under water hears the underwater room.
  const float origin[3] = {0, 0, 0};
  // The surface is 40 above, so the underwater room takes over from the one in the current slot.
  // With the surface at -100 the slot's room is heard again.
  SND_UpdatePlayerSwimSounds(0, 0, 0, origin, 60, 100);
  Frame();
  EXPECT_EQ(g_snd.reverbRoom, SND_FindReverbRoom("UNDERWATER"));
  SND_UpdatePlayerSwimSounds(0, 0, 0, origin, 60, -100);
  Frame();
  EXPECT_EQ(g_snd.reverbRoom, SND_FindReverbRoom("default"));
  SND_DeactivateReverb(1, 1);
  EXPECT_EQ(g_sndMix.reverbSlot, 0);
  // Fifty seconds carry every room parameter to the default patch's.
  for (int i = 0; i < 50; ++i) Frame(1000);
  // The parameters drift toward the room's and do not jump, so they are compared only after many
  // long frames.
  EXPECT_NEAR(SND_ReverbRoomParameters().decayTime, SND_FindReverbRoom("default")->decayTime, 1e-4f);
}

class SoundMixNoDefaultRoom : public SoundPlay {};

TEST_F(SoundMixNoDefaultRoom, AnUnknownRoomWithoutADefaultIsAnError) {
  // Replaces the rooms before Begin loads them. "hall" is the only one, so there is no default to
  // fall back on.
  globals_["reverb.csv"] =
      "name,room,roomHF,roomRolloffFactor,decayTime,decayHFRatio,reflections,reflectionsDelay,reverb,"
      "reverbDelay,diffusion,density,HFReference\n"
      "hall,-1000,-500,0,2,0.5,-1000,0.02,-500,0.04,100,100,5000\n";
  {
    // Keeps what is printed while loading out of the test's output and out of the capture below.
    PrintCapture quiet;
    Begin("name,file,spatialized\nx,t/tone.wav,2d\n");
  }
  PrintCapture capture;
  SND_SetReverb(1, "cellar", 1, 1, 0);
  EXPECT_NE(capture.Text().find("ERROR: Invalid room: 'cellar'\n"), std::string::npos) << capture.Text();
  EXPECT_EQ(g_sndMix.reverbSlots[1].room, nullptr);
  // After the failure the slot can be used again, and the room is found in spite of the different
  // case.
  SND_SetReverb(1, "HALL", 1, 1, 0);
  EXPECT_EQ(g_sndMix.reverbSlots[1].room, SND_FindReverbRoom("hall"));
}

TEST_F(SoundMix, TheLeftOnlySpeakerMapIsHeardOnTheLeftAtTheBusVolume) {
  // Both maps take one source channel to two outputs. "leftonly" has a right gain of 0, so
  // anything heard on the right would come from the default map.
  globals_["speakermap.csv"] =
      "name,src_count,dst_count,src_channel,left,right,center,lfe,leftsurround,rightsurround\n"
      "default,1,2,0,1,1,0,0,0,0\n"
      "leftonly,1,2,0,1,0,0,0,0,0\n";
  // Begin is called directly, because this table has a speakermap column that kHeader lacks.
  Begin("name,file,spatialized,loop,bus,vol_min,vol_max,speakermap\n"
        "left,t/long.wav,2d,looping,music,0.5,0.5,leftonly\n",
        kMixBuses);
  ASSERT_NE(Play("left"), -1);
  // The frame works out the channel's gains before anything is rendered with them.
  Frame();
  Audio_NullRender(480);
  const auto out = Audio_NullOutput();
  // 480 frames of two interleaved channels, so even indices are left and odd ones right.
  ASSERT_EQ(out.size(), 960u);
  const float level = static_cast<float>(sndtest::kToneLevel) / 32768.0f;
  for (size_t i = 0; i < out.size(); i += 2) {
    // The tone's level times the alias volume 0.5, the music bus's 0.8 and the global attenuation.
    // The tolerance is one step of a 16-bit sample, while the right side must be exactly 0.
    ASSERT_NEAR(out[i], level * 0.5f * 0.8f * kAttenuation, 1.0f / 32768) << i;
    ASSERT_EQ(out[i + 1], 0.0f) << i;
  }
}
}  // namespace
