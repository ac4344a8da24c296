// Entity fields as scripts see them: the entity field table, the generic reading and writing of a
// described field, the dispatch of a field access on an entity object, and getent/getentarray.
// The runtime hands field values to the game directly (not through the built-in stack), so the
// generic accessors take and give script values.
#include <cstddef>
#include <cstring>

#include "game/ai/game_ai_public.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "script/script_public.h"
#include "server/server_public.h"
#include "universal/universal_public.h"

namespace {

// The field handlers below are passed an instance too, but ignore it and use this one.
constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;

// These three give the GScr_ setters the signature the table wants; the offset goes unused because
// each setter serves a single field.
void SetOriginField(gentity *ent, int, const scr_value_t *value) { GScr_SetOriginField(ent, value); }
void SetAnglesField(gentity *ent, int, const scr_value_t *value) { GScr_SetAnglesField(ent, value); }
void SetHealthField(gentity *ent, int, const scr_value_t *value) { GScr_SetHealthField(ent, value); }

void ReadOnlyField(gentity *, int, const scr_value_t *) {
  Scr_Error("Tried to set a read only entity field", kInst, false);
}

// A row's position is its field number: GScr_AddEntityFields registers it and the accessors index
// the table with it. A null setter means the value is stored straight into the entity by type. The
// type must match the member's real size, since reads, copies and frees go by it alone.
const game_field_t kEntityFields[] = {
    {"classname", offsetof(gentity, classname), F_STRING, ReadOnlyField, nullptr},
    {"origin", offsetof(gentity, currentOrigin), F_VECTOR, SetOriginField, nullptr},
    {"model", offsetof(gentity, model), F_MODEL, ReadOnlyField, nullptr},
    {"spawnflags", offsetof(gentity, spawnflags), F_INT, ReadOnlyField, nullptr},
    {"target", offsetof(gentity, target), F_STRING, nullptr, nullptr},
    {"targetname", offsetof(gentity, targetname), F_STRING, nullptr, nullptr},
    {"script_noteworthy", offsetof(gentity, script_noteworthy), F_STRING, nullptr, nullptr},
    {"count", offsetof(gentity, count), F_INT, nullptr, nullptr},
    {"health", offsetof(gentity, health), F_INT, SetHealthField, nullptr},
    {"dmg", offsetof(gentity, dmg), F_INT, nullptr, nullptr},
    {"angles", offsetof(gentity, currentAngles), F_VECTOR, SetAnglesField, nullptr},
    {"birthtime", offsetof(gentity, birthtime), F_INT, ReadOnlyField, nullptr},
};
// The accessors check field numbers against ENTITY_FIELD_COUNT, so a row added without raising it
// must not compile.
static_assert(sizeof(kEntityFields) / sizeof(kEntityFields[0]) == ENTITY_FIELD_COUNT);

void TypeError(const char *format, uint32_t type) { Scr_ErrorF(kInst, false, format, Scr_TypeName(type)); }

// Strict: a float is reported as an error, not rounded.
int ValueInt(const scr_value_t *v) {
  if (v->type != SCR_TYPE_INT) TypeError("type %s is not an int", v->type);
  return v->u.intValue;
}

// Whole numbers are accepted as well, so a script may write 5 where 5.0 is meant.
float ValueFloat(const scr_value_t *v) {
  if (v->type == SCR_TYPE_FLOAT) return v->u.floatValue;
  if (v->type == SCR_TYPE_INT) return static_cast<float>(v->u.intValue);
  TypeError("type %s is not a float", v->type);
  return 0.0f;
}

// The result points at the runtime's floats; callers here copy what they need at once.
const float *ValueVector(const scr_value_t *v) {
  if (v->type != SCR_TYPE_VECTOR) TypeError("type %s is not a vector", v->type);
  return Scr_VectorFloats(kInst, v->u.vectorValue);
}

// The entity a value names, or null when it is not an entity.
gentity *ValueEntity(const scr_value_t *v) {
  if (v->type != SCR_TYPE_OBJECT || Scr_GetObjectTypeById(kInst, v->u.pointerValue) != SCR_TYPE_ENTITY) return nullptr;
  const scr_entref_t ref = Scr_GetEntityIdRef(kInst, v->u.pointerValue);
  // Hud elements have a class number of their own, and their numbers do not index g_entities.
  if (ref.classnum != CLASS_NUM_ENTITY) return nullptr;
  return &g_entities[ref.entnum];
}

// A null entity gives false and leaves out untouched. Otherwise the value handed out carries its
// own reference to the entity's object.
bool EntityValue(const gentity *ent, scr_value_t *out) {
  if (!ent) return false;
  const unsigned int id = Scr_GetEntityObjectId(static_cast<int>(ent - g_entities), kInst, CLASS_NUM_ENTITY, 0);
  Scr_AddRefToObject(kInst, id);
  out->type = SCR_TYPE_OBJECT;
  out->u.pointerValue = id;
  return true;
}

bool VectorValue(const float *v, scr_value_t *out) {
  out->type = SCR_TYPE_VECTOR;
  out->u.vectorValue = Scr_AllocVectorFrom(kInst, v);
  return true;
}

// Id 0 stands for no string and gives false. A real id gains a reference for the value handed out.
bool StringValue(scr_string_t id, scr_value_t *out) {
  if (!id) return false;
  Scr_AddRefToString(id, kInst);
  out->type = SCR_TYPE_STRING;
  out->u.stringValue = id;
  return true;
}

// The name is matched without regard to case, and only against the entity's own table: client,
// actor and sentient fields are not found here.
const game_field_t *EntityFieldByName(const char *name) {
  for (const game_field_t &f : kEntityFields)
    if (!I_stricmp(f.name, name)) return &f;
  return nullptr;
}

// Copying the bytes avoids reading through a cast pointer, which would break the aliasing rules
// and could be misaligned.
template <typename T>
T Load(const uint8_t *field) {
  T v;
  memcpy(&v, field, sizeof(v));
  return v;
}

bool IntValue(int v, scr_value_t *out) {
  out->type = SCR_TYPE_INT;
  out->u.intValue = v;
  return true;
}

// Calls fn for every in-use entity whose string field named by parameter 1 equals parameter 0;
// false when the key names no string field of the entity.
template <typename Fn>
bool ForEachMatch(Fn fn) {
  // The comparison is between string ids, not text; this works because the runtime gives equal
  // strings the same id.
  const scr_string_t value = Scr_GetStringId(kInst, 0);
  const game_field_t *f = EntityFieldByName(Scr_GetString(kInst, 1));
  // The type check also guards the 16-bit load below, which is right for string fields alone.
  if (!f || f->type != F_STRING) return false;
  for (const gentity &ent : g_entities)
    if (ent.inuse && Load<uint16_t>(reinterpret_cast<const uint8_t *>(&ent) + f->ofs) == value) fn(&ent);
  return true;
}

// Entity objects only; the write handler below passes its class number on instead, and
// GScr_SetObjectField decides.
bool ReadEntityClassField(scr_instance_t, int classnum, int entnum, int fieldIndex, int, scr_value_t *out) {
  if (classnum != CLASS_NUM_ENTITY) return false;
  return Scr_GetEntityField(entnum, fieldIndex, out);
}

bool WriteEntityClassField(scr_instance_t, int classnum, int entnum, int fieldIndex, int, const scr_value_t *value) {
  return GScr_SetObjectField(classnum, entnum, fieldIndex, value);
}

}  // namespace

