#include <cstring>
#include <thread>

#include "script_test_util.h"
#include "universal/universal_public.h"

namespace {

constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;

class StringsTest : public ::testing::Test {
 protected:
  void SetUp() override { ScrTestResetInstance(kInst); }
};

TEST_F(StringsTest, InternTwiceThenReleaseTwiceFreesEntryAndBlock) {
  std::vector<int> reset = ScrFreeBlockCounts(kInst);
  scr_string_t a = Scr_InternString("abc", kInst, 0);
  scr_string_t b = Scr_InternString("abc", kInst, 0);
  ASSERT_NE(a, 0);
  EXPECT_EQ(a, b);
  EXPECT_EQ(Scr_StringRefCount(a, kInst), 2u);
  EXPECT_STREQ(Scr_StringIdToText(a, kInst), "abc");
  EXPECT_EQ(Scr_StringLength(a, kInst), 3u);
  Scr_RemoveRefToString(a, kInst);
  EXPECT_EQ(Scr_FindString("abc", kInst), a);
  Scr_RemoveRefToString(a, kInst);
  EXPECT_EQ(Scr_FindString("abc", kInst), 0);
  EXPECT_EQ(Scr_StringBucketHome(kInst, Scr_HashString("abc", 4)), 0);
  EXPECT_EQ(ScrFreeBlockCounts(kInst), reset);
}

// The bucket of a text is the plain sum over its bytes (sign-extended) times powers of 31, for
// every length below the long-text rule, and whatever byte the buffer holds at the terminator.
// A freed string's chain and block size are found from what its making recorded below 256 bytes
// and from its text above: each size class and chain position ends freed, fast paths on and off,
// also when its id went to a vector in between and came back as another string.
TEST_F(StringsTest, ReleasedStringsOfEverySizeLeaveTheirChainsAndBlocks) {
  const struct {
    const char *name;
    std::vector<size_t> lengths;  // texts of these lengths, made in turn and released last first
  } cases[] = {
      {"short texts", {0, 1, 7, 8, 19, 20}},
      {"around the length byte's wrap", {250, 251, 252, 253, 254, 255, 256, 300, 511, 512}},
      {"the same length four times, one chain", {300, 300, 300, 300}},  // long texts hash by length
      {"short and long mixed", {3, 400, 12, 255, 9}},
  };
  for (const auto &c : cases) {
    for (bool fast : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (fast ? "" : ", fast paths off"));
      ScrTestResetInstance(kInst);
      g_scrFastPaths = fast;
      const std::vector<int> reset = ScrFreeBlockCounts(kInst);
      std::vector<std::string> texts;
      std::vector<scr_string_t> ids;
      for (size_t i = 0; i < c.lengths.size(); i++) {
        std::string text(c.lengths[i], (char)('a' + i % 26));
        if (!text.empty()) text[0] = (char)('A' + i);  // same-length texts differ
        ids.push_back(Scr_InternString(text.c_str(), kInst, 0));
        texts.push_back(text);
        ASSERT_NE(ids.back(), 0);
      }
      // The first id is freed, held by a vector a while, and made a string again by another text.
      Scr_RemoveRefToString(ids[0], kInst);
      const float v[3] = {1, 2, 3};
      const uint32_t vec = Scr_AllocVectorFrom(kInst, v);
      Scr_RemoveRefToVector(kInst, vec);
      ids[0] = Scr_InternString("again", kInst, 0);
      texts[0] = "again";
      for (size_t i = ids.size(); i-- > 0;) {
        EXPECT_EQ(Scr_FindString(texts[i].c_str(), kInst), ids[i]) << i;
        Scr_RemoveRefToString(ids[i], kInst);
        EXPECT_EQ(Scr_FindString(texts[i].c_str(), kInst), 0) << i;
      }
      EXPECT_EQ(ScrFreeBlockCounts(kInst), reset);
      g_scrFastPaths = true;
    }
  }
}

