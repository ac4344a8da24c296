// The profile list over test-set accounts and profile folders: name checks, creating up to five,
// deleting down to none, the profile menu by account count, the online check of the friend
// operations and who is talking.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures/print_capture.h"
#include "ui/menu_fixture.h"
#include "ui/ui_feeders.h"
#include "ui/ui_profiles.h"

using namespace menutest;

namespace {

std::vector<std::string> g_folderLog;  // "create x", "active x", "delete x"
bool g_folderFails = false;
int g_voice[64];
int g_inviteAccepted;

const char *const kPopups[] = {"profile_len_incorrect_popmenu",  "profile_create_too_many_popmenu",
                               "profile_exists_popmenu",         "popup_creating_account",
                               "profile_create_fail_popmenu",    "profile_create_popmenu",
                               "profile_must_create_popmenu",    "not_online_popmenu",
                               "profile_del_sure_popmenu",       "popup_deleting_account_not_logged",
                               "popup_deleting_account",         "player_profile",
                               "popup_error_deleting_account",   "popup_account_not_available",
                               "delete_choice_popmenu",          "friends_too_many",
                               "not_friends_yet",                "friends_not_online",
                               "invite_accepted"};

class ProfilesTest : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    UI_ClearFeederLists();
    g_folderLog.clear();
    g_folderFails = false;
    for (int &t : g_voice) t = INT32_MIN;
    uiClient.profileCreate = [](const char *name) {
      g_folderLog.push_back(std::string("create ") + name);
      return !g_folderFails;
    };
    uiClient.profileSetActive = [](int, const char *name) { g_folderLog.push_back(std::string("active ") + name); };
    uiClient.profileDelete = [](const char *name) {
      g_folderLog.push_back(std::string("delete ") + name);
      return true;
    };
    uiClient.lastVoiceTime = [](int client) { return g_voice[client]; };
    for (const char *popup : kPopups) AddMenu(popup);
    for (const char *name : {"name", "qn_user0", "qn_user1", "qn_user2", "qn_user3", "qn_user4", "com_playerProfile",
                             "ui_playerProfileSelected", "ui_playerProfileNameNew", "ui_playerProfileCount",
                             "qn_numaccounts", "qn_loggedin", "sv_voice", "cl_voice", "cl_talking",
                             "ui_friendSelectedInd", "ui_friendPendingSelectedInd", "ui_inviteSelectedInd",
                             "ui_friendNameNew", "ui_inviteScreen", "ui_friendMessage", "com_errorTitle"})
      Keep(name);
    for (const char *name : {"qn_user0", "qn_user1", "qn_user2", "qn_user3", "qn_user4", "com_playerProfile",
                             "ui_playerProfileSelected", "ui_playerProfileNameNew"})
      SetStr(name, "");
    SetStr("qn_numaccounts", "0");
    SetStr("qn_loggedin", "0");
    for (const char *name : {"ui_friendSelectedInd", "ui_friendPendingSelectedInd", "ui_inviteSelectedInd"})
      SetStr(name, "0");
    for (const char *name : {"ui_friendNameNew", "ui_inviteScreen"}) SetStr(name, "");
    UI_ResetFriendSorts();
    g_inviteAccepted = 0;
    uiClient.acceptInvite = [] { ++g_inviteAccepted; };
  }
  void TearDown() override {
    UI_ClearFeederLists();
    Menu_CloseAll();
    clientUIActives[0].keyCatchers = 0;
    // The dvars these cases set go back to what the rest of the process saw.
    for (const auto &saved : saved_) Dvar_SetFromStringByName(saved.first.c_str(), saved.second.c_str());
    uiVoice = {};
    uiClient.acceptInvite = nullptr;
    MenuTest::TearDown();
  }
  std::vector<std::pair<std::string, std::string>> saved_;
  void Keep(const char *name) {
    if (Dvar_FindVar(name)) saved_.emplace_back(name, Dvar_GetVariantStringByName(name));
  }
  static void SetStr(const char *name, const char *value) {
    if (Dvar_FindVar(name)) Dvar_SetFromStringByName(name, value);
    else Dvar_RegisterString(name, value, 0, "test");
  }
  static std::string Str(const char *name) { return Dvar_GetVariantStringByName(name); }
  // The pop-ups open now, closing them all.
  static std::vector<std::string> Opened() {
    std::vector<std::string> out;
    for (const char *popup : kPopups)
      if (Menu_IsVisibleByName(popup)) out.push_back(popup);
    Menu_CloseAll();
    return out;
  }
  static void Create(const std::string &name) {
    SetStr("ui_playerProfileNameNew", name.c_str());
    if (UI_CheckProfileNameLength()) UI_CreateProfile();
  }
  using Names = std::vector<std::string>;
};

}  // namespace

