#pragma once
// Waiting threads: script time, the time list, saved stacks, notifications and the usage report.
// The first half is what the game calls; the second what the interpreter and the entry points use.
#include "script/scr_local.h"

// ---------------------------------------------------------------- the game's side
// Script time of the instance: a 24-bit tick counter.
constexpr uint32_t SCR_TIME_MASK = 0xffffff;
uint32_t Scr_GetScriptTime(scr_instance_t inst);
void Scr_SetScriptTime(scr_instance_t inst, uint32_t time);
// Milliseconds spent resuming due threads (the instance's script profile counter).
int Scr_GetThreadProfileMs(scr_instance_t inst);

void Scr_RunDueThreads(scr_instance_t inst);
void Scr_RunDueThreadsProfiled(scr_instance_t inst);
void Scr_RunFrameThreads(scr_instance_t inst);
bool Scr_IsSystemActive();

// Delivers an event; the arguments lie below top down to a call marker, first argument on top.
void Scr_NotifyObject(scr_instance_t inst, unsigned int id, scr_string_t event, scr_value_t *top);
// The caller has pushed argCount arguments with the result pushers.
void Scr_NotifyEntityNum(scr_instance_t inst, int entnum, int classnum, scr_string_t event, int argCount);
void Scr_CancelNotifyList(scr_instance_t inst, unsigned int id);
void Scr_TerminateFrame(scr_instance_t inst, unsigned int frameId);

float Scr_GetObjectUsage(scr_instance_t inst, unsigned int id);
float Scr_GetEndonUsage(unsigned int id, scr_instance_t inst);

// ---------------------------------------------------------------- inside the runtime
// The variable slot of an object id.
inline uint32_t Scr_ObjectSlot(uint32_t id) { return SCR_OBJECT_BASE + id; }
// A frame object's type and name change; its slot state stays.
inline void Scr_SetFrameType(scr_variable_t &v, uint32_t type, uint32_t name) {
  v.status = (v.status & SCR_STATUS_STATE_MASK) | (name << SCR_STATUS_NAME_SHIFT) | type;
}
// Scr_FindVariable inline: the contents of the child `name` of parent, or 0 (the time, event and
// owner lists are looked up on every wait, registration and delivery); a home child's contents
// are the slot its lookup read.
SCR_INLINE uint32_t Scr_FindThreadListChild(scr_instance_t inst, uint32_t parent, uint32_t name) {
  unsigned int contents;
  Scr_FindChildSlotCachedInline(Scr_Inst(inst), name, Scr_ChildBucket(parent, name), &contents);
  return contents;
}
// A new array as the child `name` of parent, which has none (an object's notify list, an event's
// or an owner's entry).
uint32_t Scr_NewThreadListArray(scr_instance_t inst, uint32_t parent, uint32_t name);
// The array held by the child `name` of parent, made when missing (found on every registration).
SCR_INLINE uint32_t Scr_ThreadListArray(scr_instance_t inst, uint32_t parent, uint32_t name) {
  const uint32_t index = Scr_FindThreadListChild(inst, parent, name);
  return index ? Scr_Vars(inst)[index].value : Scr_NewThreadListArray(inst, parent, name);
}
// Scr_ThreadListArray under the object `key` (an owner's entry), its bucket taken without testing the
// name's kind.
SCR_INLINE uint32_t Scr_OwnerEntryArray(scr_instance_t inst, uint32_t parent, uint32_t key) {
  const uint32_t name = SCR_OBJECT_KEY_BASE + key;
  unsigned int index;
  Scr_FindChildSlotCachedInline(Scr_Inst(inst), name, Scr_ObjectKeyBucket(parent, name), &index);
  return index ? Scr_Vars(inst)[index].value : Scr_NewThreadListArray(inst, parent, name);
}

// The kinds of thread list, each with the id of the last child the inline insert made in one of
// its lists: the next one made in the same list (the same tick, event or owner as a rule) is linked
// after it without a lookup of its id. Any id is safe to check, as the link checks it.
enum scr_thread_list_kind_t {
  SCR_THREAD_LIST_TIME,
  SCR_THREAD_LIST_EVENT,
  SCR_THREAD_LIST_OWNER,
  SCR_THREAD_LIST_KINDS
};
inline uint32_t g_scrThreadListLast[SCRIPT_INSTANCE_MAX][SCR_THREAD_LIST_KINDS];

