// The spawn-point ranking: the point list and its team bits, influencer values and how they combine,
// expiry and entity removal, the random term, player exclusion, the influencer team, moving
// influencers (attached axes and the weapon sight shrink), the sorted walk against a check of every
// influencer, and the visibility test.
#include "game/g_spawn_system.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fixtures/drop_error.h"
#include "fixtures/game_world_fixture.h"
#include "game/game_public.h"
#include "universal/universal_public.h"

namespace {

// Teams are numbered from 0, and point and influencer masks hold one bit per team number; these
// two bits together with the free team's make 7.
constexpr int kAxisBit = 1 << TEAM_AXIS;
constexpr int kAlliesBit = 1 << TEAM_ALLIES;

// The spawn system is one global, g_spawnSystem, so each test starts by loading the room and
// calling G_SpawnSystemInit. The helpers only fill that global; scores appear in it when a test
// calls one of the sort functions.
class SpawnSystem : public fixtures::GameWorldTest {
 protected:
  void SetUp() override {
    GameWorldTest::SetUp();
    LoadWorld(fixtures::RoomMap(), "g_spawn_system_room");
    // Timeouts count from this clock: an influencer added now with a timeout of 200 ends at 1200.
    level.time = 1000;
    level.maxclients = 4;
    G_SpawnSystemInit();
  }
  void TearDown() override {
    // Player() leaves pointers into g_clients in the entity slots, which outlive the test; they
    // are cleared so that the next test sees no players.
    for (int i = 0; i < CLIENT_SLOT_COUNT; ++i) g_entities[i].client = nullptr;
    // A fatal assertion in the middle of the score table would otherwise leave stacking switched
    // on for the tests that follow.
    Dvar_SetBoolByName("spawnsystem_friend_influencer_stacking", false);
    GameWorldTest::TearDown();
  }

