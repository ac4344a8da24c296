// The client game's start through its loading stages, its media, the tag cache, and its shutdown.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "cgame/cg_aim_assist.h"
#include "cgame/cg_bullet_impacts.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_events.h"
#include "cgame/cg_impact_tables.h"
#include "cgame/cg_local.h"
#include "cgame/cg_script.h"
#include "cgame/cg_servercmds.h"
#include "cgame/cg_shellshock.h"
#include "cgame/cg_vehicles.h"
#include "cgame/cg_view.h"
#include "cgame/cg_vision.h"
#include "cgame/cg_weapons.h"
#include "cgame/hud/hud_public.h"
#include "database/database_public.h"
#include "effects/effects_public.h"
#include "gfx/gfx_public.h"
#include "physics/physics_public.h"
#include "sound/sound_public.h"
#include "ui/ui_public.h"
#include "worldobjects/worldobjects_public.h"

// Brings one local client's game up in CG_Init, takes it down in CG_Shutdown, and answers model
// and tag lookups in between. CG_Init clears the records, reads the server info, then loads
// scripts, collision, world, effects, HUD and entities in an order where later steps use what
// earlier ones stored, such as the map name and the animation list. Most state is indexed by local
// client number; tag caches and animation trees sit outside the main records, so they can still be
// released after those are cleared. A failed load raises a drop error that unwinds the start.
cgame_glob_t cgArray[CG_MAX_LOCAL_CLIENTS];
centity_t cg_entitiesArray[CG_MAX_LOCAL_CLIENTS][CG_MAX_ENTITIES];
cgs_t cgsArray[CG_MAX_LOCAL_CLIENTS];
// A null entry means no shell shock is registered under that index. Set entries point into
// g_shellshockStore, so nothing here is to be freed.
shellshock_params_t *cg_shellshockParams[CG_MAX_SHELLSHOCKS];
// The player whom the local client controls; -1 while no client game runs.
int cgLocalPlayerEntityNum = -1;

