#pragma once
// Entity events, obituaries, local entities and the client game's sounds: the calls between their
// files and the records tests read.
#include <mutex>
#include <vector>

#include "cgame/cg_frame.h"
#include "cgame/cg_local.h"

struct snd_alias_t;
struct snd_alias_list_t;
struct material_t;

constexpr int CG_SURFACE_TYPES = 31;
constexpr int CG_AUDIO_CLASSES = 50;
constexpr int CG_BATTLECHAT_SLOTS = 8;
constexpr int CG_MAX_LOCAL_ENTITIES = 128;
constexpr int CG_SOUND_ENTITY_MASK = 0x3fffffff;  // the entity; bit 30 the local client, bit 31 the view owner
extern const char *const cg_surfaceNames[CG_SURFACE_TYPES];

// ---- media sounds ----
enum cg_movement_table_t {
  CG_SND_STEP_SPRINT = 0,  // each kind: loud, quiet, view owner's, view owner's quiet
  CG_SND_STEP_RUN = 4,
  CG_SND_STEP_WALK = 8,
  CG_SND_STEP_PRONE = 12,
  CG_SND_LAND = 16,
  CG_SND_MOVEMENT_TABLES = 20,
};
enum cg_single_sound_t {
  CG_SND_QGEAR_RATTLE_SPRINT,
  CG_SND_QGEAR_RATTLE_PLR_SPRINT,
  CG_SND_QGEAR_RATTLE_RUN,
  CG_SND_QGEAR_RATTLE_PLR_RUN,
  CG_SND_QGEAR_RATTLE_WALK,
  CG_SND_QGEAR_RATTLE_PLR_WALK,
  CG_SND_GEAR_RATTLE_SPRINT,
  CG_SND_GEAR_RATTLE_PLR_SPRINT,
  CG_SND_GEAR_RATTLE_RUN,
  CG_SND_GEAR_RATTLE_PLR_RUN,
  CG_SND_GEAR_RATTLE_WALK,
  CG_SND_GEAR_RATTLE_PLR_WALK,
  CG_SND_MOVEMENT_FOLIAGE,
  CG_SND_MOVEMENT_FOLIAGE_1P,
  CG_SND_WHIZBY,
  CG_SND_CRACK,
  CG_SND_UW_WHIZBY,
  CG_SND_DEATH_GURGLE,
  CG_SND_MELEE_HIT,
  CG_SND_MELEE_HIT_OTHER,
  CG_SND_MELEE_KNIFE_HIT_BODY,
  CG_SND_MELEE_KNIFE_HIT_OTHER,
  CG_SND_MELEE_DOG_HIT,
  CG_SND_MELEE_DOG_HIT_OTHER,
  CG_SND_ITEM_NIGHTVISION_ON,
  CG_SND_ITEM_NIGHTVISION_OFF,
  CG_SND_SPRINT_GASP,
  CG_SND_SNIPER_HEARTBEAT,
  CG_SND_SNIPER_BREATHIN,
  CG_SND_SNIPER_BREATHOUT,
  CG_SND_SNIPER_BREATHGASP,
  CG_SND_OFFHAND_SELECT,
  CG_SND_SINGLES,
};
extern const char *const cg_singleSoundNames[CG_SND_SINGLES];
extern const char *const cg_movementTableNames[CG_SND_MOVEMENT_TABLES];
enum cg_explosion_table_t { CG_SND_GRENADE_EXPLODE, CG_SND_RIFLE_GRENADE, CG_SND_ROCKET_EXPLODE, CG_SND_MORTAR_SHELL,
                            CG_SND_TANK_SHELL, CG_SND_EXPLOSION_TABLES };
enum cg_bullet_table_t { CG_SND_BULLET_SMALL, CG_SND_BULLET_LARGE, CG_SND_BULLET_AP, CG_SND_BULLETSPRAY_SMALL,
                         CG_SND_BULLET_SMALL_EXIT, CG_SND_BULLET_LARGE_EXIT, CG_SND_BULLET_AP_EXIT,
                         CG_SND_BULLETSPRAY_SMALL_EXIT, CG_SND_BULLET_TABLES };