// Bytes of every value, bytes below 128 only (hashed eight at a time in one word), all 127 (the
// word's lanes at their largest) and bytes below 128 with one of 128 or more now and then.
TEST(StringHashTest, BucketIsThePolynomialOfTheBytes) {
  uint32_t x = 7;
  for (int kind = 0; kind < 4; kind++) {
    for (unsigned int len = 0; len < 300; len++) {
      std::string text(len + 1, '\0');
      for (unsigned int i = 0; i < len; i++) {
        x = x * 214013 + 2531011;
        const unsigned int r = (x >> 16) & 0xff;
        const unsigned int byte = kind == 0   ? r
                                  : kind == 1 ? r & 0x7f
                                  : kind == 2 ? 0x7f
                                              : (r & 0x7f) | (i % 11 == 3 ? 0x80 : 0);
        text[i] = static_cast<char>(byte);
      }
      text[len] = 'z';
      uint32_t h = 0;
      for (unsigned int i = 0; i + 1 < len + 1; i++) h = h * 31 + (uint32_t)(int32_t)(signed char)text[i];
      h *= 31;
      const unsigned int expected = len + 1 >= 256 ? ((len + 1) >> 2) % 24999 + 1 : h % 24999 + 1;
      EXPECT_EQ(Scr_HashString(text.c_str(), len + 1), expected) << "kind " << kind << " length " << len;
    }
  }
  EXPECT_EQ(Scr_HashString("", 0), 1u);
}

// The short-text copy that joins and interns strings: every length through each of its widths
// and into memcpy's, at every offset of a word, writes the n bytes and nothing beside them.
TEST_F(StringsTest, ShortTextCopiesWriteExactlyTheirBytes) {
  char src[64], dst[64];
  for (int i = 0; i < 64; i++) src[i] = (char)('A' + i % 50);
  for (unsigned int n = 0; n <= 24; n++) {
    for (unsigned int at = 0; at < 8; at++) {
      memset(dst, '.', sizeof(dst));
      Scr_CopyText(dst + 8 + at, src + at, n);
      for (unsigned int i = 0; i < sizeof(dst); i++) {
        const bool inside = i >= 8 + at && i < 8 + at + n;
        ASSERT_EQ(dst[i], inside ? src[i - 8] : '.') << "n " << n << " at " << at << " byte " << i;
      }
    }
  }
}

TEST_F(StringsTest, UserBitsHoldOneReference) {
  scr_string_t id = Scr_InternString("mapname", kInst, SCR_STRING_USER_MAP);
  EXPECT_EQ(Scr_InternString("mapname", kInst, SCR_STRING_USER_MAP), id);
  EXPECT_EQ(Scr_StringRefCount(id, kInst), 1u);
  EXPECT_EQ(Scr_StringUserBits(id, kInst), 1u);
  EXPECT_EQ(Scr_InternString("mapname", kInst, 0), id);
  EXPECT_EQ(Scr_StringRefCount(id, kInst), 2u);
  Scr_ReleaseUserStrings(kInst, SCR_STRING_USER_MAP);
  EXPECT_EQ(Scr_StringRefCount(id, kInst), 1u);
  EXPECT_EQ(Scr_StringUserBits(id, kInst), 0u);
  Scr_RemoveRefToString(id, kInst);
  EXPECT_EQ(Scr_FindString("mapname", kInst), 0);
}

TEST_F(StringsTest, ReleasingUserBitsFreesWholeChains) {
  // Many map strings, some in shared buckets (long ones hash by length), all released at once.
  std::vector<int> reset = ScrFreeBlockCounts(kInst);
  std::vector<std::string> texts;
  for (int i = 0; i < 500; i++) texts.push_back("name" + std::to_string(i));
  for (int i = 0; i < 20; i++) texts.push_back(std::string(300, 'a' + (i % 26)) + std::to_string(i % 10) + "xx");
  for (const std::string &t : texts) Scr_InternMapString(t.c_str(), kInst);
  Scr_ReleaseUserStrings(kInst, SCR_STRING_USER_MAP);
  for (const std::string &t : texts) EXPECT_EQ(Scr_FindString(t.c_str(), kInst), 0) << t;
  EXPECT_EQ(ScrFreeBlockCounts(kInst), reset);
}

