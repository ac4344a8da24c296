// The game-type list: the game types the server knows and their display names, read at every map
// start from the game-type scripts folder or, with fast files, from the list's raw file.
#include <cstring>

#include "database/database_public.h"
#include "game/script/game_script_public.h"
#include "universal/universal_public.h"

namespace {

// Builds the table of known game types in g_scrData and answers name queries from it. Either
// loader empties the table and refills it, from script files in a folder or from a list asset,
// taking each display name from a description text and falling back to the type's own name. An
// entry is counted only once it is filled, and lookups stop at that count. The validity check
// reloads the table before it searches.
constexpr int DESCRIPTION_BUFFER_SIZE = 1024;

void ClearList() {
  memset(g_scrData.gametype.list, 0, sizeof(g_scrData.gametype.list));
  g_scrData.gametype.gameTypeCount = 0;
}

bool ListFull() {
  // Has to run before an entry is indexed, as the count is also the next free index. A list of
  // exactly MAX_GAMETYPES gives no message, because nothing asks for a further slot.
  if (g_scrData.gametype.gameTypeCount < MAX_GAMETYPES) return false;
  Com_Printf(CON_CHANNEL_PARSERSCRIPT, "Too many game type scripts found! Only loading the first %i\n", MAX_GAMETYPES);
  return true;
}

void SetName(gametype_info_t &info, const char *name) {
  I_strncpyz(info.name, name, sizeof(info.name));
  // Only A to Z are lowered, after the copy has been cut to the field's size.
  for (char *p = info.name; *p; ++p)
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p + ('a' - 'A'));
}

// The first token of a description text as the display name.
void SetDisplayName(gametype_info_t &info, const char *text) {
  Com_BeginParseSession("GScr_LoadGameTypeList");
  const char *cursor = text;
  const char *token = Com_Parse(&cursor);
  // The token is copied out before the parse session ends.
  I_strncpyz(info.displayName, token, sizeof(info.displayName));
  Com_EndParseSession();
}

void WarnMissingDescription(const char *path, const char *name) {
  Com_PrintWarning(CON_CHANNEL_PARSERSCRIPT, "WARNING: Could not load GameType description file %s for gametype %s\n",
                   path, name);
}

void WarnDescriptionTooBig(const char *path) {
  Com_PrintWarning(CON_CHANNEL_PARSERSCRIPT, "WARNING: GameType description file %s is too big to load.\n", path);
}

}  // namespace

void GScr_LoadGameTypeListFromFolder() {
  ClearList();
  char listbuf[4096];
  const int count = FS_GetFileList("maps/mp/gametypes", "gsc", false, listbuf, sizeof(listbuf));
  const char *name = listbuf;
  // The names lie end to end, each with its own terminator, so the step to the next one also runs
  // when an entry is skipped.
  for (int i = 0; i < count; ++i, name += strlen(name) + 1) {
    // Scripts starting with an underscore are not listed as game types. The raw file loader has no
    // such filter.
    if (name[0] == '_') continue;
    char listed[256];
    I_strncpyz(listed, name, sizeof(listed));
    const size_t length = strlen(listed);
    // "dm.gsc" has length 6, so the cut at index 2 leaves "dm". The length test keeps the
    // comparison from starting before the buffer.
    if (length >= 4 && !I_stricmp(listed + length - 4, ".gsc")) listed[length - 4] = 0;
    if (ListFull()) return;
    gametype_info_t &info = g_scrData.gametype.list[g_scrData.gametype.gameTypeCount];
    SetName(info, listed);
    const char *path = va("maps/mp/gametypes/%s.txt", listed);
    fs_handle_t file = 0;
    const int fileLength = FS_FOpenFileRead(path, &file);
    if (fileLength <= 0) {
      WarnMissingDescription(path, listed);
      // A missing or empty description does not reject the game type; its lowered name is shown
      // instead.
      I_strncpyz(info.displayName, info.name, sizeof(info.displayName));
    } else if (fileLength >= DESCRIPTION_BUFFER_SIZE) {
      WarnDescriptionTooBig(path);
      I_strncpyz(info.displayName, info.name, sizeof(info.displayName));
    } else {
      char text[DESCRIPTION_BUFFER_SIZE];
      const int read = FS_Read(text, fileLength, file);
      // The longest accepted file is 1023 bytes, which leaves the last byte for this terminator. A
      // failed read becomes an empty text.
      text[read > 0 ? read : 0] = 0;
      SetDisplayName(info, text);
    }
    // Closes the handle on every branch, including a file that was opened but found too big.
    if (file) FS_FCloseFile(file);
    ++g_scrData.gametype.gameTypeCount;
  }
}

