// Hooks the registry runs as records come and go: sound pack files of pack indexes, and the
// renderer's materials-changed flag.
#include <cstring>
#include <functional>
#include <string>

#include "database/db_services.h"
#include "fixtures/db_fixture.h"
#include "fixtures/fs_fixture.h"
#include "sound/sound_public.h"

using zonewriter::ZoneWriter;

namespace {
// The entry count (byte 8 of the header) stays 0: the indexes below list no entries.
const uint8_t kPackHeader[20] = {'P', 'A', 'K', '1', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 7, 7, 7};

// Runs fn with console output redirected and returns what was printed. The string is static so
// that the lambda can append to it without a capture; each call clears it first.
std::string Printed(const std::function<void()> &fn) {
  static char buffer[8192];
  static std::string captured;
  captured.clear();
  Com_BeginRedirect(buffer, sizeof(buffer), [](char *text) { captured += text; });
  fn();
  Com_EndRedirect();
  return captured;
}
}  // namespace

// Four of the five pack files are refused, yet the zone itself loads: a bad pack file costs a
// printed message and leaves its index without an open file.
TEST_F(DatabaseTest, PackIndexOpensItsPackFileUntilItIsReleased) {
  vkfixture::WriteFile((root / "sound" / "good.pak").string(),
                       std::string(reinterpret_cast<const char *>(kPackHeader), 20) + "data");
  std::string other(reinterpret_cast<const char *>(kPackHeader), 20);
  // Byte 4 is 0 in the header stored with the index, so 9 here makes the two differ.
  other[4] = 9;
  vkfixture::WriteFile((root / "sound" / "other.pak").string(), other);
  // Four bytes, fewer than the 20 of a header.
  vkfixture::WriteFile((root / "sound" / "short.pak").string(), "PAK1");
  // This file exists with a matching header, so its refusal below comes from the ".." in the name
  // and not from its content.
  vkfixture::WriteFile((root / "outside.pak").string(), std::string(reinterpret_cast<const char *>(kPackHeader), 20));

  ZoneWriter w;
  w.AddPackIndex("sound/GOOD.pak", kPackHeader, {});  // found whatever the case
  w.AddPackIndex("sound/other.pak", kPackHeader, {});
  w.AddPackIndex("sound/short.pak", kPackHeader, {});
  w.AddPackIndex("sound/missing.pak", kPackHeader, {});
  w.AddPackIndex("sound/../outside.pak", kPackHeader, {});
  // The hooks run during the load, so the load itself has to happen inside Printed.
  std::string out = Printed([&] { EXPECT_EQ(LoadDirect(w.Build()), ""); });
  EXPECT_NE(out.find("packfile and index do not match sound/other.pak\n"), std::string::npos) << out;
  EXPECT_NE(out.find("could not read packfile header sound/short.pak\n"), std::string::npos) << out;
  EXPECT_NE(out.find("could not open packfile sound/missing.pak\n"), std::string::npos) << out;
  EXPECT_NE(out.find("could not open packfile sound/../outside.pak\n"), std::string::npos) << out;

  // Kept in a variable because the same address is asked about again after the unload.
  const xasset_header_t good = DB_FindXAssetHeader(ASSET_TYPE_PACKINDEX, "sound/good.pak", false, 0);
  ASSERT_TRUE(good.data);
  EXPECT_TRUE(SND_IsPackIndexOpen(good.data));
  for (const char *name : {"sound/other.pak", "sound/short.pak", "sound/missing.pak"})
    EXPECT_FALSE(SND_IsPackIndexOpen(DB_FindXAssetHeader(ASSET_TYPE_PACKINDEX, name, false, 0).data)) << name;

  // Unloading the zone runs the release hook, which closes the pack file and frees its slot.
  UnloadDirect();
  EXPECT_FALSE(SND_IsPackIndexOpen(good.data));
}

// Nine indexes compete for eight slots: p0 to p7 take them in the order they were added, and p8 is
// turned away with a message while the load still succeeds.
TEST_F(DatabaseTest, PackFileSlotsAreEightAndFreedSlotsServeAgain) {
  ZoneWriter w;
  for (int i = 0; i < 9; ++i) {
    const std::string name = "sound/p" + std::to_string(i) + ".pak";
    vkfixture::WriteFile((root / name).string(), std::string(reinterpret_cast<const char *>(kPackHeader), 20));
    w.AddPackIndex(name, kPackHeader, {});
  }
  const std::string out = Printed([&] { EXPECT_EQ(LoadDirect(w.Build()), ""); });
  EXPECT_NE(out.find("No free pack file slots to add pack file index: sound/p8.pak\n"), std::string::npos) << out;
  EXPECT_TRUE(SND_IsPackIndexOpen(DB_FindXAssetHeader(ASSET_TYPE_PACKINDEX, "sound/p7.pak", false, 0).data));
  EXPECT_FALSE(SND_IsPackIndexOpen(DB_FindXAssetHeader(ASSET_TYPE_PACKINDEX, "sound/p8.pak", false, 0).data));
  UnloadDirect();

  // The file of p8 is still on disk and unchanged, so it opens now only because the unload gave
  // the slots back.
  ZoneWriter again;
  again.AddPackIndex("sound/p8.pak", kPackHeader, {});
  EXPECT_EQ(LoadDirect(again.Build()), "");
  EXPECT_TRUE(SND_IsPackIndexOpen(DB_FindXAssetHeader(ASSET_TYPE_PACKINDEX, "sound/p8.pak", false, 0).data));
  UnloadDirect();
}

TEST_F(DatabaseTest, MaterialRecordsComingAndGoingMarkTheMaterialsChanged) {
  materialsChangedFlag = 0;
  const xasset_header_t raw = DB_AllocXAssetHeader(ASSET_TYPE_RAWFILE);
  ASSERT_TRUE(raw.data);
  // Freed before the flag is checked, so one check covers both the allocation and the release of a
  // record that is not a material.
  DB_FreeXAssetHeader(ASSET_TYPE_RAWFILE, raw);
  EXPECT_EQ(materialsChangedFlag, 0);
  const xasset_header_t material = DB_AllocXAssetHeader(ASSET_TYPE_MATERIAL);
  ASSERT_TRUE(material.data);
  EXPECT_EQ(materialsChangedFlag, 1);
  // Cleared in between, or the 1 left by the allocation would hide a release that does not set the
  // flag.
  materialsChangedFlag = 0;
  DB_FreeXAssetHeader(ASSET_TYPE_MATERIAL, material);
  EXPECT_EQ(materialsChangedFlag, 1);
}
