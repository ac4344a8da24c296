// Map entity spawning: the entity text read block by block into the level's spawn variables, the
// world from the first block, every further block spawned by its class name, and the script
// structs of a second pass.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "game/ai/game_ai_public.h"
#include "game/g_dvars.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "game/vehicles/game_vehicles_public.h"
#include "script/script_public.h"
#include "server/server_public.h"
#include "universal/universal_public.h"
#include "worldobjects/worldobjects_public.h"

namespace {

// The script calls below pass this one instance, so a string id interned by G_NewString can later
// be released by G_ParseField against the same instance.
constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;
// Counts the terminator, so the longest text G_NewString accepts has 16383 characters.
constexpr int MAX_NEW_STRING = 16384;

// Goes through the vector parser and keeps the first component. The array starts at zero, so a
// component the parser does not write reads as 0.
float CLocaleFloat(const char *text) {
  float v[3] = {0.0f, 0.0f, 0.0f};
  Com_ParseVec3(text, v);
  return v[0];
}

void SP_info_notnull(gentity *ent) {
  G_SetOrigin(ent, ent->currentOrigin);
  G_SetAngle(ent, ent->currentAngles);
}

// No number is 0: a map's infinite colour component over the infinite length is one, and its
// conversion to the byte was undefined.
uint8_t ColourByte(float c) {
  // Written as a negated comparison so that a value that is no number, for which every comparison
  // is false, takes the 0 branch. Adding 0.5 rounds to nearest: 0.5 gives 127.5 + 0.5, stored as
  // 128.
  const float clamped = !(c > 0.0f) ? 0.0f : (c > 1.0f ? 1.0f : c);
  return static_cast<uint8_t>(clamped * 255.0f + 0.5f);
}

// The entity becomes the server's copy of the map's compiled primary light of that number.
void SetPrimaryLight(gentity *ent, int index) {
  // The index is not checked here; SP_light has already held it below comWorld.primaryLightCount.
  const com_primary_light_t &def = comWorld.primaryLights[index];
  ent->s.index = index;
  auto &light = ent->s.lerp.u.primaryLight;
  // The colour is split into a direction kept in bytes and a length kept as the intensity. A
  // colour of (3, 0, 4) has length 5, so the bytes are 153, 0 and 204 and the intensity is 5. A
  // black light has length 0 and skips the division.
  const float length = Vec3Length(def.colour);
  for (int i = 0; i < 3; ++i) light.colorAndExp[i] = ColourByte(length > 0.0f ? def.colour[i] / length : 0.0f);
  light.colorAndExp[3] = def.setting3;
  light.intensity = length;
  light.radius = def.radius;
  light.cosHalfFovOuter = def.outerCos;
  light.cosHalfFovInner = def.innerCos;
  float angles[3];
  VectorToAngles(def.direction, angles);
  G_SetAngle(ent, angles);
  G_SetOrigin(ent, def.origin);
  // The bounds are a cube reaching one radius each way, and they are filled in before the entity
  // is linked at the end.
  for (int i = 0; i < 3; ++i) {
    ent->mins[i] = -def.radius;
    ent->maxs[i] = def.radius;
  }
  ent->flags |= FL_SUPPORTS_LINKTO;
  ent->s.eType = ET_PRIMARY_LIGHT;
  ent->handler = ENT_HANDLER_PRIMARY_LIGHT;
  SV_LinkEntity(ent);
}

// G_CallSpawn has already allocated the entity and filled its fields, so a light that is turned
// down has to be freed here.
void SP_light(gentity *ent) {
  const char *primaryLight;
  G_GetSpawnVarString(&level.spawnVar, "pl#", "0", &primaryLight);
  const dvar_t *clientSideLights = Dvar_FindVar("g_client_side_lights");
  // A missing key gives "0" and atoi gives 0 for text without a number, so both fail the test for
  // a positive number below.
  const int light = atoi(primaryLight);
  // A number the map's compiled lights do not hold names no light.
  if (light > 0 && static_cast<uint32_t>(light) < comWorld.primaryLightCount && (ent->spawnflags & 0x10) &&
      clientSideLights && clientSideLights->current.enabled) {
    SetPrimaryLight(ent, light);
    return;
  }
  G_FreeEntity(ent);
}

// Pairs a class name with the function that finishes an entity whose fields are already set.
struct spawn_row_t {
  const char *name;
  void (*spawn)(gentity *ent);
};

// Entities a script may also create by class name.
const spawn_row_t kDynamicSpawns[] = {
    {"info_notnull", SP_info_notnull},     {"info_notnull_big", SP_info_notnull},
    {"trigger_radius", SP_trigger_radius}, {"script_model", SP_script_model},
    {"script_origin", SP_script_origin},   {"script_vehicle_collmap", SP_script_vehicle_collmap},
};

// Searched by G_CallSpawn alone, after the table above, so a script asking for one of these names
// is refused by G_CallSpawnEntity. The G_FreeEntity row is a marker: G_CallSpawn compares against
// it and returns before it allocates anything.
const spawn_row_t kMapSpawns[] = {
    {"trigger_use", SP_trigger_use},
    {"trigger_use_touch", SP_trigger_use_touch},
    {"trigger_multiple", SP_trigger_multiple},
    {"trigger_disk", SP_trigger_disk},
    {"trigger_hurt", SP_trigger_hurt},
    {"trigger_once", SP_trigger_once},
    {"trigger_damage", SP_trigger_damage},
    {"trigger_lookat", SP_trigger_lookat},
    {"light", SP_light},
    {"misc_mg42", SP_turret},
    {"misc_turret", SP_turret},
    {"script_brushmodel", SP_script_brushmodel},
    {"script_struct", G_FreeEntity},
    {"script_vehicle", SP_script_vehicle},
};

// The comparison is exact, case included, and the first matching row wins. An unknown name gives
// null, which both callers test for.
const spawn_row_t *FindSpawn(const spawn_row_t *rows, size_t count, const char *classname) {
  for (size_t i = 0; i < count; ++i)
    if (!strcmp(rows[i].name, classname)) return &rows[i];
  return nullptr;
}

// Takes the row count from the array's type, so adding a row to a table needs no other change.
template <size_t N>
const spawn_row_t *FindSpawn(const spawn_row_t (&rows)[N], const char *classname) {
  return FindSpawn(rows, N, classname);
}

// A spawn-variable value as a script value of a declared key's type (one reference held).
scr_value_t KeyValue(int type, const char *text) {
  scr_value_t value{};
  switch (type) {
    case SCR_TYPE_VECTOR: {
      float v[3] = {0.0f, 0.0f, 0.0f};
      Com_ParseVec3(text, v);
      value.type = SCR_TYPE_VECTOR;
      value.u.vectorValue = Scr_AllocVectorFrom(kInst, v);
      break;
    }
    case SCR_TYPE_FLOAT:
      value.type = SCR_TYPE_FLOAT;
      value.u.floatValue = CLocaleFloat(text);
      break;
    case SCR_TYPE_INT:
      value.type = SCR_TYPE_INT;
      // atoi stops at the first character that is no digit, so "12.7" is stored as 12.
      value.u.intValue = atoi(text);
      break;
    // Any declared type other than the three above receives the text itself as a string.
    default:
      value.type = SCR_TYPE_STRING;
      value.u.stringValue = Scr_InternString(text, kInst, 0);
      break;
  }
  return value;
}

// Stores a declared key's value on a script object; false when the scripts do not declare it.
bool SetDeclaredField(unsigned int objectId, const char *key, const char *text) {
  int type = 0;
  // One lookup yields both the field's name and its declared type, and that type decides how
  // KeyValue converts the text.
  const unsigned int name = Scr_FindField(kInst, key, &type);
  if (!name) return false;
  Scr_SetVariableValue(kInst, KeyValue(type, text), Scr_GetVariable(kInst, objectId, name));
  return true;
}

// Compares the value as a number, so "1.0" counts like "1". A missing key, an empty value or
// another number such as 2 gives false.
bool SpawnVarIsOne(const char *key) {
  const char *value;
  G_GetSpawnVarString(&level.spawnVar, key, "", &value);
  return value[0] && CLocaleFloat(value) == 1.0f;
}

// Reads the block held in level.spawnVar, so it has to run after the first parse and before the
// next one replaces that block.
void SP_worldspawn() {
  const char *text;
  G_GetSpawnVarString(&level.spawnVar, "classname", "", &text);
  if (I_stricmp(text, "worldspawn"))
    Com_Error(ERR_DROP, "\x15"
                        "SP_worldspawn: The first entity isn't 'worldspawn'");
  SV_SetConfigstring(CS_GAME_NAME, "trh");
  if (G_GetSpawnVarString(&level.spawnVar, "ambienttrack", "", &text))
    // A map's value may be as long as its parser's token: it is cut to the room "n\\" leaves in
    // va's 1023, instead of overrunning it, which dropped the server at the map's load.
    SV_SetConfigstring(CS_AMBIENT, va("n\\%.*s", 1023 - 2, text));
  else SV_SetConfigstring(CS_AMBIENT, "");
  G_GetSpawnVarString(&level.spawnVar, "message", "", &text);
  SV_SetConfigstring(CS_MESSAGE, text);
  SV_SetConfigstring(CS_MOTD, gameDvars.g_motd ? gameDvars.g_motd->current.string : "");
  // The dvar is written for every map, with 800 when the key is absent, so an earlier map's
  // gravity does not carry over.
  G_GetSpawnVarString(&level.spawnVar, "gravity", "800", &text);
  Dvar_SetFromStringByNameFromSource("g_gravity", text, DVAR_SOURCE_INTERNAL);
  if (G_GetSpawnVarString(&level.spawnVar, "northyaw", "", &text)) {
    SV_SetConfigstring(CS_NORTHYAW, text);
    // Degrees become a unit direction: a yaw of 90 gives about (0, 1). Without the key the other
    // branch stores (1, 0), the direction of yaw 0.
    const float yaw = CLocaleFloat(text) * static_cast<float>(M_PI / 180.0);
    level.northYaw[0] = cosf(yaw);
    level.northYaw[1] = sinf(yaw);
  } else {
    SV_SetConfigstring(CS_NORTHYAW, "0");
    level.northYaw[0] = 1.0f;
    level.northYaw[1] = 0.0f;
  }
  // The world sits in a fixed slot instead of coming from G_Spawn, so its number and its in-use
  // mark are set by hand.
  gentity *world = &g_entities[ENTITY_WORLD];
  G_GetSpawnVarString(&level.spawnVar, "spawnflags", "0", &text);
  world->spawnflags = atoi(text);
  world->s.number = ENTITY_WORLD;
  Scr_SetStringSlot(kInst, scr_const.worldspawn, &world->classname);
  world->inuse = 1;
}

}  // namespace

