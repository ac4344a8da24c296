// Frame timing, the profile counters and the event loop.
#include <cstring>

#include "client/client_public.h"
#include "fixtures/spine_test_support.h"
#include "universal/universal_public.h"

namespace {
// One row of inputs for Com_ModifyFrameMsec: measured is the frame time passed in, expected the
// time returned, both in milliseconds, and hitch tells whether the call prints a hitch warning.
struct FrameTimeCase {
  const char *name;
  int dedicated;
  bool serverRunning;
  int fixedtime;
  float timescale;
  int measured;
  int expected;
  bool hitch;
};
}  // namespace

TEST(ComFrame, ModifyFrameMsecCases) {
  SpineTestInitCore();
  // The warning and the cut are separate: a dedicated 600 warns but is returned whole, and a
  // client's 8000 is cut without a warning. The smallest result is 1: 10 ms at scale 0.001 is 0.01
  // ms, which is lifted so that time still advances.
  const FrameTimeCase cases[] = {
      {"unscaled", 0, false, 0, 1.0f, 33, 33, false},
      {"fixedtime 50", 0, false, 50, 1.0f, 7, 50, false},
      {"timescale 0.5 rounds 16.5 up", 0, false, 0, 0.5f, 33, 17, false},
      {"at least 1", 0, false, 0, 0.001f, 10, 1, false},
      {"client without a server is cut to 5000", 0, false, 0, 1.0f, 8000, 5000, false},
      {"client with a server is cut to com_maxFrameTime", 0, true, 0, 1.0f, 8000, 100, false},
      {"dedicated 600 warns and keeps 600", 1, false, 0, 1.0f, 600, 600, true},
      {"dedicated 6000 warns and is cut to 5000", 1, false, 0, 1.0f, 6000, 5000, true},
      {"dedicated 500 does not warn", 1, false, 0, 1.0f, 500, 500, false},
  };
  for (const FrameTimeCase &c : cases) {
    // The dvars are global and keep their values between rows, so each row sets all four of its
    // inputs.
    Dvar_SetInt(com_dedicated, c.dedicated);
    Dvar_SetBool(com_sv_running, c.serverRunning);
    Dvar_SetInt(com_fixedtime, c.fixedtime);
    Dvar_SetFloat(com_timescaleGame, c.timescale);
    // A new capture for each row keeps an earlier row's warning from counting for this one.
    PrintCapture capture;
    EXPECT_EQ(Com_ModifyFrameMsec(c.measured), c.expected) << c.name;
    const bool warned = capture.Text().find("Hitch warning: ") != std::string::npos;
    EXPECT_EQ(warned, c.hitch) << c.name;
  }
  // Both scales at their most and a long frame (a map load): the product passes the int range.
  const struct {
    int dedicated;
    bool serverRunning;
    int measured;
    int expected;
  } scaledCases[] = {
      {0, false, 3000, 5000}, {0, true, 3000, 100}, {1, false, 3000, 5000}, {0, false, 2147483647, 5000}};
  Dvar_SetInt(com_fixedtime, 0);
  // Two scales of 1000 turn 3000 ms into 3,000,000,000, above the largest int, 2,147,483,647. The
  // expected results are the ordinary limits of 5000 and 100, so the limit must apply before the
  // value is narrowed to an int.
  Dvar_SetFloat(com_timescaleGame, 1000.0f);
  Dvar_SetFloat(com_timescale, 1000.0f);
  for (const auto &c : scaledCases) {
    Dvar_SetInt(com_dedicated, c.dedicated);
    Dvar_SetBool(com_sv_running, c.serverRunning);
    PrintCapture capture;
    EXPECT_EQ(Com_ModifyFrameMsec(c.measured), c.expected) << c.measured;
  }
  // The other scale and the fixed time go back to neutral values first, so that com_timescaleGame
  // alone decides the effective scale checked below.
  Dvar_SetFloat(com_timescale, 1.0f);
  Dvar_SetBool(com_sv_running, false);
  Dvar_SetInt(com_dedicated, 0);
  Dvar_SetInt(com_fixedtime, 0);
  Dvar_SetFloat(com_timescaleGame, 0.5f);
  // This call takes the new dvar value into account before the effective scale is read; its
  // returned frame time is not needed.
  Com_ModifyFrameMsec(40);
  EXPECT_FLOAT_EQ(Com_GetEffectiveTimeScale(), 0.5f);
  Dvar_SetFloat(com_timescaleGame, 1.0f);
  Com_ModifyFrameMsec(40);
  EXPECT_FLOAT_EQ(Com_GetEffectiveTimeScale(), 1.0f);
}

