// The script compiler: byte-code emission with constant folding and opcode merging, expressions,
// calls, variables, statements and the local-variable block analysis that precedes each function.
#include "script/scr_compiler.h"

#include <algorithm>
#include <cstring>

#include "script/scr_animtree.h"
#include "script/scr_compile_services.h"
#include "script/scr_load.h"
#include "script/scr_local.h"
#include "universal/universal_public.h"

namespace {

// Turns one file's parsed tree into byte code appended to a growing buffer, then fills in the
// function addresses once they are known. ScriptCompile registers the function names in a first
// pass and compiles in a second; for a function, CalcLocalVarsThread walks the body and stores
// block records in node slots, and the Emit functions then walk the same nodes and read those
// records back. Constants travel upwards as compile_value_t so that they can be folded, and wait
// in a pending list until EmitOpcode writes them. A call to another script function leaves a
// four-byte slot, which Scr_LinkFile patches later. The helpers share the state selected by
// g_inst, so an entry point sets it before it calls them.
scr_compile_state_t g_compile[SCRIPT_INSTANCE_MAX];
scr_instance_t g_inst;  // the instance being compiled (one file at a time)

inline scr_compile_state_t &S() { return g_compile[g_inst]; }
inline node_word_t W(scr_node_t n, int i) { return Scr_NodeWord(g_inst, n, i); }
inline scr_node_kind_t K(scr_node_t n) { return Scr_NodeKind(g_inst, n); }
inline int Pos(scr_node_t n, int i) { return static_cast<int>(W(n, i)); }

enum : int { SOURCE_POS_STATEMENT = 1, SOURCE_POS_CALL = 2, SOURCE_POS_BUILTIN = 8 };

void Record(int pos, int flags = 0) { Scr_RecordSourcePos(g_inst, pos, flags); }

// ---------------------------------------------------------------- code buffer
int CodePos() { return static_cast<int>(S().code.size()); }
// Returns the offset of the first of n new bytes, which start as zero. The resize may move the
// buffer, so a reference to a code byte must not be used after this call; the code keeps offsets
// instead.
int Alloc(int n) {
  const int at = CodePos();
  S().code.resize(S().code.size() + n);
  return at;
}
// Cuts the code back to pos. The remembered opcode positions may lie in the part cut off, so they
// are forgotten; otherwise the next EmitOpcode could try to merge with an opcode that no longer
// exists.
void SetCodePos(int pos) {
  S().code.resize(pos);
  S().lastOpcodePos = -1;
  S().prevOpcodePos = -1;
}
// Writes the low 16 bits, low byte first: 0x1234 is stored as 34 12. Higher bits are lost without
// a sign, so a value that may be larger has to be checked before it gets here, as Patch16 does.
void Put16(int at, uint32_t v) {
  S().code[at] = v & 0xff;
  S().code[at + 1] = (v >> 8) & 0xff;
}
void Put32(int at, uint32_t v) {
  for (int i = 0; i < 4; i++) S().code[at + i] = (v >> (8 * i)) & 0xff;
}
void EmitByte(uint32_t v) { S().code[Alloc(1)] = v & 0xff; }
void EmitShort(uint32_t v) { Put16(Alloc(2), v); }
void EmitCodepos(uint32_t v) { Put32(Alloc(4), v); }
// Copies the float's bit pattern rather than converting its value: 1.0f is the word 0x3f800000 and
// is stored as 00 00 80 3f.
void EmitFloatBits(float f) {
  uint32_t bits;
  memcpy(&bits, &f, 4);
  EmitCodepos(bits);
}

void EmitValue(const compile_value_t &value);

// A local's push followed by an opcode that takes it becomes `merged` with the local's index as
// its operand; false when the last opcode pushes no local.
bool MergeLocalPush(uint8_t &last, unsigned int merged, bool unrecord) {
  // The old opcode is copied first because `last` is overwritten below, while the short forms
  // still need it to work out the index.
  const unsigned int l = last;
  if (l == OP_PushLocal) {
    // The long form already has its index byte behind it, so changing the opcode alone is enough.
    last = static_cast<uint8_t>(merged);
  } else if (l >= OP_PushLocal0 && l <= OP_PushLocal5) {
    // The short form carries the index in the opcode itself: OP_PushLocal3 yields operand byte 3.
    // The opcode is replaced before EmitByte runs, since growing the buffer may leave `last`
    // pointing at freed storage.
    last = static_cast<uint8_t>(merged);
    EmitByte(l - OP_PushLocal0);
  } else {
    return false;
  }
  if (unrecord) Scr_UnrecordSourcePos(g_inst);
  return true;
}

// Writes an opcode, or rewrites the one before it when the pair has a combined form. `change` is
// the opcode's net effect on the operand stack and is booked before any merge, so the depth
// figures come out the same whether or not the opcodes are merged. The caller appends operands
// afterwards, which works for merged forms too because these returns leave the buffer's end where
// the next operand belongs.
void EmitOpcode(unsigned int op, int change, bool call) {
  scr_compile_state_t &s = S();
  // Waiting constants go out before the opcode that follows them, which keeps the stack order. In
  // `1 + x` the 1 waits until the push of x arrives here, giving push 1, push x, add. The count is
  // cleared first because EmitValue comes back into EmitOpcode and would otherwise flush the same
  // entries again.
  if (s.pendingCount) {
    const int count = s.pendingCount;
    s.pendingCount = 0;
    for (int i = 0; i < count; i++) EmitValue(s.pending[i]);
  }
  // Tested before the change is applied, so it tells whether this opcode starts on an empty
  // operand stack.
  s.statementStart = s.depth == 0;
  s.depth += change;
  if (s.depth > s.maxDepth) s.maxDepth = s.depth;
  // The depth at calls is tracked apart from the overall maximum; EmitThread weighs the two
  // differently in its stack limit.
  if (call && s.depth > s.maxCallDepth) s.maxCallDepth = s.depth;

  if (s.lastOpcodePos >= 0) {
    // This reference points into the code buffer and holds only until the buffer grows. The
    // merging paths therefore return without reaching the Alloc below.
    uint8_t &last = s.code[s.lastOpcodePos];
    const unsigned int l = last;
    switch (op) {
      case OP_PushElement:
        if (MergeLocalPush(last, OP_PushLocalElement, true)) return;
        break;
      case OP_RefElement:
        // OP_RefLocal keeps the index byte that already follows it, and OP_RefLocal0 has none, so
        // each turns into the element form with the same operand layout.
        if (l == OP_RefLocal || l == OP_RefLocal0) {
          last = l == OP_RefLocal ? OP_RefLocalElement : OP_RefLocalElement0;
          Scr_UnrecordSourcePos(g_inst);
          return;
        }
        break;
      case OP_PushField:
      case OP_RefField: {
        // Selecting self, level or anim and then naming a field becomes one opcode. The select has
        // no operand, so the field name that EmitFieldOpcode writes next lands directly behind the
        // rewritten opcode.
        const bool push = op == OP_PushField;
        if (l == OP_SelectSelfChecked) last = push ? OP_PushSelfField : OP_RefSelfField;
        else if (l == OP_SelectLevel) last = push ? OP_PushLevelField : OP_RefLevelField;
        else if (l == OP_SelectAnim) last = push ? OP_PushAnimField : OP_RefAnimField;
        else break;
        return;
      }
      case OP_BindParam0:
        // A parameter's local has just been created, and binding the argument to it merges into
        // that opcode. The name operand of OP_NewLocal stays where it is and serves
        // OP_NewParamLocal.
        if (l == OP_NewLocal) {
          last = OP_NewParamLocal;
          return;
        }
        break;
      case OP_StoreRef: {
        // OP_COUNT stands for "no merge found". The index or field name of the reference is
        // already in place, so only the opcode changes: for `self.x = 5` the code goes from push
        // 5, select self, to push 5, OP_RefSelfField x, and finally to push 5, OP_StoreSelfField
        // x.
        unsigned int merged = OP_COUNT;
        if (l == OP_RefLocal) merged = OP_StoreLocal;
        else if (l == OP_RefLocal0) merged = OP_StoreLocal0;
        else if (l == OP_RefSelfField) merged = OP_StoreSelfField;
        else if (l == OP_RefLevelField) merged = OP_StoreLevelField;
        else if (l == OP_RefAnimField) merged = OP_StoreAnimField;
        if (merged == OP_COUNT) break;
        last = static_cast<uint8_t>(merged);
        Scr_UnrecordSourcePos(g_inst);
        return;
      }
      case OP_Call:
        // A call mark directly before the call means that no argument was pushed, so `f()` needs
        // one opcode instead of two. The function address is written by the caller afterwards.
        if (l == OP_PushCallMark) {
          last = OP_CallNoArgs;
          return;
        }
        break;
      case OP_CallOn:
        if (l == OP_PushSelf) {
          Scr_UnrecordSourcePos(g_inst);
          // `self f()` yields mark, push self, call-on. When the mark sits in the byte right
          // before the push, there are no arguments: the push is cut off and the mark itself
          // becomes OP_CallNoArgs. The adjacency test matters because with an argument in between,
          // as in `self f(1)`, the mark has to stay and only the push is turned into OP_Call.
          if (s.prevOpcodePos >= 0 && s.code[s.prevOpcodePos] == OP_PushCallMark &&
              s.prevOpcodePos + 1 == s.lastOpcodePos) {
            s.code.resize(s.code.size() - 1);
            s.lastOpcodePos = s.prevOpcodePos;
            // The opcode before the mark is not remembered, so no earlier position can be given
            // here.
            s.prevOpcodePos = -1;
            s.code[s.lastOpcodePos] = OP_CallNoArgs;
          } else {
            last = OP_Call;
          }
          return;
        }
        break;
      case OP_ThreadOn:
        if (l == OP_PushSelf) {
          last = OP_Thread;
          Scr_UnrecordSourcePos(g_inst);
          return;
        }
        break;
      case OP_SelectFieldObject:
        if (MergeLocalPush(last, OP_SelectLocalObject, false)) return;
        break;
      case OP_JumpIfFalse:
        // A negated test needs no separate opcode: `if (!a)` jumps on true instead of inverting
        // the value and jumping on false.
        if (l == OP_Not) {
          last = OP_JumpIfTrue;
          Scr_UnrecordSourcePos(g_inst);
          return;
        }
        break;
      default:
        break;
    }
  }
  // No merge applied: the opcode is appended, and the previous one moves into prevOpcodePos, where
  // the check for a call on self looks for its mark.
  const int at = Alloc(1);
  s.code[at] = static_cast<uint8_t>(op);
  s.prevOpcodePos = s.lastOpcodePos;
  s.lastOpcodePos = at;
}

// Without arg the text is passed through "%s", so a percent sign in it is printed as it stands.
// With arg, fmt must hold exactly one string conversion. As the function does not return, callers
// may use it where a value would otherwise be needed.
[[noreturn]] void CompileError(int pos, const char *fmt, const char *arg = nullptr) {
  if (arg) Scr_CompileError(g_inst, pos, fmt, arg);
  else Scr_CompileError(g_inst, pos, "%s", fmt);
  // Only while a notification is delivered does the report return; the load still ends here.
  Com_Error(ERR_SCRIPT_DROP, "\x15%s", Scr_LastCompileErrorText());
}

// Picks the shortest encoding for the value: 200 becomes OP_PushByte with one byte, -300 becomes
// OP_PushNegUShort with the 16-bit number 300, and 70000 becomes OP_PushInt with four bytes. A
// value is negated only when it is at least -65535, so the smallest int is never negated and goes
// out as a plain 32-bit pattern.
void EmitGetInteger(int value, int pos) {
  if (value == 0) {
    EmitOpcode(OP_PushZero, 1, false);
  } else if (value > 0 && value <= 255) {
    EmitOpcode(OP_PushByte, 1, false);
    EmitByte(value);
  } else if (value > 0 && value <= 65535) {
    EmitOpcode(OP_PushUShort, 1, false);
    EmitShort(value);
  } else if (value < 0 && value >= -255) {
    EmitOpcode(OP_PushNegByte, 1, false);
    EmitByte(-value);
  } else if (value < 0 && value >= -65535) {
    EmitOpcode(OP_PushNegUShort, 1, false);
    EmitShort(-value);
  } else {
    EmitOpcode(OP_PushInt, 1, false);
    EmitCodepos(static_cast<uint32_t>(value));
  }
  Record(pos);
}

// Constant vectors held, so that a failed compile's are released with the tree's strings.
void VectorMade(scr_instance_t inst, uint32_t vec) { g_compile[inst].constantVectors.push_back(vec); }
// Removes one entry for vec, searching from the newest. With {7, 9, 7} held, letting go of 7
// leaves {7, 9}, so a vector noted twice has to be let go of twice. std::next(it).base() is the
// forward iterator to the element that the reverse iterator names. A vector that is not held is
// ignored.
void VectorGone(scr_instance_t inst, uint32_t vec) {
  std::vector<uint32_t> &held = g_compile[inst].constantVectors;
  const auto it = std::find(held.rbegin(), held.rend(), vec);
  if (it != held.rend()) held.erase(std::next(it).base());
}

// The tree's reference of a name (see Scr_CompileRefTaken), dropped or handed to a user bit. While
// keepRefs is set the node is compiled a second time after this one (the target of a compound
// assignment): the tree keeps its reference for then, and a user is handed one of its own.
void DropTreeRef(scr_string_t id) {
  if (S().keepRefs) return;
  Scr_CompileRefHanded(g_inst, id);
  Scr_RemoveRefToString(id, g_inst);
}
void HandTreeRef(scr_string_t id, unsigned int user) {
  if (S().keepRefs) {
    Scr_AddRefToString(id, g_inst);
  } else {
    Scr_CompileRefHanded(g_inst, id);
  }
  Scr_TransferStringRefToUser(id, user, g_inst);
}

void EmitCanonicalString(scr_string_t id) {
  // In developer code that will be dropped, two zero bytes stand in for the name, and no canonical
  // number is asked for. The tree's reference still has to go, since nobody else will take it.
  if (S().developerState == 2) {
    DropTreeRef(id);
    EmitShort(0);
    return;
  }
  if (S().keepRefs) Scr_AddRefToString(id, g_inst);
  // The name's number takes the reference (to the compiler's user bit).
  EmitShort(Scr_CanonicalNameOfString(g_inst, id));
  if (!S().keepRefs) Scr_CompileRefHanded(g_inst, id);
}

// Writes one constant as a push and settles its reference. The count of held references is lowered
// in step with the real one, so that Scr_ReleaseCompileRefs does not drop it a second time after a
// failed compile.
void EmitValue(const compile_value_t &v) {
  switch (v.value.type) {
    case SCR_TYPE_UNDEFINED:
      EmitOpcode(OP_PushUndefined, 1, false);
      Record(v.sourcePos);
      break;
    case SCR_TYPE_INT:
      EmitGetInteger(v.value.u.intValue, v.sourcePos);
      break;
    case SCR_TYPE_FLOAT:
      EmitOpcode(OP_PushFloat, 1, false);
      EmitFloatBits(v.value.u.floatValue);
      Record(v.sourcePos);
      break;
    case SCR_TYPE_STRING:
    case SCR_TYPE_ISTRING: {
      EmitOpcode(v.value.type == SCR_TYPE_STRING ? OP_PushString : OP_PushIString, 1, false);
      const scr_string_t id = static_cast<scr_string_t>(v.value.u.stringValue);
      EmitShort(id);
      // A constant owns its reference (see EvalPrimitive), whatever keepRefs says; skipped
      // developer code keeps nothing.
      Scr_CompileRefHanded(g_inst, id);
      if (S().developerState == 2) Scr_RemoveRefToString(id, g_inst);
      else Scr_TransferStringRefToUser(id, SCR_STRING_USER_MAP, g_inst);
      Record(v.sourcePos);
      break;
    }
    case SCR_TYPE_VECTOR: {
      EmitOpcode(OP_PushVector, 1, false);
      // The three floats are written into the code before the vector is let go of; f points into
      // the vector's own storage and must not be read after the reference is dropped.
      const float *f = Scr_VectorFloats(g_inst, v.value.u.vectorValue);
      EmitFloatBits(f[0]);
      EmitFloatBits(f[1]);
      EmitFloatBits(f[2]);
      VectorGone(g_inst, v.value.u.vectorValue);
      Scr_RemoveRefToVector(g_inst, v.value.u.vectorValue);
      Record(v.sourcePos);
      break;
    }
    default:
      break;
  }
}

// Puts a constant aside instead of emitting it, in the hope that the operands after it are
// constant too. If code follows, EmitOpcode flushes the list and sets it to empty; if not, the
// caller takes its own entries off again by lowering pendingCount and works with its copies. The
// caller must therefore emit nothing between pushing and folding.
void PushCompileValue(const compile_value_t &v) {
  scr_compile_state_t &s = S();
  if (s.pendingCount >= SCR_PENDING_VALUES_MAX) CompileError(v.sourcePos, "VALUE_STACK_SIZE exceeded");
  s.pending[s.pendingCount++] = v;
}

// Emits a jump whose target is not known yet and returns the position of its operand, not of the
// opcode. The operand is `size` zero bytes, to be filled by Patch16 for 2 and by Patch32 for 4.
int EmitJumpPlaceholder(unsigned int op, int change, int size, int pos) {
  EmitOpcode(op, change, false);
  const int at = Alloc(size);
  Record(pos);
  return at;
}

// The mend of unchecked fields: a distance or count that does not fit is refused where it arises.
void Patch16(int operandPos, int pos) {
  // Distances count from the byte after the operand. With the operand at 100 and the code ending
  // at 150 the jump is 150 - 102 = 48. It always leads to the current end of the code, so the
  // patch has to happen exactly when the target is reached.
  const int distance = CodePos() - (operandPos + 2);
  if (distance > 0xffff) CompileError(pos, "jump distance exceeds 65535 bytes");
  Put16(operandPos, static_cast<uint32_t>(distance));
}
void Patch32(int operandPos) { Put32(operandPos, static_cast<uint32_t>(CodePos() - (operandPos + 4))); }
// The size noted with the jump decides the operand's width; patching a two-byte operand with four
// bytes would overwrite the opcode after it.
void PatchJump(const scr_jump_t &j) {
  if (j.size == 2) Patch16(j.operandPos, j.sourcePos);
  else Patch32(j.operandPos);
}

// ---------------------------------------------------------------- blocks
scr_block_t *NewBlock() {
  S().blocks.emplace_back();
  scr_block_t *b = &S().blocks.back();
  // Zeroing gives an empty list of locals, nothing created or public, and an abort level of 0,
  // which the tests below read as a path still running.
  memset(b, 0, sizeof(*b));
  return b;
}
node_word_t BlockWord(scr_block_t *b) {
  // Blocks live in a deque (stable addresses); the node slot holds the block's index + 1.
  auto &blocks = S().blocks;
  // The search goes from the newest block backwards, since SetSlot is usually called on a block
  // just made. Storing the index plus one leaves 0 free to mean "no block".
  for (size_t i = blocks.size(); i-- > 0;) {
    if (&blocks[i] == b) return static_cast<node_word_t>(i + 1);
  }
  return 0;
}
// The reverse of BlockWord: word 1 is block 0, and 0 gives null. Null marks a node that the
// analysis did not reach, which FindLocalVarIndex and EmitFor turn into "unreachable code".
scr_block_t *BlockOf(node_word_t w) { return w ? &S().blocks[w - 1] : nullptr; }
void SetSlot(scr_node_t node, int word, scr_block_t *b) { Scr_NodeWords(g_inst, node)[word] = BlockWord(b); }

[[noreturn]] void LocalVarOverflow() { Com_Error(ERR_DROP, "LOCAL_VAR_STACK_SIZE exceeded"); }

int FindName(const scr_block_t *b, scr_string_t name) {
  for (int i = 0; i < b->localVarsCount; i++) {
    if (b->localVars[i] == name) return i;
  }
  return -1;
}

// Adds a name at the end of the block's list, not yet initialised. On a path that has already
// ended nothing is added, because an assignment there never runs, and a known name keeps its
// place. The order of the list matters: locals are created in that order, and a local's operand is
// worked out from its position.
void RegisterLocalVar(scr_string_t name, scr_block_t *b) {
  if (b->abortLevel) return;
  if (FindName(b, name) >= 0) return;
  if (b->localVarsCount >= SCR_LOCAL_VAR_MAX) LocalVarOverflow();
  b->localVarsInit[b->localVarsCount] = false;
  b->localVars[b->localVarsCount++] = name;
}

// Makes position i of b hold name, moving it there or inserting it.
void PlaceName(scr_block_t *b, int i, scr_string_t name) {
  // Entries from i up to the old place move back by one, and the init flag travels with its name:
  // placing c at 0 in [a, b, c] gives [c, a, b]. A new name is appended first and then moved the
  // same way. Callers fill positions 0, 1, 2 and so on in order, so a name found is never in front
  // of i.
  int j = FindName(b, name);
  bool init = false;
  if (j < 0) {
    if (b->localVarsCount >= SCR_LOCAL_VAR_MAX) LocalVarOverflow();
    j = b->localVarsCount++;
  } else {
    init = b->localVarsInit[j];
  }
  for (int k = j; k > i; k--) {
    b->localVars[k] = b->localVars[k - 1];
    b->localVarsInit[k] = b->localVarsInit[k - 1];
  }
  b->localVars[i] = name;
  b->localVarsInit[i] = init;
}

// Analysis-time child: it starts as the parent with public count 0, and is kept in word `word`
// of node for compiling to find.
scr_block_t *NewAnalysisBlock(const scr_block_t *parent, scr_node_t node, int word) {
  scr_block_t *b = NewBlock();
  *b = *parent;
  // The copy takes over the parent's names and also its abort level, so a child of an ended path
  // starts as ended and registers nothing. How many names are shared with the parent is decided
  // only later, by MergeChildBlocks.
  b->localVarsPublicCount = 0;
  SetSlot(node, word, b);
  return b;
}

// Compile-time copy into the child record the analysis made. The analysis counted the child's
// public names against the parent's list as it was then; merges made afterwards may have put
// further parent names in front of them (created lazily in list order), so the public part is
// measured again as the parent prefix that holds all of those names.
void CopyBlock(scr_block_t *child, const scr_block_t *parent) {
  // Starts from the locals that exist now and grows to cover the child's public names. With the
  // parent list [a, b, c], one local created and c public in the child, c is found at 2, so the
  // count becomes 3 and a and b are shared as well. A name the parent lacks gives -1 and changes
  // nothing.
  int publicCount = parent->localVarsCreateCount;
  for (int i = 0; i < child->localVarsPublicCount; i++) {
    const int j = FindName(parent, child->localVars[i]);
    if (j >= publicCount) publicCount = j + 1;
  }
  const int reach = std::min(publicCount, parent->localVarsCount);
  // The shared names go to the same positions as in the parent, so index i means the same local in
  // both lists, and the child starts with the parent's knowledge of which are initialised.
  for (int i = 0; i < reach; i++) {
    PlaceName(child, i, parent->localVars[i]);
    child->localVarsInit[i] = parent->localVarsInit[i];
  }
  child->localVarsCreateCount = parent->localVarsCreateCount;
  // Locals that exist when the block starts belong to the enclosing code: ending the block, or a
  // "continue" in it, must not drop them.
  child->localVarsPublicCount = reach;
  child->abortLevel = SCR_ABORT_NONE;
}

// Gives the children the parent's list as their front part and marks that part public, which means
// it outlives the child. Branches that meet again then agree on the position of the shared locals.
// It has to run after AppendChildBlocks has put the joined names into the parent, or those names
// would still count as private to the branch. An ended parent is left alone, since nothing follows
// it.
void MergeChildBlocks(scr_block_t **children, int count, scr_block_t *parent) {
  if (parent->abortLevel) return;
  for (int c = 0; c < count; c++) {
    scr_block_t *child = children[c];
    child->localVarsPublicCount = parent->localVarsCount;
    for (int i = 0; i < parent->localVarsCount; i++) PlaceName(child, i, parent->localVars[i]);
  }
}

// Registers in the parent the names that all the given children have. From [a, b] and [b, c] only
// b is taken: a and c are missing on one of the paths. With a single child the whole list is
// taken, which CalcLoop makes use of.
void AppendChildBlocks(scr_block_t *parent, scr_block_t **children, int count) {
  if (parent->abortLevel || !count) return;
  for (int c = 0; c < count; c++) children[c]->abortLevel = SCR_ABORT_NONE;
  for (int i = 0; i < children[0]->localVarsCount; i++) {
    const scr_string_t name = children[0]->localVars[i];
    bool everywhere = true;
    for (int c = 1; c < count && everywhere; c++) everywhere = FindName(children[c], name) >= 0;
    if (everywhere) RegisterLocalVar(name, parent);
  }
}

// The compile-time side of a join: takes over what holds on all the paths that arrive. The created
// count is the smallest public count, so 2 and 3 give 2, and a local counts as initialised only if
// it is so in all children. Comparing by position works because CopyBlock gave the children the
// parent's order. With no children nothing is changed, since no path arrives.
void InitFromChildBlocks(scr_block_t *parent, scr_block_t **children, int count) {
  if (!count) return;
  int created = children[0]->localVarsPublicCount;
  for (int c = 1; c < count; c++) created = std::min(created, children[c]->localVarsPublicCount);
  parent->localVarsCreateCount = created;
  for (int i = 0; i < created && i < parent->localVarsCount; i++) {
    if (parent->localVarsInit[i]) continue;
    bool all = true;
    for (int c = 0; c < count && all; c++) all = children[c]->localVarsInit[i];
    if (all) parent->localVarsInit[i] = true;
  }
}

// The limit covers the lists of loops as well as those of switches, as both collect their blocks
// through here.
void PushBlock(std::vector<scr_block_t *> &list, scr_block_t *b) {
  if (static_cast<int>(list.size()) >= SCR_BLOCK_LIST_MAX) Com_Error(ERR_DROP, "MAX_SWITCH_CASES exceeded");
  list.push_back(b);
}

// Notes a block as one that reaches a join. It is skipped when there is no list, as for a break
// out of a loop that can also end by its condition, when the path has already ended, and in
// developer code that is dropped. Callers must add a block before they set its abort level, or it
// would be refused here.
void AddBlockTo(std::vector<scr_block_t *> *list, scr_block_t *b) {
  if (!list || b->abortLevel || S().developerState == 2) return;
  PushBlock(*list, b);
}

// ---------------------------------------------------------------- analysis
struct analysis_t {
  // Blocks that leave by break or continue in the statement being analysed; a null list means that
  // they are not collected. CalcLoop and CalcSwitch replace the lists on entry and put the outer
  // ones back.
  std::vector<scr_block_t *> *breakBlocks = nullptr;
  std::vector<scr_block_t *> *continueBlocks = nullptr;
};
analysis_t g_an;
// Set only while IsConstantTrue evaluates an expression. It makes EvalPrimitive take a reference
// of its own for a string, because the tree's is still needed when the expression is compiled.
bool g_analysing = false;

bool EvalExpression(scr_node_t expr, compile_value_t *out);
void CalcStatement(scr_node_t stmt, scr_block_t *block);

void CalcStatementList(scr_node_t list, scr_block_t *block) {
  for (scr_node_t it = Scr_AppendListFirst(g_inst, list); it; it = Scr_ListItemNext(g_inst, it))
    CalcStatement(Scr_ListItemValue(g_inst, it), block);
}

// Finds the local that an assignment creates. For `a[i][j] = x` it steps from the outer element to
// a[i] and then to a, which is registered. A field or `game` at the base ends the search without a
// name, as no local is involved.
void RegisterVariableBase(scr_node_t variable, scr_block_t *block) {
  for (;;) {
    const scr_node_kind_t k = K(variable);
    if (k == NODE_LOCAL_VARIABLE) {
      RegisterLocalVar(static_cast<scr_string_t>(W(variable, 1)), block);
      return;
    }
    if (k != NODE_ARRAY_VARIABLE) return;
    scr_node_t array = W(variable, 1);
    if (K(array) != NODE_VARIABLE) return;
    variable = W(array, 1);
  }
}

bool IsConstantTrue(scr_node_t expr) {
  compile_value_t v;
  // The flag is reset by a destructor so that it is cleared on each way out of the scope.
  struct analysing_t {
    analysing_t() { g_analysing = true; }
    ~analysing_t() { g_analysing = false; }
  };
  bool constant;
  {
    analysing_t scope;
    constant = EvalExpression(expr, &v);
  }
  if (!constant) return false;
  if (v.value.type == SCR_TYPE_INT) return v.value.u.intValue != 0;
  if (v.value.type == SCR_TYPE_FLOAT) return v.value.u.floatValue != 0.0f;
  // A constant that is no number is not taken as true here; the reference that the evaluation took
  // for it, as for a string, is given back.
  Scr_ReleaseStackValue(v.value, g_inst);
  return false;
}

void CalcLoop(scr_node_t stmt, bool endless, scr_node_t bodyStmt, scr_node_t stepStmt, int bodySlot, int stepSlot,
              scr_block_t *block) {
  // The outer lists are saved because a nested loop would otherwise leave its own, already
  // destroyed vectors in g_an.
  analysis_t saved = g_an;
  std::vector<scr_block_t *> breaks, continues;
  g_an.continueBlocks = &continues;
  // A loop with a real condition can also end without a break, so its breaks say nothing certain
  // about the locals that exist after it. Only for an endless loop are they the sole way on to the
  // code behind it.
  g_an.breakBlocks = endless ? &breaks : nullptr;
  scr_block_t *body = NewAnalysisBlock(block, stmt, bodySlot);
  scr_block_t *step = stepSlot ? NewAnalysisBlock(block, stmt, stepSlot) : nullptr;
  CalcStatement(bodyStmt, body);
  // Running off the end of the body leads to the next round just as a continue does, so it is
  // treated as one more.
  AddBlockTo(&continues, body);
  // Each block is passed alone, so all its names go to the parent: this is a union, not the
  // intersection taken at other joins. The body's locals thereby belong to the enclosing block,
  // and EmitWhile and EmitFor can create them once, before the loop starts.
  for (scr_block_t *c : continues) AppendChildBlocks(block, &c, 1);
  if (step) {
    CalcStatement(stepStmt, step);
    AppendChildBlocks(block, &step, 1);
    MergeChildBlocks(&step, 1, block);
  }
  // Behind an endless loop only those locals are sure to exist that all the breaks have in common.
  if (endless && !breaks.empty()) AppendChildBlocks(block, breaks.data(), static_cast<int>(breaks.size()));
  MergeChildBlocks(&body, 1, block);
  g_an = saved;
}

// Works out which locals and which way of ending hold after a switch. Results reach the block only
// when there is a default: without one the value may match no label, and then none of the cases
// has run.
void CalcSwitch(scr_node_t stmt, scr_block_t *block) {
  analysis_t saved = g_an;
  std::vector<scr_block_t *> breaks;
  g_an.breakBlocks = &breaks;
  std::vector<scr_block_t *> exits;
  // The lowest level of the cases wins. It starts at the return level and drops to none as soon as
  // one case breaks, so a switch whose cases all return ends the path, while one break makes the
  // code after it reachable.
  int level = SCR_ABORT_RETURN;
  bool hasDefault = false;
  scr_block_t *current = nullptr;
  for (scr_node_t it = Scr_AppendListFirst(g_inst, W(stmt, 2)); it; it = Scr_ListItemNext(g_inst, it)) {
    scr_node_t s = Scr_ListItemValue(g_inst, it);
    const scr_node_kind_t k = K(s);
    if (k == NODE_CASE || k == NODE_DEFAULT) {
      // A case that falls into the next label changes neither the level nor the exits.
      if (k == NODE_DEFAULT) hasDefault = true;
      // A label starts again from the switch's own block, not from the case above it, because it
      // can be entered directly. The record goes into the label's node, where EmitSwitch looks for
      // it.
      current = NewAnalysisBlock(block, s, k == NODE_CASE ? 3 : 2);
      continue;
    }
    // Statements before the first label, or after a case has ended, belong to no block and are
    // passed over; EmitSwitch reports them.
    if (!current) continue;
    CalcStatement(s, current);
    if (current->abortLevel) {
      if (current->abortLevel == SCR_ABORT_BREAK) {
        // The break is used up by this switch, so it must not count as ending the enclosing path.
        // The block is already in `breaks`, put there when the break statement itself was
        // analysed.
        current->abortLevel = SCR_ABORT_NONE;
        level = SCR_ABORT_NONE;
        PushBlock(exits, current);
      } else {
        level = std::min(level, current->abortLevel);
      }
      current = nullptr;
    }
  }
  if (hasDefault) {
    // The last case may run off the end without a break. It leaves the switch just the same, so it
    // joins both lists.
    if (current) {
      AddBlockTo(&breaks, current);
      PushBlock(exits, current);
      level = SCR_ABORT_NONE;
    }
    if (!block->abortLevel) block->abortLevel = level;
    AppendChildBlocks(block, breaks.data(), static_cast<int>(breaks.size()));
    MergeChildBlocks(exits.data(), static_cast<int>(exits.size()), block);
  }
  g_an = saved;
}

void CalcStatement(scr_node_t stmt, scr_block_t *block) {
  switch (K(stmt)) {
    case NODE_ASSIGNMENT:
    case NODE_BINARY_EQUALS:
    case NODE_INCREMENT:
    case NODE_DECREMENT:
      RegisterVariableBase(W(stmt, 1), block);
      break;
    case NODE_WAITTILL: {
      scr_node_t it = Scr_AppendListFirst(g_inst, W(stmt, 2));
      // The first item of a waittill list is the event expression, not a name, so it is skipped;
      // the names after it receive the event's values and become locals.
      for (it = it ? Scr_ListItemNext(g_inst, it) : 0; it; it = Scr_ListItemNext(g_inst, it))
        RegisterLocalVar(static_cast<scr_string_t>(W(Scr_ListItemValue(g_inst, it), 0)), block);
      break;
    }
    case NODE_RETURN:
    case NODE_END:
      if (!block->abortLevel) block->abortLevel = SCR_ABORT_RETURN;
      break;
    case NODE_BREAK:
      // The block joins the list before its level is set, because AddBlockTo refuses a block that
      // has ended.
      AddBlockTo(g_an.breakBlocks, block);
      if (!block->abortLevel) block->abortLevel = SCR_ABORT_BREAK;
      break;
    case NODE_CONTINUE:
      AddBlockTo(g_an.continueBlocks, block);
      if (!block->abortLevel) block->abortLevel = SCR_ABORT_CONTINUE;
      break;
    case NODE_STATEMENT_LIST:
      CalcStatementList(W(stmt, 1), block);
      break;
    case NODE_IF: {
      // The branch may be skipped, so its new names are not appended to the enclosing block. A
      // local first assigned inside a plain `if` is therefore unknown after it.
      scr_block_t *child = NewAnalysisBlock(block, stmt, 4);
      CalcStatement(W(stmt, 2), child);
      MergeChildBlocks(&child, 1, block);
      break;
    }
    case NODE_IF_ELSE: {
      scr_block_t *children[2] = {NewAnalysisBlock(block, stmt, 6), NewAnalysisBlock(block, stmt, 7)};
      CalcStatement(W(stmt, 2), children[0]);
      CalcStatement(W(stmt, 3), children[1]);
      // If one branch goes on, the lower level is none and the path goes on too; if both end, the
      // weaker ending counts. Only branches still running take part in the join below, so for `if
      // (c) { x = 1; } else { return; }` x exists afterwards.
      const int level = std::min(children[0]->abortLevel, children[1]->abortLevel);
      scr_block_t *alive[2];
      int n = 0;
      for (scr_block_t *c : children) {
        if (!c->abortLevel) alive[n++] = c;
      }
      AppendChildBlocks(block, alive, n);
      MergeChildBlocks(alive, n, block);
      if (!block->abortLevel) block->abortLevel = level;
      break;
    }
    case NODE_WHILE: {
      const bool endless = IsConstantTrue(W(stmt, 1));
      CalcLoop(stmt, endless, W(stmt, 2), 0, 5, 0, block);
      break;
    }
    case NODE_FOR: {
      // The start statement is analysed in the enclosing block itself, so the counter in `for (i =
      // 0; ...)` is still known after the loop.
      CalcStatement(W(stmt, 1), block);
      scr_node_t cond = W(stmt, 2);
      const bool endless = K(cond) == NODE_EMPTY || IsConstantTrue(W(cond, 1));
      CalcLoop(stmt, endless, W(stmt, 4), W(stmt, 3), 7, 8, block);
      break;
    }
    case NODE_SWITCH:
      CalcSwitch(stmt, block);
      break;
    case NODE_DEVELOPER_STATEMENT_LIST: {
      // Developer code may be dropped, so its new names stay in its own block and code outside
      // cannot rely on them.
      scr_block_t *child = NewAnalysisBlock(block, stmt, 3);
      CalcStatementList(W(stmt, 1), child);
      MergeChildBlocks(&child, 1, block);
      break;
    }
    default:
      break;
  }
}

scr_block_t *CalcLocalVarsThread(scr_node_t params, scr_node_t body) {
  g_an = analysis_t{};
  scr_block_t *block = NewBlock();
  // Parameters are registered before the body is read, which puts them at the front of the list in
  // source order, where EmitFunctionHeader expects to create them first.
  for (scr_node_t it = Scr_AppendListFirst(g_inst, params); it; it = Scr_ListItemNext(g_inst, it))
    RegisterLocalVar(static_cast<scr_string_t>(W(Scr_ListItemValue(g_inst, it), 0)), block);
  CalcStatementList(body, block);
  return block;
}

// ---------------------------------------------------------------- constants
bool EvalPrimitive(scr_node_t primary, compile_value_t *out);

// A binary operator on two constants: the operator's own error is the compile error.
// The operator takes both operands' references and gives the result one of its own, held as the
// tree's are.
void FoldBinary(scr_node_t expr, compile_value_t &left, compile_value_t &right, compile_value_t *out) {
  // An error left over from earlier would otherwise be taken for one raised by this operator.
  Scr_ClearPendingError(g_inst);
  for (const compile_value_t *v : {&left, &right}) {
    if (v->value.type == SCR_TYPE_STRING || v->value.type == SCR_TYPE_ISTRING)
      Scr_CompileRefHanded(g_inst, static_cast<scr_string_t>(v->value.u.stringValue));
    else if (v->value.type == SCR_TYPE_VECTOR) VectorGone(g_inst, v->value.u.vectorValue);
  }
  Scr_ApplyOperator(g_inst, &left.value, static_cast<int>(W(expr, 3)), &right.value);
  if (const char *e = Scr_GetPendingError(g_inst)) {
    // The text is copied before the pending error is cleared, as e points to the text held by that
    // error.
    std::string text = e;
    Scr_ClearPendingError(g_inst);
    CompileError(Pos(expr, 4), "%s", text.c_str());
  }
  if (left.value.type == SCR_TYPE_STRING || left.value.type == SCR_TYPE_ISTRING)
    Scr_CompileRefTaken(g_inst, static_cast<scr_string_t>(left.value.u.stringValue));
  else if (left.value.type == SCR_TYPE_VECTOR) VectorMade(g_inst, left.value.u.vectorValue);
  *out = {left.value, Pos(expr, 4)};
}

bool EvalExpression(scr_node_t expr, compile_value_t *out) {
  if (K(expr) == NODE_PRIMITIVE_EXPRESSION) return EvalPrimitive(W(expr, 1), out);
  if (K(expr) != NODE_BINARY) return false;
  // Evaluates without emitting, for the analysis. If the left side is constant and the right is
  // not, the left value has no taker and is released here; FoldBinary would have used it up.
  compile_value_t left, right;
  if (!EvalExpression(W(expr, 1), &left)) return false;
  if (!EvalExpression(W(expr, 2), &right)) {
    Scr_ReleaseStackValue(left.value, g_inst);
    return false;
  }
  FoldBinary(expr, left, right, out);
  return true;
}

compile_value_t IntValue(int v, int pos) {
  compile_value_t c{};
  c.value.type = SCR_TYPE_INT;
  c.value.u.intValue = v;
  c.sourcePos = pos;
  return c;
}

bool EvalPrimitive(scr_node_t primary, compile_value_t *out) {
  compile_value_t c{};
  switch (K(primary)) {
    case NODE_INTEGER:
      *out = IntValue(static_cast<int>(W(primary, 1)), Pos(primary, 2));
      return true;
    // The negation is done in unsigned arithmetic, where it wraps instead of overflowing: 5
    // becomes 0xfffffffb, read back as -5, and 2147483648 maps to the smallest int.
    case NODE_MINUS_INTEGER:
      *out = IntValue(static_cast<int>(0u - W(primary, 1)), Pos(primary, 2));
      return true;
    case NODE_FLOAT:
    case NODE_MINUS_FLOAT: {
      float f;
      // The node word holds the float's bit pattern, so it is copied rather than converted.
      // Subtracting from -0.0f keeps the sign of zero: 0.0 becomes -0.0, which 0.0f - f would not
      // give.
      const uint32_t bits = W(primary, 1);
      memcpy(&f, &bits, 4);
      c.value.type = SCR_TYPE_FLOAT;
      c.value.u.floatValue = K(primary) == NODE_FLOAT ? f : -0.0f - f;
      c.sourcePos = Pos(primary, 2);
      *out = c;
      return true;
    }
    case NODE_STRING:
    case NODE_ISTRING:
      c.value.type = K(primary) == NODE_STRING ? SCR_TYPE_STRING : SCR_TYPE_ISTRING;
      c.value.u.stringValue = W(primary, 1);
      // The constant takes the tree's reference; the analysis only looks, and a node compiled a
      // second time later (keepRefs) leaves the tree's for then, so those take one of their own
      // (held as the tree's are, until the value is emitted or released).
      if (g_analysing || S().keepRefs) {
        Scr_AddRefToString(static_cast<scr_string_t>(W(primary, 1)), g_inst);
        Scr_CompileRefTaken(g_inst, static_cast<scr_string_t>(W(primary, 1)));
      }
      c.sourcePos = Pos(primary, 2);
      *out = c;
      return true;
    case NODE_UNDEFINED:
      c.value.type = SCR_TYPE_UNDEFINED;
      c.sourcePos = Pos(primary, 1);
      *out = c;
      return true;
    // The two truth words are plain integers 0 and 1, so they fold with numbers and count as
    // constant loop conditions.
    case NODE_FALSE:
      *out = IntValue(0, Pos(primary, 1));
      return true;
    case NODE_TRUE:
      *out = IntValue(1, Pos(primary, 1));
      return true;
    default:
      return false;
  }
}

// The values come in the order of a prepend list, last source element first, so they are stored
// backwards: for (1, 2, 3), values[0] is 3 and goes to f[2]. Ints are converted; any other type is
// refused at its own position.
void CreateConstantVector(const compile_value_t *values, int listPos, compile_value_t *out) {
  float f[3];
  for (int i = 0; i < 3; i++) {
    const compile_value_t &v = values[i];
    if (v.value.type == SCR_TYPE_FLOAT) f[2 - i] = v.value.u.floatValue;
    else if (v.value.type == SCR_TYPE_INT) f[2 - i] = static_cast<float>(v.value.u.intValue);
    else CompileError(v.sourcePos, "type %s is not a float", Scr_TypeName(v.value.type));
  }
  out->value.type = SCR_TYPE_VECTOR;
  out->value.u.vectorValue = Scr_AllocVectorFrom(g_inst, f);
  VectorMade(g_inst, out->value.u.vectorValue);
  out->sourcePos = listPos;
}

// ---------------------------------------------------------------- expressions
bool EmitOrEvalExpression(scr_node_t expr, compile_value_t *out, scr_block_t *block);
bool EmitOrEvalPrimitive(scr_node_t primary, compile_value_t *out, scr_block_t *block);
void EmitVariableExpression(scr_node_t variable, scr_block_t *block);
void EmitVariableExpressionRef(scr_node_t variable, scr_block_t *block);
void EmitCallExpression(scr_node_t call, bool dropped, scr_block_t *block);
void EmitFunctionPointer(scr_node_t fn, int pos);

// Leaves the expression's value on the operand stack in either case: code has been emitted
// already, or the constant handed back is emitted here.
void EmitExpression(scr_node_t expr, scr_block_t *block) {
  compile_value_t v;
  if (EmitOrEvalExpression(expr, &v, block)) EmitValue(v);
}

void EmitPrimitiveExpression(scr_node_t primary, scr_block_t *block) {
  compile_value_t v;
  if (EmitOrEvalPrimitive(primary, &v, block)) EmitValue(v);
}

void EmitSimpleOpcode(unsigned int op, int change, int pos) {
  EmitOpcode(op, change, false);
  Record(pos);
}

// Returns true with a constant in out, which the caller must emit or fold, or false when the code
// has been emitted and out is not to be read. For `1 + 2 + x` the inner sum folds to 3, the 3
// waits in the pending list, and the push of x flushes it, so only one addition is left at run
// time.
bool EmitOrEvalExpression(scr_node_t expr, compile_value_t *out, scr_block_t *block) {
  switch (K(expr)) {
    case NODE_PRIMITIVE_EXPRESSION:
      return EmitOrEvalPrimitive(W(expr, 1), out, block);
    case NODE_BINARY: {
      compile_value_t left, right;
      const bool leftConst = EmitOrEvalExpression(W(expr, 1), &left, block);
      if (leftConst) PushCompileValue(left);
      const bool rightConst = EmitOrEvalExpression(W(expr, 2), &right, block);
      if (leftConst && rightConst) {
        // No opcode was written since the left value was put aside, so it is still the last
        // pending entry. It is taken off before its copy is folded; otherwise the operand would be
        // emitted later beside the result.
        S().pendingCount--;
        FoldBinary(expr, left, right, out);
        return true;
      }
      // A constant left operand has been flushed by the code of the right one, so what is left to
      // emit is a constant right operand behind non-constant code.
      if (rightConst) EmitValue(right);
      EmitSimpleOpcode(W(expr, 3), -1, Pos(expr, 4));
      return false;
    }
    case NODE_BOOL_OR:
    case NODE_BOOL_AND: {
      // Evaluates the right side only when the left does not settle the result. The jump is booked
      // as -1 for the path that goes on, where the right operand takes the left one's place, so
      // both paths arrive with one value. It is patched after OP_ToBool, so that opcode is run for
      // the right operand only.
      EmitExpression(W(expr, 1), block);
      const int at =
          EmitJumpPlaceholder(K(expr) == NODE_BOOL_OR ? OP_JumpIfTrueKeep : OP_JumpIfFalseKeep, -1, 2, Pos(expr, 5));
      EmitExpression(W(expr, 2), block);
      EmitSimpleOpcode(OP_ToBool, 0, Pos(expr, 4));
      Patch16(at, Pos(expr, 5));
      return false;
    }
    case NODE_BOOL_NOT:
    case NODE_BOOL_COMPLEMENT:
      EmitExpression(W(expr, 1), block);
      EmitSimpleOpcode(K(expr) == NODE_BOOL_NOT ? OP_Not : OP_Complement, 0, Pos(expr, 2));
      return false;
    default:
      return false;
  }
}

// Element records {expression, pos} of a prepend list, first item first (last source element).
std::vector<scr_node_t> ListItems(scr_node_t header) {
  std::vector<scr_node_t> items;
  for (scr_node_t it = Scr_PrependListFirst(g_inst, header); it; it = Scr_ListItemNext(g_inst, it))
    items.push_back(Scr_ListItemValue(g_inst, it));
  return items;
}

void EmitAnimation(scr_node_t primary) {
  scr_compile_state_t &s = S();
  const scr_string_t name = static_cast<scr_string_t>(W(primary, 1));
  const int pos = Pos(primary, 2);
  // ScriptCompile clears animTree at the start of a file, so the directive has to stand in the
  // same file, ahead of the function that uses an animation.
  if (!s.animTree) CompileError(pos, "#using_animtree was not specified");
  EmitOpcode(OP_PushAnimation, 1, false);
  const int slot = Alloc(4);
  Record(pos);
  // The slot chains to the previous reference of the same name; building the tree patches them.
  if (s.developerState != 2) Scr_AddAnimReferenceAt(g_inst, slot, name);
  DropTreeRef(name);
}

bool EmitOrEvalPrimitiveList(scr_node_t primary, compile_value_t *out, scr_block_t *block) {
  std::vector<scr_node_t> items = ListItems(W(primary, 1));
  const int listPos = Pos(primary, 2);
  // A single item is a pair of parentheses and passes through, constants included, so `(1 + 2) *
  // 3` still folds.
  if (items.size() == 1) return EmitOrEvalExpression(W(items[0], 0), out, block);
  if (items.size() != 3) CompileError(listPos, "expression list must have 1 or 3 parameters");
  bool allConst = true;
  compile_value_t values[3];
  for (int i = 0; i < 3; i++) {
    compile_value_t v;
    const bool c = EmitOrEvalExpression(W(items[i], 0), &v, block);
    // Constants wait only while no code has come before them. Once an element has emitted code,
    // the earlier ones have been flushed, and a later constant is written at once to keep its
    // place on the stack.
    if (c && allConst) {
      values[i] = v;
      PushCompileValue(v);
    } else if (c) {
      EmitValue(v);
    } else {
      allConst = false;
    }
  }
  if (allConst) {
    // No element emitted code, so the three entries are still on the pending list; they are
    // replaced by one vector constant.
    S().pendingCount -= 3;
    CreateConstantVector(values, listPos, out);
    return true;
  }
  EmitSimpleOpcode(OP_MakeVector, -2, listPos);
  return false;
}

bool EmitOrEvalPrimitive(scr_node_t primary, compile_value_t *out, scr_block_t *block) {
  switch (K(primary)) {
    case NODE_VARIABLE:
      EmitVariableExpression(W(primary, 1), block);
      return false;
    case NODE_CALL_EXPRESSION:
      EmitCallExpression(W(primary, 1), false, block);
      return false;
    case NODE_FUNCTION:
      EmitFunctionPointer(W(primary, 1), Pos(primary, 2));
      return false;
    case NODE_SELF:
      EmitSimpleOpcode(OP_PushSelf, 1, Pos(primary, 1));
      return false;
    case NODE_LEVEL:
      EmitSimpleOpcode(OP_PushLevel, 1, Pos(primary, 1));
      return false;
    case NODE_GAME:
      EmitSimpleOpcode(OP_PushGame, 1, Pos(primary, 1));
      return false;
    case NODE_ANIM:
      EmitSimpleOpcode(OP_PushAnim, 1, Pos(primary, 1));
      return false;
    case NODE_EXPRESSION_LIST:
      return EmitOrEvalPrimitiveList(primary, out, block);
    case NODE_SIZE:
      EmitPrimitiveExpression(W(primary, 1), block);
      EmitSimpleOpcode(OP_Size, 0, Pos(primary, 2));
      return false;
    case NODE_EMPTY_ARRAY:
      EmitSimpleOpcode(OP_PushNewArray, 1, Pos(primary, 1));
      return false;
    case NODE_ANIMATION:
      EmitAnimation(primary);
      return false;
    case NODE_ANIMTREE: {
      scr_compile_state_t &s = S();
      if (!s.animTree) CompileError(Pos(primary, 1), "#using_animtree was not specified");
      // The tree's index is written as an integer at once and false is returned, so it does not
      // take part in folding.
      EmitGetInteger(Scr_CurrentAnimTreeIndex(g_inst), Pos(primary, 1));
      return false;
    }
    case NODE_BREAKON:
      CompileError(Pos(primary, 3), "illegal function name");
    default:
      return EvalPrimitive(primary, out);
  }
}

// Makes an object the target of the field opcode that follows. Self, level and anim are selected
// without touching the stack; a variable or a call result is pushed first and taken off again by
// the select, hence the -1.
void EmitObject(scr_node_t primary, int pos, scr_block_t *block) {
  switch (K(primary)) {
    case NODE_SELF:
      EmitSimpleOpcode(OP_SelectSelfChecked, 0, Pos(primary, 1));
      return;
    case NODE_LEVEL:
      EmitSimpleOpcode(OP_SelectLevel, 0, Pos(primary, 1));
      return;
    case NODE_ANIM:
      EmitSimpleOpcode(OP_SelectAnim, 0, Pos(primary, 1));
      return;
    case NODE_VARIABLE:
      EmitVariableExpression(W(primary, 1), block);
      EmitSimpleOpcode(OP_SelectFieldObject, -1, pos);
      return;
    case NODE_CALL_EXPRESSION:
      EmitCallExpression(W(primary, 1), false, block);
      EmitSimpleOpcode(OP_SelectFieldObject, -1, pos);
      return;
    case NODE_EXPRESSION_LIST: {
      std::vector<scr_node_t> items = ListItems(W(primary, 1));
      // Parentheses around a single primitive are looked through, so `(self).x` is handled as
      // `self.x`.
      if (items.size() == 1 && K(W(items[0], 0)) == NODE_PRIMITIVE_EXPRESSION) {
        EmitObject(W(W(items[0], 0), 1), pos, block);
        return;
      }
      break;
    }
    default:
      break;
  }
  CompileError(pos, "not an object");
}

// ---------------------------------------------------------------- locals
[[noreturn]] void Uninitialised(scr_string_t name, int pos) {
  CompileError(pos, "uninitialised variable '%s'", Scr_StringIdToText(name, g_inst));
}

void EmitNewLocal(scr_string_t name, int pos) {
  EmitOpcode(OP_NewLocal, 0, false);
  // The name comes from the block's list and not from the tree node being compiled, whose
  // reference FindLocalVarIndex drops itself. With the flag set, EmitCanonicalString takes a
  // reference of its own and leaves the tree's count alone.
  S().keepRefs = true;
  EmitCanonicalString(name);
  S().keepRefs = false;
  Record(pos);
}

// Finds a local, creating it and those in front of it in the list on the way, and returns its
// distance from the newest one. With a, b and c created, a is 2 and c is 0, so the operand for the
// same local grows as more are created. The node's reference of the name is dropped, so the call
// fits one use of the name.
int FindLocalVarIndex(scr_string_t name, int pos, bool create, scr_block_t *block) {
  if (!block) CompileError(pos, "unreachable code");
  for (int i = 0; i < block->localVarsCount; i++) {
    // Locals are created lazily but strictly in list order, because the position in the list has
    // to match the position at run time. Asking for the third name while one exists creates the
    // second as well.
    if (i == block->localVarsCreateCount) {
      EmitNewLocal(block->localVars[i], pos);
      block->localVarsCreateCount++;
    }
    if (block->localVars[i] != name) continue;
    if (!block->localVarsInit[i]) {
      // A read needs an earlier assignment on this path. An increment looks the local up as a
      // place, with create set, but reads it too, so incrementFlag makes it fail like a read.
      if (!create || S().incrementFlag) Uninitialised(name, pos);
      block->localVarsInit[i] = true;
    }
    DropTreeRef(name);
    return block->localVarsCreateCount - i - 1;
  }
  // The name was never registered. For a read it was not assigned anywhere that counts; for a
  // store it means that the analysis saw the assignment only on a path that had already ended.
  if (!create || S().incrementFlag) Uninitialised(name, pos);
  CompileError(pos, "unreachable code");
}

// An opcode with short forms: shortOp + index up to shortMax, beyond that longOp with the index as
// its byte operand.
void EmitIndexedOpcode(unsigned int shortOp, int shortMax, unsigned int longOp, int index, int change, bool call) {
  // Relies on the short opcodes having consecutive numbers. With shortMax 5, index 3 becomes the
  // fourth short opcode without an operand, and index 7 becomes the long one followed by the byte
  // 7.
  if (index <= shortMax) {
    EmitOpcode(shortOp + index, change, call);
  } else {
    EmitOpcode(longOp, change, call);
    EmitByte(index);
  }
}

void EmitLocalVariable(scr_string_t name, int pos, scr_block_t *block) {
  const int index = FindLocalVarIndex(name, pos, false, block);
  EmitIndexedOpcode(OP_PushLocal0, 5, OP_PushLocal, index, 1, false);
  Record(pos);
}

void EmitLocalVariableRef(scr_string_t name, int pos, scr_block_t *block) {
  const int index = FindLocalVarIndex(name, pos, true, block);
  EmitIndexedOpcode(OP_RefLocal0, 0, OP_RefLocal, index, 0, false);
  Record(pos);
}

// An element as a place (referenced or cleared): the index, then the array as a place, then op.
void EmitElementPlaceOpcode(scr_node_t variable, unsigned int op, int pos, scr_block_t *block) {
  // Indices are pushed from the outside in, and the base comes last. For `a[1][2]` as a place the
  // order is push 2, push 1, reference a, then one element opcode per level, each using up one
  // index. Having the base last also lets EmitOpcode merge a local with its first element opcode.
  EmitExpression(W(variable, 2), block);
  scr_node_t array = W(variable, 1);
  if (K(array) == NODE_VARIABLE) EmitVariableExpressionRef(W(array, 1), block);
  else if (K(array) == NODE_GAME) EmitSimpleOpcode(OP_RefGame, 0, Pos(array, 1));
  else CompileError(Pos(variable, 3), "not an lvalue");
  EmitSimpleOpcode(op, -1, pos);
}

// A field pushed, referenced or cleared: the object, then op with the field's name.
void EmitFieldOpcode(scr_node_t variable, unsigned int op, int change, int pos, scr_block_t *block) {
  EmitObject(W(variable, 1), Pos(variable, 3), block);
  EmitOpcode(op, change, false);
  EmitCanonicalString(static_cast<scr_string_t>(W(variable, 2)));
  Record(pos);
}

void EmitVariableExpression(scr_node_t variable, scr_block_t *block) {
  switch (K(variable)) {
    case NODE_LOCAL_VARIABLE:
      EmitLocalVariable(static_cast<scr_string_t>(W(variable, 1)), Pos(variable, 2), block);
      return;
    case NODE_ARRAY_VARIABLE:
      // The index is emitted before the array, so that a local array is the last thing pushed and
      // merges with OP_PushElement into OP_PushLocalElement.
      EmitExpression(W(variable, 2), block);
      EmitPrimitiveExpression(W(variable, 1), block);
      EmitOpcode(OP_PushElement, -1, false);
      Record(Pos(variable, 4));
      Record(Pos(variable, 3));
      return;
    case NODE_FIELD_VARIABLE:
      EmitFieldOpcode(variable, OP_PushField, 1, Pos(variable, 3), block);
      return;
    case NODE_SELF_FIELD:
      CompileError(Pos(variable, 2), "self field can only be used in the script debugger");
    case NODE_DEBUGGER_VARIABLE:
      CompileError(Pos(variable, 2), "$ can only be used in the script debugger");
    default:
      return;
  }
}

void EmitVariableExpressionRef(scr_node_t variable, scr_block_t *block) {
  switch (K(variable)) {
    case NODE_LOCAL_VARIABLE:
      EmitLocalVariableRef(static_cast<scr_string_t>(W(variable, 1)), Pos(variable, 2), block);
      return;
    case NODE_ARRAY_VARIABLE:
      EmitElementPlaceOpcode(variable, OP_RefElement, Pos(variable, 3), block);
      return;
    case NODE_FIELD_VARIABLE:
      EmitFieldOpcode(variable, OP_RefField, 0, Pos(variable, 3), block);
      return;
    case NODE_SELF_FIELD:
    case NODE_DEBUGGER_VARIABLE:
      CompileError(Pos(variable, 2), "$ and self field can only be used in the script debugger");
    default:
      return;
  }
}

void EmitAssignment(scr_node_t stmt, scr_block_t *block) {
  scr_node_t variable = W(stmt, 1);
  scr_node_t expr = W(stmt, 2);
  // Assigning the literal undefined to an element or a field is compiled as a clear, with no value
  // pushed and no store. A local has no such form and takes the ordinary store of undefined below.
  const bool clearing = K(expr) == NODE_PRIMITIVE_EXPRESSION && K(W(expr, 1)) == NODE_UNDEFINED;
  if (clearing && K(variable) == NODE_ARRAY_VARIABLE) {
    EmitElementPlaceOpcode(variable, OP_ClearElement, Pos(stmt, 3), block);
    return;
  }
  if (clearing && K(variable) == NODE_FIELD_VARIABLE) {
    EmitFieldOpcode(variable, OP_ClearField, 0, Pos(stmt, 3), block);
    return;
  }
  // The value is compiled before the place, so a new local is not yet initialised while its own
  // first value is worked out: `x = x + 1` is refused when x had no value before.
  EmitExpression(expr, block);
  EmitVariableExpressionRef(variable, block);
  EmitSimpleOpcode(OP_StoreRef, -1, Pos(stmt, 3));
}

void EmitBinaryEquals(scr_node_t stmt, scr_block_t *block) {
  scr_node_t variable = W(stmt, 1);
  // The variable's node is walked twice, to read and to store. The first walk must leave the
  // tree's name references for the second; the right-hand side is walked once and is compiled with
  // the flag off again. For `a += 2` the code is push a, push 2, the operator, store a. Index
  // expressions in the variable are emitted in both walks.
  S().keepRefs = true;
  EmitVariableExpression(variable, block);
  S().keepRefs = false;
  EmitExpression(W(stmt, 2), block);
  EmitSimpleOpcode(W(stmt, 3), -1, Pos(stmt, 4));
  EmitVariableExpressionRef(variable, block);
  EmitSimpleOpcode(OP_StoreRef, -1, Pos(stmt, 4));
}

void EmitIncDec(scr_node_t stmt, bool inc, scr_block_t *block) {
  S().incrementFlag = true;
  EmitVariableExpressionRef(W(stmt, 1), block);
  S().incrementFlag = false;
  // Increment and decrement push the new value, which the store then takes off again, so the
  // statement leaves the stack as it was.
  EmitOpcode(inc ? OP_Increment : OP_Decrement, 1, false);
  Record(Pos(stmt, 2));
  EmitSimpleOpcode(OP_StoreRef, -1, Pos(stmt, 2));
}

void EmitFunctionHeader(scr_node_t params, int pos, scr_block_t *block) {
  for (scr_node_t it = Scr_AppendListFirst(g_inst, params); it; it = Scr_ListItemNext(g_inst, it)) {
    scr_node_t rec = Scr_ListItemValue(g_inst, it);
    // A new parameter has just been created, so its index is 0 and the bind merges with the
    // creation. A repeated name is found again instead: in (a, b, a) the third lookup gives 2 - 0
    // - 1 = 1 and takes the long form with an index byte.
    const int index = FindLocalVarIndex(static_cast<scr_string_t>(W(rec, 0)), Pos(rec, 1), true, block);
    EmitIndexedOpcode(OP_BindParam0, 0, OP_BindParam, index, -1, false);
    Record(Pos(rec, 1));
  }
  EmitSimpleOpcode(OP_CheckNoExtraArgs, 0, pos);
}

// ---------------------------------------------------------------- calls
scr_file_tables_t &FileTables(scr_string_t file) { return S().files[file]; }

void AddFarFileReference(scr_string_t file, int pos) { S().includes.push_back({file, 0, pos}); }

void EmitFunction(scr_node_t fn, int pos) {
  scr_compile_state_t &s = S();
  // Dropped code needs no address and must leave no slot behind: a reference recorded here would
  // later be patched into bytes that have been cut off and reused.
  if (s.developerState == 2) {
    if (K(fn) == NODE_FAR_FUNCTION) {
      DropTreeRef(static_cast<scr_string_t>(W(fn, 1)));
      DropTreeRef(static_cast<scr_string_t>(W(fn, 2)));
      g_scrFarFunctionCount[g_inst]--;
    } else {
      DropTreeRef(static_cast<scr_string_t>(W(fn, 1)));
    }
    return;
  }
  const bool developer = s.developerState != 0;
  if (K(fn) == NODE_LOCAL_FUNCTION) {
    const scr_string_t name = static_cast<scr_string_t>(W(fn, 1));
    // The address is unknown while the file is being compiled, even for a function further up, so
    // four zero bytes are reserved and noted under the name. Linking fills them in; the developer
    // flag lets it refuse a normal reference to a developer function.
    const int slot = Alloc(4);
    FileTables(s.currentFile).references[name].push_back({slot, developer, pos});
    HandTreeRef(name, SCR_STRING_USER_COMPILER);
    return;
  }
  const scr_string_t written = static_cast<scr_string_t>(W(fn, 1));
  Scr_CheckScriptName(g_inst, Scr_StringIdToText(written, g_inst), pos);
  char canonical[1028];
  // The file tables are keyed by the canonical name, so different spellings that reduce to the
  // same name share one entry. The written name is dropped only after its text has been read.
  Scr_CanonicalFileName(Scr_StringIdToText(written, g_inst), canonical);
  const scr_string_t file = Scr_InternString(canonical, g_inst, SCR_STRING_USER_COMPILER);
  DropTreeRef(written);
  const scr_string_t name = static_cast<scr_string_t>(W(fn, 2));
  HandTreeRef(name, SCR_STRING_USER_COMPILER);
  AddFarFileReference(file, pos);
  scr_file_tables_t &t = FileTables(file);
  // Linking of that file is finished and will not patch new slots, so the address is looked up and
  // written at once, with the same checks that Scr_LinkFunctionReferences makes.
  if (t.linked) {
    auto it = t.functions.find(name);
    if (it == t.functions.end() || it->second.codePos < 0) CompileError(pos, "unknown function");
    if (it->second.kind == SCR_FUNCTION_KIND_DEVELOPER && !developer)
      CompileError(pos, "normal script cannot reference a function in a /# ... #/ comment");
    EmitCodepos(static_cast<uint32_t>(it->second.codePos));
    return;
  }
  const int slot = Alloc(4);
  t.references[name].push_back({slot, developer, pos});
}

void EmitFunctionPointer(scr_node_t fn, int pos) {
  EmitOpcode(OP_PushFunction, 1, false);
  Record(pos);
  EmitFunction(fn, pos);
}

// Emits the expression of each {expression, pos} item from `it` on; returns how many there were.
int EmitItemExpressions(scr_node_t it, scr_block_t *block) {
  int count = 0;
  for (; it; it = Scr_ListItemNext(g_inst, it)) {
    EmitExpression(W(Scr_ListItemValue(g_inst, it), 0), block);
    count++;
  }
  return count;
}

int EmitCallArgs(scr_node_t args, scr_block_t *block) {
  return EmitItemExpressions(Scr_PrependListFirst(g_inst, args), block);
}

void EmitCallArgPositions(scr_node_t args) {
  for (scr_node_t it = Scr_PrependListFirst(g_inst, args); it; it = Scr_ListItemNext(g_inst, it))
    Record(Pos(Scr_ListItemValue(g_inst, it), 1));
}

// The built-in for a plain call of a plain name that the file does not define; false when none.
bool FindBuiltin(scr_node_t head, bool method, scr_builtin_t *handler, int *kind) {
  // Only an unthreaded call of a name without a file or pointer can be a built-in. A function that
  // the file defines wins over a built-in of the same name; since the first pass of ScriptCompile
  // has registered the names, this also holds for one defined further down.
  if (K(head) != NODE_CALL_NORMAL) return false;
  scr_node_t target = W(head, 1);
  if (K(target) != NODE_FUNCTION) return false;
  scr_node_t fn = W(target, 1);
  if (K(fn) != NODE_LOCAL_FUNCTION) return false;
  scr_compile_state_t &s = S();
  const scr_string_t name = static_cast<scr_string_t>(W(fn, 1));
  scr_file_tables_t &t = FileTables(s.currentFile);
  if (t.functions.count(name)) return false;
  auto &cache = method ? s.methodCache : s.functionCache;
  auto it = cache.find(name);
  if (it == cache.end()) {
    // The hooks serve as the default until Scr_SetBuiltinLookups has been given a lookup of its
    // own.
    if (!s.lookupsSet && g_inst == SCRIPTINSTANCE_SERVER) {
      s.functionLookup = scr_hooks.serverFunctionLookup;
      s.methodLookup = scr_hooks.serverMethodLookup;
    } else if (!s.lookupsSet && g_inst == SCRIPTINSTANCE_CLIENT) {
      s.functionLookup = scr_hooks.clientFunctionLookup;
      s.methodLookup = scr_hooks.clientMethodLookup;
    }
    const char *text = Scr_StringIdToText(name, g_inst);
    int developerOnly = 0;
    scr_builtin_t h{};
    if (method) h.method = s.methodLookup ? s.methodLookup(&text, &developerOnly) : nullptr;
    else h.function = s.functionLookup ? s.functionLookup(&text, &developerOnly) : nullptr;
    const int builtinKind = developerOnly ? SCR_FUNCTION_KIND_DEVELOPER : SCR_FUNCTION_KIND_NORMAL;
    // The cache is keyed by the name's id: the name is kept until loading ends, so that a later
    // name cannot take over the id of one released in between and find the wrong built-in.
    Scr_AddRefToString(name, g_inst);
    Scr_TransferStringRefToUser(name, SCR_STRING_USER_COMPILER, g_inst);
    // A failed lookup is cached as well, with a null handler, so an ordinary script function that
    // is called often is looked up only once.
    it = cache.emplace(name, scr_builtin_cache_entry_t{h, builtinKind}).first;
  }
  *kind = it->second.kind;
  *handler = it->second.handler;
  return method ? it->second.handler.method != nullptr : it->second.handler.function != nullptr;
}

// Developer code is kept in a developer script; elsewhere it is compiled for its errors and then
// dropped. Returns where the dropped code starts, or -1 when it is kept.
int BeginDeveloperCode() {
  // developerState is 0 in normal code, 1 in developer code that is kept and 2 in developer code
  // that is dropped at the end. In state 2 the emitters still run, so errors are found, but they
  // leave no lasting records of positions in that code.
  scr_compile_state_t &s = S();
  if (s.developerScript) {
    s.developerState = 1;
    return -1;
  }
  s.developerState = 2;
  return CodePos();
}

void EndDeveloperCode(int dropFrom) {
  S().developerState = 0;
  // Cutting the code also forgets the last opcode, so the code after the dropped part is not
  // merged with what stood before it.
  if (dropFrom >= 0) SetCodePos(dropFrom);
}

void EmitBuiltinCall(scr_builtin_t handler, int kind, scr_node_t object, scr_node_t head, scr_node_t args, int parenPos,
                     bool dropped, scr_block_t *block) {
  scr_compile_state_t &s = S();
  // A developer built-in called from normal code is treated as a small developer block of its own.
  // In a normal script the whole call vanishes, so its result may not be used, and only a call
  // standing as a statement is allowed.
  const bool wrap = kind == SCR_FUNCTION_KIND_DEVELOPER && s.developerState == 0;
  int dropFrom = -1;
  if (wrap) {
    if (!dropped)
      CompileError(parenPos, "return value of developer command can not be accessed if not in a /# ... #/ comment");
    dropFrom = BeginDeveloperCode();
  }
  const int count = EmitCallArgs(args, block);
  if (object) EmitPrimitiveExpression(object, block);
  if (count > 255) CompileError(parenPos, "parameter count exceeds 256");
  // The arguments and the object come off and one result goes on: for a method -(count + 1) + 1 =
  // -count, for a function 1 - count. Up to five arguments are counted in the opcode itself.
  if (object) EmitIndexedOpcode(OP_CallMethod0, 5, OP_CallMethod, count, -count, true);
  else EmitIndexedOpcode(OP_CallBuiltin0, 5, OP_CallBuiltin, count, 1 - count, true);
  Record(parenPos, SOURCE_POS_BUILTIN);
  EmitShort(static_cast<uint32_t>(Scr_GetBuiltinIndex(g_inst, handler, object != 0)));
  if (scrDebugSwitches[g_inst].debugInfo) EmitCallArgPositions(args);
  if (dropped) EmitSimpleOpcode(OP_Pop, -1, parenPos);
  // The call uses a handler index instead of the name, so the name's reference is dropped.
  // FindBuiltin has already checked that the nodes have the shape this chain of words relies on.
  DropTreeRef(static_cast<scr_string_t>(W(W(W(head, 1), 1), 1)));
  if (wrap) EndDeveloperCode(dropFrom);
}

void EmitCallInternal(scr_node_t object, scr_node_t head, scr_node_t args, int parenPos, bool dropped,
                      scr_block_t *block) {
  int kind = 0;
  scr_builtin_t h{};
  if (FindBuiltin(head, object != 0, &h, &kind)) {
    EmitBuiltinCall(h, kind, object, head, args, parenPos, dropped, block);
    return;
  }
  const bool thread = K(head) == NODE_CALL_THREAD;
  // The mark tells an ordinary call where its arguments start. A thread gets none and has its
  // argument count written behind the function address instead.
  if (!thread) EmitSimpleOpcode(OP_PushCallMark, 1, parenPos);
  const int count = EmitCallArgs(args, block);
  if (object) EmitPrimitiveExpression(object, block);
  scr_node_t target = W(head, 1);
  const bool pointer = K(target) == NODE_FUNCTION_POINTER;
  if (pointer) EmitExpression(W(target, 1), block);
  // By [thread][pointer][object]. The call takes its arguments, the object and the pointer off the
  // stack; a call's result takes the place of its mark, a thread (no mark) pushes one.
  static const unsigned int kCallOps[2][2][2] = {{{OP_Call, OP_CallOn}, {OP_CallPointer, OP_CallOnPointer}},
                                                 {{OP_Thread, OP_ThreadOn}, {OP_ThreadPointer, OP_ThreadOnPointer}}};
  const bool on = object != 0;
  // Checked with `self f(1, 2)`: mark, two arguments and self make 4, the change is 0 - 2 - 1 =
  // -3, and one result is left. `thread f(1, 2)` pushes 2 and changes by 1 - 2 = -1, which also
  // leaves one.
  EmitOpcode(kCallOps[thread][pointer][on], (thread ? 1 : 0) - count - (on ? 1 : 0) - (pointer ? 1 : 0), true);
  Record(parenPos, SOURCE_POS_CALL);
  if (!pointer) EmitFunction(W(target, 1), Pos(target, 2));
  if (thread) EmitCodepos(static_cast<uint32_t>(count));
  if (scrDebugSwitches[g_inst].debugInfo) EmitCallArgPositions(args);
  if (dropped) EmitSimpleOpcode(OP_Pop, -1, parenPos);
}

void EmitCallExpression(scr_node_t call, bool dropped, scr_block_t *block) {
  if (K(call) == NODE_CALL) EmitCallInternal(0, W(call, 1), W(call, 2), Pos(call, 3), dropped, block);
  else EmitCallInternal(W(call, 1), W(call, 2), W(call, 3), Pos(call, 5), dropped, block);
}

// ---------------------------------------------------------------- statements
void EmitStatement(scr_node_t stmt, bool last, int endPos, scr_block_t *block);

// Drops the locals created beyond the first `keep`, so 4 created with keep 2 drops 2. On an ended
// path nothing is emitted, so callers must do this before they set the abort level. The block's
// own created count stays as it was, since other code may still be compiled from it.
void EmitRemoveLocalVars(scr_block_t *block, int keep, int pos) {
  if (block->abortLevel) return;
  const int count = block->localVarsCreateCount - keep;
  if (count <= 0) return;
  EmitOpcode(OP_DropLocals, 0, false);
  EmitByte(count);
  Record(pos);
}

// Creates the shared locals that do not exist yet, up front instead of at first use. With 1
// created and 3 public, two are created. They stay uninitialised, so a read before an assignment
// is still refused.
void EmitCreateLocalVars(scr_block_t *block, int pos) {
  for (int i = block->localVarsCreateCount; i < block->localVarsPublicCount; i++) {
    EmitNewLocal(block->localVars[i], pos);
    block->localVarsCreateCount++;
  }
}

bool IsDeveloperList(scr_node_t s) { return K(s) == NODE_DEVELOPER_STATEMENT_LIST; }

void EmitStatementList(scr_node_t list, bool last, int endPos, scr_block_t *block) {
  // A statement is the list's last when no kept one follows it (a normal script drops developer
  // lists): the last kept one is found once, not by a scan after each statement, which took time
  // quadratic in a run of developer lists.
  scr_node_t lastKept = 0;
  for (scr_node_t it = Scr_AppendListFirst(g_inst, list); it; it = Scr_ListItemNext(g_inst, it)) {
    if (S().developerScript || !IsDeveloperList(Scr_ListItemValue(g_inst, it))) lastKept = it;
  }
  // Becomes true at the last kept statement and stays true for the developer lists behind it; a
  // list in which nothing is kept is tail from the start.
  bool tail = !lastKept;
  for (scr_node_t it = Scr_AppendListFirst(g_inst, list); it; it = Scr_ListItemNext(g_inst, it)) {
    if (it == lastKept) tail = true;
    EmitStatement(Scr_ListItemValue(g_inst, it), last && tail, endPos, block);
  }
}

// Ends a branch. Where the function has nothing left to run after it, the thread simply ends and
// the locals need no removal; otherwise those the branch made for itself are dropped, so both ways
// past it arrive with the same locals.
void CloseBranch(scr_block_t *branch, bool last, int pos) {
  if (last) {
    EmitSimpleOpcode(OP_End, 0, pos);
    return;
  }
  EmitRemoveLocalVars(branch, branch->localVarsPublicCount, pos);
}

// Bookkeeping that loops and switches save on entry and restore on exit.
struct loop_save_t {
  bool breakAllowed, continueAllowed;
  std::vector<scr_jump_t> *breakChain, *continueChain;
  scr_block_t *breakTarget, *continueTarget;
  bool breakIsSwitch;
  std::vector<scr_block_t *> *breakBlocks, *continueBlocks;
  std::vector<scr_case_t> *caseList;
  scr_block_t *currentCaseBlock;
  bool inSwitch;
  // The constructor copies the current state into the object and the destructor writes it back. It
  // has to be the first thing declared in a loop or switch, so that the outer settings are saved
  // before they are changed and restored on leaving.
  loop_save_t() { Transfer(S(), *this); }
  ~loop_save_t() { Transfer(*this, S()); }
  // The compile state and the saved copy name these fields alike.
  template <typename From, typename To>
  static void Transfer(const From &from, To &to) {
    to.breakAllowed = from.breakAllowed;
    to.continueAllowed = from.continueAllowed;
    to.breakChain = from.breakChain;
    to.continueChain = from.continueChain;
    to.breakTarget = from.breakTarget;
    to.continueTarget = from.continueTarget;
    to.breakIsSwitch = from.breakIsSwitch;
    to.breakBlocks = from.breakBlocks;
    to.continueBlocks = from.continueBlocks;
    to.caseList = from.caseList;
    to.currentCaseBlock = from.currentCaseBlock;
    to.inSwitch = from.inSwitch;
  }
};

void EmitIf(scr_node_t stmt, bool last, int endPos, scr_block_t *block) {
  EmitExpression(W(stmt, 1), block);
  const int at = EmitJumpPlaceholder(OP_JumpIfFalse, -1, 2, Pos(stmt, 3));
  scr_block_t *branch = BlockOf(W(stmt, 4));
  CopyBlock(branch, block);
  EmitStatement(W(stmt, 2), last, endPos, branch);
  CloseBranch(branch, last, endPos);
  // Patched after the branch is closed, so a false condition skips the removal of locals that only
  // the branch created.
  Patch16(at, Pos(stmt, 3));
}

void EmitIfElse(scr_node_t stmt, bool last, int endPos, scr_block_t *block) {
  EmitExpression(W(stmt, 1), block);
  const int at = EmitJumpPlaceholder(OP_JumpIfFalse, -1, 2, Pos(stmt, 4));
  scr_block_t *thenBlock = BlockOf(W(stmt, 6));
  scr_block_t *elseBlock = BlockOf(W(stmt, 7));
  CopyBlock(thenBlock, block);
  EmitStatement(W(stmt, 2), last, endPos, thenBlock);
  EmitRemoveLocalVars(thenBlock, thenBlock->localVarsPublicCount, Pos(stmt, 5));
  int jump = -1;
  // When nothing follows the statement, the then-branch ends the thread instead of jumping over
  // the else-branch. The four zero bytes take the space of the jump's operand.
  if (last) {
    EmitSimpleOpcode(OP_End, 0, Pos(stmt, 5));
    EmitCodepos(0);
  } else {
    jump = EmitJumpPlaceholder(OP_Jump, 0, 4, Pos(stmt, 5));
  }
  Patch16(at, Pos(stmt, 4));
  // The else-branch is copied from the block as it was before the `if`, not from the then-branch;
  // the block's counts are not touched until both are compiled.
  CopyBlock(elseBlock, block);
  EmitStatement(W(stmt, 3), last, endPos, elseBlock);
  CloseBranch(elseBlock, last, endPos);
  if (jump >= 0) Patch32(jump);
  scr_block_t *alive[2];
  int n = 0;
  if (!thenBlock->abortLevel) alive[n++] = thenBlock;
  if (!elseBlock->abortLevel) alive[n++] = elseBlock;
  // Only branches that go on take part. For `if (c) x = 1; else x = 2;` with c as a parameter, one
  // local exists before; both branches create x, their public count is 2, and x is afterwards
  // created and initialised in the enclosing block.
  InitFromChildBlocks(block, alive, n);
}

// Condition of a loop: returns false for an endless loop (no test), else the exit placeholder.
int EmitLoopCondition(scr_node_t cond, int pos, scr_block_t *block, bool *endless) {
  compile_value_t v;
  *endless = false;
  // A constant number decides the loop here: nonzero makes it endless with no test at all, and
  // zero is refused. A constant of another type is emitted and tested at run time.
  if (EmitOrEvalExpression(cond, &v, block)) {
    if (v.value.type == SCR_TYPE_INT || v.value.type == SCR_TYPE_FLOAT) {
      const bool truth = v.value.type == SCR_TYPE_INT ? v.value.u.intValue != 0 : v.value.u.floatValue != 0.0f;
      if (!truth) CompileError(pos, "conditional expression cannot be always false");
      *endless = true;
      return -1;
    }
    EmitValue(v);
  }
  return EmitJumpPlaceholder(OP_JumpIfFalse, -1, 2, pos);
}

void EmitLoopBack(int loopStart, int pos) {
  EmitOpcode(OP_LoopBack, 0, false);
  const int at = Alloc(2);
  Record(pos);
  // The jump goes backwards, and the distance counts from behind the operand. With the loop
  // starting at 40 and the operand at 101 it is 103 - 40 = 63.
  const int distance = (at + 2) - loopStart;
  if (distance > 0xffff) CompileError(pos, "jump distance exceeds 65535 bytes");
  Put16(at, static_cast<uint32_t>(distance));
}

// The jumps and blocks that break and continue collect while a loop's body is compiled.
struct loop_chains_t {
  std::vector<scr_jump_t> breaks, continues;
  std::vector<scr_block_t *> breakBlocks, continueBlocks;
};

// Points break and continue at this loop; breaks are joined only where the loop is endless.
void EnterLoopBody(loop_chains_t &chains, bool endless, bool joinContinues, scr_block_t *block) {
  // The loop's locals were created before its start, so a break or continue goes back to the
  // number that block has now. Breaks are collected only for an endless loop, and continues only
  // where a step follows them, as in a `for`.
  scr_compile_state_t &s = S();
  s.breakChain = &chains.breaks;
  s.continueChain = &chains.continues;
  s.breakBlocks = endless ? &chains.breakBlocks : nullptr;
  s.continueBlocks = joinContinues ? &chains.continueBlocks : nullptr;
  s.breakTarget = block;
  s.continueTarget = block;
  s.breakIsSwitch = false;
  s.breakAllowed = true;
  s.continueAllowed = true;
  s.inSwitch = false;
  s.currentCaseBlock = nullptr;
}

void CloseLoop(loop_chains_t &chains, int loopStart, int backPos, int exitAt, int exitPos, bool endless,
               scr_block_t *block) {
  // The jump back comes first, so that the failed condition and the breaks, which are patched
  // next, land behind it, outside the loop.
  EmitLoopBack(loopStart, backPos);
  if (exitAt >= 0) Patch16(exitAt, exitPos);
  for (const scr_jump_t &j : chains.breaks) PatchJump(j);
  if (endless) {
    // An endless loop is left only through its breaks, so their common state is what the following
    // code may rely on.
    InitFromChildBlocks(block, chains.breakBlocks.data(), static_cast<int>(chains.breakBlocks.size()));
  }
}

void EmitWhile(scr_node_t stmt, int endPos, scr_block_t *block) {
  loop_save_t saved;
  scr_compile_state_t &s = S();
  s.breakAllowed = false;
  s.continueAllowed = false;
  scr_block_t *body = BlockOf(W(stmt, 5));
  CopyBlock(body, block);
  // Creating the locals before loopStart keeps them out of the repeated part; inside it, each
  // round would create them again. The enclosing block takes over the count, because they go on
  // existing after the loop.
  EmitCreateLocalVars(body, Pos(stmt, 3));
  block->localVarsCreateCount = body->localVarsCreateCount;
  const int loopStart = CodePos();
  bool endless = false;
  const int exitAt = EmitLoopCondition(W(stmt, 1), Pos(stmt, 3), block, &endless);
  loop_chains_t chains;
  EnterLoopBody(chains, endless, false, block);
  EmitStatement(W(stmt, 2), false, endPos, body);
  if (body->abortLevel != SCR_ABORT_RETURN) body->abortLevel = SCR_ABORT_NONE;
  // In a while loop the continues land on the jump back, which leads to the next test of the
  // condition.
  for (const scr_jump_t &j : chains.continues) PatchJump(j);
  scr_node_t bodyStmt = W(stmt, 2);
  const int backPos = K(bodyStmt) == NODE_STATEMENT_LIST ? Pos(bodyStmt, 3) : Pos(stmt, 3);
  CloseLoop(chains, loopStart, backPos, exitAt, Pos(stmt, 3), endless, block);
}

void EmitFor(scr_node_t stmt, int endPos, scr_block_t *block) {
  loop_save_t saved;
  scr_compile_state_t &s = S();
  s.breakAllowed = false;
  s.continueAllowed = false;
  // The start statement belongs to the enclosing block and is compiled before the body's block is
  // copied, so its counter is known in the body and in the step.
  EmitStatement(W(stmt, 1), false, endPos, block);
  scr_block_t *body = BlockOf(W(stmt, 7));
  scr_block_t *step = BlockOf(W(stmt, 8));
  if (!body || !step) CompileError(Pos(stmt, 6), "unreachable code");
  CopyBlock(body, block);
  EmitCreateLocalVars(body, Pos(stmt, 5));
  block->localVarsCreateCount = body->localVarsCreateCount;
  // Copied after the loop's locals were created, so that the step does not create them a second
  // time.
  CopyBlock(step, block);
  const int loopStart = CodePos();
  scr_node_t cond = W(stmt, 2);
  bool endless = true;
  int exitAt = -1;
  if (K(cond) != NODE_EMPTY) exitAt = EmitLoopCondition(W(cond, 1), Pos(stmt, 5), block, &endless);
  loop_chains_t chains;
  EnterLoopBody(chains, endless, true, block);
  EmitStatement(W(stmt, 4), false, endPos, body);
  // Falling off the end of the body is one more way into the step, so it joins the continues.
  AddBlockTo(&chains.continueBlocks, body);
  if (body->abortLevel != SCR_ABORT_RETURN) body->abortLevel = SCR_ABORT_NONE;
  for (const scr_jump_t &j : chains.continues) PatchJump(j);
  // The step may read a local only if each way into it, by continue or off the end, has set it.
  InitFromChildBlocks(step, chains.continueBlocks.data(), static_cast<int>(chains.continueBlocks.size()));
  s.breakAllowed = false;
  s.continueAllowed = false;
  EmitStatement(W(stmt, 3), false, endPos, step);
  CloseLoop(chains, loopStart, Pos(stmt, 5), exitAt, Pos(stmt, 5), endless, block);
}

void EmitBreakOrContinue(scr_node_t stmt, bool isBreak, scr_block_t *block) {
  scr_compile_state_t &s = S();
  const int pos = Pos(stmt, 1);
  const bool allowed = isBreak ? s.breakAllowed : s.continueAllowed;
  if (!allowed || !block || block->abortLevel)
    CompileError(pos, isBreak ? "illegal break statement" : "illegal continue statement");
  // Every path that leaves for the same place must arrive with the same locals: a loop's locals
  // were all created before it starts; a switch's join keeps the enclosing block's names.
  if (isBreak) {
    AddBlockTo(s.breakBlocks, block);
    const scr_block_t *target = s.breakTarget;
    int keep = target ? target->localVarsCreateCount : 0;
    // Cases may have created locals that are still shared after the switch. With 2 created in the
    // switch block, 3 public in this case and 4 names in the target, 3 are kept; dropping to 2
    // would lose one that the join counts as existing.
    if (target && s.breakIsSwitch) keep = std::max(keep, std::min(block->localVarsPublicCount, target->localVarsCount));
    EmitRemoveLocalVars(block, keep, pos);
    block->abortLevel = SCR_ABORT_BREAK;
  } else {
    AddBlockTo(s.continueBlocks, block);
    EmitRemoveLocalVars(block, s.continueTarget ? s.continueTarget->localVarsCreateCount : 0, pos);
    block->abortLevel = SCR_ABORT_CONTINUE;
  }
  const int at = EmitJumpPlaceholder(OP_Jump, 0, 4, pos);
  // A jump in dropped code is not noted, since its operand is cut off with the code and patching
  // it later would write into other bytes.
  if (s.developerState != 2) (isBreak ? s.breakChain : s.continueChain)->push_back({at, 4, pos});
}

void EmitCaseLabel(scr_node_t stmt, std::vector<scr_case_t> &cases) {
  scr_compile_state_t &s = S();
  uint32_t key = 0;
  int pos;
  if (K(stmt) == NODE_CASE) {
    scr_node_t value = W(stmt, 1);
    pos = Pos(stmt, 2);
    if (K(value) == NODE_INTEGER || K(value) == NODE_MINUS_INTEGER) {
      const int v = K(value) == NODE_INTEGER ? static_cast<int>(W(value, 1)) : static_cast<int>(0u - W(value, 1));
      if (v < SCR_ARRAY_INDEX_MIN || v > SCR_ARRAY_INDEX_MAX) {
        char text[64];
        snprintf(text, sizeof(text), "%d", v);
        CompileError(Pos(value, 2), "case index %s out of range", text);
      }
      // Shifts the number so that keys sort like the values they stand for: -1 gives 0x7fffff, 0
      // gives 0x800000 and 5 gives 0x800005. A string case uses the string's id as the key.
      key = (static_cast<uint32_t>(v) - 0x800000u) & 0xffffffu;
    } else if (K(value) == NODE_STRING) {
      key = W(value, 1);
      // The map keeps the string while the case list compares ids, in skipped developer code too
      // (which once kept the tree's reference for ever).
      HandTreeRef(static_cast<scr_string_t>(key), SCR_STRING_USER_MAP);
    } else {
      CompileError(pos, "case expression must be an int or string");
    }
  } else {
    pos = Pos(stmt, 1);
  }
  // The key stays 0 for a default label. The code position is where the case's statements start,
  // as they are compiled right after this call.
  if (s.developerState != 2) cases.push_back({key, CodePos(), pos});
}

// Where a statement is reported: its keyword, operator or call position.
int StatementPos(scr_node_t stmt) {
  switch (K(stmt)) {
    case NODE_ASSIGNMENT:
    case NODE_WAIT:
    case NODE_WAITTILL:
    case NODE_WAITTILLMATCH:
    case NODE_NOTIFY:
    case NODE_ENDON:
    case NODE_IF:
    case NODE_SWITCH:
      return Pos(stmt, 3);
    case NODE_BINARY_EQUALS:
    case NODE_IF_ELSE:
    case NODE_WHILE:
      return Pos(stmt, 4);
    case NODE_INCREMENT:
    case NODE_DECREMENT:
    case NODE_RETURN:
    case NODE_STATEMENT_LIST:
    case NODE_DEVELOPER_STATEMENT_LIST:
    case NODE_PROF_BEGIN:
    case NODE_PROF_END:
    case NODE_CASE:
      return Pos(stmt, 2);
    case NODE_FOR:
      return Pos(stmt, 6);
    case NODE_CALL_STATEMENT: {
      scr_node_t call = W(stmt, 1);
      return K(call) == NODE_CALL ? Pos(call, 3) : Pos(call, 5);
    }
    default:
      return Pos(stmt, 1);
  }
}

// A case block that ends keeps the switch block's locals and those its join made public.
int CaseKeep(const scr_block_t *caseBlock, const scr_block_t *switchBlock) {
  // With 3 public names in the case and 2 locals in the switch block, 3 are kept.
  return std::max(caseBlock->localVarsPublicCount, switchBlock->localVarsCreateCount);
}

void EmitSwitch(scr_node_t stmt, int endPos, scr_block_t *block) {
  loop_save_t saved;
  scr_compile_state_t &s = S();
  std::vector<scr_case_t> cases;
  s.caseList = &cases;
  // No break is allowed until the first label has been seen. The setting for continue is left
  // alone, so a continue inside the switch applies to the loop around it.
  s.breakAllowed = false;
  EmitExpression(W(stmt, 1), block);
  const int switchAt = EmitJumpPlaceholder(OP_Switch, -1, 4, Pos(stmt, 3));
  std::vector<scr_jump_t> breaks;
  std::vector<scr_block_t *> breakBlocks;
  s.breakChain = &breaks;
  s.breakBlocks = &breakBlocks;
  s.breakTarget = block;
  s.breakIsSwitch = true;
  s.inSwitch = true;
  bool hasDefault = false;
  scr_block_t *current = nullptr;
  for (scr_node_t it = Scr_AppendListFirst(g_inst, W(stmt, 2)); it; it = Scr_ListItemNext(g_inst, it)) {
    scr_node_t item = Scr_ListItemValue(g_inst, it);
    const scr_node_kind_t k = K(item);
    if (k == NODE_CASE || k == NODE_DEFAULT) {
      // The previous case falls through into this label. Its private locals are dropped first, so
      // that the code behind the label finds the same locals whether it is reached from above or
      // from the table.
      if (current) EmitRemoveLocalVars(current, CaseKeep(current, block), Pos(item, k == NODE_CASE ? 2 : 1));
      if (k == NODE_DEFAULT) hasDefault = true;
      current = BlockOf(W(item, k == NODE_CASE ? 3 : 2));
      CopyBlock(current, block);
      EmitCaseLabel(item, cases);
      s.breakAllowed = true;
      continue;
    }
    // After a case has ended, or before the first one, only empty statements are accepted;
    // anything else could never be reached.
    if (!current) {
      if (K(item) == NODE_EMPTY) continue;
      CompileError(StatementPos(item), "missing case statement");
    }
    EmitStatement(item, false, endPos, current);
    // A case that ends by break, continue or return is closed, and the next statement has to be a
    // label.
    if (current->abortLevel) current = nullptr;
  }
  if (current) {
    EmitRemoveLocalVars(current, CaseKeep(current, block), endPos);
    if (hasDefault) {
      // Running off the last case counts as leaving the switch, but only matters for the join when
      // a default makes the join valid.
      AddBlockTo(&breakBlocks, current);
    }
  }
  if (hasDefault) InitFromChildBlocks(block, breakBlocks.data(), static_cast<int>(breakBlocks.size()));
  // The case table, largest key first so that "default" (key 0) is last.
  EmitOpcode(OP_SwitchTable, 0, false);
  const int countAt = Alloc(2);
  // The operand of OP_Switch leads to the count field, not to the opcode in front of it. With the
  // operand at 20 and the count at 80 the distance is 80 - 24 = 56.
  Put32(switchAt, static_cast<uint32_t>(countAt - (switchAt + 4)));
  std::stable_sort(cases.begin(), cases.end(), [](const scr_case_t &a, const scr_case_t &b) { return a.key > b.key; });
  // Equal keys are neighbours after sorting, so one pass finds them; the error names the one
  // further down in the source. Two default labels share the key 0 and are caught here as well.
  for (size_t i = 1; i < cases.size(); i++) {
    if (cases[i].key == cases[i - 1].key) {
      const scr_case_t &later = cases[i].sourcePos > cases[i - 1].sourcePos ? cases[i] : cases[i - 1];
      CompileError(later.sourcePos, "duplicate case expression");
    }
  }
  if (cases.size() > 0xffff) CompileError(Pos(stmt, 3), "switch has more than 65535 cases");
  for (const scr_case_t &c : cases) {
    EmitCodepos(c.key);
    EmitCodepos(static_cast<uint32_t>(c.codePos));
  }
  Put16(countAt, static_cast<uint32_t>(cases.size()));
  // The breaks land behind the table, so its entries are not run as code.
  for (const scr_jump_t &j : breaks) PatchJump(j);
}

void EmitDevStatementList(scr_node_t stmt, int endPos, scr_block_t *block) {
  scr_compile_state_t &s = S();
  if (s.developerState) CompileError(Pos(stmt, 2), "cannot recurse /#");
  scr_block_t *dev = BlockOf(W(stmt, 3));
  CopyBlock(dev, block);
  const int dropFrom = BeginDeveloperCode();
  EmitStatementList(W(stmt, 1), false, endPos, dev);
  // Only code that is kept has created its locals at run time, so only then is their removal
  // emitted. The enclosing block's counts are not changed, so the code after the list compiles the
  // same in both cases.
  if (dropFrom < 0) EmitRemoveLocalVars(dev, dev->localVarsPublicCount, endPos);
  EndDeveloperCode(dropFrom);
}

void EmitWaittill(scr_node_t stmt, scr_block_t *block) {
  scr_node_t first = Scr_AppendListFirst(g_inst, W(stmt, 2));
  scr_node_t event = Scr_ListItemValue(g_inst, first);
  EmitExpression(W(event, 0), block);
  EmitPrimitiveExpression(W(stmt, 1), block);
  EmitSimpleOpcode(OP_Waittill, -2, Pos(stmt, 4));
  // The names after the event are bound once the wait is over: each is created if need be and
  // counts as initialised from here on. OP_DropArgs closes the statement after the last one.
  for (scr_node_t it = Scr_ListItemNext(g_inst, first); it; it = Scr_ListItemNext(g_inst, it)) {
    scr_node_t rec = Scr_ListItemValue(g_inst, it);
    const int index = FindLocalVarIndex(static_cast<scr_string_t>(W(rec, 0)), Pos(rec, 1), true, block);
    EmitOpcode(OP_BindWaittillParam, 0, false);
    EmitByte(index);
    Record(Pos(rec, 1));
  }
  EmitSimpleOpcode(OP_DropArgs, 0, Pos(stmt, 4));
}

void EmitWaittillmatch(scr_node_t stmt, scr_block_t *block) {
  scr_node_t first = Scr_AppendListFirst(g_inst, W(stmt, 2));
  // The match values are pushed before the event name and the object. The count byte covers the
  // values alone, while the stack change also covers the other two: three values give -(3 + 2) =
  // -5.
  const int count = EmitItemExpressions(Scr_ListItemNext(g_inst, first), block);
  EmitExpression(W(Scr_ListItemValue(g_inst, first), 0), block);
  EmitPrimitiveExpression(W(stmt, 1), block);
  if (count > 255) CompileError(Pos(stmt, 4), "waittillmatch has more than 255 match values");
  EmitOpcode(OP_WaittillMatch, -(count + 2), false);
  EmitByte(count);
  Record(Pos(stmt, 4));
  EmitSimpleOpcode(OP_DropArgs, 0, Pos(stmt, 4));
}

void EmitNotify(scr_node_t stmt, scr_block_t *block) {
  EmitSimpleOpcode(OP_PushArgsMark, 1, Pos(stmt, 4));
  const int n = EmitCallArgs(W(stmt, 2), block);
  EmitPrimitiveExpression(W(stmt, 1), block);
  // Takes off the mark, the n values, which include the event name, and the object. That is the
  // same number as was pushed, so the statement leaves the stack unchanged.
  EmitSimpleOpcode(OP_Notify, -(n + 2), Pos(stmt, 4));
}

void EmitStatement(scr_node_t stmt, bool last, int endPos, scr_block_t *block) {
  scr_compile_state_t &s = S();
  const scr_node_kind_t k = K(stmt);
  switch (k) {
    case NODE_ASSIGNMENT:
      EmitAssignment(stmt, block);
      return;
    case NODE_BINARY_EQUALS:
      EmitBinaryEquals(stmt, block);
      return;
    case NODE_INCREMENT:
      EmitIncDec(stmt, true, block);
      return;
    case NODE_DECREMENT:
      EmitIncDec(stmt, false, block);
      return;
    case NODE_CALL_STATEMENT:
      EmitCallExpression(W(stmt, 1), true, block);
      return;
    case NODE_RETURN:
      if (!block->abortLevel) block->abortLevel = SCR_ABORT_RETURN;
      EmitExpression(W(stmt, 1), block);
      EmitSimpleOpcode(OP_Return, -1, Pos(stmt, 2));
      return;
    case NODE_END:
      if (!block->abortLevel) block->abortLevel = SCR_ABORT_RETURN;
      EmitSimpleOpcode(OP_End, 0, Pos(stmt, 1));
      return;
    case NODE_WAIT:
      EmitExpression(W(stmt, 1), block);
      EmitSimpleOpcode(OP_Wait, -1, Pos(stmt, 3));
      return;
    case NODE_WAITTILLFRAMEEND:
      EmitSimpleOpcode(OP_WaittillFrameEnd, 0, Pos(stmt, 1));
      return;
    case NODE_WAITTILL:
      EmitWaittill(stmt, block);
      return;
    case NODE_WAITTILLMATCH:
      EmitWaittillmatch(stmt, block);
      return;
    case NODE_NOTIFY:
      EmitNotify(stmt, block);
      return;
    case NODE_ENDON:
      EmitExpression(W(stmt, 2), block);
      EmitPrimitiveExpression(W(stmt, 1), block);
      EmitSimpleOpcode(OP_Endon, -2, Pos(stmt, 4));
      return;
    case NODE_IF:
      EmitIf(stmt, last, endPos, block);
      return;
    case NODE_IF_ELSE:
      EmitIfElse(stmt, last, endPos, block);
      return;
    case NODE_WHILE:
      EmitWhile(stmt, endPos, block);
      return;
    case NODE_FOR:
      EmitFor(stmt, endPos, block);
      return;
    case NODE_BREAK:
      EmitBreakOrContinue(stmt, true, block);
      return;
    case NODE_CONTINUE:
      EmitBreakOrContinue(stmt, false, block);
      return;
    case NODE_SWITCH:
      EmitSwitch(stmt, endPos, block);
      return;
    case NODE_CASE:
      CompileError(Pos(stmt, 2), "illegal case statement");
    case NODE_DEFAULT:
      CompileError(Pos(stmt, 1), "illegal default statement");
    case NODE_STATEMENT_LIST:
      EmitStatementList(W(stmt, 1), last, endPos, block);
      return;
    case NODE_DEVELOPER_STATEMENT_LIST:
      EmitDevStatementList(stmt, endPos, block);
      return;
    case NODE_PROF_BEGIN:
    case NODE_PROF_END:
      // The opcode exists only in a developer script, but the name's reference has to be dropped
      // in both cases, as nothing else takes it.
      if (s.developerScript) {
        EmitOpcode(k == NODE_PROF_BEGIN ? OP_ProfileBegin : OP_ProfileEnd, 0, false);
        EmitByte(0);
        Record(Pos(stmt, 2));
      }
      DropTreeRef(static_cast<scr_string_t>(W(stmt, 1)));
      return;
    default:
      return;
  }
}

// ---------------------------------------------------------------- functions and files
void EmitThread(scr_node_t def, bool developer) {
  scr_compile_state_t &s = S();
  const scr_string_t name = static_cast<scr_string_t>(W(def, 1));
  const int namePos = Pos(def, 4);
  const int closePos = Pos(def, 5);
  // The whole body is analysed before any code is written, because a branch needs to know which of
  // its locals are used jointly later on.
  scr_block_t *block = CalcLocalVarsThread(W(def, 2), W(def, 3));
  SetSlot(def, 6, block);
  // The analysis leaves the path's end state in the record; compiling walks the path again.
  block->abortLevel = SCR_ABORT_NONE;

  const int dropFrom = developer ? BeginDeveloperCode() : -1;
  const bool discard = dropFrom >= 0;
  s.breakChain = s.continueChain = nullptr;
  s.breakBlocks = s.continueBlocks = nullptr;
  s.breakAllowed = s.continueAllowed = false;
  s.caseList = nullptr;
  s.inSwitch = false;
  bool &first = developer ? s.firstDeveloper : s.firstNormal;
  // The first function of each kind in a file is preceded by a single OP_End. In dropped developer
  // code it is cut off with the rest.
  if (first) {
    first = false;
    EmitOpcode(OP_End, 0, false);
    Record(0);
  }
  // A dropped function gets no address. The entry is filled in right before the header, so that
  // calls start with the binding of the parameters.
  if (!discard) {
    scr_function_entry_t &e = FileTables(s.currentFile).functions[name];
    e.codePos = CodePos();
    e.file = s.currentFile;
  }
  Scr_PatchPendingSourcePos(g_inst, namePos);
  // The depth figures are kept per function and have to be reset before its first opcode, as the
  // limit below looks at this function alone.
  s.depth = s.maxDepth = s.maxCallDepth = 0;
  HandTreeRef(name, SCR_STRING_USER_COMPILER);

  EmitFunctionHeader(W(def, 2), namePos, block);
  EmitStatementList(W(def, 3), true, closePos, block);
  EmitOpcode(OP_End, 0, false);
  Record(closePos, SOURCE_POS_STATEMENT);
  // A call level weighs 32 entries: a call depth of 60 with a maximum depth of 100 gives 2020 and
  // passes, while 62 with 64 gives 2048 and is refused.
  if (32 * s.maxCallDepth + s.maxDepth >= 2048) CompileError(namePos, "function exceeds operand stack size");
  if (developer) EndDeveloperCode(dropFrom);
}

void DefineThread(scr_string_t name, int kind, int pos) {
  scr_compile_state_t &s = S();
  scr_file_tables_t &t = FileTables(s.currentFile);
  auto it = t.functions.find(name);
  // An entry with a kind is a real definition. If it has no code position yet, it was registered
  // by this pass and the clash lies within the file; otherwise the message names the file that it
  // came from.
  if (it != t.functions.end() && it->second.kind) {
    if (it->second.codePos < 0) CompileError(pos, "function '%s' already defined", Scr_StringIdToText(name, g_inst));
    char text[2048];
    snprintf(text, sizeof(text), "function '%s' already defined in '%s'", Scr_StringIdToText(name, g_inst),
             Scr_StringIdToText(it->second.file, g_inst));
    CompileError(pos, "%s", text);
  }
  scr_function_entry_t &e = t.functions[name];
  e.kind = kind;
  e.file = s.currentFile;
  // -1 marks the function as known but not compiled; EmitThread replaces it with the real
  // position.
  e.codePos = -1;
}

}  // namespace

