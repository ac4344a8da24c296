// Entity objects: the script objects that stand for game records (entities, HUD elements, path
// nodes, vehicle nodes), made on demand in a per-class array, with native fields routed through
// the class's field map to the game's field handlers.
#include "script/scr_local.h"
#include "script/scr_threads.h"
#include "universal/universal_public.h"

namespace {

// Gives scripts one object per game record and routes its built-in fields to the game. Each class
// has an entity array, from record key to object, and a field map, from name to field index;
// Scr_InitClassArrays must create both before fields are added or objects requested. A native
// field access goes from name to index through the map or its memo, then to the reader or writer
// set for the class. A freed record leaves the array at once, but its object waits on a removed
// list until Scr_FreeRemovedEntities tears it down.
const char *const kClassNames[CLASS_NUM_COUNT] = {"entity", "hudelem", "pathnode", "vehiclenode"};

inline scr_value_t Undefined() { return scr_value_t{{0}, SCR_TYPE_UNDEFINED}; }

// Key 0 marks an empty slot. Stored keys are the element name plus 1, so name 0 cannot match an
// empty slot by accident.
void ForgetFieldIndices(scr_class_t &c) {
  for (scr_field_index_memo_t &m : c.fieldIndexMemo) m = scr_field_index_memo_t{0, -1};
}

// Field index that the class's field map holds for an element name, or -1.
inline int FieldMapIndex(scr_instance_t inst, int classnum, unsigned int elementName) {
  return Scr_FieldMapIndexInline(Scr_Inst(inst), inst, classnum, elementName);
}

// Gives each local client of the client instance its own range of keys. Entity 5 of client 1 gets
// 5 plus one stride, while client 0 and the server use 5 itself.
int EntityKey(scr_instance_t inst, int entnum, int localClient) {
  if (inst == SCRIPTINSTANCE_CLIENT && localClient) return entnum + (int)SCR_CLIENT_ENTITY_KEY_STRIDE * localClient;
  return entnum;
}

}  // namespace

// The field map's answer, remembered while fast paths are on.
int Scr_FieldMapLookup(scr_instance_t inst, int classnum, unsigned int elementName) noexcept {
  scr_class_t &c = Scr_Inst(inst).classes[classnum];
  if (!c.fieldMap) return -1;
  unsigned int index = Scr_FindVariable(inst, c.fieldMap, elementName);
  const int fieldIndex = index ? (int)Scr_Vars(inst)[index].value : -1;
  if (g_scrFastPaths) {
    // The low bits of the name choose the slot, and a colliding name replaces what was there. A
    // miss is remembered as -1 too, which is why a change to the map must clear the memo.
    c.fieldIndexMemo[elementName & (SCR_FIELD_MEMO_SIZE - 1)] = scr_field_index_memo_t{elementName + 1, fieldIndex};
  }
  return fieldIndex;
}

// The value must hold an object id, since its type is not checked here. An array with a reference
// count above 0 is replaced by a copy; other objects, and arrays with a count of 0, pass through
// unchanged.
scr_value_t Scr_OwnNativeFieldArray(scr_instance_t inst, scr_value_t value) {
  if (Scr_GetObjectTypeById(inst, value.u.pointerValue) == SCR_TYPE_ARRAY &&
      Scr_ObjectRefCount(inst, value.u.pointerValue) > 0) {
    // Scripts never share an array with the game's records.
    unsigned int copy = Scr_AllocArray(inst);
    Scr_CopyArray(inst, value.u.pointerValue, copy);
    // The original is released after its contents have been copied, as this may give up a
    // reference that kept it alive.
    Scr_RemoveRefToObject(inst, value.u.pointerValue);
    value.u.pointerValue = copy;
  }
  return value;
}

const char *Scr_GetClassName(int classnum) {
  return classnum >= 0 && classnum < CLASS_NUM_COUNT ? kClassNames[classnum] : "";
}