struct cg_media_sounds_t {
  snd_alias_list_t *landDamage;
  snd_alias_list_t *landDamagePlr;
  snd_alias_list_t *explosion[CG_SND_EXPLOSION_TABLES][CG_SURFACE_TYPES];
  snd_alias_list_t *weaponImpact[2][12];
  snd_alias_list_t *bullet[CG_SND_BULLET_TABLES][CG_SURFACE_TYPES];
  // One run: a quiet table is 31 entries after its loud twin.
  snd_alias_list_t *movement[CG_SND_MOVEMENT_TABLES][CG_SURFACE_TYPES];
  snd_alias_list_t *single[CG_SND_SINGLES];
  snd_alias_list_t *audioClass[CG_AUDIO_CLASSES][CG_SURFACE_TYPES];
  int audioClassCount;
};
extern cg_media_sounds_t cg_mediaSounds;
// The alias-list lookup the media registration uses (the sound system's, unless a test gives its own).
extern snd_alias_list_t *(*cg_findAliasList)(const char *name);
void CG_RegisterSounds();
void CG_SetupSurfaceAliasTable(snd_alias_list_t **table, const char *prefix);
void CG_SetupWeaponImpactAliasTable(const char *prefix, snd_alias_list_t **table);
// The audio class of each sound prefix, in the order given (case-insensitive); -1 past 50 classes.
// False with the error print when there are more than 50 presets.
bool CG_RegisterAudioClasses(const char *const *prefixes, int count, int *classOut);
// The physics presets' audio classes (the preset asset with fast files, else the "physic" folder's
// files); the preset records carry no class field, so the numbers are kept here.
struct PhysPreset;
struct cg_preset_audio_class_t {
  const PhysPreset *preset;
  int audioClass;
};
extern cg_preset_audio_class_t cg_presetAudioClasses[CG_AUDIO_CLASSES];
extern int cg_presetAudioClassCount;
void CG_RegisterPresetAudioClasses();

// ---- playing sounds ----
int CG_SoundEntityNum(int localClientNum, int entityNum);
int CG_PlaySoundAlias(snd_alias_list_t *list, int entityNum, const float *origin);
int CG_PlaySoundAliasByName(const char *name, int entityNum, const float *origin);
int CG_PlaySoundAliasByNameAsMaster(const char *name, int entityNum, const float *origin);
int CG_PlaySoundAliasAtEntity(int localClientNum, int entityNum, snd_alias_list_t *list);
int CG_PlaySoundAliasByNameAtEntity(int localClientNum, int entityNum, const char *name);
int CG_PlayLocalSoundAlias(snd_alias_list_t *list);
int CG_PlayLocalSoundAliasByName(const char *name);
int CG_PlaySoundAliasWithFade(int entityNum, const float *origin, const snd_alias_t *alias, int fadeMs);
int CG_PlaySoundAliasByNameWithFade(const char *name, int entityNum, const float *origin, int fadeMs);
void CG_PlayAnimScriptSoundAlias(int ignored, snd_alias_list_t *list);
// An effect's sound element: queued at the point on the world entity.
void CG_PlayEffectSoundAlias(snd_alias_list_t *list, const float *origin);
void CG_StopLocalSoundAlias(const char *name);
void CG_StopSoundAliasOnEntity(snd_alias_list_t *list, int entityNum);
void CG_StopSoundsOnEntity(int entityNum);
void CG_ShowSoundSubtitle(int durationMs, const snd_alias_t *alias);
// The subtitle's shown duration and width for a sound of that length (what CG_ShowSoundSubtitle hands on).
void CG_SubtitleShape(int durationMs, int *shownMs, int *width);
int CG_PlayBattleChatSoundAlias(int localClientNum, int entityNum, int n, int followUpId, const float *origin);
void CG_UpdateBattleChat();
void CG_ClearBattleChat();
struct cg_battlechat_slot_t {
  uint8_t state;  // 0 free, 1 first sound playing, 2 follow-up playing
  uint16_t followUpId;
  int entityNum;
  int localClientNum;
  int handle;
  float origin[3];
};
extern cg_battlechat_slot_t cg_battleChat[CG_BATTLECHAT_SLOTS];
// Whether a playback handle still sounds (the sound system's, unless a test gives its own).
extern bool (*cg_isSoundPlaying)(int handle);

// Every play and stop the client game asked of the sound system, newest last (tests read it; a long
// run keeps the newer half).
struct cg_sound_log_entry_t {
  bool stop;          // a stop of an alias (all sounds of the entity when the alias is empty)
  char alias[64];     // the list's or the picked alias's name
  int entityNum;      // as handed to the sound system
  float origin[3];
  int handle;         // -1 when nothing played
};
extern std::vector<cg_sound_log_entry_t> cg_soundLog;

void CG_RestartSmokeGrenades(int localClientNum);

