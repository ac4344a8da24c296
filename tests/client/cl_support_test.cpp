// The client's small commands and support routines: setenv, reconnect and the video restart's
// refusal on the own server, the map-change notice, names with clan tags, the mute toggle, the
// connection information and the start and stop of the menus.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "client/client.h"
#include "client/client_test_support.h"
#include "fixtures/fs_fixture.h"
#include "fixtures/gfx_text_fixture.h"
#include "fixtures/print_capture.h"
#include "gfx/gfx_public.h"
#include "ui/ui_public.h"
#include "universal/threads.h"
#include "universal/universal_public.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class ClientSupport : public ::testing::Test {
 protected:
  void SetUp() override {
    StartListenServerClient();
    Cbuf_Execute(0, 0);
    // The menus' stop writes the server cache into the per-user folder: a folder of the test's own.
    userFolder_ = Dvar_GetStringByName("fs_localAppData");
    scratch_ = vkfixture::MakeTempDir("cl_support");
    Dvar_SetStringByName("fs_localAppData", scratch_.c_str());
  }
  void TearDown() override {
    Dvar_SetBool(com_sv_running, false);
    ResetClientRecords();
    unsetenv("VK_SETENV_TEST");
    Dvar_SetStringByName("fs_localAppData", userFolder_.c_str());
    vkfixture::RemoveTree(scratch_);
  }
  std::string userFolder_, scratch_;
  std::string Run(const char *line) {
    PrintCapture capture;
    Cmd_ExecuteSingleCommand(0, 0, line);
    return capture.Text();
  }
  // The current snapshot holds the players.
  void Players(const std::vector<client_state_t> &players) {
    client_active_t &cl = clients[0];
    cl.snap.valid = 1;
    cl.snap.numClients = static_cast<int>(players.size());
    cl.snap.parseClientsNum = 2040;  // across the end of the ring
    for (size_t i = 0; i < players.size(); ++i) cl.parseClients[(2040 + i) & PARSE_MASK] = players[i];
  }
  static client_state_t Player(int number, const char *name, const char *clan) {
    client_state_t c{};
    c.clientIndex = number;
    I_strncpyz(c.name, name, sizeof(c.name));
    I_strncpyz(c.clanAbbrev, clan, sizeof(c.clanAbbrev));
    return c;
  }
};

TEST_F(ClientSupport, SetenvShowsSetsAndRefusesTooLongValues) {
  EXPECT_THAT(Run("setenv VK_SETENV_TEST"), HasSubstr("VK_SETENV_TEST undefined\n"));
  Run("setenv VK_SETENV_TEST one two");
  EXPECT_STREQ(getenv("VK_SETENV_TEST"), "one two ");
  EXPECT_THAT(Run("setenv VK_SETENV_TEST"), HasSubstr("VK_SETENV_TEST=one two \n"));
  // 14 + 1 + 1008 + 1 = 1024: one over; the old value stays and the program goes on.
  const std::string line = "setenv VK_SETENV_TEST " + std::string(1008, 'x');
  EXPECT_THAT(Run(line.c_str()), HasSubstr("too long"));
  EXPECT_STREQ(getenv("VK_SETENV_TEST"), "one two ");
  const std::string fits = "setenv VK_SETENV_TEST " + std::string(1007, 'x');
  Run(fits.c_str());
  EXPECT_EQ(strlen(getenv("VK_SETENV_TEST")), 1008u);
}

TEST_F(ClientSupport, TheOwnServerRefusesAVideoRestartAndAReconnect) {
  CL_SetState(0, CA_ACTIVE);
  I_strncpyz(cls.servername, "localhost", sizeof(cls.servername));
  EXPECT_THAT(Run("vid_restart"), HasSubstr("Listen server cannot video restart.\n"));
  EXPECT_EQ(CL_State(0), CA_ACTIVE);
  EXPECT_EQ(clientUIActives[0].cgameStarted, 1);
  EXPECT_EQ(Run("reconnect"), "Can't reconnect to localhost.\n");
}

TEST_F(ClientSupport, ConfigstringsListsTheNonEmptyOnesInAGame) {
  EXPECT_THAT(Run("configstrings"), HasSubstr("Not connected to a server.\n"));
  clients[0].gameState.dataCount = 1;
  const char text[] = "\\mapname\\mp_demo";
  clients[0].gameState.stringOffsets[0] = 1;
  memcpy(clients[0].gameState.stringData + 1, text, sizeof(text));
  CL_SetState(0, CA_ACTIVE);
  EXPECT_EQ(Run("configstrings"), "   0: \\mapname\\mp_demo\n");
}

