// Squads on the client over the client infos of a small side: the selection dvars, invitations
// sent and received, the menus' squad lists and row operations, the squad commands from the server
// and the custom class names.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/client.h"
#include "client/client_test_support.h"
#include "fixtures/print_capture.h"
#include "universal/universal_public.h"

using ::testing::HasSubstr;

namespace {

// Drives the client's squad code against a made-up side kept in one global record. A test fills
// the record, the squad code reads it through a table of callbacks, and the results are read from
// dvars, the global list records and the commands queued for the server. The fixture hooks the
// table up before the squads are initialised and unhooks it afterwards. Changing the record
// between two calls is how a test plays a change in the game.
constexpr int kMe = 2;

// The client game's view of the side, as the test sets it.
struct side_t {
  // Defaults to kMe, so assigning an empty side_t also brings the local client back after a test
  // has set it to -1.
  int localClient = kMe;
  bool valid[SQUAD_MAX_CLIENTS] = {};
  cl_squad_player_t players[SQUAD_MAX_CLIENTS] = {};
  int pmType = 0;
  int otherFlags = 0;
};
side_t g_side;
// The lambdas read g_side when they are called, so a test can alter the side without hooking the
// source up again. They fill the table by position, so their order has to stay.
const cl_squad_source_t kSource = {
    [] { return g_side.localClient; },
    [](int n, cl_squad_player_t *out) {
      // The range is tested before the index is used, so a number such as -1 never reaches
      // valid[]. On false, out is left untouched.
      if (n < 0 || n >= SQUAD_MAX_CLIENTS || !g_side.valid[n]) return false;
      *out = g_side.players[n];
      return true;
    },
    [] { return g_side.pmType; },
    [] { return g_side.otherFlags; },
};

// A squad field: number, leader, optionally locked.
int Field(int number, int leader, bool locked = false) {
  // Field(4, 7, true) is 4 | 448 plus the two flags. SQUAD_LEADER_SET goes in even for leader 0,
  // so squad 0 led by client 0 still differs from the plain 0 that the tests give a player without
  // a squad.
  return number | (leader << 6) | SQUAD_LEADER_SET | (locked ? SQUAD_LOCKED : 0);
}

class Squads : public ::testing::Test {
 protected:
  void SetUp() override {
    SpineTestInitCore();
    ResetClientRecords();
    CL_InitOnce();
    ResetClientDvars();
    g_side = {};
    // Hooked up after the side is emptied and before CL_InitSquads, so whatever that reads comes
    // from this test's side.
    CL_SetSquadSource(&kSource);
    CL_InitSquads();
  }
  void TearDown() override {
    CL_SetSquadSource(nullptr);
    g_side = {};
    CL_ClearSquadInvites();
    ResetClientRecords();
  }
  // Marks the client valid and overwrites its record, so a second call with the same number plays
  // a change of squad or lock.
  static void Player(int n, int team, int squadID, const char *name, const char *clan = "") {
    g_side.valid[n] = true;
    cl_squad_player_t &ci = g_side.players[n];
    ci.team = team;
    ci.squadID = squadID;
    I_strncpyz(ci.name, name, sizeof(ci.name));
    I_strncpyz(ci.clanAbbrev, clan, sizeof(ci.clanAbbrev));
  }
  static std::vector<std::string> Commands() {
    std::vector<std::string> out;
    const client_connection_t &clc = clientConnections[0];
    // Walks from the command after the last acknowledged one to the newest, oldest first. The
    // sequence numbers keep growing while the storage is a ring, hence the mask on the index.
    for (int i = clc.reliableAcknowledge + 1; i <= clc.reliableSequence; ++i)
      out.push_back(clc.reliableCommands[i & RELIABLE_MASK]);
    return out;
  }
  static std::string Str(const char *name) { return Dvar_GetStringByName(name); }
  // Returns what the handler printed for one command line. CL_SquadCommand gets no argument and
  // works on the tokenized line, so the tokens may be released only after it returns.
  static std::string Run(const std::string &line) {
    PrintCapture capture;
    Cmd_TokenizeString(line.c_str());
    CL_SquadCommand();
    Cmd_EndTokenizedString();
    return capture.Text();
  }
};

TEST_F(Squads, ALockOnlyChangeKeepsTheSelection) {
  Player(kMe, 1, Field(3, kMe), "Me");
  EXPECT_EQ(CL_RefreshSquadDvars(), Field(3, kMe));
  EXPECT_EQ(Str("ui_currentSquad"), "MPUI_CALLSIGN_D");
  EXPECT_EQ(Str("squad_selected_name"), "MPUI_CALLSIGN_D");
  EXPECT_EQ(Dvar_GetIntByName("squad_selected"), Field(3, kMe));
  // A marker that a refresh would overwrite if it took the lock for a change of squad.
  Dvar_SetStringByName("squad_selected_name", "picked");
  Player(kMe, 1, Field(3, kMe, true), "Me");
  CL_RefreshSquadDvars();
  EXPECT_EQ(Str("squad_selected_name"), "picked");
  EXPECT_EQ(Dvar_GetIntByName("squad_selected"), Field(3, kMe));
  // The previous field follows the lock bit although the selection above does not, so the two
  // dvars differ by SQUAD_LOCKED here.
  EXPECT_EQ(Dvar_GetIntByName("squad_previous"), Field(3, kMe, true));
  Player(kMe, 1, 0, "Me");
  CL_RefreshSquadDvars();
  EXPECT_EQ(Str("squad_selected_name"), "MPUI_CALLSIGN_LONEWOLVES");
  EXPECT_EQ(Str("ui_currentSquad"), "");
}

TEST_F(Squads, InvitingTwiceSendsOnceAndAFullTableSendsNothing) {
  Player(kMe, 1, Field(0, kMe), "Me");
  Player(5, 1, 0, "Five");
  CL_InviteToSquad(5);
  CL_InviteToSquad(5);
  CL_InviteToSquad(64);
  CL_InviteToSquad(-1);
  // Four calls leave one command: the repeat, 64 and -1 add nothing. The numbers sent are the
  // invited client and then the local client.
  EXPECT_EQ(Commands(), std::vector<std::string>{"invitetosquad 5 2"});
  EXPECT_TRUE(CL_WasInvitedToSquad(5));
  EXPECT_FALSE(CL_WasInvitedToSquad(6));
  // Client 5 is already in the table, so this pass adds 63 commands to the first one. Numbers
  // without a client info, and the local client itself, are sent too.
  for (int i = 0; i < 64; ++i) CL_InviteToSquad(i);
  EXPECT_EQ(Commands().size(), 64u);
  // All entries taken: everyone counts as invited.
  EXPECT_TRUE(CL_WasInvitedToSquad(63));
}

TEST_F(Squads, AnInvitationMakesALockedSquadJoinableAndUnlocksItsSelection) {
  Player(kMe, 1, 0, "Me");
  Player(7, 1, Field(4, 7, true), "Leader");
  Player(8, 1, Field(4, 7, true), "Member");
  Player(9, 2, Field(1, 9), "Enemy");
  // With true the list takes only squads with an invitation and has no lone wolves row, so it is
  // empty here. With false the locked squad and the other team's squad still do not count.
  CL_SelectSquadFromList(0, true);
  EXPECT_EQ(clSquadSelectList.count, 0);
  CL_SelectSquadFromList(0, false);
  EXPECT_EQ(Dvar_GetIntByName("ui_squad_count"), 0);
  PrintCapture capture;
  Cmd_TokenizeString("6 invitesquad 7 4242");
  CL_SquadCommand();
  Cmd_EndTokenizedString();
  EXPECT_THAT(capture.Text(), HasSubstr("received invite to join squad 4 with challenge 4242\n"));
  CL_SelectSquadFromList(0, true);
  ASSERT_EQ(clSquadSelectList.count, 1);
  EXPECT_EQ(clSquadSelectList.rows[0].leaderClientNum, 7);
  EXPECT_EQ(clSquadSelectList.rows[0].memberCount, 2);
  // Rows number squads from 1, so squad 4 of the field shows as 5.
  EXPECT_EQ(clSquadSelectList.rows[0].squadNumber, 5);
  EXPECT_TRUE(CL_HasInviteForSquadListRow(0));
  CL_SelectSquadFromList(0, false);
  EXPECT_EQ(Dvar_GetIntByName("ui_squad_count"), 1);
  ASSERT_EQ(clSquadSelectList.count, 2);  // the squad and the lone wolves
  Dvar_SetIntByName("squad_highlighted", 0);
  CL_SelectSquad();
  // The selected field keeps its lock bit; the invitation shows only in squad_selected_locked,
  // which reads 0.
  EXPECT_EQ(Dvar_GetIntByName("squad_selected"), Field(4, 7, true));
  EXPECT_EQ(Dvar_GetIntByName("squad_selected_locked"), 0);
  EXPECT_EQ(Str("squad_selected_name"), "MPUI_CALLSIGN_E");
  CL_JoinSelectedSquad();
  EXPECT_EQ(Commands().back(), "recjoinsquad 7 2");
  // Joining uses the invitation up, so selecting the same squad again reports it as locked.
  EXPECT_FALSE(CL_HasSquadInvite(4));
  CL_SelectSquad();
  EXPECT_EQ(Dvar_GetIntByName("squad_selected_locked"), 1);
}

TEST_F(Squads, InvitedToSquadTurnsOnWithAnInvitationAndOffAfterJoining) {
  Player(kMe, 1, 0, "Me");
  Player(7, 1, Field(2, 7), "Leader");
  CL_RefreshSquadDvars();
  EXPECT_FALSE(Dvar_GetBoolByName("ui_invitedToSquad"));
  Run("6 invitesquad 7 1");
  CL_RefreshSquadDvars();
  EXPECT_TRUE(Dvar_GetBoolByName("ui_invitedToSquad"));
  CL_JoinSquadOfClient(7);
  Player(kMe, 1, Field(2, 7), "Me");
  CL_RefreshSquadDvars();
  EXPECT_FALSE(Dvar_GetBoolByName("ui_invitedToSquad"));
}

TEST_F(Squads, SquadCommandsTakeOnlyClientNumbersAndTheListsSquadBits) {
  Player(kMe, 1, 0, "Me");
  // Bit 5 belongs to the field, not to the squad number the lists use.
  Player(7, 1, Field(3, 7) | 0x20, "Leader");
  EXPECT_THAT(Run("6 dance 1 2"), HasSubstr("Received unknown squadcmd dance\n"));
  EXPECT_EQ(Run("6 invitesquad -1 5"), "");
  EXPECT_EQ(Run("6 invitesquad 64 5"), "");
  EXPECT_EQ(Run("6 invitesquad -2147483648 5"), "");
  // Looks through all 32 squad numbers, so an invitation stored under a wrong squad by the refused
  // commands would show up.
  for (int n = 0; n < 32; ++n) EXPECT_FALSE(CL_HasSquadInvite(n));
  EXPECT_THAT(Run("6 invitesquad 7 5"), HasSubstr("received invite to join squad 3 with challenge 5\n"));
  EXPECT_TRUE(CL_HasSquadInvite(3));
  // Without a client info the inviter's squad is 0.
  Run("6 invitesquad 40 5");
  EXPECT_TRUE(CL_HasSquadInvite(0));
}

TEST_F(Squads, WithNoSquadsTheSelectionListHoldsOnlyTheLoneWolves) {
  Player(kMe, 1, 0, "Me");
  Player(4, 1, 0, "Other");
  // A stale count that building the list has to replace with 0, as the lone wolves row is not
  // counted.
  Dvar_SetIntByName("ui_squad_count", 3);
  CL_SelectSquadFromList(0, false);
  ASSERT_EQ(clSquadSelectList.count, 1);
  EXPECT_EQ(clSquadSelectList.rows[0].squadID, 0);
  EXPECT_THAT(clSquadSelectList.rows[0].text, HasSubstr("MPUI_CALLSIGN_LONEWOLVES"));
  EXPECT_EQ(Dvar_GetIntByName("ui_squad_count"), 0);
  EXPECT_FALSE(CL_HasInviteForSquadListRow(0));
}

TEST_F(Squads, TeamListGroupsBySquadLeaderFirstThenTheLoneWolves) {
  Player(kMe, 1, 0, "Me", "CL");
  Player(1, 1, Field(5, 6), "Member");
  Player(6, 1, Field(5, 6), "Boss");
  Player(3, 1, Field(0, 3), "Alone");
  Player(9, 2, Field(0, 9), "Enemy");
  CL_BuildTeamSquadsList();
  std::vector<std::string> rows;
  for (int i = 0; i < clTeamSquadsList.count; ++i) rows.push_back(clTeamSquadsList.rows[i].text);
  // Squad 0 comes before squad 5, and Boss before Member although client 1 has the lower number.
  // The other team's player is left out, and the clan tag is part of the text.
  EXPECT_EQ(rows, (std::vector<std::string>{"Alone", "Boss", "Member", "[CL]Me"}));
  EXPECT_TRUE(CL_IsClientInSquad(6));
  // Client 1 carries the same field as client 6 and still gets false; 6 is the one the field names
  // as leader.
  EXPECT_FALSE(CL_IsClientInSquad(1));
  EXPECT_FALSE(CL_IsClientInSquad(40));
  // The list box: a heading row per squad and then its members.
  const bool member[] = {false, true, false, true, true, false, true};
  const int squad[] = {1, 1, 2, 2, 2, 3, 3};
  for (int row = 0; row < 7; ++row) {
    EXPECT_EQ(CL_IsSquadListRowMember(row), member[row]) << row;
    EXPECT_EQ(CL_GetSquadIndexForListRow(row), squad[row]) << row;
  }
  EXPECT_FALSE(CL_IsSquadListPlayerInvited(3));
  CL_BuildSquadMemberList(Field(5, 6));
  ASSERT_EQ(clSquadMemberList.count, 2);
  EXPECT_STREQ(clSquadMemberList.rows[0].text, "Boss");
  // Without a valid local client there is no team to list, and the four rows built earlier must
  // go.
  g_side.localClient = -1;
  CL_BuildTeamSquadsList();
  EXPECT_EQ(clTeamSquadsList.count, 0);
}

TEST_F(Squads, MemberAndNameActionsFollowLeadershipAndTheSelection) {
  Player(kMe, 1, Field(1, kMe), "Me");
  Player(4, 1, 0, "Free");
  Player(5, 1, Field(1, kMe), "Mine");
  CL_BuildTeamSquadsList();
  // Rows: Me (leader), Mine, Free.
  struct row_t {
    int row;
    int action;
  };
  // Each expected action differs from the one before it, so a value left over from the last pass
  // cannot match: 0 for oneself, 2 for a member of the squad one leads, 1 for a player without a
  // squad.
  for (const row_t &r : {row_t{0, 0}, row_t{1, 2}, row_t{2, 1}}) {
    Cmd_TokenizeString(("setSquadMemberAction " + std::to_string(r.row)).c_str());
    CL_SetSquadMemberAction();
    Cmd_EndTokenizedString();
    EXPECT_EQ(Dvar_GetIntByName("ui_squad_member_action"), r.action) << r.row;
  }
  // Row 2 gave action 1 just before, so the 0 comes from pmType alone.
  g_side.pmType = 4;
  Cmd_TokenizeString("setSquadMemberAction 2");
  CL_SetSquadMemberAction();
  Cmd_EndTokenizedString();
  EXPECT_EQ(Dvar_GetIntByName("ui_squad_member_action"), 0);
  g_side.pmType = 0;
  // Differs from the player's own field only in the lock bit, which is enough to give action 0;
  // the exact field gives 1.
  Dvar_SetIntByName("squad_selected", Field(1, kMe, true));
  CL_SetSquadNameAction();
  EXPECT_EQ(Dvar_GetIntByName("ui_squad_name_action"), 0);
  Dvar_SetIntByName("squad_selected", Field(1, kMe));
  CL_SetSquadNameAction();
  EXPECT_EQ(Dvar_GetIntByName("ui_squad_name_action"), 1);
}

TEST_F(Squads, CustomClassNamesGoThroughTheNamedDvarButNeverASecret) {
  Dvar_SetStringByName("customclass1", "Rifleman");
  // ui_custom_name holds the name of a dvar, not a class name. Reading copies that dvar's value
  // into ui_custom_newname; setting writes it back and empties ui_custom_newname.
  Dvar_SetStringByName("ui_custom_name", "customclass1");
  CL_GetOldCustomName();
  EXPECT_EQ(Str("ui_custom_newname"), "Rifleman");
  Dvar_SetStringByName("ui_custom_newname", "Sniper");
  CL_SetNewCustomName();
  EXPECT_EQ(Str("customclass1"), "Sniper");
  EXPECT_EQ(Str("ui_custom_newname"), "");
  // Start-up registers customclass1 to customclass5 only, so this name shows that setting works
  // for a dvar outside that set.
  Dvar_SetStringByName("ui_custom_name", "customclass9");
  Dvar_SetStringByName("ui_custom_newname", "Made");
  CL_SetNewCustomName();
  EXPECT_EQ(Str("customclass9"), "Made");
  Dvar_SetStringByName("password", "hidden");
  Dvar_SetStringByName("ui_custom_name", "password");
  CL_GetOldCustomName();
  EXPECT_EQ(Str("ui_custom_newname"), "");
  Dvar_SetStringByName("ui_custom_newname", "changed");
  CL_SetNewCustomName();
  EXPECT_EQ(Str("password"), "hidden");
  // Dvars are shared by the whole process, so the values set here are emptied again.
  Dvar_SetStringByName("password", "");
  Dvar_SetStringByName("customclass1", "");
}

}  // namespace
