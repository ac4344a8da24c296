// Sound alias lists, loaded sounds and the sound driver globals.
#include <cstring>

#include "database/asset_fixture.h"
#include "fixtures/db_fixture.h"
#include "zonewriter/zone_writer_sound.h"

using namespace zonewriter;

namespace {
// Writes sound alias lists, loaded sounds and driver globals into zones, loads them and reads the
// results back from the asset database. An alias list leads to its aliases, an alias to its sound
// file, and the file's type decides whether a loaded sound or streamed names and data hang from
// it. Some tests follow these pointers after loading, some compare the written bytes with a
// hand-made layout, and one feeds in impossible alias counts. The last looks up a sound that no
// zone contains.
constexpr int kSound = 9, kLoadedSound = 10, kDriverGlobals = 25;

// Appends the text and its terminating zero, as strings lie in a zone: "a" takes two bytes.
void PutText(std::vector<uint8_t> &v, const std::string &s) {
  v.insert(v.end(), s.begin(), s.end());
  v.push_back(0);
}
}  // namespace

TEST_F(DatabaseTest, SoundAliasListsWithLoadedAndStreamedFilesRoundTrip) {
  auto loaded = std::make_shared<LoadedSoundDesc>(LoadedSoundDesc{"weapons/shot.wav", {1, 2, 3, 4, 5}, true});
  auto loadedFile = std::make_shared<SoundFileDesc>();
  // Type 1 selects the loaded sound in the file's union; types 0 and 2 are read through its
  // streamed half in these tests.
  loadedFile->type = 1;
  loadedFile->loaded = Ref(loaded, true);
  auto streamed = std::make_shared<SoundFileDesc>();
  streamed->type = 2;
  streamed->dir = "music";
  streamed->name = "theme.wav";
  streamed->primed =
      std::make_shared<StreamDataDesc>(StreamDataDesc{"theme_primed", std::vector<uint8_t>(10, 9), true});
  auto aliases = std::make_shared<std::vector<AliasDesc>>();
  // The three optional strings are subtitle, secondary alias and chain alias, in that order. One
  // left out loads as a null pointer.
  aliases->push_back(AliasDesc{"shot", std::string("SUB_SHOT"), std::nullopt, std::string("shot_tail"), loadedFile});
  aliases->push_back(AliasDesc{"theme", std::nullopt, std::nullopt, std::nullopt, streamed});
  (*aliases)[0].raw[100] = 0x77;
  auto list = std::make_shared<SoundDesc>(SoundDesc{"shot", aliases});
  // A second list shares the first one's aliases by offset code: nothing is read for them.
  auto shared = std::make_shared<SoundDesc>(SoundDesc{"shot_copy", aliases});
  ZoneWriter w;
  w.AddAsset(kSound, [list](StreamWriter &s) { WriteSound(s, *list); });
  w.AddAsset(kSound, [shared](StreamWriter &s) { WriteSound(s, *shared); });
  w.AddAsset(kDriverGlobals, [](StreamWriter &s) { WriteSndDriverGlobals(s, "globals"); });
  ASSERT_EQ(LoadDirect(w.Build()), "");

  const snd_alias_list_t *a = DB_FindXAssetHeader(ASSET_TYPE_SOUND, "shot", false, 0).sound;
  const snd_alias_list_t *b = DB_FindXAssetHeader(ASSET_TYPE_SOUND, "shot_copy", false, 0).sound;
  ASSERT_TRUE(a && b);
  ASSERT_EQ(a->count, 2);
  // Equal heads show that the second list points at the first one's aliases and has no copy.
  EXPECT_EQ(b->head, a->head);
  const snd_alias_t &shot = a->head[0];
  EXPECT_STREQ(shot.aliasName, "shot");
  EXPECT_STREQ(shot.subtitle, "SUB_SHOT");
  EXPECT_FALSE(shot.secondaryAliasName);
  EXPECT_STREQ(shot.chainAliasName, "shot_tail");
  // Image byte 100 is the low byte of reverbSend.
  uint32_t reverbSendBits;
  memcpy(&reverbSendBits, &shot.reverbSend, 4);
  // Only the lowest byte was set through the raw image, so the rest of the float's bits are masked
  // off.
  EXPECT_EQ(reverbSendBits & 0xff, 0x77u);
  // The type is checked before the union is read, since the streamed members would give the same
  // bytes another meaning.
  ASSERT_TRUE(shot.soundFile && shot.soundFile->type == 1);
  const loaded_sound_t *ls = shot.soundFile->u.loadedSound;
  ASSERT_TRUE(ls);
  // A loaded sound inside an alias is registered as an asset of its own, and the file must point
  // at the registered record.
  EXPECT_EQ(ls, DB_FindXAssetHeader(ASSET_TYPE_LOADED_SOUND, "weapons/shot.wav", false, 0).loadedSound);
  ASSERT_EQ(ls->dataSize, 5u);
  EXPECT_EQ(ls->data[4], 5);
  const snd_file_t *file = a->head[1].soundFile;
  EXPECT_STREQ(file->u.streamed.dir, "music");
  EXPECT_STREQ(file->u.streamed.name, "theme.wav");
  ASSERT_TRUE(file->u.streamed.primed);
  const snd_stream_data_t *primed = file->u.streamed.primed;
  EXPECT_STREQ(primed->name, "theme_primed");
  EXPECT_EQ(primed->dataSize, 10u);
  // Sample data lands in "large" at a 2048-byte boundary of that block.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(primed->data) % 2048, 0u);
  EXPECT_EQ(primed->data[9], 9);

  const snd_driver_globals_t *g =
      DB_FindXAssetHeader(ASSET_TYPE_SNDDRIVER_GLOBALS, "globals", false, 0).sndDriverGlobals;
  ASSERT_TRUE(g);
  // Image byte 100 is the 17th name byte of the second reverb patch.
  EXPECT_EQ(static_cast<uint8_t>(g->reverbPatches[1].name[16]), 0x42);

  // Marking an alias list reaches the loaded sound of its loaded file.
  Sys_LockWrite(&g_dbHashLock);
  // Cleared beforehand so that only the walk from list to alias to file to loaded sound can set it
  // again. The write lock covers the clearing, the walk and the check.
  DB_FindXAssetEntry(ASSET_TYPE_LOADED_SOUND, "weapons/shot.wav")->inUse = 0;
  xasset_t asset{ASSET_TYPE_SOUND, {}};
  asset.header.sound = const_cast<snd_alias_list_t *>(a);
  Mark_XAsset(&asset);
  EXPECT_TRUE(DB_FindXAssetEntry(ASSET_TYPE_LOADED_SOUND, "weapons/shot.wav")->inUse);
  Sys_UnlockWrite(&g_dbHashLock);
  UnloadDirect();
}

