// Shellshock files: both fallback messages, a file missing core dvars, the optional bus volumes,
// a save and load round trip, names the file system refuses, and the parameter record.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "bgame/bg_dvars.h"
#include "bgame/bgame_public.h"
#include "fixtures/map_fixture.h"
#include "fixtures/spine_test_support.h"
#include "periphery_test_support.h"
#include "sound/sound_public.h"

namespace {

// The tests drive loading, saving and parameter conversion of the shock dvars and check the
// results through the dvars and the captured console text. The dvars are global to the process, so
// the fixture starts the rules with two sound buses and puts the dvars back to their reset values
// before each of its tests. A test then writes small shock files or sets dvars, calls the loader
// or saver, and compares. The last test does without the fixture and loads files from the
// installed game archive instead.
const char *const kBuses[] = {"music", "voice"};

// Every core dvar at a value of its own, as a file holds them.
std::string CoreText(const std::string &screenType = "flashed") {
  // The branches go by name: a soundLoop dvar takes a string unless the name also holds Time or
  // Delay, which mark numbers. Such numeric dvars fall through and keep "1".
  std::string text;
  for (const char *name : bg_shellShockDvarNames) {
    std::string value = "1";
    if (!strcmp(name, "bg_shock_screenType")) value = screenType;
    else if (strstr(name, "soundLoop") && !strstr(name, "Time") && !strstr(name, "Delay")) value = "my_loop";
    else if (strstr(name, "soundEnd") || strstr(name, "RoomType")) value = "my_sound";
    text += std::string(name) + " \"" + value + "\"\n";
  }
  return text;
}

class ShellShockTest : public ::testing::Test {
 protected:
  // The rules start first, since the bus names given there decide which entries of bg_shock_volume
  // exist. Index 0 is music and index 1 is voice, in the order of kBuses.
  void SetUp() override {
    periphery::StartRules({}, kBuses, 2);
    for (const char *name : bg_shellShockDvarNames) periphery::ResetDvar(Dvar_FindVar(name));
    for (int i = 0; i < 2; ++i) periphery::ResetDvar(bg_shock_volume[i]);
  }
  void TearDown() override { vkfixture::LoadSoundBuses(nullptr, 0); }
  void Write(const std::string &qpath, const std::string &text) {
    fixtures::WriteFileBytes(qpath, std::vector<uint8_t>(text.begin(), text.end()));
  }
  // Restarts the file system with a mod folder as the game folder and the home path apart from
  // the installation, as a player's set-up has them: saves go to the home path's game folder,
  // where loose files are read.
  void UseModFolder() {
    // Both dvars are set before the restart because the search paths are built during FS_Startup.
    Dvar_SetStringByName("fs_game", "mods/shocktest");
    Dvar_SetStringByName("fs_homepath", files_.box.user.c_str());
    FS_Shutdown();
    FS_Startup("main");
  }
  // Holds only after UseModFolder, which makes mods/shocktest the game folder under the home path.
  std::string SavedPath(const std::string &name) {
    return files_.box.user + "/mods/shocktest/shock/" + name + ".shock";
  }
  // Built before SetUp and destroyed after TearDown, so the file sandbox outlives everything the
  // fixture does.
  fixtures::GameFiles files_;
};

TEST_F(ShellShockTest, AMissingNameFallsBackToTheDefaultOnce) {
  Write("shock/default.shock", CoreText("none"));
  PrintCapture capture;
  EXPECT_TRUE(BG_LoadShellShockFile("nosuch"));
  const std::string text = capture.Text();
  EXPECT_NE(text.find("couldn't open 'shock/nosuch.shock'.\n"), std::string::npos) << text;
  // The second search starts one character past the first hit, so it finds only a further message.
  // The default opened, hence there must be none.
  EXPECT_EQ(text.find("couldn't open", text.find("couldn't open") + 1), std::string::npos) << text;
  EXPECT_STREQ(bg_shock_soundLoop->current.string, "my_loop");
  // "none" is value 2, which only the default file written above could have set.
  EXPECT_EQ(bg_shock_screenType->current.integer, 2);
}

TEST_F(ShellShockTest, WithoutTheDefaultBothMessagesAndFailure) {
  PrintCapture capture;
  EXPECT_FALSE(BG_LoadShellShockFile("nosuch"));
  const std::string text = capture.Text();
  EXPECT_NE(text.find("couldn't open 'shock/nosuch.shock'.\n"), std::string::npos) << text;
  EXPECT_NE(text.find("couldn't open 'shock/default.shock'. This is a default shock file that you should have.\n"),
            std::string::npos)
      << text;
}

TEST_F(ShellShockTest, AFileMissingCoreDvarsResetsTheRestReportsThemAndFails) {
  Write("shock/partial.shock", "bg_shock_screenType \"flashed\"\nbg_shock_no_such \"3\"\n");
  // Moves the dvar off its reset value, so that the check at the end shows the load really put it
  // back.
  Dvar_SetFloat(bg_shock_viewKickRadius, 0.9f);
  PrintCapture capture;
  EXPECT_FALSE(BG_LoadShellShockFile("partial"));
  const std::string text = capture.Text();
  EXPECT_NE(text.find("WARNING: unknown dvar 'bg_shock_no_such' in file 'shock/partial.shock'\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("the following dvars were not specified in file 'shock/partial.shock'\n"), std::string::npos);
  // Starts at 1 because entry 0 is bg_shock_screenType, the one core dvar the file does name.
  for (int i = 1; i < SHELLSHOCK_CORE_DVAR_COUNT; ++i)
    EXPECT_NE(text.find(std::string("  ") + bg_shellShockDvarNames[i] + "\n"), std::string::npos)
        << bg_shellShockDvarNames[i];
  EXPECT_EQ(text.find("  bg_shock_screenType\n"), std::string::npos);
  EXPECT_EQ(text.find("  bg_shock_volume_"), std::string::npos);  // optional
  // The load returns false, yet the value the file gave is applied: "flashed" is 1.
  EXPECT_EQ(bg_shock_screenType->current.integer, 1);
  EXPECT_EQ(bg_shock_viewKickRadius->current.value, bg_shock_viewKickRadius->reset.value);
}

TEST_F(ShellShockTest, BusVolumesAreOptional) {
  Write("shock/nobus.shock", CoreText());
  Write("shock/onebus.shock", CoreText() + "bg_shock_volume_voice \"0.25\"\n");
  // Stops the test here if the voice dvar is missing, as the lines below dereference it.
  ASSERT_NE(bg_shock_volume[1], nullptr);
  EXPECT_TRUE(BG_LoadShellShockFile("nobus"));
  EXPECT_TRUE(BG_LoadShellShockFile("onebus"));
  EXPECT_FLOAT_EQ(bg_shock_volume[1]->current.value, 0.25f);
  // A bus the file does not name takes its dvar's reset value: the reading resets every listed
  // dvar before it sets the named ones.
  EXPECT_FLOAT_EQ(bg_shock_volume[0]->current.value, bg_shock_volume[0]->reset.value);
}

TEST_F(ShellShockTest, SaveAndLoadRoundTrip) {
  UseModFolder();
  // One value of each kind goes through the file: enum, float, string, bool and bus volume. 0.125
  // and 0.75 are exact in binary, so writing them as text loses nothing.
  Dvar_SetStringByName("bg_shock_screenType", "none");
  Dvar_SetFloat(bg_shock_viewKickPeriod, 0.125f);
  Dvar_SetString(bg_shock_soundRoomType, "hangar");
  Dvar_SetBool(bg_shock_movement, false);
  Dvar_SetFloat(bg_shock_volume[1], 0.75f);
  ASSERT_TRUE(BG_SaveShellShockFile("roundtrip"));
  const std::string saved = vkfixture::ReadWholeFile(SavedPath("roundtrip"));
  EXPECT_NE(saved.find("bg_shock_soundRoomType \"hangar\"\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("bg_shock_volume_voice \"0.75\"\n"), std::string::npos) << saved;
  // Position 0 means the file begins with this dvar, with no header before it.
  EXPECT_EQ(saved.find("bg_shock_screenType"), 0u);

  // Every value is changed before loading; otherwise the checks would pass on what was left from
  // the save.
  Dvar_SetStringByName("bg_shock_screenType", "blurred");
  Dvar_SetFloat(bg_shock_viewKickPeriod, 9.0f);
  Dvar_SetString(bg_shock_soundRoomType, "other");
  Dvar_SetBool(bg_shock_movement, true);
  Dvar_SetFloat(bg_shock_volume[1], 0.1f);
  ASSERT_TRUE(BG_LoadShellShockFile("roundtrip"));
  EXPECT_EQ(bg_shock_screenType->current.integer, 2);
  EXPECT_FLOAT_EQ(bg_shock_viewKickPeriod->current.value, 0.125f);
  EXPECT_STREQ(bg_shock_soundRoomType->current.string, "hangar");
  EXPECT_FALSE(bg_shock_movement->current.enabled);
  EXPECT_FLOAT_EQ(bg_shock_volume[1]->current.value, 0.75f);
}

TEST_F(ShellShockTest, RefusedNamesAreMissingOnLoadAndFailOnSave) {
  UseModFolder();
  Write("shock/default.shock", CoreText("none"));
  // Told apart from the default by its screen type: if "../evil" were followed out of the shock
  // folder, the load would give 1 instead of 2.
  Write("evil.shock", CoreText("flashed"));
  // With "shock/" and ".shock" this makes 72 characters, past the 63 a path may have.
  const std::string tooLong(60, 'x');
  for (const std::string &name : {std::string("../evil"), std::string("../../../../tmp/evil"), std::string(".."),
                                  std::string(""), std::string("a\\..\\..\\evil"), std::string("c:/evil"), tooLong}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(BG_SaveShellShockFile(name.c_str()));
    // Set anew for each name, so the 2 expected below cannot be left over from the previous round.
    Dvar_SetStringByName("bg_shock_screenType", "blurred");
    PrintCapture capture;
    // True although the name is refused, because the default file loads in its place.
    EXPECT_TRUE(BG_LoadShellShockFile(name.c_str()));
    EXPECT_NE(capture.Text().find("couldn't open '"), std::string::npos);
    EXPECT_EQ(bg_shock_screenType->current.integer, 2);  // the default's, never the file outside
  }
  EXPECT_FALSE(BG_SaveShellShockFile(nullptr));
  EXPECT_FALSE(vkfixture::FileExists(files_.box.user + "/mods/evil.shock"));
  EXPECT_FALSE(vkfixture::FileExists(files_.box.user + "/evil.shock"));
  // The cut path would have named another file.
  EXPECT_FALSE(
      std::filesystem::exists(files_.box.user + "/mods/shocktest/" + ("shock/" + tooLong + ".shock").substr(0, 63)));
  // A name that fits exactly is a plain file.
  const std::string longest(63 - strlen("shock/.shock"), 'y');
  // 51 characters of name and 12 of folder and extension make 63.
  EXPECT_TRUE(BG_SaveShellShockFile(longest.c_str()));
  EXPECT_TRUE(vkfixture::FileExists(SavedPath(longest)));
}

// A server names a shock in a configstring of up to 1023 characters: a name past va's buffer is
// refused and reported whole like a short one, and the default is loaded.
TEST_F(ShellShockTest, ALongNameIsReportedAndTheDefaultLoaded) {
  Write("shock/default.shock", CoreText("none"));
  // The whole path comes to 1032 characters.
  const std::string name(1020, 'x');
  PrintCapture capture;
  EXPECT_TRUE(BG_LoadShellShockFile(name.c_str()));
  EXPECT_NE(capture.Text().find("couldn't open 'shock/" + name + ".shock'.\n"), std::string::npos);
  EXPECT_EQ(bg_shock_screenType->current.integer, 2);
}

TEST_F(ShellShockTest, ParameterRecordConversions) {
  Dvar_SetStringByName("bg_shock_screenType", "flashed");
  Dvar_SetFloat(bg_shock_screenBlurBlendTime, 0.0015f);
  Dvar_SetFloat(bg_shock_screenBlurBlendFadeTime, 2.0f);
  Dvar_SetFloat(bg_shock_viewKickPeriod, 0.5f);
  Dvar_SetFloat(bg_shock_viewKickFadeTime, 9.0f);
  Dvar_SetFloat(bg_shock_soundLoopEndDelay, -3.0f);
  Dvar_SetString(bg_shock_soundLoop, std::string(80, 'l').c_str());
  Dvar_SetFloat(bg_shock_volume[0], 0.3f);
  Dvar_SetBool(bg_shock_lookControl, false);
  shellshock_params_t p;
  // A marker value that shows afterwards which entries the conversion wrote.
  for (float &v : p.busVolumes) v = -7.0f;
  BG_ShellShockParamsFromDvars(&p);
  EXPECT_EQ(p.screenType, 1);
  EXPECT_EQ(p.screenBlurBlendTime, 2);  // 1.5 ms to the nearest
  EXPECT_EQ(p.screenBlurBlendFadeTime, 2000);
  // The period becomes a rate per millisecond: 0.5 s is 500 ms, and 1 / 500 is 0.002.
  EXPECT_FLOAT_EQ(p.viewKickRate, 0.002f);
  // 9 seconds is held to the upper limit of 3.
  EXPECT_EQ(p.viewKickFadeTime, 3000);
  EXPECT_FLOAT_EQ(p.viewKickRadius, 0.05f);
  // Negative delays keep their sign.
  EXPECT_EQ(p.soundLoopEndDelay, -3000);
  // Not set above, so this comes from the dvar's reset value, as do the other fields the test
  // leaves alone.
  EXPECT_EQ(p.soundFadeOutTime, 2500);
  EXPECT_EQ(p.lookControlFadeTime, 2000);
  // The 80 characters are cut to 63, leaving room for the terminator.
  EXPECT_EQ(strlen(p.soundLoop), 63u);
  EXPECT_STREQ(p.soundEnd, "shellshock_end");
  EXPECT_STREQ(p.soundRoomType, "default");
  EXPECT_FLOAT_EQ(p.soundWetLevel, 0.5f);
  EXPECT_FLOAT_EQ(p.busVolumes[0], 0.3f);
  EXPECT_FLOAT_EQ(p.busVolumes[1], 0.5f);
  EXPECT_EQ(p.busVolumes[2], -7.0f);  // only the buses there are
  EXPECT_EQ(p.sound, 1);
  EXPECT_EQ(p.lookControl, 0);
  EXPECT_EQ(p.movement, 1);
  EXPECT_FLOAT_EQ(p.lookControlMouseSensitivityScale, 0.5f);
  EXPECT_FLOAT_EQ(p.lookControlMaxYawSpeed, 90.0f);
}

TEST(ShellShockContent, TheInstalledShockFilesLoadWithoutAReport) {
  periphery::StartRules({});
  vkfixture::FsSandbox box;
  box.WriteBaseArchive();
  // Needs the installed archive: copy_file throws if it is not there. The copy is made before
  // box.Start() so that the file system finds it on starting.
  std::filesystem::copy_file(std::string(VK_GAME_DIR) + "/main/vk_00.vkd", box.base + "/main/vk_01.vkd");
  box.Start();
  Hunk_Init();
  {
    PrintCapture capture;
    EXPECT_TRUE(BG_LoadShellShockFile("default"));
    EXPECT_EQ(bg_shock_screenType->current.integer, 0);
    EXPECT_TRUE(BG_LoadShellShockFile("flashbang"));
    EXPECT_EQ(bg_shock_screenType->current.integer, 1);
    EXPECT_FALSE(bg_shock_movement->current.enabled);
    // Empty output means that neither file had an unknown dvar or lacked a core one, since both
    // cases print.
    EXPECT_EQ(capture.Text(), "");
  }
  Hunk_Clear();
}

}  // namespace
