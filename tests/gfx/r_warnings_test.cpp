// Per-frame warnings: the repeat delay in frames at the estimated rate, the table, the cut at 1,023
// characters, and warnings raised from several threads.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "fixtures/print_capture.h"
#include "fixtures/spine_test_support.h"
#include "gfx/r_warnings.h"

namespace {
// Gives each test newly registered dvars and reset warning state, so tests can all start again
// from frame 1 and still see a first print or a first rate sample.
class FrameWarnings : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes before the registration below, since it renews the dvars the delay is registered
    // among.
    SpineTestFreshCommandsAndDvars();
    Dvar_RegisterFloat("r_warningRepeatDelay", 5, 0, 30, 0, "Number of seconds before a warning repeats");
    R_ResetFrameWarnings();
    // As in the program, only the main thread writes the system console.
    Sys_InitMainThread();
  }
  void TearDown() override { Sys_ForgetMainThread(); }
  // The frames out of [first, last] on which a warning raised every frame printed.
  std::vector<uint32_t> PrintedFrames(uint32_t first, uint32_t last, float fps) {
    // Both ends count, so last must stay below the uint32_t maximum for the loop to end.
    std::vector<uint32_t> frames;
    for (uint32_t frame = first; frame <= last; ++frame) {
      // A new capture for every frame ties the text found to that frame alone. The argument 3
      // fills the %i of the warning.
      PrintCapture capture;
      R_WarnAtFrame(frame, fps, R_WARN_WORKER_CMD_SIZE, 3);
      if (capture.Text().find("worker command size exceeded for type 3\n") != std::string::npos)
        frames.push_back(frame);
    }
    return frames;
  }
};

TEST_F(FrameWarnings, AtSixtyFramesTheDefaultDelayPrintsAgainAfter301Frames) {
  // 5 s at 60 frames a second is 300 frames, and the warning repeats only once more than 300 have
  // passed: 1, 302, 603. The next would be 904, outside the range.
  EXPECT_EQ(PrintedFrames(1, 700, 60), (std::vector<uint32_t>{1, 302, 603}));
}

TEST_F(FrameWarnings, DelayZeroPrintsEveryFrame) {
  Dvar_SetFloatByName("r_warningRepeatDelay", 0);
  EXPECT_EQ(PrintedFrames(1, 5, 60), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
}

TEST_F(FrameWarnings, TheRateEstimateComesFromConsecutiveFrames) {
  EXPECT_EQ(R_EstimateFrameRateAt(10, 1000), 0.0f) << "the first call only records";
  // 20 ms since frame 10, and 1000 / 20 = 50.
  EXPECT_FLOAT_EQ(R_EstimateFrameRateAt(11, 1020), 50.0f);
  EXPECT_FLOAT_EQ(R_EstimateFrameRateAt(11, 5000), 50.0f) << "once per frame";
  // The repeated call for frame 11 must not have stored 5000, or this step would count as time
  // going back and give 0.
  EXPECT_FLOAT_EQ(R_EstimateFrameRateAt(12, 1020), 1000.0f) << "no time counts as 1 ms";
  EXPECT_EQ(R_EstimateFrameRateAt(13, 1000), 0.0f) << "time going back gives 0";
  EXPECT_EQ(R_EstimateFrameRateAt(20, 1100), 0.0f) << "a gap gives 0";
  // Frame 20 gave 0 but was still recorded: 1110 - 1100 = 10 ms, so 100.
  EXPECT_FLOAT_EQ(R_EstimateFrameRateAt(21, 1110), 100.0f) << "measured from the frame after the gap";
}

TEST_F(FrameWarnings, TheTableHas42TextsAndLongTextsAreCut) {
  EXPECT_STREQ(R_WarningText(0), "entity buffer exceeded - not drawing model\n");
  EXPECT_STREQ(R_WarningText(12), "MAX_DRAWSURFS(32768) exceeded - not drawing geometry\n");
  EXPECT_STREQ(R_WarningText(35), "worker command size exceeded for type %i\n");
  EXPECT_STREQ(R_WarningText(41), "too many transfer requests (more than %i)\n");
  EXPECT_EQ(R_WarningText(42), nullptr);
  EXPECT_EQ(R_WarningText(-1), nullptr);
  const std::string name(3000, 'x');
  PrintCapture capture;
  R_WarnAtFrame(1, 60, R_WARN_MAX_SCENE_DRAWSURFS, name.c_str());
  const std::string text = capture.Text();
  const std::string start = "Max scene drawsurfs exceed from ";
  ASSERT_NE(text.find(start), std::string::npos);
  // Counts from the start of the message through the last x, leaving out anything printed before
  // it. The 32 characters of the opening words are included, so 991 of the 3,000 x's remain.
  const size_t xs = text.find_last_of('x') - text.find(start) + 1;
  EXPECT_EQ(xs, 1023u) << "the formatted text is cut at 1,023 characters";
  // An unknown number prints nothing.
  PrintCapture quiet;
  // The last valid number is 41, so 42 and -1 lie just outside either end of the table.
  R_WarnAtFrame(1, 60, 42);
  R_WarnAtFrame(1, 60, -1);
  EXPECT_EQ(quiet.Text(), "");
}

TEST_F(FrameWarnings, RaisedFromWorkerThreadsAtOnce) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (uint32_t frame = 1; frame < 200; ++frame) {
        R_SetWarningFrame(frame);
        // Threads 0 and 2 raise one warning, 1 and 3 the other, so two threads compete for each
        // entry while all four set the frame.
        R_WarnOncePerFrame(t % 2 ? R_WARN_MAX_DRAWSURFS : R_WARN_WORKER_CMD_SIZE, t);
        R_EstimateFrameRate();
      }
    });
  for (std::thread &thread : threads) thread.join();
  // No output is compared; the test passes once all four threads have run to their end and been
  // joined.
  SUCCEED();
}
}  // namespace
