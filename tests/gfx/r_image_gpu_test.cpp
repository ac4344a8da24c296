// Images through the GPU texture device, drawn by a material that samples them: the null backend
// keeps what was uploaded and what each draw binds; on the real backend DXT1 and L8 images drawn on
// a quad give their texels, and the CPU decode of compressed levels gives the same pixels.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>

#include "fixtures/vulkan_required.h"
#include "gfx/image_test_files.h"
#include "gfx/r_image.h"
#include "gfx/r_material_fixture.h"
#include "gfx/r_water.h"

namespace {
// Builds small DXT1 and L8 files in memory, loads them through materials whose pixel shader
// samples them, and checks what reaches the GPU device. The ImageDraw tests share imageGlobals:
// SetUp points it at the in-memory source, and UseDevice must put a texture device in place before
// materials or images are registered. On the null backend a script records uploads, live textures
// and draws; on Vulkan the target is read back and compared with ExpectedPixels. Two tests need no
// fixture: one runs a texture device from two threads, the other checks sampler state bytes.
// Images and draw targets share kSize, so pixels compare one to one.
constexpr int kSize = 8;

// An 8 x 8 DXT1 file whose four blocks use only their two end colours (4-colour mode), so that every
// decoder gives the same bytes; the end colours differ per block.
vkiwriter::Image Dxt1Image() {
  vkiwriter::Image image;
  image.format = IMG_FORMAT_DXT1;
  image.width = image.height = kSize;
  // The file carries level 0 only, so it must say that it has no mipmaps; the no-picmip flag keeps
  // the texture detail settings from dropping that level.
  image.flags = IMAGE_FLAG_NOPICMIP | IMAGE_FLAG_NOMIPMAPS;
  // RGB565 pairs. DXT1 selects 4-colour mode when the first end is greater than the second as a
  // number, as 0xF800 > 0x001F, so a new pair must keep that order.
  const uint16_t ends[4][2] = {{0xF800, 0x001F}, {0x07E0, 0x0000}, {0xFFFF, 0x8410}, {0xFFE0, 0x07FF}};
  std::vector<uint8_t> blocks;
  for (int b = 0; b < 4; ++b) {
    // Two little-endian end colours, then one index byte per row with two bits per texel, the
    // leftmost texel in the lowest bits. 0x44 gives the indices 0 1 0 1, 0x11 gives 1 0 1 0, 0x50
    // gives 0 0 1 1 and 0x05 gives 1 1 0 0.
    const uint8_t block[8] = {uint8_t(ends[b][0]),
                              uint8_t(ends[b][0] >> 8),
                              uint8_t(ends[b][1]),
                              uint8_t(ends[b][1] >> 8),
                              0x44,
                              0x11,
                              0x50,
                              0x05};  // indices 0 and 1 in a pattern per row
    blocks.insert(blocks.end(), block, block + 8);
  }
  // Indexed by face, then level: one face with one level of 4 blocks x 8 = 32 bytes.
  image.levels = {{blocks}};
  return image;
}

vkiwriter::Image L8Image() {
  vkiwriter::Image image;
  image.format = IMG_FORMAT_LUMINANCE;
  image.width = image.height = kSize;
  image.flags = IMAGE_FLAG_NOPICMIP | IMAGE_FLAG_NOMIPMAPS;
  std::vector<uint8_t> texels(kSize * kSize);
  // The values run 1, 5, 9 up to 63 * 4 + 1 = 253, so they fit a byte and no two texels are equal:
  // a shifted or swapped texel shows up.
  for (int i = 0; i < kSize * kSize; ++i) texels[i] = static_cast<uint8_t>(i * 4 + 1);
  image.levels = {{texels}};
  return image;
}

// What a draw of the image should give: RGBA rows top down.
std::vector<uint8_t> ExpectedPixels(const vkiwriter::Image &image) {
  const std::vector<uint8_t> &level = image.levels[0][0];
  std::vector<uint8_t> rgba(kSize * kSize * 4);
  if (image.format == IMG_FORMAT_DXT1) {
    // A fatal ASSERT returns void and can't be used in a function with a result, so a failed
    // decode is recorded here and the caller still gets a buffer of the full size.
    EXPECT_TRUE(Image_DecodeDxtLevel(IMG_FORMAT_DXT1, level.data(), level.size(), kSize, kSize, rgba.data()));
  } else {
    // A sampled L8 texel gives its luminance in red, green and blue, with alpha at full.
    for (int i = 0; i < kSize * kSize; ++i)
      rgba[i * 4] = rgba[i * 4 + 1] = rgba[i * 4 + 2] = level[i], rgba[i * 4 + 3] = 255;
  }
  return rgba;
}

// Fixture that joins the material files with image files held in memory. SetUp writes the files
// but makes no texture device: each test creates its GpuDevice first and then hands it to
// UseDevice.
class ImageDraw : public MaterialFiles {
 protected:
  void SetUp() override {
    // The core set-up starts from an empty registry: it goes before the material files register
    // the renderer's dvars.
    SpineTestInitCore();
    MaterialFiles::SetUp();
    R_ResetImageGlobals();
    imageGlobals.source = &source;
    files["statemaps/default.sm"] = PassthroughStateMap();
    // The position is a row vector on the left of a row_major matrix. The texture coordinate
    // leaves at location 5, where the pixel shader takes it in.
    files["shaders/sampled_vs"] = R"(
layout(std140, binding = 0) uniform VertexConsts { layout(row_major) mat4 worldViewProjectionMatrix; };
layout(location = 0) in vec4 position;
layout(location = 5) in vec2 texcoord;
layout(location = 5) out vec2 outTexcoord;
void vs_main() { gl_Position = position * worldViewProjectionMatrix; outTexcoord = texcoord; }
)";
    files["shaders/sampled_ps"] = R"(
layout(set = 1, binding = 1) uniform sampler2D colorMap;
layout(location = 5) in vec2 inTexcoord;
layout(location = 0) out vec4 fragColor;
void ps_main() { fragColor = texture(colorMap, inTexcoord); }
)";
    // Ties the shader's colorMap sampler to the material texture of the same name; without this
    // line the draw would have no texture from the material to bind.
    files["techniques/sampled.tech"] =
        "{\n  stateMap default;\n  vertexShader 3.0 sampled_vs { }\n  pixelShader 3.0 sampled_ps\n  {\n"
        "    colorMap = material.colorMap;\n  }\n"
        "  vertex.position = code.position;\n  vertex.texcoord[0] = code.texcoord[0];\n}\n";
    files["techsets/sampled.techset"] = "\"unlit\": sampled;\n";
    source.files["images/dxt1.vki"] = WriteOrDie(Dxt1Image());
    source.files["images/lum.vki"] = WriteOrDie(L8Image());
    // One material per image, named after it: "sampled_dxt1" and "sampled_lum" are the names the
    // tests register.
    for (const char *image : {"dxt1", "lum"}) {
      RawMaterial raw;
      raw.name = std::string("sampled_") + image;
      raw.techset = "sampled";
      raw.textures.push_back({"colorMap", image, 0x61, 2});  // nearest, no mipmaps, clamped
      files["materials/" + raw.name] = raw.Build();
    }
  }
  // The globals are reset while the device pointer is still set, and the pointer is cleared before
  // the texture device it names is destroyed.
  void TearDown() override {
    R_ResetImageGlobals();
    imageGlobals.device = nullptr;
    textures.reset();
    MaterialFiles::TearDown();
  }
  // Starts a run on the given device: earlier materials are dropped so that registering the same
  // name loads it again. The source is set after the reset, and imageGlobals only borrows the
  // texture device that the fixture owns. With decodeBlocks set, compressed levels are decoded on
  // the CPU even where the device has BC formats.
  void UseDevice(GpuDevice *device, bool decodeBlocks) {
    Material_Shutdown();
    R_ResetImageGlobals();
    imageGlobals.source = &source;
    textures = std::make_unique<r_gpu_texture_device_t>(device, decodeBlocks);
    imageGlobals.device = textures.get();
  }
  static std::vector<r_vertex_t> Quad() { return TexturedQuad(); }
  MemorySource source;
  std::unique_ptr<r_gpu_texture_device_t> textures;
};