namespace {

// The two tags a player's cache keeps, each a time and an offset from the interpolated origin.
struct cached_tag_t {
  int time;
  vec3_t offset;
};
// Entry 0 serves "j_head" and entry 1 "j_helmet"; CachedTag_GetTagPos makes that choice. An entry
// takes 16 bytes, so the padding comes to 100 - 32 = 68.
struct tag_cache_t {
  cached_tag_t entries[2];
  uint8_t pad[100 - 2 * sizeof(cached_tag_t)];
};
static_assert(sizeof(tag_cache_t) == 100);
// Owned here: CG_InitTagCaches allocates and CG_FreeTagCaches deletes. A null slot sends a lookup
// down the uncached path.
tag_cache_t *g_tagCaches[CG_MAX_LOCAL_CLIENTS][MAX_CLIENTS];
// The tree heads of the client infos, corpse infos, actor records and actor corpses; their nodes
// come from the animation info pool.
struct client_anim_trees_t {
  xanim_tree_t clients[MAX_CLIENTS];
  xanim_tree_t corpses[CG_CORPSE_INFOS];
  xanim_tree_t actors[CG_MAX_ACTORS];
  xanim_tree_t actorCorpses[CG_ACTOR_CORPSES];
};
// The records hold pointers into this array. CG_Init wipes the records but not the array, so the
// roots survive and CG_FreeClientAnimTrees can still find the nodes of an earlier start.
client_anim_trees_t g_animTrees[CG_MAX_LOCAL_CLIENTS];
anim_sound_handles_t g_soundHandles;
// Kept outside cgs_t because CG_Init clears that record; a second start would otherwise load the
// menus again.
bool g_ingameMenusTried[CG_MAX_LOCAL_CLIENTS];
shellshock_params_t g_shellshockStore[CG_MAX_SHELLSHOCKS];
shellshock_params_t g_holdBreathParams;

// RegisterMaterial appends, so a name's position decides its slot in cgs.materials: "white" takes
// slot 0 and "killiconmelee" slot 17. Inserting a name shifts the slots of those behind it.
const char *const kInitMaterials[] = {
    "white", "net_disconnect", "nightvision_overlay_goggles", "hud_icon_nvg", "hud_dpad_arrow",
    "ammo_counter_bullet", "ammo_counter_beltbullet", "ammo_counter_riflebullet", "ammo_counter_rocket",
    "ammo_counter_shotgunshell", "decode_characters", "decode_characters_glow", "killicondied", "killiconcrush",
    "killiconfalling", "killiconsuicide", "killiconheadshot", "killiconmelee",
};

// Appended behind the list above. The six killicon names stand in both lists and take a second
// slot here, since nothing looks for duplicates.
const char *const kGraphicsMaterials[] = {
    "lagometer", "headicondisconnected", "headiconyouinkillcam", "killicondied", "killiconcrush", "killiconfalling",
    "killiconsuicide", "killiconheadshot", "killiconmelee", "gfx_tracer", "gfx_laser", "gfx_laser_light", "rope",
    "hint_usable", "hint_health", "hint_friendly", "stance_stand", "stance_crouch", "stance_prone", "stance_swim",
    "stance_flash", "objective", "compassping_friendly_mp", "objective_friendly_chat",
    "compass_waypoint_second_chance", "compassping_squad_mp", "compassping_squad_lead_mp", "compass_squad_attack",
    "compassping_squadyelling_lead_mp", "compassping_squadyelling_mp", "compassping_squad_fire_mp",
    "compassping_squad_lead_fire_mp", "compassping_squadradar_mp", "hit_direction", "hint_mantle",
    "compassping_friendlyfiring_mp", "compassping_friendlyyelling_mp", "compassping_enemy",
    "compassping_enemyfiring", "compassping_enemyyelling", "compassping_grenade", "compassping_explosion",
    "compass_radarline", "compass_objpoint_helicopter_busy", "compass_objpoint_helicopter_friendly",
    "compass_objpoint_airstrike_busy", "compass_objpoint_airstrike_friendly", "hud_objective_tank",
    "compass_objpoint_flak_busy", "compass_objpoint_flak_friendly", "compassping_dog",
    "waypoint_recon_artillery_strike", "hud_grenadeicon", "hud_flashbangicon", "hud_grenadethrowback",
    "hud_grenadepointer", "hud_offscreenobjectivepointer", "hudcolorbar", "headicontalkballoon",
};
// RegisterMaterial drops a name silently once the array is full; this check keeps the two lists
// from ever reaching that point.
static_assert(std::size(kInitMaterials) + std::size(kGraphicsMaterials) <= CG_MATERIAL_COUNT);

// The position is the index into cgs.fixedFx. The array's size is fixed by the constant, so a list
// that is too short still compiles but passes null names to FX_RegisterEffect.
const char *const kFixedEffects[CG_FIXED_EFFECTS] = {
    "weapon/grenade/fx_american_smoke_grenade_mp", "misc/fx_flare_sky_white_10sec_mp",
    "weapon/grenade/fx_gas_grenade_22sec_mp", "misc/fx_fire_manager1", "misc/fx_fire_manager2",
    "misc/fx_fire_manager3", "misc/fx_fire_manager4", "misc/fx_fire_manager5", "misc/fx_fire_manager6",
    "misc/fx_fire_manager7", "misc/fx_fire_manager8", "misc/fx_fire_manager9", "misc/fx_fire_manager10",
    "weapon/molotov/fx_molotov_burn_trail", "weapon/molotov/fx_molotov_burn_trail2", "weapon/molotov/fx_molotov_wick",
    "weapon/rocket/fx_trail_bazooka_geotrail", "explosions/default_explosion", "env/fire/fx_fire_player_torso",
    "env/fire/fx_fire_player_sm", "env/fire/fx_fire_player_sm_smk_2sec", "trail/fx_trail_blood_streak_mp",
    "system_elements/fx_blood_drops_decal_emit", "impacts/flesh_hit_knife_mp",
};

// The position is the index into cgs.impactFx, which is why one name may stand at both 2 and 4.
// The size 20 is repeated in the loop of CG_RegisterGraphics and has to change with it.
const char *const kImpactEffects[20] = {
    "impacts/flesh_hit_noblood", "impacts/flesh_hit_knife_mp", "impacts/flesh_hit_knife_noblood",
    "impacts/fx_deathfx_dogbite", "impacts/flesh_hit_knife_noblood", "impacts/flesh_hit_body_nonfatal_hero",
    "treadfx/heli_dust_default", "treadfx/heli_water", "smoke/smoke_trail_white_heli",
    "smoke/smoke_trail_black_heli", "fire/fire_smoke_trail_L", "fire/jet_afterburner", "impacts/fx_water_hit_sm",
    "impacts/fx_water_hit_md", "impacts/fx_water_hit_lg", "impacts/fx_water_object_ripple",
    "vehicle/water/fx_wake_lvt_churn", "bio/player/fx_water_hit_player_bubbles",
    "bio/player/fx_player_water_waist_ripple", "bio/player/fx_player_water_knee_ripple",
};

// Scope guard that pairs the begin call with its end on each way out of CG_Init, an unwinding
// error included. Copying is deleted because a copy would end the update twice.
struct RemoteScreenUpdate {
  RemoteScreenUpdate() { R_BeginRemoteScreenUpdate(); }
  ~RemoteScreenUpdate() { R_EndRemoteScreenUpdate(); }
  RemoteScreenUpdate(const RemoteScreenUpdate &) = delete;
  RemoteScreenUpdate &operator=(const RemoteScreenUpdate &) = delete;
};

// Chooses between two sources of media. When true, models and the impact table are looked up
// rather than loaded, the sound aliases are not loaded here, and the loading steps do not redraw
// the screen.
bool UseFastFile() { return Dvar_GetBoolByName("useFastFile"); }

void RegisterMaterial(cgs_t &cgs, const char *name) {
  if (cgs.materialCount < CG_MATERIAL_COUNT) cgs.materials[cgs.materialCount++] = R_RegisterMaterialHandle(name);
}

// A font the content lacks is left unregistered (the loose content brings the small one only)
// rather than ending the map's load.
font_t *RegisterFont(const char *name) {
  void *data = nullptr;
  // The read only probes whether the file exists: its buffer is freed at once and R_RegisterFont
  // gets the name, not the data.
  if (FS_ReadFile(name, &data) < 0 || !data) {
    Com_DPrintf(CON_CHANNEL_CLIENT, "CG_Init: no font '%s'\n", name);
    return nullptr;
  }
  FS_FreeFile(data);
  return R_RegisterFont(name, 0);
}

// The map base name: the map path without "maps/" and without its extension.
void MapBaseName(const char *path, char *out, int size) {
  // For "maps/mp/mp_test.d3dbsp" the prefix goes first, then everything from the last dot, leaving
  // "mp/mp_test". The "mp/" folder stays part of the base name.
  if (!strncmp(path, "maps/", 5)) path += 5;
  I_strncpyz(out, path, size);
  char *dot = strrchr(out, '.');
  if (dot) *dot = 0;
}

// The dvar may not exist yet, may be a real bool, or may be a string made by an earlier call here.
// Each case needs its own setter, so the type is checked before the value is written.
void TurnGrassOff() {
  dvar_t *grass = Dvar_FindVar("r_grassEnable");
  if (!grass) {
    Dvar_RegisterString("r_grassEnable", "0", DVAR_EXTERNAL, "External Dvar");
    return;
  }
  if (grass->type == DVAR_TYPE_BOOL) Dvar_SetBool(grass, false);
  else Dvar_SetString(grass, "0");
}

void LoadShellShock(cgs_t &, int index, const char *name) {
  if (!CG_RegisterShellShock(0, index, name))
    Com_Error(ERR_DROP, "couldn't register shell shock '%s' -- see console\n", name);
}

int AnimScriptSoundAliasIndex(const char *name) { return BG_AnimSoundHandle(&g_soundHandles, name); }

XModel *RegisterAnimScriptModel(const char *name) { return CG_RegisterModelByName(name); }

// The shared animation code's world callbacks of this local client, in the block's order.
void InstallAnimScriptCallbacks(anim_script_data_t &data) {
  // The handle table is shared by all local clients and outlives a start. Emptying it makes the
  // script that is read next number its sounds from zero.
  g_soundHandles.count = 0;
  data.soundAliasIndex = AnimScriptSoundAliasIndex;
  data.playSoundAlias = CG_PlayAnimScriptSound;
  data.isServerData = 0;
  data.registerModel = RegisterAnimScriptModel;
  data.createDObj = CG_CreateEntityDObj;
  data.addWeaponModels = CG_BuildWeaponAttachments;
  data.getEntityDObj = CG_GetEntityDObj;
  data.freeDObj = CG_FreeAnimScriptDObj;
  data.animTreeAlloc = XModelHunkAlloc;
}

// A root of 0 means the tree has no nodes. Only the nodes go back to the pool; the tree itself is
// static storage.
void ReleaseTreeNodes(xanim_tree_t *tree) {
  if (tree && tree->root) XAnimFreeInfo(tree, tree->root);
}

void CG_InitEntities(int localClientNum) {
  // The model instances are released by entity number before the records are wiped.
  for (int n = 0; n < CG_ALL_ENTITIES; ++n) Com_ClientDObjFree(n, localClientNum);
  for (centity_t &cent : cg_entitiesArray[localClientNum]) {
    cent = centity_t{};
    // The wipe sets the number to 0, which would make the entity belong to the first local client,
    // so it is written back straight away.
    cent.pose.localClientNum = static_cast<uint8_t>(localClientNum);
  }
  for (int i = 0; i < CG_CLIENT_SIDE_ENTITIES; ++i) {
    cg_clientSideEntities[localClientNum][i] = client_side_entity_t{};
    cg_clientSideEntities[localClientNum][i].cent.pose.localClientNum = static_cast<uint8_t>(localClientNum);
    cg_clientSideEntityInUse[localClientNum][i] = 0;
  }
  CG_ClearSectorTree(localClientNum);
  CG_SpawnClientSideEntities(localClientNum);
}

}  // namespace

