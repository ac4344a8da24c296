// The screen placement and the screen update: the placement over wide and narrow windows and its
// alignment modes, the guarded redraw's pacing while loading, a bad client state, the frame-rate
// meter, the demo-recording notice and the cube-map shot command.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "client/client.h"
#include "client/client_test_support.h"
#include "fixtures/fs_fixture.h"
#include "fixtures/print_capture.h"
#include "fixtures/spine_test_support.h"
#include "gfx/gfx_device.h"
#include "gfx/gfx_public.h"
#include "platform/gpu/gpu_public.h"
#include "ui/ui_public.h"

using ::testing::HasSubstr;

namespace {

struct Rect {
  float x, y, w, h;
};

// Takes the rectangle by value because ScreenPlace_ApplyRect changes it in place; the caller's
// table row stays as it was.
Rect Apply(const screen_placement_t &p, Rect r, int horz, int vert) {
  ScreenPlace_ApplyRect(&p, &r.x, &r.y, &r.w, &r.h, horz, vert);
  return r;
}

TEST(ScreenPlacement, SetUpOverWideAndNarrowWindows) {
  struct Case {
    int width, height;
    float subWidth, subLeft;
  };
  // At 1920 x 1080 the 4:3 area is 1080 * 4 / 3 = 1440 wide and starts at (1920 - 1440) / 2 = 240.
  // A window narrower than 4:3 uses its full width, with nothing left over at the side.
  const Case cases[] = {
      {1920, 1080, 1440, 240},  // wide: the 4:3 middle
      {1280, 1024, 1280, 0},    // 4:3 would be 1365.3, wider than the window
      {640, 480, 640, 0},
  };
  for (const Case &c : cases) {
    screen_placement_t p;
    ScreenPlace_Setup(&p, 0, 0, static_cast<float>(c.width), static_cast<float>(c.height), c.width, c.height);
    // Virtual units form a 640 x 480 screen. For 1920 x 1080 the "real" scale is 1440 / 640 = 2.25
    // and the "full" scale is 1920 / 640 = 3. At 1280 x 1024 the two axes differ: 2 across and
    // 2.1333 down.
    EXPECT_FLOAT_EQ(p.scaleVirtualToReal[0], c.subWidth / 640.0f) << c.width;
    EXPECT_FLOAT_EQ(p.scaleVirtualToReal[1], static_cast<float>(c.height) / 480.0f);
    EXPECT_FLOAT_EQ(p.scaleVirtualToFull[0], static_cast<float>(c.width) / 640.0f);
    EXPECT_FLOAT_EQ(p.scaleRealToVirtual[0], 640.0f / c.subWidth);
    EXPECT_FLOAT_EQ(p.subScreenLeft, c.subLeft);
    EXPECT_FLOAT_EQ(p.realViewableMax[0], static_cast<float>(c.width));
    // Seen in virtual units, a wide window reaches past 640: 1920 * 640 / 1440 = 853.33.
    EXPECT_FLOAT_EQ(p.virtualViewableMax[0], static_cast<float>(c.width) * 640.0f / c.subWidth);
    EXPECT_FLOAT_EQ(p.virtualViewableMax[1], 480.0f);
  }
  // A viewport reaching past the window is viewable only inside it.
  screen_placement_t p;
  // The limits are measured from the viewport's own left edge. It starts 100 pixels left of the
  // window, so the visible part runs from 100 to 740, although the viewport is 800 wide.
  ScreenPlace_Setup(&p, -100, 0, 800, 600, 640, 600);
  EXPECT_FLOAT_EQ(p.realViewableMin[0], 100);
  EXPECT_FLOAT_EQ(p.realViewableMax[0], 640 + 100);
}

TEST(ScreenPlacement, AlignmentModes) {
  screen_placement_t wide, narrow;
  ScreenPlace_Setup(&wide, 0, 0, 1920, 1080, 1920, 1080);
  ScreenPlace_Setup(&narrow, 0, 0, 1280, 1024, 1280, 1024);
  struct Case {
    const char *what;
    const screen_placement_t *p;
    Rect in;
    int horz, vert;
    Rect out;
  };
  // On the wide window 10 units become 22.5 pixels. Modes 0 to 3 share that scale and differ in
  // their origin: 240, 0, the centre 960, and the right edge 1920, from which x = -10 gives
  // 1897.5. Mode 4 stretches by 3 across and 2.25 down. Mode 6 divides instead: 1440 / 2.25 = 640.
  // On the narrow window 5 units give 10 across and 10.67 down.
  const Case cases[] = {
      {"subleft 0 is the sub-screen's left", &wide, {0, 0, 10, 10}, 0, 0, {240, 0, 22.5f, 22.5f}},
      {"left 0 is the window's", &wide, {0, 0, 10, 10}, 1, 1, {0, 0, 22.5f, 22.5f}},
      {"center", &wide, {0, 0, 10, 10}, 2, 2, {960, 540, 22.5f, 22.5f}},
      {"right and bottom", &wide, {-10, -10, 10, 10}, 3, 3, {1920 - 22.5f, 1080 - 22.5f, 22.5f, 22.5f}},
      {"fullscreen 640 is the right edge", &wide, {640, 480, 640, 480}, 4, 4, {1920, 1080, 1920, 1080}},
      {"noscale leaves the values", &wide, {3, 4, 5, 6}, 5, 5, {3, 4, 5, 6}},
      {"alignto640 turns pixels into units", &wide, {1440, 1080, 144, 108}, 6, 6, {640, 480, 64, 48}},
      {"center_safearea", &wide, {10, 0, 0, 0}, 7, 7, {960 + 22.5f, 540, 0, 0}},
      {"an unknown mode is subleft", &wide, {0, 0, 10, 10}, 9, 9, {240, 0, 22.5f, 22.5f}},
      {"narrow: subleft and left agree", &narrow, {5, 5, 10, 10}, 0, 0, {10, 10.6666667f, 20, 21.333334f}},
      {"narrow: left", &narrow, {5, 5, 10, 10}, 1, 1, {10, 10.6666667f, 20, 21.333334f}},
  };
  for (const Case &c : cases) {
    const Rect r = Apply(*c.p, c.in, c.horz, c.vert);
    EXPECT_FLOAT_EQ(r.x, c.out.x) << c.what;
    EXPECT_FLOAT_EQ(r.y, c.out.y) << c.what;
    EXPECT_FLOAT_EQ(r.w, c.out.w) << c.what;
    EXPECT_FLOAT_EQ(r.h, c.out.h) << c.what;
  }
  // The single-coordinate forms number the modes from "left".
  EXPECT_FLOAT_EQ(ScreenPlace_ApplyX(&wide, 0, 0), 0);
  // These numbers are one lower than the rectangle's: centre is 1 here and 2 there. So 3 is
  // fullscreen (640 * 3 = 1920), 4 leaves the value alone and 5 turns pixels into units (1080 /
  // 2.25 = 480).
  EXPECT_FLOAT_EQ(ScreenPlace_ApplyX(&wide, 1, 0), 960);
  EXPECT_FLOAT_EQ(ScreenPlace_ApplyX(&wide, 3, 640), 1920);
  EXPECT_FLOAT_EQ(ScreenPlace_ApplyY(&wide, 4, 17), 17);
  EXPECT_FLOAT_EQ(ScreenPlace_ApplyY(&wide, 5, 1080), 480);
}

TEST(ScreenMeter, TheRateIsSmoothedAndAZeroIntervalKeepsIt) {
  // The smoothed rate starts from 0, which the expected values below build on.
  SCR_ResetFps();
  EXPECT_DOUBLE_EQ(SCR_UpdateFpsRate(10, 1000.0), 10.0) << "0.1 x 100 + 0.9 x 0";
  // The second step gives 10 + 9 = 19, and the third gives 10 + 17.1 = 27.1. The zero interval
  // must then return that same 27.1.
  EXPECT_DOUBLE_EQ(SCR_UpdateFpsRate(10, 1000.0), 0.1 * 100 + 0.9 * 10);
  const double before = SCR_UpdateFpsRate(10, 1000.0);
  EXPECT_DOUBLE_EQ(SCR_UpdateFpsRate(0, 1000.0), before) << "no division by a zero interval";
  char text[80];
  SCR_FpsText(text, sizeof(text));
  EXPECT_THAT(std::string(text), HasSubstr("FPS: "));
  // The running mean restarts past 3600 frames.
  SCR_ResetFps();
  // Exactly 3600 frames fill the run, and the one after them starts a new mean.
  for (int i = 0; i < 3600; ++i) SCR_UpdateFpsRate(1, 50.0);
  SCR_UpdateFpsRate(1, 50.0);
  SCR_FpsText(text, sizeof(text));
  double rate = 0, mean = 0;
  ASSERT_EQ(sscanf(text, "FPS: %lf (%lf)", &rate, &mean), 2);
  // The smoothed rate climbs from 0 to 50, so a mean of it over the whole run would lie about 450
  // / 3600 = 0.125 too low, far outside this tolerance. A mean of one frame equals the rate.
  EXPECT_NEAR(mean, rate, 1e-3) << "one frame in the new run";
}

TEST(ScreenNotice, TheDemoRecordingText) {
  char text[128];
  // 11263 bytes: the size is rounded down to whole kilobytes, so the last 1023 bytes do not show.
  SCR_DemoRecordingText("match1", 10 * 1024 + 1023, text, sizeof(text));
  EXPECT_STREQ(text, "RECORDING match1: 10k");
}

// Runs the client's screen code and judges it by the renderer's call log: a test counts the "begin
// frame" entries to learn how many redraws really drew.
class ScreenUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    SpineTestInitCore();
    ResetClientRecords();
    CL_InitOnce();
    ResetClientDvars();
    CL_Init();
    cls.uiStarted = 1;
    // Cleared last, so that nothing logged during the set-up counts as a frame of the test.
    R_ClearSceneCallLog();
  }
  void TearDown() override { ResetClientRecords(); }
  static int FramesBegun() {
    int n = 0;
    // The comparison yields 0 or 1, which is added to the count.
    for (const std::string &s : R_SceneCallLog()) n += s == "begin frame";
    return n;
  }
};

