// The client game's scripts: the two loading passes that fill the callback slots, the structs of
// the map's entity text, the calls into the scripts and the per-frame tick of the client instance.
#include "cgame/cg_script.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "cgame/cg_frame.h"
#include "cgame/cg_local.h"

// A zero slot means no handler, so clearing this struct is enough to unbind every callback.
cg_script_callbacks_t cg_scriptCallbacks;
cg_script_names_t cg_scriptNames;

namespace {

constexpr scr_instance_t kInst = CG_SCRIPT_INSTANCE;
// The level script's path prefix takes 17 characters, which leaves 46 for the map name and one for
// the terminator.
constexpr int SCRIPT_PATH_SIZE = 64;

// Set once by EnsureInstance and kept across shutdowns, so a reload reuses the same variables and
// interpreter.
bool g_instanceReady;
// True only after a load has run to its end; the entry points below test it before they touch the
// scripts.
bool g_scriptsLoaded;

// One callback to bind: the script file, the label in it, and the member of cg_script_callbacks_t
// that receives the handle.
struct callback_row_t {
  const char *script;
  const char *label;
  int cg_script_callbacks_t::*slot;
};
// The order is the contract between the two passes.
const callback_row_t kCallbackRows[] = {
    {"codescripts/delete", "main", &cg_script_callbacks_t::deleteMain},
    {"codescripts/struct", "initstructs", &cg_script_callbacks_t::initstructs},
    {"codescripts/struct", "createstruct", &cg_script_callbacks_t::createstruct},
    {"clientscripts/mp/_callbacks", "statechange", &cg_script_callbacks_t::statechange},
    {"clientscripts/mp/_callbacks", "maprestart", &cg_script_callbacks_t::maprestart},
    {"clientscripts/mp/_callbacks", "localclientconnect", &cg_script_callbacks_t::localclientconnect},
    {"clientscripts/mp/_callbacks", "localclientdisconnect", &cg_script_callbacks_t::localclientdisconnect},
    {"clientscripts/mp/_callbacks", "entityspawned", &cg_script_callbacks_t::entityspawned},
    {"clientscripts/mp/_footsteps", "playFootstep", &cg_script_callbacks_t::playFootstep},
    {"clientscripts/mp/_dogs", "playDogstep", &cg_script_callbacks_t::playDogstep},
    {"clientscripts/mp/_dogs", "soundNotify", &cg_script_callbacks_t::soundNotify},
};
// Counts the table rows only. The level script is one more entry in the list, so a full pass
// handles 12 entries for these 11 rows.
constexpr int kRequiredRows = static_cast<int>(sizeof(kCallbackRows) / sizeof(kCallbackRows[0]));

// A dvar that is not registered counts as normal play, so scripts load.
bool ConnectPathsOnly() {
  const dvar_t *d = Dvar_FindVar("g_connectpaths");
  return d && d->current.integer == 2;
}

bool UseFastFiles() {
  const dvar_t *d = Dvar_FindVar("useFastFile");
  return d && d->current.enabled;
}

float ParseFloat(const char *text) {
  while (*text == ' ' || *text == '\t') ++text;
  // std::from_chars does not accept a leading plus sign, so "+1.5" has to lose it first.
  if (*text == '+') ++text;
  float value = 0.0f;
  // On text that is no number, or one out of range, from_chars leaves value untouched and the
  // result is 0. Trailing text is ignored: "2.5x" gives 2.5.
  std::from_chars(text, text + strlen(text), value);
  return value;
}

// The instance's variables and interpreter, once per process.
void EnsureInstance() {
  // The string pools are tested apart from g_instanceReady and come first, so they are ready
  // before the variables and the interpreter are set up.
  if (!Scr_StringsInitialised(kInst)) Scr_InitStringPools(kInst);
  if (g_instanceReady) return;
  Scr_InitVariables(kInst);
  Scr_InitInstance(kInst);
  g_instanceReady = true;
}

// The next recorded handle of the second pass.
int TakeEntry(script_function_list_t *list) {
  // In the second pass maxSize is the number of entries the first pass wrote, so this stops a read
  // beyond the recorded handles.
  if (list->count >= list->maxSize) Com_Error(ERR_DROP, "CODE ERROR: CScr_SetScriptAndLabel: functions->maxSize exceeded");
  return list->list[list->count++];
}

// Binds one required callback. The first pass only logs a missing script or label and records 0;
// here that 0 ends the load with an error.
void CScr_SetScriptAndLabel(script_function_list_t *list, const callback_row_t &row) {
  const int handle = TakeEntry(list);
  if (!handle)
    Com_Error(ERR_DROP,
              "\x15"
              "Could not find label '%s' in script '%s'",
              row.label, row.script);
  // row.slot binds before the member-pointer operator, so this writes the member of
  // cg_scriptCallbacks that the row selects.
  cg_scriptCallbacks.*row.slot = handle;
}

// Unlike the table's rows, a level script may be absent: a 0 is stored as it is and running it
// later does nothing.
void CScr_SetLevelScript(script_function_list_t *list) { cg_scriptCallbacks.levelMain = TakeEntry(list); }

// The length passed includes the terminator. The names belong to the map user, which
// FreeLoadedScripts releases as a group, so they must be interned again on each load.
scr_string_t InternName(const char *name) {
  return Scr_InternStringOfSize(kInst, name, SCR_STRING_USER_MAP, static_cast<unsigned int>(strlen(name) + 1));
}

// A struct from "createstruct" with the block's declared keys.
void CScr_SpawnStruct(const spawn_var_t *spawnVar) {
  // Runs "createstruct" at once and leaves its return value on top of the script stack. This
  // file-local overload is separate from the built-in of the same name that takes no parameters.
  Scr_ExecThreadForResult(kInst, static_cast<uint32_t>(cg_scriptCallbacks.createstruct));
  // Copied by value because the stack slot is given up by Scr_ReleaseParams before the object is
  // used.
  const scr_value_t result = *Scr_StackTop(kInst);
  if (result.type == SCR_TYPE_OBJECT) {
    const unsigned int object = result.u.pointerValue;
    // Our own reference comes before the release, which could otherwise drop the last one and free
    // the struct while its fields are still being filled.
    Scr_AddRefToObject(kInst, object);
    Scr_ReleaseParams(kInst);
    for (int i = 0; i < spawnVar->numSpawnVars; ++i) {
      // Returns 0 and pushes nothing for an undeclared key, so the stack stays balanced when the
      // key is skipped.
      const unsigned int field = CScr_ParseStructField(spawnVar->spawnVars[i][0], spawnVar->spawnVars[i][1]);
      // The pushed value moves into the field.
      if (field) Scr_SetObjectField(object, field, kInst);
    }
    Scr_RemoveRefToObject(kInst, object);
    return;
  }
  // A result that is no object is discarded, and the block's keys with it.
  Scr_ReleaseParams(kInst);
}

bool HasKey(const spawn_var_t *spawnVar, const char *key) {
  for (int i = 0; i < spawnVar->numSpawnVars; ++i)
    if (!strcmp(spawnVar->spawnVars[i][0], key)) return true;
  return false;
}

// Path nodes become structs only when they carry this key; the others are skipped. The key match
// is case-sensitive.
void CScr_SpawnPathNodeStruct(const spawn_var_t *spawnVar) {
  if (HasKey(spawnVar, "script_noteworthy")) CScr_SpawnStruct(spawnVar);
}

void SpawnLightStruct(spawn_var_t *spawnVar) {
  const char *text;
  G_GetSpawnVarString(spawnVar, "spawnflags", "0", &text);
  // Tests one bit of the flags: 17 has it and the light is skipped, 15 does not and the light goes
  // on.
  if (atoi(text) & 0x10) return;
  // An unregistered dvar counts as on; only one that exists and is disabled stops the structs.
  const dvar_t *lights = Dvar_FindVar("g_client_side_lights");
  if (lights && !lights->current.enabled) return;
  // "pl#" names the primary light the struct stands for: the scripts know it as "pl".
  for (int i = 0; i < spawnVar->numSpawnVars; ++i)
    if (!I_stricmp(spawnVar->spawnVars[i][0], "pl#")) const_cast<char *>(spawnVar->spawnVars[i][0])[2] = 0;
  CScr_SpawnStruct(spawnVar);
}

// Expects exactly argCount values already pushed. Either path consumes them, so callers need no
// cleanup when a callback is unbound.
void PushArgsAndRun(int handle, int argCount) {
  if (!handle) {
    // Nothing runs: the pushed arguments are dropped.
    for (int i = 0; i < argCount; ++i) Scr_PopValue(kInst);
    return;
  }
  // Scr_ExecThread hands back a thread reference that is released at once, since nobody here waits
  // on the thread.
  Scr_FreeThread(kInst, Scr_ExecThread(kInst, static_cast<uint32_t>(handle), argCount));
}

}  // namespace

