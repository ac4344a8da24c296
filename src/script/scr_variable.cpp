// The variable store of a script instance: objects and their named children in one table of
// 294,912 slots, children found through a hash whose buckets are child ids, and the reference
// counting of objects, strings and vectors.
#include <cstring>
#include <numeric>

#include "script/scr_local.h"
#include "universal/universal_public.h"

namespace {

const char *const kTypeNames[SCR_TYPE_COUNT] = {
    "undefined",      "object", "string",    "localized string",  "vector", "float",  "int",    "codepos", "precodepos",
    "function",       "stack",  "animation", "developer codepos", "thread", "thread", "thread", "thread",  "struct",
    "removed entity", "entity", "array",     "removed thread",
};

inline unsigned int ChildSlot(unsigned int id) { return SCR_CHILD_BASE + id; }
inline unsigned int ObjSlot(unsigned int id) { return SCR_OBJECT_BASE + id; }
inline unsigned int Bucket(unsigned int parent, unsigned int name) { return Scr_ChildBucket(parent, name); }
inline unsigned int Contents(const scr_variable_t *vars, unsigned int id) { return vars[ChildSlot(id)].storage; }
inline void SetState(scr_variable_t &v, uint32_t state) {
  v.status = (v.status & ~SCR_STATUS_STATE_MASK) | (state << SCR_STATUS_STATE_SHIFT);
}

// The ids 1 to n in the order 1, 1 + stride, 1 + 2 stride, ... (mod n), which passes through each
// once when stride and n are coprime.
void InitFreeList(scr_variable_t *vars, unsigned int first, unsigned int end, unsigned int stride) {
  const unsigned int n = end - 1 - first;
  const auto at = [n, stride](unsigned int k) { return (unsigned int)((uint64_t)(k - 1) * stride % n) + 1; };
  vars[first] = scr_variable_t{first, n ? at(n) : 0, n ? at(1) : 0, 0, 0, 0, 0};
  for (unsigned int k = 1; k <= n; k++) {
    const unsigned int id = at(k), slot = first + id;
    vars[slot] = scr_variable_t{slot, k > 1 ? at(k - 1) : 0, k < n ? at(k + 1) : 0, 0, 0, id, 0};
  }
}

// A fresh store hands out objects 32 ids apart (while none has been freed), and a returning frame's
// object goes back to the list's front: nested frames, each taking the first id, lie that far
// apart. A frame's locals hash to its id plus their names: with neighbouring ids, one frame's later
// locals took the buckets of the next frame's first ones, and every nested call made guests (and
// moved them out of buckets wanted later); 32 apart, they meet only names that far apart. The same
// holds for the fields of objects made one after another.
constexpr unsigned int kObjectIdStride = 32;
static_assert(std::gcd(kObjectIdStride, SCR_OBJECT_END - 1 - SCR_OBJECT_BASE) == 1, "the order meets every id");

// The id of the child whose contents are at `index` (0 when it is not in its chain).
SCR_INLINE unsigned int VarIdFromIndex(const scr_variable_t *vars, unsigned int parentId, unsigned int index) {
  if (Scr_StatusState(vars[index].status) == SCR_SLOT_EXTERNAL) return vars[index].hashNext;
  unsigned int bucket = Bucket(parentId, Scr_StatusName(vars[index].status));
  unsigned int id = bucket;
  do {
    unsigned int c = Contents(vars, id);
    if (c == index) return id;
    id = vars[c].hashNext;
  } while (id != bucket);
  return 0;
}

[[noreturn]] void TerminalFailure(scr_instance_t inst, const char *message) {
  Scr_Error(message, inst, true);
  Sys_Error("%s", message);  // a terminal error never returns to its raiser
}

[[noreturn]] void VariablesExhausted(scr_instance_t inst) {
  Scr_DumpScriptThreads(inst);
  TerminalFailure(inst, "exceeded maximum number of script variables");
}

void MoveChildId(scr_variable_t *vars, unsigned int from, unsigned int to) { Scr_MoveChildIdInline(vars, from, to); }

// Two children exchange ids; their contents stay and every sibling link follows.
void SwapChildIds(scr_variable_t *vars, unsigned int a, unsigned int b) {
  unsigned int as = ChildSlot(a), bs = ChildSlot(b);
  unsigned int ca = vars[as].storage, cb = vars[bs].storage;
  unsigned int na = vars[as].nextSibling, nb = vars[bs].nextSibling;
  unsigned int pa = vars[ca].prevSibling, pb = vars[cb].prevSibling;
  std::swap(vars[as].storage, vars[bs].storage);
  std::swap(vars[as].nextSibling, vars[bs].nextSibling);
  auto rename = [a, b](unsigned int x) { return x == a ? b : x == b ? a : x; };
  // The links into either child, each renamed once: the two ids' next links and those of their
  // predecessors, then the two contents' previous links and those of their successors (a
  // neighbour may be the other child, or both children's).
  auto renameNext = [&](unsigned int id) {
    unsigned int &n = vars[ChildSlot(id)].nextSibling;
    n = rename(n);
  };
  auto renamePrev = [&](unsigned int cont) {
    unsigned int &p = vars[cont].prevSibling;
    p = rename(p);
  };
  const unsigned int ra = rename(pa), rb = rename(pb);
  if (a) renameNext(a);
  if (b && b != a) renameNext(b);
  if (ra && ra != a && ra != b) renameNext(ra);
  if (rb && rb != a && rb != b && rb != ra) renameNext(rb);
  const unsigned int sa = na ? Contents(vars, rename(na)) : 0, sb = nb ? Contents(vars, rename(nb)) : 0;
  if (ca) renamePrev(ca);
  if (cb && cb != ca) renamePrev(cb);
  if (sa && sa != ca && sa != cb) renamePrev(sa);
  if (sb && sb != ca && sb != cb && sb != sa) renamePrev(sb);
}

SCR_INLINE void AddKeyRef(scr_instance_t inst, unsigned int name) {
  if (name < SCR_OBJECT_KEY_BASE) {
    Scr_AddRefToString((scr_string_t)name, inst);
  } else if (name < SCR_NAME_NOTIFY_LIST) {
    Scr_AddRefToObjectInline(inst, Scr_Vars(inst), name - SCR_OBJECT_KEY_BASE);
  }
}

SCR_INLINE void RemoveKeyRef(scr_instance_t inst, unsigned int name) {
  if (name < SCR_OBJECT_KEY_BASE) {
    Scr_RemoveRefToString((scr_string_t)name, inst);
  } else if (name < SCR_NAME_NOTIFY_LIST) {
    // Object keys are threads filed in the time and event lists: they are rarely the last reference.
    Scr_RemoveRefToObjectInline(inst, Scr_Vars(inst), name - SCR_OBJECT_KEY_BASE);
  }
}

SCR_INLINE unsigned int Scr_InsertChildVariable(scr_instance_t inst, unsigned int parent, unsigned int name,
                                                unsigned int bucket) {
  scr_instance_state_t &s = Scr_Inst(inst);
  scr_variable_t *vars = s.variables;
  if (s.childFree <= s.standaloneUsed) VariablesExhausted(inst);
  unsigned int bs = ChildSlot(bucket);
  unsigned int bc = vars[bs].storage;
  unsigned int state = Scr_StatusState(vars[bc].status);
  unsigned int id, cont, newState = SCR_SLOT_HOME;
  if (state == SCR_SLOT_FREE) {
    Scr_FreeListRemove(vars, SCR_CHILD_BASE, bucket);
    if (bc != bs && Scr_StatusState(vars[bs].status) == SCR_SLOT_FREE) {
      // Let the bucket's id use its own slot: the free id owning that slot takes ours.
      unsigned int u = vars[bs].hashNext;
      vars[bc].value = vars[bs].value;
      vars[ChildSlot(u)].storage = bc;
      vars[bc].hashNext = u;
      vars[bs].storage = bs;
      bc = bs;
    }
    id = bucket;
    cont = bc;
    vars[cont].hashNext = bucket;
  } else if (state == SCR_SLOT_HOME) {
    if (Scr_StatusState(vars[bs].status) != SCR_SLOT_FREE) {
      unsigned int e = Scr_ChildFreeListPopForGuest(vars, name);
      cont = Contents(vars, e);
      vars[cont].hashNext = vars[bc].hashNext;
      vars[bc].hashNext = e;
      newState = SCR_SLOT_GUEST;
      id = e;
    } else {
      // Slot b is free: the new child takes id b with slot b, the home child moves to the id
      // that owned slot b and follows the new child in the chain.
      unsigned int u = vars[bs].hashNext;
      Scr_FreeListRemove(vars, SCR_CHILD_BASE, u);
      MoveChildId(vars, bucket, u);
      Scr_ForgetChildFinds(s);
      SetState(vars[bc], SCR_SLOT_GUEST);
      cont = bs;
      vars[cont].hashNext = u;
      id = bucket;
    }
  } else {
    // The bucket's id is held by a member of another chain (or a child being removed): it moves.
    unsigned int e = Scr_ChildFreeListPopForMovedGuest(vars, bucket);
    if (state == SCR_SLOT_GUEST) {
      unsigned int p = vars[bc].hashNext;
      while (vars[Contents(vars, p)].hashNext != bucket) p = vars[Contents(vars, p)].hashNext;
      vars[Contents(vars, p)].hashNext = e;
    }
    MoveChildId(vars, bucket, e);
    Scr_ForgetChildFinds(s);
    cont = vars[bs].storage;
    vars[cont].hashNext = bucket;
    id = bucket;
  }
  s.childFree--;
  vars[cont].status = (newState << SCR_STATUS_STATE_SHIFT) | (name << SCR_STATUS_NAME_SHIFT) | SCR_TYPE_UNDEFINED;
  if (newState == SCR_SLOT_GUEST) Scr_NoteNewChild(s, name, bucket, id);
  vars[cont].value = 0;
  vars[cont].objectInfo = 0;
  vars[cont].prevSibling = 0;
  vars[ChildSlot(id)].nextSibling = 0;
  scr_variable_t &p = vars[ObjSlot(parent)];
  // Arrays and entities sort above every other parent's type: one test for both on a local's way.
  static_assert(SCR_TYPE_ARRAY == SCR_TYPE_ENTITY + 1, "arrays and entities are the two highest parents' types");
  if (const uint32_t parentType = Scr_StatusType(p.status); parentType >= SCR_TYPE_ENTITY) {
    if (parentType == SCR_TYPE_ARRAY) {
      p.objectInfo++;
      AddKeyRef(inst, name);
    } else if (parentType == SCR_TYPE_ENTITY) {
      Scr_NoteEntityFieldName(s, name);
    }
  }
  return id;
}

// Takes the child out of its hash chain; returns the id that now names its contents.
SCR_INLINE unsigned int Scr_UnlinkChildVariable(scr_instance_t inst, unsigned int parent, unsigned int id) {
  scr_variable_t *vars = Scr_Vars(inst);
  Scr_ForgetChildFinds(Scr_Inst(inst));
  unsigned int cont = Contents(vars, id);
  unsigned int name = Scr_StatusName(vars[cont].status);
  unsigned int state = Scr_StatusState(vars[cont].status);
  unsigned int result = id;
  if (state == SCR_SLOT_HOME) {
    unsigned int m = vars[cont].hashNext;
    if (m != id) {
      unsigned int mc = Contents(vars, m);
      SwapChildIds(vars, id, m);
      SetState(vars[mc], SCR_SLOT_HOME);
      result = m;
    }
  } else if (state == SCR_SLOT_GUEST) {
    // Its predecessor is looked for from the chain's home: new guests follow the home child, so
    // the newest (the first an object's removal unlinks) are found at once.
    unsigned int p = Bucket(parent, name);
    while (vars[Contents(vars, p)].hashNext != id) p = vars[Contents(vars, p)].hashNext;
    vars[Contents(vars, p)].hashNext = vars[cont].hashNext;
  }
  SetState(vars[cont], SCR_SLOT_EXTERNAL);
  vars[cont].hashNext = result;
  scr_variable_t &pv = vars[ObjSlot(parent)];
  if (state != SCR_SLOT_EXTERNAL && Scr_StatusType(pv.status) == SCR_TYPE_ARRAY) {
    pv.objectInfo--;
    RemoveKeyRef(inst, name);
  }
  return vars[cont].hashNext;
}

// kKnown: the caller knows whether `id` is the child's bucket (atBucket), and the bucket is not
// computed again to tell the free list's end.
template <bool kKnown = false>
SCR_INLINE void Scr_FreeChildVariable(scr_instance_t inst, unsigned int parent, unsigned int id,
                                      bool atBucket = false) {
  scr_instance_state_t &s = Scr_Inst(inst);
  scr_variable_t *vars = s.variables;
  unsigned int cont = Contents(vars, id);
  scr_payload_t payload;
  payload.uintValue = vars[cont].value;
  unsigned int type = Scr_StatusType(vars[cont].status);
  unsigned int prev = vars[cont].prevSibling;
  unsigned int next = vars[ChildSlot(id)].nextSibling;
  scr_variable_t &p = vars[ObjSlot(parent)];
  if (prev) {
    vars[ChildSlot(prev)].nextSibling = next;
  } else {
    p.nextSibling = next ? Contents(vars, next) : 0;
  }
  if (next) {
    vars[Contents(vars, next)].prevSibling = prev;
  } else {
    p.prevSibling = prev ? Contents(vars, prev) : 0;
  }
  const unsigned int name = Scr_StatusName(vars[cont].status);
  vars[cont].status = 0;
  vars[cont].hashNext = id;
  vars[cont].prevSibling = 0;
  vars[cont].objectInfo = 0;
  if constexpr (kKnown) {
    if (name >= SCR_NAME_NOTIFY_LIST || atBucket) Scr_FreeListPush(vars, SCR_CHILD_BASE, id);
    else Scr_ChildFreeListPushLast(vars, id, cont);
  } else {
    Scr_ChildFreeListPush(vars, id, parent, name);
  }
  s.childFree++;
  Scr_ForgetChildFinds(s);
  // Released last, so that whatever the value frees in turn sees a consistent store.
  Scr_RemoveRefToValueInline(inst, vars, type, payload);
}

void RemoveChild(scr_instance_t inst, unsigned int parent, unsigned int id) {
  scr_variable_t *vars = Scr_Vars(inst);
  const unsigned int state = Scr_StatusState(vars[Contents(vars, id)].status);
  const unsigned int freedId = Scr_UnlinkChildVariable(inst, parent, id);
  // A home child keeps its id, its bucket, when it was alone in its chain, and else takes a guest's;
  // a guest's id is never its bucket.
  if (state == SCR_SLOT_HOME || state == SCR_SLOT_GUEST)
    Scr_FreeChildVariable<true>(inst, parent, freedId, state == SCR_SLOT_HOME && freedId == id);
  else Scr_FreeChildVariable(inst, parent, freedId);
}

void Scr_FreeObjectSlot(scr_instance_t inst, unsigned int id) { Scr_FreeObjectSlotInline(Scr_Vars(inst), id); }

inline scr_vector_block_t *VectorBlock(scr_instance_t inst, uint32_t vec) {
  if (vec & SCR_VECTOR_CONST_BIT) return &Scr_Inst(inst).constVectors[vec & ~SCR_VECTOR_CONST_BIT];
  return reinterpret_cast<scr_vector_block_t *>(&g_scrMemTree[inst].nodes[vec]);
}

// The token's registration leaves the notify list of the object it listens to.
void UnlinkEndonToken(scr_instance_t inst, unsigned int token, unsigned int object) {
  scr_variable_t *vars = Scr_Vars(inst);
  scr_variable_t &t = vars[ObjSlot(token)];
  unsigned int event = Scr_StatusName(t.status);
  t.status = (t.status & SCR_STATUS_STATE_MASK) | SCR_TYPE_THREAD;
  if (event) Scr_RemoveRefToString((scr_string_t)event, inst);
  unsigned int listIndex = Scr_FindVariable(inst, object, SCR_NAME_NOTIFY_LIST);
  if (!listIndex) return;
  unsigned int list = vars[listIndex].value;
  unsigned int entryIndex = Scr_FindVariable(inst, list, event);
  if (!entryIndex) return;
  unsigned int entry = vars[entryIndex].value;
  Scr_SafeRemoveVariable(inst, SCR_OBJECT_KEY_BASE + token, entry);
  if (!Scr_GetArraySize(inst, entry)) Scr_RemoveVariable(inst, event, list);
  if (!Scr_GetArraySize(inst, list)) Scr_RemoveVariable(inst, SCR_NAME_NOTIFY_LIST, object);
}

}  // namespace

