#pragma once
// Records shared by the files of the script runtime.
#include <pthread.h>
#include <cstdarg>

#include <array>
#include <atomic>
#include <deque>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "script/script_public.h"

// ---------------------------------------------------------------- memory tree
struct mt_node_t {
  uint16_t child0;
  uint16_t child1;
  uint8_t rest[8];
};
static_assert(sizeof(mt_node_t) == 12, "memory-tree nodes are 12 bytes");

struct scr_memory_tree_t {
  alignas(16) mt_node_t nodes[MT_NODE_COUNT];
  uint8_t lowZeroBits[256];
  uint8_t setBits[256];
  uint8_t bitLength[256];
  // Each size class's free blocks: its tree's root (0 for an empty tree), and up to two freed
  // blocks that wait outside the tree (see MT_InsertFreeBlock) and are still among the class's free
  // blocks: in pending's low half the one of the higher priority (0 for none), in its high half the
  // other (0 for none, always when the low half is 0). Side by side, as every take reads both.
  struct size_class_t {
    uint16_t freeRoot;
    uint16_t unused;
    uint32_t pending;
  } classes[17];
  // Not in the original record: size class + 1 of each allocated block at its first node, so
  // that a free with the wrong size or a second free is caught instead of corrupting the tree.
  // Node 0, never a block, is marked as one in use of no class (0xff).
  uint8_t allocClass[MT_NODE_COUNT];
};

extern scr_memory_tree_t g_scrMemTree[SCRIPT_INSTANCE_MAX];

// Free blocks of one size class (up to max of them into out); returns how many there are.
int MT_ListFreeBlocks(scr_instance_t inst, int size, uint16_t *out, int max);
// MT_AllocIndex and MT_FreeIndex for a caller that holds CRITSECT_MEMORY_TREE already (the
// string table, which shares the tree's lock so that a string is made or freed under one lock).
uint16_t MT_AllocIndexHeld(scr_instance_t inst, int numBytes);
void MT_FreeIndexHeld(scr_instance_t inst, unsigned int nodeNum, int numBytes);

// ---------------------------------------------------------------- strings
// The word at the start of a string block: refCount in bits 0-15, userBits 16-23, lengthByte 24-31.
inline uint32_t *Scr_StringWordBits(scr_instance_t inst, scr_string_t id) {
  return reinterpret_cast<uint32_t *>(&g_scrMemTree[inst].nodes[id]);
}
inline std::atomic_ref<uint32_t> Scr_StringWord(scr_instance_t inst, scr_string_t id) {
  return std::atomic_ref<uint32_t>(*Scr_StringWordBits(inst, id));
}
// The string held by a bucket's home entry, or 0 when the bucket is not a chain's home.
scr_string_t Scr_StringBucketHome(scr_instance_t inst, unsigned int bucket);

// One bit per memory-tree node, set while a string lives at that node, written under the string
// table's lock. Byte code names its string constants by id: a push of an id that is no string
// would count a reference into another block's bytes (a free block's tree links among them).
extern uint64_t g_scrStringLive[SCRIPT_INSTANCE_MAX][MT_NODE_COUNT / 64];
inline bool Scr_IsLiveString(scr_instance_t inst, scr_string_t id) {
  const uint64_t word = std::atomic_ref<uint64_t>(g_scrStringLive[inst][id >> 6]).load(std::memory_order_relaxed);
  return (word >> (id & 63)) & 1;
}

inline char *Scr_StringText(scr_instance_t inst, scr_string_t id) {
  return reinterpret_cast<char *>(&g_scrMemTree[inst].nodes[id]) + 4;
}

// ---------------------------------------------------------------- variables
struct scr_variable_t {
  uint32_t storage;
  uint32_t nextSibling;
  uint32_t value;
  uint32_t objectInfo;
  uint32_t status;
  uint32_t hashNext;
  uint32_t prevSibling;
};
static_assert(sizeof(scr_variable_t) == 28, "variable slots are 28 bytes");

constexpr unsigned int SCR_VARIABLE_COUNT = 294912;
constexpr unsigned int SCR_OBJECT_BASE = 1;  // slot of object id 0 (the object free-list head)
constexpr unsigned int SCR_OBJECT_END = 32767;
constexpr unsigned int SCR_CHILD_BASE = 32768;  // slot of child id 0 (the child free-list head)
constexpr unsigned int SCR_CHILD_END = 294910;
constexpr unsigned int SCR_CHILD_HASH = 262141;
// Standalone variables use the two child ids beyond the hash range, so that no child ever
// needs their bucket; each still takes one id from the pool, so the limits stay exact.
constexpr unsigned int SCR_STANDALONE_FIRST = 262142;
constexpr unsigned int SCR_STANDALONE_LAST = 262143;

enum scr_slot_state_t : uint32_t {
  SCR_SLOT_FREE = 0,
  SCR_SLOT_GUEST = 1,
  SCR_SLOT_HOME = 2,
  SCR_SLOT_EXTERNAL = 3,
};

constexpr uint32_t SCR_STATUS_TYPE_MASK = 0x1f;
constexpr uint32_t SCR_STATUS_STATE_SHIFT = 5;
constexpr uint32_t SCR_STATUS_STATE_MASK = 0x60;
constexpr uint32_t SCR_STATUS_NAME_SHIFT = 8;

// A remembered answer of a class's field map: the native field index of a name, or -1.
struct scr_field_index_memo_t {
  uint32_t nameKey;  // the name + 1 (names have 24 bits); 0, as zero-filled, for none
  int32_t fieldIndex;
};
constexpr int SCR_FIELD_MEMO_SIZE = 64;  // per class, indexed by the name's low bits

struct scr_class_t {
  uint32_t fieldMap;
  uint32_t entityArray;
  char tag;
  const char *name;
  // Entity field accesses ask the field map for the same few names over and over, and its
  // chains in the shared child hash can be long. Emptied whenever the map changes.
  scr_field_index_memo_t fieldIndexMemo[SCR_FIELD_MEMO_SIZE];
};

struct scr_vector_block_t {
  uint32_t header;  // bits 0-15 extra reference count, bits 24-31 constant flag
  float v[3];
};
static_assert(sizeof(scr_vector_block_t) == 16, "vector blocks are 16 bytes");
constexpr uint32_t SCR_VECTOR_CONST_BIT = 0x80000000u;

constexpr int SCR_VM_STACK_SIZE = 2048;
constexpr int SCR_VM_MAX_FRAMES = 32;
constexpr int SCR_VM_LOCAL_VARS = 2048;
// Entries below the local-variable stack's base read as slot 0 (always undefined), so that a
// local index beyond the frame's count in bad byte code reads undefined instead of wild memory.
constexpr int SCR_VM_LOCAL_VAR_PAD = 256;
constexpr int SCR_VM_MAX_ACTIVATIONS = 33;
// Zero bytes (OP_End) after the program, so that operand reads at its end stay inside the buffer.
constexpr int SCR_PROGRAM_PAD = 32;

// The operations a byte's push forms name: +, -, *, %, &, |, ^.
constexpr uint32_t SCR_BYTE_OPS = 7;
// What follows a local's push (or reference) at a byte-code position, recorded when the program is
// set (the bytes after it never change but by a patch, which records the nearby positions again),
// so that the push runs the sequence its record names without testing those bytes again; the
// sequence still checks the types and the stack's room. One byte a position, after the program and
// its pad in one buffer.
enum scr_push_form_t : uint8_t {
  SCR_PUSH_FORM_UNKNOWN,  // no program
  // At an OP_Jump itself: its target lies inside the program; at a compare: the OP_JumpIfFalse
  // after it lands inside the program. A local's push followed by either reads it as a plain push
  // (it orders before SCR_PUSH_FORM_NONE for that); an int constant's push runs the compare too.
  SCR_PUSH_FORM_JUMP_IN_PROGRAM,
  SCR_PUSH_FORM_NONE,  // a plain push
  // An int constant and a compare with an OP_JumpIfFalse into the program, or an int operation;
  // the record names the constant's push, so that none is tested at run time:
  SCR_PUSH_FORM_INT_COMPARE_JUMP,    // a compare with a constant none of the pushes below make (0, a negative one)
  SCR_PUSH_FORM_INT_OP_KEY,          // an operation with any constant but a byte, then a local as a local array's key
  SCR_PUSH_FORM_INT16_COMPARE_JUMP,  // a compare with an OP_PushUShort constant
  SCR_PUSH_FORM_INT32_COMPARE_JUMP,  // a compare with an OP_PushInt constant
  SCR_PUSH_FORM_BYTE_COMPARE_JUMP,   // a compare with an OP_PushByte constant (next to the byte's operations)
  // (an operation with another constant runs as a plain push)
  // An operation with an OP_PushByte constant that may run fused (% by a byte above 0): each of the
  // four is a run of SCR_BYTE_OPS forms, one an operation (ScrByteOpForm), so that the push jumps
  // to the operation at once instead of telling it apart.
  SCR_PUSH_FORM_BYTE_OP,  // the operation alone
  // the same, then an OP_StoreLocal0 or OP_StoreLocal
  SCR_PUSH_FORM_BYTE_OP_STORE = SCR_PUSH_FORM_BYTE_OP + SCR_BYTE_OPS,
  // the same, then another such operation (with the value below)
  SCR_PUSH_FORM_BYTE_OP_BELOW = SCR_PUSH_FORM_BYTE_OP_STORE + SCR_BYTE_OPS,
  // the same, then an OP_StoreLocal0 or OP_StoreLocal
  SCR_PUSH_FORM_BYTE_OP_BELOW_STORE = SCR_PUSH_FORM_BYTE_OP_BELOW + SCR_BYTE_OPS,
  // An OP_PushLocalElement under this local, then OP_StoreLocal0 or OP_StoreLocal: among the int forms, for an
  // int key's, so that the byte's jump table tells it apart.
  SCR_PUSH_FORM_ELEMENT_STORE = SCR_PUSH_FORM_BYTE_OP_BELOW_STORE + SCR_BYTE_OPS,
  // Another local as a local array's key, the element read, an OP_Add and an OP_StoreLocal: among the int
  // forms too, for an int local's sum.
  SCR_PUSH_FORM_ELEMENT_SUM,
  // Another local's push and an int operation that may run fused, each of the three a run of
  // SCR_BYTE_OPS forms as a byte's (so that the byte's jump table takes them to one step):
  SCR_PUSH_FORM_LOCAL_OP = SCR_PUSH_FORM_ELEMENT_SUM + 1,                // the operation alone
  SCR_PUSH_FORM_LOCAL_OP_STORE = SCR_PUSH_FORM_LOCAL_OP + SCR_BYTE_OPS,  // then an OP_StoreLocal0 or OP_StoreLocal
  SCR_PUSH_FORM_LOCAL_OP_RETURN = SCR_PUSH_FORM_LOCAL_OP_STORE + SCR_BYTE_OPS,  // then an OP_Return
  // another local's push, `<` and an OP_JumpIfFalse into the program
  SCR_PUSH_FORM_LOCAL_LESS_JUMP = SCR_PUSH_FORM_LOCAL_OP_RETURN + SCR_BYTE_OPS,
  SCR_PUSH_FORM_LOCAL_COMPARE_JUMP,  // the same with another compare
  // a string constant other than 0, == and an OP_JumpIfFalse into the program
  SCR_PUSH_FORM_STRING_COMPARE,
  SCR_PUSH_FORM_STRING_KEY,    // an element opcode of a local array (a string local as its key)
  SCR_PUSH_FORM_RETURN,        // a return
  SCR_PUSH_FORM_SECOND_LOCAL,  // another local and an element opcode
  // At an OP_Switch itself: its table lies inside the program. A push followed by the switch runs
  // both in one step.
  SCR_PUSH_FORM_SWITCH_IN_PROGRAM,
  SCR_PUSH_FORM_SIZE_COMPARE_JUMP,  // another local, its OP_Size, a compare and an OP_JumpIfFalse into the program
  SCR_PUSH_FORM_SIZE,               // an OP_Size
  SCR_PUSH_FORM_STRING_NOT_EQUAL,   // a string constant as for SCR_PUSH_FORM_STRING_COMPARE, with !=
  // After a local's reference (OP_RefLocal0, OP_RefLocal) rather than a push:
  SCR_PUSH_FORM_STEP,            // an OP_Increment or OP_Decrement and its OP_StoreRef
  SCR_PUSH_FORM_STEP_LOOP_BACK,  // the same, then an OP_LoopBack into the program
  // The same with an OP_Decrement, the jump landing on the loop's test (as below).
  SCR_PUSH_FORM_STEP_LOOP_TEST,
  SCR_PUSH_FORM_STEP_LOOP_TEST_LONG,
  // An OP_Increment, its OP_StoreRef and the jump (a loop counting up) landing on a push of the
  // same local (its opcode 1 or 2 bytes long) whose record is a compare and jump with an int
  // constant: the loop's test.
  SCR_PUSH_FORM_INCREMENT_LOOP_TEST,
  SCR_PUSH_FORM_INCREMENT_LOOP_TEST_LONG,
  // The same, the jump landing anywhere else; between the others, so that one compare tells the
  // three kinds of count up apart.
  SCR_PUSH_FORM_INCREMENT_LOOP_BACK,
  // The same as the loop's test when it is `<` with an int constant: this record and every one above it name
  // the latch's slot in the loop tables (its bound and where the test goes on), one a latch.
  SCR_PUSH_FORM_INCREMENT_LOOP_BOUND,
};
// Each form's place in its run of a byte's operations.
constexpr uint32_t ScrByteOpIndex(uint8_t op) {
  return op == OP_Add        ? 0
         : op == OP_Subtract ? 1
         : op == OP_Multiply ? 2
         : op == OP_Modulo   ? 3
         : op == OP_BitAnd   ? 4
         : op == OP_BitOr    ? 5
                             : 6;
}
// The form of the byte's operation `op` (a fusable one) in the run that starts at `run`.
constexpr scr_push_form_t ScrByteOpForm(scr_push_form_t run, uint8_t op) {
  return (scr_push_form_t)(run + ScrByteOpIndex(op));
}
// The latches whose bound the loop tables hold; any further one keeps its loop's test form.
constexpr uint32_t SCR_LOOP_BOUND_SLOTS = 256 - SCR_PUSH_FORM_INCREMENT_LOOP_BOUND;
// A patch changes the records this far back: no sequence tested after a push reads further ahead.
constexpr uint32_t SCR_PUSH_FORM_REACH = 16;