TEST_F(ProfilesTest, NewNamesAreCheckedForLengthAndCharacters) {
  struct name_case_t {
    std::string name;
    bool accepted;
  };
  const name_case_t cases[] = {
      {"abc", false},          {"abcd", true},     {std::string(20, 'n'), true}, {std::string(21, 'n'), false},
      {"../../etc", false},    {"a/bcd", false},   {"....", false},              {"with space", false},
      {"Good_Name-2", true},
  };
  for (const name_case_t &c : cases) {
    SetStr("ui_playerProfileNameNew", c.name.c_str());
    EXPECT_EQ(c.accepted, UI_CheckProfileNameLength()) << c.name;
    EXPECT_EQ(c.accepted ? Names{} : Names{"profile_len_incorrect_popmenu"}, Opened()) << c.name;
  }
  // A bad name given straight to the creation makes nothing either.
  SetStr("ui_playerProfileNameNew", "../x");
  UI_CreateProfile();
  EXPECT_TRUE(g_folderLog.empty());
  EXPECT_EQ(Names{"profile_len_incorrect_popmenu"}, Opened());
}

TEST_F(ProfilesTest, CreatingUpToFiveAndDeletingDownToNone) {
  for (const char *name : {"echo", "alpha", "delta", "charlie", "bravo"}) {
    Create(name);
    EXPECT_EQ(Names{}, Opened()) << name;  // the creating pop-up closed again
    EXPECT_EQ(name, Str("ui_playerProfileSelected"));
  }
  EXPECT_EQ((Names{"alpha", "bravo", "charlie", "delta", "echo"}), uiFeederLists.profiles);
  EXPECT_EQ("5", Str("ui_playerProfileCount"));
  EXPECT_EQ("5", Str("qn_numaccounts"));
  EXPECT_EQ("create echo", g_folderLog[0]);
  Create("foxtrot");
  EXPECT_EQ(Names{"profile_create_too_many_popmenu"}, Opened());
  EXPECT_EQ(-1, UI_FindProfile("foxtrot"));

  // A name already there, ignoring case.
  UI_BuildProfileList();
  SetStr("ui_playerProfileNameNew", "ALPHA");
  SetStr("qn_numaccounts", "4");
  uiFeederLists.profiles.pop_back();
  UI_CreateProfile();
  EXPECT_EQ(Names{"profile_exists_popmenu"}, Opened());
  SetStr("qn_numaccounts", "5");
  UI_BuildProfileList();

  // Deleting: offline first, then the active one only.
  SetStr("ui_playerProfileSelected", "charlie");
  UI_DeleteProfileChoice();
  EXPECT_EQ(Names{"not_online_popmenu"}, Opened());
  SetStr("qn_loggedin", "1");
  UI_DeleteProfileChoice();
  EXPECT_EQ(Names{"popup_deleting_account_not_logged"}, Opened());
  SetStr("com_playerProfile", "charlie");
  UI_DeleteProfileChoice();
  EXPECT_EQ(Names{"profile_del_sure_popmenu"}, Opened());
  g_folderLog.clear();
  UI_DeleteProfile();
  EXPECT_EQ(Names{"delete charlie"}, g_folderLog);
  EXPECT_EQ((Names{"alpha", "bravo", "delta", "echo"}), uiFeederLists.profiles);
  EXPECT_EQ("4", Str("qn_numaccounts"));
  EXPECT_EQ("4", Str("ui_playerProfileCount"));
  EXPECT_EQ("", Str("qn_user4"));
  EXPECT_EQ("delta", Str("ui_playerProfileSelected"));  // the same row
  while (uiFeederLists.profiles.size() > 1) UI_DeleteProfile();
  EXPECT_EQ(Names{}, Opened());
  // The only profile left goes: the selection empties and a new one must be made.
  UI_DeleteProfile();
  EXPECT_TRUE(uiFeederLists.profiles.empty());
  EXPECT_EQ("", Str("ui_playerProfileSelected"));
  EXPECT_EQ(Names{"profile_must_create_popmenu"}, Opened());
  EXPECT_EQ("0", Str("qn_numaccounts"));
  // A failed folder shows its pop-up and adds nothing.
  g_folderFails = true;
  Create("golf");
  EXPECT_EQ(Names{"profile_create_fail_popmenu"}, Opened());
  EXPECT_TRUE(uiFeederLists.profiles.empty());
}

