// Least form of the wildcard filters that file listings use; the string-utility work replaces it.
#include <cctype>
#include <cstring>

#include "universal/q_shared.h"

namespace {
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
}  // namespace

bool Com_Filter(const char *filter, const char *name) {
  char literal[1024];
  while (*filter) {
    if (*filter == '*') {
      ++filter;
      int len = 0;
      while (*filter && *filter != '*' && *filter != '?' && len < 1023) literal[len++] = *filter++;
      literal[len] = 0;
      if (len) {
        const char *hit = strstr(name, literal);
        if (!hit) return false;
        name = hit + len;
      }
    } else if (*filter == '?') {
      if (!*name) return false;
      ++filter;
      ++name;
    } else if (*filter == '[') {
      ++filter;
      if (*filter == '[') ++filter;
      bool found = false;
      while (*filter && !found) {
        if (*filter == ']' && filter[1] != ']') break;
        if (filter[1] == '-' && filter[2] && (filter[2] != ']' || filter[3] == ']')) {
          if (Upper(*name) >= Upper(*filter) && Upper(*name) <= Upper(filter[2])) found = true;
          filter += 3;
        } else {
          if (Upper(*filter) == Upper(*name)) found = true;
          filter += *filter == ']' ? 2 : 1;
        }
      }
      if (!found) return false;
      while (*filter) {
        if (*filter == ']' && filter[1] != ']') break;
        filter += *filter == ']' ? 2 : 1;
      }
      if (*filter) ++filter;
      ++name;
    } else {
      if (Upper(*filter) != Upper(*name)) return false;
      ++filter;
      ++name;
    }
  }
  return true;
}

bool Com_FilterPath(const char *filter, const char *path) {
  char f[64], p[64];
  int i = 0;
  for (; filter[i] && i < 63; ++i) f[i] = filter[i] == '\\' || filter[i] == ':' ? '/' : filter[i];
  f[i] = 0;
  for (i = 0; path[i] && i < 63; ++i) p[i] = path[i] == '\\' || path[i] == ':' ? '/' : path[i];
  p[i] = 0;
  return Com_Filter(f, p);
}

int Com_WildcardCompare(const char *pattern, const char *text) {
  while (*pattern) {
    if (*pattern == '*') {
      while (*pattern == '*') ++pattern;
      if (!*pattern) return 0;
      for (const char *t = text; *t; ++t)
        if (!Com_WildcardCompare(pattern, t)) return 0;
      return Com_WildcardCompare(pattern, "");
    }
    if (!*text) return -1;
    if (*pattern != '?') {
      const int a = tolower(static_cast<unsigned char>(*pattern));
      const int b = tolower(static_cast<unsigned char>(*text));
      if (a != b) return a < b ? -1 : 1;
    }
    ++pattern;
    ++text;
  }
  return *text ? 1 : 0;
}
