// The game's list feeders: one table keyed by the exact feeder number, each row giving the count,
// the cell texts or pictures and the reaction to a selected row.
#include "ui/ui_feeders.h"

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "ui/ui_arenas.h"
#include "ui/ui_browser.h"
#include "ui/ui_local.h"

// Answers what a list box asks about a feeder: how many rows it has, what a cell shows and what
// selecting a row does. Each entry point compares the feeder number and takes rows from
// uiFeederLists, from the map table or from uiClient's callbacks, which are tested for null before
// each call. Feeders numbered 50 to 61 go through their own switch, which rebuilds the client's
// squad lists when row 0 is asked for, so rows have to be read from 0 upwards. Selections are kept
// in uiFeederLists or in dvars, and UI_Feeder_UpdateSelection copies some of them back to the
// box's cursor.
ui_feeder_lists_t uiFeederLists;

void UI_ClearFeederLists() { uiFeederLists = ui_feeder_lists_t{}; }

namespace {

// Cell texts live here until the next cell is asked for; remote texts are cut to the buffer.
char g_cell[256];

// The returned pointer is the shared buffer, so a caller that needs two cells at once has to copy
// the first. Passing the text through "%s" keeps percent signs in it from being read as
// conversions. Null becomes an empty string, and a text of 300 characters keeps its first 255.
const char *Cell(const char *text) {
  snprintf(g_cell, sizeof(g_cell), "%s", text ? text : "");
  return g_cell;
}

const char *Cell(const std::string &text) { return Cell(text.c_str()); }

// Without the callback the browser has no rows, which also turns a selection in the servers feeder
// into a no-op.
int ServerCount() { return uiClient.serverCount ? uiClient.serverCount() : 0; }

// The flag is cleared first, so it stays false when no callback is set. The result is never null
// and can go straight to a key lookup.
const char *ServerInfo(int row, bool *answered) {
  *answered = false;
  const char *info = uiClient.serverInfo ? uiClient.serverInfo(row, answered) : nullptr;
  return info ? info : "";
}

const char *InfoValue(const char *info, const char *key) {
  const char *value = Info_ValueForKey(info, key);
  return value ? value : "";
}

// Empty and non-numeric values count as zero, so a missing key reads as "no".
bool NonZero(const char *text) { return atoi(text) != 0; }

constexpr int kFriendsSource = 3;

// The hardware icons by "hw" value; the values without an icon are null.
const char *const kHardwareIcons[10] = {"server_hardware_unknown",
                                        "server_hardware_linux_dedicated",
                                        "server_hardware_win_dedicated",
                                        "server_hardware_mac_dedicated",
                                        nullptr,
                                        nullptr,
                                        "server_hardware_win_listen",
                                        "server_hardware_mac_listen",
                                        nullptr,
                                        nullptr};

// A picture column sets *material and returns an empty text. Fixed texts such as "X" are returned
// as literals and leave the shared buffer alone.
const char *ServerCell(int row, int column, material_t **material) {
  bool answered = false;
  const char *info = ServerInfo(row, &answered);
  switch (column) {
    case 0:
      return NonZero(InfoValue(info, "pswrd")) ? "X" : "";
    case 1: {
      const char *hw = InfoValue(info, "hw");
      if (!hw[0]) return "";
      const int value = atoi(hw);
      // The range test has to come before the table is indexed, because the value is parsed from
      // the server's info. "6" gives the Windows listen icon, while "4" (a null entry) and "12"
      // (outside the table) leave the cell blank.
      if (value >= 0 && value <= 9 && kHardwareIcons[value]) *material = UI_RegisterMaterial(kHardwareIcons[value], 3);
      return "";
    }
    case 2: {
      // Host names are cut to the column's 37 characters.
      char name[38];
      // A server that has not answered is listed by its address.
      snprintf(name, sizeof(name), "%s", answered ? InfoValue(info, "hostname") : InfoValue(info, "addr"));
      return Cell(name);
    }
    case 3: {
      // The friends source lists one row per friend on a server: the row shows whose it is.
      if (UI_ServerList_Source() == kFriendsSource) {
        // Row was checked against zero by UI_Feeder_GetItemText, so the upper bound is enough
        // here. The friend index is tested against the present size of the friends list, and a row
        // without a friend stays blank.
        const int index = row < UI_MAX_DISPLAY_SERVERS ? uiServerList.friendOfRow[row] : -1;
        const auto &friends = uiFeederLists.friends;
        return index >= 0 && index < static_cast<int>(friends.size()) ? Cell(friends[static_cast<size_t>(index)].name) : "";
      }
      char map[64];
      snprintf(map, sizeof(map), "%s", InfoValue(info, "mapname"));
      return Cell(UI_GetMapDisplayName(map));
    }
    case 4: {
      // Both values are copied before use, so the text does not depend on whether the second
      // lookup reuses the storage of the first.
      char clients[16], maxClients[16];
      snprintf(clients, sizeof(clients), "%s", InfoValue(info, "clients"));
      snprintf(maxClients, sizeof(maxClients), "%s", InfoValue(info, "sv_maxclients"));
      // Written straight into the cell buffer: "12" and "18" become "12 (18)".
      snprintf(g_cell, sizeof(g_cell), "%s (%s)", clients, maxClients);
      return g_cell;
    }
    case 5: {
      const char *type = InfoValue(info, "gametype");
      char name[64];
      snprintf(name, sizeof(name), "%s", type);
      return name[0] ? Cell(UI_GetGameTypeDisplayName(name)) : "?";
    }
    case 6:
      return NonZero(InfoValue(info, "voice")) ? "X" : "";
    case 7:
      return NonZero(InfoValue(info, "pure")) ? "X" : "";
    case 8: {
      // The mark is inverted compared with the columns above: "X" stands for a mod value of zero,
      // and a missing key counts as zero too.
      return atoi(InfoValue(info, "mod")) == 0 ? "X" : "";
    }
    case 10: {
      const char *ping = InfoValue(info, "ping");
      // A missing, zero or negative ping shows dots instead of a number.
      if (atoi(ping) > 0) {
        char text[16];
        snprintf(text, sizeof(text), "%s", ping);
        return Cell(text);
      }
      return "...";
    }
    default:
      return "";
  }
}

// A status line may hold fewer texts than there are columns, so the column is tested against that
// line's own size as well.
const char *StatusCell(int row, int column) {
  const auto &lines = uiFeederLists.statusLines;
  if (row < 0 || row >= static_cast<int>(lines.size()) || column < 0 || column > 3) return "";
  const auto &line = lines[static_cast<size_t>(row)];
  if (column >= static_cast<int>(line.size())) return "";
  const char *text = line[static_cast<size_t>(column)].c_str();
  // A leading '@' marks a text to translate, and the key handed over starts after it.
  if (text[0] == '@') return Cell(UI_TranslateString(text + 1));
  return Cell(text);
}

// Friends come first and sent requests follow in the same row numbering, which FriendCell has to
// match. With 3 friends and 2 requests there are 5 rows, and row 3 is the first request.
int FriendRows() {
  return static_cast<int>(uiFeederLists.friends.size() + uiFeederLists.sentRequests.size());
}

// The selection dvars of the friends feeders: a row, or 0 for anything that is not one.
void SetSelectionDvar(const char *name, int row, int count) {
  const int value = row >= 0 && row < count ? row : 0;
  // A missing dvar is created with the value as its starting value, so callers need not register
  // it beforehand.
  if (Dvar_FindVar(name)) Dvar_SetIntByName(name, value);
  else Dvar_RegisterInt(name, value, INT32_MIN, INT32_MAX, DVAR_EXTERNAL, "External Dvar");
}

int DvarIntOr(const char *name, int fallback) { return Dvar_FindVar(name) ? Dvar_GetIntByName(name) : fallback; }

// Unlike SetSelectionDvar, a missing dvar is registered as a string. The longest int,
// "-2147483648", takes 12 bytes with its terminator and fits the buffer.
void SetDvarInt(const char *name, int value) {
  char text[16];
  snprintf(text, sizeof(text), "%i", value);
  if (Dvar_FindVar(name)) Dvar_SetFromStringByName(name, text);
  else Dvar_RegisterString(name, text, DVAR_EXTERNAL, "External Dvar");
}

// Asking for a friends feeder's text while its selection is -1 first selects row 0.
void FollowUnsetSelection(int localClientNum, float feeder, const char *dvarName) {
  // A missing dvar reads as 0 and triggers nothing. For the three friends feeders UI_Feeder_Select
  // writes 0, so the next cell no longer finds -1 and the selection is made once.
  if (DvarIntOr(dvarName, 0) == -1) UI_Feeder_Select(localClientNum, feeder, 0);
}

const char *FriendCell(int row, int column, material_t **material) {
  const auto &friends = uiFeederLists.friends;
  const int friendCount = static_cast<int>(friends.size());
  if (row < 0) return "";
  if (row < friendCount) {
    const ui_feeder_friend_t &f = friends[static_cast<size_t>(row)];
    if (column == 0) return Cell(f.name);
    // On the invitation screen this column is an icon for invited friends and blank for the rest.
    // Elsewhere the same column falls through to the friend's own column text.
    if (column == 1 && Dvar_GetBoolByName("ui_inviteScreen")) {
      if (f.invited) *material = UI_RegisterMaterial("menu_icon_invite_small", 3);
      return "";
    }
    if (column >= 0 && column < 8) return Cell(f.columns[column]);
    return "";
  }
  // Not negative here, since friend rows have already returned. With 3 friends, row 4 is sent
  // request 1.
  const int sent = row - friendCount;
  if (sent >= static_cast<int>(uiFeederLists.sentRequests.size())) return "";
  // A sent request has a name and a pending status; its other columns are blank.
  if (column == 0) return Cell(uiFeederLists.sentRequests[static_cast<size_t>(sent)]);
  if (column == 2) {
    const char *pending = Loc_LocalizeMessage("EXE_PENDING", "status", 0);
    return Cell(pending ? pending : "");
  }
  return "";
}

// Friends with a pending game invitation, by row.
const ui_feeder_friend_t *InviteRow(int row) {
  // Counts the invited friends passed so far, so rows skip the others. If only the second and
  // third friends have an invitation, row 1 is the third friend. The test has to stay the same as
  // in InviteCount, or the count and the rows drift apart.
  int seen = 0;
  for (const ui_feeder_friend_t &f : uiFeederLists.friends) {
    if (!f.gameInvite) continue;
    if (seen++ == row) return &f;
  }
  return nullptr;
}

int InviteCount() {
  int count = 0;
  for (const ui_feeder_friend_t &f : uiFeederLists.friends) count += f.gameInvite ? 1 : 0;
  return count;
}

int PlayerCount() {
  // The player list is rebuilt at most every 3 seconds.
  const int now = Sys_Milliseconds();
  // The starting stamp lies far in the past, so the first request builds the list at once. Later
  // requests within the interval return the size of the list as it stands.
  if (now - uiFeederLists.lastPlayerListBuild >= 3000) {
    uiFeederLists.lastPlayerListBuild = now;
    UI_BuildPlayerList();
  }
  return static_cast<int>(uiFeederLists.playerNames.size());
}

// The n-th active map's index in the map table, or -1.
int ActiveMapIndex(int n) {
  if (n < 0) return -1;
  // The decrement runs for active maps alone because && stops at an inactive one. With flags 0, 1,
  // 1 and n = 1, map 1 lowers n to 0 and map 2 is the match.
  for (int i = 0; i < uiArenas.mapCount; ++i)
    if (uiArenas.maps[i].active && n-- == 0) return i;
  return -1;
}

int ActiveMapPosition(int index) {
  // The inverse of ActiveMapIndex. With flags 0, 1, 1, index 2 gives row 1; an index that is out
  // of range or inactive falls back to row 0.
  if (index < 0 || index >= uiArenas.mapCount || !uiArenas.maps[index].active) return 0;
  int position = 0;
  for (int i = 0; i < index; ++i) position += uiArenas.maps[i].active ? 1 : 0;
  return position;
}

template <typename T>
int Size(const std::vector<T> &list) {
  return static_cast<int>(list.size());
}

// ---- squads: the client's lists ----
constexpr int kTeamSquads = 0, kSquadMembers = 1, kSquadSelect = 2;
// A bit kept in the squad ID beside the squad's number: squad 3 is 3 when unlocked and 0x2003, or
// 8195, when locked.
constexpr int kSquadLocked = 0x2000;

// The row is reset before the callback fills it, so fields the callback leaves alone hold these
// defaults. After a true result the text is not null.
bool SquadRow(int list, int row, ui_squad_row_t *out) {
  *out = {"", -1, 0, -1};
  if (!uiClient.squadListRow || !uiClient.squadListRow(list, row, out)) return false;
  if (!out->text) out->text = "";
  return true;
}

int SquadCount(int list) { return uiClient.squadListCount ? uiClient.squadListCount(list) : 0; }

// Asking for row 0 builds the list again (once per paint of the box).
void BuildOnRowZero(int localClientNum, int row, int list) {
  // Must run before the row is read, or row 0 would come from the old list and the following rows
  // from the new one.
  if (row != 0 || !uiClient.buildSquadList) return;
  // The members list depends on the selected squad; the other lists are built with 0.
  const int squad = list == kSquadMembers ? DvarIntOr("squad_selected", 0) : 0;
  uiClient.buildSquadList(localClientNum, list, squad);
}

bool Test(bool (*test)(int), int row) { return test && test(row); }

material_t *Picture(const char *name) { return UI_RegisterMaterial(name, 7); }

// A null item has no cursor, so a caller without one gets the text but causes no highlight.
bool RowUnderCursor(const item_def_t *item, int row) { return item && item->cursorPos[0] == row; }

// Gives either the rank's picture or its text. A failed rank lookup leaves the cell blank in both
// cases.
const char *RankCell(int clientNum, bool icon, material_t **material) {
  int rank = 0, prestige = 0;
  if (!uiClient.clientRank || !uiClient.clientRank(clientNum, &rank, &prestige)) return "";
  if (icon) {
    if (uiClient.rankIcon) *material = uiClient.rankIcon(rank, prestige);
    return "";
  }
  return Cell(uiClient.rankText ? uiClient.rankText(rank) : "");
}

// Asking for a cell can have side effects: row 0 may rebuild a list, and the row under the cursor
// is reported as highlighted. Each case therefore builds, where it does so at all, before it reads
// the row.
const char *SquadCell(int localClientNum, const item_def_t *item, int feeder, int row, int column,
                      material_t **material) {
  ui_squad_row_t r;
  switch (feeder) {
    case 50:
      BuildOnRowZero(localClientNum, row, kTeamSquads);
      if (!SquadRow(kTeamSquads, row, &r)) return "";
      if (RowUnderCursor(item, row) && uiClient.setHighlightedSquadMember)
        uiClient.setHighlightedSquadMember(r.clientNum, r.squadID);
      return Cell(r.text);
    case 51:
      BuildOnRowZero(localClientNum, row, kSquadMembers);
      if (!SquadRow(kSquadMembers, row, &r)) return "";
      switch (column) {
        case 0:
          return RankCell(r.clientNum, false, material);
        case 1:
          return RankCell(r.clientNum, true, material);
        case 2:
          // Reported from the name column alone, so drawing the other columns of the row does not
          // repeat the call.
          if (RowUnderCursor(item, row) && uiClient.setHighlightedSquadMember)
            uiClient.setHighlightedSquadMember(r.clientNum, r.squadID);
          return Cell(r.text);
        case 3:
          // This test takes the row in the list, while the host test below takes the client
          // number.
          if (Test(uiClient.squadMemberInviteTest, row)) *material = Picture("Menu_icon_invite_small");
          return "";
        case 4:
          if (Test(uiClient.isClientInSquad, r.clientNum)) *material = Picture("ui_host");
          return "";
        default:
          Com_Printf(CON_CHANNEL_UI, "FEEDER_INGAME_SQUAD_MEMBERS_FULL does not have column %i.\n", column);
          return "";
      }
    case 52:
    case 53:
      BuildOnRowZero(localClientNum, row, kSquadSelect);
      if (!SquadRow(kSquadSelect, row, &r)) return "";
      // Both feeders show the same names, but just this one records the highlight. The stored
      // value is the row and not the squad's ID.
      if (feeder == 52 && RowUnderCursor(item, row)) SetDvarInt("squad_highlighted", row);
      return Cell(r.text);
    case 54:
      // Shows the selection list as it was last built, without asking for a new one.
      if (!SquadRow(kSquadSelect, row, &r)) return "";
      switch (column) {
        case 0:
          return Cell(r.text);
        case 1:
          if (Test(uiClient.squadInviteTest, row)) *material = UI_RegisterMaterial("menu_icon_invite_small", 3);
          return "";
        case 2:
          if (r.squadID & kSquadLocked) *material = Picture("specialty_locked");
          return "";
        default:
          Com_Printf(CON_CHANNEL_UI, "FEEDER_INGAME_SQUAD_NAMES_FULL does not have column %i.\n", column);
          return "";
      }
    case 56:
    case 57:
    case 61:
      BuildOnRowZero(localClientNum, row, kTeamSquads);
      // Feeder 57 shows nothing, yet reading its row 0 still rebuilds the team list because the
      // build comes first.
      if (!SquadRow(kTeamSquads, row, &r) || feeder == 57) return "";
      if (feeder == 61) {
        if (Test(uiClient.isClientInSquad, r.clientNum)) *material = Picture("ui_host");
        return "";
      }
      // Column 0 is the icon here and the rest are text, the reverse of the first two columns of
      // feeder 51.
      return RankCell(r.clientNum, column == 0, material);
    case 58:
      // Unlocked squads leave both columns blank.
      if (!SquadRow(kSquadSelect, row, &r) || !(r.squadID & kSquadLocked)) return "";
      if (column == 0) {
        *material = Picture("specialty_locked");
        return "";
      }
      return Cell(UI_TranslateString("MPUI_LOCKED"));
    case 59:
      if (row >= SquadCount(kSquadSelect)) return "";
      if (Test(uiClient.squadMemberInviteTest, row)) *material = Picture("Menu_icon_invite_small");
      return "";
    case 60:
      // Nothing from the row itself is shown, so a bounds check takes the place of fetching it.
      if (row >= SquadCount(kSquadSelect)) return "";
      if (Test(uiClient.squadInviteTest, row)) *material = UI_RegisterMaterial("menu_icon_invite_small", 3);
      return "";
    default:
      return "";
  }
}

// The range is tested before the casts, which keeps the conversion to int defined for any float.
// The round trip rejects fractions: 52.5 becomes 52 and no longer matches.
bool IsSquadFeederNumber(float feeder) { return feeder >= 50.0f && feeder <= 61.0f && feeder != 55.0f && feeder == static_cast<float>(static_cast<int>(feeder)); }

// The list counted for a feeder has to be the one SquadCell reads its rows from, so a new feeder
// needs an entry in both.
int SquadFeederCount(float feeder) {
  const int f = static_cast<int>(feeder);
  if (f == 50 || f == 56 || f == 57 || f == 61) return SquadCount(kTeamSquads);
  if (f == 51) return SquadCount(kSquadMembers);
  return SquadCount(kSquadSelect);
}

// Row of squad q in the selection list, or -1.
int SquadRowOf(int q) {
  ui_squad_row_t r;
  // Ends at the first row the client refuses, so it needs no count. The whole ID is compared, lock
  // bit included: a search for 3 does not find 8195.
  for (int i = 0; SquadRow(kSquadSelect, i, &r); ++i)
    if (r.squadID == q) return i;
  return -1;
}

// Handles three cases in order: a requested reset moves the cursor and ends; a squad with members
// updates the locked-squad dvar and ends; otherwise the cursor may move to the squad the client
// reported.
void UpdateSquadNamesSelection(item_def_t *item, int localClientNum) {
  const int q = uiClient.refreshSquadDvars ? uiClient.refreshSquadDvars(localClientNum) : 0;
  const dvar_t *reset = Dvar_FindVar("ui_reset_squad_index");
  if (reset && Dvar_GetBoolByName("ui_reset_squad_index")) {
    const int at = SquadRowOf(q);
    item->cursorPos[0] = at < 0 ? 0 : at;
    // The request is cleared once served; left set, it would pull the cursor back on every update.
    Dvar_SetFromStringByName("ui_reset_squad_index", "0");
    return;
  }
  if (!reset) Dvar_RegisterString("ui_reset_squad_index", "0", DVAR_EXTERNAL, "External Dvar");
  const int selected = DvarIntOr("squad_selected", 0);
  if (SquadCount(kSquadMembers) > 0) {
    // An invitation to a locked squad lets the player in: the squad counts as unlocked.
    const bool locked = (selected & kSquadLocked) && !(uiClient.hasSquadInvite && uiClient.hasSquadInvite(selected & 0x1f));
    // In 64 bits and held at the int's end: the selection is a setting and may be any int.
    const int64_t lockedSquad = static_cast<int64_t>(selected) + kSquadLocked;
    char text[16];
    snprintf(text, sizeof(text), "%i", locked ? static_cast<int>(lockedSquad < INT_MAX ? lockedSquad : INT_MAX) : 0);
    if (Dvar_FindVar("squad_selected_locked")) Dvar_SetFromStringByName("squad_selected_locked", text);
    else Dvar_RegisterString("squad_selected_locked", text, DVAR_EXTERNAL, "External Dvar");
    return;
  }
  // The exclusive or flips the lock bit, turning 3 into 8195 and 8195 into 3. If the list holds
  // the selected squad in its opposite lock state, the cursor stays where it is.
  if (SquadRowOf(selected ^ kSquadLocked) < 0) {
    const int at = SquadRowOf(q);
    if (at >= 0) item->cursorPos[0] = at;
  }
}

}  // namespace

