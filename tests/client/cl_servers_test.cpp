// The server browser against the test's own UDP sockets as game servers: the local-network scan on
// a loopback broadcast address and ports of the test's own, the ping step and its tail, the info
// and status replies, the session search's throttle and results, and the ping, serverstatus, rcon
// and showip commands.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "client/client.h"
#include "client/client_test_support.h"
#include "fixtures/join_fixture.h"
#include "fixtures/net_fixture.h"
#include "fixtures/print_capture.h"
#include "sys/sys_public.h"
#include "universal/universal_public.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// The browser's clock in milliseconds, which reaches the client through FakeNow. Tests move it by
// assignment, so a ten second wait costs no real time; socket waits still run on real time.
int g_now = 1000;
int FakeNow() { return g_now; }

// A game server stand-in on every interface (so that a loopback broadcast reaches it).
class Responder {
 public:
  // A failed bind still leaves an object behind, with ok() false. The caller has to check it
  // before it counts on the port.
  explicit Responder(int port) : port_(port), fd_(vkfixture::BindUdpSocket(port)) {}
  // The object owns its descriptor, and a copy would close it a second time, so the fixture keeps
  // responders behind unique_ptr.
  ~Responder() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  int port() const { return port_; }
  // Every datagram arriving until quietMs pass without one; the sender of the last is kept.
  std::vector<std::string> Received(int quietMs = 100) {
    std::vector<std::string> out;
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      // The wait starts again for each datagram, so quietMs bounds the gap between two of them and
      // not the whole call.
      if (poll(&p, 1, quietMs) <= 0) break;
      char buf[4096];
      // recvfrom overwrites the length, so it is set afresh on each pass.
      socklen_t length = sizeof(from_);
      const ssize_t n = recvfrom(fd_, buf, sizeof(buf), 0, reinterpret_cast<sockaddr *>(&from_), &length);
      if (n < 0) break;
      // Built from the byte count and not as a C string, so a zero byte inside the datagram is
      // kept.
      out.emplace_back(buf, static_cast<size_t>(n));
    }
    return out;
  }
  // Answers the sender that Received last stored, so Received must have taken at least one
  // datagram first; until then from_ is all zero. The four 0xff bytes mark a connectionless
  // packet.
  void Reply(const std::string &text) {
    const std::string bytes = std::string(4, '\xff') + text;
    sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&from_), sizeof(from_));
  }

 private:
  int port_;
  int fd_ = -1;
  sockaddr_in from_{};
};

const std::string kGetInfoPacket = std::string(4, '\xff') + "getinfo xxx";

// Builds the reply a game server gives to getinfo: the command word, a newline, then keys and
// values parted by backslashes. With debug_protocol empty the client takes protocol 100, the
// default here; tests pass another one to be refused.
std::string Info(const std::string &host, const std::string &protocol = "100") {
  return "infoResponse\n\\protocol\\" + protocol + "\\hostname\\" + host +
         "\\mapname\\mp_demo\\gametype\\tdm\\clients\\3\\sv_maxclients\\12\\hw\\2\\voice\\1";
}

net_address_t Adr(const std::string &text) {
  net_address_t a{};
  // EXPECT and not ASSERT, because a function that returns a value cannot use ASSERT. Text that
  // does not parse fails the test, yet the address is still returned.
  EXPECT_TRUE(NET_StringToAdr(text.c_str(), &a)) << text;
  return a;
}

class ServerBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    InitClientTestNetwork();
    Dvar_SetCommand("developer", "1");
    ResetClientRecords();
    CL_InitOnce();
    ResetClientDvars();
    CL_Init();
    // g_now outlives each test, and some leave it close to the ends of the int range, so every
    // test starts again from 1000.
    g_now = 1000;
    CL_SetBrowserClock(FakeNow);
  }
  // The clock, the broadcast target, the browser's lists and the client records are global, so
  // whatever a test changed there would otherwise reach the next one.
  void TearDown() override {
    CL_SetBrowserClock(nullptr);
    NET_ResetBroadcastTarget();
    CL_ResetServerBrowser();
    ResetClientRecords();
    NET_Shutdown();
  }
  // Runs one console line and returns what was printed meanwhile. The capture lives only for this
  // call, so each result holds the text of its own command.
  std::string Run(const std::string &line) {
    PrintCapture capture;
    Cmd_ExecuteSingleCommand(0, 0, line.c_str());
    return capture.Text();
  }
  // Hands every datagram that reached the client to its packet handler; what it printed.
  std::string Pump(int waitMs = 150) {
    PrintCapture capture;
    // Counts quiet time in steps of 10 ms of real time, not of g_now. With 150 and no traffic it
    // makes 15 passes; a datagram starts the count again, so late replies are still taken.
    for (int quiet = 0; quiet < waitMs; quiet += 10) {
      uint8_t data[MAX_MSGLEN];
      msg_t msg;
      MSG_Init(&msg, data, sizeof(data));
      net_address_t from;
      bool any = false;
      while (NET_GetPacket(&from, &msg)) {
        CL_ProcessPacket(from, &msg, 0);
        // The same message and buffer serve every packet, so they are set up again before the next
        // read.
        MSG_Init(&msg, data, sizeof(data));
        any = true;
      }
      if (any) quiet = 0;
      usleep(10 * 1000);
    }
    return capture.Text();
  }
  // Hands a connectionless packet straight to the packet handler, past the sockets. A test can so
  // speak for any address, even one where nothing listens, and needs no Pump.
  void Oob(net_address_t from, const std::string &text) {
    std::string bytes = std::string(4, '\xff') + text;
    std::vector<uint8_t> data(bytes.begin(), bytes.end());
    // Leaves 16 spare bytes behind the text, so the buffer is larger than the message; cursize
    // below is what tells where the message ends.
    data.resize(bytes.size() + 16);
    msg_t msg;
    MSG_Init(&msg, data.data(), static_cast<int>(data.size()));
    msg.cursize = static_cast<int>(bytes.size());
    CL_ProcessPacket(from, &msg, 0);
  }
  // Four responders on consecutive ports, the scan pointed at them through 127.255.255.255.
  bool StartResponders() {
    // FreeUdpPort gives a single port, and one of the three after it may be taken, so the whole
    // row is tried up to 20 times with a new base.
    for (int attempt = 0; attempt < 20; ++attempt) {
      const int base = vkfixture::FreeUdpPort();
      // The upper bound keeps base + 3 within the 65535 ports there are.
      if (base <= 0 || base > 65000) continue;
      // Destroys the responders of a failed attempt, which closes their sockets before new ones
      // are bound.
      responders_.clear();
      for (int i = 0; i < 4; ++i) responders_.push_back(std::make_unique<Responder>(base + i));
      bool all = true;
      for (const auto &r : responders_) all = all && r->ok();
      if (!all) continue;
      const uint8_t broadcast[4] = {127, 255, 255, 255};
      NET_SetBroadcastTarget(broadcast, base);
      return true;
    }
    return false;
  }
  // Fills the local list with count visible, unpinged servers.
  void LocalServers(int count) {
    // Writes the list directly instead of going through replies. Every server gets a port of its
    // own, 20000, 20001 and so on, so an address matches just one entry.
    for (int i = 0; i < count; ++i) {
      server_info_t &s = clBrowser.localServers[i];
      CL_InitServerInfo(&s, Adr("127.0.0.1:" + std::to_string(20000 + i)));
    }
    clBrowser.numLocalServers = count;
  }
  std::vector<std::unique_ptr<Responder>> responders_;
};

TEST_F(ServerBrowser, LocalScanSendsEightGetinfoPacketsTwoPerPortAndKeepsTheVisibleFlags) {
  ASSERT_TRUE(StartResponders());
  // Entries 3 and 4 get different flags, and entry 3 a ping, so the checks below can tell a kept
  // flag from a cleared record.
  clBrowser.localServers[3].visible = 1;
  clBrowser.localServers[4].visible = 0;
  clBrowser.localServers[3].ping = 50;
  clBrowser.numLocalServers = 5;
  const std::string out = Run("localservers");
  EXPECT_THAT(out, HasSubstr("Scanning for servers on the local network...\n"));
  // Four ports with two packets each make the eight. Received also waits out a quiet spell, so a
  // third packet arriving within it would fail the match.
  for (const auto &r : responders_)
    EXPECT_THAT(r->Received(), ElementsAre(kGetInfoPacket, kGetInfoPacket)) << "port " << r->port();
  EXPECT_EQ(clBrowser.numLocalServers, 0);
  EXPECT_EQ(clBrowser.currentSource, AS_LOCAL);
  // The scan sets the count to 0 and clears the ping, yet the visible flags stay in their slots
  // for the servers that will be listed there next.
  EXPECT_EQ(clBrowser.localServers[3].visible, 1);
  EXPECT_EQ(clBrowser.localServers[4].visible, 0);
  EXPECT_EQ(clBrowser.localServers[3].ping, 0);
}

