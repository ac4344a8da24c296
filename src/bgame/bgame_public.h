#pragma once
// Shared game rules.
#include "universal/universal_public.h"

void BG_UpdateWindGusts(int msec);
void BG_RebuildWeaponAmmoTables();
// The shared game rules' face.
#include "bgame/bg_animation.h"
#include "bgame/bg_periphery.h"
#include "bgame/bg_public.h"

// ---- player movement ----
#include "collision/collision_public.h"
#include "physics/physics_public.h"

constexpr int MAX_TOUCH_ENTITIES = 32;
constexpr int PMOVE_MAX_STEP_MSEC = 66;
constexpr int PMOVE_MAX_CATCHUP_MSEC = 1000;
constexpr int PMOVE_CACHE_SIZE = 200;

// Trace masks of the movement context.
constexpr int MASK_PLAYERSOLID = 0x2818011;
constexpr int MASK_DEADSOLID = 0x810011;
constexpr int MASK_SPECTATOR = 0x800811;
constexpr int BG_CONTENTS_BODY = 0x2008000;
constexpr int BG_CONTENTS_WATER = 0x20;
constexpr int MASK_COLGEOM_GATHER = 0x3818813;

enum pmtype_t : int {
  PM_NORMAL = 0,
  PM_NORMAL_LINKED = 1,
  PM_NOCLIP = 2,
  PM_UFO = 3,
  PM_SPECTATOR = 4,
  PM_INTERMISSION = 5,
  PM_LASTSTAND = 6,
  PM_LASTSTAND_LINKED = 7,
  PM_DEAD = 8,
  PM_DEAD_LINKED = 9,
};

// pm_flags bits.
constexpr int PMF_PRONE = 0x1;
constexpr int PMF_DUCKED = 0x2;
constexpr int PMF_MANTLE = 0x4;
constexpr int PMF_LADDER = 0x8;
constexpr int PMF_SIGHT_AIMING = 0x10;
constexpr int PMF_BACKWARDS_RUN = 0x20;
constexpr int PMF_WALKING = 0x40;
constexpr int PMF_TIME_HARDLANDING = 0x80;
constexpr int PMF_TIME_KNOCKBACK = 0x100;
constexpr int PMF_PRONEMOVE_OVERRIDDEN = 0x200;
constexpr int PMF_RESPAWNED = 0x400;
constexpr int PMF_FROZEN = 0x800;
constexpr int PMF_PRONE_BLOCKED = 0x1000;
constexpr int PMF_LADDER_FALL = 0x2000;
constexpr int PMF_JUMPING = 0x4000;
constexpr int PMF_SPRINTING = 0x8000;
constexpr int PMF_SHELLSHOCKED = 0x10000;
constexpr int PMF_MELEE_CHARGE = 0x20000;
constexpr int PMF_NO_SPRINT = 0x40000;
constexpr int PMF_NO_JUMP = 0x80000;
constexpr int PMF_SCRIPTED_ANIM = 0x100000;
constexpr int PMF_TIME_ENDS_ON_WORLD = 0x200000;

// usercmd_t button bits.
constexpr int BUTTON_ATTACK = 0x1;
constexpr int BUTTON_SPRINT = 0x2;
constexpr int BUTTON_MELEE = 0x4;
constexpr int BUTTON_LEANLEFT = 0x40;
constexpr int BUTTON_LEANRIGHT = 0x80;
constexpr int BUTTON_PRONE = 0x100;
constexpr int BUTTON_CROUCH = 0x200;
constexpr int BUTTON_JUMP = 0x400;
constexpr int BUTTON_ADS = 0x800;
constexpr int BUTTON_STANCE_TOGGLE = 0x1000;
constexpr int BUTTON_NIGHTVISION = 0x40000;
constexpr int BUTTON_BUSY = 0x8000000;

// eFlags bits movement reads or writes.
constexpr int EF_FIRING = 0x40;
constexpr int EF_TURRET = 0x300;
constexpr int EF_VEHICLE = 0x4000;
constexpr int EF_BUSY = 0x200000;

// The movement state of a context; cleared by its owner before each move.
struct player_move_state_t {
  player_state_t *ps;
  usercmd_t cmd;
  usercmd_t oldcmd;
  int traceMask;
  int touchCount;
  int touchEntities[MAX_TOUCH_ENTITIES];
  vec3_t mins;
  vec3_t maxs;
  float horizontalSpeed;
  int proneChange;
  uint8_t mantleStarted;
  vec3_t mantleEndPos;
  int mantleDuration;
  int stepTime;
  float stepHeight;
  uint8_t side;  // 0 client, 1 server: the row of the side table
  int localClientNum;
};