scr_compile_state_t &Scr_CompileState(scr_instance_t inst) { return g_compile[inst]; }

namespace {
void CountTreeRef(scr_instance_t inst, scr_string_t id, int change) {
  // Id 0 means no string and is not counted. The table is made on first use with one counter for
  // each value an id can take, which is 65536 for two-byte ids.
  if (!id) return;
  scr_compile_state_t &s = g_compile[inst];
  if (s.treeRefs.empty()) s.treeRefs.assign(size_t{1} << (8 * sizeof(scr_string_t)), 0);
  int32_t &n = s.treeRefs[id];
  // Keeps the number of ids whose count is not zero: 0 to 1 adds one, 1 to 2 adds nothing and 1 to
  // 0 takes one away. A count going from 0 to -1 also adds one, so handing on more than was taken
  // shows up as unsettled too.
  s.treeRefIds += (n + change != 0) - (n != 0);
  n += change;
}
}  // namespace

void Scr_CompileRefTaken(scr_instance_t inst, scr_string_t id) { CountTreeRef(inst, id, 1); }
void Scr_CompileRefHanded(scr_instance_t inst, scr_string_t id) { CountTreeRef(inst, id, -1); }

bool Scr_CompileRefsSettled(scr_instance_t inst) {
  const scr_compile_state_t &s = g_compile[inst];
  return !s.treeRefsLost && s.treeRefIds == 0 && s.constantVectors.empty();
}