TEST_F(ClientSupport, TheMapChangeNoticeOfTheOwnServerLoadsNothing) {
  Dvar_SetStringByName("didyouknow", "");
  cls.mapZonesPreloaded = 0;
  cls.loadingMenusClosed = 1;
  PrintCapture capture;
  CL_ServerChangingMap("mp_demo", "dm");
  EXPECT_THAT(capture.Text(), HasSubstr("Server changing map mp_demo, gametype dm\n"));
  EXPECT_EQ(cls.mapLoadingScreen, 1);
  EXPECT_EQ(cls.loadingMenusClosed, 0);
  EXPECT_EQ(cls.mapZonesPreloaded, 0);
  EXPECT_STREQ(Dvar_GetStringByName("didyouknow"), "");
}

TEST_F(ClientSupport, NamesWithAndWithoutTheClanTag) {
  char buffer[64];
  EXPECT_FALSE(CL_GetClientNameWithClan(3, buffer, sizeof(buffer), true));
  EXPECT_STREQ(buffer, "");
  Players({Player(3, "^1Red^7Name", "^2CL"), Player(7, "^3Plain", ""), Player(9, "Name", "ABCD")});
  struct Case {
    int client;
    bool withClan;
    int size;
    const char *expected;
  };
  const Case cases[] = {
      {3, true, 64, "[CL]RedName"},
      {3, false, 64, "^1Red^7Name"},
      {7, true, 64, "^3Plain"},
      {9, true, 8, "[ABCD]N"},
      {9, true, 64, "[ABCD]Name"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.expected);
    memset(buffer, 'z', sizeof(buffer));
    EXPECT_TRUE(CL_GetClientNameWithClan(c.client, buffer, c.size, c.withClan));
    EXPECT_STREQ(buffer, c.expected);
    EXPECT_EQ(buffer[c.size - 1] == 0 || strlen(buffer) < static_cast<size_t>(c.size), true);
  }
  EXPECT_FALSE(CL_GetClientNameWithClan(4, buffer, sizeof(buffer), true));
  char tag[7];
  EXPECT_TRUE(CL_GetClanTagForClient(3, tag));
  EXPECT_STREQ(tag, "[CL]");
  EXPECT_TRUE(CL_GetClanTagForClient(7, tag));
  EXPECT_STREQ(tag, "");
  EXPECT_FALSE(CL_GetClanTagForClient(5, tag));
}

TEST_F(ClientSupport, MuteTogglesAreWholeLinesForValidClientsOnly) {
  // The commands reach the buffer as lines of their own, merged ones would be one command.
  CL_ToggleMutePlayer(5);
  CL_ToggleMutePlayer(5);
  EXPECT_EQ(Cbuf_PendingText(0), "muteplayer 5\nunmuteplayer 5\n");
  EXPECT_EQ(cls.talkerMuted[5], 0);
  CL_ToggleMutePlayer(63);
  EXPECT_EQ(cls.talkerMuted[63], 1);
  for (int outside : {64, -1, 1000}) CL_ToggleMutePlayer(outside);
  EXPECT_EQ(Cbuf_PendingText(0), "muteplayer 5\nunmuteplayer 5\nmuteplayer 63\n");
  Cbuf_Execute(0, 0);
}

TEST_F(ClientSupport, ConnectionInformationAndKeyDisplayNames) {
  I_strncpyz(cls.servername, "10.0.0.5:28960", sizeof(cls.servername));
  I_strncpyz(cls.connectionText, "Awaiting challenge...", sizeof(cls.connectionText));
  I_strncpyz(clientConnections[0].serverMessage, "Server is full.", sizeof(clientConnections[0].serverMessage));
  clientConnections[0].connectPacketCount = 3;
  CL_SetState(0, CA_CHALLENGING);
  connection_info_t info;
  memset(&info, 'x', sizeof(info));
  CL_GetConnectionInfo(&info);
  EXPECT_EQ(info.connState, CA_CHALLENGING);
  EXPECT_EQ(info.connectPacketCount, 3);
  EXPECT_STREQ(info.servername, "10.0.0.5:28960");
  EXPECT_STREQ(info.connectionText, "Awaiting challenge...");
  EXPECT_STREQ(info.serverMessage, "Server is full.");
  char name[128];
  CL_KeyNumberToDisplayName('a', name);
  EXPECT_STREQ(name, CL_KeyNumberToName('a', true));
  CL_KeyNumberToDisplayName(-1, name);
  EXPECT_STREQ(name, "<KEY NOT FOUND>");
  CL_KeyNumberToDisplayName(300, name);
  EXPECT_STREQ(name, "<OUT OF RANGE>");
}

