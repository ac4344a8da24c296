// The ban list "ban.txt" (one "<guid> <name>" line per permanent ban) and the temporary ban table
// that kicks fill.
#include <cstdlib>
#include <cstring>
#include <string>

#include "database/database_public.h"
#include "server/server.h"

namespace {

// Permanent bans live in the ban file and are parsed again for each lookup, so an edit to that
// file takes effect without a restart. Temporary bans live in svs.tempBans and last as long as
// sv_kickBanTime allows. Both are keyed by GUID, and 0 means "no GUID": it marks a free table
// entry and is refused by the lookups. Banning appends a line and then drops the client, while
// unbanning goes by name and rewrites the file.
constexpr const char *kBanFile = "ban.txt";

// The whole file as text; false when it is missing.
bool ReadBanFile(std::string *text) {
  void *buffer = nullptr;
  const int length = FS_ReadFile(kBanFile, &buffer);
  text->clear();
  if (length < 0 || !buffer) return false;
  text->assign(static_cast<const char *>(buffer), static_cast<size_t>(length));
  FS_FreeFile(buffer);
  return true;
}

// The first token of the line that starts at `at`, and the position after it.
int LineGuid(const std::string &text, size_t at, size_t *after) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  const size_t start = at;
  while (at < text.size() && static_cast<unsigned char>(text[at]) > ' ') ++at;
  *after = at;
  return atoi(text.substr(start, at - start).c_str());
}

void CleanName(const char *name, char *out, int size) {
  I_strncpyz(out, name, size);
  I_CleanString(out);
}

}  // namespace

int SV_IsPermanentlyBanned(int guid) {
  // A blank line or one that starts with no number parses as 0, so a GUID of 0 would match it. A
  // missing file leaves the text empty and the loop does not run.
  if (!guid) return 0;
  std::string text;
  ReadBanFile(&text);
  for (size_t at = 0; at < text.size();) {
    size_t after = 0;
    if (LineGuid(text, at, &after) == guid) return 1;
    // The search starts after the token, not past it, so a blank line finds its own line feed and
    // the next line is not skipped.
    const size_t lf = text.find('\n', after);
    if (lf == std::string::npos) break;
    at = lf + 1;
  }
  return 0;
}

int SV_IsTemporarilyBanned(int guid) {
  if (!guid) return 0;
  // Seconds become milliseconds to match svs.time: a value of 2.5 gives a window of 2500.
  const int window = static_cast<int>(sv_kickBanTime ? sv_kickBanTime->current.value * 1000.0f : 0.0f);
  for (const sv_temp_ban_t &ban : svs.tempBans)
    if (ban.guid == guid && svs.time - ban.time <= window) return 1;
  return 0;
}

// Returns the first free entry, or the one with the lowest time when the table is full: times 500,
// 300 and 900 give index 1.
int SV_FindTempBanSlot() {
  int oldest = 0;
  for (int i = 0; i < MAX_TEMP_BANS; ++i) {
    if (!svs.tempBans[i].guid) return i;
    if (svs.tempBans[i].time < svs.tempBans[oldest].time) oldest = i;
  }
  return oldest;
}

void SV_TempBanGuid(int guid) {
  sv_temp_ban_t &ban = svs.tempBans[SV_FindTempBanSlot()];
  ban.guid = guid;
  ban.time = svs.time;
}

bool SV_IsHostClient(const sv_client_t *cl) { return cl->netchan.remoteAddress.type == NA_LOOPBACK; }

void SV_TellCannotKickHost() {
  SV_SendServerCommand(nullptr, SV_CMD_CAN_IGNORE, "%c \"EXE_CANNOTKICKHOSTPLAYER\"", 'e');
}

void SV_BanClient(sv_client_t *cl) {
  if (SV_IsHostClient(cl)) {
    SV_TellCannotKickHost();
    return;
  }
  if (!cl->guid) {
    Com_Printf(CON_CHANNEL_SERVER, "Can't ban user, GUID is 0\n");
    return;
  }
  if (SV_IsPermanentlyBanned(cl->guid)) {
    Com_Printf(CON_CHANNEL_SERVER, "This GUID (%i) is already banned\n", cl->guid);
    return;
  }
  const fs_handle_t f = FS_FOpenFileAppend(kBanFile);
  // When the file can't be opened the client is neither banned nor dropped.
  if (!f) return;
  char name[64];
  CleanName(cl->name, name, sizeof(name));
  const char *line = va("%i %s\r\n", cl->guid, name);
  FS_Write(line, static_cast<int>(strlen(line)), f);
  FS_FCloseFile(f);
  SV_LeastDropClient(cl, "EXE_PLAYERKICKED");
  cl->lastPacketTime = svs.time;
}

void SV_UnbanClient(const char *name) {
  std::string text;
  if (!ReadBanFile(&text)) return;
  char wanted[64];
  CleanName(name, wanted, sizeof(wanted));
  const size_t n = strlen(wanted);
  int count = 0;
  for (size_t at = 0; at < text.size();) {
    size_t after = 0;
    LineGuid(text, at, &after);
    size_t p = after;
    while (p < text.size() && static_cast<unsigned char>(text[p]) < '!' && text[p] != '\r' && text[p] != '\n') ++p;
    const size_t lf = text.find('\n', after);
    const size_t end = lf == std::string::npos ? text.size() : lf + 1;
    // The whole name must match, ignoring case. In "123 Bob\r\n" p is 4; "bob" ends at the '\r'
    // and matches, while "Bo" ends at 'b' and does not.
    const bool match = p + n < text.size() && !I_strnicmp(text.c_str() + p, wanted, static_cast<int>(n)) &&
                       (text[p + n] == '\r' || text[p + n] == '\n');
    if (match) {
      // The next line slides down to `at`, so the position stays where it is.
      text.erase(at, end - at);
      ++count;
      continue;
    }
    at = end;
  }
  FS_WriteFile(kBanFile, text.data(), static_cast<int>(text.size()));
  if (count) Com_Printf(CON_CHANNEL_SERVER, "unbanned %i user(s) named %s\n", count, wanted);
  else Com_Printf(CON_CHANNEL_SERVER, "no banned user has name %s\n", wanted);
}
