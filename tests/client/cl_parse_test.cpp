// Server messages in the server's layout, coded with the engine's writers, read by the client: the
// game state with the default configstrings, snapshots and their delta bases, the entity and client
// lists, the prediction ring, and the client game's calls that read the results.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bgame/bgame_public.h"
#include "client/client.h"
#include "client/client_test_support.h"
#include "client/server_message_writer.h"
#include "delta/delta_public.h"
#include "fixtures/print_capture.h"
#include "fixtures/spine_test_support.h"
#include "gfx/gfx_public.h"
#include "universal/universal_public.h"

using ::testing::HasSubstr;
using namespace vkclienttest;

namespace {

// The fixture starts a listen server's client for each test and clears its records afterwards, so
// the tests can write straight into clients[0] and clientConnections[0] without passing anything
// on to the next one.
class ServerMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    StartListenServerClient();
  }
  void TearDown() override {
    Dvar_SetBool(com_sv_running, false);
    ResetClientRecords();
  }

  // Codes the body, hands it to the parser under the given message sequence; true when legible.
  bool Deliver(Body &b, int sequence) {
    // The closing byte 12 goes on here, so the test bodies leave it off. It also changes the body,
    // so a Body is good for one delivery.
    MSG_WriteByte(&b.msg, 12);
    // Huffman coding can make some data longer than its source, hence the room for twice the
    // largest message. The reader works directly on this buffer, which has to outlive the parse.
    std::vector<uint8_t> coded(MAX_MSGLEN * 2);
    const int n = MSG_HuffmanCompress(b->cursize, b->data, coded.data());
    msg_t in{};
    MSG_InitReadOnly(&in, coded.data(), n);
    MSG_BeginReading(&in);
    // The sequence must be set before the parse: a snapshot takes it as its message number and
    // counts its delta base back from it, so delta byte 1 under sequence 100 means message 99.
    clientConnections[0].serverMessageSequence = sequence;
    CL_ParseServerMessage(&in);
    return !in.overflowed;
  }
  // Delivers a sound game state with command number 0 under sequence 1. A failed ASSERT here
  // leaves this helper but not the test that called it.
  void GameState(const std::vector<std::pair<int, std::string>> &strings = {}) {
    Body b;
    WriteGamestate(b, 0, strings);
    ASSERT_TRUE(Deliver(b, 1));
  }
};

TEST_F(ServerMessages, GameStateFillsTheDefaultsAndTakesWhatTheServerSent) {
  {
    // With no strings sent, each row of the default table has to show up under its own index. The
    // command number 7 given to the writer comes back as the connection's serverCommandSequence.
    Body b;
    WriteGamestate(b, 7, {}, {}, false);
    ASSERT_TRUE(Deliver(b, 1));
    int filled = 0;
    // A row with index 0 ends the table, so counting the rows also checks that the terminator sits
    // where CONST_CONFIGSTRING_COUNT says.
    for (const const_configstring_t *row = constConfigstrings; row->index; ++row) {
      EXPECT_STREQ(CL_GetConfigString(row->index), row->name) << row->index;
      ++filled;
    }
    EXPECT_EQ(filled, CONST_CONFIGSTRING_COUNT);
    EXPECT_EQ(clientConnections[0].serverCommandSequence, 7);
    EXPECT_EQ(clientConnections[0].clientNum, 3);
  }
  // The server replaces row 5 alone. Rows 4 and 6 on either side must keep their defaults, which
  // shows that merging the two lists neither skips nor shifts a neighbour.
  const int replaced = constConfigstrings[5].index;
  Body b;
  WriteGamestate(b, 0,
                 {{0, "\\mapname\\mp_demo"}, {1, "\\sv_serverid\\42"}, {12, "10 20 30"}, {replaced, "other"},
                  {3000, "last"}});
  ASSERT_TRUE(Deliver(b, 2));
  EXPECT_STREQ(CL_GetConfigString(replaced), "other");
  EXPECT_STREQ(CL_GetConfigString(constConfigstrings[4].index), constConfigstrings[4].name);
  EXPECT_STREQ(CL_GetConfigString(constConfigstrings[6].index), constConfigstrings[6].name);
  EXPECT_STREQ(CL_GetConfigString(3000), "last");
  // The server id is read out of the info string in configstring 1, and the map centre out of the
  // three numbers in configstring 12, whose middle one is 20.
  EXPECT_EQ(clients[0].serverId, 42);
  EXPECT_FLOAT_EQ(MSG_GetMapCenter()[1], 20.0f);
}

TEST_F(ServerMessages, GameStateFaultsEndTheConnectionOrTheMessage) {
  Body range;
  WriteGamestate(range, 0, {{3056, "x"}});
  // ErrorOf gives the error's code, a colon and its text. The literal is split after \x15 because
  // a hex escape swallows all hex digits that follow, and the c of "configstring" is one.
  EXPECT_EQ(ErrorOf([&] { Deliver(range, 1); }), "1:\x15" "configstring > MAX_CONFIGSTRINGS");
  Body full;
  std::vector<std::pair<int, std::string>> big;
  // Twenty strings of 8000 characters make 160000, and it is this sum that passes
  // MAX_GAMESTATE_CHARS.
  for (int i = 0; i < 20; ++i) big.emplace_back(2000 + i, std::string(8000, 'a'));
  WriteGamestate(full, 0, big);
  EXPECT_EQ(ErrorOf([&] { Deliver(full, 1); }), "1:\x15" "MAX_GAMESTATE_CHARS exceeded");
  // A baseline number the list cannot hold makes the message illegible.
  Body baseline;
  MSG_WriteByte(&baseline.msg, 1);
  MSG_WriteLong(&baseline.msg, 0);
  MSG_WriteByte(&baseline.msg, 3);
  baseline->lastEntityNum = 1020;
  MSG_WriteBit0(&baseline.msg);
  MSG_WriteBit0(&baseline.msg);
  MSG_WriteBits(&baseline.msg, 15, 4);
  EXPECT_FALSE(Deliver(baseline, 1));
  // An unknown command byte inside the game state is printed and makes the message illegible, but
  // raises no engine error, unlike the index and size faults above.
  Body bad;
  MSG_WriteByte(&bad.msg, 1);
  MSG_WriteLong(&bad.msg, 0);
  MSG_WriteByte(&bad.msg, 44);
  PrintCapture capture;
  EXPECT_FALSE(Deliver(bad, 1));
  EXPECT_THAT(capture.Text(), HasSubstr("CL_ParseGamestate: bad command byte 44\n"));
}

