// The client against the server's own steps in one process: the game states and snapshots the
// server writes reach the client's parser over the loopback, and the client's command packets are
// read by the server's channel and client-message readers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/client.h"
#include "client/client_test_support.h"
#include "client/server_steps.h"
#include "delta/delta_public.h"
#include "fixtures/print_capture.h"
#include "fixtures/spine_test_support.h"
#include "universal/universal_public.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

constexpr int kServerId = 42;
constexpr int kChallenge = 0x2468;
constexpr int kChecksumFeed = 777;

bool SameCommand(const usercmd_t &a, const usercmd_t &b) { return !memcmp(&a, &b, sizeof(a)); }

// What the server's next snapshot of the client holds.
struct ServerFrame {
  player_state_t ps{};
  std::vector<entity_state_t> entities;
  std::vector<client_state_t> clients;
};

class WithServer : public ::testing::Test {
 protected:
  void SetUp() override {
    StartListenServerClient();
    NET_ClearLoopback();
    client_connection_t &clc = clientConnections[0];
    clc.serverAddress = Loopback();
    Netchan_Setup(NS_CLIENT1, &clc.netchan, clc.serverAddress, CL_NetQPort(), clc.netchanOutgoingBuffer, CL_OUT_BUFFER,
                  clc.netchanIncomingBuffer, CL_FRAGMENT_BUFFER);
    clc.challenge = kChallenge;

    server_steps::Start(kServerId, kChallenge, kChecksumFeed, CL_NetQPort());
  }
  void TearDown() override {
    server_steps::Stop();
    Dvar_SetBool(com_sv_running, false);
    ResetClientRecords();
    NET_ClearLoopback();
  }

  static net_address_t Loopback() {
    net_address_t adr{};
    adr.type = NA_LOOPBACK;
    return adr;
  }
  static server_steps::slot_view_t Slot() { return server_steps::Slot(); }

  // Hands every packet waiting on the loopback ring to the step; the number handed.
  template <typename Step>
  static int Pump(netsrc_t ring, Step step) {
    std::vector<uint8_t> data(MAX_MSGLEN);
    msg_t msg;
    net_address_t from{};
    int count = 0;
    for (;;) {
      MSG_Init(&msg, data.data(), static_cast<int>(data.size()));
      if (!NET_GetLoopPacket(ring, &from, &msg)) return count;
      count += step(from, &msg) ? 1 : 0;
    }
  }
  // Everything the server sent, through the client's packet step.
  static int ToClient() {
    return Pump(NS_CLIENT1, [](net_address_t from, msg_t *msg) {
      CL_ProcessPacket(from, msg, 0);
      return true;
    });
  }
  // Everything the client sent, through the server's channel step (out-of-band texts left out).
  static int ToServer() {
    return Pump(NS_SERVER, [](net_address_t from, msg_t *msg) {
      int first;
      memcpy(&first, msg->data, 4);
      if (msg->cursize >= 4 && first == -1) return false;
      server_steps::Receive(from, msg);
      return true;
    });
  }
  // Drops what is under way to the client, as a lost packet.
  static void LoseToClient() {
    Pump(NS_CLIENT1, [](net_address_t, msg_t *) { return true; });
  }

