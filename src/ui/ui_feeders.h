#pragma once
// The list boxes and the game's feeders behind them: rows, cell texts and pictures, row colours, the
// reaction to a selection and how a list box's cursor follows the game's own selection.
#include <string>
#include <vector>

#include "ui/ui_public.h"

// Feeder numbers, compared as floats for exact equality.
constexpr float FEEDER_SERVERS = 2.0f;
constexpr float FEEDER_MAPS = 4.0f;
constexpr float FEEDER_PLAYER_LIST = 7.0f;
constexpr float FEEDER_MODS = 9.0f;
constexpr float FEEDER_SERVERSTATUS = 13.0f;
constexpr float FEEDER_MUTELIST = 20.0f;
constexpr float FEEDER_PLAYERPROFILES = 24.0f;
constexpr float FEEDER_FRIENDS = 62.0f;
constexpr float FEEDER_PENDINGFRIENDS = 63.0f;
constexpr float FEEDER_INVITES = 64.0f;

// The UI's own lists the feeders read. The game screens and the profiles fill them when they land;
// until then they are empty and tests fill them.
struct ui_feeder_mod_t {
  std::string folder, description;
};
struct ui_feeder_friend_t {
  std::string name;
  bool invited;          // marked invited on the invitation screen
  bool gameInvite;       // has a pending game invitation for us
  std::string columns[8];  // the online glue's column texts
  bool online = false;      // playing now
  bool inviteSent = false;  // we sent it a game invitation
  int status = 0;           // the status value the friends list sorts by
  int value = 0;            // the second numeric value (its own sort column)
};
struct ui_feeder_lists_t {
  // Server status lines: four columns each.
  std::vector<std::vector<std::string>> statusLines;
  std::vector<ui_feeder_mod_t> mods;
  int selectedMod = 0;
  // Players of the current game by name, with their client numbers (rebuilt from the client).
  std::vector<std::string> playerNames;
  std::vector<int> playerClients;
  int selectedPlayer = 0;
  int lastPlayerListBuild = -1000000;
  // Profile names, sorted.
  std::vector<std::string> profiles;
  std::vector<ui_feeder_friend_t> friends;
  std::vector<std::string> sentRequests, receivedRequests;
  // The server browser's selected row and its level shot; whether the friends source is shown.
  int selectedServer = -1;
  material_t *levelShot = nullptr;
  bool friendsSource = false;
};
extern ui_feeder_lists_t uiFeederLists;
void UI_ClearFeederLists();

int UI_Feeder_GetCount(int localClientNum, float feeder);
// The text of a cell, or "" with *material set to a picture the list box draws instead.
const char *UI_Feeder_GetItemText(int localClientNum, item_def_t *item, float feeder, int row, int column,
                                  material_t **material);
void UI_Feeder_GetRowColor(ui_context_t *context, float *color, item_def_t *item, int row, bool selected);
void UI_Feeder_UpdateSelection(item_def_t *item, int localClientNum);
void UI_Feeder_Select(int localClientNum, float feeder, int row);
// The squad list boxes show one header row per squad before its members: whether a feeder does,
// whether a shown row is a header and the feeder's row of a shown member row.
bool UI_IsSquadFeeder(float feeder);
// The picture of a row of the maps feeder: its map's level shot.
material_t *UI_Feeder_MapPicture(int row);
// The in-game player list from the server's info and the clients' names.
void UI_BuildPlayerList();
bool UI_SquadRowIsHeader(int shownRow);
int UI_SquadFeederRow(int shownRow);
// Whether a server's map name may become a level-shot path (letters, digits and '_' only).
bool UI_IsPlainMapName(const char *name);

// List-box geometry and moves.
int ListBox_VisibleRows(const item_def_t *item);
int ListBox_MaxScroll(int localClientNum, item_def_t *item);
float ListBox_ThumbPosition(int localClientNum, item_def_t *item);
uint32_t ListBox_OverLB(ui_context_t *context, item_def_t *item, float x, float y);
void ListBox_SetCursor(int localClientNum, item_def_t *item, int row, int visibleRows);
bool ListBox_HandleKey(ui_context_t *context, item_def_t *item, int key, bool down);
// feederTop and feederBottom on a list box.
void UI_ListBoxToTop(ui_context_t *context, item_def_t *item);
void UI_ListBoxToBottom(ui_context_t *context, item_def_t *item);
// The hover bits and the row under the cursor (mouse movement over the item).
void ListBox_MouseOver(ui_context_t *context, item_def_t *item);
// The thumb drag: the thumb follows the cursor and the view with it.
void ListBox_ThumbDrag(ui_context_t *context, item_def_t *item);
void ListBox_EndThumbDrag();
float ListBox_DraggedThumbPosition(ui_context_t *context, item_def_t *item);
void ListBox_Paint(ui_context_t *context, item_def_t *item);
// Selects a row in every item of a menu (the focused one when null) with this feeder.
void UI_FeederSelection(ui_context_t *context, menu_def_t *menu, float feeder, int row);
// The double-click deadline (tests start each case afresh).
void ListBox_ResetClickTime();
