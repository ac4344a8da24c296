// The reliable server command queue: replacement of unsent commands letter by letter, unimportant
// commands dropped for loading or lagging clients, the overflow with its listing, out-of-band
// notice and drop reason, and the broadcast echo of a dedicated server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/spine_test_support.h"
#include "server/server.h"

using ::testing::HasSubstr;

namespace {

// Runs the queue directly on the global client slots, without connections. Client() empties a slot
// and sets its state, the tests add commands, and Queue() reads back what is still outstanding.
// The tests move the sequence numbers by hand where a sent message would.
class ReliableCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    Sys_InitMainThread();
    SpineTestFreshCommandsAndDvars();
    sv_maxclients = Dvar_RegisterInt("sv_maxclients", 4, 1, 64, DVAR_NOFLAG, "clients");
    for (sv_client_t &c : svs.clients) ResetClient(&c, CS_FREE);
    // The overflow listing prints this time beside its commands, so the expected lines contain
    // 5000.
    svs.time = 5000;
  }
  // The slots go back to free: a server started by a later case keeps the clients it finds.
  void TearDown() override {
    for (sv_client_t &c : svs.clients) ResetClient(&c, CS_FREE);
  }
  // Old texts stay in the ring, but with all three counters at 0 no command is outstanding and
  // none of them can be reached.
  static void ResetClient(sv_client_t *c, sv_client_state_t state) {
    c->state = state;
    c->reliableSequence = c->reliableAcknowledge = c->reliableSent = 0;
    c->bIsTestClient = 0;
    c->dropReason = nullptr;
    c->netchan.remoteAddress = net_address_t{};
    // The overflow test changes this to loopback, where it can read the packet sent to the client.
    c->netchan.remoteAddress.type = NA_BOT;
  }
  sv_client_t *Client(int n, sv_client_state_t state = CS_ACTIVE) {
    ResetClient(&svs.clients[n], state);
    return &svs.clients[n];
  }
  // The outstanding commands of a client, oldest first.
  static std::vector<std::string> Queue(const sv_client_t *c) {
    std::vector<std::string> out;
    // Sequence numbers keep counting while the ring has 128 places, so the mask picks the place:
    // command 129 lies at 129 & 127 = 1. This works only while the ring size is a power of two.
    for (int n = c->reliableAcknowledge + 1; n <= c->reliableSequence; ++n)
      out.push_back(c->reliableCommands[n & (MAX_RELIABLE_COMMANDS - 1)].text);
    return out;
  }
};

TEST_F(ReliableCommands, ANewCommandReplacesAPendingOneByTheLetterRules) {
  const struct {
    const char *what;
    // The kind of the pending command: 1 important, 0 unimportant. The second command is sent as
    // SV_CMD_RELIABLE in each case.
    int firstKind;
    const char *first;
    const char *second;
    bool replaced;
  } cases[] = {
      {"'d' for the same configstring", 1, "d 5 one", "d 5 two", true},
      {"'d' for another configstring", 1, "d 5 one", "d 6 two", false},
      {"'d' whose index only starts alike", 1, "d 5 one", "d 55 two", false},
      {"'v' for the same client dvar", 1, "v cg_fov 80", "v cg_fov 65", true},
      {"'v' for another client dvar", 1, "v cg_fov 80", "v cg_draw 1", false},
      {"'b' whatever its arguments", 1, "b 1 2 3", "b 9", true},
      {"'C' whatever its arguments", 1, "C 1", "C 2", true},
      {"'D'", 1, "D", "D 4", true},
      {"'a'", 1, "a 3", "a 4", true},
      {"'o'", 1, "o track1", "o track2", true},
      {"'p'", 1, "p 1", "p 2", true},
      {"'q'", 1, "q 1 2", "q 3", true},
      {"'r'", 1, "r a", "r b", true},
      {"'t'", 1, "t 1 menu", "t 2 other", true},
      {"another letter with the same rest", 1, "e \"GAME_X\"", "e \"GAME_X\"", true},
      {"another letter with another rest", 1, "e \"GAME_X\"", "e \"GAME_Y\"", false},
      {"different letters", 1, "b 1", "a 1", false},
      {"pieces of long configstrings never", 1, "x 5 aaaa", "x 5 aaaa", false},
      {"'y' pieces never", 1, "y 5 aaaa", "y 5 aaaa", false},
      {"'z' pieces never", 1, "z 5 aaaa", "z 5 aaaa", false},
      {"an unimportant pending command is never replaced", 0, "b 1", "b 2", false},
  };
  for (const auto &c : cases) {
    // Empties the queue again, so that no case sees the commands of the one before.
    sv_client_t *cl = Client(0);
    SV_AddServerCommand(cl, c.firstKind, c.first);
    SV_AddServerCommand(cl, SV_CMD_RELIABLE, c.second);
    // A replacement leaves one command, the new one; otherwise both stay in the order they were
    // added. Identical 'x', 'y' and 'z' commands both stay, because each is a piece of a longer
    // string and losing one would shorten it.
    const std::vector<std::string> expected =
        c.replaced ? std::vector<std::string>{c.second} : std::vector<std::string>{c.first, c.second};
    EXPECT_EQ(Queue(cl), expected) << c.what;
  }
}