  // The server's game state for the slot, read by the client; the server then counts it active.
  void GameState() {
    ASSERT_TRUE(server_steps::SendGameState());
    ASSERT_GE(ToClient(), 1);
    server_steps::SetActive();
  }
  // One server message with the snapshot of the frame, through the client's packet step.
  static void Snapshot(const ServerFrame &f) { server_steps::SendSnapshot(f.ps, f.entities, f.clients); }
  static int NextMessage() { return Slot().nextMessage; }
  // Moves both ends of the channel to the message number (before any message is sent).
  static void StartAtMessage(int sequence) {
    server_steps::StartAtMessage(sequence);
    clientConnections[0].netchan.incomingSequence = sequence - 1;
  }
  // Queues count user commands, each one's server time 16 ms past the one before it.
  static void Queue(int count) {
    client_active_t &cl = clients[0];
    for (int i = 0; i < count; ++i) {
      ++cl.userCmdNumber;
      usercmd_t &cmd = cl.userCmds[cl.userCmdNumber & CMD_MASK];
      cmd = {};
      cmd.serverTime = server_steps::Time() + 16 * cl.userCmdNumber;
      cmd.forwardmove = static_cast<int8_t>(cl.userCmdNumber);
      cmd.rightmove = static_cast<int8_t>(-cl.userCmdNumber);
      cmd.angles[0] = 30 * cl.userCmdNumber;
      cmd.angles[1] = 100 * cl.userCmdNumber;
      cmd.buttons = static_cast<int>(cl.userCmdNumber & 1);
    }
  }
  static const usercmd_t &Newest() { return clients[0].userCmds[clients[0].userCmdNumber & CMD_MASK]; }
  // One command packet, read by the server.
  static void SendPacket() {
    CL_WritePacket(0);
    ToServer();
  }
};

// ---- the game state ----

TEST_F(WithServer, TheServersGameStateGivesTheDefaultsAndWhatItChanged) {
  {
    // The server holds every default: nothing but the system info is sent.
    for (const const_configstring_t *row = constConfigstrings; row->index; ++row)
      server_steps::SetConfigstring(row->index, row->name);
    GameState();
    int filled = 0;
    for (const const_configstring_t *row = constConfigstrings; row->index; ++row) {
      EXPECT_STREQ(CL_GetConfigString(row->index), row->name) << row->index;
      ++filled;
    }
    EXPECT_EQ(filled, CONST_CONFIGSTRING_COUNT);
    EXPECT_EQ(clients[0].serverId, kServerId);
    EXPECT_EQ(clientConnections[0].checksumFeed, kChecksumFeed);
    EXPECT_EQ(clientConnections[0].clientNum, 0);
  }
  // A default replaced, one emptied, an index without a default, a baseline.
  const int replaced = constConfigstrings[5].index;
  const int emptied = constConfigstrings[7].index;
  server_steps::SetConfigstring(replaced, "other");
  server_steps::SetConfigstring(emptied, "");
  server_steps::SetConfigstring(12, "10 20 30");
  server_steps::SetConfigstring(3000, "last");
  server_steps::SetBaseline(Entity(70, 4));
  GameState();
  EXPECT_STREQ(CL_GetConfigString(replaced), "other");
  EXPECT_STREQ(CL_GetConfigString(emptied), "");
  EXPECT_STREQ(CL_GetConfigString(constConfigstrings[4].index), constConfigstrings[4].name);
  EXPECT_STREQ(CL_GetConfigString(constConfigstrings[6].index), constConfigstrings[6].name);
  EXPECT_STREQ(CL_GetConfigString(3000), "last");
  EXPECT_FLOAT_EQ(MSG_GetMapCenter()[1], 20.0f);
  EXPECT_EQ(clients[0].entityBaselines[70].number, 70);
  EXPECT_FLOAT_EQ(clients[0].entityBaselines[70].lerp.pos.trBase[0], 4.0f);
}

