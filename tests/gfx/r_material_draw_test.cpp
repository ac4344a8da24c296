// Drawing a material through the GPU interface: the null device's log, and on the real backend a
// material whose pixel shader returns a literal constant draws exactly that colour.
#include <functional>

#include "fixtures/vulkan_required.h"
#include "gfx/r_material_fixture.h"
#include "gfx/rb_state.h"

namespace {
class MaterialDraw : public MaterialFiles {
 protected:
  void SetUp() override {
    MaterialFiles::SetUp();
    files["statemaps/default.sm"] = PassthroughStateMap();
    files["shaders/draw_vs"] = kVertexShader;
    files["shaders/literal_ps"] = R"(
layout(std140, set = 1, binding = 0) uniform PixelConsts { vec4 litColor; };
layout(location = 2) in vec4 inColor;
layout(location = 0) out vec4 fragColor;
void ps_main() { fragColor = litColor + inColor * 0.0; }
)";
    files["techniques/literal.tech"] =
        "{\n  stateMap default;\n  vertexShader 3.0 draw_vs { }\n  pixelShader 3.0 literal_ps\n  {\n"
        "    litColor = float4( 0.25, 0.5, 0.75, 1 );\n  }\n"
        "  vertex.position = code.position;\n  vertex.color[0] = code.color;\n}\n";
    files["techsets/literal.techset"] = "\"unlit\": literal;\n";
    files["techniques/tinted.tech"] =
        "{\n  stateMap default;\n  vertexShader 3.0 draw_vs { }\n  pixelShader 3.0 literal_ps\n  {\n"
        "    litColor = material.litColor;\n  }\n"
        "  vertex.position = code.position;\n  vertex.color[0] = code.color;\n}\n";
    files["techsets/tinted.techset"] = "\"unlit\": tinted;\n";
    RawMaterial raw;
    raw.name = "literal";
    raw.techset = "literal";
    raw.state[0] = 0x18004800;  // colour and alpha write, no culling, no blending, alpha test off
    files["materials/literal"] = raw.Build();
  }
  // Two triangles over the target from x = -1 to `right`, at depth z.
  static std::vector<r_vertex_t> Quad(float z = 0.5f, float right = 1.0f) {
    const float corners[6][2] = {{-1, -1}, {right, -1}, {right, 1}, {-1, -1}, {right, 1}, {-1, 1}};
    std::vector<r_vertex_t> v(6);
    for (int i = 0; i < 6; ++i)
      v[i] = {{corners[i][0], corners[i][1], z, 1.0f}, {255, 255, 255, 255}, {0, 0}, {0, 0, 0, 0}};
    return v;
  }
  // A material of the tinted technique with its colour and second state word.
  void Tinted(const char *name, float r, float g, float b, uint32_t state1) {
    RawMaterial raw;
    raw.name = name;
    raw.techset = "tinted";
    raw.state[1] = state1;
    raw.constants.push_back({"litColor", {r, g, b, 1.0f}});
    files[std::string("materials/") + name] = raw.Build();
  }
};

TEST_F(MaterialDraw, NullDeviceCreatesShadersOnceAndDrawsWithThePassState) {
  gpu_null_script_t script;
  std::unique_ptr<GpuInstance> instance = Gpu_CreateNullInstance(&script);
  std::unique_ptr<GpuDevice> device = MakeDevice(instance.get(), 8, 8);
  ASSERT_NE(device, nullptr);
  material_t *m = Material_Register("literal", 0);
  ASSERT_NE(m->techniqueSet, nullptr) << LogText();
  const std::vector<r_vertex_t> quad = Quad();
  ASSERT_EQ(R_DrawMaterial(device.get(), device->BackBuffer(), m, TECHNIQUE_UNLIT, quad.data(), 6), GPU_OK);
  ASSERT_EQ(R_DrawMaterial(device.get(), device->BackBuffer(), m, TECHNIQUE_UNLIT, quad.data(), 6), GPU_OK);
  EXPECT_EQ(script.shadersCreated, 2);
  int draws = 0;
  for (const std::string &line : script.log) draws += line == "Draw 6 vertices state 18004800 00000002";
  EXPECT_EQ(draws, 2);
  // A technique type the set lacks draws nothing.
  EXPECT_EQ(R_DrawMaterial(device.get(), device->BackBuffer(), m, TECHNIQUE_LIT, quad.data(), 6), GPU_ERROR);
  R_ReleaseDeviceShaders(device.get());
  EXPECT_EQ(script.liveShaders, 0);
}

