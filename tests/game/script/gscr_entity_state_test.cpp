// Entity queries and entity state methods through the interpreter: places and bounds, the eye,
// velocities, health as a fraction, stances, touching, use, delete, models, damage with its
// defaults, visibility masks, contents, path switches and the player-only switches.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "fixtures/entity_models_fixture.h"
#include "fixtures/print_capture.h"
#include "fixtures/script_cases.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"

namespace {

using fixtures::ScriptCase;

// The same bit is tested in the entity's lerp flags and, for a player, in the player state's
// flags.
constexpr int kNoDraw = 0x20;

// The level fields the test reads back: the compiler's own copies of field names are released
// when loading ends, so the names are kept as texts of the script too.
const char kHelpers[] = R"(
fieldnames()
{
	names = "made";
	names = "other";
}

made( e )
{
	level.made = e;
	return e;
}

at( x, y, z )
{
	return made( spawn( "script_origin", ( x, y, z ) ) );
}

heard( e, note )
{
	e waittill( note );
	log( note );
}

user( e )
{
	e waittill( "trigger", who );
	log( who == self );
}

huge()
{
	return 100000000000000000000.0 * 100000000000000000000.0;
}
)";

// Many rows use level.made or level.other, or need a state set from C++, so the tests run them by
// name in a fixed order and not all in one go. huge() is 1e20 * 1e20, past the end of a float, so
// it gives infinity; huge() * 0 is then not a number. A row may end with the reliable command
// expected for client 1.
const ScriptCase kStateCases[] = {
    {"place and bounds",
     "e = at( 1, 2, 3 ); log( e getorigin() ); log( e getangles() ); log( e getmins() ); log( e getmaxs() );",
     "(1 2 3)|(0 0 0)|(0 0 0)|(0 0 0)", ""},
    {"eye", "e = at( 0, 0, 0 ); log( e geteye() ); log( e geteyeapprox() );", "(0 0 40)|(0 0 40)", ""},
    {"player eye", "log( self geteye() );", "(0 0 40)", ""},
    {"plain velocity", "e = at( 0, 0, 0 ); log( e getvelocity() );", "(0 0 0)", ""},
    {"player velocity", "log( self getvelocity() );", "(1 2 3)", ""},
    {"clan", "log( self getclanid() ); log( self getclanname() );", "0|", ""},
    {"player normal health", "log( self getnormalhealth() );", "0.5f", ""},
    {"plain normal health", "e = at( 0, 0, 0 ); e.health = 30; log( e getnormalhealth() );", "30f", ""},
    {"normal health clamped", "self setnormalhealth( 2 ); log( self.health );", "100", "", false, "J \"0\""},
    {"normal health rounded", "self setnormalhealth( 0.256 ); log( self.health );", "26", ""},
    {"normal health zero", "self setnormalhealth( 0 ); log( self.health );", "50", ""},
    {"plain fraction alone", "e = at( 0, 0, 0 ); e setnormalhealth( 1 ); e setnormalhealth( 0.5 ); log( e.health );",
     "1", ""},
    {"plain own maximum", "e = level.made; e setnormalhealth( 0.3333 ); log( e.health );", "66", ""},
    {"normal health at the int's end", "self setnormalhealth( 1 ); log( self.health );", "2147483647", ""},
    {"plain maximum at the int's end", "e = level.made; e setnormalhealth( 1 ); log( e.health );", "2147483647", ""},
    {"plain fraction no number", "e = at( 0, 0, 0 ); e.health = 7; e setnormalhealth( huge() * 0 ); log( e.health );",
     "7", ""},
    {"plain fraction far below", "e = at( 0, 0, 0 ); e.health = 7; e setnormalhealth( 0 - huge() ); log( e.health );",
     "7", ""},
    {"stance", "log( self getstance() );", "stand", ""},
    {"stance of plain", "e = at( 0, 0, 0 ); e getstance();", "", "GetStance is only defined for players."},
    {"touching", "log( level.made istouching( self ) ); log( self istouching( level.made ) );", "1|1", ""},
    {"pair", "level.other = at( 0, 0, 0 ); at( 0, 0, 0 );", "", ""},
    {"two shapes", "level.made istouching( level.other );", "",
     "istouching cannot be called on 2 brush/cylinder entities"},
    {"useby", "e = at( 0, 0, 0 ); thread user( e ); e useby( self );", "1", ""},
    {"use made", "level.made useby( self );", "", ""},
    {"delete", "e = at( 0, 0, 0 ); thread heard( e, \"death\" ); e delete(); log( isdefined( e ) );", "0|death", ""},
    {"delete player", "self delete();", "", "Cannot delete a client entity"},
    {"delete while thinking", "level.made delete();", "", "Cannot delete entity during its think"},
    {"setmodel", "e = made( spawn( \"script_model\", ( 0, 0, 0 ) ) ); e setmodel( \"entity_body\" ); log( e.model );",
     "entity_body", ""},
    {"enemy model", "e = at( 0, 0, 0 ); e setenemymodel( \"entity_hat\" );", "", ""},
    {"no enemy model", "level.made setenemymodel( \"\" );", "", ""},
    {"damage usage", "self dodamage( 10 );", "",
     "Usage: doDamage( <health>, <source position>, <attacker>, <inflictor>, <mod> )\n"},
    {"damage too many", "self dodamage( 10, ( 0, 0, 0 ), self, self, 1, \"MOD_GRENADE\", 0, 0 );", "",
     "Usage: doDamage( <health>, <source position>, <attacker>, <inflictor>, <mod> )\n"},
    {"damage defaults",
     "self dodamage( 10, self.origin + ( 0, 0, -5 ) ); d = level.playerdamage; log( d[ \"mod\" ] ); "
     "log( d[ \"loc\" ] ); log( d[ \"flags\" ] ); log( d[ \"dir\" ] );",
     "MOD_UNKNOWN|head|0|(0 0 1)", ""},
    {"damage no location", "self dodamage( 10, ( 0, 0, 0 ), self, self, 0 ); log( level.playerdamage[ \"loc\" ] );",
     "none", ""},
    {"damage mod and flags",
     "self dodamage( 10, ( 0, 0, 0 ), self, self, 1, \"MOD_GRENADE\", 4 ); d = level.playerdamage; "
     "log( d[ \"mod\" ] ); log( d[ \"loc\" ] ); log( d[ \"flags\" ] );",
     "MOD_GRENADE|head|4", ""},
    {"damage from the origin", "self dodamage( 10, self.origin ); log( isdefined( level.playerdamage[ \"dir\" ] ) );",
     "0", ""},
    {"damage attacker", "self dodamage( 10, ( 0, 0, 0 ), level );", "", "not an entity"},
    {"damage past the int", "self dodamage( huge(), self.origin ); log( level.playerdamage[ \"damage\" ] );",
     "2147483647", ""},
    {"damage no number",
     "level.playerdamage = undefined; self dodamage( huge() * 0, self.origin ); log( isdefined( level.playerdamage ) );",
     "0", ""},
    {"damage source invalid", "self dodamage( 10, ( huge(), 0, 0 ) );", "",
     "Source Damage vector is invalid : inf 0.000000 0.000000"},
    {"hide", "e = at( 0, 0, 0 ); e hide();", "", ""},
    {"show to one player", "level.made showtoplayer( self );", "", ""},
    {"show", "level.made show();", "", ""},
    {"ghost", "e = at( 0, 0, 0 ); e ghost();", "", ""},
    {"hide player", "self hide();", "", ""},
    {"show player", "self show();", "", ""},
    {"show to a plain entity", "e = at( 0, 0, 0 ); e showtoplayer( at( 1, 0, 0 ) );", "",
     "showToClient error: param must be a client entity\n"},
    {"contents", "e = at( 0, 0, 0 ); log( e setcontents( 5 ) ); log( e setcontents( 0 ) );", "0|5", ""},
    {"brush disconnect", "level.made disconnectpaths();", "",
     "script_brushmodel must have DYNAMICPATH set to disconnect paths"},
    {"brush connect", "level.made connectpaths();", "", "script_brushmodel must have DYNAMICPATH set to connect paths"},
    {"other disconnect", "e = at( 0, 0, 0 ); e disconnectpaths();", "",
     "entity of type 'script_origin' cannot disconnect paths.\n \n "},
    {"other connect", "e = at( 0, 0, 0 ); e connectpaths();", "",
     "entity of type 'script_origin' cannot connect paths \n\n"},
    {"blocking paths", "level.made disconnectpaths(); level.made connectpaths();", "", ""},
    {"stable missile", "self setstablemissile( 1 );", "", ""},
    {"stable missile off", "self setstablemissile( 0 );", "", ""},
    {"stable missile plain", "e = at( 0, 0, 0 ); e setstablemissile( 1 );", "", "Type should be a player"},
    {"move speed", "self setmovespeedscale( 0.5 );", "", ""},
    {"move speed plain", "e = at( 0, 0, 0 ); e setmovespeedscale( 0.5 );", "", ""},
    {"brush model center", "e = at( 2, 4, 6 ); e setcontents( 1 ); log( getbrushmodelcenter( e ) );", "(2 4 6)", ""},
};

