#pragma once
// The client HUD: the owner-draw dispatcher, the HUD dvars and group fades, the HUD groups, and the
// game screen's 2-D pass with the lagometer and the compass map placement.
#include <string>
#include <vector>

#include "universal/universal_public.h"

struct font_t;
struct material_t;
struct rect_def_t;
struct ui_context_t;

// The lagometer's snapshot ring: a received snapshot's ping and flags, or a dropped one (ping -1).
constexpr int LAGOMETER_SAMPLES = 128;
struct lagometer_t {
  int snapshotFlags[LAGOMETER_SAMPLES];
  int snapshotSamples[LAGOMETER_SAMPLES];
  int snapshotCount;  // samples recorded; the ring holds the last 128
  int frameSamples[LAGOMETER_SAMPLES];  // each frame's time past the latest snapshot
  int frameCount;
};
extern lagometer_t lagometer;
void CG_AddLagometerSnapshotInfo(int ping, int flags);
void CG_AddLagometerFrameInfo(int offset);

// ---- start-up ----
// The HUD dvars; re-registration keeps their values.
void CG_RegisterHudDvars();
// The HUD's own start for a local client: the HUD menus of "ui_mp/hud.txt" in the HUD's menu
// context, the "lagometer" and "objective" materials, the local-server flag, the owner-draw entry
// of the menus, and the HUD's state back at zero.
void CG_InitHud(int localClientNum, font_t *bigDevFont);
void CG_ShutdownHud(int localClientNum);
// The HUD menus of each local client.
ui_context_t *CG_HudMenuContext(int localClientNum);

// ---- owner draws ----
// One owner-draw request as the menu painter hands it over.
struct cg_owner_draw_t {
  int ownerDraw;
  int localClientNum;
  float x, y, w, h;
  int horzAlign, vertAlign;
  float textX, textY;
  font_t *font;
  float scale;
  float *color;  // writable: several draws change its alpha
  material_t *material;
  int textStyle;
  int textAlign;
  float parentX, parentY, parentW, parentH;
  int parentHorzAlign, parentVertAlign;
};
// The offhand items, the client game's own (the argument is the offhand class: 1 frag, 2 smoke).
void CG_DrawOffHandIcon(const cg_owner_draw_t &request, int offhandClass);
void CG_DrawOffHandAmmo(const cg_owner_draw_t &request, int offhandClass);
void CG_DrawOffHandName(const cg_owner_draw_t &request, int offhandClass);
void CG_DrawOffHandHighlight(const cg_owner_draw_t &request, int offhandClass);
void CG_OwnerDraw(int ownerDraw, int localClientNum, const rect_def_t *rect, float textX, float textY, font_t *font,
                  float scale, float *color, material_t *material, int textStyle, int textAlign,
                  const rect_def_t *parentRect);
bool CG_ShouldDrawHud(int localClientNum);
// Alpha of a HUD group woken at wakeTime (0 never) that stays duration ms; fadeDvar is the group's
// fade time in seconds. Also fills the shared HUD fade colour.
float CG_GetHudFadeColor(int localClientNum, int wakeTime, int duration, const dvar_t *fadeDvar);
extern float cg_hudFadeColor[4];
// Material configstrings 2618 + index (1..255).
bool CG_GetMaterialConfigString(int index, char *out, int size);
int CG_RegisterConfigStringMaterial(int index);

// What the later HUD draws and layers (least forms) were asked for, in order: the routine's name,
// its extra argument (a full-map flag, an index or a mode; -1 none) and the request it got (zero
// for the frame layers).
struct cg_hud_call_t {
  std::string routine;
  int arg;
  cg_owner_draw_t request;
  float color[4];
};
const std::vector<cg_hud_call_t> &CG_HudCallLog();
void CG_ClearHudCallLog();
void CG_HudRecordCall(const char *routine, int arg, const cg_owner_draw_t *request);

