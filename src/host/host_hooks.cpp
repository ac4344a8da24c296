// The host fills the core's table of calls into the subsystems above it.
#include "bgame/bgame_public.h"
#include "cgame/cgame_public.h"
#include "client/client_public.h"
#include "database/database_public.h"
#include "effects/effects_public.h"
#include "game/game_public.h"
#include "gfx/gfx_public.h"
#include "host/host_public.h"
#include "server/server_public.h"
#include "sound/sound_public.h"
#include "sys/sys_public.h"
#include "ui/ui_public.h"
#include "universal/universal_public.h"
#include "xanim/xanim_public.h"

namespace {
int ReadFile(const char *path, void **buffer) { return FS_ReadFile(path, buffer); }
// Binds the global search path list and passes no filter, so the core can list files without
// knowing the file system's own types.
const char **ListFiles(const char *path, const char *extension, int *count) {
  return FS_ListFilteredFiles(fs_searchpaths, path, extension, nullptr, false, count);
}
int OpenFileWrite(const char *path) { return FS_FOpenFileWrite(path); }
int OpenFileAppend(const char *path) { return FS_FOpenFileAppend(path); }
int FileSystemLoadStack() { return FS_LoadStack(); }

// Returns null in two cases, before the localized startup zone is loaded and when no asset is
// found, so callers have to handle null. The text belongs to the asset and is not copied.
const char *FastFileRawText(const char *path) {
  if (!DB_IsLocalizedStartupZoneLoaded()) return nullptr;
  const raw_file_t *raw = DB_FindXAssetHeader(ASSET_TYPE_RAWFILE, path, true, -1).rawfile;
  return raw ? raw->buffer : nullptr;
}

// Unlike the raw text lookup, this does not check for a loaded zone first. A missing entry gives
// null, not the reference string.
const char *LocalizeEntryValue(const char *reference) {
  const xasset_header_t header = DB_FindXAssetHeader(ASSET_TYPE_LOCALIZE_ENTRY, reference, false, -1);
  return header.localize ? header.localize->value : nullptr;
}

void RunPendingServerFrame() {
  if (serverFramePending) {
    // The flag is cleared before the frame runs. If the frame reaches this hook again it does not
    // start a second one inside itself, and a request raised during the frame is kept for the next
    // call.
    serverFramePending = 0;
    SV_RunFrame();
  }
}

// The state test comes first, so outside state 2 the game never sees the command and the result is
// false.
bool GameConsoleCommand() { return serverState == 2 && ConsoleCommand(); }

void ShowLoadErrorSummary() {
  // With no menus loaded there is nothing to show the error in, and the keys and screen mode are
  // left alone.
  if (UI_GetLoadedMenuCount() >= 1) {
    UI_SetFullScreenMode(5);
    CL_ReleaseAllKeys(0);
    CL_SetMenuKeyCatcher(0);
    // Has to come before the error menu is opened, or it would close that menu as well.
    Menu_CloseAll();
    Menu_OpenByName("pregame_loaderror_mp");
  }
}

// The index is used as it is, so the caller has to pass a valid local client number.
client_ui_state_t *ClientUiState(int localClientNum) { return &clientUIActives[localClientNum]; }

// What the sound system reads of the client game and draws into the client's debug lists.
bool SoundEntityPose(int localClientNum, int entityNum, float *origin, float *velocity, float (*axes)[3]) {
  const centity_t *cent = CG_GetClientEntity(localClientNum, entityNum);
  // On false the output arrays are left unwritten, so the caller must not read them.
  if (!cent) return false;
  for (int i = 0; i < 3; ++i) {
    origin[i] = cent->pose.origin[i];
    // The velocity is reported as zero for every entity, even a moving one.
    velocity[i] = 0;
  }
  AnglesToAxis(cent->pose.angles, axes);
  return true;
}
// Returns -1 when there is no entity, so that "none" stays distinct from an entity type of 0.
int SoundEntityType(int localClientNum, int entityNum) {
  const centity_t *cent = CG_GetClientEntity(localClientNum, entityNum);
  return cent ? cent->currentState.eType : -1;
}
void SoundDebugLine(const float *start, const float *end, const float *color, int depthTest, int frames) {
  // The line goes into the client's list, not the server's. If the buffers are not available it is
  // dropped without a message, since this is only debug drawing.
  if (CL_EnsureDebugLineBuffers()) CL_AddDebugLineToList(&clDebug.clLines, start, end, color, depthTest, frames);
}
void SoundDebugString(const float *origin, const float *color, float scale, const char *text, int frames) {
  if (CL_EnsureDebugStringBuffers()) CL_AddDebugStringToList(&clDebug.clStrings, origin, color, scale, text, frames);
}
// An invalid weapon index returns false and leaves the info untouched. The check has to come
// before BG_GetWeaponDef, whose result is used without a null test.
bool SoundWeaponFireInfo(int weaponIndex, snd_weapon_fire_info_t *info) {
  if (!BG_IsWeaponIndexValid(weaponIndex)) return false;
  const weapon_def_t *weapon = BG_GetWeaponDef(weaponIndex);
  info->fireSound = weapon->fireSound;
  info->fireSoundPlayer = weapon->fireSoundPlayer;
  info->fireSoundAlt = weapon->fireSoundAlt;
  info->fireSoundPlayerAlt = weapon->fireSoundPlayerAlt;
  info->viewFlashEffect = weapon->viewFlashEffect;
  info->worldFlashEffect = weapon->worldFlashEffect;
  info->fireTime = weapon->fireTime;
  // The definition's value is reduced to a plain yes or no, so any non-zero setting counts as set.
  info->noAutoSim = weapon->noAutoSim != 0;
  return true;
}
void SoundFxOnEntityTag(int localClientNum, const void *effect, int entity, int effectArg0, int effectArg1) {
  CG_PlayFxOnEntityTag(localClientNum, effect, entity, effectArg0, effectArg1);
}
// The constant exists only for the side effect of its initialiser, which fills the sound system's
// table during static initialisation. Nothing reads it, hence the attribute. The lambda only
// stores function addresses, so it does not depend on any subsystem having started.
[[maybe_unused]] const bool g_soundServicesFilled = [] {
  snd_clientServices.entityPose = SoundEntityPose;
  snd_clientServices.entityType = SoundEntityType;
  snd_clientServices.addDebugLine = SoundDebugLine;
  snd_clientServices.addDebugString = SoundDebugString;
  snd_clientServices.traceSplitAtCrossings = CG_SoundOcclusionTrace;
  snd_clientServices.playFxOnEntityTag = SoundFxOnEntityTag;
  snd_clientServices.weaponFireInfo = SoundWeaponFireInfo;
  return true;
}();
// The models a definition file names (a weapon's hands, guns and attachments) load as any model
// does: from the fast files when they are in use, else from the loose files; its materials likewise.
[[maybe_unused]] const bool g_assetHooksFilled = [] {
  // Handed out as an untyped pointer, so the definition reader needs no knowledge of the model
  // type. The lookup runs when a definition is read, not when the hook is stored.
  info_assetHooks.registerModel = [](const char *name) -> void * { return XModelFind(name); };
  // The effects a definition names (a weapon's flashes and ejected brass) as the client game
  // registers any effect; the server side never asks (the reader skips them on a dedicated server).
  info_assetHooks.registerFx = [](const char *name) -> void * { return const_cast<fx_t *>(FX_RegisterEffect(name)); };
  // The pictures a definition names (a weapon's reticles, overlays and icons) as the renderer
  // registers any material; none without a running renderer (a dedicated server, a tool).
  info_assetHooks.registerMaterial = [](const char *name, int imageTrack) -> void * {
    // The renderer is checked on each call, so a name refused before the renderer starts can be
    // registered by a later call.
    return CL_IsRendererStarted() ? Material_Register(name, imageTrack) : nullptr;
  };
  return true;
}();
}  // namespace

