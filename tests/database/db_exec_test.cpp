// `exec` takes a configuration from the localized start-up zone before the disk.
#include <cstdlib>
#include <string>

#include "fixtures/db_fixture.h"
#include "fixtures/fs_fixture.h"

using zonewriter::ZoneWriter;

namespace {
// Static storage, because the command is registered by address once and stays registered across
// tests.
cmd_function_s g_markCmd;
int g_mark;
// Each configuration passes its own number, so g_mark tells which copy ran: "t_mark 7" leaves 7.
void Mark() { g_mark = atoi(Cmd_GetArg(1)); }

std::string Exec(const std::string &line) {
  static char buffer[8192];
  // Static, so that the lambda below can use it without a capture. Callers get a copy, which the
  // next call does not clear.
  static std::string captured;
  captured.clear();
  Com_BeginRedirect(buffer, sizeof(buffer), [](char *text) { captured += text; });
  Cmd_ExecuteSingleCommand(0, 0, line.c_str());
  Com_EndRedirect();
  return captured;
}
}  // namespace

class ExecFromZoneTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    if (!Cmd_FindCommand("exec")) Cmd_Init();
    Dvar_RegisterBool("useFastFile", true, 0, "test");
    Dvar_SetBoolByName("useFastFile", true);
    if (!Cmd_FindCommand("t_mark")) Cmd_AddCommand("t_mark", Mark, &g_markCmd);
    // No configuration here passes 0, so a mark left by an earlier test cannot make a check pass.
    g_mark = 0;
  }
  void TearDown() override {
    Dvar_SetBoolByName("useFastFile", true);
    DatabaseTest::TearDown();
  }

  // Not part of SetUp, because one test needs the zone to be absent. The load is synced before the
  // check that the zone is there.
  void LoadStartupZone() {
    ZoneWriter w;
    w.AddRawFile("ffexec.cfg", "t_mark 7\n");
    w.AddRawFile("config_mp.cfg", "t_mark 9\n");
    WriteZone("localized_code_post_gfx_mp", w.Build());
    const xzone_info_t info{"localized_code_post_gfx_mp", 16, 0};
    DB_LoadZones(&info, 1, true);
    DB_SyncXAssets();
    ASSERT_TRUE(DB_IsZoneLoaded("localized_code_post_gfx_mp"));
  }
};

TEST_F(ExecFromZoneTest, RawFileOfTheStartupZoneRunsBeforeTheDisk) {
  LoadStartupZone();
  vkfixture::FsSandbox sandbox;
  sandbox.WriteBaseArchive();
  sandbox.Start();
  // The disk copies carry other numbers than the zone's: 3 against 7 here, 4 against 9 below.
  vkfixture::WriteFile(sandbox.base + "/main/ffexec.cfg", "t_mark 3\n");
  vkfixture::WriteFile(sandbox.base + "/main/config_mp.cfg", "t_mark 4\n");

  EXPECT_EQ(Exec("exec ffexec"), "execing ffexec.cfg from fastfile\n");
  EXPECT_EQ(g_mark, 7);

  // The profile's configuration is read from the disk only, whatever its folder or case.
  EXPECT_EQ(Exec("exec config_mp.cfg"), "execing config_mp.cfg from disk\n");
  EXPECT_EQ(g_mark, 4);
  vkfixture::WriteFile(sandbox.base + "/main/players/CONFIG_MP.CFG", "t_mark 5\n");
  EXPECT_EQ(Exec("exec players/CONFIG_MP.CFG"), "execing players/CONFIG_MP.CFG from disk\n");
  EXPECT_EQ(g_mark, 5);

  // A name the zone lacks falls back to the disk, without a missing-asset complaint.
  vkfixture::WriteFile(sandbox.base + "/main/onlydisk.cfg", "t_mark 6\n");
  EXPECT_EQ(Exec("exec onlydisk"), "execing onlydisk.cfg from disk\n");
  EXPECT_EQ(g_mark, 6);

  // With fast files off the disk copy runs.
  Dvar_SetBoolByName("useFastFile", false);
  // The zone is still loaded, so the dvar alone makes the difference between 7 and 3.
  EXPECT_EQ(Exec("exec ffexec"), "execing ffexec.cfg from disk\n");
  EXPECT_EQ(g_mark, 3);
  sandbox.Stop();
}

// SetUp leaves useFastFile on, so the absent zone is what sends exec to the disk.
TEST_F(ExecFromZoneTest, WithoutTheStartupZoneOnlyTheDiskIsTried) {
  vkfixture::FsSandbox sandbox;
  sandbox.WriteBaseArchive();
  sandbox.Start();
  vkfixture::WriteFile(sandbox.base + "/main/ffexec.cfg", "t_mark 3\n");
  EXPECT_EQ(Exec("exec ffexec"), "execing ffexec.cfg from disk\n");
  EXPECT_EQ(g_mark, 3);
  // The complaint shows the name as typed, without the added .cfg.
  EXPECT_NE(Exec("exec nowhere").find("couldn't exec nowhere\n"), std::string::npos);
  sandbox.Stop();
}