// What a push recorded SCR_PUSH_FORM_INT_OP_KEY is followed by, read once from the bytes when the
// push is recorded (again): its operation with its int constant, the key's local, and for a reference
// to the element stored into at once, the array's local and the offset past the OP_StoreRef from the
// push's operands' end (else 0).
enum : uint8_t {
  SCR_INT_OP_BITWISE,   // (a & x) ^ y: &, | and ^
  SCR_INT_OP_ADD,       // a + x: + and - (by the negated constant)
  SCR_INT_OP_MULTIPLY,  // a * x
  SCR_INT_OP_MODULO,    // a % x, x above 0
  SCR_INT_OP_NONE,      // left to its handler (% by 0 or below)
};
struct scr_int_op_key_t {
  int32_t x, y;
  uint8_t kind;
  uint8_t locals;  // the higher of the two (the key's alone without a store): one check against a frame's count
  uint8_t store;
  uint8_t unused;
  int16_t keyAt, arrayAt;  // each local's entry from a frame's newest, its index negated
};
static_assert(sizeof(scr_int_op_key_t) == 16, "a record is 16 bytes");

inline constexpr uint32_t kScrNoOwnerArrayChild = 0;

// One active call level.
struct scr_function_frame_t {
  const uint8_t *pos;  // where this level continues when its callee returns
  uint32_t localId;
  uint32_t localVarCount;
  scr_value_t *top;       // saved by a thread call: the caller's top
  scr_value_t *startTop;  // saved by a thread call: the caller's thread start slot
  uint32_t topType;       // type of the new thread's start slot before it became the call marker
};

// Live registers of the executing thread.
struct scr_exec_state_t {
  const uint8_t *pos;
  uint32_t localId;
  uint32_t localVarCount;
  scr_value_t *top;
  scr_value_t *startTop;
};

union scr_builtin_t {
  scr_function_t function;
  scr_method_t method;
};

// A remembered lookup past the home child of a bucket: the bucket and the name together name one
// parent, so they name one child (its id) or its absence (id 0).
struct scr_child_find_t {
  uint32_t bucket, name, epoch, id;
};
// An element an element read found: its array, its name, the epoch of the remembered lookups it was
// found in and its id.
struct scr_element_read_t {
  uint32_t array, name, epoch, id;
};
enum : unsigned int { SCR_READ_OF_LOCAL_ARRAY, SCR_READ_OF_ARRAY_ON_STACK, SCR_READ_KINDS };
constexpr unsigned int SCR_CHILD_FIND_BITS = 16;

// Where a switch whose table lies in the program went for a key: its table's scan, remembered
// (the table's bytes change only when the program is set or patched, which forgets them all).
struct scr_switch_find_t {
  uint32_t operand;  // the low half of the switch operand's address; none: the program's base - 1's
  uint32_t key;
  const uint8_t *next;
};
constexpr unsigned int SCR_SWITCH_FIND_BITS = 8;
constexpr uint32_t SCR_SWITCH_FIND_SLOTS = 1u << SCR_SWITCH_FIND_BITS;

struct scr_instance_state_t {
  scr_variable_t variables[SCR_VARIABLE_COUNT];
  unsigned int childFree;       // free child ids
  unsigned int standaloneUsed;  // standalone variables holding a pool id
  // Objects whose last reference went while frees were nested too deep, freed after the outermost
  // (at most one entry an object, so room for every object id never grows), and that depth.
  std::vector<uint32_t> pendingFrees;
  int freeDepth;
  // Nested arrays an array copy has still to fill, as pairs of source and copy (each copy a new
  // object, so room for two entries an object never grows).
  std::vector<uint32_t> pendingCopies;

  // error state
  const char *errorMessage;
  int errorPos;
  bool terminalError;
  bool inNotify;
  bool loadPassOpen;
  bool mapStart;
  int frameCount;
  pthread_t execThread;

  bool varsActive;
  uint32_t fieldHolderId;
  uint32_t levelId, animId, timeArrayId, ownerArrayId, gameId;
  // The owner array's first-child link, or a constant 0 while there is none (Scr_SetOwnerArray): a
  // frame's end tests it for endon registrations anywhere in one load.
  const uint32_t *ownerArrayFirst = &kScrNoOwnerArrayChild;
  uint32_t removedEntityList;
  uint32_t pendingFieldObject, pendingFieldName;
  scr_class_t classes[CLASS_NUM_COUNT];
  scr_native_field_reader_t fieldReaders[CLASS_NUM_COUNT];
  scr_native_field_writer_t fieldWriters[CLASS_NUM_COUNT];

  uint16_t canonicalNames[65536];
  uint16_t canonicalCount;

  std::deque<scr_vector_block_t> constVectors;

  scr_value_t stack[SCR_VM_STACK_SIZE];
  int top;
  int paramCount;
  int resultCount;

  // interpreter
  scr_function_frame_t frames[SCR_VM_MAX_FRAMES];
  uint32_t localVarStorage[SCR_VM_LOCAL_VAR_PAD + SCR_VM_LOCAL_VARS];
  uint32_t *localVars;  // newest entry
  scr_exec_state_t exec;
  int activation;  // index of the innermost running activation, -1 for none
  int threadCallDepth;
  int switchCaseCount;
  int lastWaitTime;
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
  // Frames made since the outermost activation began (see NewFrameObject).
  uint32_t fuzzFrames;
#endif
  std::vector<uint8_t> programStorage;
  uint8_t *programBase;
  uint32_t programSize;
  uint32_t pushFormOffset;  // from a position to its scr_push_form_t in programStorage
  // The records of the pushes recorded SCR_PUSH_FORM_INT_OP_KEY (see scr_int_op_key_t), and each
  // position's slot among them: 2 bytes a position, made only when the program has such a push (a
  // record a position would cost 16). intOpKeySlotBias is the slots' address less the program's base
  // times a slot's size, so that a position's slot is one indexed load from its address.
  std::vector<scr_int_op_key_t> intOpKeys;
  std::vector<uint16_t> intOpKeySlots;
  uintptr_t intOpKeySlotBias;
  // The positions recorded SCR_PUSH_FORM_SWITCH_IN_PROGRAM: a patch anywhere may move a table's
  // bounds, so each is recorded again then.
  std::vector<uint32_t> switchRecords;
  // The case each switch took for a key, by the switch's position (see scr_switch_find_t).
  scr_switch_find_t switchFinds[SCR_SWITCH_FIND_SLOTS];
  scr_builtin_t builtins[SCR_MAX_BUILTINS];
  bool builtinIsMethod[SCR_MAX_BUILTINS];  // byte code calling one as the other kind is refused
  uint32_t builtinCount;
  // Constant vector of each OP_PushVector, by its code offset.
  std::unordered_map<uint32_t, uint32_t> codeVectors;
  // What was wrong with the byte code of the pending error, or null for a script's own error.
  const char *badByteCode;
  // The last runtime error reported (printed or not) and its error position, for diagnostics.
  char lastRuntimeError[1024];
  int lastRuntimeErrorPos;
  int lastRuntimeErrorLevel;  // engine error level it raised, -1 for none
  // Remembered chain lookups, valid while `childEpoch` is theirs: every removal of a child and
  // every change of a child's id starts a new epoch.
  uint32_t childEpoch;
  scr_child_find_t childFinds[1u << SCR_CHILD_FIND_BITS];
  // The element each kind of element read found last (of an array held in a local, of an array on
  // the stack), for the reference to the same element that often follows (`a[i] = a[i] + 1`,
  // `a[i] += n`); valid while `childEpoch` is theirs, as the remembered lookups are.
  scr_element_read_t lastElementRead[SCR_READ_KINDS];
  // The dispatch loop's handler addresses, fast paths off and on, copied here when the loop first
  // runs: a dispatch then reads its handler with one load indexed from the instance's register,
  // with no table address to form first.
  void *dispatch[2][256];
  // The int compares' result bits by opcode, copied with the handlers' table for the same reason.
  uint8_t intCompareBits[256];
  // The dispatch loop's fixed limits, set with its handlers' table and read where they are compared (a
  // read folds into the compare; kept in the loop's own frame each took a load of its own).
  scr_value_t *stackLimit;
  scr_value_t *pairLimit;  // room for two pushes and the slot above them below it
  const uint32_t *localVarsFull;
  // The running activation's stack base (the loop's own; a nested activation gives it back).
  scr_value_t *startTop;
  // The last guest that the interpreter's local insert made: a frame's next local, linked after
  // it, takes its id when the id's slot still holds the frame's last child (the usual parameter
  // after one made a guest). Always some child id (0 at first), so any value is safe to check.
  uint32_t lastGuestLocal;
  // The positions once recorded as a count up whose jump lands on the loop's test (which may lie
  // anywhere before them): a patch records them all again.
  std::vector<uint32_t> loopTestRecords;
  // Each one's index in loopTestRecords, which is its latch's slot in the loop tables.
  std::unordered_map<uint32_t, uint32_t> loopTestIndex;
  // The loop tables, by a latch's record SCR_PUSH_FORM_INCREMENT_LOOP_BOUND and above: its test's
  // bound, the test's length (from its first byte to where it goes on into the loop), and how far
  // from its OP_LoopBack the test goes on when the count is not below the bound.
  int32_t loopBound[256];
  int32_t loopTestLength[256];
  int32_t loopExit[256];
  // The fast paths' handlers for the caller's opcode right after a return, copied with the others:
  // they differ only where the caller takes the result at once. After the fields above, so that
  // they keep their offsets from the instance's register.
  void *afterReturnDispatch[256];
  // Set for a name's low 16 bits once any entity gets a script field of that name; kept until the
  // store is made again. A clear byte means no entity has such a field, so a field read of that
  // name goes to the entity's native field without the child lookup.
  uint8_t entityFieldNamed[65536];
};

extern scr_instance_state_t *g_scrInstance[SCRIPT_INSTANCE_MAX];
inline scr_instance_state_t &Scr_Inst(scr_instance_t inst) { return *g_scrInstance[inst]; }

// The owner array of the endon registrations (0: none) and the link a frame's end tests.
inline void Scr_SetOwnerArray(scr_instance_state_t &s, uint32_t id) {
  s.ownerArrayId = id;
  s.ownerArrayFirst = id ? &s.variables[SCR_OBJECT_BASE + id].nextSibling : &kScrNoOwnerArrayChild;
}

// The recorded form of the push whose operands end at the code offset (tests read it), a latch's
// slot in the loop tables as SCR_PUSH_FORM_INCREMENT_LOOP_BOUND.
inline scr_push_form_t Scr_PushFormAt(scr_instance_t inst, uint32_t offset) {
  const scr_instance_state_t &s = *g_scrInstance[inst];
  if (offset >= s.pushFormOffset) return SCR_PUSH_FORM_UNKNOWN;
  const uint8_t form = s.programStorage[s.pushFormOffset + offset];
  return form > SCR_PUSH_FORM_INCREMENT_LOOP_BOUND ? SCR_PUSH_FORM_INCREMENT_LOOP_BOUND : (scr_push_form_t)form;
}
// The bound the loop tables hold for the latch whose reference's operands end at the code offset
// (tests read it); false when its record names no slot.
inline bool Scr_LoopBoundAt(scr_instance_t inst, uint32_t offset, int32_t *bound) {
  if (Scr_PushFormAt(inst, offset) != SCR_PUSH_FORM_INCREMENT_LOOP_BOUND) return false;
  const scr_instance_state_t &s = *g_scrInstance[inst];
  *bound = s.loopBound[s.programStorage[s.pushFormOffset + offset]];
  return true;
}
inline scr_variable_t *Scr_Vars(scr_instance_t inst) { return g_scrInstance[inst]->variables; }

