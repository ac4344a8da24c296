#pragma once
// The client game's scripts: the client instance's callbacks, its structs, its client-side
// entity pool and the built-ins the client scripts call.
#include <string>
#include <vector>

#include "cgame/cg_entities.h"
#include "collision/collision_public.h"
#include "script/script_public.h"

constexpr scr_instance_t CG_SCRIPT_INSTANCE = SCRIPTINSTANCE_CLIENT;

// ---- loading and binding ----
// Written by the first loading pass, read back by the second: the handles in load order.
constexpr int CG_SCRIPT_FUNCTION_LIST_SIZE = 128;
struct script_function_list_t {
  int maxSize;
  int count;
  int list[CG_SCRIPT_FUNCTION_LIST_SIZE];
};

// The client scripts' callbacks (code offsets, 0 none), in the load order of both passes.
struct cg_script_callbacks_t {
  int deleteMain;
  int initstructs;
  int createstruct;
  int statechange;
  int maprestart;
  int localclientconnect;
  int localclientdisconnect;
  int entityspawned;
  int playFootstep;
  int playDogstep;
  int soundNotify;
  int levelMain;
};
extern cg_script_callbacks_t cg_scriptCallbacks;

// The notification names the engine sends and compares (client instance, map lifetime).
constexpr int CG_WHEEL_NAMES = 6;
struct cg_script_names_t {
  scr_string_t movedone;
  scr_string_t rotatedone;
  scr_string_t entityshutdown;
  scr_string_t wheels[CG_WHEEL_NAMES];  // front_left, front_right, back_left, back_right, middle_left, middle_right
  scr_string_t enemy;
  scr_string_t weapon_fired;
};
extern cg_script_names_t cg_scriptNames;

// Compiles the script and looks the label up; appends the handle (0 when either is missing) and
// says whether both were found.
bool GScr_LoadScriptAndLabel(script_function_list_t *list, const char *filename, const char *label);
void CScr_LoadScriptList(const char *mapName, script_function_list_t *list);
void CScr_SetScriptsAndLabels(script_function_list_t *list);
void CScr_LoadClientScripts();
void CScr_InitClasses();
void CScr_FreeClassArrays();
// Whether the client scripts are loaded and bound (false in path-connection mode).
bool CG_ClientScriptsLoaded();

// ---- structs ----
void CScr_SpawnStructs();
// The field the key names among the declared fields (0 when none); the value converted to the
// field's type is pushed when there is one.
unsigned int CScr_ParseStructField(const char *key, const char *value);

// ---- calls into the scripts ----
// Runs a callback with the pushed arguments (none when handle is 0) and lets its thread go.
void CG_RunScriptCallback(int handle, int argCount);
// Server command "9": a client system's new state ('!' read as blanks).
void CG_ScriptStateChange(int localClientNum, const char *systemName, const char *stateInfoValue);
// A "sound_" notetrack of an animated client entity: "soundNotify" with the local client, the
// entity and the note.
void CG_ScriptSoundNotify(int localClientNum, int entityNum, const char *note);
// The map restart's script part: threads, root objects, structs, level main, "maprestart".
void CG_ScriptMapRestart(int localClientNum);
// The first time a client entity is added to the scene with its model instance: "entityspawned"
// on it, once until the entity is reset.
void CG_AnnounceScriptEntity(int localClientNum, centity_t *cent);
// After the entities are spawned: structs and the level main (local client 0), then
// "localclientconnect".
void CG_StartLocalClientScripts(int localClientNum);

// ---- the client-side entity pool ----
centity_t *CG_AllocClientSideEntity(int localClientNum);
void CG_FreeClientSideEntity(int entityNum, int localClientNum);
void CG_FreeClientSideEntities(int localClientNum);
// The model index of the name in the client game's model table (case ignored), -1 when none.
int CG_FindModelIndex(const char *name);
// A client-instance script string of the text with "\n" turned into new lines.
scr_string_t CG_NewString(const char *text);
void CG_FreeEntityStringFields(centity_t *cent);
// Stores the block's known keys on the entity; noModel skips the model key.
void CG_ParseSpawnFields(const spawn_var_t *spawnVar, centity_t *cent, bool noModel);
// The occlusion overrides and undertow volumes the last spawn kept.
int CG_OcclusionOverrideCount();
int CG_UndertowVolumeCount();
// How many tag lookups gettagorigin and gettagangles computed (repeats in a frame are cached).
extern int cg_scriptTagComputations;
// The actor animation-state table (least form: no state is named yet).
const char *CG_ActorAnimStateName(int state);
const char *CG_ActorAnimStateCategory(int state);

