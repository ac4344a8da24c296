// Squads on the client: the invitations sent and received, the rows of the menus' squad lists built
// from the squad fields of the player's side, the squad dvars the menus show, the squad requests
// to the server, and the two menu commands that rename a custom class.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/client.h"
#include "online/online_public.h"
#include "ui/ui_public.h"
#include "universal/universal_public.h"

// Turns each player's packed squad field, read through the source given to CL_SetSquadSource, into
// menu rows, dvars and server requests. CountTeamSquads prunes stale invitations and fills a
// shared table; the list builders read it right after, while the row lookups see it as it was last
// filled. Two invite tables run alongside: the clients invited from here, and one flag per squad
// number for invitations received, which also opens a locked squad to this player. Joining and
// inviting queue a command for the server; the squad fields are read here but not written.
squad_list_t clTeamSquadsList;
squad_list_t clSquadMemberList;
squad_list_t clSquadSelectList;

namespace {

constexpr int kSpectatorTeam = 3;
constexpr int kPmSpectator = 4;
constexpr char kLoneWolves[] = "MPUI_CALLSIGN_LONEWOLVES";

// A free entry has taken 0, and clientNum is meaningful only while taken is set.
struct sent_invite_t {
  int clientNum;
  uint8_t taken;
};
sent_invite_t g_sentInvites[SQUAD_MAX_CLIENTS];
uint8_t g_receivedInvites[SQUAD_MAX_CLIENTS];

// One row per squad number plus row 0 for the players in no squad.
struct squad_table_row_t {
  int members;
  int leader;
  int squadID;
};
squad_table_row_t g_squadTable[SQUAD_LIST_ROWS];

int SquadNumber(int squadID) { return squadID & SQUAD_NUMBER_MASK; }
// The leader's client number sits in bits 6 to 11: a leader of 5 adds 320 to the field, and (320
// >> 6) & 63 gives 5 back. It counts only when SQUAD_LEADER_SET is in the field, because 0 is a
// client number too.
int LeaderOf(int squadID) { return (squadID >> 6) & 63; }

const cl_squad_source_t *g_source;

// Gives -1 without a source or for a number out of range, which the list builders take as "no
// player, leave the list empty".
int LocalClient() {
  const int n = g_source ? g_source->localClient() : -1;
  return n >= 0 && n < SQUAD_MAX_CLIENTS ? n : -1;
}

// The client's info, or null when it is not valid; valid until the next call for another client.
const cl_squad_player_t *Info(int clientNum) {
  // Each client has its own static record, so a pointer stays usable while other clients are
  // looked up; the next call for the same client clears and refills it.
  static cl_squad_player_t infos[SQUAD_MAX_CLIENTS];
  if (!g_source || clientNum < 0 || clientNum >= SQUAD_MAX_CLIENTS) return nullptr;
  cl_squad_player_t &out = infos[clientNum];
  out = {};
  if (!g_source->player(clientNum, &out)) return nullptr;
  // The source fills these arrays, so the terminators are forced before the strings are used.
  out.name[sizeof(out.name) - 1] = 0;
  out.clanAbbrev[sizeof(out.clanAbbrev) - 1] = 0;
  return &out;
}

int PmType() { return g_source ? g_source->pmType() : 0; }
int OtherFlags() { return g_source ? g_source->otherFlags() : 0; }

int SquadIDOf(int clientNum) {
  const cl_squad_player_t *ci = Info(clientNum);
  // 0 stands for both "in no squad" and "no valid info", so callers that must tell them apart also
  // check OnMySide.
  return ci ? ci->squadID : 0;
}

int MyTeam() {
  const cl_squad_player_t *ci = Info(LocalClient());
  return ci ? ci->team : 0;
}

bool OnMySide(int clientNum) {
  const cl_squad_player_t *ci = Info(clientNum);
  // With no valid local client nobody is on the player's side, which leaves every table and list
  // empty.
  return ci && LocalClient() >= 0 && ci->team == MyTeam();
}

bool Spectating() {
  return MyTeam() == kSpectatorTeam || (OtherFlags() & 0x2) || PmType() == kPmSpectator;
}

bool LeadsOwnSquad(int clientNum) {
  const int field = SquadIDOf(clientNum);
  // The field must name a leader, and that leader must be the client itself; membership alone is
  // not enough.
  return field && (field & SQUAD_LEADER_SET) && LeaderOf(field) == clientNum;
}

// A locked squad can be joined just with an invitation to its number; an unlocked one needs none.
bool Joinable(int squadID) { return !(squadID & SQUAD_LOCKED) || g_receivedInvites[SquadNumber(squadID)]; }

void SetStringIfChanged(const char *name, const char *value) {
  const dvar_t *dvar = Dvar_FindVar(name);
  // An unchanged value is not written again, so these functions can be called repeatedly without
  // touching the dvar. A missing dvar is always written.
  if (dvar && !strcmp(Dvar_DisplayableValue(dvar), value)) return;
  Dvar_SetFromStringByName(name, value);
}

void SetIntIfChanged(const char *name, int value) {
  char text[16];
  snprintf(text, sizeof(text), "%i", value);
  SetStringIfChanged(name, text);
}

int DvarInt(const char *name) {
  const dvar_t *dvar = Dvar_FindVar(name);
  return dvar ? atoi(Dvar_DisplayableValue(dvar)) : 0;
}

void Callsign(int squadID, char *out, int size) {
  // The squad number picks the letter: number 0 gives MPUI_CALLSIGN_A and number 2 gives
  // MPUI_CALLSIGN_C.
  snprintf(out, static_cast<size_t>(size), "MPUI_CALLSIGN_%c", 'A' + SquadNumber(squadID));
}

void PlayerText(int clientNum, char *out, int size) {
  const cl_squad_player_t *ci = Info(clientNum);
  if (!ci) {
    out[0] = 0;
    return;
  }
  char clan[16] = "";
  // The clan part is cut to 7 characters and the name to 31, and a player without a clan gets no
  // brackets.
  if (ci->clanAbbrev[0]) snprintf(clan, sizeof(clan), "[%.7s]", ci->clanAbbrev);
  snprintf(out, static_cast<size_t>(size), "%s%.31s", clan, ci->name);
}

void AddPlayerRow(squad_list_t *list, int clientNum) {
  // A full list drops further players without notice.
  if (list->count >= SQUAD_LIST_ROWS) return;
  squad_row_t &row = list->rows[list->count++];
  row = {};
  PlayerText(clientNum, row.text, sizeof(row.text));
  row.clientNum = clientNum;
  row.squadID = SquadIDOf(clientNum);
}

// The members of one squad number (or of no squad for -1), the leader first.
void AddSquadPlayers(squad_list_t *list, int number) {
  // Reads the squad's leader from g_squadTable, so CountTeamSquads has to run first.
  int leader = -1;
  if (number >= 0) {
    const int field = g_squadTable[number + 1].squadID;
    if (field & SQUAD_LEADER_SET) leader = LeaderOf(field);
    // The leader bits may name a player who has left, changed sides or changed squads. Such a
    // leader gets no first row, and resetting to -1 keeps the loop below from skipping anyone.
    if (leader >= 0 && OnMySide(leader) && SquadIDOf(leader) && SquadNumber(SquadIDOf(leader)) == number)
      AddPlayerRow(list, leader);
    else leader = -1;
  }
  for (int i = 0; i < SQUAD_MAX_CLIENTS; ++i) {
    if (i == leader || !OnMySide(i)) continue;
    const int field = SquadIDOf(i);
    // For -1 everyone with a field is passed over; otherwise those without a field or with another
    // number are.
    if (number < 0 ? field != 0 : (!field || SquadNumber(field) != number)) continue;
    AddPlayerRow(list, i);
  }
}

void PruneSquadInvites() {
  for (sent_invite_t &invite : g_sentInvites) {
    if (!invite.taken) continue;
    // An invitation sent has served its purpose once the client has joined a squad or is no longer
    // on the player's side; freeing the entry makes room for another.
    if (!OnMySide(invite.clientNum) || SquadIDOf(invite.clientNum)) invite = {-1, 0};
  }
  for (int n = 0; n < 32; ++n) {
    if (!g_receivedInvites[n]) continue;
    bool used = false;
    for (int i = 0; i < SQUAD_MAX_CLIENTS && !used; ++i)
      used = OnMySide(i) && SquadIDOf(i) && SquadNumber(SquadIDOf(i)) == n;
    // Once nobody on the side holds the number, the flag is dropped. Otherwise a squad formed
    // later under the same number would count as one the player was invited to.
    if (!used) g_receivedInvites[n] = 0;
  }
}

// Fills the squad table of the player's side; the number of squads with members (with the flag,
// only the joinable ones).
int CountTeamSquads(bool joinableOnly) {
  // Pruning comes first because Joinable reads the received invitations; a stale flag would let a
  // locked squad through.
  PruneSquadInvites();
  memset(g_squadTable, 0, sizeof(g_squadTable));
  for (int i = 0; i < SQUAD_MAX_CLIENTS; ++i) {
    if (!OnMySide(i)) continue;
    const int field = SquadIDOf(i);
    squad_table_row_t &row = g_squadTable[field ? SquadNumber(field) + 1 : 0];
    // Skipped squads leave their row all zero, and readers take a row without members as no squad.
    if (field && joinableOnly && !Joinable(field)) continue;
    ++row.members;
    if (field) {
      // The row takes the first member's field, but a field that names a leader replaces it. The
      // leader is then read from whichever field the row holds.
      if (!row.squadID || (field & SQUAD_LEADER_SET)) row.squadID = field;
      row.leader = LeaderOf(row.squadID);
    }
  }
  int squads = 0;
  for (int n = 1; n < SQUAD_LIST_ROWS; ++n)
    if (g_squadTable[n].members) ++squads;
  return squads;
}

int g_lastJoinableCount = -1;

}  // namespace

