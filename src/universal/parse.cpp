/*
 * Splits text into tokens through a cursor the caller holds: a read moves it past the token and
 * sets it to null once nothing is left. Tokens are written into the buffer of the calling thread's
 * current session, so a returned token lasts only until the next read in that session. Sessions
 * form a stack per thread: opening one starts it with default modes, the setters change the top
 * one, and closing it brings back the modes and line count of the session below. Ungetting a token
 * only sets a flag; the next read rewinds to the backup taken before that token or hands the kept
 * token out again.
 */
#include "universal/parse.h"

#include <pthread.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "universal/com_error.h"
#include "universal/com_print.h"
#include "universal/q_shared.h"
#include "universal/threads.h"

namespace {
// Block 0 serves the main thread, block 1 the render thread.
parse_thread_info_t g_parseInfo[2];
// Consulted only when the thread is neither the recorded main thread nor the render thread; its
// owner then uses block 0.
pthread_t g_parseMainThread;
bool g_parseMainThreadSet;

// Two-character operators of the code mode. The text is compared at the current position only, so
// <<= comes out as < followed by <=.
const char *const kOperators[] = {"+=", "-=", "*=", "/=", "&=", "|=", "++", "--", "&&", "||", "<=", ">=", "==", "!="};

// Sets each mode back to its default, since a slot still holds what its previous session left
// there. The name is kept as a pointer, so the caller's string must outlive the session.
void ResetSession(parse_session_t *ps, const char *name) {
  ps->token[0] = 0;
  ps->lines = 1;
  ps->ungetToken = false;
  ps->spaceDelimited = true;
  ps->keepStringQuotes = false;
  ps->csv = false;
  ps->negativeNumbers = false;
  ps->errorPrefix = "";
  ps->warningPrefix = "";
  ps->backupLines = 0;
  ps->backupText = nullptr;
  ps->name = name;
}

// With no session open this is slot 0, so a mode set then stays on that idle slot and is not
// inherited by sessions opened later.
parse_session_t *Current() {
  parse_thread_info_t *info = Com_GetParseThreadInfo();
  return &info->sessions[info->sessionIndex];
}

// Stores token characters: at most 1023, the rest of an over-long token is read and dropped.
struct TokenOut {
  parse_session_t *ps;
  int len = 0;
  void Put(char c) {
    // Stopping one short of the array size leaves room for the terminator that Finish writes.
    if (len < PARSE_MAX_TOKEN_CHARS - 1) ps->token[len++] = c;
  }
  const char *Finish() {
    ps->token[len] = 0;
    return ps->token;
  }
};

// The signed compare makes bytes from 0x80 up negative, so they count as blanks too. The
// terminating zero also passes, so a loop over blanks has to test for it itself.
inline bool IsSpace(char c) { return static_cast<signed char>(c) <= 32; }
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
inline bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Reads one comma-separated field. The comma after it is consumed but a newline is left in place,
// so reads limited to the line return empty fields until something crosses it. For a,"b,c" and a
// newline the fields are a and b,c, then empty ones with the cursor still on the newline.
const char *ParseCSV(parse_session_t *ps, const char **data_p, bool allowLineBreaks) {
  const char *data = *data_p;
  TokenOut out{ps};
  if (allowLineBreaks) {
    while (*data == '\r' || *data == '\n') ++data;
  } else if (*data == '\r' || *data == '\n') {
    // The cursor and the recorded token positions stay as they were.
    return out.Finish();
  }
  parse_thread_info_t *info = Com_GetParseThreadInfo();
  info->prevTokenPos = info->tokenPos;
  info->tokenPos = data;
  while (*data && *data != ',' && *data != '\n') {
    // Dropping carriage returns outside quotes keeps them out of the last field of a line ending
    // in CR LF.
    if (*data == '\r') {
      ++data;
    } else if (*data == '"') {
      ++data;
      while (*data) {
        if (data[0] == '"') {
          // A doubled quote inside quotes stands for one quote character, so "a""b" gives a"b. A
          // single one ends the quoted part, and the field goes on to the next comma or newline.
          if (data[1] == '"') {
            out.Put('"');
            data += 2;
            continue;
          }
          ++data;
          break;
        }
        out.Put(*data++);
      }
    } else {
      out.Put(*data++);
    }
  }
  if (*data == ',') ++data;
  *data_p = (!*data && out.len == 0) ? nullptr : data;
  return out.Finish();
}

// Goes back to where the ungotten token's read began, blanks included, and puts the line count
// back with it, or the newlines before the token would be counted twice. The text is split afresh,
// so a mode changed in between applies to it.
void ReadAgainAfterUnget(parse_session_t *ps, const char **data_p) {
  if (!ps->ungetToken) return;
  ps->ungetToken = false;
  *data_p = ps->backupText;
  ps->lines = ps->backupLines;
}

void FormatMessage(char *out, size_t size, const char *fmt, va_list ap) {
  vsnprintf(out, size, fmt, ap);
  out[size - 1] = 0;
}

// Slot 0 carries no file name, so messages written outside a session leave out the file and line.
bool HasSession() {
  const parse_thread_info_t *info = Com_GetParseThreadInfo();
  return info->sessionIndex > 0;
}
}  // namespace

