// The meaning of the script's operators and casts, applied in place to value records: the left
// record receives the result and the right one is consumed.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "script/scr_local.h"
#include "universal/universal_public.h"

namespace {

// The limit counts the ending null, so a joined string holds at most 8191 characters. Both joining
// paths test it before they fill a stack buffer of this size.
constexpr unsigned int kMaxStringLen = 8192;
// One handler serves all script instances. It is null until set, and Scr_ToDebugString then falls
// back to the type's name.
scr_anim_name_fn_t g_animNameFn;

// The setters overwrite the record without releasing what it held, so a string, vector or object
// must be released before the call.
inline void SetInt(scr_value_t *v, int i) {
  v->type = SCR_TYPE_INT;
  v->u.intValue = i;
}
inline void SetFloat(scr_value_t *v, float f) {
  v->type = SCR_TYPE_FLOAT;
  v->u.floatValue = f;
}
// The components arrive by value and the vector block is newly allocated, so the record owns that
// block and must be released later.
inline void SetVector(scr_instance_t inst, scr_value_t *v, float x, float y, float z) {
  float f[3] = {x, y, z};
  v->type = SCR_TYPE_VECTOR;
  v->u.vectorValue = Scr_AllocVectorFrom(inst, f);
}
// Anything that is not an int is read as a float, so callers check IsNumber first or already know
// the type.
inline float NumberOf(const scr_value_t *v) { return v->type == SCR_TYPE_INT ? (float)v->u.intValue : v->u.floatValue; }
inline bool IsNumber(const scr_value_t *v) { return v->type == SCR_TYPE_INT || v->type == SCR_TYPE_FLOAT; }

// The format must hold exactly one %s, which receives the type's name. Callers save the type
// number and release the value beforehand, because raising may leave by an exception and skip
// whatever follows.
void ErrorNamed(scr_instance_t inst, const char *fmt, unsigned int type) {
  Scr_ErrorF(inst, false, fmt, Scr_TypeName(type));
}

// int, float or vector to its interned text; the vector is released.
void NumberToString(scr_instance_t inst, scr_value_t *v) {
  scr_string_t id = 0;
  if (v->type == SCR_TYPE_INT) {
    id = Scr_IntToStringId(v->u.intValue, inst);
  } else if (v->type == SCR_TYPE_FLOAT) {
    id = Scr_FloatToStringId(v->u.floatValue, inst);
  } else {
    // The text is made before the reference is dropped, since the drop may free the floats being
    // read.
    id = Scr_VectorToStringId(Scr_VectorFloats(inst, v->u.vectorValue), inst);
    Scr_RemoveRefToVector(inst, v->u.vectorValue);
  }
  v->type = SCR_TYPE_STRING;
  v->u.stringValue = id;
}

// Makes both records one type for arithmetic and comparison: an int beside a float becomes a
// float, and a number beside a vector becomes a vector with that number in each component. On
// false, Scr_TypePairError has already released both records, so the caller just returns.
bool Scr_PromoteNumericPair(scr_instance_t inst, scr_value_t *left, scr_value_t *right) {
  // Equal types pass whatever they are, two strings included. The operators therefore still need a
  // default case for types they cannot handle.
  if (left->type == right->type) return true;
  // The first round tries to convert the left record and the second the right one, so one set of
  // rules covers both orders. For 2 * (1, 2, 3) the first round turns 2 into (2, 2, 2).
  for (int side = 0; side < 2; side++) {
    scr_value_t *a = side ? right : left;
    scr_value_t *b = side ? left : right;
    if (a->type == SCR_TYPE_INT && b->type == SCR_TYPE_FLOAT) {
      SetFloat(a, (float)a->u.intValue);
      return true;
    }
    if (IsNumber(a) && b->type == SCR_TYPE_VECTOR) {
      float f = NumberOf(a);
      SetVector(inst, a, f, f, f);
      return true;
    }
  }
  Scr_TypePairError(inst, left, right);
  return false;
}

// Addition has its own rules: a string beside a number or vector turns the other side into text. A
// number is not spread over a vector here, so 1 + (0, 0, 1) is a type error although 1 * (0, 0, 1)
// works.
bool Scr_PromoteAddPair(scr_instance_t inst, scr_value_t *left, scr_value_t *right) {
  if (left->type == right->type) return true;
  for (int side = 0; side < 2; side++) {
    scr_value_t *a = side ? right : left;
    scr_value_t *b = side ? left : right;
    if (a->type == SCR_TYPE_STRING && (IsNumber(b) || b->type == SCR_TYPE_VECTOR)) {
      // Only the record's contents change and the sides stay in place, so the later join keeps the
      // written order.
      NumberToString(inst, b);
      return true;
    }
    if (a->type == SCR_TYPE_INT && b->type == SCR_TYPE_FLOAT) {
      SetFloat(a, (float)a->u.intValue);
      return true;
    }
  }
  Scr_TypePairError(inst, left, right);
  return false;
}

// Bit operators, shifts and modulo convert nothing: even a float holding a whole number is a type
// error. On false both records have been released.
bool BothInts(scr_instance_t inst, scr_value_t *left, scr_value_t *right) {
  if (left->type == SCR_TYPE_INT && right->type == SCR_TYPE_INT) return true;
  Scr_TypePairError(inst, left, right);
  return false;
}

void ReleaseBoth(scr_instance_t inst, scr_value_t *left, scr_value_t *right) {
  Scr_ReleaseValue(inst, left);
  Scr_ReleaseValue(inst, right);
}

// Componentwise vector operation into a new block; both operands released.
template <typename Op>
void VectorOp(scr_instance_t inst, scr_value_t *left, scr_value_t *right, Op op) {
  const float *a = Scr_VectorFloats(inst, left->u.vectorValue);
  const float *b = Scr_VectorFloats(inst, right->u.vectorValue);
  // The result goes into a local array first because releasing the operands may free the blocks
  // that a and b point into. The left component is the first argument of op, which matters for
  // subtraction and division.
  float r[3] = {op(a[0], b[0]), op(a[1], b[1]), op(a[2], b[2])};
  ReleaseBoth(inst, left, right);
  left->type = SCR_TYPE_VECTOR;
  left->u.vectorValue = Scr_AllocVectorFrom(inst, r);
}

// Overflow of a signed int is undefined in C++, so the three helpers calculate in unsigned and
// convert back. 2147483647 + 1 becomes -2147483648.
inline int WrapAdd(int a, int b) { return (int)((uint32_t)a + (uint32_t)b); }
inline int WrapSub(int a, int b) { return (int)((uint32_t)a - (uint32_t)b); }
inline int WrapMul(int a, int b) { return (int)((uint32_t)a * (uint32_t)b); }

// Result of "<" (less) or ">" (greater); false with the left record undefined on a type error.
bool Compare(scr_instance_t inst, scr_value_t *left, scr_value_t *right, bool greater, int *result) {
  if (!Scr_PromoteNumericPair(inst, left, right)) return false;
  if (left->type == SCR_TYPE_INT) {
    *result = greater ? left->u.intValue > right->u.intValue : left->u.intValue < right->u.intValue;
    return true;
  }
  if (left->type == SCR_TYPE_FLOAT) {
    *result = greater ? left->u.floatValue > right->u.floatValue : left->u.floatValue < right->u.floatValue;
    return true;
  }
  // Reached by pairs of one type that has no order, such as two strings, and by a number beside a
  // vector, which promotion has turned into two vectors.
  Scr_TypePairError(inst, left, right);
  return false;
}

}  // namespace