// Type 0 with no primed data ends after its dir and name. The asset is 12 + 2 + 184 + 2 + 20 + 2 +
// 2 = 224 bytes, and a loader that read more or fewer would lose its place in the zone.
TEST_F(DatabaseTest, StreamedFileWithoutPrimedDataConsumesItsTwoStrings) {
  auto streamed = std::make_shared<SoundFileDesc>();
  streamed->type = 0;
  streamed->dir = "d";
  streamed->name = "n";
  auto aliases = std::make_shared<std::vector<AliasDesc>>();
  aliases->push_back(AliasDesc{"a", std::nullopt, std::nullopt, std::nullopt, streamed});
  auto list = std::make_shared<SoundDesc>(SoundDesc{"a", aliases});
  ZoneWriter w;
  w.AddAsset(kSound, [list](StreamWriter &s) { WriteSound(s, *list); });
  // Hand-checked: list image, name, alias image, its name, file image, dir and name texts.
  std::vector<uint8_t> expected(12, 0);
  Put32(expected, 0, 0xFFFFFFFFu);
  Put32(expected, 4, 0xFFFFFFFFu);
  Put32(expected, 8, 1);
  PutText(expected, "a");
  std::vector<uint8_t> alias(184, 0);
  // Slot 0 is the alias name and slot 20 the sound file, both inline; the untouched slots are null
  // and add no data.
  Put32(alias, 0, 0xFFFFFFFFu);
  Put32(alias, 20, 0xFFFFFFFFu);
  expected.insert(expected.end(), alias.begin(), alias.end());
  PutText(expected, "a");
  std::vector<uint8_t> file(20, 0);
  // Dir and name sit at 8 and 12. The other words stay zero, which covers both type 0 and the
  // absent primed data.
  Put32(file, 8, 0xFFFFFFFFu);
  Put32(file, 12, 0xFFFFFFFFu);
  expected.insert(expected.end(), file.begin(), file.end());
  PutText(expected, "d");
  PutText(expected, "n");
  EXPECT_EQ(AssetData(w, 1), expected);
  ASSERT_EQ(LoadDirect(w.Build()), "");
  const snd_alias_list_t *a = DB_FindXAssetHeader(ASSET_TYPE_SOUND, "a", false, 0).sound;
  ASSERT_TRUE(a);
  EXPECT_FALSE(a->head[0].soundFile->u.streamed.primed);
  EXPECT_STREQ(a->head[0].soundFile->u.streamed.name, "n");
  UnloadDirect();
}

