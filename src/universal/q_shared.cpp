#include "universal/q_shared.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "universal/com_error.h"

const char *va(const char *fmt, ...) {
  static thread_local char buffers[16][1024];
  static thread_local int index;
  char *buf = buffers[index];
  index = (index + 1) & 15;
  va_list ap;
  va_start(ap, fmt);
  const int len = vsnprintf(buf, 1024, fmt, ap);
  va_end(ap);
  if (len >= 1024) Com_Error(ERR_DROP, "Attempted to overrun string in call to va()");
  return buf;
}

int I_stricmp(const char *s0, const char *s1) { return strcasecmp(s0, s1); }
int I_strnicmp(const char *s0, const char *s1, int n) { return strncasecmp(s0, s1, n); }
int I_strcmp(const char *s0, const char *s1) { return strcmp(s0, s1); }
int I_strncmp(const char *s0, const char *s1, int n) { return strncmp(s0, s1, n); }

void I_strncpyz(char *dest, const char *src, int destsize) {
  if (destsize <= 0) return;
  strncpy(dest, src, destsize - 1);
  dest[destsize - 1] = 0;
}

void I_strncat(char *dest, int size, const char *src) {
  const int len = static_cast<int>(strlen(dest));
  if (len >= size) Com_Error(ERR_FATAL, "I_strncat: already overflowed");
  I_strncpyz(dest + len, src, size - len);
}

int Com_sprintf(char *dest, size_t size, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  const int len = vsnprintf(dest, size, fmt, ap);
  va_end(ap);
  return len;
}
