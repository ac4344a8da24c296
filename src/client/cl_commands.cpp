// Client console commands: the video restart around the current connection, the environment
// command and the archive lists of the file system.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "client/cl_stats.h"
#include "client/client.h"
#include "database/database_public.h"
#include "gfx/gfx_public.h"
#include "sound/sound_public.h"
#include "universal/universal_public.h"

namespace {
// Size of the temporary buffer that the client game's state is written to before its real length
// is known.
constexpr int ARCHIVE_RESERVE = 10 * 1024 * 1024;
constexpr int SETENV_MAX = 1023;
}  // namespace

// Tears down the client game, interface and renderer and builds them again without leaving the
// server. A running client game is archived first and restored last.
void CL_Vid_Restart_f() {
  // Taken and cleared before the listen server check, so a refused restart clears the request as
  // well.
  const bool restartWasNeeded = clVidRestartNeeded;
  clVidRestartNeeded = false;
  if (com_sv_running && com_sv_running->current.enabled) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "Listen server cannot video restart.\n");
    return;
  }
  // Remembered now, because it later decides whether the map has to be loaded again.
  const connstate_t stateAtStart = CL_State(0);
  client_ui_state_t &ui = clientUIActives[0];
  // The client game's state that outlives the restart, kept in a block of its exact size.
  std::unique_ptr<uint8_t[]> archived;
  int archivedSize = 0;
  if (ui.cgameStarted) {
    std::unique_ptr<uint8_t[]> reserve(new uint8_t[ARCHIVE_RESERVE]);
    auto memFile = std::make_unique<memfile_t>();
    MemFile_InitForWriting(memFile.get(), ARCHIVE_RESERVE, reserve.get(), true, false, false);
    clCGameCalls.archiveState(0, memFile.get());
    MemFile_EndSegment(memFile.get());
    // The length is read before the memory file is shut down; the exact copy then lets the large
    // buffer go at the end of this block.
    archivedSize = memFile->bytesUsed;
    MemFile_Shutdown(memFile.get());
    archived.reset(new uint8_t[archivedSize]);
    memcpy(archived.get(), reserve.get(), static_cast<size_t>(archivedSize));
  }
  CL_ClearExpectedHunkUsage();
  cls.mapZonesPreloaded = 0;
  fs_modZoneFlag = false;
  SND_StopSounds(0x20);
  // The client game goes before the renderer. This also clears cgameStarted, which the restore at
  // the end relies on.
  CL_ShutdownCGame(0);
  CL_ShutdownCGameAndUI();
  CL_ShutdownRenderer();
  R_Shutdown(1);
  cls.rendererStarted = 0;
  CL_QueueReliableCommand("vdr");
  Dvar_RegisterInt("loc_language", 0, 0, MAX_LANGUAGES - 1, DVAR_ARCHIVE | DVAR_LATCH, "The current language locale");
  Dvar_RegisterBool("loc_translate", true, DVAR_LATCH, "Turn on string translation");
  Dvar_RegisterBool("fs_ignoreLocalized", false, DVAR_LATCH | DVAR_CHEAT, "Ignore localized assets");
  const int checksumFeed = clientConnections[0].checksumFeed;
  bool fileSystemChanged = false;
  // The file system restarts only if the mod folder changed or the server's checksum feed differs
  // from the one in use. It comes before the renderer and interface start, so they load from the
  // right files.
  if ((fs_gameDirVar && fs_gameDirVar->modified) || checksumFeed != FS_ChecksumFeed()) {
    FS_Restart(0, checksumFeed);
    fileSystemChanged = true;
  }
  Loc_InitLanguage();
  if (cl_paused) Dvar_SetInt(cl_paused, 0);
  CL_StartRenderer();
  CL_EnsureUIStarted();
  // The map and client game come back only if the connection was past CA_CONNECTED and no restart
  // had been pending when the command began.
  if (stateAtStart > CA_CONNECTED && !restartWasNeeded) {
    char mapName[64];
    I_strncpyz(mapName, Info_ValueForKey(CL_GetConfigString(CS_SERVERINFO), "mapname"), sizeof(mapName));
    CL_LoadMapZones(0, mapName);
    CL_InitCGame(0);
    CL_SendPureChecksums();
  }
  // Another mod folder holds other stats; path-node and probe runs keep the ones they have.
  if (fileSystemChanged && !Dvar_GetIntByName("dedicated") && !Dvar_GetBoolByName("r_reflectionProbeGenerate") &&
      !Dvar_GetIntByName("g_connectpaths")) {
    CL_ReadPlayerStats(Dvar_GetStringByName("fs_game"));
    CL_SetDefaultClassNamesIfEmpty();
  }
  // True only if CL_InitCGame has run again since the shutdown; otherwise there is no client game
  // to receive the state.
  if (archived && ui.cgameStarted) {
    auto memFile = std::make_unique<memfile_t>();
    MemFile_InitForReading(memFile.get(), archivedSize, archived.get(), true, false, false);
    // The same call as when saving; the memory file's mode makes it read this time.
    clCGameCalls.archiveState(0, memFile.get());
    MemFile_Shutdown(memFile.get());
  }
}

// With a name alone it prints the variable, and with values it sets it for this process.
void CL_Setenv_f() {
  const int argc = Cmd_Argc();
  if (argc < 2) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "setenv <variable> [value ...]\n");
    return;
  }
  const char *name = Cmd_GetArg(1);
  if (argc == 2) {
    if (const char *value = getenv(name)) Com_Printf(CON_CHANNEL_DONT_FILTER, "%s=%s\n", name, value);
    else Com_Printf(CON_CHANNEL_DONT_FILTER, "%s undefined\n", name);
    return;
  }
  std::string value;
  for (int i = 2; i < argc; ++i) {
    value += Cmd_GetArg(i);
    // Each value is followed by a space, the last one included: "setenv A b c" stores "b c ".
    value += ' ';
  }
  // The name, an equals sign and the values fit the environment line of 1023 characters.
  if (strlen(name) + 1 + value.size() > SETENV_MAX) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "setenv: the value of %s is too long (at most %i characters in all)\n", name,
               SETENV_MAX);
    return;
  }
  // POSIX setenv rejects an empty name or one containing an equals sign, so the user is told here
  // instead.
  if (!name[0] || strchr(name, '=')) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "setenv: \"%s\" is no variable name\n", name);
    return;
  }
  // The final 1 replaces a variable that already exists.
  setenv(name, value.c_str(), 1);
}

// The file system hands out both lists together, but only the names are printed; a null list
// prints as empty.
void CL_OpenedVkdList_f() {
  const char *checksums = nullptr, *names = nullptr;
  FS_LoadedVkdChecksumsAndNames(&checksums, &names);
  Com_Printf(CON_CHANNEL_DONT_FILTER, "Opened VKD Names: %s\n", names ? names : "");
}

void CL_ReferencedVkdList_f() {
  const char *checksums = nullptr, *names = nullptr;
  FS_ReferencedVkdChecksumsAndNames(&checksums, &names);
  Com_Printf(CON_CHANNEL_DONT_FILTER, "Referenced VKD Names: %s\n", names ? names : "");
}
