#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client/client_public.h"
#include "database/database_public.h"
#include "fixtures/fs_fixture.h"
#include "fixtures/http_server.h"
#include "host/host_public.h"

namespace {

using test_http_server_t = vkfixture::HttpServer;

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
    // Developer prints are gated by the engine's own "developer" dvar, which an earlier case of the
    // process may have made and left at 0 (a registration keeps the value it finds).
    com_developer = Dvar_RegisterInt("developer", 1, 0, 2, 0, "developer mode");
    Dvar_SetInt(com_developer, 1);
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

TEST_F(DownloadTest, LocalAddressesRefusedReachNoServerByNumberOrName) {
  // The server runs on the loopback: refused, no request reaches it, by its number or by a name.
  const std::string port = server_.Url("").substr(strlen("http://127.0.0.1"));
  const std::string urls[] = {server_.Url("/file.bin"), "http://localhost" + port + "/file.bin"};
  DL_SetLocalAddressesAllowed(false);
  for (const std::string &url : urls) {
    SCOPED_TRACE(url);
    const std::string target = dir_ + "/refused.bin";
    ASSERT_TRUE(DL_BeginDownload(target.c_str(), url.c_str()));
    EXPECT_EQ(RunToEnd(), DL_LOOP_FAILED);
    EXPECT_FALSE(Exists(target));
    EXPECT_FALSE(Exists(target + ".tmp"));
  }
  EXPECT_EQ(server_.Requests(), "");
  DL_SetLocalAddressesAllowed(true);
  const std::string target = dir_ + "/allowed.bin";
  ASSERT_TRUE(DL_BeginDownload(target.c_str(), urls[1].c_str()));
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
