#pragma once
// Player animation: the parsed animation script with its tables, the per-client records the
// script's player and the player model update keep, and dog animations. Part of the face through
// bgame_public.h: the client game, the server game and inverse kinematics read these records.
#include "bgame/bg_public.h"
#include "xanim/xanim_public.h"

constexpr int MAX_ANIMSCRIPT_ANIMATIONS = 512;
constexpr int MAX_ANIMSCRIPT_ITEMS_PER_SCRIPT = 128;
constexpr int MAX_ANIMSCRIPT_ITEMS = 2048;
constexpr int MAX_ANIMSCRIPT_ANIMCOMMANDS = 8;
constexpr int MAX_ANIMSCRIPT_CONDITIONS = 4;
constexpr int MAX_ANIM_DEFINES = 16;
constexpr int MAX_ANIM_VEHICLES = 16;  // the last filled row is always followed by an empty one
constexpr int MAX_ANIM_NAME = 64;
constexpr int ANIM_TOGGLEBIT = 0x200;
constexpr int ANIM_BODY_MODEL_ATTACHMENTS = 6;
constexpr int ANIM_SCRIPT_EVENT_COUNT = 25;

enum anim_script_state_t : int { ANIM_ST_COMBAT = 0, NUM_ANIM_STATES = 1 };

enum anim_movetype_t : int {
  ANIM_MT_UNUSED,
  ANIM_MT_IDLE,
  ANIM_MT_IDLECR,
  ANIM_MT_IDLEPRONE,
  ANIM_MT_WALK,
  ANIM_MT_WALKBK,
  ANIM_MT_WALKCR,
  ANIM_MT_WALKCRBK,
  ANIM_MT_WALKPRONE,
  ANIM_MT_WALKPRONEBK,
  ANIM_MT_RUN,
  ANIM_MT_RUNBK,
  ANIM_MT_RUNCR,
  ANIM_MT_RUNCRBK,
  ANIM_MT_TURNRIGHT,
  ANIM_MT_TURNLEFT,
  ANIM_MT_TURNRIGHTCR,
  ANIM_MT_TURNLEFTCR,
  ANIM_MT_CLIMBUP,
  ANIM_MT_CLIMBDOWN,
  ANIM_MT_SPRINT,
  ANIM_MT_MANTLE_ROOT,
  ANIM_MT_MANTLE_UP_57,
  ANIM_MT_MANTLE_UP_51,
  ANIM_MT_MANTLE_UP_45,
  ANIM_MT_MANTLE_UP_39,
  ANIM_MT_MANTLE_UP_33,
  ANIM_MT_MANTLE_UP_27,
  ANIM_MT_MANTLE_UP_21,
  ANIM_MT_MANTLE_OVER_HIGH,
  ANIM_MT_MANTLE_OVER_MID,
  ANIM_MT_MANTLE_OVER_LOW,
  ANIM_MT_FLINCH_FORWARD,
  ANIM_MT_FLINCH_BACKWARD,
  ANIM_MT_FLINCH_LEFT,
  ANIM_MT_FLINCH_RIGHT,
  ANIM_MT_STUMBLE_FORWARD,
  ANIM_MT_STUMBLE_BACKWARD,
  ANIM_MT_STUMBLE_WALK_FORWARD,
  ANIM_MT_STUMBLE_WALK_BACKWARD,
  ANIM_MT_STUMBLE_CROUCH_FORWARD,
  ANIM_MT_STUMBLE_CROUCH_BACKWARD,
  ANIM_MT_STUMBLE_SPRINT_FORWARD,
  ANIM_MT_SWIM,
  ANIM_MT_SWIMBK,
  NUM_ANIM_MOVETYPES
};

enum anim_body_part_t : int { ANIM_BP_UNUSED = 0, ANIM_BP_LEGS = 1, ANIM_BP_TORSO = 2, ANIM_BP_BOTH = 3 };

