#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client/client_public.h"
#include "database/database_public.h"
#include "fixtures/fs_fixture.h"
#include "host/host_public.h"

namespace {

// A small HTTP server on 127.0.0.1 with one route per case the download layer must survive.
class test_http_server_t {
 public:
  static constexpr const char *USER_PASS_BASE64 = "dXNlcjpwYSBzcyFA";  // "user:pa ss!@"

  test_http_server_t() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr *>(&addr), sizeof(addr));
    listen(listener_, 16);
    socklen_t len = sizeof(addr);
    getsockname(listener_, reinterpret_cast<sockaddr *>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    for (int i = 0; i < 200000; ++i) body_.push_back(static_cast<char>('a' + (i * 31) % 26));
    acceptor_ = std::thread([this] { AcceptLoop(); });
  }
  ~test_http_server_t() {
    stop_ = true;
    acceptor_.join();
    for (std::thread &t : workers_) t.join();
    close(listener_);
  }

  std::string Url(const char *path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  int Port() const { return port_; }
  const std::string &Body() const { return body_; }
  std::string Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }
  int SlowClosed() const { return slowClosed_; }

 private:
  void AcceptLoop() {
    while (!stop_) {
      pollfd pfd{listener_, POLLIN, 0};
      if (poll(&pfd, 1, 20) <= 0) continue;
      const int fd = accept(listener_, nullptr, nullptr);
      if (fd >= 0) workers_.emplace_back([this, fd] { Serve(fd); });
    }
  }

  static void Send(int fd, const std::string &text) {
    size_t sent = 0;
    while (sent < text.size()) {
      const ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += n;
    }
  }

  void Serve(int fd) {
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      pollfd pfd{fd, POLLIN, 0};
      if (poll(&pfd, 1, 2000) <= 0) break;
      const ssize_t n = recv(fd, buf, sizeof(buf), 0);
      if (n <= 0) break;
      request.append(buf, n);
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_ += request;
    }
    std::istringstream line(request);
    std::string method, path;
    line >> method >> path;
    if (path == "/file.bin") {
      Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body_.size()) + "\r\nConnection: close\r\n\r\n" +
                   body_);
    } else if (path == "/redirect") {
      Send(fd, "HTTP/1.1 302 Found\r\nLocation: /file.bin\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    } else if (path == "/slow") {
      Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n0123456789");
      // Stay silent until the client gives up (or the test ends).
      for (int i = 0; i < 500 && !stop_; ++i) {
        pollfd pfd{fd, POLLIN, 0};
        if (poll(&pfd, 1, 10) > 0 && recv(fd, buf, sizeof(buf), 0) <= 0) {
          ++slowClosed_;
          break;
        }
      }
    } else if (path == "/cut") {
      Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n" + body_.substr(0, 100));
    } else if (path == "/secret") {
      if (request.find(std::string("Authorization: Basic ") + USER_PASS_BASE64 + "\r\n") != std::string::npos)
        Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 6\r\nConnection: close\r\n\r\nsecret");
      else
        Send(fd, "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"files\"\r\nContent-Length: 4\r\n"
                 "Connection: close\r\n\r\nnope");
    } else {
      Send(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot found");
    }
    shutdown(fd, SHUT_RDWR);
    close(fd);
  }

  int listener_ = -1;
  int port_ = 0;
  std::string body_;
  std::atomic<bool> stop_{false};
  std::atomic<int> slowClosed_{0};
  std::thread acceptor_;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::string requests_;
};