TEST_F(ScreenUpdate, LoadingRedrawsAtMostEvery33Ms) {
  CL_SetState(0, CA_LOADING);
  // Forgets the time of the last redraw, so one made by an earlier test cannot hold back the first
  // one here.
  SCR_ResetRedrawPacing();
  const int start = Sys_Milliseconds();
  int asked = 0;
  while (Sys_Milliseconds() - start < 200) {
    SCR_RedrawScreen();
    ++asked;
    usleep(2000);
  }
  const int drawn = FramesBegun();
  // Shows that redraws were asked for far more often than they may be drawn; without it the upper
  // limit below would prove little.
  EXPECT_GT(asked, 20);
  EXPECT_GE(drawn, 2);
  // 200 / 33 is 6 in whole numbers, so at most 8 frames: one at the start, six more at 33 ms
  // steps, and one to spare for the last request ending after the 200 ms. The lower limit of 2 is
  // loose to allow for a slow machine.
  EXPECT_LE(drawn, 200 / 33 + 2);
}

// A redraw on another thread (a remote screen update's) draws nothing while the UI starts; the
// starting thread's own redraw still draws.
TEST_F(ScreenUpdate, ARedrawOnAnotherThreadWaitsOutTheUIsStart) {
  CL_SetState(0, CA_LOADING);
  // The pacing is reset on each call, so a redraw that draws nothing was stopped by the start lock
  // and not by the 33 ms rule.
  const auto redraw = [] {
    SCR_ResetRedrawPacing();
    SCR_RedrawScreen();
  };
  {
    // The mutex is recursive, so this thread's own redraw can pass while it is held. The other
    // thread is joined under the lock: its redraw has to give up, because waiting for the lock
    // would hang the test.
    const std::lock_guard<std::recursive_mutex> starting(SCR_UIStartLock());
    std::thread(redraw).join();
    EXPECT_EQ(FramesBegun(), 0);
    redraw();
    EXPECT_EQ(FramesBegun(), 1);
  }
  // With the lock released, a redraw from another thread draws again.
  std::thread(redraw).join();
  EXPECT_EQ(FramesBegun(), 2);
}

