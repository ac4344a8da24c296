// Two dedicated servers on 127.0.0.1 and a client in this process that finds them with a local
// scan on a loopback broadcast address and the servers' own ports: the eight scan packets, the
// listed servers after the ping steps, the status of one, its remote console with a login, and a
// connect to a listed server. A test binary of its own: the client starts as the game program
// starts it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "client/client_public.h"
#include "fixtures/game_folder.h"
#include "fixtures/join_fixture.h"
#include "fixtures/net_fixture.h"
#include "fixtures/print_capture.h"
#include "fixtures/spine_test_support.h"
#include "host/host_public.h"
#include "sys/sys_public.h"
#include "universal/universal_public.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

constexpr int CLIENT_STATE_ACTIVE = 10;
const char kPassword[] = "Rc0n-pass-of-23-chars!x";  // 23 characters

// Four consecutive UDP ports free on every interface a moment ago.
int FreePortRun() {
  for (int attempt = 0; attempt < 50; ++attempt) {
    const int base = vkfixture::FreeUdpPort();
    // A failed lookup costs one attempt, and the upper bound keeps the last port of the run, base
    // + 3, within the 16-bit range.
    if (base <= 0 || base > 65000) continue;
    int fds[4];
    int bound = 0;
    // On leaving the loop, bound is the number of sockets still open: the one whose bind failed is
    // closed at once and not counted.
    for (; bound < 4; ++bound) {
      fds[bound] = socket(AF_INET, SOCK_DGRAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_ANY);
      a.sin_port = htons(static_cast<uint16_t>(base + bound));
      if (bind(fds[bound], reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0) {
        close(fds[bound]);
        break;
      }
    }
    // Runs after success as well, since the servers need to bind these ports themselves. The run
    // is thus not reserved, and SetUp checks the ports the servers really got.
    for (int i = 0; i < bound; ++i) close(fds[i]);
    if (bound == 4) return base;
  }
  return 0;
}

class BrowserEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = FreePortRun();
    ASSERT_GT(base_, 0);
    // Both servers are started before either is waited for, so their maps load side by side.
    for (int i = 0; i < 2; ++i) {
      dirs_[i] = vkfixture::MakeGameFolder(i ? "vk_cl_browser_b_" : "vk_cl_browser_a_");
      servers_[i] = std::make_unique<vkfixture::RunningGame>(
          VK_GAME_BINARY, dirs_[i],
          "+set dedicated 1 +set useFastFile 0 +set developer 1 +set sv_pure 0 +set sv_packet_info 1 +set net_port " +
              std::to_string(base_ + i) + " +set sv_hostname " + (i ? "BravoBox" : "AlphaBox") +
              " +set rcon_password " + kPassword + " +map mp_demo");
    }
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(servers_[i]->WaitForOutput("Server: mp_demo\n", 30000)) << servers_[i]->Output();
      // The scan and the connect go to base_ and the port after it, so a server that settled on
      // another port would not be found.
      ASSERT_EQ(servers_[i]->port(), base_ + i) << servers_[i]->Output();
    }
    SpineTestEnterTempFolder();
    SpineTestInitCore();
    SpineTestUseLooseFiles();
    // Set before Com_Init so that they hold from the client's first frame. The name is the one the
    // server prints at the end of the test.
    Dvar_SetCommand("com_startupIntroPlayed", "1");
    Dvar_SetCommand("name", "Browser");
    Dvar_SetCommand("developer", "1");
    Dvar_SetCommand("showpackets", "1");
    const uint8_t broadcast[4] = {127, 255, 255, 255};
    // The loopback broadcast address keeps the scan on this machine, and base_ is where its run of
    // ports starts.
    NET_SetBroadcastTarget(broadcast, base_);
    char line[] = "";
    Com_Init(line);
    for (int i = 0; i < 10; ++i) Com_RunFrame();
  }
  void TearDown() override {
    // The servers are still running during these frames, so the client can take leave of them
    // before they are stopped.
    CL_Disconnect(0);
    for (int i = 0; i < 5; ++i) Com_RunFrame();
    NET_ResetBroadcastTarget();
    for (int i = 0; i < 2; ++i) {
      // The server goes first, so its folder is not removed while it is in use.
      servers_[i].reset();
      std::filesystem::remove_all(dirs_[i]);
    }
  }
  // Runs frames until done() or the frame count runs out.
  template <typename F>
  bool RunUntil(F done, int frames = 600) {
    // The condition is tested before each frame and once more after the last. With the 5 ms sleep,
    // 600 frames take at least 3 seconds.
    for (int i = 0; i < frames; ++i) {
      if (done()) return true;
      Com_RunFrame();
      usleep(5000);
    }
    return done();
  }
  std::string Command(const std::string &line, int frames = 60) {
    // Capturing starts before the command is queued. There is no condition to wait for: 60 frames
    // give a reply about 300 ms, and anything printed later is not in the result.
    PrintCapture capture;
    Cbuf_AddText(0, (line + "\n").c_str());
    for (int i = 0; i < frames; ++i) {
      Com_RunFrame();
      usleep(5000);
    }
    return capture.Text();
  }
  int base_ = 0;
  std::filesystem::path dirs_[2];
  std::unique_ptr<vkfixture::RunningGame> servers_[2];
};

