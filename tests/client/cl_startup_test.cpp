// The client's start-up tables, its start and shutdown banners, the logo screen and the small
// commands: what a player or modder sees in the console.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "client/client.h"
#include "client/client_test_support.h"
#include "fixtures/print_capture.h"
#include "fixtures/spine_test_support.h"
#include "gfx/gfx_public.h"
#include "universal/universal_public.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Checks the client's start-up through what the console can see: registered dvars and commands,
// printed text, the queued program and the drawn logo. The base fixture sets up the core and the
// client records but leaves registration to each test, since some look at the tables first. The
// logo tests build on it with a started client and a clock they move by hand. Dvars, the command
// list and the working directory belong to the process, so tests that change them put values back
// themselves.
class ClientStartup : public ::testing::Test {
 protected:
  void SetUp() override {
    SpineTestInitCore();
    ResetClientRecords();
  }
  void TearDown() override { ResetClientRecords(); }
  // Registration is followed by ResetClientDvars. A test that needs a dvar's changed value to be
  // seen by registration has to call CL_InitOnce directly.
  void InitOnce() {
    CL_InitOnce();
    ResetClientDvars();
  }
};

// The position matters: entry i is compared with the start-up table's entry i, so a new dvar goes
// in at the same place in both.
const char *const kDvarOrder[] = {
    "cl_noprint",           "customclass1",          "customclass2",          "customclass3",
    "customclass4",         "customclass5",          "prestigeclass1",        "prestigeclass2",
    "prestigeclass3",       "prestigeclass4",        "prestigeclass5",        "onlinegame",
    "g_connectpaths",       "cl_hudDrawsBehindUI",   "cl_voice",              "cl_timeout",
    "cl_connectTimeout",    "cl_connectionAttempts", "cl_shownet",            "cl_shownuments",
    "cl_showServerCommands", "cl_showSend",          "cl_showTimeDelta",      "cl_freezeDemo",
    "activeAction",         "cl_avidemo",            "cl_forceavidemo",       "cl_yawspeed",
    "cl_pitchspeed",        "cl_anglespeedkey",      "cl_maxpackets",         "cl_packetdup",
    "sensitivity",          "cl_mouseAccel",         "cl_freelook",           "cl_showmouserate",
    "cl_allowDownload",     "cl_wwwDownload",        "cl_talking",            "r_inGameVideo",
    "cl_serverStatusResendTime", "cl_maxppf",        "cl_bypassMouseInput",   "m_pitch",
    "m_yaw",                "m_forward",             "m_side",                "m_filter",
    "squad_highlighted",    "squad_previous",        "squad_selected",        "squad_selected_name",
    "squad_selected_locked", "ui_custom_newname",    "ui_reset_squad_index",  "ui_squad_member_action",
    "ui_squad_name_action", "ui_squad_spectating",   "ui_can_invite_to_squad", "cl_socketpool_enabled",
    "cl_socketpool_size",   "cl_demoFFSpeed",        "cl_demoSkipToTime",     "cl_demoLiveStreaming",
    "input_invertPitch",    "input_viewSensitivity", "team_indicator",        "cl_motdString",
    "cl_ingame",            "cl_maxPing",            "name",                  "clanName",
    "rate",                 "snaps",                 "password",              "nextdemo",
    "hud_enable",           "cg_blood",              "cg_allow_mature",       "cg_mature",
    "cl_updateavailable",   "cl_updatefiles",        "cl_updateoldversion",   "cl_updateversion",
    "motd",
};

