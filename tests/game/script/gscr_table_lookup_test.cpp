// Tables, array keys, structs, client systems, the fixed AI and vehicle answers, the destructible
// switches and the origin, angles and health field setters, through the interpreter. The string
// table is a project-made one in a fast file the zone writer builds.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fixtures/db_fixture.h"
#include "fixtures/print_capture.h"
#include "fixtures/script_cases.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "script/script_public.h"
#include "server/server_public.h"
#include "worldobjects/worldobjects_public.h"

namespace {

using fixtures::ClearReliableCommands;
using fixtures::LastReliableCommand;
using fixtures::ScriptCase;
using fixtures::SetServerClient;

// Exercises table lookups, array keys, structs, client systems, destructible switches and entity
// field setters through script bodies with an expected log, error and client command. The fixture
// builds a zone with the string table in memory, loads it after the game has started and only then
// turns on useFastFile, which the lookups depend on. One test runs all rows in table order, since
// registrations made by one row are used by later ones. The others replay rows by name and read
// what the script leaves in configstrings, event entities, the disabled list and the entity's
// fields.
constexpr int CS_CLIENTSYS_STATES = 1332;

// Some rows mark limits. A lookup with two arguments gets the usage text, but with three it passes
// that check and fails on the fourth parameter. Client systems have eight slots: alpha takes 0,
// beta 1, sys0 to sys5 fill 2 to 7, and "ninth" gets -1. Index 8 passes the bounds check of
// clientsyssetstate and is then refused as unregistered, while 9 and -1 are out of bounds.
const ScriptCase kCases[] = {
    {"lookup",
     "log( tablelookup( \"mp/p44table.csv\", 0, \"b\", 1 ) ); log( tablelookup( \"mp/p44table.csv\", 1, "
     "\"ALPHA\", 2 ) ); log( tablelookup( \"mp/p44table.csv\", 0, \"zzz\", 1 ) );",
     "beta|10|", ""},
    {"lookup istring", "log( tablelookupistring( \"mp/p44table.csv\", 0, \"a\", 1 ) );", "localized string", ""},
    {"lookup missing table", "log( tablelookup( \"mp/nosuch.csv\", 0, \"a\", 1 ) );", "", ""},
    {"lookup column past the end", "log( tablelookup( \"mp/p44table.csv\", 0, \"a\", 9 ) );", "", ""},
    {"lookup usage", "tablelookup( \"mp/p44table.csv\", 0 );", "",
     "USAGE: tableLookup( filename, searchColumnNum, searchValue, returnValueColumnNum )\n"},
    {"lookup istring usage", "tablelookupistring( \"mp/p44table.csv\" );", "",
     "USAGE: tableLookupIString( filename, searchColumnNum, searchValue, returnValueColumnNum )\n"},
    {"lookup fourth", "tablelookup( \"mp/p44table.csv\", 0, \"a\" );", "", "parameter 4 does not exist"},
    {"array keys",
     "a = []; a[ \"x\" ] = 1; a[ \"y\" ] = 2; k = getarraykeys( a ); log( k.size ); "
     "found = 0; for ( i = 0; i < k.size; i++ ) if ( k[ i ] == \"x\" || k[ i ] == \"y\" ) found++; log( found );",
     "2|2", ""},
    {"array keys of empty", "e = []; log( getarraykeys( e ).size );", "0", ""},
    {"array keys of int", "getarraykeys( 5 );", "", "Parameter (int) must be an array"},
    {"struct", "s = spawnstruct(); s.x = 7; log( s.x ); log( isdefined( spawnstruct().x ) );", "7|0", ""},
    {"register",
     "log( clientsysregister( \"alpha\" ) ); log( clientsysregister( \"ALPHA\" ) ); "
     "log( clientsysregister( \"beta\" ) );",
     "0|0|1", ""},
    {"register six more",
     "for ( i = 0; i < 6; i++ ) log( clientsysregister( \"sys\" + i ) ); log( clientsysregister( \"ninth\" ) ); "
     "log( clientsysregister( \"beta\" ) );",
     "2|3|4|5|6|7|-1|1", ""},
    {"set state", "clientsyssetstate( 0, \"a b c\" );", "", "", false, "9 0 \\n\\ALPHA\\s\\a!b!c"},
    {"set state eight", "clientsyssetstate( 8, \"x\" );", "",
     "ClientSysSetState - state index (8) unregistered.  Use ClientSysRegister first."},
    {"set state nine", "clientsyssetstate( 9, \"x\" );", "",
     "ClientSysSetState - state index (9) out of bounds (0 - 8)"},
    {"set state negative", "clientsyssetstate( -1, \"x\" );", "",
     "ClientSysSetState - state index (-1) out of bounds (0 - 8)"},
    {"fixed answers",
     "log( isai( self ) ); log( isai( 5 ) ); log( getaitriggerflags() ); log( getmaxvehicles( 1, 2 ) ); "
     "log( getassignedteam( self ) ); log( issplitscreen() );",
     "0|0|7|16|0|0", ""},
    {"isai without parameter", "isai();", "", "parameter 1 does not exist"},
    {"disable piece", "disabledestructiblepieces( \"wheel\" );", "", ""},
    {"disable eleven",
     "for ( i = 0; i < 11; i++ ) disabledestructiblepieces( \"piece\" + i ); disabledestructiblepieces( \"wheel\" );",
     "", ""},
    {"enable all", "enablealldestructiblepieces();", "", ""},
    {"origin", "self.origin = ( 1, 2, 3 ); log( self.origin );", "(1 2 3)", "", true},
    {"origin type", "self.origin = 5;", "", "type int is not a vector", true},
    {"angles", "self.angles = ( 0, 90, 0 ); log( self.angles );", "(0 90 0)", "", true},
    {"health", "self.health = 50; log( self.health );", "50", "", true},
    {"health type", "self.health = 1.5;", "", "type float is not an int", true},
    {"player health", "self.health = 42; log( self.health );", "42", ""},
};

// Cells are listed row by row, and the row count follows from them: 9 cells in 3 columns make 3
// rows. With 0 columns the count is set to 0, which avoids a division by zero.
zonewriter::StringTableDesc Table(const std::string &name, int columns,
                                  const std::vector<std::optional<std::string>> &cells) {
  zonewriter::StringTableDesc table;
  table.name = name;
  table.columns = columns;
  table.rows = columns ? static_cast<int>(cells.size()) / columns : 0;
  table.cells = cells;
  return table;
}

// The project's table: an id, a name and a number per row; a later row repeats an id.
std::vector<uint8_t> TableZone() {
  zonewriter::ZoneWriter w;
  // Searching column 0 for "b" and returning column 1 gives "beta"; searching column 1 for "ALPHA"
  // finds "alpha" without regard to case, and column 2 gives "10". The name in row "c" is an
  // absent cell, not an empty string.
  w.AddStringTable(Table("mp/p44table.csv", 3,
                         {std::string("a"), std::string("alpha"), std::string("10"), std::string("b"),
                          std::string("beta"), std::string("20"), std::string("c"), std::nullopt, std::string("30")}));
  // Has no rows or columns, so a lookup that ends up in it finds nothing.
  w.AddStringTable(Table("mp/defaultStringTable.csv", 0, {}));
  return w.Build();
}

class Tables : public fixtures::ScriptCaseTest {
 protected:
  void SetUp() override {
    ScriptCaseTest::SetUp();
    StartWithCases({std::begin(kCases), std::end(kCases)});
    // The dvar may exist already from an earlier test, so it is registered only when missing and
    // starts out false.
    if (!Dvar_FindVar("useFastFile")) Dvar_RegisterBool("useFastFile", false, DVAR_INIT, "Load from fast files");
    zones_ = std::make_unique<DirectZoneLoader>();
    // The loader has to be running before it is given a zone; an empty string from LoadDirect
    // means that the load succeeded.
    zones_->Start();
    ASSERT_EQ(zones_->LoadDirect(TableZone()), "");
    // Turned on last, so nothing looks for a table in fast files before the zone is there.
    Dvar_SetBoolByName("useFastFile", true);
    // Commands to every client reach those that are loading or further.
    fixtures::SetServerClientActive(1);
  }
  // Undoes SetUp from the outside in: lookups are switched off, the game shuts down while the zone
  // is still loaded, and only then is the zone unloaded and the loader stopped. Unloading sooner
  // would let the shutdown reach memory that is gone.
  void TearDown() override {
    Dvar_SetBoolByName("useFastFile", false);
    ScriptCaseTest::TearDown();
    zones_->UnloadDirect();
    zones_->Stop();
  }
  // A null self stands for the player. The row's plain-entity flag isn't consulted, so the setter
  // tests pass their entity themselves.
  std::pair<std::string, std::string> RunCase(const char *name, gentity *self = nullptr) {
    return Run(Find(name), self ? self : player_);
  }
  // The newest event entity of the destructible switches, freed after it is read: its parameter.
  static int SwitchEvent() {
    // Stays -1 when no such event exists, which keeps "no event" apart from an event whose
    // parameter is 0. The loop frees every match and returns the parameter of the last, so a call
    // also clears old events before the next step.
    int parm = -1;
    for (gentity &ent : g_entities)
      if (ent.inuse &&
          ent.s.eType == static_cast<int>(ET_FIRST_EVENT) + static_cast<int>(EV_DESTRUCTIBLE_DISABLE_PIECES)) {
        parm = ent.s.eventParm;
        G_FreeEntity(&ent);
      }
    return parm;
  }
  // The list comes back through the pointer and its length as the result; only the length is used.
  static int DisabledCount() {
    const uint16_t *names;
    return Destructible_GetDisabledPieces(&names);
  }
  std::unique_ptr<DirectZoneLoader> zones_;
};

TEST_F(Tables, EveryCaseGivesItsResultsAndError) {
  // Serves as self for the setter rows that are flagged for a plain entity.
  gentity *plain = G_Spawn();
  // The client systems' cases build on each other in table order.
  RunAll(plain, [] {});
}

TEST_F(Tables, LocalizedLookupsGiveTheCellAsALocalizedString) {
  EXPECT_EQ(RunCase("lookup istring").second, "");
  // The row's log shows only "localized string", so the test reads the logged value itself: the
  // first element of the array that the log keeps in the level field args.
  const scr_value_t log = LevelField("args");
  ASSERT_EQ(log.type, SCR_TYPE_OBJECT);
  const scr_value_t cell =
      Scr_GetVariableValue(SCRIPTINSTANCE_SERVER, Scr_FindArrayIndex(SCRIPTINSTANCE_SERVER, log.u.pointerValue, 0));
  // The type is what sets this apart from tablelookup, which gives an ordinary string for the same
  // cell.
  ASSERT_EQ(cell.type, SCR_TYPE_ISTRING);
  EXPECT_STREQ(Scr_StringIdToText(static_cast<scr_string_t>(cell.u.stringValue), SCRIPTINSTANCE_SERVER), "alpha");
}

TEST_F(Tables, WithoutFastFilesALookupSaysSoAndGivesNothing) {
  Dvar_SetBoolByName("useFastFile", false);
  PrintCapture capture;
  // All three lookups give empty text, so the joined log is "||" where it would be "beta|10|" with
  // fast files on.
  EXPECT_EQ(RunCase("lookup"), std::make_pair(std::string("||"), std::string()));
  EXPECT_NE(capture.Text().find("You cannot do table lookups without fastfiles.\n"), std::string::npos);
  // Not even the parameter count is checked first.
  EXPECT_EQ(RunCase("lookup usage"), std::make_pair(std::string(), std::string()));
}

TEST_F(Tables, ClientSystemsLiveInTheirConfigstrings) {
  ASSERT_EQ(RunCase("register").second, "");
  // A name matches without regard to case and the slot takes the newest spelling.
  EXPECT_EQ(Configstring(CS_CLIENTSYS_STATES), "\\n\\ALPHA");
  // Each system has its own configstring, at the base index plus its slot: beta in slot 1 is at
  // 1333.
  EXPECT_EQ(Configstring(CS_CLIENTSYS_STATES + 1), "\\n\\beta");
  // Registration may have sent commands too, so they are dropped and the last one left is the
  // state's.
  ClearReliableCommands(1);
  EXPECT_EQ(RunCase("set state").second, "");
  // Spaces in the state are replaced on the way: "a b c" goes out as "a!b!c".
  EXPECT_EQ(LastReliableCommand(1), "9 0 \\n\\ALPHA\\s\\a!b!c");
  // The state goes to the clients only: the configstring keeps the name alone.
  EXPECT_EQ(Configstring(CS_CLIENTSYS_STATES), "\\n\\ALPHA");
}

TEST_F(Tables, DestructibleSwitchesKeepTheListAndTellTheClients) {
  ASSERT_EQ(RunCase("disable piece").second, "");
  // The event carries the piece's name as a script string id.
  EXPECT_EQ(SwitchEvent(), Scr_FindString("wheel", SCRIPTINSTANCE_SERVER));
  EXPECT_EQ(DisabledCount(), 1);
  ASSERT_EQ(RunCase("disable piece").second, "");
  EXPECT_EQ(DisabledCount(), 1) << "a name is listed once";
  SwitchEvent();
  ASSERT_EQ(RunCase("disable eleven").second, "");
  // The row offers piece0 to piece10 while wheel is already listed, and ends by asking for wheel
  // again. The list stops at its maximum, and the names beyond it are dropped without an error.
  EXPECT_EQ(DisabledCount(), DESTRUCTIBLE_MAX_DISABLED_PIECES);
  SwitchEvent();
  ASSERT_EQ(RunCase("enable all").second, "");
  // Parameter 0 names no piece and tells the clients that all are enabled; a missing event would
  // have given -1.
  EXPECT_EQ(SwitchEvent(), 0);
  EXPECT_EQ(DisabledCount(), 0);
}

TEST_F(Tables, FieldSettersPlaceAndHealEntities) {
  gentity *plain = G_Spawn();
  // An unlinked entity moves without being linked.
  ASSERT_EQ(RunCase("origin", plain).second, "");
  EXPECT_FALSE(plain->linked);
  // The setter writes the trajectory that clients see as well as the origin: a stationary one
  // based at the new place.
  EXPECT_EQ(plain->s.lerp.pos.trType, TR_STATIONARY);
  EXPECT_EQ(plain->s.lerp.pos.trBase[2], 3.0f);
  // A linked one is linked again where it now is.
  Vec3Set(plain->mins, -1, -1, -1);
  Vec3Set(plain->maxs, 1, 1, 1);
  // Linking needs the bounds set above, from which it works out absmin and absmax.
  SV_LinkEntity(plain);
  const float far[3] = {500.0f, 0.0f, 0.0f};
  G_SetOrigin(plain, far);
  ASSERT_EQ(RunCase("origin", plain).second, "");
  EXPECT_TRUE(plain->linked);
  // With the origin's x at 1 and mins at -1, the box starts near 0; around x 500 it would start
  // near 499.
  EXPECT_LT(plain->absmin[0], 10.0f) << "linked around the new origin, not at x 500";
  ASSERT_EQ(RunCase("angles", plain).second, "");
  EXPECT_EQ(plain->s.lerp.apos.trBase[1], 90.0f);
  // Health: an entity's maximum follows, a player's health stat does.
  ASSERT_EQ(RunCase("health", plain).second, "");
  EXPECT_EQ(plain->health, 50);
  // For an entity without a client, the setter writes both health and its maximum.
  EXPECT_EQ(plain->maxHealth, 50);
  ASSERT_EQ(RunCase("player health").second, "");
  EXPECT_EQ(player_->health, 42);
  // A player's health goes to the stat in the player state too, while the maximum isn't raised to
  // 42.
  EXPECT_EQ(player_->client->ps.stats[STAT_HEALTH], 42);
  EXPECT_EQ(player_->maxHealth, 0);
}

}  // namespace
