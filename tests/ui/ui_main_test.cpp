// The UI's start-up, frame and entry points: the dvar table, the fixed screens, ESC, owner-draw
// routing, local variables, the font picker, the cursor, the build number, the connect
// background, script menus and the console commands.
#include <gmock/gmock.h>

#include <climits>
#include <cstring>

#include "fixtures/drop_error.h"
#include "fixtures/print_capture.h"
#include "ui/ui_arenas.h"
#include "ui/ui_frame_fixture.h"

using namespace menutest;

namespace {
// One expected dvar. The default is held as text, so one column serves numbers, switches, strings
// and vectors alike. An empty description also stands for a dvar that has none.
struct dvar_row_t {
  const char *name;
  dvar_type_t type;
  const char *reset;
  uint16_t flags;
  const char *description;
};

// Short names for the three flags the table compares; the same three make up the mask in the
// registration test.
constexpr uint16_t A = DVAR_ARCHIVE, R = DVAR_ROM, C = DVAR_CHEAT;

// Rows are looked up by name, so their order does not matter. A flags entry of 0 says only that
// none of A, R and C is set; other flags are not compared. Defaults and descriptions must match to
// the character, so changing one at its registration means changing it here too.
const dvar_row_t kDvars[] = {
    {"ui_customModeName", DVAR_TYPE_STRING, "", 0, "Custom game mode name"},
    {"ui_customModeEditName", DVAR_TYPE_STRING, "", 0,
     "Name to give the currently edited custom game mode when editing is complete"},
    {"ui_customClassName", DVAR_TYPE_STRING, "", 0, "Custom Class name"},
    {"ui_ignoreMousePos", DVAR_TYPE_BOOL, "0", 0, "Whether there are multiple text entries in the menu."},
    {"ui_prevTextEntryBox", DVAR_TYPE_INT, "-1", 0, "Index of the previous text entry box."},
    {"server1", DVAR_TYPE_STRING, "", A, "Server display"},
    {"server16", DVAR_TYPE_STRING, "", A, "Server display"},
    {"ui_netSource", DVAR_TYPE_INT, "1", A,
     "The network source where:\n  0:Local\n  1:Internet\n  2:Favourites\n  3:Friends"},
    {"ui_smallFont", DVAR_TYPE_FLOAT, "0.25", A, "Small font scale"},
    {"ui_bigFont", DVAR_TYPE_FLOAT, "0.4", A, "Big font scale"},
    {"ui_extraBigFont", DVAR_TYPE_FLOAT, "0.55", A, "Extra big font scale"},
    {"ui_currentMap", DVAR_TYPE_INT, "0", A, "Current map index"},
    {"ui_mapCount", DVAR_TYPE_INT, "0", A, "Number of maps the player has"},
    {"ui_gametype", DVAR_TYPE_INT, "3", A, "Game type"},
    {"ui_joinGametype", DVAR_TYPE_INT, "0", A, "Game join type"},
    {"ui_netGametypeName", DVAR_TYPE_STRING, "", A, "Displayed game type name"},
    {"ui_dedicated", DVAR_TYPE_INT, "0", A, "True if this is a dedicated server"},
    {"ui_currentNetMap", DVAR_TYPE_INT, "0", A, "Currently running map"},
    {"ui_browserShowFull", DVAR_TYPE_BOOL, "1", A, "Show full servers"},
    {"ui_browserShowEmpty", DVAR_TYPE_BOOL, "1", A, "Show empty servers"},
    {"ui_browserShowPassword", DVAR_TYPE_INT, "-1", A, "Show servers that are password protected"},
    {"ui_browserShowPure", DVAR_TYPE_BOOL, "0", A, "Show pure servers only"},
    {"ui_browserMod", DVAR_TYPE_INT, "-1", A, "UI Mod value"},
    {"ui_browserShowDedicated", DVAR_TYPE_BOOL, "0", A, "Show dedicated servers only"},
    {"ui_browserFriendlyfire", DVAR_TYPE_INT, "-1", A, "Friendly fire is active"},
    {"ui_browserKillcam", DVAR_TYPE_INT, "-1", A, "Kill cam is active"},
    {"ui_browserHardcore", DVAR_TYPE_INT, "-1", A, "Hardcore mode"},
    {"ui_serverStatusTimeOut", DVAR_TYPE_INT, "7000", A,
     "Time in milliseconds before a server status request times out"},
    {"ui_playerProfileCount", DVAR_TYPE_INT, "0", R, "Number of player profiles"},
    {"ui_playerProfileSelected", DVAR_TYPE_STRING, "", R, "Selected player profile name"},
    {"ui_playerProfileNameNew", DVAR_TYPE_STRING, "", 0, "New player profile name"},
    {"ui_buildLocation", DVAR_TYPE_FLOAT_2, "-34 45", 0, "Where to draw the build number"},
    {"ui_buildSize", DVAR_TYPE_FLOAT, "0.2", 0, "Font size to use for the build number"},
    {"ui_showList", DVAR_TYPE_BOOL, "0", C, "Show onscreen list of currently visible menus"},
    {"ui_showMenuOnly", DVAR_TYPE_STRING, "", 0, "If set, only menus using this name will draw."},
    {"ui_friendNameNew", DVAR_TYPE_STRING, "", 0, "New friend name"},
    {"ui_friendSelectedInd", DVAR_TYPE_INT, "0", R, "Currently selected friend index"},
    {"ui_friendPendingSelectedInd", DVAR_TYPE_INT, "0", R, "Currently selected pending friend index"},
    {"ui_inviteSelectedInd", DVAR_TYPE_INT, "0", R, "Currently selected invite index"},
    {"ui_showEndOfGame", DVAR_TYPE_BOOL, "0", 0, "Currently showing the end of game menu."},
    {"ui_inviteScreen", DVAR_TYPE_BOOL, "0", 0,
     "Distinguishs between invite friend and manage friends screens in the UI."},
    {"ui_sponsor_logo1_vki", DVAR_TYPE_BOOL, "1", R, ""},
    {"ui_sponsor_logo2_vki", DVAR_TYPE_BOOL, "1", R, ""},
    {"ui_sponsor_logo_zarurovez", DVAR_TYPE_BOOL, "1", R, ""},
    {"ui_borderLowLightScale", DVAR_TYPE_FLOAT, "0.6", 0,
     "Scales the border color for the lowlight color on certain UI borders"},
    {"ui_cinematicsTimestamp", DVAR_TYPE_BOOL, "0", 0, "Shows cinematics timestamp on subtitle UI elements."},
    {"ui_connectScreenTextGlowColor", DVAR_TYPE_FLOAT_4, "0 0 0 1", 0,
     "Glow color applied to the mode and map name strings on the connect screen."},
    {"ui_drawCrosshair", DVAR_TYPE_BOOL, "1", A, "Whether to draw crosshairs."},
    {"ui_hud_hardcore", DVAR_TYPE_BOOL, "0", C, "Whether the HUD should be suppressed for hardcore mode"},
    {"ui_radar_allies", DVAR_TYPE_BOOL, "0", C, "Whether the UI should show radar to allies"},
    {"ui_radar_axis", DVAR_TYPE_BOOL, "0", C, "Whether the UI should show radar to axis"},
    {"ui_radar_client", DVAR_TYPE_BOOL, "0", C, "Whether the UI should show radar to this client"},
    {"ui_allow_classchange", DVAR_TYPE_BOOL, "0", C, "Whether the UI should allow changing class"},
    {"ui_allow_teamchange", DVAR_TYPE_BOOL, "1", 0, "Whether the UI should allow changing team"},
    {"ui_onCloseArgs", DVAR_TYPE_STRING, "", R, "Passes on close arguments to a menu."},
    {"ui_currentSquad", DVAR_TYPE_STRING, "", 0,
     "Name of the untranslated string containing the name of the player's current squad."},
    {"ui_invitedToSquad", DVAR_TYPE_BOOL, "0", 0, "Whether the player has received an invitation from a squad."},
    {"ui_ethernetLinkActive", DVAR_TYPE_BOOL, "1", 0, "true if a network connection is available(and active)"},
    {"clearPerkNewHack", DVAR_TYPE_BOOL, "1", 0,
     "Only when a perk is new allow the new allow new flag to be cleared"},
};

// Adds nothing to the fixture; it only gives these tests a suite name of their own.
class UiMain : public UiFrameTest {};
}  // namespace

