/*
 * Builds zone files in memory with ZoneWriter, loads them into the asset database and checks what
 * lookups return, how zones override each other and which error text a bad file gives. LoadDirect
 * takes the bytes and returns the error text, empty on success; two tests write the file to disk
 * and go through DB_LoadZones instead. Loaded assets stay in shared tables under their names, so a
 * direct load is followed by UnloadDirect, even when it failed.
 */
#include <cstring>
#include <random>

#include "database/string_table.h"
#include "fixtures/db_fixture.h"
#include "fixtures/fs_fixture.h"

using zonewriter::BuildOptions;
using zonewriter::StringTableDesc;
using zonewriter::ZoneWriter;

namespace {
// Cells run row by row: A/first, B/null, a/third. The keys A and a differ only in case, so the
// lookups below show which of two matching rows is taken.
ZoneWriter SampleZone() {
  ZoneWriter w;
  w.AddScriptString("tag_origin");
  w.AddRawFile("maps/mp/test.gsc", "main() {}\n");
  w.AddLocalize("MENU_PLAY", "Play");
  StringTableDesc table;
  table.name = "mp/mapsTable.csv";
  table.columns = 2;
  table.rows = 3;
  table.cells = {std::string("A"), std::string("first"), std::string("B"),
                 std::nullopt,     std::string("a"),     std::string("third")};
  w.AddStringTable(table);
  const uint8_t header[20] = {'P', 'A', 'K', '1'};
  w.AddPackIndex("sound/pack.pak", header, {{1, 2, 3}, {4, 5, 6}});
  return w;
}
}  // namespace

TEST_F(DatabaseTest, ZoneLoadsOnDatabaseThreadAndAssetsAreFound) {
  WriteZone("sample", SampleZone().Build());
  const xzone_info_t info{"sample", 16, 0};
  DB_LoadZones(&info, 1, true);
  DB_SyncXAssets();

  const raw_file_t *raw = DB_FindXAssetHeader(ASSET_TYPE_RAWFILE, "MAPS/MP/TEST.GSC", true, 0).rawfile;
  ASSERT_TRUE(raw);
  EXPECT_STREQ(raw->name, "maps/mp/test.gsc");
  // The text has 10 characters with its newline; len leaves out the terminator that the string
  // compare below relies on.
  EXPECT_EQ(raw->len, 10);
  EXPECT_STREQ(raw->buffer, "main() {}\n");

  const localize_entry_t *loc = DB_FindXAssetHeader(ASSET_TYPE_LOCALIZE_ENTRY, "menu_play", true, 0).localize;
  ASSERT_TRUE(loc);
  EXPECT_STREQ(loc->value, "Play");

  string_table_t *table = nullptr;
  Dvar_RegisterBool("useFastFile", true, 0, "test");
  EXPECT_TRUE(StringTable_GetAsset("mp/mapsTable.csv", &table));
  ASSERT_TRUE(table);
  EXPECT_EQ(StringTable_FindRowForValue(table, 0, "a"), 2);  // the row nearest the end wins
  EXPECT_STREQ(StringTable_Lookup(table, 1, 0, "b"), "");    // null cell
  EXPECT_STREQ(StringTable_Lookup(table, 1, 0, "A"), "third");

  const pack_index_t *pack = DB_FindXAssetHeader(ASSET_TYPE_PACKINDEX, "sound/pack.pak", true, 0).packIndex;
  ASSERT_TRUE(pack);
  EXPECT_EQ(pack->entries[1].offset, 5u);
  // The header given to AddPackIndex holds 0 here, so the 2 comes from the two entries. The header
  // starts at byte 4 of the record, and 4 + 8 = 12.
  EXPECT_EQ(pack->header[8], 2);  // the entry count at byte 12 of the record

  EXPECT_STREQ(DB_GetZoneNameList(), "sample");
  EXPECT_TRUE(DB_IsXAssetDefault(ASSET_TYPE_RAWFILE, "missing.cfg"));
}

