#pragma once
// The client game's weapons: the per-weapon client records, selection and action slots, cycling,
// the offhand HUD information and the client-game console commands.
#include <string>
#include <vector>

#include "cgame/cg_local.h"

struct material_t;

// The client side of one weapon index (index 0, "none", never gets one).
struct weapon_info_t {
  bool registered;
  const weapon_def_t *def;
  const char *displayName;  // localized, or the raw text when it does not translate
  const char *modeName;
  const char *aiOverlayDescription;
  material_t *hudIcon;
  bool hasViewModel;  // the weapon names both a gun and a hand model
  // The view model (instance of entity 1536 + weapon): its animation list and tree, the hands it
  // was built with, the parts its hide tags hide, the last weapon animation applied (-1 forces
  // the next) and the entry playing.
  xanim_list_t *anims;
  xanim_tree_t *tree;
  XModel *handModel;
  // The attachments the instance was built with (none when not shown) and the gun model variant.
  XModel *gogglesModel;
  XModel *rocketModel;
  XModel *knifeModel;
  int modelVariant;
  uint32_t hiddenParts[4];
  int lastWeapAnim;
  int lastAnimEntry;
};
extern weapon_info_t cg_weaponInfos[MAX_WEAPONS];

// The view model's animation list "VIEWMODEL": entry 0 the root, 1..34 the weapon file's animation
// keys in order (an empty key plays the idle animation).
constexpr int CG_VIEWMODEL_ANIM_COUNT = 35;
constexpr int CG_VIEWMODEL_IDLE = 1;
constexpr int CG_VIEWMODEL_EMPTY_IDLE = 2;
constexpr int CG_VIEWMODEL_ADS_UP = 33;
constexpr int CG_VIEWMODEL_ADS_DOWN = 34;
// The idle entry: the empty idle while the weapon's clip is empty.
int CG_ViewModelIdleEntry(const player_state_t &ps, const weapon_def_t *def);
// The entry a player state's weapon animation plays; -1 keeps the one playing (a sprint animation
// the weapon lacks). Unknown numbers play the idle.
int CG_ViewModelEntryForWeapAnim(const player_state_t &ps, const weapon_def_t *def, int weapAnim);
// The entry's timing key (ms), -1 for an entry without one.
int CG_ViewModelTimingKey(const weapon_def_t *def, int entry);
// The playback rate of an entry whose animation lasts lengthMs: the length over the timing key (0
// freezes it), divided by the reload or rate-of-fire perk's multiplier while it applies.
float CG_ViewModelAnimRate(const player_state_t &ps, const weapon_def_t *def, int entry, int lengthMs);

// The view model's instance of a weapon (none without one), its making at registration and the
// release of every one at the client game's shutdown.
DObj *CG_GetWeaponViewModel(int weapon, int localClientNum);
void CG_CreateWeaponViewModel(int weaponIndex);
void CG_FreeWeaponViewModels(int localClientNum);
// Rebuilds a weapon's view model from its hands, the gun of the variant and the attachments shown
// (nothing when the weapon has no gun of that variant); the animation tree is kept.
void CG_UpdateWeaponViewModel(int weapon, int variant, int localClientNum, XModel *hands, XModel *goggles, XModel *rocket,
                              XModel *knife, bool advance);