// Makes the calling thread the fallback owner of block 0 and drops the open sessions of both
// blocks. Only slot 0 needs a reset here, because the others are reset when they are opened.
void Com_InitParse() {
  g_parseMainThread = pthread_self();
  g_parseMainThreadSet = true;
  for (parse_thread_info_t &info : g_parseInfo) {
    ResetSession(&info.sessions[0], nullptr);
    info.sessionIndex = 0;
    info.tokenPos = nullptr;
    info.prevTokenPos = nullptr;
  }
}

// The engine's own thread checks come first; the fallback owner matters only when both say no.
// Com_InitParse works on the blocks directly, so calling it from here does not recurse.
parse_thread_info_t *Com_GetParseThreadInfo() {
  if (Sys_IsMainThread()) return &g_parseInfo[0];
  if (Sys_IsRenderThread()) return &g_parseInfo[1];
  // Programs that never record a main thread (tests, tools) parse on the thread that prepared
  // the parser, or on the first one that parses.
  if (!g_parseMainThreadSet) Com_InitParse();
  if (pthread_equal(pthread_self(), g_parseMainThread)) return &g_parseInfo[0];
  Com_Error(ERR_FATAL, "\x15"
                       "Text parsing is only possible on the main thread and the render thread");
}

void Com_BeginParseSession(const char *name) {
  parse_thread_info_t *info = Com_GetParseThreadInfo();
  // Checked before the index moves: 15 is the last slot, so a sixteenth nested session is refused,
  // after the names of the open ones are printed to show the nesting.
  if (info->sessionIndex == PARSE_MAX_SESSIONS - 1) {
    Com_Printf(CON_CHANNEL_PARSERSCRIPT, "Already parsing:\n");
    for (int i = 1; i <= info->sessionIndex; ++i)
      Com_Printf(CON_CHANNEL_PARSERSCRIPT, "%i. %s\n", i, info->sessions[i].name ? info->sessions[i].name : "");
    Com_Error(ERR_FATAL,
              "\x15"
              "Com_BeginParseSession: session overflow trying to parse %s\n",
              name);
  }
  ++info->sessionIndex;
  ResetSession(&info->sessions[info->sessionIndex], name);
}

void Com_EndParseSession() {
  parse_thread_info_t *info = Com_GetParseThreadInfo();
  // Slot 0 is never popped, so the index cannot drop below the idle session.
  if (info->sessionIndex == 0)
    Com_Error(ERR_FATAL, "\x15"
                         "Com_EndParseSession: session underflow");
  --info->sessionIndex;
}

