/*
 * Runs the network layer against real sockets on the loopback address, so that addresses, ports
 * and bytes can be checked at both ends. The Network fixture resets the layer and its dvars before
 * each of its tests and picks a port; the test then calls NET_Init, which must come after the
 * dvars are set. FakeSocks plays the SOCKS5 proxy on a thread of its own and records what the
 * client sent, which a test may read only after joining that thread. Arrivals are awaited by
 * polling, or by a short pause where the expected result is that nothing is delivered.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "sys/sys_public.h"
#include "universal/universal_public.h"

namespace {

// Asks the system which port the socket got, in host byte order. The address starts zeroed, so a
// failed getsockname gives port 0.
int BoundPort(int fd) {
  sockaddr_in a{};
  socklen_t n = sizeof(a);
  getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n);
  return ntohs(a.sin_port);
}

// A UDP port that was free a moment ago.
int FreeUdpPort() {
  const int fd = UDP_OpenSocket("127.0.0.1", -1);
  // The port has to be read before the close. Once the socket is closed another process may take
  // the port, so callers bind it soon.
  const int port = BoundPort(fd);
  close(fd);
  return port;
}

net_address_t LocalAddress(int port) {
  net_address_t a{};
  a.type = NA_IP;
  a.ip[0] = 127;
  a.ip[3] = 1;
  a.port = htons(static_cast<uint16_t>(port));
  return a;
}

// True when the descriptor is ready within the time. A time-out (0) and a poll error (-1) both
// give false; on a listening socket, ready means that a connection is waiting.
bool WaitReadable(int fd, int ms = 2000) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, ms) == 1;
}

// Sends a datagram from a test socket to the loopback address on a port.
bool SendToLoopback(int peer, int port, const char *data, size_t size) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(static_cast<uint16_t>(port));
  return sendto(peer, data, size, 0, reinterpret_cast<sockaddr *>(&to), sizeof(to)) == static_cast<ssize_t>(size);
}

// Polls NET_GetPacket for up to two seconds.
bool GetPacketWithin(net_address_t *from, msg_t *msg) {
  // 200 tries with 10 ms between them make the two seconds. It returns on the first packet, so
  // later ones stay queued for the next call.
  for (int i = 0; i < 200; ++i) {
    if (NET_GetPacket(from, msg)) return true;
    usleep(10000);
  }
  return false;
}

struct Network : ::testing::Test {
  int port = 0;
  void SetUp() override {
    NET_Shutdown();
    Dvar_RegisterString("net_ip", "127.0.0.1", DVAR_LATCH, "Network IP Address");
    // Each dvar is registered and then set as well, so the value does not depend on what
    // registration does with a dvar that an earlier test in this process left behind.
    Dvar_SetStringByName("net_ip", "127.0.0.1");
    Dvar_RegisterBool("net_socksEnabled", false, DVAR_ARCHIVE | DVAR_LATCH, "Enable network sockets");
    // Needed after a proxy test, since UseProxy turns this on and dvars outlive the test.
    Dvar_SetBoolByName("net_socksEnabled", false);
    port = FreeUdpPort();
    Dvar_RegisterInt("net_port", port, 0, 65535, DVAR_LATCH, "Network port");
    Dvar_SetIntByName("net_port", port);
  }
  void TearDown() override { NET_Shutdown(); }
};

}  // namespace

TEST_F(Network, UdpBetweenTwoSocketsOnLoopback) {
  // Capturing starts before NET_Init, because the lines about opening sockets are printed during
  // that call.
  testing::internal::CaptureStdout();
  NET_Init(true);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(NET_IsEnabled());
  EXPECT_EQ(Dvar_GetIntByName("net_port"), port);
  // IPX does not exist here: no socket is tried and nothing warns.
  EXPECT_EQ(out.find("IPX"), std::string::npos) << out;
  EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;

  const int peer = UDP_OpenSocket("127.0.0.1", -1);
  ASSERT_GT(peer, 0);
  const int peerPort = BoundPort(peer);
  const char hello[] = "hello";
  // Five bytes are sent although the array holds six: the closing zero of the string stays out of
  // the datagram.
  ASSERT_TRUE(Sys_SendPacket(5, hello, LocalAddress(peerPort)));
  ASSERT_TRUE(WaitReadable(peer));
  char buf[64];
  sockaddr_in src{};
  socklen_t srcLen = sizeof(src);
  ASSERT_EQ(recvfrom(peer, buf, sizeof(buf), 0, reinterpret_cast<sockaddr *>(&src), &srcLen), 5);
  EXPECT_EQ(memcmp(buf, hello, 5), 0);
  // Packets leave from the same port that net_port names, so a peer can answer to the address it
  // sees; the next step relies on that.
  EXPECT_EQ(ntohs(src.sin_port), port);

  ASSERT_TRUE(SendToLoopback(peer, port, "back!", 5));
  uint8_t data[MAX_PACKETLEN];
  msg_t msg;
  MSG_Init(&msg, data, sizeof(data));
  net_address_t from;
  ASSERT_TRUE(GetPacketWithin(&from, &msg));
  EXPECT_EQ(msg.cursize, 5);
  // On direct traffic reading starts at the first byte. With a relay in use it starts at 10, after
  // the header.
  EXPECT_EQ(msg.readcount, 0);
  EXPECT_TRUE(NET_CompareAdr(from, LocalAddress(peerPort)));

  // A datagram that fills the whole buffer is dropped as oversize.
  std::vector<uint8_t> big(sizeof(data), 0x55);
  ASSERT_TRUE(SendToLoopback(peer, port, reinterpret_cast<const char *>(big.data()), big.size()));
  // Gives the datagram time to arrive, as NET_GetPacket is called just once below. It returns
  // false for an empty queue too, so the printed line is what proves that the packet came and was
  // dropped.
  usleep(50000);
  testing::internal::CaptureStdout();
  MSG_Init(&msg, data, sizeof(data));
  EXPECT_FALSE(NET_GetPacket(&from, &msg));
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Oversize packet from 127.0.0.1:"), std::string::npos);
  close(peer);

  // Packets through the channel layer reach the socket layer too.
  EXPECT_TRUE(NET_OutOfBandPrint(NS_SERVER, LocalAddress(peerPort), "x"));
  net_address_t bad{};
  bad.type = NA_BAD;
  EXPECT_FALSE(NET_SendPacket(NS_SERVER, 1, "x", bad));
}

TEST_F(Network, PortFallsBackToTheNextFreePort) {
  // Holds the configured port before NET_Init runs, so the first bind has to fail and the search
  // for another port must start.
  const int blocker = UDP_OpenSocket("127.0.0.1", port);
  ASSERT_GT(blocker, 0);
  testing::internal::CaptureStdout();
  NET_Init(true);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("WARNING: UDP_OpenSocket: bind: EADDRINUSE (Address already in use)"), std::string::npos) << out;
  EXPECT_GT(Dvar_GetIntByName("net_port"), port);
  // Up to nine ports above the wanted one are accepted: with 30000 blocked, 30001 to 30009. The
  // dvar must show the port in use, not the one asked for.
  EXPECT_LE(Dvar_GetIntByName("net_port"), port + 9);
  close(blocker);
}

TEST(NetAddresses, LanRuleAndNames) {
  net_address_t a{};
  a.type = NA_IP;
  // Writes the four bytes into the shared address and leaves its type alone, so the type set
  // outside the lambda applies to each call.
  auto lan = [&](int b0, int b1, int b2, int b3) {
    a.ip[0] = static_cast<uint8_t>(b0);
    a.ip[1] = static_cast<uint8_t>(b1);
    a.ip[2] = static_cast<uint8_t>(b2);
    a.ip[3] = static_cast<uint8_t>(b3);
    return NET_IsLanAddress(a);
  };
  const uint8_t own[1][4] = {{81, 2, 3, 4}};
  NET_SetLocalAddresses(own, 1);
  EXPECT_FALSE(lan(172, 15, 0, 1));
  EXPECT_TRUE(lan(172, 31, 255, 255));
  EXPECT_TRUE(lan(81, 2, 3, 200));
  EXPECT_FALSE(lan(81, 2, 4, 1));
  EXPECT_TRUE(lan(10, 9, 9, 9));
  EXPECT_TRUE(lan(127, 0, 0, 1));
  EXPECT_TRUE(lan(169, 254, 1, 1));
  EXPECT_TRUE(lan(192, 168, 0, 1));
  EXPECT_FALSE(lan(8, 8, 8, 8));
  a.type = NA_BROADCAST;
  EXPECT_FALSE(NET_IsLanAddress(a));
  a.type = NA_IPX;
  EXPECT_TRUE(NET_IsLanAddress(a));

  // The system's own names and texts.
  EXPECT_STREQ(NET_ErrorStringFor(ECONNABORTED), "ECONNABORTED (Software caused connection abort)");
  EXPECT_STREQ(NET_ErrorStringFor(EADDRINUSE), "EADDRINUSE (Address already in use)");
  EXPECT_STREQ(NET_ErrorStringFor(EAGAIN), "EAGAIN (Resource temporarily unavailable)");
  EXPECT_STREQ(NET_ErrorStringFor(0), "NO ERROR");

  net_address_t x;
  // Eight hex digits for the network, a dot and twelve for the node fill ten bytes: index 0 comes
  // from "01" and index 9 from the last "bb".
  EXPECT_TRUE(Sys_StringToAdr("0123abcd.00112233aabb", &x));
  EXPECT_EQ(x.type, NA_IPX);
  EXPECT_EQ(x.ipx[0], 0x01);
  EXPECT_EQ(x.ipx[9], 0xbb);
  EXPECT_TRUE(Sys_StringToAdr("1.2.3.4", &x));
  EXPECT_EQ(x.type, NA_IP);
  EXPECT_EQ(x.ip[3], 4);
}

TEST(NetSendPacket, BadAddressTypeIsFatal) {
  net_address_t a{};
  a.type = NA_LOOPBACK;
  try {
    Sys_SendPacket(1, "x", a);
    // Without this line the test would pass when no exception is thrown.
    FAIL() << "no error";
  } catch (const com_error_exception_t &e) {
    EXPECT_EQ(e.level, ERR_FATAL);
    // The message begins with the byte 0x15. The hex escape ends there, because the S after it is
    // not a hex digit.
    EXPECT_STREQ(Com_GetErrorMessage(), "\x15Sys_SendPacket: bad address type");
  }
}

namespace {

// A small SOCKS5 proxy on 127.0.0.1: one TCP control connection and one UDP relay socket.
struct FakeSocks {
  int listener = -1;
  int relay = -1;
  int tcpPort = 0;
  int relayPort = 0;
  std::thread thread;
  // Filled by the proxy's thread without a lock; read them only after the join. A stage that was
  // not reached leaves its vector empty.
  std::vector<uint8_t> greeting, auth, request;
  uint8_t methodReply = 0;  // method the proxy chooses
  uint8_t authStatus = 0;
  uint8_t requestStatus = 0;

  // Both sockets are bound here and not in Start, so the two port numbers are known before the
  // client is pointed at the proxy.
  FakeSocks() {
    listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in the address is 0, so the system picks a free one. The bind does not write to the
    // address, so the relay can use it again below.
    bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof(a));
    listen(listener, 1);
    tcpPort = BoundPort(listener);
    relay = socket(AF_INET, SOCK_DGRAM, 0);
    bind(relay, reinterpret_cast<sockaddr *>(&a), sizeof(a));
    relayPort = BoundPort(relay);
  }
  ~FakeSocks() {
    // The thread uses the listener, so it must end before the sockets close; destroying a
    // std::thread that is still joinable would also end the whole process.
    if (thread.joinable()) thread.join();
    close(listener);
    close(relay);
  }
  // Takes one message by a single recv of at most 600 bytes. A time-out, a closed connection and
  // an error all give an empty vector.
  static std::vector<uint8_t> Read(int fd, int ms = 2000) {
    std::vector<uint8_t> v(600);
    if (!WaitReadable(fd, ms)) return {};
    const ssize_t n = recv(fd, v.data(), v.size(), 0);
    v.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return v;
  }
  void Start() {
    thread = std::thread([this] {
      // If no client connects, the thread gives up after two seconds, so a join cannot hang on
      // accept.
      if (!WaitReadable(listener)) return;
      const int c = accept(listener, nullptr, nullptr);
      greeting = Read(c);
      // The SOCKS version and the chosen method: 0 is no authentication, 2 is user name and
      // password, and 0xFF means that none of the offered ones will do.
      const uint8_t method[2] = {5, methodReply};
      send(c, method, 2, 0);
      if (methodReply == 2) {
        auth = Read(c);
        const uint8_t status[2] = {1, authStatus};
        send(c, status, 2, 0);
        // Any status but 0 refuses the login, and the connection ends before a request is read.
        if (authStatus) {
          close(c);
          return;
        }
      }
      if (methodReply == 0 || methodReply == 2) {
        request = Read(c);
        uint8_t reply[10] = {5,
                             requestStatus,
                             0,
                             1,
                             127,
                             0,
                             0,
                             1,
                             static_cast<uint8_t>(relayPort >> 8),
                             static_cast<uint8_t>(relayPort)};
        send(c, reply, sizeof(reply), 0);
      }
      // Keep the control connection open a moment, as a proxy would until the client leaves.
      Read(c, 100);
      close(c);
    });
  }
};

// Call it after the proxy exists, whose port it copies, and before NET_Init, which does the
// handshake. It overrides the fixture's setting of direct traffic.
void UseProxy(const FakeSocks &proxy, const char *user, const char *password) {
  Dvar_RegisterBool("net_socksEnabled", true, DVAR_ARCHIVE | DVAR_LATCH, "Enable network sockets");
  Dvar_SetBoolByName("net_socksEnabled", true);
  Dvar_RegisterString("net_socksServer", "127.0.0.1", DVAR_ARCHIVE | DVAR_LATCH, "Network socket server");
  Dvar_SetStringByName("net_socksServer", "127.0.0.1");
  Dvar_RegisterInt("net_socksPort", proxy.tcpPort, 0, 65535, DVAR_ARCHIVE | DVAR_LATCH, "Network socket port");
  Dvar_SetIntByName("net_socksPort", proxy.tcpPort);
  Dvar_RegisterString("net_socksUsername", user, DVAR_ARCHIVE | DVAR_LATCH, "Network socket username");
  Dvar_SetStringByName("net_socksUsername", user);
  Dvar_RegisterString("net_socksPassword", password, DVAR_LATCH, "Network socket password");
  Dvar_SetStringByName("net_socksPassword", password);
}

}  // namespace

TEST_F(Network, SocksRelayCarriesDatagramsBothWays) {
  FakeSocks proxy;
  proxy.methodReply = 2;
  proxy.Start();
  UseProxy(proxy, "player", "secret");
  NET_Init(true);
  // The join makes the recorded messages complete and readable from this thread.
  proxy.thread.join();
  ASSERT_TRUE(NET_SocksRelayInUse());
  // Version 5 and two offered methods, 0 and 2. Method 2 is there because a user name is set;
  // without one the greeting is three bytes long.
  EXPECT_EQ(proxy.greeting, (std::vector<uint8_t>{5, 2, 0, 2}));
  const std::vector<uint8_t> expectAuth = {1, 6, 'p', 'l', 'a', 'y', 'e', 'r', 6, 's', 'e', 'c', 'r', 'e', 't'};
  EXPECT_EQ(proxy.auth, expectAuth);
  ASSERT_EQ(proxy.request.size(), 10u);
  // Command 3 asks for a UDP association; the last two bytes of the request carry the game's own
  // port, high byte first.
  EXPECT_EQ(proxy.request[1], 3);
  EXPECT_EQ((proxy.request[8] << 8) | proxy.request[9], port);

  // Out: the relay gets the 10-byte header naming the real destination.
  ASSERT_TRUE(Sys_SendPacket(3, "abc", LocalAddress(40000)));
  ASSERT_TRUE(WaitReadable(proxy.relay));
  uint8_t buf[64];
  sockaddr_in game{};
  socklen_t gameLen = sizeof(game);
  ASSERT_EQ(recvfrom(proxy.relay, buf, sizeof(buf), 0, reinterpret_cast<sockaddr *>(&game), &gameLen), 13);
  // Two reserved bytes, a fragment number of 0, address type 1, the IPv4 address and the port:
  // 40000 gives 156 and 64, as 156 * 256 + 64 = 40000.
  const uint8_t header[10] = {0, 0, 0, 1, 127, 0, 0, 1, 40000 >> 8, 40000 & 0xFF};
  EXPECT_EQ(memcmp(buf, header, 10), 0);
  EXPECT_EQ(memcmp(buf + 10, "abc", 3), 0);

  // In: a relayed datagram names its real sender, and the read starts after the header.
  memcpy(buf, header, 10);
  memcpy(buf + 10, "xyz", 3);
  ASSERT_EQ(sendto(proxy.relay, buf, 13, 0, reinterpret_cast<sockaddr *>(&game), gameLen), 13);
  // A relay datagram without the header is dropped.
  ASSERT_EQ(sendto(proxy.relay, "junk", 4, 0, reinterpret_cast<sockaddr *>(&game), gameLen), 4);
  uint8_t data[MAX_PACKETLEN];
  msg_t msg;
  MSG_Init(&msg, data, sizeof(data));
  net_address_t from;
  ASSERT_TRUE(GetPacketWithin(&from, &msg));
  EXPECT_TRUE(NET_CompareAdr(from, LocalAddress(40000)));
  // The header stays in the message and only the read position moves past it, so the next byte
  // read is the first of the payload.
  EXPECT_EQ(msg.readcount, 10);
  EXPECT_EQ(MSG_ReadByte(&msg), 'x');
  MSG_Init(&msg, data, sizeof(data));
  // The junk was sent second and may still be on its way; the pause makes sure that the single
  // call below meets it.
  usleep(50000);
  EXPECT_FALSE(NET_GetPacket(&from, &msg));
  // The proxy is destroyed at the end of this body, before TearDown runs, so the client lets go of
  // it here first.
  NET_Shutdown();
}

TEST_F(Network, SocksRefusalsFallBackToDirectTraffic) {
  // One row for each way the handshake can end: success, no acceptable method, a refused login and
  // a refused request. A null message marks success, and the greeting has four bytes only where a
  // user name adds the second method.
  const struct {
    const char *user;
    uint8_t method, authStatus, requestStatus;
    size_t greetingSize;
    const char *message;
  } cases[] = {
      {"", 0, 0, 0, 3, nullptr},
      {"", 0xFF, 0, 0, 3, "NET_OpenSocks: request denied\n"},
      {"u", 2, 1, 0, 4, "NET_OpenSocks: authentication failed\n"},
      {"", 0, 0, 5, 3, "NET_OpenSocks: request denied: 5\n"},
  };
  for (const auto &c : cases) {
    NET_Shutdown();
    FakeSocks proxy;
    proxy.methodReply = c.method;
    proxy.authStatus = c.authStatus;
    proxy.requestStatus = c.requestStatus;
    proxy.Start();
    UseProxy(proxy, c.user, "");
    testing::internal::CaptureStdout();
    NET_Init(true);
    const std::string out = testing::internal::GetCapturedStdout();
    // The relay is used exactly in the row without a message; in the others NET_Init has to return
    // without it.
    EXPECT_EQ(NET_SocksRelayInUse(), c.message == nullptr) << out;
    NET_Shutdown();
    proxy.thread.join();
    EXPECT_EQ(proxy.greeting.size(), c.greetingSize);
    if (c.message) {
      // In the rows refused before the request stage, requestStatus is 0 and no full request may
      // have been sent. Only the row with status 5 gets that far.
      EXPECT_FALSE(proxy.request.size() == 10 && c.requestStatus == 0);
      EXPECT_NE(out.find(c.message), std::string::npos) << out;
    }
  }
}

// Works without the Network fixture, so it registers net_ip itself and closes the pool at its end.
TEST(SocketPool, TakesFreeSlotsAndFreesThemOnReply) {
  Dvar_RegisterString("net_ip", "127.0.0.1", DVAR_LATCH, "Network IP Address");
  Dvar_SetStringByName("net_ip", "127.0.0.1");
  Dvar_RegisterBool("cl_socketpool_enabled", false, DVAR_NOFLAG, "");
  Dvar_RegisterInt("cl_socketpool_size", 3, 0, 50, DVAR_NOFLAG, "");
  EXPECT_EQ(NET_GetPoolSocket(), 0);  // off: does nothing
  Dvar_SetBoolByName("cl_socketpool_enabled", true);
  NET_OpenSocketPool();
  std::vector<int> taken;
  for (int i = 0; i < 3; ++i) taken.push_back(NET_GetPoolSocket());
  // The pool uses fixed ports counted up from SOCKETPOOL_BASE_PORT, so another program may hold
  // one; an empty result is then no error of the pool.
  if (!taken[0] || !taken[1] || !taken[2]) GTEST_SKIP() << "pool ports are in use on this machine";
  EXPECT_NE(taken[0], taken[1]);
  EXPECT_FALSE(NET_SocketPoolHasFree());
  EXPECT_EQ(NET_GetPoolSocket(), 0);  // all full

  const int server = UDP_OpenSocket("127.0.0.1", -1);
  const net_address_t serverAdr = LocalAddress(BoundPort(server));
  // Four 0xff bytes and the eleven characters of "getinfo xxx" make 15. The middle socket is used,
  // so that freeing the wrong slot would show.
  ASSERT_TRUE(NET_SendPoolPacket(taken[1], "\xff\xff\xff\xffgetinfo xxx", 15, serverAdr));
  ASSERT_TRUE(WaitReadable(server));
  uint8_t buf[64];
  sockaddr_in src{};
  socklen_t srcLen = sizeof(src);
  ASSERT_EQ(recvfrom(server, buf, sizeof(buf), 0, reinterpret_cast<sockaddr *>(&src), &srcLen), 15);
  // The second socket taken has the second port of the pool, which ties the order of the slots to
  // their ports.
  EXPECT_EQ(ntohs(src.sin_port), SOCKETPOOL_BASE_PORT + 1);
  sendto(server, "\xff\xff\xff\xffinfoResponse", 16, 0, reinterpret_cast<sockaddr *>(&src), srcLen);
  uint8_t data[MAX_PACKETLEN];
  msg_t msg;
  bool got = false;
  net_address_t from;
  for (int i = 0; i < 200 && !got; ++i) {
    // The message is set up anew for each try, so that every call starts with an empty buffer.
    MSG_Init(&msg, data, sizeof(data));
    got = NET_GetPoolPacket(&from, &msg);
    if (!got) usleep(10000);
  }
  ASSERT_TRUE(got);
  EXPECT_EQ(msg.cursize, 16);
  // Receiving the reply has freed the slot, with no call to release it; the next request must
  // therefore get the same socket back.
  EXPECT_TRUE(NET_SocketPoolHasFree());
  EXPECT_EQ(NET_GetPoolSocket(), taken[1]);  // the only free slot
  close(server);
  NET_CloseSocketPool();
}

TEST_F(Network, DisabledWhenBothTransportsAreOffAndReopenedOnChange) {
  Dvar_RegisterBool("net_noudp", false, DVAR_ARCHIVE | DVAR_LATCH, "Disable UDP");
  Dvar_RegisterBool("net_noipx", false, DVAR_ARCHIVE | DVAR_LATCH, "Disable IPX");
  Dvar_SetBoolByName("net_noudp", true);
  Dvar_SetBoolByName("net_noipx", true);
  NET_Init(true);
  // Asking for the network is not enough: with UDP and IPX both off there is no transport, and the
  // layer counts as disabled.
  EXPECT_FALSE(NET_IsEnabled());
  Dvar_SetBoolByName("net_noudp", false);
  Dvar_SetBoolByName("net_noipx", false);
  // The state asked for is the same as before, so it is the changed dvars that make this call open
  // the socket.
  NET_Init(true);
  EXPECT_TRUE(NET_IsEnabled());
  EXPECT_TRUE(Sys_SendPacket(1, "x", LocalAddress(port)));
  // The same state and no changed dvar: nothing is reopened.
  const int before = Dvar_GetIntByName("net_port");
  NET_Init(true);
  EXPECT_EQ(Dvar_GetIntByName("net_port"), before);
  NET_Init(false);
  EXPECT_FALSE(NET_IsEnabled());
}

// A latched change of net_port or net_ip takes effect at the next net_restart (NET_Init with the
// current state): the socket is reopened on the new port.
TEST_F(Network, RestartAppliesLatchedAddressAndPort) {
  // This capture spans both calls of NET_Init, so that the line about the second opening can be
  // found in it.
  testing::internal::CaptureStdout();
  NET_Init(true);
  ASSERT_TRUE(NET_IsEnabled());
  const int newPort = FreeUdpPort();
  ASSERT_NE(newPort, port);
  // Set as from an outside source, the new value is only latched: the dvar goes on showing the old
  // port until NET_Init runs again.
  Dvar_SetFromStringByNameFromSource("net_port", std::to_string(newPort).c_str(), DVAR_SOURCE_EXTERNAL);
  Dvar_SetFromStringByNameFromSource("net_ip", "localhost", DVAR_SOURCE_EXTERNAL);
  EXPECT_EQ(Dvar_GetIntByName("net_port"), port) << "latched until the restart";
  NET_Init(true);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Opening IP socket: 0.0.0.0:" + std::to_string(newPort) + " (all interfaces)\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(Dvar_GetIntByName("net_port"), newPort);
  EXPECT_STREQ(Dvar_GetStringByName("net_ip"), "localhost");

  const int peer = UDP_OpenSocket("127.0.0.1", -1);
  ASSERT_GT(peer, 0);
  // A datagram to the new port shows that the socket really moved, not just the dvar.
  ASSERT_TRUE(SendToLoopback(peer, newPort, "moved", 5));
  uint8_t data[MAX_PACKETLEN];
  msg_t msg;
  MSG_Init(&msg, data, sizeof(data));
  net_address_t from;
  EXPECT_TRUE(GetPacketWithin(&from, &msg));
  close(peer);
  // Nothing pending any more: a further restart keeps the socket.
  testing::internal::CaptureStdout();
  NET_Init(true);
  EXPECT_EQ(testing::internal::GetCapturedStdout().find("Opening IP socket"), std::string::npos);
}