// ---- loading ----

bool GScr_LoadScriptAndLabel(script_function_list_t *list, const char *filename, const char *label) {
  if (list->count >= list->maxSize) {
    Com_PrintError(CON_CHANNEL_SERVER, "CODE ERROR: GScr_LoadScriptAndLabel: functions->maxSize exceeded\n");
    return false;
  }
  if (!Scr_LoadScript(filename, kInst)) {
    // A failed load still takes its place in the list. Without this 0 the second pass would bind
    // every later handle to the wrong slot.
    list->list[list->count++] = 0;
    Com_Printf(CON_CHANNEL_SERVER, "Could not find script '%s'\n", filename);
    return false;
  }
  const int handle = Scr_GetFunctionHandle(filename, kInst, label);
  list->list[list->count++] = handle;
  if (!handle) Com_Printf(CON_CHANNEL_SERVER, "Could not find label '%s' in script '%s'\n", label, filename);
  return handle != 0;
}

// Sets up the arrays of each class, then the native entity fields, then the fields declared in the
// "radiant" lists, read from a fast file or from a folder.
void CScr_InitClasses() {
  for (int classnum = 0; classnum < CLASS_NUM_COUNT; ++classnum) Scr_InitClassArrays(kInst, classnum);
  CScr_AddEntityFields();
  if (UseFastFiles()) Scr_LoadFieldFile(kInst, "radiant", "txt");
  else Scr_LoadFieldFolder(kInst, "radiant", "txt");
}