// The pointer is kept and not copied, so the source must outlive its use here. Null is allowed and
// makes every lookup report no player.
void CL_SetSquadSource(const cl_squad_source_t *source) { g_source = source; }

void CL_ClearSquadInvites() {
  for (sent_invite_t &invite : g_sentInvites) invite = {-1, 0};
  memset(g_receivedInvites, 0, sizeof(g_receivedInvites));
}

void CL_InitSquads() {
  CL_ClearSquadInvites();
  g_lastJoinableCount = -1;
  Dvar_RegisterInt("ui_squad_count", 0, 0, 32, 0, "Current number of squads.");
  Dvar_SetFromStringByName("ui_invitedToSquad", "0");
  Dvar_SetFromStringByName("squad_selected", "0");
}

bool CL_HasSquadInvite(int squadNumber) {
  return squadNumber >= 0 && squadNumber < 32 && g_receivedInvites[squadNumber];
}

int CL_RefreshSquadDvars() {
  const int field = SquadIDOf(LocalClient());
  char current[32] = "";
  if (field) Callsign(field, current, sizeof(current));
  SetStringIfChanged("ui_currentSquad", current);
  bool invited = false;
  // The loop does not run for a player already in a squad, so such a player is not shown as
  // invited.
  for (int n = 0; n < 32 && !field; ++n) invited = invited || g_receivedInvites[n];
  SetStringIfChanged("ui_invitedToSquad", invited ? "1" : "0");
  SetStringIfChanged("ui_squad_spectating", PmType() == kPmSpectator ? "1" : "0");
  const int previous = DvarInt("squad_previous");
  // The exclusive or leaves just the bits that differ. If the lock flag is the sole difference,
  // the squad is still the same one and the player's menu selection is kept; any other change
  // moves the selection to the new squad.
  if (field != previous && (field ^ previous) != SQUAD_LOCKED) {
    SetStringIfChanged("squad_selected_name", current[0] ? current : kLoneWolves);
    SetIntIfChanged("squad_selected", field);
  }
  SetIntIfChanged("squad_previous", field);
  return field;
}