TEST_F(UiMain, RegistersTheDvarTableWithTypesDefaultsFlagsAndTexts) {
  UI_RegisterDvars();
  for (const dvar_row_t &row : kDvars) {
    SCOPED_TRACE(row.name);
    const dvar_t *dvar = Dvar_FindVar(row.name);
    // The checks below read through the pointer, so a dvar that was not registered ends the test
    // here.
    ASSERT_NE(dvar, nullptr);
    EXPECT_EQ(dvar->type, row.type);
    // Compares the default as it would be displayed, so a vector is written with blanks between
    // its parts, as in "-34 45".
    EXPECT_STREQ(Dvar_DisplayableResetValue(dvar), row.reset);
    // Masked, so that flags the registration adds beyond these three do not fail the row.
    EXPECT_EQ(dvar->flags & (A | R | C), row.flags);
    EXPECT_STREQ(dvar->description ? dvar->description : "", row.description);
  }
  const dvar_t *entry = Dvar_FindVar("ui_prevTextEntryBox");
  // The table holds no ranges, so a few are checked by hand. Here the default of -1 is also the
  // lowest value allowed.
  EXPECT_EQ(entry->domain.integer.min, -1);
  EXPECT_EQ(entry->domain.integer.max, INT_MAX);
  EXPECT_EQ(Dvar_FindVar("ui_browserHardcore")->domain.integer.min, INT_MIN);
  EXPECT_FLOAT_EQ(Dvar_FindVar("ui_buildLocation")->domain.vector.min, -10000.0f);
  // These dvars are not in the table; only their archive flag is checked.
  for (const char *name : {"g_allowvote", "cg_brass", "fx_marks"})
    EXPECT_TRUE(Dvar_FindVar(name)->flags & DVAR_ARCHIVE) << name;
}