// Releases what CScr_InitClasses set up. Without an instance there are no class arrays to look at.
void CScr_FreeClassArrays() {
  if (!g_instanceReady) return;
  for (int classnum = 0; classnum < CLASS_NUM_COUNT; ++classnum) {
    const unsigned int fieldMap = Scr_GetClassFieldMap(kInst, classnum);
    const unsigned int entityArray = Scr_GetClassEntityArray(kInst, classnum);
    // Either id can be 0 for a class, and then there is no reference to give back. Both are read
    // and released before the reset below.
    if (fieldMap) Scr_RemoveRefToObject(kInst, fieldMap);
    if (entityArray) Scr_RemoveRefToObject(kInst, entityArray);
  }
  Scr_ResetClassArrays(kInst);
}

// First pass: loads every script and records the handles in table order, the level's "main" last.
// CScr_SetScriptsAndLabels must take them in this same order.
void CScr_LoadScriptList(const char *mapName, script_function_list_t *list) {
  Scr_BeginLoadScripts(kInst);
  for (const callback_row_t &row : kCallbackRows) GScr_LoadScriptAndLabel(list, row.script, row.label);
  char levelScript[SCRIPT_PATH_SIZE];
  snprintf(levelScript, sizeof(levelScript), "%s%s", "clientscripts/mp/", mapName);
  GScr_LoadScriptAndLabel(list, levelScript, "main");
  CScr_InitClasses();
}

