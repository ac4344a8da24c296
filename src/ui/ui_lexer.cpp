// The script lexer.
#include "ui/ui_lexer.h"

#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "database/database_public.h"

namespace {

// Turns script text into tokens. A loader copies text from a file or from memory into a script,
// and Lex_ReadToken then hands out one token per call: it skips white space and picks the string,
// number, name or punctuation reader by the first character. The readers share the script's cursor
// and line, and they rely on the zero byte after the text to stop. File text has its comments
// stripped at load, while memory text keeps them and the reader skips them. Errors are only
// printed; callers learn of a failure from a null or 0 result. Lex_FreeScript releases a script.
constexpr uint32_t kBlockMarker = 0x12345678;
// The marker sits in a header of this size so the records behind it keep their alignment.
constexpr size_t kBlockHeader = 16;

// The next links are filled in by BuildPunctuationIndex. Row order doesn't affect which text
// matches, since two different texts of equal length can't both fit at one spot; only length
// decides.
lex_punctuation_t s_punctuations[LEX_PUNCTUATION_COUNT] = {
    {">>=", P_RSHIFT_ASSIGN, nullptr}, {"<<=", P_LSHIFT_ASSIGN, nullptr}, {"...", P_PARMS, nullptr},
    {"##", P_PRECOMPMERGE, nullptr},   {"&&", P_LOGIC_AND, nullptr},      {"||", P_LOGIC_OR, nullptr},
    {">=", P_LOGIC_GEQ, nullptr},      {"<=", P_LOGIC_LEQ, nullptr},      {"==", P_LOGIC_EQ, nullptr},
    {"!=", P_LOGIC_UNEQ, nullptr},     {"*=", P_MUL_ASSIGN, nullptr},     {"/=", P_DIV_ASSIGN, nullptr},
    {"%=", P_MOD_ASSIGN, nullptr},     {"+=", P_ADD_ASSIGN, nullptr},     {"-=", P_SUB_ASSIGN, nullptr},
    {"++", P_INC, nullptr},            {"--", P_DEC, nullptr},            {"&=", P_BIN_AND_ASSIGN, nullptr},
    {"|=", P_BIN_OR_ASSIGN, nullptr},  {"^=", P_BIN_XOR_ASSIGN, nullptr}, {">>", P_RSHIFT, nullptr},
    {"<<", P_LSHIFT, nullptr},         {"->", P_POINTERREF, nullptr},     {"::", P_CPP1, nullptr},
    {".*", P_CPP2, nullptr},           {"*", P_MUL, nullptr},             {"/", P_DIV, nullptr},
    {"%", P_MOD, nullptr},             {"+", P_ADD, nullptr},             {"-", P_SUB, nullptr},
    {"=", P_ASSIGN, nullptr},          {"&", P_BIN_AND, nullptr},         {"|", P_BIN_OR, nullptr},
    {"^", P_BIN_XOR, nullptr},         {"~", P_BIN_NOT, nullptr},         {"!", P_LOGIC_NOT, nullptr},
    {">", P_LOGIC_GREATER, nullptr},   {"<", P_LOGIC_LESS, nullptr},      {".", P_REF, nullptr},
    {",", P_COMMA, nullptr},           {";", P_SEMICOLON, nullptr},       {":", P_COLON, nullptr},
    {"?", P_QUESTIONMARK, nullptr},    {"(", P_PARENTHESESOPEN, nullptr}, {")", P_PARENTHESESCLOSE, nullptr},
    {"{", P_BRACEOPEN, nullptr},       {"}", P_BRACECLOSE, nullptr},      {"[", P_SQBRACKETOPEN, nullptr},
    {"]", P_SQBRACKETCLOSE, nullptr},  {"\\", P_BACKSLASH, nullptr},      {"#", P_PRECOMP, nullptr},
    {"$", P_DOLLAR, nullptr},
};

// While this is null, Lex_LoadScriptFile reads through ReadFromFileSystem.
lex_file_reader_t s_fileReader = nullptr;

// Plain ASCII ranges, so the result doesn't depend on the locale as isalpha would.
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// The character must already have passed IsHexDigit; anything else gives a meaningless number. 'F'
// gives 'F' - 'A' + 10 = 15.
int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  return (c >= 'a' && c <= 'f') ? c - 'a' + 10 : c - 'A' + 10;
}

