// Any bytes as an arena text (the map table built from its infos), as server info strings (the
// displayed list rebuilt under the filters, every feeder cell read) and as a server's status reply
// (its lines built and ordered). Nothing may crash, read past a buffer or give a cell or a status
// column longer than its room.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures/core_setup.h"
#include "fixtures/fuzz_guard.h"
#include "ui/ui_arenas.h"
#include "ui/ui_browser.h"
#include "ui/ui_feeders.h"
#include "ui/ui_parse.h"

namespace {

std::vector<std::string> g_infos;
// Runs parallel to g_infos, one flag per info. The hooks check an index against g_infos alone
// before they index this vector, so both must be refilled together.
std::vector<int> g_visible;
std::string g_status;

int Count(int) { return static_cast<int>(g_infos.size()); }
bool Valid(int index) { return index >= 0 && index < Count(0); }

// The clear comes first because the parse writes infos from the start of the array; the map table
// is then built from those infos, and the active maps counted last.
void Arenas(const std::string &text) {
  UI_ClearArenas();
  uiArenas.arenaCount = UI_ParseInfos(text.c_str(), UI_MAX_ARENAS, uiArenas.arenaInfos);
  if (uiArenas.arenaCount < 0 || uiArenas.arenaCount > UI_MAX_ARENAS) abort();
  UI_BuildMapTable();
  for (int i = 0; i < uiArenas.mapCount; ++i) {
    const ui_map_info_t &map = uiArenas.maps[i];
    if (strlen(map.mapName) >= sizeof(map.mapName) || strlen(map.mapLoadName) >= sizeof(map.mapLoadName)) abort();
    UI_GetMapDisplayName(map.mapLoadName);
  }
  UI_CountActiveMaps();
}

void Servers(const std::string &text) {
  g_infos.clear();
  size_t at = 0;
  // The `<=` lets an empty text, or one ending in a newline, still yield a last empty info: "a\n"
  // gives "a" and "". For "a\nb" the position goes 0, 2, 4 and stops past the size of 3. The cap
  // of 256 bounds the work for one input.
  while (at <= text.size() && g_infos.size() < 256) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    g_infos.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  g_visible.assign(g_infos.size(), 1);
  for (int source = 0; source < 4; ++source) {
    Dvar_SetIntByName("ui_netSource", source);
    UI_ServerList_Rebuild(1, 0);
    if (uiServerList.count < 0 || uiServerList.count > UI_MAX_DISPLAY_SERVERS) abort();
    item_def_t item{};
    const int rows = UI_Feeder_GetCount(0, FEEDER_SERVERS);
    // Rows and columns run from -1, and the row goes one past the last, so out-of-range cells are
    // asked for too; even those must give a text, not null.
    for (int row = -1; row <= rows; ++row) {
      for (int column = -1; column <= 11; ++column) {
        material_t *material = nullptr;
        const char *cell = UI_Feeder_GetItemText(0, &item, FEEDER_SERVERS, row, column, &material);
        if (!cell || strlen(cell) >= 256) abort();
      }
    }
    // The setVisible hook can change the flags during a pass, so the next source starts with every
    // server visible again.
    g_visible.assign(g_infos.size(), 1);
  }
  Dvar_SetIntByName("ui_netSource", 0);
}

void Status(const std::string &text) {
  static ui_server_status_t status;
  UI_ServerStatus_BuildLines("127.0.0.1:28960", text.c_str(), &status);
  if (status.lineCount < 0 || status.lineCount > UI_MAX_STATUS_LINES) abort();
  // strnlen stops at the column's size, so a column with no terminator returns exactly
  // UI_STATUS_COLUMN and is caught without reading beyond it.
  for (int i = 0; i < status.lineCount; ++i)
    for (int c = 0; c < 4; ++c)
      if (strnlen(status.lines[i][c], UI_STATUS_COLUMN) >= UI_STATUS_COLUMN) abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (!freopen("/dev/null", "w", stdout)) return 0;
  Sys_InitMainThread();
  SpineTestInitCommandsAndDvars();
  UI_RegisterMenuDvars();
  Hunk_Init();
  uiMenuServices.registerMaterial = [](const char *, int) -> material_t * { return nullptr; };
  uiServerSource.count = Count;
  uiServerSource.info = [](int, int index, char *buffer, int size) {
    snprintf(buffer, static_cast<size_t>(size), "%s", Valid(index) ? g_infos[static_cast<size_t>(index)].c_str() : "");
  };
  // Odd valid indexes answer 40 and even ones 0, so one list mixes both: index 3 gives 40, index 2
  // gives 0, and so does -1.
  uiServerSource.ping = [](int index, int) { return Valid(index) && (index & 1) ? 40 : 0; };
  uiServerSource.visible = [](int index, int) { return Valid(index) ? g_visible[static_cast<size_t>(index)] : 0; };
  uiServerSource.setVisible = [](int index, int, int visible) {
    if (Valid(index)) g_visible[static_cast<size_t>(index)] = visible;
  };
  // The order is that of the info texts, with the sign flipped for a nonzero direction. Unlike the
  // other hooks, it treats a bad index as a failure.
  uiServerSource.compare = [](int, int, int direction, int a, int b) {
    if (!Valid(a) || !Valid(b)) abort();
    const int order = g_infos[static_cast<size_t>(a)].compare(g_infos[static_cast<size_t>(b)]);
    return direction ? -order : order;
  };
  uiClient.serverCount = UI_ServerList_DisplayCount;
  uiClient.serverInfo = UI_ServerList_DisplayInfo;
  // Two game types, so the map table matches names against something.
  uiArenas.gameTypeCount = 2;
  snprintf(uiArenas.gameTypes[0].name, sizeof(uiArenas.gameTypes[0].name), "dm");
  snprintf(uiArenas.gameTypes[1].name, sizeof(uiArenas.gameTypes[1].name), "tdm");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > 16384) return 0;
  // The size check above keeps `size - 1` from wrapping; a one-byte input gives an empty text.
  const std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);
  FuzzGuarded([&] {
    switch (data[0] % 3) {
      case 0:
        Arenas(text);
        break;
      case 1:
        Servers(text);
        break;
      default:
        Status(text);
        break;
    }
  });
  // This cleanup stands outside the guarded call and empties the lists before the hunk is cleared,
  // so that the next input does not start from this one's entries.
  UI_ClearMenuParseState();
  UI_ClearArenas();
  uiServerList.count = 0;
  UI_ClearFeederLists();
  Hunk_Clear();
  return 0;
}
