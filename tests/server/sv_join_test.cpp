// The pieces of joining and leaving that the end-to-end tests cannot reach exactly: the kept
// user-info fields, the rate, the scrambling, Base64, the ban tables and file, stats, drops.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures/fs_fixture.h"
#include "fixtures/print_capture.h"
#include "fixtures/spine_test_support.h"
#include "server/server.h"
#include "server/server_slots_fixture.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Builds an IP address from its four octets, so the tests can tell hosts apart by one number. The
// port defaults to 28960 and matters only to tests that vary it for the same host.
net_address_t IpAddress(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port = 28960) {
  net_address_t adr{};
  adr.type = NA_IP;
  adr.ip[0] = a;
  adr.ip[1] = b;
  adr.ip[2] = c;
  adr.ip[3] = d;
  adr.port = port;
  return adr;
}

// Every test here starts with four empty slots and an empty temporary ban table, fills the slots
// it needs through Client, calls one server function directly, and then reads the slot, the
// printed text or the queued commands. The slots are global server state, so TearDown empties them
// again for the next test.
class JoinPieces : public ::testing::Test {
 protected:
  void SetUp() override {
    StartServerWithEmptySlots(4);
    memset(svs.tempBans, 0, sizeof(svs.tempBans));
  }
  void TearDown() override { EmptyServerSlots(); }
  // Puts a slot straight into the wanted state without a handshake. Only the state, address and
  // name are set; the user info, GUID, packet times and sequences stay as the slot had them, so a
  // test that depends on one of those sets it itself or relies on the emptied slot.
  sv_client_t *Client(int n, sv_client_state_t state, net_address_t adr, const char *name = "Player") {
    sv_client_t *c = &svs.clients[n];
    c->state = state;
    c->netchan.remoteAddress = adr;
    I_strncpyz(c->name, name, sizeof(c->name));
    return c;
  }
  // Returns the reliable commands the client has not acknowledged, oldest first, and an empty list
  // when the acknowledge and sequence numbers are equal. The numbers keep growing while the
  // storage is a ring, so each is masked to its place; the mask works only while
  // MAX_RELIABLE_COMMANDS is a power of two.
  static std::vector<std::string> Queue(const sv_client_t *c) {
    std::vector<std::string> out;
    for (int n = c->reliableAcknowledge + 1; n <= c->reliableSequence; ++n)
      out.push_back(c->reliableCommands[n & (MAX_RELIABLE_COMMANDS - 1)].text);
    return out;
  }
};