int Com_GetCurrentParseLine() { return Current()->lines; }
void Com_SetSpaceDelimited(bool on) { Current()->spaceDelimited = on; }
void Com_SetCSV(bool on) { Current()->csv = on; }
void Com_SetParseNegativeNumbers(bool on) { Current()->negativeNumbers = on; }
void Com_SetKeepStringQuotes(bool on) { Current()->keepStringQuotes = on; }
void Com_SetScriptPrefixes(const char *errorPrefix, const char *warningPrefix) {
  parse_session_t *ps = Current();
  ps->errorPrefix = errorPrefix ? errorPrefix : "";
  ps->warningPrefix = warningPrefix ? warningPrefix : "";
}
const char *Com_GetLastTokenPos() { return Com_GetParseThreadInfo()->tokenPos; }

const char *Com_ParseToken(const char **data_p, bool allowLineBreaks) {
  parse_thread_info_t *info = Com_GetParseThreadInfo();
  parse_session_t *ps = &info->sessions[info->sessionIndex];
  // Cleared first, so a null cursor, the end of the text and a refused line break all return an
  // empty token.
  ps->token[0] = 0;
  if (!data_p || !*data_p) return ps->token;
  // Taken before anything is consumed and ahead of the comma-separated branch, so a token of any
  // mode can be ungotten.
  ps->backupLines = ps->lines;
  ps->backupText = *data_p;
  if (ps->csv) return ParseCSV(ps, data_p, allowLineBreaks);

  const char *data = *data_p;
  // Blanks and comments can alternate, so each pass skips one run of blanks and at most one
  // comment until neither is found. A line comment leaves its newline for the next pass, which is
  // where a read limited to the line stops. Newlines inside a block comment are counted but do not
  // stop such a read.
  for (;;) {
    const char *passStart = data;
    const int linesAtPass = ps->lines;
    bool crossedLine = false;
    while (IsSpace(*data)) {
      if (!*data) {
        *data_p = nullptr;
        return ps->token;
      }
      if (*data == '\n') {
        ++ps->lines;
        crossedLine = true;
      }
      ++data;
    }
    if (crossedLine && !allowLineBreaks) {
      // The line break stays unread: the read that crosses it counts it.
      ps->lines = linesAtPass;
      *data_p = passStart;
      return ps->token;
    }
    if (data[0] == '/' && data[1] == '/') {
      while (*data && *data != '\n') ++data;
      continue;
    }
    if (data[0] == '/' && data[1] == '*') {
      data += 2;
      while (*data && !(data[0] == '*' && data[1] == '/')) {
        if (*data == '\n') ++ps->lines;
        ++data;
      }
      // An unclosed comment has run to the terminator, and the next pass reports the end of the
      // text.
      if (*data) data += 2;
      continue;
    }
    break;
  }

  // Shifted only once a real token is found. Com_UngetToken uses the older position to step back.
  info->prevTokenPos = info->tokenPos;
  info->tokenPos = data;
  TokenOut out{ps};

  // Quotes are honoured in the space-delimited and the code mode alike. An empty pair gives an
  // empty token but leaves the cursor non-null, which tells it from the end of the text.
  if (*data == '"') {
    ++data;
    if (ps->keepStringQuotes) out.Put('"');
    bool newlineExempt = true;  // directly after the opening quote or an escape pair
    for (;;) {
      const char c = *data;
      if (!c) break;
      // Only an escaped quote or backslash is reduced to one character; a backslash before
      // anything else is kept as it stands.
      if (c == '\\' && (data[1] == '"' || data[1] == '\\')) {
        out.Put(data[1]);
        data += 2;
        newlineExempt = true;
        continue;
      }
      if (c == '"') {
        ++data;
        if (ps->keepStringQuotes) out.Put('"');
        break;
      }
      if (c == '\n' && !newlineExempt) ++ps->lines;
      out.Put(c);
      ++data;
      newlineExempt = false;
    }
    *data_p = data;
    return out.Finish();
  }

  // A word runs to the next blank, so punctuation and comment marks inside it stay part of it:
  // foo//bar is one token.
  if (ps->spaceDelimited) {
    while (static_cast<signed char>(*data) > 32) out.Put(*data++);
    *data_p = data;
    return out.Finish();
  }

  const char c = *data;
  // With negative numbers off, -5 is read as - and then 5. Dots are not counted, so 1.2.3 is a
  // single token.
  if (IsDigit(c) || (c == '.' && IsDigit(data[1])) || (ps->negativeNumbers && c == '-' && IsDigit(data[1]))) {
    if (c == '-') out.Put(*data++);
    while (IsDigit(*data) || *data == '.') out.Put(*data++);
    if (*data == 'e' || *data == 'E') {
      out.Put(*data++);
      if (*data == '-' || *data == '+') out.Put(*data++);
      while (IsDigit(*data)) out.Put(*data++);
    }
  } else if (IsAlpha(c) || c == '_' || c == '/' || c == '\\') {
    out.Put(*data++);
    while (IsAlpha(*data) || IsDigit(*data) || *data == '_') out.Put(*data++);
  } else {
    bool matched = false;
    for (const char *op : kOperators) {
      if (data[0] == op[0] && data[1] == op[1]) {
        out.Put(*data++);
        out.Put(*data++);
        matched = true;
        break;
      }
    }
    // Any other character is a token by itself, which guarantees that each read moves on.
    if (!matched) out.Put(*data++);
  }
  *data_p = data;
  return out.Finish();
}

