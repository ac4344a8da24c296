// Any bytes as server info strings (the server list) and server status lines: every cell of both
// feeders is read, and the servers are selected (level shots). Nothing may crash, read past a
// buffer or give a cell longer than its buffer.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/client_public.h"
#include "fixtures/core_setup.h"
#include "fixtures/fuzz_guard.h"
#include "ui/ui_feeders.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (!freopen("/dev/null", "w", stdout)) return 0;
  Sys_InitMainThread();
  SpineTestInitCommandsAndDvars();
  UI_RegisterMenuDvars();
  CL_LeastFeeders_Install();
  // No renderer runs here: materials are names only.
  uiMenuServices.registerMaterial = [](const char *, int) -> material_t * { return nullptr; };
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 16384) return 0;
  // Lines split at newlines: servers' info strings, and status lines whose columns split at tabs.
  const std::string text(reinterpret_cast<const char *>(data), size);
  CL_LeastFeeders_Clear();
  UI_ClearFeederLists();
  size_t at = 0;
  int line = 0;
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string piece = text.substr(at, end - at);
    CL_LeastFeeders_AddServer(piece.c_str(), (line & 1) != 0);
    std::vector<std::string> columns;
    size_t c = 0;
    while (c <= piece.size()) {
      size_t tab = piece.find('\t', c);
      if (tab == std::string::npos) tab = piece.size();
      columns.push_back(piece.substr(c, tab - c));
      c = tab + 1;
    }
    uiFeederLists.statusLines.push_back(columns);
    at = end + 1;
    ++line;
  }
  FuzzGuarded([] {
    item_def_t item{};
    for (float feeder : {FEEDER_SERVERS, FEEDER_SERVERSTATUS}) {
      const int rows = UI_Feeder_GetCount(0, feeder);
      for (int row = -1; row <= rows; ++row) {
        for (int column = -1; column <= 11; ++column) {
          material_t *material = nullptr;
          const char *cell = UI_Feeder_GetItemText(0, &item, feeder, row, column, &material);
          if (!cell || strlen(cell) >= 256) abort();
        }
        UI_Feeder_Select(0, feeder, row);
      }
    }
  });
  CL_LeastFeeders_Clear();
  UI_ClearFeederLists();
  return 0;
}
