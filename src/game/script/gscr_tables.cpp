// String-table lookups, array keys, the client systems (named state machines every client runs
// from a configstring and a server command), the AI and vehicle queries with fixed answers, the
// destructible-piece switches, and the setters of the origin, angles and health fields.
#include <string>

#include "database/database_public.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "game/script/gscr_functions.h"
#include "server/server_public.h"
#include "universal/universal_public.h"
#include "worldobjects/worldobjects_public.h"

namespace {

// Script built-ins that check their parameters, then push a result or pass the work to another
// module. A client system lives in a configstring counted from CS_CLIENTSYS_STATES: registering
// writes its name under key n, and a state change reads that string, adds key s to a local copy
// and sends it as a command, so registration has to come first. The destructible switches change
// the server side and then raise an event through a temporary entity. The field setters receive
// the entity and value directly and check the value's type before they touch the entity.
constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;

constexpr int CS_CLIENTSYS_STATES = 1332;
constexpr int kRegisteredClientSystems = 8;
constexpr int kLastClientSystemIndex = 8;
constexpr int kClientSystemText = 1024;  // an info string of at most 1023 characters
constexpr int kAiTriggerFlags = 7;
constexpr int kMaxVehicles = 16;

void TableLookup(bool localized, const char *usage) {
  // Without fast files the script still gets an empty string of the requested kind, and no script
  // error is raised.
  if (!Dvar_GetBoolByName("useFastFile")) {
    Com_Printf(CON_CHANNEL_SYSTEM, "You cannot do table lookups without fastfiles.\n");
    if (localized) Scr_PushIString(kInst, "");
    else Scr_PushString(kInst, "");
    return;
  }
  if (Scr_GetNumParam(kInst) < 3) {
    Scr_Error(usage, kInst, false);
    return;
  }
  string_table_t *table = nullptr;
  // A table missing from the fast files is its type's default asset.
  StringTable_GetAsset(Scr_GetString(kInst, 0), &table);
  const int searchColumn = Scr_GetInt(kInst, 1);
  const char *searchValue = Scr_GetString(kInst, 2);
  const int resultColumn = Scr_GetInt(kInst, 3);
  // The argument order differs from the script's: the result column comes before the search column
  // here, though scripts pass it last.
  const char *cell = StringTable_Lookup(table, resultColumn, searchColumn, searchValue);
  if (localized) Scr_PushIString(kInst, cell);
  else Scr_PushString(kInst, cell);
}

void SendDestructibleEvent(uint16_t name) {
  // The event is created at the world origin; what matters is eventParm, which carries the piece
  // name as a string id, or 0 when all pieces are enabled again.
  const float origin[3] = {0.0f, 0.0f, 0.0f};
  gentity *event = G_TempEntity(origin, EV_DESTRUCTIBLE_DISABLE_PIECES);
  event->s.eventParm = name;
}

const float *VectorOf(const scr_value_t *value) {
  if (value->type != SCR_TYPE_VECTOR) {
    Scr_ErrorF(kInst, false, "type %s is not a vector", Scr_TypeName(value->type));
    return nullptr;
  }
  return Scr_VectorFloats(kInst, value->u.vectorValue);
}

}  // namespace

void GScr_TableLookup() {
  TableLookup(false, "USAGE: tableLookup( filename, searchColumnNum, searchValue, returnValueColumnNum )\n");
}

void GScr_TableLookupIString() {
  TableLookup(true, "USAGE: tableLookupIString( filename, searchColumnNum, searchValue, returnValueColumnNum )\n");
}

void GScr_GetArrayKeys() {
  // The object type is asked for only once the value is known to be an object, so the order of the
  // two tests matters.
  if (Scr_GetType(kInst, 0) != SCR_TYPE_OBJECT || Scr_GetObjectType(kInst, 0) != SCR_TYPE_ARRAY) {
    Scr_ParamErrorF(0, kInst, "Parameter (%s) must be an array", Scr_GetTypeName(kInst, 0));
    return;
  }
  Scr_PushArrayKeys(kInst, Scr_GetObject(kInst, 0));
}

void GScr_ClientSysRegister() {
  const char *name = Scr_GetString(kInst, 0);
  char info[kClientSystemText];
  for (int slot = 0; slot < kRegisteredClientSystems; ++slot) {
    // The search ends at the first slot that is empty or already has this name, ignoring case, so
    // registering twice gives the same index. With "a" in slot 0 and "b" in slot 1, "B" returns 1
    // and "c" returns 2.
    SV_GetConfigstring(CS_CLIENTSYS_STATES + slot, info, sizeof(info));
    if (info[0] && I_stricmp(Info_ValueForKey(info, "n"), name)) continue;
    Info_SetValueForKey(info, "n", name);
    SV_SetConfigstring(CS_CLIENTSYS_STATES + slot, info);
    Scr_PushInt(kInst, slot);
    return;
  }
  // When other names hold all the slots, the script gets -1 and no error.
  Scr_PushInt(kInst, -1);
}

