// The game's list feeders: one table keyed by the exact feeder number, each row giving the count,
// the cell texts or pictures and the reaction to a selected row.
#include "ui/ui_feeders.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "ui/ui_local.h"

ui_feeder_lists_t uiFeederLists;

void UI_ClearFeederLists() { uiFeederLists = ui_feeder_lists_t{}; }

namespace {

// Cell texts live here until the next cell is asked for; remote texts are cut to the buffer.
char g_cell[256];

const char *Cell(const char *text) {
  snprintf(g_cell, sizeof(g_cell), "%s", text ? text : "");
  return g_cell;
}

const char *Cell(const std::string &text) { return Cell(text.c_str()); }

int ServerCount() { return uiClient.serverCount ? uiClient.serverCount() : 0; }

const char *ServerInfo(int row, bool *answered) {
  *answered = false;
  const char *info = uiClient.serverInfo ? uiClient.serverInfo(row, answered) : nullptr;
  return info ? info : "";
}

const char *InfoValue(const char *info, const char *key) {
  const char *value = Info_ValueForKey(info, key);
  return value ? value : "";
}

bool NonZero(const char *text) { return atoi(text) != 0; }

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
      if (value >= 0 && value <= 9 && kHardwareIcons[value]) *material = UI_RegisterMaterial(kHardwareIcons[value], 3);
      return "";
    }
    case 2: {
      // Host names are cut to the column's 37 characters.
      char name[38];
      snprintf(name, sizeof(name), "%s", answered ? InfoValue(info, "hostname") : InfoValue(info, "addr"));
      return Cell(name);
    }
    case 3:
      return Cell(InfoValue(info, "mapname"));
    case 4: {
      char clients[16], maxClients[16];
      snprintf(clients, sizeof(clients), "%s", InfoValue(info, "clients"));
      snprintf(maxClients, sizeof(maxClients), "%s", InfoValue(info, "sv_maxclients"));
      snprintf(g_cell, sizeof(g_cell), "%s (%s)", clients, maxClients);
      return g_cell;
    }
    case 5: {
      const char *type = InfoValue(info, "gametype");
      return type[0] ? Cell(type) : "?";
    }
    case 6:
      return NonZero(InfoValue(info, "voice")) ? "X" : "";
    case 7:
      return NonZero(InfoValue(info, "pure")) ? "X" : "";
    case 8: {
      return atoi(InfoValue(info, "mod")) == 0 ? "X" : "";
    }
    case 10: {
      const char *ping = InfoValue(info, "ping");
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

const char *StatusCell(int row, int column) {
  const auto &lines = uiFeederLists.statusLines;
  if (row < 0 || row >= static_cast<int>(lines.size()) || column < 0 || column > 3) return "";
  const auto &line = lines[static_cast<size_t>(row)];
  if (column >= static_cast<int>(line.size())) return "";
  const char *text = line[static_cast<size_t>(column)].c_str();
  if (text[0] == '@') return Cell(UI_TranslateString(text + 1));
  return Cell(text);
}

int FriendRows() {
  return static_cast<int>(uiFeederLists.friends.size() + uiFeederLists.sentRequests.size());
}

// The selection dvars of the friends feeders: a row, or 0 for anything that is not one.
void SetSelectionDvar(const char *name, int row, int count) {
  const int value = row >= 0 && row < count ? row : 0;
  if (Dvar_FindVar(name)) Dvar_SetIntByName(name, value);
  else Dvar_RegisterInt(name, value, INT32_MIN, INT32_MAX, DVAR_EXTERNAL, "External Dvar");
}

int DvarIntOr(const char *name, int fallback) { return Dvar_FindVar(name) ? Dvar_GetIntByName(name) : fallback; }

// Asking for a friends feeder's text while its selection is -1 first selects row 0.
void FollowUnsetSelection(int localClientNum, float feeder, const char *dvarName) {
  if (DvarIntOr(dvarName, 0) == -1) UI_Feeder_Select(localClientNum, feeder, 0);
}

const char *FriendCell(int row, int column, material_t **material) {
  const auto &friends = uiFeederLists.friends;
  const int friendCount = static_cast<int>(friends.size());
  if (row < 0) return "";
  if (row < friendCount) {
    const ui_feeder_friend_t &f = friends[static_cast<size_t>(row)];
    if (column == 0) return Cell(f.name);
    if (column == 1 && Dvar_GetBoolByName("ui_inviteScreen")) {
      if (f.invited) *material = UI_RegisterMaterial("menu_icon_invite_small", 3);
      return "";
    }
    if (column >= 0 && column < 8) return Cell(f.columns[column]);
    return "";
  }
  const int sent = row - friendCount;
  if (sent >= static_cast<int>(uiFeederLists.sentRequests.size())) return "";
  if (column == 0) return Cell(uiFeederLists.sentRequests[static_cast<size_t>(sent)]);
  if (column == 2) {
    const char *pending = Loc_LocalizeMessage("EXE_PENDING", "status", 0);
    return Cell(pending ? pending : "");
  }
  return "";
}

// Friends with a pending game invitation, by row.
const ui_feeder_friend_t *InviteRow(int row) {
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
  // The player list is rebuilt at most every 3 seconds; its data is the game screens'.
  const int now = Sys_Milliseconds();
  if (now - uiFeederLists.lastPlayerListBuild >= 3000) uiFeederLists.lastPlayerListBuild = now;
  return static_cast<int>(uiFeederLists.playerNames.size());
}

template <typename T>
int Size(const std::vector<T> &list) {
  return static_cast<int>(list.size());
}

}  // namespace

