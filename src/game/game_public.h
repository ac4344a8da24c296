#pragma once
// The server game's face to the other subsystems.

// Runs a console command of the running game (entitylist, addip, removeip, listip, say) from the
// current console tokenisation; 1 when it handled the command.
int ConsoleCommand();

// ---- text from scripts and maps ----
// The most of a script's or a map's text an error message or command shows: va's 1024 characters
// hold every message with this much, so a long text ends in its own error, not in va's overrun
// (which drops the server).
constexpr int G_SHOWN_TEXT = 512;

// ---- player movement on the server ----
#include "bgame/bgame_public.h"

// The server's movement context of each client slot.
extern player_move_t g_clientMoves[MAX_CLIENTS];
// Least entity boxes for moving players without a running server (G_LeastTrace).
extern bg_least_entities_t g_moveEntities;
// The server's client think: moves the client's player state by the command; lastCmd is the
// command the server executed last.
void G_ClientMoveThink(int clientNum, player_state_t *ps, const usercmd_t *cmd, const usercmd_t *lastCmd);
// The server row's trace of the shared rules' side table: the pass entity's skip parameters, then
// the server's trace of the linked world, with the world through the gathered items (the whole
// world tree when none are given).
void G_Trace(trace_t *results, const float *start, const float *mins, const float *maxs, const float *end,
             int passEntityNum, int contentMask, const cm_collision_item_t *items, int itemCount);
// The same trace of the world and the least boxes of g_moveEntities instead of the server's linked
// entities: what the shared rules' tests and benchmarks put in the server row, with no server.
void G_LeastTrace(trace_t *results, const float *start, const float *mins, const float *maxs, const float *end,
                  int passEntityNum, int contentMask, const cm_collision_item_t *items, int itemCount);
// The server row's weapon-event operation: the view kick of a player's shot into its game client.
void G_WeaponFireRecoilHook(int entityNum, int event);
int G_GetEntityPosition(int localClientNum, int entityNum, float *out);
int G_LinkHook(gentity *ent, gentity *other, int value);
int G_GetPlayerCurrentWeapon(const player_state_t *ps, int localClientNum);
bool G_IsNotPlayer(int localClientNum, int entityNum);

// ---- weapons of the server game ----
// Loads the two AI accuracy graphs a definition names ("accuracy/aivsai/%s", "accuracy/aivsplayer/%s");
// false when a named graph cannot be read, which fails the weapon file.
bool G_LoadWeaponAccuracyGraphs(weapon_def_t *weapDef);
// The server's registration callback: marks the weapon registered for the level and registers its
// hint strings.
void G_RegisterWeapon(int weaponIndex);
// On while the level starts and while the give cheat runs.
extern bool g_weaponRegistrationOn;
bool G_IsWeaponRegistered(int weaponIndex);
// The level start's set-up of the registry, and the shutdown's release of it.
void G_SetupWeaponDef();
void G_ShutdownWeaponDefs();

// The session string of the game's level record: a script string id, 0 for none; quitting
// releases it.
#include <cstdint>
extern uint16_t levelSessionString;

// ---- game entities, clients and the level -------------------------------------------------------
#include "bgame/bgame_public.h"
#include "server/server_public.h"  // the entity and client records the server shares

// flags bits of gentity.
constexpr int FL_GOD = 0x1;
constexpr int FL_DEMIGOD = 0x2;
constexpr int FL_BLOCKS_PATHS = 0x800;
constexpr int FL_SUPPORTS_LINKTO = 0x1000;
constexpr int FL_NO_NOTETRACK_THREADS = 0x2000;
constexpr int FL_GROUND_REFERENCED = 0x100000;
constexpr int FL_HINT_REFERENCED = 0x200000;
constexpr int FL_OWNS_TURRET = 0x400000;
constexpr int FL_MISSILE_ATTRACTOR = 0x800000;
constexpr int FL_PATHS_CONNECTED = 0x2000000;  // never blocks path links

// lerp.eFlags bits the game core uses.
constexpr int EF_RING_TOGGLE = 0x2;    // toggles when a reserved-ring slot gets a new occupant
constexpr int EF_TIMED_FREE = 0x4000;  // an entity without a client is freed once time2 passed
constexpr int EF_DESTRUCTIBLE = 0x20000;

// The link of an entity to the entity it follows (the tag link record).
struct tag_info_t {
  gentity *parent;
  gentity *next;  // the next child of the same parent
  uint16_t name;
  int index;
  float axis[4][3];
  float parentInvAxis[4][3];
};

// Connection states of a game client.
constexpr int CON_DISCONNECTED = 0;
constexpr int CON_CONNECTING = 1;
constexpr int CON_CONNECTED = 2;

// The game's record of a sentient (players and actors).
struct sentient_t {
  gentity *ent;
  int team;
  int inuse;
  // The AI's two tuning values of a sentient.
  float range;
  float scale;
};

struct objective_state_t {
  int state;
  vec3_t origin;
  int entNum;
  int teamNum;
  int squadNum;
  int icon;
};

// A queued trigger notification: both entities with the use counts they had when it was queued,
// so that a freed and reused slot is told apart.
struct trigger_info_t {
  uint16_t entnum;
  uint16_t otherEntnum;
  int useCount;
  int otherUseCount;
};
constexpr int MAX_TRIGGER_INFO = 256;

