// The game screen's 2-D pass over arbitrary input: the HUD's configstrings (compass north and map,
// HUD materials) as texts, the HUD's fade dvars, user commands and the HUD's flags, a snapshot
// player state and predicted state taken byte for byte, then the groups, the 2-D pass and every
// owner-draw number; the crosshair, overlays and indicators with the client game's view record and
// the grenade list; the HUD elements of the player states with their label and text strings, a
// few weapon definitions and the view for the waypoints; the hint strings, a centre print and a
// refused command with the hints and texts that show them. Drop errors are the only way out.
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "cgame/hud/cg_compass.h"
#include "cgame/hud/cg_hud_local.h"
#include "cgame/hud/cg_scoreboard.h"
#include "client/client_public.h"
#include "effects/effects_public.h"
#include "fixtures/cl_snapshot_fixture.h"
#include "fixtures/core_setup.h"
#include "fixtures/fuzz_guard.h"
#include "gfx/gfx_public.h"

namespace {

struct Reader {
  const uint8_t *data;
  size_t size;
  void Take(void *out, size_t n) {
    const size_t k = n < size ? n : size;
    memcpy(out, data, k);
    data += k;
    size -= k;
  }
  uint8_t Byte() {
    uint8_t b = 0;
    Take(&b, 1);
    return b;
  }
  std::string Text() {
    std::string text(Byte() * 4u, '\0');
    Take(text.data(), text.size());
    return text;
  }
};

const char *const kMenus[] = {"Compass",     "Health",      "weaponinfo",    "weaponinfo_lowdef", "stance",
                              "sprintMeter", "offhandinfo", "objectiveinfo", "voiceMenu"};
// Weapons 1..3 whose HUD fields come from the input; their ammo and clip slots are their own
// numbers, as the rules' registry gives them.
constexpr int kFuzzWeapons = 3;
weapon_def_t g_weapons[kFuzzWeapons + 1];
std::vector<uint8_t> g_glyphs;
font_t g_font;

void FillWeapons(Reader &in) {
  for (int i = 0; i <= kFuzzWeapons; ++i) {
    weapon_def_t &wd = g_weapons[i];
    wd = {};
    wd.internalName = i == 3 ? "squadcommand_mp" : "fuzz_mp";
    wd.displayName = "WEAPON_FUZZ";
    wd.modeName = i == 2 ? "WEAPON_MODE" : "";
    wd.clipIndex = i;
    wd.ammoIndex = i;
    wd.sprintDurationScale = 1;
    bg_weaponDefs[i] = &wd;
    if (i == 0) continue;
    wd.clipSize = in.Byte() % 200;
    wd.ammoCounterClip = in.Byte() % 8;
    wd.ammoCounterIconRatio = in.Byte() % 4;
    wd.dpadIconRatio = in.Byte() % 4;
    wd.altWeaponIndex = in.Byte() % 6;
    wd.inventoryType = in.Byte() % 5;
    wd.weaponType = in.Byte() % 8;
    const uint8_t flags = in.Byte();
    wd.clipOnly = flags & 1;
    wd.noPartialReload = (flags >> 1) & 1;
    wd.suppressAmmoReserveDisplay = (flags >> 2) & 1;
    wd.overheatWeapon = (flags >> 3) & 1;
    wd.blocksProne = (flags >> 4) & 1;
    wd.maxAmmo = in.Byte();
    wd.fireTime = in.Byte() * 16;
    wd.lowAmmoWarningThreshold = static_cast<float>(in.Byte()) / 255.0f;
    material_t *icon = (flags & 0x20) ? R_MaterialForHandle(R_RegisterMaterialHandle("fuzz_icon")) : nullptr;
    wd.hudIcon = wd.ammoCounterIcon = wd.dpadIcon = icon;
    // The crosshair's, the scope overlay's and the grenade indicator's fields.
    const uint8_t looks = in.Byte();
    material_t *reticle = R_MaterialForHandle(R_RegisterMaterialHandle("fuzz_reticle"));
    wd.reticleCenter = (looks & 1) ? reticle : nullptr;
    wd.reticleSide = (looks & 2) ? reticle : nullptr;
    wd.adsOverlayShader = (looks & 4) ? reticle : nullptr;
    wd.adsOverlayShaderLowRes = (looks & 8) ? reticle : nullptr;
    wd.adsOverlayReticle = (looks >> 4) & 1;
    wd.crosshairColorChange = (looks >> 5) & 1;
    wd.cookOffHold = (looks >> 6) & 1;
    wd.timedDetonation = (looks >> 7) & 1;
    wd.reticleCenterSize = in.Byte();
    wd.reticleSideSize = in.Byte();
    wd.reticleMinOfs = in.Byte();
    in.Take(&wd.hipReticleSidePos, sizeof(float));
    in.Take(&wd.adsOverlayWidth, sizeof(float));
    in.Take(&wd.adsOverlayHeight, sizeof(float));
    in.Take(&wd.adsZoomInFrac, sizeof(float));
    in.Take(&wd.adsZoomOutFrac, sizeof(float));
    in.Take(&wd.adsCrosshairInFrac, sizeof(float));
    in.Take(&wd.adsCrosshairOutFrac, sizeof(float));
    in.Take(&wd.adsAimPitch, sizeof(float));
    wd.projExplosionType = in.Byte() % 8;
    in.Take(&wd.explosionRadius, sizeof(int));
  }
  bg_numWeapons = kFuzzWeapons;
}

const char *const kFades[] = {"hud_fade_ammodisplay", "hud_fade_healthbar", "hud_fade_compass",
                              "hud_fade_stance",      "hud_fade_offhand",   "hud_fade_sprint"};

// What the crosshair scan's looks along the view meet this run (no world is loaded).
trace_t g_scanHit;
float g_scanSmoke = 1.0f;

void InitOnce() {
  static bool once = [] {
    cg_crosshairScanServices.trace = [](trace_t *results, const float *, const float *, int, int, bool,
                                        const cg_trace_skip_t *) { *results = g_scanHit; };
    cg_crosshairScanServices.smokeVisibility = [](int, const float *, const float *) { return g_scanSmoke; };
    SpineTestInitCommandsAndDvars();
    CG_RegisterHudDvars();
    Dvar_RegisterBool("cl_hudDrawsBehindUI", true, 0, "");
    Dvar_RegisterBool("cg_draw2D", true, 0, "");
    Dvar_RegisterBool("cg_drawLagometer", true, 0, "");
    Dvar_RegisterBool("cg_nopredict", true, 0, "");
    Dvar_RegisterBool("ui_showEndOfGame", false, 0, "");
    static std::deque<menu_def_t> menus;
    static std::deque<std::vector<item_def_t *>> items;
    for (const char *name : kMenus) {
      menu_def_t &menu = menus.emplace_back();
      menu.window.name = name;
      menu.items = items.emplace_back(MAX_MENU_ITEMS, nullptr).data();
      UI_AddLoadedMenu(CG_HudMenuContext(0), &menu);
    }
    cg_hudStates[0].whiteMaterial = R_RegisterMaterialHandle("white");
    cg_hudStates[0].lagometerMaterial = R_RegisterMaterialHandle("lagometer");
    cg_hudStates[0].objectiveMaterial = R_RegisterMaterialHandle("objective");
    // One font for every UI font, so that the element and weapon texts are measured and drawn.
    g_glyphs.assign(96 * 24, 0);
    for (int i = 0; i < 96; ++i) {
      g_glyphs[i * 24] = static_cast<uint8_t>(32 + i);
      g_glyphs[i * 24 + 4] = 8;
    }
    g_font = {"fuzz", 16, 96, nullptr, nullptr, g_glyphs.data()};
    for (font_t **font : {&uiAssets.smallFont, &uiAssets.normalFont, &uiAssets.bigFont, &uiAssets.extraBigFont,
                          &uiAssets.boldFont, &uiAssets.consoleFont, &uiAssets.objectiveFont, &uiAssets.fixedBigFont})
      *font = &g_font;
    return true;
  }();
  (void)once;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  InitOnce();
  Reader in{data, size};
  vkfixture::ClientRecordsReset();
  cgame_glob_t &cg = cgArray[0];
  memset(static_cast<void *>(&cg), 0, sizeof(cg));
  cg.snap = &cg.activeSnapshots[0];
  cg.hudVisible = 1;
  CG_CompassReset(0);
  cg_scoreboardStates[0] = {};
  cg_frameViews[0] = {};
  cg_hudView[0] = {};
  cg_healthHudStates[0] = {};
  cg_hudProgress[0] = {};
  CG_SetScoreCount(0, 0);
  in.Take(&cg.time, sizeof(cg.time));
  in.Take(&cg.weaponSelect, sizeof(cg.weaponSelect));
  in.Take(cg.hudShowTimes, sizeof(cg.hudShowTimes));
  g_scanHit = trace_t{};
  in.Take(&g_scanHit.fraction, sizeof(g_scanHit.fraction));
  g_scanHit.hitType = in.Byte() % 5;
  in.Take(&g_scanHit.hitId, sizeof(g_scanHit.hitId));
  in.Take(&g_scanSmoke, sizeof(g_scanSmoke));
  cg.killcam.active = in.Byte() & 1;
  cg.killcam.kind = in.Byte() % 6;
  cg_hud_state_t &hs = cg_hudStates[0];
  in.Take(&hs.voiceMenuOpenTime, sizeof(hs.voiceMenuOpenTime));
  hs.intermission = in.Byte() & 1;
  in.Take(&hs.intermissionTime, sizeof(hs.intermissionTime));
  in.Take(hs.screenFxEndTimes, sizeof(hs.screenFxEndTimes));
  hs.localServer = in.Byte() & 1;
  clientUIActives[0].keyCatchers = in.Byte();
  clientUIActives[0].menuFlags = in.Byte() & 1;
  // Within the dvars' 0 to 30 seconds.
  for (const char *fade : kFades) Dvar_SetFloat(Dvar_FindVar(fade), static_cast<float>(in.Byte() % 241) / 8.0f);
  std::map<int, std::string> strings;
  strings[1342] = in.Text();
  strings[1343] = in.Text();
  for (int n = in.Byte() % 8; n > 0; --n) strings[2618 + in.Byte()] = in.Text();
  // The HUD elements' label and text strings, bindings and placeholders included.
  for (int n = in.Byte() % 8; n > 0; --n) {
    uint16_t index = 0;
    in.Take(&index, sizeof(index));
    strings[CS_LOCALIZED_STRINGS + index % MAX_LOCALIZED_STRINGS] = in.Text();
  }
  vkfixture::ClientSetConfigStrings(strings);
  for (int n = in.Byte() % 4; n > 0; --n) {
    usercmd_t cmd{};
    in.Take(&cmd, sizeof(cmd));
    vkfixture::ClientPushUserCmd(cmd);
  }
  for (int n = in.Byte(); n > 0; --n) {
    int sample = 0, flags = 0;
    in.Take(&sample, sizeof(sample));
    in.Take(&flags, 1);
    CG_AddLagometerSnapshotInfo(sample, flags);
    CG_AddLagometerFrameInfo(sample);
  }
  FillWeapons(in);
  cg_frame_view_t &view = cg_frameViews[0];
  in.Take(view.viewOrigin, sizeof(view.viewOrigin));
  in.Take(view.viewAxis, sizeof(view.viewAxis));
  uiInfoArray.openMenuCount = in.Byte() & 1;
  // The player states last, so that short inputs reach the flags and texts above. A few fields
  // first, the whole records when the input runs that far.
  player_state_t &ps = cg.snap->ps;
  ps.pm_type = in.Byte() % 12;
  in.Take(&ps.eFlags, sizeof(ps.eFlags));
  in.Take(ps.stats, sizeof(ps.stats));
  cg.predictedPlayerState = ps;
  in.Take(&ps, sizeof(ps));
  in.Take(&cg.predictedPlayerState, sizeof(cg.predictedPlayerState));
  // The compass's and the scoreboard's inputs: its records, the view, snapshot entities and client
  // infos, the location selectors, the score rows, and the entry points the client game calls.
  in.Take(&cg_compassStates[0], sizeof(cg_compassStates[0]));
  in.Take(&cg.frametime, sizeof(cg.frametime));
  in.Take(&cg.clientNum, 1);
  cg.clientNum &= 63;
  in.Take(cg_frameViews[0].viewOrigin, sizeof(cg_frameViews[0].viewOrigin));
  in.Take(cg_frameViews[0].viewAxis, sizeof(cg_frameViews[0].viewAxis));
  cg.snap->numEntities = in.Byte() % 24;
  for (int i = 0; i < cg.snap->numEntities; ++i) in.Take(&cg.snap->entities[i], sizeof(entity_state_t));
  // The view the client game hands the HUD (the grenade list's count included), the health draws'
  // state and the progress meter's, byte for byte.
  in.Take(&cg_hudView[0], sizeof(cg_hudView[0]));
  in.Take(&cg_healthHudStates[0], sizeof(cg_healthHudStates[0]));
  in.Take(&cg_hudProgress[0], sizeof(cg_hudProgress[0]));
  cg.snap->numClients = in.Byte() % (CG_MAX_SNAPSHOT_CLIENTS + 1);
  in.Take(cg.snap->clients, sizeof(client_state_t) * static_cast<size_t>(cg.snap->numClients));
  for (int n = in.Byte() % 12; n > 0; --n) {
    cg_client_info_t &ci = cg.animScriptData.clientInfo[in.Byte() % 64];
    ci.infoValid = in.Byte() & 1;
    ci.team = in.Byte() % 5;
    in.Take(&ci.perks, sizeof(ci.perks));
    in.Take(&ci.squadID, sizeof(ci.squadID));
    in.Take(&ci.squadTargetLocation, sizeof(ci.squadTargetLocation));
    in.Take(&ci.attachedVehEntNum, sizeof(ci.attachedVehEntNum));
    ci.attachedVehSeat = in.Byte() % 4;
    in.Take(ci.name, sizeof(ci.name) - 1);
  }
  for (int i = 0; i < 4; ++i) strings[1344 + i] = in.Text();
  // The server's hint strings the cursor hints name.
  for (int n = in.Byte() % 4; n > 0; --n) strings[CS_USE_TRIG_STRINGS + in.Byte() % MAX_USE_TRIG_STRINGS] = in.Text();
  vkfixture::ClientSetConfigStrings(strings);
  struct compass_event_t {
    uint8_t kind;
    int number;
    int delay;
    float pos[3];
  };
  std::vector<compass_event_t> events(in.Byte() % 16);
  for (compass_event_t &e : events) {
    e.kind = in.Byte();
    in.Take(&e.number, sizeof(e.number));
    in.Take(&e.delay, sizeof(e.delay));
    in.Take(e.pos, sizeof(e.pos));
  }
  CG_SetScoreCount(0, in.Byte() % (CG_MAX_SCORES + 1));
  in.Take(CG_GetScoreRows(0), sizeof(cg_score_t) * static_cast<size_t>(CG_GetScoreCount(0)));
  cg_scoreboard_state_t &board = cg_scoreboardStates[0];
  board.showScores = in.Byte() & 1;
  in.Take(&board.firstRow, sizeof(board.firstRow));
  in.Take(&board.closeTime, sizeof(board.closeTime));
  const uint8_t scrollKey = in.Byte();
  // A centre print and a refused command as the server's commands and events bring them.
  const std::string centrePrint = in.Text();
  const int invalidKind = in.Byte() % 12 - 1;
  cg_hudStates[0].bigDevFont = &g_font;
  Dvar_SetInt(Dvar_FindVar("cg_scoreboardFont"), in.Byte() % 7);
  FuzzGuarded([&centrePrint, invalidKind] {
    CG_HudSetCenterPrint(0, centrePrint.c_str());
    CG_SetInvalidCmdHint(0, invalidKind);
    for (void (*layer)(int) : {CG_DrawVehicleKeyHints, CG_DrawSpectatorKeyHints, CG_DrawFollowString, CG_DrawChat,
                               CG_DrawVote, CG_DrawConnectionInterrupted})
      layer(0);
    float color[4] = {1, 1, 1, 1};
    const rect_def_t item = {300, 300, 40, 40, 2, 1};
    for (int number : {71, 72, 80, 90, 113})
      CG_OwnerDraw(number, 0, &item, 0, 0, &g_font, 0.3f, color, nullptr, 3, 0, &item);
  });
  FuzzGuarded([&events, scrollKey] {
    for (const compass_event_t &e : events) {
      switch (e.kind % 7) {
        case 0: CG_CompassUpdateVehicle(0, e.number); break;
        case 1: CG_CompassUpdateDog(0, e.number); break;
        case 2: CG_CompassUpdateVehicleDriver(e.number, 0); break;
        case 3: CG_CompassRegisterFiring(0, e.delay, e.number, e.pos); break;
        case 4: CG_CompassRegisterVehicleFiring(0, e.number, e.pos); break;
        case 5: CG_CompassAddFlakPoint(0, e.pos); break;
        default: CG_CompassUpdateRadar(0); break;
      }
    }
    float mapPos[2];
    CG_CompassGetPlayerMapPos(0, mapPos);
    CG_ScoreboardScrollKey(0, scrollKey);
    CG_DrawScoreboard(0);
    for (int team = -1; team <= 4; ++team) {
      float color[4] = {1, 1, 1, 1};
      CG_GetScoreboardTeamColor(team, color);
      CG_GetTeamColorCode(0, team);
      CG_GetOtherTeamName(team);
    }
    for (int client = -1; client <= 64; client += 13) {
      float color[4] = {1, 1, 1, 1};
      CG_GetTeamColorForClient(0, client, color);
      CG_ScoreboardFindRow(0, client);
      CG_ScoreboardGetRow(0, client);
    }
    // The compass and full-map numbers with a font, so that their texts are laid out too.
    const rect_def_t item = {10, 10, 120, 90, 1, 1};
    float color[4] = {1, 1, 1, 1};
    for (int number = 145; number <= 188; ++number)
      CG_OwnerDraw(number, 0, &item, 0, 0, &g_font, 0.3f, color, nullptr, 3, 0, &item);
  });
  FuzzGuarded([] {
    // The entity pass's grenades: the snapshot's entities as missiles, then the 2-D pass draws them.
    cgame_glob_t &glob = cgArray[0];
    for (int i = 0; i < glob.snap->numEntities; ++i) {
      static centity_t cent;
      cent = {};
      cent.currentState = glob.snap->entities[i];
      memcpy(cent.pose.origin, cent.currentState.lerp.pos.trBase, sizeof(cent.pose.origin));
      CG_AddGrenadeIndicator(0, &cent);
    }
    CG_ParseNorthYaw(0);
    CG_Draw2D(0);
    CG_DrawCrosshairAndOverlays(0);
    CG_DrawNightVisionOverlay(0);
    CG_DrawDamageFlash(0);
    CG_DrawDamageDirectionIndicators(0);
    CG_DrawGrenadeIndicators(0);
    FX_SpriteBegin();
    CG_AddHudElemWaypoints(0);
    CG_AddPlayerHeadIcons(0);
    char elemText[256];
    for (int index = -1; index <= MAX_LOCALIZED_STRINGS; index += 97) CG_GetHudElemString(index, elemText, sizeof(elemText), 0);
    char text[64];
    for (int index = -1; index <= 256; ++index) {
      CG_GetMaterialConfigString(index, text, sizeof(text));
      CG_RegisterConfigStringMaterial(index);
    }
    const rect_def_t rect = {0, 0, 64, 64, 1, 1};
    float color[4] = {1, 1, 1, 1};
    for (int number = 0; number <= 300; ++number)
      CG_OwnerDraw(number, 0, &rect, 0, 0, &g_font, 0.3f, color, nullptr, 0, 0, &rect);
  });
  // The least layers' and the scene's notes would only grow.
  CG_ClearHudCallLog();
  R_ClearSceneCallLog();
  return 0;
}
