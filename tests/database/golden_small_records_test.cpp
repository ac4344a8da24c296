// Golden byte images of the small records: localized strings, raw files, string tables, pack
// indexes, loaded sounds, the sound driver globals and physics presets. Each image is written
// field by field from the format, loaded through the reader and compared with the writer's bytes.
#include <cstring>

#include "database/golden_fixture.h"
#include "zonewriter/zone_writer_model.h"
#include "zonewriter/zone_writer_sound.h"

using namespace golden;

namespace {
constexpr int kLocalize = 23, kRawFile = 32, kStringTable = 33, kPackIndex = 34, kLoadedSound = 10,
              kSndDriverGlobals = 25, kPhysPreset = 1;
}  // namespace

TEST_F(GoldenTest, LocalizeIsItsImageThenValueThenNameUnaligned) {
  Bytes g;
  g.U32(kFollows);  // 0 value
  g.U32(kFollows);  // 4 name
  g.Text("Hello");  // value text, then the name text: neither aligned
  g.Text("EXE_HI");
  ASSERT_TRUE(Load({{kLocalize, kFollows}}, {}, g));
  const localize_entry_t *e = DB_FindXAssetHeader(ASSET_TYPE_LOCALIZE_ENTRY, "EXE_HI", false, 0).localize;
  ASSERT_TRUE(e);
  EXPECT_STREQ(e->value, "Hello");
  EXPECT_STREQ(e->name, "EXE_HI");

  zonewriter::ZoneWriter w;
  w.AddLocalize("EXE_HI", "Hello");
  EXPECT_TRUE(SameBytes(WriterData(w, 1, {}), g.data));
}

TEST_F(GoldenTest, RawFilesCarryTheirBytesAndATerminator) {
  struct Case {
    const char *name, *contents;
  };
  for (const Case &c : {Case{"cfg/a.cfg", "set x 1"}, Case{"empty.txt", ""}}) {
    SCOPED_TRACE(c.name);
    Bytes g;
    g.U32(kFollows);            // 0 name
    g.U32(strlen(c.contents));  // 4 len
    g.U32(kFollows);            // 8 buffer
    g.Text(c.name);             // name
    g.Text(c.contents);         // buffer: len bytes and the 0 (one byte for an empty file)
    ASSERT_TRUE(Load({{kRawFile, kFollows}}, {}, g));
    const raw_file_t *r = DB_FindXAssetHeader(ASSET_TYPE_RAWFILE, c.name, false, 0).rawfile;
    ASSERT_TRUE(r);
    EXPECT_EQ(r->len, static_cast<int>(strlen(c.contents)));
    ASSERT_TRUE(r->buffer);
    EXPECT_STREQ(r->buffer, c.contents);

    zonewriter::ZoneWriter w;
    w.AddRawFile(c.name, c.contents);
    EXPECT_TRUE(SameBytes(WriterData(w, 1, {}), g.data));
  }
}

TEST_F(GoldenTest, StringTableCellsMayReferToEarlierTextByOffsetCode) {
  // Block "virtual": the asset array (8 bytes) at 0, the table record (read in this block, at a
  // 4-byte boundary) at 8..23, its name at 24..26, the cells at 28..39, the first cell's text at 40.
  Bytes g;
  g.U32(kFollows);            // 0 name
  g.U32(3);                   // 4 columnCount
  g.U32(1);                   // 8 rowCount
  g.U32(kFollows);            // 12 values
  g.Text("st");               // name
  g.U32(kFollows);            // values[0]: text follows
  g.U32(Code(kVirtual, 40));  // values[1]: the text of values[0]
  g.U32(kNull);               // values[2]: null
  g.Text("cell");             // values[0]'s text
  ASSERT_TRUE(Load({{kStringTable, kFollows}}, {}, g));
  const string_table_t *t = DB_FindXAssetHeader(ASSET_TYPE_STRINGTABLE, "st", false, 0).stringTable;
  ASSERT_TRUE(t);
  EXPECT_EQ(t->columnCount, 3);
  EXPECT_EQ(t->rowCount, 1);
  ASSERT_TRUE(t->values);
  EXPECT_STREQ(t->values[0], "cell");
  EXPECT_EQ(t->values[1], t->values[0]);
  EXPECT_FALSE(t->values[2]);

  // The writer codes every cell before any cell's text, so it cannot point one cell at
  // another's text: it writes "cell" twice (-1 each), a different valid coding. Compare what
  // its zone decodes to instead.
  zonewriter::ZoneWriter w;
  w.AddStringTable({"st", 3, 1, {"cell", "cell", std::nullopt}});
  ASSERT_TRUE(LoadWriter(w));
  t = DB_FindXAssetHeader(ASSET_TYPE_STRINGTABLE, "st", false, 0).stringTable;
  ASSERT_TRUE(t && t->columnCount == 3 && t->rowCount == 1);
  EXPECT_STREQ(t->values[0], "cell");
  EXPECT_STREQ(t->values[1], "cell");
  EXPECT_FALSE(t->values[2]);
}

