// Renderer start-up, render targets and lost-device recovery on the null GPU backend, and one start
// on the real Vulkan backend without a display.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#include "fixtures/spine_test_support.h"
#include "fixtures/vulkan_required.h"
#include "gfx/gfx_device.h"
#include "gfx/r_clouds.h"
#include "gfx/r_cmds.h"
#include "gfx/gfx_world.h"
#include "gfx/r_image.h"
#include "gfx/r_material_fixture.h"
#include "gfx/rb_state.h"
#include "gfx/r_sun.h"
#include "gfx/r_workers.h"
#include "sound/sound_public.h"

namespace {
// Thrown by the platform's fatal hook, so that a renderer stop unwinds to the test, where
// EXPECT_THROW can tell it from other errors.
struct FatalStop : std::runtime_error {
  FatalStop() : std::runtime_error("fatal") {}
};

// Describes an adapter that can render to every format. Each bit of sampleMask has the value of
// the sample count it allows, so 1 | 2 | 4 offers up to 4x and the default of 1 offers no
// anti-aliasing.
gpu_caps_t NullCaps(uint32_t sampleMask = 1) {
  gpu_caps_t caps;
  caps.adapterName = "null adapter";
  for (bool &f : caps.formatRenderable) f = true;
  caps.occlusionQueries = true;
  caps.sampleCountMask = sampleMask;
  caps.deviceLocalBytes = 256u << 20;
  return caps;
}

// Sets (value) or drops (null) the renderer's VK_GPU choice for a scope and then puts back what
// the process had: a run started with VK_GPU=null keeps it for the cases after this one.
class ScopedGpuChoice {
 public:
  // The old value is copied into saved_ before the variable is changed, because the pointer getenv
  // returned may not survive a setenv or unsetenv. had_ keeps an unset variable apart from an
  // empty one.
  explicit ScopedGpuChoice(const char *value) {
    const char *now = getenv("VK_GPU");
    had_ = now != nullptr;
    if (had_) saved_ = now;
    if (value) setenv("VK_GPU", value, 1);
    else unsetenv("VK_GPU");
  }
  ~ScopedGpuChoice() {
    if (had_) setenv("VK_GPU", saved_.c_str(), 1);
    else unsetenv("VK_GPU");
  }
  // A copy would restore the variable a second time, possibly after another scope had changed it.
  ScopedGpuChoice(const ScopedGpuChoice &) = delete;
  ScopedGpuChoice &operator=(const ScopedGpuChoice &) = delete;

 private:
  std::string saved_;
  bool had_ = false;
};

// Runs the renderer against a null GPU that follows script: the test queues results or failures
// there, and the backend writes its calls to script.log and keeps its live counts there. Window,
// sleep, monitor and fatal hooks are replaced too, so a case opens no window and waits for no
// timer of the renderer. R_Trace holds what the renderer itself reported.
class GfxDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    // The renderer's dvars start from their defaults, whatever an earlier test of the process set.
    SpineTestEmptyRegistry();
    SpineTestInitCommandsAndDvars();
    // The device-OK event is set as the program starts it (a lost device in an earlier case
    // resets it).
    Sys_RenderEvent(7)->Set();
    R_ResetPlatform();
    script.adapters = {NullCaps()};
    gfx_platform_t &p = R_Platform();
    // The instance keeps working from this very object, so a case can change the script after the
    // start and the next device call sees it. The object must outlive the device and the instance.
    p.createInstance = [this](std::string *) { return Gpu_CreateNullInstance(&script); };
    // windowsCreated counts attempts, refused ones included, while windowsAlive counts only
    // windows that opened. Each refusal uses up one of failWindows.
    p.createWindow = [this](gfx_window_params_t *wnd) {
      ++windowsCreated;
      wnd->hwnd = nullptr;
      if (failWindows > 0) {
        --failWindows;
        return false;
      }
      ++windowsAlive;
      return true;
    };
    p.destroyWindow = [this](void *) {
      // The guard keeps the count at zero when the renderer asks to destroy a window that was
      // refused or is already gone.
      if (windowsAlive > 0) --windowsAlive;
    };
    // The pause is recorded and not taken, so a case can check a hundred waits without spending
    // the time.
    p.sleep = [this](int msec) { sleeps.push_back(msec); };
    p.monitorSize = [this](int *w, int *h) {
      *w = monitorWidth;
      *h = monitorHeight;
      // A width of 0, the fixture's default, means that the monitor's size is not known.
      return monitorWidth > 0;
    };
    p.fatal = []() { throw FatalStop(); };
    // The order matters to the cases that lower the mode: 1024x768 falls to 800x600, then to
    // 640x480, which is index 0 and has nothing below it.
    p.displayModes = []() {
      return std::vector<gfx_display_mode_t>{{640, 480, 60},   {800, 600, 60},  {800, 600, 75},
                                             {1024, 768, 60},  {1024, 768, 75}, {1280, 720, 60},
                                             {1280, 1024, 60}, {1440, 900, 60}, {1920, 1080, 60}};
    };
    R_ClearTrace();
    // The registry was emptied above, so the settings have to be registered again before the lines
    // below can set them by name.
    R_RegisterWindowDvars();
    // The binary may run every case in one process: settings of an earlier case go back to defaults.
    Dvar_SetBoolByName("r_fullscreen", false);
    Dvar_SetStringByName("r_customMode", "");
    Dvar_SetIntByName("r_aaSamples", 1);
    Dvar_SetBoolByName("r_floatz", true);
    // This dvar is not among those every start registers; a case that builds paths adds it. It is
    // set only where it exists.
    if (Dvar_FindVar("g_connectpaths")) Dvar_SetIntByName("g_connectpaths", 0);
  }
  void TearDown() override {
    // The shutdown runs while the device is still there, then the device goes before the instance
    // that made it. Both use script, a member of this fixture, so neither may be left for a later
    // case.
    R_Shutdown(1);
    dx.device.reset();
    dx.instance.reset();
    // The display modes the case enumerated would give a later start its mode list and default.
    dx.displayModes.clear();
    dx.resolutionNames.clear();
    dx.refreshRateNames.clear();
    // A device lost and not recovered in the case leaves the database thread parked, and the next
    // case's zone loads would wait for ever.
    if (DB_LostDevicePauseRequested()) DB_EndRecoverLostDevice();
    // ...and its device-OK event reset, on which a later case's wait for the back end would spin.
    Sys_RenderEvent(7)->Set();
    // A configuration handed over in the case names zones a later start would load.
    const gfx_config_t none{};
    R_ConfigureRenderer(&none);
  }
  // The trace with the steps that print nothing left out.
  std::vector<std::string> Printed() const {
    // Steps that print nothing are traced in square brackets, so the first character tells the two
    // kinds apart. An empty line counts as printed.
    std::vector<std::string> lines;
    for (const std::string &l : R_Trace())
      if (l.empty() || l[0] != '[') lines.push_back(l);
    return lines;
  }
  int TraceCount(const std::string &line) const {
    return static_cast<int>(std::count(R_Trace().begin(), R_Trace().end(), line));
  }
  // Matches at the start of the line only, so "Clear" finds "Clear ..." but not a line that
  // mentions it further on.
  int LogCount(const std::string &prefix) const {
    int n = 0;
    for (const std::string &l : script.log) n += l.rfind(prefix, 0) == 0;
    return n;
  }
  // Gives an empty string when no device was asked for, which then fails a comparison instead of
  // reading past the log.
  std::string FirstCreate() const {
    for (const std::string &l : script.log)
      if (l.rfind("CreateDevice", 0) == 0) return l;
    return "";
  }
  void StartAt(const char *mode) {
    // The names r_mode accepts come from the enumerated modes, so the list has to exist before the
    // mode is set by its text.
    R_EnumDisplayModes();
    Dvar_SetFromStringByName("r_mode", mode);
    R_Init();
  }
  // A start at 800x600 whose handed frames the render thread draws, as the game runs them.
  void StartWithRenderThread() {
    // The locks and the main thread's identity have to be in place before a second thread starts.
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    Dvar_RegisterBool("sys_smp_allowed", true, 0, "");
    Dvar_SetBoolByName("sys_smp_allowed", true);
    // With this hook the main thread does the renderer's share of the work, such as recovering a
    // lost device, while it waits for the back end.
    com_hooks.renderWaitStep = RB_WaitStep;
    StartAt("800x600");
    // The thread outlives a case, so it is spawned once per process. A failed assertion returns
    // from this helper alone, which is why its callers look at HasFatalFailure() next.
    if (!Sys_ThreadExists(THREAD_BACKEND)) {
      ASSERT_TRUE(Sys_SpawnRenderThread(RB_RenderThreadMain));
    }
    // Switched on last: from here on issued frames are handed over, and a thread must be there to
    // take them.
    Dvar_SetBoolByName("r_smp_backend", true);
  }

  // Shared with the null instance by address. A case that assigns a new value to it also clears
  // the live counts, so it first shuts the renderer down.
  gpu_null_script_t script;
  int windowsCreated = 0, windowsAlive = 0, failWindows = 0;
  int monitorWidth = 0, monitorHeight = 0;
  std::vector<int> sleeps;
};