TEST_F(DatabaseTest, HeaderChecksGiveTheirTexts) {
  struct Case {
    std::string magic;
    uint32_t version;
    const char *expected;
  } cases[] = {
      {"VKffu100", 387, ""},
      {"VKff0100", 387, "Fastfile for zone 'direct' could not be loaded (file not supported)"},
      {"XXffu100", 387, "Fastfile for zone 'direct' is corrupt or unreadable."},
      {"VKffu100", 386, "Fastfile for zone 'direct' is out of date (version 386, expecting 387)"},
      {"VKffu100", 388, "Fastfile for zone 'direct' is newer than client executable (version 388, expecting 387)"},
  };
  for (const Case &c : cases) {
    ZoneWriter w;
    w.AddLocalize("HEADER_CASE", "x");
    BuildOptions options;
    options.magic = c.magic;
    options.version = c.version;
    EXPECT_EQ(LoadDirect(w.Build(options)), c.expected) << c.magic << " " << c.version;
    UnloadDirect();
  }
  EXPECT_EQ(LoadDirect({}), "Fastfile for zone 'direct' is empty.");
  UnloadDirect();
}

TEST_F(DatabaseTest, EmptyZoneLoads) {
  ZoneWriter w;
  EXPECT_EQ(LoadDirect(w.Build()), "");
  UnloadDirect();
}

TEST_F(DatabaseTest, TruncatedAndCorruptFilesEndInAnErrorNeverACrash) {
  const std::vector<uint8_t> good = SampleZone().Build();
  // Cutting into the content (not just the closing block and checksum) must fail cleanly.
  for (size_t cut = 12; cut + 8 < good.size(); cut += 3) {
    // The first cut, at 12, keeps the header and none of the stream. The last 8 bytes are left out
    // of the loop because a cut there could leave the content whole.
    std::vector<uint8_t> bytes(good.begin(), good.begin() + cut);
    EXPECT_NE(LoadDirect(bytes), "") << "cut at " << cut;
    UnloadDirect();
  }
  // Damage the inflated content (then compress it again) so the walk meets wrong counts and codes.
  const std::vector<uint8_t> content = SampleZone().BuildContent();
  std::mt19937 rng(1234);
  int failures = 0;
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> damaged = content;
    // The mask is 1 to 255, never 0, so each flip changes the byte it hits.
    for (int flips = 0; flips < 3; ++flips) damaged[rng() % damaged.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
    // The 12-byte header is valid, so the damage is met behind it: the magic, then version 387 =
    // 0x183 with its low byte first.
    std::vector<uint8_t> file = {'V', 'K', 'f', 'f', 'u', '1', '0', '0', 0x83, 0x01, 0, 0};
    const std::vector<uint8_t> stream = zonewriter::Deflate(damaged, 1);
    file.insert(file.end(), stream.begin(), stream.end());
    if (!LoadDirect(file).empty()) ++failures;
    UnloadDirect();
  }
  // Damage that lands in a text can still load, so no particular round is required to fail; the
  // point is that all 300 return.
  EXPECT_GT(failures, 0);
}

TEST_F(DatabaseTest, AliasSlotReferenceGetsTheRegisteredHeader) {
  ZoneWriter w;
  const int first = w.AddLocalize("ALIAS_TEST", "value", true);
  w.AddAliasReference(first);
  w.AddRawElement(ASSET_TYPE_STRINGTABLE, 0);  // a null string table element is skipped
  EXPECT_EQ(LoadDirect(w.Build()), "");
  EXPECT_FALSE(DB_IsXAssetDefault(ASSET_TYPE_LOCALIZE_ENTRY, "ALIAS_TEST"));
  UnloadDirect();
}

