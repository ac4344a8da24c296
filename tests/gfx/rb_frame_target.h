#pragma once
// Whole renderer frames on a device of the test's own: the device becomes the renderer's, drawing
// into one render target as the frame buffer; a frame runs through the command list, executes and
// presents on the calling thread, and the target reads back as RGBA bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gfx/gfx_device.h"
#include "gfx/r_cmds.h"
#include "gfx/r_image.h"
#include "gfx/r_light_grid.h"
#include "gfx/r_material.h"
#include "gfx/r_material_fixture.h"

struct FrameTarget {
  uint32_t width = 0, height = 0;
  std::unique_ptr<GpuInstance> instance;
  gpu_image_t target = 0;
  gpu_image_t depth = 0;  // the depth buffer UseValidatedWithDepth puts under the target
  std::unique_ptr<r_gpu_texture_device_t> textures;
  int savedDisplay[2] = {};
  bool displaySet = false;

  // The device becomes the renderer's with its built-in images (read through `source`, or made in
  // memory when null) and a target of width x height.
  void Use(std::unique_ptr<GpuDevice> device, uint32_t w, uint32_t h, image_file_source_t *source = nullptr) {
    width = w;
    height = h;
    // The back end's viewport follows the display size, which a device test before may have left
    // at a mode of its own.
    savedDisplay[0] = vidConfig.displayWidth;
    savedDisplay[1] = vidConfig.displayHeight;
    vidConfig.displayWidth = static_cast<int>(w);
    vidConfig.displayHeight = static_cast<int>(h);
    displaySet = true;
    dx.device = std::move(device);
    R_ResetImageGlobals();
    textures = std::make_unique<r_gpu_texture_device_t>(dx.device.get());
    imageGlobals.device = textures.get();
    imageGlobals.source = source;
    R_InitBuiltinImages(source);
    ASSERT_EQ(dx.device->CreateImage(width, height, GPU_FORMAT_RGBA8, 1, &target), GPU_OK);
    gfxRenderTargets[R_RENDERTARGET_FRAME_BUFFER] = {nullptr, target, 0, static_cast<int>(width), static_cast<int>(height), false, false};
  }
  // A validated Vulkan device of width x height as Use makes it, with a depth buffer under the
  // target; false (the case skips) where there is no Vulkan. The validation count once the instance
  // is up goes to `messagesBefore`, so the device's own start counts against the case.
  bool UseValidatedWithDepth(uint32_t w, uint32_t h, int *messagesBefore) {
    std::string whyNot;
    instance = ValidatedVulkanInstance(&whyNot);
    if (!instance) return false;
    *messagesBefore = Gpu_ValidationMessageCount();
    Use(MakeDevice(instance.get(), w, h), w, h);
    EXPECT_EQ(dx.device->CreateImage(w, h, GPU_FORMAT_D24S8, 1, &depth), GPU_OK);
    gfxRenderTargets[R_RENDERTARGET_FRAME_BUFFER].depthStencil = depth;
    return true;
  }
  // One frame with what `draw` adds, executed and presented on this thread.
  template <typename F>
  void Frame(F draw) {
    R_BeginFrame();
    draw();
    R_EndFrame();
    R_IssueRenderCommands(R_ISSUE_BEGIN_FRAME | R_ISSUE_EXECUTE_AND_PRESENT);
  }
  std::vector<uint8_t> Pixels() {
    std::vector<uint8_t> pixels;
    uint32_t w = 0, h = 0;
    EXPECT_EQ(dx.device->ReadBack(target, &pixels, &w, &h), GPU_OK);
    EXPECT_EQ(pixels.size(), size_t{width} * height * 4);
    return pixels;
  }
  // Materials, images, the target and the device go, in the order they depend on each other.
  void Release() {
    if (dx.device) {
      dx.device->WaitIdle();
      R_ReleaseDeviceShaders(dx.device.get());
      if (depth) dx.device->DestroyImage(depth);
      if (target) dx.device->DestroyImage(target);
    }
    if (displaySet) {
      vidConfig.displayWidth = savedDisplay[0];
      vidConfig.displayHeight = savedDisplay[1];
      displaySet = false;
    }
    target = depth = 0;
    gfxRenderTargets[R_RENDERTARGET_FRAME_BUFFER] = {};
    Material_Shutdown();
    R_ResetImageGlobals();
    imageGlobals.device = nullptr;
    imageGlobals.source = nullptr;
    // The model-lighting volume forgets its image, which went with the others: a later frame would
    // upload through the freed record otherwise.
    R_CreateModelLightingImage();
    textures.reset();
    dx.device.reset();
    instance.reset();
  }
};