inline uint32_t Scr_StatusType(uint32_t status) { return status & SCR_STATUS_TYPE_MASK; }
inline uint32_t Scr_StatusState(uint32_t status) { return (status & SCR_STATUS_STATE_MASK) >> SCR_STATUS_STATE_SHIFT; }
inline uint32_t Scr_StatusName(uint32_t status) { return status >> SCR_STATUS_NAME_SHIFT; }

// Marks the calling thread as running a script of the instance (frames in use), so that script
// errors unwind to the catcher instead of ending the program. The interpreter's activations do
// the same.
class scr_exec_scope_t {
 public:
  explicit scr_exec_scope_t(scr_instance_t inst);
  ~scr_exec_scope_t();
  scr_exec_scope_t(const scr_exec_scope_t &) = delete;
  scr_exec_scope_t &operator=(const scr_exec_scope_t &) = delete;

 private:
  scr_instance_t inst_;
};

// Inner operations shared between the files.
void Scr_InitVmState(scr_instance_t inst);
// A new frame object of the given variable type, upper status number and self (reference owned).
uint32_t Scr_AllocFrameObject(scr_instance_t inst, uint32_t type, uint32_t name, uint32_t self);
// The position of a frame that was ended from outside ("<removed thread>" in reports).
const uint8_t *Scr_RemovedFramePos();
// Scr_ErrorF's body, for the other formatting raisers.
void Scr_ErrorV(scr_instance_t inst, bool terminal, const char *fmt, va_list ap);
void Scr_RecordErrorMessage(scr_instance_t inst, const char *message);
void Scr_InitInstanceState(scr_instance_t inst);
// Lookups that raise no script error are noexcept: the interpreter's calls of them then need no
// path to its error recovery.
unsigned int Scr_GetVarIdFromIndex(scr_instance_t inst, unsigned int parentId, unsigned int index) noexcept;
void Scr_ReleaseValue(scr_instance_t inst, scr_value_t *value);
// Element changes addressed by variable index (0: the pending native field).
unsigned int Scr_GetArrayForWriteAt(scr_instance_t inst, unsigned int varIndex);
void Scr_ClearElementAt(scr_instance_t inst, scr_value_t *index, unsigned int varIndex);
// "%g" of a float in the "C" locale; returns the end of the text (not terminated).
char *Scr_FormatFloat(char *out, char *end, float value);

// ---------------------------------------------------------------- inline hot paths
// The common cases of the store's reference counting, inline for the interpreter and the store;
// every rare case (overflow, the last reference) goes through the full routine.
#define SCR_INLINE inline __attribute__((always_inline))

// The slot at an index of the variable table, for the store's walks from slot to slot, where each
// index is loaded from the slot before and the address's latency is on their path. A slot is 28
// bytes, 7 x 4: 7 x index as 8 x index - index is two one-cycle steps, and the 4 goes into the
// load's addressing. GCC takes a three-cycle multiply and an add wherever it judges a block cold,
// which in the interpreter's one large function is most of them; taken everywhere, this form costs
// more than it saves (the compiler can no longer fold an index's constant parts), so only the walks
// use it.
template <typename V>  // scr_variable_t, const or not
SCR_INLINE V &Scr_Slot(V *vars, size_t index) {
#if defined(__x86_64__)
  static_assert(sizeof(V) == 28, "a slot is 7 x 4 bytes");
  size_t seven;
  asm("mov %1, %0\n\tshl $3, %0\n\tsub %1, %0" : "=&r"(seven) : "r"(index));
  using byte_t = std::conditional_t<std::is_const_v<V>, const char, char>;
  return *reinterpret_cast<V *>(reinterpret_cast<byte_t *>(vars) + seven * 4);
#else
  return vars[index];
#endif
}

// The contents slot `c` of the id whose own slot is `idSlot`, at index `own`. An id keeps its
// contents in its own slot as a rule, and taken as that by a branch, which the predictor gets right,
// the contents' fields are read without waiting for the load that gave c. A select would wait for
// it, so the other case stays a branch (the empty asm cannot be if-converted).
template <typename V>  // scr_variable_t, const or not
SCR_INLINE V &Scr_ContentsOf(V *vars, V &idSlot, size_t own, unsigned int c) {
  V *slot = &idSlot;
  if (__builtin_expect(c != own, 0)) {
    asm volatile("");
    slot = &Scr_Slot(vars, c);
  }
  return *slot;
}
// The contents of the child id `id`, whose index goes into *c: Scr_ContentsOf from the id's slot.
template <typename V>  // scr_variable_t, const or not
SCR_INLINE V &Scr_ChildContents(V *vars, unsigned int id, unsigned int *c) {
  V &idSlot = Scr_Slot(vars + SCR_CHILD_BASE, id);
  *c = idSlot.storage;
  return Scr_ContentsOf(vars, idSlot, SCR_CHILD_BASE + id, *c);
}

// The interpreter's and the store's fast paths (the opcodes' own handlers with their int and
// element cases, fused handlers of frequent sequences, one-pass frame ends, inline first locals,
// one-pass array frees). Each leaves the store exactly as its general path would; off, every
// opcode runs its family's handler over the general store routines. Tests and the benchmark turn
// them off to compare the two.
extern bool g_scrFastPaths;

// How far apart a fresh store hands out object ids (see Scr_InitVariables); coprime with the
// number of object ids. Tests set 1 to run a program over ids handed out in order as well.
extern unsigned int g_scrObjectIdStride;
// The multiplier of an object key's parent in its home bucket (see Scr_ChildBucket). Tests set 1,
// the plain sum of id and key, to meet the guests that thread lists keyed alike make.
extern unsigned int g_scrObjectKeySpread;

// A string's count is shared with the database thread, so both steps stay compare-exchanges on
// the string's word (the builtins, which are always inline, as the word's atomic_ref calls in the
// interpreter's large function are not). Inline: an add below the count's limit, a drop that leaves a reference; the
// overflow, the last reference, a lost race and a count already at zero take the full routine.
SCR_INLINE void Scr_AddRefToStringInline(scr_instance_t inst, scr_string_t id) {
  uint32_t *const word = Scr_StringWordBits(inst, id);
  uint32_t w = __atomic_load_n(word, __ATOMIC_RELAXED);
  if (__builtin_expect((w & 0xffff) != 0xffff, 1) &&
      __builtin_expect(__atomic_compare_exchange_n(word, &w, w + 1, true, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED), 1))
    return;
  Scr_AddRefToString(id, inst);
}

SCR_INLINE void Scr_RemoveRefToStringInline(scr_instance_t inst, scr_string_t id) {
  uint32_t *const word = Scr_StringWordBits(inst, id);
  uint32_t w = __atomic_load_n(word, __ATOMIC_RELAXED);
  if (__builtin_expect((w & 0xffff) > 1, 1) &&
      __builtin_expect(__atomic_compare_exchange_n(word, &w, w - 1, true, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED), 1))
    return;
  Scr_RemoveRefToString(id, inst);
}

// The first and the last sizeof(W) bytes of n (sizeof(W) <= n <= 2 * sizeof(W)) copied as two
// overlapping words, which covers the n bytes without a load or store outside them.
template <typename W>
SCR_INLINE void Scr_CopyTwoWords(char *dst, const char *src, unsigned int n) {
  W a, b;
  memcpy(&a, src, sizeof(W));
  memcpy(&b, src + n - sizeof(W), sizeof(W));
  memcpy(dst, &a, sizeof(W));
  memcpy(dst + n - sizeof(W), &b, sizeof(W));
}

// memcpy of n bytes for the short texts strings are joined and interned from: up to 16 bytes by
// two overlapping words each way, without the library call; longer copies take memcpy.
SCR_INLINE void Scr_CopyText(char *dst, const char *src, unsigned int n) {
  if (__builtin_expect(n > 16, 0)) memcpy(dst, src, n);
  else if (n >= 8) Scr_CopyTwoWords<uint64_t>(dst, src, n);
  else if (n >= 4) Scr_CopyTwoWords<uint32_t>(dst, src, n);
  else if (n >= 2) Scr_CopyTwoWords<uint16_t>(dst, src, n);
  else if (n) dst[0] = src[0];
}

// Scr_StringLength for a text below 256 bytes, whose length byte is its whole length and whose
// terminator stands there (the full routine's first probe); any other text is measured by the
// full routine, whose loop stays out of the interpreter.
SCR_INLINE unsigned int Scr_StringLengthInline(scr_instance_t inst, scr_string_t id) {
  const char *const text = Scr_StringText(inst, id);
  const char *const end = reinterpret_cast<const char *>(g_scrMemTree[inst].nodes + MT_NODE_COUNT);
  const uint32_t word = __atomic_load_n(Scr_StringWordBits(inst, id), __ATOMIC_RELAXED);
  const unsigned int pos = ((word >> 24) - 1) & 0xff;
  if (__builtin_expect(text + pos < end && !text[pos], 1)) return pos;
  return Scr_StringLength(id, inst);
}

// Each takes the instance's store (Scr_Vars(inst)) from the caller, which holds it in a register.
// An object's reference count is the low half-word of its value, read in place (one compare of
// memory instead of a load, a mask and a compare).
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the count's half-word is the value's first");
SCR_INLINE uint16_t Scr_ObjectCountInPlace(const scr_variable_t &v) {
  uint16_t count;
  memcpy(&count, &v.value, sizeof(count));
  return count;
}
SCR_INLINE void Scr_AddRefToObjectInline(scr_instance_t inst, scr_variable_t *vars, unsigned int id) {
  scr_variable_t &v = vars[SCR_OBJECT_BASE + id];
  if (__builtin_expect(Scr_ObjectCountInPlace(v) == 0xffff, 0)) {
    Scr_AddRefToObject(inst, id);
    return;
  }
  v.value++;
}

SCR_INLINE void Scr_RemoveRefToObjectInline(scr_instance_t inst, scr_variable_t *vars, unsigned int id) {
  scr_variable_t &v = vars[SCR_OBJECT_BASE + id];
  // Two or more references: one goes, and nothing else happens unless an entity without fields of
  // its own is left with only its class's array (the count is the references beyond the first).
  const uint16_t count = Scr_ObjectCountInPlace(v);
  if (__builtin_expect(count > 1 || (count == 1 && (Scr_StatusType(v.status) != SCR_TYPE_ENTITY || v.nextSibling)),
                       1)) {
    v.value--;
    return;
  }
  Scr_RemoveRefToObject(inst, id);
}

SCR_INLINE bool Scr_IsCountedType(unsigned int type) {
  return type - SCR_TYPE_OBJECT <= SCR_TYPE_VECTOR - SCR_TYPE_OBJECT;
}

// Uncounted values (numbers, undefined, code positions) pass with a single test.
SCR_INLINE void Scr_AddRefToValueInline(scr_instance_t inst, scr_variable_t *vars, unsigned int type, scr_payload_t u) {
  if (!Scr_IsCountedType(type)) return;
  if (type == SCR_TYPE_OBJECT) {
    Scr_AddRefToObjectInline(inst, vars, u.pointerValue);
  } else if (type == SCR_TYPE_STRING || type == SCR_TYPE_ISTRING) {
    Scr_AddRefToStringInline(inst, (scr_string_t)u.stringValue);
  } else {
    Scr_AddRefToValue(inst, type, u);
  }
}

SCR_INLINE void Scr_RemoveRefToValueInline(scr_instance_t inst, scr_variable_t *vars, unsigned int type,
                                           scr_payload_t u) {
  if (!Scr_IsCountedType(type)) return;
  if (type == SCR_TYPE_OBJECT) {
    Scr_RemoveRefToObjectInline(inst, vars, u.pointerValue);
  } else if (type == SCR_TYPE_STRING || type == SCR_TYPE_ISTRING) {
    Scr_RemoveRefToStringInline(inst, (scr_string_t)u.stringValue);
  } else {
    Scr_RemoveRefToValue(inst, type, u);
  }
}

SCR_INLINE unsigned int Scr_GetObjectTypeInline(scr_instance_t inst, unsigned int id) {
  return Scr_StatusType(Scr_Vars(inst)[SCR_OBJECT_BASE + id].status);
}