// Valid indices run from 1 to CG_MAX_SHELLSHOCKS - 1. On any failure the function returns false
// before touching the slot, and the caller decides whether that ends the load.
bool CG_RegisterShellShock(int, int index, const char *name) {
  // A name from the server becomes a file path: only plain names are looked for.
  if (index <= 0 || index >= CG_MAX_SHELLSHOCKS || !CG_IsPlainName(name) || !BG_LoadShellShockFile(name)) return false;
  // The loaded file's values are taken from the dvars, which the next shock file overwrites. They
  // must therefore be copied into the slot before another file is loaded.
  BG_ShellShockParamsFromDvars(&g_shellshockStore[index]);
  cg_shellshockParams[index] = &g_shellshockStore[index];
  return true;
}

// Accepts "hold_breath_mp" but rejects an empty name, "a/b" and "a.b", since slashes and dots are
// not on the list. The cast to unsigned char matters because isalnum is undefined for negative
// values other than EOF.
bool CG_IsPlainName(const char *name) {
  if (!name || !name[0]) return false;
  for (const char *c = name; *c; ++c)
    if (!isalnum(static_cast<unsigned char>(*c)) && *c != '_' && *c != '-') return false;
  return true;
}

// Empty text ends the loading state and prints nothing; null is not allowed, as the first
// character is read unchecked. The flag is set before the redraw so that the screen drawn already
// reflects it.
void CG_LoadingString(int localClientNum, const char *text) {
  cgs_t &cgs = cgsArray[localClientNum];
  cgs.isLoading = text[0] != 0;
  if (text[0]) Com_Printf(CON_CHANNEL_CLIENT, "LOADING... %s\n", text);
  if (!UseFastFile()) SCR_UpdateScreen();
}