TEST_F(ScreenUpdate, AStateAboveActiveIsFatal) {
  // Written straight into the client's record, and the screen update has to catch the bad value
  // itself.
  clientUIActives[0].connectionState = static_cast<connstate_t>(11);
  const std::string error = ErrorOf([] { SCR_UpdateFrame(); });
  EXPECT_EQ(error.substr(0, 2), "0:");
  EXPECT_THAT(error, HasSubstr("SCR_DrawScreenField: bad clcState"));
  // The error breaks off the update in the middle of a frame. The state is made valid again and
  // the render commands begun so far are dropped before the next test.
  clientUIActives[0].connectionState = CA_DISCONNECTED;
  R_AbortRenderCommands();
}

// A probe-generation run starts from the screen update only once the game drew at a server time
// past its first second. (No world is loaded here: a run that starts ends at once, with the
// setting turned off and its reason printed.)
TEST_F(ScreenUpdate, ProbeGenerationWaitsForADrawnGameAtOneSecondAndOneMillisecond) {
  R_ReflectionProbeRegisterDvars();
  struct Case {
    bool gameDrawn;
    int serverTime;
    // Whether a run is expected to start. The limit is strict: 1000 is too early and 1001 is
    // enough, while no server time is enough if the game was not drawn.
    bool runs;
  } cases[] = {{true, 1000, false}, {false, 5000, false}, {true, 1001, true}, {true, 90000, true}};
  for (const Case &c : cases) {
    // A run that starts turns the setting off, so it has to be turned on again for each row.
    Dvar_SetBoolByName("r_reflectionProbeGenerate", true);
    PrintCapture capture;
    SCR_GenerateReflectionProbesWhenDue(c.gameDrawn, c.serverTime);
    EXPECT_EQ(!Dvar_GetBoolByName("r_reflectionProbeGenerate"), c.runs) << c.gameDrawn << " " << c.serverTime;
    EXPECT_EQ(capture.Text().find("without a loaded world") != std::string::npos, c.runs) << c.serverTime;
  }
  // With the setting off nothing starts.
  Dvar_SetBoolByName("r_reflectionProbeGenerate", false);
  PrintCapture capture;
  SCR_GenerateReflectionProbesWhenDue(true, 5000);
  EXPECT_EQ(capture.Text().find("without a loaded world"), std::string::npos);
}