TEST_F(StringsTest, CollidingBucketsAreAllFoundAndTheFoundMovesHome) {
  // Find two short texts that share a bucket.
  std::string first = "k0", second;
  unsigned int bucket = Scr_HashString(first.c_str(), 3);
  for (int i = 1; second.empty(); i++) {
    std::string t = "k" + std::to_string(i);
    if (Scr_HashString(t.c_str(), (unsigned int)t.size() + 1) == bucket) second = t;
  }
  scr_string_t a = Scr_InternString(first.c_str(), kInst, 0);
  scr_string_t b = Scr_InternString(second.c_str(), kInst, 0);
  EXPECT_NE(a, b);
  EXPECT_EQ(Scr_StringBucketHome(kInst, bucket), b);  // the newest string sits in the home entry
  EXPECT_EQ(Scr_FindString(first.c_str(), kInst), a);
  EXPECT_EQ(Scr_StringBucketHome(kInst, bucket), a);  // moved to the front when found
  EXPECT_EQ(Scr_FindString(second.c_str(), kInst), b);
  EXPECT_EQ(Scr_StringBucketHome(kInst, bucket), b);
  Scr_RemoveRefToString(b, kInst);  // the home string goes: its successor moves in
  EXPECT_EQ(Scr_StringBucketHome(kInst, bucket), a);
  EXPECT_EQ(Scr_FindString(first.c_str(), kInst), a);
  Scr_RemoveRefToString(a, kInst);
  EXPECT_EQ(Scr_StringBucketHome(kInst, bucket), 0);
}

// "Aa" and "BB" add the same to the hash, so texts built from them share bucket, tag and length
// and differ only in their bytes: every position of the word-wide compare must tell them apart.
TEST_F(StringsTest, TextsWithTheSameHashAndLengthDifferAtEveryByte) {
  for (unsigned int pairs = 1; pairs <= 10; pairs++) {
    for (const std::string prefix : {"", "x"}) {
      std::vector<std::string> texts;
      for (unsigned int flip = 0; flip < pairs; flip++) {  // one "BB" at each place
        std::string t = prefix;
        for (unsigned int k = 0; k < pairs; k++) t += k == flip ? "BB" : "Aa";
        texts.push_back(t);
      }
      const std::string absent = prefix + std::string(2 * pairs, 'B');
      ASSERT_EQ(Scr_HashString(absent.c_str(), (unsigned int)absent.size() + 1),
                Scr_HashString(texts[0].c_str(), (unsigned int)texts[0].size() + 1));
      std::vector<scr_string_t> ids;
      for (const std::string &t : texts) ids.push_back(Scr_InternString(t.c_str(), kInst, 0));
      for (size_t i = 0; i < texts.size(); i++) {
        EXPECT_EQ(Scr_FindString(texts[i].c_str(), kInst), ids[i]) << texts[i];
        EXPECT_EQ(Scr_InternString(texts[i].c_str(), kInst, 0), ids[i]) << texts[i];
        EXPECT_STREQ(Scr_StringIdToText(ids[i], kInst), texts[i].c_str());
        for (size_t j = 0; j < i; j++) EXPECT_NE(ids[i], ids[j]) << texts[i] << " " << texts[j];
      }
      if (pairs > 1) {
        EXPECT_EQ(Scr_FindString(absent.c_str(), kInst), 0) << absent;
      }
      // A shorter or longer text of the same bytes is another string.
      EXPECT_EQ(Scr_FindStringOfSize(kInst, texts[0].c_str(), (unsigned int)texts[0].size()), 0) << texts[0];
      for (scr_string_t id : ids) {
        Scr_RemoveRefToString(id, kInst);
        Scr_RemoveRefToString(id, kInst);
      }
    }
  }
}

