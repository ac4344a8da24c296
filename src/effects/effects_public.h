#pragma once
// Effects.
#include <string>
#include <vector>

#include "universal/universal_public.h"

// Clears the table of loaded effect definitions (used without fast files after an error).
void FX_ClearLoadedEffectTable();
void FX_KillEffectsForRestart(int time);
void FX_RestartMarkedEffects();

// ---- the effect work the renderer's worker commands run ----
struct fx_system_t;
// Updates every active effect not yet updated this frame: the independent ones (1) or the rest (0).
void FX_UpdateEffects(fx_system_t *system, int independent);
// Copies the effects camera into the camera effects are drawn with.
void FX_CopyCameraForDraw(fx_system_t *system);
// The spot-light update, the draw-list preparation, and the vertex generation of effects and marks.
void FX_UpdateSpotLight(fx_system_t *system);
void FX_PrepareDrawLists(fx_system_t *system);
// The 76-byte record of the effect-vertex command, carrying the flag byte and the float.
constexpr int FX_VERTS_CMD_BYTES = 76;
void FX_BuildVertsCmd(fx_system_t *system, unsigned char flag, float value, void *record);
void FX_GenerateVerts(const void *record);
void FX_GenerateMarkVerts(const void *record);

// The least form's record of the calls above, in order (names only; calls past its size are
// counted, not kept).
constexpr int FX_LEAST_MAX_CALLS = 64;
struct fx_least_calls_t {
  int count;
  const char *names[FX_LEAST_MAX_CALLS];
};
const fx_least_calls_t &FX_LeastCalls();
void FX_LeastClearCalls();

struct fx_t;
// The effect definition of a name, registered once: the zone's effect asset with fast files; without
// them the effect files are not read yet (least form) and no effect is registered.
fx_t *FX_Register(const char *name);

// ---- playing effects ----
struct fx_t;
// The effect definition of a name: the effect asset with fast files, else the effect file loaded
// once; null when there is none.
const fx_t *FX_RegisterEffect(const char *name);
// Spawns an effect at an origin with a 3x3 axis at a start time, fire and forget.
void FX_PlayOrientedEffect(int localClientNum, const fx_t *def, int time, const float *origin, const float (*axis)[3]);

// The least form's record of played effects and its refused names, until effects are drawn.
struct fx_least_play_t {
  const fx_t *def;
  int time;
  float origin[3];
  float axis[3][3];
  int boltEntity;  // bolted plays: the entity and bone (511 the entity itself); else 0
  int boltBone;
};
constexpr int FX_LEAST_MAX_PLAYS = 4096;
struct fx_least_log_t {
  int count;  // plays past the log's size are counted, not kept
  fx_least_play_t plays[FX_LEAST_MAX_PLAYS];
};
extern fx_least_log_t fx_leastLog;
// Effect files are not read yet: without fast files, every name but the refused ones gets a
// definition of its own (a name refused here gets none).
void FX_LeastRefuseEffect(const char *name);
// Refuses no name again.
void FX_LeastAcceptAllEffects();
// Spawns an effect bolted to a bone of an entity's model (511: the entity itself), fire and forget.
void FX_PlayBoltedEffect(int localClientNum, const fx_t *def, int time, int entityNum, int boneIndex);
// Kills every live instance of a definition (least form: the kills are recorded).
void FX_KillEffectDef(int localClientNum, const fx_t *def);
constexpr int FX_LEAST_MAX_KILLS = 256;
struct fx_least_kills_t {
  int count;
  const fx_t *defs[FX_LEAST_MAX_KILLS];
};
extern fx_least_kills_t fx_leastKills;

// The frame's beams and laser lights, 96 of each; further ones are dropped. The client game fills
// them, the effects draw them (least form: kept for the tests until effects are drawn).
struct fx_beam_t {
  float begin[3];
  float end[3];
  uint32_t beginColor;
  uint32_t endColor;
  float beginWidth;
  float endWidth;
  int material;  // a material handle of the renderer
  int segmentCount;
  float wiggleDist;
};
struct fx_laser_light_t {
  float begin[3];
  float end[3];
  float radius;
  uint32_t color;
  int material;  // a material handle of the renderer
};
constexpr int FX_MAX_BEAMS = 96;
constexpr int FX_MAX_LASER_LIGHTS = 96;
constexpr int FX_LEAST_LOCAL_CLIENTS = 1;
struct fx_least_lists_t {
  int beamCount;
  fx_beam_t beams[FX_MAX_BEAMS];
  int laserLightCount;
  fx_laser_light_t laserLights[FX_MAX_LASER_LIGHTS];
};
extern fx_least_lists_t fx_leastLists[FX_LEAST_LOCAL_CLIENTS];
void FX_AddBeam(int localClientNum, const fx_beam_t *beam);
void FX_AddLaserLight(int localClientNum, const fx_laser_light_t *light);
void FX_ClearBeamLists(int localClientNum);
// The name an effect definition was registered under.
const char *FX_GetEffectName(const fx_t *def);