// Narrower than IsSquadFeederNumber: 51, 52, 54 and 60 are squad feeders without header rows.
bool UI_IsSquadFeeder(float feeder) {
  return feeder == 50.0f || feeder == 53.0f || feeder == 56.0f || feeder == 57.0f || feeder == 58.0f ||
         feeder == 59.0f || feeder == 61.0f;
}

// Shown rows of the squad list boxes: one header row per squad before its members.
bool UI_SquadRowIsHeader(int shownRow) {
  // A row that is not a member counts as a header only when its squad index is above zero. Without
  // both callbacks no row is a header.
  return shownRow >= 0 && uiClient.squadListRowIsMember && !uiClient.squadListRowIsMember(shownRow) &&
         uiClient.squadIndexForListRow && uiClient.squadIndexForListRow(shownRow) > 0;
}

int UI_SquadFeederRow(int shownRow) {
  if (shownRow < 0 || !uiClient.squadIndexForListRow) return shownRow;
  // The squad index equals the number of headers to take off. If shown row 4 has squad index 2, it
  // is feeder row 2. Without the callback, shown and feeder rows are the same.
  return shownRow - uiClient.squadIndexForListRow(shownRow);
}

// Fills two parallel lists: entry r of one is the name and entry r of the other its client number.
// Clients without a name are skipped, so a row is not a client number.
void UI_BuildPlayerList() {
  uiFeederLists.playerNames.clear();
  uiFeederLists.playerClients.clear();
  const char *info = uiClient.serverInfoString ? uiClient.serverInfoString() : "";
  // A missing or non-numeric value gives 0 and a negative one also skips the loop, which leaves
  // both lists empty.
  int maxClients = atoi(InfoValue(info ? info : "", "sv_maxclients"));
  if (maxClients > 64) maxClients = 64;
  for (int client = 0; client < maxClients && uiClient.clientNameWithClan; ++client) {
    char name[38];
    if (!uiClient.clientNameWithClan(client, name, sizeof(name)) || !name[0]) continue;
    // Colour codes and characters outside the printable range go; 31 characters are kept.
    char clean[32];
    int n = 0;
    for (const char *c = name; *c && n < 31; ++c) {
      // Reading the next character is valid at the end of the name too, where it is the terminator
      // and fails the test. "^1Ab^7c" becomes "Abc", while a '^' without a digit is kept as a
      // printable character.
      if (*c == '^' && c[1] >= '0' && c[1] <= '9') {
        ++c;
        continue;
      }
      if (*c >= ' ' && *c <= '~') clean[n++] = *c;
    }
    clean[n] = 0;
    // Both lists grow together, even when cleaning leaves an empty name, so the rows stay paired.
    uiFeederLists.playerNames.push_back(clean);
    uiFeederLists.playerClients.push_back(client);
  }
}