TEST_F(ServerBrowser, ScanRepliesListTheServersAndThePingStepFillsTheirInfoAndPing) {
  ASSERT_TRUE(StartResponders());
  // Set before the scan, which keeps the flags. The ping step passes over servers that are not
  // visible.
  CL_SetServerVisibility(-1, AS_LOCAL, 1);
  Run("localservers");
  // Draining does two jobs: it stores the client's address for Reply, and it takes the scan's own
  // requests away, so that the later Received calls see the ping step's packets alone.
  responders_[0]->Received();
  responders_[1]->Received();
  responders_[0]->Reply(Info("First"));
  responders_[1]->Reply(Info("Second"));
  Pump();
  ASSERT_EQ(clBrowser.numLocalServers, 2);
  for (int i = 0; i < 2; ++i) {
    // The scan's reply only lists a server. Its ping stays -1 until the ping step has sent a
    // request that can be timed.
    EXPECT_EQ(clBrowser.localServers[i].ping, -1);
    EXPECT_EQ(clBrowser.localServers[i].netType, NA_IP);
  }
  // The second copy of the broadcast brings the same servers again: none is listed twice.
  responders_[0]->Reply(Info("First"));
  Pump();
  EXPECT_EQ(clBrowser.numLocalServers, 2);

  EXPECT_TRUE(CL_UpdateServerPings(AS_LOCAL));
  EXPECT_THAT(responders_[0]->Received(), ElementsAre(std::string(4, '\xff') + "getinfo xxx"));
  EXPECT_THAT(responders_[1]->Received(), ElementsAre(std::string(4, '\xff') + "getinfo xxx"));
  // The ping comes from the browser's clock, so this step makes it exactly 37, however long the
  // sockets take.
  g_now += 37;
  responders_[0]->Reply(Info("First"));
  responders_[1]->Reply(Info("Second"));
  Pump();
  char first[MAX_INFO_STRING], second[MAX_INFO_STRING];
  CL_GetServerInfoString(AS_LOCAL, 0, first, sizeof(first));
  CL_GetServerInfoString(AS_LOCAL, 1, second, sizeof(second));
  // The two replies come from different sockets, so either order in the list is accepted.
  const std::string names = std::string(Info_ValueForKey(first, "hostname")) + "," + Info_ValueForKey(second, "hostname");
  EXPECT_TRUE(names == "First,Second" || names == "Second,First") << names;
  for (const char *info : {first, second}) {
    EXPECT_STREQ(Info_ValueForKey(info, "mapname"), "mp_demo");
    EXPECT_STREQ(Info_ValueForKey(info, "gametype"), "tdm");
    EXPECT_STREQ(Info_ValueForKey(info, "clients"), "3");
    EXPECT_STREQ(Info_ValueForKey(info, "sv_maxclients"), "12");
    EXPECT_STREQ(Info_ValueForKey(info, "ping"), "37");
  }
}

TEST_F(ServerBrowser, PingStepsOfFiveFiveAndTwoForTwelveServersThenTheRotationWraps) {
  LocalServers(12);
  Dvar_SetIntByName("cl_maxppf", 5);
  struct step_t {
    int sent;
    int rotationAfter;
  };
  // Twelve servers at five a step go out as 5 + 5 + 2. The rotation moves on by five after each
  // full step, and the short third step leaves it at 10.
  const step_t steps[] = {{5, 5}, {5, 10}, {2, 10}};
  for (const step_t &step : steps) {
    const int before = clBrowser.pingsSent;
    EXPECT_TRUE(CL_UpdateServerPings(AS_LOCAL));
    EXPECT_EQ(clBrowser.pingsSent - before, step.sent);
    EXPECT_EQ(clBrowser.pingRotation, step.rotationAfter);
  }
  // All twelve carry the clock's value, and the steps sent twelve in total, so each server was
  // asked exactly once.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(clBrowser.localServers[i].pingSendTime, 1000) << i;
  // Nothing more to send: the refresh goes on for 2000 ms after the last request, answered or not.
  for (int i = 0; i < 12; ++i) CL_SetServerInfo(&clBrowser.localServers[i], nullptr, 30);
  // One server is put back to unanswered, to show that the refresh ends by time and does not wait
  // for it.
  clBrowser.localServers[0].ping = -1;
  // The last requests went out at 1000, so 2999 is 1999 ms later and still refreshing, while 3000
  // is the full 2000 ms and ends it.
  g_now = 2999;
  EXPECT_TRUE(CL_UpdateServerPings(AS_LOCAL));
  EXPECT_EQ(clBrowser.pingsSent, 12);
  g_now = 3000;
  EXPECT_FALSE(CL_UpdateServerPings(AS_LOCAL));
}

TEST_F(ServerBrowser, PingStepNeedsTheDisconnectedStateAVisibleServerAndASource) {
  LocalServers(3);
  clBrowser.localServers[1].visible = 0;
  // 7 stands for a source that does not exist, and the favorites list is empty; both give false
  // with nothing sent.
  EXPECT_FALSE(CL_UpdateServerPings(7));
  EXPECT_FALSE(CL_UpdateServerPings(AS_FAVORITES));
  CL_SetState(0, CA_CONNECTING);
  EXPECT_FALSE(CL_UpdateServerPings(AS_LOCAL));
  EXPECT_EQ(clBrowser.pingsSent, 0);
  CL_SetState(0, CA_DISCONNECTED);
  EXPECT_TRUE(CL_UpdateServerPings(AS_LOCAL));
  // Two of the three servers are asked. The hidden one keeps a send time of 0.
  EXPECT_EQ(clBrowser.pingsSent, 2);
  EXPECT_EQ(clBrowser.localServers[1].pingSendTime, 0);
}

TEST_F(ServerBrowser, InfoRepliesOfAnotherProtocolAreRefusedUnlessTheDebugProtocolNamesIt) {
  struct row_t {
    const char *debugProtocol;
    const char *protocol;
    bool accepted;
  };
  // The fourth row shows that a debug protocol replaces 100 instead of adding to it. The last
  // shows that an empty protocol is refused even though it equals the empty dvar.
  const row_t rows[] = {{"", "99", false}, {"", "100", true}, {"99", "99", true}, {"99", "100", false}, {"", "", false}};
  Dvar_RegisterString("debug_protocol", "", 0, "test");
  for (const row_t &row : rows) {
    // Empties the list for each row, so a count of 1 can only come from this row's reply.
    CL_ResetServerBrowser();
    Dvar_SetStringByName("debug_protocol", row.debugProtocol);
    PrintCapture capture;
    Oob(Adr("127.0.0.1:30001"), Info("Host", row.protocol));
    EXPECT_EQ(clBrowser.numLocalServers, row.accepted ? 1 : 0) << row.debugProtocol << "/" << row.protocol;
    EXPECT_EQ(capture.Text().find("Different protocol info packet: ") != std::string::npos, !row.accepted);
  }
  // The dvar outlives the test, and a protocol left in it would make later tests refuse their
  // replies.
  Dvar_SetStringByName("debug_protocol", "");
}