void CScr_SetScriptsAndLabels(script_function_list_t *list) {
  cg_script_names_t &n = cg_scriptNames;
  n.movedone = InternName("movedone");
  n.rotatedone = InternName("rotatedone");
  n.entityshutdown = InternName("entityshutdown");
  static const char *const kWheels[CG_WHEEL_NAMES] = {"front_left",  "front_right", "back_left",
                                                      "back_right",  "middle_left", "middle_right"};
  // The position in kWheels is the index in the wheels array, so reordering the names changes
  // which wheel each one stands for.
  for (int i = 0; i < CG_WHEEL_NAMES; ++i) n.wheels[i] = InternName(kWheels[i]);
  n.enemy = InternName("enemy");
  n.weapon_fired = InternName("weapon_fired");
  for (int i = 0; i < kRequiredRows; ++i) CScr_SetScriptAndLabel(list, kCallbackRows[i]);
  // Must follow the rows, because the level handle was recorded last.
  CScr_SetLevelScript(list);
}

void CScr_LoadClientScripts() {
  auto list = std::make_unique<script_function_list_t>();
  list->maxSize = CG_SCRIPT_FUNCTION_LIST_SIZE;
  list->count = 0;
  const dvar_t *mapname = Dvar_FindVar("mapname");
  cg_scriptCallbacks = cg_script_callbacks_t{};
  // The pass is closed however the loading ends.
  struct PassGuard {
    ~PassGuard() {
      Scr_EndLoadScripts(kInst);
      if (Scr_AnimTreesOpen(kInst)) Scr_EndLoadAnimTrees(kInst);
    }
  } guard;
  CScr_LoadScriptList(mapname ? mapname->current.string : "", list.get());
  // Turns the list from writing to reading: the 12 recorded entries become the limit and the
  // cursor returns to the start.
  list->maxSize = list->count;
  list->count = 0;
  CScr_SetScriptsAndLabels(list.get());
  // Catches a second pass that takes fewer entries than the first recorded; taking more already
  // fails in TakeEntry.
  if (list->count != list->maxSize) Com_Error(ERR_DROP, "Script function count mismatch");
}

bool CG_ClientScriptsLoaded() { return g_scriptsLoaded; }

namespace {
void FreeLoadedScripts();
}  // namespace

void CG_InitLocalClientScripts(int localClientNum) {
  // The script instance is shared by all local clients, so only client 0 loads it.
  if (localClientNum != 0) return;
  EnsureInstance();
  // A new game state can start the client game again without a shutdown in between.
  if (g_scriptsLoaded) FreeLoadedScripts();
  // Done before the early returns below, so a start without scripts leaves no old handles behind.
  cg_scriptCallbacks = cg_script_callbacks_t{};
  // Connecting paths runs no scripts: the client's would only fail their binding.
  if (ConnectPathsOnly()) {
    Com_Printf(CON_CHANNEL_CLIENT, "Client scripts are not loaded while g_connectpaths is 2\n");
    return;
  }
  const dvar_t *using_ = Dvar_FindVar("cg_usingClientScripts");
  if (using_ && !using_->current.enabled) {
    Com_Printf(CON_CHANNEL_CLIENT, "Client scripts are switched off (cg_usingClientScripts)\n");
    return;
  }
  if (!Scr_GetLevelObject(kInst)) Scr_AllocRootObjects(kInst);
  // The destructor lowers the map-start flag on every way out of this scope, including an
  // exception.
  struct MapStartGuard {
    MapStartGuard() { Scr_SetMapStart(kInst, true); }
    ~MapStartGuard() { Scr_SetMapStart(kInst, false); }
  } mapStart;
  CScr_LoadClientScripts();
  // Reached only when loading returned normally; after an error the flag stays false and the entry
  // points stay idle.
  g_scriptsLoaded = true;
}

void CG_StartLocalClientScripts(int localClientNum) {
  if (!g_scriptsLoaded) return;
  if (localClientNum == 0) {
    // The structs come first so that the level's main finds them when it starts.
    CScr_SpawnStructs();
    CG_RunScriptCallback(cg_scriptCallbacks.levelMain, 0);
  }
  Scr_PushInt(kInst, localClientNum);
  CG_RunScriptCallback(cg_scriptCallbacks.localclientconnect, 1);
}

namespace {
// What the scripts hold until the next load: threads, class arrays, compiled scripts, map strings.
void FreeLoadedScripts() {
  // Threads go before the class arrays and compiled scripts they may still refer to.
  Scr_FreeAllThreads(kInst, false);
  CScr_FreeClassArrays();
  Scr_FreeScripts(kInst);
  Scr_ReleaseUserStrings(kInst, SCR_STRING_USER_MAP);
  Scr_FreeRemovedEntities(kInst);
  cg_scriptCallbacks = cg_script_callbacks_t{};
  cg_scriptNames = cg_script_names_t{};
  g_scriptsLoaded = false;
}
}  // namespace