TEST_F(ServerMessages, AConfigstringChangeRebuildsOnlyWhenTheTextDiffers) {
  GameState({{20, "first"}});
  const int before = clients[0].gameState.dataCount;
  // CL_ConfigstringModified takes its index and text from the tokenized command, so the tokens are
  // pushed before the call and popped after it to keep the argument stack level.
  Cmd_TokenizeStringToStack(&cmd_args, "d 20 first", 3);
  CL_ConfigstringModified();
  Cmd_EndTokenizedString();
  EXPECT_EQ(clients[0].gameState.dataCount, before);
  // The limit of 3 tokens leaves the rest of the line in the last one, so "second text" stays a
  // single argument with its space.
  Cmd_TokenizeStringToStack(&cmd_args, "d 20 second text", 3);
  CL_ConfigstringModified();
  Cmd_EndTokenizedString();
  EXPECT_STREQ(CL_GetConfigString(20), "second text");
  // A change rebuilds the string data, and the strings that did not change must still be found
  // afterwards.
  EXPECT_STREQ(CL_GetConfigString(constConfigstrings[0].index), constConfigstrings[0].name);
}

TEST_F(ServerMessages, SnapshotsDeltaFromTheAcknowledgedOneAndKeepTheirLists) {
  GameState();
  Body first;
  SnapshotSpec full;
  full.ps.commandTime = 900;
  full.ps.origin[0] = 5;
  // Entity lists go in ascending number. The second argument of Entity ends up in
  // lerp.pos.trBase[0], which is how the test later tells the old entity 70 (1) from the new one
  // (9).
  full.entities = {Entity(0), Entity(70, 1), Entity(1010, 2)};
  full.clients = {ClientState(0), ClientState(3)};
  WriteSnapshot(first, full);
  ASSERT_TRUE(Deliver(first, 99));
  // A deltaNum of -1 marks a snapshot that was sent in full.
  EXPECT_EQ(clients[0].snap.deltaNum, -1);
  EXPECT_EQ(clients[0].snap.numEntities, 3);
  EXPECT_EQ(clients[0].snap.numClients, 2);
  EXPECT_FLOAT_EQ(clients[0].snap.ps.origin[0], 5.0f);
  EXPECT_EQ(clients[0].snap.ps.commandTime, 900);

  // Delta byte 1 at message 100: the base is message 99. One entity changes, one goes, 1023 by a
  // delta from 1010 ends the list.
  Body second;
  // This snapshot is coded by hand so that the test decides which entity is changed, removed or
  // left out.
  SnapshotSpec delta = DeltaFrom(full);
  delta.ps.origin[0] = 6;
  delta.entities = {Entity(70, 9)};
  MSG_WriteByte(&second.msg, 10);
  MSG_WriteLong(&second.msg, 1050);
  MSG_WriteLong(&second.msg, 1050);
  MSG_WriteByte(&second.msg, 1);
  MSG_WriteByte(&second.msg, 0);
  MSG_WriteDeltaPlayerState(&second.msg, 1050, LiveContext(), &full.ps, &delta.ps);
  // Entity numbers are coded against the one before, so the writer's last number goes back to 0 at
  // the start of the list.
  second->lastEntityNum = 0;
  MSG_WriteDeltaEntity(&second.msg, 1050, &full.entities[1], &delta.entities[0], false);
  // A null new state codes a removal, here of entity 1010.
  MSG_WriteDeltaEntity(&second.msg, 1050, &full.entities[2], nullptr, true);
  MSG_WriteEntityIndex(&second.msg, ENTITYNUM_NONE, GENTITYNUM_BITS);
  // A single 0 bit ends the client list with nothing in it, so clients 0 and 3 both carry over
  // from the base.
  MSG_WriteOneBit(&second.msg, 0);
  ASSERT_TRUE(Deliver(second, 100));
  const client_snapshot_t &snap = clients[0].snap;
  EXPECT_EQ(snap.deltaNum, 99);
  EXPECT_FLOAT_EQ(snap.ps.origin[0], 6.0f);
  // The base had 0, 70 and 1010. Entity 0 was not mentioned and is copied over, 70 is changed and
  // 1010 is gone, which leaves two.
  ASSERT_EQ(snap.numEntities, 2);
  cg_snapshot_t *out = new cg_snapshot_t;
  ASSERT_TRUE(CL_GetSnapshot(0, 100, out));
  EXPECT_EQ(out->entities[0].number, 0);
  EXPECT_EQ(out->entities[1].number, 70);
  EXPECT_FLOAT_EQ(out->entities[1].lerp.pos.trBase[0], 9.0f);
  EXPECT_EQ(out->numClients, 2);
  EXPECT_EQ(out->clients[1].clientIndex, 3);
  // A delta byte 0 is a full snapshot even with older ones held.
  Body third;
  SnapshotSpec again;
  again.serverTime = 1100;
  WriteSnapshot(third, again);
  ASSERT_TRUE(Deliver(third, 101));
  EXPECT_EQ(clients[0].snap.deltaNum, -1);
  EXPECT_EQ(clients[0].snap.numEntities, 0);
  delete out;
}

