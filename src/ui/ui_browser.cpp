// The displayed server list (filters, sorted insertion, favourites and friends rows), the refresh
// summary, the refresh-time text, favourites and the status view of one server.
#include "ui/ui_browser.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "ui/ui_arenas.h"
#include "ui/ui_feeders.h"
#include "ui/ui_local.h"
#include "online/online_public.h"
#include "universal/universal_public.h"

// Keeps the rows of the server browser and turns a server's status text into lines for display.
// The server records stay with the client and are reached through the functions in uiServerSource.
// A forced rebuild marks the servers of the chosen source visible, and later passes work through
// those marks: a server that has answered is inserted or hidden and then loses its mark, so it is
// handled once. The rows and friendOfRow arrays run in parallel and must be moved together. Status
// lines are gathered first and put into a fixed order afterwards.
ui_server_list_t uiServerList = {{}, {}, 0, -1, 0, 0, 10, 0, false, 0, 0};
ui_server_status_t uiServerStatus;
ui_server_source_t uiServerSource;

namespace {

// The client's server records, reached through the table it installs (none: no servers).
constexpr int AS_LOCAL = 0, AS_GLOBAL = 1, AS_FAVORITES = 2, AS_FRIENDS = 3;
// This and the wrappers below give a neutral result while the client has not installed the
// function, so the code that uses them needs no null tests.
int ServerCount(int source) { return uiServerSource.count ? uiServerSource.count(source) : 0; }
int Compare(int source, int key, int direction, int a, int b) {
  return uiServerSource.compare ? uiServerSource.compare(source, key, direction, a, b) : 0;
}
void SetVisible(int index, int source, int visible) {
  if (uiServerSource.setVisible) uiServerSource.setVisible(index, source, visible);
}
int Visible(int index, int source) { return uiServerSource.visible ? uiServerSource.visible(index, source) : 0; }
int Ping(int index, int source) { return uiServerSource.ping ? uiServerSource.ping(index, source) : 0; }
void InfoString(int source, int index, char *buffer, int size) {
  buffer[0] = 0;
  if (uiServerSource.info) uiServerSource.info(source, index, buffer, size);
}
// Without an installed function the result is -1, which UI_AddFavorite reports as a full list.
int AddSaved(int source, const char *address, const char *name) {
  return uiServerSource.addSaved ? uiServerSource.addSaved(source, address, name) : -1;
}

int IntDvar(const char *name, int fallback) { return Dvar_FindVar(name) ? Dvar_GetIntByName(name) : fallback; }
bool BoolDvar(const char *name, bool fallback) { return Dvar_FindVar(name) ? Dvar_GetBoolByName(name) : fallback; }

int InfoInt(const char *info, const char *key) { return atoi(Info_ValueForKey(info, key)); }

void SetStringDvar(const char *name, const char *value) {
  if (Dvar_FindVar(name)) Dvar_SetStringByName(name, value);
  else Dvar_RegisterString(name, value, DVAR_EXTERNAL, "External Dvar");
}

// Whether the source's client list is still empty (nothing to list yet).
bool Waiting(int source) {
  return (source == AS_LOCAL || source == AS_GLOBAL) && ServerCount(source) <= 0;
}

// Inserts a row keeping the list sorted; an equal element goes in at its place.
void InsertSorted(int source, int server, int friendIndex) {
  ui_server_list_t &list = uiServerList;
  if (list.count >= UI_MAX_DISPLAY_SERVERS) return;
  // Binary search: rows before low sort below the new server, rows from high on do not. Inserting
  // 40 into 20, 40, 60 first moves high to 1, then low to 1, so the new row goes in front of the
  // old 40. The rows must already be in order for the current key.
  int low = 0, high = list.count;
  while (low < high) {
    const int mid = (low + high) / 2;
    if (Compare(source, list.sortKey, list.sortDirection, list.rows[mid], server) < 0) low = mid + 1;
    else high = mid;
  }
  // Both arrays shift by one from the same place, or rows would be paired with the wrong friend.
  // The count test above guarantees a free last slot.
  memmove(&list.rows[low + 1], &list.rows[low], static_cast<size_t>(list.count - low) * sizeof(list.rows[0]));
  memmove(&list.friendOfRow[low + 1], &list.friendOfRow[low], static_cast<size_t>(list.count - low));
  list.rows[low] = server;
  list.friendOfRow[low] = static_cast<uint8_t>(friendIndex);
  ++list.count;
}

void Remove(int server) {
  ui_server_list_t &list = uiServerList;
  // Takes out the first row of this server and stops. A server that is not listed changes nothing.
  for (int i = 0; i < list.count; ++i) {
    if (list.rows[i] != server) continue;
    memmove(&list.rows[i], &list.rows[i + 1], static_cast<size_t>(list.count - i - 1) * sizeof(list.rows[0]));
    memmove(&list.friendOfRow[i], &list.friendOfRow[i + 1], static_cast<size_t>(list.count - i - 1));
    --list.count;
    return;
  }
}

const char *(*g_friendName)(int index) = Live_GetFriendName;

void SortList(int source) {
  ui_server_list_t &list = uiServerList;
  if (list.sortKey == UI_SERVER_SORT_FRIEND) {
    // The friend order is the friends source's alone.
    if (source == AS_FRIENDS) UI_ServerList_SortByFriend();
    return;
  }
  // Insertion sort: the list is nearly sorted already.
  for (int i = 1; i < list.count; ++i) {
    const int row = list.rows[i];
    const uint8_t friendIndex = list.friendOfRow[i];
    int j = i;
    // Only rows that sort strictly after the moved one are shifted, so equal rows keep their
    // order.
    for (; j > 0 && Compare(source, list.sortKey, list.sortDirection, list.rows[j - 1], row) > 0; --j) {
      list.rows[j] = list.rows[j - 1];
      list.friendOfRow[j] = list.friendOfRow[j - 1];
    }
    list.rows[j] = row;
    list.friendOfRow[j] = friendIndex;
  }
}

// Whether the browser's filters hide a server that answered (favourites are never filtered so).
bool FilteredOut(const char *info) {
  // A server is hidden as soon as one filter rejects it. Filters for password and mod compare just
  // when set to 0 or 1, so -1 lets both kinds through. A server with 18 of 18 clients counts as
  // full.
  const int clients = InfoInt(info, "clients");
  if (!BoolDvar("ui_browserShowEmpty", true) && clients == 0) return true;
  if (!BoolDvar("ui_browserShowFull", true) && clients == InfoInt(info, "sv_maxclients")) return true;
  const int password = IntDvar("ui_browserShowPassword", -1);
  if ((password == 0 || password == 1) && password != InfoInt(info, "pswrd")) return true;
  if (BoolDvar("ui_browserShowPure", false) && InfoInt(info, "pure") == 0) return true;
  const int hw = InfoInt(info, "hw");
  if (BoolDvar("ui_browserShowDedicated", false) && (hw < 1 || hw > 3)) return true;
  const int mod = IntDvar("ui_browserMod", -1);
  if ((mod == 0 || mod == 1) && mod != InfoInt(info, "mod")) return true;
  const struct {
    const char *dvar, *key;
  } flags[] = {{"ui_browserFriendlyfire", "ff"}, {"ui_browserKillcam", "kc"}, {"ui_browserHardcore", "hc"}};
  for (const auto &flag : flags) {
    const int want = IntDvar(flag.dvar, -1);
    // Any value from 0 up must match exactly, and a negative one turns the filter off.
    if (want >= 0 && want != InfoInt(info, flag.key)) return true;
  }
  return false;
}

void CopyColumn(char *column, const char *text, size_t length) {
  // Too long a text is cut to leave room for the terminator. The source need not be terminated,
  // which lets callers pass a slice of a longer string.
  if (length >= UI_STATUS_COLUMN) length = UI_STATUS_COLUMN - 1;
  memcpy(column, text, length);
  column[length] = 0;
}

void AddLine(ui_server_status_t *status, const char *a, const char *b, const char *c, const char *d) {
  if (status->lineCount >= UI_MAX_STATUS_LINES) return;
  char(&line)[4][UI_STATUS_COLUMN] = status->lines[status->lineCount++];
  const char *texts[4] = {a, b, c, d};
  for (int i = 0; i < 4; ++i) CopyColumn(line[i], texts[i], strlen(texts[i]));
}

struct status_label_t {
  const char *key, *label;
  // How OrderKeyLines converts the value: 0 leaves it as it is, 1 makes yes or no of a number, 2
  // looks up a game type's display name and 3 a map's.
  int kind;
};
constexpr status_label_t kStatusLabels[] = {
    {"sv_hostname", "@EXE_SV_INFO_SERVERNAME", 0},
    {"address", "@EXE_SV_INFO_ADDRESS", 0},
    {"pswrd", "@EXE_SV_INFO_PASSWORD", 1},
    {"gamename", "@EXE_SV_INFO_GAMENAME", 0},
    {"g_gametype", "@EXE_SV_INFO_GAMETYPE", 2},
    {"sv_pure", "@EXE_SV_INFO_PURE", 1},
    {"mapname", "@EXE_SV_INFO_MAP", 3},
    {"shortversion", "@EXE_SV_INFO_VERSION", 0},
    {"protocol", "@EXE_SV_INFO_PROTOCOL", 0},
    {"sv_maxping", "@EXE_SV_INFO_MAXPING", 0},
    {"sv_minping", "@EXE_SV_INFO_MINPING", 0},
    {"sv_maxrate", "@EXE_SV_INFO_MAXRATE", 0},
    {"sv_floodprotect", "@EXE_SV_INFO_FLOODPROTECT", 1},
    {"sv_allowanonymous", "@EXE_SV_INFO_ALLOWANON", 0},
    {"sv_maxclients", "@EXE_SV_INFO_MAXCLIENTS", 0},
    {"sv_privateclients", "@EXE_SV_INFO_PRIVATECLIENTS", 0},
    {"scr_team_fftype", "@EXE_SV_INFO_FRIENDLY_FIRE", 0},
    {"fs_game", "@EXE_SV_INFO_MOD", 0},
    {"mod", "@MENU_MODS", 1},
    {"scr_killcam", "@EXE_SV_INFO_KILLCAM", 1},
    {"g_antilag", "@EXE_SV_INFO_ANTILAG", 1},
    {"g_compassShowEnemies", "@EXE_SV_INFO_COMPASS_ENEMIES", 1},
    {"sv_voice", "@EXE_SV_INFO_VOICE", 1},
    {"sv_disableClientConsole", "@EXE_SV_INFO_CLIENT_CONSOLE", 1},
};

// Moves the known keys to the top in the table's order, with their labels and converted values.
void OrderKeyLines(ui_server_status_t *status, int keyLines) {
  // Lines above top are finished and are not searched again. A match trades places with the line
  // at top, so an unknown key that stood there moves down to the match's old place: foo, mapname
  // becomes mapname, foo. Unknown keys therefore need not keep their order.
  int top = 0;
  for (const status_label_t &row : kStatusLabels) {
    for (int i = top; i < keyLines; ++i) {
      char(&line)[4][UI_STATUS_COLUMN] = status->lines[i];
      if (line[1][0] || I_stricmp(line[0], row.key) != 0) continue;
      // Converted before the swap, because line then refers to the entry that was moved down.
      char value[UI_STATUS_COLUMN];
      I_strncpyz(value, line[3], sizeof(value));
      if (row.kind == 1) I_strncpyz(value, atoi(line[3]) ? "@EXE_YES" : "@EXE_NO", sizeof(value));
      else if (row.kind == 2) I_strncpyz(value, UI_GetGameTypeDisplayName(line[3]), sizeof(value));
      else if (row.kind == 3) I_strncpyz(value, UI_GetMapDisplayName(line[3]), sizeof(value));
      char swapped[4][UI_STATUS_COLUMN];
      memcpy(swapped, status->lines[top], sizeof(swapped));
      memcpy(status->lines[top], line, sizeof(swapped));
      memcpy(line, swapped, sizeof(swapped));
      I_strncpyz(status->lines[top][0], row.label, UI_STATUS_COLUMN);
      I_strncpyz(status->lines[top][3], value, UI_STATUS_COLUMN);
      ++top;
      break;
    }
  }
}

}  // namespace

