// The byte-code interpreter: one dispatch loop per activation, script calls and thread calls
// inside it, built-in calls, the infinite-loop watchdog, and the recovery that repairs the stack
// after a script error so that the thread goes on with the next opcode.
#include <bit>
#include <cstdio>
#include <cstring>

#include "script/scr_local.h"
#include "script/scr_threads.h"
#include "sys/sys_public.h"
#include "universal/universal_public.h"

// Each handler keeps its own dispatch jump (merging them back into one defeats its prediction).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-crossjumping", "no-gcse")
#endif

static_assert(std::endian::native == std::endian::little, "byte code operands are read in host order");

namespace {

// The position a terminated frame continues at: a single OP_End (reports call it "<removed thread>").
const uint8_t g_removedFramePos[1] = {OP_End};

constexpr int kLoopWatchMs = 2500;
// The clock is read on every 256th backward jump: a loop is caught at most 255 turns later.
constexpr unsigned int kLoopCheckMask = 255;

SCR_INLINE uint16_t ReadU16(const uint8_t *p) {
  uint16_t v;
  memcpy(&v, p, 2);
  return v;
}
SCR_INLINE uint32_t ReadU32(const uint8_t *p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}
SCR_INLINE int32_t ReadI32(const uint8_t *p) {
  int32_t v;
  memcpy(&v, p, 4);
  return v;
}
inline float ReadF32(const uint8_t *p) {
  float v;
  memcpy(&v, p, 4);
  return v;
}

// The int pushed by a PushByte, PushInt or PushZero at q; q moves past it. False for anything else.
SCR_INLINE bool ReadIntConstant(const uint8_t *&q, int32_t *k) {
  if (q[0] == OP_PushByte) {
    *k = q[1];
    q += 2;
  } else if (q[0] == OP_PushInt) {
    *k = ReadI32(q + 1);
    q += 5;
  } else if (q[0] == OP_PushZero) {
    *k = 0;
    q += 1;
  } else {
    return false;
  }
  return true;
}

// The compare opcodes (OP_Equal .. OP_GreaterEqual) on two ints, without a branch: each opcode
// has three bits, its result when a > b, a == b and a < b.
SCR_INLINE uint32_t IntCompareResults(uint8_t compare) {
  static_assert(OP_NotEqual == OP_Equal + 1 && OP_Less == OP_Equal + 2 && OP_Greater == OP_Equal + 3 &&
                    OP_LessEqual == OP_Equal + 4 && OP_GreaterEqual == OP_Equal + 5,
                "the compare opcodes are consecutive");
  constexpr uint32_t kResults = 0b010 | 0b101 << 3 | 0b100 << 6 | 0b001 << 9 | 0b110 << 12 | 0b011 << 15;
  return (kResults >> (3 * (compare - OP_Equal))) & 7;
}
// The result of a compare whose three result bits are `results`.
SCR_INLINE int32_t IntCompareBy(uint32_t results, int32_t a, int32_t b) {
  const unsigned int order = (unsigned int)(a < b) * 2 + (unsigned int)(a == b);
  return (int32_t)((results >> order) & 1);
}

SCR_INLINE void AddRef(scr_instance_t inst, scr_variable_t *vars, const scr_value_t &v) {
  Scr_AddRefToValueInline(inst, vars, v.type, v.u);
}
SCR_INLINE void Release(scr_instance_t inst, scr_variable_t *vars, scr_value_t *v) {
  Scr_RemoveRefToValueInline(inst, vars, v->type, v->u);
  v->type = SCR_TYPE_UNDEFINED;
}
SCR_INLINE void Release(scr_instance_t inst, scr_value_t *v) { Release(inst, Scr_Vars(inst), v); }

// The object `id` into the stack slot `slot`, with its own reference; undefined when there is none.
SCR_INLINE void SetObjectOrUndefined(scr_instance_t inst, scr_value_t *slot, uint32_t id) {
  if (id) {
    slot->type = SCR_TYPE_OBJECT;
    slot->u.pointerValue = id;
    Scr_AddRefToObject(inst, id);
  } else {
    slot->type = SCR_TYPE_UNDEFINED;
  }
}

// Ends the running frame: its object and locals, and what it left on the stack above its marker.
SCR_INLINE void EndRunningFrame(scr_instance_t inst, scr_instance_state_t &s, uint32_t localId, uint32_t localVarCount,
                                uint32_t *&localVars, scr_value_t *&top, const scr_value_t *startTop) {
  Scr_EndFrameObjectInline(inst, localId);
  localVars -= localVarCount;
  while (top > startTop && top->type != SCR_TYPE_CODEPOS) {
    Release(inst, s.variables, top);
    top--;
  }
  s.frameCount--;
}

// The object of a frame that returned: this is its last reference as a rule, and its slot goes
// back at once.
SCR_INLINE void ReleaseEndedFrame(scr_instance_t inst, scr_variable_t *vars, uint32_t id) {
  scr_variable_t &fv = vars[SCR_OBJECT_BASE + id];
  if ((fv.value & 0xffff) == 0 && !fv.nextSibling && Scr_StatusState(fv.status) != SCR_SLOT_FREE) {
    Scr_FreeObjectSlotInline(vars, id);
  } else {
    Scr_RemoveRefToObjectInline(inst, vars, id);
  }
}

SCR_INLINE uint32_t FrameSelf(const scr_variable_t *vars, uint32_t localId) {
  return vars[SCR_OBJECT_BASE + localId].objectInfo;
}

// Frames that returned while their caller goes on with steps that touch no variable are parked:
// their objects and locals are not given back yet. The frame ends' pushes onto the two free lists
// (its local, then its object) are only put off; the next call pops what they would have pushed
// last, so it takes the newest parked frame in place. Anything else gives them all back first,
// oldest first, each as its return would have; so the store never shows the difference.
//
// A frame may park when its end is one step per list: its one local holds no counted value and is
// home in its own slot, nothing else refers to the frame, no endon is registered anywhere, nothing
// is left on the stack above its marker, and its self is its caller's (the caller's reference
// keeps the frame's from being the last).
SCR_INLINE bool CanParkFrame(const scr_instance_state_t &s, const scr_variable_t *vars, uint32_t id, uint32_t caller,
                             uint32_t localVarCount, const scr_value_t *top, const scr_value_t *startTop) {
  if (localVarCount != 1 || top <= startTop || top->type != SCR_TYPE_CODEPOS || !g_scrFastPaths) return false;
  const scr_variable_t &p = vars[SCR_OBJECT_BASE + id];
  const uint32_t c = p.prevSibling;
  if ((p.value & 0xffff) != 0 || c != p.nextSibling || p.objectInfo != FrameSelf(vars, caller)) return false;
  // Home, its chain's successor its own id (the id whose contents are c) and that id's own slot:
  // alone in its bucket, in the slot a new local of its name would take.
  const scr_variable_t &cv = vars[c];
  if (Scr_IsCountedType(Scr_StatusType(cv.status)) || Scr_StatusState(cv.status) != SCR_SLOT_HOME ||
      c != SCR_CHILD_BASE + cv.hashNext || vars[c].storage != c)
    return false;
  return !(s.ownerArrayId && vars[SCR_OBJECT_BASE + s.ownerArrayId].nextSibling);
}

// Gives the parked frames back, oldest first.
__attribute__((noinline)) void GiveBackParkedFrames(scr_instance_t inst, const uint32_t *ids, int &count) {
  scr_variable_t *vars = Scr_Vars(inst);
  for (int i = 0; i < count; i++) {
    Scr_EndFrameObjectInline(inst, ids[i]);
    ReleaseEndedFrame(inst, vars, ids[i]);
  }
  count = 0;
}

SCR_INLINE uint32_t NewFrameObject(scr_instance_t inst, uint32_t type, uint32_t name, uint32_t self) {
  uint32_t id = Scr_AllocObjectInline(inst);
  if (__builtin_expect(!id, 0)) return Scr_AllocFrameObject(inst, type, name, self);
  scr_variable_t &v = Scr_Vars(inst)[SCR_OBJECT_BASE + id];
  v.status = (SCR_SLOT_EXTERNAL << SCR_STATUS_STATE_SHIFT) | (name << SCR_STATUS_NAME_SHIFT) | type;
  v.objectInfo = self;
  return id;
}

// Byte code that would leave the program or the stack is a terminal script error; the recovery
// names the opcode's offset in the message.
[[noreturn]] void BadByteCode(scr_instance_t inst, const char *what) {
  Scr_Inst(inst).badByteCode = what;
  Scr_Error("bad byte code", inst, true);
  Sys_Error("bad byte code: %s", what);
}

// A local variable of the current frame: byte code naming one it has not created is refused.
SCR_INLINE int LocalIndex(scr_instance_t inst, uint32_t n, uint32_t localVarCount) {
  if (__builtin_expect(n >= localVarCount, 0)) BadByteCode(inst, "local variable index");
  return (int)n;
}

inline const uint8_t *CodeAt(scr_instance_t inst, uint32_t offset) {
  scr_instance_state_t &s = Scr_Inst(inst);
  if (offset >= s.programSize) BadByteCode(inst, "jump outside the program");
  return s.programBase + offset;
}

SCR_INLINE const uint8_t *JumpTarget(const scr_instance_state_t &s, scr_instance_t inst, const uint8_t *from,
                                     int64_t delta) {
  int64_t target = (from - s.programBase) + delta;
  if (__builtin_expect(target < 0 || target >= (int64_t)s.programSize, 0))
    BadByteCode(inst, "jump outside the program");
  return s.programBase + target;
}

// The fused call mark's sequence is decoded once per code position and kept in a small table per
// instance, indexed by the position's low bits: a program's bytes do not change while it is set,
// and setting or patching one empties the table. Only sequences that fuse are kept. (The same table
// for the compare-and-jump was slower: its next position then waits for a table load.)
constexpr unsigned int kFusedSites = 256;
SCR_INLINE unsigned int FusedSiteSlot(const uint8_t *site) {
  return (unsigned int)(uintptr_t)site & (kFusedSites - 1);
}

// The call mark's sequence; `site` is the local push after the mark.
struct fused_call_t {
  const uint8_t *site;
  const uint8_t *call;         // the call opcode
  const uint8_t *paramEntry;   // the callee when it starts by binding one parameter and checking for
                               // no more, else null
  int32_t k;
  uint32_t local;
  uint32_t paramName;
  bool subtract;
};
fused_call_t g_fusedCalls[SCRIPT_INSTANCE_MAX][kFusedSites];

void ForgetFusedSites(scr_instance_t inst) {
  memset(g_fusedCalls[inst], 0, sizeof(g_fusedCalls[inst]));
}

// The local a PushLocal0..5 or PushLocal at p names, and the bytes it takes (0: another opcode).
SCR_INLINE int DecodeLocalPush(const uint8_t *p, uint32_t *n) {
  if ((unsigned int)(p[0] - OP_PushLocal0) <= OP_PushLocal5 - OP_PushLocal0) {
    *n = p[0] - OP_PushLocal0;
    return 1;
  }
  if (p[0] != OP_PushLocal) return 0;
  *n = p[1];
  return 2;
}

// The call sequence at q, or null when the bytes there do not form one.
__attribute__((noinline)) const fused_call_t *DecodeFusedCall(scr_instance_t inst, const uint8_t *q) {
  const scr_instance_state_t &s = Scr_Inst(inst);
  const uint8_t *const site = q;
  uint32_t n;
  int32_t k;
  const int pushBytes = DecodeLocalPush(q, &n);
  if (!pushBytes) return nullptr;
  q += pushBytes;
  if (!ReadIntConstant(q, &k) || (q[0] != OP_Subtract && q[0] != OP_Add) || q[1] != OP_Call) return nullptr;
  const uint32_t target = ReadU32(q + 2);
  const uint8_t *entry = s.programBase + target;
  const bool paramForm = (uint64_t)target + 4 <= s.programSize && entry[0] == OP_NewParamLocal &&
                         entry[3] == OP_CheckNoExtraArgs;
  fused_call_t &e = g_fusedCalls[inst][FusedSiteSlot(site)];
  e = fused_call_t{site, q + 1, paramForm ? entry : nullptr, k, n, paramForm ? ReadU16(entry + 1) : 0u,
                   q[0] == OP_Subtract};
  return &e;
}

uint32_t ConstVectorAt(scr_instance_t inst, const uint8_t *operand) {
  scr_instance_state_t &s = Scr_Inst(inst);
  uint32_t offset = (uint32_t)(operand - s.programBase);
  auto it = s.codeVectors.find(offset);
  if (it != s.codeVectors.end()) return it->second;
  float v[3] = {ReadF32(operand), ReadF32(operand + 4), ReadF32(operand + 8)};
  uint32_t vec = Scr_AllocConstVector(inst, v);
  s.codeVectors.emplace(offset, vec);
  return vec;
}

// Holder variable made undefined, for stores that must go nowhere.
uint32_t HolderIndex(scr_instance_t inst) { return Scr_VariableIndex(inst, Scr_ClearFieldObjectHolder(inst)); }

// Element reference of the array held in the variable at `index` (0: the pending native field),
// for writing; the key is consumed.
void RefElement(scr_instance_t inst, uint32_t index, scr_value_t *key, uint32_t *objectReg, uint32_t *slotReg,
                uint32_t *varReg) {
  uint32_t arrayId = Scr_GetArrayForWriteAt(inst, index);
  if (!arrayId) {
    Release(inst, key);
    Scr_Error("", inst, false);
  }
  uint32_t id;
  if (key->type == SCR_TYPE_INT) {
    int i = key->u.intValue;
    if (i < SCR_ARRAY_INDEX_MIN || i > SCR_ARRAY_INDEX_MAX) {
      Scr_SetErrorPos(inst, 1);
      Scr_ErrorF(inst, false, "array index %d out of range", i);
    }
    id = Scr_GetArrayIndexId(inst, i, arrayId);
  } else if (key->type == SCR_TYPE_STRING) {
    id = Scr_GetVariableId(inst, arrayId, key->u.stringValue);
    Release(inst, key);
  } else {
    uint32_t type = key->type;
    Release(inst, key);
    Scr_SetErrorPos(inst, 1);
    Scr_ErrorF(inst, false, "%s is not an array index", Scr_TypeName(type));
    return;
  }
  *objectReg = arrayId;
  *slotReg = id;
  *varReg = Scr_VariableIndex(inst, id);
}

// Stores a value into a variable slot, taking over its reference and releasing the old value.
SCR_INLINE void StoreInto(scr_instance_t inst, scr_variable_t *vars, scr_variable_t &v, const scr_value_t &value) {
  const uint32_t oldType = Scr_StatusType(v.status);
  scr_payload_t old;
  old.uintValue = v.value;
  v.status = (v.status & ~SCR_STATUS_TYPE_MASK) | (value.type & SCR_STATUS_TYPE_MASK);
  v.value = value.u.uintValue;
  Scr_RemoveRefToValueInline(inst, vars, oldType, old);
}

// Stores a value into the selected variable; consumes it.
inline void StoreSelected(scr_instance_t inst, scr_value_t *value, uint32_t objectReg, uint32_t slotReg,
                          uint32_t varReg) {
  if (!varReg) {
    scr_instance_state_t &s = Scr_Inst(inst);
    Scr_SetEntityFieldValue(inst, s.pendingFieldObject, s.pendingFieldName, value);
    return;
  }
  if (slotReg && value->type == SCR_TYPE_UNDEFINED) {
    Scr_RemoveChildById(inst, slotReg, objectReg);
    return;
  }
  Scr_SetVariableValue(inst, *value, varReg);
}

inline scr_value_t ReadSelected(scr_instance_t inst, uint32_t varReg) {
  if (!varReg) {
    scr_instance_state_t &s = Scr_Inst(inst);
    return Scr_GetEntityNativeField(inst, s.pendingFieldObject, s.pendingFieldName);
  }
  return Scr_GetVariableValue(inst, varReg);
}

// A counted loop whose body is one element step of a local array, as `for` loops compile:
//   compare: PushLocal c; an int constant; a compare; JumpIfFalse done
//   body:    PushLocal v; PushLocal k; RefLocalElement a; StoreRef            (a[k] = v)
//       or:  PushLocal s; PushLocal k; PushLocalElement a; Add; StoreLocal m   (m = s + a[k])
//   latch:   RefLocal j; Increment or Decrement; StoreRef; LoopBack compare
// The interpreter runs its iterations in one step (see element_loop).
struct element_loop_t {
  const uint8_t *body, *loopBack, *done;
  uint32_t c, v, k, a, m, j;  // the locals named above, by contents index
  uint32_t step;              // added to j: 1 or -1
  uint8_t compareOp;
  int32_t limit;
};

// The loop whose latch starts at `latch`, when the byte code around it is that shape, every local
// it names exists and the stack has room for the body's pushes. Reads stay inside the program and
// its zero padding: every position read lies before the latch's end.
bool DecodeElementLoop(const scr_instance_state_t &s, const uint8_t *latch, bool sum, uint32_t localVarCount,
                       const uint32_t *localVars, const scr_value_t *top, const scr_value_t *stackLimit,
                       element_loop_t *loop) {
  if (!g_scrFastPaths || top + 3 >= stackLimit) return false;
  const uint8_t *p = latch;
  uint32_t j;
  if (p[0] == OP_RefLocal0) {
    j = 0;
    p++;
  } else if (p[0] == OP_RefLocal) {
    j = p[1];
    p += 2;
  } else {
    return false;
  }
  if ((p[0] != OP_Increment && p[0] != OP_Decrement) || p[1] != OP_StoreRef || p[2] != OP_LoopBack) return false;
  loop->step = p[0] == OP_Increment ? 1u : 0xffffffffu;
  loop->loopBack = p + 2;
  const int64_t back = ReadU16(p + 3);
  if ((p + 5 - s.programBase) < back) return false;
  const uint8_t *q = p + 5 - back;
  uint32_t c, v, k, a, m = 0;
  int n = DecodeLocalPush(q, &c);
  if (!n || q + n >= latch) return false;
  q += n;
  if (!ReadIntConstant(q, &loop->limit)) return false;
  if ((unsigned int)(q[0] - OP_Equal) > OP_GreaterEqual - OP_Equal || q[1] != OP_JumpIfFalse) return false;
  loop->compareOp = q[0];
  const uint8_t *body = q + 4;
  const int64_t done = (body - s.programBase) + (int64_t)ReadU16(q + 2);
  if (done >= (int64_t)s.programSize || body >= latch) return false;
  loop->done = s.programBase + done;
  loop->body = body;
  q = body;
  if (!(n = DecodeLocalPush(q, &v))) return false;
  q += n;
  if (!(n = DecodeLocalPush(q, &k))) return false;
  q += n;
  if (sum) {
    if (q[0] != OP_PushLocalElement || q[2] != OP_Add || q[3] != OP_StoreLocal) return false;
    a = q[1];
    m = q[4];
    q += 5;
  } else if (q[0] == OP_RefLocalElement0 && q[1] == OP_StoreRef) {
    a = 0;
    q += 2;
  } else if (q[0] == OP_RefLocalElement && q[2] == OP_StoreRef) {
    a = q[1];
    q += 3;
  } else {
    return false;
  }
  if (q != latch || c >= localVarCount || v >= localVarCount || k >= localVarCount || a >= localVarCount ||
      m >= localVarCount || j >= localVarCount)
    return false;
  loop->c = localVars[-(int)c];
  loop->v = localVars[-(int)v];
  loop->k = localVars[-(int)k];
  loop->a = localVars[-(int)a];
  loop->m = localVars[-(int)m];
  loop->j = localVars[-(int)j];
  return true;
}

// The iterations of a decoded loop from its latch on, each step as its handlers would leave the
// store and the stack (see element_loop); returns where the handlers continue. Every way out
// comes after a latch, whose registers the caller sets. Outside the dispatch function, so that
// its state stays in registers. `vType` is the type of v (fill) and `arrayId` the array.
template <scr_instance_t inst, bool sum>
__attribute__((noinline)) const uint8_t *RunElementLoop(const element_loop_t &loop, scr_value_t *top,
                                                        unsigned int *loopChecksOut, uint32_t arrayId, uint32_t vType) {
  scr_instance_state_t &s = Scr_Inst(inst);
  scr_variable_t *const vars = s.variables;
  const uint32_t jIndex = loop.j, cIndex = loop.c, vIndex = loop.v, kIndex = loop.k, mIndex = loop.m;
  const uint32_t step = loop.step;
  const int32_t limit = loop.limit;
  // The compare holds when the local lies in [lo, lo + span], or outside it (invert): what
  // IntCompare gives, as a range test.
  int64_t first = INT32_MIN, last = INT32_MAX;
  uint32_t invert = 0;
  switch (loop.compareOp) {
    case OP_Equal:
      first = last = limit;
      break;
    case OP_NotEqual:
      first = last = limit;
      invert = 1;
      break;
    case OP_Less:
      last = (int64_t)limit - 1;
      break;
    case OP_LessEqual:
      last = limit;
      break;
    case OP_Greater:
      first = (int64_t)limit + 1;
      break;
    default:  // OP_GreaterEqual
      first = limit;
      break;
  }
  if (first > last) {  // never: outside the whole range
    first = INT32_MIN;
    last = INT32_MAX;
    invert = 1;
  }
  const uint32_t lo = (uint32_t)(int32_t)first, span = (uint32_t)(last - first);
  unsigned int loopChecks = *loopChecksOut;
  // The last body's pushes, for the slots above the top (a sum's third keeps its undefined).
  scr_value_t top1 = top[1], top2 = top[2];
  const uint8_t *at;
  int32_t compared = 1;  // the compare's result pushed where the loop is left after it
  uint32_t lastName = 0, lastBucket = 0;  // the last key's name and bucket (0 names no int key)
  for (;;) {
    vars[jIndex].value += step;
    if (__builtin_expect(((loopChecks + 1) & kLoopCheckMask) == 0, 0)) {
      top[1] = top1;
      top[2] = top2;
      *loopChecksOut = loopChecks;
      return loop.loopBack;
    }
    loopChecks++;
    if (!(((vars[cIndex].value - lo) <= span) ^ invert)) {
      compared = 0;
      at = loop.done;
      break;
    }
    at = loop.body;
    const int key = (int)vars[kIndex].value;
    if (__builtin_expect(key < SCR_ARRAY_INDEX_MIN || key > SCR_ARRAY_INDEX_MAX, 0)) break;
    const uint32_t name = Scr_IntegerKeyName(key);
    // The key next to the last one has the bucket next to its bucket (the hash is a sum modulo
    // the bucket count).
    uint32_t bucket;
    if (name == lastName + 1) bucket = lastBucket == SCR_CHILD_HASH ? 1 : lastBucket + 1;
    else if (name == lastName - 1) bucket = lastBucket == 1 ? SCR_CHILD_HASH : lastBucket - 1;
    else bucket = Scr_ChildBucket(arrayId, name);
    lastName = name;
    lastBucket = bucket;
    const scr_variable_t &home = vars[SCR_CHILD_BASE + bucket];
    // a home bucket that is free and its own contents: no chain, the element is new
    const bool fresh = home.storage == SCR_CHILD_BASE + bucket && Scr_StatusState(home.status) == SCR_SLOT_FREE;
    uint32_t id = fresh ? 0 : Scr_FindChildInline(vars, name, bucket);
    if (sum) {
      // m = s + a[k]: a[k] an int
      if (__builtin_expect(!id, 0)) break;
      const scr_variable_t &ev = vars[vars[SCR_CHILD_BASE + id].storage];
      if (__builtin_expect(Scr_StatusType(ev.status) != SCR_TYPE_INT, 0)) break;
      top2 = scr_value_t{{(int32_t)ev.value}, SCR_TYPE_INT};
      top1 = scr_value_t{{(int32_t)(vars[vIndex].value + ev.value)}, SCR_TYPE_INT};
      StoreInto(inst, vars, vars[mIndex], top1);
      continue;
    }
    // a[k] = v: an element there already whose old value holds no reference, or a new one (the
    // general insert raises only when no id is left)
    const uint32_t vValue = vars[vIndex].value;
    if (id) {
      if (__builtin_expect(Scr_IsCountedType(Scr_StatusType(vars[vars[SCR_CHILD_BASE + id].storage].status)), 0))
        break;
    } else if (__builtin_expect(!(id = Scr_TryNewChildInline(inst, arrayId, name, bucket)), 0)) {
      if (s.childFree <= s.standaloneUsed) break;
      id = Scr_NewChildVariable(inst, arrayId, name, bucket);
    }
    top1 = scr_value_t{{(int32_t)vValue}, vType};
    top2 = scr_value_t{{key}, SCR_TYPE_INT};
    StoreInto(inst, vars, vars[vars[SCR_CHILD_BASE + id].storage], top1);
  }
  top[1] = scr_value_t{{compared}, SCR_TYPE_INT};
  top[2] = scr_value_t{{limit}, SCR_TYPE_INT};
  *loopChecksOut = loopChecks;
  return at;
}

scr_value_t FieldOf(scr_instance_t inst, uint32_t objectId, uint32_t name) {
  if (!objectId) return scr_value_t{{0}, SCR_TYPE_UNDEFINED};
  return Scr_GetObjectFieldValue(inst, objectId, name);
}

uint32_t CheckedSelf(scr_instance_t inst, uint32_t self) {
  uint32_t type = Scr_GetObjectTypeById(inst, self);
  if (type == SCR_TYPE_ARRAY || type == SCR_TYPE_REMOVED_THREAD)
    Scr_ErrorF(inst, false, "%s is not an object", Scr_TypeName(type));
  return self;
}

void StringOperandError(scr_instance_t inst, int opcode) {
  const char *what = opcode == OP_Notify ? "notify" : opcode == OP_Endon ? "endon" : "waittill";
  Scr_ErrorF(inst, false, "first parameter of %s must evaluate to a string", what);
}

// Checks the object and event operands of the notification opcodes (object on top).
void CheckNotifyOperands(scr_instance_t inst, scr_value_t *top, int opcode) {
  if (top->type != SCR_TYPE_OBJECT) {
    Scr_ErrorF(inst, false, "%s is not an object", Scr_TypeName(top->type));
  }
  uint32_t type = Scr_GetObjectTypeById(inst, top->u.pointerValue);
  if (type >= SCR_TYPE_ARRAY) Scr_ErrorF(inst, false, "%s is not an object", Scr_TypeName(type));
  if (top[-1].type != SCR_TYPE_STRING) StringOperandError(inst, opcode);
}

// Wait duration in ticks (rate ticks per second); raises the wait errors.
int WaitTicks(scr_instance_t inst, const scr_value_t *v) {
  const int rate = inst == SCRIPTINSTANCE_SERVER ? 20 : 60;
  int ticks;
  if (v->type == SCR_TYPE_FLOAT) {
    float f = v->u.floatValue;
    if (f < 0.0f) Scr_Error("negative wait is not allowed", inst, false);
    float product = (float)rate * f;
    long double sum = (long double)product + 0x1p-30L;
    ticks = (int)__builtin_llrintl(sum);
    if (ticks == 0 && f != 0.0f) ticks = 1;
  } else if (v->type == SCR_TYPE_INT) {
    ticks = (int)((uint32_t)rate * (uint32_t)v->u.intValue);
  } else {
    Scr_SetErrorPos(inst, 2);
    Scr_ErrorF(inst, false, "type %s is not a float", Scr_TypeName(v->type));
    return 0;
  }
  if ((uint32_t)ticks >= 0xffffffu) {
    Scr_SetErrorPos(inst, 2);
    Scr_Error(ticks >= 0 ? "wait is too long" : "negative wait is not allowed", inst, false);
  }
  return ticks;
}

// Keeps the activation index right however the activation is left.
struct activation_guard_t {
  scr_instance_state_t &s;
  explicit activation_guard_t(scr_instance_state_t &state) : s(state) {
    if (++s.activation >= SCR_VM_MAX_ACTIVATIONS) {
      s.activation--;
      Sys_Error("script activations nested too deep");
    }
  }
  ~activation_guard_t() { s.activation--; }
};

}  // namespace

