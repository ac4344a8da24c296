// Demos: the recorder's file (its built game state, the prediction rows, the messages from the first
// full snapshot on, the end record), playback of that file through the parser, the names the
// commands take, read faults, the next demo and the timed run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "client/client.h"
#include "client/client_test_support.h"
#include "client/server_message_writer.h"
#include "database/database_public.h"
#include "fixtures/fs_fixture.h"
#include "fixtures/print_capture.h"
#include "universal/universal_public.h"

using ::testing::HasSubstr;
using ::testing::Not;
using namespace vkclienttest;

namespace {

std::string Int32(int32_t v) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xff);
  return out;
}
int32_t ReadInt32(const std::string &data, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(data[at + i])) << (8 * i);
  return static_cast<int32_t>(v);
}
std::string MessageRecord(int sequence, const std::string &data) {
  return std::string(1, '\0') + Int32(sequence) + Int32(static_cast<int>(data.size())) + data;
}
const std::string kEndRecord = std::string(1, '\0') + Int32(-1) + Int32(-1);

// The network form of a body: its acknowledgement, then the Huffman-coded bytes ended by the end mark.
std::string Coded(Body &b, int acknowledge = 0) {
  MSG_WriteByte(&b.msg, SVC_EOF);
  std::vector<uint8_t> coded(MAX_MSGLEN * 2);
  const int n = MSG_HuffmanCompress(b->cursize, b->data, coded.data());
  return Int32(acknowledge) + std::string(reinterpret_cast<char *>(coded.data()), static_cast<size_t>(n));
}

class Demos : public ::testing::Test {
 protected:
  void SetUp() override {
    StartListenServerClient();
    box_.WriteBaseArchive();
    box_.Start();
    Dvar_SetStringByName("nextdemo", "");
  }
  void TearDown() override {
    CL_CloseDemoFiles();
    Dvar_SetBool(com_sv_running, false);
    Dvar_SetStringByName("nextdemo", "");
    ResetClientRecords();
    box_.Stop();
  }
  std::string DemoPath(const std::string &file) { return box_.user + "/players/demos/" + file; }
  void WriteDemo(const std::string &file, const std::string &bytes) { vkfixture::WriteFile(DemoPath(file), bytes); }

  // Parses a message the way a packet from the server is handled: the channel header (the
  // sequence), the acknowledgement, the coded body; then the recorder takes it.
  void Receive(Body &b, int sequence) {
    const std::string wire = Int32(sequence) + Coded(b);
    std::vector<uint8_t> bytes(wire.begin(), wire.end());
    msg_t msg{};
    MSG_InitReadOnly(&msg, bytes.data(), static_cast<int>(bytes.size()));
    MSG_BeginReading(&msg);
    MSG_ReadLong(&msg);
    const int header = msg.readcount;
    clientConnections[0].serverMessageSequence = sequence;
    clientConnections[0].reliableAcknowledge = MSG_ReadLong(&msg);
    CL_ParseServerMessage(&msg);
    ASSERT_FALSE(msg.overflowed);
    CL_RecordParsedMessage(&msg, header);
  }
  // A game of the own server in the active state.
  void EnterGame() {
    Body b;
    entity_state_t baseline = Entity(70, 128.0f);
    baseline.eType = 3;
    WriteGamestate(b, 4, {{0, "\\mapname\\mp_demo\\g_gametype\\dm"}, {1, "\\sv_serverid\\9"}, {12, "1 2 3"}},
                   {baseline});
    Receive(b, 1);
    CL_SetState(0, CA_ACTIVE);
  }
  void Run(const char *line) { Cmd_ExecuteSingleCommand(0, 0, line); }
  // "demo" or "timedemo" on a file that ends before a game state: the raised error, what was printed.
  std::string Play(const std::string &line, std::string *printed = nullptr) {
    Dvar_SetBool(com_sv_running, false);
    PrintCapture capture;
    const std::string error = ErrorOf([&] { Run(line.c_str()); });
    if (printed) *printed = capture.Text();
    return error;
  }
  vkfixture::FsSandbox box_;
};