  // A spawn entity at (x, y, z) facing the yaw.
  gentity *SpawnEntity(float x, float y, float z = 0.0f, float yaw = 0.0f) {
    gentity *ent = G_Spawn();
    const float origin[3] = {x, y, z};
    const float angles[3] = {0.0f, yaw, 0.0f};
    G_SetOrigin(ent, origin);
    G_SetAngle(ent, angles);
    return ent;
  }
  // A point listed for the team; its index.
  int AddPoint(float x, float y, int team, float z = 0.0f) {
    // A fresh entity is made for each call, so its record is the last one and pointCount - 1 is
    // its index. An entity already listed would get no new record, and the index would be wrong.
    EXPECT_TRUE(G_AddSpawnPoint(SpawnEntity(x, y, z), team));
    return g_spawnSystem.pointCount - 1;
  }
  // A playing, connected player in slot n at the position, looking along the yaw.
  gentity *Player(int n, float x, float y, int team, float yaw = 0.0f) {
    gentity *ent = &g_entities[n];
    // The client is wiped first, so a slot used twice in one test carries nothing over. The slot
    // number is also the entity number, which is what influencers and the ignored-player argument
    // take.
    g_clients[n] = {};
    ent->client = &g_clients[n];
    G_InitGentity(ent);
    ent->s.eType = ET_PLAYER;
    ent->client->connected = CON_CONNECTED;
    ent->client->sess.sessionState = SESS_STATE_PLAYING;
    ent->client->sess.sessionTeam = team;
    ent->client->ps.viewangles[1] = yaw;
    const float origin[3] = {x, y, 0.0f};
    G_SetOrigin(ent, origin);
    return ent;
  }
  // Reads what the last sort of this team stored. It computes nothing, so a sort must follow every
  // change to influencers, weights or time before this is read.
  float ScoreOf(int point, int team) { return g_spawnSystem.points[point].score[team]; }
  // Returns the influencer's index in g_spawnSystem.influencers. By default it has full score
  // everywhere inside the radius, reaches every team, belongs to no entity and never ends.
  int Sphere(int type, float x, float y, float radius, float score, int curve = SPAWN_CURVE_CONSTANT, int mask = 0,
             int entity = ENTITY_NONE, int timeout = 0) {
    // Points are raised by 35, so a sphere at this height is level with a point on the floor and
    // the distance between them is purely horizontal.
    const float origin[3] = {x, y, 35.0f};
    return G_AddSphereInfluencer(type, origin, radius, score, curve, mask, entity, timeout);
  }
  void Frame(int time) {
    // The clock moves before the frame runs, because expiry and the weapon sight interval are
    // judged against level.time.
    level.time = time;
    G_SpawnSystemFrame();
  }
};

TEST_F(SpawnSystem, PointsKeepOneRecordPerEntityWithEveryTeamBitUpToTheLimit) {
  gentity *shared = SpawnEntity(0, 0, 10);
  EXPECT_TRUE(G_AddSpawnPoint(shared, TEAM_ALLIES));
  EXPECT_TRUE(G_AddSpawnPoint(shared, TEAM_AXIS));
  ASSERT_EQ(g_spawnSystem.pointCount, 1);
  EXPECT_EQ(g_spawnSystem.points[0].teamMask, kAxisBit | kAlliesBit);
  EXPECT_FLOAT_EQ(g_spawnSystem.points[0].origin[2], 45.0f);  // raised by 35
  // Starts at 1 because the shared entity already holds record 0, so the list ends exactly full.
  for (int i = 1; i < MAX_SPAWN_POINTS; ++i) AddPoint(static_cast<float>(i), 0, TEAM_AXIS);
  ASSERT_EQ(g_spawnSystem.pointCount, MAX_SPAWN_POINTS);
  EXPECT_FALSE(G_AddSpawnPoint(SpawnEntity(5, 5), TEAM_AXIS));
  EXPECT_EQ(g_spawnSystem.pointCount, MAX_SPAWN_POINTS);
  EXPECT_TRUE(G_AddSpawnPoint(shared, TEAM_FREE));  // already listed: still accepted when full
  EXPECT_EQ(g_spawnSystem.points[0].teamMask, 7);
  // The sort returns how many points carry the team's bit. Only the shared entity was listed for
  // the allies, while the axis bit is on it and on every filler point.
  EXPECT_EQ(G_SortSpawnPointsForTeam(TEAM_ALLIES, TEAM_ALLIES), 1);
  EXPECT_EQ(G_SortSpawnPointsForTeam(TEAM_AXIS, TEAM_AXIS), MAX_SPAWN_POINTS);
}

TEST_F(SpawnSystem, PointScoresFollowTheInfluencersRules) {
  struct Inf {
    int type;
    float dx;  // from the point
    float radius;
    float score;
    int curve;
    int mask;
  };
  // With d the distance over the radius, the expected values follow score * (1 - d*d) for curve 1,
  // score * d*d for curve 2 and score * (2*d - 1) for curve 3. Half way with a score of 10, curve
  // 1 gives 10 * (1 - 0.25) = 7.5 and curve 3 gives 0. At 99.9 of 100, curve 2 gives 9.98001 and
  // curve 3 gives 9.98.
  struct Case {
    const char *what;
    std::vector<Inf> influencers;
    // Affects only positive values of type 1: off, the largest one counts (4 and 7 give 7); on,
    // they add up (10 and 10 give 20). Negative ones add up even when it is off.
    bool stacking;
    float expected;
  } cases[] = {
      {"curve 1 full at the centre", {{0, 0, 100, 10, SPAWN_CURVE_LINEAR, 0}}, false, 10.0f},
      {"curve 1 half way", {{0, 50, 100, 10, SPAWN_CURVE_LINEAR, 0}}, false, 7.5f},
      {"curve 2 nothing at the centre", {{0, 0, 100, 10, SPAWN_CURVE_RISING, 0}}, false, 0.0f},
      {"curve 2 nearly full at the rim", {{0, 99.9f, 100, 10, SPAWN_CURVE_RISING, 0}}, false, 9.98001f},
      {"curve 3 minus at the centre", {{0, 0, 100, 10, SPAWN_CURVE_SIGNED, 0}}, false, -10.0f},
      {"curve 3 zero at half the radius", {{0, 50, 100, 10, SPAWN_CURVE_SIGNED, 0}}, false, 0.0f},
      {"curve 3 nearly full at the rim", {{0, 99.9f, 100, 10, SPAWN_CURVE_SIGNED, 0}}, false, 9.98f},
      {"exactly at the radius: nothing", {{0, 100, 100, 10, SPAWN_CURVE_CONSTANT, 0}}, false, 0.0f},
      {"curve 1 at the rim: nothing", {{0, 100, 100, 10, SPAWN_CURVE_LINEAR, 0}}, false, 0.0f},
      {"mask 0 reaches every team", {{0, 0, 100, 4, 0, 0}}, false, 4.0f},
      {"another team's mask is not counted", {{0, 0, 100, 4, 0, kAlliesBit}}, false, 0.0f},
      {"friendly players do not stack", {{1, 0, 100, 10, 0, 0}, {1, 10, 100, 10, 0, 0}}, false, 10.0f},
      {"friendly players stack when asked", {{1, 0, 100, 10, 0, 0}, {1, 10, 100, 10, 0, 0}}, true, 20.0f},
      {"the larger friendly value wins", {{1, 0, 100, 4, 0, 0}, {1, 10, 100, 7, 0, 0}}, false, 7.0f},
      {"negative players always add", {{1, 0, 100, -10, 0, 0}, {1, 10, 100, -10, 0, 0}}, false, -20.0f},
      {"type 6: largest magnitude only", {{6, 0, 100, 20, 0, 0}, {6, 10, 100, -30, 0, 0}}, false, -30.0f},
      {"other types add", {{0, 0, 100, 3, 0, 0}, {3, 0, 100, 4, 0, 0}, {6, 0, 100, 5, 0, 0}}, false, 12.0f},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Drops the point and influencers of the previous case; without it the count of 1 expected
    // below would fail from the second case on.
    G_SpawnSystemInit();
    Dvar_SetBoolByName("spawnsystem_friend_influencer_stacking", c.stacking);
    // The point sits at (100, 100) and each sphere at 100 + dx on the same line, so dx alone is
    // the distance the curves work with.
    const int point = AddPoint(100, 100, TEAM_AXIS);
    for (const Inf &inf : c.influencers)
      Sphere(inf.type, 100 + inf.dx, 100, inf.radius, inf.score, inf.curve, inf.mask);
    ASSERT_EQ(G_SortSpawnPointsForTeam(TEAM_AXIS, TEAM_AXIS), 1);
    EXPECT_NEAR(ScoreOf(point, TEAM_AXIS), c.expected, 1e-3f);
    // The same expectation is put to the scorer that checks every influencer, so a fault in the
    // sorted walk shows apart from a fault in the scoring rules.
    EXPECT_NEAR(G_ScoreSpawnPointBruteForce(&g_spawnSystem.points[point], TEAM_AXIS, TEAM_AXIS, ENTITY_NONE),
                c.expected, 1e-3f);
  }
}

TEST_F(SpawnSystem, SortedPointsGoHighestFirstWithBaseWeightsOfTheSortedTeam) {
  // The points lie 300 apart and the spheres below have a radius of 50, so each sphere reaches
  // exactly one point.
  const int a = AddPoint(0, 0, TEAM_AXIS);
  const int b = AddPoint(300, 0, TEAM_AXIS);
  const int c = AddPoint(-300, 0, TEAM_AXIS);
  g_spawnSystem.points[a].baseWeight[TEAM_AXIS] = 1;
  g_spawnSystem.points[a].baseWeight[TEAM_ALLIES] = 100;  // not the sorted team's
  // This one would lift b to 5, but its mask names the axis while the sort asks for the allies'
  // influencers, so b stays at 0.
  Sphere(0, 300, 0, 50, 5, 0, kAxisBit);
  Sphere(0, -300, 0, 50, 50, 0, kAlliesBit);
  // Axis points with the allies' influencers: axis base weights, only allies-mask influencers.
  ASSERT_EQ(G_SortSpawnPointsForTeam(TEAM_AXIS, TEAM_ALLIES), 3);
  // The sorted array holds point indices, not scores: c with 50, then a with its base weight of 1,
  // then b with 0.
  const spawn_team_list_t &list = g_spawnSystem.teams[TEAM_AXIS];
  EXPECT_EQ(list.sorted[0], c);
  EXPECT_EQ(list.sorted[1], a);
  EXPECT_EQ(list.sorted[2], b);
  EXPECT_FLOAT_EQ(ScoreOf(c, TEAM_AXIS), 50);
  EXPECT_FLOAT_EQ(ScoreOf(a, TEAM_AXIS), 1);
  EXPECT_FLOAT_EQ(ScoreOf(b, TEAM_AXIS), 0);
  // A sort for a team scores for no particular player, and the list records that.
  EXPECT_EQ(list.lastScoredPlayer, ENTITY_NONE);
}

TEST_F(SpawnSystem, BaseWeightsGoToPointsFacingThePosition) {
  gentity *east = SpawnEntity(0, 0, 0, 0);      // faces +x
  gentity *west = SpawnEntity(0, 100, 0, 180);  // faces -x
  G_AddSpawnPoint(east, TEAM_ALLIES);
  G_AddSpawnPoint(west, TEAM_ALLIES);
  // Level with the raised points. Seen from the first point the target is about 3 degrees off its
  // facing, well within 45; the second point looks almost directly away from it.
  const float target[3] = {1000, 50, 35};
  G_SetSpawnPointBaseWeights(target, 45, 7, kAlliesBit | kAxisBit);
  EXPECT_FLOAT_EQ(g_spawnSystem.points[0].baseWeight[TEAM_ALLIES], 7);
  EXPECT_FLOAT_EQ(g_spawnSystem.points[0].baseWeight[TEAM_AXIS], 7);
  // The mask given above lacks the free team's bit, so that weight is untouched.
  EXPECT_FLOAT_EQ(g_spawnSystem.points[0].baseWeight[TEAM_FREE], 0);
  EXPECT_FLOAT_EQ(g_spawnSystem.points[1].baseWeight[TEAM_ALLIES], 0);
  G_ClearSpawnPointBaseWeights(kAlliesBit);
  EXPECT_FLOAT_EQ(g_spawnSystem.points[0].baseWeight[TEAM_ALLIES], 0);
  EXPECT_FLOAT_EQ(g_spawnSystem.points[0].baseWeight[TEAM_AXIS], 7);
}

TEST_F(SpawnSystem, TheRandomTermDrawsFromTheSharedStateOnlyForAVariation) {
  const int point = AddPoint(0, 0, TEAM_AXIS);
  // Variations this close to zero, of either sign, must leave the shared random state alone, so
  // that ranking does not disturb other users of it.
  for (float v : {0.0f, 0.0009f, -0.0009f}) {
    g_spawnSystem.randomVariation = v;
    com_randomSeed = 1234;
    G_SortSpawnPointsForTeam(TEAM_AXIS, TEAM_AXIS);
    EXPECT_EQ(com_randomSeed, 1234u) << v;
    EXPECT_FLOAT_EQ(ScoreOf(point, TEAM_AXIS), 0.0f);
  }
  g_spawnSystem.randomVariation = 5.0f;
  com_randomSeed = 0x89ABCDEF;
  // One step of the generator, wrapping at 32 bits. Only one point is listed, so one sort advances
  // the state exactly once.
  const uint32_t next = 0x89ABCDEFu * 214013u + 2531011u;
  G_SortSpawnPointsForTeam(TEAM_AXIS, TEAM_AXIS);
  EXPECT_EQ(com_randomSeed, next);
  // The shift keeps the top 15 bits, 0 to 32767. Divided by 32768 that stays below 1, so the term
  // reaches 0 but never the full variation of 5.
  EXPECT_FLOAT_EQ(ScoreOf(point, TEAM_AXIS), static_cast<float>(next >> 17) * 5.0f / 32768.0f);
  for (int i = 0; i < 200; ++i) {
    G_SortSpawnPointsForTeam(TEAM_AXIS, TEAM_AXIS);
    EXPECT_GE(ScoreOf(point, TEAM_AXIS), 0.0f);
    EXPECT_LT(ScoreOf(point, TEAM_AXIS), 5.0f);
  }
}

TEST_F(SpawnSystem, SortingForAPlayerIgnoresThatPlayersInfluencers) {
  gentity *player = Player(1, 0, 0, TEAM_AXIS);
  const int point = AddPoint(0, 0, TEAM_AXIS);
  // Owned by entity 1, the player being sorted for: a team sort counts it (-40 + 3 = -37), the
  // player's own sort leaves 3.
  Sphere(SPAWN_INFLUENCER_PLAYER, 0, 0, 100, -40, 0, 0, 1);
  Sphere(0, 0, 0, 100, 3);
  G_SortSpawnPointsForTeam(TEAM_AXIS, TEAM_AXIS);
  EXPECT_FLOAT_EQ(ScoreOf(point, TEAM_AXIS), -37);
  // Script values belong to the player last scored. The team sort above recorded none, so sorting
  // for player 1 is a change of player and clears them.
  g_spawnSystem.teams[TEAM_AXIS].scriptValues[0] = 9;
  G_SortSpawnPointsForPlayer(player, TEAM_AXIS, TEAM_AXIS);
  EXPECT_FLOAT_EQ(ScoreOf(point, TEAM_AXIS), 3);
  EXPECT_EQ(g_spawnSystem.teams[TEAM_AXIS].lastScoredPlayer, 1);
  EXPECT_EQ(g_spawnSystem.teams[TEAM_AXIS].scriptValues[0], 0);  // another scored player
  g_spawnSystem.teams[TEAM_AXIS].scriptValues[0] = 9;
  G_SortSpawnPointsForPlayer(player, TEAM_AXIS, TEAM_AXIS);
  EXPECT_EQ(g_spawnSystem.teams[TEAM_AXIS].scriptValues[0], 9);  // the same player keeps them
}

TEST_F(SpawnSystem, InfluencersExpireAfterTheirLastFrame) {
  const int point = AddPoint(0, 0, TEAM_AXIS);
  Sphere(0, 0, 0, 100, 1, 0, 0, ENTITY_NONE, 0);     // never ends
  Sphere(0, 0, 0, 100, 10, 0, 0, ENTITY_NONE, 200);  // ends at 1200
  // The end time itself still counts: at 1200 both add up to 11, and at 1250 only the endless one
  // is left.
  Frame(1200);
  G_SortSpawnPointsForTeam(TEAM_AXIS, TEAM_AXIS);
  EXPECT_FLOAT_EQ(ScoreOf(point, TEAM_AXIS), 11);
  Frame(1250);
  G_SortSpawnPointsForTeam(TEAM_AXIS, TEAM_AXIS);
  EXPECT_FLOAT_EQ(ScoreOf(point, TEAM_AXIS), 1);
  // The expired influencer must also leave the sorted list, not merely stop scoring.
  EXPECT_EQ(g_spawnSystem.sortedCount, 1);
  Frame(1000000);
  G_SortSpawnPointsForTeam(TEAM_AXIS, TEAM_AXIS);
  EXPECT_FLOAT_EQ(ScoreOf(point, TEAM_AXIS), 1);
}

TEST_F(SpawnSystem, AnInfluencerWhoseEndPassesTheIntRangeLastsToTheClocksEnd) {
  const int point = AddPoint(0, 0, TEAM_AXIS);
  // The level time runs on across maps until the server restarts the map at 0x70000000; a script's
  // timeout reaches a thousand million ms.
  level.time = 0x70000000 - 50;
  // The end would be 1879048142 + 1000000000 = 2879048142, beyond the int limit of 2147483647. A
  // wrapped sum would be negative and end the influencer on its first frame.
  Sphere(0, 0, 0, 100, 10, 0, 0, ENTITY_NONE, 1000000000);
  for (const int time : {0x70000000, 0x70000000 + 50}) {
    SCOPED_TRACE(time);
    Frame(time);
    G_SortSpawnPointsForTeam(TEAM_AXIS, TEAM_AXIS);
    EXPECT_FLOAT_EQ(ScoreOf(point, TEAM_AXIS), 10);
  }
}

TEST_F(SpawnSystem, AFreedEntityLeavesItsLastingInfluencersWhereTheyWere) {
  gentity *mover = SpawnEntity(0, 0);
  mover->s.eType = ET_SCRIPTMOVER;
  const int number = static_cast<int>(mover - g_entities);
  // Two influencers on one entity that differ in their timeout: the one with an end of its own
  // survives the entity, the one without would stay for ever and so goes with it.
  const int lasting = Sphere(0, 0, 0, 100, 5, 0, 0, number, 500);
  const int forever = Sphere(0, 0, 0, 100, 7, 0, 0, number, 0);
  const float moved[3] = {200, 0, 0};
  G_SetOrigin(mover, moved);
  // An attached influencer takes up its entity's new position in the frame, not when the entity is
  // moved.
  Frame(1050);
  EXPECT_FLOAT_EQ(g_spawnSystem.influencers[lasting].origin[0], 200);
  G_FreeEntity(mover);
  EXPECT_TRUE(g_spawnSystem.influencers[lasting].inUse);
  // The link is dropped while the influencer lives on, so a later entity in the same slot cannot
  // drag it along.
  EXPECT_FALSE(EntHandle_IsDefined(&g_spawnSystem.influencers[lasting].entity));
  EXPECT_FALSE(g_spawnSystem.influencers[forever].inUse);
  // No frame runs between the free and this check: the removal from the sorted list is immediate.
  EXPECT_EQ(g_spawnSystem.sortedCount, 1);
  Frame(1100);
  EXPECT_FLOAT_EQ(g_spawnSystem.influencers[lasting].origin[0], 200);
}

TEST_F(SpawnSystem, AFullInfluencerTableFailsTheLevel) {
  // None of these has an end or an owner, so no slot can come free before the extra one is asked
  // for.
  for (int i = 0; i < MAX_SPAWN_INFLUENCERS; ++i) Sphere(0, static_cast<float>(i), 0, 10, 1);
  EXPECT_EQ(DropError([&] { Sphere(0, 0, 0, 10, 1); }), "No more free spawn influencers");
}

TEST_F(SpawnSystem, AttachedCylindersTurnWithTheirEntityAndReachTheirFarEnd) {
  gentity *mover = SpawnEntity(0, 0);
  mover->s.eType = ET_SCRIPTMOVER;
  const float angles[3] = {0, 90, 0};
  G_SetAngle(mover, angles);
  const float origin[3] = {0, 0, 35};
  // For a cylinder, up is the axis its length runs along, from the origin; forward is just square
  // to it.
  const float forward[3] = {0, 0, -1};
  const float up[3] = {1, 0, 0};  // along the entity's forward
  const int id =
      G_AddCylinderInfluencer(0, origin, forward, up, 20, 400, 9, 0, 0, static_cast<int>(mover - g_entities), 0);
  const spawn_influencer_t &inf = g_spawnSystem.influencers[id];
  EXPECT_NEAR(inf.up[0], 0, 1e-4f);
  // A yaw of 90 turns the local +x axis to +y, and the centre lies half the length along it: 400 /
  // 2 = 200.
  EXPECT_NEAR(inf.up[1], 1, 1e-4f);
  EXPECT_NEAR(inf.centre[1], 200, 1e-3f);
  // A fixed cylinder along +x: a point near its far end lies beyond its start's x range but is
  // inside it.
  const float xup[3] = {1, 0, 0};
  const float fwd[3] = {0, 0, 1};
  G_AddCylinderInfluencer(0, origin, fwd, xup, 20, 400, 4, 0, 0, ENTITY_NONE, 0);
  // At 390 the point is inside the length of 400, at 410 it is past the end. The attached cylinder
  // runs along y with a radius of 20 and reaches neither, so the 4 comes from the fixed one alone.
  const int farPoint = AddPoint(390, 0, TEAM_AXIS);
  const int beyond = AddPoint(410, 0, TEAM_AXIS);
  G_SortSpawnPointsForTeam(TEAM_AXIS, TEAM_AXIS);
  EXPECT_FLOAT_EQ(ScoreOf(farPoint, TEAM_AXIS), 4);
  EXPECT_FLOAT_EQ(ScoreOf(beyond, TEAM_AXIS), 0);
}

TEST_F(SpawnSystem, AWeaponInfluencerShrinksToWhatItsOwnerCanSee) {
  gentity *player = Player(0, 0, 0, TEAM_AXIS);
  player->client->ps.viewHeightCurrent = 60;
  const float origin[3] = {0, 0, 60};
  const float forward[3] = {0, 0, 1};
  const float up[3] = {1, 0, 0};
  const int id = G_AddCylinderInfluencer(SPAWN_INFLUENCER_WEAPON, origin, forward, up, 30, 400, -5, 0, 0, 0, 0);
  // A reference, so the checks after each frame read the live record.
  const spawn_influencer_t &inf = g_spawnSystem.influencers[id];
  EXPECT_FLOAT_EQ(inf.length, 400);  // the room is clear ahead
  // A wall right in front of the gun.
  const float wallOrigin[3] = {0.2f, 0, 0};
  // The box spans x 0.2 to 8.2 and z 0 to 128, so it stands across the line of sight at height 60.
  const float mins[3] = {0, -64, 0};
  const float maxs[3] = {8, 64, 128};
  SpawnBox(wallOrigin, mins, maxs, fixtures::CONTENTS_SOLID);
  Frame(1100);  // within the update interval: no new check
  EXPECT_FLOAT_EQ(inf.length, 400);
  // 200 ms after the influencer was made the sight is checked again, where 100 ms was too soon.
  // The wall is 0.2 ahead, yet the length comes out as 1.
  Frame(1200);
  EXPECT_FLOAT_EQ(inf.length, 1);
  EXPECT_EQ(inf.lastSightUpdate, 1200);
  EXPECT_NEAR(inf.origin[2], 60, 1e-4f);  // raised by the view height
}

TEST_F(SpawnSystem, TheSortedWalkScoresLikeACheckOfEveryInfluencer) {
  // A deterministic spread of points and influencers, some moving between sorts.
  uint32_t seed = 7;
  // The top 24 bits over 2 to the 24th give a fraction below 1, so next(7) cut to an int yields
  // types 0 to 6 and next(8) yields masks 0 to 7.
  auto next = [&](float range) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed >> 8) / 16777216.0f * range;
  };
  for (int i = 0; i < 60; ++i) AddPoint(next(4000) - 2000, next(4000) - 2000, i % 2 ? TEAM_AXIS : TEAM_ALLIES);
  std::vector<gentity *> movers;
  for (int i = 0; i < 120; ++i) {
    const int type = static_cast<int>(next(7));
    const float x = next(4000) - 2000, y = next(4000) - 2000;
    const int curve = static_cast<int>(next(4));
    // Two of every three are fixed spheres; the third is a cylinder tied to a mover, which the
    // loop below shifts and turns.
    if (i % 3) {
      Sphere(type, x, y, 100 + next(600), next(40) - 20, curve, static_cast<int>(next(8)));
    } else {
      gentity *mover = SpawnEntity(x, y);
      mover->s.eType = ET_SCRIPTMOVER;
      movers.push_back(mover);
      const float origin[3] = {x, y, 35};
      const float forward[3] = {0, 0, 1};
      const float up[3] = {1, 0, 0};
      G_AddCylinderInfluencer(type, origin, forward, up, 50 + next(200), 200 + next(800), next(40) - 20, curve,
                              static_cast<int>(next(8)), static_cast<int>(mover - g_entities), 0);
    }
  }
  // Moving between sorts is the point of the test: the walk depends on an ordered list, which must
  // be right again after each frame.
  for (int frame = 0; frame < 3; ++frame) {
    for (gentity *mover : movers) {
      const float origin[3] = {mover->currentOrigin[0] + next(600) - 300, mover->currentOrigin[1], 0};
      const float angles[3] = {0, next(360), 0};
      G_SetOrigin(mover, origin);
      G_SetAngle(mover, angles);
    }
    Frame(1050 + 50 * frame);
    for (int team : {TEAM_AXIS, TEAM_ALLIES}) {
      G_SortSpawnPointsForTeam(team, team);
      for (int i = 0; i < g_spawnSystem.pointCount; ++i) {
        // A copy is scored, so nothing written to it can reach the stored score it is compared
        // with.
        spawn_point_t point = g_spawnSystem.points[i];
        // The sort skips points without the team's bit, so their stored score says nothing about
        // this round.
        if (!(point.teamMask & (1 << team))) continue;
        EXPECT_NEAR(G_ScoreSpawnPointBruteForce(&point, team, team, ENTITY_NONE), ScoreOf(i, team), 1e-3f)
            << "frame " << frame << " point " << i;
      }
    }
  }
}