// A lasting damage area (flames, gas) that hurts the players inside it once per period.
struct area_damage_t {
  vec3_t origin;
  int endTime;
  float radiusSquared;
  int damage;
  int period;
  int meansOfDeath;
  int weapon;
  int attackerClientNum;
};
constexpr int MAX_AREA_DAMAGE = 512;

struct level_t {
  gclient_t *clients;
  gentity *gentities;
  int num_entities;
  gentity *firstFreeEnt;
  gentity *lastFreeEnt;
  int logFile;
  int initializing;
  objective_state_t objectives[MAX_OBJECTIVES];
  int maxclients;
  int framenum;
  int time;
  int previousTime;
  int frameTime;
  int startTime;
  int playerCloneCursor;
  int actorCorpseCursor;
  int currentEntityThink;  // the entity being run, -1 for none
  int scriptPrintChannel;
  spawn_var_t spawnVar;  // the block being spawned
  float northYaw[2];     // cosine and sine of the map's north
  float fogCullDist;
  float fogCullDistSq;
  int corpseCount;
  // Ranks, team scores and the old voting method.
  int sortedClients[CLIENT_SLOT_COUNT];
  int numConnectedClients;
  int numVotingClients;
  int teamScores[2];  // allies, axis
  int teamScoresChanged;
  char voteString[1024];
  char voteDisplayString[1024];
  int voteTime;
  int voteExecuteTime;
  int voteYes;
  int voteNo;
  int manualNameChange;  // client names change only when scripts say so
  // Level flow and the compass as the game-type scripts set them.
  int levelChangeRequest;  // 0 none, 1 restart, 2 map change, 3 exit
  int keepPersistentOnChange;
  uint8_t teamHasRadar[3];  // by team: none, axis, allies
  float minimapCorner[2];   // upper-left x and y
  float minimapSize[2];     // width and height along the north direction
  int spawning;          // a spawn runs the client's frame end and one think at once
  int pendingTriggerListSize;
  trigger_info_t pendingTriggerList[MAX_TRIGGER_INFO];
  int currentTriggerListSize;
  trigger_info_t currentTriggerList[MAX_TRIGGER_INFO];  // the working copy while they are delivered
  int areaDamageCount;
  area_damage_t areaDamage[MAX_AREA_DAMAGE];
  int playersIgnoreRadiusDamage;      // set by the radius-damage built-ins for the length of their call
  ent_handle_t droppedWeaponCue[32];  // the dropped weapons in the world, at most g_maxDroppedWeapons
  int playerRadiusDamageSetting;      // what setplayerignoreradiusdamage stored, copied in for each call
};

extern gentity g_entities[GENTITY_COUNT];
extern gclient_t g_clients[CLIENT_SLOT_COUNT];
extern level_t level;

// The constant script strings the entity pool uses.
struct entity_const_strings_t {
  uint16_t noclass;
  uint16_t tempEntity;
};
extern entity_const_strings_t entityConstStrings;
// Interns them at game initialisation (the string pools may have been reset since the last game).
void G_InitEntityConstStrings();

// Clears the records and the handle pool and sets the level's entity count to the first general
// slot; tells the server where the arrays are.
void G_InitEntityPool();
gentity *G_Spawn();
void G_InitGentity(gentity *ent);
void G_FreeEntity(gentity *ent);
void G_FreeEntityRefs(gentity *ent);
gentity *G_SpawnPlayerClone();
gentity *G_SpawnActorCorpse();
gentity *G_TempEntity(const float *origin, int event);
void G_AddEvent(gentity *ent, int event, unsigned int eventParm);
void G_AddClientStateEvent(gentity *ent, int event, unsigned int eventParm);
void G_SetOrigin(gentity *ent, const float *origin);
void G_SetAngle(gentity *ent, const float *angles);
gentity *G_FindEntityByClassname(uint16_t classname);
void G_PrintEntities();
int G_RandomInt(int min, int max);
// Runs the entity's bone controllers before its model is traced (the turret's, once turrets exist).
void G_UpdateEntityControllers(gentity *ent, const uint32_t *bones);

// The world matrix of a tag of an entity's animated model (its bone controllers applied); false
// when the entity has no model or the model lacks the tag.
bool G_EntityTagMatrix(const gentity *ent, uint16_t tagName, float (*out)[3]);
// A turret's firing arcs in degrees: the right and top arcs are kept negated and at most 0, the
// left and bottom ones at least 0, so an arc never points to the other side.
enum turret_arc_t { TURRET_ARC_RIGHT, TURRET_ARC_LEFT, TURRET_ARC_TOP, TURRET_ARC_BOTTOM };
void G_SetTurretArc(turret_info_t *turret, turret_arc_t arc, float degrees);

// Entity and sentient handles.
void EntHandle_InitPool();
void EntHandle_SetEnt(ent_handle_t *handle, gentity *ent);
gentity *EntHandle_GetEnt(const ent_handle_t *handle);
bool EntHandle_IsDefined(const ent_handle_t *handle);
void EntHandle_FreeEntityList(int entityNumber);
// Free nodes of the pool (for reports and tests).
int EntHandle_FreeNodeCount();
void SentientHandle_SetSentient(sentient_handle_t *handle, sentient_t *sentient);
sentient_t *SentientHandle_GetSentient(const sentient_handle_t *handle);
void SentientHandle_FreeSentientList(int sentientIndex);
extern sentient_t g_sentients[SENTIENT_COUNT];