std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool Exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Developer prints are gated by the engine's own "developer" dvar.
    com_developer = Dvar_RegisterInt("developer", 1, 0, 2, 0, "developer mode");
    dir_ = vkfixture::MakeTempDir("dl");
    DL_SetEventTimeout(DL_EVENT_TIMEOUT_MSEC);
  }
  void TearDown() override {
    DL_AbortDownload();
    std::string cmd = "rm -rf '" + dir_ + "'";
    if (system(cmd.c_str()) != 0) ADD_FAILURE() << "cleanup";
  }
  // Runs the loop to its end, bounded in time.
  int RunToEnd(int limitMs = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (std::chrono::steady_clock::now() < end) {
      const int result = DL_DownloadLoop();
      if (result != DL_LOOP_RUNNING) return result;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return -1;
  }
  void WriteGood(const std::string &path) { std::ofstream(path, std::ios::binary) << "good"; }

  test_http_server_t server_;
  std::string dir_;
};

TEST_F(DownloadTest, SuccessCreatesFoldersAndFillsTheFile) {
  const std::string target = dir_ + "/main/maps/file.bin";
  ASSERT_TRUE(DL_BeginDownload(target.c_str(), server_.Url("/file.bin").c_str()));
  EXPECT_TRUE(DL_IsInitialized());
  EXPECT_TRUE(DL_IsActive());
  EXPECT_EQ(RunToEnd(), DL_LOOP_DONE);
  EXPECT_FALSE(DL_IsActive());
  EXPECT_EQ(DL_GetStatus(), 200);
  EXPECT_EQ(ReadFile(target), server_.Body());
  EXPECT_EQ(cl_downloadCount, static_cast<int>(server_.Body().size()));
  EXPECT_FALSE(Exists(target + ".tmp"));
  EXPECT_NE(server_.Requests().find("User-Agent: ZQ_DOWNLOAD/1.0"), std::string::npos);
}

TEST_F(DownloadTest, FailuresLeaveTheGoodFileInPlace) {
  struct {
    const char *path;
    int status;
    int timeoutMs;
  } cases[] = {
      {"/missing", -404, DL_EVENT_TIMEOUT_MSEC},
      {"/cut", DL_STATUS_ERROR, DL_EVENT_TIMEOUT_MSEC},
      {"/slow", DL_STATUS_TIMEOUT, 300},
  };
  for (const auto &c : cases) {
    const std::string target = dir_ + "/good.bin";
    WriteGood(target);
    DL_SetEventTimeout(c.timeoutMs);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(DL_BeginDownload(target.c_str(), server_.Url(c.path).c_str())) << c.path;
    EXPECT_EQ(RunToEnd(), DL_LOOP_FAILED) << c.path;
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(DL_GetStatus(), c.status) << c.path;
    EXPECT_NE(out.find("DL_DownloadLoop: request terminated with failure status " + std::to_string(c.status)),
              std::string::npos)
        << out;
    EXPECT_EQ(ReadFile(target), "good") << c.path;
    EXPECT_FALSE(Exists(target + ".tmp")) << c.path;
  }
}

TEST_F(DownloadTest, RedirectIsFollowed) {
  const std::string target = dir_ + "/redirected.bin";
  ASSERT_TRUE(DL_BeginDownload(target.c_str(), server_.Url("/redirect").c_str()));
  EXPECT_EQ(RunToEnd(), DL_LOOP_DONE);
  EXPECT_EQ(ReadFile(target), server_.Body());
}

TEST_F(DownloadTest, BasicCredentialsFromTheUrlAreSentAndNeverPrinted) {
  const std::string target = dir_ + "/secret.txt";
  const std::string url = "http://user:pa%20ss%21%40@127.0.0.1:" + std::to_string(server_.Port()) + "/secret";
  testing::internal::CaptureStdout();
  ASSERT_TRUE(DL_BeginDownload(target.c_str(), url.c_str()));
  EXPECT_EQ(RunToEnd(), DL_LOOP_DONE);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(ReadFile(target), "secret");
  EXPECT_NE(out.find("with Basic credentials"), std::string::npos) << out;
  EXPECT_EQ(out.find("pa ss"), std::string::npos) << out;
  EXPECT_EQ(out.find("pa%20ss"), std::string::npos) << out;
  EXPECT_EQ(out.find("user"), std::string::npos) << out;

  // A wrong password is a prompt for a login: the download stops.
  const std::string wrong = "http://user:bad@127.0.0.1:" + std::to_string(server_.Port()) + "/secret";
  const std::string other = dir_ + "/other.txt";
  testing::internal::CaptureStdout();
  ASSERT_TRUE(DL_BeginDownload(other.c_str(), wrong.c_str()));
  EXPECT_EQ(RunToEnd(), DL_LOOP_FAILED);
  out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Aborting, libwww prompt message id: 401 (prompted for a login/password?)"), std::string::npos)
      << out;
  EXPECT_EQ(out.find("bad"), std::string::npos) << out;
  EXPECT_FALSE(Exists(other));
}