// Both handlers are replaced together. A null reader makes native reads undefined, and a null
// writer makes writes report false.
void Scr_SetNativeFieldHandlers(scr_instance_t inst, int classnum, scr_native_field_reader_t reader,
                                scr_native_field_writer_t writer) {
  Scr_Inst(inst).fieldReaders[classnum] = reader;
  Scr_Inst(inst).fieldWriters[classnum] = writer;
}

void Scr_InitClassArrays(scr_instance_t inst, int classnum) {
  scr_class_t &c = Scr_Inst(inst).classes[classnum];
  c.entityArray = Scr_AllocArray(inst);
  c.fieldMap = Scr_AllocArray(inst);
  ForgetFieldIndices(c);
}

// Forgets the ids without releasing the arrays. From then on field lookups give -1 and
// Scr_FindEntityObjectId gives 0.
void Scr_ResetClassArrays(scr_instance_t inst) {
  for (scr_class_t &c : Scr_Inst(inst).classes) {
    c.fieldMap = 0;
    c.entityArray = 0;
    ForgetFieldIndices(c);
  }
}

unsigned int Scr_GetClassEntityArray(scr_instance_t inst, int classnum) {
  return Scr_Inst(inst).classes[classnum].entityArray;
}
unsigned int Scr_GetClassFieldMap(scr_instance_t inst, int classnum) {
  return Scr_Inst(inst).classes[classnum].fieldMap;
}

// Stores the same index under two keys: the canonical name as an integer key, and the interned
// string id. Scr_ClearObjectField looks up the first form and Scr_FindClassFieldIndex the second.
void Scr_AddClassField(int classnum, scr_instance_t inst, const char *name, unsigned int fieldIndex) {
  unsigned int fieldMap = Scr_Inst(inst).classes[classnum].fieldMap;
  // A remembered miss for this name would otherwise hide the new field.
  ForgetFieldIndices(Scr_Inst(inst).classes[classnum]);
  unsigned int canonical = Scr_CanonicalNameOfText(name, inst);
  scr_value_t value{{0}, SCR_TYPE_INT};
  value.u.intValue = (int)fieldIndex;
  // Found or made: a field registered twice keeps one pair of elements.
  Scr_SetVariableValue(inst, value, Scr_GetVariable(inst, fieldMap, Scr_IntegerKeyName((int)canonical)));
  scr_string_t id = Scr_InternString(name, inst, 0);
  Scr_SetVariableValue(inst, value, Scr_GetVariable(inst, fieldMap, id));
  // Drops the reference taken by interning, once the map element has been made.
  Scr_RemoveRefToString(id, inst);
}

// The name must point at the text of an interned string, because the id is worked out from the
// address and the characters are not read. Text 4 bytes into block 9 gives id 9; any other pointer
// gives a meaningless id.
int Scr_FindClassFieldIndex(const char *name, scr_instance_t inst, int classnum) {
  // The text of an interned string sits 4 bytes into the string's block.
  ptrdiff_t offset = name - 4 - reinterpret_cast<const char *>(MT_NodeAddress(inst, 0));
  unsigned int id = (unsigned int)(offset / MT_NODE_SIZE);
  return FieldMapIndex(inst, classnum, id);
}

// Returns the existing object, or makes it on the first request. No reference is added for the
// caller here.
unsigned int Scr_GetEntityObjectId(int entnum, scr_instance_t inst, int classnum, int localClient) {
  unsigned int entityArray = Scr_Inst(inst).classes[classnum].entityArray;
  unsigned int id = Scr_GetArrayIndexId(inst, EntityKey(inst, entnum, localClient), entityArray);
  unsigned int index = Scr_VariableIndex(inst, id);
  // An undefined element means the array lookup has just made the slot, so the object is created
  // and stored in it.
  if (Scr_VariableType(inst, index) == SCR_TYPE_UNDEFINED) {
    scr_value_t value{{0}, SCR_TYPE_OBJECT};
    value.u.pointerValue = Scr_AllocEntityObject((unsigned int)classnum, inst, entnum, localClient);
    Scr_SetVariableValue(inst, value, index);
  }
  return Scr_Vars(inst)[index].value;
}