TEST_F(ImageDraw, NullBackendKeepsTheUploadsAndBindsTheMaterialsTexture) {
  gpu_null_script_t script;
  for (bool decode : {false, true}) {
    // Set before the instance is made from the script. On the second pass BC1 is missing, so the
    // texture device has to decode by itself although UseDevice is given false.
    script.adapters[0].textureFormats[GPU_TEX_BC1] = !decode;  // a device without BC formats
    auto instance = Gpu_CreateNullInstance(&script);
    std::unique_ptr<GpuDevice> device = MakeDevice(instance.get(), kSize, kSize);
    ASSERT_NE(device, nullptr);
    UseDevice(device.get(), false);
    // Drops what was recorded earlier, so that the one draw below is the only entry in
    // drawTextures.
    script.textures.clear();
    script.drawTextures.clear();
    material_t *dxt = Material_Register("sampled_dxt1", 0);
    material_t *lum = Material_Register("sampled_lum", 0);
    ASSERT_NE(dxt->techniqueSet, nullptr) << LogText();
    const gfx_image_t *dxtImage = Image_FromRecord(dxt->textureTable[0].u.image);
    const gfx_image_t *lumImage = Image_FromRecord(lum->textureTable[0].u.image);
    ASSERT_NE(dxtImage, nullptr);
    ASSERT_NE(lumImage, nullptr);
    const auto &dxtRecord = script.textures.at(dxtImage->texture);
    EXPECT_EQ(dxtRecord.desc.format, decode ? GPU_TEX_RGBA8 : GPU_TEX_BC1);
    // The key is face, then level. With BC1 the 32 block bytes arrive as they are in the file;
    // without it the level is 8 x 8 x 4 = 256 decoded bytes.
    EXPECT_EQ(dxtRecord.levels.at({0, 0}), decode ? ExpectedPixels(Dxt1Image()) : Dxt1Image().levels[0][0]);
    const auto &lumRecord = script.textures.at(lumImage->texture);
    EXPECT_EQ(lumRecord.desc.format, GPU_TEX_L8);
    EXPECT_EQ(lumRecord.levels.at({0, 0}), L8Image().levels[0][0]);
    const std::vector<r_vertex_t> quad = Quad();
    ASSERT_EQ(R_DrawMaterial(device.get(), device->BackBuffer(), dxt, TECHNIQUE_UNLIT, quad.data(), 6), GPU_OK);
    ASSERT_EQ(script.drawTextures.size(), 1u);
    ASSERT_EQ(script.drawTextures[0].size(), 1u);
    const gpu_texture_binding_t &bound = script.drawTextures[0][0];
    EXPECT_EQ(bound.stage, 0);
    EXPECT_EQ(bound.texture, dxtImage->texture);
    EXPECT_EQ(bound.sampler.filter, 0);
    EXPECT_EQ(bound.sampler.mip, 0);
    EXPECT_TRUE(bound.sampler.clampU && bound.sampler.clampV && !bound.sampler.clampW);
    // The shaders and images are given back while the device is alive, and only then are the live
    // textures counted.
    R_ReleaseDeviceShaders(device.get());
    R_ShutdownImages();
    EXPECT_EQ(script.liveTextures, 0) << "the image shutdown gives every texture back";
    EXPECT_EQ(Image_FromRecord(dxt->textureTable[0].u.image), nullptr) << "materials forget the records";
    // The device ends with this pass of the loop, so the texture device built on it goes first.
    textures.reset();
    imageGlobals.device = nullptr;
  }
}

