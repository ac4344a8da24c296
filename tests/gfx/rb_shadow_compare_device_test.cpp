// Shadow maps read as depth textures through the device's comparison sampler, on the real backend:
// a caster's depth drawn into the left half of a depth-stencil image and copied into a depth
// texture answers 1 where the reference depth is not beyond it and 0 where it is, each comparison
// as asked, and the lit shaders' filtered lookup blends the answers of the two texels at the
// caster's edge.
#include <gtest/gtest.h>

#include <cstring>

#include "fixtures/vulkan_required.h"
#include "gfx/r_material_fixture.h"

namespace {
constexpr uint32_t kSize = 16;

// A caster quad over the left half at depth 0.25; the lookup's whole-target quad.
std::vector<float> Quad(float x0, float x1, float z) {
  const float corners[6][2] = {{x0, -1}, {x1, -1}, {x1, 1}, {x0, -1}, {x1, 1}, {x0, 1}};
  std::vector<float> v;
  for (const auto &c : corners) v.insert(v.end(), {c[0], c[1], z, 1});
  return v;
}

class ShadowCompareOnDevice : public MaterialFiles {
 protected:
  void SetUp() override {
    MaterialFiles::SetUp();
    Material_SetShaderLibrary({{"lib/shadowmap.glsl", vkfixture::ReadWholeFile(std::string(VK_SOURCE_DIR) +
                                                                              "/content/main/shaders/lib/shadowmap.glsl")}});
    files["shaders/cmp_vs"] = "layout(location = 0) in vec4 position;\nvoid vs_main() { gl_Position = position; }\n";
    files["shaders/cmp_caster_ps"] =
        "layout(location = 0) out vec4 fragColor;\nvoid ps_main() { fragColor = vec4(1.0); }\n";
    // parms: x the reference depth, y a shift of the read in texels along u, z 1 for the lit
    // shaders' filtered lookup (0: one comparison of the sampler's own).
    files["shaders/cmp_lookup_ps"] =
        "#include \"lib/shadowmap.glsl\"\n"
        "layout(std140, set = 1, binding = 0) uniform PixelConsts { vec4 parms; };\n"
        "layout(set = 1, binding = 1) uniform sampler2DShadow shadowMap;\n"
        "layout(location = 0) out vec4 fragColor;\n"
        "void ps_main() {\n"
        "  vec2 uv = (gl_FragCoord.xy + vec2(parms.y, 0.0)) / 16.0;\n"
        "  float lit = parms.z > 0.5 ? ShadowCompareFiltered(shadowMap, uv, parms.x)\n"
        "                            : texture(shadowMap, vec3(uv, parms.x));\n"
        "  fragColor = vec4(vec3(lit), 1.0);\n"
        "}\n";
  }
  gpu_shader_t Shader(GpuDevice *device, const char *name, bool pixel) {
    std::vector<uint32_t> words;
    EXPECT_TRUE(Material_CompileShader(name, pixel, pixel ? "ps_main" : "vs_main", pixel ? "ps_3_0" : "vs_3_0", &words))
        << LogText();
    gpu_shader_t shader = 0;
    EXPECT_EQ(device->CreateShader(pixel, words.data(), words.size(), &shader), GPU_OK) << name;
    return shader;
  }
};

TEST_F(ShadowCompareOnDevice, TheMapsDepthAnswersEachComparisonAndBlendsAtTheCastersEdge) {
  std::string whyNot;
  std::unique_ptr<GpuInstance> instance = ValidatedVulkanInstance(&whyNot);
  if (!instance) VK_NO_VULKAN_DEVICE(whyNot);
  const int messagesBefore = Gpu_ValidationMessageCount();
  {
    std::unique_ptr<GpuDevice> device = MakeDevice(instance.get(), kSize, kSize);
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->Caps().textureFormats[GPU_TEX_DEPTH]) << "depth textures on this device";
    const gpu_shader_t vs = Shader(device.get(), "cmp_vs", false), caster = Shader(device.get(), "cmp_caster_ps", true),
                       lookup = Shader(device.get(), "cmp_lookup_ps", true);
    ASSERT_FALSE(HasFailure());
    gpu_image_t colour = 0, depth = 0, target = 0;
    ASSERT_EQ(device->CreateImage(kSize, kSize, GPU_FORMAT_RGBA8, 1, &colour), GPU_OK);
    ASSERT_EQ(device->CreateImage(kSize, kSize, GPU_FORMAT_D24S8, 1, &depth), GPU_OK);
    ASSERT_EQ(device->CreateImage(kSize, kSize, GPU_FORMAT_RGBA8, 1, &target), GPU_OK);
    gpu_texture_desc_t desc;
    desc.format = GPU_TEX_DEPTH;
    desc.width = desc.height = kSize;
    gpu_texture_t map = 0;
    ASSERT_EQ(device->CreateTexture(desc, &map), GPU_OK);
    const std::vector<float> left = Quad(-1, 0, 0.25f), whole = Quad(-1, 1, 0.5f);
    gpu_buffer_t casterVerts = 0, lookupVerts = 0;
    ASSERT_EQ(device->CreateVertexBuffer(left.data(), left.size() * 4, &casterVerts), GPU_OK);
    ASSERT_EQ(device->CreateVertexBuffer(whole.data(), whole.size() * 4, &lookupVerts), GPU_OK);

    // The map: cleared to the far end, the caster's depth on the left half (columns 0-7).
    const float black[4] = {0, 0, 0, 1};
    ASSERT_EQ(device->BeginFrame(), GPU_OK);
    device->Clear(colour, black);
    device->ClearDepthStencil(depth, 1.0f, 0);
    gpu_draw_t draw;
    draw.target = colour;
    draw.depthTarget = depth;
    draw.vertexShader = vs, draw.pixelShader = caster;
    draw.stateBits[0] = 0x18000000;  // colour written, nothing blended, no culling
    draw.stateBits[1] = 0x1;         // depth tested (always passing) and written
    draw.attrs = {{0, GPU_ATTR_FLOAT4, 0}};
    draw.stride = 16;
    draw.vertices = casterVerts;
    draw.vertexCount = 6;
    ASSERT_EQ(device->Draw(draw), GPU_OK);
    ASSERT_EQ(device->CopyImageToTexture(depth, map), GPU_OK);
    ASSERT_EQ(device->Present(), GPU_OK);

    // Each case reads the map at the pixel's own texel (or half a texel to the right) against one
    // reference depth; the expected answers of the left half, the right half and column 7.
    const struct {
      const char *what;
      uint8_t compare, filter;
      float reference, shift;
      bool filtered;
      int leftHalf, rightHalf, column7;  // -1: between 0 and 255, not either
    } kCases[] = {
        {"less-or-equal behind the caster", 4, 1, 0.5f, 0, false, 0, 255, 0},
        {"less-or-equal in front of the caster", 4, 1, 0.1f, 0, false, 255, 255, 255},
        {"greater behind the caster", 5, 1, 0.5f, 0, false, 255, 0, 255},
        {"never", 1, 1, 0.5f, 0, false, 0, 0, 0},
        {"always", 8, 1, 0.5f, 0, false, 255, 255, 255},
        {"one nearest comparison at the edge", 4, 0, 0.5f, 0.5f, false, 0, 255, 255},
        {"filtered at the texels' centres", 4, 0, 0.5f, 0, true, 0, 255, 0},
        {"filtered at the edge", 4, 0, 0.5f, 0.5f, true, 0, 255, -1},
        {"filtered in front of the caster", 4, 0, 0.1f, 0.5f, true, 255, 255, 255},
    };
    for (const auto &c : kCases) {
      SCOPED_TRACE(c.what);
      ASSERT_EQ(device->BeginFrame(), GPU_OK);
      device->Clear(target, black);
      gpu_draw_t read;
      read.target = target;
      read.vertexShader = vs, read.pixelShader = lookup;
      read.stateBits[0] = 0x18000000;
      read.attrs = {{0, GPU_ATTR_FLOAT4, 0}};
      read.stride = 16;
      read.vertices = lookupVerts;
      read.vertexCount = 6;
      const float parms[4] = {c.reference, c.shift, c.filtered ? 1.0f : 0.0f, 0};
      read.pixelConsts.resize(sizeof(parms));
      memcpy(read.pixelConsts.data(), parms, sizeof(parms));
      gpu_texture_binding_t binding;
      binding.texture = map;
      binding.sampler.filter = binding.sampler.magFilter = c.filter;
      binding.sampler.clampU = binding.sampler.clampV = 1;
      binding.sampler.compare = c.compare;
      read.textures = {binding};
      ASSERT_EQ(device->Draw(read), GPU_OK);
      ASSERT_EQ(device->Present(), GPU_OK);
      std::vector<uint8_t> pixels;
      uint32_t w = 0, h = 0;
      ASSERT_EQ(device->ReadBack(target, &pixels, &w, &h), GPU_OK);
      ASSERT_EQ(pixels.size(), size_t{kSize} * kSize * 4);
      for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x) {
          const int got = pixels[(y * kSize + x) * 4];
          // With the shift, column 7 reads between its texel and column 8's; the last column
          // reads its own (clamped) texel either way.
          const int want = x == 7 && c.shift > 0 ? c.column7 : x < 8 ? c.leftHalf : c.rightHalf;
          if (want < 0) {
            EXPECT_GT(got, 60) << x << "," << y;
            EXPECT_LT(got, 195) << x << "," << y;
          } else {
            EXPECT_NEAR(got, want, 2) << x << "," << y;
          }
        }
    }
    device->WaitIdle();
    device->DestroyTexture(map);
    device->DestroyBuffer(casterVerts);
    device->DestroyBuffer(lookupVerts);
    for (gpu_image_t image : {colour, depth, target}) device->DestroyImage(image);
    for (gpu_shader_t shader : {vs, caster, lookup}) device->DestroyShader(shader);
  }
  EXPECT_EQ(Gpu_ValidationMessageCount(), messagesBefore) << (Gpu_ValidationMessages().empty()
                                                                   ? std::string()
                                                                   : Gpu_ValidationMessages().back());
}
}  // namespace