TEST_F(ServerMessages, AnUnusableDeltaBaseDropsTheWholeMessage) {
  GameState();
  Body first;
  WriteSnapshot(first, SnapshotSpec{});
  ASSERT_TRUE(Deliver(first, 10));
  // Each case spoils one condition a delta base must meet, and names the text the parser prints
  // for it.
  struct Case {
    const char *name;
    int delta;
    std::function<void()> prepare;
    const char *text;
  };
  // The message under test is number 11. Delta 3 points at message 8, which was not received.
  // Delta 1 points at message 10, which the other cases spoil: its slot is given a number one
  // whole ring older, or the entity or client count is moved one step further than
  // PARSE_DELTA_REACH allows, as if its states had been overwritten since.
  const Case cases[] = {
      {"invalid", 3, [] {}, "Delta from invalid frame (not supposed to happen!).\n"},
      {"overwritten", 1, [] { clients[0].snapshots[10 & PACKET_MASK].messageNum = 10 - PACKET_BACKUP; },
       "Delta frame too old.\n"},
      {"entities", 1, [] { clients[0].parseEntitiesNum += PARSE_DELTA_REACH + 1; }, "Delta parseEntitiesNum too old.\n"},
      {"clients", 1, [] { clients[0].parseClientsNum += PARSE_DELTA_REACH + 1; }, "Delta parseClientsNum too old.\n"},
  };
  for (const Case &c : cases) {
    // Each case damages the client's state, so the whole record is copied first and put back at
    // the end of the loop. The connection is not copied; the check on serverCommandSequence shows
    // that it has not moved.
    const auto kept = std::make_unique<client_active_t>(clients[0]);
    c.prepare();
    const int commands = clientConnections[0].serverCommandSequence;
    Body b;
    // A valid command goes in front of the bad snapshot in the same message, to show that dropping
    // the message also takes back what was read before the fault.
    WriteCommand(b, commands + 1, "print hello");
    SnapshotSpec s;
    s.delta = c.delta;
    s.serverTime = 1200;
    WriteSnapshot(b, s);
    PrintCapture capture;
    EXPECT_FALSE(Deliver(b, 11)) << c.name;
    EXPECT_THAT(capture.Text(), HasSubstr(c.text)) << c.name;
    // The command before it is asked for again; the newest valid snapshot stays the one acknowledged.
    EXPECT_EQ(clientConnections[0].serverCommandSequence, commands) << c.name;
    EXPECT_EQ(clients[0].snap.messageNum, 10) << c.name;
    clients[0] = *kept;
  }
}

TEST_F(ServerMessages, ListsOutOfOrderOrRangeAreIllegible) {
  GameState();
  // Each case writes just the entity and client lists; the loop below puts the same sound snapshot
  // header and player state in front of them.
  struct Case {
    const char *name;
    std::function<void(Body &)> lists;
  };
  const Case cases[] = {
      {"entity repeated",
       [](Body &b) {
         static const entity_state_t zero{};
         const entity_state_t e = Entity(40);
         MSG_WriteDeltaEntity(&b.msg, 0, &zero, &e, true);
         // The writer's last number is changed by hand before it codes 40 a second time. This
         // affects the writer alone: the reader keeps its own count and meets 40 right after 40.
         b->lastEntityNum = 41;
         MSG_WriteDeltaEntity(&b.msg, 0, &zero, &e, true);
         MSG_WriteEntityIndex(&b.msg, ENTITYNUM_NONE, GENTITYNUM_BITS);
         MSG_WriteOneBit(&b.msg, 0);
       }},
      {"entity past the pool",
       [](Body &b) {
         b->lastEntityNum = 1020;
         MSG_WriteBit0(&b.msg);
         MSG_WriteBit0(&b.msg);
         MSG_WriteBits(&b.msg, 15, 4);
       }},
      {"client descending",
       [](Body &b) {
         // The entity list is ended at once, so the fault can come from the client list alone.
         MSG_WriteEntityIndex(&b.msg, ENTITYNUM_NONE, GENTITYNUM_BITS);
         // Client numbers start from -1, one below the lowest client, so that client 0 can follow
         // as the next one.
         b->lastEntityNum = -1;
         const client_state_t five = ClientState(5), three = ClientState(3);
         MSG_WriteDeltaClientState(&b.msg, 0, nullptr, &five, true);
         MSG_WriteDeltaClientState(&b.msg, 0, nullptr, &three, true);
         MSG_WriteOneBit(&b.msg, 0);
       }},
      {"client repeated",
       [](Body &b) {
         MSG_WriteEntityIndex(&b.msg, ENTITYNUM_NONE, GENTITYNUM_BITS);
         b->lastEntityNum = -1;
         const client_state_t five = ClientState(5);
         MSG_WriteDeltaClientState(&b.msg, 0, nullptr, &five, true);
         // Back at -1, the writer codes client 5 exactly as it did the first time, and the reader
         // gets the same number twice running.
         b->lastEntityNum = -1;
         MSG_WriteDeltaClientState(&b.msg, 0, nullptr, &five, true);
         MSG_WriteOneBit(&b.msg, 0);
       }},
  };
  for (const Case &c : cases) {
    Body b;
    MSG_WriteByte(&b.msg, 10);
    MSG_WriteLong(&b.msg, 2000);
    MSG_WriteLong(&b.msg, 2000);
    MSG_WriteByte(&b.msg, 0);
    MSG_WriteByte(&b.msg, 0);
    const player_state_t ps{};
    // With a null base the player state is coded in full, as delta byte 0 requires.
    MSG_WriteDeltaPlayerState(&b.msg, 2000, LiveContext(), nullptr, &ps);
    b->lastEntityNum = 0;
    c.lists(b);
    EXPECT_FALSE(Deliver(b, 20)) << c.name;
    // The slot must not be left valid, or a later message could take the half-read snapshot as its
    // delta base.
    EXPECT_FALSE(clients[0].snapshots[20 & PACKET_MASK].valid) << c.name;
  }
}