TEST_F(Demos, RecordTakesAPlainNameOrTheFirstFreeNumberAndRefusesOutsideAGame) {
  {
    PrintCapture capture;
    Run("record early");
    EXPECT_THAT(capture.Text(), HasSubstr("You must be in a level to record.\n"));
  }
  EnterGame();
  for (int i = 0; i < 3; ++i) WriteDemo("demo000" + std::to_string(i) + ".dm_6", "x");
  struct Case {
    const char *line;
    const char *printed;
  };
  const Case refusals[] = {
      {"record a b", "record <demoname>\n"},
      {"record ../escape", "Invalid demo name"},
      {"record sub/name", "Invalid demo name"},
      {"record c:name", "Invalid demo name"},
  };
  for (const Case &c : refusals) {
    SCOPED_TRACE(c.line);
    PrintCapture capture;
    Run(c.line);
    EXPECT_THAT(capture.Text(), HasSubstr(c.printed));
    EXPECT_FALSE(clientConnections[0].demorecording);
  }
  EXPECT_FALSE(std::filesystem::exists(box_.user + "/players/escape.dm_6"));
  PrintCapture capture;
  Run("record");
  EXPECT_THAT(capture.Text(), HasSubstr("recording to demos/demo0003.dm_6.\n"));
  EXPECT_TRUE(vkfixture::FileExists(DemoPath("demo0003.dm_6")));
  EXPECT_STREQ(CL_DemoName(), "demo0003");
  Run("record other");
  EXPECT_THAT(capture.Text(), HasSubstr("Already recording.\n"));
  Run("stoprecord");
  EXPECT_THAT(capture.Text(), HasSubstr("Stopped demo.\n"));
  Run("stoprecord");
  EXPECT_THAT(capture.Text(), HasSubstr("Not recording a demo.\n"));
  EXPECT_EQ(vkfixture::ReadWholeFile(DemoPath("demo0000.dm_6")), "x");
}

