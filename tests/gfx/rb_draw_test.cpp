// Issued 2-D frames on a device: the default content's "white" drawn through the executor, as
// draws on the null device and as pixels on the real backend.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures/gfx_text_fixture.h"
#include "fixtures/print_capture.h"
#include "fixtures/vulkan_required.h"
#include "gfx/gfx_device.h"
#include "gfx/r_cmds.h"
#include "gfx/r_image.h"
#include "gfx/r_material_fixture.h"
#include "gfx/rb_frame_target.h"
#include "gfx/rb_state.h"

namespace {
// The frame has 768 pixels, so the many-draws case can give each of its 700 one-pixel pictures a
// pixel of its own. A frame read back is expected to be 32 x 24 x 4 = 3072 bytes.
constexpr uint32_t kWidth = 32, kHeight = 24;

// The path is relative to the content's main directory in the source tree, so one string serves
// both as the key in `files` and as the place to read from.
std::string ContentFile(const std::string &path) {
  return vkfixture::ReadWholeFile(std::string(VK_SOURCE_DIR) + "/content/main/" + path);
}

// A case fills in `script` if it uses the null device, sets frame.instance, calls UseDevice and
// only then draws with Frame. The null instance keeps working from the script by pointer: cases
// clear its log and change its failures between frames. `script` is declared before `frame`, so it
// is also destroyed after it.
class Draw2D : public MaterialFiles {
 protected:
  void SetUp() override {
    SpineTestInitCore();
    MaterialFiles::SetUp();
    for (const char *path : {"statemaps/screen.sm", "techniques/screen.tech", "techsets/screen.techset",
                             "shaders/textured_ps", "shaders/default_vs"})
      files[path] = ContentFile(path);
    Material_SetShaderLibrary({{"lib/transform.glsl", ContentFile("shaders/lib/transform.glsl")}});
    // The two materials differ in nothing but their names. A switch from one to the other is
    // therefore purely a change of material, which is what splits a batch.
    for (const char *name : {"white", "white2"}) {
      RawMaterial raw;
      raw.name = name;
      raw.techset = "screen";
      raw.textures.push_back({"colorMap", "$white", 0x0A, 2});
      files[std::string("materials/") + name] = raw.Build();
    }
    // The command list and the logging switch outlive a fixture, so each case starts from an empty
    // list whatever the one before it left there.
    R_RewindCmdList(R_CurrentCmdList());
    RB_SetDrawLogging(false);
  }
  void TearDown() override {
    // The device goes while the material files and the script it was made from still exist; the
    // base class takes its own state down after that.
    frame.Release();
    MaterialFiles::TearDown();
  }
  // The device becomes the renderer's, drawing into a target of kWidth x kHeight.
  void UseDevice(std::unique_ptr<GpuDevice> device) {
    // Ownership of the device passes to `frame`. The material is registered after that, and the
    // check on its technique set stops a case from drawing with a material that did not load; the
    // log text then tells why.
    frame.Use(std::move(device), kWidth, kHeight);
    white = Material_Register("white", 0);
    ASSERT_NE(white->techniqueSet, nullptr) << LogText();
  }
  // Runs `draw` to add commands, then carries the frame through to its present: when this returns,
  // the null device's log already holds the frame's draws and its "Present" line.
  template <typename F>
  void Frame(F draw) {
    frame.Frame(draw);
  }
  std::vector<uint8_t> Pixels() { return frame.Pixels(); }
  gpu_null_script_t script;
  FrameTarget frame;
  material_t *white = nullptr;
};

TEST_F(Draw2D, NullDeviceDrawsOneBatchPerMaterialRun) {
  // The loop variable is a reference, so the script itself is changed, and this happens before the
  // instance is made from it.
  for (bool &renderable : script.adapters[0].formatRenderable) renderable = true;
  frame.instance = Gpu_CreateNullInstance(&script);
  UseDevice(MakeDevice(frame.instance.get(), kWidth, kHeight));
  material_t *white2 = Material_Register("white2", 0);
  // `pics` lists the materials in drawing order and `draws` the expected calls. A picture is 4
  // vertices and 6 indices and neighbours with the same material share a batch, so white, white2,
  // white2, white gives runs of 1, 2 and 1 pictures: 4, 8 and 4 vertices. With no pictures there
  // is no draw, but the frame is still presented.
  struct Case {
    std::vector<material_t *> pics;
    std::vector<std::string> draws;
  };
  const std::vector<Case> cases = {
      // Indexed draws out of the batch rings: the batch's vertices, then the indices drawn.
      {{white, white}, {"Draw 8 vertices 12 indices"}},
      {{white, white2}, {"Draw 4 vertices 6 indices", "Draw 4 vertices 6 indices"}},
      {{white, white2, white2, white},
       {"Draw 4 vertices 6 indices", "Draw 8 vertices 12 indices", "Draw 4 vertices 6 indices"}},
      {{}, {}},
  };
  for (const Case &c : cases) {
    // The script gathers lines for as long as the device lives, so without this a case would also
    // count the draws and presents of the cases before it.
    script.log.clear();
    Frame([&] {
      for (material_t *m : c.pics) R_AddCmdDrawStretchPic(1, 1, 4, 4, 0, 0, 1, 1, nullptr, m);
    });
    std::vector<std::string> calls;
    for (const std::string &line : script.log) {
      if (line.rfind("Draw ", 0) != 0) continue;
      // Two pieces of the logged line are joined: the text before " state" and the number after "
      // count ", which is 7 characters long. "Draw 8 vertices" and 12 become "Draw 8 vertices 12
      // indices". If the number ends the line, the search for the next space gives npos and substr
      // simply stops at the line's end.
      const size_t count = line.find(" count ");
      ASSERT_NE(count, std::string::npos) << line;
      calls.push_back(line.substr(0, line.find(" state")) + " " +
                      line.substr(count + 7, line.find(' ', count + 7) - count - 7) + " indices");
    }
    EXPECT_EQ(calls, c.draws) << c.pics.size() << " pictures";
    int presents = 0;
    for (const std::string &line : script.log) presents += line == "Present";
    EXPECT_EQ(presents, 1);
  }
}

// A triangle list's normals are packed into bytes: parts outside -1..1, or no number at all, are
// held at the byte's ends instead of leaving its range.
TEST_F(Draw2D, TriangleNormalsOutsideTheUnitRangeAreHeldAtTheBytesEnds) {
  for (bool &renderable : script.adapters[0].formatRenderable) renderable = true;
  frame.instance = Gpu_CreateNullInstance(&script);
  UseDevice(MakeDevice(frame.instance.get(), kWidth, kHeight));
  constexpr int kVertices = 3, kIndices = 3;
  // The bytes expected below fit 127 + 127 x n, rounded, with n held to -1..1: 2.0 gives 254, -2.0
  // gives 0, 0.0 gives 127 and 0.5 gives 190.5, so 191. NAN ends at 0, the lower end.
  const float normals[3 * kVertices] = {1e30f, -1e30f, NAN, 2.0f, -2.0f, 0.0f, 1.0f, -1.0f, 0.5f};
  Frame([&] {
    // The arrays follow the command's header directly: 40 bytes for each vertex, then 2 for each
    // index, here 120 + 6 = 126 bytes. The request is rounded up to a multiple of 4.
    const int bytes = static_cast<int>(sizeof(gfx_cmd_draw_triangles_t)) + 40 * kVertices + 2 * kIndices;
    auto *cmd = static_cast<gfx_cmd_draw_triangles_t *>(R_GetCommandBuffer(RC_DRAW_TRIANGLES, (bytes + 3) & ~3));
    ASSERT_NE(cmd, nullptr);
    cmd->material = R_CmdMaterialRef(white);
    cmd->techType = TECHNIQUE_UNLIT;
    cmd->vertexCount = kVertices;
    cmd->indexCount = kIndices;
    auto *base = reinterpret_cast<uint8_t *>(cmd + 1);
    // Zeroes every vertex part the case does not set, so that only the normals carry test values.
    memset(base, 0, 40 * kVertices + 2 * kIndices);
    // The arrays lie one after another, not interleaved by vertex. The first takes 16 bytes a
    // vertex, so the normals start at byte 48 and end at 84, and the indices start at 120.
    memcpy(base + 16 * kVertices, normals, sizeof(normals));
    const uint16_t indices[kIndices] = {0, 1, 2};
    memcpy(base + 40 * kVertices, indices, sizeof(indices));
  });
  const uint8_t expected[kVertices][4] = {{254, 0, 0, 63}, {254, 0, 127, 63}, {254, 0, 191, 63}};
  for (int v = 0; v < kVertices; ++v) {
    uint8_t packed[4];
    // The frame is over, but the batch's vertex array still holds what was last written to it, so
    // the packed normals can be read here without a look into the device's buffers.
    memcpy(packed, &tess.verts[v].normal, 4);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(packed[k], expected[v][k]) << "vertex " << v << " part " << k;
  }
}

// A frame of many more draws than one descriptor pool holds: every draw lands, each with its own
// constants out of the frame's uniform ring.
TEST_F(Draw2D, VulkanFramesOfManyDrawsDrawThemAll) {
  std::string whyNot;
  frame.instance = ValidatedVulkanInstance(&whyNot);
  if (!frame.instance) VK_NO_VULKAN_DEVICE(whyNot);
  // The count runs on across devices, so the case compares it with its value at the start instead
  // of with zero.
  const int messagesBefore = Gpu_ValidationMessageCount();
  UseDevice(MakeDevice(frame.instance.get(), kWidth, kHeight));
  material_t *white2 = Material_Register("white2", 0);
  constexpr int kPics = 700;
  // The second frame runs on the same device, so the descriptor pools and the uniform ring must
  // also serve a frame that follows a full one.
  for (int pass = 0; pass < 2; ++pass) {
    Frame([&] {
      for (int i = 0; i < kPics; ++i) {
        // Red carries the picture's number modulo 251, so it can be read back from a byte: in the
        // first frame picture 250 has red 250 and picture 251 starts again at 0.
        const float color[4] = {static_cast<float>((i + pass) % 251) / 255.0f, 0, 1, 1};
        // Alternating materials: one draw per picture.
        R_AddCmdDrawStretchPic(static_cast<float>(i % kWidth), static_cast<float>(i / kWidth), 1, 1, 0, 0, 1, 1,
                               color, i % 2 ? white2 : white);
      }
    });
    const std::vector<uint8_t> pixels = Pixels();
    int wrong = 0;
    for (int i = 0; i < kPics; ++i)
      if (std::abs(pixels[i * 4] - (i + pass) % 251) > 1 && wrong++ < 5) ADD_FAILURE() << "picture " << i;
    EXPECT_EQ(wrong, 0) << "frame " << pass;
  }
  // The device finishes its work before the messages are counted, so those about the last frame
  // are included.
  dx.device->WaitIdle();
  EXPECT_EQ(Gpu_ValidationMessageCount(), messagesBefore);
  for (const std::string &message : Gpu_ValidationMessages()) ADD_FAILURE() << message;
}

// A raw image command (no adder makes one) uses its texture only once it was made.
TEST_F(Draw2D, ARawImageIsUploadedOnlyWhenItsTextureWasMade) {
  for (bool &renderable : script.adapters[0].formatRenderable) renderable = true;
  frame.instance = Gpu_CreateNullInstance(&script);
  UseDevice(MakeDevice(frame.instance.get(), kWidth, kHeight));
  const uint8_t pixels[2 * 2 * 4] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  // The failing round runs first, so the second also shows that a failure leaves nothing behind
  // that would stop the next image from being drawn.
  for (bool fail : {true, false}) {
    script.log.clear();
    // The script counts texture attempts over the device's whole life, so the next one is the
    // current count plus one. Zero lets all of them succeed.
    script.failTextureAt = fail ? script.textureAttempts + 1 : 0;
    Frame([&] {
      auto *cmd = static_cast<gfx_cmd_draw_raw_image_t *>(R_GetCommandBuffer(RC_DRAW_RAW_IMAGE, 36));
      ASSERT_NE(cmd, nullptr);
      cmd->x = 1, cmd->y = 1, cmd->width = 4, cmd->height = 4, cmd->columns = 2, cmd->rows = 2;
      const uint8_t *p = pixels;
      // What goes into the command is the address of the pixels, not the pixels themselves, so the
      // array has to outlive the frame. It stands outside the loop for that reason.
      memcpy(cmd->pixels, &p, sizeof(p));
    });
    int creates = 0, updates = 0, destroys = 0;
    for (const std::string &line : script.log) {
      creates += line.rfind("CreateTexture", 0) == 0;
      updates += line.rfind("UpdateTexture", 0) == 0;
      destroys += line.rfind("DestroyTexture", 0) == 0;
    }
    // A failed attempt is logged as well, so both rounds show one create. Only the round that got
    // a texture uploads to it and destroys it again, all within the frame.
    EXPECT_EQ(creates, 1) << fail;
    EXPECT_EQ(updates, fail ? 0 : 1) << fail;
    EXPECT_EQ(destroys, fail ? 0 : 1) << fail;
  }
}

TEST_F(Draw2D, VulkanPicturesAndTextColourExactlyTheirPixels) {
  std::string whyNot;
  frame.instance = ValidatedVulkanInstance(&whyNot);
  if (!frame.instance) VK_NO_VULKAN_DEVICE(whyNot);
  const int messagesBefore = Gpu_ValidationMessageCount();
  UseDevice(MakeDevice(frame.instance.get(), kWidth, kHeight));
  const float color[4] = {0.2f, 0.4f, 0.6f, 1.0f};
  // Which pixels a frame colours: the rectangle's pixel centres, the cleared black elsewhere.
  auto expectRect = [&](const std::vector<uint8_t> &pixels, int x0, int y0, int x1, int y1, const char *what) {
    // Checked first, since the loops below index the bytes without another look at the size.
    ASSERT_EQ(pixels.size(), kWidth * kHeight * 4u);
    int wrong = 0;
    for (uint32_t y = 0; y < kHeight; ++y)
      for (uint32_t x = 0; x < kWidth; ++x) {
        // The rectangle is half open: x1 and y1 are the first column and row outside it. The
        // picture at 8,4 of 12 x 6 colours columns 8 to 19 and rows 4 to 9.
        const bool inside = static_cast<int>(x) >= x0 && static_cast<int>(x) < x1 && static_cast<int>(y) >= y0 &&
                            static_cast<int>(y) < y1;
        const uint8_t *p = &pixels[(y * kWidth + x) * 4];
        // The colour in bytes: 0.2, 0.4 and 0.6 times 255 are 51, 102 and 153. Alpha is not
        // compared.
        const int want[3] = {inside ? 51 : 0, inside ? 102 : 0, inside ? 153 : 0};
        for (int c = 0; c < 3; ++c)
          if (std::abs(p[c] - want[c]) > 1 && wrong++ < 5)
            ADD_FAILURE() << what << ": pixel " << x << "," << y << " channel " << c << " is " << int(p[c]);
      }
    EXPECT_EQ(wrong, 0) << what;
  };
  Frame([&] { R_AddCmdDrawStretchPic(8, 4, 12, 6, 0, 0, 1, 1, color, white); });
  expectRect(Pixels(), 8, 4, 20, 10, "a plain picture");
  // A quarter turn about the centre (14, 7): 6 wide and 12 high.
  Frame([&] { R_AddCmdDrawStretchPicRotate(8, 4, 12, 6, 90, color, white); });
  expectRect(Pixels(), 11, 1, 17, 13, "a rotated picture");
  // Text: every glyph of the test font is 6 x 8 pixels above the pen, 8 apart.
  TestFont font(white);
  // With the pen at 4.5, 16.5 the glyphs cover columns 4 to 9 and 12 to 17 of rows 8 to 15.
  Frame([&] { R_AddCmdDrawText("ab", R_TEXT_ALL_CHARS, &font.font, 4.5f, 16.5f, 1, 1, 0, color, 0); });
  const std::vector<uint8_t> text = Pixels();
  int inside = 0;
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) {
      // Blue is the strongest channel of the text's colour, and the cleared background has none of
      // it.
      const bool lit = text[(y * kWidth + x) * 4 + 2] > 0;
      const bool inBox = x >= 4 && x < 18 && y >= 8 && y < 16;
      if (lit) {
        EXPECT_TRUE(inBox) << "text outside its box at " << x << "," << y;
      }
      // Adds up the lit pixels of the whole frame. The box alone would let the gap in columns 10
      // and 11 be filled, and the count alone would let a glyph lie elsewhere; together they
      // settle it.
      inside += lit;
    }
  EXPECT_EQ(inside, 2 * 6 * 8) << "two glyphs of 6 x 8";
  dx.device->WaitIdle();
  EXPECT_EQ(Gpu_ValidationMessageCount(), messagesBefore);
  for (const std::string &message : Gpu_ValidationMessages()) ADD_FAILURE() << message;
}
// Matches at the start of a line only. A prefix that ends in a number needs a space after it, or
// buffer 1 would also match the lines of buffer 12.
std::vector<std::string> Lines(const std::vector<std::string> &log, const std::string &prefix) {
  std::vector<std::string> out;
  for (const std::string &line : log)
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  return out;
}