// Works on any record, not just entities: offset counts bytes from its start, and type alone
// decides how many bytes are written. A wrong pair overwrites neighbouring members.
void Scr_SetGenericField(uint8_t *record, int offset, int type, const scr_value_t *value) {
  uint8_t *field = record + offset;
  switch (type) {
    case F_INT: {
      const int v = ValueInt(value);
      memcpy(field, &v, sizeof(v));
      break;
    }
    case F_SHORT: {
      // Values that do not fit are wrapped, not refused: 70000 is stored as 4464. The byte case
      // does the same, turning 300 into 44.
      const int16_t v = static_cast<int16_t>(ValueInt(value));
      memcpy(field, &v, sizeof(v));
      break;
    }
    case F_BYTE:
      *field = static_cast<uint8_t>(ValueInt(value));
      break;
    case F_FLOAT: {
      const float v = ValueFloat(value);
      memcpy(field, &v, sizeof(v));
      break;
    }
    case F_STRING: {
      // Undefined is allowed and clears the field by storing id 0.
      if (value->type != SCR_TYPE_STRING && value->type != SCR_TYPE_UNDEFINED)
        TypeError("type %s is not a string", value->type);
      uint16_t *slot = reinterpret_cast<uint16_t *>(field);
      // String ids are reference counted, so the slot is changed through the runtime and not by a
      // plain copy.
      Scr_SetStringSlot(kInst, value->type == SCR_TYPE_STRING ? static_cast<scr_string_t>(value->u.stringValue) : 0,
                        slot);
      break;
    }
    case F_VECTOR:
      memcpy(field, ValueVector(value), 3 * sizeof(float));
      break;
    // A value that is no entity stores null without an error; the handle, actor and sentient cases
    // below treat it the same way.
    case F_ENTITY: {
      gentity *ent = ValueEntity(value);
      memcpy(field, &ent, sizeof(ent));
      break;
    }
    case F_ENTHANDLE:
      EntHandle_SetEnt(reinterpret_cast<ent_handle_t *>(field), ValueEntity(value));
      break;
    case F_ACTOR: {
      gentity *ent = ValueEntity(value);
      // An entity that is not an actor also ends up as null.
      actor_t *actor = ent ? ent->actor : nullptr;
      memcpy(field, &actor, sizeof(actor));
      break;
    }
    case F_SENTIENT: {
      gentity *ent = ValueEntity(value);
      sentient_t *sentient = ent ? ent->sentient : nullptr;
      memcpy(field, &sentient, sizeof(sentient));
      break;
    }
    case F_SENTIENTHANDLE: {
      gentity *ent = ValueEntity(value);
      SentientHandle_SetSentient(reinterpret_cast<sentient_handle_t *>(field), ent ? ent->sentient : nullptr);
      break;
    }
    case F_YAW: {
      // Only the middle component is kept: writing (10, 90, 0) stores 90, and reading it back
      // gives (0, 90, 0).
      const float yaw = ValueVector(value)[1];
      memcpy(field, &yaw, sizeof(yaw));
      break;
    }
    default:
      break;  // character arrays, object ids, model indices, flags and path nodes are not written
  }
}