void CG_ShutdownLocalClientScripts(int localClientNum) {
  cg_leastCounts.scriptThreads = 0;
  if (!g_scriptsLoaded) return;
  // The disconnect callback has to run while the scripts are still loaded.
  Scr_PushInt(kInst, localClientNum);
  CG_RunScriptCallback(cg_scriptCallbacks.localclientdisconnect, 1);
  // Client 0 unloads for everyone. Another client shut down after it returns early and gets no
  // callback, so client 0 belongs last.
  if (localClientNum == 0) FreeLoadedScripts();
}

// ---- structs ----

unsigned int CScr_ParseStructField(const char *key, const char *value) {
  // Filled by Scr_FindField with the declared type, which decides how the text is converted below.
  int type = 0;
  const unsigned int field = Scr_FindField(kInst, key, &type);
  if (!field) return 0;
  switch (type) {
    case SCR_TYPE_STRING:
      Scr_PushString(kInst, value);
      break;
    case SCR_TYPE_VECTOR: {
      // Starts at zero so that the vector has defined contents before the parse.
      float v[3] = {0.0f, 0.0f, 0.0f};
      Com_ParseVec3(value, v);
      Scr_PushVector(kInst, v);
      break;
    }
    case SCR_TYPE_FLOAT:
      Scr_PushFloat(kInst, ParseFloat(value));
      break;
    case SCR_TYPE_INT:
      Scr_PushInt(kInst, atoi(value));
      break;
    default:
      // A field list names only the four types; anything else holds the text.
      Scr_PushString(kInst, value);
      break;
  }
  return field;
}

void CScr_SpawnStructs() {
  // Both callbacks are needed: initstructs prepares the script's side and createstruct is run for
  // each block.
  if (!cg_scriptCallbacks.initstructs || !cg_scriptCallbacks.createstruct) return;
  CG_RunScriptCallback(cg_scriptCallbacks.initstructs, 0);
  if (!cm.mapEnts || !cm.mapEnts->entityString) return;
  spawnVarParsePosition.start = cm.mapEnts->entityString;
  spawnVarParsePosition.current = cm.mapEnts->entityString;
  auto spawnVar = std::make_unique<spawn_var_t>();
  while (G_ParseSpawnVars(spawnVar.get())) {
    const char *classname;
    G_GetSpawnVarString(spawnVar.get(), "classname", "", &classname);
    if (!I_stricmp(classname, "script_struct")) {
      CScr_SpawnStruct(spawnVar.get());
    } else if (!I_stricmp(classname, "node_pathnode")) {
      CScr_SpawnPathNodeStruct(spawnVar.get());
    } else if (!I_stricmp(classname, "script_origin")) {
      const char *label;
      G_GetSpawnVarString(spawnVar.get(), "script_label", "", &label);
      if (!strcmp(label, "random"))
        Com_Printf(CON_CHANNEL_DONT_FILTER,
                   "*** Sound random warning : script_origin needs to be replaced with a script_struct\n");
      else if (!strcmp(label, "looper"))
        Com_Printf(CON_CHANNEL_DONT_FILTER,
                   "*** Sound looper warning : script_origin needs to be replaced with a script_struct\n");
    } else if (!I_stricmp(classname, "light")) {
      SpawnLightStruct(spawnVar.get());
    }
  }
  // Rewinds the shared parse position so that a later reader of the entity text starts at its
  // beginning.
  spawnVarParsePosition.current = spawnVarParsePosition.start;
}

// ---- calls into the scripts ----

void CG_RunScriptCallback(int handle, int argCount) { PushArgsAndRun(handle, argCount); }