// Free lists of ids: the next link is the value field of the free id's contents slot, the
// previous link the nextSibling field of the id's own slot; id 0 is the head. A free id keeps its
// contents in its own slot as a rule, and the steps take them as that (Scr_ContentsOf): the links'
// loads and stores then do not wait for the load of a contents index.
SCR_INLINE unsigned int Scr_FreeListNext(const scr_variable_t *vars, unsigned int base, unsigned int id) {
  const scr_variable_t &is = vars[base + id];
  return Scr_ContentsOf(vars, is, base + id, is.storage).value;
}
// The links of the free ids either side of one that leaves the list (`prev` before it, `next` after
// it) joined past it: on the way of every new child.
SCR_INLINE void Scr_FreeListUnlink(scr_variable_t *vars, unsigned int base, unsigned int prev, unsigned int next) {
  scr_variable_t &ps = Scr_Slot(vars + base, prev);
  Scr_ContentsOf(vars, ps, base + prev, ps.storage).value = next;
  Scr_Slot(vars + base, next).nextSibling = prev;
}
SCR_INLINE void Scr_FreeListRemove(scr_variable_t *vars, unsigned int base, unsigned int id) {
  unsigned int prev = vars[base + id].nextSibling;
  unsigned int next = Scr_FreeListNext(vars, base, id);
  Scr_FreeListUnlink(vars, base, prev, next);
}
// The object free list's steps: an object never moves from its own slot (only children change
// ids), so each id's contents, the head's too, are its own slot and the links are read without it.
SCR_INLINE unsigned int Scr_ObjectFreeListFirst(const scr_variable_t *vars) { return vars[SCR_OBJECT_BASE].value; }
SCR_INLINE unsigned int Scr_ObjectFreeListPopFirst(scr_variable_t *vars) {
  const unsigned int id = vars[SCR_OBJECT_BASE].value;
  const unsigned int next = vars[SCR_OBJECT_BASE + id].value;
  vars[SCR_OBJECT_BASE].value = next;
  vars[SCR_OBJECT_BASE + next].nextSibling = 0;
  return id;
}
SCR_INLINE void Scr_ObjectFreeListPush(scr_variable_t *vars, unsigned int id) {
  const unsigned int next = vars[SCR_OBJECT_BASE].value;
  vars[SCR_OBJECT_BASE + id].value = next;
  vars[SCR_OBJECT_BASE + id].nextSibling = 0;
  vars[SCR_OBJECT_BASE + next].nextSibling = id;
  vars[SCR_OBJECT_BASE].value = id;
}
SCR_INLINE void Scr_FreeListPush(scr_variable_t *vars, unsigned int base, unsigned int id) {
  scr_variable_t &hs = vars[base];
  scr_variable_t &head = Scr_ContentsOf(vars, hs, base, hs.storage);
  const unsigned int next = head.value;
  scr_variable_t &is = vars[base + id];
  Scr_ContentsOf(vars, is, base + id, is.storage).value = next;
  is.nextSibling = 0;
  vars[base + next].nextSibling = id;
  head.value = id;
}

// The first id of a non-empty free list taken off it: Scr_FreeListRemove of that id, whose previous
// link is the head's.
SCR_INLINE unsigned int Scr_FreeListPopFirst(scr_variable_t *vars, unsigned int base) {
  const unsigned int headContents = vars[base].storage;
  const unsigned int id = vars[headContents].value;
  const unsigned int next = Scr_FreeListNext(vars, base, id);
  vars[headContents].value = next;
  vars[base + next].nextSibling = 0;
  return id;
}
// The child free list is used from both ends. A home child takes its bucket's id wherever that
// lies. A guest named below the notify list's (a local, a field, a thread list's key) takes the
// last id, and its id goes back to the end when it is freed; every other freed id goes to the
// front, where other guests (int elements, which spread over all buckets) take theirs. Those
// guests so keep to a few ids that no frame's locals want as home buckets (the top ids at first,
// where only int elements hash to): a new local seldom finds its bucket held by a guest of a
// deeper frame that must move out. A guest moved out of a new child's bucket takes the last id as
// a rule too (Scr_ChildFreeListPopForMovedGuest). The list is a ring: the head's previous link
// names the last id.
// The last id of a non-empty child free list taken off it, with no previous link left.
SCR_INLINE unsigned int Scr_ChildFreeListPopLast(scr_variable_t *vars) {
  const unsigned int id = vars[SCR_CHILD_BASE].nextSibling;
  const unsigned int prev = vars[SCR_CHILD_BASE + id].nextSibling;
  vars[vars[SCR_CHILD_BASE + prev].storage].value = 0;
  vars[SCR_CHILD_BASE].nextSibling = prev;
  vars[SCR_CHILD_BASE + id].nextSibling = 0;
  return id;
}
// A guest's freed id, whose contents slot is `cont`, put last on the child free list.
SCR_INLINE void Scr_ChildFreeListPushLast(scr_variable_t *vars, unsigned int id, unsigned int cont) {
  const unsigned int last = vars[SCR_CHILD_BASE].nextSibling;
  vars[cont].value = 0;
  vars[SCR_CHILD_BASE + id].nextSibling = last;
  vars[vars[SCR_CHILD_BASE + last].storage].value = id;
  vars[SCR_CHILD_BASE].nextSibling = id;
}

// A new object (reference count 0, state external, no children) or 0 when none is free; the
// caller completes its status.
SCR_INLINE unsigned int Scr_AllocObjectInline(scr_instance_t inst) {
  scr_variable_t *vars = Scr_Vars(inst);
  unsigned int id = Scr_FreeListNext(vars, SCR_OBJECT_BASE, 0);
  if (__builtin_expect(!id, 0)) return 0;
  Scr_FreeListRemove(vars, SCR_OBJECT_BASE, id);
  unsigned int slot = SCR_OBJECT_BASE + id;
  vars[slot] = scr_variable_t{slot, 0, 0, 0, SCR_SLOT_EXTERNAL << SCR_STATUS_STATE_SHIFT, id, 0};
  return id;
}

// The home bucket of a child named `name` of the object `parent` (an object's id, at most
// SCR_OBJECT_END). A string's name (a field or a local) takes parent + name + 1: the sum is below
// the modulus, 262,141. A key that is an object (a thread list's key as a rule) takes
// (name + parent * 98,823) mod 262,141 + 1: by the plain sum the thread lists, whose ids and keys
// are all object ids handed out the same stride apart, would share their keys' buckets, and most
// waits and wakes would make a guest; under this multiplier two lists fewer than 252 strides apart
// never do, for keys of one stride. An element under an int key (or a notify list or saved stack)
// takes (name + parent * 64) mod 262,141 + 1: by the plain sum the rows
// of a nested array (neighbouring ids, the same keys) would share a few long chains; 64 apart, rows
// of up to 64 keys keep buckets of their own, and each array's keys still run through neighbouring
// buckets (a wider spread breaks that run into pieces that meet, or sends it through the low ids the
// free list hands out first, whose guests then move out of its way). Both sums fit 32 bits,
// and their remainder comes without a division: with M = 2^64 / d rounded up, x mod d is the high
// half of (M x mod 2^64) d for every 32-bit x and d. Where a child's bucket lies is seen by no
// script: the keys' order is the sibling list's.
constexpr uint32_t SCR_CHILD_SPREAD = 64;
constexpr uint32_t SCR_OBJECT_KEY_SPREAD = 98823;
static_assert(SCR_OBJECT_END + SCR_OBJECT_KEY_BASE < SCR_CHILD_HASH, "a string name's bucket needs no reduction");
static_assert((uint64_t)SCR_OBJECT_END * SCR_OBJECT_KEY_SPREAD + SCR_NAME_NOTIFY_LIST <= UINT32_MAX,
              "an object key's sum fits 32 bits");
SCR_INLINE unsigned int Scr_ChildBucketOfSum(unsigned int x) {
  constexpr uint64_t kM = UINT64_MAX / SCR_CHILD_HASH + 1;
  const uint64_t low = kM * x;
  return (unsigned int)(((unsigned __int128)low * SCR_CHILD_HASH) >> 64) + 1;
}
// Scr_ChildBucket for a name at or above the notify list's, with no test.
SCR_INLINE unsigned int Scr_IntElementBucket(unsigned int parent, unsigned int name) {
  return Scr_ChildBucketOfSum(name + parent * SCR_CHILD_SPREAD);
}
// Scr_ChildBucket for a key that is an object, with no test.
SCR_INLINE unsigned int Scr_ObjectKeyBucket(unsigned int parent, unsigned int name) {
  return Scr_ChildBucketOfSum(name + parent * g_scrObjectKeySpread);
}
// Marked unlikely: else both forms are computed and one chosen, in the frame end's walk too.
SCR_INLINE unsigned int Scr_ChildBucket(unsigned int parent, unsigned int name) {
  if (__builtin_expect(name >= SCR_OBJECT_KEY_BASE, 0))
    return Scr_ChildBucketOfSum(name +
                                parent * (name >= SCR_NAME_NOTIFY_LIST ? SCR_CHILD_SPREAD : g_scrObjectKeySpread));
  return parent + name + 1;
}

// A guest's id taken off the child free list for a child named `name` (see above).
SCR_INLINE unsigned int Scr_ChildFreeListPopForGuest(scr_variable_t *vars, unsigned int name) {
  if (name < SCR_NAME_NOTIFY_LIST) return Scr_ChildFreeListPopLast(vars);
  return Scr_FreeListPopFirst(vars, SCR_CHILD_BASE);
}
// The free id for a guest moved out of `bucket`, a new child's home: the last, or the first when the
// last is the bucket's neighbour. An array filled in key order takes neighbouring buckets one after
// another, and either end of the list can be the next of them: the front holds the ids an array
// just freed, in key order, and the end those never used, from the top down. A guest moved there
// stood in the way of the next key, and moved again at every key after.
SCR_INLINE unsigned int Scr_ChildFreeListPopForMovedGuest(scr_variable_t *vars, unsigned int bucket) {
  const unsigned int last = vars[SCR_CHILD_BASE].nextSibling;
  if (last + 1 != bucket && last != bucket + 1) return Scr_ChildFreeListPopLast(vars);
  return Scr_FreeListPopFirst(vars, SCR_CHILD_BASE);
}
// A freed child's id back on the free list: last when a guest named below the notify list's had it
// (the id is not its bucket for `name` under `parentId`), else at the front.
SCR_INLINE void Scr_ChildFreeListPush(scr_variable_t *vars, unsigned int id, unsigned int parentId, unsigned int name) {
  if (name >= SCR_NAME_NOTIFY_LIST || id == Scr_ChildBucket(parentId, name)) Scr_FreeListPush(vars, SCR_CHILD_BASE, id);
  else Scr_ChildFreeListPushLast(vars, id, vars[SCR_CHILD_BASE + id].storage);
}

// Scr_FindChildVariable inline: the id of the child named `name` in `bucket`, or 0.
SCR_INLINE unsigned int Scr_FindChildInline(const scr_variable_t *vars, unsigned int name, unsigned int bucket) {
  unsigned int c = vars[SCR_CHILD_BASE + bucket].storage;
  if (Scr_StatusState(vars[c].status) != SCR_SLOT_HOME) return 0;
  unsigned int id = bucket;
  do {
    c = vars[SCR_CHILD_BASE + id].storage;
    if (Scr_StatusName(vars[c].status) == name) return id;
    id = vars[c].hashNext;
  } while (id != bucket);
  return 0;
}

// Forgets every remembered lookup (a child went away or changed id).
SCR_INLINE void Scr_ForgetChildFinds(scr_instance_state_t &s) {
  if (__builtin_expect(++s.childEpoch == 0, 0)) {
    // Entries of an epoch about to come round again must not match it.
    for (scr_child_find_t &f : s.childFinds) f = scr_child_find_t{};
    for (scr_element_read_t &r : s.lastElementRead) r = scr_element_read_t{};
    s.childEpoch = 1;
  }
}

// The remembered lookup of the child named `name` in `bucket`.
SCR_INLINE scr_child_find_t &Scr_ChildFindEntry(scr_instance_state_t &s, unsigned int name, unsigned int bucket) {
  return s.childFinds[(bucket * 0x9e3779b1u + name * 0x85ebca77u) >> (32 - SCR_CHILD_FIND_BITS)];
}

// A new guest is remembered at once: a remembered absence of its name in its bucket ends here. (A
// new home child needs nothing: its bucket had no home child, or lost one by a removal or a move,
// since any absence in it was remembered, and home children are found before what is remembered.)
SCR_INLINE void Scr_NoteNewChild(scr_instance_state_t &s, unsigned int name, unsigned int bucket, unsigned int id) {
  Scr_ChildFindEntry(s, name, bucket) = scr_child_find_t{bucket, name, s.childEpoch, id};
}