bool g_scrFastPaths = true;
unsigned int g_scrObjectIdStride = kObjectIdStride;
unsigned int g_scrObjectKeySpread = SCR_OBJECT_KEY_SPREAD;

const char *Scr_TypeName(unsigned int type) { return type < SCR_TYPE_COUNT ? kTypeNames[type] : "unknown"; }

void Scr_InitVariables(scr_instance_t inst) {
  scr_instance_state_t &s = Scr_Inst(inst);
  memset(s.variables, 0, sizeof(s.variables));
  memset(s.entityFieldNamed, 0, sizeof(s.entityFieldNamed));
  s.pendingFrees.clear();
  s.pendingFrees.reserve(SCR_OBJECT_END + 1);
  s.pendingCopies.clear();
  s.pendingCopies.reserve(2 * (SCR_OBJECT_END + 1));
  s.freeDepth = 0;
  Scr_ForgetChildFinds(s);
  Scr_InitVariableFreeList(inst, SCR_OBJECT_BASE, SCR_OBJECT_END);
  Scr_InitVariableFreeList(inst, SCR_CHILD_BASE, SCR_CHILD_END);
  s.constVectors.clear();
  Scr_ClearCanonicalNames(inst);
  Scr_InitInstanceState(inst);
}

void Scr_InitVariableFreeList(scr_instance_t inst, unsigned int first, unsigned int end) {
  scr_instance_state_t &s = Scr_Inst(inst);
  scr_variable_t *vars = s.variables;
  InitFreeList(vars, first, end, first == SCR_OBJECT_BASE ? g_scrObjectIdStride : 1);
  Scr_ForgetChildFinds(s);
  if (first == SCR_CHILD_BASE) {
    s.childFree = end - first - 1;
    s.standaloneUsed = 0;
    for (unsigned int id = SCR_STANDALONE_FIRST; id <= SCR_STANDALONE_LAST; id++) {
      vars[ChildSlot(id)] = scr_variable_t{ChildSlot(id), 0, 0, 0, 0, id, 0};
    }
  } else if (first == SCR_OBJECT_BASE) {
    static const char kTags[CLASS_NUM_COUNT] = {'e', 'h', 'p', 'v'};
    for (int c = 0; c < CLASS_NUM_COUNT; c++) s.classes[c] = scr_class_t{0, 0, kTags[c], Scr_GetClassName(c), {}};
  }
}