TEST_F(JoinPieces, KeptUserInfoFields) {
  const net_address_t lan = IpAddress(192, 168, 1, 9), internet = IpAddress(203, 0, 113, 5);
  // One user-info string with the four values it must produce. The snapshot interval is 1000
  // divided by the snaps: none given counts as 20 and yields 50 ms, 0 is raised to 1 and yields
  // 1000 ms, and 100 is lowered to 30 and yields 33 ms after truncation.
  struct Case {
    net_address_t adr;
    const char *userinfo;
    int rate, snapshotMsec, voice, www;
  } cases[] = {
      {internet, "\\name\\a", 5000, 50, 0, 0},                               // empty rate and snaps
      {internet, "\\rate\\500\\snaps\\0", 1000, 1000, 0, 0},                 // clamped up; 0 snaps
      {internet, "\\rate\\200000\\snaps\\100", 90000, 33, 0, 0},             // clamped down; above 30
      {internet, "\\rate\\25000\\snaps\\20\\cl_voice\\1", 25000, 50, 1, 0},  // voice at a fair rate
      {internet, "\\rate\\4000\\snaps\\30\\cl_voice\\1", 4000, 33, 0, 0},    // too slow for voice
      {internet, "\\rate\\5000\\cl_voice\\0\\cl_wwwDownload\\1", 5000, 50, 0, 1},
      {internet, "\\cl_wwwDownload\\0", 5000, 50, 0, 0},
      {lan, "\\rate\\3000\\snaps\\-5", 99999, 1000, 0, 0},  // a LAN client of a listen server
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.userinfo);
    // All rows share slot 0, so values left by one row are still there for the next. The zero
    // expected for voice after the row that turned it on shows that the flag is rewritten on each
    // change, not merely set.
    sv_client_t *cl = Client(0, CS_CONNECTED, c.adr);
    I_strncpyz(cl->userinfo, c.userinfo, sizeof(cl->userinfo));
    SV_UserinfoChanged(cl);
    EXPECT_EQ(cl->rate, c.rate);
    EXPECT_EQ(cl->snapshotMsec, c.snapshotMsec);
    EXPECT_EQ(cl->sendVoice, c.voice);
    EXPECT_EQ(cl->wwwDownload, c.www);
  }
  // Name and clan abbreviation are cut to their fields.
  sv_client_t *cl = Client(0, CS_CONNECTED, internet);
  // The name comes back as 31 characters and the abbreviation as 4, each leaving one byte of its
  // field for the terminator.
  I_strncpyz(cl->userinfo, "\\name\\ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789\\clanAbbrev\\LONGCLAN", sizeof(cl->userinfo));
  SV_UserinfoChanged(cl);
  EXPECT_STREQ(cl->name, "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234");
  EXPECT_STREQ(cl->clanAbbrev, "LONG");
  // An empty or blank name takes the default name, so the player can be listed and kicked.
  for (const char *info : {"\\rate\\5000", "\\name\\", "\\name\\   ", "\\name\\^1^2 ", "\\name\\\t"}) {
    // The cases in turn are no name key, an empty value, spaces only, colour codes with a space,
    // and a tab. Colour codes draw nothing, so a name made of them counts as blank.
    I_strncpyz(cl->userinfo, info, sizeof(cl->userinfo));
    SV_UserinfoChanged(cl);
    EXPECT_STREQ(cl->name, SV_DEFAULT_PLAYER_NAME) << info;
  }
  // The leading space and the colour code both survive: the blank test only decides whether the
  // default is used and does not trim the name.
  I_strncpyz(cl->userinfo, "\\name\\ ^1x", sizeof(cl->userinfo));
  SV_UserinfoChanged(cl);
  EXPECT_STREQ(cl->name, " ^1x") << "a name with a letter is kept as given";
}

TEST_F(JoinPieces, RateAndTheNextSnapshot) {
  sv_client_t *cl = Client(0, CS_ACTIVE, IpAddress(203, 0, 113, 5));
  cl->rate = 5000;
  // A cap of 0 means no cap, so the client's own 5000 bytes per second counts.
  Dvar_SetInt(sv_maxRate, 0);
  // The result is the milliseconds the message occupies at that rate, with an allowance on top of
  // its size. An allowance of 48 bytes fits both rates: 1548 * 1000 / 5000 is 309.6, cut to 309,
  // and at 2500 it is 619.2, cut to 619.
  EXPECT_EQ(SV_RateMsec(cl, 1500), 309);
  EXPECT_EQ(SV_RateMsec(cl, 4000), 309) << "a message counts at most 1500 bytes";
  Dvar_SetInt(sv_maxRate, 2500);
  EXPECT_EQ(SV_RateMsec(cl, 1500), 619) << "the server's cap lowers the rate";
}

