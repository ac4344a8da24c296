/*
 * Runs the localization code against throwaway game folders and compares the text it returns and
 * the console lines it prints. Each sandbox is filled with .str files or archives, started, and
 * then queried through the Loc_ lookups. The language and warning settings are process-wide dvars,
 * so tests that change them put them back for the next one. A second group bypasses the normal
 * load and feeds single files to the parser through a small helper that returns its error text.
 */
#include <gtest/gtest.h>

#include <string>

#include "database/database_public.h"
#include "fixtures/fs_fixture.h"
#include "universal/universal_public.h"

using vkfixture::CaptureOutput;
using vkfixture::FsSandbox;
using vkfixture::WriteFile;
using vkfixture::WriteZip;

namespace {
// Saved as game.str, so each REFERENCE is looked up with a GAME_ prefix: HELLO becomes GAME_HELLO.
// KILLED takes two parameters, and ZERO holds the invalid placeholder &&0 beside a valid &&1.
const char kKillStrings[] = "VERSION \"1\"\n"
                            "CONFIG \"C:\\config.cfg\"\n"
                            "FILENOTES \"notes\"\n"
                            "REFERENCE KILLED\n"
                            "LANG_ENGLISH \"Killed by &&1 with &&2\"\n"
                            "REFERENCE ZERO\n"
                            "LANG_ENGLISH \"Zero &&0 then &&1\"\n"
                            "REFERENCE HELLO\n"
                            "LANG_ENGLISH \"Hello\"\n"
                            "ENDMARKER\n";

class Localize : public testing::Test {
 protected:
  void SetUp() override {
    box_.WriteBaseArchive();
    // The string file must be on disk before Start, because the tests look strings up straight
    // afterwards with no load of their own.
    WriteFile(box_.base + "/main/english/localizedstrings/game.str", kKillStrings);
    box_.Start();
    useFastFile_ = Dvar_FindVar("useFastFile");
    // The dvar may not be registered, hence the null check. Lookups through Loc_GetLocalizedString
    // are tested with it false, so that the text comes from the .str files written here.
    if (useFastFile_) Dvar_SetBool(useFastFile_, false);
  }
  void TearDown() override {
    // MissingReferences turns both on. Resetting them here works even when a test stops early on a
    // failed assertion.
    Dvar_SetBool(loc_warnings, false);
    Dvar_SetBool(loc_warningsAsErrors, false);
  }
  FsSandbox box_;
  dvar_t *useFastFile_ = nullptr;
};
}  // namespace

TEST(LocalizeTable, LanguageNamesAndIndices) {
  const char *names[] = {"english", "french",    "german",   "italian", "spanish", "british", "russian", "polish",
                         "korean",  "taiwanese", "japanese", "chinese", "thai",    "leet",    "czech"};
  // Checks index to name and back again. The names array has 15 entries, so it must grow together
  // with MAX_LANGUAGES or this loop reads past its end.
  for (int i = 0; i < MAX_LANGUAGES; ++i) {
    EXPECT_STREQ(Loc_GetLanguageName(i), names[i]);
    int index = -1;
    EXPECT_TRUE(Loc_GetLanguageIndex(names[i], &index));
    EXPECT_EQ(index, i);
  }
  int index = 5;
  // Name matching ignores case.
  EXPECT_TRUE(Loc_GetLanguageIndex("GERMAN", &index));
  EXPECT_EQ(index, 2);
  // A failed lookup still writes the output: index held 2 from the german match and becomes 0,
  // which is english.
  EXPECT_FALSE(Loc_GetLanguageIndex("klingon", &index));
  EXPECT_EQ(index, 0);
  // 15 is one past the last index and falls back to english instead of failing.
  EXPECT_STREQ(Loc_GetLanguageName(15), "english");
}

