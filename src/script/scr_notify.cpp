// Notifications: waittill and endon registrations in the notify lists of objects and in the owner
// list, their delivery, the termination of the functions an endon names, and the cancelling of
// everything registered on an object that goes away.
#include <algorithm>
#include <cstring>
#include <vector>

#include "script/scr_threads.h"
#include "sys/sys_public.h"
#include "universal/universal_public.h"

uint32_t Scr_NewThreadListArray(scr_instance_t inst, uint32_t parent, uint32_t name) {
  const uint32_t index = Scr_GetVariable(inst, parent, name);
  scr_value_t v{{0}, SCR_TYPE_OBJECT};
  v.u.pointerValue = Scr_AllocArray(inst);
  Scr_SetVariableValue(inst, v, index);
  return v.u.pointerValue;
}

namespace {

// The array held by the child `name` of parent, or 0.
SCR_INLINE uint32_t FindArrayChild(scr_instance_t inst, uint32_t parent, uint32_t name) {
  const uint32_t index = Scr_FindThreadListChild(inst, parent, name);
  return index ? Scr_Vars(inst)[index].value : 0;
}

inline uint32_t ArraySize(const scr_variable_t *vars, uint32_t id) {
  return vars[Scr_ObjectSlot(id)].objectInfo & 0xffff;
}

inline uint32_t CallerOf(const scr_variable_t *vars, uint32_t frame) {
  const uint32_t status = vars[Scr_ObjectSlot(frame)].status;
  return Scr_StatusType(status) == SCR_TYPE_CHILD_FRAME ? Scr_StatusName(status) : 0;
}

void SetSavedValue(scr_instance_t inst, uint32_t node, int i, scr_value_t v) {
  uint8_t *p = reinterpret_cast<uint8_t *>(&g_scrMemTree[inst].nodes[node]) + sizeof(scr_saved_stack_t) +
               SCR_SAVED_VALUE_SIZE * i;
  p[0] = (uint8_t)v.type;
  memcpy(p + 1, &v.u.uintValue, 4);
}

// Scr_SafeRemoveVariable for a thread list's child keyed by an object (a registration in an event's
// or an owner's entry, a thread in a tick's entry, an owner's entry): one lookup, and the inline
// removal where it takes the child.
SCR_INLINE void RemoveKeyChild(scr_instance_t inst, uint32_t list, uint32_t name) {
  if (!g_scrFastPaths) return Scr_SafeRemoveVariable(inst, name, list);
  unsigned int contents;
  const uint32_t id = Scr_FindChildSlotCachedInline(Scr_Inst(inst), name, Scr_ObjectKeyBucket(list, name), &contents);
  if (id && !Scr_TryRemoveThreadKeyChild(inst, list, id)) Scr_RemoveChildById(inst, id, list);
}

// UnlinkRegistration where the caller has found the object's notify list and the event's entry.
void UnlinkFromEntry(scr_instance_t inst, uint32_t reg, uint32_t object, uint32_t event, uint32_t list,
                     uint32_t entry) {
  const scr_variable_t *const vars = Scr_Vars(inst);
  RemoveKeyChild(inst, entry, SCR_OBJECT_KEY_BASE + reg);
  if (!ArraySize(vars, entry)) Scr_SafeRemoveVariable(inst, event, list);
  if (!ArraySize(vars, list)) Scr_SafeRemoveVariable(inst, SCR_NAME_NOTIFY_LIST, object);
}

// The registration's element leaves the event entry of the object it listens to; empty entries
// and lists go with it.
void UnlinkRegistration(scr_instance_t inst, uint32_t reg, uint32_t object) {
  scr_variable_t *const vars = Scr_Vars(inst);
  const uint32_t event = Scr_StatusName(vars[Scr_ObjectSlot(reg)].status);
  Scr_SetFrameType(vars[Scr_ObjectSlot(reg)], SCR_TYPE_THREAD, 0);
  if (event) Scr_RemoveRefToStringInline(inst, (scr_string_t)event);
  const uint32_t list = FindArrayChild(inst, object, SCR_NAME_NOTIFY_LIST);
  if (!list) return;
  const uint32_t entry = FindArrayChild(inst, list, event);
  if (!entry) return;
  UnlinkFromEntry(inst, reg, object, event, list, entry);
}

// RemoveFromOwner where the caller has found the owner's entry.
void RemoveFromOwnerEntry(scr_instance_t inst, uint32_t owner, uint32_t reg, uint32_t entry) {
  scr_instance_state_t &s = Scr_Inst(inst);
  RemoveKeyChild(inst, entry, SCR_OBJECT_KEY_BASE + reg);
  if (!ArraySize(s.variables, entry)) RemoveKeyChild(inst, s.ownerArrayId, SCR_OBJECT_KEY_BASE + owner);
}

// The registration leaves its owner's entry in the owner list; an empty entry goes with it.
void RemoveFromOwner(scr_instance_t inst, uint32_t owner, uint32_t reg) {
  scr_instance_state_t &s = Scr_Inst(inst);
  if (!s.ownerArrayId) return;
  const uint32_t entry = FindArrayChild(inst, s.ownerArrayId, SCR_OBJECT_KEY_BASE + owner);
  if (!entry) return;
  RemoveFromOwnerEntry(inst, owner, reg, entry);
}

// What a delivery has already looked up, while nothing but its own wakes has changed the lists:
// the event's list and entry (found before the first wake; a wake unlinks only its own element, and
// the entry leaves the list only when it empties, which ends the delivery), the last owner entry
// (until a wake empties it) and the current tick's entry in the time list (which stays for the
// tick). An endon among the registrations can end functions and change any of them: from there on
// every lookup is made again.
// The next siblings of the registrations woken last in the event's entry and in the owner entry
// are the guesses of the next first children's ids (any id is safe to check against the slot).
struct delivery_finds_t {
  bool valid;
  uint32_t list, entry;
  uint32_t owner, ownerEntry;  // ownerEntry 0: none remembered
  uint32_t tickEntry;          // 0: none remembered
  uint32_t entryNext, ownerNext;
};

// UnlinkRegistration for an element the delivery found as `child` of the event's entry.
SCR_INLINE void UnlinkDelivered(scr_instance_t inst, uint32_t reg, uint32_t object, scr_string_t notified,
                                const delivery_finds_t &d, uint32_t child) {
  scr_variable_t *const vars = Scr_Vars(inst);
  const uint32_t event = Scr_StatusName(vars[Scr_ObjectSlot(reg)].status);
  if (event != notified) {
    UnlinkRegistration(inst, reg, object);
    return;
  }
  Scr_SetFrameType(vars[Scr_ObjectSlot(reg)], SCR_TYPE_THREAD, 0);
  if (event) Scr_RemoveRefToStringInline(inst, (scr_string_t)event);
  if (!Scr_TryRemoveThreadKeyChild<true>(inst, d.entry, child)) Scr_RemoveChildById(inst, child, d.entry);
  if (!ArraySize(vars, d.entry)) Scr_SafeRemoveVariable(inst, event, d.list);
  if (!ArraySize(vars, d.list)) Scr_SafeRemoveVariable(inst, SCR_NAME_NOTIFY_LIST, object);
}

// RemoveFromOwner through the remembered owner entry.
SCR_INLINE void RemoveDeliveredFromOwner(scr_instance_t inst, uint32_t owner, uint32_t reg, delivery_finds_t &d) {
  scr_instance_state_t &s = Scr_Inst(inst);
  if (!s.ownerArrayId) return;
  if (!d.ownerEntry || d.owner != owner) {
    d.ownerEntry = FindArrayChild(inst, s.ownerArrayId, SCR_OBJECT_KEY_BASE + owner);
    d.owner = owner;
    if (!d.ownerEntry) return;
  }
  // The owner entry lists its registrations in the order they were made, as the event's entry does:
  // the woken one is its first as a rule (names are unique in an entry), else it is looked up.
  scr_variable_t *const vars = s.variables;
  const uint32_t name = SCR_OBJECT_KEY_BASE + reg, first = vars[Scr_ObjectSlot(d.ownerEntry)].nextSibling;
  if (first && Scr_StatusName(vars[first].status) == name) {
    const uint32_t child = Scr_ThreadListChildId(inst, vars, d.ownerEntry, first, d.ownerNext);
    d.ownerNext = vars[SCR_CHILD_BASE + child].nextSibling;
    if (!Scr_TryRemoveThreadKeyChild<true>(inst, d.ownerEntry, child)) Scr_RemoveChildById(inst, child, d.ownerEntry);
  } else {
    Scr_SafeRemoveVariable(inst, name, d.ownerEntry);
  }
  if (!ArraySize(vars, d.ownerEntry)) {
    Scr_SafeRemoveVariable(inst, SCR_OBJECT_KEY_BASE + owner, s.ownerArrayId);
    d.ownerEntry = 0;
  }
}

// An endon token leaves the event's entry and its owner's entry, and is marked removed; gives the
// frame of the function that registered it (0 when that function has ended).
uint32_t RemoveEndonToken(scr_instance_t inst, uint32_t reg, uint32_t object) {
  scr_variable_t *const vars = Scr_Vars(inst);
  scr_variable_t &t = vars[Scr_ObjectSlot(reg)];
  const uint32_t frame = t.objectInfo;
  t.objectInfo = 0;
  UnlinkRegistration(inst, reg, object);
  Scr_SetFrameType(vars[Scr_ObjectSlot(reg)], SCR_TYPE_REMOVED_THREAD, 0);
  RemoveFromOwner(inst, frame, reg);
  return frame;
}

// The object a waiting thread listens to, from its owner's entry, which *ownerEntry gets.
uint32_t WaitedObject(scr_instance_t inst, uint32_t thread, uint32_t *ownerEntry) {
  scr_instance_state_t &s = Scr_Inst(inst);
  const uint32_t self = s.variables[Scr_ObjectSlot(thread)].objectInfo;
  const uint32_t entry = s.ownerArrayId ? FindArrayChild(inst, s.ownerArrayId, SCR_OBJECT_KEY_BASE + self) : 0;
  *ownerEntry = entry;
  return entry ? FindArrayChild(inst, entry, SCR_OBJECT_KEY_BASE + thread) : 0;
}

bool OwnsEndons(scr_instance_t inst, uint32_t frame) {
  const scr_instance_state_t &s = Scr_Inst(inst);
  return s.ownerArrayId && Scr_FindVariable(inst, s.ownerArrayId, SCR_OBJECT_KEY_BASE + frame) != 0;
}

// A frame of a saved stack ends: locals, endon registrations, self; the call's reference goes.
void FreeFrame(scr_instance_t inst, uint32_t frame) {
  Scr_EndFrameObject(inst, frame);
  Scr_RemoveRefToObject(inst, frame);
}

// Walks a saved stack from the top, releasing its values. At each frame's return position,
// atFrame(h, i, pos, frame, next) frees the frame or keeps it, and gives false to stop the walk
// there; `next` is the frame below it. A walk that reaches the bottom frees the stack and the root.
template <typename F>
void WalkSavedStack(scr_instance_t inst, uint32_t root, uint32_t node, F atFrame) {
  scr_saved_stack_t *h = Scr_SavedStack(inst, node);
  const scr_variable_t *const vars = Scr_Vars(inst);
  uint32_t cur = h->localId;
  for (int i = (int)h->count - 1; i >= 0; i--) {
    scr_value_t v = Scr_SavedValue(inst, node, i);
    if (v.type != SCR_TYPE_CODEPOS) {
      Scr_ReleaseValue(inst, &v);
      continue;
    }
    const uint32_t caller = CallerOf(vars, cur);
    const uint32_t next = caller ? caller : root;
    if (!atFrame(h, i, v.u.uintValue, cur, next)) return;
    cur = next;
  }
  Scr_FreeSavedStack(inst, node);
  Scr_EndFrameObject(inst, root);
  Scr_RemoveRefToObject(inst, root);  // the reference the saved stack held
}

// The saved stack of a root that no longer waits anywhere, released from the top. With `park`,
// a called function that still owns endon registrations stops the walk: the rest is parked in
// the root's reserved child until one of those events ends that function.
void DestroyStack(scr_instance_t inst, uint32_t root, uint32_t node, bool park) {
  WalkSavedStack(inst, root, node, [&](scr_saved_stack_t *h, int i, uint32_t, uint32_t cur, uint32_t) {
    if (park && cur != root && OwnsEndons(inst, cur)) {
      Scr_ResetFrameSelf(inst, cur);
      h->count = (uint16_t)(i + 1);
      h->pos = 0;
      h->localId = cur;
      scr_value_t parked{{0}, SCR_TYPE_STACK};
      parked.u.uintValue = node;
      Scr_SetVariableValue(inst, parked, Scr_GetVariable(inst, root, SCR_NAME_SAVED_STACK));
      Scr_SetFrameType(Scr_Vars(inst)[Scr_ObjectSlot(root)], SCR_TYPE_NOTIFY_THREAD, 0);
      return false;
    }
    FreeFrame(inst, cur);
    return true;
  });
}

// Releases saved values from the top until frame f is freed; its caller then resumes in the
// current tick with undefined as f's result. When f is the root the thread ends.
void TrimThreadStack(scr_instance_t inst, uint32_t root, uint32_t node, uint32_t f) {
  WalkSavedStack(inst, root, node, [&](scr_saved_stack_t *h, int i, uint32_t pos, uint32_t cur, uint32_t next) {
    const bool ended = cur == f;
    FreeFrame(inst, cur);
    if (!ended) return true;
    SetSavedValue(inst, node, i, scr_value_t{{0}, SCR_TYPE_UNDEFINED});
    h->count = (uint16_t)(i + 1);
    h->pos = pos;
    h->localId = next;
    Scr_AddTimeThread(inst, Scr_GetScriptTime(inst), root, node, false);
    return false;
  });
}

// waittillmatch: the saved match values against the arguments. 1 all match, 0 not, -1 error.
int MatchArguments(scr_instance_t inst, uint32_t node, int n, const scr_value_t *top, int argc, uint32_t savedPos) {
  const scr_saved_stack_t *h = Scr_SavedStack(inst, node);
  if (n > (int)h->count) return 0;
  for (int i = 0; i < n; i++) {
    if (i >= argc) return 0;
    scr_value_t left = Scr_SavedValue(inst, node, (int)h->count - n + i);
    scr_value_t right = top[-i];
    Scr_AddRefToValue(inst, left.type, left.u);
    Scr_AddRefToValue(inst, right.type, right.u);
    Scr_OpEqual(inst, &left, &right);
    if (Scr_GetPendingError(inst)) {
      Scr_ReleaseValue(inst, &left);
      Scr_ReleaseValue(inst, &right);
      Scr_RuntimeErrorReport(inst, Scr_CodeOfSavedPos(inst, savedPos), n - i, Scr_GetPendingError(inst));
      Scr_ClearPendingError(inst);
      return -1;
    }
    const bool equal = left.type == SCR_TYPE_INT && left.u.intValue;
    Scr_ReleaseValue(inst, &left);
    Scr_ReleaseValue(inst, &right);
    if (!equal) return 0;
  }
  return 1;
}

// The notify arguments appended to a saved stack, deepest first; returns the (maybe new) block.
SCR_INLINE uint32_t AppendArguments(scr_instance_t inst, uint32_t node, const scr_value_t *top, int argc) {
  if (!argc) return node;
  scr_saved_stack_t *h = Scr_SavedStack(inst, node);
  const int count = h->count;
  const int newSize = (int)sizeof(scr_saved_stack_t) + SCR_SAVED_VALUE_SIZE * (count + argc);
  // A block of size class k holds 12 << k bytes; a size past the limit takes the allocation's error.
  if (newSize > MT_MAX_ALLOC || newSize > 12 << MT_SizeClassOf(h->size)) {
    const uint32_t bigger = MT_AllocIndex(inst, newSize);
    memcpy(MT_NodeAddress(inst, bigger), MT_NodeAddress(inst, node),
           sizeof(scr_saved_stack_t) + SCR_SAVED_VALUE_SIZE * count);
    MT_FreeIndex((int)h->size, inst, node);
    node = bigger;
    h = Scr_SavedStack(inst, node);
    h->size = (uint16_t)newSize;
  }
  // Deepest first, each after the values already saved.
  scr_variable_t *const vars = Scr_Vars(inst);
  uint8_t *out = reinterpret_cast<uint8_t *>(h) + sizeof(scr_saved_stack_t) + SCR_SAVED_VALUE_SIZE * count;
  for (const scr_value_t *arg = top - (argc - 1); arg <= top; arg++, out += SCR_SAVED_VALUE_SIZE) {
    Scr_AddRefToValueInline(inst, vars, arg->type, arg->u);
    out[0] = (uint8_t)arg->type;
    memcpy(out + 1, &arg->u.uintValue, 4);
  }
  h->count = (uint16_t)(count + argc);
  return node;
}

void TerminateRunning(scr_instance_t inst, uint32_t f) {
  scr_instance_state_t &s = Scr_Inst(inst);
  int k = -1;
  for (int i = s.frameCount; i >= 1; i--) {
    if (s.frames[i].localId == f) {
      k = i;
      break;
    }
  }
  if (k < 0) return;
  for (int i = k; i <= s.frameCount; i++) {
    if (i > k) {
      const uint32_t id = s.frames[i].localId;
      if (!id || Scr_GetObjectTypeById(inst, id) != SCR_TYPE_CHILD_FRAME) break;  // a nested thread
    }
    s.frames[i].pos = Scr_RemovedFramePos();
  }
}

}  // namespace