// On a snapshot: every registered view model whose gun variant in the player state, or whose hands,
// changed is rebuilt with its attachments.
void CG_UpdateWeaponModelVariants(int localClientNum, const player_state_t &ps);
void CG_UpdateWeaponHands(int localClientNum, XModel *hands);
// The rocket shows while the clip holds one, or late enough in a reload.
bool CG_IsRocketVisible(const player_state_t &ps, const weapon_def_t *def);
void CG_ResetWeaponAnims();
// The notetracks the view model's last advance passed: the night-vision ones' sounds, and the
// sounds the weapon's notetrack sound map pairs with them.
void CG_HandleViewModelNotetracks(const weapon_def_t *def);
// The sounds one view-model notetrack starts (at most maxSounds; "end" none): the night-vision
// ones' and those the weapon's sound map pairs with the lower-cased name.
int CG_ViewModelNotetrackSounds(const weapon_def_t *def, const char *notetrack, const char **sounds, int maxSounds);
struct cg_view_weapon_t {
  int lastWeapon;  // the view weapon of the last animation applied
  // The placement's state kept from frame to frame: the movement offset (forward, right, up), the
  // sway and angle state the shared weapon code keeps, the sway's position (horizontal, vertical)
  // and the idle counter.
  float movementOffset[3];
  weapon_view_state_t motion;
  float swayPosition[2];
  int idleTime;
  // The frame's result: the offset from the view into the sights, the direction bullets leave in
  // (pitch, yaw) and the view weapon's placement.
  float adsOffset[3];
  float bulletAngles[2];
  float axis[3][3];
  float quat[4];
  float origin[3];
  // The local player's flamethrower: its last fire stamp (ms), taken at most once per bolt time.
  int lastFireTime;
};
extern cg_view_weapon_t cg_viewWeapons[CG_MAX_LOCAL_CLIENTS];
// The local player's held breath: its time (-1 while not holding), the breath-in sound's known
// length, the delay before the next breath sound, the bus fade, whether the heartbeat started,
// and the last sound it played.
struct cg_hold_breath_t {
  int breathTime = -1;
  int knownLength = 0;
  int delay = 0;
  float fade = 0.0f;
  bool heartbeat = false;
  const char *lastSound = nullptr;
};
extern cg_hold_breath_t cg_holdBreaths[CG_MAX_LOCAL_CLIENTS];
// One frame of the held breath; the sound it starts, or null.
const char *CG_HoldBreathStep(cg_hold_breath_t &breath, bool holding, int deltaMs);
void CG_UpdateHoldBreath(int localClientNum);
// The bus-volume slot of the held breath: above the level's, below the shellshock's.
constexpr int CG_HOLD_BREATH_BUS_SLOT = 2;
// Every bus toward its hold-breath volume by the fade (0..1); 0 releases the slot.
void CG_SetBreathBusVolumes(int localClientNum, float fade);
// Night vision: the client active, the effects allowed and the player state's flag set.
bool CG_IsNightVisionOn(int localClientNum);
// The view's film and glow post effects from the vision set in use (night vision, the flare's or
// the plain one; none while that set is not loaded), and the sun's glare from the map's sun as the view faces it.
void CG_UpdateVisionEffects(int localClientNum);
// The glare of a sun in the direction (unit, towards the sun) for a view axis (forward, left, up)
// and field of view: its screen place and strength, the centre and none when the sun is behind.
void CG_CalcSunGlare(const float *sunDir, const float (*viewAxis)[3], float tanHalfFovX, float tanHalfFovY,
                     struct gfx_glare_def_t *out);
// Whether an entity is the player this client plays (or follows) in its next snapshot.
bool CG_IsLocalPlayerEntity(int localClientNum, int entityNum);
// The guided-missile sight is up: its overlay interface on the view weapon, fully aimed.
bool CG_IsJavelinAdsActive(int localClientNum);

// The view weapon's movement offset (forward, right, up) for this frame: the stored offset moves
// toward the stance's move and stance offsets, is pulled by a sprint, and counts less as the sights
// come up (half at aim fraction 0.25, nothing from 0.5).
void CG_CalcWeaponMovementOffset(const player_state_t &ps, const weapon_def_t *def, float horizontalSpeed,
                                 int frameTimeMs, float *stored, float *out);
// The landing's lowering of the view weapon, d ms after the landing of the given change.
float CG_WeaponLandingDip(int sinceLandingMs, float landChange);
// The sway scale a running shellshock gives the view weapon: 1, rising smoothly to the weapon's
// shellshock scale while more than the shock's fade time remains.
float CG_WeaponSwayShockScale(int remainingMs, int fadeTimeMs, float shellShockScale);
// The sights' direction for the field of view: for a held weapon with sights, into them while they
// are down, out of them once fully up, unchanged in between; the aim fraction is kept for the next frame.
void CG_UpdateWeaponAdsState(int localClientNum);
// Writes a placement (rotation as a quaternion, origin) into the view weapon's record.
void CG_SetViewWeaponPlacement(int localClientNum, const float *quat, const float *origin);
// The muzzle flash, the scene entry and the breath of one weapon: the view weapon with its player
// state, or another player's weapon (ps null) for the flash on its world model.
void CG_AddPlayerWeapon(const player_state_t *ps, int localClientNum, centity_t *cent, bool draw);
// A vehicle's flames: from the first gunner seat with a flame weapon (its flash tag, fired by the
// seat's player) or else from the vehicle's own flame gun.
void CG_VehicleFlames(int localClientNum, centity_t *cent);

// The weapon index checked against the registry: past the weapon count (from a player state, an
// event or a server command) it acts as weapon 0.
int CG_CheckedWeaponIndex(int weapon);
// For the menus: a turret whose weapon has a scope overlay, or the scope overlay up (false before
// the client is active).
bool CG_IsScopedTurretOrOverlay(int localClientNum);
const weapon_def_t *CG_WeaponDefOf(int weapon);

// Registration: the weapon-list configstring in the server's order, then the bits of the
// registered-weapons configstring.
void CG_ParseWeaponList(int localClientNum);