// The constant configstrings (constConfigstrings) are declared with the shared rules: the client
// reads the same table.
// Hashes every row and marks its index reserved (engine start-up).
void G_InitConstConfigstrings();
// The name hash of a configstring: 31-fold over the signed bytes below 256 characters, else the
// length; the lower-case form folds A-Z first.
uint32_t G_ConfigstringNameHash(const char *name, bool lowercase);
// The row of a name (exact below CS_AMBIENT, without regard to case from there on), or -1.
int G_FindConstConfigstring(const char *name);
// True for an index some constant row names.
bool G_IsReservedConfigstring(int index);
// A name's slot within a range (0 none); creates it when allowed, else a script error of
// errorKind (when given) for a name never precached.
int G_FindConfigstringIndex(const char *name, int start, int count, int create, const char *errorKind);
int G_ModelIndex(const char *name);
int G_MaterialIndex(const char *name);
int G_LocalizedStringIndex(const char *reference);
void G_SetModel(gentity *ent, const char *name);
void G_CacheModel(int slot, const char *name);
// The level's models by model slot.
struct XModel;
extern XModel *g_cachedModels[MAX_MODELS];

// ---- the game module's entry points ------------------------------------------------------------
void InitGame(int levelTime, int randomSeed, int restart, int keepPersistent);
void ShutdownGame(int freeScripts);
// The game dvars (not on a restart that keeps persistent data).
void G_RegisterDvars();
// The missile dvars, registered with the game dvars.
void G_RegisterMissileDvars();

// ---- entity fields as scripts see them ------------------------------------------------------------
struct scr_value_t;
// Field types of the script field tables (12 and 14 are not used).
enum game_field_type_t : int {
  F_INT = 0,
  F_SHORT = 1,
  F_BYTE = 2,
  F_FLOAT = 3,
  F_LSTRING = 4,  // a character array
  F_STRING = 5,   // a script string id
  F_VECTOR = 6,
  F_ENTITY = 7,
  F_ENTHANDLE = 8,
  F_ACTOR = 9,
  F_SENTIENT = 10,
  F_SENTIENTHANDLE = 11,
  F_PATHNODE = 13,
  F_YAW = 15,
  F_OBJECT = 16,
  F_MODEL = 17,
  F_FLAGS = 18,
};
// A row of a script field table; the setter, when given, replaces the generic write.
struct game_field_t {
  const char *name;
  int ofs;
  int type;
  void (*setter)(gentity *ent, int offset, const scr_value_t *value);
  void (*getter)(gentity *ent, int offset, scr_value_t *out);
};
constexpr int ENTITY_FIELD_COUNT = 12;
// The top two bits of an entity-class field number pick its table.
constexpr int FIELD_CLASS_MASK = 0xC000;
constexpr int FIELD_SENTIENT = 0x4000;
constexpr int FIELD_ACTOR = 0x8000;
constexpr int FIELD_CLIENT = 0xC000;

// Stores a script value into the described field (reference counts kept); a value of the wrong
// type is a script error.
void Scr_SetGenericField(uint8_t *record, int offset, int type, const scr_value_t *value);
// The described field as a script value holding one reference; false when it gives nothing.
bool Scr_GetGenericField(const uint8_t *record, int offset, int type, int mask, scr_value_t *out);
const game_field_t *G_GetEntityFieldTable(int *count);
// The entity field row of a name (case ignored), or null.
const game_field_t *G_FindEntityField(const char *name);
// The field access on an entity object; false when the field is not a native one here.
bool Scr_SetEntityField(int entnum, int fieldIndex, const scr_value_t *value);
bool Scr_GetEntityField(int entnum, int fieldIndex, scr_value_t *out);
bool GScr_SetObjectField(int classnum, int entnum, int fieldIndex, const scr_value_t *value);
// Registers the entity class's native fields and their handlers (at script load).
void GScr_AddEntityFields();
// Releases the entity's string fields and attached-model tag names.
void Scr_FreeEntityFields(gentity *ent);
void G_CopyEntityFields(gentity *to, const gentity *from);
void G_CopyEntityScriptFields(const gentity *to, const gentity *from);
// The entity of a built-in's parameter ("not an entity" otherwise), parameter 0 or null, pushes.
gentity *GScr_GetEntity(unsigned int index);
gentity *G_GetEntityParam();
void Scr_PushEntity(const gentity *ent);
void Scr_NotifyEntity(const gentity *ent, uint16_t stringValue, int paramCount);
// The built-ins getent and getentarray.
void GScr_GetEnt();
void GScr_GetEntArray();

// ---- map entity spawning ----------------------------------------------------------------------------
// The text as a script string (one reference): a backslash before n is a line break, two
// backslashes are one; other escapes are kept whole.
uint16_t G_NewString(const char *text);
// "(%i %i %i)" of the truncated components, in one of 8 rotating buffers.
const char *vtos(const float *v);
void G_ParseField(const char *key, const char *value, gentity *ent);
void G_ParseEntityFields(gentity *ent);
// Spawns the entity the level's spawn variables describe.
void G_CallSpawn();
// Runs the spawn function of an entity a script created with a class name.
bool G_CallSpawnEntity(gentity *ent);
// The whole map pass: the world, then every further block.
void SpawnEntities();
// The script-struct pass.
void G_SpawnStructs();
void G_SetDestructibleDef(const char *name, gentity *ent);
void G_RegisterDestructibleDef(gentity *ent);
// Makes the entity a turret of the weapon: a turret record, arcs from the spawn variables or the
// weapon, and the turret's entity state.
void G_SpawnTurret(gentity *ent, const char *weaponName);
// Spawn functions of triggers, turrets and items.
void SP_trigger_radius(gentity *ent);
void SP_trigger_use(gentity *ent);
void SP_trigger_use_touch(gentity *ent);
void SP_trigger_multiple(gentity *ent);
void SP_trigger_disk(gentity *ent);
void SP_trigger_hurt(gentity *ent);
void SP_trigger_once(gentity *ent);
void SP_trigger_damage(gentity *ent);
void SP_trigger_lookat(gentity *ent);
void SP_turret(gentity *ent);
void G_SpawnItem(gentity *ent, int weapon);