void CG_ParseServerInfo(int localClientNum) {
  cgs_t &cgs = cgsArray[localClientNum];
  const char *info = CL_GetConfigString(CS_SERVERINFO);
  I_strncpyz(cgs.gametype, Info_ValueForKey(info, "g_gametype"), sizeof(cgs.gametype));
  I_strncpyz(cgs.szHostName, Info_ValueForKey(info, "sv_hostname"), sizeof(cgs.szHostName));
  cgs.maxclients = atoi(Info_ValueForKey(info, "sv_maxclients"));
  // A server value of "mp_test" becomes "maps/mp/mp_test.d3dbsp". The sound aliases, collision,
  // world and map base name all derive from this path, so CG_Init parses the server info before
  // any of them.
  Com_sprintf(cgs.mapname, sizeof(cgs.mapname), "maps/mp/%s.d3dbsp", Info_ValueForKey(info, "mapname"));
}

// Needs the configstrings, the server info and a started effects system, and continues the
// material list that CG_Init began.
void CG_RegisterGraphics(int localClientNum, const char *mapBaseName) {
  cgs_t &cgs = cgsArray[localClientNum];
  CG_LoadingString(localClientNum, " - textures");
  for (const char *name : kGraphicsMaterials) {
    // The last name in the list doubles as the marker for the next loading stage; moving it within
    // the list moves the message too.
    if (!strcmp(name, "headicontalkballoon")) CG_LoadingString(localClientNum, " - models");
    RegisterMaterial(cgs, name);
  }
  CG_LoadingString(localClientNum, " - items");
  CG_RegisterWeapons(localClientNum);
  CG_LoadingString(localClientNum, " - inline models");
  CG_LoadingString(localClientNum, " - server models");
  // Index 0 means "no model", so the loop starts at 1. Empty configstrings leave a null slot,
  // which CG_ServerModel can fill later.
  for (int i = 1; i < CG_MAX_MODELS; ++i) {
    const char *name = CL_GetConfigString(CS_MODELS + i);
    if (!name[0]) continue;
    if (!UseFastFile()) SCR_UpdateScreen();
    cgs.gameModels[i] = CG_RegisterModelByName(name);
  }
  for (int i = 1; i < CG_MAX_EFFECTS; ++i) {
    const char *name = CL_GetConfigString(CS_EFFECT_NAMES + i);
    if (name[0]) cgs.fxs[i] = FX_RegisterEffect(name);
  }
  for (int i = 0; i < CG_FIXED_EFFECTS; ++i) cgs.fixedFx[i] = FX_RegisterEffect(kFixedEffects[i]);
  cgs.fireFx[0] = FX_RegisterEffect("env/fire/fx_fire_player_torso");
  cgs.fireFx[1] = FX_RegisterEffect("env/fire/fx_fire_player_sm");
  for (int i = 1; i < CG_MAX_SHELLSHOCKS; ++i) {
    const char *name = CL_GetConfigString(CS_SHELLSHOCKS + i);
    if (name[0]) LoadShellShock(cgs, i, name);
  }
  // Loaded after the numbered shocks and copied into a store of its own, so it takes no index in
  // cg_shellshockParams.
  if (!BG_LoadShellShockFile("hold_breath_mp")) Com_Error(ERR_DROP, "Couldn't find shock file [hold_breath_mp.shock]\n");
  BG_ShellShockParamsFromDvars(&g_holdBreathParams);
  cgs.holdBreathParams = &g_holdBreathParams;
  const impact_fx_t *impactEffects = UseFastFile() ? CG_FindImpactEffects() : CG_RegisterImpactEffects(mapBaseName);
  CG_SetImpactEffects(localClientNum, impactEffects);
  // The string is split after \x15 because a hex escape takes in every hex digit that follows:
  // "\x15E" would be read as one escape.
  if (!impactEffects)
    Com_Error(ERR_DROP, "\x15" "Error reading CSV files in the fx directory to identify impact effects");
  for (int i = 0; i < 20; ++i) cgs.impactFx[i] = FX_RegisterEffect(kImpactEffects[i]);
  CG_LoadingString(localClientNum, " - game media done");
}