TEST_F(DatabaseTest, LoadedSoundsAndCorruptAliasCounts) {
  auto sound = std::make_shared<LoadedSoundDesc>(LoadedSoundDesc{"x.wav", {7, 7, 7}, true});
  ZoneWriter w;
  w.AddAsset(kLoadedSound, [sound](StreamWriter &s) { WriteLoadedSound(s, *sound); });
  std::vector<uint8_t> expected(12, 0);
  Put32(expected, 0, 0xFFFFFFFFu);
  Put32(expected, 4, 0xFFFFFFFFu);
  Put32(expected, 8, 3);
  PutText(expected, "x.wav");
  // The samples start at 12 + 6 = 18, which is no multiple of 4, so any padding added by the
  // writer would break the comparison.
  expected.insert(expected.end(), {7, 7, 7});  // unaligned, right after the name
  EXPECT_EQ(AssetData(w, 1), expected);
  ASSERT_EQ(LoadDirect(w.Build()), "");
  UnloadDirect();

  // An alias image is 184 bytes. 0x80000000 is negative as a signed count, and times 184 it wraps
  // to 0 in 32 bits. 0x10000000 is positive but asks for about 49 GB, so the two counts need
  // different checks to be refused.
  for (uint32_t count : {0x80000000u, 0x10000000u}) {
    ZoneWriter bad;
    bad.AddAsset(kSound, [count](StreamWriter &s) {
      Record r(12);
      r.U32(4, kCodeInline);
      r.U32(8, count);
      s.Data(r.bytes.data(), 12);
    });
    ExpectCorruptZone(bad.Build(), std::to_string(count));
  }
}

// A lookup of an unknown sound returns a usable list and not null, but one with no aliases,
// although the zone's "null" sound has one. Code that plays a sound must therefore look at the
// count before using head.
TEST_F(DatabaseTest, DefaultSoundPlaceholderPlaysNothing) {
  auto aliases = std::make_shared<std::vector<AliasDesc>>();
  aliases->push_back(AliasDesc{"null", std::nullopt, std::nullopt, std::nullopt, nullptr});
  auto list = std::make_shared<SoundDesc>(SoundDesc{"null", aliases});
  ZoneWriter w;
  w.AddAsset(kSound, [list](StreamWriter &s) { WriteSound(s, *list); });
  ASSERT_EQ(LoadDirect(w.Build()), "");
  const snd_alias_list_t *missing = DB_FindXAssetHeader(ASSET_TYPE_SOUND, "missing_sound", false, 0).sound;
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->head);
  EXPECT_EQ(missing->count, 0);
  UnloadDirect();
}