int UI_ServerList_Source() { return IntDvar("ui_netSource", 0); }

void UI_ServerList_Clear() {
  uiServerList.count = 0;
  uiServerList.players = 0;
  uiServerList.rememberedCount = ServerCount(UI_ServerList_Source());
  memset(uiServerList.friendOfRow, 0, sizeof(uiServerList.friendOfRow));
}

// With force 0 the pass waits for nextRebuildTime, and other values skip the wait. Force 1 also
// empties the list, moves an existing selection to row 0 and marks all servers visible again.
// Without it the pass adds to the rows already there, which is how late answers get into the list.
void UI_ServerList_Rebuild(int force, int realTime) {
  ui_server_list_t &list = uiServerList;
  if (force == 0 && realTime < list.nextRebuildTime) return;
  const int source = UI_ServerList_Source();
  const int count = ServerCount(source);
  if (force == 1) {
    UI_ServerList_Clear();
    if (list.selected >= 0) UI_Feeder_Select(0, FEEDER_SERVERS, 0);
    for (int i = 0; i < count; ++i) SetVisible(i, source, 1);
  }
  if (Waiting(source)) {
    UI_ServerList_Clear();
    // Sets the next unforced try: at realTime 12000 it is 12500.
    list.nextRebuildTime = realTime + 500;
    return;
  }
  // The sort key may have changed since the last pass, and the binary search in InsertSorted
  // relies on ordered rows.
  SortList(source);
  const int joinType = IntDvar("ui_joinGametype", 0);
  // Index 0 of the join table is "All" and switches this filter off.
  const bool joinFilter = joinType > 0 && joinType < uiArenas.joinGameTypeCount &&
                          uiArenas.joinGameTypes[joinType].displayName[0];
  const bool favourites = source == AS_FAVORITES;
  for (int i = 0; i < count; ++i) {
    if (!Visible(i, source)) continue;
    // A ping below 1 means no answer yet. Favourites are listed even then, other servers wait for
    // a later pass.
    const bool answered = Ping(i, source) >= 1;
    if (!answered && !favourites) continue;
    char info[MAX_INFO_STRING];
    InfoString(source, i, info, sizeof(info));
    // Held at the int range's ends: each server says its own count, any int.
    list.players = HeldInt(static_cast<int64_t>(list.players) + InfoInt(info, "clients"));
    // Just the first 15 characters are compared, so a port after the address makes no difference.
    bool hidden = !strncmp(Info_ValueForKey(info, "addr"), "000.000.000.000", 15);
    if (!hidden && joinFilter && I_stricmp(Info_ValueForKey(info, "gametype"), uiArenas.joinGameTypes[joinType].name))
      hidden = true;
    if (!hidden && answered && !favourites) hidden = FilteredOut(info);
    if (hidden) {
      SetVisible(i, source, 0);
      continue;
    }
    // A favourite may be listed already from a pass before it answered. Its old row goes first, so
    // it does not appear twice.
    if (favourites) Remove(i);
    if (source == AS_FRIENDS) {
      // A bit mask of friends on this server, which gets one row for each: a mask of 5 has bits 0
      // and 2 set and gives two rows, for friends 0 and 2.
      const uint64_t friends = strtoull(Info_ValueForKey(info, "friends"), nullptr, 10);
      for (int j = 0; j < 64; ++j)
        if (friends & (1ull << j)) InsertSorted(source, i, j);
    } else {
      InsertSorted(source, i, 0);
    }
    // An unanswered favourite keeps its mark, so later passes visit it again and can place it by
    // its real ping.
    if (answered) SetVisible(i, source, 0);
  }
  // InsertSorted places rows by Compare, not by the friends' names, so the name order is made once
  // all rows are in.
  if (source == AS_FRIENDS && list.sortKey == UI_SERVER_SORT_FRIEND) UI_ServerList_SortByFriend();
  list.nextRefreshTime = realTime;
}

