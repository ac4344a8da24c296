#pragma once
// The networked game records shared by the server game and the client game. Every field is one
// 32-bit word: the delta coding walks them through the network field tables by byte offset, so
// names that share a word are union views of it for different entity types.
#include "bgame/bg_events.h"
#include "universal/universal_public.h"

constexpr int MAX_CLIENTS = 64;
constexpr int GENTITYNUM_BITS = 10;
constexpr int MAX_GENTITIES = 1 << GENTITYNUM_BITS;
// Shared with the collision world's header, which names the same two numbers.
#ifndef VK_ENTITYNUM_DEFINED
#define VK_ENTITYNUM_DEFINED
constexpr int ENTITYNUM_WORLD = 1022;
constexpr int ENTITYNUM_NONE = 1023;
#endif
static_assert(ENTITYNUM_NONE == MAX_GENTITIES - 1 && ENTITYNUM_WORLD == MAX_GENTITIES - 2);

constexpr int MAX_WEAPONS = 256;
constexpr int MAX_HUDELEMS = 31;
constexpr int MAX_OBJECTIVES = 16;
constexpr int MAX_STATS = 5;

// Entity types; 20 and above are event entities (type 20 plus the event number).
enum entity_type_t : int {
  ET_GENERAL = 0,
  ET_PLAYER = 1,
  ET_PLAYER_CORPSE = 2,
  ET_ITEM = 3,
  ET_MISSILE = 4,
  ET_INVISIBLE = 5,
  ET_SCRIPTMOVER = 6,
  ET_SOUND_BLEND = 7,
  ET_FX = 8,
  ET_LOOP_FX = 9,
  ET_PRIMARY_LIGHT = 10,
  ET_MG42 = 11,
  ET_HELICOPTER = 12,
  ET_PLANE = 13,
  ET_VEHICLE = 14,
  ET_VEHICLE_COLLMAP = 15,
  ET_VEHICLE_CORPSE = 16,
  ET_ACTOR = 17,
  ET_ACTOR_SPAWNER = 18,
  ET_ACTOR_CORPSE = 19,
  ET_FIRST_EVENT = 20,
};

struct trajectory_t {
  int trType;
  int trTime;
  int trDuration;
  vec3_t trBase;
  vec3_t trDelta;
};

struct vehicle_gunner_angles_t {
  float pitch;
  float yaw;
};

// The type-dependent words of an entity's interpolation state.
union lerp_entity_state_type_union_t {
  struct {
    int data[15];
  } anonymous;
  struct {
    float leanf;
    int vehicleType;
    int vehicleAnimBoneIndex;
    int vehicleSeat;
    int movementDir;
  } player;
  struct {
    int launchTime;
    int parentClientNum;
    int fuseTime;
  } missile;
  struct {
    float lerp;
  } soundBlend;
  struct {
    float cullDist;
    int period;
  } loopFx;
  struct {
    uint8_t colorAndExp[4];  // red, green, blue, exponent (0 .. 100)
    float intensity;
    float radius;
    float cosHalfFovOuter;
    float cosHalfFovInner;
  } primaryLight;
  struct {
    float gunAngles[3];
    int ownerNum;
    float heatVal;
    int overheating;
    float pivotOffset;
  } turret;
  struct {
    union {
      float bodyPitch;  // helicopters
      float throttle;   // ground vehicles
    };
    float bodyRoll;
    float steerYaw;
    int reserved96;
    float gunPitch;
    float gunYaw;
    int teamAndOwnerIndex;
    vehicle_gunner_angles_t gunnerAngles[4];
  } vehicle;
  struct {
    int reserved[11];
    int exploderIndex;
  } scriptMover;
  struct {
    struct {
      int actorNum;
    } index;
    int species;
    int team;
    int enemy;
    struct {
      float fBodyPitch;
    } proneInfo;
  } actor;
};

struct lerp_entity_state_t {
  int eFlags;
  trajectory_t pos;
  trajectory_t apos;
  lerp_entity_state_type_union_t u;
  int useCount;
};

union entity_state_un1_t {
  int value;
  int helicopterStage;
};

