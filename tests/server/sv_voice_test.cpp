// The voice relay on a started game: "v" packets through the server's packet entry, the sender found
// by its whole address and qport, the size checks, the routes before and in the game, the mute list,
// the per-talker frame budget, the listener's queue and the packet that empties it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "fixtures/print_capture.h"
#include "server/players_fixture.h"
#include "server/server.h"
#include "server/sv_snapshot.h"

namespace {

using ::testing::HasSubstr;

class Voice : public vkfixture::PlayersTest {
 protected:
  void SetUp() override {
    PlayersTest::SetUp();
    sv_voice = Dvar_RegisterBool("sv_voice", true, DVAR_NOFLAG, "");
    Dvar_SetBoolByName("sv_voice", true);
    SV_ResetVoiceBudgets();
    SV_ResetRemoteLog();
    svs.time = 10000;
  }
  static net_address_t AddressOf(int n) { return svs.clients[n].netchan.remoteAddress; }
  // A "v" packet: the qport, the frame count, then each frame's size byte and bytes.
  static void Send(net_address_t from, int qport, const std::vector<std::string> &frames, int count = -1) {
    std::string bytes("\xff\xff\xff\xffv", 5);
    bytes.push_back('\0');
    bytes.push_back(static_cast<char>(qport & 0xFF));
    bytes.push_back(static_cast<char>(qport >> 8 & 0xFF));
    bytes.push_back(static_cast<char>(count < 0 ? frames.size() : count));
    for (const std::string &f : frames) bytes += f;
    std::vector<uint8_t> data(bytes.begin(), bytes.end());
    msg_t msg;
    MSG_Init(&msg, data.data(), static_cast<int>(data.size()));
    msg.cursize = static_cast<int>(data.size());
    SV_PacketEvent(from, &msg);
  }
  static std::string Frame(const std::string &data) { return std::string(1, static_cast<char>(data.size())) + data; }
  static void Talk(int n, const std::vector<std::string> &frames) {
    std::vector<std::string> coded;
    for (const std::string &f : frames) coded.push_back(Frame(f));
    Send(AddressOf(n), svs.clients[n].netchan.qport, coded);
  }
  // The queue of a listener as "talker:data" entries.
  static std::string Queue(int n) {
    std::string out;
    for (int i = 0; i < fixtures::VoiceFrameCount(n); ++i) {
      int talker = -1;
      const std::string data = fixtures::VoiceFrame(n, i, &talker);
      out += (out.empty() ? "" : " ") + std::to_string(talker) + ":" + data;
    }
    return out;
  }
  void InGame(int n, int team) {
    Player(n, team);
    fixtures::SetServerClientActive(n);
    g_clients[n].sess.sessionState = SESS_STATE_PLAYING;
  }
};

TEST_F(Voice, APlayerNotYetInTheGameIsHeardByEveryoneElseWhoWantsIt) {
  for (int n = 0; n < 5; ++n) Player(n, TEAM_ALLIES);
  fixtures::SetWantsVoice(3, false);
  Command(4, "muteplayer 0");
  Talk(0, {"ab", "cd"});
  EXPECT_EQ(Queue(0), "");  // never itself
  EXPECT_EQ(Queue(1), "0:ab 0:cd");
  EXPECT_EQ(Queue(2), "0:ab 0:cd");
  EXPECT_EQ(Queue(3), "");
  EXPECT_EQ(Queue(4), "");
  Command(4, "unmuteplayer 0");
  Talk(0, {"ef"});
  EXPECT_EQ(Queue(4), "0:ef");
  // Voice keeps the connection alive.
  EXPECT_EQ(svs.clients[0].lastPacketTime, svs.time);
}

TEST_F(Voice, TheWishForVoiceFollowsTheUserInfoAndTheRate) {
  Player(0, TEAM_ALLIES);
  const struct {
    const char *userinfo;
    bool hears;
  } cases[] = {
      {"\\name\\p1\\rate\\25000\\cl_voice\\1", true},
      {"\\name\\p1\\rate\\4000\\cl_voice\\1", false},
      {"\\name\\p1\\rate\\25000\\cl_voice\\0", false},
      {"\\name\\p1\\rate\\25000", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.userinfo);
    Player(1, TEAM_ALLIES);
    // An internet address: LAN clients get the highest rate whatever they ask for.
    svs.clients[1].netchan.remoteAddress.ip[0] = 198;
    svs.clients[1].netchan.remoteAddress.ip[1] = 51;
    svs.clients[1].netchan.remoteAddress.ip[2] = 100;
    fixtures::SetServerUserinfo(1, c.userinfo);
    SV_UserinfoChanged(&svs.clients[1]);
    svs.clients[1].voicePacketCount = 0;
    SV_ResetVoiceBudgets();
    Talk(0, {"x"});
    EXPECT_EQ(Queue(1), c.hears ? "0:x" : "");
  }
}

TEST_F(Voice, APlayerInTheGameIsHeardByTheGamesRule) {
  InGame(0, TEAM_ALLIES);
  InGame(1, TEAM_ALLIES);
  InGame(2, TEAM_AXIS);
  Player(3, TEAM_ALLIES);
  Talk(0, {"hi"});
  EXPECT_EQ(Queue(1), "0:hi");
  EXPECT_EQ(Queue(2), "");  // another team
  EXPECT_EQ(Queue(3), "");  // a spectator does not hear the living
  EXPECT_EQ(Queue(0), "");
  EXPECT_EQ(g_clients[0].lastVoiceTime, level.time);
}

TEST_F(Voice, SendersAreFoundByTheirWholeAddressAndNeverMoved) {
  Player(0, TEAM_ALLIES);
  Player(1, TEAM_ALLIES);
  Player(2, TEAM_ALLIES);
  svs.clients[2].state = CS_ZOMBIE;
  const int before = svs.clients[0].lastPacketTime = 5;
  net_address_t otherPort = AddressOf(0);
  otherPort.port = BigShort(12345);
  Send(otherPort, svs.clients[0].netchan.qport, {Frame("x")});     // someone else's port with 0's qport
  Send(AddressOf(1), svs.clients[0].netchan.qport, {Frame("x")});  // 1's address with 0's qport
  Send(AddressOf(2), svs.clients[2].netchan.qport, {Frame("x")});  // a zombie
  EXPECT_EQ(Queue(1), "");
  EXPECT_EQ(Queue(0), "");
  EXPECT_TRUE(NET_CompareAdr(AddressOf(0), svs.clients[0].netchan.remoteAddress));
  EXPECT_EQ(svs.clients[0].netchan.remoteAddress.port, BigShort(28960));
  EXPECT_EQ(svs.clients[0].lastPacketTime, before);
  // 1 speaking: the frame is 1's, whatever slot's qport the packet would like to name.
  Talk(1, {"y"});
  EXPECT_EQ(Queue(0), "1:y");
}

TEST_F(Voice, BadSizesEndThePacketAndShortPacketsLoseOnlyTheirTail) {
  Player(0, TEAM_ALLIES);
  Player(1, TEAM_ALLIES);
  const int qport = svs.clients[0].netchan.qport;
  {
    PrintCapture capture;
    Send(AddressOf(0), qport, {Frame("ok"), std::string(1, '\0'), Frame("lost")});
    EXPECT_THAT(capture.Text(), HasSubstr("Received invalid voice packet of size 0 from p0\n"));
  }
  EXPECT_EQ(Queue(1), "0:ok");
  // Frames the packet promises but does not hold, and a size larger than what is left.
  Send(AddressOf(0), qport, {Frame("a")}, 3);
  Send(AddressOf(0), qport, {std::string(1, '\x10') + "short"});
  Send(AddressOf(0), qport, {}, 0);
  EXPECT_EQ(Queue(1), "0:ok 0:a");
  // The largest size a byte can code passes whole.
  const std::string big(255, 'z');
  Send(AddressOf(0), qport, {Frame(big)});
  ASSERT_EQ(fixtures::VoiceFrameCount(1), 3);
  int talker = -1;
  EXPECT_EQ(fixtures::VoiceFrame(1, 2, &talker), big);
}

TEST_F(Voice, OffRelaysNothingButKeepsTheConnectionAlive) {
  Player(0, TEAM_ALLIES);
  Player(1, TEAM_ALLIES);
  Dvar_SetBoolByName("sv_voice", false);
  svs.clients[0].lastPacketTime = 0;
  Talk(0, {"x"});
  EXPECT_EQ(Queue(1), "");
  EXPECT_EQ(svs.clients[0].lastPacketTime, svs.time);
}

TEST_F(Voice, QueuesHoldFortyAndATalkerIsCappedPerSecond) {
  Player(0, TEAM_ALLIES);
  Player(1, TEAM_ALLIES);
  Player(2, TEAM_ALLIES);
  // Forty frames from each of two talkers: the listener keeps the first forty.
  std::vector<std::string> frames(40, "f");
  Talk(0, frames);
  Talk(2, frames);
  EXPECT_EQ(fixtures::VoiceFrameCount(1), 40);
  int talker = -1;
  fixtures::VoiceFrame(1, 39, &talker);
  EXPECT_EQ(talker, 0);
  // A talker's frames past its budget for the second are dropped before anyone's queue.
  svs.clients[1].voicePacketCount = 0;
  svs.clients[2].voicePacketCount = 0;
  Talk(0, std::vector<std::string>(40, "g"));
  EXPECT_EQ(fixtures::VoiceFrameCount(1), 20);  // 40 + 20 = the 60 of this second
  svs.time += 1000;
  svs.clients[1].voicePacketCount = 0;
  Talk(0, {"h"});
  EXPECT_EQ(Queue(1), "0:h");
}

TEST_F(Voice, MuteNumbersOutsideTheSlotsAreRefused) {
  Player(0, TEAM_ALLIES);
  PrintCapture capture;
  Command(0, "muteplayer 64");
  Command(0, "unmuteplayer -1");
  Command(0, "muteplayer");  // no number: slot 0
  EXPECT_THAT(capture.Text(), HasSubstr("Invalid mute client 64\n"));
  EXPECT_THAT(capture.Text(), HasSubstr("Invalid unmute client -1\n"));
  EXPECT_EQ(svs.clients[0].muteList[0], 1);
  for (int i = 1; i < 64; ++i) EXPECT_EQ(svs.clients[0].muteList[i], 0);
}

TEST_F(Voice, BadFramesAndMuteNumbersRepeatedPrintEachHostsShareOfLines) {
  Player(0, TEAM_ALLIES);
  Player(1, TEAM_ALLIES);
  PrintCapture capture;
  for (int i = 0; i < 20; ++i) Send(AddressOf(0), svs.clients[0].netchan.qport, {std::string(1, '\0')});
  for (int i = 0; i < 20; ++i) Command(0, "muteplayer 64");
  Send(AddressOf(1), svs.clients[1].netchan.qport, {std::string(1, '\0')});
  EXPECT_EQ(capture.Count("Received invalid voice packet of size 0 from p0\n"), SV_REMOTE_LOG_PER_HOST);
  EXPECT_EQ(capture.Count("Invalid mute client"), 0) << "one share for both faults";
  EXPECT_EQ(capture.Count("Received invalid voice packet of size 0 from p1\n"), 1) << "another host's own share";
  SV_FlushRemoteLog(Sys_Milliseconds() + SV_REMOTE_LOG_WINDOW_MSEC);
  EXPECT_EQ(capture.Count(std::to_string(40 - SV_REMOTE_LOG_PER_HOST) + " similar messages suppressed\n"), 1);
}

TEST_F(Voice, TheQueueLeavesInOnePacketForAnActiveListener) {
  Player(0, TEAM_ALLIES);
  Player(1, TEAM_ALLIES);
  NET_ClearLoopback();
  svs.clients[1].netchan.remoteAddress = net_address_t{};
  svs.clients[1].netchan.remoteAddress.type = NA_LOOPBACK;
  Talk(0, {"ab", std::string(255, 'q')});
  SV_SendClientVoiceData(&svs.clients[1]);  // not active yet: kept
  EXPECT_EQ(fixtures::VoiceFrameCount(1), 2);
  fixtures::SetServerClientActive(1);
  SV_SendClientVoiceData(&svs.clients[1]);
  EXPECT_EQ(fixtures::VoiceFrameCount(1), 0);
  uint8_t buffer[MAX_MSGLEN];
  msg_t msg;
  MSG_Init(&msg, buffer, sizeof(buffer));
  net_address_t from{};
  ASSERT_TRUE(NET_GetLoopPacket(NS_CLIENT1, &from, &msg));
  const std::string got(reinterpret_cast<const char *>(buffer), static_cast<size_t>(msg.cursize));
  const std::string expected = std::string("\xff\xff\xff\xffv\0\x02\x00\x02"
                                           "ab\x00\xff",
                                           13) +
                               std::string(255, 'q');
  EXPECT_EQ(got, expected);
}

}  // namespace
