// Configstring indices: constant names in their reserved slots, allocation and its warnings, the
// overflow dump, case rules by range, localized strings under the warning dvars, and the hash.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fixtures/drop_error.h"
#include "fixtures/model_fixture.h"
#include "fixtures/spine_test_support.h"
#include "game/game_public.h"
#include "gfx/gfx_public.h"
#include "script/script_public.h"
#include "server/server_public.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Builds an empty configstring table with the constant names loaded, then asks for indices by name
// and checks the slot, the stored text and the printed warnings. SetUp leaves the level
// initialising, the state in which new models and localized strings may be added freely; a test
// that needs the later rules clears it. An index counts from the start of its range, so the
// configstring's number is the range's base plus the index, and 0 means none.
class ConfigstringIndices : public ::testing::Test {
 protected:
  void SetUp() override {
    Sys_InitMainThread();
    SpineTestInitCommandsAndDvars();
    Dvar_SetBoolByName("useFastFile", false);
    R_ModelVertColorEnabled();
    Scr_InitStrings(SCRIPTINSTANCE_SERVER);
    // Model slots load their models from loose files: a missing one becomes a default model.
    files_ = std::make_unique<fixtures::GameFiles>();
    // The one model with a real file. Other model names in these tests get a default model but
    // still take a slot under their own name.
    fixtures::WriteModel("crate_big", fixtures::ThreeBoneRig("crate_lod0"));
    G_InitConstConfigstrings();
    SV_InitConfigstrings();
    level.initializing = 1;
  }
  void TearDown() override {
    level.initializing = 0;
    SV_ClearConfigstrings();
    files_.reset();
  }
  std::unique_ptr<fixtures::GameFiles> files_;
  static std::string Configstring(int index) {
    char text[MAX_STRING_CHARS];
    SV_GetConfigstring(index, text, sizeof(text));
    return text;
  }
  // Counts matches that do not overlap. The text looked for must not be empty: the position would
  // then never move on and the loop would not end.
  static size_t Count(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
    return n;
  }
};

TEST_F(ConfigstringIndices, TheConstantTableReservesItsSlots) {
  // The table ends at the first row whose index is 0.
  int rows = 0;
  while (constConfigstrings[rows].index) ++rows;
  EXPECT_EQ(rows, CONST_CONFIGSTRING_COUNT);
  const struct {
    const char *name;
    int index;
  } samples[] = {{"bg_aimSpreadMoveSpeedThreshold", 21}, {"stopspeed", 110},
                 {"PLATFORM_HOLD_TO_DROP", 278},         {"changeclass_offline", 2598},
                 {"hud_status_connecting", 2877},        {"PERKS_UAV_JAMMER", 310},
                 {"PLATFORM_COWARDS_WAY_OUT", 420},      {"tag_origin", 1410},
                 {"weapon_mp_mp44_lmg_flash", 1591},     {"white", 2628},
                 {"compass_squad_attack", 2747}};
  for (const auto &s : samples) {
    const int row = G_FindConstConfigstring(s.name);
    ASSERT_GE(row, 0) << s.name;
    EXPECT_EQ(constConfigstrings[row].index, s.index) << s.name;
    EXPECT_TRUE(G_IsReservedConfigstring(s.index)) << s.name;
  }
  EXPECT_FALSE(G_IsReservedConfigstring(111));
  // 1350 is the models' slot 0, which stands for no model and is given to no name.
  EXPECT_FALSE(G_IsReservedConfigstring(1350));
  // Below the ambient track names match exactly, from it on without regard to case.
  EXPECT_EQ(G_FindConstConfigstring("STOPSPEED"), -1);
  EXPECT_GE(G_FindConstConfigstring("Tag_Origin"), 0);
  EXPECT_EQ(G_FindConstConfigstring("no_such_name"), -1);
}

