#pragma once
// The profile list and its pop-ups, the friend operations' online check and the voice talkers.
#include "ui/ui_public.h"

constexpr int UI_MAX_PROFILES = 5;

// The accounts of this machine until the online glue keeps them: creating and deleting one answers
// at once (UI_OnAccountCreated, UI_OnAccountDeleted). Tests may replace them.
struct ui_accounts_t {
  void (*create)(const char *name);
  void (*remove)(const char *name);
};
extern ui_accounts_t uiAccounts;

void UI_BuildProfileList();
void UI_SortProfiles(int row);
void UI_SelectProfile(int row);
int UI_FindProfile(const char *name);
bool UI_CheckProfileNameLength();
void UI_CreateProfile();
void UI_OnAccountCreated(int result);
void UI_DeleteProfileChoice();
void UI_DeleteProfile();
void UI_OnAccountDeleted(bool success);
void UI_LoadDefaultOfflineProfile(int localClientNum);
void UI_OpenProfileMenuFromMain(int localClientNum);
void UI_OpenProfileMenu(int localClientNum);
void UI_LoadPlayerProfile(int localClientNum);
// Each friend operation first asks this: false (with "not_online_popmenu" opened) when not online.
bool UI_FriendOperationAllowed();
// The n-th client heard on voice within the last 300 ms, or -1.
int UI_GetTalker(int localClientNum, int n);
void UI_SelectActiveProfile();
// By the online logon status; false when the status is not one it handles.
bool UI_GetPlayerProfiles();
void UI_UpdatePlayerProfiles();
// The profile and friend commands of the menu scripts; false for another word. `args` is the script
// after the word (sortFriends reads its column there).
bool UI_RunProfileScript(int localClientNum, const char *word, const char **args = nullptr);

// The online glue's friend requests (the defaults, without an online service, change the UI's lists
// at once). Rows are of the received requests, the friends and the sent requests.
struct ui_friend_requests_t {
  bool (*send)(const char *name);
  void (*accept)(int receivedRow);
  void (*reject)(int receivedRow);
  void (*remove)(int friendRow);
  void (*cancel)(int sentRow);
};
extern ui_friend_requests_t uiFriendRequests;
// The friend operations; each but the sort and clearing the marks first asks
// UI_FriendOperationAllowed.
void UI_SortFriends(int column);
void UI_ResetFriendSorts();
void UI_DeleteFriendPopup();
void UI_DeleteFriend();
void UI_AcceptFriend(int row);
void UI_DeclineFriend(int row);
void UI_AcceptAllFriends();
void UI_DeclineAllFriends();
void UI_SendFriendRequest();
void UI_InviteFriend();
void UI_AcceptInvite();
void UI_ClearInvites();

// What the voice owner-draws read of the sound system (null: silent, not sending).
struct ui_voice_services_t {
  float (*micLevel)();  // 0 to 1
  bool (*sending)();
};
extern ui_voice_services_t uiVoice;
// The profile and voice owner-draws (265 to 270, 272, 276); false for other numbers.
bool UI_ProfileOwnerDraw(int localClientNum, float x, float y, float w, float h, int horzAlign, int vertAlign,
                         int ownerDraw, font_t *font, float scale, const float *color, int textStyle);