TEST_F(ServerBrowser, The129thLocalServerIsDroppedWithItsTextAndTheTextIsBounded) {
  // Fills the list to its limit through the normal reply path, one new address per reply.
  for (int i = 0; i < MAX_OTHER_SERVERS; ++i) Oob(Adr("127.0.0.1:" + std::to_string(31000 + i)), Info("H"));
  ASSERT_EQ(clBrowser.numLocalServers, MAX_OTHER_SERVERS);
  PrintCapture capture;
  Oob(Adr("127.0.0.1:32000"), Info("Late"));
  EXPECT_THAT(capture.Text(), HasSubstr("MAX_OTHER_SERVERS hit, dropping infoResponse\n"));
  // The clock stands still, so all these replies fall into one print window. Of 101 dropped
  // replies and 100 of another protocol, at most eight lines of each kind may print.
  for (int i = 0; i < 100; ++i) Oob(Adr("127.0.0.1:" + std::to_string(32001 + i)), Info("Flood"));
  for (int i = 0; i < 100; ++i) Oob(Adr("127.0.0.1:" + std::to_string(32001 + i)), Info("Flood", "7"));
  const std::string out = capture.Text();
  EXPECT_LE(vkfixture::CountOccurrences(out, "MAX_OTHER_SERVERS hit"), 8);
  EXPECT_LE(vkfixture::CountOccurrences(out, "Different protocol info packet"), 8);
  EXPECT_EQ(clBrowser.numLocalServers, MAX_OTHER_SERVERS);
}

TEST_F(ServerBrowser, InfoFromAServerNotPingedOrWithANegativePingStoresNothing) {
  LocalServers(1);
  clBrowser.currentSource = AS_LOCAL;
  const net_address_t a = clBrowser.localServers[0].adr;
  Oob(a, Info("Unasked"));
  EXPECT_EQ(clBrowser.localServers[0].infoReceived, 0);
  // A send time 5 ms ahead of the clock would give a ping of -5, so the reply is ignored.
  clBrowser.localServers[0].pingSendTime = g_now + 5;
  Oob(a, Info("Early"));
  EXPECT_EQ(clBrowser.localServers[0].infoReceived, 0);
  // Sent at 988 and answered at 1000, which gives the ping of 12.
  clBrowser.localServers[0].pingSendTime = g_now - 12;
  Oob(a, Info("Right"));
  EXPECT_EQ(clBrowser.localServers[0].ping, 12);
  EXPECT_STREQ(clBrowser.localServers[0].hostName, "Right");
}

// A send time from the cache file may be any int, and the browser's clock wraps: the times are
// compared round the int range, a reply's ping too.
TEST_F(ServerBrowser, SendTimesAcrossTheIntRangeCompareRoundIt) {
  LocalServers(2);
  clBrowser.currentSource = AS_LOCAL;
  // Sent 2000 ms before the clock's wrap and 5 ms after it: the later one holds the refresh.
  clBrowser.localServers[0].pingSendTime = INT_MAX - 1999;
  clBrowser.localServers[1].pingSendTime = INT_MIN + 5;
  g_now = INT_MIN + 5;
  EXPECT_TRUE(CL_UpdateServerPings(AS_LOCAL));
  EXPECT_EQ(clBrowser.pingsSent, 0);
  // 1999 ms after the later request, so the refresh still runs; one millisecond on, it is over.
  g_now = INT_MIN + 2004;
  EXPECT_TRUE(CL_UpdateServerPings(AS_LOCAL));
  g_now = INT_MIN + 2005;
  EXPECT_FALSE(CL_UpdateServerPings(AS_LOCAL));
  // A reply after the wrap to a request before it.
  Oob(clBrowser.localServers[0].adr, Info("Across"));
  // 1999 ms up to INT_MAX, one for the step to INT_MIN and 2005 after it make 4005.
  EXPECT_EQ(clBrowser.localServers[0].ping, 4005);
  // A request just after the wrap, a reply just before it: the reply is early.
  clBrowser.localServers[1].pingSendTime = INT_MIN + 10;
  // The clock is now 21 ms before the send time, though as plain ints it is far greater. Only the
  // wrapped difference shows the reply to be early.
  g_now = INT_MAX - 10;
  Oob(clBrowser.localServers[1].adr, Info("Early"));
  EXPECT_EQ(clBrowser.localServers[1].infoReceived, 0);
}