// A fast-file load definition: level count, flags, size, format, resourceSize, then the pixels.
std::vector<uint8_t> LoadDefinition(int levels, int w, int h, uint32_t format, uint32_t resourceSize, size_t bytes) {
  // The vector starts zeroed, so the flags byte and the high bytes of the sizes stay 0. A level
  // count of 0 asks for the whole chain down to 1 x 1.
  std::vector<uint8_t> def(IMAGE_LOAD_DEF_HEADER + bytes);
  def[0] = static_cast<uint8_t>(levels);
  // Only the low byte of each size is written, so width and height must stay below 256; the
  // largest used here is 64.
  def[2] = static_cast<uint8_t>(w), def[4] = static_cast<uint8_t>(h), def[6] = 1;
  memcpy(&def[8], &format, 4);
  memcpy(&def[12], &resourceSize, 4);
  // Each pixel byte holds its own offset (modulo 256), so a level's content tells where in the
  // definition it was read.
  for (size_t i = 0; i < bytes; ++i) def[IMAGE_LOAD_DEF_HEADER + i] = static_cast<uint8_t>(i);
  return def;
}

TEST_F(ImageDraw, FastFileImagesAreMadeOnTheDeviceAndGoWithTheirRecords) {
  gpu_null_script_t script;
  auto instance = Gpu_CreateNullInstance(&script);
  std::unique_ptr<GpuDevice> device = MakeDevice(instance.get(), kSize, kSize);
  ASSERT_NE(device, nullptr);
  image_t loose{};
  loose.name = "before";
  loose.raw[0] = 3;
  const std::vector<uint8_t> chain = LoadDefinition(0, 4, 4, R_FMT_L8, 21, 21);  // 16 + 4 + 1 bytes
  // UseDevice has not run yet, so there is no texture device to load into.
  Image_LoadFromFastFile(&loose, chain.data());
  EXPECT_EQ(Image_FromRecord(&loose), nullptr) << "no image system: no record";
  UseDevice(device.get(), false);
  R_InitBuiltinImages(&source);
  // The built-ins hold textures of their own; later counts are taken relative to this one.
  const int builtins = script.liveTextures;
  image_t images[3] = {};
  const std::vector<uint8_t> defs[3] = {chain, LoadDefinition(0, 4, 4, R_FMT_L8, 0, 0),
                                        LoadDefinition(0, 4, 4, R_FMT_L8, 20, 20)};  // no pixels; short
  for (int i = 0; i < 3; ++i) {
    // All three share a name, yet each image_t gets a record of its own: the checks below find
    // different textures behind them.
    images[i].name = "ff";
    images[i].raw[0] = 3;
    Image_LoadFromFastFile(&images[i], defs[i].data());
    ASSERT_NE(Image_FromRecord(&images[i]), nullptr) << i;
  }
  const gfx_image_t *made = Image_FromRecord(&images[0]);
  const auto &levels = script.textures.at(made->texture).levels;
  ASSERT_EQ(levels.size(), 3u);
  EXPECT_EQ(levels.at({0, 2}), std::vector<uint8_t>{20}) << "the smallest level is the last byte";
  EXPECT_EQ(made->width, 4);
  const uint32_t white = Image_FindInHash("$white")->texture;
  EXPECT_EQ(Image_FromRecord(&images[1])->texture, white) << "no pixels yet: the default texture";
  EXPECT_EQ(Image_FromRecord(&images[2])->texture, white) << "a definition that does not match its levels";
  // Only the first definition made a texture; the other two hold references to the one of
  // "$white".
  EXPECT_EQ(script.liveTextures, builtins + 1);
  for (image_t &image : images) Image_Release(&image);
  EXPECT_EQ(script.liveTextures, builtins) << "the shared default keeps its other references";
  EXPECT_EQ(images[0].texture, nullptr);
  Image_Release(&images[0]);  // a second release does nothing
  EXPECT_EQ(Image_FromRecord(&images[0]), nullptr);
  R_ShutdownImages();
  EXPECT_EQ(script.liveTextures, 0);
}

