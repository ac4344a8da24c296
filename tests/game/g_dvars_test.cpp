// The game dvars against their table (read here with a parser of its own), the re-registration
// rules for the dvars other subsystems registered first, and the constant script strings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "bgame/bgame_public.h"
#include "fixtures/spine_test_support.h"
#include "game/g_dvars.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "script/script_public.h"

namespace {

// Parses the rows of a text table into strings and holds them against the dvars that
// G_RegisterDvars leaves in the registry, so a value changed on one side alone fails. ReadRows
// picks the section, Cells and Trim split a row, and Text and Bound turn cells into the values a
// dvar holds. The dvar cases start from an emptied registry and set a dvar by command first where
// they need an earlier value. The constant string case has no fixture: it starts the string table
// itself and runs start and full shutdown twice.
struct TextRow {
  std::string name, type, def, domain, flags, desc;
};

// Strips spaces but not tabs. A blank cell has no first non-space, so it returns before the length
// is computed from two npos values.
std::string Trim(const std::string &s) {
  size_t b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// The two characters at each end are the row's outer bars with their spaces. "| a | b |" has 9
// characters, so body is the 5 characters "a | b" and the cells are "a" and "b".
std::vector<std::string> Cells(const std::string &line) {
  std::vector<std::string> cells;
  const std::string body = line.substr(2, line.size() - 4);
  for (size_t start = 0;;) {
    const size_t bar = body.find(" | ", start);
    cells.push_back(Trim(body.substr(start, bar == std::string::npos ? std::string::npos : bar - start)));
    if (bar == std::string::npos) break;
    start = bar + 3;
  }
  return cells;
}

// The texts of the table: the outer quotes off, \n as a line feed.
std::string Text(const std::string &quoted) {
  // The bare word, without quotes, is how the table writes an empty string; a quoted text goes on
  // to lose its quotes below.
  if (quoted == "empty") return "";
  std::string out = quoted.substr(1, quoted.size() - 2);
  for (size_t at; (at = out.find("\\n")) != std::string::npos;) out.replace(at, 2, "\n");
  return out;
}

std::vector<TextRow> ReadRows(const std::string &section) {
  std::ifstream in(std::string(VK_SOURCE_DIR) + "/tools/gametables/game_tables.txt");
  std::vector<TextRow> rows;
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    // Every heading decides anew whether its rows count. The " (" after the name keeps a section
    // whose name merely begins with the same word from matching.
    if (line.rfind("## ", 0) == 0) inside = line.rfind("## " + section + " (", 0) == 0;
    // Data rows have their name in backquotes, which tells them from the column titles and the
    // rule under them.
    if (!inside || line.rfind("| `", 0) != 0) continue;
    const std::vector<std::string> c = Cells(line);
    // A text that contains " | " splits into more than six cells and drops its row here; the row
    // count asserted by the test then shows it.
    if (c.size() != 6) continue;
    rows.push_back({c[0].substr(1, c[0].size() - 2), c[1], c[2], c[3], c[4], c[5]});
  }
  return rows;
}

float Bound(const std::string &s) {
  if (s == "max") return DVAR_FLOAT_UNBOUNDED;
  if (s == "-max") return -DVAR_FLOAT_UNBOUNDED;
  return strtof(s.c_str(), nullptr);
}

class GameDvars : public ::testing::Test {
 protected:
  // The cases register the game's dvars from the start: what other tests of the process set
  // (dedicated, ui_maxclients) must not be found registered already.
  void SetUp() override {
    Sys_InitMainThread();
    SpineTestEmptyRegistry();
    SpineTestInitCommandsAndDvars();
  }
  void TearDown() override { SpineTestEmptyRegistry(); }
};

TEST_F(GameDvars, EveryRowRegistersWithItsDefaultDomainFlagsAndDescription) {
  const std::vector<TextRow> rows = ReadRows("dvars");
  // Checked first, because a missing file or skipped rows would otherwise leave the loops below
  // with less to compare and still pass.
  ASSERT_EQ(rows.size(), 191u);
  ASSERT_EQ(G_DVAR_COUNT, 191);
  G_RegisterDvars();
  size_t order = 0;
  for (const g_dvar_row_t &row : gDvarRows) {
    // Hook rows do not advance order, so the remaining rows must match the text table one for one
    // in sequence.
    if (row.hook != G_DVAR_HOOK_NONE) continue;
    ASSERT_LT(order, rows.size());
    EXPECT_EQ(rows[order++].name, row.name);  // registration order
  }
  for (const TextRow &r : rows) {
    SCOPED_TRACE(r.name);
    const dvar_t *d = Dvar_FindVar(r.name.c_str());
    ASSERT_NE(d, nullptr);
    // Flags registered earlier by the engine stay set (registrations add flags).
    const int flags = static_cast<int>(strtol(r.flags.c_str(), nullptr, 16));
    EXPECT_EQ(d->flags & flags, flags);
    EXPECT_STREQ(d->description, Text(r.desc).c_str());
    if (r.name == "dedicated" || r.name == "sv_cheats" || r.name == "sv_maxclients") continue;  // checked below
    if (r.type == "bool") {
      ASSERT_EQ(d->type, DVAR_TYPE_BOOL);
      EXPECT_EQ(d->reset.enabled, r.def == "true");
    } else if (r.type == "int") {
      ASSERT_EQ(d->type, DVAR_TYPE_INT);
      EXPECT_EQ(d->reset.integer, atoi(r.def.c_str()));
      if (r.domain == "any") {
        EXPECT_EQ(d->domain.integer.min, INT32_MIN);
        EXPECT_EQ(d->domain.integer.max, INT32_MAX);
      } else {
        // The separator is four characters long: in "1 .. 64" dots is 1, so the bounds are "1" and
        // "64".
        const size_t dots = r.domain.find(" .. ");
        EXPECT_EQ(d->domain.integer.min, atoi(r.domain.substr(0, dots).c_str()));
        EXPECT_EQ(d->domain.integer.max, atoi(r.domain.substr(dots + 4).c_str()));
      }
    } else if (r.type == "float") {
      ASSERT_EQ(d->type, DVAR_TYPE_FLOAT);
      EXPECT_FLOAT_EQ(d->reset.value, strtof(r.def.c_str(), nullptr));
      const size_t dots = r.domain.find(" .. ");
      EXPECT_EQ(d->domain.value.min, Bound(r.domain.substr(0, dots)));
      EXPECT_EQ(d->domain.value.max, Bound(r.domain.substr(dots + 4)));
    } else if (r.type == "string") {
      ASSERT_EQ(d->type, DVAR_TYPE_STRING);
      EXPECT_STREQ(d->reset.string, Text(r.def).c_str());
    } else if (r.type == "color") {
      ASSERT_EQ(d->type, DVAR_TYPE_COLOR);
      float want[4];
      sscanf(r.def.c_str(), "%f %f %f %f", &want[0], &want[1], &want[2], &want[3]);
      // A colour is kept as one byte per channel, so a difference of one step is allowed: 0.5 may
      // be held as 127 or 128, and both pass.
      for (int i = 0; i < 4; ++i) EXPECT_NEAR(d->reset.color[i] / 255.0f, want[i], 1.0f / 255.0f);
    } else if (r.type == "enum") {
      ASSERT_EQ(d->type, DVAR_TYPE_ENUM);
      // An enum's default is an index into its strings. The table cell still has its quotes, so
      // they are added to the dvar's text.
      EXPECT_EQ('"' + std::string(d->domain.enumeration.strings[d->reset.integer]) + '"', r.def);
    }
  }
  // The hooks: the shared rules' dvars and the missile dvars come with the game's.
  EXPECT_NE(Dvar_FindVar("bg_viewKickScale"), nullptr);
  EXPECT_EQ(missileDvars.missileJavTurnDecel, Dvar_FindVar("missileJavTurnDecel"));
  EXPECT_EQ(missileDvars.missileJavTurnDecel->domain.value.max, 1.0f);
  // Compared whole, unlike the table rows above: an additional flag on these dvars fails.
  EXPECT_EQ(missileDvars.missileWaterMaxDepth->flags, DVAR_CHEAT);
  EXPECT_EQ(missileDvars.missileDebugDraw->flags, 0);
  EXPECT_STREQ(missileDvars.missileJavClimbToOwner->description, "");
  EXPECT_EQ(G_MISSILE_DVAR_COUNT, 3 + 16 + 3);
}

TEST_F(GameDvars, MaxClientsIsBoundedByUiMaxClientsAndADedicatedServerStaysOne) {
  // Both values must be set before registration, which takes the upper bound of sv_maxclients and
  // the mode of dedicated from them.
  Dvar_SetCommand("ui_maxclients", "18");
  Dvar_SetCommand("dedicated", "1");
  Com_RegisterCommonDvars();
  G_RegisterDvars();
  const dvar_t *maxclients = gameDvars.sv_maxclients;
  EXPECT_EQ(maxclients->domain.integer.min, 1);
  EXPECT_EQ(maxclients->domain.integer.max, 18);
  Dvar_SetCommand("sv_maxclients", "19");
  // 19 lies above the bound of 18, so nothing is latched; the next command shows that the bound
  // itself is accepted.
  EXPECT_EQ(maxclients->latched.integer, maxclients->current.integer);  // refused
  Dvar_SetCommand("sv_maxclients", "18");
  EXPECT_EQ(maxclients->latched.integer, 18);
  EXPECT_EQ(maxclients->flags & 0x25, 0x25);

  const dvar_t *dedicated = gameDvars.dedicated;
  EXPECT_NE(dedicated->flags & DVAR_ROM, 0);
  EXPECT_STREQ(dedicated->description, "Dedicated server");
  Dvar_SetCommand("dedicated", "0");
  // The read-only flag makes the command fail altogether: neither the current nor the latched
  // value moves.
  EXPECT_EQ(dedicated->current.integer, 1);
  EXPECT_EQ(dedicated->latched.integer, 1);

  // Passwords are secrets.
  EXPECT_TRUE(Dvar_IsSecret(gameDvars.g_password));
}

TEST_F(GameDvars, AListenServerKeepsDedicatedLatchedAndWritable) {
  G_RegisterDvars();
  EXPECT_EQ(gameDvars.dedicated->flags & DVAR_ROM, 0);
  EXPECT_NE(gameDvars.dedicated->flags & DVAR_LATCH, 0);
  EXPECT_STREQ(gameDvars.sv_cheats->description, "Enable cheats");
}

TEST(GameConstStrings, OneIdPerTextEverySlotValidAgainAfterAFullShutdownAndANewStart) {
  Sys_InitMainThread();
  Scr_InitStrings(SCRIPTINSTANCE_SERVER);
  EXPECT_EQ(SCR_CONST_SLOT_COUNT, 390);
  // Two fewer texts than slots: active and j_head each have a second slot with the same text, and
  // the set of ids below counts such a pair once.
  EXPECT_EQ(SCR_CONST_TEXT_COUNT, 388);
  // The second round shows that initialisation fills the slots again after the shutdown at the end
  // of the first has released their strings.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    G_InitScriptConstStrings();
    std::set<uint16_t> ids;
    for (const scr_const_row_t &row : scrConstRows) {
      ASSERT_NE(*row.slot, 0) << row.text;
      EXPECT_STREQ(Scr_StringIdToText(*row.slot, SCRIPTINSTANCE_SERVER), row.text);
      EXPECT_NE(Scr_StringUserBits(*row.slot, SCRIPTINSTANCE_SERVER) & SCR_STRING_USER_MAP, 0u) << row.text;
      ids.insert(*row.slot);
    }
    EXPECT_EQ(ids.size(), 388u);
    EXPECT_EQ(scr_const.active, scr_const.active_2);
    EXPECT_EQ(scr_const.j_head, scr_const.j_head_2);
    EXPECT_EQ(scr_const.trigger, Scr_FindString("trigger", SCRIPTINSTANCE_SERVER));
    EXPECT_EQ(scr_const.emptystring, Scr_FindString("", SCRIPTINSTANCE_SERVER));
    EXPECT_NE(scr_const.tempEntity, Scr_FindString("tempentity", SCRIPTINSTANCE_SERVER));  // case kept
    // The full shutdown releases the map-lifetime strings.
    Scr_FreeScripts(SCRIPTINSTANCE_SERVER);
    // An id of 0 means that no string with this text exists any more.
    EXPECT_EQ(Scr_FindString("turret_on_vistarget", SCRIPTINSTANCE_SERVER), 0);
  }
}

}  // namespace