// Fills the batch with `count` vertices of one triangle list under "white".
void FillBatch(material_t *material, int count) {
  // This may draw the waiting batch and start a new one, which changes tess.vertexCount. It has to
  // come before the count is used as the place to write to.
  RB_CheckTessOverflow(material, count, 6);
  for (int i = 0; i < count; ++i) tess.verts[tess.vertexCount + i] = gfx_vertex_t{};
  const int v = tess.vertexCount;
  // Two triangles over the first four new vertices, sharing the edge from v + 1 to v + 2. There
  // are six indices whatever `count` is, so `count` must be at least 4. The largest index stays
  // below the batch limit and fits 16 bits.
  const uint16_t idx[6] = {uint16_t(v),     uint16_t(v + 1), uint16_t(v + 2),
                           uint16_t(v + 2), uint16_t(v + 1), uint16_t(v + 3)};
  memcpy(&tess.indices[tess.indexCount], idx, sizeof(idx));
  tess.vertexCount += count;
  tess.indexCount += 6;
}

TEST_F(Draw2D, BatchLimitsAndRingsWrapWithADiscard) {
  for (bool &renderable : script.adapters[0].formatRenderable) renderable = true;
  frame.instance = Gpu_CreateNullInstance(&script);
  UseDevice(MakeDevice(frame.instance.get(), kWidth, kHeight));
  Frame([&] { R_AddCmdDrawStretchPic(1, 1, 4, 4, 0, 0, 1, 1, nullptr, white); });
  // 5,450 vertices draw in one call; the 5,451st flushes the batch first.
  script.log.clear();
  // From here on the case calls the back end directly, outside a frame. The frame drawn above has
  // set up the state these calls draw with.
  RB_BeginSurface(white, TECHNIQUE_UNLIT);
  FillBatch(white, TESS_MAX_VERTICES);
  EXPECT_TRUE(Lines(script.log, "Draw ").empty());
  // The full batch leaves no room for four more vertices, so the overflow check draws the 5,450
  // first and the new four start the next batch.
  FillBatch(white, 4);
  ASSERT_EQ(Lines(script.log, "Draw ").size(), 1u);
  EXPECT_EQ(Lines(script.log, "Draw ")[0].rfind("Draw 5450 vertices", 0), 0u) << Lines(script.log, "Draw ")[0];
  EXPECT_EQ(tess.vertexCount, 4);
  RB_EndTessSurface();
  // A batch that does not fit in the rest of a ring is written at its start with a discard.
  gfxDynamicVertexRing.used = gfxDynamicVertexRing.total - 64;
  // Both rings are left with too little: 64 bytes for vertices that need 4 x 32 = 128, and 3 for a
  // batch of six indices.
  gfxDynamicIndexRing.used = gfxDynamicIndexRing.total - 3;
  script.log.clear();
  FillBatch(white, 4);
  RB_EndTessSurface();
  FillBatch(white, 4);
  RB_EndTessSurface();
  // Each batch writes its indices first and then its vertices. The first batch wraps both rings to
  // offset 0 with a discard; the second follows at 12 = 6 x 2 and at 128 without overwriting,
  // since there is room again.
  const std::vector<std::string> writes = Lines(script.log, "WriteBuffer");
  const std::string vb = std::to_string(gfxDynamicVertexRing.buffer), ib = std::to_string(gfxDynamicIndexRing.buffer);
  EXPECT_EQ(writes, (std::vector<std::string>{
                        "WriteBuffer " + ib + " offset 0 12 bytes discard",
                        "WriteBuffer " + vb + " offset 0 128 bytes discard",
                        "WriteBuffer " + ib + " offset 12 12 bytes no-overwrite",
                        "WriteBuffer " + vb + " offset 128 128 bytes no-overwrite",
                    }));
  // While the device is unusable nothing is copied; the vertex ring moves on, the index ring not.
  const uint32_t vertexUsed = gfxDynamicVertexRing.used, indexUsed = gfxDynamicIndexRing.used;
  script.cooperativeResults = {GPU_DEVICE_LOST, GPU_DEVICE_LOST};
  script.log.clear();
  FillBatch(white, 4);
  RB_EndTessSurface();
  EXPECT_TRUE(Lines(script.log, "WriteBuffer").empty());
  EXPECT_EQ(gfxDynamicVertexRing.used, vertexUsed + 128);
  EXPECT_EQ(gfxDynamicIndexRing.used, indexUsed);
  EXPECT_EQ(Lines(script.log, "Draw ").size(), 1u) << "the draw still runs";
}

