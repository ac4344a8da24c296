// The Vulkan backend on a window of a virtual X display: a presented frame, a resize that goes
// through the lost-device answers, and the next frame.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SDL.h>

#include <cstdio>
#include <string>

#include "fixtures/virtual_display.h"
#include "fixtures/vulkan_required.h"
#include "platform/gpu/gpu_public.h"

namespace {
using vkfixture::VirtualDisplay;

// Only the red channel varies, so a caller can tell by colour which frame it is looking at. A
// BeginFrame failure is flattened to GPU_ERROR, while the result of Present is passed on
// unchanged; the resize loop below relies on that to see GPU_DEVICE_NOT_RESET.
gpu_result_t ClearAndPresent(GpuDevice *device, float red) {
  const float colour[4] = {red, 0.25f, 0.5f, 1.0f};
  if (device->BeginFrame() != GPU_OK) return GPU_ERROR;
  device->Clear(device->BackBuffer(), colour);
  return device->Present();
}

TEST(GpuVulkanWindow, PresentResizeThroughTheLostAnswersAndTheNextFrame) {
  if (!Gpu_VulkanBuilt()) VK_NO_VULKAN_DEVICE("built without the Vulkan backend");
  VirtualDisplay display("1024x768x24");
  if (display.Display().empty()) VK_NO_VULKAN_DEVICE("Xvfb is not installed or did not start");
  // Must precede SDL_InitSubSystem: the x11 driver looks up DISPLAY when it connects, and would
  // otherwise open the wrong display or none.
  setenv("DISPLAY", display.Display().c_str(), 1);
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) VK_NO_VULKAN_DEVICE(std::string("no video: ") + SDL_GetError());
  SDL_Window *window = SDL_CreateWindow("gpu", 0, 0, 320, 240, SDL_WINDOW_VULKAN | SDL_WINDOW_SHOWN);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  {
    // The inner scope makes the device go away before SDL_DestroyWindow, since it presents to that
    // window. Locals die in reverse order, so the device also goes before the instance.
    std::string error;
    auto instance = Gpu_CreateVulkanInstance(true, window, &error);
    if (!instance) {
      SDL_DestroyWindow(window);
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      VK_NO_VULKAN_DEVICE(std::string("no Vulkan device for the window: ") + error);
    }
    EXPECT_TRUE(Gpu_ValidationActive()) << "the validation layer is not installed";
    gpu_device_params_t params;
    params.nativeWindow = window;
    params.width = 320;
    params.height = 240;
    std::unique_ptr<GpuDevice> device;
    ASSERT_EQ(instance->CreateDevice(params, &device), GPU_OK);
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(Gpu_SwapchainExtent(device.get(), &w, &h));
    EXPECT_EQ(w, 320u);
    EXPECT_EQ(h, 240u);
    ASSERT_EQ(ClearAndPresent(device.get(), 1.0f), GPU_OK);
    EXPECT_EQ(device->TestCooperativeLevel(), GPU_OK);

    SDL_SetWindowSize(window, 400, 300);
    gpu_result_t r = GPU_OK;
    // The X server applies a resize asynchronously, so the first presents may still succeed. With
    // 5 ms after each good frame, the loop waits at least half a second before giving up.
    for (int frame = 0; frame < 100 && r == GPU_OK; ++frame) {
      SDL_PumpEvents();
      r = ClearAndPresent(device.get(), 0.5f);
      if (r == GPU_OK) SDL_Delay(5);
    }
    if (r == GPU_OK) {
      std::printf("note: this driver keeps presenting to the resized window without reporting it\n");
    } else {
      EXPECT_EQ(r, GPU_DEVICE_NOT_RESET) << "a resized window is lost, then resettable";
      EXPECT_EQ(device->TestCooperativeLevel(), GPU_DEVICE_NOT_RESET);
    }
    params.width = 400;
    params.height = 300;
    // Reset runs whether or not the loss was reported, so the new extent is checked on either
    // path.
    ASSERT_EQ(device->Reset(params), GPU_OK);
    ASSERT_TRUE(Gpu_SwapchainExtent(device.get(), &w, &h));
    EXPECT_EQ(w, 400u);
    EXPECT_EQ(h, 300u);
    EXPECT_EQ(device->TestCooperativeLevel(), GPU_OK);
    EXPECT_EQ(ClearAndPresent(device.get(), 0.25f), GPU_OK) << "the next frame";
    std::vector<uint8_t> pixels;
    ASSERT_EQ(device->ReadBack(device->BackBuffer(), &pixels, &w, &h), GPU_OK);
    EXPECT_EQ(w, 400u);
    // Red 0.25 in eight bits is 0.25 * 255 = 63.75, rounded to 64. The loop's frames used 0.5,
    // about 128, so a stale image would not match.
    EXPECT_EQ(pixels[0], 64);
  }
  SDL_DestroyWindow(window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  // Read after the scope has closed, so messages raised while the device is destroyed count too.
  for (const std::string &m : Gpu_ValidationMessages()) ADD_FAILURE() << "validation: " << m;
}
}  // namespace