TEST_F(StringsTest, GuestEntryInAnotherBucketMovesOut) {
  // Fill a chain so that a guest lands in an entry that is another text's bucket, then intern
  // that text: the guest moves and both stay findable.
  std::vector<std::pair<std::string, scr_string_t>> interned;
  for (int i = 0; i < 4000; i++) {
    std::string t = "g" + std::to_string(i);
    interned.push_back({t, Scr_InternString(t.c_str(), kInst, 0)});
  }
  for (auto &p : interned) EXPECT_EQ(Scr_FindString(p.first.c_str(), kInst), p.second) << p.first;
  for (auto &p : interned) Scr_RemoveRefToString(p.second, kInst);
  for (auto &p : interned) EXPECT_EQ(Scr_FindString(p.first.c_str(), kInst), 0) << p.first;
}

TEST_F(StringsTest, TextWhoseBucketHoldsAGuest) {
  auto findText = [](unsigned int bucket, const char *prefix, int start) {
    for (int i = start;; i++) {
      std::string t = prefix + std::to_string(i);
      if (Scr_HashString(t.c_str(), (unsigned int)t.size() + 1) == bucket) return t;
    }
  };
  std::string first = "p0";
  unsigned int bucket = Scr_HashString(first.c_str(), 3);
  ASSERT_NE(bucket, 1u);
  std::string second = findText(bucket, "p", 1);
  scr_string_t a = Scr_InternString(first.c_str(), kInst, 0);
  scr_string_t b = Scr_InternString(second.c_str(), kInst, 0);  // the older string moves to entry 1
  std::string third = findText(1, "q", 0);
  scr_string_t c = Scr_InternString(third.c_str(), kInst, 0);
  EXPECT_EQ(Scr_StringBucketHome(kInst, 1), c);
  EXPECT_EQ(Scr_FindString(first.c_str(), kInst), a);
  EXPECT_EQ(Scr_FindString(second.c_str(), kInst), b);
  EXPECT_EQ(Scr_FindString(third.c_str(), kInst), c);
  for (scr_string_t id : {a, b, c}) Scr_RemoveRefToString(id, kInst);
  EXPECT_EQ(Scr_StringBucketHome(kInst, 1), 0);
  EXPECT_EQ(Scr_StringBucketHome(kInst, bucket), 0);
}

TEST_F(StringsTest, LongTextsHashByLength) {
  std::string a(300, 'x'), b(300, 'y'), c(300, 'z');
  EXPECT_EQ(Scr_HashString(a.c_str(), 301), Scr_HashString(b.c_str(), 301));
  EXPECT_EQ(Scr_HashString(a.c_str(), 301), 301u / 4 % 24999 + 1);
  scr_string_t ia = Scr_InternString(a.c_str(), kInst, 0);
  scr_string_t ib = Scr_InternString(b.c_str(), kInst, 0);
  scr_string_t ic = Scr_InternString(c.c_str(), kInst, 0);
  EXPECT_EQ(Scr_FindString(a.c_str(), kInst), ia);
  EXPECT_EQ(Scr_FindString(b.c_str(), kInst), ib);
  EXPECT_EQ(Scr_FindString(c.c_str(), kInst), ic);
  EXPECT_EQ(Scr_StringLength(ia, kInst), 300u);
  // Same lengthByte (44) but another length: never equal.
  std::string d(44, 'x');
  EXPECT_EQ(Scr_FindString(d.c_str(), kInst), 0);
}

TEST_F(StringsTest, EmptyTextIsAString) {
  scr_string_t id = Scr_InternString("", kInst, 0);
  EXPECT_NE(id, 0);
  EXPECT_EQ(Scr_StringLength(id, kInst), 0u);
  EXPECT_EQ(Scr_FindString("", kInst), id);
}