// ---- triggers ----------------------------------------------------------------------------------
// The brush model of a trigger (false after freeing an invalid one), the one-shot flag from "wait"
// and the contents of the kinds of toucher the spawnflags name.
bool InitTrigger(gentity *ent);
void InitTriggerWait(gentity *ent, int oneShotFlag);
void G_SetTriggerContents(gentity *ent);
// Damage triggers crossed by a bullet, melee or missile impact segment; in flight only those that
// grenades hurt; a flame's hit on one.
void G_CheckHitTriggerDamage(gentity *attacker, const float *start, const float *end, int damage, int meansOfDeath);
void G_CheckMissileTriggerDamage(gentity *attacker, const float *start, const float *end, int damage, int meansOfDeath);
void G_FlameTriggerDamage(gentity *trigger, gentity *attacker, int damage, const float *point, const float *dir);
// Cursor hint numbers by name (case ignored; -1 "HINT_INHERIT", 0 none) and names by number.
int G_CursorHintFromName(const char *name);
const char *G_CursorHintName(int hint);
// The hint-string configstring slot of the text, added in the first free slot when new; false
// with -1 when all 32 slots hold other texts.
bool G_GetHintStringIndex(int *slot, const char *text);

// ---- items and weapon drops -------------------------------------------------------------------
constexpr int MAX_DROPPED_WEAPONS = 32;
constexpr int WEAPON_MODEL_VARIANTS = 16;
// Drops a player's or actor's weapon as a moving item (null when nothing is dropped).
gentity *Drop_Weapon(gentity *ent, int weapon, int model, uint16_t tag);
gentity *LaunchItem(int item, const float *origin, const float *angles, const float *velocity, int droppingClient);
gentity *G_DropItemFromEntity(gentity *ent, int item);
bool G_GivePlayerWeapon(player_state_t *ps, int weapon, uint8_t model);
// The registration callback's item part: precache flags, world and projectile models.
void G_RegisterWeaponAssets(int weapon);
// Forgets the precache table (a fresh weapon registry).
void G_ClearWeaponAssets();
void G_UpdateWeaponNamesConfigstring();
void G_UpdateWeaponPrecacheConfigstring();
// The per-frame run of an item: falling, sliding, coming to rest, its think.
void G_RunItem(gentity *ent);

// ---- entity links and attached models -------------------------------------------------------------
// Links an entity to a parent (to the tag of its animated model when tagName is not 0); false for a
// missing tag or a cycle.
bool G_EntLinkTo(gentity *ent, gentity *parent, uint16_t tagName);
// Unlinks, leaving the entity at rest where it is.
void G_EntUnlink(gentity *ent);
void G_CalcEntLinkOffset(gentity *ent, bool rotationOnly);
void G_CalcTagParentTransform(const gentity *ent, float (*axis)[3]);
// The entity follows its parent by its link offset.
void G_UpdateTagChild(gentity *ent);
// Rebuilds a non-client entity's server animated model from its model and attached models.
void G_UpdateEntityDObj(gentity *ent);
// A player's client information at the end of its frame: the body's animated model is built again
// from its model and attachments when they changed (or when the instance is gone).
void G_UpdateClientInfo(gentity *ent);
bool G_EntAttach(gentity *ent, const char *modelName, uint16_t tagName, int ignoreCollision);
bool G_EntDetach(gentity *ent, const char *modelName, uint16_t tagName);
void G_EntDetachAll(gentity *ent);
void G_EntityCentroid(const gentity *ent, float *out);

// ---- hit locations and weapons --------------------------------------------------------------------
constexpr int HITLOC_COUNT = 19;
// The bone a bullet hit, published for the length of its G_Damage call (HIT_BONE_NONE otherwise).
constexpr uint8_t HIT_BONE_NONE = 254;
extern uint8_t currentHitBone;
extern float hitLocationScale[HITLOC_COUNT];
// Interns the hit-location names and reads the hit-location damage table.
void G_ReadHitLocationTable();
uint16_t G_GetHitLocationString(int hitLoc);
const char *G_GetHitLocationName(int hitLoc);
// A weapon's index by name: registered while the level initialises, else only looked up (0).
int G_GetWeaponIndexForName(const char *name);
const char *G_GetWeaponName(int weapon);

// ---- game start ------------------------------------------------------------------------------------
// True while the map is only processed for path connection or reflection probes.
bool G_IsToolMode();
// Frees every entity in use, the world too.
void G_FreeEntities();
// Appends a line to the game log when it is open.
void G_LogPrintf(const char *fmt, ...) VK_PRINTF(1, 2);
// A log line: the message behind the time prefix (level minutes and seconds, or seconds since
// 1970 with g_logTimeStampInSeconds), cut to the buffer.
void G_LogLine(char *out, int outSize, const char *message);
// Whether the game's scripts are running (from the start's end to the shutdown).
bool G_GameScriptsRunning();