void GScr_LoadGameTypeListFromRawFile() {
  ClearList();
  const char *listName = "maps/mp/gametypes/_gametypes.txt";
  const raw_file_t *list = DB_FindXAssetHeader(ASSET_TYPE_RAWFILE, listName, false, -1).rawfile;
  // Without a real list asset the table stays empty, so no name is valid.
  if (!list || !list->buffer || DB_IsXAssetDefault(ASSET_TYPE_RAWFILE, listName)) return;
  Com_BeginParseSession("GScr_LoadGameTypeListFromRawFile");
  struct SessionGuard {
    // Ends the parse session on each way out, including the early return when the table is full.
    ~SessionGuard() { Com_EndParseSession(); }
  } guard;
  const char *cursor = list->buffer;
  for (;;) {
    const char *token = Com_ParseToken(&cursor, true);
    // The end needs both a null cursor and an empty token, so a last token that exhausts the text
    // is still added.
    if (!cursor && !token[0]) break;
    if (!token[0]) continue;
    if (ListFull()) return;
    gametype_info_t &info = g_scrData.gametype.list[g_scrData.gametype.gameTypeCount];
    SetName(info, token);
    char path[128];
    // The path keeps no more than its room of a list token, which may be as long as the parser's:
    // the rest would overrun va's buffer, which dropped the server.
    I_strncpyz(path, va("maps/mp/gametypes/%.*s.txt", static_cast<int>(sizeof(path) - 1), token), sizeof(path));
    const raw_file_t *description = DB_FindXAssetHeader(ASSET_TYPE_RAWFILE, path, false, -1).rawfile;
    if (!description || !description->buffer || !description->buffer[0] ||
        DB_IsXAssetDefault(ASSET_TYPE_RAWFILE, path)) {
      WarnMissingDescription(path, info.name);
      I_strncpyz(info.displayName, info.name, sizeof(info.displayName));
    } else if (strlen(description->buffer) >= DESCRIPTION_BUFFER_SIZE) {
      WarnDescriptionTooBig(path);
      I_strncpyz(info.displayName, info.name, sizeof(info.displayName));
    } else {
      const char *text = description->buffer;
      const char *first = Com_Parse(&text);
      I_strncpyz(info.displayName, first, sizeof(info.displayName));
    }
    ++g_scrData.gametype.gameTypeCount;
  }
}

const char *GScr_FindGameTypeDisplayName(const char *name) {
  for (int i = 0; i < g_scrData.gametype.gameTypeCount; ++i)
    if (!I_stricmp(g_scrData.gametype.list[i].name, name)) return g_scrData.gametype.list[i].displayName;
  return nullptr;
}

bool GScr_IsGameType(const char *name) {
  // Without the dvar the folder is read. The reload happens even for a null name, and it
  // invalidates display names fetched earlier.
  const dvar_t *useFastFile = Dvar_FindVar("useFastFile");
  if (useFastFile && useFastFile->current.enabled) GScr_LoadGameTypeListFromRawFile();
  else GScr_LoadGameTypeListFromFolder();
  return name && GScr_FindGameTypeDisplayName(name) != nullptr;
}
