// The GPU interface: the null backend's scripted answers and call log, and the Vulkan backend drawing
// headless on whatever Vulkan device exists (Mesa's software rasterizer in CI).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

#include "fixtures/vulkan_required.h"
#include "platform/gpu/gpu_public.h"

namespace {
// Capabilities for the null device: every image format renderable, occlusion queries present, and
// a mask with the bits for 1, 2 and 4 samples. The texture format table is left as the struct sets
// it up, and a test that wants a format missing clears its entry afterwards.
gpu_caps_t RenderableCaps() {
  gpu_caps_t caps;
  caps.adapterName = "null adapter";
  // By reference, or the loop would set copies and leave the table unchanged.
  for (bool &f : caps.formatRenderable) f = true;
  caps.occlusionQueries = true;
  caps.sampleCountMask = 1 | 2 | 4;
  return caps;
}

// A Vulkan instance under the validation layer, or null with the reason there is none here.
std::unique_ptr<GpuInstance> ValidatedInstance(std::string *whyNot) {
  if (!Gpu_VulkanBuilt()) {
    *whyNot = "built without the Vulkan backend";
    return nullptr;
  }
  std::string error;
  auto instance = Gpu_CreateVulkanInstance(true, nullptr, &error);
  // The reason is written only on failure; on success the string keeps what the caller had in it.
  if (!instance) *whyNot = "no Vulkan device can be made here: " + error;
  return instance;
}

// Sets only the size. The rest stays at its defaults, which the null device logs as adapter 0 and
// samples 1.
gpu_device_params_t Size(uint32_t width, uint32_t height) {
  gpu_device_params_t params;
  params.width = width;
  params.height = height;
  return params;
}

// Runs the body on a new device of the size given under the validation layer, then expects the
// layer to have said nothing.
template <typename Body>
void OnValidatedDevice(uint32_t width, uint32_t height, Body body) {
  std::string whyNot;
  auto instance = ValidatedInstance(&whyNot);
  if (!instance) VK_NO_VULKAN_DEVICE(whyNot);
  // Taken before the device exists, so that messages from its creation count against the test as
  // well.
  const int before = Gpu_ValidationMessageCount();
  {
    // The inner block destroys the device before the messages are looked at, so its release is
    // checked too, while the instance is still alive.
    std::unique_ptr<GpuDevice> device;
    // A failed assertion returns from this helper, and the message check below is then skipped.
    ASSERT_EQ(instance->CreateDevice(Size(width, height), &device), GPU_OK);
    // The body borrows the device; ownership stays with this function.
    body(device.get());
  }
  for (const std::string &m : Gpu_ValidationMessages()) ADD_FAILURE() << "validation: " << m;
  EXPECT_EQ(Gpu_ValidationMessageCount(), before);
}

TEST(GpuNull, CreateDeviceTakesScriptedAnswersThenSucceeds) {
  gpu_null_script_t script;
  script.adapters = {RenderableCaps()};
  // One answer is used up per call, in order. When the list is empty, calls succeed if their
  // parameters are good.
  script.createDeviceResults = {GPU_DEVICE_LOST, GPU_ERROR};
  auto instance = Gpu_CreateNullInstance(&script);
  gpu_device_params_t params = Size(640, 480);
  std::unique_ptr<GpuDevice> device;
  EXPECT_EQ(instance->CreateDevice(params, &device), GPU_DEVICE_LOST);
  EXPECT_EQ(instance->CreateDevice(params, &device), GPU_ERROR);
  EXPECT_FALSE(device);
  EXPECT_EQ(instance->CreateDevice(params, &device), GPU_OK);
  ASSERT_TRUE(device);
  // The script lists one adapter, so index 1 is out of range.
  params.adapterIndex = 1;
  std::unique_ptr<GpuDevice> other;
  EXPECT_EQ(instance->CreateDevice(params, &other), GPU_ERROR) << "no second adapter";
  // Refused attempts are logged like the accepted one: three on adapter 0 and one on adapter 1.
  EXPECT_EQ(script.log.size(), 4u);
  EXPECT_EQ(script.log[0], "CreateDevice 640x480 adapter 0 samples 1");
}

TEST(GpuNull, ImagesQueriesAndFailuresAreCountedAndLogged) {
  gpu_null_script_t script;
  script.adapters = {RenderableCaps()};
  // Attempts are counted from 1: the second image and the first query fail.
  script.failImageAt = 2;
  script.failQueryAt = 1;
  auto instance = Gpu_CreateNullInstance(&script);
  std::unique_ptr<GpuDevice> device;
  ASSERT_EQ(instance->CreateDevice(Size(8, 4), &device), GPU_OK);
  gpu_image_t a = 0, b = 0;
  EXPECT_EQ(device->CreateImage(16, 16, GPU_FORMAT_RGBA8, 1, &a), GPU_OK);
  EXPECT_EQ(device->CreateImage(16, 16, GPU_FORMAT_RGBA8, 1, &b), GPU_ERROR);
  // A failed call yields no image id; 0 stands for none.
  EXPECT_EQ(b, 0u);
  gpu_query_t q = 0;
  EXPECT_EQ(device->CreateQuery(&q), GPU_ERROR);
  // The scripted failure hits that single attempt, and the next call goes through.
  EXPECT_EQ(device->CreateQuery(&q), GPU_OK);
  EXPECT_EQ(script.liveImages, 1);
  EXPECT_EQ(script.liveQueries, 1);
  // Destroys the device with one image and one query still alive, so both counts must fall without
  // calls to destroy them.
  device.reset();
  EXPECT_EQ(script.liveImages, 0) << "releasing the device releases what it held";
  EXPECT_EQ(script.liveQueries, 0);
  EXPECT_EQ(script.log.back(), "ReleaseDevice");
}

TEST(GpuNull, ClearPresentReadBackAndLostAnswers) {
  gpu_null_script_t script;
  script.adapters = {RenderableCaps()};
  // Present and TestCooperativeLevel each take their answers from a list of their own, so the two
  // can be scripted apart.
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
  // 2 * 2 pixels of 4 bytes.
  ASSERT_EQ(pixels.size(), 16u);
  EXPECT_EQ(pixels[0], 255);
  // 0.5 * 255 = 127.5, which rounds up to 128.
  EXPECT_EQ(pixels[1], 128);
  EXPECT_EQ(pixels[2], 0);
  EXPECT_EQ(device->Present(), GPU_DEVICE_LOST);
  EXPECT_EQ(device->TestCooperativeLevel(), GPU_DEVICE_LOST);
  // Follows the order in which a lost device comes back: first still lost, then ready to be reset,
  // then the Reset below.
  EXPECT_EQ(device->TestCooperativeLevel(), GPU_DEVICE_NOT_RESET);
  params.width = 4;
  EXPECT_EQ(device->Reset(params), GPU_OK);
  ASSERT_EQ(device->ReadBack(device->BackBuffer(), &pixels, &w, &h), GPU_OK);
  EXPECT_EQ(w, 4u) << "the back buffer follows the reset size";
}

// Leaves dynamic at its default; tests that want a dynamic texture set it on the result. For a 2-D
// or cube texture the depth is 1.
gpu_texture_desc_t Desc(gpu_texture_type_t type, gpu_texture_format_t format, uint32_t w, uint32_t h, uint32_t d,
                        uint32_t levels) {
  gpu_texture_desc_t desc;
  desc.type = type;
  desc.format = format;
  desc.width = w;
  desc.height = h;
  desc.depth = d;
  desc.levels = levels;
  return desc;
}

TEST(GpuTextures, LevelBytesFollowTheFormatsLayout) {
  struct row_t {
    gpu_texture_format_t format;
    uint32_t w, h, d;
    size_t bytes;
  };
  // Plain formats take width * height * depth * bytes per texel: A8L8 at 3x5x2 is 30 * 2 = 60.
  // Block formats round each side up to whole 4x4 blocks of 8 bytes for BC1 and 16 for BC2 and
  // BC3: 5x4 in BC1 is 2 blocks, 16 bytes, and 8x9 in BC3 is 2 * 3 blocks, 96 bytes. A value that
  // is no format gives 0.
  const row_t rows[] = {{GPU_TEX_BGRA8, 3, 5, 1, 60}, {GPU_TEX_L8, 3, 5, 1, 15},   {GPU_TEX_A8L8, 3, 5, 2, 60},
                        {GPU_TEX_BC1, 1, 1, 1, 8},    {GPU_TEX_BC1, 5, 4, 1, 16},  {GPU_TEX_BC3, 8, 9, 1, 96},
                        {GPU_TEX_BC2, 4, 4, 3, 48},   {GPU_TEX_R32F, 2, 2, 1, 16}, {GPU_TEX_DEPTH, 3, 2, 1, 24},
                        {GPU_TEX_FORMAT_COUNT, 4, 4, 1, 0}};
  for (const row_t &r : rows)
    EXPECT_EQ(Gpu_TextureLevelBytes(r.format, r.w, r.h, r.d), r.bytes) << int(r.format) << " " << r.w << "x" << r.h;
}

TEST(GpuNull, TexturesKeepTheirBytesAndRefuseBadShapes) {
  gpu_null_script_t script;
  script.adapters = {RenderableCaps()};
  // Turned off for this device alone, so that a missing format can be told from a bad shape by its
  // answer.
  script.adapters[0].textureFormats[GPU_TEX_BC3] = false;
  auto instance = Gpu_CreateNullInstance(&script);
  std::unique_ptr<GpuDevice> device;
  ASSERT_EQ(instance->CreateDevice(Size(8, 8), &device), GPU_OK);
  struct bad_t {
    gpu_texture_desc_t desc;
    gpu_result_t result;
  };
  // After the missing format: a zero width, a 2-D texture with two slices, a cube whose faces are
  // not square, and a texture without levels.
  const bad_t bad[] = {{Desc(GPU_TEXTURE_2D, GPU_TEX_BC3, 4, 4, 1, 1), GPU_UNSUPPORTED},
                       {Desc(GPU_TEXTURE_2D, GPU_TEX_L8, 0, 4, 1, 1), GPU_ERROR},
                       {Desc(GPU_TEXTURE_2D, GPU_TEX_L8, 4, 4, 2, 1), GPU_ERROR},
                       {Desc(GPU_TEXTURE_CUBE, GPU_TEX_L8, 4, 8, 1, 1), GPU_ERROR},
                       {Desc(GPU_TEXTURE_2D, GPU_TEX_L8, 4, 4, 1, 0), GPU_ERROR}};
  for (const bad_t &b : bad) {
    // Starts at a value that is not 0, so the check below proves that a failed call clears the id.
    gpu_texture_t t = 99;
    EXPECT_EQ(device->CreateTexture(b.desc, &t), b.result);
    EXPECT_EQ(t, 0u);
  }
  gpu_texture_t cube = 0, volume = 0;
  // Three levels of 4x4, 2x2 and 1x1 texels, at 4 bytes each: 64, 16 and 4 bytes per face.
  ASSERT_EQ(device->CreateTexture(Desc(GPU_TEXTURE_CUBE, GPU_TEX_BGRA8, 4, 4, 1, 3), &cube), GPU_OK);
  ASSERT_EQ(device->CreateTexture(Desc(GPU_TEXTURE_3D, GPU_TEX_L8, 4, 4, 4, 2), &volume), GPU_OK);
  std::vector<uint8_t> bytes(64, 7);
  EXPECT_EQ(device->UpdateTexture(cube, 5, 0, bytes.data(), 64), GPU_OK);
  EXPECT_EQ(device->UpdateTexture(cube, 6, 0, bytes.data(), 64), GPU_ERROR) << "a seventh face";
  EXPECT_EQ(device->UpdateTexture(cube, 0, 3, bytes.data(), 4), GPU_ERROR) << "a level past the chain";
  EXPECT_EQ(device->UpdateTexture(cube, 0, 1, bytes.data(), 64), GPU_ERROR) << "level 1 is 2x2";
  EXPECT_EQ(device->UpdateTexture(cube, 0, 1, bytes.data(), 16), GPU_OK);
  EXPECT_EQ(device->UpdateTexture(volume, 0, 1, bytes.data(), 8), GPU_OK) << "2x2 with two slices";
  // An id that was never handed out is refused, not looked up blindly.
  EXPECT_EQ(device->UpdateTexture(volume + 100, 0, 0, bytes.data(), 64), GPU_ERROR);
  // Relative to the attempts made so far, so the failure falls on the next call however many came
  // before.
  script.failUpdateAt = script.updateAttempts + 1;
  EXPECT_EQ(device->UpdateTexture(cube, 1, 0, bytes.data(), 64), GPU_OUT_OF_MEMORY);
  const auto &kept = script.textures.at(cube).levels;
  // Only the accepted cube updates are kept: face 5 at level 0 and face 0 at level 1.
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept.at({5, 0}), std::vector<uint8_t>(64, 7));
  EXPECT_EQ(kept.count({1, 0}), 0u) << "a failed update keeps nothing";
  EXPECT_EQ(script.liveTextures, 2);
  device->DestroyTexture(cube);
  // A second destroy of the same id must change nothing; the count stays at the one volume left.
  device->DestroyTexture(cube);
  EXPECT_EQ(script.liveTextures, 1);
  device->DestroyTexture(volume);
  EXPECT_EQ(script.liveTextures, 0);
}

