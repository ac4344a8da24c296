// Interned script strings: one reference-counted copy per text and instance, named by the
// first node of its memory-tree block, found through a chained hash table of 25,000 entries.
#include <charconv>
#include <cstring>

#include "script/scr_animtree.h"
#include "script/scr_local.h"
#include "universal/universal_public.h"

namespace {

constexpr unsigned int kStringEntries = 25000;
constexpr unsigned int kStringBuckets = 24999;
constexpr unsigned int kMaxLowercaseLen = 8192;
// The table shares the memory tree's lock: every string made or freed also takes or returns a
// block, and one lock taken once costs less than two nested, with the same exclusion (strings are
// made and freed from several threads; nothing else guards the table).
constexpr int kStringLock = CRITSECT_MEMORY_TREE;

enum scr_string_state_t : uint32_t {
  SCR_STRING_FREE = 0,
  SCR_STRING_GUEST = 1,
  SCR_STRING_HOME = 2,
};

struct scr_string_entry_t {
  uint32_t word0;  // bits 0-15 next entry, bits 16-17 state, bits 18-31 tag of the string held
  uint32_t word1;  // string id, or the previous free entry
};

struct scr_string_table_t {
  scr_string_entry_t entries[kStringEntries];
  std::atomic<bool> initialised;
  uint32_t movedEntry;
};

scr_string_table_t g_stringTable[SCRIPT_INSTANCE_MAX];

// The bucket and size (with the terminator) each string id was interned with, written when the
// string is made: freeing a short string reads them instead of measuring and hashing its text
// again. A record outlives its string; it is only read for the id being freed, and a stale one
// (the id no longer a string) names a chain that holds no such id, as the text's hash would.
struct scr_string_where_t {
  uint16_t bucket;
  uint16_t size;
};
scr_string_where_t g_stringWhere[SCRIPT_INSTANCE_MAX][MT_NODE_COUNT];

// Marks (or clears) id in the live-string bits; the caller holds the table's lock, the one writer.
void SetStringLive(scr_instance_t inst, scr_string_t id, bool live) {
  std::atomic_ref<uint64_t> word(g_scrStringLive[inst][id >> 6]);
  const uint64_t bit = uint64_t{1} << (id & 63);
  const uint64_t w = word.load(std::memory_order_relaxed);
  word.store(live ? w | bit : w & ~bit, std::memory_order_relaxed);
}

inline unsigned int EntryNext(const scr_string_table_t &t, unsigned int e) { return t.entries[e].word0 & 0xffff; }
inline unsigned int EntryState(const scr_string_table_t &t, unsigned int e) { return (t.entries[e].word0 >> 16) & 3; }
inline void SetEntryNext(scr_string_table_t &t, unsigned int e, unsigned int next) {
  t.entries[e].word0 = (t.entries[e].word0 & 0xffff0000u) | next;
}
inline void SetEntry(scr_string_table_t &t, unsigned int e, unsigned int next, unsigned int state) {
  t.entries[e].word0 = next | (state << 16);
}
// The tag is 14 bits of the full hash of the string an entry holds: a chain walk compares it
// before touching the string's own memory, a cache miss per member otherwise. It travels with
// word1 wherever a string moves between entries.
inline unsigned int EntryTag(const scr_string_table_t &t, unsigned int e) { return t.entries[e].word0 >> 18; }
inline void SetEntryTag(scr_string_table_t &t, unsigned int e, unsigned int tag) {
  t.entries[e].word0 = (t.entries[e].word0 & 0x3ffffu) | (tag << 18);
}
inline void SetEntryString(scr_string_table_t &t, unsigned int e, unsigned int id, unsigned int tag) {
  t.entries[e].word1 = id;
  SetEntryTag(t, e, tag);
}
inline void MoveEntryString(scr_string_table_t &t, unsigned int to, unsigned int from) {
  SetEntryString(t, to, t.entries[from].word1, EntryTag(t, from));
}

// The bucket's hash before the modulo; long texts hash by their length only. Inline, as is the
// chain's search below: every string made goes through both.
SCR_INLINE uint32_t FullHash(const char *str, unsigned int len) {
  if (len >= 256) return len >> 2;
  uint32_t h = 0;
  // The last byte is the terminator, whatever the caller's buffer holds there. Four bytes a step
  // with the powers of 31 folded in: the same sum, without a multiply chained per byte.
  const unsigned int n = len ? len - 1 : 0;
  unsigned int i = 0;
  auto b = [str](unsigned int k) { return (uint32_t)(int32_t)(signed char)str[k]; };
  constexpr uint32_t p2 = 31u * 31u, p4 = p2 * p2;
  for (; i + 8 <= n; i += 8) {
    uint64_t x;
    memcpy(&x, str + i, 8);
    if (__builtin_expect((x & 0x8080808080808080ull) == 0, 1)) {
      // Eight bytes below 128 (their signed values are their unsigned ones) in one word: pairs
      // then quads weighted in lanes of the word (no lane carries into the next), the same sum.
      constexpr uint64_t kOdd16 = 0x00ff00ff00ff00ffull, kOdd32 = 0x0000ffff0000ffffull;
      const uint64_t pairs = (x & kOdd16) * 31u + ((x >> 8) & kOdd16);
      const uint64_t quads = (pairs & kOdd32) * p2 + ((pairs >> 16) & kOdd32);
      h = h * (p4 * p4) + (uint32_t)quads * p4 + (uint32_t)(quads >> 32);
      continue;
    }
    h = h * (p4 * p4) + b(i) * (p4 * p2 * 31u) + b(i + 1) * (p4 * p2) + b(i + 2) * (p4 * 31u) + b(i + 3) * p4 +
        b(i + 4) * (p2 * 31u) + b(i + 5) * p2 + b(i + 6) * 31u + b(i + 7);
  }
  for (; i + 4 <= n; i += 4) {
    h = h * (31u * 31u * 31u * 31u) + (uint32_t)(int32_t)(signed char)str[i] * (31u * 31u * 31u) +
        (uint32_t)(int32_t)(signed char)str[i + 1] * (31u * 31u) + (uint32_t)(int32_t)(signed char)str[i + 2] * 31u +
        (uint32_t)(int32_t)(signed char)str[i + 3];
  }
  for (; i < n; i++) h = h * 31 + (uint32_t)(int32_t)(signed char)str[i];
  return h * 31;
}
inline unsigned int BucketOf(uint32_t full) { return full % kStringBuckets + 1; }
inline unsigned int TagOf(uint32_t full) { return full >> 18; }

void FreeListRemove(scr_string_table_t &t, unsigned int e) {
  unsigned int prev = t.entries[e].word1;
  unsigned int next = EntryNext(t, e);
  SetEntryNext(t, prev, next);
  t.entries[next].word1 = prev;
}

void FreeListPushFront(scr_string_table_t &t, unsigned int e) {
  unsigned int next = EntryNext(t, 0);
  SetEntry(t, e, next, SCR_STRING_FREE);
  t.entries[e].word1 = 0;
  t.entries[next].word1 = e;
  SetEntryNext(t, 0, e);
}

// Length of the text without terminator, found from lengthByte; bounded by the node array.
unsigned int StoredLength(scr_instance_t inst, scr_string_t id) {
  const char *text = Scr_StringText(inst, id);
  const char *end = reinterpret_cast<const char *>(g_scrMemTree[inst].nodes + MT_NODE_COUNT);
  uint32_t word = Scr_StringWord(inst, id).load(std::memory_order_relaxed);
  size_t pos = ((word >> 24) - 1) & 0xff;
  while (text + pos < end && text[pos]) pos += 256;
  if (text + pos >= end) return (unsigned int)(end - text) - 1;
  return (unsigned int)pos;
}

template <typename W>
inline W LoadWord(const char *p) {
  W w;
  memcpy(&w, p, sizeof w);
  return w;
}

bool StringEquals(scr_instance_t inst, scr_string_t id, const char *str, unsigned int len) {
  uint32_t word = Scr_StringWord(inst, id).load(std::memory_order_relaxed);
  if ((word >> 24) != (len & 0xff)) return false;
  if (len >= 256 && StoredLength(inst, id) != len - 1) return false;
  const char *text = Scr_StringText(inst, id);
  // Short texts compare inline, no library call: two overlapping words cover 4 to 16 bytes.
  // Both buffers hold len bytes, so no load runs past either.
  const unsigned int n = len ? len - 1 : 0;
  if (n <= 16) {
    if (n >= 8) {
      if (LoadWord<uint64_t>(text) != LoadWord<uint64_t>(str) ||
          LoadWord<uint64_t>(text + n - 8) != LoadWord<uint64_t>(str + n - 8))
        return false;
    } else if (n >= 4) {
      if (LoadWord<uint32_t>(text) != LoadWord<uint32_t>(str) ||
          LoadWord<uint32_t>(text + n - 4) != LoadWord<uint32_t>(str + n - 4))
        return false;
    } else {
      for (unsigned int i = 0; i < n; i++)
        if (text[i] != str[i]) return false;
    }
    return text[n] == 0;
  }
  return memcmp(text, str, len - 1) == 0 && text[len - 1] == 0;
}

// Steps 1-2 of interning: the id, with a found chain member moved into the home entry.
SCR_INLINE scr_string_t FindLocked(scr_instance_t inst, unsigned int bucket, unsigned int tag, const char *str,
                                   unsigned int len) {
  scr_string_table_t &t = g_stringTable[inst];
  if (EntryState(t, bucket) != SCR_STRING_HOME) return 0;
  if (EntryTag(t, bucket) == tag && StringEquals(inst, (scr_string_t)t.entries[bucket].word1, str, len))
    return (scr_string_t)t.entries[bucket].word1;
  unsigned int prev = bucket;
  for (unsigned int p = EntryNext(t, bucket); p != bucket; prev = p, p = EntryNext(t, p)) {
    if (EntryTag(t, p) != tag || !StringEquals(inst, (scr_string_t)t.entries[p].word1, str, len)) continue;
    if (prev != bucket) {
      SetEntryNext(t, prev, EntryNext(t, p));
      SetEntryNext(t, p, EntryNext(t, bucket));
      SetEntryNext(t, bucket, p);
    }
    const unsigned int homeId = t.entries[bucket].word1, homeTag = EntryTag(t, bucket);
    MoveEntryString(t, bucket, p);
    SetEntryString(t, p, homeId, homeTag);
    return (scr_string_t)t.entries[bucket].word1;
  }
  return 0;
}

[[noreturn]] void StringTableFull() {
  Scr_DumpScriptThreads(SCRIPTINSTANCE_SERVER);
  Com_Error(ERR_DROP, "\x15"
                      "exceeded maximum number of script strings\n");
}

void StringRefOverflow(scr_instance_t inst) {
  Scr_Error("exceeded maximum number of references to a script string", inst, true);
}

// Adds the user bits, or a reference when there are none, unless the string has any of the bits.
void AddUserOrRef(scr_instance_t inst, scr_string_t id, unsigned int user) {
  auto word = Scr_StringWord(inst, id);
  uint32_t w = word.load(std::memory_order_relaxed);
  for (;;) {
    if (((w >> 16) & 0xff & user) != 0) return;
    if ((w & 0xffff) == 0xffff) {
      StringRefOverflow(inst);
      return;
    }
    uint32_t next = (w | (user << 16)) + 1;
    if (word.compare_exchange_weak(w, next, std::memory_order_acq_rel, std::memory_order_relaxed)) return;
  }
}

SCR_INLINE void FreeStringNodeLocked(scr_instance_t inst, scr_string_t id) {
  scr_string_table_t &t = g_stringTable[inst];
  CriticalSectionHeldGuard lock(kStringLock);
  // Another thread may have interned it again, or freed it already: only a string that is still
  // in its chain with no reference is freed.
  // Below 256 bytes the length byte is the whole size and the terminator stands there, so the
  // text measures and hashes to what was recorded.
  const scr_string_where_t where = g_stringWhere[inst][id];
  unsigned int len, bucket;
  if (g_scrFastPaths && where.size && where.size < 256) {
    len = where.size;
    bucket = where.bucket;
  } else {
    len = StoredLength(inst, id) + 1;
    bucket = Scr_HashString(Scr_StringText(inst, id), len);
  }
  if (EntryState(t, bucket) != SCR_STRING_HOME) return;
  unsigned int prev = 0, e = bucket;
  for (;;) {
    if (t.entries[e].word1 == id) break;
    prev = e;
    e = EntryNext(t, e);
    if (e == bucket) return;
  }
  if ((Scr_StringWord(inst, id).load(std::memory_order_acquire) & 0xffffff) != 0) return;
  SetStringLive(inst, id, false);
  MT_FreeIndexHeldInline(inst, id, (int)len + 4);
  if (e == bucket) {
    unsigned int next = EntryNext(t, bucket);
    if (next == bucket) {
      FreeListPushFront(t, bucket);
    } else {
      MoveEntryString(t, bucket, next);
      SetEntryNext(t, bucket, EntryNext(t, next));
      FreeListPushFront(t, next);
      t.movedEntry = bucket;
    }
  } else {
    SetEntryNext(t, prev, EntryNext(t, e));
    FreeListPushFront(t, e);
  }
}

// Drops one reference; 0 means the caller's was the last one and the string should be freed.
unsigned int DropRef(scr_instance_t inst, scr_string_t id) {
  auto word = Scr_StringWord(inst, id);
  uint32_t w = word.load(std::memory_order_relaxed);
  for (;;) {
    if ((w & 0xffff) == 0) {
      Com_PrintError(CON_CHANNEL_PARSERSCRIPT, "script string %u released without a reference\n", (unsigned int)id);
      return 1;
    }
    if (word.compare_exchange_weak(w, w - 1, std::memory_order_acq_rel, std::memory_order_relaxed))
      return (w - 1) & 0xffff;
  }
}

void CopyLowercase(char *out, const char *str, unsigned int len) {
  for (unsigned int i = 0; i < len; i++) {
    char c = str[i];
    out[i] = (c >= 'A' && c <= 'Z') ? (char)(c + ('a' - 'A')) : c;
  }
}

}  // namespace

