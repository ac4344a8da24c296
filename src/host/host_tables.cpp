// The host fills the tables through which lower floors call the subsystems above them, with constant
// entries as in host_hooks.cpp: every program that links the engine gets the same calls with or
// without start-up, and a test may point an entry elsewhere.
#include "bgame/bgame_public.h"
#include "cgame/cgame_public.h"
#include "client/client_public.h"
#include "collision/collision_public.h"
#include "database/database_public.h"
#include "delta/delta_public.h"
#include "effects/effects_public.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "game/vehicles/game_vehicles_public.h"
#include "gfx/gfx_public.h"
#include "host/host_public.h"
#include "physics/physics_public.h"
#include "script/script_public.h"
#include "server/server_public.h"
#include "sound/sound_public.h"
#include "worldobjects/worldobjects_public.h"
#include "xanim/xanim_public.h"

namespace {
// State 2 alone counts as running; every other value of serverState answers false. Like the
// getters below, it reads the variable at each call, so a caller sees a change at once without the
// table being touched.
bool ServerGameRunning() { return serverState == 2; }
bool AnimCheckEnabled() { return animCheckSwitch != 0; }
// View 0 is read whichever local client the caller is working for.
int ClientTime() { return cg_frameViews[0].time; }
// Hands out the view's own origin, not a copy: a caller that needs the value to stay put has to
// copy the three floats.
const float *ClientViewOrigin() { return cg_frameViews[0].viewOrigin; }
bool WeaponRegistrationOn() { return g_weaponRegistrationOn; }

bool RendererDeviceExists() { return rendererDeviceExists != 0; }
// Tells only that the pointer is set, not that other parts of the level are ready.
bool WorldLoaded() { return loadedWorld != nullptr; }
int WaterDetailShift() { return waterDetailShift; }
// The address of a global, so it is not null even with no map in it; callers have to judge by the
// contents, as the physics fill does with numNodes and leafs.
col_map_t *CollisionMap() { return &cm; }
// This wrapper and the next two fix the script instance to the server's, so the database layer
// passes no instance. The id leaves as 16 bits, the width ScriptStringText takes back.
uint16_t InternScriptString(const char *text, unsigned int user, unsigned int len) {
  return Scr_InternStringOfSize(SCRIPTINSTANCE_SERVER, text, user, len);
}
// The instance is the second argument here but the first in the calls around it.
const char *ScriptStringText(uint16_t id) { return Scr_StringIdToText(id, SCRIPTINSTANCE_SERVER); }
void ReleaseScriptStrings(unsigned int user) { Scr_ReleaseUserStrings(SCRIPTINSTANCE_SERVER, user); }
// Replaces the count instead of adding to it: calls with 100 and then 50 leave 50.
void SetDownloadCount(int bytes) { cl_downloadCount = bytes; }
}  // namespace

// Function addresses are constants, so this table and those below are filled before any dynamic
// initializer runs, and the order of the source files does not matter.
delta_hooks_t delta_hooks = {
    .findArchivedPrediction = CL_FindArchivedPrediction,
};

// Server lookups go to the GScr_ functions and client lookups to the CScr_ ones. The two state
// queries need wrappers because the table holds functions, not variables.
scr_hooks_t scr_hooks = {
    .serverFunctionLookup = GScr_FindFunction,
    .serverMethodLookup = GScr_FindMethod,
    .serverGameRunning = ServerGameRunning,
    .animCheckEnabled = AnimCheckEnabled,
    .createAnims = XAnimCreateAnims,
    .createAnim = XAnimCreate,
    .blendAnims = XAnimBlend,
    .setupSyncNodes = XAnimSetupSyncNodes,
    .findAnimData = XAnimFindData,
    .clientFunctionLookup = CScr_GetFunction,
    .clientMethodLookup = CScr_GetMethod,
};

// Designated initializers must follow the order in which the struct declares its members, so
// moving a member there means moving its line here. A member left out gets no function.
cm_hooks_t cm_hooks = {
    .findModel = XModelFind,
    .modelContents = XModelGetContents,
    .modelTraceLine = XModelTraceLine,
    .collmapBounds = Phys_GetCollmapBounds,
    .loadDynamicEntities = DynEnt_LoadEntities,
};

// Row 0 holds the client's functions and row 1 the server's. The entries are positional: swapping
// two of the same signature would still compile. The client row has null in the third and sixth
// places, where the server has its recoil and link hooks, so shared code must test these before
// calling. Both rows use the same water depth function.
bg_side_callbacks_t bgSideCallbacks[2] = {
    {CG_PlayerTrace, SV_DepthInWater, nullptr, CG_GetEntityPosition, CG_GetVehicleName, nullptr,
     CG_GetPlayerCurrentWeapon, VEH_PlayerDriveClient, CG_IsNotPlayer},
    {G_Trace, SV_DepthInWater, G_WeaponFireRecoilHook, G_GetEntityPosition, VEH_GetVehicleDefName, G_LinkHook,
     G_GetPlayerCurrentWeapon, VEH_PlayerDriveServer, G_IsNotPlayer},
};