// The client game's weapon selection state (local client 0 only).
struct cg_weapon_select_t {
  int weaponSelectTime;
  int weaponLatestPrimary;
  int offhandWeapon;
  int actionSlotTime;
  bool actionSlotUsed;
  bool clearToggleAds;  // handed to the input with the next user command
  int extraButtons;  // added to the next user command, then cleared
  int altNoAmmoHint;
  int altNoAmmoHintTime;
};
extern cg_weapon_select_t cg_weaponSelects[CG_MAX_LOCAL_CLIENTS];
void CG_ResetWeaponSelect(int localClientNum);
void CG_RegisterWeaponDvars();

bool CG_CycleWeapon(int localClientNum, bool forward, bool skipEmpty);
void CG_SelectWeapon(int weapon, int localClientNum);
bool CG_WeaponCycleAllowed(const cgame_glob_t &cg);
bool CG_CheckAltModeBaseOwned(const weapon_def_t *def, int localClientNum);
void CG_OutOfAmmoChange(int localClientNum);
int CG_NextAltModeWeapon(int start, const player_state_t *ps, bool requireAmmo);
int CG_GetHudNextWeapon(int localClientNum);
int CG_GetPlayerTurretWeapon(int localClientNum);
int CG_GetPlayerVehicleWeapon(int localClientNum, const player_state_t *ps);
// The view's turn-rate limits (degrees per second, 0 none) while operating a vehicle's weapon with
// turn-speed limits; a limit under 50 already given (a shellshock's) is kept.
void CG_ViewTurnLimits(int localClientNum, const player_state_t &ps, float *maxPitchSpeed, float *maxYawSpeed);
void CG_NextWeapon_f();
void CG_PrevWeapon_f();
void CG_ActionSlotDown_f();
void CG_ActionSlotUp_f();

// Offhand: the selected offhand weapon and the menus re-shown on a change.
void CG_RegisterOffhandHudDvars();
void CG_SetOffhandWeapon(int weapon, int localClientNum);
// The owned weapon of an offhand class (one with ammunition first), 0 none.
int CG_GetOffhandOfClass(const player_state_t &ps, int offhandClass);
void CG_ReselectOffhand(int localClientNum);
// Whether the offhand items of a class draw at all (player state and ownership).
bool CG_ShouldDrawOffhandHud(int localClientNum, int offhandClass);
// The clip ammunition of every owned weapon of the class.
int CG_CountOffhandAmmo(int localClientNum, int offhandClass);
// The flash that follows an offhand or weapon change: 0..1, 1 once it is over.
float CG_OffhandFlashScale(int localClientNum);
// The item colour faded by hud_fade_offhand since the last flash; false when it draws nothing.
bool CG_OffhandItemColor(int localClientNum, const float *itemColor, float *out);
// The ammunition item: its text and colour (red-orange when empty); false when it draws nothing.
bool CG_OffhandAmmoText(int localClientNum, int offhandClass, const float *itemColor, char *text, int size,
                        float *color);
const char *CG_OffhandClassName(int offhandClass);
// The own player's offhand events (switch, preparation, throw; the parameter is the weapon).
void CG_OffhandEvent(int localClientNum, int event, const entity_state_t *es, bool viewOwner);
// Re-shows "weaponinfo" and "weaponinfo_lowdef" (once per client-game time) and flashes the
// "offhandinfo" items.
void CG_ShowWeaponMenus(int localClientNum, bool weaponMenus);

// The weapon menus are least: what they were asked, in order ("show weaponinfo", "flash offhandinfo").
const std::vector<std::string> &CG_WeaponMenuLog();
void CG_ClearWeaponMenuLog();

// The client-game commands: 14 of its own, then 24 that go to the server.
constexpr int CG_COMMAND_COUNT = 38;
const char *CG_CommandName(int index);
// The scoreboard's request state.
struct cg_score_request_t {
  int showScores;
  int requestTime;
  int hideTime;
  int numScores;
  int selectedRow;  // -1 none
};
extern cg_score_request_t cg_scoreRequests[CG_MAX_LOCAL_CLIENTS];
// Asks the server for the scores at most once per 2 s and shows the scoreboard.
void CG_RequestScores(int localClientNum);

// The spectator's buttons and the gamepad keys the client game takes over.
struct cg_spectator_button_t {
  bool active;
  bool wasPressed;
};
void CG_SpectatorButtons(int localClientNum, cg_spectator_button_t *toggle, cg_spectator_button_t *next,
                         cg_spectator_button_t *prev, float *viewAngles, int *buttons);
bool CG_GamepadKeyOverride(const char *binding, int key, int localClientNum);
// The input's form of the spectator buttons: toggle, next and previous pressed.
void CG_SpectatorButtonStep(int localClientNum, const bool *pressed, float *viewAngles, int *buttons);
// Whether the next snapshot's player is at the intermission (for the input's scoreboard rule).
bool CG_NextSnapshotIsIntermission(int localClientNum);