TEST_F(UiMain, WidescreenOffsetIsHalfTheWidthPastFourByThree) {
  // At 720 high a 4:3 picture is 960 wide, and half of the remaining 320 is 160. The other two
  // sizes are 4:3 already and leave nothing over.
  EXPECT_FLOAT_EQ(UI_WidescreenOffset(1280, 720), 160.0f);
  EXPECT_FLOAT_EQ(UI_WidescreenOffset(1024, 768), 0.0f);
  EXPECT_FLOAT_EQ(UI_WidescreenOffset(640, 480), 0.0f);
}

TEST_F(UiMain, StartUpLoadsTheFrontEndListsAndLeavesEveryMenuClosed) {
  // The main list names one menu file, and the patch list exists but is empty, so both menus
  // counted below come from a.menu.
  vkfixture::WriteFile(box_.base + "/main_shared/ui_mp/menus.txt", "{ loadmenu { \"ui_mp/a.menu\" } }\n");
  vkfixture::WriteFile(box_.base + "/main_shared/ui_mp/patch_menus.txt", "{ }\n");
  // Both menus ask to be visible, so finding them closed afterwards shows that the start itself
  // closes them.
  vkfixture::WriteFile(box_.base + "/main_shared/ui_mp/a.menu",
                       "menuDef { name \"first\" visible 1 } menuDef { name \"second\" visible 1 }\n");
  // Registered before UI_Init, because the start derives ui_mousePitch from it: the negative pitch
  // here must come out as "1".
  Dvar_RegisterFloat("m_pitch", -0.022f, -1, 1, 0, "Mouse pitch");
  StartHunk();
  // A wide view, so that the offset must be worked out as 160; a 4:3 view would give 0 and prove
  // little.
  uiClient.viewSize = [](int *w, int *h) {
    *w = 1280;
    *h = 720;
  };
  EXPECT_EQ(DropError([] { UI_Init(0); }), "<none>");
  EXPECT_TRUE(UI_IsInitialized());
  EXPECT_EQ(uiInfoArray.menuCount, 2);
  EXPECT_EQ(uiInfoArray.openMenuCount, 0);
  for (int i = 0; i < uiInfoArray.menuCount; ++i) EXPECT_FALSE(uiInfoArray.menus[i]->window.dynamicFlags[0] & WINDOW_VISIBLE);
  EXPECT_FLOAT_EQ(uiInfoArray.xOffset, 160.0f);
  EXPECT_EQ(uiInfoArray.screenWidth, 1280);
  EXPECT_STREQ(Dvar_GetVariantStringByName("ui_mousePitch"), "1");
  EXPECT_TRUE(Dvar_GetBoolByName("ui_multiplayer"));
  // The flag is checked besides the value, since players must not be able to change this one.
  EXPECT_TRUE(Dvar_FindVar("ui_multiplayer")->flags & DVAR_ROM);
  EXPECT_NE(Dvar_FindVar("ui_netGametype"), nullptr);
  EXPECT_NE(uiAssets.cursor, nullptr);
  EXPECT_STREQ(uiAssets.cursor->name, "ui_cursor");
  EXPECT_NE(uiOwnerDraw.paint, nullptr);
  UI_Shutdown();
}

TEST_F(UiMain, FrameTimeRingGivesFpsAfterFiveFrames) {
  // Cleared first, so that the 100 below can only come from these frames.
  uiInfoArray.fps = 0;
  UI_UpdateFrameTime(1000);
  // Four frames of 10 ms follow the first call, whose own length depends on the clock before it.
  // The rate comes from the last four: 4 * 1000 / 40 = 100.
  for (int t = 1010; t <= 1040; t += 10) UI_UpdateFrameTime(t);
  EXPECT_EQ(uiInfoArray.frameTime, 10);
  EXPECT_FLOAT_EQ(uiInfoArray.fps, 100.0f);
}

// The client's clock runs round the int range: frames across its wrap last their milliseconds, and
// frames of most of the range each sum without overflow.
TEST_F(UiMain, FrameTimesAcrossTheClocksWrapAndOfTheWholeRange) {
  // From INT_MAX - 9 to INT_MIN is 10 ms once the clock wraps, so the first step of the loop is as
  // long as the others.
  UI_UpdateFrameTime(INT_MAX - 9);
  for (int t = INT_MIN; t <= INT_MIN + 30; t += 10) UI_UpdateFrameTime(t);
  EXPECT_EQ(uiInfoArray.frameTime, 10);
  EXPECT_FLOAT_EQ(uiInfoArray.fps, 100.0f);
  // Counted unsigned, where wrapping is defined, and turned into an int only for the call. The
  // last four frames add up to 8,000,000,000 ms, more than 32 bits hold, which gives the rate 4000
  // / 8e9.
  unsigned int clock = 0;
  for (int n = 0; n < 5; ++n, clock += 2000000000u) UI_UpdateFrameTime(static_cast<int>(clock));
  EXPECT_EQ(uiInfoArray.frameTime, 2000000000);
  EXPECT_FLOAT_EQ(uiInfoArray.fps, 4000.0f / 8.0e9f);
}