std::atomic<bool> scrStringPoolsReady[SCRIPT_INSTANCE_MAX];
uint64_t g_scrStringLive[SCRIPT_INSTANCE_MAX][MT_NODE_COUNT / 64];

void Scr_FreeStringNode(scr_instance_t inst, scr_string_t id, void *, unsigned int) { FreeStringNodeLocked(inst, id); }

void Scr_InitStringPools(scr_instance_t inst) {
  Scr_InitStrings(inst);
  scrStringPoolsReady[inst].store(true, std::memory_order_release);
}

unsigned int Scr_HashString(const char *str, unsigned int len) { return BucketOf(FullHash(str, len)); }

void Scr_InitStrings(scr_instance_t inst) {
  // The tree registry's string references die with the table.
  Scr_ForgetAnimTrees(inst);
  MT_Reset(inst);
  CriticalSectionGuard lock(kStringLock);
  scr_string_table_t &t = g_stringTable[inst];
  for (unsigned int e = 0; e < kStringEntries; e++) {
    SetEntry(t, e, (e + 1) % kStringEntries, SCR_STRING_FREE);
    t.entries[e].word1 = e == 0 ? kStringEntries - 1 : e - 1;
  }
  t.movedEntry = 0;
  for (uint64_t &word : g_scrStringLive[inst]) std::atomic_ref<uint64_t>(word).store(0, std::memory_order_relaxed);
  t.initialised.store(true, std::memory_order_release);
}