TEST_F(Localize, MessagesWithParameters) {
  EXPECT_STREQ(Loc_GetLocalizedString("GAME_HELLO"), "Hello");
  // The \x15 mark makes the text after it literal, so GAME_HELLO is not translated here.
  EXPECT_STREQ(Loc_LocalizeMessage("\x15GAME_HELLO stays", "test", 0), "GAME_HELLO stays");
  // \x16 starts each parameter: Bob replaces &&1 and rifle replaces &&2. The literal is split
  // before Bob because B is a hex digit and would otherwise be taken into the \x16 escape.
  EXPECT_STREQ(Loc_LocalizeMessage("GAME_KILLED\x16"
                                   "Bob\x16rifle",
                                   "obituary", 0),
               "Killed by Bob with rifle");
  // A parameter that itself contains &&1 comes out as %&1, so inserted text is not mistaken for a
  // placeholder and gun still lands at &&2.
  EXPECT_STREQ(Loc_LocalizeMessage("GAME_KILLED\x15\x16&&1 x\x16gun", "obituary", 0), "Killed by %&1 x with gun");
  // Numbering starts at 1. &&0 stays in the result, P fills &&1, and the complaint names the
  // context string passed by the caller.
  const std::string out =
      CaptureOutput([] { EXPECT_STREQ(Loc_LocalizeMessage("GAME_ZERO\x16P", "test", 0), "Zero &&0 then P"); });
  // The terminal shows the parameter mark escaped.
  EXPECT_EQ(out, "test cannot have &&0 as conversion format: \"GAME_ZERO\\x16P\"\n");
  // Here \x15 ends the reference and starts literal text, so the result is the translation Hello
  // followed by the rest.
  EXPECT_STREQ(Loc_LocalizeMessage("GAME_HELLO\x15, world", "test", 0), "Hello, world");
}

TEST_F(Localize, MissingReferences) {
  EXPECT_EQ(Loc_GetLocalizedString("GAME_NOPE"), nullptr);
  // The one-character name X has no entry either, yet it is returned as itself rather than as
  // null.
  EXPECT_STREQ(Loc_GetLocalizedString("X"), "X");
  EXPECT_STREQ(Loc_TranslateExeString("GAME_NOPE"), "GAME_NOPE");
  EXPECT_STREQ(Loc_LocalizeMessage("GAME_NOPE", "test", 0), "GAME_NOPE");
  // The last argument picks the result for a missing reference: 0 gives back the reference text, 1
  // gives null.
  EXPECT_EQ(Loc_LocalizeMessage("GAME_NOPE", "test", 1), nullptr);
  Dvar_SetBool(loc_warnings, true);
  std::string out;
  // With warnings on, the missing name is also wrapped in colour codes so that it stands out on
  // screen, and the console gets a line.
  out = CaptureOutput([] { EXPECT_STREQ(Loc_TranslateExeString("GAME_NOPE"), "^1UNLOCALIZED(^7GAME_NOPE^1)^7"); });
  EXPECT_EQ(out, "WARNING: Could not translate exe string \"GAME_NOPE\"\n");
  out = CaptureOutput(
      [] { EXPECT_STREQ(Loc_LocalizeMessage("GAME_NOPE", "vote string", 0), "^1UNLOCALIZED(^7GAME_NOPE^1)^7"); });
  EXPECT_EQ(out, "WARNING: Could not translate part of vote string: \"GAME_NOPE\"\n");
  Dvar_SetBool(loc_warningsAsErrors, true);
  // With warnings as errors the same miss throws. The message loses its WARNING prefix and the
  // line break.
  EXPECT_THROW(Loc_TranslateExeString("GAME_NOPE"), com_error_exception_t);
  EXPECT_STREQ(Com_GetErrorMessage(), "Could not translate exe string \"GAME_NOPE\"");
  // A translation is data, never a format: percent signs pass through unchanged.
  EXPECT_STREQ(Loc_LocalizeMessage("\x15%s%n%d", "test", 0), "%s%n%d");
  // Long references are cut to the buffer.
  Dvar_SetBool(loc_warningsAsErrors, false);
  const std::string longRef(2000, 'R');
  // Warnings are still on, so the 1023 characters include the UNLOCALIZED wrapper as well as the
  // cut name. The capture keeps the long warnings out of the test log.
  CaptureOutput([&] { EXPECT_EQ(strlen(Loc_TranslateExeString(longRef.c_str())), 1023u); });
  CaptureOutput([&] { EXPECT_EQ(strlen(Loc_LocalizeMessage(longRef.c_str(), "test", 0)), 1023u); });
}

