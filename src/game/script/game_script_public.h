#pragma once
// The game script library's face to the other subsystems.

#include "bgame/bgame_public.h"
#include "script/script_public.h"

// Rows of the server's built-in tables: the name the compiler looks up (lower case), the handler
// and whether the built-in exists only in developer script code.
struct gscr_builtin_def_t {
  const char *name;
  scr_function_t handler;
  int developer;
};
struct gscr_method_def_t {
  const char *name;
  scr_method_t handler;
  int developer;
};

// Server built-in lookup by the lower-cased name: on a match the name pointer becomes the table's
// own text and the developer flag is set from the row; null when there is none.
scr_function_t GScr_FindFunction(const char **name, int *developer);
scr_method_t GScr_FindMethod(const char **name, int *developer);

// The constant script strings (scr_const.<name>): interned in the server instance at every game
// start with one reference each and the map-lifetime user bit; a text with two slots holds the
// same id in both.
#include "game/script/gscr_const_strings.h"
void G_InitScriptConstStrings();
// Whether a name is in the game-type list.
bool GScr_IsGameType(const char *name);

// ---- built-in lookup ------------------------------------------------------------------------------
scr_function_t GScr_GetFunction(const char **name, int *developer);
// Searches the method tables of the other entity kinds first, then the entity methods.
scr_method_t GScr_GetMethod(const char **name, int *developer);
// The method tables searched before the entity methods (null when the name is not theirs).
scr_method_t Player_GetMethod(const char **name);
scr_method_t Scr_GetMoverMethod(const char **name);
scr_method_t GHud_GetMethod(const char **name);
// The script error of a built-in whose family is not built yet.
void GScr_BuiltinNotAvailable(const char *name, bool method);
// True when the row of that name calls the placeholder (for reports and tests).
bool GScr_IsBuiltinPlaceholder(const char *name, bool method);

// ---- field setters, client and HUD-element fields -----------------------------------------------
struct gentity;
struct gclient_t;
void GScr_SetOriginField(gentity *ent, const scr_value_t *value);
void GScr_SetAnglesField(gentity *ent, const scr_value_t *value);
void GScr_SetHealthField(gentity *ent, const scr_value_t *value);
// The client field table (registered with the given class bits).
void GScr_RegisterClientFields(int classBits);
bool GScr_ReadClientField(gclient_t *client, int row, scr_value_t *out);
bool GScr_WriteClientField(gclient_t *client, int row, const scr_value_t *value);
void GHud_AddFields();
bool GHud_SetField(int hudElemNum, int row, const scr_value_t *value);

// ---- HUD elements ------------------------------------------------------------------------------
// One element of the game's pool: the networked part and who receives it.
struct hud_elem_t {
  hudelem_t elem;
  int clientNum;  // ENTITYNUM_NONE: every client
  int team;       // 0 every team
  int squad;      // 0 every squad
  int archived;   // the archived array of the player state, else the current one
};
constexpr int MAX_HUD_ELEMENTS = 1024;
extern hud_elem_t g_hudelems[MAX_HUD_ELEMENTS];
// Which arrays of a player state GHud_ArchiveToClient rebuilds.
constexpr int HUDELEM_UPDATE_ARCHIVAL = 1;
constexpr int HUDELEM_UPDATE_CURRENT = 2;
constexpr int HUDELEM_UPDATE_ARCHIVAL_AND_CURRENT = 3;
// The first free element, reset, for one client (ENTITYNUM_NONE: all) and team; null when full.
hud_elem_t *GHud_AllocElem(int clientNum, int team);
hud_elem_t *GHud_AllocSquadElem(int team, int squad);
void GHud_ResetElem(hud_elem_t *e);
// Notifies "death" to the element's object, releases the object and frees the slot.
void GHud_FreeElem(hud_elem_t *e);
void GHud_FreeClientElems(int clientNum);
void GHud_FreeAllElems();
// Rebuilds the arrays of a client's player state that `which` names from the pool.
void GHud_ArchiveToClient(gentity *ent, int which);
// Clears an array's slots from the first up to the first free one.
void GHud_ClearArray(hudelem_t *array);
// The creation built-ins.
void GScr_NewHudElem();
void GScr_NewClientHudElem();
void GScr_NewTeamHudElem();
void GScr_NewScoreHudElem();
void GScr_NewSquadHudElem();
void GScr_NewDebugHudElem();