TEST_F(DatabaseTest, SharedStringsResolveThroughOffsetCodes) {
  ZoneWriter w;
  w.AddLocalize("SAME", "SAME");
  w.AddRawFile("SAME", "contents");
  BuildOptions options;
  options.shareStrings = true;
  EXPECT_EQ(LoadDirect(w.Build(options)), "");
  const localize_entry_t *loc = DB_FindXAssetHeader(ASSET_TYPE_LOCALIZE_ENTRY, "SAME", false, 0).localize;
  const raw_file_t *raw = DB_FindXAssetHeader(ASSET_TYPE_RAWFILE, "SAME", false, 0).rawfile;
  ASSERT_TRUE(loc && raw);
  // On char pointers EXPECT_EQ compares addresses, so equal texts in two places would fail here.
  EXPECT_EQ(loc->name, loc->value);  // one text, referenced twice
  EXPECT_EQ(raw->name, loc->value);
  UnloadDirect();
}

TEST_F(DatabaseTest, OverridesExchangeContentsInPlace) {
  ZoneWriter a, b;
  a.AddLocalize("OVERRIDE", "from a");
  b.AddLocalize("OVERRIDE", "from b");
  // 21 is the zone index that UnloadDirect later takes, and 8 the flags that rank this zone
  // against others.
  EXPECT_EQ(LoadDirect(a.Build(), 21, "zone_a", 8), "");
  const localize_entry_t *record = DB_FindXAssetHeader(ASSET_TYPE_LOCALIZE_ENTRY, "OVERRIDE", false, 0).localize;
  EXPECT_STREQ(record->value, "from a");
  EXPECT_EQ(LoadDirect(b.Build(), 22, "zone_b", 16), "");
  EXPECT_STREQ(record->value, "from b");  // same record, newer contents
  EXPECT_EQ(DB_FindXAssetHeader(ASSET_TYPE_LOCALIZE_ENTRY, "OVERRIDE", false, 0).localize, record);
  UnloadDirect(22);
  EXPECT_STREQ(record->value, "from a");  // the older contents come back
  UnloadDirect(21);
}

// A zone that holds an asset twice hides its own first copy; unloading it takes both copies away,
// the first never shown in the zone's place (its contents go with the zone's memory).
TEST_F(DatabaseTest, AZoneHoldingAnAssetTwiceTakesBothCopiesWithIt) {
  for (const bool under : {false, true}) {
    SCOPED_TRACE(under ? "over another zone's copy" : "alone");
    ZoneWriter a, b;
    a.AddLocalize("TWICE", "from a");
    b.AddLocalize("TWICE", "first");
    b.AddLocalize("TWICE", "second");
    if (under) {
      EXPECT_EQ(LoadDirect(a.Build(), 21, "zone_a", 8), "");
    }
    // Both zones have flags 8, and the later one still wins: equal flags do not keep a new copy
    // hidden. In the second pass this leaves two copies under "second": "first" and "from a".
    EXPECT_EQ(LoadDirect(b.Build(), 22, "zone_b", 8), "");
    EXPECT_STREQ(DB_FindXAssetHeader(ASSET_TYPE_LOCALIZE_ENTRY, "TWICE", false, 0).localize->value, "second");
    UnloadDirect(22);
    const xasset_entry_t *entry = DB_FindXAssetEntry(ASSET_TYPE_LOCALIZE_ENTRY, "TWICE");
    if (under) {
      ASSERT_NE(entry, nullptr);
      EXPECT_EQ(entry->zoneIndex, 21);
      // 0 ends the chain of hidden copies, so nothing of zone 22 is left under this entry.
      EXPECT_EQ(entry->nextOverride, 0);
      EXPECT_STREQ(entry->asset.header.localize->value, "from a");
      UnloadDirect(21);
    } else {
      EXPECT_EQ(entry, nullptr);
    }
  }
}

TEST_F(DatabaseTest, LowerFlagsStayHiddenBehindHigherOnes) {
  ZoneWriter a, b;
  a.AddLocalize("HIDDEN", "high");
  b.AddLocalize("HIDDEN", "low");
  EXPECT_EQ(LoadDirect(a.Build(), 21, "zone_high", 16), "");
  // Flags decide before load order: this zone comes later, but 8 is below 16, so its copy goes
  // behind the one shown.
  EXPECT_EQ(LoadDirect(b.Build(), 22, "zone_low", 8), "");
  EXPECT_STREQ(DB_FindXAssetHeader(ASSET_TYPE_LOCALIZE_ENTRY, "HIDDEN", false, 0).localize->value, "high");
  // Taking away the shown copy brings the hidden one forward, so a hidden copy must keep its
  // contents until then.
  UnloadDirect(21);
  EXPECT_STREQ(DB_FindXAssetHeader(ASSET_TYPE_LOCALIZE_ENTRY, "HIDDEN", false, 0).localize->value, "low");
  UnloadDirect(22);
}

