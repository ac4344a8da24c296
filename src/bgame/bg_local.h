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
// The aiming rules behind the two aim stages of the step.
int BG_CurrentWeaponOfMove(const player_move_t *pm);
bool BG_CanAimDownSight(const player_move_t *pm, const player_move_locals_t *pml);
void BG_UpdateAimDownSightFlag(player_move_t *pm, player_move_locals_t *pml);
void BG_UpdateAimDownSight(player_move_t *pm, player_move_locals_t *pml);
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

// ---- footstep events ----
// True when footsteps are loud enough to send: standing, not aim-walking, fast enough.
bool BG_FootstepsAllowed(const player_move_t *pm);
// One footstep event: on a ladder in the air with the ladder's surface, on the ground with the
// ground's; nothing unless allowed.
void BG_FootstepEvent(const player_move_locals_t *pml, bool allowed, player_state_t *ps, player_move_t *pm);
// The footstep event for the stance and gait, or 0 on a silent surface.
int BG_GetFootstepEvent(const player_move_locals_t *pml, const player_state_t *ps);
// The box that probes for ladders: the player's narrowed by 6 on each horizontal side, from 8
// above the feet to its top (at least 8).
void BG_LadderProbeBox(const player_move_t *pm, float *mins, float *maxs);
// The bob cycle holds four footsteps, one at each multiple of 64.
inline bool BG_BobCycleCrossedFootstep(int oldCycle, int newCycle) { return (oldCycle & 0xc0) != (newCycle & 0xc0); }

// ---- ground trace, landing and foliage sounds ----
void BG_GroundTrace(player_move_t *pm, player_move_locals_t *pml);
void BG_GroundTraceMissed(player_move_t *pm, player_move_locals_t *pml);
int BG_CorrectAllSolid(player_move_t *pm, player_move_locals_t *pml, trace_t *trace);
void BG_CrashLand(player_state_t *ps, player_move_locals_t *pml);
int BG_GetLandingPainEvent(const player_move_locals_t *pml, const player_state_t *ps);
void BG_FoliageSounds(player_move_t *pm);
// The surface type that landings and footsteps sound with: none without footstep sounds, water at
// any water level, else the ground's.
int BG_GroundSoundSurface(const player_move_locals_t *pml, const player_state_t *ps);
// False on a surface without footstep sounds, and for surface type 0 outside water.
bool BG_GroundSoundsOn(const player_move_locals_t *pml, const player_state_t *ps, int surface);

// The animation script's events, in the script's order.
enum anim_script_event_t : int {
  ANIM_EVENT_PAIN,
  ANIM_EVENT_DEATH,
  ANIM_EVENT_FIREWEAPON,
  ANIM_EVENT_JUMP,
  ANIM_EVENT_JUMPBK,
  ANIM_EVENT_LAND,
  ANIM_EVENT_DROPWEAPON,
  ANIM_EVENT_RAISEWEAPON,
  ANIM_EVENT_CLIMBMOUNT,
  ANIM_EVENT_CLIMBDISMOUNT,
  ANIM_EVENT_RELOAD,
  ANIM_EVENT_CROUCH_TO_PRONE,
  ANIM_EVENT_PRONE_TO_CROUCH,
  ANIM_EVENT_STAND_TO_CROUCH,
  ANIM_EVENT_CROUCH_TO_STAND,
  ANIM_EVENT_STAND_TO_PRONE,
  ANIM_EVENT_PRONE_TO_STAND,
  ANIM_EVENT_MELEEATTACK,
  ANIM_EVENT_KNIFE_MELEE,
  ANIM_EVENT_KNIFE_MELEE_CHARGE,
  ANIM_EVENT_SHELLSHOCK,
  ANIM_EVENT_VEHICLE_ENTRY,
  ANIM_EVENT_VEHICLE_CHANGE_SEAT,
  ANIM_EVENT_VEHICLE_EXIT,
  ANIM_EVENT_SCRIPTEVENT,
  NUM_ANIM_EVENTS
};
// Plays a command of the event's first matching script item on the player: its duration, or -1
// when no command applies (a dead player's events other than DEATH never have one). Least form
// until the animation script lands: no script is loaded, so nothing plays.
int BG_AnimScriptEvent(player_state_t *ps, int event, bool isContinue, bool force);
// Tests watch the events that would look up a command through this hook; null in the game.
extern void (*bg_animScriptEventHook)(const player_state_t *ps, int event, bool isContinue, bool force);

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
// The jump rules: true when a jump started this step.
bool Jump_Check(player_move_t *pm, player_move_locals_t *pml);
// The slowdown's factor; with the slowdown enabled the velocity is scaled by it.
float Jump_ApplySlowdown(player_state_t *ps);
// True when the point lies in one of the undertow volumes of the context's side.
bool BG_InUndertowVolume(const player_move_t *pm, const float *origin);