// ---- precached name lists -------------------------------------------------------------------------
// The index of a precached script menu (0..31), status icon (1..8), head icon (1..15) or location
// selector (1..3); an empty icon or selector name is 0; a name not precached is a script error.
int GScr_GetMenuIndex(const char *name);
int GScr_GetStatusIconIndex(const char *name);
int GScr_GetHeadIconIndex(const char *name);
int GScr_GetLocSelIndex(const char *name);
// Whether the box holds a living player or a vehicle.
int GScr_WouldTelefrag(const float *mins, const float *maxs);

// ---- precache ----------------------------------------------------------------------------------
// The parameters loaded for a precached shellshock slot (1..15); null outside.
const shellshock_params_t *G_GetShellShockParams(int index);

// ---- messages ------------------------------------------------------------------------------------
// Builds a message from parameters first..last (localized references, player names and plain
// values with the client's marker bytes) into out; the length written. Errors are script errors.
unsigned int GScr_ComposeMessage(unsigned int first, unsigned int last, const char *kind, char *out,
                                 unsigned int outSize);
// Composes parameters 0..last as a "Game Message" and sends "<letter> \"<message>\"" (droppable) to
// one client, or to every client for -1; other numbers reach nobody.
void GScr_SendMessageCommand(int clientNum, const char *letter);
// A localized reference holds only letters, digits and '_' (shorter than two characters passes).
bool GScr_CheckLocalizedRef(const char *reference, int length, unsigned int index);
// spawnstruct: a new empty struct.
void GScr_SpawnStruct();
// addtestclient: a test client that joins and enters the world; its entity or undefined.
void GScr_AddTestClient();

// ---- the game's scripts: what is loaded at map start and the handles kept ----------------------
struct scr_anim_script_t {
  int func;       // code offset, 0 for none
  uint16_t name;  // script string id of its name
};
// The dogs' animation scripts.
struct scr_dog_scripts_t {
  scr_anim_script_t combat, death, init, pain, move, stop, flashed;
};
constexpr int MAX_GAMETYPES = 32;
struct gametype_info_t {
  char name[64];
  char displayName[64];
};
struct scr_gametype_data_t {
  int main;
  int startupgametype;
  int playerconnect;
  int playerdisconnect;
  int playerdamage;
  int playerkilled;
  int actordamage;
  int actorkilled;
  int vehicledamage;
  int vehicleradiusdamage;
  int playerlaststand;
  gametype_info_t list[MAX_GAMETYPES];
  int gameTypeCount;
};
struct scr_data_t {
  int levelscript;
  scr_gametype_data_t gametype;
  int deleteHandle;
  int initstructs;
  int createstruct;
  scr_dog_scripts_t dogScripts;
};
extern scr_data_t g_scrData;

// Compiles a script file (name without extension) and returns the label's handle; with errorFlag
// a missing file or label is a drop error. Nothing is compiled while g_connectpaths is 2.
int GScr_LoadScriptAndLabel(scr_instance_t inst, const char *filename, const char *label, int errorFlag);
// Every script of a map start, in one load pass.
void GScr_LoadScripts();
void GScr_LoadGameTypeScript();
void GScr_LoadLevelScript();
void GScr_LoadFields();
void GScr_LoadDogAnimScripts();
void GScr_LoadAnimScript(scr_anim_script_t *entry, const char *name);
void Scr_FreeClassArrays();

// ---- damage callbacks -----------------------------------------------------------------------------
// Starts the game type's callback with self and the values in the script's order.
void GScr_RunPlayerDamageCallback(gentity *self, gentity *inflictor, gentity *attacker, int damage, int dflags,
                                  int meansOfDeath, int weapon, const float *point, const float *dir, int hitLoc,
                                  int timeOffset);