TEST_F(SpawnSystem, VisibilityCountsOnlyNearPlayersThatFaceOrAreFacedByThePoint) {
  const int index = AddPoint(0, 0, TEAM_AXIS);
  const spawn_point_t *point = &g_spawnSystem.points[index];
  // All angles zero means looking along +x, so a positive x is in front of the point.
  const float facingEast[3] = {0, 0, 0};
  struct Case {
    const char *what;
    float x, y, z, yaw;
    int team;
    bool visible;
  } cases[] = {
      {"in front of the point", 300, 0, 0, 0, TEAM_ALLIES, true},
      {"behind the point, facing it", -300, 0, 0, 0, TEAM_ALLIES, true},
      {"behind the point, facing away", -300, 0, 0, 180, TEAM_ALLIES, false},
      {"another team", 300, 0, 0, 0, TEAM_AXIS, false},
  };
  // Either one facing the other is enough. The first player looks away from the point but stands
  // in its view; the second is behind it but looks at it; the third is neither.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Player(1, c.x, c.y, c.team, c.yaw);
    EXPECT_EQ(G_IsSpawnPointVisible(point, facingEast, TEAM_ALLIES, ENTITY_NONE, false), c.visible);
    EXPECT_FALSE(G_IsSpawnPointVisible(point, facingEast, TEAM_ALLIES, 1, false));  // the ignored player
    // Empties the slot so that this player cannot make the point visible in the checks further
    // down.
    g_entities[1].client = nullptr;
  }
  // The distance is horizontal: far away in x and y is out, whatever the height.
  Dvar_SetFromStringByName("spawnsystem_sight_check_max_distance", "1500");
  gentity *far = Player(2, 400, 0, TEAM_ALLIES);
  far->currentOrigin[0] = 1600;
  EXPECT_FALSE(G_IsSpawnPointVisible(point, facingEast, TEAM_ALLIES, ENTITY_NONE, false));
  // Bringing the same player back within 1500 shows that distance alone hid the point.
  far->currentOrigin[0] = 400;
  EXPECT_TRUE(G_IsSpawnPointVisible(point, facingEast, TEAM_ALLIES, ENTITY_NONE, false));
  // A wall between them hides the point.
  const float wallOrigin[3] = {200, 0, 0};
  const float mins[3] = {-4, -64, 0};
  const float maxs[3] = {4, 64, 200};
  SpawnBox(wallOrigin, mins, maxs, fixtures::CONTENTS_SOLID);
  EXPECT_FALSE(G_IsSpawnPointVisible(point, facingEast, TEAM_ALLIES, ENTITY_NONE, false));
  // Dvars outlive the test, and this fixture's own TearDown resets only the stacking one.
  Dvar_SetFromStringByName("spawnsystem_sight_check_max_distance", "1800");
}