// The id of a thread list's first or last child, whose contents are at `slot`: the guess when it
// names that slot (no other id can), else found where it lies.
SCR_INLINE uint32_t Scr_ThreadListChildId(scr_instance_t inst, const scr_variable_t *vars, uint32_t list, uint32_t slot,
                                          uint32_t guess) {
  return vars[SCR_CHILD_BASE + guess].storage == slot ? guess : Scr_LastChildIdInline(inst, vars, list, slot);
}

// Scr_NewObjectKeyVariable for a thread list (an entry of the time, event or owner lists): a new
// child keyed by the object `key`, holding `type` and `value` (a reference it takes over), inline
// where the store's inline insert takes it, which writes them as it makes the child; its contents.
// Every such list is an array (made by Scr_NewThreadListArray or Scr_TimeEntry), so that is not tested.
SCR_INLINE uint32_t Scr_NewThreadKeyChild(scr_instance_t inst, scr_thread_list_kind_t kind, uint32_t list, uint32_t key,
                                          uint32_t type, uint32_t value) {
  const uint32_t name = SCR_OBJECT_KEY_BASE + key;
  unsigned int cont;
  // An object's id is at most SCR_OBJECT_ID_MAX: tested on the id, the insert's tests of the name's
  // kind fold into this one.
  if (g_scrFastPaths && key <= SCR_OBJECT_ID_MAX) {
    scr_instance_state_t &s = Scr_Inst(inst);
    scr_variable_t &p = s.variables[SCR_OBJECT_BASE + list];
    uint32_t &last = g_scrThreadListLast[inst][kind];
    if (const uint32_t id = Scr_TryNewChildOfInline<true>(inst, s, p, true, list, name, Scr_ObjectKeyBucket(list, name),
                                                          &cont, type, value, &last)) {
      last = id;
      return cont;
    }
  }
  cont = Scr_NewObjectKeyVariable(inst, key, list);
  scr_variable_t &v = Scr_Vars(inst)[cont];
  v.status = (v.status & ~SCR_STATUS_TYPE_MASK) | type;  // it held undefined
  v.value = value;
  return cont;
}
// A saved stack filed as the last thread of the tick's entry (every wait and every wake).
SCR_INLINE void Scr_FileTimeThreadLast(scr_instance_t inst, uint32_t entry, uint32_t tick, unsigned int threadId,
                                       uint32_t node) {
  Scr_NewThreadKeyChild(inst, SCR_THREAD_LIST_TIME, entry, threadId, SCR_TYPE_STACK, node);
  Scr_SetFrameType(Scr_Vars(inst)[Scr_ObjectSlot(threadId)], SCR_TYPE_TIME_THREAD, tick);
}
// Scr_RemoveChildById inline for a thread list's child keyed by an object: a home child alone in its
// chain, a guest (its predecessor, found from its home bucket, linked past it), or a home child whose
// next guest takes over its id when neither child is the other's sibling neighbour. The same steps
// and store as the general removal: out of its chain, the key's reference dropped, out of the
// sibling list onto the free list, its value released last. False, with nothing changed, for
// anything else (and with the fast paths off). kKeyedEntry: the caller knows the list is a tick's, an
// event's or an owner's entry, an array whose children are all keyed by objects, and has found the
// fast paths on (the resume pass, a delivery's remembered finds): neither is tested again.
template <bool kKeyedEntry = false>
SCR_INLINE bool Scr_TryRemoveThreadKeyChild(scr_instance_t inst, uint32_t list, uint32_t id) {
  if (!kKeyedEntry && !g_scrFastPaths) return false;
  scr_instance_state_t &s = Scr_Inst(inst);
  scr_variable_t *const vars = s.variables;
  scr_variable_t &p = vars[SCR_OBJECT_BASE + list];
  const uint32_t c = vars[SCR_CHILD_BASE + id].storage;
  scr_variable_t &cv = vars[c];
  const uint32_t status = cv.status, name = Scr_StatusName(status), state = Scr_StatusState(status);
  if (!kKeyedEntry &&
      (Scr_StatusType(p.status) != SCR_TYPE_ARRAY || name < SCR_OBJECT_KEY_BASE || name >= SCR_NAME_NOTIFY_LIST))
    return false;
  const uint32_t m = cv.hashNext;  // a home child's next in its chain (itself when alone)
  bool atBucket = false;           // a home child's id is its bucket: the free list takes it at the front
  if (state == SCR_SLOT_HOME && m != id) {
    // The two exchange ids (the guest becomes the chain's home child): the general exchange when
    // either is the other's neighbour in a sibling list.
    const uint32_t mc = vars[SCR_CHILD_BASE + m].storage;
    const uint32_t na = vars[SCR_CHILD_BASE + id].nextSibling, nb = vars[SCR_CHILD_BASE + m].nextSibling;
    const uint32_t pa = cv.prevSibling, pb = vars[mc].prevSibling;
    if (na == id || na == m || nb == id || nb == m || pa == id || pa == m || pb == id || pb == m) return false;
    Scr_ForgetChildFinds(s);
    vars[SCR_CHILD_BASE + id].storage = mc;
    vars[SCR_CHILD_BASE + m].storage = c;
    vars[SCR_CHILD_BASE + id].nextSibling = nb;
    vars[SCR_CHILD_BASE + m].nextSibling = na;
    auto rename = [id, m](uint32_t x) { return x == id ? m : x == m ? id : x; };
    if (pa) vars[SCR_CHILD_BASE + pa].nextSibling = rename(vars[SCR_CHILD_BASE + pa].nextSibling);
    if (pb && pb != pa) vars[SCR_CHILD_BASE + pb].nextSibling = rename(vars[SCR_CHILD_BASE + pb].nextSibling);
    const uint32_t sa = na ? vars[SCR_CHILD_BASE + na].storage : 0, sb = nb ? vars[SCR_CHILD_BASE + nb].storage : 0;
    if (sa && sa != c && sa != mc) vars[sa].prevSibling = rename(vars[sa].prevSibling);
    if (sb && sb != c && sb != mc && sb != sa) vars[sb].prevSibling = rename(vars[sb].prevSibling);
    vars[mc].status = (vars[mc].status & ~SCR_STATUS_STATE_MASK) | (SCR_SLOT_HOME << SCR_STATUS_STATE_SHIFT);
    id = m;  // the id that now names the removed child's contents
  } else if (state == SCR_SLOT_GUEST) {
    Scr_ForgetChildFinds(s);
    unsigned int pred = Scr_ObjectKeyBucket(list, name);
    while (vars[vars[SCR_CHILD_BASE + pred].storage].hashNext != id)
      pred = vars[vars[SCR_CHILD_BASE + pred].storage].hashNext;
    vars[vars[SCR_CHILD_BASE + pred].storage].hashNext = cv.hashNext;
  } else if (state == SCR_SLOT_HOME) {
    Scr_ForgetChildFinds(s);
    atBucket = true;
  } else {
    return false;
  }
  cv.status = (status & ~SCR_STATUS_STATE_MASK) | (SCR_SLOT_EXTERNAL << SCR_STATUS_STATE_SHIFT);
  cv.hashNext = id;
  p.objectInfo--;
  Scr_RemoveRefToObjectInline(inst, vars, name - SCR_OBJECT_KEY_BASE);
  scr_payload_t payload;
  payload.uintValue = cv.value;
  const uint32_t type = Scr_StatusType(cv.status);
  const uint32_t prev = cv.prevSibling, next = vars[SCR_CHILD_BASE + id].nextSibling;
  if (prev) {
    vars[SCR_CHILD_BASE + prev].nextSibling = next;
  } else {
    p.nextSibling = next ? vars[SCR_CHILD_BASE + next].storage : 0;
  }
  if (next) {
    vars[vars[SCR_CHILD_BASE + next].storage].prevSibling = prev;
  } else {
    p.prevSibling = prev ? vars[SCR_CHILD_BASE + prev].storage : 0;
  }
  Scr_ReturnKnownChildSlotInline(s, cv, id, atBucket);  // every way here forgot the finds first
  Scr_RemoveRefToValueInline(inst, vars, type, payload);
  return true;
}