// Scr_FindChildInline through the remembered lookups: a home child is found at once; a member
// further down its chain, or its absence from a chain, is walked to once and then remembered until
// the store next removes a child or changes an id (making a child updates its own entry). Long
// chains come of many children of one parent whose buckets others' children hold (a frame's
// locals, fields, the larger of neighbouring arrays). kFastPathsOn: the caller runs only with the
// fast paths on, which need not be tested again.
SCR_INLINE uint32_t Scr_ElementNameBound(scr_instance_state_t &s, const scr_variable_t &p, unsigned int array);
// The lookup of an element of an array (the array's slot `array`, its id `arrayId`) also gives
// the bound of the array's names (`*bound`, see Scr_ElementNameBound): past the home child, a name
// above it is absent without the walk.
template <bool kFastPathsOn = false>
SCR_INLINE unsigned int Scr_FindChildCachedInline(scr_instance_state_t &s, unsigned int name, unsigned int bucket,
                                                  const scr_variable_t *array = nullptr, unsigned int arrayId = 0,
                                                  uint32_t *bound = nullptr) {
  const scr_variable_t *vars = s.variables;
  unsigned int c;
  const uint32_t status = Scr_ChildContents(vars, bucket, &c).status;
  if (array) *bound = Scr_ElementNameBound(s, *array, arrayId);
  if (Scr_StatusState(status) != SCR_SLOT_HOME) return 0;
  if (Scr_StatusName(status) == name) return bucket;
  if (!kFastPathsOn && __builtin_expect(!g_scrFastPaths, 0)) return Scr_FindChildInline(vars, name, bucket);
  if (array && name > *bound) return 0;
  scr_child_find_t &f = Scr_ChildFindEntry(s, name, bucket);
  if (f.epoch == s.childEpoch && f.bucket == bucket && f.name == name) return f.id;
  unsigned int id = vars[c].hashNext;
  while (id != bucket) {
    const unsigned int m = vars[SCR_CHILD_BASE + id].storage;
    if (Scr_StatusName(vars[m].status) == name) break;
    id = vars[m].hashNext;
  }
  if (id == bucket) id = 0;
  f = scr_child_find_t{bucket, name, s.childEpoch, id};
  return id;
}

// Scr_FindChildCachedInline that gives the child's contents slot too (read only for a found child):
// a home child's is the slot its lookup has just read, which an element's read need not look up
// again. kOneCompare: the home child's state and name are tested by one masked compare (a name has
// 24 bits), taken where that left the callers' code smaller.
template <bool kFastPathsOn = false, bool kOneCompare = false>
SCR_INLINE unsigned int Scr_FindChildAndSlotCachedInline(scr_instance_state_t &s, unsigned int name,
                                                         unsigned int bucket, unsigned int *contents) {
  const scr_variable_t *vars = s.variables;
  unsigned int c;
  const uint32_t status = Scr_ChildContents(vars, bucket, &c).status;
  constexpr uint32_t kStateAndName =
      ~(SCR_STATUS_TYPE_MASK | ((1u << SCR_STATUS_NAME_SHIFT) - 1)) | SCR_STATUS_STATE_MASK;
  if (kOneCompare
          ? (status & kStateAndName) == (name << SCR_STATUS_NAME_SHIFT | SCR_SLOT_HOME << SCR_STATUS_STATE_SHIFT)
          : Scr_StatusState(status) == SCR_SLOT_HOME && Scr_StatusName(status) == name) {
    *contents = c;
    return bucket;
  }
  const unsigned int id = Scr_FindChildCachedInline<kFastPathsOn>(s, name, bucket);
  *contents = vars[SCR_CHILD_BASE + id].storage;
  return id;
}

// Scr_FindChildCachedInline that gives the child's contents slot too (0 when absent): a home
// child's is the slot its lookup has just read, which the field handlers need not look up again.
template <bool kFastPathsOn = false>
SCR_INLINE unsigned int Scr_FindChildSlotCachedInline(scr_instance_state_t &s, unsigned int name, unsigned int bucket,
                                                      unsigned int *contents) {
  const scr_variable_t *vars = s.variables;
  unsigned int c;
  const uint32_t status = Scr_ChildContents(vars, bucket, &c).status;
  *contents = 0;
  if (Scr_StatusState(status) != SCR_SLOT_HOME) return 0;
  if (Scr_StatusName(status) == name) {
    *contents = c;
    return bucket;
  }
  // The first guest after the home child, where the walk finds it at its first step: found
  // without the remembered lookups (a frame's end forgets them all, so a method's fields would
  // be walked to again at every call).
  const unsigned int next = vars[c].hashNext;
  if (next != bucket) {
    const unsigned int m = vars[SCR_CHILD_BASE + next].storage;
    if (Scr_StatusName(vars[m].status) == name) {
      *contents = m;
      return next;
    }
  }
  const unsigned int id = Scr_FindChildCachedInline<kFastPathsOn>(s, name, bucket);
  if (id) *contents = vars[SCR_CHILD_BASE + id].storage;
  return id;
}

// An element read's find kept for the reference after it, and the id it gives an element of
// `array` named `name` (0 when it names another).
SCR_INLINE void Scr_NoteElementRead(scr_instance_state_t &s, unsigned int kind, unsigned int array, unsigned int name,
                                    unsigned int id) {
  // Stored one by one: merged into one vector store they took twice the instructions.
  volatile scr_element_read_t &r = s.lastElementRead[kind];
  r.array = array;
  r.name = name;
  r.epoch = s.childEpoch;
  r.id = id;
}
SCR_INLINE unsigned int Scr_ElementReadFind(const scr_instance_state_t &s, unsigned int kind, unsigned int array,
                                            unsigned int name) {
  const scr_element_read_t &r = s.lastElementRead[kind];
  return r.array == array && r.name == name && r.epoch == s.childEpoch ? r.id : 0;
}

// A bound of the names of an array's elements: every element the array had at a count of
// elements in an epoch is named at most the bound. It holds while both do: a new element changes
// the count, and every removal starts a new epoch. Kept in the remembered lookups' table under a
// key no lookup has (its bucket field is the count with the top bit set, above every bucket), so
// that it goes when they go; a lookup may take its entry, which only forgets the bound.
constexpr uint32_t SCR_ELEMENT_BOUND_KEY = 0x80000000u;
SCR_INLINE scr_child_find_t &Scr_ElementBoundEntry(scr_instance_state_t &s, unsigned int array) {
  return Scr_ChildFindEntry(s, array, 0);
}
// The bound of the names of the elements of the array `array` (its slot `p`): 0 for an empty
// array, the remembered bound while it holds, else UINT32_MAX (none known).
SCR_INLINE uint32_t Scr_ElementNameBound(scr_instance_state_t &s, const scr_variable_t &p, unsigned int array) {
  if (!p.objectInfo) return 0;
  const scr_child_find_t &b = Scr_ElementBoundEntry(s, array);
  return b.bucket == (p.objectInfo | SCR_ELEMENT_BOUND_KEY) && b.name == array && b.epoch == s.childEpoch ? b.id
                                                                                                          : UINT32_MAX;
}
// A new element named `name` of the array `array` (its slot `p`), whose names were bounded by
// `bound` before.
SCR_INLINE void Scr_NoteElementNameBound(scr_instance_state_t &s, const scr_variable_t &p, unsigned int array,
                                         uint32_t bound, unsigned int name) {
  Scr_ElementBoundEntry(s, array) =
      scr_child_find_t{p.objectInfo | SCR_ELEMENT_BOUND_KEY, array, s.childEpoch, bound > name ? bound : name};
}

// The child at id `from` takes the free id `to` (already off the free list); its contents stay.
// kMayBeExternal false: the caller knows the child's contents are not an external slot.
template <bool kMayBeExternal = true>
SCR_INLINE void Scr_MoveChildIdInline(scr_variable_t *vars, unsigned int from, unsigned int to) {
  const unsigned int fs = SCR_CHILD_BASE + from, ts = SCR_CHILD_BASE + to;
  const unsigned int cont = vars[fs].storage;
  const unsigned int toCont = vars[ts].storage;
  const unsigned int next = vars[fs].nextSibling;
  const unsigned int prev = vars[cont].prevSibling;
  vars[ts].storage = cont;
  vars[ts].nextSibling = next;
  vars[fs].storage = toCont;
  vars[fs].nextSibling = 0;
  vars[toCont].hashNext = from;
  if (prev) vars[SCR_CHILD_BASE + prev].nextSibling = to;
  if (next) vars[vars[SCR_CHILD_BASE + next].storage].prevSibling = to;
  if (kMayBeExternal && Scr_StatusState(vars[cont].status) == SCR_SLOT_EXTERNAL) vars[cont].hashNext = to;
}

// The id of the parent's last child, whose contents are at `last`: the id of its own slot when that
// id keeps its contents there (a free id's contents are a free slot, so no other id can name it),
// else its home bucket when it lives there, else the id just after the home child (where a new
// guest joins the chain, so a frame's newest local is found there as a rule), else the general
// lookup.
SCR_INLINE unsigned int Scr_LastChildIdInline(scr_instance_t inst, const scr_variable_t *vars, unsigned int parentId,
                                              unsigned int last) {
  if (vars[last].storage == last) return last - SCR_CHILD_BASE;
  if (Scr_StatusState(vars[last].status) == SCR_SLOT_EXTERNAL) return vars[last].hashNext;
  const unsigned int home = Scr_ChildBucket(parentId, Scr_StatusName(vars[last].status));
  const unsigned int homeSlot = vars[SCR_CHILD_BASE + home].storage;
  if (homeSlot == last) return home;
  const unsigned int second = vars[homeSlot].hashNext;
  if (__builtin_expect(vars[SCR_CHILD_BASE + second].storage == last, 1)) return second;
  return Scr_GetVarIdFromIndex(inst, parentId, last);
}

// Scr_LastChildIdInline through the chain of the last child's slot `last`, which is a ring that
// passes through its id: the slot's own link names it when the child is alone in its chain (or
// the slot is external), and the link after that names it when the child is the guest just after
// its home child (the usual two locals of neighbouring frames in one bucket). Each step is taken
// only when the id it finds keeps its contents at `last` (no other id can name that slot); past
// them, the walk from its home bucket. idSlot, if given, receives the found id's slot, which each
// step holds already.
template <typename V>  // scr_variable_t, const or not
SCR_INLINE unsigned int Scr_LastChildIdByChainInline(scr_instance_t inst, V *vars, unsigned int parentId,
                                                     unsigned int last, V **idSlot = nullptr) {
  const unsigned int next = vars[last].hashNext;
  V *found = &vars[SCR_CHILD_BASE + next];
  const unsigned int nextSlot = found->storage;
  unsigned int id = next;
  if (nextSlot != last) {
    id = vars[nextSlot].hashNext;
    found = &vars[SCR_CHILD_BASE + id];
    if (found->storage != last) {
      id = Scr_GetVarIdFromIndex(inst, parentId, last);
      found = &vars[SCR_CHILD_BASE + id];
    }
  }
  if (idSlot) *idSlot = found;
  return id;
}

// A new child (id, contents slot cont) linked after its parent's last child. A guess of that
// child's id (a guest made just before, which the lookup would find last) is taken only when the
// guessed id still keeps its contents at the last child's slot: no other id can name that slot.
// kByChain: the guess first, then the last child's chain (a frame's locals, whose chains are
// short), with no test of the last child's own slot.
template <bool kByChain = false>
SCR_INLINE void Scr_LinkNewChildLast(scr_instance_t inst, scr_variable_t *vars, scr_variable_t &p,
                                     unsigned int parentId, scr_variable_t &v, unsigned int id, unsigned int cont,
                                     const uint32_t *guess = nullptr) {
  const unsigned int last = p.prevSibling;
  // Written at once: nothing below reads the parent's slot, which need not be kept.
  p.prevSibling = cont;
  if (last) {
    if (!kByChain && vars[last].storage == last) {
      // Its id's slot is the one in hand. (Along the chain such a child is found as soon: as a rule
      // it is the guest guessed or alone in its chain.)
      vars[last].nextSibling = id;
      v.prevSibling = last - SCR_CHILD_BASE;
    } else if constexpr (kByChain) {
      // The found id's slot is kept from its test for the link's write.
      unsigned int lastId = 0;
      scr_variable_t *lastIdSlot = nullptr;
      if (guess) {
        lastId = *guess;
        lastIdSlot = &vars[SCR_CHILD_BASE + lastId];
      }
      if (!guess || lastIdSlot->storage != last)
        lastId = Scr_LastChildIdByChainInline(inst, vars, parentId, last, &lastIdSlot);
      lastIdSlot->nextSibling = id;
      v.prevSibling = lastId;
    } else {
      unsigned int lastId;
      if (const uint32_t g = guess ? *guess : 0; guess && vars[SCR_CHILD_BASE + g].storage == last) {
        lastId = g;
      } else {
        lastId = Scr_LastChildIdInline(inst, vars, parentId, last);
      }
      vars[SCR_CHILD_BASE + lastId].nextSibling = id;
      v.prevSibling = lastId;
    }
  } else {
    v.prevSibling = 0;
    p.nextSibling = cont;
  }
}