TEST_F(ClientStartup, RegistersTheEightyFiveDvarsInOrderWithTheirColumns) {
  ASSERT_EQ(CL_StartupDvarCount(), 85);
  // Guards the loop below, which indexes this array up to 84; a missing entry stops the test
  // instead of reading past the end.
  ASSERT_EQ(sizeof(kDvarOrder) / sizeof(kDvarOrder[0]), 85u);
  for (int i = 0; i < 85; ++i) EXPECT_STREQ(CL_StartupDvarName(i), kDvarOrder[i]) << i;
  InitOnce();
  for (const char *name : kDvarOrder) EXPECT_NE(Dvar_FindVar(name), nullptr) << name;

  // The limits are doubles because they serve both number types: a double holds 2147483647
  // exactly, which a float cannot. For bool and string rows they stay 0 and are not compared.
  struct Row {
    const char *name;
    dvar_type_t type;
    const char *value;
    double min, max;
    int flags;
    const char *description;
  };
  const Row rows[] = {
      {"cl_noprint", DVAR_TYPE_BOOL, "0", 0, 0, 0, "Print nothing to the console"},
      {"prestigeclass5", DVAR_TYPE_STRING, "", 0, 0, DVAR_ARCHIVE, "Custom class name"},
      {"onlinegame", DVAR_TYPE_BOOL, "1", 0, 0, DVAR_CHEAT,
       "Current game is an online game with stats, custom classes, unlocks"},
      {"cl_voice", DVAR_TYPE_BOOL, "1", 0, 0, DVAR_ARCHIVE | DVAR_USERINFO, "Use voice communications"},
      {"cl_timeout", DVAR_TYPE_FLOAT, "40", 0, 3600, 0, "Seconds with no received packets until a timeout occurs"},
      {"cl_connectionAttempts", DVAR_TYPE_INT, "10", 0, 2147483647.0, 0,
       "Maximum number of connection attempts before aborting"},
      {"cl_shownet", DVAR_TYPE_INT, "0", -2, 4, 0, "Display network debugging information"},
      {"cl_maxpackets", DVAR_TYPE_INT, "30", 15, 100, DVAR_ARCHIVE, "Maximum number of packets sent per frame"},
      {"sensitivity", DVAR_TYPE_FLOAT, "5", 0.01f, 100, DVAR_ARCHIVE, "Mouse sensitivity"},
      {"input_viewSensitivity", DVAR_TYPE_FLOAT, "1", 0.0001f, 5, DVAR_ARCHIVE, "View Sensitivity"},
      {"cl_ingame", DVAR_TYPE_BOOL, "0", 0, 0, DVAR_ROM, "True if the game is active"},
      {"cl_maxPing", DVAR_TYPE_INT, "800", 20, 2000, DVAR_ARCHIVE, "Maximum ping for the client"},
      {"name", DVAR_TYPE_STRING, "Unknown Soldier", 0, 0, DVAR_ARCHIVE | DVAR_USERINFO, "Player name"},
      {"rate", DVAR_TYPE_INT, "25000", 1000, 25000, DVAR_ARCHIVE | DVAR_USERINFO, "Player's preferred baud rate"},
      {"snaps", DVAR_TYPE_INT, "20", 1, 30, DVAR_ARCHIVE | DVAR_USERINFO, "Snapshot rate"},
      {"password", DVAR_TYPE_STRING, "", 0, 0, DVAR_USERINFO, "password"},
      {"cg_allow_mature", DVAR_TYPE_BOOL, "1", 0, 0, DVAR_ROM, "Controls Mature Content selectability"},
      {"cl_updateversion", DVAR_TYPE_STRING, "", 0, 0, DVAR_ROM, "The updated version"},
  };
  for (const Row &row : rows) {
    const dvar_t *dvar = Dvar_FindVar(row.name);
    ASSERT_NE(dvar, nullptr) << row.name;
    EXPECT_EQ(dvar->type, row.type) << row.name;
    // Compares the reset value and not the current one, so a value set at run time does not
    // matter.
    EXPECT_STREQ(Dvar_DisplayableResetValue(dvar), row.value) << row.name;
    // Only the low eight flag bits are compared; bits above them may differ without failing a row.
    EXPECT_EQ(dvar->flags & 0xFF, row.flags) << row.name;
    EXPECT_STREQ(dvar->description, row.description) << row.name;
    // The domain is read through the member that fits the type. Float limits are written as float
    // literals such as 0.01f and compared as floats, so rounding does not fail them.
    if (row.type == DVAR_TYPE_INT) {
      EXPECT_EQ(dvar->domain.integer.min, static_cast<int>(row.min)) << row.name;
      EXPECT_EQ(dvar->domain.integer.max, static_cast<int>(row.max)) << row.name;
    } else if (row.type == DVAR_TYPE_FLOAT) {
      EXPECT_FLOAT_EQ(dvar->domain.value.min, row.min) << row.name;
      EXPECT_FLOAT_EQ(dvar->domain.value.max, row.max) << row.name;
    }
  }
  // The password row expects DVAR_USERINFO alone in the low flag bits, so secrecy has to be asked
  // for separately.
  EXPECT_TRUE(Dvar_IsSecret(Dvar_FindVar("password")));
}

