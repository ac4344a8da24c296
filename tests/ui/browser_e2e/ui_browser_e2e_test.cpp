// The server browser end to end: a dedicated server on the demo map with three bots listens on one
// of the four ports the local scan asks; a client in this process opens the join screen from the
// main menu by clicks through the menus' mouse and key entry, and its refresh finds the server; the
// list's cells show it, a click selects it, the status button lists the bots, the favourite button
// adds it (still there after a restart of the menus), and the Join button connects. A test binary
// of its own: the client starts as the game program starts it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "client/client_public.h"
#include "fixtures/in_process_client.h"
#include "ui/ui_browser.h"
#include "ui/ui_feeders.h"
#include "ui/ui_local.h"

namespace {

// The scan's four ports, three of them held by this test and one left for its server: no other
// server on the machine (this case run beside itself, as the whole and shuffled runs do) can take
// one, so the scan hears this test's server alone and no other client's scan spends its replies.
class ScanPorts {
 public:
  ~ScanPorts() { Release(); }
  // The server's port, the scan's second; 0 when no block of four free ports was found.
  int Reserve() {
    for (int tries = 0; tries < 100; ++tries) {
      const int port = vkfixture::FreeUdpPort();
      if (port < 1026 || port > 65534) continue;
      if (Hold(port - 2) && Hold(port - 1) && Hold(port + 1)) return port;
      Release();
    }
    return 0;
  }

 private:
  bool Hold(int port) {
    const int fd = vkfixture::BindUdpSocket(port);
    if (fd >= 0) fds_.push_back(fd);
    return fd >= 0;
  }
  void Release() {
    for (const int fd : fds_) close(fd);
    fds_.clear();
  }
  std::vector<int> fds_;
};

class BrowserEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    serverDir_ = vkfixture::MakeGameFolder("vk_ui_browser_server_");
    const int port = scanPorts_.Reserve();
    ASSERT_NE(port, 0) << "no four free ports in a row for the scan";
    server_ = vkfixture::StartDemoServer(
        serverDir_, "+set net_port " + std::to_string(port) + " +set demo_bots 3 +set sv_hostname BrowserBox");
    ASSERT_TRUE(server_);
    ASSERT_EQ(server_->port(), port) << "another program took the server's port first";
    // The bots join a second into the level.
    for (int tries = 0; tries < 200 && BotsIn() < 3; ++tries) server_->WaitForOutput("\n\n\n\n", 100);
    ASSERT_EQ(BotsIn(), 3) << server_->Output();
    SpineTestEnterTempFolder();
    SpineTestInitCore();
    SpineTestUseLooseFiles();
    Dvar_SetCommand("com_startupIntroPlayed", "1");
    Dvar_SetCommand("name", "Browser");
    // The engine keeps the command line for later restarts of the file system: it must outlive the start.
    static char line[] = "";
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
  // A click at the middle of a named item (a list box's row from its top when row >= 0), through
  // the menus' own mouse and key entry.
  static bool Click(const char *menuName, const char *itemName, int row = -1) {
    menu_def_t *menu = Menu_FindByName(&uiInfoArray, menuName);
    if (!menu) return false;
    for (int i = 0; i < menu->itemCount; ++i) {
      item_def_t *item = menu->items[i];
      if (!item->window.name || strcmp(item->window.name, itemName)) continue;
      const rect_def_t r = item->window.rect;
      const float x = r.horzAlign == 2 ? 320 + r.x + r.w / 2 : r.x + r.w / 2;
      const float y = row >= 0 ? r.y + 2 + (static_cast<float>(row) + 0.5f) * item->typeData.listBox->elementHeight
                               : r.y + r.h / 2;
      const screen_placement_t *full = UI_FullPlacement();
      UI_MouseMove(0, static_cast<int>(x * full->scaleVirtualToReal[0]), static_cast<int>(y * full->scaleVirtualToReal[1]));
      UI_HandleKey(0, 200, 1);
      UI_HandleKey(0, 200, 0);
      return true;
    }
    return false;
  }
  static void Script(const char *text) {
    const char *cursor = text;
    UI_RunGameScript(&cursor, 0, text);
  }
  // The row of this test's server, by its name.
  static int OurRow() {
    for (int row = 0; row < UI_ServerList_DisplayCount(); ++row)
      if (Cell(row, 2) == "BrowserBox") return row;
    return -1;
  }
  // The local source's servers as the client holds them (address, ping, info), for a failure's message.
  static std::string LocalServers() {
    std::string text;
    for (int i = 0; i < uiServerSource.count(0); ++i) {
      char info[MAX_INFO_STRING];
      info[0] = 0;
      uiServerSource.info(0, i, info, sizeof(info));
      text += "server " + std::to_string(i) + ": ping " + std::to_string(uiServerSource.ping(i, 0)) + " " + info + "\n";
    }
    return text;
  }
  static std::string Cell(int row, int column) {
    material_t *picture = nullptr;
    return UI_Feeder_GetItemText(0, nullptr, FEEDER_SERVERS, row, column, &picture);
  }
  ScanPorts scanPorts_;
  std::filesystem::path serverDir_;
  std::unique_ptr<vkfixture::RunningGame> server_;
};