TEST_F(UiMain, OpenMenuByIdRowByRow) {
  // The second argument makes the menu full screen.
  menu_def_t *main = AddMenu("main", true);
  AddMenu("error_popmenu");
  AddMenu("quickmessage");
  AddMenu("pregame_loaderror_mp");
  Dvar_RegisterString("com_errorMessage", "", 0, "error");
  // A lone ";" counts as no message: the next call opens "main" without the error popup.
  Dvar_SetStringByName("com_errorMessage", ";");
  UI_ClearMenuSoundLog();
  EXPECT_EQ(UI_OpenMenuById(0, 1), 1);
  EXPECT_EQ(UI_MenuSoundLog().back(), "master 1 4");
  EXPECT_TRUE(clientUIActives[0].keyCatchers & KEYCATCH_UI);
  ASSERT_EQ(uiInfoArray.openMenuCount, 1);
  EXPECT_EQ(uiInfoArray.menuStack[0], main);

  // Starts again from an empty stack, so that the count of 2 below belongs to this one call.
  Menu_CloseAll(&uiInfoArray);
  Dvar_SetStringByName("com_errorMessage", "Server disconnected");
  EXPECT_EQ(UI_OpenMenuById(0, 1), 1);
  ASSERT_EQ(uiInfoArray.openMenuCount, 2);
  // The popup lies above "main", so the player meets the error first.
  EXPECT_STREQ(uiInfoArray.menuStack[1]->window.name, "error_popmenu");

  // Id 0 closes everything and takes the keys away from the menus.
  EXPECT_EQ(UI_OpenMenuById(0, 0), 1);
  EXPECT_EQ(uiInfoArray.openMenuCount, 0);
  EXPECT_FALSE(clientUIActives[0].keyCatchers & KEYCATCH_UI);
  EXPECT_EQ(UI_GetActiveScreen(), 0);

  // In game, an unknown in-game menu falls back to "main".
  EXPECT_EQ(UI_OpenMenuById(0, 2), 1);
  EXPECT_EQ(uiInfoArray.menuStack[uiInfoArray.openMenuCount - 1], main);

  EXPECT_EQ(UI_OpenMenuById(0, 5), 1);
  // Found at the bottom of the stack, so the menus opened by the earlier calls were closed first.
  EXPECT_STREQ(uiInfoArray.menuStack[0]->window.name, "pregame_loaderror_mp");
  // The counter is not reset inside this test, so it covers all the calls above, not just the last
  // one.
  EXPECT_EQ(released_, 1);

  EXPECT_EQ(UI_OpenMenuById(0, 7), 1);
  EXPECT_STREQ(uiInfoArray.menuStack[0]->window.name, "quickmessage");
  // The cursor is parked near the lower right corner, at 639 by 479 units, which the warp below
  // doubles to 1278 by 958 pixels.
  EXPECT_FLOAT_EQ(uiInfoArray.cursorX, 639);
  EXPECT_EQ(clientUIActives[0].menuFlags, 1);
  // Two pixels per unit: the warp lands on the matching window position.
  ASSERT_FALSE(UI_CursorLog().empty());
  EXPECT_EQ(UI_CursorLog().back(), "warp 1278 958");

  // An id that opens nothing answers 0, as id 1 does further down when there is no "main" to find.
  EXPECT_EQ(UI_OpenMenuById(0, 3), 0);
  Dvar_SetStringByName("com_errorMessage", "");
  Menu_CloseAll(&uiInfoArray);
  // Only the count is cleared, which is enough to hide every menu from the lookup by name.
  uiInfoArray.menuCount = 0;
  EXPECT_EQ(UI_OpenMenuById(0, 1), 0);
}

TEST_F(UiMain, EscapeClosesAllOnlyWithoutAFullScreenMenu) {
  menu_def_t *popup = AddMenu("popup");
  menu_def_t *full = AddMenu("full", true);
  clientUIActives[0].keyCatchers = KEYCATCH_UI;
  // The full-screen menu is opened first and so lies below the popup. It must hold back ESC even
  // though it is not on top.
  Menu_Open(&uiInfoArray, full);
  Menu_Open(&uiInfoArray, popup);
  UI_HandleKey(0, 27, 1);
  EXPECT_EQ(uiInfoArray.openMenuCount, 2);
  // With only the popup left, the same key closes everything.
  Menu_Close(&uiInfoArray, full);
  UI_HandleKey(0, 27, 1);
  EXPECT_EQ(uiInfoArray.openMenuCount, 0);
  // Nothing has focus any more: the menus give the keys back.
  EXPECT_FALSE(clientUIActives[0].keyCatchers & KEYCATCH_UI);
  EXPECT_EQ(released_, 1);
  // A menu with its own onESC keeps itself.
  popup->onESC = "hide nothing";
  // The previous ESC cleared this catcher, so it has to be set again before the next key.
  clientUIActives[0].keyCatchers = KEYCATCH_UI;
  Menu_Open(&uiInfoArray, popup);
  UI_HandleKey(0, 27, 1);
  // The popup is not full screen and would have been closed as before; its own script now decides,
  // and that script does not close it.
  EXPECT_EQ(uiInfoArray.openMenuCount, 1);
}