TEST_F(ClientStartup, ConnectPathsOfTwoTurnOnlineGameOff) {
  InitOnce();
  Dvar_SetCommand("g_connectpaths", "2");
  // Calls CL_InitOnce and not the fixture's InitOnce, whose ResetClientDvars would follow. The
  // second registration is what reads the 2 and turns onlinegame off.
  CL_InitOnce();
  EXPECT_FALSE(Dvar_GetBoolByName("onlinegame"));
  // Puts the value back, or the next registration in this process would find 2 again.
  Dvar_SetCommand("g_connectpaths", "0");
}

TEST_F(ClientStartup, RegistersTheFortySevenCommandsServerListOnesInBothLists) {
  ASSERT_EQ(CL_StartupCommandCount(), 47);
  InitOnce();
  for (int i = 0; i < CL_StartupCommandCount(); ++i)
    EXPECT_NE(Cmd_FindCommand(CL_StartupCommandName(i)), nullptr) << CL_StartupCommandName(i);
  EXPECT_STREQ(CL_StartupCommandName(0), "cmd");
  // Together with the count of 47, the first and last names pin both ends of the table, indices 0
  // to 46.
  EXPECT_STREQ(CL_StartupCommandName(46), "joinSelectedSquad");
  // The main list's entry of a server-list command does nothing; the working one is the other's.
  for (const char *name : {"vid_restart", "snd_restart", "disconnect", "demo", "timedemo", "connect", "reconnect",
                           "ping", "serverstatus"})
    EXPECT_EQ(Cmd_FindCommand(name)->function, Com_DoNothing) << name;
  // The logo command is not in the server list, so its main entry must be the working function.
  EXPECT_NE(Cmd_FindCommand("logo")->function, Com_DoNothing);
  // Registering again reports each command that exists and keeps it.
  PrintCapture capture;
  // The capture begins after the first registration, so the messages come from this second one.
  // The server list reports through its own function, which is why connect has a different prefix.
  CL_InitOnce();
  const std::string text = capture.Text();
  EXPECT_THAT(text, HasSubstr("Cmd_AddCommand: cmd already defined\n"));
  EXPECT_THAT(text, HasSubstr("Cmd_AddCommand: joinSelectedSquad already defined\n"));
  EXPECT_THAT(text, HasSubstr("Cmd_AddServerCommand: connect already defined\n"));
}

TEST_F(ClientStartup, InitAndShutdownBannersAndTheRecursiveGuard) {
  InitOnce();
  PrintCapture capture;
  CL_Init();
  EXPECT_TRUE(clientUIActives[0].initialized);
  EXPECT_TRUE(clientUIActives[0].active);
  CL_Shutdown();
  std::string text = capture.Text();
  EXPECT_THAT(text, HasSubstr("----- Client Initialization -----\n----- Client Initialization Complete -----\n"));
  EXPECT_THAT(text, HasSubstr("----- CL_Shutdown -----\n-----------------------\n"));
  EXPECT_FALSE(clientUIActives[0].initialized);
  // The shutdown removed the client's commands.
  EXPECT_EQ(Cmd_FindCommand("connect"), nullptr);
  EXPECT_EQ(Cmd_FindCommand("logo"), nullptr);

  // Set by hand to play a shutdown that is already under way, so the call has to stop after its
  // header.
  cls.shuttingDown = 1;
  PrintCapture again;
  CL_Shutdown();
  EXPECT_THAT(again.Text(), HasSubstr("----- CL_Shutdown -----\nrecursive shutdown\n"));
  // The header line ends in only five dashes before its line break, so it cannot match this longer
  // rule. Finding the rule would mean that the shutdown ran to its end.
  EXPECT_THAT(again.Text(), Not(HasSubstr("-----------------------\n")));
}

