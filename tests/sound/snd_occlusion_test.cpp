// Occlusion over a small written map: a wall that hides everything behind it and a thin post that
// hides only the direct line; the traces, the occlusion thread's hand-offs, its warning, the trace
// hint of a restarted sound, the switch, and many frames of sounds starting and stopping.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cgame/cgame_public.h"
#include "collision/collision_public.h"
#include "database/database_public.h"
#include "mapwriter/mapwriter.h"
#include "snd_play_fixture.h"

namespace {
using sndtest::SoundPlay;

constexpr const char *kMap = "maps/mp/snd_occlusion.d3dbsp";
// The two aliases differ only in occlusion_level, empty for "far" and 0 for "quiet", so file and
// distances cannot account for a difference between them.
const char *kAliases =
    "name,file,spatialized,loop,bus,dist_min,dist_max,occlusion_level\n"
    "far,t/long.wav,3d,,sfx,100,5000,\n"
    "quiet,t/long.wav,3d,,sfx,100,5000,0\n";

// The wall stands across x = 0 for |y| < 64, the post at (400, 0, 32).
const float kBehindListener[3] = {-200, 0, 32}, kBehindSource[3] = {200, 0, 32};
const float kPostListener[3] = {300, 0, 32}, kPostSource[3] = {500, 0, 32};
const float kClearListener[3] = {300, 300, 32}, kClearSource[3] = {500, 300, 32};

mapwriter::MapDescription WallAndPost() {
  mapwriter::MapDescription d;
  d.materials = {{"concrete", 0x10, 1}};
  d.world = {
      {{-1024, -1024, -16}, {1024, 1024, 0}, 0, {}},
      {{-8, -64, 0}, {8, 64, 128}, 0, {}},
      {{396, -4, 28}, {404, 4, 36}, 0, {}},
  };
  d.entities = {{{{"classname", "worldspawn"}}}};
  return d;
}

// Waits, without counting on any time being enough, until the condition holds (false after 20 s).
template <typename Condition>
bool Eventually(Condition condition) {
  // The condition may do work of its own, such as running a frame, and can be evaluated up to
  // 20001 times: once before each sleep and once after the last.
  for (int i = 0; i < 20000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return condition();
}

class SoundOcclusion : public SoundPlay {
 protected:
  void SetUp() override {
    SoundPlay::SetUp();
    const std::vector<uint8_t> image = mapwriter::BuildMap(WallAndPost());
    WriteBytes(kMap, image);
  }
  void TearDown() override {
    SND_StopOcclusionThread();
    SoundPlay::TearDown();
    CM_Unload();
    Com_CleanupBsp();
    Hunk_Clear();
  }
  void BeginWithMap() {
    Begin(kAliases);
    Hunk_Init();
    Com_LoadBsp(kMap);
    uint32_t checksum;
    CM_LoadMap(kMap, &checksum);
    ASSERT_TRUE(cm.inUse);
    // Set once the map is loaded, so no trace runs before then. A test with its own trace function
    // must install it after this call, or it is overwritten here.
    snd_clientServices.traceSplitAtCrossings = CG_SoundOcclusionTrace;
  }
  static void Listen(const float *at) { PlaceListener(0, at[0], at[1], at[2]); }
  // Frames until the thread has taken and finished one more snapshot.
  static bool FrameUntilHandedOff(snd_channel_t *channel, float target) {
    // The comparison is exact and succeeds after one frame if the target already has the value, so
    // callers ask for a value other than the present one.
    return Eventually([&] {
      Frame();
      return channel->occlusion.target == target;
    });
  }
};

TEST_F(SoundOcclusion, TracesGiveClearWallAndPostValues) {
  BeginWithMap();
  struct Case {
    const float *listener, *source;
    float expected;
  } cases[] = {{kClearListener, kClearSource, 0}, {kBehindListener, kBehindSource, 1}, {kPostListener, kPostSource, 0.2f}};
  for (const Case &c : cases)
    for (bool fromThread : {false, true}) {
      int hint = 0;
      EXPECT_FLOAT_EQ(SND_ComputeOcclusion(fromThread, &hint, c.listener, c.source), c.expected)
          << c.expected << (fromThread ? " on the thread" : " at set-up");
      EXPECT_EQ(hint != 0, c.expected > 0) << "the hint keeps the blocker";
    }
  snd_clientServices.traceSplitAtCrossings = nullptr;
  int hint = 0;
  EXPECT_EQ(SND_ComputeOcclusion(true, &hint, kBehindListener, kBehindSource), 0) << "no trace service: clear";
}

TEST_F(SoundOcclusion, TheThreadsResultReachesTheChannelAtTheNextHandOff) {
  BeginWithMap();
  Listen(kClearListener);
  snd_channel_t *channel = SND_FindChannelByHandle(Play("far", kBehindSource[0], kBehindSource[1], kBehindSource[2]));
  ASSERT_TRUE(channel);
  EXPECT_EQ(channel->occlusion.current, 0) << "heard clear at its start";
  Listen(kBehindListener);
  // The targets go 1, 0, 1, so each wait needs a new result from the thread and cannot pass on the
  // one before.
  ASSERT_TRUE(FrameUntilHandedOff(channel, 1));
  // Switched off, the thread still completes each snapshot, clear, and hand-offs go on.
  Dvar_SetBoolByName("snd_losOcclusion", false);
  ASSERT_TRUE(FrameUntilHandedOff(channel, 0));
  Dvar_SetBoolByName("snd_losOcclusion", true);
  ASSERT_TRUE(FrameUntilHandedOff(channel, 1)) << "switched on again, tracing resumes";
  for (int i = 0; i < 30; ++i) Frame();
  EXPECT_FLOAT_EQ(channel->occlusion.current, 1) << "the occlusion fade follows the target";
}

// A trace service that holds the occlusion thread inside its first trace until released, and keeps
// the hints the thread's direct traces start from.
struct HeldTraces {
  // The trace service is a plain function pointer with no user data, so its state lives in one
  // static object. It outlasts each test, which therefore has to release the hold and clear old
  // hints itself.
  static HeldTraces &Get() {
    static HeldTraces held;
    return held;
  }
  std::atomic<bool> hold{false}, holding{false};
  std::mutex mutex;
  std::vector<int> directHints;
  float listener[3] = {};
  static bool Trace(const float *start, const float *end, int mask, int *hint, bool *startSolid) {
    HeldTraces &self = Get();
    // Traces from other threads pass straight through. Held on the test thread, a trace would wait
    // for a release which that same thread has yet to give.
    if (Sys_GetThreadIndex() == THREAD_OCCLUSION) {
      {
        // The hint is copied before the real trace can change it, and only for traces that start
        // exactly at the listener. The lock ends before the hold, so the test can still take the
        // mutex while the thread waits.
        std::lock_guard<std::mutex> lock(self.mutex);
        if (start[0] == self.listener[0] && start[1] == self.listener[1] && start[2] == self.listener[2])
          self.directHints.push_back(*hint);
      }
      if (self.hold) {
        self.holding = true;
        Eventually([&] { return !self.hold.load(); });
        self.holding = false;
      }
    }
    return CG_SoundOcclusionTrace(start, end, mask, hint, startSolid);
  }
};

TEST_F(SoundOcclusion, FiveFramesWithoutAHandOffAreReportedAtTheNext) {
  BeginWithMap();
  HeldTraces &held = HeldTraces::Get();
  held.hold = true;
  snd_clientServices.traceSplitAtCrossings = HeldTraces::Trace;
  Listen(kBehindListener);
  ASSERT_NE(Play("quiet", kBehindSource[0], kBehindSource[1], kBehindSource[2]), -1);
  Frame();
  // Counting starts only once the thread is inside a trace, so the next five frames all find it
  // busy and the message must say 5.
  ASSERT_TRUE(Eventually([&] { return held.holding.load(); }));
  for (int i = 0; i < 5; ++i) Frame();
  EXPECT_FALSE(SND_OcclusionIdle());
  held.hold = false;
  ASSERT_TRUE(Eventually([] { return SND_OcclusionIdle(); }));
  PrintCapture capture;
  Frame();
  EXPECT_NE(capture.Text().find("PERFORMANCE WARNING: occlusion thread is tracing when client wants to update for 5 "
                                "frames...\n"),
            std::string::npos)
      << capture.Text();
}

TEST_F(SoundOcclusion, ARestartedSoundStartsWithoutTheLastBlocker) {
  BeginWithMap();
  HeldTraces &held = HeldTraces::Get();
  memcpy(held.listener, kBehindListener, sizeof(held.listener));
  held.directHints.clear();
  snd_clientServices.traceSplitAtCrossings = HeldTraces::Trace;
  Listen(kBehindListener);
  const int first = Play("quiet", kBehindSource[0], kBehindSource[1], kBehindSource[2]);
  const int channel = SND_ChannelIndex(SND_FindChannelByHandle(first));
  ASSERT_TRUE(Eventually([&] {
    Frame();
    std::lock_guard<std::mutex> lock(held.mutex);
    return held.directHints.size() >= 2;
  }));
  {
    // The lock is dropped before the wait for idle below. Kept, it would block the thread at its
    // next recorded hint and the pass could not finish.
    std::lock_guard<std::mutex> lock(held.mutex);
    EXPECT_EQ(held.directHints[0], 0);
    EXPECT_NE(held.directHints[1], 0) << "the same sound's next pass tests the wall first";
  }
  ASSERT_TRUE(Eventually([] { return SND_OcclusionIdle(); }));
  SND_StopSoundByHandle(first);
  const int second = Play("quiet", kBehindSource[0], kBehindSource[1], kBehindSource[2]);
  // The old hint could only leak through the same channel, so the test means nothing if the second
  // sound lands on another.
  ASSERT_EQ(SND_ChannelIndex(SND_FindChannelByHandle(second)), channel);
  size_t seen;
  {
    std::lock_guard<std::mutex> lock(held.mutex);
    // The count is also the index of the next hint: with two recorded, the new sound's first is
    // directHints[2].
    seen = held.directHints.size();
  }
  ASSERT_TRUE(Eventually([&] {
    Frame();
    std::lock_guard<std::mutex> lock(held.mutex);
    return held.directHints.size() > seen;
  }));
  std::lock_guard<std::mutex> lock(held.mutex);
  EXPECT_EQ(held.directHints[seen], 0) << "a new handle on the channel drops the old hint";
}

TEST_F(SoundOcclusion, AResetLeavesTheThreadIdleWithNoRequest) {
  BeginWithMap();
  HeldTraces &held = HeldTraces::Get();
  held.hold = true;
  snd_clientServices.traceSplitAtCrossings = HeldTraces::Trace;
  Listen(kBehindListener);
  const int channel =
      SND_ChannelIndex(SND_FindChannelByHandle(Play("quiet", kBehindSource[0], kBehindSource[1], kBehindSource[2])));
  Frame();
  ASSERT_TRUE(Eventually([&] { return held.holding.load(); }));
  EXPECT_FALSE(SND_OcclusionIdle());
  // The reset blocks this thread until the pass ends, so another thread has to let the trace go.
  // The delay gives the reset time to start waiting while the trace is still held.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    held.hold = false;
  });
  // Waits for the pass in progress, then clears the table and the counters.
  SND_ResetRuntime();
  release.join();
  EXPECT_TRUE(SND_OcclusionIdle());
  EXPECT_EQ(SND_OcclusionRequest(channel).handle, -1);
}