// Adds a file sandbox and a null GPU device to the screen fixture, so that a shot can go all the
// way to its files without graphics hardware.
class CubemapShotCommand : public ScreenUpdate {
 protected:
  void SetUp() override {
    ScreenUpdate::SetUp();
    sandbox.WriteBaseArchive();
    sandbox.Start();
    instance = Gpu_CreateNullInstance(&script);
    gpu_device_params_t params;
    // Large enough to hold a 512 x 512 image, the size the good shot asks for, but not one of
    // 2048.
    params.width = params.height = 520;
    ASSERT_EQ(instance->CreateDevice(params, &dx.device), GPU_OK);
  }
  void TearDown() override {
    // dx outlives the test, so the device is released here, and before the instance that created
    // it.
    dx.device.reset();
    instance.reset();
    ScreenUpdate::TearDown();
  }
  static std::string Run(const char *command) {
    PrintCapture capture;
    Cmd_ExecuteSingleCommand(0, 0, command);
    return capture.Text();
  }
  std::string UserFile(const std::string &name) const { return sandbox.user + "/main/env/" + name; }
  vkfixture::FsSandbox sandbox;
  // The instance is given this script's address. Members are destroyed in reverse order, so
  // declaring the script first keeps it alive longer than the instance.
  gpu_null_script_t script;
  std::unique_ptr<GpuInstance> instance;
};

TEST_F(CubemapShotCommand, BadArgumentsPrintTheSyntaxAndAGoodShotWritesSixFiles) {
  // Outside a map the command refuses even correct arguments.
  EXPECT_THAT(Run("cubemapShot 512 room"), HasSubstr("must be in a map to use this command\n"));
  CL_SetState(0, CA_ACTIVE);
  // Covers refused sizes, a missing name, names with a path in them, a misspelled keyword
  // ("lightning"), fresnel with one number missing, and a name that is too long.
  for (const char *bad : {"cubemapShot 1000 room", "cubemapShot 2048 room", "cubemapShot 2 room", "cubemapShot 512",
                          "cubemapShot 512 ../room", "cubemapShot 512 a/room", "cubemapShot 512 room fresnel 0.5 1",
                          "cubemapShot 512 room lightning 1 1 1", "cubemapShot 512 room fresnel 1",
                          "cubemapShot 512 aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"}) {
    const std::string out = Run(bad);
    EXPECT_THAT(out, HasSubstr("Syntax: cubemapShot size basefilename [lighting r g b | fresnel n0 n1]\n")) << bad;
    // This line belongs to the same help text as the syntax line, so the whole text is printed for
    // each bad form and not just the part that concerns it.
    EXPECT_THAT(out, HasSubstr("* basefilename must not exceed 40 chars\n")) << bad;
  }
  EXPECT_FALSE(std::filesystem::exists(sandbox.user + "/main/env")) << "nothing written";
  const std::string out = Run("cubemapShot 512 room");
  EXPECT_THAT(out, testing::Not(HasSubstr("Syntax")));
  for (const char *suffix : {"_rt", "_lf", "_bk", "_ft", "_up", "_dn"}) {
    const std::string name = std::string("room") + suffix + ".tga";
    ASSERT_TRUE(vkfixture::FileExists(UserFile(name))) << name;
    // An 18-byte TGA header and four bytes per pixel: 18 + 1048576 = 1048594 bytes, so the image
    // is stored uncompressed.
    EXPECT_EQ(vkfixture::ReadWholeFile(UserFile(name)).size(), 18u + 512u * 512u * 4u) << name;
  }
  CL_SetState(0, CA_DISCONNECTED);
}

TEST_F(CubemapShotCommand, TheFrameQueryOfTheNullDeviceIsSignalled) {
  // The null device reports its query as done at once; otherwise the wait below could not return.
  EXPECT_FALSE(R_FrameQueryPending());
  CL_WaitForRenderQuery();  // returns at once
  dx.device.reset();
  EXPECT_FALSE(R_FrameQueryPending()) << "no device, nothing pending";
}

}  // namespace