TEST_F(ClientStartup, ClientinfoShowsTheStateAndMasksThePassword) {
  InitOnce();
  CL_Init();
  Dvar_SetCommand("password", "hunter2");
  Dvar_SetCommand("name", "Informed");
  // Written straight into the record, so the command has a server to show without a connection.
  I_strncpyz(cls.servername, "10.0.0.5:28960", sizeof(cls.servername));
  PrintCapture capture;
  Cmd_ExecuteSingleCommand(0, 0, "clientinfo");
  const std::string text = capture.Text();
  EXPECT_THAT(text, HasSubstr("--------- Client Information ---------\nstate: 0\nServer: 10.0.0.5:28960\n"));
  EXPECT_THAT(text, HasSubstr("User info settings:\n"));
  EXPECT_THAT(text, HasSubstr("password"));
  EXPECT_THAT(text, HasSubstr("Informed"));
  // The key is expected in the output and its value is not, so leaving the whole setting out would
  // fail the check above.
  EXPECT_THAT(text, Not(HasSubstr("hunter2")));
  // Emptied for the tests that follow, since the dvar outlives this fixture.
  Dvar_SetCommand("password", "");
}

TEST_F(ClientStartup, StartSingleplayerSaysTheProgramIsMissingAndKeepsRunning) {
  InitOnce();
  PrintCapture capture;
  Cmd_ExecuteSingleCommand(0, 0, "startSingleplayer");
  EXPECT_THAT(capture.Text(), HasSubstr("is not installed.\n"));
  // A queued quit would end the game although nothing can take its place, so the buffer must stay
  // empty.
  EXPECT_FALSE(Cbuf_HasText(0));
}

TEST_F(ClientStartup, StartSingleplayerQueuesAnInstalledProgramAndTheQuit) {
  InitOnce();
  char previous[4096];
  // The working directory is shared by the whole process and the temporary folder replaces it, so
  // it is kept for the way back.
  ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
  const std::string dir = SpineTestEnterTempFolder();
  ASSERT_FALSE(dir.empty());
  const std::string program = dir + "/vkgame_sp";
  FILE *file = fopen(program.c_str(), "w");
  ASSERT_NE(file, nullptr);
  fclose(file);
  // An empty file with the execute bits set is enough to count as installed; it is never run here.
  chmod(program.c_str(), 0755);
  Cmd_ExecuteSingleCommand(0, 0, "startSingleplayer");
  EXPECT_EQ(std::string(Sys_GetProcessOnExit()), program);
  EXPECT_TRUE(Cbuf_HasText(0));
  // Only the process's own quit starts it, which a test never reaches; the queued quit goes.
  Cbuf_Init();
  // Leaves the folder before deleting it, or the process would be left in a directory that no
  // longer exists.
  ASSERT_EQ(chdir(previous), 0);
  std::filesystem::remove_all(dir);
}