// Each row goes after the last entry of its bucket whose text is at least as long, so longer
// texts are tried first and equal lengths keep the table order.
void BuildPunctuationIndex(lex_punctuation_t **index) {
  for (int i = 0; i < 256; i++) index[i] = nullptr;
  for (lex_punctuation_t &row : s_punctuations) row.next = nullptr;
  // For '>' the chain ends up as ">>=", ">=", ">>", ">". The links live in the shared table, so
  // each new script relinks the same rows; the order comes out the same every time, which keeps
  // the indexes of earlier scripts usable.
  for (lex_punctuation_t &row : s_punctuations) {
    const size_t len = strlen(row.text);
    lex_punctuation_t **link = &index[static_cast<unsigned char>(row.text[0])];
    while (*link && strlen((*link)->text) >= len) link = &(*link)->next;
    row.next = *link;
    *link = &row;
  }
}

void Vformat(char *out, size_t size, const char *fmt, va_list ap) {
  vsnprintf(out, size, fmt, ap);
}

// The script owns three blocks: itself, its copy of the text and the 256-entry index. The caller's
// text isn't kept. Length must not be negative, and the extra byte holds the zero that the readers
// stop at.
lex_script_t *NewScript(const char *name, const char *text, int length) {
  auto *script = static_cast<lex_script_t *>(Lex_Alloc(sizeof(lex_script_t)));
  script->text = static_cast<char *>(Lex_Alloc(static_cast<size_t>(length) + 1));
  memcpy(script->text, text, static_cast<size_t>(length));
  script->text[length] = 0;
  I_strncpyz(script->name, name, sizeof(script->name));
  script->length = length;
  script->end = length;
  script->line = 1;
  script->lastLine = 1;
  script->punctuations = s_punctuations;
  script->punctuationIndex = static_cast<lex_punctuation_t **>(Lex_Alloc(256 * sizeof(lex_punctuation_t *)));
  BuildPunctuationIndex(script->punctuationIndex);
  return script;
}

// An empty file counts as found and gives empty text, with no read made. The text is cut to the
// bytes really read, so a short read leaves no padding of zeros behind.
bool ReadFromFileSystem(const char *name, std::string *text) {
  fs_handle_t file;
  const int length = FS_FOpenFileRead(name, &file);
  if (length < 0 || !file) return false;
  text->assign(static_cast<size_t>(length), '\0');
  const int got = length ? FS_Read(text->data(), length, file) : 0;
  FS_FCloseFile(file);
  text->resize(got > 0 ? static_cast<size_t>(got) : 0);
  return true;
}

// Skips white space and comments; false at the end of the text.
bool ReadWhiteSpace(lex_script_t *script) {
  const char *text = script->text;
  int c = script->cursor;
  for (;;) {
    // As signed values, bytes from 0x80 up are negative, so outside strings and comments they are
    // skipped like spaces and control characters. The zero byte also passes this test, which is
    // why the end is checked inside the loop.
    while (static_cast<signed char>(text[c]) <= ' ') {
      if (!text[c]) {
        script->cursor = c;
        return false;
      }
      if (text[c] == '\n') script->line++;
      c++;
    }
    if (text[c] == '/') {
      if (text[c + 1] == '/') {
        c++;
        while (text[c] && text[c] != '\n') c++;
        continue;
      }
      if (text[c + 1] == '*') {
        c++;
        for (;;) {
          c++;
          if (!text[c]) {
            script->cursor = c;
            return false;
          }
          if (text[c] == '\n') script->line++;
          if (text[c - 1] == '*' && text[c] == '/') break;
        }
        c++;
        continue;
      }
    }
    break;
  }
  script->cursor = c;
  return true;
}