// Passing null removes the handler, and animations are then shown by their type name.
void Scr_SetAnimNameHandler(scr_anim_name_fn_t fn) { g_animNameFn = fn; }

// The common end of every failed pair: both records are released before the error is raised, so an
// operator must not touch their old contents afterwards.
void Scr_TypePairError(scr_instance_t inst, scr_value_t *left, scr_value_t *right) {
  // With an error already pending, no new description of the pair is built. The operands are still
  // released, as on the normal path.
  if (Scr_GetPendingError(inst)) {
    ReleaseBoth(inst, left, right);
    Scr_Error("", inst, false);
    return;
  }
  // The types are read first because Scr_ToDebugString turns both records into strings, and the
  // message would otherwise name both types as string.
  unsigned int leftType = left->type, rightType = right->type;
  Scr_ToDebugString(inst, left);
  Scr_ToDebugString(inst, right);
  // The message is built in a local buffer because the strings it quotes are released before
  // Scr_Error gets it. Long operand texts are cut to fit.
  char text[1024];
  snprintf(text, sizeof(text), "pair '%s' and '%s' has unmatching types '%s' and '%s'",
           Scr_StringIdToText((scr_string_t)left->u.stringValue, inst),
           Scr_StringIdToText((scr_string_t)right->u.stringValue, inst), Scr_TypeName(leftType),
           Scr_TypeName(rightType));
  ReleaseBoth(inst, left, right);
  Scr_Error(text, inst, false);
}