void Scr_SettleCompileRefs(scr_instance_t inst) {
  scr_compile_state_t &s = g_compile[inst];
  if (s.treeRefIds == 0 && s.constantVectors.empty()) return;
  // A count that a compile which went through left unbalanced is one its own bookkeeping missed:
  // released later, it could free a string still in use, so it is forgotten (as a leak).
  s.treeRefsLost = true;
  std::fill(s.treeRefs.begin(), s.treeRefs.end(), 0);
  s.treeRefIds = 0;
  s.constantVectors.clear();
}

void Scr_ReleaseCompileRefs(scr_instance_t inst) {
  scr_compile_state_t &s = g_compile[inst];
  // Stops as soon as no id has an open count, so the whole table is seldom walked. A positive
  // count drops that many references; a negative one is only reset, because there is nothing to
  // drop.
  for (size_t id = 1; id < s.treeRefs.size() && s.treeRefIds; id++) {
    if (!s.treeRefs[id]) continue;
    for (; s.treeRefs[id] > 0; s.treeRefs[id]--) Scr_RemoveRefToString(static_cast<scr_string_t>(id), inst);
    s.treeRefs[id] = 0;
    s.treeRefIds--;
  }
  for (uint32_t vec : s.constantVectors) Scr_RemoveRefToVector(inst, vec);
  s.constantVectors.clear();
}

