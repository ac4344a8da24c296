// Thread entry points that the game calls, the root objects of a map, and the instance state that
// survives or is pruned between maps.
#include <cstring>
#include <vector>

#include "script/scr_local.h"
#include "script/scr_threads.h"
#include "sys/sys_public.h"
#include "universal/universal_public.h"

namespace {

// Starts script threads for the game, and creates, empties and releases the objects a map's
// scripts hang from. A start runs the thread at once: Scr_StartThread takes the arguments from the
// top of the value stack, points the instance's execution state at the code, runs the interpreter,
// then restores the state of whatever script it interrupted. It leaves one result on the stack,
// which the entry points drop or hand over as a parameter. Scr_FreeAllThreads zeroes the root ids
// in the per-instance record, and Scr_AllocRootObjects fills them again.
constexpr int kThreadStartFrameLimit = 30;

// The element values that never survive a map restart inside the game variable.
bool IsCodeValue(unsigned int type) {
  return type == SCR_TYPE_CODEPOS || type == SCR_TYPE_PRECODEPOS || type == SCR_TYPE_FUNCTION ||
         type == SCR_TYPE_STACK || type == SCR_TYPE_ANIMATION;
}

// A new thread on `self` (a reference of its own) started at `handle`; returns the thread's id.
uint32_t StartThreadOn(scr_instance_t inst, uint32_t self, uint32_t handle, int argCount) {
  scr_instance_state_t &s = Scr_Inst(inst);
  if (s.frameCount == 0) s.lastWaitTime = Sys_Milliseconds();
  if (self) Scr_AddRefToObject(inst, self);
  uint32_t id = Scr_AllocFrameObject(inst, SCR_TYPE_THREAD, 0, self);
  Scr_StartThread(inst, id, handle, argCount);
  return id;
}

uint16_t ExecThreadOn(scr_instance_t inst, uint32_t self, uint32_t handle, int argCount) {
  scr_instance_state_t &s = Scr_Inst(inst);
  uint32_t id = StartThreadOn(inst, self, handle, argCount);
  // The result is released while s.top still names its slot, then uncounted. The thread's own
  // reference stays with the caller, who gives it back through Scr_FreeThread.
  Scr_ReleaseValue(inst, &s.stack[s.top]);
  s.top--;
  s.resultCount--;
  return (uint16_t)id;
}

}  // namespace

// ---------------------------------------------------------------- root objects and threads

void Scr_AllocRootObjects(scr_instance_t inst) {
  scr_instance_state_t &s = Scr_Inst(inst);
  // These ids are overwritten without a release, so roots of an earlier map must have gone through
  // Scr_FreeAllThreads first.
  s.timeArrayId = Scr_AllocStruct(inst);
  Scr_SetOwnerArray(s, Scr_AllocArray(inst));
  s.levelId = Scr_AllocStruct(inst);
  s.animId = Scr_AllocStruct(inst);
  // Script time belongs to the waits; the activation index starts over.
  s.activation = -1;
  Scr_ResetScriptTime(inst);
}

void Scr_AllocGameVariable(scr_instance_t inst) {
  scr_instance_state_t &s = Scr_Inst(inst);
  // A game variable kept by Scr_FreeAllThreads with freeGame false is reused, which is how its
  // values reach the next map.
  if (!s.gameId) s.gameId = Scr_AllocChildVariable(inst);
}