// One escaped character after the backslash at the cursor.
char ReadEscapeChar(lex_script_t *script) {
  const char *text = script->text;
  script->cursor++;
  int value = 0;
  switch (text[script->cursor]) {
    case '\\': value = '\\'; break;
    case 'n': value = '\n'; break;
    case 'r': value = '\r'; break;
    case 't': value = '\t'; break;
    case 'v': value = '\v'; break;
    case 'b': value = '\b'; break;
    case 'f': value = '\f'; break;
    case 'a': value = '\a'; break;
    case '\'': value = '\''; break;
    case '"': value = '"'; break;
    case '?': value = '?'; break;
    case 'x':
      script->cursor++;
      while (IsHexDigit(text[script->cursor])) {
        value = value * 16 + HexValue(text[script->cursor]);
        if (value > 256) value = 256;  // already too large; stays so without overflowing
        script->cursor++;
      }
      // The digit loop stops one past the last digit, while the other cases stay on their
      // character. Stepping back lets the shared increment below serve them all.
      script->cursor--;
      break;
    default:
      if (!IsDigit(text[script->cursor])) {
        Lex_Error(script, "unknown escape char");
        return 0;  // the character after the backslash is read again as text
      }
      // Digits after a backslash are decimal, not octal as in C: \65 gives 65, the letter A. With
      // \300 the value goes 3, 30, then is held at 256, which brings the warning and ends as 255.
      while (IsDigit(text[script->cursor])) {
        value = value * 10 + (text[script->cursor] - '0');
        if (value > 256) value = 256;
        script->cursor++;
      }
      script->cursor--;
      break;
  }
  script->cursor++;
  if (value > 255) {
    Lex_Warning(script, "too large value in escape character");
    value = 255;
  }
  return static_cast<char>(value);
}

// The token text keeps its quotes, and the subtype is the length with both of them: "ab" gives 4.
// Lex_StripQuotes can take double quotes off later.
int ReadString(lex_script_t *script, lex_token_t *token, char quote) {
  const char *text = script->text;
  int len = 0;
  token->type = quote == '"' ? TT_STRING : TT_LITERAL;
  token->text[len++] = quote;
  script->cursor++;
  for (;;) {
    const char c = text[script->cursor];
    if (c == '\\') {
      token->text[len++] = ReadEscapeChar(script);
    } else if (c == quote) {
      script->cursor++;
      const int afterQuote = script->cursor;
      const int lineAfterQuote = script->line;
      // Strings with the same quote and only white space or comments between them are joined, so
      // "ab" "cd" becomes "abcd". If no such string follows, the cursor and line go back to just
      // after the quote; otherwise the skipped lines would be missing from the next token's
      // linesCrossed.
      if (ReadWhiteSpace(script) && text[script->cursor] == quote) {
        script->cursor++;
        continue;
      }
      script->cursor = afterQuote;
      script->line = lineAfterQuote;
      break;
    } else if (!c) {
      token->text[len] = 0;
      Lex_Error(script, "missing trailing quote");
      return 0;
    } else if (c == '\n') {
      token->text[len] = 0;
      Lex_Error(script, "newline inside string %s", token->text);
      return 0;
    } else {
      token->text[len++] = c;
      script->cursor++;
    }
    // Stopping here leaves room for the closing quote and the zero byte that are added after the
    // loop.
    if (len >= MAX_TOKEN - 2) {
      token->text[len] = 0;
      Lex_Error(script, "string longer than MAX_TOKEN = %d", MAX_TOKEN);
      return 0;
    }
  }
  token->text[len++] = quote;
  token->text[len] = 0;
  token->subtype = len;
  return 1;
}

// The first character is taken unchecked, because Lex_ReadToken has already seen a letter or
// underscore there. Digits may follow it, and the subtype is the name's length.
int ReadName(lex_script_t *script, lex_token_t *token) {
  const char *text = script->text;
  int len = 0;
  token->type = TT_NAME;
  do {
    token->text[len++] = text[script->cursor++];
    if (len >= MAX_TOKEN) {
      token->text[MAX_TOKEN - 1] = 0;
      Lex_Error(script, "name longer than MAX_TOKEN = %d", MAX_TOKEN);
      return 0;
    }
  } while (IsLetter(text[script->cursor]) || IsDigit(text[script->cursor]) || text[script->cursor] == '_');
  token->text[len] = 0;
  token->subtype = len;
  return 1;
}