// False means the field has no value to give, and out is then left as it was. Strings and objects
// are handed out with a reference added. The mask matters to F_FLAGS only.
bool Scr_GetGenericField(const uint8_t *record, int offset, int type, int mask, scr_value_t *out) {
  const uint8_t *field = record + offset;
  switch (type) {
    case F_INT:
      return IntValue(Load<int>(field), out);
    // 16-bit and byte fields are ints to scripts.
    case F_SHORT:
      return IntValue(Load<int16_t>(field), out);
    case F_BYTE:
      return IntValue(*field, out);
    case F_FLOAT:
      out->type = SCR_TYPE_FLOAT;
      out->u.floatValue = Load<float>(field);
      return true;
    case F_LSTRING:
      out->type = SCR_TYPE_STRING;
      // The characters lie in the record itself, so the field's address is the string.
      out->u.stringValue = Scr_InternString(reinterpret_cast<const char *>(field), kInst, 0);
      return true;
    case F_STRING: {
      uint16_t id;
      memcpy(&id, field, sizeof(id));
      return StringValue(id, out);
    }
    case F_VECTOR: {
      float v[3];
      memcpy(v, field, sizeof(v));
      return VectorValue(v, out);
    }
    case F_ENTITY: {
      const gentity *ent;
      memcpy(&ent, field, sizeof(ent));
      return EntityValue(ent, out);
    }
    case F_ENTHANDLE:
      return EntityValue(EntHandle_GetEnt(reinterpret_cast<const ent_handle_t *>(field)), out);
    case F_SENTIENT: {
      const sentient_t *sentient;
      memcpy(&sentient, field, sizeof(sentient));
      // The script gets the entity that owns the sentient; a null sentient gives no value.
      return sentient && EntityValue(sentient->ent, out);
    }
    case F_SENTIENTHANDLE: {
      const sentient_t *sentient = SentientHandle_GetSentient(reinterpret_cast<const sentient_handle_t *>(field));
      return sentient && EntityValue(sentient->ent, out);
    }
    case F_YAW: {
      float yaw;
      memcpy(&yaw, field, sizeof(yaw));
      const float v[3] = {0.0f, yaw, 0.0f};
      return VectorValue(v, out);
    }
    case F_OBJECT: {
      uint16_t id;
      memcpy(&id, field, sizeof(id));
      // Id 0 means no object.
      if (!id) return false;
      Scr_AddRefToObject(kInst, id);
      out->type = SCR_TYPE_OBJECT;
      out->u.pointerValue = id;
      return true;
    }
    case F_MODEL: {
      uint16_t index;
      memcpy(&index, field, sizeof(index));
      // The field holds a model index, while scripts see the model's name, which is looked up
      // among the configstrings from CS_MODELS on.
      return StringValue(SV_GetConfigstringConst(CS_MODELS + index), out);
    }
    case F_FLAGS:
      // Scripts see 1 or 0, not the bits: a field of 6 reads as 1 under mask 4 and as 0 under mask
      // 8.
      return IntValue((Load<int>(field) & mask) ? 1 : 0, out);
    default:
      return false;  // actors and path nodes have no records yet
  }
}