// ---------------------------------------------------------------- program and built-ins

uint32_t Scr_AllocFrameObject(scr_instance_t inst, uint32_t type, uint32_t name, uint32_t self) {
  uint32_t id = Scr_AllocObjectInline(inst);
  if (!id) id = Scr_AllocObject(inst);  // raises the exhaustion error
  scr_variable_t &v = Scr_Vars(inst)[SCR_OBJECT_BASE + id];
  v.status = (SCR_SLOT_EXTERNAL << SCR_STATUS_STATE_SHIFT) | (name << SCR_STATUS_NAME_SHIFT) | type;
  v.objectInfo = self;
  return id;
}

const uint8_t *Scr_RemovedFramePos() { return g_removedFramePos; }

void Scr_SetProgram(scr_instance_t inst, const uint8_t *code, uint32_t size) {
  scr_instance_state_t &s = Scr_Inst(inst);
  s.programStorage.assign(size + SCR_PROGRAM_PAD, 0);
  if (size) memcpy(s.programStorage.data(), code, size);
  s.programBase = s.programStorage.data();
  s.programSize = size;
  s.codeVectors.clear();
  ForgetFusedSites(inst);
}

void Scr_PatchProgramWord(scr_instance_t inst, uint32_t offset, uint32_t value) {
  scr_instance_state_t &s = Scr_Inst(inst);
  if (s.programBase == s.programStorage.data() && offset + 4 <= s.programSize) {
    memcpy(s.programStorage.data() + offset, &value, 4);
    ForgetFusedSites(inst);
  }
}