// Needs the subtype's base and float bits set and the text ended. Suffix letters are never copied
// into the text, so the integer loops can run to the zero byte. 0x1F gives 1 * 16 + 15 = 31 and
// 017 gives 1 * 8 + 7 = 15; larger integers wrap at 32 bits.
void NumberValue(lex_token_t *token) {
  const char *s = token->text;
  uint32_t value = 0;
  // Tested first because a float also carries a decimal or octal bit: 0.5 is marked octal and
  // float. For 1.5 the value is 1 + 5 / 10, and the integer value is 1.
  if (token->subtype & TT_FLOAT) {
    double f = 0;
    while (IsDigit(*s)) f = f * 10.0 + (*s++ - '0');
    if (*s == '.') {
      s++;
      double scale = 10.0;
      while (IsDigit(*s)) {
        f += (*s++ - '0') / scale;
        scale *= 10.0;
      }
    }
    token->floatValue = f;
    token->intValue = Lex_TruncToU32(f);
    return;
  }
  if (token->subtype & TT_DECIMAL) {
    for (; *s; s++) value = value * 10u + static_cast<uint32_t>(*s - '0');
  } else if (token->subtype & TT_HEX) {
    for (s += 2; *s; s++) value = value * 16u + static_cast<uint32_t>(HexValue(*s));
  } else if (token->subtype & TT_OCTAL) {
    for (s += 1; *s; s++) value = value * 8u + static_cast<uint32_t>(*s - '0');
  } else if (token->subtype & TT_BINARY) {
    for (s += 2; *s; s++) value = value * 2u + static_cast<uint32_t>(*s - '0');
  }
  token->intValue = value;
  token->floatValue = value;
}

// A sign is not part of a number: -5 reads as the punctuation "-" and then 5.
int ReadNumber(lex_script_t *script, lex_token_t *token) {
  const char *text = script->text;
  int len = 0;
  token->type = TT_NUMBER;
  const char c0 = text[script->cursor];
  const char c1 = text[script->cursor + 1];
  if (c0 == '0' && (c1 == 'x' || c1 == 'X' || c1 == 'b' || c1 == 'B')) {
    const bool hex = c1 == 'x' || c1 == 'X';
    token->text[len++] = text[script->cursor++];
    token->text[len++] = text[script->cursor++];
    for (;;) {
      const char c = text[script->cursor];
      if (hex ? !IsHexDigit(c) : (c != '0' && c != '1')) break;
      token->text[len++] = c;
      script->cursor++;
      if (len >= MAX_TOKEN) {
        token->text[MAX_TOKEN - 1] = 0;
        Lex_Error(script, hex ? "hexadecimal number longer than MAX_TOKEN = %d" : "binary number longer than MAX_TOKEN = %d",
                  MAX_TOKEN);
        return 0;
      }
    }
    token->subtype = hex ? TT_HEX : TT_BINARY;
  } else {
    // A leading zero means octal until an 8 or 9 turns up, so 017 is octal but 089 is decimal 89.
    // A lone 0 is octal too, with value 0.
    bool octal = c0 == '0', dot = false;
    for (;;) {
      const char c = text[script->cursor];
      if (c == '.') dot = true;
      else if (c == '8' || c == '9') octal = false;
      else if (!IsDigit(c)) break;
      token->text[len++] = c;
      script->cursor++;
      if (len >= MAX_TOKEN - 1) {
        token->text[len] = 0;
        Lex_Error(script, "number longer than MAX_TOKEN = %d", MAX_TOKEN);
        return 0;
      }
    }
    token->subtype = (octal ? TT_OCTAL : TT_DECIMAL) | (dot ? TT_FLOAT : 0);
  }
  token->text[len] = 0;
  // Two passes accept one L and one U in either order, as in 10UL or 10LU. A float takes only the
  // L. The suffix moves the cursor and sets bits without entering the token text.
  for (int pass = 0; pass < 2; pass++) {
    const char c = text[script->cursor];
    if ((c == 'l' || c == 'L') && !(token->subtype & TT_LONG)) {
      token->subtype |= TT_LONG;
      script->cursor++;
    } else if ((c == 'u' || c == 'U') && !(token->subtype & (TT_UNSIGNED | TT_FLOAT))) {
      token->subtype |= TT_UNSIGNED;
      script->cursor++;
    }
  }
  NumberValue(token);
  if (!(token->subtype & TT_FLOAT)) token->subtype |= TT_INTEGER;
  return 1;
}