TEST_F(ConfigstringIndices, NameHashFollowsTheSignedByteArithmeticAndLongNamesHashByLength) {
  // h = h * 31 + c over signed bytes, then mod 2147483646 plus 1.
  EXPECT_EQ(G_ConfigstringNameHash("a", false), 97u % 2147483646u + 1);
  // Worked out: 97 * 31 + 98 = 3105, and 3106 with the final 1.
  EXPECT_EQ(G_ConfigstringNameHash("ab", false), (97u * 31 + 98) % 2147483646u + 1);
  // A byte above 127 counts as negative on every platform: 'a' then 0xE9 (-23).
  EXPECT_EQ(G_ConfigstringNameHash("a\xE9", false), static_cast<uint32_t>(97 * 31 - 23) % 2147483646u + 1);
  // As an unsigned value -23 is 4294967273. The remainder is 2147483627 and the hash 2147483628;
  // an unsigned byte would give 233 + 1 instead.
  EXPECT_EQ(G_ConfigstringNameHash("\xE9", false), static_cast<uint32_t>(-23) % 2147483646u + 1);
  EXPECT_EQ(G_ConfigstringNameHash("ABC", true), G_ConfigstringNameHash("abc", false));
  EXPECT_NE(G_ConfigstringNameHash("ABC", false), G_ConfigstringNameHash("abc", false));
  // 256 characters and more: the length alone.
  EXPECT_EQ(G_ConfigstringNameHash(std::string(256, 'x').c_str(), false), 64u + 1);
  EXPECT_EQ(G_ConfigstringNameHash(std::string(259, 'y').c_str(), false), 64u + 1);
  EXPECT_EQ(G_ConfigstringNameHash(std::string(300, 'z').c_str(), true), 75u + 1);
  EXPECT_NE(G_ConfigstringNameHash(std::string(255, 'x').c_str(), false), 63u + 1);
}

TEST_F(ConfigstringIndices, AConstantNameLandsInItsReservedSlotThoughEarlierSlotsAreFree) {
  // The range starts at 277, so index 2 is configstring 279. Slot 1 belongs to
  // PLATFORM_HOLD_TO_DROP and stays empty until that name is asked for. The fourth argument says
  // whether a missing name may be added.
  EXPECT_EQ(G_FindConfigstringIndex("PLATFORM_HOLD_TO_USE", CS_USE_TRIG_STRINGS, MAX_USE_TRIG_STRINGS, 1, nullptr), 2);
  EXPECT_EQ(Configstring(279), "PLATFORM_HOLD_TO_USE");
  EXPECT_EQ(Configstring(278), "");
  // An ordinary name takes the first free slot that no constant reserves.
  EXPECT_EQ(G_FindConfigstringIndex("HINT_A", CS_USE_TRIG_STRINGS, MAX_USE_TRIG_STRINGS, 1, nullptr), 3);
  // Found again without creating.
  EXPECT_EQ(G_FindConfigstringIndex("HINT_A", CS_USE_TRIG_STRINGS, MAX_USE_TRIG_STRINGS, 0, nullptr), 3);
  // Without permission to add, an unknown name gives 0. The empty and the null name give 0 even
  // with it.
  EXPECT_EQ(G_FindConfigstringIndex("HINT_B", CS_USE_TRIG_STRINGS, MAX_USE_TRIG_STRINGS, 0, nullptr), 0);
  EXPECT_EQ(G_FindConfigstringIndex("", CS_USE_TRIG_STRINGS, MAX_USE_TRIG_STRINGS, 1, nullptr), 0);
  EXPECT_EQ(G_FindConfigstringIndex(nullptr, CS_USE_TRIG_STRINGS, MAX_USE_TRIG_STRINGS, 1, nullptr), 0);
  // Models: while initialising, a constant model name in its slot.
  EXPECT_EQ(G_ModelIndex("tag_origin"), 1410 - CS_MODELS);
  EXPECT_EQ(G_ModelIndex("TAG_ORIGIN"), 1410 - CS_MODELS);
  EXPECT_EQ(G_ModelIndex("my_model"), 1);
  EXPECT_EQ(Configstring(CS_MODELS + 1), "my_model");
}

