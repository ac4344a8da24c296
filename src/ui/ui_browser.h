#pragma once
// The server browser's side of the join screens: the displayed list of the current source (which
// servers, in which order), the refresh timing, the filters and the status view of one server.
#include <cstdint>
#include <ctime>

constexpr int UI_MAX_DISPLAY_SERVERS = 20000;
constexpr int UI_MAX_STATUS_LINES = 128;
constexpr int UI_STATUS_COLUMN = 64;
constexpr int UI_SERVER_SORT_FRIEND = 11;
// A status reply as the client keeps it: a server's settings alone pass 1024 characters, and the
// players come after them.
constexpr int UI_STATUS_TEXT = 8192;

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
  char text[UI_STATUS_TEXT];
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

// A refresh of the current source: the refresh-time dvar, then (full) the list cleared, every
// server visible and the source's query sent, or (not full) only the pings reset.
void UI_ServerList_StartRefresh(int localClientNum, bool full, int realTime);
// Per frame while a refresh runs.
void UI_ServerList_Pump(int realTime);
// Follows a change of the client's server count for the source (a forced rebuild).
void UI_ServerList_SyncSourceCount(int realTime);
// StopRefresh with the next rebuild and the next status request cleared.
void UI_ServerList_EndRefresh();
// The selected row of the displayed list (-1 when none or past the end) and its server's info.
int UI_ServerList_SelectedRow();
bool UI_ServerList_SelectedInfo(char *info, int size);
// The status view: a request of the status address (forced: restarted), and the parse of a reply
// (false until the client has the whole text; a null status clears every request).
void UI_ServerStatus_Pump(bool force, int realTime);
bool UI_ServerStatus_Parse(const char *address, ui_server_status_t *status);
// The mods of the per-user folder (folders beginning with "mp_" are maps), at most 64.
void UI_LoadMods();
// The texts of owner-draws 220, 222, 247 and 273 (null for other numbers; pulse set while 247
// shows a running refresh), the text their width is measured on, the pulse colour of 247 and the
// keys of 220 and 222.
const char *UI_BrowserOwnerDrawText(int ownerDraw, int realTime, bool *pulse);
int UI_BrowserOwnerDrawWidthText(int ownerDraw, char *out, int size);
void UI_PulseColor(const float *color, int realTime, float *out);
bool UI_BrowserOwnerDrawKey(int ownerDraw, int key, int realTime);
// The displayed list sorted again by the current key and direction (the friend key leaves it).
void UI_ServerList_Sort();
// The friends source's rows by their friend's name (ignoring case; descending with direction 1),
// and where the names come from (the online glue's friend list by default; tests give their own).
void UI_ServerList_SortByFriend();
void UI_SetFriendNameSource(const char *(*name)(int index));
