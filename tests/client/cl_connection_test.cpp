// The client's connection against the test's own UDP socket as the server: what the client sends in
// each connecting state and when, the replies it accepts and from whom, time-outs, disconnect
// notices, sequenced-packet checks and voice packets in both directions.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "client/cl_stats.h"
#include "client/client.h"
#include "client/client_test_support.h"
#include "fixtures/join_fixture.h"
#include "fixtures/net_fixture.h"
#include "fixtures/print_capture.h"
#include "fixtures/spine_test_support.h"
#include "sound/sound_public.h"
#include "sys/sys_public.h"
#include "universal/universal_public.h"

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

// The client's records are globals (cls, clients, clientConnections), so the tests drive the
// client through them and read results straight out. The two directions differ: what the client
// sends really crosses UDP into server_, while what it receives is handed to CL_ProcessPacket
// without a socket, so a test can name whatever sender address it likes. The client's time moves
// when a test calls Frame or writes cls.realtime; waiting in real time does not advance it.
class ClientConnection : public ::testing::Test {
 protected:
  // server_ is a member and therefore bound before this runs, which is why its port can be used
  // here. stranger_ has the same port on another loopback host, so a reply refused from it was
  // refused for the host part of the address.
  void SetUp() override {
    InitClientTestNetwork();
    Dvar_SetCommand("developer", "1");
    ResetClientRecords();
    SND_ClearCallLog();
    SND_ClearTalkTimes();
    CL_InitOnce();
    ResetClientDvars();
    CL_Init();
    ASSERT_TRUE(NET_StringToAdr(("127.0.0.1:" + std::to_string(server_.Port())).c_str(), &serverAddress_));
    ASSERT_TRUE(NET_StringToAdr(("127.0.0.2:" + std::to_string(server_.Port())).c_str(), &stranger_));
  }
  // The records outlive the fixture object, so a state left behind here would be the starting
  // point of the next test.
  void TearDown() override {
    ResetClientRecords();
    NET_Shutdown();
  }

  // The tests follow this with Frame(1) and then read the first getchallenge, because the request
  // is made by the frame.
  void Connect() { Cmd_ExecuteSingleCommand(0, 0, ("connect 127.0.0.1:" + std::to_string(server_.Port())).c_str()); }
  // One client frame of msec as the engine frame runs it.
  void Frame(int msec) {
    // CL_PreFrame advances cls.realtime and so has to come first: the resend and time-out checks
    // of CL_Frame then see the new time.
    CL_PreFrame(msec);
    CL_Frame(0, msec);
    // The flag marks a changed user info dvar. Clearing it at the end of the frame means a change
    // is offered to one frame; left set, the next frame would see the same change again.
    dvar_modifiedFlags &= ~DVAR_USERINFO;
  }
  // An out-of-band packet from the address: the text line, then the extra bytes.
  void Oob(net_address_t from, const std::string &text, const std::string &extra = "") {
    // The four 0xff bytes are the out-of-band mark. Text and extra are joined as std::string, so
    // extra may hold zero bytes if the caller builds it with an explicit length or appends '\0'.
    Packet(from, std::string(4, '\xff') + text + extra);
  }
  // Hands the bytes to the client as if they had just arrived from the given address. resize adds
  // MAX_MSGLEN zero bytes behind the packet, so the message's capacity is larger than its content
  // and cursize alone says where the received data ends.
  void Packet(net_address_t from, const std::string &bytes) {
    std::vector<uint8_t> data(bytes.begin(), bytes.end());
    data.resize(bytes.size() + MAX_MSGLEN);
    msg_t msg;
    MSG_Init(&msg, data.data(), static_cast<int>(data.size()));
    msg.cursize = static_cast<int>(bytes.size());
    CL_ProcessPacket(from, &msg, 0);
  }
  // Every datagram the client sent that arrives within quietMs of the previous one.
  std::vector<std::string> Sent(int quietMs = 50) {
    // An empty string from Receive means nothing came in time and ends the loop, so a call costs
    // at least quietMs of real time. It also empties the socket, which is why tests call it just
    // to discard earlier traffic. Out-of-band datagrams come back without their four mark bytes,
    // so they compare directly with their text.
    std::vector<std::string> out;
    for (std::string d = server_.Receive(quietMs); !d.empty(); d = server_.Receive(quietMs)) out.push_back(d);
    return out;
  }
  // Connects and answers the challenge and connect: the client is then sending stats.
  void ToSendingStats() {
    // Leaves the client with no stats packet sent yet: the next Frame(1) sends packet 0. The
    // challenge 1234 matters later, since the disconnect test unscrambles with it. An ASSERT that
    // fails in here returns from this helper and not from the test that called it.
    Connect();
    Frame(1);
    ASSERT_THAT(Sent(), testing::ElementsAre(StartsWith("getchallenge 0 \"")));
    Oob(serverAddress_, "challengeResponse 1234");
    Frame(1);
    ASSERT_THAT(Sent(), testing::ElementsAre(StartsWith("connect \"")));
    Oob(serverAddress_, "connectResponse ");
    ASSERT_EQ(CL_State(0), CA_SENDINGSTATS);
  }
  // The packet numbers of the stats packets among the datagrams.
  static std::vector<int> StatsPackets(const std::vector<std::string> &sent) {
    // The text is followed by its zero byte, so the prefix is six bytes and needs the explicit
    // length: a plain literal would stop at the zero. Bytes 6 and 7 are the qport and byte 8 is
    // the packet number.
    std::vector<int> out;
    for (const std::string &d : sent)
      if (d.compare(0, 6, std::string("stats\0", 6)) == 0) out.push_back(static_cast<uint8_t>(d[8]));
    return out;
  }

  // gtest builds a new fixture object for each test, so each test opens its own socket.
  vkfixture::QuerySocket server_{"127.0.0.1"};
  net_address_t serverAddress_{};
  net_address_t stranger_{};
};

// The first request leaves in the frame after the connect. Frames of 1000, 1000 and 999 ms bring
// the wait to 2999 ms with nothing sent, and one more millisecond reaches 3000 and sends the same
// text again.
TEST_F(ClientConnection, GetchallengeIsResentEvery3000MsWithTheProcessToken) {
  Connect();
  EXPECT_EQ(CL_State(0), CA_CONNECTING);
  Frame(1);
  const std::vector<std::string> first = Sent();
  ASSERT_EQ(first.size(), 1u);
  const std::string expected = std::string("getchallenge 0 \"") + CL_ClientIdentifier() + "\"";
  EXPECT_EQ(first[0], expected);
  EXPECT_EQ(strlen(CL_ClientIdentifier()), 32u);
  for (int t = 1000; t < 3000; t += 1000) {
    Frame(1000);
    EXPECT_TRUE(Sent(20).empty()) << t;
  }
  Frame(999);
  EXPECT_TRUE(Sent(20).empty());
  Frame(1);
  EXPECT_THAT(Sent(), testing::ElementsAre(expected));
  EXPECT_EQ(clientConnections[0].connectPacketCount, 2);
}