TEST_F(ReliableCommands, ReplacementTakesTheFirstMatchAndKeepsTheOrderOfTheRest) {
  sv_client_t *cl = Client(0);
  SV_AddServerCommand(cl, 1, "d 5 one");
  SV_AddServerCommand(cl, 1, "e \"A\"");
  SV_AddServerCommand(cl, 1, "d 6 six");
  SV_AddServerCommand(cl, 1, "d 5 two");
  EXPECT_EQ(Queue(cl), (std::vector<std::string>{"e \"A\"", "d 6 six", "d 5 two"}));
  // Four commands were added, but the replaced one gave up its number: the later ones moved down
  // and the new one went to the end, not into the old place.
  EXPECT_EQ(cl->reliableSequence, 3);
}

TEST_F(ReliableCommands, ACommandAlreadySentIsNotReplaced) {
  sv_client_t *cl = Client(0);
  SV_AddServerCommand(cl, 1, "b 1");
  // Only commands after reliableSent may be replaced. The client may already hold this one under
  // its number, so a different text there would never reach it.
  cl->reliableSent = cl->reliableSequence;  // written into a server message
  SV_AddServerCommand(cl, 1, "b 2");
  EXPECT_EQ(Queue(cl), (std::vector<std::string>{"b 1", "b 2"}));
}

TEST_F(ReliableCommands, UnimportantCommandsAreDroppedForLoadingAndLaggingClients) {
  // A client still loading gets no unimportant command, an important one is queued.
  sv_client_t *loading = Client(0, CS_CLIENTLOADING);
  SV_AddServerCommand(loading, SV_CMD_CAN_IGNORE, "e \"chat\"");
  SV_AddServerCommand(loading, SV_CMD_RELIABLE, "d 5 x");
  EXPECT_EQ(Queue(loading), std::vector<std::string>{"d 5 x"});

  // An active client with 64 outstanding commands lags: its unsent unimportant commands go, the
  // important ones keep their order, and a new unimportant one is dropped.
  sv_client_t *lagging = Client(1);
  // Even numbers are important and odd ones not: 32 important and 31 unimportant commands. Their
  // texts all differ, so the replacement rule for 'e' removes none.
  for (int i = 0; i < 63; ++i) SV_AddServerCommand(lagging, i % 2 ? SV_CMD_CAN_IGNORE : SV_CMD_RELIABLE, va("e %i", i));
  ASSERT_EQ(lagging->reliableSequence, 63);
  SV_AddServerCommand(lagging, SV_CMD_CAN_IGNORE, "e 63");
  EXPECT_EQ(lagging->reliableSequence, 64);  // 63 outstanding: not yet lagging
  // With 64 outstanding this call finds the client lagging. It removes the 32 unsent odd commands,
  // 1 to 63, and drops "e late" as well, which leaves 32.
  SV_AddServerCommand(lagging, SV_CMD_CAN_IGNORE, "e late");
  const std::vector<std::string> queue = Queue(lagging);
  ASSERT_EQ(queue.size(), 32u);
  // The survivors are the even numbers in order: place 0 holds "e 0", place 31 holds "e 62".
  for (size_t i = 0; i < queue.size(); ++i) EXPECT_EQ(queue[i], va("e %i", static_cast<int>(2 * i)));
  // Lagging holds back only unimportant commands; an important one is still queued.
  SV_AddServerCommand(lagging, SV_CMD_RELIABLE, "e important");
  EXPECT_EQ(Queue(lagging).back(), "e important");

  // Test clients get nothing at all.
  sv_client_t *bot = Client(2);
  bot->bIsTestClient = 1;
  SV_AddServerCommand(bot, SV_CMD_RELIABLE, "d 1 x");
  EXPECT_EQ(bot->reliableSequence, 0);
}

