// Script time, waits and saved thread stacks: a waiting thread's part of the value stack, its
// frames and its local variables are packed into one memory-tree block and filed in the time list
// under the tick at which it continues.
#include <cstring>

#include "script/scr_threads.h"
#include "sys/sys_public.h"
#include "universal/universal_public.h"

namespace {
// As the interpreter's loop watch: a resume pass running this long is an infinite loop.
constexpr int kFrameEndWatchMs = 2500;

struct scr_time_state_t {
  uint32_t time;
  int profileMs;
};
scr_time_state_t g_time[SCRIPT_INSTANCE_MAX];

// The shared removed-frame position, read on every save and restore (its address never changes).
const uint8_t *const g_removedPos = Scr_RemovedFramePos();

inline uint8_t *Block(scr_instance_t inst, uint32_t node) {
  return reinterpret_cast<uint8_t *>(&g_scrMemTree[inst].nodes[node]);
}

// A child just made holds undefined: its value is set without a release.
inline void SetNewChildValue(scr_variable_t *vars, uint32_t index, uint32_t type, uint32_t value) {
  vars[index].status = (vars[index].status & ~SCR_STATUS_TYPE_MASK) | type;
  vars[index].value = value;
}

// A restored frame's record gets its local object and its locals, pushed in creation order so that
// the newest ends on top.
SCR_INLINE void RestoreFrameLocals(scr_instance_t inst, const scr_variable_t *vars, scr_function_frame_t &f,
                                   uint32_t frameId, uint32_t *&localVars) {
  const scr_instance_state_t &s = Scr_Inst(inst);
  const uint32_t *const localEnd = s.localVarStorage + SCR_VM_LOCAL_VAR_PAD + SCR_VM_LOCAL_VARS - 1;
  uint32_t count = 0;
  f.localId = frameId;
  // The first local's id from the places it is found in as a rule, else looked up.
  const uint32_t first = vars[Scr_ObjectSlot(frameId)].nextSibling;
  uint32_t c = !first           ? 0
               : g_scrFastPaths ? Scr_LastChildIdInline(inst, vars, frameId, first)
                                : Scr_GetVarIdFromIndex(inst, frameId, first);
  for (; c; c = vars[SCR_CHILD_BASE + c].nextSibling) {
    if (localVars >= localEnd) Sys_Error("saved script stack has too many local variables");
    *++localVars = vars[SCR_CHILD_BASE + c].storage;
    count++;
  }
  f.localVarCount = count;
}

}  // namespace

// ---------------------------------------------------------------- script time

uint32_t Scr_GetScriptTime(scr_instance_t inst) { return g_time[inst].time; }
void Scr_SetScriptTime(scr_instance_t inst, uint32_t time) { g_time[inst].time = time & SCR_TIME_MASK; }
int Scr_GetThreadProfileMs(scr_instance_t inst) { return g_time[inst].profileMs; }
void Scr_ClearThreadProfileMs(scr_instance_t inst) { g_time[inst].profileMs = 0; }
void Scr_ResetScriptTime(scr_instance_t inst) { g_time[inst].time = 0; }

// ---------------------------------------------------------------- saved stacks

uint32_t Scr_SavedPosOf(scr_instance_t inst, const uint8_t *pos) {
  if (pos == g_removedPos) return SCR_SAVED_POS_REMOVED;
  return (uint32_t)(pos - Scr_Inst(inst).programBase);
}

const uint8_t *Scr_CodeOfSavedPos(scr_instance_t inst, uint32_t offset) {
  if (offset == SCR_SAVED_POS_REMOVED) return g_removedPos;
  scr_instance_state_t &s = Scr_Inst(inst);
  // A position beyond the program would be a corrupt block; it ends the frame instead.
  if (offset >= s.programSize) return g_removedPos;
  return s.programBase + offset;
}

scr_value_t Scr_SavedValue(scr_instance_t inst, uint32_t node, int i) {
  const uint8_t *p = Block(inst, node) + sizeof(scr_saved_stack_t) + SCR_SAVED_VALUE_SIZE * i;
  scr_value_t v;
  v.type = p[0];
  memcpy(&v.u.uintValue, p + 1, 4);
  return v;
}