void Scr_OpBitOr(scr_instance_t inst, scr_value_t *left, scr_value_t *right) {
  if (BothInts(inst, left, right)) left->u.intValue |= right->u.intValue;
}
void Scr_OpBitXor(scr_instance_t inst, scr_value_t *left, scr_value_t *right) {
  if (BothInts(inst, left, right)) left->u.intValue ^= right->u.intValue;
}
void Scr_OpBitAnd(scr_instance_t inst, scr_value_t *left, scr_value_t *right) {
  if (BothInts(inst, left, right)) left->u.intValue &= right->u.intValue;
}

void Scr_OpShiftLeft(scr_instance_t inst, scr_value_t *left, scr_value_t *right) {
  // The count is masked to 0 through 31, because shifting a 32-bit value by 32 or more is
  // undefined; a shift by 33 acts as a shift by 1. The unsigned cast lets bits move into the sign
  // position.
  if (BothInts(inst, left, right)) left->u.intValue = (int)((uint32_t)left->u.intValue << (right->u.intValue & 31));
}
void Scr_OpShiftRight(scr_instance_t inst, scr_value_t *left, scr_value_t *right) {
  // The left value stays signed, so its sign is kept: -8 shifted by 1 gives -4. The count is
  // masked as in the left shift.
  if (BothInts(inst, left, right)) left->u.intValue >>= (right->u.intValue & 31);
}

// On success the left record becomes the int 0 or 1. Different types compare only if promotion can
// match them: 2 equals 2.0 and 1 equals (1, 1, 1), but a string beside an int, or undefined beside
// an int, raises an error instead of giving 0.
void Scr_OpEqual(scr_instance_t inst, scr_value_t *left, scr_value_t *right) {
  if (!Scr_PromoteNumericPair(inst, left, right)) return;
  int equal = 0;
  switch (left->type) {
    case SCR_TYPE_UNDEFINED:
      equal = 1;
      break;
    case SCR_TYPE_OBJECT: {
      // One array among the two objects is enough to make the comparison a type error, except
      // while inNotify is set, when arrays are compared by identity like other objects.
      bool arrays = Scr_GetObjectTypeById(inst, left->u.pointerValue) == SCR_TYPE_ARRAY ||
                    Scr_GetObjectTypeById(inst, right->u.pointerValue) == SCR_TYPE_ARRAY;
      if (arrays && !Scr_Inst(inst).inNotify) {
        Scr_TypePairError(inst, left, right);
        return;
      }
      // Objects are equal only when they are the same object; their contents are not looked at.
      equal = left->u.pointerValue == right->u.pointerValue;
      ReleaseBoth(inst, left, right);
      break;
    }
    case SCR_TYPE_STRING:
    case SCR_TYPE_ISTRING:
      // Strings are interned, so comparing ids is enough and no text is read. A string and an
      // istring never meet here, since different types have already failed promotion.
      equal = left->u.stringValue == right->u.stringValue;
      ReleaseBoth(inst, left, right);
      break;
    case SCR_TYPE_VECTOR: {
      const float *a = Scr_VectorFloats(inst, left->u.vectorValue);
      const float *b = Scr_VectorFloats(inst, right->u.vectorValue);
      // Components must match exactly, without the tolerance that single floats get. The result is
      // taken before the release, which may free both blocks.
      equal = a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
      ReleaseBoth(inst, left, right);
      break;
    }
    case SCR_TYPE_FLOAT:
      // The tolerance is absolute, not relative: 1.0 and 1.0000005 count as equal. From 16 upward
      // neighbouring floats lie further apart than this, so there only identical values match.
      equal = std::fabs(left->u.floatValue - right->u.floatValue) < 0.000001f;
      break;
    case SCR_TYPE_INT:
    case SCR_TYPE_FUNCTION:
    case SCR_TYPE_ANIMATION:
      equal = left->u.uintValue == right->u.uintValue;
      break;
    default:
      Scr_TypePairError(inst, left, right);
      return;
  }
  // Written last, because the releases above need the left record's original type and contents.
  SetInt(left, equal);
}