TEST_F(Demos, TheRecordedFilePlaysBackTheSameSnapshotsThroughTheParser) {
  EnterGame();
  client_active_t &cl = clients[0];
  for (int i = 0; i < 300; ++i) {
    predicted_state_t &row = cl.predictionHistory[cl.predictionHistoryHead];
    row = {};
    row.serverTime = i;
    row.origin[0] = static_cast<float>(i) * 0.5f;
    row.viewangles[1] = -static_cast<float>(i);
    row.bobCycle = i * 3;
    row.movementDir = -i;
    cl.predictionHistoryHead = (cl.predictionHistoryHead + 1) % PREDICTION_HISTORY;
  }
  Run("record roundtrip");
  ASSERT_TRUE(clientConnections[0].demorecording);
  const predicted_state_t rowsAtStart[3] = {cl.predictionHistory[0], cl.predictionHistory[43], cl.predictionHistory[255]};

  // A message before the first full snapshot is not written.
  Body b0;
  WriteCommand(b0, 5, "print \"early\"");
  Receive(b0, 2);
  EXPECT_EQ(clientConnections[0].demowaiting, 1);

  std::vector<client_snapshot_t> recorded;
  std::vector<std::vector<entity_state_t>> recordedEntities;
  player_state_t ps{};
  ps.origin[0] = 10;
  ps.commandTime = 1000;
  for (int n = 0; n < 4; ++n) {
    SnapshotSpec s;
    s.serverTime = 1000 + 50 * n;
    ps.origin[1] = static_cast<float>(n * 7);
    s.ps = ps;
    s.entities = {Entity(5, 1.0f + n), Entity(70, 128.0f)};
    s.clients = {ClientState(0)};
    Body b;
    WriteCommand(b, 6 + n, ("print \"message " + std::to_string(n) + "\"").c_str());
    WriteSnapshot(b, s);
    // A new prediction row between messages goes in before the message.
    predicted_state_t &row = cl.predictionHistory[cl.predictionHistoryHead];
    row = {};
    row.serverTime = 5000 + n;
    cl.predictionHistoryHead = (cl.predictionHistoryHead + 1) % PREDICTION_HISTORY;
    Receive(b, 3 + n);
    recorded.push_back(cl.snap);
    std::vector<entity_state_t> entities;
    for (int i = 0; i < cl.snap.numEntities; ++i)
      entities.push_back(cl.parseEntities[(cl.snap.parseEntitiesNum + i) & PARSE_MASK]);
    recordedEntities.push_back(entities);
  }
  EXPECT_EQ(clientConnections[0].demowaiting, 0);
  Run("stoprecord");

  // The layout: the built game state, the 256 rows, then per message its new row and the message.
  const std::string file = vkfixture::ReadWholeFile(DemoPath("roundtrip.dm_6"));
  ASSERT_GT(file.size(), 9u);
  EXPECT_EQ(file[0], 0);
  EXPECT_EQ(ReadInt32(file, 1), 1);
  size_t at = 9 + static_cast<size_t>(ReadInt32(file, 5));
  // A row: its type, index, origin, velocity, direction, bob cycle, server time and angles.
  for (int i = 0; i < PREDICTION_HISTORY; ++i, at += 53) {
    ASSERT_LT(at, file.size());
    ASSERT_EQ(file[at], 1) << i;
    EXPECT_EQ(ReadInt32(file, at + 1), i);
  }
  for (int n = 0; n < 4; ++n) {
    ASSERT_EQ(file[at], 1) << n;
    at += 53;
    ASSERT_EQ(file[at], 0);
    EXPECT_EQ(ReadInt32(file, at + 1), 3 + n);
    at += 9 + static_cast<size_t>(ReadInt32(file, at + 5));
  }
  EXPECT_EQ(file.substr(at), kEndRecord);

  // Playback into a fresh client: record by record, as the client game's frames read it.
  const std::string expectedMap = CL_GetConfigString(0);
  const entity_state_t baseline = cl.entityBaselines[70];
  ResetClientRecords();
  clientUIActives[0].initialized = 1;
  clientUIActives[0].cgameStarted = 1;
  client_connection_t &clc = clientConnections[0];
  ASSERT_GT(FS_FOpenFileRead("demos/roundtrip.dm_6", &clc.demofile), 0);
  clc.demoplaying = 1;
  CL_SetState(0, CA_CONNECTED);
  CL_ReadDemoRecord(0);
  EXPECT_EQ(CL_State(0), CA_LOADING);
  EXPECT_EQ(CL_GetConfigString(0), expectedMap);
  EXPECT_STREQ(CL_GetConfigString(12), "1 2 3");
  EXPECT_EQ(memcmp(&clients[0].entityBaselines[70], &baseline, sizeof(baseline)), 0);
  EXPECT_EQ(clc.serverCommandSequence, 4);
  CL_SetState(0, CA_ACTIVE);
  for (int i = 0; i < PREDICTION_HISTORY; ++i) CL_ReadDemoRecord(0);
  EXPECT_EQ(clients[0].predictionHistory[0].serverTime, rowsAtStart[0].serverTime);
  EXPECT_FLOAT_EQ(clients[0].predictionHistory[43].origin[0], rowsAtStart[1].origin[0]);
  EXPECT_FLOAT_EQ(clients[0].predictionHistory[43].viewangles[1], rowsAtStart[1].viewangles[1]);
  EXPECT_EQ(clients[0].predictionHistory[255].bobCycle, rowsAtStart[2].bobCycle);
  EXPECT_EQ(clients[0].predictionHistory[255].movementDir, rowsAtStart[2].movementDir);
  for (int n = 0; n < 4; ++n) {
    SCOPED_TRACE(n);
    CL_ReadDemoRecord(0);  // the row
    CL_ReadDemoRecord(0);  // the message
    const client_snapshot_t &snap = clients[0].snap;
    EXPECT_EQ(snap.messageNum, recorded[n].messageNum);
    EXPECT_EQ(snap.serverTime, recorded[n].serverTime);
    EXPECT_EQ(snap.numEntities, recorded[n].numEntities);
    EXPECT_EQ(memcmp(&snap.ps, &recorded[n].ps, sizeof(snap.ps)), 0);
    for (int i = 0; i < snap.numEntities; ++i)
      EXPECT_EQ(memcmp(&clients[0].parseEntities[(snap.parseEntitiesNum + i) & PARSE_MASK], &recordedEntities[n][i],
                       sizeof(entity_state_t)),
                0);
    EXPECT_EQ(clients[0].predictionHistory[(clients[0].predictionHistoryHead + PREDICTION_HISTORY - 1) %
                                           PREDICTION_HISTORY]
                  .serverTime,
              5000 + n);
  }
  EXPECT_EQ(clc.serverCommandSequence, 9);
  EXPECT_STREQ(clc.serverCommands[9 & RELIABLE_MASK], "print \"message 3\"");
  EXPECT_EQ(ErrorOf([] { CL_ReadDemoRecord(0); }), "3:Demo is over");
  EXPECT_EQ(CL_State(0), CA_DISCONNECTED);
  EXPECT_EQ(vkfixture::OpenFileHandles(), "");
}

