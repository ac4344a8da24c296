// Arrays as values: element reads of arrays, strings and vectors, element writes with copy on
// write, automatic structs and arrays in undefined variables, deep copies and the keys list.
#include <cstdio>

#include "script/scr_local.h"
#include "universal/universal_public.h"

namespace {

inline scr_value_t Undefined() { return scr_value_t{{0}, SCR_TYPE_UNDEFINED}; }

inline bool IndexInRange(int i) { return i >= SCR_ARRAY_INDEX_MIN && i <= SCR_ARRAY_INDEX_MAX; }

void ContainerError(scr_instance_t inst, const char *fmt, const char *arg) {
  char text[256];
  snprintf(text, sizeof(text), fmt, arg);
  Scr_SetErrorPos(inst, 1);
  Scr_Error(text, inst, false);
}

// The error of step 3 for a variable value that cannot be changed element by element.
void NotChangeableError(scr_instance_t inst, const scr_value_t &value) {
  if (value.type == SCR_TYPE_OBJECT) {
    ContainerError(inst, "%s is not an array", Scr_TypeName(Scr_GetObjectTypeById(inst, value.u.pointerValue)));
  } else if (value.type == SCR_TYPE_STRING) {
    ContainerError(inst, "%s", "string characters cannot be individually changed");
  } else if (value.type == SCR_TYPE_VECTOR) {
    ContainerError(inst, "%s", "vector components cannot be individually changed");
  } else {
    ContainerError(inst, "%s is not an array", Scr_TypeName(value.type));
  }
}

unsigned int ArrayForChangeAt(scr_instance_t inst, unsigned int index, bool create);

// Steps 2-4 of changing an element; `create` says whether an undefined variable gets an array.
unsigned int ArrayForChange(scr_instance_t inst, unsigned int id, bool create) {
  return ArrayForChangeAt(inst, id ? Scr_VariableIndex(inst, id) : 0, create);
}

// The same for the variable at `index` (0: the pending native field).
unsigned int ArrayForChangeAt(scr_instance_t inst, unsigned int index, bool create) {
  scr_instance_state_t &s = Scr_Inst(inst);
  scr_variable_t *vars = s.variables;
  if (!index) {
    unsigned int object = s.pendingFieldObject, name = s.pendingFieldName;
    int classnum = (int)Scr_ObjectName(inst, object);
    unsigned int fieldMap = classnum < CLASS_NUM_COUNT ? s.classes[classnum].fieldMap : 0;
    unsigned int mapIndex = fieldMap ? Scr_FindVariable(inst, fieldMap, Scr_IntegerKeyName((int)name)) : 0;
    if (!mapIndex) {
      if (!create) {
        ContainerError(inst, "%s is not an array", Scr_TypeName(SCR_TYPE_UNDEFINED));
        return 0;
      }
      return ArrayForChange(inst, Scr_GetVariableId(inst, object, name), true);
    }
    const scr_variable_t &o = vars[SCR_OBJECT_BASE + object];
    scr_value_t value = Scr_CallNativeFieldReader(inst, classnum, (int)(o.objectInfo & 0x3fff),
                                                  (int)vars[mapIndex].value, (int)((o.objectInfo >> 14) & 3));
    if (value.type == SCR_TYPE_OBJECT && Scr_GetObjectTypeById(inst, value.u.pointerValue) == SCR_TYPE_ARRAY) {
      unsigned int arrayId = value.u.pointerValue;
      if (Scr_ObjectRefCount(inst, arrayId) == 0) {
        Scr_ReleaseValue(inst, &value);
        ContainerError(inst, "%s", "read-only array cannot be changed");
        return 0;
      }
      Scr_RemoveRefToObject(inst, arrayId);
      if (Scr_ObjectRefCount(inst, arrayId) == 0) return arrayId;
      // Also held outside the game record: the change goes into a copy that is written back
      // through the native field; a field that will not take it refuses the change.
      scr_value_t copy{{0}, SCR_TYPE_OBJECT};
      copy.u.pointerValue = Scr_AllocArray(inst);
      Scr_CopyArray(inst, arrayId, copy.u.pointerValue);
      unsigned int copyId = copy.u.pointerValue;
      Scr_AddRefToObject(inst, copyId);
      bool stored = Scr_CallNativeFieldWriter(inst, &copy, object, (int)vars[mapIndex].value);
      if (!stored || Scr_ObjectRefCount(inst, copyId) == 0) {
        if (!stored) Scr_ReleaseValue(inst, &copy);
        Scr_RemoveRefToObject(inst, copyId);
        ContainerError(inst, "%s", "read-only array cannot be changed");
        return 0;
      }
      Scr_RemoveRefToObject(inst, copyId);
      return copyId;
    }
    scr_value_t shown = value;
    Scr_ReleaseValue(inst, &value);
    NotChangeableError(inst, shown);
    return 0;
  }
  scr_variable_t &v = vars[index];
  unsigned int type = Scr_StatusType(v.status);
  if (type == SCR_TYPE_UNDEFINED && create) {
    scr_value_t value{{0}, SCR_TYPE_OBJECT};
    value.u.pointerValue = Scr_AllocArray(inst);
    Scr_SetVariableValue(inst, value, index);
    return value.u.pointerValue;
  }
  if (type == SCR_TYPE_OBJECT && Scr_GetObjectTypeById(inst, v.value) == SCR_TYPE_ARRAY) {
    unsigned int arrayId = v.value;
    if (Scr_ObjectRefCount(inst, arrayId) == 0) return arrayId;
    Scr_RemoveRefToObject(inst, arrayId);
    unsigned int copy = Scr_AllocArray(inst);
    Scr_CopyArray(inst, arrayId, copy);
    vars[index].value = copy;
    return copy;
  }
  scr_value_t shown{{0}, type};
  shown.u.uintValue = v.value;
  NotChangeableError(inst, shown);
  return 0;
}

}  // namespace

