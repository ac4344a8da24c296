// Menu text translation: references, the mark of missing ones, and the numbered placeholders.
#include <chrono>
#include <thread>

#include "ui/menu_fixture.h"

using namespace menutest;
using vkfixture::CaptureOutput;

namespace {
class MenuTranslate : public MenuTest {
 protected:
  void TearDown() override {
    Dvar_SetBoolByName("loc_warningsAsErrors", false);
    MenuTest::TearDown();
  }
};
}  // namespace

TEST_F(MenuTranslate, ReferencesMissingReferencesAndTheirMark) {
  EXPECT_STREQ(UI_TranslateString("EXE_YES"), "Yes");
  EXPECT_STREQ(UI_TranslateString("EXE_NOPE"), "EXE_NOPE");
  // A leading 0x15 means "do not translate": the reference shows without it.
  EXPECT_STREQ(UI_TranslateString("\x15"
                                  "EXE_YES"),
               "EXE_YES");
  Dvar_SetBoolByName("loc_warnings", true);
  std::string out =
      CaptureOutput([] { EXPECT_STREQ(UI_TranslateString("EXE_NOPE"), "^1UNLOCALIZED(^7EXE_NOPE^1)^7"); });
  EXPECT_EQ(out, "WARNING: Could not translate string \"EXE_NOPE\"\n");
  // A found reference is never marked; a reference is data, not a format.
  EXPECT_STREQ(UI_TranslateString("EXE_NO"), "No");
  CaptureOutput([] { EXPECT_STREQ(UI_TranslateString("%s%n"), "^1UNLOCALIZED(^7%s%n^1)^7"); });
  const std::string longRef(2000, 'R');
  CaptureOutput([&] { EXPECT_EQ(strlen(UI_TranslateString(longRef.c_str())), 1023u); });
  Dvar_SetBoolByName("loc_warningsAsErrors", true);
  EXPECT_THROW(UI_TranslateString("EXE_NOPE"), com_error_exception_t);
  EXPECT_STREQ(Com_GetErrorMessage(), "Could not translate string \"EXE_NOPE\"");
  Com_ResetErrorState();
}

TEST_F(MenuTranslate, PlaceholdersAboveTheArgumentCountStayUnchanged) {
  struct Case {
    const char *text;
    loc_args_t args;
    const char *result;
  };
  const Case cases[] = {
      {"Killed by &&1 with &&2", {2, {"Ann", "a rifle"}}, "Killed by Ann with a rifle"},
      {"&&0 and &&1", {1, {"x"}}, "&&0 and x"},
      {"&&1 &&2", {1, {"one"}}, "one &&2"},
      {"&&9&&1&", {1, {"a"}}, "&&9a&"},
      {"&& 1 &&&1", {1, {"b"}}, "&& 1 &b"},
      {"&&1", {1, {nullptr}}, ""},
  };
  for (const Case &c : cases) {
    char out[64];
    EXPECT_STREQ(UI_ReplaceLocArgs(c.text, &c.args, out, sizeof(out)), c.result) << c.text;
  }
  // The output stops at size - 1 characters.
  char small[6];
  const loc_args_t args{1, {"abcdefgh"}};
  EXPECT_STREQ(UI_ReplaceLocArgs("x&&1", &args, small, sizeof(small)), "xabcd");
  EXPECT_STREQ(UI_ReplaceLocArgs("no placeholders here", &args, small, sizeof(small)), "no pl");
  EXPECT_STREQ(UI_TranslateWithArg("Title &&1", "One"), "Title One");
  EXPECT_STREQ(UI_TranslateWithIntArg("&&1 kills", -3), "-3 kills");
  EXPECT_STREQ(UI_TranslateWithTwoIntArgs("&&2 of &&1", 10, 4), "4 of 10");
}

TEST_F(MenuTranslate, TextsWithoutPlaceholdersAreNeverAltered) {
  // Bytes 0x10 and 0x11 alternate with other glyphs in the last part of each second, but only
  // where placeholders were filled; a plain text is copied as it is at any time. Watches one
  // second of the clock, until the alternation has shown.
  const char plain[] = "a\x10"
                       "b\x11"
                       "c";
  const loc_args_t none{0, {}}, one{1, {"x"}};
  bool alternated = false;
  const int start = Sys_Milliseconds();
  while (!alternated && Sys_Milliseconds() - start < 1500) {
    char out[16], filled[16];
    UI_ReplaceLocArgs(plain, &none, out, sizeof(out));
    ASSERT_STREQ(out, plain);
    UI_ReplaceLocArgs("&&1\x10\x11", &one, filled, sizeof(filled));
    if (!strcmp(filled, "x\xBC\xBD")) alternated = true;
    else ASSERT_STREQ(filled, "x\x10\x11");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(alternated);
}

TEST_F(MenuTranslate, TheProjectsEnglishStringsHoldTheMenuReferences) {
  const std::string text =
      vkfixture::ReadWholeFile(std::string(VK_SOURCE_DIR) + "/content/localized_english/localizedstrings/exe.str");
  ASSERT_FALSE(text.empty());
  vkfixture::WriteFile(box_.base + "/main/english/localizedstrings/exe.str", text);
  Loc_ClearStrings();
  ASSERT_EQ(Loc_LoadStringFile("localizedstrings/exe.str", false), nullptr);
  EXPECT_STREQ(UI_TranslateString("EXE_YES"), "Yes");
  EXPECT_STREQ(UI_TranslateString("EXE_NO"), "No");
}
