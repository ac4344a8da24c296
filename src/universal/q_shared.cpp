/*
 * Implements bounded string formatting, copying and comparison, path and wildcard matching,
 * hashing, and conversion between host and file byte order. The case-insensitive comparers and
 * matchers share the two ASCII folding helpers, so the process locale has no say in whether names
 * match. Formatting goes through vsnprintf with explicit bounds; va and Com_BuildImagePath raise a
 * drop error on text that is too long, while the Com_sprintf pair reports the cut as -1. The state
 * that outlives a call is va's per-thread buffers and the byte-order hooks, which start out set
 * for a little-endian host until Com_InitByteOrder probes the real one.
 */
#include "universal/q_shared.h"

#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "universal/com_error.h"

namespace {
inline int FoldLower(int c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }
inline int FoldUpper(int c) { return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c; }
}  // namespace

// The returned text lives in a per-thread ring, so it stays intact until the same thread has
// called va 16 more times; copy it to keep it longer.
const char *va(const char *fmt, ...) {
  static thread_local char buffers[16][1024];
  static thread_local int index;
  char *buf = buffers[index];
  // The mask wraps slot 15 back to 0. It works because the number of buffers is a power of two.
  index = (index + 1) & 15;
  va_list ap;
  va_start(ap, fmt);
  const int len = vsnprintf(buf, 1024, fmt, ap);
  va_end(ap);
  if (len < 0 || len >= 1024)
    Com_Error(ERR_DROP, "\x15"
                        "Attempted to overrun string in call to va()");
  return buf;
}

// Bytes compare as unsigned after folding to lower case, which also decides the order of
// punctuation: '_' (95) sorts before 'A', since 'A' folds to 97. Strings of different length
// differ at the shorter one's terminator, so neither is read past its end.
int I_strnicmp(const char *s0, const char *s1, int n) {
  for (int i = 0; i < n; ++i) {
    int c0 = static_cast<unsigned char>(s0[i]);
    int c1 = static_cast<unsigned char>(s1[i]);
    if (c0 == c1) {  // the common case: equal bytes need no folding
      if (!c0) return 0;
      continue;
    }
    c0 = FoldLower(c0);
    c1 = FoldLower(c1);
    if (c0 != c1) return c0 < c1 ? -1 : 1;
  }
  return 0;
}

int I_stricmp(const char *s0, const char *s1) { return I_strnicmp(s0, s1, 0x7fffffff); }

// Bytes compare as signed, unlike I_strnicmp: byte 0xE9 counts as -23 and sorts before 'a', and
// even before the end of a string. A list sorted with one function is not in order for the other.
int I_strncmp(const char *s0, const char *s1, int n) {
  for (int i = 0; i < n; ++i) {
    const int c0 = static_cast<signed char>(s0[i]);
    const int c1 = static_cast<signed char>(s1[i]);
    if (c0 != c1) return c0 < c1 ? -1 : 1;
    if (!c0) return 0;
  }
  return 0;
}

int I_strcmp(const char *s0, const char *s1) { return I_strncmp(s0, s1, 0x7fffffff); }

const char *I_stristr(const char *haystack, const char *needle) {
  if (!*haystack) return nullptr;
  for (const char *start = haystack; *start; ++start) {
    int i = 0;
    // The terminator of haystack never equals a non-zero needle byte, so the scan stops there. An
    // empty needle matches at the start of a non-empty haystack.
    while (needle[i] &&
           FoldLower(static_cast<unsigned char>(start[i])) == FoldLower(static_cast<unsigned char>(needle[i])))
      ++i;
    if (!needle[i]) return start;
  }
  return nullptr;
}

char *I_strlwr(char *s) {
  for (char *p = s; *p; ++p) *p = static_cast<char>(FoldLower(static_cast<unsigned char>(*p)));
  return s;
}

char *I_strupr(char *s) {
  for (char *p = s; *p; ++p) *p = static_cast<char>(FoldUpper(static_cast<unsigned char>(*p)));
  return s;
}

// Works in place, as the write position never passes the read position. Removing one code can join
// its neighbours into a new one, hence the repeated passes: "^^11x" becomes "^1x", then "x".
char *I_CleanString(char *s) {
  for (;;) {
    bool removedColor = false;
    char *out = s;
    for (const char *in = s; *in;) {
      if (I_IsColorString(in)) {
        in += 2;
        removedColor = true;
        continue;
      }
      if (*in >= ' ' && *in <= '~') *out++ = *in;
      ++in;
    }
    *out = 0;
    if (!removedColor) return s;
  }
}

