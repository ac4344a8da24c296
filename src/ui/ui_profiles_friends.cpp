// The friend operations of the friends and invitation menus: sorting the lists, deleting, accepting
// and declining friends, sending a request, inviting a friend and accepting a game invitation. The
// lists themselves are the online glue's; every change goes through its requests.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "ui/ui_feeders.h"
#include "ui/ui_local.h"
#include "ui/ui_profiles.h"

namespace {

// Works on the friend, sent and received lists that the feeders show, through rows kept in dvars.
// An operation checks the online state and the row, calls uiFriendRequests, then corrects the
// selected row by comparing it with the list's length. The default requests change the lists
// inside the call, while a replacement may answer later, so the callers measure the lists again
// instead of assuming a change. Friends and sent requests share one row numbering, friends first.
constexpr int kMaxFriends = 99;

auto &Friends() { return uiFeederLists.friends; }
auto &Sent() { return uiFeederLists.sentRequests; }
auto &Received() { return uiFeederLists.receivedRequests; }

// Signed, so that rows, which may be -1, compare correctly with the length.
int Count(const std::vector<ui_feeder_friend_t> &list) { return static_cast<int>(list.size()); }
int Count(const std::vector<std::string> &list) { return static_cast<int>(list.size()); }

int IntDvar(const char *name) { return Dvar_FindVar(name) ? Dvar_GetIntByName(name) : 0; }
const char *StrDvar(const char *name) { return Dvar_FindVar(name) ? Dvar_GetStringByName(name) : ""; }

// Registered over the full int range because a selection of -1, no row, must be storable.
void SetInt(const char *name, int value) {
  if (Dvar_FindVar(name)) Dvar_SetIntByName(name, value);
  else Dvar_RegisterInt(name, value, INT32_MIN, INT32_MAX, DVAR_EXTERNAL, "External Dvar");
}

void SetStr(const char *name, const char *value) {
  if (Dvar_FindVar(name)) Dvar_SetFromStringByName(name, value);
  else Dvar_RegisterString(name, value, DVAR_EXTERNAL, "External Dvar");
}

// The sort directions: names of friends and sent requests share one, received requests and the
// status column have their own (0 ascending names, descending status).
int g_nameDirection, g_statusDirection, g_receivedDirection;

// Equal names give false either way, as the sort needs.
bool NameOrder(const std::string &a, const std::string &b, int direction) {
  const int order = I_stricmp(a.c_str(), b.c_str());
  return direction == 0 ? order < 0 : order > 0;
}

// The glue's answers without an online service: each request takes effect at once on its lists.
bool LeastSend(const char *name) {
  // A name already asked is reported as success and not listed twice.
  for (const std::string &sent : Sent())
    if (!I_stricmp(sent.c_str(), name)) return true;
  Sent().push_back(name);
  return true;
}

void LeastAccept(int row) {
  if (row < 0 || row >= Count(Received())) return;
  ui_feeder_friend_t added{};
  // The name is taken before the erase, which destroys the entry it comes from.
  added.name = Received()[static_cast<size_t>(row)];
  Received().erase(Received().begin() + row);
  // Appended at the end, where UI_AcceptFriend then looks for the new friend.
  Friends().push_back(added);
}

void LeastReject(int row) {
  if (row >= 0 && row < Count(Received())) Received().erase(Received().begin() + row);
}

void LeastRemove(int row) {
  if (row >= 0 && row < Count(Friends())) Friends().erase(Friends().begin() + row);
}

void LeastCancel(int row) {
  if (row >= 0 && row < Count(Sent())) Sent().erase(Sent().begin() + row);
}

}  // namespace

// Entries can be replaced or null, so each call through this table tests its pointer first.
ui_friend_requests_t uiFriendRequests = {LeastSend, LeastAccept, LeastReject, LeastRemove, LeastCancel};

void UI_ResetFriendSorts() { g_nameDirection = g_statusDirection = g_receivedDirection = 0; }