// The movement context: the movement state, then the collision gatherer that lives as long as the
// context (constructed once, never cleared with the state).
struct player_move_t : player_move_state_t {
  colgeom_visitor_inlined_t<PMOVE_CACHE_SIZE> collisionCache;
};

// Constructs the gatherer of a context; the movement state before it is left alone.
void PmoveRecord_Construct(player_move_t *pm);
// Clears the movement state of a context, keeping its gatherer.
void BG_ClearPlayerMoveState(player_move_t *pm);

struct gentity;

enum bg_side_t : uint8_t { BG_SIDE_CLIENT = 0, BG_SIDE_SERVER = 1 };

// How the shared rules reach the world of one side.
struct bg_side_callbacks_t {
  void (*trace)(trace_t *results, const float *start, const float *mins, const float *maxs, const float *end,
                int passEntityNum, int contentMask, const cm_collision_item_t *items, int itemCount);
  float (*waterHeight)(const float *point);
  void (*weaponEventHook)(int entityNum, int event);  // null on the client
  int (*entityPosition)(int localClientNum, int entityNum, float *out);
  uint16_t (*vehicleName)(int localClientNum, int entityNum);
  int (*linkHook)(gentity *ent, gentity *other, int value);  // null on the client
  int (*currentWeapon)(const player_state_t *ps, int localClientNum);
  void (*driveVehicle)(int localClientNum, int vehicleEntityNum, const usercmd_t *cmd);
  bool (*isNotPlayer)(int localClientNum, int entityNum);
};
// Row 0 the client game's operations, row 1 the server's; the host fills both with constant entries
// (host/host_tables.cpp).
extern bg_side_callbacks_t bgSideCallbacks[2];

// What the shared rules otherwise call of the two sides: the client game's debug drawing and frame
// view, and the game's weapon registration and AI weapon-accuracy graphs while weapon files load.
// The host fills the table with constant entries (host/host_tables.cpp), so it works with or without
// start-up.
struct weapon_def_t;
struct bg_hooks_t {
  void (*debugStar)(const float *point, int frames, const float *color);  // CG_DebugStar
  int (*clientTime)();                                                    // local client 0's frame time
  const float *(*clientViewOrigin)();                                     // local client 0's view origin
  bool (*weaponRegistrationOn)();                                         // g_weaponRegistrationOn
  void (*registerWeapon)(int weaponIndex);                                // G_RegisterWeapon
  bool (*loadWeaponAccuracyGraphs)(weapon_def_t *weapDef);                // G_LoadWeaponAccuracyGraphs
};
extern bg_hooks_t bg_hooks;

// Fills a context for a move of one side: clears its state, sets the player state, the command
// pair, the side and local client, and the trace mask by pm_type.
void BG_SetupPlayerMove(player_move_t *pm, player_state_t *ps, const usercmd_t *cmd, const usercmd_t *oldcmd,
                        uint8_t side, int localClientNum);
// Advances the context's player state to the time of its command in steps of at most 66 ms.
void BG_PlayerMove(player_move_t *pm);
float BG_GetPlayerSpeed(const player_state_t *ps, int time);
// 0 stand, 1 prone, 2 crouch.
int BG_GetStanceFromViewHeight(const player_state_t *ps);
int BG_GetWaterLevel(const player_move_t *pm);
void BG_AddMoveEvent(player_state_t *ps, int event);
void BG_AddMoveEventWithParm(player_state_t *ps, int event, int parm);
// The event ring insertion of events both sides predict: event and parameter kept to 8 bits.
void BG_AddPredictableEventWithParm(player_state_t *ps, int event, int parm);
void BG_AddTouchEnt(player_move_t *pm, int entityNum);
bool BG_PlayerHasWeapon(int weaponIndex, const player_state_t *ps);
// A command's view angles applied to a player state (delta angles added, pitch limited).
void BG_ApplyCmdAngles(player_state_t *ps, const usercmd_t *cmd, uint8_t side);

// ---- undertow volumes ----
// Brush models that pull a swimmer down. The client game registers those of its map in the client
// row; the server row stays empty, so the pull exists only in prediction.
constexpr int MAX_UNDERTOW_VOLUMES = 32;
struct undertow_volume_t {
  vec3_t origin;
  uint16_t brushModel;
};
struct bg_undertow_volumes_t {
  int count;
  undertow_volume_t volumes[MAX_UNDERTOW_VOLUMES];
};
extern bg_undertow_volumes_t bgUndertowVolumes[2];

