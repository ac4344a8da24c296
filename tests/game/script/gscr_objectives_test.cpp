// Objective, artillery-marker and squad-marker built-ins through the interpreter: objective indices,
// whole-unit origins, current and active states, the release of entities, the markers' bits and
// the squad events.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "fixtures/script_cases.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "game/script/gscr_functions.h"
#include "server/server_public.h"

namespace {

using fixtures::ScriptCase;

// Runs script cases by name through the interpreter, then reads their effects from
// level.objectives, the entities' flags, the player's state and the temporary event entities. A
// row holds its name, its script, the text it should log and the error it should give, and RunCase
// compares both texts. One test sweeps the rows that fail; the others run good rows in an order
// that matters, since each step starts from the state the last one left. TempEvent and Receives
// show which squad event was made and whom it reaches. Rows are found by name, so names must stay
// unique.
const ScriptCase kCases[] = {
    {"index 16", "objective_add( 16, \"active\" );", "",
     "index 16 is an illegal objective index. Valid indexes are 0 to 15\n"},
    {"index -1", "objective_delete( -1 );", "", "index -1 is an illegal objective index. Valid indexes are 0 to 15\n"},
    {"add one", "objective_add( 0 );", "",
     "objective_add needs at least the first two parameters out of its parameter list of: index state [string] "
     "[position]\n"},
    {"add bad state", "objective_add( 0, \"on\" );", "",
     "Illegal objective state \"on\". Valid states are \"empty\", \"invisible\", \"current\", \"active\"\n"},
    {"add origin", "objective_add( 0, \"active\", ( 10.7, -3.2, 5 ) );", "", ""},
    {"add icon", "objective_add( 4, \"invisible\", ( 0, 0, 0 ), \"compass_flag\" );", "", ""},
    {"current", "objective_current( 2 ); objective_current( 1, 3 );", "", ""},
    {"current bad", "objective_current( 1, 20 );", "",
     "index 20 is an illegal objective index. Valid indexes are 0 to 15\n"},
    {"onentity", "objective_onentity( 0, self );", "", ""},
    {"invisible", "objective_state( 0, \"invisible\" );", "", ""},
    {"active", "objective_state( 0, \"active\" );", "", ""},
    {"position", "objective_position( 0, ( -1.9, 2.9, -0.5 ) );", "", ""},
    {"delete", "objective_delete( 0 );", "", ""},
    {"icon long", "s = \"\"; for ( i = 0; i < 64; i++ ) s = s + \"x\"; objective_icon( 0, s );", "",
     "Objective icon name is too long (> 63): xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\n"},
    {"team", "objective_team( 5, \"axis\" );", "", ""},
    {"team bad", "objective_team( 5, \"red\" );", "", "Illegal team string 'red'. Must be allies, axis, or none."},
    {"artillery two", "artilleryiconlocation( ( 0, 0, 0 ), \"allies\" );", "",
     "Incorrect number of parameters to artilleryiconlocation\n"},
    {"artillery five", "artilleryiconlocation( ( 0, 0, 0 ), \"allies\", 1, 2, 3 );", "",
     "Incorrect number of parameters to artilleryiconlocation\n"},
    {"artillery none", "artilleryiconlocation( ( 50, 50, 0 ), \"none\", 1 );", "", ""},
    {"artillery allies", "artilleryiconlocation( ( 50, 50, 0 ), \"allies\", 1 );", "", ""},
    {"artillery bad team", "artilleryiconlocation( ( 0, 0, 0 ), \"red\", 1 );", "",
     "Illegal team string 'red'. Must be allies, axis, or none."},
    {"artillery off", "artilleryiconlocation( ( 0, 0, 0 ), \"red\", 0 );", "", ""},
    {"squad 0", "objective_squad( ( 0, 0, 0 ), 0 );", "", "0 is not the valid squad Id number."},
    {"squad count", "objective_squad( ( 0, 0, 0 ) );", "", "Incorrect number of parameters to objective_squad\n"},
    {"clear squad 0", "clear_objective_squad( 0 );", "", "0 is not the valid squad Id number."},
    {"clear squad count", "clear_objective_squad();", "", "Incorrect number of parameters to objective_squad\n"},
    {"squad", "objective_squad( ( 0, 0, 0 ), 3 );", "", ""},
    {"obituary squad", "obituary_squad( self, 2 );", "", ""},
    {"obituary whole squad", "obituary_squad( self, 11 );", "", ""},
};

// The newest temporary entity of an event.
gentity *TempEvent(int event) {
  // The search goes by entity number from the top, not by time of spawning. The tests therefore
  // set inuse to 0 on an event they have read before they look for the next one.
  for (int i = GENTITY_COUNT - 1; i >= 0; --i)
    if (g_entities[i].inuse && g_entities[i].s.eType == ET_FIRST_EVENT + event) return &g_entities[i];
  return nullptr;
}

// A set bit in the mask leaves that client out. Client 33, for example, is bit 1 of word 1.
bool Receives(const gentity *ev, int clientNum) { return !(ev->clientMask[clientNum >> 5] & (1 << (clientNum & 31))); }

class Objectives : public fixtures::ScriptCaseTest {
 protected:
  void SetUp() override {
    ScriptCaseTest::SetUp();
    StartWithCases({std::begin(kCases), std::end(kCases)});
  }
  // Runs the row on the given entity, or on the player if none is given. Both texts must match
  // exactly, so a row with an empty error also fails when the script raises one.
  void RunCase(const char *name, gentity *self = nullptr) {
    const ScriptCase &c = cases_[Find(name)];
    const auto [logged, error] = Run(Find(name), self ? self : player_);
    EXPECT_EQ(logged, c.logged) << name;
    EXPECT_EQ(error, c.error) << name;
  }
};

// Rows without an error text are left to the tests below, which set up the state they need.
TEST_F(Objectives, EveryCaseGivesItsError) {
  for (const ScriptCase &c : kCases)
    if (*c.error) RunCase(c.name);
}

TEST_F(Objectives, OriginsAreWholeUnitsAndAddResetsTheTeam) {
  // Set beforehand so that the free team seen afterwards must come from objective_add.
  level.objectives[0].teamNum = TEAM_AXIS;
  RunCase("add origin");
  const objective_state_t &obj = level.objectives[0];
  // The state names map to numbers: empty is 0, active 1, invisible 2 and current 4, as the tests
  // here show.
  EXPECT_EQ(obj.state, 1);
  EXPECT_EQ(obj.origin[0], 10.0f);
  // -3.2 becomes -3; rounding down would give -4.
  EXPECT_EQ(obj.origin[1], -3.0f);
  EXPECT_EQ(obj.origin[2], 5.0f);
  EXPECT_EQ(obj.entNum, ENTITYNUM_NONE);
  EXPECT_EQ(obj.teamNum, TEAM_FREE);
  RunCase("position");
  EXPECT_EQ(obj.origin[0], -1.0f) << "cut toward zero";
  EXPECT_EQ(obj.origin[1], 2.0f);
  EXPECT_EQ(obj.origin[2], 0.0f);
  level.initializing = 1;  // icons are materials, registered only while the level starts
  RunCase("add icon");
  level.initializing = 0;
  EXPECT_EQ(level.objectives[4].state, 2);
  EXPECT_NE(level.objectives[4].icon, 0);
  // The icon is kept as an index into the material configstrings, so the name is read back through
  // it.
  EXPECT_EQ(Configstring(CS_SERVER_MATERIALS + level.objectives[4].icon), "compass_flag");
  RunCase("team");
  EXPECT_EQ(level.objectives[5].teamNum, TEAM_AXIS);
}

// The row makes two calls: the first makes objective 2 current, the second makes 1 and 3 current
// and so turns 2 back to active.
TEST_F(Objectives, CurrentMakesTheOthersActive) {
  RunCase("current");
  EXPECT_EQ(level.objectives[2].state, 1);
  EXPECT_EQ(level.objectives[1].state, 4);
  EXPECT_EQ(level.objectives[3].state, 4);
  EXPECT_EQ(level.objectives[0].state, 0) << "an empty one stays empty";
  RunCase("current bad");
  EXPECT_EQ(level.objectives[1].state, 4) << "a bad index changes nothing";
}

TEST_F(Objectives, EntitiesAreReleased) {
  gentity *other = G_Spawn();
  RunCase("onentity", player_);
  // The player is entity 1, and the objective keeps the entity's number, not a pointer.
  EXPECT_EQ(level.objectives[0].entNum, 1);
  EXPECT_TRUE(player_->svFlags & SVF_OBJECTIVE);
  RunCase("onentity", other);
  EXPECT_FALSE(player_->svFlags & SVF_OBJECTIVE) << "the first entity is released";
  EXPECT_TRUE(other->svFlags & SVF_OBJECTIVE);
  RunCase("active");
  EXPECT_EQ(level.objectives[0].entNum, other - g_entities) << "active keeps the entity";
  RunCase("invisible");
  EXPECT_EQ(level.objectives[0].entNum, ENTITYNUM_NONE);
  EXPECT_FALSE(other->svFlags & SVF_OBJECTIVE);

  // Attached again, because the invisible state has just released the entity and delete needs one
  // to release.
  RunCase("onentity", other);
  // Written directly, so that the 0 found after delete shows the icon was cleared.
  level.objectives[0].icon = 7;
  RunCase("delete");
  EXPECT_FALSE(other->svFlags & SVF_OBJECTIVE);
  const objective_state_t &obj = level.objectives[0];
  EXPECT_EQ(obj.entNum, ENTITYNUM_NONE);
  EXPECT_EQ(obj.icon, 0);
  EXPECT_EQ(obj.state, 0);
}

TEST_F(Objectives, ArtilleryMarkerBits) {
  // The map runs from the corner (0, 100) over 100 units each way, so the marker at (50, 50) gives
  // u = (50 - 0) / 100 and v = (100 - 50) / 100, both 0.5.
  level.minimapCorner[0] = 0.0f;
  level.minimapCorner[1] = 100.0f;
  level.minimapSize[0] = level.minimapSize[1] = 100.0f;
  // The frame of a north yaw of 90 degrees: u grows with x, v as y falls.
  level.northYaw[0] = 0.0f;
  level.northYaw[1] = 1.0f;
  // The player is on the allies' side, so the marker for "allies" sets 0x10000 where the one for
  // "none" set 0x20000.
  player_->client->sess.sessionTeam = TEAM_ALLIES;
  // A reference, so that each check reads the word as the last case left it.
  int &word = player_->client->ps.artilleryInboundIconLocation;
  RunCase("artillery none");
  EXPECT_EQ(word & 0x30000, 0x20000) << "team none shows the marker as enemy to everybody";
  // 0.5 * 255 = 127.5, cut to 127. The low byte holds u and the next one v.
  EXPECT_EQ(word & 0xFF, 127) << "u = 0.5";
  EXPECT_EQ((word >> 8) & 0xFF, 127) << "v = 0.5";
  RunCase("artillery allies");
  EXPECT_EQ(word & 0x30000, 0x10000);
  RunCase("artillery off");
  EXPECT_EQ(word & 0x30000, 0) << "off clears the bits before reading the team";
  // The off call passes the place (0, 0, 0), which would have given u = 0 and v = 1, so the old
  // bytes show that its place is not stored.
  EXPECT_EQ(word & 0xFFFF, 127 | (127 << 8)) << "the position stays";
}

TEST_F(Objectives, MinimapPositionsAreClamped) {
  level.minimapCorner[0] = 0.0f;
  level.minimapCorner[1] = 0.0f;
  level.minimapSize[0] = level.minimapSize[1] = 100.0f;
  level.northYaw[0] = 0.0f;
  level.northYaw[1] = 1.0f;
  float u, v;
  // Both quotients come out as 500 / 100 = 5 and are cut to 1; the next point gives -0.05 twice
  // and is raised to 0.
  const float far[3] = {500.0f, -500.0f, 0.0f};
  G_WorldToMinimap(far, &u, &v);
  EXPECT_EQ(u, 1.0f);
  EXPECT_EQ(v, 1.0f);
  const float before[3] = {-5.0f, 5.0f, 0.0f};
  G_WorldToMinimap(before, &u, &v);
  EXPECT_EQ(u, 0.0f);
  EXPECT_EQ(v, 0.0f);
  // The height is still 100, yet v stays 0.5 rather than 0.005: one zero size is enough to skip
  // both divisions.
  level.minimapSize[0] = 0.0f;
  const float near[3] = {0.25f, -0.5f, 0.0f};
  G_WorldToMinimap(near, &u, &v);
  EXPECT_EQ(u, 0.25f) << "a zero width leaves both quotients undivided";
  EXPECT_EQ(v, 0.5f);
  // A script's place that is no number, or an infinite one times the frame's zero, lies at the corner.
  level.minimapSize[0] = 100.0f;
  const float nan = std::nanf("");
  const float inf = INFINITY;
  struct odd_t {
    float point[3];
    float u, v;
  };
  // The frame multiplies each coordinate by a 0 or a 1. An infinite x gives an infinite u, cut to
  // 1, but infinity times 0 is not a number, and v must then be 0. Such a value fails ordinary
  // comparisons, so a plain clamp could let it through.
  const odd_t odd[] = {{{nan, 0.0f, 0.0f}, 0.0f, 0.0f},
                       {{0.0f, nan, 0.0f}, 0.0f, 0.0f},
                       {{inf, 0.0f, 0.0f}, 1.0f, 0.0f},
                       {{0.0f, -inf, 0.0f}, 0.0f, 1.0f}};
  for (const odd_t &c : odd) {
    // 0.5 is not an expected answer, so an output that was never written would be noticed.
    u = v = 0.5f;
    G_WorldToMinimap(c.point, &u, &v);
    EXPECT_EQ(u, c.u) << c.point[0] << " " << c.point[1];
    EXPECT_EQ(v, c.v) << c.point[0] << " " << c.point[1];
  }
}

TEST_F(Objectives, SquadMarkersAndEvents) {
  player_->s.eType = ET_PLAYER;  // a spawned player, not the spectator the bot begins as
  // Nobody belongs to squad 3: the marker reaches no one's state.
  player_->client->sess.cs.squadTargetLocation = 0;
  RunCase("squad");
  EXPECT_EQ(player_->client->sess.cs.squadTargetLocation, 0);

  RunCase("obituary squad");
  const gentity *ev = TempEvent(EV_SQUAD_OBITUARY);
  ASSERT_NE(ev, nullptr);
  EXPECT_EQ(ev->s.eventParm, 12) << "script kind 2 is event kind 12";
  EXPECT_TRUE(Receives(ev, 1)) << "only the player";
  EXPECT_FALSE(Receives(ev, 0));
  // The first parameter is the number of the client the event is about, the second that client's
  // squad.
  EXPECT_EQ(ev->s.eventParms[0], 1);
  EXPECT_EQ(ev->s.eventParms[1], 0);
  // Hidden from TempEvent, which might otherwise return this event again for the next case.
  const_cast<gentity *>(ev)->inuse = 0;

  RunCase("obituary whole squad");
  ev = TempEvent(EV_SQUAD_OBITUARY);
  ASSERT_NE(ev, nullptr);
  EXPECT_EQ(ev->s.eventParm, 4) << "script kind 11 is event kind 4";
  EXPECT_TRUE(Receives(ev, 1)) << "the player's squad (0) receives it";

  // A plain entity is not a player: nothing is sent.
  const_cast<gentity *>(ev)->inuse = 0;
  // The case must also raise no error: on an entity that is no player the call simply does
  // nothing.
  RunCase("obituary squad", G_Spawn());
  EXPECT_EQ(TempEvent(EV_SQUAD_OBITUARY), nullptr);
}

TEST_F(Objectives, SquadTempEventMasks) {
  // The arguments are the squad, the event kind and the client. Client 1 is in squad 0 but is
  // masked out for kind 7, unlike kind 4 in the test above.
  G_SquadTempEvent(0, 7, 1);
  const gentity *ev = TempEvent(EV_SQUAD_OBITUARY);
  ASSERT_NE(ev, nullptr);
  EXPECT_FALSE(Receives(ev, 1)) << "kind 7 leaves out the given client";
  EXPECT_EQ(ev->s.eventParms[0], 1);
  const_cast<gentity *>(ev)->inuse = 0;
  // The event is about client 70 and is sent to client 1; the number is passed on unchanged
  // although it lies outside the range of clients.
  G_SquadTempEventForClient(70, 9, 1);
  ev = TempEvent(EV_SQUAD_OBITUARY);
  ASSERT_NE(ev, nullptr);
  EXPECT_TRUE(Receives(ev, 1));
  EXPECT_EQ(ev->s.eventParms[0], 70);
  EXPECT_EQ(ev->s.eventParms[1], 0) << "a client number outside 0..63 has squad 0";
}

}  // namespace
