// Channel set-up from a request: the first fade, stable random fractions, the move types' sweep and
// where a sound sits on its entity.
#include <string>

#include "snd_play_fixture.h"

namespace {
using sndtest::SoundPlay;

// There are eleven columns, and rows fill them by position. The last two, move_type and move_time,
// matter only to the sweep test.
const char *kHeader = "name,file,spatialized,loop,bus,dist_min,dist_max,dist_reverb_max,randomize_type,move_type,move_time\n";

class SoundSetUp : public SoundPlay {};

TEST_F(SoundSetUp, AFadeInStartsSilentAndRisesAtItsRate) {
  Begin(std::string(kHeader) + "x,t/long.wav,2d,,sfx,,,,,,\n");
  const float at[3] = {};
  struct Case {
    int fadeMs;
    float current, rate;
  } cases[] = {{500, 0, 2}, {0, 1, 5}};
  // A fade of 500 ms starts at 0 and rises at 1000 / 500 = 2 per second. Without a fade the sound
  // starts at its target of 1, and the rate is 5 instead of a division by zero.
  for (const Case &c : cases) {
    const snd_channel_t *channel = SND_FindChannelByHandle(SND_PlaySoundAliasEx(Alias("x"), 1022, c.fadeMs, at));
    ASSERT_TRUE(channel) << c.fadeMs;
    EXPECT_FLOAT_EQ(channel->fade.current, c.current) << c.fadeMs;
    EXPECT_FLOAT_EQ(channel->fade.target, 1) << c.fadeMs;
    EXPECT_FLOAT_EQ(channel->fade.rate, c.rate) << c.fadeMs;
  }
}

TEST_F(SoundSetUp, StableRandomKeysSpreadOutAndAreFreedAfterThirtySeconds) {
  Begin(std::string(kHeader) + "vary,t/long.wav,2d,,sfx,,,,volume,,\n");
  // Clearing the flag makes the table set itself up again, so the exact slots expected below do
  // not depend on earlier use.
  g_snd.stableRandomReady = false;
  EXPECT_FLOAT_EQ(SND_StableRandom(1, 1000), 70.0f / 139.0f);
  EXPECT_FLOAT_EQ(SND_StableRandom(2, 1000), 35.0f / 139.0f);
  // This use renews key 1's time. At 32000 it is only 11 s old and keeps its slot, while key 2,
  // unused since 1000, has lost its own.
  EXPECT_FLOAT_EQ(SND_StableRandom(1, 21000), 70.0f / 139.0f) << "a key used again keeps its slot";
  // Key 2 was last used 31 s ago, so its slot is free again and the next key lands in it.
  EXPECT_FLOAT_EQ(SND_StableRandom(3, 32000), 35.0f / 139.0f);
  EXPECT_FLOAT_EQ(SND_StableRandom(1, 32000), 70.0f / 139.0f);
  // The same alias on the same entity keeps its volume fraction.
  const int first = Play("vary", 0, 0, 0, 9);
  const float fraction = SND_FindChannelByHandle(first)->volumeFraction;
  SND_StopSounds(0x20);
  // Ten seconds is longer than the sound but inside the thirty for which a key is held, so the
  // second play finds the same fraction.
  Frame(10000);
  EXPECT_FLOAT_EQ(SND_FindChannelByHandle(Play("vary", 0, 0, 0, 9))->volumeFraction, fraction);
}

TEST_F(SoundSetUp, MoveTypesSweepTowardOrAcrossTheListener) {
  Begin(std::string(kHeader) + "right,t/long.wav,3d,,sfx,10,500,1000,,right_player,2\n" +
        "left,t/long.wav,3d,,sfx,10,500,1000,,left_player,2\n");
  // The sound starts at x = 100 with the listener at the origin. Separation 0 sends it straight at
  // the listener, along -x; separation 1 sends it across, along +y or -y by its move type. The
  // speed is 500 units a second either way.
  struct Case {
    const char *alias;
    float separation;
    float x, y;
  } cases[] = {{"right", 0, -500, 0}, {"right", 1, 0, 500}, {"left", 1, 0, -500}, {"left", 0, -500, 0}};
  for (const Case &c : cases) {
    Dvar_SetFloatByName("snd_flux_separation", c.separation);
    const snd_channel_t *channel = SND_FindChannelByHandle(Play(c.alias, 100));
    ASSERT_TRUE(channel) << c.alias;
    EXPECT_NEAR(channel->moveVelocity[0], c.x, 1e-3f) << c.alias << " " << c.separation;
    EXPECT_NEAR(channel->moveVelocity[1], c.y, 1e-3f) << c.alias << " " << c.separation;
    EXPECT_EQ(channel->positionMode, 2) << "a moving sound leaves its entity";
    SND_StopSounds(0x20);
  }
}

TEST_F(SoundSetUp, AVoiceSitsAboveItsEntityOnceItFollowsAndTheWorldNeverMoves) {
  Begin(std::string(kHeader) + "talk,t/long.wav,3d,,voice,10,500,,,,\n" + "here,t/long.wav,3d,,sfx,10,500,,,,\n");
  // The pose is the same for whatever entity is asked about, the world included. The world sound
  // staying at its requested point therefore shows that this pose is not applied to it.
  snd_clientServices.entityPose = [](int, int, float *origin, float *velocity, float (*axes)[3]) {
    const float at[3] = {10, 20, 30};
    for (int i = 0; i < 3; ++i) {
      origin[i] = at[i];
      velocity[i] = 0;
      for (int j = 0; j < 3; ++j) axes[i][j] = i == j ? 1.0f : 0.0f;
    }
    return true;
  };
  const snd_channel_t *voice = SND_FindChannelByHandle(Play("talk", 10, 20, 30, 5));
  ASSERT_TRUE(voice);
  EXPECT_EQ(voice->positionMode, 0);
  EXPECT_FLOAT_EQ(voice->origin[2], 30) << "the first frame keeps the requested point";
  const snd_channel_t *world = SND_FindChannelByHandle(Play("here", 1, 2, 3, 1022));
  ASSERT_TRUE(world);
  EXPECT_EQ(world->positionMode, 2);
  Frame();
  EXPECT_FLOAT_EQ(voice->origin[0], 10);
  EXPECT_FLOAT_EQ(voice->origin[1], 20);
  // The entity is at height 30 and the voice sits 64 above it, so 30 + 64 = 94. The x and y values
  // are the entity's own.
  EXPECT_FLOAT_EQ(voice->origin[2], 94);
  EXPECT_FLOAT_EQ(world->origin[0], 1);
  EXPECT_FLOAT_EQ(world->origin[2], 3);
}
}  // namespace

