// Player profiles: folders "profiles/<name>/" under the per-user "players" folder, the last choice in
// "profiles/active.txt", and the carry-over of the placeholder profile's files to the first real one.
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "client/cl_stats.h"
#include "client/client.h"
#include "database/database_public.h"
#include "universal/universal_public.h"

namespace {

const char *LocalAppData() { return Dvar_GetStringByName("fs_localAppData"); }

bool DvarSet(const char *name) {
  const dvar_t *dvar = Dvar_FindVar(name);
  return dvar && Dvar_GetBoolByName(name);
}

// Looked up each time: tests empty the dvar registry between cases.
const dvar_t *ProfileDvar() {
  const dvar_t *dvar = Dvar_FindVar("com_playerProfile");
  return dvar ? dvar : Dvar_RegisterString("com_playerProfile", "", DVAR_ROM, "Player profile");
}

const char *ActiveName() {
  const dvar_t *dvar = Dvar_FindVar("com_playerProfile");
  return dvar && dvar->current.string ? dvar->current.string : "";
}

int FormatProfilePath(char *buffer, int size, const char *name, const char *format, va_list args) {
  if (size <= 0) return 0;
  int used = snprintf(buffer, static_cast<size_t>(size), "profiles/%s/", name);
  if (used < 0) used = 0;
  if (used >= size) {
    buffer[size - 1] = 0;
    return size;
  }
  const int rest = vsnprintf(buffer + used, static_cast<size_t>(size - used), format, args);
  if (rest < 0 || used + rest >= size) {
    buffer[size - 1] = 0;
    return size;
  }
  return used + rest;
}

// The operating-system path of a file of a profile's folder (empty file: the folder itself).
bool ProfileOSPath(const char *name, const char *file, char *out) {
  char qpath[MAX_OSPATH];
  if (Profile_FormatPathFor(qpath, sizeof(qpath), name, "%s", file) >= static_cast<int>(sizeof(qpath))) return false;
  return FS_BuildOSPath(LocalAppData(), "players", qpath, out, true);
}

// Copies one file of the placeholder's folder; a missing source or a target that cannot be opened
// is passed over, as FS_CopyFile does.
void CopyPlaceholderFile(const char *to, const char *file) {
  char from[MAX_OSPATH], target[MAX_OSPATH];
  if (!ProfileOSPath(PROFILE_PLACEHOLDER, file, from) || !ProfileOSPath(to, file, target)) return;
  FS_CopyFile(from, target);
}

void Profile_CopyPlaceholderFiles(const char *to) {
  for (const char *file : {"config.cfg", "config_mp.cfg", "mpdata"}) CopyPlaceholderFile(to, file);
  // The last save game: the part of its path from "save" on, below the placeholder's folder.
  const dvar_t *lastSave = Dvar_FindVar("sv_lastSaveGame");
  if (!lastSave || !lastSave->current.string) return;
  char osPath[MAX_OSPATH];
  if (!FS_BuildOSPath(LocalAppData(), "players", lastSave->current.string, osPath, true)) return;
  // The first "save" that starts a path component.
  const char *save = strstr(osPath, "save");
  while (save && save != osPath && save[-1] != '/' && save[-1] != '\\') save = strstr(save + 1, "save");
  if (!save) return;
  if (strstr(save, "..")) return;  // only a plain path below the profile's folder is carried over
  CopyPlaceholderFile(to, save);
}

// The first "$$$" of a dvar's value becomes the profile's name.
void Profile_ReplacePlaceholderInDvar(const char *dvarName, const char *name) {
  const dvar_t *dvar = Dvar_FindVar(dvarName);
  if (!dvar) dvar = Dvar_RegisterString(dvarName, "", DVAR_EXTERNAL, "External Dvar");
  const char *value = dvar->current.string ? dvar->current.string : "";
  const char *at = strstr(value, PROFILE_PLACEHOLDER);
  if (!at) return;
  std::string replaced(value, static_cast<size_t>(at - value));
  replaced += name;
  replaced += at + strlen(PROFILE_PLACEHOLDER);
  if (replaced.size() > 255) replaced.resize(255);
  Dvar_SetString(dvar, replaced.c_str());
}

// The walk of a folder tree being removed: every entry below the root, children first.
std::string g_deleteInside;
bool g_deleteFailed;

int RemoveEntry(const char *path, const struct stat *, int type, struct FTW *) {
  // Never outside the folder the caller allows, whatever the tree holds.
  if (strncmp(path, g_deleteInside.c_str(), g_deleteInside.size()) != 0) {
    g_deleteFailed = true;
    return 1;
  }
  const int result = type == FTW_DP ? rmdir(path) : unlink(path);
  if (result != 0) {
    g_deleteFailed = true;
    return 1;
  }
  return 0;
}

}  // namespace

