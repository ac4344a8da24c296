#pragma once
// The networked game records shared by the server game and the client game. Every field is one
// 32-bit word: the delta coding walks them through the network field tables by byte offset, so
// names that share a word are union views of it for different entity types.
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

// Entity events: queued in the event rings of entity and player states, and carried by event
// entities as eType - ET_FIRST_EVENT.
enum entity_event_t : int {
  EV_NONE = 0,
  EV_FOLIAGE_SOUND = 1,
  EV_STOP_WEAPON_SOUND = 2,
  EV_STOP_SOUND_ALIAS = 3,
  EV_SOUND_ALIAS = 4,
  EV_SOUND_ALIAS_AS_MASTER = 5,
  EV_SOUND_BATTLECHAT_ALIAS = 6,
  EV_STOPSOUNDS = 7,
  EV_STANCE_FORCE_STAND = 8,
  EV_STANCE_FORCE_CROUCH = 9,
  EV_STANCE_FORCE_PRONE = 10,
  EV_ITEM_PICKUP = 11,
  EV_AMMO_PICKUP = 12,
  EV_NOAMMO = 13,
  EV_EMPTYCLIP = 14,
  EV_EMPTY_OFFHAND = 15,
  EV_RESET_ADS = 16,
  EV_RELOAD = 17,
  EV_RELOAD_FROM_EMPTY = 18,
  EV_RELOAD_START = 19,
  EV_RELOAD_END = 20,
  EV_RELOAD_START_NOTIFY = 21,
  EV_RELOAD_ADDAMMO = 22,
  EV_RAISE_WEAPON = 23,
  EV_FIRST_RAISE_WEAPON = 24,
  EV_PUTAWAY_WEAPON = 25,
  EV_WEAPON_ALT = 26,
  EV_PULLBACK_WEAPON = 27,
  EV_FIRE_WEAPON = 28,
  EV_FIRE_WEAPON_LASTSHOT = 29,
  EV_RECHAMBER_WEAPON = 30,
  EV_EJECT_BRASS = 31,
  EV_MELEE_SWIPE = 32,
  EV_FIRE_MELEE = 33,
  EV_WEAPON_DEPLOYING = 34,
  EV_WEAPON_FINISH_DEPLOYING = 35,
  EV_WEAPON_BREAKING_DOWN = 36,
  EV_WEAPON_FINISH_BREAKING_DOWN = 37,
  EV_PREP_OFFHAND = 38,
  EV_USE_OFFHAND = 39,
  EV_SWITCH_OFFHAND = 40,
  EV_MELEE_HIT = 41,
  EV_MELEE_MISS = 42,
  EV_MELEE_BLOOD = 43,
  EV_FIRE_WEAPON_MG42 = 44,
  EV_FIRE_QUADBARREL_1 = 45,
  EV_FIRE_QUADBARREL_2 = 46,
  EV_BULLET_HIT = 47,
  EV_BULLET_HIT_CLIENT_SMALL = 48,
  EV_BULLET_HIT_CLIENT_LARGE = 49,
  EV_DESTRUCTIBLE_BULLET_HIT = 50,
  EV_DESTRUCTIBLE_EXPLOSION_HIT = 51,
  EV_GRENADE_BOUNCE = 52,
  EV_GRENADE_EXPLODE = 53,
  EV_ROCKET_EXPLODE = 54,
  EV_ROCKET_EXPLODE_NOMARKS = 55,
  EV_FLASHBANG_EXPLODE = 56,
  EV_CUSTOM_EXPLODE = 57,
  EV_CUSTOM_EXPLODE_NOMARKS = 58,
  EV_CHANGE_TO_DUD = 59,
  EV_DUD_EXPLODE = 60,
  EV_DUD_IMPACT = 61,
  EV_FIRE_EXPLODE = 62,
  EV_MOLOTOV_FLOAT = 63,
  EV_BULLET = 64,
  EV_PLAY_FX = 65,
  EV_PLAY_FX_ON_TAG = 66,
  EV_PHYS_EXPLOSION_SPHERE = 67,
  EV_PHYS_EXPLOSION_CYLINDER = 68,
  EV_PHYS_EXPLOSION_JOLT = 69,
  EV_PHYS_LAUNCH = 70,
  EV_CREATE_DYNENT = 71,
  EV_CREATE_ROPE = 72,
  EV_BLOOD_IMPACTS = 73,
  EV_DETACH_ENTITY = 74,
  EV_BREAK_ROPE = 75,
  EV_DELETE_ROPE = 76,
  EV_TANNING = 77,
  EV_SETWETNESS = 78,
  EV_STOP_BURNING = 79,
  EV_EARTHQUAKE = 80,
  EV_GRENADE_DROP = 81,
  EV_GRENADE_SUICIDE = 82,
  EV_DETONATE = 83,
  EV_NIGHTVISION_WEAR = 84,
  EV_NIGHTVISION_REMOVE = 85,
  EV_OBITUARY = 86,
  EV_SQUAD_OBITUARY = 87,
  EV_REVIVE_OBITUARY = 88,
  EV_NO_FRAG_GRENADE_HINT = 89,
  EV_NO_SPECIAL_GRENADE_HINT = 90,
  EV_TARGET_TOO_CLOSE_HINT = 91,
  EV_TARGET_NOT_ENOUGH_CLEARANCE = 92,
  EV_LOCKON_REQUIRED_HINT = 93,
  EV_FOOTSTEP_SPRINT = 94,
  EV_FOOTSTEP_RUN = 95,
  EV_FOOTSTEP_WALK = 96,
  EV_FOOTSTEP_PRONE = 97,
  EV_JUMP = 98,
  EV_LANDING_DEFAULT = 99,
  EV_LANDING_BARK = 100,
  EV_LANDING_BRICK = 101,
  EV_LANDING_CARPET = 102,
  EV_LANDING_CLOTH = 103,
  EV_LANDING_CONCRETE = 104,
  EV_LANDING_DIRT = 105,
  EV_LANDING_FLESH = 106,
  EV_LANDING_FOLIAGE = 107,
  EV_LANDING_GLASS = 108,
  EV_LANDING_GRASS = 109,
  EV_LANDING_GRAVEL = 110,
  EV_LANDING_ICE = 111,
  EV_LANDING_METAL = 112,
  EV_LANDING_MUD = 113,
  EV_LANDING_PAPER = 114,
  EV_LANDING_PLASTER = 115,
  EV_LANDING_ROCK = 116,
  EV_LANDING_SAND = 117,
  EV_LANDING_SNOW = 118,
  EV_LANDING_WATER = 119,
  EV_LANDING_WOOD = 120,
  EV_LANDING_ASPHALT = 121,
  EV_LANDING_CERAMIC = 122,
  EV_LANDING_PLASTIC = 123,
  EV_LANDING_RUBBER = 124,
  EV_LANDING_CUSHION = 125,
  EV_LANDING_FRUIT = 126,
  EV_LANDING_PAINTEDMETAL = 127,
  EV_LANDING_PLAYER = 128,
  EV_LANDING_TALLGRASS = 129,
  EV_LANDING_PAIN_DEFAULT = 130,
  EV_LANDING_PAIN_BARK = 131,
  EV_LANDING_PAIN_BRICK = 132,
  EV_LANDING_PAIN_CARPET = 133,
  EV_LANDING_PAIN_CLOTH = 134,
  EV_LANDING_PAIN_CONCRETE = 135,
  EV_LANDING_PAIN_DIRT = 136,
  EV_LANDING_PAIN_FLESH = 137,
  EV_LANDING_PAIN_FOLIAGE = 138,
  EV_LANDING_PAIN_GLASS = 139,
  EV_LANDING_PAIN_GRASS = 140,
  EV_LANDING_PAIN_GRAVEL = 141,
  EV_LANDING_PAIN_ICE = 142,
  EV_LANDING_PAIN_METAL = 143,
  EV_LANDING_PAIN_MUD = 144,
  EV_LANDING_PAIN_PAPER = 145,
  EV_LANDING_PAIN_PLASTER = 146,
  EV_LANDING_PAIN_ROCK = 147,
  EV_LANDING_PAIN_SAND = 148,
  EV_LANDING_PAIN_SNOW = 149,
  EV_LANDING_PAIN_WATER = 150,
  EV_LANDING_PAIN_WOOD = 151,
  EV_LANDING_PAIN_ASPHALT = 152,
  EV_LANDING_PAIN_CERAMIC = 153,
  EV_LANDING_PAIN_PLASTIC = 154,
  EV_LANDING_PAIN_RUBBER = 155,
  EV_LANDING_PAIN_CUSHION = 156,
  EV_LANDING_PAIN_FRUIT = 157,
  EV_LANDING_PAIN_PAINTEDMETAL = 158,
  EV_LANDING_PAIN_PLAYER = 159,
  EV_LANDING_PAIN_TALLGRASS = 160,
  EV_FIRE_VEHICLE_TURRET = 161,
  EV_FIRE_GUNNER_1 = 162,
  EV_FIRE_GUNNER_2 = 163,
  EV_FIRE_GUNNER_3 = 164,
  EV_FIRE_GUNNER_4 = 165,
  EV_FIRE_GUNNER_1A = 166,
  EV_FIRE_GUNNER_2A = 167,
  EV_FIRE_GUNNER_3A = 168,
  EV_FIRE_GUNNER_4A = 169,
  EV_START_CAMERA_TWEEN = 170,
  EV_DESTRUCTIBLE_DISABLE_PIECES = 171,
  EV_FOOTPRINT = 172,
  EV_MANTLE = 173,
  EV_CANNOTPLANT = 174,
  EV_MAX_EVENTS = 175,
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