// True just for a client that leads its squad; an ordinary member gives false.
bool CL_IsClientInSquad(int clientNum) { return LeadsOwnSquad(clientNum); }

void CL_BuildTeamSquadsList() {
  clTeamSquadsList.count = 0;
  if (LocalClient() < 0) return;
  CountTeamSquads(false);
  for (int n = 0; n < 32; ++n)
    if (g_squadTable[n + 1].members) AddSquadPlayers(&clTeamSquadsList, n);
  // Players in no squad come last, the same order the row lookups below assume.
  AddSquadPlayers(&clTeamSquadsList, -1);
}

void CL_BuildSquadMemberList(int squadID) {
  clSquadMemberList.count = 0;
  if (LocalClient() < 0) return;
  CountTeamSquads(false);
  if (!squadID) {
    AddSquadPlayers(&clSquadMemberList, -1);
    return;
  }
  // Only players whose field is this one.
  const int leader = (squadID & SQUAD_LEADER_SET) ? LeaderOf(squadID) : -1;
  // Compares the whole field, lock and leader bits included, where AddSquadPlayers compares the
  // number alone.
  if (leader >= 0 && OnMySide(leader) && SquadIDOf(leader) == squadID) AddPlayerRow(&clSquadMemberList, leader);
  for (int i = 0; i < SQUAD_MAX_CLIENTS; ++i)
    if (i != leader && OnMySide(i) && SquadIDOf(i) == squadID) AddPlayerRow(&clSquadMemberList, i);
}