TEST_F(ClientSupport, TheMapChangeNoticeOfARemoteServerPreloadsAndForgetsTheOldLists) {
  Dvar_SetBool(com_sv_running, false);
  cls.mapZonesPreloaded = 0;
  // The old map's referenced archive is missing here; after the notice nothing is asked for until
  // the next game state names the new map's archives.
  FS_SetServerReferencedVkds("12345", "main/vk_notice_missing");
  char missing[1024];
  EXPECT_NE(FS_CompareVkds(missing, sizeof(missing), true), 0);
  PrintCapture capture;
  CL_ServerChangingMap("mp_other", "war");
  EXPECT_THAT(capture.Text(), HasSubstr("Server changing map mp_other, gametype war\n"));
  EXPECT_EQ(cls.mapZonesPreloaded, 1);
  EXPECT_EQ(cls.mapLoadingScreen, 1);
  EXPECT_EQ(CL_GetExpectedHunkUsage(), 0);
  EXPECT_EQ(FS_CompareVkds(missing, sizeof(missing), true), 0);
  // A map change ahead of the game state: the preloaded zones are forgotten at the next connect.
  CL_ClearPreloadedMapZones();
  EXPECT_EQ(cls.mapZonesPreloaded, 0);
}

TEST_F(ClientSupport, TextAdaptersPlaceTheirTextAndPassTheRest) {
  ScreenPlace_SetupView(1280, 720);
  const screen_placement_t *place = CL_FullScreenPlacement();
  TestFont font(nullptr);
  const float red[4] = {1, 0, 0, 1};
  material_t fx{}, glow{};
  R_Set2DCallLog(true);
  CL_DrawTextPhysical("physical", 5, &font.font, 10, 20, 2, 3, red, 3);
  CL_DrawTextPhysicalWithEffects("effects", 7, &font.font, 11, 21, 1, 1, red, 0, &fx, &glow, 100, 50, 900, 300);
  CL_DrawTextAlignedRaw(place, "raw", 9, &font.font, 30, 40, 0.5f, 0.25f, 2, 1, red, 6);
  CL_DrawTextAlignedRotated(place, "rotated", &font.font, 30, 40, 0.5f, 0.25f, 0, 2, red, 0);
  CL_DrawTextAlignedWithCursor(place, "cursor", 6, &font.font, 30, 40, 0.5f, 0.25f, 1, 0, 128, 2, '_');
  const std::vector<r_2d_command_t> log = R_2DCallLog();
  R_Set2DCallLog(false);
  ASSERT_EQ(log.size(), 5u);
  struct Expected {
    const char *text;
    int maxChars, horz, vert;
    bool placed;
    float x, y, xScale, yScale, angle;
    bool white;
    int style;
  };
  const Expected expected[] = {
      {"physical", 5, 0, 0, false, 10, 20, 2, 3, 0, false, 3},
      {"effects", 7, 0, 0, false, 11, 21, 1, 1, 0, false, 0},
      {"raw", 9, 2, 1, true, 30, 40, 0.5f, 0.25f, 0, false, 6},
      {"rotated", 40, 0, 2, true, 30, 40, 0.5f, 0.25f, -90, false, 0},
      {"cursor", 6, 1, 0, true, 30, 40, 0.5f, 0.25f, 0, true, 128},
  };
  for (size_t i = 0; i < log.size(); ++i) {
    const Expected &e = expected[i];
    const r_2d_command_t &c = log[i];
    SCOPED_TRACE(e.text);
    float x = e.x, y = e.y, w = e.xScale, h = e.yScale;
    if (e.placed) ScreenPlace_ApplyRect(place, &x, &y, &w, &h, e.horz, e.vert);
    EXPECT_EQ(c.kind, R_2D_TEXT);
    EXPECT_EQ(c.text, e.text);
    EXPECT_EQ(c.maxChars, e.maxChars);
    EXPECT_FLOAT_EQ(c.x, x);
    EXPECT_FLOAT_EQ(c.y, y);
    EXPECT_FLOAT_EQ(c.xScale, w);
    EXPECT_FLOAT_EQ(c.yScale, h);
    EXPECT_FLOAT_EQ(c.angle, e.angle);
    EXPECT_EQ(c.style, e.style);
    EXPECT_FLOAT_EQ(c.color[1], e.white ? 1.0f : 0.0f);
  }
  // The placement moved the aligned texts: a right-aligned x is not the virtual one.
  EXPECT_NE(log[2].x, 30.0f);
  EXPECT_EQ(log[4].cursorPos, 2);
  EXPECT_EQ(log[4].cursorChar, '_');
  EXPECT_EQ(log[1].fxBirthTime, 100);
  EXPECT_EQ(log[1].fxLetterTime, 50);
  EXPECT_EQ(log[1].fxDecayStartTime, 900);
  EXPECT_EQ(log[1].fxDecayDuration, 300);
}

