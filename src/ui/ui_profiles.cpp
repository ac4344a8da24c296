// The player profiles as the menus manage them: the list of this machine's accounts (each with its
// profile folder), creating, deleting and choosing one with the pop-ups that say what happened;
// the friend operations' online check; who is talking on voice.
#include "ui/ui_profiles.h"

#include <algorithm>
#include <cstdint>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "online/online_public.h"
#include "sound/sound_public.h"
#include "ui/ui_feeders.h"
#include "ui/ui_local.h"

namespace {

// Turns menu script words and owner-draw numbers into profile changes and drawing.
// UI_RunProfileScript looks a word up in a table and runs its handler; the handlers keep the
// account names, their count and the selection in dvars, and the shown list in
// uiFeederLists.profiles. Creating and deleting run in two halves: the request opens a waiting
// pop-up and calls uiAccounts, then the answer function closes the pop-up and updates folder,
// dvars and list. The default answer arrives inside the request call, so a request must finish its
// own preparation before making that call.
constexpr char kOffline[] = "$$$";
constexpr float kProfilesFeeder = 24.0f;
// 1 sorts ascending, -1 descending; rebuilding the list puts it back to 1.
int g_sortDirection = 1;

// A missing dvar reads as "" and not null, so callers may test the first character at once.
const char *Str(const char *name) {
  const dvar_t *dvar = Dvar_FindVar(name);
  return dvar ? Dvar_GetStringByName(name) : "";
}

// Goes through the text form because SetInt below registers a missing dvar as a string; a missing
// dvar or text without a number gives 0.
int Int(const char *name) { return Dvar_FindVar(name) ? atoi(Dvar_GetVariantStringByName(name)) : 0; }

void SetStr(const char *name, const char *value) {
  if (Dvar_FindVar(name)) Dvar_SetFromStringByName(name, value);
  else Dvar_RegisterString(name, value, DVAR_EXTERNAL, "External Dvar");
}

void SetInt(const char *name, int value) {
  char text[16];
  snprintf(text, sizeof(text), "%i", value);
  SetStr(name, text);
}

void Open(const char *menu) { Menu_OpenByName(menu); }

// Account numbers start at 0, so account 2 lives in "qn_user2"; the callers' 24 bytes hold the
// prefix and any int.
void AccountDvar(int i, char *out, size_t size) { snprintf(out, size, "qn_user%d", i); }

std::vector<std::string> &Profiles() { return uiFeederLists.profiles; }

// Menus see the list's size through this dvar, so it has to follow each change of the list's
// length.
void PublishCount() { SetInt("ui_playerProfileCount", static_cast<int>(Profiles().size())); }

void Sort() {
  std::sort(Profiles().begin(), Profiles().end(), [](const std::string &a, const std::string &b) {
    const int order = I_stricmp(a.c_str(), b.c_str());
    // Equal names give false in both directions, which std::sort requires of its comparison.
    return g_sortDirection > 0 ? order < 0 : order > 0;
  });
}

// A profile name becomes a folder: letters, digits, '_' and '-' only.
bool PlainProfileName(const char *name) {
  // An empty name passes this loop, so a caller that must refuse one tests for it separately. The
  // cast matters: isalnum is undefined for a negative char.
  for (const char *c = name; *c; ++c)
    if (!isalnum(static_cast<unsigned char>(*c)) && *c != '_' && *c != '-') return false;
  return true;
}

// A client without the create hook counts as a failure, just like a folder that could not be made.
bool CreateFolder(const char *name) { return uiClient.profileCreate && uiClient.profileCreate(name); }

void SetActive(int localClientNum, const char *name) {
  if (uiClient.profileSetActive) uiClient.profileSetActive(localClientNum, name);
}

bool LoggedIn() { return Dvar_FindVar("qn_loggedin") && Dvar_GetBoolByName("qn_loggedin"); }

// The accounts of this machine without an online service: kept in the account dvars.
void LocalCreate(const char *name) {
  const int count = Int("qn_numaccounts");
  // With five accounts stored, numbers 0 to 4 are taken; result 2 ends in the general error
  // pop-up.
  if (count < 0 || count >= UI_MAX_PROFILES) {
    UI_OnAccountCreated(2);
    return;
  }
  char dvar[24];
  AccountDvar(count, dvar, sizeof(dvar));
  // The name and the new count must be stored before the answer, which finds the new account as
  // count - 1. With two accounts, "qn_user2" is written, the count becomes 3 and the answer reads
  // number 2 again.
  SetStr(dvar, name);
  SetInt("qn_numaccounts", count + 1);
  UI_OnAccountCreated(0);
}

// Leaves the dvars alone: the answer function takes the account out by the selected name, so the
// name passed here is not used.
void LocalRemove(const char *) { UI_OnAccountDeleted(true); }

// The name of the request under way. UI_OnAccountCreated falls back on it when the account dvar is
// empty.
std::string g_pendingName;

}  // namespace