// Rows of the condition table.
enum anim_condition_t : int {
  ANIM_COND_PLAYERANIMTYPE,
  ANIM_COND_WEAPONCLASS,
  ANIM_COND_MOUNTED,
  ANIM_COND_MOVETYPE,
  ANIM_COND_UNDERHAND,
  ANIM_COND_CROUCHING,
  ANIM_COND_FIRING,
  ANIM_COND_WEAPON_POSITION,
  ANIM_COND_STRAFING,
  ANIM_COND_PERK,
  ANIM_COND_ATTACHMENT,
  ANIM_COND_VEHICLE_NAME,
  ANIM_COND_VEHICLE_SEAT_TO,
  ANIM_COND_VEHICLE_SEAT_FROM,
  ANIM_COND_VEHICLE_ANIM_STAGE,
  ANIM_COND_VEHICLE_ENTRY_POS,
  ANIM_COND_EVENT,
  NUM_ANIM_CONDITIONS
};

enum anim_cond_type_t : int { ANIM_CONDTYPE_BITFLAGS, ANIM_CONDTYPE_VALUE, ANIM_CONDTYPE_FLAG, ANIM_CONDTYPE_STRING };

// player_anim_t flags.
constexpr int ANIMFL_BLENDNODE = 0x1;
constexpr int ANIMFL_LADDERANIM = 0x2;
constexpr int ANIMFL_TURRETANIM = 0x4;
constexpr int ANIMFL_FIREANIM = 0x8;
constexpr int ANIMFL_STRAFE_LEFT = 0x10;
constexpr int ANIMFL_STRAFE_RIGHT = 0x20;
constexpr int ANIMFL_DEATHANIM = 0x40;
constexpr int ANIMFL_LOOPING = 0x80;
constexpr int ANIMFL_KNIFE_MELEE = 0x100;
constexpr int ANIMFL_SCRIPTEVENT = 0x200;
constexpr int ANIMFL_LONG_DURATION = 0x400;
constexpr int ANIMFL_UNUSED = 0x800;

// anim_script_command_t flags.
constexpr int ANIMCMD_THROW_GRENADE = 0x1;
constexpr int ANIMCMD_TURN_TO_TURRET = 0x2;

struct player_anim_t {
  char name[MAX_ANIM_NAME];
  int initialLerp;  // ms, -1 the default blend
  float moveSpeed;  // units per second of root motion over one cycle
  int duration;     // ms
  int nameHash;
  int flags;
  uint64_t movetypes;  // movetypes whose scripts play it on the legs or both
  int restart;         // the goal-weight flag: restarts when played again
};

struct anim_script_cond_t {
  int index;
  uint32_t value[2];
};

struct anim_script_command_t {
  int16_t bodyPart[2];
  uint16_t animIndex[2];
  uint16_t animDuration[2];
  int soundAlias;
  uint16_t tagName;
  uint16_t flags;
};

struct anim_script_item_t {
  int numConditions;
  anim_script_cond_t conditions[MAX_ANIMSCRIPT_CONDITIONS];
  int numCommands;
  anim_script_command_t commands[MAX_ANIMSCRIPT_ANIMCOMMANDS];
};

struct anim_script_t {
  int count;
  anim_script_item_t *items[MAX_ANIMSCRIPT_ITEMS_PER_SCRIPT];
};

struct lerp_frame_t {
  float yawAngle;
  int yawing;
  float pitchAngle;
  int pitching;
  int animationNumber;  // with the toggle bit
  player_anim_t *animation;
  int animationTime;  // ms
  vec3_t oldFramePos;
  float animSpeedScale;
  int oldFrameSnapshotTime;
};

