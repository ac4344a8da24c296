#pragma once
// Weapon definitions, their registry, weapon and flame-table files, and the weapon state machine:
// the part of the shared game rules' face that the games and the asset database call.
#include "bgame/bg_public.h"
#include "database/database_public.h"

// Enumerations of the definition (positions in the value lists of the weapon files).
enum weapType_t : int {
  WEAPTYPE_BULLET = 0,
  WEAPTYPE_GRENADE = 1,
  WEAPTYPE_PROJECTILE = 2,
  WEAPTYPE_BINOCULARS = 3,
  WEAPTYPE_GAS = 4,
  WEAPTYPE_BOMB = 5,
  WEAPTYPE_MINE = 6,
};
enum weapClass_t : int {
  WEAPCLASS_RIFLE = 0,
  WEAPCLASS_MG = 1,
  WEAPCLASS_SMG = 2,
  WEAPCLASS_SPREAD = 3,
  WEAPCLASS_PISTOL = 4,
  WEAPCLASS_GRENADE = 5,
  WEAPCLASS_ROCKETLAUNCHER = 6,
  WEAPCLASS_TURRET = 7,
  WEAPCLASS_NON_PLAYER = 8,
  WEAPCLASS_GAS = 9,
  WEAPCLASS_ITEM = 10,
};
enum weapInventoryType_t : int {
  WEAPINVENTORY_PRIMARY = 0,
  WEAPINVENTORY_OFFHAND = 1,
  WEAPINVENTORY_ITEM = 2,
  WEAPINVENTORY_ALTMODE = 3,
};
enum weapFireType_t : int {
  WEAPON_FIRETYPE_FULLAUTO = 0,
  WEAPON_FIRETYPE_SINGLESHOT = 1,
  WEAPON_FIRETYPE_BURSTFIRE2 = 2,
  WEAPON_FIRETYPE_BURSTFIRE3 = 3,
  WEAPON_FIRETYPE_BURSTFIRE4 = 4,
};

// ---- the registry (one per process, shared by the server game and the client game) ----
constexpr int BG_MAX_WEAPON_TABLE = 256;  // each of the four ammo tables, "none" included
constexpr int BG_ITEM_TABLE_SIZE = 4096;  // weapon index + 256 x model variant
constexpr int BG_MAX_PLAYER_ANIM_TYPES = 64;
constexpr int BG_PLAYER_ANIM_TYPE_TABLE = 256;

enum bg_weapon_owner_t : int { WEAPDEFS_OWNER_NONE = 0, WEAPDEFS_OWNER_SERVER = 1, WEAPDEFS_OWNER_CLIENT = 2 };

extern weapon_def_t *bg_weaponDefs[MAX_WEAPONS];
extern int bg_weaponDefsOwner;
extern int bg_numWeapons;
extern weapon_def_t *bg_ammoNames[BG_MAX_WEAPON_TABLE];
extern int bg_numAmmoTypes;
extern weapon_def_t *bg_clipNames[BG_MAX_WEAPON_TABLE];
extern int bg_numWeapClips;
extern weapon_def_t *bg_sharedAmmoCaps[BG_MAX_WEAPON_TABLE];
extern int bg_numSharedAmmoCaps;
extern weapon_def_t *bg_overheatWeapons[BG_MAX_WEAPON_TABLE];
extern int bg_numOverheatWeapons;
extern int bg_itemTable[BG_ITEM_TABLE_SIZE];

// The player animation types read when the registry is cleared.
extern const char *bg_playerAnimTypeNames[BG_MAX_PLAYER_ANIM_TYPES];
extern int bg_numPlayerAnimTypes;
struct bg_anim_type_entry_t {
  const char *name;
  int hash;
};
extern bg_anim_type_entry_t bg_playerAnimTypeTable[BG_PLAYER_ANIM_TYPE_TABLE];
extern int bg_reviveeAnimType;    // -1 when the file names none
extern int bg_briefcaseAnimType;  // 0 until a file names it; kept when a later file lacks it

using bg_register_weapon_t = void (*)(int weaponIndex);