// The id returned holds a reference that passes to the caller. The text a\nb, four characters with
// a backslash in it, is interned as three: a, a line break and b.
uint16_t G_NewString(const char *text) {
  const int len = static_cast<int>(strlen(text)) + 1;
  if (len > MAX_NEW_STRING)
    Com_Error(ERR_DROP,
              "\x15"
              "G_NewString: len = %i > %i\n",
              len, MAX_NEW_STRING);
  // An escape only ever shortens the text, so the length check above is enough to keep the output
  // inside this buffer.
  char copy[MAX_NEW_STRING];
  char *out = copy;
  for (const char *p = text; *p; ++p) {
    // The test of the second character keeps a lone backslash at the end of the text, and keeps
    // the extra step below from passing the terminator.
    if (p[0] == '\\' && p[1]) {
      // A backslash before n is a line break and two backslashes are one; any other escape is
      // kept whole rather than losing the character after the backslash.
      if (p[1] == 'n') {
        *out++ = '\n';
        ++p;
        continue;
      }
      if (p[1] == '\\') {
        *out++ = '\\';
        ++p;
        continue;
      }
    }
    *out++ = *p;
  }
  *out = 0;
  return Scr_InternString(copy, kInst, 0);
}

// Results come from eight static buffers used in turn, so one call can print several vectors. A
// returned string is overwritten by the eighth call after it and must not be kept.
const char *vtos(const float *v) {
  static char buffers[8][32];
  static int index;
  char *s = buffers[index];
  // The mask wraps 7 back to 0, which works because the number of buffers is a power of two.
  index = (index + 1) & 7;
  // Held: a map's origin may be no number or lie past the int range.
  snprintf(s, 32, "(%i %i %i)", TruncToIntClamped(v[0]), TruncToIntClamped(v[1]), TruncToIntClamped(v[2]));
  return s;
}