// The first three entries answer from the client side and the last three from the server game, so
// this one table serves both.
bg_hooks_t bg_hooks = {
    .debugStar = CG_DebugStar,
    .clientTime = ClientTime,
    .clientViewOrigin = ClientViewOrigin,
    .weaponRegistrationOn = WeaponRegistrationOn,
    .registerWeapon = G_RegisterWeapon,
    .loadWeaponAccuracyGraphs = G_LoadWeaponAccuracyGraphs,
};

// String interning, text lookup and release go through the wrappers above, which supply the server
// instance; adding and shifting asset references are wired directly, so their signatures already
// match the table's.
db_hooks_t db_hooks = {
    .rendererDeviceExists = RendererDeviceExists,
    .worldLoaded = WorldLoaded,
    .waterDetailShift = WaterDetailShift,
    .imageLoadFromFastFile = Image_LoadFromFastFile,
    .imageRelease = Image_Release,
    .materialCreateVertexDeclaration = Material_CreateVertexDeclaration,
    .materialCreateVertexShader = Material_CreateVertexShader,
    .materialCreatePixelShader = Material_CreatePixelShader,
    .techsetReleaseShaders = TechsetReleaseShaders,
    .allocStaticVertexBuffer = R_AllocStaticVertexBuffer,
    .unlockVertexBuffer = R_UnlockVertexBuffer,
    .releaseStaticVertexBuffer = R_ReleaseStaticVertexBuffer,
    .beginRemoteScreenUpdate = R_BeginRemoteScreenUpdate,
    .endRemoteScreenUpdate = R_EndRemoteScreenUpdate,
    .endAllRemoteScreenUpdates = R_EndAllRemoteScreenUpdates,
    .restoreRemoteScreenUpdates = R_RestoreRemoteScreenUpdates,
    .remapTechniqueSets = Material_RemapTechniqueSets,
    .collisionMap = CollisionMap,
    .setOutOfRangeVisibilityRow = CM_SetOutOfRangeVisibilityRow,
    .buildAnimTrackTable = XAnimBuildTrackTable,
    .groupModelBones = XModelGroupBones,
    .freeModelSurfaceBuffers = XModelFreeSurfaceBuffers,
    .saveDObjModelLists = Com_SaveAllDObjModelLists,
    .restoreDObjModelLists = Com_RestoreAllDObjModelLists,
    .restartMarkedEffects = FX_RestartMarkedEffects,
    .rebuildWeaponAmmoTables = BG_RebuildWeaponAmmoTables,
    .internScriptString = InternScriptString,
    .scriptStringText = ScriptStringText,
    .addAssetScriptStringRef = Scr_AddAssetStringRef,
    .releaseScriptStrings = ReleaseScriptStrings,
    .shiftAssetScriptStringRefs = Scr_ShiftAssetStringRefs,
    .stopSounds = SND_StopSounds,
    .closeSoundStreamFiles = SND_CloseStreamFiles,
    .addPackIndex = SND_AddPackIndex,
    .closePackIndex = SND_ClosePackIndex,
    .sendLoadingKeepAlive = Com_SendLoadingKeepAlive,
    .setDownloadCount = SetDownloadCount,
};

// Each entry is the game function itself, with no wrapper between, so changing a signature in the
// game means changing the hook's type as well.
sv_game_hooks_t sv_gameHooks = {
    .initGame = InitGame,
    .shutdownGame = ShutdownGame,
    .runFrame = G_RunFrame,
    .clientConnect = ClientConnect,
    .clientUserinfoChanged = ClientUserinfoChanged,
    .clientBegin = ClientBegin,
    .clientDisconnect = ClientDisconnect,
    .clientThink = ClientThink,
    .clientCommand = ClientCommand,
    .setClientCommandTime = G_SetClientCommandTime,
    .relayVoice = G_RelayVoice,
    .setSquadObjective = G_SetSquadObjective,
    .squadTempEvent = G_SquadTempEvent,
    .squadTempEventForClient = G_SquadTempEventForClient,
    .updateEntityControllers = G_UpdateEntityControllers,
    .initConstConfigstrings = G_InitConstConfigstrings,
    .findConstConfigstring = G_FindConstConfigstring,
    .isReservedConfigstring = G_IsReservedConfigstring,
    .isGameType = GScr_IsGameType,
};