TEST_F(JoinPieces, ScramblingFoldsTheTextIntoARunningKey) {
  // Key 0x12, text "ab": the key takes 'a', 'b' << 1, then the text starts again.
  uint8_t data[4] = {};
  char text[MAX_STRING_CHARS] = "ab";
  SV_Netchan_Scramble(data, 4, 0x12, text);
  // The key folds in one character per byte, shifted left by one at odd positions: 0x12 ^ 0x61 =
  // 0x73, 0x73 ^ 0xC4 = 0xB7, 0xB7 ^ 0x61 = 0xD6, and 0xD6 ^ 0xC4 = 0x12. The key carries over
  // from byte to byte, so one wrong step would spoil all bytes after it.
  EXPECT_EQ(std::vector<uint8_t>(data, data + 4), (std::vector<uint8_t>{0x73, 0xB7, 0xD6, 0x12}));
  // The same step undoes it; an empty text leaves the key as it is.
  SV_Netchan_Scramble(data, 4, 0x12, text);
  EXPECT_EQ(std::vector<uint8_t>(data, data + 4), (std::vector<uint8_t>{0, 0, 0, 0}));
  char empty[MAX_STRING_CHARS] = {};
  SV_Netchan_Scramble(data, 4, 0x5C, empty);
  EXPECT_EQ(std::vector<uint8_t>(data, data + 4), (std::vector<uint8_t>{0x5C, 0x5C, 0x5C, 0x5C}));
}

TEST_F(JoinPieces, Base64OfIdsAndTickets) {
  char out[16];
  const uint8_t id[8] = {1, 0, 0, 0, 1, 0, 0x10, 1};
  // Eight bytes make three groups of four characters, the last one padded, so 12 is the length
  // without the terminator.
  EXPECT_EQ(SV_Base64Encode(id, 8, out, sizeof(out)), 12);
  EXPECT_STREQ(out, "AQAAAAEAEAE=");
  // The lengths 0 to 4 cover an empty input and each padding form: one byte left over ends in two
  // signs, two bytes in one, and a full group in none.
  struct Case {
    const char *plain, *coded;
  } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.plain);
    SV_Base64Encode(reinterpret_cast<const uint8_t *>(c.plain), static_cast<int>(strlen(c.plain)), out, sizeof(out));
    EXPECT_STREQ(out, c.coded);
    uint8_t back[8];
    // The 16 is an upper bound on the text read, larger than any of these strings, so decoding has
    // to stop at the terminator.
    EXPECT_EQ(SV_Base64Decode(c.coded, 16, back, sizeof(back)), static_cast<int>(strlen(c.plain)));
    EXPECT_EQ(std::string(reinterpret_cast<char *>(back), strlen(c.plain)), c.plain);
  }
  uint8_t small[2];
  // Four characters without padding decode to three bytes, one more than the buffer holds; the
  // decoder fails instead of returning a part.
  EXPECT_EQ(SV_Base64Decode("Zm9v", 16, small, sizeof(small)), -1) << "the output bound holds";
  EXPECT_EQ(SV_Base64Decode("Zm9vYg==", 4, small, sizeof(small)), -1) << "the text bound holds";
  uint8_t any[8];
  // In order: a group that is not complete, a character outside the alphabet, padding inside a
  // group, and a second group after padding has ended the text.
  for (const char *bad : {"Zm9", "Zm!v", "Z=9v", "Zg==Zg=="}) EXPECT_EQ(SV_Base64Decode(bad, 16, any, 8), -1) << bad;
  // The 12 characters would fit exactly, but the terminator needs a thirteenth byte.
  EXPECT_EQ(SV_Base64Encode(id, 8, out, 12), -1) << "no room for the terminator";
}

TEST_F(JoinPieces, TemporaryBansLastTheKickBanTime) {
  Dvar_SetFloat(sv_kickBanTime, 300.0f);
  EXPECT_EQ(SV_FindTempBanSlot(), 0);
  const net_address_t from = IpAddress(10, 0, 0, 7);
  // The ban time is in seconds and the entry's stamp in milliseconds, so 300 becomes 300000. The
  // first entry sits exactly on the limit and the second is one millisecond past it, which fixes
  // the comparison as inclusive.
  svs.tempBans[0] = {77, svs.time - 300000, from};
  svs.tempBans[1] = {88, svs.time - 300001, from};
  EXPECT_EQ(SV_IsTemporarilyBanned(from, 77), 1) << "exactly the ban time is still banned";
  EXPECT_EQ(SV_IsTemporarilyBanned(IpAddress(10, 0, 0, 8), 77), 0) << "another host of the same GUID";
  EXPECT_EQ(SV_IsTemporarilyBanned(from, 88), 0);
  EXPECT_EQ(SV_IsTemporarilyBanned(from, 0), 0);
  // Entry 1 has run out but still counts as occupied, so the search passes over it while an empty
  // entry remains.
  EXPECT_EQ(SV_FindTempBanSlot(), 2) << "the first empty entry";
  // Fills the whole table so that no empty entry is left and the search must choose by age. The
  // stamps run from 5000 to 5003, which makes the two entries set to 10 below the oldest.
  for (int i = 0; i < MAX_TEMP_BANS; ++i) svs.tempBans[i] = {100 + i, 5000 + (i % 4), from};
  svs.tempBans[9].time = 10;
  svs.tempBans[12].time = 10;
  EXPECT_EQ(SV_FindTempBanSlot(), 9) << "the oldest, the first of equals";
}

