// Alias files: columns and defaults, validation, load specs and platforms, sequences,
// duplicates, variants, the list command and missing files.
#include <chrono>
#include <string>

#include "fixtures/sound_files.h"
#include "snd_test_support.h"

namespace {
using sndtest::SoundFiles;

// Fixture for the alias tests. Each test writes small CSV files under soundaliases/, loads them
// through the real loader, then checks both the alias lists that result and the text printed on
// the way. SetUp puts one four-byte file, weapons/foo.wav, in place so that most rows can name a
// sound that exists. Files have to be written before Load, since Load starts the environment and
// reads them in one go.
class SoundAliases : public SoundFiles {
 protected:
  void SetUp() override {
    SoundFiles::SetUp();
    WriteGlobals();
    Write("sound/weapons/foo.wav", "RIFF");
  }
  void TearDown() override {
    // Kinds still loaded are released before the base class tears down. The check matters because
    // a test may have loaded no kind, or have unloaded its own already.
    for (int kind = 0; kind < SND_ALIAS_KINDS; ++kind)
      if (SND_AliasKindLoaded(kind)) SND_UnloadSoundAliases(kind);
    SoundFiles::TearDown();
  }
  // Starts the environment, loads one kind and returns what was printed meanwhile. The capture
  // opens after Start, so startup output stays out of the returned text. Because Start runs on
  // each call, a test that loads repeatedly calls box_.Stop() between rounds.
  std::string Load(const char *map = "maps/mp/mp_demo.d3dbsp", int kind = 2) {
    Start();
    PrintCapture capture;
    SND_LoadSoundAliases(map, kind);
    return capture.Text();
  }
  static const snd_alias_list_t *List(const char *name) { return SND_FindAliasListUncached(name); }
};

TEST_F(SoundAliases, NameAndFileAloneTakeTheDefaults) {
  Write("soundaliases/a.csv", "name,file\nfoo,weapons/foo.wav\n");
  const std::string printed = Load();
  EXPECT_EQ(printed.find("ERROR"), std::string::npos) << printed;
  const snd_alias_list_t *list = List("foo");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->count, 1);
  const snd_alias_t &a = list->head[0];
  EXPECT_STREQ(a.aliasName, "foo");
  EXPECT_EQ(a.nameHash, SND_HashName("foo"));
  EXPECT_EQ(a.volMin, 1.0f);
  EXPECT_EQ(a.volMax, 1.0f);
  EXPECT_EQ(a.pitchMin, 1.0f);
  EXPECT_EQ(a.pitchMax, 1.0f);
  EXPECT_EQ(a.distMin, 120.0f);
  EXPECT_EQ(a.distMax, 600.0f);
  EXPECT_EQ(a.distReverbMax, 600.0f);
  EXPECT_EQ(SND_AliasBus(&a), 0);
  EXPECT_TRUE(a.flags & SND_FLAG_SPATIALIZED);
  // Type 1 is the loaded type, which is why the checks below read the loadedSound member of the
  // union.
  EXPECT_EQ(SND_AliasType(&a), 1);
  EXPECT_FALSE(a.flags & SND_FLAG_LOOPING);
  ASSERT_TRUE(a.soundFile);
  EXPECT_EQ(a.soundFile->exists, 1);
  // The four bytes are the text "RIFF" written in SetUp: the size comes from the file itself, and
  // this content needs no valid wave header to count as existing.
  EXPECT_EQ(a.soundFile->u.loadedSound->dataSize, 4u);
  EXPECT_STREQ(a.soundFile->u.loadedSound->name, "weapons/foo.wav");
}