TEST_F(ClientConnection, ConnectionAttemptsRunOutAfterTheEleventhGetchallengeAndSixCountingFrames) {
  Connect();
  int sends = 0;
  std::string error;
  int framesAfterEleventh = 0;
  // Frames of 3000 ms make a resend due each time. After the eleventh send they shrink to 1 ms, so
  // the remaining frames cannot send and just count. ErrorOf gives "" while nothing is raised,
  // otherwise the error level, a colon and the message. The limit of 200 ends the loop if the
  // client never gives up.
  for (int frame = 0; frame < 200 && error.empty(); ++frame) {
    error = ErrorOf([&] { Frame(sends < 11 ? 3000 : 1); });
    sends += static_cast<int>(Sent(5).size());
    if (sends == 11) ++framesAfterEleventh;
  }
  EXPECT_EQ(error, "1:EXE_ERR_SERVER_TIMEOUT");
  EXPECT_EQ(sends, 11);
  // The frame of the eleventh send counts first; the sixth counting frame drops.
  EXPECT_EQ(framesAfterEleventh, 6);
}

TEST_F(ClientConnection, ConnectCarriesTheUserInfoWithProtocolChallengeAndQport) {
  Connect();
  Frame(1);
  Sent();
  // The second argument is optional, as the other tests send the challenge alone; when present it
  // ends up in serverOnlineId. The negative challenge has to come back in the connect text with
  // its sign.
  Oob(serverAddress_, "challengeResponse -77 AQAAAAEAEAE=");
  EXPECT_EQ(clientConnections[0].serverOnlineId, 0x0110000100000001ull);
  Frame(1);
  const std::vector<std::string> sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  const std::string &text = sent[0];
  ASSERT_GE(text.size(), 10u);
  EXPECT_EQ(text.substr(0, 9), "connect \"");
  EXPECT_EQ(text.back(), '"');  // no terminating zero
  // Nine characters of prefix and the closing quote are cut off, ten in all, which leaves the bare
  // info string for Info_ValueForKey.
  const std::string info = text.substr(9, text.size() - 10);
  EXPECT_EQ(text.size(), info.size() + 10);
  EXPECT_STREQ(Info_ValueForKey(info.c_str(), "protocol"), "100");
  EXPECT_STREQ(Info_ValueForKey(info.c_str(), "challenge"), "-77");
  EXPECT_EQ(atoi(Info_ValueForKey(info.c_str(), "qport")), Netchan_GetQPort() & 0xFFFF);
  EXPECT_STREQ(Info_ValueForKey(info.c_str(), "name"), "Unknown Soldier");
  // Still challenging: resent after 3000 ms.
  Frame(2999);
  EXPECT_TRUE(Sent(20).empty());
  Frame(1);
  EXPECT_EQ(Sent().size(), 1u);
}

// The first packet needs no wait, so a frame of 1 ms is enough for it; each later one needs 100 ms
// since the one before. The extra 50 ms frame after each send falls inside that interval and must
// stay silent. Six blocks of 1240 bytes and one of 752 make 8192 bytes.
TEST_F(ClientConnection, StatsGoOutOnePer100MsAndTheServersMaskPicksTheResends) {
  ToSendingStats();
  std::vector<int> order;
  for (int i = 0; i < 7; ++i) {
    Frame(i ? 100 : 1);
    const std::vector<std::string> sent = Sent(20);
    ASSERT_EQ(sent.size(), 1u) << i;
    const std::string &d = sent[0];
    order.push_back(static_cast<uint8_t>(d[8]));
    // "stats", the 16-bit qport, the packet number, then the block: 1240 bytes, 752 for the last.
    EXPECT_EQ(d.size() - 9, i < 6 ? 1240u : 752u) << i;
    EXPECT_EQ((static_cast<uint8_t>(d[6]) | (static_cast<uint8_t>(d[7]) << 8)), Netchan_GetQPort() & 0xFFFF);
    Frame(50);
    EXPECT_TRUE(Sent(5).empty()) << "one packet per 100 ms";
  }
  EXPECT_THAT(order, testing::ElementsAre(0, 1, 2, 3, 4, 5, 6));

  // The number is a bit mask of missing packets: 65 is 64 + 1, so bits 6 and 0. The resends
  // alternate because the needed packet sent longest ago goes next: 0 is older than 6, and once 0
  // has been resent 6 is the older one.
  Oob(serverAddress_, "statResponse 65");  // packets 0 and 6 are still missing
  std::vector<int> resent;
  for (int i = 0; i < 4; ++i) {
    Frame(100);
    for (int p : StatsPackets(Sent(20))) resent.push_back(p);
  }
  EXPECT_THAT(resent, testing::ElementsAre(0, 6, 0, 6));

  // A mask of zero means that nothing is missing, which is what ends the upload and moves the
  // client on to connected.
  Oob(serverAddress_, "statResponse 0");
  EXPECT_EQ(CL_State(0), CA_CONNECTED);
  EXPECT_EQ(clientConnections[0].statsPacketsNeeded, 0);
}

// The stats go out and are resent the same way when the client's clock wraps among them: a packet
// sent before the wrap read as sent after now and was never resent.
TEST_F(ClientConnection, StatsResendsPickTheMissingPacketsAcrossTheClocksWrap) {
  // The two handshake frames and the first stats frame bring the clock to INT_MAX - 347, where
  // packet 0 leaves. Packets 1 to 3 follow at 100 ms steps up to INT_MAX - 47, and packet 4 is
  // sent after the wrap. Packets 0 and 6 thus lie on different sides of it, and comparing their
  // raw times would take the wrong one for the older.
  cls.realtime = INT_MAX - 350;
  ToSendingStats();
  std::vector<int> order;
  for (int i = 0; i < 7; ++i) {
    Frame(i ? 100 : 1);
    for (int p : StatsPackets(Sent(20))) order.push_back(p);
  }
  EXPECT_THAT(order, testing::ElementsAre(0, 1, 2, 3, 4, 5, 6));
  EXPECT_LT(cls.realtime, 0) << "the clock has wrapped";
  Oob(serverAddress_, "statResponse 65");
  std::vector<int> resent;
  for (int i = 0; i < 4; ++i) {
    Frame(100);
    for (int p : StatsPackets(Sent(20))) resent.push_back(p);
  }
  EXPECT_THAT(resent, testing::ElementsAre(0, 6, 0, 6));
}

