/*
 * Runs the benchmark interface against a harness plugin that lives in the test process. A test
 * queues commands and option changes, the code under test pulls them through a callback table, and
 * what it publishes or reports is recorded as strings to compare. The plugin object belongs to the
 * fixture; a global pointer leads the init function to it, and the callbacks then get it back as
 * their context. Options are read from and written to the active profile's configuration file, so
 * a test must write a profile before reading or applying can succeed.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "database/database_public.h"
#include "fixtures/fs_fixture.h"
#include "sys/sys_benchmark.h"
#include "sys/sys_benchmark_sdk.h"

namespace {

// A harness plugin linked into the test: scripted commands and changes, recorded calls.
struct test_plugin_t {
  // 0.6 is the lowest version that is accepted; a test that wants a refusal lowers the minor
  // number before init.
  int versionMajor = 0, versionMinor = 6;
  std::string options;
  std::deque<oa_command_t> commands;
  std::deque<std::pair<std::string, oa_value_t>> changes;
  // A deque keeps its elements in place when more are pushed, so the pointers that ChangeText
  // stores in `changes` stay valid. A vector would move the strings as it grows.
  std::deque<std::string> changeTexts;  // storage of text values
  std::vector<std::string> published;   // "name type [listValue] [min-max]"
  std::vector<std::string> reported;    // "name=value"
  std::vector<std::string> benchmarks;
  int released = 0;

  void Command(int type, const char *name = "") {
    oa_command_t c{};
    c.type = type;
    snprintf(c.benchmarkName, sizeof(c.benchmarkName), "%s", name);
    commands.push_back(c);
  }
  // The queued value carries no type, and the callback hands out type 0, so the applying code has
  // to know the type from the option's name.
  void ChangeBool(const char *name, bool on) {
    oa_value_t v{};
    v.enabled = on;
    changes.push_back({name, v});
  }
  void ChangeText(const char *name, const char *text) {
    changeTexts.push_back(text);
    oa_value_t v{};
    v.text = changeTexts.back().c_str();
    changes.push_back({name, v});
  }
  void ChangeInt(const char *name, int value) {
    oa_value_t v{};
    v.integer = value;
    changes.push_back({name, v});
  }
};

test_plugin_t *g_test;
// The changed option's name goes out as a bare pointer while its queue entry is popped at once;
// this copy keeps the pointer valid until the next change is asked for.
std::string g_changedName;

// The entries are matched to the callbacks by position, so their order must stay that of
// oa_plugin_ops_t. The lambdas capture nothing, as they must to become function pointers, and
// reach the plugin through ctx.
const oa_plugin_ops_t kTestOps = {
    [](void *ctx, oa_command_t *command) {
      auto *p = static_cast<test_plugin_t *>(ctx);
      // A script that has run out answers with exit, so a command loop in a test always comes to
      // an end.
      if (p->commands.empty()) {
        command->type = OA_CMD_EXIT;
        return;
      }
      *command = p->commands.front();
      p->commands.pop_front();
    },
    [](void *ctx, const oa_option_desc_t *o) {
      std::string s = std::string(o->name) + " " + std::to_string(o->type);
      // An enumeration is published once for each of its values, so the value is part of the
      // record, as in "r_mode 4 640x480".
      if (o->type == OA_TYPE_ENUM) s += std::string(" ") + o->listValue;
      if (o->type == OA_TYPE_INT) s += " " + std::to_string(o->intMin) + "-" + std::to_string(o->intMax);
      static_cast<test_plugin_t *>(ctx)->published.push_back(s);
    },
    [](void *ctx, const char *name, int type, const oa_value_t *v) {
      std::string value;
      switch (type) {
        case OA_TYPE_BOOL:
          value = v->enabled ? "on" : "off";
          break;
        case OA_TYPE_INT:
          value = std::to_string(v->integer);
          break;
        default:
          value = v->text;
          break;
      }
      static_cast<test_plugin_t *>(ctx)->reported.push_back(std::string(name) + "=" + value);
    },
    [](void *ctx, oa_changed_option_t *option) {
      auto *p = static_cast<test_plugin_t *>(ctx);
      // False tells the caller that there are no more changes.
      if (p->changes.empty()) return false;
      g_changedName = p->changes.front().first;
      option->name = g_changedName.c_str();
      option->type = 0;
      // A text value still points into changeTexts, which is not popped here, so it outlives this
      // entry.
      option->value = p->changes.front().second;
      p->changes.pop_front();
      return true;
    },
    [](void *ctx, const char *name) { static_cast<test_plugin_t *>(ctx)->benchmarks.push_back(name); },
    [](void *ctx) { ++static_cast<test_plugin_t *>(ctx)->released; },
};

// Needs g_test to be set already. It accepts whatever version the test chose, so a refusal for the
// version comes from the caller.
bool TestPluginInit(const char *options, oa_plugin_t *plugin) {
  g_test->options = options;
  plugin->versionMajor = g_test->versionMajor;
  plugin->versionMinor = g_test->versionMinor;
  plugin->ops = &kTestOps;
  plugin->context = g_test;
  return true;
}

// Binary mode keeps line ends as they are in the file; a file that cannot be opened reads as
// empty.
std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class BenchmarkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = vkfixture::MakeTempDir("oa");
    // Set before the data folder is asked for, so that the profiles end up in the temporary folder
    // and not in the user's own.
    setenv("XDG_DATA_HOME", dir_.c_str(), 1);
    char folder[256];
    FS_GetUserDataFolder(FS_FOLDER_LOCAL_APPDATA, folder);
    profiles_ = std::string(folder) + "/players/profiles";
    ASSERT_EQ(system(("mkdir -p '" + profiles_ + "/ace' '" + dir_ + "/cwd'").c_str()), 0);
    // The zone folder is looked for relative to the working directory, so each test gets an empty
    // one.
    ASSERT_EQ(chdir((dir_ + "/cwd").c_str()), 0);
    g_test = &plugin_;
    OA_ClearInProcessPlugins();
    // The path has a space on purpose: the tests reach it both quoted and with %20.
    OA_RegisterInProcessPlugin("/opt/bench harness/oa.so", TestPluginInit);
  }
  void TearDown() override {
    // The plugin is a member of the fixture, so the interface must let go of it before the fixture
    // is destroyed.
    oaShutdown();
    if (chdir("/") != 0) ADD_FAILURE();
    if (system(("rm -rf '" + dir_ + "'").c_str()) != 0) ADD_FAILURE();
  }
  // active.txt names the profile in use. Both streams are temporaries, so the files are closed
  // when each statement ends.
  void WriteProfile(const std::string &config) {
    std::ofstream(profiles_ + "/active.txt") << "ace";
    std::ofstream(profiles_ + "/ace/config_mp.cfg", std::ios::binary) << config;
  }
  std::string Config() { return ReadFile(profiles_ + "/ace/config_mp.cfg"); }

  test_plugin_t plugin_;
  std::string dir_, profiles_;
};

TEST_F(BenchmarkTest, WithoutTheSwitchNothingRuns) {
  // Starts with junk to show that the text is emptied even when the switch is absent.
  char text[OA_BENCHMARK_TEXT_SIZE] = "junk";
  OA_CheckCommandLine("+set fs_game mods/x +devmap mp_a", text);
  EXPECT_STREQ(text, "");
  EXPECT_TRUE(plugin_.options.empty());
  EXPECT_FALSE(oaIsInitialized());
}

TEST_F(BenchmarkTest, QuotedPathWithSpacesAndEncodedSpaces) {
  char text[OA_BENCHMARK_TEXT_SIZE];
  // The command line check goes on into the command loop, so a command must be waiting; without
  // one the plugin would answer with exit.
  plugin_.Command(OA_CMD_RUN);
  OA_CheckCommandLine("allowdupe -openautomate \"/opt/bench harness/oa.so;mode=fast run\" +set x 1", text);
  EXPECT_TRUE(oaIsInitialized());
  EXPECT_EQ(plugin_.options, "mode=fast run");
  EXPECT_STREQ(text, "");
  EXPECT_TRUE(OA_QuitReturnsToCommandLoop());
  oaShutdown();

  plugin_.Command(OA_CMD_RUN);
  OA_CheckCommandLine("-openautomate /opt/bench%20harness/oa.so;a%20b +set x 1", text);
  EXPECT_TRUE(oaIsInitialized());
  EXPECT_EQ(plugin_.options, "a b");
}

TEST_F(BenchmarkTest, OldPluginAndCallsBeforeInitAreRefused) {
  plugin_.versionMinor = 5;
  char text[OA_BENCHMARK_TEXT_SIZE];
  testing::internal::CaptureStderr();
  OA_CheckCommandLine("-openautomate \"/opt/bench harness/oa.so;\"", text);
  oaAddBenchmark("sp_level02");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(oaIsInitialized());
  EXPECT_STREQ(text, "");
  EXPECT_NE(err.find("ERROR: Minimum required version is 0.6.  Plugin version is 0.5.\n"), std::string::npos) << err;
  EXPECT_NE(err.find("ERROR: OA not initialized.\n"), std::string::npos) << err;
  EXPECT_TRUE(plugin_.benchmarks.empty());
}

TEST_F(BenchmarkTest, PublishesTheOptionTable) {
  ASSERT_TRUE(oaInit("/opt/bench%20harness/oa.so;"));
  EXPECT_EQ(OA_PublishOptions(), 0);
  // The terms are runs in table order, 34 entries in all: r_mode takes 0 to 13, r_displayRefresh
  // starts at 14, and 14 + 5 + 4 + 3 = 26 is where r_vsync stands.
  ASSERT_EQ(plugin_.published.size(), 14u + 5 + 4 + 3 + 4 + 3 + 1);
  EXPECT_EQ(plugin_.published[0], "r_mode 4 640x480");
  EXPECT_EQ(plugin_.published[13], "r_mode 4 1920x1200");
  EXPECT_EQ(plugin_.published[14], "r_displayRefresh 4 56");
  EXPECT_EQ(plugin_.published[26], "r_vsync 5");
  EXPECT_EQ(plugin_.published.back(), "r_texFilterAnisoMin 2 1-16");
}

TEST_F(BenchmarkTest, ReportsAndAppliesOptionsThroughTheConfiguration) {
  WriteProfile("seta r_vsync \"1\"\r\nseta r_texFilterAnisoMin \"4\"\nbind x \"say hi\"\nseta r_aaSamples \"2\"\n");
  ASSERT_TRUE(oaInit("/opt/bench%20harness/oa.so;"));
  EXPECT_EQ(OA_ReportCurrentOptions(), 0);
  // The order differs from the file's, where r_vsync comes first; the "\r" after its value does no
  // harm.
  EXPECT_EQ(plugin_.reported, (std::vector<std::string>{"r_aaSamples=2", "r_vsync=on", "r_texFilterAnisoMin=4"}));

  plugin_.ChangeBool("r_vsync", false);
  plugin_.ChangeText("r_mode", "1024x768");  // no line for it: not added
  plugin_.ChangeInt("r_texFilterAnisoMin", 8);
  plugin_.ChangeText("no_such_dvar", "1");
  plugin_.ChangeText("r_aaSamples", "4\"; quit; seta x \"1");  // would add commands: refused
  EXPECT_EQ(OA_ApplyOptions(), 0);
  // Only the values of existing lines change. The first line loses its "\r", the bind line is
  // kept, r_mode is not added, and r_aaSamples keeps "2". The refused changes do not make the call
  // fail.
  EXPECT_EQ(Config(),
            "seta r_vsync \"0\"\nseta r_texFilterAnisoMin \"8\"\nbind x \"say hi\"\nseta r_aaSamples \"2\"\n");
}

TEST_F(BenchmarkTest, CommandLoopExitCodes) {
  char text[OA_BENCHMARK_TEXT_SIZE];
  ASSERT_TRUE(oaInit("/opt/bench%20harness/oa.so;"));
  // No profile yet: reading and applying fail.
  plugin_.Command(OA_CMD_GET_CURRENT_OPTIONS);
  EXPECT_EQ(OA_RunCommandLoop(text), OA_EXIT_REPORT_FAILED);
  plugin_.Command(OA_CMD_SET_OPTIONS);
  EXPECT_EQ(OA_RunCommandLoop(text), OA_EXIT_APPLY_FAILED);
  // No zone folder to search.
  plugin_.Command(OA_CMD_GET_BENCHMARKS);
  EXPECT_EQ(OA_RunCommandLoop(text), OA_EXIT_LIST_FAILED);
  // A malformed option line.
  WriteProfile("seta r_vsync 1\n");
  // A profile exists now, so this failure comes from the value that stands without quotes.
  plugin_.Command(OA_CMD_GET_CURRENT_OPTIONS);
  EXPECT_EQ(OA_RunCommandLoop(text), OA_EXIT_REPORT_FAILED);
  plugin_.Command(42);
  EXPECT_EQ(OA_RunCommandLoop(text), OA_EXIT_UNKNOWN_COMMAND);
  plugin_.Command(OA_CMD_EXIT);
  EXPECT_EQ(OA_RunCommandLoop(text), OA_EXIT_DONE);
  // One release over six runs of the loop: a failed command returns its code but leaves the plugin
  // loaded for the next run.
  EXPECT_EQ(plugin_.released, 1);
  EXPECT_FALSE(oaIsInitialized());
}

TEST_F(BenchmarkTest, ListsBenchmarkMapsAndRunsOneThenReturnsAfterQuit) {
  // Just two of these files count as benchmarks: sp_level10.ff, and sp_level02.ff in the
  // subfolder. The other prefix, the other extension and the hidden folder are passed over.
  ASSERT_EQ(system("mkdir -p zone/english zone/.hidden && touch zone/sp_level10.ff zone/english/sp_level02.ff "
                   "zone/mp_other.ff zone/sp_level10.txt zone/.hidden/sp_level02.ff"),
            0);
  WriteProfile("seta r_vsync \"1\"\n");
  ASSERT_TRUE(oaInit("/opt/bench%20harness/oa.so;"));
  plugin_.Command(OA_CMD_GET_ALL_OPTIONS);
  plugin_.Command(OA_CMD_GET_BENCHMARKS);
  plugin_.Command(OA_CMD_RUN_BENCHMARK, "sp_level02;quit");  // refused; the harness is asked again
  plugin_.Command(OA_CMD_RUN_BENCHMARK, "sp_level02");
  // Not read by the first loop, which returns at the accepted benchmark; it answers the continued
  // loop at the end.
  plugin_.Command(OA_CMD_EXIT);
  char text[OA_BENCHMARK_TEXT_SIZE];
  testing::internal::CaptureStderr();
  // -1 is no exit code: the process goes on, with the map to run in `text`.
  EXPECT_EQ(OA_RunCommandLoop(text), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("refusing benchmark name"), std::string::npos);
  EXPECT_STREQ(text, "sp_level02");
  std::vector<std::string> found = plugin_.benchmarks;
  // Folder entries come in no fixed order, so the names are sorted before comparing.
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"sp_level02", "sp_level10"}));
  EXPECT_TRUE(OA_QuitReturnsToCommandLoop());

  char line[512];
  OA_BuildBenchmarkCommandLine(text, line, sizeof(line));
  EXPECT_STREQ(line, " +set r_open_automate 1 +set com_introPlayed 1 +set ui_autoContinue 1 +devmap sp_level02");
  // An empty text, as a plain run command leaves it, adds nothing to the command line.
  OA_BuildBenchmarkCommandLine("", line, sizeof(line));
  EXPECT_STREQ(line, "");

  // After the benchmark's quit the harness is asked for its next command; 0 ends the process.
  EXPECT_EXIT(OA_ContinueCommandLoop(text), testing::ExitedWithCode(0), "");
}

}  // namespace