void CL_SelectSquadFromList(int localClientNum, bool countJoinable) {
  (void)localClientNum;
  clSquadSelectList.count = 0;
  if (LocalClient() < 0) return;
  // With countJoinable, the table and so the list hold just the squads the player could join, and
  // the popup handling below is skipped.
  CountTeamSquads(countJoinable);
  for (int n = 0; n < 32; ++n) {
    const squad_table_row_t &t = g_squadTable[n + 1];
    if (!t.members) continue;
    squad_row_t &row = clSquadSelectList.rows[clSquadSelectList.count++];
    row = {};
    char callsign[32];
    Callsign(t.squadID, callsign, sizeof(callsign));
    char squad[64];
    // Copied so that the row text does not depend on what the second UI_TranslateString call does
    // with the first result.
    I_strncpyz(squad, UI_TranslateString("MPUI_SQUAD"), sizeof(squad));
    snprintf(row.text, sizeof(row.text), "%s %s", squad, UI_TranslateString(callsign));
    row.leaderClientNum = t.leader;
    row.memberCount = t.members;
    row.squadID = t.squadID;
    // Numbered from 1, so 0 is left for the row of players in no squad.
    row.squadNumber = n + 1;
  }
  if (!countJoinable) {
    if (g_squadTable[0].members && clSquadSelectList.count < SQUAD_LIST_ROWS) {
      squad_row_t &row = clSquadSelectList.rows[clSquadSelectList.count++];
      row = {};
      I_strncpyz(row.text, UI_TranslateString(kLoneWolves), sizeof(row.text));
    }
    int joinable = 0;
    for (int n = 1; n < SQUAD_LIST_ROWS; ++n)
      if (g_squadTable[n].members && Joinable(g_squadTable[n].squadID)) ++joinable;
    const int before = DvarInt("ui_squad_count");
    if (joinable != before) SetIntIfChanged("ui_squad_count", joinable);
    if (Menu_IsVisibleByName("popup_joinsquad") && !joinable) {
      // The popup offers squads to join and is closed as soon as there are none.
      Menu_CloseByName("popup_joinsquad");
    } else if (Menu_IsVisibleByName("popup_createjoin_squad") && (joinable == 0) != (before == 0)) {
      Menu_CloseByName("popup_createjoin_squad");
      UI_OpenMenuByName("popup_createjoin_squad");
    }
  }
  const int selected = DvarInt("squad_selected");
  // A selection that has been cleared or can no longer be joined closes its popup too.
  if ((!selected || !Joinable(selected)) && Menu_IsVisibleByName("squad_name_join_popup"))
    Menu_CloseByName("squad_name_join_popup");
}

// In the squads list box each squad is a heading row followed by its member rows.
bool CL_IsSquadListRowMember(int row) {
  if (row <= 0) return false;
  int at = 0;
  // The modulo visits rows 1 upwards and then row 0, so the players in no squad end the list.
  // Squads of 2 and 3 members give headings at rows 0 and 3 and members at 1-2 and 4-6, so row 3
  // gives false and row 5 gives true.
  for (int n = 1; n <= SQUAD_LIST_ROWS; ++n) {
    const squad_table_row_t &t = g_squadTable[n % SQUAD_LIST_ROWS];
    if (!t.members) continue;
    if (row == at) return false;
    if (row <= at + t.members) return true;
    at += t.members + 1;
  }
  return false;
}

int CL_GetSquadIndexForListRow(int row) {
  if (row < 0) return 0;
  int at = 0, position = 0;
  for (int n = 1; n <= SQUAD_LIST_ROWS; ++n) {
    const squad_table_row_t &t = g_squadTable[n % SQUAD_LIST_ROWS];
    if (!t.members) continue;
    ++position;
    // A heading and its members give the same position, counted from 1 over the groups that have
    // members. In a list of squads with 2 and 3 members, row 2 gives 1 and row 4 gives 2; a row
    // past the end gives 0.
    if (row <= at + t.members) return position;
    at += t.members + 1;
  }
  return 0;
}

int CL_FindSquadLeaderInList(int squadID) {
  for (int i = 0; i < clSquadSelectList.count; ++i)
    if (clSquadSelectList.rows[i].squadID == squadID) return clSquadSelectList.rows[i].leaderClientNum;
  return -1;
}

