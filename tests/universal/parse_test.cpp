/*
 * Checks the text parser: how a session's settings split text into tokens, how lines are counted,
 * and which misuse raises an error. Parsing runs inside a Com_BeginParseSession and
 * Com_EndParseSession pair, which holds the name, line number and settings, while the caller's
 * cursor walks the text and turns null at its end. TokensOf wraps that cycle for the mode table;
 * the other tests drive the calls themselves and must close each session they open, or later tests
 * would start at a deeper nesting level.
 */
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "console_fixture.h"

using ::testing::HasSubstr;

namespace {
enum Mode { SPACE, CODE, CODE_NEG, CSV };

// Collects tokens until the text, or in CSV mode the first line, is used up. SPACE leaves the new
// session's settings untouched.
std::vector<std::string> TokensOf(const char *text, Mode mode) {
  Com_BeginParseSession("test");
  if (mode == CODE || mode == CODE_NEG) Com_SetSpaceDelimited(false);
  if (mode == CODE_NEG) Com_SetParseNegativeNumbers(true);
  if (mode == CSV) Com_SetCSV(true);
  std::vector<std::string> out;
  const char *cursor = text;
  for (;;) {
    const char *token = mode == CSV ? Com_ParseOnLine(&cursor) : Com_Parse(&cursor);
    // The null cursor is the end mark, not an empty token, since an empty CSV field is data:
    // "a,,b" has three fields. An empty token that comes with the null cursor is not recorded.
    if (!cursor) {
      if (token[0]) out.push_back(token);
      break;
    }
    out.push_back(token);
    // Com_ParseOnLine does not step over a line break, so without this test the loop would go on
    // collecting empty tokens.
    if (mode == CSV && *cursor == '\n') break;
  }
  Com_EndParseSession();
  return out;
}
}  // namespace

class ParseTest : public ConsoleTest {};

TEST_F(ParseTest, Modes) {
  using V = std::vector<std::string>;
  // Several texts appear under two modes to show what the setting changes: "x+=1" is three tokens
  // as code and one when split at spaces, and "-1" is one token only with negative numbers
  // switched on.
  struct Case {
    const char *text;
    Mode mode;
    V tokens;
  } cases[] = {
      {"a = b;", CODE, {"a", "=", "b", ";"}},
      {"x+=1", CODE, {"x", "+=", "1"}},
      {"1.5e-3f", CODE, {"1.5e-3", "f"}},
      {"1e", CODE, {"1e"}},
      {"a-1 -2", CODE, {"a", "-", "1", "-", "2"}},
      {"a-1 -2", CODE_NEG, {"a", "-1", "-2"}},
      {"if(a&&b||c!=d) .5", CODE, {"if", "(", "a", "&&", "b", "||", "c", "!=", "d", ")", ".5"}},
      {"a = b;", SPACE, {"a", "=", "b;"}},
      {"x+=1", SPACE, {"x+=1"}},
      {"1.5e-3f", SPACE, {"1.5e-3f"}},
      {"say \"he said \\\"hi\\\"\" done", SPACE, {"say", "he said \"hi\"", "done"}},
      {"a // comment\nb /* x */ c", SPACE, {"a", "b", "c"}},
      {"one,\"two, \"\"2\"\"\",three", CSV, {"one", "two, \"2\"", "three"}},
      {"a,,b\r\nnext", CSV, {"a", "", "b"}},
  };
  for (const Case &c : cases) EXPECT_EQ(TokensOf(c.text, c.mode), c.tokens) << c.text;
}

TEST_F(ParseTest, LinesUngetAndOnLine) {
  Com_BeginParseSession("lines");
  const char *text = "first /* on two\nlines */ second\nthird fourth\n";
  const char *cursor = text;
  EXPECT_STREQ(Com_Parse(&cursor), "first");
  EXPECT_EQ(Com_GetCurrentParseLine(), 1);
  EXPECT_STREQ(Com_Parse(&cursor), "second");
  EXPECT_EQ(Com_GetCurrentParseLine(), 2);
  EXPECT_STREQ(Com_ParseOnLine(&cursor), "");
  const char *before = cursor;
  EXPECT_STREQ(Com_ParseOnLine(&cursor), "");
  EXPECT_EQ(cursor, before);  // stays before the line break
  EXPECT_EQ(*cursor, '\n');
  EXPECT_STREQ(Com_Parse(&cursor), "third");
  const int line = Com_GetCurrentParseLine();
  // Ungetting hands the same token out again and restores its line number. One token can be
  // pending, so a second unget without a parse between them throws.
  Com_UngetToken();
  EXPECT_STREQ(Com_Parse(&cursor), "third");
  EXPECT_EQ(Com_GetCurrentParseLine(), line);
  Com_UngetToken();
  EXPECT_THROW(Com_UngetToken(), com_error_exception_t);
  EXPECT_THAT(Com_GetErrorMessage(), HasSubstr("File lines, line "));
  EXPECT_THAT(Com_GetErrorMessage(), HasSubstr(": UngetToken called twice"));
  // The error left the session open, so it still has to be closed.
  Com_EndParseSession();
}

