/*
 * Applies the script operators and casts directly to hand-made values and compares the outcome as
 * text. Make builds an owned value from a short description, Binary or Unary applies the operation
 * with errors caught, and Show prints what is left in the operand and releases it. One string thus
 * holds either the result or the error, which lets long tables of cases stay readable. Leaks are
 * looked for twice: tests compare the allocator's free-block counts with those taken in SetUp, and
 * TearDown looks through all object ids.
 */
#include <climits>
#include <cmath>
#include <cstring>

#include "script_test_util.h"

namespace {

constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;

// Holds one struct that lives through the whole test, so that two operands can refer to the same
// object, and the free-block counts taken just after it was made.
class OperatorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ScrTestResetInstance(kInst);
    // Allocated before the counts are taken, so that the struct's own block belongs to the
    // baseline and does not look like a leak.
    shared_ = Scr_AllocStruct(kInst);
    baseline_ = ScrFreeBlockCounts(kInst);
  }
  void TearDown() override {
    // Gives up the fixture's reference first. After that no object may be in use, so a test that
    // kept an extra reference to the struct fails here too.
    Scr_RemoveRefToObject(kInst, shared_);
    for (unsigned int id = 1; id <= SCR_OBJECT_ID_MAX; id++)
      EXPECT_FALSE(Scr_IsObjectInUse(kInst, id)) << "leaked " << id;
  }

  // Values from a short description: "i:7", "f:1.5", "s:text", "is:text", "v:1,2,3", "u", "a3" (array of
  // three ints), "st" (the shared struct), "fn:10", "cp:1", "nan".
  scr_value_t Make(const std::string &desc) {
    if (desc == "u") return scr_value_t{{0}, SCR_TYPE_UNDEFINED};
    if (desc == "nan") return ScrFloat(std::nanf(""));
    // Each value made from the struct needs a reference of its own, because releasing the value
    // drops one. The fixture's reference keeps the struct alive in between.
    if (desc == "st") {
      Scr_AddRefToObject(kInst, shared_);
      return ScrObject(shared_);
    }
    // The count is a single digit, and element i holds the int i, so "a3" is an array of 0, 1 and
    // 2 and "a0" is empty.
    if (desc[0] == 'a') {
      unsigned int a = Scr_AllocArray(kInst);
      for (int i = 0; i < desc[1] - '0'; i++)
        Scr_SetVariableValue(kInst, ScrInt(i), Scr_VariableIndex(kInst, Scr_GetArrayIndexId(kInst, i, a)));
      return ScrObject(a);
    }
    // Split at the first colon, so a text may contain further colons, and "s:" gives the empty
    // string.
    std::string tag = desc.substr(0, desc.find(':'));
    std::string rest = desc.substr(desc.find(':') + 1);
    if (tag == "i") return ScrInt((int)std::stoll(rest));
    if (tag == "f") return ScrFloat(std::stof(rest));
    if (tag == "s") return ScrString(kInst, rest.c_str());
    if (tag == "is") {
      // Made like a plain string and then given another type, so the operators see the same text
      // under a type they treat differently.
      scr_value_t v = ScrString(kInst, rest.c_str());
      v.type = SCR_TYPE_ISTRING;
      return v;
    }
    if (tag == "v") {
      float f[3];
      sscanf(rest.c_str(), "%f,%f,%f", &f[0], &f[1], &f[2]);
      return ScrVector(kInst, f[0], f[1], f[2]);
    }
    // The remaining tags carry a bare number that points at nothing. That is enough here, since
    // these values are only compared, named in messages and released.
    scr_value_t v{{0}, tag == "fn" ? SCR_TYPE_FUNCTION : SCR_TYPE_CODEPOS};
    v.u.intValue = std::stoi(rest);
    return v;
  }

  // The result as text ("i:1", "f:3.5", "s:abc", "v:(1, 2, 3)", "u"), released afterwards.
  std::string Show(scr_value_t *v) {
    // Large enough for the longest joined text the tests expect, 8,191 characters, with its prefix
    // and terminator.
    char text[9000];
    switch (v->type) {
      case SCR_TYPE_INT:
        snprintf(text, sizeof(text), "i:%d", v->u.intValue);
        break;
      case SCR_TYPE_FLOAT:
        snprintf(text, sizeof(text), "f:%g", v->u.floatValue);
        break;
      case SCR_TYPE_STRING:
        snprintf(text, sizeof(text), "s:%s", Scr_StringIdToText((scr_string_t)v->u.stringValue, kInst));
        break;
      case SCR_TYPE_VECTOR: {
        const float *f = Scr_VectorFloats(kInst, v->u.vectorValue);
        snprintf(text, sizeof(text), "v:(%g, %g, %g)", f[0], f[1], f[2]);
        break;
      }
      case SCR_TYPE_UNDEFINED:
        snprintf(text, sizeof(text), "u");
        break;
      // Types without a text form show their number, so an unexpected result makes the comparison
      // fail with a hint of what came back.
      default:
        snprintf(text, sizeof(text), "type %u", v->type);
        break;
    }
    // Released only after the text has been copied, since the string and vector cases read storage
    // that belongs to the value.
    Scr_ReleaseValue(kInst, v);
    return text;
  }

  // The operator leaves its result in the left operand. After an error that operand is shown only
  // if it still holds something: 1 and 0 under opcode 116 give "error:divide by 0 with f:0", while
  // a type-pair error leaves undefined and adds no suffix.
  std::string Binary(const std::string &l, int opcode, const std::string &r) {
    scr_value_t left = Make(l), right = Make(r);
    std::string error = ScrRunCatching(kInst, [&] { Scr_ApplyOperator(kInst, &left, opcode, &right); });
    std::string result = Show(&left);
    Scr_ReleaseValue(kInst, &right);
    return error.empty() ? result : "error:" + error + (result == "u" ? "" : " with " + result);
  }

  // The one-operand counterpart of Binary: fn changes the value in place, and the result or error
  // is reported in the same format.
  template <typename Fn>
  std::string Unary(const std::string &desc, Fn fn) {
    scr_value_t v = Make(desc);
    std::string error = ScrRunCatching(kInst, [&] { fn(&v); });
    std::string result = Show(&v);
    return error.empty() ? result : "error:" + error + (result == "u" ? "" : " with " + result);
  }

  unsigned int shared_ = 0;
  std::vector<int> baseline_;
};