TEST_F(StringsTest, LowercaseLookupsAndLimits) {
  scr_string_t id = Scr_InternLowercaseStringOfSize(kInst, "HeLLo_World", 0, 12);
  EXPECT_STREQ(Scr_StringIdToText(id, kInst), "hello_world");
  EXPECT_EQ(Scr_FindLowercaseString("HELLO_WORLD", kInst), id);
  std::string exact(8191, 'q');
  scr_string_t longId = Scr_InternString(exact.c_str(), kInst, 0);
  EXPECT_EQ(Scr_FindLowercaseString(exact.c_str(), kInst), longId);
  std::string tooLong(8192, 'q');
  Scr_InternString(tooLong.c_str(), kInst, 0);
  EXPECT_EQ(Scr_FindLowercaseString(tooLong.c_str(), kInst), 0);
  EXPECT_THROW(Scr_InternLowercaseStringOfSize(kInst, tooLong.c_str(), 0, 8193), com_error_exception_t);
  EXPECT_EQ(strncmp(Com_GetErrorMessage(), "max string length exceeded: \"qqq", 32), 0);
  scr_string_t upper = Scr_InternString("MiXeD", kInst, 0);
  scr_string_t lower = Scr_LowercaseStringId(kInst, upper, 0);
  EXPECT_STREQ(Scr_StringIdToText(lower, kInst), "mixed");
  EXPECT_EQ(Scr_FindString("MiXeD", kInst), 0);  // the caller's reference was released
}

TEST_F(StringsTest, CanonicalFileNames) {
  char out[1028];
  Scr_CanonicalFileName("\\\\Maps\\\\MP//Gametypes\\Dm", out);
  EXPECT_STREQ(out, "maps/mp/gametypes/dm");
  Scr_CanonicalFileName("a\tb\x01"
                        "c",
                        out);
  EXPECT_STREQ(out, "abc");
  std::string longName(1100, 'a');
  EXPECT_THROW(Scr_CanonicalFileName(longName.c_str(), out), com_error_exception_t);
  EXPECT_NE(strstr(Com_GetErrorMessage(), "exceeds maximum length of 1024"), nullptr);
}

TEST_F(StringsTest, NumberTextsInTheCLocale) {
  struct Case {
    float value;
    const char *text;
  } cases[] = {{1.5f, "1.5"}, {0.1f, "0.1"}, {100000.0f, "100000"}, {1234567.0f, "1.23457e+06"}, {1e-5f, "1e-05"},
               {-2.0f, "-2"}, {0.0f, "0"}};
  for (const Case &c : cases) {
    scr_string_t id = Scr_FloatToStringId(c.value, kInst);
    EXPECT_STREQ(Scr_StringIdToText(id, kInst), c.text);
  }
  EXPECT_STREQ(Scr_StringIdToText(Scr_IntToStringId(-42, kInst), kInst), "-42");
  float v[3] = {1.0f, -0.5f, 2.25f};
  EXPECT_STREQ(Scr_StringIdToText(Scr_VectorToStringId(v, kInst), kInst), "(1, -0.5, 2.25)");
}

TEST_F(StringsTest, TransferAndAssetHolds) {
  scr_string_t id = Scr_InternString("asset", kInst, 0);
  Scr_TransferStringRefToUser(id, SCR_STRING_USER_COMPILER, kInst);
  EXPECT_EQ(Scr_StringRefCount(id, kInst), 1u);
  Scr_AddRefToString(id, kInst);
  Scr_TransferStringRefToUser(id, SCR_STRING_USER_COMPILER, kInst);  // already held: dropped
  EXPECT_EQ(Scr_StringRefCount(id, kInst), 1u);
  Scr_AddAssetStringRef(id);
  Scr_AddAssetStringRef(id);
  EXPECT_EQ(Scr_StringRefCount(id, kInst), 2u);
  Scr_ShiftAssetStringRefs();
  EXPECT_EQ(Scr_StringUserBits(id, kInst), (unsigned)(SCR_STRING_USER_COMPILER | SCR_STRING_USER_ASSETS_REREGISTER));
  Scr_ReleaseUserStrings(kInst, SCR_STRING_USER_ASSETS_REREGISTER | SCR_STRING_USER_COMPILER);
  EXPECT_EQ(Scr_FindString("asset", kInst), 0);
}

TEST_F(StringsTest, StringSlots) {
  uint16_t slot = 0;
  scr_string_t id = Scr_InternString("slot", kInst, 0);
  Scr_SetStringSlot(kInst, id, &slot);
  EXPECT_EQ(Scr_StringRefCount(id, kInst), 2u);
  Scr_SetStringSlotFromText("other", &slot);
  EXPECT_EQ(Scr_StringRefCount(id, kInst), 1u);
  EXPECT_STREQ(Scr_StringIdToText(slot, kInst), "other");
  Scr_SetStringSlot(kInst, 0, &slot);
  EXPECT_EQ(Scr_FindString("other", kInst), 0);
}