// A hall 4096 units wide and 1200 high with nothing inside.
mapwriter::MapDescription Hall() {
  // The floor, four walls and ceiling are boxes 16 thick that close the hall. It leaves room for a
  // player 1600 out and 900 up, with nothing in between to block the sight.
  mapwriter::MapDescription d;
  d.materials = {{"floor", 0, fixtures::CONTENTS_SOLID}};
  d.world = {
      {{-2064, -2064, -16}, {2064, 2064, 0}, 0, {}}, {{-2064, -2064, 0}, {-2048, 2064, 1200}, 0, {}},
      {{2048, -2064, 0}, {2064, 2064, 1200}, 0, {}}, {{-2048, -2064, 0}, {2048, -2048, 1200}, 0, {}},
      {{-2048, 2048, 0}, {2048, 2064, 1200}, 0, {}}, {{-2064, -2064, 1200}, {2064, 2064, 1216}, 0, {}},
  };
  d.entities = {{{{"classname", "worldspawn"}}}};
  return d;
}

TEST_F(SpawnSystem, TheSightDistanceIsHorizontalWhateverTheHeight) {
  LoadWorld(Hall(), "g_spawn_system_hall");
  Dvar_SetFromStringByName("spawnsystem_sight_check_max_distance", "1500");
  const int index = AddPoint(0, 0, TEAM_AXIS);
  const spawn_point_t *point = &g_spawnSystem.points[index];
  const float facingEast[3] = {0, 0, 0};
  struct Case {
    const char *what;
    float x, z;
    bool visible;
  } cases[] = {
      {"1400 away and 900 up: 1664 in all, but 1400 across", 1400, 900, true},
      {"1600 away on the same floor", 1600, 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    gentity *player = Player(1, c.x, 0, TEAM_ALLIES);
    // Set after Player(), which puts everyone on the floor. The straight distance of 1664 would
    // fail the limit of 1500, so the first case passes only if height is left out.
    player->currentOrigin[2] = c.z;
    EXPECT_EQ(G_IsSpawnPointVisible(point, facingEast, TEAM_ALLIES, ENTITY_NONE, false), c.visible);
  }
  Dvar_SetFromStringByName("spawnsystem_sight_check_max_distance", "1800");
}

TEST_F(SpawnSystem, TheDebugSideSwitchSetsItsDvar) {
  // Both values are set in turn, so the dvar's starting value cannot make the test pass by itself.
  G_SetSpawnDebugSideSwitch(true);
  EXPECT_TRUE(Dvar_FindVar("spawnsystem_debug_sideswitched")->current.enabled);
  G_SetSpawnDebugSideSwitch(false);
  EXPECT_FALSE(Dvar_FindVar("spawnsystem_debug_sideswitched")->current.enabled);
}

}  // namespace