TEST_F(GoldenTest, StringTableOfNoCellsSetsItsMemberAndANullHeaderIsSkipped) {
  Bytes g;
  g.U32(kFollows);  // 0 name
  g.U32(0);         // 4 columnCount
  g.U32(5);         // 8 rowCount
  g.U32(kFollows);  // 12 values: set, nothing follows
  g.Text("none");
  // The first element's header is 0: it is skipped and consumes nothing.
  ASSERT_TRUE(Load({{kStringTable, kNull}, {kStringTable, kFollows}}, {}, g));
  const string_table_t *t = DB_FindXAssetHeader(ASSET_TYPE_STRINGTABLE, "none", false, 0).stringTable;
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->values);
  EXPECT_EQ(t->rowCount, 5);

  zonewriter::ZoneWriter w;
  w.AddRawElement(kStringTable, 0);
  w.AddStringTable({"none", 0, 5, {}});
  EXPECT_TRUE(SameBytes(WriterData(w, 2, {}), g.data));
}

TEST_F(GoldenTest, PackIndexHeaderAndEntries) {
  uint8_t header[20];
  for (int i = 0; i < 20; ++i) header[i] = static_cast<uint8_t>(0xA0 + i);
  const uint32_t count = 2;
  memcpy(header + 8, &count, 4);  // the entry count at byte 12 of the record
  Bytes g;
  g.U32(kFollows);               // 0 name
  g.Raw(header, 20);             // 4..23 the pack file's header
  g.U32(kFollows);               // 24 entries
  g.Text("snd/pack");            // name
  g.U32(0x11).U32(0).U32(100);   // entries[0] {hash, offset, size}, aligned to 4
  g.U32(0x22).U32(100).U32(50);  // entries[1]
  ASSERT_TRUE(Load({{kPackIndex, kFollows}}, {}, g));
  const pack_index_t *p = DB_FindXAssetHeader(ASSET_TYPE_PACKINDEX, "snd/pack", false, 0).packIndex;
  ASSERT_TRUE(p);
  EXPECT_EQ(memcmp(p->header, header, 20), 0);
  ASSERT_TRUE(p->entries);
  EXPECT_EQ(p->entries[1].hash, 0x22u);
  EXPECT_EQ(p->entries[1].offset, 100u);
  EXPECT_EQ(p->entries[1].size, 50u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p->entries) % 4, 0u);

  zonewriter::ZoneWriter w;
  w.AddPackIndex("snd/pack", header, {{0x11, 0, 100}, {0x22, 100, 50}});
  EXPECT_TRUE(SameBytes(WriterData(w, 1, {}), g.data));
}

TEST_F(GoldenTest, LoadedSoundDataIsUnaligned) {
  Bytes g;
  g.U32(kFollows);      // 0 name
  g.U32(kFollows);      // 4 data
  g.U32(3);             // 8 dataSize
  g.Text("pop");        // name (4 bytes: the data starts unaligned at an odd place below)
  g.U8(1).U8(2).U8(3);  // data
  ASSERT_TRUE(Load({{kLoadedSound, kFollows}}, {}, g));
  const loaded_sound_t *s = DB_FindXAssetHeader(ASSET_TYPE_LOADED_SOUND, "pop", false, 0).loadedSound;
  ASSERT_TRUE(s);
  EXPECT_EQ(s->dataSize, 3u);
  ASSERT_TRUE(s->data);
  EXPECT_EQ(s->data[2], 3);
  EXPECT_EQ(reinterpret_cast<const char *>(s->data), s->name + 4);

  zonewriter::ZoneWriter w;
  zonewriter::LoadedSoundDesc desc{"pop", {1, 2, 3}, true};
  w.AddAsset(kLoadedSound, [desc](zonewriter::StreamWriter &s) { zonewriter::WriteLoadedSound(s, desc); });
  EXPECT_TRUE(SameBytes(WriterData(w, 1, {}), g.data));
}

