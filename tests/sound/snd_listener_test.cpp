// Listeners, subtitles and the bus count.
#include <string>
#include <utility>
#include <vector>

#include "snd_play_fixture.h"

namespace {
using sndtest::SoundPlay;

const char *kHeader = "name,file,spatialized,loop,bus\n";

// The callback set in ShowSubtitles captures nothing, so its record must be reachable without the
// fixture. Being static it outlives a test, which is why SetUp clears it.
std::vector<std::pair<int, std::string>> &Shown() {
  static std::vector<std::pair<int, std::string>> shown;
  return shown;
}

class SoundListeners : public SoundPlay {
 protected:
  void SetUp() override {
    SoundPlay::SetUp();
    Shown().clear();
  }
  void ShowSubtitles() {
    snd_clientServices.showSubtitle = [](int duration, const snd_alias_t *alias) {
      Shown().emplace_back(duration, alias->aliasName);
    };
  }
};

TEST_F(SoundListeners, AListenerLookingStraightUpKeepsItsAxesAndOrigin) {
  Begin(std::string(kHeader) + "x,t/tone.wav,2d,,sfx\n");
  const float origin[3] = {5, 6, 7};
  // The forward row (0, 2, 0.5) loses its z and becomes (0, 2, 0), then is divided by its length 2
  // to give (0, 1, 0). The second row (-3, 0, 0) becomes (-1, 0, 0) in the same way.
  const float turned[3][3] = {{0, 2, 0.5f}, {-3, 0, 0}, {0, 0, 1}};
  SND_SetListener(0, 4, origin, turned);
  const snd_listener_state_t &listener = g_snd.listeners[0];
  EXPECT_FLOAT_EQ(listener.axes[0][1], 1) << "flattened and normalised";
  EXPECT_FLOAT_EQ(listener.axes[0][2], 0);
  EXPECT_FLOAT_EQ(listener.axes[1][0], -1);
  EXPECT_FLOAT_EQ(listener.axes[2][2], 1);
  const float up[3] = {100, 100, 100};
  // Forward is straight up, so flattening leaves a zero vector that cannot be normalised. The old
  // axes stay, and the origin stays with them at 5 instead of 100, while the entity number is
  // still taken over.
  const float lookingUp[3][3] = {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}};
  SND_SetListener(0, 9, up, lookingUp);
  EXPECT_FLOAT_EQ(listener.origin[0], 5);
  EXPECT_FLOAT_EQ(listener.axes[0][1], 1);
  EXPECT_EQ(listener.entity, 9);
  EXPECT_TRUE(listener.active);
  // The last listener going away stops the world's sounds.
  EXPECT_NE(Play("x"), -1);
  SND_ClearListener(0);
  EXPECT_FALSE(SND_IsListenerActive());
  EXPECT_EQ(ActiveChannels(), 0);
}

TEST_F(SoundListeners, SubtitlesWaitForTheLengthOnceEachAndAtMostFour) {
  Begin(std::string(kHeader) + "loop,t/tone.wav,2d,looping,sfx\n" + "line,t/long.wav,2d,,sfx\n" +
        "a,t/tone.wav,2d,,sfx\nb,t/tone.wav,2d,,sfx\nc,t/tone.wav,2d,,sfx\nd,t/tone.wav,2d,,sfx\n");
  ShowSubtitles();
  EXPECT_TRUE(SND_AddPlaybackSubtitle(Alias("loop"), Play("loop")));
  ASSERT_EQ(Shown().size(), 1u);
  EXPECT_EQ(Shown()[0], std::make_pair(0, std::string("loop"))) << "a loop's subtitle shows at once";
  Shown().clear();
  // Handle -1 is accepted but shows nothing: the list is still empty when it is checked further
  // down.
  EXPECT_TRUE(SND_AddPlaybackSubtitle(Alias("a"), -1));
  EXPECT_FALSE(SND_AddPlaybackSubtitle(Alias("a"), 12345)) << "a handle without a channel";

  const int handle = Play("line");
  snd_channel_t *channel = SND_FindChannelByHandle(handle);
  ASSERT_TRUE(channel);
  // As a streamed sound's length before its data arrives: not known yet.
  channel->length = 0;
  // Six calls hold five different names. Four fit, so "d" is dropped, and even the repeated and
  // the dropped call return true.
  for (const char *name : {"line", "line", "a", "b", "c", "d"}) EXPECT_TRUE(SND_AddPlaybackSubtitle(Alias(name), handle));
  EXPECT_TRUE(Shown().empty());
  EXPECT_EQ(channel->subtitles.count, 4) << "the same alias once; a fifth is dropped";
  // The length now known is passed on as the duration of each waiting subtitle, in the order they
  // were added, and the queue is emptied.
  SND_FlushChannelSubtitles(channel, 1000);
  const std::vector<std::pair<int, std::string>> expected = {{1000, "line"}, {1000, "a"}, {1000, "b"}, {1000, "c"}};
  EXPECT_EQ(Shown(), expected);
  EXPECT_EQ(channel->subtitles.count, 0);
}

TEST_F(SoundListeners, TheBusCountEndsAtTheFirstEmptyName) {
  Begin(std::string(kHeader) + "x,t/tone.wav,2d,,sfx\n");
  snd_driver_globals_t *globals = SND_CurrentGlobals();
  ASSERT_TRUE(globals);
  EXPECT_EQ(SND_GetBusCount(), 6);
  // Counting stops at the gap, so the named buses after index 2 no longer count although their
  // records are still there.
  globals->buses[2].name[0] = 0;
  EXPECT_EQ(SND_GetBusCount(), 2);
}
}  // namespace