// The table is static, so the pointer stays valid for the whole run; count gives its length.
const game_field_t *G_GetEntityFieldTable(int *count) {
  *count = ENTITY_FIELD_COUNT;
  return kEntityFields;
}

const game_field_t *G_FindEntityField(const char *name) { return EntityFieldByName(name); }

// The bits under FIELD_CLASS_MASK say which table the field belongs to, and the rest is the number
// within it. entnum must be a valid index into g_entities. False means that no such field was
// found.
bool Scr_SetEntityField(int entnum, int fieldIndex, const scr_value_t *value) {
  gentity *ent = &g_entities[entnum];
  switch (fieldIndex & FIELD_CLASS_MASK) {
    case FIELD_ACTOR:
    case FIELD_SENTIENT:
      return false;  // no actor or sentient field exists yet
    case FIELD_CLIENT:
      // Client fields exist only on entities that have a client.
      if (!ent->client) return false;
      return GScr_WriteClientField(ent->client, fieldIndex & ~FIELD_CLASS_MASK, value);
    default:
      break;
  }
  // Indexes with class bits not handled above reach this point too, so the range is checked before
  // the table is touched.
  if (fieldIndex < 0 || fieldIndex >= ENTITY_FIELD_COUNT) return false;
  const game_field_t &f = kEntityFields[fieldIndex];
  // A setter replaces the generic store completely; that is how read-only fields refuse a write
  // and how origin, angles and health get their own handling.
  if (f.setter) f.setter(ent, f.ofs, value);
  else Scr_SetGenericField(reinterpret_cast<uint8_t *>(ent), f.ofs, f.type, value);
  return true;
}

