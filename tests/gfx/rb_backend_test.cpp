// The device lock, the issue of a frame record (at once or handed to the render thread) and the
// main thread's side of remote screen updates, over the null device's call log.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/spine_test_support.h"
#include "gfx/gfx_device.h"
#include "gfx/gfx_world.h"
#include "gfx/r_cmds.h"
#include "gfx/r_material_fixture.h"

namespace {
// Acquire returns 1 only when it takes the lock and 0 when the caller already holds it. Acquires
// therefore don't nest: after two of them a single release frees the lock.
TEST(DeviceLock, TheOwnerTakesItOnceAndOthersCannotReleaseIt) {
  Sys_InitCriticalSections();
  EXPECT_EQ(R_AcquireDeviceLock(), 1);
  EXPECT_EQ(R_AcquireDeviceLock(), 0) << "the owner does not count again";
  // Starts at -1, so a thread that never stored its result can't pass for one that got 0. The join
  // makes the plain int readable here.
  int otherRelease = -1;
  std::thread other([&] { otherRelease = R_ReleaseDeviceLock(); });
  other.join();
  EXPECT_EQ(otherRelease, 0) << "a thread that does not own the lock releases nothing";
  EXPECT_EQ(R_ReleaseDeviceLock(), 1);
  EXPECT_EQ(R_ReleaseDeviceLock(), 0) << "one release frees it";
  // Another thread now takes it at once.
  int otherAcquire = -1;
  std::thread taker([&] {
    otherAcquire = R_AcquireDeviceLock();
    // The taker must release the lock itself: no other thread can, and it would stay held after
    // this one ends.
    R_ReleaseDeviceLock();
  });
  taker.join();
  EXPECT_EQ(otherAcquire, 1);
}

// Gives each case a fresh null device whose calls are written to script.log; the cases issue
// frames and count the lines.
class FrameIssue : public ::testing::Test {
 protected:
  void SetUp() override {
    SpineTestInitCommandsAndDvars();
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    if (!Dvar_FindVar("r_smp_backend")) Dvar_RegisterBool("r_smp_backend", false, 0, "back end on its own thread");
    if (!Dvar_FindVar("sys_smp_allowed")) Dvar_RegisterBool("sys_smp_allowed", true, 0, "threads allowed");
    if (!Dvar_FindVar("useFastFile")) Dvar_RegisterBool("useFastFile", true, 0, "fast files");
    // Set even when already registered, since an earlier case in the same process may have left
    // other values.
    Dvar_SetBoolByName("r_smp_backend", false);
    Dvar_SetBoolByName("sys_smp_allowed", true);
    Dvar_SetBoolByName("useFastFile", true);
    com_hooks.renderWaitStep = RB_WaitStep;
    Sys_RenderEvent(1)->Set();
    Sys_RenderEvent(7)->Set();
    instance = Gpu_CreateNullInstance(&script);
    dx.device = MakeDevice(instance.get(), 64, 32);
    // The device is new for each case, so the frame buffer target has to be given its back buffer
    // again.
    gfxRenderTargets[R_RENDERTARGET_FRAME_BUFFER].color = dx.device->BackBuffer();
    R_SetClientHooks({});
    // Drops the lines logged while the device was made, so the counts cover only the case's own
    // frames.
    script.log.clear();
  }
  void TearDown() override {
    // Comes first: the render thread may still be working on an issued frame, and the device is
    // destroyed below.
    R_WaitForIssuedFrames();
    Dvar_SetBoolByName("r_smp_backend", false);
    R_SetClientHooks({});
    gfxRenderTargets[R_RENDERTARGET_FRAME_BUFFER].color = 0;
    dx.device.reset();
    com_hooks.renderWaitStep = nullptr;
  }
  // Counts the lines that begin with prefix. rfind with position 0 can match only at the start of
  // a line and then returns 0. With the render thread in use, call it after R_WaitForIssuedFrames.
  int LogCount(const std::string &prefix) const {
    int n = 0;
    for (const std::string &l : script.log) n += l.rfind(prefix, 0) == 0;
    return n;
  }
  // The thread is not stopped in TearDown, so later cases find it running and use it again. A
  // failed ASSERT leaves only this function, not the case.
  static void StartRenderThread() {
    if (!Sys_ThreadExists(THREAD_BACKEND)) {
      ASSERT_TRUE(Sys_SpawnRenderThread(RB_RenderThreadMain));
    }
  }
  // Declared before the instance that is given its address, so it is destroyed after it.
  gpu_null_script_t script;
  std::unique_ptr<GpuInstance> instance;
};

TEST_F(FrameIssue, ARecordWithoutTheExecuteBitRunsNoCommandsAndPresentsNothing) {
  R_BeginFrame();
  R_AddCmdClearScreen();
  R_EndFrame();
  R_IssueRenderCommands(R_ISSUE_BEGIN_FRAME);
  EXPECT_EQ(LogCount("BeginFrame"), 1);
  EXPECT_EQ(LogCount("Clear"), 1) << "only the frame's own clear: the clear command did not run";
  EXPECT_EQ(LogCount("Present"), 0);
  script.log.clear();
  R_BeginFrame();
  R_AddCmdClearScreen();
  R_EndFrame();
  R_IssueRenderCommands(R_ISSUE_BEGIN_FRAME | R_ISSUE_EXECUTE_AND_PRESENT);
  EXPECT_EQ(LogCount("Clear"), 2) << "the frame's clear and the command's";
  EXPECT_EQ(LogCount("Present"), 1) << "without the SMP back end the frame is presented before the issue returns";
}

// The client game's commands stand before the frame's main start: they run, and then the main
// run's, whether or not the main run has any.
TEST_F(FrameIssue, TheCommandsBeforeTheMainStartRunBeforeTheMainRun) {
  // The expected clears are 2 + mainClears: 3 with a command in the main run and 2 without, one of
  // them the frame's own.
  const struct {
    const char *what;
    int mainClears;
  } rows[] = {{"the main run has a command", 1}, {"the main run is empty", 0}};
  for (const auto &r : rows) {
    script.log.clear();
    R_BeginFrame();
    R_AddCmdClearScreen();
    // Commands added before this call stand ahead of the main run, those added after it belong to
    // it.
    R_SetMainCommandStart();
    for (int i = 0; i < r.mainClears; ++i) R_AddCmdClearScreen();
    R_EndFrame();
    R_IssueRenderCommands(R_ISSUE_BEGIN_FRAME | R_ISSUE_EXECUTE_AND_PRESENT);
    EXPECT_EQ(LogCount("Clear"), 2 + r.mainClears) << r.what << ": the frame's clear, the game's and the main run's";
    EXPECT_EQ(LogCount("Present"), 1) << r.what;
  }
}

TEST_F(FrameIssue, TheHandOffReturnsAndTheRenderThreadPresentsEveryFrame) {
  StartRenderThread();
  Dvar_SetBoolByName("r_smp_backend", true);
  // Both counters run on from earlier frames, so the case compares against their values at the
  // start.
  const int frontEnd = R_FrontEndFrameCount(), backEnd = RB_BackEndFrameCount();
  for (int k = 0; k < 5; ++k) {
    R_BeginFrame();
    R_AddCmdClearScreen();
    R_EndFrame();
    R_IssueRenderCommands(R_ISSUE_BEGIN_FRAME | R_ISSUE_EXECUTE_AND_PRESENT);
    EXPECT_EQ(R_FrontEndFrameCount(), frontEnd + k + 1) << "the front end takes the other record at once";
  }
  // The render thread may be behind the loop above; only after this wait are its counter and the
  // log complete.
  R_WaitForIssuedFrames();
  EXPECT_EQ(RB_BackEndFrameCount(), backEnd + 5);
  EXPECT_EQ(LogCount("Present"), 5) << "no throttle query: each frame is presented at once";
  // Five frames with two clears each, the frame's own and the command's.
  EXPECT_EQ(LogCount("Clear"), 10);
}

// The redraw the render thread runs during remote updates, and what it saw.
std::atomic<int> g_redraws{0};
// Atomic because the test's thread sets it while the render thread may be asking.
std::atomic<bool> g_connected{false};
// The sleep paces the loop at no more than about one redraw a millisecond, so a loop still running
// would show up in the 10 ms the cases wait.
void CountRedraw() {
  ++g_redraws;
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

class RemoteUpdates : public FrameIssue {
 protected:
  void SetUp() override {
    // The base comes first because it resets the client hooks, which would undo those set below.
    FrameIssue::SetUp();
    StartRenderThread();
    g_redraws = 0;
    g_connected = false;
    R_SetClientHooks({CountRedraw, [] { return g_connected.load(); }, nullptr});
  }
  void TearDown() override {
    // Ends whatever a failed case left open, so the render thread is out of its redraws before the
    // base destroys the device.
    g_connected = false;
    R_EndAllRemoteScreenUpdates();
    FrameIssue::TearDown();
  }
};

TEST_F(RemoteUpdates, NestedUpdatesWakeTheRenderThreadOnce) {
  // The entry count is never reset, so the case looks at the difference: two nested begins must
  // add one entry, not two.
  const int entries = R_RemoteRedrawLoopEntries();
  R_BeginRemoteScreenUpdate();
  R_BeginRemoteScreenUpdate();
  EXPECT_EQ(R_RemoteScreenUpdateCount(), 2);
  while (g_redraws.load() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  R_EndRemoteScreenUpdate();
  EXPECT_EQ(R_RemoteScreenUpdateCount(), 1) << "the inner end only counts down";
  R_EndRemoteScreenUpdate();
  EXPECT_EQ(R_RemoteScreenUpdateCount(), 0);
  EXPECT_EQ(R_RemoteRedrawLoopEntries(), entries + 1);
  const int redraws = g_redraws.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(g_redraws.load(), redraws) << "no redraw after the end returned";
}

// The main thread loads (attaches the world, registers materials) while the render thread
// redraws: the redraws leave the material sort to the main thread's next frame.
std::atomic<int> g_redrawSorts{0};
TEST_F(RemoteUpdates, TheRedrawsLeaveTheMaterialSortToTheMainThread) {
  gfx_world_t world{};
  // The world below is a local of this case, so the global gets its old value back at the end.
  gfx_world_t *const attached = rgWorld;
  rgWorld = &world;
  Material_SetMaterialsChanged();
  g_redrawSorts = 0;
  R_SetClientHooks({[] {
                      // The sort is tried before the redraw is counted, so once three redraws are
                      // seen at least three attempts are in the sum.
                      g_redrawSorts += R_SortMaterialsAtFrameStart();
                      CountRedraw();
                    },
                    [] { return g_connected.load(); }, nullptr});
  R_BeginRemoteScreenUpdate();
  while (g_redraws.load() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  R_EndRemoteScreenUpdate();
  EXPECT_EQ(g_redrawSorts.load(), 0);
  EXPECT_TRUE(Material_MaterialsChanged()) << "the mark waits for the main thread's frame";
  // Takes the mark away again so it does not reach the next case.
  Material_ClearMaterialsChanged();
  rgWorld = attached;
}

// The world's attachment sets up what each frame reads: the redraws stop for it and start again.
TEST_F(RemoteUpdates, AttachingAWorldPausesTheRedrawsAndResumesThem) {
  static gfx_world_t world{};  // what the attachment set up may still name it after the case
  gfx_world_t *const attached = rgWorld;
  R_BeginRemoteScreenUpdate();
  R_BeginRemoteScreenUpdate();
  while (g_redraws.load() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Read once the redraws are running, so the first entry is already counted and the one added
  // later is the resumption.
  const int entries = R_RemoteRedrawLoopEntries();
  R_AttachWorld(&world, nullptr);
  EXPECT_EQ(R_RemoteScreenUpdateCount(), 2) << "the nesting is what it was";
  // Taken after the attachment returned: two more redraws than this show that the loop runs again.
  const int redraws = g_redraws.load();
  while (g_redraws.load() < redraws + 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(R_RemoteRedrawLoopEntries(), entries + 1) << "the redraw loop was left and entered again";
  R_EndAllRemoteScreenUpdates();
  rgWorld = attached;
}

TEST_F(RemoteUpdates, EndAllReturnsTheCountAndResumeRestoresIt) {
  // EndAll hands back the nesting it closed, and Resume takes that number to open it again; with
  // nothing open EndAll returns 0.
  R_ResumeRemoteScreenUpdates(3);
  EXPECT_EQ(R_RemoteScreenUpdateCount(), 3);
  EXPECT_EQ(R_EndAllRemoteScreenUpdates(), 3);
  EXPECT_EQ(R_RemoteScreenUpdateCount(), 0);
  R_ResumeRemoteScreenUpdates(3);
  EXPECT_EQ(R_RemoteScreenUpdateCount(), 3);
  EXPECT_EQ(R_EndAllRemoteScreenUpdates(), 3);
  EXPECT_EQ(R_EndAllRemoteScreenUpdates(), 0);
}

TEST_F(RemoteUpdates, AFullyConnectedClientHasNoneAndEndAllStillEnds) {
  g_connected = true;
  // A connected client's begin opens nothing, so the end that follows must not take the count
  // below zero.
  R_BeginRemoteScreenUpdate();
  EXPECT_EQ(R_RemoteScreenUpdateCount(), 0);
  R_EndRemoteScreenUpdate();
  EXPECT_EQ(R_RemoteScreenUpdateCount(), 0);
  // Updates opened before the client connected: End no longer applies, EndAll closes them.
  g_connected = false;
  R_BeginRemoteScreenUpdate();
  R_BeginRemoteScreenUpdate();
  while (g_redraws.load() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Changed only after a redraw was seen, so the render thread is inside its loop when the client
  // connects.
  g_connected = true;
  R_EndRemoteScreenUpdate();
  EXPECT_EQ(R_RemoteScreenUpdateCount(), 2) << "End does nothing while connected";
  EXPECT_EQ(R_EndAllRemoteScreenUpdates(), 2);
  EXPECT_EQ(R_RemoteScreenUpdateCount(), 0);
  const int redraws = g_redraws.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(g_redraws.load(), redraws) << "the render thread left its loop before EndAll returned";
}

TEST_F(RemoteUpdates, WithoutFastFilesOrOffTheMainThreadNothingOpens) {
  Dvar_SetBoolByName("useFastFile", false);
  R_BeginRemoteScreenUpdate();
  EXPECT_EQ(R_RemoteScreenUpdateCount(), 0);
  // Turned on again, so that the calling thread is the only reason left for the second begin to
  // open nothing.
  Dvar_SetBoolByName("useFastFile", true);
  std::thread other([] { R_BeginRemoteScreenUpdate(); });
  other.join();
  EXPECT_EQ(R_RemoteScreenUpdateCount(), 0);
}
}  // namespace
