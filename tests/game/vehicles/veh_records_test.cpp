// Script vehicle records through the interpreter: spawnvehicle takes a record from the pool of 16,
// setvehicleteam writes the record's team, getteam answers the riders' team, launchvehicle acts
// only on a vehicle that allows it; the pool's and the type name's errors; freeing returns the
// record.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "fixtures/drop_error.h"
#include "fixtures/script_cases.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "game/vehicles/game_vehicles_public.h"

namespace {

using fixtures::ScriptCase;

// Each row holds a name, a script body, the text the script logs and the error it raises.
// TeamsRidersAndLaunches finds rows by name but reads the expected error of "bad team" by its
// position, 4, so a row inserted above it breaks that check. Rows that use level.car need "spawn"
// to have run first, since the level field carries the vehicle from one run to the next.
const ScriptCase kVehicleCases[] = {
    {"spawn",
     "level.car = spawnvehicle( \"col_box\", \"car\", \"jeep\", ( 10, 20, 30 ), ( 0, 0, 0 ) ); "
     "log( level.car.classname ); log( isdefined( level.car getteam() ) );",
     "script_vehicle|0", ""},
    {"axis", "level.car setvehicleteam( \"AXIS\" );", "", ""},
    {"allies", "level.car setvehicleteam( \"Allies\" );", "", ""},
    {"none", "level.car setvehicleteam( \"none\" );", "", ""},
    {"bad team", "level.car setvehicleteam( \"spectator\" );", "",
     "setVehicleTeam: invalid team used must be 'axis', 'allies', or 'none'\n"},
    {"rider team", "log( level.car getteam() );", "allies", ""},
    {"not a vehicle", "self setvehicleteam( \"axis\" );", "", "entity 1 is not a script_vehicle\n"},
    {"no record", "self setvehicleteam( \"axis\" );", "", "doesn't have a script_vehicle"},
    {"launch", "level.car launchvehicle( ( 0, 0, 100 ), ( 11, 22, 33 ) );", "", ""},
    {"launch plain", "level.car launchvehicle( ( 0, 0, 100 ) );", "", ""},
    {"helicopter",
     "level.heli = spawnhelicopter( self, ( 0, 0, 50 ), ( 0, 0, 0 ), \"heli\", \"col_box\" ); "
     "level.heli setvehicleteam( \"axis\" );",
     "", ""},
};

class VehicleRecords : public fixtures::ScriptCaseTest {
 protected:
  void SetUp() override {
    ScriptCaseTest::SetUp();
    StartWithCases({std::begin(kVehicleCases), std::end(kVehicleCases)});
    // The flag is up only while the rows' model is registered, so the cases themselves run as in a
    // level that has finished starting.
    level.initializing = 1;
    G_ModelIndex("col_box");
    level.initializing = 0;
  }
  std::pair<std::string, std::string> RunCase(const char *name) { return Run(Find(name), player_); }
  // The entity a level field holds, or null.
  static gentity *Entity(const char *field) {
    // A script value holds an object id, not an entity number, so the search asks each slot in use
    // for its id and compares. A field that holds no object gives null before the search.
    const scr_value_t v = LevelField(field);
    if (v.type != SCR_TYPE_OBJECT) return nullptr;
    for (int i = 0; i < level.num_entities; ++i)
      if (g_entities[i].inuse &&
          Scr_GetEntityObjectId(i, SCRIPTINSTANCE_SERVER, CLASS_NUM_ENTITY, 0) == v.u.pointerValue)
        return &g_entities[i];
    return nullptr;
  }
  // The launch event entities of the vehicle, newest last.
  static std::vector<gentity *> LaunchEvents(const gentity *vehicle) {
    // An event entity carries ET_FIRST_EVENT plus the event number as its type, and here
    // otherEntityNum ties it to the vehicle that was launched.
    std::vector<gentity *> events;
    for (int i = 0; i < level.num_entities; ++i)
      if (g_entities[i].inuse && g_entities[i].s.eType == static_cast<int>(ET_FIRST_EVENT) + static_cast<int>(EV_PHYS_LAUNCH) &&
          g_entities[i].s.otherEntityNum == vehicle->s.number)
        events.push_back(&g_entities[i]);
    return events;
  }
};

TEST_F(VehicleRecords, TeamsRidersAndLaunches) {
  ASSERT_EQ(RunCase("spawn"), (std::pair<std::string, std::string>{"script_vehicle|0", ""}));
  gentity *car = Entity("car");
  ASSERT_NE(car, nullptr);
  ASSERT_NE(car->vehicle, nullptr) << "a spawned vehicle carries its record";
  EXPECT_EQ(car->vehicle->entNum, car->s.number);
  EXPECT_EQ(car->s.eType, ET_VEHICLE);
  for (const int occupant : car->vehicle->occupants) EXPECT_EQ(occupant, ENTITY_NONE);

  const struct {
    const char *name;
    int team;
  } teams[] = {{"axis", TEAM_AXIS}, {"allies", TEAM_ALLIES}, {"none", TEAM_FREE}, {"allies", TEAM_ALLIES}};
  // "allies" comes twice so that the loop ends on a real team: the bad name below must leave
  // TEAM_ALLIES in place, which a final "none" would show less clearly.
  for (const auto &t : teams) {
    EXPECT_EQ(RunCase(t.name).second, "") << t.name;
    EXPECT_EQ(car->vehicle->team, t.team) << t.name << ": the name is compared ignoring case";
  }
  EXPECT_EQ(RunCase("bad team").second, kVehicleCases[4].error);
  EXPECT_EQ(car->vehicle->team, TEAM_ALLIES) << "a bad name changes nothing";

  // getteam answers the riders' team, not the team the script set.
  EXPECT_EQ(RunCase("spawn").first, "script_vehicle|0") << "no rider: undefined";
  // The second spawn puts a new entity in level.car, so the old pointer no longer names the
  // vehicle the scripts use.
  car = Entity("car");
  // The record says axis and the rider's session says allies, so the answer shows which of the two
  // getteam reads.
  car->vehicle->team = TEAM_AXIS;
  player_->client->sess.sessionTeam = TEAM_ALLIES;
  car->vehicle->occupants[5] = player_->s.number;
  EXPECT_EQ(RunCase("rider team"), (std::pair<std::string, std::string>{"allies", ""}));

  EXPECT_EQ(RunCase("not a vehicle").second, "entity 1 is not a script_vehicle\n");
  // An entity of the vehicle class without its record.
  gentity *bare = G_Spawn();
  Scr_SetStringSlot(SCRIPTINSTANCE_SERVER, scr_const.script_vehicle, &bare->classname);
  EXPECT_EQ(Run(Find("no record"), bare).second,
            "entity " + std::to_string(bare->s.number) + " doesn't have a script_vehicle\n");

  // Launching needs the record's permission; then the event carries the velocity and the hit
  // point relative to the vehicle.
  ASSERT_EQ(RunCase("launch").second, "");
  EXPECT_TRUE(LaunchEvents(car).empty()) << "a vehicle that does not allow it is not launched";
  // The same script row runs before and after this write, so the permission alone accounts for the
  // new event.
  car->vehicle->allowLaunch = 1;
  ASSERT_EQ(RunCase("launch").second, "");
  ASSERT_EQ(LaunchEvents(car).size(), 1u);
  const gentity *ev = LaunchEvents(car).back();
  EXPECT_EQ(ev->s.lerp.pos.trBase[2], 100.0f);
  // With the car still at its spawn origin of ( 10, 20, 30 ), the hit point ( 11, 22, 33 ) becomes
  // the offset ( 1, 2, 3 ).
  EXPECT_EQ(ev->s.lerp.pos.trDelta[0], 11.0f - car->currentOrigin[0]);
  EXPECT_EQ(ev->s.lerp.pos.trDelta[1], 22.0f - car->currentOrigin[1]);
  EXPECT_EQ(ev->s.lerp.pos.trDelta[2], 33.0f - car->currentOrigin[2]);
  ASSERT_EQ(RunCase("launch plain").second, "");
  // The first launch's event entity is still in use, so the count goes to two and the new one is
  // read from the back.
  ASSERT_EQ(LaunchEvents(car).size(), 2u);
  ev = LaunchEvents(car).back();
  EXPECT_EQ(ev->s.lerp.pos.trDelta[0], 0.0f);
  EXPECT_EQ(ev->s.lerp.pos.trDelta[2], 0.0f) << "no hit point: no offset";

  // A helicopter is a script vehicle too, with the helicopter's type.
  ASSERT_EQ(RunCase("helicopter").second, "");
  const gentity *heli = Entity("heli");
  ASSERT_NE(heli, nullptr);
  ASSERT_NE(heli->vehicle, nullptr);
  EXPECT_EQ(heli->s.eType, ET_HELICOPTER);
  EXPECT_EQ(heli->vehicle->team, TEAM_AXIS);
}

TEST_F(VehicleRecords, ThePoolHoldsSixteenAndFreeingReturnsARecord) {
  int inUse = 0;
  // A record is free when its entNum is ENTITY_NONE; the comparison adds 1 for each record in use.
  for (const scr_vehicle_t &veh : g_scrVehicles) inUse += veh.entNum != ENTITY_NONE;
  EXPECT_EQ(inUse, 0) << "a level start frees every record";
  std::vector<gentity *> vehicles;
  for (int i = 0; i < MAX_SCRIPT_VEHICLES; ++i) {
    gentity *ent = G_Spawn();
    EXPECT_EQ(DropError([&] { VEH_SpawnScriptVehicle("jeep", ent, 0); }), "<none>") << i;
    vehicles.push_back(ent);
  }
  gentity *extra = G_Spawn();
  // The loop above filled all 16 records, so this seventeenth request fails and must leave the
  // entity without a record.
  EXPECT_EQ(DropError([&] { VEH_SpawnScriptVehicle("jeep", extra, 0); }), "\x15Hit max vehicle count [16]\n");
  EXPECT_EQ(extra->vehicle, nullptr);
  // Freeing a vehicle's entity returns its record.
  scr_vehicle_t *record = vehicles[3]->vehicle;
  G_FreeEntity(vehicles[3]);
  EXPECT_EQ(record->entNum, ENTITY_NONE);
  // The pool was full, so the record just freed is the only one left to hand out, and the pointer
  // comparison below can name it exactly.
  EXPECT_EQ(DropError([&] { VEH_SpawnScriptVehicle("jeep", extra, 0); }), "<none>");
  EXPECT_EQ(extra->vehicle, record);

  gentity *untyped = G_Spawn();
  // Freeing this vehicle first leaves a record available, so the error that follows comes from the
  // empty type name and not from a full pool.
  G_FreeEntity(extra);
  EXPECT_EQ(DropError([&] { VEH_SpawnScriptVehicle("", untyped, 0); }), "\x15"
                                                                      "Can't find info for script vehicle []\n");
  EXPECT_EQ(untyped->vehicle, nullptr);
}

}  // namespace