TEST_F(ReliableCommands, TheRingNeverWrapsTheClientIsDisconnectedInstead) {
  sv_client_t *cl = Client(0);
  cl->netchan.remoteAddress.type = NA_LOOPBACK;
  // Fills all 128 places with nothing acknowledged. They are important, so the clearing for
  // lagging clients cannot make room, and a full ring alone is not yet an overflow.
  for (int i = 1; i <= MAX_RELIABLE_COMMANDS; ++i) SV_AddServerCommand(cl, SV_CMD_RELIABLE, va("e %i", i));
  EXPECT_EQ(cl->dropReason, nullptr);
  std::string printed;
  {
    // The inner block ends the capture before the expectations below run.
    PrintCapture capture;
    SV_AddServerCommand(cl, SV_CMD_RELIABLE, "e last");
    printed = capture.Text();
  }
  EXPECT_THAT(printed, HasSubstr("===== pending server commands =====\n"));
  EXPECT_THAT(printed, HasSubstr("cmd     1:     5000: e 1\n"));
  EXPECT_THAT(printed, HasSubstr("cmd   128:     5000: e 128\n"));
  // The command that did not fit appears in the listing only; in the queue number 129 goes to the
  // disconnect command instead.
  EXPECT_THAT(printed, HasSubstr("cmd   129:     5000: e last\n"));
  ASSERT_NE(cl->dropReason, nullptr);
  EXPECT_STREQ(cl->dropReason, "EXE_SERVERCOMMANDOVERFLOW");
  EXPECT_EQ(cl->reliableSequence, 129);
  // Place 1 held "e 1" until now. The listing above still shows that text, so it was printed
  // before the place was overwritten.
  EXPECT_STREQ(cl->reliableCommands[129 & 127].text, "w \"EXE_SERVERCOMMANDOVERFLOW\"");
  EXPECT_EQ(cl->reliableCommands[129 & 127].kind, SV_CMD_RELIABLE);

  // The client hears it out of band.
  uint8_t buffer[MAX_MSGLEN];
  msg_t msg;
  MSG_Init(&msg, buffer, sizeof(buffer));
  net_address_t from;
  // Each packet read replaces the text, so the comparison is with the last one waiting.
  std::string oob;
  while (NET_GetLoopPacket(NS_CLIENT1, &from, &msg)) oob.assign(reinterpret_cast<char *>(buffer), msg.cursize);
  // The literal is split because 'd' is a hexadecimal digit: written together, the last escape
  // would run on into "disconnect".
  EXPECT_EQ(oob, std::string("\xff\xff\xff\xff") + "disconnect");

  // A client that already has a drop reason keeps it.
  sv_client_t *other = Client(1);
  other->dropReason = "EXE_DISCONNECTED";
  // Counting from 0 up to and including 128 adds 129 commands, one more than the ring holds.
  for (int i = 0; i <= MAX_RELIABLE_COMMANDS; ++i) SV_AddServerCommand(other, SV_CMD_RELIABLE, va("e %i", i));
  EXPECT_STREQ(other->dropReason, "EXE_DISCONNECTED");
}

// A null client means a broadcast. It reaches loading and active clients but not one that is
// merely connected.
TEST_F(ReliableCommands, BroadcastsReachLoadingAndActiveClientsAndEchoOnADedicatedServer) {
  sv_client_t *active = Client(0, CS_ACTIVE);
  sv_client_t *loading = Client(1, CS_CLIENTLOADING);
  sv_client_t *connected = Client(2, CS_CONNECTED);
  std::string listenOut;
  {
    PrintCapture capture;
    SV_SendServerCommand(nullptr, SV_CMD_RELIABLE, "print \"%s\"", "hello\nworld");
    listenOut = capture.Text();
  }
  EXPECT_THAT(listenOut, Not(HasSubstr("broadcast:")));
  EXPECT_EQ(Queue(active), std::vector<std::string>{"print \"hello\nworld\""});
  EXPECT_EQ(Queue(loading), std::vector<std::string>{"print \"hello\nworld\""});
  EXPECT_TRUE(Queue(connected).empty());

  // Set before the common dvars are registered, so that the registration finds the server
  // dedicated.
  Dvar_SetCommand("dedicated", "1");
  Com_RegisterCommonDvars();
  ASSERT_TRUE(Com_IsDedicated());
  std::string dedicatedOut;
  {
    PrintCapture capture;
    SV_SendServerCommand(nullptr, SV_CMD_RELIABLE, "print \"\x15two\nlines\x14\"");
    SV_SendServerCommand(nullptr, SV_CMD_RELIABLE, "e \"not a print\"");
    dedicatedOut = capture.Text();
  }
  // The echo drops the control characters \x15 and \x14 and writes the line break as a backslash
  // and an 'n', keeping the broadcast on one console line. Only the print command is echoed.
  EXPECT_THAT(dedicatedOut, HasSubstr("broadcast: print \"two\\nlines\"\n"));
  EXPECT_THAT(dedicatedOut, Not(HasSubstr("not a print")));
  // A long broadcast is echoed cut to 1021 characters.
  const std::string longText = "print " + std::string(2000, 'a');
  {
    PrintCapture capture;
    // Passed through "%s" so that the text itself is not taken as a format.
    SV_SendServerCommand(nullptr, SV_CMD_RELIABLE, "%s", longText.c_str());
    const std::string echo = capture.Text();
    // The limit includes "print ", so 6 + 1015 characters remain of 2006. The line break right
    // after them proves the cut; a longer echo would have another 'a' there.
    EXPECT_THAT(echo, HasSubstr("broadcast: " + longText.substr(0, 1021) + "\n"));
  }
}

}  // namespace