TEST_F(Draw2D, AThreePassTechniqueDrawsTheUploadedVerticesThreeTimesWithItsStates) {
  const char *culls[3] = {"None", "Back", "Front"};
  std::string tech;
  for (int p = 0; p < 3; ++p) {
    std::string sm = ContentFile("statemaps/screen.sm");
    const std::string from = "cullFace\n{\n  default: None;";
    // If the state map no longer contained this text, find would give npos and replace would throw
    // std::out_of_range. A change to the content's layout therefore ends the case here instead of
    // testing three equal passes.
    sm.replace(sm.find(from), from.size(), std::string("cullFace\n{\n  default: ") + culls[p] + ";");
    files[std::string("statemaps/cull") + culls[p] + ".sm"] = sm;
    std::string pass = ContentFile("techniques/screen.tech");
    // 16 is the length of "stateMap screen;", so the whole statement is exchanged for one that
    // names this pass's own state map.
    pass.replace(pass.find("stateMap screen;"), 16, std::string("stateMap cull") + culls[p] + ";");
    // The three pass texts one after another make up a single technique, so one picture is drawn
    // by all three.
    tech += pass + "\n";
  }
  files["techniques/three.tech"] = tech;
  files["techsets/three.techset"] = "\"unlit\":\n  three;\n";
  RawMaterial raw;
  raw.name = "three";
  raw.techset = "three";
  raw.textures.push_back({"colorMap", "$white", 0x0A, 2});
  files["materials/three"] = raw.Build();
  for (bool &renderable : script.adapters[0].formatRenderable) renderable = true;
  frame.instance = Gpu_CreateNullInstance(&script);
  UseDevice(MakeDevice(frame.instance.get(), kWidth, kHeight));
  material_t *three = Material_Register("three", 0);
  ASSERT_NE(three->techniqueSet, nullptr) << LogText();
  script.log.clear();
  Frame([&] { R_AddCmdDrawStretchPic(1, 1, 4, 4, 0, 0, 1, 1, nullptr, three); });
  const std::vector<std::string> draws = Lines(script.log, "Draw ");
  ASSERT_EQ(draws.size(), 3u) << LogText();
  std::set<std::string> states;
  for (const std::string &d : draws) {
    // The logged line is cut at " indices": what stands before it describes the states and what
    // follows it the indices drawn. Three different front parts with one common rest mean the same
    // geometry under three states.
    states.insert(d.substr(0, d.find(" indices")));
    EXPECT_EQ(d.substr(d.find(" indices")), draws[0].substr(draws[0].find(" indices"))) << "the same vertices";
  }
  EXPECT_EQ(states.size(), 3u) << "each pass with its own states";
  // The new device's initial state culls nothing, so the first pass sends no cull mode.
  EXPECT_EQ(Lines(script.log, "SetRenderState CULLMODE"),
            (std::vector<std::string>{"SetRenderState CULLMODE 1", "SetRenderState CULLMODE 3",
                                      "SetRenderState CULLMODE 2"}));
  const std::string vb = std::to_string(gfxDynamicVertexRing.buffer);
  // The space after the buffer's number keeps a longer number with the same digits in front from
  // matching.
  EXPECT_EQ(Lines(script.log, "WriteBuffer " + vb + " ").size(), 1u) << "the vertices are uploaded once";
}