TEST_F(JoinPieces, TheTicketTimeTakenFromTheChallengePingIsFiguredIn64Bits) {
  Dvar_SetInt(sv_maxPing, 999);
  // The challenge is 50 ms old, and the ticket time is subtracted from that. 30 leaves 20; 80
  // would leave -30, so the measured 50 stands; subtracting -2147483648 gives 2147483698, which is
  // past the int range and is held at 2147483647.
  const struct {
    const char *ticketTime;
    const char *printed;  // the ping line, or null for the ping as measured
  } cases[] = {
      {"30", "Adjusted client ping by 30 ms to 20 ms"},
      {"80", nullptr},
      {"-2147483648", "Adjusted client ping by -2147483648 ms to 2147483647 ms"},
  };
  uint8_t host = 1;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.ticketTime);
    // An internet address: the ping decides.
    const net_address_t from = IpAddress(203, 0, 113, host++);
    // The entry must carry the sender's address and the number 77 from the connect text, or the
    // connection would not get as far as the ping. Clearing it first drops what the previous case
    // left there.
    sv_challenge_t &ch = svs.challenges[0];
    ch = {};
    ch.adr = from;
    ch.challenge = 77;
    ch.pingTime = svs.time - 50;
    const std::string connect =
        std::string("connect \"\\protocol\\100\\challenge\\77\\qport\\5\\oxTicketTime\\") + c.ticketTime + "\"";
    PrintCapture capture;
    SV_Cmd_TokenizeString(connect.c_str());
    SV_DirectConnect(from);
    SV_Cmd_EndTokenizedString();
    const std::string text = capture.Text();
    if (c.printed) EXPECT_THAT(text, HasSubstr(c.printed));
    else EXPECT_THAT(text, Not(HasSubstr("Adjusted client ping")));
    // The last letter o in the expected line belongs to the word before the final ping, so two
    // characters further on the number begins.
    const int ping = c.printed ? atoi(strrchr(c.printed, 'o') + 2) : 50;
    EXPECT_THAT(text, HasSubstr("connecting with " + std::to_string(ping) + " challenge ping"));
    // Past the most ping the client is refused before its identity is asked for.
    EXPECT_EQ(text.find("rejected connection internet client") != std::string::npos, ping <= 999);
    // No case ends with a client in the slot: the one over the limit is refused for its ping, and
    // the others do not complete the join within this call.
    EXPECT_EQ(svs.clients[0].state, CS_FREE);
  }
  Dvar_SetInt(sv_maxPing, 0);
}

