// The source precompiler through its handles: directives, conditional blocks, macros, includes
// and string joining over small menu texts held in memory.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fixtures/core_setup.h"
#include "fixtures/fs_fixture.h"
#include "ui/ui_precomp.h"
#include "ui_text_files.h"

namespace {

// What one whole read of a source gave. Keeping the tokens as a single text lets a case state its
// expected result as one literal, and the printed text sits beside it because many cases differ
// only in their message.
struct Read {
  std::string tokens;  // blank-separated; strings in double quotes again
  std::string printed;
  std::vector<int> types;
};

// A string token's text arrives without its quotes, so they are put back here: the string "x" and
// the name x would otherwise look alike in an expected result. A literal such as 'a' still has its
// own quotes in the text and passes unchanged.
std::string Render(const precomp_token_t &t) { return t.type == TT_STRING ? "\"" + std::string(t.text) + "\"" : t.text; }

// Every token's text of an open source, each followed by a space; the source is freed.
std::string TextsOf(int handle) {
  precomp_token_t t;
  std::string texts;
  while (Precomp_ReadTokenHandle(handle, &t)) texts += std::string(t.text) + " ";
  // The handle is spent after this. Callers that check for files left open must do so after
  // TextsOf returns.
  Precomp_FreeSourceHandle(handle);
  return texts;
}

// Opens main.menu out of the given in-memory files and reads it to its end. The files and the
// print capture live exactly as long as this call. If given, defines is an array of define texts
// that ends with a null pointer.
Read ReadAll(const std::map<std::string, std::string> &files, const char **defines = nullptr) {
  ui_test::MemoryFiles memory(files);
  // Set up before the source opens, so that messages printed while opening are kept too, such as
  // the one for a bad define text.
  PrintCapture capture;
  Read out;
  const int handle = Precomp_LoadSourceHandle("main.menu", defines);
  // An ASSERT cannot be used in a function that returns a value. After a failed open, the loop
  // below ends at its first read, because reading handle 0 gives 0.
  EXPECT_NE(0, handle);
  precomp_token_t token;
  // The count is a backstop: a source that never stops giving tokens fails its comparison instead
  // of hanging the run. Cases must therefore stay below 10000 tokens.
  for (int i = 0; i < 10000 && Precomp_ReadTokenHandle(handle, &token); i++) {
    // The blank goes before every token but the first, so expected texts have no blank at either
    // end.
    if (!out.tokens.empty()) out.tokens += ' ';
    out.tokens += Render(token);
    out.types.push_back(token.type);
  }
  Precomp_FreeSourceHandle(handle);
  // Taken after the source is freed, so anything printed while closing it counts as well.
  out.printed = capture.Text();
  return out;
}

struct PrecompCase {
  const char *what;
  std::map<std::string, std::string> files;  // "main.menu" is opened
  std::string tokens;
  std::vector<std::string> messages;  // each printed ({} means nothing at all)
};

// The length is chosen against the 1024 limit on a token: one copy fits, but two joined make 1200
// and do not. Keep it between half the limit and the limit, or the rows for overlong tokens stop
// testing the join.
const std::string kLong(600, 'n');

// Must stay below kLong: globals in one file are initialized in order, and some rows copy kLong.
// Negative results appear as two tokens, a minus and a number, so 2-5 is expected as "- 3". Shift
// counts wrap at 32, so 1 << 33 shifts by 1 and gives 2, and 2147483647 + 1 wraps to - 2147483648.
// Inside a C++ literal each backslash is doubled, so "\\0" reaches the lexer as \0.
const std::vector<PrecompCase> kCases = {
    {"#if 1 #elif 1 #else keeps the first body",
     {{"main.menu", "#if 1\na\n#elif 1\nb\n#else\nc\n#endif\nd"}}, "a d", {}},
    {"#if 0 #elif 0 #elif 1 #else keeps the third",
     {{"main.menu", "#if 0\na\n#elif 0\nb\n#elif 1\nc\n#else\nd\n#endif"}}, "c", {}},
    {"#else after #else is refused",
     {{"main.menu", "#if 0\na\n#else\nb\n#else\nc\n#endif"}}, "b", {"Error: file main.menu, line 5: #else after #else\n"}},
    {"misplaced blocks", {{"main.menu", "#endif"}}, "", {"misplaced #endif"}},
    {"misplaced #elif", {{"main.menu", "#if 1\n#else\n#elif 1\n#endif"}}, "", {"misplaced #elif"}},
    {"#ifdef inside a switched-off block needs its own #endif",
     {{"main.menu", "#define X\n#if 0\n#ifdef X\na\n#endif\nb\n#endif\nc"}}, "c", {}},
    {"#ifndef", {{"main.menu", "#define X 1\n#ifndef X\na\n#else\nb\n#endif\n#ifndef Y\nc\n#endif"}}, "b c", {}},
    {"a block left open in an included file closes at its end",
     {{"main.menu", "#include \"inc.txt\"\ny"}, {"inc.txt", "#if 0\nx\n"}}, "y",
     {"Warning: file inc.txt, line 3: missing #endif\n", "  From file main.menu, line 1\n"}},
    {"stringizing", {{"main.menu", "#define F(x) # x\nF(a b)"}}, "\"ab\"", {}},
    {"merging names and strings",
     {{"main.menu", "#define CAT(a,b) a ## b\nCAT(x, 1) CAT(\"p\", \"q\") CAT(a, b ## c)"}}, "x1 \"pq\" abc", {}},
    {"a merge of anything else fails", {{"main.menu", "#define CAT(a,b) a ## b\nCAT(1, x)"}}, "", {"can't merge 1 with x"}},
    {"a macro naming itself", {{"main.menu", "#define R R + 1\nR"}}, "+ 1", {"recursive define (removed recursion)"}},
    {"$evalint", {{"main.menu", "$evalint(1+2)"}}, "3", {}},
    {"$evalint of a negative value", {{"main.menu", "$evalint(2-5)"}}, "- 3", {}},
    {"#evalfloat", {{"main.menu", "#evalfloat 7/2"}}, "3.50", {}},
    {"#evalfloat of a negative value", {{"main.menu", "#evalfloat 1-3.25"}}, "- 2.25", {}},
    {"#if in integer mode", {{"main.menu", "#if 7/2 == 3\nyes\n#endif"}}, "yes", {}},
    {"#eval ternary true", {{"main.menu", "#eval 1 ? 2 : 3"}}, "2", {}},
    {"#eval ternary false", {{"main.menu", "#eval 0 ? 2 : 3"}}, "3", {}},
    {"#eval precedence", {{"main.menu", "#eval 1 + 2 * 3"}}, "7", {}},
    {"#eval left to right", {{"main.menu", "#eval 10 - 4 - 3"}}, "3", {}},
    {"#eval parentheses and a define", {{"main.menu", "#define W 20\n#eval (640 - 2 * W) / 3"}}, "200", {}},
    {"#eval wraps and shifts modulo 32", {{"main.menu", "#eval 1 << 33\n#eval 2147483647 + 1"}}, "2 - 2147483648", {}},
    {"#eval INT_MIN / -1 does not trap", {{"main.menu", "#eval (-2147483647 - 1) / -1\n#eval (-2147483647 - 1) % -1"}},
     "- 2147483648 0", {}},
    {"#eval divide by zero", {{"main.menu", "#eval 1 / 0"}}, "", {"divide by zero in #if/#elif\n"}},
    {"#evalfloat refuses bit operators", {{"main.menu", "#evalfloat 1 & 2"}}, "", {"illigal operator & on floating point operands\n"}},
    {"#if defined(X) of an undefined name", {{"main.menu", "#if defined(X)\na\n#else\nb\n#endif"}}, "b", {}},
    {"defined without parentheses", {{"main.menu", "#define X\n#if defined X && 1\na\n#endif"}}, "a", {}},
    {"#if of an undefined name", {{"main.menu", "#if X\na\n#endif"}}, "", {"can't evaluate X, not defined"}},
    {"a trailing operator", {{"main.menu", "#if 1 +\n#endif"}}, "", {"trailing operator in #if/#elif"}},
    {"an #include of the file itself", {{"main.menu", "a\n#include \"main.menu\"\nb"}}, "a b", {"main.menu recursively included"}},
    {"an included name compares without case", {{"main.menu", "a\n#include \"MAIN.menu\"\nb"}, {"MAIN.menu", "c"}}, "a b",
     {"MAIN.menu recursively included"}},
    {"adjacent strings from a macro and the text", {{"main.menu", "#define S \"one\"\nS \"two\" S"}}, "\"onetwoone\"", {}},
    // A NUL escape right after the opening quote leaves a string that ends there: it has no
    // closing quote to drop, so it stays apart (joined, the next join wrote before the text).
    {"a string cut short by a NUL escape is not joined",
     {{"main.menu", "#define Z \"\\0\"\n#define X \"x\"\nZ Z X X"}}, "\"\" \"\" \"xx\"", {}},
    {"a string cut short by a NUL escape is not merged",
     {{"main.menu", "#define CAT(a,b) a ## b\nCAT(\"\\0\", \"q\")"}}, "", {"can't merge"}},
    {"#undef and redefinition",
     {{"main.menu", "#define A 1\n#define A 2\nA\n#undef A\nA"}}, "2 A", {"redefinition of A"}},
    {"a parameter may share a macro's name", {{"main.menu", "#define X 1\n#define F(X, Y) Y X\nF(a, b) X"}}, "b a 1", {}},
    {"macro arguments with nested parentheses", {{"main.menu", "#define P(a, b) b a\nP((x, y), z)"}}, "z ( x , y )", {}},
    {"too few arguments", {{"main.menu", "#define P(a, b) a b\nP(x)"}}, "x", {"too few define parms to P"}},
    {"too many arguments", {{"main.menu", "#define P(a) a\nP(x, y)"}}, "", {"define P has too many parms"}},
    {"a macro without its arguments", {{"main.menu", "#define P(a) a\nP x"}}, "", {"define P missing parms"}},
    {"#include with < >", {{"main.menu", "#include <ui/inc.txt>\nb"}, {"ui/inc.txt", "a"}}, "a b", {}},
    {"#include paths collapse separators", {{"main.menu", "#include \"ui//sub\\\\\\\\inc.txt\"\nb"}, {"ui/sub/inc.txt", "a"}},
     "a b", {}},
    {"#include of a missing file", {{"main.menu", "#include \"none.txt\"\nb"}}, "", {"file none.txt not found"}},
    {"#include refuses absolute paths", {{"main.menu", "#include \"/etc/passwd\"\nb"}}, "",
     {"#include of the absolute path /etc/passwd refused"}},
    {"#include refuses parent folders", {{"main.menu", "#include \"ui/../../x.txt\"\nb"}}, "", {"\"..\" part"}},
    {"#include names stay within their field",
     {{"main.menu", "#include <" + std::string(30, 'a') + "/" + std::string(40, 'b') + ">\nb"}}, "",
     {"#include name longer than 63 characters"}},
    {"#include strings stay within their field", {{"main.menu", "#include \"" + std::string(70, 'c') + "\"\nb"}}, "",
     {"#include name longer than 63 characters"}},
    {"#include is ignored in a switched-off block", {{"main.menu", "#if 0\n#include \"none.txt\"\n#endif\nb"}}, "b", {}},
    {"an included file's lexer error ends that file", {{"main.menu", "#include \"inc.txt\"\nb"}, {"inc.txt", "a \"x\ny"}},
     "a b", {"newline inside string \"x"}},
    {"macros expanding into each other stop",
     {{"main.menu", "#define A B\n#define B A\nx A y"}}, "x y", {"define A expands more than 32 levels deep"}},
    {"arguments that double with every expansion stop",
     {{"main.menu", "#define F(x) G(x x)\n#define G(x) F(x x)\na F(1) b"}}, "a b",
     {"expands into more than 16384 tokens"}},
    {"a merged name longer than a token fails",
     {{"main.menu", "#define M(a, b) a ## b\nM(" + kLong + ", " + kLong + ")"}}, "", {"merged name longer than MAX_TOKEN = 1024"}},
    {"a stringized argument longer than a token fails",
     {{"main.menu", "#define F(x) # x\nF(" + kLong + " " + kLong + ")"}}, "",
     {"stringized define parameter longer than MAX_TOKEN = 1024"}},
    {"joined strings longer than a token fail",
     {{"main.menu", "#define S \"" + kLong + "\"\nS S"}}, "", {"string longer than MAX_TOKEN 1024\n"}},
    {"#error", {{"main.menu", "a\n#error stop\nb"}}, "a", {"#error directive: stop"}},
    {"#error in a switched-off block", {{"main.menu", "#if 0\n#error stop\n#endif\nb"}}, "b", {}},
    {"#pragma", {{"main.menu", "#pragma once x\nb"}}, "b", {"#pragma directive not supported"}},
    {"#line", {{"main.menu", "#line 4\nb"}}, "", {"#line directive not supported"}},
    {"an unknown directive", {{"main.menu", "#foo\nb"}}, "", {"unknown precompiler directive foo"}},
    {"# at the end of a line", {{"main.menu", "a #\nb"}}, "a", {"found # at end of line"}},
    {"literals are not joined", {{"main.menu", "#define L 'a'\nL 'b'"}}, "'a' 'b'", {}},
};

TEST(Precomp, EveryCase) {
  for (const PrecompCase &c : kCases) {
    // Names the row in every failure below, as all rows share the same checks.
    SCOPED_TRACE(c.what);
    const Read r = ReadAll(c.files);
    EXPECT_EQ(c.tokens, r.tokens);
    // Without this an empty list would check nothing, since the loop below has no message to look
    // for. It makes an unexpected warning fail the row.
    if (c.messages.empty()) {
      EXPECT_EQ("", r.printed);
    }
    for (const std::string &m : c.messages) EXPECT_NE(std::string::npos, r.printed.find(m)) << r.printed;
    // Checked after every row, so a read that stopped on an error must also have given its source
    // back. A leak shows at the row that caused it.
    EXPECT_EQ(0, Precomp_OpenSourceCount());
  }
}

// Each read is an ASSERT because the checks after it look at fields of t, which say nothing about
// this token if the read failed.
TEST(Precomp, TokenKindsAndValuesThroughTheHandle) {
  ui_test::MemoryFiles memory(ui_test::FileMap{{"main.menu", "#define STR(x) #x\nSTR(a) 'l' 0x10 2.5 name ; $evalint(7)"}});
  const int handle = Precomp_LoadSourceHandle("main.menu", nullptr);
  ASSERT_NE(0, handle);
  precomp_token_t t;
  ASSERT_EQ(1, Precomp_ReadTokenHandle(handle, &t));
  EXPECT_EQ(TT_STRING, t.type);
  EXPECT_STREQ("a", t.text);
  ASSERT_EQ(1, Precomp_ReadTokenHandle(handle, &t));
  EXPECT_EQ(TT_LITERAL, t.type);
  EXPECT_STREQ("'l'", t.text);
  ASSERT_EQ(1, Precomp_ReadTokenHandle(handle, &t));
  EXPECT_EQ(TT_NUMBER, t.type);
  // 0x10 is 1 * 16 + 0.
  EXPECT_EQ(16, t.intValue);
  // The subtype is a set of flags compared whole, so an extra flag fails as surely as a missing
  // one.
  EXPECT_EQ(TT_HEX | TT_INTEGER, t.subtype);
  ASSERT_EQ(1, Precomp_ReadTokenHandle(handle, &t));
  EXPECT_FLOAT_EQ(2.5f, t.floatValue);
  // A number with a fraction fills both values; the integer one drops the fraction, 2.5 to 2.
  EXPECT_EQ(2, t.intValue);
  ASSERT_EQ(1, Precomp_ReadTokenHandle(handle, &t));
  EXPECT_EQ(TT_NAME, t.type);
  ASSERT_EQ(1, Precomp_ReadTokenHandle(handle, &t));
  EXPECT_EQ(P_SEMICOLON, t.subtype);
  ASSERT_EQ(1, Precomp_ReadTokenHandle(handle, &t));
  EXPECT_EQ(7, t.intValue);
  // A number made by $evalint carries TT_LONG, unlike the 0x10 read from the text above.
  EXPECT_EQ(TT_DECIMAL | TT_INTEGER | TT_LONG, t.subtype);
  // Reaching the end does not close the source: its name and line can still be asked for until it
  // is freed.
  EXPECT_EQ(0, Precomp_ReadTokenHandle(handle, &t));
  char name[LEX_MAX_PATH];
  // Starts at a value no line has, so the check below proves that the call wrote it.
  int line = -1;
  EXPECT_EQ(1, Precomp_SourceFileAndLine(handle, name, &line));
  EXPECT_STREQ("main.menu", name);
  EXPECT_EQ(2, line);
  Precomp_FreeSourceHandle(handle);
  // Handles run from 1 to 63. The list takes 0, a negative number, the last slot while it is not
  // open, the first number past the range, and the handle just freed, which is thereby freed a
  // second time.
  for (int bad : {0, -1, 63, 64, handle}) {
    EXPECT_EQ(0, Precomp_ReadTokenHandle(bad, &t)) << bad;
    EXPECT_EQ(0, Precomp_SourceFileAndLine(bad, name, &line)) << bad;
    Precomp_FreeSourceHandle(bad);
  }
}

// The same-line read: a line break ends it and the token waits; a backslash joins lines.
TEST(Precomp, LineReadsStopAtLineBreaks) {
  // The text after TWO is a backslash and then a line break, so a, TWO and c count as one line,
  // and d starts the next.
  ui_test::MemoryFiles memory(ui_test::FileMap{{"main.menu", "#define TWO 2\n#define T \"t\"\na TWO \\\n c\nd \"s\" T"}});
  const int handle = Precomp_LoadSourceHandle("main.menu", nullptr);
  precomp_token_t t;
  ASSERT_EQ(1, Precomp_ReadTokenHandle(handle, &t));
  EXPECT_STREQ("a", t.text);
  // Macros expand in line reads too: TWO comes back as 2.
  ASSERT_EQ(1, Precomp_ReadLineTokenHandle(handle, &t));
  EXPECT_STREQ("2", t.text);
  ASSERT_EQ(1, Precomp_ReadLineTokenHandle(handle, &t));
  EXPECT_STREQ("c", t.text);
  // The next token, d, stands after a real line break. The 0 here does not mean the end of the
  // source, and the ordinary read that follows still gets d.
  EXPECT_EQ(0, Precomp_ReadLineTokenHandle(handle, &t));
  ASSERT_EQ(1, Precomp_ReadTokenHandle(handle, &t));
  EXPECT_STREQ("d", t.text);
  // An ordinary read would join "s" with the "t" that T expands to and return st. Line reads hand
  // them out one by one.
  ASSERT_EQ(1, Precomp_ReadLineTokenHandle(handle, &t));
  EXPECT_STREQ("s", t.text);  // not joined
  ASSERT_EQ(1, Precomp_ReadLineTokenHandle(handle, &t));
  EXPECT_STREQ("t", t.text);
  Precomp_FreeSourceHandle(handle);
}

TEST(Precomp, DefineTextsOpenWithTheSource) {
  // Each entry is written like the rest of a #define line: a bare name, a name with a value, or a
  // macro with parameters. The last one starts with a digit and is no name; it is reported, and
  // the entries before it stay in force.
  const char *defines[] = {"PC", "W 640", "F(x) x x", "1bad", nullptr};
  const Read r = ReadAll({{"main.menu", "#ifdef PC\npc\n#endif\nW F(y)"}}, defines);
  EXPECT_EQ("pc 640 y y", r.tokens);
  // A define text comes from no file, so its errors carry the file name *extern.
  EXPECT_NE(std::string::npos, r.printed.find("Error: file *extern, line 1: expected name after #define, found 1"))
      << r.printed;

  // ReadAll's own capture ended when it returned, so the calls below need a new one.
  PrintCapture capture;
  // Works without any open source. The caller owns the result and hands it to Precomp_FreeDefine.
  precomp_define_t *define = Precomp_DefineFromString("G(a, b) b");
  ASSERT_NE(nullptr, define);
  EXPECT_STREQ("G", define->name);
  EXPECT_EQ(2, define->parameterCount);
  Precomp_FreeDefine(define);
  // A repeated parameter name gives null, which leaves nothing to free.
  EXPECT_EQ(nullptr, Precomp_DefineFromString("H(a, a) a"));
  EXPECT_NE(std::string::npos, capture.Text().find("two of the same define parameters"));
}

TEST(Precomp, HandlesRunOutAndAreReusable) {
  ui_test::MemoryFiles memory(ui_test::FileMap{{"main.menu", "a"}});
  std::vector<int> handles;
  for (int i = 0; i < 63; i++) handles.push_back(Precomp_LoadSourceHandle("main.menu", nullptr));
  // Numbers are given out from 1 upwards, which keeps 0 free to mean failure.
  for (int i = 0; i < 63; i++) EXPECT_EQ(i + 1, handles[i]);
  PrintCapture capture;
  EXPECT_EQ(0, Precomp_LoadSourceHandle("main.menu", nullptr));
  // Running out of handles is silent; the returned 0 is the only sign.
  EXPECT_EQ("", capture.Text());
  for (int h : handles) Precomp_FreeSourceHandle(h);
  EXPECT_EQ(0, Precomp_OpenSourceCount());
  // Freed slots are used again from the lowest, so numbering restarts at 1.
  EXPECT_EQ(1, Precomp_LoadSourceHandle("main.menu", nullptr));
  Precomp_FreeSourceHandle(1);
  EXPECT_EQ(0, Precomp_LoadSourceHandle("missing.menu", nullptr));
  // One character more than a name may have, so the open is refused with a message.
  EXPECT_EQ(0, Precomp_LoadSourceHandle(std::string(64, 'm').c_str(), nullptr));
  EXPECT_NE(std::string::npos, capture.Text().find("longer than 63 characters"));
  // Failed opens must not hold a slot.
  EXPECT_EQ(0, Precomp_OpenSourceCount());
}

TEST(Precomp, DefineHash) {
  // h = sum of character x (119 + position), folded into 1024 buckets.
  const int h = 'a' * 119 + 'b' * 120;
  // Here h is 97 * 119 + 98 * 120 = 23303. Shifted by 10 it is 22 and by 20 it is 0; 23303 ^ 22
  // keeps 785 in its low ten bits, the bucket.
  EXPECT_EQ((h ^ (h >> 10) ^ (h >> 20)) & 1023, Precomp_NameHash("ab"));
  // The byte 0xE9 is 233, or -23 as a signed char, which makes e -2737. The shifts carry the sign,
  // giving -3 and -1, and the final mask brings the result back into range as 333. Reading the
  // byte as unsigned would pick another bucket.
  const int e = -23 * 119;  // a byte above 0x7f counts as negative
  EXPECT_EQ((e ^ (e >> 10) ^ (e >> 20)) & 1023, Precomp_NameHash("\xE9"));
}

// Macros that each use the one below twice double with every level: within the depth bound they
// made billions of tokens and reading did not come to an end for hours. The source's expansions stop
// at their bound and the text after them is read.
TEST(Precomp, ExpansionsThatDoubleStopAtTheSourcesBound) {
  std::string text = "#define A0 x\n";
  // A31 would come to 2^31 names x. The chain from A31 to A0 is 32 macros, just within the depth
  // bound, so only the bound on tokens can stop it.
  for (int i = 1; i <= 31; ++i)
    text += "#define A" + std::to_string(i) + " A" + std::to_string(i - 1) + " A" + std::to_string(i - 1) + "\n";
  // The plain names a, b and c stand around both uses, to show that reading goes on after each
  // stopped expansion. A3 alone would be merely 8 names x.
  text += "a A31 b A3 c\n";
  ui_test::MemoryFiles memory(ui_test::FileMap{{"main.menu", text}});
  PrintCapture capture;
  const int handle = Precomp_LoadSourceHandle("main.menu", nullptr);
  ASSERT_NE(0, handle);
  precomp_token_t t;
  std::vector<std::string> texts;
  int64_t xs = 0;
  while (Precomp_ReadTokenHandle(handle, &t)) {
    // The x tokens are counted, not stored, as there can be a great many. How many come out before
    // the stop is left open; the checks below only need some, and fewer than the bound.
    if (!strcmp(t.text, "x")) ++xs;
    else texts.push_back(t.text);
  }
  Precomp_FreeSourceHandle(handle);
  EXPECT_EQ(texts, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_GT(xs, 0);
  EXPECT_LT(xs, PRECOMP_MAX_EXPANDED_TOKENS);
  const std::string printed = capture.Text();
  // The runaway is reported once, and a later use finds the bound spent: the bound is the source's,
  // so a file cannot use a runaway macro again and again.
  const std::string message = ": the source's expansions make more than 2097152 tokens";
  size_t count = 0;
  for (size_t at = printed.find(message); at != std::string::npos; at = printed.find(message, at + 1)) ++count;
  EXPECT_EQ(count, 2u) << printed.substr(0, 500);
  // The second report names A3, small as it is, because A31 had already used up the bound.
  EXPECT_NE(printed.find("define A3" + message), std::string::npos) << printed.substr(0, 500);
}

// Included files come through the file system, whatever the case of their names on disk.
TEST(Precomp, IncludesReadThroughTheFileSystem) {
  SpineTestInitCommandsAndDvars();
  vkfixture::FsSandbox sandbox;
  // The include differs from the archive's entry in letter case and in its separators, a doubled
  // backslash for a slash, and must still find it. The archive is written before the sandbox
  // starts.
  sandbox.WriteBaseArchive({{"ui/pack.menu", "#include \"UI/Loose\\\\Inc.txt\"\nend"},
                            {"ui/loose/inc.TXT", "#define FROM_DISK 1\nloose\n"}});
  sandbox.Start();
  PrintCapture capture;
  const int handle = Precomp_LoadSourceHandle("ui/pack.menu", nullptr);
  ASSERT_NE(0, handle);
  const std::string got = TextsOf(handle);
  // The #define in the included file gives no token, so only loose comes from it, ahead of end.
  EXPECT_EQ("loose end ", got);
  EXPECT_EQ("", capture.Text());
  // TextsOf has freed the source by now, so a file still listed here would be a leak.
  EXPECT_EQ("", vkfixture::OpenFileHandles());
}

// A file that includes itself under names the file system opens as the same file ("./" parts) is refused as any
// recursive include is. The names were told apart, and a file of nine such lines opened itself hundreds of thousands of
// times over their orders.
TEST(Precomp, AFileIncludedUnderAnotherNameOfItselfIsRecursive) {
  SpineTestInitCommandsAndDvars();
  vkfixture::FsSandbox sandbox;
  std::string text = "a\n";
  std::string folder = "ui/";
  // The folder grows each time, so all nine names differ: ui/.//self.menu, then ui/.//./self.menu,
  // and so on. The longest has 35 characters, well under the 63 allowed, so length is never the
  // reason for a refusal.
  for (int i = 0; i < 9; ++i) {
    folder += i % 2 ? "./" : ".//";
    text += "#include \"" + folder + "self.menu\"\n";
  }
  text += "b\n";
  sandbox.WriteBaseArchive({{"ui/self.menu", text}});
  sandbox.Start();
  PrintCapture capture;
  const int handle = Precomp_LoadSourceHandle("ui/self.menu", nullptr);
  ASSERT_NE(0, handle);
  const std::string got = TextsOf(handle);
  // Each refused include is skipped and reading goes on. Had one been opened, a and b would appear
  // more than once.
  EXPECT_EQ("a b ", got);
  const std::string printed = capture.Text();
  size_t count = 0;
  for (size_t at = printed.find("recursively included"); at != std::string::npos;
       at = printed.find("recursively included", at + 1))
    ++count;
  // One message for each include line.
  EXPECT_EQ(count, 9u) << printed.substr(0, 3000);
  EXPECT_EQ("", vkfixture::OpenFileHandles());
}

}  // namespace
