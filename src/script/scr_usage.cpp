// The thread and variable usage report: which waiting threads hold how many variables, grouped by
// where they wait, so that a script that leaks can be found when the runtime runs out.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "script/scr_threads.h"
#include "universal/universal_public.h"

namespace {

constexpr int kMaxPositions = 32;

struct thread_record_t {
  const uint8_t *pos[kMaxPositions];
  int count;
  float varUsage;
  float endonUsage;
};

bool HoldsArray(scr_instance_t inst, uint32_t type, uint32_t value) {
  return type == SCR_TYPE_OBJECT && Scr_GetObjectTypeById(inst, value) == SCR_TYPE_ARRAY;
}

// The share of an array held by one of its holders, from the array's own usage.
float ShareOf(scr_instance_t inst, uint32_t array, float usage) {
  return usage / ((float)Scr_ObjectRefCount(inst, array) + 1.0f);
}

// An object's usage from its nested arrays' usages (`nested` gives each one's): one for itself,
// and for each child one and the share of the array it holds, in the children's order.
template <typename Nested>
float UsageOf(scr_instance_t inst, uint32_t id, Nested nested) {
  const scr_variable_t *vars = Scr_Vars(inst);
  float usage = 1.0f;
  for (uint32_t c = Scr_FirstChild(id, inst); c; c = Scr_NextSibling(inst, c)) {
    const scr_variable_t &v = vars[Scr_VariableIndex(inst, c)];
    usage += 1.0f;
    if (HoldsArray(inst, Scr_StatusType(v.status), v.value)) usage += ShareOf(inst, v.value, nested(v.value));
  }
  return usage;
}

// The first differing position decides (as unsigned differences); a common prefix puts the
// shorter list first.
bool ThreadStackLess(const thread_record_t &a, const thread_record_t &b) {
  const int n = std::min(a.count, b.count);
  for (int i = 0; i < n; i++) {
    if (a.pos[i] != b.pos[i]) return (uintptr_t)a.pos[i] < (uintptr_t)b.pos[i];
  }
  return a.count < b.count;
}

bool SamePositions(const thread_record_t &a, const thread_record_t &b) {
  return a.count == b.count && !memcmp(a.pos, b.pos, sizeof(a.pos[0]) * (size_t)a.count);
}

}  // namespace

float Scr_GetObjectUsage(scr_instance_t inst, unsigned int id) {
  // Nested arrays first, deepest first, each once (an array held at many places is counted at each
  // from its one usage), with a stack of our own: nesting has no bound but the object count.
  bool nestedArrays = false;
  const float flat = UsageOf(inst, id, [&](uint32_t) {
    nestedArrays = true;
    return 0.0f;
  });
  if (!nestedArrays) return flat;
  enum : uint8_t { kUnseen, kExpanded, kDone };
  std::vector<uint8_t> state(SCR_OBJECT_ID_MAX + 2, kUnseen);
  std::vector<float> usages(SCR_OBJECT_ID_MAX + 2);
  std::vector<uint32_t> pending{id};
  while (!pending.empty()) {
    const uint32_t object = pending.back();
    if (state[object] == kUnseen) {
      state[object] = kExpanded;
      bool waits = false;
      // An array on the way down (arrays hold arrays as values, never one holding itself) counts
      // nothing there.
      UsageOf(inst, object, [&](uint32_t array) {
        if (state[array] == kUnseen) {
          pending.push_back(array);
          waits = true;
        }
        return 0.0f;
      });
      if (waits) continue;
    }
    pending.pop_back();
    if (state[object] == kDone) continue;
    usages[object] =
        UsageOf(inst, object, [&](uint32_t array) { return state[array] == kDone ? usages[array] : 0.0f; });
    state[object] = kDone;
  }
  return usages[id];
}

float Scr_GetEndonUsage(unsigned int id, scr_instance_t inst) {
  const scr_instance_state_t &s = Scr_Inst(inst);
  if (!s.ownerArrayId) return 0.0f;
  const uint32_t index = Scr_FindVariable(inst, s.ownerArrayId, SCR_OBJECT_KEY_BASE + id);
  if (!index) return 0.0f;
  return Scr_GetObjectUsage(inst, s.variables[index].value);
}

float Scr_GetThreadUsage(scr_instance_t inst, uint32_t node, float *endonUsage) {
  const scr_saved_stack_t *h = Scr_SavedStack(inst, node);
  uint32_t id = h->localId;
  float usage = Scr_GetObjectUsage(inst, id);
  float endon = Scr_GetEndonUsage(id, inst);
  for (int i = (int)h->count - 1; i >= 0; i--) {
    const scr_value_t v = Scr_SavedValue(inst, node, i);
    if (v.type == SCR_TYPE_CODEPOS) {
      id = Scr_GetCallerFrame(inst, id);
      if (!id) break;
      usage += Scr_GetObjectUsage(inst, id);
      endon += Scr_GetEndonUsage(id, inst);
    } else if (HoldsArray(inst, v.type, v.u.pointerValue)) {
      usage += ShareOf(inst, v.u.pointerValue, Scr_GetObjectUsage(inst, v.u.pointerValue));
    }
  }
  *endonUsage = endon;
  return usage;
}