TEST_F(DownloadTest, ExistingTargetIsReplacedAfterTheConfirmation) {
  const std::string target = dir_ + "/file.bin";
  WriteGood(target);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(DL_BeginDownload(target.c_str(), server_.Url("/file.bin").c_str()));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Replace existing download target file\n"), std::string::npos);
  EXPECT_EQ(RunToEnd(), DL_LOOP_DONE);
  EXPECT_EQ(ReadFile(target), server_.Body());
}

TEST_F(DownloadTest, StartingWhileActiveAbortsTheFirst) {
  const std::string first = dir_ + "/slow.bin";
  const std::string second = dir_ + "/file.bin";
  ASSERT_TRUE(DL_BeginDownload(first.c_str(), server_.Url("/slow").c_str()));
  for (int i = 0; i < 50; ++i) {
    DL_DownloadLoop();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_TRUE(Exists(first + ".tmp"));
  ASSERT_TRUE(DL_BeginDownload(second.c_str(), server_.Url("/file.bin").c_str()));
  EXPECT_FALSE(Exists(first + ".tmp"));
  EXPECT_EQ(RunToEnd(), DL_LOOP_DONE);
  EXPECT_FALSE(Exists(first));
  EXPECT_EQ(ReadFile(second), server_.Body());
  for (int i = 0; i < 200 && !server_.SlowClosed(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(server_.SlowClosed(), 1);  // the first connection was dropped
}

TEST_F(DownloadTest, AbortAndRefusedStarts) {
  const std::string target = dir_ + "/slow.bin";
  ASSERT_TRUE(DL_BeginDownload(target.c_str(), server_.Url("/slow").c_str()));
  DL_DownloadLoop();
  DL_AbortDownload();
  EXPECT_FALSE(DL_IsActive());
  EXPECT_FALSE(Exists(target + ".tmp"));
  EXPECT_FALSE(Exists(target));

  testing::internal::CaptureStdout();
  EXPECT_FALSE(DL_BeginDownload("", server_.Url("/file.bin").c_str()));
  EXPECT_FALSE(DL_BeginDownload(target.c_str(), ""));
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Empty download URL or empty local file name\n"),
            std::string::npos);

  // A path that climbs out of its folder is refused by the file system's rules: a failed start that
  // releases the library.
  const std::string climbing = dir_ + "/main/../../escape.bin";
  testing::internal::CaptureStdout();
  EXPECT_FALSE(DL_BeginDownload(climbing.c_str(), server_.Url("/file.bin").c_str()));
  EXPECT_NE(testing::internal::GetCapturedStdout().find("HTLoadToFile failed\n"), std::string::npos);
  EXPECT_FALSE(DL_IsInitialized());
  EXPECT_FALSE(Exists(dir_ + "/../escape.bin"));
  EXPECT_FALSE(Exists(climbing + ".tmp"));

  // The next download sets the library up again.
  testing::internal::CaptureStdout();
  ASSERT_TRUE(DL_BeginDownload((dir_ + "/again.bin").c_str(), server_.Url("/file.bin").c_str()));
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Client download subsystem initialized\n"), std::string::npos);
  EXPECT_EQ(RunToEnd(), DL_LOOP_DONE);
  DL_Shutdown();
  EXPECT_FALSE(DL_IsInitialized());
}

}  // namespace