TEST_F(ServerMessages, PingComesFromTheNewestPacketThePlayerStateAnswers) {
  GameState();
  client_active_t &cl = clients[0];
  clientConnections[0].netchan.outgoingSequence = 40;
  cls.realtime = 5000;
  // Each sent packet starts with a server time of 2000 or more, later than the player state's
  // command time of 1500, so none of them counts as answered and the ping is 999.
  for (int i = 0; i < PACKET_BACKUP; ++i) cl.outPackets[i] = {0, 2000 + i, 100 * i};
  SnapshotSpec s;
  s.ps.commandTime = 1500;
  Body none;
  WriteSnapshot(none, s);
  ASSERT_TRUE(Deliver(none, 5));
  EXPECT_EQ(cl.snap.ping, 999);
  // Both packets now lie at or before command time 1500. The newer one, sent at 4900, wins and
  // gives 5000 - 4900 = 100; the older one would have given 1000.
  cl.outPackets[(40 - 3) & PACKET_MASK] = {0, 1400, 4900};
  cl.outPackets[(40 - 5) & PACKET_MASK] = {0, 1300, 4000};
  Body some;
  WriteSnapshot(some, s);
  ASSERT_TRUE(Deliver(some, 6));
  EXPECT_EQ(cl.snap.ping, 100);
  // The client's clock runs round the int range: a packet sent before its wrap is as old as it is.
  cls.realtime = INT_MIN + 40;
  // From INT_MAX - 19 it is 19 ms to INT_MAX, 1 more to INT_MIN and 40 after that, which makes 60.
  cl.outPackets[(40 - 3) & PACKET_MASK] = {0, 1400, INT_MAX - 19};
  Body wrapped;
  WriteSnapshot(wrapped, s);
  ASSERT_TRUE(Deliver(wrapped, 7));
  EXPECT_EQ(cl.snap.ping, 60);
}

TEST_F(ServerMessages, ThePredictionRingKeepsTheLast256Rows) {
  client_active_t &cl = clients[0];
  for (int i = 0; i < 300; ++i) {
    cl.predictionHistory[cl.predictionHistoryHead] = {1000 + i * 10, {static_cast<float>(i), 0, 0}, {}, i, 0, {}};
    // The mask stands in for a modulo, which works because PREDICTION_HISTORY is a power of two.
    // The count stops at the ring's size while the head goes on round.
    cl.predictionHistoryHead = (cl.predictionHistoryHead + 1) & (PREDICTION_HISTORY - 1);
    if (cl.predictionHistoryCount < PREDICTION_HISTORY) ++cl.predictionHistoryCount;
  }
  // Row i has server time 1000 + 10 * i and i as its bob value, so the bob that comes back tells
  // which row was found.
  float origin[3], velocity[3], angles[3];
  int bob, dir;
  ASSERT_TRUE(CL_FindPredictedStateForServerTime(1000 + 299 * 10, origin, velocity, angles, &bob, &dir));
  EXPECT_EQ(bob, 299);
  {
    PrintCapture capture;
    // Time 2005 lies between row 100 at 2000 and row 101 at 2010. The earlier row is used, and the
    // print says so.
    ASSERT_TRUE(CL_FindPredictedStateForServerTime(1000 + 100 * 10 + 5, origin, velocity, angles, &bob, &dir));
    EXPECT_EQ(bob, 100);
    EXPECT_THAT(capture.Text(), HasSubstr("Couldn't find exact match for servertime 2005, using servertime 2000\n"));
  }
  // Of 300 rows the last 256 remain, so row 44 at time 1440 is the oldest. Time 1430 lies before
  // it and finds nothing, rather than falling back on the oldest row.
  EXPECT_TRUE(CL_FindPredictedStateForServerTime(1000 + 44 * 10, origin, velocity, angles, &bob, &dir));
  EXPECT_FALSE(CL_FindPredictedStateForServerTime(1000 + 43 * 10, origin, velocity, angles, &bob, &dir));
  // An empty ring finds nothing.
  cl = {};
  EXPECT_FALSE(CL_FindPredictedStateForServerTime(5000, origin, velocity, angles, &bob, &dir));
}

