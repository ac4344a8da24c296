// Least form of the comma-separated mode of the parser for the autoconfiguration table, until the
// parser work replaces it: one mode flag per thread, fields as the parser reads them.
#include "universal/parse.h"

namespace {
// Starts out false on each thread, so tokens are blank-separated words until Com_SetCSV is called
// on that same thread.
thread_local bool t_csv;
thread_local char t_token[1024];

// Commas and newlines inside quotes are data, so "a,b",c gives a,b and then c.
const char *ParseCSV(const char **data_p, bool allowLineBreaks) {
  const char *p = *data_p;
  int len = 0;
  t_token[0] = 0;
  if (allowLineBreaks) {
    while (*p == '\r' || *p == '\n') ++p;
  } else if (*p == '\r' || *p == '\n') {
    return t_token;
  }
  bool quoted = false;
  while (*p) {
    if (quoted) {
      if (*p == '"' && p[1] == '"') {
        // Characters past 1023 are read but not stored, which leaves room for the terminator.
        if (len < 1023) t_token[len++] = '"';
        p += 2;
        continue;
      }
      if (*p == '"') {
        quoted = false;
        ++p;
        continue;
      }
    } else {
      if (*p == ',' || *p == '\n') break;
      if (*p == '"') {
        quoted = true;
        ++p;
        continue;
      }
      if (*p == '\r') {
        ++p;
        continue;
      }
    }
    if (len < 1023) t_token[len++] = *p;
    ++p;
  }
  t_token[len] = 0;
  // The comma is consumed but a newline is not, so Com_ParseOnLine returns empty fields until
  // Com_SkipRestOfLine moves past the line.
  if (*p == ',') ++p;
  *data_p = (!*p && !len) ? nullptr : p;
  return t_token;
}

const char *ParseWord(const char **data_p, bool allowLineBreaks) {
  const char *p = *data_p;
  t_token[0] = 0;
  while (*p && static_cast<signed char>(*p) <= ' ') {
    // The cursor has not been written yet, so a refused line break leaves it before the blanks and
    // the next read meets them again.
    if (*p == '\n' && !allowLineBreaks) return t_token;
    ++p;
  }
  if (!*p) {
    *data_p = nullptr;
    return t_token;
  }
  int len = 0;
  while (static_cast<signed char>(*p) > ' ') {
    if (len < 1023) t_token[len++] = *p;
    ++p;
  }
  t_token[len] = 0;
  *data_p = p;
  return t_token;
}
}  // namespace

void Com_SetCSV(bool on) { t_csv = on; }

const char *Com_ParseToken(const char **data_p, bool allowLineBreaks) {
  if (!*data_p) {
    t_token[0] = 0;
    return t_token;
  }
  return t_csv ? ParseCSV(data_p, allowLineBreaks) : ParseWord(data_p, allowLineBreaks);
}

const char *Com_ParseOnLine(const char **data_p) { return Com_ParseToken(data_p, false); }

void Com_SkipRestOfLine(const char **data_p) {
  const char *p = *data_p;
  if (!p) return;
  while (*p && *p != '\n') ++p;
  // At the end of the text the cursor stays on the terminator; the next read turns it into null.
  if (*p) ++p;
  *data_p = p;
}