TEST_F(ConfigstringIndices, FullRangesAbandonReservedSlotsWithOneWarningPerNameThenOverflow) {
  // USE_TRIG_STRINGS: slots 1 .. 31, of which 1 and 2 are reserved.
  for (int i = 3; i < MAX_USE_TRIG_STRINGS; ++i)
    ASSERT_EQ(G_FindConfigstringIndex(va("HINT_%i", i), CS_USE_TRIG_STRINGS, MAX_USE_TRIG_STRINGS, 1, nullptr), i);
  std::string printed;
  {
    PrintCapture capture;
    // With 3 to 31 taken, a new name has to use reserved slot 1, which costs a warning. The second
    // call finds the name already there, so it returns the same slot and prints nothing.
    EXPECT_EQ(G_FindConfigstringIndex("LATE_ONE", CS_USE_TRIG_STRINGS, MAX_USE_TRIG_STRINGS, 1, nullptr), 1);
    EXPECT_EQ(G_FindConfigstringIndex("LATE_ONE", CS_USE_TRIG_STRINGS, MAX_USE_TRIG_STRINGS, 1, nullptr), 1);
    EXPECT_EQ(G_FindConfigstringIndex("LATE_TWO", CS_USE_TRIG_STRINGS, MAX_USE_TRIG_STRINGS, 1, nullptr), 2);
    printed = capture.Text();
  }
  EXPECT_EQ(Count(printed, "Warning: abandoning const config string CS_USE_TRIG_STRINGS slot for string LATE_ONE\n"),
            1u);
  EXPECT_EQ(Count(printed, "Warning: abandoning const config string CS_USE_TRIG_STRINGS slot for string LATE_TWO\n"),
            1u);
  std::string error;
  {
    // A second capture keeps the overflow dump apart from the warnings counted above.
    PrintCapture capture;
    error =
        DropError([] { G_FindConfigstringIndex("NO_ROOM", CS_USE_TRIG_STRINGS, MAX_USE_TRIG_STRINGS, 1, nullptr); });
    printed = capture.Text();
  }
  EXPECT_EQ(error, "\x15G_FindConfigstringIndex: overflow (277): 'NO_ROOM'");
  EXPECT_THAT(printed, HasSubstr("G_FindConfigstringIndex: overflow...\nDumping these 32 Config Strings:\n"));
  EXPECT_THAT(printed, HasSubstr("1: LATE_ONE\n"));
  EXPECT_THAT(printed, HasSubstr("31: HINT_31\n"));
}

TEST_F(ConfigstringIndices, ModelSlotsWarnOnReservedSlotsAndOverflow) {
  // 512 model slots, 240 reserved: 271 free ones.
  int made = 0;
  // Slot 0 is not handed out, so 512 - 1 - 240 = 271. The sum counts how many names got a slot.
  for (int i = 0; i < 271; ++i) made += G_ModelIndex(va("model_%i", i)) > 0;
  EXPECT_EQ(made, 271);
  {
    PrintCapture capture;
    const int slot = G_ModelIndex("model_late");
    EXPECT_EQ(slot, 2);  // the first reserved slot (1352)
    EXPECT_THAT(capture.Text(),
                HasSubstr("Warning: abandoning const config string model slot for string model_late\n"));
  }
  // model_late took one of the 240 reserved slots, so 239 more names fill the range exactly and
  // the next one overflows.
  for (int i = 0; i < 239; ++i) G_ModelIndex(va("model_more_%i", i));
  EXPECT_EQ(DropError([] { G_ModelIndex("model_no_room"); }), "\x15G_ModelIndex: overflow");
}