TEST_F(Draw2D, NormalMapsOffDrawWithTheIdentityNormalMap) {
  RawMaterial raw;
  raw.name = "bumpy";
  raw.techset = "screen";
  raw.textures.push_back({"colorMap", "$white", 0x0A, 2});
  // The normal map is deliberately "$white", so its own image and the identity map put in its
  // place can be told apart by name. The last value is the semantic that the loop below looks for.
  raw.textures.push_back({"normalMap", "$white", 0x0A, 5});
  files["materials/bumpy"] = raw.Build();
  for (bool &renderable : script.adapters[0].formatRenderable) renderable = true;
  frame.instance = Gpu_CreateNullInstance(&script);
  UseDevice(MakeDevice(frame.instance.get(), kWidth, kHeight));
  material_t *bumpy = Material_Register("bumpy", 0);
  ASSERT_GE(bumpy->textureCount, 2) << LogText();
  const material_texture_t *normal = nullptr, *colour = nullptr;
  // The conditional chooses which of the two pointers is assigned: semantic 5 goes to `normal`,
  // anything else to `colour`. The order of the table therefore does not matter.
  for (int i = 0; i < bumpy->textureCount; ++i)
    (bumpy->textureTable[i].semantic == 5 ? normal : colour) = &bumpy->textureTable[i];
  ASSERT_NE(normal, nullptr);
  ASSERT_NE(colour, nullptr);
  Dvar_SetIntFromSource(Dvar_FindVar("r_normalMap"), 0, DVAR_SOURCE_INTERNAL);
  // The flag is a global that the case raises by hand and lowers at the end, so that later cases
  // do not look up their textures under it.
  rg_textureOverride = true;
  EXPECT_EQ(R_MaterialTextureImage(bumpy, normal)->name, "$identitynormalmap");
  EXPECT_EQ(R_MaterialTextureImage(bumpy, colour)->name, "$white");
  Dvar_SetIntFromSource(Dvar_FindVar("r_normalMap"), 1, DVAR_SOURCE_INTERNAL);
  EXPECT_EQ(R_MaterialTextureImage(bumpy, normal)->name, "$white");
  rg_textureOverride = false;
}