// The account count is a dvar that may hold any int: a deletion counts it down to no fewer than 0,
// and one less than the int's least overflowed.
TEST_F(ProfilesTest, DeletingCountsTheAccountsDownToNoneFromAnyCount) {
  for (const char *count : {"-2147483648", "-5", "0", "2147483647"}) {
    SCOPED_TRACE(count);
    Create("alpha");
    SetStr("qn_loggedin", "1");
    SetStr("com_playerProfile", "alpha");
    SetStr("ui_playerProfileSelected", "alpha");
    SetStr("qn_numaccounts", count);
    UI_DeleteProfile();
    EXPECT_TRUE(uiFeederLists.profiles.empty());
    EXPECT_EQ(count[0] == '2' ? "2147483646" : "0", Str("qn_numaccounts"));
    SetStr("qn_numaccounts", "0");
  }
}

TEST_F(ProfilesTest, TheProfileMenuByAccountCount) {
  SetStr("qn_user0", "solo");
  SetStr("qn_numaccounts", "1");
  UI_OpenProfileMenuFromMain(0);
  EXPECT_EQ(Names{"active solo"}, g_folderLog);
  EXPECT_EQ(Names{}, Opened());
  g_folderLog.clear();
  SetStr("qn_numaccounts", "-1");
  UI_OpenProfileMenuFromMain(0);
  EXPECT_TRUE(g_folderLog.empty());
  EXPECT_EQ(Names{}, Opened());
  SetStr("qn_numaccounts", "2");
  SetStr("qn_user1", "duo");
  UI_OpenProfileMenuFromMain(0);
  EXPECT_EQ(Names{"player_profile"}, Opened());
  SetStr("com_playerProfile", "duo");
  UI_OpenProfileMenuFromMain(0);
  EXPECT_EQ(Names{}, Opened());
  // The profile menu with two accounts selects the active one's row.
  UI_OpenProfileMenu(0);
  EXPECT_EQ("duo", Str("ui_playerProfileSelected"));
  SetStr("qn_numaccounts", "0");
  UI_OpenProfileMenu(0);
  EXPECT_EQ(Names{"profile_create_popmenu"}, Opened());
  // The offline profile.
  g_folderLog.clear();
  UI_LoadDefaultOfflineProfile(0);
  EXPECT_EQ((Names{"create $$$", "active $$$"}), g_folderLog);
  EXPECT_EQ("$$$", Str("ui_playerProfileSelected"));
}

TEST_F(ProfilesTest, FriendOperationsNeedTheOnlineService) {
  EXPECT_FALSE(UI_FriendOperationAllowed());
  EXPECT_EQ(Names{"not_online_popmenu"}, Opened());
  SetStr("qn_loggedin", "1");
  EXPECT_TRUE(UI_FriendOperationAllowed());
  EXPECT_EQ(Names{}, Opened());
}

TEST_F(ProfilesTest, TalkersWithinThreeHundredMilliseconds) {
  // The window is read from the real clock: a check is taken only when the clock held still
  // through it, else a loaded machine moves the edge talker out of it.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const int now = Sys_Milliseconds();
    g_voice[3] = now - 299;
    g_voice[5] = now - 300;
    g_voice[9] = now - 10;
    const int talkers[3] = {UI_GetTalker(0, 0), UI_GetTalker(0, 1), UI_GetTalker(0, 2)};
    if (Sys_Milliseconds() != now) continue;
    EXPECT_EQ(3, talkers[0]);
    EXPECT_EQ(9, talkers[1]);
    EXPECT_EQ(-1, talkers[2]);
    return;
  }
  FAIL() << "the clock never held still through one check";
}

