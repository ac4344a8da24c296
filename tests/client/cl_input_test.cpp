// User commands from the button commands, the mouse, the stance machine and location selection,
// the fire-regularity detector; and the command packet as the server reads it back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "client/client.h"
#include "client/client_test_support.h"
#include "delta/delta_public.h"
#include "fixtures/net_fixture.h"
#include "fixtures/print_capture.h"
#include "fixtures/spine_test_support.h"
#include "universal/universal_public.h"

using ::testing::HasSubstr;

namespace {

// Fixture for the command tests: an active client whose current frame covers the clock from 9950
// to 10000. Tests feed it console lines of the form "+name key time" and read back the command
// built for that frame.
class UserCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    StartInputTestClient();
    CL_SetState(0, CA_ACTIVE);
    cls.frametime = 50;
    cls.frame_msec = 50;
    // With a frame of 50 ms ending here, a key pressed at 9950 counts as held for the whole frame
    // and gives full movement, 127.
    cls.lastFrameStamp = 10000;
    // The detector is off by default here, so quick repeated attack presses are not judged. The
    // two fire-regularity tests turn it on themselves.
    Dvar_SetFromStringByName("cl_modcontrollercheatprotection", "0");
    Dvar_SetFromStringByName("cl_modControllerBanTime", "-1");
    Dvar_SetFromStringByName("cl_ingame", "1");
  }
  // The input state and client records are globals, so they are cleared here or one test's held
  // keys would reach the next.
  void TearDown() override {
    clInput = {};
    ResetClientRecords();
    NET_Shutdown();
  }

 public:
  void Run(const std::string &line) { Cmd_ExecuteSingleCommand(0, 0, line.c_str()); }
  // The command starts uninitialised, so the tests rely on CL_BuildUserCmd to fill the whole of
  // it. Building also uses up input: a tap seen by one call is gone at the next.
  usercmd_t Build() {
    usercmd_t cmd;
    CL_BuildUserCmd(0, &cmd);
    return cmd;
  }
};

// The start of the test client has already registered the commands, so a second registration must
// hit the duplicate message instead of adding them again.
TEST_F(UserCommands, AllInputCommandsAreRegisteredOnce) {
  EXPECT_EQ(CL_InputCommandCount(), INPUT_COMMAND_COUNT);
  PrintCapture capture;
  CL_RegisterInputCommands();
  EXPECT_THAT(capture.Text(), HasSubstr("Cmd_AddCommand: +forward already defined\n"));
}

// Each case gives the bits that must be set, the bits that must be clear and the forward movement.
// A mask of 0 checks nothing, since anything masked with 0 equals 0.
TEST_F(UserCommands, ButtonsAndTheirBits) {
  struct Case {
    const char *name;
    std::function<void(UserCommands &)> input;
    int set;
    int clear;
    int forward;
  };
  const Case cases[] = {
      {"two keys hold forward",
       [](UserCommands &t) {
         t.Run("+forward 10 9950");
         t.Run("+forward 11 9950");
         t.Run("-forward 10 9960");
       },
       0, 0, 127},
      {"the second key lets go",
       [](UserCommands &t) {
         t.Run("+forward 10 9950");
         t.Run("+forward 11 9950");
         t.Run("-forward 10 9960");
         t.Run("-forward 11 10000");
         // This command takes the frame in which forward was still held, from 9950 to 10000.
         // Without it the loop's own command would report 127 instead of the 0 that follows the
         // release.
         t.Build();
       },
       0, 0, 0},
      {"a tap between commands counts once",
       [](UserCommands &t) {
         t.Run("+attack 12 9990");
         t.Run("-attack 12 9995");
       },
       0x1, 0, 0},
      {"speed alone aims", [](UserCommands &t) { t.Run("+speed 13 9990"); }, 0x800, 0, 0},
      {"toggleads alone aims", [](UserCommands &t) { t.Run("toggleads"); }, 0x800, 0, 0},
      {"speed and toggleads cancel",
       [](UserCommands &t) {
         // The two ways of aiming act as an exclusive or: either alone sets 0x800, both together
         // clear it.
         t.Run("toggleads");
         t.Run("+speed 13 9990");
       },
       0, 0x800, 0},
      {"sprint", [](UserCommands &t) { t.Run("+sprint 14 9990"); }, 0x2, 0, 0},
      {"sprint while back is held",
       [](UserCommands &t) {
         t.Run("+back 15 9950");
         t.Run("+sprint 14 9990");
       },
       0, 0x2, -127},
      {"breath_sprint presses both", [](UserCommands &t) { t.Run("+breath_sprint 16 9990"); }, 0x2000 | 0x2, 0, 0},
      {"menus capture the keys", [](UserCommands &) { clientUIActives[0].keyCatchers = KEYCATCH_UI; }, 0x8000000, 0,
       0},
  };
  for (const Case &c : cases) {
    // The cases share one SetUp, so keys held by the last case and its key catchers have to be
    // cleared by hand.
    clInput = {};
    clientUIActives[0].keyCatchers = 0;
    c.input(*this);
    const usercmd_t cmd = Build();
    EXPECT_EQ(cmd.buttons & c.set, c.set) << c.name;
    EXPECT_EQ(cmd.buttons & c.clear, 0) << c.name;
    EXPECT_EQ(cmd.forwardmove, c.forward) << c.name;
    // The press must appear in exactly one command: the first build reports it although the key is
    // already up, the second must not.
    if (!strcmp(c.name, "a tap between commands counts once")) {
      EXPECT_EQ(Build().buttons & 0x1, 0) << c.name;
    }
  }
  // A button remembers two holding keys, here 10 and 11. A third key finds no free place and is
  // reported.
  clInput = {};
  Run("+forward 10 9950");
  Run("+forward 11 9950");
  PrintCapture capture;
  Run("+forward 12 9950");
  EXPECT_THAT(capture.Text(), HasSubstr("Three keys down for a button!\n"));
}

