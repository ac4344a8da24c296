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
  WEAPON_RECHAMBERING = 6,
  WEAPON_RELOADING = 7,
  WEAPON_RELOADING_INTERRUPT = 8,
  WEAPON_RELOAD_START = 9,
  WEAPON_RELOAD_START_INTERRUPT = 10,
  WEAPON_RELOAD_END = 11,
  WEAPON_MELEE_CHARGE = 12,
  WEAPON_MELEE_SWING = 13,
  WEAPON_MELEE_RECOVER = 14,
  WEAPON_MELEE_RAISE = 15,
  WEAPON_OFFHAND_INIT = 16,
  WEAPON_OFFHAND_PREPARE = 17,
  WEAPON_OFFHAND_FIRE = 18,
  WEAPON_OFFHAND_HOLD = 19,
  WEAPON_OFFHAND_END = 20,
  WEAPON_OFFHAND_RAISE = 21,
  WEAPON_DETONATING = 22,
  WEAPON_SPRINT_RAISE = 23,
  WEAPON_SPRINT_LOOP = 24,
  WEAPON_SPRINT_DROP = 25,
  WEAPON_DEPLOYING = 26,
  WEAPON_DEPLOYED = 27,
  WEAPON_BREAKING_DOWN = 28,
  WEAPON_SWIM_IN = 29,
  WEAPON_SWIM_OUT = 30,
};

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

// A game-rule dvar's value, or its default while the rules' dvars are not registered (a module that
// has not called BG_RegisterDvars still moves players by the defaults).
inline float BG_DvarValue(const dvar_t *dvar, float fallback) { return dvar ? dvar->current.value : fallback; }
inline int BG_DvarInt(const dvar_t *dvar, int fallback) { return dvar ? dvar->current.integer : fallback; }

// ---- the slide move and the step slide move ----
bool BG_SlideMove(player_move_t *pm, player_move_locals_t *pml, int gravity);
void BG_StepSlideMove(player_move_t *pm, player_move_locals_t *pml, int gravity);
// Writes plane indices ordered by their normal's dot product with the direction, smallest first
// (an equal value goes before the earlier plane); returns the smallest.
float BG_SortClipPlanes(const float *direction, const float (*planes)[3], int count, int *order);
// 0 (and origin and velocity put back) when a prone player's body does not fit where it moved.
int BG_ProneStepCheck(player_move_t *pm, const float *startOrigin, const float *startVelocity);

// Least forms of what the slide move reads from the jump, prone and footstep rules.
bool BG_PlayerPushEnabled();
float Jump_GetHeight();
float Jump_GetStepSize();
// Limits the vertical velocity to what the jump's apex leaves.
void Jump_ClampVelocity(player_move_t *pm, const float *origin);
// The friction factor of the slowdown after a jump; ends a slowdown that ran out.
float Jump_GetSlowdownFriction(player_state_t *ps);
// Least forms of the shellshock and weapon definitions' movement scales (0: none).
bool BG_ShockAffectsMovement(const player_state_t *ps);
float BG_HeldWeaponMoveSpeedScale(const player_state_t *ps);
float BG_HeldWeaponAdsMoveSpeedScale(const player_state_t *ps);

// ---- friction, acceleration and speed scales ----
void BG_Friction(player_move_t *pm, player_move_locals_t *pml);
void BG_Accelerate(const player_move_locals_t *pml, player_state_t *ps, const float *wishdir, float wishspeed,
                   float accel);
float BG_ClampAccelForInertia(const player_state_t *ps, const float *wishdir, float amount);
float BG_CmdScale(const player_move_t *pm);
float BG_CmdScaleFly(const player_state_t *ps, int forward, int side, int up);
float BG_WalkCmdScale(const player_move_t *pm);
float BG_GetStanceSpeedScale(const player_move_t *pm);
void BG_DeadFriction(player_state_t *ps);
bool BG_ProneBodyFits(player_move_t *pm, const float *origin);
bool PM_FootstepsAllowed(player_move_t *pm, player_move_locals_t *pml);
void PM_FootstepEventOnCycle(player_move_t *pm, player_move_locals_t *pml, int oldCycle, int newCycle);

// ---- ground trace, landing and foliage sounds ----
void BG_GroundTrace(player_move_t *pm, player_move_locals_t *pml);
void BG_GroundTraceMissed(player_move_t *pm, player_move_locals_t *pml);
int BG_CorrectAllSolid(player_move_t *pm, player_move_locals_t *pml, trace_t *trace);
void BG_CrashLand(player_state_t *ps, player_move_locals_t *pml);
int BG_GetLandingPainEvent(const player_move_locals_t *pml, const player_state_t *ps);
void BG_FoliageSounds(player_move_t *pm);

// Least form of the animation scripts' events until they land: nothing plays (-1).
enum bg_anim_event_least_t : int { ANIM_EVENT_JUMP, ANIM_EVENT_JUMPBK, ANIM_EVENT_LAND };
int BG_AnimScriptEvent(player_state_t *ps, int event, bool isContinue, bool force);

// ---- move modes ----
void BG_WalkMove(player_move_t *pm, player_move_locals_t *pml);
void BG_AirMove(player_move_t *pm, player_move_locals_t *pml);
void BG_WaterMove(player_move_t *pm, player_move_locals_t *pml);
void BG_NoclipMove(player_move_t *pm, player_move_locals_t *pml);
void BG_UfoMove(player_move_t *pm, player_move_locals_t *pml);
void BG_SpectatorMove(player_move_t *pm, player_move_locals_t *pml);
void BG_SetMovementDir(player_move_t *pm, player_move_locals_t *pml);
void BG_LadderMove(player_move_t *pm, player_move_locals_t *pml);
// Sets or clears the ladder state (pm_flags 0x8) from traces toward the ladder.
void BG_CheckLadderMove(player_move_t *pm, player_move_locals_t *pml);
// Off the ladder, marked as just left.
void BG_LeaveLadder(player_state_t *ps);
// Least forms of the jump rules and the client's undertow volumes: no jump starts, no slowdown is
// applied to the velocity, and no undertow pulls.
bool Jump_Check(player_move_t *pm, player_move_locals_t *pml);
void Jump_ApplySlowdown(player_state_t *ps);
bool BG_InUndertowVolume(player_move_t *pm, const float *origin);