// A new child's free home bucket taken: off the free list, and the bucket's id takes its own slot
// back from the free id holding it, which takes ours. Its contents slot, linked to the bucket.
SCR_INLINE unsigned int Scr_TakeFreeHomeBucket(scr_variable_t *vars, unsigned int bucket, unsigned int bs,
                                               unsigned int bc) {
  Scr_FreeListRemove(vars, SCR_CHILD_BASE, bucket);
  unsigned int cont = bc;
  if (bc != bs && Scr_StatusState(vars[bs].status) == SCR_SLOT_FREE) {
    const unsigned int u = vars[bs].hashNext;
    vars[bc].value = vars[bs].value;
    vars[SCR_CHILD_BASE + u].storage = bc;
    vars[bc].hashNext = u;
    vars[bs].storage = bs;
    cont = bs;
    vars[cont].hashNext = bucket;
  }
  // Else the bucket's own free contents, which name it in hashNext already (every free and move
  // writes it so).
  return cont;
}

// A new child's home bucket whose id a guest of another chain holds: the guest moves to a free id
// (Scr_ChildFreeListPopForMovedGuest), and its chain's link follows it. The bucket's contents
// slot, linked to the bucket. Out of line: the move's walks would take registers from the usual
// new child's path.
[[gnu::noinline]] inline unsigned int Scr_TakeGuestHeldBucket(scr_instance_state_t &s, unsigned int bucket,
                                                              unsigned int bc) {
  scr_variable_t *vars = s.variables;
  const unsigned int e = Scr_ChildFreeListPopForMovedGuest(vars, bucket);
  unsigned int linkSlot = vars[SCR_CHILD_BASE + vars[bc].hashNext].storage;
  while (vars[linkSlot].hashNext != bucket) linkSlot = vars[SCR_CHILD_BASE + vars[linkSlot].hashNext].storage;
  vars[linkSlot].hashNext = e;
  // The guest's contents are bc, a guest's slot (never an external one). The free id's contents
  // slot, which the bucket takes, names the bucket in hashNext once the move is done.
  const unsigned int cont = vars[SCR_CHILD_BASE + e].storage;
  Scr_MoveChildIdInline<false>(vars, bucket, e);
  // The one remembered lookup that can name its old id is its own, under its chain's home:
  // for an element under an int key (arrays may share long chains, walked again after each
  // forgetting) that follows it, and every other stays right (no child comes or
  // goes, no other id changes, no bucket loses its home child). Other moves forget them all.
  const unsigned int movedName = Scr_StatusName(vars[bc].status);
  unsigned int home = 0;
  if (movedName >= SCR_NAME_NOTIFY_LIST) {
    for (unsigned int m = vars[bc].hashNext; m != e; m = vars[vars[SCR_CHILD_BASE + m].storage].hashNext) {
      if (Scr_StatusState(vars[vars[SCR_CHILD_BASE + m].storage].status) == SCR_SLOT_HOME) {
        home = m;
        break;
      }
    }
  }
  if (home) {
    scr_child_find_t &f = Scr_ChildFindEntry(s, movedName, home);
    if (f.epoch == s.childEpoch && f.bucket == home && f.name == movedName) f.id = e;
    for (scr_element_read_t &r : s.lastElementRead)
      if (r.id == bucket) r.id = e;
  } else {
    Scr_ForgetChildFinds(s);
  }
  return cont;
}

SCR_INLINE void Scr_NoteEntityFieldName(scr_instance_state_t &s, unsigned int name) {
  s.entityFieldNamed[name & 0xffff] = 1;
}

// A new child's slots filled in once its id and contents slot are taken: its status, value, the
// free count and the array's size (then it is linked last). kForgetForGuest: a new guest forgets
// the remembered lookups by one epoch step instead of writing its own entry (which ends a
// remembered absence of its name just as well): the thread lists, whose children are reached by
// their ids as a rule rather than looked up, and whose every removal forgets them all anyway.
template <bool kForgetForGuest = false>
SCR_INLINE void Scr_FillNewChildInline(scr_instance_state_t &s, scr_variable_t &p, bool array, unsigned int name,
                                       unsigned int bucket, unsigned int id, unsigned int cont, unsigned int state,
                                       unsigned int type, unsigned int value) {
  scr_variable_t *vars = s.variables;
  scr_variable_t &v = vars[cont];
  s.childFree--;
  v.status = (state << SCR_STATUS_STATE_SHIFT) | (name << SCR_STATUS_NAME_SHIFT) | (type & SCR_STATUS_TYPE_MASK);
  if (state == SCR_SLOT_GUEST) {
    if constexpr (kForgetForGuest) Scr_ForgetChildFinds(s);
    else Scr_NoteNewChild(s, name, bucket, id);
  }
  v.value = value;
  v.objectInfo = 0;
  vars[SCR_CHILD_BASE + id].nextSibling = 0;
  if (array) p.objectInfo++;  // the array's size; an int key holds no reference
  else if (Scr_StatusType(p.status) == SCR_TYPE_ENTITY) Scr_NoteEntityFieldName(s, name);
}

// A new child named `name` of `parentId` in `bucket`, linked last, when no counted key is involved
// and its home bucket is free (the usual new local, and the usual new element of an array filled in
// order; a bucket whose slot a free id holds gets it back first), or is held by a guest of another
// chain, which moves to a free id, or heads a chain whose home slot is in use (a new local
// whose bucket another frame's local holds): then it joins the chain after the home child as a
// guest in a free id. Its id, or 0, with nothing changed, for anything else, which takes the general
// insert. The store ends as the general insert leaves it: the same id, contents slot, links and
// counts. With kObjectKeys, an array's object key is taken too and counts its reference as the
// general insert does (the thread lists).
// This part takes the parent's slot `p` and whether it is an array from a caller that checked the
// fast paths (Scr_TryNewChildInline below checks them). A caller about to store into the new child
// gives the value's type and payload (its reference taken over), which the child gets at once, and
// may give a guess of the last child's id (see Scr_LinkNewChildLast).
template <bool kObjectKeys = false>
SCR_INLINE unsigned int Scr_TryNewChildOfInline(scr_instance_t inst, scr_instance_state_t &s, scr_variable_t &p,
                                                bool array, unsigned int parentId, unsigned int name,
                                                unsigned int bucket, unsigned int *contents,
                                                unsigned int type = SCR_TYPE_UNDEFINED, unsigned int value = 0,
                                                const uint32_t *lastGuess = nullptr) {
  scr_variable_t *vars = s.variables;
  const unsigned int bs = SCR_CHILD_BASE + bucket;
  bool objectKey = false;
  if constexpr (kObjectKeys) objectKey = name >= SCR_OBJECT_KEY_BASE && name < SCR_NAME_NOTIFY_LIST;
  if (s.childFree <= s.standaloneUsed || (array && name < SCR_NAME_NOTIFY_LIST && !objectKey)) return 0;
  unsigned int id, cont, state;
  const unsigned int bc = vars[bs].storage;
  const uint32_t bcStatus = Scr_ContentsOf(vars, vars[bs], bs, bc).status;
  if (Scr_StatusState(bcStatus) == SCR_SLOT_FREE) {
    cont = Scr_TakeFreeHomeBucket(vars, bucket, bs, bc);
    id = bucket;
    state = SCR_SLOT_HOME;
  } else if (Scr_StatusState(bcStatus) == SCR_SLOT_GUEST) {
    cont = Scr_TakeGuestHeldBucket(s, bucket, bc);
    id = bucket;
    state = SCR_SLOT_HOME;
  } else if (kObjectKeys && Scr_StatusState(bcStatus) == SCR_SLOT_HOME &&
             Scr_StatusState(vars[bs].status) == SCR_SLOT_FREE) {
    // The bucket's own slot is free, held by the free id u: the new child takes the bucket's id
    // with that slot, and the home child moves to u and follows it in the chain (the thread lists
    // meet this after their ids were exchanged).
    const unsigned int u = vars[bs].hashNext;
    Scr_FreeListRemove(vars, SCR_CHILD_BASE, u);
    Scr_MoveChildIdInline(vars, bucket, u);
    Scr_ForgetChildFinds(s);
    vars[bc].status = (vars[bc].status & ~SCR_STATUS_STATE_MASK) | (SCR_SLOT_GUEST << SCR_STATUS_STATE_SHIFT);
    cont = bs;
    vars[cont].hashNext = u;
    id = bucket;
    state = SCR_SLOT_HOME;
  } else {
    if (Scr_StatusState(vars[bc].status) != SCR_SLOT_HOME || Scr_StatusState(vars[bs].status) == SCR_SLOT_FREE)
      return 0;
    id = Scr_ChildFreeListPopForGuest(vars, name);
    cont = vars[SCR_CHILD_BASE + id].storage;
    vars[cont].hashNext = vars[bc].hashNext;
    vars[bc].hashNext = id;
    state = SCR_SLOT_GUEST;
  }
  Scr_FillNewChildInline<kObjectKeys>(s, p, array, name, bucket, id, cont, state, type, value);
  if constexpr (kObjectKeys) {
    if (array && objectKey) Scr_AddRefToObjectInline(inst, vars, name - SCR_OBJECT_KEY_BASE);
  }
  Scr_LinkNewChildLast(inst, vars, p, parentId, vars[cont], id, cont, lastGuess);
  if (contents) *contents = cont;
  return id;
}

// Scr_TryNewChildOfInline for an element under an int key in range whose home bucket's contents
// slot `bc` its caller found free (so the array has no such element), when the store has a free
// child above the standalone ones (Scr_TryNewChildOfInline's own test): the same store, without
// the other states' tests. Its contents slot.
static_assert(SCR_ARRAY_INDEX_MIN + 8388608 >= (int)SCR_NAME_NOTIFY_LIST, "an int key's name counts no reference");
SCR_INLINE unsigned int Scr_NewElementAtFreeHomeInline(scr_instance_t inst, scr_instance_state_t &s, scr_variable_t &p,
                                                       unsigned int parentId, unsigned int name, unsigned int bucket,
                                                       unsigned int bc, unsigned int type, unsigned int value) {
  scr_variable_t *vars = s.variables;
  const unsigned int cont = Scr_TakeFreeHomeBucket(vars, bucket, SCR_CHILD_BASE + bucket, bc);
  Scr_FillNewChildInline(s, p, true, name, bucket, bucket, cont, SCR_SLOT_HOME, type, value);
  Scr_LinkNewChildLast(inst, vars, p, parentId, vars[cont], bucket, cont);
  return cont;
}

// The same for a home bucket whose id keeps its own slot, as its caller tested (the usual): no slot
// moves, and the free list's links are read from the slot in hand.
SCR_INLINE unsigned int Scr_NewElementAtOwnFreeHomeInline(scr_instance_t inst, scr_instance_state_t &s,
                                                          scr_variable_t &p, unsigned int parentId, unsigned int name,
                                                          unsigned int bucket, unsigned int type, unsigned int value) {
  scr_variable_t *vars = s.variables;
  const unsigned int bs = SCR_CHILD_BASE + bucket;
  scr_variable_t &v = vars[bs];
  Scr_FreeListUnlink(vars, SCR_CHILD_BASE, v.nextSibling, v.value);
  Scr_FillNewChildInline(s, p, true, name, bucket, bucket, bs, SCR_SLOT_HOME, type, value);
  Scr_LinkNewChildLast(inst, vars, p, parentId, v, bucket, bs);
  return bs;
}

template <bool kObjectKeys = false>
SCR_INLINE unsigned int Scr_TryNewChildInline(scr_instance_t inst, unsigned int parentId, unsigned int name,
                                              unsigned int bucket, unsigned int *contents = nullptr) {
  if (!g_scrFastPaths) return 0;
  scr_instance_state_t &s = Scr_Inst(inst);
  scr_variable_t &p = s.variables[SCR_OBJECT_BASE + parentId];
  const bool array = Scr_StatusType(p.status) == SCR_TYPE_ARRAY;
  return Scr_TryNewChildOfInline<kObjectKeys>(inst, s, p, array, parentId, name, bucket, contents);
}