TEST_F(Draw2D, ClearColourBlinksOnBit9OfTheClock) {
  const dvar_t *first = Dvar_FindVar("r_clearColor"), *second = Dvar_FindVar("r_clearColor2");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  float color[4];
  Dvar_SetIntFromSource(Dvar_FindVar("r_clear"), 0, DVAR_SOURCE_INTERNAL);  // never
  EXPECT_FALSE(R_GetClearColor(color));
  Dvar_SetIntFromSource(Dvar_FindVar("r_clear"), 2, DVAR_SOURCE_INTERNAL);  // blink
  // The clock is read on both sides of the call, and a try counts only if bit 9 was the same in
  // both. That bit turns every 512 ms, so a try that straddles a turn is rare and is simply
  // repeated.
  for (int tries = 0; tries < 10; ++tries) {
    const int before = Sys_Milliseconds();
    ASSERT_TRUE(R_GetClearColor(color));
    const int after = Sys_Milliseconds();
    if ((before ^ after) & 512) continue;  // the bit turned during the call
    // At 1000 ms the bit is set (1000 & 512 = 512), so the second colour is due; at 1100 ms it is
    // clear and the first one is.
    const dvar_t *want = (before & 512) ? second : first;
    EXPECT_FLOAT_EQ(color[0], want->current.color[0] / 255.0f);
    EXPECT_FLOAT_EQ(color[1], want->current.color[1] / 255.0f);
    EXPECT_FLOAT_EQ(color[3], 1.0f);
    break;
  }
}
// A pass the device cannot draw is skipped, said once a frame, and the frame goes on.
TEST_F(Draw2D, ADrawWithoutAPipelineIsSkippedWithOneMessageAFrame) {
  for (bool &renderable : script.adapters[0].formatRenderable) renderable = true;
  frame.instance = Gpu_CreateNullInstance(&script);
  UseDevice(MakeDevice(frame.instance.get(), kWidth, kHeight));
  material_t *white2 = Material_Register("white2", 0);
  gfxRenderTargets[R_RENDERTARGET_FRAME_BUFFER].depthStencil = 999;  // no such image: every draw fails
  // Two frames, because both the count of skipped draws and the "said already" state must start
  // afresh: each frame reports 2 skipped draws and one message, not 4 draws and a silent second
  // frame.
  for (int f = 0; f < 2; ++f) {
    PrintCapture prints;
    Frame([&] {
      R_AddCmdDrawStretchPic(1, 1, 4, 4, 0, 0, 1, 1, nullptr, white);
      R_AddCmdDrawStretchPic(1, 1, 4, 4, 0, 0, 1, 1, nullptr, white2);
    });
    EXPECT_EQ(R_SkippedDrawCount(), 2) << "frame " << f;
    const std::string text = prints.Text();
    size_t said = 0;
    for (size_t at = text.find("was skipped"); at != std::string::npos; at = text.find("was skipped", at + 1)) ++said;
    EXPECT_EQ(said, 1u) << text;
  }
  // The render target table is global, so the made-up handle is taken out before the device is
  // released.
  gfxRenderTargets[R_RENDERTARGET_FRAME_BUFFER].depthStencil = 0;
}