void Scr_OpNotEqual(scr_instance_t inst, scr_value_t *left, scr_value_t *right) {
  Scr_OpEqual(inst, left, right);
  // A failed comparison leaves the left record undefined rather than an int, so this test keeps an
  // error from being turned into a result.
  if (left->type == SCR_TYPE_INT) left->u.intValue = !left->u.intValue;
}

void Scr_OpLess(scr_instance_t inst, scr_value_t *left, scr_value_t *right) {
  int r;
  if (Compare(inst, left, right, false, &r)) SetInt(left, r);
}
void Scr_OpGreater(scr_instance_t inst, scr_value_t *left, scr_value_t *right) {
  int r;
  if (Compare(inst, left, right, true, &r)) SetInt(left, r);
}
void Scr_OpLessEqual(scr_instance_t inst, scr_value_t *left, scr_value_t *right) {
  int r;
  // Less-or-equal is the negation of greater: for 3 and 3, greater gives 0 and the result is 1. On
  // a type error Compare returns false and r is not read.
  if (Compare(inst, left, right, true, &r)) SetInt(left, !r);
}
void Scr_OpGreaterEqual(scr_instance_t inst, scr_value_t *left, scr_value_t *right) {
  int r;
  if (Compare(inst, left, right, false, &r)) SetInt(left, !r);
}

// A string and an int join straight from the int's digits, without interning them as a string of
// their own first; false (nothing done) when the result would be too long: the general path
// raises the error.
static bool JoinStringAndInt(scr_instance_t inst, scr_value_t *left, scr_value_t *right) {
  const bool intLeft = left->type == SCR_TYPE_INT;
  const scr_value_t *str = intLeft ? right : left;
  char digits[16];
  // The longest int, -2147483648, takes 11 characters, so the conversion always fits. to_chars
  // writes no ending null, which is why the count nd is carried along.
  const auto r = std::to_chars(digits, digits + sizeof(digits), intLeft ? left->u.intValue : right->u.intValue);
  const unsigned int nd = (unsigned int)(r.ptr - digits);
  const scr_string_t id = (scr_string_t)str->u.stringValue;
  const unsigned int ls = Scr_StringLengthInline(inst, id);
  // The test comes before any change to the records, so on false Scr_OpAdd can start over with
  // both operands intact.
  if (ls + nd + 1 > kMaxStringLen) return false;
  char buffer[kMaxStringLen];
  const char *text = Scr_StringText(inst, id);
  // The digits go on the side where the int stood: "abc" + 42 gives "abc42" and 42 + "abc" gives
  // "42abc". In both cases 5 characters and the null make a size of 6.
  if (intLeft) {
    Scr_CopyText(buffer, digits, nd);
    Scr_CopyText(buffer + nd, text, ls);
  } else {
    Scr_CopyText(buffer, text, ls);
    Scr_CopyText(buffer + ls, digits, nd);
  }
  buffer[ls + nd] = 0;
  const scr_string_t joined = Scr_InternStringOfSize(inst, buffer, 0, ls + nd + 1);
  // Dropped only after the joined text is interned, since text points at this string's characters.
  // The int holds no reference and needs no release.
  Scr_RemoveRefToStringInline(inst, id);
  left->type = SCR_TYPE_STRING;
  left->u.stringValue = joined;
  // The right record is marked undefined because it may have been the string whose reference was
  // just dropped; releasing it again later must not drop a second one.
  right->type = SCR_TYPE_UNDEFINED;
  right->u.uintValue = 0;
  return true;
}