TEST_F(WithServer, ConfigstringChangesOfARunningGameReachTheClientOnce) {
  GameState();
  server_steps::SetGameRunning(true);
  const int index = 2000;
  server_steps::SetConfigstring(index, "first");
  server_steps::SetConfigstring(index, "first");  // the same text sends nothing
  ASSERT_EQ(Slot().reliableSequence, 1);
  Snapshot({});
  ToClient();
  client_connection_t &clc = clientConnections[0];
  ASSERT_EQ(clc.serverCommandSequence, 1);
  EXPECT_TRUE(CL_CGameNeedsServerCommand(0, 1));
  Cmd_EndTokenizedString();
  EXPECT_STREQ(CL_GetConfigString(index), "first");
  const int dataCount = clients[0].gameState.dataCount;
  // The change again (as a repeated command would bring it) rebuilds nothing.
  EXPECT_TRUE(CL_CGameNeedsServerCommand(0, 1));
  Cmd_EndTokenizedString();
  EXPECT_EQ(clients[0].gameState.dataCount, dataCount);

  // A text longer than three of the server's pieces comes as "x", "y", "y", "z" and changes the
  // configstring once, at the last piece.
  const std::string big = std::string(1016, 'a') + std::string(1016, 'b') + std::string(1016, 'c') + "tail";
  server_steps::SetConfigstring(index, big.c_str());
  ASSERT_EQ(Slot().reliableSequence, 5);
  SendPacket();  // acknowledges the first command
  Snapshot({});
  ToClient();
  ASSERT_EQ(clc.serverCommandSequence, 5);
  const char letters[] = {'x', 'y', 'y', 'z'};
  for (int n = 2; n <= 5; ++n) {
    EXPECT_EQ(clc.serverCommands[n & RELIABLE_MASK][0], letters[n - 2]) << n;
    EXPECT_EQ(CL_CGameNeedsServerCommand(0, n), n == 5) << n;
    if (n < 5) {
      EXPECT_STREQ(CL_GetConfigString(index), "first") << n;
      EXPECT_EQ(clients[0].gameState.dataCount, dataCount) << n;
    }
  }
  Cmd_EndTokenizedString();
  EXPECT_EQ(CL_GetConfigString(index), big);
}

TEST_F(WithServer, TheServersLongestConfigstringsAgainstTheClientsLimit) {
  // The server keeps up to 8191 characters; the client's big configstring holds "d <index> "
  // and the text below 8191.
  struct Case {
    int length;
    const char *error;
  };
  for (const Case &c : {Case{8183, ""}, Case{8184, "1:\x15" "bcs exceeded BIG_INFO_STRING"}}) {
    SCOPED_TRACE(c.length);
    TearDown();
    SetUp();
    GameState();
    server_steps::SetGameRunning(true);
    const std::string big(static_cast<size_t>(c.length), 'q');
    ASSERT_EQ(ErrorOf([&] { server_steps::SetConfigstring(2001, big.c_str()); }), "");
    const int last = Slot().reliableSequence;
    ASSERT_EQ(last, 9);
    Snapshot({});
    ToClient();
    ASSERT_EQ(clientConnections[0].serverCommandSequence, last);
    std::string error;
    for (int n = 1; n <= last && error.empty(); ++n) error = ErrorOf([n] { CL_CGameNeedsServerCommand(0, n); });
    Cmd_ResetArgStacks();
    EXPECT_EQ(error, c.error);
    if (!c.error[0]) {
      EXPECT_EQ(CL_GetConfigString(2001), big);
    }
  }
}

TEST_F(WithServer, TheServersDropReachesTheClientAsADisconnect) {
  GameState();
  Snapshot({});
  ToClient();
  server_steps::Drop("EXE_KICKED");
  ASSERT_TRUE(Slot().zombie);
  // A zombie is still sent its last commands.
  Snapshot({});
  ToClient();
  client_connection_t &clc = clientConnections[0];
  int w = 0;
  for (int n = 1; n <= clc.serverCommandSequence; ++n)
    if (clc.serverCommands[n & RELIABLE_MASK][0] == 'w') w = n;
  ASSERT_GT(w, 0);
  for (int n = 1; n < w; ++n) ErrorOf([n] { CL_CGameNeedsServerCommand(0, n); });
  EXPECT_EQ(ErrorOf([w] { CL_CGameNeedsServerCommand(0, w); }), "2:EXE_SERVERDISCONNECTREASON\x15" "EXE_KICKED");
  Cmd_ResetArgStacks();
}

// ---- snapshots ----