class ClientLogo : public ClientStartup {
 protected:
  // The call log is cleared last, so it holds only what the test itself causes. Registration has
  // to come before CL_Init, as in the other tests.
  void SetUp() override {
    ClientStartup::SetUp();
    InitOnce();
    CL_Init();
    // The screen draws the logo once the menus have started (before, it is only cleared).
    cls.uiStarted = 1;
    R_ClearSceneCallLog();
  }
  // Advances the client clock and draws the screen.
  void Run(int msec) {
    CL_PreFrame(msec);
    SCR_UpdateScreen();
  }
  // The brightness of the last frame's pictures (their red byte), -1 without one.
  static float LastBrightness() {
    const std::vector<gfx_cmd_record_t> cmds = R_FrameCommandRecords();
    // Searches backwards, so of several pictures the one drawn last counts. The -1 for no picture
    // lies outside 0 to 1, so a range check also catches a frame without one.
    for (auto it = cmds.rbegin(); it != cmds.rend(); ++it)
      if (it->id == 6) return it->color[2] / 255.0f;
    return -1;
  }
  // Without a material any record with the id matches; with one, both must agree.
  static bool FrameHas(int id, const char *material = nullptr) {
    for (const gfx_cmd_record_t &cmd : R_FrameCommandRecords())
      if (cmd.id == id && (!material || cmd.material == material)) return true;
    return false;
  }
};

TEST_F(ClientLogo, OneTwoOneSecondsEndAfter4100MsAtHalfBrightnessAt600) {
  Cmd_ExecuteSingleCommand(0, 0, "logo studio 1 2 1");
  ASSERT_EQ(CL_State(0), CA_LOGO);
  Run(600);
  // The expected times fit a start 100 ms after the command: (600 - 100) / 1000 = 0.5. A byte
  // cannot hold 0.5 exactly, as 127 and 128 give about 0.498 and 0.502, hence the tolerance of one
  // step.
  EXPECT_NEAR(LastBrightness(), 0.5f, 1.0f / 255) << "stored as a byte";
  // The one name given to the command stands for two images, the name with 1 and with 2 added.
  EXPECT_THAT(R_SceneCallLog(), testing::Contains("material studio1"));
  EXPECT_THAT(R_SceneCallLog(), testing::Contains("material studio2"));
  EXPECT_TRUE(FrameHas(6, "studio2"));
  EXPECT_TRUE(FrameHas(4)) << "the logo screen is cleared";
  EXPECT_THAT(R_SceneCallLog(), testing::Contains("begin frame"));
  EXPECT_THAT(R_SceneCallLog(), testing::Contains("end frame"));
  Run(1500);  // full brightness between the fades
  EXPECT_FLOAT_EQ(LastBrightness(), 1.0f);
  // Brings the total to exactly 4100 ms: the 100 ms lead plus 1000 + 2000 + 1000. The logo still
  // plays at that moment and ends one millisecond later.
  Run(4100 - 2100);
  EXPECT_EQ(CL_State(0), CA_LOGO);
  Run(1);
  EXPECT_EQ(CL_State(0), CA_DISCONNECTED);
}

// The logo started near the client clock's end plays across its wrap as anywhere else (the
// sanitizer reported the start's and the clock's overflowed sums).
TEST_F(ClientLogo, PlaysAcrossTheClocksWrap) {
  // With 50 ms left before the int's end, the 100 ms lead already crosses it, and the first 600 ms
  // step takes the clock to INT_MIN + 549.
  cls.realtime = INT_MAX - 50;
  Cmd_ExecuteSingleCommand(0, 0, "logo studio 1 2 1");
  ASSERT_EQ(CL_State(0), CA_LOGO);
  Run(600);
  EXPECT_NEAR(LastBrightness(), 0.5f, 1.0f / 255);
  // Lands on the logo's last millisecond on the far side of the wrap, so the end is checked as
  // closely as with an ordinary clock.
  Run(4100 - 600);
  EXPECT_EQ(CL_State(0), CA_LOGO);
  Run(1);
  EXPECT_EQ(CL_State(0), CA_DISCONNECTED);
}

// A config or menu line may name an image longer than va()'s buffer: both names are registered
// whole and the logo plays.
TEST_F(ClientLogo, ALongImageNameRegistersBothHalvesWhole) {
  // The digit comes after all 1100 letters, so a name cut short would lose it and match neither
  // expected entry.
  const std::string image(1100, 'l');
  Cmd_ExecuteSingleCommand(0, 0, ("logo " + image + " 1 2 1").c_str());
  ASSERT_EQ(CL_State(0), CA_LOGO);
  EXPECT_THAT(R_SceneCallLog(), testing::Contains("material " + image + "1"));
  EXPECT_THAT(R_SceneCallLog(), testing::Contains("material " + image + "2"));
  Run(600);
  EXPECT_TRUE(FrameHas(6, (image + "2").c_str()));
}