// The seven packets carry the player's stats record, each its 1240-byte slice.
TEST_F(ClientConnection, TheStatsPacketsCarryThePlayersRecord) {
  // The pattern repeats after 256 bytes, and the slice offsets (multiples of 1240) leave different
  // remainders by 256 for all seven packets. A slice sent under another packet's number would
  // therefore not match.
  for (int i = 0; i < STATS_RECORD_BYTES; ++i) clStats.record[i] = static_cast<uint8_t>(i * 7 + 3);
  const std::string record(reinterpret_cast<const char *>(clStats.record), STATS_RECORD_BYTES);
  ToSendingStats();
  std::string received(STATS_RECORD_BYTES, '\0');
  for (int i = 0; i < 7; ++i) {
    Frame(i ? 100 : 1);
    const std::vector<std::string> sent = Sent(20);
    ASSERT_EQ(sent.size(), 1u) << i;
    const size_t packet = static_cast<uint8_t>(sent[0][8]);
    // The slice is placed by the number in the packet and not by arrival order. Packet 6 lands at
    // 7440 and its 752 bytes end exactly at 8192, so the string keeps its length.
    received.replace(1240 * packet, sent[0].size() - 9, sent[0].substr(9));
  }
  CL_ClearStats();
  EXPECT_EQ(received, record);
}

// 128 is bit 7, which belongs to none of the packets 0 to 6. The stored mask becomes 0, yet the
// state stays, since the number received was not 0 and so did not mean "complete". With an empty
// mask no frame sends stats until a later statResponse names packets again: 3 asks for 0 and 1.
TEST_F(ClientConnection, StatResponseOf128LeavesAnEmptyMaskThatRequeststatsDoesNotReset) {
  ToSendingStats();
  Oob(serverAddress_, "statResponse 128");
  EXPECT_EQ(CL_State(0), CA_SENDINGSTATS);
  EXPECT_EQ(clientConnections[0].statsPacketsNeeded, 0);
  Oob(serverAddress_, "requeststats");
  EXPECT_EQ(clientConnections[0].statsPacketsNeeded, 0);
  for (int i = 0; i < 5; ++i) Frame(100);
  EXPECT_TRUE(StatsPackets(Sent(20)).empty());

  Oob(serverAddress_, "statResponse 3");
  Frame(100);
  Frame(100);
  EXPECT_THAT(StatsPackets(Sent(20)), testing::ElementsAre(0, 1));
}

TEST_F(ClientConnection, RequeststatsFromConnectedRestartsTheUpload) {
  ToSendingStats();
  Oob(serverAddress_, "statResponse 0");
  ASSERT_EQ(CL_State(0), CA_CONNECTED);
  // The stranger goes first: had its request been obeyed, the state would already differ before
  // the server asks.
  Oob(stranger_, "requeststats");
  EXPECT_EQ(CL_State(0), CA_CONNECTED);
  Oob(serverAddress_, "requeststats");
  EXPECT_EQ(CL_State(0), CA_SENDINGSTATS);
  EXPECT_EQ(clientConnections[0].statsPacketsNeeded, STATS_ALL_PACKETS);
}

// The connectResponse is the last packet that counts here. Neither the notice ignored at 2999 ms
// nor the stranger's restarts the window, because the server's notice one millisecond later is
// accepted.
TEST_F(ClientConnection, DisconnectNoticeCountsOnlyFrom3000MsAfterTheLastServerPacket) {
  ToSendingStats();
  Frame(2999);
  EXPECT_EQ(ErrorOf([&] { Oob(serverAddress_, "disconnect"); }), "");
  EXPECT_EQ(CL_State(0), CA_SENDINGSTATS);
  Frame(1);
  EXPECT_EQ(ErrorOf([&] { Oob(stranger_, "disconnect"); }), "");
  EXPECT_EQ(ErrorOf([&] { Oob(serverAddress_, "disconnect"); }), "1:EXE_SERVER_DISCONNECTED");
}

TEST_F(ClientConnection, DisconnectNoticeWithAReasonEndsTheConnectionAtTheServerDisconnectLevel) {
  ToSendingStats();
  Frame(3000);
  // The literal is split after \x15 because a hex escape takes in all hex digits that follow it,
  // and the E of EXE is one.
  EXPECT_EQ(ErrorOf([&] { Oob(serverAddress_, "disconnect EXE_PLAYERKICKED"); }),
            "2:EXE_SERVERDISCONNECTREASON\x15" "EXE_PLAYERKICKED");
}

TEST_F(ClientConnection, RuntAndEarlySequencedPacketsArePrinted) {
  {
    // Without a connection the state is what gets reported, whatever the length. Once stats are
    // being sent the same three bytes get as far as the length check, where they are too short for
    // a four-byte sequence number.
    PrintCapture capture;
    Packet(serverAddress_, std::string("\x01\x02\x03", 3));
    EXPECT_THAT(capture.Text(), HasSubstr("but connstate (0) is < CA_CONNECTED\n"));
  }
  ToSendingStats();
  PrintCapture capture;
  Packet(serverAddress_, std::string("\x01\x02\x03", 3));
  const std::string text = capture.Text();
  EXPECT_THAT(text, HasSubstr("127.0.0.1:" + std::to_string(server_.Port()) + ": Runt packet\n"));
  EXPECT_THAT(text, Not(HasSubstr("CA_CONNECTED")));
}