bool UI_IsPlainMapName(const char *name) {
  if (!name || !name[0]) return false;
  for (const char *c = name; *c; ++c)
    if (!isalnum(static_cast<unsigned char>(*c)) && *c != '_') return false;
  return true;
}

int UI_Feeder_GetCount(int, float feeder) {
  if (feeder == FEEDER_SERVERS) return ServerCount();
  if (feeder == FEEDER_MAPS) return Size(uiFeederLists.activeMapNames);
  if (feeder == FEEDER_PLAYER_LIST || feeder == FEEDER_MUTELIST) return PlayerCount();
  if (feeder == FEEDER_MODS) return Size(uiFeederLists.mods);
  if (feeder == FEEDER_SERVERSTATUS) return Size(uiFeederLists.statusLines);
  if (feeder == FEEDER_PLAYERPROFILES) return Size(uiFeederLists.profiles);
  if (feeder == FEEDER_FRIENDS) return FriendRows();
  if (feeder == FEEDER_PENDINGFRIENDS) return Size(uiFeederLists.receivedRequests);
  if (feeder == FEEDER_INVITES) return InviteCount();
  // 29, 39, 45 and the squad lists (empty until the client keeps squads) have no rows.
  return 0;
}

const char *UI_Feeder_GetItemText(int localClientNum, item_def_t *, float feeder, int row, int column,
                                  material_t **material) {
  *material = nullptr;
  if (row < 0) return "";
  if (feeder == FEEDER_SERVERS) return row < ServerCount() ? ServerCell(row, column, material) : "";
  if (feeder == FEEDER_MAPS) return row < Size(uiFeederLists.activeMapNames) ? Cell(uiFeederLists.activeMapNames[row]) : "";
  if (feeder == FEEDER_PLAYER_LIST)
    return row < Size(uiFeederLists.playerNames) ? Cell(uiFeederLists.playerNames[row]) : "";
  if (feeder == FEEDER_MUTELIST) {
    if (row >= Size(uiFeederLists.playerNames)) return "";
    if (column == 1) return Cell(uiFeederLists.playerNames[row]);
    const int client = row < Size(uiFeederLists.playerClients) ? uiFeederLists.playerClients[row] : -1;
    const bool muted = client >= 0 && uiClient.isClientMuted && uiClient.isClientMuted(localClientNum, client);
    return muted ? Cell(UI_TranslateString("MP_MUTED")) : "";
  }
  if (feeder == FEEDER_MODS) {
    if (row >= Size(uiFeederLists.mods)) return "";
    const ui_feeder_mod_t &mod = uiFeederLists.mods[row];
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
    return f ? Cell(f->columns[column >= 0 && column < 8 ? column : 0]) : "";
  }
  return "";
}