bool Scr_StringsInitialised(scr_instance_t inst) {
  return g_stringTable[inst].initialised.load(std::memory_order_acquire);
}

scr_string_t Scr_FindStringOfSize(scr_instance_t inst, const char *str, unsigned int len) {
  const uint32_t full = FullHash(str, len);
  CriticalSectionGuard lock(kStringLock);
  return FindLocked(inst, BucketOf(full), TagOf(full), str, len);
}

scr_string_t Scr_FindString(const char *str, scr_instance_t inst) {
  return Scr_FindStringOfSize(inst, str, (unsigned int)strlen(str) + 1);
}

scr_string_t Scr_FindLowercaseString(const char *str, scr_instance_t inst) {
  char buffer[kMaxLowercaseLen];
  size_t len = strlen(str) + 1;
  if (len > kMaxLowercaseLen) return 0;
  CopyLowercase(buffer, str, (unsigned int)len);
  return Scr_FindStringOfSize(inst, buffer, (unsigned int)len);
}

scr_string_t Scr_InternStringOfSize(scr_instance_t inst, const char *str, unsigned int user, unsigned int len) {
  scr_string_table_t &t = g_stringTable[inst];
  const uint32_t full = FullHash(str, len);
  const unsigned int bucket = BucketOf(full), tag = TagOf(full);
  CriticalSectionHeldGuard lock(kStringLock);
  scr_string_t id = FindLocked(inst, bucket, tag, str, len);
  if (id) {
    AddUserOrRef(inst, id, user);
    return id;
  }
  if (len + 4 > (unsigned int)MT_MAX_ALLOC) {
    MT_GetSize((int)(len + 4), inst);  // reports and raises
    return 0;
  }
  unsigned int state = EntryState(t, bucket);
  if (state == SCR_STRING_HOME) {
    unsigned int f = EntryNext(t, 0);
    if (!f) StringTableFull();
    id = MT_AllocIndexHeldInline(inst, (int)len + 4);
    if (!id) return 0;
    FreeListRemove(t, f);
    SetEntry(t, f, EntryNext(t, bucket), SCR_STRING_GUEST);
    MoveEntryString(t, f, bucket);
    SetEntryNext(t, bucket, f);
    SetEntryString(t, bucket, id, tag);
  } else if (state == SCR_STRING_FREE) {
    id = MT_AllocIndexHeldInline(inst, (int)len + 4);
    if (!id) return 0;
    FreeListRemove(t, bucket);
    SetEntry(t, bucket, bucket, SCR_STRING_HOME);
    SetEntryString(t, bucket, id, tag);
  } else {
    // The bucket's entry holds a member of another chain: move that member out.
    unsigned int pred = EntryNext(t, bucket);
    while (EntryNext(t, pred) != bucket) pred = EntryNext(t, pred);
    unsigned int f = EntryNext(t, 0);
    if (!f) StringTableFull();
    id = MT_AllocIndexHeldInline(inst, (int)len + 4);
    if (!id) return 0;
    FreeListRemove(t, f);
    SetEntry(t, f, EntryNext(t, bucket), SCR_STRING_GUEST);
    MoveEntryString(t, f, bucket);
    SetEntryNext(t, pred, f);
    SetEntry(t, bucket, bucket, SCR_STRING_HOME);
    SetEntryString(t, bucket, id, tag);
  }
  char *text = Scr_StringText(inst, id);
  Scr_CopyText(text, str, len - 1);
  text[len - 1] = 0;
  g_stringWhere[inst][id] = scr_string_where_t{(uint16_t)bucket, (uint16_t)len};
  SetStringLive(inst, id, true);
  Scr_StringWord(inst, id).store(1u | ((user & 0xff) << 16) | ((len & 0xff) << 24), std::memory_order_release);
  return id;
}