// The entity's own field table is asked first and a script field is tried only when it has no such
// key. A key known to neither is ignored.
void G_ParseField(const char *key, const char *value, gentity *ent) {
  if (const game_field_t *f = G_FindEntityField(key)) {
    // The offset is in bytes from the start of gentity. The copies below trust the row's type to
    // match the member found there.
    uint8_t *field = reinterpret_cast<uint8_t *>(ent) + f->ofs;
    switch (f->type) {
      case F_INT: {
        const int v = atoi(value);
        memcpy(field, &v, sizeof(v));
        break;
      }
      case F_FLOAT: {
        const float v = CLocaleFloat(value);
        memcpy(field, &v, sizeof(v));
        break;
      }
      case F_STRING: {
        uint16_t *slot = reinterpret_cast<uint16_t *>(field);
        // The old id's reference is given back before the slot is overwritten; otherwise a
        // repeated key would leak it.
        if (*slot) Scr_RemoveRefToString(*slot, kInst);
        *slot = G_NewString(value);
        break;
      }
      case F_VECTOR: {
        float v[3] = {0.0f, 0.0f, 0.0f};
        Com_ParseVec3(value, v);
        memcpy(field, v, sizeof(v));
        break;
      }
      case F_MODEL: {
        // A value such as "*3" carries its model number itself: 3 goes into s.index and no name is
        // registered.
        if (value[0] == '*') {
          ent->s.index = static_cast<uint16_t>(atoi(value + 1));
          break;
        }
        const char *name = value;
        // Drops a leading folder of seven characters, so "xmodel/crate" registers "crate", while
        // "xmodelcrate" has no separator and stays whole. A name left empty stores model 0.
        if (!I_strnicmp(name, "xmodel", 6) && (name[6] == '/' || name[6] == '\\')) name += 7;
        ent->model = name[0] ? static_cast<uint16_t>(G_ModelIndex(name)) : 0;
        break;
      }
      default:
        break;
    }
    return;
  }
  int type = 0;
  // Tested before the entity's script object is requested, so an undeclared key does not ask for
  // one.
  if (!Scr_FindField(kInst, key, &type)) return;
  SetDeclaredField(Scr_GetEntityObjectId(static_cast<int>(ent - g_entities), kInst, CLASS_NUM_ENTITY, 0), key, value);
}