void GScr_RunActorDamageCallback(gentity *self, gentity *inflictor, gentity *attacker, int damage, int dflags,
                                 int meansOfDeath, int weapon, const float *point, const float *dir, int hitLoc,
                                 int timeOffset);
void GScr_RunVehicleDamageCallback(gentity *self, gentity *inflictor, gentity *attacker, int damage, int dflags,
                                   int meansOfDeath, int weapon, const float *point, const float *dir, int hitLoc,
                                   int fromUnderneath, int timeOffset, int modelIndex, int partName);
void GScr_RunVehicleRadiusDamageCallback(gentity *self, gentity *inflictor, gentity *attacker, int damage,
                                         float innerDamage, float outerDamage, int meansOfDeath, int weapon,
                                         const float *origin, float radius, float coneAngleCos,
                                         const float *coneDirection);
void GScr_RunPlayerKilledCallback(gentity *self, gentity *inflictor, gentity *attacker, int damage, int meansOfDeath,
                                  int weapon, const float *dir, int hitLoc, int timeOffset, int deathAnimDuration);
void GScr_RunPlayerLastStandCallback(gentity *self, gentity *inflictor, gentity *attacker, int damage, int meansOfDeath,
                                     int weapon, const float *dir, int hitLoc, int timeOffset);
void GScr_RunActorKilledCallback(gentity *self, gentity *inflictor, gentity *attacker, int damage, int meansOfDeath,
                                 int weapon, const float *dir, int hitLoc, int timeOffset);
// Pushes the entity's object, or undefined for null.
void Scr_PushEntityOrUndefined(const gentity *ent);

// ---- the game-type list ---------------------------------------------------------------------------
void GScr_LoadGameTypeListFromFolder();
void GScr_LoadGameTypeListFromRawFile();
// The display name of a listed game type (ASCII case ignored), or null.
const char *GScr_FindGameTypeDisplayName(const char *name);
// Spawn functions of the script movers.
void SP_script_brushmodel(gentity *ent);
void SP_script_model(gentity *ent);
void SP_script_origin(gentity *ent);

// ---- printing, messages and debug drawing -------------------------------------------------------
struct gentity;
// The entity of a method call; any other class is the object error "not an entity", null after it.
gentity *GScr_GetEntityOfMethod(scr_entref_t entref);
void GScr_CreatePrintChannel();
void GScr_SetPrintChannel();
void GScr_Print();
void GScr_PrintLnToChannel();
void GScr_IPrintLn();
void GScr_IPrintLnBold();
void GScr_Print3d();
void GScr_Line();
void GScr_LineList();
void GScr_Assert();
void GScr_AssertEx();
void GScr_AssertMsg();

// ---- hint strings, use triggers and entity switches ------------------------------------------------
void GScr_SetCursorHint(scr_entref_t entref);
void GScr_SetHintString(scr_entref_t entref);
void GScr_SetReviveHintString(scr_entref_t entref);
void GScr_UseTriggerRequireLookAt(scr_entref_t entref);
void GScr_IsMartyrdomGrenade(scr_entref_t entref);
void GScr_GetEntityNumber(scr_entref_t entref);
void GScr_EnableGrenadeTouchDamage(scr_entref_t entref);
void GScr_DisableGrenadeTouchDamage(scr_entref_t entref);
void GScr_EnableAimAssist(scr_entref_t entref);
void GScr_DisableAimAssist(scr_entref_t entref);
void GScr_MissileSetTarget(scr_entref_t entref);
void GScr_Delete(scr_entref_t entref);

// ---- spawning and entity state ------------------------------------------------------------------
// A new turret entity of the class at the origin, set up for the weapon.
gentity *GScr_SpawnTurret(uint16_t classname, const float *origin, const char *weaponName);
// Sets the entity's model (0 for an empty name), rebuilds its animated model and relinks it.
void G_SetModelAndRelink(gentity *ent, const char *modelName);