// An upload the device refuses is handled as a failed lock: the texture goes and the default
// texture stands in; the next image loads again.
TEST_F(ImageDraw, ARefusedUploadLeavesTheDefaultTexture) {
  gpu_null_script_t script;
  auto instance = Gpu_CreateNullInstance(&script);
  std::unique_ptr<GpuDevice> device = MakeDevice(instance.get(), kSize, kSize);
  ASSERT_NE(device, nullptr);
  UseDevice(device.get(), false);
  R_InitBuiltinImages(&source);
  const uint32_t white = Image_FindInHash("$white")->texture;
  const int live = script.liveTextures;
  // Built-in uploads have already been counted, so the number is relative: the next upload, the
  // one of "lum", is refused, and the one after it goes through.
  script.failUpdateAt = script.updateAttempts + 1;
  const gfx_image_t *refused = Image_Register("lum", 2, 2, &source);
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(refused->texture, white);
  EXPECT_EQ(script.liveTextures, live) << "the half-made texture was released";
  const gfx_image_t *loaded = Image_Register("dxt1", 2, 2, &source);
  ASSERT_NE(loaded, nullptr);
  EXPECT_NE(loaded->texture, white);
  R_ShutdownImages();
  EXPECT_EQ(script.liveTextures, 0);
}

// A fast-file water image has no pixels: a dynamic L8 texture the water update fills level by level.
TEST_F(ImageDraw, FastFileWaterImagesAreDynamicTexturesTheWaterUpdateFills) {
  gpu_null_script_t script;
  auto instance = Gpu_CreateNullInstance(&script);
  std::unique_ptr<GpuDevice> device = MakeDevice(instance.get(), kSize, kSize);
  ASSERT_NE(device, nullptr);
  UseDevice(device.get(), false);
  image_t image{};
  image.name = "water";
  image.raw[0] = 3;
  // The track byte decides the outcome: a definition without pixels and without this track gets
  // the default texture, as in the fast-file test above.
  image.raw[30] = IMAGE_TRACK_WATER;
  const std::vector<uint8_t> def = LoadDefinition(0, 64, 64, R_FMT_L8, 0, 0);
  Image_LoadFromFastFile(&image, def.data());
  gfx_image_t *record = Image_FromRecord(&image);
  ASSERT_NE(record, nullptr);
  ASSERT_NE(record->texture, 0u);
  // A reference into the script's records, so the levels that R_BindWaterMap uploads later are
  // visible through it.
  const auto &texture = script.textures.at(record->texture);
  EXPECT_TRUE(texture.desc.dynamic);
  EXPECT_EQ(texture.desc.format, GPU_TEX_L8);
  EXPECT_EQ(texture.desc.width, 64u);
  EXPECT_EQ(texture.desc.levels, 7u);
  // One amplitude and one frequency per texel of the 64 x 64 map. The water map only points at
  // these vectors, so they must outlive the call.
  std::vector<fft_complex_t> amplitudes(64 * 64, fft_complex_t{1.0f, 0.5f});
  std::vector<float> frequencies(64 * 64, 0.25f);
  water_map_t water{0.0f, amplitudes.data(), frequencies.data(), 64, 64, record};
  std::atomic<int> busy{0};
  ASSERT_TRUE(R_BindWaterMap(&water, 1.5f, true, &busy));
  ASSERT_EQ(texture.levels.size(), 7u) << "64 x 64 down to 1 x 1";
  EXPECT_EQ(texture.levels.at({0, 6}).size(), 1u);
  Image_Release(&image);
  R_ShutdownImages();
  EXPECT_EQ(script.liveTextures, 0);
}