// Keys may come in any order, so the origin and angles are applied only after the loop has read
// them all. For a repeated entity key the last value stays, whereas G_GetSpawnVarString returns
// the first.
void G_ParseEntityFields(gentity *ent) {
  for (int i = 0; i < level.spawnVar.numSpawnVars; ++i)
    G_ParseField(level.spawnVar.spawnVars[i][0], level.spawnVar.spawnVars[i][1], ent);
  G_SetOrigin(ent, ent->currentOrigin);
  G_SetAngle(ent, ent->currentAngles);
}

// Entities naming the same definition share a slot, compared without regard to case. The first
// empty slot ends the search, so the table has to be filled from the front without gaps.
void G_SetDestructibleDef(const char *name, gentity *ent) {
  int slot = 0;
  for (; slot < MAX_DESTRUCTIBLES; ++slot) {
    const char *text = Scr_StringIdToText(SV_GetConfigstringConst(CS_DESTRUCTIBLES + slot), kInst);
    if (!text[0]) {
      SV_SetConfigstring(CS_DESTRUCTIBLES + slot, name);
      break;
    }
    if (!I_stricmp(text, name)) break;
  }
  if (slot == MAX_DESTRUCTIBLES) {
    // No definition number past the table: the entity stays without a destructible definition.
    Com_PrintWarning(CON_CHANNEL_SERVER, "WARNING: G_SetDestructibleDef: no slot left for destructible '%s'\n", name);
    return;
  }
  ent->s.lerp.eFlags |= EF_DESTRUCTIBLE;
  ent->s.un1.value = slot;
}

void G_RegisterDestructibleDef(gentity *ent) {
  const char *name;
  if (G_GetSpawnVarString(&level.spawnVar, "destructibledef", "", &name)) G_SetDestructibleDef(name, ent);
}

