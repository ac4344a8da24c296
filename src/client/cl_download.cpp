// Downloads: the archives the server references that the client lacks, fetched block by block over
// the reliable channel or over HTTP where the server redirects, checked against the server's
// checksums; then the map loads and the client game starts.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/client.h"
#include "database/database_public.h"
#include "gfx/gfx_public.h"
#include "sys/sys_public.h"
#include "ui/ui_public.h"
#include "universal/universal_public.h"

client_download_t clDownload;
int cl_downloadCount;

namespace {
constexpr int DOWNLOAD_BLOCK_MAX = 2048;
constexpr int REDIRECT_FLAG_DISCONNECT = 1;
constexpr int REDIRECT_FLAG_BROWSER = 2;
// The most of a refused address its notice shows, so that the notice fits va's buffer: a longer
// address overran it, which dropped the client instead of going on over the channel.
constexpr int REFUSED_ADDRESS_SHOWN = 926;

void CloseDownloadFile() {
  if (clDownload.downloadFile) FS_FCloseFile(clDownload.downloadFile);
  clDownload.downloadFile = 0;
}

void ClearNames() {
  clDownload.downloadName[0] = 0;
  clDownload.downloadTempName[0] = 0;
  clDownload.downloadRemoteName[0] = 0;
}

// A local name the server may give: a plain relative archive name in a mod's or a user map's folder.
bool PlainDownloadName(const char *name) {
  return name && !strchr(name, '\\') && !strchr(name, ':') && FS_IsDownloadPathAllowed(name);
}

// The numeric IPv4 address of an address text's host, or false for a name.
bool NumericIPv4(const std::string &host, uint8_t out[4]) {
  int parts[4], used = 0;
  if (sscanf(host.c_str(), "%d.%d.%d.%d%n", &parts[0], &parts[1], &parts[2], &parts[3], &used) != 4 ||
      used != static_cast<int>(host.size()))
    return false;
  for (int i = 0; i < 4; ++i) {
    if (parts[i] < 0 || parts[i] > 255) return false;
    out[i] = static_cast<uint8_t>(parts[i]);
  }
  return true;
}

bool LocalOrPrivate(const uint8_t ip[4]) { return DL_IsLocalOrPrivateIPv4(ip); }

// Moves a finished download to its name when its checksum is the one the server references (a
// file of the name already there is kept); otherwise deletes it and drops, after the clean-up.
void KeepDownloadedArchive(const char *tempName, const char *finalName, void (*beforeDrop)()) {
  if (!tempName[0] || !FS_DownloadedVkdMatchesServer(tempName, finalName)) {
    if (tempName[0]) FS_DeleteFromLocalAppData(tempName);
    if (beforeDrop) beforeDrop();
    Com_Error(ERR_DROP, "\x15%s does not match the server's checksum; the download was deleted\n", finalName);
  }
  if (FS_LocalAppDataFileExists(finalName)) {
    Com_Printf(CON_CHANNEL_CLIENT, "Refusing to replace %s: a file of that name exists and is not overwritten\n",
               finalName);
    FS_DeleteFromLocalAppData(tempName);
  } else {
    FS_SV_Rename(tempName, finalName);
  }
}

// The channel's names of the file that was redirected: after a redirect that ends without the file,
// downloadName holds the address and downloadTempName the transfer's full path, neither a name in
// the home folder that a block could be written to.
void BackToChannelNames() {
  I_strncpyz(clDownload.downloadName, clDownload.wwwDlPreviousName, sizeof(clDownload.downloadName));
  clDownload.downloadTempName[0] = 0;
  if (clDownload.wwwDlPreviousName[0])
    snprintf(clDownload.downloadTempName, sizeof(clDownload.downloadTempName), "%s.tmp", clDownload.wwwDlPreviousName);
}

bool ServerIsLocalOrPrivate() {
  const net_address_t &server = clientConnections[0].serverAddress;
  return server.type == NA_LOOPBACK || server.type == NA_BOT || (server.type == NA_IP && LocalOrPrivate(server.ip));
}
}  // namespace