unsigned int Scr_FindArrayElement(scr_value_t *index, unsigned int arrayId, scr_instance_t inst) {
  if (index->type == SCR_TYPE_INT) {
    if (!IndexInRange(index->u.intValue)) {
      Scr_ErrorF(inst, false, "array index %d out of range", index->u.intValue);
      return 0;
    }
    return Scr_FindArrayIndex(inst, arrayId, index->u.intValue);
  }
  if (index->type == SCR_TYPE_STRING) {
    unsigned int found = Scr_FindVariable(inst, arrayId, index->u.stringValue);
    Scr_ReleaseValue(inst, index);
    return found;
  }
  unsigned int type = index->type;
  Scr_ReleaseValue(inst, index);
  Scr_ErrorF(inst, false, "%s is not an array index", Scr_TypeName(type));
  return 0;
}

void Scr_EvalElement(scr_instance_t inst, scr_value_t *index, scr_value_t *container) {
  switch (container->type) {
    case SCR_TYPE_OBJECT: {
      unsigned int objectId = container->u.pointerValue;
      unsigned int objectType = Scr_GetObjectTypeById(inst, objectId);
      if (objectType != SCR_TYPE_ARRAY) {
        Scr_ReleaseValue(inst, index);
        Scr_ReleaseValue(inst, container);
        ContainerError(inst, "%s is not an array", Scr_TypeName(objectType));
        return;
      }
      if (index->type == SCR_TYPE_INT && !IndexInRange(index->u.intValue)) {
        int i = index->u.intValue;
        Scr_ReleaseValue(inst, container);
        index->type = SCR_TYPE_UNDEFINED;
        Scr_ErrorF(inst, false, "array index %d out of range", i);
        return;
      }
      if (index->type != SCR_TYPE_INT && index->type != SCR_TYPE_STRING) {
        unsigned int type = index->type;
        Scr_ReleaseValue(inst, index);
        Scr_ReleaseValue(inst, container);
        Scr_ErrorF(inst, false, "%s is not an array index", Scr_TypeName(type));
        return;
      }
      unsigned int element = Scr_FindArrayElement(index, objectId, inst);
      *index = element ? Scr_GetVariableValue(inst, element) : Undefined();
      Scr_ReleaseValue(inst, container);
      return;
    }
    case SCR_TYPE_STRING: {
      if (index->type != SCR_TYPE_INT) {
        unsigned int type = index->type;
        Scr_ReleaseValue(inst, index);
        Scr_ReleaseValue(inst, container);
        Scr_ErrorF(inst, false, "%s is not a string index", Scr_TypeName(type));
        return;
      }
      scr_string_t id = (scr_string_t)container->u.stringValue;
      int i = index->u.intValue;
      if (i < 0 || (unsigned int)i >= Scr_StringLength(id, inst)) {
        Scr_ReleaseValue(inst, container);
        index->type = SCR_TYPE_UNDEFINED;
        Scr_ErrorF(inst, false, "string index %d out of range", i);
        return;
      }
      char text[2] = {Scr_StringIdToText(id, inst)[i], 0};
      index->type = SCR_TYPE_STRING;
      index->u.stringValue = Scr_InternStringOfSize(inst, text, 0, 2);
      Scr_ReleaseValue(inst, container);
      return;
    }
    case SCR_TYPE_VECTOR: {
      if (index->type != SCR_TYPE_INT) {
        unsigned int type = index->type;
        Scr_ReleaseValue(inst, index);
        Scr_ReleaseValue(inst, container);
        Scr_ErrorF(inst, false, "%s is not a vector index", Scr_TypeName(type));
        return;
      }
      int i = index->u.intValue;
      if (i < 0 || i > 2) {
        Scr_ReleaseValue(inst, container);
        index->type = SCR_TYPE_UNDEFINED;
        Scr_ErrorF(inst, false, "vector index %d out of range", i);
        return;
      }
      index->type = SCR_TYPE_FLOAT;
      index->u.floatValue = Scr_VectorFloats(inst, container->u.vectorValue)[i];
      Scr_ReleaseValue(inst, container);
      return;
    }
    default: {
      unsigned int type = container->type;
      Scr_ReleaseValue(inst, index);
      Scr_ReleaseValue(inst, container);
      ContainerError(inst, "%s is not an array, string, or vector", Scr_TypeName(type));
      return;
    }
  }
}