TEST_F(ProfilesTest, MenuScriptsReachTheProfileCommands) {
  menu_def_t *menu = AddMenu("profiles");
  item_def_t *item = AddItem(menu, "button", ITEM_TYPE_BUTTON);
  SetStr("ui_playerProfileNameNew", "abc");
  Item_RunScript(&uiInfoArray, item, "uiScript checkProfileNameLen");
  EXPECT_EQ(Names{"profile_len_incorrect_popmenu"}, Opened());
  SetStr("ui_playerProfileNameNew", "menuname");
  Item_RunScript(&uiInfoArray, item, "uiScript checkProfileNameLen");
  EXPECT_EQ((Names{"menuname"}), uiFeederLists.profiles);
  Item_RunScript(&uiInfoArray, item, "uiScript deleteFriend");
  EXPECT_EQ(Names{"not_online_popmenu"}, Opened());
  // Without the online service the logon status is "not started": the offline profile loads.
  g_folderLog.clear();
  Item_RunScript(&uiInfoArray, item, "uiScript getPlayerProfiles");
  EXPECT_EQ((Names{"create $$$", "active $$$"}), g_folderLog);
}

TEST_F(ProfilesTest, VoiceAndProfileOwnerDraws) {
  const float color[4] = {1, 1, 1, 1};
  font_t *font = uiAssets.normalFont;
  auto draw = [&](int ownerDraw) {
    ClearDrawLog();
    EXPECT_TRUE(UI_ProfileOwnerDraw(0, 100, 50, 80, 20, 0, 0, ownerDraw, font, 0.5f, color, 0)) << ownerDraw;
    return DrawLines();
  };
  // 265: the level bar (silent: the frame only; at 0.5 a red fill of 36 wide inside it).
  EXPECT_EQ(4u, draw(265).size());
  uiVoice.micLevel = [] { return 0.5f; };
  const std::vector<std::string> bar = draw(265);
  uiVoice.micLevel = nullptr;
  ASSERT_EQ(5u, bar.size());
  EXPECT_EQ(0u, bar[0].find("pic white 204 104 72 32"));  // two pixels per unit
  // 266: the own icon only while voice is on and the player talks.
  for (const char *name : {"sv_voice", "cl_voice", "cl_talking"}) SetStr(name, "1");
  ASSERT_EQ(1u, draw(266).size());
  EXPECT_EQ(0u, draw(266)[0].find("pic voice_on"));
  SetStr("cl_talking", "0");
  EXPECT_TRUE(draw(266).empty());
  // 267: the first talker's icon and name; an unknown talker draws nothing.
  const int now = Sys_Milliseconds();
  g_voice[4] = now - 10;
  uiClient.clientNameWithClan = [](int client, char *buffer, int size) {
    if (client != 4) return false;
    snprintf(buffer, static_cast<size_t>(size), "%s", "[CL]Talker");
    return true;
  };
  std::vector<std::string> talker = draw(267);
  ASSERT_EQ(2u, talker.size());
  EXPECT_EQ(0u, talker[1].find("text '[CL]Talker'"));
  // A menu file's text scale past the int range: the name's line height is held, so the name
  // stays below the icon rather than wrapping far above it.
  ClearDrawLog();
  EXPECT_TRUE(UI_ProfileOwnerDraw(0, 100, 50, 80, 20, 0, 0, 267, font, 1e30f, color, 0));
  ASSERT_EQ(2u, DrawLog().size());
  EXPECT_GT(DrawLog()[1].y, 1e9f);
  EXPECT_TRUE(draw(268).empty());
  g_voice[4] = INT32_MIN;
  g_voice[6] = now - 10;
  EXPECT_TRUE(draw(267).empty());
  // 272 and 276: the profile and its online state.
  SetStr("com_playerProfile", "pro");
  EXPECT_EQ(0u, draw(272)[0].find("text 'PLATFORM_OFFLINE: pro'"));
  EXPECT_EQ(0u, draw(276)[0].find("text 'pro'"));
  SetStr("com_playerProfile", "$$$");
  EXPECT_EQ(0u, draw(272)[0].find("text 'PLATFORM_OFFLINE'"));
  SetStr("com_playerProfile", "");
  EXPECT_EQ(0u, draw(276)[0].find("text 'XBOXLIVE_NOTSIGNEDIN'"));
  EXPECT_FALSE(UI_ProfileOwnerDraw(0, 0, 0, 1, 1, 0, 0, 271, font, 0.5f, color, 0));
}