TEST_F(UiMain, OwnerDrawGoesToTheHudFirstWhileTheGameRunsThenTheUiRange) {
  // Static, because the lambda below is stored as a plain function pointer and so can't capture a
  // local.
  static std::vector<int> hud;
  // A static list outlives the test, so entries of an earlier run in the same process must go.
  hud.clear();
  uiCGame.isRunning = [](int) { return true; };
  uiCGame.ownerDraw = [](int, float, float, float, float, int, int, float, float, int number, font_t *, float,
                         float *, material_t *, int, int, const rect_def_t *) { hud.push_back(number); };
  const float white[4] = {1, 1, 1, 1};
  const rect_def_t parent{0, 0, 640, 480, 0, 0};
  ClearDrawLog();
  for (int number : {5, 204, 250, 284})
    UI_OwnerDraw_Paint(0, 10, 20, 100, 10, 0, 0, 3, 4, number, &fonts_[1], 0.5f, white, nullptr, 0, 0, &parent);
  // While a game runs, the HUD hook sees every number, including 250, which the UI draws as well.
  EXPECT_EQ(hud, (std::vector<int>{5, 204, 250, 284}));
  // Only 250 of these is the UI's own: the binding prompt at the text offset.
  ASSERT_EQ(DrawLog().size(), 1u);
  EXPECT_EQ(DrawLog()[0].text, "EXE_KEYCHANGE");
  // The text offset of 3 is added to the left edge of 10, and two pixels per unit make (10 + 3) *
  // 2 = 26.
  EXPECT_FLOAT_EQ(DrawLog()[0].x, 26.0f);
  // Without a running game the hook must not be called, even for a number it was given a moment
  // ago.
  uiCGame.isRunning = [](int) { return false; };
  hud.clear();
  UI_OwnerDraw_Paint(0, 10, 20, 100, 10, 0, 0, 0, 0, 5, &fonts_[1], 0.5f, white, nullptr, 0, 0, &parent);
  EXPECT_TRUE(hud.empty());
}

TEST_F(UiMain, OwnerDrawKeysOnlyCycleTheirListsOnActivatingKeys) {
  // A blank is not an activating key, so lists, the prompt 250 and the unrelated 100 all leave it
  // unhandled.
  for (int number : {205, 220, 222, 245, 253, 250, 100}) EXPECT_EQ(UI_OwnerDraw_HandleKey(number, ' '), 0) << number;
  // 200 is the left mouse button. A result of 1 says that the key was used up.
  EXPECT_EQ(UI_OwnerDraw_HandleKey(205, 200), 1);
  EXPECT_EQ(UI_OwnerDraw_HandleKey(245, 201), 1);
  EXPECT_EQ(UI_OwnerDraw_HandleKey(253, 191), 1);
  EXPECT_EQ(UI_OwnerDraw_HandleKey(220, 13), 0);
  // 250 is a prompt without a list to cycle, so even a click is not taken.
  EXPECT_EQ(UI_OwnerDraw_HandleKey(250, 200), 0);
  // The prompt is measured with the same text that it draws. 205 reports no width.
  EXPECT_EQ(UI_OwnerDraw_TextWidth(250, &fonts_[1], 0.5f), UI_TextWidth("EXE_KEYCHANGE", 0, &fonts_[1], 0.5f));
  EXPECT_EQ(UI_OwnerDraw_TextWidth(205, &fonts_[1], 0.5f), 0);
}

