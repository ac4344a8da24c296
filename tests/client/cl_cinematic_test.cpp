// The client's cinematic commands over the renderer's player: the screen update runs the client's
// frame step and then the renderer's frame (executed at once), whose step lets the player decode on
// its own thread. Videos come from the file system; no device is needed for the player's state.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>

#include "client/client.h"
#include "fixtures/cinema_fixture.h"
#include "fixtures/fs_fixture.h"
#include "fixtures/print_capture.h"
#include "fixtures/spine_test_support.h"
#include "gfx/gfx_public.h"
#include "gfx/r_cinematic.h"
#include "sound/sound_public.h"
#include "ui/ui_public.h"

namespace {

std::atomic<int> g_now{0};
int TestClock() { return g_now; }

class ClientCinematic : public testing::Test {
 protected:
  void SetUp() override {
    SpineTestInitCore();
    g_now = 0;
    R_Cinematic_SetClock(TestClock);
    clientUIActives[0].connectionState = 0;
    CL_RegisterCinematicCommands();
    introPlayed = Dvar_RegisterBool("com_introPlayed", false, 0, "intro played");
    movieIsPlaying = Dvar_RegisterBool("com_movieIsPlaying", false, 0, "movie playing");
    nextmap = Dvar_RegisterString("nextmap", "", 0, "next map");
    Dvar_RegisterFloat("snd_menu_master", 1, 0, 1, 0, "master volume");
    Dvar_RegisterFloat("snd_cinematicVolumeScale", 1, 0, 1, 0, "video volume scale");
    const std::vector<uint8_t> clip = cinema_fixture::FileBytes(cinema_fixture::PatternVideo(4, 4, 3, false, 10));
    const std::string bytes(clip.begin(), clip.end());
    sandbox.WriteBaseArchive({{"video/clip.vkv", bytes}, {"video/velmoor.vkv", bytes}});
    sandbox.Start();
    R_Cinematic_Init(4 << 20);
  }
  void TearDown() override {
    R_Cinematic_Shutdown();
    R_Cinematic_SetClock(nullptr);
  }
  // One screen update at `timeMs` of the player's clock.
  static void Update(int timeMs) {
    g_now = timeMs;
    SCR_UpdateScreen();
  }
  // A frame of the renderer outside the cinematic states (the screen update draws none there yet).
  static void RendererFrame() { R_IssueRenderCommands(R_ISSUE_BEGIN_FRAME | R_ISSUE_EXECUTE_AND_PRESENT); }
  static void Run(const char *text) { Cmd_ExecuteSingleCommand(0, 0, text); }
  static int State() { return clientUIActives[0].connectionState; }