TEST_F(WithServer, SnapshotsDeltaFromWhatTheClientAcknowledged) {
  GameState();
  StartAtMessage(99);
  ServerFrame full;
  full.ps.commandTime = 900;
  full.ps.origin[0] = 5;
  full.entities = {Entity(0), Entity(70, 1), Entity(1010, 2)};
  full.clients = {ClientState(0), ClientState(3)};
  Snapshot(full);
  ASSERT_EQ(ToClient(), 1);
  const client_snapshot_t &snap = clients[0].snap;
  ASSERT_EQ(snap.messageNum, 99);
  EXPECT_EQ(snap.deltaNum, -1);
  EXPECT_EQ(snap.numEntities, 3);
  EXPECT_EQ(snap.numClients, 2);
  EXPECT_FLOAT_EQ(snap.ps.origin[0], 5.0f);
  EXPECT_EQ(snap.ps.commandTime, 900);

  // The client acknowledges 99; message 100 is its delta (delta byte 1). One entity changes, one
  // goes, the list's end (1023) comes by a delta from 1010's number.
  Queue(1);
  SendPacket();
  ASSERT_EQ(Slot().deltaMessage, 99);
  ServerFrame next = full;
  next.ps.origin[0] = 6;
  next.entities = {Entity(0), Entity(70, 9)};
  Snapshot(next);
  PrintCapture capture;
  Dvar_SetIntByName("cl_shownet", 3);
  ASSERT_EQ(ToClient(), 1);
  Dvar_SetIntByName("cl_shownet", 0);
  EXPECT_EQ(snap.messageNum, 100);
  EXPECT_EQ(snap.deltaNum, 99);
  EXPECT_THAT(capture.Text(), HasSubstr("snapshot:100  delta:99"));
  EXPECT_FLOAT_EQ(snap.ps.origin[0], 6.0f);
  ASSERT_EQ(snap.numEntities, 2);
  auto out = std::make_unique<cg_snapshot_t>();
  ASSERT_TRUE(CL_GetSnapshot(0, 100, out.get()));
  EXPECT_EQ(out->entities[0].number, 0);
  EXPECT_EQ(out->entities[1].number, 70);
  EXPECT_FLOAT_EQ(out->entities[1].lerp.pos.trBase[0], 9.0f);
  ASSERT_EQ(out->numClients, 2);
  EXPECT_EQ(out->clients[1].clientIndex, 3);
  EXPECT_EQ(out->clients[1].team, 1);

  // Without the client's acknowledgement the server sends a whole snapshot again.
  server_steps::SetDeltaMessage(-1);
  Snapshot(next);
  ASSERT_EQ(ToClient(), 1);
  EXPECT_EQ(snap.deltaNum, -1);
  EXPECT_EQ(snap.numEntities, 2);
}

TEST_F(WithServer, TheClientGameGetsAtMost512OfTheServersEntities) {
  GameState();
  ServerFrame f;
  for (int i = 0; i < 600; ++i) f.entities.push_back(Entity(i, static_cast<float>(i)));
  for (int i = 0; i < 64; ++i) f.clients.push_back(ClientState(i));
  Snapshot(f);
  ToClient();
  ASSERT_EQ(clients[0].snap.numEntities, 600);
  ASSERT_EQ(clients[0].snap.numClients, 64);
  auto out = std::make_unique<cg_snapshot_t>();
  PrintCapture capture;
  ASSERT_TRUE(CL_GetSnapshot(0, clients[0].snap.messageNum, out.get()));
  EXPECT_THAT(capture.Text(), HasSubstr("CL_GetSnapshot: truncated 600 entities to 512\n"));
  EXPECT_EQ(out->numEntities, 512);
  EXPECT_EQ(out->entities[511].number, 511);
  EXPECT_FLOAT_EQ(out->entities[511].lerp.pos.trBase[0], 511.0f);
  EXPECT_EQ(out->numClients, 64);
  EXPECT_EQ(out->clients[63].clientIndex, 63);
}