TEST_F(ParseTest, HelpersAndErrors) {
  Com_BeginParseSession("weapons/test");
  const char *cursor = "( 1 2.5 -3 ) 7 0.25 { a { b } c } after\nnext line";
  float v[3];
  Com_ParseVec3(&cursor, v);
  EXPECT_EQ(v[1], 2.5f);
  EXPECT_EQ(v[2], -3.0f);
  EXPECT_EQ(Com_ParseInt(&cursor), 7);
  EXPECT_EQ(Com_ParseFloat(&cursor), 0.25f);
  EXPECT_TRUE(MatchToken(&cursor, "{", false));
  // The opening brace was consumed by MatchToken, so skipping starts at depth 1 and passes the
  // inner pair before it stops behind the outer closing brace.
  EXPECT_EQ(Com_SkipBracedSection(&cursor, 1), 1);
  parse_state_t state;
  Com_ParseSaveState(&state, &cursor);
  const std::string next = Com_Parse(&cursor);
  Com_ParseRestoreState(&state, &cursor);
  EXPECT_EQ(Com_Parse(&cursor), next);
  Com_SkipRestOfLine(&cursor);
  EXPECT_EQ(Com_GetCurrentParseLine(), 2);
  // With the last argument true a mismatch prints a warning and returns false; with false, as
  // further down, it throws. Either way the token is consumed, which is why the later message
  // names 'line' and not 'next'.
  const std::string printed = Capture([&] { EXPECT_FALSE(MatchToken(&cursor, "nope", true)); });
  EXPECT_THAT(printed, HasSubstr("File weapons/test, line 2: MatchToken: got 'next', expected 'nope'\n"));
  const std::string warned = Capture([] { Com_ScriptWarning("odd value %d\n", 3); });
  EXPECT_THAT(warned, HasSubstr("File weapons/test, line 2: odd value 3\n"));
  EXPECT_THROW(MatchToken(&cursor, "nope", false), com_error_exception_t);
  // The literal is split because a hex escape takes in every hex digit that follows: the F of
  // "File" would become part of \x15. The b of "bare" below needs the same split.
  EXPECT_EQ(std::string(Com_GetErrorMessage()), "\x15"
                                                "File weapons/test, line 2: MatchToken: got 'line', expected 'nope'\n");
  Com_EndParseSession();
  // With no session open the message carries no file and line prefix.
  EXPECT_THROW(Com_ScriptError("bare %d", 1), com_error_exception_t);
  EXPECT_EQ(std::string(Com_GetErrorMessage()), "\x15"
                                                "bare 1");
}

TEST_F(ParseTest, LongTokensAreCut) {
  Com_BeginParseSession("long");
  const std::string text = std::string(3000, 'a') + " b \"" + std::string(2000, 'q') + "\" c";
  const char *cursor = text.c_str();
  // The rest of an overlong token is discarded, not returned as a second token, so the next one is
  // "b".
  EXPECT_EQ(strlen(Com_Parse(&cursor)), 1023u);
  EXPECT_STREQ(Com_Parse(&cursor), "b");
  EXPECT_EQ(strlen(Com_Parse(&cursor)), 1023u);
  EXPECT_STREQ(Com_Parse(&cursor), "c");
  EXPECT_STREQ(Com_Parse(&cursor), "");
  EXPECT_EQ(cursor, nullptr);
  // Parsing on with a null cursor is allowed and gives an empty token again.
  EXPECT_STREQ(Com_Parse(&cursor), "");
  Com_EndParseSession();
}

TEST_F(ParseTest, SessionsNestAndOverflowIsFatal) {
  for (int i = 1; i <= 15; ++i) Com_BeginParseSession("nested");
  try {
    Com_BeginParseSession("one more");
    FAIL() << "no error";
  } catch (const com_error_exception_t &e) {
    EXPECT_EQ(e.level, ERR_FATAL);
  }
  EXPECT_THAT(Com_GetErrorMessage(), HasSubstr("Com_BeginParseSession: session overflow trying to parse one more"));
  // The refused begin did not add a level, so fifteen ends balance the fifteen begins and the
  // sixteenth underflows.
  for (int i = 1; i <= 15; ++i) Com_EndParseSession();
  try {
    Com_EndParseSession();
    FAIL() << "no error";
  } catch (const com_error_exception_t &e) {
    EXPECT_EQ(e.level, ERR_FATAL);
    EXPECT_THAT(Com_GetErrorMessage(), HasSubstr("Com_EndParseSession: session underflow"));
  }
}

TEST_F(ParseTest, ThreadWithoutParseBlockIsAClearFatalError) {
  bool threw = false;
  std::string message;
  // The exception must be caught inside the thread, since one that leaves a thread function
  // terminates the program. The results are read after join, which orders the writes before the
  // reads.
  std::thread other([&] {
    try {
      const char *text = "x";
      Com_Parse(&text);
    } catch (const com_error_exception_t &e) {
      threw = e.level == ERR_FATAL;
      message = Com_GetErrorMessage();
    }
  });
  other.join();
  EXPECT_TRUE(threw);
  EXPECT_THAT(message, HasSubstr("only possible on the main thread and the render thread"));
}

TEST_F(ParseTest, Compress) {
  // An array and not a pointer to a literal, because the text is rewritten in place. A block
  // comment spanning lines leaves one line break behind, and quotes do not protect a // inside
  // them, so only the opening quote remains.
  char text[] = "a // line\nb /* x\ny */ c \"// kept? no\"";
  const int len = Com_Compress(text);
  EXPECT_STREQ(text, "a \nb \n c \"");
  EXPECT_EQ(len, static_cast<int>(strlen(text)));
  EXPECT_EQ(Com_Compress(nullptr), 0);
}
