// The online session upkeep and the XP multiplier against a scripted fake of the online calls and
// a fake millisecond clock: creation, updates with their back-off, giving up, re-creation with a
// new logon, the six-hourly logon, and the stored multiplier's file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "fixtures/core_setup.h"
#include "fixtures/drop_error.h"
#include "fixtures/print_capture.h"
#include "server/server.h"
#include "universal/universal_public.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The script and the counters behind the fake online calls. A test sets the poll answers, the
// logon state and the storage fields, runs frames, then reads how often the calls were made. In
// the poll queues 0 means pending, 1 success and 2 failure; an empty queue answers 0, so a request
// without a scripted answer stays open.
struct fake_online_t {
  std::deque<int> createPolls;  // empty: pending
  std::deque<int> updatePolls;  // empty: pending (0)
  live_logon_state_t logon = LIVE_LOGON_COMPLETE;
  // slotsInUse is a balance, not a total: taking a slot adds one and freeing it takes one away, so
  // a slot that the upkeep fails to return shows as a number too high.
  int creates = 0, updates = 0, resets = 0, logonFrames = 0, slotsInUse = 0;
  // Storage: the listed file count, the file's text, polls that stay pending, the clock's step.
  int listed = 1;
  std::string file = "012";
  // 1 is a finished task, 0 one still pending; the error case uses 3.
  int storageState = 1;
  int clock = 0, clockStep = 1;
};
// Global because the lambdas in FakeCalls capture nothing. They read it when called, so a test can
// change the script between two frames.
fake_online_t g_fake;

sv_online_calls_t FakeCalls() {
  sv_online_calls_t calls{};
  calls.frame = [] { return true; };
  calls.checkConnectAfterLogin = [] { return true; };
  calls.allocTaskSlot = [](int) { return g_fake.slotsInUse++; };
  calls.freeTaskSlot = [](int) { --g_fake.slotsInUse; };
  calls.createSession = [] { return ++g_fake.creates > 0; };
  calls.pollCreateSession = [] {
    if (g_fake.createPolls.empty()) return 0;
    const int r = g_fake.createPolls.front();
    g_fake.createPolls.pop_front();
    return r;
  };
  calls.updateSession = [] { return ++g_fake.updates > 0; };
  calls.pollUpdateSession = [] {
    if (g_fake.updatePolls.empty()) return 0;
    const int r = g_fake.updatePolls.front();
    g_fake.updatePolls.pop_front();
    return r;
  };
  calls.serverLogonFrame = [](int) {
    ++g_fake.logonFrames;
    return g_fake.logon;
  };
  calls.getServerLogonState = [] { return g_fake.logon; };
  // The logon stays running after a reset until the test sets another state, which holds the
  // server in the middle of a logon for as long as a test needs.
  calls.resetServerLogon = [] {
    ++g_fake.resets;
    g_fake.logon = LIVE_LOGON_RUNNING;
  };
  calls.storageAvailable = [] { return true; };
  // Each reading moves the clock on by clockStep, so a loop that waits for a time limit ends
  // without real waiting.
  calls.milliseconds = [] { return g_fake.clock += g_fake.clockStep; };
  // The kind serves as the task handle, which is how storageResult tells a listing from a read.
  calls.storageStart = [](sv_storage_task_t kind, const char *, uint64_t) { return static_cast<int>(kind); };
  calls.storagePoll = [](int) { return g_fake.storageState; };
  calls.storageRelease = [](int) {};
  calls.storageResult = [](int task, uint64_t *fileId, char *buffer, int size) {
    if (task == SV_STORAGE_LIST) {
      if (fileId) *fileId = 42;
      return g_fake.listed;
    }
    // Copies no more than the buffer holds and adds no terminator: "012" gives three bytes and the
    // return value 3.
    const int n = static_cast<int>(g_fake.file.size()) < size ? static_cast<int>(g_fake.file.size()) : size;
    memcpy(buffer, g_fake.file.data(), static_cast<size_t>(n));
    return n;
  };
  return calls;
}

class OnlineSession : public ::testing::Test {
 protected:
  void SetUp() override {
    SpineTestFreshCommandsAndDvars();
    saved_ = sv_onlineCalls;
    sv_onlineCalls = FakeCalls();
    g_fake = fake_online_t{};
    SV_ResetOnlineSession();
    Dvar_RegisterBool("sv_qnlsgerror", false, DVAR_NOFLAG, "Quillnet LSG error");
    Dvar_SetBoolByName("sv_qnlsgerror", false);
    Dvar_SetInt(com_dedicated, 2);
    if (Dvar_FindVar("sv_authenticating")) Dvar_SetBoolByName("sv_authenticating", false);
    svs.time = 0;
  }
  void TearDown() override {
    sv_onlineCalls = saved_;
    Dvar_SetInt(com_dedicated, 0);
  }
  // One frame at the server time; what it printed.
  static std::string FrameAt(int time) {
    svs.time = time;
    PrintCapture capture;
    SV_OnlineSessionFrame();
    return capture.Text();
  }
  // A created session at time 0.
  static void Created() {
    // The first frame starts the creation, the second reads the queued 1. A failed ASSERT here
    // leaves only this helper; the calling test runs on.
    g_fake.createPolls = {1};
    FrameAt(0);
    ASSERT_THAT(FrameAt(10), HasSubstr("Session creation complete!\n"));
  }
  sv_online_calls_t saved_{};
};

