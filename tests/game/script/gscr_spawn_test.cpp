// Spawning entities from script through the interpreter: classes, flags and owners, collision
// models, planes and helicopters, turret weapons registered only while the level starts, and no
// entity left behind by a spawn that fails.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fixtures/script_cases.h"
#include "fixtures/weapon_fixture.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"

namespace {

using fixtures::ScriptCase;

// Runs short script bodies against the spawn builtins and compares what each one logs, its values
// joined by '|', and the error it raises. The fixture hands the table to the script harness
// together with two weapon files. One test walks the rows whose names don't start with "turret"
// and also counts entities before and after; the other tests pick rows by name and read fields of
// the entity that was made. What may be registered depends on the global level.initializing, so
// the turret tests raise and drop it around their rows.
const ScriptCase kSpawnCases[] = {
    {"origin", "e = spawn( \"script_origin\", ( 1, 2, 3 ) ); log( e.classname ); log( e.spawnflags ); log( e.origin );",
     "script_origin|0|(1 2 3)", ""},
    {"flags", "e = spawn( \"script_model\", ( 0, 0, 0 ), 5 ); log( e.spawnflags );", "5", ""},
    {"no spawn function", "spawn( \"misc_nothing\", ( 0, 0, 0 ) );", "", "unable to spawn \"misc_nothing\" entity"},
    {"map-only class", "spawn( \"trigger_hurt\", ( 0, 0, 0 ) );", "", "unable to spawn \"trigger_hurt\" entity"},
    {"bad origin", "spawn( \"script_origin\", 5 );", "", "type int is not a vector"},
    {"collision",
     "e = spawncollision( \"col_box\", \"wall\", ( 4, 0, 0 ), ( 0, 90, 0 ) ); "
     "log( e.classname ); log( e.targetname ); log( e.angles ); log( e.model );",
     "script_model|wall|(0 90 0)|col_box", ""},
    {"collision empty", "spawncollision( \"\", \"wall\", ( 0, 0, 0 ), ( 0, 0, 0 ) );", "",
     "SpawnCollision: Collision model name  is not valid."},
    {"vehicle empty", "spawnvehicle( \"\", \"car\", \"jeep\", ( 0, 0, 0 ), ( 0, 0, 0 ) );", "",
     "SpawnVehicle: Vehicle model name  is not valid."},
    {"vehicle",
     "e = spawnvehicle( \"col_box\", \"car\", \"jeep\", ( 0, 0, 0 ), ( 0, 0, 0 ), \"crate\" ); "
     "log( e.classname ); log( e.targetname ); log( e.spawnflags );",
     "script_vehicle|car|1", ""},
    {"plane", "e = spawnplane( self, \"script_model\", ( 0, 0, 9 ) ); log( e.origin );", "(0 0 9)", ""},
    {"plane owner", "spawnplane( level, \"script_model\", ( 0, 0, 0 ) );", "", "not an entity"},
    {"plane not a player", "spawnplane( spawn( \"script_origin\", ( 0, 0, 0 ) ), \"script_model\", ( 0, 0, 0 ) );", "",
     "Owner entity is not a player"},
    {"plane class", "spawnplane( self, \"misc_nothing\", ( 0, 0, 0 ) );", "",
     "unable to spawn \"misc_nothing\" entity"},
    {"helicopter",
     "e = spawnhelicopter( self, ( 0, 0, 50 ), ( 0, 45, 0 ), \"heli\", \"col_box\" ); "
     "log( e.classname ); log( e.model );",
     "script_vehicle|col_box", ""},
    {"helicopter owner",
     "spawnhelicopter( spawn( \"script_origin\", ( 0, 0, 0 ) ), ( 0, 0, 0 ), ( 0, 0, 0 ), \"h\", \"m\" );", "",
     "Owner entity is not a player"},
    {"turret late", "precacheturret( \"turret_mp\" );", "",
     "precacheTurret must be called before any wait statements in the level script\n"},
    {"turret", "precacheturret( \"turret_mp\" ); precacheturret( \"turret_mp\" );", "", ""},
    {"turret spawn", "e = spawnturret( \"misc_turret\", ( 1, 2, 3 ), \"mounted_mp\" ); log( e.classname ); log( e.origin );",
     "misc_turret|(1 2 3)", ""},
    {"turret of another weapon", "spawnturret( \"misc_turret\", ( 0, 0, 0 ), \"turret_mp\" );", "",
     "G_SpawnTurret: weapon 'turret_mp' isn't a turret. This usually indicates that the weapon failed to load."},
};

class ScriptSpawn : public fixtures::ScriptCaseTest {
 protected:
  void SetUp() override {
    ScriptCaseTest::SetUp();
    // The two files differ only in weaponClass. "turret" in mounted_mp is what spawnturret
    // accepts; "mg" in turret_mp can be precached but is refused by spawnturret with the "isn't a
    // turret" error.
    const std::string turret = fixtures::WeaponFileText(fixtures::RifleKeys({{"weaponClass", "mg"}}));
    const std::string mounted = fixtures::WeaponFileText(fixtures::RifleKeys({{"weaponClass", "turret"}}));
    StartWithCases({std::begin(kSpawnCases), std::end(kSpawnCases)}, "",
                   {{"weapons/mp/turret_mp", turret}, {"weapons/mp/mounted_mp", mounted}});
    // The model gets its index inside the start window, so rows that spawn with col_box find it
    // known. The flag then goes back to 0 because "turret late" must meet a level that has already
    // started.
    level.initializing = 1;
    G_ModelIndex("col_box");
    level.initializing = 0;
  }
  // Counts used slots and not level.num_entities, since a freed entity loses inuse while the upper
  // bound may stay where it was. Slots below FIRST_GENERAL_ENTITY, the clients' among them, are
  // left out.
  static int InUse() {
    int n = 0;
    for (int i = FIRST_GENERAL_ENTITY; i < level.num_entities; ++i) n += g_entities[i].inuse;
    return n;
  }
};

TEST_F(ScriptSpawn, ClassesFlagsOwnersAndFailuresLeaveNoEntity) {
  for (size_t i = 0; i < cases_.size(); ++i) {
    const ScriptCase &c = cases_[i];
    // The turret rows need level.initializing in a particular state, which their own tests set up.
    if (!strncmp(c.name, "turret", 6)) continue;
    // Taken afresh for each row: rows that succeed leave their entities behind, so the count grows
    // through the loop.
    const int before = InUse();
    const auto [logged, error] = Run(i, player_);
    EXPECT_EQ(logged, c.logged) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
    // A failed spawn frees its entity (only the owner a case spawned for itself stays).
    if (*c.error) {
      // These bodies first spawn a script_origin to pass as owner, and that succeeds before the
      // builtin refuses it. "plane not a player" thus ends at before + 1, while "plane owner",
      // which passes level, ends at before.
      const bool ownEntity = strstr(c.body, "spawnplane( spawn") || strstr(c.body, "spawnhelicopter( spawn");
      EXPECT_EQ(InUse(), before + (ownEntity ? 1 : 0)) << c.name;
    }
  }
}

TEST_F(ScriptSpawn, CollisionVehiclePlaneAndHelicopterFields) {
  // Returns the used slot with the highest index. That is the entity just made as long as spawns
  // take fresh slots at the end, so don't free entities between the steps of this test.
  const auto last = [] {
    for (int i = level.num_entities - 1; i >= FIRST_GENERAL_ENTITY; --i)
      if (g_entities[i].inuse) return &g_entities[i];
    // The cast gives both returns the same type; a bare nullptr would break the lambda's return
    // type deduction.
    return static_cast<gentity *>(nullptr);
  };
  ASSERT_EQ(Run(Find("collision"), player_).second, "");
  EXPECT_NE(last()->s.lerp.eFlags & 0x200, 0);
  ASSERT_EQ(Run(Find("vehicle"), player_).second, "");
  EXPECT_NE(last()->contents & 0x200000, 0);
  EXPECT_NE(last()->s.lerp.eFlags & EF_DESTRUCTIBLE, 0);
  // Set before the plane and helicopter rows, because both copy the owner's team into the entity
  // when it is spawned.
  player_->client->sess.sessionTeam = TEAM_ALLIES;
  ASSERT_EQ(Run(Find("plane"), player_).second, "");
  EXPECT_EQ(last()->s.eType, ET_PLANE);
  // The team fills the low two bits and the owner's number sits above them: player 1 gives 1 << 2
  // = 4, combined with the team.
  EXPECT_EQ(last()->s.lerp.u.vehicle.teamAndOwnerIndex, (1 << 2) | TEAM_ALLIES);
  ASSERT_EQ(Run(Find("helicopter"), player_).second, "");
  EXPECT_EQ(last()->s.eType, ET_HELICOPTER);
  EXPECT_EQ(last()->s.lerp.u.vehicle.teamAndOwnerIndex, (1 << 2) | TEAM_ALLIES);
  EXPECT_FLOAT_EQ(last()->currentAngles[1], 45.0f);
}

TEST_F(ScriptSpawn, TurretWeaponsRegisterOnlyWhileTheLevelStarts) {
  EXPECT_EQ(Run(Find("turret late"), player_).second, cases_[Find("turret late")].error);
  // Index 0 means no such weapon, so the refused call registered nothing.
  EXPECT_EQ(G_GetWeaponIndexForName("turret_mp"), 0);
  level.initializing = 1;
  // The row precaches the same weapon twice; the repeat must raise no error.
  EXPECT_EQ(Run(Find("turret"), player_).second, "");
  level.initializing = 0;
  const int weapon = G_GetWeaponIndexForName("turret_mp");
  EXPECT_GT(weapon, 0);
  // The lookup is repeated with the flag raised, and must find the existing entry and not add
  // another.
  level.initializing = 1;
  EXPECT_EQ(G_GetWeaponIndexForName("turret_mp"), weapon);
  level.initializing = 0;
}

TEST_F(ScriptSpawn, TurretsOfTurretWeaponsOnly) {
  // No row precaches mounted_mp, so the start window is open while spawnturret looks it up by
  // name.
  level.initializing = 1;
  const int before = InUse();
  ASSERT_EQ(Run(Find("turret spawn"), player_), std::make_pair(std::string("misc_turret|(1 2 3)"), std::string()));
  EXPECT_EQ(InUse(), before + 1);
  const gentity *turret = nullptr;
  // There is no break, so the last match wins; the count above showed that a single entity was
  // added.
  for (int i = FIRST_GENERAL_ENTITY; i < level.num_entities; ++i)
    if (g_entities[i].inuse && g_entities[i].turret) turret = &g_entities[i];
  ASSERT_NE(turret, nullptr);
  EXPECT_EQ(turret->s.eType, ET_MG42);
  EXPECT_EQ(turret->s.weapon, G_GetWeaponIndexForName("mounted_mp"));
  EXPECT_NE(turret->flags & FL_SUPPORTS_LINKTO, 0);
  // A weapon of another class is refused, and the entity made for it is freed.
  const size_t wrong = Find("turret of another weapon");
  EXPECT_EQ(Run(wrong, player_).second, cases_[wrong].error);
  // Still one more than at the start: the first turret remains and the refused one is gone.
  EXPECT_EQ(InUse(), before + 1);
  level.initializing = 0;
}

}  // namespace