material_t *UI_Feeder_MapPicture(int row) {
  const int index = ActiveMapIndex(row);
  if (index < 0) return nullptr;
  ui_map_info_t &map = uiArenas.maps[index];
  const bool inGame = Dvar_FindVar("cl_ingame") && Dvar_GetBoolByName("cl_ingame");
  // A reference to the map's own field, so the registered picture is remembered there. The in-game
  // and menu pictures are kept apart, and each is registered when first needed.
  material_t *&shot = inGame ? map.levelShotInGame : map.levelShot;
  const char *name = inGame ? map.levelShotInGameName : map.levelShotName;
  if (!shot) shot = UI_RegisterMaterial(name && name[0] ? name : "$default", 3);
  return shot;
}

bool UI_IsPlainMapName(const char *name) {
  if (!name || !name[0]) return false;
  // Slashes and dots fail, so "mp_crash" passes and "../x" does not. The cast is needed because
  // isalnum is undefined for negative char values other than EOF.
  for (const char *c = name; *c; ++c)
    if (!isalnum(static_cast<unsigned char>(*c)) && *c != '_') return false;
  return true;
}

int UI_Feeder_GetCount(int, float feeder) {
  if (feeder == FEEDER_SERVERS) return ServerCount();
  if (feeder == FEEDER_MAPS) return UI_CountActiveMaps();
  // Asking for the count is what refreshes the player list. The cell texts read the list as it is,
  // so the count has to be asked for first.
  if (feeder == FEEDER_PLAYER_LIST || feeder == FEEDER_MUTELIST) return PlayerCount();
  if (feeder == FEEDER_MODS) return Size(uiFeederLists.mods);
  if (feeder == FEEDER_SERVERSTATUS) return Size(uiFeederLists.statusLines);
  if (feeder == FEEDER_PLAYERPROFILES) return Size(uiFeederLists.profiles);
  if (feeder == FEEDER_FRIENDS) return FriendRows();
  if (feeder == FEEDER_PENDINGFRIENDS) return Size(uiFeederLists.receivedRequests);
  if (feeder == FEEDER_INVITES) return InviteCount();
  if (IsSquadFeederNumber(feeder)) return SquadFeederCount(feeder);
  // 29, 39 and 45 have no rows.
  return 0;
}