int I_DrawStrlen(const char *s) {
  int len = 0;
  while (*s) {
    if (I_IsColorString(s)) {
      s += 2;
    } else {
      ++len;
      ++s;
    }
  }
  return len;
}

bool Com_IsWordChar(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

int ColorIndex(int c) { return c >= '0' && c <= '9' ? c - '0' : 7; }

// The rest of dest after the terminator is left as it was, not zero-filled. A size of zero or less
// writes nothing, not even a terminator.
void I_strncpyz(char *dest, const char *src, int destsize) {
  if (destsize <= 0) return;
  int i = 0;
  for (; i < destsize - 1 && src[i]; ++i) dest[i] = src[i];
  dest[i] = 0;
}

void I_strncat(char *dest, int size, const char *src) {
  // strnlen keeps the scan inside the buffer when dest has no terminator; it then returns size,
  // which the check below catches. Past that check at least one byte remains for the terminator.
  const int len = static_cast<int>(strnlen(dest, size));
  if (len >= size)
    Com_Error(ERR_FATAL, "\x15"
                         "I_strncat: already overflowed");
  I_strncpyz(dest + len, src, size - len);
}

int Com_sprintf(char *dest, size_t size, const char *fmt, ...) {
  if (!size) return -1;
  va_list ap;
  va_start(ap, fmt);
  const int len = vsnprintf(dest, size, fmt, ap);
  va_end(ap);
  dest[size - 1] = 0;
  // The bounded formatter's cut is reported as a negative result.
  return len >= static_cast<int>(size) ? -1 : len;
}

// Lets callers build a text in steps without checking the room themselves. With size 16 and
// *position 10 the room is 6: five characters just fit, return 5 and set *position to 15; six are
// cut to five and return -1, also at 15. Later calls then return -1 at once.
int Com_sprintfPos(char *dest, int size, int *position, const char *fmt, ...) {
  if (*position >= size - 1) return -1;
  const int room = size - *position;
  va_list ap;
  va_start(ap, fmt);
  int len = vsnprintf(dest + *position, room, fmt, ap);
  va_end(ap);
  dest[size - 1] = 0;
  if (len < 0 || len >= room - 1) {
    *position = size - 1;
    if (len >= room) len = -1;
  } else {
    *position += len;
  }
  return len;
}

// The result points into path, starting with the dot. Without an extension it points at the
// terminator, never null; a dot in a directory name does not count, so "a.b/c" gives an empty
// string.
const char *Com_GetExtension(const char *path) {
  const char *lastDot = nullptr;
  const char *p = path;
  for (; *p; ++p) {
    if (*p == '/' || *p == '\\') lastDot = nullptr;
    else if (*p == '.') lastDot = p;
  }
  return lastDot ? lastDot : p;
}

void Com_DefaultCfgExtension(char *path, int size) {
  const int len = static_cast<int>(strlen(path));
  // Scan back to the last '/'; the very first character is never tested as a dot.
  for (int i = len - 1; i > 0 && path[i] != '/'; --i)
    if (path[i] == '.') return;
  // The copy is needed because vsnprintf must not read from the buffer it is writing.
  char work[MAX_QPATH];
  I_strncpyz(work, path, sizeof(work));
  Com_sprintf(path, size, "%s.cfg", work);
}

void Com_BuildImagePath(const char *name, char *out) {
  static const char prefix[] = "images/";
  static const char suffix[] = ".vki";
  // The prefix takes 7 characters and the suffix 4, so a name may have at most 52: 7 + 52 + 4 =
  // 63, plus the terminator.
  if (strlen(prefix) + strlen(name) + strlen(suffix) >= MAX_QPATH)
    Com_Error(ERR_DROP, "filepath '%s%s%s' is longer than %i characters", prefix, name, suffix, MAX_QPATH - 1);
  Com_sprintf(out, MAX_QPATH, "%s%s%s", prefix, name, suffix);
}

// Turns ':' and '\' into '/' in copies of both texts, so the separator style does not affect the
// match. Each copy holds at most 63 characters.
bool Com_FilterPath(const char *filter, const char *path) {
  char fixedFilter[MAX_QPATH];
  char fixedPath[MAX_QPATH];
  auto fix = [](char *out, const char *in) {
    int i = 0;
    for (; i < MAX_QPATH - 1 && in[i]; ++i) out[i] = in[i] == ':' || in[i] == '\\' ? '/' : in[i];
    out[i] = 0;
  };
  fix(fixedFilter, filter);
  fix(fixedPath, path);
  return Com_Filter(fixedFilter, fixedPath);
}

namespace {
// Reads one member of a '[' class at *f: a doubled "]]" is the ']' character; sets *isEnd at the
// closing ']'. Returns the member's character.
int ClassChar(const char *&f, bool *isEnd) {
  *isEnd = false;
  if (f[0] == ']') {
    if (f[1] == ']') {
      f += 2;
      return ']';
    }
    *isEnd = true;
    // f is left on the closing bracket; the caller has to step over it.
    return 0;
  }
  return static_cast<unsigned char>(*f++);
}
}  // namespace

// Succeeds as soon as the filter is used up, whatever is left of name: "ab" accepts "abc". One '?'
// may stand for a missing character at the end of name, so "ab?" accepts "ab", but anything after
// that '?' fails.
bool Com_Filter(const char *filter, const char *name) {
  bool pastEnd = false;  // a '?' stepped over the end of the name
  while (*filter) {
    if (pastEnd) return false;
    if (*filter == '*') {
      ++filter;
      char literal[1024];
      int len = 0;
      // The literal runs up to the next '*' or '?', so a '[' in it is plain text. strstr then
      // takes the first occurrence, with case significant, and no later one is tried.
      while (*filter && *filter != '*' && *filter != '?') {
        if (len < static_cast<int>(sizeof(literal)) - 1) literal[len++] = *filter;
        ++filter;
      }
      literal[len] = 0;
      if (len) {
        const char *found = strstr(name, literal);
        if (!found) return false;
        name = found + len;
      }
    } else if (*filter == '?') {
      ++filter;
      if (*name) ++name;
      else pastEnd = true;
    } else if (*filter == '[') {
      ++filter;
      if (*filter == '[') ++filter;
      // At the end of name c is 0, which matches no class. The step past the matched character
      // below therefore never leaves the string.
      const int c = FoldUpper(static_cast<unsigned char>(*name));
      bool hit = false;
      for (;;) {
        if (!*filter) break;
        bool isEnd;
        const int lo = ClassChar(filter, &isEnd);
        if (isEnd) break;
        int hi = lo;
        // A '-' makes a range unless the class closes right after it: "[a-f]" spans a to f, "[a-]"
        // holds 'a' and '-', and "[a-]]]" runs up to the ']' character.
        if (filter[0] == '-' && filter[1] && !(filter[1] == ']' && filter[2] != ']')) {
          ++filter;
          hi = ClassChar(filter, &isEnd);
        }
        if (c && c >= FoldUpper(lo) && c <= FoldUpper(hi)) {
          hit = true;
          break;
        }
      }
      if (!hit) return false;
      // Skip the rest of the class and its closing bracket.
      for (;;) {
        if (!*filter) break;
        bool isEnd;
        ClassChar(filter, &isEnd);
        if (isEnd) {
          ++filter;
          break;
        }
      }
      ++name;
    } else {
      if (!*name || FoldUpper(static_cast<unsigned char>(*filter)) != FoldUpper(static_cast<unsigned char>(*name)))
        return false;
      ++filter;
      ++name;
    }
  }
  return true;
}

namespace {
// With several runs of stars, each run tried every rest of the text and so compared the same rests
// of the pattern and the text again and again: a few dozen letters and stars took days. Each
// run's result against each rest of the text is kept once it is known.
struct wildcard_memo_t {
  const char *text;
  size_t textCells;             // the text's length and its terminator
  std::vector<int8_t> results;  // per run of stars and text offset, or kWildcardUnknown
};
// Lies outside the possible results -1, 0 and 1.
constexpr int8_t kWildcardUnknown = 2;

// run: the index of the next run of stars in the whole pattern.
int WildcardCompareFrom(const char *pattern, const char *text, wildcard_memo_t *memo, int run) {
  while (*pattern) {
    if (*pattern == '*') {
      while (*pattern == '*') ++pattern;
      // A trailing run of stars matches any rest, including an empty one.
      if (!*pattern) return 0;
      // Stands when the text is already used up. The empty rest needs no try, because the pattern
      // left here starts with something other than a star and so needs at least one character.
      int last = 1;
      for (const char *t = text; *t; ++t) {
        if (memo) {
          // The reference survives the recursion: the vector is never resized there, and deeper
          // calls write only to rows of later runs.
          int8_t &cell =
              memo->results[static_cast<size_t>(run) * memo->textCells + static_cast<size_t>(t - memo->text)];
          if (cell == kWildcardUnknown) cell = static_cast<int8_t>(WildcardCompareFrom(pattern, t, memo, run + 1));
          last = cell;
        } else {
          last = WildcardCompareFrom(pattern, t, nullptr, run + 1);
        }
        if (!last) return 0;
      }
      return last;
    }
    if (!*text) return -1;
    if (*pattern != '?') {
      const int p = FoldLower(static_cast<unsigned char>(*pattern));
      const int t = FoldLower(static_cast<unsigned char>(*text));
      if (p != t) return p < t ? -1 : 1;
    }
    ++pattern;
    ++text;
  }
  return *text ? -1 : 0;
}
}  // namespace

// Returns 0 when the pattern covers the whole text, otherwise -1 or 1. Adjacent stars count as one
// run, just as WildcardCompareFrom skips them; the two must agree, because the run number selects
// the row in results. "a*b*c" against "abxc" needs 2 rows of 5 cells.
int Com_WildcardCompare(const char *pattern, const char *text) {
  int runs = 0;
  for (const char *p = pattern; *p; ++p)
    if (*p == '*' && (p == pattern || p[-1] != '*')) ++runs;
  // One run tries each rest of the text against a pattern without stars: nothing is compared twice.
  if (runs < 2) return WildcardCompareFrom(pattern, text, nullptr, 0);
  wildcard_memo_t memo{text, strlen(text) + 1, {}};
  memo.results.assign(static_cast<size_t>(runs) * memo.textCells, kWildcardUnknown);
  return WildcardCompareFrom(pattern, text, &memo, 0);
}

// The weight grows with the position, so the order of letters matters: "ab" sums to 97 * 119 + 98
// * 120 = 23303, "ba" to 23302. Folding in the higher bits turns 23303 into 23303 ^ 22 = 23313.
// Case is significant and the result can be negative.
int Com_HashString(const char *s, int n) {
  // The sum wraps round the 32 bits: a fast file's alias name may be thousands of letters long,
  // and a signed sum overflowed.
  uint32_t sum = 0;
  for (int i = 0; i < n && s[i]; ++i)
    sum += static_cast<uint32_t>(static_cast<signed char>(s[i])) * static_cast<uint32_t>(i + 119);
  const int32_t h = static_cast<int32_t>(sum);
  return h ^ (h >> 10) ^ (h >> 20);
}

void Com_ParseVec3(const char *text, float *out) {
  const char *p = text;
  const char *end = text + strlen(text);
  for (int i = 0; i < 3; ++i) {
    while (p < end && static_cast<unsigned char>(*p) <= ' ') ++p;
    // from_chars accepts a leading minus but no plus.
    if (*p == '+') ++p;
    float value;
    const auto result = std::from_chars(p, end, value);
    // Stops at the first piece that is no number or does not fit a float: "1 x 3" sets only
    // out[0].
    if (result.ec != std::errc()) return;
    out[i] = value;
    p = result.ptr;
  }
}

// out may be null when just the seconds are wanted. As in struct tm, tm_mon runs from 0 and
// tm_year counts from 1900.
int Com_RealTime(qtime_t *out) {
  const time_t now = time(nullptr);
  if (out) {
    tm local{};
    localtime_r(&now, &local);
    out->tm_sec = local.tm_sec;
    out->tm_min = local.tm_min;
    out->tm_hour = local.tm_hour;
    out->tm_mday = local.tm_mday;
    out->tm_mon = local.tm_mon;
    out->tm_year = local.tm_year;
    out->tm_wday = local.tm_wday;
    out->tm_yday = local.tm_yday;
    out->tm_isdst = local.tm_isdst;
  }
  return static_cast<int>(now);
}

// count is in 4-byte words, not bytes. Writing through memcpy lets dest have any alignment.
void Com_Memset32(void *dest, int value, int count) {
  auto *out = static_cast<uint8_t *>(dest);
  int i = 0;
  for (; i + 8 <= count; i += 8)
    for (int k = 0; k < 8; ++k) memcpy(out + (i + k) * 4, &value, 4);
  for (; i < count; ++i) memcpy(out + i * 4, &value, 4);
}

void Com_Memset(void *dest, int value, int size) {
  const uint32_t b = static_cast<uint8_t>(value);
  // Only the low byte of value is used, repeated four times, so the host's byte order does not
  // matter.
  const uint32_t word = b | (b << 8) | (b << 16) | (b << 24);
  auto *out = static_cast<uint8_t *>(dest);
  if (size < 8) {
    int i = 0;
    // The bits of a size below 8 give the pieces to write: 7 is 4 + 2 + 1.
    if (size & 4) {
      memcpy(out, &word, 4);
      i += 4;
    }
    if (size & 2) {
      memcpy(out + i, &word, 2);
      i += 2;
    }
    if (size & 1) out[i] = static_cast<uint8_t>(b);
    return;
  }
  Com_Memset32(dest, static_cast<int>(word), size / 4);
  // Fills the tail after the whole words: for size 11, bytes 8 to 10.
  for (int i = size & ~3; i < size; ++i) out[i] = static_cast<uint8_t>(b);
}

// Byte order.
namespace {
int16_t SwapShort(int16_t v) { return static_cast<int16_t>(__builtin_bswap16(static_cast<uint16_t>(v))); }
int16_t KeepShort(int16_t v) { return v; }
int32_t SwapLong(int32_t v) { return static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(v))); }
int32_t KeepLong(int32_t v) { return v; }
int64_t SwapLong64(int64_t v) { return static_cast<int64_t>(__builtin_bswap64(static_cast<uint64_t>(v))); }
int64_t KeepLong64(int64_t v) { return v; }
uint32_t KeepFloatBits(const float *f) {
  uint32_t bits;
  memcpy(&bits, f, 4);
  return bits;
}
uint32_t SwapFloatBits(const float *f) { return __builtin_bswap32(KeepFloatBits(f)); }
float KeepFloat(const float *f) { return *f; }
// Swaps the bits as an integer, so the foreign byte pattern is never loaded as a float, which
// could alter it.
float SwapFloat(const float *f) {
  const uint32_t bits = SwapFloatBits(f);
  float out;
  memcpy(&out, &bits, 4);
  return out;
}
}  // namespace