// ---- HUD groups ----
// The groups' wake times live in cgame_glob_t::hudShowTimes in this order.
enum cg_hud_group_t : int {
  HUD_GROUP_HEALTH = 0,
  HUD_GROUP_WEAPON_INFO = 1,
  HUD_GROUP_STANCE = 2,
  HUD_GROUP_COMPASS = 3,
  HUD_GROUP_OFFHAND = 4,
  HUD_GROUP_SPRINT = 5,
};
// The HUD's own per-client state: the voice menu's open time, the intermission flag and its start
// time, and the end times of the timed screen effects (burning, electrified, transporter sickness).
struct cg_hud_state_t {
  int voiceMenuOpenTime;
  int intermission;
  int intermissionTime;
  int screenFxEndTimes[3];
  int localServer;  // sv_running when the HUD started: no lagometer
  // Material handles (R_RegisterMaterialHandle), resolved when drawn.
  int lagometerMaterial;
  int objectiveMaterial;
  int whiteMaterial;
  font_t *bigDevFont;  // the "snc" text's; null when the content lacks it
  // The last missing-waypoint-target warning: the server names the target, so it is bounded.
  int waypointWarned;
  int waypointWarnTime;
};
extern cg_hud_state_t cg_hudStates[1];
void CG_UpdateHudGroups(int localClientNum);
bool CG_IsStockLow(int localClientNum, int weapon);
bool CG_IsClipLow(int localClientNum, int weapon);
bool CG_IsDisplayedStockLow(int localClientNum);
bool CG_IsDisplayedClipLow(int localClientNum);
int CG_GetDisplayedWeapon(int localClientNum);
void CG_WakeWeaponInfo(int localClientNum);
void CG_WakeStance(int localClientNum);
void CG_WakeCompass(int localClientNum);

// ---- HUD elements ----
union hudelem_color_t;
void CG_HudElemRegisterDvars();
// Colour bytes as floats, darkened while the game is paused.
void CG_HudElemGetColor(const hudelem_color_t &bytes, float *out);
// The text of "hudelem string" configstring index (1..1022) translated, with its key bindings
// written "[{command}]" replaced by their keys; empty for any other index.
void CG_GetHudElemString(int index, char *out, int size, int localClientNum);
// A message translated as the HUD's texts are (its references and plain runs, the name naming it in
// a warning) with its key bindings written "[{command}]" replaced by their keys; cut to size.
void CG_TranslateHudElemString(int localClientNum, const char *name, const char *text, char *out, int size);
// The text with its key bindings written "[{command}]" replaced by their keys; cut to size.
void CG_ExpandKeyBindingText(const char *text, char *out, int size, int localClientNum);
// Replaces the shown centre print with the text, translated and cut to 255 characters.
void CG_HudSetCenterPrint(int localClientNum, const char *text);
// Adds the waypoint elements without an off-screen icon to the scene's sprite list.
void CG_AddHudElemWaypoints(int localClientNum);
// Adds the icons over the players' heads to the scene's sprite list, after the waypoints.
void CG_AddPlayerHeadIcons(int localClientNum);
// What the progress element of the snapshot sets for the progress-meter draws: its state (the
// element's materialIndex), count (its time), the target and the shown fraction that rises towards
// it by at most 0.005 a frame and drops to a smaller one at once.
struct cg_hud_progress_t {
  int state;
  int count;
  float target;
  float fraction;
  int blinkStart;
};
extern cg_hud_progress_t cg_hudProgress[1];

// ---- the weapon corner ----
void CG_AmmoRegisterDvars();
// The ammo display's fade (0 while the player state hides it) and the action slots' (1 while a
// slot is active).
float CG_GetAmmoFadeColor(int localClientNum);
float CG_GetActionSlotsFadeColor(int localClientNum);
// The weapon whose clip the counter shows ("AltWeapon" resolved); 0 for none.
int CG_GetAmmoCounterWeapon(int weapon);
// Action slots 0..3.
bool CG_IsActionSlotActive(int localClientNum, int slot);
bool CG_IsActionSlotUsable(int localClientNum, int slot);
// The weapon the alternate-mode slot switches to; 0 for none.
int CG_GetAltModeNextWeapon(int localClientNum);

