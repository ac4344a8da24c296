#pragma once
// A dedicated vkgame on the demo map from the loose content, in a folder of its own, with helpers
// to read its info strings.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/game_folder.h"
#include "fixtures/net_fixture.h"

namespace vkfixture {

// The keys of an info string in their order.
inline std::vector<std::string> InfoKeys(const std::string &info) {
  std::vector<std::string> keys;
  size_t at = 0;
  while (at < info.size() && info[at] == '\\') {
    const size_t end = info.find('\\', at + 1);
    keys.push_back(info.substr(at + 1, end - at - 1));
    const size_t next = info.find('\\', end + 1);
    at = next == std::string::npos ? info.size() : next;
  }
  return keys;
}

inline std::string InfoValue(const std::string &info, const std::string &key) {
  const std::string needle = "\\" + key + "\\";
  size_t at = info.find(needle);
  if (at == std::string::npos) return "<none>";
  at += needle.size();
  return info.substr(at, info.find_first_of("\\\n", at) - at);
}

}  // namespace vkfixture

class ServerQueries : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("vk_sv_status_" + std::to_string(getpid()));
    vkfixture::CopyBaseArchives(dir_);
  }
  // The server stops before its folder goes: it writes there until it ends.
  void TearDown() override {
    game_.reset();
    std::filesystem::remove_all(dir_);
  }
  // Starts a dedicated LAN server on the demo map and waits until it answers a status query.
  void StartServer(const std::string &extra = "") {
    game_ = std::make_unique<vkfixture::RunningGame>(
        VK_GAME_BINARY, dir_,
        "+set dedicated 1 +set useFastFile 0 +set sv_hostname Queried +set g_password hunter2 " + extra +
            " +map mp_demo");
    ASSERT_TRUE(game_->WaitForOutput("Server: mp_demo\n", 20000)) << game_->Output();
  }
  // Repeats the request until the server, still starting its frames, answers (about 10 s at most).
  std::string FirstReply(vkfixture::QuerySocket &query, const std::string &request) {
    std::string reply;
    int sent = 0;
    for (; sent < 50 && reply.empty(); ++sent) {
      query.Send(game_->port(), request);
      reply = query.Receive(200);
    }
    // A server still starting answers the repeats late, all at once: take those replies now, so
    // that the case's next read is not one of them.
    if (sent > 1)
      while (!query.Receive(300).empty()) {
      }
    return reply;
  }
  // Waits until the n-th map start (1-based) has ended: console lines sent during one are lost.
  bool WaitForMapStart(int n, int timeoutMs = 20000) {
    for (int waited = 0; vkfixture::MapStartEnd(game_->Output(), n) == std::string::npos; waited += 20) {
      if (waited >= timeoutMs) return false;
      usleep(20000);
    }
    return true;
  }
  std::filesystem::path dir_;
  std::unique_ptr<vkfixture::RunningGame> game_;
};