// Depth textures on either backend: made only as one 2-D level without staging, filled only by
// copying a depth-stencil image of their size, and read through a less-or-equal comparison sampler
// when bound through the settable state (other textures without one).
void ExpectDepthTextureRules(GpuDevice *device) {
  const struct {
    const char *what;
    gpu_texture_desc_t desc;
    gpu_result_t result;
  } kShapes[] = {
      {"two levels", Desc(GPU_TEXTURE_2D, GPU_TEX_DEPTH, 8, 8, 1, 2), GPU_ERROR},
      {"a cube", Desc(GPU_TEXTURE_CUBE, GPU_TEX_DEPTH, 8, 8, 1, 1), GPU_ERROR},
      {"a volume", Desc(GPU_TEXTURE_3D, GPU_TEX_DEPTH, 8, 8, 2, 1), GPU_ERROR},
  };
  // These assertions sit in a helper: a fatal one returns from it but not from the test, so a
  // caller that goes on has to ask HasFatalFailure.
  for (const auto &c : kShapes) {
    gpu_texture_t t = 99;
    EXPECT_EQ(device->CreateTexture(c.desc, &t), c.result) << c.what;
    EXPECT_EQ(t, 0u) << c.what;
  }
  gpu_texture_desc_t dynamicDepth = Desc(GPU_TEXTURE_2D, GPU_TEX_DEPTH, 8, 8, 1, 1);
  // The shape alone would be accepted, so the refusal can come only from this flag.
  dynamicDepth.dynamic = true;
  gpu_texture_t none = 0;
  EXPECT_EQ(device->CreateTexture(dynamicDepth, &none), GPU_ERROR) << "a dynamic one";
  gpu_image_t depth = 0, colour = 0;
  ASSERT_EQ(device->CreateImage(8, 8, GPU_FORMAT_D24S8, 1, &depth), GPU_OK);
  ASSERT_EQ(device->CreateImage(8, 8, GPU_FORMAT_RGBA8, 1, &colour), GPU_OK);
  // One texture that fits the depth image, one of the right format but the wrong size, and one of
  // the right size but the wrong format.
  gpu_texture_t map = 0, small = 0, rgba = 0;
  ASSERT_EQ(device->CreateTexture(Desc(GPU_TEXTURE_2D, GPU_TEX_DEPTH, 8, 8, 1, 1), &map), GPU_OK);
  ASSERT_EQ(device->CreateTexture(Desc(GPU_TEXTURE_2D, GPU_TEX_DEPTH, 4, 4, 1, 1), &small), GPU_OK);
  ASSERT_EQ(device->CreateTexture(Desc(GPU_TEXTURE_2D, GPU_TEX_RGBA8, 8, 8, 1, 1), &rgba), GPU_OK);
  EXPECT_TRUE(device->TextureIsDepth(map));
  EXPECT_FALSE(device->TextureIsDepth(rgba));
  // An unknown id answers false rather than failing.
  EXPECT_FALSE(device->TextureIsDepth(map + 100));
  ASSERT_EQ(device->BeginFrame(), GPU_OK);
  // Gives the depth image contents before it is copied from.
  device->ClearDepthStencil(depth, 0.5f, 0);
  const struct {
    const char *what;
    gpu_image_t image;
    gpu_texture_t texture;
    gpu_result_t result;
  } kCopies[] = {
      {"depth into depth of its size", depth, map, GPU_OK},
      {"depth into a smaller depth texture", depth, small, GPU_ERROR},
      {"depth into a colour texture", depth, rgba, GPU_ERROR},
      {"colour into a depth texture", colour, map, GPU_ERROR},
  };
  // The refused copies come between BeginFrame and Present, and the frame must still present
  // afterwards.
  for (const auto &c : kCopies) EXPECT_EQ(device->CopyImageToTexture(c.image, c.texture), c.result) << c.what;
  ASSERT_EQ(device->Present(), GPU_OK);
  EXPECT_EQ(device->CopyImageToTexture(depth, map), GPU_OK) << "outside a frame";
  // 8 * 8 * 4 = 256 bytes is the correct size for the level, so the refusal comes from the format
  // and not from the length.
  std::vector<uint8_t> bytes(8 * 8 * 4, 0);
  EXPECT_EQ(device->UpdateTexture(map, 0, 0, bytes.data(), bytes.size()), GPU_ERROR) << "filled by copies only";
  device->SetTexture(0, map);
  device->SetTexture(1, rgba);
  // The draw built from the bound state is only looked at here; it is not passed to Draw.
  const gpu_draw_t draw = device->DrawFromState(3, 0, 1);
  ASSERT_EQ(draw.textures.size(), 2u);
  // Textures are listed by stage, so entry 0 is the depth texture bound to stage 0.
  EXPECT_EQ(draw.textures[0].sampler.compare, 4) << "the depth texture compares less-or-equal";
  EXPECT_EQ(draw.textures[1].sampler.compare, 0) << "the colour texture compares nothing";
  // Unbound before they are destroyed, so the device's state names no texture that is gone.
  device->SetTexture(0, 0);
  device->SetTexture(1, 0);
  // Waits until the device has finished the work that copied these objects before they are
  // released.
  device->WaitIdle();
  for (gpu_texture_t t : {map, small, rgba}) device->DestroyTexture(t);
  device->DestroyImage(depth);
  device->DestroyImage(colour);
}