namespace {

ui_feeder_friend_t Friend(const char *name, bool online = false, int status = 0, int value = 0) {
  ui_feeder_friend_t f{};
  f.name = name;
  f.online = online;
  f.status = status;
  f.value = value;
  return f;
}

std::vector<std::string> FriendNames() {
  std::vector<std::string> names;
  for (const ui_feeder_friend_t &f : uiFeederLists.friends) names.push_back(f.name);
  return names;
}

}  // namespace

TEST_F(ProfilesTest, EveryFriendCommandNeedsTheOnlineServiceButTheSort) {
  menu_def_t *menu = AddMenu("friends");
  item_def_t *item = AddItem(menu, "button", ITEM_TYPE_BUTTON);
  uiFeederLists.friends = {Friend("zed", true), Friend("amy", true)};
  uiFeederLists.sentRequests = {"sam"};
  uiFeederLists.receivedRequests = {"rob", "ann"};
  uiFeederLists.friends[1].gameInvite = true;
  SetStr("ui_friendNameNew", "newbie");
  for (const char *command : {"iviteOrDeleteFriend", "sendRequestFriend", "deleteFriendPopup", "deleteFriend",
                              "acceptFriend", "declineFriend", "acceptAllFriend", "declineAllFriend", "inviteFriend",
                              "acceptInvite"}) {
    Item_RunScript(&uiInfoArray, item, (std::string("uiScript ") + command).c_str());
    EXPECT_EQ(Names{"not_online_popmenu"}, Opened()) << command;
  }
  EXPECT_EQ((Names{"zed", "amy"}), FriendNames());
  EXPECT_EQ(Names{"sam"}, uiFeederLists.sentRequests);
  EXPECT_EQ((Names{"rob", "ann"}), uiFeederLists.receivedRequests);
  EXPECT_FALSE(uiFeederLists.friends[0].invited);
  EXPECT_EQ(0, g_inviteAccepted);
  // The sort needs no logon; its column is the script's next word.
  Item_RunScript(&uiInfoArray, item, "uiScript sortFriends 0");
  EXPECT_EQ(Names{}, Opened());
  EXPECT_EQ((Names{"amy", "zed"}), FriendNames());
}

TEST_F(ProfilesTest, FriendSortsByColumnEachInvertingItsDirection) {
  uiFeederLists.friends = {Friend("Bea", false, 2, 10), Friend("al", false, 5, 30), Friend("Cy", false, 1, 20)};
  uiFeederLists.sentRequests = {"Sue", "max"};
  uiFeederLists.receivedRequests = {"Tom", "kim", "Liv"};
  struct sort_case_t {
    int column;
    Names friends, sent, received;
  };
  const sort_case_t cases[] = {
      {0, {"al", "Bea", "Cy"}, {"max", "Sue"}, {"Tom", "kim", "Liv"}},  // names ignoring case, ascending
      {0, {"Cy", "Bea", "al"}, {"Sue", "max"}, {"Tom", "kim", "Liv"}},  // then descending
      {2, {"al", "Bea", "Cy"}, {"Sue", "max"}, {"Tom", "kim", "Liv"}},  // status 5, 2, 1: descending first
      {2, {"Cy", "Bea", "al"}, {"Sue", "max"}, {"Tom", "kim", "Liv"}},  // then ascending
      {3, {"Cy", "Bea", "al"}, {"Sue", "max"}, {"kim", "Liv", "Tom"}},  // the received requests alone
      {3, {"Cy", "Bea", "al"}, {"Sue", "max"}, {"Tom", "Liv", "kim"}},
      {6, {"al", "Cy", "Bea"}, {"Sue", "max"}, {"Tom", "Liv", "kim"}},  // the second value, descending
      {6, {"al", "Cy", "Bea"}, {"Sue", "max"}, {"Tom", "Liv", "kim"}},  // always
      {1, {"al", "Cy", "Bea"}, {"Sue", "max"}, {"Tom", "Liv", "kim"}},  // other columns: nothing
  };
  for (const sort_case_t &c : cases) {
    UI_SortFriends(c.column);
    EXPECT_EQ(c.friends, FriendNames()) << c.column;
    EXPECT_EQ(c.sent, uiFeederLists.sentRequests) << c.column;
    EXPECT_EQ(c.received, uiFeederLists.receivedRequests) << c.column;
  }
}

