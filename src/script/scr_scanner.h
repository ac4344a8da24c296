#pragma once
// The script scanner: a longest-match scanner over the text that the source reader hands out.
// Positions are character offsets from the first character of the file; the one-character
// prefix that selects the script-file form sits at -1.
#include <cstdint>

#include "script/script_public.h"

enum scr_token_t : int {
  SCR_TOKEN_END = 0,
  SCR_TOKEN_BAD,  // the error token, after the scanner has reported
  // values
  SCR_TOKEN_NAME,
  SCR_TOKEN_PATH,
  SCR_TOKEN_STRING,
  SCR_TOKEN_ISTRING,
  SCR_TOKEN_INTEGER,
  SCR_TOKEN_FLOAT,
  // punctuation
  SCR_TOKEN_LBRACE,
  SCR_TOKEN_RBRACE,
  SCR_TOKEN_LPAREN,
  SCR_TOKEN_RPAREN,
  SCR_TOKEN_LBRACKET,
  SCR_TOKEN_RBRACKET,
  SCR_TOKEN_COMMA,
  SCR_TOKEN_DOT,
  SCR_TOKEN_QUESTION,
  SCR_TOKEN_COLON,
  SCR_TOKEN_ASSIGN,
  SCR_TOKEN_SEMICOLON,
  // operators
  SCR_TOKEN_OR,
  SCR_TOKEN_AND,
  SCR_TOKEN_BIT_OR,
  SCR_TOKEN_BIT_EX_OR,
  SCR_TOKEN_BIT_AND,
  SCR_TOKEN_EQUALITY,
  SCR_TOKEN_INEQUALITY,
  SCR_TOKEN_LESS,
  SCR_TOKEN_GREATER,
  SCR_TOKEN_LESS_EQUAL,
  SCR_TOKEN_GREATER_EQUAL,
  SCR_TOKEN_SHIFT_LEFT,
  SCR_TOKEN_SHIFT_RIGHT,
  SCR_TOKEN_PLUS,
  SCR_TOKEN_MINUS,
  SCR_TOKEN_MULTIPLY,
  SCR_TOKEN_DIVIDE,
  SCR_TOKEN_MOD,
  SCR_TOKEN_NOT,
  SCR_TOKEN_COMPLEMENT,
  // keywords
  SCR_TOKEN_RETURN,
  SCR_TOKEN_WAIT,
  SCR_TOKEN_THREAD,
  SCR_TOKEN_UNDEFINED,
  SCR_TOKEN_SELF,
  SCR_TOKEN_LEVEL,
  SCR_TOKEN_GAME,
  SCR_TOKEN_ANIM,
  SCR_TOKEN_IF,
  SCR_TOKEN_ELSE,
  SCR_TOKEN_WHILE,
  SCR_TOKEN_FOR,
  SCR_TOKEN_WAITTILL,
  SCR_TOKEN_WAITTILLMATCH,
  SCR_TOKEN_WAITTILLFRAMEEND,
  SCR_TOKEN_NOTIFY,
  SCR_TOKEN_SWITCH,
  SCR_TOKEN_CASE,
  SCR_TOKEN_DEFAULT,
  SCR_TOKEN_BREAK,
  SCR_TOKEN_CONTINUE,
  SCR_TOKEN_ENDON,
  SCR_TOKEN_FALSE,
  SCR_TOKEN_TRUE,
  SCR_TOKEN_BREAKPOINT,
  SCR_TOKEN_PROF_BEGIN,
  SCR_TOKEN_PROF_END,
  SCR_TOKEN_BREAKON,
  // assignment operators
  SCR_TOKEN_INC,
  SCR_TOKEN_DEC,
  SCR_TOKEN_ASSIGN_BIT_OR,
  SCR_TOKEN_ASSIGN_BIT_EX_OR,
  SCR_TOKEN_ASSIGN_BIT_AND,
  SCR_TOKEN_ASSIGN_SHIFT_LEFT,
  SCR_TOKEN_ASSIGN_SHIFT_RIGHT,
  SCR_TOKEN_ASSIGN_ADD,
  SCR_TOKEN_ASSIGN_SUB,
  SCR_TOKEN_ASSIGN_MULT,
  SCR_TOKEN_ASSIGN_DIV,
  SCR_TOKEN_ASSIGN_MOD,
  // the rest
  SCR_TOKEN_SIZE,  // ".size"
  SCR_TOKEN_USING_ANIMTREE,
  SCR_TOKEN_ANIMTREE,
  SCR_TOKEN_INCLUDE,
  SCR_TOKEN_SCOPE,      // "::"
  SCR_TOKEN_DEV_BEGIN,  // "/#"
  SCR_TOKEN_DEV_END,    // "#/"
  SCR_TOKEN_DOLLAR,
  SCR_TOKEN_COUNT,
};

struct scr_scan_token_t {
  scr_token_t kind;
  uint32_t value;  // string id (one reference), integer, or float bits
  int pos;         // offset of the token's first character
};

// Starts a scan of the instance's source: running position -1, error position 0, main state.
void Scr_ScanBegin(scr_instance_t inst);
// The next token. A bad character or an over-long string raises its compile error and, when that
// returns, gives SCR_TOKEN_BAD.
scr_scan_token_t Scr_ScanToken();
// Offset of the start of the last text matched (tokens, whitespace and comments alike): where
// errors of scanning and parsing are reported.
int Scr_ScanErrorPos();
void Scr_ScanEnd();