const char *Com_Parse(const char **data_p) {
  ReadAgainAfterUnget(Current(), data_p);
  return Com_ParseToken(data_p, true);
}

const char *Com_ParseOnLine(const char **data_p) {
  parse_session_t *ps = Current();
  if (ps->ungetToken) {
    // Space-delimited text is read again under the rule of this call, so an ungotten word that lay
    // beyond a line break now gives an empty token. In code mode the token still in the buffer is
    // returned as it is, with the cursor already past it.
    if (ps->spaceDelimited) {
      ReadAgainAfterUnget(ps, data_p);
    } else {
      ps->ungetToken = false;
      return ps->token;
    }
  }
  return Com_ParseToken(data_p, false);
}

// The cursor does not move until the next read. There is one backup per session, so only one token
// can be pending, and a second call is a script error.
void Com_UngetToken() {
  parse_thread_info_t *info = Com_GetParseThreadInfo();
  parse_session_t *ps = &info->sessions[info->sessionIndex];
  if (ps->ungetToken) Com_ScriptError("UngetToken called twice");
  ps->ungetToken = true;
  info->tokenPos = info->prevTokenPos;
}

// The token is consumed whether or not it matches. With warningOnly off a mismatch does not
// return, so callers may go on as if it had matched.
bool MatchToken(const char **data_p, const char *match, bool warningOnly) {
  const char *token = Com_Parse(data_p);
  if (!strcmp(token, match)) return true;
  if (warningOnly) Com_ScriptPrintError("MatchToken: got '%s', expected '%s'\n", token, match);
  else Com_ScriptError("MatchToken: got '%s', expected '%s'\n", token, match);
  return false;
}

// Text that is no number, and the end of the text, give 0 without an error.
float Com_ParseFloat(const char **data_p) { return static_cast<float>(atof(Com_Parse(data_p))); }
int Com_ParseInt(const char **data_p) { return atoi(Com_Parse(data_p)); }

// In space-delimited mode the parentheses must stand apart, as in ( 1 2 3 ), because (1 would be
// read as one word and fail the match.
void Com_ParseVec3(const char **data_p, float *out) {
  MatchToken(data_p, "(", false);
  for (int i = 0; i < 3; ++i) out[i] = Com_ParseFloat(data_p);
  const char *token = Com_Parse(data_p);
  // Comparing two characters takes in the terminator, so only a lone parenthesis is accepted.
  if (strncmp(token, ")", 2)) Com_ScriptError("MatchToken: got '%s', expected '%s'\n", token, ")");
}

void Com_SkipRestOfLine(const char **data_p) {
  const char *p = *data_p;
  if (!p) return;
  while (*p && *p != '\n') ++p;
  // The crossed newline is counted here because the next read starts after it. At the end of the
  // text the cursor rests on the terminator and is not set to null.
  if (*p == '\n') {
    ++p;
    ++Current()->lines;
  }
  *data_p = p;
}