// The index of a weapon, loading and registering it (and its alternate and mounted weapons) on
// first use; the callback sees each newly registered index once. 0 for none or not found.
int BG_GetWeaponIndexForName(const char *name, bg_register_weapon_t registerWeapon);
// The index of an already registered weapon (names compared without regard to case), else 0.
int BG_FindWeaponIndexForName(const char *name);
int BG_FindWeaponIndexByDef(const weapon_def_t *weapDef);
// The definition of a registered index; an index past the registry (from a command, an entity state
// or an item) counts as no weapon and gives the "none" weapon.
weapon_def_t *BG_GetWeaponDef(int weaponIndex);
bool BG_IsWeaponIndexValid(int weaponIndex);
// Sets the registry up for a level: the "none" weapon in every table, the item table and the
// player animation types; bg_numWeapons is left alone.
void BG_ClearWeaponDefs();
void BG_FreeWeaponDefStrings();
// The owner's shutdown: owner back to none, with fs_game set the sound-list cache emptied and the
// script strings released, then no weapon registered. Another side's shutdown does nothing.
void BG_ShutdownWeaponDefs(int side);
// A game's level start: when no weapon is registered, that side becomes the owner and clears the
// registry; the server then registers "defaultweapon_mp".
void BG_SetupWeaponDefsForSide(int side, bg_register_weapon_t registerWeapon, bool registerDefault);
void BG_LoadPlayerAnimTypes();
int BG_FindPlayerAnimTypeIndex(int count, const char *name, const char *const *names);
// The "none" weapon without fast files.
weapon_def_t *BG_GetDefaultWeaponDef();

// ---- weapon files and flame-table files ----
// A definition from "weapons/mp/<name>", falling back to "defaultweapon_mp" under the asked name;
// null for an empty name.
weapon_def_t *BG_LoadWeaponDef(const char *name);
weapon_def_t *BG_ParseWeaponFile(const char *name);
flame_table_t *BG_FindOrLoadFlameTable(const char *folder, const char *name);
flame_table_t *BG_ParseFlameTableFile(const char *folder, const char *name);
snd_alias_list_t **BG_LoadSurfaceTypeSoundList(const char *prefix);
void BG_ClearSurfaceTypeSoundLists();
// Surface-type names of the per-surface lists: 0 is "default".
const char *BG_GetSurfaceTypeName(int surfaceType);

// ---- the weapon state machine ----
enum weap_anim_t : int {
  WEAP_IDLE = 0,
  WEAP_FORCE_IDLE = 1,
  WEAP_ATTACK = 2,
  WEAP_ATTACK_LASTSHOT = 3,
  WEAP_RECHAMBER = 4,
  WEAP_ADS_ATTACK = 5,
  WEAP_ADS_ATTACK_LASTSHOT = 6,
  WEAP_ADS_RECHAMBER = 7,
  WEAP_MELEE_ATTACK = 8,
  WEAP_MELEE_CHARGE = 9,
  WEAP_DROP = 10,
  WEAP_RAISE = 11,
  WEAP_FIRST_RAISE = 12,
  WEAP_RELOAD = 13,
  WEAP_RELOAD_EMPTY = 14,
  WEAP_RELOAD_START = 15,
  WEAP_RELOAD_END = 16,
  WEAP_ALTSWITCHFROM = 17,
  WEAP_ALTSWITCHTO = 18,
  WEAP_QUICK_DROP = 19,
  WEAP_QUICK_RAISE = 20,
  WEAP_EMPTY_DROP = 21,
  WEAP_EMPTY_RAISE = 22,
  WEAP_SPRINT_IN = 23,
  WEAP_SPRINT_LOOP = 24,
  WEAP_SPRINT_OUT = 25,
  WEAP_HOLD_FIRE = 26,
  WEAP_DETONATE = 27,
  WEAP_NIGHTVISION_WEAR = 28,
  WEAP_NIGHTVISION_REMOVE = 29,
  WEAP_DEPLOY = 30,
  WEAP_BREAKDOWN = 31,
};
constexpr int WEAP_ANIM_TOGGLE_BIT = 0x200;
// The animation slot of weapon_def_t::animNames that a weap_anim_t number plays.
int BG_WeaponAnimSlot(int weapAnim);