// Creation is free-threaded, as on the real device: a fast file's textures are made on the
// database thread while the main thread makes the renderer's own.
TEST(GpuNull, TexturesAreMadeAndFreedFromTwoThreadsAtOnce) {
  gpu_null_script_t script;
  script.adapters = {RenderableCaps()};
  auto instance = Gpu_CreateNullInstance(&script);
  std::unique_ptr<GpuDevice> device;
  ASSERT_EQ(instance->CreateDevice(Size(8, 8), &device), GPU_OK);
  const int before = script.liveTextures;
  // Atomic because both threads add to it.
  std::atomic<int> failures{0};
  // The same work runs on both threads against one device. Each round frees the texture it made,
  // so the live count must come back to where it began.
  auto work = [&] {
    const std::vector<uint8_t> texels(16 * 16 * 4, 7);
    for (int i = 0; i < 5000; ++i) {
      gpu_texture_t t = 0;
      // If creation fails the update is skipped, so a round counts as one failure at most.
      if (device->CreateTexture(Desc(GPU_TEXTURE_2D, GPU_TEX_RGBA8, 16, 16, 1, 1), &t) != GPU_OK ||
          device->UpdateTexture(t, 0, 0, texels.data(), texels.size()) != GPU_OK)
        ++failures;
      device->DestroyTexture(t);
    }
  };
  // Started before the main thread begins its own share, so that the two overlap.
  std::thread other(work);
  work();
  // Joined before the failure and live counts are read; until then the other thread may still be
  // changing them.
  other.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(script.liveTextures, before);
}