// ---- player traces and vector helpers ----
void BG_CollectColGeomsForTrace(colgeom_visitor_inlined_t<PMOVE_CACHE_SIZE> *cache, const float *start,
                                const float *mins, const float *maxs, const float *end, int mask);
void BG_PlayerTraceSimple(player_move_t *pm, trace_t *results, const float *start, const float *mins, const float *maxs,
                          const float *end, int passEntityNum, int contentMask);
// As BG_PlayerTraceSimple; a start inside a body puts the body on the touch list and stops the
// player colliding with bodies for the rest of the step.
void BG_PlayerTrace(player_move_t *pm, trace_t *results, const float *start, const float *mins, const float *maxs,
                    const float *end, int passEntityNum, int contentMask);
// out = in - normal (d - |d| 0.001), d = in . normal; in and out may be one vector.
void BG_ClipVelocity(const float *in, const float *normal, float *out);
// Projects a velocity onto a plane keeping its length; always writes out.
void BG_ProjectVelocity(const float *normal, const float *in, float *out);
void Vec2NormalizeFast(float *v);
float FloatSin(float x);
float FloatPow(float x, float y);
int FloatRoundToInt(float x);
void Matrix44FromRows(float (*out)[4], const float *row0, const float *row1, const float *row2, const float *row3);

// ---- least rows of the two sides' worlds ----
// The entity boxes a side's least trace tests (until the games' entity records carry them): a
// number, an owner and a box at an origin, plus the fields the side operations read.
struct bg_least_entity_t {
  int inUse;
  int linked;
  int isPlayer;
  int ownerNum;  // 1023 none
  int contents;
  vec3_t origin;
  vec3_t mins;
  vec3_t maxs;
  uint16_t vehicleName;
};
// Boxes (origin + mins, origin + maxs) with their contents, one array per component, so that a
// trace tests four at a time in one straight pass.
template <int N>
struct bg_least_box_set_t {
  alignas(16) float mins[3][N];
  alignas(16) float maxs[3][N];
  alignas(16) int contents[N];
};
constexpr int BG_LEAST_GROUP = 8;  // linked boxes per group
struct bg_least_entities_t {
  bg_least_entity_t entities[MAX_GENTITIES];
  int linkedCount;
  uint16_t linked[MAX_GENTITIES];  // numbers of the linked entities, ascending
  // The linked entities' boxes in the order of the list, and for each group of BG_LEAST_GROUP of
  // them the box around theirs and the OR of their contents: a trace tests the boxes of the groups
  // it reaches only.
  bg_least_box_set_t<MAX_GENTITIES> boxes;
  bg_least_box_set_t<MAX_GENTITIES / BG_LEAST_GROUP> groups;
};
void BG_LeastLinkEntity(bg_least_entities_t *set, int entityNum, const float *origin, const float *mins,
                        const float *maxs, int contents, int ownerNum, int isPlayer);
void BG_LeastUnlinkAll(bg_least_entities_t *set);
// 1 and the entity's origin when it is in use, else 0.
int BG_LeastEntityPosition(const bg_least_entities_t *set, int entityNum, float *out);
bool BG_LeastIsNotPlayer(const bg_least_entities_t *set, int entityNum);
uint16_t BG_LeastVehicleName(const bg_least_entities_t *set, int entityNum);
// A box trace against the world's collision model alone, with the movement items; a hit is of type
// entity, id ENTITYNUM_WORLD. Both sides' traces start from it.
void BG_TraceWorldFirst(trace_t *results, const float *start, const float *mins, const float *maxs, const float *end,
                        int contentMask, const cm_collision_item_t *items, int itemCount);
// The world through the gathered items (the whole world tree when none are given), then the linked
// boxes, skipping the pass entity, its owner and the entities it owns.
void BG_LeastTrace(const bg_least_entities_t *set, trace_t *results, const float *start, const float *mins,
                   const float *maxs, const float *end, int passEntityNum, int contentMask,
                   const cm_collision_item_t *items, int itemCount);
// Measurement switch: every player trace goes straight to the side's trace with no gathered list
// (the whole world), for comparing against the gathering. Off in the game.
extern bool bg_traceBypassGathering;
// The weapon a player uses, as both sides' current-weapon operations give it without vehicle or
// turret weapons: the held weapon unless an offhand weapon is in use, then the offhand weapon, or
// the frag grenade while a grenade is being thrown back.
int BG_GetHeldWeapon(const player_state_t *ps);

// Shared game-rule dvars (handles in bgame/bg_dvars.h for this folder). Both game modules register
// them at start-up; the second registration keeps the values already set.
void BG_RegisterDvars();
// One "bg_shock_volume_<bus>" dvar per sound bus; none without buses.
void BG_RegisterShockVolumeDvars();
extern const dvar_t *bg_shock_volume[];