const uint8_t *Scr_ProgramBase(scr_instance_t inst) { return Scr_Inst(inst).programBase; }
uint32_t Scr_ProgramSize(scr_instance_t inst) { return Scr_Inst(inst).programSize; }

void Scr_ClearBuiltins(scr_instance_t inst) {
  scr_instance_state_t &s = Scr_Inst(inst);
  memset(s.builtins, 0, sizeof(s.builtins));
  s.builtinCount = 0;
}

int Scr_AddBuiltinFunction(scr_instance_t inst, scr_function_t fn) {
  scr_instance_state_t &s = Scr_Inst(inst);
  if (s.builtinCount >= (uint32_t)SCR_MAX_BUILTINS) return -1;
  s.builtins[s.builtinCount].function = fn;
  s.builtinIsMethod[s.builtinCount] = false;
  return (int)s.builtinCount++;
}

int Scr_AddBuiltinMethod(scr_instance_t inst, scr_method_t fn) {
  scr_instance_state_t &s = Scr_Inst(inst);
  if (s.builtinCount >= (uint32_t)SCR_MAX_BUILTINS) return -1;
  s.builtins[s.builtinCount].method = fn;
  s.builtinIsMethod[s.builtinCount] = true;
  return (int)s.builtinCount++;
}

void Scr_InitVmState(scr_instance_t inst) {
  scr_instance_state_t &s = Scr_Inst(inst);
  memset(s.localVarStorage, 0, sizeof(s.localVarStorage));
  s.localVars = s.localVarStorage + SCR_VM_LOCAL_VAR_PAD - 1;
  memset(s.frames, 0, sizeof(s.frames));
  s.frameCount = 0;
  s.exec = scr_exec_state_t{nullptr, 0, 0, s.stack, s.stack};
  s.activation = -1;
  s.threadCallDepth = 0;
  s.switchCaseCount = 0;
  s.badByteCode = nullptr;
}

int Scr_FrameCount(scr_instance_t inst) { return Scr_Inst(inst).frameCount; }
void Scr_ResetLoopTimer(scr_instance_t inst) { Scr_Inst(inst).lastWaitTime = Sys_Milliseconds(); }
void Scr_SetMapStart(scr_instance_t inst, bool mapStart) { Scr_Inst(inst).mapStart = mapStart; }

// ---------------------------------------------------------------- the dispatch loop