  vkfixture::FsSandbox sandbox;
  const dvar_t *introPlayed = nullptr;
  const dvar_t *movieIsPlaying = nullptr;
  const dvar_t *nextmap = nullptr;
};

// "cinematic" plays with the standard flags and the menu volume: the client is in the cinematic
// state, the movie shows frame by frame, and its end stops it, returns the client to disconnected
// and runs "nextmap" once.
TEST_F(ClientCinematic, AMoviePlaysToItsEndAndRunsNextmapOnce) {
  Dvar_SetFloat(Dvar_FindVar("snd_menu_master"), 0.5f);
  Dvar_SetFloat(Dvar_FindVar("snd_cinematicVolumeScale"), 0.8f);
  Dvar_SetString(nextmap, "set cine_after done");
  Run("cinematic clip 2");
  EXPECT_EQ(1, State());
  Update(0);
  cinematic_status_t s = R_Cinematic_Status();
  ASSERT_EQ("clip", s.name);
  EXPECT_EQ(0x5u, s.flags);
  EXPECT_FLOAT_EQ(0.5f * 0.5f * 0.8f * 0.8f * 0.75f, s.volume);
  EXPECT_EQ(static_cast<int>(s.volume * 32768), s.trackVolume);
  EXPECT_EQ(1u, s.framesDecoded);
  Update(100);
  EXPECT_TRUE(movieIsPlaying->current.enabled);
  EXPECT_EQ(2u, R_Cinematic_Status().framesDecoded);
  Update(200);
  EXPECT_TRUE(R_Cinematic_IsFinished());
  EXPECT_EQ(1, State());
  EXPECT_FALSE(Cbuf_HasText(0));
  Update(300);
  EXPECT_EQ(0, State());
  EXPECT_FALSE(movieIsPlaying->current.enabled);
  EXPECT_FALSE(R_Cinematic_IsFinished());
  EXPECT_STREQ("", nextmap->current.string);
  ASSERT_TRUE(Cbuf_HasText(0));
  Cbuf_Execute(0, 0);
  EXPECT_STREQ("done", Dvar_GetStringByName("cine_after"));
  RendererFrame();
  EXPECT_FALSE(R_Cinematic_IsPlaying());
  EXPECT_EQ("", R_Cinematic_Status().name);
  Update(400);
  EXPECT_FALSE(Cbuf_HasText(0));
}

// A stop request (a key press) ends a "cinematic" at once; after "unskippablecinematic" it does
// nothing until the movie has finished, and the movie's end stops it.
TEST_F(ClientCinematic, OnlyASkippableMovieStopsBeforeItsEnd) {
  Run("cinematic clip");
  Update(0);
  CL_StopCinematic(0);
  EXPECT_EQ(0, State());
  RendererFrame();
  EXPECT_FALSE(R_Cinematic_IsPlaying());

  Run("unskippablecinematic clip");
  Update(1000);
  ASSERT_EQ("clip", R_Cinematic_Status().name);
  CL_StopCinematic(0);
  EXPECT_EQ(1, State());
  Update(1100);
  EXPECT_TRUE(R_Cinematic_IsPlaying());
  EXPECT_EQ(2u, R_Cinematic_Status().framesDecoded);
  Update(1200);
  EXPECT_TRUE(R_Cinematic_IsFinished());
  // Finished: the key press now stops it.
  CL_StopCinematic(0);
  EXPECT_EQ(0, State());
  EXPECT_FALSE(R_Cinematic_IsFinished());
}

// Without a file name both commands print their usage and change nothing; once the intro has
// played only the logo movie starts (its name in any case), and not in a mod.
TEST_F(ClientCinematic, TheStartRules) {
  for (const char *command : {"cinematic", "unskippablecinematic"}) {
    PrintCapture capture;
    Run(command);
    EXPECT_NE(std::string::npos, capture.Text().find("No cinematic file specified: cinematic filename [1/2/3]\n"))
        << command;
    EXPECT_EQ(0, State());
  }
  struct row_t {
    bool introPlayed;
    const char *game;
    const char *name;
    bool plays;
  };
  const row_t rows[] = {
      {false, "", "clip", true},
      {true, "", "clip", false},
      {true, "", "Velmoor", true},
      {true, "", "VELMOOR", true},
      {true, "mods/other", "Velmoor", false},
  };
  for (const row_t &row : rows) {
    SCOPED_TRACE(std::string(row.name) + (row.introPlayed ? " after the intro" : "") + " in '" + row.game + "'");
    // A skippable movie plays; then the rules decide whether the unskippable one replaces it.
    Dvar_SetBool(introPlayed, false);
    Run("cinematic clip");
    RendererFrame();
    Dvar_SetBool(introPlayed, row.introPlayed);
    Dvar_SetStringByName("fs_game", row.game);
    Run((std::string("unskippablecinematic ") + row.name).c_str());
    RendererFrame();
    EXPECT_EQ(row.plays ? row.name : "clip", R_Cinematic_Status().name);
    // A refused start leaves every state alone, the playing movie's skippability included.
    CL_StopCinematic(0);
    EXPECT_EQ(row.plays ? 1 : 0, State());
    Dvar_SetBool(introPlayed, false);
    Dvar_SetStringByName("fs_game", "");
    Run("cinematic clip");
    CL_StopCinematic(0);
    RendererFrame();
  }
  Dvar_SetStringByName("fs_game", "");
}

// The start over open menus: the fixed screen goes, the menus give the keys back and close,
// cl_paused clears, the console closes, the game sounds fade out and voice playback stops.
TEST_F(ClientCinematic, TheStartClosesMenusAndUnpauses) {
  cls.uiStarted = 1;
  uiInfoArray.openMenuCount = 1;
  UI_SetActiveScreen(7);
  clientUIActives[0].keyCatchers = 0x11;
  Dvar_RegisterInt("cl_paused", 1, 0, 2, 0, "paused");
  Dvar_SetIntByName("cl_paused", 1);
  SND_ClearCallLog();
  SND_SetMasterFade(1.0f, 4.0f);
  Run("cinematic clip");
  EXPECT_EQ(1, State());
  // The game's sounds fade out at 0.5 per second.
  EXPECT_EQ(0.0f, SND_MasterFadeTarget());
  EXPECT_EQ(0.5f, SND_MasterFadeRate());
  EXPECT_EQ(0, UI_GetActiveScreen());
  EXPECT_EQ(0x1, clientUIActives[0].keyCatchers & 0x11);
  EXPECT_EQ(0, Dvar_GetIntByName("cl_paused"));
  const std::vector<std::string> &log = SND_CallLog();
  EXPECT_NE(std::find(log.begin(), log.end(), "stop voice"), log.end());
  // Without open menus the keys stay as they are.
  uiInfoArray.openMenuCount = 0;
  clientUIActives[0].keyCatchers = 0x10;
  Run("cinematic clip");
  EXPECT_EQ(0x10, clientUIActives[0].keyCatchers);
  cls.uiStarted = 0;
  clientUIActives[0].keyCatchers = 0;
}

// A key press in the cinematic state is the stop: at once for "cinematic", only after the end for
// "unskippablecinematic".
TEST_F(ClientCinematic, AKeyPressStopsOnlyWhatMayBeSkipped) {
  Run("cinematic clip");
  Update(0);
  CL_KeyEvent(0, K_ESCAPE, 1, 10);
  CL_KeyEvent(0, K_ESCAPE, 0, 11);
  EXPECT_EQ(0, State());

  Run("unskippablecinematic clip");
  Update(1000);
  CL_KeyEvent(0, K_ESCAPE, 1, 1010);
  CL_KeyEvent(0, K_ESCAPE, 0, 1011);
  EXPECT_EQ(1, State());
  Update(1100);
  Update(1200);
  ASSERT_TRUE(R_Cinematic_IsFinished());
  CL_KeyEvent(0, K_ESCAPE, 1, 1210);
  EXPECT_EQ(0, State());
  // The key goes up again: a key left down makes the next press a repeat.
  CL_KeyEvent(0, K_ESCAPE, 0, 1211);
}

// A movie starts from the menus, over another movie or over the logo, but never while a connection
// is being made or is up: the intro queued at start-up runs after a command-line map or connect, and
// taking the state then would leave the client ignoring its server. The refused start leaves the
// state, the movie already playing and its skippability alone.
TEST_F(ClientCinematic, AConnectionKeepsItsStateAgainstAMovie) {
  struct row_t {
    int state;
    bool plays;
  };
  const row_t rows[] = {
      {CA_DISCONNECTED, true}, {CA_CINEMATIC, true},  {CA_LOGO, true},          {CA_CONNECTING, false},
      {CA_CHALLENGING, false}, {CA_CONNECTED, false}, {CA_SENDINGSTATS, false}, {CA_LOADING, false},
      {CA_PRIMED, false},      {CA_ACTIVE, false},
  };
  for (const char *command : {"cinematic Velmoor", "unskippablecinematic Velmoor"}) {
    for (const row_t &row : rows) {
      SCOPED_TRACE(std::string(command) + " in state " + std::to_string(row.state));
      // An unskippable movie plays and then the state is set under it.
      Run("unskippablecinematic clip");
      RendererFrame();
      clientUIActives[0].connectionState = row.state;
      Run(command);
      RendererFrame();
      EXPECT_EQ(row.plays ? "Velmoor" : "clip", R_Cinematic_Status().name);
      EXPECT_EQ(row.plays ? CA_CINEMATIC : row.state, State());
      if (!row.plays) {
        // Still the unskippable one: a stop request does nothing before its end.
        CL_StopCinematic(0);
        RendererFrame();
        EXPECT_EQ("clip", R_Cinematic_Status().name);
        EXPECT_EQ(row.state, State());
      }
      // Back to the menus with no movie.
      clientUIActives[0].connectionState = CA_DISCONNECTED;
      Run("cinematic clip");
      CL_StopCinematic(0);
      RendererFrame();
      ASSERT_EQ(CA_DISCONNECTED, State());
    }
  }
}

}  // namespace
