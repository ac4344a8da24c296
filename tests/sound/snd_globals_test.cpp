// The global sound tables: the CSV dialect, each table's columns, limits and defaults, and curve
// evaluation and speaker layouts.
#include <cmath>
#include <string>

#include "snd_test_support.h"

namespace {
using sndtest::SoundFiles;

// Holds one set of tables that stays in place across several loads within a test. A test that
// loads more than once calls box_.Stop() after each round, because Load starts the box again.
class SoundGlobals : public SoundFiles {
 protected:
  // Loads the tables from the files written so far and returns what was printed.
  std::string Load() {
    Start();
    // The capture begins after Start, so only what the table loader prints is returned.
    PrintCapture capture;
    SND_LoadGlobals(&globals_);
    return capture.Text();
  }
  snd_driver_globals_t globals_{};
};

// Builds a header from the first names of the list: 13 give the full reverb table, 12 leave out
// HFReference and 14 add a column too many. The count must not exceed the 14 names.
std::string ReverbHeader(int columns) {
  static const char *const names[] = {"name",    "room",        "roomHF",    "roomRolloffFactor", "decayTime",
                                      "decayHFRatio", "reflections", "reflectionsDelay", "reverb", "reverbDelay",
                                      "diffusion",    "density",     "HFReference",      "extra"};
  std::string text;
  for (int i = 0; i < columns; ++i) text += std::string(i ? "," : "") + names[i];
  return text + "\n";
}

TEST_F(SoundGlobals, GoodTablesLoadSortedWithoutAMessage) {
  WriteGlobals();
  const std::string printed = Load();
  EXPECT_EQ(printed.find("ERROR"), std::string::npos) << printed;
  EXPECT_STREQ(globals_.name, "singleton");
  EXPECT_STREQ(globals_.reverbPatches[0].name, "default");
  EXPECT_STREQ(globals_.reverbPatches[1].name, "underwater");
  EXPECT_EQ(globals_.reverbPatches[1].room, -1000.0f);
  // An empty name marks a free slot; its other fields are not zero but hold the defaults.
  EXPECT_EQ(globals_.reverbPatches[2].name[0], 0);
  EXPECT_EQ(globals_.reverbPatches[2].HFReference, 5000.0f) << "free slots keep the defaults";
  EXPECT_STREQ(globals_.buses[1].name, "music");
  EXPECT_FLOAT_EQ(globals_.buses[1].volumeMod, 0.8f);
  EXPECT_EQ(globals_.buses[1].pausable, 0);
  EXPECT_EQ(globals_.buses[1].category, 1);
  EXPECT_EQ(globals_.buses[0].maxVoices, 70);
  EXPECT_EQ(globals_.curves[0].pointCount, 6);
  EXPECT_STREQ(globals_.effectPatches[0].name, "default");
}

TEST_F(SoundGlobals, ReverbFilesOfTwelveOrFourteenColumnsStoreNoRow) {
  for (int columns : {12, 14}) {
    std::string row = "default";
    // The row is as wide as its header, so the file is consistent in itself and fails only on the
    // expected count of 13. As the row is dropped, the table also lacks its required "default"
    // patch.
    for (int i = 1; i < columns; ++i) row += ",0";
    WriteGlobals({{"reverb.csv", ReverbHeader(columns) + row + "\n"}});
    const std::string printed = Load();
    const std::string expected = "ERROR: in soundaliases/globals/reverb.csv row 1 has " + std::to_string(columns) +
                                 " columns, expected 13\n";
    EXPECT_NE(printed.find(expected), std::string::npos) << printed;
    EXPECT_NE(printed.find("does not have a patch called 'default'"), std::string::npos);
    EXPECT_NE(printed.find("ERROR: reverb failed to load\n"), std::string::npos);
    EXPECT_EQ(globals_.reverbPatches[0].name[0], 0);
    box_.Stop();
  }
}

TEST_F(SoundGlobals, SixtyFiveRoomsLoadSixtyFourAndReportTheCount) {
  // Takes both sides of the limit: 64 rooms load without the message, while the 65th is reported
  // and dropped and the others stay.
  for (int rooms : {64, 65}) {
    std::string text = ReverbHeader(13);
    for (int i = 0; i < rooms; ++i)
      text += (i ? "room" + std::to_string(i) : std::string("default")) + ",-100,0,0,1,0.5,-100,0.02,-100,0.04,100,100,5000\n";
    WriteGlobals({{"reverb.csv", text}});
    const std::string printed = Load();
    const bool reported = printed.find("ERROR: Too many rooms in soundaliases/globals/reverb.csv. found 65, maximum is 64\n") !=
                          std::string::npos;
    EXPECT_EQ(reported, rooms == 65) << printed;
    int named = 0;
    for (const snd_reverb_patch_t &patch : globals_.reverbPatches) named += patch.name[0] != 0;
    EXPECT_EQ(named, 64);
    box_.Stop();
  }
}

TEST_F(SoundGlobals, BusColumnsInAnyOrderAndAnEmptyNameKeepsItsIndex) {
  // The name stands in the third column here, so cells are matched by header name and not by
  // position.
  WriteGlobals({{"bus.csv", "category,pausable,name,volumeMod\nmusic,nopause,music,0.8\nsfx,pause,,1\nvoice,pause,voice,1\n"}});
  const std::string printed = Load();
  EXPECT_STREQ(globals_.buses[0].name, "music");
  EXPECT_EQ(globals_.buses[0].category, 1);
  EXPECT_EQ(globals_.buses[0].pausable, 0);
  EXPECT_FLOAT_EQ(globals_.buses[0].volumeMod, 0.8f);
  // The nameless row still uses up slot 1, which is why "voice" sits at index 2. Buses keep the
  // order of the file, as their index would otherwise shift.
  EXPECT_EQ(globals_.buses[1].name[0], 0);
  EXPECT_STREQ(globals_.buses[2].name, "voice");
  EXPECT_EQ(globals_.buses[2].category, 2);
  // Rows are numbered from the header as row 0, so the second line of data is row 2.
  EXPECT_NE(printed.find("ERROR: soundaliases/globals/bus.csv row 2 had empty required column name"), std::string::npos)
      << printed;
}

TEST_F(SoundGlobals, BadBusCellsReportAndKeepTheDefault) {
  // One row carries a volume above 1, a voice count above 1024, an unknown word and an unknown
  // column. All four messages come from a single load, so one bad cell does not stop the rest from
  // being read.
  WriteGlobals({{"bus.csv", "name,volumeMod,maxVoices,isMusic,color\na,2,5000,maybe,red\n"}});
  const std::string printed = Load();
  EXPECT_NE(printed.find("ERROR: soundaliases/globals/bus.csv invalid value 2 [0.000000, 1.000000] col 'volumeMod' row 1\n"),
            std::string::npos)
      << printed;
  EXPECT_NE(printed.find("invalid value 5000 [0, 1024] col 'maxVoices' row 1\n"), std::string::npos);
  EXPECT_NE(printed.find("Unknown isMusic 'maybe'; should be one of "), std::string::npos);
  EXPECT_NE(printed.find("no,yes"), std::string::npos);
  EXPECT_NE(printed.find("ERROR: soundaliases/globals/bus.csv has unknown column 'color'\n"), std::string::npos);
  EXPECT_FLOAT_EQ(globals_.buses[0].volumeMod, 1.0f);
  EXPECT_EQ(globals_.buses[0].maxVoices, 70);
}

TEST_F(SoundGlobals, ARepeatedPointEndsACurve) {
  // Each row is a name and eight x,y pairs. The first curve gives (0.5, 0.5) twice, so it ends
  // with 2 points and the pairs after the repeat are ignored; the second has eight distinct points
  // and keeps them all.
  WriteGlobals({{"curves.csv",
                 "default,0,1,0.5,0.5,0.5,0.5,0.7,0.2,0.8,0.1,0.9,0,1,0,1,0\n"
                 "defaultmin,0,1,0.1,0.9,0.2,0.8,0.3,0.7,0.4,0.6,0.5,0.5,0.6,0.4,0.7,0.3\n"}});
  const std::string printed = Load();
  EXPECT_EQ(printed.find("ERROR"), std::string::npos) << printed;
  EXPECT_EQ(globals_.curves[0].pointCount, 2);
  EXPECT_EQ(globals_.curves[1].pointCount, 8);
  // Halfway between (0, 1) and (0.5, 0.5) the line passes through 0.75.
  EXPECT_FLOAT_EQ(SND_EvaluateCurve(&globals_.curves[0], 0.25f), 0.75f);
}

TEST_F(SoundGlobals, CurveTableFailures) {
  // Each text breaks one rule: an empty cell, too few columns, no "default", no "defaultmin", and
  // x values that go from 0.5 back to 0.2. The table has no header, so row 1 is its first line,
  // and columns count from 1 as well: the empty cell after "default,0,1,0.5" is column 5.
  struct Case {
    const char *text, *message;
  } cases[] = {
      {"default,0,1,0.5,,1,0,1,0,1,0,1,0,1,0,1,0\ndefaultmin,0,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1\n",
       "ERROR: Parse error row 1 column 5 of soundaliases/globals/curves.csv\n"},
      {"default,0,1\n", "ERROR: curve csv soundaliases/globals/curves.csv should have 17 cols had 3.\n"},
      {"defaultmin,0,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1\n",
       "ERROR: soundaliases/globals/curves.csv does not have a curve called 'default'\n"},
      {"default,0,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1\n",
       "ERROR: soundaliases/globals/curves.csv does not have a curve called 'defaultmin' (default min curve)\n"},
      {"default,0,1,0.5,1,0.2,1,1,0,1,0,1,0,1,0,1,0\ndefaultmin,0,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1\n",
       "ERROR: csv soundaliases/globals/curves.csv curve default must have increasing x values\n"},
  };
  for (const Case &c : cases) {
    WriteGlobals({{"curves.csv", c.text}});
    const std::string printed = Load();
    EXPECT_NE(printed.find(c.message), std::string::npos) << c.text << "\n" << printed;
    box_.Stop();
  }
}

TEST_F(SoundGlobals, DefaultCurveValues) {
  snd_curve_t curve{};
  // A table of three columns is refused, so slot 5 still holds the built-in curve.
  WriteGlobals({{"curves.csv", "x,0,1\n"}});
  Load();
  curve = globals_.curves[5];
  EXPECT_EQ(curve.pointCount, 8);
  // The values fit eight evenly spaced points of 1 - x * x joined by straight lines. 0.5 lies
  // midway between 3/7 and 4/7, so the result is (40/49 + 33/49) / 2 = 0.744898, slightly under
  // the 0.75 of the smooth curve.
  EXPECT_NEAR(SND_EvaluateCurve(&curve, 0.5f), 0.744898f, 1e-5f);
  // Positions outside the curve take the y of the nearest end.
  EXPECT_EQ(SND_EvaluateCurve(&curve, -1.0f), 1.0f);
  EXPECT_EQ(SND_EvaluateCurve(&curve, 2.0f), 0.0f);
  EXPECT_NEAR(curve.points[3].y, 0.816327f, 1e-5f);
  // A position inside no segment (not a number) gives the last y, reported.
  snd_curve_t bad{"bad", 3, {{0, 1}, {0.8f, 0.5f}, {1, 0.25f}}};
  PrintCapture capture;
  // Comparisons with a NaN are false, so no segment can claim the position.
  EXPECT_EQ(SND_EvaluateCurve(&bad, std::nanf("")), 0.25f);
  EXPECT_NE(capture.Text().find("invalid curve data in curve 'bad'\n"), std::string::npos);
}

TEST_F(SoundGlobals, CommentsAndBlankLinesDisappear) {
  // A line is a comment only if "#" is its very first character. With spaces in front it is an
  // ordinary row, and the spaces are trimmed from the cell, which leaves four rows including the
  // header.
  const char *text = "name,volumeMod\r\n# a comment, with a comma\r\n\r\nsfx,1\n\n  #notacomment,0.5\nvoice,1\n";
  const snd_csv_table_t table = SND_ParseCsv(text, static_cast<int>(strlen(text)), "t.csv");
  ASSERT_EQ(table.columnCount, 2);
  ASSERT_EQ(table.rowCount, 4);
  EXPECT_STREQ(table.Cell(0, 0), "name");
  EXPECT_STREQ(table.Cell(1, 0), "sfx");
  EXPECT_STREQ(table.Cell(2, 0), "#notacomment");
  EXPECT_STREQ(table.Cell(2, 1), "0.5");
  EXPECT_STREQ(table.Cell(3, 0), "voice");
  // A short row leaves its cells null; a last line without a line feed is not a row.
  const char *shortRow = "a,b,c\nx\ny,z";
  const snd_csv_table_t second = SND_ParseCsv(shortRow, static_cast<int>(strlen(shortRow)), "s.csv");
  ASSERT_EQ(second.rowCount, 2);
  EXPECT_EQ(second.Cell(1, 1), nullptr);
  EXPECT_EQ(SND_ParseCsv("", 0, "e.csv").rowCount, 0);
}

// A file of many lines and one long one would give every row the long one's cells: past the
// table's bound it is refused instead of asking for more cells than memory holds.
TEST_F(SoundGlobals, ATableOfTooManyCellsIsRefused) {
  struct Case {
    int lines, commas, rows;
  } cases[] = {{100000, 99999, 0}, {2048, 2047, 2048}, {2049, 2047, 0}};
  // The bound applies to lines times the widest line's columns. 2048 lines by 2048 columns,
  // 4194304 cells, still load, and a single line more is refused. The first case asks for 10^10
  // cells, more than a 32-bit count can hold.
  for (const Case &c : cases) {
    std::string text(static_cast<size_t>(c.commas), ',');
    text += "\n";
    // Starts at 1 because the line of commas is already the first line.
    for (int i = 1; i < c.lines; ++i) text += "x\n";
    PrintCapture capture;
    const snd_csv_table_t table = SND_ParseCsv(text.data(), static_cast<int>(text.size()), "big.csv");
    // A refused table comes back with no rows at all, not cut down to the bound.
    EXPECT_EQ(table.rowCount, c.rows) << c.lines;
    EXPECT_EQ(capture.Text().find("ERROR: big.csv has ") != std::string::npos, c.rows == 0) << capture.Text();
  }
}

TEST_F(SoundGlobals, SpeakerMaps) {
  // A layout with two source channels needs one row per channel, hence the two "leftonly" rows for
  // 2 to 2. Every "bad" row fails for a different reason.
  WriteGlobals({{"speakermap.csv",
                 "name,src_count,dst_count,src_channel,left,right,center,lfe,leftsurround,rightsurround\n"
                 "default,1,2,0,1,1,0,0,0,0\n"
                 "leftonly,1,1,0,0.5,0,0,0,0,0\n"
                 "leftonly,2,2,0,1,0,0,0,0,0\n"
                 "leftonly,2,2,1,1,0,0,0,0,0\n"
                 "bad,3,2,0,1,1,0,0,0,0\n"
                 "bad,2,2,2,1,1,0,0,0,0\n"
                 "bad,1,4,0,1,1,0,0,0,0\n"}});
  const std::string printed = Load();
  // Rows naming no layout, or a source channel beyond the count, are refused.
  EXPECT_NE(printed.find("src_count 3, dst_count 2 and src_channel 0 name no layout"), std::string::npos) << printed;
  EXPECT_NE(printed.find("src_count 2, dst_count 2 and src_channel 2 name no layout"), std::string::npos);
  EXPECT_NE(printed.find("src_count 1, dst_count 4 and src_channel 0 name no layout"), std::string::npos);
  // Maps are sorted by name, and "bad" keeps its entry although all of its rows were refused.
  ASSERT_STREQ(globals_.speakerMaps[0].name, "bad");
  ASSERT_STREQ(globals_.speakerMaps[1].name, "default");
  ASSERT_STREQ(globals_.speakerMaps[2].name, "leftonly");
  const snd_speaker_map_t &left = globals_.speakerMaps[2];
  // dst_count 1 writes into the two-output layout; the 6-output layouts keep their defaults.
  const snd_speaker_layout_t *mono = SND_FindSpeakerLayout(&left, 1, 2);
  ASSERT_TRUE(mono);
  EXPECT_EQ(mono->gains[0], 0.5f);
  // The row says 0 for the right output, but with dst_count 1 only the first gain is written, so
  // the right keeps its default of 1.
  EXPECT_EQ(mono->gains[1], 1.0f);
  const snd_speaker_layout_t *stereo = SND_FindSpeakerLayout(&left, 2, 2);
  EXPECT_EQ(stereo->gains[0], 1.0f);
  // Gains are stored source by source: with two outputs, index 2 is source 1 to the left and index
  // 3 is source 1 to the right.
  EXPECT_EQ(stereo->gains[2], 1.0f);
  EXPECT_EQ(stereo->gains[3], 0.0f);
  EXPECT_EQ(SND_FindSpeakerLayout(&left, 1, 6)->gains[1], 1.0f);
  // A request for one output finds the two-output layout itself, the same pointer, while three
  // sources match nothing and give null.
  EXPECT_EQ(SND_FindSpeakerLayout(&left, 1, 1), mono);
  EXPECT_EQ(SND_FindSpeakerLayout(&left, 3, 2), nullptr);
  // Widening to six outputs moves source 1 from index 2 to index 6, so its left gain is now
  // gains[6], and index 2 becomes source 0's third output, which is silent.
  const snd_speaker_layout_t wide = SND_ExpandSpeakerLayout(stereo, 6);
  EXPECT_EQ(wide.gains[0], 1.0f);
  EXPECT_EQ(wide.gains[6], 1.0f);
  EXPECT_EQ(wide.gains[7], 0.0f);
  EXPECT_EQ(wide.gains[2], 0.0f);
}

TEST_F(SoundGlobals, SpeakerMapFailures) {
  // A header without rows, a misnamed column and a short header. This table's messages count
  // columns from 0, so src_channel is column 3, unlike the parse errors of the curves.
  struct Case {
    const char *text, *message;
  } cases[] = {
      {"name,src_count,dst_count,src_channel,left,right,center,lfe,leftsurround,rightsurround\n",
       "ERROR: soundaliases/globals/speakermap.csv must have a default entry\n"},
      {"name,src_count,dst_count,channel,left,right,center,lfe,leftsurround,rightsurround\ndefault,1,2,0,1,1,0,0,0,0\n",
       "ERROR: csv soundaliases/globals/speakermap.csv col 3 must be src_channel not channel\n"},
      {"name,src_count\n", "ERROR: csv soundaliases/globals/speakermap.csv should have 10 cols had 2.\n"},
  };
  for (const Case &c : cases) {
    WriteGlobals({{"speakermap.csv", c.text}});
    const std::string printed = Load();
    EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
    EXPECT_NE(printed.find("ERROR: speaker maps failed to load\n"), std::string::npos);
    box_.Stop();
  }
}

TEST_F(SoundGlobals, MissingFilesReportEachTable) {
  // Nothing is written before the load, so all five tables fail, and each reports its own failure:
  // a missing file does not stop the loader from trying the next.
  Start();
  PrintCapture capture;
  SND_LoadGlobals(&globals_);
  const std::string printed = capture.Text();
  for (const char *message : {"ERROR: unable to load file 'soundaliases/globals/reverb.csv'\n", "ERROR: reverb failed to load\n",
                              "ERROR: buses failed to load\n", "ERROR: curves failed to load\n",
                              "ERROR: speaker maps failed to load\n", "ERROR: effects failed to load\n"})
    EXPECT_NE(printed.find(message), std::string::npos) << message;
  // The defaults stay.
  EXPECT_EQ(globals_.curves[0].pointCount, 8);
  // With six outputs per source, index 7 is 1 * 6 + 1, the second source to the right output.
  EXPECT_EQ(globals_.speakerMaps[0].layouts[3].gains[7], 1.0f);
}
}  // namespace