// Each click on columns 0, 2 and 3 sorts in the current direction and then flips it for the next.
// The sorts are stable: sorting by name and then by status keeps names in order within a status.
// The selected row dvars are not moved along with the entries.
void UI_SortFriends(int column) {
  switch (column) {
    case 0: {
      // A local copy, since a lambda captures locals and the global is flipped only after both
      // lists are sorted.
      const int direction = g_nameDirection;
      std::stable_sort(Friends().begin(), Friends().end(), [direction](const ui_feeder_friend_t &a, const ui_feeder_friend_t &b) {
        return NameOrder(a.name, b.name, direction);
      });
      std::stable_sort(Sent().begin(), Sent().end(),
                       [direction](const std::string &a, const std::string &b) { return NameOrder(a, b, direction); });
      g_nameDirection = !g_nameDirection;
      break;
    }
    case 2: {
      const int direction = g_statusDirection;
      std::stable_sort(Friends().begin(), Friends().end(), [direction](const ui_feeder_friend_t &a, const ui_feeder_friend_t &b) {
        return direction == 0 ? a.status > b.status : a.status < b.status;
      });
      g_statusDirection = !g_statusDirection;
      break;
    }
    case 3: {
      const int direction = g_receivedDirection;
      std::stable_sort(Received().begin(), Received().end(),
                       [direction](const std::string &a, const std::string &b) { return NameOrder(a, b, direction); });
      g_receivedDirection = !g_receivedDirection;
      break;
    }
    // Has no direction of its own: the highest value comes first each time.
    case 6:
      std::stable_sort(Friends().begin(), Friends().end(),
                       [](const ui_feeder_friend_t &a, const ui_feeder_friend_t &b) { return a.value > b.value; });
      break;
    default:
      break;
  }
}

namespace {

// The name of a row of friends followed by sent requests, or null.
const std::string *SelectedRowName(int row) {
  if (row < 0) return nullptr;
  if (row < Count(Friends())) return &Friends()[static_cast<size_t>(row)].name;
  // With three friends and two sent requests, row 4 is sent request 1 and row 5 gives null. The
  // pointer returned holds only until the lists change.
  const int sent = row - Count(Friends());
  return sent < Count(Sent()) ? &Sent()[static_cast<size_t>(sent)] : nullptr;
}

}  // namespace

void UI_DeleteFriendPopup() {
  if (!UI_FriendOperationAllowed()) return;
  SetStr("com_errorTitle", UI_TranslateString("MENU_DELETEFRIEND"));
  const std::string *name = SelectedRowName(IntDvar("ui_friendSelectedInd"));
  char message[256];
  snprintf(message, sizeof(message), "%s %s?", UI_TranslateString("PLATFORM_DELETE_FRIEND"), name ? name->c_str() : "");
  // Both texts are set before the pop-up opens; a row outside the lists leaves the name blank.
  SetStr("ui_friendMessage", message);
  Menu_OpenByName("delete_choice_popmenu");
}

void UI_DeleteFriend() {
  if (!UI_FriendOperationAllowed()) return;
  const int row = IntDvar("ui_friendSelectedInd");
  // Counted before the removal, so the test at the end can tell whether the last row was the one
  // deleted.
  const int rows = Count(Friends()) + Count(Sent());
  if (row < 0 || row >= rows) return;
  if (row < Count(Friends())) {
    if (uiFriendRequests.remove) uiFriendRequests.remove(row);
  } else if (uiFriendRequests.cancel) {
    uiFriendRequests.cancel(row - Count(Friends()));
  }
  // Moves up from the row that disappeared: deleting row 4 of five selects 3, and deleting the
  // only row gives -1.
  if (row == rows - 1) SetInt("ui_friendSelectedInd", row - 1);
}

void UI_AcceptFriend(int row) {
  if (!UI_FriendOperationAllowed()) return;
  // The 99th friend can still be accepted; with 99 in the list the request stays where it is.
  if (Count(Friends()) >= kMaxFriends) {
    Menu_OpenByName("friends_too_many");
    return;
  }
  if (row < 0 || row >= Count(Received())) return;
  if (uiFriendRequests.accept) uiFriendRequests.accept(row);
  // True only if the last request has already left the list: accepting row 2 of three leaves two,
  // so row 1 is selected. If the answer comes later, the length is still 3 and the selection
  // stays.
  if (row == Count(Received())) SetInt("ui_friendPendingSelectedInd", row - 1);
  // Selects the last friend, which with LeastAccept is the one just added.
  SetInt("ui_friendSelectedInd", Count(Friends()) - 1);
}