void UI_ServerList_Sort() { SortList(UI_ServerList_Source()); }

void UI_SetFriendNameSource(const char *(*name)(int index)) { g_friendName = name ? name : Live_GetFriendName; }

void UI_ServerList_SortByFriend() {
  ui_server_list_t &list = uiServerList;
  auto name = [](int row) {
    const char *text = g_friendName(uiServerList.friendOfRow[row]);
    return text ? text : "";
  };
  // A bubble sort: rows of one friend keep their order.
  for (int end = list.count - 1; end > 0; --end) {
    bool swapped = false;
    for (int i = 0; i < end; ++i) {
      const int order = I_stricmp(name(i), name(i + 1));
      // A nonzero direction sorts names from last to first, zero from first to last. Equal names
      // are not swapped either way, without which the passes would go on needlessly.
      if (list.sortDirection ? order >= 0 : order <= 0) continue;
      std::swap(list.rows[i], list.rows[i + 1]);
      std::swap(list.friendOfRow[i], list.friendOfRow[i + 1]);
      swapped = true;
    }
    if (!swapped) break;
  }
}

void UI_ServerList_StopRefresh() {
  if (!uiServerList.refreshActive) return;
  uiServerList.refreshActive = false;
  Com_Printf(CON_CHANNEL_UI, "%d servers listed in browser with %d players.\n", uiServerList.count,
             uiServerList.players);
  const int total = ServerCount(UI_ServerList_Source());
  // With 50 servers known and 42 rows, 8 are reported. A server with several friends takes several
  // rows, so the count can also exceed the total, and then nothing is printed.
  if (total > uiServerList.count)
    Com_Printf(CON_CHANNEL_UI, "%d servers not listed (filtered out by game browser settings)\n",
               total - uiServerList.count);
}