// The browser's clock wraps round the int range: the remote print windows, the session search's
// throttle, the status query's resend and a ping slot's age count across the wrap as before it,
// where their differences overflowed.
TEST_F(ServerBrowser, TheBrowsersWaitsRunAcrossTheClocksWrap) {
  g_now = INT_MAX - 1000;
  // One window lets eight lines of a kind through, and the ninth is refused until 5000 ms have
  // passed since the window began.
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(CL_RemotePrintAllowed(CL_REMOTE_PRINT_PROTOCOL));
  EXPECT_FALSE(CL_RemotePrintAllowed(CL_REMOTE_PRINT_PROTOCOL));
  g_now = INT_MIN + 3998;  // 4999 ms on
  EXPECT_FALSE(CL_RemotePrintAllowed(CL_REMOTE_PRINT_PROTOCOL));
  g_now = INT_MIN + 3999;  // the next window
  EXPECT_TRUE(CL_RemotePrintAllowed(CL_REMOTE_PRINT_PROTOCOL));

  g_now = INT_MAX - 5000;
  EXPECT_THAT(Run("globalservers 0 100 full empty"), HasSubstr("Contacting Quillnet..\n"));
  g_now = INT_MIN + 3000;  // 8001 ms on
  EXPECT_THAT(Run("globalservers 0 100 full empty"), HasSubstr("Throttled session request - wait 10 seconds\n"));

  vkfixture::QuerySocket server("127.0.0.1");
  const std::string address = "127.0.0.1:" + std::to_string(server.Port());
  char buffer[64];
  CL_RequestServerStatus(nullptr, nullptr, 0);
  g_now = INT_MAX - 100;
  EXPECT_EQ(CL_RequestServerStatus(address.c_str(), buffer, sizeof(buffer)), 0);
  EXPECT_EQ(server.Receive(500), "getstatus");
  g_now = INT_MIN + 500;  // 601 ms on
  EXPECT_EQ(CL_RequestServerStatus(address.c_str(), buffer, sizeof(buffer)), 0);
  EXPECT_EQ(server.Receive(100), "");
  // 750 ms is the age at which an unanswered status query is sent again; at 601 ms the call above
  // sent nothing.
  g_now = INT_MIN + 649;  // 750 ms on
  EXPECT_EQ(CL_RequestServerStatus(address.c_str(), buffer, sizeof(buffer)), 0);
  EXPECT_EQ(server.Receive(500), "getstatus");

  g_now = INT_MAX - 100;
  Run("ping " + address);
  g_now = INT_MIN + 500;  // past a slot's 500 ms: the first slot is free again
  Run("ping " + address);
  EXPECT_EQ(clBrowser.pings[0].sendTime, INT_MIN + 500);
  // The second slot is still unused, so the second ping took over the first slot instead of
  // opening another.
  EXPECT_EQ(clBrowser.pings[1].adr.port, 0);
}

// A ping below 1 means no reply yet to the menus, which list only servers that answered: a reply
// in the millisecond of its request still answers.
TEST_F(ServerBrowser, AReplyInTheMillisecondOfItsRequestIsAPingOfOne) {
  LocalServers(1);
  clBrowser.currentSource = AS_LOCAL;
  const net_address_t a = clBrowser.localServers[0].adr;
  clBrowser.localServers[0].pingSendTime = g_now;
  Oob(a, Info("Near"));
  // The difference is 0 here and is stored as 1, so the server does not look unanswered.
  EXPECT_EQ(clBrowser.localServers[0].infoReceived, 1);
  EXPECT_EQ(clBrowser.localServers[0].ping, 1);
  EXPECT_EQ(CL_GetServerPing(0, AS_LOCAL), 1);
  char info[MAX_INFO_STRING];
  CL_GetServerInfoString(AS_LOCAL, 0, info, sizeof(info));
  EXPECT_STREQ(Info_ValueForKey(info, "ping"), "1");
}

TEST_F(ServerBrowser, InfoIsStoredInEveryListHoldingTheAddress) {
  const net_address_t a = Adr("127.0.0.1:30500");
  // Slot 4 is the last of five with the others left blank, so the lookup has to go through to the
  // end of the list.
  CL_InitServerInfo(&clBrowser.favoriteServers[4], a);
  clBrowser.numFavoriteServers = 5;
  CL_InitServerInfo(&clBrowser.globalServers[0], Adr("127.0.0.1:30400"));
  CL_InitServerInfo(&clBrowser.globalServers[1], a);
  // The address is listed twice on purpose: a reply has to reach both copies.
  CL_InitServerInfo(&clBrowser.globalServers[2], a);
  clBrowser.numGlobalServers = 3;
  CL_SortServersByAddress(clBrowser.globalServers, 3);
  clBrowser.currentSource = AS_GLOBAL;
  // The sort may have moved the entries, so the index is asked for and not assumed.
  const int index = CL_FindServerIndexByAddress(AS_GLOBAL, a);
  ASSERT_GE(index, 0);
  // Only this one entry has a request to time. The favorite and the second copy get the same ping
  // of 40 through it.
  clBrowser.globalServers[index].pingSendTime = g_now - 40;
  Oob(a, Info("Shared"));
  EXPECT_STREQ(clBrowser.favoriteServers[4].hostName, "Shared");
  EXPECT_EQ(clBrowser.favoriteServers[4].ping, 40);
  int named = 0;
  // strcmp gives 0 on a match, so the negation adds one for each entry with the name; the server
  // at the other address must stay out of the count.
  for (int i = 0; i < 3; ++i) named += !strcmp(clBrowser.globalServers[i].hostName, "Shared");
  EXPECT_EQ(named, 2);
}