void Scr_OpAdd(scr_instance_t inst, scr_value_t *left, scr_value_t *right) {
  // If the quick join declines for length, control falls through to the general path, which turns
  // the int into a string and reaches the length error below.
  if (((left->type == SCR_TYPE_STRING && right->type == SCR_TYPE_INT) ||
       (left->type == SCR_TYPE_INT && right->type == SCR_TYPE_STRING)) &&
      JoinStringAndInt(inst, left, right)) {
    return;
  }
  if (!Scr_PromoteAddPair(inst, left, right)) return;
  switch (left->type) {
    case SCR_TYPE_STRING: {
      scr_string_t a = (scr_string_t)left->u.stringValue, b = (scr_string_t)right->u.stringValue;
      unsigned int la = Scr_StringLengthInline(inst, a), lb = Scr_StringLengthInline(inst, b);
      // 8000 and 191 characters make 8192 with the null and still fit; one more character raises
      // the error.
      if (la + lb + 1 > kMaxStringLen) {
        char text[1024];
        // The message quotes both strings, so it is composed before they are released.
        snprintf(text, sizeof(text), "cannot concat \"%s\" and \"%s\" - max string length exceeded",
                 Scr_StringIdToText(a, inst), Scr_StringIdToText(b, inst));
        ReleaseBoth(inst, left, right);
        Scr_Error(text, inst, false);
        return;
      }
      char buffer[kMaxStringLen];
      Scr_CopyText(buffer, Scr_StringText(inst, a), la);
      Scr_CopyText(buffer + la, Scr_StringText(inst, b), lb);
      buffer[la + lb] = 0;
      // Interning precedes the drops. When one side is empty the joined text equals the other
      // operand, and that operand's string is then still alive.
      scr_string_t joined = Scr_InternStringOfSize(inst, buffer, 0, la + lb + 1);
      // Both operands are strings here: their drops, in the order the general release takes.
      Scr_RemoveRefToStringInline(inst, a);
      Scr_RemoveRefToStringInline(inst, b);
      right->type = SCR_TYPE_UNDEFINED;
      right->u.uintValue = 0;
      left->type = SCR_TYPE_STRING;
      left->u.stringValue = joined;
      return;
    }
    case SCR_TYPE_VECTOR:
      VectorOp(inst, left, right, [](float x, float y) { return x + y; });
      return;
    case SCR_TYPE_FLOAT:
      left->u.floatValue += right->u.floatValue;
      return;
    case SCR_TYPE_INT:
      left->u.intValue = WrapAdd(left->u.intValue, right->u.intValue);
      return;
    default:
      Scr_TypePairError(inst, left, right);
  }
}

void Scr_OpSubtract(scr_instance_t inst, scr_value_t *left, scr_value_t *right) {
  if (!Scr_PromoteNumericPair(inst, left, right)) return;
  switch (left->type) {
    case SCR_TYPE_VECTOR:
      VectorOp(inst, left, right, [](float x, float y) { return x - y; });
      return;
    case SCR_TYPE_FLOAT:
      left->u.floatValue -= right->u.floatValue;
      return;
    case SCR_TYPE_INT:
      left->u.intValue = WrapSub(left->u.intValue, right->u.intValue);
      return;
    default:
      Scr_TypePairError(inst, left, right);
  }
}

void Scr_OpMultiply(scr_instance_t inst, scr_value_t *left, scr_value_t *right) {
  if (!Scr_PromoteNumericPair(inst, left, right)) return;
  switch (left->type) {
    case SCR_TYPE_VECTOR:
      VectorOp(inst, left, right, [](float x, float y) { return x * y; });
      return;
    case SCR_TYPE_FLOAT:
      left->u.floatValue *= right->u.floatValue;
      return;
    case SCR_TYPE_INT:
      left->u.intValue = WrapMul(left->u.intValue, right->u.intValue);
      return;
    default:
      Scr_TypePairError(inst, left, right);
  }
}