// ---------------------------------------------------------------- registration

void Scr_VmEndon(scr_instance_t inst, unsigned int localId, unsigned int object, scr_string_t event) {
  scr_instance_state_t &s = Scr_Inst(inst);
  Scr_AddRefToObject(inst, localId);
  const uint32_t token = Scr_AllocFrameObject(inst, SCR_TYPE_NOTIFY_THREAD, event, localId);
  const uint32_t list = Scr_ThreadListArray(inst, object, SCR_NAME_NOTIFY_LIST);
  const uint32_t entry = Scr_ThreadListArray(inst, list, event);
  Scr_NewThreadKeyChild(inst, SCR_THREAD_LIST_EVENT, entry, token, SCR_TYPE_UNDEFINED, 0);
  const uint32_t owner = Scr_OwnerEntryArray(inst, s.ownerArrayId, localId);
  // The operand's reference to the object moves here.
  Scr_NewThreadKeyChild(inst, SCR_THREAD_LIST_OWNER, owner, token, SCR_TYPE_OBJECT, object);
  Scr_RemoveRefToObjectInline(inst, s.variables, token);  // the two lists hold it now
}

// ---------------------------------------------------------------- delivery

void Scr_TerminateFrame(scr_instance_t inst, unsigned int frameId) {
  scr_instance_state_t &s = Scr_Inst(inst);
  scr_variable_t *const vars = s.variables;
  const uint32_t root = Scr_GetThreadRootFrame(inst, frameId);
  const uint32_t status = vars[Scr_ObjectSlot(root)].status;
  const uint32_t type = Scr_StatusType(status);
  uint32_t node = 0;
  if (type == SCR_TYPE_THREAD) {
    TerminateRunning(inst, frameId);
    return;
  }
  if (type == SCR_TYPE_TIME_THREAD) {
    const uint32_t tick = Scr_StatusName(status);
    const uint32_t entry = s.timeArrayId ? FindArrayChild(inst, s.timeArrayId, tick) : 0;
    const uint32_t name = SCR_OBJECT_KEY_BASE + root;
    unsigned int index = 0;
    const uint32_t id = entry ? Scr_FindChildSlotCachedInline(s, name, Scr_ObjectKeyBucket(entry, name), &index) : 0;
    if (!id) return;
    node = vars[index].value;
    Scr_AddRefToObject(inst, entry);
    if (!Scr_TryRemoveThreadKeyChild(inst, entry, id)) Scr_RemoveChildById(inst, id, entry);
    if (!Scr_GetArraySize(inst, entry) && tick != Scr_GetScriptTime(inst))
      Scr_SafeRemoveVariable(inst, tick, s.timeArrayId);
    Scr_RemoveRefToObject(inst, entry);
  } else if (type == SCR_TYPE_NOTIFY_THREAD) {
    const uint32_t event = Scr_StatusName(status);
    if (!event) {
      const uint32_t index = Scr_FindVariable(inst, root, SCR_NAME_SAVED_STACK);
      if (!index) return;
      node = vars[index].value;
      Scr_RemoveVariable(inst, SCR_NAME_SAVED_STACK, root);
    } else {
      uint32_t ownerEntry;
      const uint32_t object = WaitedObject(inst, root, &ownerEntry);
      const uint32_t list = object ? FindArrayChild(inst, object, SCR_NAME_NOTIFY_LIST) : 0;
      const uint32_t entry = list ? FindArrayChild(inst, list, event) : 0;
      const uint32_t index = entry ? Scr_FindVariable(inst, entry, SCR_OBJECT_KEY_BASE + root) : 0;
      if (!index) return;
      node = vars[index].value;
      Scr_SetFrameType(vars[Scr_ObjectSlot(root)], SCR_TYPE_THREAD, 0);
      Scr_RemoveRefToStringInline(inst, (scr_string_t)event);
      UnlinkFromEntry(inst, root, object, event, list, entry);
      // The owner's entry stays through the unlink, which frees only the emptied event entry and list.
      RemoveFromOwnerEntry(inst, vars[Scr_ObjectSlot(root)].objectInfo, root, ownerEntry);
    }
  } else {
    return;
  }
  TrimThreadStack(inst, root, node, frameId);
}