TEST_F(ProfilesTest, AcceptingAndDecliningRequestsMoveTheSelections) {
  SetStr("qn_loggedin", "1");
  uiFeederLists.friends = {Friend("old")};
  uiFeederLists.receivedRequests = {"r0", "r1", "r2"};
  // Accepting the last row moves the pending selection up; the friends selection goes to the new one.
  UI_AcceptFriend(2);
  EXPECT_EQ((Names{"old", "r2"}), FriendNames());
  EXPECT_EQ((Names{"r0", "r1"}), uiFeederLists.receivedRequests);
  EXPECT_EQ("1", Str("ui_friendPendingSelectedInd"));
  EXPECT_EQ("1", Str("ui_friendSelectedInd"));
  // Declining a row that is not the last leaves the pending selection; a row that is none does nothing.
  SetStr("ui_friendPendingSelectedInd", "0");
  {
    PrintCapture capture;
    UI_DeclineFriend(0);
    UI_DeclineFriend(5);
    UI_DeclineFriend(-1);
    EXPECT_EQ("Rejecting r0 as our friend\n", capture.Text());
  }
  EXPECT_EQ(Names{"r1"}, uiFeederLists.receivedRequests);
  EXPECT_EQ("0", Str("ui_friendPendingSelectedInd"));
  UI_DeclineFriend(0);
  EXPECT_EQ("-1", Str("ui_friendPendingSelectedInd"));
  // All at once: every request is taken, in order, and the pending selection is cleared.
  uiFeederLists.receivedRequests = {"a0", "a1", "a2"};
  UI_AcceptAllFriends();
  EXPECT_EQ((Names{"old", "r2", "a0", "a1", "a2"}), FriendNames());
  EXPECT_TRUE(uiFeederLists.receivedRequests.empty());
  EXPECT_EQ("-1", Str("ui_friendPendingSelectedInd"));
  uiFeederLists.receivedRequests = {"d0", "d1"};
  {
    PrintCapture capture;
    UI_DeclineAllFriends();
    EXPECT_EQ("Rejecting d1 as our friend\nRejecting d0 as our friend\n", capture.Text());
  }
  EXPECT_TRUE(uiFeederLists.receivedRequests.empty());
  EXPECT_EQ("-1", Str("ui_friendPendingSelectedInd"));
  // A glue that answers later keeps its list: accept-all still asks for every row once.
  std::vector<int> asked;
  static std::vector<int> *g_asked;
  g_asked = &asked;
  const ui_friend_requests_t saved = uiFriendRequests;
  uiFriendRequests.accept = [](int row) { g_asked->push_back(row); };
  uiFeederLists.receivedRequests = {"l0", "l1", "l2"};
  UI_AcceptAllFriends();
  uiFriendRequests = saved;
  EXPECT_EQ((std::vector<int>{0, 1, 2}), asked);
  // At 99 friends no more are accepted.
  uiFeederLists.friends.assign(99, Friend("many"));
  uiFeederLists.receivedRequests = {"late"};
  UI_AcceptFriend(0);
  EXPECT_EQ(Names{"friends_too_many"}, Opened());
  EXPECT_EQ(Names{"late"}, uiFeederLists.receivedRequests);
}

TEST_F(ProfilesTest, DeletingAFriendOrASentRequest) {
  SetStr("qn_loggedin", "1");
  uiFeederLists.friends = {Friend("ann"), Friend("bob")};
  uiFeederLists.sentRequests = {"sue"};
  SetStr("ui_friendSelectedInd", "2");
  UI_DeleteFriendPopup();
  EXPECT_EQ(Names{"delete_choice_popmenu"}, Opened());
  EXPECT_EQ("MENU_DELETEFRIEND", Str("com_errorTitle"));
  EXPECT_EQ("PLATFORM_DELETE_FRIEND sue?", Str("ui_friendMessage"));
  // The sent request was the last row: it is cancelled and the selection moves up.
  UI_DeleteFriend();
  EXPECT_TRUE(uiFeederLists.sentRequests.empty());
  EXPECT_EQ("1", Str("ui_friendSelectedInd"));
  SetStr("ui_friendSelectedInd", "0");
  UI_DeleteFriend();
  EXPECT_EQ(Names{"bob"}, FriendNames());
  EXPECT_EQ("0", Str("ui_friendSelectedInd"));
  // A selection past the rows deletes nobody.
  SetStr("ui_friendSelectedInd", "4");
  UI_DeleteFriend();
  EXPECT_EQ(Names{"bob"}, FriendNames());
}

