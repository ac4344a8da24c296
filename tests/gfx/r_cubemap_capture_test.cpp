// Cube-map shots on a device: the command renders and captures six faces from the back buffer and
// writes their TGA files into the per-user folder; bad sizes, names and back buffers write nothing.
#include <gtest/gtest.h>

#include "fixtures/fs_fixture.h"
#include "fixtures/spine_test_support.h"
#include "gfx/gfx_public.h"
#include "gfx/r_cubemap_shot.h"
#include "gfx/r_image.h"
#include "platform/gpu/gpu_public.h"
#include "universal/universal_public.h"

namespace {
struct render_t {
  GpuDevice *device;
  int faces = 0;
  int sizeSeen = -1;  // the face size the renderer gave out while the face was drawn
};
// Each face's view is a clear to its own grey: face k is 40 k.
void RenderFace(int face, void *data) {
  auto *r = static_cast<render_t *>(data);
  ++r->faces;
  r->sizeSeen = R_CubemapShotSize();
  const float grey = static_cast<float>(face * 40) / 255.0f;
  const float colour[4] = {grey, grey * 0.5f, 0.0f, 1.0f};
  r->device->Clear(r->device->BackBuffer(), colour);
}

class CubemapCapture : public testing::Test {
 protected:
  void SetUp() override {
    SpineTestInitCore();
    sandbox.WriteBaseArchive();
    sandbox.Start();
    instance = Gpu_CreateNullInstance(&script);
    gpu_device_params_t params;
    params.width = params.height = 8;
    ASSERT_EQ(instance->CreateDevice(params, &device), GPU_OK);
    render.device = device.get();
  }
  void Run(const char *command) {
    Cmd_TokenizeString(command);
    R_CubemapShotCommand(device.get(), RenderFace, &render);
    Cmd_EndTokenizedString();
  }
  std::string UserFile(const char *name) const { return sandbox.user + "/main/env/" + name; }
  vkfixture::FsSandbox sandbox;
  gpu_null_script_t script;
  std::unique_ptr<GpuInstance> instance;
  std::unique_ptr<GpuDevice> device;
  render_t render{nullptr};
};

TEST_F(CubemapCapture, SixFacesAreCapturedAndWrittenUnderTheUserFolder) {
  Run("cubemapShot 4 room fresnel 1 1.5");
  EXPECT_EQ(render.faces, 6);
  // Each face's view is made at the shot's size; once the shot is over there is none.
  EXPECT_EQ(render.sizeSeen, 4);
  EXPECT_EQ(R_CubemapShotSize(), 0);
  const char *suffixes[6] = {"_rt", "_lf", "_bk", "_ft", "_up", "_dn"};
  for (int face = 1; face <= 6; ++face) {
    const std::string name = std::string("room") + suffixes[face - 1] + ".tga";
    ASSERT_TRUE(vkfixture::FileExists(UserFile(name.c_str()))) << name;
    EXPECT_FALSE(vkfixture::FileExists(sandbox.base + "/main/env/" + name)) << "never the base folder";
    const std::string file = vkfixture::ReadWholeFile(UserFile(name.c_str()));
    ASSERT_EQ(file.size(), 18u + 4 * 4 * 4);
    EXPECT_EQ(file[2], 2);
    EXPECT_EQ(file[12], 4);
    EXPECT_EQ(file[14], 4);
    EXPECT_EQ(file[16], 32);
    // B, G, R of the face's own clear colour, then the Fresnel alpha of that pixel's direction.
    cubemap_face_t expected(4 * 4 * 4);
    for (size_t p = 0; p < expected.size(); p += 4) {
      expected[p] = 0;
      expected[p + 1] = static_cast<uint8_t>(face * 20);
      expected[p + 2] = static_cast<uint8_t>(face * 40);
      expected[p + 3] = 255;
    }
    const std::vector<uint8_t> tga = R_CubemapShotTga(expected, face, 4, 1.0f, 1.5f);
    EXPECT_EQ(file, std::string(tga.begin(), tga.end())) << name;
  }
}

TEST_F(CubemapCapture, BadSizesNamesAndBackBuffersWriteNothing) {
  struct case_t {
    const char *command;
    int faces;  // faces rendered before it gave up
  };
  const case_t cases[] = {{"cubemapShot 3 a", 0},        {"cubemapShot 2048 a", 0},
                          {"cubemapShot 4", 0},          {"cubemapShot 4 a lighting 1 1", 0},
                          {"cubemapShot 16 big", 1},  // larger than the 8 x 8 back buffer
                          {"cubemapShot 4 ../escape", 6}};
  for (const case_t &c : cases) {
    render.faces = 0;
    Run(c.command);
    EXPECT_EQ(render.faces, c.faces) << c.command;
    EXPECT_EQ(R_CubemapShotSize(), 0) << c.command;
  }
  EXPECT_FALSE(vkfixture::FileExists(UserFile("big_rt.tga")));
  EXPECT_FALSE(vkfixture::FileExists(sandbox.user + "/main/escape_rt.tga"));
  EXPECT_FALSE(vkfixture::FileExists(sandbox.user + "/escape_rt.tga"));
  // Failed captures leave no face behind for the next shot.
  for (int face = 0; face < 6; ++face) EXPECT_TRUE(R_CubemapShotFaces()[face].empty());
}
TEST(ProbeCubeImage, EveryFaceAndLevelOfTheProbeReachesTheTexture) {
  SpineTestInitCore();
  R_ResetImageGlobals();
  r_recording_texture_device_t textures;
  imageGlobals.device = &textures;
  cubemap_face_t shots[CUBEMAP_SHOT_FACES];
  for (int f = 0; f < CUBEMAP_SHOT_FACES; ++f)
    shots[f].assign(PROBE_SHOT_EDGE * PROBE_SHOT_EDGE * 4, uint8_t(30 * f + 10));
  probe_cube_t probe;
  R_CubemapShotToProbe(shots, &probe);
  gfx_image_t *image = Image_Alloc("probe", IMAGE_TRACK_FILE, 0, 0);
  ASSERT_TRUE(R_CreateProbeCubeImage(image, probe, PROBE_LEVELS));
  const auto *texture = textures.Find(image->texture);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->mapType, MAPTYPE_CUBE);
  EXPECT_EQ(texture->width, PROBE_EDGE);
  ASSERT_EQ(texture->data.size(), size_t(CUBEMAP_SHOT_FACES * PROBE_LEVELS));
  for (int f = 0; f < CUBEMAP_SHOT_FACES; ++f)
    for (int level = 0; level < PROBE_LEVELS; ++level) {
      const size_t bytes = size_t(PROBE_EDGE >> level) * (PROBE_EDGE >> level) * 4;
      const uint8_t *at = probe.data.data() + probe.levelOffsets[f][level];
      EXPECT_EQ(texture->data.at({f, level}), std::vector<uint8_t>(at, at + bytes)) << f << " " << level;
    }
  // A device that cannot mip cube maps gets level 0 only; a bad level count nothing.
  textures.canMipCubemaps = false;
  gfx_image_t *flat = Image_Alloc("probe_flat", IMAGE_TRACK_FILE, 0, 0);
  ASSERT_TRUE(R_CreateProbeCubeImage(flat, probe, PROBE_LEVELS));
  EXPECT_EQ(textures.Find(flat->texture)->data.size(), size_t(CUBEMAP_SHOT_FACES));
  EXPECT_FALSE(R_CreateProbeCubeImage(Image_Alloc("probe_bad", IMAGE_TRACK_FILE, 0, 0), probe, 0));
  R_ResetImageGlobals();
  imageGlobals.device = nullptr;
}
}  // namespace