// An old client is told the patch page, a setting of any length: a page past the reply's room is
// shown cut to it (980 characters), and one that fits whole.
TEST_F(JoinPieces, TheOldPatchReplyShowsALongPageCut) {
  // The setting may not be registered when this test runs alone, and setting it by name below
  // needs it to exist.
  if (!Dvar_FindVar("sv_updatePage")) Dvar_RegisterString("sv_updatePage", "", DVAR_NOFLAG, "");
  net_address_t loop{};
  loop.type = NA_LOOPBACK;
  for (const size_t length : {size_t{980}, size_t{981}, size_t{1100}}) {
    SCOPED_TRACE(length);
    // Discards packets still waiting from earlier work, so the one read below is the reply to this
    // connect.
    NET_ClearLoopback();
    Dvar_SetStringByName("sv_updatePage", std::string(length, 'p').c_str());
    SV_Cmd_TokenizeString("connect \"\\protocol\\93\"");
    SV_DirectConnect(loop);
    SV_Cmd_EndTokenizedString();
    static uint8_t buffer[MAX_MSGLEN];
    msg_t msg;
    MSG_Init(&msg, buffer, sizeof(buffer));
    net_address_t from;
    ASSERT_TRUE(NET_GetLoopPacket(NS_CLIENT1, &from, &msg));
    // The first four bytes are the out-of-band marker and are skipped. With 981 characters one is
    // lost and with 1100 the last 120 are, while the text before the page stays whole.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer) + 4, msg.cursize - 4),
              "error\n\x15Please download the latest patch at " + std::string(std::min(length, size_t{980}), 'p'));
  }
  Dvar_SetStringByName("sv_updatePage", "");
}

// While the server logs on again or after its session failed, every challenge is refused with a
// line; one sender, or a crowd of forged ones, asking without end is told within the remote log.
TEST_F(JoinPieces, RefusedChallengesAreToldWithinTheRemoteLog) {
  struct Case {
    const char *dvar, *printed;
  } cases[] = {
      {"sv_authenticating", "Dedicated server: Rejecting incoming connection, we're re-authing\n"},
      {"sv_qnlsgerror", "Dedicated server: Session update failure, rejecting incoming connection\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.dvar);
    Dvar_SetFromStringByName(c.dvar, "1");
    SV_ResetRemoteLog();
    // A copy of the challenge table from before the requests, compared byte for byte afterwards.
    std::vector<sv_challenge_t> before(std::begin(svs.challenges), std::end(svs.challenges));
    {
      PrintCapture capture;
      // Twenty requests from one address with twenty different ports: the limit goes by host, so
      // changing the port does not win more lines.
      for (int i = 0; i < 20; ++i) SV_GetChallenge(IpAddress(203, 0, 113, 7, static_cast<uint16_t>(28960 + i)));
      EXPECT_EQ(capture.Count(c.printed), SV_REMOTE_LOG_PER_HOST);
    }
    // Gives back the lines used by the first sender, so the crowd below starts with the full
    // allowance.
    SV_ResetRemoteLog();
    {
      PrintCapture capture;
      // Two hundred different hosts ask once each, so the limit per host never applies and only
      // the global one can stop the lines.
      for (int i = 0; i < 200; ++i)
        SV_GetChallenge(IpAddress(198, 51, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)));
      EXPECT_EQ(capture.Count(c.printed), SV_REMOTE_LOG_GLOBAL);
    }
    // Nothing is made for a refused sender.
    EXPECT_EQ(memcmp(before.data(), svs.challenges, sizeof(svs.challenges)), 0);
    // Switched off before the next case, so that each setting is seen to refuse on its own.
    Dvar_SetFromStringByName(c.dvar, "0");
  }
  SV_ResetRemoteLog();
}

TEST_F(JoinPieces, StatsAreStoredByIndexAndChangesTold) {
  sv_client_t *cl = Client(2, CS_ACTIVE, IpAddress(203, 0, 113, 5));
  SV_SetClientStat(2, 5, 300);
  // Stats numbered like this one take a single byte, so 300 is stored as 44. The command queued
  // for the client still carries the full 300.
  EXPECT_EQ(cl->stats[4 + 5], 300 & 0xFF);
  SV_SetClientStat(2, 5, 44);  // the same stored byte: nothing to tell
  SV_SetClientStat(2, 2001, -2);
  // From 2000 on a stat takes four bytes, in a block that starts at offset 2004, so stat 2001 lies
  // four bytes into it. The value -2 is stored low byte first as FE FF FF FF; the first and last
  // bytes are checked.
  EXPECT_EQ(cl->stats[2004 + 4], 0xFE);
  EXPECT_EQ(cl->stats[2004 + 7], 0xFF);
  SV_SetClientStat(2, 2001, -2);
  SV_SetClientStat(2, 3498, 1);  // past the last stat
  // Five calls leave two commands: the two repeats match what is already stored, and the index
  // past the end is ignored.
  EXPECT_EQ(Queue(cl), (std::vector<std::string>{"N 5 300", "N 2001 -2"}));
}