union entity_state_un2_t {
  struct {
    int legsAnim;
    int torsoAnim;
    float fTorsoPitch;
    float fWaistPitch;
  } anim;
  struct {
    int vehicleType;
  } vehicleState;
  struct {
    int state;
    float fLeanAmount;
    float fAimUpDown;
    float fAimLeftRight;
  } animState;
};

// The networked entity record: 71 words.
struct entity_state_t {
  int number;
  int eType;
  lerp_entity_state_t lerp;
  int time2;
  int otherEntityNum;
  int attackerEntityNum;
  int groundEntityNum;
  int loopSound;
  int surfType;
  int index;
  int clientNum;
  int iHeadIcon;
  int iHeadIconTeam;
  int solid;
  int eventParm;
  int eventSequence;
  int events[4];
  int eventParms[4];
  int weapon;
  int weaponModel;
  int targetname;
  entity_state_un2_t un2;
  entity_state_un1_t un1;
  int un3;
  int partBits[4];
};
static_assert(sizeof(entity_state_t) == 284);

// One client's networked state: 37 words.
struct client_state_t {
  int clientIndex;
  int team;
  int modelindex;
  int attachModelIndex[6];
  int attachTagIndex[6];
  char name[32];
  float maxSprintTimeMultiplier;
  int rank;
  int prestige;
  int lastDamageTime;
  int lastStandStartTime;
  int perks;
  char clanAbbrev[8];
  int attachedVehEntNum;
  int attachedVehSeat;
  int needsRevive;
  int vehAnimState;
  int squadID;
  int squadTargetLocation;
};
static_assert(sizeof(client_state_t) == 148);

// One objective of the player state: 8 words; word 0, the state, travels apart from the table.
struct objective_t {
  int state;
  vec3_t origin;
  int entNum;
  int teamNum;
  int reserved24;
  int icon;
};
static_assert(sizeof(objective_t) == 32);

// Red, green, blue and alpha bytes; the delta coding sends the word whole.
union hudelem_color_t {
  uint8_t bytes[4];
  int rgba;
};

// One HUD element of the player state: 40 words; type 0 is an unused slot.
struct hudelem_t {
  int type;
  float x;
  float y;
  float z;
  int targetEntNum;
  float fontScale;
  int font;
  int alignOrg;
  int alignScreen;
  hudelem_color_t color;
  hudelem_color_t fromColor;
  int fadeStartTime;
  int fadeTime;
  int label;
  int width;
  int height;
  int materialIndex;
  int offscreenMaterialIdx;
  int fromWidth;
  int fromHeight;
  int scaleStartTime;
  int scaleTime;
  float fromX;
  float fromY;
  int fromAlignOrg;
  int fromAlignScreen;
  int moveStartTime;
  int moveTime;
  int time;
  int duration;
  float value;
  int text;
  float sort;
  hudelem_color_t glowColor;
  int fxBirthTime;
  int fxLetterTime;
  int fxDecayStartTime;
  int fxDecayDuration;
  int soundID;
  int flags;
};
static_assert(sizeof(hudelem_t) == 160);

struct sprint_state_t {
  int sprintButtonUpRequired;
  int sprintDelay;
  int lastSprintStart;
  int lastSprintEnd;
  int sprintStartMaxLength;
};

struct mantle_state_t {
  float yaw;
  int timer;
  int transIndex;
  int flags;
};