// ---- entity events ----
struct cg_event_state_t {
  int invalidCmdHintType;
  int invalidCmdHintTime;
  bool noMarks;
};
extern cg_event_state_t cg_eventState[CG_MAX_LOCAL_CLIENTS];
// An error a server's event data can raise once per event is printed once per distinct value a
// map, for the first few values; the rest stay silent, so no sender fills the log.
struct cg_print_bound_t {
  static constexpr int kValues = 16;
  int values[kValues];
  int count;
  // Whether this value is to be printed now (its first time, and room left); it is remembered.
  bool First(int value);
};
struct cg_event_prints_t {
  cg_print_bound_t invalidEffect;
  cg_print_bound_t unnamedClient;
};
extern cg_event_prints_t cg_eventPrints[CG_MAX_LOCAL_CLIENTS];
// Forgets the values printed (each map start).
void CG_ResetEventPrints(int localClientNum);
void CG_PlayFx(int localClientNum, const entity_state_t *es, const float *origin);
const char *CG_EventName(int event);

// ---- obituaries ----
void CG_Obituary(const entity_state_t *es, int localClientNum);
void CG_SquadObituary(const entity_state_t *es, int localClientNum);
void CG_ReviveObituary(const entity_state_t *es, int localClientNum);
// The last obituary line printed, as handed to the console (tests read it).
struct cg_obituary_line_t {
  int count;
  char attacker[64];
  char attackerColor;
  char victim[64];
  char victimColor;
  char icon[64];
  float iconWidth, iconHeight;
  bool flip;
};
extern cg_obituary_line_t cg_lastObituary;

// ---- local entities ----
struct local_entity_t {
  local_entity_t *next;
  local_entity_t *prev;  // while free: the next free record
  int endTime;
  trajectory_t pos;
  float pathLength;
};
struct cg_local_entities_t {
  local_entity_t pool[CG_MAX_LOCAL_ENTITIES];
  local_entity_t sentinel;
  local_entity_t *freeList;
  // Spawning (main thread) and the pass (the scene's effects pass, maybe a worker) share the lists.
  std::mutex lock;
};
extern cg_local_entities_t cg_localEntities[CG_MAX_LOCAL_CLIENTS];
void CG_InitLocalEntities(int localClientNum);
// Locked by the caller (CG_SpawnTracer takes the lock).
local_entity_t *CG_AllocLocalEntity(int localClientNum);
void CG_FreeLocalEntity(int localClientNum, local_entity_t *le);
void CG_SpawnTracer(int localClientNum, const float *start, const float *end, int startTime, float speed);
void CG_AddLocalEntities(int localClientNum);
// One tracer's beam for the frame (near and far point).
void CG_AddTracerBeam(int localClientNum, const float *nearPoint, const float *farPoint);
struct cg_orientation_t {
  float origin[3];
  float axis[3][3];
};
void CG_DrawLaserBeam(int localClientNum, const float *eyePos, const centity_t *cent, const cg_orientation_t *orient);
// The laser sight of a model instance: the beam from its "tag_laser" (else "tag_flash") along the
// tag's forward axis; nothing without either tag or without bone matrices.
void CG_DrawLaserSight(int localClientNum, DObj *obj, const centity_t *cent, const cpose_t *pose, const float *eyePos);
bool CG_GetEntityOrientation(int localClientNum, int entityNum, float (*axis)[3], float *origin);
// A sound entity's place (the entity in the low 30 bits); change, when given, is the angle change
// from the current to the next snapshot.
bool CG_GetSoundEntityOrientation(float *change, int soundEntityNum, float *origin, float (*axis)[3]);

// ---- the least forms of the neighbours events reach (cg_least_events.cpp) ----
struct cg_center_print_t {
  int count;
  char text[1024];
};
extern cg_center_print_t cg_lastCenterPrint;
void CG_ShowCenterPrint(int localClientNum, const char *text);
struct cg_least_event_calls_t {
  int fireWeapon;
  int bulletHit;
  int bulletHitClient;
  int ejectBrass;
  int explosionPush;
  int offhand;
  int outOfAmmo;
  int tracerBeams;
};
extern cg_least_event_calls_t cg_leastEventCalls;
// ps is the state the shot's spread is seeded from (null: the predicted player state).
void CG_FireWeapon(int localClientNum, const entity_state_t *es, int event, const char *tag, int weapon,
                   const player_state_t *ps = nullptr);
struct cg_tracer_beam_t {
  float nearPoint[3];
  float farPoint[3];
};
extern std::vector<cg_tracer_beam_t> cg_tracerBeams;