TEST_F(SoundAliases, ColumnValuesAndSwaps) {
  // Row a leaves vol_max empty and gives its pitches reversed, row b fills vol_max ahead of
  // vol_min, and row c has the volumes reversed. Between them they cover an empty cell, column
  // order and swapping.
  Write("soundaliases/a.csv",
        "name,file,vol_max,vol_min,pitch_min,pitch_max,bus,type,loop,masterslave,spatialized,mature,randomize_type\n"
        "a,weapons/foo.wav,,0.3,2,1,voice,streamed,rlooping,master,2d,yes,volume variant\n"
        "b,weapons/foo.wav,0.9,0.3,,,music,primed,looping,0.25,3d,no,\n"
        "c,weapons/foo.wav,0.2,0.6,,,,,,,,,\n");
  const std::string printed = Load();
  const snd_alias_t &a = List("a")->head[0];
  EXPECT_EQ(a.volMin, 0.3f);
  EXPECT_EQ(a.volMax, 0.3f) << "vol_max read before vol_min but empty";
  // The row gives pitch_min 2 and pitch_max 1. The loader exchanges them rather than rejecting the
  // row, and row c's volumes 0.6 and 0.2 are treated the same way.
  EXPECT_EQ(a.pitchMin, 1.0f);
  EXPECT_EQ(a.pitchMax, 2.0f);
  EXPECT_EQ(SND_AliasBus(&a), 2);
  EXPECT_EQ(SND_AliasType(&a), 2);
  // The value rlooping sets both bits, so code testing only SND_FLAG_LOOPING also sees these
  // aliases as looping.
  EXPECT_EQ(a.flags & (SND_FLAG_LOOPING | SND_FLAG_RLOOPING), SND_FLAG_LOOPING | SND_FLAG_RLOOPING);
  EXPECT_TRUE(a.flags & SND_FLAG_MASTER);
  EXPECT_FALSE(a.flags & SND_FLAG_SPATIALIZED);
  EXPECT_TRUE(a.flags & SND_FLAG_MATURE_YES);
  // Two words in one cell, "volume variant", combine into the single value 5.
  EXPECT_EQ(a.randomizeType, 5);
  // A streamed sound uses the other union member and keeps its path split at the folder, so
  // "weapons/foo.wav" becomes "weapons" and "foo.wav".
  EXPECT_STREQ(a.soundFile->u.streamed.dir, "weapons");
  EXPECT_STREQ(a.soundFile->u.streamed.name, "foo.wav");
  const snd_alias_t &b = List("b")->head[0];
  EXPECT_EQ(b.volMax, 0.9f) << "vol_max given before vol_min keeps its own value";
  // The masterslave column takes either the word master or a number. A number marks the alias as a
  // slave and is stored as its percentage, here 0.25.
  EXPECT_TRUE(b.flags & SND_FLAG_SLAVE);
  EXPECT_EQ(b.slavePercentage, 0.25f);
  EXPECT_TRUE(b.flags & SND_FLAG_MATURE_NO);
  EXPECT_EQ(SND_AliasType(&b), 3);
  const snd_alias_t &c = List("c")->head[0];
  EXPECT_EQ(c.volMin, 0.2f);
  EXPECT_EQ(c.volMax, 0.6f);
  EXPECT_NE(a.soundFile, b.soundFile) << "one file with two types is two records";
}

TEST_F(SoundAliases, RejectedRows) {
  // A row packs four parts: alias name, file, the extra column's name and that column's value. The
  // last two are empty when the name or file itself is at fault. The message may be just a
  // fragment of the printed line, as it is searched for and not compared whole.
  struct Case {
    const char *row, *message;
  } cases[] = {
      {"p,weapons/foo.wav,priority,200", "ERROR: Sound alias file soundaliases/a.csv: priority '200' is not within the range of '0'-'127'.\n"},
      {"p,weapons/foo.wav,bus,nowhere", "ERROR: Sound file soundaliases/a.csv alias p: Unknown bus 'nowhere'\n"},
      {"p,weapons/foo.wav,type,huge", "Unknown sound type 'huge'; should be primed, streamed or loaded\n"},
      {"p,weapons/foo.wav,limit_type,most", "ERROR: Sound alias p file soundaliases/a.csv: Unknown limit_type 'most'; should be none,oldest,reject,priority\n"},
      {"p,weapons/foo.wav,pitch_min,0", "ERROR: sound alias 'p' has pitch_min 0 <= 0 in soundaliases/a.csv\n"},
      {"p,weapons/foo.wav,dist_max,10", "ERROR: sound alias 'p' has dist_min 120 <= dist_max 10 in soundaliases/a.csv\n"},
      {"p,/etc/passwd,,", "file '/etc/passwd' must be a path inside sound/"},
      {"p,../../outside.wav,,", "file '../../outside.wav' must be a path inside sound/"},
      {"p-q,weapons/foo.wav,,", "ERROR: Sound alias file soundaliases/a.csv: name 'p-q' is an invalid name string\n"},
  };
  for (const Case &c : cases) {
    const std::string row = c.row;
    // Despite the names, third and fourth hold the positions of the second and third commas. For
    // "p,weapons/foo.wav,priority,200" they are 17 and 26, which gives the column "priority" and
    // the value "200".
    const size_t third = row.find(',', row.find(',') + 1);
    const size_t fourth = row.find(',', third + 1);
    const std::string column = row.substr(third + 1, fourth - third - 1);
    const std::string value = row.substr(fourth + 1);
    const std::string header = column.empty() ? "name,file\n" : "name,file," + column + "\n";
    const std::string body = row.substr(0, third) + (column.empty() ? "" : "," + value) + "\n";
    // The good row after the bad one proves that a rejected row is dropped alone and reading goes
    // on.
    Write("soundaliases/a.csv", header + body + "keep,weapons/foo.wav\n");
    const std::string printed = Load();
    EXPECT_NE(printed.find(c.message), std::string::npos) << c.row << "\n" << printed;
    EXPECT_FALSE(List("p")) << c.row;
    EXPECT_FALSE(List("p-q")) << c.row;
    EXPECT_TRUE(List("keep")) << c.row;
    box_.Stop();
  }
}