// The first match is the longest, as the chain runs from long to short: ">>=" is found before ">>"
// and ">". A match may not run past the script's end. When nothing fits, the cursor stays put and
// the caller prints the error.
int ReadPunctuation(lex_script_t *script, lex_token_t *token) {
  const char *at = script->text + script->cursor;
  for (const lex_punctuation_t *p = script->punctuationIndex[static_cast<unsigned char>(*at)]; p; p = p->next) {
    const int len = static_cast<int>(strlen(p->text));
    if (script->cursor + len <= script->end && !strncmp(at, p->text, static_cast<size_t>(len))) {
      memcpy(token->text, p->text, static_cast<size_t>(len) + 1);
      script->cursor += len;
      token->type = TT_PUNCTUATION;
      token->subtype = p->id;
      return 1;
    }
  }
  return 0;
}

}  // namespace

const lex_punctuation_t *Lex_Punctuations() { return s_punctuations; }

// The returned pointer lies 16 bytes into the zone block, past the marker, so it must be released
// with Lex_Free and not with Z_Free.
void *Lex_Alloc(size_t size) {
  auto *block = static_cast<unsigned char *>(Z_Malloc(static_cast<int>(size + kBlockHeader)));
  memcpy(block, &kBlockMarker, sizeof(kBlockMarker));
  return block + kBlockHeader;
}

// Null is ignored. The marker is read from the 16 bytes before the pointer, so pass only what
// Lex_Alloc returned; a block with a different marker is left unfreed.
void Lex_Free(void *ptr) {
  if (!ptr) return;
  unsigned char *block = static_cast<unsigned char *>(ptr) - kBlockHeader;
  uint32_t marker;
  memcpy(&marker, block, sizeof(marker));
  if (marker != kBlockMarker) return;
  memset(block, 0, sizeof(marker));
  Z_Free(block);
}

void Lex_SetFileReader(lex_file_reader_t reader) { s_fileReader = reader; }

// Works in place: the output never gets ahead of the input, since each step writes no more than it
// reads. Returns the new length, which the caller must store because the old one no longer fits.
int Lex_StripComments(char *text) {
  char *out = text;
  const char *in = text;
  char quote = 0;
  while (*in) {
    // A backslash and the character after it are copied as a pair, so an escaped quote doesn't end
    // the string and a // later in that string is kept.
    if (quote) {
      // Inside quotes nothing starts a comment; a line break ends the string (the lexer reports it).
      if (*in == '\\' && in[1] && in[1] != '\n') {
        *out++ = *in++;
      } else if (*in == quote || *in == '\n') {
        quote = 0;
      }
      *out++ = *in++;
      continue;
    }
    if (in[0] == '/' && in[1] == '/') {
      while (*in && *in != '\n') in++;
      continue;
    }
    if (in[0] == '/' && in[1] == '*') {
      // The search for the end starts at the opening slash, so "/*/" is a whole comment; line
      // breaks inside stay so line numbers stay right.
      const char *close = in + 1;
      for (;;) {
        close++;
        if (!*close) break;
        if (*close == '\n') *out++ = '\n';
        if (close[-1] == '*' && close[0] == '/') {
          close++;
          break;
        }
      }
      in = close;
      continue;
    }
    if (*in == '"' || *in == '\'') quote = *in;
    *out++ = *in++;
  }
  *out = 0;
  return static_cast<int>(out - text);
}