namespace {
TEST_F(SoundSetUp, TeammatesAreOtherPlayersOfTheLocalTeamOrAnyoneWithoutTeams) {
  Begin(std::string(kHeader) + "x,t/long.wav,2d,,sfx,,,,,,\n");
  // A static can be read by a lambda without a capture, so the loop can change the team after the
  // callback is set.
  static int s_localTeam;
  snd_clientServices.entityType = [](int, int entity) { return entity < 64 ? 1 : 5; };
  snd_clientServices.localClientEntity = [](int) { return 3; };
  snd_clientServices.localClientTeam = [](int) { return s_localTeam; };
  snd_clientServices.playerTeam = [](int, int entity) { return entity % 2 ? 1 : 2; };
  struct Case {
    int localTeam, entity;
    bool teammate;
  } cases[] = {{1, 3, false}, {1, 5, true}, {1, 6, false}, {1, 100, false}, {0, 100, true}};
  // With local team 1, entity 3 is the local player itself, 5 is a player of the same team and 6
  // is one of the other. With team 0 even entity 100, which is not of the player type, counts as a
  // teammate.
  for (const Case &c : cases) {
    s_localTeam = c.localTeam;
    EXPECT_EQ(SND_IsTeammateSound(0, c.entity), c.teammate) << c.localTeam << " " << c.entity;
  }
}
}  // namespace
