// Monitor and adapter choice over the window system's displays, the monitor's size, and the vendor
// features: this program has no vendor interface, so stereo, the driver's null render target and
// the driver's GPU count stay off.
#include <algorithm>
#include <cstring>

#include "gfx/gfx_device.h"
#include "sys/sys_public.h"
#include "universal/universal_public.h"

gfx_vendor_t gfxVendor;

namespace {

bool Contains(const gfx_monitor_t &m, int x, int y) {
  return x >= m.x && x < m.x + m.width && y >= m.y && y < m.y + m.height;
}
}  // namespace

std::vector<gfx_monitor_t> R_SystemMonitors() {
  std::vector<gfx_monitor_t> monitors;
  const int count = Sys_GetDisplayCount();
  for (int i = 0; i < count; ++i) {
    sys_display_t d;
    if (Sys_GetDisplay(i, &d)) monitors.push_back({d.x, d.y, d.width, d.height});
  }
  return monitors;
}

std::vector<gfx_display_mode_t> R_SystemDisplayModes(int monitorIndex) {
  std::vector<gfx_display_mode_t> modes;
  sys_display_mode_t found[256];
  const int count = Sys_GetDisplayModes(monitorIndex < 0 ? 0 : monitorIndex, found, 256);
  for (int i = 0; i < count; ++i) modes.push_back({found[i].width, found[i].height, found[i].hz});
  return modes;
}

int R_ChooseMonitor() {
  const std::vector<gfx_monitor_t> monitors = R_Platform().monitors();
  if (monitors.empty()) return -1;
  if (R_DvarInt("r_fullscreen", 0) != 0) {
    // 1-based; 0 picks automatically and never matches.
    const int wanted = R_DvarInt("r_monitor", 0);
    if (wanted >= 1 && wanted <= static_cast<int>(monitors.size())) return wanted - 1;
  }
  const int x = R_DvarInt("vid_xpos", 0);
  const int y = R_DvarInt("vid_ypos", 0);
  for (size_t i = 0; i < monitors.size(); ++i)
    if (Contains(monitors[i], x, y)) return static_cast<int>(i);
  return 0;  // the primary monitor
}

unsigned R_ChooseAdapter() {
  dx.monitorIndex = R_ChooseMonitor();
  unsigned chosen = 0;
  const unsigned count = dx.instance ? dx.instance->AdapterCount() : 0;
  for (unsigned i = 0; i < count; ++i)
    if (dx.monitorIndex >= 0 && R_Platform().adapterMonitor(i) == dx.monitorIndex) chosen = i;  // the last wins
  return chosen;
}

bool R_GetMonitorDimensions(int *width, int *height) {
  const std::vector<gfx_monitor_t> monitors = R_Platform().monitors();
  const int index = R_Platform().adapterMonitor(dx.adapterIndex);
  if (index >= 0 && index < static_cast<int>(monitors.size())) {
    *width = monitors[index].width;
    *height = monitors[index].height;
    return true;
  }
  // The primary screen's size, when it has one.
  if (monitors.empty() || monitors[0].width <= 0 || monitors[0].height <= 0) return false;
  *width = monitors[0].width;
  *height = monitors[0].height;
  return true;
}

void R_CheckVendorFeatures() { gfxVendor = gfx_vendor_t{}; }

void R_CreateStereoHandle() {
  // The vendor interface would make a stereo handle for the new device; without it there is none.
  gfxVendor.stereoHandleValid = false;
  gfxVendor.stereoHandle = nullptr;
}

void R_QueryGpuCount() {
  // Only the vendor interface could count the alternate-frame groups; multi-GPU without it is 2.
  dx.gpuCount = 2;
}

namespace {
// Tests stand in for the vendor's answer so that both sides of its callers run.
bool g_stereoForTest = false;
}  // namespace

bool R_IsStereoActive() {
  return g_stereoForTest || (gfxVendor.stereoHandleValid && gfxVendor.stereoHandle != nullptr);
}

void R_SetStereoActiveForTest(bool on) { g_stereoForTest = on; }

void R_QueueStereoOverheadText(const char *text, int length, const float *origin, float scale, const uint8_t *color) {
  if (gfxVendor.stereoTextCount >= GFX_STEREO_TEXT_MAX) return;  // the table is full: dropped
  gfx_stereo_text_t &entry = gfxVendor.stereoTexts[gfxVendor.stereoTextCount++];
  const int kept = std::clamp(length, 0, static_cast<int>(sizeof(entry.text)) - 1);
  std::memset(entry.text, 0, sizeof(entry.text));
  if (text) std::memcpy(entry.text, text, strnlen(text, kept));
  entry.x = origin ? origin[0] : 0.0f;
  entry.y = origin ? origin[1] : 0.0f;
  entry.z = origin ? origin[2] : 0.0f;
  entry.scale = scale;
  for (int i = 0; i < 4; ++i) entry.color[i] = color ? color[i] : 255;
}