TEST_F(GfxDevice, StartupAndShutdownFollowOneTrace) {
  StartAt("1024x768");
  ASSERT_TRUE(R_IsInitialized());
  const std::vector<std::string> want = {
      "----- R_Init -----\n",
      "Getting Direct3D 9 interface...\n",
      "Pixel shader version is 3.0\n",
      "Vertex shader version is 3.0\n",
      "Shader model 2.0 code path is available.\n",
      "Shader model 3.0 code path is available.\n",
      "Using Shader model 3.0 code path because it is the best available path on this hardware.\n",
      "Attempting 1024 x 768 window at (3, 22)\n",
      "Game window successfully created.\n",
      "Creating Direct3D device...\n",
      "Initializing render targets...\n",
      "Requested frame buffer to be 24-bit color with 8-bit alpha\n",
      "DirectX returned a frame buffer that is 24-bit color with 8-bit alpha\n",
      "Initializing static model cache...\n",
      "Initializing dynamic buffers...\n",
      "Initializing particle cloud buffer...\n",
      "Creating Direct3D queries...\n",
      "Setting initial state...\n",
  };
  EXPECT_EQ(Printed(), want);
  // The last entry is a bracketed one, so it appears in the full trace but not among the printed
  // lines compared above.
  EXPECT_EQ(R_Trace().back(), "[fonts/smalldevfont]");
  EXPECT_EQ(TraceCount("[light_dynamic]"), 1);
  EXPECT_EQ(vidConfig.displayWidth, 1024);
  EXPECT_EQ(vidConfig.displayHeight, 768);
  EXPECT_EQ(FirstCreate(), "CreateDevice 1024x768 adapter 0 samples 1");
  EXPECT_GT(script.liveImages, 0);
  EXPECT_EQ(script.liveQueries, 10) << "the event query, eight fences, one occlusion query";
  // The argument 1 gives up the window and the device as well; with 0, used by the restart cases,
  // both stay.
  R_Shutdown(1);
  EXPECT_FALSE(R_IsInitialized());
  EXPECT_EQ(script.liveImages, 0) << "every target released";
  EXPECT_EQ(script.liveQueries, 0);
  EXPECT_EQ(script.log.back(), "ReleaseDevice");
  EXPECT_EQ(windowsAlive, 0);
}

TEST_F(GfxDevice, ImagesStartOnTheDeviceAndGoBeforeIt) {
  StartAt("800x600");
  const gfx_image_t *white = Image_FindInHash("$white");
  ASSERT_NE(white, nullptr) << "the built-ins are registered at start";
  ASSERT_NE(white->texture, 0u);
  const auto &record = script.textures.at(white->texture);
  EXPECT_EQ(record.desc.format, GPU_TEX_BGRA8);
  // Four bytes of 255 are one white, opaque texel at four bytes per pixel.
  EXPECT_EQ(record.levels.at({0, 0}), std::vector<uint8_t>(4, 255));
  EXPECT_EQ(script.liveTextures, 8)
      << "seven built-ins (the black cube too) and the model lighting volume with textures; \"$raw\" has none";
  const gfx_image_t *volume = Image_FindInHash("$model_lighting");
  ASSERT_NE(volume, nullptr) << "the model lighting volume is made at device start";
  EXPECT_NE(volume->texture, 0u);
  ASSERT_NE(Cmd_FindCommand("imagelist"), nullptr);
  {
    // The renderer's command is the image list itself, not a stand-in.
    PrintCapture capture;
    Cmd_ExecuteSingleCommand(0, 0, "imagelist");
    EXPECT_NE(capture.Text().find(" total images\n"), std::string::npos) << capture.Text();
    EXPECT_EQ(capture.Text().find("not available"), std::string::npos) << capture.Text();
  }
  R_Shutdown(1);
  EXPECT_EQ(script.liveTextures, 0);
  EXPECT_EQ(Image_FindInHash("$white"), nullptr);
  EXPECT_EQ(script.log.back(), "ReleaseDevice");
}

// The hardware detection's video card is the name the driver gives the adapter: the device's, or
// before any device the first adapter's; under VK_GPU=null no driver is asked.
TEST_F(GfxDevice, TheAdapterIsNamedByTheDriver) {
  // Changed before the start, because the device takes its caps from the adapter when it is made.
  script.adapters[0].adapterName = "Test Adapter 9";
  StartAt("800x600");
  char name[64] = {};
  ASSERT_TRUE(R_GetAdapterDescription(name, sizeof(name)));
  EXPECT_STREQ(name, "Test Adapter 9");
  // Five bytes hold four characters and the terminator, so "Test Adapter 9" is cut to "Test" and
  // the call still succeeds.
  char shortName[5] = {};
  ASSERT_TRUE(R_GetAdapterDescription(shortName, sizeof(shortName)));
  EXPECT_STREQ(shortName, "Test");
  R_Shutdown(1);
  const char *choice = getenv("VK_GPU");
  const std::string saved = choice ? choice : "";
  // The device is gone by now, so without this choice the question would go to a driver; the null
  // choice must answer false instead.
  setenv("VK_GPU", "null", 1);
  EXPECT_FALSE(R_GetAdapterDescription(name, sizeof(name)));
  if (choice) setenv("VK_GPU", saved.c_str(), 1);
  else unsetenv("VK_GPU");
}

TEST_F(GfxDevice, RestartWithoutDestroyingTheWindowReusesTheDevice) {
  StartAt("800x600");
  R_Shutdown(0);
  EXPECT_FALSE(R_IsInitialized());
  // The log's length before the restart is the measure: if R_Init made, reset or released anything
  // on the device, the log would grow.
  size_t calls = script.log.size();
  R_ClearTrace();
  R_Init();
  EXPECT_TRUE(R_IsInitialized());
  EXPECT_EQ(script.log.size(), calls) << "no new device call";
  EXPECT_EQ(windowsCreated, 1);
  EXPECT_EQ(TraceCount("[light_dynamic]"), 1) << "the systems run again";
}

// A restart on the window while frames are queued: the record handed to the render thread has run
// when the stop returns, the one being built is dropped, and the materials' references are gone
// (the next start frees the materials they point at).
TEST_F(GfxDevice, ARestartOnTheWindowFinishesTheHandedFrameAndDropsTheQueuedOne) {
  StartWithRenderThread();
  if (HasFatalFailure()) return;
  material_t oldMaterial{};
  oldMaterial.name = "old start";
  // The reference is an index into a table, not a pointer, so it can be looked up again after the
  // stop to see that the entry is gone.
  const uint32_t ref = R_CmdMaterialRef(&oldMaterial);
  ASSERT_NE(ref, 0u);
  // Held by the main thread, the device lock keeps the render thread from the handed record.
  ASSERT_EQ(R_AcquireDeviceLock(), 1);
  // Read while the lock is held, so the render thread cannot raise the count before the stop
  // begins.
  const int backEnd = RB_BackEndFrameCount();
  R_BeginFrame();
  R_AddCmdClearScreen();
  R_EndFrame();
  // Hands the first record over. It stays undrawn, since the render thread needs the device lock
  // this thread holds.
  R_IssueRenderCommands(R_ISSUE_BEGIN_FRAME | R_ISSUE_EXECUTE_AND_PRESENT);
  // The next record gets commands and a view before the stop.
  R_BeginFrame();
  R_AddCmdClearScreen();
  R_AddCmdClearScreen();
  R_SetFrontEndViewCount(1);
  script.log.clear();
  // The stop must see the handed record through although the calling thread holds the lock;
  // returning early would leave the render thread drawing for a renderer that has stopped.
  R_Shutdown(0);
  EXPECT_EQ(RB_BackEndFrameCount(), backEnd + 1) << "the handed record ran before the stop returned";
  EXPECT_EQ(LogCount("Present"), 1);
  EXPECT_EQ(R_CurrentCmdList()->used, 0) << "the record being built was dropped";
  EXPECT_EQ(R_FrontEndViewCount(), 0);
  EXPECT_EQ(R_CmdMaterial(ref), nullptr) << "no reference to a material of the old start";
  R_Init();
  // From here the frame is drawn on the calling thread, so the log can be read as soon as the
  // issue returns.
  Dvar_SetBoolByName("r_smp_backend", false);
  script.log.clear();
  R_BeginFrame();
  R_EndFrame();
  R_IssueRenderCommands(R_ISSUE_BEGIN_FRAME | R_ISSUE_EXECUTE_AND_PRESENT);
  EXPECT_EQ(LogCount("Clear"), 1) << "only the new frame's own clear: the dropped commands never run";
  R_ReleaseDeviceLock();
  // The hook belongs to the process, not the fixture, so it has to be taken back or later cases
  // would run with it.
  com_hooks.renderWaitStep = nullptr;
}