// The GPU wait polls until the event passes, and gives up with a warning on one that never does.
TEST_F(Draw2D, TheGpuWaitEndsOnTheAnswerOrOnItsTimeOut) {
  for (bool &renderable : script.adapters[0].formatRenderable) renderable = true;
  script.adapters[0].occlusionQueries = true;
  frame.instance = Gpu_CreateNullInstance(&script);
  UseDevice(MakeDevice(frame.instance.get(), kWidth, kHeight));
  ASSERT_EQ(dx.device->CreateQuery(&dx.eventQuery), GPU_OK);
  // Three polls find the event pending and the fourth finds it passed, hence the four "EventDone"
  // lines.
  script.eventPendingPolls = 3;
  ASSERT_EQ(dx.device->IssueEvent(dx.eventQuery), GPU_OK);
  script.log.clear();
  R_WaitForGpuQuery();
  EXPECT_EQ(Lines(script.log, "EventDone").size(), 4u);
  // A negative count keeps the event pending for good, so only the time limit can end the wait. It
  // runs on the real clock, which makes this half of the case last about a second.
  script.eventPendingPolls = -1;
  ASSERT_EQ(dx.device->IssueEvent(dx.eventQuery), GPU_OK);
  PrintCapture prints;
  const int start = Sys_Milliseconds();
  R_WaitForGpuQuery();
  EXPECT_GE(Sys_Milliseconds() - start, 900);
  EXPECT_NE(prints.Text().find("did not answer"), std::string::npos);
  dx.device->DestroyQuery(dx.eventQuery);
  // `dx` outlives the case, so the destroyed query's handle must not stay in it.
  dx.eventQuery = 0;
}
// A ring the device refuses to take the batch into ends in the lock-failure banner.
TEST_F(Draw2D, ARingWriteTheDeviceRefusesIsTheFatalLockError) {
  for (bool &renderable : script.adapters[0].formatRenderable) renderable = true;
  frame.instance = Gpu_CreateNullInstance(&script);
  UseDevice(MakeDevice(frame.instance.get(), kWidth, kHeight));
  Frame([&] { R_AddCmdDrawStretchPic(1, 1, 4, 4, 0, 0, 1, 1, nullptr, white); });
  // Throwing brings control out of RB_EndTessSurface and back to the case, where EXPECT_THROW
  // catches it.
  R_Platform().fatal = []() { throw std::runtime_error("fatal"); };
  R_ClearTrace();
  const gpu_buffer_t kept = gfxDynamicIndexRing.buffer;
  gfxDynamicIndexRing.buffer = 9999;  // no such buffer
  FillBatch(white, 4);
  EXPECT_THROW(RB_EndTessSurface(), std::runtime_error);
  // The exception left the flush half done. The real buffer is put back and the batch emptied by
  // hand, so that nothing later draws the leftover vertices or uses the false handle.
  gfxDynamicIndexRing.buffer = kept;
  tess.vertexCount = tess.indexCount = 0;
  R_ResetPlatform();
  bool banner = false;
  for (const std::string &line : R_Trace())
    banner |= line.find("DirectX failed a call to lock a vertex buffer or an index buffer") != std::string::npos;
  EXPECT_TRUE(banner);
}
// The gamma pass: the project's own technique over a copy of the finished frame.
class GammaPass : public Draw2D {
 protected:
  void SetUp() override {
    Draw2D::SetUp();
    for (const char *path : {"statemaps/replace.sm", "techniques/gamma.tech", "techsets/gamma.techset",
                             "shaders/gamma_ps"})
      files[path] = ContentFile(path);
    RawMaterial raw;
    raw.name = "gamma";
    raw.techset = "gamma";
    // The material names no textures of its own: the frame's copy and the ramp are supplied by the
    // gamma pass when it draws.
    files["materials/gamma"] = raw.Build();
  }
  void TearDown() override {
    // The dvar and the ramp outlive the fixture. Without the return to 1.0, frames of later cases
    // would get the extra pass as well.
    SetGamma(1.0f);
    Draw2D::TearDown();
  }
  // Hides the base's function and calls it first, because the gamma material, like the white one,
  // is registered once the device is in place.
  void UseDevice(std::unique_ptr<GpuDevice> device) {
    Draw2D::UseDevice(std::move(device));
    gamma = Material_Register("gamma", 0);
    ASSERT_NE(gamma->techniqueSet, nullptr) << LogText();
  }
  // Sets the dvar, builds the ramp from it and hands the ramp over at once. A case that wants to
  // see the change picked up at the present sets the dvar alone instead.
  static void SetGamma(float value) {
    Dvar_SetFloatFromSource(Dvar_FindVar("r_gamma"), value, DVAR_SOURCE_INTERNAL);
    uint16_t ramp[256];
    R_BuildGammaRamp(ramp);
    RB_SetGammaRamp(ramp);
  }
  material_t *gamma = nullptr;
};