scr_string_t Scr_InternString(const char *str, scr_instance_t inst, unsigned int user) {
  return Scr_InternStringOfSize(inst, str, user, (unsigned int)strlen(str) + 1);
}

scr_string_t Scr_InternLowercaseStringOfSize(scr_instance_t inst, const char *str, unsigned int user,
                                             unsigned int len) {
  char buffer[kMaxLowercaseLen + 4];
  if (len > kMaxLowercaseLen) Com_Error(ERR_DROP, "max string length exceeded: \"%s\"", str);
  CopyLowercase(buffer, str, len);
  buffer[len - 1] = 0;
  return Scr_InternStringOfSize(inst, buffer, user, len);
}

scr_string_t Scr_InternLowercaseString(const char *str) {
  return Scr_InternLowercaseStringOfSize(SCRIPTINSTANCE_SERVER, str, 0, (unsigned int)strlen(str) + 1);
}

scr_string_t Scr_InternMapString(const char *str, scr_instance_t inst) {
  return Scr_InternString(str, inst, SCR_STRING_USER_MAP);
}

scr_string_t Scr_IntToStringId(int value, scr_instance_t inst) {
  char buffer[128];
  auto r = std::to_chars(buffer, buffer + sizeof(buffer) - 1, value);
  *r.ptr = 0;
  return Scr_InternStringOfSize(inst, buffer, 0, (unsigned int)(r.ptr - buffer) + 1);
}