// Dividing two ints gives a float, so 7 / 2 is 3.5. Each zero-divisor branch stores a zero result
// before raising, so the left record is valid whether Scr_Error throws or returns.
void Scr_OpDivide(scr_instance_t inst, scr_value_t *left, scr_value_t *right) {
  if (!Scr_PromoteNumericPair(inst, left, right)) return;
  switch (left->type) {
    case SCR_TYPE_INT:
      if (right->u.intValue == 0) {
        SetFloat(left, 0.0f);
        Scr_Error("divide by 0", inst, false);
        return;
      }
      // Both ints are converted before dividing, so values beyond 16777216 may be rounded:
      // 16777217 becomes 16777216.
      SetFloat(left, (float)left->u.intValue / (float)right->u.intValue);
      return;
    case SCR_TYPE_FLOAT:
      if (right->u.floatValue == 0.0f) {
        SetFloat(left, 0.0f);
        Scr_Error("divide by 0", inst, false);
        return;
      }
      left->u.floatValue /= right->u.floatValue;
      return;
    case SCR_TYPE_VECTOR: {
      const float *b = Scr_VectorFloats(inst, right->u.vectorValue);
      // A single zero component in the divisor rejects the whole division, and the result is then
      // the zero vector rather than a partly divided one. A plain number divisor arrives here
      // already spread over three components.
      if (b[0] != 0.0f && b[1] != 0.0f && b[2] != 0.0f) {
        VectorOp(inst, left, right, [](float x, float y) { return x / y; });
        return;
      }
      ReleaseBoth(inst, left, right);
      SetVector(inst, left, 0.0f, 0.0f, 0.0f);
      Scr_Error("divide by 0", inst, false);
      return;
    }
    default:
      Scr_TypePairError(inst, left, right);
  }
}

// The remainder takes the sign of the left operand, as in C++: -7 modulo 3 gives -1.
void Scr_OpModulo(scr_instance_t inst, scr_value_t *left, scr_value_t *right) {
  if (!BothInts(inst, left, right)) return;
  if (right->u.intValue == 0) {
    left->u.intValue = 0;
    Scr_Error("divide by 0", inst, false);
    return;
  }
  // The smallest int modulo -1 would trap the processor; its remainder is 0.
  left->u.intValue = right->u.intValue == -1 ? 0 : left->u.intValue % right->u.intValue;
}

// The numbers 102 to 117 must agree with those in the script's code. Any other number changes
// nothing, and then the right record is not consumed either.
void Scr_ApplyOperator(scr_instance_t inst, scr_value_t *left, int opcode, scr_value_t *right) {
  switch (opcode) {
    case 102:
      Scr_OpBitOr(inst, left, right);
      break;
    case 103:
      Scr_OpBitXor(inst, left, right);
      break;
    case 104:
      Scr_OpBitAnd(inst, left, right);
      break;
    case 105:
      Scr_OpEqual(inst, left, right);
      break;
    case 106:
      Scr_OpNotEqual(inst, left, right);
      break;
    case 107:
      Scr_OpLess(inst, left, right);
      break;
    case 108:
      Scr_OpGreater(inst, left, right);
      break;
    case 109:
      Scr_OpLessEqual(inst, left, right);
      break;
    case 110:
      Scr_OpGreaterEqual(inst, left, right);
      break;
    case 111:
      Scr_OpShiftLeft(inst, left, right);
      break;
    case 112:
      Scr_OpShiftRight(inst, left, right);
      break;
    case 113:
      Scr_OpAdd(inst, left, right);
      break;
    case 114:
      Scr_OpSubtract(inst, left, right);
      break;
    case 115:
      Scr_OpMultiply(inst, left, right);
      break;
    case 116:
      Scr_OpDivide(inst, left, right);
      break;
    case 117:
      Scr_OpModulo(inst, left, right);
      break;
    default:
      break;
  }
}

// An array gives its element count, any other object gives 1, and a string gives its length. The
// size is read before the reference is dropped, since the drop may free what is being measured.
void Scr_OpSize(scr_instance_t inst, scr_value_t *value) {
  if (value->type == SCR_TYPE_OBJECT) {
    unsigned int id = value->u.pointerValue;
    int size = Scr_GetObjectTypeById(inst, id) == SCR_TYPE_ARRAY ? (int)Scr_GetArraySize(inst, id) : 1;
    Scr_RemoveRefToObject(inst, id);
    SetInt(value, size);
    return;
  }
  if (value->type == SCR_TYPE_STRING) {
    int size = (int)Scr_StringLength((scr_string_t)value->u.stringValue, inst);
    Scr_RemoveRefToString((scr_string_t)value->u.stringValue, inst);
    SetInt(value, size);
    return;
  }
  // The type number is saved because the release clears the record, and the message still has to
  // name the original type.
  unsigned int type = value->type;
  Scr_ReleaseValue(inst, value);
  ErrorNamed(inst, "size cannot be applied to %s", type);
}