const char *UI_Feeder_GetItemText(int localClientNum, item_def_t *item, float feeder, int row, int column,
                                  material_t **material) {
  *material = nullptr;
  // Negative rows end here, which is why the branches below test just the upper bound before
  // indexing.
  if (row < 0) return "";
  if (feeder == FEEDER_SERVERS) return row < ServerCount() ? ServerCell(row, column, material) : "";
  if (feeder == FEEDER_MAPS) {
    const int index = ActiveMapIndex(row);
    return index < 0 ? "" : Cell(UI_TranslateString(uiArenas.maps[index].mapName));
  }
  if (feeder == FEEDER_PLAYER_LIST)
    return row < Size(uiFeederLists.playerNames) ? Cell(uiFeederLists.playerNames[row]) : "";
  if (feeder == FEEDER_MUTELIST) {
    if (row >= Size(uiFeederLists.playerNames)) return "";
    if (column == 1) return Cell(uiFeederLists.playerNames[row]);
    // Column 1 is the name; the other columns show the muted mark, looked up by client number and
    // not by row.
    const int client = row < Size(uiFeederLists.playerClients) ? uiFeederLists.playerClients[row] : -1;
    const bool muted = client >= 0 && uiClient.isClientMuted && uiClient.isClientMuted(localClientNum, client);
    return muted ? Cell(UI_TranslateString("MP_MUTED")) : "";
  }
  if (feeder == FEEDER_MODS) {
    if (row >= Size(uiFeederLists.mods)) return "";
    const ui_feeder_mod_t &mod = uiFeederLists.mods[row];
    // A mod without a description is listed by its folder.
    return Cell(mod.description.empty() ? mod.folder : mod.description);
  }
  if (feeder == FEEDER_SERVERSTATUS) return StatusCell(row, column);
  if (feeder == FEEDER_PLAYERPROFILES) return row < Size(uiFeederLists.profiles) ? Cell(uiFeederLists.profiles[row]) : "";
  if (feeder == FEEDER_FRIENDS) {
    FollowUnsetSelection(localClientNum, feeder, "ui_friendSelectedInd");
    return FriendCell(row, column, material);
  }
  if (feeder == FEEDER_PENDINGFRIENDS) {
    FollowUnsetSelection(localClientNum, feeder, "ui_friendPendingSelectedInd");
    return row < Size(uiFeederLists.receivedRequests) ? Cell(uiFeederLists.receivedRequests[row]) : "";
  }
  if (feeder == FEEDER_INVITES) {
    FollowUnsetSelection(localClientNum, feeder, "ui_inviteSelectedInd");
    const ui_feeder_friend_t *f = InviteRow(row);
    // A column outside the eight texts falls back to the first one, whereas FriendCell leaves such
    // a cell blank.
    return f ? Cell(f->columns[column >= 0 && column < 8 ? column : 0]) : "";
  }
  if (IsSquadFeederNumber(feeder)) return SquadCell(localClientNum, item, static_cast<int>(feeder), row, column, material);
  return "";
}