TEST_F(DatabaseTest, OverridingATypeWithoutDefaultIsAnError) {
  const uint8_t header[20] = {};
  ZoneWriter a, b;
  a.AddPackIndex("dup.pak", header, {});
  b.AddPackIndex("dup.pak", header, {});
  EXPECT_EQ(LoadDirect(a.Build(), 21, "zone_a", 8), "");
  // Flags 16 over 8 would win for a localized string; here the load stops with a text naming the
  // asset and both zones.
  EXPECT_EQ(LoadDirect(b.Build(), 22, "zone_b", 16),
            "Attempting to override asset 'dup.pak' from zone 'zone_a' with zone 'zone_b'");
  UnloadDirect(22);
  UnloadDirect(21);
}

// What a miss gives depends on the type: localized strings and raw files give null, while a string
// table needs its default asset. Without the default the lookup raises an error; with it, the
// caller gets the default's cells under the name it asked for.
TEST_F(DatabaseTest, MissingAssetsGetNullOrAPlaceholderOfTheDefault) {
  EXPECT_EQ(DB_FindXAssetHeader(ASSET_TYPE_LOCALIZE_ENTRY, "NOT_THERE", false, 0).data, nullptr);
  EXPECT_EQ(DB_FindXAssetHeader(ASSET_TYPE_RAWFILE, "not_there.cfg", true, 0).data, nullptr);
  try {
    RecoveryPoint recovery;
    DB_FindXAssetHeader(ASSET_TYPE_STRINGTABLE, "mp/missing.csv", false, 0);
    ADD_FAILURE() << "expected the default-asset error";
  } catch (const com_error_exception_t &) {
    EXPECT_STREQ(Com_GetErrorMessage(),
                 "Could not load default asset 'mp/defaultStringTable.csv' for asset type 'stringtable'.\n"
                 "Tried to load asset 'mp/missing.csv'.");
    // The error was caught here, so its state is cleared before the next load and the following
    // tests.
    Com_ResetErrorState();
  }
  StringTableDesc def;
  def.name = "mp/defaultStringTable.csv";
  def.columns = 1;
  def.rows = 1;
  def.cells = {std::string("default")};
  ZoneWriter w;
  w.AddStringTable(def);
  EXPECT_EQ(LoadDirect(w.Build()), "");
  const string_table_t *table = DB_FindXAssetHeader(ASSET_TYPE_STRINGTABLE, "mp/missing.csv", false, 0).stringTable;
  ASSERT_TRUE(table);
  EXPECT_STREQ(table->name, "mp/missing.csv");
  EXPECT_STREQ(table->values[0], "default");
  // The placeholder is a non-null table, so this call is how a caller tells it from a loaded one.
  EXPECT_TRUE(DB_IsXAssetDefault(ASSET_TYPE_STRINGTABLE, "mp/missing.csv"));
  UnloadDirect();
}

TEST_F(DatabaseTest, PoolLimitListsTheAssetsAndRaisesTheError) {
  const uint8_t header[20] = {};
  ZoneWriter w;
  for (int i = 0; i < 17; ++i) w.AddPackIndex("pack" + std::to_string(i), header, {});
  EXPECT_EQ(LoadDirect(w.Build()), "Exceeded limit of 16 'packindex' assets.\n");
  UnloadDirect();
  // All 16 records filled before the error must be back in the pool after the unload.
  EXPECT_EQ(DB_GetXAssetPoolFreeCount(ASSET_TYPE_PACKINDEX), 16);
}