TEST_F(UiMain, LocalVariablesHashProbeReleaseAndFormat) {
  // The home slot: sum of character times (index + 119), folded.
  const uint32_t s = 'a' * 119 + 'b' * 120;
  // For "ab" the sum is 97 * 119 + 98 * 120 = 23303. Adding 23303 >> 8 = 91 gives 23394, whose low
  // byte is 98.
  EXPECT_EQ(UI_LocalVarHash("ab"), static_cast<int>((s + (s >> 8)) & 255));
  ui_local_var_t *a = UI_GetOrCreateLocalVar(&uiInfoArray, "ab");
  ASSERT_NE(a, nullptr);
  // The table is still empty, so the variable must sit exactly in its home slot.
  EXPECT_EQ(a - uiInfoArray.localVars.table, UI_LocalVarHash("ab"));
  EXPECT_EQ(a->type, UILOCALVAR_INT);
  // Case-sensitive: "AB" is another variable; one with the same home probes to the next slot.
  ui_local_var_t *upper = UI_GetOrCreateLocalVar(&uiInfoArray, "AB");
  // "AB" has home slot 100, so slot 99 stays free for the probe tested below.
  EXPECT_NE(upper, a);
  std::string clash;
  // The break below leaves only the inner loop; the test on clash in this condition ends the outer
  // one.
  for (char c = 'a'; c <= 'z' && clash.empty(); ++c)
    for (char d = 'a'; d <= 'z'; ++d) {
      const std::string name{c, d};
      if (name != "ab" && UI_LocalVarHash(name.c_str()) == UI_LocalVarHash("ab")) {
        clash = name;
        break;
      }
    }
  // Without a second name for the same slot the probe would not be tested at all, so the test
  // stops.
  ASSERT_FALSE(clash.empty());
  ui_local_var_t *next = UI_GetOrCreateLocalVar(&uiInfoArray, clash.c_str());
  // Slot 98 is taken by "ab", so the next one, 99, is used. The remainder carries a probe past
  // slot 255 back to slot 0.
  EXPECT_EQ(next - uiInfoArray.localVars.table, (UI_LocalVarHash("ab") + 1) % 256);

  UI_SetLocalVarString(&uiInfoArray, a, "text");
  EXPECT_EQ(UI_LocalVarStringsHeld(), 1);
  // Storing a number over a string must release the held copy, so the count falls back to 0.
  UI_SetLocalVarInt(&uiInfoArray, a, 7);
  EXPECT_EQ(UI_LocalVarStringsHeld(), 0);
  char buffer[32];
  EXPECT_STREQ(UI_LocalVarToString(a, buffer, sizeof(buffer)), "7");
  UI_SetLocalVarFloat(&uiInfoArray, a, 0.5f);
  EXPECT_STREQ(UI_LocalVarToString(a, buffer, sizeof(buffer)), "0.5");
  UI_SetLocalVarBool(&uiInfoArray, a, true);
  // There is no separate type for a switch: true is kept as the integer 1.
  EXPECT_EQ(a->type, UILOCALVAR_INT);
  EXPECT_EQ(a->u.integer, 1);
  int slot = -1;
  EXPECT_TRUE(UI_FindLocalVar(&uiInfoArray, "ab", &slot));
  EXPECT_FALSE(UI_FindLocalVar(&uiInfoArray, "missing", &slot));
}

TEST_F(UiMain, A257thLocalVariableIsRefusedAndOverwritesNothing) {
  // Fills all 256 slots. Many of these names share a home slot, so the later ones depend on the
  // probe finding whatever is still free.
  for (int i = 0; i < 256; ++i) {
    ui_local_var_t *var = UI_GetOrCreateLocalVar(&uiInfoArray, ("v" + std::to_string(i)).c_str());
    ASSERT_NE(var, nullptr) << i;
    UI_SetLocalVarInt(&uiInfoArray, var, i);
  }
  // With no free slot the search has to end after one turn of the table and return null.
  EXPECT_EQ(UI_GetOrCreateLocalVar(&uiInfoArray, "one_too_many"), nullptr);
  // Read back only after the refusal: each variable still holding its own number shows that no
  // slot was reused for the extra name.
  for (int i = 0; i < 256; ++i) {
    int slot = -1;
    ASSERT_TRUE(UI_FindLocalVar(&uiInfoArray, ("v" + std::to_string(i)).c_str(), &slot));
    EXPECT_EQ(uiInfoArray.localVars.table[slot].u.integer, i);
  }
  // The existing names are still found and set.
  EXPECT_NE(UI_GetOrCreateLocalVar(&uiInfoArray, "v10"), nullptr);
}

TEST_F(UiMain, PickFontStyles) {
  const screen_placement_t *place = uiClient.localPlacement(0);
  // Style 3 gives the small font at each of these scales. Style 4 must never fall through to the
  // fonts picked by size; which font it gives is pinned only at 0.5, below.
  for (float scale : {0.1f, 0.3f, 0.5f, 1.0f}) {
    EXPECT_EQ(UI_PickFont(place, 3, scale), uiAssets.smallFont) << scale;
    font_t *bold = UI_PickFont(place, 4, scale);
    EXPECT_NE(bold, uiAssets.bigFont) << scale;
    EXPECT_NE(bold, uiAssets.extraBigFont) << scale;
  }
  EXPECT_EQ(UI_PickFont(place, 4, 0.5f), uiAssets.boldFont);
  // Style 0 chooses by size instead, and at 0.5 that already means the extra big font.
  EXPECT_EQ(UI_PickFont(place, 0, 0.5f), uiAssets.extraBigFont);
}

TEST_F(UiMain, CursorIsShownUpTo640AndHiddenPastIt) {
  AddMenu("main");
  MoveCursor(640, 100);
  EXPECT_TRUE(uiInfoArray.isCursorVisible);
  EXPECT_FLOAT_EQ(uiInfoArray.cursorX, 640);
  ASSERT_FALSE(UI_CursorLog().empty());
  // The log tells of the system's cursor, which is hidden while the menus show their own and shown
  // again once theirs is gone.
  EXPECT_EQ(UI_CursorLog().back(), "hide");
  // Takes window pixels, two to a unit: 1282 is 641, the first whole unit past the edge.
  UI_MouseMove(0, 1282, 200);
  EXPECT_FLOAT_EQ(uiInfoArray.cursorX, 641);
  EXPECT_FALSE(uiInfoArray.isCursorVisible);
  EXPECT_EQ(UI_CursorLog().back(), "show");
}