TEST(GpuNull, DepthTexturesTakeOnlyDepthCopiesAndComparisonSamplers) {
  gpu_null_script_t script;
  script.adapters = {RenderableCaps()};
  auto instance = Gpu_CreateNullInstance(&script);
  std::unique_ptr<GpuDevice> device;
  ASSERT_EQ(instance->CreateDevice(Size(8, 8), &device), GPU_OK);
  ExpectDepthTextureRules(device.get());
  // A fatal failure inside the helper returned only from the helper, so this test has to stop
  // itself.
  if (HasFatalFailure()) return;
  // A draw reads a depth texture only through a comparison sampler and a comparison sampler reads
  // only a depth texture; the recorded draw keeps the sampler's comparison.
  gpu_texture_t map = 0, rgba = 0;
  ASSERT_EQ(device->CreateTexture(Desc(GPU_TEXTURE_2D, GPU_TEX_DEPTH, 8, 8, 1, 1), &map), GPU_OK);
  ASSERT_EQ(device->CreateTexture(Desc(GPU_TEXTURE_2D, GPU_TEX_RGBA8, 8, 8, 1, 1), &rgba), GPU_OK);
  // In compare, 0 means no comparison, 4 less-or-equal and 5 greater; 9 lies outside the accepted
  // range.
  const struct {
    const char *what;
    gpu_texture_t texture;
    uint8_t compare;
    gpu_result_t result;
  } kDraws[] = {
      {"depth through less-or-equal", map, 4, GPU_OK},
      {"depth through greater", map, 5, GPU_OK},
      {"depth without a comparison", map, 0, GPU_ERROR},
      {"colour through a comparison", rgba, 4, GPU_ERROR},
      {"depth through a comparison out of range", map, 9, GPU_ERROR},
      {"colour without one", rgba, 0, GPU_OK},
  };
  for (const auto &c : kDraws) {
    gpu_draw_t draw;
    draw.target = device->BackBuffer();
    draw.vertexCount = 3;
    gpu_texture_binding_t binding;
    // The stage is a field of the binding, not its place in the list, so the recorded texture is
    // found at index 0 although it is bound to stage 2.
    binding.stage = 2;
    binding.texture = c.texture;
    binding.sampler.compare = c.compare;
    draw.textures = {binding};
    // Taken anew for each case, so an accepted draw must add exactly one record.
    const size_t before = script.draws.size();
    EXPECT_EQ(device->Draw(draw), c.result) << c.what;
    if (c.result != GPU_OK) continue;
    ASSERT_EQ(script.draws.size(), before + 1) << c.what;
    EXPECT_EQ(script.draws.back().textures.at(0).sampler.compare, c.compare) << c.what;
  }
}

TEST(GpuVulkan, DepthTexturesTakeOnlyDepthCopiesWithSilentValidation) {
  OnValidatedDevice(8, 8, [&](GpuDevice *device) {
    // Checked first, so that a device without depth textures fails here with a clear cause rather
    // than inside the rules.
    ASSERT_TRUE(device->Caps().textureFormats[GPU_TEX_DEPTH]);
    ExpectDepthTextureRules(device);
  });
}

// Every format, cube and volume shape the device samples is made, filled level by level and
// released inside and outside a frame, with the validation layer silent.
TEST(GpuVulkan, TexturesOfEveryShapeUploadWithSilentValidation) {
  OnValidatedDevice(8, 8, [&](GpuDevice *device) {
    const gpu_caps_t &caps = device->Caps();
    // Without these two the loop could skip every format and still pass.
    EXPECT_TRUE(caps.textureFormats[GPU_TEX_L8]);
    EXPECT_TRUE(caps.textureFormats[GPU_TEX_BGRA8]);
    for (int f = 0; f < GPU_TEX_FORMAT_COUNT; ++f) {
      const auto format = static_cast<gpu_texture_format_t>(f);
      // Depth textures take copies only (DepthTexturesTakeOnlyDepthCopiesWithSilentValidation).
      if (!caps.textureFormats[f] || format == GPU_TEX_DEPTH) continue;
      for (gpu_texture_type_t type : {GPU_TEXTURE_2D, GPU_TEXTURE_CUBE, GPU_TEXTURE_3D}) {
        // Relies on BC1 to BC3 standing next to each other in the enum. Volumes of these formats
        // are left out.
        const bool block = format >= GPU_TEX_BC1 && format <= GPU_TEX_BC3;
        if (type == GPU_TEXTURE_3D && block) continue;
        // Four levels from 8x8: sides of 8, 4, 2 and 1.
        gpu_texture_desc_t desc = Desc(type, format, 8, 8, type == GPU_TEXTURE_3D ? 4 : 1, 4);
        // Formats with odd numbers get dynamic textures, so both kinds go through the loop without
        // doubling it.
        desc.dynamic = f % 2 == 1;
        gpu_texture_t t = 0;
        ASSERT_EQ(device->CreateTexture(desc, &t), GPU_OK) << f << " type " << type;
        // Cubes are filled inside an open frame and the other types outside one, so both upload
        // paths are taken for every format.
        const bool inFrame = type == GPU_TEXTURE_CUBE;
        if (inFrame) {
          ASSERT_EQ(device->BeginFrame(), GPU_OK);
        }
        for (uint32_t face = 0; face < (type == GPU_TEXTURE_CUBE ? 6u : 1u); ++face)
          for (uint32_t level = 0; level < 4; ++level) {
            // A volume's depth runs 4, 2, 1 and then stays at 1; without the lower bound 4 >> 3
            // would give 0 slices and an empty level.
            const uint32_t size = 8 >> level, d = type == GPU_TEXTURE_3D ? std::max(1u, 4u >> level) : 1;
            // The fill differs for each level and face; the largest is 3 * 40 + 5 = 125, which
            // fits in a byte.
            std::vector<uint8_t> bytes(Gpu_TextureLevelBytes(format, size, size, d), uint8_t(level * 40 + face));
            ASSERT_EQ(device->UpdateTexture(t, face, level, bytes.data(), bytes.size()), GPU_OK) << f;
          }
        // Three bytes fit level 0 in none of these formats at 8x8.
        std::vector<uint8_t> wrong(3);
        EXPECT_EQ(device->UpdateTexture(t, 0, 0, wrong.data(), wrong.size()), GPU_ERROR);
        // For a cube the frame that uploaded into it is still open at this point, so the device
        // has to keep the texture until that work is done.
        device->DestroyTexture(t);
        if (inFrame) {
          ASSERT_EQ(device->Present(), GPU_OK);
        }
      }
    }
  });
}

