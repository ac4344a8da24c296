// The owner-draw dispatcher's table and gates, the HUD gate and group fade, the HUD dvars and the
// material configstrings.
#include <gmock/gmock.h>

#include <map>

#include "cgame/hud/hud_fixture.h"
#include "cgame/hud/hud_test_font.h"

using hudtest::HudTest;
using testing::ElementsAre;

namespace {

// One logged call: the routine's name and the arg it must be logged with. An arg of -1 marks the
// rows whose number picks no variant, slot or side.
struct expected_draw_t {
  const char *routine;
  int arg;
};

// What every drawn number reaches; every number missing here draws nothing.
std::map<int, std::vector<expected_draw_t>> ExpectedDraws() {
  // A row holds a list because one number can reach two routines: 148 and 178 give the flak first
  // and the artillery strike second, and the order is checked. In the compass rows the arg tells
  // the full map's numbers, 176 to 188, with 1 from the compass's own with 0; the tickertape's
  // pair, 145 and 146, runs from 1 to 0.
  std::map<int, std::vector<expected_draw_t>> table = {
      {5, {{"CG_DrawAmmoClipAndStock", -1}}},
      {6, {{"CG_DrawAmmoStockBackground", -1}}},
      {7, {{"CG_DrawWeaponHeat", 0}}},
      {8, {{"CG_DrawWeaponHeat", 1}}},
      {9, {{"CG_DrawVehicleReloadIcon", -1}}},
      {10, {{"CG_DrawVehicleReloadBar", -1}}},
      {20, {{"CG_DrawPlayerStance", -1}}},
      {71, {{"CG_DrawHoldBreathHint", -1}}},
      {72, {{"CG_DrawCursorHint", -1}}},
      {79, {{"CG_DrawHealthBar", -1}}},
      {80, {{"CG_DrawMantleHint", -1}}},
      {81, {{"CG_DrawWeaponNameText", -1}}},
      {82, {{"CG_DrawWeaponNameBackground", -1}}},
      {90, {{"CG_DrawCenterPrint", -1}}},
      {91, {{"CG_DrawVehicleStatusIcon", 1}}},
      {92, {{"CG_DrawVehicleStatusIcon", 2}}},
      {93, {{"CG_DrawVehicleStatusIcon", 4}}},
      {94, {{"CG_DrawVehicleTurretIcon", 5}}},
      {95, {{"CG_DrawVehicleStatusIcon", 0}}},
      {96, {{"CG_DrawVehicleTurretIcon", 3}}},
      {98, {{"CG_DrawHealthPulse", -1}}},
      {103, {{"CG_DrawOffHandIcon", 1}}},
      {104, {{"CG_DrawOffHandIcon", 2}}},
      {105, {{"CG_DrawOffHandAmmo", 1}}},
      {106, {{"CG_DrawOffHandAmmo", 2}}},
      {107, {{"CG_DrawOffHandName", 1}}},
      {108, {{"CG_DrawOffHandName", 2}}},
      {109, {{"CG_DrawOffHandHighlight", 1}}},
      {110, {{"CG_DrawOffHandHighlight", 2}}},
      {112, {{"CG_DrawHealthOverlay", -1}}},
      {113, {{"CG_DrawInvalidCmdHint", -1}}},
      {114, {{"CG_DrawSprintMeter", -1}}},
      {115, {{"CG_DrawSprintMeterBackground", -1}}},
      {116, {{"CG_DrawAmmoBackground", -1}}},
      {117, {{"CG_DrawClipGraphic", -1}}},
      {118, {{"CG_DrawAmmoIcon", -1}}},
      {119, {{"CG_DrawAmmoCounter", -1}}},
      {120, {{"CG_DrawLowAmmoWarning", -1}}},
      {135, {{"CG_DrawWarStatus", -1}}},
      {145, {{"CG_CompassDrawTickertape", 1}}},
      {146, {{"CG_CompassDrawTickertape", 0}}},
      {147, {{"CG_CompassDrawDogs", 0}}},
      {148, {{"CG_CompassDrawFlak", 0}, {"CG_CompassDrawArtilleryStrike", 0}}},
      {149, {{"CG_CompassDrawSquadAttack", 0}}},
      {150, {{"CG_CompassDrawPlayer", 0}}},
      {151, {{"CG_CompassDrawFrame", 0}}},
      {152, {{"CG_CompassDrawObjectives", 0}}},
      {154, {{"CG_CompassDrawVehicles", 0}}},
      {158, {{"CG_CompassDrawFriendlies", 0}}},
      {159, {{"CG_CompassDrawMap", 0}}},
      {160, {{"CG_CompassDrawCoordsEastWest", 0}}},
      {161, {{"CG_CompassDrawCoordsNorthSouth", 0}}},
      {162, {{"CG_CompassDrawScrollingCoordsEastWest", 0}}},
      {163, {{"CG_CompassDrawScrollingCoordsNorthSouth", 0}}},
      {165, {{"CG_DrawActionSlotsBackground", -1}}},
      {170, {{"CG_CompassDrawEnemies", 0}}},
      {176, {{"CG_CompassDrawDogs", 1}}},
      {177, {{"CG_CompassDrawVehicles", 1}}},
      {178, {{"CG_CompassDrawFlak", 1}, {"CG_CompassDrawArtilleryStrike", 1}}},
      {179, {{"CG_CompassDrawSquadAttack", 1}}},
      {180, {{"CG_CompassDrawFrame", 1}}},
      {181, {{"CG_CompassDrawMap", 1}}},
      {182, {{"CG_CompassDrawObjectives", 1}}},
      {183, {{"CG_CompassDrawPlayer", 1}}},
      {185, {{"CG_CompassDrawFriendlies", 1}}},
      {186, {{"CG_CompassDrawFullMapOverlay", 1}}},
      {187, {{"CG_CompassDrawFullMapBorder", 1}}},
      {188, {{"CG_CompassDrawEnemies", 1}}},
      {284, {{"CG_DrawProgressMeter", 284}}},
      {285, {{"CG_DrawProgressMeterBar", -1}}},
      {286, {{"CG_DrawProgressMeterFrame", -1}}},
      {287, {{"CG_DrawProgressMeterBlink", -1}}},
  };
  // The slots follow each other, so the arg is the offset from the run's first number: 166 gives
  // slot 0 and 169 gives slot 3.
  for (int n = 166; n <= 169; ++n) table[n] = {{"CG_DrawActionSlot", n - 166}};
  // The progress meter is handed the number itself and not an offset, as in the row for 284 above.
  for (int n = 171; n <= 174; ++n) table[n] = {{"CG_DrawProgressMeter", n}};
  for (int n = 193; n <= 196; ++n) table[n] = {{"CG_DrawTalker", n - 193}};
  for (int n = 290; n <= 293; ++n) table[n] = {{"CG_DrawActionSlotBackground", n - 290}};
  for (int n = 294; n <= 297; ++n) table[n] = {{"CG_DrawActionSlotArrow", n - 294}};
  return table;
}

// Sends one owner-draw number at a time through CG_OwnerDraw and reads back which routines the
// call log recorded.
class OwnerDraws : public HudTest {
 protected:
  // Asks for one number with a request whose every field is distinct; the routines reached.
  std::vector<std::string> Draw(int number) {
    // The log is shared and grows with each draw, so it is emptied first. It is left filled
    // afterwards, since the caller may look at the same calls through CG_HudCallLog.
    CG_ClearHudCallLog();
    // Position, size, then horizontal and vertical alignment. The parent's values differ from
    // these field by field, so a request filled from the wrong rectangle shows up.
    const rect_def_t rect = {10, 20, 30, 40, 3, 2};
    const rect_def_t parent = {1, 2, 600, 400, 1, 3};
    float color[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    CG_OwnerDraw(number, 0, &rect, 5, 6, font(), 0.35f, color, material(), 3, 2, &parent);
    return Calls();
  }
  // A real font of 8-pixel letters: the built draws measure and lay out their texts with it.
  static font_t *font() {
    // Both objects are static because the font keeps a bare pointer into the glyph bytes, and
    // because the request is later compared by the font's address. The glyphs must be declared
    // before the font that points at them.
    static std::vector<uint8_t> glyphs = hudtest::EightPixelGlyphs();
    static font_t font{"fonts/ownerDrawTest", 16, 96, nullptr, nullptr, glyphs.data()};
    return &font;
  }
  // A real material: the draws that are built draw with the item's material.
  static material_t *material() { return R_MaterialForHandle(R_RegisterMaterialHandle("ownerdraw_test")); }
};

// Holds the dispatcher to the table in both directions: a listed number must reach its routines
// with the whole request, and an unlisted one must reach nothing.
TEST_F(OwnerDraws, EveryNumberReachesItsRoutineWithTheRequestAndTheGapsDrawNothing) {
  const auto table = ExpectedDraws();
  // The range runs past both ends of the table, whose numbers go from 5 to 297, so negative and
  // too large numbers are tried along with the gaps between.
  for (int number = -5; number <= 400; ++number) {
    const std::vector<std::string> calls = Draw(number);
    const auto row = table.find(number);
    if (row == table.end()) {
      // The message is only built when the check fails, which is when there is a first call to
      // name; front() is not reached on an empty list.
      EXPECT_TRUE(calls.empty()) << number << " drew " << calls.front();
      continue;
    }
    // An assert and not an expect: the loop below indexes the row by the number of calls, so the
    // two sizes must agree before it starts.
    ASSERT_EQ(calls.size(), row->second.size()) << number;
    for (size_t i = 0; i < calls.size(); ++i) {
      // The log still holds this draw's calls in the same order as the names in `calls`, so one
      // index serves both.
      const cg_hud_call_t &call = CG_HudCallLog()[i];
      EXPECT_EQ(call.routine, row->second[i].routine) << number;
      EXPECT_EQ(call.arg, row->second[i].arg) << number;
      const cg_owner_draw_t &r = call.request;
      EXPECT_EQ(r.ownerDraw, number);
      EXPECT_EQ(r.localClientNum, 0);
      EXPECT_EQ(r.x, 10);
      EXPECT_EQ(r.y, 20);
      EXPECT_EQ(r.w, 30);
      EXPECT_EQ(r.h, 40);
      EXPECT_EQ(r.horzAlign, 3);
      EXPECT_EQ(r.vertAlign, 2);
      EXPECT_EQ(r.textX, 5);
      EXPECT_EQ(r.textY, 6);
      EXPECT_EQ(r.font, font());
      EXPECT_FLOAT_EQ(r.scale, 0.35f);
      // The colour is read from the logged call and not from the request; its alpha, 0.4, stands
      // for the four components.
      EXPECT_FLOAT_EQ(call.color[3], 0.4f);
      EXPECT_EQ(r.material, material());
      EXPECT_EQ(r.textStyle, 3);
      EXPECT_EQ(r.textAlign, 2);
      EXPECT_EQ(r.parentW, 600);
      // The parent's vertical alignment is 3 where the item's own is 2, so taking it from the
      // item's rectangle would fail here.
      EXPECT_EQ(r.parentVertAlign, 3);
    }
  }
}

// Both ends belong to a range: with {7, 10} the numbers 7 and 10 are in and 11 is out.
bool InRange(int n, std::initializer_list<std::pair<int, int>> ranges) {
  for (const auto &[first, last] : ranges)
    if (n >= first && n <= last) return true;
  return false;
}

// Hiding takes two conditions at once, the menus holding the keys (0x10) and screen 2 being
// active. The later steps take away one at a time and expect the draws back.
TEST_F(OwnerDraws, TheInGameMenuHidesTheVehicleAndHeatDrawsOnly) {
  clientUIActives[0].keyCatchers = 0x10;
  UI_SetActiveScreen(2);
  // Only numbers from the table are walked. Each of them draws something when no gate is closed,
  // so an empty result can only mean that the menu hid it.
  for (const auto &[number, draws] : ExpectedDraws())
    EXPECT_EQ(Draw(number).empty(), InRange(number, {{7, 10}, {91, 96}})) << number;
  // Another menu holding the keys hides none of them.
  UI_SetActiveScreen(1);
  for (const auto &[number, draws] : ExpectedDraws()) EXPECT_FALSE(Draw(number).empty()) << number;
  // The in-game screen without the menus holding the keys neither.
  clientUIActives[0].keyCatchers = 0;
  // Screen 2 is set again so that the cleared key catcher is the only difference from the first
  // step. Number 7, hidden there, is enough to show the gate open.
  UI_SetActiveScreen(2);
  EXPECT_FALSE(Draw(7).empty());
}

TEST_F(OwnerDraws, TheKillCamHidesTheFullMapAndTheProgressMeterButNotTheCompass) {
  Cg().killcam.active = 1;
  // The ranges may span numbers that draw nothing, such as 184, because the loop visits only the
  // table's own. The compass numbers from 145 to 163 lie outside them and must still draw.
  for (const auto &[number, draws] : ExpectedDraws())
    EXPECT_EQ(Draw(number).empty(), InRange(number, {{171, 174}, {176, 188}, {284, 287}})) << number;
}

TEST_F(OwnerDraws, TheMantleHintDrawsOnlyWithItsDvar) {
  EXPECT_THAT(Draw(80), ElementsAre("CG_DrawMantleHint"));
  // The draw above shows the hint with the dvar as the fixture leaves it, so the empty result
  // below comes from this change alone. Number 79 then shows that its neighbour is not affected.
  SetBool("cg_drawMantleHint", false);
  EXPECT_TRUE(Draw(80).empty());
  EXPECT_FALSE(Draw(79).empty());
}

// ---- the HUD gate and the fade ----

TEST_F(HudTest, TheHudDrawsWhenReadyAndTheMenusLetIt) {
  // The first four fields are the gate's inputs, in the order in which the loop writes them: the
  // HUD's readiness, the dvar, the menus' key catcher bit and the menu flags.
  struct row_t {
    int ready, behindUI, menuBit, capture;
    bool drawn;
  };
  // The rows amount to: ready, and either drawing behind the menus is on, or no menu holds the
  // keys, or the capture flag is set. {1, 0, 1, 0} fails all three alternatives; setting the last
  // field brings the HUD back, but not when it isn't ready.
  const row_t rows[] = {
      {0, 1, 0, 0, false}, {1, 1, 0, 0, true}, {1, 0, 0, 0, true},  {1, 0, 1, 0, false},
      {1, 1, 1, 0, true},  {1, 0, 1, 1, true}, {0, 0, 1, 1, false},
  };
  // Each pass writes all four inputs, so no row depends on the one before it and rows can be added
  // or moved freely.
  for (const row_t &r : rows) {
    Cg().hudVisible = r.ready;
    SetBool("cl_hudDrawsBehindUI", r.behindUI);
    clientUIActives[0].keyCatchers = r.menuBit ? 0x10 : 0;
    clientUIActives[0].menuFlags = static_cast<uint8_t>(r.capture);
    // The message strings the inputs together as digits: a failure in the fourth row reads 1010.
    EXPECT_EQ(CG_ShouldDrawHud(0), r.drawn) << r.ready << r.behindUI << r.menuBit << r.capture;
  }
}

TEST_F(HudTest, TheFadeFollowsItsTruthTable) {
  const dvar_t *fade = Dvar_FindVar("hud_fade_stance");
  // The fade is given twice, in seconds for the dvar and in milliseconds for the duration
  // argument; a new row must keep the two in step.
  struct row_t {
    float fadeSeconds;
    int wake;      // ms before now; -1 never woken
    int duration;  // ms
    float alpha;
  };
  // For a fade above 0 the alpha is the time left over 700 ms, held at 1. Woken 250 ms ago with
  // 500 to run leaves 250, so 250 / 700; woken 1000 ms ago with 1700 to run leaves 700, the last
  // moment at full alpha.
  const row_t rows[] = {
      {0.0f, -1, 0, 1.0f},         // a fade of 0 never fades, woken or not
      {0.0f, 90000, 0, 1.0f},
      {0.5f, -1, 500, 0.0f},       // never woken
      {0.5f, 0, 500, 500.0f / 700.0f},  // 0.5 s starts below alpha 1
      {0.5f, 250, 500, 250.0f / 700.0f},
      {0.5f, 499, 500, 1.0f / 700.0f},
      {0.5f, 500, 500, 0.0f},      // gone once the duration has passed
      {0.69f, 0, 690, 690.0f / 700.0f},  // under 700 ms it never reaches 1
      {1.7f, 0, 1700, 1.0f},
      {1.7f, 1000, 1700, 1.0f},    // 700 left: still full
      {1.7f, 1001, 1700, 699.0f / 700.0f},
  };
  for (const row_t &r : rows) {
    Dvar_SetFloat(fade, r.fadeSeconds);
    // The function takes a point in time and not an age: an age of 250 becomes the current time
    // less 250, and the -1 of a never woken group becomes 0.
    const int wake = r.wake < 0 ? 0 : Cg().time - r.wake;
    EXPECT_FLOAT_EQ(CG_GetHudFadeColor(0, wake, r.duration, fade), r.alpha) << r.fadeSeconds << " " << r.wake;
  }
  // The shared colour carries the last faded alpha.
  Dvar_SetFloat(fade, 0.5f);
  // Woken 150 ms ago with 500 to run leaves 350 ms, half of 700. The return value is ignored
  // because the check is on the shared colour, whose red must stay at 1.
  CG_GetHudFadeColor(0, Cg().time - 150, 500, fade);
  EXPECT_FLOAT_EQ(cg_hudFadeColor[3], 350.0f / 700.0f);
  EXPECT_FLOAT_EQ(cg_hudFadeColor[0], 1.0f);
}

TEST_F(HudTest, NothingFadesInWhileTheHudIsOffOrHidden) {
  const dvar_t *fade = Dvar_FindVar("hud_fade_compass");  // 0: would never fade
  // With the HUD on and ready, a fade of 0 gives full alpha even for wake time 0. This is the
  // baseline: each 0 further down must come from the gate just closed.
  EXPECT_EQ(CG_GetHudFadeColor(0, 0, 0, fade), 1.0f);
  SetBool("hud_enable", false);
  EXPECT_EQ(CG_GetHudFadeColor(0, 0, 0, fade), 0.0f);
  // Switched back on before the next gate is closed, so that each of the three is tested alone.
  SetBool("hud_enable", true);
  Cg().hudVisible = 0;
  EXPECT_EQ(CG_GetHudFadeColor(0, 0, 0, fade), 0.0f);
  Cg().hudVisible = 1;
  // The dvar alone hides nothing; it takes the menus holding the keys as well, as in the {1, 0, 1,
  // 0} row of the gate's own test.
  SetBool("cl_hudDrawsBehindUI", false);
  clientUIActives[0].keyCatchers = 0x10;
  EXPECT_EQ(CG_GetHudFadeColor(0, 0, 0, fade), 0.0f);
}

// ---- the dvars ----

TEST(HudDvars, AreRegisteredExactlyAndKeepTheirValuesOnASecondStart) {
  // A plain TEST gets none of the HudTest set-up, so it prepares the dvar system itself. The
  // defaults checked below would not hold if an earlier test's values were still in place.
  SpineTestFreshCommandsAndDvars();
  CG_RegisterHudDvars();
  // One layout serves all the types: value, min and max are floats and are cast for the integer
  // dvars. Rows for booleans, colours and the enum leave the bounds uncompared, and a colour row's
  // value is its first component.
  struct row_t {
    const char *name;
    dvar_type_t type;
    float value, min, max;
    uint16_t flags;
    const char *description;
  };
  const row_t rows[] = {
      {"hud_fadeout_speed", DVAR_TYPE_FLOAT, 0.1f, 0, 1, 1, "The speed that the HUD will fade at"},
      {"hud_enable", DVAR_TYPE_BOOL, 1, 0, 0, 1, "Enable hud elements"},
      {"hud_fade_ammodisplay", DVAR_TYPE_FLOAT, 0, 0, 30, 1, "The time for the ammo display to fade in seconds"},
      {"hud_fade_healthbar", DVAR_TYPE_FLOAT, 2, 0, 30, 1, "The time for the health bar to fade in seconds"},
      {"hud_fade_compass", DVAR_TYPE_FLOAT, 0, 0, 30, 1, "The time for the compass to fade in seconds"},
      {"hud_fade_stance", DVAR_TYPE_FLOAT, 1.7f, 0, 30, 1, "The time for the stance to fade in seconds"},
      {"hud_fade_offhand", DVAR_TYPE_FLOAT, 0, 0, 30, 1, "The time for the offhand weapons to fade in seconds"},
      {"hud_fade_sprint", DVAR_TYPE_FLOAT, 1.7f, 0, 30, 1, "The time for the sprint meter to fade in seconds"},
      {"hud_health_startpulse_injured", DVAR_TYPE_FLOAT, 1, 0, 1.1f, 1,
       "The health level at which to start the 'injured' pulse effect"},
      {"hud_health_startpulse_critical", DVAR_TYPE_FLOAT, 0.33f, 0, 1.1f, 1,
       "The health level at which to start the 'critical' pulse effect"},
      {"hud_health_pulserate_injured", DVAR_TYPE_FLOAT, 1, 0.1f, 3, 1, "The pulse rate of the 'injured' pulse effect"},
      {"hud_health_pulserate_critical", DVAR_TYPE_FLOAT, 0.5f, 0.1f, 3, 1,
       "The pulse rate of the 'critical' pulse effect"},
      {"hud_deathQuoteFadeTime", DVAR_TYPE_INT, 1000, 0, 100000, 1, "The time for the death quote to fade"},
      {"hud_healthOverlay_regenPauseTime", DVAR_TYPE_INT, 8000, 0, 10000, 0x80,
       "The time in milliseconds before the health regeneration kicks in"},
      {"hud_healthOverlay_pulseStart", DVAR_TYPE_FLOAT, 0.55f, 0, 1, 0x80,
       "The percentage of full health at which the low-health warning overlay begins flashing"},
      {"hud_healthOverlay_phaseOne_pulseDuration", DVAR_TYPE_INT, 150, 0, 1000, 0x80,
       "Time in milliseconds to ramp up to the first alpha value (the peak of the pulse)"},
      {"hud_healthOverlay_phaseTwo_toAlphaMultiplier", DVAR_TYPE_FLOAT, 0.7f, 0, 1, 0x80,
       "Alpha multiplier for the second health overlay phase (percentage of the pulse peak)"},
      {"hud_healthOverlay_phaseTwo_pulseDuration", DVAR_TYPE_INT, 320, 0, 1000, 0x80,
       "Time in milliseconds to fade the alpha to hud_healthOverlay_phaseTwo_toAlphaMultiplier"},
      {"hud_healthOverlay_phaseThree_toAlphaMultiplier", DVAR_TYPE_FLOAT, 0.6f, 0, 1, 0x80,
       "Alpha multiplier for the third health overlay phase (percentage of the pulse peak)"},
      {"hud_healthOverlay_phaseThree_pulseDuration", DVAR_TYPE_INT, 400, 0, 1000, 0x80,
       "Time in milliseconds to fade the alpha to hud_healthOverlay_phaseThree_toAlphaMultiplier"},
      {"hud_healthOverlay_phaseEnd_toAlpha", DVAR_TYPE_FLOAT, 0, 0, 1, 0x80,
       "Alpha multiplier to fade to before turning off the overlay (percentage of the pulse peak)"},
      {"hud_healthOverlay_phaseEnd_pulseDuration", DVAR_TYPE_INT, 700, 0, 1000, 0x80,
       "Time in milliseconds to fade out the health overlay after it is done flashing"},
      {"cg_sprintMeterFullColor", DVAR_TYPE_FLOAT_4, 0.8f, 0, 1, 1,
       "The color of the sprint meter when the sprint meter is full"},
      {"cg_sprintMeterEmptyColor", DVAR_TYPE_FLOAT_4, 0.7f, 0, 1, 1,
       "The color of the sprint meter when the sprint meter is empty"},
      {"cg_sprintMeterDisabledColor", DVAR_TYPE_FLOAT_4, 0.8f, 0, 1, 1,
       "The color of the sprint meter when the sprint meter is disabled"},
      {"cg_drawTalk", DVAR_TYPE_ENUM, 1, 0, 0, 0, "Controls which icons CG_TALKER ownerdraw draws"},
  };
  for (const row_t &r : rows) {
    const dvar_t *d = Dvar_FindVar(r.name);
    // Stops the test at a missing dvar, since the lines below read through the pointer.
    ASSERT_NE(d, nullptr) << r.name;
    EXPECT_EQ(d->type, r.type) << r.name;
    EXPECT_EQ(d->flags, r.flags) << r.name;
    EXPECT_STREQ(d->description, r.description) << r.name;
    switch (r.type) {
      case DVAR_TYPE_FLOAT:
        EXPECT_FLOAT_EQ(d->current.value, r.value) << r.name;
        EXPECT_FLOAT_EQ(d->domain.value.min, r.min) << r.name;
        EXPECT_FLOAT_EQ(d->domain.value.max, r.max) << r.name;
        break;
      case DVAR_TYPE_INT:
        // The cast loses nothing: a float holds whole numbers exactly well beyond 100000, the
        // largest in the rows.
        EXPECT_EQ(d->current.integer, static_cast<int>(r.value)) << r.name;
        EXPECT_EQ(d->domain.integer.min, static_cast<int>(r.min)) << r.name;
        EXPECT_EQ(d->domain.integer.max, static_cast<int>(r.max)) << r.name;
        break;
      case DVAR_TYPE_BOOL:
        EXPECT_EQ(d->current.enabled, r.value != 0) << r.name;
        break;
      case DVAR_TYPE_FLOAT_4:
        EXPECT_FLOAT_EQ(d->current.vector[0], r.value) << r.name;
        break;
      case DVAR_TYPE_ENUM:
        EXPECT_EQ(d->current.integer, 1) << r.name;
        // The count is asserted before the last string, index 3, is read. The default, 1, is an
        // index into these strings and not the first of them, "NONE".
        ASSERT_EQ(d->domain.enumeration.stringCount, 4);
        EXPECT_STREQ(d->domain.enumeration.strings[0], "NONE");
        EXPECT_STREQ(d->domain.enumeration.strings[3], "ENEMY");
        break;
      default:
        // A row of a type without a case fails here instead of passing with its value unchecked.
        ADD_FAILURE() << r.name;
    }
  }
  // The table compares only the first component of a colour; these two are checked through to
  // their alpha.
  const float empty[4] = {0.7f, 0.5f, 0.2f, 0.8f}, disabled[4] = {0.8f, 0.1f, 0.1f, 0.2f};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(Dvar_FindVar("cg_sprintMeterEmptyColor")->current.vector[i], empty[i]);
    EXPECT_FLOAT_EQ(Dvar_FindVar("cg_sprintMeterDisabledColor")->current.vector[i], disabled[i]);
  }
  // 3.0 lies within the dvar's range of 0 to 30 and differs from its default of 1.7, so a second
  // registration that reset the value would be noticed.
  Dvar_SetFloat(Dvar_FindVar("hud_fade_stance"), 3.0f);
  CG_RegisterHudDvars();
  EXPECT_FLOAT_EQ(Dvar_FindVar("hud_fade_stance")->current.value, 3.0f);
}

// ---- the material configstrings ----

TEST_F(HudTest, MaterialConfigStringsAreReadWithinTheirBounds) {
  // The two lengths on either side of what a 64-byte buffer can hold once the closing zero is
  // counted.
  const std::string longest(63, 'm'), tooLong(64, 'n');
  // Index n is read from configstring 2618 + n. The strings at 2618 and 2618 + 256 are filled on
  // purpose: indices 0 and 256 must then be refused for their bounds and not for being empty.
  vkfixture::ClientSetConfigStrings({{2618, "zero"}, {2619, "hud_one"}, {2618 + 255, "last"}, {2618 + 256, "past"},
                                     {2620, longest}, {2621, tooLong}, {2622, ""}});
  char text[64];
  EXPECT_TRUE(CG_GetMaterialConfigString(1, text, sizeof(text)));
  EXPECT_STREQ(text, "hud_one");
  EXPECT_TRUE(CG_GetMaterialConfigString(255, text, sizeof(text)));
  EXPECT_STREQ(text, "last");
  EXPECT_FALSE(CG_GetMaterialConfigString(0, text, sizeof(text)));
  EXPECT_FALSE(CG_GetMaterialConfigString(256, text, sizeof(text)));
  EXPECT_FALSE(CG_GetMaterialConfigString(-1, text, sizeof(text)));
  EXPECT_FALSE(CG_GetMaterialConfigString(4, text, sizeof(text)));  // empty
  EXPECT_TRUE(CG_GetMaterialConfigString(2, text, sizeof(text)));   // 63 letters and the zero fit 64
  EXPECT_EQ(std::string(text), longest);
  // A known text is put in the buffer to show that a refused string leaves it untouched, with no
  // cut-off copy written.
  strcpy(text, "kept");
  EXPECT_FALSE(CG_GetMaterialConfigString(3, text, sizeof(text)));  // 64 letters do not
  EXPECT_STREQ(text, "kept");
  EXPECT_FALSE(CG_GetMaterialConfigString(1, text, 7));  // "hud_one" and its zero need 8
  // Exactly enough room: seven letters and the zero. Together with the refusal at 7 this pins the
  // limit to the size passed in and not to the array's real size.
  EXPECT_TRUE(CG_GetMaterialConfigString(1, text, 8));
}

TEST_F(HudTest, AConfigStringMaterialFallsBackToTheObjectiveAndRefusesPathsThatLeaveTheFolders) {
  // Indices 1 to 5 in turn: a good name, one letter too many for a 64-byte buffer, a climb out
  // through parent folders, an absolute path and a drive-style colon.
  vkfixture::ClientSetConfigStrings({{2619, "hud_flag"}, {2620, std::string(64, 'n')}, {2621, "../../etc/passwd"},
                                     {2622, "/abs/name"}, {2623, "c:name"}});
  const int objective = cg_hudStates[0].objectiveMaterial;
  // Index 0 names no material, so the caller gets the objective's handle and not an error value.
  EXPECT_EQ(CG_RegisterConfigStringMaterial(0), objective);
  // The one accepted name is checked through its handle, which shows that a usable string does not
  // end in the fallback as well.
  EXPECT_STREQ(R_MaterialHandleName(CG_RegisterConfigStringMaterial(1)), "hud_flag");
  // Index 9 is not set by this test, so an absent string is covered along with the four refused
  // ones.
  for (int index : {2, 3, 4, 5, 9}) EXPECT_EQ(CG_RegisterConfigStringMaterial(index), objective) << index;
}

}  // namespace