// Looks up without creating and returns 0 when there is no object. The key must already include
// the local client's stride, as EntityKey builds it.
unsigned int Scr_FindEntityObjectId(int classnum, scr_instance_t inst, int key) {
  unsigned int entityArray = Scr_Inst(inst).classes[classnum].entityArray;
  if (!entityArray) return 0;
  unsigned int index = Scr_FindArrayIndex(inst, entityArray, key);
  return index ? Scr_Vars(inst)[index].value : 0;
}

void Scr_FreeEntityNum(int classnum, scr_instance_t inst, int key) {
  scr_instance_state_t &s = Scr_Inst(inst);
  if (!s.varsActive) return;
  unsigned int entityArray = s.classes[classnum].entityArray;
  if (!entityArray) return;
  unsigned int index = Scr_FindArrayIndex(inst, entityArray, key);
  if (!index) return;
  unsigned int objectId = s.variables[index].value;
  scr_variable_t &o = s.variables[SCR_OBJECT_BASE + objectId];
  // The new type cuts the object off from the game: Scr_GetEntityNativeField returns undefined for
  // it, although scripts may still hold the object.
  o.status = (o.status & ~SCR_STATUS_TYPE_MASK) | SCR_TYPE_REMOVED_ENTITY;
  // This reference belongs to the removed list. Without it, removing the array element below could
  // free an object that the list still links to.
  Scr_AddRefToObject(inst, objectId);
  // The field that held the entity number and client now holds the list link. With 7 at the head,
  // freeing 12 stores 7 in object 12 and makes 12 the head.
  o.objectInfo = s.removedEntityList;
  s.removedEntityList = objectId;
  Scr_RemoveVariable(inst, Scr_IntegerKeyName(key), entityArray);
}

void Scr_FreeRemovedEntities(scr_instance_t inst) {
  scr_instance_state_t &s = Scr_Inst(inst);
  while (s.removedEntityList) {
    unsigned int objectId = s.removedEntityList;
    scr_variable_t &o = s.variables[SCR_OBJECT_BASE + objectId];
    // The head moves on before the teardown because the link is stored in the object itself, and
    // the last step may free it.
    s.removedEntityList = o.objectInfo;
    o.objectInfo = 0;
    // Its notify list goes with its children: the notification layer cancels registrations there.
    Scr_CancelNotifyList(inst, objectId);
    Scr_RemoveAllChildren(inst, objectId);
    // Gives back the reference that Scr_FreeEntityNum took for the list.
    Scr_RemoveRefToObject(inst, objectId);
  }
}

scr_value_t Scr_CallNativeFieldReader(scr_instance_t inst, int classnum, int entnum, int fieldIndex, int localClient) {
  scr_native_field_reader_t reader = Scr_Inst(inst).fieldReaders[classnum];
  scr_value_t value = Undefined();
  // When the reader reports failure, whatever it wrote to the value is discarded.
  if (reader && !reader(inst, classnum, entnum, fieldIndex, localClient, &value)) value = Undefined();
  Scr_Inst(inst).resultCount = 0;
  return value;
}

// On success the value is used up and left undefined, so the caller has nothing more to release.
// On false it is not changed here and stays the caller's to deal with.
bool Scr_CallNativeFieldWriter(scr_instance_t inst, scr_value_t *value, unsigned int objectId, int fieldIndex) {
  const scr_variable_t &o = Scr_Vars(inst)[SCR_OBJECT_BASE + objectId];
  int classnum = (int)Scr_StatusName(o.status);
  scr_native_field_writer_t writer = classnum < CLASS_NUM_COUNT ? Scr_Inst(inst).fieldWriters[classnum] : nullptr;
  if (!writer) return false;
  // The low 14 bits hold the entity number and the next two the local client. For 32773, which is
  // 2 * 16384 + 5, this gives entity 5 and client 2.
  int entnum = (int)(o.objectInfo & 0x3fff);
  int client = (int)((o.objectInfo >> 14) & 3);
  if (!writer(inst, classnum, entnum, fieldIndex, client, value)) return false;
  // What the game took is released here; only counted values hold a reference.
  if (Scr_IsCountedType(value->type)) Scr_RemoveRefToValue(inst, value->type, value->u);
  value->type = SCR_TYPE_UNDEFINED;
  value->u.uintValue = 0;
  return true;
}