// ---- the game frame ---------------------------------------------------------------------------
// Rows of the entity handler table, selected by an entity's handler byte.
enum entity_handler_row_t : int {
  ENT_HANDLER_NULL = 0,
  ENT_HANDLER_ACTOR_INIT = 1,
  ENT_HANDLER_ACTOR = 2,
  ENT_HANDLER_ACTOR_CORPSE = 3,
  ENT_HANDLER_TRIGGER = 4,
  ENT_HANDLER_TRIGGER_HURT_OFF = 5,
  ENT_HANDLER_TRIGGER_HURT = 6,
  ENT_HANDLER_TRIGGER_DAMAGE = 7,
  ENT_HANDLER_SCRIPT_BRUSHMODEL = 8,
  ENT_HANDLER_SCRIPT_MODEL = 9,
  ENT_HANDLER_GRENADE = 10,
  ENT_HANDLER_TIMED_EFFECT = 11,
  ENT_HANDLER_ROCKET = 12,
  ENT_HANDLER_CLIENT = 13,
  ENT_HANDLER_CLIENT_SPAWNED = 14,
  ENT_HANDLER_CLIENT_DEAD = 15,
  ENT_HANDLER_PLAYER_CLONE = 16,
  ENT_HANDLER_TURRET_INIT = 17,
  ENT_HANDLER_TURRET = 18,
  ENT_HANDLER_DROPPED_ITEM = 19,
  ENT_HANDLER_ITEM_INIT = 20,
  ENT_HANDLER_ITEM = 21,
  ENT_HANDLER_TRIGGER_USE_SHARED = 22,
  ENT_HANDLER_PRIMARY_LIGHT = 23,
  ENT_HANDLER_FREE_ON_THINK = 24,
  ENT_HANDLER_VEHICLE_INIT = 25,
  ENT_HANDLER_VEHICLE = 26,
  ENT_HANDLER_VEHICLE_FREED = 27,
  ENT_HANDLER_HELICOPTER = 28,
  ENT_HANDLER_COUNT = 29,
};

// One row of operations; callers skip an empty slot.
struct entity_handler_t {
  void (*think)(gentity *ent);
  void (*reached)(gentity *ent);
  void (*blocked)(gentity *ent, gentity *other);
  void (*touch)(gentity *self, gentity *other, int touched);
  void (*use)(gentity *self, gentity *other, gentity *activator);
  void (*pain)(gentity *self, gentity *attacker, int damage, const float *point, int meansOfDeath, const float *dir,
               int hitLoc, int weapon);
  void (*die)(gentity *self, gentity *inflictor, gentity *attacker, int damage, int meansOfDeath, int weapon,
              const float *dir, int hitLoc, int timeOffset);
  void (*entinfo)(gentity *self, const float *source);
  void (*controller)(const gentity *self, int *partBits);
  int methodOfDeath;
  int splashMethodOfDeath;
};
extern const entity_handler_t entityHandlers[ENT_HANDLER_COUNT];
// The row of an entity; a handler byte past the table is the row without operations.
const entity_handler_t *G_GetEntityHandler(const gentity *ent);

// The operations of the rows (the owning code fills in the ones whose work is not built yet).
void G_TimedEffectThink(gentity *ent);
void G_ItemTouch(gentity *self, gentity *other, int touched);
void Use_TriggerShared(gentity *self, gentity *other, gentity *activator);
void Touch_Item(gentity *item, gentity *player, int touched);
void Touch_Multi(gentity *self, gentity *other, int touched);
void Touch_Hurt(gentity *self, gentity *other, int touched);
void Use_Hurt(gentity *self, gentity *other, gentity *activator);
void Use_DamageTrigger(gentity *self, gentity *other, gentity *activator);
void Pain_DamageTrigger(gentity *self, gentity *attacker, int damage, const float *point, int meansOfDeath,
                        const float *dir, int hitLoc, int weapon);
void Die_DamageTrigger(gentity *self, gentity *inflictor, gentity *attacker, int damage, int meansOfDeath, int weapon,
                       const float *dir, int hitLoc, int timeOffset);
void G_ScriptMoverReached(gentity *ent);
void G_ExplodeMissile(gentity *ent);
// Launches a missile with a given velocity (script bombs, vehicle projectiles); null when it could
// not be made.
gentity *G_LaunchMissile(gentity *parent, int weapon, const float *start, const float *dir, const float *velocity,
                         const float *targetOffset);
// The missile attractor table: the slots following a freed entity, and the whole table at level start.
void G_ClearEntityAttractors(const gentity *ent);
void G_ClearMissileAttractors();
// The attractor built-ins.
void GScr_MissileCreateAttractorEnt();
void GScr_MissileCreateAttractorOrigin();
void GScr_MissileCreateRepulsorEnt();
void GScr_MissileCreateRepulsorOrigin();
void GScr_MissileDeleteAttractor();
void G_EntInfoText(gentity *self, const float *source);
// The entity information's text scale and the distance from the view origin.
void G_EntInfoScale(const gentity *ent, const float *source, float *scale, float *distance);

