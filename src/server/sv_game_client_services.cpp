// What the game's client commands ask of the server: a client's ping and whether a map a vote
// names is there, from loose files or fast files.
#include "database/database_public.h"
#include "server/server.h"

int SV_GetClientPing(int clientNum) {
  if (clientNum < 0 || clientNum >= SV_MAX_CLIENTS) return 999;
  return svs.clients[clientNum].ping;
}

int SV_VoteMapExists(const char *name) {
  if (!name || !name[0]) return 0;
  if (!Dvar_GetBoolByName("useFastFile")) return SV_MapExists(name);
  if (DB_FastFileExists(name, 0)) return 1;
  return Dvar_GetStringByName("fs_game")[0] && (DB_FastFileExists(name, 1) || DB_FastFileExists(name, 2));
}
