// Obituaries: the kill line's icon, size and names, the centre prints of kills and teammate kills,
// the kill camera's silence and the squad messages.
#include <gmock/gmock.h>

#include "cg_test_support.h"
#include "cgame/cg_events.h"
#include "fixtures/print_capture.h"

using ::testing::HasSubstr;

namespace {

// The local player and the teammate share team 1 and the bot is on team 2, so a pair of these
// numbers decides whether a kill is an enemy's or a teammate's.
constexpr int kLocal = 0;
constexpr int kBot = 4;
constexpr int kTeammate = 6;

// Each case starts the client game, hands hand-built events straight to the obituary handlers, and
// reads what they showed from cg_lastObituary and cg_lastCenterPrint.
class Obituaries : public cgtest::ClientGameTest {
 protected:
  void SetUp() override {
    ClientGameTest::SetUp();
    ASSERT_EQ(Start(), "");
    cgame_glob_t &cg = cgArray[0];
    // The player state in this snapshot makes kLocal the local player, which the centre print
    // cases depend on.
    cg.nextSnap = &cg.activeSnapshots[0];
    cg.nextSnap->ps.clientNum = kLocal;
    cg.killcam.active = 0;
    Client(kLocal, "Me", 1);
    Client(kBot, "Bot", 2);
    Client(kTeammate, "Mate", 1);
    // Both records are globals that outlive a case; clearing them lets the cases check counts from
    // zero.
    cg_lastObituary = cg_obituary_line_t{};
    cg_lastCenterPrint = cg_center_print_t{};
  }
  static void Client(int n, const char *name, int team) {
    cg_client_info_t &ci = cgArray[0].animScriptData.clientInfo[n];
    ci.infoValid = 1;
    snprintf(ci.name, sizeof(ci.name), "%s", name);
    ci.team = ci.oldTeam = team;
  }
  // The victim travels in otherEntityNum and the means of death in eventParm; the cases change
  // further fields, such as weaponModel, on the returned copy.
  static entity_state_t Kill(int attacker, int victim, int meansOfDeath) {
    entity_state_t es = cgtest::Entity(700, 20 + EV_OBITUARY);
    es.attackerEntityNum = attacker;
    es.otherEntityNum = victim;
    es.eventParm = meansOfDeath;
    return es;
  }
};

TEST_F(Obituaries, AFallDeathShowsTheFallingIconAndNoAttacker) {
  // 1022 is no client's number, so the attacker's name stays empty. The local player is neither
  // killer nor victim, so nothing is printed at the centre.
  const entity_state_t es = Kill(1022, kBot, 12);
  CG_Obituary(&es, 0);
  EXPECT_EQ(cg_lastObituary.count, 1);
  EXPECT_STREQ(cg_lastObituary.icon, "killiconfalling");
  EXPECT_STREQ(cg_lastObituary.attacker, "");
  EXPECT_STREQ(cg_lastObituary.victim, "Bot");
  EXPECT_EQ(cg_lastObituary.victimColor, '9');
  EXPECT_FLOAT_EQ(cg_lastObituary.iconWidth, 1.4f);
  EXPECT_EQ(cg_lastCenterPrint.count, 0);
}

TEST_F(Obituaries, KillsOfTheLocalPlayerPrintAtTheCentreAndTeammatesUseTheirForm) {
  entity_state_t es = Kill(kLocal, kBot, 0);
  CG_Obituary(&es, 0);
  EXPECT_STREQ(cg_lastObituary.attacker, "Me");
  EXPECT_EQ(cg_lastObituary.attackerColor, '8');
  EXPECT_STREQ(cg_lastObituary.icon, "killicondied");
  // The literal is split because a hex escape takes every hex digit after it: the B of Bot would
  // otherwise become part of \x15.
  EXPECT_EQ(std::string(cg_lastCenterPrint.text), "CGAME_YOUKILLED\x15" "Bot");
  es = Kill(kLocal, kTeammate, 0);
  CG_Obituary(&es, 0);
  EXPECT_THAT(cg_lastCenterPrint.text, HasSubstr("CGAME_YOUKILLED\x15^1&&2^7 Mate^7\x14"));
  es = Kill(kBot, kLocal, 0);
  CG_Obituary(&es, 0);
  EXPECT_EQ(std::string(cg_lastCenterPrint.text), "CGAME_YOUWEREKILLED\x15" "Bot");
}

TEST_F(Obituaries, AWeaponsKillIconRatio2IsWideAndLow) {
  weapon_def_t *weapon = BG_GetWeaponDef(0);
  // The definition is shared with the rest of the program, so the whole of it is saved here and
  // put back before the checks.
  const weapon_def_t saved = *weapon;
  static int icon;
  weapon->killIcon = reinterpret_cast<material_t *>(&icon);  // any icon: without the renderer it is not drawn
  weapon->killIconRatio = 2;
  weapon->flipKillIcon = 1;
  entity_state_t es = Kill(kBot, kLocal, 0);
  es.weaponModel = 1;
  CG_Obituary(&es, 0);
  *weapon = saved;
  // Ratio 2 doubles the 1.4 width seen for the falling icon to 2.8 and gives a height of half that
  // width, 0.7.
  EXPECT_FLOAT_EQ(cg_lastObituary.iconWidth, 2.8f);
  EXPECT_FLOAT_EQ(cg_lastObituary.iconHeight, 0.7f);
  EXPECT_TRUE(cg_lastObituary.flip);
}

TEST_F(Obituaries, NothingShowsDuringTheKillCamera) {
  // Outside the kill camera this kill gives both a kill line and a centre print, so the two zero
  // counts below show that both are held back.
  cgArray[0].killcam.active = 1;
  entity_state_t es = Kill(kLocal, kBot, 0);
  CG_Obituary(&es, 0);
  entity_state_t squad = cgtest::Entity(700);
  squad.eventParm = 13;
  squad.eventParms[0] = -1;
  squad.eventParms[1] = 2;
  CG_SquadObituary(&squad, 0);
  CG_ReviveObituary(&squad, 0);
  EXPECT_EQ(cg_lastObituary.count, 0);
  EXPECT_EQ(cg_lastCenterPrint.count, 0);
}

TEST_F(Obituaries, SquadMessage13ForSquad2NamesTheThirdCallsign) {
  entity_state_t squad = cgtest::Entity(700);
  squad.eventParm = 13;
  // Message 13 is shown although -1 names no client. Squad numbers count from 0, so 2 gives
  // callsign C.
  squad.eventParms[0] = -1;
  squad.eventParms[1] = 2;
  CG_SquadObituary(&squad, 0);
  ASSERT_EQ(cg_lastCenterPrint.count, 1);
  EXPECT_THAT(cg_lastCenterPrint.text, HasSubstr("\x14" "CGAME_SQUAD_LEFTSQUAD\x15"));
  EXPECT_THAT(cg_lastCenterPrint.text, HasSubstr("MPUI_CALLSIGN_C"));
  EXPECT_THAT(cg_lastCenterPrint.text, HasSubstr("\x14" "CGAME_SQUAD_LONEWOLF\x15"));
  // A client without a name prints the error and shows nothing.
  squad.eventParm = 7;
  // The fixture names only clients 0, 4 and 6, so 20 has no name; the count stays at the 1 left by
  // the message before.
  squad.eventParms[0] = 20;
  PrintCapture capture;
  CG_SquadObituary(&squad, 0);
  EXPECT_THAT(capture.Text(), HasSubstr("Unable to get name for client num: 20"));
  EXPECT_EQ(cg_lastCenterPrint.count, 1);
}

// A server can name an unknown client in every squad event: the error is printed once per
// client number a map.
TEST_F(Obituaries, AnUnnamedClientIsPrintedOncePerNumberAMap) {
  // The searched text ends in a newline so that a longer number starting with the same digits is
  // not counted.
  const auto count = [](const std::string &text, const std::string &what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  entity_state_t squad = cgtest::Entity(700);
  squad.eventParm = 7;
  PrintCapture capture;
  for (int i = 0; i < 5; ++i) {
    // Each number reaches both handlers in five rounds, ten calls in all, yet one print is
    // expected: the handlers share the record of numbers already printed.
    for (int client : {20, 21, 9999}) {
      squad.eventParms[0] = client;
      CG_SquadObituary(&squad, 0);
      CG_ReviveObituary(&squad, 0);
    }
  }
  std::string text = capture.Text();
  EXPECT_EQ(count(text, "client num: 20\n"), 1) << text;
  EXPECT_EQ(count(text, "client num: 21\n"), 1) << text;
  EXPECT_EQ(count(text, "client num: 9999\n"), 1) << text;
  EXPECT_EQ(cg_lastCenterPrint.count, 0);
  // A new map prints it again.
  CG_ResetEventPrints(0);
  squad.eventParms[0] = 20;
  CG_SquadObituary(&squad, 0);
  text = capture.Text();
  // The capture still holds the first print, so 2 means one new one.
  EXPECT_EQ(count(text, "client num: 20\n"), 2) << text;
}

TEST_F(Obituaries, AVictimOutsideTheClientsIsAnError) {
  // Unlike the attacker, who may be a non-client such as 1022, the victim must be a client; 64 is
  // already out of range.
  entity_state_t es = Kill(kLocal, 64, 0);
  EXPECT_EQ(cgtest::ErrorOf([&] { CG_Obituary(&es, 0); }), "1:CG_Obituary: target out of range");
}

}  // namespace
