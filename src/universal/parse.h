#pragma once
// The text parser: nested parse sessions per thread and the tokenizer with its three modes
// (space-delimited words, code tokens, comma-separated fields). Only the main thread and the
// render thread parse; each has its own block of sessions.
#include "universal/com_types.h"

constexpr int PARSE_MAX_TOKEN_CHARS = 1024;
constexpr int PARSE_MAX_SESSIONS = 16;  // slot 0 is the idle default, 1-15 the nested sessions

struct parse_session_t {
  char token[PARSE_MAX_TOKEN_CHARS];
  int lines;
  bool ungetToken;
  bool spaceDelimited;
  bool keepStringQuotes;
  bool csv;
  bool negativeNumbers;
  const char *errorPrefix;
  const char *warningPrefix;
  int backupLines;
  const char *backupText;
  const char *name;
};

struct parse_thread_info_t {
  parse_session_t sessions[PARSE_MAX_SESSIONS];
  int sessionIndex;
  const char *tokenPos;
  const char *prevTokenPos;
};

// What Com_ParseSaveState keeps so a reader can look ahead and come back.
struct parse_state_t {
  int lines;
  const char *text;
  bool ungetToken;
  int backupLines;
  const char *backupText;
};

void Com_InitParse();
// Closes every parse session of the calling thread (the error clean-up).
void Com_ResetParseSessions();
// The calling thread's block; a thread without one is a fatal error.
parse_thread_info_t *Com_GetParseThreadInfo();
void Com_BeginParseSession(const char *name);
void Com_EndParseSession();
int Com_GetCurrentParseLine();
// Mode setters for the current session, used right after it opens.
void Com_SetSpaceDelimited(bool on);
void Com_SetCSV(bool on);
void Com_SetParseNegativeNumbers(bool on);
void Com_SetKeepStringQuotes(bool on);
void Com_SetScriptPrefixes(const char *errorPrefix, const char *warningPrefix);
// Start of the last token read and of the one before it.
const char *Com_GetLastTokenPos();

// Tokens; a null cursor value means the text is exhausted.
const char *Com_ParseToken(const char **data_p, bool allowLineBreaks);
// The next token, crossing line breaks; empty at the end of the text.
const char *Com_Parse(const char **data_p);
// The next token on the current line only (empty at a line break).
const char *Com_ParseOnLine(const char **data_p);
void Com_UngetToken();
bool MatchToken(const char **data_p, const char *match, bool warningOnly);
float Com_ParseFloat(const char **data_p);
int Com_ParseInt(const char **data_p);
void Com_ParseVec3(const char **data_p, float *out);
void Com_SkipRestOfLine(const char **data_p);
int Com_SkipBracedSection(const char **data_p, int depth);
void Com_ParseSaveState(parse_state_t *state, const char *const *data_p);
void Com_ParseRestoreState(const parse_state_t *state, const char **data_p);
// The names the text readers that loop over a stretch of text use (the player animation script's
// vehicle loops): the session's cursor, line, pending ungotten token and its backups, out and back.
inline void Com_SaveParsePosition(parse_state_t *position, const char *const *data_p) {
  Com_ParseSaveState(position, data_p);
}
inline void Com_RestoreParsePosition(const parse_state_t *position, const char **data_p) {
  Com_ParseRestoreState(position, data_p);
}
// Removes comments in place, keeping the newlines of block comments; returns the new length.
int Com_Compress(char *text);

// Script errors (a drop error naming the file and line), printed errors and warnings.
VK_NORETURN void Com_ScriptError(const char *fmt, ...) VK_PRINTF(1, 2);
void Com_ScriptPrintError(const char *fmt, ...) VK_PRINTF(1, 2);
void Com_ScriptWarning(const char *fmt, ...) VK_PRINTF(1, 2);
