// The steps around the game frames: the restart before a counter wraps, pings, time-outs, and the
// client bound of a map change.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fixtures/core_setup.h"
#include "fixtures/print_capture.h"
#include "game/game_public.h"
#include "script/script_public.h"
#include "server/server.h"
#include "sys/sys_public.h"

namespace {

// Each case gets fresh commands and dvars and a zeroed svs, with recorders in place of the
// shutdown hook and the map command, so a case can read which reason was given and which map was
// asked for without a server shutting down or loading.
class ServerFrameSteps : public ::testing::Test {
 protected:
  void SetUp() override {
    SpineTestFreshCommandsAndDvars();
    memset(&svs, 0, sizeof(svs));
    // The restart cases expect this name back as the argument of the map command, so it differs
    // from the name of a real map.
    sv_mapname = Dvar_RegisterString("mapname", "mp_wrap", DVAR_SERVERINFO | DVAR_ROM, "Current map name");
    sv_timeout = Dvar_RegisterInt("sv_timeout", 240, 0, 1800, DVAR_NOFLAG, "seconds without any message");
    sv_connectTimeout = Dvar_RegisterInt("sv_connectTimeout", 45, 0, 1800, DVAR_NOFLAG,
                                         "seconds without any message when a client is loading");
    sv_zombietime =
        Dvar_RegisterInt("sv_zombietime", 2, 0, 1800, DVAR_NOFLAG, "seconds to sync messages after disconnect");
    // The lists are static and outlive a case, so what an earlier case recorded has to go first.
    reasons().clear();
    maps().clear();
    sv_hostHooks.shutdownServerAndRestartClient = [](const char *reason) { reasons().push_back(reason); };
    Cmd_AddCommand(
        "map", [] { maps().push_back(Cmd_GetArg(1)); }, &mapCmd_);
  }
  void TearDown() override {
    // The hook would otherwise go on recording for later tests in the same process.
    sv_hostHooks = {};
    Cmd_RemoveCommand("map");
    // The cases leave counters at their limits: a later server frame in this process would
    // restart the map instead of running.
    memset(&svs, 0, sizeof(svs));
  }
  // The recording lambdas capture nothing and cannot reach the fixture, so they write to static
  // lists.
  static std::vector<std::string> &reasons() {
    static std::vector<std::string> r;
    return r;
  }
  static std::vector<std::string> &maps() {
    static std::vector<std::string> m;
    return m;
  }
  // Cmd_AddCommand is given the address of this record, so it is a member that lives until
  // TearDown has removed the command.
  cmd_function_s mapCmd_{};
};

TEST_F(ServerFrameSteps, ACounterAtItsLimitRestartsTheMapWithItsReason) {
  // The snapshot limits are 0x7FFFFFFE less the size of the ring the counter runs through. For the
  // snapshot entities that is 2147483646 - 172032 = 2147311614, so 2147311613 still runs on and
  // the next value restarts. The pointers stay valid through the memset of svs, which clears the
  // values and moves nothing.
  struct Case {
    int32_t *counter;
    int32_t limit;  // the first value that restarts
    const char *reason;
  } cases[] = {
      {&svs.time, 0x70000001, "EXE_SERVERRESTARTTIMEWRAP"},
      {&svs.nextSnapshotEntities, 0x7FFFFFFE - 172032, "EXE_SERVERRESTARTMISC\x15numSnapshotEntities"},
      {&svs.nextCachedSnapshotEntities, 0x7FFFFFFE - 16384, "EXE_SERVERRESTARTMISC\x15nextCachedSnapshotEntities"},
      {&svs.nextCachedSnapshotClients, 0x7FFFFFFE - 4096, "EXE_SERVERRESTARTMISC\x15nextCachedSnapshotClients"},
      {&svs.nextArchivedSnapshotFrames, 0x7FFFFFFE - 1200, "EXE_SERVERRESTARTMISC\x15nextArchivedSnapshotFrames"},
      {&svs.nextArchivedSnapshotBuffer, 0x7FFFFFFE - 33554432, "EXE_SERVERRESTARTMISC\x15nextArchivedSnapshotBuffer"},
      {&svs.nextCachedSnapshotFrames, 0x7FFFFFFE - 512, "EXE_SERVERRESTARTMISC\x15nextCachedSnapshotFrames"},
      {&svs.nextSnapshotClients, 0x7FFFFFFE - 18 * 18 * 32, "EXE_SERVERRESTARTMISC\x15numSnapshotClients"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.reason);
    memset(&svs, 0, sizeof(svs));
    // The memset cleared these two sizes as well, and the limits of numSnapshotEntities and
    // numSnapshotClients in the table are worked out from them, so they are set again for each
    // case.
    svs.numSnapshotEntities = 172032;
    svs.numSnapshotClients = 18 * 18 * 32;
    reasons().clear();
    maps().clear();
    *c.counter = c.limit - 1;
    EXPECT_FALSE(SV_CheckTimeWrap()) << "one below the limit runs on";
    EXPECT_TRUE(reasons().empty());
    *c.counter = c.limit;
    EXPECT_TRUE(SV_CheckTimeWrap());
    EXPECT_EQ(reasons(), std::vector<std::string>{c.reason});
    // The recorder hears of the map only once the command buffer has run, so the buffer is
    // executed before the list is read.
    Cbuf_Execute(0, 0);
    EXPECT_EQ(maps(), std::vector<std::string>{"mp_wrap"}) << "the same map starts again";
  }
}

// Two counters are past their limits at once. A single recorded reason shows both that the time
// comes first and that the check stops at its first hit.
TEST_F(ServerFrameSteps, TheServerTimeIsTestedFirst) {
  svs.time = 0x70000001;
  svs.nextCachedSnapshotFrames = 0x7FFFFFFE;
  ASSERT_TRUE(SV_CheckTimeWrap());
  EXPECT_EQ(reasons(), std::vector<std::string>{"EXE_SERVERRESTARTTIMEWRAP"});
}

TEST_F(ServerFrameSteps, AKillRequestEndsTheServerWithItsReasonAndNothingElseRuns) {
  Dvar_RegisterBool("sv_running", true, DVAR_ROM, "Server is running");
  sv.state = SS_GAME;
  // A request without a reason falls back to EXE_SERVERKILLED. The cast gives both list elements
  // one type, since a bare nullptr beside a string literal would not deduce.
  for (const char *reason : {static_cast<const char *>(nullptr), "EXE_SERVERQUIT"}) {
    reasons().clear();
    sv.killServer = 1;
    sv.killReason = reason;
    svs.time = 1000;
    // The 200 msec handed in come back unspent, which together with the unchanged time shows that
    // the kill is handled before any frame.
    EXPECT_EQ(SV_CheckKillAndRunFrame(200), 200);
    EXPECT_EQ(reasons(), std::vector<std::string>{reason ? reason : "EXE_SERVERKILLED"});
    EXPECT_EQ(sv.killServer, 0) << "the request is taken";
    EXPECT_EQ(svs.time, 1000) << "no frame ran";
  }
  // The fixture clears svs but not sv, so the state is put back by hand for the cases that follow.
  sv.state = SS_DEAD;
}

// The time and the client state are marks that a shutdown would be expected to disturb. The first
// pass runs with sv_running not registered at all and the second with it registered as false; the
// order matters because the dvar stays once it is registered.
TEST_F(ServerFrameSteps, AShutdownWithoutARunningServerDoesNothing) {
  svs.time = 1234;
  svs.clients[2].state = CS_ACTIVE;
  for (bool registered : {false, true}) {
    if (registered) Dvar_RegisterBool("sv_running", false, DVAR_ROM, "Server is running");
    PrintCapture capture;
    SV_Shutdown("EXE_SERVERKILLED");
    EXPECT_EQ(capture.Text(), "");
    EXPECT_EQ(svs.time, 1234);
    EXPECT_EQ(svs.clients[2].state, CS_ACTIVE);
  }
}

TEST_F(ServerFrameSteps, PingsAverageTheAcknowledgedFramesAndCapAt999) {
  static gentity ent;
  // The ping is the mean of acknowledged minus sent over the acknowledged frames, in whole
  // numbers. The fourth case gives 50 and 71, the frame with -1 is left out, and 121 / 2 is cut to
  // 60. The last gives 1100 and is capped. A client that is not active or has no entity gets 999
  // whatever its frames say.
  struct Case {
    sv_client_state_t state;
    bool entity;
    std::vector<std::pair<int, int>> frames;  // sent, acknowledged
    int ping;
  } cases[] = {
      {CS_CONNECTED, true, {{100, 150}}, 999},
      {CS_ACTIVE, false, {{100, 150}}, 999},
      {CS_ACTIVE, true, {}, 999},                                  // nothing acknowledged in the last 32
      {CS_ACTIVE, true, {{100, 150}, {200, 271}, {300, -1}}, 60},  // (50 + 71) / 2, cut
      {CS_ACTIVE, true, {{100, 1200}}, 999},
  };
  for (const Case &c : cases) {
    memset(&svs, 0, sizeof(svs));
    sv_client_t &cl = svs.clients[3];
    cl.state = c.state;
    cl.gameEntity = c.entity ? &ent : nullptr;
    // An acknowledge time of -1 marks a frame as unanswered. The memset leaves zeros, so all
    // frames get the mark before the case fills in its own.
    for (frame_times_t &f : cl.frameTimes) f.messageAcked = -1;
    for (size_t i = 0; i < c.frames.size(); ++i) {
      cl.frameTimes[i].messageSent = c.frames[i].first;
      cl.frameTimes[i].messageAcked = c.frames[i].second;
    }
    SV_CalcPings();
    EXPECT_EQ(cl.ping, c.ping) << c.state << " " << c.frames.size();
    EXPECT_EQ(svs.clients[0].ping, 999) << "a free slot";
  }
}

TEST_F(ServerFrameSteps, TimeOutsDropSilentClientsByTheirStateAndFreeZombies) {
  // The dvars count seconds and the silence is in msec: 240 s, 45 s and 2 s become 240000, 45000
  // and 2000, and the cases lie on either side of these. A silent client is dropped to a zombie
  // only at the sixth check in a row, while a zombie past its time is freed at the first.
  struct Case {
    const char *what;
    sv_client_state_t state;
    int silentMsec;
    bool testClient;
    int checks;
    sv_client_state_t after;
  } cases[] = {
      // The connect time-out is for clients still joining: an active client waits for sv_timeout.
      {"active past the connect time-out", CS_ACTIVE, 46000, false, 10, CS_ACTIVE},
      {"active past sv_timeout, five checks", CS_ACTIVE, 241000, false, 5, CS_ACTIVE},
      {"active past sv_timeout, six checks", CS_ACTIVE, 241000, false, 6, CS_ZOMBIE},
      {"connected past the connect time-out", CS_CONNECTED, 46000, false, 6, CS_ZOMBIE},
      {"loading past the connect time-out", CS_CLIENTLOADING, 46000, false, 6, CS_ZOMBIE},
      {"loading within the connect time-out", CS_CLIENTLOADING, 44000, false, 10, CS_CLIENTLOADING},
      {"a test client never times out", CS_ACTIVE, 600000, true, 10, CS_ACTIVE},
      {"a zombie past sv_zombietime", CS_ZOMBIE, 2001, false, 1, CS_FREE},
      {"a zombie within sv_zombietime", CS_ZOMBIE, 1999, false, 1, CS_ZOMBIE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    memset(&svs, 0, sizeof(svs));
    // The time is large enough that even the longest silence, 600000, leaves a positive last
    // packet time.
    svs.time = 1000000;
    sv_client_t &cl = svs.clients[5];
    cl.state = c.state;
    cl.bIsTestClient = c.testClient;
    cl.netchan.remoteAddress.type = c.testClient ? NA_BOT : NA_IP;
    cl.lastPacketTime = svs.time - c.silentMsec;
    for (int i = 0; i < c.checks; ++i) SV_CheckTimeouts();
    EXPECT_EQ(cl.state, c.after);
    if (c.after == CS_FREE) {
      EXPECT_EQ(cl.lastPacketTime, 0);
    }
  }
}

TEST_F(ServerFrameSteps, AnswerBeforeSixChecksClearsTheCount) {
  svs.time = 1000000;
  sv_client_t &cl = svs.clients[0];
  cl.state = CS_CONNECTED;
  cl.netchan.remoteAddress.type = NA_IP;
  cl.lastPacketTime = svs.time - 46000;
  // Five checks bring the count to one short of the drop. The packet time set next clears the
  // count, so the sixth check does not make the client a zombie.
  for (int i = 0; i < 5; ++i) SV_CheckTimeouts();
  EXPECT_EQ(cl.timeoutCount, 5);
  cl.lastPacketTime = svs.time + 500;  // later than the server time: taken as now
  SV_CheckTimeouts();
  EXPECT_EQ(cl.lastPacketTime, svs.time);
  EXPECT_EQ(cl.timeoutCount, 0);
  EXPECT_EQ(cl.state, CS_CONNECTED);
}

TEST_F(ServerFrameSteps, AMapChangeKeepsConnectedSlotsWithinTheClientBound) {
  Dvar_RegisterInt("ui_maxclients", 18, 1, 64, DVAR_ARCHIVE | DVAR_SERVERINFO | DVAR_LATCH, "max");
  SV_BoundMaxClients(1);
  ASSERT_EQ(sv_maxclients->current.integer, 18);
  // The snapshot client count follows the bound as bound * bound * 32: 10368 for 18 clients and
  // 3200 for 10.
  svs.numSnapshotClients = 18 * 18 * 32;
  svs.clients[0].state = CS_ACTIVE;
  svs.clients[17].state = CS_CONNECTED;
  // The bound raised: both clients stay where they are.
  Dvar_SetFromStringByNameFromSource("ui_maxclients", "24", DVAR_SOURCE_EXTERNAL);
  SV_ChangeMaxClients();
  EXPECT_EQ(sv_maxclients->current.integer, 18);
  EXPECT_EQ(svs.clients[0].state, CS_ACTIVE);
  EXPECT_EQ(svs.clients[17].state, CS_CONNECTED);
  // sv_maxclients lowered below the highest connected slot: it stays above that slot.
  Dvar_SetFromStringByNameFromSource("sv_maxclients", "10", DVAR_SOURCE_EXTERNAL);
  SV_ChangeMaxClients();
  // The highest connected slot is index 17, so the bound cannot go below 17 + 1 = 18 and the
  // requested 10 is not taken.
  EXPECT_EQ(sv_maxclients->current.integer, 18);
  EXPECT_EQ(svs.clients[17].state, CS_CONNECTED);
  EXPECT_EQ(svs.numSnapshotClients, 18 * 18 * 32);
  // Once that client has gone, the lower bound takes effect and the slots past it are emptied.
  svs.clients[17].state = CS_ZOMBIE;
  // The last change settled on 18, so the lower bound is asked for again. A zombie does not hold
  // the bound up as a connected client does.
  Dvar_SetFromStringByNameFromSource("sv_maxclients", "10", DVAR_SOURCE_EXTERNAL);
  SV_ChangeMaxClients();
  EXPECT_EQ(sv_maxclients->current.integer, 10);
  EXPECT_EQ(svs.clients[17].state, CS_FREE);
  EXPECT_EQ(svs.clients[0].state, CS_ACTIVE);
  EXPECT_EQ(svs.numSnapshotClients, 10 * 10 * 32);
}

TEST(HunkUsage, TheTokenAfterTheMapFileIsTheUsage) {
  struct Case {
    const char *text;
    bool found;
    int usage;
  } cases[] = {
      {"maps/mp/mp_a.d3dbsp 1000\nmaps/mp/mp_demo.d3dbsp 52428800\n", true, 52428800},
      {"MAPS/MP/MP_DEMO.D3DBSP\t77", true, 77},  // names compare ignoring case
      {"maps/mp/mp_a.d3dbsp 1000\n", false, -1},
      {"maps/mp/mp_demo.d3dbsp", false, -1},  // the name as the last token
      {"", false, -1},
  };
  for (const Case &c : cases) {
    // The -1 shows that the usage is left untouched when the map is not found or has no token
    // after its name.
    int usage = -1;
    EXPECT_EQ(SV_ParseHunkUsage(c.text, "maps/mp/mp_demo.d3dbsp", &usage), c.found) << c.text;
    EXPECT_EQ(usage, c.usage) << c.text;
  }
}

}  // namespace

namespace {

// The set-up goes through the steps of a spawn: strings, empty configstrings, dvars, then the
// three publishing calls. The dvars have to be registered before those calls, because it is their
// flags that decide which configstrings they go into.
class InfoConfigstrings : public ::testing::Test {
 protected:
  void SetUp() override {
    Sys_InitMainThread();
    SpineTestFreshCommandsAndDvars();
    Scr_InitStrings(SCRIPTINSTANCE_SERVER);
    G_InitConstConfigstrings();
    // sv outlives a case, so slot values left by an earlier one are zeroed before the
    // configstrings are set up again.
    for (uint16_t &slot : sv.configstrings) slot = 0;
    SV_InitConfigstrings();
    memset(&svs, 0, sizeof(svs));
    sv.state = SS_LOADING;
    Dvar_RegisterString("fs_game", "", DVAR_SYSTEMINFO, "mod folder");
    Dvar_RegisterString("sv_hostname", "first", DVAR_SERVERINFO, "host");
    Dvar_RegisterInt("sv_fps", 20, 10, 1000, DVAR_SYSTEMINFO, "fps");
    Dvar_RegisterString("scr_team", "red", DVAR_CONFIG, "made server info by script");
    SV_PublishSystemInfo(true);
    SV_PublishServerInfo();
    SV_PublishConfigValues();
  }
  void TearDown() override { sv.state = SS_DEAD; }
  static std::string Configstring(int index) {
    char text[MAX_STRING_CHARS];
    SV_GetConfigstring(index, text, sizeof(text));
    return text;
  }
  // The value stored under a key of the configuration values (keys from 21, values 128 after).
  static std::string ConfigValue(const std::string &key) {
    // Keys fill 21 to 148 and each value lies 128 further on, so a key found at 30 has its value
    // at 158.
    for (int i = 21; i < 21 + 128; ++i)
      if (Configstring(i) == key) return Configstring(i + 128);
    // A missing key gives a text of its own, so it cannot pass for a key with an empty value.
    return "<none>";
  }
};

TEST_F(InfoConfigstrings, ChangedInfoDvarsReachTheirConfigstringsInTheFrame) {
  EXPECT_THAT(Configstring(CS_SERVERINFO), ::testing::HasSubstr("\\sv_hostname\\first"));
  // At the spawn the empty mod folder is named; the frame's update leaves it to the dvars.
  EXPECT_THAT(Configstring(CS_SYSTEMINFO), ::testing::EndsWith("\\fs_game\\\\"));
  EXPECT_EQ(ConfigValue("scr_team"), "red");
  // Publishing has cleared the modified flags, so the next update has nothing to write until a
  // dvar is set again.
  EXPECT_EQ(dvar_modifiedFlags & (DVAR_SERVERINFO | DVAR_SYSTEMINFO | DVAR_CONFIG), 0u);

  SV_UpdateConfigstrings();
  EXPECT_THAT(Configstring(CS_SERVERINFO), ::testing::HasSubstr("\\sv_hostname\\first")) << "nothing changed";

  // One dvar of each kind changes, so a single update has to rewrite the server info, the system
  // info and the configuration values.
  Dvar_SetStringByName("sv_hostname", "second");
  Dvar_SetIntByName("sv_fps", 30);
  Dvar_SetStringByName("scr_team", "blue");
  SV_UpdateConfigstrings();
  EXPECT_THAT(Configstring(CS_SERVERINFO), ::testing::HasSubstr("\\sv_hostname\\second"));
  EXPECT_THAT(Configstring(CS_SYSTEMINFO), ::testing::HasSubstr("\\sv_fps\\30"));
  EXPECT_THAT(Configstring(CS_SYSTEMINFO), ::testing::Not(::testing::HasSubstr("\\fs_game\\")));
  EXPECT_EQ(ConfigValue("scr_team"), "blue");
  EXPECT_EQ(dvar_modifiedFlags & (DVAR_SERVERINFO | DVAR_SYSTEMINFO | DVAR_CONFIG), 0u);
}

}  // namespace

namespace {

// The position in the list is the value of the enum, so "2" means the internet server. The null
// pointer ends the list.
const char *kDedicatedNames[] = {"listen server", "dedicated LAN server", "dedicated internet server", nullptr};

class MapCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    SpineTestFreshCommandsAndDvars();
    com_dedicated = Dvar_RegisterEnum("dedicated", kDedicatedNames, 1, DVAR_LATCH, "dedicated");
    SV_AddMapCommands();
    maps().clear();
  }
  void TearDown() override {
    // The next case starts with fresh dvars, so the global must not keep pointing at this one's.
    com_dedicated = nullptr;
    // A case's own recorder lives in the fixture: the command list must not keep it past the case.
    Cmd_RemoveCommand("devmap");
  }
  static std::vector<std::string> &maps() {
    static std::vector<std::string> m;
    return m;
  }
  cmd_function_s recorder_{};
};