TEST_F(MaterialDraw, VulkanDrawsTheLiteralColour) {
  std::string whyNot;
  std::unique_ptr<GpuInstance> instance = ValidatedVulkanInstance(&whyNot);
  if (!instance) VK_NO_VULKAN_DEVICE(whyNot);
  const int messagesBefore = Gpu_ValidationMessageCount();
  {
    std::unique_ptr<GpuDevice> device = MakeDevice(instance.get(), 32, 16);
    ASSERT_NE(device, nullptr);
    gpu_image_t target = 0;
    ASSERT_EQ(device->CreateImage(32, 16, GPU_FORMAT_RGBA8, 1, &target), GPU_OK);
    material_t *m = Material_Register("literal", 0);
    ASSERT_NE(m->techniqueSet, nullptr) << LogText();
    const std::vector<uint8_t> pixels = DrawAndReadBack(device.get(), target, m, Quad());
    ASSERT_EQ(pixels.size(), 32u * 16u * 4u);
    const int want[4] = {64, 128, 191, 255};  // 0.25, 0.5, 0.75, 1 in unsigned normalised bytes
    for (size_t p = 0; p < pixels.size(); p += 4)
      for (int c = 0; c < 4; ++c) ASSERT_NEAR(pixels[p + c], want[c], 1) << "pixel " << p / 4 << " channel " << c;
    R_ReleaseDeviceShaders(device.get());
    device->DestroyImage(target);
  }
  EXPECT_EQ(Gpu_ValidationMessageCount(), messagesBefore);
  for (const std::string &message : Gpu_ValidationMessages()) ADD_FAILURE() << message;
}
// Vertex inputs per vertex format: a mapping of texcoord[1] has none in formats 0, 1, 2 and 14 and
// inputs in every other; inputs come in stream order with the format's offsets and types.
TEST(VertexInputs, EachFormatDescribesTheMappedSourcesOrNone) {
  material_vertex_decl_t decl{};
  const uint8_t mappings[3][2] = {{9, 13}, {5, 6}, {0, 0}};  // blendweight, texcoord[1], position
  decl.raw[0] = 3;
  for (int i = 0; i < 3; ++i) decl.raw[4 + 2 * i] = mappings[i][0], decl.raw[5 + 2 * i] = mappings[i][1];
  std::vector<gpu_vertex_attr_t> attrs;
  for (int format = 0; format < MATERIAL_VERTEX_FORMAT_COUNT; ++format) {
    // Blendweight is in formats 2-13 only; texcoord[1] in 3-13, 15 and 16.
    const bool expected = format >= 3 && format <= 13;
    EXPECT_EQ(R_VertexInputs(&decl, format, &attrs), expected) << format;
    EXPECT_EQ(attrs.empty(), !expected) << format;
  }
  decl.raw[0] = 2;
  decl.raw[4] = 5, decl.raw[5] = 6, decl.raw[6] = 0, decl.raw[7] = 0;  // texcoord[1], position
  for (int format : {0, 1, 2, 14}) EXPECT_FALSE(R_VertexInputs(&decl, format, &attrs)) << format;
  for (int format : {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16})
    EXPECT_TRUE(R_VertexInputs(&decl, format, &attrs)) << format;
  ASSERT_TRUE(R_VertexInputs(&decl, 3, &attrs));
  ASSERT_EQ(attrs.size(), 2u);
  EXPECT_EQ(attrs[0].location, 0) << "stream 0 first";
  EXPECT_EQ(attrs[0].format, GPU_ATTR_FLOAT4);
  EXPECT_EQ(attrs[1].stream, 1);
  EXPECT_EQ(attrs[1].offset, 0);
  EXPECT_EQ(attrs[1].format, GPU_ATTR_FLOAT2);
  ASSERT_TRUE(R_VertexInputs(&decl, 16, &attrs));
  EXPECT_EQ(attrs[0].format, GPU_ATTR_UBYTE4) << "format 16 packs its position";
  decl.raw[0] = 1;
  decl.raw[4] = 2;  // texcoord[0]
  struct row_t {
    int format;
    uint16_t offset;
    gpu_attr_format_t type;
  };
  for (const row_t &r :
       {row_t{0, 20, GPU_ATTR_FLOAT2}, row_t{1, 20, GPU_ATTR_UBYTE4}, row_t{2, 20, GPU_ATTR_FLOAT4},
        row_t{14, 12, GPU_ATTR_FLOAT2}, row_t{15, 16, GPU_ATTR_UBYTE4}, row_t{16, 12, GPU_ATTR_UBYTE4}}) {
    ASSERT_TRUE(R_VertexInputs(&decl, r.format, &attrs));
    EXPECT_EQ(attrs[0].offset, r.offset) << r.format;
    EXPECT_EQ(attrs[0].format, r.type) << r.format;
  }
  EXPECT_FALSE(R_VertexInputs(&decl, MATERIAL_VERTEX_FORMAT_COUNT, &attrs));
}