TEST_F(ServerMessages, TheServerSetsOnlyDvarsItMay) {
  Dvar_SetBool(com_sv_running, false);
  Dvar_RegisterInt("test_cheat", 1, 0, 10, DVAR_CHEAT, "cheat");
  Dvar_RegisterInt("test_rom", 1, 0, 10, DVAR_ROM, "rom");
  Dvar_RegisterString("test_plain", "a", 0, "plain");
  // test_plain and test_new_name are the ones that must get through. The cheat and read-only dvars
  // and the names from activeAction on must be refused, even though some of them may not be
  // registered here.
  const char *info =
      "\\sv_serverid\\5\\sv_cheats\\0\\test_plain\\b\\test_new_name\\c\\test_cheat\\7\\test_rom\\7\\activeAction\\quit"
      "\\nextmap\\quit\\fs_basepath\\/tmp\\cl_allowDownload\\1\\net_port\\1\\rcon_password\\x\\password\\y";
  client_game_state_t &gs = clients[0].gameState;
  // The info string is put into the string data by hand at offset 1, and the system info entry is
  // pointed at it. The later cases overwrite it in the same place, so the offset stays right.
  gs.dataCount = 1;
  gs.stringOffsets[CS_SYSTEMINFO] = 1;
  strcpy(gs.stringData + 1, info);
  PrintCapture capture;
  CL_SystemInfoChanged();
  // The second call repeats all the refusals, which is what gives the printed-once check below its
  // meaning.
  CL_SystemInfoChanged();
  EXPECT_STREQ(Dvar_GetStringByName("test_plain"), "b");
  // A name the client does not know is created as an external dvar, so the flag and description
  // tell it from one the engine registered.
  const dvar_t *created = Dvar_FindVar("test_new_name");
  ASSERT_NE(created, nullptr);
  EXPECT_TRUE(created->flags & DVAR_EXTERNAL);
  EXPECT_STREQ(created->description, "External Dvar");
  EXPECT_EQ(Dvar_GetIntByName("test_cheat"), 1);
  EXPECT_EQ(Dvar_GetIntByName("test_rom"), 1);
  EXPECT_STRNE(Dvar_GetStringByName("activeAction"), "quit");
  EXPECT_STRNE(Dvar_GetStringByName("nextmap"), "quit");
  EXPECT_STRNE(Dvar_GetStringByName("rcon_password"), "x");
  const std::string text = capture.Text();
  for (const char *name : {"test_cheat", "test_rom", "activeAction", "nextmap", "fs_basepath", "cl_allowDownload",
                           "net_port", "rcon_password", "password"}) {
    // The whole line is searched for, with its lead and its newline, so that "password" is not
    // found inside the line for "rcon_password".
    const std::string line = std::string("The server may not set the dvar ") + name + "\n";
    const size_t at = text.find(line);
    EXPECT_NE(at, std::string::npos) << name;
    EXPECT_EQ(text.find(line, at + 1), std::string::npos) << name << ": printed once";
  }
  // With cheats on the cheat dvar may be set.
  strcpy(gs.stringData + 1, "\\sv_cheats\\1\\test_cheat\\7");
  CL_SystemInfoChanged();
  EXPECT_EQ(Dvar_GetIntByName("test_cheat"), 7);
  // The server's cheats become the client's, so its user may then set cheat dvars; off again
  // when the server turns them off.
  ASSERT_NE(sv_cheats, nullptr);
  EXPECT_TRUE(sv_cheats->current.enabled);
  Dvar_SetFromStringByNameFromSource("test_cheat", "3", DVAR_SOURCE_EXTERNAL);
  EXPECT_EQ(Dvar_GetIntByName("test_cheat"), 3) << "a cheat dvar from the console";
  strcpy(gs.stringData + 1, "\\sv_cheats\\0");
  CL_SystemInfoChanged();
  EXPECT_FALSE(sv_cheats->current.enabled);
  // Turning cheats off puts the dvar back from 3 to its registered value 1, and the attempt to set
  // 4 is then refused.
  Dvar_SetFromStringByNameFromSource("test_cheat", "4", DVAR_SOURCE_EXTERNAL);
  EXPECT_EQ(Dvar_GetIntByName("test_cheat"), 1) << "back at its reset value and cheat protected again";
  // A mod folder is a plain folder name.
  strcpy(gs.stringData + 1, "\\fs_game\\../outside");
  EXPECT_THAT(ErrorOf([] { CL_SystemInfoChanged(); }), HasSubstr("../outside"));
}

// ---- the client game's calls ----

// A demo's messages can carry any number of the int range: a delta reaching below the least is a
// full snapshot, and a jump from the least to the greatest forgets the ring without wrapping.
TEST_F(ServerMessages, MessageNumbersAtTheIntRangesEndsDoNotWrap) {
  GameState();
  Body low;
  SnapshotSpec s;
  s.delta = 5;
  WriteSnapshot(low, s);
  // Five below INT_MIN + 2 is out of range, so the base is held at INT_MIN. The snapshot must
  // still be accepted, without a base.
  ASSERT_TRUE(Deliver(low, INT_MIN + 2));
  EXPECT_EQ(clients[0].snap.deltaNum, INT_MIN);
  EXPECT_EQ(clients[0].snap.messageNum, INT_MIN + 2);
  Body high;
  SnapshotSpec full;
  full.serverTime = 1050;
  WriteSnapshot(high, full);
  // The next message is almost the whole int range away, so a plain subtraction of the two numbers
  // would overflow.
  ASSERT_TRUE(Deliver(high, INT_MAX));
  EXPECT_EQ(clients[0].snap.messageNum, INT_MAX);
  auto out = std::make_unique<cg_snapshot_t>();
  EXPECT_TRUE(CL_GetSnapshot(0, INT_MAX, out.get()));
  EXPECT_FALSE(CL_GetSnapshot(0, INT_MIN + 2, out.get()));
  // INT_MIN + 2 has slot 2 and INT_MAX the last slot, so the new snapshot does not overwrite the
  // old one. The old slot is invalid because the jump cleared it.
  EXPECT_FALSE(clients[0].snapshots[(INT_MIN + 2) & PACKET_MASK].valid);
}