TEST_F(ClientSupport, TheMenusStopOnlyOnceStartedAndGiveBackTheKeys) {
  EXPECT_FALSE(CL_StopMenus());
  // The UI itself runs already: the start adds the loaded menus.
  cls.uiStarted = 1;
  CL_StartMenus();
  clientUIActives[0].keyCatchers |= KEYCATCH_UI;
  clientUIActives[0].menuFlags = 2;
  UI_SetLocalVarString(&uiInfoArray, "vk_menu_value", "kept");
  EXPECT_TRUE(CL_StopMenus());
  EXPECT_EQ(clientUIActives[0].keyCatchers & KEYCATCH_UI, 0);
  EXPECT_EQ(clientUIActives[0].menuFlags, 0);
  // The menus' named values and their white material go with them.
  EXPECT_EQ(UI_GetLocalVarString(&uiInfoArray, "vk_menu_value"), nullptr);
  EXPECT_EQ(uiAssets.whiteMaterial, nullptr);
  EXPECT_FALSE(CL_StopMenus());
}

// Loose menus are freed by the stop and their records go with the level's hunk, so the list forgets
// them; fast-file menus stay in their zone and stay listed.
TEST_F(ClientSupport, StoppedLooseMenusAreForgottenAndFastFileOnesKept) {
  const struct {
    bool fastFiles;
    int menusAfter;
  } cases[] = {{false, 0}, {true, 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.fastFiles);
    Dvar_SetBoolByName("useFastFile", c.fastFiles);
    cls.uiStarted = 1;
    CL_StartMenus();
    menu_def_t menu{};
    uiInfoArray.menus[0] = &menu;
    uiInfoArray.menuCount = 1;
    uiInfoArray.menuStack[0] = &menu;
    uiInfoArray.openMenuCount = 1;
    EXPECT_TRUE(CL_StopMenus());
    EXPECT_EQ(uiInfoArray.menuCount, c.menusAfter);
    EXPECT_EQ(uiInfoArray.openMenuCount, 0);
    uiInfoArray.menuCount = 0;
  }
  Dvar_SetBoolByName("useFastFile", false);
}

}  // namespace

namespace {
// The menus' start keeps the remote screen updates its caller had open, whatever it opens and ends
// itself. In a child process: the render thread the updates need would outlive the case.
TEST_F(ClientSupport, StartingTheMenusWithTwoRemoteUpdatesPendingLeavesTwo) {
  // The child starts afresh rather than forked from a process with threads running.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child ends without the case's tear-down: it removes the folder its own set-up made.
  const auto leave = [this](int code) {
    vkfixture::RemoveTree(scratch_);
    _exit(code);
  };
  EXPECT_EXIT(
      {
        if (!Dvar_FindVar("sys_smp_allowed")) Dvar_RegisterBool("sys_smp_allowed", true, 0, "threads allowed");
        Dvar_SetBoolByName("sys_smp_allowed", true);
        Dvar_SetBoolByName("useFastFile", true);
        Sys_InitCriticalSections();
        Sys_InitMainThread();
        com_hooks.renderWaitStep = RB_WaitStep;
        // No redraw and never fully connected: the updates apply and the render thread only waits.
        R_SetClientHooks({});
        if (!Sys_ThreadExists(THREAD_BACKEND) && !Sys_SpawnRenderThread(RB_RenderThreadMain)) leave(3);
        R_BeginRemoteScreenUpdate();
        R_BeginRemoteScreenUpdate();
        cls.uiStarted = 1;
        CL_StartMenus();
        const int left = R_EndAllRemoteScreenUpdates();
        leave(left == 2 ? 0 : 10 + left);
      },
      ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}
}  // namespace