// After n failures in a row the next update waits 180000 + n * 300000 ms, and that time must be
// exceeded: 480001 after the first failure, 780001 after the second, 1080001 after the third,
// 1380001 after the fourth.
TEST_F(OnlineSession, FailedUpdatesBackOffAndTheFifthRecreatesTheSessionWithANewLogon) {
  Created();
  EXPECT_EQ(g_fake.creates, 1);
  EXPECT_EQ(FrameAt(180000), "") << "the interval must be exceeded";
  g_fake.updatePolls = {2};
  // The update is started and polled in the same frame, hence the dot and the error directly after
  // the start line. The elapsed time counts from 0, not from the completion at 10.
  EXPECT_EQ(FrameAt(180001), "Server: Updating session (180001ms)\n.^3Session update error!\n");
  EXPECT_TRUE(Dvar_GetBoolByName("sv_qnlsgerror"));
  g_fake.updatePolls = {2};
  EXPECT_EQ(FrameAt(180001 + 480000), "");
  EXPECT_THAT(FrameAt(180001 + 480001), HasSubstr("Server: Updating session (480001ms)\n"));
  // Two failures: 180 + 600 s after the start of the last one.
  g_fake.updatePolls = {2};
  const int third = 180001 + 480001 + 780001;
  EXPECT_EQ(FrameAt(third - 1), "");
  EXPECT_THAT(FrameAt(third), HasSubstr("Updating session"));
  g_fake.updatePolls = {2};
  const int fourth = third + 180000 + 900000 + 1;
  EXPECT_THAT(FrameAt(fourth), HasSubstr("Updating session"));
  EXPECT_EQ(g_fake.resets, 0);
  g_fake.updatePolls = {2};
  const std::string fifth = FrameAt(fourth + 180000 + 1200000 + 1);
  EXPECT_THAT(fifth, HasSubstr("RECREATING SESSION\n"));
  EXPECT_THAT(fifth, HasSubstr("reauthenticating dedicated server!\n"));
  EXPECT_EQ(g_fake.resets, 1);
  EXPECT_TRUE(Dvar_GetBoolByName("sv_authenticating")) << "challenges are refused meanwhile";
  const int frames = g_fake.logonFrames;
  // The reset left the logon running, so this frame can only advance it. The next one sees it
  // complete and clears sv_authenticating, and the creation follows a frame later still.
  FrameAt(fourth + 1380002);
  EXPECT_GT(g_fake.logonFrames, frames) << "the running logon is advanced";
  g_fake.logon = LIVE_LOGON_COMPLETE;
  FrameAt(fourth + 1380003);
  EXPECT_FALSE(Dvar_GetBoolByName("sv_authenticating"));
  FrameAt(fourth + 1380004);
  EXPECT_EQ(g_fake.creates, 2) << "the session is created again";
  EXPECT_EQ(g_fake.slotsInUse, 1) << "only the new creation's slot is held";
}

// With no poll queued the update stays pending. Started at 180001, it is still polled at exactly
// 5000 ms and given up at 5001.
TEST_F(OnlineSession, AnUpdateWithoutAnswerIsAbandonedAndASuccessClearsTheError) {
  Created();
  EXPECT_THAT(FrameAt(180001), HasSubstr("Updating session"));
  EXPECT_EQ(FrameAt(185001), ".");
  EXPECT_EQ(FrameAt(185002), ".Server: Giving up on session update :(\n");
  EXPECT_TRUE(Dvar_GetBoolByName("sv_qnlsgerror"));
  g_fake.updatePolls = {1};
  // Giving up counts as a failure, so the wait is 480000 ms. This time lies beyond it whether
  // counted from the update's start or from its abandonment.
  EXPECT_THAT(FrameAt(185002 + 480001), HasSubstr(".Server: Session updated\n"));
  EXPECT_FALSE(Dvar_GetBoolByName("sv_qnlsgerror"));
  EXPECT_EQ(g_fake.slotsInUse, 1);
}

TEST_F(OnlineSession, AFailedCreationIsTriedAgainAfterTheBackOff) {
  g_fake.createPolls = {2};
  FrameAt(0);
  EXPECT_THAT(FrameAt(10), HasSubstr("Session creation failed"));
  EXPECT_EQ(g_fake.slotsInUse, 0);
  // The back-off runs from the failure at 10, not from the start at 0. Unlike the update interval
  // it need only be reached: 300010 - 10 = 300000 is enough.
  FrameAt(300009);
  EXPECT_EQ(g_fake.creates, 1) << "not before the back-off";
  g_fake.createPolls = {1};
  FrameAt(300010);
  EXPECT_EQ(g_fake.creates, 2);
  EXPECT_THAT(FrameAt(300020), HasSubstr("Session creation complete!\n"));
}