// The real backend on whatever device the machine has; CI has only the software rasterizer.
TEST(GpuVulkan, HeadlessClearPresentReadBackWithSilentValidation) {
  if (!Gpu_VulkanBuilt()) VK_NO_VULKAN_DEVICE("built without the Vulkan backend");
  std::string error;
  {
    // The instance and the device both live in this block, so their release comes before the
    // messages are read at the end. The error text is declared outside it.
    auto instance = Gpu_CreateVulkanInstance(true, nullptr, &error);
    if (!instance) VK_NO_VULKAN_DEVICE(std::string("no Vulkan device can be made here: ") + error);
    if (!Gpu_ValidationActive()) std::printf("note: the validation layer is not installed; running without it\n");
    ASSERT_GE(instance->AdapterCount(), 1u);
    gpu_caps_t caps;
    ASSERT_TRUE(instance->AdapterCaps(0, &caps));
    EXPECT_FALSE(caps.adapterName.empty());
    EXPECT_TRUE(caps.formatRenderable[GPU_FORMAT_RGBA8]);
    EXPECT_GT(caps.deviceLocalBytes, 0u);
    // Bit 0 stands for one sample per pixel, which the default device uses.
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
    // The clear colour times 255: 0.2 gives 51, 0.4 gives 102, 0.6 gives 153 and 1.0 gives 255.
    const uint8_t want[4] = {51, 102, 153, 255};
    for (size_t p = 0; p < pixels.size(); p += 4)
      for (int c = 0; c < 4; ++c) ASSERT_EQ(pixels[p + c], want[c]) << "pixel " << p / 4 << " channel " << c;
    // A reset at a new size, an extra target and a query, then release in order.
    params.width = 16;
    params.height = 16;
    // The back buffer has been used and read back by now, so the reset must replace an image with
    // a past.
    ASSERT_EQ(device->Reset(params), GPU_OK);
    gpu_image_t target = 0;
    ASSERT_EQ(device->CreateImage(32, 32, GPU_FORMAT_RGBA8, 1, &target), GPU_OK);
    gpu_query_t query = 0;
    EXPECT_EQ(device->CreateQuery(&query), GPU_OK);
    // Recorded without a BeginFrame first; the Present that follows must submit it all the same,
    // as the read-back shows.
    device->Clear(target, colour);
    ASSERT_EQ(device->Present(), GPU_OK);
    ASSERT_EQ(device->ReadBack(target, &pixels, &w, &h), GPU_OK);
    EXPECT_EQ(pixels[0], 51);
    // The query and the image go before the device that made them.
    device->DestroyQuery(query);
    device->DestroyImage(target);
  }
  for (const std::string &m : Gpu_ValidationMessages()) ADD_FAILURE() << "validation: " << m;
  EXPECT_EQ(Gpu_ValidationMessageCount(), 0);
}
// Dynamic buffers take appends and discards within their size, indexed draws read inside their
// index buffer, events answer after their scripted polls, and labels are logged.
TEST(GpuNull, DynamicBuffersEventsLabelsAndIndexedDrawsAreLoggedAndChecked) {
  gpu_null_script_t script;
  script.adapters = {RenderableCaps()};
  // Two polls answer not yet and the third answers done.
  script.eventPendingPolls = 2;
  auto instance = Gpu_CreateNullInstance(&script);
  std::unique_ptr<GpuDevice> device;
  ASSERT_EQ(instance->CreateDevice(Size(8, 8), &device), GPU_OK);
  // Drops the line from creating the device, so the list compared at the end begins with the first
  // buffer.
  script.log.clear();
  gpu_buffer_t vb = 0, ib = 0;
  ASSERT_EQ(device->CreateDynamicBuffer(GPU_BUFFER_VERTEX, 64, &vb), GPU_OK);
  ASSERT_EQ(device->CreateDynamicBuffer(GPU_BUFFER_INDEX, 12, &ib), GPU_OK);
  const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(device->WriteBuffer(vb, 0, bytes, 8, GPU_WRITE_DISCARD), GPU_OK);
  // 56 + 8 = 64 ends exactly at the end of the buffer; the next write ends at 68 and is refused.
  EXPECT_EQ(device->WriteBuffer(vb, 56, bytes, 8, GPU_WRITE_NO_OVERWRITE), GPU_OK);
  EXPECT_EQ(device->WriteBuffer(vb, 60, bytes, 8, GPU_WRITE_NO_OVERWRITE), GPU_ERROR);  // past the end
  // Byte 57 is the second byte of the write at 56. Byte 60 is its fifth, and would hold 1 if the
  // refused write at 60 had gone in.
  EXPECT_EQ(script.buffers[vb][57], 2);
  EXPECT_EQ(script.buffers[vb][60], 5);
  // Six 16-bit indices fill the 12 bytes exactly.
  const uint16_t idx[6] = {0, 1, 2, 2, 1, 3};
  EXPECT_EQ(device->WriteBuffer(ib, 0, idx, 12, GPU_WRITE_DISCARD), GPU_OK);
  gpu_draw_t draw;
  draw.target = device->BackBuffer();
  draw.vertices = vb;
  draw.vertexCount = 4;
  draw.indices = ib;
  // 3 + 3 = 6 ends on the last index. With a count of 6 the same start needs nine indices, and the
  // draw is refused.
  draw.firstIndex = 3;
  draw.indexCount = 3;
  draw.vertexOffset = 32;
  EXPECT_EQ(device->Draw(draw), GPU_OK);
  draw.indexCount = 6;  // runs past the six indices the buffer holds
  EXPECT_EQ(device->Draw(draw), GPU_ERROR);
  draw.indices = vb;  // not an index buffer
  draw.indexCount = 3;
  EXPECT_EQ(device->Draw(draw), GPU_ERROR);
  // A refused draw leaves a line in the log but no draw record.
  ASSERT_EQ(script.draws.size(), 1u);
  EXPECT_EQ(script.draws[0].vertexOffset, 32u);
  gpu_query_t q = 0;
  ASSERT_EQ(device->CreateQuery(&q), GPU_OK);
  // Starts as true, so the first false in the answers must have been written by the call.
  bool done = true;
  EXPECT_EQ(device->EventDone(q, &done), GPU_ERROR);  // never issued
  EXPECT_EQ(device->IssueEvent(q), GPU_OK);
  std::vector<bool> answers;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(device->EventDone(q, &done), GPU_OK);
    answers.push_back(done);
  }
  EXPECT_EQ(answers, (std::vector<bool>{false, false, true}));
  device->BeginLabel("2-D");
  device->EndLabel();
  // A default description is a valid texture of one texel with one level, as its log line shows.
  gpu_texture_desc_t desc;
  gpu_texture_t texture = 0;
  ASSERT_EQ(device->CreateTexture(desc, &texture), GPU_OK);
  EXPECT_EQ(device->CopyImageToTexture(device->BackBuffer(), texture), GPU_OK);
  EXPECT_EQ(device->CopyImageToTexture(77, texture), GPU_ERROR);
  // Refused calls are logged with the rest, so the write past the end and the two bad draws appear
  // too. Buffers and textures share one run of ids, which makes the texture 3 after buffers 1 and
  // 2; queries count on their own, from 1. The first EventDone is the one made before the event
  // was issued.
  const std::vector<std::string> want = {
      "CreateDynamicBuffer vertex 64 bytes",
      "CreateDynamicBuffer index 12 bytes",
      "WriteBuffer 1 offset 0 8 bytes discard",
      "WriteBuffer 1 offset 56 8 bytes no-overwrite",
      "WriteBuffer 1 offset 60 8 bytes no-overwrite",
      "WriteBuffer 2 offset 0 12 bytes discard",
      "Draw 4 vertices state 00000000 00000000 indices 2 first 3 count 3 offset 32",
      "Draw 4 vertices state 00000000 00000000 indices 2 first 3 count 6 offset 32",
      "Draw 4 vertices state 00000000 00000000 indices 1 first 3 count 3 offset 32",
      "CreateQuery",
      "EventDone 1",
      "IssueEvent 1",
      "EventDone 1",
      "EventDone 1",
      "EventDone 1",
      "BeginLabel 2-D",
      "EndLabel",
      "CreateTexture type 0 format 0 1x1x1 levels 1",
      "CopyImageToTexture 1 3",
      "CopyImageToTexture 77 3",
  };
  EXPECT_EQ(script.log, want);
}