TEST_F(GoldenTest, SoundDriverGlobalsAreOneLargeImageAndAName) {
  Bytes g;
  const size_t r = g.Mark();
  g.U32(kFollows);        // 0 name
  g.To(r, 100).U8(0x42);  // a plain byte, kept as is
  g.To(r, 23556);         // the rest of the 23556-byte image
  g.Text("globals");
  ASSERT_TRUE(Load({{kSndDriverGlobals, kFollows}}, {}, g));
  const snd_driver_globals_t *d =
      DB_FindXAssetHeader(ASSET_TYPE_SNDDRIVER_GLOBALS, "globals", false, 0).sndDriverGlobals;
  ASSERT_TRUE(d);
  // Image byte 100 is the 17th name byte of the second reverb patch.
  EXPECT_EQ(static_cast<uint8_t>(d->reverbPatches[1].name[16]), 0x42);

  zonewriter::ZoneWriter w;  // the writer marks byte 100 with 0x42 too
  w.AddAsset(kSndDriverGlobals, [](zonewriter::StreamWriter &s) { zonewriter::WriteSndDriverGlobals(s, "globals"); });
  EXPECT_TRUE(SameBytes(WriterData(w, 1, {}), g.data));
}

TEST_F(GoldenTest, PhysPresetNameThenSoundPrefix) {
  Bytes g;
  g.U32(kFollows);      // 0 name
  g.F32(2.5f);          // 4 mass
  g.F32(0);             // 8 bounce
  g.F32(0);             // 12 friction
  g.I32(0);             // 16 isFrictionInfinity
  g.F32(0);             // 20 bulletForceScale
  g.F32(0);             // 24 explosiveForceScale
  g.U32(kFollows);      // 28 sndAliasPrefix
  g.F32(0);             // 32 piecesSpreadFraction
  g.F32(0);             // 36 piecesUpwardVelocity
  g.I32(0);             // 40 canFloat
  g.F32(0);             // 44 gravityScale
  g.Text("crate");      // name first
  g.Text("phys_wood");  // then the prefix
  ASSERT_TRUE(Load({{kPhysPreset, kFollows}}, {}, g));
  const PhysPreset *p = DB_FindXAssetHeader(ASSET_TYPE_PHYSPRESET, "crate", false, 0).physPreset;
  ASSERT_TRUE(p);
  EXPECT_EQ(p->mass, 2.5f);
  EXPECT_STREQ(p->sndAliasPrefix, "phys_wood");

  zonewriter::ZoneWriter w;
  zonewriter::PhysPresetDesc desc{"crate", 2.5f, "phys_wood"};
  w.AddAsset(kPhysPreset, [desc](zonewriter::StreamWriter &s) { zonewriter::WritePhysPreset(s, desc); });
  EXPECT_TRUE(SameBytes(WriterData(w, 1, {}), g.data));
}

TEST_F(GoldenTest, AnAssetListElementMayReferToAnEarlierElementsAliasSlot) {
  // Block "virtual": the asset array 0..15, the raw file's alias slot 16..19.
  Bytes g;
  g.U32(kFollows).U32(2).U32(kFollows);  // the raw file: name, len, buffer
  g.Text("a.txt");
  g.Text("hi");
  // The second element's header is the slot's offset code: it consumes nothing.
  ASSERT_TRUE(Load({{kRawFile, kFollowsWithSlot}, {kRawFile, Code(kVirtual, 16)}}, {}, g));
  const raw_file_t *r = DB_FindXAssetHeader(ASSET_TYPE_RAWFILE, "a.txt", false, 0).rawfile;
  ASSERT_TRUE(r);
  EXPECT_STREQ(r->buffer, "hi");
  xasset_header_t all[4];
  EXPECT_EQ(DB_GetAllXAssetsOfType(ASSET_TYPE_RAWFILE, all, 4), 1);

  zonewriter::ZoneWriter w;
  w.AddRawFile("a.txt", "hi", true);
  w.AddAliasReference(0);
  const std::vector<uint8_t> content = w.BuildContent();
  uint32_t header;
  memcpy(&header, content.data() + 36 + 16 + 8 + 4, 4);  // the second element's header
  EXPECT_EQ(header, Code(kVirtual, 16));
  EXPECT_TRUE(SameBytes(WriterData(w, 2, {}), g.data));
}
