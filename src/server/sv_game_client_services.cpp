// What the game's votes ask of the server: whether a map a vote names is there, from loose files
// or fast files.
#include "database/database_public.h"
#include "server/server.h"

bool SV_FastFileMapExists(const char *name) {
  if (DB_FastFileExists(name, 0)) return true;
  return Dvar_GetStringByName("fs_game")[0] && (DB_FastFileExists(name, 1) || DB_FastFileExists(name, 2));
}

int SV_VoteMapExists(const char *name) {
  if (!name || !name[0]) return 0;
  if (!Dvar_GetBoolByName("useFastFile")) return SV_MapExists(name);
  return SV_FastFileMapExists(name);
}