// Depth and stencil from the passes' second state word on the real backend: a write with the test
// "less", a farther draw that fails, a nearer half that marks the stencil, and a draw with the depth
// test off that passes only where the stencil equals the reference.
TEST_F(MaterialDraw, VulkanDepthAndStencilFollowThePassState) {
  std::string whyNot;
  std::unique_ptr<GpuInstance> instance = ValidatedVulkanInstance(&whyNot);
  if (!instance) VK_NO_VULKAN_DEVICE(whyNot);
  const int messagesBefore = Gpu_ValidationMessageCount();
  Tinted("near_red", 1, 0, 0, GFXS1_DEPTHWRITE | GFXS1_DEPTHTEST_LESS);
  Tinted("far_green", 0, 1, 0, GFXS1_DEPTHWRITE | GFXS1_DEPTHTEST_LESS);
  Tinted("marking_blue", 0, 0, 1,
         GFXS1_DEPTHTEST_LESS | GFXS1_STENCIL_FRONT_ENABLE | 2u << GFXS1_STENCIL_FRONT_PASS_SHIFT |
             7u << GFXS1_STENCIL_FRONT_FUNC_SHIFT);  // replace where drawn, always
  Tinted("masked_white", 1, 1, 1,
         GFXS1_DEPTHTEST_DISABLE | GFXS1_STENCIL_FRONT_ENABLE | 2u << GFXS1_STENCIL_FRONT_FUNC_SHIFT);  // equal
  {
    std::unique_ptr<GpuDevice> device = MakeDevice(instance.get(), 16, 16);
    ASSERT_NE(device, nullptr);
    gpu_image_t target = 0, depth = 0, small = 0;
    ASSERT_EQ(device->CreateImage(16, 16, GPU_FORMAT_RGBA8, 1, &target), GPU_OK);
    ASSERT_EQ(device->CreateImage(16, 16, GPU_FORMAT_D24S8, 1, &depth), GPU_OK);
    ASSERT_EQ(device->CreateImage(8, 8, GPU_FORMAT_D24S8, 1, &small), GPU_OK);
    const auto draw = [&](const char *name, float z, float right, gpu_image_t depthTarget,
                          gpu_image_t colour = ~0u) {
      material_t *m = Material_Register(name, 0);
      EXPECT_NE(m->techniqueSet, nullptr) << LogText();
      const std::vector<r_vertex_t> quad = Quad(z, right);
      return R_DrawMaterial(device.get(), colour == ~0u ? target : colour, m, TECHNIQUE_UNLIT, quad.data(), 6,
                            R_DefaultCodeConstant, depthTarget, 1);
    };
    ASSERT_EQ(device->BeginFrame(), GPU_OK);
    const float black[4] = {0, 0, 0, 1};
    device->Clear(target, black);
    device->ClearDepthStencil(depth, 1.0f, 0);
    ASSERT_EQ(draw("near_red", 0.5f, 1.0f, depth), GPU_OK);
    ASSERT_EQ(draw("far_green", 0.7f, 1.0f, depth), GPU_OK);
    ASSERT_EQ(draw("marking_blue", 0.3f, 0.0f, depth), GPU_OK);
    ASSERT_EQ(draw("masked_white", 0.9f, 1.0f, depth), GPU_OK);
    EXPECT_EQ(draw("masked_white", 0.9f, 1.0f, small), GPU_ERROR) << "a depth target of another size";
    EXPECT_EQ(draw("masked_white", 0.9f, 1.0f, target), GPU_ERROR) << "a colour image as depth target";
    ASSERT_EQ(device->Present(), GPU_OK);
    std::vector<uint8_t> pixels;
    uint32_t w = 0, h = 0;
    ASSERT_EQ(device->ReadBack(target, &pixels, &w, &h), GPU_OK);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        const uint8_t *p = &pixels[(y * w + x) * 4];
        const bool left = x < w / 2;
        ASSERT_EQ(p[0], 255) << x << "," << y;
        ASSERT_EQ(p[1], left ? 255 : 0) << x << "," << y << (left ? ": the stencil passes" : ": green is behind");
        ASSERT_EQ(p[2], left ? 255 : 0) << x << "," << y;
      }
    // A draw without a colour target writes depth alone, which later draws test against.
    ASSERT_EQ(device->BeginFrame(), GPU_OK);
    device->Clear(target, black);
    device->ClearDepthStencil(depth, 1.0f, 0);
    ASSERT_EQ(draw("near_red", 0.2f, 0.0f, depth, 0), GPU_OK) << "the left half, depth only";
    ASSERT_EQ(draw("far_green", 0.5f, 1.0f, depth), GPU_OK);
    ASSERT_EQ(device->Present(), GPU_OK);
    ASSERT_EQ(device->ReadBack(target, &pixels, &w, &h), GPU_OK);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        const uint8_t *p = &pixels[(y * w + x) * 4];
        ASSERT_EQ(p[0], 0) << x << "," << y << ": the depth-only draw wrote no colour";
        ASSERT_EQ(p[1], x < w / 2 ? 0 : 255) << x << "," << y;
      }
    R_ReleaseDeviceShaders(device.get());
    device->DestroyImage(small);
    device->DestroyImage(depth);
    device->DestroyImage(target);
  }
  EXPECT_EQ(Gpu_ValidationMessageCount(), messagesBefore);
  for (const std::string &message : Gpu_ValidationMessages()) ADD_FAILURE() << message;
}
// The same passes through the back end's state cache and batch rings on the real backend: blending,
// the depth test whatever the order, the scissor rectangle and the stencil cut where they must, and
// the alpha test keeps what passes.
class CachedDraw : public MaterialDraw {
 protected:
  void TearDown() override {
    gfxRenderTargets[R_RENDERTARGET_FRAME_BUFFER] = {};
    R_InitDeviceState(&gfxCmdBufState, nullptr);
    MaterialDraw::TearDown();
  }
  // The material's passes over `quad` (six vertices), drawn as the batch draws.
  void Draw(const char *name, const std::vector<r_vertex_t> &quad) {
    material_t *m = Material_Register(name, 0);
    ASSERT_NE(m->techniqueSet, nullptr) << LogText();
    memcpy(tess.verts, quad.data(), sizeof(r_vertex_t) * 6);
    for (int i = 0; i < 6; ++i) tess.indices[i] = static_cast<uint16_t>(i);
    gfxCmdBufState.material = m;
    gfxCmdBufState.techType = TECHNIQUE_UNLIT;
    gfxCmdBufState.technique = Material_GetTechnique(m, TECHNIQUE_UNLIT);
    gfx_draw_args_t args{6, 2, 0};
    args.baseIndex = R_UploadBatchIndices(2, tess.indices);
    R_DrawTechnique(args, &gfxCmdBufSourceState, &gfxCmdBufState);
  }
  void Blended(const char *name, float r, float g, float b, float a, uint32_t state0) {
    RawMaterial raw;
    raw.name = name;
    raw.techset = "tinted";
    raw.state[0] = state0;
    raw.constants.push_back({"litColor", {r, g, b, a}});
    files[std::string("materials/") + name] = raw.Build();
  }
};