TEST_F(UiMain, RefreshDrawsTheBuildNumberOnlyWhileDisconnectedAndTheCursor) {
  menu_def_t *main = AddMenu("main");
  Menu_Open(&uiInfoArray, main);
  uiAssets.cursor = Material("ui_cursor");
  uiInfoArray.isCursorVisible = 1;
  uiInfoArray.cursorX = 100;
  uiInfoArray.cursorY = 50;
  // State 0 is disconnected, the state in which the build number is drawn.
  clientUIActives[0].connectionState = 0;
  ClearDrawLog();
  UI_Refresh(0);
  // The checks inside the loop pass when no record matches, so these two note that the number and
  // the cursor were drawn at all.
  bool build = false, cursor = false;
  for (const DrawRecord &r : DrawLog()) {
    if (r.kind == R_2D_TEXT && r.text == "1.6.4017") {
      build = true;
      EXPECT_FLOAT_EQ(r.color[0], 0.5f);
      EXPECT_FLOAT_EQ(r.color[3], 1.0f);
      EXPECT_EQ(r.maxChars, 64);
      // Alignment 3: from the right of the safe area, y 45 units down (two pixels per unit).
      EXPECT_FLOAT_EQ(r.y, 90.0f);
      // The default ui_buildLocation is "-34 45": 34 units left of the right edge are 68 pixels.
      EXPECT_FLOAT_EQ(r.x, 1280.0f - 68.0f);
    }
    if (r.kind != R_2D_TEXT && r.material == "ui_cursor") {
      cursor = true;
      // The picture is 32 units wide and centred on the cursor: 100 * 2 less half of 64 gives 168.
      EXPECT_FLOAT_EQ(r.w, 64.0f);
      EXPECT_FLOAT_EQ(r.x, 200.0f - 32.0f);
    }
  }
  EXPECT_TRUE(build);
  EXPECT_TRUE(cursor);
  // Any later state than disconnected would do for the check below; the rest of the scene stays as
  // it was.
  clientUIActives[0].connectionState = 10;
  ClearDrawLog();
  UI_Refresh(0);
  for (const DrawRecord &r : DrawLog()) EXPECT_NE(r.text, "1.6.4017");
}

TEST_F(UiMain, ConnectBackgroundIsTheConnectMenuOrABlackFill) {
  // No menu named "connect" exists yet, so the one line drawn is the black fill over the whole
  // 1280 by 960 window.
  ClearDrawLog();
  UI_DrawConnectScreenBackground(0);
  ASSERT_EQ(DrawLines().size(), 1u);
  EXPECT_EQ(DrawLines()[0], "pic white 0 0 1280 960 0 0 1 1 0 0 0 1");
  menu_def_t *connect = AddMenu("connect");
  // The menu gets a solid blue fill, so it could not be mistaken for the black one.
  connect->window.style = WINDOW_STYLE_FILLED;
  connect->window.backColor[2] = 1;
  connect->window.backColor[3] = 1;
  // Without a zone of the loading map the fill stays.
  UI_SetLoadingMap("mp_nowhere", "dm");
  EXPECT_FALSE(UI_LoadingMapHasZone());
  EXPECT_STREQ(UI_GetLoadingGameType(), "dm");
  // Setting the loading map also publishes its name in this dvar.
  EXPECT_STREQ(Dvar_GetStringByName("ui_mapname"), "mp_nowhere");
  ClearDrawLog();
  UI_DrawConnectScreenBackground(0);
  EXPECT_EQ(DrawLines()[0], "pic white 0 0 1280 960 0 0 1 1 0 0 0 1");
  // The UI keeps these names beyond the call, so they are emptied for the tests that follow.
  UI_SetLoadingMap("", "");
}

TEST_F(UiMain, LoadingMapNamesAreKeptTo63Characters) {
  // Well past the limit; both names are cut at 63 characters, which leaves room for the closing
  // NUL in 64.
  const std::string longName(100, 'm');
  UI_SetLoadingMap(longName.c_str(), longName.c_str());
  EXPECT_EQ(strlen(UI_GetLoadingMap()), 63u);
  EXPECT_EQ(strlen(UI_GetLoadingGameType()), 63u);
  UI_SetLoadingMap("", "");
}

