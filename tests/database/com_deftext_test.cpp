/*
 * Checks how a text that starts with an identifier becomes an info string, first from loose files
 * and then from raw files of a loaded zone. The useFastFile dvar picks the source, so both
 * fixtures set it and leave it false for later tests. The disk path has a length limit, while the
 * zone path returns a pointer into the asset itself. Bad input ends in a drop error whose text is
 * compared whole. The last part checks Com_GetTextFileSource, which follows the same dvar.
 */
#include <gtest/gtest.h>

#include <string>

#include "database/database_public.h"
#include "fixtures/db_fixture.h"
#include "fixtures/drop_error.h"
#include "fixtures/map_fixture.h"
#include "universal/universal_public.h"

namespace {

void WriteText(const std::string &path, const std::string &text) {
  fixtures::WriteFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

class DefinitionText : public ::testing::Test {
 protected:
  // Loose files, also when an earlier test registered the dvar with fast files on.
  void SetUp() override {
    Dvar_RegisterBool("useFastFile", false, DVAR_INIT, "Load from fast files");
    Dvar_SetBoolByName("useFastFile", false);
  }
  void TearDown() override { Dvar_SetBoolByName("useFastFile", false); }
  fixtures::GameFiles files_;
  char buffer[MAX_INFO_STRING_FILE];
};

TEST_F(DefinitionText, InfoStringFromDisk) {
  WriteText("deftext/vehicles/jeep", "VEHICLEFILE\\type\\4 wheel\\maxSpeed\\50");
  // The result starts after the 11 characters of VEHICLEFILE, so the first backslash is kept.
  EXPECT_STREQ(Com_LoadInfoString("deftext/vehicles/jeep", "vehicle file", "VEHICLEFILE", buffer),
               "\\type\\4 wheel\\maxSpeed\\50");

  // The limit counts the bytes after the identifier: 8191 load, 8192 are refused.
  WriteText("deftext/long_ok", "GRAPH_FLOAT_FILE" + std::string(8191, 'x'));
  // The file is 16 + 8191 = 8207 bytes, so this also shows that the identifier is not counted.
  EXPECT_EQ(std::string(Com_LoadInfoStringFromFile("deftext/long_ok", "graph", "GRAPH_FLOAT_FILE", buffer)).size(),
            8191u);
  WriteText("deftext/long_bad", "GRAPH_FLOAT_FILE" + std::string(8192, 'x'));
  // A null text writes nothing: long_bad exists already and missing must stay absent. The literals
  // are split after \x15 because a hex escape takes every hex digit that follows, and the F of
  // "File" is one.
  struct Case {
    const char *file, *text, *error;
  } cases[] = {
      {"deftext/long_bad", nullptr,
       "\x15"
       "File [deftext/long_bad] is too long of a graph to parse\n"},
      {"deftext/missing", nullptr,
       "\x15"
       "Could not load graph [deftext/missing]\n"},
      {"deftext/wrong_id", "GRAPH_FLOAT_FIL",
       "\x15"
       "File [deftext/wrong_id] is not a graph\n"},
      {"deftext/quote", "GRAPH_FLOAT_FILE\\a\\\"b",
       "\x15"
       "File [deftext/quote] is not a valid graph\n"},
      {"deftext/semicolon", "GRAPH_FLOAT_FILE\\a\\b;quit",
       "\x15"
       "File [deftext/semicolon] is not a valid graph\n"},
  };
  for (const Case &c : cases) {
    if (c.text) WriteText(c.file, c.text);
    EXPECT_EQ(DropError([&] { Com_LoadInfoString(c.file, "graph", "GRAPH_FLOAT_FILE", buffer); }), c.error) << c.file;
  }
}

// Raw files of a zone loaded through the asset database.
class DefinitionTextZone : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    if (!Dvar_FindVar("useFastFile")) Dvar_RegisterBool("useFastFile", false, DVAR_INIT, "Load from fast files");
    zonewriter::ZoneWriter w;
    w.AddRawFile("info/zone_table", longText);
    w.AddRawFile("info/zone_bad", "LOCDMGTABLE\\a;b");
    w.AddRawFile("info/zone_wrong", "OTHER");
    // A raw file whose text member is absent.
    w.AddAsset(ASSET_TYPE_RAWFILE, [](zonewriter::StreamWriter &s) {
      // The address of this string is passed to both StringCode and StringData, and static storage
      // keeps it valid after the callback returns.
      static const std::string name = "info/zone_textless";
      zonewriter::Record r(12);
      const uint32_t nameCode = s.StringCode(&name);
      // Of the 12-byte record only the name at offset 0 is filled in. The string itself follows
      // the record, inside the pushed block.
      r.U32(0, nameCode);
      s.Data(r.bytes.data(), r.bytes.size());
      s.Push(zonewriter::kVirtualBlock);
      s.StringData(&name, nameCode);
      s.Pop();
    });
    ASSERT_EQ(LoadDirect(w.Build()), "");
  }
  // The zone must go before the base TearDown, which clears g_zones: UnloadDirect still needs the
  // slot's name to free its memory.
  void TearDown() override {
    Dvar_SetBoolByName("useFastFile", false);
    UnloadDirect();
    DatabaseTest::TearDown();
  }
  // 20011 bytes, well past what the disk path accepts.
  const std::string longText = "LOCDMGTABLE" + std::string(20000, 'y');
  char buffer[MAX_INFO_STRING_FILE];
  fixtures::GameFiles files_;
};

