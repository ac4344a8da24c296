// The program's own renderer start on a window of a virtual X display: the system layer's main
// window carries the Vulkan swapchain, a frame clears to r_clearColor and is presented, and the
// shutdown closes the window.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fixtures/spine_test_support.h"
#include "fixtures/virtual_display.h"
#include "fixtures/vulkan_required.h"
#include "gfx/gfx_device.h"
#include "sys/sys_public.h"

namespace {
// The virtual display's modes, which the start enumerates, and the environment the test points at
// that display would give a later start of the process its mode list and default.
class RestoreDisplay {
 public:
  RestoreDisplay() {
    for (size_t i = 0; i < 2; ++i)
      if (const char *value = getenv(kNames[i])) saved_[i] = value, had_[i] = true;
  }
  ~RestoreDisplay() {
    dx.displayModes.clear();
    dx.resolutionNames.clear();
    dx.refreshRateNames.clear();
    for (size_t i = 0; i < 2; ++i) {
      if (had_[i]) setenv(kNames[i], saved_[i].c_str(), 1);
      else unsetenv(kNames[i]);
    }
  }

 private:
  static constexpr const char *kNames[2] = {"DISPLAY", "VK_GPU"};
  std::string saved_[2];
  bool had_[2] = {false, false};
};

// Declared after the virtual display, so it goes first: the window system's connection to that
// display closes before its server stops. A connection left open would make the next test that
// pumps window messages die of the lost server.
class CloseWindowSystem {
 public:
  ~CloseWindowSystem() {
    if (dx.device) R_Shutdown(1);
    R_SetDeviceValidation(false);
    Sys_StopWindowSystem();
  }
};

TEST(GfxWindow, TheMainWindowCarriesTheSwapchain) {
  const RestoreDisplay restore;
  if (!Gpu_VulkanBuilt()) VK_NO_VULKAN_DEVICE("built without the Vulkan backend");
  vkfixture::VirtualDisplay display("1024x768x24");
  if (display.Display().empty()) VK_NO_VULKAN_DEVICE("Xvfb is not installed or did not start");
  const CloseWindowSystem closeWindowSystem;
  setenv("DISPLAY", display.Display().c_str(), 1);
  unsetenv("VK_GPU");
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  {
    std::string error;
    if (!Gpu_CreateVulkanInstanceForWindows(true, &error))
      VK_NO_VULKAN_DEVICE(std::string("no Vulkan for windows: ") + error);
  }
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  SpineTestFreshCommandsAndDvars();  // an earlier test may leave "dedicated" set
  R_ResetPlatform();
  // The device on the window runs under the validation layer, like the headless ones.
  R_SetDeviceValidation(true);
  R_RegisterWindowDvars();
  Dvar_SetBoolByName("r_fullscreen", false);
  Dvar_SetStringByName("r_customMode", "640x480");
  R_Init();
  ASSERT_TRUE(dx.device);
  EXPECT_TRUE(Gpu_ValidationActive()) << "the validation layer is not installed";
  ASSERT_NE(Sys_GetMainWindow(), nullptr);
  EXPECT_EQ(dx.windowHandle, Sys_GetMainWindow()) << "the device presents on the system layer's window";
  uint32_t w = 0, h = 0;
  ASSERT_TRUE(Gpu_SwapchainExtent(dx.device.get(), &w, &h));
  EXPECT_EQ(w, 640u);
  EXPECT_EQ(h, 480u);
  Dvar_SetFromStringByName("r_clearColor", "0 1 0 1");
  R_DrawClearFrame();
  EXPECT_TRUE(R_DeviceOk());
  std::vector<uint8_t> pixels;
  ASSERT_TRUE(R_ReadBackFrame(&pixels, &w, &h));
  ASSERT_GE(pixels.size(), 4u);
  EXPECT_EQ(pixels[0], 0);
  EXPECT_EQ(pixels[1], 255);
  EXPECT_EQ(pixels[2], 0);

  // A resized window is lost, then resettable: the renderer's recovery rebuilds the swapchain and
  // the next frame is presented.
  SDL_SetWindowSize(static_cast<SDL_Window *>(Sys_GetMainWindow()), 400, 300);
  R_ClearTrace();
  for (int frame = 0; frame < 50 && R_Trace().empty(); ++frame) {
    SDL_PumpEvents();
    R_DrawClearFrame();
    SDL_Delay(5);
  }
  const auto &trace = R_Trace();
  if (std::find(trace.begin(), trace.end(), "Recovering lost device...\n") == trace.end()) {
    std::printf("note: this driver keeps presenting to the resized window without reporting it\n");
  } else {
    EXPECT_NE(std::find(trace.begin(), trace.end(), "Finished recovering lost device.\n"), trace.end());
    EXPECT_TRUE(R_DeviceOk());
    ASSERT_TRUE(Gpu_SwapchainExtent(dx.device.get(), &w, &h));
    EXPECT_EQ(w, 400u);
    EXPECT_EQ(h, 300u);
  }
  R_ClearTrace();
  R_DrawClearFrame();
  EXPECT_TRUE(R_Trace().empty()) << "the next frame presents without a loss";
  for (const std::string &m : Gpu_ValidationMessages()) ADD_FAILURE() << "validation: " << m;

  R_Shutdown(1);
  R_SetDeviceValidation(false);
  EXPECT_EQ(Sys_GetMainWindow(), nullptr) << "the shutdown closes the window";
}
}  // namespace
