// The byte-code interpreter: one dispatch loop per activation, script calls and thread calls
// inside it, built-in calls, the infinite-loop watchdog, and the recovery that repairs the stack
// after a script error so that the thread goes on with the next opcode.
#include <algorithm>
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

// A loop's watch: the clock is read on every 256th backward jump (when the loop's 8-bit count
// wraps), so a loop is caught at most 255 turns after its limit.
constexpr int kLoopWatchMs = 2500;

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

// The int pushed by an int constant's push at q (PushZero .. PushInt); q moves past it. False for
// anything else.
SCR_INLINE bool ReadIntConstant(const uint8_t *&q, int32_t *k) {
  // The most frequent forms first: a chain of tests costs less here than a jump table.
  if (q[0] == OP_PushByte) {
    *k = q[1];
    q += 2;
  } else if (q[0] == OP_PushInt) {
    *k = ReadI32(q + 1);
    q += 5;
  } else if (q[0] == OP_PushZero) {
    *k = 0;
    q += 1;
  } else if (q[0] == OP_PushUShort || q[0] == OP_PushNegUShort) {
    const int32_t v = ReadU16(q + 1);
    *k = q[0] == OP_PushUShort ? v : -v;
    q += 3;
  } else if (q[0] == OP_PushNegByte) {
    *k = -(int32_t)q[1];
    q += 2;
  } else {
    return false;
  }
  return true;
}

constexpr scr_push_form_t kFirstPushFormWithIntConstants = SCR_PUSH_FORM_INT_COMPARE_JUMP;
constexpr uint32_t kLastIntConstantForm = 57;  // the int forms' range past the first
static_assert(kFirstPushFormWithIntConstants == SCR_PUSH_FORM_NONE + 1, "the int-constant forms follow a plain push's");
static_assert(SCR_PUSH_FORM_BYTE_OP == SCR_PUSH_FORM_BYTE_COMPARE_JUMP + 1 &&
                  SCR_PUSH_FORM_BYTE_OP_BELOW == SCR_PUSH_FORM_BYTE_OP + 2 * SCR_BYTE_OPS &&
                  SCR_PUSH_FORM_ELEMENT_STORE == SCR_PUSH_FORM_BYTE_OP_BELOW_STORE + SCR_BYTE_OPS &&
                  SCR_PUSH_FORM_ELEMENT_SUM == SCR_PUSH_FORM_ELEMENT_STORE + 1 &&
                  SCR_PUSH_FORM_LOCAL_OP == SCR_PUSH_FORM_ELEMENT_SUM + 1 &&
                  SCR_PUSH_FORM_LOCAL_COMPARE_JUMP == SCR_PUSH_FORM_INT_COMPARE_JUMP + kLastIntConstantForm,
              "a local's push tells its int forms apart by one range, then a byte's operations by one compare");
static_assert(SCR_PUSH_FORM_STRING_COMPARE > SCR_PUSH_FORM_LOCAL_COMPARE_JUMP &&
                  SCR_PUSH_FORM_STRING_NOT_EQUAL > SCR_PUSH_FORM_SECOND_LOCAL &&
                  SCR_PUSH_FORM_STRING_KEY < SCR_PUSH_FORM_SECOND_LOCAL &&
                  SCR_PUSH_FORM_RETURN < SCR_PUSH_FORM_SECOND_LOCAL &&
                  SCR_PUSH_FORM_SIZE > SCR_PUSH_FORM_SECOND_LOCAL &&
                  SCR_PUSH_FORM_SIZE_COMPARE_JUMP > SCR_PUSH_FORM_SECOND_LOCAL &&
                  SCR_PUSH_FORM_SWITCH_IN_PROGRAM > SCR_PUSH_FORM_SECOND_LOCAL,
              "a local's push tells its other forms apart on either side of a second local's");
// On either side of a second local's, the forms a local's push tells apart by hand: below it a string
// key, then by the same compare the return above it, then == with a string, the one form left;
// above it a compare with a size, then by the same compare the switch below it, then a size, then
// the rarer != with a string.
static_assert(SCR_PUSH_FORM_STRING_COMPARE == SCR_PUSH_FORM_LOCAL_COMPARE_JUMP + 1 &&
                  SCR_PUSH_FORM_STRING_KEY == SCR_PUSH_FORM_STRING_COMPARE + 1 &&
                  SCR_PUSH_FORM_RETURN == SCR_PUSH_FORM_STRING_KEY + 1 &&
                  SCR_PUSH_FORM_SECOND_LOCAL == SCR_PUSH_FORM_RETURN + 1 &&
                  SCR_PUSH_FORM_SWITCH_IN_PROGRAM == SCR_PUSH_FORM_SECOND_LOCAL + 1 &&
                  SCR_PUSH_FORM_SIZE_COMPARE_JUMP == SCR_PUSH_FORM_SWITCH_IN_PROGRAM + 1 &&
                  SCR_PUSH_FORM_SIZE == SCR_PUSH_FORM_SIZE_COMPARE_JUMP + 1 &&
                  SCR_PUSH_FORM_STRING_NOT_EQUAL == SCR_PUSH_FORM_SIZE + 1,
              "the forms around a second local's are ==, a key and a return below it, and a switch, a "
              "compare with a size, a size and != above it");
static_assert(SCR_PUSH_FORM_STEP_LOOP_BACK == SCR_PUSH_FORM_STEP + 1 &&
                  SCR_PUSH_FORM_STEP_LOOP_TEST == SCR_PUSH_FORM_STEP + 2 &&
                  SCR_PUSH_FORM_STEP_LOOP_TEST_LONG == SCR_PUSH_FORM_STEP + 3 &&
                  SCR_PUSH_FORM_INCREMENT_LOOP_TEST == SCR_PUSH_FORM_STEP + 4 &&
                  SCR_PUSH_FORM_INCREMENT_LOOP_TEST_LONG == SCR_PUSH_FORM_STEP + 5 &&
                  SCR_PUSH_FORM_INCREMENT_LOOP_BACK == SCR_PUSH_FORM_STEP + 6 &&
                  SCR_PUSH_FORM_INCREMENT_LOOP_BOUND == SCR_PUSH_FORM_STEP + 7,
              "a local's reference tells its step forms apart by one compare, and a loop's test by another");

// The int pushed by the int constant's push at q that a push form recorded there; returns the
// position after it. A byte's has forms of its own, so a 16-bit one (a mask or a bound above a
// byte) comes first.
SCR_INLINE const uint8_t *ReadRecordedIntConstant(const uint8_t *q, int32_t *k) {
  const uint8_t c = q[0];
  const int32_t b = q[1];
  if (c == OP_PushUShort) {
    *k = ReadU16(q + 1);
    return q + 3;
  }
  if (c == OP_PushInt) {
    *k = ReadI32(q + 1);
    return q + 5;
  }
  if (c == OP_PushZero) {
    *k = 0;
    return q + 1;
  }
  if (c == OP_PushNegByte) {
    *k = -b;
    return q + 2;
  }
  *k = -(int32_t)ReadU16(q + 1);  // OP_PushNegUShort
  return q + 3;
}

// The compare opcodes (OP_Equal .. OP_GreaterEqual) on two ints, without a branch: each opcode
// has three bits, its result when a > b, a == b and a < b.
struct int_compare_results_t {
  uint8_t bits[256];
};
constexpr int_compare_results_t IntCompareTable() {
  static_assert(OP_NotEqual == OP_Equal + 1 && OP_Less == OP_Equal + 2 && OP_Greater == OP_Equal + 3 &&
                    OP_LessEqual == OP_Equal + 4 && OP_GreaterEqual == OP_Equal + 5,
                "the compare opcodes are consecutive");
  constexpr uint32_t kResults = 0b010 | 0b101 << 3 | 0b100 << 6 | 0b001 << 9 | 0b110 << 12 | 0b011 << 15;
  // By opcode byte, so that a compare's bits are one load (other opcodes: none).
  int_compare_results_t t{};
  for (uint32_t c = 0; c <= OP_GreaterEqual - OP_Equal; c++) t.bits[OP_Equal + c] = (kResults >> (3 * c)) & 7;
  return t;
}
static_assert(sizeof(int_compare_results_t) == sizeof(scr_instance_state_t::intCompareBits));
// Read from the instance's copy (indexed from the instance's register; the static table's address
// would be formed at each use).
SCR_INLINE uint32_t IntCompareResults(const scr_instance_state_t &s, uint8_t compare) {
  return s.intCompareBits[compare];
}
// The result of a compare whose three result bits are `results`.
SCR_INLINE int32_t IntCompareBy(uint32_t results, int32_t a, int32_t b) {
  const unsigned int order = (unsigned int)(a < b) * 2 + (unsigned int)(a == b);
  return (int32_t)((results >> order) & 1);
}

// An int operation of a fused step that cannot raise: +, -, * (wrapping), &, |, ^, and % by other
// than 0 and -1 (by a constant: above 0). False leaves the operation to its own handler.
// kRecorded: a push form recorded the opcode as one of these. kAddFirst: the add is told apart
// before the others (the operation on a sum below, most often an add); an opcode not recorded
// always tests the add first, before the range tests. The opcodes are told apart by hand, the
// arithmetic ones from the bitwise ones: as a switch, this file's case threshold made it a compare
// tree that reached the multiply or the and in seven steps.
template <bool kConstantDivisor = false, bool kRecorded = false, bool kAddFirst = false>
SCR_INLINE bool FusedIntOp(uint8_t op, int32_t a, int32_t b, int32_t *r) {
  static_assert(OP_Subtract == OP_Add + 1 && OP_Multiply == OP_Add + 2 && OP_Modulo == OP_Add + 4 &&
                    OP_BitXor == OP_BitOr + 1 && OP_BitAnd == OP_BitOr + 2 && OP_BitAnd < OP_Add,
                "the fused operations' opcodes");
  if ((kAddFirst || !kRecorded) && op == OP_Add) {
    *r = (int32_t)((uint32_t)a + (uint32_t)b);
    return true;
  }
  if (kRecorded ? op >= OP_Add : (unsigned int)(op - OP_Add) <= OP_Modulo - OP_Add) {
    if (op <= OP_Subtract) {
      *r = (int32_t)(op == OP_Add ? (uint32_t)a + (uint32_t)b : (uint32_t)a - (uint32_t)b);
      return true;
    }
    if (op == OP_Multiply) {
      *r = (int32_t)((uint32_t)a * (uint32_t)b);
      return true;
    }
    if (!kRecorded && op != OP_Modulo) return false;
    if (kConstantDivisor ? b <= 0 : (uint32_t)b + 1u <= 1u) return false;
    *r = a % b;
    return true;
  }
  if (op == OP_BitAnd) {
    *r = a & b;
    return true;
  }
  if (op == OP_BitOr) {
    *r = a | b;
    return true;
  }
  if (!kRecorded && op != OP_BitXor) return false;
  *r = a ^ b;
  return true;
}

// An int key's name less this is the key, for every key in range.
constexpr uint32_t kIntKeyNameOffset = 8388608;
static_assert(SCR_ARRAY_INDEX_MIN + (int)kIntKeyNameOffset >= 0 && SCR_ARRAY_INDEX_MAX + kIntKeyNameOffset <= 0xffffff,
              "the names of int keys in range are the keys plus the offset");

// The local a push of one names (OP_PushLocal0 to OP_PushLocal5, OP_PushLocal) at p, and the
// bytes after the push; null for another opcode.
SCR_INLINE const uint8_t *LocalPushAt(const uint8_t *p, uint32_t *n) {
  if ((unsigned int)(p[0] - OP_PushLocal0) <= OP_PushLocal5 - OP_PushLocal0) {
    *n = p[0] - OP_PushLocal0;
    return p + 1;
  }
  if (p[0] != OP_PushLocal) return nullptr;
  *n = p[1];
  return p + 2;
}

// An operation a fused int sequence may run in place of its handler (see FusedIntOp).
bool IsFusableIntOp(uint8_t op) {
  return op == OP_Add || op == OP_Subtract || op == OP_Multiply || op == OP_BitAnd || op == OP_BitOr ||
         op == OP_BitXor || op == OP_Modulo;
}
bool IsCompare(uint8_t op) { return (unsigned int)(op - OP_Equal) <= OP_GreaterEqual - OP_Equal; }
// An operation, or a compare and the jump that tests it into the program, at q (as the fused local
// sequences take them; a jump out of the program is the jump's own error).
bool IsFusableOpAt(const scr_instance_state_t &s, const uint8_t *q) {
  if (IsFusableIntOp(q[0])) return true;
  if (!IsCompare(q[0]) || q[1] != OP_JumpIfFalse) return false;
  return (q + 4 - s.programBase) + (int64_t)ReadU16(q + 2) < (int64_t)s.programSize;
}

// A push form that is a compare with an int constant and a jump (the operation key form lies
// among them, so they are no range).
constexpr bool IsIntCompareJumpForm(uint8_t form) {
  return form == SCR_PUSH_FORM_INT_COMPARE_JUMP || form == SCR_PUSH_FORM_INT16_COMPARE_JUMP ||
         form == SCR_PUSH_FORM_INT32_COMPARE_JUMP || form == SCR_PUSH_FORM_BYTE_COMPARE_JUMP;
}

// A count up's loop test form less the length of its head's opcode.
constexpr uint32_t kLoopTestByLength = SCR_PUSH_FORM_INCREMENT_LOOP_TEST - 1;

// For a count up or down of a local whose reference's operands end at `after`, its backward jump landing
// at `head`: the length of the head's opcode when it pushes the same local and its record (made
// before, the head lying before `after`) is a compare and jump with an int constant, with another
// local or with another local's size, else 0. The reference is told by the bytes before `after`;
// where they read as both of its opcodes, both must name the head's local.
uint32_t StepToLoopTest(const scr_instance_state_t &s, const uint8_t *after, uint32_t head) {
  const uint8_t *const h = s.programBase + head;
  uint32_t hn, length;
  if ((unsigned int)(h[0] - OP_PushLocal0) <= OP_PushLocal5 - OP_PushLocal0) {
    hn = h[0] - OP_PushLocal0;
    length = 1;
  } else if (h[0] == OP_PushLocal) {
    hn = h[1];
    length = 2;
  } else {
    return 0;
  }
  const int64_t at = after - s.programBase;
  if (head + length >= at) return 0;
  const bool short0 = at >= 1 && after[-1] == OP_RefLocal0, long1 = at >= 2 && after[-2] == OP_RefLocal;
  if ((!short0 && !long1) || (short0 && hn != 0) || (long1 && hn != after[-1])) return 0;
  const uint8_t form = s.programBase[s.pushFormOffset + head + length];
  if (IsIntCompareJumpForm(form)) return length;
  // Or another local's push, perhaps its size, a compare and its jump into the program (`i < n`,
  // `i < a.size`).
  uint32_t n;
  const uint8_t *const c = LocalPushAt(h + length, &n);
  return (form == SCR_PUSH_FORM_LOCAL_LESS_JUMP || form == SCR_PUSH_FORM_LOCAL_COMPARE_JUMP ||
          form == SCR_PUSH_FORM_SIZE_COMPARE_JUMP) &&
                 c
             ? length
             : 0;
}

// Where a count up or down goes on from the loop's test whose constant's push is at q (the
// head's record naming a compare and jump with an int constant), the int local now `value`: past
// the test's compare and jump, as the head's push runs them. Out of line: inline, the test's
// registers would be taken from every handler.
[[gnu::noinline]] const uint8_t *LoopTestNext(const scr_instance_state_t &s, const uint8_t *q, uint32_t value) {
  const uint8_t form = q[s.pushFormOffset];
  int32_t k;
  // A byte, the most frequent bound, then what the head's record names: its constant's push.
  if (q[0] == OP_PushByte) {
    k = q[1];
    q += 2;
  } else if (form == SCR_PUSH_FORM_INT32_COMPARE_JUMP) {
    k = ReadI32(q + 1);
    q += 5;
  } else if (form == SCR_PUSH_FORM_INT16_COMPARE_JUMP) {
    k = ReadU16(q + 1);
    q += 3;
  } else {
    q = ReadRecordedIntConstant(q, &k);
  }
  const uint8_t *const next = q + 4;
  if (q[0] == OP_Less) return (int32_t)value < k ? next : next + ReadU16(q + 2);
  return IntCompareBy(IntCompareResults(s, q[0]), (int32_t)value, k) ? next : next + ReadU16(q + 2);
}

// Which sequence follows a local's push (or reference) whose operands end at `after` in the program
// of `s`: only the bytes are looked at (the program's pad keeps every read inside its buffer).
scr_push_form_t ClassifyPush(const scr_instance_state_t &s, const uint8_t *after) {
  const uint8_t o = after[0];
  const uint8_t *q = after;
  int32_t k;
  if (ReadIntConstant(q, &k)) {
    if (IsFusableIntOp(q[0])) {
      if (o != OP_PushByte) {
        // The result stored into or added to an element of a local array under another local (`a[ i ] = i & 1023`).
        uint32_t n;
        const uint8_t *const e = LocalPushAt(q + 1, &n);
        if (e && (e[0] == OP_RefLocalElement0 || e[0] == OP_RefLocalElement || e[0] == OP_PushLocalElement))
          return SCR_PUSH_FORM_INT_OP_KEY;
        return SCR_PUSH_FORM_NONE;
      }
      // % by 0 is its handler's error: a plain push.
      if (q[0] == OP_Modulo && k == 0) return SCR_PUSH_FORM_NONE;
      if (q[1] == OP_StoreLocal0 || q[1] == OP_StoreLocal) return ScrByteOpForm(SCR_PUSH_FORM_BYTE_OP_STORE, q[0]);
      if (!IsFusableIntOp(q[1])) return ScrByteOpForm(SCR_PUSH_FORM_BYTE_OP, q[0]);
      return ScrByteOpForm(q[2] == OP_StoreLocal0 || q[2] == OP_StoreLocal ? SCR_PUSH_FORM_BYTE_OP_BELOW_STORE
                                                                           : SCR_PUSH_FORM_BYTE_OP_BELOW,
                           q[0]);
    }
    if (!IsCompare(q[0]) || q[1] != OP_JumpIfFalse) return SCR_PUSH_FORM_NONE;
    // A jump out of the program is the jump's own error.
    const int64_t dest = (q + 4 - s.programBase) + (int64_t)ReadU16(q + 2);
    if (dest >= (int64_t)s.programSize) return SCR_PUSH_FORM_NONE;
    if (o == OP_PushByte) return SCR_PUSH_FORM_BYTE_COMPARE_JUMP;
    if (o == OP_PushInt) return SCR_PUSH_FORM_INT32_COMPARE_JUMP;
    return o == OP_PushUShort ? SCR_PUSH_FORM_INT16_COMPARE_JUMP : SCR_PUSH_FORM_INT_COMPARE_JUMP;
  }
  if (o == OP_PushString) {
    // String 0 is the push's own error, and a jump out of the program the jump's.
    if (!ReadU16(after + 1) || (after[3] != OP_Equal && after[3] != OP_NotEqual) || after[4] != OP_JumpIfFalse)
      return SCR_PUSH_FORM_NONE;
    const int64_t dest = (after + 7 - s.programBase) + (int64_t)ReadU16(after + 5);
    if (dest >= (int64_t)s.programSize) return SCR_PUSH_FORM_NONE;
    return after[3] == OP_Equal ? SCR_PUSH_FORM_STRING_COMPARE : SCR_PUSH_FORM_STRING_NOT_EQUAL;
  }
  if ((o == OP_Increment || o == OP_Decrement) && after[1] == OP_StoreRef) {
    if (after[2] != OP_LoopBack) return SCR_PUSH_FORM_STEP;
    const int64_t back = (after + 5 - s.programBase) - (int64_t)ReadU16(after + 3);
    if (back < 0 || back >= (int64_t)s.programSize) return SCR_PUSH_FORM_STEP;
    // The loop's test forms follow a latch's by the length of the head's opcode.
    const uint32_t length = StepToLoopTest(s, after, (uint32_t)back);
    if (o != OP_Increment) return (scr_push_form_t)(SCR_PUSH_FORM_STEP_LOOP_BACK + length);
    return length ? (scr_push_form_t)(kLoopTestByLength + length) : SCR_PUSH_FORM_INCREMENT_LOOP_BACK;
  }
  if (o == OP_PushLocalElement && (after[2] == OP_StoreLocal0 || after[2] == OP_StoreLocal))
    return SCR_PUSH_FORM_ELEMENT_STORE;
  if (o == OP_PushLocalElement || o == OP_RefLocalElement || o == OP_RefLocalElement0) return SCR_PUSH_FORM_STRING_KEY;
  if (o == OP_Return) return SCR_PUSH_FORM_RETURN;
  if (o == OP_Size) return SCR_PUSH_FORM_SIZE;
  if (IsCompare(o) && IsFusableOpAt(s, after)) return SCR_PUSH_FORM_JUMP_IN_PROGRAM;
  if ((unsigned int)(o - OP_PushLocal0) <= OP_PushLocal5 - OP_PushLocal0 || o == OP_PushLocal) {
    q = after + (o == OP_PushLocal ? 2 : 1);
    // The element read added to the first local and the sum stored (`s = s + a[ i ]`).
    if (q[0] == OP_PushLocalElement && q[2] == OP_Add && q[3] == OP_StoreLocal) return SCR_PUSH_FORM_ELEMENT_SUM;
    if (q[0] == OP_PushLocalElement || q[0] == OP_RefLocalElement) return SCR_PUSH_FORM_SECOND_LOCAL;
    if (IsFusableIntOp(q[0])) {
      if (q[1] == OP_Return) return ScrByteOpForm(SCR_PUSH_FORM_LOCAL_OP_RETURN, q[0]);
      return ScrByteOpForm(
          q[1] == OP_StoreLocal0 || q[1] == OP_StoreLocal ? SCR_PUSH_FORM_LOCAL_OP_STORE : SCR_PUSH_FORM_LOCAL_OP,
          q[0]);
    }
    if (IsFusableOpAt(s, q)) return q[0] == OP_Less ? SCR_PUSH_FORM_LOCAL_LESS_JUMP : SCR_PUSH_FORM_LOCAL_COMPARE_JUMP;
    // The second local's size compared and jumped on (`i < a.size`).
    if (q[0] == OP_Size && IsCompare(q[1]) && IsFusableOpAt(s, q + 1)) return SCR_PUSH_FORM_SIZE_COMPARE_JUMP;
  }
  return SCR_PUSH_FORM_NONE;
}

// Where a switch whose record puts its table inside the program goes for `key` (its operand at
// `operand`): the first entry of the key, else a default (key 0) that ends the table, else the
// code after the table; null when the case taken lies outside the program (the switch's handler
// raises that).
SCR_INLINE const uint8_t *SwitchCaseScan(const scr_instance_state_t &s, const uint8_t *operand, uint32_t key) {
  const uint8_t *const table = operand + 4 + ReadI32(operand);
  const uint32_t count = ReadU16(table);
  const uint8_t *entry = table + 2;
  const uint8_t *const end = entry + count * 8;
  for (; entry != end; entry += 8) {
    if (ReadU32(entry) == key) break;
  }
  if (entry == end && (!count || ReadU32(end - 8) != 0)) return end;
  const uint32_t target = ReadU32(entry != end ? entry + 4 : end - 4);
  // A case before the switch is bad byte code, left to the general handler.
  const uint32_t after = (uint32_t)(operand + 4 - s.programBase);
  return target < s.programSize && target >= after ? s.programBase + target : nullptr;
}
// The same, for a switch whose scan for `key` is not remembered in `f`: remembered there when its
// case lies in the program. Out of line: the scan's loop would take registers from the handlers.
[[gnu::noinline]] const uint8_t *SwitchCaseFind(const scr_instance_state_t &s, const uint8_t *operand, uint32_t key,
                                                scr_switch_find_t &f) {
  const uint8_t *const next = SwitchCaseScan(s, operand, key);
  if (next) f = scr_switch_find_t{(uint32_t)(uintptr_t)operand, key, next};
  return next;
}
// A program's operands lie within 4 GB after its base, so the low half of an operand's address
// tells it from every other and never equals the base - 1's, which marks a slot as empty.
void ForgetSwitchFinds(scr_instance_state_t &s) {
  for (scr_switch_find_t &f : s.switchFinds)
    f = scr_switch_find_t{(uint32_t)(uintptr_t)(s.programBase - 1), 0, nullptr};
}
// The case a switch whose record puts its table inside the program takes for `key`, as its scan
// finds it: remembered by the switch and the key.
SCR_INLINE const uint8_t *SwitchCase(scr_instance_state_t &s, const uint8_t *operand, uint32_t key) {
  const uint32_t at = (uint32_t)(uintptr_t)operand;
  // Consecutive keys of one switch (ints, strings made one after the other) take different slots.
  scr_switch_find_t &f = s.switchFinds[(at ^ key) & (SCR_SWITCH_FIND_SLOTS - 1)];
  if (__builtin_expect(f.operand == at && f.key == key, 1)) {
    if (!f.next) __builtin_unreachable();  // only a case in the program is remembered
    return f.next;
  }
  return SwitchCaseFind(s, operand, key, f);
}

// A call's mark or its arguments' on the stack: the bottom of a frame's part, never a value.
SCR_INLINE bool IsFrameMark(uint32_t type) { return type - SCR_TYPE_CODEPOS <= SCR_TYPE_PRECODEPOS - SCR_TYPE_CODEPOS; }

SCR_INLINE void AddRef(scr_instance_t inst, scr_variable_t *vars, const scr_value_t &v) {
  Scr_AddRefToValueInline(inst, vars, v.type, v.u);
}
// The slot takes the variable's value, with its own reference.
SCR_INLINE void LoadVariable(scr_instance_t inst, scr_variable_t *vars, scr_value_t *slot, const scr_variable_t &v) {
  slot->type = Scr_StatusType(v.status);
  slot->u.uintValue = v.value;
  AddRef(inst, vars, *slot);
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
    Scr_AddRefToObjectInline(inst, Scr_Vars(inst), id);
  } else {
    slot->type = SCR_TYPE_UNDEFINED;
  }
}

