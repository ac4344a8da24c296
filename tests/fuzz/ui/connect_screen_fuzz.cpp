// Any bytes as the connection and download records the connect screen shows (state, packets,
// server name, message, download name, sizes and times): the whole text layer is drawn for each.
// Nothing may crash, divide by zero or read past a record's fields.
#include <cstdio>
#include <cstring>
#include <vector>

#include "client/client_public.h"
#include "fixtures/core_setup.h"
#include "fixtures/fuzz_guard.h"
#include "gfx/gfx_public.h"
#include "ui/ui_connect.h"

namespace {

ui_connection_info_t g_connection;
ui_download_info_t g_download;
std::vector<uint8_t> g_glyphs(96 * 24, 0);
font_t g_font;

// Takes up to `size` bytes from the input into a field, leaving it unterminated when they fill it.
void Take(const uint8_t *&data, size_t &left, void *out, size_t size) {
  const size_t n = left < size ? left : size;
  memcpy(out, data, n);
  data += n;
  left -= n;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (!freopen("/dev/null", "w", stdout)) return 0;
  Sys_InitMainThread();
  SpineTestInitCommandsAndDvars();
  UI_RegisterMenuDvars();
  ScreenPlace_SetupView(1280, 960);
  for (int i = 0; i < 96; ++i) {
    g_glyphs[static_cast<size_t>(i) * 24] = static_cast<uint8_t>(32 + i);
    g_glyphs[static_cast<size_t>(i) * 24 + 4] = 8;
  }
  g_font = {"fuzz", 24, 96, nullptr, nullptr, g_glyphs.data()};
  uiAssets = {};
  uiAssets.normalFont = uiAssets.objectiveFont = &g_font;
  uiClient.connectionInfo = [](ui_connection_info_t *out) { *out = g_connection; };
  uiClient.downloadInfo = [](ui_download_info_t *out) { *out = g_download; };
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 8192) return 0;
  g_connection = {};
  g_download = {};
  int32_t numbers[6] = {};
  Take(data, size, numbers, sizeof(numbers));
  g_connection.connState = numbers[0] % 12;
  g_connection.connectPackets = numbers[1];
  g_download.totalSize = numbers[2];
  g_download.received = numbers[3];
  g_download.startTime = numbers[4];
  g_download.webDownload = (numbers[5] & 1) != 0;
  uint16_t lengths[3] = {};
  Take(data, size, lengths, sizeof(lengths));
  Take(data, size, g_connection.serverName, lengths[0] % (sizeof(g_connection.serverName) + 1));
  Take(data, size, g_connection.message, lengths[1] % (sizeof(g_connection.message) + 1));
  Take(data, size, g_download.name, lengths[2] % (sizeof(g_download.name) + 1));
  FuzzGuarded([] {
    R_Set2DCallLog(true);
    UI_DrawConnectScreen(0);
    R_Set2DCallLog(false);
  });
  return 0;
}
