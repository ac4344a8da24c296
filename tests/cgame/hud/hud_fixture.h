/*
 * Gives each HUD test the same starting state for local client 0 and puts the shared globals back
 * afterwards. SetUp works in a fixed order: registries before dvars, cleared client records before
 * the snapshot pointers, an emptied menu context before its menus. A test then alters the state
 * through Cg(), Ps() and the dvar setters, runs HUD code, and reads the outcome from Shown() and
 * Calls().
 */
#pragma once
// The HUD's tests: a fresh dvar registry with the HUD dvars and those the 2-D pass reads, the
// client's records cleared, one snapshot, the HUD menus of the groups as empty named menus in the
// HUD's context, and the HUD call log and the 2-D call log on.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "cgame/hud/cg_hud_local.h"
#include "cgame/hud/cg_scoreboard.h"
#include "client/client_public.h"
#include "fixtures/cl_snapshot_fixture.h"
#include "fixtures/core_setup.h"
#include "gfx/gfx_public.h"

namespace hudtest {

inline const char *const kGroupMenus[] = {"Compass",     "Health",      "weaponinfo",     "weaponinfo_lowdef", "stance",
                                          "sprintMeter", "offhandinfo", "objectiveinfo", "voiceMenu"};

class HudTest : public testing::Test {
 protected:
  void SetUp() override {
    SpineTestFreshCommandsAndDvars();
    CG_RegisterHudDvars();
    Dvar_RegisterBool("cl_hudDrawsBehindUI", true, DVAR_ARCHIVE, "Should the HUD draw when the UI is up?");
    Dvar_RegisterBool("cg_draw2D", true, 0, "Draw 2D screen elements");
    Dvar_RegisterBool("cg_drawLagometer", false, DVAR_ARCHIVE, "Draw lagometer");
    Dvar_RegisterBool("cg_drawMantleHint", true, 0, "Draw a 'press key to mantle' hint");
    Dvar_RegisterBool("cg_drawSpectatorMessages", true, 0, "Enables drawing of spectator HUD messages");
    Dvar_RegisterBool("cg_nopredict", false, 0, "Don't do client side prediction");
    Dvar_RegisterBool("g_synchronousClients", false, 0, "Client is synchronized to the server");
    Dvar_RegisterBool("con_minicon", false, DVAR_ARCHIVE, "Display the mini console on screen");
    Dvar_RegisterBool("ui_showEndOfGame", false, 0, "Currently showing the end of game menu.");
    Dvar_RegisterInt("net_showprofile", 0, 0, 3, 0, "Show network profiling display");
    vkfixture::ClientRecordsReset();
    memset(static_cast<void *>(&cgArray[0]), 0, sizeof(cgArray[0]));
    cg_hudStates[0] = {};
    cg_hudStates[0].whiteMaterial = R_RegisterMaterialHandle("white");
    cg_hudStates[0].lagometerMaterial = R_RegisterMaterialHandle("lagometer");
    cg_hudStates[0].objectiveMaterial = R_RegisterMaterialHandle("objective");
    cg_scoreboardStates[0] = {};
    lagometer = {};
    cgame_glob_t &cg = Cg();
    // Points into the record zeroed above, so this has to follow the memset; Ps() dereferences it.
    cg.snap = &cg.activeSnapshots[0];
    cg.nextSnap = cg.snap;
    cg.hudVisible = 1;
    // Well past zero, so a time field left at 0 by the clearing reads as 100 seconds old, not as
    // just now.
    cg.time = 100000;
    ScreenPlace_SetupView(640, 480);
    ui_context_t *context = CG_HudMenuContext(0);
    memset(static_cast<void *>(context), 0, sizeof(*context));
    for (const char *name : kGroupMenus) AddMenu(name);
    uiCGame = {};
    UI_SetActiveScreen(0);
    CG_ClearHudCallLog();
    R_Set2DCallLog(true);
    // No world is loaded: the crosshair scan's looks along the view meet nothing.
    savedScan_ = cg_crosshairScanServices;
    cg_crosshairScanServices.trace = [](trace_t *results, const float *, const float *, int, int, bool,
                                        const cg_trace_skip_t *) {
      *results = trace_t{};
      // A fraction of 1 is a trace that ran its full length; the 0 left by the reset would mean a
      // hit at the start.
      results->fraction = 1.0f;
    };
  }
  void TearDown() override {
    cg_crosshairScanServices = savedScan_;
    cg_scoreboardStates[0] = {};
    R_Set2DCallLog(false);
    CG_ClearHudCallLog();
    // The context points at menus this fixture owns, so it is emptied before the members below are
    // destroyed.
    memset(static_cast<void *>(CG_HudMenuContext(0)), 0, sizeof(ui_context_t));
    memset(static_cast<void *>(&cgArray[0]), 0, sizeof(cgArray[0]));
    vkfixture::ClientRecordsReset();
    uiCGame = {};
    UI_SetActiveScreen(0);
  }

  cg_crosshair_scan_services_t savedScan_{};
  static cgame_glob_t &Cg() { return cgArray[0]; }
  static player_state_t &Ps() { return cgArray[0].snap->ps; }

  // The context keeps the menu's address, and the menu keeps pointers to its name and item array.
  // Deques hold all three because emplace_back on them never moves earlier elements; a growing
  // vector would leave those pointers dangling.
  void AddMenu(const char *name) {
    menu_def_t &menu = menus_.emplace_back();
    names_.emplace_back(name);
    menu.window.name = names_.back().c_str();
    menu.window.rect = {0, 0, 640, 480, 0, 0};
    menu.items = items_.emplace_back(MAX_MENU_ITEMS, nullptr).data();
    // A failed ASSERT returns from AddMenu only, so SetUp still goes on to the next name.
    ASSERT_TRUE(UI_AddLoadedMenu(CG_HudMenuContext(0), &menu));
  }
  // False for a hidden menu and equally for a name that is not loaded, so a misspelt name passes a
  // test that expects it hidden.
  static bool Shown(const char *name) {
    const menu_def_t *menu = Menu_FindByName(CG_HudMenuContext(0), name);
    return menu && (menu->window.dynamicFlags[0] & WINDOW_VISIBLE);
  }
  // The dvar has to be registered already, by SetUp or by the test.
  static void SetFloat(const char *name, float value) { Dvar_SetFloat(Dvar_FindVar(name), value); }
  static void SetBool(const char *name, bool value) { Dvar_SetBool(Dvar_FindVar(name), value); }

  // The routines the HUD call log holds, in order.
  static std::vector<std::string> Calls() {
    // Copies the names, repeats included, so the result outlives a later clearing of the log.
    std::vector<std::string> names;
    for (const cg_hud_call_t &call : CG_HudCallLog()) names.push_back(call.routine);
    return names;
  }

 private:
  std::deque<menu_def_t> menus_;
  std::deque<std::string> names_;
  std::deque<std::vector<item_def_t *>> items_;
};

}  // namespace hudtest