// The database thread makes and fills its zones' images while the main thread makes its own, on one
// texture device (the thread stage runs this under the race checker).
TEST(TextureDeviceThreads, TwoThreadsMakeFillAndReleaseTexturesAtOnce) {
  gpu_null_script_t script;
  auto instance = Gpu_CreateNullInstance(&script);
  std::unique_ptr<GpuDevice> device = MakeDevice(instance.get(), 16, 16);
  ASSERT_NE(device, nullptr);
  r_gpu_texture_device_t textures(device.get());
  // Body of both threads. It has no test assertions: a failed step skips the count, and the totals
  // are checked after the join. Each thread writes its own counter and its own list of handles, so
  // the texture device is the only thing they share.
  auto work = [&](uint8_t fill, int *made) {
    std::vector<uint32_t> held;
    for (int i = 0; i < 100; ++i) {
      const uint32_t t = textures.CreateTexture(MAPTYPE_2D, 4, 4, 1, 1, R_FMT_A8R8G8B8, 0);
      if (!t) continue;
      int rowPitch = 0, slicePitch = 0;
      uint8_t *bytes = textures.Lock(t, 0, 0, &rowPitch, &slicePitch);
      if (!bytes) continue;
      // For a 2D level the slice pitch spans all its rows, any row padding included.
      memset(bytes, fill, static_cast<size_t>(slicePitch));
      if (!textures.Unlock(t, 0, 0)) continue;
      // Takes the count up and down once under contention; the reference from the creation
      // remains, so the texture lives until the final loop.
      textures.AddRef(t);
      textures.Release(t);
      held.push_back(t);
      ++*made;
    }
    for (uint32_t t : held) textures.Release(t);
  };
  int madeHere = 0, madeThere = 0;
  std::thread other(work, uint8_t{0x5a}, &madeThere);
  work(0xa5, &madeHere);
  // The join comes before the counters are read: madeThere belongs to the other thread until then.
  other.join();
  EXPECT_EQ(madeHere, 100);
  EXPECT_EQ(madeThere, 100);
  EXPECT_EQ(textures.LiveTextures(), 0);
}

