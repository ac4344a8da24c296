// The client-side sound simulations: automatic guns at their fire rate, bullet fly-bys from the
// nearest bullet's entry into the hearing sphere, and the swim and dive sounds of the local player.
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "snd_play_fixture.h"

namespace {
using sndtest::SoundPlay;

const char *kAliases =
    "name,file,spatialized,loop,bus,dist_min,dist_max,dist_reverb_max\n"
    "gun,t/null.wav,3d,,sfx,10,5000,5000\n"
    "gun_plr,t/tone.wav,2d,,sfx,,,\n"
    "whiz,t/long.wav,3d,,sfx,10,105,105\n"
    "whiz_water,t/long.wav,3d,,sfx,10,55,55\n"
    "crack,t/tone.wav,3d,,sfx,10,5000,5000\n"
    "dive_in_start_plr,t/tone.wav,2d,,sfx,,,\n"
    "dive_in_plr,t/tone.wav,2d,,sfx,,,\n"
    "surface_plr,t/tone.wav,2d,,sfx,,,\n"
    "vx_surface_drown_plr,t/tone.wav,2d,,sfx,,,\n"
    "vx_surface_plr,t/tone.wav,2d,,sfx,,,\n"
    "vx_gulp_plr,t/tone.wav,2d,,sfx,,,\n"
    "swim_idle_loop_plr,t/long.wav,2d,looping,sfx,,,\n"
    "swim_loop_plr,t/long.wav,2d,looping,sfx,,,\n";

std::vector<int> &ShotTimes() {
  static std::vector<int> times;
  return times;
}

class SoundSimulation : public SoundPlay {
 protected:
  void BeginSimulation() {
    Begin(kAliases);
    ShotTimes().clear();
    snd_clientServices.weaponFireInfo = [](int weapon, snd_weapon_fire_info_t *info) {
      if (weapon != 3) return false;
      info->fireSound = SND_FindAliasList("gun");
      info->fireSoundPlayer = SND_FindAliasList("gun_plr");
      info->fireTime = 100;
      info->worldFlashEffect = info;
      return true;
    };
    // Each shot that shows its fire effect is one entry.
    snd_clientServices.playFxOnEntityTag = [](int, const void *, int, int, int) { ShotTimes().push_back(Now()); };
  }
  static snd_weapon_fire_t Shot(int entity) {
    snd_weapon_fire_t request{};
    request.entity = entity;
    request.weapon = 3;
    request.origin[0] = 100;
    return request;
  }
  // The aliases playing now.
  static std::multiset<std::string> Playing() {
    std::multiset<std::string> names;
    for (int c = 0; c < SND_MAX_CHANNELS; ++c)
      if (SND_IsChannelActive(c) && g_snd.chaninfo[c].alias) names.insert(g_snd.chaninfo[c].alias->aliasName);
    return names;
  }
};

TEST_F(SoundSimulation, AutomaticFireKeepsItsRateAndEndsAfterTheEvents) {
  BeginSimulation();
  // Events every 60 ms frame for a weapon of 100 ms: a shot every 120 ms, the rest not carried over.
  for (int frame = 0; frame < 10; ++frame) {
    SND_PlayWeaponFire(Shot(7));
    Frame(60);
  }
  const int lastEvent = Now() - 60;
  ASSERT_EQ(ShotTimes().size(), 5u);
  for (size_t i = 1; i < ShotTimes().size(); ++i) EXPECT_EQ(ShotTimes()[i] - ShotTimes()[i - 1], 120) << i;
  for (int frame = 0; frame < 20; ++frame) Frame(60);
  for (int time : ShotTimes()) EXPECT_LE(time, lastEvent + 200) << "no shot 200 ms after the last event";
  EXPECT_EQ(Playing().count("gun"), 0u);
  // The rate perk shortens the fire time by the shared rules' multiplier (0.75): 75 ms, so at 30 ms
  // frames a shot every 90 ms instead of every 120.
  for (const bool perk : {false, true}) {
    ShotTimes().clear();
    snd_weapon_fire_t request = Shot(perk ? 9 : 8);
    request.ratePerk = perk ? 1 : 0;
    for (int frame = 0; frame < 12; ++frame) {
      SND_PlayWeaponFire(request);
      Frame(30);
    }
    ASSERT_GE(ShotTimes().size(), 3u);
    EXPECT_EQ(ShotTimes()[2] - ShotTimes()[1], perk ? 90 : 120);
  }
}

TEST_F(SoundSimulation, SixtyFourSimulationsAtMostTheNextPlaysAtOnce) {
  BeginSimulation();
  for (int entity = 0; entity < 64; ++entity) SND_PlayWeaponFire(Shot(entity));
  EXPECT_TRUE(ShotTimes().empty()) << "simulated shots wait for the update";
  PrintCapture capture;
  SND_PlayWeaponFire(Shot(64));
  EXPECT_NE(capture.Text().find("WARNING: ran out of automatic sims???\n"), std::string::npos);
  EXPECT_EQ(ShotTimes().size(), 1u);
  Frame();
  EXPECT_EQ(ShotTimes().size(), 65u);
  // A first-person shot of a weapon that is not automatic is not simulated and shows no effect.
  snd_weapon_fire_t own = Shot(70);
  own.firstPerson = 1;
  const size_t before = Playing().count("gun_plr");
  SND_PlayWeaponFire(own);
  EXPECT_EQ(Playing().count("gun_plr"), before + 1);
  EXPECT_EQ(ShotTimes().size(), 65u);
}

TEST_F(SoundSimulation, OfTwoBulletsOnlyTheNearerFliesByFromItsEntryPoint) {
  BeginSimulation();
  snd_alias_list_t *whiz = SND_FindAliasList("whiz"), *water = SND_FindAliasList("whiz_water"),
                   *crack = SND_FindAliasList("crack");
  const float nearStart[3] = {-500, 50, 0}, nearEnd[3] = {500, 50, 0};
  const float farStart[3] = {-500, -80, 0}, farEnd[3] = {500, -80, 0};
  SND_AddWhizby(1022, 11, farStart, farEnd, water, whiz, crack);
  SND_AddWhizby(1022, 12, nearStart, nearEnd, water, whiz, crack);
  Frame();
  EXPECT_EQ(Playing().count("whiz"), 1u);
  EXPECT_EQ(Playing().count("crack"), 1u);
  const snd_channel_t *flying = nullptr;
  for (const snd_channel_t &channel : g_snd.chaninfo)
    if (channel.alias && !strcmp(channel.alias->aliasName, "whiz")) flying = &channel;
  ASSERT_TRUE(flying);
  EXPECT_NEAR(flying->origin[0], -std::sqrt(100.0f * 100 - 50 * 50), 1e-3f);
  EXPECT_NEAR(flying->origin[1], 50, 1e-4f);
  // It moves along the bullet's path, a second of the sound's length from entry to exit.
  Frame(500);
  EXPECT_NEAR(flying->origin[0], 0, 0.01f);
  // A bullet that stands still makes no sound.
  SND_StopSounds(0x20);
  Frame();
  const float point[3] = {10, 10, 0};
  SND_AddWhizby(1022, 13, point, point, water, whiz, crack);
  Frame();
  EXPECT_EQ(Playing().count("whiz"), 0u);
  // Under water the underwater list plays.
  const float origin[3] = {0, 0, 0};
  SND_UpdatePlayerSwimSounds(0, 0, 0, origin, 60, 100);
  SND_AddWhizby(1022, 14, nearStart, nearEnd, water, whiz, crack);
  Frame();
  EXPECT_EQ(Playing().count("whiz"), 0u) << "50 units off: outside the underwater sphere of 50";
  const float closeStart[3] = {-500, 10, 0}, closeEnd[3] = {500, 10, 0};
  SND_AddWhizby(1022, 15, closeStart, closeEnd, water, whiz, crack);
  Frame();
  EXPECT_EQ(Playing().count("whiz_water"), 1u);
}

TEST_F(SoundSimulation, TheWhizbyQueueHoldsSixtyFourAFrame) {
  BeginSimulation();
  const float start[3] = {-500, 50, 0}, end[3] = {500, 50, 0};
  for (int i = 0; i < 64; ++i) SND_AddWhizby(1022, i, start, end, nullptr, nullptr, nullptr);
  PrintCapture capture;
  SND_AddWhizby(1022, 64, start, end, nullptr, nullptr, nullptr);
  EXPECT_NE(capture.Text().find("WARNING: whizby queue full\n"), std::string::npos);
  Frame();
  EXPECT_TRUE(Playing().empty()) << "without its lists a fly-by plays nothing";
  float out[3];
  const float shortEnd[3] = {-499.5f, 50, 0}, point[3] = {0, 0, 0};
  SND_ClosestPointOnSegment(start, shortEnd, point, out);
  EXPECT_EQ(out[0], -500) << "a segment under a unit answers its start";
  SND_ClosestPointOnSegment(start, end, point, out);
  EXPECT_EQ(out[0], 0);
}

class SoundSwim : public SoundSimulation {
 protected:
  void BeginSwim() {
    BeginSimulation();
    SND_RegisterSwimAliases();
  }
  // One client frame at this height of the water's surface (view height 60, at the origin).
  static void Swim(float surface, float speed = 0, int ms = 16) {
    const float origin[3] = {0, 0, 0};
    SND_UpdatePlayerSwimSounds(0, 0, speed, origin, 60, surface);
    Frame(ms);
  }
};

TEST_F(SoundSwim, SurfacingPlaysBreathByTheTimeUnder) {
  BeginSwim();
  struct Case {
    int underMs;
    std::vector<const char *> played, silent;
  } cases[] = {
      {5000, {"surface_plr", "vx_surface_plr"}, {"vx_surface_drown_plr"}},
      {13000, {"surface_plr", "vx_surface_drown_plr"}, {"vx_surface_plr"}},
      {2000, {"surface_plr"}, {"vx_surface_plr", "vx_surface_drown_plr"}},
      {500, {}, {"surface_plr", "vx_surface_plr", "vx_surface_drown_plr"}},
  };
  for (const Case &c : cases) {
    Swim(-100, 0, 2000);
    SND_StopSounds(0x20);
    Swim(100);
    EXPECT_EQ(Playing().count("dive_in_plr"), 1u) << c.underMs;
    Now() += c.underMs;
    SND_StopSounds(0x20);
    Swim(-100);
    for (const char *name : c.played) EXPECT_EQ(Playing().count(name), 1u) << name << " after " << c.underMs;
    for (const char *name : c.silent) EXPECT_EQ(Playing().count(name), 0u) << name << " after " << c.underMs;
    Swim(-100, 0, 2000);
  }
}

TEST_F(SoundSwim, UnderwaterGulpsAndTheLoopsCrossFadeBySpeed) {
  BeginSwim();
  Swim(-100, 0, 2000);
  // Waist deep: in the water, not under it.
  for (int i = 0; i < 10; ++i) Swim(30);
  EXPECT_EQ(Playing().count("swim_idle_loop_plr"), 1u);
  EXPECT_EQ(Playing().count("swim_loop_plr"), 0u);
  for (int i = 0; i < 100; ++i) Swim(30, 30);
  EXPECT_EQ(Playing().count("swim_idle_loop_plr"), 0u) << "faded out at speed and no longer asked for";
  EXPECT_EQ(Playing().count("swim_loop_plr"), 1u);
  // Under water for seven seconds: at least one gulp.
  bool gulped = false;
  Swim(100, 0, 16);
  for (int i = 0; i < 70; ++i) {
    Swim(100, 0, 100);
    gulped = gulped || Playing().count("vx_gulp_plr") > 0;
  }
  EXPECT_TRUE(gulped);
  EXPECT_GT(SND_ListenerWaterDepth(0), 0);
  // Other swimmers see no water: nothing of theirs plays.
  SND_StopSounds(0x20);
  const float below[3] = {0, 0, -200};
  for (int i = 0; i < 10; ++i) {
    SND_UpdateEntitySwimSounds(9, 30, below, 0);
    Frame();
  }
  EXPECT_TRUE(Playing().empty());
}
}  // namespace