// Functions whose signatures already fit are entered directly, and the wrappers and lambdas adapt
// the rest, for example by turning the device lock's result into a bool or casting an untyped
// model pointer back. C++ requires designated initialisers to follow the struct's declaration
// order, so a new hook belongs at the same position here as in com_hooks_t.
com_hooks_t com_hooks = {
    .fileSystemReady = FS_Initialized,
    .readFile = ReadFile,
    .freeFile = FS_FreeFile,
    .listFiles = ListFiles,
    .freeFileList = FS_FreeFileList,
    .openFileWrite = OpenFileWrite,
    .openFileAppend = OpenFileAppend,
    .writeFile = FS_Write,
    .flushFile = FS_Flush,
    .closeFile = FS_FCloseFile,
    .fileSystemLoadStack = FileSystemLoadStack,
    .createPath = FS_CreatePath,
    .userDataFolder = FS_GetUserDataFolder,
    .isLanguageOnSearchPath = FS_IsLanguageOnSearchPath,
    .fastFileRawText = FastFileRawText,
    .localizeEntryValue = LocalizeEntryValue,
    .runPendingServerFrame = RunPendingServerFrame,
    .gameConsoleCommand = GameConsoleCommand,
    .forwardCommandToServer = CL_ForwardCommandToServer,
    .setServerConfigValue = SV_SetConfigValueForKey,
    .controllerForLocalClient = CL_ControllerForLocalClient,
    .consolePrint = CL_ConsolePrint,
    .isChannelOpen = Con_IsChannelOpen,
    .isChannelVisibleInSystemConsole = Con_IsChannelVisibleInSystemConsole,
    .terminateConsoleLine = Con_TerminateLine,
    .uiStarted = CL_IsUIStarted,
    .openMenuById = [](int localClientNum, int menu) { UI_OpenMenuById(localClientNum, menu); },
    .showLoadErrorSummary = ShowLoadErrorSummary,
    .acquireDeviceLock = [] { return R_AcquireDeviceLock() != 0; },
    .releaseDeviceLock = [] { return R_ReleaseDeviceLock() != 0; },
    .renderWaitStep = RB_WaitStep,
    .soundStreamUpdate = SND_StreamUpdate,
    .sendLoadingKeepAlive = Com_SendLoadingKeepAlive,
    .keepAlivePump = Com_KeepAlivePump,
    .registerReflectionProbeDvars = R_ReflectionProbeRegisterDvars,
    .adapterDescription = R_GetAdapterDescription,
    .xanimClearList = XAnimFreeList,
    .xmodelReleaseStrings = XModelFreeBoneNameStrings,
    .xanimReleaseStrings = XAnimFreePartsStrings,
    .enumMaterials = Material_EnumAll,
    .enumTechsets = Techset_EnumAll,
    .enumImages = Image_EnumAll,
    .anyLocalClientActive = CL_AnyLocalClientActive,
    .connectionState = CL_GetConnectionState,
    .keyCatchers = CL_GetKeyCatchers,
    .releaseAllKeys = CL_ReleaseAllKeys,
    .gamepadButtonEvent = CL_GamepadButtonEvent,
    .mouseEvent = CL_MouseEvent,
    .clientUiState = ClientUiState,
    .quit = Com_Quit,
    .xmodelReleaseBuffers = [](void *model) { XModelFreeSurfaceBuffers(static_cast<XModel *>(model)); },
};