// Passing null for both goes back to the default hooks. Names already in the caches keep the
// handlers found before.
void Scr_SetBuiltinLookups(scr_instance_t inst, scr_function_lookup_t functions, scr_method_lookup_t methods) {
  g_compile[inst].functionLookup = functions;
  g_compile[inst].methodLookup = methods;
  g_compile[inst].lookupsSet = functions || methods;
}

int Scr_GetBuiltinIndex(scr_instance_t inst, scr_builtin_t handler, bool method) {
  scr_instance_state_t &st = Scr_Inst(inst);
  // A handler gets one index however many names or calls lead to it; the byte code stores that
  // index. The search compares only the member that fits `method`, and a new handler is added when
  // none matches.
  for (uint32_t i = 0; i < st.builtinCount; i++) {
    if (method ? st.builtins[i].method == handler.method : st.builtins[i].function == handler.function)
      return static_cast<int>(i);
  }
  const int index =
      method ? Scr_AddBuiltinMethod(inst, handler.method) : Scr_AddBuiltinFunction(inst, handler.function);
  if (index < 0) {
    Com_Error(ERR_DROP, "\x15"
                        "SCR_FUNC_TABLE_SIZE exceeded");
  }
  return index;
}

// Gives up a constant that will not be emitted. Strings and vectors are also taken off the
// compiler's own lists; if only the reference were dropped, Scr_ReleaseCompileRefs would drop it
// again after a failed compile.
void Scr_ReleaseStackValue(scr_value_t value, scr_instance_t inst) {
  switch (value.type) {
    case SCR_TYPE_STRING:
    case SCR_TYPE_ISTRING:
      // A constant's string is the tree's or the analysis's own (see Scr_CompileRefTaken).
      Scr_CompileRefHanded(inst, static_cast<scr_string_t>(value.u.stringValue));
      Scr_RemoveRefToString(static_cast<scr_string_t>(value.u.stringValue), inst);
      break;
    case SCR_TYPE_VECTOR:
      VectorGone(inst, value.u.vectorValue);
      Scr_RemoveRefToVector(inst, value.u.vectorValue);
      break;
    case SCR_TYPE_OBJECT:
      Scr_RemoveRefToObject(inst, value.u.pointerValue);
      break;
    default:
      break;
  }
}

