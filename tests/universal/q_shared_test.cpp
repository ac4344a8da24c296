/*
 * Checks the shared string, path, wildcard, hash, fill and info-string helpers against fixed
 * results, many of them at the edge of a buffer or of a parsing rule. The tests work on local
 * buffers, so a helper that writes too far or cuts in the wrong place shows in the text or in the
 * bytes behind it. Where a helper hands out storage of its own, as va and Info_ValueForKey do, the
 * order and number of calls is part of the check. Com_WildcardCompare is also held against a slow
 * recursion over a full set of short words. Refused input surfaces as com_error_exception_t where
 * an error is expected.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "universal/universal_public.h"

namespace {
// Reduces a compare result to -1, 0 or 1, so the tables fix only the order of two strings and not
// the size of the difference: 32 and 1 both pass as 1.
int Sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }
}  // namespace

// The pair "_" and "a" pins folding to lower case: 95 is below 97, but would be above an
// upper-case A at 65. The byte \xe9 counts as 233 in the folded compare and as -23 in the cased
// one, so its two signs differ.
TEST(Strings, Compares) {
  struct Case {
    const char *a, *b;
    int nocase, cased;
  } cases[] = {
      {"ABC", "abd", -1, -1}, {"_", "a", -1, -1}, {"a", "B", -1, 1},    {"Hello", "hELLO", 0, -1},
      {"abc", "ab", 1, 1},    {"", "", 0, 0},     {"\xe9", "a", 1, -1},  // unsigned folded vs signed
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Sign(I_stricmp(c.a, c.b)), c.nocase) << c.a << " " << c.b;
    EXPECT_EQ(Sign(I_strcmp(c.a, c.b)), c.cased) << c.a << " " << c.b;
  }
  // The count of 3 ends both compares before the last letters, which differ.
  EXPECT_EQ(I_strnicmp("abcX", "ABCY", 3), 0);
  EXPECT_EQ(I_strncmp("abcX", "abcY", 3), 0);
  EXPECT_STREQ(I_stristr("Hello World", "WORLD"), "World");
  EXPECT_EQ(I_stristr("", "a"), nullptr);
  EXPECT_EQ(I_stristr("abc", "x"), nullptr);
}

TEST(Strings, ColourCodes) {
  // Taking the inner ^1 out of ^^11a leaves ^1a, which reads as a colour code again, so one pass
  // over the text is not enough to reach "a".
  char s[] = "^^11a";
  EXPECT_STREQ(I_CleanString(s), "a");
  // Besides the codes, the control bytes 0x01 and 0x7f go, while the space and the tilde, the two
  // ends of printable ASCII, stay.
  char t[] = "^1Red\x01^7 white~\x7f";
  EXPECT_STREQ(I_CleanString(t), "Red white~");
  // The code ^1 has no width, but a caret before another caret is drawn: a, b, ^, ^ and c make 5.
  EXPECT_EQ(I_DrawStrlen("^1ab^^c"), 5);
  EXPECT_EQ(ColorIndex('3'), 3);
  // A character that is no colour digit falls back to index 7.
  EXPECT_EQ(ColorIndex('x'), 7);
  EXPECT_TRUE(Com_IsWordChar('-'));
  EXPECT_FALSE(Com_IsWordChar('.'));
}

TEST(Strings, BoundedCopyAndFormat) {
  char buf[8];
  I_strncpyz(buf, "abcdefghij", sizeof(buf));
  EXPECT_STREQ(buf, "abcdefg");
  I_strncpyz(buf, "ab", sizeof(buf));
  // The size is that of the whole buffer, not of the room left: "ab" takes five more characters,
  // and the eighth byte holds the terminator.
  I_strncat(buf, sizeof(buf), "cdefghij");
  EXPECT_STREQ(buf, "abcdefg");
  // A result that is cut returns a negative number but still leaves a terminated string, so
  // callers can use the text and detect the cut.
  EXPECT_LT(Com_sprintf(buf, sizeof(buf), "%s", "toolongtext"), 0);
  EXPECT_STREQ(buf, "toolong");
  EXPECT_EQ(Com_sprintf(buf, sizeof(buf), "%d", 42), 2);

  char out[10] = "";
  int pos = 0;
  EXPECT_EQ(Com_sprintfPos(out, sizeof(out), &pos, "abc"), 3);
  EXPECT_EQ(pos, 3);
  // Three characters are in place and eight more would make 11, but only 9 fit before the
  // terminator. The position stops at 9, and the next append finds no room and returns -1.
  EXPECT_LT(Com_sprintfPos(out, sizeof(out), &pos, "defghijk"), 0);
  EXPECT_EQ(pos, 9);
  EXPECT_STREQ(out, "abcdefghi");
  EXPECT_EQ(Com_sprintfPos(out, sizeof(out), &pos, "x"), -1);
}

TEST(Strings, VaRingAndOverrun) {
  std::set<const char *> seen;
  // Sixteen calls in a row must give sixteen different buffers, and the seventeenth takes the
  // first one again. A caller may therefore hold a result across at most 15 further calls.
  const char *first = va("%d", 0);
  seen.insert(first);
  for (int i = 1; i < 16; ++i) seen.insert(va("%d", i));
  EXPECT_EQ(seen.size(), 16u);
  EXPECT_EQ(va("again"), first);
  // 1024 characters leave no byte for the terminator and raise an error; skipping the first
  // character gives 1023, the longest text that fits.
  const std::string big(1024, 'x');
  EXPECT_THROW(va("%s", big.c_str()), com_error_exception_t);
  EXPECT_EQ(strlen(va("%s", big.c_str() + 1)), 1023u);
}

TEST(Paths, Extensions) {
  // Only a dot inside the last path part counts as an extension, so dir.d does not stop the
  // suffix. A dot that starts the name does not count either: .hidden still gets .cfg.
  struct Case {
    const char *in, *out;
  } cases[] = {
      {"autoexec", "autoexec.cfg"}, {"my.cfg", "my.cfg"},       {"dir.d/autoexec", "dir.d/autoexec.cfg"},
      {"dir/x.txt", "dir/x.txt"},   {".hidden", ".hidden.cfg"},
  };
  for (const Case &c : cases) {
    char path[64];
    I_strncpyz(path, c.in, sizeof(path));
    Com_DefaultCfgExtension(path, sizeof(path));
    EXPECT_STREQ(path, c.out) << c.in;
  }
  EXPECT_STREQ(Com_GetExtension("a.b/c.txt"), ".txt");
  EXPECT_STREQ(Com_GetExtension("a.b/c"), "");
  char image[64];
  Com_BuildImagePath("wall", image);
  EXPECT_STREQ(image, "images/wall.vki");
  // The function is given no buffer size, so the caller must supply 64 bytes. "images/" and ".vki"
  // take 11 characters: a name of 52 makes 63 plus the terminator, and one of 53 is refused.
  EXPECT_THROW(Com_BuildImagePath(std::string(53, 'n').c_str(), image), com_error_exception_t);
  Com_BuildImagePath(std::string(52, 'n').c_str(), image);
  EXPECT_EQ(strlen(image), 63u);
  // Slash and backslash compare as equal here, and the star runs across further separators.
  EXPECT_TRUE(Com_FilterPath("maps/*", "maps\\mp\\x"));
}

// The filter need not cover the whole name: "ab" accepts "abc". Letters fold case outside a star's
// literal, but the text after a star must match exactly, which is why "*cheat" refuses
// "sv_CHEATS". A trailing ? also passes at the end of the name. Inside a set, a doubled ] stands
// for the character itself, and a set that is never closed runs to the end of the filter.
TEST(Wildcards, Filter) {
  struct Case {
    const char *filter, *name;
    bool match;
  } cases[] = {
      {"g_*", "g_speed", true},       {"g_*", "cg_fov", false}, {"*cheat", "sv_cheats", true},
      {"*cheat", "sv_CHEATS", false}, {"[a-c]x", "Bx", true},   {"[a-c]x", "bxyz", true},
      {"[a-c]x", "dx", false},        {"ab", "abc", true},      {"AB", "abc", true},
      {"a?c", "abc", true},           {"abc?", "abc", true},    {"abc?d", "abc", false},
      {"[[x]y", "xy", true},          {"[]]]a", "]a", true},    {"[ab", "b", true},
      {"*", "anything", true},        {"**x", "abx", true},     {"", "", true},
      {"abc", "ab", false},
  };
  for (const Case &c : cases) EXPECT_EQ(Com_Filter(c.filter, c.name), c.match) << c.filter << " ~ " << c.name;
  // A literal after '*' longer than its buffer is cut, never overrun.
  const std::string longFilter = "*" + std::string(3000, 'z');
  EXPECT_FALSE(Com_Filter(longFilter.c_str(), "abc"));
}

// Zero means a match, as with strcmp, so a result used as a bool reads the wrong way round. Unlike
// Com_Filter, the pattern must use up the whole text: "a?c" does not match "abcd".
TEST(Wildcards, WildcardCompare) {
  EXPECT_EQ(Com_WildcardCompare("*.cfg", "Config.CFG"), 0);
  EXPECT_EQ(Com_WildcardCompare("a?c", "abc"), 0);
  EXPECT_NE(Com_WildcardCompare("a?c", "abcd"), 0);
  EXPECT_NE(Com_WildcardCompare("abc", "abd"), 0);
  EXPECT_EQ(Com_WildcardCompare("*", ""), 0);
}

namespace {
// The compare as a plain recursion that tries every rest of the text at each run of stars.
int RecursiveWildcardCompare(const char *pattern, const char *text) {
  auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
  while (*pattern) {
    if (*pattern == '*') {
      while (*pattern == '*') ++pattern;
      // Stars at the end of the pattern take whatever is left, even nothing.
      if (!*pattern) return 0;
      // Stands when the text is already used up: the pattern still wants a character, so "*a"
      // against "" gives 1.
      int last = 1;
      for (const char *t = text; *t; ++t) {
        // Without a match, the result is that of the last rest tried, the final character alone.
        // "*b" against "ac" gives 1 for "ac", then -1 for "c", and returns -1.
        last = RecursiveWildcardCompare(pattern, t);
        if (!last) return 0;
      }
      return last;
    }
    // Both a text that is too short and one that is too long give -1, so the sign does not tell
    // which side ran out.
    if (!*text) return -1;
    if (*pattern != '?' && fold(*pattern) != fold(*text)) return fold(*pattern) < fold(*text) ? -1 : 1;
    ++pattern;
    ++text;
  }
  return *text ? -1 : 0;
}

// Appends every word over the letters up to the given length, shortest first, to a list that must
// start empty. The list is its own work queue: "ab" with length 2 gives "", a, b, aa, ab, ba, bb.
void AllWords(const std::string &letters, size_t maxLength, std::vector<std::string> *out) {
  out->push_back("");
  // The size is read anew each round because the loop body grows the list; words of full length
  // add nothing, which ends it.
  for (size_t begin = 0; begin < out->size(); ++begin) {
    if ((*out)[begin].size() == maxLength) continue;
    for (char c : letters) out->push_back((*out)[begin] + c);
  }
}
}  // namespace

// Compares exact return values, not just match or no match, over 5461 patterns and 364 texts,
// nearly two million pairs. The B in the texts brings in case folding.
TEST(Wildcards, WildcardCompareGivesEveryResultOfThePlainRecursion) {
  std::vector<std::string> patterns, texts;
  AllWords("ab*?", 6, &patterns);
  AllWords("abB", 5, &texts);
  // ASSERT ends the test at the first difference, so a broken compare does not print a line for
  // each pair.
  for (const std::string &pattern : patterns)
    for (const std::string &text : texts)
      ASSERT_EQ(Com_WildcardCompare(pattern.c_str(), text.c_str()),
                RecursiveWildcardCompare(pattern.c_str(), text.c_str()))
          << pattern << " ~ " << text;
}

TEST(Wildcards, WildcardCompareOfManyStarsEnds) {
  // Each run of stars tried every rest of the text, and the next run each rest of that: this pair
  // took some 2 * 10^15 tries. A channel or file name and a pattern typed at the console meet so.
  std::string pattern;
  for (int i = 0; i < 16; ++i) pattern += "*a";
  pattern += "*b";
  const std::string text(64, 'a');
  // The expected signs are those of the plain recursion. Its last rest here is a single a, which
  // the first "*a" uses up, and the next star then meets an empty text: 1. With a c at the end the
  // last rest is "c", and a is below c: -1.
  EXPECT_EQ(Com_WildcardCompare(pattern.c_str(), text.c_str()), 1);
  EXPECT_EQ(Com_WildcardCompare(pattern.c_str(), (text + "b").c_str()), 0);
  EXPECT_EQ(Com_WildcardCompare(pattern.c_str(), (text + "c").c_str()), -1);
  EXPECT_EQ(Com_WildcardCompare(("x" + pattern).c_str(), text.c_str()), 1);
}

TEST(Hash, HashStringAndByteOrder) {
  EXPECT_EQ(Com_HashString("ab", 2), 23313);
  // The length limits what is hashed, so the third letter has no effect.
  EXPECT_EQ(Com_HashString("abc", 2), 23313);
  // A long name's sum wraps round the 32 bits (either way), where a signed sum overflowed.
  EXPECT_EQ(Com_HashString(std::string(8000, 'z').c_str(), 8000), -275575172);
  EXPECT_EQ(Com_HashString(std::string(8000, '\x80').c_str(), 8000), 77682774);
  // Set up before the swap functions are used. The values expect a little-endian machine, where
  // the Little calls change nothing and the Big calls reverse the bytes.
  Com_InitByteOrder();
  EXPECT_EQ(LittleLong(0x11223344), 0x11223344);
  EXPECT_EQ(BigLong(0x11223344), 0x44332211);
  EXPECT_EQ(BigShort(0x1122), 0x2211);
  const float f = 1.5f;
  EXPECT_EQ(LittleFloat(&f), 1.5f);
  EXPECT_EQ(LittleFloatBits(&f), 0x3fc00000u);
}

TEST(Fill, MemsetAllSizes) {
  for (int size = 0; size < 40; ++size) {
    unsigned char buf[48];
    // The 0xee bytes behind the filled part act as guards: at size 39 nine of them are left to
    // show a write past the end, and at size 0 all 48 must survive.
    memset(buf, 0xee, sizeof(buf));
    Com_Memset(buf, 0x5a, size);
    for (int i = 0; i < size; ++i) ASSERT_EQ(buf[i], 0x5a) << size;
    for (int i = size; i < 48; ++i) ASSERT_EQ(buf[i], 0xee) << size;
  }
}

TEST(InfoStrings, SetGetRemove) {
  char info[MAX_INFO_STRING] = "";
  Info_SetValueForKey(info, "name", "Player");
  Info_SetValueForKey(info, "rate", "25000");
  EXPECT_STREQ(info, "\\name\\Player\\rate\\25000");
  EXPECT_STREQ(Info_ValueForKey(info, "NAME"), "Player");
  EXPECT_STREQ(Info_ValueForKey(info, "missing"), "");
  EXPECT_STREQ(Info_ValueForKey(nullptr, "name"), "");
  // Removal matches the key's case exactly while lookup ignores it, so removing "NAME" leaves
  // "name" in place.
  Info_RemoveKey(info, "NAME");
  EXPECT_STREQ(Info_ValueForKey(info, "name"), "Player");
  // An empty value removes the pair and adds none.
  Info_SetValueForKey(info, "name", "");
  EXPECT_STREQ(info, "\\rate\\25000");
  // Backslash, semicolon and quote are dropped from a value, but a key that holds one of them is
  // refused and the string stays as it was.
  Info_SetValueForKey(info, "v", "a;b\"c\\d");
  EXPECT_STREQ(Info_ValueForKey(info, "v"), "abcd");
  Info_SetValueForKey(info, "bad;key", "x");
  Info_SetValueForKey(info, "bad\\key", "x");
  Info_SetValueForKey(info, "bad\"key", "x");
  EXPECT_STREQ(info, "\\rate\\25000\\v\\abcd");
  EXPECT_TRUE(Info_Validate("abc"));
  EXPECT_FALSE(Info_Validate("a;b"));
  EXPECT_FALSE(Info_Validate("a\"b"));
  // Two results can be held at once.
  const char *a = Info_ValueForKey(info, "rate");
  const char *b = Info_ValueForKey(info, "v");
  EXPECT_STREQ(a, "25000");
  EXPECT_STREQ(b, "abcd");
}

TEST(InfoStrings, LimitsNeverOverrun) {
  char info[MAX_INFO_STRING] = "";
  const std::string value(1000, 'v');
  Info_SetValueForKey(info, "a", value.c_str());
  // The first pair takes 1003 characters and this one would add 103; it is refused whole rather
  // than cut.
  Info_SetValueForKey(info, "b", std::string(100, 'w').c_str());
  EXPECT_STREQ(Info_ValueForKey(info, "b"), "");
  EXPECT_LT(strlen(info), static_cast<size_t>(MAX_INFO_STRING));
  // Replacing with an over-long value removes the old pair and refuses the new one.
  Info_SetValueForKey(info, "a", std::string(2000, 'x').c_str());
  EXPECT_LT(strlen(info), static_cast<size_t>(MAX_INFO_STRING));

  char big[BIG_INFO_STRING] = "";
  Info_SetValueForKey_Big(big, "a", std::string(5000, 'x').c_str());
  // The lookup buffer has to hold values from the big strings too, here 5000 characters and the
  // terminator.
  EXPECT_EQ(strlen(Info_ValueForKey(big, "a")), 5000u);
  // A key without a value and a trailing backslash end the string cleanly.
  EXPECT_STREQ(Info_ValueForKey("\\k", "k"), "");
  EXPECT_STREQ(Info_ValueForKey("\\k\\", "k"), "");
  EXPECT_STREQ(Info_ValueForKey("\\k\\v\\", "k"), "v");
  char oversize[2048];
  memset(oversize, 'a', sizeof(oversize) - 1);
  oversize[sizeof(oversize) - 1] = 0;
  EXPECT_THROW(Info_RemoveKey(oversize, "a"), com_error_exception_t);

  const char *cursor = "\\k1\\v1\\k2\\value2";
  char key[4], val[4];
  Info_NextPair(&cursor, key, sizeof(key), val, sizeof(val));
  EXPECT_STREQ(key, "k1");
  EXPECT_STREQ(val, "v1");
  // The value is cut to three characters to fit, yet the cursor moves past all of "value2", so the
  // third call finds the end and gives an empty key.
  Info_NextPair(&cursor, key, sizeof(key), val, sizeof(val));
  EXPECT_STREQ(key, "k2");
  EXPECT_STREQ(val, "val");
  Info_NextPair(&cursor, key, sizeof(key), val, sizeof(val));
  EXPECT_STREQ(key, "");
}

TEST(InfoStrings, ValueBuffersArePerThread) {
  char info[MAX_INFO_STRING] = "\\a\\main";
  const char *mine = Info_ValueForKey(info, "a");
  std::thread other([] {
    char otherInfo[MAX_INFO_STRING] = "\\a\\other";
    // Four lookups would run over a small ring shared between threads and change the text that the
    // main thread still holds.
    for (int i = 0; i < 4; ++i) Info_ValueForKey(otherInfo, "a");
  });
  other.join();
  EXPECT_STREQ(mine, "main");
}

namespace {
struct FieldTarget {
  char name[64];
  int count;
  int enabled;
  float scale;
  int ms;
  char custom[16];
};
// Handles the one type the table leaves to the caller. The value is copied before the verdict, so
// "stop" is stored even though the false result makes the whole parse return false.
bool CustomType(void *target, const char *value, int type, int offset) {
  if (type != 12) return false;
  I_strncpyz(static_cast<char *>(target) + offset, value, 16);
  return strcmp(value, "stop") != 0;
}
}  // namespace

TEST(InfoStrings, ParseFields) {
  const info_field_t fields[] = {
      {"name", offsetof(FieldTarget, name), IFT_STRING_64},  {"count", offsetof(FieldTarget, count), IFT_INT},
      {"enabled", offsetof(FieldTarget, enabled), IFT_BOOL}, {"scale", offsetof(FieldTarget, scale), IFT_FLOAT},
      {"time", offsetof(FieldTarget, ms), IFT_MILLISECONDS}, {"custom", offsetof(FieldTarget, custom), 12},
  };
  FieldTarget t{};
  t.count = 99;
  const std::string info = "\\name\\" + std::string(100, 'n') + "\\enabled\\7\\scale\\0.5\\time\\1.25\\custom\\ok";
  // The 6 is the number of table entries and 13 the bound for types: 12 reaches the callback,
  // while the 40 further down raises an error.
  EXPECT_TRUE(Info_ParseFields(&t, fields, 6, info.c_str(), 13, CustomType, nullptr));
  EXPECT_EQ(strlen(t.name), 63u);
  EXPECT_EQ(t.count, 99);  // absent: untouched
  EXPECT_EQ(t.enabled, 1);
  EXPECT_FLOAT_EQ(t.scale, 0.5f);
  EXPECT_EQ(t.ms, 1250);
  EXPECT_STREQ(t.custom, "ok");
  EXPECT_FALSE(Info_ParseFields(&t, fields, 6, "\\custom\\stop", 13, CustomType, nullptr));
  // A file's seconds past the int range in ms, or no number, are held at the ends (NaN: 0).
  const struct {
    const char *time;
    int ms;
  } times[] = {{"2147483.5", 2147483520}, {"3e6", INT_MAX}, {"-1e30", INT_MIN}, {"inf", INT_MAX},
               {"-inf", INT_MIN},         {"nan", 0},       {"-0.0015", -1}};
  for (const auto &c : times) {
    FieldTarget held{};
    EXPECT_TRUE(
        Info_ParseFields(&held, fields, 6, (std::string("\\time\\") + c.time).c_str(), 13, CustomType, nullptr));
    // 2147483.5 seconds are 2147483500 ms, and the nearest float, in steps of 128 at that size, is
    // 2147483520. The fraction is cut toward zero, so -1.5 ms becomes -1.
    EXPECT_EQ(held.ms, c.ms) << c.time;
  }
  const info_field_t bad[] = {{"x", 0, 40}};
  EXPECT_THROW(Info_ParseFields(&t, bad, 1, "\\x\\1", 13, CustomType, nullptr), com_error_exception_t);
}