TEST_F(ClientConnection, DuplicateAndMisaddressedRepliesArePrintedAndIgnored) {
  ToSendingStats();
  struct Case {
    connstate_t state;
    bool stranger;
    std::string packet;
    std::string text;
  };
  const Case cases[] = {
      {CA_SENDINGSTATS, false, "connectResponse ", "Dup connect received.  Ignored.\n"},
      {CA_CONNECTING, false, "connectResponse ", "connectResponse packet while not connecting.  Ignored.\n"},
      {CA_CHALLENGING, true, "connectResponse ", "connectResponse from a different address.  Ignored.\n"},
      {CA_CHALLENGING, true, "connectResponse ", "127.0.0.2:" + std::to_string(server_.Port()) +
                                                     " should have been 127.0.0.1:" + std::to_string(server_.Port())},
      {CA_LOADING, false, "statResponse 0", "Dup statResponse received.  Ignored.\n"},
      {CA_CONNECTED, false, "statResponse 0", "statResponse packet while not syncing stats.  Ignored.\n"},
      {CA_SENDINGSTATS, false, "challengeResponse 5", "Unwanted challenge response received.  Ignored.\n"},
      {CA_CONNECTING, true, "challengeResponse 5", "Unwanted challenge response received.  Ignored.\n"},
  };
  for (const Case &c : cases) {
    // The state is forced without a handshake, so the server address left by ToSendingStats stays
    // in place and is what the stranger's replies are compared with.
    CL_SetState(0, c.state);
    PrintCapture capture;
    Oob(c.stranger ? stranger_ : serverAddress_, c.packet);
    EXPECT_THAT(capture.Text(), HasSubstr(c.text)) << c.packet;
    EXPECT_EQ(CL_State(0), c.state) << c.packet;
  }
}

// Any sender can cause these lines, one per packet: each kind prints 8 in a window of 5 seconds.
TEST_F(ClientConnection, LinesAnySenderCausesAreBoundedPerWindow) {
  ToSendingStats();
  // The clock is passed as a plain function pointer, which a lambda converts to only without
  // captures; a static can be read without capturing it.
  static int now = 100000;
  CL_SetBrowserClock([] { return now; });
  // The destructor puts the default clock back on each way out of the test, including an early
  // return, so later tests do not run on this frozen time.
  struct ClockGuard {
    ~ClockGuard() { CL_SetBrowserClock(nullptr); }
  } guard;
  struct Case {
    connstate_t state;
    std::string bytes;
    std::string text;
  };
  const std::string oob(4, '\xff');
  const Case cases[] = {
      {CA_SENDINGSTATS, oob + "challengeResponse 5", "Unwanted challenge response received.  Ignored.\n"},
      {CA_SENDINGSTATS, oob + "connectResponse ", "Dup connect received.  Ignored.\n"},
      {CA_CONNECTING, oob + "connectResponse ", "connectResponse packet while not connecting.  Ignored.\n"},
      {CA_CHALLENGING, oob + "connectResponse ", " should have been 127.0.0.1:"},
      {CA_SENDINGSTATS, oob + "updateResponse", "Auto-Updater has bad address\n"},
      {CA_DISCONNECTED, std::string("\x01\x02\x03\x04", 4), "but connstate (0) is < CA_CONNECTED\n"},
      {CA_SENDINGSTATS, std::string("\x01\x02\x03", 3), ": Runt packet\n"},
      {CA_SENDINGSTATS, std::string("\x01\x00\x00\x00\x00\x00\x00\x00", 8), ":sequenced packet without connection\n"},
  };
  for (const Case &c : cases) {
    // A step of 5000 opens a new window for each case. Within a case the first packet starts the
    // window at time T: 50 packets print 8 lines, one more at T + 4999 prints nothing, and the one
    // at T + 5000 starts the next window and prints the ninth.
    now += 5000;
    CL_SetState(0, c.state);
    PrintCapture capture;
    for (int i = 0; i < 50; ++i) Packet(stranger_, c.bytes);
    EXPECT_EQ(vkfixture::CountOccurrences(capture.Text(), c.text), 8) << c.text;
    now += 4999;
    Packet(stranger_, c.bytes);
    EXPECT_EQ(vkfixture::CountOccurrences(capture.Text(), c.text), 8) << c.text;
    now += 1;
    Packet(stranger_, c.bytes);
    EXPECT_EQ(vkfixture::CountOccurrences(capture.Text(), c.text), 9) << c.text;
    EXPECT_EQ(CL_State(0), c.state) << c.text;
  }
}

// The reply differs from the server's address in the port alone, and that is accepted as the
// server answering from another socket. The connect must then go to the new port, so it is read
// from the second socket. A challenge response from a different host is refused, as the
// duplicate-replies test shows.
TEST_F(ClientConnection, ChallengeResponseFromAnotherPortOfTheServerHostMovesTheConnectionThere) {
  Connect();
  Frame(1);
  Sent();
  vkfixture::QuerySocket other("127.0.0.1");
  net_address_t moved{};
  ASSERT_TRUE(NET_StringToAdr(("127.0.0.1:" + std::to_string(other.Port())).c_str(), &moved));
  Oob(moved, "challengeResponse 9");
  EXPECT_EQ(CL_State(0), CA_CHALLENGING);
  EXPECT_TRUE(NET_CompareAdr(clientConnections[0].serverAddress, moved));
  Frame(1);
  EXPECT_THAT(other.Receive(200), StartsWith("connect \""));
}

TEST_F(ClientConnection, OnlyTheServerMaySendItsCommands) {
  ToSendingStats();
  struct Case {
    const char *packet;
    // Tells whether the state this command acts on differs from the one set up before the packet.
    std::function<bool()> changed;
  };
  const Case cases[] = {
      {"statResponse 0", [] { return CL_State(0) != CA_SENDINGSTATS; }},
      {"print\nhello", [] { return clientConnections[0].serverMessage[0] != 0; }},
      {"loadingnewmap\nmp_demo\ndm", [] { return CL_State(0) != CA_SENDINGSTATS; }},
      {"requeststats", [] { return clientConnections[0].statsPacketsNeeded != STATS_ALL_PACKETS; }},
  };
  Oob(serverAddress_, "statResponse 3");
  for (const Case &c : cases) {
    clientConnections[0].statsPacketsNeeded = STATS_ALL_PACKETS;
    PrintCapture capture;
    EXPECT_EQ(ErrorOf([&] { Oob(stranger_, c.packet); }), "") << c.packet;
    EXPECT_FALSE(c.changed()) << c.packet;
    EXPECT_THAT(capture.Text(), Not(HasSubstr("hello")));
  }
  EXPECT_EQ(ErrorOf([&] { Oob(stranger_, "error\n", "go away"); }), "");
  // Starting from 1 makes the write visible: the packet sets the flag in both cases, to 0 when a
  // stranger sends it and to 1 when the server does with the client active.
  clientConnections[0].fastRestartFromServer = 1;
  Oob(stranger_, "fastrestart");
  EXPECT_EQ(clientConnections[0].fastRestartFromServer, 0);
  CL_SetState(0, CA_ACTIVE);
  Oob(serverAddress_, "fastrestart");
  EXPECT_EQ(clientConnections[0].fastRestartFromServer, 1);
  CL_SetState(0, CA_SENDINGSTATS);

  PrintCapture capture;
  // The terminating zero is appended by hand, since building a std::string from a literal leaves
  // it out.
  Oob(serverAddress_, "print\n", std::string("from the server\n") + '\0');
  EXPECT_STREQ(clientConnections[0].serverMessage, "from the server\n");
  EXPECT_THAT(capture.Text(), HasSubstr("from the server\n"));
  EXPECT_EQ(ErrorOf([&] { Oob(serverAddress_, "error\n", std::string("EXE_SERVERISFULL") + '\0'); }),
            "1:EXE_SERVERISFULL");
}