// Scr_NewVariable inline (the new child's contents index).
SCR_INLINE unsigned int Scr_NewVariableInline(scr_instance_t inst, unsigned int parentId, unsigned int name) {
  unsigned int cont;
  if (Scr_TryNewChildInline(inst, parentId, name, Scr_ChildBucket(parentId, name), &cont)) return cont;
  return Scr_NewVariable(inst, parentId, name);
}

// A child's slot, already out of its hash chain and sibling list under `id`, back on the free list.
// kForget false: the caller forgot the remembered lookups before it unlinked the child, and none
// can name the child since.
// `parentId`: the child's parent, whose bucket for the child's name tells where the id goes.
template <bool kForget = true>
SCR_INLINE void Scr_ReturnChildSlotInline(scr_instance_state_t &s, scr_variable_t &cv, unsigned int id,
                                          unsigned int parentId) {
  const unsigned int name = Scr_StatusName(cv.status);
  cv.status = 0;
  cv.hashNext = id;
  cv.prevSibling = 0;
  cv.objectInfo = 0;
  Scr_ChildFreeListPush(s.variables, id, parentId, name);
  s.childFree++;
  if constexpr (kForget) Scr_ForgetChildFinds(s);
}

// Scr_ReturnChildSlotInline<false> for a child named below the notify list's name whose caller knows
// whether `id` is the child's bucket (a home child's id is, a guest's never): no bucket computed.
SCR_INLINE void Scr_ReturnKnownChildSlotInline(scr_instance_state_t &s, scr_variable_t &cv, unsigned int id,
                                               bool atBucket) {
  cv.status = 0;
  cv.hashNext = id;
  cv.prevSibling = 0;
  cv.objectInfo = 0;
  if (atBucket) Scr_FreeListPush(s.variables, SCR_CHILD_BASE, id);
  else Scr_ChildFreeListPushLast(s.variables, id, s.variables[SCR_CHILD_BASE + id].storage);
  s.childFree++;
}

// The parent's last child, already out of its hash chain under `id`, leaves the sibling list and
// goes back to the free list; its value is the caller's to release.
SCR_INLINE void Scr_FreeLastChildSlotInline(scr_instance_state_t &s, scr_variable_t &p, scr_variable_t &cv,
                                            unsigned int id, unsigned int parentId) {
  scr_variable_t *vars = s.variables;
  const unsigned int prev = cv.prevSibling;
  if (prev) {
    vars[SCR_CHILD_BASE + prev].nextSibling = 0;
    p.prevSibling = vars[SCR_CHILD_BASE + prev].storage;
  } else {
    p.nextSibling = 0;
    p.prevSibling = 0;
  }
  Scr_ReturnChildSlotInline(s, cv, id, parentId);
}

// The endon registrations of a frame that ends (only when some endon is registered anywhere).
void Scr_EndFrameEndons(scr_instance_t inst, unsigned int id);

// Scr_EndFrameObject inline, its locals' part. The usual frame's locals, freed last first, hold no
// counted value and are alone in their home chains or guests in another's: each goes in one step (a
// guest's removal changes no id), with the free list's first id and the frame's last child kept
// here until the run ends (nothing in it reads them). From the first that is neither,
// the full removal takes the rest; as a frame's children release nothing before they are freed, the
// store ends exactly as after the full routine's passes.
SCR_INLINE void Scr_EndFrameChildrenInline(scr_instance_t inst, scr_instance_state_t &s, unsigned int id) {
  // The state and type bits of a child at home holding an uncounted type (5 up): a range of them.
  static_assert(SCR_TYPE_OBJECT == 1 && SCR_TYPE_VECTOR == 4, "the counted types");
  constexpr uint32_t kStateTypeMask = SCR_STATUS_STATE_MASK | SCR_STATUS_TYPE_MASK;
  constexpr uint32_t kHomeUncountedFirst = (SCR_SLOT_HOME << SCR_STATUS_STATE_SHIFT) | (SCR_TYPE_VECTOR + 1);
  constexpr uint32_t kHomeUncountedCount = SCR_STATUS_TYPE_MASK - SCR_TYPE_VECTOR;
  static_assert(
      (kStateTypeMask & (kStateTypeMask + 1)) == 0 && kStateTypeMask >= kHomeUncountedFirst + kHomeUncountedCount - 1,
      "the state and type bits are the status's lowest");
  scr_variable_t *vars = s.variables;
  scr_variable_t &p = vars[SCR_OBJECT_BASE + id];
  if (unsigned int c = p.prevSibling) {
    const unsigned int headContents = vars[SCR_CHILD_BASE].storage;  // the child free list's head
    // A frame's one local (its first child is its last), uncounted, home alone in its chain or a
    // guest in another's: the steps below for one child, without the run's bookkeeping.
    if (p.nextSibling == c) {
      scr_variable_t &cv = vars[c];
      const uint32_t status = cv.status;
      unsigned int child = cv.hashNext;
      // At home with an uncounted type: the range as in the walk below, or undefined.
      if (__builtin_expect(((status - kHomeUncountedFirst) & kStateTypeMask) < kHomeUncountedCount, 1) ||
          (status & kStateTypeMask) == (SCR_SLOT_HOME << SCR_STATUS_STATE_SHIFT | SCR_TYPE_UNDEFINED)) {
        if (vars[SCR_CHILD_BASE + child].storage == c) {
          const unsigned int first = vars[headContents].value;
          p.nextSibling = 0;
          cv.status = 0;  // its objectInfo is 0, as in every child's slot
          cv.value = first;
          // The id's next link, its previous one on the free list, is 0 already: it is the last child.
          vars[SCR_CHILD_BASE + first].nextSibling = child;
          vars[headContents].value = child;
          p.prevSibling = 0;
          s.childFree++;
          Scr_ForgetChildFinds(s);
          return;
        }
      } else if (((status - 1) & SCR_STATUS_TYPE_MASK) >= SCR_TYPE_VECTOR &&
                 (status & SCR_STATUS_STATE_MASK) == SCR_SLOT_GUEST << SCR_STATUS_STATE_SHIFT) {
        unsigned int pred = child;  // along its ring, as below
        while (vars[(child = vars[vars[SCR_CHILD_BASE + pred].storage].hashNext) + SCR_CHILD_BASE].storage != c)
          pred = child;
        vars[vars[SCR_CHILD_BASE + pred].storage].hashNext = cv.hashNext;
        cv.hashNext = child;
        p.nextSibling = 0;
        cv.status = 0;
        Scr_ChildFreeListPushLast(vars, child, c);
        p.prevSibling = 0;
        s.childFree++;
        Scr_ForgetChildFinds(s);
        return;
      }
    }
    unsigned int first = vars[headContents].value;
    // The id of the child freed next: it becomes the last child, whose next link is cleared as it is
    // freed (or here, should the full removal take it). lastSlot is its bucket.
    // Held at full width: the next bucket's address is computed from it without a widening copy.
    size_t lastId = 0;
    scr_variable_t *lastSlot = nullptr;
    bool rest = false;
    scr_variable_t *next = &Scr_Slot(vars, c);  // the contents slot c
    do {
      scr_variable_t &cv = *next;
      const uint32_t status = cv.status;
      unsigned int child = cv.hashNext;
      // A home child alone in its chain is its own successor, the one id whose contents are here.
      // The usual local, at home with an uncounted type other than undefined, is told by one
      // compare of the state and type bits and, after the first, by the id the child freed before
      // named (no other id keeps its contents here). Its bucket is that one's, at hand already.
      scr_variable_t *childSlot = lastSlot;
      if (__builtin_expect(((status - kHomeUncountedFirst) & kStateTypeMask) < kHomeUncountedCount, 1)) {
        if (__builtin_expect(child != (unsigned int)lastId, 0)) {
          childSlot = &vars[SCR_CHILD_BASE + child];
          if (childSlot->storage != c) goto notHomeAlone;
          // The free list's first id gets this one as its previous link; after the first child the
          // child freed before has written it already (below), the same id.
          vars[SCR_CHILD_BASE + first].nextSibling = child;
        }
      } else {
        // A counted type (1 to 4) tested on the status less one: a borrow from type 0 stays in the
        // type's bits, which read 31 then.
        if (((status - 1) & SCR_STATUS_TYPE_MASK) < SCR_TYPE_VECTOR) {
          rest = true;
          if (lastId) vars[SCR_CHILD_BASE + lastId].nextSibling = 0;
          break;
        }
        childSlot = &vars[SCR_CHILD_BASE + child];
        if ((status & SCR_STATUS_STATE_MASK) != SCR_SLOT_HOME << SCR_STATUS_STATE_SHIFT || childSlot->storage != c)
          goto notHomeAlone;
        vars[SCR_CHILD_BASE + first].nextSibling = child;  // as above
      }
      lastId = cv.prevSibling;
      cv.status = 0;  // its objectInfo is 0, as in every child's slot
      cv.prevSibling = 0;
      cv.value = first;  // pushed on the free list
      // Its previous link is the id freed next, should that be the child before it at home alone, as
      // it usually is; a guest or a stop after it writes it anew, and the last one freed keeps 0.
      childSlot->nextSibling = lastId;
      first = child;
      goto freedOne;
    notHomeAlone:
      // The state compared in place, without its shift.
      if ((status & SCR_STATUS_STATE_MASK) != SCR_SLOT_GUEST << SCR_STATUS_STATE_SHIFT) {
        rest = true;
        if (lastId) vars[SCR_CHILD_BASE + lastId].nextSibling = 0;
        break;
      }
      {
        // A guest: its predecessor in its chain is linked past it, and its id goes last on the free
        // list (into an empty one, it is the first id too). A chain is a ring, so the predecessor is
        // found from the guest's own successor, with no home bucket to compute: in a chain of two (the
        // usual frame's guest and its home child) the first step finds it.
        unsigned int pred = child;
        while (vars[(child = vars[vars[SCR_CHILD_BASE + pred].storage].hashNext) + SCR_CHILD_BASE].storage != c)
          pred = child;
        vars[vars[SCR_CHILD_BASE + pred].storage].hashNext = cv.hashNext;
        cv.hashNext = child;  // a home child alone holds its own id there already
        lastId = cv.prevSibling;
        cv.status = 0;
        cv.prevSibling = 0;
        if (!first) first = child;
        Scr_ChildFreeListPushLast(vars, child, c);
        // The first id's previous link, as a home child freed next expects it (0 at the end).
        vars[SCR_CHILD_BASE + first].nextSibling = lastId;
      }
    freedOne:
      s.childFree++;
      // The walk's one test of its end: no child before this one. The frame has no child left
      // then, and the run's bookkeeping is done here, where a child was freed and none stopped it.
      if (!lastId) {
        p.nextSibling = 0;
        vars[headContents].value = first;
        p.prevSibling = 0;
        Scr_ForgetChildFinds(s);
        return;
      }
      lastSlot = &Scr_Slot(vars + SCR_CHILD_BASE, lastId);
      c = lastSlot->storage;
      next = &Scr_ContentsOf(vars, *lastSlot, SCR_CHILD_BASE + lastId, c);
    } while (true);
    // A stop leaves the new last child without its next link above.
    const bool freed = lastSlot;  // set by every child freed that did not end the walk
    if (freed) vars[SCR_CHILD_BASE + first].nextSibling = 0;
    vars[headContents].value = first;
    p.prevSibling = c;
    if (freed) Scr_ForgetChildFinds(s);
    if (rest) Scr_RemoveAllChildren(inst, id);
  }
}

// What a frame holds beyond its locals: its self and its endon registrations.
SCR_INLINE void Scr_EndFrameHoldsInline(scr_instance_t inst, scr_instance_state_t &s, unsigned int id) {
  scr_variable_t *vars = s.variables;
  scr_variable_t &p = vars[SCR_OBJECT_BASE + id];
  const unsigned int self = p.objectInfo;
  p.objectInfo = 0;
  if (self) Scr_RemoveRefToObjectInline(inst, vars, self);
  if (*s.ownerArrayFirst) Scr_EndFrameEndons(inst, id);
}

// Scr_EndFrameObject inline: the locals, what the frame holds, then its ended status.
SCR_INLINE void Scr_EndFrameObjectInline(scr_instance_t inst, scr_instance_state_t &s, unsigned int id) {
  if (__builtin_expect(!g_scrFastPaths, 0)) {
    Scr_EndFrameObject(inst, id);
    return;
  }
  Scr_EndFrameChildrenInline(inst, s, id);
  Scr_EndFrameHoldsInline(inst, s, id);
  scr_variable_t &p = s.variables[SCR_OBJECT_BASE + id];
  p.status = (p.status & SCR_STATUS_STATE_MASK) | SCR_TYPE_REMOVED_THREAD;
}
SCR_INLINE void Scr_EndFrameObjectInline(scr_instance_t inst, unsigned int id) {
  Scr_EndFrameObjectInline(inst, Scr_Inst(inst), id);
}