// The program's own null device runs with its log off for the whole run: a long run keeps no line
// and no draw record, while every call still answers and checks as with the log on.
TEST(GpuNull, WithTheLogOffALongRunKeepsNothingAndStillAnswers) {
  gpu_null_script_t script;
  script.adapters = {RenderableCaps()};
  // Must be set before the device is created, since creating one writes a line as well.
  script.keepLog = false;
  // One pending poll, so the single poll made in each frame must answer not yet.
  script.eventPendingPolls = 1;
  auto instance = Gpu_CreateNullInstance(&script);
  std::unique_ptr<GpuDevice> device;
  ASSERT_EQ(instance->CreateDevice(Size(8, 8), &device), GPU_OK);
  gpu_buffer_t vb = 0, ib = 0;
  ASSERT_EQ(device->CreateDynamicBuffer(GPU_BUFFER_VERTEX, 64, &vb), GPU_OK);
  ASSERT_EQ(device->CreateDynamicBuffer(GPU_BUFFER_INDEX, 12, &ib), GPU_OK);
  gpu_texture_desc_t desc;
  gpu_texture_t texture = 0;
  ASSERT_EQ(device->CreateTexture(desc, &texture), GPU_OK);
  // The same five words serve as shader code and as the contents of the scratch vertex buffer.
  const uint32_t words[5] = {0x07230203, 0, 0, 0, 0};
  const uint16_t idx[6] = {0, 1, 2, 2, 1, 3};
  const float black[4] = {0, 0, 0, 1};
  gpu_draw_t draw;
  draw.target = device->BackBuffer();
  draw.vertices = vb;
  draw.vertexCount = 4;
  draw.indices = ib;
  draw.indexCount = 6;
  draw.textures = {gpu_texture_binding_t{0, texture, {}}};
  // Copied from the good draw, so the index count is the only reason left to refuse it.
  gpu_draw_t bad = draw;
  bad.indexCount = 7;  // past the six indices
  // One run of every kind of call per frame.
  auto frame = [&](int n) {
    SCOPED_TRACE(n);
    ASSERT_EQ(device->BeginFrame(), GPU_OK);
    device->Clear(device->BackBuffer(), black);
    // Alternates between 0 and 1, so the value changes from each frame to the next.
    device->SetRenderState(GPU_RS_ZENABLE, static_cast<uint32_t>(n & 1));
    device->SetTexture(0, texture);
    device->BeginLabel("frame");
    ASSERT_EQ(device->WriteBuffer(ib, 0, idx, sizeof(idx), GPU_WRITE_DISCARD), GPU_OK);
    ASSERT_EQ(device->Draw(draw), GPU_OK);
    ASSERT_EQ(device->Draw(bad), GPU_ERROR);
    device->EndLabel();
    gpu_shader_t shader = 0;
    ASSERT_EQ(device->CreateShader(true, words, 5, &shader), GPU_OK);
    device->DestroyShader(shader);
    gpu_buffer_t scratch = 0;
    ASSERT_EQ(device->CreateVertexBuffer(words, sizeof(words), &scratch), GPU_OK);
    device->DestroyBuffer(scratch);
    gpu_query_t event = 0;
    ASSERT_EQ(device->CreateQuery(&event), GPU_OK);
    ASSERT_EQ(device->IssueEvent(event), GPU_OK);
    bool done = true;
    ASSERT_EQ(device->EventDone(event, &done), GPU_OK);
    EXPECT_FALSE(done);
    device->DestroyQuery(event);
    // Nothing may be remembered under a destroyed id, or twenty thousand events would leave as
    // many entries.
    ASSERT_EQ(device->EventDone(event, &done), GPU_ERROR) << "a destroyed event is forgotten";
    ASSERT_EQ(device->Present(), GPU_OK);
  };
  // Enough frames that even one entry kept per frame would stand out.
  constexpr int kFrames = 20000;
  for (int n = 0; n < kFrames; ++n) {
    frame(n);
    if (HasFatalFailure()) return;
  }
  EXPECT_TRUE(script.log.empty()) << script.log.size() << " lines kept";
  EXPECT_TRUE(script.draws.empty());
  EXPECT_TRUE(script.drawTextures.empty());
  // Each frame makes two draws and one is refused, so the count equals the number of frames.
  EXPECT_EQ(script.drawCalls, static_cast<uint64_t>(kFrames)) << "the draws taken are still counted";
  EXPECT_EQ(script.liveShaders, 0);
  EXPECT_EQ(script.liveQueries, 0);
  // Only the vertex and index buffers made before the loop remain.
  EXPECT_EQ(script.buffers.size(), 2u) << "the scratch buffers were dropped";
  // The same frame with the log on leaves its lines and its draw.
  script.keepLog = true;
  // The frame number is 20000, an even one, so the logged ZENABLE value is 0.
  frame(kFrames);
  EXPECT_EQ(script.draws.size(), 1u);
  ASSERT_EQ(script.drawTextures.size(), 1u);
  EXPECT_EQ(script.drawTextures[0][0].texture, texture);
  EXPECT_EQ(script.drawCalls, static_cast<uint64_t>(kFrames) + 1);
  ASSERT_GE(script.log.size(), 4u);
  // The log was empty until now, so its first line is the start of this frame.
  EXPECT_EQ(script.log[0], "BeginFrame");
  EXPECT_NE(std::find(script.log.begin(), script.log.end(), "SetRenderState ZENABLE 0"), script.log.end());
  EXPECT_NE(std::find(script.log.begin(), script.log.end(), "BeginLabel frame"), script.log.end());
  EXPECT_EQ(script.log.back(), "Present");
}