TEST_F(StringsTest, ReferenceCountOverflowIsTerminal) {
  scr_string_t id = Scr_InternString("busy", kInst, SCR_STRING_USER_MAP);
  for (int i = 1; i < 0xffff; i++) Scr_AddRefToString(id, kInst);
  EXPECT_EQ(Scr_StringRefCount(id, kInst), 0xffffu);
  std::string error = ScrRunCatching(kInst, [&] { Scr_AddRefToString(id, kInst); });
  EXPECT_EQ(error, "exceeded maximum number of references to a script string");
  EXPECT_EQ(Scr_StringRefCount(id, kInst), 0xffffu);
  EXPECT_EQ(Scr_StringUserBits(id, kInst), (unsigned)SCR_STRING_USER_MAP);  // nothing carried over
}

TEST_F(StringsTest, TooManyStringsIsADrop) {
  std::vector<scr_string_t> ids;
  bool dropped = false;
  try {
    for (int i = 0; i < 25000; i++) ids.push_back(Scr_InternString(("s" + std::to_string(i)).c_str(), kInst, 0));
  } catch (const com_error_exception_t &e) {
    dropped = true;
    EXPECT_EQ(e.level, ERR_DROP);
    EXPECT_STREQ(Com_GetErrorMessage(), "\x15"
                                        "exceeded maximum number of script strings\n");
  }
  EXPECT_TRUE(dropped);
  EXPECT_EQ(ids.size(), 24999u);
  for (size_t i = 0; i < ids.size(); i++) EXPECT_EQ(Scr_FindString(("s" + std::to_string(i)).c_str(), kInst), ids[i]);
}