// The ticks of a float wait from its product with the tick rate: rounded half up (through a long
// double, where the product plus 2^-30 is exact and never a tie for rounding to nearest). The
// caller makes a nonzero wait that rounds to none one tick and checks the limits.
inline int Scr_WaitTicksOfProductExact(float product) {
  return (int)__builtin_llrintl((long double)product + 0x1p-30L);
}
// The same by double arithmetic for a product p in [0.5, 2^23), whose ticks need no limit check:
// p and 0.5 are multiples of 2^-24 and their sum lies below 2^24, so the sum has at most 48
// significant bits and is exact in a double, and truncating it gives floor(p + 0.5). The long
// double's sum p + 2^-30 is exact too (54 bits); p's fraction is a multiple of 2^-24, so that sum's
// fraction lies above one half when p's is at least one half and below it otherwise: its nearest
// integer is floor(p + 0.5) as well. Every other product (below one half, too long, negative, not
// a number) takes the long double.
SCR_INLINE int Scr_WaitTicksOfProduct(float product) {
  if (product >= 0.5f && product < 0x1p23f) return (int)((double)product + 0.5);
  return Scr_WaitTicksOfProductExact(product);
}

// A saved stack: one memory-tree block (header then 5 bytes per value, deepest first).
#pragma pack(push, 1)
struct scr_saved_stack_t {
  uint32_t pos;  // program offset where the innermost frame continues
  uint16_t count;
  uint16_t size;  // bytes of the block, for freeing
  uint32_t localId;
  uint8_t timeByte;
};
#pragma pack(pop)
static_assert(sizeof(scr_saved_stack_t) == 13, "saved-stack header is 13 bytes");
constexpr int SCR_SAVED_VALUE_SIZE = 5;
// A saved position that is the shared removed-frame position rather than a program offset.
constexpr uint32_t SCR_SAVED_POS_REMOVED = 0xffffffffu;

