// Alias lookup: the name hash, the alias name table, the 256-entry cache in front of it, the pick
// of one variant, and the channels' aliases kept across zone loads.
#include <cstdlib>
#include <cstring>

#include "sound/snd_local.h"

namespace {
// Open-addressed table of alias lists, hashed by name. It owns the slots array but not the lists
// it points to. Entries are not removed one by one, so a null slot marks the end of a probe chain.
struct alias_table_t {
  int slotCount;
  int usedCount;
  snd_alias_list_t **slots;
};
alias_table_t g_aliasNames;

constexpr int kCacheSize = 256;
constexpr int kCacheStride = 17;
// A key of 0 marks an empty entry, which is why SND_HashName never returns 0. lastUse holds a
// g_cacheClock value; the lowest one is evicted first.
struct cache_entry_t {
  uint32_t key;
  int lastUse;
  snd_alias_list_t *list;
};
cache_entry_t g_cache[kCacheSize];
int g_cacheClock;
snd_alias_cache_stats_t g_cacheStats;

int Lower(int c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

snd_alias_list_t *FindInNameTable(const char *name) {
  if (!g_aliasNames.slotCount) return nullptr;
  int slot = static_cast<int>(SND_AliasTableHash(name) % static_cast<uint32_t>(g_aliasNames.slotCount));
  // Linear probing that wraps and stops after one full round, so a full table still ends the
  // search. With 10 slots, "ab" hashes to 98 ^ (97 * 33) = 3299 and starts at slot 9; if another
  // name sits there, slot 0 is next.
  for (int probe = 0; probe < g_aliasNames.slotCount; ++probe) {
    snd_alias_list_t *list = g_aliasNames.slots[slot];
    if (!list) return nullptr;
    if (!I_stricmp(list->aliasName, name)) return list;
    slot = (slot + 1) % g_aliasNames.slotCount;
  }
  return nullptr;
}

// A cached list answers only for its own name: two names may share a hash.
bool CachedFor(const cache_entry_t &entry, uint32_t key, const char *name) {
  return entry.key == key && entry.list && entry.list->aliasName && !I_stricmp(entry.list->aliasName, name);
}
}  // namespace

uint32_t SND_HashName(const char *name) {
  uint32_t h = 5381;
  for (const char *c = name; c && *c; ++c) h = h * 65599u + static_cast<uint32_t>(Lower(static_cast<unsigned char>(*c)));
  return h ? h : 1;
}

// Folds case because names are compared without it: "AB" and "ab" must start at the same slot.
// Unlike SND_HashName it dereferences the name at once, so null is not allowed.
uint32_t SND_AliasTableHash(const char *name) {
  uint32_t h = 0;
  for (const char *c = name; *c; ++c) h = static_cast<uint32_t>(Lower(static_cast<unsigned char>(*c))) ^ (h * 33u);
  return h;
}

void SND_ResetAliasNameTable(int slotCount) {
  delete[] g_aliasNames.slots;
  g_aliasNames = alias_table_t{};
  if (slotCount <= 0) return;
  // The trailing () fills the array with nulls, which the probe loops rely on as end marks.
  g_aliasNames.slots = new snd_alias_list_t *[static_cast<size_t>(slotCount)]();
  g_aliasNames.slotCount = slotCount;
}

// The slot is computed from the name argument, while later searches compare list->aliasName, so
// the two must agree apart from case. Returns false for a duplicate name, a full table or a table
// without slots.
bool SND_AddAliasList(const char *name, snd_alias_list_t *list) {
  if (!g_aliasNames.slotCount || FindInNameTable(name)) return false;
  // Guarantees a free slot; without one the while loop below would never end.
  if (g_aliasNames.usedCount >= g_aliasNames.slotCount) return false;
  int slot = static_cast<int>(SND_AliasTableHash(name) % static_cast<uint32_t>(g_aliasNames.slotCount));
  while (g_aliasNames.slots[slot]) slot = (slot + 1) % g_aliasNames.slotCount;
  g_aliasNames.slots[slot] = list;
  ++g_aliasNames.usedCount;
  return true;
}

void SND_ClearAliasCache() {
  // Zeroed entries have key 0 and so count as empty. The hit and miss counters are kept.
  memset(g_cache, 0, sizeof(g_cache));
  g_cacheClock = 0;
}

snd_alias_cache_stats_t SND_AliasCacheStats() { return g_cacheStats; }

snd_alias_list_t *SND_FindAliasListUncached(const char *name) {
  if (!name) return nullptr;
  if (Dvar_GetBoolByName("useFastFile")) return SND_FindAliasListAsset(name);
  return FindInNameTable(name);
}

snd_alias_list_t *SND_FindAliasListInHash(const char *name) { return name ? FindInNameTable(name) : nullptr; }

snd_alias_list_t *SND_FindAliasListAsset(const char *name) {
  // These names give null before the database is asked to find anything, so a default asset is not
  // handed out as a real list.
  if (!name || !*name || DB_IsXAssetDefault(ASSET_TYPE_SOUND, name)) return nullptr;
  return DB_FindXAssetHeader(ASSET_TYPE_SOUND, name, true, -1).sound;
}

snd_alias_list_t *SND_FindAliasList(const char *name) {
  if (!name) return nullptr;
  const uint32_t key = SND_HashName(name);
  const int start = static_cast<int>(key & 0xff);
  int fill = -1;
  for (int probe = 0; probe < kCacheSize; ++probe) {
    // The stride is odd and so shares no factor with 256: the 256 probes visit each slot once. A
    // key ending in 0xfa (250) tries slots 250, 11, 28 and so on.
    const int slot = (start + probe * kCacheStride) % kCacheSize;
    cache_entry_t &entry = g_cache[slot];
    if (CachedFor(entry, key, name)) {
      entry.lastUse = g_cacheClock++;
      ++g_cacheStats.hits;
      if (!probe) ++g_cacheStats.firstProbeHits;
      return entry.list;
    }
    // Remembers the first empty slot but keeps searching, since a match may still follow.
    if (!entry.key && fill < 0) fill = slot;
  }
  ++g_cacheStats.misses;
  // With no empty slot, the least recently used entry is replaced; on a tie the one earlier in
  // probe order goes.
  if (fill < 0) {
    fill = start;
    for (int probe = 0; probe < kCacheSize; ++probe) {
      const int slot = (start + probe * kCacheStride) % kCacheSize;
      if (g_cache[slot].lastUse < g_cache[fill].lastUse) fill = slot;
    }
  }
  snd_alias_list_t *list = SND_FindAliasListUncached(name);
  // A failed lookup leaves the cache untouched, so a missing name is searched for again on each
  // call and counted as a miss each time.
  if (!list) return nullptr;
  g_cache[fill] = cache_entry_t{key, g_cacheClock++, list};
  return list;
}

snd_alias_t *SND_PickAliasFromList(snd_alias_list_t *list, int seed) {
  if (!list) return nullptr;
  if (list->count <= 0 || !list->head) {
    Com_PrintWarning(CON_CHANNEL_SOUND, "Sound not loaded: \"%s\"\n", list->aliasName ? list->aliasName : "");
    return nullptr;
  }
  constexpr int kMaxCandidates = 64;
  snd_alias_t *candidates[kMaxCandidates];
  int count = 0;
  const bool mature = Dvar_GetBoolByName("cg_mature");
  // Variants past the 64th are not considered.
  const int considered = list->count < kMaxCandidates ? list->count : kMaxCandidates;
  for (int i = 0; i < considered; ++i) {
    snd_alias_t *alias = &list->head[i];
    if ((alias->flags & SND_FLAG_MATURE_YES) && !mature) continue;
    if ((alias->flags & SND_FLAG_MATURE_NO) && mature) continue;
    candidates[count++] = alias;
  }
  if (!count) return nullptr;
  if (count == 1) return candidates[0];
  int index;
  if (candidates[0]->randomizeType & SND_RANDOMIZE_VARIANT) {
    // The list's own name hash stands for the list, so a seed picks the same variant in every run.
    const int32_t listValue = static_cast<int32_t>(SND_HashName(list->aliasName));
    // The hash comes from the alias file's name and may lie near the int's end: the seed is added
    // in unsigned bits, which wrap as the pick expects.
    const int32_t mixed =
        static_cast<int32_t>((static_cast<uint32_t>(seed) + static_cast<uint32_t>(listValue)) * 1103515245u + 12345u);
    // The mask makes the value non-negative, so the remainder is a valid index. The division
    // rounds toward zero, unlike a shift: -65537 gives -1, masked to 32767, and with 3 candidates
    // index 1.
    index = ((mixed / 65536) & 0x7fff) % count;
  } else {
    const int last = list->head[0].lastVariant;
    index = rand() % count;
    // With three or more candidates the previous pick is drawn again, up to 100 draws in all; with
    // two, repeats are allowed.
    for (int draw = 1; count > 2 && index == last && draw < 100; ++draw) index = rand() % count;
  }
  // Kept on the list's first alias whichever variant wins. The number counts among the filtered
  // candidates, not the whole list.
  list->head[0].lastVariant = index;
  return candidates[index];
}

snd_alias_t *SND_FindAlias(const char *name, int seed) {
  snd_alias_list_t *list = SND_FindAliasList(name);
  if (!list) {
    if (name && *name && Dvar_GetBoolByName("snd_reportSndAliasErrors"))
      Com_Printf(CON_CHANNEL_SOUND, "Missing sound alias '%s'\n", name);
    return nullptr;
  }
  return SND_PickAliasFromList(list, seed);
}

namespace {
// Matches by address, so the alias must be a record inside the list currently found under its
// name; otherwise the index is 0.
int IndexInList(const snd_alias_t *alias) {
  const snd_alias_list_t *list = SND_FindAliasList(alias->aliasName);
  if (!list || !list->head) return 0;
  for (int i = 0; i < list->count; ++i)
    if (&list->head[i] == alias) return i;
  return 0;
}

const snd_alias_t *Restore(const snd_alias_t *saved, int index) {
  const snd_alias_list_t *list = SND_FindAliasList(saved->aliasName);
  if (!list || list->count <= 0 || !list->head) return nullptr;
  // A reloaded list may be shorter: saved index 5 in a list of 3 falls back to the first variant.
  return index < list->count ? &list->head[index] : &list->head[0];
}

// A channel's alias while zones are swapped: only its name is read back, so it points at a record
// that outlives the zones (the name of a saved alias stays in the process's own copy).
struct saved_name_t {
  char name[64];
};
saved_name_t g_savedNames[SND_MAX_CHANNELS][2];
snd_alias_t g_savedAliases[SND_MAX_CHANNELS][2];
int g_savedIndexes[SND_MAX_CHANNELS][2];
}  // namespace

void SND_SaveChannelAliases() {
  SND_ClearAliasCache();
  for (int c = 0; c < SND_MAX_CHANNELS; ++c) {
    snd_channel_t &channel = g_snd.chaninfo[c];
    const snd_alias_t **slots[2] = {&channel.alias, &channel.rootAlias};
    for (int k = 0; k < 2; ++k) {
      if (!*slots[k]) continue;
      // The index has to be taken before the slot is redirected, because it depends on the alias's
      // original address.
      g_savedIndexes[c][k] = IndexInList(*slots[k]);
      I_strncpyz(g_savedNames[c][k].name, (*slots[k])->aliasName, sizeof(g_savedNames[c][k].name));
      g_savedAliases[c][k] = snd_alias_t{};
      g_savedAliases[c][k].aliasName = g_savedNames[c][k].name;
      *slots[k] = &g_savedAliases[c][k];
    }
  }
}

void SND_RestoreChannelAliases() {
  // Saving looked names up and so refilled the cache with lists of the old zones; they must be
  // dropped before any name is looked up again.
  SND_ClearAliasCache();
  for (int c = 0; c < SND_MAX_CHANNELS; ++c) {
    snd_channel_t &channel = g_snd.chaninfo[c];
    if (channel.alias) channel.alias = Restore(channel.alias, g_savedIndexes[c][0]);
    if (channel.rootAlias) channel.rootAlias = Restore(channel.rootAlias, g_savedIndexes[c][1]);
  }
}

// The second argument is 0 for the alias and 1 for the root alias. Neither argument is
// range-checked, and a value stays until a later save overwrites it.
int SND_SavedChannelAliasIndex(int channel, int which) { return g_savedIndexes[channel][which]; }