TEST_F(MapCommand, APendingChangeOfDedicatedQueuesTheCommandAgainUntilItTakesEffect) {
  Dvar_RegisterString("com_playerProfile", "tester", DVAR_ROM, "Player profile");
  // A latched dvar set from outside keeps its current value and only stores the new one as
  // pending. Here 1 stays current and 2 waits, which is the state that makes the map command put
  // itself off.
  Dvar_SetFromStringByNameFromSource("dedicated", "2", DVAR_SOURCE_EXTERNAL);
  ASSERT_NE(com_dedicated->latched.integer, com_dedicated->current.integer);
  PrintCapture capture;
  Cmd_ExecuteSingleCommand(0, 0, "devmap mp_later");
  EXPECT_EQ(capture.Text(), "") << "no map is looked for yet";
  EXPECT_TRUE(Cbuf_HasText(0));
  // What comes back two frames later is the same command for the same map.
  Cmd_RemoveCommand("devmap");
  Cmd_AddCommand(
      "devmap", [] { maps().push_back(Cmd_GetArg(1)); }, &recorder_);
  // Each pass counts as one frame; three are enough for a command that waits two.
  for (int frame = 0; frame < 3; ++frame) Cbuf_Execute(0, 0);
  EXPECT_EQ(maps(), std::vector<std::string>{"mp_later"});
}