int Com_SkipBracedSection(const char **data_p, int depth) {
  int result = 0;
  do {
    const char *token = Com_Parse(data_p);
    // Only a brace that is a whole token counts, so {foo in space-delimited mode changes nothing.
    if (token[0] && !token[1]) {
      if (token[0] == '{') {
        if (depth == 1) result = 1;
        else ++depth;
      } else if (token[0] == '}') {
        --depth;
      }
    }
  } while (depth && *data_p);
  return result;
}

// The modes, the token text and the recorded token positions are not part of the state, so it
// belongs to the session it was saved in.
void Com_ParseSaveState(parse_state_t *state, const char *const *data_p) {
  const parse_session_t *ps = Current();
  state->lines = ps->lines;
  state->text = *data_p;
  state->ungetToken = ps->ungetToken;
  state->backupLines = ps->backupLines;
  state->backupText = ps->backupText;
}

void Com_ParseRestoreState(const parse_state_t *state, const char **data_p) {
  parse_session_t *ps = Current();
  ps->lines = state->lines;
  *data_p = state->text;
  ps->ungetToken = state->ungetToken;
  ps->backupLines = state->backupLines;
  ps->backupText = state->backupText;
}

int Com_Compress(char *text) {
  if (!text) return 0;
  char *out = text;
  const char *in = text;
  while (*in) {
    if (in[0] == '/' && in[1] == '/') {
      while (*in && *in != '\n') ++in;
    } else if (in[0] == '/' && in[1] == '*') {
      in += 2;
      while (*in && !(in[0] == '*' && in[1] == '/')) {
        if (*in == '\n') *out++ = '\n';
        ++in;
      }
      if (*in) in += 2;
    } else {
      *out++ = *in++;
    }
  }
  *out = 0;
  return static_cast<int>(out - text);
}

void Com_ScriptError(const char *fmt, ...) {
  char message[4096];
  va_list ap;
  va_start(ap, fmt);
  // The text is built first and then passed on as an argument, so percent signs in it are not read
  // as format codes. Text beyond the buffer is cut off.
  FormatMessage(message, sizeof(message), fmt, ap);
  va_end(ap);
  if (HasSession()) {
    const parse_session_t *ps = Current();
    Com_Error(ERR_DROP, "\x15%sFile %s, line %i: %s", ps->errorPrefix, ps->name ? ps->name : "", ps->lines, message);
  }
  Com_Error(ERR_DROP, "\x15%s", message);
}

// Returns to the caller, unlike Com_ScriptError, so the reader has to cope with the bad token
// itself.
void Com_ScriptPrintError(const char *fmt, ...) {
  char message[4096];
  va_list ap;
  va_start(ap, fmt);
  FormatMessage(message, sizeof(message), fmt, ap);
  va_end(ap);
  if (HasSession()) {
    const parse_session_t *ps = Current();
    Com_PrintError(CON_CHANNEL_PARSERSCRIPT, "%sFile %s, line %i: %s", ps->warningPrefix, ps->name ? ps->name : "",
                   ps->lines, message);
  } else {
    Com_PrintError(CON_CHANNEL_PARSERSCRIPT, "%s", message);
  }
}

void Com_ScriptWarning(const char *fmt, ...) {
  char message[4096];
  va_list ap;
  va_start(ap, fmt);
  FormatMessage(message, sizeof(message), fmt, ap);
  va_end(ap);
  if (HasSession()) {
    const parse_session_t *ps = Current();
    Com_PrintWarning(CON_CHANNEL_PARSERSCRIPT, "%sFile %s, line %i: %s", ps->warningPrefix, ps->name ? ps->name : "",
                     ps->lines, message);
  } else {
    Com_PrintWarning(CON_CHANNEL_PARSERSCRIPT, "%s", message);
  }
}

void Com_ResetParseSessions() {
  // The error clean-up: sessions left open by an unwound parse are closed.
  Com_GetParseThreadInfo()->sessionIndex = 0;
}