TEST_F(Localize, DoubleByteLettersAndPrintableCounts) {
  Dvar_SetInt(loc_language, LANGUAGE_TAIWANESE);
  // Setting loc_language alone is not enough: this call brings the dependent state, such as the
  // double-byte flag and the language dvar, in line with it.
  Loc_SetLanguageDvars();
  int advance = 0;
  // Taiwanese is index 9, so the two bytes form one letter with the lead byte high: 0xA4 and 0x40
  // give 0xA440, and the caller must advance by 2.
  EXPECT_EQ(Loc_DecodeLetter("\xA4\x40", &advance), 0xA440u);
  EXPECT_EQ(advance, 2);
  Dvar_SetInt(loc_language, LANGUAGE_FRENCH);
  Loc_SetLanguageDvars();  // french leaves the double-byte flag as it was, but only 8..11 decode pairs
  EXPECT_EQ(Loc_DecodeLetter("\xA4\x40", &advance), 0xA4u);
  EXPECT_EQ(advance, 1);
  Dvar_SetInt(loc_language, LANGUAGE_ENGLISH);
  Loc_SetLanguageDvars();
  // The colour code ^3 counts for nothing, while H, i and the two carets that form no colour code
  // count, which makes 4.
  EXPECT_EQ(Loc_CountPrintableLetters("^3Hi^^"), 4);
  // Line breaks and carriage returns are not printable, so only a and b count.
  EXPECT_EQ(Loc_CountPrintableLetters("a\nb\r"), 2);
  EXPECT_EQ(Loc_CountPrintableLetters(nullptr), 0);
  EXPECT_STREQ(Dvar_GetStringByName("language"), "english");
}

TEST_F(Localize, LanguageDvarsFollowTheLanguage) {
  Dvar_SetInt(loc_language, LANGUAGE_GERMAN);
  Loc_SetLanguageDvars();
  EXPECT_STREQ(Dvar_GetStringByName("language"), "german");
  ASSERT_NE(Dvar_FindVar("cg_subtitles"), nullptr);
  EXPECT_STREQ(Dvar_DisplayableValue(Dvar_FindVar("cg_subtitles")), "0");
  // Later tests share this dvar, so english is put back.
  Dvar_SetInt(loc_language, LANGUAGE_ENGLISH);
  Loc_SetLanguageDvars();
}

TEST(LocalizeStart, LanguageFallsBackToTheFirstAvailable) {
  FsSandbox box;
  box.WriteBaseArchive();
  // German is the only language with assets here. The prefix comes from the file name up to the
  // dash, so menu-extra.str yields MENU_TITLE.
  WriteZip(box.base + "/main/localized_german_vk00.vkd",
           {{"localizedstrings/menu-extra.str", "REFERENCE TITLE\nLANG_GERMAN \"Titel\"\nENDMARKER\n"}});
  box.Start();
  Dvar_SetInt(loc_language, LANGUAGE_FRENCH);
  Dvar_SetBool(loc_forceEnglish, false);
  // The language is chosen again during the restart, so both dvars must be set before it. French
  // has no assets and the choice moves on to german.
  FS_Restart(0, 0);
  EXPECT_EQ(Loc_CurrentLanguage(), LANGUAGE_GERMAN);
  EXPECT_TRUE(Loc_IsLanguageAvailable(LANGUAGE_GERMAN));
  EXPECT_FALSE(Loc_IsLanguageAvailable(LANGUAGE_FRENCH));
  EXPECT_EQ(Loc_FirstAvailableLanguage(LANGUAGE_FRENCH), LANGUAGE_GERMAN);
  EXPECT_STREQ(Loc_FindString("MENU_TITLE"), "Titel");
  Dvar_SetInt(loc_language, LANGUAGE_ENGLISH);
}

TEST(LocalizeStart, NoLanguageAvailable) {
  FsSandbox box;
  box.WriteBaseArchive();
  // The error is printed while the sandbox starts, so the capture has to enclose Start itself.
  const std::string out = CaptureOutput([&] { box.Start(); });
  EXPECT_NE(out.find("ERROR: No languages available because no localized assets were found\n"), std::string::npos);
  EXPECT_EQ(Loc_CurrentLanguage(), 0);
}