TEST_F(ConfigstringIndices, ModelNamesIgnoreCaseNamesBelowTheFoldedRangeMatchExactly) {
  EXPECT_EQ(G_ModelIndex("Crate_Big"), 1);
  // The name is stored in lower case whatever the caller wrote, so the spellings below all find
  // this one slot.
  EXPECT_EQ(Configstring(CS_MODELS + 1), "crate_big");
  EXPECT_EQ(G_ModelIndex("CRATE_BIG"), 1);
  EXPECT_EQ(G_ModelIndex("crate_big"), 1);
  gentity ent{};
  G_SetModel(&ent, "crate_BIG");
  EXPECT_EQ(ent.model, 1);
  // The entity holds model 1 at this point, so the 0 shows that an empty name takes the model
  // away.
  G_SetModel(&ent, "");
  EXPECT_EQ(ent.model, 0);
  // Hint strings (below the ambient track) keep their case: two slots.
  const int upper = G_FindConfigstringIndex("Hint", CS_USE_TRIG_STRINGS, MAX_USE_TRIG_STRINGS, 1, nullptr);
  const int lower = G_FindConfigstringIndex("hint", CS_USE_TRIG_STRINGS, MAX_USE_TRIG_STRINGS, 1, nullptr);
  EXPECT_NE(upper, lower);
  // Materials are lower-cased first, then matched.
  EXPECT_EQ(G_MaterialIndex("WHITE"), 2628 - CS_SERVER_MATERIALS);
  const int hud = G_MaterialIndex("Hud_Thing");
  EXPECT_EQ(G_MaterialIndex("hud_thing"), hud);
  EXPECT_EQ(Configstring(CS_SERVER_MATERIALS + hud), "hud_thing");
}

TEST_F(ConfigstringIndices, AMaterialNameTooLongForItsBufferIsRefusedNotCut) {
  // The longer name starts with the whole of the shorter one, so cutting it to 63 characters would
  // give exactly this name.
  const std::string name63(63, 'm');
  const std::string name64 = name63 + "x";
  const int slot = G_MaterialIndex(name63.c_str());
  EXPECT_GT(slot, 0);
  std::string printed;
  {
    PrintCapture capture;
    EXPECT_EQ(G_MaterialIndex(name64.c_str()), 0);  // would otherwise have found name63's slot
    printed = capture.Text();
  }
  EXPECT_THAT(printed, HasSubstr("material name is too long (64 characters, at most 63)"));
}

TEST_F(ConfigstringIndices, LocalizedStringsUnderTheWarningDvars) {
  Loc_RegisterDvars();
  // While initialising, references are created.
  EXPECT_EQ(G_LocalizedStringIndex("MP_DRAW"), 404 - CS_LOCALIZED_STRINGS);
  const int early = G_LocalizedStringIndex("MPUI_EARLY");
  EXPECT_GT(early, 0);
  // From here a new localized string counts as not precached, and the two warning dvars decide
  // what happens to it.
  level.initializing = 0;
  // Warnings off: new references are added silently.
  Dvar_SetBoolByName("loc_warnings", false);
  {
    PrintCapture capture;
    EXPECT_GT(G_LocalizedStringIndex("MPUI_SILENT"), 0);
    EXPECT_THAT(capture.Text(), Not(HasSubstr("not precached")));
  }
  // Warnings on, not as errors: added with a warning on the script channel.
  Dvar_SetBoolByName("loc_warnings", true);
  Dvar_SetBoolByName("loc_warningsAsErrors", false);
  {
    PrintCapture capture;
    EXPECT_GT(G_LocalizedStringIndex("MPUI_WARNED"), 0);
    EXPECT_THAT(capture.Text(), HasSubstr("WARNING: localized string \"MPUI_WARNED\" not precached\n"));
  }
  {
    PrintCapture capture;
    // The warnings are still on, but this string was added while initialising, so it is looked up
    // and not added again.
    EXPECT_EQ(G_LocalizedStringIndex("MPUI_EARLY"), early);  // known: found without a warning
    EXPECT_THAT(capture.Text(), Not(HasSubstr("not precached")));
  }
  EXPECT_EQ(G_LocalizedStringIndex(""), 0);
}

}  // namespace
