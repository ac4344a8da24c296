// The host fills the core's table of calls into the subsystems above it.
#include "client/client_public.h"
#include "database/database_public.h"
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
const char **ListFiles(const char *path, const char *extension, int *count) {
  return FS_ListFilteredFiles(fs_searchpaths, path, extension, nullptr, false, count);
}
int OpenFileWrite(const char *path) { return FS_FOpenFileWrite(path); }
int OpenFileAppend(const char *path) { return FS_FOpenFileAppend(path); }
int FileSystemLoadStack() { return FS_LoadStack(); }

const char *FastFileRawText(const char *path) {
  if (!DB_IsLocalizedStartupZoneLoaded()) return nullptr;
  const raw_file_t *raw = DB_FindXAssetHeader(ASSET_TYPE_RAWFILE, path, true, -1).rawfile;
  return raw ? raw->buffer : nullptr;
}

const char *LocalizeEntryValue(const char *reference) {
  const xasset_header_t header = DB_FindXAssetHeader(ASSET_TYPE_LOCALIZE_ENTRY, reference, false, -1);
  return header.localize ? header.localize->value : nullptr;
}

void RunPendingServerFrame() {
  if (serverFramePending) {
    serverFramePending = 0;
    SV_RunFrame();
  }
}

bool GameConsoleCommand() { return serverState == 2 && ConsoleCommand(); }

void ShowLoadErrorSummary() {
  if (UI_GetLoadedMenuCount() >= 1) {
    UI_SetFullScreenMode(5);
    CL_ReleaseAllKeys(0);
    CL_SetMenuKeyCatcher(0);
    Menu_CloseAll();
    Menu_OpenByName("pregame_loaderror_mp");
  }
}

client_ui_state_t *ClientUiState(int localClientNum) { return &clientUIActives[localClientNum]; }
}  // namespace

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
    .openMenuById = UI_OpenMenuById,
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
};