TEST_F(ServerBrowser, SessionSearchesWithinTenSecondsAreThrottled) {
  struct row_t {
    int now;
    bool proceeds;
  };
  // A refused search restarts the wait as well. 14999 is 13999 ms after the search that went
  // through, but 9999 ms after the refused one at 5000, so it is refused; 25000 is 10001 ms after
  // that one and goes through.
  const row_t rows[] = {{1000, true}, {5000, false}, {14999, false}, {25000, true}, {26000, false}};
  for (const row_t &row : rows) {
    g_now = row.now;
    // Set before each search, to show that a throttled one clears it while one that proceeds
    // leaves it set.
    clBrowser.refreshing = 1;
    const std::string out = Run("globalservers 0 100 full empty");
    EXPECT_EQ(out.find("Contacting Quillnet..\n") != std::string::npos, row.proceeds) << row.now << out;
    EXPECT_EQ(out.find("Throttled session request - wait 10 seconds\n") != std::string::npos, !row.proceeds);
    EXPECT_EQ(out.find("Less than 10 seconds since last CL_MP_FindSessions() call, ignoring!\n") != std::string::npos,
              !row.proceeds);
    EXPECT_EQ(clBrowser.refreshing, row.proceeds ? 1 : 0);
  }
  g_now = 60000;
  EXPECT_THAT(Run("globalservers 0"), HasSubstr("usage: globalservers <master# 0-1> <protocol> [keywords]\n"));
}

TEST_F(ServerBrowser, SessionResultsAreParsedSortedAndKnownServersAreRepinged) {
  session_search_result_t result{};
  // The higher address is added first, so the list comes out in order only if it is sorted.
  const uint8_t a[4] = {10, 0, 0, 9}, b[4] = {10, 0, 0, 1};
  CL_AppendSessionAddress(&result, a, 28960);
  CL_AppendSessionAddress(&result, b, 28961);
  result.buffer[result.used] = 1;
  result.used += 3;  // a short tail is ignored
  PrintCapture capture;
  CL_ServersResponsePacket(&result);
  ASSERT_EQ(clBrowser.numGlobalServers, 2);
  // The port prints as the entry holds it after the swap.
  EXPECT_THAT(capture.Text(), HasSubstr("server: 0 ip: 10.0.0.9:8305\n"));
  EXPECT_THAT(capture.Text(), HasSubstr("2 servers parsed (total 2)\n"));
  EXPECT_LT(CL_CompareServerAddresses(&clBrowser.globalServers[0], &clBrowser.globalServers[1]), 0);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(clBrowser.globalServers[i].ping, -1);
    EXPECT_EQ(clBrowser.globalServers[i].visible, 1);
  }
  clBrowser.globalServers[0].ping = 80;
  clBrowser.globalServers[0].refreshAge = 2;
  session_search_result_t again{};
  // The same known server comes twice in one result. It must not be added again, and its ping goes
  // back to -1 so that it is asked anew.
  CL_AppendSessionAddress(&again, b, 28961);
  CL_AppendSessionAddress(&again, b, 28961);
  CL_ServersResponsePacket(&again);
  EXPECT_EQ(clBrowser.numGlobalServers, 2);
  const int index = CL_FindServerIndexByAddress(AS_GLOBAL, Adr("10.0.0.1:28961"));
  ASSERT_GE(index, 0);
  EXPECT_EQ(clBrowser.globalServers[index].ping, -1);
  EXPECT_EQ(clBrowser.globalServers[index].refreshAge, 0);
  EXPECT_EQ(clBrowser.refreshing, 0);
}

TEST_F(ServerBrowser, PingCommandMarksTheListedServerAndAsksForItsInfo) {
  vkfixture::QuerySocket server("127.0.0.1");
  const std::string address = "127.0.0.1:" + std::to_string(server.Port());
  CL_InitServerInfo(&clBrowser.favoriteServers[0], Adr(address));
  clBrowser.numFavoriteServers = 1;
  EXPECT_THAT(Run("ping"), HasSubstr("usage: ping [server]\n"));
  Run("ping " + address);
  // QuerySocket hands out the text without the four 0xff bytes that Responder keeps.
  EXPECT_EQ(server.Receive(500), "getinfo xxx");
  // No reply is ever sent here: the command itself marks the favorite, with ping 0 and
  // infoReceived 1, when it sends the request.
  EXPECT_EQ(clBrowser.favoriteServers[0].ping, 0);
  EXPECT_EQ(clBrowser.favoriteServers[0].infoReceived, 1);
  EXPECT_TRUE(NET_CompareAdr(clBrowser.pings[0].adr, Adr(address)));
  EXPECT_EQ(clBrowser.pings[0].sendTime, 1000);
}

