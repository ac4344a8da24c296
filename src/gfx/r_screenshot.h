#pragma once
// Screenshots, level shots and save-game shots: the capture of the presented frame, the automatic
// names, the TGA header, the in-place resampler and the JPEG writer.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

constexpr int SCREENSHOT_TGA_HEADER_SIZE = 18;
constexpr int SCREENSHOT_LAST_NUMBER = 9999;
constexpr int LEVELSHOT_SIZE = 128;
constexpr int SAVEGAME_SHOT_SIZE = 512;
// The format argument of ScreenShot.
enum screenshot_format_t : int { SCREENSHOT_JPEG = 0, SCREENSHOT_TGA = 1 };

// Where the captures read from; tests replace any entry (R_ResetCaptureHooks puts the device's back).
struct r_capture_hooks_t {
  // The last presented image (front) and the frame being drawn (back): RGBA8 rows top down.
  std::function<bool(std::vector<uint8_t> *rgba, uint32_t *width, uint32_t *height)> readFront;
  std::function<bool(std::vector<uint8_t> *rgba, uint32_t *width, uint32_t *height)> readBack;
  // The game window's client area in desktop coordinates; false when there is no window.
  std::function<bool(int *x, int *y, int *width, int *height)> windowRect;
  // Whether the game runs full screen (the capture then needs no monitor).
  std::function<bool()> fullscreen;
};
r_capture_hooks_t &R_CaptureHooks();
void R_ResetCaptureHooks();

// The first number the next automatic name tries.
int R_NextScreenshotNumber();
void R_SetNextScreenshotNumber(int number);
// A screenshot or save-game name the user typed: no folders, no parent steps, no drive, not empty.
bool R_IsPlainShotName(const char *name);
// The next free "shotNNNN.<ext>" below the per-user "screenshots/" folder (the game path into
// `qpath`); false with "ScreenShot: Couldn't create a file\n" printed when the range is used up.
bool R_NextScreenshotName(const char *extension, std::string *qpath);

void R_FillTgaHeader(uint8_t *header, int width, int height, uint8_t descriptor);
// Resamples a 3-byte-per-pixel image from w x h to W x H in place: the buffer holds
// max(w, W) x max(h, H) pixels. Shrinking uses the box filter, growing the linear one.
void R_ResampleImage(uint8_t *pixels, int w, int h, int W, int H);

// Captures a rectangle of the presented image as B, G, R bytes, rows top down; false with the
// reason printed on the "gfx" channel.
bool R_CaptureFrontBuffer(int x, int y, int width, int height, uint8_t *bgr);
// The same of the frame being drawn, as B, G, R, A bytes.
bool R_CaptureBackBuffer(int x, int y, int width, int height, uint8_t *bgra);
// The whole screen behind `headerSize` bytes, resampled to W x H; empty when the capture failed.
std::vector<uint8_t> R_CaptureScaled(int W, int H, int headerSize);

// Compresses B, G, R rows at quality 90; false with the library's message in `error`.
bool R_EncodeJpeg(int width, int height, const uint8_t *bgr, std::vector<uint8_t> *out, std::string *error);
// Compresses and writes the game path below the per-user folder; a library error prints its
// message and writes nothing.
bool R_WriteJpeg(int width, const char *qpath, int height, const uint8_t *bgr);

bool R_TakeScreenshotTga(const char *qpath);
bool R_TakeScreenshotJpeg(const char *qpath);
bool R_LevelShot();
bool R_SaveGameShot(const char *name);
// The "screenshot" and "screenshotJpeg" commands, reading the command's arguments.
void ScreenShot(int format);