// ---- built-ins ----
// The 102 functions and 32 methods of the client instance, in table order.
constexpr int CG_SCRIPT_FUNCTION_COUNT = 102;
constexpr int CG_SCRIPT_METHOD_COUNT = 32;
struct cscr_function_def_t {
  const char *name;
  scr_function_t handler;
  int developer;
};
struct cscr_method_def_t {
  const char *name;
  scr_method_t handler;
  int developer;
};
extern const cscr_function_def_t client_script_functions[CG_SCRIPT_FUNCTION_COUNT];
extern const cscr_method_def_t client_script_methods[CG_SCRIPT_METHOD_COUNT];
// Registers the native fields of class "entity" of the client instance.
void CScr_AddEntityFields();
constexpr int CG_SCRIPT_ENTITY_FIELDS = 8;

// General built-ins (cg_script_builtins.cpp).
void CScr_Print();
void CScr_PrintLn();
void CScr_IPrintLnBold();
void CScr_Print3d();
void CScr_Line();
void CScr_Assert();
void CScr_AssertEx();
void CScr_AssertMsg();
void CScr_StructInfo();
void CScr_SpawnStruct();
void CScr_NoOp();
void CScr_ClientHasSnapshot();
void CScr_GetArrayKeys();
void CScr_SplitArgs();
void CScr_GetLocalClientPos();
void CScr_GetLocalClientEyePos();
void CScr_GetLocalClientAngles();
void CScr_RandomInt();
void CScr_RandomFloat();
void CScr_RandomIntRange();
void CScr_RandomFloatRange();
void CScr_Sin();
void CScr_Cos();
void CScr_Tan();
void CScr_ASin();
void CScr_ACos();
void CScr_ATan();
void CScr_Int();
void CScr_Abs();
void CScr_Min();
void CScr_Max();
void CScr_Floor();
void CScr_Ceil();
void CScr_Sqrt();
void CScr_IsDefined();
void CScr_IsString();
void CScr_IsArray();
void CScr_VectorFromLineToPoint();
void CScr_PointOnSegmentNearestToPoint();
void CScr_Distance();
void CScr_Distance2D();
void CScr_DistanceSquared();
void CScr_Length();
void CScr_LengthSquared();
void CScr_Closer();
void CScr_VectorDot();
void CScr_VectorNormalize();
void CScr_VectorToAngles();
void CScr_VectorLerp();
void CScr_AnglesToUp();
void CScr_AnglesToRight();
void CScr_AnglesToForward();
void CScr_CombineAngles();
void CScr_AngleClamp180();
void CScr_AbsAngleClamp180();
void CScr_GetSubStr();
void CScr_GetRealTime();
void CScr_GetDvar();
void CScr_GetDvarInt();
void CScr_GetDvarFloat();
void CScr_SetDvarBool();

