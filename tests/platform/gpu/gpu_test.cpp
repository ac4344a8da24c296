// The GPU interface: the null backend's scripted answers and call log, and the Vulkan backend drawing
// headless on whatever Vulkan device exists (Mesa's software rasterizer in CI).
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/gpu/gpu_public.h"

namespace {
gpu_caps_t RenderableCaps() {
  gpu_caps_t caps;
  caps.adapterName = "null adapter";
  for (bool &f : caps.formatRenderable) f = true;
  caps.occlusionQueries = true;
  caps.sampleCountMask = 1 | 2 | 4;
  return caps;
}

gpu_device_params_t Size(uint32_t width, uint32_t height) {
  gpu_device_params_t params;
  params.width = width;
  params.height = height;
  return params;
}

TEST(GpuNull, CreateDeviceTakesScriptedAnswersThenSucceeds) {
  gpu_null_script_t script;
  script.adapters = {RenderableCaps()};
  script.createDeviceResults = {GPU_DEVICE_LOST, GPU_ERROR};
  auto instance = Gpu_CreateNullInstance(&script);
  gpu_device_params_t params = Size(640, 480);
  std::unique_ptr<GpuDevice> device;
  EXPECT_EQ(instance->CreateDevice(params, &device), GPU_DEVICE_LOST);
  EXPECT_EQ(instance->CreateDevice(params, &device), GPU_ERROR);
  EXPECT_FALSE(device);
  EXPECT_EQ(instance->CreateDevice(params, &device), GPU_OK);
  ASSERT_TRUE(device);
  params.adapterIndex = 1;
  std::unique_ptr<GpuDevice> other;
  EXPECT_EQ(instance->CreateDevice(params, &other), GPU_ERROR) << "no second adapter";
  EXPECT_EQ(script.log.size(), 4u);
  EXPECT_EQ(script.log[0], "CreateDevice 640x480 adapter 0 samples 1");
}

TEST(GpuNull, ImagesQueriesAndFailuresAreCountedAndLogged) {
  gpu_null_script_t script;
  script.adapters = {RenderableCaps()};
  script.failImageAt = 2;
  script.failQueryAt = 1;
  auto instance = Gpu_CreateNullInstance(&script);
  std::unique_ptr<GpuDevice> device;
  ASSERT_EQ(instance->CreateDevice(Size(8, 4), &device), GPU_OK);
  gpu_image_t a = 0, b = 0;
  EXPECT_EQ(device->CreateImage(16, 16, GPU_FORMAT_RGBA8, 1, &a), GPU_OK);
  EXPECT_EQ(device->CreateImage(16, 16, GPU_FORMAT_RGBA8, 1, &b), GPU_ERROR);
  EXPECT_EQ(b, 0u);
  gpu_query_t q = 0;
  EXPECT_EQ(device->CreateQuery(&q), GPU_ERROR);
  EXPECT_EQ(device->CreateQuery(&q), GPU_OK);
  EXPECT_EQ(script.liveImages, 1);
  EXPECT_EQ(script.liveQueries, 1);
  device.reset();
  EXPECT_EQ(script.liveImages, 0) << "releasing the device releases what it held";
  EXPECT_EQ(script.liveQueries, 0);
  EXPECT_EQ(script.log.back(), "ReleaseDevice");
}

TEST(GpuNull, ClearPresentReadBackAndLostAnswers) {
  gpu_null_script_t script;
  script.adapters = {RenderableCaps()};
  script.presentResults = {GPU_OK, GPU_DEVICE_LOST};
  script.cooperativeResults = {GPU_DEVICE_LOST, GPU_DEVICE_NOT_RESET};
  auto instance = Gpu_CreateNullInstance(&script);
  gpu_device_params_t params = Size(2, 2);
  std::unique_ptr<GpuDevice> device;
  ASSERT_EQ(instance->CreateDevice(params, &device), GPU_OK);
  const float colour[4] = {1.0f, 0.5f, 0.0f, 1.0f};
  device->BeginFrame();
  device->Clear(device->BackBuffer(), colour);
  EXPECT_EQ(device->Present(), GPU_OK);
  std::vector<uint8_t> pixels;
  uint32_t w = 0, h = 0;
  ASSERT_EQ(device->ReadBack(device->BackBuffer(), &pixels, &w, &h), GPU_OK);
  EXPECT_EQ(w, 2u);
  ASSERT_EQ(pixels.size(), 16u);
  EXPECT_EQ(pixels[0], 255);
  EXPECT_EQ(pixels[1], 128);
  EXPECT_EQ(pixels[2], 0);
  EXPECT_EQ(device->Present(), GPU_DEVICE_LOST);
  EXPECT_EQ(device->TestCooperativeLevel(), GPU_DEVICE_LOST);
  EXPECT_EQ(device->TestCooperativeLevel(), GPU_DEVICE_NOT_RESET);
  params.width = 4;
  EXPECT_EQ(device->Reset(params), GPU_OK);
  ASSERT_EQ(device->ReadBack(device->BackBuffer(), &pixels, &w, &h), GPU_OK);
  EXPECT_EQ(w, 4u) << "the back buffer follows the reset size";
}

// The real backend on whatever device the machine has; CI has only the software rasterizer.
TEST(GpuVulkan, HeadlessClearPresentReadBackWithSilentValidation) {
  if (!Gpu_VulkanBuilt()) GTEST_SKIP() << "built without the Vulkan backend";
  std::string error;
  {
    auto instance = Gpu_CreateVulkanInstance(true, nullptr, &error);
    if (!instance) GTEST_SKIP() << "no Vulkan device can be made here: " << error;
    if (!Gpu_ValidationActive()) std::printf("note: the validation layer is not installed; running without it\n");
    ASSERT_GE(instance->AdapterCount(), 1u);
    gpu_caps_t caps;
    ASSERT_TRUE(instance->AdapterCaps(0, &caps));
    EXPECT_FALSE(caps.adapterName.empty());
    EXPECT_TRUE(caps.formatRenderable[GPU_FORMAT_RGBA8]);
    EXPECT_GT(caps.deviceLocalBytes, 0u);
    EXPECT_TRUE(caps.sampleCountMask & 1);
    gpu_device_params_t params = Size(64, 32);
    std::unique_ptr<GpuDevice> device;
    ASSERT_EQ(instance->CreateDevice(params, &device), GPU_OK);
    const float colour[4] = {0.2f, 0.4f, 0.6f, 1.0f};
    ASSERT_EQ(device->BeginFrame(), GPU_OK);
    device->Clear(device->BackBuffer(), colour);
    ASSERT_EQ(device->Present(), GPU_OK);
    std::vector<uint8_t> pixels;
    uint32_t w = 0, h = 0;
    ASSERT_EQ(device->ReadBack(device->BackBuffer(), &pixels, &w, &h), GPU_OK);
    ASSERT_EQ(w, 64u);
    ASSERT_EQ(h, 32u);
    ASSERT_EQ(pixels.size(), 64u * 32u * 4u);
    const uint8_t want[4] = {51, 102, 153, 255};
    for (size_t p = 0; p < pixels.size(); p += 4)
      for (int c = 0; c < 4; ++c) ASSERT_EQ(pixels[p + c], want[c]) << "pixel " << p / 4 << " channel " << c;
    // A reset at a new size, an extra target and a query, then release in order.
    params.width = 16;
    params.height = 16;
    ASSERT_EQ(device->Reset(params), GPU_OK);
    gpu_image_t target = 0;
    ASSERT_EQ(device->CreateImage(32, 32, GPU_FORMAT_RGBA8, 1, &target), GPU_OK);
    gpu_query_t query = 0;
    EXPECT_EQ(device->CreateQuery(&query), GPU_OK);
    device->Clear(target, colour);
    ASSERT_EQ(device->Present(), GPU_OK);
    ASSERT_EQ(device->ReadBack(target, &pixels, &w, &h), GPU_OK);
    EXPECT_EQ(pixels[0], 51);
    device->DestroyQuery(query);
    device->DestroyImage(target);
  }
  for (const std::string &m : Gpu_ValidationMessages()) ADD_FAILURE() << "validation: " << m;
  EXPECT_EQ(Gpu_ValidationMessageCount(), 0);
}
}  // namespace