TEST_F(Demos, DemoNamesTheFileWithOrWithoutItsExtension) {
  WriteDemo("foo.dm_6", kEndRecord);
  struct Case {
    const char *line;
    std::string error;
  };
  const Case cases[] = {
      {"demo foo", "3:Demo is over"},
      {"demo foo.dm_6", "3:Demo is over"},
      {"timedemo FOO.DM_6", "3:Demo is over"},
      {"demo foo.dm_5", "1:EXE_ERR_NOT_FOUND\x15" "demos/foo.dm_5.dm_6"},
      {"demo missing", "1:EXE_ERR_NOT_FOUND\x15" "demos/missing.dm_6"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Play(c.line), c.error);
    EXPECT_FALSE(clientConnections[0].demoplaying);
    EXPECT_EQ(vkfixture::OpenFileHandles(), "");
  }
  struct Refusal {
    const char *line;
    const char *printed;
  };
  const Refusal refusals[] = {
      {"demo", "demo <demoname>\n"},
      {"timedemo a b", "timedemo <demoname>\n"},
      {"demo ../foo", "Invalid demo name"},
      {"demo /tmp/foo", "Invalid demo name"},
  };
  for (const Refusal &r : refusals) {
    SCOPED_TRACE(r.line);
    std::string printed;
    EXPECT_EQ(Play(r.line, &printed), "");
    EXPECT_THAT(printed, HasSubstr(r.printed));
  }
  // The own server running: no demo, the connection stays.
  Dvar_SetBool(com_sv_running, true);
  CL_SetState(0, CA_ACTIVE);
  PrintCapture capture;
  EXPECT_EQ(ErrorOf([&] { Run("demo foo"); }), "");
  EXPECT_THAT(capture.Text(), HasSubstr("listen server cannot play a demo.\n"));
  EXPECT_EQ(CL_State(0), CA_ACTIVE);
}

