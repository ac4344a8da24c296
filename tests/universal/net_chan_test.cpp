/*
 * Exercises the packet channel layer by passing messages between a client and a server channel
 * through the loopback queues. SendFromClient transmits a message, drains the server's queue and
 * keeps copies of the raw packets; Process feeds chosen copies to the server channel, so a test
 * can reorder, repeat or leave out packets. Sequence numbers and half-built messages carry over
 * from call to call, so the order of the steps in a test matters. The remaining tests cover
 * out-of-band packets, address text and comparison, the message size limit and the profiling
 * records.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <string>
#include <vector>

#include "sys/sys_public.h"
#include "universal/universal_public.h"

namespace {

net_address_t Loopback() {
  net_address_t a{};
  a.type = NA_LOOPBACK;
  return a;
}

struct Channels : ::testing::Test {
  std::vector<uint8_t> clientUnsent = std::vector<uint8_t>(MAX_MSGLEN);
  std::vector<uint8_t> clientFragments = std::vector<uint8_t>(MAX_MSGLEN);
  std::vector<uint8_t> serverUnsent = std::vector<uint8_t>(MAX_MSGLEN);
  std::vector<uint8_t> serverFragments = std::vector<uint8_t>(MAX_MSGLEN);
  netchan_t client{}, server{};
  // Four bytes beyond MAX_MSGLEN leave room for a sequence number in front of a message of the
  // greatest length.
  std::vector<uint8_t> receive = std::vector<uint8_t>(MAX_MSGLEN + 4);

  void SetUp() override {
    Netchan_Init(0x1234);
    // The loopback queues belong to no channel, so packets left by an earlier test would otherwise
    // be read here as new ones.
    NET_ClearLoopback();
    Netchan_Setup(NS_CLIENT1, &client, Loopback(), 0x1234, clientUnsent.data(), MAX_MSGLEN, clientFragments.data(),
                  MAX_MSGLEN);
    Netchan_Setup(NS_SERVER, &server, Loopback(), 0x1234, serverUnsent.data(), MAX_MSGLEN, serverFragments.data(),
                  MAX_MSGLEN);
  }

  // Sends a whole message from the client, fragments included; returns the packet sizes.
  std::vector<int> SendFromClient(int length) {
    std::vector<uint8_t> data(static_cast<size_t>(length));
    // The pattern repeats every 256 bytes and a full fragment holds 1164, which is no multiple of
    // 256, so a fragment stored in its neighbour's place shows up as wrong bytes.
    for (int i = 0; i < length; ++i) data[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7);
    // One call sends a short message whole but leaves the later fragments of a long one pending;
    // unsentFragments stays set until the loop below has sent the last.
    Netchan_Transmit(&client, length, data.data());
    while (client.unsentFragments) Netchan_TransmitNextFragment(&client);
    std::vector<int> sizes;
    msg_t m;
    net_address_t from;
    for (;;) {
      MSG_Init(&m, receive.data(), static_cast<int>(receive.size()));
      if (!NET_GetLoopPacket(NS_SERVER, &from, &m)) break;
      sizes.push_back(m.cursize);
      // Packets are read into the one receive buffer, so the bytes must be copied before the next
      // pass overwrites them.
      lastPackets.emplace_back(m.data, m.data + m.cursize);
    }
    return sizes;
  }
  // Grows across calls to SendFromClient; a test that indexes from 0 after a second send has to
  // clear it first.
  std::vector<std::vector<uint8_t>> lastPackets;

  // Feeds one received packet to the server channel.
  bool Process(const std::vector<uint8_t> &packet, msg_t *m) {
    // The message is set up over receive, so the next Process or SendFromClient call overwrites
    // the bytes an earlier message was given.
    memcpy(receive.data(), packet.data(), packet.size());
    MSG_Init(m, receive.data(), static_cast<int>(receive.size()));
    m->cursize = static_cast<int>(packet.size());
    return Netchan_Process(&server, m);
  }
};

}  // namespace

// A body of 1163 bytes goes out whole behind a 6-byte header. One of 1164 exactly fills a
// fragment, so an empty fragment, 12 header bytes alone, follows to mark the end. 2500 splits into
// 1164 + 1164 + 172.
TEST_F(Channels, FragmentSizes) {
  // Client packets: sequence, qport; fragments add start and length.
  EXPECT_EQ(SendFromClient(1163), (std::vector<int>{6 + 1163}));
  lastPackets.clear();
  EXPECT_EQ(SendFromClient(1164), (std::vector<int>{12 + 1164, 12}));
  lastPackets.clear();
  EXPECT_EQ(SendFromClient(2500), (std::vector<int>{12 + 1164, 12 + 1164, 12 + 172}));
  msg_t m;
  EXPECT_FALSE(Process(lastPackets[0], &m));
  EXPECT_FALSE(Process(lastPackets[1], &m));
  ASSERT_TRUE(Process(lastPackets[2], &m));
  // The rebuilt message has four bytes in front of the body, and the read position already stands
  // behind them.
  EXPECT_EQ(m.cursize, 2500 + 4);
  EXPECT_EQ(m.readcount, 4);
  for (int i = 0; i < 2500; ++i) ASSERT_EQ(m.data[4 + i], static_cast<uint8_t>(i * 7)) << i;
  // Sequence numbers count messages, not packets: this is the client's third message but ends with
  // its sixth packet.
  EXPECT_EQ(server.incomingSequence, 3);
}

TEST_F(Channels, QportTravelsOnlyFromTheClient) {
  const uint8_t body[3] = {9, 8, 7};
  Netchan_Transmit(&client, 3, body);
  Netchan_Transmit(&server, 3, body);
  msg_t m;
  net_address_t from;
  MSG_Init(&m, receive.data(), static_cast<int>(receive.size()));
  ASSERT_TRUE(NET_GetLoopPacket(NS_SERVER, &from, &m));
  ASSERT_EQ(m.cursize, 4 + 2 + 3);
  // The qport is sent low byte first: 0x34 | (0x12 << 8) gives 0x1234.
  EXPECT_EQ(m.data[4] | (m.data[5] << 8), 0x1234);
  // Processing moves the read position past the header, so the first byte read is the body's 9 on
  // both sides, although the client's packets carry two header bytes more.
  ASSERT_TRUE(Netchan_Process(&server, &m));
  EXPECT_EQ(MSG_ReadByte(&m), 9);
  MSG_Init(&m, receive.data(), static_cast<int>(receive.size()));
  ASSERT_TRUE(NET_GetLoopPacket(NS_CLIENT1, &from, &m));
  EXPECT_EQ(m.cursize, 4 + 3);
  ASSERT_TRUE(Netchan_Process(&client, &m));
  EXPECT_EQ(MSG_ReadByte(&m), 9);
}

// The drop count is the gap after the last accepted sequence: 5 after 0 misses 1 to 4, and 7 after
// 5 misses only 6. A late or repeated packet is refused and leaves incomingSequence as it was.
TEST_F(Channels, SequenceRulesAndDropCounts) {
  auto packet = [](int sequence) {
    // Low byte first, then the qport 0x1234 and one body byte. Only the lowest sequence byte is
    // filled, so the helper serves sequences up to 255.
    std::vector<uint8_t> p = {static_cast<uint8_t>(sequence), 0, 0, 0, 0x34, 0x12, 42};
    return p;
  };
  msg_t m;
  EXPECT_TRUE(Process(packet(5), &m));
  EXPECT_EQ(server.dropped, 4);
  EXPECT_TRUE(Process(packet(7), &m));
  EXPECT_EQ(server.dropped, 1);
  EXPECT_FALSE(Process(packet(6), &m));
  EXPECT_FALSE(Process(packet(7), &m));
  EXPECT_EQ(server.incomingSequence, 7);
  // Too short to hold a sequence and qport: refused, nothing read outside the packet.
  EXPECT_FALSE(Process(std::vector<uint8_t>{9, 0, 0}, &m));
}

TEST_F(Channels, FragmentOfAnOlderMessageIsDropped) {
  SendFromClient(2500);  // sequence 1: three fragments
  auto older = lastPackets;
  lastPackets.clear();
  SendFromClient(2500);  // sequence 2
  msg_t m;
  // A lone fragment completes no message, so incomingSequence does not advance and sequence 1 is
  // still open for the step with older[1] below.
  EXPECT_FALSE(Process(older[0], &m));
  EXPECT_FALSE(Process(lastPackets[0], &m));  // a newer message starts: the partial one is lost
  testing::internal::CaptureStdout();
  Dvar_SetBoolByName("showdrop", true);
  EXPECT_FALSE(Process(older[1], &m));  // sequence 1 < 2 is not late yet; its start does not fit
  Dvar_SetBoolByName("showdrop", false);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Dropped a message fragment"), std::string::npos) << out;
  // The late fragment restarted reassembly for its own sequence, so the newer message's later
  // fragments no longer fit either; the next whole message arrives normally.
  EXPECT_FALSE(Process(lastPackets[1], &m));
  EXPECT_FALSE(Process(lastPackets[2], &m));
  lastPackets.clear();
  SendFromClient(100);
  EXPECT_TRUE(Process(lastPackets[0], &m));
  // A message that came whole counts its 6 header bytes in cursize, whereas a reassembled one
  // counts 4.
  EXPECT_EQ(m.cursize, 106);
}

TEST_F(Channels, IllegalFragmentLengthsAreRejected) {
  // The 0x80 in the fourth byte marks sequence 1 as a fragment. After the qport come a four-byte
  // start of 0 and a two-byte length of 0x7FFF, which claims 32767 bytes where three follow.
  std::vector<uint8_t> p = {1, 0, 0, 0x80, 0x34, 0x12, 0, 0, 0, 0, 0xFF, 0x7F, 1, 2, 3};
  msg_t m;
  EXPECT_FALSE(Process(p, &m));  // length past the packet's end
  p[10] = 0xFF;
  p[11] = 0xFF;  // negative
  EXPECT_FALSE(Process(p, &m));
  EXPECT_EQ(server.fragmentLength, 0);
}

// A queue keeps 16 packets, so the seventeenth pushes out packet 0; reading yields 1 to 16 in
// order and then finds nothing.
TEST(Loopback, SeventeenPacketsLoseTheFirst) {
  NET_ClearLoopback();
  for (int i = 0; i < 17; ++i) {
    const uint8_t b = static_cast<uint8_t>(i);
    NET_SendLoopPacket(NS_CLIENT1, 1, &b, Loopback());
  }
  uint8_t buf[MAX_PACKETLEN];
  msg_t m;
  net_address_t from;
  for (int i = 1; i < 17; ++i) {
    MSG_Init(&m, buf, sizeof(buf));
    ASSERT_TRUE(NET_GetLoopPacket(NS_SERVER, &from, &m));
    EXPECT_EQ(buf[0], i);
    EXPECT_EQ(from.type, NA_LOOPBACK);
  }
  MSG_Init(&m, buf, sizeof(buf));
  EXPECT_FALSE(NET_GetLoopPacket(NS_SERVER, &from, &m));
  // Packets longer than a datagram are not queued.
  std::vector<uint8_t> big(MAX_PACKETLEN + 1);
  NET_SendLoopPacket(NS_SERVER, static_cast<int>(big.size()), big.data(), Loopback());
  EXPECT_FALSE(NET_GetLoopPacket(NS_CLIENT1, &from, &m));
}

TEST(OutOfBand, FourFFBytesAndTheSizeLimit) {
  Netchan_Init(0);
  NET_ClearLoopback();
  EXPECT_TRUE(NET_OutOfBandPrint(NS_SERVER, Loopback(), "getinfo xxx"));
  uint8_t buf[MAX_PACKETLEN];
  msg_t m;
  net_address_t from;
  MSG_Init(&m, buf, sizeof(buf));
  ASSERT_TRUE(NET_GetLoopPacket(NS_CLIENT1, &from, &m));
  ASSERT_EQ(m.cursize, 4 + 11);
  // The 15 bytes are the four 0xFF and the 11 characters, with no terminating zero sent. The last
  // escape ends before the g because g is not a hex digit; a text starting with a to f would be
  // swallowed by it.
  EXPECT_EQ(memcmp(buf, "\xff\xff\xff\xffgetinfo xxx", 15), 0);
  // A text of exactly MAX_OOB_LENGTH characters is already too long for the print call.
  const std::string tooLong(MAX_OOB_LENGTH, 'a');
  EXPECT_FALSE(NET_OutOfBandPrint(NS_SERVER, Loopback(), tooLong.c_str()));
  std::vector<uint8_t> data(MAX_OOB_LENGTH + 1);
  EXPECT_FALSE(NET_OutOfBandData(NS_SERVER, Loopback(), data.data(), static_cast<int>(data.size())));
  net_address_t bot{};
  bot.type = NA_BOT;
  EXPECT_FALSE(NET_OutOfBandPrint(NS_SERVER, bot, "x"));
}

TEST(Addresses, TextFormsAndParsing) {
  net_address_t a;
  EXPECT_TRUE(NET_StringToAdr("localhost", &a));
  EXPECT_EQ(a.type, NA_LOOPBACK);
  EXPECT_STREQ(NET_AdrToString(a), "loopback");
  EXPECT_TRUE(NET_StringToAdr("1.2.3.4", &a));
  EXPECT_EQ(a.type, NA_IP);
  EXPECT_EQ(ntohs(a.port), PORT_SERVER);
  EXPECT_STREQ(NET_AdrToString(a), "1.2.3.4:28960");
  EXPECT_TRUE(NET_StringToAdr("10.0.0.1:40000", &a));
  EXPECT_STREQ(NET_AdrToString(a), "10.0.0.1:40000");  // ports print unsigned
  EXPECT_FALSE(NET_StringToAdr("255.255.255.255:1", &a));
  // A failed parse still writes the address, so the type can be read afterwards.
  EXPECT_EQ(a.type, NA_BAD);
  EXPECT_FALSE(NET_StringToAdr("1.2.3.x", &a));  // not a dotted address: never looked up
  EXPECT_TRUE(NET_StringToAdr("0123abcd.00112233aabb:5", &a));
  EXPECT_EQ(a.type, NA_IPX);
  EXPECT_STREQ(NET_AdrToString(a), "0123abcd.00112233aabb:5");
  // A bot's port is its counter in host order.
  net_address_t bot{};
  bot.type = NA_BOT;
  bot.port = 2;
  // A bot prints in the IPX form with zero network and node. Swapping the bytes of its port would
  // show 512 instead of 2.
  EXPECT_STREQ(NET_AdrToString(bot), "00000000.000000000000:2");
}

TEST(Addresses, Comparisons) {
  net_address_t a{}, b{};
  a.type = b.type = NA_IP;
  a.ip[0] = b.ip[0] = 10;
  a.port = htons(1);
  b.port = htons(2);
  EXPECT_FALSE(NET_CompareAdr(a, b));
  EXPECT_TRUE(NET_CompareBaseAdr(a, b));
  b.port = a.port;
  EXPECT_TRUE(NET_CompareAdr(a, b));
  b.ip[3] = 1;
  EXPECT_EQ(NET_CompareAdrSigned(&a, &b), -1);
  EXPECT_EQ(NET_CompareAdrSigned(&b, &a), 1);
  net_address_t l1 = Loopback(), l2 = Loopback();
  l2.port = 1;
  // For loopback addresses it is the base comparison that looks at the port, the reverse of the IP
  // case above.
  EXPECT_TRUE(NET_CompareAdr(l1, l2));
  EXPECT_FALSE(NET_CompareBaseAdr(l1, l2));
  // Addresses of no known kind are nobody's: they never compare equal.
  net_address_t bad1{}, bad2{};
  bad1.type = bad2.type = NA_BAD;
  EXPECT_FALSE(NET_CompareAdr(bad1, bad2));
  EXPECT_FALSE(NET_CompareBaseAdr(bad1, bad2));
  net_address_t bot{};
  bot.type = NA_BOT;
  EXPECT_TRUE(NET_IsLocalAddress(bot));
  EXPECT_TRUE(NET_IsLocalAddress(l1));
  EXPECT_FALSE(NET_IsLocalAddress(a));
}

TEST(Netchan, OversizedMessageIsADropError) {
  std::vector<uint8_t> unsent(MAX_MSGLEN), frag(MAX_MSGLEN), data(MAX_MSGLEN + 1);
  netchan_t chan;
  Netchan_Setup(NS_SERVER, &chan, Loopback(), 0, unsent.data(), MAX_MSGLEN, frag.data(), MAX_MSGLEN);
  // Starting at 1 and 0 means that the first packet, sequence 1, leaves no gap and counts no
  // drops.
  EXPECT_EQ(chan.outgoingSequence, 1);
  EXPECT_EQ(chan.incomingSequence, 0);
  try {
    Netchan_Transmit(&chan, MAX_MSGLEN + 1, data.data());
    FAIL() << "no error";
  } catch (const com_error_exception_t &e) {
    EXPECT_EQ(e.level, ERR_DROP);
    EXPECT_NE(std::string(Com_GetErrorMessage()).find("Netchan_Transmit: length = 131073"), std::string::npos);
  }
}

TEST_F(Channels, ProfileRecordsPacketsWhileOn) {
  testing::internal::CaptureStdout();
  Dvar_SetIntByName("net_profile", 1);
  const uint8_t body[10] = {};
  Netchan_Transmit(&client, 10, body);
  Dvar_SetIntByName("net_showprofile", 2);
  std::vector<uint8_t> big(3000);
  // Transmit alone sends just the first fragment, 12 + 1164 = 1176 bytes, so sample 2 is a
  // fragment and the printed line shows that size.
  Netchan_Transmit(&client, 3000, big.data());
  Dvar_SetIntByName("net_showprofile", 0);
  // The first packet is recorded at index 1, not 0, and its size includes the header.
  const net_profile_sample_t &first = client.prof.send.samples[1];
  EXPECT_EQ(first.size, 6 + 10);
  EXPECT_EQ(first.fragment, 0);
  const net_profile_sample_t &fragment = client.prof.send.samples[2];
  EXPECT_EQ(fragment.size, 12 + FRAGMENT_SIZE);
  EXPECT_EQ(fragment.fragment, 1);
  Dvar_SetIntByName("net_profile", 0);
  Netchan_Transmit(&client, 10, body);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Net Profiling turned on: client1"), std::string::npos) << out;
  EXPECT_NE(out.find("[client1] send fragment: 1176"), std::string::npos) << out;
  EXPECT_NE(out.find("Net Profiling turned off"), std::string::npos) << out;
}
