#pragma once
// The script lexer: the text of a menu file (or of a define text) as tokens. Only the precompiler
// reads scripts through it.
#include <cstdint>
#include <string>

#include "universal/universal_public.h"

constexpr int MAX_TOKEN = 1024;
// Names and paths of scripts and sources live in fields of this size (63 characters and a NUL).
constexpr int LEX_MAX_PATH = 64;

enum lex_token_type_t : int {
  TT_STRING = 1,
  TT_LITERAL = 2,
  TT_NUMBER = 3,
  TT_NAME = 4,
  TT_PUNCTUATION = 5,
};

// Number subtype flags.
enum : int {
  TT_DECIMAL = 0x8,
  TT_HEX = 0x100,
  TT_OCTAL = 0x200,
  TT_BINARY = 0x400,
  TT_FLOAT = 0x800,
  TT_INTEGER = 0x1000,
  TT_LONG = 0x2000,
  TT_UNSIGNED = 0x4000,
};

// Punctuation ids: a row's place in the table, from 1.
enum : int {
  P_RSHIFT_ASSIGN = 1,
  P_LSHIFT_ASSIGN,
  P_PARMS,
  P_PRECOMPMERGE,
  P_LOGIC_AND,
  P_LOGIC_OR,
  P_LOGIC_GEQ,
  P_LOGIC_LEQ,
  P_LOGIC_EQ,
  P_LOGIC_UNEQ,
  P_MUL_ASSIGN,
  P_DIV_ASSIGN,
  P_MOD_ASSIGN,
  P_ADD_ASSIGN,
  P_SUB_ASSIGN,
  P_INC,
  P_DEC,
  P_BIN_AND_ASSIGN,
  P_BIN_OR_ASSIGN,
  P_BIN_XOR_ASSIGN,
  P_RSHIFT,
  P_LSHIFT,
  P_POINTERREF,
  P_CPP1,
  P_CPP2,
  P_MUL,
  P_DIV,
  P_MOD,
  P_ADD,
  P_SUB,
  P_ASSIGN,
  P_BIN_AND,
  P_BIN_OR,
  P_BIN_XOR,
  P_BIN_NOT,
  P_LOGIC_NOT,
  P_LOGIC_GREATER,
  P_LOGIC_LESS,
  P_REF,
  P_COMMA,
  P_SEMICOLON,
  P_COLON,
  P_QUESTIONMARK,
  P_PARENTHESESOPEN,
  P_PARENTHESESCLOSE,
  P_BRACEOPEN,
  P_BRACECLOSE,
  P_SQBRACKETOPEN,
  P_SQBRACKETCLOSE,
  P_BACKSLASH,
  P_PRECOMP,
  P_DOLLAR,
};
constexpr int LEX_PUNCTUATION_COUNT = 52;

struct lex_token_t {
  char text[MAX_TOKEN];
  int type;
  int subtype;
  uint32_t intValue;
  double floatValue;
  int whitespaceStart;  // offsets into the script text
  int whitespaceEnd;
  int line;
  int linesCrossed;
  // How many macro expansions made this token (0 for a token of the text); bounds runaway macros.
  int expansionDepth;
  lex_token_t *next;
};

struct lex_punctuation_t {
  const char *text;
  int id;
  lex_punctuation_t *next;
};

struct lex_script_t {
  char name[LEX_MAX_PATH];
  char *text;
  int length;
  int end;
  int cursor;
  int lastCursor;
  int line;
  int lastLine;
  int whitespaceStart;
  int whitespaceEnd;
  const lex_punctuation_t *punctuations;
  lex_punctuation_t **punctuationIndex;
  lex_token_t lastToken;
  lex_script_t *next;
};

// The punctuation table (52 rows, ids 1..52).
const lex_punctuation_t *Lex_Punctuations();

// Zero-filled blocks from the heap with a marker in front; a block without its marker is not freed.
void *Lex_Alloc(size_t size);
void Lex_Free(void *block);

// Where script files come from: the file system unless a reader is set (tests and fuzzing read
// from memory). A reader returns false for a missing file.
using lex_file_reader_t = bool (*)(const char *name, std::string *text);
void Lex_SetFileReader(lex_file_reader_t reader);

// Comment removal outside quotes, in place; returns the new length.
int Lex_StripComments(char *text);

lex_script_t *Lex_LoadScriptFile(const char *name);
lex_script_t *Lex_LoadScriptMemory(const char *text, int length);
void Lex_FreeScript(lex_script_t *script);
int Lex_ReadToken(lex_script_t *script, lex_token_t *token);
void Lex_StripQuotes(char *text);
void Lex_Error(lex_script_t *script, const char *fmt, ...) VK_PRINTF(2, 3);
void Lex_Warning(lex_script_t *script, const char *fmt, ...) VK_PRINTF(2, 3);

// A double truncated toward zero into 32 bits, wrapping outside the range (never undefined).
uint32_t Lex_TruncToU32(double value);
// A double narrowed to float, out-of-range values becoming infinities.
float Lex_NarrowToFloat(double value);
