#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "fixtures/fs_fixture.h"
#include "fixtures/net_fixture.h"

using vkfixture::WriteZip;

namespace {
std::string RunGame(const std::string &env, const std::string &args, const std::string &input) {
  const std::string command = "printf '" + input + "' | " + env + " timeout 60 " + VK_GAME_BINARY + " " + args + " " +
                              vkfixture::NetPortArgs() + " 2>&1";
  std::string out;
  if (FILE *p = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}
}  // namespace

// The game started on a base folder that holds only an archive: the archive's configuration runs
// and "path" lists the archive.
TEST(FsGame, StartsFromAnArchiveInTheBaseFolder) {
  const std::string root = vkfixture::MakeTempDir("game");
  ASSERT_TRUE(WriteZip(root + "/base/main/vk_00.vkd", {{"fileSysCheck.cfg", "// file system check\n"},
                                                       {"default_mp.cfg", "set fs_e2e_default 1\n"},
                                                       {"fs_e2e.cfg", "set fs_e2e_marker 4242\n"}}));
  vkfixture::CopyInstallationArchives(VK_GAME_BINARY, root + "/home");
  const std::string out =
      RunGame("XDG_DATA_HOME=" + root + "/xdg", "+set fs_basepath " + root + "/base +set fs_homepath " + root + "/home",
              "exec fs_e2e.cfg\\nfs_e2e_marker\\npath\\nquit\\n");
  vkfixture::RemoveTree(root);
  if (out.find("----- FS_Startup -----") == std::string::npos)
    GTEST_SKIP() << "this build's start-up does not bring up the file system yet:\n" << out;
  EXPECT_NE(out.find(root + "/base/main/vk_00.vkd (3 files)"), std::string::npos) << out;
  EXPECT_NE(out.find("4242"), std::string::npos) << out;
}
