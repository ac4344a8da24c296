// Hand-written longest-match scanner over the text that the source reader hands out ("+" and the
// file). Every matched text (tokens, whitespace, comments) moves the error position to its start.
#include "script/scr_scanner.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "script/scr_compile_services.h"

namespace {

// Turns script text into tokens, one per call. Scr_ScanBegin must run first: it resets the shared
// state and reads the whole source into memory. Scr_ScanToken then skips blanks and comments and
// tries strings, numbers, names, ".size", directives and operators in that order, interning the
// text of names, paths and strings as it goes. Scr_ScanEnd releases the text. All of this works on
// one global state, so only one scan can be under way at a time, whatever the instance.
constexpr int kMaxStringLength = 8192;

struct scanner_t {
  scr_instance_t inst = SCRIPTINSTANCE_SERVER;
  std::string text;  // the whole input: "+" and the file
  size_t next = 0;   // index of the next character
  int errorPos = 0;
  // Kept between passes of the token loop; a block comment that is not closed runs to the end of
  // the input and gives the end token.
  bool inComment = false;
};

scanner_t g_scan;

// The prefix has index 0 and so position -1; the file's first character has index 1 and position
// 0.
inline int PosOf(size_t index) { return static_cast<int>(index) - 1; }
inline bool IsNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
inline bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads past the end give NUL, which is no digit, blank or name character, so lookahead and the
// run loops stop there without bounds checks of their own.
char At(size_t i) { return i < g_scan.text.size() ? g_scan.text[i] : '\0'; }

struct keyword_t {
  std::string_view text;
  scr_token_t token;
};

// Order does not matter here: a keyword must equal the whole word, so "waittill" cannot take the
// front of "waittillmatch". Case counts, so "Self" is a name.
const keyword_t kKeywords[] = {
    {"return", SCR_TOKEN_RETURN},
    {"wait", SCR_TOKEN_WAIT},
    {"thread", SCR_TOKEN_THREAD},
    {"undefined", SCR_TOKEN_UNDEFINED},
    {"self", SCR_TOKEN_SELF},
    {"level", SCR_TOKEN_LEVEL},
    {"game", SCR_TOKEN_GAME},
    {"anim", SCR_TOKEN_ANIM},
    {"if", SCR_TOKEN_IF},
    {"else", SCR_TOKEN_ELSE},
    {"while", SCR_TOKEN_WHILE},
    {"for", SCR_TOKEN_FOR},
    {"waittill", SCR_TOKEN_WAITTILL},
    {"waittillmatch", SCR_TOKEN_WAITTILLMATCH},
    {"waittillframeend", SCR_TOKEN_WAITTILLFRAMEEND},
    {"notify", SCR_TOKEN_NOTIFY},
    {"switch", SCR_TOKEN_SWITCH},
    {"case", SCR_TOKEN_CASE},
    {"default", SCR_TOKEN_DEFAULT},
    {"break", SCR_TOKEN_BREAK},
    {"continue", SCR_TOKEN_CONTINUE},
    {"endon", SCR_TOKEN_ENDON},
    {"false", SCR_TOKEN_FALSE},
    {"true", SCR_TOKEN_TRUE},
    {"breakpoint", SCR_TOKEN_BREAKPOINT},
    {"prof_begin", SCR_TOKEN_PROF_BEGIN},
    {"prof_end", SCR_TOKEN_PROF_END},
    {"breakon", SCR_TOKEN_BREAKON},
};

// Operators and punctuation, longest first within each leading character.
const keyword_t kOperators[] = {
    {"<<=", SCR_TOKEN_ASSIGN_SHIFT_LEFT},
    {">>=", SCR_TOKEN_ASSIGN_SHIFT_RIGHT},
    {"||", SCR_TOKEN_OR},
    {"&&", SCR_TOKEN_AND},
    {"==", SCR_TOKEN_EQUALITY},
    {"!=", SCR_TOKEN_INEQUALITY},
    {"<=", SCR_TOKEN_LESS_EQUAL},
    {">=", SCR_TOKEN_GREATER_EQUAL},
    {"<<", SCR_TOKEN_SHIFT_LEFT},
    {">>", SCR_TOKEN_SHIFT_RIGHT},
    {"++", SCR_TOKEN_INC},
    {"--", SCR_TOKEN_DEC},
    {"|=", SCR_TOKEN_ASSIGN_BIT_OR},
    {"^=", SCR_TOKEN_ASSIGN_BIT_EX_OR},
    {"&=", SCR_TOKEN_ASSIGN_BIT_AND},
    {"+=", SCR_TOKEN_ASSIGN_ADD},
    {"-=", SCR_TOKEN_ASSIGN_SUB},
    {"*=", SCR_TOKEN_ASSIGN_MULT},
    {"/=", SCR_TOKEN_ASSIGN_DIV},
    {"%=", SCR_TOKEN_ASSIGN_MOD},
    {"::", SCR_TOKEN_SCOPE},
    {"/#", SCR_TOKEN_DEV_BEGIN},
    {"#/", SCR_TOKEN_DEV_END},
    {"{", SCR_TOKEN_LBRACE},
    {"}", SCR_TOKEN_RBRACE},
    {"(", SCR_TOKEN_LPAREN},
    {")", SCR_TOKEN_RPAREN},
    {"[", SCR_TOKEN_LBRACKET},
    {"]", SCR_TOKEN_RBRACKET},
    {",", SCR_TOKEN_COMMA},
    {".", SCR_TOKEN_DOT},
    {"?", SCR_TOKEN_QUESTION},
    {":", SCR_TOKEN_COLON},
    {"=", SCR_TOKEN_ASSIGN},
    {";", SCR_TOKEN_SEMICOLON},
    {"|", SCR_TOKEN_BIT_OR},
    {"^", SCR_TOKEN_BIT_EX_OR},
    {"&", SCR_TOKEN_BIT_AND},
    {"<", SCR_TOKEN_LESS},
    {">", SCR_TOKEN_GREATER},
    {"+", SCR_TOKEN_PLUS},
    {"-", SCR_TOKEN_MINUS},
    {"*", SCR_TOKEN_MULTIPLY},
    {"/", SCR_TOKEN_DIVIDE},
    {"%", SCR_TOKEN_MOD},
    {"!", SCR_TOKEN_NOT},
    {"~", SCR_TOKEN_COMPLEMENT},
    {"$", SCR_TOKEN_DOLLAR},
};

// Matched as prefixes with no check of what follows. None of them is a prefix of another, so their
// order is free.
const keyword_t kDirectives[] = {
    {"#using_animtree", SCR_TOKEN_USING_ANIMTREE},
    {"#animtree", SCR_TOKEN_ANIMTREE},
    {"#include", SCR_TOKEN_INCLUDE},
};

// Entries of a table by their first character, in table order (longest operators first).
struct first_char_index_t {
  // Points into the table given to the constructor, which must outlive the index.
  std::vector<const keyword_t *> byChar[256];
  template <size_t N>
  explicit first_char_index_t(const keyword_t (&table)[N]) {
    // The cast keeps characters above 127 from becoming negative indexes.
    for (const keyword_t &k : table) byChar[static_cast<unsigned char>(k.text[0])].push_back(&k);
  }
};
const first_char_index_t &KeywordIndex() {
  static const first_char_index_t index(kKeywords);
  return index;
}
const first_char_index_t &OperatorIndex() {
  static const first_char_index_t index(kOperators);
  return index;
}

// The comparison stops at the end of the text, so a literal that is cut off there does not match.
// The index must not be past the end.
bool Matches(size_t at, std::string_view lit) { return g_scan.text.compare(at, lit.size(), lit) == 0; }

// The token's reference belongs to the tree (see Scr_CompileRefTaken).
scr_string_t Intern(const std::string &s) {
  // User bits of 0 take a plain reference each time, even for text already interned. The size
  // counts the terminator: "foo" passes 4.
  const scr_string_t id = Scr_InternStringOfSize(g_scan.inst, s.c_str(), 0, static_cast<unsigned int>(s.size() + 1));
  Scr_CompileRefTaken(g_scan.inst, id);
  return id;
}

scr_scan_token_t Make(scr_token_t kind, size_t start, uint32_t value = 0) {
  return scr_scan_token_t{kind, value, PosOf(start)};
}

// Length of a FLOAT starting at i (0 when none): digits "." digits, "." digits, or digits, each with
// an optional exponent "E" [+-] digits, which plain digits require.
size_t FloatLength(size_t i) {
  // "1.5E3" gives 5, ".5" gives 2 and "12E4" gives 4, while "12" and "7." give 0. Only a capital E
  // starts an exponent.
  size_t j = i;
  while (IsDigit(At(j))) j++;
  const size_t intDigits = j - i;
  bool fraction = false;
  if (At(j) == '.' && IsDigit(At(j + 1))) {
    j++;
    while (IsDigit(At(j))) j++;
    fraction = true;
  }
  if (!fraction && intDigits == 0) return 0;
  size_t e = j;
  if (At(e) == 'E') {
    e++;
    if (At(e) == '+' || At(e) == '-') e++;
    if (IsDigit(At(e))) {
      while (IsDigit(At(e))) e++;
      return e - i;
    }
  }
  // An exponent without digits is left out: "1.5E+" gives 3, and "12E" is no float at all.
  return fraction ? j - i : 0;
}

// Whether a FLOAT out of the float's range is past its largest rather than below its least: its
// decimal order (digits before the point, less zeros after it, plus the exponent) is positive. The
// exponent's sign alone does not tell ("0.0...01", "1000...0E-10").
bool PastLargestFloat(const char *begin, const char *end) {
  long long order = 0;
  bool point = false, significant = false;
  const char *p = begin;
  for (; p < end && *p != 'E'; p++) {
    if (*p == '.') {
      point = true;
    } else if (significant || *p != '0') {
      // From the first nonzero digit on, only digits before the point count: "123.4" has order 3,
      // "0.05" has order -1.
      significant = true;
      if (!point) order++;
    } else if (point) {
      order--;
    }
  }
  long long exponent = 0;
  bool negative = false;
  if (p < end) {
    p++;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    // Held where the text's own order cannot bring the sum back across zero.
    for (; p < end && exponent < (1ll << 40); p++) exponent = exponent * 10 + (*p - '0');
  }
  // "0.001E50" gives -2 + 50 = 48, past the largest; "1000E-60" gives 4 - 60 = -56, below the
  // least.
  return order + (negative ? -exponent : exponent) > 0;
}

float ParseFloat(const char *begin, const char *end) {
  float value = 0.0f;
  auto [ptr, ec] = std::from_chars(begin, end, value, std::chars_format::general);
  // The conversion leaves value untouched in this case, so the result has to be chosen here.
  if (ec == std::errc::result_out_of_range) {
    // Like the C library's conversion: overflow gives infinity, underflow zero.
    return PastLargestFloat(begin, end) ? HUGE_VALF : 0.0f;
  }
  (void)ptr;
  return value;
}

int ParseInteger(const char *begin, const char *end) {
  // "%d" of the C library: the value saturates at the long range, then narrows to int.
  long long value = 0;
  bool saturated = false;
  for (const char *p = begin; p < end; p++) {
    // Tested before multiplying, so that value * 10 + 9 cannot overflow.
    if (value > (LLONG_MAX - 9) / 10) {
      saturated = true;
      break;
    }
    value = value * 10 + (*p - '0');
  }
  if (saturated) value = LLONG_MAX;
  // Keeps the low 32 bits: 4294967296 becomes 0, 3000000000 becomes -1294967296, and a saturated
  // value becomes -1.
  return static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

// Whether the string literal whose opening quote is at i closes on its line; *total receives its
// length, both quotes included.
bool StringLength(size_t i, size_t *total) {
  size_t j = i + 1;
  for (;;) {
    char c = At(j);
    // The size is tested as well because At gives NUL both past the end and for a NUL in the text.
    // *total is not written on failure.
    if (j >= g_scan.text.size() || c == '\n') return false;
    if (c == '"') break;
    if (c == '\\') {
      char d = At(j + 1);
      if (j + 1 >= g_scan.text.size() || d == '\n') return false;
      // Steps over the escaped character, so an escaped quote does not close the string.
      j += 2;
      continue;
    }
    j++;
  }
  *total = j + 1 - i;
  return true;
}

std::string DecodeString(size_t bodyStart, size_t bodyLen) {
  std::string out;
  out.reserve(bodyLen);
  for (size_t k = bodyStart; k < bodyStart + bodyLen; k++) {
    char c = g_scan.text[k];
    if (c == '\\') {
      // StringLength has already made sure that a character follows each backslash inside the
      // body. One without a special meaning stands for itself, which covers the quote and the
      // backslash.
      char d = g_scan.text[++k];
      out.push_back(d == 'n' ? '\n' : d == 'r' ? '\r' : d == 't' ? '\t' : d);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Callers move next past the bad text first, so a scan that goes on after the error does not meet
// it again.
scr_scan_token_t BadToken(size_t start, size_t len) {
  std::string s = g_scan.text.substr(start, len);
  Scr_CompileError(g_scan.inst, g_scan.errorPos, "bad token '%s'", s.c_str());
  return Make(SCR_TOKEN_BAD, start);
}

}  // namespace

void Scr_ScanBegin(scr_instance_t inst) {
  // Replaces the whole state, so an open comment or an old position from an earlier scan cannot
  // carry over.
  g_scan = scanner_t{};
  g_scan.inst = inst;
  char buffer[8192];
  for (;;) {
    int n = Scr_ReadSourceLine(buffer, sizeof(buffer));
    if (n <= 0) break;
    g_scan.text.append(buffer, n);
  }
}

void Scr_ScanEnd() {
  // The error position is left alone and can still be read afterwards.
  g_scan.text.clear();
  g_scan.text.shrink_to_fit();
}

int Scr_ScanErrorPos() { return g_scan.errorPos; }

scr_scan_token_t Scr_ScanToken() {
  const std::string &t = g_scan.text;
  for (;;) {
    const size_t i = g_scan.next;
    // Further calls keep returning the end token, and the error position stays at the last text
    // matched.
    if (i >= t.size()) return Make(SCR_TOKEN_END, i);
    const char c = t[i];
    g_scan.errorPos = PosOf(i);

    if (g_scan.inComment) {
      if (c == '*' && At(i + 1) == '/') {
        g_scan.next += 2;
        g_scan.inComment = false;
      } else {
        g_scan.next += 1;
      }
      continue;
    }
    if (c == '\n') {
      g_scan.next++;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r') {
      size_t j = i;
      while (At(j) == ' ' || At(j) == '\t' || At(j) == '\r') j++;
      g_scan.next = j;
      continue;
    }
    if (c == '/' && At(i + 1) == '/') {
      size_t j = i;
      while (j < t.size() && t[j] != '\n') j++;
      g_scan.next = j;
      continue;
    }
    if (c == '/' && At(i + 1) == '*') {
      g_scan.next += 2;
      g_scan.inComment = true;
      continue;
    }

    // Strings and localized strings.
    if (c == '"' || (c == '&' && At(i + 1) == '"')) {
      const size_t quote = c == '"' ? i : i + 1;
      size_t total = 0;
      if (StringLength(quote, &total)) {
        const size_t bodyLen = total - 2;
        g_scan.next = quote + total;
        // Measures the body as written, where an escape counts as two characters; 8191 is the
        // longest accepted.
        if (bodyLen >= kMaxStringLength) {
          std::string raw = t.substr(quote + 1, bodyLen);
          Scr_CompileError(g_scan.inst, g_scan.errorPos, "max string length exceeded: \"%s\"", raw.c_str());
          return Make(SCR_TOKEN_BAD, i);
        }
        scr_string_t id = Intern(DecodeString(quote + 1, bodyLen));
        return Make(c == '"' ? SCR_TOKEN_STRING : SCR_TOKEN_ISTRING, i, id);
      }
      if (c == '"') {
        // Only the quote is consumed; what follows it is scanned as ordinary text.
        g_scan.next = i + 1;
        return BadToken(i, 1);
      }
      // "&" with a quote that does not close: the "&" alone.
    }

    // Numbers (and ".size" / "." before a digit).
    if (IsDigit(c) || (c == '.' && IsDigit(At(i + 1)))) {
      size_t intLen = 0;
      while (IsDigit(At(i + intLen))) intLen++;
      const size_t floatLen = FloatLength(i);
      // The longer match wins: "12.5" has 2 against 4 and is a float, while "12.size" has 2
      // against 0 and gives the integer 12, then the size token. Text starting with a point always
      // takes the float branch.
      if (floatLen > intLen) {
        g_scan.next = i + floatLen;
        float f = ParseFloat(t.data() + i, t.data() + i + floatLen);
        uint32_t bits;
        memcpy(&bits, &f, 4);
        return Make(SCR_TOKEN_FLOAT, i, bits);
      }
      g_scan.next = i + intLen;
      return Make(SCR_TOKEN_INTEGER, i, static_cast<uint32_t>(ParseInteger(t.data() + i, t.data() + i + intLen)));
    }

    // Names, paths and keywords.
    if (IsNameStart(c)) {
      size_t j = i;
      while (IsNameChar(At(j))) j++;
      const size_t nameLen = j - i;
      bool path = false;
      // A backslash joins the path only when a name can start after it; otherwise it is left for
      // the next call.
      while (At(j) == '\\' && IsNameStart(At(j + 1))) {
        j++;
        while (IsNameChar(At(j))) j++;
        path = true;
      }
      g_scan.next = j;
      if (!path) {
        const std::string_view word(t.data() + i, nameLen);
        for (const keyword_t *k : KeywordIndex().byChar[static_cast<unsigned char>(c)]) {
          if (k->text == word) return Make(k->token, i);
        }
      }
      return Make(path ? SCR_TOKEN_PATH : SCR_TOKEN_NAME, i, Intern(t.substr(i, j - i)));
    }

    // Must precede the operators, where "." alone would match.
    if (c == '.' && Matches(i, ".size")) {
      g_scan.next = i + 5;
      return Make(SCR_TOKEN_SIZE, i);
    }
    // "#/" matches no directive and falls through to the operators.
    if (c == '#') {
      for (const keyword_t &k : kDirectives) {
        if (Matches(i, k.text)) {
          g_scan.next = i + k.text.size();
          return Make(k.token, i);
        }
      }
    }
    for (const keyword_t *k : OperatorIndex().byChar[static_cast<unsigned char>(c)]) {
      // The first hit is the longest, as "<<=" stands before "<<" and "<" in the table.
      if (Matches(i, k->text)) {
        g_scan.next = i + k->text.size();
        return Make(k->token, i);
      }
    }
    g_scan.next = i + 1;
    return BadToken(i, 1);
  }
}
