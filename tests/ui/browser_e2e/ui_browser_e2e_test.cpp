// The server browser end to end: a dedicated server on the demo map with three bots listens on one
// of the four ports the local scan asks; a client in this process opens the join screen, whose
// refresh finds the server; the list's cells show it, its status view lists the bots, a favourite
// stays in the favourites source across a restart of the menus, and Join connects. A test binary of its own: the client starts
// as the game program starts it.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "client/client_public.h"
#include "fixtures/in_process_client.h"
#include "ui/ui_browser.h"
#include "ui/ui_feeders.h"

namespace {

class BrowserEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    serverDir_ = vkfixture::MakeGameFolder("vk_ui_browser_server_");
    server_ = vkfixture::StartDemoServer(serverDir_, "+set demo_bots 3 +set sv_hostname BrowserBox");
    ASSERT_TRUE(server_);
    // The bots join a second into the level.
    for (int tries = 0; tries < 200 && BotsIn() < 3; ++tries) server_->WaitForOutput("\n\n\n\n", 100);
    ASSERT_EQ(BotsIn(), 3) << server_->Output();
    SpineTestEnterTempFolder();
    SpineTestInitCore();
    if (const dvar_t *fastFiles = Dvar_FindVar("useFastFile")) Dvar_SetBool(fastFiles, false);
    else Dvar_SetCommand("useFastFile", "0");
    Dvar_SetCommand("com_startupIntroPlayed", "1");
    Dvar_SetCommand("name", "Browser");
    char line[] = "";
    Com_Init(line);
    // Without a window the start leaves the menus for later: they start as the client's UI does.
    if (!CL_IsUIStarted()) CL_StartUI();
    // The scan's four ports start two below the server's.
    const uint8_t loopback[4] = {127, 0, 0, 1};
    NET_SetBroadcastTarget(loopback, server_->port() - 2);
  }
  void TearDown() override {
    NET_ResetBroadcastTarget();
    vkfixture::StopInProcessClient();
    server_.reset();
    std::filesystem::remove_all(serverDir_);
  }
  // Client frames with the menus' refresh between them, until done or the frames run out.
  template <typename F>
  bool RunUntil(F done, int frames = 3000) {
    for (int frame = 0; frame < frames; ++frame) {
      Com_RunFrame();
      UI_UpdateFrameTime(Sys_Milliseconds());
      UI_Refresh(0);
      if (done()) return true;
    }
    return false;
  }
  int BotsIn() const {
    const std::string out = server_->Output();
    int count = 0;
    for (size_t at = out.find("CS_CONNECTED for bot"); at != std::string::npos; at = out.find("CS_CONNECTED for bot", at + 1))
      ++count;
    return count;
  }
  static void Script(const char *text) {
    const char *cursor = text;
    UI_RunGameScript(&cursor, 0, text);
  }
  static std::string Cell(int row, int column) {
    material_t *picture = nullptr;
    return UI_Feeder_GetItemText(0, nullptr, FEEDER_SERVERS, row, column, &picture);
  }
  std::filesystem::path serverDir_;
  std::unique_ptr<vkfixture::RunningGame> server_;
};

TEST_F(BrowserEndToEnd, TheJoinScreenFindsTheLocalServerShowsItsStatusAndJoins) {
  ASSERT_GT(UI_GetLoadedMenuCount(), 0) << "the client's menus did not load";
  Dvar_SetIntByName("ui_netSource", 0);
  Script("RefreshServers");
  EXPECT_TRUE(RunUntil([] { return uiServerSource.count(0) > 0; })) << "no reply to the scan";
  ASSERT_TRUE(RunUntil([] { return UI_ServerList_DisplayCount() > 0 && !uiServerList.refreshActive; }))
      << uiServerSource.count(0) << " " << uiServerList.refreshActive << " " << UI_ServerList_DisplayCount();
  ASSERT_EQ(UI_ServerList_DisplayCount(), 1);
  EXPECT_EQ(Cell(0, 2), "BrowserBox");
  bool answered = false;
  const std::string info = UI_ServerList_DisplayInfo(0, &answered);
  EXPECT_TRUE(answered);
  EXPECT_STREQ(Info_ValueForKey(info.c_str(), "mapname"), "mp_demo");
  EXPECT_STREQ(Info_ValueForKey(info.c_str(), "gametype"), "dm");
  EXPECT_EQ(Cell(0, 4), std::string(Info_ValueForKey(info.c_str(), "clients")) + " (" +
                            Info_ValueForKey(info.c_str(), "sv_maxclients") + ")");
  EXPECT_EQ(std::string(Info_ValueForKey(info.c_str(), "clients")), "3");
  EXPECT_GT(atoi(Cell(0, 10).c_str()), 0) << Cell(0, 10);
  EXPECT_FALSE(Cell(0, 3).empty());

  // The status view: the server's settings, then one line per bot below the header.
  UI_Feeder_Select(0, FEEDER_SERVERS, 0);
  Script("ServerStatus");
  auto players = [] {
    int header = -1;
    const auto &lines = uiFeederLists.statusLines;
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i][0] == "@EXE_SV_INFO_NUM") header = static_cast<int>(i);
    return header < 0 ? -1 : static_cast<int>(lines.size()) - header - 1;
  };
  ASSERT_TRUE(RunUntil([&] { return players() >= 3; }, 2000))
      << players() << " lines " << uiFeederLists.statusLines.size() << " text " << uiServerStatus.text;
  EXPECT_EQ(players(), 3);

  // The favourite joins the client's favourites source.
  Script("addFavorite");
  EXPECT_STREQ(Dvar_GetStringByName("ui_favorite_message"), "@EXE_FAVORITEADDED");
  EXPECT_EQ(uiServerSource.count(2), 1);
  // It stays across a restart of the client's menus, which write the server cache and read it back.
  CL_ShutdownCGameAndUI();
  CL_StartUI();
  EXPECT_EQ(uiServerSource.count(2), 1);
  Script("RefreshServers");
  ASSERT_TRUE(RunUntil([] { return UI_ServerList_DisplayCount() > 0 && !uiServerList.refreshActive; }));
  UI_Feeder_Select(0, FEEDER_SERVERS, 0);

  // Join: the client connects and the server sees it come in.
  Script("JoinServer");
  EXPECT_TRUE(RunUntil([] { return clientUIActives[0].connectionState == 10; })) << server_->Output();
  EXPECT_TRUE(server_->WaitForOutput("Going from CS_FREE to CS_CONNECTED for Browser", 10000)) << server_->Output();
}

}  // namespace