lex_script_t *Lex_LoadScriptFile(const char *name) {
  if (strlen(name) >= LEX_MAX_PATH) {
    Com_PrintError(CON_CHANNEL_PARSERSCRIPT, "Error: file name %.40s... longer than %d characters\n", name,
                   LEX_MAX_PATH - 1);
    return nullptr;
  }
  std::string text;
  if (!(s_fileReader ? s_fileReader(name, &text) : ReadFromFileSystem(name, &text))) return nullptr;
  lex_script_t *script = NewScript(name, text.data(), static_cast<int>(text.size()));
  // Both length and end must follow the shorter text, as ReadPunctuation checks its matches
  // against end.
  script->length = Lex_StripComments(script->text);
  script->end = script->length;
  return script;
}

// A negative length is treated as empty text. Messages about such a script show "*extern" in place
// of a file name.
lex_script_t *Lex_LoadScriptMemory(const char *text, int length) {
  if (length < 0) length = 0;
  return NewScript("*extern", text, length);
}

void Lex_FreeScript(lex_script_t *script) {
  if (!script) return;
  Lex_Free(script->punctuationIndex);
  Lex_Free(script->text);
  Lex_Free(script);
}

// Returns 0 both at the end of the text, without a message, and after a printed error. The token
// is zeroed first, and lastToken changes only on success.
int Lex_ReadToken(lex_script_t *script, lex_token_t *token) {
  script->lastCursor = script->cursor;
  script->lastLine = script->line;
  memset(token, 0, sizeof(*token));
  script->whitespaceStart = script->cursor;
  token->whitespaceStart = script->cursor;
  if (!ReadWhiteSpace(script)) return 0;
  script->whitespaceEnd = script->cursor;
  token->whitespaceEnd = script->cursor;
  token->line = script->line;
  token->linesCrossed = script->line - script->lastLine;
  const char c = script->text[script->cursor];
  int ok;
  if (c == '"' || c == '\'') {
    ok = ReadString(script, token, c);
  } else if (IsDigit(c) || (c == '.' && IsDigit(script->text[script->cursor + 1]))) {
    ok = ReadNumber(script, token);
  } else if (IsLetter(c) || c == '_') {
    ok = ReadName(script, token);
  } else {
    ok = ReadPunctuation(script, token);
    if (!ok) Lex_Error(script, "can't read token");
  }
  if (!ok) return 0;
  script->lastToken = *token;
  return 1;
}

// Takes off one double quote at each end, if there; single quotes stay. The move includes the zero
// byte. A text of one lone quote becomes empty, and the length test then prevents a look before
// its start.
void Lex_StripQuotes(char *text) {
  if (*text == '"') memmove(text, text + 1, strlen(text));
  const size_t len = strlen(text);
  if (len && text[len - 1] == '"') text[len - 1] = 0;
}

// Prints and changes nothing in the script, so the caller must still return its own failure. The
// line shown is where the cursor is now, and text past 1023 characters is cut.
void Lex_Error(lex_script_t *script, const char *fmt, ...) {
  char text[1024];
  va_list ap;
  va_start(ap, fmt);
  Vformat(text, sizeof(text), fmt, ap);
  va_end(ap);
  Com_PrintError(CON_CHANNEL_PARSERSCRIPT, "Error: file %s, line %d: %s\n", script->name, script->line, text);
}

void Lex_Warning(lex_script_t *script, const char *fmt, ...) {
  char text[1024];
  va_list ap;
  va_start(ap, fmt);
  Vformat(text, sizeof(text), fmt, ap);
  va_end(ap);
  Com_PrintWarning(CON_CHANNEL_PARSERSCRIPT, "Warning: file %s, line %d: %s\n", script->name, script->line, text);
}

uint32_t Lex_TruncToU32(double value) {
  if (!std::isfinite(value)) return 0;
  const double wrapped = std::fmod(std::trunc(value), 4294967296.0);
  return static_cast<uint32_t>(static_cast<int64_t>(wrapped));
}

// Converting a double beyond the float range is undefined, so such values become infinity of the
// same sign first. NaN fails both tests and passes through the cast.
float Lex_NarrowToFloat(double value) {
  if (value > FLT_MAX) return HUGE_VALF;
  if (value < -FLT_MAX) return -HUGE_VALF;
  return static_cast<float>(value);
}