unsigned int Scr_GetVarIdFromIndex(scr_instance_t inst, unsigned int parentId, unsigned int index) noexcept {
  return VarIdFromIndex(Scr_Vars(inst), parentId, index);
}

unsigned int Scr_FindChildVariable(scr_instance_t inst, unsigned int name, unsigned int bucket) {
  return Scr_FindChildCachedInline(Scr_Inst(inst), name, bucket);
}

unsigned int Scr_FindVariableId(scr_instance_t inst, unsigned int parentId, unsigned int name) {
  return Scr_FindChildVariable(inst, name, Bucket(parentId, name));
}

unsigned int Scr_FindVariable(scr_instance_t inst, unsigned int parentId, unsigned int name) {
  unsigned int id = Scr_FindVariableId(inst, parentId, name);
  return id ? Contents(Scr_Vars(inst), id) : 0;
}

unsigned int Scr_FindArrayIndex(scr_instance_t inst, unsigned int parentId, int index) {
  return Scr_FindVariable(inst, parentId, Scr_IntegerKeyName(index));
}

namespace {
// A new child linked after the parent's last child.
SCR_INLINE unsigned int NewChildLast(scr_instance_t inst, unsigned int parentId, unsigned int name,
                                     unsigned int bucket) {
  unsigned int id = Scr_InsertChildVariable(inst, parentId, name, bucket);
  scr_variable_t *vars = Scr_Vars(inst);
  unsigned int cont = Contents(vars, id);
  scr_variable_t &p = vars[ObjSlot(parentId)];
  unsigned int last = p.prevSibling;
  if (last) {
    // The same id either way; the inline lookup tries the places it is found in as a rule first.
    const unsigned int lastId =
        g_scrFastPaths ? Scr_LastChildIdInline(inst, vars, parentId, last) : VarIdFromIndex(vars, parentId, last);
    vars[ChildSlot(lastId)].nextSibling = id;
    vars[cont].prevSibling = lastId;
  } else {
    p.nextSibling = cont;
  }
  p.prevSibling = cont;
  return id;
}
}  // namespace