// The stop as the game's quit makes it: the main thread runs its frames without the device lock,
// and the render thread's handed frame is still open, in a present that takes its time. The stop
// takes the lock first, so the frame's targets go only after its present.
TEST_F(GfxDevice, TheStopReleasesTheTargetsOnlyAfterTheRenderThreadsPresent) {
  StartWithRenderThread();
  if (HasFatalFailure()) return;
  R_ReleaseDeviceLock();
  // Written by the render thread and read by this one, so it has to be atomic.
  std::atomic<bool> presenting{false};
  // The 200 ms keep the frame open well after this thread has seen the flag and entered the stop,
  // so a stop that did not wait would release targets in the meantime.
  script.beforePresent = [&presenting] {
    presenting = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  };
  script.log.clear();
  R_BeginFrame();
  R_AddCmdClearScreen();
  R_EndFrame();
  R_IssueRenderCommands(R_ISSUE_BEGIN_FRAME | R_ISSUE_EXECUTE_AND_PRESENT);
  while (!presenting.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  R_Shutdown(1);
  // The callback refers to a local variable of this test, so it is removed before that variable
  // goes.
  script.beforePresent = nullptr;
  const auto present = std::find(script.log.begin(), script.log.end(), "Present");
  ASSERT_NE(present, script.log.end());
  // Both iterators point into the same log, so comparing them compares the order of the calls.
  const auto firstRelease = std::find_if(script.log.begin(), script.log.end(),
                                         [](const std::string &l) { return l.rfind("DestroyImage", 0) == 0; });
  ASSERT_NE(firstRelease, script.log.end());
  EXPECT_LT(present, firstRelease) << "a target went while the frame that draws into it was open";
  Dvar_SetBoolByName("r_smp_backend", false);
  com_hooks.renderWaitStep = nullptr;
}

TEST_F(GfxDevice, CapabilitiesAreAskedTwentyTimesThenTheStartStops) {
  // Nineteen refusals leave the twentieth and last try to succeed. Making the device then asks
  // once more, hence 21 calls in the log.
  script.adapterCapsFailures = 19;
  StartAt("640x480");
  EXPECT_TRUE(R_IsInitialized());
  EXPECT_EQ(LogCount("AdapterCaps"), 20 + 1) << "twenty for the checks, one for the device";
  R_Shutdown(1);
  // The renderer is down, so the script may start over; the hooks still hold its address. One
  // refusal more than before uses up every try.
  script = gpu_null_script_t{};
  script.adapters = {NullCaps()};
  script.adapterCapsFailures = 20;
  R_ClearTrace();
  EXPECT_THROW(StartAt("640x480"), FatalStop);
  EXPECT_EQ(Printed().back(), "\nGetDeviceCaps failed: device error\n");
  EXPECT_EQ(LogCount("CreateDevice"), 0);
}

TEST_F(GfxDevice, ADedicatedServerOpensNoDevice) {
  static const char *names[] = {"listen server", "dedicated LAN server", "dedicated internet server", nullptr};
  if (!com_dedicated) com_dedicated = Dvar_RegisterEnum("dedicated", names, 0, DVAR_LATCH, "");
  // The dvar is latched, which holds back a change from an external source. The internal source
  // sets it at once.
  Dvar_SetIntFromSource(com_dedicated, 1, DVAR_SOURCE_INTERNAL);
  ASSERT_TRUE(Com_IsDedicated());
  R_Init();
  EXPECT_FALSE(R_IsInitialized());
  EXPECT_TRUE(script.log.empty());
  EXPECT_EQ(windowsCreated, 0);
  EXPECT_TRUE(R_Trace().empty());
  // The dvar may stay behind for later cases, and a dedicated process opens no renderer at all.
  Dvar_SetIntFromSource(com_dedicated, 0, DVAR_SOURCE_INTERNAL);
}

TEST_F(GfxDevice, ErrorCleanupRetriesTheOpenSceneABoundedNumberOfTimes) {
  StartAt("640x480");
  // Far more failures are queued than the cleanup may use, so the loop ends by its own limit and
  // not because a present succeeded.
  script.presentResults.assign(1000, GPU_ERROR);
  size_t before = script.log.size();
  dx.inScene = true;
  R_ComErrorCleanup();
  EXPECT_FALSE(dx.inScene);
  EXPECT_EQ(script.log.size() - before, 10u) << "ten tries, then the scene is dropped";
  script.presentResults.clear();
  dx.inScene = true;
  before = script.log.size();
  R_ComErrorCleanup();
  // The queue is empty again, so the first present succeeds and logs the one call.
  EXPECT_EQ(script.log.size() - before, 1u) << "one success ends the retries";
}

TEST_F(GfxDevice, NoInterfaceStopsWithTheBannerBeforeAnyDeviceCall) {
  // An empty pointer is how this hook says that there is no interface; the text goes back through
  // the argument.
  R_Platform().createInstance = [](std::string *error) {
    *error = "no Vulkan 1.3 device";
    return std::unique_ptr<GpuInstance>();
  };
  EXPECT_THROW(R_Init(), FatalStop);
  std::vector<std::string> printed = Printed();
  // Checked as an assertion because the lines below index from both ends of the list.
  ASSERT_GE(printed.size(), 7u);
  EXPECT_EQ(printed[2], "Direct3D 9 failed to initialize\n");
  EXPECT_EQ(printed[printed.size() - 4],
            "********** DirectX returned an unrecoverable error code during initialization  **********\n");
  EXPECT_EQ(printed.back(), "\nCouldn't initialize renderer\n");
  EXPECT_EQ(windowsCreated, 0);
  EXPECT_TRUE(script.log.empty());
}

TEST_F(GfxDevice, FailedAttemptsLowerTheFailedRequestThenStop) {
  // Every device creation fails; the first start lowers the mode against the request that failed.
  script.createDeviceResults.assign(1000, GPU_ERROR);
  // Starting from 800x600 at 2x, the first failure drops the samples to 1 and the second drops the
  // mode to 640x480. The third has nothing left to lower and stops. Three attempts of 20 tries
  // give the 60 creations counted below.
  Dvar_SetIntByName("r_aaSamples", 2);
  script.adapters = {NullCaps(1 | 2)};
  EXPECT_THROW(StartAt("800x600"), FatalStop);
  EXPECT_EQ(TraceCount("Using 2x anti-aliasing\n"), 1);
  EXPECT_EQ(TraceCount("Attempting 800 x 600 window at (3, 22)\n"), 2) << "aa 2, then aa 1";
  EXPECT_EQ(TraceCount("Attempting 640 x 480 window at (3, 22)\n"), 1);
  EXPECT_EQ(LogCount("CreateDevice"), 60) << "20 tries per attempt";
  EXPECT_EQ(TraceCount("Couldn't create a Direct3D device: device error\n"), 3);
  EXPECT_EQ(Printed().back(), "\nCouldn't initialize renderer\n");
  // Index 0 is 640x480. The lowered values are written back to the dvars, not just used for the
  // attempt.
  EXPECT_EQ(Dvar_FindVar("r_mode")->current.integer, 0);
  EXPECT_EQ(Dvar_FindVar("r_aaSamples")->current.integer, 1);
  EXPECT_EQ(windowsAlive, 0) << "each failed attempt's window is destroyed before the next";
}

TEST_F(GfxDevice, AFailedWindowLowersAndRetries) {
  // Only the first window is refused, so the retry at the next lower mode, 800x600, succeeds and
  // is the one window left open.
  failWindows = 1;
  StartAt("1024x768");
  EXPECT_EQ(TraceCount("Couldn't create a window.\n"), 1);
  EXPECT_EQ(vidConfig.displayWidth, 800);
  EXPECT_EQ(windowsAlive, 1);
}

TEST_F(GfxDevice, AFailedQueryOrSurfaceIsAFailedHardwareStep) {
  // The first query of a start is the event query. Its failure comes after the device was made, so
  // that device has to be released before the next attempt.
  script.failQueryAt = 1;
  StartAt("1024x768");
  EXPECT_EQ(TraceCount("Event query creation failed: device error (0x00000001)\n"), 1);
  EXPECT_EQ(vidConfig.displayWidth, 800) << "lowered one mode and retried";
  EXPECT_EQ(LogCount("ReleaseDevice"), 1) << "the failed attempt's device was released";
  R_Shutdown(1);
  // A surface that cannot be made (the third image) fails the attempt the same way.
  script = gpu_null_script_t{};
  script.adapters = {NullCaps()};
  // Image attempts are counted from the start, and the third lies in the middle of the render
  // targets, so two surfaces already exist and have to be given back.
  script.failImageAt = 3;
  StartAt("1024x768");
  EXPECT_EQ(vidConfig.displayWidth, 800);
  EXPECT_EQ(LogCount("ReleaseDevice"), 1);
  R_Shutdown(1);
  EXPECT_EQ(script.liveImages, 0) << "the failed attempt's surfaces were released with it";
}

TEST_F(GfxDevice, AntiAliasingFallsToTheLargestSupportedCount) {
  script.adapters = {NullCaps(1 | 2 | 4)};
  // The mask stops at 4, so a request for 8 samples takes 4 and does not fall back to none.
  Dvar_SetIntByName("r_aaSamples", 8);
  StartAt("640x480");
  EXPECT_EQ(TraceCount("Using 4x anti-aliasing\n"), 1);
  EXPECT_EQ(dx.multiSampleType, 4);
  EXPECT_EQ(FirstCreate(), "CreateDevice 640x480 adapter 0 samples 4");
}

TEST_F(GfxDevice, CustomModeIsRefusedWhenLargerThanTheMonitor) {
  // 1920x1200 exceeds the 1680x1050 monitor, so r_mode decides. 1600x1000 fits in both directions
  // and overrides r_mode.
  monitorWidth = 1680;
  monitorHeight = 1050;
  Dvar_SetStringByName("r_customMode", "1920x1200");
  StartAt("1024x768");
  EXPECT_EQ(vidConfig.displayWidth, 1024);
  R_Shutdown(1);
  Dvar_SetStringByName("r_customMode", "1600x1000");
  StartAt("1024x768");
  EXPECT_EQ(vidConfig.displayWidth, 1600);
  EXPECT_EQ(vidConfig.displayHeight, 1000);
}

TEST(GfxStartupRules, AspectRatios) {
  struct Case {
    int setting, width, height;
    float want;
  } cases[] = {
      {0, 1280, 1024, 4.0f / 3.0f}, {0, 1440, 900, 1.6f}, {0, 1920, 1080, 16.0f / 9.0f}, {0, 1024, 768, 4.0f / 3.0f},
      {1, 1920, 1080, 4.0f / 3.0f}, {2, 640, 480, 1.6f},  {3, 640, 480, 16.0f / 9.0f},
  };
  for (const Case &c : cases)
    EXPECT_FLOAT_EQ(R_AspectRatioFor(c.setting, false, false, 0, 0, c.width, c.height), c.want)
        << c.setting << " " << c.width << "x" << c.height;
  // Full screen with a known monitor takes the monitor's shape.
  EXPECT_FLOAT_EQ(R_AspectRatioFor(0, true, true, 1440, 900, 1024, 768), 1.6f);
}

TEST_F(GfxDevice, WideScreenFollowsTheAspectRatio) {
  StartAt("1280x1024");
  EXPECT_FALSE(Dvar_FindVar("wideScreen")->current.enabled);
  R_Shutdown(1);
  StartAt("1440x900");
  EXPECT_TRUE(Dvar_FindVar("wideScreen")->current.enabled);
  EXPECT_FLOAT_EQ(vidConfig.aspectRatioWindow, 1.6f);
}

TEST(GfxStartupRules, ClosestRefreshRateAndModeTexts) {
  // The table is in order of size and then rate, and the lookups below depend on that order.
  const std::vector<gfx_display_mode_t> modes = {{800, 600, 60}, {800, 600, 75}, {1024, 768, 60}, {1024, 768, 85}};
  EXPECT_EQ(R_ClosestRefreshRate(modes, 800, 600, 75), 75);
  // The answer is the highest rate not above the request, not the nearest: 85 is closer to 75 than
  // 60 is, but 60 is chosen. A request for 100 takes 85.
  EXPECT_EQ(R_ClosestRefreshRate(modes, 1024, 768, 75), 60);
  EXPECT_EQ(R_ClosestRefreshRate(modes, 1024, 768, 100), 85);
  EXPECT_EQ(R_ClosestRefreshRate(modes, 1280, 1024, 60), 60) << "past the end of the table: the request";
  EXPECT_EQ(R_ClosestRefreshRate(modes, 640, 480, 72), 60) << "before the start: the first entry";
  EXPECT_EQ(R_ClosestRefreshRate({}, 640, 480, 60), 60);
  int w = 0, h = 0;
  // The whole text has to be two positive numbers around the x. A lone width, a zero, trailing
  // characters and an empty text are all refused.
  EXPECT_TRUE(R_ParseResolution("1920x1200", &w, &h));
  EXPECT_EQ(w, 1920);
  EXPECT_FALSE(R_ParseResolution("1920x", &w, &h));
  EXPECT_FALSE(R_ParseResolution("0x480", &w, &h));
  EXPECT_FALSE(R_ParseResolution("800x600junk", &w, &h));
  EXPECT_FALSE(R_ParseResolution("", &w, &h));
}

TEST_F(GfxDevice, FullScreenUsesTheClosestRefreshRate) {
  Dvar_SetBoolByName("r_fullscreen", true);
  // Both settings below are chosen by text from the enumerated lists, so the modes come first.
  // StartAt is not used because the rate has to be set as well.
  R_EnumDisplayModes();
  Dvar_SetFromStringByName("r_displayRefresh", "75 Hz");
  Dvar_SetFromStringByName("r_mode", "1280x720");
  R_Init();
  // 75 Hz is a valid choice because other modes offer it, but 1280x720 is listed at 60 only, so
  // the start settles for 60.
  EXPECT_EQ(TraceCount("Attempting 1280 x 720 fullscreen with 32 bpp at 60 hz\n"), 1);
  EXPECT_EQ(vidConfig.displayFrequency, 60);
}

TEST_F(GfxDevice, LostDeviceCreationWaitsWithoutLimitAndOtherErrorsFallBackToAdapterZero) {
  script.adapters = {NullCaps(), NullCaps()};
  // One hundred losses are five times the limit for other errors. The 101st call succeeds, with
  // one pause of 100 ms after each loss.
  script.createDeviceResults.assign(100, GPU_DEVICE_LOST);
  R_Init();
  EXPECT_EQ(LogCount("CreateDevice"), 101);
  EXPECT_EQ(sleeps.size(), 100u);
  EXPECT_TRUE(std::all_of(sleeps.begin(), sleeps.end(), [](int ms) { return ms == 100; }));
  R_Shutdown(1);
  script.log.clear();
  // Twenty errors use up the tries on adapter 1, and the call then starts over on adapter 0, where
  // the queue is empty and the creation succeeds. That is why the banner appears twice.
  script.createDeviceResults.assign(20, GPU_ERROR);
  R_ClearTrace();
  // R_CreateDeviceInternal is called directly here, without R_Init to make the instance it needs.
  dx.instance = Gpu_CreateNullInstance(&script);
  gpu_device_params_t params;
  params.width = 640;
  params.height = 480;
  params.adapterIndex = 1;
  EXPECT_EQ(R_CreateDeviceInternal(params), GPU_OK);
  EXPECT_EQ(dx.adapterIndex, 0u);
  EXPECT_EQ(TraceCount("Creating Direct3D device...\n"), 2);
  EXPECT_EQ(script.log.back(), "CreateDevice 640x480 adapter 0 samples 1");
  dx.device.reset();
}

TEST_F(GfxDevice, RenderTargetSizesAndSharing) {
  StartAt("1280x720");
  const gfx_render_target_t *t = gfxRenderTargets;
  for (int id : {R_RENDERTARGET_POST_EFFECT_0, R_RENDERTARGET_POST_EFFECT_1, R_RENDERTARGET_POST_EFFECT_SRC,
                 R_RENDERTARGET_POST_EFFECT_GODRAYS, R_RENDERTARGET_PINGPONG_0, R_RENDERTARGET_PINGPONG_1}) {
    // A quarter of the scene in each direction: 1280 / 4 is 320 and 720 / 4 is 180.
    EXPECT_EQ(t[id].width, 320) << gfxRenderTargetNames[id];
    EXPECT_EQ(t[id].height, 180) << gfxRenderTargetNames[id];
  }
  // Equal handles mean one surface used under two names, so drawing into the scene draws into the
  // frame buffer. Such a surface must be released once.
  EXPECT_EQ(t[R_RENDERTARGET_SCENE].color, t[R_RENDERTARGET_FRAME_BUFFER].color);
  EXPECT_EQ(t[R_RENDERTARGET_SCENE].depthStencil, t[R_RENDERTARGET_FRAME_BUFFER].depthStencil);
  EXPECT_EQ(t[R_RENDERTARGET_RESOLVED_POST_SUN].color, t[R_RENDERTARGET_RESOLVED_SCENE].color);
  EXPECT_EQ(t[R_RENDERTARGET_DYNAMICSHADOWS].color, t[R_RENDERTARGET_RESOLVED_SCENE].color);
  EXPECT_EQ(t[R_RENDERTARGET_RESOLVED_SCENE].depthStencil, t[R_RENDERTARGET_FRAME_BUFFER].depthStencil)
      << "without anti-aliasing the frame buffer's own depth-stencil is shared";
  EXPECT_EQ(t[R_RENDERTARGET_SHADOWMAP_SUN].width, 1024);
  EXPECT_EQ(t[R_RENDERTARGET_SHADOWMAP_SUN].height, 2048);
  EXPECT_EQ(t[R_RENDERTARGET_SHADOWMAP_SPOT].width, 512);
  EXPECT_EQ(t[R_RENDERTARGET_SHADOWCOOKIE].depthStencil, t[R_RENDERTARGET_SHADOWCOOKIE_BLUR].depthStencil);
  EXPECT_NE(t[R_RENDERTARGET_FLOAT_Z].color, 0u);
  EXPECT_EQ(t[R_RENDERTARGET_SCENE_NV_NULLCOLOR].color, 0u) << "no vendor interface";
  EXPECT_STREQ(t[R_RENDERTARGET_SAVED_SCREEN].imageName, "$savedscreen");
  EXPECT_EQ(t[R_RENDERTARGET_SAVED_SCREEN].depthStencil, 0u);
}

TEST_F(GfxDevice, TinySceneMultisamplingFloatZOffAndPathBuilding) {
  script.adapters = {NullCaps(1 | 2 | 4)};
  // A quarter of 2 is 0 in whole numbers, so the size has to be held at 1 for the surface to
  // exist.
  Dvar_SetStringByName("r_customMode", "2x2");
  Dvar_SetIntByName("r_aaSamples", 4);
  Dvar_SetBoolByName("r_floatz", false);
  R_Init();
  const gfx_render_target_t *t = gfxRenderTargets;
  EXPECT_EQ(t[R_RENDERTARGET_PINGPONG_0].width, 1);
  EXPECT_EQ(t[R_RENDERTARGET_PINGPONG_0].height, 1);
  EXPECT_EQ(t[R_RENDERTARGET_FLOAT_Z].color, 0u);
  EXPECT_NE(t[R_RENDERTARGET_RESOLVED_SCENE].depthStencil, t[R_RENDERTARGET_FRAME_BUFFER].depthStencil)
      << "with anti-aliasing a separate single-sample surface";
  EXPECT_EQ(t[R_RENDERTARGET_RESOLVED_SCENE].depthStencil, t[R_RENDERTARGET_PINGPONG_1].depthStencil)
      << "made once and shared";
  // The particle clouds' sprite set is made with the device and goes with it.
  EXPECT_EQ(R_ParticleCloudDeviceBuffers().device, dx.device.get());
  EXPECT_NE(R_ParticleCloudDeviceBuffers().vertices, 0u);
  R_Shutdown(1);
  EXPECT_EQ(script.liveImages, 0);
  EXPECT_EQ(R_ParticleCloudDeviceBuffers().vertices, 0u);
  Dvar_RegisterInt("g_connectpaths", 0, 0, 3, 0, "");
  // A non-zero value selects the path-building start, which needs somewhere to draw but no
  // effects: only the frame buffer and the scene that shares it are made, without a depth-stencil.
  Dvar_SetIntByName("g_connectpaths", 2);
  Dvar_SetIntByName("r_aaSamples", 1);
  R_ClearTrace();
  R_Init();
  for (int id = 0; id < R_RENDERTARGET_COUNT; ++id) {
    bool exists = t[id].color != 0;
    EXPECT_EQ(exists, id == R_RENDERTARGET_FRAME_BUFFER || id == R_RENDERTARGET_SCENE) << gfxRenderTargetNames[id];
  }
  EXPECT_EQ(t[R_RENDERTARGET_FRAME_BUFFER].depthStencil, 0u);
  EXPECT_EQ(TraceCount("Initializing particle cloud buffer...\n"), 0);
  EXPECT_EQ(R_ParticleCloudDeviceBuffers().vertices, 0u) << "none while building paths";
}

TEST(GfxStartupRules, FormatNames) {
  EXPECT_STREQ(R_RenderTargetFormatName(21), "24-bit color with 8-bit alpha");
  EXPECT_STREQ(R_RenderTargetFormatName(32), "24-bit color with 8-bit alpha");
  EXPECT_STREQ(R_RenderTargetFormatName(23), "16-bit color");
  EXPECT_STREQ(R_RenderTargetFormatName(25), "15-bit color with 1-bit alpha");
  // A format without a name is reported as eight hexadecimal digits, padded with zeros.
  EXPECT_STREQ(R_RenderTargetFormatName(0x75), "unknown format 0x00000075");
}

TEST_F(GfxDevice, LostDeviceReleasesOnceAndRecoversInOrder) {
  StartAt("800x600");
  int imagesBefore = script.liveImages;
  // One lost present starts the recovery; once the queue is used up, calls succeed.
  script.presentResults = {GPU_DEVICE_LOST};
  // The two lost answers cost one pause of 5 ms each. Each of the three not-reset answers leads to
  // a reset, and resetResults fails the first two, so "Recovering lost device..." appears three
  // times and the world is still released once.
  script.cooperativeResults = {GPU_DEVICE_LOST,      GPU_DEVICE_LOST,      GPU_DEVICE_NOT_RESET,
                               GPU_DEVICE_NOT_RESET, GPU_DEVICE_NOT_RESET, GPU_OK};
  script.resetResults = {GPU_ERROR, GPU_ERROR, GPU_OK};
  R_ClearTrace();
  sleeps.clear();
  R_DrawClearFrame();
  EXPECT_TRUE(R_DeviceOk());
  EXPECT_FALSE(R_LostDeviceReleased());
  EXPECT_FALSE(R_SoundLostDevicePause());
  EXPECT_EQ(TraceCount("R_ReleaseWorld()...\n"), 1) << "one release per loss, however many resets fail";
  EXPECT_EQ(TraceCount("Recovering lost device...\n"), 3);
  EXPECT_EQ(TraceCount("Finished recovering lost device.\n"), 1);
  EXPECT_EQ(TraceCount("[sound paused]"), 2);
  EXPECT_EQ(TraceCount("[sound resumed]"), 1);
  EXPECT_EQ(sleeps, std::vector<int>({5, 5}));
  std::vector<std::string> printed = Printed();
  const std::vector<std::string> tail = {
      "Recovering lost device...\n",
      "R_ResetDevice()...\n",
      "Initializing render targets...\n",
  };
  // Finds the last place where the three lines stand next to each other, so the failed resets
  // before it do not count.
  auto last = std::find_end(printed.begin(), printed.end(), tail.begin(), tail.end());
  ASSERT_NE(last, printed.end());
  const std::vector<std::string> recovery = {
      "R_ReloadWorld()...\n",         "Material_ReloadAll()...\n",       "R_ReloadLostImages()...\n",
      "R_OptimizeAllModels()...\n",   "DB_EndRecoverLostDevice()...\n",  "R_Cinematic_EndLostDevice()...\n",
      "R_AbortRenderCommands()...\n", "R_PushRemoteScreenUpdate()...\n", "Finished recovering lost device.\n",
  };
  // Takes as many lines from the end as the recovery has, which also shows that nothing is printed
  // after them.
  std::vector<std::string> end(printed.end() - static_cast<long>(recovery.size()), printed.end());
  EXPECT_EQ(end, recovery);
  EXPECT_EQ(script.liveImages, imagesBefore) << "targets re-created once";
}

// The sun effect's materials are this start's: the renderer's end forgets them, so the next start's
// sun calibration does not draw with records the material system freed.
TEST_F(GfxDevice, TheEndForgetsTheSunEffectsMaterials) {
  StartAt("800x600");
  material_t sprite{}, flare{};
  // Both materials are locals, so a pointer left behind would dangle once this test returns.
  R_WorldSunFx()->spriteMaterial = &sprite;
  R_WorldSunFx()->flareMaterial = &flare;
  R_Shutdown(1);
  EXPECT_EQ(R_WorldSunFx()->spriteMaterial, nullptr);
  EXPECT_EQ(R_WorldSunFx()->flareMaterial, nullptr);
}

// The release waits for the frame's worker commands only: a water rebuild queued while no worker
// runs stays queued through the loss and the recovery.
std::atomic<int> g_waterRebuilds{0};

TEST_F(GfxDevice, LostDeviceReleaseDoesNotWaitForQueuedWaterRebuilds) {
  StartAt("800x600");
  R_InitWorkerCmdQueues();
  // The rebuild is replaced by a counter. The counter lives outside the test because the callback
  // captures nothing.
  R_SetWorkerCmdWork(WRKCMD_WATER, [](const void *) { ++g_waterRebuilds; });
  g_waterRebuilds = 0;
  // Queued for workers while SMP is allowed; the loss itself is then handled on this thread.
  const bool smpAllowed = Dvar_GetBoolByName("sys_smp_allowed");
  Dvar_SetBoolByName("sys_smp_allowed", true);
  Dvar_SetBoolByName("r_smp_worker", true);
  const uint32_t index = 0;
  R_AddWorkerCmd(WRKCMD_WATER, &index);
  // Put back before the loss, so the recovery runs on this thread; the assertion makes sure of
  // that, since with SMP the thread could wait for another.
  Dvar_SetBoolByName("sys_smp_allowed", smpAllowed);
  ASSERT_FALSE(Dvar_GetBoolByName("sys_smp_allowed"));
  ASSERT_EQ(R_WorkerCmdQueue(WRKCMD_WATER).outstanding.load(), 1);
  // Should the release wait for the water queue, this thread drains it after a while so the case
  // ends and fails instead of hanging.
  std::atomic<bool> released{false}, drained{false};
  std::thread watchdog([&] {
    // Gives the release 5000 steps of about 1 ms before stepping in.
    for (int i = 0; i < 5000 && !released; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!released) {
      drained = true;
      R_WaitWorkerCmdsOfType(WRKCMD_WATER);
    }
  });
  script.presentResults = {GPU_DEVICE_LOST};
  script.cooperativeResults = {GPU_DEVICE_NOT_RESET, GPU_OK};
  R_ClearTrace();
  R_DrawClearFrame();
  // Set before the join, or the thread would go on counting to its limit and then drain the queue
  // itself.
  released = true;
  watchdog.join();
  EXPECT_FALSE(drained) << "the release waited for the water queue";
  EXPECT_TRUE(R_DeviceOk());
  EXPECT_EQ(TraceCount("R_ReleaseWorld()...\n"), 1);
  EXPECT_EQ(TraceCount("Finished recovering lost device.\n"), 1);
  EXPECT_EQ(g_waterRebuilds.load(), drained ? 1 : 0) << "nothing ran the rebuild during the loss";
  // No worker runs, so this wait carries out the queued rebuild, which proves that the command
  // survived the loss.
  R_WaitWorkerCmds();
  EXPECT_EQ(g_waterRebuilds.load(), 1);
  EXPECT_EQ(R_WorkerCmdQueue(WRKCMD_WATER).outstanding.load(), 0);
  // Takes the counter back out, so later cases do not run it in place of the real work.
  R_ResetWorkerCmdWork();
}

// A technique set's shaders are objects of the device: the loss gives them back, the recovery makes
// them again from the stored programs (no compile), and the device's end releases them.
TEST_F(GfxDevice, LostDeviceReleasesAndRecreatesTheShaders) {
  StartAt("800x600");
  // Without fast files the techniques are read from source text, which here comes from the map
  // below.
  if (const dvar_t *fastFiles = Dvar_FindVar("useFastFile")) Dvar_SetBool(fastFiles, false);
  // A complete chain for one technique set: the set names the technique, which names the state map
  // and the two shaders.
  std::map<std::string, std::string> files = {
      {"statemaps/default.sm", PassthroughStateMap()},
      {"shaders/simple_vs", kVertexShader},
      {"shaders/simple_ps", kPixelShader},
      {"techniques/simple.tech",
       "{\n  stateMap default;\n  vertexShader 3.0 simple_vs\n  {\n  }\n  pixelShader 3.0 simple_ps\n  {\n"
       "  colorTint = material.colorTint;\n  }\n  vertex.position = code.position;\n"
       "  vertex.color[0] = code.color;\n}\n"},
      {"techsets/simple.techset", "\"lit\":\n  simple;\n"},
  };
  // The reader refers to the local map, so it has to be removed before the test ends.
  R_SetFileReader([&files](const char *path, std::string *out) {
    auto it = files.find(path);
    if (it == files.end()) return false;
    *out = it->second;
    return true;
  });
  // A new directory keeps earlier runs' compiled shaders out of this case.
  const std::string cache = vkfixture::MakeTempDir("lost_shaders");
  Material_SetShaderCacheRoot(cache);
  Material_SetShaderLibrary({});
  Material_Shutdown();
  rendererShaderPath = 1;
  techset_t *set = Material_RegisterTechniqueSet("simple");
  ASSERT_NE(set, nullptr);
  // A reference into the registered set. It stays usable until Material_Shutdown, so the last look
  // at the programs comes before that call.
  const material_pass_t &pass = set->techniques[TECHNIQUE_LIT]->passes[0];
  EXPECT_EQ(script.liveShaders, 2);
  // Both counts are taken after the first load, so the differences below belong to the loss alone.
  const int created = script.shadersCreated, compiles = Material_ShaderCompileCount();
  script.presentResults = {GPU_DEVICE_LOST};
  script.cooperativeResults = {GPU_DEVICE_LOST, GPU_DEVICE_NOT_RESET, GPU_OK};
  const size_t logBefore = script.log.size();
  R_DrawClearFrame();
  EXPECT_TRUE(R_DeviceOk());
  int destroyed = 0;
  // Counts from the log's length before the loss; the two expected are one vertex and one pixel
  // shader.
  for (size_t i = logBefore; i < script.log.size(); ++i) destroyed += script.log[i].rfind("DestroyShader", 0) == 0;
  EXPECT_EQ(destroyed, 2);
  EXPECT_EQ(script.shadersCreated, created + 2);
  EXPECT_EQ(script.liveShaders, 2);
  EXPECT_TRUE(pass.vertexShader->prog && pass.pixelShader->prog);
  // An unchanged count shows that the shaders were made from the stored programs.
  EXPECT_EQ(Material_ShaderCompileCount(), compiles);
  R_Shutdown(1);
  EXPECT_EQ(script.liveShaders, 0);
  EXPECT_FALSE(pass.vertexShader->prog || pass.pixelShader->prog);
  Material_Shutdown();
  R_SetFileReader(nullptr);
  Material_SetShaderCacheRoot("");
  vkfixture::RemoveTree(cache);
  rendererShaderPath = 0;
}

TEST_F(GfxDevice, ResourcesFailingAfterAResetAreFatal) {
  StartAt("800x600");
  script.presentResults = {GPU_DEVICE_NOT_RESET};
  script.cooperativeResults = {GPU_DEVICE_NOT_RESET};
  // The queue position is absolute, so one past the attempts so far hits the next query, whatever
  // number the start used.
  script.failQueryAt = script.queryAttempts + 1;  // the event query of the re-creation
  // Unlike at the start, there is no lower mode to try: the reset worked but its resources did
  // not, so the renderer stops.
  EXPECT_THROW(R_DrawClearFrame(), FatalStop);
  EXPECT_EQ(Printed().back(), "\nCouldn't reinitialize after a lost Direct3D device\n");
}

TEST_F(GfxDevice, TheNineCommandsComeWithTheRendererAndGoWithIt) {
  static int kept;
  kept = 0;
  // Static, because the command list keeps using this record after the call that adds it.
  static cmd_function_s earlier;
  Cmd_AddCommand(
      "imagelist", []() { ++kept; }, &earlier);
  StartAt("800x600");
  ASSERT_EQ(R_CommandCount(), 9);
  for (int i = 0; i < R_CommandCount(); ++i) EXPECT_NE(Cmd_FindCommand(R_CommandName(i)), nullptr) << i;
  Cmd_ExecuteSingleCommand(0, 0, "imagelist");
  // The count shows that the older handler ran, so the renderer's own command did not take over
  // the name.
  EXPECT_EQ(kept, 1) << "a name already defined keeps its old command";
  R_Shutdown(0);
  // Every name is gone even though the device was kept, the one defined before the start included.
  for (int i = 0; i < R_CommandCount(); ++i) EXPECT_EQ(Cmd_FindCommand(R_CommandName(i)), nullptr) << i;
  R_Init();
  EXPECT_NE(Cmd_FindCommand("r_applyPicmip"), nullptr) << "a restart that keeps the device adds them again";
}

TEST_F(GfxDevice, ConfigurationLoadsTheGraphicsZonesInTwoLists) {
  struct Load {
    std::vector<std::string> zones;
    bool waited;
  };
  std::vector<Load> loads;
  R_Platform().loadZones = [&loads](const xzone_info_t *zones, int count, bool waitAndSync) {
    Load load{{}, waitAndSync};
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(zones[i].freeFlags, 0);
      // Records each zone as name:flags, so one comparison covers the names, the flags and the
      // order.
      load.zones.push_back(std::string(zones[i].name) + ":" + std::to_string(zones[i].allocFlags));
    }
    loads.push_back(load);
  };
  // Kept in a string so that its buffer can be overwritten after the first call. The renderer must
  // hold its own copy of the name by then.
  std::string code = "code_post_gfx_mp";
  gfx_config_t config{};
  config.maxClientViews = 1;
  config.entCount = 1536;
  config.codeFastFileName = code.c_str();
  config.localizedCodeFastFileName = "localized_code_post_gfx_mp";
  config.commonFastFileName = "common_mp";
  config.localizedCommonFastFileName = "localized_common_mp";
  config.patchFastFileName = "patch_mp";
  R_ConfigureRenderer(&config);
  code = "changed";
  ASSERT_EQ(loads.size(), 1u);
  EXPECT_FALSE(loads[0].waited);
  // The mod and optional names are null and leave no entry. Without a mod zone everything goes in
  // one list that nobody waits for.
  EXPECT_EQ(loads[0].zones, std::vector<std::string>({"code_post_gfx_mp:4", "localized_code_post_gfx_mp:0",
                                                      "localized_common_mp:1", "common_mp:8", "patch_mp:512"}));
  EXPECT_STREQ(R_RendererConfig().codeFastFileName, "code_post_gfx_mp") << "the names are kept";

  loads.clear();
  config.modFastFileName = "mod";
  config.optionalFastFileName = "optional_mp";
  // A null name is skipped, so the first list holds just the code zone and the mod. The code zone
  // reads "changed" because the configuration still points at the overwritten buffer.
  config.localizedCodeFastFileName = nullptr;
  R_ConfigureRenderer(&config);
  ASSERT_EQ(loads.size(), 2u);
  EXPECT_TRUE(loads[0].waited) << "with a mod zone the code zones load at once";
  EXPECT_EQ(loads[0].zones, std::vector<std::string>({"changed:4", "mod:2048"}));
  EXPECT_FALSE(loads[1].waited);
  EXPECT_EQ(loads[1].zones,
            std::vector<std::string>({"optional_mp:16", "localized_common_mp:1", "common_mp:8", "patch_mp:512"}));

  // With fast files the hardware set-up loads them again, right after the device is made.
  loads.clear();
  Dvar_SetBoolByName("useFastFile", true);
  StartAt("800x600");
  // Two loads again: the start uses the configuration it kept, mod zone included.
  EXPECT_EQ(loads.size(), 2u);
  Dvar_SetBoolByName("useFastFile", false);
}