void Scr_FreeSavedStack(scr_instance_t inst, uint32_t node) {
  MT_FreeIndexInline(inst, node, (int)Scr_SavedStack(inst, node)->size);
}

namespace {
// Inline in the wait, the most frequent way a thread is suspended.
SCR_INLINE uint32_t SaveThreadStack(scr_instance_t inst) {
  scr_instance_state_t &s = Scr_Inst(inst);
  scr_variable_t *const vars = s.variables;
  scr_exec_state_t &e = s.exec;
  const int n = (int)(e.top - e.startTop);
  // Bad byte code can leave frame markers that no call made (a call marker checked twice); the
  // markers must match the frames, or the walk below would pop records that are not there.
  int markers = 0, depth = 0;
  for (const scr_value_t *v = e.top; v > e.startTop; v--) markers += v->type == SCR_TYPE_CODEPOS;
  for (uint32_t id = e.localId;
       Scr_StatusType(vars[Scr_ObjectSlot(id)].status) == SCR_TYPE_CHILD_FRAME && depth <= SCR_VM_MAX_FRAMES;
       id = Scr_StatusName(vars[Scr_ObjectSlot(id)].status)) {
    depth++;
  }
  if (markers != depth || s.frameCount < depth + 1) {
    s.badByteCode = "frame markers do not match the calls";
    Scr_Error("bad byte code", inst, true);
  }
  const int size = (int)sizeof(scr_saved_stack_t) + SCR_SAVED_VALUE_SIZE * n;
  const uint32_t node = MT_AllocIndexInline(inst, size);
  uint8_t *const block = Block(inst, node);
  scr_saved_stack_t header{Scr_SavedPosOf(inst, e.pos), (uint16_t)n, (uint16_t)size, e.localId,
                           (uint8_t)(g_time[inst].time & 0xff)};
  memcpy(block, &header, sizeof(header));

  uint32_t *localVars = s.localVars - e.localVarCount;
  uint32_t id = e.localId;
  uint8_t *out = block + size;
  for (scr_value_t *v = e.top; v > e.startTop; v--) {
    out -= SCR_SAVED_VALUE_SIZE;
    uint32_t payload = v->u.uintValue;
    if (v->type == SCR_TYPE_CODEPOS) {
      // A frame boundary: the record below continues where the marker says.
      s.frameCount--;
      const scr_function_frame_t &f = s.frames[s.frameCount];
      payload = Scr_SavedPosOf(inst, f.pos);
      localVars -= f.localVarCount;
      const uint32_t status = vars[Scr_ObjectSlot(id)].status;
      if (Scr_StatusType(status) == SCR_TYPE_CHILD_FRAME) id = Scr_StatusName(status);
    }
    out[0] = (uint8_t)v->type;
    memcpy(out + 1, &payload, 4);
    v->type = SCR_TYPE_UNDEFINED;
  }
  s.frameCount--;  // the thread's root record
  Scr_AddRefToObjectInline(inst, vars, id);
  e.localId = id;
  e.localVarCount = 0;
  e.top = e.startTop;
  e.startTop[1].type = SCR_TYPE_UNDEFINED;
  s.localVars = localVars;
  return node;
}
}  // namespace

uint32_t Scr_SaveThreadStack(scr_instance_t inst) { return SaveThreadStack(inst); }

