// Playing channels keep their aliases while zones come and go: the alias records they point at are
// read back by name and index from the lists the database holds after the swap. A zone's pack index
// opens its pack file for the streams.
#include <cstring>
#include <filesystem>
#include <fstream>

#include "fixtures/db_fixture.h"
#include "sound/snd_local.h"
#include "soundwriter/sound_writer.h"
#include "zonewriter/zone_writer_sound.h"

using namespace zonewriter;

namespace {
constexpr int kSound = 9;

std::shared_ptr<SoundDesc> List(const std::string &name, int count) {
  auto aliases = std::make_shared<std::vector<AliasDesc>>();
  for (int i = 0; i < count; ++i) aliases->push_back(AliasDesc{name, std::nullopt, std::nullopt, std::nullopt, nullptr});
  return std::make_shared<SoundDesc>(SoundDesc{name, aliases});
}

std::vector<uint8_t> SoundZone(const std::vector<std::shared_ptr<SoundDesc>> &lists) {
  ZoneWriter w;
  for (const auto &list : lists) w.AddAsset(kSound, [list](StreamWriter &s) { WriteSound(s, *list); });
  return w.Build();
}

class SoundZoneSwap : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    Dvar_RegisterBool("useFastFile", true, 0, "test");
    Dvar_SetBoolByName("useFastFile", true);
  }
  void TearDown() override {
    for (snd_channel_t &channel : g_snd.chaninfo) channel = snd_channel_t{};
    SND_ClearAliasCache();
    DatabaseTest::TearDown();
  }
  void Load(const char *zone, int allocFlags, int freeFlags) {
    const xzone_info_t info{zone, allocFlags, freeFlags};
    DB_LoadZones(&info, 1, true);
    DB_SyncXAssets();
  }
  // Frees the zones of these flags and loads nothing.
  void Free(int freeFlags) {
    const xzone_info_t info{nullptr, 0, freeFlags};
    DB_LoadZones(&info, 1, false);
    DB_SyncXAssets();
  }
  static const snd_alias_t *Alias(const char *name, int index) {
    snd_alias_list_t *list = SND_FindAliasList(name);
    return list && index < list->count ? &list->head[index] : nullptr;
  }
};

TEST_F(SoundZoneSwap, ChannelAliasesFollowTheListsAcrossALoadAndAnUnload) {
  // The base zone holds the type's default list, which stands in for lists still in use when their zone goes.
  WriteZone("snd_base", SoundZone({List("null", 1)}));
  WriteZone("snd_first", SoundZone({List("loop", 2), List("short", 1)}));
  WriteZone("snd_second", SoundZone({List("loop", 3)}));
  Load("snd_base", 16, 0);
  Load("snd_first", 8, 0);
  const snd_alias_t *firstLoop = Alias("loop", 1);
  const snd_alias_t *firstShort = Alias("short", 0);
  ASSERT_TRUE(firstLoop && firstShort);
  g_snd.chaninfo[3].alias = firstLoop;
  g_snd.chaninfo[3].rootAlias = firstShort;
  g_snd.chaninfo[4].alias = firstShort;

  // A second zone brings its own "loop": each channel points into the list the database now serves.
  Load("snd_second", 4, 0);
  const snd_alias_list_t *loop = SND_FindAliasList("loop");
  ASSERT_TRUE(loop);
  EXPECT_EQ(g_snd.chaninfo[3].alias, &loop->head[1]);
  EXPECT_STREQ(g_snd.chaninfo[3].alias->aliasName, "loop");
  EXPECT_EQ(g_snd.chaninfo[3].rootAlias, Alias("short", 0));
  EXPECT_EQ(g_snd.chaninfo[4].alias, Alias("short", 0));
  EXPECT_EQ(SND_SavedChannelAliasIndex(3, 0), 1);

  // The first zone goes: "loop" lives on in the second zone's three records, "short" is gone with its channels' slots.
  Free(8);
  ASSERT_FALSE(DB_IsZoneLoaded("snd_first"));
  loop = SND_FindAliasList("loop");
  ASSERT_TRUE(loop);
  EXPECT_EQ(loop->count, 3);
  EXPECT_EQ(g_snd.chaninfo[3].alias, &loop->head[1]);
  EXPECT_EQ(g_snd.chaninfo[3].rootAlias, nullptr);
  EXPECT_EQ(g_snd.chaninfo[4].alias, nullptr);
  EXPECT_EQ(SND_FindAliasList("short"), nullptr);
}
}  // namespace

namespace {
// A zone's pack index, written by the zone writer for the sound writer's pack file, opens the pack
// and serves stream lookups until the zone goes.
class SoundZonePack : public DatabaseTest {};

TEST_F(SoundZonePack, AZonesPackIndexServesStreamLookups) {
  soundwriter::Pack pack;
  std::string error;
  const std::vector<soundwriter::PackMember> members = {{"sound/p/a.wav", std::vector<uint8_t>(3000, 1)},
                                                        {"sound/p/b.wav", std::vector<uint8_t>(7000, 2)}};
  ASSERT_TRUE(soundwriter::PackFile(members, &pack, &error)) << error;
  std::filesystem::create_directories(root / "sound");
  {
    std::ofstream out(root / "sound" / "zone.pak", std::ios::binary);
    out.write(reinterpret_cast<const char *>(pack.bytes.data()), static_cast<std::streamsize>(pack.bytes.size()));
  }
  std::vector<PackIndexEntry> entries;
  for (const soundwriter::PackEntry &e : pack.entries) entries.push_back({e.hash, e.block, e.size});
  ZoneWriter w;
  w.AddPackIndex("sound/zone.pak", pack.bytes.data(), entries);
  ASSERT_EQ(LoadDirect(w.Build()), "");
  const pack_index_t *index = DB_FindXAssetHeader(ASSET_TYPE_PACKINDEX, "sound/zone.pak", false, 0).packIndex;
  ASSERT_TRUE(index);
  EXPECT_TRUE(SND_IsPackIndexOpen(index));
  for (size_t i = 0; i < members.size(); ++i) {
    snd_pack_hit_t hit{};
    ASSERT_TRUE(SND_FindInPackFiles(members[i].path.c_str(), &hit)) << members[i].path;
    EXPECT_EQ(hit.size, members[i].bytes.size());
    EXPECT_EQ(hit.packLength, pack.bytes.size());
    ASSERT_LE(hit.offset + hit.size, pack.bytes.size());
    EXPECT_EQ(memcmp(pack.bytes.data() + hit.offset, members[i].bytes.data(), hit.size), 0);
  }
  snd_pack_hit_t hit{};
  EXPECT_FALSE(SND_FindInPackFiles("sound/p/c.wav", &hit));
  UnloadDirect();
  EXPECT_FALSE(SND_FindInPackFiles("sound/p/a.wav", &hit));
}
}  // namespace