TEST_F(GfxDevice, ConfigurationAppliesTheLatchedLoadForRenderer) {
  // An external change to a latched setting is held back, so the current value stays on until the
  // configuration call applies it.
  Dvar_SetFromStringByNameFromSource("r_loadForRenderer", "0", DVAR_SOURCE_EXTERNAL);
  EXPECT_TRUE(Dvar_GetBoolByName("r_loadForRenderer")) << "latched";
  R_Platform().loadZones = [](const xzone_info_t *, int, bool) {};
  gfx_config_t config{};
  R_ConfigureRenderer(&config);
  EXPECT_FALSE(Dvar_GetBoolByName("r_loadForRenderer"));
}

TEST_F(GfxDevice, ALossOnTheRenderThreadIsRecoveredByTheMainThreadsWait) {
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  Dvar_RegisterBool("sys_smp_allowed", true, 0, "");
  Dvar_SetBoolByName("sys_smp_allowed", true);
  // This is the step that the wait below runs, and it is where the main thread picks up the
  // recovery.
  com_hooks.renderWaitStep = RB_WaitStep;
  static int keepAlives;
  keepAlives = 0;
  com_hooks.keepAlivePump = []() { ++keepAlives; };
  StartAt("800x600");
  script.presentResults = {GPU_DEVICE_LOST};
  // The first answer gives one keep-alive step, the second allows the reset and the third confirms
  // the device.
  script.cooperativeResults = {GPU_DEVICE_LOST, GPU_DEVICE_NOT_RESET, GPU_OK};
  R_ClearTrace();
  Sys_Event *frameDone = Sys_RenderEvent(1);
  Sys_Event *deviceOk = Sys_RenderEvent(7);
  ASSERT_TRUE(deviceOk->IsSet()) << "the device-OK event starts set";
  // The event is cleared so that the wait below really waits until the render thread has finished
  // its frame.
  frameDone->Reset();
  bool okWhenReturned = false;
  std::thread render([&]() {
    R_DrawClearFrame();  // parks on the device-OK event until the main thread recovers the device
    okWhenReturned = R_DeviceOk();
    frameDone->Set();
  });
  while (deviceOk->IsSet()) std::this_thread::yield();
  // The device-OK event is down but this thread has not begun to wait, so a recovery line here
  // would mean that the render thread had done the work itself.
  EXPECT_EQ(TraceCount("Recovering lost device...\n"), 0) << "the render thread only waits";
  Sys_WaitForRenderBackend();
  // The join comes before okWhenReturned is read, because that flag is a plain bool written by the
  // other thread.
  render.join();
  EXPECT_TRUE(okWhenReturned);
  EXPECT_TRUE(deviceOk->IsSet());
  EXPECT_EQ(TraceCount("Finished recovering lost device.\n"), 1);
  EXPECT_EQ(TraceCount("[sound paused]"), 1);
  EXPECT_EQ(TraceCount("[sound resumed]"), 1);
  EXPECT_FALSE(SND_IsPaused());
  EXPECT_FALSE(DB_LostDevicePauseRequested()) << "the database pause is lifted after recovery";
  EXPECT_TRUE(DB_AtLostDeviceSafePoint());
  EXPECT_EQ(keepAlives, 1) << "one keep-alive step while the device could not be reset";
  com_hooks.renderWaitStep = nullptr;
  com_hooks.keepAlivePump = nullptr;
}

