// The client game's console commands and the spectator's remapped input.
#include <climits>

#include "cgame/hud/hud_public.h"
#include "fixtures/print_capture.h"
#include "weapons_support.h"

namespace {

using namespace cgweap;

// Each test begins with the commands registered and the reliable queue acknowledged, so what
// Reliable() and the command buffer show afterwards comes from the test's own Run calls. Derived
// tests read the results from three places: the reliable queue, the pending buffer text and the
// client game's globals.
class ClientGameCommands : public WeaponsTest {
 protected:
  void SetUp() override {
    WeaponsTest::SetUp();
    // Left-over text runs and the reliable commands are acknowledged before registration;
    // otherwise an earlier test's commands would be counted in Reliable().
    Cbuf_Execute(0, 0);
    vkfixture::ClientAcknowledgeReliableCommands();
    CG_RegisterCommands(0);
  }
  void TearDown() override {
    // The commands go before the buffer is drained, so the loop below no longer finds the client
    // game's handlers for queued text.
    CG_RemoveCommands(0);
    // Queued text is not run: the forwarded commands would need a connection.
    while (Cbuf_HasText(0)) Cbuf_Execute(0, 0);
    WeaponsTest::TearDown();
  }
  // Runs one command directly instead of through the buffer, so text that a handler appends stays
  // pending and Cbuf_PendingText can read it.
  static void Run(const char *text) { Cmd_ExecuteSingleCommand(0, 0, text); }
  // The reliable commands queued since SetUp.
  static std::vector<std::string> Reliable() { return vkfixture::ClientPendingReliableCommands(); }
};

TEST_F(ClientGameCommands, AllThirtyEightAreThereWhileTheClientGameRuns) {
  for (int i = 0; i < CG_COMMAND_COUNT; ++i) EXPECT_TRUE(Cmd_FindCommand(CG_CommandName(i))) << CG_CommandName(i);
  // The index just past the last command gives null, which ties CG_COMMAND_COUNT to the end of the
  // names.
  EXPECT_EQ(CG_CommandName(CG_COMMAND_COUNT), nullptr);
  // The forwarded ones have no handler of their own; the bandwidth toggle goes to the server's list.
  EXPECT_EQ(Cmd_FindCommand("callvote")->function, nullptr);
  EXPECT_EQ(Cmd_FindCommand("togglebandwidthprofile")->function, Com_DoNothing);
  CG_RemoveCommands(0);
  for (int i = 0; i < CG_COMMAND_COUNT; ++i) EXPECT_FALSE(Cmd_FindCommand(CG_CommandName(i))) << CG_CommandName(i);
  // Registered again so that TearDown finds the state that SetUp left.
  CG_RegisterCommands(0);
}

TEST_F(ClientGameCommands, ScoresAreAskedForOncePerTwoSeconds) {
  Run("+scores");
  EXPECT_EQ(cg_scoreRequests[0].showScores, 1);
  // The key holds the HUD's scoreboard open.
  EXPECT_TRUE(CG_IsScoreboardShown(0));
  // The first request went out at the starting time. 1999 ms later a second one is still held
  // back; 2 ms more make 2001, and the third press sends "score" again.
  cgArray[0].time += 1999;
  Run("+scores");
  EXPECT_EQ(Reliable(), std::vector<std::string>{"score"});
  cgArray[0].time += 2;
  Run("+scores");
  EXPECT_EQ(Reliable(), (std::vector<std::string>{"score", "score"}));
  // Releasing hides the scoreboard; the UI screen was never the scoreboard's.
  Run("-scores");
  EXPECT_EQ(cg_scoreRequests[0].showScores, 0);
  EXPECT_FALSE(CG_IsScoreboardShown(0));
  // Releasing also stamps the current time as the hide time and drops the row selection to -1.
  EXPECT_EQ(cg_scoreRequests[0].hideTime, cgArray[0].time);
  EXPECT_EQ(cg_scoreRequests[0].selectedRow, -1);
}

TEST_F(ClientGameCommands, ScoresAskedForBeforeAClockJumpAcrossTheIntRangeAreAskedForAgain) {
  // The two times lie 4,000,000,000 ms apart, more than an int holds. A 32-bit difference would
  // wrap to -294,967,296, look like less than two seconds and suppress the request.
  cg_scoreRequests[0].requestTime = -2000000000;
  cgArray[0].time = 2000000000;
  Run("+scores");
  EXPECT_EQ(Reliable(), std::vector<std::string>{"score"});
  EXPECT_EQ(cg_scoreRequests[0].requestTime, 2000000000);
}

TEST_F(ClientGameCommands, VoiceChatTakesExactlyOneWord) {
  struct row_t {
    const char *command;
    int otherFlags;
    const char *queued;
  };
  // No word or two words queue nothing. A quoted argument counts as one word, and its semicolon
  // becomes an underscore, so "hi;quit" cannot split the queued line into a second command.
  const row_t rows[] = {
      {"VoiceChat", 0x4, ""},
      {"VoiceChat a b", 0x4, ""},
      {"VoiceChat hello", 0x4, "cmd vsay hello\n"},
      {"VoiceTeamChat hello", 0x4, "cmd vsay_team hello\n"},
      {"VoiceChat \"hi;quit\"", 0x4, "cmd vsay hi_quit\n"},
      {"VoiceChat hello", 0, ""},  // a spectator
  };
  for (const row_t &r : rows) {
    snap_.ps.otherFlags = r.otherFlags;
    PrintCapture capture;
    Run(r.command);
    EXPECT_EQ(Cbuf_PendingText(0), r.queued) << r.command;
    // Only the row with otherFlags 0 must also explain itself with a message.
    if (!r.otherFlags) {
      EXPECT_NE(capture.Text().find("CGAME_NOSPECTATORVOICECHAT"), std::string::npos);
    }
    while (Cbuf_HasText(0)) Cbuf_Execute(0, 0);
  }
}

TEST_F(ClientGameCommands, NothingRunsWithoutANextSnapshot) {
  // Weapons 1 and 2 are both owned with 1 selected, so the unchanged selection below is checked
  // with a second weapon in hand.
  cgArray[0].nextSnap = nullptr;
  Give(1);
  Give(2);
  cgArray[0].weaponSelect = 1;
  for (const char *command : {"+scores", "weapnext", "VoiceChat hello", "viewpos"}) {
    PrintCapture capture;
    Run(command);
    EXPECT_EQ(capture.Text(), "") << command;
  }
  EXPECT_TRUE(Reliable().empty());
  EXPECT_EQ(cgArray[0].weaponSelect, 1);
  EXPECT_EQ(Cbuf_PendingText(0), "");
}

// A config or menu line may give any duration: it is rounded to milliseconds and held at the int's
// ends, where one past the long's end was unspecified and one past the int's wrapped round.
TEST_F(ClientGameCommands, AShellshocksDurationIsHeldInTheIntRange) {
  struct row_t {
    const char *command;
    int duration;
  };
  // 0.0006 s is 0.6 ms and rounds up to 1. 3e6 s is 3,000,000,000 ms, past 2,147,483,647, so it is
  // held at INT_MAX. A NaN gives 0.
  const row_t rows[] = {
      {"cg_shellshock 2.5", 2500},      {"cg_shellshock -1.2", -1200},   {"cg_shellshock 0.0006", 1},
      {"cg_shellshock 3e6", INT_MAX},   {"cg_shellshock -3e6", INT_MIN}, {"cg_shellshock 1e30", INT_MAX},
      {"cg_shellshock -1e30", INT_MIN}, {"cg_shellshock nan", 0},        {"cg_shellshock 2147483.647", INT_MAX},
  };
  cgArray[0].time = 5000;
  for (const row_t &r : rows) {
    // No row expects 77, so a command that left the duration alone would fail.
    cgArray[0].shellshockDuration = 77;
    Run(r.command);
    EXPECT_EQ(cgArray[0].shellshockDuration, r.duration) << r.command;
    EXPECT_EQ(cgArray[0].shellshockStartTime, 5000) << r.command;
  }
}

TEST_F(ClientGameCommands, WeapnextChangesTheNextUserCommandsWeapon) {
  // The registration order fixes the indices: w1_mp is 1 and w2_mp is 2, the numbers used by Give
  // and by the expected weapon.
  files_.Weapon("w1_mp", Primary("w1"));
  files_.Weapon("w2_mp", Primary("w2"));
  BG_GetWeaponIndexForName("w1_mp", CG_RegisterWeapon);
  BG_GetWeaponIndexForName("w2_mp", CG_RegisterWeapon);
  Give(1);
  Give(2);
  cgArray[0].weaponSelect = 1;
  Run("weapnext");
  cg_usercmd_input_t input;
  CG_GetUserCmdInput(0, &Ps(), &input);
  EXPECT_EQ(input.weapon, 2);
  EXPECT_TRUE(input.clearToggleAds);
}

TEST_F(ClientGameCommands, ASpectatorsGamepadButtonsSendWholePairs) {
  struct row_t {
    int pmType;
    int otherFlags;
    bool killcam;
    int key;
    const char *binding;
    bool consumed;
    const char *queued;
  };
  // The key number is appended to both halves: key 1 gives "+specPrev 1" and "-specPrev 1"
  // together, so the press is never left without its release. Key 3 is taken over only in the kill
  // cam, and a row that is not consumed queues nothing.
  const row_t rows[] = {
      {4, 0, false, 1, "+gostand", true, "+specPrev 1\n-specPrev 1\n"},
      {0, 0x2, false, 2, "+melee", true, "+specNext 2\n-specNext 2\n"},
      {4, 0, false, 4, "weapnext", true, "+toggleSpec 4\n-toggleSpec 4\n"},
      {4, 0, false, 14, "togglemenu", true, "togglemenu 14\n"},
      {4, 0, false, 15, "", false, ""},
      {4, 0, false, 3, "+usereload", false, ""},
      {0, 0, false, 1, "+gostand", false, ""},  // a player's own binding runs
      {0, 0, true, 3, "+usereload", true, "+usereload 3\n-usereload 3\n"},
      {0, 0, true, 1, "+gostand", false, ""},
  };
  for (const row_t &r : rows) {
    Ps().pm_type = r.pmType;
    Ps().otherFlags = r.otherFlags;
    cgArray[0].killcam.active = r.killcam;
    EXPECT_EQ(CG_GamepadKeyOverride(r.binding, r.key, 0), r.consumed) << r.key << " " << r.binding;
    EXPECT_EQ(Cbuf_PendingText(0), r.queued) << r.key;
    while (Cbuf_HasText(0)) Cbuf_Execute(0, 0);
  }
}

TEST_F(ClientGameCommands, SpectatorButtons) {
  struct row_t {
    int otherFlags;
    bool toggle, next, prev;
    int buttons;
  };
  const row_t rows[] = {
      {0, true, false, false, 0x1},      // a free spectator's toggle
      {0x10, true, false, false, 0x4},   // a kill-cam watcher without third person
      {0x2, false, true, false, 0x1},    // following: next
      {0x2, false, false, true, 0x800},  // following: previous
      {0, false, true, true, 0},         // next and previous only count while following
  };
  for (const row_t &r : rows) {
    snap_.ps.otherFlags = r.otherFlags;
    cg_spectator_button_t toggle{false, r.toggle}, next{false, r.next}, prev{false, r.prev};
    float angles[3] = {10, 20, 30};
    int buttons = 0;
    CG_SpectatorButtons(0, &toggle, &next, &prev, angles, &buttons);
    EXPECT_EQ(buttons, r.buttons) << r.otherFlags;
    // A press is used up even when it has no effect, as in the last row; left set, it would act
    // later once the player follows someone.
    EXPECT_FALSE(toggle.wasPressed || next.wasPressed || prev.wasPressed);
    // The angles are zeroed only when a press counted: the toggle, or next and previous while
    // following (0x2). In the last row the yaw therefore stays at 20.
    const bool zeroed = r.toggle || ((r.otherFlags & 0x2) && (r.next || r.prev));
    EXPECT_EQ(angles[1], zeroed ? 0.0f : 20.0f) << r.otherFlags;
  }
}

}  // namespace