TEST_F(JoinPieces, DroppingTellsEveryoneOnceAndTheClientByItsState) {
  net_address_t loop{};
  loop.type = NA_LOOPBACK;
  NET_ClearLoopback();
  sv_client_t *watcher = Client(0, CS_ACTIVE, IpAddress(203, 0, 113, 5), "Watcher");
  // The leaving client gets the loopback address so that the packet sent to it can be read back
  // below.
  sv_client_t *leaving = Client(1, CS_CLIENTLOADING, loop, "Leaver");
  I_strncpyz(leaving->clanAbbrev, "CL", sizeof(leaving->clanAbbrev));
  I_strncpyz(leaving->userinfo, "\\name\\Leaver", sizeof(leaving->userinfo));
  // Whether the reason counts as translated follows the translation switch, which earlier cases
  // may have left on with no strings loaded: off, every reference stands for its own translation.
  Loc_RegisterDvars();
  // The setting is latched: the new value waits until the variables are registered again. The call
  // before this one makes sure it exists.
  Dvar_SetBoolByName("loc_translate", false);
  Loc_RegisterDvars();  // applies the latched value
  std::string printed;
  {
    PrintCapture capture;
    SV_DropClient(leaving, "EXE_DISCONNECTED");
    printed = capture.Text();
  }
  Dvar_SetBoolByName("loc_translate", true);
  Loc_RegisterDvars();
  EXPECT_THAT(printed, HasSubstr("1:[CL]Leaver EXE_DISCONNECTED\n"));
  EXPECT_EQ(leaving->state, CS_ZOMBIE);
  EXPECT_STREQ(leaving->userinfo, "");
  EXPECT_STREQ(leaving->name, "");
  // The literal is split after the \x14 because a hex escape takes in every hex digit that
  // follows, and the E of the next word is one. Joined together, the two would form a different
  // character.
  EXPECT_EQ(Queue(watcher), (std::vector<std::string>{"e \"\x15[CL]Leaver^7 \x14"
                                                      "EXE_LEFTGAME\"",
                                                      "K 1"}));
  // A client that was not in the game is told out of band.
  uint8_t buffer[256];
  msg_t msg;
  MSG_Init(&msg, buffer, sizeof(buffer));
  net_address_t from;
  ASSERT_TRUE(NET_GetLoopPacket(NS_CLIENT1, &from, &msg));
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer) + 4, msg.cursize - 4), "disconnect EXE_DISCONNECTED");
  // A zombie is not dropped again.
  SV_DropClient(leaving, "EXE_TIMEDOUT");
  // Still two commands, so the second drop told the others nothing.
  EXPECT_EQ(Queue(watcher).size(), 2u);
  // An active client gets the reason as a reliable command with its last messages.
  sv_client_t *kicked = Client(2, CS_ACTIVE, IpAddress(203, 0, 113, 6), "Kicked");
  SV_DropClient(kicked, "EXE_PLAYERKICKED_BAN");
  EXPECT_EQ(Queue(watcher).back(), "K 2");
  // The closing quote right after the word shows that the others are told of a plain kick, without
  // the ban; only the kicked client gets the full reason.
  EXPECT_THAT(Queue(watcher)[2], HasSubstr("EXE_PLAYERKICKED\""));
  EXPECT_EQ(Queue(kicked).back(), "w \"EXE_PLAYERKICKED_BAN\"");
}