// Names for debug output. Types 0-19 name themselves; 20 and above are event entities.
extern const char *const bgEntityTypeNames[ENTITY_TYPE_COUNT];
extern const char *const bgEntityEventNames[EV_MAX_EVENTS];
const char *BG_GetEntityTypeName(int eType);
struct bg_configstring_range_t {
  const char *name;
  int first;
  int count;
};
// Ends with a null-named entry of count 0.
extern const bg_configstring_range_t bgConfigStringRanges[CONFIGSTRING_RANGE_COUNT + 1];
const char *BG_GetConfigStringRangeName(int index);

// Surface types 0-30 index every per-surface table and the landing event ranges; the flags' five
// bits also hold 31, which would run into the next range, so it counts as 0 ("default").
constexpr int BG_SURF_TYPE_COUNT = SURF_TYPE_COUNT + 1;
int BG_SurfaceTypeFromFlags(int surfaceFlags);

// True when traces test an entity against its animated model's collision: vehicles and their
// corpses do, brush entities, actors and players do not, every other entity does.
bool BG_EntityUsesModelCollision(const entity_state_t *s);

// ---- sprint meter (movement and the client HUD) ----
// The longest sprint in ms, 0..16383.
int BG_GetMaxSprintTime(const player_state_t *ps);
// Sprint time in ms available at the time, with recharge.
int BG_GetSprintTimeLeft(const player_state_t *ps, int time);
// Sprint time in ms that was left when the last sprint ended.
int BG_GetSprintTimeLeftAtEnd(const player_state_t *ps);
void BG_StopSprint(player_state_t *ps, const player_move_t *pm);
bool BG_IsSprintStartBlocked(const player_state_t *ps, int forwardMove, int buttons);

// ---- prone fit (movement and the server's actors) ----
// 1 when a body of the radius and height lying along the yaw fits at the origin. The pitch outputs
// may be null. Traces go through the side's trace operation without the gathered geometry.
int BG_CheckProne(int passEntityNum, const float *origin, float radius, float height, float yaw, float *feetPitch,
                  float *torsoPitch, int alreadyProne, int onGround, int allow, uint8_t side, int extraClip,
                  float bodyLength);
// BG_CheckProne with the body height 30 and no extra clip.
int BG_CheckProneAt(int passEntityNum, const float *origin, float radius, float yaw, float *feetPitch,
                    float *torsoPitch, int alreadyProne, int onGround, float bodyLength, int allow, uint8_t side);
// Length in ms of the view-height curve toward the target: 400 to 11, 200 lowering to 40 else
// 400, 200 otherwise.
int BG_GetViewHeightLerpTime(int lerpTarget, int lowering);

// ---- trajectories ----
enum trType_t : int {
  TR_STATIONARY = 0,
  TR_INTERPOLATE = 1,
  TR_LINEAR = 2,
  TR_LINEAR_STOP = 3,
  TR_SINE = 4,
  TR_GRAVITY = 5,
  TR_ACCELERATE = 6,
  TR_DECELERATE = 7,
  // Kinds 8 and up have no velocity form. 8 hands the entity to the physics (position as 0).
  TR_PHYSICS = 8,
  // The three ragdoll kinds a trajectory turns into (from any other kind, from 5, from 1); 9 is unnamed.
  TR_RAGDOLL = 10,
  TR_RAGDOLL_GRAVITY = 11,
  TR_RAGDOLL_INTERPOLATE = 12,
  TR_KIND_COUNT = 13,
};
// Position (or angles) of the trajectory at the time; an unknown kind is a drop error.
void BG_EvaluateTrajectory(const trajectory_t *tr, int atTime, float *result);
// Velocity of the trajectory at the time; kinds 8 and up have none and are a drop error.
void BG_EvaluateTrajectoryDelta(const trajectory_t *tr, int atTime, float *result);
// True when every component of b, truncated, lies within 32768 (x, y) or 65536 (z) of a's.
bool BG_IsPointWithinBoxRange(const float *a, const float *b);
// True when all four components are equal; NaN compares unequal.
bool Vec4Compare(const float *a, const float *b);

// ---- the player's entity state ----
// Builds the entity state others see from the player state; snap truncates positions and angles.
// side 0 client, 1 server: the row whose weapon event hook sees the passed events.
void BG_PlayerStateToEntityState(player_state_t *ps, entity_state_t *s, int snap, uint8_t side);

// ---- weapons ----