TEST_F(BrowserEndToEnd, LocalScanListsBothServersThenStatusRconAndConnect) {
  std::string out = Command("localservers");
  EXPECT_THAT(out, HasSubstr("Scanning for servers on the local network...\n"));
  // Eight datagrams of the 11 characters after the out-of-band mark, none with a terminator.
  EXPECT_EQ(vkfixture::CountOccurrences(out, "OOB Data->0.0.0.0: 15 bytes\n"), 8) << out;
  // Replies may come in after Command has returned, so the list is polled instead of read once.
  ASSERT_TRUE(RunUntil([] { return CL_GetServerCountForSource(AS_LOCAL) == 2; })) << out;
  // Eight packets over four consecutive ports make two for each port, so each server logs two
  // requests.
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(vkfixture::CountOccurrences(servers_[i]->Output(), " : getinfo\n"), 2) << servers_[i]->Output();

  CL_SetServerVisibility(-1, AS_LOCAL, 1);
  // Each call also moves the pinging on, so it has to be repeated between frames until it reports
  // nothing left to do.
  ASSERT_TRUE(RunUntil([] { return !CL_UpdateServerPings(AS_LOCAL); }, 1000));
  // The servers may answer in either order, so the names are compared as a set; one server listed
  // twice would leave a single name and fail.
  std::set<std::string> hosts;
  for (int i = 0; i < 2; ++i) {
    char info[MAX_INFO_STRING];
    CL_GetServerInfoString(AS_LOCAL, i, info, sizeof(info));
    hosts.insert(Info_ValueForKey(info, "hostname"));
    EXPECT_STREQ(Info_ValueForKey(info, "mapname"), "mp_demo") << info;
    EXPECT_STRNE(Info_ValueForKey(info, "gametype"), "") << info;
    EXPECT_STREQ(Info_ValueForKey(info, "clients"), "0") << info;
    EXPECT_GE(atoi(Info_ValueForKey(info, "ping")), 0) << info;
    EXPECT_GT(atoi(Info_ValueForKey(info, "sv_maxclients")), 0) << info;
  }
  EXPECT_EQ(hosts, (std::set<std::string>{"AlphaBox", "BravoBox"}));

  const std::string alpha = "127.0.0.1:" + std::to_string(base_);
  out = Command("serverstatus " + alpha);
  EXPECT_THAT(out, HasSubstr("Server settings:\n"));
  EXPECT_THAT(out, HasSubstr("AlphaBox"));
  EXPECT_THAT(out, HasSubstr("\nPlayers:\nnum: score: ping: name:\n"));

  // One character more makes 24, just over the limit; the next login uses exactly 23 and is
  // accepted.
  out = Command(std::string("rcon login ") + kPassword + "y");
  EXPECT_THAT(out, HasSubstr("rcon password must be 23 characters or less\n"));
  out = Command(std::string("rcon login ") + kPassword);
  Command("rcon host " + alpha);
  // The login's output is kept and the status reply added, so the password check below covers
  // both. The reply has to travel to the server and back, hence twice the usual frames.
  out += Command("rcon status", 120);
  EXPECT_THAT(out, HasSubstr("map: mp_demo")) << out;
  EXPECT_THAT(out, Not(HasSubstr(kPassword)));

  // The position in the list depends on which server answered first, so the first server is looked
  // up by address.
  int listed = -1;
  for (int i = 0; i < 2; ++i) {
    char address[64];
    CL_GetServerAddressForList(i, AS_LOCAL, address, sizeof(address));
    if (address == alpha) listed = i;
  }
  ASSERT_GE(listed, 0);
  Cbuf_AddText(0, ("connect " + alpha + "\n").c_str());
  // 3000 frames allow at least 15 seconds for connecting and loading the map.
  ASSERT_TRUE(RunUntil([] { return clientUIActives[0].connectionState == CLIENT_STATE_ACTIVE; }, 3000));
  EXPECT_TRUE(servers_[0]->WaitForOutput("Going from CS_FREE to CS_CONNECTED for Browser", 5000))
      << servers_[0]->Output();
}

}  // namespace