// Rows run with the player as self unless a test calls Run with another entity. Fields of level
// outlive a row, which lets a test change the entity in C++ and then run a further row on it.
class ScriptEntityState : public fixtures::ScriptCaseTest {
 protected:
  static constexpr scr_instance_t kInstance = SCRIPTINSTANCE_SERVER;

  void SetUp() override {
    ScriptCaseTest::SetUp();
    StartWithCases({std::begin(kStateCases), std::end(kStateCases)}, kHelpers, fixtures::EntityModelMembers());
    // The bot as a spawned player: its entity type and box.
    player_->s.eType = ET_PLAYER;
    // The box is 30 wide and 70 high and stands on the origin; the touching test depends on it.
    Vec3Set(player_->mins, -15, -15, 0);
    Vec3Set(player_->maxs, 15, 15, 70);
    // The models get their numbers while the flag is up, before the rows that name them run.
    level.initializing = 1;
    for (const char *model : {"entity_body", "entity_hat"}) ASSERT_GT(G_ModelIndex(model), 0);
    level.initializing = 0;
  }
  gentity *Made() { return LevelEntity("made"); }
  // Gives null, without a test failure, when the field holds no object. Callers that use the
  // result unchecked rely on an earlier row having set it.
  gentity *LevelEntity(const char *field) {
    const scr_value_t v = LevelField(field);
    if (v.type != SCR_TYPE_OBJECT) return nullptr;
    return &g_entities[Scr_GetEntityIdRef(kInstance, v.u.pointerValue).entnum];
  }
  // Runs a named case and checks it; the entity it made last (level.made).
  gentity *RunCase(const char *name) {
    const size_t i = Find(name);
    // Old commands are dropped first, so that the one compared below can only come from this row.
    fixtures::ClearReliableCommands(1);
    const auto [logged, error] = Run(i, player_);
    EXPECT_EQ(logged, cases_[i].logged) << name;
    EXPECT_EQ(error, cases_[i].error) << name;
    // Rows that name no command leave this null and are not checked for one.
    if (cases_[i].command) {
      EXPECT_EQ(fixtures::LastReliableCommand(1), cases_[i].command) << name;
    }
    // When the row makes no entity this is the one left by an earlier row.
    return Made();
  }
  // A plain entity as the case's level.made, for cases that need a state scripts cannot give.
  gentity *MakePlain(const float *origin) {
    // "ghost" makes a script_origin and stores it in level.made, replacing the one before. The
    // entity therefore comes with the no-draw flag set.
    RunCase("ghost");
    gentity *e = Made();
    // Only currentOrigin is written, straight into the entity.
    Vec3Copy(origin, e->currentOrigin);
    return e;
  }
};