ui_accounts_t uiAccounts = {LocalCreate, LocalRemove};

void UI_SelectProfile(int row) {
  ui_context_t *context = &uiInfoArray;
  for (int i = context->openMenuCount - 1; i >= 0; --i) {
    menu_def_t *menu = context->menuStack[i];
    if (menu && (menu->window.dynamicFlags[0] & WINDOW_VISIBLE)) UI_FeederSelection(context, menu, kProfilesFeeder, row);
  }
  // The selection dvar follows even with no list box open.
  UI_Feeder_Select(0, kProfilesFeeder, row);
}

// The row counts in the new order, so the same number may name another profile after the sort.
void UI_SortProfiles(int row) {
  Sort();
  UI_SelectProfile(row);
}

// Ignores letter case, so "Anna" and "anna" are one profile. The row holds only until the list is
// next sorted or shortened.
int UI_FindProfile(const char *name) {
  for (size_t i = 0; i < Profiles().size(); ++i)
    if (!I_stricmp(Profiles()[i].c_str(), name)) return static_cast<int>(i);
  return -1;
}

void UI_BuildProfileList() {
  Profiles().clear();
  g_sortDirection = 1;
  // A negative count passes through std::min and simply leaves the loop without a turn.
  const int count = std::min(Int("qn_numaccounts"), UI_MAX_PROFILES);
  for (int i = 0; i < count; ++i) {
    char dvar[24];
    AccountDvar(i, dvar, sizeof(dvar));
    const char *name = Str(dvar);
    // Skipped accounts leave no gap, and the list is sorted afterwards, so a row number is not an
    // account number.
    if (!name[0] || !PlainProfileName(name)) continue;
    CreateFolder(name);
    Profiles().push_back(name);
  }
  UI_SortProfiles(0);
  PublishCount();
}

bool UI_CheckProfileNameLength() {
  const char *name = Str("ui_playerProfileNameNew");
  // Lengths 4 and 20 both pass: "bob" is refused and "bob_1" accepted. Wrong characters bring up
  // the same pop-up as a wrong length.
  const size_t length = strlen(name);
  // The name becomes a folder name: only file-name characters, never a path.
  if (length < 4 || length > 20 || !PlainProfileName(name)) {
    Open("profile_len_incorrect_popmenu");
    return false;
  }
  return true;
}

void UI_CreateProfile() {
  char name[32];
  // Copied because the dvar is emptied two lines further on; the copy keeps at most 31 characters.
  I_strncpyz(name, Str("ui_playerProfileNameNew"), sizeof(name));
  if (!name[0]) return;
  SetStr("ui_playerProfileNameNew", "");
  if (!PlainProfileName(name)) {
    Open("profile_len_incorrect_popmenu");
    return;
  }
  if (static_cast<int>(Profiles().size()) >= UI_MAX_PROFILES) {
    Open("profile_create_too_many_popmenu");
    return;
  }
  if (UI_FindProfile(name) >= 0) {
    Open("profile_exists_popmenu");
    return;
  }
  // The pop-up and the pending name come before the request, because LocalCreate answers within
  // the call: opened afterwards, the pop-up would stay up with nothing left to close it.
  Open("popup_creating_account");
  g_pendingName = name;
  if (uiAccounts.create) uiAccounts.create(name);
}