void UI_Feeder_GetRowColor(ui_context_t *context, float *color, item_def_t *item, int row, bool selected) {
  listbox_def_t *box = Item_GetListBoxDef(item);
  if (!box) return;
  (void)row;
  if (item->window.dynamicFlags[0] & WINDOW_HASFOCUS) {
    if (selected) {
      float base[4];
      memcpy(base, color, sizeof(base));
      UI_LerpColorPulse(base, context->realTime, color);
    } else {
      memcpy(color, item->window.foreColor, sizeof(float) * 4);
    }
    return;
  }
  if (selected && item->special == 30.0f) memcpy(color, item->window.foreColor, sizeof(float) * 4);
  else memcpy(color, box->disableColor, sizeof(float) * 4);
}

void UI_Feeder_UpdateSelection(item_def_t *item, int localClientNum) {
  const float feeder = item->special;
  listbox_def_t *box = item->typeData.listBox;
  if (item->dataType != ITEM_TYPE_LISTBOX || !box) return;
  if (feeder == FEEDER_MAPS) {
    const int current = DvarIntOr("ui_currentNetMap", 0);
    int cursor = 0;
    for (int i = 0; i < Size(uiFeederLists.activeMapIndices); ++i)
      if (uiFeederLists.activeMapIndices[i] == current) cursor = i;
    item->cursorPos[0] = cursor;
  } else if (feeder == FEEDER_SERVERS) {
    if (UI_Feeder_GetCount(localClientNum, feeder) <= 0) {
      item->cursorPos[0] = -1;
      return;
    }
    const int s = uiFeederLists.selectedServer;
    const int c = item->cursorPos[0];
    int &start = box->startPos[0];
    int &end = box->endPos[0];
    if (s >= 0 && c >= start && c <= end) {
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
    item->cursorPos[0] = value < 0 ? 0 : value;
  }
}

void UI_Feeder_Select(int localClientNum, float feeder, int row) {
  if (feeder == FEEDER_SERVERS) {
    if (ServerCount() < 1) return;
    uiFeederLists.selectedServer = row;
    bool answered = false;
    const char *info = row >= 0 && row < ServerCount() ? ServerInfo(row, &answered) : "";
    char map[64];
    snprintf(map, sizeof(map), "%s", InfoValue(info, "mapname"));
    for (char *c = map; *c; ++c) *c = static_cast<char>(tolower(static_cast<unsigned char>(*c)));
    // Only a plain map name becomes a path: a remote server names the picture, not the folder.
    if (UI_IsPlainMapName(map)) {
      char path[80];
      snprintf(path, sizeof(path), "levelshots/%s", map);
      uiFeederLists.levelShot = UI_RegisterMaterial(path, 3);
    } else {
      uiFeederLists.levelShot = UI_RegisterMaterial("$default", 3);
    }
  } else if (feeder == FEEDER_MAPS) {
    if (row < 0 || row >= Size(uiFeederLists.activeMapIndices)) return;
    Dvar_SetIntByName("ui_currentMap", uiFeederLists.activeMapIndices[row]);
    Dvar_SetIntByName("ui_currentNetMap", uiFeederLists.activeMapIndices[row]);
  } else if (feeder == FEEDER_PLAYER_LIST || feeder == FEEDER_MUTELIST) {
    uiFeederLists.selectedPlayer = row;
  } else if (feeder == FEEDER_MODS) {
    uiFeederLists.selectedMod = row;
  } else if (feeder == FEEDER_PLAYERPROFILES) {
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
  }
  (void)localClientNum;
}
