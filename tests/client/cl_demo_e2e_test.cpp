// A real client records 10 s of a game with bots on a dedicated server; a second client plays the
// file back, then runs it as a timed demo.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/fs_fixture.h"
#include "fixtures/join_fixture.h"
#include "fixtures/net_fixture.h"

using ::testing::HasSubstr;

namespace {

int32_t ReadInt32(const std::string &data, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(data[at + i])) << (8 * i);
  return static_cast<int32_t>(v);
}

// The parse trace of each snapshot in the text: the numbered lines of its message (player state,
// entities, clients with their fields), then its "snapshot:" line without the ping, which differs in
// playback.
std::vector<std::string> SnapshotTraces(const std::string &text) {
  static const std::regex numbered(R"(^\s*\d+:.*)");
  static const std::regex snapshot(R"(   snapshot:(\d+)  delta:(-?\d+)  ping:)");
  std::vector<std::string> traces;
  std::string current;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_search(line, m, snapshot)) {
      // The client fields end without a line break: the snapshot line follows them.
      traces.push_back(current + m.prefix().str() + "\nsnapshot " + m[1].str() + " delta " + m[2].str());
      current.clear();
    } else if (line.find("------------------") != std::string::npos) {
      current.clear();
    } else if (std::regex_match(line, numbered)) {
      current += line + "\n";
    }
  }
  return traces;
}

class DemoEndToEnd : public vkfixture::ServerAndClientTest {
 protected:
  DemoEndToEnd() : ServerAndClientTest("vk_cl_demo") {}
  std::string ClientArgs(const std::string &extra) {
    return "+set useFastFile 0 +set developer 1 +set com_startupIntroPlayed 1 +set fs_localAppData " +
           (clientDir_ / "appdata").string() + " " + extra;
  }
};

TEST_F(DemoEndToEnd, ARecordedGamePlaysBackWithTheSameSnapshotsAndAsATimedDemo) {
  ASSERT_TRUE(StartDemoServer("+set demo_bots 2 +set sv_maxclients 8")) << server_->Output();
  client_ = std::make_unique<vkfixture::RunningGame>(
      VK_GAME_BINARY, clientDir_,
      ClientArgs("+set name Recorder +connect 127.0.0.1:" + std::to_string(server_->port())),
      vkfixture::RunningGame::Role::Client);
  ASSERT_TRUE(WaitForState(10)) << client_->Output();
  client_->Console("set cl_shownet 3");
  usleep(200 * 1000);
  client_->Console("record e2e");
  ASSERT_TRUE(client_->WaitForOutput("recording to demos/e2e.dm_6.\n", 5000)) << client_->Output();
  const size_t recordAt = client_->Output().find("recording to demos/e2e.dm_6.\n");
  sleep(10);
  client_->Console("stoprecord");
  ASSERT_TRUE(client_->WaitForOutput("Stopped demo.\n", 5000)) << client_->Output();
  client_->Console("set cl_shownet 0");
  const std::string recorderOut = client_->Output();
  const size_t stopAt = recorderOut.find("Stopped demo.\n", recordAt);
  EXPECT_EQ(client_->Quit(), 0);

  // The file: the built game state, the 256 rows, rows and messages, the end record.
  const std::string file =
      vkfixture::ReadWholeFile((clientDir_ / "appdata" / "players" / "demos" / "e2e.dm_6").string());
  ASSERT_GT(file.size(), 9u + 256 * 53);
  ASSERT_EQ(file[0], 0);
  size_t at = 9 + static_cast<size_t>(ReadInt32(file, 5));
  for (int i = 0; i < 256; ++i, at += 53) {
    ASSERT_EQ(file[at], 1) << i;
    ASSERT_EQ(ReadInt32(file, at + 1), i);
  }
  int messages = 0, lastSequence = -1;
  while (at + 9 <= file.size() && !(file[at] == 0 && ReadInt32(file, at + 5) == -1)) {
    if (file[at] == 1) {
      at += 53;
      continue;
    }
    ASSERT_EQ(file[at], 0) << at;
    const int sequence = ReadInt32(file, at + 1);
    EXPECT_GT(sequence, lastSequence);
    lastSequence = sequence;
    ++messages;
    at += 9 + static_cast<size_t>(ReadInt32(file, at + 5));
  }
  ASSERT_EQ(file.size() - at, 9u) << "the end record closes the file";
  EXPECT_EQ(ReadInt32(file, at + 1), -1);

  // The recorder's snapshots from the first full one after the start of recording.
  std::vector<std::string> recorded = SnapshotTraces(recorderOut.substr(recordAt, stopAt - recordAt));
  while (!recorded.empty() && recorded.front().find(" delta -1") == std::string::npos) recorded.erase(recorded.begin());
  ASSERT_FALSE(recorded.empty()) << recorderOut.substr(recordAt);
  EXPECT_GE(messages, static_cast<int>(recorded.size()));

  // A second client, with the same per-user folder, plays it.
  const std::filesystem::path viewerDir = clientDir_ / "viewer";
  vkfixture::CopyBaseArchives(viewerDir);
  client_ = std::make_unique<vkfixture::RunningGame>(VK_GAME_BINARY, viewerDir, ClientArgs("+set cl_shownet 3"),
                                                     vkfixture::RunningGame::Role::Client);
  ASSERT_TRUE(client_->WaitForOutput("----- Client Initialization Complete -----", 30000)) << client_->Output();
  client_->Console("demo e2e");
  ASSERT_TRUE(client_->WaitForOutput("Demo is over", 60000)) << client_->Output();
  const std::string played = client_->Output();
  const std::vector<std::string> playback = SnapshotTraces(played.substr(played.find("CL_InitCGame")));
  ASSERT_EQ(playback.size(), recorded.size());
  for (size_t i = 0; i < recorded.size(); ++i) ASSERT_EQ(playback[i], recorded[i]) << "snapshot " << i;

  client_->Console("set cl_shownet 0");
  client_->Console("timedemo e2e.dm_6");
  const std::regex results(R"((\d+) frames, (\d+\.\d) seconds: (\d+\.\d) fps\n)");
  std::smatch m;
  std::string out;
  for (int i = 0; i < 600; ++i) {
    out = client_->Output().substr(played.size());
    if (std::regex_search(out, m, results)) break;
    usleep(100 * 1000);
  }
  ASSERT_TRUE(std::regex_search(out, m, results)) << out;
  const int frames = std::stoi(m[1].str());
  // The timed run shows the recording 50 ms of game time a frame, however long a frame took.
  const std::filesystem::path resultsDir = viewerDir / "main" / "demos";
  std::string csv;
  for (const auto &entry : std::filesystem::directory_iterator(resultsDir))
    if (entry.path().filename().string().rfind("timedemo_mp_demo_mode_", 0) == 0)
      csv = vkfixture::ReadWholeFile(entry.path().string());
  int lines = 0;
  for (char c : csv) lines += c == '\n';
  EXPECT_EQ(lines, frames - 1) << csv;
  EXPECT_EQ(client_->Quit(), 0);
}

}  // namespace