// The hold limit is 300 ms inclusive: 299 ms still counts as a tap and crouches, 300 ms goes
// prone. A tap acts through the release, a hold already while the key is down.
TEST_F(UserCommands, TheStanceButtonTapsAndHolds) {
  struct Case {
    const char *name;
    int start;
    int holdMs;
    int stance;
  };
  const Case cases[] = {
      {"tap while standing crouches", STANCE_STAND, 0, STANCE_CROUCH},
      {"tap while crouched stands", STANCE_CROUCH, 0, STANCE_STAND},
      {"hold while standing goes prone", STANCE_STAND, 300, STANCE_PRONE},
      {"hold while prone stands", STANCE_PRONE, 300, STANCE_STAND},
      {"shorter than the hold time", STANCE_STAND, 299, STANCE_CROUCH},
  };
  for (const Case &c : cases) {
    clInput = {};
    clInput.stanceRequest = c.start;
    cls.lastFrameStamp = 10000;
    Run("+stance 20 10000");
    // Only the frame stamp moves between cases; the release line carries 10000 throughout. The
    // first build therefore sees the hold time, and the release after a completed hold must not
    // change the stance again.
    cls.lastFrameStamp = 10000 + c.holdMs;
    Build();
    Run("-stance 20 10000");
    Build();
    EXPECT_EQ(clInput.stanceRequest, c.stance) << c.name;
  }
  // Lowering from prone and raising from standing stay where they are, so the stance never wraps
  // round from one end to the other.
  clInput = {};
  clInput.stanceRequest = STANCE_PRONE;
  Run("lowerstance");
  EXPECT_EQ(clInput.stanceRequest, STANCE_PRONE);
  clInput.stanceRequest = STANCE_STAND;
  Run("raisestance");
  EXPECT_EQ(clInput.stanceRequest, STANCE_STAND);
  Run("goprone");
  const usercmd_t cmd = Build();
  // Masking with all three bits proves that prone is requested alone, without either of the other
  // two.
  EXPECT_EQ(cmd.buttons & (0x100 | 0x200 | 0x1000), 0x100);
}

TEST_F(UserCommands, MouseViewAnglesAndServerTime) {
  client_active_t &cl = clients[0];
  Dvar_SetFromStringByName("sensitivity", "1");
  Dvar_SetFromStringByName("m_yaw", "1");
  Dvar_SetFromStringByName("m_pitch", "1");
  // m_filter spreads one event over two commands.
  Dvar_SetFromStringByName("m_filter", "1");
  // With sensitivity and m_yaw at 1, 20 units to the left are worth +20 degrees of yaw. The filter
  // averages two events, so the first command turns 10, the second the other 10, and the third
  // adds nothing.
  CL_MouseEvent(-20, 0);
  Build();
  EXPECT_FLOAT_EQ(cl.viewAngles[1], 10.0f);
  Build();
  EXPECT_FLOAT_EQ(cl.viewAngles[1], 20.0f);
  Build();
  EXPECT_FLOAT_EQ(cl.viewAngles[1], 20.0f);
  Dvar_SetFromStringByName("m_filter", "0");
  // The pitch moves at most 90 degrees in one command.
  CL_MouseEvent(0, 500);
  // The 500 units would turn the pitch 500 degrees from 0; the limit stops it at 90.
  Build();
  EXPECT_FLOAT_EQ(cl.viewAngles[0], 90.0f);
  // Keyboard turning follows cl_yawspeed over the frame.
  cl.viewAngles[1] = 0;
  Run("+left 30 9950");
  cls.lastFrameStamp = 10000;
  Build();
  // The key is down for the whole 50 ms frame, so 140 degrees a second turn the view 7 degrees.
  EXPECT_NEAR(cl.viewAngles[1], 140.0f * 0.05f, 0.01f);
  // The key is let go so that the commands built further down do not go on turning.
  Run("-left 30 10000");
  // The angle coding and the server time limit.
  struct AngleCase {
    float degrees;
    int coded;
  };
  // A full turn is 65536 units, kept to 16 bits: 90 degrees is 65536 / 4 = 16384, -90 becomes
  // 65536 - 16384 = 49152, and 360 folds to 0.
  for (const AngleCase &a : {AngleCase{90, 16384}, AngleCase{-90, 49152}, AngleCase{360, 0}})
    EXPECT_EQ(CL_AngleToShort(a.degrees), a.coded) << a.degrees;
  // The command time may lead the snapshot by at most 5000 ms: 9000 is cut to 1000 + 5000 = 6000,
  // while 3000 lies within the limit and passes unchanged.
  cl.snap.serverTime = 1000;
  cl.serverTime = 9000;
  EXPECT_EQ(Build().serverTime, 6000);
  cl.serverTime = 3000;
  EXPECT_EQ(Build().serverTime, 3000);
}