TEST_F(DatabaseTest, NamesHashCaseInsensitivelyAndSlashesShareABucket) {
  EXPECT_EQ(DB_HashForName("Maps/Test", ASSET_TYPE_RAWFILE), DB_HashForName("maps/test", ASSET_TYPE_RAWFILE));
  EXPECT_EQ(DB_HashForName("maps\\test", ASSET_TYPE_RAWFILE), DB_HashForName("maps/test", ASSET_TYPE_RAWFILE));
  ZoneWriter w;
  w.AddRawFile("maps/test", "x");
  EXPECT_EQ(LoadDirect(w.Build()), "");
  EXPECT_FALSE(DB_IsXAssetDefault(ASSET_TYPE_RAWFILE, "MAPS/TEST"));
  // Sharing a bucket is not a match: the name compare ignores case but keeps the two slashes
  // apart.
  EXPECT_TRUE(DB_IsXAssetDefault(ASSET_TYPE_RAWFILE, "maps\\test"));
  UnloadDirect();
}

TEST_F(DatabaseTest, StringTableLookupEdgeCases) {
  const char *cells[] = {"A", "1", "x", "2", "a", "3"};
  string_table_t table{"t", 2, 3, cells};
  EXPECT_EQ(StringTable_FindRowForValue(&table, 0, "a"), 2);
  // Column 2 is one past the last of a two-column table; it gives an empty text, as does the
  // negative column below.
  EXPECT_STREQ(StringTable_Lookup(&table, 1, 2, "a"), "");  // comparison column == columnCount
  EXPECT_STREQ(StringTable_Lookup(&table, -1, 0, "a"), "");
  // With no rows the cells pointer is null, so the search must end before it reads a cell.
  string_table_t empty{"e", 2, 0, nullptr};
  EXPECT_EQ(StringTable_FindRowForValue(&empty, 0, "a"), -1);
  EXPECT_STREQ(StringTable_Lookup(nullptr, 0, 0, "a"), "");
}

TEST_F(DatabaseTest, ZoneCountIsBoundedAndMissingZonesReportTheirPath) {
  std::vector<std::string> names;
  std::vector<xzone_info_t> infos;
  for (int i = 0; i < 33; ++i) names.push_back("z" + std::to_string(i));
  // Filled only once names is complete: growing the vector moves its strings, which would leave
  // earlier c_str pointers dangling.
  for (const std::string &n : names) infos.push_back({n.c_str(), 16, 0});
  try {
    RecoveryPoint recovery;
    DB_QueueZones(infos.data(), static_cast<int>(infos.size()));
    ADD_FAILURE() << "expected the zone-count error";
  } catch (const com_error_exception_t &) {
    EXPECT_STREQ(Com_GetErrorMessage(), "Max zone count exceeded");
    Com_ResetErrorState();
  }
  EXPECT_FALSE(DB_FastFileExists("../escape", 0));  // a name that leaves its folder is never opened
}

TEST_F(DatabaseTest, MissingAssetsAreListedWhileDeveloperIsOn) {
  vkfixture::FsSandbox sandbox;
  sandbox.WriteBaseArchive();
  sandbox.Start();
  Dvar_SetCommand("developer", "1");
  EXPECT_EQ(DB_FindXAssetHeader(ASSET_TYPE_RAWFILE, "maps/first.gsc", true, 0).data, nullptr);
  EXPECT_EQ(DB_FindXAssetHeader(ASSET_TYPE_LOCALIZE_ENTRY, "NEVER_LISTED", true, 0).data, nullptr);
  EXPECT_EQ(DB_FindXAssetHeader(ASSET_TYPE_RAWFILE, "maps/second.gsc", true, 0).data, nullptr);
  // With the third argument false the miss still gives null, but no line is written for it.
  EXPECT_EQ(DB_FindXAssetHeader(ASSET_TYPE_RAWFILE, "maps/quiet.gsc", false, 0).data, nullptr);
  std::string listed;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(sandbox.root))
    if (entry.path().filename() == "missingasset.csv") listed = vkfixture::ReadWholeFile(entry.path().string());
  // The first line creates the file, later ones append; localized strings are never listed.
  EXPECT_EQ(listed, "rawfile,maps/first.gsc\nrawfile,maps/second.gsc\n");
  Dvar_SetCommand("developer", "0");
  sandbox.Stop();
}

