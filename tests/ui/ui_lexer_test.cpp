// The script lexer: strings, numbers, names, punctuation, escapes and comment removal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/ui_lexer.h"
#include "ui_text_files.h"

namespace {

// One expected token. What subtype holds depends on type: the length for names, strings and
// literals (both quotes counted, so "ab" gives 4), the flag bits for numbers, the id for
// punctuation. Rows for tokens other than numbers leave value at -1, which switches the number
// checks off.
struct Tok {
  int type;
  int subtype;
  std::string text;  // compared over the subtype's length for strings (they may hold a NUL)
  double value = -1;  // checked when not negative
};

// One script with all the tokens it must give, in order. An empty token list means that the first
// read already returns 0, either at the end of the text or after the error named in message.
struct LexCase {
  const char *what;
  std::string source;
  std::vector<Tok> tokens;
  std::string message;  // a text the reads print ("" for none)
};

// Strings and literals are rebuilt from their length, not read up to a NUL. The unknown escape \q
// stores a NUL before the q, so its four characters would otherwise compare as a single quote
// mark.
std::string TokenText(const lex_token_t &t) {
  if (t.type == TT_STRING || t.type == TT_LITERAL) return std::string(t.text, static_cast<size_t>(t.subtype));
  return t.text;
}

// With its two quotes this makes 1022 characters, the longest string the table expects to be read.
// One more character gives the MAX_TOKEN message and no token.
const std::string k1020(1020, 'a');
const int kNum = TT_NUMBER, kName = TT_NAME, kStr = TT_STRING, kLit = TT_LITERAL, kPunct = TT_PUNCTUATION;
const int kDecInt = TT_DECIMAL | TT_INTEGER;

// Octal rows show the base in the value: "010" is 8, while "08" holds a digit octal lacks and is
// read as decimal 8. In "a\xE9" "b" the literal is split because C++ would otherwise take the b as
// a further hexadecimal digit of the escape.
const std::vector<LexCase> kCases = {
    {"strings join across a comment", "\"a\" /* between */ \"b\"", {{kStr, 4, "\"ab\""}}, ""},
    {"strings join across lines", "\"a\"\n// note\n\"b\" c", {{kStr, 4, "\"ab\""}, {kName, 1, "c"}}, ""},
    {"a literal does not join a string", "\"a\" 'b'", {{kStr, 3, "\"a\""}, {kLit, 3, "'b'"}}, ""},
    {"1020 characters fit", "\"" + k1020 + "\"", {{kStr, 1022, "\"" + k1020 + "\""}}, ""},
    {"1021 characters do not", "\"" + k1020 + "a\"", {}, "string longer than MAX_TOKEN = 1024"},
    {"hexadecimal upper", "0xFF", {{kNum, TT_HEX | TT_INTEGER, "0xFF", 255}}, ""},
    {"hexadecimal lower", "0xff", {{kNum, TT_HEX | TT_INTEGER, "0xff", 255}}, ""},
    {"hexadecimal mixed", "0xAf", {{kNum, TT_HEX | TT_INTEGER, "0xAf", 175}}, ""},
    {"hexadecimal prefix alone", "0x", {{kNum, TT_HEX | TT_INTEGER, "0x", 0}}, ""},
    {"binary", "0b101", {{kNum, TT_BINARY | TT_INTEGER, "0b101", 5}}, ""},
    {"an 8 makes a leading zero decimal", "08", {{kNum, kDecInt, "08", 8}}, ""},
    {"a leading zero is octal", "010", {{kNum, TT_OCTAL | TT_INTEGER, "010", 8}}, ""},
    {"zero alone is octal", "0", {{kNum, TT_OCTAL | TT_INTEGER, "0", 0}}, ""},
    {"octal and floating", "0.5", {{kNum, TT_OCTAL | TT_FLOAT, "0.5", 0.5}}, ""},
    {"no exponents", "1.5e3", {{kNum, TT_DECIMAL | TT_FLOAT, "1.5", 1.5}, {kName, 2, "e3"}}, ""},
    {"suffix ul", "10ul", {{kNum, kDecInt | TT_LONG | TT_UNSIGNED, "10", 10}}, ""},
    {"suffix lu", "10lu", {{kNum, kDecInt | TT_LONG | TT_UNSIGNED, "10", 10}}, ""},
    {"a float takes no u", "1.5u", {{kNum, TT_DECIMAL | TT_FLOAT, "1.5", 1.5}, {kName, 1, "u"}}, ""},
    {"a leading dot", ".25", {{kNum, TT_DECIMAL | TT_FLOAT, ".25", 0.25}}, ""},
    {"escape x41", "\"\\x41\"", {{kStr, 3, "\"A\""}}, ""},
    {"escape 65 is decimal", "\"\\65\"", {{kStr, 3, "\"A\""}}, ""},
    {"escape 300 is too large", "\"\\300\"", {{kStr, 3, "\"\xFF\""}}, "too large value in escape character"},
    {"unknown escape", "\"\\q\"", {{kStr, 4, std::string("\"\0q\"", 4)}}, "unknown escape char"},
    {"escape x takes hexadecimal digits only", "\"\\x4g\"", {{kStr, 4, "\"\x04g\""}}, ""},
    {"simple escapes", "\"\\n\\t\\\\\\\"\"", {{kStr, 6, "\"\n\t\\\"\""}}, ""},
    {"byte E9 outside quotes is blank", "a\xE9" "b", {{kName, 1, "a"}, {kName, 1, "b"}}, ""},
    {"byte E9 inside quotes stays", "\"\xE9\"", {{kStr, 3, "\"\xE9\""}}, ""},
    {"three-character punctuation", ">>=", {{kPunct, P_RSHIFT_ASSIGN, ">>="}}, ""},
    {"shift", ">> x", {{kPunct, P_RSHIFT, ">>"}, {kName, 1, "x"}}, ""},
    {"arrow", "->", {{kPunct, P_POINTERREF, "->"}}, ""},
    {"longest punctuation first", "a+=-b", {{kName, 1, "a"}, {kPunct, P_ADD_ASSIGN, "+="}, {kPunct, P_SUB, "-"}, {kName, 1, "b"}}, ""},
    {"names", "_a1 b_2", {{kName, 3, "_a1"}, {kName, 3, "b_2"}}, ""},
    {"a line break inside a string", "\"ab\ncd\"", {}, "newline inside string \"ab"},
    {"a missing closing quote", "\"ab", {}, "missing trailing quote"},
    {"an unreadable character", "@", {}, "can't read token"},
    {"an empty script", "", {}, ""},
    {"only comments and blanks", "  // x\n /* y */ \t", {}, ""},
};

TEST(Lexer, TokensOfEachCase) {
  for (const LexCase &c : kCases) {
    SCOPED_TRACE(c.what);
    // Made anew for each case, before the load, so that a message from one case can't satisfy or
    // spoil the next.
    PrintCapture capture;
    lex_script_t *script = Lex_LoadScriptMemory(c.source.data(), static_cast<int>(c.source.size()));
    lex_token_t token;
    std::vector<lex_token_t> got;
    while (Lex_ReadToken(script, &token)) got.push_back(token);
    // Freed ahead of the ASSERT below, which leaves the whole test on failure and would skip a
    // later free.
    Lex_FreeScript(script);
    // The loop indexes both lists with the same i, so unequal counts have to stop here.
    ASSERT_EQ(c.tokens.size(), got.size());
    for (size_t i = 0; i < got.size(); i++) {
      EXPECT_EQ(c.tokens[i].type, got[i].type) << i;
      EXPECT_EQ(c.tokens[i].subtype, got[i].subtype) << i;
      EXPECT_EQ(c.tokens[i].text, TokenText(got[i])) << i;
      // Zero counts as a value to check, which the rows "0" and "0x" need.
      if (c.tokens[i].value >= 0) {
        EXPECT_DOUBLE_EQ(c.tokens[i].value, got[i].floatValue) << i;
        // The integer value is the number with its fraction cut off: 0.5 must give 0 and 1.5 must
        // give 1.
        EXPECT_EQ(static_cast<uint32_t>(c.tokens[i].value), got[i].intValue) << i;
      }
    }
    const std::string printed = capture.Text();
    // Without an expected message the lexer must print nothing at all. Otherwise a part of the
    // output is enough, since the script name and line stand in front of the message.
    if (c.message.empty()) {
      EXPECT_EQ("", printed);
    } else {
      EXPECT_NE(std::string::npos, printed.find(c.message)) << printed;
    }
  }
}

// Every row of the punctuation table reads alone as itself with its id.
TEST(Lexer, EveryPunctuationReadsWithItsId) {
  const lex_punctuation_t *table = Lex_Punctuations();
  for (int i = 0; i < LEX_PUNCTUATION_COUNT; i++) {
    SCOPED_TRACE(table[i].text);
    // Ids start at 1, so row 0 has id 1 and the id of a row is its index plus one.
    EXPECT_EQ(i + 1, table[i].id);
    lex_script_t *script = Lex_LoadScriptMemory(table[i].text, static_cast<int>(strlen(table[i].text)));
    lex_token_t token;
    // The script is just this row's text, so a long entry such as ">>=" has to win over the
    // shorter ">>" that it begins with.
    ASSERT_EQ(1, Lex_ReadToken(script, &token));
    EXPECT_EQ(TT_PUNCTUATION, token.type);
    EXPECT_EQ(i + 1, token.subtype);
    EXPECT_STREQ(table[i].text, token.text);
    // Nothing may be left over, as it would be if only the front of the text had matched.
    EXPECT_EQ(0, Lex_ReadToken(script, &token));
    Lex_FreeScript(script);
  }
  // The loop would still pass if two rows swapped their texts, because it ties ids only to
  // positions. These four rows pin texts to fixed indexes.
  EXPECT_STREQ("&&", table[4].text);
  EXPECT_STREQ("-", table[29].text);
  EXPECT_STREQ("(", table[43].text);
  EXPECT_STREQ(")", table[44].text);
}

TEST(Lexer, LinesAndWhiteSpaceOfTokens) {
  const std::string text = "a /* one\ntwo */ b\n\n  c(d";
  lex_script_t *script = Lex_LoadScriptMemory(text.data(), static_cast<int>(text.size()));
  lex_token_t t[5];
  for (lex_token_t &tok : t) ASSERT_EQ(1, Lex_ReadToken(script, &tok));
  EXPECT_EQ(1, t[0].line);
  EXPECT_EQ(2, t[1].line);
  EXPECT_EQ(1, t[1].linesCrossed);
  EXPECT_EQ(4, t[2].line);
  EXPECT_EQ(2, t[2].linesCrossed);
  EXPECT_EQ(t[3].whitespaceStart, t[3].whitespaceEnd);  // "(" right after the name
  EXPECT_NE(t[2].whitespaceStart, t[2].whitespaceEnd);
  EXPECT_STREQ("d", script->lastToken.text);
  Lex_FreeScript(script);
}

// Comments go on load, outside quotes only; line breaks inside block comments stay.
TEST(Lexer, FilesLoseCommentsOutsideQuotes) {
  ui_test::MemoryFiles files(ui_test::FileMap{{"menu.txt", "a // gone\n\"x // kept\" /* gone\n*/ b /*/ c\n'//' \"\\\" // kept\""}});
  PrintCapture capture;
  lex_script_t *script = Lex_LoadScriptFile("menu.txt");
  ASSERT_NE(nullptr, script);
  EXPECT_STREQ("menu.txt", script->name);
  lex_token_t token;
  std::vector<std::string> got;
  std::vector<int> lines;
  while (Lex_ReadToken(script, &token)) {
    got.push_back(token.text);
    lines.push_back(token.line);
  }
  EXPECT_EQ((std::vector<std::string>{"a", "\"x // kept\"", "b", "c", "'//'", "\"\" // kept\""}), got);
  EXPECT_EQ((std::vector<int>{1, 2, 3, 3, 4, 4}), lines);
  // The length must describe the text after the comments are gone, not the size of the file.
  EXPECT_EQ(static_cast<int>(strlen(script->text)), script->length);
  Lex_FreeScript(script);
  EXPECT_EQ("", capture.Text());
}

TEST(Lexer, LoadingRefusesLongNamesAndMissingFiles) {
  // A name of 63 characters is the longest accepted; the 64th brings the refusal below.
  ui_test::MemoryFiles files(ui_test::FileMap{{std::string(63, 'n'), "x"}});
  PrintCapture capture;
  lex_script_t *script = Lex_LoadScriptFile(std::string(63, 'n').c_str());
  ASSERT_NE(nullptr, script);
  Lex_FreeScript(script);
  EXPECT_EQ(nullptr, Lex_LoadScriptFile("missing.txt"));
  // Checked before the long name is tried: a missing file returns null without a message.
  EXPECT_EQ("", capture.Text());
  EXPECT_EQ(nullptr, Lex_LoadScriptFile(std::string(64, 'n').c_str()));
  EXPECT_NE(std::string::npos, capture.Text().find("longer than 63 characters"));
  EXPECT_EQ(2u, ui_test::Asked().size());  // the long name is never looked up
}

TEST(Lexer, MessagesNameTheScriptAndLine) {
  PrintCapture capture;
  const char text[] = "a\n\"b\\q\"";
  lex_script_t *script = Lex_LoadScriptMemory(text, static_cast<int>(strlen(text)));
  lex_token_t token;
  while (Lex_ReadToken(script, &token)) {}
  Lex_FreeScript(script);
  EXPECT_NE(std::string::npos, capture.Text().find("Error: file *extern, line 2: unknown escape char\n"));
}

TEST(Lexer, StripQuotes) {
  // Arrays, because the quotes are removed in place. The four cases are both quotes, a closing
  // quote alone, single quotes (which stay), and one lone quote, which leaves an empty string.
  char a[] = "\"abc\"", b[] = "abc\"", c[] = "'x'", d[] = "\"";
  Lex_StripQuotes(a);
  Lex_StripQuotes(b);
  Lex_StripQuotes(c);
  Lex_StripQuotes(d);
  EXPECT_STREQ("abc", a);
  EXPECT_STREQ("abc", b);
  EXPECT_STREQ("'x'", c);
  EXPECT_STREQ("", d);
}

// Long names and numbers stop at the token size with their message.
TEST(Lexer, LongNamesAndNumbersFail) {
  // A null message marks text that must be read as a token without any output. 1023 characters and
  // the closing NUL fill 1024 exactly; one more character fails.
  struct {
    std::string text;
    const char *message;
  } cases[] = {
      {std::string(1023, 'n'), nullptr},
      {std::string(1024, 'n'), "name longer than MAX_TOKEN = 1024"},
      {"0x" + std::string(1100, 'f'), "hexadecimal number longer than MAX_TOKEN = 1024"},
      {"0b" + std::string(1100, '1'), "binary number longer than MAX_TOKEN = 1024"},
      {std::string(1100, '7'), "number longer than MAX_TOKEN = 1024"},
      {std::string(400, '9') + ".5", nullptr},  // far past 32 bits: the integer value still defined
  };
  for (const auto &c : cases) {
    PrintCapture capture;
    lex_script_t *script = Lex_LoadScriptMemory(c.text.data(), static_cast<int>(c.text.size()));
    lex_token_t token;
    EXPECT_EQ(c.message ? 0 : 1, Lex_ReadToken(script, &token));
    Lex_FreeScript(script);
    if (c.message) {
      EXPECT_NE(std::string::npos, capture.Text().find(c.message)) << c.message;
    } else {
      EXPECT_EQ("", capture.Text());
    }
  }
}

}  // namespace