// Expects the configstrings to be there already. The order of the numbered steps is part of the
// contract: callbacks before the animation script, script before the trees, and effects system
// before any effect.
void CG_Init(int localClientNum, int serverMessageNum, int serverCommandSequence, int clientNum) {
  cgs_t &cgs = cgsArray[localClientNum];
  cgame_glob_t &cg = cgArray[localClientNum];
  // 1. The records start clear; media loaded for this map survive a second start.
  const int mediaLoaded = cgs.mediaLoaded;
  cgs = cgs_t{};
  cgs.mediaLoaded = mediaLoaded;
  memset(static_cast<void *>(&cg), 0, sizeof(cg));
  CG_ResetWeaponSelect(localClientNum);
  CG_ResetBulletImpactPrints();
  CG_ResetVehicleWarnings();
  CG_ResetItemWarnings();
  CG_ResetEntityAnimLists();
  CG_RegisterSquadSource();
  // CG_InitEntities clears these again once the media is loaded and writes their local client
  // number; until then they all carry number 0.
  for (centity_t &cent : cg_entitiesArray[localClientNum]) cent = centity_t{};
  // The prediction's movement cache holds collision items of the world it last moved in, which the
  // map before may have unloaded: a first trace inside its box would use them.
  PmoveRecord_Construct(&cg_pmoves[localClientNum]);
  CG_InitDestructibles(localClientNum);
  memset(cg_shellshockParams, 0, sizeof(cg_shellshockParams));
  const float dof[6] = {0, 0, 5000, 5000, 6, 0};
  memcpy(cg.depthOfField, dof, sizeof(dof));
  // 2. Flames, physics and sound.
  Flame_InitParticlePools();
  Flame_InitClientParticlePool();
  Flame_InitSharedParticlePool();
  Flame_InitStreamPools();
  Flame_InitChildParticlePools();
  Flame_Init();
  Phys_Init();
  CG_InstallRagdollHooks();
  // The listener is reset for the first local client only, so starting another one leaves it
  // alone.
  if (localClientNum == 0) SND_ResetListener(localClientNum);
  // 3-4. The local client and the animation block's world callbacks.
  cg.localClientNum = localClientNum;
  cg.clientNum = clientNum;
  cgLocalPlayerEntityNum = clientNum;
  InstallAnimScriptCallbacks(cg.animScriptData);
  // The memset above left zeros here, and 0 is a valid client and entity number. The "none" values
  // have to be written explicitly.
  cg.predictedItemsClient = -1;
  cg.killcam.lastEntity = cg.killcam.pendingEntity = ENTITYNUM_NONE;
  cg.hudVisible = 1;
  // 5. The grass stays off.
  TurnGrassOff();
  // 6. The server's settings.
  cgs.processedSnapshotNum = serverMessageNum;
  cgs.serverCommandSequence = serverCommandSequence;
  CG_ParseServerInfo(localClientNum);
  // 7. The render thread keeps the loading screen alive, until the start ends or an error unwinds it.
  RemoteScreenUpdate remoteUpdate;
  // 8. The in-game menus, tried once per local client.
  const dvar_t *probes = Dvar_FindVar("r_reflectionProbeGenerate");
  if (!(probes && probes->type == DVAR_TYPE_BOOL && probes->current.enabled) && !g_ingameMenusTried[localClientNum]) {
    // Set before the load, so a menu load that fails and unwinds is not tried again at the next
    // start.
    g_ingameMenusTried[localClientNum] = true;
    UI_LoadMenuList(localClientNum, "ui_mp/ingame.txt");
  }
  // 9-10. Materials, fonts, HUD dvars, commands and the screen.
  for (const char *name : kInitMaterials) RegisterMaterial(cgs, name);
  cgs.smallDevFont = RegisterFont("fonts/smallDevFont");
  cgs.bigDevFont = RegisterFont("fonts/bigDevFont");
  CG_RegisterHudDvars();
  CG_RegisterCommands(localClientNum);
  cgs.viewWidth = 640;
  cgs.viewHeight = 480;
  cgs.viewAspect = 640.0f / 480.0f;
  // 11. Both sides run the same game.
  const char *gameName = CL_GetConfigString(CS_GAME_NAME);
  if (strcmp(gameName, "trh")) Com_Error(ERR_DROP, "\x15" "Client/Server game mismatch: %s/%s", "trh", gameName);
  // 12-14. Shared tables, client scripts and the weapons.
  cgs.localServer = com_sv_running && com_sv_running->current.enabled;
  // With a server running in this process the client does not load the shared tables itself.
  if (!cgs.localServer) CG_LoadSharedRuleTables();
  CG_InitLocalClientScripts(localClientNum);
  CG_SetupWeaponDef();
  // The aim assist's dvars, view-input graphs and target lists.
  AimAssist_Setup(localClientNum);
  AimTarget_RegisterDvars();
  AimTarget_ClearLists(localClientNum);
  // 15. The map's sound aliases, once per map.
  if (!cgs.mediaLoaded && !UseFastFile()) {
    CG_LoadingString(localClientNum, "sound aliases");
    SND_LoadSoundAliases(cgs.mapname, 1);
  }
  // 16. Vehicle definitions.
  CG_RegisterVehicleDefs(localClientNum);
  // 17. The player animation script, read into this local client's block, and the trees.
  MapBaseName(cgs.mapname, cgs.mapBaseName, sizeof(cgs.mapBaseName));
  // The script loader works on whatever block this pointer names. The block must already hold its
  // callbacks, and the pointer is dropped again at the end of the start.
  globalScriptData = &cg.animScriptData;
  BG_LoadPlayerAnimScript(cgs.mapBaseName);
  // Has to follow the script load, because the trees take over the animation list stored in the
  // block.
  CG_AllocClientAnimTrees(localClientNum);
  // 18. The map's collision.
  CG_LoadingString(localClientNum, "collision map");
  // Runs at every start, unlike the world below, which mediaLoaded guards.
  CL_LoadWorldCollision(cgs.mapname);
  // 19. The world, once per map.
  CG_LoadingString(localClientNum, "graphics");
  if (!cgs.mediaLoaded) {
    CG_LoadingString(localClientNum, cgs.mapname);
    CL_LoadRenderWorld(cgs.mapname);
    // Set only after the world has loaded, so a start that fails earlier loads it again next time.
    // Setting it before the sound alias step would skip the aliases.
    cgs.mediaLoaded = 1;
  }
  // 20. Effects and media.
  CG_LoadingString(localClientNum, "game media");
  FX_InitSystem(localClientNum);
  cgs.missingFx = FX_RegisterEffect("misc/missing_fx");
  CG_RegisterGraphics(localClientNum, cgs.mapBaseName);
  // 21. HUD menus and entities.
  CG_LoadingString(localClientNum, "clients");
  // The font may be null here, when RegisterFont did not find its file.
  CG_InitHud(localClientNum, cgs.bigDevFont);
  CG_InitEntities(localClientNum);
  // The dynamic entities are set up once, with the first local client.
  if (localClientNum == 0) {
    CG_InstallDynEntHooks();
    DynEntCl_InitEntities();
  }
  if (localClientNum == 0) CG_InstallMaterialPick();
  // 23. The configstrings read at start-up.
  cgs.isLoading = 0;
  CG_LoadingString(localClientNum, "");
  cgs.compassNorthYaw = static_cast<float>(atof(CL_GetConfigString(CS_NORTHYAW)));
  CG_ParseNorthYaw(localClientNum);
  CG_ClearView(localClientNum);
  cg_shockStates[localClientNum] = cg_shock_state_t{};
  CG_InitVisionSets(localClientNum);
  // Comes after the view, shock and vision resets, so that they cannot wipe what the configstrings
  // set.
  CG_ParseConfigStrings(localClientNum);
  // 26. Tag caches and the vote.
  CG_InitTagCaches(localClientNum);
  CG_InitLocalEntities(localClientNum);
  CG_ResetEventPrints(localClientNum);
  CG_ClearBattleChat();
  // The vote time is accepted only with the id of the current server. With id 7, "45000 7" gives
  // 45000, while "45000 6" or a lone "45000" leaves the 0 from the clear.
  int voteTime = 0, serverId = 0;
  const char *vote = CL_GetConfigString(CS_VOTE_TIME);
  if (sscanf(vote, "%d %d", &voteTime, &serverId) == 2 && serverId == CL_GetServerId(localClientNum))
    cgs.voteTime = voteTime;
  cgs.voteYes = atoi(CL_GetConfigString(CS_VOTE_YES));
  cgs.voteNo = atoi(CL_GetConfigString(CS_VOTE_NO));
  I_strncpyz(cgs.voteString, CL_GetConfigString(CS_VOTE_STRING), sizeof(cgs.voteString));
  // 27. The client scripts' structs and level main, then the connect callback.
  CG_StartLocalClientScripts(localClientNum);
  // 29. The shared animation code lets go of the block; the loading screen is the main thread's
  // again (the guard ends the remote update).
  globalScriptData = nullptr;
}