TEST_F(GammaPass, NullDeviceDrawsTheFrameCopyThroughTheRampOnlyWhenItIsNotTheIdentity) {
  for (bool &renderable : script.adapters[0].formatRenderable) renderable = true;
  frame.instance = Gpu_CreateNullInstance(&script);
  UseDevice(MakeDevice(frame.instance.get(), kWidth, kHeight));
  // Draws a frame of one picture and returns the number of draws and of copies. The script's
  // records are cleared first and left in place afterwards, so the checks below can look at that
  // same frame.
  auto drawsAndCopies = [&] {
    script.log.clear();
    script.draws.clear();
    Frame([&] { R_AddCmdDrawStretchPic(1, 1, 4, 4, 0, 0, 1, 1, nullptr, white); });
    return std::make_pair(Lines(script.log, "Draw ").size(), Lines(script.log, "CopyImageToTexture ").size());
  };
  SetGamma(1.0f);
  EXPECT_EQ(drawsAndCopies(), std::make_pair(size_t{1}, size_t{0})) << "the identity costs nothing";
  SetGamma(2.0f);
  EXPECT_EQ(drawsAndCopies(), std::make_pair(size_t{2}, size_t{1}));
  // The copy of the frame buffer, then the whole target drawn once more, just before the present.
  const std::vector<std::string> copies = Lines(script.log, "CopyImageToTexture ");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].rfind("CopyImageToTexture " + std::to_string(frame.target) + " ", 0), 0u) << copies[0];
  ASSERT_EQ(script.draws.size(), 2u);
  // This refers into script.draws, which the next drawsAndCopies() clears, so it is read only
  // before that call.
  const gpu_draw_t &pass = script.draws[1];
  EXPECT_EQ(pass.target, frame.target);
  EXPECT_EQ(pass.vertexCount, 4u);
  EXPECT_EQ(pass.stateBits[0] & 0x700, 0u) << "no blending";
  EXPECT_EQ(script.log.back(), "Present");
  // The ramp texture holds entry i's value at byte i: gamma 2.0 maps grey 128 to 181.
  std::vector<uint8_t> ramp;
  // The ramp's texture is recognised by its size, 256 x 1, and by having had its first level
  // uploaded. Its 256 bytes mean one byte for each entry.
  for (const auto &t : script.textures)
    if (t.second.desc.width == 256 && t.second.desc.height == 1 && t.second.levels.count({0, 0}))
      ramp = t.second.levels.at({0, 0});
  ASSERT_EQ(ramp.size(), 256u);
  EXPECT_EQ(ramp[0], 0);
  EXPECT_EQ(ramp[128], 181);
  EXPECT_EQ(ramp[255], 255);
  // The frame's two samplers read the copy and the ramp.
  ASSERT_GE(pass.textures.size(), 2u);
  EXPECT_NE(pass.textures[0].texture, pass.textures[1].texture);
  // A second frame uploads nothing again while the ramp stays.
  drawsAndCopies();
  EXPECT_TRUE(Lines(script.log, "UpdateTexture ").empty());
}