// "%g" in the "C" locale whatever the process locale.
char *Scr_FormatFloat(char *out, char *end, float value) {
  auto r = std::to_chars(out, end, (double)value, std::chars_format::general, 6);
  return r.ptr;
}

scr_string_t Scr_FloatToStringId(float value, scr_instance_t inst) {
  char buffer[128];
  char *p = Scr_FormatFloat(buffer, buffer + sizeof(buffer) - 1, value);
  *p = 0;
  return Scr_InternStringOfSize(inst, buffer, 0, (unsigned int)(p - buffer) + 1);
}

scr_string_t Scr_VectorToStringId(const float *vec, scr_instance_t inst) {
  char buffer[128];
  char *end = buffer + sizeof(buffer) - 1;
  char *p = buffer;
  *p++ = '(';
  for (int i = 0; i < 3; i++) {
    if (i) {
      *p++ = ',';
      *p++ = ' ';
    }
    p = Scr_FormatFloat(p, end, vec[i]);
  }
  *p++ = ')';
  *p = 0;
  return Scr_InternStringOfSize(inst, buffer, 0, (unsigned int)(p - buffer) + 1);
}

void Scr_CanonicalFileName(const char *filename, char *out) {
  const char *s = filename;
  while (*s == '/' || *s == '\\') s++;
  int n = 0;
  while (*s) {
    char c = *s;
    if (c == '/' || c == '\\') {
      while (*s == '/' || *s == '\\') s++;
      c = '/';
    } else {
      s++;
      if ((unsigned char)c < 32) continue;
      if (c >= 'A' && c <= 'Z') c = (char)(c + ('a' - 'A'));
    }
    out[n++] = c;
    if (n == 1024) {
      out[n] = 0;
      Com_Error(ERR_DROP,
                "\x15"
                "Filename '%s' exceeds maximum length of %d",
                filename, 1024);
    }
  }
  out[n] = 0;
}

