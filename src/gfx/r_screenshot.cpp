// Screenshots: the presented frame read back from the device, written as TGA by our own writer or
// as JPEG through the JPEG library, into the per-user "screenshots/" and "levelshots/" folders.
#include "gfx/r_screenshot.h"

#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "database/database_public.h"
#include "gfx/gfx_device.h"
#include "gfx/gfx_world.h"
#include "sys/sys_public.h"
#include "universal/universal_public.h"

namespace {
// Where the search for a free numbered name starts. It moves past each name handed out, so later
// searches do not test the earlier files again.
int g_nextScreenshotNumber = 0;

// The back buffer is the device's own image: present copies it to the window and it is left alone
// until the next frame draws, so between frames (the render thread waited for) it is both the
// frame drawn and what the window shows.
bool DeviceReadBack(std::vector<uint8_t> *rgba, uint32_t *width, uint32_t *height) {
  // No device counts as a failed read, which ReadRect reports like any other.
  if (!dx.device) return false;
  return dx.device->ReadBack(dx.device->BackBuffer(), rgba, width, height) == GPU_OK;
}

// Both reads default to the same image; they stay separate hooks so that either can be replaced
// through R_CaptureHooks.
r_capture_hooks_t DefaultHooks() {
  r_capture_hooks_t hooks;
  hooks.readFront = DeviceReadBack;
  hooks.readBack = DeviceReadBack;
  hooks.windowRect = [](int *x, int *y, int *w, int *h) { return Sys_GetMainWindowRect(x, y, w, h); };
  hooks.fullscreen = []() { return vidConfig.isFullscreen; };
  return hooks;
}

// Built on first use, so the defaults exist whenever the first caller arrives. Everyone shares
// this one object, and R_ResetCaptureHooks assigns over it.
r_capture_hooks_t &Hooks() {
  static r_capture_hooks_t hooks = DefaultHooks();
  return hooks;
}

const char *UserRoot() { return fs_localAppData && fs_localAppData->current.string ? fs_localAppData->current.string : ""; }

// Tests by opening for reading, so a path that cannot be built or a file that does not open counts
// as absent.
bool UserFileExists(const char *qpath) {
  char osPath[MAX_OSPATH];
  if (!FS_BuildOSPath(UserRoot(), fs_gamedir, qpath, osPath, true)) return false;
  FILE *f = FS_FileOpenOS(osPath, "rb");
  if (!f) return false;
  fclose(f);
  return true;
}

bool WriteUserFile(const char *qpath, const void *bytes, int size) {
  return FS_WriteFileToDir(fs_gamedir, UserRoot(), qpath, bytes, size);
}

// The monitor the window's centre lies on, else the one it overlaps most.
bool FindWindowMonitor(int x, int y, int w, int h, gfx_monitor_t *out) {
  // Without a monitor hook the list is empty, the search fails and a windowed capture is refused.
  const std::vector<gfx_monitor_t> monitors = R_Platform().monitors ? R_Platform().monitors() : std::vector<gfx_monitor_t>{};
  const int cx = x + w / 2, cy = y + h / 2;
  long best = 0;
  bool found = false;
  for (const gfx_monitor_t &m : monitors) {
    // The ranges are half open, so a centre on the edge two monitors share belongs to just one of
    // them. This match wins at once over any larger overlap found earlier in the list.
    if (cx >= m.x && cx < m.x + m.width && cy >= m.y && cy < m.y + m.height) {
      *out = m;
      return true;
    }
    const long ox = std::min(x + w, m.x + m.width) - std::max(x, m.x);
    const long oy = std::min(y + h, m.y + m.height) - std::max(y, m.y);
    // Both extents must be positive on their own: two negative ones would multiply to a positive
    // area. The strict comparison keeps the first monitor on a tie.
    if (ox > 0 && oy > 0 && ox * oy > best) {
      best = ox * oy;
      *out = m;
      found = true;
    }
  }
  return found;
}

// Copies the rectangle out of an RGBA image with `bytesPerPixel` 3 (B, G, R) or 4 (B, G, R, A).
bool CopyRect(const std::vector<uint8_t> &rgba, uint32_t imageW, uint32_t imageH, int x, int y, int w, int h,
              int bytesPerPixel, uint8_t *out) {
  // Testing the signs as well as the sums matters: x = -5 with w = 10 ends at 5, which would pass
  // the right-edge test yet start before the row.
  if (x < 0 || y < 0 || w <= 0 || h <= 0 || static_cast<uint32_t>(x + w) > imageW ||
      static_cast<uint32_t>(y + h) > imageH) {
    Com_Printf(CON_CHANNEL_GFX, "ERROR: cannot take screenshot: the %ix%i frame does not hold the %ix%i area at %i,%i\n",
               static_cast<int>(imageW), static_cast<int>(imageH), w, h, x, y);
    return false;
  }
  for (int row = 0; row < h; ++row) {
    // The source advances by the full image width and the output by w pixels without padding, so
    // `out` needs w * h * bytesPerPixel bytes.
    const uint8_t *src = rgba.data() + (static_cast<size_t>(y + row) * imageW + x) * 4;
    uint8_t *dst = out + static_cast<size_t>(row) * w * bytesPerPixel;
    for (int col = 0; col < w; ++col, src += 4, dst += bytesPerPixel) {
      // Red and blue trade places, giving the order TGA stores; the JPEG path swaps them back row
      // by row.
      dst[0] = src[2], dst[1] = src[1], dst[2] = src[0];
      if (bytesPerPixel == 4) dst[3] = src[3];
    }
  }
  return true;
}

// Reads an image through a capture hook and copies the rectangle out of it.
bool ReadRect(const std::function<bool(std::vector<uint8_t> *, uint32_t *, uint32_t *)> &read, const char *failure,
              int x, int y, int w, int h, int bytesPerPixel, uint8_t *out) {
  std::vector<uint8_t> rgba;
  uint32_t imageW = 0, imageH = 0;
  // A missing hook and a failing one end the same way, with the caller's own message.
  if (!read || !read(&rgba, &imageW, &imageH)) {
    Com_Printf(CON_CHANNEL_GFX, "ERROR: cannot take screenshot: %s\n", failure);
    return false;
  }
  // The rectangle is checked against the reported size, not against rgba.size(), so a hook must
  // deliver imageW * imageH * 4 bytes.
  return CopyRect(rgba, imageW, imageH, x, y, w, h, bytesPerPixel, out);
}

// One line of `n` pixels at `stride` bytes apart resampled to `m` pixels, through `scratch`.
void ResampleLine(uint8_t *line, size_t stride, int n, int m, std::vector<uint32_t> *scratch) {
  if (n == m) return;
  // Results collect here because the line is both source and destination: writing them directly
  // would overwrite pixels still to be read. The line must have room for the larger of n and m
  // pixels.
  scratch->assign(static_cast<size_t>(m) * 3, 0);
  auto src = [&](int i, int c) -> uint32_t { return line[static_cast<size_t>(i) * stride + c]; };
  if (m < n) {
    // Box: source pixel i spans [i m, (i + 1) m), destination k spans [k n, (k + 1) n).
    for (int k = 0; k < m; ++k) {
      // Scaling both spans to n * m units keeps the weights whole. For n = 3, m = 2, destination 0
      // covers [0, 3): all of source 0 (weight 2) and half of source 1 (weight 1), giving (2a + b)
      // / 3.
      const long lo = static_cast<long>(k) * n, hi = lo + n;
      uint32_t sum[3] = {0, 0, 0};
      for (long i = lo / m; i < n && i * m < hi; ++i) {
        const long weight = std::min(hi, (i + 1) * m) - std::max(lo, i * m);
        for (int c = 0; c < 3; ++c) sum[c] += src(static_cast<int>(i), c) * static_cast<uint32_t>(weight);
      }
      // The weights of one destination pixel add up to n, so dividing by n keeps the result within
      // 0 to 255; n / 2 rounds to nearest.
      for (int c = 0; c < 3; ++c) (*scratch)[k * 3 + c] = (sum[c] + n / 2) / n;
    }
  } else {
    // Linear: destination centre k sits at source position ((2k + 1) n - m) / 2m.
    const long den = 2L * m;
    for (int k = 0; k < m; ++k) {
      // For n = 2, m = 4 the den is 8 and p runs -2, 2, 6, 10. The first is clamped to 0 and gives
      // a, the second gives 3/4 a + 1/4 b, the third 1/4 a + 3/4 b, and the last lies past the
      // centre of b and gives b.
      long p = (2L * k + 1) * n - m;
      if (p < 0) p = 0;
      const int i = static_cast<int>(p / den);
      const long frac = p % den;
      // The last pixel is its own right neighbour, so nothing beyond the line is read, even when n
      // is 1.
      const int j = i + 1 < n ? i + 1 : n - 1;
      for (int c = 0; c < 3; ++c)
        (*scratch)[k * 3 + c] = static_cast<uint32_t>((src(i, c) * (den - frac) + src(j, c) * frac + m) / den);
    }
  }
  for (int k = 0; k < m; ++k)
    for (int c = 0; c < 3; ++c) line[static_cast<size_t>(k) * stride + c] = static_cast<uint8_t>((*scratch)[k * 3 + c]);
}

// `mgr` must stay the first member: the library only knows a pointer to it, and JpegErrorExit
// casts that pointer back to the whole struct.
struct jpeg_error_t {
  jpeg_error_mgr mgr;
  jmp_buf escape;
  char message[JMSG_LENGTH_MAX];
};

// Stands in for the library's default handler, which ends the process. It must not return, so it
// stores the text for R_EncodeJpeg and jumps back into Compress.
void JpegErrorExit(j_common_ptr cinfo) {
  auto *err = reinterpret_cast<jpeg_error_t *>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  longjmp(err->escape, 1);
}

// Sends the library's messages to the console instead of its default, stderr.
void JpegOutputMessage(j_common_ptr cinfo) {
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  Com_Printf(CON_CHANNEL_GFX, "%s\n", text);
}

// The compression itself: no objects with destructors live here, the error path leaves by longjmp.
bool Compress(int width, int height, const uint8_t *bgr, uint8_t *rgbRow, unsigned char **buffer,
              unsigned long *size, jpeg_error_t *err) {
  jpeg_compress_struct cinfo;
  cinfo.err = jpeg_std_error(&err->mgr);
  // jpeg_std_error fills in every default handler, so the replacements have to follow it.
  err->mgr.error_exit = JpegErrorExit;
  err->mgr.output_message = JpegOutputMessage;
  err->message[0] = 0;
  // The jump target is set before the first library call that can fail. setjmp gives 0 on the way
  // in and 1 after JpegErrorExit, which leads here to release the library's working memory.
  if (setjmp(err->escape)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  // The library's memory destination grows its buffer as the output needs.
  jpeg_mem_dest(&cinfo, buffer, size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // The defaults depend on in_color_space, so that is set first; the quality comes after because
  // this call resets it.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  // jpeg_write_scanlines advances next_scanline, which is what ends the loop.
  while (cinfo.next_scanline < cinfo.image_height) {
    // The capture holds B, G, R: the compressor is handed R, G, B.
    const uint8_t *src = bgr + static_cast<size_t>(cinfo.next_scanline) * width * 3;
    for (int x = 0; x < width; ++x) {
      rgbRow[x * 3] = src[x * 3 + 2];
      rgbRow[x * 3 + 1] = src[x * 3 + 1];
      rgbRow[x * 3 + 2] = src[x * 3];
    }
    JSAMPROW row = rgbRow;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  // Finishing flushes the remaining data and stores the final buffer and size through the pointers
  // given to jpeg_mem_dest.
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

// Prints its own error, so callers just return on false.
bool ScreenSize(int *width, int *height) {
  *width = vidConfig.displayWidth;
  *height = vidConfig.displayHeight;
  if (*width > 0 && *height > 0) return true;
  Com_Printf(CON_CHANNEL_GFX, "ERROR: cannot take screenshot: couldn't get screen dimensions\n");
  return false;
}
}  // namespace

r_capture_hooks_t &R_CaptureHooks() { return Hooks(); }
void R_ResetCaptureHooks() { Hooks() = DefaultHooks(); }

int R_NextScreenshotNumber() { return g_nextScreenshotNumber; }
void R_SetNextScreenshotNumber(int number) { g_nextScreenshotNumber = number; }

// Accepts a name that can be joined to a folder without leaving it: no separators, no drive colon
// and no "..". The last test is a plain substring search, so "a..b" is refused too.
bool R_IsPlainShotName(const char *name) {
  if (!name || !name[0]) return false;
  if (strstr(name, "..")) return false;
  for (const char *c = name; *c; ++c)
    if (*c == '/' || *c == '\\' || *c == ':') return false;
  return true;
}

bool R_NextScreenshotName(const char *extension, std::string *qpath) {
  // The search runs on a copy; the shared number changes only once a free name is found.
  int number = g_nextScreenshotNumber;
  if (number > SCREENSHOT_LAST_NUMBER) {
    Com_Printf(CON_CHANNEL_GFX, "ScreenShot: Couldn't create a file\n");
    return false;
  }
  char name[MAX_OSPATH];
  for (;;) {
    snprintf(name, sizeof(name), "screenshots/shot%04i.%s", number < 0 ? SCREENSHOT_LAST_NUMBER : number, extension);
    if (!UserFileExists(name)) break;
    if (++number > SCREENSHOT_LAST_NUMBER) break;
  }
  // Reaching the last number counts as full, even if no file has that name.
  if (number >= SCREENSHOT_LAST_NUMBER) {
    Com_Printf(CON_CHANNEL_GFX, "ScreenShot: Couldn't create a file\n");
    return false;
  }
  // The number is used up here, before anything is written, so a capture that fails afterwards
  // leaves a gap.
  g_nextScreenshotNumber = number + 1;
  *qpath = name;
  return true;
}

// The zeroed fields mean no image ID, no colour map and an origin of 0. Sizes are stored low byte
// first: a width of 640 becomes 128, 2.
void R_FillTgaHeader(uint8_t *header, int width, int height, uint8_t descriptor) {
  memset(header, 0, SCREENSHOT_TGA_HEADER_SIZE);
  header[2] = 2;  // uncompressed true colour
  header[12] = static_cast<uint8_t>(width & 255);
  header[13] = static_cast<uint8_t>(width >> 8);
  header[14] = static_cast<uint8_t>(height & 255);
  header[15] = static_cast<uint8_t>(height >> 8);
  header[16] = 24;
  header[17] = descriptor;
}

// Works in place, rows first and then columns, so `pixels` must hold max(w, W) * max(h, H) * 3
// bytes. A size of zero or less leaves the image untouched.
void R_ResampleImage(uint8_t *pixels, int w, int h, int W, int H) {
  if (w <= 0 || h <= 0 || W <= 0 || H <= 0) return;
  // The rows are laid out W pixels apart once resampled: each row moves to its new pitch first
  // (growing rows go from the last, shrinking from the first, so none is overwritten unread).
  std::vector<uint32_t> scratch;
  std::vector<uint8_t> row(static_cast<size_t>(std::max(w, W)) * 3);
  // Each row moves to its new pitch W: growing rows are done from the last, shrinking ones from
  // the first, so no row is overwritten before it is read.
  for (int k = 0; k < h; ++k) {
    // With w = 2, W = 4, h = 3, row 2 moves from byte 12 to 24 first; row 1 then lands on bytes 12
    // to 23, where row 2 used to be.
    const int r = W > w ? h - 1 - k : k;
    memcpy(row.data(), pixels + static_cast<size_t>(r) * w * 3, static_cast<size_t>(w) * 3);
    ResampleLine(row.data(), 3, w, W, &scratch);
    memcpy(pixels + static_cast<size_t>(r) * W * 3, row.data(), static_cast<size_t>(W) * 3);
  }
  std::vector<uint8_t> column(static_cast<size_t>(std::max(h, H)) * 3);
  // The rows are at pitch W by now, so both copies step by W. Each column is gathered into a
  // packed line for the resampling and then spread out again.
  for (int c = 0; c < W; ++c) {
    for (int r = 0; r < h; ++r) memcpy(&column[static_cast<size_t>(r) * 3], pixels + (static_cast<size_t>(r) * W + c) * 3, 3);
    ResampleLine(column.data(), 3, h, H, &scratch);
    for (int r = 0; r < H; ++r) memcpy(pixels + (static_cast<size_t>(r) * W + c) * 3, &column[static_cast<size_t>(r) * 3], 3);
  }
}

bool R_CaptureFrontBuffer(int x, int y, int width, int height, uint8_t *bgr) {
  r_capture_hooks_t &hooks = Hooks();
  // A window must lie wholly on the one monitor chosen for it; fullscreen skips the test.
  if (!(hooks.fullscreen && hooks.fullscreen())) {
    int wx = 0, wy = 0, ww = 0, wh = 0;
    gfx_monitor_t monitor{};
    if (!hooks.windowRect || !hooks.windowRect(&wx, &wy, &ww, &wh) || !FindWindowMonitor(wx, wy, ww, wh, &monitor)) {
      Com_Printf(CON_CHANNEL_GFX, "ERROR: cannot take screenshot: couldn't get screen dimensions\n");
      return false;
    }
    // Screen coordinates serve this test only; the read below keeps x and y relative to the
    // window's image. A 640 wide window at 1800 has its centre at 2120, so with a second monitor
    // starting at 1920 it is refused for beginning left of it.
    const int sx = wx + x, sy = wy + y;
    if (sx < monitor.x || sy < monitor.y || sx + width > monitor.x + monitor.width ||
        sy + height > monitor.y + monitor.height) {
      Com_Printf(CON_CHANNEL_GFX, "ERROR: cannot take screenshot: game window is partially off-screen\n");
      return false;
    }
  }
  return ReadRect(hooks.readFront, "couldn't read the presented frame", x, y, width, height, 3, bgr);
}

// Unlike the front capture this keeps alpha, at four bytes per pixel, and does not look at where
// the window is.
bool R_CaptureBackBuffer(int x, int y, int width, int height, uint8_t *bgra) {
  return ReadRect(Hooks().readBack, "couldn't get back buffer surface", x, y, width, height, 4, bgra);
}

// Returns the W by H image behind headerSize zero bytes that the caller fills in; an empty vector
// means failure, already reported.
std::vector<uint8_t> R_CaptureScaled(int W, int H, int headerSize) {
  int width = 0, height = 0;
  if (!ScreenSize(&width, &height)) return {};
  // Sized by the larger of each dimension, since the full frame and the resampled one share this
  // memory.
  std::vector<uint8_t> buffer(static_cast<size_t>(std::max(width, W)) * std::max(height, H) * 3 + headerSize);
  if (!R_CaptureFrontBuffer(0, 0, width, height, buffer.data() + headerSize)) return {};
  R_ResampleImage(buffer.data() + headerSize, width, height, W, H);
  buffer.resize(static_cast<size_t>(W) * H * 3 + headerSize);
  return buffer;
}

bool R_EncodeJpeg(int width, int height, const uint8_t *bgr, std::vector<uint8_t> *out, std::string *error) {
  out->clear();
  // The row lives here rather than in Compress, where a longjmp would skip its destructor. It has
  // at least one pixel even for a width of zero or less.
  std::vector<uint8_t> rgbRow(static_cast<size_t>(width > 0 ? width : 1) * 3);
  unsigned char *buffer = nullptr;
  unsigned long size = 0;
  jpeg_error_t err;
  const bool ok = Compress(width, height, bgr, rgbRow.data(), &buffer, &size, &err);
  if (ok && buffer) out->assign(buffer, buffer + size);
  free(buffer);
  if (!ok && error) *error = err.message;
  return ok;
}

bool R_WriteJpeg(int width, const char *qpath, int height, const uint8_t *bgr) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!R_EncodeJpeg(width, height, bgr, &bytes, &error)) {
    Com_Printf(CON_CHANNEL_GFX, "%s\n", error.c_str());
    return false;
  }
  return WriteUserFile(qpath, bytes.data(), static_cast<int>(bytes.size()));
}

bool R_TakeScreenshotTga(const char *qpath) {
  int width = 0, height = 0;
  if (!ScreenSize(&width, &height)) return false;
  std::vector<uint8_t> buffer(static_cast<size_t>(width) * height * 3 + SCREENSHOT_TGA_HEADER_SIZE);
  if (!R_CaptureFrontBuffer(0, 0, width, height, buffer.data() + SCREENSHOT_TGA_HEADER_SIZE)) return false;
  // Bit 0x20 marks the top row as stored first, which is how the capture lays its rows out.
  R_FillTgaHeader(buffer.data(), width, height, 0x20);
  return WriteUserFile(qpath, buffer.data(), static_cast<int>(buffer.size()));
}

bool R_TakeScreenshotJpeg(const char *qpath) {
  int width = 0, height = 0;
  if (!ScreenSize(&width, &height)) return false;
  std::vector<uint8_t> buffer(static_cast<size_t>(width) * height * 3);
  if (!R_CaptureFrontBuffer(0, 0, width, height, buffer.data())) return false;
  return R_WriteJpeg(width, qpath, height, buffer.data());
}

bool R_LevelShot() {
  // The level's name becomes part of the file path, so it has to pass the same test as a typed
  // name.
  if (!rgWorld || rgWorld->baseName.empty() || !R_IsPlainShotName(rgWorld->baseName.c_str())) {
    Com_Printf(CON_CHANNEL_GFX, "ERROR: cannot take a level shot without a loaded level\n");
    return false;
  }
  std::vector<uint8_t> buffer = R_CaptureScaled(LEVELSHOT_SIZE, LEVELSHOT_SIZE, SCREENSHOT_TGA_HEADER_SIZE);
  if (buffer.empty()) return false;
  R_FillTgaHeader(buffer.data(), LEVELSHOT_SIZE, LEVELSHOT_SIZE, 0);
  const std::string qpath = "levelshots/" + rgWorld->baseName + ".tga";
  if (!WriteUserFile(qpath.c_str(), buffer.data(), static_cast<int>(buffer.size()))) return false;
  Com_Printf(CON_CHANNEL_GFX, "Wrote %s\n", qpath.c_str());
  return true;
}

bool R_SaveGameShot(const char *name) {
  if (!R_IsPlainShotName(name)) {
    Com_Printf(CON_CHANNEL_GFX, "ScreenShot: '%s' is not a plain file name\n", name ? name : "");
    return false;
  }
  // No header space is needed, as the encoder writes the whole file itself.
  std::vector<uint8_t> buffer = R_CaptureScaled(SAVEGAME_SHOT_SIZE, SAVEGAME_SHOT_SIZE, 0);
  if (buffer.empty()) return false;
  const std::string qpath = std::string("screenshots/") + name + ".jpg";
  return R_WriteJpeg(SAVEGAME_SHOT_SIZE, qpath.c_str(), SAVEGAME_SHOT_SIZE, buffer.data());
}

void ScreenShot(int format) {
  if (format != SCREENSHOT_JPEG && format != SCREENSHOT_TGA) return;
  const char *extension = format == SCREENSHOT_JPEG ? "jpg" : "tga";
  const char *first = Cmd_Argc() > 1 ? Cmd_GetArg(1) : "";
  // This form writes a TGA and the savegame form below a JPEG, whichever format the command asked
  // for.
  if (!strcmp(first, "levelshot")) {
    R_LevelShot();
    return;
  }
  // Needs exactly one non-empty name after it. "savegame" alone falls through and is taken as an
  // ordinary file name.
  if (!strcmp(first, "savegame") && Cmd_Argc() == 3 && Cmd_GetArg(2)[0]) {
    R_SaveGameShot(Cmd_GetArg(2));
    return;
  }
  // Silent drops the closing "Wrote" line only; errors still print, and the file gets a numbered
  // name.
  const bool silent = !strcmp(first, "silent");
  std::string qpath;
  // A single argument names the file directly, with no check for an existing one. No argument, or
  // several, leads to the numbered search.
  if (Cmd_Argc() == 2 && !silent) {
    if (!R_IsPlainShotName(first)) {
      Com_Printf(CON_CHANNEL_GFX, "ScreenShot: '%s' is not a plain file name\n", first);
      return;
    }
    qpath = std::string("screenshots/") + first + "." + extension;
  } else if (!R_NextScreenshotName(extension, &qpath)) {
    return;
  }
  const bool written = format == SCREENSHOT_JPEG ? R_TakeScreenshotJpeg(qpath.c_str()) : R_TakeScreenshotTga(qpath.c_str());
  if (written && !silent) Com_Printf(CON_CHANNEL_GFX, "Wrote %s\n", qpath.c_str());
}