// Echo is tried both before a connection exists and during one.
TEST_F(ClientConnection, EchoIsNeverAnswered) {
  Oob(serverAddress_, "echo reflected");
  ToSendingStats();
  Oob(serverAddress_, "echo reflected");
  for (const std::string &d : Sent(100)) EXPECT_THAT(d, Not(HasSubstr("reflected")));
}

TEST_F(ClientConnection, SequencedPacketsNeedAnAcknowledgementInsideTheReliableWindow) {
  ToSendingStats();
  client_connection_t &clc = clientConnections[0];
  // With 300 commands queued and a window of 128, the lowest acknowledgement accepted is 300 - 128
  // = 172. The records are written directly, so no commands have to be queued to get there.
  clc.reliableSequence = 300;
  clc.reliableAcknowledge = 290;
  int sequence = 1;
  // Builds a whole channel packet: a little-endian sequence number, the acknowledgement in the
  // same form, then the scrambled body. The sequence rises with each call, so a packet is not
  // refused as an old one and the outcome depends on the acknowledgement alone.
  auto channelPacket = [&](int ack) {
    std::string bytes(8, '\0');
    const int s = sequence++;
    for (int i = 0; i < 4; ++i) {
      bytes[i] = static_cast<char>(s >> (8 * i));
      bytes[4 + i] = static_cast<char>(ack >> (8 * i));
    }
    // A legible body (the end mark alone), scrambled as the server does for this sequence and
    // acknowledgement: the scramble undoes itself.
    uint8_t end = 12, coded[16];
    const int n = MSG_HuffmanCompress(1, &end, coded);
    // CL_Netchan_Decode works from the sequence and acknowledgement in the connection record, so
    // both are set to this packet's values while coding and then put back. Without putting them
    // back the record would already show the new sequence, and the test could not tell whether the
    // packet was read.
    const int keptSequence = clc.serverMessageSequence, keptAck = clc.reliableAcknowledge;
    clc.serverMessageSequence = s;
    clc.reliableAcknowledge = ack;
    CL_Netchan_Decode(coded, n);
    clc.serverMessageSequence = keptSequence;
    clc.reliableAcknowledge = keptAck;
    Packet(serverAddress_, bytes + std::string(reinterpret_cast<char *>(coded), static_cast<size_t>(n)));
  };
  struct Case {
    int ack;
    int acknowledgeAfter;
    bool read;
  };
  const Case cases[] = {
      {301, 290, false},  // a command never queued
      {171, 300, false},  // more than 128 behind: counts as received, the packet is dropped
      {172, 172, true},
      {300, 300, true},
      {-1, 300, false},
  };
  // The record carries over from case to case: 290 stays after the refused 301, becomes 300 after
  // 171, and goes back to 172 in the third case, since the window is measured from
  // reliableSequence and not from the previous acknowledgement.
  for (const Case &c : cases) {
    const int before = clc.serverMessageSequence;
    channelPacket(c.ack);
    EXPECT_EQ(clc.reliableAcknowledge, c.acknowledgeAfter) << c.ack;
    EXPECT_EQ(clc.serverMessageSequence != before, c.read) << c.ack;
  }
  // A packet of another port of the server's host is not the channel's.
  PrintCapture capture;
  vkfixture::QuerySocket other("127.0.0.1");
  net_address_t moved{};
  NET_StringToAdr(("127.0.0.1:" + std::to_string(other.Port())).c_str(), &moved);
  // Twelve bytes are enough to get past the runt check, so the address is what stops this packet.
  Packet(moved, std::string(12, '\x01'));
  EXPECT_THAT(capture.Text(), HasSubstr("sequenced packet without connection\n"));
}

TEST_F(ClientConnection, TimeoutsCountByStateAndPause) {
  const dvar_t *svPaused = Dvar_RegisterInt("sv_paused", 0, 0, 2, 0, "paused");
  struct Case {
    connstate_t state;
    bool paused;
    int silentMs;
    bool counts;
  };
  // The limits are 40000 ms of silence when active and 200000 ms in the other states listed, and
  // the silence must exceed them. A pause holds the count back in the active and primed states but
  // not while loading or connected.
  const Case cases[] = {
      {CA_ACTIVE, false, 40001, true},   {CA_ACTIVE, false, 40000, false},  {CA_ACTIVE, true, 40001, false},
      {CA_PRIMED, true, 200001, false},  {CA_LOADING, true, 200001, true},  {CA_CHALLENGING, false, 200001, true},
      {CA_LOADING, false, 190000, false}, {CA_CONNECTED, true, 200001, true},
  };
  for (const Case &c : cases) {
    clients[0].timeoutCount = 0;
    CL_SetState(0, c.state);
    Dvar_SetInt(cl_paused, c.paused ? 1 : 0);
    Dvar_SetInt(svPaused, c.paused ? 1 : 0);
    // A clock of 1000000 keeps lastPacketTime above zero for the longest silence in the table; a
    // value of 0 would mean that no packet has come yet.
    cls.realtime = 1000000;
    clientConnections[0].lastPacketTime = cls.realtime - c.silentMs;
    clientConnections[0].connectTime = cls.realtime;
    CL_CheckTimeout(0);
    EXPECT_EQ(clients[0].timeoutCount, c.counts ? 1 : 0) << c.state << " " << c.paused << " " << c.silentMs;
  }
  // Challenging without any answer never times out: the user cancels.
  CL_SetState(0, CA_CHALLENGING);
  clientConnections[0].lastPacketTime = 0;
  CL_CheckTimeout(0);
  EXPECT_EQ(clients[0].timeoutCount, 0);
}