TEST_F(DefinitionTextZone, InfoStringFromZone) {
  Dvar_SetBoolByName("useFastFile", true);
  // In place and without a length limit.
  const raw_file_t *table = DB_FindXAssetHeader(ASSET_TYPE_RAWFILE, "info/zone_table", false, 0).rawfile;
  ASSERT_TRUE(table);
  const char *text = Com_LoadInfoString("info/zone_table", "hitloc damage table", "LOCDMGTABLE", buffer);
  // Compares addresses, not text: 11 is the length of LOCDMGTABLE. The result must not be used
  // once the zone is unloaded.
  EXPECT_EQ(text, table->buffer + 11);
  EXPECT_EQ(std::string(text), longText.substr(11));
  EXPECT_EQ(DropError([&] { Com_LoadInfoString("info/zone_bad", "hitloc damage table", "LOCDMGTABLE", buffer); }),
            "\x15"
            "File [info/zone_bad] is not a valid hitloc damage table\n");
  // The zone path words this error and the missing-file one with an extra "file" that the disk
  // path does not have.
  EXPECT_EQ(DropError([&] { Com_LoadInfoString("info/zone_wrong", "hitloc damage table", "LOCDMGTABLE", buffer); }),
            "\x15"
            "File [info/zone_wrong] is not a hitloc damage table file\n");
  // The asset is found, so absent text counts as a wrong identifier and not as a missing file.
  EXPECT_EQ(DropError([&] { Com_LoadInfoString("info/zone_textless", "hitloc damage table", "LOCDMGTABLE", buffer); }),
            "\x15"
            "File [info/zone_textless] is not a hitloc damage table file\n");
  EXPECT_EQ(DropError([&] { Com_LoadInfoString("info/zone_none", "hitloc damage table", "LOCDMGTABLE", buffer); }),
            "\x15"
            "Could not load hitloc damage table file [info/zone_none]\n");

  // Whole text files: the source follows useFastFile.
  com_text_file_source_t zone = Com_GetTextFileSource();
  EXPECT_STREQ(zone.read("info/zone_wrong"), "OTHER");
  EXPECT_EQ(zone.read("info/zone_wrong"),
            DB_FindXAssetHeader(ASSET_TYPE_RAWFILE, "info/zone_wrong", false, 0).rawfile->buffer);
  EXPECT_EQ(zone.read("info/nothing"), nullptr);
  // Here a missing asset and one without text give the same null.
  EXPECT_EQ(zone.read("info/zone_textless"), nullptr);
  Dvar_SetBoolByName("useFastFile", false);
  WriteText("deftext/shock/test.shock", "bg\n");
  // Fetched again after the dvar changed; a text read from this source is handed back through its
  // release.
  com_text_file_source_t disk = Com_GetTextFileSource();
  const char *loaded = disk.read("deftext/shock/test.shock");
  ASSERT_NE(loaded, nullptr);
  EXPECT_STREQ(loaded, "bg\n");
  disk.release(loaded);
  EXPECT_EQ(disk.read("deftext/shock/none.shock"), nullptr);
}

}  // namespace