unsigned int Scr_NewChildVariable(scr_instance_t inst, unsigned int parentId, unsigned int name, unsigned int bucket) {
  return NewChildLast(inst, parentId, name, bucket);
}

unsigned int Scr_NewChildVariableFirst(scr_instance_t inst, unsigned int parentId, unsigned int name,
                                       unsigned int bucket) {
  unsigned int id = Scr_InsertChildVariable(inst, parentId, name, bucket);
  scr_variable_t *vars = Scr_Vars(inst);
  unsigned int cont = Contents(vars, id);
  scr_variable_t &p = vars[ObjSlot(parentId)];
  unsigned int first = p.nextSibling;
  if (first) {
    vars[ChildSlot(id)].nextSibling = Scr_GetVarIdFromIndex(inst, parentId, first);
    vars[first].prevSibling = id;
  } else {
    p.prevSibling = cont;
  }
  p.nextSibling = cont;
  return id;
}

unsigned int Scr_GetVariableId(scr_instance_t inst, unsigned int parentId, unsigned int name) {
  unsigned int bucket = Bucket(parentId, name);
  unsigned int id = Scr_FindChildVariable(inst, name, bucket);
  return id ? id : Scr_NewChildVariable(inst, parentId, name, bucket);
}

unsigned int Scr_GetVariable(scr_instance_t inst, unsigned int parentId, unsigned int name) {
  return Contents(Scr_Vars(inst), Scr_GetVariableId(inst, parentId, name));
}

unsigned int Scr_NewVariable(scr_instance_t inst, unsigned int parentId, unsigned int name) {
  const unsigned int id = NewChildLast(inst, parentId, name, Bucket(parentId, name));
  return Contents(Scr_Vars(inst), id);
}

unsigned int Scr_GetArrayIndexId(scr_instance_t inst, int index, unsigned int parentId) {
  return Scr_GetVariableId(inst, parentId, Scr_IntegerKeyName(index));
}

unsigned int Scr_GetObjectKeyVariable(scr_instance_t inst, unsigned int keyObject, unsigned int parentId) {
  return Scr_GetVariable(inst, parentId, SCR_OBJECT_KEY_BASE + keyObject);
}

unsigned int Scr_NewObjectKeyVariable(scr_instance_t inst, unsigned int keyObject, unsigned int parentId) {
  return Scr_NewVariable(inst, parentId, SCR_OBJECT_KEY_BASE + keyObject);
}

void Scr_RemoveVariable(scr_instance_t inst, unsigned int name, unsigned int parentId) {
  unsigned int id = Scr_FindVariableId(inst, parentId, name);
  if (!id) {
    Com_PrintError(CON_CHANNEL_PARSERSCRIPT, "removing a script variable that does not exist (name %u)\n", name);
    return;
  }
  RemoveChild(inst, parentId, id);
}

void Scr_SafeRemoveVariable(scr_instance_t inst, unsigned int name, unsigned int parentId) {
  unsigned int id = Scr_FindVariableId(inst, parentId, name);
  if (id) RemoveChild(inst, parentId, id);
}

void Scr_RemoveChildById(scr_instance_t inst, unsigned int id, unsigned int parentId) {
  RemoveChild(inst, parentId, id);
}

void Scr_RemoveLastChild(scr_instance_t inst, unsigned int parentId) {
  const scr_variable_t *vars = Scr_Vars(inst);
  const unsigned int last = vars[ObjSlot(parentId)].prevSibling;
  if (!last) return;
  // The same id either way; the inline lookup tries the places it is found in as a rule first.
  RemoveChild(
      inst, parentId,
      g_scrFastPaths ? Scr_LastChildIdInline(inst, vars, parentId, last) : VarIdFromIndex(vars, parentId, last));
}