// Reads have no counterpart to the setters: the member is converted as it stands in memory.
bool Scr_GetEntityField(int entnum, int fieldIndex, scr_value_t *out) {
  const gentity *ent = &g_entities[entnum];
  switch (fieldIndex & FIELD_CLASS_MASK) {
    case FIELD_ACTOR:
    case FIELD_SENTIENT:
      return false;
    case FIELD_CLIENT:
      return ent->client && GScr_ReadClientField(ent->client, fieldIndex & ~FIELD_CLASS_MASK, out);
    default:
      break;
  }
  if (fieldIndex < 0 || fieldIndex >= ENTITY_FIELD_COUNT) return false;
  const game_field_t &f = kEntityFields[fieldIndex];
  // The mask can be 0 because the table has no F_FLAGS row.
  return Scr_GetGenericField(reinterpret_cast<const uint8_t *>(ent), f.ofs, f.type, 0, out);
}

bool GScr_SetObjectField(int classnum, int entnum, int fieldIndex, const scr_value_t *value) {
  if (classnum == CLASS_NUM_ENTITY) return Scr_SetEntityField(entnum, fieldIndex, value);
  // For this class entnum is the number of a hud element, not of an entity.
  if (classnum == CLASS_NUM_HUDELEM) return GHud_SetField(entnum, fieldIndex, value);
  return false;  // path nodes have no native fields yet
}

// Registers each row under its own index, so the number the runtime later passes to the handlers
// leads straight back to the row.
void GScr_AddEntityFields() {
  for (int i = 0; i < ENTITY_FIELD_COUNT; ++i)
    Scr_AddClassField(CLASS_NUM_ENTITY, kInst, kEntityFields[i].name, static_cast<unsigned int>(i));
  // Each group gets its class bits here, the same ones Scr_SetEntityField and Scr_GetEntityField
  // switch on.
  GScr_AddActorFields(FIELD_ACTOR);
  GScr_AddSentientFields(FIELD_SENTIENT);
  GScr_RegisterClientFields(FIELD_CLIENT);
  Scr_SetNativeFieldHandlers(kInst, CLASS_NUM_ENTITY, ReadEntityClassField, WriteEntityClassField);
}

// Gives back the string references the entity holds. The slots are zeroed as they are released, so
// a second call releases nothing twice.
void Scr_FreeEntityFields(gentity *ent) {
  for (const game_field_t &f : kEntityFields) {
    if (f.type != F_STRING) continue;
    uint16_t *slot = reinterpret_cast<uint16_t *>(reinterpret_cast<uint8_t *>(ent) + f.ofs);
    if (*slot) Scr_RemoveRefToString(*slot, kInst);
    *slot = 0;
  }
  for (int i = 0; i < MAX_ATTACHED_MODELS; ++i) {
    // Only the tag names give back a reference; the model entries beside them are just zeroed.
    if (ent->attachTagNames[i]) Scr_RemoveRefToString(ent->attachTagNames[i], kInst);
    ent->attachTagNames[i] = 0;
    ent->attachModelNames[i] = 0;
  }
}

// Copies the members directly and skips the setters, so classname and model are copied although
// scripts cannot write them, and an origin or angle copy changes currentOrigin or currentAngles
// and nothing else.
void G_CopyEntityFields(gentity *to, const gentity *from) {
  for (const game_field_t &f : kEntityFields) {
    const uint8_t *src = reinterpret_cast<const uint8_t *>(from) + f.ofs;
    uint8_t *dst = reinterpret_cast<uint8_t *>(to) + f.ofs;
    switch (f.type) {
      case F_STRING: {
        uint16_t id;
        memcpy(&id, src, sizeof(id));
        // The copy needs a reference of its own, because each entity releases its strings
        // separately in Scr_FreeEntityFields.
        Scr_SetStringSlot(kInst, id, reinterpret_cast<uint16_t *>(dst));
        break;
      }
      case F_VECTOR:
        memcpy(dst, src, 3 * sizeof(float));
        break;
      case F_MODEL:
        // Model indexes are 16 bits wide; the int copy of the default case would spill into the
        // next member.
        memcpy(dst, src, sizeof(uint16_t));
        break;
      default:
        // In this table only F_INT gets here. A row of a type with another size needs its own
        // case.
        memcpy(dst, src, sizeof(int));
        break;
    }
  }
}

