// The print path of the console: each input is a channel byte, a flags byte, a width byte and a
// text with any bytes (colour codes, icon codes, translation bytes, letters above 127) printed into
// every window, every channel shown everywhere; the windows must keep their rings consistent and
// the pending line within its 512 bytes, and drawing them must read only inside the rings.
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/client.h"
#include "fixtures/fuzz_guard.h"
#include "fixtures/gfx_text_fixture.h"
#include "fixtures/core_setup.h"
#include "ui/ui_public.h"
#include "universal/universal_public.h"

namespace {

TestFont *g_font;

void Check(bool ok) {
  if (!ok) abort();
}

void CheckWindow(const message_window_t &w) {
  Check(w.activeLines >= 0 && w.activeLines <= w.lineCapacity);
  Check(w.textPos >= 0 && w.textPos < w.textSize);
  for (int i = 0; i < w.activeLines; ++i) {
    const message_line_t &line = w.lines[(w.firstLine + i) % w.lineCapacity];
    Check(line.textBufSize >= 0 && line.textBufSize < CON_PENDING_SIZE && line.textBufSize < w.textSize);
    Check(line.textBufPos >= 0 && line.textBufPos < w.textSize);
    Check(line.messageIndex >= 0 && line.messageIndex < w.lineCapacity);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  SpineTestInitCommandsAndDvars();
  Dvar_RegisterBool("cl_noprint", false, 0, "Print nothing to the console");
  Dvar_SetCommand("developer", "1");
  static TestFont font{nullptr};
  g_font = &font;
  con_font = &font.font;
  uiAssets.smallFont = uiAssets.normalFont = uiAssets.bigFont = uiAssets.extraBigFont = uiAssets.boldFont =
      &font.font;
  ScreenPlace_SetupView(640, 480);
  FuzzGuarded([] {
    Con_InitChannels();
    Con_Init();
    Con_InitOnce();
  });
  for (int destination = 0; destination < CON_DEST_COUNT; ++destination) Con_FilterShow(destination, "*", true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 3) return 0;
  const int channel = data[0];
  const uint32_t flags = data[1];
  const int width = data[2] * 4;
  const std::string text(reinterpret_cast<const char *>(data + 3), size - 3);
  clients[0].serverTime += 37;
  FuzzGuarded([&] {
    CriticalSectionGuard guard(CRITSECT_CONSOLE);
    Con_PrintToWindows(text.c_str(), 0, channel, 0, width, flags);
  });
  Check(con.lineOffset >= 0 && con.lineOffset < CON_PENDING_SIZE);
  CheckWindow(con.consoleWindow);
  const con_local_windows_t &w = con_localWindows[0];
  for (const message_window_t &window : w.gameMsgWindows) CheckWindow(window);
  CheckWindow(w.miniconWindow);
  CheckWindow(w.errorWindow);
  clientUIActives[0].keyCatchers = 1;
  con.outputVisible = true;
  FuzzGuarded([] {
    Con_DrawConsole(0);
    Con_DrawMiniConsole(0);
    Con_DrawErrors(0);
    for (int n = 0; n < CON_GAME_WINDOWS; ++n) Con_DrawGameMessageWindow(n, 0, 10, 100, 1, 1, 0.25f, nullptr, 0, 0, n);
  });
  return 0;
}