scr_value_t Scr_GetEntityNativeField(scr_instance_t inst, unsigned int objectId, unsigned int name) {
  if (!objectId) return Undefined();
  const scr_variable_t &o = Scr_Vars(inst)[SCR_OBJECT_BASE + objectId];
  if (Scr_StatusType(o.status) != SCR_TYPE_ENTITY) return Undefined();
  return Scr_ReadEntityNativeFieldInline(Scr_Inst(inst), inst, o, name);
}

void Scr_SetEntityFieldValue(scr_instance_t inst, unsigned int objectId, unsigned int name, scr_value_t *value) {
  Scr_SetEntityFieldValueInline(Scr_Inst(inst), inst, objectId, name, value);
}

// A variable stored on the object itself is removed first. Failing that, a native field of an
// entity is cleared by writing undefined through the game's handler; a name unknown to both is
// ignored.
void Scr_ClearObjectField(scr_instance_t inst, unsigned int objectId, unsigned int name) {
  unsigned int id = Scr_FindVariableId(inst, objectId, name);
  if (id) {
    Scr_RemoveChildById(inst, id, objectId);
    return;
  }
  if (Scr_GetObjectTypeById(inst, objectId) != SCR_TYPE_ENTITY) return;
  int classnum = (int)Scr_ObjectName(inst, objectId);
  int fieldIndex = FieldMapIndex(inst, classnum, Scr_IntegerKeyName((int)name));
  if (fieldIndex < 0) return;
  scr_value_t undefined = Undefined();
  Scr_CallNativeFieldWriter(inst, &undefined, objectId, fieldIndex);
}

// Works on the server instance alone. Fields that exist just on the destination are kept.
void Scr_CopyObjectFields(unsigned int sourceId, unsigned int destId) {
  scr_instance_t inst = SCRIPTINSTANCE_SERVER;
  scr_variable_t *vars = Scr_Vars(inst);
  // Walked by contents index: creating destination children may renumber source children.
  unsigned int src = vars[SCR_OBJECT_BASE + sourceId].nextSibling;
  while (src) {
    unsigned int name = Scr_StatusName(vars[src].status);
    // The notify list records who waits on the source object, so it must not be carried over to
    // the destination.
    if (name != SCR_NAME_NOTIFY_LIST) {
      unsigned int dst = Scr_GetVariable(inst, destId, name);
      // A field the destination already has is replaced (its old value released), not merged
      // bit by bit into a mixed type.
      Scr_SetVariableValue(inst, Scr_GetVariableValue(inst, src), dst);
    }
    // The id is derived again from the contents index after the write, since an id taken before it
    // could be out of date.
    unsigned int next = Scr_NextSibling(inst, Scr_GetVarIdFromIndex(inst, sourceId, src));
    src = next ? Scr_VariableIndex(inst, next) : 0;
  }
}

// The object must still be a live entity, as its type is not checked. In a removed one, objectInfo
// is a list link and the number and client would be meaningless.
scr_entref_t Scr_GetEntityIdRef(scr_instance_t inst, unsigned int objectId) {
  const scr_variable_t &o = Scr_Vars(inst)[SCR_OBJECT_BASE + objectId];
  scr_entref_t ref;
  ref.entnum = (uint16_t)(o.objectInfo & 0x3fff);
  ref.classnum = (uint16_t)Scr_StatusName(o.status);
  ref.client = (uint16_t)((o.objectInfo >> 14) & 3);
  return ref;
}
