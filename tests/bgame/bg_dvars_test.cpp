// The shared game-rule dvars against their table (read here with a parser of its own), a second
// registration, the edge values, and the shock volume dvars of the sound buses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bgame/bg_dvars.h"
#include "bgame/bgame_public.h"
#include "fixtures/sound_buses.h"
#include "fixtures/spine_test_support.h"
#include "sound/sound_public.h"

namespace {

// The cells of one table row as text, in column order. Only the name has lost its backticks; the
// default and the description of string-like rows keep their quotes until Unquote.
struct TextRow {
  std::string name, type, def, range, flags, desc;
};

// Only spaces are trimmed. A cell of nothing but spaces has no first character to find and becomes
// an empty string.
std::string Trim(const std::string &s) {
  size_t b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// Drops the first and last character without looking at them, so the cell must really be quoted.
// Each backslash followed by n then becomes a real newline, as the registered text holds it.
std::string Unquote(const std::string &s) {
  std::string out = s.substr(1, s.size() - 2);
  for (size_t at; (at = out.find("\\n")) != std::string::npos;) out.replace(at, 2, "\n");
  return out;
}

// Reads the table straight from the source tree, so the expected values don't come from the code
// under test. A file that can't be opened gives no rows, which the caller's row count check
// reports.
std::vector<TextRow> ReadDvarRows() {
  std::ifstream in(std::string(VK_SOURCE_DIR) + "/tools/bgtables/bg_tables.txt");
  std::vector<TextRow> rows;
  std::string line;
  bool inDvars = false;
  while (std::getline(in, line)) {
    // Each second-level heading switches the section on or off, so tables under other headings are
    // passed over.
    if (line.rfind("## ", 0) == 0) inDvars = line == "## dvars";
    // Data rows start with a backticked name; this leaves out the column titles and the separator
    // row.
    if (!inDvars || line.rfind("| `", 0) != 0) continue;
    std::vector<std::string> cells;
    std::string body = line.substr(1, line.size() - 2);
    for (size_t start = 0;;) {
      // Cells are split at a bar with a space on both sides, so a bare bar inside a description
      // does not split it. The last cell runs to the end of the body.
      size_t bar = body.find(" | ", start);
      cells.push_back(Trim(body.substr(start, bar == std::string::npos ? std::string::npos : bar - start)));
      if (bar == std::string::npos) break;
      start = bar + 3;
    }
    if (cells.size() != 6) continue;
    rows.push_back({cells[0].substr(1, cells[0].size() - 2), cells[1], cells[2], cells[3], cells[4], cells[5]});
  }
  return rows;
}

// The table writes an open end as FLT_MAX; the registry has its own constant for that.
float Num(const std::string &s) { return s == "FLT_MAX" ? DVAR_FLOAT_UNBOUNDED : strtof(s.c_str(), nullptr); }

class BgDvarsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The registrations are counted: an earlier test's dvars of the same names are not there.
    SpineTestEmptyRegistry();
    // The registry must be emptied before it is initialised, and the bus table is cleared as well
    // because the shock volume dvars are made from it.
    Dvar_Init();
    vkfixture::LoadSoundBuses(nullptr, 0);
  }
  void TearDown() override { vkfixture::LoadSoundBuses(nullptr, 0); }
};

