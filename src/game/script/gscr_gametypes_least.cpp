// Least form of the game-type list until the game's scripts are loaded at map start: a game type
// is listed when its script "maps/mp/gametypes/<name>.gsc" is there.
#include "database/database_public.h"
#include "game/script/game_script_public.h"

bool GScr_IsGameType(const char *name) {
  if (!name || !*name || strchr(name, '/') || strchr(name, '\\') || strstr(name, "..")) return false;
  fs_handle_t file = 0;
  const int length = FS_FOpenFileRead(va("maps/mp/gametypes/%s.gsc", name), &file);
  if (file) FS_FCloseFile(file);
  return length >= 0;
}