namespace {
// Loads one string file from a fresh sandbox; returns the error or "".
std::string LoadOne(FsSandbox &box, const std::string &text, bool forceEnglish = false,
                    const char *name = "localizedstrings/test.str") {
  WriteFile(box.base + "/main/english/" + name, text);
  // The string state is created before it is cleared and filled. Clearing drops the entries of the
  // previous call, so one sandbox can serve many cases.
  Loc_CreateStringState();
  Loc_ClearStrings();
  const char *error = Loc_LoadStringFile(name, forceEnglish);
  // The loader returns null on success, and a std::string must not be built from null.
  return error ? error : "";
}
}  // namespace

TEST(LocalizeFiles, FormatRules) {
  FsSandbox box;
  box.WriteBaseArchive();
  // Puts the main/english folder on disk before Start, since LoadOne adds its own files only after
  // the sandbox is running.
  WriteFile(box.base + "/main/english/readme.txt", "x");
  box.Start();
  struct Case {
    const char *text;
    const char *error;  // "" when valid
  };
  // Both byte order marks are skipped. A placeholder needs a digit and each number may occur once,
  // so &&1 with &&2 passes while &&1 twice fails. Text before any REFERENCE, a version other than
  // 1 and a missing ENDMARKER are errors.
  const Case cases[] = {
      {"\xEF\xBB\xBFREFERENCE A\nLANG_ENGLISH \"a\"\nENDMARKER\n", ""},
      {"\xFF\xFE\x00\x00REFERENCE A\nENDMARKER\n", ""},
      {"LANG_ENGLISH \"x\"\nENDMARKER\n", "Error parsing file: Unexpected \"LANG_\" in localizedstrings/test.str"},
      {"REFERENCE A\nLANG_ENGLISH \"&&1 and &&1\"\nENDMARKER\n",
       "Illegal string format \"&&1 and &&1\" in localizedstrings/test.str"},
      {"REFERENCE A\nLANG_ENGLISH \"&&1 and &&2\"\nENDMARKER\n", ""},
      {"REFERENCE A\nLANG_ENGLISH \"&&x\"\nENDMARKER\n", "Illegal string format \"&&x\" in localizedstrings/test.str"},
      {"VERSION \"2\"\nENDMARKER\n", "Unexpected version number 2, expecting 1! in localizedstrings/test.str"},
      {"BOGUS line\n", "Unknown keyword at linestart: \"BOGUS line\" in localizedstrings/test.str"},
      {"REFERENCE A\nLANG_ENGLISH \"a\"\n", "Truncated file, failed to find \"ENDMARKER\" at file end!"},
      {"", "Unable to load \"localizedstrings/test.str\"!"},
  };
  for (const Case &c : cases) {
    // The case starting with \xFF has two zero bytes inside its four-byte mark, where strlen would
    // stop. Those four bytes are counted blindly and strlen measures the rest.
    const std::string text(c.text, c.text[0] == '\xFF' ? 4 + strlen(c.text + 4) : strlen(c.text));
    EXPECT_EQ(LoadOne(box, text), c.error) << c.text;
  }
  const std::string longLine = "REFERENCE A\nLANG_ENGLISH \"" + std::string(17000, 'x') + "\"\nENDMARKER\n";
  EXPECT_EQ(LoadOne(box, longLine), "Line 2 is longer than 16383 characters in localizedstrings/test.str");
}