// The classes that get no entity are sorted out before G_Spawn, so they do not use up a slot. The
// entity's fields are parsed before its spawn function runs, because that function works on them.
void G_CallSpawn() {
  const char *classname;
  G_GetSpawnVarString(&level.spawnVar, "classname", "", &classname);
  if (!strncmp(classname, "dyn_", 4)) return;
  if (!strncmp(classname, "node_", 5)) {
    const dvar_t *useFastFile = Dvar_FindVar("useFastFile");
    // Path nodes are built from the text only when useFastFile is missing or off; otherwise the
    // block is passed over.
    if (!useFastFile || !useFastFile->current.enabled) Path_SpawnNode(&level.spawnVar);
    return;
  }
  if (!strncmp(classname, "actor_", 6)) {
    gentity *ent = G_Spawn();
    G_ParseEntityFields(ent);
    Actor_SpawnSpawner(ent);
    return;
  }
  // When this test fails, or the weapon is unknown and its index is 0, the block goes on below and
  // ends as an entity without a spawn function.
  if (!strncmp(classname, "weapon_", 7) && gameDvars.g_connectpaths && gameDvars.g_connectpaths->current.integer == 0) {
    if (const int weapon = G_GetWeaponIndexForName(classname + 7)) {
      gentity *ent = G_Spawn();
      G_ParseEntityFields(ent);
      G_SpawnItem(ent, weapon);
      return;
    }
  }
  const char *text;
  G_GetSpawnVarString(&level.spawnVar, "spawnflags", "", &text);
  const int spawnflags = atoi(text);
  if (!strcmp(classname, "script_model")) {
    // With a destructible definition, that definition alone decides whether the entity is left
    // out; the flag and the "clientside" key are then not consulted.
    if (G_GetSpawnVarString(&level.spawnVar, "destructibledef", "", &text)) {
      if (Destructible_IsClientSide(text)) return;
    } else if ((spawnflags & 0x2) || SpawnVarIsOne("clientside")) {
      // The entity is not created, but its model name is still registered.
      if (G_GetSpawnVarString(&level.spawnVar, "model", "", &text) && text[0]) G_ModelIndex(text);
      return;
    }
  }
  if (!strcmp(classname, "script_origin") && ((spawnflags & 0x2) || SpawnVarIsOne("clientside"))) return;
  if (!strcmp(classname, "occlusion_override") || !strcmp(classname, "undertow_volume") || !strcmp(classname, "rope"))
    return;
  const spawn_row_t *row = FindSpawn(kDynamicSpawns, classname);
  if (!row) row = FindSpawn(kMapSpawns, classname);
  // Script structs take no entity; G_SpawnStructs picks them up when it reads the text again.
  if (row && row->spawn == G_FreeEntity) return;
  // A class name found in neither table still gets an entity with its fields set.
  gentity *ent = G_Spawn();
  G_ParseEntityFields(ent);
  G_RegisterDestructibleDef(ent);
  if (row) row->spawn(ent);
}

// Works on an existing entity whose class name is set, and parses no fields. On false the entity
// is left as it was, not freed, so the caller must deal with it.
bool G_CallSpawnEntity(gentity *ent) {
  if (!ent->classname) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "G_CallSpawnEntity: NULL classname\n");
    return false;
  }
  const char *classname = Scr_StringIdToText(ent->classname, kInst);
  if (!strncmp(classname, "weapon_", 7)) {
    if (const int weapon = G_GetWeaponIndexForName(classname + 7)) {
      G_SpawnItem(ent, weapon);
      return true;
    }
  }
  if (const spawn_row_t *row = FindSpawn(kDynamicSpawns, classname)) {
    row->spawn(ent);
    return true;
  }
  Com_Printf(CON_CHANNEL_SERVER, "%s cannot be spawned dynamically\n", classname);
  return false;
}

// The first block must be the world. The rest follow in text order, and the read position is put
// back to the start at the end.
void SpawnEntities() {
  if (!G_ParseSpawnVars(&level.spawnVar))
    Com_Error(ERR_DROP, "\x15"
                        "SpawnEntities: no entities");
  SP_worldspawn();
  while (G_ParseSpawnVars(&level.spawnVar)) G_CallSpawn();
  spawnVarParsePosition.current = spawnVarParsePosition.start;
}

void G_SpawnStructs() {
  // The script's own setup runs to its first stop before any struct is created, and its thread is
  // then released.
  Scr_FreeThread(kInst, Scr_ExecThread(kInst, static_cast<uint32_t>(g_scrData.initstructs), 0));
  spawnVarParsePosition.current = spawnVarParsePosition.start;
  while (G_ParseSpawnVars(&level.spawnVar)) {
    const char *text;
    G_GetSpawnVarString(&level.spawnVar, "classname", "", &text);
    if (strcmp(text, "script_struct")) continue;
    G_GetSpawnVarString(&level.spawnVar, "script_label", "", &text);
    // Structs with one of these three labels get no script object.
    if (!I_stricmp(text, "random") || !I_stricmp(text, "looper") || !I_stricmp(text, "line_emitter")) continue;
    Scr_ExecThreadForResult(kInst, static_cast<uint32_t>(g_scrData.createstruct));
    // The new struct is read from the top of the script stack, so its fields must be filled before
    // Scr_ReleaseParams clears it. If the script returned something other than an object, the
    // block's keys are dropped.
    const scr_value_t result = *Scr_StackTop(kInst);
    if (result.type == SCR_TYPE_OBJECT)
      for (int i = 0; i < level.spawnVar.numSpawnVars; ++i)
        SetDeclaredField(result.u.pointerValue, level.spawnVar.spawnVars[i][0], level.spawnVar.spawnVars[i][1]);
    Scr_ReleaseParams(kInst);
  }
  spawnVarParsePosition.current = spawnVarParsePosition.start;
}