TEST_F(ScriptEntityState, PlacesAndBounds) {
  RunCase("place and bounds");
  RunCase("eye");
  // The eye is 40 units up whatever the stance.
  Vec3Clear(player_->currentOrigin);
  // The player is ducked on purpose: a height taken from the stance would not give the expected
  // 40.
  player_->client->ps.pm_flags = PMF_DUCKED;
  RunCase("player eye");
  player_->client->ps.pm_flags = 0;
  RunCase("plain velocity");
  ASSERT_NE(player_->sentient, nullptr);
  Vec3Set(player_->client->ps.velocity, 1, 2, 3);
  RunCase("player velocity");
  RunCase("clan");
  RunCase("brush model center");
}

TEST_F(ScriptEntityState, NormalHealth) {
  // 50 of 100 is the 0.5 that the first row reads. A plain entity without a maximum gives its bare
  // health instead, 30 in the next row.
  player_->client->maxhealth = 100;
  player_->health = 50;
  RunCase("player normal health");
  RunCase("plain normal health");
  // The next row is the one that expects a reliable command, so client 1 has to be active before
  // it.
  fixtures::SetServerClientActive(1);
  RunCase("normal health clamped");
  // A player's health is rounded: 100 * 0.256 = 25.6 gives 26. The fraction 2 in the row before
  // was held at 1, which gave 100.
  RunCase("normal health rounded");
  // The row before left 26; from 50 it can be seen that the refused 0 changes nothing.
  player_->health = 50;
  {
    // The refusal is printed and does not stop the script, so the row expects no error and the
    // text is looked for here.
    PrintCapture capture;
    RunCase("normal health zero");
    EXPECT_NE(capture.Text().find("ERROR: Cannot setnormalhealth to 0 or below.\n"), std::string::npos);
  }
  // Without a maximum of its own the entity gets the fraction 1 as health 1, and the 0.5 after it
  // leaves that at 1.
  RunCase("plain fraction alone");
  // An entity with its own maximum takes that times the fraction, truncated.
  Made()->maxHealth = 200;
  // 200 * 0.3333 = 66.66 gives 66, where a player would get 67. The row works on level.made, the
  // entity whose maximum was just set.
  RunCase("plain own maximum");
  // Maxima and fractions at the int's and the float's ends: held, never converted out of range.
  Made()->maxHealth = INT_MAX;
  // As a float INT_MAX becomes 2147483648, one more than an int can hold, so even the fraction 1
  // has to be held at 2147483647.
  RunCase("plain maximum at the int's end");
  player_->client->maxhealth = INT_MAX;
  RunCase("normal health at the int's end");
  // Not a number and minus infinity are both ignored: the health stays 7.
  for (const char *name : {"plain fraction no number", "plain fraction far below"}) RunCase(name);
}