TEST_F(WithServer, AnUnusableDeltaBaseDropsTheWholeMessageAndTheAcknowledgementStays) {
  GameState();
  ServerFrame frame;
  frame.entities = {Entity(5)};
  Snapshot(frame);
  ToClient();
  const int valid = clients[0].snap.messageNum;
  ASSERT_GT(valid, 0);
  struct Case {
    const char *name;
    // Prepares the client (and the server's delta base); the delta base the server is told.
    std::function<int()> prepare;
    const char *text;
  };
  const Case cases[] = {
      {"a base the client never got",
       [] {
         // The message after the valid one is lost on its way.
         Snapshot({});
         LoseToClient();
         return NextMessage() - 1;
       },
       "Delta from invalid frame (not supposed to happen!).\n"},
      {"a base overwritten in the client's ring",
       [valid] {
         clients[0].snapshots[valid & PACKET_MASK].messageNum = valid - PACKET_BACKUP;
         return valid;
       },
       "Delta frame too old.\n"},
      {"entities past the client's reach",
       [valid] {
         clients[0].parseEntitiesNum += PARSE_DELTA_REACH + 1;
         return valid;
       },
       "Delta parseEntitiesNum too old.\n"},
      {"clients past the client's reach",
       [valid] {
         clients[0].parseClientsNum += PARSE_DELTA_REACH + 1;
         return valid;
       },
       "Delta parseClientsNum too old.\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const auto kept = std::make_unique<client_active_t>(clients[0]);
    const int base = c.prepare();
    server_steps::SetDeltaMessage(base);
    // A server command in the same message goes with it.
    server_steps::SendCommand("print \"hello\"");
    const int commands = clientConnections[0].serverCommandSequence;
    Snapshot(frame);
    PrintCapture capture;
    ASSERT_EQ(ToClient(), 1);
    EXPECT_THAT(capture.Text(), HasSubstr(c.text));
    EXPECT_EQ(clientConnections[0].serverCommandSequence, commands);
    EXPECT_EQ(clients[0].snap.messageNum, valid);
    // The next packet acknowledges the newest valid snapshot, as the server reads it.
    Queue(1);
    SendPacket();
    EXPECT_EQ(Slot().messageAcknowledge, valid);
    EXPECT_EQ(Slot().deltaMessage, valid);
    clients[0] = *kept;
  }
}

TEST_F(WithServer, PingIsFromTheNewestPacketThePlayerStateAnswers) {
  GameState();
  Snapshot({});
  ToClient();
  std::vector<int> newest;
  for (int p = 0; p < PACKET_BACKUP; ++p) {
    cls.realtime = 5000 + 10 * p;
    Queue(1);
    newest.push_back(Newest().serverTime);
    SendPacket();
  }
  cls.realtime = 6000;
  // The player state has run none of the packets' commands.
  ServerFrame f;
  f.ps.commandTime = newest[0] - 1;
  Snapshot(f);
  ToClient();
  EXPECT_EQ(clients[0].snap.ping, 999);
  // It has run packet 20's.
  f.ps.commandTime = newest[20];
  Snapshot(f);
  ToClient();
  EXPECT_EQ(clients[0].snap.ping, 6000 - (5000 + 10 * 20));
}

// ---- the command packet, read by the server ----

TEST_F(WithServer, CommandsReliableCommandsAndPredictionReachTheServerEqual) {
  server_steps::WatchGame();
  GameState();
  Snapshot({});
  ToClient();
  QueueSaysAndPrediction();
  Queue(3);
  PrintCapture capture;
  CL_WritePacket(0);
  ASSERT_EQ(ToServer(), 1);
  const server_steps::slot_view_t cl = Slot();
  // Command 2 is taken only after command 1.
  EXPECT_EQ(cl.lastClientCommand, 2);
  EXPECT_EQ(cl.lastClientCommandString, "say two");
  // The game is handed the commands in order.
  EXPECT_TRUE(SameCommand(cl.lastUsercmd, Newest()));
  EXPECT_TRUE(SameCommand(server_steps::GameLastCommand(), clients[0].userCmds[3]));
  EXPECT_TRUE(SameCommand(server_steps::GamePreviousCommand(), clients[0].userCmds[2]));
  EXPECT_EQ(cl.predictedOrigin[0], 1.5f);
  EXPECT_EQ(cl.predictedOrigin[2], 64.25f);
  EXPECT_EQ(cl.predictedOriginServerTime, 1234);
  EXPECT_EQ(cl.messageAcknowledge, clients[0].snap.messageNum);
  EXPECT_EQ(cl.deltaMessage, clients[0].snap.messageNum);
  EXPECT_THAT(capture.Text(), Not(HasSubstr("cmdCount")));
  // Each later packet brings its newest command.
  for (int p = 0; p < 5; ++p) {
    Queue(1 + p % 2);
    SendPacket();
    EXPECT_TRUE(SameCommand(Slot().lastUsercmd, Newest())) << p;
  }
}

TEST_F(WithServer, FortyDueCommandsSendTheNewest32) {
  GameState();
  Snapshot({});
  ToClient();
  Queue(2);
  SendPacket();
  Queue(40);
  PrintCapture capture;
  SendPacket();
  EXPECT_THAT(capture.Text(), HasSubstr("MAX_PACKET_USERCMDS\n"));
  EXPECT_THAT(capture.Text(), Not(HasSubstr("cmdCount > MAX_PACKET_USERCMDS")));
  EXPECT_TRUE(SameCommand(Slot().lastUsercmd, Newest()));
}

TEST_F(WithServer, RepeatedCommandsCarryALostPacketsCommandsToTheServer) {
  struct Case {
    int dup;
    bool reaches;  // whether a lost packet's command still reaches the game
  };
  for (const Case &c : {Case{0, false}, Case{1, true}, Case{5, true}}) {
    SCOPED_TRACE(c.dup);
    TearDown();
    SetUp();
    server_steps::WatchGame();
    GameState();
    Snapshot({});
    ToClient();
    Dvar_SetIntByName("cl_packetdup", c.dup);
    for (int p = 0; p < 6; ++p) {
      Queue(1);
      SendPacket();
    }
    const usercmd_t beforeLost = Newest();
    // A packet with one command is lost on the way.
    Queue(1);
    const usercmd_t lost = Newest();
    CL_WritePacket(0);
    NET_ClearLoopback();
    Queue(1);
    SendPacket();
    EXPECT_TRUE(SameCommand(server_steps::GameLastCommand(), Newest()));
    EXPECT_TRUE(SameCommand(server_steps::GamePreviousCommand(), c.reaches ? lost : beforeLost));
  }
  Dvar_SetIntByName("cl_packetdup", 1);
}

TEST_F(WithServer, NoDeltaIsAskedWhenSetOrWithoutTheCurrentSnapshot) {
  GameState();
  Snapshot({});
  ToClient();
  const int current = clients[0].snap.messageNum;
  Queue(1);
  SendPacket();
  EXPECT_EQ(Slot().deltaMessage, current);
  Dvar_SetFromStringByName("cl_nodelta", "1");
  Queue(1);
  SendPacket();
  EXPECT_EQ(Slot().deltaMessage, -1);
  Dvar_SetFromStringByName("cl_nodelta", "0");
  // A message without a snapshot leaves the client without the current one.
  server_steps::SendMessageWithoutSnapshot();
  ToClient();
  ASSERT_NE(clientConnections[0].serverMessageSequence, clients[0].snap.messageNum);
  Queue(1);
  SendPacket();
  EXPECT_EQ(Slot().deltaMessage, -1);
  Snapshot({});
  ToClient();
  Queue(1);
  SendPacket();
  EXPECT_EQ(Slot().deltaMessage, clients[0].snap.messageNum);
}

TEST_F(WithServer, TheFirstPacketsScrambleWithTheEmptyServerCommand) {
  GameState();
  // No server command yet: both ends key the scramble with the empty command text alone.
  ASSERT_EQ(clientConnections[0].serverCommandSequence, 0);
  ASSERT_EQ(clientConnections[0].serverCommands[0][0], 0);
  clientConnections[0].reliableSequence = 1;
  I_strncpyz(clientConnections[0].reliableCommands[1], "say first", MAX_STRING_CHARS);
  Queue(1);
  const float origin[3] = {7, 8, 9};
  const float zero[3] = {};
  CL_SetPredictedState(0, origin, zero, zero, 0, 0, 555);
  SendPacket();
  EXPECT_EQ(Slot().lastClientCommand, 1);
  EXPECT_EQ(Slot().lastClientCommandString, "say first");
  EXPECT_EQ(Slot().predictedOriginServerTime, 555);
  EXPECT_TRUE(SameCommand(Slot().lastUsercmd, Newest()));
}

}  // namespace