TEST_F(BgDvarsTest, EveryRowRegistersWithItsDefaultRangeFlagsAndDescription) {
  const std::vector<TextRow> rows = ReadDvarRows();
  ASSERT_EQ(rows.size(), size_t(BG_DVAR_ROW_COUNT));
  // Other tests of this binary may have registered the rules first: then nothing is added, else
  // exactly the table's rows, the six of the jump rules, the periphery's and the mantle's (their own
  // tests check those).
  const bool registered = Dvar_FindVar(rows.front().name.c_str()) != nullptr;
  // The count is taken just before registering, so the difference is what this one call adds.
  const int before = Dvar_GetCount();
  BG_RegisterDvars();
  EXPECT_EQ(Dvar_GetCount() - before, registered ? 0
                                                 : BG_DVAR_ROW_COUNT + 6 + BG_PERK_DVAR_COUNT + BG_FIRE_DVAR_COUNT +
                                                       BG_WIND_DVAR_COUNT + BG_MANTLE_DVAR_COUNT)
      << "the table's rows, the six of the jump rules, and the perk, fire, wind and mantle registrations";
  // Puts each rule back to its default first: the checks below compare the current value of the
  // numeric vectors too, and an earlier registration may have left a changed one.
  for (const bg_dvar_row_t &row : bgDvarRows) {
    dvar_t *dvar = const_cast<dvar_t *>(*row.handle);
    Dvar_SetVariant(dvar, dvar->reset, DVAR_SOURCE_INTERNAL);
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    const TextRow &r = rows[i];
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.name, bgDvarRows[i].name);  // registration order
    const dvar_t *d = Dvar_FindVar(r.name.c_str());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d, *bgDvarRows[i].handle);
    EXPECT_EQ(d->flags, strtol(r.flags.c_str(), nullptr, 16));
    EXPECT_STREQ(d->description, Unquote(r.desc).c_str());
    if (r.type == "float" || r.type == "vec2" || r.type == "vec3") {
      const int n = r.type == "float" ? 1 : r.type == "vec2" ? 2 : 3;
      EXPECT_EQ(d->type, n == 1 ? DVAR_TYPE_FLOAT : n == 2 ? DVAR_TYPE_FLOAT_2 : DVAR_TYPE_FLOAT_3);
      // The components of a vector default are separated by spaces, and one range covers them all.
      std::istringstream comps(r.def);
      for (int c = 0; c < n; ++c) {
        std::string v;
        comps >> v;
        EXPECT_EQ(d->reset.vector[c], Num(v)) << "component " << c;
        EXPECT_EQ(d->current.vector[c], Num(v));
      }
      // The range is split at the first double dot: "0..12.8" gives a minimum of 0 and a maximum
      // of 12.8, the single dot of the decimal being left alone.
      const size_t dots = r.range.find("..");
      EXPECT_EQ(d->domain.value.min, Num(r.range.substr(0, dots)));
      EXPECT_EQ(d->domain.value.max, Num(r.range.substr(dots + 2)));
    } else if (r.type == "int") {
      EXPECT_EQ(d->type, DVAR_TYPE_INT);
      EXPECT_EQ(d->reset.integer, atoi(r.def.c_str()));
      const size_t dots = r.range.find("..");
      EXPECT_EQ(d->domain.integer.min, atoi(r.range.substr(0, dots).c_str()));
      EXPECT_EQ(d->domain.integer.max, atoi(r.range.substr(dots + 2).c_str()));
    } else if (r.type == "bool") {
      EXPECT_EQ(d->type, DVAR_TYPE_BOOL);
      EXPECT_EQ(d->reset.enabled, r.def == "1");
    } else if (r.type == "string") {
      EXPECT_EQ(d->type, DVAR_TYPE_STRING);
      EXPECT_STREQ(d->reset.string, Unquote(r.def).c_str());
    } else {
      ASSERT_EQ(r.type, "enum");
      EXPECT_EQ(d->type, DVAR_TYPE_ENUM);
      // The table gives an enum's default as its text while the dvar stores an index, so the index
      // is looked up in the dvar's own list of choices.
      EXPECT_STREQ(d->domain.enumeration.strings[d->reset.integer], Unquote(r.def).c_str());
    }
  }
}

TEST_F(BgDvarsTest, ASecondRegistrationKeepsTheValuesSet) {
  BG_RegisterDvars();
  // Cheats must be on before the values are set, as some of these dvars are cheats.
  Dvar_SetBool(sv_cheats, true);
  const int count = Dvar_GetCount();
  Dvar_SetFloat(player_sprintTime, 7.0f);
  Dvar_SetInt(bg_foliagesnd_slowinterval, 900);
  Dvar_SetString(bg_shock_soundLoop, "another_loop");
  Dvar_SetInt(vehControlMode, 0);  // not a cheat
  Dvar_SetInt(player_sprintForwardMinimum, 80);
  // The pointer is kept to show that the second registration finds the same dvar and does not make
  // a new one under the name.
  const dvar_t *sprint = player_sprintTime;
  BG_RegisterDvars();
  EXPECT_EQ(Dvar_GetCount(), count);
  EXPECT_EQ(player_sprintTime, sprint);
  EXPECT_EQ(player_sprintTime->current.value, 7.0f);
  EXPECT_EQ(bg_foliagesnd_slowinterval->current.integer, 900);
  EXPECT_STREQ(bg_shock_soundLoop->current.string, "another_loop");
  EXPECT_EQ(vehControlMode->current.integer, 0);
  EXPECT_EQ(player_sprintForwardMinimum->current.integer, 80);
  // With cheats off the registry puts cheat dvars back to their defaults; the others keep theirs.
  Dvar_SetBool(sv_cheats, false);
  BG_RegisterDvars();
  // The sprint time is a cheat and falls from 7 back to its default of 4, while the two dvars that
  // are not cheats keep 0 and 80.
  EXPECT_EQ(player_sprintTime->current.value, 4.0f);
  EXPECT_EQ(vehControlMode->current.integer, 0);
  EXPECT_EQ(player_sprintForwardMinimum->current.integer, 80);
}