TEST_F(CachedDraw, VulkanBlendDepthScissorAndStencilThroughTheStateCache) {
  std::string whyNot;
  std::unique_ptr<GpuInstance> instance = ValidatedVulkanInstance(&whyNot);
  if (!instance) VK_NO_VULKAN_DEVICE(whyNot);
  const int messagesBefore = Gpu_ValidationMessageCount();
  // The skipped-draw count is the back end's frame's: this case's frames start it afresh.
  R_BeginBackEndFrame();
  const uint32_t base = GFXS0_COLORWRITE_RGB | GFXS0_COLORWRITE_ALPHA | GFXS0_ATEST_DISABLE | GFXS0_CULL_NONE;
  Blended("opaque_red", 0.8f, 0.2f, 0.2f, 1, base);
  Blended("quarter_blue", 0, 0, 1, 0.25f, base | GFXS_BLEND_SRCALPHA | GFXS_BLEND_INVSRCALPHA << 4 | 1u << 8);
  Tinted("near_red", 1, 0, 0, GFXS1_DEPTHWRITE | GFXS1_DEPTHTEST_LESS);
  Tinted("far_green", 0, 1, 0, GFXS1_DEPTHWRITE | GFXS1_DEPTHTEST_LESS);
  Tinted("marking", 0, 0, 0,
         GFXS1_DEPTHTEST_DISABLE | GFXS1_STENCIL_FRONT_ENABLE | 2u << GFXS1_STENCIL_FRONT_PASS_SHIFT |
             7u << GFXS1_STENCIL_FRONT_FUNC_SHIFT);  // replace, always
  Tinted("masked_white", 1, 1, 1,
         GFXS1_DEPTHTEST_DISABLE | GFXS1_STENCIL_FRONT_ENABLE | 2u << GFXS1_STENCIL_FRONT_FUNC_SHIFT);  // equal
  {
    std::unique_ptr<GpuDevice> device = MakeDevice(instance.get(), 16, 16);
    ASSERT_NE(device, nullptr);
    gpu_image_t target = 0, depth = 0;
    ASSERT_EQ(device->CreateImage(16, 16, GPU_FORMAT_RGBA8, 1, &target), GPU_OK);
    ASSERT_EQ(device->CreateImage(16, 16, GPU_FORMAT_D24S8, 1, &depth), GPU_OK);
    gfxRenderTargets[R_RENDERTARGET_FRAME_BUFFER] = {nullptr, target, depth, 16, 16, false, false};
    R_InitCmdBufSourceState(&gfxCmdBufSourceState);
    RB_InitBackEndStateIfNeeded(device.get());
    R_SetRenderTarget(R_RENDERTARGET_FRAME_BUFFER, &gfxCmdBufSourceState, &gfxCmdBufState);
    const auto frame = [&](const std::function<void()> &draws) {
      std::vector<uint8_t> pixels;
      uint32_t w = 0, h = 0;
      EXPECT_EQ(device->BeginFrame(), GPU_OK);
      const float black[4] = {0, 0, 0, 1};
      R_ClearScreenInternal(black, device.get(), 7, 1.0f, 0);
      draws();
      EXPECT_EQ(device->Present(), GPU_OK);
      EXPECT_EQ(device->ReadBack(target, &pixels, &w, &h), GPU_OK);
      return pixels;
    };
    // Source-alpha blending of two known colours.
    std::vector<uint8_t> px = frame([&] {
      Draw("opaque_red", Quad(0.5f));
      Draw("quarter_blue", Quad(0.5f));
    });
    ASSERT_EQ(px.size(), 16u * 16u * 4u);
    for (int at : {0, 8 * 16 + 8, 255}) {
      EXPECT_NEAR(px[at * 4 + 0], 153, 1) << at;
      EXPECT_NEAR(px[at * 4 + 1], 38, 1) << at;
      EXPECT_NEAR(px[at * 4 + 2], 102, 1) << at;
    }
    const size_t blendPipelines = Gpu_PipelineCount(device.get());
    // The nearer quad stays whichever comes first.
    for (bool nearFirst : {true, false}) {
      px = frame([&] {
        if (nearFirst) Draw("near_red", Quad(0.2f));
        Draw("far_green", Quad(0.8f));
        if (!nearFirst) Draw("near_red", Quad(0.2f));
      });
      EXPECT_EQ(px[0], 255) << nearFirst;
      EXPECT_EQ(px[1], 0) << nearFirst;
    }
    // The scissor rectangle (the left half) and the stencil (marked in the top half) cut.
    px = frame([&] {
      device->SetRenderState(GPU_RS_SCISSORTESTENABLE, 1);
      device->SetScissorRect(0, 0, 8, 16);
      Draw("opaque_red", Quad(0.5f));
      device->SetRenderState(GPU_RS_SCISSORTESTENABLE, 0);
      device->SetRenderState(GPU_RS_STENCILREF, 1);
      std::vector<r_vertex_t> top = Quad(0.5f);
      for (r_vertex_t &v : top) v.xyzw[1] = v.xyzw[1] < 0 ? 0.0f : v.xyzw[1];  // y from 0 up: the top half
      Draw("marking", top);
      Draw("masked_white", Quad(0.5f));
    });
    for (uint32_t y = 0; y < 16; ++y)
      for (uint32_t x = 0; x < 16; ++x) {
        const uint8_t *p = &px[(y * 16 + x) * 4];
        const bool marked = y < 8, left = x < 8;
        const int want[3] = {marked ? 255 : left ? 204 : 0, marked ? 255 : left ? 51 : 0, marked ? 255 : left ? 51 : 0};
        for (int c = 0; c < 3; ++c) ASSERT_NEAR(p[c], want[c], 1) << x << "," << y << " channel " << c;
      }
    // Depth, stencil and cull are the device's dynamic state: four depth and stencil variants of
    // one technique take at most one pipeline more.
    EXPECT_LE(Gpu_PipelineCount(device.get()), blendPipelines + 1);
    // The alpha test keeps the pixels whose written alpha passes it.
    struct AlphaCase {
      const char *name;
      uint32_t test;
      float alpha;
      bool drawn;
    };
    const uint32_t gt0 = 1u << GFXS0_ATEST_SHIFT, lt128 = 2u << GFXS0_ATEST_SHIFT, ge128 = 3u << GFXS0_ATEST_SHIFT;
    const AlphaCase alphaCases[] = {
        {"atest_ge_low", ge128, 0.25f, false}, {"atest_ge_high", ge128, 0.75f, true},
        {"atest_lt_high", lt128, 0.75f, false}, {"atest_lt_low", lt128, 0.25f, true},
        {"atest_gt_zero", gt0, 0.0f, false},    {"atest_gt_some", gt0, 0.25f, true},
        {"atest_off", GFXS0_ATEST_DISABLE, 0.0f, true},
    };
    for (const AlphaCase &c : alphaCases) {
      Blended(c.name, 0.8f, 0.2f, 0.2f, c.alpha, (base & ~GFXS0_ATEST_DISABLE) | c.test);
      px = frame([&] { Draw(c.name, Quad(0.5f)); });
      EXPECT_NEAR(px[8 * 16 * 4 + 32], c.drawn ? 204 : 0, 1) << c.name;
    }
    EXPECT_EQ(R_SkippedDrawCount(), 0);
    R_ReleaseDeviceShaders(device.get());
    device->DestroyImage(depth);
    device->DestroyImage(target);
  }
  EXPECT_EQ(Gpu_ValidationMessageCount(), messagesBefore);
  for (const std::string &message : Gpu_ValidationMessages()) ADD_FAILURE() << message;
}
}  // namespace
