// Alias lookup: the name hash, the cache in front of the name table, picks among variants and the
// channels' aliases kept across a reload.
#include <map>
#include <set>
#include <string>

#include "snd_test_support.h"

namespace {
using sndtest::SoundFiles;

class SoundLookup : public SoundFiles {
 protected:
  // The mature filter is consulted on every pick, so cg_mature is registered before any list is
  // used. The tests' rows all name the one file s.wav.
  void SetUp() override {
    SoundFiles::SetUp();
    Dvar_RegisterBool("cg_mature", true, 0, "");
    WriteGlobals();
    Write("sound/s.wav", "x");
  }
  // Kinds are asked for first because not every one is loaded, and unloading happens before the
  // base class takes down what it set up.
  void TearDown() override {
    for (int kind = 0; kind < SND_ALIAS_KINDS; ++kind)
      if (SND_AliasKindLoaded(kind)) SND_UnloadSoundAliases(kind);
    SoundFiles::TearDown();
  }
  // The file is written before Start and the load. The cache is cleared last, so a test's first
  // lookup of a name has to go to the name table.
  void LoadRows(const std::string &text) {
    Write("soundaliases/a.csv", text);
    Start();
    SND_LoadSoundAliases("maps/mp/mp_demo.d3dbsp", 2);
    SND_ClearAliasCache();
  }
};

TEST(SoundHash, CaseInsensitiveAndNeverZero) {
  EXPECT_EQ(SND_HashName("a"), 352988316u);
  EXPECT_EQ(SND_HashName("A"), 352988316u);
  // Spells out one step of the hash: the start value times 65599 plus the lower-case character,
  // 5381 * 65599 + 97 = 352988316. An empty name takes no step and keeps 5381.
  EXPECT_EQ(SND_HashName("a"), 5381u * 65599u + 97u);
  EXPECT_EQ(SND_HashName(""), 5381u);
  EXPECT_EQ(SND_HashName("Weapons_Shot"), SND_HashName("weapons_shot"));
  EXPECT_EQ(SND_AliasTableHash("Ab"), SND_AliasTableHash("aB"));
}

TEST_F(SoundLookup, SecondLookupHitsOnTheFirstProbe) {
  LoadRows("name,file\nfoo,s.wav\n");
  // The counters keep running, so only differences between two snapshots are compared.
  const snd_alias_cache_stats_t before = SND_AliasCacheStats();
  snd_alias_list_t *first = SND_FindAliasList("foo");
  ASSERT_TRUE(first);
  // The other spelling must return the same list and come from the cache, since hash and
  // comparison both ignore case.
  EXPECT_EQ(SND_FindAliasList("FOO"), first);
  const snd_alias_cache_stats_t after = SND_AliasCacheStats();
  EXPECT_EQ(after.misses - before.misses, 1);
  EXPECT_EQ(after.hits - before.hits, 1);
  EXPECT_EQ(after.firstProbeHits - before.firstProbeHits, 1);
  // A missing name is never cached.
  EXPECT_FALSE(SND_FindAliasList("nothing"));
  EXPECT_FALSE(SND_FindAliasList("nothing"));
  // Two lookups of the absent name make two misses. Had the first been remembered, the second
  // would not count as one.
  EXPECT_EQ(SND_AliasCacheStats().misses - after.misses, 2);
}

TEST_F(SoundLookup, TheTwoHundredFiftySeventhNameEvictsTheLeastRecentlyUsed) {
  std::string text = "name,file\n";
  for (int i = 0; i < 257; ++i) text += "n" + std::to_string(i) + ",s.wav\n";
  LoadRows(text);
  // Fills all 256 entries in order, which leaves n0 as the oldest and n1 next.
  for (int i = 0; i < 256; ++i) ASSERT_TRUE(SND_FindAliasList(("n" + std::to_string(i)).c_str()));
  // n0 is used again, so n1 is the least recently used when n256 comes.
  ASSERT_TRUE(SND_FindAliasList("n0"));
  ASSERT_TRUE(SND_FindAliasList("n256"));
  snd_alias_cache_stats_t before = SND_AliasCacheStats();
  // Looked up before n1 on purpose: a lookup of n1 misses and so evicts another entry itself.
  SND_FindAliasList("n0");
  EXPECT_EQ(SND_AliasCacheStats().hits - before.hits, 1);
  before = SND_AliasCacheStats();
  // Eviction only costs time; the name is still found through the name table.
  EXPECT_TRUE(SND_FindAliasList("n1"));
  EXPECT_EQ(SND_AliasCacheStats().misses - before.misses, 1) << "n1 was evicted";
}

TEST_F(SoundLookup, CollidingNamesStayApart) {
  // Find two names with one hash among short names.
  std::map<uint32_t, std::string> seen;
  std::string a, b;
  // A fixed start value gives the same names, and so the same colliding pair, in every run. With a
  // 32-bit hash a million names would hold over a hundred colliding pairs, so the search ends long
  // before its limit.
  uint32_t state = 12345;
  for (int i = 0; i < 1000000 && a.empty(); ++i) {
    std::string name;
    for (int k = 0; k < 10; ++k) {
      state = state * 1664525u + 1013904223u;
      // The letter comes from the top byte, because the low bits of such a generator repeat after
      // short periods.
      name += static_cast<char>('a' + (state >> 24) % 26);
    }
    // When the hash is already present, emplace inserts nothing and returns the earlier entry,
    // whose name is the other half of the pair.
    auto [it, inserted] = seen.emplace(SND_HashName(name.c_str()), name);
    if (!inserted) {
      a = it->second;
      b = name;
    }
  }
  ASSERT_FALSE(a.empty()) << "no collision found";
  LoadRows("name,file\n" + a + ",s.wav\n" + b + ",s.wav\n");
  snd_alias_list_t *first = SND_FindAliasList(a.c_str());
  snd_alias_list_t *second = SND_FindAliasList(b.c_str());
  ASSERT_TRUE(first && second);
  EXPECT_STREQ(first->aliasName, a.c_str());
  EXPECT_STREQ(second->aliasName, b.c_str());
  // The second name has been looked up in between, so the cache must compare the name itself;
  // matching on the hash alone could return the wrong list.
  EXPECT_EQ(SND_FindAliasList(a.c_str()), first);
}

TEST_F(SoundLookup, PicksAvoidRepeatsWithoutTheVariantBit) {
  LoadRows("name,sequence,file\nthree,0,s.wav\nthree,1,s.wav\nthree,2,s.wav\ntwo,0,s.wav\ntwo,1,s.wav\n");
  snd_alias_list_t *three = SND_FindAliasList("three");
  ASSERT_EQ(three->count, 3);
  const snd_alias_t *last = nullptr;
  std::set<const snd_alias_t *> seen;
  for (int i = 0; i < 1000; ++i) {
    const snd_alias_t *pick = SND_PickAliasFromList(three, 0);
    // Starting from null, this also rejects a pick of nothing on the first round.
    ASSERT_NE(pick, last) << "repeat at pick " << i;
    seen.insert(pick);
    last = pick;
  }
  EXPECT_EQ(seen.size(), 3u);
  snd_alias_list_t *two = SND_FindAliasList("two");
  bool repeated = false;
  last = nullptr;
  for (int i = 0; i < 200; ++i) {
    const snd_alias_t *pick = SND_PickAliasFromList(two, 0);
    repeated = repeated || pick == last;
    last = pick;
  }
  // With two variants repeats are allowed. If they were avoided as with three, the picks would
  // strictly alternate and this would stay false.
  EXPECT_TRUE(repeated);
}

TEST_F(SoundLookup, SeededVariantsRepeatForTheSameSeed) {
  std::string text = "name,sequence,file,randomize_type\n";
  for (int i = 0; i < 4; ++i) text += "v," + std::to_string(i) + ",s.wav,variant\n";
  LoadRows(text);
  snd_alias_list_t *list = SND_FindAliasList("v");
  std::set<const snd_alias_t *> spread;
  for (int seed = 0; seed < 64; ++seed) {
    const snd_alias_t *pick = SND_PickAliasFromList(list, seed);
    // The same seed must give the same variant however often it is asked, so a pick may not depend
    // on the one before it.
    for (int again = 0; again < 5; ++again) EXPECT_EQ(SND_PickAliasFromList(list, seed), pick);
    spread.insert(pick);
  }
  EXPECT_GT(spread.size(), 1u);
  // The list's value is its name hash: the pick is the same formula in every run.
  const int32_t mixed = static_cast<int32_t>(static_cast<uint32_t>(1022 + static_cast<int32_t>(SND_HashName("v"))) *
                                                 1103515245u +
                                             12345u);
  // The division is signed and rounds toward zero, which a shift would not: -1 / 65536 is 0, while
  // -1 >> 16 is -1 and would become 32767 under the mask. A change of one for the other moves some
  // picks.
  EXPECT_EQ(SND_PickAliasFromList(list, 1022), &list->head[((mixed / 65536) & 0x7fff) % 4]);
}

// A list's name hash is the file's and may lie near the int's end: an entity number as the seed
// wraps with it in unsigned bits (signed, the sum overflowed), and the pick keeps its formula.
TEST_F(SoundLookup, ASeedPastANameHashNearTheIntsEndWraps) {
  const char *name = "whiz_19408630";
  // The hash lies 104 below the largest int, 2147483647. The seeds below depend on that distance,
  // so the test stops if the hash ever changes.
  ASSERT_EQ(SND_HashName(name), 2147483543u);
  std::string text = "name,sequence,file,randomize_type\n";
  for (int i = 0; i < 4; ++i) text += std::string(name) + "," + std::to_string(i) + ",s.wav,variant\n";
  LoadRows(text);
  snd_alias_list_t *list = SND_FindAliasList(name);
  ASSERT_TRUE(list);
  // Seed 104 lands exactly on the largest int and 105 is the first to go past it. The biggest seed
  // still fits in 32 unsigned bits after the addition.
  for (int seed : {0, 104, 105, 1022, 0x3fffffff}) {
    const int32_t mixed = static_cast<int32_t>((static_cast<uint32_t>(seed) + 2147483543u) * 1103515245u + 12345u);
    EXPECT_EQ(SND_PickAliasFromList(list, seed), &list->head[((mixed / 65536) & 0x7fff) % 4]) << seed;
  }
}

TEST_F(SoundLookup, MatureFilterAndTheSixtyFifthAlias) {
  std::string text = "name,sequence,file,mature\nadult,0,s.wav,yes\nclean,0,s.wav,no\n";
  // The first 64 rows are "yes" and the last one is "both", which passes the filter whichever way
  // cg_mature is set.
  for (int i = 0; i < 65; ++i) text += "many," + std::to_string(i) + ",s.wav," + (i == 64 ? "both" : "yes") + "\n";
  LoadRows(text);
  Dvar_SetBoolByName("cg_mature", false);
  EXPECT_EQ(SND_PickAliasFromList(SND_FindAliasList("adult"), 0), nullptr);
  EXPECT_TRUE(SND_PickAliasFromList(SND_FindAliasList("clean"), 0));
  // Only the 65th passes the filter: it is beyond the 64 considered.
  snd_alias_list_t *many = SND_FindAliasList("many");
  ASSERT_EQ(many->count, 65);
  // Null although head[64] would pass, because the search does not reach it.
  EXPECT_EQ(SND_PickAliasFromList(many, 0), nullptr);
  Dvar_SetBoolByName("cg_mature", true);
  // Now all 65 pass, and the last one must still never be picked.
  for (int i = 0; i < 500; ++i) EXPECT_NE(SND_PickAliasFromList(many, 0), &many->head[64]);
  EXPECT_EQ(SND_PickAliasFromList(SND_FindAliasList("clean"), 0), nullptr);
}

TEST_F(SoundLookup, FindAliasReportsMissingNamesOnlyWhenAsked) {
  LoadRows("name,file\nfoo,s.wav\n");
  Dvar_RegisterBool("snd_reportSndAliasErrors", false, 0, "");
  {
    PrintCapture capture;
    EXPECT_FALSE(SND_FindAlias("gone", 0));
    EXPECT_EQ(capture.Text(), "");
  }
  Dvar_SetBoolByName("snd_reportSndAliasErrors", true);
  PrintCapture capture;
  EXPECT_FALSE(SND_FindAlias("gone", 0));
  // An empty name also finds nothing but is not reported, so the capture holds one line after two
  // failed lookups.
  EXPECT_FALSE(SND_FindAlias("", 0));
  EXPECT_EQ(capture.Text(), "Missing sound alias 'gone'\n");
  EXPECT_TRUE(SND_FindAlias("foo", 7));
  Dvar_SetBoolByName("snd_reportSndAliasErrors", false);
}

TEST_F(SoundLookup, ChannelAliasesSurviveAReload) {
  LoadRows("name,sequence,file\nloop,0,s.wav\nloop,1,s.wav\nshort,0,s.wav\n");
  // Channel 3 gets an alias that will survive and a root alias that will not, channel 4 only one
  // that will not. That shows the two pointers are restored independently.
  g_snd.chaninfo[3].alias = &SND_FindAliasList("loop")->head[1];
  g_snd.chaninfo[3].rootAlias = &SND_FindAliasList("short")->head[0];
  g_snd.chaninfo[4].alias = &SND_FindAliasList("short")->head[0];
  // Must come before the reload: the channels point into the tables that are about to be replaced.
  SND_SaveChannelAliases();
  // The tables are rebuilt: "short" is gone and "loop" has new records.
  Write("soundaliases/a.csv", "name,sequence,file\nloop,0,s.wav\nloop,1,s.wav\n");
  box_.Stop();
  Start();
  SND_LoadSoundAliases("maps/mp/mp_demo.d3dbsp", 2);
  SND_RestoreChannelAliases();
  // The second variant comes back as the second, not just as any alias of that name.
  EXPECT_EQ(g_snd.chaninfo[3].alias, &SND_FindAliasList("loop")->head[1]);
  EXPECT_EQ(g_snd.chaninfo[3].rootAlias, nullptr);
  EXPECT_EQ(g_snd.chaninfo[4].alias, nullptr);
  // The channel was filled by hand and still points into the loaded list, so it is emptied before
  // TearDown unloads that list.
  g_snd.chaninfo[3] = snd_channel_t{};
}
}  // namespace