void BG_StartWeaponAnim(player_state_t *ps, int anim);
void BG_SetWeaponAnimIfChanged(player_state_t *ps, int anim);
void BG_ReturnToReady(player_state_t *ps);
void BG_BeginWeaponChange(player_state_t *ps, int newWeapon, bool quick);
void BG_FinishWeaponChange(player_move_t *pm, bool quick);
void BG_BeginReload(player_state_t *ps);
bool BG_CanReload(const player_state_t *ps);
bool BG_IsBurstInProgress(const player_state_t *ps);
void BG_UpdateWeaponChange(player_move_t *pm);
bool BG_IsWeaponStateProneSafe(player_state_t *ps);

// ---- ammunition rules and item pickups ----
enum offhandClass_t : int {
  OFFHAND_CLASS_NONE = 0,
  OFFHAND_CLASS_FRAG_GRENADE = 1,
  OFFHAND_CLASS_SMOKE_GRENADE = 2,
  OFFHAND_CLASS_FLASH_GRENADE = 3,
};
// The clip size under player_clipSizeMultiplier (clips of 1 or less are never scaled).
int BG_GetClipSize(const weapon_def_t *wd);
int BG_GetAmmoTypeMax(int weapon, const player_state_t *ps, int leaveOut);
// Room left for the weapon's ammunition; may be negative past a shared cap.
int BG_GetAmmoRoom(int weapon, const player_state_t *ps);
int BG_GetAmmoStockForDisplay(int weapon, const player_state_t *ps);
int BG_GetTotalAmmo(int weapon, const player_state_t *ps);
int BG_GetAvailableOffhandOfClass(const player_state_t *ps, int offhandClass);
int BG_GetFirstOffhandOfClass(const player_state_t *ps, int offhandClass);
bool BG_PlayerHasWeaponChecked(int weapon, const player_state_t *ps);
bool BG_TakePlayerWeapon(player_state_t *ps, int weapon, bool takeAmmo);
int BG_CountOwnedPrimaryWeapons(const player_state_t *ps);
bool BG_PlayerHasWeaponWithSameAmmo(int weapon, const player_state_t *ps);
// The item-table entry (model variant 0) of a weapon; registers it while the server game allows.
int *BG_GetItemForWeaponName(const char *name);
bool BG_CanItemBeGrabbed(const entity_state_t *es, const player_state_t *ps, bool onTouch);
bool BG_PlayerHasRoomForAllAmmoTypesOfEnt(const entity_state_t *es, const player_state_t *ps);
bool BG_PlayerTouchesItem(const entity_state_t *es, const player_state_t *ps, int atTime);

// One round leaves the weapon's clip (none when it is empty).
void BG_ConsumeClipAmmo(player_state_t *ps, int weapon);
// The weapon shown in view: the offhand weapon while one is in use, else the held weapon.
int BG_GetViewmodelWeaponIndex(const player_state_t *ps);

// ---- melee charge ----
void BG_StartMeleeCharge(player_move_t *pm);
// The lunge's horizontal velocity and its time in ms (-1 without a charge distance).
void BG_CalcMeleeChargeVelocity(const player_state_t *ps, float *velocity, int *time);
void BG_EndMeleeCharge(player_state_t *ps);

// ---- recoil, spread, aim spread and view-model motion ----
// What the caller keeps per player between frames for the view-model angles.
struct weapon_view_state_t {
  const player_state_t *ps;
  float horizontalSpeed;  // of the move
  float frametime;        // s
  float stanceRotation[3];
  float idleScale;
  int time;        // ms
  int damageTime;  // ms; 0 for none
  float damagePitch;
  float damageYaw;
  float gunKickAngles[3];
  float gunKickVelocity[3];
  float swayAngles[2];
  float previousViewAngles[2];
  int *idleTime;  // the weapon idle counter (ms), or null
};
// The kick of one shot: gun kick velocity (pitch, yaw) gains, view kick angles are set.
void BG_WeaponFireRecoil(const player_state_t *ps, float *gunKickVelocity, float *viewKick);
void BG_GetWeaponSpread(const player_state_t *ps, const weapon_def_t *wd, float *minSpread, float *maxSpread);
// The spread's draw in [0, 0.99999988] from an integer seed, advancing the seed: the server's bullets
// and the clients' drawn bullets take the same numbers from the same seed.
float BG_SeededRandomFloat(int *seed);
// One bullet's place in the spread disc (x, y within the unit circle) from two draws of the seed.
void BG_RandomBulletDir(int *seed, float *x, float *y);
// The far end of bullet number `seed` of a shot from the origin along the axis: range ahead, pushed
// within spreadRadius across it. The server's bullets and the clients' drawn bullets end alike.
void BG_BulletSpreadEnd(int seed, const float *origin, const float *forward, const float *right, const float *up,
                        float range, float spreadRadius, float *end);