TEST_F(SoundAliases, LoadSpecs) {
  // One row for each form of loadspec: a negated map, a list of maps, the menu, an empty cell and
  // the two group names.
  Write("soundaliases/a.csv",
        "name,file,loadspec\n"
        "notdemo,weapons/foo.wav,!mp_demo\n"
        "two,weapons/foo.wav,mp_demo mp_other\n"
        "menuonly,weapons/foo.wav,menu\n"
        "everywhere,weapons/foo.wav,\n"
        "allmp,weapons/foo.wav,all_mp\n"
        "sp,weapons/foo.wav,all_sp\n");
  struct Case {
    const char *map;
    int kind;
    std::vector<std::string> present;
  } cases[] = {
      {"maps/mp/mp_demo.d3dbsp", 2, {"two", "everywhere", "allmp"}},
      {"maps/mp/mp_other.d3dbsp", 2, {"notdemo", "two", "everywhere", "allmp"}},
      {"maps/mp/mp_third.d3dbsp", 2, {"notdemo", "everywhere", "allmp"}},
      {"menu", 0, {"menuonly", "everywhere", "allmp"}},
  };
  for (const Case &c : cases) {
    Load(c.map, c.kind);
    std::vector<std::string> present;
    // The names are tried in the order used by the expected vectors, because the comparison below
    // depends on order.
    for (const char *name : {"notdemo", "two", "menuonly", "everywhere", "allmp", "sp"})
      if (List(name)) present.emplace_back(name);
    EXPECT_EQ(present, c.present) << c.map;
    box_.Stop();
  }
}

TEST_F(SoundAliases, Platforms) {
  // The load runs as platform pc. Excluding another platform keeps a row, naming only another one
  // drops it, and upper-case PC still matches.
  Write("soundaliases/a.csv",
        "name,file,platform\n"
        "notother,weapons/foo.wav,!console_a\n"
        "otheronly,weapons/foo.wav,console_b\n"
        "both,weapons/foo.wav,pc !pc\n"
        "pconly,weapons/foo.wav,PC\n");
  const std::string printed = Load();
  EXPECT_TRUE(List("notother"));
  EXPECT_FALSE(List("otheronly"));
  EXPECT_FALSE(List("both"));
  EXPECT_TRUE(List("pconly"));
  EXPECT_NE(printed.find("ERROR: file soundaliases/a.csv alias both has a platform both excluded and included\n"),
            std::string::npos);
  EXPECT_STREQ(SND_PlatformName(3), "pc");
}

TEST_F(SoundAliases, SequencesAndDuplicates) {
  Write("sound/x/one.wav", "1");
  Write("sound/x/two.wav", "22");
  // The seq rows are given in reverse to show that the list is ordered by sequence number and not
  // by position in the file. The twice rows share a sequence within one file, whereas across is
  // repeated in a second file.
  Write("soundaliases/a.csv",
        "name,sequence,file\n"
        "seq,2,x/two.wav\n"
        "seq,1,x/one.wav\n"
        "across,0,x/one.wav\n"
        "twice,0,x/one.wav\n"
        "twice,0,x/two.wav\n");
  Write("soundaliases/b.csv", "name,file\nacross,x/two.wav\n");
  const std::string printed = Load();
  const snd_alias_list_t *seq = List("seq");
  ASSERT_TRUE(seq);
  ASSERT_EQ(seq->count, 2);
  EXPECT_STREQ(seq->head[0].soundFile->u.loadedSound->name, "x/one.wav");
  EXPECT_STREQ(seq->head[1].soundFile->u.loadedSound->name, "x/two.wav");
  const snd_alias_list_t *across = List("across");
  ASSERT_TRUE(across);
  ASSERT_EQ(across->count, 1);
  EXPECT_STREQ(across->head[0].soundFile->u.loadedSound->name, "x/two.wav") << "the later file's row stays";
  // Within one file neither duplicate survives, so the name disappears altogether. Across files
  // one row remains.
  EXPECT_FALSE(List("twice"));
  EXPECT_NE(printed.find("ERROR: sound alias file soundaliases/a.csv: duplicate alias 'twice'\n"), std::string::npos);
  // The conditional makes this a check on sharing: across and the second seq entry both name
  // x/two.wav and must point to the same record. If they did not, the expected value would be null
  // and the comparison would fail.
  EXPECT_EQ(seq->head[0].soundFile, across->head[0].soundFile == seq->head[1].soundFile ? seq->head[0].soundFile : nullptr);
}