void CG_ScriptStateChange(int localClientNum, const char *systemName, const char *stateInfoValue) {
  if (!g_scriptsLoaded || !cg_scriptCallbacks.statechange || !Scr_GetLevelObject(kInst)) return;
  // A private copy, because the caller's text is const and the blanks are written in place. Text
  // beyond 1023 characters is cut.
  char state[1024];
  I_strncpyz(state, stateInfoValue, sizeof(state));
  for (char *c = state; *c; ++c)
    if (*c == '!') *c = ' ';
  // Pushed last first: the script declares (local client, system, state).
  Scr_PushString(kInst, state);
  Scr_PushString(kInst, systemName);
  Scr_PushInt(kInst, localClientNum);
  CG_RunScriptCallback(cg_scriptCallbacks.statechange, 3);
}

// Restarts without recompiling: the code handles in cg_scriptCallbacks are kept, while threads and
// root objects are made anew.
void CG_ScriptMapRestart(int localClientNum) {
  if (localClientNum != 0 || !g_scriptsLoaded) return;
  Scr_FreeAllThreads(kInst, false);
  Scr_AllocRootObjects(kInst);
  {
    struct MapStartGuard {
      MapStartGuard() { Scr_SetMapStart(kInst, true); }
      ~MapStartGuard() { Scr_SetMapStart(kInst, false); }
    } mapStart;
    CScr_SpawnStructs();
    CG_RunScriptCallback(cg_scriptCallbacks.levelMain, 0);
  }
  // Runs after the inner scope has closed, so "maprestart" starts with the map-start flag already
  // lowered.
  CG_RunScriptCallback(cg_scriptCallbacks.maprestart, 0);
}

void CG_RunClientScriptFrame(int localClientNum) {
  CG_TraceFrameStep("client scripts");
  // Counts each call, even those for other clients or without scripts that return on the next
  // line.
  ++cg_leastCounts.scriptThreads;
  // One run per frame serves all local clients; running it for each would advance the threads
  // several times.
  if (localClientNum != 0 || !g_scriptsLoaded) return;
  Scr_RunFrameThreads(kInst);
}

void CG_NotifyScriptEntity(int localClientNum, int entityNum, const char *notify) {
  ++cg_leastCounts.scriptNotifies;
  if (!g_scriptsLoaded || !Scr_GetLevelObject(kInst)) return;
  const scr_string_t name = Scr_FindString(notify, kInst);
  // A name no script ever used is waited on by nobody.
  if (!name) return;
  // Each local client has its own range of entity keys: client 0 uses the plain number and client
  // 1 the number plus one stride.
  Scr_NotifyEntityNum(kInst, entityNum + static_cast<int>(SCR_CLIENT_ENTITY_KEY_STRIDE) * localClientNum,
                      CLASS_NUM_ENTITY, name, 0);
}

void CG_AnnounceScriptEntity(int localClientNum, centity_t *cent) {
  if (cent->flags & CENT_SCRIPT_ENTITY) return;
  // Marked before the checks below, so an entity first seen while no callback is bound is not
  // announced later unless the flag is cleared.
  cent->flags |= CENT_SCRIPT_ENTITY;
  if (!g_scriptsLoaded || !cg_scriptCallbacks.entityspawned || !Scr_GetLevelObject(kInst)) return;
  Scr_PushInt(kInst, localClientNum);
  // The callback runs on the entity itself, with the local client as its one argument.
  Scr_FreeThread(kInst, Scr_ExecEntThread(kInst, cent->nextState.number, static_cast<uint32_t>(cg_scriptCallbacks.entityspawned),
                                         1, localClientNum));
}

void CG_ScriptSoundNotify(int localClientNum, int entityNum, const char *note) {
  if (!g_scriptsLoaded || !cg_scriptCallbacks.soundNotify || !Scr_GetLevelObject(kInst)) return;
  // Pushed last first: the script declares (local client, entity, note).
  Scr_PushString(kInst, note);
  // Scripts take an entity as an object, so the number is turned into the object id for this local
  // client first.
  Scr_PushObject(kInst, Scr_GetEntityObjectId(entityNum, kInst, CLASS_NUM_ENTITY, localClientNum));
  Scr_PushInt(kInst, localClientNum);
  CG_RunScriptCallback(cg_scriptCallbacks.soundNotify, 3);
}