// Key times are the millisecond clock's, which passes the int's end, or a binding's own numbers: a
// press before the end and a release or a frame after it hold the key for the time between.
TEST_F(UserCommands, AKeyHeldAcrossTheIntsEndCountsTheTimeBetween) {
  struct Case {
    const char *name;
    const char *press;
    const char *release;  // null: still held at the frame
    int frameStamp;
    int forward;
  };
  // Worked spans: 2147483627 is 20 ms before the end, so up to INT_MIN + 29 it is 20 + 1 + 29 = 50
  // ms, a full frame and 127. From 2147483637 to -2147483634 it is 10 + 1 + 14 = 25 ms, half of
  // 127 cut to 63. In the last case the wrapped difference reads as -1 ms, which counts as no
  // hold.
  const Case cases[] = {
      {"held at a frame past the end", "+forward 10 2147483627", nullptr, INT_MIN + 29, 127},
      {"half a frame across the end", "+forward 10 2147483637", "-forward 10 -2147483634", INT_MIN + 100, 63},
      {"released past the end", "+forward 10 2147483627", "-forward 10 -2147483619", INT_MIN + 100, 127},
      {"pressed at the least, released at the end", "+forward 10 -2147483648", "-forward 10 2147483647", INT_MIN + 100,
       0},
  };
  for (const Case &c : cases) {
    clInput = {};
    Run(c.press);
    if (c.release) Run(c.release);
    cls.lastFrameStamp = c.frameStamp;
    EXPECT_EQ(Build().forwardmove, c.forward) << c.name;
  }
}

// The view angles are never folded: past the int range in units an angle codes as the same angle
// a whole number of turns nearer, and the infinite and no number code as 0.
TEST_F(UserCommands, AnglesPastTheIntRangeCodeAsTheirTurn) {
  struct Case {
    float degrees;
    int coded;
  };
  // In units the first case is 2^32 + 16384, which no int holds; its low 16 bits are still 16384.
  // At 1e30 the steps between floats are far wider than a turn, so the low 16 bits are 0.
  const Case cases[] = {
      {90.0f + 360.0f * 65536.0f, 16384},
      {-90.0f - 360.0f * 65536.0f, 49152},
      {1e30f, 0},
      {-1e30f, 0},
      {INFINITY, 0},
      {-INFINITY, 0},
      {NAN, 0},
  };
  for (const Case &c : cases) EXPECT_EQ(CL_AngleToShort(c.degrees), c.coded) << c.degrees;
  // A command from such a view carries the coded angle.
  clients[0].viewAngles[1] = 90.0f + 360.0f * 65536.0f;
  EXPECT_EQ(Build().angles[1], 16384);
}

// The limit of five seconds past the snapshot stays at the int's end when a server's snapshot time
// lies near it, instead of wrapping round to a command time at the least.
TEST_F(UserCommands, TheServerTimeLimitNearTheIntsEndHoldsThere) {
  client_active_t &cl = clients[0];
  struct Case {
    int snapTime;
    int serverTime;
    int commanded;
  };
  // For the first two snapshots, adding 5000 would pass the int's end, so the limit rests at
  // INT_MAX and the client's own time goes through. The third limit is INT_MAX - 6000 + 5000 and
  // still fits, so it cuts. The last pair lies almost the whole int range apart and must be cut
  // too.
  for (const Case &c : {Case{INT_MAX - 100, INT_MAX - 50, INT_MAX - 50}, Case{INT_MAX, INT_MAX, INT_MAX},
                        Case{INT_MAX - 6000, INT_MAX, INT_MAX - 1000}, Case{INT_MIN, INT_MAX, INT_MIN + 5000}}) {
    cl.snap.serverTime = c.snapTime;
    cl.serverTime = c.serverTime;
    EXPECT_EQ(Build().serverTime, c.commanded) << c.snapTime;
  }
}