namespace {
// Inline in the resume of every due thread, its one caller in a pass.
SCR_INLINE void RestoreThreadStack(scr_instance_t inst, unsigned int threadId, uint32_t node, int now) {
  scr_instance_state_t &s = Scr_Inst(inst);
  scr_variable_t *const vars = s.variables;
  const uint8_t *const block = Block(inst, node);
  scr_saved_stack_t header;
  memcpy(&header, block, sizeof(header));
  const int n = header.count;
  if (n >= SCR_VM_STACK_SIZE - 1) Sys_Error("saved script stack of %d values does not fit the stack", n);

  const int base = s.frameCount;
  int frame = base + 1;  // the root's record
  const uint8_t *p = block + sizeof(header);
  const auto restoreValue = [&s](int i, const uint8_t *saved) -> scr_value_t & {
    scr_value_t &slot = s.stack[i];
    slot.type = saved[0];
    memcpy(&slot.u.uintValue, saved + 1, 4);
    return slot;
  };
  int i = 1;
  // The root function's values, up to the first call's marker (none when it waits in its own body).
  for (; i <= n && p[0] != SCR_TYPE_CODEPOS; i++, p += SCR_SAVED_VALUE_SIZE) restoreValue(i, p);
  for (; i <= n; i++, p += SCR_SAVED_VALUE_SIZE) {
    const scr_value_t &slot = restoreValue(i, p);
    if (slot.type == SCR_TYPE_CODEPOS) {
      if (frame >= SCR_VM_MAX_FRAMES - 1) Sys_Error("saved script stack has too many frames");
      s.frames[frame].pos = Scr_CodeOfSavedPos(inst, slot.u.uintValue);
      frame++;
    }
  }
  s.frameCount = frame;
  s.exec.pos = Scr_CodeOfSavedPos(inst, header.pos);
  s.exec.top = s.stack + n;
  s.exec.startTop = s.stack;
  s.exec.localId = header.localId;
  Scr_SetFrameType(vars[Scr_ObjectSlot(threadId)], SCR_TYPE_THREAD, 0);

  uint32_t *localVars = s.localVars;
  if (frame == base + 1) {
    // One frame: the root's record and its locals, without the walks up the callers.
    RestoreFrameLocals(inst, vars, s.frames[frame], header.localId, localVars);
  } else {
    uint32_t id = header.localId;
    for (int k = frame; k > base; k--) {
      s.frames[k].localId = id;
      const uint32_t status = vars[Scr_ObjectSlot(id)].status;
      if (Scr_StatusType(status) == SCR_TYPE_CHILD_FRAME) id = Scr_StatusName(status);
    }
    // Locals in creation order, so that the newest ends on top.
    for (int k = base + 1; k <= frame; k++)
      RestoreFrameLocals(inst, vars, s.frames[k], s.frames[k].localId, localVars);
  }
  s.exec.localVarCount = s.frames[frame].localVarCount;
  s.localVars = localVars;

  if (header.timeByte != (uint8_t)(g_time[inst].time & 0xff)) s.lastWaitTime = now;
  MT_FreeIndexInline(inst, node, (int)header.size);
}
}  // namespace

void Scr_RestoreThreadStack(scr_instance_t inst, unsigned int threadId, uint32_t node, int now) {
  RestoreThreadStack(inst, threadId, node, now);
}

// ---------------------------------------------------------------- the time list

namespace {
// The tick's entry in the time list when it has one (every wait looks it up), else 0.
SCR_INLINE uint32_t FoundTimeEntry(scr_instance_t inst, const scr_instance_state_t &s, uint32_t tick) {
  if (!s.timeArrayId) Sys_Error("script thread waits without a time list");
  const uint32_t index = Scr_FindThreadListChild(inst, s.timeArrayId, tick);
  return index ? s.variables[index].value : 0;
}
}  // namespace

uint32_t Scr_TimeEntry(scr_instance_t inst, uint32_t tick) {
  scr_instance_state_t &s = Scr_Inst(inst);
  if (const uint32_t found = FoundTimeEntry(inst, s, tick)) return found;
  const uint32_t index = Scr_GetVariable(inst, s.timeArrayId, tick);
  const uint32_t entry = Scr_AllocArray(inst);
  scr_value_t v{{0}, SCR_TYPE_OBJECT};
  v.u.pointerValue = entry;
  Scr_SetVariableValue(inst, v, index);
  return entry;
}

void Scr_AddTimeThread(scr_instance_t inst, uint32_t tick, unsigned int threadId, uint32_t node, bool first) {
  Scr_AddTimeThreadTo(inst, Scr_TimeEntry(inst, tick), tick, threadId, node, first);
}