// One client's animation record in an animation-script block.
struct cg_client_info_t {
  int infoValid;
  int phaseOffset;
  char model[64];
  char attachModelNames[ANIM_BODY_MODEL_ATTACHMENTS][64];
  char attachTagNames[ANIM_BODY_MODEL_ATTACHMENTS][64];
  lerp_frame_t legs;
  lerp_frame_t torso;
  float moveYawOffset;  // degrees: direction of movement relative to the view
  float lean;           // -1..1
  vec3_t viewAngles;
  int pendingDObjRebuild;
  int dobjDirty;
  vec3_t boneAngles[7];  // lower, middle and upper back, neck, head, waist, legs
  vec3_t modelOffset;
  uint32_t conditionValues[NUM_ANIM_CONDITIONS][2];
  xanim_tree_t *animTree;
  int lastWeapon;
  uint8_t lastWeaponModel;
  int stanceChangeTime;  // ms
  int turnAnimEndTime;   // ms, 0 none
  int turnAnimType;
  int needsRevive;  // set by the game script's needsrevive
  // What the client game takes from each snapshot's client state.
  int nextValid;  // in the incoming snapshot
  int clientNum;
  char name[32];
  int team;
  int oldTeam;
  int squadID;
  int squadTargetLocation;
  int rank;
  int prestige;
  int perks;
  char clanAbbrev[8];
  int modelsChanged;
  int lastStandStartTime;
  int attachedVehEntNum;
  int attachedVehSeat;
  int leftHandGun;  // the gun-hand notetrack named the left hand
  int leftHandGunSet;  // a gun-hand notetrack was seen
};

struct anim_script_data_t {
  player_anim_t animations[MAX_ANIMSCRIPT_ANIMATIONS];
  int numAnimations;
  anim_script_t scriptAnims[NUM_ANIM_STATES][NUM_ANIM_MOVETYPES];
  anim_script_t scriptCannedAnims[NUM_ANIM_STATES][NUM_ANIM_MOVETYPES];
  anim_script_t scriptStateChange[NUM_ANIM_STATES][NUM_ANIM_STATES];
  anim_script_t scriptEvents[ANIM_SCRIPT_EVENT_COUNT];
  anim_script_item_t scriptItems[MAX_ANIMSCRIPT_ITEMS];
  int numScriptItems;
  xanim_list_t *animList;
  uint16_t torsoAnim;
  uint16_t legsAnim;
  uint16_t turningAnim;
  uint32_t torsoAnimRef;  // placeholders the tree build patches; the low halves are the tree indices
  uint32_t legsAnimRef;
  uint32_t turningAnimRef;
  int (*soundAliasIndex)(const char *name);
  void (*playSoundAlias)(int clientNum, int handle);
  int isServerData;
  XModel *(*registerModel)(const char *name);
  void (*createDObj)(dobj_model_entry_t *models, uint16_t count, xanim_tree_t *tree, int entityNum, int localClientNum,
                     cg_client_info_t *ci);
  uint16_t (*addWeaponModels)(dobj_model_entry_t *models, uint16_t count, cg_client_info_t *ci);
  DObj *(*getEntityDObj)(int entityNum, int localClientNum);
  void (*freeDObj)(int entityNum, int localClientNum);
  xanim_alloc_t animTreeAlloc;
  int time;          // ms
  int snapshotTime;  // ms of the latest position sample
  int frameTime;     // ms
  uint16_t dogAnimNotify;
  cg_client_info_t clientInfo[MAX_CLIENTS];
};

// The block the shared code works on; its owner (the server game or the client game) sets it
// before each use.
extern anim_script_data_t *globalScriptData;

// Sound alias lists numbered from 1 in order of first lookup: a block keeps 32-bit handles, not
// pointers.
struct snd_alias_list_t;
struct anim_sound_handles_t {
  snd_alias_list_t *lists[256];
  int count;
};
// The handle of the named alias list; 0 when there is none or the table is full.
int BG_AnimSoundHandle(anim_sound_handles_t *handles, const char *name);

// ---- loading the script (mp/playeranim.script) ----
void BG_LoadPlayerAnimScript(const char *levelName);
int BG_StringHash(const char *text);
player_anim_t *BG_GetAnimationForIndex(int index);
// The index of a named animation of the current block.
int BG_AnimationIndexForString(const char *name);
int BG_GetItemConditionValue(const anim_script_item_t *item, int condition);
int BG_VehicleIndexForScriptString(uint16_t scriptString);
// The name of the condition row and the names of its values (null when it has no table).
const char *BG_AnimConditionName(int condition);