TEST_F(UserCommands, LocationSelectionSetsOnlyItsFields) {
  client_active_t &cl = clients[0];
  cl.snap.ps.locationSelectionInfo = 1;
  clientUIActives[0].keyCatchers = 0x8;
  // The cursor runs from 0 to 1 and is sent as a signed byte around the centre: 0.5 becomes 0 and
  // 1.0 becomes 127.
  clLocationSelection.cursor[0] = 0.5f;
  clLocationSelection.cursor[1] = 1.0f;
  clLocationSelection.pendingAction = 1;
  Run("+forward 10 9950");
  cl.viewAngles[1] = 33;
  const usercmd_t cmd = Build();
  // While a location is being chosen, the held forward key must not move the player, and the view
  // angles must stay as they were.
  EXPECT_EQ(cmd.forwardmove, 0);
  EXPECT_EQ(cmd.buttons & 0x8000000, 0x8000000);
  EXPECT_EQ(cmd.buttons & 0x10000, 0x10000);
  EXPECT_EQ(cmd.selectedLocation[0], 0);
  EXPECT_EQ(cmd.selectedLocation[1], 127);
  EXPECT_FLOAT_EQ(cl.viewAngles[1], 33.0f);
  // Once the snapshot no longer asks for a location, building a command gives the key catcher bit
  // back by itself.
  cl.snap.ps.locationSelectionInfo = 0;
  Build();
  EXPECT_EQ(clientUIActives[0].keyCatchers & 0x8, 0);
}

TEST_F(UserCommands, RegularFireEarnsAPenaltyThatEndsByTheBanTime) {
  Dvar_SetFromStringByName("cl_modcontrollercheatprotection", "1");
  Dvar_SetFromStringByName("cl_modcontrollerthreshold", "0.5");
  // A ban time of -1 keeps the penalty on for good as far as this test runs; 5 is in seconds and
  // must have run out after the loop of commands below.
  for (const char *ban : {"-1", "5"}) {
    clInput = {};
    Dvar_SetFromStringByName("cl_modControllerBanTime", ban);
    // Three presses held for no time at all: perfectly regular.
    for (int i = 0; i < 3; ++i) {
      Run("+attack 12 0");
      Run("-attack 12 0");
    }
    ASSERT_TRUE(clInput.detector.penaltyActive) << ban;
    // A press right after is ignored.
    clInput.detector.lastPressTime = Sys_Milliseconds();
    Run("+attack 12 0");
    EXPECT_FALSE(clInput.buttons[KB_ATTACK].active) << ban;
    // The loop takes almost no real time, so the ban must be counted down by the frame length of
    // the commands: 100 * 50 ms = 5 s.
    for (int i = 0; i < 100; ++i) Build();  // 100 commands of 50 ms
    EXPECT_EQ(clInput.detector.penaltyActive, !strcmp(ban, "-1")) << ban;
  }
}

// The last press of a burst may be held for minutes, and a press may lie across the millisecond
// clock's wrap: the burst is judged all the same. A press 2^31 ms back reads on the wrapping clock as
// one ahead, a hold of none, as regular as the taps before it.
TEST_F(UserCommands, ABurstEndingInALongHoldOrAcrossTheClocksWrapIsJudged) {
  Dvar_SetFromStringByName("cl_modcontrollercheatprotection", "1");
  Dvar_SetFromStringByName("cl_modcontrollerthreshold", "0.5");
  struct Case {
    const char *name;
    int pressedAgo;  // of the last press, on the millisecond clock
    bool penalty;
  };
  for (const Case &c : {Case{"held for 100 seconds", 100000, false}, Case{"held for a day", 86400000, false},
                        Case{"held for the int's end", INT_MAX, false}, Case{"pressed 2^31 ms back", INT_MIN, true}}) {
    // Two instant taps and a third press make up the burst; the third release completes it and has
    // it judged.
    clInput = {};
    for (int i = 0; i < 2; ++i) {
      Run("+attack 12 0");
      Run("-attack 12 0");
    }
    Run("+attack 12 0");
    // The press is moved back only after it was made, and before its release. The subtraction is
    // unsigned because it may wrap, and taking INT_MIN away from a signed time could overflow.
    clInput.detector.lastPressTime =
        static_cast<int>(static_cast<unsigned int>(Sys_Milliseconds()) - static_cast<unsigned int>(c.pressedAgo));
    Run("-attack 12 0");
    // A count back at 0 shows that the burst was judged and a new one begun, whether or not it
    // earned the penalty.
    EXPECT_EQ(clInput.detector.count, 0) << c.name;
    EXPECT_EQ(clInput.detector.penaltyActive, c.penalty) << c.name;
  }
}