namespace {
// An int at home or a guest under a name that counts no reference: the usual children of an array
// of numbers, told apart from the rest by one masked compare of the status (an array's name test too).
constexpr uint32_t kPlainIntHomeBits = (SCR_SLOT_HOME << SCR_STATUS_STATE_SHIFT) | SCR_TYPE_INT;
constexpr uint32_t kPlainIntGuestBits = (SCR_SLOT_GUEST << SCR_STATUS_STATE_SHIFT) | SCR_TYPE_INT;
constexpr uint32_t kLowestUncountedNameStatus = SCR_NAME_NOTIFY_LIST << SCR_STATUS_NAME_SHIFT;
// The last children of an object freed in one pass, last first, while none holds a counted value
// or a counted key (numbers, undefined, code positions under int keys or field names of a frame);
// the first that does and those before it are left to the general removal. The store ends exactly
// as after the general removal's two passes over all: what these free releases nothing and their
// unlinking changes no other child's id (those after them are already out of their chains by the
// time the general removal's first pass would reach the rest). A home child alone in its chain, and
// a guest (its predecessor, found from its home bucket, linked past it: no id changes), are freed
// inline; a home child with guests is unlinked as that first pass would.
// array: the parent is an array, whose run frees only elements under int keys and the like (names
// from the notify list's up), whose ids all go to the free list's front.
template <bool array>
SCR_INLINE void FreeUncountedLastChildrenOf(scr_instance_state_t &s, scr_instance_t inst, scr_variable_t &p,
                                            unsigned int parentId) {
  scr_variable_t *vars = s.variables;
  const unsigned int headContents = Contents(vars, 0);  // the child free list's head
  for (;;) {
    // A run of children alone in their chains (their successor is themselves, the one id whose
    // contents are here) or guests, each freed as Scr_FreeLastChildSlotInline does, with the
    // parent's last child, the free list's first id and the counts kept here until the run ends
    // (nothing in it reads them).
    unsigned int c = p.prevSibling, first = vars[headContents].value, freed = 0;
    // The id whose contents are c (the parent's last child's, looked up once; then the one its
    // successor's sibling link names) and that id's slot: an id names one contents slot, so an id
    // is c's exactly when it is this one, with no read of its slot. 0 when the run frees nothing.
    unsigned int cId = 0;
    scr_variable_t *cIdSlot = nullptr;
    if (c && !Scr_IsCountedType(Scr_StatusType(vars[c].status))) {
      cId = Scr_LastChildIdInline(inst, vars, parentId, c);
      cIdSlot = &vars[ChildSlot(cId)];
    }
    // The slot of the free list's first id, whose previous link each freed id becomes.
    scr_variable_t *firstSlot = &vars[ChildSlot(first)];
    // c's, carried along the run.
    scr_variable_t *cSlot = &vars[c];
    // The ids' slots from a base of their own, so that an id's slot takes no addition of its base.
    scr_variable_t *const idSlots = &vars[ChildSlot(0)];
    // Each child freed by one step (false: the run ends before this child), three a turn: the ids
    // and slots one child hands the next (the free list's first, its own, its predecessor's) then
    // rotate through three registers instead of being copied.
    const auto step = [&]() __attribute__((always_inline)) {
      scr_variable_t &cv = *cSlot;
      const uint32_t status = cv.status;
      const unsigned int next = cv.hashNext;
      const uint32_t stateType = status & (SCR_STATUS_STATE_MASK | SCR_STATUS_TYPE_MASK);
      bool guest = false, last = false;
      if (stateType != kPlainIntHomeBits || (array && status < kLowestUncountedNameStatus) || next != cId) {
        if (stateType == kPlainIntGuestBits && (!array || status >= kLowestUncountedNameStatus)) {
          guest = true;
        } else {
          if (Scr_IsCountedType(Scr_StatusType(status)) || (array && Scr_StatusName(status) < SCR_NAME_NOTIFY_LIST))
            return false;
          guest = (status & SCR_STATUS_STATE_MASK) != (SCR_SLOT_HOME << SCR_STATUS_STATE_SHIFT) || next != cId;
          if (guest && Scr_StatusState(status) != SCR_SLOT_GUEST) return false;
        }
      }
      if (guest) {
        // A guest in a chain of two (an element that joined a neighbouring element's chain, the
        // usual case) is its successor's successor: its predecessor is found without its home
        // bucket's computation. Else the walk from the home bucket finds it.
        const unsigned int succ = Contents(vars, next);
        if (vars[succ].hashNext == cId) {
          vars[succ].hashNext = next;
        } else {
          unsigned int pred = Bucket(parentId, Scr_StatusName(status));
          for (unsigned int id; (id = vars[Contents(vars, pred)].hashNext) != cId;) pred = id;
          vars[Contents(vars, pred)].hashNext = next;
        }
        cv.hashNext = cId;  // only a guest's is written: a home child alone names itself already
        if constexpr (!array) last = Scr_StatusName(status) < SCR_NAME_NOTIFY_LIST;
      }
      // The link to its predecessor names the next child's id. That id's next link, 0 once its
      // last child is gone, is written when the run ends: until then it stays a live link or
      // becomes the free list's previous link of the id freed after it.
      const unsigned int prev = cv.prevSibling;
      scr_variable_t *prevSlot = nullptr;
      if (prev) {
        prevSlot = &idSlots[prev];
        cSlot = &Scr_ContentsOf(vars, *prevSlot, ChildSlot(prev), prevSlot->storage);
      } else {
        p.nextSibling = 0;
        cSlot = vars;
      }
      cv.status = 0;
      cv.prevSibling = 0;
      cv.objectInfo = 0;
      if (array || !last) {
        cv.value = first;  // pushed on the free list
        firstSlot->nextSibling = cId;
        firstSlot = cIdSlot;
        first = cId;
      } else {
        // Last on the free list (into an empty one, it is the first id too).
        if (!first) {
          first = cId;
          firstSlot = cIdSlot;
        }
        Scr_ChildFreeListPushLast(vars, cId, (unsigned int)(&cv - vars));
      }
      freed++;
      cId = prev;
      cIdSlot = prevSlot;
      return true;
    };
    while (cId && step() && cId && step() && cId && step()) {}
    // c is the child the run stopped at: its id's contents, or none once the first child is freed.
    if (cId) c = cIdSlot->storage;
    else if (freed) c = 0;
    // The free list's first id has no previous link, and the last child left no next one.
    if (freed) firstSlot->nextSibling = 0;
    if (cId) cIdSlot->nextSibling = 0;
    vars[headContents].value = first;
    p.prevSibling = c;
    if (array) p.objectInfo -= freed;
    s.childFree += freed;
    if (freed) Scr_ForgetChildFinds(s);
    if (!c) return;
    scr_variable_t &cv = vars[c];
    if (Scr_IsCountedType(Scr_StatusType(cv.status)) || (array && Scr_StatusName(cv.status) < SCR_NAME_NOTIFY_LIST))
      return;
    // a home child with guests (its id changes): unlinked as the general first pass would
    Scr_FreeLastChildSlotInline(s, p, cv, Scr_UnlinkChildVariable(inst, parentId, VarIdFromIndex(vars, parentId, c)),
                                parentId);
  }
}

SCR_INLINE void FreeUncountedLastChildren(scr_instance_t inst, unsigned int parentId) {
  scr_instance_state_t &s = Scr_Inst(inst);
  scr_variable_t &p = s.variables[ObjSlot(parentId)];
  if (Scr_StatusType(p.status) == SCR_TYPE_ARRAY) {
    FreeUncountedLastChildrenOf<true>(s, inst, p, parentId);
  } else {
    FreeUncountedLastChildrenOf<false>(s, inst, p, parentId);
  }
}

SCR_INLINE void RemoveAllChildren(scr_instance_t inst, unsigned int parentId) {
  if (g_scrFastPaths) FreeUncountedLastChildren(inst, parentId);
  scr_instance_state_t &s = Scr_Inst(inst);
  scr_variable_t *vars = s.variables;
  scr_variable_t &p = vars[ObjSlot(parentId)];
  const bool array = Scr_StatusType(p.status) == SCR_TYPE_ARRAY;
  for (unsigned int c = p.prevSibling; c;) {
    scr_variable_t &cv = vars[c];
    const unsigned int name = Scr_StatusName(cv.status);
    // A home child alone in its chain (the usual case) only changes state.
    // Its successor is its bucket, its own id, exactly when that id names this child's contents.
    if (Scr_StatusState(cv.status) == SCR_SLOT_HOME && Contents(vars, cv.hashNext) == c) {
      SetState(cv, SCR_SLOT_EXTERNAL);
      if (array) {
        p.objectInfo--;
        RemoveKeyRef(inst, name);
      }
    } else {
      Scr_UnlinkChildVariable(inst, parentId, VarIdFromIndex(vars, parentId, c));
    }
    const unsigned int prev = cv.prevSibling;
    c = prev ? Contents(vars, prev) : 0;
  }
  // Freed last first: each is the parent's last child when its turn comes, unless releasing a
  // value changed the parent (then the general free runs).
  for (unsigned int c; (c = p.prevSibling) != 0;) {
    scr_variable_t &cv = vars[c];
    const unsigned int id = cv.hashNext;
    if (vars[ChildSlot(id)].storage != c || vars[ChildSlot(id)].nextSibling) {
      Scr_FreeChildVariable(inst, parentId, id);
      continue;
    }
    scr_payload_t payload;
    payload.uintValue = cv.value;
    const unsigned int type = Scr_StatusType(cv.status);
    Scr_FreeLastChildSlotInline(s, p, cv, id, parentId);
    Scr_RemoveRefToValueInline(inst, vars, type, payload);
  }
}
}  // namespace