// The constant configstrings: fixed slots for well-known names, the same rows on client and
// server (the game state leaves out a configstring whose text equals its row's name, and the
// client puts the row back). The game hashes the rows at start-up; both sides read them.
constexpr int CONST_CONFIGSTRING_COUNT = 577;
struct const_configstring_t {
  int index;
  const char *name;
  uint32_t hash;  // exact below CS_AMBIENT, of the lower-cased name from there on
  uint32_t unused;
};
extern const_configstring_t constConfigstrings[CONST_CONFIGSTRING_COUNT + 1];

#include "bgame/bg_weapons.h"

// ---- configstring indices -------------------------------------------------------------------------
constexpr int MAX_CONFIGSTRINGS = 3056;
constexpr int CS_SERVERINFO = 0;
constexpr int CS_SYSTEMINFO = 1;
constexpr int CS_GAME_NAME = 2;
constexpr int CS_MESSAGE = 3;
constexpr int CS_FOGVARS = 9;
// The vision sets the level scripts name: "<name>" <transition ms>.
constexpr int CS_VISION_NAKED = 1344;
constexpr int CS_VISION_NIGHT = 1345;
constexpr int CS_MOTD = 10;
constexpr int CS_GAME_ENDTIME = 11;
constexpr int CS_VOTE_TIME = 13;
constexpr int CS_VOTE_STRING = 14;
constexpr int CS_VOTE_YES = 15;
constexpr int CS_VOTE_NO = 16;
constexpr int CS_SCORES = 19;
constexpr int CS_TRHINFO = 21;
constexpr int MAX_TRHINFO = 128;
constexpr int CS_TRHINFO_VALUES = CS_TRHINFO + MAX_TRHINFO;
constexpr int CS_USE_TRIG_STRINGS = 277;
constexpr int MAX_USE_TRIG_STRINGS = 32;
constexpr int CS_LOCALIZED_STRINGS = 309;
constexpr int MAX_LOCALIZED_STRINGS = 1023;
// Slots from here on are held lower-cased and matched without regard to case.
constexpr int CS_AMBIENT = 1341;
constexpr int CS_NORTHYAW = 1342;
constexpr int CS_MODELS = 1350;
constexpr int MAX_MODELS = 512;
constexpr int CS_SOUND_ALIASES = 1862;
constexpr int MAX_SOUND_ALIASES = 256;
constexpr int CS_EFFECT_NAMES = 2118;
constexpr int MAX_EFFECT_NAMES = 196;
constexpr int CS_EFFECT_TAGS = 2314;
constexpr int MAX_EFFECT_TAGS = 256;
constexpr int CS_SHELLSHOCKS = 2570;
constexpr int MAX_SHELLSHOCKS = 16;
constexpr int CS_SCRIPT_MENUS = 2586;
constexpr int MAX_SCRIPT_MENUS = 32;
constexpr int CS_SERVER_MATERIALS = 2618;
constexpr int MAX_SERVER_MATERIALS = 256;
constexpr int CS_WEAPONFILES = 2874;
constexpr int CS_STATUS_ICONS = 2875;
constexpr int MAX_STATUS_ICONS = 8;
constexpr int CS_HEAD_ICONS = 2883;
constexpr int MAX_HEAD_ICONS = 15;
constexpr int CS_CLIENT_NAMES = 2898;
constexpr int CS_ITEMS = 2930;
constexpr int CS_DESTRUCTIBLES = 2963;
constexpr int MAX_DESTRUCTIBLES = 64;
// The vehicle definitions the client reads at its start: the 32 free slots after the item-use list
// (the model range holds 1350 to 1861).
constexpr int CS_VEHICLES = 2931;
constexpr int MAX_VEHICLE_CONFIGSTRINGS = 32;

// ---- vehicle animation offsets of riders ----
// A riding player's vehicle animation offset of its seat tag: a move along the tag's own axes and a
// turn (pitch, yaw, roll in degrees) of the tag's axis in the tag's own frame.
struct bg_vehicle_anim_offset_t {
  vec3_t origin;
  vec3_t angles;
};
// The offset a player's vehicle animation supplies; none (zero) for every player until one is set.
// Client numbers outside 0..63 have none and are ignored.
void BG_SetVehicleAnimOffset(int clientNum, const bg_vehicle_anim_offset_t *offset);
const bg_vehicle_anim_offset_t *BG_GetVehicleAnimOffset(int clientNum);
// Applies the player's offset to the seat tag's axis and origin while vehanim_enable is on; leaves
// them as they are when it is off or the player has none.
void BG_VehicleAnimTagOffset(int clientNum, float (*axis)[3], float *origin);