// A shot while not fully aimed opens the aim spread by the weapon's fire add.
void BG_AddShotSpread(player_state_t *ps, const weapon_def_t *wd);
void BG_CalculateWeaponAngles(weapon_view_state_t *vs, float *angles);
void BG_CalculateViewMovementAngles(weapon_view_state_t *vs, float *angles);
void BG_CalculateWeaponSway(weapon_view_state_t *vs, float *swayPosition, float *swayAngles, float scale, int msec);
void BG_LerpWeaponStanceOffset(float stanceFraction, const weapon_def_t *wd, float *offset);
float BG_GetVerticalBobFactor(const player_state_t *ps, float cycle, float speed, float maximum, float sprintScale);
float BG_GetHorizontalBobFactor(const player_state_t *ps, float cycle, float speed, float maximum, float sprintScale);

// ---- mantling and weapon mount spots ----
struct xanim_list_t;
// The eight mantle and bipod dvars.
constexpr int BG_MANTLE_DVAR_COUNT = 8;
void Mantle_RegisterDvars();
// Builds the mantle animation list once per process (the first game of either side to start);
// a mantle animation without length or with the wrong root motion is a drop error.
void Mantle_CreateAnims(void *(*alloc)(int size));
// Forgets the list (its memory belongs to the allocator's owner), for a fresh build.
void Mantle_ForgetAnims();
const xanim_list_t *Mantle_GetAnims();
void Mantle_DebugPrint(const char *text);
// The row of the transition table whose height is closest to the ledge's height above the origin.
int Mantle_FindTransition(float height);
// The root motion of the mantle from its start to the time (ms), turned to the mantle's yaw.
void Mantle_GetAnimDelta(const mantle_state_t *ms, int time, float *out);
bool Mantle_IsWeaponInactive(const player_state_t *ps);
bool BG_WeaponCanMount(const player_state_t *ps);
// True when the current weapon may be deployed where the player stands.
bool BG_WeaponDeployAllowed(const player_state_t *ps);
void Mount_CheckProne(player_move_t *pm);

// ---- bullet penetration ----
constexpr int BG_PENETRATE_TYPE_COUNT = 4;  // none, small, medium, large
extern float bg_penetrationDepthTable[BG_PENETRATE_TYPE_COUNT][BG_SURF_TYPE_COUNT];
extern bool bg_penetrationTableLoaded;
// A bullet on its way: where its next trace starts, its direction and the entity it hit last.
struct bg_bullet_t {
  vec3_t start;
  vec3_t dir;
  int hitEntNum;
};
// What one bullet trace hit, with the point it hit.
struct bg_bullet_hit_t {
  trace_t trace;
  vec3_t position;
};
// Loads the depths once per process (game start on either side); later calls change nothing.
void BG_LoadPenetrationTable();
float BG_GetSurfacePenetrationDepth(const weapon_def_t *wd, int surfaceType);
// Moves the bullet's start through the surface it hit; false when the hit was too glancing.
bool BG_AdvanceBulletThroughSurface(bg_bullet_t *bullet, const bg_bullet_hit_t *hit, float depth);

// ---- aiming down the sight and holding the breath ----
// One step of the aim fraction for the current weapon: leaving the scope on damage, the reload and
// rechamber exceptions, the exit delay, and the in and out rates per millisecond.
void BG_UpdateAimDownSightFraction(player_state_t *ps, const weapon_def_t *wd, const usercmd_t *cmd, int msec);
// One step of the breath timer and the view sway scale (frametime in seconds).
void BG_UpdateHoldBreathTimer(player_state_t *ps, const weapon_def_t *wd, const usercmd_t *cmd, int msec,
                              float frametime);
// After a shot through a scope: the breath timer jumps on and holding stops.
void BG_HoldBreathFirePenalty(player_state_t *ps, const weapon_def_t *wd);