// Ends the running frame: its object and locals, and what it left on the stack above its marker.
SCR_INLINE void EndRunningFrame(scr_instance_t inst, scr_instance_state_t &s, uint32_t localId, uint32_t localVarCount,
                                uint32_t *&localVars, scr_value_t *&top, const scr_value_t *startTop) {
  Scr_EndFrameObjectInline(inst, s, localId);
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

// The home bucket of an object's field named by the byte code, or of an array's element under a
// string key: an object's id and a 16-bit name sum below the hash's modulus, so the bucket is the
// sum plus one (Scr_ChildBucket's first case).
static_assert(SCR_OBJECT_END + 0xffff < SCR_CHILD_HASH && sizeof(scr_string_t) == 2,
              "a field's or a string key's bucket needs no reduction");
SCR_INLINE uint32_t FieldBucket(uint32_t object, uint32_t name) { return object + name + 1; }

SCR_INLINE uint32_t FrameSelf(const scr_variable_t *vars, uint32_t localId) {
  return vars[SCR_OBJECT_BASE + localId].objectInfo;
}

#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
constexpr uint32_t kScrFuzzFrameBudget = 1u << 12;
#endif

// The object comes off the free list with its status and self. A free object's slot already holds
// its own index and id and no links but the free list's, of which the first id's previous link is
// 0: only the next link is cleared.
SCR_INLINE uint32_t NewFrameObject(scr_instance_t inst, scr_variable_t *vars, uint32_t type, uint32_t name,
                                   uint32_t self) {
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
  // The watchdog reads the clock at backward jumps only, so calls are the one repetition it does
  // not see: fuzzed byte code that calls itself twice a frame makes 2^30 frames, as a script may.
  // A fuzzing build ends an activation past a budget of frames instead of running on for hours.
  if (++Scr_Inst(inst).fuzzFrames > kScrFuzzFrameBudget) Scr_Error("fuzzing: frame budget spent", inst, true);
#endif
  if (__builtin_expect(!Scr_ObjectFreeListFirst(vars), 0)) return Scr_AllocFrameObject(inst, type, name, self);
  const uint32_t id = Scr_ObjectFreeListPopFirst(vars);
  scr_variable_t &v = vars[SCR_OBJECT_BASE + id];
  v.value = 0;
  v.objectInfo = self;
  v.status = (SCR_SLOT_EXTERNAL << SCR_STATUS_STATE_SHIFT) | (name << SCR_STATUS_NAME_SHIFT) | type;
  return id;
}

// A frame's new child (id, in slot cont) filled and linked after the frame's last child, which is
// none or one in its own id's slot: every step on the slots in hand, with no call. cont is a free
// child's slot, whose objectInfo is 0 already: the store starts so, every free of a child writes
// 0 there, and only objects' slots hold anything else.
SCR_INLINE uint32_t FillFrameChildAfterLast(scr_variable_t *vars, scr_variable_t &frame, uint32_t last, uint32_t id,
                                            uint32_t cont, uint32_t status, uint32_t value) {
  scr_variable_t &v = vars[cont];
  v.status = status;
  v.value = value;
  if (last) {
    vars[last].nextSibling = id;
    v.prevSibling = last - SCR_CHILD_BASE;
  } else {
    frame.nextSibling = cont;  // the free slot's prevSibling is 0 already, as every free leaves it
  }
  frame.prevSibling = cont;
  return cont;
}

// A new local `name` of the frame `frameId` holding the value *src, whose reference it takes over: the
// store ends as after Scr_NewVariableInline and a store into the new variable, with its status and value
// written once. The value is read only as the slot is filled, after the insert's own reads and writes, so
// that it is not kept across them. A frame is never an array, so no key is counted. Only the usual new locals are
// made here: in a bucket whose slot is free (taking the bucket's own slot back from a free id holding
// it) or whose id a guest of another chain holds, or as a guest after the home child of a chain;
// anything else returns 0 with nothing changed, for the general insert.
// kFirst: the frame is one just made, which has no child yet (a new object's slot has no child
// links, as every free leaves it).
// kGuess: the last guest made is remembered for the next local and guessed as its last child. A
// frame's parameters follow each other, but a local made in the body follows a call as a rule,
// whose callee's locals replaced the guess: there the chain is looked at first, and the guess is
// neither read nor written (no parameter's link follows such a local).
template <bool kFirst = false, bool kGuess = true>
SCR_INLINE uint32_t NewFrameLocal(scr_instance_t inst, scr_instance_state_t &s, scr_variable_t *vars, uint32_t frameId,
                                  uint32_t name, const scr_value_t *src) {
  if (__builtin_expect(s.childFree <= s.standaloneUsed, 0)) return 0;
  // A value's type is one of the types, which fit the status's type bits as they are.
  static_assert(SCR_TYPE_COUNT - 1 <= SCR_STATUS_TYPE_MASK, "a value's type fits the status");
  const auto nameType = [name, src] {
    const uint32_t type = src->type;
    if (type >= SCR_TYPE_COUNT) __builtin_unreachable();
    return (name << SCR_STATUS_NAME_SHIFT) | type;
  };
  // A frame's id and a name from the byte code (16 bits) sum below the hash's modulus: the bucket
  // is the sum plus one, without the reduction.
  static_assert(SCR_OBJECT_END + 0xffff < SCR_CHILD_HASH, "a frame's local needs no reduction");
  // A frame is an object: its id lies in the objects' range.
  if (frameId > SCR_OBJECT_END) __builtin_unreachable();
  const uint32_t bucket =
      frameId <= SCR_OBJECT_END && name <= 0xffff ? frameId + name + 1 : Scr_ChildBucket(frameId, name);
  const uint32_t bs = SCR_CHILD_BASE + bucket;
  scr_variable_t &b = vars[bs];
  const uint32_t bc = b.storage;
  // States compared in place, without their shift.
  const uint32_t bcState = Scr_ContentsOf(vars, b, bs, bc).status & SCR_STATUS_STATE_MASK;
  uint32_t id, cont, state;  // the state made in each case: a constant there
  if (bcState == SCR_SLOT_FREE << SCR_STATUS_STATE_SHIFT) {
    // The usual case, a free bucket whose id keeps its contents in its own slot, after a last child
    // (if any) whose id does the same: the id leaves the free list, the slot becomes the new home
    // child and is linked after that child, every step on the slots in hand and with no call (so
    // nothing is kept across one).
    scr_variable_t &p = vars[SCR_OBJECT_BASE + frameId];
    const uint32_t last = kFirst ? 0 : p.prevSibling;
    const auto takeHome = [&](uint32_t lastChild) __attribute__((always_inline)) {
      Scr_FreeListUnlink(vars, SCR_CHILD_BASE, b.nextSibling, b.value);
      // A free id's contents name it in hashNext already (every free and move writes it so): the
      // home child alone in its chain keeps it.
      b.nextSibling = 0;
      s.childFree--;
      return FillFrameChildAfterLast(vars, p, lastChild, bucket, bs,
                                     (SCR_SLOT_HOME << SCR_STATUS_STATE_SHIFT) | nameType(), src->u.uintValue);
    };
    // Taken apart by whether there is a last child, so that the link's step does not test it again.
    if (bc == bs) {
      if (!last) return takeHome(0);
      if (vars[last].storage == last) return takeHome(last);
    }
    cont = Scr_TakeFreeHomeBucket(vars, bucket, bs, bc);
    id = bucket;
    state = SCR_SLOT_HOME << SCR_STATUS_STATE_SHIFT;
    vars[bs].nextSibling = 0;  // the id's slot is in hand here
  } else if (bcState == SCR_SLOT_HOME << SCR_STATUS_STATE_SHIFT) {
    if ((vars[bs].status & SCR_STATUS_STATE_MASK) == SCR_SLOT_FREE << SCR_STATUS_STATE_SHIFT) return 0;
    // The id taken off the free list keeps no previous link: its nextSibling, the new last child's
    // next link, is 0 already.
    id = Scr_ChildFreeListPopLast(vars);
    cont = vars[SCR_CHILD_BASE + id].storage;
    vars[cont].hashNext = vars[bc].hashNext;
    vars[bc].hashNext = id;
    state = SCR_SLOT_GUEST << SCR_STATUS_STATE_SHIFT;
    // A remembered absence of its name in its bucket must end: forgetting them all is three steps
    // where writing its own entry is twenty, and a frame's end forgets them all in any case.
    Scr_ForgetChildFinds(s);
    if constexpr (kGuess) s.lastGuestLocal = id;
    // After no child, or a last child in its own id's slot (the frame's previous parameter as a
    // rule), it is linked here with no call, as on the home path above.
    scr_variable_t &p = vars[SCR_OBJECT_BASE + frameId];
    const uint32_t last = kFirst ? 0 : p.prevSibling;
    if (!last || vars[last].storage == last) {
      s.childFree--;
      if (cont == 0) __builtin_unreachable();
      return FillFrameChildAfterLast(vars, p, last, id, cont, state | nameType(), src->u.uintValue);
    }
  } else if (bcState == SCR_SLOT_GUEST << SCR_STATUS_STATE_SHIFT) {
    // Deep recursion leaves guests in many buckets: the guest moves, as in the general insert.
    cont = Scr_TakeGuestHeldBucket(s, bucket, bc);
    id = bucket;
    state = SCR_SLOT_HOME << SCR_STATUS_STATE_SHIFT;
    // The move leaves the bucket's next link 0 already.
  } else {
    return 0;
  }
  s.childFree--;
  scr_variable_t &v = vars[cont];
  v.status = state | nameType();
  v.value = src->u.uintValue;
  // Its objectInfo is 0 already: no child's slot, free or in use, holds anything there.
  // A last child that is a guest is most often the one made just before; else it is found along
  // its chain, as a frame's locals share their buckets with few others.
  Scr_LinkNewChildLast<true>(inst, vars, vars[SCR_OBJECT_BASE + frameId], frameId, v, id, cont,
                             kGuess ? &s.lastGuestLocal : nullptr);
  // A child's contents slot lies in the children's range, never at 0, so the callers' test for the
  // general insert drops out of this path.
  if (cont == 0) __builtin_unreachable();
  return cont;
}

// Byte code that would leave the program or the stack is a terminal script error; the recovery
// names the opcode's offset in the message.
[[noreturn]] void BadByteCode(scr_instance_t inst, const char *what) {
  Scr_Inst(inst).badByteCode = what;
  Scr_Error("bad byte code", inst, true);
  Sys_Error("bad byte code: %s", what);
}

// With no variable referenced (the variable register 0), a store or an element reference goes to
// the pending native field of an entity that a field reference named. Byte code with nothing
// referenced, or after that entity was freed, would make a variable in a free object slot, over
// the free list's links.
SCR_INLINE void LivePendingField(scr_instance_t inst) {
  const scr_instance_state_t &s = Scr_Inst(inst);
  if (__builtin_expect(
          !s.pendingFieldObject ||
              Scr_StatusType(s.variables[SCR_OBJECT_BASE + s.pendingFieldObject].status) != SCR_TYPE_ENTITY,
          0))
    BadByteCode(inst, "no variable referenced");
}

[[noreturn]] __attribute__((noinline, cold)) void BadStringConstant(scr_instance_t inst, scr_string_t id) {
  BadByteCode(inst, id ? "string constant that names no string" : "string constant 0");
}

// A local variable of the current frame: byte code naming one it has not created is refused.
SCR_INLINE ptrdiff_t LocalIndex(scr_instance_t inst, uint32_t n, uint32_t localVarCount) {
  if (__builtin_expect(n >= localVarCount, 0)) BadByteCode(inst, "local variable index");
  return (ptrdiff_t)n;
}
// The same for a handler that writes its opcode's position only before an error.
SCR_INLINE ptrdiff_t LocalIndexAt(scr_instance_t inst, uint32_t n, uint32_t localVarCount,
                                  const uint8_t *volatile &opAfter, const uint8_t *at) {
  if (__builtin_expect(n >= localVarCount, 0)) {
    opAfter = at;
    BadByteCode(inst, "local variable index");
  }
  return (ptrdiff_t)n;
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

// The same for a handler that writes its opcode's position only before an error: `at` is written
// to `opAfter` first.
SCR_INLINE const uint8_t *JumpTargetAt(const scr_instance_state_t &s, scr_instance_t inst, const uint8_t *from,
                                       int64_t delta, const uint8_t *volatile &opAfter, const uint8_t *at) {
  int64_t target = (from - s.programBase) + delta;
  if (__builtin_expect(target < 0 || target >= (int64_t)s.programSize, 0)) {
    opAfter = at;
    BadByteCode(inst, "jump outside the program");
  }
  return s.programBase + target;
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

// Stores an int result into a variable slot: over an int only the value changes (nothing to
// release, the type stays), over anything else the full store.
SCR_INLINE void StoreIntInto(scr_instance_t inst, scr_variable_t *vars, scr_variable_t &v, const scr_value_t &value) {
  if (Scr_StatusType(v.status) == SCR_TYPE_INT) v.value = value.u.uintValue;
  else StoreInto(inst, vars, v, value);
}

// A parameter's local through the general insert, bound to `arg` when there is one (its reference
// taken over). Out of line: the usual path keeps its values in registers across it.
[[gnu::noinline]] uint32_t NewParamLocalGeneral(scr_instance_t inst, uint32_t localId, uint32_t name,
                                                const scr_value_t *arg) {
  scr_variable_t *vars = Scr_Vars(inst);
  const uint32_t cont = Scr_NewVariableInline(inst, localId, name);
  if (arg) StoreInto(inst, vars, vars[cont], *arg);
  return cont;
}

// Stores a value into the selected variable; consumes it.
inline void StoreSelected(scr_instance_t inst, scr_value_t *value, uint32_t objectReg, uint32_t slotReg,
                          uint32_t varReg) {
  if (!varReg) {
    LivePendingField(inst);
    scr_instance_state_t &s = Scr_Inst(inst);
    Scr_SetEntityFieldValue(inst, s.pendingFieldObject, s.pendingFieldName, value);
    return;
  }
  if (slotReg && value->type == SCR_TYPE_UNDEFINED) {
    // An object selected after the reference (byte code the compiler never writes) would have the
    // variable unlinked through a parent that does not hold it: freed, yet still among its real
    // parent's children.
    const uint32_t name = Scr_VariableName(inst, varReg);
    if (Scr_FindVariableId(inst, objectReg, name) != slotReg) BadByteCode(inst, "variable of another object");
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

// The scratch struct a failed selection leaves selected. The variables can run out making it: that
// error, raised inside the handler of the one being repaired, would pass the interpreter's own
// handler and end the process, so it ends the level as a terminal error does.
uint32_t RepairScratchStruct(scr_instance_t inst, const uint8_t *pos) {
  try {
    return Scr_GetScratchStruct(inst);
  } catch (const scr_error_exception_t &) {
    scr_instance_state_t &s = Scr_Inst(inst);
    s.terminalError = true;
    Scr_RuntimeErrorReport(inst, pos, 0, s.errorMessage ? s.errorMessage : "");
    Scr_ClearPendingError(inst);
    Sys_Error("script runtime error");
  }
}

void StringOperandError(scr_instance_t inst, int opcode) {
  const char *what = opcode == OP_Notify ? "notify" : opcode == OP_Endon ? "endon" : "waittill";
  Scr_ErrorF(inst, false, "first parameter of %s must evaluate to a string", what);
}

// The operands as they are as a rule (an object that is not an array, and an event name): the
// checks below pass them without a word, so a handler that sees them calls none.
SCR_INLINE bool NotifyOperandsPlain(const scr_variable_t *vars, const scr_value_t *top) {
  return top->type == SCR_TYPE_OBJECT &&
         Scr_StatusType(vars[SCR_OBJECT_BASE + top->u.pointerValue].status) < SCR_TYPE_ARRAY &&
         top[-1].type == SCR_TYPE_STRING;
}

// Checks the object and event operands of the notification opcodes (object on top).
void CheckNotifyOperands(scr_instance_t inst, scr_value_t *top, int opcode) {
  if (top->type != SCR_TYPE_OBJECT) {
    Scr_ErrorF(inst, false, "%s is not an object", Scr_TypeName(top->type));
  }
  const uint32_t type = Scr_StatusType(Scr_Vars(inst)[SCR_OBJECT_BASE + top->u.pointerValue].status);
  if (type >= SCR_TYPE_ARRAY) Scr_ErrorF(inst, false, "%s is not an object", Scr_TypeName(type));
  if (top[-1].type != SCR_TYPE_STRING) StringOperandError(inst, opcode);
}

// Wait duration in ticks (rate ticks per second); raises the wait errors.
int CheckedWaitTicks(scr_instance_t inst, const scr_value_t *v) {
  const int rate = inst == SCRIPTINSTANCE_SERVER ? 20 : 60;
  int ticks;
  if (v->type == SCR_TYPE_FLOAT) {
    float f = v->u.floatValue;
    if (f < 0.0f) Scr_Error("negative wait is not allowed", inst, false);
    float product = (float)rate * f;
    ticks = Scr_WaitTicksOfProductExact(product);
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

// A float wait of at least half a tick and below the limit needs none of the checks: a call of its
// own, so that the dispatch loop's handler stays as it is.
template <bool kFast>
__attribute__((noinline)) int WaitTicks(scr_instance_t inst, const scr_value_t *v) {
  if (kFast && v->type == SCR_TYPE_FLOAT) {
    const float product = (float)(inst == SCRIPTINSTANCE_SERVER ? 20 : 60) * v->u.floatValue;
    if (product >= 0.5f && product < 0x1p23f) return Scr_WaitTicksOfProduct(product);
  }
  return CheckedWaitTicks(inst, v);
}

// Keeps the activation index right however the activation is left.
// The enclosing activation's stack base is given back too: a nested loop runs on the same member.
struct activation_guard_t {
  scr_instance_state_t &s;
  scr_value_t *const outerStartTop;
  explicit activation_guard_t(scr_instance_state_t &state) : s(state), outerStartTop(state.startTop) {
    if (++s.activation >= SCR_VM_MAX_ACTIVATIONS) {
      s.activation--;
      Sys_Error("script activations nested too deep");
    }
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    if (s.activation == 0) s.fuzzFrames = 0;
#endif
  }
  ~activation_guard_t() {
    s.activation--;
    s.startTop = outerStartTop;
  }
};

// The loop watchdog's report, at a backward jump that wrapped the activation's count when the
// clock read `now` finds a loop running too long since the last wait, pos past the jump: outside
// the map's start the thread is killed (in developer mode the report is an error). The thread
// ends frame by frame, as if each returned; true then, with its root frame's registers left in
// the exec state and the locals' pointer (as a suspended thread's are).
template <scr_instance_t inst>
SCR_INLINE bool LoopWatchKills(int now, const uint8_t *pos, scr_value_t *top, uint32_t *localVars, uint32_t localId,
                               uint32_t localVarCount) {
  scr_instance_state_t &s = Scr_Inst(inst);
  scr_variable_t *const vars = s.variables;
  if (s.mapStart) {
    Com_PrintWarning(CON_CHANNEL_PARSERSCRIPT, "script runtime warning: potential infinite loop in script.\n");
    Scr_PrintCodePos(inst, CON_CHANNEL_PARSERSCRIPT, 0, pos);
    s.lastWaitTime = now;
    return false;
  }
  if (scrDebugSwitches[inst].developer) {
    Scr_DumpScriptThreads(inst);
    Scr_Error("potential infinite loop in script", inst, true);
  }
  Com_PrintError(CON_CHANNEL_PARSERSCRIPT,
                 "script runtime error: potential infinite loop in script - killing thread.\n");
  Scr_PrintCodePos(inst, CON_CHANNEL_PARSERSCRIPT, 0, pos);
  s.lastWaitTime = now;
  for (;;) {
    const uint32_t status = vars[SCR_OBJECT_BASE + localId].status;
    const uint32_t caller = Scr_StatusType(status) == SCR_TYPE_CHILD_FRAME ? Scr_StatusName(status) : 0;
    Scr_EndFrameObject(inst, localId);
    localVars -= localVarCount;
    while (top > s.startTop && top->type != SCR_TYPE_CODEPOS) {
      Release(inst, vars, top);
      top--;
    }
    s.frameCount--;
    if (!caller) break;
    Scr_RemoveRefToObject(inst, localId);
    if (top > s.startTop) top--;  // the callee's frame marker
    localId = caller;
    localVarCount = s.frames[s.frameCount].localVarCount;
  }
  s.exec.top = top;
  s.exec.localId = localId;
  s.exec.localVarCount = localVarCount;
  s.localVars = localVars;
  return true;
}
// The same out of line, for the fast interpreter: its calls and the values it keeps across them
// would take registers from the hot handlers.
template <scr_instance_t inst>
[[gnu::noinline]] bool LoopWatchKillsApart(int now, const uint8_t *pos, scr_value_t *top, uint32_t *localVars,
                                           uint32_t localId, uint32_t localVarCount) {
  return LoopWatchKills<inst>(now, pos, top, localVars, localId, localVarCount);
}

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

namespace {
// The push forms of the positions in [from, to), from the bytes there. Every position gets one,
// whether a push ends there or not: only a push's handler reads it. A push's operands end at
// most a few bytes into the pad, and the bytes looked at from there stay inside it.
// Whether the switch at p finds its table and every entry of it inside the program, as its
// handler checks before it reads them (the entries' targets are checked as they are taken). No
// sequence a push's form names starts with a switch (or a jump), so the push before one loses
// nothing.
bool SwitchTableInProgram(const scr_instance_state_t &s, uint32_t p) {
  const int64_t table = (int64_t)p + 5 + ReadI32(s.programBase + p + 1);
  if (table < (int64_t)p + 5 || table >= (int64_t)s.programSize) return false;
  return table + 2 + (int64_t)ReadU16(s.programBase + table) * 8 <= (int64_t)s.programSize;
}

// A latch's record that names its loop's test (a patch must record it again).
constexpr bool IsLoopTestForm(uint8_t form) {
  return form == SCR_PUSH_FORM_STEP_LOOP_TEST || form == SCR_PUSH_FORM_STEP_LOOP_TEST_LONG ||
         (form >= SCR_PUSH_FORM_INCREMENT_LOOP_TEST && form != SCR_PUSH_FORM_INCREMENT_LOOP_BACK);
}

// For the count up at p whose record names its loop's test (`form`), when that test is `<` with an
// int constant: its bound and where the test goes on into the loop tables' `slot`, which becomes
// its record; else `form`.
uint8_t RecordLoopBound(scr_instance_state_t &s, uint32_t p, uint8_t form, uint8_t slot) {
  const uint8_t *const jump = s.programBase + p + 2;  // the OP_LoopBack, where the latch's test starts
  const uint8_t *q = jump + 3 - ReadU16(jump + 1) + (form - kLoopTestByLength);
  if (!IsIntCompareJumpForm(q[s.pushFormOffset])) return form;
  int32_t k;
  if (q[0] == OP_PushByte) {
    k = q[1];
    q += 2;
  } else {
    q = ReadRecordedIntConstant(q, &k);
  }
  if (q[0] != OP_Less) return form;
  s.loopBound[slot] = k;
  s.loopTestLength[slot] = (int32_t)(q + 4 - (jump + 3 - ReadU16(jump + 1)));
  s.loopExit[slot] = (int32_t)(q + 4 - jump) + ReadU16(q + 2);
  return slot;
}

// The record of the push at p recorded SCR_PUSH_FORM_INT_OP_KEY, from the bytes after it: those
// ClassifyPush found there.
constexpr uint32_t kIntOpKeyLastRead = 10;  // the furthest byte it reads after its position
constexpr uint16_t kIntOpKeyNoSlot = 0xffff;
// Whether the push at p may be recorded SCR_PUSH_FORM_INT_OP_KEY: it has a slot, or one is left (any
// further one runs as a plain push).
bool IntOpKeySlotFor(scr_instance_state_t &s, uint32_t p) {
  if (s.intOpKeySlots.empty()) {
    s.intOpKeySlots.assign(s.pushFormOffset, kIntOpKeyNoSlot);
    s.intOpKeySlotBias = (uintptr_t)s.intOpKeySlots.data() - (uintptr_t)s.programBase * sizeof(uint16_t);
  }
  return s.intOpKeySlots[p] != kIntOpKeyNoSlot || s.intOpKeys.size() < kIntOpKeyNoSlot;
}
void RecordIntOpKey(scr_instance_state_t &s, uint32_t p) {
  const uint8_t *const at = s.programBase + p;
  scr_int_op_key_t r{};
  int32_t k;
  const uint8_t *const q = ReadRecordedIntConstant(at, &k);
  r.x = k;
  if (q[0] == OP_BitAnd || q[0] == OP_BitOr || q[0] == OP_BitXor) {
    r.kind = SCR_INT_OP_BITWISE;
    if (q[0] != OP_BitAnd) {
      r.x = q[0] == OP_BitOr ? ~k : -1;  // a | k is (a & ~k) ^ k
      r.y = k;
    }
  } else if (q[0] == OP_Add || q[0] == OP_Subtract) {
    r.kind = SCR_INT_OP_ADD;
    if (q[0] == OP_Subtract) r.x = (int32_t)(0u - (uint32_t)k);
  } else if (q[0] == OP_Multiply) {
    r.kind = SCR_INT_OP_MULTIPLY;
  } else {
    r.kind = k > 0 ? SCR_INT_OP_MODULO : SCR_INT_OP_NONE;  // OP_Modulo
  }
  uint32_t kn;
  const uint8_t *const e = LocalPushAt(q + 1, &kn);
  r.keyAt = (int16_t)(-(int32_t)kn);
  r.locals = (uint8_t)kn;
  if (e[0] != OP_PushLocalElement) {
    const bool longRef = e[0] == OP_RefLocalElement;
    const uint8_t *const end = e + (longRef ? 2 : 1);
    if (end[0] == OP_StoreRef) {
      const uint8_t an = longRef ? e[1] : 0;
      r.arrayAt = (int16_t)(-(int32_t)an);
      r.locals = std::max((uint8_t)kn, an);
      r.store = (uint8_t)(end + 1 - at);
    }
  }
  uint16_t &slot = s.intOpKeySlots[p];
  if (slot == kIntOpKeyNoSlot) {
    slot = (uint16_t)s.intOpKeys.size();
    s.intOpKeys.push_back(r);
  } else {
    s.intOpKeys[slot] = r;  // a patch records it again in its own slot
  }
}

void RecordPushForms(scr_instance_state_t &s, uint32_t from, uint32_t to) {
  constexpr uint32_t kLastRead = 8;  // the furthest byte ClassifyPush reads after its position
  static_assert(SCR_PROGRAM_PAD >= kLastRead + kIntOpKeyLastRead, "the pad covers the forms' reads");
  static_assert(SCR_PUSH_FORM_REACH >= kIntOpKeyLastRead && kIntOpKeyLastRead >= kLastRead,
                "a patch records again every form and record that read it");
  uint8_t *const forms = s.programStorage.data() + s.pushFormOffset;
  const uint32_t classified = s.programSize + kLastRead;
  for (uint32_t p = from; p < to; p++) {
    if (p < s.programSize && s.programBase[p] == OP_Switch && SwitchTableInProgram(s, p)) {
      if (forms[p] != SCR_PUSH_FORM_SWITCH_IN_PROGRAM) s.switchRecords.push_back(p);
      forms[p] = SCR_PUSH_FORM_SWITCH_IN_PROGRAM;
      continue;
    }
    if (p < s.programSize && s.programBase[p] == OP_Jump) {
      // Its operand is within the reach of a patch's records. A jump back, a loop's turn for the
      // watchdog, is left to the general handler.
      const int64_t target = (int64_t)p + 5 + ReadI32(s.programBase + p + 1);
      if (target >= (int64_t)p + 5 && target < (int64_t)s.programSize) {
        forms[p] = SCR_PUSH_FORM_JUMP_IN_PROGRAM;
        continue;
      }
    }
    uint8_t form = p < classified ? ClassifyPush(s, s.programBase + p) : SCR_PUSH_FORM_NONE;
    if (IsLoopTestForm(form)) {
      const auto [at, added] = s.loopTestIndex.try_emplace(p, (uint32_t)s.loopTestRecords.size());
      if (added) s.loopTestRecords.push_back(p);
      if (form < SCR_PUSH_FORM_INCREMENT_LOOP_BACK && form >= SCR_PUSH_FORM_INCREMENT_LOOP_TEST &&
          at->second < SCR_LOOP_BOUND_SLOTS)
        form = RecordLoopBound(s, p, form, (uint8_t)(SCR_PUSH_FORM_INCREMENT_LOOP_BOUND + at->second));
    }
    if (form == SCR_PUSH_FORM_INT_OP_KEY) {
      if (IntOpKeySlotFor(s, p)) RecordIntOpKey(s, p);
      else form = SCR_PUSH_FORM_NONE;
    }
    forms[p] = form;
  }
}
}  // namespace

void Scr_SetProgram(scr_instance_t inst, const uint8_t *code, uint32_t size) {
  scr_instance_state_t &s = Scr_Inst(inst);
  // The code, its pad, then one push form a position.
  s.pushFormOffset = size + SCR_PROGRAM_PAD;
  s.programStorage.assign(2 * (size_t)s.pushFormOffset, 0);
  if (size) memcpy(s.programStorage.data(), code, size);
  s.programBase = s.programStorage.data();
  s.programSize = size;
  s.intOpKeys.clear();
  s.intOpKeySlots.clear();
  s.switchRecords.clear();
  s.loopTestRecords.clear();
  s.loopTestIndex.clear();
  ForgetSwitchFinds(s);
  RecordPushForms(s, 0, s.pushFormOffset);
  s.codeVectors.clear();
}

void Scr_PatchProgramWord(scr_instance_t inst, uint32_t offset, uint32_t value) {
  scr_instance_state_t &s = Scr_Inst(inst);
  if (s.programBase == s.programStorage.data() && offset + 4 <= s.programSize) {
    memcpy(s.programStorage.data() + offset, &value, 4);
    ForgetSwitchFinds(s);  // a table's bytes may be among these
    // The pushes whose following bytes these were are recorded again.
    RecordPushForms(s, offset > SCR_PUSH_FORM_REACH ? offset - SCR_PUSH_FORM_REACH : 0, offset + 4);
    // A switch's table may lie anywhere: every switch is recorded again.
    for (const uint32_t p : std::vector<uint32_t>(s.switchRecords)) RecordPushForms(s, p, p + 1);
    // So may a loop's test, far before the count up that lands on it.
    for (const uint32_t p : std::vector<uint32_t>(s.loopTestRecords)) RecordPushForms(s, p, p + 1);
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
  s.startTop = s.stack;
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
// One dispatch loop per instance, so that the instance is a constant and not a register, and one
// without the fast paths (kFast false: only the family handlers).
template <scr_instance_t inst, bool kFast>
uint32_t ExecuteCode() {
  scr_instance_state_t &s = Scr_Inst(inst);
  scr_variable_t *const vars = s.variables;
  scr_value_t *const &stackLimit = s.stackLimit;
  scr_value_t *const &pairLimit = s.pairLimit;
  activation_guard_t guard(s);

  const uint8_t *pos = s.exec.pos;
  scr_value_t *top = s.exec.top;
  // The stack's base is read mostly by the underflow checks, as their memory operand: kept in the
  // instance state (a nested activation gives it back), it leaves its register to the locals'
  // pointer.
  s.startTop = s.exec.startTop;
  scr_value_t *&startTop = s.startTop;
  uint32_t localId = s.exec.localId;
  uint32_t localVarCount = s.exec.localVarCount;
  uint32_t *localVars = s.localVars;
  const uint32_t *const &localVarsFull = s.localVarsFull;
  uint32_t objectReg = 0, slotReg = 0, varReg = 0;
  // An int local key carried to its shared step.
  uint32_t localIntKey = 0;
  // The frame a call just made, carried to its first parameter's step in a register of its own.
  uint32_t enteredId = 0;
  // A count up's record (a count down's as the count up's), carried to its loop test; pointer-sized, as it
  // is added to a position.
  uintptr_t latchForm = 0;
  const scr_variable_t *latchVar = nullptr;   // the variable it counted, so that the test need not find it again
  const scr_variable_t *formLocal = nullptr;  // the local whose push a fused form takes over
  // An int local's value and its result, carried to the byte operation's step its record names.
  int32_t byteOpValue = 0, byteOpResult = 0;
  scr_variable_t *storeLocal = nullptr;       // the local a fused store releases the old value of
  uint32_t selectedType = 0;  // the type of the object a local's selection just put in objectReg
  // The byte after the running opcode, for the error recovery and the family handlers (the byte
  // before it is the opcode). It lives in memory so that the dispatch keeps its registers for the
  // hot state. With the fast paths the dispatch does not write it: each handler writes it on entry
  // (one store, pos being just past the opcode there), or, in the hot handlers that can do so,
  // only on the paths where something reads it (an error, a family handler, a shared step). The
  // loop's head sets it before the first opcode.
  const uint8_t *volatile opAfter;
  // Backward jumps of this activation modulo 256, for the watchdog's clock reads: 8 bits, so that
  // its count and wrap test are one add to its slot and its flag.
  uint8_t loopChecks = 0;
  // Operands the recovery needs after the opcode has read them.
  int threadArgs = 0;
  const uint8_t *branchTarget = nullptr;
  const uint8_t *switchTable = nullptr;

  auto frameRecord = [&s]() -> scr_function_frame_t & { return s.frames[s.frameCount]; };

#define NEED(n)                                                                          \
  do {                                                                                   \
    if (__builtin_expect(top - (n) < startTop, 0)) BadByteCode(inst, "stack underflow"); \
  } while (0)
// The variable register writes through to a live variable. Only byte code no compiler makes leaves
// it naming a freed one: a second store after one reference (a store of undefined removes the
// variable), or a store after the referenced local was dropped. Its slot is on the free list, whose
// links the write would overwrite.
#define LIVE_VAR_REG()                                                                        \
  do {                                                                                        \
    if (__builtin_expect(varReg && Scr_StatusState(vars[varReg].status) == SCR_SLOT_FREE, 0)) \
      BadByteCode(inst, "freed variable");                                                    \
  } while (0)
#define ROOM()                                                                             \
  do {                                                                                     \
    if (__builtin_expect(top >= stackLimit, 0)) BadByteCode(inst, "value stack overflow"); \
  } while (0)
// The same for a handler that needs the opcode's position only for this error.
#define ROOM_AT_OPERAND()                         \
  do {                                            \
    if (__builtin_expect(top >= stackLimit, 0)) { \
      opAfter = pos;                              \
      BadByteCode(inst, "value stack overflow");  \
    }                                             \
  } while (0)

  // One indirect jump per handler, so that each opcode predicts its own successor. Without the fast
  // paths every opcode runs its family's handler.
#define FAST(H, L) (kFast ? &&H : &&L)
  static void *const kDispatch[256] = {
      FAST(H_End, L_OP_End),
      FAST(H_Return, L_OP_Return),
      &&L_OP_PushUndefined,
      FAST(H_PushZero, L_OP_PushZero),
      &&L_OP_PushByte,
      &&L_OP_PushNegByte,
      &&L_OP_PushUShort,
      &&L_OP_PushNegUShort,
      &&L_OP_PushInt,
      &&L_OP_PushFloat,
      FAST(H_PushString, L_OP_PushString),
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
      FAST(H_NewLocal, L_OP_NewLocal),
      &&L_OP_DropLocals,
      FAST(H_PushLocal0, L_OP_PushLocalElement),
      FAST(H_PushLocal1, L_OP_PushLocalElement),
      FAST(H_PushLocal2, L_OP_PushLocalElement),
      FAST(H_PushLocal3, L_OP_PushLocalElement),
      FAST(H_PushLocal4, L_OP_PushLocalElement),
      FAST(H_PushLocal5, L_OP_PushLocalElement),
      FAST(H_PushLocal, L_OP_PushLocalElement),
      FAST(H_PushLocalElement, L_OP_PushLocalElement),
      FAST(H_PushElement, L_OP_PushElement),
      FAST(H_RefLocalElement0, L_OP_RefLocalElement0),
      FAST(H_RefLocalElement, L_OP_RefLocalElement0),
      FAST(H_RefElement, L_OP_RefElement),
      &&L_OP_ClearElement,
      &&L_OP_PushNewArray,
      &&L_OP_SelectSelfChecked,
      FAST(H_PushLevelField, L_OP_PushLevelField),
      &&L_OP_PushAnimField,
      FAST(H_PushSelfField, L_OP_PushSelfField),
      FAST(H_PushField, L_OP_PushField),
      FAST(H_RefLevelField, L_OP_RefLevelField),
      &&L_OP_RefAnimField,
      FAST(H_RefSelfField, L_OP_RefSelfField),
      FAST(H_RefField, L_OP_RefField),
      &&L_OP_ClearField,
      FAST(H_NewParamLocal, L_OP_NewLocal),
      &&L_OP_BindParam0,
      &&L_OP_BindParam,
      &&L_OP_BindWaittillParam,
      &&L_OP_DropArgs,
      FAST(H_CheckNoExtraArgs, L_OP_CheckNoExtraArgs),
      FAST(H_RefLocal0, L_OP_RefLocal0),
      FAST(H_RefLocal, L_OP_RefLocal),
      FAST(H_StoreLevelField, L_OP_StoreLevelField),
      &&L_OP_StoreRef,
      &&L_OP_StoreAnimField,
      FAST(H_StoreSelfField, L_OP_StoreSelfField),
      FAST(H_StoreLocal0, L_OP_StoreLocal),
      FAST(H_StoreLocal, L_OP_StoreLocal),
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
      FAST(H_PushCallMark, L_OP_PushArgsMark),
      &&L_OP_CallNoArgs,
      FAST(H_Call, L_OP_Call),
      &&L_OP_CallPointer,
      FAST(H_CallOn, L_OP_CallOn),
      &&L_OP_CallOnPointer,
      &&L_OP_Thread,
      &&L_OP_ThreadPointer,
      &&L_OP_ThreadOn,
      &&L_OP_ThreadOnPointer,
      &&L_OP_Pop,
      &&L_OP_SelectFieldObject,
      FAST(H_SelectLocalObject, L_OP_SelectLocalObject),
      &&L_OP_ToBool,
      &&L_OP_Not,
      &&L_OP_Complement,
      FAST(H_JumpIfFalse, L_OP_JumpIfFalse),
      FAST(H_JumpIfTrue, L_OP_JumpIfTrue),
      &&L_OP_JumpIfFalseKeep,
      &&L_OP_JumpIfTrueKeep,
      FAST(H_Jump, L_OP_Jump),
      FAST(H_LoopBack, L_OP_LoopBack),
      FAST(H_Increment, L_OP_Increment),
      FAST(H_Decrement, L_OP_Decrement),
      FAST(H_BitOr, L_OP_BitOr),
      FAST(H_BitXor, L_OP_BitXor),
      FAST(H_BitAnd, L_OP_BitAnd),
      FAST(H_Equal, L_OP_BitOr),
      FAST(H_NotEqual, L_OP_BitOr),
      FAST(H_Less, L_OP_BitOr),
      FAST(H_Greater, L_OP_BitOr),
      FAST(H_LessEqual, L_OP_BitOr),
      FAST(H_GreaterEqual, L_OP_BitOr),
      &&L_OP_ShiftLeft,
      &&L_OP_ShiftRight,
      FAST(H_Add, L_OP_BitOr),
      FAST(H_Subtract, L_OP_BitOr),
      FAST(H_Multiply, L_OP_BitOr),
      &&L_OP_Divide,
      FAST(H_Modulo, L_OP_Modulo),
      FAST(H_Size, L_OP_Size),
      &&L_OP_WaittillMatch,
      &&L_OP_Waittill,
      &&L_OP_Notify,
      &&L_OP_Endon,
      &&L_OP_PushArgsMark,
      FAST(H_Switch, L_OP_Switch),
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
#undef FAST
#define OPCODE (opAfter[-1])
// The byte code is read in order and a hot loop's code stays in the cache, so the dispatch
// prefetches nothing: a prefetch per opcode cost an instruction and a load slot each time. The
// handler's address comes from the instance's copy of the table, indexed from the register that
// holds the instance: the static table's address would be formed anew at every dispatch.
#define NEXT()                       \
  do {                               \
    if (!kFast) opAfter = pos + 1;   \
    goto *s.dispatch[kFast][*pos++]; \
  } while (0)
// The dispatch of the caller's opcode after a return that left its result on the top.
#define NEXT_AFTER_RETURN()              \
  do {                                   \
    goto *s.afterReturnDispatch[*pos++]; \
  } while (0)
  // The instance's tables are empty until the loop first runs (its labels never change).
  if (__builtin_expect(!s.dispatch[kFast][0], 0)) {
    memcpy(s.dispatch[kFast], kDispatch, sizeof(kDispatch));
    if (kFast) {
      memcpy(s.afterReturnDispatch, kDispatch, sizeof(kDispatch));
      s.afterReturnDispatch[OP_StoreLocal0] = &&H_StoreLocal0AfterReturn;
      s.afterReturnDispatch[OP_StoreLocal] = &&H_StoreLocalAfterReturn;
    }
    static constexpr int_compare_results_t kCompares = IntCompareTable();
    memcpy(s.intCompareBits, kCompares.bits, sizeof(kCompares.bits));
    // The limits are fixed places in the instance: set with its tables, not at every entry (a resumed
    // thread enters once for each resume).
    s.stackLimit = s.stack + SCR_VM_STACK_SIZE - 1;
    // Below it the stack has room for two pushes and the slot above them (a fused push's one compare).
    s.pairLimit = s.stackLimit - 2;
    // The locals' pointer once every local slot is in use (the fast handlers compare it alone).
    s.localVarsFull = s.localVarStorage + SCR_VM_LOCAL_VAR_PAD - 1 + SCR_VM_LOCAL_VARS;
  }
  for (;;) {
    try {
      for (;;) {
        opAfter = pos + 1;
        switch (*pos++) {
          case OP_End:
          L_OP_End:
          case OP_Return:
          L_OP_Return : {
            scr_value_t result{{0}, SCR_TYPE_UNDEFINED};
            if (OPCODE == OP_Return) {
              NEED(1);
              // The frame's own mark is no result: taken, the frame would end in its caller's part
              // of the stack.
              if (IsFrameMark(top->type)) BadByteCode(inst, "stack underflow");
              result = *top;
              top->type = SCR_TYPE_UNDEFINED;
              top--;
            }
            const uint32_t status = vars[SCR_OBJECT_BASE + localId].status;
            const uint32_t caller = Scr_StatusType(status) == SCR_TYPE_CHILD_FRAME ? Scr_StatusName(status) : 0;
            EndRunningFrame(inst, s, localId, localVarCount, localVars, top, startTop);
            if (caller) {
              // Byte code that popped its frame's mark has nothing of its own left: the slot at the
              // base is the thread's start, whose value its caller keeps.
              if (top <= startTop) BadByteCode(inst, "stack underflow");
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
            opAfter = pos;
            ROOM();
            (++top)->type = SCR_TYPE_UNDEFINED;
            top->u.intValue = 0;
            NEXT();
// An int pushed: stored through the new top, as two stores. Through the old top the compiler keeps a
// copy of it, and a constant's two stores merged take one instruction more to make.
#if defined(__x86_64__)
#define PUSH_INT(VALUE)                                                                                           \
  do {                                                                                                            \
    ++top;                                                                                                        \
    const int32_t pushed = (VALUE);                                                                               \
    asm("movl %2, %1\n\tmovl %3, %0" : "=m"(top->u.intValue), "=m"(top->type) : "i"(SCR_TYPE_INT), "ri"(pushed)); \
  } while (0)
#else
#define PUSH_INT(VALUE)           \
  do {                            \
    (++top)->type = SCR_TYPE_INT; \
    top->u.intValue = (VALUE);    \
  } while (0)
#endif
          case OP_PushZero:
          L_OP_PushZero:
            ROOM();
            PUSH_INT(0);
            NEXT();
          case OP_PushByte:
          L_OP_PushByte:
            ROOM_AT_OPERAND();
            PUSH_INT(*pos++);
            NEXT();
          case OP_PushNegByte:
          L_OP_PushNegByte:
            ROOM_AT_OPERAND();
            PUSH_INT(-(int)*pos++);
            NEXT();
          case OP_PushUShort:
          L_OP_PushUShort:
            ROOM_AT_OPERAND();
            PUSH_INT(ReadU16(pos));
            pos += 2;
            NEXT();
          case OP_PushNegUShort:
          L_OP_PushNegUShort:
            ROOM_AT_OPERAND();
            PUSH_INT(-(int)ReadU16(pos));
            pos += 2;
            NEXT();
          case OP_PushInt:
          L_OP_PushInt:
            ROOM_AT_OPERAND();
            PUSH_INT(ReadI32(pos));
            pos += 4;
            NEXT();
#undef PUSH_INT
          case OP_PushFloat:
          L_OP_PushFloat:
            ROOM_AT_OPERAND();
            (++top)->type = SCR_TYPE_FLOAT;
            top->u.floatValue = ReadF32(pos);
            pos += 4;
            NEXT();
          case OP_PushString:
          L_OP_PushString:
          case OP_PushIString:
          L_OP_PushIString : {
            opAfter = pos;
            ROOM();
            scr_string_t id = ReadU16(pos);
            // String 0 is "no string": it has no text, so every operator on it would read nothing.
            // Any other id that is no string would take a reference in another block's bytes.
            if (__builtin_expect(!Scr_IsLiveString(inst, id), 0)) BadStringConstant(inst, id);
            pos += 2;
            ++top;
            top->type = OPCODE == OP_PushString ? SCR_TYPE_STRING : SCR_TYPE_ISTRING;
            top->u.stringValue = id;
            Scr_AddRefToStringInline(inst, id);
            NEXT();
          }
          case OP_PushVector:
          L_OP_PushVector:
            opAfter = pos;
            ROOM();
            ++top;
            top->type = SCR_TYPE_VECTOR;
            top->u.vectorValue = ConstVectorAt(inst, pos);
            pos += 12;
            NEXT();
          case OP_SelectLevel:
          L_OP_SelectLevel:
            opAfter = pos;
            objectReg = s.levelId;
            NEXT();
          case OP_SelectAnim:
          L_OP_SelectAnim:
            opAfter = pos;
            objectReg = s.animId;
            NEXT();
          case OP_PushSelf:
          L_OP_PushSelf:
            opAfter = pos;
            ROOM();
            SetObjectOrUndefined(inst, ++top, FrameSelf(vars, localId));
            NEXT();
          case OP_PushLevel:
          L_OP_PushLevel:
          case OP_PushAnim:
          L_OP_PushAnim:
            opAfter = pos;
            ROOM();
            SetObjectOrUndefined(inst, ++top, OPCODE == OP_PushLevel ? s.levelId : s.animId);
            NEXT();
          case OP_PushGame:
          L_OP_PushGame:
            opAfter = pos;
            ROOM();
            *++top = s.gameId ? Scr_GetVariableValue(inst, Scr_VariableIndex(inst, s.gameId))
                              : scr_value_t{{0}, SCR_TYPE_UNDEFINED};
            NEXT();
          case OP_PushAnimation:
          L_OP_PushAnimation:
            opAfter = pos;
            ROOM();
            (++top)->type = SCR_TYPE_ANIMATION;
            top->u.uintValue = ReadU32(pos);
            pos += 4;
            NEXT();
          case OP_RefGame:
          L_OP_RefGame:
            opAfter = pos;
            slotReg = 0;
            varReg = s.gameId ? Scr_VariableIndex(inst, s.gameId) : HolderIndex(inst);
            NEXT();
          case OP_PushFunction:
          L_OP_PushFunction:
            opAfter = pos;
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
            opAfter = pos;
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
            LoadVariable(inst, vars, top, v);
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
              LIVE_VAR_REG();  // a new array would be made in the freed slot
              if (!varReg) LivePendingField(inst);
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
            opAfter = pos;
            NEED(1);
            if (!varReg) LivePendingField(inst);
            Scr_ClearElementAt(inst, top, varReg);
            top--;
            NEXT();
          case OP_PushNewArray:
          L_OP_PushNewArray:
            opAfter = pos;
            ROOM();
            (++top)->type = SCR_TYPE_OBJECT;
            top->u.pointerValue = Scr_AllocArray(inst);
            NEXT();
          case OP_SelectSelfChecked:
          L_OP_SelectSelfChecked:
            opAfter = pos;
            objectReg = CheckedSelf(inst, FrameSelf(vars, localId));
            NEXT();
          // A level field read met first in a run (a thread resumed after its wait) takes its fast
          // handler, as a dispatch to it would.
          case OP_PushLevelField:
            if constexpr (kFast) goto H_PushLevelField;
          L_OP_PushLevelField:
          case OP_PushAnimField:
          L_OP_PushAnimField:
          case OP_PushSelfField:
          L_OP_PushSelfField:
          case OP_PushField:
          L_OP_PushField : {
            opAfter = pos;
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
            opAfter = pos;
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
            opAfter = pos;
            uint32_t name = ReadU16(pos);
            pos += 2;
            Scr_ClearObjectField(inst, objectReg, name);
            NEXT();
          }
          case OP_BindParam0:
          L_OP_BindParam0:
          case OP_BindParam:
          L_OP_BindParam : {
            opAfter = pos;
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
            opAfter = pos;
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
            opAfter = pos;
            while (top > startTop && top->type != SCR_TYPE_CODEPOS) {
              Release(inst, vars, top);
              top--;
            }
            NEXT();
          case OP_CheckNoExtraArgs:
          L_OP_CheckNoExtraArgs:
            if (top->type != SCR_TYPE_PRECODEPOS) Scr_Error("function called with too many parameters", inst, false);
            top->type = SCR_TYPE_CODEPOS;
            NEXT();
          case OP_RefLocal0:
          L_OP_RefLocal0:
            slotReg = 0;
            varReg = localVars[-LocalIndex(inst, 0, localVarCount)];
            NEXT();
          case OP_RefLocal:
          L_OP_RefLocal:
            slotReg = 0;
            varReg = localVars[-LocalIndex(inst, *pos++, localVarCount)];
            NEXT();
          case OP_StoreLevelField:
          L_OP_StoreLevelField:
          case OP_StoreAnimField:
          L_OP_StoreAnimField : {
            opAfter = pos;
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
            opAfter = pos;
            NEED(1);
            LIVE_VAR_REG();
            if (varReg && (!slotReg || top->type != SCR_TYPE_UNDEFINED)) {
              StoreInto(inst, vars, vars[varReg], *top);
            } else {
              StoreSelected(inst, top, objectReg, slotReg, varReg);
            }
            top--;
            NEXT();
          case OP_StoreLocal0:
          case OP_StoreLocal:
          L_OP_StoreLocal : {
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
            opAfter = pos;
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
          // thread_waiting leaves (through thread_suspended inside a thread call).
          case OP_Wait:
          L_OP_Wait : {
            opAfter = pos;
            NEED(1);
            const int ticks = WaitTicks<kFast>(inst, top);
            top--;
            s.exec = scr_exec_state_t{pos, localId, localVarCount, top, startTop};
            s.localVars = localVars;
            Scr_VmWaitOf<inst>(ticks);
            goto thread_waiting;
          }
          case OP_WaittillFrameEnd:
          L_OP_WaittillFrameEnd:
            opAfter = pos;
            s.exec = scr_exec_state_t{pos, localId, localVarCount, top, startTop};
            s.localVars = localVars;
            Scr_VmWaittillFrameEnd(inst);
            goto thread_waiting;
          case OP_PushCallMark:
          case OP_PushArgsMark:
          L_OP_PushArgsMark:
            opAfter = pos;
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
            opAfter = pos;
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
            uint32_t id = NewFrameObject(inst, vars, SCR_TYPE_CHILD_FRAME, localId, self);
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
            opAfter = pos;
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
            uint32_t id = NewFrameObject(inst, vars, SCR_TYPE_THREAD, 0, self);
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
            opAfter = pos;
            NEED(1);
            Release(inst, vars, top);
            top--;
            NEXT();
          case OP_SelectFieldObject:
          L_OP_SelectFieldObject:
            opAfter = pos;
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
            opAfter = pos;
            NEED(1);
            if (top->type != SCR_TYPE_INT) Scr_ToBool(inst, top);
            else top->u.intValue = top->u.intValue != 0;
            NEXT();
          case OP_Not:
          L_OP_Not:
            opAfter = pos;
            NEED(1);
            if (top->type != SCR_TYPE_INT) Scr_ToBool(inst, top);
            top->u.intValue = !top->u.intValue;
            NEXT();
          case OP_Complement:
          L_OP_Complement:
            opAfter = pos;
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
            opAfter = pos;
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
            branchTarget = JumpTarget(s, inst, pos, offset);
            // A jump back (hand-made byte code loops so; the compiler's loops use LoopBack) is a
            // loop's turn for the watchdog, as LoopBack's.
            if (__builtin_expect(offset < 0, 0)) goto loop_turn;
            pos = branchTarget;
            NEXT();
          }
          case OP_LoopBack:
          L_OP_LoopBack : {
            pos += 2;
            branchTarget = JumpTarget(s, inst, pos, -(int64_t)ReadU16(pos - 2));
          }
          loop_turn : {
            if (++loopChecks == 0) {
              const int now = Sys_MillisecondsCoarse();
              if (now - s.lastWaitTime >= kLoopWatchMs &&
                  (kFast ? LoopWatchKillsApart<inst>(now, pos, top, localVars, localId, localVarCount)
                         : LoopWatchKills<inst>(now, pos, top, localVars, localId, localVarCount))) {
                // Its root frame's registers are where a suspended thread's are.
                localVarCount = s.exec.localVarCount;
                goto thread_suspended;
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
            if (kFast && varReg && Scr_StatusType(vars[varReg].status) == SCR_TYPE_INT) {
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
            if (kFast && left->type == SCR_TYPE_INT && top->type == SCR_TYPE_INT) {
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
            opAfter = pos;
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
            opAfter = pos;
            if (OPCODE == OP_WaittillMatch) pos++;
            NEED(2);
            if (!NotifyOperandsPlain(vars, top)) CheckNotifyOperands(inst, top, OPCODE);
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
              Scr_VmWaittillOf<inst>(object, event);
            }
            goto thread_waiting;
          case OP_Notify:
          L_OP_Notify : {
            opAfter = pos;
            NEED(2);
            if (!NotifyOperandsPlain(vars, top)) CheckNotifyOperands(inst, top, OPCODE);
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
            // The table and the cases follow the switch, as they are compiled: a way back would be
            // a loop the watchdog never sees.
            if (offset < 0) {
              switchTable = nullptr;
              BadByteCode(inst, "switch table before the switch");
            }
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
            if (next < pos) BadByteCode(inst, "switch case before the switch");
            pos = next;
            NEXT();
          }
          case OP_SwitchTable:
          L_OP_SwitchTable : {
            opAfter = pos;
            const uint32_t count = ReadU16(pos);
            pos = JumpTarget(s, inst, pos, 2 + (int64_t)count * 8);
            NEXT();
          }
          case OP_MakeVector:
          L_OP_MakeVector:
            opAfter = pos;
            NEED(3);
            top -= 2;
            Scr_MakeVectorValue(inst, top);
            NEXT();
          case OP_Nop:
          L_OP_Nop:
            opAfter = pos;
            NEXT();
          case OP_Abort:
          L_OP_Abort:
            opAfter = pos;
            // The caller takes the thread's result from the slot above its start: with nothing
            // pushed there, that slot holds a value released before, which it would release again.
            if (top == startTop) startTop[1] = scr_value_t{{0}, SCR_TYPE_UNDEFINED};
            s.exec = scr_exec_state_t{pos, localId, localVarCount, top, startTop};
            s.localVars = localVars;
            return 0;
          case OP_PushEntityObject:
          L_OP_PushEntityObject : {
            opAfter = pos;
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
            opAfter = pos;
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
            opAfter = pos;
            ROOM();
            uint32_t name = ReadU16(pos);
            pos += 2;
            uint32_t index = Scr_FindVariable(inst, localId, name);
            *++top = index ? Scr_GetVariableValue(inst, index) : scr_value_t{{0}, SCR_TYPE_UNDEFINED};
            NEXT();
          }
          case OP_RefNamedLocal:
          L_OP_RefNamedLocal : {
            opAfter = pos;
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
            opAfter = pos;
            pos++;
            NEXT();
            // The hottest opcodes have handlers of their own, which do not test which member of
            // their family they are; their rare cases go to the family's handler above.
// An int result stored straight into a local (`x = a + b`), as OP_StoreLocal's handler would;
// the store is the current opcode while it releases a value the local held (an int local has none
// to release, and the dispatch after it marks the next opcode). A local the frame lacks is left to
// that handler, which refuses it.
#define TRY_STORE_INT_IN_LOCAL()                          \
  do {                                                    \
    const uint8_t so = pos[0];                            \
    uint32_t sn;                                          \
    if (so == OP_StoreLocal0) {                           \
      sn = 0;                                             \
    } else if (so == OP_StoreLocal) {                     \
      sn = pos[1];                                        \
    } else {                                              \
      break;                                              \
    }                                                     \
    if (sn >= localVarCount) break;                       \
    scr_variable_t &sv = vars[localVars[-(ptrdiff_t)sn]]; \
    if (Scr_StatusType(sv.status) == SCR_TYPE_INT) {      \
      pos += so == OP_StoreLocal0 ? 1 : 2;                \
      sv.value = top->u.uintValue;                        \
    } else {                                              \
      opAfter = pos + 1;                                  \
      pos += so == OP_StoreLocal0 ? 1 : 2;                \
      StoreInto(inst, vars, sv, *top);                    \
    }                                                     \
    top--;                                                \
  } while (0)
// A string local compared for == (EQUAL true) or != with the string constant after it, and the
// OP_JumpIfFalse that tests the result, in one step (the record holds that the constant is a
// string, the compare's kind and that the jump lands in the program): strings are interned, so
// equal texts have one id, and the references the pushes would take and the compare would drop
// are never taken. The stack ends as the single handlers leave it up to its top (the compare's
// result and the constant are never written above it, where nothing reads them before a push).
// Else nothing happens here.
#define TRY_LOCAL_STRING_COMPARE(V, EQUAL)                                   \
  do {                                                                       \
    if (Scr_StatusType((V).status) != SCR_TYPE_STRING) break;                \
    const uint8_t *const next = pos + 7;                                     \
    const int32_t r = (int32_t)(((V).value == ReadU16(pos + 1)) == (EQUAL)); \
    pos = r ? next : next + ReadU16(pos + 5);                                \
    NEXT();                                                                  \
  } while (0)
// An int result R, whose slot would be SLOT, stored at once into the local of the store that the
// record holds follows, as OP_StoreLocal's handler would: the stack's top ends below SLOT, and
// only a store that releases the local's old value (the store the current opcode then) writes R
// into SLOT first. A local the frame lacks is left to that handler, which refuses it.
#define TRY_STORE_INT_RESULT_IN_LOCAL(R, SLOT)                                                       \
  do {                                                                                               \
    /* Each store's length in its own copy: one test of the opcode, the local's index a constant. */ \
    /* Every fused store follows the push of a local the frame has, so the frame has local 0. */     \
    if (pos[0] == OP_StoreLocal0) STORE_INT_RESULT_AT(R, SLOT, 0, 1);                                \
    else if (pos[1] < localVarCount) STORE_INT_RESULT_AT(R, SLOT, pos[1], 2);                        \
  } while (0)
#define STORE_INT_RESULT_AT(R, SLOT, N, LENGTH)            \
  do {                                                     \
    scr_value_t *const rs = (SLOT);                        \
    scr_variable_t &sv = vars[localVars[-(ptrdiff_t)(N)]]; \
    if (Scr_StatusType(sv.status) == SCR_TYPE_INT) {       \
      top = rs - 1;                                        \
      sv.value = (uint32_t)(R);                            \
      pos += (LENGTH);                                     \
      NEXT();                                              \
    }                                                      \
    *rs = scr_value_t{{(R)}, SCR_TYPE_INT};                \
    top = rs - 1;                                          \
    opAfter = pos + 1;                                     \
    pos += (LENGTH);                                       \
    storeLocal = &sv;                                      \
    goto store_above_top_in_local;                         \
  } while (0)
// The int result r of the operation just run (its slot above the top), combined at once with an
// int on top by the operation that follows (`s + i * 2`; the record holds that one of +, -, *, &,
// |, ^, % follows), as that operation's handler would (it cannot raise on ints), the result
// perhaps returned or stored into a local. Else nothing happens here.
#define TRY_INT_OP_WITH_BELOW(STORE)                                               \
  do {                                                                             \
    if (top <= startTop || top->type != SCR_TYPE_INT) break;                       \
    int32_t br;                                                                    \
    if (!FusedIntOp<false, true, true>(pos[0], top->u.intValue, r, &br)) break;    \
    pos++; /* the return, the store and the dispatch each mark their own opcode */ \
    if (STORE) TRY_STORE_INT_RESULT_IN_LOCAL(br, top);                             \
    top->u.intValue = br;                                                          \
    if (!(STORE) && *pos == OP_Return) goto return_direct;                         \
    NEXT();                                                                        \
  } while (0)
// A local and the int constant after it, with what follows them as the push's form records it, in
// one step when the local is an int and the stack has room for both pushes: a compare and the
// OP_JumpIfFalse that tests its result, or an int operation with a byte that cannot raise (+, -,
// *, &, |, ^, and % by a byte above 0). The stack ends as the single handlers leave it up to its top; the
// slots above it, which nothing reads before a push writes them again, keep what they held (the
// compare's result and the constant are never written there). Else nothing happens here.
// The steps of the seven operations from the jump table's case BASE on, at the labels PREFIX_add ...
#define OP_CASES(BASE, PREFIX)               \
  case (BASE) + ScrByteOpIndex(OP_Add):      \
    goto PREFIX##_add;                       \
  case (BASE) + ScrByteOpIndex(OP_Subtract): \
    goto PREFIX##_subtract;                  \
  case (BASE) + ScrByteOpIndex(OP_Multiply): \
    goto PREFIX##_multiply;                  \
  case (BASE) + ScrByteOpIndex(OP_Modulo):   \
    goto PREFIX##_modulo;                    \
  case (BASE) + ScrByteOpIndex(OP_BitAnd):   \
    goto PREFIX##_and;                       \
  case (BASE) + ScrByteOpIndex(OP_BitOr):    \
    goto PREFIX##_or;                        \
  case (BASE) + ScrByteOpIndex(OP_BitXor):   \
    goto PREFIX##_xor;
// The byte operations' steps of the run RUN (its place N), by their forms.
#define BYTE_OP_CASES(RUN, N) OP_CASES((N)*SCR_BYTE_OPS, byte_op_##RUN)
// The steps of another int local's operation in the run RUN (its place N), by their forms.
#define TWO_LOCALS_CASES(RUN, N) \
  OP_CASES(SCR_PUSH_FORM_LOCAL_OP - SCR_PUSH_FORM_BYTE_OP + (N)*SCR_BYTE_OPS, two_int_locals_##RUN)
#define TRY_LOCAL_INT_CONSTANT(V, FORM)                                                                            \
  do {                                                                                                             \
    if (Scr_StatusType((V).status) != SCR_TYPE_INT) break;                                                         \
    const int32_t a = (int32_t)(V).value;                                                                          \
    if ((FORM) >= SCR_PUSH_FORM_BYTE_OP) { /* a byte's operation, the most frequent: the record names it */        \
      byteOpValue = a;                                                                                             \
      switch ((FORM)-SCR_PUSH_FORM_BYTE_OP) { /* a jump table: by the record, no test */                           \
        BYTE_OP_CASES(alone, 0)                                                                                    \
        BYTE_OP_CASES(store, 1)                                                                                    \
        BYTE_OP_CASES(below, 2)                                                                                    \
        BYTE_OP_CASES(below_store, 3)                                                                              \
        case SCR_PUSH_FORM_ELEMENT_STORE - SCR_PUSH_FORM_BYTE_OP: /* an int key's, told apart by the same table */ \
          formLocal = &(V);                                                                                        \
          goto local_element_store;                                                                                \
        case SCR_PUSH_FORM_ELEMENT_SUM - SCR_PUSH_FORM_BYTE_OP: /* an int's sum, the same */                       \
          formLocal = &(V);                                                                                        \
          goto local_element_sum;                                                                                  \
          TWO_LOCALS_CASES(alone, 0)                                                                               \
          TWO_LOCALS_CASES(store, 1)                                                                               \
          TWO_LOCALS_CASES(return, 2)                                                                              \
        case SCR_PUSH_FORM_LOCAL_LESS_JUMP - SCR_PUSH_FORM_BYTE_OP:                                                \
          goto two_int_locals_less;                                                                                \
        case SCR_PUSH_FORM_LOCAL_COMPARE_JUMP - SCR_PUSH_FORM_BYTE_OP:                                             \
          goto two_int_locals_compare;                                                                             \
        default:                                                                                                   \
          __builtin_unreachable();                                                                                 \
      }                                                                                                            \
    }                                                                                                              \
    int32_t k;                                                                                                     \
    const uint8_t *q;                                                                                              \
    if ((FORM) == SCR_PUSH_FORM_BYTE_COMPARE_JUMP) { /* by the same compare as the byte's operations */            \
      k = pos[1];                                                                                                  \
      q = pos + 2;                                                                                                 \
    } else if ((FORM) == SCR_PUSH_FORM_INT_OP_KEY) { /* with the key's push; a body's, before the bounds */        \
      formLocal = &(V);                                                                                            \
      goto local_int_op_key;                                                                                       \
    } else if ((FORM) == SCR_PUSH_FORM_INT32_COMPARE_JUMP) { /* a loop's bound on entry */                         \
      k = ReadI32(pos + 1);                                                                                        \
      q = pos + 5;                                                                                                 \
    } else if ((FORM) == SCR_PUSH_FORM_INT16_COMPARE_JUMP) {                                                       \
      k = ReadU16(pos + 1);                                                                                        \
      q = pos + 3;                                                                                                 \
    } else {                                                                                                       \
      q = ReadRecordedIntConstant(pos, &k);                                                                        \
    }                                                                                                              \
    const uint8_t op = q[0];                                                                                       \
    const uint8_t *const next = q + 4;                                                                             \
    if (op == OP_Less) { /* a loop's bound: the usual compare, tested on the flags at once */                      \
      pos = a < k ? next : next + ReadU16(q + 2);                                                                  \
      NEXT();                                                                                                      \
    }                                                                                                              \
    if (op == OP_Equal) { /* a case told apart by its number, the next most usual */                               \
      pos = a == k ? next : next + ReadU16(q + 2);                                                                 \
      NEXT();                                                                                                      \
    }                                                                                                              \
    const int32_t r = IntCompareBy(IntCompareResults(s, op), a, k);                                                \
    pos = r ? next : next + ReadU16(q + 2);                                                                        \
    NEXT();                                                                                                        \
  } while (0)
// An int local compared with the size of an array in the local pushed after it (`i < a.size`)
// and the OP_JumpIfFalse that tests the result, in one step (the record holds that the second
// push, OP_Size, the compare and its jump into the program follow), as the two pushes, OP_Size (an
// array's count below the limit: its reference taken and dropped undoes nothing), the compare and
// the jump would. The stack ends as the single handlers leave it up to its top (the compare's
// result and the size are never written above it, where nothing reads them before a push). Else
// nothing happens here.
#define TRY_COMPARE_WITH_SIZE(V)                                                               \
  do {                                                                                         \
    if (Scr_StatusType((V).status) != SCR_TYPE_INT) break;                                     \
    const uint8_t so = pos[0];                                                                 \
    const uint32_t sn = so == OP_PushLocal ? pos[1] : (uint32_t)(so - OP_PushLocal0);          \
    if (sn >= localVarCount) break;                                                            \
    const scr_variable_t &sv = vars[localVars[-(ptrdiff_t)sn]];                                \
    if (Scr_StatusType(sv.status) != SCR_TYPE_OBJECT) break;                                   \
    const scr_variable_t &sav = vars[SCR_OBJECT_BASE + sv.value];                              \
    if (Scr_StatusType(sav.status) != SCR_TYPE_ARRAY || (sav.value & 0xffff) == 0xffff) break; \
    const int32_t size = (int32_t)(sav.objectInfo & 0xffff);                                   \
    const uint8_t *const q = pos + (so == OP_PushLocal ? 2 : 1);                               \
    const uint8_t *const next = q + 5;                                                         \
    if (q[1] == OP_Less) { /* `i < a.size`, the usual compare */                               \
      pos = (int32_t)(V).value < size ? next : next + ReadU16(q + 3);                          \
      NEXT();                                                                                  \
    }                                                                                          \
    const int32_t r = IntCompareBy(IntCompareResults(s, q[1]), (int32_t)(V).value, size);      \
    pos = r ? next : next + ReadU16(q + 3);                                                    \
    NEXT();                                                                                    \
  } while (0)
// Two int locals pushed one after the other and what follows them, in one step: a compare and the
// OP_JumpIfFalse that tests its result (when the jump lands in the program), or an int operation
// that cannot raise (+, -, *, &, |, ^, and % by other than 0 and -1), its result perhaps stored
// into a local or taken at once with a third int local by another such operation. The first is on
// top already; the stack ends as the single handlers leave it up to its top (the second and third
// locals, and a compare's result, are never written above it, where nothing reads them before a
// push). Else nothing happens here.
#define TRY_TWO_INT_LOCALS(V2, Q)                                                            \
  do {                                                                                       \
    if (top->type != SCR_TYPE_INT || Scr_StatusType((V2).status) != SCR_TYPE_INT) break;     \
    const uint8_t op = (Q)[0];                                                               \
    const int32_t a = top->u.intValue, b = (int32_t)(V2).value;                              \
    /* The record holds that a compare's OP_JumpIfFalse follows it, into the program. */     \
    if (op == OP_Less) { /* a loop's bound, the usual compare, before the compares' range */ \
      top--;                                                                                 \
      pos = a < b ? (Q) + 4 : (Q) + 4 + ReadU16((Q) + 2);                                    \
      NEXT();                                                                                \
    }                                                                                        \
    if ((unsigned int)(op - OP_Equal) <= OP_GreaterEqual - OP_Equal) {                       \
      const uint8_t *const next = (Q) + 4;                                                   \
      top--;                                                                                 \
      const int32_t r = IntCompareBy(IntCompareResults(s, op), a, b);                        \
      pos = r ? next : next + ReadU16((Q) + 2);                                              \
      NEXT();                                                                                \
    }                                                                                        \
    int32_t r;                                                                               \
    if (!FusedIntOp<false, true>(op, a, b, &r)) break;                                       \
    top->u.intValue = r; /* the slot holds an int already */                                 \
    pos = (Q) + 1;                                                                           \
    if (*pos == OP_Return) goto return_direct;                                               \
    TRY_STORE_INT_IN_LOCAL();                                                                \
    /* `a * b + c`: first the next two bytes in the ranges of a push and an operation. */    \
    if ((unsigned int)(pos[1] - OP_BitOr) <= OP_Modulo - OP_BitOr &&                         \
        (unsigned int)(pos[0] - OP_PushLocal0) <= OP_PushLocal5 - OP_PushLocal0)             \
      TRY_INT_LOCAL_ON_TOP((void)0);                                                         \
    NEXT();                                                                                  \
  } while (0)
// A second local pushed for an element read or write of a local array (the key after the value,
// or the key after the sum): pushed here as its handler would, and the element opcode entered
// without the two dispatches (a read past the room and key-slot checks the two pushes passed). Else
// nothing happens here.
#define TRY_PUSH_KEY_FOR_ELEMENT()                                                                     \
  do {                                                                                                 \
    const uint8_t o = pos[0];                                                                          \
    uint32_t n2;                                                                                       \
    const uint8_t *q;                                                                                  \
    if ((unsigned int)(o - OP_PushLocal0) <= OP_PushLocal5 - OP_PushLocal0) {                          \
      n2 = o - OP_PushLocal0;                                                                          \
      q = pos + 1;                                                                                     \
    } else if (o == OP_PushLocal) {                                                                    \
      n2 = pos[1];                                                                                     \
      q = pos + 2;                                                                                     \
    } else {                                                                                           \
      break;                                                                                           \
    }                                                                                                  \
    /* The record holds that an element opcode, a fused operation or a compare and its jump follow. */ \
    const bool element = q[0] == OP_PushLocalElement || q[0] == OP_RefLocalElement;                    \
    if (n2 >= localVarCount) break;                                                                    \
    const scr_variable_t &v2 = vars[localVars[-(ptrdiff_t)n2]];                                        \
    if (!element) {                                                                                    \
      TRY_TWO_INT_LOCALS(v2, q);                                                                       \
      break;                                                                                           \
    }                                                                                                  \
    ++top;                                                                                             \
    LoadVariable(inst, vars, top, v2);                                                                 \
    pos = q + 1;                                                                                       \
    if (q[0] == OP_PushLocalElement) goto H_PushLocalElementKeyed;                                     \
    goto H_RefLocalElement;                                                                            \
  } while (0)
// An int local pushed onto the int just read and taken at once by an int operation that cannot
// raise (`grid[x][y] + r`, `t[k] + i`), as the two handlers would; the element read has left room
// for the push. The stack ends as the two handlers leave it up to its top (the local is never
// written above it, where nothing reads it before a push); THEN may take what follows. Else
// nothing happens here.
#define TRY_INT_LOCAL_ON_TOP(THEN)                                             \
  do {                                                                         \
    const uint8_t lo = pos[0];                                                 \
    uint32_t ln;                                                               \
    const uint8_t *q;                                                          \
    if ((unsigned int)(lo - OP_PushLocal0) <= OP_PushLocal5 - OP_PushLocal0) { \
      ln = lo - OP_PushLocal0;                                                 \
      q = pos + 1;                                                             \
    } else if (lo == OP_PushLocal) {                                           \
      ln = pos[1];                                                             \
      q = pos + 2;                                                             \
    } else {                                                                   \
      break;                                                                   \
    }                                                                          \
    if (ln >= localVarCount) break;                                            \
    const scr_variable_t &ov = vars[localVars[-(ptrdiff_t)ln]];                \
    if (Scr_StatusType(ov.status) != SCR_TYPE_INT) break;                      \
    const int32_t b = (int32_t)ov.value;                                       \
    int32_t r;                                                                 \
    if (!FusedIntOp<false, false, true>(q[0], top->u.intValue, b, &r)) break;  \
    top->u.intValue = r;                                                       \
    pos = q + 1;                                                               \
    THEN;                                                                      \
    NEXT();                                                                    \
  } while (0)
// A second int local and its operation after the first's, in the same step (neither local is
// written above the top). The next two bytes are tested first against the ranges of a short push
// and an operation, so that other shapes pay almost nothing.
#define TRY_NEXT_INT_LOCAL_ON_TOP()                                              \
  do {                                                                           \
    if ((unsigned int)(pos[1] - OP_BitOr) <= OP_Modulo - OP_BitOr &&             \
        (unsigned int)(pos[0] - OP_PushLocal0) <= OP_PushLocal5 - OP_PushLocal0) \
      TRY_INT_LOCAL_ON_TOP((void)0);                                             \
  } while (0)
// A string local used at once as the key of an element of an array held in a local (`t[k]`,
// read or changed): the local keeps the string alive through the lookup, so the reference the push
// would take and the element opcode would drop at once is never taken (string counts are atomic).
// Only where the element opcode cannot raise: an array that handler would read in place, and for a
// change an existing element of an array the local alone holds. The stack and the registers end as
// the two handlers leave them. An int local is pushed as its handler would and the element opcode
// entered without its dispatch (a read past the room and key-slot checks the push passed). Else
// nothing happens here.
#define TRY_STRING_LOCAL_KEY(V)                                                                        \
  do {                                                                                                 \
    const uint8_t eo = pos[0];                                                                         \
    if (Scr_StatusType((V).status) == SCR_TYPE_INT) {                                                  \
      localIntKey = (V).value;                                                                         \
      goto int_local_key;                                                                              \
    }                                                                                                  \
    if (Scr_StatusType((V).status) != SCR_TYPE_STRING) break;                                          \
    const uint32_t key = (V).value;                                                                    \
    /* The read and the reference each test the opcode once. */                                        \
    if (eo == OP_PushLocalElement) {                                                                   \
      const uint32_t an = pos[1];                                                                      \
      if (an >= localVarCount) break;                                                                  \
      const scr_variable_t &alv = vars[localVars[-(ptrdiff_t)an]];                                     \
      if (Scr_StatusType(alv.status) != SCR_TYPE_OBJECT) break;                                        \
      const uint32_t arrayId = alv.value;                                                              \
      const scr_variable_t &av = vars[SCR_OBJECT_BASE + arrayId];                                      \
      if (Scr_StatusType(av.status) != SCR_TYPE_ARRAY || (av.value & 0xffff) == 0xffff) break;         \
      uint32_t evSlot;                                                                                 \
      const uint32_t keyBucket = FieldBucket(arrayId, key);                                            \
      const uint32_t id = Scr_FindChildAndSlotCachedInline<true>(s, key, keyBucket, &evSlot);          \
      ++top;                                                                                           \
      bool intRead = false;                                                                            \
      if (id) {                                                                                        \
        Scr_NoteElementRead(s, SCR_READ_OF_LOCAL_ARRAY, arrayId, key, id);                             \
        const scr_variable_t &ev = vars[evSlot];                                                       \
        intRead = Scr_StatusType(ev.status) == SCR_TYPE_INT;                                           \
        LoadVariable(inst, vars, top, ev);                                                             \
      } else {                                                                                         \
        *top = scr_value_t{{0}, SCR_TYPE_UNDEFINED};                                                   \
      }                                                                                                \
      /* Where the container was pushed and released, above the top: nothing reads it until a push. */ \
      pos += 2;                                                                                        \
      /* An int read and changed by one or two int locals (`t[ k ] + i + r`). */                       \
      if (intRead) TRY_INT_LOCAL_ON_TOP(TRY_NEXT_INT_LOCAL_ON_TOP());                                  \
      NEXT();                                                                                          \
    }                                                                                                  \
    uint32_t an;                                                                                       \
    const uint8_t *after;                                                                              \
    if (eo == OP_RefLocalElement) {                                                                    \
      an = pos[1];                                                                                     \
      after = pos + 2;                                                                                 \
    } else if (eo == OP_RefLocalElement0) {                                                            \
      an = 0;                                                                                          \
      after = pos + 1;                                                                                 \
    } else {                                                                                           \
      break;                                                                                           \
    }                                                                                                  \
    if (an >= localVarCount) break;                                                                    \
    const scr_variable_t &alv = vars[localVars[-(ptrdiff_t)an]];                                       \
    if (Scr_StatusType(alv.status) != SCR_TYPE_OBJECT) break;                                          \
    const uint32_t arrayId = alv.value;                                                                \
    const scr_variable_t &av = vars[SCR_OBJECT_BASE + arrayId];                                        \
    if (Scr_StatusType(av.status) != SCR_TYPE_ARRAY || (av.value & 0xffff) != 0) break;                \
    uint32_t id = Scr_ElementReadFind(s, SCR_READ_OF_LOCAL_ARRAY, arrayId, key);                       \
    if (!id) id = Scr_FindChildCachedInline<true>(s, key, FieldBucket(arrayId, key));                  \
    if (!id) break;                                                                                    \
    objectReg = arrayId;                                                                               \
    slotReg = id;                                                                                      \
    varReg = vars[SCR_CHILD_BASE + id].storage;                                                        \
    pos = after;                                                                                       \
    /* The key's slot, released, above the top (left alone by an int stored over an int element). */   \
    if (*pos != OP_StoreRef) {                                                                         \
      top[1].type = SCR_TYPE_UNDEFINED;                                                                \
      top[1].u.uintValue = key;                                                                        \
      NEXT();                                                                                          \
    }                                                                                                  \
    /* An int stored over an int element, as OP_StoreRef's handler would (nothing to release). */      \
    scr_variable_t &sev = vars[varReg];                                                                \
    if (top > startTop && top->type == SCR_TYPE_INT && Scr_StatusType(sev.status) == SCR_TYPE_INT) {   \
      sev.value = top->u.uintValue;                                                                    \
      top--;                                                                                           \
      pos++;                                                                                           \
      NEXT();                                                                                          \
    }                                                                                                  \
    top[1].type = SCR_TYPE_UNDEFINED;                                                                  \
    top[1].u.uintValue = key;                                                                          \
    opAfter = ++pos;                                                                                   \
    goto L_OP_StoreRef;                                                                                \
  } while (0)
// The form recorded for the push whose operands end at pos.
#define PUSH_FORM() (pos[s.pushFormOffset])
// A local's value pushed with its own reference.
#define PUSH_VALUE_OF(V)                \
  do {                                  \
    ++top;                              \
    LoadVariable(inst, vars, top, (V)); \
  } while (0)
// A recorded form's step, reached with the pushed local at hand.
#define GOTO_FORM_STEP(FORM, LABEL) \
  do {                              \
    if (form == (FORM)) {           \
      formLocal = &v;               \
      goto LABEL;                   \
    }                               \
  } while (0)
// The push of local N: a plain push, the most frequent, is told apart first. The sequences a
// record names run when the stack has room for the two pushes they stand for (one more than the
// push's own check) and the frame has the local; else, and when a sequence does not apply, the
// push runs alone, its checks in their order (the room, then the local).
#define PUSH_LOCAL_BY_FORM(N, OPERAND_BYTES)                                                          \
  do {                                                                                                \
    const uint32_t form = PUSH_FORM();                                                                \
    if (form > SCR_PUSH_FORM_NONE && top < pairLimit && (N) < localVarCount) {                        \
      const scr_variable_t &v = vars[localVars[-(ptrdiff_t)(N)]];                                     \
      if (form <= kFirstPushFormWithIntConstants + kLastIntConstantForm) {                            \
        /* The int forms (a constant, another int local), the first above a plain push's; a key or */ \
        /* a sum's local that is no int has the same forms (the int forms' step takes an int's). */   \
        TRY_LOCAL_INT_CONSTANT(v, form);                                                              \
        GOTO_FORM_STEP(SCR_PUSH_FORM_ELEMENT_STORE, local_string_key);                                \
        GOTO_FORM_STEP(SCR_PUSH_FORM_ELEMENT_SUM, local_second_local);                                \
      } else {                                                                                        \
        /* A local array's element under a second local (its key) is told apart first, then by the */ \
        /* same compare the forms recorded above it, a compare with a size (a loop's bound) first. */ \
        GOTO_FORM_STEP(SCR_PUSH_FORM_SECOND_LOCAL, local_second_local);                               \
        if (form > SCR_PUSH_FORM_SECOND_LOCAL) {                                                      \
          /* A compare with a size (a loop's bound), then by the same compare the switch below it, */ \
          /* then a size. The form is hidden from the compiler, which knows its range: else it */     \
          /* makes a tree of its own, where each form pays a compare of its own. */                   \
          uint32_t upper = form;                                                                      \
          asm("" : "+r"(upper));                                                                      \
          if (upper == SCR_PUSH_FORM_SIZE_COMPARE_JUMP) {                                             \
            formLocal = &v;                                                                           \
            goto local_size_compare;                                                                  \
          }                                                                                           \
          if (upper <= SCR_PUSH_FORM_SIZE_COMPARE_JUMP) {                                             \
            formLocal = &v;                                                                           \
            goto local_switch;                                                                        \
          }                                                                                           \
          if (upper == SCR_PUSH_FORM_SIZE) {                                                          \
            formLocal = &v;                                                                           \
            goto local_size;                                                                          \
          }                                                                                           \
          if (upper == SCR_PUSH_FORM_STRING_NOT_EQUAL) TRY_LOCAL_STRING_COMPARE(v, false);            \
        } else {                                                                                      \
          /* Three forms are left: a key, then by the same compare the return above it, then == */    \
          /* with a string below it. Hidden from the compiler as above. */                            \
          uint32_t lower = form;                                                                      \
          asm("" : "+r"(lower));                                                                      \
          if (lower == SCR_PUSH_FORM_STRING_KEY) {                                                    \
            formLocal = &v;                                                                           \
            goto local_string_key;                                                                    \
          }                                                                                           \
          if (lower > SCR_PUSH_FORM_STRING_KEY) {                                                     \
            formLocal = &v;                                                                           \
            goto local_return;                                                                        \
          }                                                                                           \
          TRY_LOCAL_STRING_COMPARE(v, true);                                                          \
        }                                                                                             \
      }                                                                                               \
      PUSH_VALUE_OF(v);                                                                               \
      NEXT();                                                                                         \
    }                                                                                                 \
    if (__builtin_expect(top >= stackLimit, 0)) {                                                     \
      pos -= (OPERAND_BYTES); /* the room is checked before the operand is read */                    \
      opAfter = pos;                                                                                  \
      BadByteCode(inst, "value stack overflow");                                                      \
    }                                                                                                 \
    const scr_variable_t &v =                                                                         \
        vars[localVars[-LocalIndexAt(inst, (N), localVarCount, opAfter, pos - (OPERAND_BYTES))]];     \
    PUSH_VALUE_OF(v);                                                                                 \
    NEXT();                                                                                           \
  } while (0)
#define PUSH_LOCAL_N(N)  \
  H_PushLocal##N : {     \
    PUSH_LOCAL_BY_FORM(N, 0); \
  }
            PUSH_LOCAL_N(0)
            PUSH_LOCAL_N(1)
            PUSH_LOCAL_N(2)
            PUSH_LOCAL_N(3)
            PUSH_LOCAL_N(4)
            PUSH_LOCAL_N(5)
#undef PUSH_LOCAL_N
          H_PushLocal : {
            const uint32_t n = *pos++;
            PUSH_LOCAL_BY_FORM(n, 1);
          }
          // The size of an array or a string in a local (`a.size`), read as OP_Size reads it, without
          // the reference the push would take and the size drop (an array's count below the limit:
          // the drop only undoes the take). Anything else is pushed and takes OP_Size's handler. One
          // copy for every push, out of their way.
          local_size : {
            const scr_variable_t &v = *formLocal;
            int32_t size = -1;
            if (Scr_StatusType(v.status) == SCR_TYPE_OBJECT) {
              const scr_variable_t &av = vars[SCR_OBJECT_BASE + v.value];
              if (Scr_StatusType(av.status) == SCR_TYPE_ARRAY && (av.value & 0xffff) != 0xffff)
                size = (int32_t)(av.objectInfo & 0xffff);
            } else if (Scr_StatusType(v.status) == SCR_TYPE_STRING &&
                       (__atomic_load_n(Scr_StringWordBits(inst, (scr_string_t)v.value), __ATOMIC_RELAXED) & 0xffff) !=
                           0xffff) {
              // The local keeps its string alive: no reference taken and dropped (counts are atomic).
              size = (int32_t)Scr_StringLengthInline(inst, (scr_string_t)v.value);
            }
            if (size < 0) {
              PUSH_VALUE_OF(v);
              NEXT();
            }
            ++top;
            top->type = SCR_TYPE_INT;
            top->u.intValue = size;
            pos++;
            NEXT();
          }
          // An int local pushed as an element's key, the element opcode's handler entered at once
          // (it checks everything but the key's type): one copy for every push that leads here.
          int_local_key : {
            const uint8_t eo = pos[0];
            ++top;
            *top = scr_value_t{{(int32_t)localIntKey}, SCR_TYPE_INT};
            ++pos;
            if (eo == OP_PushLocalElement) goto H_PushLocalElementIntKeyed;
            if (eo == OP_RefLocalElement) goto H_RefLocalElementIntKeyed;
            goto H_RefLocalElement0IntKeyed;
          }
          // An int local and an int constant other than a byte taken by an int operation that cannot
          // raise, its result pushed as an element's value, then an int local pushed as that element's
          // key and the element opcode's handler for int keys entered at once (`a[ i ] = i & 1023`), as
          // the four handlers would; the stack has room for the two pushes. The stack ends as they leave
          // it up to its top (the constant is never written above it). Where a step does not apply, the
          // pushes run from there, each as its own handler would. One copy for every push, out of their
          // way; a byte constant's operation has the byte's forms instead, which pay no test for
          // this one.
          local_int_op_key : {
            const scr_variable_t &v = *formLocal;
            // What follows, as the push's record read it from the bytes.
            const scr_int_op_key_t &rec =
                s.intOpKeys.data()[*reinterpret_cast<const uint16_t *>(s.intOpKeySlotBias + (uintptr_t)pos * 2)];
            const int32_t a = (int32_t)v.value;
            int32_t r;
            if (rec.kind == SCR_INT_OP_BITWISE) {
              r = (a & rec.x) ^ rec.y;
            } else if (rec.kind == SCR_INT_OP_ADD) {
              r = (int32_t)((uint32_t)a + (uint32_t)rec.x);
            } else if (rec.kind == SCR_INT_OP_MULTIPLY) {
              r = (int32_t)((uint32_t)a * (uint32_t)rec.x);
            } else if (rec.kind == SCR_INT_OP_MODULO) {
              r = a % rec.x;
            } else {
              PUSH_VALUE_OF(v);
              NEXT();
            }
            // The result is pushed only where the element is not made here: the new element takes it
            // from a register. Both locals are checked at once: where either is outside the frame, the
            // pushes from the key's run as their handlers would.
            if (rec.locals >= localVarCount || Scr_StatusType(vars[localVars[rec.keyAt]].status) != SCR_TYPE_INT) {
              int32_t k;
              pos = ReadRecordedIntConstant(pos, &k) + 1;  // at the key's push
              ++top;
              *top = scr_value_t{{r}, SCR_TYPE_INT};
              NEXT();
            }
            const scr_variable_t &kv = vars[localVars[rec.keyAt]];
            // A new element stored into at once at its free home bucket, as the element reference and the
            // store leave it (the two slots above the top are left as they were: nothing reads them before
            // a push). The value is an int, and the stack held the two pushes.
            if (rec.store) {
              const uint8_t *const end = pos + rec.store;
              if (kv.value - (uint32_t)SCR_ARRAY_INDEX_MIN <= (uint32_t)(SCR_ARRAY_INDEX_MAX - SCR_ARRAY_INDEX_MIN)) {
                const int key = (int32_t)kv.value;
                const scr_variable_t &lv = vars[localVars[rec.arrayAt]];
                const uint32_t arrayId = lv.value;
                if (Scr_StatusType(lv.status) == SCR_TYPE_OBJECT &&
                    Scr_StatusType(vars[SCR_OBJECT_BASE + arrayId].status) == SCR_TYPE_ARRAY &&
                    (vars[SCR_OBJECT_BASE + arrayId].value & 0xffff) == 0) {
                  const uint32_t name = Scr_IntegerKeyName(key);
                  const uint32_t bucket = Scr_IntElementBucket(arrayId, name);
                  const uint32_t bc = vars[SCR_CHILD_BASE + bucket].storage;
                  // A bucket whose id's slot another free id holds takes the element reference's steps.
                  if (bc == SCR_CHILD_BASE + bucket && Scr_StatusState(vars[bc].status) == SCR_SLOT_FREE &&
                      s.childFree > s.standaloneUsed) {
                    const uint32_t cont = Scr_NewElementAtOwnFreeHomeInline(
                        inst, s, vars[SCR_OBJECT_BASE + arrayId], arrayId, name, bucket, SCR_TYPE_INT, (uint32_t)r);
                    objectReg = arrayId;
                    slotReg = bucket;
                    varReg = cont;
                    pos = end;
                    NEXT();
                  }
                }
              }
            }
            ++top;
            *top = scr_value_t{{r}, SCR_TYPE_INT};
            ++top;
            *top = scr_value_t{{(int32_t)kv.value}, SCR_TYPE_INT};
            {
              int32_t k;
              uint32_t n;
              pos = LocalPushAt(ReadRecordedIntConstant(pos, &k) + 1, &n);  // at the element's opcode
            }
            const uint8_t eo = *pos++;
            // The record holds that one of the three element opcodes follows.
            if (eo == OP_RefLocalElement) goto H_RefLocalElementIntKeyed;
            if (eo == OP_RefLocalElement0) goto H_RefLocalElement0IntKeyed;
            goto H_PushLocalElementIntKeyed;
          }
          // A local switched on at once (`switch ( state )`), an int in range or a string, as the
          // push and the switch's handler would, without the reference the push would take and the
          // switch drop (the local keeps a string alive; counts are atomic). The value's slot, above
          // the top, keeps what it held: nothing reads it before a push. Anything else, and a case
          // outside the program, is pushed and takes the switch's handler.
          local_switch : {
            const scr_variable_t &v = *formLocal;
            const uint32_t type = Scr_StatusType(v.status);
            uint32_t key;
            if (type == SCR_TYPE_STRING) {
              key = v.value;
            } else if (type == SCR_TYPE_INT && (int)v.value >= SCR_ARRAY_INDEX_MIN &&
                       (int)v.value <= SCR_ARRAY_INDEX_MAX) {
              key = Scr_IntegerKeyName((int)v.value);
            } else {
              PUSH_VALUE_OF(v);
              NEXT();
            }
            const uint8_t *const next = SwitchCase(s, pos + 1, key);
            if (!next) {
              PUSH_VALUE_OF(v);
              NEXT();
            }
            pos = next;
            NEXT();
          }
          // A local as the key of a local array's element: one copy for every push, out of their way
          // (in line, the lookup made each push's copy larger than its hot path needs).
          local_string_key : {
            const scr_variable_t &v = *formLocal;
            TRY_STRING_LOCAL_KEY(v);
            PUSH_VALUE_OF(v);
            NEXT();
          }
          // An int local (the push tested its type) as the key of an existing element of a local array,
          // the element stored at once into a local (`e = a[ i ]`): the element's value takes its
          // reference and goes into the local as the three handlers leave it, without the stack (the slot
          // above the top keeps what it held: nothing reads it before a push). Anything else runs as a
          // key's push.
          local_element_store : {
            const scr_variable_t &v = *formLocal;
            const uint32_t n = pos[1];
            const bool longStore = pos[2] == OP_StoreLocal;
            const uint32_t dst = longStore ? pos[3] : 0;
            if (n >= localVarCount || dst >= localVarCount) goto local_string_key;
            const scr_variable_t &lv = vars[localVars[-(ptrdiff_t)n]];
            if (Scr_StatusType(lv.status) != SCR_TYPE_OBJECT) goto local_string_key;
            const uint32_t arrayId = lv.value;
            const scr_variable_t &av = vars[SCR_OBJECT_BASE + arrayId];
            const int key = (int32_t)v.value;
            if (Scr_StatusType(av.status) != SCR_TYPE_ARRAY || (av.value & 0xffff) == 0xffff ||
                key < SCR_ARRAY_INDEX_MIN || key > SCR_ARRAY_INDEX_MAX)
              goto local_string_key;
            const uint32_t name = Scr_IntegerKeyName(key);
            uint32_t evSlot;
            if (!Scr_FindChildAndSlotCachedInline<true, true>(s, name, Scr_IntElementBucket(arrayId, name), &evSlot))
              goto local_string_key;
            // Past the store first, while its length is at hand (the load cannot raise).
            pos += longStore ? 4 : 3;
            scr_variable_t &dv = vars[localVars[-(ptrdiff_t)dst]];
            const scr_variable_t &elem = vars[evSlot];
            // A value over one of its own type: the status stays, and the type is told once for
            // both references (the new one taken before the old one goes: they may be the same).
            const uint32_t type = Scr_StatusType(elem.status);
            if (type == Scr_StatusType(dv.status)) {
              scr_payload_t taken, dropped;
              taken.uintValue = elem.value;
              Scr_AddRefToValueInline(inst, vars, type, taken);
              // Read after the take, which leaves the local alone: not kept across its call.
              dropped.uintValue = dv.value;
              dv.value = taken.uintValue;
              Scr_RemoveRefToValueInline(inst, vars, type, dropped);
              NEXT();
            }
            scr_value_t ev;
            LoadVariable(inst, vars, &ev, elem);
            StoreInto(inst, vars, dv, ev);
            NEXT();
          }
// One step of two int locals (the first's value in byteOpValue): the second local read, then BODY
// with both ints a and b and q past the second push. Else the first push runs alone.
#define TWO_INT_LOCALS_STEP(LABEL, BODY)                                                            \
  LABEL : {                                                                                         \
    const int32_t a = byteOpValue;                                                                  \
    const bool shortPush = (unsigned int)(pos[0] - OP_PushLocal0) <= OP_PushLocal5 - OP_PushLocal0; \
    const uint32_t n2 = shortPush ? (uint32_t)(pos[0] - OP_PushLocal0) : pos[1];                    \
    const uint8_t *const q = pos + (shortPush ? 1 : 2);                                             \
    if (n2 >= localVarCount) goto two_int_locals_push;                                              \
    const scr_variable_t &v2 = vars[localVars[-(ptrdiff_t)n2]];                                     \
    if (Scr_StatusType(v2.status) != SCR_TYPE_INT) goto two_int_locals_push;                        \
    const int32_t b = (int32_t)v2.value;                                                            \
    BODY;                                                                                           \
  }
#define TWO_INT_LOCALS_OPS(RUN)                                                                                     \
  TWO_INT_LOCALS_STEP(two_int_locals_##RUN##_add, byteOpResult = (int32_t)((uint32_t)a + (uint32_t)b); pos = q + 1; \
                      goto two_int_locals_##RUN)                                                                    \
  TWO_INT_LOCALS_STEP(two_int_locals_##RUN##_subtract, byteOpResult = (int32_t)((uint32_t)a - (uint32_t)b);         \
                      pos = q + 1; goto two_int_locals_##RUN)                                                       \
  TWO_INT_LOCALS_STEP(two_int_locals_##RUN##_multiply, byteOpResult = (int32_t)((uint32_t)a * (uint32_t)b);         \
                      pos = q + 1; goto two_int_locals_##RUN)                                                       \
  TWO_INT_LOCALS_STEP(two_int_locals_##RUN##_modulo,                                                                \
                      if ((uint32_t)b + 1u <= 1u) goto two_int_locals_push; /* the handler's */                     \
                      byteOpResult = a % b; pos = q + 1; goto two_int_locals_##RUN)                                 \
  TWO_INT_LOCALS_STEP(two_int_locals_##RUN##_and, byteOpResult = a & b; pos = q + 1; goto two_int_locals_##RUN)     \
  TWO_INT_LOCALS_STEP(two_int_locals_##RUN##_or, byteOpResult = a | b; pos = q + 1; goto two_int_locals_##RUN)      \
  TWO_INT_LOCALS_STEP(two_int_locals_##RUN##_xor, byteOpResult = a ^ b; pos = q + 1; goto two_int_locals_##RUN)
            // An int local (byteOpValue) and another local pushed after it, then the int operation or the
            // compare and its jump the record names, in one step when the second is an int too (and a % by
            // other than 0 and -1): as the two pushes, the operation and what the record says follows it
            // (a store into a local, a return; a third int local's operation), or the compare and the
            // jump, would leave them. The stack ends as they leave it up to its top (the second local,
            // and a compare's result, are never written above it). Else the first push runs alone. One
            // copy of each for every push, out of their way, reached by the byte's jump table.
            TWO_INT_LOCALS_OPS(alone)
            TWO_INT_LOCALS_OPS(store)
            TWO_INT_LOCALS_OPS(return )
            TWO_INT_LOCALS_STEP(two_int_locals_less, pos = a < b ? q + 4 : q + 4 + ReadU16(q + 2); NEXT())
            TWO_INT_LOCALS_STEP(two_int_locals_compare,
                                pos = IntCompareBy(IntCompareResults(s, q[0]), a, b) ? q + 4 : q + 4 + ReadU16(q + 2);
                                NEXT())
#undef TWO_INT_LOCALS_OPS
#undef TWO_INT_LOCALS_STEP
          two_int_locals_alone : {
            ++top;
            *top = scr_value_t{{byteOpResult}, SCR_TYPE_INT};
            // `a * b + c`: first the next two bytes in the ranges of a push and an operation.
            TRY_NEXT_INT_LOCAL_ON_TOP();
            NEXT();
          }
          two_int_locals_store : {
            const int32_t r = byteOpResult;
            TRY_STORE_INT_RESULT_IN_LOCAL(r, top + 1);
            ++top;
            *top = scr_value_t{{r}, SCR_TYPE_INT};
            NEXT();
          }
          two_int_locals_return : {
            ++top;
            *top = scr_value_t{{byteOpResult}, SCR_TYPE_INT};
            goto return_direct;
          }
          two_int_locals_push : {
            ++top;
            *top = scr_value_t{{byteOpValue}, SCR_TYPE_INT};
            NEXT();
          }
          // A local pushed before a second local (an element's key, or the key after the sum): one copy
          // for every push, out of their way.
          local_second_local : {
            PUSH_VALUE_OF(*formLocal);
            TRY_PUSH_KEY_FOR_ELEMENT();
            NEXT();
          }
          // An int local's sum (the push tested its type) with an int element under an int local's key
          // stored in an int local (`s = s + a[ i ]`), as the two pushes, the element read, the add and
          // the store leave it; the slots above the top keep what they held: nothing reads them before a
          // push. Anything else runs as the second local's step.
          local_element_sum : {
            const scr_variable_t &v = *formLocal;
            const bool shortPush = (unsigned int)(pos[0] - OP_PushLocal0) <= OP_PushLocal5 - OP_PushLocal0;
            const uint32_t kn = shortPush ? (uint32_t)(pos[0] - OP_PushLocal0) : pos[1];
            const uint8_t *const q = pos + (shortPush ? 1 : 2);
            if (kn < localVarCount && q[1] < localVarCount && q[4] < localVarCount) {
              const scr_variable_t &kv = vars[localVars[-(ptrdiff_t)kn]];
              const scr_variable_t &lv = vars[localVars[-(ptrdiff_t)q[1]]];
              const int key = (int)kv.value;
              const uint32_t arrayId = lv.value;
              if (Scr_StatusType(kv.status) == SCR_TYPE_INT && Scr_StatusType(lv.status) == SCR_TYPE_OBJECT &&
                  Scr_StatusType(vars[SCR_OBJECT_BASE + arrayId].status) == SCR_TYPE_ARRAY &&
                  (vars[SCR_OBJECT_BASE + arrayId].value & 0xffff) != 0xffff && key >= SCR_ARRAY_INDEX_MIN &&
                  key <= SCR_ARRAY_INDEX_MAX) {
                const uint32_t name = Scr_IntegerKeyName(key);
                const uint32_t bucket = Scr_IntElementBucket(arrayId, name);
                // An int at home under the name (the usual element) is told by one compare of its status.
                uint32_t evSlot;
                const scr_variable_t *ev = &Scr_ChildContents(vars, bucket, &evSlot);
                if (ev->status ==
                        (name << SCR_STATUS_NAME_SHIFT | SCR_SLOT_HOME << SCR_STATUS_STATE_SHIFT | SCR_TYPE_INT) ||
                    (Scr_FindChildAndSlotCachedInline<true>(s, name, bucket, &evSlot) &&
                     Scr_StatusType((ev = &vars[evSlot])->status) == SCR_TYPE_INT)) {
                  scr_variable_t &sv = vars[localVars[-(ptrdiff_t)q[4]]];
                  if (Scr_StatusType(sv.status) == SCR_TYPE_INT) {
                    sv.value = v.value + ev->value;
                    pos = q + 5;
                    NEXT();
                  }
                }
              }
            }
            goto local_second_local;
          }
          // An int local compared with the size of an array in the local pushed after it: one copy for
          // every push, out of their way.
          local_size_compare : {
            const scr_variable_t &v = *formLocal;
            TRY_COMPARE_WITH_SIZE(v);
            PUSH_VALUE_OF(v);
            NEXT();
          }
          // A fused int store into a local whose old value is released (the store the current
          // opcode), from the slot above the top: one copy for every fused store, out of their way.
          store_above_top_in_local : {
            StoreInto(inst, vars, *storeLocal, top[1]);
            NEXT();
          }
          // An int local's operation with the byte after it, which its record names (pos at the byte's
          // push): the result, then what follows as the record's run names it. One copy of each for
          // every push; none can raise (% by 0 has no such record).
#define BYTE_OP_STEPS(RUN)                                                             \
  byte_op_##RUN##_add : byteOpResult = (int32_t)((uint32_t)byteOpValue + pos[1]);      \
  goto byte_op_##RUN;                                                                  \
  byte_op_##RUN##_subtract : byteOpResult = (int32_t)((uint32_t)byteOpValue - pos[1]); \
  goto byte_op_##RUN;                                                                  \
  byte_op_##RUN##_multiply : byteOpResult = (int32_t)((uint32_t)byteOpValue * pos[1]); \
  goto byte_op_##RUN;                                                                  \
  byte_op_##RUN##_modulo : byteOpResult = byteOpValue % (int32_t)pos[1];               \
  goto byte_op_##RUN;                                                                  \
  byte_op_##RUN##_and : byteOpResult = byteOpValue & (int32_t)pos[1];                  \
  goto byte_op_##RUN;                                                                  \
  byte_op_##RUN##_or : byteOpResult = byteOpValue | (int32_t)pos[1];                   \
  goto byte_op_##RUN;                                                                  \
  byte_op_##RUN##_xor : byteOpResult = byteOpValue ^ (int32_t)pos[1];                  \
  goto byte_op_##RUN;
            BYTE_OP_STEPS(alone)
            BYTE_OP_STEPS(store)
            BYTE_OP_STEPS(below)
            BYTE_OP_STEPS(below_store)
#undef BYTE_OP_STEPS
// A run's tail after its operation: the fused step that may follow, else the result's push.
#define BYTE_OP_TAIL(LABEL, TRY_FUSED)       \
  LABEL : {                                  \
    const int32_t r = byteOpResult;          \
    pos += 3;                                \
    TRY_FUSED;                               \
    top[1] = scr_value_t{{r}, SCR_TYPE_INT}; \
    ++top;                                   \
    NEXT();                                  \
  }
            BYTE_OP_TAIL(byte_op_store, TRY_STORE_INT_RESULT_IN_LOCAL(r, top + 1))
            BYTE_OP_TAIL(byte_op_below, TRY_INT_OP_WITH_BELOW(false))
            BYTE_OP_TAIL(byte_op_below_store, TRY_INT_OP_WITH_BELOW(true))
#undef BYTE_OP_TAIL
          byte_op_alone : {
            pos += 3;
            top[1] = scr_value_t{{byteOpResult}, SCR_TYPE_INT};
            ++top;
            NEXT();
          }
#undef PUSH_LOCAL_BY_FORM
#undef GOTO_FORM_STEP
#undef PUSH_VALUE_OF
#undef TRY_PUSH_KEY_FOR_ELEMENT
#undef TRY_STRING_LOCAL_KEY
#undef TRY_INT_OP_WITH_BELOW
#undef TRY_STORE_INT_RESULT_IN_LOCAL
#undef STORE_INT_RESULT_AT
#undef TRY_TWO_INT_LOCALS
#undef TRY_COMPARE_WITH_SIZE
          // A string constant's push, its type known from its opcode (the family handler reads it).
          H_PushString : {
            const scr_string_t id = ReadU16(pos);
            if (__builtin_expect(top >= stackLimit || !Scr_IsLiveString(inst, id), 0)) {
              opAfter = pos;
              ROOM();
              BadStringConstant(inst, id);
            }
            pos += 2;
            ++top;
            top->type = SCR_TYPE_STRING;
            top->u.stringValue = id;
            Scr_AddRefToStringInline(inst, id);
            NEXT();
          }
// An int constant compared at once with the int below it and the OP_JumpIfFalse that tests the
// result (`e.health <= 0`: a field or a sum against 0), as its record names them, in one step as
// the three handlers would: none of them can raise there. The stack ends as they leave it.
// Anything else is the push alone. The sequence is told apart as the rarer case: in line it took
// registers from other handlers' loops. Only the room's error needs the opcode's position.
#define PUSH_INT_CONSTANT(NAME, VALUE, OPERAND_BYTES)                                                           \
  NAME : {                                                                                                      \
    ROOM_AT_OPERAND();                                                                                          \
    const int32_t k = (VALUE);                                                                                  \
    pos += (OPERAND_BYTES);                                                                                     \
    if (__builtin_expect(PUSH_FORM() == SCR_PUSH_FORM_JUMP_IN_PROGRAM && pos[0] != OP_Jump && top > startTop && \
                             top->type == SCR_TYPE_INT,                                                         \
                         0)) {                                                                                  \
      /* The compare's result and the constant are not written above the new top: nothing reads */              \
      /* those slots before a push writes them again. */                                                        \
      const int32_t r = IntCompareBy(IntCompareResults(s, pos[0]), top->u.intValue, k);                         \
      top--;                                                                                                    \
      pos = r ? pos + 4 : pos + 4 + ReadU16(pos + 2);                                                           \
      NEXT();                                                                                                   \
    }                                                                                                           \
    ++top;                                                                                                      \
    *top = scr_value_t{{k}, SCR_TYPE_INT};                                                                      \
    NEXT();                                                                                                     \
  }
            PUSH_INT_CONSTANT(H_PushZero, 0, 0)
#undef PUSH_INT_CONSTANT
          // A local's store writes the opcode's position only before an error: the old value's
          // release cannot raise.
          H_StoreLocal0 : {
            if (__builtin_expect(top <= startTop, 0)) goto store_local_underflow;
            StoreInto(inst, vars, vars[localVars[-LocalIndexAt(inst, 0, localVarCount, opAfter, pos)]], *top);
            top--;
            NEXT();
          }
          H_StoreLocal : {
            if (__builtin_expect(top <= startTop, 0)) goto store_local_underflow;
            const uint32_t n = *pos++;
            StoreInto(inst, vars, vars[localVars[-LocalIndexAt(inst, n, localVarCount, opAfter, pos - 1)]], *top);
            top--;
            NEXT();
          }
          // A local's store of the result a return has just left on the top (`s = f(...)`): an int
          // over an int changes only the value, as the store would (the type stays, nothing to
          // release). Anything else is the store's own handler, entered through the table so that
          // no path joins it (a join there cost it two instructions).
          H_StoreLocal0AfterReturn : {
            if (top > startTop && top->type == SCR_TYPE_INT && localVarCount) {
              scr_variable_t &v = vars[*localVars];
              if (Scr_StatusType(v.status) == SCR_TYPE_INT) {
                v.value = top->u.uintValue;
                top--;
                NEXT();
              }
            }
            goto *s.dispatch[1][OP_StoreLocal0];
          }
          H_StoreLocalAfterReturn : {
            const uint32_t n = *pos;
            if (top > startTop && top->type == SCR_TYPE_INT && n < localVarCount) {
              scr_variable_t &v = vars[localVars[-(ptrdiff_t)n]];
              if (Scr_StatusType(v.status) == SCR_TYPE_INT) {
                v.value = top->u.uintValue;
                pos++;
                top--;
                NEXT();
              }
            }
            goto *s.dispatch[1][OP_StoreLocal];
          }
          store_local_underflow:
            opAfter = pos;
            BadByteCode(inst, "stack underflow");
#define INT_BINARY(NAME, EXPR, OTHER)                                                           \
  H_##NAME : {                                                                                  \
    if (__builtin_expect(top - 2 < startTop, 0)) {                                              \
      opAfter = pos;                                                                            \
      BadByteCode(inst, "stack underflow");                                                     \
    }                                                                                           \
    scr_value_t *left = top - 1;                                                                \
    if (__builtin_expect(((left->type ^ SCR_TYPE_INT) | (top->type ^ SCR_TYPE_INT)) == 0, 1)) { \
      const int32_t a = left->u.intValue, b = top->u.intValue;                                  \
      left->u.intValue = (EXPR);                                                                \
      top--;                                                                                    \
      if (*pos == OP_Return) goto return_direct;                                                \
      TRY_STORE_INT_IN_LOCAL();                                                                 \
      NEXT();                                                                                   \
    }                                                                                           \
    opAfter = pos;                                                                              \
    OTHER;                                                                                      \
    top--;                                                                                      \
    NEXT();                                                                                     \
  }
// A compare of two ints that an OP_JumpIfFalse tests next also runs that jump, as the jump's
// own handler would (it is the current opcode from there on, for any error it raises). Two strings
// of one kind (interned: equal texts have one id) are compared here for == and != (EQUALITY 1 and
// 0; -1 for the other compares), both released as the operator releases them.
#define INT_COMPARE(NAME, EXPR, EQUALITY)                                                       \
  H_##NAME : {                                                                                  \
    if (__builtin_expect(top - 2 < startTop, 0)) {                                              \
      opAfter = pos;                                                                            \
      BadByteCode(inst, "stack underflow");                                                     \
    }                                                                                           \
    scr_value_t *left = top - 1;                                                                \
    int32_t r;                                                                                  \
    if (__builtin_expect(((left->type ^ SCR_TYPE_INT) | (top->type ^ SCR_TYPE_INT)) == 0, 1)) { \
      const int32_t a = left->u.intValue, b = top->u.intValue;                                  \
      r = (EXPR);                                                                               \
    } else if ((EQUALITY) >= 0 && left->type == top->type &&                                    \
               (left->type == SCR_TYPE_STRING || left->type == SCR_TYPE_ISTRING)) {             \
      const uint32_t a = left->u.stringValue, b = top->u.stringValue;                           \
      Scr_RemoveRefToStringInline(inst, (scr_string_t)a);                                       \
      Scr_RemoveRefToStringInline(inst, (scr_string_t)b);                                       \
      top->type = SCR_TYPE_UNDEFINED;                                                           \
      top->u.uintValue = 0;                                                                     \
      left->type = SCR_TYPE_INT;                                                                \
      r = (int32_t)((a == b) == ((EQUALITY) == 1));                                             \
    } else {                                                                                    \
      opAfter = pos;                                                                            \
      Scr_ApplyOperator(inst, left, OPCODE, top);                                               \
      top--;                                                                                    \
      NEXT();                                                                                   \
    }                                                                                           \
    left->u.intValue = r;                                                                       \
    top = left;                                                                                 \
    if (*pos == OP_JumpIfFalse) {                                                               \
      const uint32_t offset = ReadU16(pos + 1);                                                 \
      pos += 3;                                                                                 \
      if (!r) pos = JumpTargetAt(s, inst, pos, offset, opAfter, pos - 2);                       \
      top--;                                                                                    \
    }                                                                                           \
    NEXT();                                                                                     \
  }
            INT_COMPARE(Equal, a == b, 1)
            INT_COMPARE(NotEqual, a != b, 0)
            INT_COMPARE(Less, a < b, -1)
            INT_COMPARE(Greater, a > b, -1)
            INT_COMPARE(LessEqual, a <= b, -1)
            INT_COMPARE(GreaterEqual, a >= b, -1)
#undef INT_COMPARE
            // Other values take the operator's routine: the add's at once (strings joined), the rest
            // through the family's dispatch on the opcode.
            INT_BINARY(Add, (int32_t)((uint32_t)a + (uint32_t)b), Scr_OpAdd(inst, left, top))
            INT_BINARY(Subtract, (int32_t)((uint32_t)a - (uint32_t)b), Scr_ApplyOperator(inst, left, OPCODE, top))
            INT_BINARY(Multiply, (int32_t)((uint32_t)a * (uint32_t)b), Scr_ApplyOperator(inst, left, OPCODE, top))
            INT_BINARY(BitOr, a | b, Scr_ApplyOperator(inst, left, OPCODE, top))
            INT_BINARY(BitXor, a ^ b, Scr_ApplyOperator(inst, left, OPCODE, top))
            INT_BINARY(BitAnd, a & b, Scr_ApplyOperator(inst, left, OPCODE, top))
#undef INT_BINARY
#undef TRY_STORE_INT_IN_LOCAL
          // The size of an array: its element count, read before its reference goes.
          H_Size : {
            opAfter = pos;
            NEED(1);
            if (__builtin_expect(top->type != SCR_TYPE_OBJECT ||
                                     Scr_StatusType(vars[SCR_OBJECT_BASE + top->u.pointerValue].status) != SCR_TYPE_ARRAY,
                                 0))
              goto L_OP_Size;
            const uint32_t id = top->u.pointerValue;
            const int32_t size = (int32_t)(vars[SCR_OBJECT_BASE + id].objectInfo & 0xffff);
            Scr_RemoveRefToObjectInline(inst, vars, id);
            top->type = SCR_TYPE_INT;
            top->u.intValue = size;
            NEXT();
          }
          // An int remainder by an int other than 0 and -1 (whose cases the family handler takes).
          H_Modulo : {
            opAfter = pos;
            NEED(2);
            scr_value_t *left = top - 1;
            if (__builtin_expect(((left->type ^ SCR_TYPE_INT) | (top->type ^ SCR_TYPE_INT)) == 0 &&
                                     (uint32_t)top->u.intValue + 1u > 1u,
                                 1)) {
              left->u.intValue %= top->u.intValue;
              top--;
              NEXT();
            }
            goto L_OP_Modulo;
          }
          H_JumpIfFalse : {
            if (__builtin_expect(top <= startTop || top->type != SCR_TYPE_INT, 0)) {
              opAfter = pos;
              NEED(1);
              goto L_OP_JumpIfFalse;
            }
            const uint32_t offset = ReadU16(pos);
            pos += 2;
            if (!top->u.intValue) pos = JumpTargetAt(s, inst, pos, offset, opAfter, pos - 2);
            top--;
            NEXT();
          }
          H_JumpIfTrue : {
            if (__builtin_expect(top <= startTop || top->type != SCR_TYPE_INT, 0)) {
              opAfter = pos;
              NEED(1);
              goto L_OP_JumpIfTrue;
            }
            const uint32_t offset = ReadU16(pos);
            pos += 2;
            if (top->u.intValue) pos = JumpTargetAt(s, inst, pos, offset, opAfter, pos - 2);
            top--;
            NEXT();
          }
// The called function's frame, made with its self, and the caller's place kept; its first opcode
// is most often its first parameter, run without a dispatch.
#define ENTER_CALLED_FRAME(SELF)                                                             \
  do {                                                                                       \
    /* Only an allocation past the free list can raise (the call's 4 operand bytes read). */ \
    if (__builtin_expect(!Scr_ObjectFreeListFirst(vars), 0)) opAfter = pos - 4;              \
    const uint32_t id = NewFrameObject(inst, vars, SCR_TYPE_CHILD_FRAME, localId, SELF);     \
    scr_function_frame_t *f = &s.frames[s.frameCount++];                                     \
    f->pos = pos;                                                                            \
    f->localVarCount = localVarCount;                                                        \
    f[1].localId = id;                                                                       \
    localVarCount = 0;                                                                       \
    localId = id;                                                                            \
    pos = s.programBase + target;                                                            \
    if (__builtin_expect(*pos != OP_NewParamLocal, 0)) NEXT();                               \
    enteredId = id;                                                                          \
    asm("" : "+r"(enteredId));                                                               \
    goto param_first;                                                                        \
  } while (0)
          H_Call : {
            const uint32_t target = ReadU32(pos);
            if (__builtin_expect(target >= s.programSize || s.frameCount >= SCR_VM_MAX_FRAMES - 1, 0)) {
              opAfter = pos;
              goto L_OP_Call;
            }
            pos += 4;
            const uint32_t self = FrameSelf(vars, localId);
            if (self) Scr_AddRefToObjectInline(inst, vars, self);
            ENTER_CALLED_FRAME(self);
          }
          // A call on an object (a method call): the stack's reference to it moves into the frame as
          // its self; its slot, above the top from there on, is not cleared (nothing reads it before a
          // push writes it again). Anything but an object on top, and the call's errors, take the
          // family handler.
          H_CallOn : {
            const uint32_t target = ReadU32(pos);
            if (__builtin_expect(top <= startTop || top->type != SCR_TYPE_OBJECT || target >= s.programSize ||
                                     s.frameCount >= SCR_VM_MAX_FRAMES - 1,
                                 0)) {
              opAfter = pos;
              goto L_OP_CallOn;
            }
            pos += 4;
            const uint32_t self = top->u.pointerValue;
            top--;
            ENTER_CALLED_FRAME(self);
          }
#undef ENTER_CALLED_FRAME
          H_PushCallMark : {
            if (__builtin_expect(top >= stackLimit, 0)) {
              opAfter = pos;
              ROOM();
            }
            ++top;
#if defined(__x86_64__)
            // Two stores of their own through the new top: merged, the 8-byte constant takes one
            // instruction more to make.
            asm("movl $0, %0\n\tmovl %2, %1" : "=m"(top->u.intValue), "=m"(top->type) : "i"(SCR_TYPE_PRECODEPOS));
#else
            top->type = SCR_TYPE_PRECODEPOS;
            top->u.intValue = 0;
#endif
            NEXT();
          }
          // The argument on top of the stack (none at the call's marker) is made the new local's
          // value as it is made. Entered with the opcode just before pos; its position is written
          // only where something reads it: the family handler, an error, the general insert.
// FIRST: the first parameter of a frame just made, which has no child yet.
#define NEW_PARAM_LOCAL(FIRST)                                                                           \
  do {                                                                                                   \
    const bool bound = top->type != SCR_TYPE_PRECODEPOS;                                                 \
    if (__builtin_expect(bound && top <= startTop, 0)) {                                                 \
      opAfter = pos;                                                                                     \
      goto L_OP_NewLocal;                                                                                \
    }                                                                                                    \
    const uint32_t name = ReadU16(pos);                                                                  \
    pos += 2;                                                                                            \
    if (localVars >= localVarsFull) {                                                                    \
      opAfter = pos - 2;                                                                                 \
      BadByteCode(inst, "too many local variables");                                                     \
    }                                                                                                    \
    /* A missing argument takes the general insert, so that the insert has one copy here. */             \
    uint32_t cont = bound ? NewFrameLocal<FIRST>(inst, s, vars, localId, name, top) : 0;                 \
    if (__builtin_expect(!cont, 0)) {                                                                    \
      opAfter = pos - 2;                                                                                 \
      /* Told again by the argument's slot, which the insert left as it was: not kept across it. */      \
      const bool given = top->type != SCR_TYPE_PRECODEPOS;                                               \
      cont = NewParamLocalGeneral(inst, localId, name, given ? top : nullptr);                           \
      if (given) top--;                                                                                  \
    } else {                                                                                             \
      top--;                                                                                             \
    }                                                                                                    \
    *++localVars = cont;                                                                                 \
    localVarCount++;                                                                                     \
    /* A callee's parameters come one after the other, then the argument check. */                       \
    if (*pos == OP_NewParamLocal) {                                                                      \
      /* The next ones run in one step after a first parameter in its own id's slot (the frame's last */ \
      /* child, which the step links the next after). */                                                 \
      if ((FIRST) && vars[cont].storage == cont) goto param_chain;                                       \
      pos++;                                                                                             \
      goto H_NewParamLocal;                                                                              \
    }                                                                                                    \
    if (*pos != OP_CheckNoExtraArgs) NEXT();                                                             \
    pos++;                                                                                               \
    /* The first parameter's own copy of the check keeps its registers apart from the chain's. */        \
    if (FIRST) {                                                                                         \
      if (__builtin_expect(top->type != SCR_TYPE_PRECODEPOS, 0)) goto check_after_params;                \
      top->type = SCR_TYPE_CODEPOS;                                                                      \
      NEXT();                                                                                            \
    }                                                                                                    \
    goto check_after_params;                                                                             \
  } while (0)
          H_NewParamLocalFirst : { NEW_PARAM_LOCAL(true); }
          H_NewParamLocal : { NEW_PARAM_LOCAL(false); }
#undef NEW_PARAM_LOCAL
            {
              // The run's last child and where its locals start, set by whichever way enters it.
              uint32_t last;
              uint32_t *firstMade;
              // The frame's object and a name's home slot less the name, from the frame's id.
              scr_variable_t *frameObject;
              uint32_t homeBase;
              // A frame's first parameter (pos at its OP_NewParamLocal, the frame just made, with no
              // child), taken as the run below takes the next ones and in the same case: the run goes
              // on from it with no second test of its slot. Anything else is its handler's.
            param_first : {
              frameObject = &vars[SCR_OBJECT_BASE + enteredId];
              homeBase = SCR_CHILD_BASE + enteredId + 1;
              scr_variable_t &p = *frameObject;
              const uint32_t name = ReadU16(pos + 1);
              const uint32_t bs = homeBase + name;
              const uint32_t bucket = bs - SCR_CHILD_BASE;
              scr_variable_t &b = vars[bs];
              if (b.storage != bs || (b.status & SCR_STATUS_STATE_MASK) != SCR_SLOT_FREE << SCR_STATUS_STATE_SHIFT ||
                  top->type == SCR_TYPE_PRECODEPOS || top <= startTop || localVars >= localVarsFull ||
                  s.childFree <= s.standaloneUsed) {
                pos++;
                // The handler reads its operands anew: nothing of this step is kept for it.
                asm("" : "+r"(pos));
                goto H_NewParamLocalFirst;
              }
              Scr_FreeListRemove(vars, SCR_CHILD_BASE, bucket);
              b.nextSibling = 0;
              s.childFree--;
              const uint32_t type = top->type;
              if (type >= SCR_TYPE_COUNT) __builtin_unreachable();
              b.status = (SCR_SLOT_HOME << SCR_STATUS_STATE_SHIFT) | (name << SCR_STATUS_NAME_SHIFT) | type;
              b.value = top->u.uintValue;
              p.nextSibling = bs;  // the free slot's prevSibling is 0 already, as every free leaves it
              firstMade = localVars;
              *++localVars = bs;
              top--;
              pos += 3;
              last = bs;
              if (*pos == OP_NewParamLocal) goto param_chain_run;
              p.prevSibling = bs;
              localVarCount = 1;
              if (*pos != OP_CheckNoExtraArgs) NEXT();
              pos++;
              if (__builtin_expect(top->type != SCR_TYPE_PRECODEPOS, 0)) goto check_after_params;
              top->type = SCR_TYPE_CODEPOS;
              NEXT();
            }
          // The parameters after one just made (pos at the next OP_NewParamLocal), each with its
          // argument, in a free bucket whose id keeps its contents in its own slot after a last child
          // that does the same: NewFrameLocal's home path, with the frame and its last child held
          // across the run. Anything else leaves the run to the parameter's handler, which raises
          // the errors; nothing here raises.
          param_chain:
            last = *localVars;  // the first parameter, just made in its own slot: the frame's one child
            firstMade = localVars;
            frameObject = &vars[SCR_OBJECT_BASE + localId];
            homeBase = SCR_CHILD_BASE + localId + 1;
          param_chain_run : {
            scr_variable_t &p = *frameObject;
            do {
              const uint32_t name = ReadU16(pos + 1);
              const uint32_t bs = homeBase + name;
              const uint32_t bucket = bs - SCR_CHILD_BASE;
              scr_variable_t &b = vars[bs];
              if (b.storage != bs || (b.status & SCR_STATUS_STATE_MASK) != SCR_SLOT_FREE << SCR_STATUS_STATE_SHIFT)
                goto param_chain_stopped;
              if (top->type == SCR_TYPE_PRECODEPOS || top <= startTop) goto param_chain_stopped;
              if (localVars >= localVarsFull || s.childFree <= s.standaloneUsed) goto param_chain_stopped;
              Scr_FreeListRemove(vars, SCR_CHILD_BASE, bucket);
              b.nextSibling = 0;
              s.childFree--;
              // A value's type is one of the types, which fit the status's type bits as they are.
              const uint32_t type = top->type;
              if (type >= SCR_TYPE_COUNT) __builtin_unreachable();
              b.status = (SCR_SLOT_HOME << SCR_STATUS_STATE_SHIFT) | (name << SCR_STATUS_NAME_SHIFT) | type;
              b.value = top->u.uintValue;
              vars[last].nextSibling = bucket;
              b.prevSibling = last - SCR_CHILD_BASE;
              last = bs;
              *++localVars = bs;
              top--;
              pos += 3;
            } while (*pos == OP_NewParamLocal);
            // Every one taken: at least one was made.
            p.prevSibling = last;
            localVarCount += (uint32_t)(localVars - firstMade);
            if (*pos != OP_CheckNoExtraArgs) NEXT();
            pos++;
            // The check's usual case in line, as the first parameter has it: one jump less a call.
            if (__builtin_expect(top->type != SCR_TYPE_PRECODEPOS, 0)) goto check_after_params;
            top->type = SCR_TYPE_CODEPOS;
            NEXT();
          param_chain_stopped:
            // A parameter the run does not take, at pos, is left to its handler.
            if (localVars != firstMade) {
              p.prevSibling = last;
              localVarCount += (uint32_t)(localVars - firstMade);
            }
            pos++;
            goto H_NewParamLocal;
          }
          }
          // A new local, and the store of the value just computed into it that most often follows
          // (`x = expr;` computes the value first) in one step, as OP_StoreLocal0's handler would
          // store it; the store is the current opcode from there on. With nothing to store, the
          // store's own handler raises the error.
          H_NewLocal : {
            const uint32_t name = ReadU16(pos);
            pos += 2;
            if (localVars >= localVarsFull) {
              opAfter = pos - 2;
              BadByteCode(inst, "too many local variables");
            }
            const bool store = *pos == OP_StoreLocal0 && top > startTop;
            // A local made with nothing to store takes the general insert, so that the insert has
            // one copy here.
            uint32_t cont = store ? NewFrameLocal<false, false>(inst, s, vars, localId, name, top) : 0;
            if (__builtin_expect(!cont, 0)) {
              // The name read again from the byte code: it is not kept across the insert.
              opAfter = pos - 2;
              cont = Scr_NewVariableInline(inst, localId, ReadU16(pos - 2));
              *++localVars = cont;
              localVarCount++;
              // Told again from the byte code and the stack, which the insert leaves as they were: not
              // kept across it.
              if (*pos != OP_StoreLocal0 || top <= startTop) NEXT();
              opAfter = ++pos;
              StoreInto(inst, vars, vars[cont], *top);
              top--;
              NEXT();
            }
            *++localVars = cont;  // the contents index
            localVarCount++;
            pos++;  // the store, done: nothing reads its position before the dispatch marks the next
            top--;
            NEXT();
          }
          // The check after a called function's parameters. The parameters' chain enters it past
          // its dispatch, so its position is written here, for its error only.
          H_CheckNoExtraArgs:
          check_after_params : {
            if (__builtin_expect(top->type != SCR_TYPE_PRECODEPOS, 0)) {
              opAfter = pos;
              Scr_Error("function called with too many parameters", inst, false);
            }
            top->type = SCR_TYPE_CODEPOS;
            NEXT();
          }
          // A return to a calling frame; a thread's end takes the family handler. Pushes and sums
          // followed by a return come here without a dispatch. The frame's object and locals end,
          // and PUT_RESULT writes the result into the place of the call's marker (the top by then).
          // AFTER is the position past the return's opcode, for the error of a frame without a mark.
#define RETURN_TO_CALLER(AFTER, PUT_RESULT, TAIL)                                                       \
  do {                                                                                                  \
    scr_variable_t &fv = vars[SCR_OBJECT_BASE + localId];                                               \
    Scr_EndFrameChildrenInline(inst, s, localId);                                                       \
    Scr_EndFrameHoldsInline(inst, s, localId);                                                          \
    localVars -= localVarCount;                                                                         \
    /* The marker's type first: it is the usual top. The slot at the base is the thread's start, */     \
    /* marked alike: byte code that popped its frame's mark would return over its caller's value. */    \
    if (__builtin_expect(top->type != SCR_TYPE_CODEPOS || top <= startTop, 0)) {                        \
      fv.status = (fv.status & SCR_STATUS_STATE_MASK) | SCR_TYPE_REMOVED_THREAD;                        \
      while (top > startTop && top->type != SCR_TYPE_CODEPOS) {                                         \
        Release(inst, vars, top);                                                                       \
        top--;                                                                                          \
      }                                                                                                 \
      s.frameCount--;                                                                                   \
      if (top <= startTop) {                                                                            \
        pos = (AFTER);                                                                                  \
        opAfter = pos;                                                                                  \
        BadByteCode(inst, "stack underflow");                                                           \
      }                                                                                                 \
      PUT_RESULT;                                                                                       \
      ReleaseEndedFrame(inst, vars, localId);                                                           \
    } else {                                                                                            \
      /* Nothing else left on the stack: an object nothing else holds goes back to the free list at */  \
      /* once, without its ended status written first. Its self and both of its child links are 0 by */ \
      /* now (the frame's end leaves it no child), and the running frame holds its object, which */     \
      /* is in use. An object's hashNext always names it: the push writes the rest. */                  \
      s.frameCount--;                                                                                   \
      PUT_RESULT;                                                                                       \
      if ((fv.value & 0xffff) == 0) {                                                                   \
        fv.status = 0;                                                                                  \
        const uint32_t nextFree = Scr_ObjectFreeListFirst(vars);                                        \
        fv.value = nextFree;                                                                            \
        vars[SCR_OBJECT_BASE + nextFree].nextSibling = localId;                                         \
        vars[SCR_OBJECT_BASE].value = localId;                                                          \
      } else {                                                                                          \
        fv.status = (fv.status & SCR_STATUS_STATE_MASK) | SCR_TYPE_REMOVED_THREAD;                      \
        Scr_RemoveRefToObjectInline(inst, vars, localId);                                               \
      }                                                                                                 \
    }                                                                                                   \
    /* The caller's record names its frame as the ended frame's status did. */                          \
    const scr_function_frame_t &f = s.frames[s.frameCount];                                             \
    localId = f.localId;                                                                                \
    pos = f.pos;                                                                                        \
    localVarCount = f.localVarCount;                                                                    \
    TAIL;                                                                                               \
  } while (0)
// A call made as a statement (`f();`) of a function that returns nothing: the caller's pop of its
// undefined result runs here as OP_Pop's handler would, the pop the current opcode from there on;
// the result is written only where it stays (its slot, above the top after the pop, is not read
// before a push writes it). With nothing above the caller's base the pop's own handler raises the
// error.
#define POP_UNDEFINED_RESULT()                     \
  do {                                             \
    if (*pos != OP_Pop || top <= startTop) {       \
      *top = scr_value_t{{0}, SCR_TYPE_UNDEFINED}; \
      NEXT();                                      \
    }                                              \
    pos++; /* nothing reads the pop's position */  \
    top--;                                         \
    NEXT();                                        \
  } while (0)
          // Every step that returns at once has just left a value above the stack's base, which the
          // return need not test again.
          return_direct:
            if (top <= startTop) __builtin_unreachable();
            ++pos;
            goto H_Return;
          H_Return : {
            const uint32_t status = vars[SCR_OBJECT_BASE + localId].status;
            if (__builtin_expect(
                    top <= startTop || Scr_StatusType(status) != SCR_TYPE_CHILD_FRAME || IsFrameMark(top->type), 0)) {
              opAfter = pos;
              goto L_OP_Return;
            }
            // The result stays in its slot while the frame ends (nothing there touches the stack),
            // so that it is not kept across the frame's end; then it is copied whole, one word. The
            // slot, above the caller's top, is not written: nothing reads it before a push writes it.
            scr_value_t *const resultSlot = top;
            top--;
            RETURN_TO_CALLER(pos, *top = *resultSlot, NEXT_AFTER_RETURN());
          }
          // The end of a called function's code, which returns undefined (most functions that return
          // nothing end so); the result is written by the pop's step after the return.
          H_End : {
            const uint32_t status = vars[SCR_OBJECT_BASE + localId].status;
            if (__builtin_expect(Scr_StatusType(status) != SCR_TYPE_CHILD_FRAME, 0)) {
              opAfter = pos;
              goto L_OP_End;
            }
            RETURN_TO_CALLER(pos, (void)0, POP_UNDEFINED_RESULT());
          }
          // A local returned at once (its push recorded as followed by a return): its value, with its
          // own reference, becomes the result without going through the stack; the slot the push
          // would have used stays unwritten (above the caller's top, nothing reads it before a push
          // writes it). A thread's end takes the push and the return's family handler.
          local_return : {
            const scr_variable_t &v = *formLocal;
            const uint32_t status = vars[SCR_OBJECT_BASE + localId].status;
            if (__builtin_expect(Scr_StatusType(status) != SCR_TYPE_CHILD_FRAME, 0)) {
              ++top;
              LoadVariable(inst, vars, top, v);
              goto return_direct;
            }
            // The return's position is not marked: nothing from here to the caller's next dispatch
            // raises, and the caller's record gives the position back.
            const uint32_t resultType = Scr_StatusType(v.status);
            scr_payload_t resultU;
            resultU.uintValue = v.value;
            Scr_AddRefToValueInline(inst, vars, resultType, resultU);
            RETURN_TO_CALLER(pos + 1, (top->u = resultU, top->type = resultType), NEXT_AFTER_RETURN());
          }
#undef RETURN_TO_CALLER
#undef POP_UNDEFINED_RESULT
          // Fields that exist, of an object whose fields may be read or set: found here and read,
          // selected or stored as the family handlers would; anything else (an absent field, a
          // native entity field, an object that has no fields, a store of undefined) takes the
          // family handler, which raises the errors.
          H_SelectLocalObject : {
            const uint32_t n = *pos;
            if (__builtin_expect(n >= localVarCount, 0)) goto select_local_object_family;
            const scr_variable_t &lv = vars[localVars[-(ptrdiff_t)n]];
            if (__builtin_expect(Scr_StatusType(lv.status) != SCR_TYPE_OBJECT, 0)) goto select_local_object_family;
            const uint32_t objectType = Scr_StatusType(vars[SCR_OBJECT_BASE + lv.value].status);
            // An entity is told first (one compare); other objects past it take the family handler.
            if (objectType == SCR_TYPE_ENTITY) {
              // No entity has a script field of the name read or selected next: the child lookup
              // would find none, and the entity's native field is what the field handlers reach.
              const uint32_t object = lv.value;
              const uint8_t op = pos[1];
              if ((op != OP_PushField && op != OP_RefField) || s.entityFieldNamed[ReadU16(pos + 2)]) {
                pos++;
                objectReg = object;
                selectedType = objectType;
                if (op == OP_PushField) {
                  ++pos;
                  goto H_PushSelectedField;
                }
                if (op != OP_RefField) NEXT();
                ++pos;
                goto H_RefSelectedField;
              }
              const uint32_t name = ReadU16(pos + 2);
              pos += 2;
              objectReg = object;
              selectedType = objectType;
              if (op == OP_PushField) {
                if (__builtin_expect(top >= stackLimit, 0)) goto push_field_family;
                opAfter = pos; /* the native read can raise */
                pos += 2;
                ++top;
                Scr_ReadEntityNativeFieldInto<true>(s, inst, vars[SCR_OBJECT_BASE + object], name, top);
                NEXT();
              }
              pos += 2;
              *(volatile uint32_t *)&s.pendingFieldObject = object;
              *(volatile uint32_t *)&s.pendingFieldName = name;
              slotReg = 0;
              varReg = 0;
              if (*pos != OP_StoreRef || top <= startTop) NEXT();
              // The store that follows, as store_native_field makes it, with the object and the
              // name at hand rather than read back. A value the writer declines reads them back
              // (objectReg, the byte code), so that neither is kept alive across the writer's call.
              opAfter = ++pos;
              if (!Scr_WriteEntityObjectNativeFieldInline<true>(s, inst, vars[SCR_OBJECT_BASE + object], name, top))
                Scr_SetEntityOwnFieldValue(inst, objectReg, ReadU16(opAfter - 3), top);
              top--;
              NEXT();
            }
            if (__builtin_expect(objectType > SCR_TYPE_ENTITY, 0)) goto select_local_object_family;
            pos++;
            objectReg = lv.value;
            // A field read or selected next is entered at once, with the object's type known; its
            // handler writes the opcode's position itself where it can raise.
            selectedType = objectType;
            if (*pos == OP_PushField) {
              ++pos;
              goto H_PushSelectedField;
            }
            if (*pos != OP_RefField) NEXT();
            ++pos;
            goto H_RefSelectedField;
          }
// An int field of self changed by an int local and stored back at once (`self.f = self.f + k`):
// the local's push, an int operation that cannot raise and OP_StoreSelfField of the same name, as
// their handlers would when the stack has room for both pushes and self takes the store (its
// handler finds the same field, nothing having run between; over an int only the value changes).
// The field registers end on the field, as the store leaves them; the slots above the top keep
// what they held. Else nothing happens here.
#define TRY_SELF_FIELD_WRITE_BACK(FV, OBJECT_TYPE)                                           \
  do {                                                                                       \
    if (Scr_StatusType((FV).status) != SCR_TYPE_INT || top >= pairLimit) break;              \
    const uint8_t *q = pos;                                                                  \
    uint32_t ln;                                                                             \
    if ((uint32_t)(q[0] - OP_PushLocal0) <= (uint32_t)(OP_PushLocal5 - OP_PushLocal0)) {     \
      ln = q[0] - OP_PushLocal0;                                                             \
      q++;                                                                                   \
    } else if (q[0] == OP_PushLocal) {                                                       \
      ln = q[1];                                                                             \
      q += 2;                                                                                \
    } else {                                                                                 \
      break;                                                                                 \
    }                                                                                        \
    if (q[1] != OP_StoreSelfField || ReadU16(q + 2) != name || ln >= localVarCount) break;   \
    if ((OBJECT_TYPE) >= SCR_TYPE_REMOVED_ENTITY && (OBJECT_TYPE) != SCR_TYPE_ENTITY) break; \
    const scr_variable_t &wl = vars[localVars[-(ptrdiff_t)ln]];                              \
    if (Scr_StatusType(wl.status) != SCR_TYPE_INT) break;                                    \
    int32_t wr;                                                                              \
    if (!FusedIntOp(q[0], (int32_t)(FV).value, (int32_t)wl.value, &wr)) break;               \
    vars[cont].value = (uint32_t)wr;                                                         \
    objectReg = object;                                                                      \
    slotReg = id;                                                                            \
    varReg = cont;                                                                           \
    pos = q + 4;                                                                             \
    NEXT();                                                                                  \
  } while (0)
#define PUSH_FIELD(NAME, OBJECT, CHECK_SELF, OBJECT_TYPE, OBJECT_OK)                           \
  NAME : {                                                                                     \
    const uint32_t object = (OBJECT);                                                          \
    if (__builtin_expect(!(OBJECT_OK) || top >= stackLimit, 0)) goto push_field_family;        \
    uint32_t selfType = 0;                                                                     \
    if (CHECK_SELF) {                                                                          \
      const uint32_t type = Scr_StatusType(vars[SCR_OBJECT_BASE + object].status);             \
      if (type == SCR_TYPE_ARRAY || type == SCR_TYPE_REMOVED_THREAD) goto push_field_family;   \
      selfType = type;                                                                         \
    }                                                                                          \
    const uint32_t name = ReadU16(pos);                                                        \
    const uint32_t bucket = FieldBucket(object, name);                                         \
    uint32_t cont;                                                                             \
    const uint32_t id = Scr_FindChildSlotCachedInline(s, name, bucket, &cont);                 \
    if (!id) {                                                                                 \
      /* An entity's absent field is its native field. */                                      \
      if ((OBJECT_TYPE) != SCR_TYPE_ENTITY) goto push_field_family;                            \
      opAfter = pos; /* the native read can raise */                                           \
      pos += 2;                                                                                \
      ++top;                                                                                   \
      Scr_ReadEntityNativeFieldInto<true>(s, inst, vars[SCR_OBJECT_BASE + object], name, top); \
      NEXT();                                                                                  \
    }                                                                                          \
    pos += 2;                                                                                  \
    const scr_variable_t &fv = vars[cont];                                                     \
    if (CHECK_SELF) TRY_SELF_FIELD_WRITE_BACK(fv, selfType);                                   \
    ++top;                                                                                     \
    LoadVariable(inst, vars, top, fv);                                                         \
    NEXT();                                                                                    \
  }
#define TYPE_OF_OBJECT Scr_StatusType(vars[SCR_OBJECT_BASE + object].status)
            PUSH_FIELD(H_PushField, objectReg, false, TYPE_OF_OBJECT, object)
            // A selected object is a local's, whose id is never 0.
            PUSH_FIELD(H_PushSelectedField, objectReg, false, selectedType, true)
            PUSH_FIELD(H_PushSelfField, FrameSelf(vars, localId), true, TYPE_OF_OBJECT, object)
            PUSH_FIELD(H_PushLevelField, s.levelId, false, TYPE_OF_OBJECT, object)
#undef PUSH_FIELD
#undef TRY_SELF_FIELD_WRITE_BACK
// The field's object: one whose fields are children that a ref or store may create or change.
#define FIELD_OBJECT_OK(OBJECT)                                                                                 \
  ((OBJECT) && (Scr_StatusType(vars[SCR_OBJECT_BASE + (OBJECT)].status) < SCR_TYPE_REMOVED_ENTITY ||             \
                Scr_StatusType(vars[SCR_OBJECT_BASE + (OBJECT)].status) == SCR_TYPE_ENTITY))
// A store into a native field that follows (the value on the stack goes to the game) is made
// here as StoreRef makes it, its position the opcode's; a stack without the value takes
// StoreRef's handler.
#define REF_FIELD(NAME, OBJECT, OBJECT_OK, OBJECT_TYPE)                              \
  NAME : {                                                                           \
    const uint32_t object = (OBJECT);                                                \
    if (__builtin_expect(!(OBJECT_OK), 0)) goto ref_field_family;                    \
    const uint32_t name = ReadU16(pos);                                              \
    const uint32_t bucket = FieldBucket(object, name);                               \
    uint32_t cont;                                                                   \
    const uint32_t id = Scr_FindChildSlotCachedInline(s, name, bucket, &cont);       \
    objectReg = object;                                                              \
    if (!id) {                                                                       \
      /* An entity's absent field selects its native field. */                       \
      if ((OBJECT_TYPE) != SCR_TYPE_ENTITY) goto ref_field_family;                   \
      pos += 2;                                                                      \
      /* Two plain stores: merged into a vector store they cost twice. */            \
      *(volatile uint32_t *)&s.pendingFieldObject = object;                          \
      *(volatile uint32_t *)&s.pendingFieldName = name;                              \
      slotReg = 0;                                                                   \
      varReg = 0;                                                                    \
      if (*pos == OP_StoreRef && top > startTop) goto store_native_field;            \
      NEXT();                                                                        \
    }                                                                                \
    pos += 2;                                                                        \
    slotReg = id;                                                                    \
    varReg = cont;                                                                   \
    /* An int field counted up next (`self.hits++`) changes in place, as */          \
    /* H_Increment changes it (the OP_StoreRef after it is skipped). */              \
    if (*pos == OP_Increment && Scr_StatusType(vars[cont].status) == SCR_TYPE_INT) { \
      vars[cont].value += 1u;                                                        \
      pos += 2;                                                                      \
    }                                                                                \
    NEXT();                                                                          \
  }
            REF_FIELD(H_RefField, objectReg, FIELD_OBJECT_OK(object), TYPE_OF_OBJECT)
            // A selected object is an object's id (never 0) of a type below arrays.
            REF_FIELD(H_RefSelectedField, objectReg, selectedType != SCR_TYPE_REMOVED_ENTITY, selectedType)
            REF_FIELD(H_RefSelfField, FrameSelf(vars, localId), FIELD_OBJECT_OK(object), TYPE_OF_OBJECT)
            REF_FIELD(H_RefLevelField, s.levelId, FIELD_OBJECT_OK(object), TYPE_OF_OBJECT)
#undef REF_FIELD
          // The field handlers' ways to their family handlers, one block each: the position
          // written first, as the family handler reads its opcode there.
          select_local_object_family:
            opAfter = pos;
            goto L_OP_SelectLocalObject;
          push_field_family:
            opAfter = pos;
            goto L_OP_PushField;
          ref_field_family:
            opAfter = pos;
            goto L_OP_RefField;
          // The object and the name are not kept across the writer: a value it does not take finds
          // them again in the field registers and the byte code (the name before StoreRef).
          store_native_field:
            opAfter = ++pos;
            if (!Scr_WriteEntityNativeFieldInline<true>(s, inst, s.pendingFieldObject, s.pendingFieldName, top))
              Scr_SetEntityOwnFieldValue(inst, objectReg, ReadU16(opAfter - 3), top);
            top--;
            NEXT();
          H_StoreSelfField : {
            opAfter = pos;
            const uint32_t object = FrameSelf(vars, localId);
            if (__builtin_expect(top <= startTop || top->type == SCR_TYPE_UNDEFINED || !FIELD_OBJECT_OK(object), 0))
              goto L_OP_StoreSelfField;
            const uint32_t name = ReadU16(pos);
            uint32_t cont;
            const uint32_t id = Scr_FindChildSlotCachedInline(s, name, FieldBucket(object, name), &cont);
            if (!id) goto L_OP_StoreSelfField;
            pos += 2;
            objectReg = object;
            slotReg = id;
            varReg = cont;
            StoreInto(inst, vars, vars[varReg], *top);
            top--;
            NEXT();
          }
          // A level field that exists takes the value as the family handler's store does; the
          // field registers stay as they were.
          H_StoreLevelField : {
            opAfter = pos;
            const uint32_t object = s.levelId;
            if (__builtin_expect(top <= startTop || !object, 0)) goto L_OP_StoreLevelField;
            const uint32_t name = ReadU16(pos);
            uint32_t cont;
            const uint32_t id = Scr_FindChildSlotCachedInline(s, name, FieldBucket(object, name), &cont);
            if (!id) goto L_OP_StoreLevelField;
            pos += 2;
            StoreInto(inst, vars, vars[cont], *top);
            top--;
            NEXT();
          }
#undef FIELD_OBJECT_OK
#undef TYPE_OF_OBJECT
          // Element reads and writes of an array held in a local, by an int key in range or a string
          // key (the element's name), each handled by its own copy: the element is looked up here; a
          // key of the other type goes to the other copy, everything else (other containers and
          // keys, an array to be copied or made, a full stack) to the family handler, which raises
          // the errors. A string key's reference goes once the element is found, as the general
          // lookup drops it.
// The inner element just read as an int and changed by an int local, written back at once
// (`grid[x][y] = grid[x][y] + r`, `grid[x][y] += r`): the two pushes of the keys, the outer
// element's reference, the inner one's and the store, as their handlers would, when the keys are
// the read's (compared by value: the elements referenced depend on nothing else) and both arrays
// are alone held, so changed in place (else the reference's handler copies one). Their handlers
// find the same two elements, which the read has just noted (read back from the notes, which
// keeps the read's own values out of registers); the read's room checks cover the two pushes; the
// store over an int changes only the value. The stack up to its top and the registers end as the
// handlers leave them. Else nothing happens here.
#define TRY_WRITE_BACK_INNER()                                                                                      \
  do {                                                                                                              \
    uint32_t wy, wx, wa;                                                                                            \
    const uint8_t *w = LocalPushAt(pos, &wy);                                                                       \
    if (!w || !(w = LocalPushAt(w, &wx))) break;                                                                    \
    if (w[0] == OP_RefLocalElement) {                                                                               \
      wa = w[1];                                                                                                    \
      w += 2;                                                                                                       \
    } else if (w[0] == OP_RefLocalElement0) {                                                                       \
      wa = 0;                                                                                                       \
      w++;                                                                                                          \
    } else {                                                                                                        \
      break;                                                                                                        \
    }                                                                                                               \
    if (w[0] != OP_RefElement || w[1] != OP_StoreRef) break;                                                        \
    if (wy >= localVarCount || wx >= localVarCount || wa >= localVarCount) break;                                   \
    const scr_element_read_t &outer = s.lastElementRead[SCR_READ_OF_LOCAL_ARRAY];                                   \
    const scr_element_read_t &cell = s.lastElementRead[SCR_READ_OF_ARRAY_ON_STACK];                                 \
    const scr_variable_t &wyv = vars[localVars[-(ptrdiff_t)wy]];                                                    \
    const scr_variable_t &wxv = vars[localVars[-(ptrdiff_t)wx]];                                                    \
    const scr_variable_t &wav = vars[localVars[-(ptrdiff_t)wa]];                                                    \
    /* An int key in range is its name less the names' offset. */                                                   \
    if (Scr_StatusType(wyv.status) != SCR_TYPE_INT || wyv.value != cell.name - kIntKeyNameOffset ||                 \
        Scr_StatusType(wxv.status) != SCR_TYPE_INT || wxv.value != outer.name - kIntKeyNameOffset ||                \
        Scr_StatusType(wav.status) != SCR_TYPE_OBJECT || wav.value != outer.array)                                  \
      break;                                                                                                        \
    if ((vars[SCR_OBJECT_BASE + outer.array].value & 0xffff) | (vars[SCR_OBJECT_BASE + cell.array].value & 0xffff)) \
      break;                                                                                                        \
    /* The registers first: the value's store may alias the notes. */                                               \
    objectReg = cell.array;                                                                                         \
    slotReg = cell.id;                                                                                              \
    varReg = vars[SCR_CHILD_BASE + slotReg].storage;                                                                \
    vars[varReg].value = top->u.uintValue;                                                                          \
    /* The slots where the keys were pushed are above the new top: nothing reads them before a push. */             \
    top--;                                                                                                          \
    pos = w + 2;                                                                                                    \
  } while (0)
// An array element read at once under an int key below it (`grid[x][y]`), the outer element EV
// found: the inner element is read here as H_PushElement reads it, without the inner array's
// reference taken and dropped around it (a count below the limit, of an array: the drop only
// undoes the take). The stack up to its top ends as the two handlers leave it. Else nothing happens here.
// The element handler's `intKey` tells whether the outer key is an int (else a string). The
// outer element's read is noted before (the write-back compares its keys with the notes).
#define TRY_INNER_ELEMENT(EV)                                                                                        \
  do {                                                                                                               \
    if (Scr_StatusType((EV).status) != SCR_TYPE_OBJECT || top - 2 < startTop || top[-1].type != SCR_TYPE_INT) break; \
    const uint32_t innerId = (EV).value;                                                                             \
    const scr_variable_t &iv = vars[SCR_OBJECT_BASE + innerId];                                                      \
    const int innerKey = top[-1].u.intValue;                                                                         \
    if (Scr_StatusType(iv.status) != SCR_TYPE_ARRAY || (iv.value & 0xffff) == 0xffff ||                              \
        innerKey < SCR_ARRAY_INDEX_MIN || innerKey > SCR_ARRAY_INDEX_MAX)                                            \
      break;                                                                                                         \
    const uint32_t innerName = Scr_IntegerKeyName(innerKey);                                                         \
    uint32_t innerSlot;                                                                                              \
    const uint32_t inner = Scr_FindChildAndSlotCachedInline<true, true>(                                             \
        s, innerName, Scr_IntElementBucket(innerId, innerName), &innerSlot);                                         \
    /* Where the two arrays were is above the new top: nothing reads it before a push. */                            \
    top--;                                                                                                           \
    if (inner) {                                                                                                     \
      Scr_NoteElementRead(s, SCR_READ_OF_ARRAY_ON_STACK, innerId, innerName, inner);                                 \
      const scr_variable_t &nv = vars[innerSlot];                                                                    \
      LoadVariable(inst, vars, top, nv);                                                                             \
      pos++;                                                                                                         \
      if (top->type == SCR_TYPE_INT) {                                                                               \
        TRY_INT_LOCAL_ON_TOP(if (intKey) TRY_WRITE_BACK_INNER());                                                    \
      }                                                                                                              \
      NEXT();                                                                                                        \
    }                                                                                                                \
    *top = scr_value_t{{0}, SCR_TYPE_UNDEFINED};                                                                     \
    pos++;                                                                                                           \
    NEXT();                                                                                                          \
  } while (0)
// KEYED is entered with the stack's room and its key's slot known (a key just pushed after the
// value below it), TYPED with its key's type known too.
#define PUSH_LOCAL_ELEMENT(NAME, KEYED, TYPED, KEY_TYPE, OTHER_KEY)                                           \
  NAME:                                                                                                       \
  if (__builtin_expect(top >= stackLimit || top <= startTop, 0)) goto OTHER_KEY;                              \
  KEYED:                                                                                                      \
  __attribute__((unused));                                                                                    \
  {                                                                                                           \
    uint32_t n;                                                                                               \
    n = *pos;                                                                                                 \
    if (__builtin_expect(n >= localVarCount || top->type != (KEY_TYPE), 0)) goto OTHER_KEY;                   \
    if (false) {                                                                                              \
    TYPED:                                                                                                    \
      __attribute__((unused));                                                                                \
      n = *pos;                                                                                               \
      if (__builtin_expect(n >= localVarCount, 0)) goto OTHER_KEY;                                            \
    }                                                                                                         \
    const scr_variable_t &lv = vars[localVars[-(ptrdiff_t)n]];                                                \
    if (__builtin_expect(Scr_StatusType(lv.status) != SCR_TYPE_OBJECT, 0)) goto push_local_element_family;    \
    const uint32_t arrayId = lv.value;                                                                        \
    const scr_variable_t &av = vars[SCR_OBJECT_BASE + arrayId];                                               \
    const bool intKey = (KEY_TYPE) == SCR_TYPE_INT;                                                           \
    const int key = top->u.intValue;                                                                          \
    if (__builtin_expect(Scr_StatusType(av.status) != SCR_TYPE_ARRAY || (av.value & 0xffff) == 0xffff ||      \
                             (intKey && (key < SCR_ARRAY_INDEX_MIN || key > SCR_ARRAY_INDEX_MAX)),            \
                         0)) {                                                                                \
      goto push_local_element_family;                                                                         \
    }                                                                                                         \
    pos++;                                                                                                    \
    const uint32_t name = intKey ? Scr_IntegerKeyName(key) : top->u.stringValue;                              \
    /* A row read for one of its elements is as a rule the row the last such read found. */                   \
    if (intKey && __builtin_expect(pos[0] == OP_PushElement, 0)) {                                            \
      uint32_t rowId = Scr_ElementReadFind(s, SCR_READ_OF_LOCAL_ARRAY, arrayId, name);                        \
      if (!rowId) {                                                                                           \
        rowId = Scr_FindChildCachedInline<true>(                                                              \
            s, name, intKey ? Scr_IntElementBucket(arrayId, name) : FieldBucket(arrayId, name));              \
        if (rowId) Scr_NoteElementRead(s, SCR_READ_OF_LOCAL_ARRAY, arrayId, name, rowId);                     \
      }                                                                                                       \
      if (rowId) {                                                                                            \
        const scr_variable_t &rv = vars[vars[SCR_CHILD_BASE + rowId].storage];                                \
        TRY_INNER_ELEMENT(rv);                                                                                \
        LoadVariable(inst, vars, top, rv);                                                                    \
      } else {                                                                                                \
        top->type = SCR_TYPE_UNDEFINED;                                                                       \
        top->u.uintValue = 0;                                                                                 \
      }                                                                                                       \
      top[1] = scr_value_t{{0}, SCR_TYPE_UNDEFINED}; /* where the container was pushed and released */        \
      NEXT();                                                                                                 \
    }                                                                                                         \
    uint32_t evSlot;                                                                                          \
    const uint32_t id = Scr_FindChildAndSlotCachedInline<true>(                                               \
        s, name, intKey ? Scr_IntElementBucket(arrayId, name) : FieldBucket(arrayId, name), &evSlot);         \
    if (!intKey) Release(inst, vars, top);                                                                    \
    if (id) {                                                                                                 \
      /* An int key's read is kept only below an inner read: kept alone it cost more than it saved. */        \
      if (!intKey) Scr_NoteElementRead(s, SCR_READ_OF_LOCAL_ARRAY, arrayId, name, id);                        \
      const scr_variable_t &ev = vars[evSlot];                                                                \
      if (!intKey && __builtin_expect(pos[0] == OP_PushElement, 0)) TRY_INNER_ELEMENT(ev); /* noted before */ \
      /* An int element added to an int below it and the sum stored in an int local (`s = s + a[i]`): */      \
      /* the sum goes to the local at once; the slots above the new top, which nothing reads before a */      \
      /* push writes them again, keep what they held. */                                                      \
      if (ReadU16(pos) == (OP_Add | OP_StoreLocal << 8) && Scr_StatusType(ev.status) == SCR_TYPE_INT &&       \
          top[-1].type == SCR_TYPE_INT && pos[2] < localVarCount) {                                           \
        scr_variable_t &sv = vars[localVars[-(ptrdiff_t)pos[2]]];                                             \
        if (Scr_StatusType(sv.status) == SCR_TYPE_INT) {                                                      \
          sv.value = top[-1].u.uintValue + ev.value;                                                          \
          top -= 2;                                                                                           \
          pos += 3;                                                                                           \
          NEXT();                                                                                             \
        }                                                                                                     \
      }                                                                                                       \
      LoadVariable(inst, vars, top, ev);                                                                      \
    } else {                                                                                                  \
      top->type = SCR_TYPE_UNDEFINED;                                                                         \
      top->u.uintValue = 0;                                                                                   \
    }                                                                                                         \
    /* The container's slot above the top is left as it was: nothing reads it before a push. */               \
    /* An int element added to an int below it, the sum often stored in a local: both run here */             \
    /* as their handlers would (neither can raise on ints). */                                                \
    if (pos[0] != OP_Add || ((top[-1].type ^ SCR_TYPE_INT) | (top->type ^ SCR_TYPE_INT))) NEXT();             \
    top[-1].u.intValue = (int32_t)((uint32_t)top[-1].u.intValue + (uint32_t)top->u.intValue);                 \
    top--;                                                                                                    \
    if (pos[1] != OP_StoreLocal || pos[2] >= localVarCount) {                                                 \
      pos++;                                                                                                  \
      NEXT();                                                                                                 \
    }                                                                                                         \
    StoreIntInto(inst, vars, vars[localVars[-(ptrdiff_t)pos[2]]], *top);                                      \
    top--;                                                                                                    \
    pos += 3;                                                                                                 \
    NEXT();                                                                                                   \
  }
            PUSH_LOCAL_ELEMENT(H_PushLocalElement, H_PushLocalElementKeyed, H_PushLocalElementIntKeyed, SCR_TYPE_INT,
                               H_PushLocalElementString)
            PUSH_LOCAL_ELEMENT(H_PushLocalElementString, H_PushLocalElementStringKeyed, H_PushLocalElementStringTyped,
                               SCR_TYPE_STRING, push_local_element_family)
#undef PUSH_LOCAL_ELEMENT
          // The element reads' way to their family handler: only it needs the opcode's position,
          // which their own entries leave unwritten.
          push_local_element_family:
            opAfter = pos;
            goto L_OP_PushLocalElement;
#undef TRY_INNER_ELEMENT
#undef TRY_WRITE_BACK_INNER
#undef TRY_NEXT_INT_LOCAL_ON_TOP
#undef TRY_INT_LOCAL_ON_TOP
// Under an int key in range or a string key (the element's name), each handled by its own copy;
// a key of the other type goes to the other copy, anything else to the family handler. A string
// key's reference goes once the element is found or made, as the family handler drops it.
// TYPED is entered with a key of the type just pushed above a value.
#define REF_LOCAL_ELEMENT(NAME, TYPED, N, OPERAND_BYTES, KEY_TYPE, OTHER_KEY)                                         \
  NAME : {                                                                                                            \
    uint32_t n;                                                                                                       \
    n = (N);                                                                                                          \
    if (__builtin_expect(n >= localVarCount || top <= startTop || top->type != (KEY_TYPE), 0)) {                      \
      goto OTHER_KEY;                                                                                                 \
    }                                                                                                                 \
    if (false) {                                                                                                      \
    TYPED:                                                                                                            \
      __attribute__((unused));                                                                                        \
      n = (N);                                                                                                        \
      if (__builtin_expect(n >= localVarCount, 0)) goto OTHER_KEY;                                                    \
    }                                                                                                                 \
    const uint32_t index = localVars[-(ptrdiff_t)n];                                                                  \
    const scr_variable_t &lv = vars[index];                                                                           \
    if (__builtin_expect(Scr_StatusType(lv.status) != SCR_TYPE_OBJECT, 0)) goto ref_local_element_family;             \
    const uint32_t arrayId = lv.value;                                                                                \
    const scr_variable_t &av = vars[SCR_OBJECT_BASE + arrayId];                                                       \
    const bool intKey = (KEY_TYPE) == SCR_TYPE_INT;                                                                   \
    const int key = top->u.intValue;                                                                                  \
    /* Only an array this variable alone holds is changed in place. */                                                \
    if (__builtin_expect(Scr_StatusType(av.status) != SCR_TYPE_ARRAY || (av.value & 0xffff) != 0 ||                   \
                             (intKey && (key < SCR_ARRAY_INDEX_MIN || key > SCR_ARRAY_INDEX_MAX)),                    \
                         0)) {                                                                                        \
      goto ref_local_element_family;                                                                                  \
    }                                                                                                                 \
    pos += (OPERAND_BYTES);                                                                                           \
    const uint32_t name = intKey ? Scr_IntegerKeyName(key) : top->u.stringValue;                                      \
    uint32_t id = Scr_ElementReadFind(s, SCR_READ_OF_LOCAL_ARRAY, arrayId, name);                                     \
    if (!id) {                                                                                                        \
      const uint32_t bucket = intKey ? Scr_IntElementBucket(arrayId, name) : FieldBucket(arrayId, name);              \
      scr_variable_t &arr = vars[SCR_OBJECT_BASE + arrayId];                                                          \
      /* A new element stored into at once (the store below a key of its own, as the store checks) */                 \
      /* is made holding the value: the store's checks and its release of the old value have nothing to do. */        \
      /* Its home bucket's slot found free, the array has no such element and the slot is taken as it is. */          \
      if (intKey && *pos == OP_StoreRef && top - 2 >= startTop && top[-1].type != SCR_TYPE_UNDEFINED) {               \
        uint32_t bc;                                                                                                  \
        if (Scr_StatusState(Scr_ChildContents(vars, bucket, &bc).status) == SCR_SLOT_FREE &&                          \
            s.childFree > s.standaloneUsed) {                                                                         \
          const uint32_t cont = Scr_NewElementAtFreeHomeInline(inst, s, arr, arrayId, name, bucket, bc, top[-1].type, \
                                                               top[-1].u.uintValue);                                  \
          objectReg = arrayId;                                                                                        \
          slotReg = bucket;                                                                                           \
          varReg = cont;                                                                                              \
          top -= 2;                                                                                                   \
          pos++;                                                                                                      \
          NEXT();                                                                                                     \
        }                                                                                                             \
      }                                                                                                               \
      /* A name above the array's bound is absent: its chain is not walked. */                                        \
      uint32_t bound = UINT32_MAX;                                                                                    \
      id = Scr_FindChildCachedInline<true>(s, name, bucket, intKey ? &arr : nullptr, arrayId, &bound);                \
      if (!id) {                                                                                                      \
        if (!(intKey && (id = Scr_TryNewChildOfInline(inst, s, arr, true, arrayId, name, bucket, nullptr)))) {        \
          opAfter = pos - (OPERAND_BYTES); /* the store can run out of variables */                                   \
          id = Scr_NewChildVariable(inst, arrayId, name, bucket);                                                     \
        }                                                                                                             \
        if (bound != UINT32_MAX) Scr_NoteElementNameBound(s, arr, arrayId, bound, name);                              \
      }                                                                                                               \
    }                                                                                                                 \
    if (!intKey) Release(inst, vars, top);                                                                            \
    objectReg = arrayId;                                                                                              \
    slotReg = id;                                                                                                     \
    varReg = vars[SCR_CHILD_BASE + id].storage;                                                                       \
    top--;                                                                                                            \
    /* The store that most often follows runs without a dispatch, as does an inner element's reference. */            \
    if (*pos != OP_StoreRef) {                                                                                        \
      if (!intKey || *pos != OP_RefElement) NEXT();                                                                   \
      opAfter = ++pos;                                                                                                \
      goto ref_element_held;                                                                                          \
    }                                                                                                                 \
    opAfter = ++pos;                                                                                                  \
    goto L_OP_StoreRef;                                                                                               \
  }
          // An element of an array on the stack (the row of a nested array) under an int key in range,
          // read as the family handler reads it: the element's value with a reference, then the
          // container's reference dropped. Anything else goes to the family handler.
          H_PushElement : {
            opAfter = pos;
            if (__builtin_expect(top - 2 < startTop || top->type != SCR_TYPE_OBJECT || top[-1].type != SCR_TYPE_INT, 0))
              goto L_OP_PushElement;
            const uint32_t arrayId = top->u.pointerValue;
            const int key = top[-1].u.intValue;
            if (__builtin_expect(Scr_StatusType(vars[SCR_OBJECT_BASE + arrayId].status) != SCR_TYPE_ARRAY ||
                                     key < SCR_ARRAY_INDEX_MIN || key > SCR_ARRAY_INDEX_MAX,
                                 0))
              goto L_OP_PushElement;
            const uint32_t name = Scr_IntegerKeyName(key);
            uint32_t evSlot;
            const uint32_t id =
                Scr_FindChildAndSlotCachedInline<true, true>(s, name, Scr_IntElementBucket(arrayId, name), &evSlot);
            if (id) {
              Scr_NoteElementRead(s, SCR_READ_OF_ARRAY_ON_STACK, arrayId, name, id);
              const scr_variable_t &ev = vars[evSlot];
              LoadVariable(inst, vars, &top[-1], ev);
            } else {
              top[-1] = scr_value_t{{0}, SCR_TYPE_UNDEFINED};
            }
            Release(inst, vars, top);
            top->u.uintValue = 0;
            top--;
            NEXT();
          }
          // An element to change of an array that the variable in the variable register alone holds,
          // under an int key in range, when the element exists; making one, copying a shared array
          // and every error are the family handler's.
          // Entered at ref_element_held with a variable in the register (an outer element just
          // referenced); the store that most often follows runs without a dispatch.
          H_RefElement:
            opAfter = pos;
            if (__builtin_expect(!varReg, 0)) goto L_OP_RefElement;
          ref_element_held : {
            if (__builtin_expect(top <= startTop || top->type != SCR_TYPE_INT ||
                                     Scr_StatusType(vars[varReg].status) != SCR_TYPE_OBJECT,
                                 0))
              goto L_OP_RefElement;
            const uint32_t arrayId = vars[varReg].value;
            const scr_variable_t &av = vars[SCR_OBJECT_BASE + arrayId];
            const int key = top->u.intValue;
            if (__builtin_expect(Scr_StatusType(av.status) != SCR_TYPE_ARRAY || (av.value & 0xffff) != 0 ||
                                     key < SCR_ARRAY_INDEX_MIN || key > SCR_ARRAY_INDEX_MAX,
                                 0))
              goto L_OP_RefElement;
            const uint32_t name = Scr_IntegerKeyName(key);
            uint32_t id = Scr_ElementReadFind(s, SCR_READ_OF_ARRAY_ON_STACK, arrayId, name);
            if (!id) id = Scr_FindChildCachedInline<true>(s, name, Scr_IntElementBucket(arrayId, name));
            if (!id) goto L_OP_RefElement;
            objectReg = arrayId;
            slotReg = id;
            varReg = vars[SCR_CHILD_BASE + id].storage;
            top--;
            if (*pos != OP_StoreRef || top <= startTop || top->type == SCR_TYPE_UNDEFINED) NEXT();
            opAfter = ++pos;
            StoreInto(inst, vars, vars[varReg], *top);
            top--;
            NEXT();
          }
            REF_LOCAL_ELEMENT(H_RefLocalElement0, H_RefLocalElement0IntKeyed, 0, 0, SCR_TYPE_INT,
                              H_RefLocalElement0String)
            REF_LOCAL_ELEMENT(H_RefLocalElement, H_RefLocalElementIntKeyed, *pos, 1, SCR_TYPE_INT,
                              H_RefLocalElementString)
            REF_LOCAL_ELEMENT(H_RefLocalElement0String, H_RefLocalElement0StringTyped, 0, 0, SCR_TYPE_STRING,
                              ref_local_element_family)
            REF_LOCAL_ELEMENT(H_RefLocalElementString, H_RefLocalElementStringTyped, *pos, 1, SCR_TYPE_STRING,
                              ref_local_element_family)
#undef REF_LOCAL_ELEMENT
          // The element references' way to their family handler: only it needs the opcode's position,
          // which their own entries leave unwritten.
          ref_local_element_family:
            opAfter = pos;
            goto L_OP_RefLocalElement0;
            // The loop latch: a local int incremented (or decremented) in place and the backward jump,
            // as the record after the reference names them, without dispatches between them, while no
            // clock read is due; the registers end as the single handlers leave them.
#define LOOP_TEST_OF_LENGTH(LENGTH) \
  case (LENGTH):                    \
    pos = test + (LENGTH);          \
    NEXT();
#define REF_LOCAL(NAME, N, OPERAND_BYTES)                                                            \
  NAME : {                                                                                           \
    slotReg = 0;                                                                                     \
    varReg = localVars[-LocalIndexAt(inst, (N), localVarCount, opAfter, pos)];                       \
    pos += (OPERAND_BYTES);                                                                          \
    const uint8_t form = PUSH_FORM();                                                                \
    /* A count up, the most frequent latch, is told apart first: its step is a constant. */          \
    if (form >= SCR_PUSH_FORM_INCREMENT_LOOP_TEST) {                                                 \
      if (Scr_StatusType(vars[varReg].status) != SCR_TYPE_INT) NEXT();                               \
      vars[varReg].value += 1u;                                                                      \
      pos += 2;                                                                                      \
      /* One landing on the loop's test runs that too. */                                            \
      if (form != SCR_PUSH_FORM_INCREMENT_LOOP_BACK) {                                               \
        /* One whose bound the loop tables hold runs its test here: no push to read. */              \
        if (form > SCR_PUSH_FORM_INCREMENT_LOOP_BACK) {                                              \
          if (__builtin_expect(++loopChecks == 0, 0)) {                                              \
            loopChecks--; /* the backward jump's own handler reads the clock */                      \
            NEXT();                                                                                  \
          }                                                                                          \
          if (top >= pairLimit) {                                                                    \
            pos = pos + 3 - ReadU16(pos + 1);                                                        \
            NEXT();                                                                                  \
          }                                                                                          \
          /* Read again, so that the count itself stays one add to memory on the other paths. */     \
          const int32_t count = (int32_t) * (volatile uint32_t *)&vars[varReg].value;                \
          if (__builtin_expect(count < s.loopBound[form], 1)) {                                      \
            /* Where the test goes on: its start plus its length, the usual lengths told by a */     \
            /* branch, so that the body's reads wait for the jump's operand alone and not for the */ \
            /* table's load as well. */                                                              \
            const uint8_t *const test = pos + 3 - ReadU16(pos + 1);                                  \
            switch (s.loopTestLength[form]) {                                                        \
              LOOP_TEST_OF_LENGTH(7)                                                                 \
              LOOP_TEST_OF_LENGTH(8)                                                                 \
              LOOP_TEST_OF_LENGTH(9)                                                                 \
              LOOP_TEST_OF_LENGTH(10)                                                                \
              LOOP_TEST_OF_LENGTH(11)                                                                \
            }                                                                                        \
            pos = test + s.loopTestLength[form];                                                     \
            NEXT();                                                                                  \
          }                                                                                          \
          pos += s.loopExit[form];                                                                   \
          NEXT();                                                                                    \
        }                                                                                            \
        latchForm = form;                                                                            \
        latchVar = &vars[varReg];                                                                    \
        goto count_up_to_test;                                                                       \
      }                                                                                              \
    } else {                                                                                         \
      /* The step forms are the last: one compare tells them from the rest. */                       \
      if (form < SCR_PUSH_FORM_STEP || Scr_StatusType(vars[varReg].status) != SCR_TYPE_INT) NEXT();  \
      vars[varReg].value += pos[0] == OP_Increment ? 1u : 0xffffffffu;                               \
      pos += 2;                                                                                      \
      if (form == SCR_PUSH_FORM_STEP) NEXT();                                                        \
      if (form != SCR_PUSH_FORM_STEP_LOOP_BACK) {                                                    \
        /* a count down landing on its test, recorded as a count up's */                             \
        latchForm = form + (SCR_PUSH_FORM_INCREMENT_LOOP_TEST - SCR_PUSH_FORM_STEP_LOOP_TEST);       \
        latchVar = &vars[varReg];                                                                    \
        goto count_up_to_test;                                                                       \
      }                                                                                              \
    }                                                                                                \
    if (__builtin_expect(++loopChecks == 0, 0)) {                                                    \
      loopChecks--; /* the backward jump's own handler reads the clock */                            \
      NEXT();                                                                                        \
    }                                                                                                \
    pos = pos + 3 - ReadU16(pos + 1);                                                                \
    NEXT();                                                                                          \
  }
            REF_LOCAL(H_RefLocal0, 0, 0)
            REF_LOCAL(H_RefLocal, *pos, 1)
#undef REF_LOCAL
#undef LOOP_TEST_OF_LENGTH
          // A count up or down whose backward jump lands on the loop's test of the same local (its
          // record says so), at the OP_LoopBack: the jump, then the test's compare and jump
          // on the int just counted, as the head's push runs them when the stack has room for its
          // pushes. One copy for both references, out of their way.
          count_up_to_test : {
            if (__builtin_expect(++loopChecks == 0, 0)) {
              loopChecks--;
              NEXT();
            }
            if (top >= pairLimit) {
              pos = pos + 3 - ReadU16(pos + 1);
              NEXT();
            }
            {
              // Past the tables' slots, a bound in another local (`i < n`) runs here when it holds
              // an int and the compare is `<`; or that local's size (`i < a.size`), as the head's size
              // compare runs it when the local holds an array; else the head's pushes run as usual.
              // Those are told first: a constant's `<` has its bound in the tables but past their slots.
              const uint8_t *q = pos + 3 - ReadU16(pos + 1) + (latchForm - kLoopTestByLength);
              uint32_t n;
              if (const uint8_t *const c = LocalPushAt(q, &n)) {
                if (c[0] == OP_Size) {
                  if (c[1] == OP_Less && n < localVarCount) {
                    const scr_variable_t &sv = vars[localVars[-(ptrdiff_t)n]];
                    if (Scr_StatusType(sv.status) == SCR_TYPE_OBJECT) {
                      const scr_variable_t &sav = vars[SCR_OBJECT_BASE + sv.value];
                      if (Scr_StatusType(sav.status) == SCR_TYPE_ARRAY && (sav.value & 0xffff) != 0xffff) {
                        const int32_t size = (int32_t)(sav.objectInfo & 0xffff);
                        pos = (int32_t)latchVar->value < size ? c + 5 : c + 5 + ReadU16(c + 3);
                        NEXT();
                      }
                    }
                  }
                  pos = pos + 3 - ReadU16(pos + 1);
                  NEXT();
                }
                if (c[0] != OP_Less || n >= localVarCount ||
                    Scr_StatusType(vars[localVars[-(ptrdiff_t)n]].status) != SCR_TYPE_INT) {
                  pos = pos + 3 - ReadU16(pos + 1);
                  NEXT();
                }
                pos = (int32_t)latchVar->value < (int32_t)vars[localVars[-(ptrdiff_t)n]].value ? c + 4
                                                                                               : c + 4 + ReadU16(c + 2);
                NEXT();
              }
              // A bound pushed as a byte, a 16-bit or a 32-bit int and tested with `<`; the rest out
              // of line.
              int32_t k;
              if (q[0] == OP_PushByte) {
                k = q[1];
                q += 2;
              } else if (q[0] == OP_PushUShort) {
                k = ReadU16(q + 1);
                q += 3;
              } else if (q[0] == OP_PushInt) {
                k = ReadI32(q + 1);
                q += 5;
              } else {
                goto count_up_test_out;
              }
              if (q[0] != OP_Less) goto count_up_test_out;
              pos = (int32_t)latchVar->value < k ? q + 4 : q + 4 + ReadU16(q + 2);
              NEXT();
            }
          count_up_test_out:
            pos = LoopTestNext(s, pos + 3 - ReadU16(pos + 1) + (latchForm - kLoopTestByLength), latchVar->value);
            NEXT();
          }
#undef PUSH_FORM
          // A jump whose record puts its target inside the program.
          H_Jump : {
            if (__builtin_expect(pos[(ptrdiff_t)s.pushFormOffset - 1] != SCR_PUSH_FORM_JUMP_IN_PROGRAM, 0)) {
              opAfter = pos;
              goto L_OP_Jump;
            }
            pos += 4 + (ptrdiff_t)ReadI32(pos);
            NEXT();
          }
          // A backward jump between two clock reads; the target stays in a register (the family
          // handler keeps it where the recovery sees it).
          H_LoopBack : {
            pos += 2;
            const uint8_t *target = JumpTargetAt(s, inst, pos, -(int64_t)ReadU16(pos - 2), opAfter, pos - 2);
            if (__builtin_expect(++loopChecks == 0, 0)) {
              loopChecks--;
              pos -= 2;
              opAfter = pos;
              goto L_OP_LoopBack;
            }
            pos = target;
            NEXT();
          }
          // An int in a script variable changes in place; everything else takes the family handler.
          H_Increment:
            if (__builtin_expect(!varReg || Scr_StatusType(vars[varReg].status) != SCR_TYPE_INT, 0)) {
              opAfter = pos;
              goto L_OP_Increment;
            }
            pos++;  // the OP_StoreRef that follows
            vars[varReg].value += 1u;
            NEXT();
          H_Decrement:
            if (__builtin_expect(!varReg || Scr_StatusType(vars[varReg].status) != SCR_TYPE_INT, 0)) {
              opAfter = pos;
              goto L_OP_Decrement;
            }
            pos++;
            vars[varReg].value -= 1u;
            NEXT();
          // A switch on an int in range or a string whose table its record puts inside the
          // program, when the case taken lands in the program; everything else (the errors) takes
          // the family handler.
          H_Switch : {
            opAfter = pos;
            if (__builtin_expect(pos[(ptrdiff_t)s.pushFormOffset - 1] != SCR_PUSH_FORM_SWITCH_IN_PROGRAM ||
                                     top <= startTop,
                                 0))
              goto L_OP_Switch;
            uint32_t key;
            if (top->type == SCR_TYPE_INT) {
              const int i = top->u.intValue;
              if (__builtin_expect(i < SCR_ARRAY_INDEX_MIN || i > SCR_ARRAY_INDEX_MAX, 0)) goto L_OP_Switch;
              key = Scr_IntegerKeyName(i);
            } else if (top->type == SCR_TYPE_STRING) {
              key = top->u.stringValue;
            } else {
              goto L_OP_Switch;
            }
            const uint8_t *const next = SwitchCase(s, pos, key);
            if (__builtin_expect(!next, 0)) goto L_OP_Switch;
            if (top->type == SCR_TYPE_STRING) Release(inst, vars, top);
            top--;
            pos = next;
            NEXT();
          }
#undef TRY_LOCAL_INT_CONSTANT
#undef BYTE_OP_CASES
#undef TWO_LOCALS_CASES
#undef OP_CASES
#undef TRY_LOCAL_STRING_COMPARE
          default:
          L_default:
            // Bytes beyond the opcode set are skipped.
            NEXT();
        }
        continue;

      thread_waiting:
        // A wait's save left the root frame's registers in the exec state, with the stack's base and
        // pos as the wait stored them and the slot above the base undefined. Outside a thread call
        // only the two the save changed are put back, as thread_exit would put them.
        if (__builtin_expect(!s.threadCallDepth, 1)) {
          s.exec.pos = pos;
          s.exec.localVarCount = localVarCount;
          return s.exec.localId;
        }
        goto thread_suspended;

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
        snprintf(text, sizeof(text), "bad byte code at %d: %s", (int)(opAfter - 1 - s.programBase), s.badByteCode);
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
          objectReg = RepairScratchStruct(inst, pos);
          break;
        case OP_SelectFieldObject:
          objectReg = RepairScratchStruct(inst, pos);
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
              // A default before the switch is not taken (the way back would loop unwatched).
              uint32_t target = ReadU32(after - 4);
              if (target < s.programSize && s.programBase + target >= opAfter + 4) pos = s.programBase + target;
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
#undef ROOM_AT_OPERAND
#undef NEXT
#undef NEXT_AFTER_RETURN
#undef OPCODE
}
}  // namespace

template <scr_instance_t inst>
uint32_t Scr_ExecuteCodeOf() {
  return g_scrFastPaths ? ExecuteCode<inst, true>() : ExecuteCode<inst, false>();
}
template uint32_t Scr_ExecuteCodeOf<SCRIPTINSTANCE_SERVER>();
template uint32_t Scr_ExecuteCodeOf<SCRIPTINSTANCE_CLIENT>();

uint32_t Scr_ExecuteCode(scr_instance_t inst) {
  return inst == SCRIPTINSTANCE_SERVER ? Scr_ExecuteCodeOf<SCRIPTINSTANCE_SERVER>()
                                       : Scr_ExecuteCodeOf<SCRIPTINSTANCE_CLIENT>();
}