// Some rows pin down edge cases. Opcode 116 gives 3.5 for the ints 7 and 2, while 117 keeps the
// sign of the left side. The smallest int with -1 under 117 gives 0, a case C++ leaves undefined.
// Sums and products wrap, so 65536 times 65536 is 0, and a shift by 33 acts as a shift by 1.
// Floats are equal within a small tolerance: 1.0000005 equals 1 and 1.00001 does not.
TEST_F(OperatorsTest, BinaryOperatorsOnTypePairs) {
  // The expected result uses the format of Binary. With a NaN operand, 109 and 110 give 1 although
  // 107 gives 0, so they act as negated strict comparisons. A vector with one zero divisor is
  // cleared as a whole, not only in that component.
  struct Case {
    const char *left;
    int opcode;
    const char *right;
    const char *result;
  } cases[] = {
      {"i:7", 116, "i:2", "f:3.5"},
      {"i:7", 117, "i:2", "i:1"},
      {"i:-7", 117, "i:2", "i:-1"},
      {"i:1", 116, "i:0", "error:divide by 0 with f:0"},
      {"i:5", 117, "i:0", "error:divide by 0 with i:0"},
      {"f:1", 116, "f:0", "error:divide by 0 with f:0"},
      {"i:-2147483648", 117, "i:-1", "i:0"},
      {"v:2,4,6", 116, "v:2,2,2", "v:(1, 2, 3)"},
      {"v:1,2,3", 116, "v:1,0,1", "error:divide by 0 with v:(0, 0, 0)"},
      {"i:1", 105, "f:1", "i:1"},
      {"f:1.0000005", 105, "f:1", "i:1"},
      {"f:1.00001", 105, "f:1", "i:0"},
      {"s:abc", 113, "i:5", "s:abc5"},
      {"i:-42", 113, "s:x", "s:-42x"},
      {"s:", 113, "i:-2147483648", "s:-2147483648"},
      {"i:2147483647", 113, "s:", "s:2147483647"},
      {"is:a", 113, "i:1", "error:pair 'a' and '1' has unmatching types 'localized string' and 'int'"},
      {"f:1.5", 113, "s:x", "s:1.5x"},
      {"s:at ", 113, "v:1,2,3", "s:at (1, 2, 3)"},
      {"i:1", 113, "f:0.5", "f:1.5"},
      {"v:1,2,3", 113, "i:1", "error:pair '(1, 2, 3)' and '1' has unmatching types 'vector' and 'int'"},
      {"v:1,2,3", 114, "i:1", "v:(0, 1, 2)"},
      {"i:2", 115, "v:1,2,3", "v:(2, 4, 6)"},
      {"v:1,2,3", 113, "v:1,1,1", "v:(2, 3, 4)"},
      {"a2", 105, "a2", "error:pair 'array' and 'array' has unmatching types 'object' and 'object'"},
      {"st", 105, "st", "i:1"},
      {"st", 106, "st", "i:0"},
      {"u", 105, "u", "i:1"},
      {"u", 113, "u", "error:pair 'undefined' and 'undefined' has unmatching types 'undefined' and 'undefined'"},
      {"u", 105, "i:1", "error:pair 'undefined' and '1' has unmatching types 'undefined' and 'int'"},
      {"s:a", 105, "s:a", "i:1"},
      {"s:a", 106, "s:b", "i:1"},
      {"v:1,2,3", 105, "v:1,2,3", "i:1"},
      {"is:a", 113, "s:b", "error:pair 'a' and 'b' has unmatching types 'localized string' and 'string'"},
      {"is:a", 113, "is:a", "error:pair 'a' and 'a' has unmatching types 'localized string' and 'localized string'"},
      {"s:a", 107, "s:b", "error:pair 'a' and 'b' has unmatching types 'string' and 'string'"},
      {"i:3", 107, "f:3.5", "i:1"},
      {"i:3", 108, "i:3", "i:0"},
      {"i:3", 109, "i:3", "i:1"},
      {"i:3", 110, "i:4", "i:0"},
      {"nan", 109, "i:1", "i:1"},
      {"nan", 107, "i:1", "i:0"},
      {"nan", 110, "f:1", "i:1"},
      {"nan", 105, "nan", "i:0"},
      {"i:6", 102, "i:3", "i:7"},
      {"i:6", 103, "i:3", "i:5"},
      {"i:6", 104, "i:3", "i:2"},
      {"i:1", 111, "i:33", "i:2"},
      {"i:-8", 112, "i:1", "i:-4"},
      {"f:1", 102, "i:1", "error:pair '1' and '1' has unmatching types 'float' and 'int'"},
      {"i:2147483647", 113, "i:1", "i:-2147483648"},
      {"i:-2147483648", 114, "i:1", "i:2147483647"},
      {"i:65536", 115, "i:65536", "i:0"},
      {"fn:10", 105, "fn:10", "i:1"},
      {"cp:1", 105, "cp:1", "error:pair 'codepos' and 'codepos' has unmatching types 'codepos' and 'codepos'"},
      {"st", 113, "i:1", "error:pair 'struct' and '1' has unmatching types 'object' and 'int'"},
      {"s:x", 114, "s:y", "error:pair 'x' and 'y' has unmatching types 'string' and 'string'"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(Binary(c.left, c.opcode, c.right), c.result) << c.left << " " << c.opcode << " " << c.right;
  // One check after the whole table is enough, because a block lost by any row would still be
  // missing. It covers the error rows as well, whose operands must be released too.
  EXPECT_EQ(ScrFreeBlockCounts(kInst), baseline_);
}

// Every binary operator on every pair of sample types: the accepted pairs give a result of the
// expected type, every other pair gives the type-pair error with both texts and type names.
TEST_F(OperatorsTest, EveryOperatorOnEveryTypePair) {
  // The text and type fields are what an error message prints for the value. The kind letter is
  // finer than the type name: struct and array are both called object there, yet only structs can
  // be compared.
  struct Sample {
    const char *desc, *text, *type;
    char
        kind;  // u undefined, o object, a array, s string, l localized, v vector, f float, i int, c codepos, n function
  } samples[] = {
      {"u", "undefined", "undefined", 'u'},
      {"st", "struct", "object", 'o'},
      {"a0", "array", "object", 'a'},
      {"s:txt", "txt", "string", 's'},
      {"is:loc", "loc", "localized string", 'l'},
      {"v:1,2,3", "(1, 2, 3)", "vector", 'v'},
      {"f:2.5", "2.5", "float", 'f'},
      {"i:3", "3", "int", 'i'},
      {"cp:1", "codepos", "codepos", 'c'},
      {"fn:1", "function", "function", 'n'},
  };
  // Restates the type rules apart from the operators themselves, so a change to either one shows
  // up as a mismatch.
  auto num = [](char k) { return k == 'i' || k == 'f'; };
  auto accepted = [&](int op, char l, char r) {
    bool numeric = num(l) && num(r);
    // At least one side is a vector and the other is a vector or a number: a vector with an int
    // qualifies, an int with a float does not.
    bool vectorish = (l == 'v' || num(l)) && (r == 'v' || num(r)) && (l == 'v' || r == 'v');
    switch (op) {
      case 102:
      case 103:
      case 104:
      case 111:
      case 112:
      case 117:
        return l == 'i' && r == 'i';
      case 105:
      case 106:
        if (numeric || vectorish) return true;
        // Besides numbers and vectors, only values of the same kind compare. Two undefined values
        // or two localized strings are accepted, while two arrays or two code positions are
        // refused.
        return l == r && l != 'a' && l != 'c';
      case 107:
      case 108:
      case 109:
      case 110:
        return numeric;
      case 113:
        // A plain string joins with a string, a vector or a number, on either side. A localized
        // string joins with nothing, not even with another of its kind. A vector with a number is
        // refused as well, although the default case accepts that pair.
        if (l == 's' && (r == 's' || r == 'v' || num(r))) return true;
        if (r == 's' && (l == 'v' || num(l))) return true;
        return numeric || (l == 'v' && r == 'v');
      default:
        return numeric || vectorish;
    }
  };
  // Sixteen opcodes on ten by ten samples make 1,600 combinations. No sample number or vector
  // component is zero, so division errors cannot get mixed up with type errors.
  for (int op = 102; op <= 117; op++) {
    for (const Sample &l : samples) {
      for (const Sample &r : samples) {
        std::string got = Binary(l.desc, op, r.desc);
        if (accepted(op, l.kind, r.kind)) {
          // The search is anchored at position 0, so this passes as long as the outcome does not
          // begin with the error prefix.
          EXPECT_EQ(got.rfind("error:", 0), std::string::npos) << op << " " << l.desc << " " << r.desc << ": " << got;
          continue;
        }
        std::string lt = l.text, rt = r.text, ln = l.type, rn = r.type;
        // The message therefore describes the spread number: opcode 107 on i:3 and the vector
        // reports '(3, 3, 3)' of type 'vector'. With a non-number on the other side nothing is
        // spread, and the sample's own text stands.
        if (op >= 107 && op <= 110 && (l.kind == 'v' || r.kind == 'v') && (num(l.kind) || num(r.kind))) {
          // The number was spread over a vector before the comparison refused vectors.
          if (num(l.kind)) lt = std::string("(") + l.text + ", " + l.text + ", " + l.text + ")", ln = "vector";
          if (num(r.kind)) rt = std::string("(") + r.text + ", " + r.text + ", " + r.text + ")", rn = "vector";
        }
        std::string expected =
            "error:pair '" + lt + "' and '" + rt + "' has unmatching types '" + ln + "' and '" + rn + "'";
        EXPECT_EQ(got, expected) << op;
      }
    }
  }
  EXPECT_EQ(ScrFreeBlockCounts(kInst), baseline_);
}

// Outside a notify, comparing two arrays is a type error, as the table above expects. With
// inNotify set, the same array on both sides compares equal.
TEST_F(OperatorsTest, ArraysCompareByIdentityWhileNotifying) {
  unsigned int a = Scr_AllocArray(kInst);
  // Two values will own the array, so it needs a second reference. The comparison has to drop
  // both, or TearDown finds the array still in use.
  Scr_AddRefToObject(kInst, a);
  scr_value_t l = ScrObject(a), r = ScrObject(a);
  Scr_Inst(kInst).inNotify = true;
  Scr_OpEqual(kInst, &l, &r);
  Scr_Inst(kInst).inNotify = false;
  EXPECT_EQ(Show(&l), "i:1");
}

TEST_F(OperatorsTest, ConcatLengthLimit) {
  // The limit lies between 8,191 and 8,192 characters: 4,095 and 4,096 join, 4,096 and 4,096 fail.
  // The 2 in the expected size is the "s:" prefix, and the 6 further down is "error:".
  std::string a4095(4095, 'a'), b4096(4096, 'b');
  std::string ok = Binary("s:" + a4095, 113, "s:" + b4096);
  EXPECT_EQ(ok.size(), 2u + 8191u);
  std::string failed = Binary("s:" + std::string(4096, 'a'), 113, "s:" + b4096);
  EXPECT_EQ(failed.rfind("error:cannot concat \"aaa", 0), 0u);
  EXPECT_EQ(failed.size(), 6u + 1023u);  // the kept message is cut to 1,023 characters
  EXPECT_EQ(Binary("s:" + std::string(5000, 'a'), 113, "s:" + std::string(5000, 'a')).size(), 6u + 1023u);
  // With an int on either side the limit counts its digits.
  EXPECT_EQ(Binary("s:" + std::string(8188, 'a'), 113, "i:123"), "s:" + std::string(8188, 'a') + "123");
  EXPECT_EQ(Binary("i:-123", 113, "s:" + std::string(8188, 'a')).rfind("error:cannot concat \"-123\" and \"aaa", 0),
            0u);
  EXPECT_EQ(Binary("s:" + std::string(8188, 'a'), 113, "i:1234").rfind("error:cannot concat \"aaa", 0), 0u);
  EXPECT_EQ(ScrFreeBlockCounts(kInst), baseline_);
}

// A joined text's length comes from each operand's length byte below 256 bytes and from its
// text above: around each wrap of that byte, joined with a string and with an int on either side,
// the text is whole and every operand and result is freed afterwards (also a string joined with
// itself, whose one string loses both references).
TEST_F(OperatorsTest, ConcatAcrossTheLengthByteWraps) {
  // The lengths sit on both sides of 256 and 512. With n at 255, adding a single "z" makes a
  // result of 256 from an operand that is still below the limit, while n at 256 starts above it.
  for (const size_t n : {1u, 2u, 254u, 255u, 256u, 257u, 510u, 511u, 512u, 513u}) {
    SCOPED_TRACE(n);
    const std::string a(n, 'a'), b(n, 'b');
    EXPECT_EQ(Binary("s:" + a, 113, "s:" + b), "s:" + a + b);
    EXPECT_EQ(Binary("s:" + a, 113, "s:z"), "s:" + a + "z");
    EXPECT_EQ(Binary("s:z", 113, "s:" + b), "s:z" + b);
    EXPECT_EQ(Binary("s:" + a, 113, "s:" + a), "s:" + a + a);
    EXPECT_EQ(Binary("s:" + a, 113, "i:-7"), "s:" + a + "-7");
    EXPECT_EQ(Binary("i:42", 113, "s:" + b), "s:42" + b);
    // A lookup that finds nothing returns 0, so the operands' texts must no longer be interned
    // once every join has released them.
    EXPECT_EQ(Scr_FindString(a.c_str(), kInst), 0);
    EXPECT_EQ(Scr_FindString(b.c_str(), kInst), 0);
  }
  EXPECT_EQ(ScrFreeBlockCounts(kInst), baseline_);
}

// Short texts are copied by overlapping words: at every length up to past the word copies', joined
// with a string and with an int of every digit count on either side, the joined text is whole, in
// order, and interned as itself (found by its text).
TEST_F(OperatorsTest, ConcatOfShortTextsAtEveryLength) {
  // One side takes the first letters of the lower case alphabet, the other the last letters of the
  // upper case one. Lengths 3 and 3 give "abcXYZ", where a letter that is lost, doubled or
  // misplaced by the copying is bound to show.
  const std::string lower = "abcdefghijklmnopqrstuvwxyz", upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  // From one character up to the eleven of INT_MIN, with both signs.
  const int ints[] = {0, 7, -7, 42, 123456789, -1234567890, INT_MIN, INT_MAX};
  for (size_t la = 0; la <= 20; la++) {
    const std::string a = lower.substr(0, la);
    for (size_t lb = 0; lb <= 20; lb++) {
      SCOPED_TRACE(std::to_string(la) + " + " + std::to_string(lb));
      const std::string b = upper.substr(26 - lb);
      EXPECT_EQ(Binary("s:" + a, 113, "s:" + b), "s:" + a + b);
      // The join is done again without Show, which would release the result before its id could be
      // compared with the one found by text. Only the left value is released afterwards, because
      // the operator has already used up the right one.
      scr_value_t left = Make("s:" + a), right = Make("s:" + b);
      Scr_ApplyOperator(kInst, &left, 113, &right);
      EXPECT_EQ(left.u.stringValue, Scr_FindString((a + b).c_str(), kInst));
      Scr_ReleaseValue(kInst, &left);
    }
    for (const int i : ints) {
      SCOPED_TRACE(std::to_string(la) + " and " + std::to_string(i));
      EXPECT_EQ(Binary("s:" + a, 113, "i:" + std::to_string(i)), "s:" + a + std::to_string(i));
      EXPECT_EQ(Binary("i:" + std::to_string(i), 113, "s:" + a), "s:" + std::to_string(i) + a);
    }
  }
  EXPECT_EQ(ScrFreeBlockCounts(kInst), baseline_);
}

TEST_F(OperatorsTest, PendingErrorKeepsTheFirstMessage) {
  scr_value_t l = Make("s:a"), r = Make("i:1");
  scr_value_t l2 = Make("u"), r2 = Make("u");
  // With the flag set, both failing operators return normally, so the second error arrives while
  // the first is still pending. The message must remain that of the subtraction, and both left
  // operands must end up undefined. The flag is reset before the checks, and the pending error is
  // cleared so that it does not outlast the test.
  Scr_Inst(kInst).loadPassOpen = true;  // errors do not unwind during a load pass
  Scr_OpSubtract(kInst, &l, &r);
  Scr_OpAdd(kInst, &l2, &r2);
  Scr_Inst(kInst).loadPassOpen = false;
  EXPECT_STREQ(Scr_GetPendingError(kInst), "pair 'a' and '1' has unmatching types 'string' and 'int'");
  EXPECT_EQ(l.type, (unsigned)SCR_TYPE_UNDEFINED);
  EXPECT_EQ(l2.type, (unsigned)SCR_TYPE_UNDEFINED);
  Scr_ClearPendingError(kInst);
}

TEST_F(OperatorsTest, UnaryOperatorsAndCasts) {
  auto size = [](scr_value_t *v) { Scr_OpSize(kInst, v); };
  auto complement = [](scr_value_t *v) { Scr_OpComplement(kInst, v); };
  auto toBool = [](scr_value_t *v) { Scr_ToBool(kInst, v); };
  auto toDebug = [](scr_value_t *v) { Scr_ToDebugString(kInst, v); };
  // The size of an array is its element count, that of a struct is 1 and that of a string its
  // length. Localized strings are refused even though they have a text.
  EXPECT_EQ(Unary("a3", size), "i:3");
  EXPECT_EQ(Unary("st", size), "i:1");
  EXPECT_EQ(Unary("s:abcd", size), "i:4");
  EXPECT_EQ(Unary("i:4", size), "error:size cannot be applied to int");
  EXPECT_EQ(Unary("is:abcd", size), "error:size cannot be applied to localized string");
  EXPECT_EQ(Unary("i:5", complement), "i:-6");
  EXPECT_EQ(Unary("f:5", complement), "error:~ cannot be applied to \"float\"");
  EXPECT_EQ(Unary("i:5", toBool), "i:1");
  EXPECT_EQ(Unary("i:0", toBool), "i:0");
  EXPECT_EQ(Unary("f:0.5", toBool), "i:1");
  EXPECT_EQ(Unary("f:0", toBool), "i:0");
  // NaN counts as true: only a value equal to zero is false, and NaN equals nothing.
  EXPECT_EQ(Unary("nan", toBool), "i:1");
  EXPECT_EQ(Unary("s:x", toBool), "error:cannot cast string to bool");
  // The debug cast has a text for objects, undefined and functions too, where Scr_ToString below
  // refuses an array.
  EXPECT_EQ(Unary("a2", toDebug), "s:array");
  EXPECT_EQ(Unary("st", toDebug), "s:struct");
  EXPECT_EQ(Unary("u", toDebug), "s:undefined");
  EXPECT_EQ(Unary("fn:3", toDebug), "s:function");
  EXPECT_EQ(Unary("is:loc", toDebug), "s:loc");
  EXPECT_EQ(Unary("v:1,0.5,-2", toDebug), "s:(1, 0.5, -2)");
  EXPECT_EQ(Unary("f:0.1", toDebug), "s:0.1");

  scr_value_t v = Make("v:1,2,3");
  EXPECT_TRUE(Scr_ToString(kInst, &v));
  EXPECT_EQ(Show(&v), "s:(1, 2, 3)");
  scr_value_t u = Make("a1");
  // This failure is reported by the return value and a pending error, with nothing thrown, so no
  // catching helper is needed. The array has been released by then, and the message has to be
  // cleared by hand.
  EXPECT_FALSE(Scr_ToString(kInst, &u));
  EXPECT_STREQ(Scr_GetPendingError(kInst), "cannot cast object to string");
  EXPECT_EQ(u.type, (unsigned)SCR_TYPE_UNDEFINED);
  Scr_ClearPendingError(kInst);
  EXPECT_EQ(ScrFreeBlockCounts(kInst), baseline_);
}

TEST_F(OperatorsTest, VectorConstructor) {
  // The components lie in reverse order, and the result replaces the first slot, which held z.
  scr_value_t values[3] = {Make("i:3"), Make("f:2"), Make("i:1")};  // z, y, x
  Scr_MakeVectorValue(kInst, values);
  EXPECT_EQ(Show(&values[0]), "v:(1, 2, 3)");
  // Both y and x are unusable here, yet the error names the string, so y is reported before x. The
  // vector in the last slot must be released all the same.
  scr_value_t bad[3] = {Make("i:3"), Make("s:y"), Make("v:1,1,1")};
  std::string error = ScrRunCatching(kInst, [&] {
    // Reads the error position while the error is still on its way, ahead of the helper's own
    // handling, then rethrows so that the helper can return the message. If nothing were thrown,
    // the comparison of the message below would fail.
    try {
      Scr_MakeVectorValue(kInst, bad);
    } catch (...) {
      EXPECT_EQ(Scr_GetErrorPos(kInst), 2);
      throw;
    }
  });
  EXPECT_EQ(error, "type string is not a float");
  // A failed construction uses up all three components, including the int that was valid.
  for (auto &b : bad) EXPECT_EQ(b.type, (unsigned)SCR_TYPE_UNDEFINED);
  EXPECT_EQ(ScrFreeBlockCounts(kInst), baseline_);
}

}  // namespace