TEST(ComFrame, DedicatedFrameTimeIsTheTimeSinceTheMark) {
  int mark = 1000;
  // At 1000 no time has passed since the mark, which is short of the minimum of 1 ms; at 1001
  // exactly 1 ms has passed and the frame is due.
  EXPECT_FALSE(Com_IsFrameDue(1000, 1, true, &mark));
  EXPECT_TRUE(Com_IsFrameDue(1001, 1, true, &mark));
  // The frame takes the whole time since the mark, 1013 - 1000 = 13, and the mark moves to the
  // clock.
  EXPECT_EQ(Com_TakeFrameTime(1013, 1, true, &mark), 13);
  EXPECT_EQ(mark, 1013);
  // After 50 rounds without a due frame the time may be 0.
  EXPECT_EQ(Com_TakeFrameTime(1013, 1, true, &mark), 0);
}

TEST(ComFrame, ClientFrameMarkAdvancesByAtLeastTheMinimum) {
  int mark = 1000;
  // Integer division drops the fraction: 1000 / 85 is 11.76 and becomes 11.
  const int minMsec = 1000 / 85;
  EXPECT_EQ(minMsec, 11);
  EXPECT_TRUE(Com_IsFrameDue(1003, minMsec, false, &mark));
  // Only 3 ms have passed, but a client's frame is given at least the minimum, so the result is 11
  // and the mark becomes 1000 + 11 = 1011.
  EXPECT_EQ(Com_TakeFrameTime(1003, minMsec, false, &mark), 11);
  EXPECT_EQ(mark, 1011) << "the mark runs ahead of the clock";
  // The frame waits until the clock reaches the mark; it is due once the clock passed it.
  EXPECT_FALSE(Com_IsFrameDue(1011, minMsec, false, &mark));
  EXPECT_EQ(mark, 1011);
  EXPECT_TRUE(Com_IsFrameDue(1012, minMsec, false, &mark));
  // 1040 - 1011 = 29 is above the minimum, so it is taken unchanged and the mark meets the clock
  // again.
  EXPECT_EQ(Com_TakeFrameTime(1040, minMsec, false, &mark), 29);
  EXPECT_EQ(mark, 1040);
}

TEST(ComFrame, ClockGoingBackResetsTheFrameMark) {
  for (bool dedicated : {true, false}) {
    int mark = 5000;
    // The call matters here for its effect on the mark, so its result is ignored. A mark left at
    // 5000 would hold frames back until the clock had made up the 1000 ms.
    Com_IsFrameDue(4000, 1, dedicated, &mark);
    EXPECT_EQ(mark, 4000);
    EXPECT_GE(Com_TakeFrameTime(4002, 1, dedicated, &mark), 0);
  }
}

TEST(ComFrame, ProfileCounterSmoothsAndKeepsTheFiveLargest) {
  // Value initialisation zeroes the totals, the smoothed value and the list of largest samples, on
  // which the sums below depend.
  profile_counter_t counter{};
  counter.collecting = 1;
  const uint64_t samples[] = {5, 90, 3, 70, 100, 1, 60, 80, 2};
  uint64_t total = 0;
  for (uint64_t sample : samples) {
    counter.sample = sample;
    counter.hits = 4;
    // The expected value is worked out before the call, which overwrites smoothed and clears
    // sample. The division drops fractions: sample 5 gives (0 * 9 + 5) / 10 = 0, then 90 gives 9,
    // then 3 gives (81 + 3) / 10 = 8.
    const uint64_t smoothed = (counter.smoothed * 9 + sample) / 10;
    Com_SmoothProfileCounter(&counter);
    total += sample;
    EXPECT_EQ(counter.smoothed, smoothed);
    EXPECT_EQ(counter.sample, 0u);
    EXPECT_EQ(counter.hits, 0u);
  }
  EXPECT_EQ(counter.total, total);
  EXPECT_EQ(counter.frames, 9u);
  const uint64_t largest[] = {60, 70, 80, 90, 100};
  // The five largest samples stand in ascending order in slots 1 to 5, hence the i + 1.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(counter.largest[i + 1], largest[i]);
  // Nine frames are already counted, so 171 more bring the count to 180, where collecting switches
  // itself off. The further sample of 7 then leaves frames at 180.
  for (int i = 9; i < 180; ++i) Com_SmoothProfileCounter(&counter);
  EXPECT_EQ(counter.collecting, 0);
  counter.sample = 7;
  Com_SmoothProfileCounter(&counter);
  EXPECT_EQ(counter.frames, 180u);
}