void Scr_RemoveAllChildren(scr_instance_t inst, unsigned int parentId) { RemoveAllChildren(inst, parentId); }

unsigned int Scr_VariableIndex(scr_instance_t inst, unsigned int id) noexcept { return Contents(Scr_Vars(inst), id); }
unsigned int Scr_VariableName(scr_instance_t inst, unsigned int index) {
  return Scr_StatusName(Scr_Vars(inst)[index].status);
}
unsigned int Scr_VariableType(scr_instance_t inst, unsigned int index) {
  return Scr_StatusType(Scr_Vars(inst)[index].status);
}

unsigned int Scr_FirstChild(unsigned int parentId, scr_instance_t inst) {
  unsigned int first = Scr_Vars(inst)[ObjSlot(parentId)].nextSibling;
  return first ? Scr_GetVarIdFromIndex(inst, parentId, first) : 0;
}

unsigned int Scr_LastChild(unsigned int parentId, scr_instance_t inst) {
  unsigned int last = Scr_Vars(inst)[ObjSlot(parentId)].prevSibling;
  return last ? Scr_GetVarIdFromIndex(inst, parentId, last) : 0;
}

unsigned int Scr_NextSibling(scr_instance_t inst, unsigned int id) { return Scr_Vars(inst)[ChildSlot(id)].nextSibling; }
unsigned int Scr_PrevSibling(scr_instance_t inst, unsigned int id) {
  const scr_variable_t *vars = Scr_Vars(inst);
  return vars[Contents(vars, id)].prevSibling;
}

scr_value_t Scr_GetVariableValue(scr_instance_t inst, unsigned int index) {
  scr_variable_t *vars = Scr_Vars(inst);
  const scr_variable_t &v = vars[index];
  scr_value_t value;
  value.type = Scr_StatusType(v.status);
  value.u.uintValue = v.value;
  Scr_AddRefToValueInline(inst, vars, value.type, value.u);
  return value;
}

void Scr_SetVariableValue(scr_instance_t inst, scr_value_t value, unsigned int index) {
  scr_variable_t *vars = Scr_Vars(inst);
  scr_variable_t &v = vars[index];
  unsigned int oldType = Scr_StatusType(v.status);
  scr_payload_t old;
  old.uintValue = v.value;
  v.status = (v.status & ~SCR_STATUS_TYPE_MASK) | (value.type & SCR_STATUS_TYPE_MASK);
  v.value = value.u.uintValue;
  Scr_RemoveRefToValueInline(inst, vars, oldType, old);
}

scr_value_t Scr_EvalVariable(scr_instance_t inst, unsigned int id) {
  if (!id) {
    scr_instance_state_t &s = Scr_Inst(inst);
    return Scr_GetEntityNativeField(inst, s.pendingFieldObject, s.pendingFieldName);
  }
  return Scr_GetVariableValue(inst, Contents(Scr_Vars(inst), id));
}

unsigned int Scr_GetFieldObject(scr_instance_t inst, unsigned int index) {
  const scr_variable_t &v = Scr_Vars(inst)[index];
  unsigned int type = Scr_StatusType(v.status);
  if (type == SCR_TYPE_OBJECT) {
    unsigned int objectType = Scr_GetObjectTypeById(inst, v.value);
    if (objectType < SCR_TYPE_ARRAY) return v.value;
    type = objectType;
  }
  Scr_ErrorF(inst, false, "%s is not a field object", Scr_TypeName(type));
  return 0;
}

unsigned int Scr_GetFieldVariableId(scr_instance_t inst, unsigned int name, unsigned int objectId) {
  const scr_variable_t &o = Scr_Vars(inst)[ObjSlot(objectId)];
  unsigned int type = Scr_StatusType(o.status);
  // Not a free slot (an object register left naming a freed object, or none): a field made there
  // would overwrite the free list's links.
  if (type < SCR_TYPE_REMOVED_ENTITY && Scr_StatusState(o.status) != SCR_SLOT_FREE)
    return Scr_GetVariableId(inst, objectId, name);
  if (type == SCR_TYPE_ENTITY) {
    unsigned int id = Scr_FindVariableId(inst, objectId, name);
    if (id) return id;
    scr_instance_state_t &s = Scr_Inst(inst);
    s.pendingFieldObject = objectId;
    s.pendingFieldName = name;
    return 0;
  }
  scr_instance_state_t &s = Scr_Inst(inst);
  s.pendingFieldObject = 0;
  s.pendingFieldName = 0;
  Scr_ErrorF(inst, false, "cannot set field of %s", Scr_TypeName(type));
  return 0;
}

scr_value_t Scr_GetObjectFieldValue(scr_instance_t inst, unsigned int objectId, unsigned int name) {
  unsigned int index = Scr_FindVariable(inst, objectId, name);
  if (index) return Scr_GetVariableValue(inst, index);
  if (Scr_GetObjectTypeById(inst, objectId) == SCR_TYPE_ENTITY) return Scr_GetEntityNativeField(inst, objectId, name);
  return scr_value_t{{0}, SCR_TYPE_UNDEFINED};
}

unsigned int Scr_AllocChildVariable(scr_instance_t inst) {
  scr_instance_state_t &s = Scr_Inst(inst);
  scr_variable_t *vars = s.variables;
  if (s.childFree <= s.standaloneUsed) VariablesExhausted(inst);
  for (unsigned int id = SCR_STANDALONE_FIRST; id <= SCR_STANDALONE_LAST; id++) {
    scr_variable_t &v = vars[ChildSlot(id)];
    if (Scr_StatusState(v.status) != SCR_SLOT_FREE) continue;
    s.standaloneUsed++;
    v = scr_variable_t{ChildSlot(id), 0, 0, 0, SCR_SLOT_EXTERNAL << SCR_STATUS_STATE_SHIFT, id, 0};
    return id;
  }
  VariablesExhausted(inst);
}

void Scr_FreeStandaloneVariable(scr_instance_t inst, unsigned int id) {
  scr_instance_state_t &s = Scr_Inst(inst);
  scr_variable_t &v = s.variables[ChildSlot(id)];
  if (Scr_StatusState(v.status) == SCR_SLOT_FREE) return;
  scr_payload_t payload;
  payload.uintValue = v.value;
  unsigned int type = Scr_StatusType(v.status);
  v.status = 0;
  v.value = 0;
  s.standaloneUsed--;
  Scr_RemoveRefToValue(inst, type, payload);
}

