#pragma once
// The source precompiler: menu files read through directives, conditional blocks, macros and
// string joining, handed out through numbered source handles.
#include "ui/ui_lexer.h"

constexpr int PRECOMP_MAX_SOURCES = 64;  // handles 1..63; 0 is none
constexpr int PRECOMP_DEFINE_HASH = 1024;
constexpr int PRECOMP_MAX_DEFINE_PARMS = 128;
// Tokens made by this many nested expansions are not expanded again: macros that expand into each
// other without end stop here.
constexpr int PRECOMP_MAX_EXPANSION_DEPTH = 32;
// Tokens waiting to be read (unread and expanded) are at most this many: arguments that grow with
// every expansion stop here instead of filling memory.
constexpr int PRECOMP_MAX_PENDING_TOKENS = 16384;
// Tokens made by expansions over a whole source are at most this many: macros that each use the one
// below twice double with every level, and the depth bound alone let them make billions.
constexpr int64_t PRECOMP_MAX_EXPANDED_TOKENS = 1 << 21;

enum precomp_cond_kind_t : int {
  PRECOMP_COND_IF = 1,
  PRECOMP_COND_ELSE = 2,
  PRECOMP_COND_ELIF = 4,
  PRECOMP_COND_IFDEF = 8,
  PRECOMP_COND_IFNDEF = 16,
};

struct precomp_define_t {
  char *name;
  int parameterCount;
  lex_token_t *parameters;
  lex_token_t *body;
  precomp_define_t *hashNext;
};

struct precomp_cond_t {
  int kind;
  int skipState;
  lex_script_t *script;
  precomp_cond_t *next;
};

struct precomp_source_t {
  char name[LEX_MAX_PATH];
  char includePath[LEX_MAX_PATH];
  lex_script_t *scripts;
  lex_token_t *pendingTokens;
  int pendingCount;
  precomp_define_t **defines;
  precomp_cond_t *conditions;
  int skip;
  int64_t expandedTokens;
};

struct precomp_token_t {
  int type;
  int subtype;
  int intValue;
  float floatValue;
  char text[MAX_TOKEN];
};

// Handle operations.
int Precomp_LoadSourceHandle(const char *filename, const char **defines);
int Precomp_ReadTokenHandle(int handle, precomp_token_t *token);
int Precomp_ReadLineTokenHandle(int handle, precomp_token_t *token);
// The next token on the same line, left to be read again; 0 at the line's end.
int Precomp_PeekLineTokenHandle(int handle, precomp_token_t *token);
int Precomp_SourceFileAndLine(int handle, char *filename, int *line);
void Precomp_FreeSourceHandle(int handle);
// Sources open now (for tests: every handle freed means 0).
int Precomp_OpenSourceCount();

// Source operations.
precomp_source_t *Precomp_LoadSourceFile(const char *filename);
void Precomp_FreeSource(precomp_source_t *source);
int Precomp_ReadToken(precomp_source_t *source, lex_token_t *token);
int Precomp_ReadSourceToken(precomp_source_t *source, lex_token_t *token);
void Precomp_UnreadSourceToken(precomp_source_t *source, const lex_token_t *token);
int Precomp_ReadLine(precomp_source_t *source, lex_token_t *token, bool expand);
precomp_define_t *Precomp_DefineFromString(const char *text);
void Precomp_FreeDefine(precomp_define_t *define);
int Precomp_NameHash(const char *name);
precomp_define_t *Precomp_FindDefine(precomp_source_t *source, const char *name);
void Precomp_Error(precomp_source_t *source, const char *fmt, ...) VK_PRINTF(2, 3);
void Precomp_Warning(precomp_source_t *source, const char *fmt, ...) VK_PRINTF(2, 3);