bool Profile_IsPlainName(const char *name) {
  if (!name || !name[0] || !strcmp(name, ".") || !strcmp(name, "..")) return false;
  if (strlen(name) > static_cast<size_t>(PROFILE_NAME_MAX)) return false;
  for (const char *c = name; *c; ++c)
    if (!isalnum(static_cast<unsigned char>(*c)) && !strchr("_-$.", *c)) return false;
  return true;
}

bool Sys_DeleteFolderTree(const char *osPath, const char *inside) {
  if (!osPath || !inside || !inside[0]) return false;
  std::string root = inside;
  if (root.back() != '/') root += '/';
  std::string target = osPath;
  while (target.size() > 1 && target.back() == '/') target.pop_back();
  // The folder must lie strictly below `inside`, by a path that names no parent folder.
  if (target.size() <= root.size() || target.compare(0, root.size(), root) != 0) return false;
  if (target.find("/../") != std::string::npos || target.compare(target.size() - 3, 3, "/..") == 0) return false;
  struct stat st;
  if (lstat(target.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  g_deleteInside = root;
  g_deleteFailed = false;
  const int walked = nftw(target.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  return walked == 0 && !g_deleteFailed;
}

int Profile_GetPath(char *buffer, int size, const char *format, ...) {
  if (!ActiveName()[0])
    Com_Error(ERR_FATAL, "Tried to use a player profile before it was set.  This is probably a menu bug.\n");
  va_list args;
  va_start(args, format);
  const int length = FormatProfilePath(buffer, size, ActiveName(), format, args);
  va_end(args);
  return length;
}

int Profile_FormatPathFor(char *buffer, int size, const char *name, const char *format, ...) {
  va_list args;
  va_start(args, format);
  const int length = FormatProfilePath(buffer, size, name, format, args);
  va_end(args);
  return length;
}

bool Profile_Exists(const char *name) {
  if (!Profile_IsPlainName(name)) return false;
  int count = 0;
  const char **folders = FS_ListFiles("profiles", "/", true, &count);
  bool found = false;
  for (int i = 0; i < count && !found; ++i) found = !I_stricmp(folders[i], name);
  FS_FreeFileList(folders);
  return found;
}

void Profile_Load(const char *name, int localClientNum) {
  Dvar_SetString(ProfileDvar(), name);
  char config[MAX_OSPATH];
  Profile_GetPath(config, sizeof(config), "config_mp.cfg");
  Com_ExecStartupConfigs(localClientNum, config);
  CL_ClearStats();
}

bool Profile_ParseActiveName(const char *data, int size, char *name) {
  name[0] = 0;
  if (!data || size <= 0) return false;
  // The first word, taken from a bounded copy: the file may hold anything, zeros included.
  const std::string text(data, strnlen(data, static_cast<size_t>(size)));
  const size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string::npos) return false;
  const std::string word = text.substr(start, text.find_first_of(" \t\r\n", start) - start);
  if (!Profile_IsPlainName(word.c_str())) return false;
  memcpy(name, word.c_str(), word.size() + 1);
  return true;
}

bool Profile_LoadActive(int localClientNum) {
  void *data = nullptr;
  const int size = FS_ReadFile("profiles/active.txt", &data);
  char name[PROFILE_NAME_MAX + 1];
  const bool parsed = Profile_ParseActiveName(static_cast<const char *>(data), size, name);
  if (data) FS_FreeFile(data);
  if (!parsed || !Profile_Exists(name)) return false;
  Profile_Load(name, localClientNum);
  return true;
}

void Profile_Init(int localClientNum) {
  dvar_t *chosen = const_cast<dvar_t *>(Dvar_RegisterInt("ui_playerProfileAlreadyChosen", 0, 0, 1, DVAR_GROUP_200,
                                                         "true if player profile has been selected."));
  dvar_value_t one{};
  one.integer = 1;
  Dvar_UpdateResetValue(chosen, one);
  Dvar_RegisterString("com_playerProfile", "", DVAR_ROM, "Player profile");
  if (Profile_LoadActive(localClientNum)) return;
  // No chosen profile: the placeholder holds this player's files until a real one is chosen, so a
  // listen server can still load a map and a dedicated server keeps its configuration.
  Profile_Load(PROFILE_PLACEHOLDER, localClientNum);
}

void Profile_SetActive(int localClientNum, const char *requested) {
  if (!requested || !I_stricmp(requested, ActiveName())) return;
  char name[PROFILE_NAME_MAX + 1];
  I_strncpyz(name, requested, sizeof(name));
  if (!Profile_Exists(name)) return;
  FS_WriteFileToDir("players", LocalAppData(), "profiles/active.txt", name, static_cast<int>(strlen(name)));
  Cmd_ExecuteSingleCommand(localClientNum, CL_ControllerForLocalClient(localClientNum), "disconnect");
  const bool fromPlaceholder = !strcmp(ActiveName(), PROFILE_PLACEHOLDER);
  if (fromPlaceholder) Profile_CopyPlaceholderFiles(name);
  Dvar_ResetFlaggedDvars();
  Profile_Load(name, localClientNum);
  if (fromPlaceholder) {
    Profile_ReplacePlaceholderInDvar("sv_lastSaveGame", name);
    Profile_ReplacePlaceholderInDvar("sv_lastSaveCommitedToDevice", name);
  }
  if (!DvarSet("r_reflectionProbeGenerate") && !DvarSet("g_connectpaths")) {
    CL_ReadPlayerStats(Dvar_GetStringByName("fs_game"));
    CL_SetDefaultClassNamesIfEmpty();
  }
  if (Dvar_AnyLatchedValues()) Cbuf_AddText(localClientNum, "vid_restart\n");
}

bool Profile_Create(const char *name) {
  if (!Profile_IsPlainName(name)) {
    Com_PrintError(CON_CHANNEL_SYSTEM, "Profile names use letters, digits, '_', '-', '$' and '.': '%s'\n",
                   name ? name : "");
    return false;
  }
  if (Profile_Exists(name)) {
    Com_Printf(CON_CHANNEL_SYSTEM, "Profile '%s' already exists\n", name);
    return true;
  }
  char osPath[MAX_OSPATH];
  if (!ProfileOSPath(name, "", osPath) || FS_CreatePath(osPath)) {
    Com_PrintError(CON_CHANNEL_SYSTEM, "Unable to create new profile path: %s\n", osPath);
    return false;
  }
  return true;
}

bool Profile_Delete(const char *name) {
  if (!Profile_Exists(name)) return false;
  char folder[MAX_OSPATH], profiles[MAX_OSPATH];
  if (!ProfileOSPath(name, "", folder) || !FS_BuildOSPath(LocalAppData(), "players", "profiles", profiles, true))
    return false;
  char resolved[MAX_OSPATH], resolvedProfiles[MAX_OSPATH];
  FS_ResolveCaseless(folder, resolved, sizeof(resolved));
  FS_ResolveCaseless(profiles, resolvedProfiles, sizeof(resolvedProfiles));
  if (!Sys_DeleteFolderTree(resolved, resolvedProfiles)) return false;
  if (!I_stricmp(name, ActiveName())) Dvar_SetString(ProfileDvar(), "");
  // The last choice goes with the profile it names, so the next start chooses afresh.
  void *data = nullptr;
  const int size = FS_ReadFile("profiles/active.txt", &data);
  char active[PROFILE_NAME_MAX + 1];
  const bool named = Profile_ParseActiveName(static_cast<const char *>(data), size, active) && !I_stricmp(active, name);
  if (data) FS_FreeFile(data);
  char activePath[MAX_OSPATH];
  if (named && FS_BuildOSPath(LocalAppData(), "players", "profiles/active.txt", activePath, true)) remove(activePath);
  return true;
}

void CL_RegisterProfileDvars(int localClientNum) { Profile_Init(localClientNum); }

bool CL_GetProfileFilePath(char *buffer, int size, const char *fileName) {
  if (!ActiveName()[0]) return false;
  return Profile_FormatPathFor(buffer, size, ActiveName(), "%s", fileName) < size;
}