// The networked player record. Words named reservedN belong to the game rules and do not travel.
struct player_state_t {
  int commandTime;
  int pm_type;
  int bobCycle;
  int pm_flags;
  int weapFlags;
  int otherFlags;
  int pm_time;
  uint16_t loopSound[2];  // the entity's loop sound, copied back into the entity state; not sent
  vec3_t origin;
  vec3_t velocity;
  vec2_t oldVelocity;  // smoothed horizontal velocity; not sent
  int weaponTime;
  int weaponDelay;
  int grenadeTimeLeft;
  int throwBackGrenadeOwner;
  int throwBackGrenadeTimeLeft;
  int weaponRestrictKickTime;
  int reserved88[5];
  int foliageSoundTime;
  int gravity;
  float leanf;
  int speed;
  vec3_t delta_angles;
  int groundEntityNum;
  vec3_t vLadderVec;
  int jumpTime;
  float jumpOriginZ;
  int legsTimer;
  int legsAnim;
  int torsoTimer;
  int torsoAnim;
  int legsAnimDuration;  // durations of the animations last started; not sent
  int torsoAnimDuration;
  int damageTimer;
  int damageDuration;
  int flinchYawAnim;
  int corpseIndex;
  int movementDir;
  int eFlags;
  int eventSequence;
  int events[4];
  int eventParms[4];
  int entityEventSequence;  // the last event passed on to the entity state; not sent
  int clientNum;
  int offHandIndex;
  int offhandSecondary;
  int weapon;
  int weaponstate;
  int weaponShotCount;
  float fWeaponPosFrac;
  int adsDelayTime;
  int spreadOverride;
  int spreadOverrideState;
  int viewmodelIndex;
  vec3_t viewangles;
  int viewHeightTarget;
  float viewHeightCurrent;
  int viewHeightLerpTime;
  int viewHeightLerpTarget;
  int viewHeightLerpDown;
  vec2_t viewAngleClampBase;
  vec2_t viewAngleClampRange;
  int damageEvent;
  int damageYaw;
  int damagePitch;
  int damageCount;
  int stats[MAX_STATS];
  int ammo[MAX_WEAPONS];
  int ammoclip[MAX_WEAPONS];
  float heatpercent[MAX_WEAPONS];
  uint8_t overheat[MAX_WEAPONS];
  int weapons[8];
  int weaponold[8];
  int weaponrechamber[8];
  float proneDirection;
  float proneDirectionPitch;
  float proneTorsoPitch;
  int viewlocked;
  int viewlocked_entNum;
  int vehiclePos;
  int vehicleType;
  int vehicleAnimBoneIndex;
  int reserved3832[4];
  int cursorHint;
  int cursorHintString;
  int cursorHintEntIndex;
  int iCompassPlayerInfo;
  int radarEnabled;
  int locationSelectionInfo;
  sprint_state_t sprintState;
  float fTorsoPitch;
  float fWaistPitch;
  float holdBreathScale;
  int holdBreathTimer;
  float moveSpeedScaleMultiplier;
  mantle_state_t mantleState;
  int vehicleAnimStage;
  int vehicleEntryPoint;
  int scriptedAnim;
  int scriptedAnimTime;  // end time of the scripted animation; not sent
  float meleeChargeYaw;
  int meleeChargeDist;
  int meleeChargeTime;
  int actionSlotType[4];
  int actionSlotParam[4];
  int waterLevel;  // 0..5; not sent
  int weapAnim;
  float aimSpreadScale;
  int shellshockIndex;
  int shellshockTime;
  int shellshockDuration;
  float dofNearStart;
  float dofNearEnd;
  float dofFarStart;
  float dofFarEnd;
  float dofNearBlur;
  float dofFarBlur;
  float dofViewmodelStart;
  float dofViewmodelEnd;
  int deadYaw;                  // not sent
  int entityEventParmSequence;  // the last event parameter passed on to the entity state; not sent
  int artilleryInboundIconLocation;
  float visionSetLerpRatio;
  int poisoned;
  objective_t objectives[MAX_OBJECTIVES];
  uint8_t weaponModels[MAX_WEAPONS];
  int deltaTime;
  int killCamEntity;
  hudelem_t hudElemsA[MAX_HUDELEMS];
  hudelem_t hudElemsB[MAX_HUDELEMS];
  int perks;
  // Not sent: the weapon mount spot found by the last step.
  uint8_t mountAvailable;
  vec3_t mountPos;
  float mountYaw;
};

// One user command (44 bytes); the unsent parts always keep the receiver's old values.
struct usercmd_t {
  int serverTime;
  int buttons;
  int angles[3];
  uint8_t weapon;
  uint8_t offHandIndex;
  int8_t forwardmove;
  int8_t rightmove;
  int unsent24;
  float meleeChargeYaw;
  uint8_t meleeChargeDist;
  uint8_t unsent33[7];
  int8_t selectedLocation[2];
  uint8_t unsent42[2];
};
static_assert(sizeof(usercmd_t) == 44);
