// The frame command list (fit rules, records of the adders) and the executor's 2-D batch on its
// own: which quads each command makes and where the batch is drawn.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures/gfx_text_fixture.h"
#include "fixtures/print_capture.h"
#include "gfx/r_font.h"
#include "gfx/r_image.h"
#include "gfx/rb_state.h"
#include "gfx/rb_batch_fixture.h"
#include "gfx/rb_null_device.h"

namespace {
// Commands go onto the current frame list through the adders. A test then either reads them back
// as records or ends the frame, runs the list and looks at the draw log, which holds the vertices,
// indices and material of each batch. The list, the batch in tess, the back end's times and view
// mode and the draw log are all shared state, so tests that loop over cases call SetUp again for
// each one. Values the executor reads while it runs, such as times, are set before EndAndExecute.
class FrameCommands : public BatchTest {
 protected:
  // This also works after EndAndExecute, when the current list is empty and the ended frame is
  // read. A test that expects no commands at all therefore looks at the list's used bytes.
  static std::vector<gfx_cmd_record_t> Commands() { return R_FrameCommandRecords(); }
  NamedMaterial a{"mat_a"}, b{"mat_b"};
};

TEST_F(FrameCommands, ReserveCommandsStillFitOnceTheOrdinaryShareIsSpent) {
  // Ordinary commands share capacity - 8,192 bytes.
  int pics = 0;
  for (;;) {
    R_AddCmdDrawStretchPic(0, 0, 1, 1, 0, 0, 1, 1, nullptr, &a.m);
    // A null lastCmd is how an adder reports that its command was dropped.
    if (!R_CurrentCmdList()->lastCmd) break;
    ++pics;
  }
  const int capacity = R_CmdListCapacity();
  // A picture takes 44 bytes. The division rounds down because a remainder below 44 bytes cannot
  // hold another one.
  EXPECT_EQ(pics, (capacity - GFX_CMD_RESERVE) / 44);
  const int usedBefore = R_CurrentCmdList()->used;
  R_AddCmdDrawStretchPic(0, 0, 1, 1, 0, 0, 1, 1, nullptr, &a.m);
  EXPECT_EQ(R_CurrentCmdList()->used, usedBefore) << "a dropped command writes nothing";
  // Clearing, saving the screen and ending the list may use the bytes held back from ordinary
  // commands, so a frame full of pictures can still be ended.
  R_AddCmdClearScreen();
  ASSERT_NE(R_CurrentCmdList()->lastCmd, nullptr);
  R_AddCmdSaveScreen(1);
  ASSERT_NE(R_CurrentCmdList()->lastCmd, nullptr);
  R_AddCmdEndOfList();
  ASSERT_NE(R_CurrentCmdList()->lastCmd, nullptr);
  // Reserve commands fill the list to the last byte and no further.
  while (R_CurrentCmdList()->used + 8 <= capacity) R_AddCmdSaveScreen(0);
  // A save takes 8 bytes and the loop stops with fewer than 8 left, so this one is dropped
  // although it may use the reserve.
  R_AddCmdSaveScreen(0);
  EXPECT_EQ(R_CurrentCmdList()->lastCmd, nullptr);
  EXPECT_LE(R_CurrentCmdList()->used, capacity);
}

TEST_F(FrameCommands, AddersWriteTheirRecords) {
  const float red[4] = {1, 0, 0, 0.5f};
  R_AddCmdDrawStretchPic(1, 2, 3, 4, 0.1f, 0.2f, 0.3f, 0.4f, red, &a.m);
  R_AddCmdDrawStretchPicFlipST(5, 6, 7, 8, 0, 0, 1, 1, nullptr, &b.m);
  R_AddCmdDrawStretchPicRotate(0, 0, 10, 10, -90, nullptr, &a.m);
  // Two whole turns, which must come out as no turn at all.
  R_AddCmdDrawStretchPicRotate(0, 0, 10, 10, 720, nullptr, &a.m);
  R_AddCmdDrawStretchPicRotateST(0, 0, 10, 10, 0.5f, 0.5f, 0.25f, 1, 2, 450, nullptr, &a.m);
  R_AddCmdDrawSavedScreenFading(0, 0, 0, 1, 1, 0);  // no duration: nothing
  R_AddCmdDrawSavedScreenFading(500, 0, 0, 1, 1, 2);
  R_AddCmdDrawSavedScreenTinted(0.5f, 1, 0, 0, 1, 1);
  R_AddCmdProjectionSet2D();
  R_AddCmdClearScreen();
  const std::vector<gfx_cmd_record_t> cmds = Commands();
  // Ten calls give nine records, since the fade without a duration adds none.
  ASSERT_EQ(cmds.size(), 9u);
  EXPECT_EQ(cmds[0].id, 6);
  EXPECT_EQ(cmds[0].byteSize, 44);
  EXPECT_EQ(cmds[0].material, "mat_a");
  EXPECT_EQ(cmds[0].rect[2], 3);
  EXPECT_EQ(cmds[0].st[3], 0.4f);
  // Half alpha rounds up: 0.5 x 255 = 127.5 becomes 128.
  const uint8_t halfRed[4] = {0, 0, 255, 128};  // B, G, R, A
  EXPECT_EQ(memcmp(cmds[0].color, halfRed, 4), 0);
  EXPECT_EQ(cmds[1].id, 7);
  const uint8_t white[4] = {255, 255, 255, 255};
  EXPECT_EQ(memcmp(cmds[1].color, white, 4), 0) << "a null colour is opaque white";
  EXPECT_EQ(cmds[2].id, 8);
  EXPECT_EQ(cmds[2].byteSize, 48);
  // Angles are stored within one turn: -90 becomes 270, 720 becomes 0 and 450 becomes 90.
  EXPECT_FLOAT_EQ(cmds[2].angle, 270);
  EXPECT_FLOAT_EQ(cmds[3].angle, 0);
  EXPECT_EQ(cmds[4].id, 9);
  EXPECT_EQ(cmds[4].byteSize, 52);
  EXPECT_FLOAT_EQ(cmds[4].angle, 90);
  EXPECT_EQ(cmds[4].heightFactor, 2);
  EXPECT_EQ(cmds[5].id, 15);
  EXPECT_EQ(cmds[5].value, 500);
  EXPECT_EQ(cmds[6].id, 16);
  EXPECT_EQ(cmds[6].floats[0], 0.5f);
  EXPECT_EQ(cmds[7].id, 21);
  EXPECT_EQ(cmds[7].value, 0);
  EXPECT_EQ(cmds[8].id, 4);
  EXPECT_EQ(cmds[8].flags, 0x1u) << "the colour buffer only";
  EXPECT_EQ(cmds[8].floats[3], 1.0f);
}

TEST_F(FrameCommands, TextCommandsAreSizedByTheirTextAndCarryTheirFlags) {
  TestFont font(&a.m);
  R_AddCmdDrawText("", R_TEXT_ALL_CHARS, &font.font, 0, 0, 1, 1, 0, nullptr, 0);
  // The current list itself: an empty one reads as the last ended frame, which an earlier case may
  // have left.
  EXPECT_EQ(R_CurrentCmdList()->used, 0) << "an empty text adds nothing";
  R_AddCmdDrawText("abc", R_TEXT_ALL_CHARS, &font.font, 0, 0, 1, 1, 0, nullptr, R_TEXT_STYLE_SHADOWED);
  // The limit of 2 characters travels in the record and does not shorten the stored text, as the
  // size checked below shows.
  R_AddCmdDrawText("abcd", 2, &font.font, 0, 0, 1, 1, 0, nullptr, R_TEXT_STYLE_SHADOWED_MORE);
  // An empty text is still added when it has a cursor to show. With a cursor position of -1 there
  // is nothing to draw and the adder returns null.
  gfx_cmd_draw_text_t *cursor =
      R_AddCmdDrawTextWithCursor("", R_TEXT_ALL_CHARS, &font.font, 0, 0, 1, 1, 0, nullptr, R_TEXT_STYLE_MONOSPACE, 0, '_');
  EXPECT_NE(cursor, nullptr);
  EXPECT_EQ(R_AddCmdDrawTextWithCursor("", 5, &font.font, 0, 0, 1, 1, 0, nullptr, 0, -1, '_'), nullptr);
  const float glow[4] = {1, 1, 1, 0.5f};
  const float color[4] = {1, 1, 1, 0.5f};
  R_AddCmdDrawMenuText("menu", &font.font, 0, 0, 1, 1, color, 0, glow, true);
  R_AddCmdDrawTextWithEffects("fx", 9, &font.font, 0, 0, 1, 1, 0, nullptr, 0, &a.m, &b.m, 100, 50, 1000, 200);
  R_AddCmdDrawTextWithEffects("nofx", 9, &font.font, 0, 0, 1, 1, 0, nullptr, 0, &a.m, nullptr, 100, 50, 1000, 200);
  // Five characters from index 5 of a ring of 8 are read at 5, 6, 7, 0 and 1, which spells
  // "defgh". The x's are outside the range and must not appear.
  const char ring[8] = {'g', 'h', 'x', 'x', 'x', 'd', 'e', 'f'};
  R_AddCmdDrawConsoleText(ring, 8, 5, 5, &font.font, 0, 0, 1, 1, nullptr, 0);
  const std::vector<gfx_cmd_record_t> cmds = Commands();
  ASSERT_EQ(cmds.size(), 7u);
  // A record is 80 bytes plus the text and its terminator, rounded up to a multiple of 4: 3
  // characters give 84, and 4 give 85, rounded to 88.
  EXPECT_EQ(cmds[0].byteSize, 84);
  EXPECT_EQ(cmds[0].flags, 0x4u);
  EXPECT_EQ(cmds[0].font, "fonts/testfont");
  EXPECT_EQ(cmds[1].byteSize, 88);
  // The stronger shadow sets the plain shadow's bit 0x4 as well as its own 0x8.
  EXPECT_EQ(cmds[1].flags, 0xCu);
  EXPECT_EQ(cmds[1].maxChars, 2);
  EXPECT_EQ(cmds[2].flags, 0x1u | 0x2u);
  EXPECT_EQ(cmds[2].cursorChar, '_');
  EXPECT_EQ(cmds[3].flags, 0x100u | 0x200u | 0x10u | 0x20u);
  // In bytes, 0.1 x 255 = 25.5 rounds to 26 and 0.25 x 255 = 63.75 rounds to 64.
  const uint8_t glowBytes[4] = {26, 26, 26, 64};  // a tenth of the glow, alpha 0.5 x 0.5
  EXPECT_EQ(memcmp(cmds[3].glowColor, glowBytes, 4), 0);
  EXPECT_EQ(cmds[4].flags, 0x880u);
  EXPECT_EQ(cmds[4].fxMaterial, "mat_a");
  EXPECT_EQ(cmds[4].fxGlowMaterial, "mat_b");
  EXPECT_EQ(cmds[4].fxTimes[2], 1000);
  EXPECT_EQ(cmds[5].flags, 0u) << "without both materials there is no effect";
  EXPECT_EQ(cmds[6].text, "defgh") << "a text that wraps round the ring comes out in one piece";
  // The copy out of the ring already holds just the wanted characters, so no limit is needed.
  EXPECT_EQ(cmds[6].maxChars, R_TEXT_ALL_CHARS);
}

TEST_F(FrameCommands, CommandsOfFontsThatWentFindNoFont) {
  // A text recorded before the font registry is cleared must not reach the freed font.
  TestFont font(&a.m);
  // A command keeps a number for its font and looks the font up when it is needed, so clearing the
  // registry turns old numbers into null instead of leaving stale pointers.
  const uint32_t ref = R_CmdFontRef(&font.font);
  ASSERT_NE(ref, 0u);
  EXPECT_EQ(R_CmdFont(ref), &font.font);
  R_ClearFonts();
  EXPECT_EQ(R_CmdFont(ref), nullptr);
  EXPECT_EQ(R_CmdFontRef(&font.font), 1u) << "the references start again";
  // The check above registered the font again. It lives on this test's stack, so the registry must
  // let go of it before the test returns.
  R_ClearFonts();
}

TEST_F(FrameCommands, ATextTooLongForA16BitSizeIsCutToFit) {
  TestFont font(&a.m);
  const std::string longText(70000, 'w');
  R_AddCmdDrawText(longText.c_str(), R_TEXT_ALL_CHARS, &font.font, 0, 0, 1, 1, 0, nullptr, 0);
  const std::vector<gfx_cmd_record_t> cmds = Commands();
  ASSERT_EQ(cmds.size(), 1u);
  // The largest multiple of 4 that fits in 16 bits. Less 80 bytes of record and the terminator,
  // that leaves 65,451 characters.
  EXPECT_EQ(cmds[0].byteSize, 65532);
  EXPECT_EQ(cmds[0].text.size(), 65451u);
  EXPECT_EQ(cmds[0].text, longText.substr(0, 65451));
}

// The quad of the last draw's first four vertices (x, y of each).
std::vector<float> QuadOf(const rb_draw_record_t &draw, int first = 0) {
  // `first` is the index of the quad's first vertex, so 4 reads the second quad of a batch. The
  // draw must hold at least first + 4 vertices.
  std::vector<float> xy;
  for (int i = first; i < first + 4; ++i) {
    xy.push_back(draw.verts[i].xyzw[0]);
    xy.push_back(draw.verts[i].xyzw[1]);
  }
  return xy;
}

TEST_F(FrameCommands, PicturesShareABatchUntilTheMaterialChanges) {
  struct Case {
    const char *what;
    std::vector<material_t *> materials;
    std::vector<int> drawnQuads;
  };
  // Batches follow the order of the commands and are not sorted by material: going back to the
  // first material costs a third draw, but keeps later pictures on top of earlier ones.
  const std::vector<Case> cases = {
      {"one material", {&a.m, &a.m}, {2}},
      {"two materials", {&a.m, &b.m}, {1, 1}},
      {"back and forth", {&a.m, &b.m, &a.m}, {1, 1, 1}},
      {"none", {}, {}},
  };
  for (const Case &c : cases) {
    // A fresh start for each case, so that draws of the case before are not counted.
    SetUp();
    for (material_t *m : c.materials) R_AddCmdDrawStretchPic(10, 20, 30, 40, 0, 0, 1, 1, nullptr, m);
    EndAndExecute();
    ASSERT_EQ(RB_DrawLog().size(), c.drawnQuads.size()) << c.what;
    for (size_t i = 0; i < c.drawnQuads.size(); ++i) {
      // A quad is four vertices and two triangles of three indices each.
      EXPECT_EQ(RB_DrawLog()[i].verts.size(), 4u * c.drawnQuads[i]) << c.what;
      EXPECT_EQ(RB_DrawLog()[i].indices.size(), 6u * c.drawnQuads[i]) << c.what;
      EXPECT_EQ(RB_DrawLog()[i].techType, TECHNIQUE_UNLIT) << c.what;
    }
  }
  // The quad's corners, texture corners and the six indices.
  SetUp();
  R_AddCmdDrawStretchPic(10, 20, 30, 40, 0.25f, 0.5f, 0.75f, 1.0f, nullptr, &a.m);
  EndAndExecute();
  ASSERT_EQ(RB_DrawLog().size(), 1u);
  const rb_draw_record_t &d = RB_DrawLog()[0];
  // The corners run from the top left through the top right: x goes from 10 to 10 + 30 = 40 and y
  // from 20 to 20 + 40 = 60.
  EXPECT_EQ(QuadOf(d), (std::vector<float>{10, 20, 40, 20, 40, 60, 10, 60}));
  // The two triangles share the diagonal between corners 0 and 2.
  EXPECT_EQ(d.indices, (std::vector<uint16_t>{3, 0, 2, 2, 0, 1}));
  EXPECT_EQ(d.verts[2].texCoord[0], 0.75f);
  EXPECT_EQ(d.verts[3].texCoord[1], 1.0f);
  EXPECT_EQ(d.verts[1].normal, GFX_PACKED_NORMAL_2D);
  EXPECT_EQ(d.verts[0].xyzw[3], 1.0f);
}

TEST_F(FrameCommands, AQuadThatWouldPassTheVertexLimitFlushesFirst) {
  struct Case {
    int batched;
    bool flushed;
  };
  // A quad adds 4 vertices: 5,446 + 4 = 5,450 still fits, while 5,447 + 4 = 5,451 does not and
  // sends the waiting batch out first.
  for (const Case c : {Case{5446, false}, Case{5447, true}}) {
    SetUp();
    RB_BeginSurface(&a.m, TECHNIQUE_UNLIT);
    // The counts are set by hand to stand for a nearly full batch. What the vertices hold does not
    // matter here.
    tess.vertexCount = c.batched;
    tess.indexCount = 6;
    RB_DrawStretchPic(&a.m, 0, 0, 1, 1, 0, 0, 1, 1, 0xFFFFFFFF);
    EXPECT_EQ(RB_DrawLog().size(), c.flushed ? 1u : 0u) << c.batched;
    EXPECT_EQ(tess.vertexCount, c.flushed ? 4 : 5450) << c.batched;
    RB_BeginSurface(nullptr, TECHNIQUE_UNLIT);
  }
  // A rotated-texture pic at 5,448 vertices starts the new batch at vertex 0.
  SetUp();
  R_AddCmdDrawStretchPicRotateST(0, 0, 8, 8, 0.5f, 0.5f, 0.5f, 1, 1, 0, nullptr, &a.m);
  // The frame is ended and run in two separate steps, so that the nearly full batch can be set up
  // between them.
  R_EndFrame();
  RB_BeginSurface(&a.m, TECHNIQUE_UNLIT);
  tess.vertexCount = 5448;
  tess.indexCount = 6;
  const gfx_cmd_list_t *list = R_LastEndedCmdList();
  RB_ExecuteRenderCommandsLoop(list->base, list->base + list->endedUsed);
  // 5,448 + 4 = 5,452 passes the limit, so the old batch is drawn and the picture gets a batch of
  // its own. Its indices must be counted from the new batch's start: taken before the flush they
  // would begin at 5,448 and point past its four vertices.
  ASSERT_EQ(RB_DrawLog().size(), 2u);
  EXPECT_EQ(RB_DrawLog()[0].verts.size(), 5448u);
  EXPECT_EQ(RB_DrawLog()[1].verts.size(), 4u);
  EXPECT_EQ(RB_DrawLog()[1].indices, (std::vector<uint16_t>{3, 0, 2, 2, 0, 1}));
  EXPECT_EQ(QuadOf(RB_DrawLog()[1]), (std::vector<float>{0, 0, 8, 0, 8, 8, 0, 8}));
}

TEST_F(FrameCommands, ARotatedPicAtNoAngleIsThePlainPic) {
  R_AddCmdDrawStretchPic(10, 20, 30, 40, 0, 0, 1, 1, nullptr, &a.m);
  // The other material keeps this picture out of its neighbours' batches, so each of the three can
  // be compared on its own.
  R_AddCmdDrawStretchPicRotate(10, 20, 30, 40, 0, nullptr, &b.m);
  R_AddCmdDrawStretchPicRotate(10, 20, 30, 40, 90, nullptr, &a.m);
  EndAndExecute();
  ASSERT_EQ(RB_DrawLog().size(), 3u);
  EXPECT_EQ(QuadOf(RB_DrawLog()[0]), QuadOf(RB_DrawLog()[1]));
  EXPECT_EQ(RB_DrawLog()[0].verts[2].texCoord[0], RB_DrawLog()[1].verts[2].texCoord[0]);
  // A quarter turn about the centre (25, 40) swaps the sides: 40 wide, 30 high.
  const std::vector<float> turned = QuadOf(RB_DrawLog()[2]);
  // An offset (x, y) from the centre turns into (-y, x). The top left corner lies at (-15, -20),
  // which becomes (20, -15) and lands on (45, 25).
  const float expected[8] = {45, 25, 45, 55, 5, 55, 5, 25};
  for (size_t i = 0; i < 8; ++i) EXPECT_NEAR(turned[i], expected[i], 1e-4) << i;
}

TEST_F(FrameCommands, TheSavedScreenFadesFrom252AndIsGoneAtItsDuration) {
  struct Case {
    int elapsed;
    int alpha;  // -1: nothing drawn
  };
  // The alpha is 0.01 ^ (elapsed / duration). Halfway, 0.01 ^ 0.5 = 0.1 and 0.1 x 255 = 25.5,
  // about 26; at 499 of 500 it is near 0.01, about 3. At the start the power alone would give 255,
  // yet 252 is expected, just short of opaque. An elapsed time below 0, from a stamp later than
  // the current time, draws nothing.
  for (const Case c : {Case{0, 252}, Case{250, 26}, Case{499, 3}, Case{500, -1}, Case{-1, -1}}) {
    SetUp();
    R_AddCmdDrawSavedScreenFading(500, 0, 0, 0.5f, 1, 1);
    // The index is the slot given as the command's last argument. The elapsed time is worked out
    // when the command runs, so both times are set before that.
    backEnd.savedScreenTimes[1] = 1000;
    backEnd.time = 1000 + c.elapsed;
    EndAndExecute();
    if (c.alpha < 0) {
      EXPECT_TRUE(RB_DrawLog().empty()) << c.elapsed;
      continue;
    }
    ASSERT_EQ(RB_DrawLog().size(), 1u) << c.elapsed;
    const rb_draw_record_t &d = RB_DrawLog()[0];
    uint8_t bytes[4];
    memcpy(bytes, &d.verts[0].color, 4);
    // The first value must be exact, while later ones come from a power and may be off by one
    // step.
    EXPECT_NEAR(bytes[3], c.alpha, c.elapsed ? 1 : 0) << c.elapsed;
    EXPECT_EQ(bytes[0], 255);
    EXPECT_EQ(QuadOf(d), (std::vector<float>{0, 0, 320, 0, 320, 480, 0, 480})) << "the target scaled by ds, dt";
  }
}

TEST_F(FrameCommands, TheShockBlurIsTheFadingSavedScreenOfItsSlot) {
  R_AddCmdBlur(0, 0, 0, 1, 1);  // no time: nothing
  // A negative time must be dropped like zero, before it can become a duration to divide by.
  R_AddCmdBlur(-5, 0, 0, 1, 1);
  EXPECT_EQ(R_CurrentCmdList()->used, 0);
  R_AddCmdBlur(250, 0.25f, 0, 0.5f, 1);
  const std::vector<gfx_cmd_record_t> cmds = Commands();
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_EQ(cmds[0].id, 15);
  EXPECT_EQ(cmds[0].byteSize, 28);
  EXPECT_EQ(cmds[0].value, 250);
  // For this command the record's maxChars holds the slot, and its rect holds the texture start
  // and extent.
  EXPECT_EQ(cmds[0].maxChars, R_SHELLSHOCK_SAVED_SCREEN_SLOT) << "the slot the shock's capture stamps";
  EXPECT_EQ(cmds[0].rect[0], 0.25f);
  EXPECT_EQ(cmds[0].rect[2], 0.5f);
}

TEST_F(FrameCommands, TheShockFlashIsTheShotUnderAWhiteLayer) {
  struct Case {
    const char *what;
    float white, shot;
    int shotAlpha, whiteAlpha;  // -1: the layer is left out
  };
  const float nan = std::nanf("");
  // Strengths are held to 1 at most, so a shot of 2 gives 255. Not-a-number, zero and negative
  // strengths leave their layer out. Between these the byte is rounded: 0.5 x 255 = 127.5 gives
  // 128, and 0.25 x 255 = 63.75 gives 64.
  const std::vector<Case> cases = {
      {"both", 1.0f, 0.5f, 128, 255},     {"white only", 0.5f, 0.0f, -1, 128},
      {"shot only", 0.0f, 0.25f, 64, -1}, {"above 1 and not a number", nan, 2.0f, 255, -1},
      {"none", -1.0f, -0.5f, -1, -1},
  };
  for (const Case &c : cases) {
    SetUp();
    R_AddCmdShellshockFlash(c.white, c.shot, 0, 0, 1, 1);
    // An empty list reads as the last ended frame, which an earlier case may have left.
    const std::vector<gfx_cmd_record_t> cmds = R_CurrentCmdList()->used ? Commands() : std::vector<gfx_cmd_record_t>{};
    // The next record to look at. It moves on only past a layer that is expected, so a white layer
    // alone is the first record, and with both layers the shot comes first because the white lies
    // over it.
    size_t at = 0;
    if (c.shotAlpha >= 0) {
      ASSERT_GT(cmds.size(), at) << c.what;
      EXPECT_EQ(cmds[at].id, 16) << c.what;
      EXPECT_EQ(cmds[at].floats[0], 1.0f) << c.what << ": the shot keeps its colours";
      // The record keeps the strength unrounded, so 0.5 gives 127.5, which is exactly half a step
      // from 128.
      EXPECT_NEAR(cmds[at].floats[1] * 255.0f, c.shotAlpha, 0.5f) << c.what;
      ++at;
    }
    if (c.whiteAlpha >= 0) {
      ASSERT_GT(cmds.size(), at) << c.what;
      EXPECT_EQ(cmds[at].id, 12) << c.what;
      EXPECT_EQ(cmds[at].byteSize, 28) << c.what;
      // Premultiplied: white by its strength over the inverse of it.
      const uint8_t a = static_cast<uint8_t>(c.whiteAlpha);
      const uint8_t white[4] = {a, a, a, a};
      EXPECT_EQ(memcmp(cmds[at].color, white, 4), 0) << c.what;
      EXPECT_EQ(cmds[at].st[2], 1.0f) << c.what;
      ++at;
    }
    EXPECT_EQ(cmds.size(), at) << c.what;
  }
}

TEST_F(FrameCommands, TheBackEndDrawsTheShockScreensFromTheSavedScreen) {
  // The source outlives a test, so this image slot is emptied before and after the run and no
  // image passes from one test to another.
  gfxCmdBufContext.source->codeImages[9] = nullptr;
  // A shock frame: last frame's capture blurred (stamped 40 ms ago), then the flash, then the capture.
  backEnd.savedScreenTimes[R_SHELLSHOCK_SAVED_SCREEN_SLOT] = 960;
  backEnd.time = 1000;
  R_AddCmdBlur(200, 0, 0, 1, 1);
  R_AddCmdShellshockFlash(0.5f, 0.75f, 0, 0, 1, 1);
  // The capture is added last. The blur therefore still finds the old stamp of 960, and only then
  // is it replaced by 1000.
  R_AddCmdSaveScreen(R_SHELLSHOCK_SAVED_SCREEN_SLOT);
  EndAndExecute();
  const std::vector<rb_draw_record_t> draws = RB_DrawLog();
  gfxCmdBufContext.source->codeImages[9] = nullptr;
  // Two layers of the flash and one blur. The capture itself draws no quad.
  ASSERT_EQ(draws.size(), 3u);
  struct Expect {
    uint8_t grey, alpha;
  };
  // 0.01 ^ (40 / 200) = 0.398; the shot at 0.75; white at 0.5 (premultiplied).
  const Expect expected[3] = {{255, 102}, {255, 191}, {128, 128}};
  for (int i = 0; i < 3; ++i) {
    uint8_t bytes[4];
    memcpy(bytes, &draws[i].verts[0].color, 4);
    EXPECT_EQ(bytes[0], expected[i].grey) << i;
    EXPECT_EQ(bytes[3], expected[i].alpha) << i;
    EXPECT_EQ(QuadOf(draws[i]), (std::vector<float>{0, 0, 640, 0, 640, 480, 0, 480})) << i << ": the whole target";
  }
  EXPECT_EQ(draws[0].feedbackImage, RB_SavedScreenImage()) << "the blur reads the saved screen";
  EXPECT_EQ(draws[1].feedbackImage, RB_SavedScreenImage()) << "so does the shot";
  EXPECT_EQ(backEnd.savedScreenTimes[R_SHELLSHOCK_SAVED_SCREEN_SLOT], 1000) << "the capture stamps its slot";
}

TEST_F(FrameCommands, OnADeviceTheSavedScreenIsDrawnOnlyOnceOneWasSaved) {
  gpu_null_script_t script;
  // The null device is told that this format can be rendered to, as the frame buffer image made
  // below uses it.
  script.adapters[0].formatRenderable[GPU_FORMAT_RGBA8] = true;
  std::unique_ptr<GpuInstance> instance = Gpu_CreateNullInstance(&script);
  ASSERT_NO_FATAL_FAILURE(nulldevice::UseDevice(instance.get(), 64, 64));
  gpu_image_t color = 0;
  ASSERT_EQ(dx.device->CreateImage(64, 64, GPU_FORMAT_RGBA8, 1, &color), GPU_OK);
  gfxRenderTargets[R_RENDERTARGET_FRAME_BUFFER] = {nullptr, color, 0, 64, 64, false, false};
  backEnd.time = 1000;
  // The first blur has no saved screen to show; the capture makes one for the next.
  R_AddCmdBlur(200, 0, 0, 1, 1);
  // The white strength is 0, so the shot is the flash's only layer, and without a saved screen it
  // is not drawn either.
  R_AddCmdShellshockFlash(0, 1, 0, 0, 1, 1);
  R_AddCmdSaveScreen(R_SHELLSHOCK_SAVED_SCREEN_SLOT);
  R_AddCmdBlur(200, 0, 0, 1, 1);
  EndAndExecute();
  const std::vector<rb_draw_record_t> draws = RB_DrawLog();
  // The values are copied out before the device goes. The checks wait until after the cleanup,
  // because a failed ASSERT returns at once and would leave the globals pointing at this test's
  // device.
  const uint32_t texture = RB_SavedScreenImage()->texture;
  const int width = RB_SavedScreenImage()->width;
  gfxCmdBufContext.source->codeImages[9] = nullptr;
  // The globals let go of the device's image before the device is destroyed, and the device goes
  // before `instance`, which lives until the end of the test.
  gfxRenderTargets[R_RENDERTARGET_FRAME_BUFFER] = {};
  gfxCmdBufState = gfx_cmd_buf_state_t{};
  dx.device.reset();
  ASSERT_EQ(draws.size(), 1u) << "only the blur after the capture";
  EXPECT_EQ(draws[0].feedbackImage, RB_SavedScreenImage());
  EXPECT_NE(texture, 0u);
  EXPECT_EQ(width, 64) << "the frame buffer's size";
}

TEST_F(FrameCommands, ProjectionSwitchesOnlyForItsTwoValues) {
  struct Case {
    int projection;
    int mode;
  };
  for (const Case c : {Case{0, VIEW_MODE_2D}, Case{1, VIEW_MODE_3D}, Case{7, VIEW_MODE_IDENTITY}}) {
    SetUp();
    // The starting mode is neither of the two that the command can set, so a value that is ignored
    // shows as no change.
    backEnd.viewMode = VIEW_MODE_IDENTITY;
    R_AddCmdProjectionSet2D();
    // The adder writes only the 2-D value, so the record is changed in place. This has to happen
    // before the next command is added, since lastCmd then moves on.
    reinterpret_cast<gfx_cmd_projection_set_t *>(R_CurrentCmdList()->lastCmd)->projection = c.projection;
    R_AddCmdDrawStretchPic(0, 0, 1, 1, 0, 0, 1, 1, nullptr, &a.m);
    EndAndExecute();
    EXPECT_EQ(backEnd.viewMode, c.mode) << c.projection;
    EXPECT_EQ(RB_DrawLog().size(), 1u) << "the run goes on after it";
  }
}

TEST_F(FrameCommands, AMalformedCommandStopsTheRunWithOneWarning) {
  struct Case {
    const char *what;
    uint16_t id, size;
  };
  // Each case breaks one rule. Id 21 is in use and 22 is the first one past the table. A picture's
  // record is 44 bytes, so 46 is large enough but not a multiple of 4, and 40 is a multiple of 4
  // but too small. 60,000 passes both of those checks and fails only against the end of the list.
  const std::vector<Case> cases = {
      {"an id past the table", 22, 44}, {"id 0xFFFF", 0xFFFF, 44},     {"a size not a multiple of 4", 6, 46},
      {"a size below the record", 6, 40}, {"a size past the list's end", 6, 60000},
  };
  for (const Case &c : cases) {
    SetUp();
    R_AddCmdDrawStretchPic(0, 0, 1, 1, 0, 0, 1, 1, nullptr, &a.m);
    R_AddCmdDrawStretchPic(0, 0, 1, 1, 0, 0, 1, 1, nullptr, &b.m);
    // Taken straight after its own add, this points at the middle picture. The header is changed
    // only once the third is in place, so good commands lie on both sides of the bad one.
    gfx_cmd_header_t *bad = R_CurrentCmdList()->lastCmd;
    R_AddCmdDrawStretchPic(0, 0, 1, 1, 0, 0, 1, 1, nullptr, &a.m);
    bad->id = c.id;
    bad->byteSize = c.size;
    PrintCapture capture;
    EndAndExecute();
    const std::string text = capture.Text();
    EXPECT_NE(text.find("bad render command"), std::string::npos) << c.what;
    // The first and the last match are at the same place, so the warning was printed exactly once.
    EXPECT_EQ(text.find("bad render command"), text.rfind("bad render command")) << c.what;
    // The first picture is still waiting in the batch when the run stops and must be drawn all the
    // same. The third also uses mat_a, so if it ran, it would show up as more than this one draw.
    ASSERT_EQ(RB_DrawLog().size(), 1u) << c.what << ": the commands before it run";
    EXPECT_EQ(RB_DrawLog()[0].material, "mat_a") << c.what;
  }
  // A run without its end marker stops at the list's used bytes.
  SetUp();
  R_AddCmdDrawStretchPic(0, 0, 1, 1, 0, 0, 1, 1, nullptr, &a.m);
  const gfx_cmd_list_t *list = R_CurrentCmdList();
  PrintCapture capture;
  // No end command was added, so the used bytes are the only thing that stops the run. The picture
  // before that point is drawn.
  RB_ExecuteRenderCommandsLoop(list->base, list->base + list->used);
  EXPECT_NE(capture.Text().find("passes the list's end"), std::string::npos);
  EXPECT_EQ(RB_DrawLog().size(), 1u);
}

TEST_F(FrameCommands, APictureOfA3DMaterialDrawsTheDefaultWithAWarning) {
  techset_t lit{};
  material_technique_t technique{};
  // One lit technique in the set is enough to make the material unfit for 2-D drawing.
  lit.techniques[TECHNIQUE_LIT] = &technique;
  NamedMaterial wall("wall");
  wall.m.techniqueSet = &lit;
  PrintCapture capture;
  R_AddCmdDrawStretchPic(0, 0, 1, 1, 0, 0, 1, 1, nullptr, &wall.m);
  R_AddCmdDrawStretchPicFlipST(0, 0, 1, 1, 0, 0, 1, 1, nullptr, &wall.m);
  R_AddCmdDrawStretchPic(0, 0, 1, 1, 0, 0, 1, 1, nullptr, &a.m);
  const std::string text = capture.Text();
  const std::string warning =
      "R_AddCmdDrawStretchPic: NOT DRAWING WITH MATERIAL \"wall\", because it has a fogable technique.";
  EXPECT_NE(text.find(warning), std::string::npos) << text;
  // The closing quote and the text after the name keep this from matching the flipped picture's
  // warning, which names another adder.
  EXPECT_EQ(text.find(warning), text.rfind(warning)) << "once per command";
  EXPECT_NE(text.find("R_AddCmdDrawStretchPicFlipST: NOT DRAWING WITH MATERIAL \"wall\""), std::string::npos);
  const std::vector<gfx_cmd_record_t> cmds = Commands();
  ASSERT_EQ(cmds.size(), 3u) << "the command is added in every case";
  // The material is replaced when the command is added, so the record already names the substitute
  // and not "wall".
  EXPECT_EQ(cmds[0].material, "") << "the default material (none loaded here)";
  EXPECT_EQ(cmds[2].material, "mat_a");
}

TEST_F(FrameCommands, ARunThatIsOnlyAnEndExecutesNothing) {
  EndAndExecute();
  EXPECT_TRUE(RB_DrawLog().empty());
  EXPECT_EQ(tess.vertexCount, 0);
  // The current list is empty after the frame has ended, so these are the ended frame's records:
  // the end command alone, with id 0.
  const std::vector<gfx_cmd_record_t> cmds = Commands();
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_EQ(cmds[0].id, 0);
}

TEST_F(FrameCommands, ScreenDebugLinesOfNoLengthAreDegenerateQuads) {
  // The command is built by hand: 8 bytes of header, then 32 for each line, which is two points of
  // three floats and a colour.
  gfx_cmd_draw_lines_t *cmd = static_cast<gfx_cmd_draw_lines_t *>(R_GetCommandBuffer(RC_DRAW_LINES, 8 + 32 * 2));
  ASSERT_NE(cmd, nullptr);
  cmd->lineCount = 2;
  cmd->width = 1;
  cmd->dimensions = 2;
  // Both ends are the same point, so the line has no direction. Dividing by its length of 0 would
  // put values that are not finite into the vertices.
  const gfx_point_vert_t line0[2] = {{{5, 5, 0}, 0xFFFFFFFF}, {{5, 5, 0}, 0xFFFFFFFF}};
  const gfx_point_vert_t line1[2] = {{{0, 0, 0}, 0xFFFFFFFF}, {{10, 0, 0}, 0xFF0000FF}};
  memcpy(cmd->verts, line0, sizeof(line0));
  memcpy(cmd->verts + 2, line1, sizeof(line1));
  EndAndExecute();
  ASSERT_EQ(RB_DrawLog().size(), 1u);
  const rb_draw_record_t &d = RB_DrawLog()[0];
  ASSERT_EQ(d.verts.size(), 8u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(std::isfinite(d.verts[i].xyzw[0]));
    EXPECT_EQ(d.verts[i].xyzw[0], 5);
  }
  // The line runs along y = 0 with a width of 1, so its sides lie half a unit above and below. The
  // first two corners belong to its start and the last two to its end.
  EXPECT_EQ(QuadOf(d, 4), (std::vector<float>{0, -0.5f, 0, 0.5f, 10, 0.5f, 10, -0.5f}));
  // The triangles of a line begin at another corner than those of a picture, whose first index is
  // 3.
  EXPECT_EQ(d.indices[0], 1);
  // Vertex 6 is the third corner of the second quad, at the line's far end, so it takes the second
  // point's colour.
  EXPECT_EQ(d.verts[6].color, 0xFF0000FFu) << "each end keeps its colour";
}
}  // namespace