namespace {
// Whether a field starts a player record ("score ping name"): the client ends the settings with a
// single backslash before the players, so a record, which no setting's name can look like, ends the
// pairs as a double backslash does.
bool IsPlayerRecord(const char *field) {
  // Two numbers, each followed by a space, are required: "-5 48 bob" is a record, while
  // "g_gametype" and "12 abc" are not.
  const char *p = field;
  for (int number = 0; number < 2; ++number) {
    if (*p == '-') ++p;
    if (!isdigit(static_cast<unsigned char>(*p))) return false;
    while (isdigit(static_cast<unsigned char>(*p))) ++p;
    if (*p != ' ') return false;
    ++p;
  }
  return true;
}
}  // namespace

// Builds the address line, the setting lines, a blank line, a heading and then the players. From
// \mapname\mp_a\\10 50 bob come the pair mapname and mp_a and player 0 with score 10, ping 50 and
// name bob. Lines beyond UI_MAX_STATUS_LINES are dropped.
void UI_ServerStatus_BuildLines(const char *address, const char *text, ui_server_status_t *status) {
  status->lineCount = 0;
  AddLine(status, "address", "", "", address);
  // Pairs: each part is introduced by a backslash; a double backslash ends them.
  const char *s = text;
  while (*s == '\\' && s[1] != '\\' && s[1] && !IsPlayerRecord(s + 1) && status->lineCount < UI_MAX_STATUS_LINES) {
    const char *key = s + 1;
    const char *keyEnd = strchr(key, '\\');
    if (!keyEnd) break;
    const char *value = keyEnd + 1;
    const char *valueEnd = strchr(value, '\\');
    if (!valueEnd) valueEnd = value + strlen(value);
    if (status->lineCount < UI_MAX_STATUS_LINES) {
      char(&line)[4][UI_STATUS_COLUMN] = status->lines[status->lineCount++];
      CopyColumn(line[0], key, static_cast<size_t>(keyEnd - key));
      // The empty second column marks a setting line, and OrderKeyLines tests it before matching a
      // key.
      line[1][0] = line[2][0] = 0;
      CopyColumn(line[3], value, static_cast<size_t>(valueEnd - value));
    }
    s = valueEnd;
  }
  // Taken before the blank line and the heading are added, so that the ordering at the end moves
  // setting lines only.
  const int keyLines = status->lineCount;
  // Both heading lines are added just when at least two more lines remain for players after them.
  if (status->lineCount < UI_MAX_STATUS_LINES - 3) {
    AddLine(status, "", "", "", "");
    AddLine(status, "@EXE_SV_INFO_NUM", "@EXE_SV_INFO_SCORE", "@EXE_SV_INFO_PING", "@EXE_SV_INFO_NAME");
    // Past the pairs: player records, each "score ping name", separated by backslashes.
    while (*s == '\\') ++s;
    for (int player = 0; *s && status->lineCount < UI_MAX_STATUS_LINES; ++player) {
      const char *end = strchr(s, '\\');
      if (!end) end = s + strlen(s);
      char record[1024];
      const size_t length = static_cast<size_t>(end - s) < sizeof(record) ? static_cast<size_t>(end - s) : sizeof(record) - 1;
      memcpy(record, s, length);
      record[length] = 0;
      if (record[0]) {
        char number[16], score[UI_STATUS_COLUMN] = "", ping[UI_STATUS_COLUMN] = "";
        snprintf(number, sizeof(number), "%d", player);
        const char *cursor = record;
        const char *space = strchr(cursor, ' ');
        const char *name = "";
        if (space) {
          CopyColumn(score, cursor, static_cast<size_t>(space - cursor));
          cursor = space + 1;
          space = strchr(cursor, ' ');
          if (space) {
            CopyColumn(ping, cursor, static_cast<size_t>(space - cursor));
            // The name is all that follows the second space, so it may hold spaces itself: "10 50
            // big bob" gives the name "big bob".
            name = space + 1;
          } else {
            CopyColumn(ping, cursor, strlen(cursor));
          }
        } else {
          CopyColumn(score, cursor, strlen(cursor));
        }
        AddLine(status, number, score, ping, name);
      } else {
        // Takes back the loop's increment, so an empty part between backslashes does not use up a
        // player number.
        --player;
      }
      // Steps over one separator, or stays on the terminator so that the loop ends.
      s = *end ? end + 1 : end;
    }
  }
  OrderKeyLines(status, keyLines);
}