// Every snapshot adds its states to the parse rings' counts, as many as a server sends: the counts
// run on round their range, and a delta base stored before the int's end is reached from after it.
TEST_F(ServerMessages, TheParseRingCountsRunOnPastTheIntsEnd) {
  GameState();
  client_active_t &cl = clients[0];
  // Two below the wrap, three states carry each count over the int's end to INT_MIN + 1, so the
  // lists of message 10 straddle the wrap and message 11 reaches back across it.
  cl.parseEntitiesNum = INT_MAX - 1;
  cl.parseClientsNum = INT_MAX - 1;
  Body first;
  SnapshotSpec full;
  full.entities = {Entity(0), Entity(70, 1), Entity(1010, 2)};
  full.clients = {ClientState(0), ClientState(3), ClientState(9)};
  WriteSnapshot(first, full);
  ASSERT_TRUE(Deliver(first, 10));
  Body second;
  SnapshotSpec delta = DeltaFrom(full);
  delta.entities = {Entity(70, 9)};
  WriteSnapshot(second, delta);
  ASSERT_TRUE(Deliver(second, 11));
  EXPECT_EQ(cl.snap.deltaNum, 10);
  const auto out = std::make_unique<cg_snapshot_t>();
  // Both snapshots are read after both were parsed. Entity 70 is at 1 in message 10 and at 9 in
  // message 11, so the delta wrote a new copy into the ring and left its base as it was.
  for (const int number : {10, 11}) {
    SCOPED_TRACE(number);
    ASSERT_TRUE(CL_GetSnapshot(0, number, out.get()));
    ASSERT_EQ(out->numEntities, 3);
    EXPECT_EQ(out->entities[0].number, 0);
    EXPECT_EQ(out->entities[1].number, 70);
    EXPECT_FLOAT_EQ(out->entities[1].lerp.pos.trBase[0], number == 10 ? 1.0f : 9.0f);
    EXPECT_EQ(out->entities[2].number, 1010);
    ASSERT_EQ(out->numClients, 3);
    EXPECT_EQ(out->clients[2].clientIndex, 9);
  }
}

// A seat's turn follows a server's view clamp, which may take it anywhere: past the int range in
// units a turn codes as the same angle whole turns nearer, and the infinite and no number as 0.
TEST_F(ServerMessages, AUserCommandsTurnPastTheIntRangeCodesAsItsAngle) {
  struct Case {
    float start;  // the command's angle before, in degrees
    float turn;
    int coded;
  };
  // A whole turn is 65536 units, so 90 degrees code as 16384 and -90 as 65536 - 16384 = 49152. The
  // cases with 65536 extra turns add 2^32 units, more than an int holds. For 1e30 the units are so
  // large that neighbouring floats lie whole turns apart, which leaves 0.
  const Case cases[] = {
      {0.0f, 90.0f, 16384},
      {90.0f, 90.0f, 32768},
      {0.0f, -90.0f, 49152},
      {0.0f, 90.0f + 360.0f * 65536.0f, 16384},
      {0.0f, -90.0f - 360.0f * 65536.0f, 49152},
      {0.0f, 1e30f, 0},
      {0.0f, -INFINITY, 0},
      {0.0f, NAN, 0},
  };
  client_active_t &cl = clients[0];
  for (const Case &c : cases) {
    SCOPED_TRACE(c.turn);
    cl.userCmds[0].angles[0] = CL_AngleToShort(c.start);
    const float delta[3] = {c.turn, 0, 0};
    CL_AdjustUserCmdAngles(0, 0, delta);
    EXPECT_EQ(cl.userCmds[0].angles[0], c.coded);
  }
}

TEST_F(ServerMessages, GetSnapshotCopiesWithinTheRingsAndCutsTheLists) {
  client_active_t &cl = clients[0];
  // Forty snapshots go through a ring of 32, so 9 to 40 remain. Number 8 shares its slot with 40
  // and is gone, which is why 40 - 31 is found and 40 - 32 is not.
  for (int n = 1; n <= 40; ++n) {
    client_snapshot_t &s = cl.snapshots[n & PACKET_MASK];
    s = {};
    s.valid = 1;
    s.messageNum = n;
    s.serverTime = n * 50;
    cl.snap = s;
  }
  cg_snapshot_t *out = new cg_snapshot_t;
  EXPECT_TRUE(CL_GetSnapshot(0, 40 - 31, out));
  EXPECT_FALSE(CL_GetSnapshot(0, 40 - 32, out));
  // A number above the newest snapshot is a caller's mistake and raises an error, while one that
  // is too old just returns false.
  EXPECT_EQ(ErrorOf([&] { CL_GetSnapshot(0, 41, out); }),
            "1:\x15" "CL_GetSnapshot: snapshotNumber > cl->snapshot.messageNum");
  client_snapshot_t &big = cl.snapshots[40 & PACKET_MASK];
  // The counts are forced past what cg_snapshot_t holds. The cleared snapshot's lists start at 0
  // in the parse rings, so after the cut to 512 the last entity copied is number 511.
  big.numEntities = 600;
  big.numClients = 70;
  cl.parseEntitiesNum = 600;
  cl.parseClientsNum = 70;
  for (int i = 0; i < 600; ++i) cl.parseEntities[i].number = i;
  {
    PrintCapture capture;
    ASSERT_TRUE(CL_GetSnapshot(0, 40, out));
    EXPECT_THAT(capture.Text(), HasSubstr("CL_GetSnapshot: truncated 600 entities to 512\n"));
  }
  EXPECT_EQ(out->numEntities, 512);
  EXPECT_EQ(out->entities[511].number, 511);
  EXPECT_EQ(out->numClients, 64);
  delete out;
}