// Gives the long run a suite name of its own, so a test filter can pick it or leave it out.
class SoundOcclusionThread : public SoundOcclusion {};

TEST_F(SoundOcclusionThread, ThousandsOfFramesWithSoundsStartingAndStopping) {
  BeginWithMap();
  Listen(kBehindListener);
  std::vector<int> handles;
  for (int frame = 0; frame < 3000; ++frame) {
    if (frame % 3 == 0) {
      // Spreads the sources over y from -200 to 199, so the direct line is sometimes blocked and
      // sometimes clear. Frame 0 gives -200, which passes the wall's near face at y = -96, outside
      // its 64; frame 3 gives -89, which meets it at about -43.
      const float y = static_cast<float>((frame * 37) % 400) - 200;
      handles.push_back(Play(frame % 2 ? "far" : "quiet", kBehindSource[0], y, kBehindSource[2]));
    }
    // Starts outnumber stops, 1000 to 600, and the oldest handle goes first. The periods 3, 5 and
    // 7 share no factor, so starts, stops and zero-length steps meet in every combination within
    // 105 frames.
    if (frame % 5 == 0 && !handles.empty()) {
      SND_StopSoundByHandle(handles.front());
      handles.erase(handles.begin());
    }
    Frame(frame % 7 == 0 ? 0 : 1);
  }
  SND_StopSounds(0x20);
  ASSERT_TRUE(Eventually([] {
    Frame();
    return SND_OcclusionIdle();
  }));
}
}  // namespace