// The duplicate rules meet only rows of one file or of one sequence: a name of very many rows is
// resolved by those alone rather than by comparing every pair, which took half a minute for this file.
TEST_F(SoundAliases, ANameOfVeryManyRowsLoadsWithoutComparingEveryPair) {
  constexpr int kRows = 150000;
  std::string text = "name,sequence,file\n";
  for (int i = 0; i < kRows; ++i) text += "many," + std::to_string(i) + ",weapons/foo.wav\n";
  // Sequence 7 now occurs twice. Both of its rows are removed, so 150001 rows leave 149999, which
  // is kRows - 1.
  text += "many,7,weapons/foo.wav\n";
  Write("soundaliases/a.csv", text);
  // The clock starts after the text has been built and written, so only starting and loading are
  // timed.
  const auto start = std::chrono::steady_clock::now();
  const std::string printed = Load();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 10.0);
  const snd_alias_list_t *list = List("many");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->count, kRows - 1) << "the twice given sequence goes";
  EXPECT_NE(printed.find("ERROR: sound alias file soundaliases/a.csv: duplicate alias 'many'\n"), std::string::npos);
}

TEST_F(SoundAliases, VariantFilesBesideAReadme) {
  Write("sound/vo/shout/shout_01.wav", "a");
  Write("sound/vo/shout/shout_02.wav", "bb");
  Write("sound/vo/shout/readme.txt", "notes");
  // The pattern vo/shout_## is resolved to numbered files inside the folder vo/shout. The readme
  // there does not match and adds no entry, and a pattern that finds nothing is reported as an
  // error.
  Write("soundaliases/a.csv", "name,file\nshout,vo/shout_##\nnone,vo/nothing_##\n");
  const std::string printed = Load();
  const snd_alias_list_t *list = List("shout");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->count, 2);
  EXPECT_STREQ(list->head[0].soundFile->u.loadedSound->name, "vo/shout/shout_01.wav");
  EXPECT_STREQ(list->head[1].soundFile->u.loadedSound->name, "vo/shout/shout_02.wav");
  EXPECT_EQ(list->head[1].soundFile->u.loadedSound->dataSize, 2u);
  EXPECT_NE(printed.find("ERROR: alias none in soundaliases/a.csv had zero variants\n"), std::string::npos);
}

TEST_F(SoundAliases, HeaderAndRowErrors) {
  // Each line tests one rule: a leading comment, an unknown column, a repeated column, a row
  // filling both copies of it, a row without a name, and a row without a file.
  Write("soundaliases/a.csv", "# notes\nname,file,colour,vol_min,vol_min\nok,weapons/foo.wav,red\ndup,weapons/foo.wav,,0.5,0.6\n,skipped\nstop,\nafter,weapons/foo.wav\n");
  Write("soundaliases/b.csv", "name,vol_min\nx,1\n");
  const std::string printed = Load();
  // Columns are counted from zero, so the third one is column 2. An unknown column costs only its
  // own cells, and the ok row still loads.
  EXPECT_NE(printed.find("ERROR: Invalid column name 'colour' in soundaliases/a.csv at column 2\n"), std::string::npos)
      << printed;
  EXPECT_TRUE(List("ok"));
  EXPECT_FALSE(List("dup"));
  EXPECT_NE(printed.find("ERROR: Sound alias file soundaliases/a.csv: Duplicate entries for the 'vol_min' column\n"),
            std::string::npos);
  // The nameless row is passed over, but a name without a file ends the reading of this file, so
  // the row named after is lost. The previous alias is ok because dup had been rejected.
  EXPECT_NE(printed.find("alias entry missing name and/or file. Error details:\n\talias name: 'stop', sound file: '', "
                         "previous alias in file: 'ok'\n"),
            std::string::npos);
  EXPECT_FALSE(List("after"));
  EXPECT_NE(printed.find("ERROR: Sound alias file soundaliases/b.csv: missing 'name' and/or 'file' columns\n"),
            std::string::npos);
}

