// The operator's map commands: "map" loads a map with cheats off, "devmap" with cheats on.
#include "server/server.h"

namespace {

cmd_function_s g_mapCmd;
cmd_function_s g_devmapCmd;

bool DedicatedChangePending() {
  const dvar_t *dedicated = Dvar_FindVar("dedicated");
  return dedicated && dedicated->latched.integer != dedicated->current.integer;
}

// The map must be there before the running server is given up for it.
bool MapAvailable(const char *name) {
  if (!Dvar_GetBoolByName("useFastFile")) {
    if (SV_MapExists(name)) return true;
    Com_PrintError(CON_CHANNEL_ERROR, "Can't find map %s\n", va("maps/mp/%s.d3dbsp", name));
    return false;
  }
  if (SV_FastFileMapExists(name)) return true;
  Com_PrintError(CON_CHANNEL_ERROR, "Can't find map \"%s\".\nA mod is required for custom maps\n", name);
  return false;
}

void SV_MapCommand() {
  if (Cmd_Argc() < 2) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "Usage: %s <map name>\n", Cmd_GetArg(0));
    return;
  }
  char command[16], requested[MAX_QPATH];
  I_strncpyz(command, Cmd_GetArg(0), sizeof(command));
  I_strncpyz(requested, Cmd_GetArg(1), sizeof(requested));
  const dvar_t *profile = Dvar_FindVar("com_playerProfile");
  if ((!profile || !profile->current.string[0]) && !Com_IsDedicated()) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "Can't load a map without a player profile selected.\n");
    return;
  }
  // The loading screen's hint, where the string-table command exists.
  if (Cmd_FindCommand("selectStringTableEntryInDvar"))
    Cmd_ExecuteSingleCommand(0, 0, "selectStringTableEntryInDvar mp/didyouknow.csv 0 didyouknow");
  if (DedicatedChangePending()) {
    // The name goes back as one argument: a ';' or a line break in it must not end the command
    // and run the rest as another.
    char quoted[MAX_QPATH];
    int length = 0;
    for (const char *c = requested; *c; ++c)
      if (*c != '"' && static_cast<unsigned char>(*c) >= ' ') quoted[length++] = *c;
    quoted[length] = 0;
    Cbuf_InsertText(0, va("wait; wait; %s \"%s\";", command, quoted));
    return;
  }
  char name[64];
  I_strncpyz(name, FS_GetMapBaseName(requested), sizeof(name));
  I_strlwr(name);
  if (!MapAvailable(name)) return;
  for (char *p = name; *p; ++p)
    if (*p == '\\' || *p == ':') *p = '/';
  const bool cheats = !I_stricmp(command, "devmap");
  SV_SpawnServer(name);
  // Cheats follow the command alone: no other setting turns them on behind the operator's back.
  Dvar_SetBool(sv_cheats, cheats);
}

}  // namespace

void SV_AddMapCommands() {
  Cmd_AddCommand("map", SV_MapCommand, &g_mapCmd);
  Cmd_SetAutoComplete("map", "maps/mp", "d3dbsp");
  Cmd_AddCommand("devmap", SV_MapCommand, &g_devmapCmd);
  Cmd_SetAutoComplete("devmap", "maps/mp", "d3dbsp");
  SV_AddKillServerCommand();
}
