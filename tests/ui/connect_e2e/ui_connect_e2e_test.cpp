// The connect screen end to end: a client in this process connects to a dedicated vkgame server
// on the demo map and the texts its connect screen draws, read from the renderer's 2-D call log,
// follow the connection from "connect 127.0.0.1:<port>" to the game. A test binary of its own: the
// client starts as the game program starts it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "client/client_public.h"
#include "fixtures/fs_fixture.h"
#include "fixtures/in_process_client.h"
#include "fixtures/tool_run.h"
#include "fixtures/virtual_display.h"
#include "gfx/gfx_public.h"
#include "ui/ui_arenas.h"

namespace {

constexpr const char *kMod = "mods/connectdl";
constexpr const char *kArchive = "mods/connectdl/zz_dl.vkd";

class ConnectScreenEndToEnd : public ::testing::Test {
 protected:
  void TearDown() override {
    R_Set2DCallLog(false);
    vkfixture::StopInProcessClient();
    server_.reset();
    if (!serverDir_.empty()) std::filesystem::remove_all(serverDir_);
  }
  // The menus start with the client's window: a private X server holds it, on the null device.
  bool OpenDisplay() {
    if (vkfixture::VirtualDisplay::FindXvfb().empty()) return false;
    display_ = std::make_unique<vkfixture::VirtualDisplay>("640x480x24");
    EXPECT_FALSE(display_->Display().empty()) << "Xvfb did not start";
    setenv("DISPLAY", display_->Display().c_str(), 1);
    setenv("VK_GPU", "null", 1);
    return true;
  }
  // A mod archive of exactly 8192 bytes packed by the content tool from bytes that do not
  // compress; its bytes.
  static std::string PackArchive(const std::filesystem::path &target) {
    return vkfixture::PackIncompressibleArchive(target, 8192, 777);
  }
  bool Drew(int state, const std::string &part) const {
    auto it = texts_.find(state);
    if (it == texts_.end()) return false;
    for (const std::string &t : it->second)
      if (t.find(part) != std::string::npos) return true;
    return false;
  }
  // The client as the game program starts it, menus included (the program starts them once the
  // rest is up), in a folder of its own; then the console's connect.
  void StartClient(const std::vector<std::pair<std::string, std::string>> &settings = {}) {
    SpineTestEnterTempFolder();
    SpineTestInitCore();
    SpineTestUseLooseFiles();
    Dvar_SetCommand("com_startupIntroPlayed", "1");
    Dvar_SetCommand("name", "Watcher");
    for (const auto &[key, value] : settings) Dvar_SetCommand(key.c_str(), value.c_str());
    // The engine keeps the command line for later restarts of the file system: it must outlive the start.
    static char line[] = "";
    Com_Init(line);
    R_BeginRemoteScreenUpdate();
    CL_EnsureUIStarted();
    R_EndRemoteScreenUpdate();
    for (int i = 0; i < 5; ++i) Com_RunFrame();
    Cbuf_AddText(0, ("connect 127.0.0.1:" + std::to_string(server_->port()) + "\n").c_str());
  }
  // Runs client frames until the client is active (or the frames run out), keeping the texts each
  // connection state drew.
  bool RunUntilActive() {
    R_Set2DCallLog(true);
    for (int frame = 0; frame < 5000; ++frame) {
      // Redraws below the active state are paced 16 ms apart: each frame gets its own.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      R_Clear2DCallLog();
      Com_RunFrame();
      // The screen is drawn at the end of the frame, in the state the frame left.
      const int state = CL_GetConnectionState(0);
      std::vector<std::string> texts;
      for (const r_2d_command_t &c : R_2DCallLog())
        if (c.kind == R_2D_TEXT) texts.push_back(c.text);
      texts_[state].insert(texts.begin(), texts.end());
      frames_.emplace_back(state, std::move(texts));
      if (CL_GetConnectionState(0) == 10) return true;
    }
    return false;
  }
  std::string Seen(int state) const {
    std::string all;
    auto it = texts_.find(state);
    if (it != texts_.end())
      for (const std::string &t : it->second) all += "'" + t + "' ";
    return all;
  }
  std::filesystem::path serverDir_;
  std::unique_ptr<vkfixture::RunningGame> server_;
  std::unique_ptr<vkfixture::VirtualDisplay> display_;
  std::map<int, std::set<std::string>> texts_;
  std::vector<std::pair<int, std::vector<std::string>>> frames_;
};

}  // namespace

// One client start per process (its window stays on the display until the process ends), so one
// case: the server runs a mod whose archive the client lacks, and the client fetches it before it
// asks for the game state again.
TEST_F(ConnectScreenEndToEnd, TheTextsFollowTheConnectionAndTheDownloadToTheGame) {
  if (!OpenDisplay()) GTEST_SKIP() << "Xvfb is not installed (package xvfb)";
  serverDir_ = vkfixture::MakeGameFolder("vk_ui_connect_server_");
  ASSERT_EQ(PackArchive(serverDir_ / "appdata" / kArchive).size(), 8192u);
  server_ = vkfixture::StartDemoServer(serverDir_, "+set fs_localAppData " + (serverDir_ / "appdata").string() +
                                                       " +set fs_game " + kMod + " +set sv_allowDownload 1");
  ASSERT_TRUE(server_);
  StartClient({{"cl_allowDownload", "1"}});
  ASSERT_TRUE(RunUntilActive()) << server_->Output();
  // Each state's text with its animated dots (the first connect packet counted in 4 and 5). Loading
  // (8) runs inside one frame and ends none. Once the map loads, the loading screen names it and the
  // mod in place of the dots.
  const std::string loadingName = UI_GetMapLoadingName("mp_demo");
  const struct {
    int state;
    const char *text;
  } expected[] = {{4, "Awaiting connection...1"}, {5, "Awaiting challenge...1"}, {6, "Awaiting gamestate"},
                  {7, "Uploading stats"},         {9, loadingName.c_str()}, {9, "Mod: connectdl"}};
  for (const auto &e : expected) EXPECT_TRUE(Drew(e.state, e.text)) << e.state << ": " << Seen(e.state);
  // The translations, never their references; nothing of the connect screen once in the game.
  for (int state = 4; state <= 10; ++state) EXPECT_FALSE(Drew(state, "EXE_")) << state << ": " << Seen(state);
  for (const char *text : {"Awaiting", "Uploading", "Downloading:"}) EXPECT_FALSE(Drew(10, text)) << Seen(10);
  // While the archive arrives the download screen fills state 6 instead of the awaiting text: the
  // file's name and what has been copied of its size in whole kilobytes.
  EXPECT_TRUE(Drew(6, "Downloading:")) << Seen(6);
  EXPECT_TRUE(Drew(6, "zz_dl.vkd")) << Seen(6);
  EXPECT_TRUE(Drew(6, "8 KB")) << Seen(6);
  EXPECT_TRUE(Drew(6, "copied")) << Seen(6);
  int downloadFrames = 0;
  for (const auto &frame : frames_) {
    bool download = false, awaiting = false;
    for (const std::string &t : frame.second) {
      download = download || t.find("Downloading:") != std::string::npos;
      awaiting = awaiting || t.find("Awaiting gamestate") != std::string::npos;
    }
    downloadFrames += download ? 1 : 0;
    EXPECT_FALSE(download && awaiting);
  }
  EXPECT_GT(downloadFrames, 0);
}