TEST_F(UiMain, ScriptMenuNamesArePlainAndShort) {
  vkfixture::WriteFile(box_.base + "/main_shared/ui_mp/scriptmenus/team_select.menu",
                       "menuDef { name \"team_select\" visible 1 }\n");
  StartHunk();
  // The caller passes the bare name; the folder ui_mp/scriptmenus and the ending .menu are added
  // to it. That is why names with slashes, dots or blanks are refused below.
  menu_list_t *list = UI_LoadScriptMenu("team_select", 3);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->menuCount, 1);
  EXPECT_STREQ(list->menus[0]->window.name, "team_select");
  // Outside names are refused with a message, never fatal and never outside the folder.
  for (const std::string &name : {std::string("../../config_mp"), std::string("a/b"), std::string("a b"),
                                  std::string(""), std::string(300, 'x')})
    EXPECT_EQ(UI_LoadScriptMenu(name.c_str(), 3), nullptr) << name;
}

TEST_F(UiMain, OpenAndCloseMenuCommandsJoinTheirArguments) {
  UI_RegisterCommands();
  // The name holds a blank, so the command receives it as two arguments and has to put them
  // together again.
  menu_def_t *menu = AddMenu("two words");
  Cmd_ExecuteSingleCommand(0, 0, "openmenu two words\n");
  EXPECT_TRUE(Menu_HasFocus(menu));
  // Splitting into arguments drops the extra blanks, and joining with a single one gives the
  // menu's name again.
  Cmd_ExecuteSingleCommand(0, 0, "closemenu two   words\n");
  EXPECT_FALSE(menu->window.dynamicFlags[0] & WINDOW_VISIBLE);
  Cmd_ExecuteSingleCommand(0, 0, "openmenu nothing\n");
  // An unknown name opens nothing and raises no error.
  EXPECT_EQ(uiInfoArray.openMenuCount, 0);
}

TEST_F(UiMain, RandomRowIsBelowTheCountAndNoneForAnEmptyTable) {
  // -1 tells the caller that there is no row to take, since 0 would be a valid one.
  EXPECT_EQ(UI_RandomRow(0, 1234), -1);
  for (int seed : {0, 1, 77, 123456})
    for (int rows : {1, 2, 7}) {
      const int row = UI_RandomRow(rows, seed);
      // Only the range is checked, not which row a seed gives. With one row the answer can only be
      // 0.
      EXPECT_GE(row, 0);
      EXPECT_LT(row, rows);
    }
  UI_RegisterCommands();
  // Starts with a known text, so that a command which should set nothing can be told from one that
  // sets an empty string.
  Dvar_RegisterString("picked", "unchanged", 0, "test");
  // Called without its arguments, the command must leave quietly.
  Cmd_ExecuteSingleCommand(0, 0, "selectStringTableEntryInDvar\n");
  EXPECT_STREQ(Dvar_GetStringByName("picked"), "unchanged");
  // With fast files, a table no zone holds warns and sets nothing (its default would be fatal).
  Dvar_SetBoolByName("useFastFile", true);
  {
    PrintCapture capture;
    Cmd_ExecuteSingleCommand(0, 0, "selectStringTableEntryInDvar mp/didyouknow.csv 0 picked\n");
    EXPECT_THAT(capture.Text(), ::testing::HasSubstr("no loaded zone holds the string table 'mp/didyouknow.csv'"));
  }
  Dvar_SetBoolByName("useFastFile", false);
  EXPECT_STREQ(Dvar_GetStringByName("picked"), "unchanged");
  // A table of no rows sets nothing; one row always gives its cell, "" outside the columns.
  string_table_t empty{"empty.csv", 2, 0, nullptr};
  // The cells pointer is null here, so the row count has to be tested before any cell is read.
  UI_SetDvarFromRandomTableRow(&empty, 0, "picked", 5);
  EXPECT_STREQ(Dvar_GetStringByName("picked"), "unchanged");
  // Cells of a row lie side by side, so column 1 of the only row is "b", whatever the seed.
  const char *cells[] = {"a", "b"};
  string_table_t one{"one.csv", 2, 1, cells};
  UI_SetDvarFromRandomTableRow(&one, 1, "picked", 5);
  EXPECT_STREQ(Dvar_GetStringByName("picked"), "b");
  // Column 9 lies outside the two columns. The dvar is still written, so the "b" from before must
  // be replaced by an empty string.
  UI_SetDvarFromRandomTableRow(&one, 9, "picked", 5);
  EXPECT_STREQ(Dvar_GetStringByName("picked"), "");
}

TEST_F(UiMain, WithFastFilesAndNoZoneTheStartGoesOnWithoutGameTypes) {
  // Game types are now looked for in zones, and none is loaded.
  Dvar_SetBoolByName("useFastFile", true);
  {
    PrintCapture capture;
    // The start must survive the lack of the game type list: it prints the message below instead
    // of raising an error.
    EXPECT_EQ(DropError([] { UI_Init(0); }), "<none>");
    EXPECT_THAT(capture.Text(), ::testing::HasSubstr("No loaded zone holds maps/mp/gametypes/_gametypes.txt"));
  }
  // Both counts are 0, so code that picks a game type or map by index has to cope with empty lists
  // after such a start.
  EXPECT_EQ(uiArenas.gameTypeCount, 0);
  EXPECT_EQ(uiArenas.mapCount, 0);
  // Put back, so that tests after this one read plain files again.
  Dvar_SetBoolByName("useFastFile", false);
}