TEST_F(OnlineSession, SixHoursAfterTheLogonTheServerLogsOnAgain) {
  Created();
  // The jump of six hours (6 * 3600 * 1000 = 21600000 ms) also makes an update due. Queued
  // successes keep update failures from causing the new logon instead.
  g_fake.updatePolls = std::deque<int>(200, 1);
  FrameAt(21600000);
  EXPECT_FALSE(Dvar_GetBoolByName("sv_authenticating"));
  EXPECT_THAT(FrameAt(21600001), HasSubstr("reauthenticating dedicated server!\n"));
  EXPECT_TRUE(Dvar_GetBoolByName("sv_authenticating"));
  g_fake.logon = LIVE_LOGON_FAILED;
  // FrameAt is not used here because this frame ends in a drop error, whose message DropError
  // returns.
  svs.time = 21600002;
  EXPECT_EQ(DropError([] { SV_OnlineSessionFrame(); }), "Dedicated server authentication failure\n");
}

TEST_F(OnlineSession, ALanServerAndUnavailableServicesCreateNothing) {
  Dvar_SetInt(com_dedicated, 1);
  // Ten frames 100 s apart reach 900000 ms, past both the update interval and the creation
  // back-off, so anything merely delayed would have shown up.
  for (int t = 0; t < 1000000; t += 100000) FrameAt(t);
  EXPECT_EQ(g_fake.creates, 0);
  EXPECT_EQ(g_fake.updates, 0);
  Dvar_SetInt(com_dedicated, 2);
  sv_onlineCalls.frame = [] { return false; };
  for (int t = 0; t < 1000000; t += 100000) FrameAt(t);
  EXPECT_EQ(g_fake.creates, 0);
}

// The first character is ignored, as "x19" shows. "000" is accepted with the multiplier 1, while
// "010" is refused with a warning. Text shorter than three characters is refused silently.
TEST_F(OnlineSession, TheMultiplierFileIsReadFromItsThirdCharacter) {
  struct Case {
    std::string text;
    bool ok;
    int flags, multiplier;
    bool warned;
  } cases[] = {
      {"012", true, 1, 2, false}, {"x19", true, 1, 9, false}, {"000", true, 0, 1, false}, {"01x", false, 0, 1, true},
      {"010", false, 0, 1, true}, {"01", false, 0, 1, false}, {"", false, 0, 1, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    // Starting both at 9 shows that a refused file still writes its defaults, flags 0 and
    // multiplier 1.
    uint8_t flags = 9;
    int multiplier = 9;
    PrintCapture capture;
    EXPECT_EQ(SV_ParseXpMultiplier(c.text.data(), static_cast<int>(c.text.size()), &flags, &multiplier), c.ok);
    EXPECT_EQ(flags, c.flags);
    EXPECT_EQ(multiplier, c.multiplier);
    EXPECT_EQ(capture.Text().find("XPM fetch error\n") != std::string::npos, c.warned);
  }
}

TEST_F(OnlineSession, TheFetchedMultiplierSetsTheXpScaleAndFailuresLeaveIt) {
  Dvar_RegisterString("scr_xpscale", "1", DVAR_EXTERNAL, "External Dvar");
  Dvar_SetFromStringByName("scr_xpscale", "1");
  SV_FetchXpMultiplier();
  EXPECT_STREQ(Dvar_GetStringByName("scr_xpscale"), "2");
  // In turn: unreadable text, a file without the flag, no file listed, a task that never finishes,
  // and a task that fails. The fourth steps the clock by 1000 per reading to reach the time limit
  // quickly. "017" would give a scale of 7 if it were wrongly applied.
  struct Case {
    const char *file;
    int listed, state, clockStep;
    const char *printed;
  } cases[] = {
      {"01x", 1, 1, 1, "XPM fetch error\n"},
      {"000", 1, 1, 1, "getting xpm"},
      {"017", 0, 1, 1, "getting xpm"},
      {"017", 1, 0, 1000, "Gave up on getting xpm!\n"},
      {"017", 1, 3, 1, "Error whilst getting xpm\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    Dvar_SetFromStringByName("scr_xpscale", "1");
    g_fake.file = c.file;
    g_fake.listed = c.listed;
    g_fake.storageState = c.state;
    g_fake.clockStep = c.clockStep;
    PrintCapture capture;
    SV_FetchXpMultiplier();
    EXPECT_THAT(capture.Text(), HasSubstr(c.printed));
    EXPECT_STREQ(Dvar_GetStringByName("scr_xpscale"), "1");
  }
  // Without the storage service nothing is asked.
  sv_onlineCalls.storageAvailable = [] { return false; };
  PrintCapture capture;
  SV_FetchXpMultiplier();
  EXPECT_THAT(capture.Text(), Not(HasSubstr("getting xpm")));
}

}  // namespace