// ---- the effects system's frame clock and camera ----
// The client game sets the clock each frame, rewinds it when time goes back, places the camera and
// queues the frame's worker commands (least form: kept as a call log of texts, which tests read).
void FX_SetTime(int localClientNum, int time);
void FX_RewindTo(int localClientNum, int time);
void FX_ResetTime(int localClientNum, int time);
void FX_SetCamera(int localClientNum, const float *origin, const float (*axis)[3], float zfar);
void FX_QueueWorkerCommand(int localClientNum, int type);
// Advances the impact marks' frame counter (wrapping from the largest int to 1).
void FX_AdvanceMarkFrame();
int FX_MarkFrameCount();
void FX_SetFrameCallLog(std::vector<std::string> *log);

// ---- the per-frame sprite list ----
// A camera-facing sprite: material, world position, colour, radius, the smallest screen radius and
// flags (FX_SPRITE_SCREEN_SIZE: the radius is a constant screen size). The list holds at most
// FX_MAX_SPRITES a frame; further sprites are dropped (least form: the list is only recorded, the
// client game empties it each frame).
struct material_t;
constexpr int FX_MAX_SPRITES = 3296;
constexpr int FX_SPRITE_SCREEN_SIZE = 3;
struct fx_sprite_t {
  material_t *material;
  float pos[3];
  float color[4];
  float radius;
  float minScreenRadius;
  int flags;
};
void FX_SpriteAdd(const fx_sprite_t *sprite);
void FX_SpriteBegin();
int FX_SpriteCount();
const fx_sprite_t *FX_Sprites();

// ---- the least form's effects camera and impact marks ----
// The camera the last FX_SetCamera placed (origin and axis: forward, left, up).
struct fx_least_camera_t {
  float origin[3];
  float axis[3][3];
  bool set;
};
fx_least_camera_t FX_LeastCamera();
// An impact mark laid at a hit point: the mark's material, origin, axis (axis[0] the direction
// the mark faces), radius and colour (red, green, blue, alpha). The least form keeps the newest
// FX_LEAST_MAX_MARKS, which the renderer's mark pass lays every frame.
constexpr int FX_LEAST_MAX_MARKS = 64;
struct fx_least_mark_t {
  material_t *material;
  float origin[3];
  float axis[3][3];
  float radius;
  unsigned char color[4];
  // The material of the mark's pass over static and animated models (null: the world alone) and
  // the entity whose model it marks (-1 none).
  material_t *modelMaterial;
  int markEntity = -1;
};
void FX_ImpactMark(const fx_least_mark_t *mark);
int FX_LeastMarkCount();
const fx_least_mark_t *FX_LeastMarks();
void FX_LeastClearMarks();

// ---- effect instances kept by handle ----
// A live effect instance is named by a handle (0 none). The least form keeps the handles and a log
// of the spawns, retriggers and kills until effects are drawn.
using fx_effect_handle_t = int;
constexpr int FX_NONE = -1;  // no bolt entity, bone, owner or mark entity
fx_effect_handle_t FX_SpawnEffect(int localClientNum, const fx_t *def, int startTime, const float *origin,
                                  const float (*axis)[3], int boltEntity, int boltBone, int ownerEntity,
                                  int markEntity);
bool FX_IsEffectHandleValid(int localClientNum, fx_effect_handle_t handle);
void FX_RetriggerEffect(int localClientNum, fx_effect_handle_t handle, int time);
void FX_KillEffect(int localClientNum, fx_effect_handle_t handle);
struct fx_least_instance_call_t {
  char kind;  // 's' spawn, 'r' retrigger, 'k' kill
  fx_effect_handle_t handle;
  int time;
  const fx_t *def;
};
const std::vector<fx_least_instance_call_t> &FX_LeastInstanceCalls();
// Forgets the log and every live instance.
void FX_LeastResetInstances();
// The instance ends by itself: its handle turns stale.
void FX_LeastExpireEffect(fx_effect_handle_t handle);

// ---- the effects system of a local client ----
// Starts a local client's effects system for a level: its settings are registered and the system
// names its local client (least form: no pools yet). The renderer's effects worker commands carry
// the system a local client's frame hands them.
constexpr int FX_MAX_LOCAL_CLIENTS = 1;
void FX_RegisterDvars();
void FX_InitSystem(int localClientNum);
// The system of a local client (null for a number out of range) and the local client it serves.
fx_system_t *FX_GetSystem(int localClientNum);
int FX_SystemLocalClient(const fx_system_t *system);