TEST_F(GammaPass, ARampIsSetAfterThePresentOnlyWhenTheDvarsChangedAndGammaApplies) {
  for (bool &renderable : script.adapters[0].formatRenderable) renderable = true;
  frame.instance = Gpu_CreateNullInstance(&script);
  UseDevice(MakeDevice(frame.instance.get(), kWidth, kHeight));
  const dvar_t *value = Dvar_FindVar("r_gamma"), *ignore = Dvar_FindVar("r_ignorehwgamma");
  ASSERT_NE(value, nullptr);
  ASSERT_NE(ignore, nullptr);
  const bool keptSupport = vidConfig.deviceSupportsGamma;
  struct Case {
    const char *what;
    bool supports, ignoreHw;
    // The expected 16-bit entry for grey 128. The identity gives 128 x 257 = 32896; gamma 2.0
    // gives sqrt(128 / 255) x 65535, which rounds to 46431.
    uint16_t entry128;
  };
  const Case cases[] = {
      {"gamma applies", true, false, 46431},
      {"without device gamma", false, false, 128 * 257},
      {"with r_ignorehwgamma", true, true, 128 * 257},
  };
  for (const Case &c : cases) {
    // Brings the ramp back to the identity for each case, so that an entry left by the case before
    // cannot pass for a new one. The dvar set to 2.0 below then waits for the present.
    SetGamma(1.0f);
    vidConfig.deviceSupportsGamma = c.supports;
    Dvar_SetBoolFromSource(ignore, c.ignoreHw, DVAR_SOURCE_INTERNAL);
    Dvar_SetFloatFromSource(value, 2.0f, DVAR_SOURCE_INTERNAL);
    EXPECT_EQ(RB_GammaRamp()[128], 128 * 257) << c.what << ": nothing before the frame's present";
    // An empty frame is enough, as it still presents, and the ramp is looked at after that.
    Frame([] {});
    EXPECT_EQ(RB_GammaRamp()[128], c.entry128) << c.what;
    // The flags are cleared in all three cases, even where the ramp stays as it was, so a change
    // that does not apply is not looked at again in each frame.
    EXPECT_FALSE(value->modified) << c.what;
    EXPECT_FALSE(ignore->modified) << c.what;
  }
  Dvar_SetBoolFromSource(ignore, false, DVAR_SOURCE_INTERNAL);
  // vidConfig is global and is given back the value it had before the cases.
  vidConfig.deviceSupportsGamma = keptSupport;
}

TEST_F(GammaPass, VulkanGammaTwoShowsGrey128As181) {
  std::string whyNot;
  frame.instance = ValidatedVulkanInstance(&whyNot);
  if (!frame.instance) VK_NO_VULKAN_DEVICE(whyNot);
  const int messagesBefore = Gpu_ValidationMessageCount();
  UseDevice(MakeDevice(frame.instance.get(), kWidth, kHeight));
  const float grey[4] = {128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 1.0f};
  const float dark[4] = {64 / 255.0f, 32 / 255.0f, 0, 1.0f};
  // Returns a pointer into the vector it is given. With a temporary, as at the end of this case,
  // the value has to be read within the same expression.
  auto pixel = [&](const std::vector<uint8_t> &pixels, int x, int y) { return &pixels[(y * kWidth + x) * 4]; };
  SetGamma(2.0f);
  // The dark picture covers columns 20 to 27 and rows 10 to 17 over the grey, so pixel 24,14 shows
  // the dark colour and pixel 2,2 the grey one.
  Frame([&] {
    R_AddCmdDrawStretchPic(0, 0, kWidth, kHeight, 0, 0, 1, 1, grey, white);
    R_AddCmdDrawStretchPic(20, 10, 8, 8, 0, 0, 1, 1, dark, white);
  });
  const std::vector<uint8_t> pixels = Pixels();
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(pixel(pixels, 2, 2)[c], 181, 1) << "channel " << c;
  // round(sqrt(64 / 255) x 255) = 128, round(sqrt(32 / 255) x 255) = 90, 0 stays 0.
  EXPECT_NEAR(pixel(pixels, 24, 14)[0], 128, 1);
  EXPECT_NEAR(pixel(pixels, 24, 14)[1], 90, 1);
  EXPECT_NEAR(pixel(pixels, 24, 14)[2], 0, 1);
  // Back at the identity the frame is drawn as it is.
  SetGamma(1.0f);
  Frame([&] { R_AddCmdDrawStretchPic(0, 0, kWidth, kHeight, 0, 0, 1, 1, grey, white); });
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(pixel(Pixels(), 2, 2)[c], 128, 1) << "channel " << c;
  dx.device->WaitIdle();
  EXPECT_EQ(Gpu_ValidationMessageCount(), messagesBefore);
  for (const std::string &message : Gpu_ValidationMessages()) ADD_FAILURE() << message;
}
}  // namespace