// Handles the fields kept on the script objects, which G_CopyEntityFields does not touch. The
// runtime takes the source first, the reverse of this function's own order.
void G_CopyEntityScriptFields(const gentity *to, const gentity *from) {
  Scr_CopyObjectFields(Scr_GetEntityObjectId(static_cast<int>(from - g_entities), kInst, CLASS_NUM_ENTITY, 0),
                       Scr_GetEntityObjectId(static_cast<int>(to - g_entities), kInst, CLASS_NUM_ENTITY, 0));
}

// For parameters that must be an entity: anything else, a hud element included, raises a parameter
// error.
gentity *GScr_GetEntity(unsigned int index) {
  if (Scr_GetType(kInst, index) == SCR_TYPE_OBJECT && Scr_GetObjectType(kInst, index) == SCR_TYPE_ENTITY) {
    const scr_entref_t ref = Scr_GetEntityRef(kInst, index);
    if (ref.classnum == CLASS_NUM_ENTITY) return &g_entities[ref.entnum];
  }
  Scr_ParamError(index, "not an entity", kInst);
  return nullptr;
}

// The lenient form for parameter 0: a value that is not an entity gives null without an error, and
// only a missing parameter is reported.
gentity *G_GetEntityParam() {
  if (Scr_GetNumParam(kInst) < 1) Scr_ErrorF(kInst, false, "parameter %d does not exist", 1);
  if (Scr_GetType(kInst, 0) != SCR_TYPE_OBJECT || Scr_GetObjectType(kInst, 0) != SCR_TYPE_ENTITY) return nullptr;
  const scr_entref_t ref = Scr_GetEntityRef(kInst, 0);
  return ref.classnum == CLASS_NUM_ENTITY ? &g_entities[ref.entnum] : nullptr;
}

void Scr_PushEntity(const gentity *ent) {
  Scr_PushObject(kInst, Scr_GetEntityObjectId(static_cast<int>(ent - g_entities), kInst, CLASS_NUM_ENTITY, 0));
}

void Scr_NotifyEntity(const gentity *ent, scr_string_t stringValue, int paramCount) {
  Scr_NotifyEntityNum(kInst, static_cast<int>(ent - g_entities), CLASS_NUM_ENTITY, stringValue, paramCount);
}

// Pushes nothing when no entity matches or when the key is not a string field.
void GScr_GetEnt() {
  const gentity *found = nullptr;
  ForEachMatch([&found](const gentity *ent) {
    // A second match is an error, so a script cannot depend on which of several entities comes
    // first.
    if (found) Scr_Error("getent used with more than one entity", kInst, false);
    found = ent;
  });
  if (found) Scr_PushEntity(found);
}

// Without parameters the result holds every entity in use.
void GScr_GetEntArray() {
  if (Scr_GetNumParam(kInst) == 0) {
    Scr_PushNewArray(kInst);
    for (const gentity &ent : g_entities) {
      if (!ent.inuse) continue;
      Scr_PushEntity(&ent);
      // The entity just pushed is on top of the stack, and this moves it into the array beneath.
      Scr_AppendTopToArray(kInst);
    }
    return;
  }
  bool pushed = false;
  const bool stringKey = ForEachMatch([&pushed](const gentity *ent) {
    // The array is made at the first match, so a key that names no string field leaves nothing
    // pushed.
    if (!pushed) Scr_PushNewArray(kInst);
    pushed = true;
    Scr_PushEntity(ent);
    Scr_AppendTopToArray(kInst);
  });
  // A valid key without matches still returns an array, an empty one, so the script can loop over
  // it.
  if (stringKey && !pushed) Scr_PushNewArray(kInst);
}