namespace {
// One copy per instance, where its lists and counts lie at fixed addresses.
template <scr_instance_t inst>
void NotifyObjectOf(unsigned int id, scr_string_t event, scr_value_t *top) {
  scr_instance_state_t &s = Scr_Inst(inst);
  scr_variable_t *const vars = s.variables;
  if (inst == SCRIPTINSTANCE_SERVER) {
    const char *text = Scr_StringIdToText(event, inst);
    if (!strcmp(text, "death") || !strcmp(text, "disconnect")) {
      const scr_string_t either = Scr_FindString("death_or_disconnect", inst);
      if (either) Scr_NotifyObject(inst, id, either, top);
    }
  }
  const uint32_t list = FindArrayChild(inst, id, SCR_NAME_NOTIFY_LIST);
  if (!list) return;
  const uint32_t entry = FindArrayChild(inst, list, event);
  if (!entry) return;
  int argc = 0;
  for (const scr_value_t *v = top; v > s.stack && v->type != SCR_TYPE_PRECODEPOS; v--) argc++;

  // No script runs during a delivery: the script time stays.
  const uint32_t now = Scr_GetScriptTime(inst);
  Scr_AddRefToObject(inst, entry);
  const bool wasInNotify = s.inNotify;
  s.inNotify = true;
  std::vector<uint32_t> skipped;
  delivery_finds_t finds{g_scrFastPaths, list, entry, 0, 0, 0, 0, 0};
  for (;;) {
    // The first element's id from the places it is found in as a rule, else looked up.
    const uint32_t first = vars[Scr_ObjectSlot(entry)].nextSibling;
    uint32_t child = !finds.valid || !first ? Scr_FirstChild(entry, inst)
                                            : Scr_ThreadListChildId(inst, vars, entry, first, finds.entryNext);
    if (!child) break;
    uint32_t index = vars[SCR_CHILD_BASE + child].storage;
    uint32_t reg = Scr_StatusName(vars[index].status) - SCR_OBJECT_KEY_BASE;
    // Past the registrations a match skipped (none as a rule).
    if (!skipped.empty()) {
      while (std::find(skipped.begin(), skipped.end(), reg) != skipped.end()) {
        child = vars[SCR_CHILD_BASE + child].nextSibling;
        if (!child) break;
        index = vars[SCR_CHILD_BASE + child].storage;
        reg = Scr_StatusName(vars[index].status) - SCR_OBJECT_KEY_BASE;
      }
      if (!child) break;
    }

    if (Scr_StatusType(vars[index].status) != SCR_TYPE_STACK) {
      // An endon token: the function that registered it ends.
      finds.valid = false;
      const uint32_t frame = RemoveEndonToken(inst, reg, id);
      if (frame) {
        Scr_TerminateFrame(inst, frame);
        Scr_RemoveRefToObject(inst, frame);
      }
      continue;
    }

    uint32_t node = vars[index].value;
    scr_saved_stack_t *h = Scr_SavedStack(inst, node);
    const uint32_t pos = h->pos;
    if (pos != SCR_SAVED_POS_REMOVED && pos > 0 && pos < s.programSize && s.programBase[pos - 1] == OP_WaittillMatch) {
      const int result = MatchArguments(inst, node, s.programBase[pos], top, argc, pos);
      if (result <= 0) {
        skipped.push_back(reg);
        continue;
      }
      h->pos = pos + 1;
    } else {
      node = AppendArguments(inst, node, top, argc);
    }
    const uint32_t self = vars[Scr_ObjectSlot(reg)].objectInfo;
    // The element's value no longer owns the block: it moves to the time list.
    vars[index].status = (vars[index].status & ~SCR_STATUS_TYPE_MASK) | SCR_TYPE_UNDEFINED;
    vars[index].value = 0;
    // The waiting thread's saved stack holds it through the moves below: the reference the
    // delivery holds besides is taken only where its limit would fail (and with fast paths off).
    const bool held = !finds.valid || Scr_ObjectCountInPlace(vars[Scr_ObjectSlot(reg)]) == 0xffff;
    if (held) Scr_AddRefToObjectInline(inst, vars, reg);
    if (finds.valid) {
      finds.entryNext = vars[SCR_CHILD_BASE + child].nextSibling;
      UnlinkDelivered(inst, reg, id, event, finds, child);
      RemoveDeliveredFromOwner(inst, self, reg, finds);
      if (!finds.tickEntry) finds.tickEntry = Scr_TimeEntry(inst, now);
      Scr_FileTimeThreadLast(inst, finds.tickEntry, now, reg, node);
    } else {
      UnlinkRegistration(inst, reg, id);
      RemoveFromOwner(inst, self, reg);
      Scr_AddTimeThread(inst, now, reg, node, false);
    }
    if (held) Scr_RemoveRefToObjectInline(inst, vars, reg);
  }
  s.inNotify = wasInNotify;
  Scr_RemoveRefToObject(inst, entry);
}
}  // namespace