TEST_F(BgDvarsTest, EdgeValuesOfTheRanges) {
  BG_RegisterDvars();
  Dvar_SetBool(sv_cheats, true);
  // Each end of a range is first set exactly and then passed: 12.9 leaves 12.8 in place, and 0
  // leaves the least threshold, so the threshold can't become zero.
  Dvar_SetFromStringByName("player_sprintTime", "12.8");
  EXPECT_EQ(player_sprintTime->current.value, 12.8f);
  Dvar_SetFromStringByName("player_sprintTime", "12.9");
  EXPECT_EQ(player_sprintTime->current.value, 12.8f);
  Dvar_SetFromStringByName("player_moveThreshhold", "1e-08");
  EXPECT_EQ(player_moveThreshhold->current.value, 1e-08f);
  Dvar_SetFromStringByName("player_moveThreshhold", "0");
  EXPECT_EQ(player_moveThreshhold->current.value, 1e-08f);

  EXPECT_EQ(bg_shock_screenType->current.integer, 0);
  const char **values = bg_shock_screenType->domain.enumeration.strings;
  // The count is asserted before the three strings are read, since a shorter list would be read
  // past its end.
  ASSERT_EQ(bg_shock_screenType->domain.enumeration.stringCount, 3);
  EXPECT_STREQ(values[0], "blurred");
  EXPECT_STREQ(values[1], "flashed");
  EXPECT_STREQ(values[2], "none");
  // Moving to choice 1 first makes the later fall back to choice 0 visible.
  Dvar_SetString(bg_shock_screenType, "flashed");
  EXPECT_EQ(bg_shock_screenType->current.integer, 1);
  // Outside the choices the registry falls back to the default.
  Dvar_SetString(bg_shock_screenType, "sepia");
  EXPECT_EQ(bg_shock_screenType->current.integer, 0);
}

TEST_F(BgDvarsTest, NoSoundBusesMakeNoShockVolumeDvars) {
  const int before = Dvar_GetCount();
  BG_RegisterShockVolumeDvars();
  EXPECT_EQ(Dvar_GetCount(), before);
}

TEST_F(BgDvarsTest, OneShockVolumePerBusAndALongBusNameIsRefused) {
  // A bus name holds 31 characters: the bus table refuses a longer one (naming it), which leaves
  // that bus unnamed and ends the buses before it.
  static const char *const buses[] = {"music", "voice", "an_extremely_long_bus_name_x1234", "ui"};
  const int before = Dvar_GetCount();
  // The capture has to be in place before the buses load, because the refusal is printed by the
  // load.
  PrintCapture capture;
  vkfixture::LoadSoundBuses(buses, 4);
  BG_RegisterShockVolumeDvars();
  // The third name has 32 characters. Only the two buses before it get a dvar; "ui" is a good name
  // but comes after the gap.
  EXPECT_EQ(Dvar_GetCount() - before, 2);
  EXPECT_NE(capture.Text().find("an_extremely_long_bus_name_x1234"), std::string::npos);
  for (int bus : {0, 1}) {
    const dvar_t *d = bg_shock_volume[bus];
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(std::string(d->name), std::string("bg_shock_volume_") + buses[bus]);
    EXPECT_EQ(d->type, DVAR_TYPE_FLOAT);
    EXPECT_EQ(d->reset.value, 0.5f);
    EXPECT_EQ(d->domain.value.min, 0.0f);
    EXPECT_EQ(d->domain.value.max, 1.0f);
    EXPECT_EQ(d->flags, 0x80);
    EXPECT_STREQ(d->description, "");
  }
  EXPECT_EQ(bg_shock_volume[2], nullptr);
  // The longest name fits the dvar's slot exactly; a bus renamed under a used slot keeps the old dvar.
  static const char *const fits[] = {"music", "voice", "an_extremely_long_bus_name_x123", "ui"};
  vkfixture::LoadSoundBuses(fits, 4);
  BG_RegisterShockVolumeDvars();
  ASSERT_NE(bg_shock_volume[2], nullptr);
  // The prefix has 16 characters and the name 31: 47 in all, 48 bytes with the terminator.
  EXPECT_STREQ(bg_shock_volume[2]->name, "bg_shock_volume_an_extremely_long_bus_name_x123");
  static const char *const renamed[] = {"music", "voice", "an_extremely_long_bus_name_x123", "radio"};
  vkfixture::LoadSoundBuses(renamed, 4);
  BG_RegisterShockVolumeDvars();
  EXPECT_STREQ(bg_shock_volume[3]->name, "bg_shock_volume_ui");
  EXPECT_NE(Dvar_FindVar("bg_shock_volume_ui"), nullptr);
  EXPECT_EQ(Dvar_FindVar("bg_shock_volume_radio"), nullptr);
  // Two dvars came from the first registration, two from the second (the long name and "ui") and
  // none from the third.
  EXPECT_EQ(Dvar_GetCount() - before, 4);
}

}  // namespace