TEST_F(ScriptEntityState, Stances) {
  const struct {
    int pmFlags;
    // With both flags set prone wins over ducked, so the order in which they are tested matters.
    const char *stance;
  } kStances[] = {{PMF_PRONE | PMF_DUCKED, "prone"}, {PMF_PRONE, "prone"}, {PMF_DUCKED, "crouch"}, {0, "stand"}};
  const size_t i = Find("stance");
  for (const auto &row : kStances) {
    player_->client->ps.pm_flags = row.pmFlags;
    // Run is called directly because the table's row expects "stand" alone. The empty second
    // string means no script error.
    EXPECT_EQ(Run(i, player_), std::make_pair(std::string(row.stance), std::string())) << row.pmFlags;
  }
  player_->client->ps.pm_flags = 0;
  RunCase("stance of plain");
}

TEST_F(ScriptEntityState, TouchingTestsTheBoxAgainstTheShape) {
  // A radius trigger round the player: the player's box is tested against the cylinder.
  Vec3Copy(player_->client->ps.origin, player_->currentOrigin);
  // The trigger becomes level.made, which the "touching" row tests against self in both
  // directions.
  gentity *trigger = MakePlain(player_->currentOrigin);
  trigger->svFlags |= SVF_CYLINDER;
  Vec3Set(trigger->mins, -20, -20, 0);
  Vec3Set(trigger->maxs, 20, 20, 50);
  RunCase("touching");
  // Moved 100 along x the two are far apart: the cylinder reaches 20 and the player's box 15.
  trigger->currentOrigin[0] += 100;
  EXPECT_EQ(Run(Find("touching"), player_).first, "0|0");
  // A flat box is grown up and down to its width: a cylinder 10 above a box 2 high is reached.
  const float zero[3] = {0, 0, 0};
  // This one is made first and passed as self; the next MakePlain puts the trigger in level.made.
  gentity *flat = MakePlain(zero);
  Vec3Set(flat->mins, -20, -20, 0);
  Vec3Set(flat->maxs, 20, 20, 2);
  const float above[3] = {0, 0, 10};
  trigger = MakePlain(above);
  trigger->svFlags |= SVF_CYLINDER;
  // The mins stay zero from the spawn, so the cylinder spans heights 10 to 15.
  Vec3Set(trigger->maxs, 5, 5, 5);
  // The box is 40 wide and 2 high, so it is grown and reaches the cylinder, though its own top is
  // at 2.
  EXPECT_EQ(Run(Find("touching"), flat).first, "1|1");
  // Without the growth the box would end 8 units below the cylinder: a tall thin box is not grown.
  Vec3Set(flat->mins, -1, -1, 0);
  // Now 2 wide and 2 high, the box has no width beyond its height to grow to, so the gap from 2 to
  // 10 stays.
  Vec3Set(flat->maxs, 1, 1, 2);
  EXPECT_EQ(Run(Find("touching"), flat).first, "0|0");
  // Two shapes cannot test each other.
  RunCase("pair");
  // "pair" spawned two entities: level.other keeps the first and level.made the second. A disk
  // counts as a shape just as a cylinder does.
  LevelEntity("other")->svFlags |= SVF_DISK;
  Made()->svFlags |= SVF_CYLINDER;
  RunCase("two shapes");
  // The cylinder flag is taken off so that the brush model alone makes level.made a shape in the
  // second run.
  Made()->svFlags &= ~SVF_CYLINDER;
  Made()->bmodel = 1;
  RunCase("two shapes");
}