void Scr_NotifyObject(scr_instance_t inst, unsigned int id, scr_string_t event, scr_value_t *top) {
  SCR_PER_INSTANCE(NotifyObjectOf, id, event, top);
}

void Scr_NotifyEntityNum(scr_instance_t inst, int entnum, int classnum, scr_string_t event, int argCount) {
  scr_instance_state_t &s = Scr_Inst(inst);
  Scr_ReleaseParams(inst);
  if (argCount < 0 || argCount > s.top)
    Sys_Error("Scr_NotifyEntityNum: %d arguments on a stack of %d", argCount, s.top);
  scr_value_t *const marker = &s.stack[s.top - argCount];
  const uint32_t markerType = marker->type;
  marker->type = SCR_TYPE_PRECODEPOS;
  const int results = s.resultCount;
  s.resultCount = 0;
  const uint32_t id = classnum >= 0 && classnum < CLASS_NUM_COUNT ? Scr_FindEntityObjectId(classnum, inst, entnum) : 0;
  if (id) Scr_NotifyObject(inst, id, event, &s.stack[s.top]);
  marker->type = markerType;
  while (&s.stack[s.top] > marker) {
    Scr_ReleaseValue(inst, &s.stack[s.top]);
    s.top--;
  }
  s.resultCount = results - argCount;
}