// Only ints are accepted; ~5 gives -6.
void Scr_OpComplement(scr_instance_t inst, scr_value_t *value) {
  if (value->type == SCR_TYPE_INT) {
    value->u.intValue = ~value->u.intValue;
    return;
  }
  unsigned int type = value->type;
  Scr_ReleaseValue(inst, value);
  ErrorNamed(inst, "~ cannot be applied to \"%s\"", type);
}

// Ints and floats become 0 or 1, and the float test is exact, so 0.0000001 is true. Strings,
// objects, vectors and undefined are released and raise an error.
void Scr_ToBool(scr_instance_t inst, scr_value_t *value) {
  if (value->type == SCR_TYPE_INT) {
    value->u.intValue = value->u.intValue != 0;
    return;
  }
  if (value->type == SCR_TYPE_FLOAT) {
    SetInt(value, value->u.floatValue != 0.0f);
    return;
  }
  unsigned int type = value->type;
  Scr_ReleaseValue(inst, value);
  ErrorNamed(inst, "cannot cast %s to bool", type);
}

// Unlike the other casts, a failure here is recorded rather than raised: the caller gets false and
// a released value, and decides how to go on.
bool Scr_ToString(scr_instance_t inst, scr_value_t *value) {
  if (value->type == SCR_TYPE_STRING) return true;
  if (IsNumber(value) || value->type == SCR_TYPE_VECTOR) {
    NumberToString(inst, value);
    return true;
  }
  char text[128];
  snprintf(text, sizeof(text), "cannot cast %s to string", Scr_TypeName(value->type));
  Scr_RecordErrorMessage(inst, text);
  Scr_ReleaseValue(inst, value);
  return false;
}

// Accepts every type, so error messages can show any value. Afterwards the record is a string that
// owns its reference.
void Scr_ToDebugString(scr_instance_t inst, scr_value_t *value) {
  switch (value->type) {
    case SCR_TYPE_STRING:
      return;
    case SCR_TYPE_INT:
    case SCR_TYPE_FLOAT:
    case SCR_TYPE_VECTOR:
      NumberToString(inst, value);
      return;
    case SCR_TYPE_ISTRING:
      // An istring holds a string id as well, so changing the type is enough and the reference
      // carries over unchanged.
      value->type = SCR_TYPE_STRING;
      return;
    default:
      break;
  }
  const char *text;
  if (value->type == SCR_TYPE_OBJECT) {
    // An object is shown by the kind of object it is, such as an array or entity, not by its
    // contents.
    text = Scr_TypeName(Scr_GetObjectTypeById(inst, value->u.pointerValue));
  } else if (value->type == SCR_TYPE_ANIMATION && g_animNameFn) {
    text = g_animNameFn(inst, value->u.uintValue);
  } else {
    text = Scr_TypeName(value->type);
  }
  // The handler may give null, which becomes an empty text. Interning comes before the release so
  // that the text is still readable if it depends on the value.
  scr_string_t id = Scr_InternString(text ? text : "", inst, 0);
  Scr_ReleaseValue(inst, value);
  value->type = SCR_TYPE_STRING;
  value->u.stringValue = id;
}

// Folds three stacked numbers into one vector stored in values[0]. The other two slots keep plain
// numbers, which hold no references, so the caller can simply drop them.
void Scr_MakeVectorValue(scr_instance_t inst, scr_value_t *values) {
  for (int i = 0; i < 3; i++) {
    if (IsNumber(&values[i])) continue;
    // The type is saved before all three values are released, because the bad one is among them.
    // The error position counts from 1, so a bad values[0] reports 1.
    unsigned int type = values[i].type;
    Scr_SetErrorPos(inst, i + 1);
    for (int j = 0; j < 3; j++) Scr_ReleaseValue(inst, &values[j]);
    ErrorNamed(inst, "type %s is not a float", type);
    return;
  }
  // The components are taken in reverse order: values[2] gives x and values[0] gives z. All three
  // are read before values[0] is overwritten.
  float v[3] = {NumberOf(&values[2]), NumberOf(&values[1]), NumberOf(&values[0])};
  values[0].type = SCR_TYPE_VECTOR;
  values[0].u.vectorValue = Scr_AllocVectorFrom(inst, v);
}