// The client's clock runs round the int range (a fixed or scaled frame time takes it there in
// minutes): a connect near the range's end or past the wrap sends at once, and the resends and the
// disconnect notice's window count across the wrap as before it. The "at once" times read as times
// laid a wait of weeks ahead there, and the sanitizer reported the overflowed sums.
TEST_F(ClientConnection, ResendsAndTheDisconnectWindowCountAcrossTheClocksWrap) {
  // The request leaves at INT_MAX - 999. Adding 2000 ms wraps the clock to INT_MIN + 1000, and the
  // following 999 and 1 ms make up the 3000 ms to the resend, all on the negative side.
  cls.realtime = INT_MAX - 1000;
  Connect();
  Frame(1);
  ASSERT_THAT(Sent(), testing::ElementsAre(StartsWith("getchallenge 0 \"")));
  Frame(2000);
  EXPECT_LT(cls.realtime, 0) << "the clock has wrapped";
  Frame(999);
  EXPECT_TRUE(Sent(20).empty());
  Frame(1);
  EXPECT_THAT(Sent(), testing::ElementsAre(StartsWith("getchallenge 0 \"")));
  Oob(serverAddress_, "challengeResponse 1234");
  Frame(1);
  ASSERT_THAT(Sent(), testing::ElementsAre(StartsWith("connect \"")));
  // The clock is set back so that the connectResponse is stamped before the wrap and the 3000 ms
  // of the disconnect window run across it once more.
  cls.realtime = INT_MAX - 1000;
  Oob(serverAddress_, "connectResponse ");
  ASSERT_EQ(CL_State(0), CA_SENDINGSTATS);
  Frame(2999);
  EXPECT_EQ(ErrorOf([&] { Oob(serverAddress_, "disconnect"); }), "");
  Frame(1);
  EXPECT_EQ(ErrorOf([&] { Oob(serverAddress_, "disconnect"); }), "1:EXE_SERVER_DISCONNECTED");
}

// A time 3000 ms before this one lies on the other side of the wrap, near INT_MAX, so the
// difference to it has to be taken with wrapping arithmetic for the request to be due at once.
TEST_F(ClientConnection, AConnectPastTheClocksWrapSendsAtOnce) {
  cls.realtime = INT_MIN + 5;
  Connect();
  Frame(1);
  EXPECT_THAT(Sent(), testing::ElementsAre(StartsWith("getchallenge 0 \"")));
}

// A silent server times out past the clock's wrap too: a last packet after the wrap has a negative
// time, which read as "no packet yet", so the client waited for it for ever.
TEST_F(ClientConnection, TimeoutsCountAcrossTheClocksWrap) {
  struct Case {
    connstate_t state;
    int now, lastPacket;
    bool counts;
  };
  // Each pair straddles a limit by one millisecond. In the third row 20000 ms since the wrap,
  // 20000 before it and 1 for the step from INT_MAX to INT_MIN give 40001, which counts; the
  // fourth row gives 40000 and does not.
  const Case cases[] = {
      {CA_ACTIVE, INT_MIN + 50000, INT_MIN + 9999, true},    {CA_ACTIVE, INT_MIN + 50000, INT_MIN + 10000, false},
      {CA_ACTIVE, INT_MIN + 20000, INT_MAX - 20000, true},   {CA_ACTIVE, INT_MIN + 20000, INT_MAX - 19999, false},
      {CA_LOADING, INT_MIN + 300000, INT_MIN + 99999, true}, {CA_LOADING, INT_MIN + 300000, INT_MIN + 100000, false},
  };
  for (const Case &c : cases) {
    clients[0].timeoutCount = 0;
    CL_SetState(0, c.state);
    cls.realtime = c.now;
    clientConnections[0].lastPacketTime = c.lastPacket;
    CL_CheckTimeout(0);
    EXPECT_EQ(clients[0].timeoutCount, c.counts ? 1 : 0) << c.state << " " << c.now << " " << c.lastPacket;
  }
}

// 1000 / 30 gives 33 whole milliseconds for each frame, whatever time really passed: 5 and 500
// both advance the clock by 33, which makes 66 after two frames.
TEST_F(ClientConnection, AviDemoFramesAdvanceTheClockByFixedSteps) {
  Dvar_SetCommand("cl_avidemo", "30");
  const int before = cls.realtime;
  CL_PreFrame(5);
  EXPECT_EQ(cls.realtime - before, 33);
  CL_PreFrame(500);
  EXPECT_EQ(cls.realtime - before, 66);
  EXPECT_EQ(cls.frametime, 33);
}

TEST_F(ClientConnection, UserInfoChangesAreQueuedOnceConnecting) {
  ToSendingStats();
  const int before = clientConnections[0].reliableSequence;
  Dvar_SetCommand("name", "Renamed");
  // While paused the frame queues nothing, and Frame then clears the change flag, so the new name
  // does not go out by itself. The later change of "snaps" triggers one command, which carries the
  // full info and with it the name.
  Dvar_SetInt(cl_paused, 1);
  Frame(1);
  EXPECT_EQ(clientConnections[0].reliableSequence, before);
  Dvar_SetInt(cl_paused, 0);
  Dvar_SetCommand("snaps", "25");
  Frame(1);
  ASSERT_EQ(clientConnections[0].reliableSequence, before + 1);
  // The sequence is raised before the command is stored, so the newest command sits at the new
  // sequence number, masked to the ring.
  const std::string command = clientConnections[0].reliableCommands[(before + 1) & RELIABLE_MASK];
  EXPECT_THAT(command, StartsWith("userinfo \""));
  EXPECT_THAT(command, HasSubstr("\\name\\Renamed"));
}

TEST_F(ClientConnection, DisconnectSendsThreePacketsCarryingTheCommandAndClearsTheConnection) {
  ToSendingStats();
  Oob(serverAddress_, "statResponse 0");
  Sent(20);
  // The command ends by raising an error, here at level 3, which ErrorOf catches so that the test
  // can go on to look at what was sent.
  EXPECT_EQ(ErrorOf([] { Cmd_ExecuteSingleCommand(0, 0, "disconnect"); }), "3:PLATFORM_DISCONNECTED_FROM_SERVER");
  const std::vector<std::string> sent = Sent();
  ASSERT_EQ(sent.size(), 3u);
  for (const std::string &packet : sent) {
    // The channel header, the server id byte and the two acknowledgements, then the coded body.
    ASSERT_GT(packet.size(), 15u);
    uint8_t body[512];
    std::vector<uint8_t> coded(packet.begin() + 15, packet.end());
    // No server command was received: the body is scrambled with the key alone.
    uint8_t key = static_cast<uint8_t>(1234);
    for (uint8_t &b : coded) b ^= key;
    const int length = MSG_HuffmanDecompress(coded.data(), static_cast<int>(coded.size()), body, sizeof(body));
    msg_t msg;
    MSG_InitReadOnly(&msg, body, length);
    MSG_BeginReading(&msg);
    // The body opens with a 3-bit operation, where 2 introduces a client command, then comes the
    // command's number, then its text.
    EXPECT_EQ(MSG_ReadBits(&msg, 3), 2);
    MSG_ReadLong(&msg);
    char text[MAX_STRING_CHARS];
    MSG_ReadStringBuffer(&msg, text, sizeof(text));
    EXPECT_STREQ(text, "disconnect");
  }
  EXPECT_EQ(CL_State(0), CA_DISCONNECTED);
  EXPECT_EQ(clientConnections[0].reliableSequence, 0);
  EXPECT_THAT(SND_CallLog(), testing::Contains("reset"));
  EXPECT_THAT(SND_CallLog(), testing::Contains("reset listener 0"));
  // Disconnected: the command does nothing.
  EXPECT_EQ(ErrorOf([] { Cmd_ExecuteSingleCommand(0, 0, "disconnect"); }), "");
}