// ---- jumping ----
extern const dvar_t *jump_height;
extern const dvar_t *jump_stepSize;
extern const dvar_t *jump_slowdownEnable;
extern const dvar_t *jump_ladderPushVel;
extern const dvar_t *jump_spreadAdd;
extern const dvar_t *player_push_enabled;
void Jump_RegisterDvars();
void Jump_Start(player_move_t *pm, player_move_locals_t *pml, float height);
void Jump_PushOffLadder(player_state_t *ps, player_move_locals_t *pml);
void Jump_AddSurfaceEvent(player_state_t *ps, player_move_locals_t *pml);

// ---- sprint ----
// True when the box fits where the player stands; bodies do not block.
bool BG_PlayerBoxFitsInPlace(player_move_t *pm, const float *mins, const float *maxs);
void BG_UpdateSprint(player_move_t *pm);
bool BG_IsSprintBlocked(const player_move_t *pm);
bool BG_SprintCheckCrouchRoom(const player_state_t *ps, player_move_t *pm);
bool BG_SprintCheckStandRoom(const player_state_t *ps, player_move_t *pm);

// ---- stance and view height ----
void BG_CheckDuck(player_move_t *pm, player_move_locals_t *pml);
void BG_UpdateViewHeight(player_move_t *pm, player_move_locals_t *pml);
int BG_CanGoProne(player_move_t *pm);
void BG_CheckProneStance(player_move_t *pm, player_move_locals_t *pml);
// One view-height curve: rows of {percent, height, unused}.
struct viewLerpWaypoint_t {
  int iPercent;
  float fViewHeight;
  float fUnused;
};
enum bg_view_curve_t : int {
  BG_CURVE_STAND_TO_CROUCH,
  BG_CURVE_CROUCH_TO_STAND,
  BG_CURVE_CROUCH_TO_PRONE,
  BG_CURVE_PRONE_TO_CROUCH,
};
float BG_ViewHeightCurveValue(int curve, int percent);
// Least form of the weapon definitions' prone block: no weapon blocks prone.
bool BG_WeaponBlocksProne(int weapon);

// ---- view angles and lean ----
void BG_UpdateViewAngles(player_state_t *ps, float msec, const usercmd_t *cmd, uint8_t side);
void BG_ApplyCmdAngles(player_state_t *ps, const usercmd_t *cmd, uint8_t side);
void BG_ClampViewAnglesToBase(player_state_t *ps);
void BG_CapLadderYaw(player_state_t *ps);
void BG_UpdateProneView(player_state_t *ps, const usercmd_t *cmd, float msec, uint8_t side, float startYaw);
int BG_CheckProneTurn(player_state_t *ps, float proneYaw, uint8_t side);
void BG_CapProneYaw(player_state_t *ps, float bodyOffset, int refused, float startYaw, float proneStartYaw);
void BG_CapPronePitch(player_state_t *ps);
void BG_UpdateLean(player_state_t *ps, const usercmd_t *cmd, float msec, uint8_t side);
// Angle forms the view code shares with the conversion: a - 360 floor(a / 360 + 0.5), and the
// 0..360 form.
float BG_AngleNormalize180(float a);
float BG_AngleNormalize360(float a);
// Least forms of the mantle's view cap and of the animation data's revive mark.
void Mantle_CapView(player_state_t *ps);
bool BG_ClientNeedsRevive(const player_state_t *ps);