// A missing asset's name may be a script's or a server's of any length: its line is listed whole.
TEST_F(DatabaseTest, AMissingAssetsLongNameIsListedWhole) {
  vkfixture::FsSandbox sandbox;
  sandbox.WriteBaseArchive();
  sandbox.Start();
  Dvar_SetCommand("developer", "1");
  // The line comes to 8 + 1020 + 1 = 1029 characters, so it would not fit a buffer of 1024.
  const std::string name(1020, 'r');
  EXPECT_EQ(DB_FindXAssetHeader(ASSET_TYPE_RAWFILE, name.c_str(), true, 0).data, nullptr);
  std::string listed;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(sandbox.root))
    if (entry.path().filename() == "missingasset.csv") listed = vkfixture::ReadWholeFile(entry.path().string());
  EXPECT_EQ(listed, "rawfile," + name + "\n");
  Dvar_SetCommand("developer", "0");
  sandbox.Stop();
}

namespace {
// A table whose cells take every length from 1 to 70 (and null cells), long enough that its texts
// cross the loader's read-ahead more than once.
StringTableDesc CellLengthsTable() {
  StringTableDesc table;
  table.name = "mp/lengths.csv";
  table.columns = 7;
  table.rows = 2000;
  for (int c = 0; c < table.columns * table.rows; ++c) {
    // Nulls fall at cells 13, 110, 207 and so on; the step of 97 is no multiple of 7, so they move
    // through the columns.
    if (c % 97 == 13) {
      table.cells.push_back(std::nullopt);
      continue;
    }
    std::string cell = "c" + std::to_string(c);
    // resize both cuts and pads: cell 0 becomes "c", cell 5 becomes "c5ffff". Cells 0, 70 and 140
    // all end up as "c", which gives text sharing something to find.
    cell.resize(1 + c % 70, static_cast<char>('a' + c % 26));
    table.cells.push_back(cell);
  }
  return table;
}

// The zone file of `content` (the inflated stream) as the writer's Build makes it.
std::vector<uint8_t> ZoneFileOf(const std::vector<uint8_t> &content) {
  std::vector<uint8_t> file = ZoneWriter().Build();
  // Keeps just the header of an empty zone's file; its own stream is dropped for the one made from
  // content.
  file.resize(12);
  const std::vector<uint8_t> stream = zonewriter::Deflate(content, 6);
  file.insert(file.end(), stream.begin(), stream.end());
  return file;
}
}  // namespace

TEST_F(DatabaseTest, StringTableCellsOfEveryLengthLoadInPlace) {
  const StringTableDesc desc = CellLengthsTable();
  for (bool share : {false, true}) {
    SCOPED_TRACE(share ? "shared texts" : "inline texts");
    ZoneWriter w;
    w.AddStringTable(desc);
    BuildOptions options;
    options.shareStrings = share;
    ASSERT_EQ(LoadDirect(w.Build(options)), "");
    const string_table_t *table = DB_FindXAssetHeader(ASSET_TYPE_STRINGTABLE, desc.name.c_str(), true, 0).stringTable;
    ASSERT_TRUE(table);
    ASSERT_EQ(table->columnCount * table->rowCount, static_cast<int>(desc.cells.size()));
    const char *next = nullptr;  // where the next inline text must start
    for (size_t c = 0; c < desc.cells.size(); ++c) {
      if (!desc.cells[c]) {
        EXPECT_EQ(table->values[c], nullptr) << c;
        continue;
      }
      ASSERT_TRUE(table->values[c]) << c;
      ASSERT_STREQ(table->values[c], desc.cells[c]->c_str()) << c;
      // Texts written inline follow each other in the block, each after the last one's terminator.
      if (!share && next) {
        EXPECT_EQ(table->values[c], next) << c;
      }
      // A null cell leaves next alone since it takes no bytes. The check needs inline texts,
      // because a shared one may sit further back in the block.
      next = table->values[c] + desc.cells[c]->size() + 1;
    }
    UnloadDirect();
  }
}

