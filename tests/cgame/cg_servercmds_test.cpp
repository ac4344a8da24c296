// The client game's server commands: chat lines reach the console and the game message windows that
// show the client channel; the other letters' arguments are read as tokens and the indices they
// carry are checked before they reach a table.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "cg_test_support.h"
#include "cgame/cg_local.h"
#include "cgame/cg_servercmds.h"
#include "cgame/hud/hud_public.h"
#include "ui/ui_public.h"
#include "client/client.h"
#include "fixtures/console_fixture.h"
#include "fixtures/gfx_text_fixture.h"
#include "fixtures/print_capture.h"
#include "fixtures/spine_test_support.h"
#include "universal/universal_public.h"

namespace {

// Copies a window's shown lines out, oldest first. Both levels are rings: the line slots wrap at
// lineCapacity (capacity 4 and firstLine 3 put the second line in slot 0), and each line's letters
// wrap in the shared text buffer.
std::vector<std::string> Lines(const message_window_t &w) {
  std::vector<std::string> lines;
  for (int i = 0; i < w.activeLines; ++i) {
    const message_line_t &line = w.lines[(w.firstLine + i) % w.lineCapacity];
    std::string text;
    // The mask stands in for a modulo, so it holds just while textSize is a power of two. A line
    // that starts near the buffer's end continues at its start.
    for (int c = 0; c < line.textBufSize; ++c) text += w.text[(line.textBufPos + c) & (w.textSize - 1)];
    lines.push_back(text);
  }
  return lines;
}

// Builds a real console with its message windows, without the client game's own start-up. Window 0
// is set to show the client channel and window 1 is not, so a test can tell filtered delivery from
// delivery everywhere.
class ServerChat : public ::testing::Test {
 protected:
  TestFont font{nullptr};

  void SetUp() override {
    ConsoleTestFreshEngine();
    Dvar_RegisterBool("cg_teamChatsOnly", false, 0, "Team chats only");
    clients[0] = {};
    clients[0].serverTime = 10000;
    Con_ResetForTests();
    Com_ResetPrintChannels();
    ScreenPlace_SetupView(640, 480);
    // The console borrows the fixture's font, which dies with the fixture; TearDown therefore
    // clears the pointer first.
    con_font = &font.font;
    Con_InitChannels();
    Con_Init();
    // Window 1 is left at its default, which does not show the client channel.
    Dvar_SetStringByName("con_gameMsgWindow0Filter", "gamenotify obituary client");
    Con_ApplyGameMessageFilters();
  }
  void TearDown() override {
    con_font = nullptr;
    Con_ResetForTests();
    Com_ResetPrintChannels();
  }
  // The command's tokens exist just between the two Cmd calls. Each tokenize needs its matching
  // end, or the next command would start on top of this one's tokens.
  static void Run(const std::string &command) {
    Cmd_TokenizeString(command.c_str());
    CG_ServerCommand(0);
    Cmd_EndTokenizedString();
  }
  static std::vector<std::string> Window(int n) { return Lines(con_localWindows[0].gameMsgWindows[n]); }
};

TEST_F(ServerChat, PublicChatReachesTheConsoleAndTheWindowsShowingTheClientChannel) {
  // The literal is split after \x15 because a hex escape takes every hex digit that follows, and
  // the c of "console" is one. The \x19 needs no split, as l is no hex digit. Neither control byte
  // may show up in the printed text.
  Run("h \"\x15" "console: hel\x19lo\"");
  EXPECT_EQ(Window(0), std::vector<std::string>{"console: hello"});
  EXPECT_TRUE(Window(1).empty());
  char copy[1024];
  Con_GetTextCopy(copy, sizeof(copy));
  EXPECT_NE(std::string(copy).find("console: hello"), std::string::npos) << copy;
}

// The window must hold exactly one line: an extra "public" entry would show that the h letter
// ignored the dvar, an empty list that i obeyed it too.
TEST_F(ServerChat, TeamChatsOnlyDropsPublicChatButNotTeamChat) {
  Dvar_SetBoolByName("cg_teamChatsOnly", true);
  Run("h \"\x15public\"");
  Run("i \"\x15team\"");
  EXPECT_EQ(Window(0), std::vector<std::string>{"team"});
}

TEST_F(ServerChat, AChatLineKeeps149CharactersAndOtherLettersPrintNothing) {
  const std::string longText(300, 'w');
  Run("h \"\x15" + longText + "\"");
  // Neither command may add a line, since anything printed here would lengthen the joined text
  // below. The empty string also covers a command with no letter to choose by.
  Run("u");
  Run("");
  // The window wraps at its own width; the chat line's letters are all it holds.
  std::string joined;
  for (const std::string &line : Window(0)) joined += line;
  EXPECT_EQ(joined, std::string(149, 'w'));
}

}  // namespace

