// Forged channel packets against a client's slot: a packet from another port of the client's host
// moves the channel only when it continues the sequence closely and acknowledges what was really
// sent; acknowledgements of messages or commands never sent are refused and move nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "database/database_public.h"
#include "delta/delta_public.h"
#include "fixtures/fs_fixture.h"
#include "fixtures/game_start_fixture.h"
#include "fixtures/print_capture.h"
#include "fixtures/spine_test_support.h"
#include "server/server.h"
#include "server/server_slots_fixture.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

constexpr uint16_t kClientPort = 30001;
constexpr uint16_t kOtherPort = 30002;
constexpr int kQport = 1234;

net_address_t Loopback127(uint16_t port) {
  net_address_t adr{};
  NET_StringToAdr(("127.0.0.1:" + std::to_string(port)).c_str(), &adr);
  return adr;
}

struct forged_t {
  int64_t sequence;  // relative to the channel's last incoming sequence
  int messageAcknowledge;
  int reliableAcknowledge;
  bool fragment = false;
};

class ChannelPackets : public ::testing::Test {
 protected:
  void SetUp() override {
    StartServerWithEmptySlots(4);
    SV_ResetReplyBudget();
    SV_ResetRemoteLog();
    cl_ = &svs.clients[1];
    // A zombie reads its acknowledgements and stops: nothing of the game is needed.
    cl_->state = CS_ZOMBIE;
    I_strncpyz(cl_->name, "Victim", sizeof(cl_->name));
    Netchan_Setup(NS_SERVER, &cl_->netchan, Loopback127(kClientPort), kQport, unsent_.data(),
                  static_cast<int>(unsent_.size()), fragments_.data(), static_cast<int>(fragments_.size()));
    cl_->netchan.incomingSequence = 500;
    cl_->netchan.outgoingSequence = 400;  // messages 1..399 were sent
    cl_->messageAcknowledge = 390;
    cl_->reliableSequence = 300;
    cl_->reliableAcknowledge = 290;
  }
  void TearDown() override { EmptyServerSlots(); }
  // One channel packet with the given header and no body.
  void Send(uint16_t port, const forged_t &f) {
    std::vector<uint8_t> data(64);
    msg_t msg;
    MSG_Init(&msg, data.data(), static_cast<int>(data.size()));
    uint32_t sequence = static_cast<uint32_t>(cl_->netchan.incomingSequence + f.sequence);
    if (f.fragment) sequence |= 0x80000000u;
    MSG_WriteLong(&msg, static_cast<int>(sequence));
    MSG_WriteShort(&msg, kQport);
    if (f.fragment) {
      MSG_WriteLong(&msg, 0);
      MSG_WriteShort(&msg, 9);
    }
    MSG_WriteByte(&msg, 0);
    MSG_WriteLong(&msg, f.messageAcknowledge);
    MSG_WriteLong(&msg, f.reliableAcknowledge);
    SV_ChannelPacket(Loopback127(port), &msg);
  }
  sv_client_t *cl_ = nullptr;
  std::vector<uint8_t> unsent_ = std::vector<uint8_t>(MAX_MSGLEN);
  std::vector<uint8_t> fragments_ = std::vector<uint8_t>(MAX_MSGLEN);
};