TEST_F(ClientConnection, ReliableCommandRingRefusesTheHundredTwentyNinthUnacknowledgedCommand) {
  // Nothing acknowledges these commands, so they fill the ring. The first goes to slot 1, since
  // the sequence is raised before storing, and the 128th wraps round to slot 0. One more would
  // overwrite a command the server may still need, so it is refused with an error.
  for (int i = 0; i < 128; ++i) CL_QueueReliableCommand(va("cmd %i", i));
  EXPECT_STREQ(clientConnections[0].reliableCommands[128 & RELIABLE_MASK], "cmd 127");
  EXPECT_EQ(ErrorOf([] { CL_QueueReliableCommand("one more"); }), "1:EXE_ERR_CLIENT_CMD_OVERFLOW");
}

TEST_F(ClientConnection, ForwardedCommandsNeedAConnection) {
  {
    PrintCapture capture;
    Cmd_ExecuteSingleCommand(0, 0, "say hello");
    EXPECT_THAT(capture.Text(), HasSubstr("Unknown command \"say\"\n"));
  }
  ToSendingStats();
  Oob(serverAddress_, "statResponse 0");
  const int before = clientConnections[0].reliableSequence;
  // The release of an unknown button queues nothing, so the three commands add two to the
  // sequence. The matching press is not forwarded either but reported as unknown.
  Cmd_ExecuteSingleCommand(0, 0, "-nosuchbutton");
  Cmd_ExecuteSingleCommand(0, 0, "score");
  Cmd_ExecuteSingleCommand(0, 0, "say hello there");
  ASSERT_EQ(clientConnections[0].reliableSequence, before + 2);
  EXPECT_STREQ(clientConnections[0].reliableCommands[(before + 1) & RELIABLE_MASK], "score");
  EXPECT_STREQ(clientConnections[0].reliableCommands[(before + 2) & RELIABLE_MASK], "say hello there");
  PrintCapture capture;
  Cmd_ExecuteSingleCommand(0, 0, "+nosuchbutton");
  EXPECT_THAT(capture.Text(), HasSubstr("Unknown command \"+nosuchbutton\"\n"));
}

TEST_F(ClientConnection, BadAddressAndUsageOfConnect) {
  PrintCapture capture;
  Cmd_ExecuteSingleCommand(0, 0, "connect");
  // The .invalid top-level domain is reserved and never resolves, so the result does not depend on
  // the machine's network.
  Cmd_ExecuteSingleCommand(0, 0, "connect no.such.host.invalid");
  const std::string text = capture.Text();
  EXPECT_THAT(text, HasSubstr("usage: connect [server]\n"));
  EXPECT_THAT(text, HasSubstr("Bad server address\n"));
  EXPECT_EQ(CL_State(0), CA_DISCONNECTED);
}

// A port above 32767 prints as itself, not as a negative number.
TEST_F(ClientConnection, TheResolvedAddressPrintsAHighPortWhole) {
  // Read as a signed 16-bit number, 57305 would print as -8231.
  PrintCapture capture;
  Cmd_ExecuteSingleCommand(0, 0, "connect 127.0.0.1:57305");
  EXPECT_THAT(capture.Text(), HasSubstr("127.0.0.1:57305 resolved to 127.0.0.1:57305\n"));
}

TEST_F(ClientConnection, LocalMapStartChallengesOverTheLoopbackInThatFrame) {
  // Packets left in the loopback queue would be read ahead of the one this test is after.
  NET_ClearLoopback();
  // No frame is run: the connect packet is already waiting for the server side when this returns.
  // The state goes straight to challenging, as the client asks its own server for no challenge.
  CL_MapLoading();
  EXPECT_EQ(CL_State(0), CA_CHALLENGING);
  EXPECT_STREQ(cls.servername, "localhost");
  EXPECT_EQ(clientConnections[0].serverAddress.type, NA_LOOPBACK);
  EXPECT_EQ(clientConnections[0].connectTime, cls.realtime);  // sent at once from -3000
  net_address_t from{};
  uint8_t data[MAX_MSGLEN];
  msg_t msg;
  MSG_Init(&msg, data, sizeof(data));
  ASSERT_TRUE(NET_GetLoopPacket(NS_SERVER, &from, &msg));
  EXPECT_EQ(std::string(reinterpret_cast<char *>(data) + 4, 9), "connect \"");
}

// ---- voice ----

class ClientVoice : public ClientConnection {
 protected:
  void SetUp() override {
    // The base set-up must come first, since it resets the records that the following lines fill.
    // The active state is forced because no game data is exchanged here, and the closing Sent
    // drops whatever the handshake left in the socket.
    ClientConnection::SetUp();
    ToSendingStats();
    Dvar_RegisterBool("sv_voice", true, 0, "voice");
    CL_SetState(0, CA_ACTIVE);
    Dvar_SetBool(cl_talking, true);
    Sent(20);
  }
  // The frames of a client "v" packet as the server's voice reader takes them.
  static std::vector<std::string> ReadVoice(const std::string &packet, int *qport) {
    // Reads the "v" line, the 16-bit qport, a count byte and then a size byte and data for each
    // frame. A bad size or a short packet breaks the loop, and the count comparison at the end
    // then fails, as does the check for leftover bytes if the packet is longer than its frames.
    std::vector<uint8_t> bytes(packet.begin(), packet.end());
    msg_t msg;
    MSG_InitReadOnly(&msg, bytes.data(), static_cast<int>(bytes.size()));
    MSG_BeginReading(&msg);
    char line[MAX_STRING_CHARS];
    MSG_ReadStringLine(&msg, line);
    EXPECT_STREQ(line, "v");
    *qport = MSG_ReadShort(&msg) & 0xFFFF;
    const int count = MSG_ReadByte(&msg);
    std::vector<std::string> frames;
    for (int i = 0; i < count; ++i) {
      const int size = MSG_ReadByte(&msg);
      if (msg.overflowed || size < 1 || size > 255) break;
      std::string frame(static_cast<size_t>(size), '\0');
      MSG_ReadData(&msg, frame.data(), size);
      if (msg.overflowed) break;
      frames.push_back(frame);
    }
    EXPECT_EQ(MSG_BytesLeft(&msg), 0);
    EXPECT_EQ(static_cast<int>(frames.size()), count);
    return frames;
  }
};