TEST_F(JoinPieces, TimeOutsFreeZombiesAndDropSilentJoiningClients) {
  Dvar_SetInt(sv_timeout, 240);
  Dvar_SetInt(sv_connectTimeout, 45);
  Dvar_SetInt(sv_zombietime, 2);
  net_address_t bot{};
  bot.type = NA_BOT;
  sv_client_t *zombie = Client(0, CS_ZOMBIE, IpAddress(203, 0, 113, 5));
  // One millisecond past the two seconds of sv_zombietime, so the first check already frees the
  // slot.
  zombie->lastPacketTime = svs.time - 2001;
  sv_client_t *loading = Client(1, CS_CLIENTLOADING, IpAddress(203, 0, 113, 6));
  loading->lastPacketTime = svs.time - 45001;
  sv_client_t *active = Client(2, CS_ACTIVE, IpAddress(203, 0, 113, 7));
  active->lastPacketTime = svs.time - 60000;  // silent past the connect time-out, within its own
  sv_client_t *testClient = Client(3, CS_ACTIVE, bot);
  testClient->bIsTestClient = 1;
  testClient->lastPacketTime = svs.time + 500;  // from the future: pulled back, never timed out
  SV_CheckTimeouts();
  EXPECT_EQ(zombie->state, CS_FREE);
  EXPECT_EQ(testClient->lastPacketTime, svs.time);
  // One check has run before the loop. Each pass first confirms that the client has survived the
  // checks so far and then runs the next, so the sixth is the last call. The count keeps a single
  // late moment from dropping a client.
  for (int check = 2; check <= 6; ++check) {
    EXPECT_EQ(loading->state, CS_CLIENTLOADING) << check;
    SV_CheckTimeouts();
  }
  EXPECT_EQ(loading->state, CS_ZOMBIE) << "dropped on the sixth check in a row";
  EXPECT_EQ(active->state, CS_ACTIVE);
  EXPECT_EQ(active->timeoutCount, 0);
}

TEST_F(JoinPieces, TheBanFileIsReadAndWrittenThroughTheFileSystem) {
  // The sandbox supplies a file system for the ban file, and it has to be started before the first
  // ban lookup.
  vkfixture::FsSandbox sandbox;
  sandbox.WriteBaseArchive();
  sandbox.Start();
  sv_client_t *cl = Client(1, CS_ACTIVE, IpAddress(203, 0, 113, 5), "^1Red^7Baron");
  cl->guid = 4242;
  EXPECT_EQ(SV_IsPermanentlyBanned(4242), 0) << "no file";
  std::string printed;
  {
    PrintCapture capture;
    SV_BanClient(cl);
    printed = capture.Text();
  }
  EXPECT_EQ(cl->state, CS_ZOMBIE);
  EXPECT_EQ(SV_IsPermanentlyBanned(4242), 1);
  // 424 is the beginning of 4242, so the GUID in the file must be compared as a whole number and
  // not as a prefix.
  EXPECT_EQ(SV_IsPermanentlyBanned(424), 0);
  // The first ban turned slot 1 into a zombie, so the second attempt uses another slot with the
  // same GUID.
  sv_client_t *again = Client(2, CS_ACTIVE, IpAddress(203, 0, 113, 6), "Other");
  again->guid = 4242;
  {
    PrintCapture capture;
    SV_BanClient(again);
    printed = capture.Text();
  }
  EXPECT_THAT(printed, HasSubstr("This GUID (4242) is already banned\n"));
  sv_client_t *zero = Client(3, CS_ACTIVE, IpAddress(203, 0, 113, 7), "Zero");
  {
    PrintCapture capture;
    SV_BanClient(zero);
    printed = capture.Text();
  }
  EXPECT_THAT(printed, HasSubstr("Can't ban user, GUID is 0\n"));
  EXPECT_EQ(zero->state, CS_ACTIVE);
  EXPECT_EQ(SV_IsPermanentlyBanned(0), 0) << "GUID 0 connects but is never banned";

  {
    PrintCapture capture;
    SV_UnbanClient("nobody");
    // The client was banned as ^1Red^7Baron. It is found under this name because colour codes and
    // letter case do not count in the match.
    SV_UnbanClient("redbaron");
    printed = capture.Text();
  }
  EXPECT_THAT(printed, HasSubstr("no banned user has name nobody\n"));
  EXPECT_THAT(printed, HasSubstr("unbanned 1 user(s) named redbaron\n"));
  EXPECT_EQ(SV_IsPermanentlyBanned(4242), 0);
  sandbox.Stop();
}