TEST_F(BrowserEndToEnd, TheJoinScreenFindsTheLocalServerShowsItsStatusAndJoins) {
  ASSERT_GT(UI_GetLoadedMenuCount(), 0) << "the client's menus did not load";
  Dvar_SetIntByName("ui_netSource", 0);
  // The main menu's Join opens the browser, which refreshes the local network.
  ASSERT_EQ(UI_OpenMenuById(0, 1), 1);
  ASSERT_TRUE(Click("main", "join"));
  EXPECT_TRUE(Menu_IsVisibleByName("joinserver"));
  EXPECT_TRUE(RunUntil([] { return uiServerSource.count(0) > 0; })) << "no reply to the scan";
  ASSERT_TRUE(RunUntil([] { return OurRow() >= 0 && !uiServerList.refreshActive; }))
      << uiServerSource.count(0) << " " << uiServerList.refreshActive << " " << UI_ServerList_DisplayCount() << "\n"
      << LocalServers() << server_->Output();
  const int row = OurRow();
  ASSERT_GE(row, 0);
  bool answered = false;
  const std::string info = UI_ServerList_DisplayInfo(row, &answered);
  EXPECT_TRUE(answered);
  EXPECT_STREQ(Info_ValueForKey(info.c_str(), "mapname"), "mp_demo");
  EXPECT_STREQ(Info_ValueForKey(info.c_str(), "gametype"), "dm");
  EXPECT_EQ(Cell(row, 4), std::string(Info_ValueForKey(info.c_str(), "clients")) + " (" +
                            Info_ValueForKey(info.c_str(), "sv_maxclients") + ")");
  EXPECT_EQ(std::string(Info_ValueForKey(info.c_str(), "clients")), "3");
  EXPECT_GT(atoi(Cell(row, 10).c_str()), 0) << Cell(row, 10);
  EXPECT_FALSE(Cell(row, 3).empty());
  // The hardware icon of the server's "hw" value: a picture, no text.
  material_t *icon = nullptr;
  EXPECT_EQ(std::string(UI_Feeder_GetItemText(0, nullptr, FEEDER_SERVERS, row, 1, &icon)), "");
  EXPECT_NE(icon, nullptr);

  // A click on the row selects it; the status button asks for the server's status: its settings,
  // then one line per bot below the header.
  ASSERT_TRUE(Click("joinserver", "serverlist", row));
  EXPECT_EQ(uiFeederLists.selectedServer, row);
  ASSERT_TRUE(Click("joinserver", "status"));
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

  // The favourite button adds it to the client's favourites source.
  ASSERT_TRUE(Click("joinserver", "favorite"));
  EXPECT_STREQ(Dvar_GetStringByName("ui_favorite_message"), "@EXE_FAVORITEADDED");
  EXPECT_EQ(uiServerSource.count(2), 1);
  // It stays across a restart of the client's menus, which write the server cache and read it back.
  CL_ShutdownCGameAndUI();
  CL_StartUI();
  EXPECT_EQ(uiServerSource.count(2), 1);
  ASSERT_EQ(UI_OpenMenuById(0, 1), 1);
  ASSERT_TRUE(Click("main", "join"));
  ASSERT_TRUE(RunUntil([] { return OurRow() >= 0 && !uiServerList.refreshActive; }))
      << LocalServers() << server_->Output();
  ASSERT_TRUE(Click("joinserver", "serverlist", OurRow()));

  // Join: the client connects and the server sees it come in.
  ASSERT_TRUE(Click("joinserver", "join"));
  EXPECT_TRUE(RunUntil([] { return clientUIActives[0].connectionState == 10; })) << server_->Output();
  EXPECT_TRUE(server_->WaitForOutput("Going from CS_FREE to CS_CONNECTED for Browser", 10000)) << server_->Output();
}

}  // namespace