void Scr_AddTimeThreadTo(scr_instance_t inst, uint32_t entry, uint32_t tick, unsigned int threadId, uint32_t node,
                         bool first) {
  if (first) {
    scr_instance_state_t &s = Scr_Inst(inst);
    const uint32_t name = SCR_OBJECT_KEY_BASE + threadId;
    SetNewChildValue(
        s.variables,
        Scr_VariableIndex(inst, Scr_NewChildVariableFirst(inst, entry, name, Scr_ChildBucket(entry, name))),
        SCR_TYPE_STACK, node);
    Scr_SetFrameType(s.variables[Scr_ObjectSlot(threadId)], SCR_TYPE_TIME_THREAD, tick);
  } else {
    Scr_FileTimeThreadLast(inst, entry, tick, threadId, node);
  }
}

// The waits and the resume pass have one copy per instance (SCR_PER_INSTANCE).

namespace {
template <scr_instance_t inst>
void VmWaitOf(int ticks) {
  scr_instance_state_t &s = Scr_Inst(inst);
  if (ticks > 0) s.lastWaitTime = Sys_Milliseconds();
  const uint32_t due = (g_time[inst].time + (uint32_t)ticks) & SCR_TIME_MASK;
  const uint32_t node = SaveThreadStack(inst);
  // The tick's entry is there as a rule (other threads wait for the same tick).
  uint32_t entry = g_scrFastPaths ? FoundTimeEntry(inst, s, due) : 0;
  if (!entry) entry = Scr_TimeEntry(inst, due);
  Scr_FileTimeThreadLast(inst, entry, due, s.exec.localId, node);
}
}  // namespace

template <scr_instance_t inst>
void Scr_VmWaitOf(int ticks) {
  VmWaitOf<inst>(ticks);
}
template void Scr_VmWaitOf<SCRIPTINSTANCE_SERVER>(int ticks);
template void Scr_VmWaitOf<SCRIPTINSTANCE_CLIENT>(int ticks);

namespace {
// In the waits' file, so that the stack's save is inline in it as in the timed wait.
template <scr_instance_t inst>
void VmWaittillOf(unsigned int object, scr_string_t event) {
  scr_instance_state_t &s = Scr_Inst(inst);
  const uint32_t node = SaveThreadStack(inst);
  const uint32_t thread = s.exec.localId;
  const uint32_t list = Scr_ThreadListArray(inst, object, SCR_NAME_NOTIFY_LIST);
  const uint32_t entry = Scr_ThreadListArray(inst, list, event);
  Scr_NewThreadKeyChild(inst, SCR_THREAD_LIST_EVENT, entry, thread, SCR_TYPE_STACK, node);
  const uint32_t self = s.variables[Scr_ObjectSlot(thread)].objectInfo;
  const uint32_t owner = Scr_OwnerEntryArray(inst, s.ownerArrayId, self);
  // The operand's reference to the object moves here.
  Scr_NewThreadKeyChild(inst, SCR_THREAD_LIST_OWNER, owner, thread, SCR_TYPE_OBJECT, object);
  // The event operand's reference is the one the waiting thread holds.
  Scr_SetFrameType(s.variables[Scr_ObjectSlot(thread)], SCR_TYPE_NOTIFY_THREAD, event);
}
}  // namespace

template <scr_instance_t inst>
void Scr_VmWaittillOf(unsigned int object, scr_string_t event) {
  VmWaittillOf<inst>(object, event);
}
template void Scr_VmWaittillOf<SCRIPTINSTANCE_SERVER>(unsigned int object, scr_string_t event);
template void Scr_VmWaittillOf<SCRIPTINSTANCE_CLIENT>(unsigned int object, scr_string_t event);

void Scr_VmWaittillFrameEnd(scr_instance_t inst) {
  scr_instance_state_t &s = Scr_Inst(inst);
  const uint32_t node = Scr_SaveThreadStack(inst);
  Scr_AddTimeThread(inst, g_time[inst].time, s.exec.localId, node, true);
}