// Result 0 is success, 1 means the name is not available, and any other value is a general error.
void UI_OnAccountCreated(int result) {
  Menu_CloseByName("popup_creating_account");
  if (result == 1) {
    Open("popup_account_not_available");
    return;
  }
  if (result != 0) {
    Open("popup_error_creating_account");
    return;
  }
  const int count = Int("qn_numaccounts");
  char dvar[24];
  // The newest account is the last one; a count of 0 or less falls back to number 0.
  AccountDvar(count > 0 ? count - 1 : 0, dvar, sizeof(dvar));
  std::string name = Str(dvar);
  if (name.empty()) name = g_pendingName;
  // The name is tested first, so no folder is made from text that fails the test.
  if (!PlainProfileName(name.c_str()) || !CreateFolder(name.c_str())) {
    Open("profile_create_fail_popmenu");
    return;
  }
  if (UI_FindProfile(name.c_str()) < 0 && static_cast<int>(Profiles().size()) < UI_MAX_PROFILES) Profiles().push_back(name);
  UI_SortProfiles(0);
  PublishCount();
  // The sort may have moved the new name, so its row is looked up again: "Bravo" added to Alpha
  // and Delta starts at row 2 and ends at row 1.
  UI_SelectProfile(UI_FindProfile(name.c_str()));
  // Closed on success only; after an error the player still has the creation menu.
  Menu_CloseByName("profile_create_popmenu");
}

void UI_DeleteProfileChoice() {
  if (Profiles().empty()) return;
  // I_stricmp gives non-zero for different names, so the second branch is for a selected profile
  // that is not the active one. Only the active profile of a logged-in player reaches the
  // confirmation.
  if (!LoggedIn()) Open("not_online_popmenu");
  else if (I_stricmp(Str("com_playerProfile"), Str("ui_playerProfileSelected")))
    Open("popup_deleting_account_not_logged");
  else Open("profile_del_sure_popmenu");
}

void UI_DeleteProfile() {
  if (Profiles().empty()) return;
  // Opened before the request for the same reason as in UI_CreateProfile: LocalRemove answers at
  // once.
  Open("popup_deleting_account");
  g_pendingName = Str("ui_playerProfileSelected");
  if (uiAccounts.remove) uiAccounts.remove(g_pendingName.c_str());
}

void UI_OnAccountDeleted(bool success) {
  Menu_CloseByName("popup_deleting_account");
  if (!success) {
    Open("popup_error_deleting_account");
    return;
  }
  if (Profiles().empty()) return;
  // A copy, since the selection dvar is written again before this function ends.
  const std::string name = Str("ui_playerProfileSelected");
  const int row = UI_FindProfile(name.c_str());
  // Only a listed profile's folder goes: the selection names one of the list.
  if (row < 0) return;
  if (uiClient.profileDelete) uiClient.profileDelete(name.c_str());
  // qn_numaccounts may hold any int: one less than the int's least overflowed.
  const int before = Int("qn_numaccounts");
  const int accounts = before > 0 ? before - 1 : 0;
  SetInt("qn_numaccounts", accounts);
  // The account dvar of the deleted name takes the last account's text; the last is emptied.
  char last[24];
  // Number "accounts" is now the old last one. Deleting A from A, B, C lowers the count to 2,
  // moves C from "qn_user2" to "qn_user0" and empties "qn_user2", so the numbers in use stay
  // without gaps.
  AccountDvar(accounts, last, sizeof(last));
  for (int i = 0; i < UI_MAX_PROFILES; ++i) {
    char dvar[24];
    AccountDvar(i, dvar, sizeof(dvar));
    if (!I_stricmp(Str(dvar), name.c_str())) {
      const std::string moved = Str(last);
      SetStr(dvar, moved.c_str());
      break;
    }
  }
  // Tested first because SetStr would otherwise register a dvar that never existed.
  if (Dvar_FindVar(last)) SetStr(last, "");
  const int lastRow = static_cast<int>(Profiles().size()) - 1;
  // The last row fills the hole and the sort below restores the order; for the last row itself
  // this is a plain self-assignment.
  Profiles()[static_cast<size_t>(row)] = Profiles()[static_cast<size_t>(lastRow)];
  Profiles().pop_back();
  PublishCount();
  if (Profiles().empty()) {
    SetStr("ui_playerProfileSelected", "");
    Open("profile_must_create_popmenu");
    return;
  }
  // Removing the last of three rows selects row 1, and removing row 0 selects the new row 0. The
  // list is not empty here, so row - 1 cannot fall below 0.
  UI_SortProfiles(row == lastRow ? row - 1 : row);
}

