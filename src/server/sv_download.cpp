// Client downloads: the files the server offers, sent in 2,048-byte blocks in a window of eight that
// the client acknowledges, or a redirect to a web server that holds them.
#include <cstdlib>
#include <cstring>
#include <string>

#include "database/database_public.h"
#include "server/server.h"

namespace {

// Answers client requests for files a few blocks at a time, as server messages are built. A
// request only stores a name; the next SV_WriteDownloadToClient opens the file and writes a
// refusal, a redirect or the first blocks. After that, acknowledgements advance
// downloadClientBlock, ReadAhead fills the window up to downloadCurrentBlock, and
// downloadXmitBlock marks the next block to go out. All progress lives in the sv_client_t, where
// an empty downloadName means there is nothing to send. A redirected client reports back through
// SV_WWWDownload, which can return it to blocks from this server.
constexpr int kBlockSize = 2048;
constexpr int kWindow = 8;
// Counted from the last block sent or acknowledged, since both set downloadSendTime.
constexpr int kRetransmitMsec = 1000;
constexpr int kDownloadMessage = 9;

// The handle is zeroed with the close: 0 stands for no open file, so a second call does nothing
// and SV_WriteDownloadToClient knows it must open one.
void CloseFile(sv_client_t *cl) {
  if (cl->download) FS_FCloseFile(cl->download);
  cl->download = 0;
}

// Keeps the block buffers for ReadAhead to use again; SV_FreeClientDownload is what releases them.
void EndDownload(sv_client_t *cl) {
  cl->downloading = 0;
  CloseFile(cl);
  cl->downloadName[0] = 0;
}

// Has the layout of block 0, with -1 where the file size would stand and the error text after it.
// The name must be formatted before EndDownload empties it, and emptying it keeps the refusal from
// being repeated in the next message.
void WriteError(sv_client_t *cl, msg_t *msg, const char *error) {
  MSG_WriteByte(msg, kDownloadMessage);
  MSG_WriteLong(msg, 0);
  MSG_WriteLong(msg, -1);
  MSG_WriteString(msg, va("%s\x15%s", error, cl->downloadName));
  EndDownload(cl);
}

// A name that could leave the game folders or that is not a plain relative path.
bool UnsafeName(const char *name) {
  // The longest name accepted has 63 characters. The ".." test below matches anywhere, so
  // "a..b.ff" is refused as well.
  if (!name[0] || strlen(name) > 63 || name[0] == '/') return true;
  if (strchr(name, '\\') || strchr(name, ':') || strstr(name, "..")) return true;
  return false;
}

bool HasExtension(const std::string &name, const char *ext) {
  const size_t n = strlen(ext);
  // The name must be longer than the extension: this rejects a bare ".ff" and keeps the pointer
  // inside the string.
  return name.size() > n && !I_stricmp(name.c_str() + name.size() - n, ext);
}

// Matches whole space-separated words without regard to case. Comparing lengths first keeps "mp_a"
// from matching the entry "mp_ab"; an empty name matches nothing.
bool InList(const char *list, const std::string &name) {
  const char *p = list;
  while (*p) {
    while (*p == ' ') ++p;
    const char *start = p;
    while (*p && *p != ' ') ++p;
    if (p > start && name.size() == static_cast<size_t>(p - start) &&
        !I_strnicmp(start, name.c_str(), static_cast<int>(name.size())))
      return true;
  }
  return false;
}

// The server offers its referenced archives and fast files, and nothing else.
bool Offered(const std::string &name) {
  // The lists are searched without the extension: "mods/a/z.ff" is looked up as "mods/a/z".
  if (HasExtension(name, ".vkd"))
    return InList(Dvar_GetStringByName("sv_referencedVkdNames"), name.substr(0, name.size() - 4));
  if (HasExtension(name, ".ff"))
    return InList(Dvar_GetStringByName("sv_referencedFFNames"), name.substr(0, name.size() - 3));
  return false;
}

// Percent-escapes everything but unreserved characters and the path separator.
std::string UrlEscaped(const char *name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Bytes are read unsigned because they index kHex: 0xE9 gives 14 and 9, so "%E9", where a
  // negative char would index before the table.
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p; ++p) {
    const unsigned char c = *p;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || strchr("-_.~/", c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

void Redirect(sv_client_t *cl, msg_t *msg, bool logs) {
  char address[256];
  // The address keeps no more than its room of the base URL, which may be any length: the rest
  // would overrun va's buffer, which dropped the server.
  I_strncpyz(address,
             va("%.*s/%s", static_cast<int>(sizeof(address) - 1), Dvar_GetStringByName("sv_wwwBaseURL"),
                UrlEscaped(cl->downloadName).c_str()),
             sizeof(address));
  if (logs) Com_Printf(CON_CHANNEL_SERVER, "Redirecting client '%s' to %s\n", cl->name, address);
  // SV_WWWDownload drops a client that reports on a redirect while this is 0.
  cl->wwwDownloadStarted = 1;
  MSG_WriteByte(msg, kDownloadMessage);
  // Block number -1 marks a redirect; real blocks count up from 0.
  MSG_WriteLong(msg, -1);
  MSG_WriteString(msg, address);
  MSG_WriteLong(msg, cl->downloadSize);
  MSG_WriteLong(msg, Dvar_GetBoolByName("sv_wwwDlDisconnected") ? 1 : 0);
  // The file was opened only to prove it exists and to learn its size. Ending here also empties
  // the name, so the redirect is written once.
  EndDownload(cl);
}

// Opens the requested file, or writes the refusal; true when blocks follow. A client can ask again
// with every packet: the request's lines are printed together or not at all, within its address's
// share of the log.
bool StartDownload(sv_client_t *cl, msg_t *msg) {
  const int num = SV_ClientNum(cl);
  const bool logs = SV_ClientLogAllows(SV_LOG_DOWNLOAD, cl);
  if (!sv_allowDownload || !sv_allowDownload->current.enabled) {
    if (logs) Com_Printf(CON_CHANNEL_SERVER, "clientDownload: %d : \"%s\" download disabled", num, cl->downloadName);
    WriteError(cl, msg,
               sv_pure && sv_pure->current.enabled ? "EXE_AUTODL_SERVERDISABLED_PURE" : "EXE_AUTODL_SERVERDISABLED");
    return false;
  }
  const std::string name = cl->downloadName;
  if (UnsafeName(cl->downloadName)) {
    if (logs)
      Com_Printf(CON_CHANNEL_SERVER, "clientDownload: %d : \"%s\" file not found on server\n", num, cl->downloadName);
    WriteError(cl, msg, "EXE_AUTODL_FILENOTONSERVER");
    return false;
  }
  // Only ".vkd" is stripped before the base-archive test; a ".ff" name is tested whole.
  const std::string stem = HasExtension(name, ".vkd") ? name.substr(0, name.size() - 4) : name;
  if (FS_IsBaseVkd(stem.c_str())) {
    if (logs)
      Com_Printf(CON_CHANNEL_SERVER, "clientDownload: %d : \"%s\" cannot download VK vkd files\n", num,
                 cl->downloadName);
    WriteError(cl, msg, "EXE_CANTAUTODLGAMEPAK");
    return false;
  }
  if (logs) Com_Printf(CON_CHANNEL_SERVER, "clientDownload: %d : beginning \"%s\"\n", num, cl->downloadName);
  // A name that is not offered never reaches the file system, and gets the same refusal as a
  // missing or empty file.
  cl->downloadSize = Offered(name) ? FS_SV_FOpenFileRead(cl->downloadName, &cl->download) : 0;
  if (cl->downloadSize <= 0) {
    if (logs)
      Com_Printf(CON_CHANNEL_SERVER, "clientDownload: %d : \"%s\" file not found on server\n", num, cl->downloadName);
    WriteError(cl, msg, "EXE_AUTODL_FILENOTONSERVER");
    return false;
  }
  // Comes after the open, so a file the server lacks is refused rather than redirected.
  if (Dvar_GetBoolByName("sv_wwwDownload") && cl->wwwDownload) {
    if (!cl->wwwFallback) {
      Redirect(cl, msg, logs);
      return false;
    }
    // The fallback holds for one download; the next request may be redirected again.
    cl->wwwFallback = 0;
  }
  cl->wwwDownloadStarted = 0;
  cl->downloadXmitBlock = cl->downloadClientBlock = cl->downloadCurrentBlock = 0;
  cl->downloadCount = 0;
  cl->downloadEOF = 0;
  return true;
}

// Reads until eight blocks are unacknowledged or the file is used up. A 5,000-byte file becomes
// blocks of 2048, 2048 and 904 bytes, then an empty block 3 that tells the client it has
// everything.
void ReadAhead(sv_client_t *cl) {
  while (cl->downloadCurrentBlock - cl->downloadClientBlock < kWindow && cl->downloadCount != cl->downloadSize) {
    const int slot = cl->downloadCurrentBlock % kWindow;
    // Buffers are allocated on first use of a slot, so a small file does not cost the whole
    // window.
    if (!cl->downloadBlocks[slot]) cl->downloadBlocks[slot] = static_cast<uint8_t *>(calloc(1, kBlockSize));
    const int want =
        cl->downloadSize - cl->downloadCount < kBlockSize ? cl->downloadSize - cl->downloadCount : kBlockSize;
    const int got = cl->downloadBlocks[slot] ? FS_Read(cl->downloadBlocks[slot], want, cl->download) : -1;
    if (got <= 0) {
      // The file ends where reading failed.
      cl->downloadCount = cl->downloadSize;
      break;
    }
    cl->downloadBlockSize[slot] = got;
    // Counts what was really read: after a short read the next block carries on from there.
    cl->downloadCount += got;
    ++cl->downloadCurrentBlock;
  }
  // The end block needs a window slot too. With eight blocks outstanding it waits for a later
  // call, and downloadEOF keeps it from being added twice.
  if (cl->downloadCount == cl->downloadSize && !cl->downloadEOF &&
      cl->downloadCurrentBlock - cl->downloadClientBlock < kWindow) {
    cl->downloadBlockSize[cl->downloadCurrentBlock % kWindow] = 0;
    ++cl->downloadCurrentBlock;
    cl->downloadEOF = 1;
  }
}

}  // namespace

// Turns the client's rate into whole blocks per snapshot interval. A rate of 100000 over 50 ms is
// 5000 bytes, and (5000 + 2048) / 2048 gives 3; a rate of 0 gives 1, so a download still moves.
int SV_DownloadBlocksPerMessage(const sv_client_t *cl) {
  int rate = cl->rate;
  if (sv_maxRate && sv_maxRate->current.integer) {
    // A limit of 0 means no limit; any other value under 1000 is raised to 1000 in the dvar
    // itself.
    if (sv_maxRate->current.integer < 1000) Dvar_SetInt(sv_maxRate, 1000);
    if (sv_maxRate->current.integer < rate) rate = sv_maxRate->current.integer;
  }
  if (!rate) return 1;
  const int blocks = (rate * cl->snapshotMsec / 1000 + kBlockSize) / kBlockSize;
  return blocks < 1 ? 1 : blocks;
}

// Leaves downloading as it is: after the last block it stays set until the client reports done or
// stops.
void SV_FreeClientDownload(sv_client_t *cl) {
  CloseFile(cl);
  cl->downloadName[0] = 0;
  for (int i = 0; i < kWindow; ++i) {
    free(cl->downloadBlocks[i]);
    cl->downloadBlocks[i] = nullptr;
  }
}

void SV_WriteDownloadToClient(sv_client_t *cl, msg_t *msg) {
  if (!cl->downloadName[0] || cl->clientDownloadingWWW) return;
  // No open handle with a name set means the request is new. StartDownload returns false once it
  // has written a refusal or redirect, and no block may follow that.
  if (!cl->download && !StartDownload(cl, msg)) return;
  ReadAhead(cl);
  const int num = SV_ClientNum(cl);
  for (int blocks = SV_DownloadBlocksPerMessage(cl); blocks > 0 && cl->downloadClientBlock != cl->downloadCurrentBlock;
       --blocks) {
    // Everything read so far has been sent. If the client stays silent for more than 1000 ms,
    // sending goes back to the oldest unacknowledged block.
    if (cl->downloadXmitBlock == cl->downloadCurrentBlock) {
      if (svs.time - cl->downloadSendTime <= kRetransmitMsec) break;
      cl->downloadXmitBlock = cl->downloadClientBlock;
    }
    const int slot = cl->downloadXmitBlock % kWindow;
    MSG_WriteByte(msg, kDownloadMessage);
    MSG_WriteLong(msg, cl->downloadXmitBlock);
    // Only block 0 carries the file size; a client reading the message must expect this extra
    // field there.
    if (!cl->downloadXmitBlock) MSG_WriteLong(msg, cl->downloadSize);
    MSG_WriteShort(msg, cl->downloadBlockSize[slot]);
    if (cl->downloadBlockSize[slot]) MSG_WriteData(msg, cl->downloadBlocks[slot], cl->downloadBlockSize[slot]);
    Com_DPrintf(CON_CHANNEL_SERVER, "clientDownload: %d : writing block %d\n", num, cl->downloadXmitBlock);
    ++cl->downloadXmitBlock;
    cl->downloadSendTime = svs.time;
  }
}

// Dropping the old transfer first closes its file, so the next message sees no handle and opens
// the new name.
void SV_ClientDownload(sv_client_t *cl, const char *name) {
  SV_FreeClientDownload(cl);
  cl->downloading = 1;
  I_strncpyz(cl->downloadName, name, sizeof(cl->downloadName));
}

// Acknowledgements must come in order, one per block; any other number drops the client.
void SV_ClientNextDownload(sv_client_t *cl, int block) {
  const int num = SV_ClientNum(cl);
  if (block != cl->downloadClientBlock) {
    SV_DropClient(cl, "broken download");
    return;
  }
  Com_DPrintf(CON_CHANNEL_SERVER, "clientDownload: %d : client acknowledge of block %d\n", num, block);
  // A size of 0 marks the end block, so acknowledging it completes the file.
  if (!cl->downloadBlockSize[block % kWindow]) {
    if (SV_ClientLogAllows(SV_LOG_DOWNLOAD_REPORT, cl))
      Com_Printf(CON_CHANNEL_SERVER, "clientDownload: %d : file \"%s\" completed\n", num, cl->downloadName);
    SV_FreeClientDownload(cl);
    return;
  }
  cl->downloadSendTime = svs.time;
  // Frees one slot of the window, which ReadAhead fills at the next message.
  ++cl->downloadClientBlock;
}

// Rewinds sending only when the client names the oldest unacknowledged block; other numbers are
// ignored.
void SV_ClientRetransmitDownload(sv_client_t *cl, int block) {
  if (block == cl->downloadClientBlock) cl->downloadXmitBlock = cl->downloadClientBlock;
}

void SV_ClientStopDownload(sv_client_t *cl) {
  if (cl->downloadName[0])
    Com_DPrintf(CON_CHANNEL_SERVER, "clientDownload: %d : file \"%s\" aborted\n", SV_ClientNum(cl), cl->downloadName);
  SV_FreeClientDownload(cl);
  cl->downloading = 0;
}

void SV_ClientDoneDownload(sv_client_t *cl) {
  Com_DPrintf(CON_CHANNEL_SERVER, "clientDownload: %s Done\n", cl->name);
  EndDownload(cl);
  // A game state that is still the client's last message is not sent again: what changed since
  // follows it as commands. A packet can hold hundreds of these, and each built and sent one.
  if (cl->state == CS_CLIENTLOADING && cl->gamestateMessageNum == cl->netchan.outgoingSequence - 1) return;
  SV_SendClientGameState(cl);
}

// Follows a redirect through its states: started by Redirect, "ack" once the client begins
// fetching, then "done", "fail" or "chkfail". Words that arrive out of turn drop the client,
// except a repeated ack, which at most logs a warning.
void SV_WWWDownload(sv_client_t *cl, const char *word) {
  auto unexpected = [cl, word](const char *text) {
    Com_Printf(CON_CHANNEL_SERVER, text, word, cl->name);
    SV_DropClient(cl, "Unexpected www download message.");
  };
  if (!cl->wwwDownloadStarted) {
    unexpected("SV_WWWDownload: unexpected wwwdl '%s' for client '%s'\n");
    return;
  }
  if (!I_stricmp(word, "ack")) {
    if (cl->clientDownloadingWWW && SV_ClientLogAllows(SV_LOG_DOWNLOAD_REPORT, cl))
      Com_Printf(CON_CHANNEL_SERVER, "WARNING: dupe wwwdl ack from client '%s'\n", cl->name);
    // While this is set, SV_WriteDownloadToClient writes nothing for the client.
    cl->clientDownloadingWWW = 1;
    return;
  }
  // Accepted before the ack too, as the client is leaving to fetch the file on its own.
  if (!I_stricmp(word, "bbl8r")) {
    SV_DropClient(cl, "Client dropped to download files.");
    return;
  }
  if (!cl->clientDownloadingWWW) {
    unexpected("SV_WWWDownload: unexpected wwwdl '%s' for client '%s'\n");
    return;
  }
  const bool done = !I_stricmp(word, "done");
  const bool fail = !I_stricmp(word, "fail");
  const bool checksum = !I_stricmp(word, "chkfail");
  if (!done && !fail && !checksum) {
    unexpected("SV_WWWDownload: unknown wwwdl subcommand '%s' for client '%s'\n");
    return;
  }
  const bool logs = (fail || checksum) && SV_ClientLogAllows(SV_LOG_DOWNLOAD_REPORT, cl);
  if (fail && logs)
    Com_Printf(CON_CHANNEL_SERVER,
               "Client '%s' reported that the http download of '%s' failed, falling back to a server download\n",
               cl->name, cl->downloadName);
  if (checksum && logs) {
    Com_Printf(CON_CHANNEL_SERVER,
               "WARNING: client '%s' reports that the redirect download for '%s' had wrong checksum.\n", cl->name,
               cl->downloadName);
    Com_Printf(CON_CHANNEL_SERVER, "         you should check your download redirect configuration.\n");
  }
  EndDownload(cl);
  cl->clientDownloadingWWW = 0;
  cl->wwwDownloadStarted = 0;
  if (done) return;
  // The client asks again after the new game state, and the server then sends the file itself.
  cl->wwwFallback = 1;
  SV_SendClientGameState(cl);
}

// The client commands, with their arguments from the tokenised command.
void SV_ClientDownload_f(sv_client_t *cl) { SV_ClientDownload(cl, Cmd_Argc() > 1 ? Cmd_GetArg(1) : ""); }
// atoi turns a missing or unreadable number into 0, which is then handled as block 0.
void SV_ClientNextDownload_f(sv_client_t *cl) { SV_ClientNextDownload(cl, atoi(Cmd_GetArg(1))); }
void SV_ClientRetransmitDownload_f(sv_client_t *cl) { SV_ClientRetransmitDownload(cl, atoi(Cmd_GetArg(1))); }
void SV_ClientStopDownload_f(sv_client_t *cl) { SV_ClientStopDownload(cl); }
void SV_ClientDoneDownload_f(sv_client_t *cl) { SV_ClientDoneDownload(cl); }
void SV_WWWDownload_f(sv_client_t *cl) { SV_WWWDownload(cl, Cmd_GetArg(1)); }