// The colour is both input and output: it arrives with a base colour, and stays unchanged when the
// item has no list box.
void UI_Feeder_GetRowColor(ui_context_t *context, float *color, item_def_t *item, int row, bool selected) {
  listbox_def_t *box = Item_GetListBoxDef(item);
  if (!box) return;
  (void)row;
  if (item->window.dynamicFlags[0] & WINDOW_HASFOCUS) {
    if (selected) {
      float base[4];
      // The base is copied first because the pulse writes its result into the array it would
      // otherwise be reading.
      memcpy(base, color, sizeof(base));
      UI_LerpColorPulse(base, context->realTime, color);
    } else {
      memcpy(color, item->window.foreColor, sizeof(float) * 4);
    }
    return;
  }
  // Without focus, rows take the disabled colour, apart from the selected row of feeder 30.
  if (selected && item->special == 30.0f) memcpy(color, item->window.foreColor, sizeof(float) * 4);
  else memcpy(color, box->disableColor, sizeof(float) * 4);
}

void UI_Feeder_UpdateSelection(item_def_t *item, int localClientNum) {
  const float feeder = item->special;
  listbox_def_t *box = item->typeData.listBox;
  if (item->dataType != ITEM_TYPE_LISTBOX || !box) return;
  if (feeder == FEEDER_MAPS) {
    // The dvar holds an index in the map table, while the cursor counts active maps, hence the
    // conversion.
    item->cursorPos[0] = ActiveMapPosition(DvarIntOr("ui_currentNetMap", 0));
  } else if (feeder == FEEDER_SERVERS) {
    if (UI_Feeder_GetCount(localClientNum, feeder) <= 0) {
      item->cursorPos[0] = -1;
      return;
    }
    const int s = uiFeederLists.selectedServer;
    // A selection the list dropped (the source's count changed) shows no row: a highlighted row the
    // commands no longer act on could not be clicked into the selection again.
    if (s < 0) {
      item->cursorPos[0] = -1;
      return;
    }
    const int c = item->cursorPos[0];
    int &start = box->startPos[0];
    int &end = box->endPos[0];
    // The view moves with the cursor only if the cursor is inside it; a view scrolled elsewhere is
    // left alone. With the cursor at 5, rows 3 to 12 in view and server 8 selected, the shift is
    // 3: the start becomes 6, limited by the maximum scroll, and the cursor 8.
    if (c >= start && c <= end) {
      const int d = s - c;
      end += d;
      start += d;
      const int maxStart = ListBox_MaxScroll(localClientNum, item);
      if (start > maxStart) start = maxStart;
      if (start < 0) start = 0;
      item->cursorPos[0] = s;
    }
  } else if (feeder == FEEDER_FRIENDS || feeder == FEEDER_PENDINGFRIENDS || feeder == FEEDER_INVITES) {
    const char *name = feeder == FEEDER_FRIENDS           ? "ui_friendSelectedInd"
                       : feeder == FEEDER_PENDINGFRIENDS ? "ui_friendPendingSelectedInd"
                                                          : "ui_inviteSelectedInd";
    const int value = DvarIntOr(name, 0);
    // An unset selection of -1 is shown as row 0, the row FollowUnsetSelection will select.
    item->cursorPos[0] = value < 0 ? 0 : value;
  } else if (feeder == 54.0f) {
    UpdateSquadNamesSelection(item, localClientNum);
  }
}