// The offline name contains '$', which PlainProfileName refuses, so it can neither be typed in as
// a new profile nor appear in the list.
void UI_LoadDefaultOfflineProfile(int localClientNum) {
  if (!CreateFolder(kOffline)) Open("profile_create_fail_popmenu");
  SetStr("ui_playerProfileSelected", kOffline);
  // Only the published count changes; the list stays as it was.
  if (Int("ui_playerProfileCount") == 0) SetInt("ui_playerProfileCount", 1);
  SetActive(localClientNum, kOffline);
}

// A single account becomes active without asking. With any other count except -1, the menu opens
// only while no profile is active.
void UI_OpenProfileMenuFromMain(int localClientNum) {
  const int accounts = Int("qn_numaccounts");
  if (accounts == -1) return;
  if (accounts == 1) {
    SetActive(localClientNum, Str("qn_user0"));
    return;
  }
  if (!Str("com_playerProfile")[0]) Open("player_profile");
}

void UI_OpenProfileMenu(int localClientNum) {
  const int accounts = std::min(Int("qn_numaccounts"), UI_MAX_PROFILES);
  if (accounts == 0) Open("profile_create_popmenu");
  // Must run before the row search below, which looks names up in the rebuilt list.
  UI_BuildProfileList();
  if (accounts == 1) {
    SetActive(localClientNum, Str("qn_user0"));
  } else if (accounts >= 2) {
    int row = 0;
    for (int i = accounts - 1; i >= 0; --i) {
      char dvar[24];
      AccountDvar(i, dvar, sizeof(dvar));
      if (!I_stricmp(Str(dvar), Str("com_playerProfile"))) {
        // The account number is turned into a list row by name, as the two orders differ; an
        // account that was not listed gives row 0.
        row = std::max(UI_FindProfile(Str(dvar)), 0);
        break;
      }
    }
    UI_SelectProfile(row);
  }
}

void UI_LoadPlayerProfile(int localClientNum) {
  const std::string name = Str("ui_playerProfileSelected");
  if (!name.empty()) SetActive(localClientNum, name.c_str());
}

bool UI_FriendOperationAllowed() {
  if (LoggedIn()) return true;
  Open("not_online_popmenu");
  return false;
}

int UI_GetTalker(int localClientNum, int n) {
  if (!uiClient.lastVoiceTime) return -1;
  const int now = Sys_Milliseconds();
  const int state = uiClient.connectionState ? uiClient.connectionState(localClientNum) : 0;
  // The local player is left out only in states 9 and 10; otherwise self is -1, which matches no
  // client.
  const int self = (state == 9 || state == 10) && uiCGame.localClientNumber ? uiCGame.localClientNumber(localClientNum) : -1;
  for (int client = 0; client < 64; ++client) {
    if (client == self) continue;
    const int heard = uiClient.lastVoiceTime(client);
    // INT32_MIN is tested first because subtracting it would overflow. A packet 299 ms old still
    // counts, one 300 ms old does not, nor does a time ahead of now.
    if (heard == INT32_MIN || now - heard >= 300 || now - heard < 0) continue;
    // n drops by one per talker found: with clients 3 and 7 talking, n = 1 passes over 3 and
    // returns 7.
    if (n-- == 0) return client;
  }
  return -1;
}

void UI_SelectActiveProfile() {
  const char *active = Str("com_playerProfile");
  const int row = UI_FindProfile(active);
  if (row >= 0) UI_SelectProfile(row);
  // The online logon for the profile starts with the online service; without one there is none.
}

// True means the status was dealt with, even if all that happened was a menu opening;
// UI_UpdatePlayerProfiles closes its menu on false.
bool UI_GetPlayerProfiles() {
  switch (Live_GetLogonStatus(0)) {
    case 0:
      Open("profile_create_popmenu");
      return true;
    case 1:
      UI_LoadDefaultOfflineProfile(0);
      return true;
    case 4:
      UI_BuildProfileList();
      if (Profiles().size() == 1) {
        SetStr("ui_playerProfileSelected", Str("qn_user0"));
        UI_SelectActiveProfile();
      } else {
        Open("player_profiles");
      }
      return true;
    default:
      return false;
  }
}

void UI_UpdatePlayerProfiles() {
  if (!UI_GetPlayerProfiles()) Menu_CloseByName("player_profile");
}