unsigned int Scr_AllocObject(scr_instance_t inst) {
  unsigned int id = Scr_AllocObjectInline(inst);
  if (!id) VariablesExhausted(inst);
  return id;
}

unsigned int Scr_AllocStruct(scr_instance_t inst) {
  unsigned int id = Scr_AllocObject(inst);
  Scr_Vars(inst)[ObjSlot(id)].status |= SCR_TYPE_STRUCT;
  return id;
}

unsigned int Scr_AllocArray(scr_instance_t inst) {
  unsigned int id = Scr_AllocObject(inst);
  scr_variable_t &v = Scr_Vars(inst)[ObjSlot(id)];
  v.status = (SCR_SLOT_EXTERNAL << SCR_STATUS_STATE_SHIFT) | SCR_TYPE_ARRAY;
  v.objectInfo = 0;
  return id;
}

unsigned int Scr_AllocEntityObject(unsigned int classnum, scr_instance_t inst, int entnum, int localClient) {
  unsigned int id = Scr_AllocObject(inst);
  scr_variable_t &v = Scr_Vars(inst)[ObjSlot(id)];
  v.status = (SCR_SLOT_EXTERNAL << SCR_STATUS_STATE_SHIFT) | (classnum << SCR_STATUS_NAME_SHIFT) | SCR_TYPE_ENTITY;
  v.objectInfo = ((unsigned int)entnum & 0x3fff) | ((unsigned int)localClient << 14);
  return id;
}

void Scr_AddRefToObject(scr_instance_t inst, unsigned int id) {
  scr_variable_t &v = Scr_Vars(inst)[ObjSlot(id)];
  if ((v.value & 0xffff) == 0xffff) TerminalFailure(inst, "exceeded maximum number of references to a script object");
  v.value++;
}

namespace {
// Frees nested inside each other this deep go on one after another: a chain of objects each
// holding the next (a script's linked list) would otherwise recurse once an object, tens of
// thousands deep, past the native stack. Nesting below it frees in the order it always did.
constexpr int kNestedFreeDepth = 256;

void FreeLastReference(scr_instance_t inst, scr_variable_t &v, unsigned int id) {
  if (v.nextSibling) Scr_ClearObject(inst, id);
  if (Scr_StatusState(v.status) != SCR_SLOT_FREE) Scr_FreeObjectSlot(inst, id);
}
}  // namespace

void Scr_RemoveRefToObject(scr_instance_t inst, unsigned int id) noexcept {
  scr_variable_t *vars = Scr_Vars(inst);
  scr_variable_t &v = vars[ObjSlot(id)];
  if ((v.value & 0xffff) == 0) {
    scr_instance_state_t &s = Scr_Inst(inst);
    // Nothing refers to a pending object: it waits with its count as it is.
    if (s.freeDepth >= kNestedFreeDepth) {
      s.pendingFrees.push_back(id);
      return;
    }
    s.freeDepth++;
    FreeLastReference(inst, v, id);
    if (s.freeDepth == 1) {
      while (!s.pendingFrees.empty()) {
        const unsigned int next = s.pendingFrees.back();
        s.pendingFrees.pop_back();
        FreeLastReference(inst, vars[ObjSlot(next)], next);
      }
    }
    s.freeDepth--;
    return;
  }
  v.value--;
  if ((v.value & 0xffff) == 0 && Scr_StatusType(v.status) == SCR_TYPE_ENTITY && !v.nextSibling) {
    // Only the class's entity array holds it now: it goes, and is made again on demand.
    v.status = (v.status & ~SCR_STATUS_TYPE_MASK) | SCR_TYPE_REMOVED_ENTITY;
    unsigned int classnum = Scr_StatusName(v.status);
    int key = (int)(v.objectInfo & 0x3fff);
    int client = (int)((v.objectInfo >> 14) & 3);
    if (inst == SCRIPTINSTANCE_CLIENT && client) key += (int)SCR_CLIENT_ENTITY_KEY_STRIDE * client;
    unsigned int arrayId = classnum < CLASS_NUM_COUNT ? Scr_Inst(inst).classes[classnum].entityArray : 0;
    if (arrayId) Scr_SafeRemoveVariable(inst, Scr_IntegerKeyName(key), arrayId);
  }
}

unsigned int Scr_ObjectRefCount(scr_instance_t inst, unsigned int id) {
  return Scr_Vars(inst)[ObjSlot(id)].value & 0xffff;
}
unsigned int Scr_ObjectInfo(scr_instance_t inst, unsigned int id) { return Scr_Vars(inst)[ObjSlot(id)].objectInfo; }
unsigned int Scr_ObjectName(scr_instance_t inst, unsigned int id) {
  return Scr_StatusName(Scr_Vars(inst)[ObjSlot(id)].status);
}
bool Scr_IsObjectInUse(scr_instance_t inst, unsigned int id) noexcept {
  return Scr_StatusState(Scr_Vars(inst)[ObjSlot(id)].status) != SCR_SLOT_FREE;
}

void Scr_ClearObject(scr_instance_t inst, unsigned int id) {
  scr_variable_t &v = Scr_Vars(inst)[ObjSlot(id)];
  v.value++;  // keeps it alive while children that point back to it are released
  Scr_RemoveAllChildren(inst, id);
  if ((v.value & 0xffff) == 0) {
    Scr_FreeObjectSlot(inst, id);
  } else {
    v.value--;
  }
}

unsigned int Scr_GetObjectTypeById(scr_instance_t inst, unsigned int id) noexcept {
  return Scr_StatusType(Scr_Vars(inst)[ObjSlot(id)].status);
}

unsigned int Scr_GetArraySize(scr_instance_t inst, unsigned int id) {
  return Scr_Vars(inst)[ObjSlot(id)].objectInfo & 0xffff;
}

unsigned int Scr_GetCallerFrame(scr_instance_t inst, unsigned int id) {
  const scr_variable_t &v = Scr_Vars(inst)[ObjSlot(id)];
  if (Scr_StatusState(v.status) == SCR_SLOT_FREE || Scr_StatusType(v.status) != SCR_TYPE_CHILD_FRAME) return 0;
  return Scr_StatusName(v.status);
}

unsigned int Scr_GetThreadRootFrame(scr_instance_t inst, unsigned int id) {
  const scr_variable_t *vars = Scr_Vars(inst);
  while (Scr_StatusType(vars[ObjSlot(id)].status) == SCR_TYPE_CHILD_FRAME)
    id = Scr_StatusName(vars[ObjSlot(id)].status);
  return id;
}