unsigned int Scr_GetArrayForWrite(scr_instance_t inst, unsigned int id) { return ArrayForChange(inst, id, true); }

unsigned int Scr_GetArrayForWriteAt(scr_instance_t inst, unsigned int varIndex) {
  return ArrayForChangeAt(inst, varIndex, true);
}

void Scr_ClearElement(scr_instance_t inst, scr_value_t *index, unsigned int id) {
  Scr_ClearElementAt(inst, index, id ? Scr_VariableIndex(inst, id) : 0);
}

void Scr_ClearElementAt(scr_instance_t inst, scr_value_t *index, unsigned int varIndex) {
  unsigned int arrayId = ArrayForChangeAt(inst, varIndex, false);
  if (!arrayId) {
    Scr_ReleaseValue(inst, index);
    return;
  }
  if (index->type == SCR_TYPE_INT) {
    if (!IndexInRange(index->u.intValue)) {
      Scr_ErrorF(inst, false, "array index %d out of range", index->u.intValue);
      return;
    }
    Scr_SafeRemoveVariable(inst, Scr_IntegerKeyName(index->u.intValue), arrayId);
    return;
  }
  if (index->type == SCR_TYPE_STRING) {
    Scr_SafeRemoveVariable(inst, index->u.stringValue, arrayId);
    Scr_ReleaseValue(inst, index);
    return;
  }
  unsigned int type = index->type;
  Scr_ReleaseValue(inst, index);
  Scr_ErrorF(inst, false, "%s is not an array index", Scr_TypeName(type));
}

namespace {
unsigned int ObjectInVariable(scr_instance_t inst, unsigned int id, bool array) {
  unsigned int index = Scr_VariableIndex(inst, id);
  if (Scr_VariableType(inst, index) == SCR_TYPE_UNDEFINED) {
    scr_value_t value{{0}, SCR_TYPE_OBJECT};
    value.u.pointerValue = array ? Scr_AllocArray(inst) : Scr_AllocStruct(inst);
    Scr_SetVariableValue(inst, value, index);
  }
  return Scr_Vars(inst)[index].value;
}
}  // namespace

unsigned int Scr_GetStructInVariable(scr_instance_t inst, unsigned int id) { return ObjectInVariable(inst, id, false); }
unsigned int Scr_GetArrayInVariable(scr_instance_t inst, unsigned int id) { return ObjectInVariable(inst, id, true); }

void Scr_SetNewArray(scr_instance_t inst, unsigned int id) {
  scr_value_t value{{0}, SCR_TYPE_OBJECT};
  value.u.pointerValue = Scr_AllocArray(inst);
  Scr_SetVariableValue(inst, value, Scr_VariableIndex(inst, id));
}

unsigned int Scr_StoreFieldObject(scr_value_t *value, scr_instance_t inst, unsigned int id) {
  if (value->type == SCR_TYPE_OBJECT) {
    unsigned int objectType = Scr_GetObjectTypeById(inst, value->u.pointerValue);
    if (objectType < SCR_TYPE_ARRAY) {
      unsigned int objectId = value->u.pointerValue;
      Scr_SetVariableValue(inst, *value, Scr_VariableIndex(inst, id));
      value->type = SCR_TYPE_UNDEFINED;
      return objectId;
    }
    Scr_ReleaseValue(inst, value);
    Scr_ErrorF(inst, false, "%s is not a field object", Scr_TypeName(objectType));
    return 0;
  }
  unsigned int type = value->type;
  Scr_ReleaseValue(inst, value);
  Scr_ErrorF(inst, false, "%s is not a field object", Scr_TypeName(type));
  return 0;
}