namespace {

// A command callback takes no arguments, so what it captures goes through this global. It grows
// over one test and is emptied in SetUp.
std::vector<std::string> g_forwarded;
// Stands in for the "cmd" command that forwards text to the server. It skips argument 0, the word
// "cmd", and joins the rest with spaces, so "cmd mr 4 bad" is stored as "mr 4 bad".
void CaptureCmd() {
  std::string line;
  for (int i = 1; i < Cmd_Argc(); ++i) line += (i > 1 ? " " : "") + std::string(Cmd_GetArg(i));
  g_forwarded.push_back(line);
}

class ServerCommands : public cgtest::ClientGameTest {
 protected:
  void SetUp() override {
    ClientGameTest::SetUp();
    cgArray[0] = cgame_glob_t{};
    cg_serverCmdState[0] = cg_servercmd_state_t{};
    CG_ClearServerCmdEffects();
    g_forwarded.clear();
    // Any earlier "cmd" has to go first so that the capturing one takes the name. The record is
    // passed by address and belongs to the fixture, which is why TearDown removes the command
    // again before the fixture is destroyed.
    Cmd_RemoveCommand("cmd");
    Cmd_AddCommand("cmd", CaptureCmd, &cmdRecord_);
  }
  void TearDown() override {
    Cmd_RemoveCommand("cmd");
    ClientGameTest::TearDown();
  }
  static void Run(const std::string &command) {
    Cmd_TokenizeString(command.c_str());
    CG_ServerCommand(0);
    Cmd_EndTokenizedString();
  }
  // The forwarded client commands the command buffer ran.
  static std::vector<std::string> Forwarded() {
    // Replies are queued as command text and reach CaptureCmd when the buffer runs. The returned
    // list holds everything since SetUp, not just the latest replies.
    Cbuf_Execute(0, 0);
    return g_forwarded;
  }
  cmd_function_s cmdRecord_{};
};

TEST_F(ServerCommands, AnEmptyScoreboardKeepsTheTeamScoresAndTheLimit) {
  // A stale count of 3 makes the later zero prove that the command reset it.
  cg_serverCmdState[0].numScores = 3;
  Run("b 0 5 7 100");
  const cg_servercmd_state_t &st = cg_serverCmdState[0];
  EXPECT_EQ(st.numScores, 0);
  EXPECT_EQ(st.teamScores[0], 5);
  EXPECT_EQ(st.teamScores[1], 7);
  EXPECT_EQ(st.scoreLimit, 100);
}

// After the count, two team scores and the limit, each entry takes seven tokens: client first,
// score, ping third, and kills and assists last. The team is not sent; it is looked up by client
// number.
TEST_F(ServerCommands, ScoreEntriesTakeTheirTeamFromTheClientInfoAndAverageTheirPings) {
  cgArray[0].animScriptData.clientInfo[2] = {};
  cgArray[0].animScriptData.clientInfo[2].infoValid = 1;
  cgArray[0].animScriptData.clientInfo[2].team = 1;
  cgArray[0].animScriptData.clientInfo[4].infoValid = 1;
  cgArray[0].animScriptData.clientInfo[4].team = 1;
  // The third entry's client 99 is out of range and becomes client 0, whose info is not valid.
  Run("b 3 0 0 0 2 10 50 1 0 3 0 4 5 101 2 0 1 1 99 1 20 0 0 0 0");
  const cg_servercmd_state_t &st = cg_serverCmdState[0];
  ASSERT_EQ(st.numScores, 3);
  EXPECT_EQ(st.scores[0].kills, 3);
  EXPECT_EQ(st.scores[1].assists, 1);
  EXPECT_EQ(st.scores[2].client, 0);
  EXPECT_EQ(st.scores[2].team, 0);
  EXPECT_EQ(st.teamPlayers[1], 2);
  // Clients 2 and 4 have pings 50 and 101: 151 / 2 is 75 in whole numbers. The third entry's 20
  // counts for team 0 instead.
  EXPECT_EQ(st.teamPings[1], 75);
  EXPECT_EQ(st.teamPings[0], 20);
}

TEST_F(ServerCommands, AnUnlistedClientsScoreAsksForTheScoreboardOnceInTenSeconds) {
  // With both numbers at 0 nothing is outstanding, and the first command queued becomes number 1,
  // in slot 1.
  clientConnections[0].reliableSequence = clientConnections[0].reliableAcknowledge = 0;
  cgArray[0].time = 5000;
  Run("I 3 10");
  EXPECT_EQ(clientConnections[0].reliableSequence, 1);
  EXPECT_STREQ(clientConnections[0].reliableCommands[1], "score");
  // 9000 ms after the first request, so no second one goes out; 15001 below is 10001 ms after it
  // and does ask again.
  cgArray[0].time = 14000;
  Run("I 3 10");
  EXPECT_EQ(clientConnections[0].reliableSequence, 1);
  cgArray[0].time = 15001;
  Run("I 3 10");
  EXPECT_EQ(clientConnections[0].reliableSequence, 2);
}

// The pings add up to 4000000002, past the int's 2147483647, though their average of 2000000001
// fits. The sum needs a wider type than the result.
TEST_F(ServerCommands, ATeamsAveragePingHoldsPingsWhoseSumPassesTheIntsEnd) {
  for (int c : {2, 4}) {
    cgArray[0].animScriptData.clientInfo[c].infoValid = 1;
    cgArray[0].animScriptData.clientInfo[c].team = 1;
  }
  Run("b 2 0 0 0 2 0 2000000000 0 0 0 0 4 0 2000000002 0 0 0 0");
  EXPECT_EQ(cg_serverCmdState[0].teamPings[1], 2000000001);
}

// The two times lie 4000000000 ms apart. Held in 32 bits the difference would wrap to -294967296
// and look like less than ten seconds, so the scoreboard would not be requested again.
TEST_F(ServerCommands, AScoreboardAskedForBeforeAClockJumpAcrossTheIntRangeIsAskedForAgain) {
  clientConnections[0].reliableSequence = clientConnections[0].reliableAcknowledge = 0;
  cg_serverCmdState[0].scoresRequested = true;
  cg_serverCmdState[0].scoresRequestTime = -2000000000;
  cgArray[0].time = 2000000000;
  Run("I 3 10");
  EXPECT_EQ(clientConnections[0].reliableSequence, 1);
  EXPECT_EQ(cg_serverCmdState[0].scoresRequestTime, 2000000000);
}

// Client 2 rises from 5 to 20 and passes client 1's 10. Client 3 then gets 50, the highest score,
// yet keeps the last slot because its team, the fifth value, is 3.
TEST_F(ServerCommands, AListedClientsScoreMovesItsEntryButNotPastTheSpectators) {
  cg_servercmd_state_t &st = cg_serverCmdState[0];
  st.numScores = 3;
  st.scores[0] = {1, 10, 0, 0, 1, 0, 0, 0, 0, 0};
  st.scores[1] = {2, 5, 0, 0, 1, 0, 0, 0, 0, 0};
  st.scores[2] = {3, 0, 0, 0, 3, 0, 0, 0, 0, 0};
  Run("I 2 20");
  EXPECT_EQ(st.scores[0].client, 2);
  EXPECT_EQ(st.scores[1].client, 1);
  Run("I 3 50");
  EXPECT_EQ(st.scores[2].client, 3) << "a spectator stays below the players";
}

// The two failures differ: 32 fails the range check, while 4 passes it but has no menu name set.
// Both still answer the server with "bad", so that it is not left waiting for a reply.
TEST_F(ServerCommands, AScriptMenuIndexOutOfRangeOrNotLoadedIsReportedBad) {
  PrintCapture capture;
  Run("t 32");
  Run("t 4");
  EXPECT_NE(capture.Text().find("Server tried to open a bad script menu index: 32\n"), std::string::npos);
  EXPECT_NE(capture.Text().find("Server tried to open a non-loaded script menu index: 4\n"), std::string::npos);
  EXPECT_EQ(Forwarded(), (std::vector<std::string>{"mr 32 bad", "mr 4 bad"}));
}

TEST_F(ServerCommands, AScriptMenuBeforeTheGameWaitsAndAnotherOneAnswersNoop) {
  strings_[CS_SCRIPT_MENUS + 1] = "team_select";
  strings_[CS_SCRIPT_MENUS + 2] = "class_select";
  // Edits to strings_ are handed to the client game by this call, so it has to follow them and
  // come before the command that reads them.
  cgtest::SetConfigStrings(strings_);
  Run("t 1");
  Run("t 1");
  EXPECT_STREQ(cgArray[0].pendingMenu.name, "team_select");
  Run("t 2 1");
  EXPECT_STREQ(cgArray[0].pendingMenu.name, "class_select");
  EXPECT_EQ(cgArray[0].pendingMenu.mouseFlag, 0);
  // Three opens have run by now and left a single reply, which names menu 1; the newest request
  // stays pending without one.
  EXPECT_EQ(Forwarded(), std::vector<std::string>{"mr 1 noop"});
  Run("u");
  EXPECT_STREQ(cgArray[0].pendingMenu.name, "");
}

// A game mode shows its capture progress by opening the HUD menu as a script menu; closing the
// script menu (or a restart that closes the menus) hides it again.
TEST_F(ServerCommands, AScriptMenuNamingAHudMenuShowsItUntilTheScriptClosesIt) {
  // The restarts run on the map the client game started.
  ASSERT_EQ(Start(), "");
  ui_context_t *hud = CG_HudMenuContext(0);
  const int savedCount = hud->menuCount;
  // The HUD context outlives this test while the two menus below live on its stack, so the old
  // entries must be put back. The checks from here on are EXPECTs, because a failing ASSERT would
  // return early and leave the context pointing at dead menus.
  menu_def_t *const saved[2] = {hud->menus[0], hud->menus[1]};
  menu_def_t meter{}, objectives{};
  meter.window.name = "progressmeter";
  objectives.window.name = "objectiveinfo";
  // Visible from the start and never opened by a script, so it shows whether a close reaches menus
  // that it should leave alone.
  objectives.window.dynamicFlags[0] = WINDOW_VISIBLE;
  hud->menus[0] = &meter;
  hud->menus[1] = &objectives;
  hud->menuCount = 2;
  auto shown = [](const menu_def_t &m) { return (m.window.dynamicFlags[0] & WINDOW_VISIBLE) != 0; };
  strings_[CS_SCRIPT_MENUS + 3] = "ProgressMeter";
  strings_[CS_SCRIPT_MENUS + 4] = "team_select";
  cgtest::SetConfigStrings(strings_);
  // Cleared so that the empty name checked after "t 3" can be put down to that command.
  cgArray[0].pendingMenu = cg_menu_request_t{};
  Run("t 3");
  EXPECT_TRUE(shown(meter)) << "names compare ignoring case";
  EXPECT_STREQ(cgArray[0].pendingMenu.name, "") << "a HUD menu is no request for the menus";
  // A menu of the menus goes to them and leaves the meter shown.
  Run("t 4");
  EXPECT_STREQ(cgArray[0].pendingMenu.name, "team_select");
  EXPECT_TRUE(shown(meter));
  Run("u");
  EXPECT_FALSE(shown(meter));
  // A second close, with nothing shown by a script, leaves the other HUD menus alone.
  Run("u");
  EXPECT_TRUE(shown(objectives));
  // A restart that closes the menus hides it too; one that keeps them leaves it.
  Run("t 3");
  Run("n");
  EXPECT_TRUE(shown(meter));
  Run("B");
  EXPECT_FALSE(shown(meter));
  EXPECT_TRUE(shown(objectives));
  EXPECT_TRUE(Forwarded().empty()) << "nothing answered to the server";
  hud->menus[0] = saved[0];
  hud->menus[1] = saved[1];
  hud->menuCount = savedCount;
}

TEST_F(ServerCommands, LocalSoundIndicesOutsideOneTo255AreErrorsThatDumpTheCommands) {
  strings_[CS_SOUND_ALIASES + 255] = "last_alias";
  cgtest::SetConfigStrings(strings_);
  // A recognisable text planted in one slot of the received commands; finding it in the output
  // proves that the error dumped them.
  snprintf(clientConnections[0].serverCommands[7], sizeof(clientConnections[0].serverCommands[7]), "marker");
  for (const char *command : {"s 0", "s 257", "s 256"}) {
    // A new capture for each command keeps one command's error from satisfying the check for the
    // next.
    PrintCapture capture;
    Run(command);
    const std::string text = capture.Text();
    EXPECT_NE(text.find("should be in range[1,255]"), std::string::npos) << command << text;
    EXPECT_NE(text.find("'marker'"), std::string::npos) << command;
  }
  PrintCapture capture;
  Run("s 255");
  Run("k 256");
  Run("k 255");
  // The letter itself counts as an argument, hence "1 args (should be 2)" for a command without an
  // index.
  Run("s");
  EXPECT_TRUE(cgtest::HasServerCmdEffect("localsound play last_alias"));
  EXPECT_TRUE(cgtest::HasServerCmdEffect("localsound stop last_alias"));
  EXPECT_NE(capture.Text().find("LocalSoundStop() called with index 256"), std::string::npos);
  EXPECT_NE(capture.Text().find("ERROR: LocalSound() called with 1 args (should be 2)"), std::string::npos);
}

// The command carries name and value pairs. Some names, such as cg_objectiveText and hud_drawHud,
// are written to the client game's own fields; com_maxfps goes to the dvar of that name.
TEST_F(ServerCommands, ClientSettingsSetTheClientGamesOwnAndOtherDvars) {
  Dvar_RegisterInt("com_maxfps", 250, 0, 1000, 0, "Frame rate cap");
  Run("v cg_objectiveText abc hud_drawHud 0 com_maxfps 85");
  EXPECT_STREQ(cgArray[0].objectiveText, "abc");
  EXPECT_EQ(cgArray[0].hudVisible, 0);
  EXPECT_EQ(Dvar_GetIntByName("com_maxfps"), 85);
  // The last name has no value after it. It still creates its dvar, with an empty string, and must
  // not read past the last token.
  Run("v g_scriptMainMenu class_menu cg_test_newdvar");
  EXPECT_STREQ(cg_serverCmdState[0].scriptMainMenu, "class_menu");
  const dvar_t *created = Dvar_FindVar("cg_test_newdvar");
  ASSERT_NE(created, nullptr);
  EXPECT_STREQ(created->current.string, "");
}

// Two kinds of refusal: activeAction keeps its empty value, and a cheat dvar keeps its 1 until the
// system info says that cheats are on. The same command then sets it to 5.
TEST_F(ServerCommands, ClientSettingsFollowTheServerSetDvarRule) {
  Dvar_RegisterString("activeAction", "", 0, "Action to execute in first frame");
  Dvar_RegisterInt("cg_test_cheatvalue", 1, 0, 10, DVAR_CHEAT, "A cheat");
  Run("v activeAction \"quit\" cg_test_cheatvalue 5");
  EXPECT_STREQ(Dvar_FindVar("activeAction")->current.string, "");
  EXPECT_EQ(Dvar_GetIntByName("cg_test_cheatvalue"), 1);
  strings_[CS_SYSTEMINFO] = "\\sv_cheats\\1";
  cgtest::SetConfigStrings(strings_);
  Run("v cg_test_cheatvalue 5");
  EXPECT_EQ(Dvar_GetIntByName("cg_test_cheatvalue"), 5);
}

TEST_F(ServerCommands, AChatOf200CharactersKeeps149InALineOf80AndOneOf69) {
  Dvar_SetIntByName("cg_chatHeight", 2);
  Dvar_SetIntByName("cg_chatTime", 12000);
  Run("h \"\x15" + std::string(200, 'x') + "\"");
  EXPECT_EQ(std::string(CG_ChatLine(0, 0)), std::string(80, 'x'));
  EXPECT_EQ(std::string(CG_ChatLine(0, 1)), std::string(69, 'x'));
}

TEST_F(ServerCommands, ChatLinesBreakAfterTheirLastSpaceAndKeepTheirColourAndHeight) {
  Dvar_SetIntByName("cg_chatHeight", 2);
  Dvar_SetIntByName("cg_chatTime", 12000);
  // 70 letters, a space and 20 more: the limit of 80 falls among the b's, so the break moves back
  // to the space, which stays on the first line. The ^2 is repeated on the second line, or the b's
  // would lose their colour.
  const std::string first = "^2" + std::string(70, 'a') + " " + std::string(20, 'b');
  CG_AddToChatLines(0, first.c_str());
  EXPECT_EQ(std::string(CG_ChatLine(0, 0)), "^2" + std::string(70, 'a') + " ");
  EXPECT_EQ(std::string(CG_ChatLine(0, 1)), "^2" + std::string(20, 'b'));
  CG_AddToChatLines(0, "third");
  EXPECT_EQ(std::string(CG_ChatLine(0, 1)), "third") << "only cg_chatHeight lines stay shown";
  // A chat time of 0 turns the lines off: the new one is not stored and the earlier ones are gone
  // as well.
  Dvar_SetIntByName("cg_chatTime", 0);
  CG_AddToChatLines(0, "dropped");
  EXPECT_EQ(std::string(CG_ChatLine(0, 0)), "");
}

TEST_F(ServerCommands, UnknownLettersPrintTheirWordAndArguments) {
  PrintCapture capture;
  Run("zzz");
  EXPECT_NE(capture.Text().find("Unknown client game command: zzz\n"), std::string::npos);
  EXPECT_EQ(capture.Text().find("Arguments("), std::string::npos);
  // The quoted words are one token, so the count is 2 although three words are printed.
  Run("Q one \"two words\"");
  EXPECT_NE(capture.Text().find("Arguments(2): one two words\n"), std::string::npos) << capture.Text();
}

TEST_F(ServerCommands, BurningStartsForItsDurationAndZeroStopsIt) {
  cgArray[0].time = 3000;
  PrintCapture capture;
  Run("W 2000");
  EXPECT_EQ(cg_serverCmdState[0].burning.startTime, 3000);
  // The end is the current time plus the duration, 3000 + 2000. A duration of 0 sets the end to 0
  // rather than to the current time.
  EXPECT_EQ(cg_serverCmdState[0].burning.endTime, 5000);
  EXPECT_NE(capture.Text().find("Player 0 burning for 2000 (ms) at time: 3000\n"), std::string::npos);
  Run("W 0");
  EXPECT_EQ(cg_serverCmdState[0].burning.endTime, 0);
  EXPECT_NE(capture.Text().find("Player 0 no longer burning at time: 3000\n"), std::string::npos);
  Run(") 100");
  EXPECT_NE(capture.Text().find("Player 0 transporter sick for 100 (ms)"), std::string::npos);
}

// The first two sums, 4000000000 and -4000000000, leave the int range and are held at its ends.
// The third, -5 + 2147483647 = 2147483642, fits and must come out exact, so a large duration alone
// may not trigger the limit.
TEST_F(ServerCommands, ATimedEffectsEndIsHeldAtTheIntsEnds) {
  struct row_t {
    int time;
    const char *command;
    int end;
  };
  for (const row_t &r : {row_t{2000000000, "W 2000000000", INT_MAX}, row_t{-2000000000, "( -2000000000", INT_MIN},
                         row_t{-5, ") 2147483647", 2147483642}}) {
    cgArray[0].time = r.time;
    Run(r.command);
    const cg_servercmd_state_t &st = cg_serverCmdState[0];
    // The letter picks the effect whose end is read: W burning, ( electrified, ) transported.
    const int end = r.command[0] == 'W'   ? st.burning.endTime
                    : r.command[0] == '(' ? st.electrified.endTime
                                          : st.transported.endTime;
    EXPECT_EQ(end, r.end) << r.command;
  }
}

TEST_F(ServerCommands, MessagesOf256CharactersOrMoreAreCutTo255) {
  PrintCapture capture;
  for (const char *letter : {"c", "e", "f", "g"}) Run(std::string(letter) + " \"\x15" + std::string(400, 'm') + "\"");
  const std::string text = capture.Text();
  EXPECT_EQ(text.find(std::string(256, 'm')), std::string::npos);
  // The newline anchors each match to a message's end, so a run of m's counts once however many
  // places the search could start from. Four matches mean that each of the four letters printed
  // 255 and not fewer.
  size_t count = 0;
  for (size_t at = text.find(std::string(255, 'm') + "\n"); at != std::string::npos;
       at = text.find(std::string(255, 'm') + "\n", at + 1))
    ++count;
  EXPECT_EQ(count, 4u);
}

// The reference [{+vk}] is 7 letters and KEY_UNBOUND, printed for an unbound command, is 11. With
// the limit of 255, 240 + 11 = 251 fits; 245 + 7 = 252 fits as sent but 245 + 11 = 256 does not;
// 254 + 7 = 261 is too long before any expansion, which leaves room for just the [.
TEST_F(ServerCommands, MessagesNameTheKeysOfTheirBindingsOnlyWhenTheyFit) {
  PrintCapture capture;
  Run("e \"Press [{+vk}] now\"");
  EXPECT_NE(capture.Text().find("Press KEY_UNBOUND now\n"), std::string::npos);
  // 240 letters and the reference fit; so does the key's name after them.
  Run("g \"" + std::string(240, 'a') + "[{+vk}]\"");
  EXPECT_NE(capture.Text().find(std::string(240, 'a') + "KEY_UNBOUND\n"), std::string::npos);
  // The message fits, its key's name would not: the text ends before the name.
  Run("g \"" + std::string(245, 'b') + "[{+vk}]\"");
  EXPECT_NE(capture.Text().find(std::string(245, 'b') + "\n"), std::string::npos);
  // Past 255 letters nothing is expanded: the reference itself is cut.
  Run("c \"" + std::string(254, 'n') + "[{+vk}]\"");
  EXPECT_NE(capture.Text().find(std::string(254, 'n') + "[\n"), std::string::npos);
}

TEST_F(ServerCommands, IndicesAreCheckedBeforeTheyIndex) {
  // Weapon indices: none of these weapons exists in a test without weapons.
  Run("a 300");
  Run("a -1");
  Run("C 9999");
  Run("E 1 16 0.5");
  Run("E 1 -1 0.5");
  Run("K 64");
  Run("K -1");
  Run("9 9 \"s\\\\on\"");
  Run("9 -1 x");
  // The message after << is evaluated only when the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(CG_ServerCmdEffects().empty()) << CG_ServerCmdEffects().front();
  // The same letters at their last valid index, or at weapon 0, now leave effects. This shows that
  // the silence above came from the checks and not from letters that do nothing.
  Run("C 0");
  Run("E 1 15 0.5");
  Run("K 63");
  strings_[CS_CLIENT_SYSTEMS + 8] = "\\n\\doors";
  cgtest::SetConfigStrings(strings_);
  Run("9 8 \"\\s\\half!open\"");
  // The 0.5 sent with E appears as 500, a change from seconds to milliseconds. The client system's
  // name comes from the config string's n key, its state from the command's s key, with the !
  // turned into a space.
  EXPECT_EQ(CG_ServerCmdEffects(), (std::vector<std::string>{"offhand weapon 0", "busvolumes 1 shock 15 500",
                                                              "unmute 63", "clientsys doors half open"}));
}

// Counts include the letter, so "r 1 room" has 3. The short commands must print their error and
// leave no effect, which is why the final list holds just the two complete ones.
TEST_F(ServerCommands, SoundMixCommandsCheckTheirArgumentCounts) {
  PrintCapture capture;
  Run("r 1 room");
  // The last value is tiny on purpose: 0.0004 comes out as 0 in the effect, while 0.5 and 0.25
  // stay as they were sent.
  Run("r 1 stone 0.5 0.25 0.0004");
  Run("D 1");
  Run("F 1 2");
  EXPECT_NE(capture.Text().find("ERROR: CG_ReverbCmd called with 3 args (should be 6)\n"), std::string::npos);
  EXPECT_NE(capture.Text().find("ERROR: CG_DeactivateReverbCmd called with 2 args (should be 3)\n"), std::string::npos);
  EXPECT_EQ(CG_ServerCmdEffects(), (std::vector<std::string>{"reverb 1 stone 0.5 0.25 0", "busvolumes off 1 2000"}));
}

TEST_F(ServerCommands, TheTimerRunsOnAPositiveValueAndAMapRestartStopsIt) {
  // A map restart runs on the map the client game started.
  ASSERT_EQ(Start(), "");
  cgArray[0].time = 1000;
  Run("0 30000");
  EXPECT_EQ(cg_serverCmdState[0].timerStart, 1000);
  // The end is the largest int and not 1000 + 30000: the value starts the timer but does not set
  // when it stops. The restart at 4000 then writes the actual end.
  EXPECT_EQ(cg_serverCmdState[0].timerEnd, 0x7fffffff);
  cgArray[0].time = 4000;
  cg_serverCmdState[0].numScores = 2;
  cg_serverCmdState[0].teamScores[0] = 4;
  Run("n");
  EXPECT_EQ(cg_serverCmdState[0].timerEnd, 4000);
  EXPECT_EQ(cg_serverCmdState[0].numScores, 2) << "n keeps the menus and the scores";
  // Unlike n, B also clears the score count and the team scores.
  Run("B");
  EXPECT_EQ(cg_serverCmdState[0].numScores, 0);
  EXPECT_EQ(cg_serverCmdState[0].teamScores[0], 0);
  EXPECT_EQ(cg_serverCmdState[0].mapRestarted, 1);
}

// The d command carries just an index, and the client game reads the new text from the config
// strings. For a server-set dvar the index names the dvar, and the value is taken from the
// matching slot of the CS_TRHINFO_VALUES block, here 5 in both.
TEST_F(ServerCommands, ConfigstringChangesReachTheirTables) {
  strings_[4] = "12";
  strings_[CS_VOTE_YES] = "3";
  strings_[CS_TRHINFO + 5] = "cg_test_serverset";
  strings_[CS_TRHINFO_VALUES + 5] = "42";
  strings_[CS_FOGVARS] = "1 2 3 4 1 0.5 0 250";
  cgtest::SetConfigStrings(strings_);
  for (int index : {4, CS_VOTE_YES, CS_TRHINFO + 5, CS_FOGVARS}) Run("d " + std::to_string(index));
  EXPECT_EQ(cg_serverCmdState[0].teamScores[0], 12);
  EXPECT_EQ(cgsArray[0].voteYes, 3);
  ASSERT_NE(Dvar_FindVar("cg_test_serverset"), nullptr);
  EXPECT_STREQ(Dvar_FindVar("cg_test_serverset")->current.string, "42");
  // The colour's parts are scaled from 0..1 to 0..255 and rounded: 0.5 gives 127.5, which becomes
  // 128.
  EXPECT_TRUE(cgtest::HasServerCmdEffect("fog 1 2 3 4 rgba 255 128 0 255 over 250 at 0"));
  // Fog values that are no numbers leave the fog alone.
  for (const char *text : {"nan 2 3 4 1 0.5 0 250", "1 2 3 4 1 0.5 0 inf", "nan"}) {
    // The valid fog above left an effect behind; without this the check below would find that one.
    CG_ClearServerCmdEffects();
    strings_[CS_FOGVARS] = text;
    cgtest::SetConfigStrings(strings_);
    Run("d " + std::to_string(CS_FOGVARS));
    // Searching backwards from position 0 can match at the very start alone, so this tests whether
    // the effect begins with "fog". Other effects are allowed.
    for (const std::string &e : CG_ServerCmdEffects()) EXPECT_NE(e.rfind("fog", 0), 0u) << text << ": " << e;
  }
}

}  // namespace