// The expected rows fit a byte split into filter (bits 0 to 2), mip (bits 3 and 4) and one clamp
// bit each for u, v and w. 0x64 is 011 00 100: clamp u and v, no mip, filter value 4, which gives
// filter 2. 0x18 has both mip bits set and still gives mip 0.
TEST(SamplerState, BytesBecomeSamplers) {
  struct row_t {
    uint8_t state, filter, mip, u, v, w;
  };
  const row_t rows[] = {{0x01, 0, 0, 0, 0, 0}, {0x0A, 1, 1, 0, 0, 0}, {0x12, 1, 2, 0, 0, 0}, {0x13, 2, 2, 0, 0, 0},
                        {0x64, 2, 0, 1, 1, 0}, {0xE5, 0, 0, 1, 1, 1}, {0x18, 0, 0, 0, 0, 0}, {0x20, 0, 0, 1, 0, 0}};
  for (const row_t &r : rows) {
    const gpu_sampler_t s = R_SamplerForState(r.state);
    // The cast prints the state as a number; a uint8_t would be streamed as a character.
    EXPECT_EQ(s.filter, r.filter) << int(r.state);
    EXPECT_EQ(s.mip, r.mip) << int(r.state);
    EXPECT_EQ(s.clampU, r.u) << int(r.state);
    EXPECT_EQ(s.clampV, r.v) << int(r.state);
    EXPECT_EQ(s.clampW, r.w) << int(r.state);
  }
}

TEST_F(ImageDraw, VulkanDrawsDxt1AndL8TexelsAndTheCpuDecodeMatches) {
  std::string whyNot;
  std::unique_ptr<GpuInstance> instance = ValidatedVulkanInstance(&whyNot);
  if (!instance) VK_NO_VULKAN_DEVICE(whyNot);
  // The count is taken relative to this point.
  const int messagesBefore = Gpu_ValidationMessageCount();
  {
    // The inner scope destroys the device before the messages are checked, so those from its
    // teardown count too.
    std::unique_ptr<GpuDevice> device = MakeDevice(instance.get(), kSize, kSize);
    ASSERT_NE(device, nullptr);
    if (!device->Caps().textureFormats[GPU_TEX_BC1]) std::printf("note: no BC formats here; both runs decode\n");
    gpu_image_t target = 0;
    ASSERT_EQ(device->CreateImage(kSize, kSize, GPU_FORMAT_RGBA8, 1, &target), GPU_OK);
    struct run_t {
      const char *material;
      bool decodeBlocks;
      vkiwriter::Image image;
    };
    // The DXT1 file runs twice, as BC1 blocks and decoded on the CPU, against the same expected
    // pixels.
    const run_t runs[] = {
        {"sampled_dxt1", false, Dxt1Image()}, {"sampled_dxt1", true, Dxt1Image()}, {"sampled_lum", false, L8Image()}};
    for (const run_t &run : runs) {
      UseDevice(device.get(), run.decodeBlocks);
      material_t *m = Material_Register(run.material, 0);
      ASSERT_NE(m->techniqueSet, nullptr) << LogText();
      ASSERT_NE(Image_FromRecord(m->textureTable[0].u.image), nullptr);
      const std::vector<uint8_t> pixels = DrawAndReadBack(device.get(), target, m, Quad());
      const std::vector<uint8_t> want = ExpectedPixels(run.image);
      ASSERT_EQ(pixels.size(), want.size());
      for (size_t p = 0; p < pixels.size(); ++p)
        ASSERT_EQ(pixels[p], want[p]) << run.material << (run.decodeBlocks ? " decoded" : "") << " pixel " << p / 4
                                      << " channel " << p % 4;
      // Everything made for this run goes before the next UseDevice, while the device is still
      // there.
      R_ReleaseDeviceShaders(device.get());
      R_ResetImageGlobals();
      textures.reset();
      imageGlobals.device = nullptr;
    }
    // Texel 0 of block 0 has index 0, the end colour 0xF800. This shows that the expected pixels
    // are not simply an empty buffer.
    EXPECT_EQ(ExpectedPixels(Dxt1Image())[0], 255) << "block 0 starts with full red";
    device->DestroyImage(target);
  }
  for (const std::string &message : Gpu_ValidationMessages()) ADD_FAILURE() << message;
  EXPECT_EQ(Gpu_ValidationMessageCount(), messagesBefore);
}
}  // namespace