uint32_t Scr_StartThread(scr_instance_t inst, uint32_t threadId, uint32_t codeOffset, int argCount) {
  scr_instance_state_t &s = Scr_Inst(inst);
  Scr_ReleaseParams(inst);
  if (argCount < 0 || argCount > s.top) Sys_Error("Scr_StartThread: %d arguments on a stack of %d", argCount, s.top);
  // startTop is the slot below the first argument: with s.top 5 and two arguments it is slot 3,
  // and slots 4 and 5 hold the arguments.
  scr_value_t *startTop = &s.stack[s.top - argCount];
  s.resultCount -= argCount;

  const char *refusal = nullptr;
  if (s.frameCount >= kThreadStartFrameLimit) refusal = "script stack overflow (too many embedded function calls)";
  else if (codeOffset >= s.programSize) refusal = "bad byte code: function outside the program";
  if (refusal) {
    Scr_EndFrameObject(inst, threadId);
    // A refused start leaves the same shape as a finished one: slots 5 and 4 are released, then
    // slot 4 takes undefined as the result, so callers find one value either way.
    while (&s.stack[s.top] > startTop) {
      Scr_ReleaseValue(inst, &s.stack[s.top]);
      s.top--;
    }
    s.stack[++s.top] = scr_value_t{{0}, SCR_TYPE_UNDEFINED};
    s.resultCount++;
    const uint8_t *where = codeOffset < s.programSize ? s.programBase + codeOffset : nullptr;
    Scr_RuntimeErrorReport(inst, where, 0, refusal);
    return threadId;
  }

  const scr_exec_state_t savedExec = s.exec;
  uint32_t *const savedLocalVars = s.localVars;
  const int savedDepth = s.threadCallDepth;
  const int savedResults = s.resultCount;
  if (s.frameCount == 0) s.execThread = pthread_self();
  // With a script already running, a blank record separates its frame from the new thread's. From
  // frameCount 3, record 4 takes the start position and record 5 the thread; from 0, records 0 and
  // 1 do. The run drops the thread's record itself, so only the separator is uncounted below.
  const bool separated = s.frameCount != 0;
  if (separated) {
    s.frameCount++;
    s.frames[s.frameCount] = scr_function_frame_t{};
  }
  s.frames[s.frameCount].pos = s.programBase + codeOffset;
  s.frameCount++;
  s.frames[s.frameCount] = scr_function_frame_t{};
  s.frames[s.frameCount].localId = threadId;
  // The slot belongs to whatever lies under the arguments. Only its type is replaced, to mark the
  // bottom of this run, so putting the type back restores the value whole.
  const uint32_t startType = startTop->type;
  startTop->type = SCR_TYPE_PRECODEPOS;
  s.resultCount = 0;
  s.exec = scr_exec_state_t{s.programBase + codeOffset, threadId, 0, &s.stack[s.top], startTop};
  s.threadCallDepth = 0;

  const uint32_t result = Scr_ExecuteCode(inst);

  s.exec = savedExec;
  s.localVars = savedLocalVars;
  s.threadCallDepth = savedDepth;
  startTop->type = startType;
  // The top is set from startTop, not from where the run left it: slot 3 gives a top of 4, the one
  // result.
  s.top = (int)(startTop - s.stack) + 1;
  s.resultCount = savedResults + 1;
  Scr_ClearFieldObjectHolder(inst);
  if (separated) s.frameCount--;
  return result;
}

uint16_t Scr_ExecThread(scr_instance_t inst, uint32_t handle, int argCount) {
  return ExecThreadOn(inst, Scr_Inst(inst).levelId, handle, argCount);
}

uint16_t Scr_ExecEntThread(scr_instance_t inst, int entnum, uint32_t handle, int argCount, int localClient) {
  uint32_t self =
      Scr_GetEntityObjectId(entnum, inst, CLASS_NUM_ENTITY, inst == SCRIPTINSTANCE_CLIENT ? localClient : 0);
  return ExecThreadOn(inst, self, handle, argCount);
}

void Scr_ExecThreadForResult(scr_instance_t inst, uint32_t handle) {
  scr_instance_state_t &s = Scr_Inst(inst);
  uint32_t id = StartThreadOn(inst, s.levelId, handle, 0);
  // The id is not returned, so its reference goes at once. The result stays on the stack and moves
  // from the result count to the parameter count.
  Scr_RemoveRefToObject(inst, id);
  s.paramCount++;
  s.resultCount--;
}

void Scr_FreeThread(scr_instance_t inst, uint16_t threadId) { Scr_RemoveRefToObject(inst, threadId); }

void Scr_FreeAllThreads(scr_instance_t inst, bool freeGame) {
  scr_instance_state_t &s = Scr_Inst(inst);
  Scr_FreeRemovedEntities(inst);
  // A zero time list means the roots are gone already, so a repeated call stops here.
  if (!s.timeArrayId) return;
  Scr_ResetGameVariable(inst, freeGame);
  const int savedFrames = s.frameCount;
  s.frameCount = 0;
  Scr_FreeWaitingThreads(inst);
  // Waiting threads and endon registrations live under the time list and the owner list; they
  // are released with the lists' children below.
  const uint32_t roots[] = {s.levelId, s.animId, s.timeArrayId};
  // The roots are emptied first and dropped in a second pass, so each id is still valid while
  // children that may refer to another root go.
  for (uint32_t id : roots) {
    if (!id) continue;
    Scr_RemoveAllChildren(inst, id);
  }
  Scr_RemoveAllChildren(inst, s.ownerArrayId);
  for (uint32_t id : roots) {
    if (id) Scr_RemoveRefToObject(inst, id);
  }
  Scr_RemoveRefToObject(inst, s.ownerArrayId);
  s.levelId = s.animId = s.timeArrayId = 0;
  Scr_SetOwnerArray(s, 0);
  Scr_FreeStructsAndRemovedEntities(inst);
  if (savedFrames) {
    // A script asked for the restart: the interpreter starts over.
    Scr_InitVmState(inst);
    s.top = 0;
    s.stack[0].type = SCR_TYPE_CODEPOS;
    s.paramCount = s.resultCount = 0;
  }
}