// ---- the command packet, read back as the server reads it ----

struct ReadPacket {
  int serverId = 0, ackMessage = 0, ackCommand = 0;
  std::vector<std::pair<int, std::string>> reliable;
  // Stays -1 if the packet holds no user commands; otherwise 0 for commands coded against the
  // current snapshot and 1 for commands sent without it.
  int op = -1;
  std::vector<usercmd_t> cmds;
  float origin[3] = {};
  int predictionTime = 0;
  // True only if the end mark was read. It tells a complete packet without commands from a
  // missing, short or overflowed one.
  bool ended = false;
};

// Plays the server for the client's packets: a local socket receives what CL_WritePacket sends,
// and Receive decodes it. The decoding keys come from the client's own connection state, so a
// packet must be read before that state changes.
class CommandPacket : public UserCommands {
 protected:
  void SetUp() override {
    UserCommands::SetUp();
    client_connection_t &clc = clientConnections[0];
    ASSERT_TRUE(NET_StringToAdr(("127.0.0.1:" + std::to_string(server_.Port())).c_str(), &clc.serverAddress));
    Netchan_Setup(NS_CLIENT1, &clc.netchan, clc.serverAddress, CL_NetQPort(), clc.netchanOutgoingBuffer, CL_OUT_BUFFER,
                  clc.netchanIncomingBuffer, CL_FRAGMENT_BUFFER);
    // These values feed the keys: challenge, message sequence and server id start the scramble,
    // while the checksum feed, message sequence and last server command make the key of the user
    // commands. The command text must lie in the slot of serverCommandSequence.
    clc.challenge = 0x1234;
    clc.checksumFeed = 777;
    clc.serverMessageSequence = 50;
    clc.serverCommandSequence = 4;
    I_strncpyz(clc.serverCommands[4], "cs 12 something", MAX_STRING_CHARS);
    clients[0].serverId = 7;
    // The snapshot is valid and carries the number of the last server message, 50, which is what
    // lets the client send its commands as deltas.
    clients[0].snap.valid = 1;
    clients[0].snap.messageNum = 50;
  }
  // Reads the next datagram with the engine's readers, in the server's order.
  ReadPacket Receive() {
    const std::string d = server_.Receive(200);
    ReadPacket r;
    // Six bytes of channel header come first, then nine readable bytes: one of server id and two
    // four-byte acknowledgements. Anything shorter returns the default packet, with ended false.
    if (d.size() < 6 + 9) return r;
    std::vector<uint8_t> bytes(d.begin() + 6, d.end());
    r.serverId = bytes[0];
    memcpy(&r.ackMessage, &bytes[1], 4);
    memcpy(&r.ackCommand, &bytes[5], 4);
    // The scramble is its own inverse, so the client's function also undoes it. It must come
    // before decompression, since the client compresses first and scrambles last.
    CL_ScramblePacketBody(bytes.data() + 9, static_cast<int>(bytes.size()) - 9);
    std::vector<uint8_t> body(MAX_MSGLEN);
    const int n = MSG_HuffmanDecompress(bytes.data() + 9, static_cast<int>(bytes.size()) - 9, body.data(),
                                        static_cast<int>(body.size()));
    msg_t msg{};
    MSG_InitReadOnly(&msg, body.data(), n);
    MSG_BeginReading(&msg);
    const client_connection_t &clc = clientConnections[0];
    const int key = Com_HashString(clc.serverCommands[clc.serverCommandSequence & RELIABLE_MASK], 32) ^
                    clc.serverMessageSequence ^ clc.checksumFeed;
    // The first command is coded against one derived from the player state, each later one against
    // its predecessor. Starting elsewhere or skipping one would garble the rest.
    usercmd_t previous;
    MSG_UsercmdFromPlayerState(&previous, &clients[0].snap.ps);
    for (;;) {
      const int op = MSG_ReadBits(&msg, 3);
      // An overflow has to end the loop as well, or a cut-off message without an end mark would be
      // read on and on.
      if (msg.overflowed || op == 3) {
        r.ended = op == 3;
        break;
      }
      if (op == 2) {
        const int number = MSG_ReadLong(&msg);
        char text[MAX_STRING_CHARS];
        MSG_ReadStringBuffer(&msg, text, sizeof(text));
        r.reliable.emplace_back(number, text);
        continue;
      }
      r.op = op;
      const int count = MSG_ReadByte(&msg);
      for (int i = 0; i < count; ++i) {
        usercmd_t cmd;
        MSG_ReadDeltaUsercmdKey(&msg, key, &previous, &cmd);
        r.cmds.push_back(cmd);
        previous = cmd;
      }
      // The floats travel as their raw 32 bits, so they are copied bit for bit, not converted from
      // a number.
      for (float &f : r.origin) {
        const int bits = MSG_ReadLong(&msg);
        memcpy(&f, &bits, sizeof(f));
      }
      r.predictionTime = MSG_ReadLong(&msg);
    }
    return r;
  }
  void Queue(int count, int startTime = 1000) {
    client_active_t &cl = clients[0];
    for (int i = 0; i < count; ++i) {
      // The number is raised before it is used, so a cleared client's first command is number 1.
      // The time, movement and angle all derive from the number, so a lost or swapped command
      // shows in the comparison.
      ++cl.userCmdNumber;
      usercmd_t &cmd = cl.userCmds[cl.userCmdNumber & CMD_MASK];
      cmd = {};
      cmd.serverTime = startTime + 16 * cl.userCmdNumber;
      cmd.forwardmove = static_cast<int8_t>(cl.userCmdNumber);
      cmd.angles[1] = 100 * cl.userCmdNumber;
    }
  }
  // Built with the fixture object, so the port is already known when SetUp points the connection
  // at it.
  vkfixture::QuerySocket server_{"127.0.0.1"};
};

