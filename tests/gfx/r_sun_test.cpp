/*
 * Checks how sun settings travel between text files, console variables and the gfx_sun_fx_t
 * record. A case starts a sandboxed file system with chosen sun files, then loads through
 * R_InitSunForWorld, R_LoadSunFromText or the console commands, and compares both the variables
 * and the record filled from them. The commands also depend on shared state: sv_cheats, rgWorld
 * and the record behind R_WorldSunFx(), the last two of which the fixture puts back after each
 * case. The last test uses the default content instead, so it does its own setup and cleanup.
 */
#include "gfx/r_sun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fixtures/fs_fixture.h"
#include "fixtures/print_capture.h"
#include "fixtures/spine_test_support.h"
#include "gfx/gfx_device.h"
#include "gfx/gfx_world.h"
#include "gfx/rb_state.h"
#include "gfx/r_material_fixture.h"
#include "universal/universal_public.h"

namespace {
class SunFile : public ::testing::Test {
 protected:
  void SetUp() override {
    SpineTestInitCore();
    // Cheats start off, so a case that needs r_loadsun to get past its cheat check must switch
    // them on first, which the cases do with DVAR_SOURCE_INTERNAL.
    Dvar_RegisterBool("sv_cheats", false, DVAR_ROM, "");
    R_RegisterSunDvars();
  }
  void TearDown() override {
    // Cases point rgWorld at a local gfx_world_t, which is gone once the body returns, so the old
    // pointer must come back before other tests run.
    rgWorld = savedWorld;
    // The commands fill the world's sun record; it names nothing of the next case's.
    *R_WorldSunFx() = {};
  }
  // Call this once per case before any load or save: SetUp registers variables but starts no file
  // system. An empty list gives an archive without sun files.
  void Start(const std::vector<vkfixture::ZipMember> &files) {
    sandbox.WriteBaseArchive(files);
    sandbox.Start();
  }
  // The command takes its arguments from the tokenized line, so it has to run between the two Cmd_
  // calls. An empty result means nothing was printed, which the cases take as success.
  static std::string Run(void (*command)(), const char *line) {
    PrintCapture capture;
    Cmd_TokenizeString(line);
    command();
    Cmd_EndTokenizedString();
    return capture.Text();
  }
  // Fits only registered float variables: the lookup result is dereferenced directly and read
  // through its float member.
  static float Value(const char *name) { return Dvar_FindVar(name)->current.value; }
  vkfixture::FsSandbox sandbox;
  gfx_world_t *savedWorld = rgWorld;
};

TEST_F(SunFile, AMissingFileWarnsAndChangesNothing) {
  Start({});
  Dvar_SetFromStringByName("r_sunsprite_size", "40");
  gfx_sun_fx_t sun;
  // A nonzero fill shows that the zeros checked below were written by the call.
  std::memset(&sun, 0x5a, sizeof(sun));
  PrintCapture capture;
  // The sun name is the map path without folders and extension: maps/mp/mp_nowhere.d3dbsp leads to
  // sun/mp_nowhere.sun.
  R_InitSunForWorld("maps/mp/mp_nowhere.d3dbsp", &sun);
  EXPECT_NE(capture.Text().find("WARNING: couldn't load sun file 'sun/mp_nowhere.sun'\n"), std::string::npos)
      << capture.Text();
  EXPECT_EQ(Value("r_sunsprite_size"), 40.0f);
  EXPECT_EQ(sun.valid, 0);
  EXPECT_EQ(sun.spriteSize, 0.0f) << "the record is zeroed";
}

TEST_F(SunFile, APartialFileLeavesTheOthersAtTheirDefaults) {
  Start({{"sun/mp_partial.sun", "r_sunsprite_size \"64\"\nr_sun_fx_position \"90 0 0\"\n"}});
  // Moved off their defaults first, because otherwise the reset of variables absent from the file
  // could not be seen.
  Dvar_SetFromStringByName("r_sunflare_max_size", "100");
  Dvar_SetFromStringByName("r_sunsprite_shader", "other");
  gfx_sun_fx_t sun{};
  // Backslashes in the map path must give the same sun name as forward slashes.
  R_InitSunForWorld("maps\\mp\\mp_partial.d3dbsp", &sun);
  EXPECT_EQ(Value("r_sunsprite_size"), 64.0f);
  EXPECT_EQ(Value("r_sunflare_max_size"), 2500.0f) << "back to its default";
  EXPECT_STREQ(Dvar_FindVar("r_sunsprite_shader")->current.string, "sun");
  EXPECT_EQ(sun.valid, 1);
  EXPECT_EQ(sun.spriteSize, 64.0f);
  // The record holds half the flare size, 2500 / 2 = 1250, while the sprite size above is kept
  // whole.
  EXPECT_EQ(sun.flareMaxSize, 1250.0f);
  // The angle is stored as a cosine: 45 degrees times 0.017453292 radians per degree gives about
  // 0.7071.
  EXPECT_NEAR(sun.flareMinDot, std::cos(45 * 0.017453292f), 1e-6f);
  // Fade times are seconds in the variables and whole milliseconds in the record, so 0.5 becomes
  // 500.
  EXPECT_EQ(sun.flareFadeInTime, 1000);
  EXPECT_EQ(sun.blindFadeInTime, 500);
  EXPECT_EQ(sun.glareFadeOutTime, 3000);
  // (90, 0, 0) looks straight down.
  EXPECT_NEAR(sun.sunFxPosition[0], 0.0f, 1e-6f);
  EXPECT_NEAR(sun.sunFxPosition[1], 0.0f, 1e-6f);
  EXPECT_NEAR(sun.sunFxPosition[2], -1.0f, 1e-6f);
}

TEST_F(SunFile, SaveWritesEveryVariableInOrderIntoThePerUserFolder) {
  Start({});
  Dvar_SetFromStringByName("r_sunblind_fadein", "2.5");
  Cmd_TokenizeString("r_savesun mine");
  R_SaveSun_f();
  Cmd_EndTokenizedString();
  const std::string path = sandbox.user + "/main/sun/mine.sun";
  ASSERT_TRUE(vkfixture::FileExists(path)) << path;
  const std::string text = vkfixture::ReadWholeFile(path);
  EXPECT_EQ(text.find("r_sunsprite_shader \"sun\"\n"), 0u) << text;
  EXPECT_NE(text.find("r_sunblind_fadein \"2.5\"\n"), std::string::npos) << text;
  // Each search starts where the previous name was found, so a name written too early is not found
  // and the assertion fails.
  size_t at = 0;
  for (const char *name : gfxSunDvarNames) {
    const size_t found = text.find(std::string(name) + " \"", at);
    ASSERT_NE(found, std::string::npos) << name;
    at = found;
  }
  // It reads back as it was written.
  Dvar_SetFromStringByName("r_sunblind_fadein", "0");
  gfx_sun_fx_t sun{};
  // Parsing text directly works with cheats still off, unlike r_loadsun.
  EXPECT_TRUE(R_LoadSunFromText(text.c_str(), "sun/mine.sun", &sun));
  EXPECT_EQ(Value("r_sunblind_fadein"), 2.5f);
  EXPECT_EQ(sun.blindFadeInTime, 2500);
}

TEST_F(SunFile, WhatRSavesunWritesRLoadsunReadsBack) {
  Start({});
  Dvar_SetBoolFromSource(Dvar_FindVar("sv_cheats"), true, DVAR_SOURCE_INTERNAL);
  gfx_world_t world{};
  rgWorld = &world;
  Dvar_SetFromStringByName("r_sunsprite_shader", "sun_other");
  Dvar_SetFromStringByName("r_sunflare_max_size", "123");
  Dvar_SetFromStringByName("r_sun_fx_position", "90 0 0");
  EXPECT_EQ(Run(R_SaveSun_f, "r_savesun mine"), "");
  // Other values, then the saved file loaded by its name.
  Dvar_SetFromStringByName("r_sunsprite_shader", "sun");
  Dvar_SetFromStringByName("r_sunflare_max_size", "5");
  Dvar_SetFromStringByName("r_sun_fx_position", "0 0 0");
  // This variable was not changed before the save, so the file holds its default of 0.5; the 7
  // proves that loading overwrites it.
  Dvar_SetFromStringByName("r_sunblind_fadein", "7");
  EXPECT_EQ(Run(R_LoadSun_f, "r_loadsun mine"), "");
  EXPECT_STREQ(Dvar_FindVar("r_sunsprite_shader")->current.string, "sun_other");
  EXPECT_EQ(Value("r_sunflare_max_size"), 123.0f);
  EXPECT_EQ(Value("r_sunblind_fadein"), 0.5f) << "as saved";
  EXPECT_EQ(R_WorldSunFx()->valid, 1);
  EXPECT_EQ(R_WorldSunFx()->flareMaxSize, 61.5f);
  EXPECT_NEAR(R_WorldSunFx()->sunFxPosition[2], -1.0f, 1e-6f);
}

TEST_F(SunFile, AFileThatIsNoTextIsRefusedAndChangesNothing) {
  // The NUL is appended as a char because a literal would end there. A valid setting comes first,
  // so a loader that applied lines before checking the whole text would set 50.
  const std::string binary = std::string("r_sunsprite_size \"50\"\n") + '\0' + "\x7f\x01";
  Start({{"sun/mp_binary.sun", binary}});
  Dvar_SetBoolFromSource(Dvar_FindVar("sv_cheats"), true, DVAR_SOURCE_INTERNAL);
  gfx_world_t world{};
  rgWorld = &world;
  // The second copy is a loose file in the per-user folder, so the refusal is checked for both
  // places a sun file can come from.
  vkfixture::WriteFile(sandbox.user + "/main/sun/saved_binary.sun", binary);
  for (const char *name : {"mp_binary", "saved_binary"}) {
    SCOPED_TRACE(name);
    Dvar_SetFromStringByName("r_sunsprite_size", "40");
    // 123 differs from the default of 2500, which exposes a reset done before the refusal.
    Dvar_SetFromStringByName("r_sunflare_max_size", "123");
    *R_WorldSunFx() = {};
    const std::string printed = Run(R_LoadSun_f, (std::string("r_loadsun ") + name).c_str());
    EXPECT_EQ(printed, std::string("WARNING: sun file 'sun/") + name + ".sun' is not a text of sun settings; nothing loaded\n");
    EXPECT_EQ(Value("r_sunsprite_size"), 40.0f);
    EXPECT_EQ(Value("r_sunflare_max_size"), 123.0f) << "not reset to its default";
    EXPECT_EQ(R_WorldSunFx()->valid, 0);
  }
}

TEST_F(SunFile, CommandsCheckTheirArgumentsCheatsWorldAndNames) {
  Start({{"sun/mp_cmd.sun", "r_sunsprite_size \"99\"\n"}});
  // The checks are met one at a time: argument count while cheats are off, then cheats, then the
  // world.
  EXPECT_EQ(Run(R_LoadSun_f, "r_loadsun"), "USAGE: r_loadsun <sunname>\n  sunname must not have an extension\n");
  EXPECT_EQ(Run(R_SaveSun_f, "r_savesun a b"), "USAGE: r_savesun <sunname>\n  sunname must not have an extension\n");
  EXPECT_EQ(Run(R_LoadSun_f, "r_loadsun mp_cmd"), "You must have cheats enabled to use r_loadsun\n");
  Dvar_SetBoolFromSource(Dvar_FindVar("sv_cheats"), true, DVAR_SOURCE_INTERNAL);
  rgWorld = nullptr;
  EXPECT_EQ(Run(R_LoadSun_f, "r_loadsun mp_cmd"), "You can't r_loadsun while a map isn't loaded\n");
  gfx_world_t world{};
  rgWorld = &world;
  EXPECT_EQ(Run(R_LoadSun_f, "r_loadsun mp_cmd"), "");
  EXPECT_EQ(Value("r_sunsprite_size"), 99.0f);
  EXPECT_EQ(R_WorldSunFx()->spriteSize, 99.0f);
  // Names that would leave sun/ are refused by both commands, and nothing is written.
  for (const char *name : {"../escape", "a/b", "a\\b", "c:x", "/etc/x", "..", ""}) {
    // The quotes keep the empty name as a real argument; without them the command would see none
    // and print its usage instead.
    const std::string load = Run(R_LoadSun_f, (std::string("r_loadsun \"") + name + "\"").c_str());
    EXPECT_NE(load.find("must be a plain name"), std::string::npos) << name << ": " << load;
    const std::string save = Run(R_SaveSun_f, (std::string("r_savesun \"") + name + "\"").c_str());
    EXPECT_NE(save.find("must be a plain name"), std::string::npos) << name << ": " << save;
  }
  EXPECT_FALSE(vkfixture::FileExists(sandbox.user + "/escape.sun"));
  // From main/sun, "../escape" would land here; the line above covers one folder higher.
  EXPECT_FALSE(vkfixture::FileExists(sandbox.user + "/main/escape.sun"));
  EXPECT_TRUE(R_IsSafeSunName("mp_cmd"));
}

TEST_F(SunFile, AChangedSettingRefillsTheRecordAtTheNextFrameStart) {
  Start({});
  gfx_world_t world{};
  rgWorld = &world;
  gfx_sun_fx_t &sun = *R_WorldSunFx();
  sun = {};
  // Flags left by registration or startup would count as changes, so they are cleared to make the
  // first frame call a true no-change case.
  for (const char *name : gfxSunDvarNames) Dvar_ClearModified(Dvar_FindVar(name));
  R_ApplyFrameDvarChanges();
  EXPECT_EQ(sun.valid, 0) << "nothing changed";
  Dvar_SetFromStringByName("r_sunflare_fadeout", "2");
  R_ApplyFrameDvarChanges();
  EXPECT_EQ(sun.valid, 1);
  EXPECT_EQ(sun.flareFadeOutTime, 2000);
  sun = {};
}
}  // namespace