// ---- debug drawing into the server debug lists (a listen server's local client draws them) ----
// False without a local client renderer: then nothing is drawn.
bool G_DebugDrawActive();
void G_DebugLine(const float *start, const float *end, const float *color, int depthTest);
void G_DebugLineWithDuration(const float *start, const float *end, const float *color, int depthTest, int duration);
// The box mins..maxs turned by yaw (degrees) about the vertical and moved to origin: 12 edges.
void G_DebugBox(const float *origin, const float *mins, const float *maxs, float yaw, const float *color, int duration);
void G_DebugCircle(const float *centre, float radius, const float *normal, const float *color, int depthTest,
                   int duration);
void G_DebugHorizontalCircle(const float *centre, float radius, const float *color, int depthTest, int duration);
// The horizontal arc from startYaw to endYaw (degrees); an end below the start goes through 0.
void G_DebugArc(const float *centre, float radius, float startYaw, float endYaw, const float *color);
void G_DebugString(const float *position, const float *color, float scale, const char *text, int duration);
void G_ItemEntInfoText(gentity *self, const float *source);
void player_die(gentity *self, gentity *inflictor, gentity *attacker, int damage, int meansOfDeath, int weapon,
                const float *dir, int hitLoc, int timeOffset);
void G_PlayerBoneController(const gentity *self, int *partBits);
void G_CorpseCloneThink(gentity *ent);
void G_DroppedItemThink(gentity *ent);
void FinishSpawningItem(gentity *ent);
void G_TurretInitThink(gentity *ent);
void G_TurretThink(gentity *ent);
void G_TurretUse(gentity *self, gentity *other, gentity *activator);
void G_TurretBoneController(const gentity *self, int *partBits);
void G_ActorThink(gentity *ent);
void G_ActorTouch(gentity *self, gentity *other, int touched);
void G_ActorPain(gentity *self, gentity *attacker, int damage, const float *point, int meansOfDeath, const float *dir,
                 int hitLoc, int weapon);
void G_ActorDie(gentity *self, gentity *inflictor, gentity *attacker, int damage, int meansOfDeath, int weapon,
                const float *dir, int hitLoc, int timeOffset);
void G_ActorEntInfo(gentity *self, const float *source);
void G_ActorBoneController(const gentity *self, int *partBits);
void G_VehicleInitThink(gentity *ent);
void G_VehicleThink(gentity *ent);
void G_VehicleTouch(gentity *self, gentity *other, int touched);
void G_VehicleUse(gentity *self, gentity *other, gentity *activator);
void G_VehiclePain(gentity *self, gentity *attacker, int damage, const float *point, int meansOfDeath, const float *dir,
                   int hitLoc, int weapon);
void G_VehicleDie(gentity *self, gentity *inflictor, gentity *attacker, int damage, int meansOfDeath, int weapon,
                  const float *dir, int hitLoc, int timeOffset);
void G_VehicleBoneController(const gentity *self, int *partBits);
void G_HelicopterThink(gentity *ent);
void G_HelicopterPain(gentity *self, gentity *attacker, int damage, const float *point, int meansOfDeath,
                      const float *dir, int hitLoc, int weapon);
void G_HelicopterDie(gentity *self, gentity *inflictor, gentity *attacker, int damage, int meansOfDeath, int weapon,
                     const float *dir, int hitLoc, int timeOffset);
void G_HelicopterBoneController(const gentity *self, int *partBits);

// One game frame at the new level time.
void G_RunFrame(int levelTime);
// Queues the "trigger" notification of ent by other for the next delivery (at once when the queue
// is full); nothing while the server's scripts are not running.
void G_Trigger(gentity *ent, gentity *other);
// Delivers the queued trigger notifications in passes (the frame's step; public for tests).
void G_ProcessTriggerNotifications();
// The frame's per-player steps.
void G_NotifyClientStateChanges(gentity *ent);
void G_RunClientWeaponUpkeep(gentity *ent);
void G_RunAreaDamage(gentity *ent);
void G_UpdateObjectivesToClients();
// Advances an entity's animation tree by the frame time, notetrack by notetrack, running the
// script threads each one wakes.
void G_RunNotetrackThreads(gentity *ent);

// Traces for game code: the pass entity's skip parameters, then the server's trace of the linked
// world (located: animated models' hit volumes tested; staticModels: static models too).
void G_Trace(trace_t *results, const float *start, const float *mins, const float *maxs, const float *end,
             int passEntityNum, int contentMask, int locational, int staticModels);
void G_PointTrace(trace_t *results, const float *start, const float *end, int passEntityNum, int contentMask,
                  int staticModels);
void G_LocationalTrace(trace_t *results, const float *start, const float *end, int passEntityNum, int contentMask,
                       int staticModels);
// True when nothing (world brushes, static models, linked entities) is between the points.
bool G_SightTrace(const float *start, const float *end, int passEntityNum1, int passEntityNum2, int contentMask);
// The world-access operations on game entities: an in-use entity's current origin; a link to a
// parent's tag with the offset rotation of the angles and no offset position; no client.
bool G_GetEntityOrigin(int entityNum, float *origin);
bool G_LinkToEntityTag(int entityNum, int parentNum, uint16_t tagName, const float *angles);
bool G_IsNotClientEntity(int entityNum);

