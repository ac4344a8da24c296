// A standard server query tool reads a dedicated server on the demo map over UDP.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "server/dedicated_server_fixture.h"

using ::testing::Contains;
using ::testing::StartsWith;

namespace {

// Debian installs qstat as "quakestat"; other systems keep its own name.
std::string FindQueryTool() {
  const char *path = getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    for (const char *name : {"quakestat", "qstat"}) {
      const std::filesystem::path tool = std::filesystem::path(dir) / name;
      if (std::filesystem::exists(tool)) return tool.string();
    }
  return "";
}

std::vector<std::string> Split(const std::string &text, char sep) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, sep)) parts.push_back(part);
  return parts;
}

std::string RunCommand(const std::string &command) {
  std::string out;
  if (FILE *pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

TEST_F(ServerQueries, TheQueryToolReadsHostMapGameTypeAndNoPlayers) {
  const std::string tool = FindQueryTool();
  if (tool.empty()) GTEST_SKIP() << "qstat is not installed (scripts/setup installs Debian's qstat)";
  StartServer();
  vkfixture::QuerySocket query;
  ASSERT_THAT(FirstReply(query, "getinfo up"), StartsWith("infoResponse\n")) << game_->Output();
  // qstat's query type for this protocol (getinfo and getstatus, answered without a challenge).
  const char *queryType = "-q3s";
  const std::string out = RunCommand(tool + " " + queryType + " 127.0.0.1:" + std::to_string(game_->port()) +
                                     " -R -P -timeout 3 -raw '|' 2>&1");
  const std::vector<std::string> lines = Split(out, '\n');
  ASSERT_GE(lines.size(), 2u) << out;
  // The server line: type, address, host name, map, most players, players, ping, retries.
  const std::vector<std::string> server = Split(lines[0], '|');
  ASSERT_GE(server.size(), 6u) << out;
  EXPECT_EQ(server[1], "127.0.0.1:" + std::to_string(game_->port()));
  EXPECT_EQ(server[2], "Queried");
  EXPECT_EQ(server[3], "mp_demo");
  EXPECT_EQ(server[5], "0") << "no players";
  EXPECT_THAT(Split(lines[1], '|'), Contains("gametype=dm")) << out;
  // No player lines follow the rules.
  for (size_t i = 2; i < lines.size(); ++i) EXPECT_EQ(lines[i], "") << out;
}

}  // namespace