void Scr_AddInclude(scr_instance_t inst, scr_node_t include) {
  const scr_string_t written = static_cast<scr_string_t>(Scr_NodeWord(inst, include, 1));
  char canonical[1028];
  Scr_CanonicalFileName(Scr_StringIdToText(written, inst), canonical);
  // The canonical name gets its own reference, held for the compiler, before that of the written
  // name is dropped. The 1 in the entry tells an include from a file named only in a far call,
  // which is entered with 0.
  const scr_string_t file = Scr_InternString(canonical, inst, SCR_STRING_USER_COMPILER);
  Scr_CompileRefHanded(inst, written);
  Scr_RemoveRefToString(written, inst);
  g_compile[inst].includes.push_back({file, 1, Scr_NodePos(inst, include, 2)});
}

// Compiles one file and leaves its references to functions open for Scr_LinkFile. The names are
// registered in a separate pass so that a call can tell a script function from a built-in even
// when the function is defined further down.
void ScriptCompile(scr_instance_t inst, scr_node_t root) {
  g_inst = inst;
  scr_compile_state_t &s = S();
  scr_node_t definitions = Scr_NodeWord(inst, root, 1);
  // First pass: register the functions and check the developer brackets.
  s.developerThread = false;
  for (scr_node_t it = Scr_AppendListFirst(inst, definitions); it; it = Scr_ListItemNext(inst, it)) {
    scr_node_t def = Scr_ListItemValue(inst, it);
    switch (K(def)) {
      case NODE_THREAD:
        // A developer function in a normal script is not registered, as its code will be dropped;
        // a call to it is then treated like a call to a name that does not exist.
        if (!s.developerThread)
          DefineThread(static_cast<scr_string_t>(W(def, 1)), SCR_FUNCTION_KIND_NORMAL, Pos(def, 4));
        else if (s.developerScript)
          DefineThread(static_cast<scr_string_t>(W(def, 1)), SCR_FUNCTION_KIND_DEVELOPER, Pos(def, 4));
        break;
      case NODE_BEGIN_DEVELOPER_THREAD:
        if (s.developerThread) CompileError(Pos(def, 1), "cannot recurse /#");
        s.developerThread = true;
        s.developerThreadPos = Pos(def, 1);
        break;
      case NODE_END_DEVELOPER_THREAD:
        if (!s.developerThread) CompileError(Pos(def, 1), "#/ has no matching /#");
        s.developerThread = false;
        break;
      default:
        break;
    }
  }
  if (s.developerThread) CompileError(s.developerThreadPos, "/# has no matching #/");

  // Second pass: analyse and compile each function.
  s.firstNormal = s.firstDeveloper = true;
  s.developerThread = false;
  // The animation tree is chosen per file and in source order: a directive applies to the
  // functions after it until the next one.
  s.animTree = 0;
  for (scr_node_t it = Scr_AppendListFirst(inst, definitions); it; it = Scr_ListItemNext(inst, it)) {
    scr_node_t def = Scr_ListItemValue(inst, it);
    switch (K(def)) {
      case NODE_THREAD:
        EmitThread(def, s.developerThread);
        break;
      case NODE_BEGIN_DEVELOPER_THREAD:
        s.developerThread = true;
        break;
      case NODE_END_DEVELOPER_THREAD:
        s.developerThread = false;
        break;
      case NODE_USING_ANIMTREE: {
        if (s.developerThread) CompileError(Pos(def, 3), "cannot put #using_animtree inside /# ... #/ comment");
        const scr_string_t tree = static_cast<scr_string_t>(W(def, 1));
        Scr_UsingAnimTree(tree, inst, Pos(def, 2));
        s.animTree = tree;
        Scr_CompileRefHanded(inst, tree);
        Scr_RemoveRefToString(tree, inst);
        break;
      }
      default:
        break;
    }
  }
}