namespace {

using profile_command_t = void (*)(int localClientNum);
struct profile_script_t {
  const char *name;
  profile_command_t run;
};

bool Bool(const char *name) { return Dvar_FindVar(name) && Dvar_GetBoolByName(name); }

// Words match as spelled here except for letter case. An entry with an empty body still counts as
// known, so UI_RunProfileScript returns true for it.
const profile_script_t kProfileScripts[] = {
    {"addPlayerProfiles", [](int) { UI_BuildProfileList(); }},
    {"sortPlayerProfiles",
     [](int) {
       // Flipped before sorting, so the first use after a rebuild gives descending order.
       g_sortDirection = -g_sortDirection;
       UI_SortProfiles(0);
     }},
    {"selectActivePlayerProfile", [](int) { UI_SelectActiveProfile(); }},
    {"createPlayerProfile", [](int) { UI_CreateProfile(); }},
    {"openMainMenuPlayerProfileScriptCallback", UI_OpenProfileMenuFromMain},
    {"openPlayerProfileOpenCallback", UI_OpenProfileMenu},
    {"openPopupmenuProfileCreateCallback", [](int) {}},
    {"loadDefaultOfflinePlayerProfile",
     [](int localClientNum) {
       UI_LoadDefaultOfflineProfile(localClientNum);
       Menu_CloseByName("profile_create_popmenu");
     }},
    {"getPlayerProfiles", [](int) { UI_GetPlayerProfiles(); }},
    {"updatePlayerProfiles", [](int) { UI_UpdatePlayerProfiles(); }},
    {"deleteChoice", [](int) { UI_DeleteProfileChoice(); }},
    {"deletePlayerProfile", [](int) { UI_DeleteProfile(); }},
    {"loadPlayerProfile", UI_LoadPlayerProfile},
    {"checkProfileNameLen",
     [](int) {
       // The check opens its own pop-up on failure, so nothing more is needed here.
       if (UI_CheckProfileNameLength()) UI_CreateProfile();
     }},
    {"iviteOrDeleteFriend",
     [](int) {
       if (Bool("ui_inviteScreen")) UI_InviteFriend();
       else UI_DeleteFriendPopup();
     }},
    {"sendRequestFriend", [](int) { UI_SendFriendRequest(); }},
    {"deleteFriendPopup", [](int) { UI_DeleteFriendPopup(); }},
    {"deleteFriend", [](int) { UI_DeleteFriend(); }},
    {"acceptFriend", [](int) { UI_AcceptFriend(Int("ui_friendPendingSelectedInd")); }},
    {"declineFriend", [](int) { UI_DeclineFriend(Int("ui_friendPendingSelectedInd")); }},
    {"acceptAllFriend", [](int) { UI_AcceptAllFriends(); }},
    {"declineAllFriend", [](int) { UI_DeclineAllFriends(); }},
    {"inviteFriend", [](int) { UI_InviteFriend(); }},
    {"acceptInvite", [](int) { UI_AcceptInvite(); }},
    {"clearInvites", [](int) { UI_ClearInvites(); }},
};

}  // namespace

bool UI_RunProfileScript(int localClientNum, const char *word, const char **args) {
  // Handled ahead of the table because its argument is in the script text, which table handlers do
  // not receive.
  if (!I_stricmp(word, "sortFriends")) {
    // The column is the next word (none: column 0, as atoi gives).
    char column[64] = "";
    if (args) String_Parse(args, column, sizeof(column));
    UI_SortFriends(atoi(column));
    return true;
  }
  for (const profile_script_t &script : kProfileScripts)
    if (!I_stricmp(word, script.name)) {
      script.run(localClientNum);
      return true;
    }
  return false;
}

// The microphone level is the voice capture's; no sending flag is kept apart from cl_talking.
ui_voice_services_t uiVoice = {Voice_GetMicLevel, nullptr};

namespace {

// A talker the client does not know is said once until it is known again.
bool g_unknownTalkerSaid[64];

}  // namespace