bool CL_RedirectAddressAllowed(const char *address) {
  std::string url = address;
  size_t schemeEnd = url.find("://");
  if (schemeEnd == std::string::npos) return false;
  std::string scheme = url.substr(0, schemeEnd);
  for (char &c : scheme) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  if (scheme != "http" && scheme != "https") return false;
  std::string host = url.substr(schemeEnd + 3);
  host = host.substr(0, host.find_first_of("/?#"));
  // Credentials before the host are the transfer layer's; the host follows them.
  if (const size_t at = host.rfind('@'); at != std::string::npos) host = host.substr(at + 1);
  for (const char c : host)
    if (static_cast<unsigned char>(c) <= ' ') return false;
  bool local = false;
  if (!host.empty() && host[0] == '[') {
    std::string inner = host.substr(1, host.find(']') == std::string::npos ? 0 : host.find(']') - 1);
    for (char &c : inner) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    local = inner == "::1" || inner.rfind("fc", 0) == 0 || inner.rfind("fd", 0) == 0 || inner.rfind("fe80", 0) == 0 ||
            inner.rfind("::ffff:", 0) == 0 || inner == "::";
  } else {
    host = host.substr(0, host.find(':'));
    if (host.empty()) return false;
    std::string lower = host;
    for (char &c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    uint8_t ip[4];
    local = lower == "localhost" || (lower.size() > 10 && lower.compare(lower.size() - 10, 10, ".localhost") == 0) ||
            (NumericIPv4(host, ip) && LocalOrPrivate(ip));
  }
  return !local || ServerIsLocalOrPrivate();
}

void CL_ClearDownloadState() {
  clDownload.downloadRestart = 0;
  clDownload.downloadTempName[0] = 0;
  clDownload.downloadName[0] = 0;
  clDownload.wwwDlPreviousName[0] = 0;
  clDownload.wwwDownload = 0;
  clDownload.wwwDlDisconnected = 0;
  clDownload.wwwDlFlags = 0;
  DL_AbortDownload();
}

void CL_InitDownloads(int localClientNum) {
  CloseDownloadFile();
  CL_ClearDownloadState();
  clDownload.downloadList[0] = 0;
  if (!com_sv_running->current.enabled && !clientConnections[localClientNum].demoplaying) {
    char missing[1024] = {};
    if (CL_DvarInt("cl_allowDownload")) {
      const int need = FS_NeedFiles(true, missing);
      if (need == 2) Com_Error(ERR_DROP, "\x15%s is different from the server\n", missing);
      if (need == 1) {
        I_strncpyz(clDownload.downloadList, missing, sizeof(clDownload.downloadList));
        Com_Printf(CON_CHANNEL_CLIENT, "Need files: %s\n", clDownload.downloadList);
        if (clDownload.downloadList[0]) {
          CL_SetState(localClientNum, CA_CONNECTED);
          CL_NextDownload(localClientNum);
          return;
        }
      }
    } else {
      // Without downloads a missing or different archive ends the connection with the list.
      const int need = FS_NeedFiles(false, missing);
      if (need == 2) Com_Error(ERR_DROP, "\x15%s is different from the server\n", missing);
      if (need == 1)
        Com_Error(ERR_DROP,
                  "\x15You are missing some files referenced by the server:\n%sGo to the Multiplayer options menu to "
                  "allow downloads\n\n",
                  missing);
    }
  }
  CL_DownloadsComplete(localClientNum);
}

void CL_NextDownload(int localClientNum) {
  char *list = clDownload.downloadList;
  for (;;) {
    if (!list[0]) break;
    char *remote = list[0] == '@' ? list + 1 : list;
    char *separator = strchr(remote, '@');
    if (!separator) break;
    *separator = 0;
    char *local = separator + 1;
    char *end = strchr(local, '@');
    char remoteName[MAX_QPATH], localName[MAX_OSPATH];
    I_strncpyz(remoteName, remote, sizeof(remoteName));
    if (end) *end = 0;
    I_strncpyz(localName, local, sizeof(localName));
    // The rest of the list moves to the front.
    if (end) {
      *end = '@';
      memmove(list, end, strlen(end) + 1);
    } else {
      list[0] = 0;
    }
    if (CL_BeginDownload(localName, remoteName)) {
      clDownload.downloadRestart = 1;
      return;
    }
  }
  CL_DownloadsComplete(localClientNum);
}

bool CL_BeginDownload(const char *localName, const char *remoteName) {
  if (!PlainDownloadName(localName)) {
    Com_Printf(CON_CHANNEL_CLIENT, "Refusing to download to \"%s\": not a plain archive name of a mod or map folder\n",
               localName);
    return false;
  }
  if (FS_LocalAppDataFileExists(localName)) {
    Com_Printf(CON_CHANNEL_CLIENT, "Refusing to download %s: a file of that name exists and is not overwritten\n",
               localName);
    return false;
  }
  clientUIActives[0].downloadActive = 1;
  Com_DPrintf(CON_CHANNEL_CLIENT,
              "***** CL_BeginDownload *****\nLocalname: %s\nRemotename: %s\n****************************\n", localName,
              remoteName);
  I_strncpyz(clDownload.downloadName, localName, sizeof(clDownload.downloadName));
  snprintf(clDownload.downloadTempName, sizeof(clDownload.downloadTempName), "%s.tmp", localName);
  I_strncpyz(clDownload.downloadRemoteName, remoteName, sizeof(clDownload.downloadRemoteName));
  clDownload.progressSize = 0;
  clDownload.progressCount = 0;
  clDownload.progressStartTime = cls.realtime;
  cl_downloadCount = 0;
  clDownload.downloadBlock = 0;
  clDownload.downloadCount = 0;
  char command[MAX_STRING_CHARS];
  snprintf(command, sizeof(command), "download %s", remoteName);
  CL_QueueReliableCommand(command);
  return true;
}

void CL_ParseDownload(msg_t *msg) {
  const int block = MSG_ReadLong(msg);
  if (msg->overflowed) return;
  if (block == -1) {
    if (!clDownload.wwwDownload) {
      CL_ParseWWWDownload(msg);
    } else {
      char ignored[MAX_STRING_CHARS];
      MSG_ReadStringBuffer(msg, ignored, sizeof(ignored));
      MSG_ReadLong(msg);
      MSG_ReadLong(msg);
    }
    return;
  }
  if (block == 0) {
    clDownload.downloadSize = MSG_ReadLong(msg);
    clDownload.progressSize = clDownload.downloadSize;
    if (clDownload.downloadSize < 0) {
      char text[MAX_STRING_CHARS];
      MSG_ReadStringBuffer(msg, text, sizeof(text));
      if (!msg->overflowed) Com_Error(ERR_DROP, "%s", text);
      return;
    }
  }
  const int length = MSG_ReadShort(msg);
  // A block bigger than a server sends, or longer than what is left, is no block at all.
  if (msg->overflowed || length < 0 || length > DOWNLOAD_BLOCK_MAX || length > MSG_BytesLeft(msg))
    Com_Error(ERR_DROP, "\x15illegible download block");
  uint8_t data[DOWNLOAD_BLOCK_MAX];
  MSG_ReadData(msg, data, length);
  // The file comes over HTTP into a full path: a block of it over the channel has no file to go to.
  if (clDownload.wwwDownload) {
    Com_DPrintf(CON_CHANNEL_CLIENT, "CL_ParseDownload: Ignoring block %d during an HTTP download\n", block);
    return;
  }
  if (block != clDownload.downloadBlock) {
    Com_DPrintf(CON_CHANNEL_CLIENT, "CL_ParseDownload: Expected block %d, got %d\n", clDownload.downloadBlock, block);
    if (block > clDownload.downloadBlock) {
      Com_Printf(CON_CHANNEL_CLIENT, "CL_ParseDownload: Sending retransmit request to get the missed block\n");
      char command[64];
      snprintf(command, sizeof(command), "retransdl %d", clDownload.downloadBlock);
      CL_QueueReliableCommand(command);
    }
    return;
  }
  if (!clDownload.downloadFile) {
    if (!clDownload.downloadTempName[0]) {
      Com_Printf(CON_CHANNEL_CLIENT, "Server sending download, but no download was requested\n");
      CL_QueueReliableCommand("stopdl");
      return;
    }
    clDownload.downloadFile = FS_SV_FOpenFileWrite(clDownload.downloadTempName);
    if (!clDownload.downloadFile) {
      Com_Printf(CON_CHANNEL_CLIENT, "Could not create %s\n", clDownload.downloadTempName);
      CL_QueueReliableCommand("stopdl");
      CL_NextDownload(0);
      return;
    }
  }
  if (length > 0) FS_Write(data, length, clDownload.downloadFile);
  char command[64];
  snprintf(command, sizeof(command), "nextdl %d", clDownload.downloadBlock);
  CL_QueueReliableCommand(command);
  // Held at the int's end: a server may send blocks without end, past what any file holds.
  clDownload.downloadBlock = HeldInt(int64_t{clDownload.downloadBlock} + 1);
  clDownload.downloadCount = HeldInt(int64_t{clDownload.downloadCount} + length);
  clDownload.progressCount = clDownload.downloadCount;
  cl_downloadCount = clDownload.downloadCount;
  if (length) return;
  CloseDownloadFile();
  char tempName[sizeof(clDownload.downloadTempName)], finalName[sizeof(clDownload.downloadName)];
  I_strncpyz(tempName, clDownload.downloadTempName, sizeof(tempName));
  I_strncpyz(finalName, clDownload.downloadName, sizeof(finalName));
  ClearNames();
  KeepDownloadedArchive(tempName, finalName, nullptr);
  for (int i = 0; i < 2; ++i) CL_WritePacket(0);
  CL_NextDownload(0);
}

void CL_ParseWWWDownload(msg_t *msg) {
  I_strncpyz(clDownload.wwwDlPreviousName, clDownload.downloadName, sizeof(clDownload.wwwDlPreviousName));
  char address[MAX_STRING_CHARS];
  MSG_ReadStringBuffer(msg, address, sizeof(address));
  const int size = MSG_ReadLong(msg);
  const int flags = MSG_ReadLong(msg);
  if (msg->overflowed) return;
  I_strncpyz(clDownload.downloadName, address, sizeof(clDownload.downloadName));
  clDownload.downloadSize = size;
  clDownload.progressSize = size;
  clDownload.wwwDlFlags = flags;
  // Refused redirects go on over the channel: the server sends the file itself once told.
  const auto refuse = [](const char *why) {
    Com_Printf(CON_CHANNEL_CLIENT, "%s\n", why);
    CL_QueueReliableCommand("wwwdl ack");
    CL_QueueReliableCommand("wwwdl fail");
    BackToChannelNames();
    clDownload.wwwDownload = 0;
  };
  if (flags & REDIRECT_FLAG_BROWSER) {
    refuse("The server asked to open its download page in a web browser and quit; downloading from the server instead");
    return;
  }
  if (!PlainDownloadName(clDownload.wwwDlPreviousName)) {
    refuse("The server redirected a download that has no plain local name; downloading from the server instead");
    return;
  }
  if (!CL_RedirectAddressAllowed(address)) {
    refuse(va("The server redirected the download to %.*s, which is not allowed; downloading from the server instead",
              REFUSED_ADDRESS_SHOWN, address));
    return;
  }
  Com_DPrintf(CON_CHANNEL_CLIENT, "Server redirected download: %s\n", address);
  // A file the channel's blocks began is the transfer's now: its handle goes (the transfer's end
  // forgets it).
  CloseDownloadFile();
  clDownload.wwwDownload = 1;
  CL_QueueReliableCommand("wwwdl ack");
  char tempName[MAX_OSPATH];
  snprintf(tempName, sizeof(tempName), "%s.tmp", clDownload.wwwDlPreviousName);
  // The address check above sees the name; the transfer checks where the name and any redirect of
  // its own really lead.
  DL_SetLocalAddressesAllowed(ServerIsLocalOrPrivate());
  if (!FS_LocalAppDataOSPath(tempName, clDownload.downloadTempName) ||
      !DL_BeginDownload(clDownload.downloadTempName, address)) {
    CL_QueueReliableCommand("wwwdl fail");
    DL_AbortDownload();
    clDownload.wwwDownload = 0;
    BackToChannelNames();
    Com_Printf(CON_CHANNEL_CLIENT, "Failed to initialize download for '%s'\n", address);
    return;
  }
  if (flags & REDIRECT_FLAG_DISCONNECT) {
    CL_QueueReliableCommand("wwwdl bbl8r");
    clDownload.wwwDlDisconnected = 1;
  }
}

void CL_StepHttpDownload() {
  const int result = DL_DownloadLoop();
  if (result == DL_LOOP_RUNNING) return;
  if (result == DL_LOOP_DONE) {
    clDownload.downloadFile = 0;
    char finalPath[MAX_OSPATH];
    const bool named = FS_LocalAppDataOSPath(clDownload.wwwDlPreviousName, finalPath);
    char tempQpath[MAX_OSPATH], finalName[sizeof(clDownload.wwwDlPreviousName)];
    snprintf(tempQpath, sizeof(tempQpath), "%s.tmp", clDownload.wwwDlPreviousName);
    I_strncpyz(finalName, clDownload.wwwDlPreviousName, sizeof(finalName));
    ClearNames();
    KeepDownloadedArchive(named ? tempQpath : "", finalName, [] {
      clDownload.wwwDownload = 0;
      if (!clDownload.wwwDlDisconnected) CL_QueueReliableCommand("wwwdl chkfail");
      CL_ClearDownloadState();
    });
    if (clDownload.wwwDlDisconnected) {
      if (!cls.updating) Cbuf_AddText(0, "reconnect\n");
    } else {
      CL_QueueReliableCommand("wwwdl done");
    }
    clDownload.wwwDownload = 0;
    CL_NextDownload(0);
    return;
  }
  if (clDownload.wwwDlDisconnected) {
    char name[sizeof(clDownload.downloadName)];
    I_strncpyz(name, clDownload.downloadName, sizeof(name));
    clDownload.wwwDlDisconnected = 0;
    CL_ClearDownloadState();
    Com_Error(ERR_DROP, "Download failure while getting '%s'\n", name);
  }
  Com_Printf(CON_CHANNEL_CLIENT, "Download failure while getting '%s'\n", clDownload.downloadName);
  CL_QueueReliableCommand("wwwdl fail");
  clDownload.wwwDownload = 0;
  BackToChannelNames();
}

void CL_ClearPreloadedMapZones() {
  cls.mapZonesPreloaded = 0;
  if (Dvar_GetStringByName("fs_game")[0]) fs_modZoneFlag = false;
}

void CL_LoadMapZones(int localClientNum, const char *mapName) {
  (void)localClientNum;
  // Zones are fast files: the loose-file mode has none to load ahead of the map.
  if (!Dvar_GetBoolByName("useFastFile") || !mapName[0]) return;
  if (Dvar_GetStringByName("fs_game")[0] && DB_FastFileExists(mapName, 2))
    FS_AddVkdFilesForGameDirectoryOnce(va("%s/%s", "usermaps", mapName));
  DB_ResetZoneLoadCounters();
  // Whole, however long the map's name: the loader refuses a name too long for a zone.
  const std::string zoneName = std::string(mapName) + "_load";
  const xzone_info_t info{zoneName.c_str(), 0x20, 0x160};
  DB_LoadZones(&info, 1, false);
  DB_WaitAndSyncXAssets();
}

void CL_DownloadsComplete(int localClientNum) {
  if (clDownload.downloadRestart) {
    clDownload.downloadRestart = 0;
    FS_Restart(localClientNum, clientConnections[localClientNum].checksumFeed);
    // The new archives may hold what the renderer and the client game load: both start again.
    CL_Vid_Restart_f();
    if (!clDownload.wwwDlDisconnected) CL_QueueReliableCommand("donedl");
    CL_ClearDownloadState();
    clientUIActives[localClientNum].downloadActive = 0;
    return;
  }
  clientUIActives[localClientNum].downloadActive = 0;
  R_WaitForRenderThread();
  R_WaitWorkerCmds();
  // A mod's files are written below the per-user folder: its folder must exist first.
  const char *modName = Dvar_GetStringByName("fs_game");
  if (modName[0]) {
    char folder[MAX_OSPATH];
    snprintf(folder, sizeof(folder), "%s/%s/", Dvar_GetStringByName("fs_homepath"), modName);
    FS_CreatePath(folder);
  }
  CL_SetState(localClientNum, CA_LOADING);
  Com_Printf(CON_CHANNEL_CLIENT, "Setting state to CA_LOADING in CL_DownloadsComplete\n");
  if (!com_sv_running->current.enabled) {
    char mapName[64];
    char gameType[64];
    const char *info = CL_GetConfigString(CS_SERVERINFO);
    I_strncpyz(mapName, Info_ValueForKey(info, "mapname"), sizeof(mapName));
    I_strncpyz(gameType, Info_ValueForKey(info, "g_gametype"), sizeof(gameType));
    if (clVidRestartNeeded) {
      UI_SetLoadingMap("", "");
      CL_Vid_Restart_f();
    }
    if (!cls.mapZonesPreloaded) CL_LoadMapZones(localClientNum, mapName);
    UI_SetLoadingMap(mapName, gameType);
    SCR_UpdateScreen();
    // The map is loaded by a renderer and menus started for it.
    CL_ShutdownAll();
    if (cl_hostHooks.resetLevelData) cl_hostHooks.resetLevelData();
    CL_StartRenderer();
    CL_EnsureUIStarted();
    SCR_UpdateScreen();
  } else if (clientUIActives[localClientNum].cgameStarted) {
    return;
  }
  if (cl_paused) Dvar_SetInt(cl_paused, 1);
  CL_InitCGame(localClientNum);
  CL_SendPureChecksums();
  for (int i = 0; i < 3; ++i) CL_WritePacket(localClientNum);
}

void CL_SendPureChecksums() {
  char command[MAX_STRING_CHARS];
  snprintf(command, sizeof(command), "cp %s", FS_ReferencedVkdPureChecksums());
  CL_QueueReliableCommand(command);
}
