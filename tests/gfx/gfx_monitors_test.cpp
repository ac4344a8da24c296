// Monitor and adapter choice, the monitor size and the stereo functions (no vendor interface).
#include <gtest/gtest.h>

#include <string>

#include "fixtures/spine_test_support.h"
#include "gfx/gfx_device.h"

namespace {
// Checks the choice of monitor and adapter, the monitor size and the stereo text table on a
// made-up desktop. SetUp registers the dvars, then installs platform hooks that read the fixture's
// vectors at each call, so a case changes the desktop by assigning to them. Set supplies the dvars
// the choosers read, while the size case sets dx.adapterIndex directly.
class GfxMonitors : public ::testing::Test {
 protected:
  void SetUp() override {
    SpineTestInitCommandsAndDvars();
    R_ResetPlatform();
    R_RegisterDvars();
    gfx_platform_t &p = R_Platform();
    p.monitors = [this]() { return monitors; };
    p.adapterMonitor = [this](unsigned adapter) {
      // An adapter beyond the list answers -1, the same as one that drives no monitor.
      return adapter < adapterMonitors.size() ? adapterMonitors[adapter] : -1;
    };
    // Three adapters, to match the three entries of adapterMonitors.
    script.adapters.assign(3, gpu_caps_t{});
    dx.instance = Gpu_CreateNullInstance(&script);
  }
  // The instance was made from a pointer to this fixture's script, so the global dx must let go of
  // it before the fixture is destroyed.
  void TearDown() override { dx.instance.reset(); }
  // Writes all four inputs each time, so nothing carries over from the previous case.
  void Set(bool fullscreen, int monitor, int x, int y) {
    Dvar_SetBoolByName("r_fullscreen", fullscreen);
    Dvar_SetIntByName("r_monitor", monitor);
    Dvar_SetIntByName("vid_xpos", x);
    Dvar_SetIntByName("vid_ypos", y);
  }

  gpu_null_script_t script;
  // Two monitors side by side; adapters 0 and 1 drive monitor 0, adapter 2 drives monitor 1.
  std::vector<gfx_monitor_t> monitors = {{0, 0, 1920, 1080}, {1920, 0, 1680, 1050}};
  std::vector<int> adapterMonitors = {0, 0, 1};
};

TEST_F(GfxMonitors, MonitorAndAdapterChoice) {
  struct Case {
    bool fullscreen;
    int monitor, x, y;
    int wantMonitor;
    unsigned wantAdapter;
    const char *why;
  } cases[] = {
      {true, 2, 3, 22, 1, 2, "full screen takes the r_monitor-th monitor, and the adapter attached to it"},
      {true, 1, 2000, 22, 0, 1, "several adapters on one monitor: the last one wins"},
      {true, 0, 2000, 22, 1, 2, "0 picks automatically: the monitor holding the window position"},
      {true, 3, 3, 22, 0, 1, "a monitor that does not exist: the window position decides"},
      {false, 2, 3, 22, 0, 1, "in a window r_monitor is not read"},
      {false, 0, 2500, 500, 1, 2, "the window's position on the second monitor"},
      {false, 0, -500, -500, 0, 1, "a position off every monitor: the primary monitor"},
  };
  // r_monitor counts from 1 and the result from 0, so 2 gives index 1. An x of 2000 lies in the
  // second monitor's span, 1920 up to 3600, yet r_monitor 1 still gives index 0 in full screen.
  for (const Case &c : cases) {
    Set(c.fullscreen, c.monitor, c.x, c.y);
    EXPECT_EQ(R_ChooseMonitor(), c.wantMonitor) << c.why;
    EXPECT_EQ(R_ChooseAdapter(), c.wantAdapter) << c.why;
  }
  adapterMonitors = {-1, -1, -1};
  Set(true, 2, 3, 22);
  EXPECT_EQ(R_ChooseAdapter(), 0u) << "no adapter drives the monitor: adapter 0";
  monitors.clear();
  EXPECT_EQ(R_ChooseMonitor(), -1) << "no window system";
  // The monitor and each adapter's answer are now -1, and that must not count as a match: with the
  // last one winning, it would give 2.
  EXPECT_EQ(R_ChooseAdapter(), 0u);
}

TEST_F(GfxMonitors, MonitorDimensionsOfTheAdapterOrThePrimaryScreen) {
  int w = 0, h = 0;
  dx.adapterIndex = 2;
  ASSERT_TRUE(R_GetMonitorDimensions(&w, &h));
  EXPECT_EQ(w, 1680);
  EXPECT_EQ(h, 1050);
  adapterMonitors = {-1, -1, -1};
  ASSERT_TRUE(R_GetMonitorDimensions(&w, &h)) << "the primary screen";
  EXPECT_EQ(w, 1920);
  // One zero dimension is enough to refuse the size, even with a height of 768.
  monitors = {{0, 0, 0, 768}};
  EXPECT_FALSE(R_GetMonitorDimensions(&w, &h)) << "a primary screen without a size is not known";
  monitors.clear();
  EXPECT_FALSE(R_GetMonitorDimensions(&w, &h));
}

TEST_F(GfxMonitors, StereoIsNeverActiveAndKeepsAtMost32Texts) {
  R_CheckVendorFeatures();
  R_CreateStereoHandle();
  EXPECT_FALSE(R_IsStereoActive());
  EXPECT_FALSE(gfxVendor.nvApiAvailable);
  const float origin[3] = {1, 2, 3};
  const uint8_t colour[4] = {10, 20, 30, 40};
  const std::string longName(40, 'n');
  R_QueueStereoOverheadText(longName.c_str(), static_cast<int>(longName.size()), origin, 0.5f, colour);
  EXPECT_EQ(std::string(gfxVendor.stereoTexts[0].text), std::string(32, 'n')) << "the first 32 characters";
  EXPECT_EQ(gfxVendor.stereoTexts[0].z, 3.0f);
  EXPECT_EQ(gfxVendor.stereoTexts[0].color[3], 40);
  R_QueueStereoOverheadText("ab", 1, origin, 1.0f, colour);
  EXPECT_STREQ(gfxVendor.stereoTexts[1].text, "a") << "the given length, not the text's";
  // Two texts are already queued, so 30 of these 40 fit and the last 10 are dropped.
  for (int i = 0; i < 40; ++i) R_QueueStereoOverheadText("x", 1, origin, 1.0f, colour);
  EXPECT_EQ(gfxVendor.stereoTextCount, 32) << "requests beyond the table are dropped";
  R_CheckVendorFeatures();
  EXPECT_EQ(gfxVendor.stereoTextCount, 0) << "cleared with the vendor record";
}
}  // namespace