scr_string_t Scr_InternCanonicalFileName(scr_instance_t inst, const char *filename) {
  char buffer[1028];
  Scr_CanonicalFileName(filename, buffer);
  return Scr_InternString(buffer, inst, 0);
}

scr_string_t Scr_LowercaseStringId(scr_instance_t inst, scr_string_t id, unsigned int user) {
  const char *text = Scr_StringIdToText(id, inst);
  unsigned int len = Scr_StringLength(id, inst) + 1;
  if (len > kMaxLowercaseLen) return id;
  char buffer[kMaxLowercaseLen];
  CopyLowercase(buffer, text, len);
  scr_string_t lower = Scr_InternStringOfSize(inst, buffer, user, len);
  Scr_RemoveRefToString(id, inst);
  return lower;
}

void Scr_AddRefToString(scr_string_t id, scr_instance_t inst) {
  auto word = Scr_StringWord(inst, id);
  uint32_t w = word.load(std::memory_order_relaxed);
  for (;;) {
    if ((w & 0xffff) == 0xffff) {
      StringRefOverflow(inst);
      return;
    }
    if (word.compare_exchange_weak(w, w + 1, std::memory_order_acq_rel, std::memory_order_relaxed)) return;
  }
}

void Scr_RemoveRefToString(scr_string_t id, scr_instance_t inst) {
  if (DropRef(inst, id) == 0) FreeStringNodeLocked(inst, id);
}

void Scr_SetStringSlot(scr_instance_t inst, scr_string_t id, uint16_t *slot) {
  if (id) Scr_AddRefToString(id, inst);
  if (*slot) Scr_RemoveRefToString(*slot, inst);
  *slot = id;
}

void Scr_SetStringSlotFromText(const char *text, uint16_t *slot) {
  scr_string_t id = Scr_InternString(text, SCRIPTINSTANCE_SERVER, 0);
  if (*slot) Scr_RemoveRefToString(*slot, SCRIPTINSTANCE_SERVER);
  *slot = id;
}

void Scr_TransferStringRefToUser(scr_string_t id, unsigned int user, scr_instance_t inst) {
  auto word = Scr_StringWord(inst, id);
  uint32_t w = word.load(std::memory_order_relaxed);
  for (;;) {
    uint32_t next = ((w >> 16) & 0xff & user) ? w - 1 : (w | (user << 16));
    if (word.compare_exchange_weak(w, next, std::memory_order_acq_rel, std::memory_order_relaxed)) return;
  }
}