// Steps of other game code that the frame calls.
// Tells the entity and the triggers and items it stands in of each other ("touch").
void G_TouchTriggers(gentity *player);
void SendScoreboardIfNeeded();
int G_GetClientSquad(const gclient_t *client);
// The squad hooks of the server: the squad's map marker for its members (squad word 0: everyone
// without a squad), a squad event for the squad's members (all but the client for a join), and one
// for a single receiving client.
void G_SetSquadObjective(float u, float v, int squad, int on);
void G_SquadTempEvent(int squad, int kind, int clientNum);
void G_SquadTempEventForClient(int otherClientNum, int kind, int receivingClientNum);
// The single entry of every hit. Players, actors and vehicles go to the game type's callbacks with
// the damage scaled by the hit location; any other entity loses health and hears "damage" and
// "death" and runs its pain or die operation. Null inflictor or attacker: the world; weapon -1:
// the inflictor's. modelIndex (n: the n-th attached model) and partName come from located traces.
void G_Damage(gentity *targ, gentity *inflictor, gentity *attacker, const float *dir, const float *point, int damage,
              int dflags, int meansOfDeath, int weapon, int hitLoc, int modelIndex, uint16_t partName, int timeOffset);
// A hit without a model index or part name.
void G_Damage(gentity *targ, gentity *inflictor, gentity *attacker, const float *dir, const float *point, int damage,
              int dflags, int meansOfDeath, int weapon, int hitLoc, int timeOffset);
// Damages every damageable entity within the radius, by line of sight; 1 when a living player of
// another team than the attacker's was damaged.
int G_RadiusDamage(const float *origin, gentity *inflictor, gentity *attacker, float innerDamage, float outerDamage,
                   float radius, float coneAngleCos, const float *coneDirection, gentity *ignore, int meansOfDeath,
                   int weapon);
// The share (0..1) of the target the explosion reaches; cone angle cosine -1 for no cone.
float G_CanRadiusDamage(const gentity *targ, const gentity *inflictor, const float *origin, float coneAngleCos,
                        const float *coneDirection, int contentMask);
// Tells each player in reach of a flash-bang ("flashbang": scale, facing, attacker, team).
void G_FlashbangBlast(const float *origin, float outerRadius, float innerRadius, gentity *attacker, int team);
void G_DropLiveGrenadesOnDeath(gentity *self, int meansOfDeath);
void G_SendDamageNotify(uint16_t notify, gentity *targ, gentity *attacker, const float *dir, const float *point,
                        int damage, int meansOfDeath, int modelIndex, int dflags, uint16_t partName);
float G_HitLocationDamageScale(int weapon, int hitLoc);
// The weapon an entity deals damage with (a turret's, a held grenade's, the player's, the state's).
int G_WeaponOfEntity(const gentity *ent);
// Distance from a point to an entity: to its box for a brush model, else to its origin.
float G_DistanceToEntity(const gentity *ent, const float *point);
float G_DistanceSquaredToEntity(const gentity *ent, const float *point);
// The means-of-death name's script string (0 past the table), and the index of a script
// parameter's name (script error for an unknown one).
uint16_t G_MeansOfDeathString(int meansOfDeath);
int G_MeansOfDeathFromString(unsigned int paramIndex);
// Fires a player's current weapon for a fire event.
void FireWeapon(gentity *ent, int gameTime);
// Once per client frame: the fired overheat weapon heats, the player's others cool.
void G_UpdateWeaponHeat(gentity *ent);
// The weapon server commands: select ("a %i") and offhand given ("C %i"); client -1 is everyone.
void G_SendSelectWeaponCommand(int weapon, int clientNum);
void G_SendOffhandWeaponCommand(int weapon, int clientNum);
// Pushes a team's script name ("free", "axis", "allies", "spectator"; undefined otherwise).
void AddScrTeamName(int team);
// Runs an entity at most once per frame, its parent first.
void G_RunEntity(gentity *ent);
// Calls the think of the entity's handler row when it is due.
void G_RunThink(gentity *ent);

// ---- movers, physics entities and player corpses ----------------------------------------------------
// As many entities as one push gathers, so the push stack can never overrun.
constexpr int MOVER_PUSH_GATHER_LIMIT = 1024;
// A mover with this flag crushes what blocks it and stops; a sine mover crushes and goes on.
constexpr int FL_MOVER_CRUSH = 0x8;
// Moves the pusher by the move and angle move and pushes what rides on it or is in its way; false
// with the obstacle when something could not be pushed (the caller puts the pushed back).
bool G_MoverPush(gentity *pusher, const float *move, const float *amove, gentity **obstacle);
bool G_TryPushingEntity(gentity *ent, gentity *pusher, const float *move, const float *amove);
// The entity that blocks the entity's box on the way from..to: ENTITYNUM_NONE when free,
// ENTITYNUM_WORLD for the world.
int G_TestEntityPosition(gentity *ent, const float *from, const float *to);
// Physics entities: the body is made on first use and its state copied back every frame.
void G_CreateEntityPhysObj(gentity *ent);
void G_UpdateEntityFromPhysObj(gentity *ent);
void G_RunPhysicsEntity(gentity *ent);
// Hands the entity to rigid-body physics: the body gets the force as an impulse at the point.
void G_EntityPhysicsLaunch(gentity *ent, const float *point, const float *force);
// Player corpses: at most MAX_CORPSES; a new one when all are used takes the farthest from the
// first player's.
constexpr int MAX_CORPSES = 8;
struct corpse_slot_t {
  int entityNum;  // -1 free
  int createTime;
  // The dead player's animation client info, copied by the clone; its tree is the slot's own.
  cg_client_info_t clientInfo;
  uint8_t falling;
};
extern corpse_slot_t g_corpseSlots[MAX_CORPSES];
// Frees the slots; each keeps its own animation tree, emptied.
void G_InitCorpseSlots();
// Takes a slot for a new corpse made from a player and copies the player's client info into it.
int G_TakeCorpseSlot(int entityNum, const cg_client_info_t &playerInfo);
// The slot holding a corpse entity, or null.
corpse_slot_t *G_CorpseSlotOf(const gentity *ent);
int G_GetCorpseSlot();
void G_ReleaseCorpseSlot(const gentity *ent);
void G_AnimateCorpse(gentity *ent);