TEST_F(ChannelPackets, AnotherPortTakesTheChannelOnlyWithACloseSequenceAndAcknowledgementsInRange) {
  const struct {
    const char *what;
    forged_t packet;
    bool moves;
  } cases[] = {
      {"the next packet after an address change", {1, 395, 295}, true},
      {"a few packets lost on the way", {40, 399, 300}, true},
      {"at the step's end", {SV_MAX_PORT_MOVE_STEP, 1, 173}, true},
      {"just past the step", {SV_MAX_PORT_MOVE_STEP + 1, 395, 295}, false},
      {"far ahead", {1000000, 395, 295}, false},
      {"a sequence already seen", {0, 395, 295}, false},
      {"an old sequence", {-100, 395, 295}, false},
      {"a message not sent yet", {1, 400, 295}, false},
      {"a negative message acknowledgement", {1, -1, 295}, false},
      {"a command not queued yet", {1, 395, 301}, false},
      {"a command far in the past", {1, 395, 172}, false},
      {"the lowest command number", {1, 395, INT32_MIN}, false},
      {"a fragment", {1, 395, 295, true}, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    PrintCapture capture;
    Send(kOtherPort, c.packet);
    if (c.moves) {
      EXPECT_EQ(cl_->netchan.remoteAddress.port, Loopback127(kOtherPort).port);
      EXPECT_EQ(cl_->netchan.incomingSequence, 500 + c.packet.sequence);
      EXPECT_EQ(cl_->messageAcknowledge, c.packet.messageAcknowledge);
      EXPECT_EQ(cl_->reliableAcknowledge, c.packet.reliableAcknowledge);
      EXPECT_THAT(capture.Text(), HasSubstr("SV_ReadPackets: fixing up a translated port\n"));
    } else {
      // Refused whole: the channel, its sequence and the acknowledgements stay as they were.
      EXPECT_EQ(cl_->netchan.remoteAddress.port, Loopback127(kClientPort).port);
      EXPECT_EQ(cl_->netchan.incomingSequence, 500);
      EXPECT_EQ(cl_->messageAcknowledge, 390);
      EXPECT_EQ(cl_->reliableAcknowledge, 290);
      EXPECT_THAT(capture.Text(), Not(HasSubstr("fixing up")));
      // The client itself goes on from where it was.
      Send(kClientPort, {1, 391, 291});
      EXPECT_EQ(cl_->netchan.incomingSequence, 501);
      EXPECT_EQ(cl_->messageAcknowledge, 391);
      EXPECT_EQ(cl_->reliableAcknowledge, 291);
    }
  }
}

TEST_F(ChannelPackets, AcknowledgementsOfWhatWasNeverSentAreRefused) {
  const struct {
    const char *what;
    int messageAcknowledge, reliableAcknowledge;
    int keptMessage, keptReliable;
    const char *printed;
  } cases[] = {
      {"in range", 399, 300, 399, 300, nullptr},
      {"the oldest command still in the ring", 395, 173, 395, 173, nullptr},
      {"a message from the future", 400, 295, 390, 290,
       "Invalid reliableAcknowledge message from Victim - "
       "reliableAcknowledge is 400\n"},  // the value refused, not the one kept
      {"the highest message number", INT32_MAX, 295, 390, 290, "Invalid reliableAcknowledge message"},
      {"a negative message", -5, 295, 390, 290, "Invalid reliableAcknowledge message"},
      {"a command from the future keeps the acknowledgement", 395, 301, 395, 290,
       "Out of range reliableAcknowledge message from Victim - cl->reliableSequence is 300, reliableAcknowledge is "
       "301\n"},
      {"the highest command number", 395, INT32_MAX, 395, 290, "Out of range reliableAcknowledge"},
      // Too far behind: the Part's recovery marks every command received.
      {"a command far behind", 395, 172, 395, 300, "Out of range reliableAcknowledge"},
      {"the lowest command number", 395, INT32_MIN, 395, 300, "Out of range reliableAcknowledge"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    PrintCapture capture;
    Send(kClientPort, {1, c.messageAcknowledge, c.reliableAcknowledge});
    EXPECT_EQ(cl_->netchan.incomingSequence, 501);
    EXPECT_EQ(cl_->messageAcknowledge, c.keptMessage);
    EXPECT_EQ(cl_->reliableAcknowledge, c.keptReliable);
    if (c.printed) EXPECT_THAT(capture.Text(), HasSubstr(c.printed));
    else EXPECT_THAT(capture.Text(), Not(HasSubstr("reliableAcknowledge")));
  }
  // A flood of them prints the host's share of lines, not one a packet.
  SetUp();
  PrintCapture capture;
  for (int i = 0; i < 200; ++i) Send(kClientPort, {1, 400 + i, 295});
  EXPECT_EQ(capture.Count("Invalid reliableAcknowledge"), SV_REMOTE_LOG_PER_HOST);
}

TEST_F(ChannelPackets, AClientMovingItsPortWithEveryPacketPrintsItsHostsShareOfLines) {
  PrintCapture capture;
  for (int i = 0; i < 40; ++i) Send(i % 2 ? kClientPort : kOtherPort, {1, 395, 295});
  // Every move is made; only the lines are bounded.
  EXPECT_EQ(cl_->netchan.incomingSequence, 540);
  EXPECT_EQ(cl_->netchan.remoteAddress.port, Loopback127(kClientPort).port);
  EXPECT_EQ(capture.Count("SV_ReadPackets: fixing up a translated port\n"), SV_REMOTE_LOG_PER_HOST);
}

TEST_F(ChannelPackets, AStrangerOnTheClientsHostWithAnotherQportIsToldToDisconnect) {
  // Another qport is another client: no slot, the channel untouched.
  std::vector<uint8_t> data(64);
  msg_t msg;
  MSG_Init(&msg, data.data(), static_cast<int>(data.size()));
  MSG_WriteLong(&msg, 501);
  MSG_WriteShort(&msg, kQport + 1);
  MSG_WriteByte(&msg, 0);
  MSG_WriteLong(&msg, 395);
  MSG_WriteLong(&msg, 295);
  EXPECT_EQ(SV_ReadPackets(Loopback127(kOtherPort), kQport + 1), nullptr);
  EXPECT_EQ(SV_ReadPackets(Loopback127(kOtherPort), kQport), cl_);
  SV_ChannelPacket(Loopback127(kOtherPort), &msg);
  EXPECT_EQ(cl_->netchan.incomingSequence, 500);
  EXPECT_EQ(cl_->netchan.remoteAddress.port, Loopback127(kClientPort).port);
}

TEST(ChannelScrambling, AnEmptyTextFoldsInZerosAndNothingBeyondItsEnd) {
  // The text's slot may still hold an older, longer text after the terminator.
  char stale[8] = {0, 'o', 'l', 'd', 0};
  const char empty[1] = {0};
  std::vector<uint8_t> a(40, 0x5A), b(40, 0x5A);
  SV_Netchan_Scramble(a.data(), 40, 0x33, stale);
  SV_Netchan_Scramble(b.data(), 40, 0x33, empty);
  EXPECT_EQ(a, b);
  // With zeros folded in the key stays the same: every byte is XORed with the key byte.
  EXPECT_EQ(a, std::vector<uint8_t>(40, 0x5A ^ 0x33));
}

TEST_F(ChannelPackets, ThePureCheckMatchesTheLoadedArchivesAndTheFeed) {
  vkfixture::FsSandbox box;
  box.WriteBaseArchive({{"maps/mp/a.d3dbsp", "map a"}});
  vkfixture::WriteZip(box.base + "/main/vk_01.vkd", {{"maps/mp/b.d3dbsp", "map b"}});
  box.Start();
  const std::string loaded = FS_LoadedVkdPureChecksums();
  const int p1 = atoi(loaded.c_str());
  const int p2 = atoi(loaded.c_str() + loaded.find(' ') + 1);
  ASSERT_NE(p1, p2);
  sv.checksumFeed = 5;
  const auto number = [](int n) { return std::to_string(n); };
  const struct {
    std::string text;
    int pure;
  } cases[] = {
      {"cp @ " + number(p1) + " " + number(5 ^ p1 ^ 1), 1},
      {"cp @ " + number(p2) + " " + number(p1) + " " + number(5 ^ p1 ^ p2 ^ 2), 1},
      {"cp @ " + number(5 ^ 0), 1},  // no archive named: the proof is the feed alone
      {"cp @", 2},
      {"cp", 2},
      {"cp # " + number(p1) + " " + number(5 ^ p1 ^ 1), 2},
      {"cp @ " + number(p1) + " " + number(5 ^ p1 ^ 2), 2},                          // a wrong proof
      {"cp @ " + number(p1) + " " + number(p1) + " " + number(5 ^ p1 ^ p1 ^ 2), 2},  // named twice
      {"cp @ " + number(p1 + 1) + " " + number(5 ^ (p1 + 1) ^ 1), 2},                // not loaded
      {"cp @ garbage " + number(5 ^ 1), 2},
      {"vdr", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    cl_->pureAuthentic = 7;
    SV_ExecuteClientCommand(cl_, c.text.c_str(), true, false);
    EXPECT_EQ(cl_->pureAuthentic, c.pure);
  }
  // From a client still on an earlier map the check does not run.
  cl_->pureAuthentic = 0;
  SV_ExecuteClientCommand(cl_, ("cp @ " + number(p1) + " " + number(5 ^ p1 ^ 1)).c_str(), true, true);
  EXPECT_EQ(cl_->pureAuthentic, 0);
}

}  // namespace

namespace {

// A server on a small map with one client that joined and entered the game, reached over its
// channel from a remote address: packets are built as its client would build them.
class JoinedClientPackets : public fixtures::GameStartTest {
 protected:
  void SetUp() override {
    GameStartTest::SetUp();
    std::vector<vkfixture::ZipMember> members = fixtures::GameStartScripts();
    members.push_back(MapMember("moves_room", fixtures::GameStartRoom()));
    StartFiles(members);
    SV_Init();
    Dvar_RegisterBool("sv_running", false, DVAR_ROM, "Server is running");
    // A map start keeps the clients it finds: this case's client must take slot 0.
    for (sv_client_t &c : svs.clients) c.state = CS_FREE;
    SV_SpawnServer("moves_room");
    mapLoaded_ = true;  // the base tear-down unloads the world the spawn loaded
    ASSERT_EQ(sv.state, SS_GAME);
    Dvar_SetBoolByName("sv_pure", false);
    ASSERT_NE(SV_AddTestClient(), nullptr);
    cl_ = &svs.clients[0];
    ASSERT_EQ(cl_->state, CS_ACTIVE);
    SV_ResetRemoteLog();
    cl_->bIsTestClient = 0;
    cl_->netchan.remoteAddress = Loopback127(kClientPort);
    cl_->challenge = 0x2345;
    for (int i = 0; i < 3; ++i) SV_Frame(50);
  }
  // The server and its game go, so that a later test spawns a server of its own.
  void TearDown() override {
    SV_Shutdown("EXE_SERVERSHUTDOWN");
    GameStartTest::TearDown();
  }
  // One packet: the given user commands (count byte as given) after no client command, under the
  // operation given (1, moves without delta).
  void SendMoves(int countByte, const std::vector<usercmd_t> &cmds, int op = 1) {
    const player_state_t &ps = SV_GameClient(0)->ps;
    const int messageAcknowledge = cl_->netchan.outgoingSequence - 1;
    const char *ackText = cl_->reliableCommands[cl_->reliableSequence & (MAX_RELIABLE_COMMANDS - 1)].text;
    std::vector<uint8_t> bits(MAX_MSGLEN);
    msg_t body;
    MSG_Init(&body, bits.data(), static_cast<int>(bits.size()));
    MSG_WriteBits(&body, op, 3);
    MSG_WriteByte(&body, countByte);
    const int key = Com_HashString(ackText, 32) ^ messageAcknowledge ^ sv.checksumFeed;
    usercmd_t from;
    MSG_UsercmdFromPlayerState(&from, &ps);
    for (const usercmd_t &cmd : cmds) {
      MSG_WriteDeltaUsercmdKey(&body, key, &from, &cmd);
      from = cmd;
    }
    for (int k = 0; k < 4; ++k) MSG_WriteLong(&body, 0);
    SendBody(body);
  }
  // One packet of client commands, numbered on from the last one run, and its end.
  void SendCommands(const std::vector<std::string> &texts) {
    std::vector<uint8_t> bits(MAX_MSGLEN);
    msg_t body;
    MSG_Init(&body, bits.data(), static_cast<int>(bits.size()));
    int sequence = cl_->lastClientCommand;
    for (const std::string &text : texts) {
      MSG_WriteBits(&body, 2, 3);
      MSG_WriteLong(&body, ++sequence);
      MSG_WriteString(&body, text.c_str());
    }
    MSG_WriteBits(&body, 3, 3);
    SendBody(body);
  }
  // Wraps a body as the client's next channel packet, acknowledging everything sent.
  void SendBody(const msg_t &body) {
    const int serverId = sv_serverid->current.integer & 0xFF;
    const int messageAcknowledge = cl_->netchan.outgoingSequence - 1;
    const int reliableAcknowledge = cl_->reliableSequence;
    const char *ackText = cl_->reliableCommands[reliableAcknowledge & (MAX_RELIABLE_COMMANDS - 1)].text;
    std::vector<uint8_t> data(MAX_MSGLEN * 2);
    msg_t out;
    MSG_Init(&out, data.data(), static_cast<int>(data.size()));
    MSG_WriteLong(&out, cl_->netchan.incomingSequence + 1);
    MSG_WriteShort(&out, cl_->netchan.qport);
    MSG_WriteByte(&out, serverId);
    MSG_WriteLong(&out, messageAcknowledge);
    MSG_WriteLong(&out, reliableAcknowledge);
    const int coded = MSG_HuffmanCompress(body.cursize, body.data, out.data + out.cursize);
    SV_Netchan_Scramble(out.data + out.cursize, coded,
                        static_cast<uint8_t>(serverId ^ cl_->challenge ^ messageAcknowledge), ackText);
    out.cursize += coded;
    SV_PacketEvent(Loopback127(kClientPort), &out);
  }
  usercmd_t Command(int weapon, int offHand) const {
    usercmd_t cmd;
    MSG_UsercmdFromPlayerState(&cmd, &SV_GameClient(0)->ps);
    cmd.serverTime = ++time_ + svs.time;
    cmd.weapon = static_cast<uint8_t>(weapon);
    cmd.offHandIndex = static_cast<uint8_t>(offHand);
    return cmd;
  }
  sv_client_t *cl_ = nullptr;
  mutable int time_ = 0;
};

TEST_F(JoinedClientPackets, CommandCountsOutOfRangeAreIgnoredAndUnownedWeaponsReplaced) {
  player_state_t &ps = SV_GameClient(0)->ps;
  const int savedWeapons = bg_numWeapons;
  bg_numWeapons = 10;
  // The moves run the player's think, which reads the definitions of the weapons held: indices up
  // to the pretended count point at a real one, never at what an earlier level left behind.
  weapon_def_t *savedDefs[11];
  memcpy(savedDefs, bg_weaponDefs, sizeof(savedDefs));
  for (int i = 1; i <= 10; ++i) bg_weaponDefs[i] = BG_GetDefaultWeaponDef();
  memset(ps.weapons, 0, sizeof(ps.weapons));
  ps.weapons[0] = (1 << 3) | (1 << 7);  // owns 3 and 7
  ps.weapon = 3;
  ps.offHandIndex = 7;
  const struct {
    const char *what;
    int weapon, offHand;
    int seenWeapon, seenOffHand;
  } cases[] = {
      {"owned weapons", 7, 3, 7, 3},         {"a weapon not owned", 5, 7, 3, 7},
      {"an off-hand not owned", 3, 4, 3, 7}, {"past the weapon definitions", 11, 200, 3, 7},
      {"the highest index", 255, 255, 3, 7},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    SendMoves(1, {Command(c.weapon, c.offHand)});
    EXPECT_EQ(cl_->lastUsercmd.weapon, c.seenWeapon);
    EXPECT_EQ(cl_->lastUsercmd.offHandIndex, c.seenOffHand);
  }
  bg_numWeapons = savedWeapons;
  memcpy(bg_weaponDefs, savedDefs, sizeof(savedDefs));

  // A count of 0 or above 32 ignores the block; the client stays.
  const int before = cl_->lastUsercmd.serverTime;
  const struct {
    int count;
    const char *printed;
  } counts[] = {
      {0, "cmdCount < 1\n"}, {33, "cmdCount > MAX_PACKET_USERCMDS\n"}, {255, "cmdCount > MAX_PACKET_USERCMDS\n"}};
  for (const auto &c : counts) {
    SCOPED_TRACE(c.count);
    PrintCapture capture;
    SendMoves(c.count, {Command(3, 7)});
    EXPECT_THAT(capture.Text(), HasSubstr(c.printed));
    EXPECT_EQ(cl_->lastUsercmd.serverTime, before);
    EXPECT_EQ(cl_->state, CS_ACTIVE);
  }
  // 32 commands in one block are run in order.
  std::vector<usercmd_t> block;
  for (int i = 0; i < 32; ++i) block.push_back(Command(3, 7));
  SendMoves(32, block);
  EXPECT_EQ(cl_->lastUsercmd.serverTime, block.back().serverTime);
}

TEST_F(JoinedClientPackets, BadMovesAndOperationsRepeatedEveryPacketPrintTheHostsShareOfLines) {
  PrintCapture capture;
  for (int i = 0; i < 20; ++i) SendMoves(0, {Command(3, 7)});
  for (int i = 0; i < 20; ++i) SendMoves(1, {Command(3, 7)}, 5);
  // Both faults draw on one share; the client stays.
  EXPECT_EQ(capture.Count("cmdCount < 1\n"), SV_REMOTE_LOG_PER_HOST);
  EXPECT_EQ(capture.Count("bad command byte"), 0);
  EXPECT_EQ(cl_->state, CS_ACTIVE);
  SV_FlushRemoteLog(Sys_Milliseconds() + SV_REMOTE_LOG_WINDOW_MSEC);
  EXPECT_EQ(capture.Count(std::to_string(40 - SV_REMOTE_LOG_PER_HOST) + " similar messages suppressed\n"), 1);
  // With the host's share renewed, the operation's own line is printed.
  SV_ResetRemoteLog();
  SendMoves(1, {Command(3, 7)}, 5);
  EXPECT_EQ(capture.Count("WARNING: bad command byte 5 for client 0\n"), 1);
}

TEST_F(JoinedClientPackets, CommandsTooFarAheadInEveryPacketPrintTheHostsShareOfLines) {
  const int before = cl_->lastUsercmd.serverTime;
  PrintCapture capture;
  for (int i = 0; i < 20; ++i) {
    std::vector<usercmd_t> block;
    for (int k = 0; k < 32; ++k) {
      block.push_back(Command(3, 7));
      block.back().serverTime += 30000;
    }
    SendMoves(32, block);
  }
  // None is run, and the 640 refusals print the host's share; the client stays.
  EXPECT_EQ(cl_->lastUsercmd.serverTime, before);
  EXPECT_EQ(capture.Count("Invalid command time"), SV_REMOTE_LOG_PER_HOST);
  EXPECT_EQ(cl_->state, CS_ACTIVE);
  SV_FlushRemoteLog(Sys_Milliseconds() + SV_REMOTE_LOG_WINDOW_MSEC);
  EXPECT_EQ(capture.Count(std::to_string(640 - SV_REMOTE_LOG_PER_HOST) + " similar messages suppressed\n"), 1);
}

// A download's end asks for the game state again; a packet can hold hundreds of such commands.
// The game state goes once, and again only for an end told after a later message.
TEST_F(JoinedClientPackets, DownloadEndsFillingAPacketSendTheGameStateOnce) {
  const int before = cl_->netchan.outgoingSequence;
  const int lastCommand = cl_->lastClientCommand;
  SendCommands(std::vector<std::string>(150, "donedl"));
  EXPECT_EQ(cl_->lastClientCommand, lastCommand + 150);
  EXPECT_EQ(cl_->state, CS_CLIENTLOADING);
  EXPECT_EQ(cl_->gamestateMessageNum, before);
  EXPECT_EQ(cl_->netchan.outgoingSequence, before + 1);
  for (int i = 0; i < 40 && cl_->netchan.outgoingSequence == before + 1; ++i) SV_Frame(50);
  const int later = cl_->netchan.outgoingSequence;
  ASSERT_GT(later, before + 1);
  SendCommands({"donedl", "donedl"});
  EXPECT_EQ(cl_->gamestateMessageNum, later);
  EXPECT_EQ(cl_->netchan.outgoingSequence, later + 1);
}

}  // namespace