// ---------------------------------------------------------------- instance state

void Scr_ResetInstance(scr_instance_t inst) {
  scr_instance_state_t &s = Scr_Inst(inst);
  Scr_ResetClassArrays(inst);
  Scr_InitInstance(inst);
  s.varsActive = true;
  s.loadPassOpen = false;
}

void Scr_ShutdownInstanceVariables(scr_instance_t inst) {
  scr_instance_state_t &s = Scr_Inst(inst);
  // The flag lets the release happen once for each Scr_ResetInstance.
  if (!s.varsActive) return;
  s.varsActive = false;
  if (s.fieldHolderId) Scr_FreeStandaloneVariable(inst, s.fieldHolderId);
  if (s.gameId) Scr_FreeStandaloneVariable(inst, s.gameId);
  s.fieldHolderId = s.gameId = 0;
}

void Scr_ResetGameVariable(scr_instance_t inst, bool freeGame) {
  scr_instance_state_t &s = Scr_Inst(inst);
  if (!s.gameId) return;
  if (freeGame) {
    Scr_FreeStandaloneVariable(inst, s.gameId);
    s.gameId = 0;
    return;
  }
  const scr_variable_t &v = s.variables[Scr_VariableIndex(inst, s.gameId)];
  if (Scr_StatusType(v.status) == SCR_TYPE_OBJECT) Scr_PruneGameArray(inst, v.value);
}

bool Scr_PruneGameArray(scr_instance_t inst, unsigned int objectId) {
  scr_variable_t *vars = Scr_Vars(inst);
  if (Scr_GetObjectTypeById(inst, objectId) != SCR_TYPE_ARRAY) return false;
  // Walked with a stack of its own (nesting has no bound but the object count) and by contents
  // index: removing a child may give another child, of any object, a new id, never new contents.
  // An array held twice is pruned once.
  struct walk_t {
    unsigned int array;
    unsigned int next;  // contents of the child looked at next (0: none left)
  };
  std::vector<walk_t> stack{{objectId, vars[SCR_OBJECT_BASE + objectId].prevSibling}};
  std::vector<bool> seen(SCR_OBJECT_ID_MAX + 1);
  seen[objectId] = true;
  while (!stack.empty()) {
    walk_t &w = stack.back();
    const unsigned int c = w.next;
    if (!c) {
      stack.pop_back();
      continue;
    }
    const unsigned int prev = vars[c].prevSibling;
    // The step is taken before the child is handled: removal unlinks it, and push_back may move
    // the stack's storage and leave w dangling.
    w.next = prev ? Scr_VariableIndex(inst, prev) : 0;
    const unsigned int array = w.array;
    const unsigned int type = Scr_StatusType(vars[c].status), value = vars[c].value;
    if (type == SCR_TYPE_OBJECT && Scr_GetObjectTypeById(inst, value) == SCR_TYPE_ARRAY) {
      if (!seen[value]) {
        seen[value] = true;
        stack.push_back({value, vars[SCR_OBJECT_BASE + value].prevSibling});
      }
    } else if (type == SCR_TYPE_OBJECT || IsCodeValue(type)) {
      // Plain values stay. An array holding 5, a function and a nested array of a struct and 7
      // ends as 5 and a nested array of 7.
      Scr_RemoveChildById(inst, Scr_GetVarIdFromIndex(inst, array, c), array);
    }
  }
  return true;
}

unsigned int Scr_GetScratchStruct(scr_instance_t inst) {
  // The holder is cleared first, so each call lets go of the previous scratch struct;
  // Scr_StartThread and a resume pass clear it too when they finish.
  return Scr_GetStructInVariable(inst, Scr_ClearFieldObjectHolder(inst));
}

unsigned int Scr_ClearFieldObjectHolder(scr_instance_t inst) {
  scr_instance_state_t &s = Scr_Inst(inst);
  Scr_SetVariableValue(inst, scr_value_t{{0}, SCR_TYPE_UNDEFINED}, Scr_VariableIndex(inst, s.fieldHolderId));
  return s.fieldHolderId;
}

// The id comes without a reference of its own and is 0 after Scr_FreeAllThreads.
unsigned int Scr_GetLevelObject(scr_instance_t inst) { return Scr_Inst(inst).levelId; }
unsigned int Scr_GetGameVariable(scr_instance_t inst) { return Scr_Inst(inst).gameId; }