TEST_F(ClientVoice, QueuedFramesLeaveInOnePacketTheServerReads) {
  const uint8_t a[3] = {1, 2, 3}, b[2] = {9, 8};
  // Voice is timed by the system clock and not by cls.realtime. A last send of "now" holds the two
  // frames in the queue, and moving it back by 200 ms makes the packet due without waiting.
  clVoice.lastVoiceSendTime = Sys_Milliseconds();
  CL_QueueVoicePacket(a, 3);
  CL_QueueVoicePacket(b, 2);
  EXPECT_EQ(clVoice.count, 2);
  EXPECT_TRUE(Sent(20).empty());
  clVoice.lastVoiceSendTime -= 200;
  CL_VoiceSendFrame();
  const std::vector<std::string> sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  int qport = 0;
  EXPECT_THAT(ReadVoice(sent[0], &qport), testing::ElementsAre(std::string("\x01\x02\x03", 3), "\x09\x08"));
  EXPECT_EQ(qport, Netchan_GetQPort() & 0xFFFF);
  EXPECT_EQ(clVoice.count, 0);
}

TEST_F(ClientVoice, APacketCarriesTheFramesThatFitWithAMatchingCount) {
  clVoice.lastVoiceSendTime = Sys_Milliseconds();
  std::vector<uint8_t> frame(255, 0x5A);
  // With its size byte a frame takes 256 bytes. Seven take 1792; eight would take all 2048 and
  // leave no room for the header. The test makes no call to CL_VoiceSendFrame, so the packet is
  // sent from within CL_QueueVoicePacket once enough has piled up.
  for (int i = 0; i < 10; ++i) CL_QueueVoicePacket(frame.data(), 255);
  const std::vector<std::string> sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  int qport = 0;
  EXPECT_EQ(ReadVoice(sent[0], &qport).size(), 7u);  // 2048 bytes hold seven frames of 255
}

TEST_F(ClientVoice, OversizedFramesAndAPoorRateSendNothing) {
  std::vector<uint8_t> frame(300, 1);
  // A frame's size travels in one byte, so 255 is the largest, and 0 is refused as well.
  CL_QueueVoicePacket(frame.data(), 256);
  CL_QueueVoicePacket(frame.data(), 300);
  CL_QueueVoicePacket(frame.data(), 0);
  EXPECT_EQ(clVoice.count, 0);
  // One below the lowest rate that may send voice: the frame is neither sent nor kept, so nothing
  // old goes out when the rate rises. At 5000 queueing alone sends it, as the last send is long
  // past.
  Dvar_SetCommand("rate", "4999");
  clVoice.lastVoiceSendTime -= 1000;
  CL_QueueVoicePacket(frame.data(), 10);
  CL_VoiceSendFrame();
  EXPECT_EQ(clVoice.count, 0);
  EXPECT_TRUE(Sent(50).empty());
  Dvar_SetCommand("rate", "5000");
  clVoice.lastVoiceSendTime -= 1000;
  CL_QueueVoicePacket(frame.data(), 10);
  EXPECT_EQ(Sent().size(), 1u);
}

TEST_F(ClientVoice, ServerVoicePacketsPlayTheirValidFrames) {
  auto frame = [](int talker, int length, char fill) {
    return std::string(1, static_cast<char>(talker)) + std::string(1, static_cast<char>(length)) +
           std::string(static_cast<size_t>(length), fill);
  };
  struct Case {
    std::string body;
    std::vector<std::string> played;
  };
  // Frames are played as they are read, and the first invalid one ends the packet: in the fourth
  // row talker 1 is heard, talker 64 is out of range, and the valid frame of talker 2 behind it is
  // not reached. A count of 0 or 41 discards the whole packet. The log lines give talker, length
  // and the fill byte, so 'a' shows as 97.
  const Case cases[] = {
      {std::string(1, '\x02') + frame(3, 4, 'a') + frame(5, 2, 'b'), {"voice 3 4 97", "voice 5 2 98"}},
      {std::string(1, '\x29') + frame(3, 4, 'a'), {}},                            // count 41
      {std::string(1, '\x00') + frame(3, 4, 'a'), {}},                            // count 0
      {std::string(1, '\x03') + frame(1, 1, 'c') + frame(64, 2, 'd') + frame(2, 1, 'e'), {"voice 1 1 99"}},
      {std::string(1, '\x02') + frame(1, 1, 'c') + frame(2, 0, 'x'), {"voice 1 1 99"}},
      {std::string(1, '\x02') + frame(1, 1, 'c') + std::string("\x02\x09zz", 4), {"voice 1 1 99"}},
      {std::string(1, '\x02') + frame(1, 1, 'c') + std::string("\x02", 1), {"voice 1 1 99"}},
  };
  for (const Case &c : cases) {
    SND_ClearCallLog();
    Oob(serverAddress_, std::string("v\n") + c.body);
    std::vector<std::string> played;
    for (const std::string &line : SND_CallLog())
      if (line.rfind("voice ", 0) == 0) played.push_back(line);
    EXPECT_EQ(played, c.played) << c.body.size();
  }
  EXPECT_TRUE(CL_IsRecentMark(1));
  EXPECT_FALSE(CL_IsRecentMark(9));
  // A stranger's voice is never played; a muted talker neither.
  SND_ClearCallLog();
  // The log is cleared first and both packets are well formed, so an empty log means that the
  // sender check and the mute each held back a frame that would otherwise play.
  Oob(stranger_, std::string("v\n") + std::string(1, '\x01') + frame(6, 1, 'z'));
  cls.talkerMuted[7] = 1;
  Oob(serverAddress_, std::string("v\n") + std::string(1, '\x01') + frame(7, 1, 'z'));
  EXPECT_TRUE(SND_CallLog().empty());
}

}  // namespace
