// "localizeSoundAliasFiles" in a test home folder: subtitle texts move into the string file as
// references, identical texts share one, a second run changes nothing, the rewritten rows keep
// their columns and quote what needs it, and every refusal leaves the files as they were.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fixtures/drop_error.h"
#include "fixtures/fs_fixture.h"
#include "fixtures/print_capture.h"
#include "fixtures/spine_test_support.h"
#include "sound/snd_local.h"

namespace {

// Runs the subtitle command on small alias files and a string file, then compares the results byte
// for byte. Each test writes its input, starts the sandbox and calls Run, which returns what the
// command printed. The alias files lie inside the game folder and the master string file outside
// it; the command works through a local copy beside the alias files. The last test skips the
// command and asks the lookup functions directly about a local copy it wrote itself.
const std::string kHeader = "VERSION             \"1\"\r\n\r\nENDMARKER\r\n\r\n\r\n";

// Builds one entry exactly as the command writes it: the keyword padded to 20 columns, CRLF line
// ends and a blank line after it. The tests compare whole files, so a change of spacing in the
// writer has to be made here too.
std::string Entry(const std::string &reference, const std::string &text) {
  return "REFERENCE           " + reference + "\r\nLANG_ENGLISH        \"" + text + "\"\r\n\r\n";
}

class LocalizeSubtitles : public testing::Test {
 protected:
  // Leaves the sandbox unstarted, so that a test can put its files in place before the file system
  // comes up. Each test calls Start itself, and the warning test does so once per case.
  void SetUp() override {
    SpineTestEmptyRegistry();
    SpineTestInitCommandsAndDvars();
    box_.WriteBaseArchive();
    // Both paths end up under the sandbox but in different trees: alias files below base, the
    // master below root beside it. The fixture's checks for leftovers look only in the alias
    // folder.
    aliases_ = box_.base + "/main/soundaliases/";
    master_ = box_.root + "/source_data/string_resources/subtitle.st";
  }
  void TearDown() override { box_.Stop(); }
  void Start() { box_.Start(); }
  std::string Run() {
    PrintCapture prints;
    SND_LocalizeSoundAliasFiles();
    return prints.Text();
  }
  std::string Read(const std::string &path) { return vkfixture::ReadWholeFile(path); }
  // Nothing of the command's own is left in the home folder.
  void ExpectNoScratchFiles() {
    for (const char *name : {"subtitle.st", "temp.st", "temp.csv"})
      EXPECT_FALSE(vkfixture::FileExists(aliases_ + name)) << name;
  }
  vkfixture::FsSandbox box_;
  std::string aliases_, master_;
};

TEST_F(LocalizeSubtitles, TextsBecomeReferencesSharedByIdenticalTextsAndASecondRunChangesNothing) {
  vkfixture::WriteFile(master_, kHeader);
  vkfixture::WriteFile(aliases_ + "doors.csv",
                       "name,sequence,file,subtitle,vol_min\n"
                       "door_open,2,door.wav,Hello,0.5\n"
                       "# a comment stays\n"
                       "\n"
                       "door_close,,\"close it.wav\",hello,1\n"
                       "plain,,plain.wav,,1\n");
  Start();
  const std::string prints = Run();
  // Two rows have a subtitle, yet one is counted: "hello" matches "Hello" without regard to case
  // and takes the same reference. The reference is the alias name in capitals with the sequence
  // number after it, so door_open with 2 gives DOOR_OPEN_2, and the wording of the first row is
  // the one stored.
  EXPECT_NE(prints.find("Localized 1 sound alias subtitles"), std::string::npos) << prints;
  EXPECT_NE(prints.find("done"), std::string::npos);
  EXPECT_EQ(Read(aliases_ + "doors.csv"),
            "name,sequence,file,subtitle,vol_min\r\n"
            "door_open,2,door.wav,SUBTITLE_DOOR_OPEN_2,0.5\r\n"
            "# a comment stays\r\n"
            "\r\n"
            "door_close,,\"close it.wav\",SUBTITLE_DOOR_OPEN_2,1\r\n"
            "plain,,plain.wav,,1\r\n");
  EXPECT_EQ(Read(master_), "VERSION             \"1\"\r\n" + Entry("DOOR_OPEN_2", "Hello") + "\r\nENDMARKER\r\n\r\n\r\n");
  ExpectNoScratchFiles();

  const std::string aliases = Read(aliases_ + "doors.csv"), strings = Read(master_);
  // On the second run the subtitle cells already hold references, so nothing is counted, and both
  // files must come back byte for byte.
  EXPECT_NE(Run().find("Localized 0 sound alias subtitles"), std::string::npos);
  EXPECT_EQ(Read(aliases_ + "doors.csv"), aliases);
  EXPECT_EQ(Read(master_), strings);
  ExpectNoScratchFiles();
}

TEST_F(LocalizeSubtitles, RewrittenRowsKeepTheirColumnsAndQuoteCommasAndBlanks) {
  vkfixture::WriteFile(master_, kHeader + "");
  vkfixture::WriteFile(aliases_ + "radio.csv",
                       "name,subtitle,file,loadspec,vol_min\r\n"
                       "radio_a,\"Move out, now\",radio a.wav,\"mp_a,mp_b\",0.7\r\n"
                       "radio_b,Second line,b.wav,,\r\n");
  Start();
  Run();
  // Quotes depend on the cell's content, not on how it was written. The file name with a blank
  // gains them, the list with a comma keeps them, and the subtitle loses them because its
  // reference needs none. The two empty cells at the end of the second row stay as bare commas.
  EXPECT_EQ(Read(aliases_ + "radio.csv"),
            "name,subtitle,file,loadspec,vol_min\r\n"
            "radio_a,SUBTITLE_RADIO_A,\"radio a.wav\",\"mp_a,mp_b\",0.7\r\n"
            "radio_b,SUBTITLE_RADIO_B,b.wav,,\r\n");
  EXPECT_EQ(Read(master_), "VERSION             \"1\"\r\n" + Entry("RADIO_A", "Move out, now") +
                               Entry("RADIO_B", "Second line") + "\r\nENDMARKER\r\n\r\n\r\n");
}

TEST_F(LocalizeSubtitles, AnExistingEntryOfTheSameReferenceIsReplacedInPlace) {
  vkfixture::WriteFile(master_, "VERSION             \"1\"\r\n" + Entry("DOOR", "Old words") + Entry("OTHER", "Keep") +
                                    "\r\nENDMARKER\r\n\r\n\r\n");
  vkfixture::WriteFile(aliases_ + "a.csv", "name,file,subtitle\r\ndoor,d.wav,New words\r\n");
  Start();
  Run();
  // The alias has no sequence number, so its reference is plain DOOR, which the master already
  // has. The text is exchanged at the entry's own place, ahead of OTHER, and no second DOOR is
  // added.
  EXPECT_EQ(Read(master_), "VERSION             \"1\"\r\n" + Entry("DOOR", "New words") + Entry("OTHER", "Keep") +
                               "\r\nENDMARKER\r\n\r\n\r\n");
  EXPECT_EQ(Read(aliases_ + "a.csv"), "name,file,subtitle\r\ndoor,d.wav,SUBTITLE_DOOR\r\n");
}

// A carriage return inside a line that begins a cell ends the line's cells there, in the header and
// in a row: the parser stays before it, and the cells were read again and again without end.
TEST_F(LocalizeSubtitles, ACarriageReturnBeginningACellEndsTheLine) {
  vkfixture::WriteFile(master_, kHeader);
  const std::string rows = "name,file,subtitle\r\ndoor,d.wav,\rHello\r\nbell,b.wav,Ring,\r2\r\n";
  vkfixture::WriteFile(aliases_ + "a.csv", rows);
  vkfixture::WriteFile(aliases_ + "b.csv", "name,\rfile,subtitle\r\ndoor,d.wav,Hello\r\n");
  Start();
  const std::string prints = Run();
  EXPECT_NE(prints.find("Sound alias file soundaliases/b.csv: missing 'name' and/or 'file' columns"), std::string::npos)
      << prints;
  EXPECT_NE(prints.find("Localized 1 sound alias subtitles"), std::string::npos) << prints;
  // The door row has an empty subtitle, because its third cell starts with the carriage return,
  // and it is copied through unchanged. The bell row is rebuilt from its cells, which end after
  // Ring, so what followed is gone. In b.csv the header ends after "name"; that file is reported
  // and skipped while a.csv is still processed.
  EXPECT_EQ(Read(aliases_ + "a.csv"), "name,file,subtitle\r\ndoor,d.wav,\rHello\r\nbell,b.wav,SUBTITLE_BELL\r\n");
  EXPECT_EQ(Read(master_), "VERSION             \"1\"\r\n" + Entry("BELL", "Ring") + "\r\nENDMARKER\r\n\r\n\r\n");
}

TEST_F(LocalizeSubtitles, AReferenceWithoutEnglishTextIsBadSyntaxAndTouchesNothing) {
  const std::string master = "VERSION             \"1\"\r\nREFERENCE           BROKEN\r\n\r\nENDMARKER\r\n\r\n\r\n";
  const std::string aliases = "name,file,subtitle\r\ndoor,d.wav,Hello\r\n";
  vkfixture::WriteFile(master_, master);
  vkfixture::WriteFile(aliases_ + "a.csv", aliases);
  Start();
  // A home folder apart from the installation: the master sits beside it, the copies inside it.
  const std::string home = box_.root + "/home";
  std::filesystem::create_directories(home);
  // Set after Start, so the command writes its copies under the new home while the alias files are
  // still found in the base folder. The value is put back at the end of the test, and the checks
  // in between are EXPECTs so that this line is reached.
  Dvar_SetString(Dvar_FindVar("fs_homepath"), home.c_str());
  const std::string error = DropError([] { SND_LocalizeSoundAliasFiles(); });
  EXPECT_NE(error.find("Wordbank file soundaliases/subtitle.st has bad syntax"), std::string::npos) << error;
  EXPECT_EQ(Read(master_), master);
  EXPECT_EQ(Read(aliases_ + "a.csv"), aliases);
  // The local copy and the temporary alias file stay, as after any interrupted run, in the home folder.
  EXPECT_EQ(Read(home + "/main/soundaliases/subtitle.st"), master);
  EXPECT_TRUE(vkfixture::FileExists(home + "/main/soundaliases/temp.csv"));
  ExpectNoScratchFiles();
  Dvar_SetString(Dvar_FindVar("fs_homepath"), box_.base.c_str());
}

TEST_F(LocalizeSubtitles, EachWarningLeavesTheFilesUntouched) {
  const std::string aliases = "name,file,subtitle\r\ndoor,d.wav,Hello\r\n";
  struct warning_case_t {
    const char *name;
    bool master;
    bool aliasFile;
    bool blockLocalCopy;
    const char *warning;
  } cases[] = {
      {"no master", false, true, false, "WARNING: Can not write to Wordbank file"},
      {"no alias files", true, false, false, "WARNING: can't find any sound alias files (soundaliases/*.csv)"},
      {"no local copy", true, true, true, "WARNING: Could not make local copy of Wordbank file"},
  };
  for (const warning_case_t &c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the case before left, so that each one has only the files its flags ask for. In
    // the second case not even the alias folder exists.
    std::filesystem::remove_all(box_.root + "/source_data");
    std::filesystem::remove_all(aliases_);
    if (c.master) vkfixture::WriteFile(master_, kHeader);
    if (c.aliasFile) vkfixture::WriteFile(aliases_ + "a.csv", aliases);
    // A directory with the local copy's name occupies the path, so a file cannot be created there.
    // It stays empty, which is why a plain remove is enough to clear it afterwards.
    if (c.blockLocalCopy) std::filesystem::create_directories(aliases_ + "subtitle.st");
    Start();
    EXPECT_NE(Run().find(c.warning), std::string::npos);
    if (c.master) {
      EXPECT_EQ(Read(master_), kHeader);
    }
    if (c.aliasFile) {
      EXPECT_EQ(Read(aliases_ + "a.csv"), aliases);
    }
    if (c.blockLocalCopy) std::filesystem::remove(aliases_ + "subtitle.st");
    box_.Stop();
  }
}

TEST_F(LocalizeSubtitles, LookupsReadTheLocalCopy) {
  Start();
  vkfixture::WriteFile(aliases_ + "subtitle.st", "VERSION \"1\"\r\n" + Entry("DOOR_OPEN_2", "Hello") + kHeader.substr(14));
  // The existence check wants the SUBTITLE_ prefix and ignores case after it; the bare reference
  // is refused. The search by text works the other way round, ignoring the case of the text and
  // returning the reference without its prefix.
  EXPECT_TRUE(SND_SubtitleReferenceExists("SUBTITLE_door_open_2"));
  EXPECT_FALSE(SND_SubtitleReferenceExists("DOOR_OPEN_2"));
  EXPECT_FALSE(SND_SubtitleReferenceExists("SUBTITLE_OTHER"));
  ASSERT_NE(SND_FindSubtitleReference("HELLO"), nullptr);
  EXPECT_STREQ(SND_FindSubtitleReference("HELLO"), "DOOR_OPEN_2");
  EXPECT_EQ(SND_FindSubtitleReference("Goodbye"), nullptr);
  // A reference line is followed to the next English line: one between is passed over, yet known.
  vkfixture::WriteFile(aliases_ + "subtitle.st",
                       "REFERENCE           FIRST\r\nREFERENCE           SECOND\r\nLANG_ENGLISH        \"x\"\r\n");
  // The file was replaced with no restart, and the lookups answer from the new content. FIRST has
  // no English line of its own, so its search runs on past SECOND and takes "x", which makes FIRST
  // the answer for that text.
  EXPECT_STREQ(SND_FindSubtitleReference("x"), "FIRST");
  EXPECT_TRUE(SND_SubtitleReferenceExists("SUBTITLE_SECOND"));
  std::filesystem::remove(aliases_ + "subtitle.st");
  PrintCapture prints;
  EXPECT_FALSE(SND_SubtitleReferenceExists("SUBTITLE_DOOR_OPEN_2"));
  EXPECT_NE(prints.Text().find("WARNING: Could not read local copy of Wordbank file"), std::string::npos);
}

}  // namespace