TEST(GfxProgramPlatform, WithoutAUsableGpuTheNullDeviceDrawsNothing) {
  SpineTestFreshCommandsAndDvars();  // an earlier test may leave "dedicated" set
  // Made before R_Init, which reads the choice when it creates the instance. The platform keeps
  // its default hooks here, so the program's own selection is what runs.
  const ScopedGpuChoice nullDevice("null");
  R_ResetPlatform();
  R_ClearTrace();
  R_RegisterWindowDvars();
  Dvar_SetBoolByName("r_fullscreen", false);
  R_Init();
  EXPECT_TRUE(R_IsInitialized());
  ASSERT_TRUE(dx.device);
  EXPECT_EQ(dx.device->Caps().adapterName, "null device");
  EXPECT_NE(std::find(R_Trace().begin(), R_Trace().end(), "VK_GPU is \"null\": the renderer draws nothing\n"),
            R_Trace().end());
  R_DrawClearFrame();
  R_Shutdown(1);
  EXPECT_FALSE(dx.device);
}

// The real backend: start on whatever Vulkan device exists (the software rasterizer in CI), clear to
// r_clearColor, present, read back exactly that colour; the validation layer stays silent.
TEST(GfxVulkan, HeadlessStartClearsToTheClearColour) {
  if (!Gpu_VulkanBuilt()) VK_NO_VULKAN_DEVICE("built without the Vulkan backend");
  // This case is the real backend's: a run that chose the null device for the rest still asks the
  // driver here.
  const ScopedGpuChoice anyDevice(nullptr);
  {
    std::string error;
    if (!Gpu_CreateVulkanInstance(false, nullptr, &error))
      VK_NO_VULKAN_DEVICE(std::string("no Vulkan device here: ") + error);
  }
  SpineTestFreshCommandsAndDvars();
  {
    // Before any device the video card is the name the driver gives the first adapter.
    gpu_caps_t caps;
    std::unique_ptr<GpuInstance> probe = Gpu_CreateVulkanInstance(false, nullptr, nullptr);
    ASSERT_TRUE(probe && probe->AdapterCaps(0, &caps));
    // The probe above is a second, independent instance, so the name is compared with what the
    // driver itself says.
    char name[256] = {};
    ASSERT_TRUE(R_GetAdapterDescription(name, sizeof(name)));
    EXPECT_EQ(std::string(name), caps.adapterName);
  }
  R_ResetPlatform();
  R_Platform().createInstance = [](std::string *error) { return Gpu_CreateVulkanInstance(true, nullptr, error); };
  // No window handle is given, so the device draws without a display.
  R_Platform().createWindow = [](gfx_window_params_t *wnd) {
    wnd->hwnd = nullptr;
    return true;
  };
  R_Platform().destroyWindow = [](void *) {};
  R_RegisterWindowDvars();
  Dvar_SetBoolByName("r_fullscreen", false);
  R_EnumDisplayModes();
  Dvar_SetFromStringByName("r_mode", "640x480");
  R_Init();
  ASSERT_TRUE(dx.device);
  // These parts fall on whole bytes: 0.2, 0.4 and 0.6 times 255 are 51, 102 and 153, so rounding
  // cannot blur the exact comparison below.
  Dvar_SetFromStringByName("r_clearColor", "0.2 0.4 0.6 1");
  const dvar_t *clear = Dvar_FindVar("r_clearColor");
  R_DrawClearFrame();
  std::vector<uint8_t> pixels;
  uint32_t w = 0, h = 0;
  ASSERT_TRUE(R_ReadBackFrame(&pixels, &w, &h));
  EXPECT_EQ(w, 640u);
  EXPECT_EQ(h, 480u);
  // Four bytes per pixel with no padding between rows: 640 x 480 x 4 is 1228800.
  ASSERT_EQ(pixels.size(), size_t(w) * h * 4);
  for (size_t p = 0; p < pixels.size(); p += 4)
    for (int c = 0; c < 4; ++c) ASSERT_EQ(pixels[p + c], clear->current.color[c]) << "pixel " << p / 4;
  R_Shutdown(1);
  // Read after the shutdown, so messages raised while the device is released count too.
  for (const std::string &m : Gpu_ValidationMessages()) ADD_FAILURE() << "validation: " << m;
}
}  // namespace