// Entity built-ins (cg_script_entity.cpp).
void CScr_SpawnFakeEnt();
void CScr_DeleteFakeEnt();
void CScr_SetFakeEntOrg();
void CScr_Spawn();
void CScr_GetEnt();
void CScr_GetEntNum();
void CScr_GetEntArray();
void CScr_GetLocalPlayers();
void CScr_IsAlive();
void CScrMethod_Print(scr_entref_t entref);
void CScrMethod_Delete(scr_entref_t entref);
void CScrMethod_GetTagOrigin(scr_entref_t entref);
void CScrMethod_GetTagAngles(scr_entref_t entref);
void CScrMethod_GetEntNum(scr_entref_t entref);
void CScrMethod_GetEntityNumber(scr_entref_t entref);
void CScrMethod_IsAlive(scr_entref_t entref);
void CScrMethod_MakeLight(scr_entref_t entref);
void CScrMethod_GetLightColor(scr_entref_t entref);
void CScrMethod_SetLightColor(scr_entref_t entref);
void CScrMethod_GetLightIntensity(scr_entref_t entref);
void CScrMethod_SetLightIntensity(scr_entref_t entref);
void CScrMethod_GetLightRadius(scr_entref_t entref);
void CScrMethod_SetLightRadius(scr_entref_t entref);
void CScrMethod_GetLightFovInner(scr_entref_t entref);
void CScrMethod_GetLightFovOuter(scr_entref_t entref);
void CScrMethod_SetLightFovRange(scr_entref_t entref);
void CScrMethod_GetLightExponent(scr_entref_t entref);
void CScrMethod_SetLightExponent(scr_entref_t entref);
void CScrMethod_GetSpeed(scr_entref_t entref);
void CScrMethod_GetWheelSurface(scr_entref_t entref);
void CScrMethod_Earthquake(scr_entref_t entref);
void CScrMethod_NoOp(scr_entref_t entref);
void CScrMethod_PlaySound(scr_entref_t entref);
void CScrMethod_GetInKillcam(scr_entref_t entref);
void CScrMethod_GetAnimState(scr_entref_t entref);
void CScrMethod_GetAnimStateCategory(scr_entref_t entref);
void CScrMethod_GetVehicleHealth(scr_entref_t entref);
void CScrMethod_GetLeftTreadHealth(scr_entref_t entref);
void CScrMethod_GetRightTreadHealth(scr_entref_t entref);
// The client entity of a slot-taking built-in's parameters: its slot must be 0..511, else a
// script error naming it. Null after the error.
client_side_entity_t *CScr_GetSlotParam(int localClientNum, unsigned int slotParam);
// The local client of a parameter: only local client 0 exists; any other is a script error.
int CScr_GetLocalClientParam(unsigned int index);

// Effect and sound built-ins (cg_script_fx_sound.cpp).
void CScr_LoadFx();
void CScr_PlayFx();
void CScr_PlayFxOnTag();
void CScr_SpawnFx();
void CScr_PlayLoopedFx();
void CScr_DeleteFx();
void CScr_BulletTracer();
void CScr_PlayLoopSound();
void CScr_StopLoopSound();
void CScr_PlaySound();
void CScr_PlayLocalSound();
void CScr_StopLocalSound();
void CScr_SoundPlaying();
void CScr_DeactivateReverb();
void CScr_SetReverb();
void CScr_SetSoundVolume();
void CScr_GetSoundVolume();
void CScr_SetSoundPitch();
void CScr_SetSoundVolumeRate();
void CScr_SetSoundPitchRate();
void CScr_StopSound();
void CScr_SetBusVolume();
void CScr_SetBusFadeTime();
void CScr_GetBusName();
void CScr_GetBusCount();
void CScr_GetPlaybackTime();
void CScr_GetKnownLength();
void CScr_PrecacheRumble();

// The least sound records of the built-ins: a channel per playback handle the scripts started,
// the buses' fade rates and the reverb calls, which tests read.
struct cg_script_channel_t {
  int handle;
  float volume, targetVolume, volumeRate;
  float pitch, targetPitch, pitchRate;
  int startTime;
  int length;  // ms, -1 not known
};
cg_script_channel_t *CG_ScriptFindChannel(int handle);
// Takes a record for a handle a play request returned (none for -1).
void CG_ScriptNoteChannel(int handle, int lengthMs);
constexpr int CG_SCRIPT_MAX_BUSES = 64;
extern float cg_scriptBusFadeRates[CG_SCRIPT_MAX_BUSES];
extern std::vector<std::string> cg_scriptSoundLog;
// Effect spawns of spawnfx, kept as handles of the least effects (1 up), and the kills.
extern std::vector<std::string> cg_scriptFxLog;
// A log line formatted whole: a script's names may be of any length, past va's buffer, which
// overran and dropped the connection.
std::string CG_ScriptLogText(const char *fmt, ...) VK_PRINTF(1, 2);