// Returns an object's slot to the free list (state free, its own id pushed).
SCR_INLINE void Scr_FreeObjectSlotInline(scr_variable_t *vars, unsigned int id) {
  scr_variable_t &v = vars[SCR_OBJECT_BASE + id];
  v.status = 0;
  v.hashNext = id;
  v.objectInfo = 0;
  v.prevSibling = 0;
  Scr_ObjectFreeListPush(vars, id);
}

// ---------------------------------------------------------------- memory tree inline
// The size class of a block of numBytes (at most MT_MAX_ALLOC): the bit length of its node count
// less one.
constexpr int MT_SizeClassOfComputed(int numBytes) {
  const int m = (numBytes + 11) / 12;
  return m <= 1 ? 0 : 32 - __builtin_clz((unsigned int)(m - 1));
}
// The small sizes' classes by table (saved stacks and vectors: every wait, resume and vector).
inline constexpr auto kMtSmallSizeClasses = [] {
  std::array<uint8_t, 256> classes{};
  for (int n = 0; n < 256; n++) classes[n] = (uint8_t)MT_SizeClassOfComputed(n);
  return classes;
}();
inline int MT_SizeClassOf(int numBytes) {
  if ((unsigned int)numBytes < kMtSmallSizeClasses.size()) return kMtSmallSizeClasses[numBytes];
  return MT_SizeClassOfComputed(numBytes);
}
// A free block's priority in its class's tree (the highest is taken first). x is 1..65536: its
// trailing zeros are what the byte table gives (16 for 65536). Always inline: the string table's
// free orders two waiting blocks by it.
SCR_INLINE int MT_BlockPriorityInline(const scr_memory_tree_t &mt, unsigned int block) {
  const unsigned int x = 65536 - block;
  const int pop = mt.setBits[x & 0xff] + mt.setBits[(x >> 8) & 0xff];
  return (int)x + (1 << __builtin_ctz(x)) - pop;
}
// The best block of a size class that waits outside its tree, taken when the tree is empty or its
// best block ranks below it; else 0 (the tree's routine takes the block).
SCR_INLINE unsigned int MT_TakeWaitingBlockInline(scr_memory_tree_t &mt, int size) {
  const unsigned int r = (uint16_t)mt.classes[size].pending, root = mt.classes[size].freeRoot;
  if (!r || (root && MT_BlockPriorityInline(mt, r) <= MT_BlockPriorityInline(mt, root))) return 0;
  mt.classes[size].pending >>= 16;
  mt.allocClass[r] = (uint8_t)(size + 1);
  return r;
}
// MT_AllocIndex and MT_FreeIndex inline where the tree's routine makes one step and no walk (the
// blocks that come and go with every wait and every vector): the take of the best block of its
// class that waits outside the tree when the tree is empty or its best block ranks below it, the
// return of a block whose buddy is in use while none of its class waits (it waits now). The same
// block, the same tree. Anything else, every fault, and fast paths off take the routines.
SCR_INLINE unsigned int MT_AllocIndexInline(scr_instance_t inst, int numBytes) {
  if (g_scrFastPaths && numBytes <= MT_MAX_ALLOC) {
    const int size = MT_SizeClassOf(numBytes);
    scr_memory_tree_t &mt = g_scrMemTree[inst];
    CriticalSectionHeldGuard lock(CRITSECT_MEMORY_TREE);
    if (const unsigned int r = MT_TakeWaitingBlockInline(mt, size)) return r;
  }
  return MT_AllocIndex(inst, numBytes);
}
static_assert((MT_MAX_ALLOC + 11) / 12 <= 1 << 13, "a block's class is at most 13");
SCR_INLINE void MT_FreeIndexInline(scr_instance_t inst, unsigned int node, int numBytes) {
  if (g_scrFastPaths && numBytes <= MT_MAX_ALLOC) {
    const int size = MT_SizeClassOf(numBytes);
    const unsigned int buddy = node ^ (1u << size);
    scr_memory_tree_t &mt = g_scrMemTree[inst];
    CriticalSectionHeldGuard lock(CRITSECT_MEMORY_TREE);
    // Only a block's first node carries its class, and node 0 is never a block (its mark is no
    // class): a node whose class is this size is a block of it (not 0, aligned). size is at most 13.
    if (node < (unsigned int)MT_NODE_COUNT && mt.allocClass[node] == size + 1 && mt.allocClass[buddy] &&
        !mt.classes[size].pending) {
      mt.allocClass[node] = 0;
      mt.classes[size].pending = (uint16_t)node;
      mt.nodes[node].child0 = 0;
      mt.nodes[node].child1 = 0;
      return;
    }
  }
  MT_FreeIndex(numBytes, inst, node);
}
// The same two steps for a caller that holds the tree's lock (the string table), the return also
// while one block of its class waits (the two then wait in their order): a text replaced by a new
// one of its size frees two blocks of a class (the operand joined on the way and the text
// replaced) before it takes two.
SCR_INLINE unsigned int MT_AllocIndexHeldInline(scr_instance_t inst, int numBytes) {
  if (g_scrFastPaths && numBytes <= MT_MAX_ALLOC) {
    const int size = MT_SizeClassOf(numBytes);
    if (const unsigned int r = MT_TakeWaitingBlockInline(g_scrMemTree[inst], size)) return r;
  }
  return MT_AllocIndexHeld(inst, numBytes);
}
SCR_INLINE void MT_FreeIndexHeldInline(scr_instance_t inst, unsigned int node, int numBytes) {
  if (g_scrFastPaths && numBytes <= MT_MAX_ALLOC) {
    const int size = MT_SizeClassOf(numBytes);
    const unsigned int buddy = node ^ (1u << size);
    scr_memory_tree_t &mt = g_scrMemTree[inst];
    const uint32_t waiting = mt.classes[size].pending;
    if (node < (unsigned int)MT_NODE_COUNT && mt.allocClass[node] == size + 1 && mt.allocClass[buddy] &&
        waiting <= 0xffffu) {
      mt.allocClass[node] = 0;
      mt.classes[size].pending = waiting && MT_BlockPriorityInline(mt, node) < MT_BlockPriorityInline(mt, waiting)
                                     ? waiting | node << 16
                                     : node | waiting << 16;
      mt.nodes[node].child0 = 0;
      mt.nodes[node].child1 = 0;
      return;
    }
  }
  MT_FreeIndexHeld(inst, node, numBytes);
}

// ---------------------------------------------------------------- native entity fields inline
// The field map's answer for an element name, asked of the map and remembered (fast paths on).
int Scr_FieldMapLookup(scr_instance_t inst, int classnum, unsigned int elementName) noexcept;
// A native field's value as scripts get it: an array the game still holds is copied.
scr_value_t Scr_OwnNativeFieldArray(scr_instance_t inst, scr_value_t value);

// Field index that the class's field map holds for an element name, or -1. A remembered answer
// implies a field map: every change of the map forgets them all. The interpreter's fast handlers
// run only with fast paths on (kFastOn), and skip testing the switch again.
template <bool kFastOn = false>
SCR_INLINE int Scr_FieldMapIndexInline(scr_instance_state_t &s, scr_instance_t inst, int classnum,
                                       unsigned int elementName) {
  const scr_field_index_memo_t &memo = s.classes[classnum].fieldIndexMemo[elementName & (SCR_FIELD_MEMO_SIZE - 1)];
  if (__builtin_expect(memo.nameKey == elementName + 1, 1) && (kFastOn || g_scrFastPaths)) return memo.fieldIndex;
  return Scr_FieldMapLookup(inst, classnum, elementName);
}

// The field index of an entity object `o`'s native field `name` (-1 for none) and its class.
// kFastOn: the class read before the map's lookup is read again after it rather than kept across
// the call.
template <bool kFastOn = false>
SCR_INLINE int Scr_EntityFieldIndexInline(scr_instance_state_t &s, scr_instance_t inst, const scr_variable_t &o,
                                          unsigned int name, size_t *classnum) {
  const unsigned int elementName = Scr_IntegerKeyName((int)name);
  *classnum = Scr_StatusName(o.status);
  const scr_field_index_memo_t &memo = s.classes[*classnum].fieldIndexMemo[elementName & (SCR_FIELD_MEMO_SIZE - 1)];
  if (__builtin_expect(memo.nameKey == elementName + 1, 1) && (kFastOn || g_scrFastPaths)) return memo.fieldIndex;
  const int fieldIndex = Scr_FieldMapLookup(inst, (int)*classnum, elementName);
  if (kFastOn) *classnum = Scr_StatusName(o.status);
  return fieldIndex;
}

// Scr_GetEntityNativeField of an entity object `o` (its type checked by the caller) in one pass:
// the field index, the class's reader and its value as the out-of-line layers give them, read
// into *value (a stack slot: the reader writes there itself).
template <bool kFastOn = false>
SCR_INLINE void Scr_ReadEntityNativeFieldInto(scr_instance_state_t &s, scr_instance_t inst, const scr_variable_t &o,
                                              unsigned int name, scr_value_t *value) {
  *value = scr_value_t{{0}, SCR_TYPE_UNDEFINED};
  size_t classnum;  // a full-width index: the tables are indexed without a widening move
  const int fieldIndex = Scr_EntityFieldIndexInline<kFastOn>(s, inst, o, name, &classnum);
  if (fieldIndex < 0) return;
  const uint32_t info = o.objectInfo;
  const scr_native_field_reader_t reader = s.fieldReaders[classnum];
  if (reader && !reader(inst, (int)classnum, (int)(info & 0x3fff), fieldIndex, (int)((info >> 14) & 3), value))
    *value = scr_value_t{{0}, SCR_TYPE_UNDEFINED};
  s.resultCount = 0;
  if (__builtin_expect(value->type == SCR_TYPE_OBJECT, 0)) *value = Scr_OwnNativeFieldArray(inst, *value);
}
template <bool kFastOn = false>
SCR_INLINE scr_value_t Scr_ReadEntityNativeFieldInline(scr_instance_state_t &s, scr_instance_t inst,
                                                       const scr_variable_t &o, unsigned int name) {
  scr_value_t value;
  Scr_ReadEntityNativeFieldInto<kFastOn>(s, inst, o, name, &value);
  return value;
}

// The class's writer of the entity object `objectId` given the value, which it consumes when it
// takes it (true); else nothing happened (false).
// `o` is the entity's object, for a caller that has it at hand.
template <bool kFastOn = false>
SCR_INLINE bool Scr_WriteEntityObjectNativeFieldInline(scr_instance_state_t &s, scr_instance_t inst,
                                                       const scr_variable_t &o, unsigned int name, scr_value_t *value) {
  size_t classnum;  // a full-width index: the tables are indexed without a widening move
  const int fieldIndex = Scr_EntityFieldIndexInline<kFastOn>(s, inst, o, name, &classnum);
  if (fieldIndex < 0) return false;
  const scr_native_field_writer_t writer = classnum < (size_t)CLASS_NUM_COUNT ? s.fieldWriters[classnum] : nullptr;
  const uint32_t info = o.objectInfo;
  if (!writer || !writer(inst, (int)classnum, (int)(info & 0x3fff), fieldIndex, (int)((info >> 14) & 3), value))
    return false;
  // What the game took is released here; only counted values hold a reference.
  if (Scr_IsCountedType(value->type)) Scr_RemoveRefToValue(inst, value->type, value->u);
  value->type = SCR_TYPE_UNDEFINED;
  value->u.uintValue = 0;
  return true;
}
template <bool kFastOn = false>
SCR_INLINE bool Scr_WriteEntityNativeFieldInline(scr_instance_state_t &s, scr_instance_t inst, unsigned int objectId,
                                                 unsigned int name, scr_value_t *value) {
  return Scr_WriteEntityObjectNativeFieldInline<kFastOn>(s, inst, s.variables[SCR_OBJECT_BASE + objectId], name, value);
}

// A value the class's writer did not take becomes a field of the object's own; consumed.
SCR_INLINE void Scr_SetEntityOwnFieldValue(scr_instance_t inst, unsigned int objectId, unsigned int name,
                                           scr_value_t *value) {
  Scr_SetVariableValue(inst, *value, Scr_NewVariable(inst, objectId, name));
  value->type = SCR_TYPE_UNDEFINED;
}

// Scr_SetEntityFieldValue of the entity object `objectId` in one pass: the class's writer takes
// the value, or else it becomes a field of the object's own; consumed either way.
template <bool kFastOn = false>
SCR_INLINE void Scr_SetEntityFieldValueInline(scr_instance_state_t &s, scr_instance_t inst, unsigned int objectId,
                                              unsigned int name, scr_value_t *value) {
  if (!Scr_WriteEntityNativeFieldInline<kFastOn>(s, inst, objectId, name, value))
    Scr_SetEntityOwnFieldValue(inst, objectId, name, value);
}