void Scr_AddAssetStringRef(scr_string_t id) {
  scr_instance_t inst = SCRIPTINSTANCE_SERVER;
  auto word = Scr_StringWord(inst, id);
  uint32_t w = word.load(std::memory_order_relaxed);
  for (;;) {
    if ((w >> 16) & SCR_STRING_USER_ASSETS) return;
    if ((w & 0xffff) == 0xffff) {
      StringRefOverflow(inst);
      return;
    }
    uint32_t next = (w | (SCR_STRING_USER_ASSETS << 16)) + 1;
    if (word.compare_exchange_weak(w, next, std::memory_order_acq_rel, std::memory_order_relaxed)) return;
  }
}

void Scr_ReleaseUserStrings(scr_instance_t inst, unsigned int user) {
  scr_string_table_t &t = g_stringTable[inst];
  CriticalSectionGuard lock(kStringLock);
  for (unsigned int bit = 1; bit < 256; bit <<= 1) {
    if (!(user & bit)) continue;
    for (unsigned int e = 1; e < kStringEntries; e++) {
      while (EntryState(t, e) != SCR_STRING_FREE) {
        scr_string_t id = (scr_string_t)t.entries[e].word1;
        auto word = Scr_StringWord(inst, id);
        if (!((word.load(std::memory_order_relaxed) >> 16) & bit)) break;
        word.fetch_and(~(bit << 16), std::memory_order_acq_rel);
        t.movedEntry = 0;
        Scr_RemoveRefToString(id, inst);
        if (t.movedEntry != e) break;
      }
    }
  }
}

void Scr_ShiftAssetStringRefs() {
  scr_instance_t inst = SCRIPTINSTANCE_SERVER;
  scr_string_table_t &t = g_stringTable[inst];
  CriticalSectionGuard lock(kStringLock);
  for (unsigned int e = 1; e < kStringEntries; e++) {
    if (EntryState(t, e) == SCR_STRING_FREE) continue;
    auto word = Scr_StringWord(inst, (scr_string_t)t.entries[e].word1);
    uint32_t w = word.load(std::memory_order_relaxed);
    for (;;) {
      uint32_t bits = (w >> 16) & 0xff;
      if (!(bits & SCR_STRING_USER_ASSETS)) break;
      uint32_t next = w & ~(SCR_STRING_USER_ASSETS << 16);
      // A string held by both bits keeps one hold only.
      next = (bits & SCR_STRING_USER_ASSETS_REREGISTER) ? next - 1 : (next | (SCR_STRING_USER_ASSETS_REREGISTER << 16));
      if (word.compare_exchange_weak(w, next, std::memory_order_acq_rel, std::memory_order_relaxed)) break;
    }
  }
}

const char *Scr_StringIdToText(scr_string_t id, scr_instance_t inst) { return id ? Scr_StringText(inst, id) : nullptr; }

unsigned int Scr_StringLength(scr_string_t id, scr_instance_t inst) noexcept { return StoredLength(inst, id); }

unsigned int Scr_StringRefCount(scr_string_t id, scr_instance_t inst) {
  return Scr_StringWord(inst, id).load(std::memory_order_acquire) & 0xffff;
}

unsigned int Scr_StringUserBits(scr_string_t id, scr_instance_t inst) {
  return (Scr_StringWord(inst, id).load(std::memory_order_acquire) >> 16) & 0xff;
}

scr_string_t Scr_StringBucketHome(scr_instance_t inst, unsigned int bucket) {
  const scr_string_table_t &t = g_stringTable[inst];
  CriticalSectionGuard lock(kStringLock);
  return EntryState(t, bucket) == SCR_STRING_HOME ? (scr_string_t)t.entries[bucket].word1 : 0;
}

void Com_SetInternedString(const char **slot, const char *text) {
  const scr_string_t id = Scr_InternStringOfSize(SCRIPTINSTANCE_SERVER, text, 0, static_cast<int>(strlen(text) + 1));
  if (*slot) {
    const scr_string_t old = Scr_FindStringOfSize(SCRIPTINSTANCE_SERVER, *slot, static_cast<int>(strlen(*slot) + 1));
    if (old) Scr_RemoveRefToString(old, SCRIPTINSTANCE_SERVER);
  }
  *slot = Scr_StringIdToText(id, SCRIPTINSTANCE_SERVER);
}
