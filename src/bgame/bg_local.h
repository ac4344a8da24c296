#pragma once
// Internal to the shared game rules: the step's scratch record, the weapon states and events the
// movement step names, and the operations of the movement step's later stages.
#include "bgame/bgame_public.h"

enum weaponstate_t : int {
  WEAPON_READY = 0,
  WEAPON_RAISING = 1,
  WEAPON_RAISING_ALTSWITCH = 2,
  WEAPON_DROPPING = 3,
  WEAPON_DROPPING_QUICK = 4,
  WEAPON_FIRING = 5,
  WEAPON_RELOADING = 7,
  WEAPON_RELOADING_INTERRUPT = 8,
  WEAPON_RELOAD_START = 9,
  WEAPON_RELOAD_START_INTERRUPT = 10,
  WEAPON_RELOAD_END = 11,
  WEAPON_DEPLOYING = 26,
  WEAPON_DEPLOYED = 27,
  WEAPON_BREAKING_DOWN = 28,
};

// The events the movement step itself adds (EV_RESET_ADS, EV_WEAPON_BREAKING_DOWN,
// EV_NIGHTVISION_WEAR, EV_NIGHTVISION_REMOVE) are in the shared event list of bg_public.h.

constexpr int WEAPFLAG_OFFHAND_IN_USE = 0x2;
constexpr int WEAPFLAG_OVERHEAT_BLOCK = 0x8;
constexpr int WEAPFLAG_NIGHTVISION = 0x40;
constexpr int WEAPFLAG_BREAKING_DOWN = 0x1000;

// The scratch record of one step.
struct player_move_locals_t {
  vec3_t forward;
  vec3_t right;
  vec3_t up;
  float frametime;
  int msec;
  int walking;
  int groundPlane;
  int nearGround;
  trace_t groundTrace;
  float impactSpeed;
  vec3_t previousOrigin;
  vec3_t previousVelocity;
};

void BG_PlayerMoveSingle(player_move_t *pm);
void BG_UpdateAimWalk(player_move_t *pm);
void BG_CheckNightVision(player_move_t *pm);
void BG_DropTimers(player_move_t *pm, const player_move_locals_t *pml);
void BG_UpdateScriptedAnim(player_move_t *pm);
void BG_DriveVehicle(player_move_t *pm);

// ---- the later stages of the step (least forms until their rules land) ----
// Tests watch the order of the stages through this hook; null in the game.
extern void (*bg_pmoveStageHook)(const player_move_t *pm, const char *stage);

void BG_UpdateConditionsFromPlayerState(player_move_t *pm);
bool BG_WeaponFreezesMovementWhenFiring(int weapon);
bool BG_WeaponHasAdsOverlayReticle(int weapon);
bool BG_ClipIsEmpty(const player_state_t *ps, int weapon);
bool BG_WeaponIsOverheated(const player_state_t *ps, int weapon);
// Asks the weapon code to end aiming down the sight; true when it did.
bool PM_ExitAimDownSight(player_move_t *pm);
void BG_UpdateAimSpreadScale(player_move_t *pm, player_move_locals_t *pml);
void BG_UpdateViewAngles(player_move_t *pm, player_move_locals_t *pml);
void PM_UpdateMeleeCharge(player_move_t *pm, player_move_locals_t *pml);
void PM_UpdateAimDownSightFlag(player_move_t *pm, player_move_locals_t *pml);
void PM_UpdateSprint(player_move_t *pm, player_move_locals_t *pml);
void PM_CheckDuck(player_move_t *pm, player_move_locals_t *pml);
void PM_Footsteps(player_move_t *pm, player_move_locals_t *pml);
void BG_UpdatePlayerWeapon(player_move_t *pm, player_move_locals_t *pml);
void PM_NoclipMove(player_move_t *pm, player_move_locals_t *pml);
void PM_UfoMove(player_move_t *pm, player_move_locals_t *pml);
void PM_SpectatorMove(player_move_t *pm, player_move_locals_t *pml);
void PM_UpdateAimDownSightLerp(player_move_t *pm, player_move_locals_t *pml);
void PM_ResetWeaponState(player_move_t *pm);
void BG_UpdateTurretWeapon(player_move_t *pm, player_move_locals_t *pml);
void PM_GroundTrace(player_move_t *pm, player_move_locals_t *pml);
void Mantle_Check(player_move_t *pm, player_move_locals_t *pml);
void Mantle_Move(player_move_t *pm, player_move_locals_t *pml);
void PM_CheckProne(player_move_t *pm, player_move_locals_t *pml);
void PM_DeadFriction(player_move_t *pm, player_move_locals_t *pml);
void PM_CheckLadderMove(player_move_t *pm, player_move_locals_t *pml);
void PM_LadderMove(player_move_t *pm, player_move_locals_t *pml);
void PM_WaterMove(player_move_t *pm, player_move_locals_t *pml);
void PM_WalkMove(player_move_t *pm, player_move_locals_t *pml);
void PM_AirMove(player_move_t *pm, player_move_locals_t *pml);
void PM_FoliageSounds(player_move_t *pm, player_move_locals_t *pml);
// Plays the SCRIPTEVENT animation on the player; its duration, or -1 when none plays.
int BG_PlayScriptedAnim(player_move_t *pm);