// The real backend: dynamic writes stay inside their buffer, a discard inside a frame keeps the
// frame going, an event passes with the frame's submit, and labels leave validation silent.
TEST(GpuVulkan, DynamicBuffersEventsAndLabelsWithSilentValidation) {
  OnValidatedDevice(8, 8, [&](GpuDevice *device) {
    gpu_buffer_t vb = 0;
    ASSERT_EQ(device->CreateDynamicBuffer(GPU_BUFFER_VERTEX, 256, &vb), GPU_OK);
    std::vector<uint8_t> bytes(128, 7);
    EXPECT_EQ(device->WriteBuffer(vb, 0, bytes.data(), 128, GPU_WRITE_DISCARD), GPU_OK);
    // 200 + 128 = 328 runs past the 256 bytes.
    EXPECT_EQ(device->WriteBuffer(vb, 200, bytes.data(), 128, GPU_WRITE_NO_OVERWRITE), GPU_ERROR);
    gpu_query_t q = 0;
    ASSERT_EQ(device->CreateQuery(&q), GPU_OK);
    ASSERT_EQ(device->BeginFrame(), GPU_OK);
    device->BeginLabel("frame");
    // 128 + 128 = 256 fits exactly and goes behind the bytes of the first write, as an append
    // must.
    EXPECT_EQ(device->WriteBuffer(vb, 128, bytes.data(), 128, GPU_WRITE_NO_OVERWRITE), GPU_OK);
    EXPECT_EQ(device->WriteBuffer(vb, 0, bytes.data(), 128, GPU_WRITE_DISCARD), GPU_OK);
    ASSERT_EQ(device->IssueEvent(q), GPU_OK);
    bool done = true;
    ASSERT_EQ(device->EventDone(q, &done), GPU_OK);
    // The event belongs to a frame that has not been submitted yet, so it cannot have passed.
    EXPECT_FALSE(done);
    ASSERT_EQ(device->Present(), GPU_OK);  // the label left open closes with the frame
    // Asked straight after Present with no polling, so the event has to be done by the time
    // Present returns.
    ASSERT_EQ(device->EventDone(q, &done), GPU_OK);
    EXPECT_TRUE(done);
    device->DestroyQuery(q);
    device->DestroyBuffer(vb);
    // An image copied into a smaller texture, filtered, inside and outside a frame; a depth image
    // and an unknown texture are refused.
    gpu_image_t image = 0, depth = 0;
    ASSERT_EQ(device->CreateImage(8, 8, GPU_FORMAT_RGBA8, 1, &image), GPU_OK);
    ASSERT_EQ(device->CreateImage(8, 8, GPU_FORMAT_D24S8, 1, &depth), GPU_OK);
    gpu_texture_desc_t desc;
    // Half the image's size each way, so the copy has to scale.
    desc.width = desc.height = 4;
    gpu_texture_t texture = 0;
    ASSERT_EQ(device->CreateTexture(desc, &texture), GPU_OK);
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1};
    ASSERT_EQ(device->BeginFrame(), GPU_OK);
    device->Clear(image, grey);
    EXPECT_EQ(device->CopyImageToTexture(image, texture), GPU_OK);
    ASSERT_EQ(device->Present(), GPU_OK);
    // The image keeps its contents after the frame, so it can be copied again with no frame open.
    EXPECT_EQ(device->CopyImageToTexture(image, texture), GPU_OK);
    EXPECT_EQ(device->CopyImageToTexture(depth, texture), GPU_ERROR);
    // An id past those handed out stands for the unknown texture.
    EXPECT_EQ(device->CopyImageToTexture(image, texture + 100), GPU_ERROR);
    // A float image (the float-Z target) goes into a float texture of its size; a compressed
    // texture takes no copy.
    gpu_image_t floatImage = 0;
    ASSERT_EQ(device->CreateImage(8, 8, GPU_FORMAT_R32F, 1, &floatImage), GPU_OK);
    gpu_texture_desc_t floatDesc;
    floatDesc.width = floatDesc.height = 8;
    floatDesc.format = GPU_TEX_R32F;
    gpu_texture_t floatTexture = 0, compressed = 0;
    ASSERT_EQ(device->CreateTexture(floatDesc, &floatTexture), GPU_OK);
    // The description is used again with only its format changed, so the size still matches the
    // image and the format is what gets the copy refused.
    floatDesc.format = GPU_TEX_BC1;
    ASSERT_EQ(device->CreateTexture(floatDesc, &compressed), GPU_OK);
    // A value far above 1, which a float format can hold. The image has one channel, so only the
    // first number is stored.
    const float depthValue[4] = {1000, 0, 0, 1};
    ASSERT_EQ(device->BeginFrame(), GPU_OK);
    device->Clear(floatImage, depthValue);
    EXPECT_EQ(device->CopyImageToTexture(floatImage, floatTexture), GPU_OK);
    EXPECT_EQ(device->CopyImageToTexture(floatImage, compressed), GPU_ERROR);
    ASSERT_EQ(device->Present(), GPU_OK);
    device->DestroyTexture(compressed);
    device->DestroyTexture(floatTexture);
    device->DestroyImage(floatImage);
    device->DestroyTexture(texture);
    device->DestroyImage(depth);
    device->DestroyImage(image);
  });
}
// An image destroyed while the frame being recorded clears it (the main thread's release while the
// render thread's frame is open) goes only once that frame is submitted and done.
TEST(GpuVulkan, ImagesDestroyedDuringAFrameThatUsesThemGoAfterIt) {
  OnValidatedDevice(16, 16, [&](GpuDevice *device) {
    const float colour[4] = {0.2f, 0.4f, 0.6f, 1.0f};
    // Colour and depth images are cleared through different calls, so each kind is destroyed in a
    // frame of its own.
    for (gpu_format_t format : {GPU_FORMAT_RGBA8, GPU_FORMAT_D24S8}) {
      SCOPED_TRACE(format == GPU_FORMAT_RGBA8 ? "colour" : "depth");
      gpu_image_t target = 0;
      ASSERT_EQ(device->CreateImage(32, 32, format, 1, &target), GPU_OK);
      ASSERT_EQ(device->BeginFrame(), GPU_OK);
      // The back buffer gets a known colour too, which the last check reads to show that the frame
      // itself went through.
      device->Clear(device->BackBuffer(), colour);
      if (format == GPU_FORMAT_D24S8) device->ClearDepthStencil(target, 1, 0);
      else device->Clear(target, colour);
      // The open frame already holds a clear of this image. Freeing it at once would leave
      // recorded commands that name a destroyed image.
      device->DestroyImage(target);
      ASSERT_EQ(device->Present(), GPU_OK);
      std::vector<uint8_t> pixels;
      uint32_t w = 0, h = 0;
      EXPECT_EQ(device->ReadBack(target, &pixels, &w, &h), GPU_UNSUPPORTED) << "gone after the frame";
      ASSERT_EQ(device->ReadBack(device->BackBuffer(), &pixels, &w, &h), GPU_OK);
      // 0.2 * 255 = 51, the red of the clear colour.
      EXPECT_EQ(pixels[0], 51);
    }
  });
}
// World loading makes and fills textures on the main thread while the render thread records and
// presents frames: the two share one queue, fence and command buffer, so the validation layer
// (whose thread checks see the overlap) stays silent and every frame reads back its clear colour.
TEST(GpuVulkan, TexturesMadeOnOneThreadWhileAnotherPresentsFrames) {
  OnValidatedDevice(16, 16, [&](GpuDevice *device) {
    // Tells the render thread to go on while textures are being made; atomic because it is written
    // on one thread and read on the other.
    std::atomic<bool> loading{true};
    std::atomic<int> frames{0}, frameFaults{0};
    std::thread render([&] {
      const float red[4] = {1, 0, 0, 1};
      // Draws at least four frames even if all the uploads finish first, so there is always
      // something to check.
      while (loading.load() || frames.load() < 4) {
        // Faults are counted, not asserted: a fatal assertion here would return from the thread's
        // function alone. The test thread checks the counts after the join.
        if (device->BeginFrame() != GPU_OK) ++frameFaults;
        device->Clear(device->BackBuffer(), red);
        if (device->Present() != GPU_OK) ++frameFaults;
        ++frames;
      }
    });
    int uploadFaults = 0;
    for (int i = 0; i < 60; ++i) {
      gpu_texture_desc_t desc = Desc(GPU_TEXTURE_2D, GPU_TEX_RGBA8, 32, 32, 1, 2);
      // Every third texture is dynamic, so both kinds are filled while frames are presented.
      desc.dynamic = i % 3 == 0;
      gpu_texture_t t = 0;
      if (device->CreateTexture(desc, &t) != GPU_OK) {
        ++uploadFaults;
        continue;
      }
      for (uint32_t level = 0; level < 2; ++level) {
        const uint32_t size = 32 >> level;
        // 32 * 32 * 4 = 4096 bytes for level 0 and 16 * 16 * 4 = 1024 for level 1.
        std::vector<uint8_t> bytes(Gpu_TextureLevelBytes(GPU_TEX_RGBA8, size, size, 1), uint8_t(i));
        if (device->UpdateTexture(t, 0, level, bytes.data(), bytes.size()) != GPU_OK) ++uploadFaults;
      }
      // Odd ones are destroyed at once, possibly while a frame is under way; even ones are left
      // for the device to release at the end.
      if (i % 2) device->DestroyTexture(t);
    }
    // Has to come before the join, or the render loop would never end.
    loading = false;
    // After this only the test thread uses the device, so the read-back sees the last frame
    // presented.
    render.join();
    EXPECT_EQ(uploadFaults, 0);
    EXPECT_EQ(frameFaults.load(), 0);
    std::vector<uint8_t> pixels;
    uint32_t w = 0, h = 0;
    ASSERT_EQ(device->ReadBack(device->BackBuffer(), &pixels, &w, &h), GPU_OK);
    ASSERT_EQ(pixels.size(), 16u * 16u * 4u);
    EXPECT_EQ(pixels[0], 255);
    EXPECT_EQ(pixels[1], 0);
  });
}
}  // namespace