TEST_F(ScriptEntityState, UseAndDelete) {
  // The thread waits for "trigger" before useby is called, and logs 1 when the user passed along
  // is self.
  RunCase("useby");
  // The use operation of the entity's handler row runs after the notify.
  gentity *hurt = MakePlain(player_->currentOrigin);
  hurt->handler = ENT_HANDLER_TRIGGER_HURT;
  RunCase("use made");
  // The changed handler is the visible trace of the use operation: using the trigger switched it
  // off.
  EXPECT_EQ(hurt->handler, ENT_HANDLER_TRIGGER_HURT_OFF);
  // The deleting thread logs first and already finds the entity undefined; the thread waiting for
  // "death" logs after it.
  RunCase("delete");
  RunCase("delete player");
  gentity *e = MakePlain(player_->currentOrigin);
  // An entity cannot be deleted while its own think runs, so its number is put here as if that
  // were the case.
  level.currentEntityThink = e->s.number;
  RunCase("delete while thinking");
  // The refused delete must leave the entity in its slot.
  EXPECT_TRUE(e->inuse);
  // Back to -1, which matches no entity number.
  level.currentEntityThink = -1;
}

TEST_F(ScriptEntityState, ModelsAndEnemyModels) {
  gentity *e = RunCase("setmodel");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->model, G_ModelIndex("entity_body"));
  // setmodel has to build the server's animated model and link the entity, not just store the
  // number.
  EXPECT_NE(Com_GetServerDObj(e->s.number), nullptr);
  EXPECT_TRUE(e->linked);
  e = RunCase("enemy model");
  // The enemy model travels in the entity state's un3 and leaves the entity's own model at 0.
  EXPECT_EQ(e->s.un3, G_ModelIndex("entity_hat"));
  EXPECT_EQ(e->model, 0);
  // This row works on the same entity through level.made, so e is still the one to check; the
  // empty name clears the number to 0.
  RunCase("no enemy model");
  EXPECT_EQ(e->s.un3, 0);
}