TEST_F(SoundAliases, ListCommandNamesEachFileOnce) {
  Write("sound/music/theme.wav", vkfixture::ToneWave(0.5, 2));
  const std::string click = vkfixture::ToneWave(0.1);
  Write("sound/weapons/foo.wav", click);
  // click and click2 share one file, which must be listed and counted once.
  Write("soundaliases/ui.csv",
        "name,file,type\nclick,weapons/foo.wav,loaded\nclick2,weapons/foo.wav,loaded\ngone,ui/gone.wav,loaded\n"
        "theme,music/theme.wav,streamed\n");
  Start();
  SND_LoadSoundAliases("menu", 0);
  ASSERT_TRUE(Cmd_FindCommand("snd_list"));
  PrintCapture capture;
  Cmd_ExecuteSingleCommand(0, 0, "snd_list");
  char loaded[128], failed[128], streamed[128];
  snprintf(loaded, sizeof(loaded), "%-64s %7.1f KB\n", "weapons/foo.wav", static_cast<double>(click.size()) / 1024.0);
  char total[64];
  // The total covers only the click file, since the missing file has no data and the streamed one
  // is listed without a size.
  snprintf(total, sizeof(total), "\ntotal usage %7.3f MB\n", static_cast<double>(click.size()) / 1048576.0);
  snprintf(failed, sizeof(failed), "%-64s FAILED TO LOAD\n", "ui/gone.wav");
  snprintf(streamed, sizeof(streamed), "%-64s\n", "music\\theme.wav");
  // The expected order is streamed sounds first, then failed files ahead of loaded ones. The
  // streamed name is printed with a backslash between folder and file.
  const std::string expected = std::string("\n________________________________________\ncurrently streamed menu sounds:\n") +
                               streamed + "________________________________________\ncurrently loaded menu sounds:\n" +
                               failed + loaded + total + "\n";
  EXPECT_EQ(capture.Text(), expected);
  SND_UnloadSoundAliases(0);
  // The command exists only while aliases are loaded: it was found after the load and must be gone
  // after the unload.
  EXPECT_FALSE(Cmd_FindCommand("snd_list"));
}

TEST_F(SoundAliases, MissingFilesAreFatalForMenusAndDropTheGame) {
  Write("soundaliases/a.csv", "name,file\ngone,ui/gone.wav\n");
  Start();
  sndtest::UseNullDevice(2);
  SND_Init();
  ASSERT_TRUE(SND_IsStarted());
  // With this setting on, a missing file stops the load with an error. With it off, as further
  // down, the same file only prints a message and the load returns.
  Dvar_SetBoolByName("snd_errorOnMissing", true);
  struct Case {
    int kind;
    com_error_level_t level;
  } cases[] = {{0, ERR_FATAL}, {1, ERR_DROP}};
  for (const Case &c : cases) {
    try {
      RecoveryPoint recovery;
      SND_LoadSoundAliases(c.kind ? "maps/mp/mp_demo.d3dbsp" : "menu", c.kind);
      ADD_FAILURE() << "no error for kind " << c.kind;
    } catch (const com_error_exception_t &error) {
      EXPECT_EQ(error.level, c.level);
      // The literal is split after \x15 because a hex escape takes in every hex digit that
      // follows, and would otherwise swallow the 1.
      EXPECT_STREQ(Com_GetErrorMessage(), "\x15" "1 sound file(s) are missing or in a bad format\n");
      // The error state is cleared so that the next case, and the plain load after the loop, start
      // without the earlier error.
      Com_ResetErrorState();
    }
  }
  Dvar_SetBoolByName("snd_errorOnMissing", false);
  PrintCapture capture;
  SND_LoadSoundAliases("menu", 0);
  EXPECT_NE(capture.Text().find("ERROR: Sound file 'sound/ui/gone.wav' not found\n"), std::string::npos);
  SND_ShutdownRuntime();
}
}  // namespace