int Scr_CompareThreadStacks(const void *a, const void *b) {
  const thread_record_t &ra = *static_cast<const thread_record_t *>(a);
  const thread_record_t &rb = *static_cast<const thread_record_t *>(b);
  if (ThreadStackLess(ra, rb)) return -1;
  if (ThreadStackLess(rb, ra)) return 1;
  return 0;
}

void Scr_DumpScriptThreads(scr_instance_t inst) {
  const scr_variable_t *vars = Scr_Vars(inst);
  int count = 0;
  for (unsigned int slot = SCR_CHILD_BASE + 1; slot < SCR_VARIABLE_COUNT; slot++) {
    const uint32_t status = vars[slot].status;
    if (Scr_StatusState(status) != SCR_SLOT_FREE && Scr_StatusType(status) == SCR_TYPE_STACK) count++;
  }
  if (!count) return;
  thread_record_t *records = static_cast<thread_record_t *>(calloc((size_t)count, sizeof(thread_record_t)));
  if (!records) {
    Com_Printf(CON_CHANNEL_PARSERSCRIPT, "Cannot dump script threads: out of memory\n");
    return;
  }
  int n = 0;
  for (unsigned int slot = SCR_CHILD_BASE + 1; slot < SCR_VARIABLE_COUNT && n < count; slot++) {
    const uint32_t status = vars[slot].status;
    if (Scr_StatusState(status) == SCR_SLOT_FREE || Scr_StatusType(status) != SCR_TYPE_STACK) continue;
    const uint32_t node = vars[slot].value;
    const scr_saved_stack_t *h = Scr_SavedStack(inst, node);
    thread_record_t &r = records[n++];
    // Outermost caller first while walking; reversed below so that the current position leads.
    for (int i = 0; i < (int)h->count && r.count < kMaxPositions - 1; i++) {
      const scr_value_t v = Scr_SavedValue(inst, node, i);
      if (v.type == SCR_TYPE_CODEPOS) r.pos[r.count++] = Scr_CodeOfSavedPos(inst, v.u.uintValue);
    }
    r.pos[r.count++] = h->pos ? Scr_CodeOfSavedPos(inst, h->pos) : Scr_ProgramBase(inst);
    std::reverse(r.pos, r.pos + r.count);
    r.varUsage = Scr_GetThreadUsage(inst, node, &r.endonUsage);
  }
  qsort(records, (size_t)n, sizeof(thread_record_t), Scr_CompareThreadStacks);

  const char *const stars = "********************************\n";
  Com_Printf(CON_CHANNEL_PARSERSCRIPT, "%s", stars);
  float totalVar = 0.0f, totalEndon = 0.0f;
  for (int i = 0; i < n;) {
    int j = i;
    float var = 0.0f, endon = 0.0f;
    for (; j < n && SamePositions(records[i], records[j]); j++) {
      var += records[j].varUsage;
      endon += records[j].endonUsage;
    }
    totalVar += var;
    totalEndon += endon;
    Com_Printf(CON_CHANNEL_PARSERSCRIPT, "count: %d, var usage: %d, endon usage: %d\n", j - i, (int)var, (int)endon);
    for (int k = 0; k < records[i].count; k++) {
      if (k) Com_Printf(CON_CHANNEL_PARSERSCRIPT, "called from:\n");
      Scr_PrintCodePos(inst, CON_CHANNEL_PARSERSCRIPT, k ? 1 : 0, records[i].pos[k]);
    }
    i = j;
  }
  free(records);
  Com_Printf(CON_CHANNEL_PARSERSCRIPT, "%s", stars);
  Com_Printf(CON_CHANNEL_PARSERSCRIPT, "var usage: %d, endon usage: %d\n", (int)totalVar, (int)totalEndon);
  Com_Printf(CON_CHANNEL_PARSERSCRIPT, "\n");

  for (int classnum = 0; classnum < CLASS_NUM_COUNT; classnum++) {
    const uint32_t array = Scr_GetClassEntityArray(inst, classnum);
    if (!array) continue;
    int entities = 0;
    float usage = 0.0f;
    for (uint32_t c = Scr_FirstChild(array, inst); c; c = Scr_NextSibling(inst, c)) {
      const scr_variable_t &v = vars[Scr_VariableIndex(inst, c)];
      entities++;
      if (Scr_StatusType(v.status) == SCR_TYPE_OBJECT) usage += Scr_GetObjectUsage(inst, v.value);
    }
    Com_Printf(CON_CHANNEL_PARSERSCRIPT, "ent type '%s'... count: %d, var usage: %d\n", Scr_GetClassName(classnum),
               entities, (int)usage);
  }
  Com_Printf(CON_CHANNEL_PARSERSCRIPT, "%s", stars);
}