// ---------------------------------------------------------------- removal

void Scr_CancelNotifyList(scr_instance_t inst, unsigned int id) {
  scr_variable_t *const vars = Scr_Vars(inst);
  for (;;) {
    const uint32_t list = FindArrayChild(inst, id, SCR_NAME_NOTIFY_LIST);
    if (!list) return;
    const uint32_t lastEvent = vars[Scr_ObjectSlot(list)].prevSibling;
    if (!lastEvent) {
      Scr_SafeRemoveVariable(inst, SCR_NAME_NOTIFY_LIST, id);
      return;
    }
    const uint32_t entry = vars[lastEvent].value;
    const uint32_t last = vars[Scr_ObjectSlot(entry)].prevSibling;
    if (!last) {
      Scr_SafeRemoveVariable(inst, Scr_StatusName(vars[lastEvent].status), list);
      continue;
    }
    const uint32_t reg = Scr_StatusName(vars[last].status) - SCR_OBJECT_KEY_BASE;
    if (Scr_StatusType(vars[last].status) == SCR_TYPE_STACK) {
      const uint32_t node = vars[last].value;
      const uint32_t self = vars[Scr_ObjectSlot(reg)].objectInfo;
      vars[last].status = (vars[last].status & ~SCR_STATUS_TYPE_MASK) | SCR_TYPE_UNDEFINED;
      Scr_AddRefToObject(inst, reg);
      UnlinkRegistration(inst, reg, id);
      RemoveFromOwner(inst, self, reg);
      DestroyStack(inst, reg, node, true);
      Scr_RemoveRefToObject(inst, reg);
      continue;
    }
    // An endon token: the function that registered it keeps running.
    const uint32_t frame = RemoveEndonToken(inst, reg, id);
    if (!frame) continue;
    const uint32_t root = Scr_GetThreadRootFrame(inst, frame);
    const uint32_t rootStatus = vars[Scr_ObjectSlot(root)].status;
    if (Scr_StatusType(rootStatus) == SCR_TYPE_NOTIFY_THREAD && Scr_StatusName(rootStatus) == 0) {
      const uint32_t index = Scr_FindVariable(inst, root, SCR_NAME_SAVED_STACK);
      if (index) {
        const uint32_t node = vars[index].value;
        Scr_AddRefToObject(inst, root);
        Scr_RemoveVariable(inst, SCR_NAME_SAVED_STACK, root);
        DestroyStack(inst, root, node, true);
        Scr_RemoveRefToObject(inst, root);
      }
    }
    Scr_RemoveRefToObject(inst, frame);
  }
}