namespace {
TEST_F(GfxDevice, FrameStartKeysTheWorldAfterARegistration) {
  material_t stone{};
  stone.name = "stone";
  stone.raw[MTL_RAW_FLAGS] = MTL_FLAG_SHADOW_CASTER;
  Material_SetKeyTemplate(&stone, 1u << 20);  // not in the registry: the sort leaves its key alone
  gfx_world_t world{};
  gfx_surface_t surface{};
  surface.material = &stone;
  // The surface asks for light 2, which is not the sun (index 1), so it also belongs in that
  // light's list.
  surface.raw[GFX_SURFACE_PRIMARY_LIGHT_INDEX] = 2;
  surface.raw[GFX_SURFACE_FLAGS] = GFX_SURFACE_FLAG_SHADOW_CAST;
  world.surfaces = {surface};
  world.primaryLights.resize(3);  // an omni light at the origin of radius 10 lights the surface
  world.primaryLights[2].type = 3;
  world.primaryLights[2].radius = 10;
  world.primaryLightCount = 3;
  world.sunPrimaryLightIndex = 1;
  R_AttachWorld(&world, nullptr);
  // The key combines the surface's light, 2 at bit 46, with the material's template at bit 20.
  EXPECT_EQ(world.bspDrawSurfs[0], (2ull << 46) | 1u << 20) << "the attach keys the surfaces";
  // Cleared so that a later value can only come from the frame start.
  world.bspDrawSurfs[0] = 0;
  Material_SetMaterialsChanged();
  R_BeginFrame();  // before the renderer starts: nothing
  EXPECT_TRUE(Material_MaterialsChanged());
  EXPECT_EQ(world.bspDrawSurfs[0], 0u);

  StartAt("800x600");
  // The frame start works on the world named here, so the test sets it after the renderer is up.
  rgWorld = &world;
  Material_SetMaterialsChanged();
  R_BeginFrame();
  EXPECT_FALSE(Material_MaterialsChanged());
  // The frame start after a registration writes the same key as the attach did, and clears the
  // changed mark so that the next frame does not repeat the work.
  EXPECT_EQ(world.bspDrawSurfs[0], (2ull << 46) | 1u << 20);
  EXPECT_EQ(world.surfaceVisScratch[0], 1u);
  EXPECT_EQ(world.primaryLightLists[2].surfaces, (std::vector<uint16_t>{0}));
  R_Shutdown(1);
  // The world is a local of this test, so the end of the renderer must not keep pointing at it.
  EXPECT_EQ(rgWorld, nullptr);
}

TEST_F(GfxDevice, AnAbortDropsTheHalfBuiltFrame) {
  StartAt("800x600");
  R_BeginFrame();
  const int frames = R_FrontEndFrameCount();
  R_AddCmdClearScreen();
  R_AbortRenderCommands();
  EXPECT_EQ(R_FrontEndFrameCount(), frames + 1) << "a fresh record";
  // Emptied after the abort, so a clear that came from the dropped record would make the count
  // below 2.
  script.log.clear();
  R_BeginFrame();
  R_EndFrame();
  R_IssueRenderCommands(R_ISSUE_BEGIN_FRAME | R_ISSUE_EXECUTE_AND_PRESENT);
  EXPECT_EQ(LogCount("Clear "), 1) << "the frame's own clear: the dropped clear command never runs";
  EXPECT_EQ(LogCount("Present"), 1);
}
// The frame start applies what changed since the last frame before anything is drawn.
TEST_F(GfxDevice, FrameStartAppliesTheChangedSettings) {
  Sys_InitMainThread();  // the settings are applied on the main thread only
  StartAt("800x600");
  EXPECT_EQ(gfxLightingMode, 3) << "the table is made with the renderer";
  // Reads from the record being built, so a value set by R_BeginFrame is visible at once. The four
  // floats are copied out because the next frame uses another record.
  const auto vector = [](int index) {
    const float *v = R_FrontEndFrame()->shaderInput.vectors[index];
    return std::vector<float>(v, v + 4);
  };
  // Lighting: the table follows r_fullbright from the next frame start on.
  Dvar_SetBoolByName("r_fullbright", true);
  EXPECT_EQ(gfxLightingMode, 3) << "nothing before the frame starts";
  R_BeginFrame();
  EXPECT_EQ(gfxLightingMode, 1);
  EXPECT_EQ(gfxTechniqueTypeTable[0][1][0], TECHNIQUE_UNLIT);
  EXPECT_FALSE(Dvar_FindVar("r_fullbright")->modified);
  Dvar_SetBoolByName("r_fullbright", false);
  R_BeginFrame();
  EXPECT_EQ(gfxLightingMode, 3);
  EXPECT_EQ(gfxTechniqueTypeTable[0][1][0], TECHNIQUE_LIT_SUN);
  // The debug-shader constant, every frame, and the outdoor feather once it changes.
  struct Case {
    int debugShader;
    std::vector<float> bump;
  };
  // Value 0 clears the constant, 1 sets the fourth part, and 2, 3 and 4 set the first, second and
  // third. Any value but 0 also moves the lighting mode from 3 to 2.
  const Case cases[] = {{0, {0, 0, 0, 0}}, {1, {0, 0, 0, 1}}, {2, {1, 0, 0, 0}}, {3, {0, 1, 0, 0}}, {4, {0, 0, 1, 0}}};
  for (const Case &c : cases) {
    Dvar_SetIntByName("r_debugShader", c.debugShader);
    R_BeginFrame();
    EXPECT_EQ(vector(CONST_SRC_CODE_DEBUG_BUMPMAP), c.bump) << "r_debugShader " << c.debugShader;
    EXPECT_EQ(gfxLightingMode, c.debugShader ? 2 : 3) << "r_debugShader " << c.debugShader;
  }
  Dvar_SetFloatByName("r_outdoorFeather", 3.5f);
  R_BeginFrame();
  // The single setting is spread over all four parts of the constant.
  EXPECT_EQ(vector(CONST_SRC_CODE_OUTDOOR_FEATHER_PARMS), (std::vector<float>{3.5f, 3.5f, 3.5f, 3.5f}));
  // GPU sync: none with several GPUs, else r_gpuSync.
  Dvar_SetBoolByName("r_multiGpu", true);
  R_BeginFrame();
  EXPECT_EQ(R_GpuSyncMode(), 0);
  Dvar_SetBoolByName("r_multiGpu", false);
  // Left unused while several GPUs are on; the mode follows this dvar once r_multiGpu is off.
  Dvar_SetIntByName("r_gpuSync", 2);
  R_BeginFrame();
  EXPECT_EQ(R_GpuSyncMode(), 2);
  EXPECT_FALSE(Dvar_FindVar("r_multiGpu")->modified);
  // The texture override: on unless all three maps are "Unchanged".
  EXPECT_FALSE(R_FrontEndFrame()->textureOverride);
  // The value 1 is "Unchanged", so a 0 in one of the three maps is enough to turn the override on.
  Dvar_SetIntByName("r_specularMap", 0);
  R_BeginFrame();
  EXPECT_TRUE(R_FrontEndFrame()->textureOverride);
  Dvar_SetIntByName("r_specularMap", 1);
  R_BeginFrame();
  EXPECT_FALSE(R_FrontEndFrame()->textureOverride);
  // A light tweak rebuilds a loaded world's sun light.
  gfx_world_t world{};
  world.sunParse.sunLight = 1.0f;
  for (float &c : world.sunParse.sunColor) c = 0.5f;
  R_AttachWorld(&world, nullptr);
  R_BeginFrame();
  // The first frame start after the attach has settled the light, so the difference below comes
  // from the tweak alone.
  const float before = world.sunLightColor[1];
  EXPECT_GT(before, 0.0f);
  const dvar_t *sunLight = Dvar_FindVar("r_lightTweakSunLight");
  Dvar_SetFloatFromSource(sunLight, 2.0f * sunLight->current.value, DVAR_SOURCE_INTERNAL);
  EXPECT_FLOAT_EQ(world.sunLightColor[1], before) << "nothing before the frame starts";
  R_BeginFrame();
  // The light colour grows in step with the setting, so doubling one doubles the other.
  EXPECT_FLOAT_EQ(world.sunLightColor[1], 2.0f * before);
  EXPECT_FALSE(sunLight->modified);
  EXPECT_FALSE(Dvar_FindVar("r_lightTweakDiffuseFraction")->modified) << "the rebuild's own settings count as applied";
  // Shut down while the local world still exists, since the renderer was given its address.
  R_Shutdown(1);
}
// The frame start maps the record's skinned-vertex buffer for cached skinning; the issue sends
// what the frame wrote.
TEST_F(GfxDevice, FrameStartMapsTheRecordsSkinnedVertexBufferUntilTheIssue) {
  Sys_InitMainThread();
  StartAt("800x600");
  // Cached skinning needs this setting; the end of the test turns it off and expects no mapping.
  const dvar_t *fastFile = Dvar_RegisterBool("useFastFile", true, 0, "fast files");
  const auto issue = [] {
    R_EndFrame();
    R_IssueRenderCommands(R_ISSUE_BEGIN_FRAME | R_ISSUE_EXECUTE_AND_PRESENT);
  };
  script.log.clear();
  R_BeginFrame();
  EXPECT_TRUE(R_SkinningState().skinCache);
  EXPECT_FALSE(R_SkinningState().fastSkin);
  gfx_backend_frame_t *first = R_FrontEndFrame();
  ASSERT_NE(first->skinnedVerts, nullptr);
  // The low four bits of the address are zero, so the buffer lies on a 16-byte boundary.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(first->skinnedVerts) & 15, 0u);
  EXPECT_EQ(LogCount("CreateDynamicBuffer vertex 6291456 bytes"), 1);
  EXPECT_EQ(LogCount("MapBuffer "), 1);
  const int scratch = R_SkinningState().scratchIndex;
  // A frame that fills 85 % of the buffer sends those bytes and sets the nearly-full mark.
  first->skinnedVertsUsed = GFX_SKINNED_VB_NEARLY_FULL;
  issue();
  EXPECT_TRUE(R_SkinningState().nearlyFull);
  EXPECT_EQ(first->skinnedVerts, nullptr);
  EXPECT_EQ(LogCount("UnmapBuffer "), 1);
  EXPECT_EQ(LogCount("WriteBuffer "), 1);
  for (const std::string &line : script.log) {
    if (line.rfind("WriteBuffer ", 0) == 0) {
      EXPECT_NE(line.find("offset 0 5347738 bytes discard"), std::string::npos) << line;
    }
  }
  // The next record uses the other buffer, and the next half of the scratch.
  R_BeginFrame();
  gfx_backend_frame_t *second = R_FrontEndFrame();
  EXPECT_NE(second, first);
  EXPECT_NE(second->skinnedVerts, nullptr);
  // The second record has its own buffer, made at its first use, so the first record's data is
  // left alone while it is drawn.
  EXPECT_EQ(LogCount("CreateDynamicBuffer vertex 6291456 bytes"), 2);
  EXPECT_EQ(R_SkinningState().scratchIndex, scratch + 1);
  issue();
  EXPECT_FALSE(R_SkinningState().nearlyFull);
  EXPECT_EQ(LogCount("WriteBuffer "), 1) << "a frame that wrote nothing sends nothing";
  // A mapping off the 16-byte grid: no cached skinning for that frame only.
  script.mapSkew = 4;
  R_BeginFrame();
  EXPECT_EQ(R_FrontEndFrame()->skinnedVerts, nullptr);
  EXPECT_EQ(R_SkinningState().scratchIndex, scratch + 1);
  issue();
  script.mapSkew = 0;
  R_BeginFrame();
  EXPECT_NE(R_FrontEndFrame()->skinnedVerts, nullptr);
  // An abort gives the mapping back with the frame.
  const int unmaps = LogCount("UnmapBuffer ");
  R_AbortRenderCommands();
  EXPECT_EQ(LogCount("UnmapBuffer "), unmaps + 1);
  for (gfx_backend_frame_t *f : {first, second}) EXPECT_EQ(f->skinnedVerts, nullptr);
  // Without fast files (or r_skinCache) nothing is mapped.
  Dvar_SetBool(fastFile, false);
  // Compared afterwards to show that no mapping was tried, not merely that the pointer is null.
  const int maps = LogCount("MapBuffer ");
  R_BeginFrame();
  EXPECT_FALSE(R_SkinningState().skinCache);
  EXPECT_EQ(R_FrontEndFrame()->skinnedVerts, nullptr);
  EXPECT_EQ(LogCount("MapBuffer "), maps);
  issue();
  R_Shutdown(1);
}
}  // namespace
