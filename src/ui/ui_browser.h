#pragma once
// The server browser's side of the join screens: the displayed list of the current source (which
// servers, in which order), the refresh timing, the filters and the status view of one server.
#include <cstdint>
#include <ctime>

constexpr int UI_MAX_DISPLAY_SERVERS = 20000;
constexpr int UI_MAX_STATUS_LINES = 128;
constexpr int UI_STATUS_COLUMN = 64;
constexpr int UI_SERVER_SORT_FRIEND = 11;

struct ui_server_list_t {
  int rows[UI_MAX_DISPLAY_SERVERS];
  // The friend each row of the friends source belongs to (every row the list can hold has one).
  uint8_t friendOfRow[UI_MAX_DISPLAY_SERVERS];
  int count;
  int selected;
  int players;
  int rememberedCount;
  int sortKey;
  int sortDirection;
  bool refreshActive;
  int nextRebuildTime;
  int nextRefreshTime;
};
extern ui_server_list_t uiServerList;

struct ui_server_status_t {
  char address[64];
  char text[1024];
  char lines[UI_MAX_STATUS_LINES][4][UI_STATUS_COLUMN];
  int lineCount;
  int nextRequestTime;
};
extern ui_server_status_t uiServerStatus;

// The displayed list's source is ui_netSource (0 when missing).
int UI_ServerList_Source();
void UI_ServerList_Clear();
// force 0 waits for the rebuild time, 1 rebuilds from scratch, 2 rebuilds now without clearing.
void UI_ServerList_Rebuild(int force, int realTime);
void UI_ServerList_StopRefresh();
// Lines of the status view from a status text (pairs, a double backslash, player records).
void UI_ServerStatus_BuildLines(const char *address, const char *text, ui_server_status_t *status);
// "ui_lastServerRefresh_%i"'s text for a local time.
void UI_FormatRefreshTime(const struct tm &when, char *out, int size);
// Adds a favourite and reports the outcome in "ui_favorite_message"; returns the message reference.
const char *UI_AddFavorite(const char *name, const char *address);