TEST_F(ServerBrowser, ServerStatusPrintsTheReplyOnceAndNeedsAnAddressOrAGame) {
  vkfixture::QuerySocket server("127.0.0.1");
  const std::string address = "127.0.0.1:" + std::to_string(server.Port());
  // A demo in playback has an active state but no server behind it, so serverstatus without an
  // address has nothing to ask.
  clientConnections[0].demoplaying = 1;
  CL_SetState(0, CA_ACTIVE);
  const std::string refused = Run("serverstatus");
  EXPECT_THAT(refused, HasSubstr("Not connected to a server.\nUsage: serverstatus [server]\n"));
  clientConnections[0].demoplaying = 0;
  CL_SetState(0, CA_DISCONNECTED);
  EXPECT_THAT(Run("serverstatus"), HasSubstr("Not connected to a server.\n"));
  Run("serverstatus " + address);
  EXPECT_EQ(server.Receive(500), "getstatus");
  PrintCapture capture;
  // Two good player lines, one with a negative score, and a third with neither numbers nor a
  // quoted name, which must print as 0, 0 and unknown.
  const std::string reply =
      "statusResponse\n\\sv_hostname\\Box\\g_gametype\\dm\n5 40 \"Alpha\"\n-2 999 \"Beta Two\"\nbad\n";
  Oob(Adr(address), reply);
  const std::string out = capture.Text();
  EXPECT_THAT(out, HasSubstr("Server settings:\n"));
  char line[128];
  snprintf(line, sizeof(line), "%-24s%s\n", "sv_hostname", "Box");
  EXPECT_THAT(out, HasSubstr(line));
  EXPECT_THAT(out, HasSubstr("\nPlayers:\nnum: score: ping: name:\n"));
  snprintf(line, sizeof(line), "%-2d   %-3d    %-3d   %s\n", 0, 5, 40, "\"Alpha\"");
  EXPECT_THAT(out, HasSubstr(line));
  snprintf(line, sizeof(line), "%-2d   %-3d    %-3d   %s\n", 1, -2, 999, "\"Beta Two\"");
  EXPECT_THAT(out, HasSubstr(line));
  snprintf(line, sizeof(line), "%-2d   %-3d    %-3d   %s\n", 2, 0, 0, "unknown");
  EXPECT_THAT(out, HasSubstr(line));
  // A repeated reply prints nothing more: a sender cannot fill the console with them.
  PrintCapture again;
  for (int i = 0; i < 20; ++i) Oob(Adr(address), reply);
  EXPECT_THAT(again.Text(), Not(HasSubstr("Server settings")));
  // From anyone else nothing is taken.
  Oob(Adr("127.0.0.1:1"), reply);
  EXPECT_THAT(again.Text(), Not(HasSubstr("Players")));
}

TEST_F(ServerBrowser, TheMenusStatusQuerySendsWaitsResendsAndHandsOutTheText) {
  vkfixture::QuerySocket server("127.0.0.1");
  const std::string address = "127.0.0.1:" + std::to_string(server.Port());
  char buffer[64];
  EXPECT_EQ(CL_RequestServerStatus("no such host name at all.invalid", buffer, sizeof(buffer)), 0);
  CL_RequestServerStatus(nullptr, nullptr, 0);
  EXPECT_EQ(CL_RequestServerStatus(address.c_str(), buffer, sizeof(buffer)), 0);
  EXPECT_EQ(server.Receive(500), "getstatus");
  g_now += 100;
  EXPECT_EQ(CL_RequestServerStatus(address.c_str(), buffer, sizeof(buffer)), 0);
  EXPECT_EQ(server.Receive(100), "");
  // Together with the 100 ms above this makes 750 ms since the first request, so the query goes
  // out again.
  g_now += 650;
  EXPECT_EQ(CL_RequestServerStatus(address.c_str(), buffer, sizeof(buffer)), 0);
  EXPECT_EQ(server.Receive(500), "getstatus");
  PrintCapture capture;
  Oob(Adr(address), "statusResponse\n\\sv_hostname\\Box\n1 2 \"P\"\n");
  // A reply the menus asked for is kept for them and not printed to the console.
  EXPECT_THAT(capture.Text(), Not(HasSubstr("Server settings")));
  // Twelve bytes hold eleven characters and the terminator, so the text is cut inside the key. The
  // full text is still there for the next call.
  EXPECT_EQ(CL_RequestServerStatus(address.c_str(), buffer, 12), 1);
  EXPECT_STREQ(buffer, "\\sv_hostnam");
  EXPECT_EQ(CL_RequestServerStatus(address.c_str(), buffer, sizeof(buffer)), 1);
  // Each newline of the reply becomes a backslash, and one more closes the text, hence the two at
  // the end.
  EXPECT_STREQ(buffer, "\\sv_hostname\\Box\\1 2 \"P\"\\\\");
}

