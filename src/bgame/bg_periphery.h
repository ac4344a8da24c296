#pragma once
// The shared rules' periphery: perks, small helpers the games and the HUD call, wind, shellshock
// files and the world fire manager. Part of the face through bgame_public.h.
#include "bgame/bg_public.h"

// ---- perks ----
constexpr int PERK_COUNT = 30;
constexpr int PERK_BIT_LONGERSPRINT = 10;
extern const char *const bg_perkNames[PERK_COUNT];
// The bit number of a perk name in any case; PERK_COUNT for null or a name not in the table.
int BG_GetPerkIndexForName(const char *name);
constexpr int BG_PERK_DVAR_COUNT = 13;
void BG_RegisterPerkDvars();
extern const dvar_t *perk_weapSpreadMultiplier;
extern const dvar_t *perk_weapReloadMultiplier;
extern const dvar_t *perk_weapRateMultiplier;
extern const dvar_t *perk_extraBreath;
extern const dvar_t *perk_bulletPenetrationMultiplier;
extern const dvar_t *perk_grenadeDeath;
extern const dvar_t *perk_sprintMultiplier;
extern const dvar_t *perk_grenadeTossBackTimer;
extern const dvar_t *perk_turretRotSpeedMultiplier;
extern const dvar_t *perk_overheatReduction;
extern const dvar_t *perk_vehicleReloadReduction;
extern const dvar_t *perk_altMeleeLerpTime;
extern const dvar_t *perk_altMeleeDamage;

// ---- timed flags (held by AI records) ----
struct timed_flag_t {
  uint8_t hold[2];  // either non-zero: the flag reads as off
  uint8_t on;
  int startTime;
  // 0: on for good; negative: on for the magnitude in ms, then off; positive: fades in over that
  // many ms, then on for good.
  int duration;
};
bool BG_TimedFlagIsOn(timed_flag_t *flag, int time);
// 0..1; the hold markers are the caller's to test.
float BG_TimedFlagFraction(int time, timed_flag_t *flag);

// ---- HUD colour fade ----
void BG_LerpHudColor(int time, hudelem_color_t *out, const hudelem_t *elem);

// ---- sprint, collision, vehicles, animation data ----
// BG_GetMaxSprintTime (with the sprint meter's face): the held weapon's scale of player_sprintTime
// (or the vehicle boost time), times perk_sprintMultiplier for the sprint perk.
// The custom field types of vehicle definition files (12 to 16), for Info_ParseFields.
enum vehicle_field_type_t : int {
  VFT_TYPE = 12,
  VFT_TRACTION_TYPE = 13,
  VFT_MPH_TO_INCHES_PER_SECOND = 14,
  VFT_POUNDS_TO_GAME_MASS = 15,
  VFT_SCRIPT_STRING = 16,
  VFT_NUM = 17,
};
// The least vehicle definition: the fields that the custom field types of vehicle files fill
// (the rest of the record joins when vehicles land).
enum vehicle_type_t : int16_t {
  VEH_WHEELS_4 = 0,
  VEH_TANK = 1,
  VEH_PLANE = 2,
  VEH_BOAT = 3,
  VEH_ARTILLERY = 4,
  VEH_HELICOPTER = 5,
  VEH_TYPE_COUNT = 6,
};
enum vehicle_traction_type_t : int32_t {
  TRACTION_TYPE_FRONT = 0,
  TRACTION_TYPE_BACK = 1,
  TRACTION_TYPE_ALL_WD = 2,
  TRACTION_TYPE_COUNT = 3,
};
struct vehicle_def_t {
  int16_t type;
  float maxSpeed;  // units per second
  float accel;
  float collisionSpeed;
  float engineSndSpeed;
  int32_t tractionType;
  // The physics-driven vehicles' own speed block, filled from the same keys.
  float physMaxSpeed;
  float physAccel;
  float nitrousBodyMass;
  int32_t extraWheelLeft1;
  int32_t extraWheelRight1;
  int32_t extraWheelLeft2;
  int32_t extraWheelRight2;
};
// target is a vehicle_def_t.
bool BG_ParseVehicleCustomField(void *target, const char *value, int type, int offset);
// Permanent hunk memory with 4-byte alignment: the allocator of loose animation data.
void *BG_AnimDataHunkAlloc(int size);
int BG_Max(int a, int b);