void UI_Feeder_Select(int localClientNum, float feeder, int row) {
  if (feeder == FEEDER_SERVERS) {
    if (ServerCount() < 1) return;
    uiFeederLists.selectedServer = row;
    bool answered = false;
    // The row is stored above without a range test, so it is checked here before the server is
    // read. A row outside the list has no map name and ends with the default picture.
    const char *info = row >= 0 && row < ServerCount() ? ServerInfo(row, &answered) : "";
    char map[64];
    snprintf(map, sizeof(map), "%s", InfoValue(info, "mapname"));
    for (char *c = map; *c; ++c) *c = static_cast<char>(tolower(static_cast<unsigned char>(*c)));
    // Only a plain map name becomes a path: a remote server names the picture, not the folder.
    if (UI_IsPlainMapName(map)) {
      char path[80];
      // The prefix has 11 characters and the name at most 63, so 75 bytes with the terminator fit
      // the buffer.
      snprintf(path, sizeof(path), "levelshots/%s", map);
      uiFeederLists.levelShot = UI_RegisterMaterial(path, 3);
    } else {
      uiFeederLists.levelShot = UI_RegisterMaterial("$default", 3);
    }
  } else if (feeder == FEEDER_MAPS) {
    const int index = ActiveMapIndex(row);
    if (index < 0) return;
    // Both dvars take the map table's index and not the row. UI_Feeder_UpdateSelection turns the
    // second one back into a row.
    Dvar_SetIntByName("ui_currentMap", index);
    Dvar_SetIntByName("ui_currentNetMap", index);
  } else if (feeder == FEEDER_PLAYER_LIST || feeder == FEEDER_MUTELIST) {
    uiFeederLists.selectedPlayer = row;
  } else if (feeder == FEEDER_MODS) {
    uiFeederLists.selectedMod = row;
  } else if (feeder == FEEDER_PLAYERPROFILES) {
    // A row outside the list leaves the chosen profile as it was, unlike the friends feeders,
    // which fall back to row 0.
    if (row >= 0 && row < Size(uiFeederLists.profiles)) {
      const char *name = uiFeederLists.profiles[row].c_str();
      if (Dvar_FindVar("ui_playerProfileSelected")) Dvar_SetStringByName("ui_playerProfileSelected", name);
      else Dvar_RegisterString("ui_playerProfileSelected", name, DVAR_EXTERNAL, "External Dvar");
    }
  } else if (feeder == FEEDER_FRIENDS) {
    SetSelectionDvar("ui_friendSelectedInd", row, FriendRows());
  } else if (feeder == FEEDER_PENDINGFRIENDS) {
    SetSelectionDvar("ui_friendPendingSelectedInd", row, Size(uiFeederLists.receivedRequests));
  } else if (feeder == FEEDER_INVITES) {
    SetSelectionDvar("ui_inviteSelectedInd", row, InviteCount());
  } else if (feeder == 54.0f) {
    // Stores the row of the squad list, with 0 for a row outside it. Feeder 52 writes the same
    // dvar while its cells are read.
    SetDvarInt("squad_highlighted", row >= 0 && row < SquadCount(kSquadSelect) ? row : 0);
  }
  (void)localClientNum;
}