// True means the number belongs here, even when nothing is drawn, for example with no talker in
// that place.
bool UI_ProfileOwnerDraw(int localClientNum, float x, float y, float w, float h, int horzAlign, int vertAlign,
                         int ownerDraw, font_t *font, float scale, const float *color, int textStyle) {
  const screen_placement_t *place = UI_LocalPlacement(&uiInfoArray);
  switch (ownerDraw) {
    case 265: {
      const float level = uiVoice.micLevel ? uiVoice.micLevel() : 0.0f;
      static const float kRed[4] = {1, 0, 0, 1}, kFrame[4] = {0.25f, 0.25f, 0.25f, 1};
      // The bar sits 2 units inside the frame: w = 100 at level 0.5 gives 46 units, while 0.04 or
      // less gives no width and is skipped.
      if (level > 0 && w * level - 4 > 0) UI_FillRect(place, x + 2, y + 2, w * level - 4, h - 4, horzAlign, vertAlign, kRed);
      UI_FillRect(place, x, y, w, 1, horzAlign, vertAlign, kFrame);
      UI_FillRect(place, x, y + h - 1, w, 1, horzAlign, vertAlign, kFrame);
      // The sides start one unit down and are two shorter, so the corners are not painted twice.
      UI_FillRect(place, x, y + 1, 1, h - 2, horzAlign, vertAlign, kFrame);
      UI_FillRect(place, x + w - 1, y + 1, 1, h - 2, horzAlign, vertAlign, kFrame);
      return true;
    }
    case 266:
      if (Bool("sv_voice") && Bool("cl_voice") && (Bool("cl_talking") || (uiVoice.sending && uiVoice.sending())))
        UI_DrawPic(place, x, y, w, h, horzAlign, vertAlign, color, UI_RegisterMaterial("voice_on", 7));
      return true;
    case 267:
    case 268:
    case 269:
    case 270: {
      // 267 to 270 show the first to fourth talker, worked out afresh at each draw.
      const int talker = UI_GetTalker(localClientNum, ownerDraw - 267);
      if (talker < 0) return true;
      char name[38];
      if (!uiClient.clientNameWithClan || !uiClient.clientNameWithClan(talker, name, sizeof(name))) {
        if (!g_unknownTalkerSaid[talker]) Com_PrintWarning(CON_CHANNEL_UI, "Unable to find client %i but they are talking\n", talker);
        g_unknownTalkerSaid[talker] = true;
        return true;
      }
      // Once the name is found again, a later failure is reported anew.
      g_unknownTalkerSaid[talker] = false;
      UI_DrawPic(place, x, y, w, h, horzAlign, vertAlign, color, UI_RegisterMaterial("voice_on", 7));
      const float s = static_cast<float>(TruncToIntClamped(scale * 48));  // a menu file's scale may be any float
      // Centres the text in the icon's height and moves down by s to its base: y = 100, h = 30 and
      // scale 0.5 give s = 24 and 127.
      UI_DrawText(place, name, 32, font, x + w + 2, y + (h - s) / 2 + s, horzAlign, vertAlign, scale, color, textStyle);
      return true;
    }
    case 272:
    case 276: {
      const char *profile = Str("com_playerProfile");
      char text[256];
      if (ownerDraw == 272) {
        const char *state = UI_TranslateString(LoggedIn() ? "PLATFORM_ONLINE" : "PLATFORM_OFFLINE");
        if (strcmp(profile, kOffline)) snprintf(text, sizeof(text), "%s: %s", state, profile);
        else snprintf(text, sizeof(text), "%s", UI_TranslateString("PLATFORM_OFFLINE"));
      } else {
        // The offline profile shows the "name" dvar instead, and an empty result becomes the
        // not-signed-in text.
        snprintf(text, sizeof(text), "%s", strcmp(profile, kOffline) ? profile : Str("name"));
        if (!text[0]) snprintf(text, sizeof(text), "%s", UI_TranslateString("XBOXLIVE_NOTSIGNEDIN"));
      }
      float tx = x;
      if (ownerDraw == 272) {
        // Aligned to the right edge: x = 400, w = 200 and a 150-wide text start at 450. A 260-wide
        // text would start at 340 and is held at 400.
        tx = x + w - static_cast<float>(UI_TextWidth(text, 0, font, scale));
        if (tx < x) tx = x;
      }
      UI_DrawText(UI_FullPlacement(), text, 0, font, tx, y, horzAlign, vertAlign, scale, color, textStyle);
      return true;
    }
    default:
      return false;
  }
}