// The interpreter's inline steps of a count and the full routines agree at every edge: the limit
// (an error, the word unchanged), the last reference (freed), and while other threads take and
// drop references to the same string.
TEST_F(StringsTest, InlineCountStepsActAsTheFullRoutines) {
  using step_t = void (*)(scr_string_t);
  const struct {
    const char *name;
    step_t add, drop;
  } cases[] = {
      {"full routines", [](scr_string_t id) { Scr_AddRefToString(id, kInst); },
       [](scr_string_t id) { Scr_RemoveRefToString(id, kInst); }},
      {"inline steps", [](scr_string_t id) { Scr_AddRefToStringInline(kInst, id); },
       [](scr_string_t id) { Scr_RemoveRefToStringInline(kInst, id); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ScrTestResetInstance(kInst);
    const std::vector<int> reset = ScrFreeBlockCounts(kInst);

    const scr_string_t held = Scr_InternString("held", kInst, SCR_STRING_USER_MAP);
    for (int i = 1; i < 0xffff; i++) c.add(held);
    EXPECT_EQ(Scr_StringRefCount(held, kInst), 0xffffu);
    EXPECT_EQ(ScrRunCatching(kInst, [&] { c.add(held); }), "exceeded maximum number of references to a script string");
    EXPECT_EQ(Scr_StringRefCount(held, kInst), 0xffffu);
    EXPECT_EQ(Scr_StringUserBits(held, kInst), (unsigned)SCR_STRING_USER_MAP);
    for (int i = 1; i < 0xffff; i++) c.drop(held);
    EXPECT_EQ(Scr_StringRefCount(held, kInst), 1u);  // the map's own hold
    EXPECT_EQ(Scr_FindString("held", kInst), held);

    const scr_string_t plain = Scr_InternString("plain", kInst, 0);
    c.add(plain);
    c.drop(plain);
    EXPECT_EQ(Scr_FindString("plain", kInst), plain);
    c.drop(plain);
    EXPECT_EQ(Scr_FindString("plain", kInst), 0);

    // Four threads step the count of one string while two more intern and release it.
    const scr_string_t shared = Scr_InternString("shared", kInst, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++) {
      threads.emplace_back([&c, shared] {
        for (int i = 0; i < 20000; i++) {
          c.add(shared);
          c.add(shared);
          c.drop(shared);
          c.drop(shared);
        }
      });
    }
    for (int t = 0; t < 2; t++) {
      threads.emplace_back([shared] {
        for (int i = 0; i < 20000; i++) {
          EXPECT_EQ(Scr_InternString("shared", kInst, 0), shared);
          Scr_RemoveRefToString(shared, kInst);
        }
      });
    }
    for (auto &t : threads) t.join();
    EXPECT_EQ(Scr_StringRefCount(shared, kInst), 1u);
    c.drop(shared);
    EXPECT_EQ(Scr_FindString("shared", kInst), 0);

    Scr_ReleaseUserStrings(kInst, SCR_STRING_USER_MAP);
    EXPECT_EQ(Scr_FindString("held", kInst), 0);
    EXPECT_EQ(ScrFreeBlockCounts(kInst), reset);
  }
}

// A string made and freed by a caller that holds the memory tree's section already (the table
// shares it) nests inside it: the section stays the caller's until the caller leaves it.
TEST_F(StringsTest, StringsMadeAndFreedUnderTheHeldTreeSectionLeaveItHeld) {
  const auto otherThreadEnters = [] {
    bool entered = false;
    std::thread([&entered] {
      entered = Sys_TryEnterCriticalSection(CRITSECT_MEMORY_TREE);
      if (entered) Sys_LeaveCriticalSection(CRITSECT_MEMORY_TREE);
    }).join();
    return entered;
  };
  Sys_EnterCriticalSection(CRITSECT_MEMORY_TREE);
  const scr_string_t id = Scr_InternString("held", kInst, 0);
  ASSERT_NE(id, 0);
  EXPECT_FALSE(otherThreadEnters());
  Scr_RemoveRefToString(id, kInst);
  EXPECT_EQ(Scr_FindString("held", kInst), 0);
  EXPECT_FALSE(otherThreadEnters());
  Sys_LeaveCriticalSection(CRITSECT_MEMORY_TREE);
  EXPECT_TRUE(otherThreadEnters());
}

TEST_F(StringsTest, ThreadsInternAndReleaseTogether) {
  // Interning is usable from any thread: four threads intern and release overlapping texts, alone
  // and while two more take and return memory-tree blocks of their own (as game code does beside
  // the strings); every string and block goes back, the tree as it started.
  const struct {
    const char *name;
    int blockThreads;
  } cases[] = {
      {"strings alone", 0},
      {"strings beside other blocks", 2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ScrTestResetInstance(kInst);
    const std::vector<int> reset = ScrFreeBlockCounts(kInst);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++) {
      threads.emplace_back([t] {
        for (int round = 0; round < 200; round++) {
          std::vector<scr_string_t> ids;
          for (int i = 0; i < 50; i++) {
            std::string text = "shared" + std::to_string((i + t * 13) % 60);
            ids.push_back(Scr_InternString(text.c_str(), kInst, 0));
            EXPECT_STREQ(Scr_StringIdToText(ids.back(), kInst), text.c_str());
          }
          for (scr_string_t id : ids) Scr_RemoveRefToString(id, kInst);
        }
      });
    }
    for (int t = 0; t < c.blockThreads; t++) {
      threads.emplace_back([t] {
        for (int round = 0; round < 2000; round++) {
          const int bytes = 12 << ((round + t) % 4);
          const uint16_t a = MT_AllocIndex(kInst, bytes), b = MT_AllocIndex(kInst, 12);
          EXPECT_NE(a, 0);
          EXPECT_NE(b, 0);
          MT_FreeIndex(bytes, kInst, a);
          MT_FreeIndex(12, kInst, b);
        }
      });
    }
    for (auto &t : threads) t.join();
    for (int i = 0; i < 60; i++) EXPECT_EQ(Scr_FindString(("shared" + std::to_string(i)).c_str(), kInst), 0);
    EXPECT_EQ(ScrFreeBlockCounts(kInst), reset);
  }
}

}  // namespace
