// Channel choice and start: stealing world channels by priority and volume, bus voice limits, the
// restricted bus, playback handles and a stream that never gives way to itself from farther away.
#include <string>

#include "snd_play_fixture.h"

namespace {
using sndtest::SoundPlay;

// Names the columns that the tests' rows fill in order; the 2-D rows end in ",,", leaving both
// distances empty.
const char *kHeader = "name,file,spatialized,loop,bus,type,priority,dist_min,dist_max\n";

class SoundChannels : public SoundPlay {};

TEST_F(SoundChannels, BusyWorldChannelsGiveWayByPriorityAndVolume) {
  Begin(std::string(kHeader) + "fill,t/long.wav,3d,,sfx,loaded,0,10,5000\n" +
        "important,t/long.wav,3d,,sfx,loaded,1,10,5000\n" + "new0,t/long.wav,3d,,sfx,loaded,0,10,5000\n" +
        "new1,t/long.wav,3d,,sfx,loaded,1,10,5000\n");
  struct Case {
    const char *request;
    int taken;  // 0: the 0.1 channel, 1: the priority-1 channel at 0.04
  } cases[] = {{"new0", 0}, {"new1", 1}};
  // Each case fills the world channels again and then asks for one more. Request "new0" has
  // priority 0, so it may not take the priority-1 channel although that is the quietest at 0.04,
  // and it gets the 0.1 one. Request "new1" matches priority 1 and takes the 0.04 one.
  for (const Case &c : cases) {
    int quiet = -1, loud = -1, high = -1;
    for (int i = 0; i < SND_WORLD_CHANNELS; ++i) {
      const int handle = Play(i == 20 ? "important" : "fill", 10);
      ASSERT_NE(handle, -1) << i;
      const int channel = ChannelOf(handle);
      // Volumes are written straight into the channel so that the choice rests on known numbers.
      // All start at 0.5, and the three marked channels are lowered after the loop, once their
      // places are settled.
      g_snd.chaninfo[channel].volume = 0.5f;
      if (i == 10) loud = channel;
      if (i == 15) quiet = channel;
      if (i == 20) high = channel;
    }
    g_snd.chaninfo[loud].volume = 0.3f;
    g_snd.chaninfo[quiet].volume = 0.1f;
    g_snd.chaninfo[high].volume = 0.04f;
    const int handle = Play(c.request, 10);
    ASSERT_NE(handle, -1) << c.request;
    EXPECT_EQ(ChannelOf(handle), c.taken == 0 ? quiet : high) << c.request;
    SND_StopSounds(0x20);
  }
}

TEST_F(SoundChannels, ABusAtItsVoiceLimitStealsOrRefuses) {
  Begin(std::string(kHeader) + "o,t/long.wav,2d,,two_oldest,loaded,0,,\n" + "r,t/long.wav,2d,,two_reject,loaded,0,,\n" +
        "s,t/long.wav,2d,,two_softest,loaded,0,,\n");
  // The first sound is both the older and the louder (0.9 against 0.2), so stealing the oldest and
  // stealing the softest stop different sounds and cannot be mistaken for each other.
  struct Case {
    const char *alias;
    int stopped;  // -1 none, 0 the first, 1 the second
    bool thirdPlays;
  } cases[] = {{"o", 0, true}, {"r", -1, false}, {"s", 1, true}};
  for (const Case &c : cases) {
    const int first = Play(c.alias);
    Frame();
    const int second = Play(c.alias);
    Frame();
    g_snd.chaninfo[ChannelOf(first)].volume = 0.9f;
    g_snd.chaninfo[ChannelOf(second)].volume = 0.2f;
    const int third = Play(c.alias);
    EXPECT_EQ(third != -1, c.thirdPlays) << c.alias;
    EXPECT_EQ(SND_FindChannelByHandle(first) == nullptr, c.stopped == 0) << c.alias;
    EXPECT_EQ(SND_FindChannelByHandle(second) == nullptr, c.stopped == 1) << c.alias;
    // Two remain in every case: a refusal leaves the first pair, and a theft removes one sound
    // before the third takes its place.
    EXPECT_EQ(ActiveChannels(), 2) << c.alias;
    SND_StopSounds(0x20);
  }
}

TEST_F(SoundChannels, RestrictedBusSoundsOfOneEntityNeverOverlap) {
  Begin(std::string(kHeader) + "talk,t/long.wav,3d,,voice,loaded,0,10,5000\n" +
        "shout,t/long.wav,3d,,voice,loaded,0,10,5000\n" + "near,t/long.wav,2d,,voice,loaded,0,,\n");
  // The last argument is the entity. "talk" and "shout" are different aliases on the voice bus, so
  // the replacement below follows from bus and entity, not from a repeated alias.
  const int first = Play("talk", 10, 0, 0, 5);
  const int other = Play("talk", 10, 0, 0, 6);
  const int second = Play("shout", 10, 0, 0, 5);
  ASSERT_NE(second, -1);
  EXPECT_EQ(SND_FindChannelByHandle(first), nullptr);
  EXPECT_NE(SND_FindChannelByHandle(other), nullptr) << "another entity keeps its voice";
  // A 2-D sound is bound by the same rule: it ends entity 5's shout, which leaves entity 6's talk
  // and this one.
  const int local = Play("near", 0, 0, 0, 5);
  ASSERT_NE(local, -1);
  EXPECT_EQ(SND_FindChannelByHandle(second), nullptr);
  EXPECT_EQ(ActiveChannels(), 2);
}

TEST_F(SoundChannels, HandlesCountUpInStepsOf256AndWrapBeforeTheyOverflow) {
  Begin(std::string(kHeader) + "x,t/tone.wav,2d,,sfx,loaded,0,,\n");
  g_snd.playbackHandleCounter = 0;
  // The counter is raised before use: 1 * 256 + 5 = 261, then 2 * 256 + 5 = 517.
  EXPECT_EQ(SND_NewPlaybackHandle(5), 261);
  EXPECT_EQ(SND_NewPlaybackHandle(5), 517);
  EXPECT_EQ(SND_NewPlaybackHandle(5), 773);
  // The next count is 8388607, and 8388607 * 256 + 69 = 2147483461 still fits a signed 32-bit int.
  // One count more would reach 2^31, so the counter has to wrap there.
  g_snd.playbackHandleCounter = 0x7fffffff / 256 - 1;
  const int last = SND_NewPlaybackHandle(69);
  EXPECT_GT(last, 0);
  EXPECT_EQ(last & 255, 69);
  EXPECT_EQ(SND_NewPlaybackHandle(69), 256 + 69) << "the counter starts again at 1, never at 0 or -1";
  // A started sound's handle names its channel in its low byte.
  const int handle = Play("x");
  EXPECT_EQ(ChannelOf(handle), handle & 255);
}

TEST_F(SoundChannels, AStreamDoesNotReplaceItselfFromFartherAway) {
  std::string rows = std::string(kHeader) + "music,t/stream.wav,3d,,sfx,streamed,0,10,50000\n";
  // One row fewer than there are stream channels, so that together with "music" they fill the
  // range exactly and no free channel can hide the replacement rule.
  for (int i = 0; i < SND_STREAM_CHANNELS - 1; ++i)
    rows += "other" + std::to_string(i) + ",t/stream.wav,3d,,sfx,streamed,0,10,50000\n";
  Begin(rows);
  const int music = Play("music", 100);
  ASSERT_NE(music, -1);
  EXPECT_EQ(ChannelOf(music), SND_FIRST_STREAM_CHANNEL);
  for (int i = 0; i < SND_STREAM_CHANNELS - 1; ++i) ASSERT_NE(Play(("other" + std::to_string(i)).c_str(), 100), -1);
  EXPECT_EQ(ActiveChannels(SND_FIRST_STREAM_CHANNEL, SND_STREAM_CHANNELS), SND_STREAM_CHANNELS);
  // At 200 units the request is farther than the copy playing at 100, so it is refused and that
  // copy goes on. At 50 units it is nearer, ends the old copy and takes over the same channel.
  EXPECT_EQ(Play("music", 200), -1);
  EXPECT_NE(SND_FindChannelByHandle(music), nullptr);
  const int nearer = Play("music", 50);
  EXPECT_NE(nearer, -1);
  EXPECT_EQ(SND_FindChannelByHandle(music), nullptr);
  EXPECT_EQ(ChannelOf(nearer), SND_FIRST_STREAM_CHANNEL);
}
}  // namespace