void CG_Shutdown(int localClientNum) {
  cgs_t &cgs = cgsArray[localClientNum];
  cgame_glob_t &cg = cgArray[localClientNum];
  DynEntCl_Shutdown(localClientNum);
  Phys_ClientShutdown();
  if (localClientNum == 0) SND_Reset();
  SND_SetMasterFade(1.0f, 4.0f);
  if (localClientNum == 0) CG_RemoveMaterialPick();
  // Makes the next start load the world again; the flag carries over only when CG_Init runs twice
  // without a shutdown between.
  cgs.mediaLoaded = 0;
  CG_FreeTagCaches(localClientNum);
  CG_ShutdownHud(localClientNum);
  // The model instances go before CG_FreeClientAnimTrees releases the tree nodes.
  for (int i = 0; i < CG_ALL_ENTITIES; ++i) CG_FreeEntityDObj(localClientNum, i);
  CG_ShutdownWeaponDefs();
  CG_ResetAllEntities(localClientNum);
  CG_FreeClientAnimTrees(localClientNum);
  CG_ShutdownLocalClientScripts(localClientNum);
  // Cleared after the calls above, since freeing the trees still writes into this record. Apart
  // from mediaLoaded and the tree pointers, cgs is not wiped here but by the next CG_Init.
  memset(static_cast<void *>(&cg), 0, sizeof(cg));
  cgLocalPlayerEntityNum = -1;
  CG_RemoveCommands(localClientNum);
}