TEST(LocalizeFiles, TextsCommentsButtonsAndLanguages) {
  FsSandbox box;
  box.WriteBaseArchive();
  WriteFile(box.base + "/main/english/readme.txt", "x");
  box.Start();
  // One file mixes both line endings, an unquoted version, blank lines and trailing comments. All
  // of them must be accepted without an error.
  ASSERT_EQ(LoadOne(box,
                    "VERSION 1\r\n"
                    "REFERENCE QUOTED // a comment\r\n"
                    "LANG_ENGLISH \"a // b\" // c\n"
                    "\n"
                    "REFERENCE SAME\n"
                    "LANG_ENGLISH \"Same text\\nline two\"\n"
                    "LANG_FRENCH \"#SAME\"\n"
                    "REFERENCE BUTTON\n"
                    "LANG_ENGLISH \"Press &&\"BUTTON_YES\" or &&\"BUTTON_MP_PGUP\"\"\n"
                    "REFERENCE FRENCHONLY\n"
                    "LANG_FRENCH \"Seulement\"\n"
                    "ENDMARKER\n",
                    false, "localizedstrings/menu-extra.str"),
            "");
  // A double slash inside quotes is text; the one after the closing quote starts a comment.
  EXPECT_STREQ(Loc_FindString("MENU_QUOTED"), "a // b");
  // The file holds a backslash and an n, which the loader turns into a real line break.
  EXPECT_STREQ(Loc_FindString("MENU_SAME"), "Same text\nline two");
  // Each quoted button name after && becomes one font character: BUTTON_YES is \x01 and
  // BUTTON_MP_PGUP is \x14. The inner quotes do not end the text.
  EXPECT_STREQ(Loc_FindString("MENU_BUTTON"), "Press \x01 or \x14");
  // The entry has no english line, and without forceEnglish its french text is used instead.
  EXPECT_STREQ(Loc_FindString("MENU_FRENCHONLY"), "Seulement");

  ASSERT_EQ(LoadOne(box, "REFERENCE FRENCHONLY\nLANG_FRENCH \"Seulement\"\nENDMARKER\n", true), "");
  EXPECT_STREQ(Loc_FindString("TEST_FRENCHONLY"), "");

  std::string out = CaptureOutput([&] {
    // An unknown button fails in two places: the returned error quotes the whole text, and the
    // console line names the button.
    EXPECT_EQ(LoadOne(box, "REFERENCE B\nLANG_ENGLISH \"Press &&\"BUTTON_NOPE\" now\"\nENDMARKER\n"),
              "Illegal string format \"Press &&\"BUTTON_NOPE\" now\" in localizedstrings/test.str");
  });
  EXPECT_NE(out.find("ERROR: Localized string 'Press &&\"BUTTON_NOPE\" now' has an invalid button-to-font mapping: "
                     "'BUTTON_NOPE'\n"),
            std::string::npos);
}

TEST(LocalizeFiles, StringFilesFromLooseFoldersAndArchives) {
  FsSandbox box;
  box.WriteBaseArchive();
  // The archive also lists its folders as entries of their own, which must not be taken for string
  // files.
  WriteZip(box.base + "/main/localized_english_vk00.vkd",
           {{"localizedstrings/", ""},
            {"localizedstrings/exe.str", "REFERENCE SERVERQUIT\nLANG_ENGLISH \"Server quit\"\nENDMARKER\n"},
            {"localizedstrings/sub/", ""},
            {"localizedstrings/sub/deep.str", "REFERENCE X\nLANG_ENGLISH \"deep\"\nENDMARKER\n"}});
  WriteFile(box.base + "/main/english/localizedstrings/menu.str", "REFERENCE PLAY\nLANG_ENGLISH \"Play\"\nENDMARKER\n");
  box.Start();
  if (dvar_t *useFastFile = Dvar_FindVar("useFastFile")) Dvar_SetBool(useFastFile, false);
  EXPECT_STREQ(Loc_TranslateExeString("EXE_SERVERQUIT"), "Server quit");
  EXPECT_STREQ(Loc_GetLocalizedString("MENU_PLAY"), "Play");
  // Only the file name forms the prefix. The sub folder leaves no trace in DEEP_X.
  EXPECT_STREQ(Loc_GetLocalizedString("DEEP_X"), "deep");
  std::string list;
  Loc_ListStringFiles("str", "localizedstrings", list);
  // Archive files and loose files end up in one list, the sub folder's file comes first, and each
  // name is followed by a semicolon.
  EXPECT_EQ(list, "localizedstrings/sub/deep.str;localizedstrings/exe.str;localizedstrings/menu.str;");

  // The first broken file ends the load; the warning names the language.
  WriteFile(box.base + "/main/english/localizedstrings/zbroken.str", "REFERENCE A\n");
  Dvar_SetBool(loc_warnings, true);
  // The load still returns true after a broken file, so the warning is the only sign of the
  // failure.
  const std::string out = CaptureOutput([] { EXPECT_TRUE(Loc_LoadLanguageStrings(LANGUAGE_ENGLISH)); });
  Dvar_SetBool(loc_warnings, false);
  EXPECT_EQ(out, "WARNING: Could not load localization strings for english: Truncated file, failed to find "
                 "\"ENDMARKER\" at file end!\n");
  EXPECT_STREQ(Loc_GetLocalizedString("MENU_PLAY"), "Play");  // earlier files stay loaded
}