// ---- wind ----
struct wind_gust_shape_t {
  float radius;
};
struct wind_gust_t {
  vec3_t origin;
  float speed;  // units per second
  int data[2];
  const wind_gust_shape_t *shape;
};
constexpr int MAX_WIND_GUSTS = 64;
struct wind_gusts_t {
  int count;
  wind_gust_t gusts[MAX_WIND_GUSTS];
  float rectMins[2];  // the wrap rectangle
  float rectMaxs[2];
};
constexpr int WIND_SAMPLE_COUNT = 16;
struct wind_sample_t {
  vec3_t wind;
  int data[11];
};
static_assert(sizeof(wind_sample_t) == 56);
// Nothing places gusts or fills the samples yet: the list stays empty and the samples zero.
extern wind_gusts_t bg_windGusts;
extern wind_sample_t bg_windSamples[WIND_SAMPLE_COUNT];
extern const dvar_t *wind_global_vector;
constexpr int BG_WIND_DVAR_COUNT = 13;
void BG_WindRegisterDvars();
void BG_UpdateWindGusts(int msec);
void BG_GetWindSample(int index, float *out);

// ---- shellshock ----
constexpr int SHELLSHOCK_MAX_BUSES = 64;
struct shellshock_params_t {
  int screenBlurBlendFadeTime;
  int screenBlurBlendTime;
  int screenFlashWhiteFadeTime;
  int screenFlashShotFadeTime;
  int screenType;
  int viewKickFadeTime;
  float viewKickRate;
  float viewKickRadius;
  uint8_t sound;
  char soundLoop[64];
  char soundLoopSilent[64];
  char soundEnd[64];
  char soundEndAbort[64];
  int soundFadeInTime;
  int soundFadeOutTime;
  float soundDryLevel;
  float soundWetLevel;
  char soundRoomType[64];
  float busVolumes[SHELLSHOCK_MAX_BUSES];
  int soundModEndDelay;
  int soundLoopFadeTime;
  int soundLoopEndDelay;
  uint8_t lookControl;
  int lookControlFadeTime;
  float lookControlMouseSensitivityScale;
  float lookControlMaxPitchSpeed;
  float lookControlMaxYawSpeed;
  uint8_t movement;
};
constexpr int SHELLSHOCK_CORE_DVAR_COUNT = 27;
extern const char *const bg_shellShockDvarNames[SHELLSHOCK_CORE_DVAR_COUNT];
// Sets the shellshock dvars from "shock/<name>.shock", falling back to "shock/default.shock".
bool BG_LoadShellShockFile(const char *name);
void BG_ShellShockParamsFromDvars(shellshock_params_t *params);
// Writes the listed dvars to "shock/<name>.shock" under the home path of the current game folder.
bool BG_SaveShellShockFile(const char *name);

// ---- world fire manager (client game, local client 0) ----
constexpr int FIRE_CELL_SIZE = 384;
constexpr int FIRE_SUBCELLS = 16;
constexpr int FIRE_SUBCELL_SIZE = 24;
constexpr int FIRE_MAX_RECORDS = 256;
constexpr int FIRE_MAX_CELLS = 32768;
constexpr int FIRE_UPDATE_MSEC = 33;
constexpr int FIRE_FLAMETHROWER_FX_MSEC = 500;
struct fire_record_t {
  vec3_t origin;
  int stageEndTime;
  int cell;  // -1 free
  float spreadProbability;
  uint8_t subX;
  uint8_t subY;
  uint8_t stage;  // 0 waiting, 1 pre-burn, 2 burning, 3 post-burn
};
struct fire_burn_cell_t {
  uint8_t rows[FIRE_SUBCELLS][2];
};
struct fire_manager_t {
  float burnMinX, burnMinY, burnMaxX, burnMaxY;
  float worldMinX, worldMinY;
  int burnGridWidth;
  int burnCellCount;
  fire_burn_cell_t *burnCells;
  // The map's burnable cells by grid position: index into its cell list, -1 for none.
  int *burnableIndex;
  int burnableMinX, burnableMinY, burnableWidth, burnableHeight;
  fire_record_t records[FIRE_MAX_RECORDS];
  int lastFlamethrowerFxTime;
  int nextUpdateTime;
  bool initialised;
};
extern fire_manager_t bg_fire;
extern const dvar_t *fire_stage1_burn_time;
extern const dvar_t *fire_stage2_burn_time;
extern const dvar_t *fire_stage3_burn_time;
extern const dvar_t *fire_spread_probability;
extern const dvar_t *DebugFireManager;
constexpr int BG_FIRE_DVAR_COUNT = 10;
void BG_FireRegisterDvars();
void BG_FireInit();
// Client-game shutdown and error recovery: the next level start builds the burn map again.
void BG_FireShutdown();
void BG_FireUpdate(int localClientNum);
bool BG_FireIgniteAt(int localClientNum, const float *position, int weapon, float spreadProbability);
void BG_FireClearStaleBurnBit(const float *position);
void BG_FirePlayFlamethrowerEffect(const float *position);
bool BG_IsFlamethrowerWeapon(int weapon);
// The map's burnable cell at a grid position, -1 for none.
int BG_FireBurnableCellAt(int x, int y);
// Whether a sub-cell's burn bit is set for a world position.
bool BG_FireIsBurning(const float *position);