// ---- the animation trees ----

void CG_AllocClientAnimTrees(int localClientNum) {
  cgame_glob_t &cg = cgArray[localClientNum];
  cgs_t &cgs = cgsArray[localClientNum];
  client_anim_trees_t &trees = g_animTrees[localClientNum];
  // A start that failed after making them never reached the shutdown that frees them.
  CG_FreeClientAnimTrees(localClientNum);
  xanim_list_t *players = cg.animScriptData.animList;
  // Dogs are the only actors; their list exists once a side has made it.
  xanim_list_t *actors = g_dogAnims;
  for (int i = 0; i < MAX_CLIENTS; ++i) {
    // The braces give the animation list and a root of 0, so a new tree holds no nodes yet.
    trees.clients[i] = {players, 0};
    cg.animScriptData.clientInfo[i].animTree = &trees.clients[i];
  }
  for (int i = 0; i < CG_CORPSE_INFOS; ++i) {
    trees.corpses[i] = {players, 0};
    cgs.corpseInfo[i].animTree = &trees.corpses[i];
  }
  for (int i = 0; i < CG_MAX_ACTORS; ++i) {
    trees.actors[i] = {actors, 0};
    cg.actors[i].animTree = &trees.actors[i];
  }
  for (int i = 0; i < CG_ACTOR_CORPSES; ++i) {
    trees.actorCorpses[i] = {actors, 0};
    cgs.actorCorpses[i].animTree = &trees.actorCorpses[i];
    cgs.actorCorpses[i].dogAnimState = -1;
  }
}

void CG_FreeClientAnimTrees(int localClientNum) {
  cgame_glob_t &cg = cgArray[localClientNum];
  cgs_t &cgs = cgsArray[localClientNum];
  client_anim_trees_t &trees = g_animTrees[localClientNum];
  for (xanim_tree_t &tree : trees.clients) ReleaseTreeNodes(&tree);
  for (xanim_tree_t &tree : trees.corpses) ReleaseTreeNodes(&tree);
  for (xanim_tree_t &tree : trees.actors) ReleaseTreeNodes(&tree);
  for (xanim_tree_t &tree : trees.actorCorpses) ReleaseTreeNodes(&tree);
  // Zeroing the roots makes a second call harmless: it finds nothing to release. Both the shutdown
  // and the next allocation rely on that.
  trees = client_anim_trees_t{};
  for (cg_client_info_t &ci : cg.animScriptData.clientInfo) ci.animTree = nullptr;
  for (cg_client_info_t &ci : cgs.corpseInfo) ci.animTree = nullptr;
  for (cg_actor_t &actor : cg.actors) actor.animTree = nullptr;
  for (cg_actor_t &actor : cgs.actorCorpses) actor.animTree = nullptr;
}