TEST_F(DatabaseTest, StringTableTextsThatOverrunTheBlockOrTheStreamAreZoneErrors) {
  ZoneWriter w;
  w.AddStringTable(CellLengthsTable());
  const std::vector<uint8_t> content = w.BuildContent();
  uint32_t virtualSize;
  // The content starts with 8 bytes and then one 4-byte size for each block, which gives this
  // offset.
  memcpy(&virtualSize, content.data() + 8 + 4 * XFILE_BLOCK_VIRTUAL, 4);
  // The virtual block made too small by a few bytes up to most of the texts: the text that does
  // not fit is the error wherever it falls, never a write past the block.
  for (uint32_t cut : {1u, 2u, 15u, 16u, 17u, 31u, 32u, 33u, 1000u, 100000u}) {
    SCOPED_TRACE(cut);
    std::vector<uint8_t> smaller = content;
    // A cut of 1 already has to fail: the block size fits the texts exactly, so the last
    // terminator has no room.
    const uint32_t size = virtualSize - cut;
    memcpy(smaller.data() + 8 + 4 * XFILE_BLOCK_VIRTUAL, &size, 4);
    EXPECT_EQ(LoadDirect(ZoneFileOf(smaller)),
              "Fastfile for zone 'direct' appears corrupt or unreadable (block overrun).");
    UnloadDirect();
  }
  // The stream ends inside the texts: the unterminated text is the error.
  for (size_t cut : {1u, 5u, 20u, 40u, 3000u}) {
    SCOPED_TRACE(cut);
    // The last cell is 70 characters long, so cuts of 1 to 40 end inside its text and a cut of 1
    // loses just the terminator; 3000 goes back over many cells.
    std::vector<uint8_t> shorter(content.begin(), content.end() - static_cast<std::ptrdiff_t>(cut));
    EXPECT_EQ(LoadDirect(ZoneFileOf(shorter)),
              "Fastfile for zone 'direct' appears corrupt or unreadable (unterminated string).");
    UnloadDirect();
  }
}

// A fast file's size is outside input, up to the 2 GB the loader caps it at: the count of reads its
// progress expects is whole for every size, the largest included.
TEST_F(DatabaseTest, ProgressCountsTheReadsOfAFastFileOfAnySize) {
  struct Case {
    const char *zone;
    // 64 bits wide because the last size, 3 << 30 = 3221225472, does not fit an int.
    int64_t size;
    int readsExpected;  // the reads of the capped size, less the one the header came in
  } cases[] = {
      {"progress_1mb", 0x100000, 3},
      {"progress_below_cap", 0x7FFC0000, 8190},
      {"progress_near_cap", 0x7FFC0001, 8191},
      {"progress_at_cap", 0x7FFFFFFF, 8191},
      {"progress_past_cap", int64_t{3} << 30, 8191},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.zone);
    WriteZone(c.zone, ZoneWriter().Build());
    // Sparse: the zone's own bytes, then a hole to the size.
    ASSERT_EQ(truncate((root / "zone" / "english" / (std::string(c.zone) + ".ff")).c_str(), c.size), 0);
    DB_ResetZoneLoadCounters();
    const xzone_info_t info{c.zone, 16, 0};
    DB_LoadZones(&info, 1, true);
    // The hole after the zone's bytes is no error: loading ends where the stream does.
    EXPECT_TRUE(DB_IsZoneLoaded(c.zone));
    // The counts fit reads of 0x40000 bytes: 1 MB is 4 reads, less 1 is 3. 0x7FFC0000 is exactly
    // 8191 reads, giving 8190; one byte more needs another read. 3 GB is capped and gives the same
    // 8191 as the cap.
    EXPECT_EQ(g_loadProgress.readsExpected, c.readsExpected);
  }
}