// Times of any size are held at the int's ends, and no number is 0: the logo's end is the sum
// held there, and its fades follow without an overflow (the sanitizer reports the old sums).
TEST_F(ClientLogo, FarTimesAreHeldAtTheIntEnds) {
  struct logo_case_t {
    const char *args;
    int fadeIn, fadeOut, end;
  };
  // Each time is turned into milliseconds and held first, then the held values are added. In the
  // last row 2147484 s is 2147484000 ms, above INT_MAX, so it is held there, and so is the sum.
  // INT_MAX + 0 + INT_MIN gives -1, and nan counts as 0. No start time is included: 250 + 1500 +
  // 750 is 2500.
  const logo_case_t cases[] = {
      {"1 2 1", 1000, 1000, 4000},
      {"0.25 1.5 0.75", 250, 750, 2500},
      {"2000000 2000000 2000000", 2000000000, 2000000000, INT_MAX},
      {"-2000000 -2000000 -2000000", -2000000000, -2000000000, INT_MIN},
      {"1e300 0 -1e300", INT_MAX, INT_MIN, -1},
      {"nan inf -inf", 0, INT_MIN, -1},
      {"3000 1 2147484", 3000000, INT_MAX, INT_MAX},
  };
  for (const logo_case_t &c : cases) {
    // A logo of INT_MAX length is still playing after its 600 ms, and its leftover CA_LOGO would
    // satisfy the check below even if the next command did nothing.
    CL_SetState(0, CA_DISCONNECTED);
    // An image of its own: a name is noted once in the process, when first registered.
    Cmd_ExecuteSingleCommand(0, 0, (std::string("logo farlogo ") + c.args).c_str());
    ASSERT_EQ(CL_State(0), CA_LOGO) << c.args;
    EXPECT_EQ(cls.logoFadeInTime, c.fadeIn) << c.args;
    EXPECT_EQ(cls.logoFadeOutTime, c.fadeOut) << c.args;
    EXPECT_EQ(cls.logoEndTime, c.end) << c.args;
    Run(600);
    const float brightness = LastBrightness();
    // Only the range is checked, as the fades of these lengths have no handy value. A missing
    // picture gives -1 and fails here, so rows with a negative end must draw one too.
    EXPECT_GE(brightness, 0.0f) << c.args;
    EXPECT_LE(brightness, 1.0f) << c.args;
  }
}

TEST_F(ClientLogo, WrongArgumentCountsPrintTheUsageAndAGameIsNeverInterrupted) {
  PrintCapture capture;
  // Three arguments are one too few and the next line's five one too many; the command takes
  // exactly four.
  Cmd_ExecuteSingleCommand(0, 0, "logo usagelogo 1 2");
  Cmd_ExecuteSingleCommand(0, 0, "logo usagelogo 1 2 1 9");
  const std::string usage = "USAGE: logo <image name> <fadein seconds> <full duration seconds> <fadeout seconds>\n";
  const std::string text = capture.Text();
  ASSERT_NE(text.find(usage), std::string::npos);
  // Searching on from one character past the first hit proves a second usage line, one for each
  // bad call.
  EXPECT_NE(text.find(usage, text.find(usage) + 1), std::string::npos);
  EXPECT_EQ(CL_State(0), CA_DISCONNECTED);
  CL_SetState(0, CA_ACTIVE);
  // The arguments are right this time, so the state alone must keep the logo from starting.
  Cmd_ExecuteSingleCommand(0, 0, "logo usagelogo 1 2 1");
  EXPECT_EQ(CL_State(0), CA_ACTIVE);
}

}  // namespace