TEST_F(CommandPacket, CommandsReliableCommandsAndPredictionComeBackEqual) {
  const client_connection_t &clc = clientConnections[0];
  QueueSaysAndPrediction();
  Queue(3);
  CL_WritePacket(0);
  const ReadPacket r = Receive();
  ASSERT_TRUE(r.ended);
  EXPECT_EQ(r.serverId, 7);
  EXPECT_EQ(r.ackMessage, 50);
  EXPECT_EQ(r.ackCommand, 4);
  ASSERT_EQ(r.reliable.size(), 2u);
  EXPECT_EQ(r.reliable[1], std::make_pair(2, std::string("say two")));
  EXPECT_EQ(r.op, 0);
  ASSERT_EQ(r.cmds.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(memcmp(&r.cmds[i], &clients[0].userCmds[1 + i], sizeof(usercmd_t)), 0) << i;
  EXPECT_FLOAT_EQ(r.origin[2], 64.25f);
  EXPECT_EQ(r.predictionTime, 1234);
  EXPECT_EQ(clients[0].predictionHistoryCount, 1);
  // Sending advances the outgoing sequence, so the record of the packet just sent lies one behind
  // it. It keeps the time of the newest command sent.
  EXPECT_EQ(clients[0].outPackets[(clc.netchan.outgoingSequence - 1) & PACKET_MASK].p_serverTime,
            clients[0].userCmds[3].serverTime);
}

TEST_F(CommandPacket, HowManyCommandsEachPacketRepeats) {
  struct Case {
    int dup;
    int queuedBetween;
    int expected;
  };
  // A packet carries its own new commands and those of the cl_packetdup packets before it: (0 + 1)
  // * 2 = 2, (1 + 1) * 2 = 4, (5 + 1) * 1 = 6. Eight packets are enough to fill the longest of
  // these windows.
  for (const Case &c : {Case{0, 2, 2}, Case{1, 2, 4}, Case{5, 1, 6}}) {
    clients[0] = {};
    clients[0].snap.valid = 1;
    clients[0].snap.messageNum = 50;
    clientConnections[0].netchan.outgoingSequence = 1;
    Dvar_SetIntByName("cl_packetdup", c.dup);
    ReadPacket last;
    for (int p = 0; p < 8; ++p) {
      Queue(c.queuedBetween);
      CL_WritePacket(0);
      last = Receive();
    }
    EXPECT_EQ(static_cast<int>(last.cmds.size()), c.expected) << c.dup;
  }
  Dvar_SetIntByName("cl_packetdup", 1);
  // Nothing new since the packet two back: only the end.
  CL_WritePacket(0);
  Receive();
  CL_WritePacket(0);
  const ReadPacket empty = Receive();
  EXPECT_TRUE(empty.ended);
  EXPECT_TRUE(empty.cmds.empty());
  EXPECT_EQ(clients[0].outPackets[(clientConnections[0].netchan.outgoingSequence - 1) & PACKET_MASK].p_serverTime, 0);
}

TEST_F(CommandPacket, TheFirstPacketsAndAHitch) {
  // The first packet reaches back before the ring: it counts from command 0.
  clientConnections[0].netchan.outgoingSequence = 1;
  // With one repeat the first packet would look at sequence -1, which masks to the ring's last
  // slot. The stale 999 put there must be ignored, or no command would appear new.
  clients[0].outPackets[(1 - 1 - 1) & PACKET_MASK].p_cmdNumber = 999;
  Queue(2);
  CL_WritePacket(0);
  EXPECT_EQ(Receive().cmds.size(), 2u);
  // More commands wait than the 32 a packet can hold. The oldest are dropped, and the last one
  // sent must still be the newest.
  Queue(40);
  PrintCapture capture;
  CL_WritePacket(0);
  const ReadPacket r = Receive();
  EXPECT_THAT(capture.Text(), HasSubstr("MAX_PACKET_USERCMDS\n"));
  ASSERT_EQ(r.cmds.size(), 32u);
  EXPECT_EQ(r.cmds.back().serverTime, clients[0].userCmds[clients[0].userCmdNumber & CMD_MASK].serverTime);
}

TEST_F(CommandPacket, NoDeltaWhenAskedOrWithoutTheCurrentSnapshot) {
  Queue(1);
  Dvar_SetFromStringByName("cl_nodelta", "1");
  CL_WritePacket(0);
  EXPECT_EQ(Receive().op, 1);
  Dvar_SetFromStringByName("cl_nodelta", "0");
  Queue(1);
  // The snapshot is still number 50 while the last message is 51, so the client has no current
  // state to code against and asks for none. Raising the snapshot to 51 below brings the delta
  // back.
  clientConnections[0].serverMessageSequence = 51;
  CL_WritePacket(0);
  EXPECT_EQ(Receive().op, 1);
  Queue(1);
  clients[0].snap.messageNum = 51;
  CL_WritePacket(0);
  EXPECT_EQ(Receive().op, 0);
}

TEST_F(CommandPacket, ATimeStepOf16MsIsOneByteAndAnAttackUsesTheShortForm) {
  const int key = 0x5a5a;
  usercmd_t a{}, b{};
  a.serverTime = 1000;
  b = a;
  b.serverTime = 1016;
  uint8_t data[64];
  msg_t msg;
  MSG_Init(&msg, data, sizeof(data));
  MSG_WriteDeltaUsercmdKey(&msg, key, &a, &b);
  // A 1 bit, the whole byte 16, the change bit.
  EXPECT_EQ(msg.cursize, 2);
  EXPECT_EQ(data[1], 16);
  usercmd_t c = b;
  // Another 16 ms step, now with the attack bit changed. Reading it back with the same key and the
  // same base command must restore the command exactly.
  c.serverTime = 1032;
  c.buttons = 1;
  MSG_Init(&msg, data, sizeof(data));
  MSG_WriteDeltaUsercmdKey(&msg, key, &b, &c);
  MSG_BeginReading(&msg);
  msg_t in{};
  MSG_InitReadOnly(&in, data, msg.cursize);
  MSG_BeginReading(&in);
  usercmd_t back;
  MSG_ReadDeltaUsercmdKey(&in, key, &b, &back);
  EXPECT_EQ(memcmp(&back, &c, sizeof(c)), 0);
}

TEST_F(CommandPacket, PacingByTheServersAddress) {
  client_connection_t &clc = clientConnections[0];
  cls.realtime = 10000;
  clc.lastPacketSentTime = 9990;
  EXPECT_TRUE(CL_PacketDue()) << "LAN: every frame";
  net_address_t internet{};
  NET_StringToAdr("8.8.8.8:28960", &internet);
  clc.netchan.remoteAddress = internet;
  // On a connection outside the local network, cl_maxpackets-like pacing goes by the last packet's
  // record: 20 ms after it is too early, while 33 ms, the whole part of 1000 / 30, is enough.
  clients[0].outPackets[(clc.netchan.outgoingSequence - 1) & PACKET_MASK].p_realtime = 9980;
  EXPECT_FALSE(CL_PacketDue());
  clients[0].outPackets[(clc.netchan.outgoingSequence - 1) & PACKET_MASK].p_realtime = 9967;
  EXPECT_TRUE(CL_PacketDue()) << "1000 / 30 ms after the last";
  CL_SetState(0, CA_CONNECTED);
  // Before the game is active the time of the last packet sent decides: 10 ms is too soon, and the
  // limit is reached at exactly 1000 ms.
  EXPECT_FALSE(CL_PacketDue());
  clc.lastPacketSentTime = 9000;
  EXPECT_TRUE(CL_PacketDue()) << "connected: once a second";
  clientUIActives[0].downloadActive = 1;
  // A download shortens the wait to 50 ms: 40 ms after the last packet is refused, 50 ms is due.
  clc.lastPacketSentTime = 9960;
  EXPECT_FALSE(CL_PacketDue());
  clc.lastPacketSentTime = 9950;
  EXPECT_TRUE(CL_PacketDue()) << "downloading: every 50 ms";
}

// A server message of one snapshot (no entities or clients) delta-coded from deltaNum back, as
// the channel carries it to the client.
void DeliverSnapshot(int sequence, int delta) {
  client_connection_t &clc = clientConnections[0];
  std::vector<uint8_t> body(4096);
  msg_t msg;
  MSG_Init(&msg, body.data(), static_cast<int>(body.size()));
  MSG_WriteByte(&msg, 10);
  MSG_WriteLong(&msg, sequence * 50);
  MSG_WriteLong(&msg, sequence * 50);
  // The delta counts messages back from this one, and 0 stands for a complete snapshot.
  MSG_WriteByte(&msg, delta);
  MSG_WriteByte(&msg, 0);
  msg_ps_context_t context{};
  const player_state_t ps{};
  MSG_WriteDeltaPlayerState(&msg, sequence * 50, &context, nullptr, &ps);
  msg.lastEntityNum = 0;
  MSG_WriteEntityIndex(&msg, 1023, 10);
  MSG_WriteOneBit(&msg, 0);
  MSG_WriteByte(&msg, 12);
  std::vector<uint8_t> coded(8192);
  const int n = MSG_HuffmanCompress(msg.cursize, body.data(), coded.data());
  const int ack = clc.reliableSequence;
  // The scramble for this sequence and acknowledgement undoes itself.
  const int keptSequence = clc.serverMessageSequence, keptAck = clc.reliableAcknowledge;
  // The decoder takes its key from these two fields, so they are set to this message's values for
  // the one call that scrambles the body.
  clc.serverMessageSequence = sequence;
  clc.reliableAcknowledge = ack;
  CL_Netchan_Decode(coded.data(), n);
  // The old values go back before delivery, since the test checks whether CL_ProcessPacket itself
  // moves the message sequence on.
  clc.serverMessageSequence = keptSequence;
  clc.reliableAcknowledge = keptAck;
  std::vector<uint8_t> packet(MAX_MSGLEN);
  // The sequence and acknowledgement stay readable in front, as the receiver needs both to undo
  // the scramble of the body after them.
  memcpy(packet.data(), &sequence, 4);
  memcpy(packet.data() + 4, &ack, 4);
  memcpy(packet.data() + 8, coded.data(), static_cast<size_t>(n));
  msg_t in;
  MSG_Init(&in, packet.data(), static_cast<int>(packet.size()));
  // The bytes were copied straight into the buffer, so the message's length has to be set by hand:
  // 8 of header and n of body.
  in.cursize = 8 + n;
  CL_ProcessPacket(clc.serverAddress, &in, 0);
}

TEST_F(CommandPacket, AnUnreadableSnapshotLeavesTheAcknowledgementAtTheNewestValidOne) {
  client_connection_t &clc = clientConnections[0];
  clients[0] = {};
  clc.serverMessageSequence = 0;
  // Makes 60 the next message the channel expects.
  clc.netchan.incomingSequence = 59;
  DeliverSnapshot(60, 0);
  ASSERT_EQ(clients[0].snap.messageNum, 60);
  ASSERT_EQ(clc.serverMessageSequence, 60);
  // Message 61 deltas from 58, which never arrived.
  DeliverSnapshot(61, 3);
  // The base 61 - 3 = 58 is unknown, so 61 is not acknowledged. The client's packet goes on naming
  // 60, a snapshot it really holds.
  EXPECT_EQ(clc.serverMessageSequence, 60);
  Queue(1);
  CL_WritePacket(0);
  EXPECT_EQ(Receive().ackMessage, 60);
  // The base is 62 - 2 = 60, the one acknowledged, so this message can be read and the
  // acknowledgement jumps from 60 to 62.
  DeliverSnapshot(62, 2);
  EXPECT_EQ(clients[0].snap.deltaNum, 60);
  EXPECT_EQ(clc.serverMessageSequence, 62);
}

TEST_F(CommandPacket, AnEmptyServerCommandScramblesWithTheInitialKeyAlone) {
  client_connection_t &clc = clientConnections[0];
  // Ends the string at its first character, so the command text adds nothing to the scramble.
  clc.serverCommands[clc.serverCommandSequence & RELIABLE_MASK][0] = 0;
  uint8_t data[8] = {};
  CL_ScramblePacketBody(data, 8);
  // Only the low byte matters: 0x34 ^ 0x32 ^ 0x07 = 0x01. The data is all zero, so after the
  // scramble it shows the key bytes themselves, and each must equal this one.
  const uint8_t k = static_cast<uint8_t>(clc.challenge ^ clc.serverMessageSequence ^ clients[0].serverId);
  for (uint8_t byte : data) EXPECT_EQ(byte, k);
}

}  // namespace