namespace {
template <scr_instance_t inst>
bool ResumeTimedThreadOf(unsigned int entryId) {
  scr_instance_state_t &s = Scr_Inst(inst);
  scr_variable_t *const vars = s.variables;
  s.lastWaitTime = Sys_Milliseconds();
  const int passStart = s.lastWaitTime;
  bool finished = true;
  uint32_t ranThread = 0;  // the thread run last, 0 before the first and after an entry skipped
  uint32_t lastGuess = 0;  // the id of the entry's last thread: the previous sibling of the one before
  Scr_AddRefToObject(inst, entryId);
  s.exec.startTop = s.stack;
  s.threadCallDepth = 0;
  if (s.frameCount == 0) s.execThread = pthread_self();
  for (;;) {
    const uint32_t last = vars[Scr_ObjectSlot(entryId)].prevSibling;
    if (!last) break;
    // Threads that keep filing new frame-end waits into the tick being resumed would hold the
    // pass for ever: past the loop watch the rest of the tick is left waiting, never resumed,
    // and freed with the other waiting threads.
    // One clock read per thread serves the pass's watch and the thread's loop watch (clock reads
    // are a large part of resuming a thread).
    // A thread that left its run on a wait of one tick or more read the clock as its last act
    // (the wait files it under a later tick): that reading stands for this one.
    const uint32_t ranStatus = ranThread ? vars[Scr_ObjectSlot(ranThread)].status : 0;
    const int now = g_scrFastPaths && Scr_StatusType(ranStatus) == SCR_TYPE_TIME_THREAD &&
                            Scr_StatusName(ranStatus) != g_time[inst].time
                        ? s.lastWaitTime
                        : Sys_Milliseconds();
    if (now - passStart >= kFrameEndWatchMs) {
      Com_PrintError(CON_CHANNEL_PARSERSCRIPT,
                     "script runtime error: potential infinite loop in script - killing thread.\n");
      finished = false;
      break;
    }
    const uint32_t thread = Scr_StatusName(vars[last].status) - SCR_OBJECT_KEY_BASE;
    const uint32_t node = vars[last].value;
    const bool stack = Scr_StatusType(vars[last].status) == SCR_TYPE_STACK;
    const uint32_t lastId = Scr_ThreadListChildId(inst, vars, entryId, last, lastGuess);
    lastGuess = vars[last].prevSibling;  // the next one resumed, as a rule
    if (!g_scrFastPaths || !Scr_TryRemoveThreadKeyChild<true>(inst, entryId, lastId))
      Scr_RemoveLastChild(inst, entryId);
    if (!stack) {
      ranThread = 0;
      continue;
    }
    RestoreThreadStack(inst, thread, node, now);
    ranThread = thread;
    const uint32_t id = Scr_ExecuteCodeOf<inst>();
    if (id) Scr_RemoveRefToObjectInline(inst, vars, id);
    scr_value_t &result = s.stack[1];
    Scr_RemoveRefToValueInline(inst, vars, result.type, result.u);
    result = scr_value_t{{0}, SCR_TYPE_UNDEFINED};
  }
  Scr_RemoveRefToObject(inst, entryId);
  Scr_ClearFieldObjectHolder(inst);
  s.top = 0;
  return finished;
}
}  // namespace

bool Scr_ResumeTimedThread(scr_instance_t inst, unsigned int entryId) {
  return SCR_PER_INSTANCE(ResumeTimedThreadOf, entryId);
}

// ---------------------------------------------------------------- per-frame runners

void Scr_RunDueThreads(scr_instance_t inst) {
  scr_instance_state_t &s = Scr_Inst(inst);
  if (!s.timeArrayId) return;
  const uint32_t time = g_time[inst].time;
  const uint32_t index = Scr_FindVariable(inst, s.timeArrayId, time);
  if (!index) return;
  if (Scr_ResumeTimedThread(inst, s.variables[index].value)) Scr_SafeRemoveVariable(inst, time, s.timeArrayId);
}

void Scr_RunDueThreadsProfiled(scr_instance_t inst) {
  const int start = Sys_Milliseconds();
  Scr_RunDueThreads(inst);
  g_time[inst].profileMs += Sys_Milliseconds() - start;
}

void Scr_RunFrameThreads(scr_instance_t inst) {
  Scr_RunDueThreadsProfiled(inst);
  Scr_FreeRemovedEntities(inst);
  g_time[inst].time = (g_time[inst].time + 1) & SCR_TIME_MASK;
}

bool Scr_IsSystemActive() {
  const scr_instance_state_t &s = Scr_Inst(SCRIPTINSTANCE_SERVER);
  return s.timeArrayId && !s.errorMessage;
}