TEST_F(ServerMessages, OnlyTheNextCommandsOfTheWindowAreKept) {
  // The window runs from one past the held number up to MAX_RELIABLE_COMMANDS past it: with 7
  // held, 8 is the first number taken and 7 + MAX_RELIABLE_COMMANDS the last.
  const struct {
    const char *name;
    int sequence;  // the game state's command number
    int number;    // the command's
    bool kept;
  } cases[] = {
      {"the next one", 7, 8, true},
      {"the window's last", 7, 7 + MAX_RELIABLE_COMMANDS, true},
      {"one already held", 7, 7, false},
      {"an old one", 7, 2, false},
      {"past the window", 7, 8 + MAX_RELIABLE_COMMANDS, false},
      {"the farthest number past a negative start", INT_MIN + 5, INT_MAX, false},
      {"the next one after a negative start", INT_MIN + 5, INT_MIN + 6, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Body state;
    WriteGamestate(state, c.sequence, {});
    ASSERT_TRUE(Deliver(state, 1));
    Body b;
    WriteCommand(b, c.number, "print hello");
    ASSERT_TRUE(Deliver(b, 2));
    const client_connection_t &clc = clientConnections[0];
    // A kept command moves the sequence straight to its own number, even when it skips some in
    // between; a refused one leaves the game state's number standing.
    EXPECT_EQ(clc.serverCommandSequence, c.kept ? c.number : c.sequence);
    if (c.kept) {
      EXPECT_STREQ(clc.serverCommands[c.number & RELIABLE_MASK], "print hello");
      // The client game can have it, however low the numbers run.
      EXPECT_EQ(ErrorOf([&] { CL_CGameNeedsServerCommand(0, c.number); }), "");
      // The call leaves the command tokenized for the client game to read, so the argument stacks
      // are reset before the next case.
      Cmd_ResetArgStacks();
    }
  }
}

TEST_F(ServerMessages, ServerCommandsForTheClientGame) {
  GameState({{30, "old"}});
  client_connection_t &clc = clientConnections[0];
  // Stands in for the parser: it stores the text in the slot of the next command number and
  // returns that number, ready to be asked for.
  auto queue = [&](const std::string &text) {
    ++clc.serverCommandSequence;
    I_strncpyz(clc.serverCommands[clc.serverCommandSequence & RELIABLE_MASK], text.c_str(), MAX_STRING_CHARS);
    return clc.serverCommandSequence;
  };
  const int before = clients[0].gameState.dataCount;
  // A long configstring comes in pieces: "x" starts the text, "y" adds to it and "z" adds the last
  // piece and applies the whole. Until then the calls return false and neither the old string nor
  // the string data changes.
  EXPECT_FALSE(CL_CGameNeedsServerCommand(0, queue("x 30 first")));
  EXPECT_FALSE(CL_CGameNeedsServerCommand(0, queue("y 30 second")));
  EXPECT_FALSE(CL_CGameNeedsServerCommand(0, queue("y 30 third")));
  EXPECT_STREQ(CL_GetConfigString(30), "old");
  EXPECT_EQ(clients[0].gameState.dataCount, before);
  EXPECT_TRUE(CL_CGameNeedsServerCommand(0, queue("z 30 last")));
  // The pieces are joined as they stand, with no space put between them.
  EXPECT_STREQ(CL_GetConfigString(30), "firstsecondthirdlast");
  Cmd_EndTokenizedString();

  const std::string piece(1000, 'p');
  EXPECT_FALSE(CL_CGameNeedsServerCommand(0, queue("x 31 " + piece)));
  // The first piece and these seven come to 8000 characters and still fit. The ninth would make
  // 9000 and raises the error.
  for (int i = 0; i < 7; ++i) EXPECT_FALSE(CL_CGameNeedsServerCommand(0, queue("y 31 " + piece)));
  EXPECT_EQ(ErrorOf([&] { CL_CGameNeedsServerCommand(0, queue("y 31 " + piece)); }),
            "1:\x15" "bcs exceeded BIG_INFO_STRING");
  Cmd_ResetArgStacks();

  // Without a "x" first the server's pieces make the whole text: one that is itself a "z" with
  // nothing to add is dropped, where it was read again for ever.
  const char *const selfAssembling[] = {"z 1 z", "z 1 z 1", "z 1 \"z 1 ab\""};
  for (const char *text : selfAssembling) {
    SCOPED_TRACE(text);
    // The assembly buffer keeps its text from one command to the next, so it is emptied by hand to
    // give each case a start without an "x".
    clBigConfigString[0] = 0;
    EXPECT_EQ(ErrorOf([&] { EXPECT_FALSE(CL_CGameNeedsServerCommand(0, queue(text))); }), "");
    Cmd_ResetArgStacks();
  }
  clBigConfigString[0] = 0;
  EXPECT_FALSE(CL_CGameNeedsServerCommand(0, queue("y 1 z")));
  EXPECT_FALSE(CL_CGameNeedsServerCommand(0, queue("z 1")));
  Cmd_ResetArgStacks();
  // A self-assembly that grows still ends at the size's end.
  clBigConfigString[0] = 0;
  EXPECT_EQ(ErrorOf([&] { CL_CGameNeedsServerCommand(0, queue("z 1 z 1 ab")); }), "1:\x15"
                                                                                  "bcs exceeded BIG_INFO_STRING");
  Cmd_ResetArgStacks();

  // MAX_RELIABLE_COMMANDS newer commands fill the whole ring, the slot of this one included, so
  // asking for it must fail rather than return a newer command's text.
  const int old = queue("print a");
  for (int i = 0; i < MAX_RELIABLE_COMMANDS; ++i) queue("print b");
  EXPECT_EQ(ErrorOf([&] { CL_CGameNeedsServerCommand(0, old); }),
            "1:\x15" "CL_CGameNeedsServerCommand: \x14" "EXE_ERR_RELIABLE_CYCLED_OUT");
  Cmd_ResetArgStacks();
  // One past the newest number has not arrived yet, which is a different error from one that has
  // been overwritten.
  EXPECT_EQ(ErrorOf([&] { CL_CGameNeedsServerCommand(0, clc.serverCommandSequence + 1); }),
            "1:\x15" "CL_CGameNeedsServerCommand: \x14" "EXE_ERR_NOT_RECEIVED");
  // A "w" ends the connection with error code 2 instead of 1, with a general text when it gives no
  // reason and with the server's own reason when it does.
  EXPECT_EQ(ErrorOf([&] { CL_CGameNeedsServerCommand(0, queue("w")); }), "2:EXE_SERVER_DISCONNECTED");
  Cmd_ResetArgStacks();
  EXPECT_EQ(ErrorOf([&] { CL_CGameNeedsServerCommand(0, queue("w EXE_KICKED")); }),
            "2:EXE_SERVERDISCONNECTREASON\x15" "EXE_KICKED");
  Cmd_ResetArgStacks();
}

TEST_F(ServerMessages, TheTimeDeltaFollowsTheSnapshots) {
  client_active_t &cl = clients[0];
  struct Case {
    int m;  // how far the ideal delta lies from the current one
    float timescale;
    int expectedChange;
  };
  // The snapshot interval is 50 ms, so ideal = newDelta - 55. Behind the ideal the interval counts
  // off first: 100 steps by 1 ms, 101 halves the gap, 501 resets to newDelta - 5 (ideal + 50).
  const Case cases[] = {
      {100, 1.0f, 1},         {-100, 1.0f, -1},        {101 + 50, 1.0f, (101 + 50) / 2},
      {-101, 1.0f, -51},      {500 + 50, 1.0f, 275},   {-500, 1.0f, -250},
      {501 + 50, 1.0f, 601},  {-501, 1.0f, -451},      {-80, 0.5f, 0},
      {100 + 50, 1.0f, 1},
  };
  for (const Case &c : cases) {
    Dvar_SetFloat(com_timescale, c.timescale);
    cls.realtime = 10000;
    cl.snap.serverTime = 20000;
    cl.prevSnapServerTime = 19950;
    // This comes to 20000 - 10000 - 50 - 5 = 9945, and the current delta is then placed c.m below
    // it.
    const int ideal = cl.snap.serverTime - cls.realtime - 50 - 5;
    cl.serverTimeDelta = ideal - c.m;
    cl.extrapolatedSnapshot = 0;
    const int old = cl.serverTimeDelta;
    CL_AdjustTimeDelta(0);
    EXPECT_EQ(cl.serverTimeDelta - old, c.expectedChange) << c.m;
  }
  Dvar_SetFloat(com_timescale, 1.0f);
  cl.serverTimeDelta = 0;
  cl.snap.serverTime = 20000;
  cl.prevSnapServerTime = 19950;
  // The clock is 19345, so the new delta is 655 and the ideal 600. From a delta of 0 that is 600
  // behind, 550 after the interval, and so a reset to 650, with the server time set to the
  // snapshot's.
  cls.realtime = 20000 - 55 - 600;
  CL_AdjustTimeDelta(0);
  EXPECT_EQ(cl.serverTimeDelta, 20000 - cls.realtime - 5);
  EXPECT_EQ(cl.serverTime, 20000);
  // A server's time near the least int: the reset's delta is held at the range's end, not wrapped
  // round to near the greatest.
  cl.serverTimeDelta = 0;
  cl.snap.serverTime = INT_MIN + 10;
  cl.prevSnapServerTime = INT_MIN;
  cls.realtime = 20000;
  CL_AdjustTimeDelta(0);
  EXPECT_EQ(cl.serverTimeDelta, INT_MIN);
  EXPECT_EQ(cl.serverTime, INT_MIN + 10);
}

TEST_F(ServerMessages, TheFirstSnapshotMakesTheClientActive) {
  client_active_t &cl = clients[0];
  CL_SetState(0, CA_PRIMED);
  cl.snap.valid = 1;
  cl.snap.serverTime = 3000;
  // While this flag is set the snapshot does not start the game: the client stays primed, and the
  // test has to announce a new snapshot again before the next call.
  cl.snap.snapFlags = 2;
  cl.newSnapshots = 1;
  cls.realtime = 1000;
  CL_SetCGameTime(0);
  EXPECT_EQ(CL_State(0), CA_PRIMED);
  cl.snap.snapFlags = 0;
  cl.newSnapshots = 1;
  CL_SetCGameTime(0);
  EXPECT_EQ(CL_State(0), CA_ACTIVE);
  // The delta is the snapshot's time less the client's clock, 3000 - 1000 = 2000.
  EXPECT_EQ(cl.serverTimeDelta, 2000);
  EXPECT_EQ(cl.serverTime, 3000);
  // A first snapshot near the least int: the delta is held at the range's end, not wrapped round to
  // near the greatest, where a demo's time (whose delta is never adjusted) ran to the int's end.
  cl.snap.serverTime = INT_MIN + 10;
  cls.realtime = 20000;
  // The client is active by now, so CL_FirstSnapshot is called directly instead of through
  // CL_SetCGameTime.
  CL_FirstSnapshot(0);
  EXPECT_EQ(cl.serverTimeDelta, INT_MIN);
  EXPECT_EQ(cl.serverTime, INT_MIN + 10);
}

TEST_F(ServerMessages, TeamColoursReachTheTextColourTable) {
  // Both dvars are registered with an alpha of 0.5 so that the checks can show the text colours
  // come out opaque all the same.
  Dvar_RegisterColor("g_TeamColor_Allies", 0.2f, 0.4f, 1.0f, 0.5f, 0, "allies");
  Dvar_RegisterColor("g_TeamColor_Axis", 1.0f, 0.0f, 0.0f, 0.5f, 0, "axis");
  CL_UpdateTeamColors();
  float rgba[4];
  CL_ColorFromCode(rgba, '8');
  EXPECT_NEAR(rgba[2], 1.0f, 0.01f);
  EXPECT_EQ(rgba[3], 1.0f);
  uint8_t bytes[4];
  // The allies' colour answers to code '8' and the axis colour to '9'. The byte lookup must agree
  // with the float one, with full red and full alpha.
  ASSERT_TRUE(R_GetCodeColor('9', bytes));
  EXPECT_EQ(bytes[0], 255);
  EXPECT_EQ(bytes[3], 255);
  CL_ColorFromCode(rgba, '1');
  EXPECT_FLOAT_EQ(rgba[1], 0.2f);
  // A letter that stands for no colour still gets one, with red at full, so the caller's array is
  // not left unset.
  CL_ColorFromCode(rgba, 'q');
  EXPECT_FLOAT_EQ(rgba[0], 1.0f);
}

}  // namespace
