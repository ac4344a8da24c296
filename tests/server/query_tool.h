#pragma once
// The standard server query tool (Debian's qstat) as an administrator runs it against a local
// server: finding the program, the query type of this protocol and the rules-and-players listing.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/child_process.h"
#include "fixtures/net_fixture.h"

namespace vkfixture {

inline std::string RunCommand(const std::string &command) {
  std::string out;
  if (FILE *pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

// The tool's program: Debian's package installs it under a name of its own, so it is taken from
// the package's file list; elsewhere it is "qstat" on the path.
inline std::string FindQueryTool() {
  std::stringstream listed(RunCommand("dpkg -L qstat 2>/dev/null"));
  for (std::string line; std::getline(listed, line);)
    if (line.find("/bin/") != std::string::npos && access(line.c_str(), X_OK) == 0 &&
        std::filesystem::is_regular_file(line))
      return line;
  const char *path = getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::filesystem::path tool = std::filesystem::path(dir) / "qstat";
    if (access(tool.c_str(), X_OK) == 0) return tool.string();
  }
  return "";
}

// The tool's query types that open with this protocol's connectionless "getinfo" or "getstatus", in
// the order of its help: every type it lists is pointed at a socket of the test's own, and the
// first datagram of each is read.
inline std::vector<std::string> FindStatusQueryTypes(const std::string &tool) {
  std::vector<std::string> types;
  std::stringstream help(RunCommand(tool + " -h 2>&1"));
  bool inTypes = false;
  for (std::string line; std::getline(help, line);) {
    if (!inTypes) {
      inTypes = line.rfind("Game query options:", 0) == 0;
      continue;
    }
    if (line.find_first_not_of(" \t") == std::string::npos) break;
    const size_t dash = line.find_first_not_of(' ');
    if (dash == std::string::npos || line[dash] != '-') continue;
    types.push_back(line.substr(dash, line.find(' ', dash) - dash));
  }
  struct Probe {
    std::string type;
    std::unique_ptr<vkfixture::QuerySocket> socket;
    pid_t pid;
  };
  std::vector<Probe> probes;
  for (const std::string &type : types) {
    auto socket = std::make_unique<vkfixture::QuerySocket>();
    const std::string address = "127.0.0.1:" + std::to_string(socket->Port());
    const vkfixture::ChildTie tie;
    const pid_t pid = fork();
    if (pid == 0) {
      tie.InChild();
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 1);
      dup2(null, 2);
      execl(tool.c_str(), tool.c_str(), "-timeout", "3", type.c_str(), address.c_str(), static_cast<char *>(nullptr));
      _exit(127);
    }
    probes.push_back({type, std::move(socket), pid});
  }
  // Every probe sends at once; a second look takes those a loaded machine started late.
  std::vector<std::string> found;
  std::vector<bool> heard(probes.size());
  for (int look = 0; look < 2; ++look) {
    usleep(1500 * 1000);
    for (size_t i = 0; i < probes.size(); ++i) {
      if (heard[i]) continue;
      const std::string request = probes[i].socket->Receive(0);
      heard[i] = !request.empty();
      if (request == "getstatus" || request.rfind("getinfo", 0) == 0) found.push_back(probes[i].type);
    }
  }
  for (Probe &probe : probes) {
    kill(probe.pid, SIGKILL);
    waitpid(probe.pid, nullptr, 0);
  }
  return found;
}

inline std::vector<std::string> Split(const std::string &text, char sep) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, sep)) parts.push_back(part);
  return parts;
}

// The tool's rules-and-players output for the server. The type for this protocol: of those asking
// this way, the first that reads its rules under this protocol's own key names. The runs are spaced
// so that the server's reply budget for one host answers each.
inline std::string QueryRulesAndPlayers(const std::string &tool, int port) {
  std::string out;
  for (const std::string &type : FindStatusQueryTypes(tool)) {
    usleep(300 * 1000);
    out = RunCommand(tool + " " + type + " 127.0.0.1:" + std::to_string(port) + " -R -P -timeout 3 -raw '|' 2>&1");
    if (out.find("|gametype=dm|") != std::string::npos || out.find("\ngametype=dm|") != std::string::npos) break;
  }
  return out;
}

}  // namespace vkfixture
