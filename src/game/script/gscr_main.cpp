// The game's scripts: what a map start compiles, in one load pass of the server instance, and the
// handles of the labels the game starts later.
#include <cstdio>
#include <cstring>

#include "game/ai/game_ai_public.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "script/script_public.h"
#include "universal/universal_public.h"

// Filled by GScr_LoadScripts at a map start. A handle of 0 means that its label was not loaded.
scr_data_t g_scrData;

namespace {

constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;
// The file names are formatted into buffers of this size.
constexpr int SCRIPT_PATH_SIZE = 64;

// True just for the value 2; a dvar that does not exist counts as off. In this mode
// GScr_LoadScriptAndLabel loads nothing and returns 0.
bool ConnectPathsOnly() {
  const dvar_t *d = Dvar_FindVar("g_connectpaths");
  return d && d->current.integer == 2;
}

bool ReflectionProbesBeingMade() {
  const dvar_t *d = Dvar_FindVar("r_reflectionProbeGenerate");
  return d && d->current.enabled;
}

// Does not return, so callers need no path for continuing after it.
[[noreturn]] void MissingScript(const char *filename) {
  Com_Error(ERR_DROP,
            "\x15"
            "Could not find script '%s'",
            filename);
}

// Formats a script path; a path too long for its buffer names no file (it is never cut into the
// name of another), so it is reported whole as missing when required, else gives false.
bool FormatScriptPath(char (&out)[SCRIPT_PATH_SIZE], const char *format, const char *name, bool required) {
  // snprintf returns the full length the text needs, without the terminator, so 63 fits and 64
  // would be cut. "maps/mp/gametypes/" takes 18, which leaves 45 characters for the name.
  const int length = snprintf(out, sizeof(out), format, name);
  if (length >= 0 && length < SCRIPT_PATH_SIZE) return true;
  if (required) MissingScript(va(format, name));
  return false;
}

// Paired by index with the handles array in GScr_LoadGameTypeScript: both lists must keep the same
// order and length, or a callback would get another label's handle.
const char *const kCallbackLabels[] = {
    "CodeCallback_StartGameType",   "CodeCallback_PlayerConnect", "CodeCallback_PlayerDisconnect",
    "CodeCallback_PlayerDamage",    "CodeCallback_PlayerKilled",  "CodeCallback_ActorDamage",
    "CodeCallback_ActorKilled",     "CodeCallback_VehicleDamage", "CodeCallback_VehicleRadiusDamage",
    "CodeCallback_PlayerLastStand",
};

}  // namespace

// With errorFlag set, a missing script or label ends in a drop error; without it both give 0.
int GScr_LoadScriptAndLabel(scr_instance_t inst, const char *filename, const char *label, int errorFlag) {
  if (ConnectPathsOnly()) return 0;
  if (!Scr_LoadScript(filename, inst)) {
    if (errorFlag) MissingScript(filename);
    return 0;
  }
  const int handle = Scr_GetFunctionHandle(filename, inst, label);
  if (!handle && errorFlag)
    Com_Error(ERR_DROP,
              "\x15"
              "Could not find label '%s' in script '%s'",
              label, filename);
  return handle;
}

void GScr_LoadAnimScript(scr_anim_script_t *entry, const char *name) {
  char path[SCRIPT_PATH_SIZE];
  // When only paths are being connected, a name that is too long is not an error, because no
  // script would be loaded anyway.
  const bool fits = FormatScriptPath(path, "maps/mp/animscripts/%s", name, !ConnectPathsOnly());
  // The name is interned whether or not a handle follows, so the entry has a name even when func
  // is 0.
  entry->name = Scr_InternString(name, kInst, 1);
  entry->func = fits ? GScr_LoadScriptAndLabel(kInst, path, "main", 1) : 0;
}

void GScr_LoadDogAnimScripts() {
  scr_dog_scripts_t &dogs = g_scrData.dogScripts;
  GScr_LoadAnimScript(&dogs.combat, "dog_combat");
  GScr_LoadAnimScript(&dogs.death, "dog_death");
  GScr_LoadAnimScript(&dogs.init, "dog_init");
  GScr_LoadAnimScript(&dogs.pain, "dog_pain");
  GScr_LoadAnimScript(&dogs.move, "dog_move");
  GScr_LoadAnimScript(&dogs.stop, "dog_stop");
  GScr_LoadAnimScript(&dogs.flashed, "dog_flashed");
  // Passed on after all seven entries are filled. The pointer refers to the global g_scrData, so
  // it stays valid after this function returns.
  Actor_SetDogScripts(&dogs);
}