TEST_F(ScriptEntityState, DamageDefaultsAndErrors) {
  // The rows read what the damage leaves in level.playerdamage, so the player has to be open to
  // damage first.
  player_->canDamage = 1;
  // The direction is of unit length and runs from the source to the player: a source 5 below gives
  // (0 0 1), and a source at the player's own origin gives none. Infinite damage is held at
  // 2147483647. "damage no number" clears level.playerdamage first, since the row before has
  // filled it; finding it still undefined shows that no damage was done.
  for (const char *name : {"damage usage", "damage too many", "damage defaults", "damage no location",
                           "damage mod and flags", "damage from the origin", "damage attacker", "damage source invalid",
                           "damage past the int", "damage no number"})
    RunCase(name);
}

TEST_F(ScriptEntityState, VisibilityMasks) {
  // hide sets the no-draw flag and also all 64 mask bits, one for each client slot.
  gentity *e = RunCase("hide");
  EXPECT_NE(e->s.lerp.eFlags & kNoDraw, 0);
  EXPECT_EQ(e->clientMask[0], -1);
  EXPECT_EQ(e->clientMask[1], -1);
  // Shown to one player only: drawn, and hidden from every other client slot.
  RunCase("show to one player");
  EXPECT_EQ(e->s.lerp.eFlags & kNoDraw, 0);
  // The row works on the entity that was just hidden. Only the player's own bit is cleared, and
  // the no-draw flag has to go too or that player would still not see it.
  EXPECT_EQ(e->clientMask[0], ~(1 << player_->s.number));
  EXPECT_EQ(e->clientMask[1], -1);
  RunCase("show");
  EXPECT_EQ(e->clientMask[0], 0);
  EXPECT_EQ(e->clientMask[1], 0);
  // Unlike hide, ghost sets the no-draw flag but leaves the first mask word at 0. e now points to
  // a new entity.
  e = RunCase("ghost");
  EXPECT_NE(e->s.lerp.eFlags & kNoDraw, 0);
  EXPECT_EQ(e->clientMask[0], 0);
  RunCase("hide player");
  // For a player the flag is kept in two places, the player state and the entity state, and hide
  // has to set both.
  EXPECT_NE(player_->client->ps.eFlags & kNoDraw, 0);
  EXPECT_NE(player_->s.lerp.eFlags & kNoDraw, 0);
  RunCase("show player");
  EXPECT_EQ(player_->client->ps.eFlags & kNoDraw, 0);
  RunCase("show to a plain entity");
}

TEST_F(ScriptEntityState, ContentsAndPaths) {
  // setcontents returns the value it replaces, so "contents" logs 0 and then the 5 it had set
  // itself.
  for (const char *name : {"contents", "other disconnect", "other connect"}) RunCase(name);
  gentity *e = MakePlain(player_->currentOrigin);
  // The path methods choose by classname: as a script_origin the entity would be refused outright,
  // while as a script_brushmodel it is asked for DYNAMICPATH.
  Scr_SetStringSlot(kInstance, scr_const.script_brushmodel, &e->classname);
  RunCase("brush disconnect");
  RunCase("brush connect");
  // With this flag set by hand, both calls go through without the DYNAMICPATH error of the two
  // rows before.
  e->flags |= FL_BLOCKS_PATHS;
  RunCase("blocking paths");
  // Restoring the links marks the entity as no longer blocking paths.
  EXPECT_EQ(e->flags & FL_BLOCKS_PATHS, 0);
}

TEST_F(ScriptEntityState, PlayerSwitches) {
  RunCase("stable missile");
  // The switch is kept as a bit in the entity's flags; any value of that bit other than zero will
  // do.
  EXPECT_NE(player_->flags & 0x20000, 0);
  RunCase("stable missile off");
  EXPECT_EQ(player_->flags & 0x20000, 0);
  RunCase("stable missile plain");
  RunCase("move speed");
  EXPECT_FLOAT_EQ(player_->client->moveSpeedScale, 0.5f);
  // The test looks for just a part of the message, so the row is run directly: RunCase would
  // compare the whole error with the table's empty one.
  const auto [logged, error] = Run(Find("move speed plain"), player_);
  EXPECT_NE(error.find("is not a player"), std::string::npos) << error;
}

}  // namespace
