// Screenshots: automatic names, the TGA and JPEG files from the presented frame, the resampler, the
// level and save-game shots, refused names and a window that leaves its monitor.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "fixtures/fs_fixture.h"
#include "fixtures/print_capture.h"
#include "fixtures/spine_test_support.h"
#include "gfx/gfx_device.h"
#include "gfx/gfx_world.h"
#include "gfx/r_screenshot.h"
#include "jpeg_decode.h"
#include "universal/universal_public.h"

namespace {
// Small enough that the gradients below don't wrap: red ends at 63 * 4 = 252, green at 31 * 8 =
// 248. Both sizes also fit one byte of the TGA header.
constexpr int kW = 64, kH = 32;

// The presented frame: red grows to the right, green downwards, blue is 200, alpha 255.
uint8_t Red(int x) { return static_cast<uint8_t>(x * 4); }
uint8_t Green(int y) { return static_cast<uint8_t>(y * 8); }

// Runs screenshot commands against a made-up frame and a sandboxed file system. SetUp replaces the
// global video config, hooks, monitors and shot number, and TearDown puts them back, so one test's
// state doesn't reach the next.
class Screenshot : public testing::Test {
 protected:
  void SetUp() override {
    SpineTestInitCore();
    sandbox.WriteBaseArchive();
    sandbox.Start();
    savedConfig = vidConfig;
    vidConfig.displayWidth = kW;
    vidConfig.displayHeight = kH;
    R_SetNextScreenshotNumber(0);
    r_capture_hooks_t &hooks = R_CaptureHooks();
    // Counts its calls, so a test can show that a command was refused before any pixels were
    // fetched.
    hooks.readFront = [this](std::vector<uint8_t> *rgba, uint32_t *w, uint32_t *h) {
      ++reads;
      *w = kW, *h = kH;
      rgba->resize(kW * kH * 4);
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          uint8_t *p = rgba->data() + (y * kW + x) * 4;
          p[0] = Red(x), p[1] = Green(y), p[2] = 200, p[3] = 255;
        }
      return true;
    };
    // Windowed by default, which makes the captures go through the check of the window against the
    // monitors.
    hooks.fullscreen = [] { return false; };
    // Reads the members at call time, so a test can move the window between two commands.
    hooks.windowRect = [this](int *x, int *y, int *w, int *h) {
      *x = windowX, *y = windowY, *w = kW, *h = kH;
      return true;
    };
    // Two monitors side by side, meeting at x = 640. The default window at (100, 100) lies wholly
    // on the first.
    R_Platform().monitors = [] { return std::vector<gfx_monitor_t>{{0, 0, 640, 480}, {640, 0, 640, 480}}; };
  }
  void TearDown() override {
    // The hooks capture this fixture, so they have to go before it is destroyed.
    R_ResetCaptureHooks();
    R_ResetPlatform();
    vidConfig = savedConfig;
    R_SetNextScreenshotNumber(0);
  }
  // The format comes from the argument and not from the command's first word; the tokenized string
  // only supplies the words after it. Returns what this one command printed.
  std::string Run(int format, const char *command) {
    PrintCapture capture;
    Cmd_TokenizeString(command);
    ScreenShot(format);
    Cmd_EndTokenizedString();
    return capture.Text();
  }
  std::string Shots() const { return sandbox.user + "/main/screenshots/"; }
  // Makes an empty file, enough to occupy a name. A failed ASSERT leaves only this helper, not the
  // calling test.
  void Touch(const std::string &name) {
    std::filesystem::create_directories(Shots());
    FILE *f = fopen((Shots() + name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fclose(f);
  }
  vkfixture::FsSandbox sandbox;
  vid_config_t savedConfig{};
  int windowX = 100, windowY = 100;
  int reads = 0;
};

TEST_F(Screenshot, AutomaticNamesSkipTakenNumbersAndCountOnFromTheLastWritten) {
  for (int i = 0; i < 4; ++i) {
    char name[32];
    snprintf(name, sizeof(name), "shot%04i.tga", i);
    Touch(name);
  }
  // 0 to 3 are taken, so the search from 0 lands on 4 and leaves the counter one past it.
  EXPECT_EQ(Run(SCREENSHOT_TGA, "screenshot"), "Wrote screenshots/shot0004.tga\n");
  EXPECT_TRUE(vkfixture::FileExists(Shots() + "shot0004.tga"));
  EXPECT_EQ(R_NextScreenshotNumber(), 5);
  // A file that appeared at 5 since is skipped; the next is tried from 5, not from 0 again.
  Touch("shot0005.tga");
  EXPECT_EQ(Run(SCREENSHOT_TGA, "screenshot"), "Wrote screenshots/shot0006.tga\n");
}

TEST_F(Screenshot, AFullNumberRangeWritesNothing) {
  // Takes 0 to 9998. The checks below show that 9999 is not handed out either, so the search gives
  // up there.
  for (int i = 0; i <= 9998; ++i) {
    char name[32];
    snprintf(name, sizeof(name), "shot%04i.tga", i);
    Touch(name);
  }
  EXPECT_EQ(Run(SCREENSHOT_TGA, "screenshot"), "ScreenShot: Couldn't create a file\n");
  EXPECT_FALSE(vkfixture::FileExists(Shots() + "shot9999.tga"));
  // The name is settled before the frame is read, so running out of numbers costs no capture.
  EXPECT_EQ(reads, 0);
  R_SetNextScreenshotNumber(10000);
  EXPECT_EQ(Run(SCREENSHOT_TGA, "screenshot"), "ScreenShot: Couldn't create a file\n");
}

TEST_F(Screenshot, SilentWritesWithoutPrintingAndANamedShotKeepsItsName) {
  EXPECT_EQ(Run(SCREENSHOT_TGA, "screenshot silent"), "");
  EXPECT_TRUE(vkfixture::FileExists(Shots() + "shot0000.tga"));
  EXPECT_EQ(Run(SCREENSHOT_JPEG, "screenshotJpeg silent"), "");
  EXPECT_TRUE(vkfixture::FileExists(Shots() + "shot0001.jpg"));
  EXPECT_EQ(Run(SCREENSHOT_TGA, "screenshot arena"), "Wrote screenshots/arena.tga\n");
  EXPECT_TRUE(vkfixture::FileExists(Shots() + "arena.tga"));
  // Formats other than the two do nothing.
  EXPECT_EQ(Run(7, "screenshot"), "");
  // One read for each of the three files written; the unknown format fetched nothing. The TGA and
  // JPEG shots also drew their numbers, 0 and 1, from the same counter.
  EXPECT_EQ(reads, 3);
}

TEST_F(Screenshot, TgaHoldsTheHeaderAndThePresentedPixelsTopDown) {
  Run(SCREENSHOT_TGA, "screenshot shot");
  const std::string file = vkfixture::ReadWholeFile(Shots() + "shot.tga");
  ASSERT_EQ(file.size(), 18u + kW * kH * 3);
  const uint8_t header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, kW, 0, kH, 0, 24, 0x20};
  // The length is passed explicitly because the header starts with a zero byte, which would end a
  // C string at once.
  EXPECT_EQ(file.substr(0, 18), std::string(reinterpret_cast<const char *>(header), 18));
  for (int y : {0, 7, kH - 1})
    for (int x : {0, 13, kW - 1}) {
      // Rows follow each other without padding: pixel (13, 7) starts at 18 + (7 * 64 + 13) * 3 =
      // 1401.
      const size_t at = 18 + (static_cast<size_t>(y) * kW + x) * 3;
      EXPECT_EQ(static_cast<uint8_t>(file[at]), 200) << x << "," << y;  // B, G, R
      EXPECT_EQ(static_cast<uint8_t>(file[at + 1]), Green(y));
      EXPECT_EQ(static_cast<uint8_t>(file[at + 2]), Red(x));
    }
  // 1280 is 0x0500 and 720 is 0x02d0, so these sizes exercise the high bytes that the small frame
  // leaves zero. The last argument ends up in byte 17.
  uint8_t wide[18];
  R_FillTgaHeader(wide, 1280, 720, 0);
  EXPECT_EQ(wide[12], 0x00);
  EXPECT_EQ(wide[13], 0x05);
  EXPECT_EQ(wide[14], 0xd0);
  EXPECT_EQ(wide[15], 0x02);
  EXPECT_EQ(wide[17], 0);
}

TEST_F(Screenshot, JpegDecodesWithRedAndBlueInPlace) {
  Run(SCREENSHOT_JPEG, "screenshotJpeg colours");
  const vkfixture::decoded_jpeg_t image = vkfixture::DecodeJpeg(vkfixture::ReadWholeFile(Shots() + "colours.jpg"));
  ASSERT_EQ(image.width, kW);
  ASSERT_EQ(image.height, kH);
  for (int y : {4, 20})
    for (int x : {8, 40, 56}) {
      const uint8_t *p = image.rgb.data() + (static_cast<size_t>(y) * kW + x) * 3;
      // JPEG is lossy, hence the tolerance. Swapped channels would still show: the closest red
      // sampled is 56 * 4 = 224, which is 24 away from the blue of 200.
      EXPECT_NEAR(p[0], Red(x), 12) << x << "," << y;
      EXPECT_NEAR(p[1], Green(y), 12) << x << "," << y;
      EXPECT_NEAR(p[2], 200, 12) << x << "," << y;
    }
}

TEST_F(Screenshot, AJpegLibraryErrorPrintsItAndWritesNoFile) {
  PrintCapture capture;
  const uint8_t pixel[3] = {1, 2, 3};
  EXPECT_FALSE(R_WriteJpeg(0, "screenshots/empty.jpg", 0, pixel));
  EXPECT_FALSE(vkfixture::FileExists(Shots() + "empty.jpg"));
  const std::string text = capture.Text();
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  // A large image still compresses whole: the output grows past any first guess.
  std::vector<uint8_t> noise(512 * 512 * 3);
  uint32_t seed = 1;
  // The fixed seed gives the same noise on every run. Noise compresses badly, which keeps the
  // output large; the unsigned multiplication wraps by definition.
  for (uint8_t &b : noise) b = static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(R_EncodeJpeg(512, 512, noise.data(), &bytes, &error)) << error;
  EXPECT_EQ(vkfixture::DecodeJpeg(std::string(bytes.begin(), bytes.end())).width, 512);
}

TEST_F(Screenshot, NamesWithFoldersOrDrivesAreRefused) {
  for (const char *name : {"..", "../x", "a/b", "a\\b", "c:x", "/abs"}) {
    const std::string command = std::string("screenshot \"") + name + "\"";
    const std::string text = Run(SCREENSHOT_TGA, command.c_str());
    EXPECT_NE(text.find("not a plain file name"), std::string::npos) << name;
    const std::string save = std::string("screenshot savegame \"") + name + "\"";
    EXPECT_NE(Run(SCREENSHOT_JPEG, save.c_str()).find("not a plain file name"), std::string::npos) << name;
  }
  EXPECT_EQ(reads, 0);
  // From the screenshots folder, "../x" would have ended up here.
  EXPECT_FALSE(std::filesystem::exists(sandbox.user + "/main/x.tga"));
  EXPECT_TRUE(R_IsPlainShotName("save_01.a"));
}

TEST_F(Screenshot, AWindowPartlyOffItsMonitorCannotBeCaptured) {
  windowX = 600;  // 64 wide: crosses into the second monitor
  EXPECT_EQ(Run(SCREENSHOT_TGA, "screenshot"), "ERROR: cannot take screenshot: game window is partially off-screen\n");
  EXPECT_FALSE(std::filesystem::exists(Shots() + "shot0000.tga"));
  windowX = 700;  // wholly on the second; the failed attempt kept its number
  EXPECT_EQ(Run(SCREENSHOT_TGA, "screenshot"), "Wrote screenshots/shot0001.tga\n");
  R_Platform().monitors = [] { return std::vector<gfx_monitor_t>{}; };
  EXPECT_EQ(Run(SCREENSHOT_TGA, "screenshot"), "ERROR: cannot take screenshot: couldn't get screen dimensions\n");
  // Full screen needs no monitor.
  R_CaptureHooks().fullscreen = [] { return true; };
  // The failure without monitors used up number 2, as the off-screen one used up 0.
  EXPECT_EQ(Run(SCREENSHOT_TGA, "screenshot"), "Wrote screenshots/shot0003.tga\n");
}

TEST_F(Screenshot, LevelAndSaveGameShotsAreScaledDown) {
  gfx_world_t world{};
  world.baseName = "mp_yard";
  gfx_world_t *saved = rgWorld;
  rgWorld = &world;
  EXPECT_EQ(Run(SCREENSHOT_TGA, "screenshot levelshot"), "Wrote levelshots/mp_yard.tga\n");
  // Put back before the first ASSERT, which could otherwise leave the global pointing at a local
  // that is gone.
  rgWorld = saved;
  const std::string level = vkfixture::ReadWholeFile(sandbox.user + "/main/levelshots/mp_yard.tga");
  ASSERT_EQ(level.size(), 18u + 128 * 128 * 3);
  EXPECT_EQ(static_cast<uint8_t>(level[12]), 128);
  EXPECT_EQ(static_cast<uint8_t>(level[14]), 128);
  EXPECT_EQ(level[17], 0);
  // Blue is flat, so every scaled pixel keeps it exactly.
  EXPECT_EQ(static_cast<uint8_t>(level[18 + (50 * 128 + 77) * 3]), 200);

  Run(SCREENSHOT_JPEG, "screenshot savegame slot1");
  const vkfixture::decoded_jpeg_t save = vkfixture::DecodeJpeg(vkfixture::ReadWholeFile(Shots() + "slot1.jpg"));
  // The save shot has a fixed size whatever the frame's, so this 64 x 32 frame is actually
  // enlarged.
  EXPECT_EQ(save.width, 512);
  EXPECT_EQ(save.height, 512);
  // Without a level there is no level shot.
  rgWorld = nullptr;
  EXPECT_NE(Run(SCREENSHOT_TGA, "screenshot levelshot").find("without a loaded level"), std::string::npos);
  rgWorld = saved;
}

TEST_F(Screenshot, TheBackBufferCaptureKeepsAlphaAndARectPastTheFrameFails) {
  R_CaptureHooks().readBack = R_CaptureHooks().readFront;
  std::vector<uint8_t> bgra(2 * 2 * 4);
  ASSERT_TRUE(R_CaptureBackBuffer(10, 3, 2, 2, bgra.data()));
  EXPECT_EQ(bgra[0], 200);
  EXPECT_EQ(bgra[1], Green(3));
  EXPECT_EQ(bgra[2], Red(10));
  EXPECT_EQ(bgra[3], 255);
  // The fourth pixel of the 2 x 2 block is (11, 4), so this catches a wrong row step as well as a
  // wrong origin.
  EXPECT_EQ(bgra[4 * 3 + 2], Red(11));
  EXPECT_EQ(bgra[4 * 3 + 1], Green(4));
  PrintCapture capture;
  // Starts at the last column and is two wide, so it reaches one pixel past the frame.
  EXPECT_FALSE(R_CaptureBackBuffer(kW - 1, 0, 2, 1, bgra.data()));
  EXPECT_NE(capture.Text().find("ERROR: cannot take screenshot"), std::string::npos);
  R_CaptureHooks().readBack = nullptr;
  EXPECT_FALSE(R_CaptureBackBuffer(0, 0, 1, 1, bgra.data()));
}

TEST(ResampleImage, BoxShrinksAndLinearGrows) {
  struct case_t {
    std::vector<uint8_t> in;  // one channel of a one-row image
    int w, W;
    std::vector<uint8_t> out;
  };
  // Shrinking weights by coverage: from 3 to 2 each output spans 1.5 inputs, so the first is (0 +
  // 30 * 0.5) / 1.5 = 10. Growing samples between pixel centres and clamps at the ends: from 2 to
  // 4 the positions are -0.25, 0.25, 0.75 and 1.25, giving 0, 25, 75 and 100.
  const case_t cases[] = {
      {{10, 20, 30, 40}, 4, 2, {15, 35}},
      {{0, 30, 60}, 3, 2, {10, 50}},
      {{0, 100}, 2, 4, {0, 25, 75, 100}},
      {{7, 9}, 2, 2, {7, 9}},
  };
  for (const case_t &c : cases) {
    // The same line once as a row (w x 1) and once as a column (1 x w).
    for (bool column : {false, true}) {
      // The resampler works in place, so the buffer must hold the larger of input and output.
      std::vector<uint8_t> pixels(static_cast<size_t>(std::max(c.w, c.W)) * 3);
      for (int i = 0; i < c.w; ++i) pixels[i * 3] = pixels[i * 3 + 1] = pixels[i * 3 + 2] = c.in[i];
      if (column)
        R_ResampleImage(pixels.data(), 1, c.w, 1, c.W);
      else
        R_ResampleImage(pixels.data(), c.w, 1, c.W, 1);
      for (int i = 0; i < c.W; ++i) {
        EXPECT_EQ(pixels[i * 3], c.out[i]) << c.w << "->" << c.W << " at " << i << (column ? " column" : " row");
        EXPECT_EQ(pixels[i * 3 + 2], c.out[i]);
      }
    }
  }
  // Both directions at once keep a flat image flat, growing one way and shrinking the other.
  std::vector<uint8_t> flat(6 * 6 * 3, 90);
  R_ResampleImage(flat.data(), 3, 6, 6, 2);
  // Only the 6 x 2 result is checked; the buffer is larger than that.
  for (int i = 0; i < 6 * 2 * 3; ++i) ASSERT_EQ(flat[i], 90) << i;
}
}  // namespace