TEST(ComFrame, ConsoleTextEventIsAppendedAsALine) {
  SpineTestInitCore();
  const char *line = "set vk_event_test 42";
  // The text is allocated from the zone because it goes into the queue with the event; the size
  // has one byte more for the terminator.
  char *text = static_cast<char *>(Z_Malloc(static_cast<int>(strlen(line)) + 1, "test", 0));
  strcpy(text, line);
  Sys_QueEvent(0, SE_CONSOLE, 0, 0, static_cast<int>(strlen(line)) + 1, text);
  // The event loop puts the text into the command buffer and Cbuf_Execute runs it, so both calls
  // must come before the dvar is read.
  Com_EventLoop();
  Cbuf_Execute(0, 0);
  EXPECT_EQ(Dvar_GetIntByName("vk_event_test"), 42);
}

TEST(ComFrame, BadEventTypeIsFatal) {
  SpineTestInitCore();
  Sys_QueEvent(0, 9, 0, 0, 0, nullptr);
  try {
    // The recovery point lives inside the try block, so unwinding has already destroyed it when
    // the handler reads the message.
    RecoveryPoint recovery;
    Com_EventLoop();
    FAIL() << "did not unwind";
  } catch (const com_error_exception_t &e) {
    EXPECT_EQ(e.level, ERR_FATAL);
    // The literal is split after \x15 because a hexadecimal escape takes in every hexadecimal
    // digit that follows, and the C of Com_EventLoop is one.
    EXPECT_STREQ(Com_GetErrorMessage(), "\x15"
                                        "Com_EventLoop: bad event type 9");
  }
}

TEST(ComFrame, EventQueueOverflowDropsTheOldestOnce) {
  SpineTestInitCore();
  PrintCapture capture;
  // One event more than the queue holds. Each carries its index as its value, so the event that
  // was lost can be told from the ones that stayed.
  for (int i = 0; i < SYS_EVENT_QUEUE_SIZE + 1; ++i) {
    char *data = static_cast<char *>(Z_Malloc(8, "test", 0));
    Sys_QueEvent(0, SE_CHAR, i, 0, 8, data);
  }
  const std::string text = capture.Text();
  EXPECT_EQ(text, "Sys_QueEvent: overflow\n");
  sys_event_t first = Sys_GetEvent();
  EXPECT_EQ(first.evValue, 1) << "event 0 was dropped";
  // Whoever takes an event out of the queue owns its data and has to free it.
  Z_Free(first.evPtr, 0);
  // Counting starts at 1 for the event taken above; an event of type SE_NONE means that the queue
  // is empty.
  int count = 1;
  for (sys_event_t ev = Sys_GetEvent(); ev.evType != SE_NONE; ev = Sys_GetEvent()) {
    Z_Free(ev.evPtr, 0);
    ++count;
  }
  EXPECT_EQ(count, SYS_EVENT_QUEUE_SIZE);
}

TEST(ComFrame, DedicatedFramesRunPacedAndCount) {
  SpineTestEnterTempFolder();
  SpineTestInitCore();
  SpineTestUseLooseFiles();
  char commandLine[] = "+set dedicated 1";
  Com_Init(commandLine);
  const int start = Sys_Milliseconds();
  for (int i = 0; i < 5; ++i) Com_RunFrame();
  EXPECT_EQ(Com_GetFrameCount(), 5);
  // The bound is 4 and not 5, which leaves room for the clock counting in whole milliseconds.
  EXPECT_GE(Sys_Milliseconds() - start, 4) << "each dedicated frame waits for at least 1 ms";
}