inline scr_saved_stack_t *Scr_SavedStack(scr_instance_t inst, uint32_t node) {
  return reinterpret_cast<scr_saved_stack_t *>(&g_scrMemTree[inst].nodes[node]);
}
uint32_t Scr_SavedPosOf(scr_instance_t inst, const uint8_t *pos);
const uint8_t *Scr_CodeOfSavedPos(scr_instance_t inst, uint32_t offset);
// The saved value i (0 the deepest).
scr_value_t Scr_SavedValue(scr_instance_t inst, uint32_t node, int i);
void Scr_FreeSavedStack(scr_instance_t inst, uint32_t node);

// Interpreter hooks: the registers are in the instance's exec state and local-variable pointer;
// each leaves the thread's root frame current in them, for the thread-level exit.
template <scr_instance_t inst>
void Scr_VmWaitOf(int ticks);
void Scr_VmWaittillFrameEnd(scr_instance_t inst);
// The object and event operands are already popped; their stack references are consumed.
template <scr_instance_t inst>
void Scr_VmWaittillOf(unsigned int object, scr_string_t event);
void Scr_VmEndon(scr_instance_t inst, unsigned int localId, unsigned int object, scr_string_t event);

uint32_t Scr_SaveThreadStack(scr_instance_t inst);
// `now` is the clock (Sys_Milliseconds) the caller read just before, which the loop watch of a
// thread that waited in an earlier tick starts from.
void Scr_RestoreThreadStack(scr_instance_t inst, unsigned int threadId, uint32_t node, int now);
// Scr_ExecuteCode for a known instance: the resume pass, one copy per instance, enters the loop
// once per thread.
template <scr_instance_t inst>
uint32_t Scr_ExecuteCodeOf();
// False when the pass was cut short (a tick that keeps refilling itself): the entry then stays filed.
bool Scr_ResumeTimedThread(scr_instance_t inst, unsigned int entryId);
// Files a saved stack as the last (or first) thread of the tick's entry.
void Scr_AddTimeThread(scr_instance_t inst, uint32_t tick, unsigned int threadId, uint32_t node, bool first);
// The tick's entry in the time list, made when missing; and the filing into an entry already found.
uint32_t Scr_TimeEntry(scr_instance_t inst, uint32_t tick);
void Scr_AddTimeThreadTo(scr_instance_t inst, uint32_t entry, uint32_t tick, unsigned int threadId, uint32_t node,
                         bool first);
void Scr_ResetScriptTime(scr_instance_t inst);

// Map end: every waiting thread and every registration goes.
void Scr_FreeWaitingThreads(scr_instance_t inst);

// The usage report's figures of one waiting thread (its saved stack).
float Scr_GetThreadUsage(scr_instance_t inst, uint32_t node, float *endonUsage);
int Scr_CompareThreadStacks(const void *a, const void *b);

// F<inst>(...) for the instance inst names: the hottest thread steps have one copy per instance,
// where its tree, time and lists lie at fixed addresses.
#define SCR_PER_INSTANCE(F, ...) \
  (inst == SCRIPTINSTANCE_SERVER ? F<SCRIPTINSTANCE_SERVER>(__VA_ARGS__) : F<SCRIPTINSTANCE_CLIENT>(__VA_ARGS__))