bool CL_WasInvitedToSquad(int clientNum) {
  bool allTaken = true;
  for (const sent_invite_t &invite : g_sentInvites) {
    if (invite.taken && invite.clientNum == clientNum) return true;
    if (!invite.taken) allTaken = false;
  }
  // A full table also counts as invited, because CL_InviteToSquad could not record another
  // invitation and would send nothing.
  return allTaken;
}

bool CL_IsSquadListPlayerInvited(int row) {
  if (row < 0 || row >= clTeamSquadsList.count) return false;
  const int clientNum = clTeamSquadsList.rows[row].clientNum;
  // Someone who has joined a squad no longer shows as invited, even before the entry is pruned.
  if (SquadIDOf(clientNum)) return false;
  return CL_WasInvitedToSquad(clientNum);
}

bool CL_HasInviteForSquadListRow(int row) {
  if (row < 0 || row >= clSquadSelectList.count) return false;
  const squad_row_t &r = clSquadSelectList.rows[row];
  if (!r.squadID) return false;
  const cl_squad_player_t *leader = Info(r.leaderClientNum);
  return g_receivedInvites[leader ? SquadNumber(leader->squadID) : 0] != 0;
}

void CL_SquadCommand() {
  const char *kind = Cmd_GetArg(1);
  if (strcmp(kind, "invitesquad")) {
    Com_Printf(CON_CHANNEL_CLIENT, "Received unknown squadcmd %.64s\n", kind);
    return;
  }
  // Only a client number: a negative one would reach before the client infos.
  const int inviter = atoi(Cmd_GetArg(2));
  if (inviter < 0 || inviter >= SQUAD_MAX_CLIENTS) return;
  const int challenge = atoi(Cmd_GetArg(3));
  const int squad = SquadNumber(SquadIDOf(inviter));
  Com_Printf(CON_CHANNEL_CLIENT, "received invite to join squad %i with challenge %i\n", squad, challenge);
  g_receivedInvites[squad] = 1;
}

void CL_InviteToSquad(int clientNum) {
  if (clientNum < 0 || clientNum >= SQUAD_MAX_CLIENTS) return;
  // A client with an open invitation is not sent a second one; the entry has to be pruned or
  // cleared first.
  for (const sent_invite_t &invite : g_sentInvites)
    if (invite.taken && invite.clientNum == clientNum) return;
  for (sent_invite_t &invite : g_sentInvites) {
    if (invite.taken) continue;
    invite = {clientNum, 1};
    char text[64];
    snprintf(text, sizeof(text), "invitetosquad %i %i", clientNum, LocalClient());
    CL_QueueReliableCommand(text);
    return;
  }
}

void CL_JoinSquadOfClient(int leaderClientNum) {
  if (leaderClientNum < 0 || leaderClientNum >= SQUAD_MAX_CLIENTS) return;
  // The invitation is used up when the request is made and not when the server answers, so a
  // locked squad needs a new one for another try.
  g_receivedInvites[SquadNumber(SquadIDOf(leaderClientNum))] = 0;
  char text[64];
  snprintf(text, sizeof(text), "recjoinsquad %i %i", leaderClientNum, LocalClient());
  CL_QueueReliableCommand(text);
}

void CL_InviteFriendsToSquad() {
  const int me = LocalClient();
  // Only a squad's leader on a valid team sends invitations. The leader is passed over in the
  // loop, having a squad field already.
  if (me < 0 || !MyTeam() || !LeadsOwnSquad(me)) return;
  for (int i = 0; i < SQUAD_MAX_CLIENTS; ++i) {
    const cl_squad_player_t *ci = Info(i);
    if (!ci || !OnMySide(i) || ci->squadID || CL_WasInvitedToSquad(i)) continue;
    for (int f = 0; f < Live_GetFriendCount(); ++f)
      if (!strcmp(ci->name, Live_GetFriendName(f))) {
        CL_InviteToSquad(i);
        break;
      }
  }
}

// ---- the menus' commands ----

void CL_SetHighlightedToCurrentSquad() {
  // Returns the player's current field, which the loop looks for in the rows; without a match the
  // first row is highlighted.
  const int field = CL_RefreshSquadDvars();
  int highlighted = 0;
  for (int i = 0; i < clSquadSelectList.count; ++i)
    if (clSquadSelectList.rows[i].squadID == field) {
      highlighted = i;
      break;
    }
  SetIntIfChanged("squad_highlighted", highlighted);
}