bool Scr_CheckDefineThread(scr_instance_t inst, scr_string_t file, scr_string_t name, const scr_function_entry_t &def) {
  g_inst = inst;
  scr_file_tables_t &t = g_compile[inst].files[file];
  auto it = t.functions.find(name);
  if (it != t.functions.end() && it->second.kind) {
    const scr_function_entry_t &other = it->second.file == file ? it->second : def;
    // The position reported is that of the first open reference to the name in this file, or 0
    // when there is none.
    auto refs = t.references.find(name);
    const int pos = refs != t.references.end() && !refs->second.empty() ? refs->second.front().sourcePos : 0;
    Scr_CompileError(inst, pos, "function '%s' already defined in '%s'", Scr_StringIdToText(name, inst),
                     Scr_StringIdToText(other.file, inst));
    // Reached only when the error report returns, as it does during a notification; the caller
    // then learns of the clash from the result.
    return false;
  }
  return true;
}

void Scr_LinkFunctionReferences(scr_instance_t inst, scr_string_t file, scr_string_t name,
                                const scr_function_entry_t &def) {
  g_inst = inst;
  scr_file_tables_t &t = g_compile[inst].files[file];
  auto refs = t.references.find(name);
  if (refs == t.references.end()) return;
  // All references are checked before the first one is written, so an error leaves the slots of
  // this name untouched. A definition without a kind or without code counts as unknown.
  for (const scr_function_ref_t &r : refs->second) {
    if (!def.kind || def.codePos < 0) CompileError(r.sourcePos, "unknown function");
    if (def.kind == SCR_FUNCTION_KIND_DEVELOPER && !r.developer)
      CompileError(r.sourcePos, "normal script cannot reference a function in a /# ... #/ comment");
  }
  for (const scr_function_ref_t &r : refs->second) Put32(r.slotPos, static_cast<uint32_t>(def.codePos));
  // Filled slots are forgotten, so linking the same name again finds nothing to patch.
  t.references.erase(refs);
}

void Scr_LinkFile(scr_instance_t inst, scr_string_t file) {
  scr_file_tables_t &t = g_compile[inst].files[file];
  // The names are copied first because linking a name erases its entry from t.references, which
  // must not happen while that container is being walked.
  std::vector<scr_string_t> names;
  for (auto &r : t.references) names.push_back(r.first);
  for (scr_string_t name : names) {
    auto it = t.functions.find(name);
    // A name without a definition is passed on as an empty entry, which makes the link step report
    // an unknown function at the place where it was used.
    scr_function_entry_t def = it == t.functions.end() ? scr_function_entry_t{} : it->second;
    Scr_LinkFunctionReferences(inst, file, name, def);
  }
  // Set last. From now on EmitFunction writes addresses in this file directly instead of leaving
  // slots, since these would not be patched any more.
  t.linked = true;
}