TEST_F(MapCommand, AQueuedMapNameStaysOneArgument) {
  Dvar_RegisterString("com_playerProfile", "tester", DVAR_ROM, "Player profile");
  Dvar_SetFromStringByNameFromSource("dedicated", "2", DVAR_SOURCE_EXTERNAL);
  static int injected;
  cmd_function_s injectedRecord{};
  Cmd_AddCommand(
      "sv_injected", [] { ++injected; }, &injectedRecord);
  // The name has to survive being written back to the command buffer, where a semicolon, a newline
  // or a quote could end it early. The semicolon stays within the name, the newline is dropped,
  // and so is the escaped quote with its backslash.
  struct Case {
    const char *line;
    const char *map;  // as the queued command gives it
  } cases[] = {
      {"devmap \"mp_a;sv_injected\"", "mp_a;sv_injected"},
      {"devmap \"mp_b\nsv_injected\"", "mp_bsv_injected"},
      {"devmap \"mp_c\\\";sv_injected\"", "mp_c;sv_injected"},
  };
  // The command queues itself again, and what comes back is recorded in its place.
  cmd_function_s *devmap = Cmd_FindCommand("devmap");
  ASSERT_NE(devmap, nullptr);
  // The real function is kept because each round needs it first, to queue the command, and then
  // needs the recorder in its place to catch what comes back.
  const xcommand_t queue = devmap->function;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    injected = 0;
    maps().clear();
    devmap->function = queue;
    // The line is executed directly, since the command buffer would split it at the newline before
    // devmap saw the name.
    Cmd_ExecuteSingleCommand(0, 0, c.line);
    devmap->function = [] { maps().push_back(Cmd_GetArg(1)); };
    for (int frame = 0; frame < 3; ++frame) Cbuf_Execute(0, 0);
    EXPECT_EQ(maps(), std::vector<std::string>{c.map});
    EXPECT_EQ(injected, 0) << "the rest of the name ran as a command";
    while (Cbuf_HasText(0)) Cbuf_Execute(0, 0);
  }
  devmap->function = queue;
  // The record is a local variable, so the command has to leave the list before the case returns.
  Cmd_RemoveCommand("sv_injected");
}

// No profile dvar is registered here, unlike in the two cases above. The message is the whole
// output and nothing is queued, so the command ends at this check.
TEST_F(MapCommand, AListenServerNeedsAPlayerProfile) {
  com_dedicated = Dvar_RegisterEnum("dedicated", kDedicatedNames, 0, DVAR_LATCH, "dedicated");
  Dvar_SetFromStringByNameFromSource("dedicated", "0", DVAR_SOURCE_EXTERNAL);
  PrintCapture capture;
  Cmd_ExecuteSingleCommand(0, 0, "map mp_demo");
  EXPECT_EQ(capture.Text(), "Can't load a map without a player profile selected.\n");
  EXPECT_FALSE(Cbuf_HasText(0));
}

}  // namespace