namespace {
// The demo map's sun file and its two materials come with the default content.
TEST(SunContent, TheDemoMapsSunFileAndMaterialsLoad) {
  // A sandbox of an earlier case may have pointed the per-user data folder at its removed tree.
  const char *before = getenv("XDG_DATA_HOME");
  // Copied because setenv may invalidate the string getenv returned; later only the null test of
  // the old pointer is used.
  const std::string kept = before ? before : "";
  const std::string xdg = vkfixture::MakeTempDir("sun_xdg");
  // Must be set before the file system starts below, so that it picks up the new folder.
  setenv("XDG_DATA_HOME", xdg.c_str(), 1);
  const std::string cache = StartOnTheDefaultContent("sun_content");
  Dvar_RegisterBool("sv_cheats", false, DVAR_ROM, "");
  R_RegisterSunDvars();
  R_StartMaterialSystem();
  gfx_sun_fx_t sun{};
  PrintCapture capture;
  R_InitSunForWorld("maps/mp/mp_demo.d3dbsp", &sun);
  EXPECT_EQ(capture.Text().find("WARNING"), std::string::npos) << capture.Text();
  EXPECT_EQ(sun.valid, 1);
  // For a unit direction, a height of 0.5 is 30 degrees above the horizon.
  EXPECT_GT(sun.sunFxPosition[2], 0.5f) << "the sun stands above the horizon";
  ASSERT_NE(sun.spriteMaterial, nullptr);
  ASSERT_NE(sun.flareMaterial, nullptr);
  EXPECT_STREQ(sun.spriteMaterial->name, "sun");
  EXPECT_STREQ(sun.flareMaterial->name, "sun_flare");
  for (const std::string &line : R_MaterialLog()) EXPECT_EQ(line.find("Could not find"), std::string::npos) << line;
  // The file names every variable in the writer's order.
  char written[GFX_SUN_FILE_MAX];
  // Writes the variables as the load just left them, so the shipped file must match the writer
  // byte for byte; reordering or respelling a line there fails the comparison.
  ASSERT_TRUE(R_WriteSunText(written, sizeof(written)));
  EXPECT_EQ(vkfixture::ReadWholeFile(std::string(VK_SOURCE_DIR) + "/content/main/sun/mp_demo.sun"),
            std::string(written));
  // Users of the folders are shut down before the folders are removed: materials before the cache,
  // the file system before the data folder.
  Material_Shutdown();
  Material_SetShaderCacheRoot("");
  vkfixture::RemoveTree(cache);
  vkfixture::StopFileSystem();
  vkfixture::RemoveTree(xdg);
  // Tests the pointer, not the copy, because a variable set to an empty string must be restored as
  // empty, not unset.
  if (before)
    setenv("XDG_DATA_HOME", kept.c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");
}
}  // namespace