TEST(ComFrame, ClientFramesAreCappedByMaxFps) {
  SpineTestEnterTempFolder();
  SpineTestInitCore();
  SpineTestUseLooseFiles();
  char commandLine[] = "+set com_maxfps 50";
  Com_Init(commandLine);
  // The first frame's mark follows the clock, so it lies after start; each later frame waits for a
  // mark 20 ms past the one before. A late frame lets the next one start early (the marks do not
  // slip), so the bound holds from before the first frame, however loaded the machine is.
  const int start = Sys_Milliseconds();
  Com_RunFrame();
  for (int i = 0; i < 4; ++i) Com_RunFrame();
  const int elapsed = Sys_Milliseconds() - start;
  // Four waits of 20 ms make 80, less 1 for the clock's rounding. The upper bound leaves a slow
  // machine a whole second.
  EXPECT_GE(elapsed, 4 * 20 - 1) << "1000 / 50 = 20 ms per frame";
  EXPECT_LT(elapsed, 4 * 20 + 1000);
  EXPECT_EQ(Com_GetFrameCount(), 5);
}

TEST(ComFrame, FramesFreeTheDvarTextsNoThreadCanHold) {
  SpineTestEnterTempFolder();
  SpineTestInitCore();
  SpineTestUseLooseFiles();
  char commandLine[] = "+set dedicated 1";
  Com_Init(commandLine);
  Com_RunFrame();
  const dvar_t *text = Dvar_RegisterString("t_frame_text", "first", 0, "");
  // The count is taken after a frame has run and the dvar exists, so its first text is already
  // included.
  const int before = DvarString_Count();
  Dvar_SetString(text, "second value");
  Dvar_SetString(text, "third value");
  EXPECT_EQ(DvarString_Count(), before + 2) << "retired, not yet freed";
  // The engine threads of a dedicated server wait between their work; a frame or two later the
  // texts no dvar holds are gone.
  for (int i = 0; i < 100 && DvarString_Count() > before + 1; ++i) Com_RunFrame();
  // Of the two added texts one is gone again. The dvar keeps its default beside its current value,
  // so "first" and "third value" stay and "second value" is freed.
  EXPECT_EQ(DvarString_Count(), before + 1);
  EXPECT_STREQ(text->current.string, "third value");
}

// The client and the server's channel path count the packets the pumps hand them.
int SV_ChannelPacketCount();

TEST(ComFrame, EmptyEventQueueStillRunsThePacketPumps) {
  SpineTestInitCore();
  NET_ClearLoopback();
  net_address_t loop{};
  loop.type = NA_LOOPBACK;
  const uint8_t bytes[] = {1, 2, 3, 4};
  // The client's packet is handed over in both cases, the server's only while com_sv_running is
  // set.
  struct Case {
    bool serverRunning;
    int clientPackets, serverPackets;  // handed over by one event loop
  } cases[] = {{false, 1, 0}, {true, 1, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.serverRunning ? "server running" : "no server");
    Dvar_SetBool(com_sv_running, c.serverRunning);
    NET_SendLoopPacket(NS_CLIENT1, sizeof(bytes), bytes, loop);
    NET_SendLoopPacket(NS_SERVER, sizeof(bytes), bytes, loop);
    // The counters keep running from one case to the next, so each case compares the difference
    // across a single event loop.
    const int clientBefore = CL_ProcessedPacketCount();
    const int serverBefore = SV_ChannelPacketCount();
    Com_EventLoop();
    EXPECT_EQ(CL_ProcessedPacketCount() - clientBefore, c.clientPackets);
    EXPECT_EQ(SV_ChannelPacketCount() - serverBefore, c.serverPackets);
    uint8_t buffer[64];
    msg_t msg;
    MSG_Init(&msg, buffer, sizeof(buffer));
    net_address_t from;
    EXPECT_FALSE(NET_GetLoopPacket(NS_CLIENT1, &from, &msg)) << "the client queue is drained";
    EXPECT_FALSE(NET_GetLoopPacket(NS_SERVER, &from, &msg)) << "without a server the packet is dropped";
  }
  // The dvar outlives this test, and a server marked as running would change the results of
  // others.
  Dvar_SetBool(com_sv_running, false);
}