void UI_FormatRefreshTime(const struct tm &when, char *out, int size) {
  static const char *const kMonths[12] = {
      "EXE_MONTH_ABV_JANUARY", "EXE_MONTH_ABV_FEBRUARY", "EXE_MONTH_ABV_MARCH",     "EXE_MONTH_ABV_APRIL",
      "EXE_MONTH_ABV_MAY",     "EXE_MONTH_ABV_JUN",      "EXE_MONTH_ABV_JULY",      "EXE_MONTH_ABV_AUGUST",
      "EXE_MONTH_ABV_SEPTEMBER", "EXE_MONTH_ABV_OCTOBER", "EXE_MONTH_ABV_NOVEMBER", "EXE_MONTH_ABV_DECEMBER"};
  // Months count from 0 and years from 1900, so month 2 is March and year 109 is 2009. A month out
  // of range is shown as January instead of reading past the table.
  const int month = when.tm_mon >= 0 && when.tm_mon < 12 ? when.tm_mon : 0;
  snprintf(out, static_cast<size_t>(size), "%s %i, %i   %i:%02i", UI_TranslateString(kMonths[month]), when.tm_mday,
           when.tm_year + 1900, when.tm_hour, when.tm_min);
}

// The result is reported three ways: printed in translation, returned as the bare message key, and
// stored in ui_favorite_message with "@" in front. An empty name is reported before an empty
// address, and neither reaches the saved list.
const char *UI_AddFavorite(const char *name, const char *address) {
  const char *message;
  if (!name || !name[0]) {
    message = "EXE_FAVORITENAMEEMPTY";
  } else if (!address || !address[0]) {
    message = "EXE_FAVORITEADDRESSEMPTY";
  } else {
    switch (AddSaved(AS_FAVORITES, address, name)) {
      case 0: message = "EXE_FAVORITEINLIST"; break;
      case -1: message = "EXE_FAVORITELISTFULL"; break;
      case -2: message = "EXE_BADSERVERADDRESS"; break;
      default: message = "EXE_FAVORITEADDED"; break;
    }
  }
  Com_Printf(CON_CHANNEL_UI, "%s\n", UI_TranslateString(message));
  char reference[64];
  snprintf(reference, sizeof(reference), "@%s", message);
  SetStringDvar("ui_favorite_message", reference);
  return message;
}