// ---- playing it ----
anim_script_item_t *BG_FirstMatchingAnimScriptItem(anim_script_t *script, int clientNum);
bool BG_EvaluateConditions(const anim_script_item_t *item, const cg_client_info_t *ci);
int BG_ExecuteAnimScriptCommand(player_state_t *ps, const anim_script_command_t *command, bool isContinue, bool force,
                                bool setTimer);
int BG_PlayAnim(player_state_t *ps, int animNum, int bodyPart, int duration, bool setTimer, bool isContinue,
                bool force);
int BG_AnimScriptAnimation(player_state_t *ps, int movetype, bool force);
anim_script_command_t *BG_AnimScriptEventCommand(int event, const player_state_t *ps);
// Plays one matching command of the shellshock event's list, chosen at random; -1 when none.
int BG_AnimScriptShellShock(player_state_t *ps);
// The needs-revive value of a client in the current block (nothing without a block).
void BG_SetClientNeedsRevive(int clientNum, bool needsRevive);
void BG_SetConditionBit(int clientNum, int value, int condition);
void BG_SetConditionValue(int clientNum, int condition, uint64_t value);
int BG_GetConditionLowestBit(const cg_client_info_t *ci);
bool BG_IsCrouchingAnim(int animNum);
bool BG_IsProneAnim(int animNum);
bool BG_IsKnifeMeleeAnim(int animNum);

// ---- the player model ----
void BG_UpdatePlayerAnims(cg_client_info_t *ci, int localClientNum, const entity_state_t *es);
void BG_PlayerAngles(const entity_state_t *es, cg_client_info_t *ci);
void BG_SwingAngles(float destination, float swingTolerance, float clampTolerance, float speed, float *angle,
                    int *swinging);
void BG_UpdateConditionsFromEntityState(const entity_state_t *es, cg_client_info_t *ci);
void BG_ClearStaleLerpFrame(const xanim_tree_t *tree, lerp_frame_t *lf);
void BG_RunLerpFrameRate(int newAnimation, cg_client_info_t *ci, lerp_frame_t *lf, int localClientNum,
                         const entity_state_t *es);
void BG_SetNewAnimation(int localClientNum, cg_client_info_t *ci, lerp_frame_t *lf, const entity_state_t *es,
                        int newAnimation);
// Lower, middle and upper back, neck, head, waist, legs, offset.
void BG_CalcBoneAngleTargets(const entity_state_t *es, const cg_client_info_t *ci, float (*targets)[3]);
void BG_UpdatePlayerAngles(const entity_state_t *es, cg_client_info_t *ci, int frameTime);
void BG_UpdatePlayerDObj(int localClientNum, DObj *obj, const entity_state_t *es, cg_client_info_t *ci,
                         int attachCollisionBits);

// ---- legs' root motion and the eye ----
void BG_GetLegsAnimDelta(const xanim_tree_t *tree, int legsAnim, float *trans, float *rot);
void BG_ApplyLegsAnimDelta(const entity_state_t *es, const cg_client_info_t *ci, float *origin, float *angles);
void BG_GetPlayerViewOrigin(const player_state_t *ps, int time, float *origin);

// ---- dogs ----
constexpr int DOG_ANIM_STATE_COUNT = 52;
constexpr int DOG_ANIM_TOGGLEBIT = 0x40;
constexpr int DOG_ANIM_COUNT = 66;
struct dog_anim_record_t {
  int initialised;
  int lastState;  // with its toggle bit
  xanim_tree_t *animTree;
};
extern xanim_list_t *g_dogAnims;
void Dog_CreateAnims(xanim_alloc_t alloc);
void Dog_UpdateAnimState(dog_anim_record_t *dog, int localClientNum, const entity_state_t *es);
// The death states' "set to end" operation, for a dog shown already dead.
void Dog_SetToEnd(int localClientNum, const entity_state_t *es, dog_anim_record_t *dog);