void CL_SelectSquad() {
  const int row = DvarInt("squad_highlighted");
  if (row < 0 || row >= clSquadSelectList.count) return;
  const squad_row_t &r = clSquadSelectList.rows[row];
  SetIntIfChanged("squad_selected", r.squadID);
  // Locked here means locked for this player: an invitation to the squad's number makes it 0.
  const bool locked = (r.squadID & SQUAD_LOCKED) && !g_receivedInvites[SquadNumber(r.squadID)];
  SetIntIfChanged("squad_selected_locked", locked ? 1 : 0);
  char name[32];
  if (r.squadID) Callsign(r.squadID, name, sizeof(name));
  else I_strncpyz(name, kLoneWolves, sizeof(name));
  SetStringIfChanged("squad_selected_name", name);
}

void CL_GetOldCustomName() {
  const dvar_t *nameDvar = Dvar_FindVar("ui_custom_name");
  // ui_custom_name holds the name of another dvar, and it is that dvar's value which is offered
  // for editing.
  const dvar_t *target = nameDvar ? Dvar_FindVar(Dvar_DisplayableValue(nameDvar)) : nullptr;
  // A secret never reaches a menu's edit field.
  const char *value = target && !Dvar_IsSecret(target) ? Dvar_DisplayableValue(target) : "";
  char copy[MAX_STRING_CHARS];
  I_strncpyz(copy, value, sizeof(copy));
  Dvar_SetFromStringByName("ui_custom_newname", copy);
}

void CL_SetNewCustomName() {
  const dvar_t *nameDvar = Dvar_FindVar("ui_custom_name");
  if (!nameDvar) return;
  char name[256];
  I_strncpyz(name, Dvar_DisplayableValue(nameDvar), sizeof(name));
  // The target's name comes from a dvar, so an empty name and secret dvars are refused before
  // anything is written.
  if (!name[0] || Dvar_IsSecretName(name) || Dvar_IsSecret(Dvar_FindVar(name))) return;
  const dvar_t *newName = Dvar_FindVar("ui_custom_newname");
  char value[MAX_STRING_CHARS];
  I_strncpyz(value, newName ? Dvar_DisplayableValue(newName) : "", sizeof(value));
  Dvar_SetFromStringByName(name, value);
  // The edit field is emptied after its value is stored, so it does not carry over to the next
  // rename.
  Dvar_SetFromStringByName("ui_custom_newname", "");
}

void CL_ClearAllInvitesCommand() { CL_ClearSquadInvites(); }

void CL_SetSquadMemberAction() {
  // The member row: the command's argument, else the highlighted row.
  const int row = Cmd_Argc() > 1 ? atoi(Cmd_GetArg(1)) : DvarInt("squad_highlighted");
  const int me = LocalClient();
  int action = 0;
  if (me >= 0 && row >= 0 && row < clTeamSquadsList.count && MyTeam() && !Spectating() && SquadIDOf(me) &&
      LeadsOwnSquad(me)) {
    const int other = clTeamSquadsList.rows[row].clientNum;
    const int otherField = SquadIDOf(other);
    // Action 1 stands for a player in no squad who can be invited, action 2 for another member of
    // the leader's own squad, and 0 for nothing to do.
    if (!otherField && !CL_WasInvitedToSquad(other)) {
      action = 1;
      if (other == me) SetStringIfChanged("ui_can_invite_to_squad", "0");
    } else if (otherField && SquadNumber(otherField) == SquadNumber(SquadIDOf(me)) && other != me) {
      action = 2;
    }
  }
  SetIntIfChanged("ui_squad_member_action", action);
}

void CL_SetSquadNameAction() {
  const int me = LocalClient();
  const int selected = DvarInt("squad_selected");
  // Allowed for a player who is on a team, not spectating and already in a squad, with a selected
  // squad that is open or has invited the player.
  const bool ok = me >= 0 && MyTeam() && !Spectating() && SquadIDOf(me) && selected && Joinable(selected);
  SetIntIfChanged("ui_squad_name_action", ok ? 1 : 0);
}

void CL_InviteFriendsToSquadCommand() { CL_InviteFriendsToSquad(); }

void CL_JoinSelectedSquad() {
  const int leader = CL_FindSquadLeaderInList(DvarInt("squad_selected"));
  // A selected squad that is no longer in the list gives -1, and no request is sent.
  if (leader >= 0) CL_JoinSquadOfClient(leader);
}