void UI_DeclineFriend(int row) {
  if (!UI_FriendOperationAllowed()) return;
  if (row < 0 || row >= Count(Received())) return;
  // Printed before the reject, which may erase the entry holding the name.
  Com_Printf(CON_CHANNEL_UI, "Rejecting %s as our friend\n", Received()[static_cast<size_t>(row)].c_str());
  if (uiFriendRequests.reject) uiFriendRequests.reject(row);
  if (row == Count(Received())) SetInt("ui_friendPendingSelectedInd", row - 1);
}

void UI_AcceptAllFriends() {
  if (!UI_FriendOperationAllowed()) return;
  // An accepted request may leave the list at once: the next one then sits at the same row.
  int row = 0;
  // The number of turns is fixed at the start, so the loop ends even if no request leaves the
  // list.
  for (int left = Count(Received()); left > 0; --left) {
    const int before = Count(Received());
    UI_AcceptFriend(row);
    // Steps on only past a request that stayed, for instance when the friend limit was reached.
    if (Count(Received()) == before) ++row;
  }
  SetInt("ui_friendPendingSelectedInd", -1);
}

void UI_DeclineAllFriends() {
  if (!UI_FriendOperationAllowed()) return;
  // Runs from the end, so erasing a row does not shift the ones still to be declined.
  for (int row = Count(Received()) - 1; row >= 0; --row) UI_DeclineFriend(row);
  SetInt("ui_friendPendingSelectedInd", -1);
}

void UI_SendFriendRequest() {
  if (!UI_FriendOperationAllowed()) return;
  const std::string name = StrDvar("ui_friendNameNew");
  // An empty name names nobody.
  if (name.empty()) return;
  for (int row = 0; row < Count(Received()); ++row)
    if (!I_stricmp(Received()[static_cast<size_t>(row)].c_str(), name.c_str())) {
      // That player has already asked us, so accepting replaces sending a request back. The loop
      // is left at once, as the list may have changed.
      UI_AcceptFriend(row);
      return;
    }
  Com_Printf(CON_CHANNEL_UI, "Inviting friend %s to be our friend..\n", name.c_str());
  if (uiFriendRequests.send) uiFriendRequests.send(name.c_str());
}

void UI_InviteFriend() {
  if (!UI_FriendOperationAllowed()) return;
  const int row = IntDvar("ui_friendSelectedInd");
  // Rows past the friends are sent requests, so they get the same pop-up as no selection.
  if (row < 0 || row >= Count(Friends())) {
    Menu_OpenByName("not_friends_yet");
    return;
  }
  ui_feeder_friend_t &f = Friends()[static_cast<size_t>(row)];
  if (!f.online) {
    Menu_OpenByName("friends_not_online");
    return;
  }
  // UI_ClearInvites resets only "invited"; this mark remains.
  f.inviteSent = true;
  f.invited = true;
}

void UI_AcceptInvite() {
  if (!UI_FriendOperationAllowed()) return;
  int n = IntDvar("ui_inviteSelectedInd");
  for (ui_feeder_friend_t &f : Friends()) {
    // The selection counts only friends with a game invitation, and n drops only for those. With
    // invitations from friends 1 and 4, n = 1 picks friend 4; a negative n picks nobody.
    if (!f.gameInvite || n-- != 0) continue;
    if (!f.online) {
      Menu_OpenByName("friends_not_online");
      return;
    }
    Menu_OpenByName("invite_accepted");
    if (uiClient.acceptInvite) uiClient.acceptInvite();
    // Cleared only after accepting; an invitation from a friend who is offline stays.
    f.gameInvite = false;
    return;
  }
}

void UI_ClearInvites() {
  for (ui_feeder_friend_t &f : Friends()) f.invited = false;
}