// ---- game clients ---------------------------------------------------------------------------------
// Player state stats.
constexpr int STAT_HEALTH = 0;
constexpr int STAT_MAX_HEALTH = 2;
constexpr int STAT_SPAWN_COUNT = 4;
// Session states.
constexpr int SESS_STATE_PLAYING = 0;
constexpr int SESS_STATE_DEAD = 1;
constexpr int SESS_STATE_SPECTATOR = 2;
constexpr int SESS_STATE_INTERMISSION = 3;

// What the game shows others of each client slot; the squad survives a reconnect.
struct client_public_t {
  int active;
  int visible;
  int clientNum;
  char name[32];
  int team;
  int squad;
};
extern client_public_t g_clientPublic[CLIENT_SLOT_COUNT];

// The server core's calls into the game for a client's life. ClientConnect returns null when the
// client may join, else the refusal text.
const char *ClientConnect(int clientNum, unsigned int scriptPersId);
void ClientUserinfoChanged(int clientNum);
void ClientBegin(int clientNum);
void ClientSpawn(gentity *ent, const float *origin, const float *angles);
void ClientDisconnect(int clientNum);
void G_SetClientViewAngles(gentity *ent, const float *angles);
// A player on a turret is taken off it.
void G_ClientStopUsingTurret(gentity *turret);
// A spectator stops following: a followed copy of another's state steps back from that eye.
void StopFollowing(gentity *ent);
void G_GetPlayerViewOrigin(const player_state_t *ps, float *origin);
// Cleans a user-info name into out (32 bytes).
void ClientCleanName(const char *in, char *out, int outSize);
int G_GetCompassPlayerInfo(gentity *viewer, const float *point, int previousEnt);
// Hands a talker's voice frame to every player allowed to hear it.
void G_RelayVoice(gentity *talker, const uint8_t *data, int size);
// The voice rule alone: whether the listener hears the talker.
bool G_VoiceReaches(const gentity *talker, const gentity *listener);
int G_IsBulletMeansOfDeath(int meansOfDeath);
// Tops the weapon and its alternate chain up to their start ammunition (clips filled unless kept).
void G_GivePlayerStartAmmo(int weapon, gentity *player, uint8_t gunModel, int keepClips);
// Adds rounds to the weapon's reserve under its caps; returns the rounds gained.
int Add_Ammo(gentity *ent, int weapon, uint8_t modelIndex, int count, int fillClip);
// Moves what fits from the reserve into the clip.
void Fill_Clip(int weapon, player_state_t *ps);

// Client think and the end of a client's frame.
void ClientThink(int clientNum);
void ClientThink_real(gentity *ent, usercmd_t *ucmd);
void G_RunClient(gentity *ent);
void ClientEndFrame(gentity *ent);
void G_SetClientCommandTime(gclient_t *client, int time);
// A reliable client command that the server's own table does not answer (on the argument stack).
void ClientCommand(int clientNum);
int G_GetClientStateForArchive(int clientNum, player_state_t *out);

// ---- client commands ----------------------------------------------------------------------------
constexpr int FL_NO_TARGET = 0x4;
// Text of a player for a log line: control characters and line breaks become spaces.
void G_LogSafeText(const char *in, char *out, int size);
// The command's arguments from start on, joined by single spaces (one static buffer).
const char *ConcatArgs(int start);
int CheatsOk(gentity *ent);
// Mode 0 everyone, 1 the speaker's team.
void G_Say(gentity *ent, int mode, const char *chatText);
void G_SayTo(gentity *ent, gentity *other, int mode, int color, const char *teamName, const char *name,
             const char *message);
// 1 when the spectator now follows a player; direction 1 next, -1 previous.
int Cmd_FollowCycle_f(gentity *ent, int dir);
void G_SetFogText(const char *text);
// Places a player at a position and view.
void G_PlaceClientOffMount(gentity *ent, const float *origin, const float *angles);

// ---- ranks, level exit and votes --------------------------------------------------------------
void ExitLevel();
void CalculateRanks();
int SortRanks(int a, int b);
void CheckVote();
// The scoreboard ('b' server command) of the sorted clients, to one player.
void SendScoreboardMessage(gentity *ent);

// The server's animation-script block, made current; unless restarting it is filled, the game
// scripts are loaded and the player animation script is loaded for the map.
struct anim_script_data_t;
void G_LoadGameScriptsAndAnimations(int restart);
anim_script_data_t *G_GetAnimScriptData();
// The animation trees of the animated bodies: one per client slot and one per corpse slot, over
// the player animation list; made on a full level start, freed on a full shutdown.
void G_InitAnimTrees();
void G_FreeAnimTrees();
// Each game frame: the block current, with the frame's time, position-sample time and length.
void G_SetAnimScriptFrame(int time, int frameTime);

// The spawn-point ranking (points, influencers, scoring, visibility) that the game-type scripts use.
#include "game/g_spawn_system.h"