void GScr_LoadGameTypeScript() {
  scr_gametype_data_t &gt = g_scrData.gametype;
  const dvar_t *gametype = Dvar_FindVar("g_gametype");
  char path[SCRIPT_PATH_SIZE];
  if (FormatScriptPath(path, "maps/mp/gametypes/%s", gametype ? gametype->current.string : "", !ConnectPathsOnly()))
    gt.main = GScr_LoadScriptAndLabel(kInst, path, "main", 1);
  else gt.main = 0;
  int *const handles[] = {&gt.startupgametype,     &gt.playerconnect,  &gt.playerdisconnect, &gt.playerdamage,
                          &gt.playerkilled,        &gt.actordamage,    &gt.actorkilled,      &gt.vehicledamage,
                          &gt.vehicleradiusdamage, &gt.playerlaststand};
  // The callbacks share one script, which is requested again for each label; a missing label is an
  // error here.
  for (size_t i = 0; i < sizeof(handles) / sizeof(handles[0]); ++i)
    *handles[i] = GScr_LoadScriptAndLabel(kInst, "maps/mp/gametypes/_callbacksetup", kCallbackLabels[i], 1);
}

void GScr_LoadLevelScript() {
  const dvar_t *mapname = Dvar_RegisterString("mapname", "", DVAR_SERVERINFO | DVAR_ROM, "The current map name");
  char path[SCRIPT_PATH_SIZE];
  // Cleared first, so a path that does not fit leaves no handle from an earlier map. The level
  // script is optional: neither a long path nor a missing script or label raises an error.
  g_scrData.levelscript = 0;
  if (FormatScriptPath(path, "maps/mp/%s", mapname->current.string, false))
    g_scrData.levelscript = GScr_LoadScriptAndLabel(kInst, path, "main", 0);
}

void GScr_LoadFields() {
  // The arrays of all classes are set up before the calls below add fields to them.
  for (int classnum = 0; classnum < CLASS_NUM_COUNT; ++classnum) Scr_InitClassArrays(kInst, classnum);
  GScr_AddEntityFields();
  GHud_AddFields();
  Path_AddFields();
  const dvar_t *useFastFile = Dvar_FindVar("useFastFile");
  // The same "radiant" field definitions come from a single file or a folder, depending on
  // useFastFile; without that dvar the folder is read.
  if (useFastFile && useFastFile->current.enabled) Scr_LoadFieldFile(kInst, "radiant", "txt");
  else Scr_LoadFieldFolder(kInst, "radiant", "txt");
}

void GScr_LoadScripts() {
  // Comes before the guard is created, so the matching end call runs just for a pass that has
  // begun.
  Scr_BeginLoadScripts(kInst);
  // The pass is closed however the loading ends.
  struct PassGuard {
    ~PassGuard() { Scr_EndLoadScripts(kInst); }
  } guard;
  // These three are loaded with the error flag set, so a missing script or label stops the map
  // start here.
  g_scrData.deleteHandle = GScr_LoadScriptAndLabel(kInst, "codescripts/delete", "main", 1);
  g_scrData.initstructs = GScr_LoadScriptAndLabel(kInst, "codescripts/struct", "initstructs", 1);
  g_scrData.createstruct = GScr_LoadScriptAndLabel(kInst, "codescripts/struct", "createstruct", 1);
  GScr_LoadDogAnimScripts();
  // Traverse scripts are left out both when connecting paths and when making reflection probes;
  // the probes alone do not stop the other scripts from loading.
  if (!ConnectPathsOnly() && !ReflectionProbesBeingMade()) Path_LoadTraverseAnimScripts();
  GScr_LoadGameTypeScript();
  GScr_LoadLevelScript();
  GScr_LoadFields();
}

void Scr_FreeClassArrays() {
  for (int classnum = 0; classnum < CLASS_NUM_COUNT; ++classnum) {
    // An id of 0 means the class has no such object, so there is no reference to drop.
    const unsigned int fieldMap = Scr_GetClassFieldMap(kInst, classnum);
    const unsigned int entityArray = Scr_GetClassEntityArray(kInst, classnum);
    if (fieldMap) Scr_RemoveRefToObject(kInst, fieldMap);
    if (entityArray) Scr_RemoveRefToObject(kInst, entityArray);
  }
  // Must come last: the loop reads the ids from the class arrays, and resetting them first would
  // lose the references still to be released.
  Scr_ResetClassArrays(kInst);
}