TEST_F(JoinPieces, ATestClientsCommandHoldsItsWeaponAndGoesToTheGame) {
  static gclient_t clients[SV_MAX_CLIENTS];
  static gentity entities[SV_MAX_CLIENTS];
  sv.gameClients = clients;
  // The server steps through the game's clients by this size, so it must match the array's element
  // type for slot 1 to reach clients[1].
  sv.gameClientSize = sizeof(gclient_t);
  net_address_t bot{};
  bot.type = NA_BOT;
  sv_client_t *cl = Client(1, CS_CONNECTED, bot, "bot0");
  cl->gameEntity = &entities[1];
  cl->netchan.outgoingSequence = 7;
  clients[1].ps.weapon = 3;
  Dvar_SetBoolByName("sv_botsRandomInput", false);
  // A leftover button, there to show that the command is built afresh and not added to the last
  // one.
  cl->lastUsercmd.buttons = 0x20;
  SV_BotUserMove(cl);
  EXPECT_EQ(cl->lastUsercmd.weapon, 3);
  EXPECT_EQ(cl->lastUsercmd.buttons, 0) << "without random input the command is all zero but the weapon";
  // The bot acknowledges the message before the next outgoing one, 7 - 1 = 6, as it has no real
  // client to do so.
  EXPECT_EQ(cl->deltaMessage, 6);
  // With random input some commands press, move or turn (the draw is the engine's generator).
  Dvar_SetBoolByName("sv_botsRandomInput", true);
  bool moved = false;
  // The input is random and a single command may be all zero, so up to fifty are tried and the
  // first with any input is enough.
  for (int i = 0; i < 50 && !moved; ++i) {
    SV_BotUserMove(cl);
    moved = cl->lastUsercmd.buttons || cl->lastUsercmd.forwardmove || cl->lastUsercmd.rightmove;
  }
  EXPECT_TRUE(moved);
  for (int i = 0; i < 50; ++i) {
    SV_BotUserMove(cl);
    for (int angle : cl->lastUsercmd.angles) EXPECT_LE(std::abs(angle), 360);
    EXPECT_TRUE(cl->lastUsercmd.forwardmove == 0 || std::abs(cl->lastUsercmd.forwardmove) == 127);
    // The mask allows the bits 0x01, 0x08 and 0x20; any other button would fail here.
    EXPECT_EQ(cl->lastUsercmd.buttons & ~0x29, 0);
  }
  // The server must not keep pointing at this test's array once the test is over.
  sv.gameClients = nullptr;
}

TEST_F(JoinPieces, ACommandTooFarAheadOfTheServerIsNotRun) {
  sv_client_t *cl = Client(0, CS_CLIENTLOADING, IpAddress(203, 0, 113, 5), "Ahead");
  usercmd_t cmd{};
  // The allowed lead is 20000 ms. The server time is 100000, so 120001 is the first refused value
  // and 120000, tried below, the last accepted.
  cmd.serverTime = svs.time + 20001;
  std::string printed;
  {
    PrintCapture capture;
    SV_ClientThink(cl, &cmd);
    printed = capture.Text();
  }
  EXPECT_THAT(printed, HasSubstr("Invalid command time 120001 from client Ahead, current server time is 100000"));
  // The refused command must not be stored either, or its time would be taken as the client's last
  // one.
  EXPECT_EQ(cl->lastUsercmd.serverTime, 0);
  cmd.serverTime = svs.time + 20000;
  SV_ClientThink(cl, &cmd);
  EXPECT_EQ(cl->lastUsercmd.serverTime, svs.time + 20000) << "kept; a client not yet active runs nothing";
}

}  // namespace