// What the weapon, stance and sprint draws keep from frame to frame: the blink shared by the counter
// and the heat meters, the stance bits of the last draw and when they changed, the prone-blocked
// message's end, the weapon selection last seen and when it changed, and the driven vehicle's last
// firing time (0 never).
struct cg_weapon_hud_state_t {
  int blinkStart;
  int stanceBits;
  int stanceHintTime;
  int proneBlockedEndTime;
  int lastWeaponSelect;
  int weaponSelectTime;
  int vehicleLastFireTime;
};
extern cg_weapon_hud_state_t cg_weaponHudStates[1];
// The time since the driven vehicle last fired; -1 when it never did.
int CG_HudVehicleSinceFired(int localClientNum);
// The sprint meter's colour: red, green and blue (and alpha, except while full) into color.
void CG_GetSprintMeterColor(int localClientNum, float *color);

// ---- the game screen ----
void CG_Draw2D(int localClientNum);
void CG_DrawLagometer(int localClientNum);
// Configstrings 1342 (north yaw) and 1343 (compass map): at the HUD's start and when they change.
void CG_ParseNorthYaw(int localClientNum);
void CG_ParseCompassMapInfo(int localClientNum);
// The configstring-change hook of the HUD: re-reads the compass placement for 1342 and 1343.
void CG_HudConfigStringModified(int localClientNum, int index);
// The client game's hand-over of the view to the renderer's scene, after the 2-D pass.
void CG_RenderSceneView(int localClientNum);
// The effects worker's view: the frame copies the view when it queues the effects command, and
// the worker hands only that copy to the scene.
struct cg_effects_view_t {
  float origin[3];
  float axis[3][3];
  float tanHalfFovX, tanHalfFovY;
  int localClientNum;
};
void CG_QueueEffectsView(int localClientNum, const float *origin, const float (*axis)[3], float tanHalfFovX,
                         float tanHalfFovY);
void CG_AddEffectsView(int localClientNum);
// What the scene hand-overs gave the renderer (recorded until the renderer takes them).
struct cg_scene_handover_t {
  int count;
  float viewOrigin[3];
  float viewForward[3];
  int weapon;
  int offhandWeapon;
  float zoomRatio;
};
extern cg_scene_handover_t cg_sceneHandover[1];
struct cg_effects_handover_t {
  int count;
  cg_effects_view_t view;
};
extern cg_effects_handover_t cg_effectsHandover[1];

// ---- compass and scoreboard, for the client game and the menus ----
// The scoreboard held open and let go (the "+scores" and "-scores" of the client game).
void CG_ScoresDown(int localClientNum);
void CG_ScoresUp(int localClientNum);
// Whether the scoreboard is held open.
bool CG_IsScoreboardShown(int localClientNum);
// A key down that the shown scoreboard takes for scrolling (true: it scrolled or was a scroll key).
bool CG_ScoreboardKey(int localClientNum, int key);
// Another player's last compass position; true while the record is fresh (updated within 1.5 s).
bool CG_CompassGetActorPos(int localClientNum, int client, float *pos);
// The player's position in the compass map's texture coordinates, clamped into the map square.
void CG_CompassGetPlayerMapPos(int localClientNum, float *out);

// Hands the menu expressions their reads of the client game and the HUD.
void CG_InstallMenuReads();