namespace {

// Copies the elements of `sourceId` into `destId`; a nested array's copy is made empty and queued
// on `pendingCopies` (its source, then its copy) for the caller, so that no depth of nesting deepens
// the native stack.
void CopyArrayElements(scr_instance_t inst, unsigned int sourceId, unsigned int destId,
                       std::vector<uint32_t> &pendingCopies) {
  scr_variable_t *vars = Scr_Vars(inst);
  // Into an empty array no key is found, as the source's keys differ: each element is new, and an
  // int key's is made inline.
  const bool fresh = g_scrFastPaths && !vars[SCR_OBJECT_BASE + destId].nextSibling;
  scr_instance_state_t &s = Scr_Inst(inst);
  scr_variable_t &dest = vars[SCR_OBJECT_BASE + destId];
  const bool destArray = Scr_StatusType(dest.status) == SCR_TYPE_ARRAY;
  // The id of the copy's last child as its insert returned it (0: none yet), while no id can have
  // changed since; kUnknown after anything that may move ids (a nested copy).
  constexpr unsigned int kUnknown = ~0u;
  unsigned int lastId = fresh && destArray ? 0 : kUnknown;
  // Walked by contents index: creating elements of the copy may renumber source elements.
  for (unsigned int c = vars[SCR_OBJECT_BASE + sourceId].prevSibling; c;) {
    if (lastId != kUnknown && s.childFree > s.standaloneUsed) {
      // A run of elements under int keys holding uncounted values whose home buckets are free (the
      // usual case: elements are spread by their parent) or head chains with their home slots in
      // use: each takes its home bucket, or joins its chain after the home child as a guest in the
      // free list's first id, linked after the last element made, whose id is known, with its
      // value: the inline insert's steps and the store's after it. The free count, the copy's
      // size and its last child stay here until the run ends (nothing in it reads them); it ends
      // before anything else runs.
      const unsigned int room = s.childFree - s.standaloneUsed;
      unsigned int made = 0, lastCont = 0;
      const scr_variable_t *vp = &vars[c];  // c's slot, carried along the run
      for (;;) {
        const scr_variable_t &v = *vp;
        const uint32_t status = v.status;
        const unsigned int name = Scr_StatusName(status), type = Scr_StatusType(status);
        if (name < SCR_NAME_NOTIFY_LIST || Scr_IsCountedType(type)) break;
        const unsigned int bucket = Scr_IntElementBucket(destId, name);
        const unsigned int bs = SCR_CHILD_BASE + bucket;
        const unsigned int bc = vars[bs].storage;
        const uint32_t bcState = Scr_StatusState(Scr_ContentsOf(vars, vars[bs], bs, bc).status);
        unsigned int id, cont, state;
        if (bcState == SCR_SLOT_FREE) {
          cont = Scr_TakeFreeHomeBucket(vars, bucket, bs, bc);
          id = bucket;
          state = SCR_SLOT_HOME;
        } else {
          if (bcState != SCR_SLOT_HOME || Scr_StatusState(vars[bs].status) == SCR_SLOT_FREE) break;
          id = Scr_FreeListPopFirst(vars, SCR_CHILD_BASE);
          cont = vars[SCR_CHILD_BASE + id].storage;
          vars[cont].hashNext = vars[bc].hashNext;
          vars[bc].hashNext = id;
          state = SCR_SLOT_GUEST;
          Scr_NoteNewChild(s, name, bucket, id);
        }
        scr_variable_t &nv = vars[cont];
        made++;
        nv.status = (state << SCR_STATUS_STATE_SHIFT) | (name << SCR_STATUS_NAME_SHIFT) | type;
        nv.value = v.value;
        nv.objectInfo = 0;
        vars[SCR_CHILD_BASE + id].nextSibling = 0;
        if (lastId) {
          vars[SCR_CHILD_BASE + lastId].nextSibling = id;
        } else {
          dest.nextSibling = cont;
        }
        nv.prevSibling = lastId;
        lastCont = cont;
        lastId = id;
        const unsigned int prev = v.prevSibling;
        c = 0;
        if (prev) vp = &Scr_ChildContents(vars, prev, &c);
        if (!c || made == room) break;
      }
      if (made) {
        s.childFree -= made;
        dest.objectInfo += made;  // the array's size; an int key holds no reference
        dest.prevSibling = lastCont;
      }
      if (!c) break;
    }
    unsigned int name = Scr_StatusName(vars[c].status);
    if (fresh && name >= SCR_NAME_NOTIFY_LIST && Scr_StatusType(vars[c].status) != SCR_TYPE_OBJECT) {
      // An element under an int key holding no object: its value and reference go straight into
      // the new element, which is undefined and releases nothing.
      // The copy's kind and the fast paths are known: only the new child's own checks are made.
      unsigned int dst;
      const unsigned int id =
          Scr_TryNewChildOfInline(inst, s, dest, destArray, destId, name, Scr_ChildBucket(destId, name), &dst);
      if (id) {
        if (destArray) lastId = id;
      } else {
        dst = Scr_NewVariable(inst, destId, name);
        lastId = kUnknown;
      }
      const scr_variable_t &v = vars[c];
      const unsigned int type = Scr_StatusType(v.status);
      scr_payload_t u;
      u.uintValue = v.value;
      Scr_AddRefToValueInline(inst, vars, type, u);
      vars[dst].status = (vars[dst].status & ~SCR_STATUS_TYPE_MASK) | type;
      vars[dst].value = u.uintValue;
      const unsigned int prev = v.prevSibling;
      c = prev ? vars[SCR_CHILD_BASE + prev].storage : 0;
      continue;
    }
    lastId = kUnknown;
    unsigned int dst = fresh && name >= SCR_NAME_NOTIFY_LIST ? Scr_NewVariableInline(inst, destId, name)
                                                             : Scr_GetVariable(inst, destId, name);
    unsigned int type = Scr_StatusType(vars[c].status);
    if (type == SCR_TYPE_OBJECT && Scr_GetObjectTypeById(inst, vars[c].value) == SCR_TYPE_ARRAY) {
      scr_value_t value{{0}, SCR_TYPE_OBJECT};
      value.u.pointerValue = Scr_AllocArray(inst);
      Scr_SetVariableValue(inst, value, dst);
      pendingCopies.push_back(vars[c].value);
      pendingCopies.push_back(value.u.pointerValue);
    } else {
      Scr_SetVariableValue(inst, Scr_GetVariableValue(inst, c), dst);
    }
    unsigned int prev = vars[c].prevSibling;
    c = prev ? Scr_VariableIndex(inst, prev) : 0;
  }
}

}  // namespace