TEST_F(ServerBrowser, RconLoginHostAndCommandsKeepThePasswordSecret) {
  vkfixture::QuerySocket server("127.0.0.1");
  const std::string address = "127.0.0.1:" + std::to_string(server.Port());
  // Exactly 23 characters, the longest password accepted; the test adds one more to see it
  // refused.
  const std::string password23 = "abcdefghijklmnopqrstuvw";
  EXPECT_THAT(Run("rcon"), HasSubstr("USAGE: rcon <command> <options...>\n"));
  EXPECT_THAT(Run("rcon status"), HasSubstr("You need to log in with 'rcon login <password>' before using rcon.\n"));
  EXPECT_THAT(Run("rcon login " + password23 + "x"), HasSubstr("rcon password must be 23 characters or less\n"));
  EXPECT_THAT(Run("rcon login a b"), HasSubstr("USAGE: rcon login <password>\n"));
  EXPECT_STREQ(clBrowser.rconPassword, "");
  PrintCapture capture;
  // Upper case on purpose: the subcommand is matched without regard to case.
  Run("rcon LOGIN " + password23);
  EXPECT_EQ(clBrowser.rconPassword, password23);
  const std::string noTarget = Run("rcon status");
  EXPECT_THAT(noTarget, HasSubstr("Can't determine rcon target.  You can fix this by either:\n"
                                  "1) Joining the server as a player.\n"
                                  "2) Setting the host server with 'rcon host <address>'.\n"));
  EXPECT_THAT(Run("rcon host"), HasSubstr("USAGE: rcon host <address>\n"));
  EXPECT_THAT(Run("rcon host no.such.host.invalid"), HasSubstr("bad host address\n"));
  Run("rcon host " + address);
  Run("rcon status");
  // The rcon packet carries its terminating zero byte, so the expected text has one added.
  EXPECT_EQ(server.Receive(500), std::string("rcon " + password23 + " status") + '\0');
  Run("rcon say \"two words\"");
  EXPECT_EQ(server.Receive(500), std::string("rcon " + password23 + " say \"two words\"") + '\0');
  EXPECT_THAT(Run("rcon say " + std::string(1100, 'x')), HasSubstr("rcon commands are limited to 1023 characters\n"));
  // The command that was too long is refused as a whole, not cut short and sent.
  EXPECT_EQ(server.Receive(100), "");
  EXPECT_THAT(capture.Text(), Not(HasSubstr(password23)));
  Run("rcon logout");
  EXPECT_STREQ(clBrowser.rconPassword, "");
  EXPECT_THAT(Run("rcon logout"), HasSubstr("Not logged in\n"));
  // The typed line's echo masks it too.
  char echo[256];
  Dvar_MaskSecretsInLine(("rcon login " + password23).c_str(), echo, sizeof(echo));
  EXPECT_STREQ(echo, "rcon login <set>");
}

TEST_F(ServerBrowser, ShowIpPrintsEveryLocalAddress) {
  const uint8_t ips[2][4] = {{192, 168, 4, 7}, {10, 1, 2, 3}};
  // The address list is global, so it is saved here and put back at the end. The check between
  // uses EXPECT, which lets the restore run even when it fails.
  const int before = NET_GetLocalAddressCount();
  uint8_t saved[MAX_IPS][4];
  NET_GetLocalAddresses(saved, MAX_IPS);
  NET_SetLocalAddresses(ips, 2);
  EXPECT_THAT(Run("showip"), HasSubstr("IP: 192.168.4.7\nIP: 10.1.2.3\n"));
  NET_SetLocalAddresses(saved, before);
}

TEST_F(ServerBrowser, ConnectedServerAddressTextNeedsAConnection) {
  clientConnections[0].serverAddress = Adr("10.2.3.4:40000");
  // The address is already filled in, but while the client is disconnected the text stays empty.
  EXPECT_STREQ(CL_GetServerAddressString(), "");
  CL_SetState(0, CA_CONNECTED);
  // The port prints as a signed 16-bit number: 40000 - 65536 is -25536.
  EXPECT_STREQ(CL_GetServerAddressString(), "10.2.3.4:-25536");
  CL_SetState(0, CA_DISCONNECTED);
}

}  // namespace

namespace {

std::vector<std::string> g_calls;
// Registration takes a pointer to this record, so it lives at file scope and not on a test's
// stack.
cmd_function_s g_killRecord;
// Stands in for the real command and notes the client's state at the moment it runs, so the test
// sees when it came as well as that it came.
void KillServer() { g_calls.push_back("killserver:" + std::to_string(CL_State(0))); }

TEST_F(ServerBrowser, ConnectToLocalhostShutsTheLocalServerDownFirst) {
  g_calls.clear();
  Cmd_AddCommand("killserver", KillServer, &g_killRecord);
  Dvar_SetBool(com_sv_running, true);
  CL_SetState(0, CA_ACTIVE);
  Cmd_ExecuteSingleCommand(0, 0, "connect localhost");
  Dvar_SetBool(com_sv_running, false);
  Cmd_RemoveCommand("killserver");
  EXPECT_EQ(g_calls, std::vector<std::string>{"killserver:10"});
  EXPECT_EQ(CL_State(0), CA_CHALLENGING);
  g_calls.clear();
  // The command is registered again, so an empty list means that connect did not call it, not that
  // the command was absent.
  Cmd_AddCommand("killserver", KillServer, &g_killRecord);
  Cmd_ExecuteSingleCommand(0, 0, "connect localhost");
  Cmd_RemoveCommand("killserver");
  EXPECT_TRUE(g_calls.empty());
  CL_SetState(0, CA_DISCONNECTED);
}

}  // namespace