// ---- crosshair, overlays and indicators ----
struct centity_t;
// What the client game's view hands the HUD each frame: the field of view, the weapon aim angles
// (pitch, yaw), the ADS-in flag, the crosshair target (client number, first and last seen), the
// damage flash (end time, value) and direction markers, the ceiling height above the player, the
// night-vision state, the view yaw, the view definition's viewport and the scissor the scope overlay restricts
// the 3-D scene to (pixels), the players talking (client numbers, -1 none), and the grenade list
// that the entity pass fills and the same frame draws.
constexpr int CG_HUD_DAMAGE_MARKERS = 8;
constexpr int CG_MAX_GRENADE_INDICATORS = 32;
constexpr int CG_HUD_TALKERS = 4;
struct cg_hud_damage_marker_t {
  int startTime;
  int duration;
  float yaw;
};
struct cg_grenade_indicator_t {
  float origin[3];
  float nearness;  // 1 - the distance fraction
  float fuseFraction;
  int material;  // a material handle
};
struct cg_hud_view_t {
  float tanHalfFovX, tanHalfFovY;
  float aimAngles[2];
  int adsIn;
  int crosshairClientNum;
  int crosshairClientTime;
  int crosshairClientLastTime;
  int damageTime;
  float damageValue;
  cg_hud_damage_marker_t damageMarkers[CG_HUD_DAMAGE_MARKERS];
  float ceilingHeight;
  int nightVisionOn;
  float viewYaw;
  int viewportX, viewportY, viewportWidth, viewportHeight;
  int useScissor;
  int scissorX, scissorY, scissorWidth, scissorHeight;
  int talkers[CG_HUD_TALKERS];
  // The driven vehicle's record: its status word (three 6-bit values, flags in bits 18 and 19)
  // and the world yaw of its "tag_turret".
  int vehicleStatus;
  float vehicleTurretYaw;
  int grenadeCount;
  cg_grenade_indicator_t grenades[CG_MAX_GRENADE_INDICATORS];
};
extern cg_hud_view_t cg_hudView[1];
// The crosshair's and the indicators' dvars, and their pictures at the client game's start.
void CG_CrosshairRegisterDvars();
void CG_IndicatorRegisterDvars();
void CG_RegisterCrosshairMedia(int localClientNum);
// Forgets those pictures when the client game stops.
void CG_ReleaseCrosshairMedia(int localClientNum);
bool CG_IsScopeOverlayActive(int localClientNum, float *fraction);
float CG_DrawScopeOverlay(int localClientNum);
void CG_GetCrosshairColor(int localClientNum, float *color, float alphaScale);
// The aim offset from the screen centre in virtual units.
void CG_GetAimOffset(int localClientNum, float *dx, float *dy);
// Once per grenade entity and frame, from the entity pass.
void CG_AddGrenadeIndicator(int localClientNum, const centity_t *cent);
// A drawn missile of this frame for the incoming-missile warning: the grenade indicator decides
// which missiles it shows.
void CG_AddMissileIndicator(int localClientNum, const centity_t *cent);
// The health fraction of the current snapshot: 0 to 1.
float CG_GetHealthFraction(int localClientNum);
// What the health draws keep: the damage trail, the pulse, and the low-health overlay's phases.
struct cg_health_hud_state_t {
  int trailClient;
  float trail;
  int trailHold;
  int pulseStart;
  float overlayPrevFraction;
  int overlayLastDamageTime;
  int overlayPulseCount;
  int overlayPhase;
  int overlayPhaseStart;
  int overlayPhaseDuration;
  float overlayStartAlpha;
  float overlayTargetAlpha;
  int overlayActive;
};
extern cg_health_hud_state_t cg_healthHudStates[1];

// ---- the compass's entry points for the client game (snapshots, weapon fire, entity events) ----
void CG_CompassRegisterFiring(int localClientNum, int delayMs, int clientEntity, const float *position);
void CG_CompassRegisterVehicleFiring(int localClientNum, int vehicleEntity, const float *position);
void CG_CompassUpdateVehicle(int localClientNum, int entityNum);
void CG_CompassUpdateVehicleDriver(int entityNum, int localClientNum);
void CG_CompassUpdateDog(int localClientNum, int entityNum);
void CG_CompassAddFlakPoint(int localClientNum, const float *position);