TEST_F(ProfilesTest, SendingARequestOrAcceptingTheOneReceived) {
  SetStr("qn_loggedin", "1");
  uiFeederLists.receivedRequests = {"Kim"};
  SetStr("ui_friendNameNew", "kim");
  {
    PrintCapture capture;
    UI_SendFriendRequest();
    EXPECT_EQ("", capture.Text());
  }
  EXPECT_EQ(Names{"Kim"}, FriendNames());
  EXPECT_TRUE(uiFeederLists.sentRequests.empty());
  SetStr("ui_friendNameNew", "newpal");
  {
    PrintCapture capture;
    UI_SendFriendRequest();
    UI_SendFriendRequest();  // asked twice, listed once
    EXPECT_NE(std::string::npos, capture.Text().find("Inviting friend newpal to be our friend..\n"));
  }
  EXPECT_EQ(Names{"newpal"}, uiFeederLists.sentRequests);
  SetStr("ui_friendNameNew", "");
  UI_SendFriendRequest();
  EXPECT_EQ(Names{"newpal"}, uiFeederLists.sentRequests);
}

TEST_F(ProfilesTest, InvitingFriendsAndAcceptingAnInvitation) {
  SetStr("qn_loggedin", "1");
  uiFeederLists.friends = {Friend("off"), Friend("on", true), Friend("host", true), Friend("gone")};
  uiFeederLists.sentRequests = {"asked"};
  struct invite_case_t {
    int row;
    Names opened;
  };
  for (const invite_case_t &c : {invite_case_t{4, {"not_friends_yet"}}, invite_case_t{0, {"friends_not_online"}},
                                 invite_case_t{1, {}}}) {
    SetStr("ui_friendSelectedInd", std::to_string(c.row).c_str());
    UI_InviteFriend();
    EXPECT_EQ(c.opened, Opened()) << c.row;
  }
  EXPECT_FALSE(uiFeederLists.friends[0].invited);
  EXPECT_TRUE(uiFeederLists.friends[1].invited && uiFeederLists.friends[1].inviteSent);
  // The invitation screen's button invites; the friends screen's asks before deleting.
  SetStr("ui_inviteScreen", "1");
  SetStr("ui_friendSelectedInd", "2");
  UI_RunProfileScript(0, "iviteOrDeleteFriend");
  EXPECT_TRUE(uiFeederLists.friends[2].invited);
  SetStr("ui_inviteScreen", "0");
  UI_RunProfileScript(0, "iviteOrDeleteFriend");
  EXPECT_EQ(Names{"delete_choice_popmenu"}, Opened());
  UI_RunProfileScript(0, "clearInvites");
  for (const ui_feeder_friend_t &f : uiFeederLists.friends) EXPECT_FALSE(f.invited) << f.name;
  // Pending invitations from "host" and then "gone", who is offline.
  uiFeederLists.friends[2].gameInvite = true;
  uiFeederLists.friends[3].gameInvite = true;
  SetStr("ui_inviteSelectedInd", "1");
  UI_AcceptInvite();
  EXPECT_EQ(Names{"friends_not_online"}, Opened());
  EXPECT_EQ(0, g_inviteAccepted);
  SetStr("ui_inviteSelectedInd", "0");
  UI_AcceptInvite();
  EXPECT_EQ(Names{"invite_accepted"}, Opened());
  EXPECT_EQ(1, g_inviteAccepted);
  EXPECT_FALSE(uiFeederLists.friends[2].gameInvite);
  SetStr("ui_inviteSelectedInd", "5");
  UI_AcceptInvite();
  EXPECT_EQ(Names{}, Opened());
  EXPECT_EQ(1, g_inviteAccepted);
}