void Scr_CopyArray(scr_instance_t inst, unsigned int sourceId, unsigned int destId) {
  // Nothing a copy does frees or changes a source array (the copies are new and hold their own
  // references), so the queued sources are still there when their turn comes.
  std::vector<uint32_t> &pending = Scr_Inst(inst).pendingCopies;
  const size_t base = pending.size();
  // A copy that runs out of variables ends in an error: what it left queued goes with it.
  struct Unqueue {
    std::vector<uint32_t> &pending;
    size_t base;
    ~Unqueue() { pending.resize(base); }
  } unqueue{pending, base};
  CopyArrayElements(inst, sourceId, destId, pending);
  while (pending.size() > base) {
    const unsigned int dest = pending.back();
    pending.pop_back();
    const unsigned int source = pending.back();
    pending.pop_back();
    CopyArrayElements(inst, source, dest, pending);
  }
}

void Scr_PushArrayKeys(scr_instance_t inst, unsigned int arrayId) {
  scr_variable_t *vars = Scr_Vars(inst);
  // Held for the walk: pushing releases the built-in's parameters, which may be its only holder.
  Scr_AddRefToObject(inst, arrayId);
  Scr_PushNewArray(inst);
  for (unsigned int c = vars[SCR_OBJECT_BASE + arrayId].prevSibling; c;) {
    unsigned int name = Scr_StatusName(vars[c].status);
    bool pushed = true;
    if (name < SCR_OBJECT_KEY_BASE) {
      Scr_PushStringId(inst, (scr_string_t)name);
    } else if (name >= SCR_NAME_NOTIFY_LIST) {
      Scr_PushInt(inst, (int)name - 8388608);
    } else {
      pushed = false;
    }
    if (pushed) Scr_AppendTopToArray(inst);
    unsigned int prev = vars[c].prevSibling;
    c = prev ? Scr_VariableIndex(inst, prev) : 0;
  }
  Scr_RemoveRefToObject(inst, arrayId);
}