void Scr_FreeWaitingThreads(scr_instance_t inst) {
  scr_instance_state_t &s = Scr_Inst(inst);
  scr_variable_t *const vars = s.variables;
  if (s.timeArrayId) {
    for (uint32_t tick; (tick = vars[Scr_ObjectSlot(s.timeArrayId)].prevSibling) != 0;) {
      const uint32_t entry = vars[tick].value;
      if (Scr_StatusType(vars[tick].status) == SCR_TYPE_OBJECT) {
        Scr_AddRefToObject(inst, entry);
        for (uint32_t last; (last = vars[Scr_ObjectSlot(entry)].prevSibling) != 0;) {
          const uint32_t thread = Scr_StatusName(vars[last].status) - SCR_OBJECT_KEY_BASE;
          const bool stack = Scr_StatusType(vars[last].status) == SCR_TYPE_STACK;
          const uint32_t node = vars[last].value;
          Scr_AddRefToObject(inst, thread);
          Scr_RemoveLastChild(inst, entry);
          if (stack) DestroyStack(inst, thread, node, false);
          Scr_RemoveRefToObject(inst, thread);
        }
        Scr_RemoveRefToObject(inst, entry);
      }
      Scr_RemoveLastChild(inst, s.timeArrayId);
    }
  }
  if (!s.ownerArrayId) return;
  for (uint32_t owner; (owner = vars[Scr_ObjectSlot(s.ownerArrayId)].prevSibling) != 0;) {
    const uint32_t ownerEntry = vars[owner].value;
    const uint32_t last = vars[Scr_ObjectSlot(ownerEntry)].prevSibling;
    if (!last) {
      Scr_RemoveLastChild(inst, s.ownerArrayId);
      continue;
    }
    Scr_CancelNotifyList(inst, vars[last].value);
    // A registration its object does not know of would stop the loop: it goes directly.
    if (vars[Scr_ObjectSlot(s.ownerArrayId)].prevSibling == owner &&
        vars[Scr_ObjectSlot(ownerEntry)].prevSibling == last) {
      Scr_RemoveLastChild(inst, ownerEntry);
    }
  }
}