namespace {
// One dispatch loop per instance, so that the instance is a constant and not a register.
template <scr_instance_t inst>
uint32_t ExecuteCode() {
  scr_instance_state_t &s = Scr_Inst(inst);
  scr_variable_t *const vars = s.variables;
  scr_value_t *const stackLimit = s.stack + SCR_VM_STACK_SIZE - 1;
  activation_guard_t guard(s);

  const uint8_t *pos = s.exec.pos;
  scr_value_t *top = s.exec.top;
  scr_value_t *startTop = s.exec.startTop;
  uint32_t localId = s.exec.localId;
  uint32_t localVarCount = s.exec.localVarCount;
  uint32_t *localVars = s.localVars;
  uint32_t objectReg = 0, slotReg = 0, varReg = 0;
  bool elementLoopSum = false;  // which element step element_loop continues
  // Where the running opcode starts, for the error recovery (its byte is the opcode). It lives
  // in memory so that the dispatch keeps its registers for the hot state.
  const uint8_t *volatile opPos = pos;
  unsigned int loopChecks = 0;  // backward jumps of this activation, for the watchdog's clock reads
  // Operands the recovery needs after the opcode has read them.
  int threadArgs = 0;
  const uint8_t *branchTarget = nullptr;
  const uint8_t *switchTable = nullptr;
  const fused_call_t *fusedCall = nullptr;  // the sequence of the fused call mark that just ran
  // Frames parked by returns (see CanParkFrame), oldest first.
  uint32_t parkedFrames[SCR_VM_MAX_FRAMES];
  int parked = 0;
  // How many of the newest frames were taken from parked ones and have run only the steps that may
  // run while frames are parked: such a frame still meets CanParkFrame's conditions, but for what
  // may be left on the stack, so its return parks it without checking the store again. Any other
  // step, and every return that does not park, sets it back to 0.
  int heldDepth = 0;

  auto frameRecord = [&s]() -> scr_function_frame_t & { return s.frames[s.frameCount]; };

#define NEED(n)                                                                          \
  do {                                                                                   \
    if (__builtin_expect(top - (n) < startTop, 0)) BadByteCode(inst, "stack underflow"); \
  } while (0)
#define ROOM()                                                                             \
  do {                                                                                     \
    if (__builtin_expect(top >= stackLimit, 0)) BadByteCode(inst, "value stack overflow"); \
  } while (0)

  // One indirect jump per handler, so that each opcode predicts its own successor.
  static void *const kDispatch[256] = {
      &&L_OP_End,
      &&H_Return,
      &&L_OP_PushUndefined,
      &&L_OP_PushZero,
      &&L_OP_PushByte,
      &&L_OP_PushNegByte,
      &&L_OP_PushUShort,
      &&L_OP_PushNegUShort,
      &&L_OP_PushInt,
      &&L_OP_PushFloat,
      &&L_OP_PushString,
      &&L_OP_PushIString,
      &&L_OP_PushVector,
      &&L_OP_SelectLevel,
      &&L_OP_SelectAnim,
      &&L_OP_PushSelf,
      &&L_OP_PushLevel,
      &&L_OP_PushGame,
      &&L_OP_PushAnim,
      &&L_OP_PushAnimation,
      &&L_OP_RefGame,
      &&L_OP_PushFunction,
      &&L_OP_NewLocal,
      &&L_OP_DropLocals,
      &&H_PushLocal0,
      &&H_PushLocal1,
      &&H_PushLocal2,
      &&H_PushLocal3,
      &&H_PushLocal4,
      &&H_PushLocal5,
      &&H_PushLocal,
      &&H_PushLocalElement,
      &&L_OP_PushElement,
      &&H_RefLocalElement0,
      &&H_RefLocalElement,
      &&L_OP_RefElement,
      &&L_OP_ClearElement,
      &&L_OP_PushNewArray,
      &&L_OP_SelectSelfChecked,
      &&L_OP_PushLevelField,
      &&L_OP_PushAnimField,
      &&L_OP_PushSelfField,
      &&L_OP_PushField,
      &&L_OP_RefLevelField,
      &&L_OP_RefAnimField,
      &&L_OP_RefSelfField,
      &&L_OP_RefField,
      &&L_OP_ClearField,
      &&H_NewParamLocal,
      &&L_OP_BindParam0,
      &&L_OP_BindParam,
      &&L_OP_BindWaittillParam,
      &&L_OP_DropArgs,
      &&H_CheckNoExtraArgs,
      &&H_RefLocal0,
      &&H_RefLocal,
      &&L_OP_StoreLevelField,
      &&L_OP_StoreRef,
      &&L_OP_StoreAnimField,
      &&L_OP_StoreSelfField,
      &&H_StoreLocal0,
      &&H_StoreLocal,
      &&L_OP_CallBuiltin0,
      &&L_OP_CallBuiltin1,
      &&L_OP_CallBuiltin2,
      &&L_OP_CallBuiltin3,
      &&L_OP_CallBuiltin4,
      &&L_OP_CallBuiltin5,
      &&L_OP_CallBuiltin,
      &&L_OP_CallMethod0,
      &&L_OP_CallMethod1,
      &&L_OP_CallMethod2,
      &&L_OP_CallMethod3,
      &&L_OP_CallMethod4,
      &&L_OP_CallMethod5,
      &&L_OP_CallMethod,
      &&L_OP_Wait,
      &&L_OP_WaittillFrameEnd,
      &&H_PushCallMark,
      &&L_OP_CallNoArgs,
      &&H_Call,
      &&L_OP_CallPointer,
      &&L_OP_CallOn,
      &&L_OP_CallOnPointer,
      &&L_OP_Thread,
      &&L_OP_ThreadPointer,
      &&L_OP_ThreadOn,
      &&L_OP_ThreadOnPointer,
      &&L_OP_Pop,
      &&L_OP_SelectFieldObject,
      &&L_OP_SelectLocalObject,
      &&L_OP_ToBool,
      &&L_OP_Not,
      &&L_OP_Complement,
      &&H_JumpIfFalse,
      &&H_JumpIfTrue,
      &&L_OP_JumpIfFalseKeep,
      &&L_OP_JumpIfTrueKeep,
      &&L_OP_Jump,
      &&H_LoopBack,
      &&H_Increment,
      &&H_Decrement,
      &&L_OP_BitOr,
      &&L_OP_BitXor,
      &&L_OP_BitAnd,
      &&H_Equal,
      &&H_NotEqual,
      &&H_Less,
      &&H_Greater,
      &&H_LessEqual,
      &&H_GreaterEqual,
      &&L_OP_ShiftLeft,
      &&L_OP_ShiftRight,
      &&H_Add,
      &&H_Subtract,
      &&H_Multiply,
      &&L_OP_Divide,
      &&L_OP_Modulo,
      &&L_OP_Size,
      &&L_OP_WaittillMatch,
      &&L_OP_Waittill,
      &&L_OP_Notify,
      &&L_OP_Endon,
      &&L_OP_PushArgsMark,
      &&L_OP_Switch,
      &&L_OP_SwitchTable,
      &&L_OP_MakeVector,
      &&L_OP_Nop,
      &&L_OP_Abort,
      &&L_OP_PushEntityObject,
      &&L_OP_PushObject,
      &&L_OP_PushNamedLocal,
      &&L_OP_RefNamedLocal,
      &&L_OP_ProfileBegin,
      &&L_OP_ProfileEnd,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
      &&L_default,
  };
  // While frames are parked: the steps that may run without giving them back, else the give-back.
  static void *const kParked[256] = {
      &&P_GiveBack,
      &&H_Return,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_PushLocal0,
      &&P_PushLocal1,
      &&P_PushLocal2,
      &&P_PushLocal3,
      &&P_PushLocal4,
      &&P_PushLocal5,
      &&P_PushLocal,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_CheckNoExtraArgs,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_PushCallMark,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_Add,
      &&P_Subtract,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
      &&P_GiveBack,
  };
#define OPCODE (*opPos)
#define NEXT()                     \
  do {                             \
    __builtin_prefetch(pos + 128); \
    opPos = pos;                   \
    goto *kDispatch[*pos++];       \
  } while (0)
// The next step after one that may leave frames parked: only steps that cannot disturb them run
// before they are given back.
#define NEXT_PARKED()                                       \
  do {                                                      \
    __builtin_prefetch(pos + 128);                          \
    opPos = pos;                                            \
    goto *((parked | heldDepth) ? kParked : kDispatch)[*pos++]; \
  } while (0)
  for (;;) {
    try {
      for (;;) {
        __builtin_prefetch(pos + 128);
        opPos = pos;
        switch (*pos++) {
          case OP_End:
          L_OP_End:
          case OP_Return:
          L_OP_Return : {
            scr_value_t result{{0}, SCR_TYPE_UNDEFINED};
            if (OPCODE == OP_Return) {
              NEED(1);
              result = *top;
              top->type = SCR_TYPE_UNDEFINED;
              top--;
            }
            const uint32_t status = vars[SCR_OBJECT_BASE + localId].status;
            const uint32_t caller = Scr_StatusType(status) == SCR_TYPE_CHILD_FRAME ? Scr_StatusName(status) : 0;
            EndRunningFrame(inst, s, localId, localVarCount, localVars, top, startTop);
            if (caller) {
              *top = result;
              ReleaseEndedFrame(inst, vars, localId);
              localId = caller;
              const scr_function_frame_t &f = frameRecord();
              pos = f.pos;
              localVarCount = f.localVarCount;
              NEXT();
            }
            startTop[1] = result;
            goto thread_exit;
          }
          case OP_PushUndefined:
          L_OP_PushUndefined:
            ROOM();
            (++top)->type = SCR_TYPE_UNDEFINED;
            top->u.intValue = 0;
            NEXT();
          case OP_PushZero:
          L_OP_PushZero:
            ROOM();
            (++top)->type = SCR_TYPE_INT;
            top->u.intValue = 0;
            NEXT();
          case OP_PushByte:
          L_OP_PushByte:
            ROOM();
            (++top)->type = SCR_TYPE_INT;
            top->u.intValue = *pos++;
            NEXT();
          case OP_PushNegByte:
          L_OP_PushNegByte:
            ROOM();
            (++top)->type = SCR_TYPE_INT;
            top->u.intValue = -(int)*pos++;
            NEXT();
          case OP_PushUShort:
          L_OP_PushUShort:
            ROOM();
            (++top)->type = SCR_TYPE_INT;
            top->u.intValue = ReadU16(pos);
            pos += 2;
            NEXT();
          case OP_PushNegUShort:
          L_OP_PushNegUShort:
            ROOM();
            (++top)->type = SCR_TYPE_INT;
            top->u.intValue = -(int)ReadU16(pos);
            pos += 2;
            NEXT();
          case OP_PushInt:
          L_OP_PushInt:
            ROOM();
            (++top)->type = SCR_TYPE_INT;
            top->u.intValue = ReadI32(pos);
            pos += 4;
            NEXT();
          case OP_PushFloat:
          L_OP_PushFloat:
            ROOM();
            (++top)->type = SCR_TYPE_FLOAT;
            top->u.floatValue = ReadF32(pos);
            pos += 4;
            NEXT();
          case OP_PushString:
          L_OP_PushString:
          case OP_PushIString:
          L_OP_PushIString : {
            ROOM();
            scr_string_t id = ReadU16(pos);
            pos += 2;
            ++top;
            top->type = OPCODE == OP_PushString ? SCR_TYPE_STRING : SCR_TYPE_ISTRING;
            top->u.stringValue = id;
            Scr_AddRefToString(id, inst);
            NEXT();
          }
          case OP_PushVector:
          L_OP_PushVector:
            ROOM();
            ++top;
            top->type = SCR_TYPE_VECTOR;
            top->u.vectorValue = ConstVectorAt(inst, pos);
            pos += 12;
            NEXT();
          case OP_SelectLevel:
          L_OP_SelectLevel:
            objectReg = s.levelId;
            NEXT();
          case OP_SelectAnim:
          L_OP_SelectAnim:
            objectReg = s.animId;
            NEXT();
          case OP_PushSelf:
          L_OP_PushSelf:
            ROOM();
            SetObjectOrUndefined(inst, ++top, FrameSelf(vars, localId));
            NEXT();
          case OP_PushLevel:
          L_OP_PushLevel:
          case OP_PushAnim:
          L_OP_PushAnim:
            ROOM();
            SetObjectOrUndefined(inst, ++top, OPCODE == OP_PushLevel ? s.levelId : s.animId);
            NEXT();
          case OP_PushGame:
          L_OP_PushGame:
            ROOM();
            *++top = s.gameId ? Scr_GetVariableValue(inst, Scr_VariableIndex(inst, s.gameId))
                              : scr_value_t{{0}, SCR_TYPE_UNDEFINED};
            NEXT();
          case OP_PushAnimation:
          L_OP_PushAnimation:
            ROOM();
            (++top)->type = SCR_TYPE_ANIMATION;
            top->u.uintValue = ReadU32(pos);
            pos += 4;
            NEXT();
          case OP_RefGame:
          L_OP_RefGame:
            slotReg = 0;
            varReg = s.gameId ? Scr_VariableIndex(inst, s.gameId) : HolderIndex(inst);
            NEXT();
          case OP_PushFunction:
          L_OP_PushFunction:
            ROOM();
            (++top)->type = SCR_TYPE_FUNCTION;
            top->u.codePosValue = ReadU32(pos);
            pos += 4;
            NEXT();
          case OP_NewLocal:
          L_OP_NewLocal:
          case OP_NewParamLocal: {
            uint32_t name = ReadU16(pos);
            pos += 2;
            if (localVars - (s.localVarStorage + SCR_VM_LOCAL_VAR_PAD - 1) >= SCR_VM_LOCAL_VARS) {
              BadByteCode(inst, "too many local variables");
            }
            *++localVars = Scr_NewVariableInline(inst, localId, name);  // the contents index
            localVarCount++;
            if (OPCODE == OP_NewLocal) NEXT();
            if (top->type != SCR_TYPE_PRECODEPOS) {
              NEED(1);
              StoreInto(inst, vars, vars[*localVars], *top);
              top--;
            }
            NEXT();
          }
          case OP_DropLocals:
          L_OP_DropLocals : {
            uint32_t count = *pos++;
            if (count > localVarCount) BadByteCode(inst, "local variable count");
            for (uint32_t i = 0; i < count; i++) {
              uint32_t index = *localVars--;
              localVarCount--;
              Scr_RemoveChildById(inst, Scr_GetVarIdFromIndex(inst, localId, index), localId);
            }
            NEXT();
          }
          case OP_PushLocal0:
          case OP_PushLocal1:
          case OP_PushLocal2:
          case OP_PushLocal3:
          case OP_PushLocal4:
          case OP_PushLocal5:
          case OP_PushLocal:
          case OP_PushLocalElement:
          L_OP_PushLocalElement : {
            ROOM();
            uint32_t n = OPCODE < OP_PushLocal ? (uint32_t)(OPCODE - OP_PushLocal0) : *pos++;
            const scr_variable_t &v = vars[localVars[-LocalIndex(inst, n, localVarCount)]];
            ++top;
            top->type = Scr_StatusType(v.status);
            top->u.uintValue = v.value;
            AddRef(inst, vars, *top);
            if (OPCODE != OP_PushLocalElement) NEXT();
            [[fallthrough]];
          }
          case OP_PushElement:
          L_OP_PushElement:
            NEED(2);
            Scr_EvalElement(inst, top - 1, top);
            top--;
            NEXT();
          case OP_RefLocalElement0:
          L_OP_RefLocalElement0:
          case OP_RefLocalElement:
          case OP_RefElement:
          L_OP_RefElement : {
            NEED(1);
            uint32_t index;
            if (OPCODE == OP_RefElement) {
              index = varReg;
            } else {
              uint32_t n = OPCODE == OP_RefLocalElement0 ? 0 : *pos++;
              index = localVars[-LocalIndex(inst, n, localVarCount)];
            }
            RefElement(inst, index, top, &objectReg, &slotReg, &varReg);
            top--;
            NEXT();
          }
          case OP_ClearElement:
          L_OP_ClearElement:
            NEED(1);
            Scr_ClearElementAt(inst, top, varReg);
            top--;
            NEXT();
          case OP_PushNewArray:
          L_OP_PushNewArray:
            ROOM();
            (++top)->type = SCR_TYPE_OBJECT;
            top->u.pointerValue = Scr_AllocArray(inst);
            NEXT();
          case OP_SelectSelfChecked:
          L_OP_SelectSelfChecked:
            objectReg = CheckedSelf(inst, FrameSelf(vars, localId));
            NEXT();
          case OP_PushLevelField:
          L_OP_PushLevelField:
          case OP_PushAnimField:
          L_OP_PushAnimField:
          case OP_PushSelfField:
          L_OP_PushSelfField:
          case OP_PushField:
          L_OP_PushField : {
            ROOM();
            uint32_t name = ReadU16(pos);
            pos += 2;
            ++top;
            top->type = SCR_TYPE_UNDEFINED;
            uint32_t object = OPCODE == OP_PushLevelField  ? s.levelId
                              : OPCODE == OP_PushAnimField ? s.animId
                              : OPCODE == OP_PushSelfField ? CheckedSelf(inst, FrameSelf(vars, localId))
                                                           : objectReg;
            *top = FieldOf(inst, object, name);
            NEXT();
          }
          case OP_RefLevelField:
          L_OP_RefLevelField:
          case OP_RefAnimField:
          L_OP_RefAnimField:
          case OP_RefSelfField:
          L_OP_RefSelfField:
          case OP_RefField:
          L_OP_RefField : {
            uint32_t name = ReadU16(pos);
            pos += 2;
            if (OPCODE == OP_RefLevelField) objectReg = s.levelId;
            if (OPCODE == OP_RefAnimField) objectReg = s.animId;
            if (OPCODE == OP_RefSelfField) objectReg = FrameSelf(vars, localId);
            slotReg = Scr_GetFieldVariableId(inst, name, objectReg);
            varReg = slotReg ? Scr_VariableIndex(inst, slotReg) : 0;
            NEXT();
          }
          case OP_ClearField:
          L_OP_ClearField : {
            uint32_t name = ReadU16(pos);
            pos += 2;
            Scr_ClearObjectField(inst, objectReg, name);
            NEXT();
          }
          case OP_BindParam0:
          L_OP_BindParam0:
          case OP_BindParam:
          L_OP_BindParam : {
            uint32_t n = OPCODE == OP_BindParam0 ? 0 : *pos++;
            if (top->type != SCR_TYPE_PRECODEPOS) {
              NEED(1);
              Scr_SetVariableValue(inst, *top, localVars[-LocalIndex(inst, n, localVarCount)]);
              top--;
            }
            NEXT();
          }
          case OP_BindWaittillParam:
          L_OP_BindWaittillParam : {
            uint32_t n = *pos++;
            if (top->type == SCR_TYPE_CODEPOS) {
              Scr_SetVariableValue(inst, scr_value_t{{0}, SCR_TYPE_UNDEFINED},
                                   localVars[-LocalIndex(inst, n, localVarCount)]);
            } else {
              NEED(1);
              Scr_SetVariableValue(inst, *top, localVars[-LocalIndex(inst, n, localVarCount)]);
              top--;
            }
            NEXT();
          }
          case OP_DropArgs:
          L_OP_DropArgs:
            while (top > startTop && top->type != SCR_TYPE_CODEPOS) {
              Release(inst, vars, top);
              top--;
            }
            NEXT();
          case OP_CheckNoExtraArgs:
            if (top->type != SCR_TYPE_PRECODEPOS) Scr_Error("function called with too many parameters", inst, false);
            top->type = SCR_TYPE_CODEPOS;
            NEXT();
          case OP_RefLocal0:
            slotReg = 0;
            varReg = localVars[-LocalIndex(inst, 0, localVarCount)];
            NEXT();
          case OP_RefLocal:
            slotReg = 0;
            varReg = localVars[-LocalIndex(inst, *pos++, localVarCount)];
            NEXT();
          case OP_StoreLevelField:
          L_OP_StoreLevelField:
          case OP_StoreAnimField:
          L_OP_StoreAnimField : {
            NEED(1);
            uint32_t name = ReadU16(pos);
            pos += 2;
            uint32_t object = OPCODE == OP_StoreLevelField ? s.levelId : s.animId;
            if (!object) BadByteCode(inst, "no level object");
            Scr_SetVariableValue(inst, *top, Scr_GetVariable(inst, object, name));
            top--;
            NEXT();
          }
          case OP_StoreSelfField:
          L_OP_StoreSelfField : {
            NEED(1);
            uint32_t name = ReadU16(pos);
            pos += 2;
            objectReg = FrameSelf(vars, localId);
            slotReg = Scr_GetFieldVariableId(inst, name, objectReg);
            varReg = slotReg ? Scr_VariableIndex(inst, slotReg) : 0;
            StoreSelected(inst, top, objectReg, slotReg, varReg);
            top--;
            NEXT();
          }
          case OP_StoreRef:
          L_OP_StoreRef:
            NEED(1);
            if (varReg && (!slotReg || top->type != SCR_TYPE_UNDEFINED)) {
              StoreInto(inst, vars, vars[varReg], *top);
            } else {
              StoreSelected(inst, top, objectReg, slotReg, varReg);
            }
            top--;
            NEXT();
          case OP_StoreLocal0:
          case OP_StoreLocal: {
            NEED(1);
            uint32_t n = OPCODE == OP_StoreLocal0 ? 0 : *pos++;
            StoreInto(inst, vars, vars[localVars[-LocalIndex(inst, n, localVarCount)]], *top);
            top--;
            NEXT();
          }
          case OP_CallBuiltin0:
          L_OP_CallBuiltin0:
          case OP_CallBuiltin1:
          L_OP_CallBuiltin1:
          case OP_CallBuiltin2:
          L_OP_CallBuiltin2:
          case OP_CallBuiltin3:
          L_OP_CallBuiltin3:
          case OP_CallBuiltin4:
          L_OP_CallBuiltin4:
          case OP_CallBuiltin5:
          L_OP_CallBuiltin5:
          case OP_CallBuiltin:
          L_OP_CallBuiltin:
          case OP_CallMethod0:
          L_OP_CallMethod0:
          case OP_CallMethod1:
          L_OP_CallMethod1:
          case OP_CallMethod2:
          L_OP_CallMethod2:
          case OP_CallMethod3:
          L_OP_CallMethod3:
          case OP_CallMethod4:
          L_OP_CallMethod4:
          case OP_CallMethod5:
          L_OP_CallMethod5:
          case OP_CallMethod:
          L_OP_CallMethod : {
            const bool method = OPCODE >= OP_CallMethod0;
            int count;
            if (OPCODE == OP_CallBuiltin || OPCODE == OP_CallMethod) {
              count = *pos++;
            } else {
              count = OPCODE - (method ? OP_CallMethod0 : OP_CallBuiltin0);
            }
            uint32_t index = ReadU16(pos);
            pos += 2;
            NEED(count + (method ? 1 : 0));
            if (index >= s.builtinCount || !s.builtins[index].function) BadByteCode(inst, "unknown built-in");
            if (s.builtinIsMethod[index] != method) BadByteCode(inst, "built-in called as the wrong kind");
            frameRecord().pos = pos;
            s.localVars = localVars;  // a thread the built-in starts stacks its locals above ours
            if (method) {
              scr_value_t object = *top;
              top->type = SCR_TYPE_UNDEFINED;
              top--;
              s.top = (int)(top - s.stack);
              s.paramCount = count;
              uint32_t objectType =
                  object.type == SCR_TYPE_OBJECT ? Scr_GetObjectTypeById(inst, object.u.pointerValue) : object.type;
              if (objectType != SCR_TYPE_ENTITY) {
                Release(inst, vars, &object);
                Scr_SetErrorPos(inst, -1);
                Scr_ErrorF(inst, false, "%s is not an entity", Scr_TypeName(objectType));
              }
              scr_entref_t ref = Scr_GetEntityIdRef(inst, object.u.pointerValue);
              Scr_RemoveRefToObject(inst, object.u.pointerValue);
              s.builtins[index].method(ref);
            } else {
              s.top = (int)(top - s.stack);
              s.paramCount = count;
              s.builtins[index].function();
            }
            top = s.stack + s.top;
            pos = frameRecord().pos;
            if (s.paramCount) {
              Scr_ReleaseParams(inst);
              top = s.stack + s.top;
            }
            if (!s.resultCount) {
              ROOM();
              (++top)->type = SCR_TYPE_UNDEFINED;
            } else {
              s.resultCount = 0;
            }
            NEXT();
          }
          // Suspending a thread (saving its stack, the time list and the notify lists) belongs to
          // the waits: the registers go to the exec state, the hook saves the stack, and
          // thread_suspended leaves through thread_exit.
          case OP_Wait:
          L_OP_Wait : {
            NEED(1);
            const int ticks = WaitTicks(inst, top);
            top--;
            s.exec = scr_exec_state_t{pos, localId, localVarCount, top, startTop};
            s.localVars = localVars;
            Scr_VmWait(inst, ticks);
            goto thread_suspended;
          }
          case OP_WaittillFrameEnd:
          L_OP_WaittillFrameEnd:
            s.exec = scr_exec_state_t{pos, localId, localVarCount, top, startTop};
            s.localVars = localVars;
            Scr_VmWaittillFrameEnd(inst);
            goto thread_suspended;
          case OP_PushCallMark:
          case OP_PushArgsMark:
          L_OP_PushArgsMark:
            ROOM();
            (++top)->type = SCR_TYPE_PRECODEPOS;
            top->u.intValue = 0;
            NEXT();
          case OP_CallNoArgs:
          L_OP_CallNoArgs:
          case OP_Call:
          L_OP_Call:
          case OP_CallPointer:
          L_OP_CallPointer:
          case OP_CallOn:
          L_OP_CallOn:
          case OP_CallOnPointer:
          L_OP_CallOnPointer : {
            uint32_t target = 0;
            if (OPCODE == OP_CallNoArgs || OPCODE == OP_Call || OPCODE == OP_CallOn) {
              target = ReadU32(pos);
              pos += 4;
            }
            if (OPCODE == OP_CallNoArgs) {
              ROOM();
              (++top)->type = SCR_TYPE_PRECODEPOS;
            }
            if (OPCODE == OP_CallPointer || OPCODE == OP_CallOnPointer) {
              NEED(1);
              if (top->type != SCR_TYPE_FUNCTION) {
                Scr_SetErrorPos(inst, 1);
                Scr_ErrorF(inst, false, "%s is not a function pointer", Scr_TypeName(top->type));
              }
              target = top->u.codePosValue;
              top--;
            }
            uint32_t self;
            if (OPCODE == OP_CallOn || OPCODE == OP_CallOnPointer) {
              NEED(1);
              if (top->type != SCR_TYPE_OBJECT) Scr_ErrorF(inst, false, "%s is not an object", Scr_TypeName(top->type));
              self = top->u.pointerValue;  // the stack's reference moves into the frame
              top->type = SCR_TYPE_UNDEFINED;
              top--;
            } else {
              self = FrameSelf(vars, localId);
              if (self) Scr_AddRefToObject(inst, self);
            }
            const uint8_t *entry = s.programBase + target;
            if (target >= s.programSize || s.frameCount >= SCR_VM_MAX_FRAMES - 1) {
              if (self) Scr_RemoveRefToObject(inst, self);
              if (target >= s.programSize) BadByteCode(inst, "jump outside the program");
              Scr_SetErrorPos(inst, OPCODE == OP_CallPointer || OPCODE == OP_CallOnPointer ? 1 : 0);
              Scr_Error("script stack overflow (too many embedded function calls)", inst, false);
            }
            uint32_t id = NewFrameObject(inst, SCR_TYPE_CHILD_FRAME, localId, self);
            scr_function_frame_t &f = frameRecord();
            f.pos = pos;
            f.localVarCount = localVarCount;
            s.frameCount++;
            frameRecord().localId = id;
            localVarCount = 0;
            localId = id;
            pos = entry;
            NEXT();
          }
          case OP_Thread:
          L_OP_Thread:
          case OP_ThreadPointer:
          L_OP_ThreadPointer:
          case OP_ThreadOn:
          L_OP_ThreadOn:
          case OP_ThreadOnPointer:
          L_OP_ThreadOnPointer : {
            uint32_t target = 0;
            if (OPCODE == OP_Thread || OPCODE == OP_ThreadOn) {
              target = ReadU32(pos);
              pos += 4;
            }
            threadArgs = (int)ReadU32(pos);
            pos += 4;
            if (threadArgs < 0 || threadArgs > SCR_VM_STACK_SIZE) BadByteCode(inst, "argument count");
            scr_value_t function{{0}, SCR_TYPE_UNDEFINED}, object{{0}, SCR_TYPE_UNDEFINED};
            if (OPCODE == OP_ThreadPointer || OPCODE == OP_ThreadOnPointer) {
              NEED(1);
              function = *top;
              top->type = SCR_TYPE_UNDEFINED;
              top--;
            }
            if (OPCODE == OP_ThreadOn || OPCODE == OP_ThreadOnPointer) {
              NEED(1);
              object = *top;
              top->type = SCR_TYPE_UNDEFINED;
              top--;
            }
            NEED(threadArgs);
            if (function.type != SCR_TYPE_UNDEFINED || OPCODE == OP_ThreadPointer || OPCODE == OP_ThreadOnPointer) {
              if (function.type != SCR_TYPE_FUNCTION) {
                uint32_t type = function.type;
                Release(inst, vars, &object);
                Release(inst, vars, &function);
                Scr_SetErrorPos(inst, 1);
                Scr_ErrorF(inst, false, "%s is not a function pointer", Scr_TypeName(type));
              }
              target = function.u.codePosValue;
            }
            uint32_t self;
            if (OPCODE == OP_ThreadOn || OPCODE == OP_ThreadOnPointer) {
              if (object.type != SCR_TYPE_OBJECT) {
                uint32_t type = object.type;
                Release(inst, vars, &object);
                Scr_SetErrorPos(inst, 1);
                Scr_ErrorF(inst, false, "%s is not an object", Scr_TypeName(type));
              }
              self = object.u.pointerValue;
            } else {
              self = FrameSelf(vars, localId);
              if (self) Scr_AddRefToObject(inst, self);
            }
            if (target >= s.programSize || s.frameCount >= SCR_VM_MAX_FRAMES - 1) {
              if (self) Scr_RemoveRefToObject(inst, self);
              if (target >= s.programSize) BadByteCode(inst, "jump outside the program");
              Scr_SetErrorPos(inst, 1);
              Scr_Error("script stack overflow (too many embedded function calls)", inst, false);
            }
            uint32_t id = NewFrameObject(inst, SCR_TYPE_THREAD, 0, self);
            scr_function_frame_t &f = frameRecord();
            f.pos = pos;
            f.localVarCount = localVarCount;
            f.startTop = startTop;
            startTop = top - threadArgs;
            f.top = startTop;
            f.topType = startTop->type;
            startTop->type = SCR_TYPE_PRECODEPOS;
            s.threadCallDepth++;
            s.frameCount++;
            frameRecord().localId = id;
            localVarCount = 0;
            localId = id;
            pos = s.programBase + target;
            NEXT();
          }
          case OP_Pop:
          L_OP_Pop:
            NEED(1);
            Release(inst, vars, top);
            top--;
            NEXT();
          case OP_SelectFieldObject:
          L_OP_SelectFieldObject:
            NEED(1);
            objectReg = Scr_StoreFieldObject(top, inst, s.fieldHolderId);
            top--;
            NEXT();
          case OP_SelectLocalObject:
          L_OP_SelectLocalObject:
            objectReg = Scr_GetFieldObject(inst, localVars[-LocalIndex(inst, *pos++, localVarCount)]);
            NEXT();
          case OP_ToBool:
          L_OP_ToBool:
            NEED(1);
            if (top->type != SCR_TYPE_INT) Scr_ToBool(inst, top);
            else top->u.intValue = top->u.intValue != 0;
            NEXT();
          case OP_Not:
          L_OP_Not:
            NEED(1);
            if (top->type != SCR_TYPE_INT) Scr_ToBool(inst, top);
            top->u.intValue = !top->u.intValue;
            NEXT();
          case OP_Complement:
          L_OP_Complement:
            NEED(1);
            Scr_OpComplement(inst, top);
            NEXT();
          case OP_JumpIfFalse:
          L_OP_JumpIfFalse:
          case OP_JumpIfTrue:
          L_OP_JumpIfTrue:
          case OP_JumpIfFalseKeep:
          L_OP_JumpIfFalseKeep:
          case OP_JumpIfTrueKeep:
          L_OP_JumpIfTrueKeep : {
            NEED(1);
            uint32_t offset = ReadU16(pos);
            pos += 2;
            int truth;
            if (top->type == SCR_TYPE_INT) {
              truth = top->u.intValue != 0;
            } else {
              Scr_ToBool(inst, top);
              truth = top->u.intValue;
            }
            const bool onTrue = OPCODE == OP_JumpIfTrue || OPCODE == OP_JumpIfTrueKeep;
            const bool keep = OPCODE == OP_JumpIfFalseKeep || OPCODE == OP_JumpIfTrueKeep;
            if ((truth != 0) == onTrue) {
              pos = JumpTarget(s, inst, pos, offset);
              if (!keep) top--;
            } else {
              top--;
            }
            NEXT();
          }
          case OP_Jump:
          L_OP_Jump : {
            int32_t offset = ReadI32(pos);
            pos += 4;
            pos = JumpTarget(s, inst, pos, offset);
            NEXT();
          }
          case OP_LoopBack:
          L_OP_LoopBack : {
            uint32_t offset = ReadU16(pos);
            pos += 2;
            branchTarget = JumpTarget(s, inst, pos, -(int64_t)offset);
            if ((++loopChecks & kLoopCheckMask) == 0) {
              const int now = Sys_Milliseconds();
              if (now - s.lastWaitTime >= kLoopWatchMs) {
                if (s.mapStart) {
                  Com_PrintWarning(CON_CHANNEL_PARSERSCRIPT,
                                   "script runtime warning: potential infinite loop in script.\n");
                  Scr_PrintCodePos(inst, CON_CHANNEL_PARSERSCRIPT, 0, pos);
                  s.lastWaitTime = now;
                } else if (!scrDebugSwitches[inst].developer) {
                  Com_PrintError(CON_CHANNEL_PARSERSCRIPT,
                                 "script runtime error: potential infinite loop in script - killing thread.\n");
                  Scr_PrintCodePos(inst, CON_CHANNEL_PARSERSCRIPT, 0, pos);
                  s.lastWaitTime = now;
                  // The thread goes frame by frame, as if each returned.
                  for (;;) {
                    const uint32_t status = vars[SCR_OBJECT_BASE + localId].status;
                    const uint32_t caller = Scr_StatusType(status) == SCR_TYPE_CHILD_FRAME ? Scr_StatusName(status) : 0;
                    Scr_EndFrameObject(inst, localId);
                    localVars -= localVarCount;
                    while (top > startTop && top->type != SCR_TYPE_CODEPOS) {
                      Release(inst, vars, top);
                      top--;
                    }
                    s.frameCount--;
                    if (!caller) break;
                    Scr_RemoveRefToObject(inst, localId);
                    if (top > startTop) top--;  // the callee's frame marker
                    localId = caller;
                    localVarCount = frameRecord().localVarCount;
                  }
                  startTop[1].type = SCR_TYPE_UNDEFINED;
                  goto thread_exit;
                } else {
                  Scr_DumpScriptThreads(inst);
                  Scr_Error("potential infinite loop in script", inst, true);
                }
              }
            }
            pos = branchTarget;
            NEXT();
          }
          case OP_Increment:
          L_OP_Increment:
          case OP_Decrement:
          L_OP_Decrement : {
            pos++;  // the OP_StoreRef that follows
            if (varReg && Scr_StatusType(vars[varReg].status) == SCR_TYPE_INT) {
              // An int in a script variable changes in place: no reference is involved.
              vars[varReg].value += OPCODE == OP_Increment ? 1u : 0xffffffffu;
              NEXT();
            }
            scr_value_t value = ReadSelected(inst, varReg);
            if (value.type != SCR_TYPE_INT) {
              uint32_t type = value.type;
              Release(inst, vars, &value);
              Scr_ErrorF(inst, false,
                         OPCODE == OP_Increment ? "++ must be applied to an int (applied to %s)"
                                                : "-- must be applied to an int (applied to %s)",
                         Scr_TypeName(type));
            }
            value.u.intValue = (int)((uint32_t)value.u.intValue + (OPCODE == OP_Increment ? 1u : 0xffffffffu));
            StoreSelected(inst, &value, objectReg, slotReg, varReg);
            NEXT();
          }
          case OP_Equal:
          case OP_NotEqual:
          case OP_Less:
          case OP_Greater:
          case OP_LessEqual:
          case OP_GreaterEqual:
          case OP_Add:
          case OP_Subtract:
          case OP_Multiply:
          case OP_BitOr:
          L_OP_BitOr:
          case OP_BitXor:
          L_OP_BitXor:
          case OP_BitAnd:
          L_OP_BitAnd : {
            NEED(2);
            scr_value_t *left = top - 1;
            if (left->type == SCR_TYPE_INT && top->type == SCR_TYPE_INT) {
              const int32_t a = left->u.intValue, b = top->u.intValue;
              int32_t r;
              switch (OPCODE) {
                case OP_Equal:
                  r = a == b;
                  break;
                case OP_NotEqual:
                  r = a != b;
                  break;
                case OP_Less:
                  r = a < b;
                  break;
                case OP_Greater:
                  r = a > b;
                  break;
                case OP_LessEqual:
                  r = a <= b;
                  break;
                case OP_GreaterEqual:
                  r = a >= b;
                  break;
                case OP_Add:
                  r = (int32_t)((uint32_t)a + (uint32_t)b);
                  break;
                case OP_Subtract:
                  r = (int32_t)((uint32_t)a - (uint32_t)b);
                  break;
                case OP_Multiply:
                  r = (int32_t)((uint32_t)a * (uint32_t)b);
                  break;
                case OP_BitOr:
                  r = a | b;
                  break;
                case OP_BitXor:
                  r = a ^ b;
                  break;
                default:
                  r = a & b;
                  break;
              }
              left->u.intValue = r;
              top--;
              NEXT();
            }
            Scr_ApplyOperator(inst, left, OPCODE, top);
            top--;
            NEXT();
          }
          case OP_ShiftLeft:
          L_OP_ShiftLeft:
          case OP_ShiftRight:
          L_OP_ShiftRight:
          case OP_Divide:
          L_OP_Divide:
          case OP_Modulo:
          L_OP_Modulo:
            NEED(2);
            Scr_ApplyOperator(inst, top - 1, OPCODE, top);
            top--;
            NEXT();
          case OP_Size:
          L_OP_Size:
            NEED(1);
            Scr_OpSize(inst, top);
            NEXT();
          case OP_WaittillMatch:
          L_OP_WaittillMatch:
          case OP_Waittill:
          L_OP_Waittill:
          case OP_Endon:
          L_OP_Endon:
            if (OPCODE == OP_WaittillMatch) pos++;
            NEED(2);
            CheckNotifyOperands(inst, top, OPCODE);
            {
              const uint32_t object = top->u.pointerValue;
              const scr_string_t event = (scr_string_t)top[-1].u.stringValue;
              top -= 2;
              if (OPCODE == OP_Endon) {
                Scr_VmEndon(inst, localId, object, event);
                NEXT();
              }
              // A waittillmatch keeps its count byte as the saved position: the notifier reads it.
              s.exec =
                  scr_exec_state_t{OPCODE == OP_WaittillMatch ? pos - 1 : pos, localId, localVarCount, top, startTop};
              s.localVars = localVars;
              Scr_VmWaittill(inst, object, event);
            }
            goto thread_suspended;
          case OP_Notify:
          L_OP_Notify : {
            NEED(2);
            CheckNotifyOperands(inst, top, OPCODE);
            {
              const uint32_t object = top->u.pointerValue;
              const scr_string_t event = (scr_string_t)top[-1].u.stringValue;
              top -= 2;
              frameRecord().pos = pos;
              s.localVars = localVars;
              Scr_NotifyObject(inst, object, event, top);
              // The delivery may have ended the running functions (endon).
              pos = frameRecord().pos;
              Scr_RemoveRefToObject(inst, object);
              Scr_RemoveRefToString(event, inst);
            }
            while (top > startTop && top->type != SCR_TYPE_PRECODEPOS) {
              Release(inst, vars, top);
              top--;
            }
            if (top <= startTop) BadByteCode(inst, "stack underflow");
            top--;
            NEXT();
          }
          case OP_Switch:
          L_OP_Switch : {
            NEED(1);
            int32_t offset = ReadI32(pos);
            pos += 4;
            switchTable = JumpTarget(s, inst, pos, offset);
            const uint32_t count = ReadU16(switchTable);
            if ((uint64_t)(switchTable - s.programBase) + 2 + (uint64_t)count * 8 > s.programSize) {
              BadByteCode(inst, "switch table outside the program");
            }
            s.switchCaseCount = (int)count;
            uint32_t key;
            if (top->type == SCR_TYPE_STRING) {
              key = top->u.stringValue;
              Release(inst, vars, top);
            } else if (top->type == SCR_TYPE_INT) {
              int i = top->u.intValue;
              if (i < SCR_ARRAY_INDEX_MIN || i > SCR_ARRAY_INDEX_MAX)
                Scr_ErrorF(inst, false, "switch index %d out of range", i);
              key = Scr_IntegerKeyName(i);
            } else {
              Scr_ErrorF(inst, false, "cannot switch on %s", Scr_TypeName(top->type));
              key = 0;
            }
            top--;
            const uint8_t *entry = switchTable + 2;
            const uint8_t *next = entry + count * 8;
            uint32_t lastKey = 1;
            for (uint32_t i = 0; i < count; i++, entry += 8) {
              lastKey = ReadU32(entry);
              if (lastKey == key) {
                next = CodeAt(inst, ReadU32(entry + 4));
                lastKey = 1;
                break;
              }
            }
            if (lastKey == 0) next = CodeAt(inst, ReadU32(entry - 4));
            pos = next;
            NEXT();
          }
          case OP_SwitchTable:
          L_OP_SwitchTable : {
            const uint32_t count = ReadU16(pos);
            pos = JumpTarget(s, inst, pos, 2 + (int64_t)count * 8);
            NEXT();
          }
          case OP_MakeVector:
          L_OP_MakeVector:
            NEED(3);
            top -= 2;
            Scr_MakeVectorValue(inst, top);
            NEXT();
          case OP_Nop:
          L_OP_Nop:
            NEXT();
          case OP_Abort:
          L_OP_Abort:
            s.exec = scr_exec_state_t{pos, localId, localVarCount, top, startTop};
            s.localVars = localVars;
            return 0;
          case OP_PushEntityObject:
          L_OP_PushEntityObject : {
            ROOM();
            uint32_t classnum = ReadU32(pos);
            uint32_t entnum = ReadU32(pos + 4);
            pos += 8;
            uint32_t id = classnum < CLASS_NUM_COUNT ? Scr_FindEntityObjectId((int)classnum, inst, (int)entnum) : 0;
            if (!id) Scr_Error("unknown object", inst, false);
            (++top)->type = SCR_TYPE_OBJECT;
            top->u.pointerValue = id;
            Scr_AddRefToObject(inst, id);
            NEXT();
          }
          case OP_PushObject:
          L_OP_PushObject : {
            ROOM();
            uint32_t id = ReadU16(pos);
            pos += 2;
            if (!id || id > SCR_OBJECT_ID_MAX || !Scr_IsObjectInUse(inst, id)) Scr_Error("unknown object", inst, false);
            (++top)->type = SCR_TYPE_OBJECT;
            top->u.pointerValue = id;
            Scr_AddRefToObject(inst, id);
            NEXT();
          }
          case OP_PushNamedLocal:
          L_OP_PushNamedLocal : {
            ROOM();
            uint32_t name = ReadU16(pos);
            pos += 2;
            uint32_t index = Scr_FindVariable(inst, localId, name);
            *++top = index ? Scr_GetVariableValue(inst, index) : scr_value_t{{0}, SCR_TYPE_UNDEFINED};
            NEXT();
          }
          case OP_RefNamedLocal:
          L_OP_RefNamedLocal : {
            uint32_t name = ReadU16(pos);
            pos += 2;
            uint32_t index = Scr_FindVariable(inst, localId, name);
            if (!index) Scr_Error("cannot create a new local variable in the debugger", inst, false);
            slotReg = 0;
            varReg = index;
            NEXT();
          }
          case OP_ProfileBegin:
          L_OP_ProfileBegin:
          case OP_ProfileEnd:
          L_OP_ProfileEnd:
            pos++;
            NEXT();
            // The hottest opcodes have handlers of their own, which do not test which member of
            // their family they are; their rare cases go to the family's handler above.
// A local compared with an int constant, and the OP_JumpIfFalse that tests the result, in one
// step when the local is an int, the jump lands in the program and the stack has room for both
// pushes; the stack ends as the three handlers leave it (nothing on it can raise). Else the push
// runs alone.
#define TRY_LOCAL_COMPARE(V, AFTER, STEP)                                                                 \
  do {                                                                                                    \
    const uint8_t *q = (AFTER);                                                                           \
    if ((unsigned int)(q[0] - OP_PushZero) > OP_PushInt - OP_PushZero) break;                             \
    int32_t k;                                                                                            \
    if (!ReadIntConstant(q, &k)) break;                                                                   \
    const uint8_t compare = q[0];                                                                         \
    if ((unsigned int)(compare - OP_Equal) > OP_GreaterEqual - OP_Equal || q[1] != OP_JumpIfFalse) break; \
    if (Scr_StatusType((V).status) != SCR_TYPE_INT || !g_scrFastPaths || top + 2 >= stackLimit) break;    \
    const uint8_t *const next = q + 4;                                                                    \
    const int64_t dest = (next - s.programBase) + (int64_t)ReadU16(q + 2);                                \
    if (dest >= (int64_t)s.programSize) break;                                                            \
    const int32_t a = (int32_t)(V).value;                                                                 \
    const int32_t r = IntCompareBy(IntCompareResults(compare), a, k);                                     \
    top[1] = scr_value_t{{r}, SCR_TYPE_INT};                                                              \
    top[2] = scr_value_t{{k}, SCR_TYPE_INT};                                                              \
    pos = r ? next : s.programBase + dest;                                                                \
    STEP();                                                                                               \
  } while (0)
// A second local pushed for an element read or write of a local array (the key after the value,
// or the key after the sum): pushed here as its handler would, and the element opcode entered
// without the two dispatches. Else nothing happens here.
#define TRY_PUSH_KEY_FOR_ELEMENT()                                                                      \
  do {                                                                                                  \
    const uint8_t o = pos[0];                                                                           \
    uint32_t n2;                                                                                        \
    const uint8_t *q;                                                                                   \
    if ((unsigned int)(o - OP_PushLocal0) <= OP_PushLocal5 - OP_PushLocal0) {                           \
      n2 = o - OP_PushLocal0;                                                                           \
      q = pos + 1;                                                                                      \
    } else if (o == OP_PushLocal) {                                                                     \
      n2 = pos[1];                                                                                      \
      q = pos + 2;                                                                                      \
    } else {                                                                                            \
      break;                                                                                            \
    }                                                                                                   \
    if ((q[0] != OP_PushLocalElement && q[0] != OP_RefLocalElement) || n2 >= localVarCount ||           \
        top >= stackLimit || !g_scrFastPaths)                                                           \
      break;                                                                                            \
    const scr_variable_t &v2 = vars[localVars[-(int)n2]];                                               \
    ++top;                                                                                              \
    top->type = Scr_StatusType(v2.status);                                                              \
    top->u.uintValue = v2.value;                                                                        \
    AddRef(inst, vars, *top);                                                                           \
    opPos = q;                                                                                          \
    pos = q + 1;                                                                                        \
    if (q[0] == OP_PushLocalElement) goto H_PushLocalElement;                                           \
    goto H_RefLocalElement;                                                                             \
  } while (0)
#define PUSH_LOCAL_N(N)                                                             \
  H_PushLocal##N : {                                                                \
    ROOM();                                                                         \
    const scr_variable_t &v = vars[localVars[-LocalIndex(inst, N, localVarCount)]]; \
    TRY_LOCAL_COMPARE(v, pos, NEXT);                                                      \
    ++top;                                                                          \
    top->type = Scr_StatusType(v.status);                                           \
    top->u.uintValue = v.value;                                                     \
    AddRef(inst, vars, *top);                                                       \
    if (*pos == OP_Return) goto return_direct;                                      \
    TRY_PUSH_KEY_FOR_ELEMENT();                                                     \
    NEXT();                                                                         \
  }
            PUSH_LOCAL_N(0)
            PUSH_LOCAL_N(1)
            PUSH_LOCAL_N(2)
            PUSH_LOCAL_N(3)
            PUSH_LOCAL_N(4)
            PUSH_LOCAL_N(5)
#undef PUSH_LOCAL_N
          H_PushLocal : {
            ROOM();
            const uint32_t n = *pos++;
            const scr_variable_t &v = vars[localVars[-LocalIndex(inst, n, localVarCount)]];
            TRY_LOCAL_COMPARE(v, pos, NEXT);
            ++top;
            top->type = Scr_StatusType(v.status);
            top->u.uintValue = v.value;
            AddRef(inst, vars, *top);
            TRY_PUSH_KEY_FOR_ELEMENT();
            NEXT();
          }
#undef TRY_PUSH_KEY_FOR_ELEMENT
          H_StoreLocal0 : {
            NEED(1);
            StoreInto(inst, vars, vars[localVars[-LocalIndex(inst, 0, localVarCount)]], *top);
            top--;
            NEXT();
          }
          H_StoreLocal : {
            NEED(1);
            const uint32_t n = *pos++;
            StoreInto(inst, vars, vars[localVars[-LocalIndex(inst, n, localVarCount)]], *top);
            top--;
            NEXT();
          }
#define INT_BINARY(NAME, EXPR)                                                                  \
  H_##NAME : {                                                                                  \
    NEED(2);                                                                                    \
    scr_value_t *left = top - 1;                                                                \
    if (__builtin_expect(((left->type ^ SCR_TYPE_INT) | (top->type ^ SCR_TYPE_INT)) == 0, 1)) { \
      const int32_t a = left->u.intValue, b = top->u.intValue;                                  \
      left->u.intValue = (EXPR);                                                                \
      top--;                                                                                    \
      if (*pos == OP_Return) goto return_direct;                                                \
      NEXT();                                                                                   \
    }                                                                                           \
    Scr_ApplyOperator(inst, left, OPCODE, top);                                                 \
    top--;                                                                                      \
    NEXT();                                                                                     \
  }
// A compare of two ints that an OP_JumpIfFalse tests next also runs that jump, as the jump's
// own handler would (it is the current opcode from there on, for any error it raises).
#define INT_COMPARE(NAME, EXPR)                                                                 \
  H_##NAME : {                                                                                  \
    NEED(2);                                                                                    \
    scr_value_t *left = top - 1;                                                                \
    if (__builtin_expect(((left->type ^ SCR_TYPE_INT) | (top->type ^ SCR_TYPE_INT)) == 0, 1)) { \
      const int32_t a = left->u.intValue, b = top->u.intValue;                                  \
      const int32_t r = (EXPR);                                                                 \
      left->u.intValue = r;                                                                     \
      top = left;                                                                               \
      if (*pos == OP_JumpIfFalse) {                                                             \
        opPos = pos;                                                                            \
        const uint32_t offset = ReadU16(pos + 1);                                               \
        pos += 3;                                                                               \
        if (!r) pos = JumpTarget(s, inst, pos, offset);                                         \
        top--;                                                                                  \
      }                                                                                         \
      NEXT();                                                                                   \
    }                                                                                           \
    Scr_ApplyOperator(inst, left, OPCODE, top);                                                 \
    top--;                                                                                      \
    NEXT();                                                                                     \
  }
            INT_COMPARE(Equal, a == b)
            INT_COMPARE(NotEqual, a != b)
            INT_COMPARE(Less, a < b)
            INT_COMPARE(Greater, a > b)
            INT_COMPARE(LessEqual, a <= b)
            INT_COMPARE(GreaterEqual, a >= b)
#undef INT_COMPARE
            INT_BINARY(Add, (int32_t)((uint32_t)a + (uint32_t)b))
            INT_BINARY(Subtract, (int32_t)((uint32_t)a - (uint32_t)b))
            INT_BINARY(Multiply, (int32_t)((uint32_t)a * (uint32_t)b))
#undef INT_BINARY
          H_JumpIfFalse : {
            NEED(1);
            if (__builtin_expect(top->type != SCR_TYPE_INT, 0)) goto L_OP_JumpIfFalse;
            const uint32_t offset = ReadU16(pos);
            pos += 2;
            if (!top->u.intValue) pos = JumpTarget(s, inst, pos, offset);
            top--;
            NEXT();
          }
          H_JumpIfTrue : {
            NEED(1);
            if (__builtin_expect(top->type != SCR_TYPE_INT, 0)) goto L_OP_JumpIfTrue;
            const uint32_t offset = ReadU16(pos);
            pos += 2;
            if (top->u.intValue) pos = JumpTarget(s, inst, pos, offset);
            top--;
            NEXT();
          }
          H_Call : {
            const uint32_t target = ReadU32(pos);
            if (__builtin_expect(target >= s.programSize || s.frameCount >= SCR_VM_MAX_FRAMES - 1, 0)) goto L_OP_Call;
            pos += 4;
            const uint32_t self = FrameSelf(vars, localId);
            if (self) Scr_AddRefToObjectInline(inst, vars, self);
            const uint32_t id = NewFrameObject(inst, SCR_TYPE_CHILD_FRAME, localId, self);
            scr_function_frame_t &f = s.frames[s.frameCount];
            f.pos = pos;
            f.localVarCount = localVarCount;
            s.frames[++s.frameCount].localId = id;
            localVarCount = 0;
            localId = id;
            pos = s.programBase + target;
            // The callee's first opcode is most often its first parameter.
            if (*pos != OP_NewParamLocal) NEXT();
            opPos = pos++;
            goto H_NewParamLocal;
          }
          // The call mark, a local, an int constant, the subtraction or addition of the two and the
          // call that takes the result, in one step when the local is an int and the stack has room
          // for the three pushes; the stack ends as the single handlers leave it, and the call is
          // the current opcode from there on. Else the mark is pushed alone.
#define FUSED_CALL_MARK(CALL)                                                                \
  do {                                                                                       \
    if (!g_scrFastPaths || top + 2 >= stackLimit) break;                                     \
    const fused_call_t *fc = &g_fusedCalls[inst][FusedSiteSlot(pos)];                         \
    if (__builtin_expect(fc->site != pos, 0) && !(fc = DecodeFusedCall(inst, pos))) break;   \
    const uint32_t n = fc->local;                                                            \
    if (n >= localVarCount) break;                                                           \
    const scr_variable_t &lv = vars[localVars[-(int)n]];                                     \
    if (Scr_StatusType(lv.status) != SCR_TYPE_INT) break;                                    \
    const uint32_t a = lv.value;                                                             \
    const int32_t k = fc->k;                                                                 \
    const int32_t r = (int32_t)(fc->subtract ? a - (uint32_t)k : a + (uint32_t)k);           \
    top[1] = scr_value_t{{0}, SCR_TYPE_PRECODEPOS};                                          \
    top[2] = scr_value_t{{r}, SCR_TYPE_INT};                                                 \
    top[3] = scr_value_t{{k}, SCR_TYPE_INT};                                                 \
    top += 2;                                                                                \
    fusedCall = fc;                                                                          \
    opPos = fc->call;                                                                        \
    pos = fc->call + 1;                                                                      \
    goto CALL;                                                                               \
  } while (0)
          H_PushCallMark : {
            FUSED_CALL_MARK(H_Call);
            ROOM();
            (++top)->type = SCR_TYPE_PRECODEPOS;
            top->u.intValue = 0;
            NEXT();
          }
          H_NewParamLocal : {
            const uint32_t name = ReadU16(pos);
            pos += 2;
            if (localVars - (s.localVarStorage + SCR_VM_LOCAL_VAR_PAD - 1) >= SCR_VM_LOCAL_VARS) {
              BadByteCode(inst, "too many local variables");
            }
            *++localVars = Scr_NewVariableInline(inst, localId, name);  // the contents index
            localVarCount++;
            if (top->type != SCR_TYPE_PRECODEPOS) {
              NEED(1);
              StoreInto(inst, vars, vars[*localVars], *top);
              top--;
            }
            if (*pos != OP_CheckNoExtraArgs) NEXT();
            opPos = pos++;
            goto H_CheckNoExtraArgs;
          }
          H_CheckNoExtraArgs:
            if (top->type != SCR_TYPE_PRECODEPOS) Scr_Error("function called with too many parameters", inst, false);
            top->type = SCR_TYPE_CODEPOS;
            NEXT();
          // A return to a calling frame; a thread's end takes the family handler. Pushes and sums
          // followed by a return come here without a dispatch.
          return_direct:
            opPos = pos++;
            goto H_Return;
          H_Return : {
            const uint32_t status = vars[SCR_OBJECT_BASE + localId].status;
            if (__builtin_expect(top <= startTop || Scr_StatusType(status) != SCR_TYPE_CHILD_FRAME, 0)) {
              if (parked) GiveBackParkedFrames(inst, parkedFrames, parked);
              heldDepth = 0;
              goto L_OP_Return;
            }
            // Read and written field by field: the sum or push just before wrote them apart, and a
            // whole-value load (or a spill of the pair stored by halves and reloaded whole) waits
            // for the stores.
            const uint32_t resultType = top->type;
            const scr_payload_t resultU = top->u;
            top->type = SCR_TYPE_UNDEFINED;
            top--;
            if (heldDepth ? top->type == SCR_TYPE_CODEPOS && top > startTop
                          : CanParkFrame(s, vars, localId, Scr_StatusName(status), localVarCount, top, startTop)) {
              if (__builtin_expect(parked >= SCR_VM_MAX_FRAMES, 0)) goto return_end;
              // The frame's end, but for what it gives back (see CanParkFrame).
              heldDepth -= heldDepth != 0;
              localVars--;
              s.frameCount--;
              top->u = resultU;
              top->type = resultType;
              parkedFrames[parked++] = localId;
              localId = Scr_StatusName(status);
              const scr_function_frame_t &f = s.frames[s.frameCount];
              pos = f.pos;
              localVarCount = f.localVarCount;
              NEXT_PARKED();
            }
          return_end:
            if (parked) GiveBackParkedFrames(inst, parkedFrames, parked);
            heldDepth = 0;
            EndRunningFrame(inst, s, localId, localVarCount, localVars, top, startTop);
            top->u = resultU;
            top->type = resultType;
            ReleaseEndedFrame(inst, vars, localId);
            localId = Scr_StatusName(status);
            const scr_function_frame_t &f = s.frames[s.frameCount];
            pos = f.pos;
            localVarCount = f.localVarCount;
            NEXT();
          }
          // Element reads and writes of an array held in a local, by an int key in range: the
          // element is looked up here; everything else (other containers and keys, an array to be
          // copied or made, a full stack) takes the family handler, which raises the errors.
          H_PushLocalElement : {
            const uint32_t n = *pos;
            if (__builtin_expect(
                    n >= localVarCount || top >= stackLimit || top <= startTop || top->type != SCR_TYPE_INT, 0)) {
              goto L_OP_PushLocalElement;
            }
            const scr_variable_t &lv = vars[localVars[-(int)n]];
            if (__builtin_expect(Scr_StatusType(lv.status) != SCR_TYPE_OBJECT, 0)) goto L_OP_PushLocalElement;
            const uint32_t arrayId = lv.value;
            const scr_variable_t &av = vars[SCR_OBJECT_BASE + arrayId];
            const int key = top->u.intValue;
            if (__builtin_expect(Scr_StatusType(av.status) != SCR_TYPE_ARRAY || (av.value & 0xffff) == 0xffff ||
                                     key < SCR_ARRAY_INDEX_MIN || key > SCR_ARRAY_INDEX_MAX,
                                 0)) {
              goto L_OP_PushLocalElement;
            }
            pos++;
            const uint32_t name = Scr_IntegerKeyName(key);
            const uint32_t id = Scr_FindChildInline(vars, name, Scr_ChildBucket(arrayId, name));
            if (id) {
              const scr_variable_t &ev = vars[vars[SCR_CHILD_BASE + id].storage];
              top->type = Scr_StatusType(ev.status);
              top->u.uintValue = ev.value;
              AddRef(inst, vars, *top);
            } else {
              top->type = SCR_TYPE_UNDEFINED;
              top->u.uintValue = 0;
            }
            top[1] = scr_value_t{{0}, SCR_TYPE_UNDEFINED};  // where the container was pushed and released
            // An int element added to an int below it, the sum often stored in a local: both run here
            // as their handlers would (neither can raise on ints).
            if (pos[0] != OP_Add || ((top[-1].type ^ SCR_TYPE_INT) | (top->type ^ SCR_TYPE_INT)) || !g_scrFastPaths)
              NEXT();
            top[-1].u.intValue = (int32_t)((uint32_t)top[-1].u.intValue + (uint32_t)top->u.intValue);
            top--;
            if (pos[1] != OP_StoreLocal || pos[2] >= localVarCount) {
              pos++;
              NEXT();
            }
            StoreInto(inst, vars, vars[localVars[-(int)pos[2]]], *top);
            top--;
            pos += 3;
            if (*pos != OP_RefLocal0 && *pos != OP_RefLocal) NEXT();
            elementLoopSum = true;
            goto element_loop;
          }
#define REF_LOCAL_ELEMENT(NAME, N, OPERAND_BYTES)                                                      \
  NAME : {                                                                                             \
    const uint32_t n = (N);                                                                            \
    if (__builtin_expect(n >= localVarCount || top <= startTop || top->type != SCR_TYPE_INT, 0)) {     \
      goto L_OP_RefLocalElement0;                                                                      \
    }                                                                                                  \
    const uint32_t index = localVars[-(int)n];                                                         \
    const scr_variable_t &lv = vars[index];                                                            \
    if (__builtin_expect(Scr_StatusType(lv.status) != SCR_TYPE_OBJECT, 0)) goto L_OP_RefLocalElement0; \
    const uint32_t arrayId = lv.value;                                                                 \
    const scr_variable_t &av = vars[SCR_OBJECT_BASE + arrayId];                                        \
    const int key = top->u.intValue;                                                                   \
    /* Only an array this variable alone holds is changed in place. */                                 \
    if (__builtin_expect(Scr_StatusType(av.status) != SCR_TYPE_ARRAY || (av.value & 0xffff) != 0 ||    \
                             key < SCR_ARRAY_INDEX_MIN || key > SCR_ARRAY_INDEX_MAX,                   \
                         0)) {                                                                         \
      goto L_OP_RefLocalElement0;                                                                      \
    }                                                                                                  \
    pos += (OPERAND_BYTES);                                                                            \
    const uint32_t name = Scr_IntegerKeyName(key);                                                     \
    const uint32_t bucket = Scr_ChildBucket(arrayId, name);                                            \
    uint32_t id = Scr_FindChildInline(vars, name, bucket);                                             \
    if (!id && !(id = Scr_TryNewChildInline(inst, arrayId, name, bucket)))                             \
      id = Scr_NewChildVariable(inst, arrayId, name, bucket);                                          \
    objectReg = arrayId;                                                                               \
    slotReg = id;                                                                                      \
    varReg = vars[SCR_CHILD_BASE + id].storage;                                                        \
    top--;                                                                                             \
    /* The store that most often follows runs without a dispatch. */                                   \
    if (*pos != OP_StoreRef) NEXT();                                                                   \
    opPos = pos++;                                                                                     \
    /* A loop latch next and a value that holds no reference: the store as its handler does it,     \
       then the loop's next iterations (see element_loop). */                                          \
    if ((*pos != OP_RefLocal0 && *pos != OP_RefLocal) || top->type == SCR_TYPE_UNDEFINED ||            \
        Scr_IsCountedType(top->type) || top - 1 < startTop)                                            \
      goto L_OP_StoreRef;                                                                              \
    StoreInto(inst, vars, vars[varReg], *top);                                                         \
    top--;                                                                                             \
    elementLoopSum = false;                                                                            \
    goto element_loop;                                                                                 \
  }
            REF_LOCAL_ELEMENT(H_RefLocalElement0, 0, 0)
            REF_LOCAL_ELEMENT(H_RefLocalElement, *pos, 1)
#undef REF_LOCAL_ELEMENT
          // The next iterations of a counted loop whose body is the element step just run (see
          // DecodeElementLoop), from its latch on, in RunElementLoop: each step as its handlers would
          // leave the store, the stack and the registers. The types the handlers test of the locals
          // and the array are tested once here: only the loop changes them, and it keeps them (it
          // stores ints into j and m and values into elements only). Whatever the handlers would do
          // otherwise (a key out of range, a missing element summed, no id left for a new one, an old
          // element holding a reference, a sum element of another kind, a clock read due) and the
          // loop's end continue in the handlers from that step's opcode, with the latch's registers
          // and the slots above the top as the handlers leave them.
          element_loop : {
            element_loop_t loop;
            if (!DecodeElementLoop(s, pos, elementLoopSum, localVarCount, localVars, top, stackLimit, &loop)) NEXT();
            const uint32_t vType = Scr_StatusType(vars[loop.v].status);
            const scr_variable_t &lv = vars[loop.a];
            const uint32_t arrayId = lv.value;
            const scr_variable_t &av = vars[SCR_OBJECT_BASE + arrayId];
            if (Scr_StatusType(vars[loop.j].status) != SCR_TYPE_INT || Scr_StatusType(vars[loop.c].status) != SCR_TYPE_INT ||
                Scr_StatusType(vars[loop.k].status) != SCR_TYPE_INT || Scr_StatusType(lv.status) != SCR_TYPE_OBJECT ||
                Scr_StatusType(av.status) != SCR_TYPE_ARRAY)
              NEXT();
            if (elementLoopSum) {
              if (vType != SCR_TYPE_INT || (av.value & 0xffff) == 0xffff ||
                  Scr_IsCountedType(Scr_StatusType(vars[loop.m].status)))
                NEXT();
              pos = RunElementLoop<inst, true>(loop, top, &loopChecks, arrayId, vType);
            } else {
              if (Scr_IsCountedType(vType) || vType == SCR_TYPE_UNDEFINED || (av.value & 0xffff) != 0) NEXT();
              pos = RunElementLoop<inst, false>(loop, top, &loopChecks, arrayId, vType);
            }
            slotReg = 0;
            varReg = loop.j;
            NEXT();
          }
            // The loop latch: a local int incremented (or decremented) in place and the backward jump,
            // without dispatches between them, while no clock read is due and the target lies in the
            // program; the registers end as the single handlers leave them.
#define REF_LOCAL(NAME, N, OPERAND_BYTES)                                          \
  NAME : {                                                                         \
    slotReg = 0;                                                                   \
    varReg = localVars[-LocalIndex(inst, (N), localVarCount)];                     \
    pos += (OPERAND_BYTES);                                                        \
    const uint8_t step = pos[0];                                                   \
    if ((step != OP_Increment && step != OP_Decrement) || pos[1] != OP_StoreRef || \
        Scr_StatusType(vars[varReg].status) != SCR_TYPE_INT || !g_scrFastPaths)    \
      NEXT();                                                                      \
    vars[varReg].value += step == OP_Increment ? 1u : 0xffffffffu;                 \
    pos += 2;                                                                      \
    if (pos[0] != OP_LoopBack || ((loopChecks + 1) & kLoopCheckMask) == 0 ||       \
        (pos + 3 - s.programBase) < (int64_t)ReadU16(pos + 1))                     \
      NEXT();                                                                      \
    loopChecks++;                                                                  \
    pos = pos + 3 - ReadU16(pos + 1);                                              \
    NEXT();                                                                        \
  }
            REF_LOCAL(H_RefLocal0, 0, 0)
            REF_LOCAL(H_RefLocal, *pos, 1)
#undef REF_LOCAL
          // A backward jump between two clock reads; the target stays in a register (the family
          // handler keeps it where the recovery sees it).
          H_LoopBack : {
            pos += 2;
            const uint8_t *target = JumpTarget(s, inst, pos, -(int64_t)ReadU16(pos - 2));
            if (__builtin_expect(((loopChecks + 1) & kLoopCheckMask) == 0, 0)) {
              pos -= 2;
              goto L_OP_LoopBack;
            }
            loopChecks++;
            pos = target;
            NEXT();
          }
          // An int in a script variable changes in place; everything else takes the family handler.
          H_Increment:
            if (__builtin_expect(!varReg || Scr_StatusType(vars[varReg].status) != SCR_TYPE_INT, 0))
              goto L_OP_Increment;
            pos++;  // the OP_StoreRef that follows
            vars[varReg].value += 1u;
            NEXT();
          H_Decrement:
            if (__builtin_expect(!varReg || Scr_StatusType(vars[varReg].status) != SCR_TYPE_INT, 0))
              goto L_OP_Decrement;
            pos++;
            vars[varReg].value -= 1u;
            NEXT();
          // The steps that may run while frames are parked, each only where it touches no variable
          // and cannot raise; anything else gives the frames back first and runs its own handler.
#define P_PUSH_LOCAL(NAME, N, OPERAND_BYTES)                    \
  NAME : {                                                      \
    const uint32_t n = (N);                                     \
    if (n >= localVarCount || top >= stackLimit) goto P_GiveBack; \
    const scr_variable_t &v = vars[localVars[-(int)n]];         \
    if (Scr_StatusType(v.status) != SCR_TYPE_INT) goto P_GiveBack; \
    pos += (OPERAND_BYTES);                                     \
    TRY_LOCAL_COMPARE(v, pos, NEXT_PARKED);                     \
    if (*pos != OP_Return) {                                    \
      pos = opPos + 1;                                          \
      goto P_GiveBack;                                          \
    }                                                           \
    ++top;                                                      \
    top->type = SCR_TYPE_INT;                                   \
    top->u.uintValue = v.value;                                 \
    goto return_direct;                                         \
  }
            P_PUSH_LOCAL(P_PushLocal0, 0, 0)
            P_PUSH_LOCAL(P_PushLocal1, 1, 0)
            P_PUSH_LOCAL(P_PushLocal2, 2, 0)
            P_PUSH_LOCAL(P_PushLocal3, 3, 0)
            P_PUSH_LOCAL(P_PushLocal4, 4, 0)
            P_PUSH_LOCAL(P_PushLocal5, 5, 0)
            P_PUSH_LOCAL(P_PushLocal, *pos, 1)
#undef P_PUSH_LOCAL
          P_PushCallMark:
            FUSED_CALL_MARK(parked_call);
            goto P_GiveBack;
#define P_INT_BINARY(NAME, EXPR)                                                                 \
  NAME : {                                                                                       \
    if (top - 2 < startTop || ((top[-1].type ^ SCR_TYPE_INT) | (top->type ^ SCR_TYPE_INT))) goto P_GiveBack; \
    const uint32_t a = top[-1].u.uintValue, b = top->u.uintValue;                                \
    top[-1].u.intValue = (int32_t)(EXPR);                                                        \
    top--;                                                                                       \
    if (*pos == OP_Return) goto return_direct;                                                   \
    NEXT_PARKED();                                                                               \
  }
            P_INT_BINARY(P_Add, a + b)
            P_INT_BINARY(P_Subtract, a - b)
#undef P_INT_BINARY
          P_CheckNoExtraArgs:
            if (top->type != SCR_TYPE_PRECODEPOS) goto P_GiveBack;
            top->type = SCR_TYPE_CODEPOS;
            NEXT_PARKED();
          // Any other step (opPos at it, pos after its opcode byte) gives the frames back first.
          P_GiveBack:
            if (parked) GiveBackParkedFrames(inst, parkedFrames, parked);
            heldDepth = 0;
            goto *kDispatch[*opPos];
          // A call (opPos at it, pos after its opcode) that takes the newest parked frame in place of
          // a new one, as the pops of a new frame and its first parameter would: when the callee binds
          // one parameter of that frame's local's name and checks for no more, the self is the same
          // and the store would take the inline paths. Else the frames go back and the call runs.
          parked_call : {
            // Only the fused call mark comes here (fusedCall its sequence): the mark and an int
            // argument are on top.
            const uint8_t *entry = fusedCall->paramEntry;
            if (__builtin_expect(!parked || !entry || s.frameCount >= SCR_VM_MAX_FRAMES - 1 ||
                                     localVars - (s.localVarStorage + SCR_VM_LOCAL_VAR_PAD - 1) >= SCR_VM_LOCAL_VARS,
                                 0))
              goto parked_call_refused;
            const uint32_t id = parkedFrames[parked - 1];
            scr_variable_t &p = vars[SCR_OBJECT_BASE + id];
            const uint32_t c = p.prevSibling;
            scr_variable_t &cv = vars[c];
            if (__builtin_expect(fusedCall->paramName != Scr_StatusName(cv.status) ||
                                     p.objectInfo != FrameSelf(vars, localId) ||
                                     s.childFree + (unsigned int)parked <= s.standaloneUsed,
                                 0))
              goto parked_call_refused;
            parked--;
            heldDepth++;
            pos += 4;
            scr_function_frame_t &f = s.frames[s.frameCount];
            f.pos = pos;
            f.localVarCount = localVarCount;
            s.frames[++s.frameCount].localId = id;
            p.status = (SCR_SLOT_EXTERNAL << SCR_STATUS_STATE_SHIFT) | (localId << SCR_STATUS_NAME_SHIFT) |
                       SCR_TYPE_CHILD_FRAME;
            localId = id;
            localVarCount = 1;
            // The parameter, as a new local would be made and the int stored into it (the parked
            // local holds no counted value to release).
            cv.status = (cv.status & ~SCR_STATUS_TYPE_MASK) | SCR_TYPE_INT;
            cv.value = top->u.uintValue;
            top--;
            *++localVars = c;
            top->type = SCR_TYPE_CODEPOS;  // the argument check
            pos = entry + 4;
            // A callee most often tests its parameter first: that push and compare, on the int
            // just stored, without looking the local up again.
            if (*pos == OP_PushLocal0) {
              opPos = pos++;
              TRY_LOCAL_COMPARE(cv, pos, NEXT_PARKED);
              goto P_PushLocal0;
            }
            opPos = entry + 3;
            NEXT_PARKED();
          }
          parked_call_refused:
            if (parked) GiveBackParkedFrames(inst, parkedFrames, parked);
            heldDepth = 0;
            goto H_Call;
#undef TRY_LOCAL_COMPARE
#undef FUSED_CALL_MARK
          default:
          L_default:
            // Bytes beyond the opcode set are skipped.
            NEXT();
        }
        continue;

      thread_suspended:
        // The thread's stack is saved: its root frame is current and the records above are gone.
        localId = s.exec.localId;
        localVars = s.localVars;
        top = s.exec.top;
        startTop[1].type = SCR_TYPE_UNDEFINED;
        goto thread_exit;

      thread_exit:
        // The thread finished (its result is above startTop) or was suspended (undefined there).
        if (s.threadCallDepth) {
          s.threadCallDepth--;
          Scr_RemoveRefToObject(inst, localId);
          const scr_function_frame_t &f = frameRecord();
          pos = f.pos;
          localId = f.localId;
          localVarCount = f.localVarCount;
          top = f.top;
          startTop = f.startTop;
          top->type = f.topType;
          top++;
          continue;
        }
        s.exec = scr_exec_state_t{pos, localId, localVarCount, top, startTop};
        s.localVars = localVars;
        return localId;
      }
    } catch (const scr_error_exception_t &) {
      // No step that raises runs with frames parked; should one, they go back before the report.
      if (parked) GiveBackParkedFrames(inst, parkedFrames, parked);
      heldDepth = 0;
      const int opcode = OPCODE;
      // 1. Which recorded position of the failing opcode the report shows.
      int errorPos = s.errorPos;
      if (opcode == OP_RefLocalElement0 || opcode == OP_RefLocalElement || opcode == OP_RefElement ||
          opcode == OP_ClearElement || opcode == OP_RefNamedLocal) {
        if (errorPos < 0) errorPos = 1;
      } else if (opcode == OP_PushSelfField || opcode == OP_PushField || opcode == OP_ClearField ||
                 opcode == OP_StoreRef || opcode == OP_StoreSelfField || opcode == OP_Increment ||
                 opcode == OP_Decrement) {
        errorPos = 0;
      } else if (opcode >= OP_CallBuiltin0 && opcode <= OP_CallBuiltin) {
        if (errorPos > 0) errorPos = s.paramCount - errorPos + 1;
      } else if (opcode >= OP_CallMethod0 && opcode <= OP_CallMethod) {
        if (errorPos > 0) errorPos = s.paramCount - errorPos + 2;
        else if (errorPos < 0) errorPos = 1;
      }
      if (s.badByteCode) {
        char text[128];
        snprintf(text, sizeof(text), "bad byte code at %d: %s", (int)(opPos - s.programBase), s.badByteCode);
        s.badByteCode = nullptr;
        s.errorMessage = nullptr;
        Scr_RecordErrorMessage(inst, text);
        s.terminalError = true;
      }
      // 2. The report; a terminal error (or developer mode) leaves through the engine error.
      const bool terminal = s.terminalError;
      Scr_RuntimeErrorReport(inst, pos, errorPos, s.errorMessage ? s.errorMessage : "");
      Scr_ClearPendingError(inst);
      if (terminal) {
        // Only reached when the report did not stop the level: the thread cannot go on.
        Sys_Error("script runtime error");
      }
      // 3. The stack is repaired by the opcode that failed.
      switch (opcode) {
        case OP_PushLocalElement:
        case OP_PushElement:
          Release(inst, vars, top);
          top--;
          Release(inst, vars, top);
          break;
        case OP_RefLocalElement0:
        case OP_RefLocalElement:
        case OP_RefElement:
          slotReg = 0;
          varReg = HolderIndex(inst);
          Release(inst, vars, top);
          top--;
          break;
        case OP_RefNamedLocal:
          slotReg = 0;
          varReg = HolderIndex(inst);
          break;
        case OP_ClearElement:
        case OP_Wait:
          Release(inst, vars, top);
          top--;
          break;
        case OP_SelectSelfChecked:
        case OP_SelectLocalObject:
          objectReg = Scr_GetScratchStruct(inst);
          break;
        case OP_SelectFieldObject:
          objectReg = Scr_GetScratchStruct(inst);
          Release(inst, vars, top);
          top--;
          break;
        case OP_PushSelfField:
        case OP_PushField:
          top->type = SCR_TYPE_UNDEFINED;
          break;
        case OP_RefSelfField:
        case OP_RefField:
          slotReg = 0;
          varReg = HolderIndex(inst);
          break;
        case OP_ClearField:
          s.paramCount = 0;
          break;
        case OP_CheckNoExtraArgs:
          while (top > startTop && top->type != SCR_TYPE_PRECODEPOS) {
            Release(inst, vars, top);
            top--;
          }
          top->type = SCR_TYPE_CODEPOS;
          break;
        case OP_StoreRef:
        case OP_StoreSelfField:
          if (s.paramCount) {
            Scr_ReleaseParams(inst);
          }
          s.paramCount = 0;
          if (top > startTop) {
            Release(inst, vars, top);
            top--;
          }
          break;
        case OP_CallBuiltin0:
        case OP_CallBuiltin1:
        case OP_CallBuiltin2:
        case OP_CallBuiltin3:
        case OP_CallBuiltin4:
        case OP_CallBuiltin5:
        case OP_CallBuiltin:
        case OP_CallMethod0:
        case OP_CallMethod1:
        case OP_CallMethod2:
        case OP_CallMethod3:
        case OP_CallMethod4:
        case OP_CallMethod5:
        case OP_CallMethod:
          top = s.stack + s.top;
          while (s.resultCount > 0) {
            Release(inst, vars, top);
            top--;
            s.resultCount--;
          }
          s.top = (int)(top - s.stack);
          Scr_ReleaseParams(inst);
          top = s.stack + s.top;
          s.resultCount = 0;
          (++top)->type = SCR_TYPE_UNDEFINED;
          pos = frameRecord().pos;
          break;
        case OP_CallNoArgs:
        case OP_Call:
        case OP_CallPointer:
        case OP_CallOn:
        case OP_CallOnPointer:
          while (top > startTop && top->type != SCR_TYPE_PRECODEPOS) {
            Release(inst, vars, top);
            top--;
          }
          top->type = SCR_TYPE_UNDEFINED;
          break;
        case OP_Thread:
        case OP_ThreadPointer:
        case OP_ThreadOn:
        case OP_ThreadOnPointer:
          for (int i = 0; i < threadArgs && top > startTop; i++) {
            Release(inst, vars, top);
            top--;
          }
          (++top)->type = SCR_TYPE_UNDEFINED;
          break;
        case OP_JumpIfFalse:
        case OP_JumpIfTrue:
        case OP_JumpIfFalseKeep:
        case OP_JumpIfTrueKeep:
          Release(inst, vars, top);
          top--;
          break;
        case OP_LoopBack:
          pos = branchTarget;
          break;
        case OP_BitOr:
        case OP_BitXor:
        case OP_BitAnd:
        case OP_Equal:
        case OP_NotEqual:
        case OP_Less:
        case OP_Greater:
        case OP_LessEqual:
        case OP_GreaterEqual:
        case OP_ShiftLeft:
        case OP_ShiftRight:
        case OP_Add:
        case OP_Subtract:
        case OP_Multiply:
        case OP_Divide:
        case OP_Modulo:
          Release(inst, vars, top);
          top--;
          Release(inst, vars, top);
          break;
        case OP_WaittillMatch:
        case OP_Waittill:
        case OP_Endon:
          Release(inst, vars, top);
          top--;
          Release(inst, vars, top);
          top--;
          break;
        case OP_Notify:
          while (top > startTop && top->type != SCR_TYPE_PRECODEPOS) {
            Release(inst, vars, top);
            top--;
          }
          if (top > startTop) top--;
          break;
        case OP_Switch: {
          // The scan ends as if nothing matched: the default case when the table has one.
          const uint32_t count = (uint32_t)s.switchCaseCount;
          if (switchTable) {
            const uint8_t *after = switchTable + 2 + count * 8;
            pos = after;
            if (count && ReadU32(after - 8) == 0) {
              uint32_t target = ReadU32(after - 4);
              if (target < s.programSize) pos = s.programBase + target;
            }
          }
          if (top > startTop) {
            Release(inst, vars, top);
            top--;
          }
          break;
        }
        default:
          break;
      }
      switchTable = nullptr;
    }
  }
#undef NEED
#undef ROOM
#undef NEXT
#undef OPCODE
}
}  // namespace

uint32_t Scr_ExecuteCode(scr_instance_t inst) {
  return inst == SCRIPTINSTANCE_SERVER ? ExecuteCode<SCRIPTINSTANCE_SERVER>() : ExecuteCode<SCRIPTINSTANCE_CLIENT>();
}