TEST_F(Demos, AFileThatEndsOrBreaksEndsPlaybackWithItsReason) {
  const std::string message = MessageRecord(1, std::string(100, 'a'));
  struct Case {
    const char *name;
    std::string bytes;
    const char *printed;
  };
  const Case cases[] = {
      {"cut in the middle of a message", message.substr(0, 40), "Demo file was truncated.\n"},
      {"cut in a message's header", message.substr(0, 6), nullptr},
      {"a negative length", std::string(1, '\0') + Int32(1) + Int32(-5) + "abcd", "Demo file was corrupt.\n"},
      {"a length above the message buffer", std::string(1, '\0') + Int32(1) + Int32(131073), "Demo file was corrupt.\n"},
      {"a prediction row out of range", std::string(1, '\1') + Int32(256) + std::string(52, '\0'),
       "Demo file was corrupt.\n"},
      {"an empty file", "", nullptr},
      {"other record types are passed over", std::string("\x07\x09") + kEndRecord, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    WriteDemo("broken.dm_6", c.bytes);
    std::string printed;
    EXPECT_EQ(Play("demo broken", &printed), "3:Demo is over");
    if (c.printed) {
      EXPECT_THAT(printed, HasSubstr(c.printed));
    }
    EXPECT_THAT(printed, Not(HasSubstr("Illegible")));
    EXPECT_EQ(CL_State(0), CA_DISCONNECTED);
  }
  // With a next demo set, its command runs instead of the end.
  WriteDemo("broken.dm_6", message.substr(0, 40));
  Dvar_SetStringByName("nextdemo", "set vk_demo_next_ran 1");
  std::string printed;
  EXPECT_EQ(Play("demo broken", &printed), "");
  EXPECT_THAT(printed, HasSubstr("Demo file was truncated.\n"));
  EXPECT_STREQ(Dvar_GetStringByName("vk_demo_next_ran"), "1");
  EXPECT_STREQ(Dvar_GetStringByName("nextdemo"), "");
}

// A message recorded with the int's last number as its acknowledgement: the end of playback
// disconnects and writes the outstanding commands, none here, instead of counting through the range.
TEST_F(Demos, AnAcknowledgementAtTheIntsEndEndsPlaybackAtOnce) {
  WriteDemo("ack.dm_6", MessageRecord(1, Int32(INT_MAX)) + kEndRecord);
  EXPECT_EQ(Play("demo ack"), "3:Demo is over");
  EXPECT_EQ(CL_State(0), CA_DISCONNECTED);
}

TEST_F(Demos, ADemoOfAnotherModFolderIsRefused) {
  Body b;
  WriteGamestate(b, 0, {{0, "\\mapname\\mp_demo"}, {1, "\\fs_game\\mods/othermod\\sv_serverid\\1"}});
  WriteDemo("mod.dm_6", MessageRecord(1, Coded(b)) + kEndRecord);
  EXPECT_EQ(Play("demo mod"), "1:PATCH_LOADMOD_DEMO\x15mods/othermod");
  // The drop's clean-up disconnects, which closes the file.
  CL_Disconnect(0);
  EXPECT_FALSE(clientConnections[0].demoplaying);
  EXPECT_EQ(vkfixture::OpenFileHandles(), "");
}

TEST_F(Demos, ATimedemoAdvancesFiftyMillisecondsAFrameAndWritesItsResults) {
  Body b;
  WriteGamestate(b, 0, {{0, "\\mapname\\mp_demo"}});
  client_connection_t &clc = clientConnections[0];
  Receive(b, 1);
  clc.timeDemo = 1;
  clc.demoplaying = 1;
  clc.timeDemoBaseTime = 20000;
  for (int frame = 1; frame <= 4; ++frame) {
    CL_TimedemoServerTime();
    EXPECT_EQ(clients[0].serverTime, 20000 + 50 * frame);
  }
  // The run took two seconds.
  clc.timeDemoStart -= 2000;
  CL_SetState(0, CA_ACTIVE);
  PrintCapture capture;
  EXPECT_EQ(ErrorOf([] { CL_DemoCompleted(); }), "3:Demo is over");
  EXPECT_THAT(capture.Text(), HasSubstr("4 frames, 2.0 seconds: 2.0 fps\n"));
  const std::string results =
      vkfixture::ReadWholeFile(box_.base + "/main/demos/timedemo_mp_demo_mode_" +
                               std::to_string(Dvar_GetIntByName("r_mode")) + ".csv");
  std::vector<std::string> lines;
  for (size_t from = 0, at; (at = results.find('\n', from)) != std::string::npos; from = at + 1)
    lines.push_back(results.substr(from, at - from));
  ASSERT_EQ(lines.size(), 3u) << results;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(lines[i].rfind(std::to_string(i + 1) + ",", 0), 0u) << lines[i];
}

// A demo's first snapshot may lie near the int's end: the timedemo's time stays there instead of
// wrapping round to the least, behind every snapshot, where the run stood still.
TEST_F(Demos, ATimedemoStartedNearTheIntsEndHoldsItsTimeThere) {
  client_connection_t &clc = clientConnections[0];
  clc.timeDemo = 1;
  clc.demoplaying = 1;
  clc.timeDemoBaseTime = INT_MAX - 70;
  for (const int expected : {INT_MAX - 20, INT_MAX, INT_MAX}) {
    CL_TimedemoServerTime();
    EXPECT_EQ(clients[0].serverTime, expected);
  }
}

// Fast-forward moves 50 ms a frame times cl_demoFFSpeed, which may be any positive int, from times
// anywhere in the int range.
TEST_F(Demos, FastForwardHoldsItsTimeAndDeltaWithinTheIntRange) {
  client_connection_t &clc = clientConnections[0];
  client_active_t &cl = clients[0];
  Dvar_SetIntByName("cl_demoSkipToTime", 0);
  cl.snap.serverTime = 1000;
  struct Case {
    const char *name;
    int speed;
    int playbackTime;
    int baseTime;
    int serverTime;
  };
  const Case cases[] = {
      {"a plain speed", 2, 5000, 0, 5100},
      {"the first frame starts from the base", 3, 0, 7000, 7050},
      {"the greatest speed", INT_MAX, 5000, 0, INT_MAX},
      {"a speed past the end", 1000, INT_MAX - 10, 0, INT_MAX},
      {"the base at the end", 1, 0, INT_MAX - 10, INT_MAX},
  };
  for (const Case &c : cases) {
    Dvar_SetIntByName("cl_demoFFSpeed", c.speed);
    clc.demoPlaybackTime = c.playbackTime;
    clc.timeDemoBaseTime = c.baseTime;
    CL_DemoPlaybackServerTime();
    EXPECT_EQ(cl.serverTime, c.serverTime) << c.name;
    EXPECT_EQ(clc.demoPlaybackTime, c.serverTime) << c.name;
  }
}

// Fast-forward's end takes the demo's snapshot time back, and its delta from the client's clock as
// the live client does: once that clock passed the int's end (a long run, or cl_avidemo with a
// large timescale), a snapshot time near the greatest overflowed the difference, which wrapped the
// delta round to near the least, far behind the snapshot.
TEST_F(Demos, FastForwardsEndHoldsTheDeltaFromTheSnapshotWithinTheIntRange) {
  client_connection_t &clc = clientConnections[0];
  client_active_t &cl = clients[0];
  Dvar_SetIntByName("cl_demoSkipToTime", 0);
  struct Case {
    const char *name;
    int snapshotTime;
    int realtime;
    int delta;
  };
  const Case cases[] = {
      {"a plain time", 9000, 1000, 8000},
      {"a clock past the int's end", 9000, -1000, 10000},
      {"a snapshot at the int's greatest and a clock past the int's end", INT_MAX, -1000, INT_MAX},
  };
  const int realtime = cls.realtime;
  for (const Case &c : cases) {
    Dvar_SetIntByName("cl_demoFFSpeed", 1);
    clc.demoPlaybackTime = 5000;
    cl.snap.serverTime = c.snapshotTime;
    CL_DemoPlaybackServerTime();
    Dvar_SetIntByName("cl_demoFFSpeed", 0);
    cls.realtime = c.realtime;
    CL_DemoPlaybackServerTime();
    EXPECT_EQ(cl.serverTime, c.snapshotTime) << c.name;
    EXPECT_EQ(clc.demoPlaybackTime, c.snapshotTime) << c.name;
    EXPECT_EQ(cl.serverTimeDelta, c.delta) << c.name;
  }
  cls.realtime = realtime;
}

}  // namespace