void Scr_ResetFrameSelf(scr_instance_t inst, unsigned int id) {
  scr_instance_state_t &s = Scr_Inst(inst);
  Scr_RemoveAllChildren(inst, id);
  scr_variable_t &v = s.variables[ObjSlot(id)];
  unsigned int self = v.objectInfo;
  v.objectInfo = s.levelId;
  if (s.levelId) Scr_AddRefToObject(inst, s.levelId);
  if (self) Scr_RemoveRefToObject(inst, self);
}

void Scr_EndFrameObject(scr_instance_t inst, unsigned int id) {
  scr_instance_state_t &s = Scr_Inst(inst);
  scr_variable_t *vars = s.variables;
  if (vars[ObjSlot(id)].nextSibling) RemoveAllChildren(inst, id);
  unsigned int self = vars[ObjSlot(id)].objectInfo;
  vars[ObjSlot(id)].objectInfo = 0;
  if (self) Scr_RemoveRefToObjectInline(inst, vars, self);
  // An empty owner list (no endon anywhere) needs no lookup: most frames end that way.
  if (s.ownerArrayId && vars[ObjSlot(s.ownerArrayId)].nextSibling) Scr_EndFrameEndons(inst, id);
  scr_variable_t &f = vars[ObjSlot(id)];
  f.status = (f.status & SCR_STATUS_STATE_MASK) | SCR_TYPE_REMOVED_THREAD;
}

void Scr_EndFrameEndons(scr_instance_t inst, unsigned int id) {
  scr_instance_state_t &s = Scr_Inst(inst);
  scr_variable_t *vars = s.variables;
  // Looked up inline: every frame's end does while any endon is registered, and finds none as a rule.
  const unsigned int name = SCR_OBJECT_KEY_BASE + id;
  unsigned int entryIndex;
  if (!Scr_FindChildSlotCachedInline(s, name, Scr_ObjectKeyBucket(s.ownerArrayId, name), &entryIndex)) return;
  const unsigned int entry = vars[entryIndex].value;
  for (unsigned int c; (c = vars[ObjSlot(entry)].prevSibling) != 0;) {
    unsigned int token = Scr_StatusName(vars[c].status) - SCR_OBJECT_KEY_BASE;
    unsigned int object = vars[c].value;
    UnlinkEndonToken(inst, token, object);
    scr_variable_t &t = vars[ObjSlot(token)];
    unsigned int frame = t.objectInfo;
    t.objectInfo = 0;
    t.status = (t.status & SCR_STATUS_STATE_MASK) | SCR_TYPE_REMOVED_THREAD;
    if (frame) Scr_RemoveRefToObject(inst, frame);
    Scr_RemoveChildById(inst, Scr_GetVarIdFromIndex(inst, entry, c), entry);
  }
  Scr_RemoveVariable(inst, SCR_OBJECT_KEY_BASE + id, s.ownerArrayId);
}

void Scr_FreeStructsAndRemovedEntities(scr_instance_t inst) {
  scr_variable_t *vars = Scr_Vars(inst);
  for (unsigned int id = 1; id <= SCR_OBJECT_ID_MAX; id++) {
    uint32_t status = vars[ObjSlot(id)].status;
    if (Scr_StatusState(status) == SCR_SLOT_FREE) continue;
    unsigned int type = Scr_StatusType(status);
    if (type != SCR_TYPE_STRUCT && type != SCR_TYPE_REMOVED_ENTITY) continue;
    Scr_AddRefToObject(inst, id);
    Scr_RemoveAllChildren(inst, id);
    Scr_RemoveRefToObject(inst, id);
  }
}

void Scr_AddRefToValue(scr_instance_t inst, unsigned int type, scr_payload_t u) {
  switch (type) {
    case SCR_TYPE_OBJECT:
      Scr_AddRefToObject(inst, u.pointerValue);
      break;
    case SCR_TYPE_STRING:
    case SCR_TYPE_ISTRING:
      Scr_AddRefToString((scr_string_t)u.stringValue, inst);
      break;
    case SCR_TYPE_VECTOR:
      Scr_AddRefToVector(inst, u.vectorValue);
      break;
    default:
      break;
  }
}

void Scr_RemoveRefToValue(scr_instance_t inst, unsigned int type, scr_payload_t u) noexcept {
  switch (type) {
    case SCR_TYPE_OBJECT:
      Scr_RemoveRefToObject(inst, u.pointerValue);
      break;
    case SCR_TYPE_STRING:
    case SCR_TYPE_ISTRING:
      Scr_RemoveRefToString((scr_string_t)u.stringValue, inst);
      break;
    case SCR_TYPE_VECTOR:
      Scr_RemoveRefToVector(inst, u.vectorValue);
      break;
    default:
      break;
  }
}

void Scr_ReleaseValue(scr_instance_t inst, scr_value_t *value) {
  Scr_RemoveRefToValue(inst, value->type, value->u);
  value->type = SCR_TYPE_UNDEFINED;
  value->u.uintValue = 0;
}

uint32_t Scr_AllocVector(scr_instance_t inst) {
  uint32_t vec = MT_AllocIndexInline(inst, (int)sizeof(scr_vector_block_t));
  VectorBlock(inst, vec)->header = 0;
  return vec;
}

uint32_t Scr_AllocVectorFrom(scr_instance_t inst, const float *v) {
  uint32_t vec = Scr_AllocVector(inst);
  float *f = Scr_VectorFloats(inst, vec);
  f[0] = v[0];
  f[1] = v[1];
  f[2] = v[2];
  return vec;
}

uint32_t Scr_AllocConstVector(scr_instance_t inst, const float *v) {
  auto &table = Scr_Inst(inst).constVectors;
  table.push_back(scr_vector_block_t{0x01000000u, {v[0], v[1], v[2]}});
  return SCR_VECTOR_CONST_BIT | (uint32_t)(table.size() - 1);
}

void Scr_FreeConstVectors(scr_instance_t inst) { Scr_Inst(inst).constVectors.clear(); }

float *Scr_VectorFloats(scr_instance_t inst, uint32_t vec) { return VectorBlock(inst, vec)->v; }

void Scr_AddRefToVector(scr_instance_t inst, uint32_t vec) {
  scr_vector_block_t *b = VectorBlock(inst, vec);
  if (b->header >> 24) return;
  if ((b->header & 0xffff) == 0xffff) TerminalFailure(inst, "exceeded maximum number of references to a script vector");
  b->header++;
}

void Scr_RemoveRefToVector(scr_instance_t inst, uint32_t vec) {
  scr_vector_block_t *b = VectorBlock(inst, vec);
  if (b->header >> 24) return;
  if (b->header & 0xffff) {
    b->header--;
  } else {
    MT_FreeIndexInline(inst, vec, (int)sizeof(scr_vector_block_t));
  }
}

unsigned int Scr_VectorRefCount(scr_instance_t inst, uint32_t vec) { return VectorBlock(inst, vec)->header & 0xffff; }