void GScr_ClientSysSetState() {
  const int index = Scr_GetInt(kInst, 0);
  if (index < 0 || index > kLastClientSystemIndex) {
    Scr_ErrorF(kInst, false, "ClientSysSetState - state index (%i) out of bounds (0 - %i)", index,
               kLastClientSystemIndex);
    return;
  }
  char info[kClientSystemText];
  SV_GetConfigstring(CS_CLIENTSYS_STATES + index, info, sizeof(info));
  if (!info[0]) {
    Scr_ErrorF(kInst, false, "ClientSysSetState - state index (%i) unregistered.  Use ClientSysRegister first.", index);
    return;
  }
  char state[kClientSystemText];
  I_strncpyz(state, Scr_GetString(kInst, 1), sizeof(state));
  // Spaces inside the state are sent as '!', so "door open" becomes "door!open"; the command built
  // below uses spaces between its own fields.
  for (char *c = state; *c; ++c)
    if (*c == ' ') *c = '!';
  Info_SetValueForKey(info, "s", state);
  // Only the local copy of the info string has the new state; the configstring keeps what
  // registration wrote. Client number -1 addresses all clients.
  SV_GameSendServerCommand(-1, SV_CMD_RELIABLE, GScr_ClientSysStateCommand(index, info).c_str());
}

std::string GScr_ClientSysStateCommand(int index, const char *info) {
  // Index 2 gives "9 2 " followed by the info string. The cut below leaves room for the terminator
  // in a buffer of MAX_STRING_CHARS.
  std::string command = va("%c %i ", '9', index);
  command += info;
  if (command.size() > MAX_STRING_CHARS - 1) command.resize(MAX_STRING_CHARS - 1);
  return command;
}

void GScr_IsAI() {
  if (!Scr_GetNumParam(kInst)) {
    Scr_ErrorF(kInst, false, "parameter %d does not exist", 1);
    return;
  }
  bool actor = false;
  // A value that is no entity answers 0 without an error. The class number is tested before the
  // lookup because only entnum values of CLASS_NUM_ENTITY are taken as positions in g_entities.
  if (Scr_GetType(kInst, 0) == SCR_TYPE_OBJECT && Scr_GetObjectType(kInst, 0) == SCR_TYPE_ENTITY) {
    const scr_entref_t ref = Scr_GetEntityRef(kInst, 0);
    actor = ref.classnum == CLASS_NUM_ENTITY && g_entities[ref.entnum].actor != nullptr;
  }
  Scr_PushInt(kInst, actor ? 1 : 0);
}

void GScr_GetAITriggerFlags() { Scr_PushInt(kInst, kAiTriggerFlags); }
void GScr_GetMaxVehicles() { Scr_PushInt(kInst, kMaxVehicles); }

void GScr_DisableDestructiblePieces() {
  const uint16_t name = Scr_GetStringId(kInst, 0);
  Destructible_DisablePiecesNamed(name);
  SendDestructibleEvent(name);
}

void GScr_EnableAllDestructiblePieces() {
  Destructible_ClearDisabledPieces();
  SendDestructibleEvent(0);
}

void GScr_SetOriginField(gentity *ent, const scr_value_t *value) {
  const float *origin = VectorOf(value);
  if (!origin) return;
  G_SetOrigin(ent, origin);
  // A linked entity is linked again so that the server's spatial data follow the move; an unlinked
  // one stays unlinked.
  if (ent->linked) SV_LinkEntity(ent);
}

void GScr_SetAnglesField(gentity *ent, const scr_value_t *value) {
  if (const float *angles = VectorOf(value)) G_SetAngle(ent, angles);
}

void GScr_SetHealthField(gentity *ent, const scr_value_t *value) {
  if (value->type != SCR_TYPE_INT) {
    Scr_ErrorF(kInst, false, "type %s is not an int", Scr_TypeName(value->type));
    return;
  }
  ent->health = value->u.intValue;
  // A client's health is mirrored in its player state and its maxHealth is left alone. For other
  // entities the value also becomes the maximum, so setting 50 means 50 of 50.
  if (ent->client) ent->client->ps.stats[STAT_HEALTH] = value->u.intValue;
  else ent->maxHealth = value->u.intValue;
}