int16_t (*BigShort)(int16_t) = SwapShort;
int16_t (*LittleShort)(int16_t) = KeepShort;
int32_t (*BigLong)(int32_t) = SwapLong;
int32_t (*LittleLong)(int32_t) = KeepLong;
int64_t (*LittleLong64)(int64_t) = KeepLong64;
float (*LittleFloat)(const float *) = KeepFloat;
uint32_t (*LittleFloatBits)(const float *) = KeepFloatBits;

void Com_InitByteOrder() {
  // The bytes 1, 0 read as the word 1 on a little-endian host and as 256 on a big-endian one.
  const uint8_t probe[2] = {1, 0};
  uint16_t word;
  memcpy(&word, probe, 2);
  const bool little = word == 1;
  BigShort = little ? SwapShort : KeepShort;
  LittleShort = little ? KeepShort : SwapShort;
  BigLong = little ? SwapLong : KeepLong;
  LittleLong = little ? KeepLong : SwapLong;
  LittleLong64 = little ? KeepLong64 : SwapLong64;
  LittleFloat = little ? KeepFloat : SwapFloat;
  LittleFloatBits = little ? KeepFloatBits : SwapFloatBits;
}

// Names that differ in case, slash style or anything after the first dot share a bucket, even if
// that dot is in a directory name. "AB.cfg" with hashSize 1024 gives 23313 & 1023 = 785. The mask
// also makes a negative hash a valid index.
int FS_HashFileName(const char *name, int hashSize) {
  uint32_t hash = 0;
  for (int i = 0; name[i] && name[i] != '.'; ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '\\') c = '/';
    hash += static_cast<uint32_t>(i + 119) * static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
  }
  const int32_t h = static_cast<int32_t>(hash);
  return (h ^ (h >> 10) ^ (h >> 20)) & (hashSize - 1);
}
