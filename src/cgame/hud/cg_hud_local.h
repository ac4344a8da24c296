#pragma once
// The HUD's own calls between its files: the draw routines the dispatcher reaches and the layers
// of the 2-D pass. Those of later work are least forms that only record their call.
#include "cgame/cgame_public.h"
#include "cgame/hud/hud_public.h"
#include "ui/ui_public.h"

// A dvar's value by name; a missing one, or one of another type, gives the fallback.
bool CG_HudDvarBool(const char *name, bool fallback);
float CG_HudDvarFloat(const char *name, float fallback);
int CG_HudDvarInt(const char *name, int fallback);

using cg_owner_draw_fn_t = void (*)(const cg_owner_draw_t &request, int arg);

// The least forms: an owner draw records its name, argument and request; a layer its name.
#define CG_HUD_LEAST_DRAW(name) \
  void name(const cg_owner_draw_t &request, int arg) { CG_HudRecordCall(#name, arg, &request); }
#define CG_HUD_LEAST_LAYER(name) \
  void name(int) { CG_HudRecordCall(#name, -1, nullptr); }

// Weapon, stance and sprint owner draws.
void CG_DrawAmmoClipAndStock(const cg_owner_draw_t &request, int arg);
void CG_DrawAmmoStockBackground(const cg_owner_draw_t &request, int arg);
void CG_DrawWeaponHeat(const cg_owner_draw_t &request, int arg);
void CG_DrawVehicleReloadIcon(const cg_owner_draw_t &request, int arg);
void CG_DrawVehicleReloadBar(const cg_owner_draw_t &request, int arg);
void CG_DrawPlayerStance(const cg_owner_draw_t &request, int arg);
void CG_DrawWeaponNameText(const cg_owner_draw_t &request, int arg);
void CG_DrawWeaponNameBackground(const cg_owner_draw_t &request, int arg);
void CG_DrawSprintMeter(const cg_owner_draw_t &request, int arg);
void CG_DrawSprintMeterBackground(const cg_owner_draw_t &request, int arg);
// Hints.
void CG_DrawHoldBreathHint(const cg_owner_draw_t &request, int arg);
void CG_DrawCursorHint(const cg_owner_draw_t &request, int arg);
void CG_DrawMantleHint(const cg_owner_draw_t &request, int arg);
void CG_DrawInvalidCmdHint(const cg_owner_draw_t &request, int arg);
void CG_DrawVehicleKeyHints(int localClientNum);
void CG_DrawSpectatorKeyHints(int localClientNum);
void CG_DrawFollowString(int localClientNum);
// Centre print, chat, vote, the say box, intermission and the timed screen effects' end.
void CG_DrawCenterPrint(const cg_owner_draw_t &request, int arg);
void CG_DrawChat(int localClientNum);
void CG_DrawSayBox(int localClientNum);
void CG_DrawVote(int localClientNum);
void CG_DrawConnectionInterrupted(int localClientNum);
void CG_HandleIntermission(int localClientNum);
void CG_EndBurning(int localClientNum);
void CG_EndElectrified(int localClientNum);
void CG_EndTransporterSick(int localClientNum);
// The shown centre print of each local client: its start (client-game ms; 0 none) and text.
struct cg_center_print_state_t {
  int startTime;
  char text[256];
};
extern cg_center_print_state_t cg_centerPrints[CG_MAX_LOCAL_CLIENTS];
// Health, vehicle and game-mode owner draws.
void CG_DrawHealthBar(const cg_owner_draw_t &request, int arg);
void CG_DrawHealthPulse(const cg_owner_draw_t &request, int arg);
void CG_DrawHealthOverlay(const cg_owner_draw_t &request, int arg);
void CG_DrawVehicleStatusIcon(const cg_owner_draw_t &request, int arg);
void CG_DrawVehicleTurretIcon(const cg_owner_draw_t &request, int arg);
void CG_DrawProgressMeter(const cg_owner_draw_t &request, int arg);
void CG_DrawProgressMeterBar(const cg_owner_draw_t &request, int arg);
void CG_DrawProgressMeterFrame(const cg_owner_draw_t &request, int arg);
void CG_DrawProgressMeterBlink(const cg_owner_draw_t &request, int arg);
void CG_DrawWarStatus(const cg_owner_draw_t &request, int arg);
void CG_DrawTalker(const cg_owner_draw_t &request, int arg);
// Ammo counter and weapon HUD.
void CG_DrawAmmoBackground(const cg_owner_draw_t &request, int arg);
void CG_DrawClipGraphic(const cg_owner_draw_t &request, int arg);
void CG_DrawAmmoIcon(const cg_owner_draw_t &request, int arg);
void CG_DrawAmmoCounter(const cg_owner_draw_t &request, int arg);
void CG_DrawLowAmmoWarning(const cg_owner_draw_t &request, int arg);
void CG_DrawActionSlotsBackground(const cg_owner_draw_t &request, int arg);
void CG_DrawActionSlot(const cg_owner_draw_t &request, int arg);
void CG_DrawActionSlotBackground(const cg_owner_draw_t &request, int arg);
void CG_DrawActionSlotArrow(const cg_owner_draw_t &request, int arg);
// Compass tracking and drawing (the argument is the full-map flag; the tickertape's is whether it
// shows the objective icons).
void CG_CompassUpdateActors(int localClientNum);
void CG_CompassDrawTickertape(const cg_owner_draw_t &request, int arg);
void CG_CompassDrawDogs(const cg_owner_draw_t &request, int arg);
void CG_CompassDrawFlak(const cg_owner_draw_t &request, int arg);
void CG_CompassDrawArtilleryStrike(const cg_owner_draw_t &request, int arg);
void CG_CompassDrawSquadAttack(const cg_owner_draw_t &request, int arg);
void CG_CompassDrawPlayer(const cg_owner_draw_t &request, int arg);
void CG_CompassDrawFrame(const cg_owner_draw_t &request, int arg);
void CG_CompassDrawObjectives(const cg_owner_draw_t &request, int arg);
void CG_CompassDrawVehicles(const cg_owner_draw_t &request, int arg);
void CG_CompassDrawFriendlies(const cg_owner_draw_t &request, int arg);
void CG_CompassDrawMap(const cg_owner_draw_t &request, int arg);
void CG_CompassDrawCoordsEastWest(const cg_owner_draw_t &request, int arg);
void CG_CompassDrawCoordsNorthSouth(const cg_owner_draw_t &request, int arg);
void CG_CompassDrawScrollingCoordsEastWest(const cg_owner_draw_t &request, int arg);
void CG_CompassDrawScrollingCoordsNorthSouth(const cg_owner_draw_t &request, int arg);
void CG_CompassDrawEnemies(const cg_owner_draw_t &request, int arg);
void CG_CompassDrawFullMapOverlay(const cg_owner_draw_t &request, int arg);
void CG_CompassDrawFullMapBorder(const cg_owner_draw_t &request, int arg);
// The screen layers: names, crosshair and overlays, HUD elements, scoreboard, indicators.
void CG_ScanForCrosshairEntity(int localClientNum);
void CG_DrawOverheadNames(int localClientNum);
void CG_DrawNightVisionOverlay(int localClientNum);
void CG_DrawCrosshairAndOverlays(int localClientNum);
void CG_DrawHudElems(int localClientNum, int foreground);
bool CG_DrawScoreboard(int localClientNum);
void CG_DrawDamageFlash(int localClientNum);
void CG_DrawDamageDirectionIndicators(int localClientNum);
void CG_DrawGrenadeIndicators(int localClientNum);
// The low-health overlay's phase step for health fraction f, and the grenade pointer's pulse alpha.
void CG_UpdateHealthOverlay(int localClientNum, float f);
float CG_GrenadePulseAlpha(int time);

// ---- the crosshair scan ----
struct trace_t;
struct cg_trace_skip_t;
// What the scan asks of the client game and the effects: its trace along the view (the client
// game's world-and-entities trace; the second look also tests models) and the smoke visibility
// between two points (1 clear, 0 hidden; 1 while the effects report none); the overhead names also
// ask the view frustum. Tests stand in for them.
struct cg_crosshair_scan_services_t {
  void (*trace)(trace_t *results, const float *start, const float *end, int passEntityNum, int contentMask,
                bool models, const cg_trace_skip_t *skip);
  float (*smokeVisibility)(int localClientNum, const float *start, const float *end);
  // The view frustum's test of a point with a margin (true: outside); the renderer's.
  bool (*cullPoint)(int localClientNum, const float *point, float margin);
};
extern cg_crosshair_scan_services_t cg_crosshairScanServices;
// The first valid client, in number order, riding the entity in seat 0 (the driver); 1023 none.
int CG_GetVehicleDriver(int localClientNum, int entityNum);
// Whether the snapshot's player state follows (or is) the client in first person.
struct cg_snapshot_t;
bool CG_IsFollowedClient(const cg_snapshot_t *snap, int client);
// A name's alpha at now from when its player was first and last seen and the fade times (ms).
float CG_NameFadeAlpha(int now, int firstSeen, int lastSeen, int fadeIn, int fadeOut);

// ---- overhead names ----
// Whether a teammate's head is in sight of the view (through walls with cg_drawThroughWalls).
bool CG_CanSeeFriendly(int localClientNum, centity_t *cent);
// One name over an entity (a player, or a vehicle for its driver) at an alpha, in a display mode:
// 0 the name, 2 the name with the rank, 5 the rank alone.
void CG_DrawOverheadName(int localClientNum, centity_t *cent, float alpha, int mode);
// The names and rank texts handed over while the graphics vendor's driver state is on, in place of
// drawing them (the renderer's queued-text list, recorded until the renderer takes them).
constexpr int CG_OVERHEAD_QUEUED_TEXTS = 32;
struct cg_overhead_queued_text_t {
  char text[33];
  float x, y, scale;
  float color[4];
};
struct cg_overhead_queued_texts_t {
  int count;
  cg_overhead_queued_text_t texts[CG_OVERHEAD_QUEUED_TEXTS];
};
extern cg_overhead_queued_texts_t cg_overheadQueuedTexts[1];
// Forgets the cached names and the teammates' sight times.
void CG_ResetOverheadNames();

// ---- head icons ----
// A player's icons, stacked upwards from his head.
void CG_AddPlayerHeadIcon(centity_t *cent, int localClientNum);
// One icon over an entity's head, raised by offset; size in world units, or a constant screen size.
void CG_AddHeadIconSprite(int localClientNum, centity_t *cent, material_t *material, float size, float offset,
                          bool constantSize);

// ---- hints and prompts ----
// The cursor hint remembered while the player looks away (its number, hint string, when it was last
// seen and its fade time), and the seat hint of the vehicle ridden (the seat it was shown for, when,
// 0 while none shows, and whether the driver's and the passenger's hint were shown this stay).
struct cg_hint_state_t {
  int cursorHint;
  int cursorHintString;
  int cursorHintTime;
  int cursorHintFadeTime;
  int vehicleHintActive;
  int vehicleHintSeat;
  int vehicleHintTime;
  int driverHintShown;
  int passengerHintShown;
};
extern cg_hint_state_t cg_hintStates[CG_MAX_LOCAL_CLIENTS];
void CG_UpdateCursorHint(int localClientNum);
// The prompt of a weapon's hint (pick up, swap, throw back) and the text of hint string n; false
// (and an empty text) when there is none.
void CG_GetWeaponHintText(int localClientNum, int weapon, char *out, int size);
bool CG_GetHintStringText(int localClientNum, int hintString, char *out, int size);