// ---- the tag cache ----

void CG_InitTagCaches(int localClientNum) {
  // The loop variable is a reference to the slot, so the new pointer lands in the table. Deleting
  // null does nothing, which lets this run on a first start as well as on a repeated one.
  for (tag_cache_t *&cache : g_tagCaches[localClientNum]) {
    delete cache;
    cache = new tag_cache_t{};
  }
}

void CG_FreeTagCaches(int localClientNum) {
  for (tag_cache_t *&cache : g_tagCaches[localClientNum]) {
    delete cache;
    cache = nullptr;
  }
}

// The origin is written first, so without a model instance the caller gets the entity's origin and
// a return of 0. An instance that lacks the tag is a drop error instead.
int CachedTag_NoCache_GetTagPos(int localClientNum, centity_t *cent, float *out, const char *tagName) {
  memcpy(out, cent->pose.origin, sizeof(vec3_t));
  DObj *obj = Com_GetClientDObj(cent->nextState.number, localClientNum);
  if (!obj) return 0;
  if (!CG_DObjGetTagOrigin(obj, &cent->pose, tagName, out))
    Com_Error(ERR_DROP, "CachedTag_NoCache_GetTagPos: Cannot find tag [%s] on entity\n", tagName);
  return cgArray[localClientNum].time;
}

// Returns the time at which the offset was measured. With an entry from 1000 and a maxAge of 50, a
// call at 1040 reuses it and a call at 1050 measures again; force always measures.
int CachedTag_GetTagPos(int localClientNum, const char *tagName, centity_t *cent, float *out, int maxAge, bool force) {
  const int num = cent->nextState.number;
  // Only players numbered below MAX_CLIENTS have a cache. Other entities take the uncached path,
  // where any tag name may be asked for, not just the two below.
  tag_cache_t *cache = num >= 0 && num < MAX_CLIENTS && cent->pose.eType == ET_PLAYER
                           ? g_tagCaches[localClientNum][num]
                           : nullptr;
  if (!cache) return CachedTag_NoCache_GetTagPos(localClientNum, cent, out, tagName);
  cached_tag_t *entry = nullptr;
  if (!strcmp(tagName, "j_head")) entry = &cache->entries[0];
  else if (!strcmp(tagName, "j_helmet")) entry = &cache->entries[1];
  // The error unwinds to the frame's recovery: nothing goes on without an entry.
  if (!entry) Com_Error(ERR_DROP, "CachedTag_GetTagPos: Called for a tag that it is not set up for\n");
  const int time = cgArray[localClientNum].time;
  // The clock follows the server's and may stand near the int's end: the age is figured in 64 bits.
  if (force || time >= int64_t{entry->time} + maxAge) {
    float world[3];
    CachedTag_NoCache_GetTagPos(localClientNum, cent, world, tagName);
    // Without a model instance world is the bare origin, so the stored offset is zero and is
    // stamped with the current time all the same.
    for (int k = 0; k < 3; ++k) entry->offset[k] = world[k] - cent->pose.origin[k];
    entry->time = time;
  }
  // Adding the offset to today's origin lets a cached tag follow the player: measured at 160 with
  // the origin at 100, it is reported at 170 once the origin reaches 110. Only the change in pose
  // lags.
  for (int k = 0; k < 3; ++k) out[k] = cent->pose.origin[k] + entry->offset[k];
  return entry->time;
}

XModel *CG_RegisterModelByName(const char *name) {
  if (!name || !name[0]) return nullptr;
  return UseFastFile() ? XModelFindAsset(name) : XModelFindOrLoad(name, XModelHunkAlloc, XModelHunkAlloc);
}

// Fills the slot on first use, which covers a model whose configstring was still empty when
// CG_RegisterGraphics ran. A null result is not remembered, so the next call tries again.
XModel *CG_ServerModel(int localClientNum, int index) {
  if (index <= 0 || index >= CG_MAX_MODELS) return nullptr;
  XModel *&model = cgsArray[localClientNum].gameModels[index];
  if (!model) model = CG_RegisterModelByName(CL_GetConfigString(CS_MODELS + index));
  return model;
}
