// Game start and end on the real file system, collision map and script runtime: the packed demo
// content end to end, the required scripts and labels, tool mode, spawn-variable limits, entity
// fields from scripts, getent and the script structs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "fixtures/drop_error.h"
#include "fixtures/game_start_fixture.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "script/scr_local.h"
#include "server/server_public.h"

using ::testing::HasSubstr;

namespace {

constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;

class GameStart : public fixtures::GameStartTest {
 protected:
  static int IntOf(scr_value_t v) { return v.type == SCR_TYPE_INT ? v.u.intValue : -999; }
};

TEST_F(GameStart, TheDemoContentStartsEndToEndAndARestartInPlaceKeepsItsScripts) {
  Dvar_SetCommand("g_gametype", "dm");
  StartFiles({}, VK_GAME_DIR);
  LoadMap("mp_demo");
  std::string printed;
  ASSERT_EQ(StartGame(0, 0, &printed), "");
  EXPECT_STREQ(Scr_Inst(kInst).lastRuntimeError, "");
  EXPECT_THAT(printed, HasSubstr("------- Game Initialization -------\n"));
  EXPECT_THAT(printed, HasSubstr("gamename: "));
  EXPECT_THAT(printed, HasSubstr("-----------------------------------\n"));

  // The world, the door and the spawn points with their fields.
  const gentity &world = g_entities[ENTITY_WORLD];
  EXPECT_TRUE(world.inuse);
  EXPECT_EQ(world.s.number, ENTITY_WORLD);
  EXPECT_EQ(StringOf({{static_cast<int32_t>(world.classname)}, SCR_TYPE_STRING}), "worldspawn");
  EXPECT_EQ(StringOf({{static_cast<int32_t>(SV_GetConfigstringConst(CS_MESSAGE))}, SCR_TYPE_STRING}), "demo");
  const gentity *door = FindByClass("script_brushmodel");
  ASSERT_NE(door, nullptr);
  EXPECT_EQ(Scr_StringIdToText(door->targetname, kInst), std::string("door"));
  EXPECT_EQ(door->s.index, 1);
  EXPECT_TRUE(door->linked);
  // The collision model's submodel box, one unit wider than its brush on each side.
  EXPECT_EQ(door->mins[0], -17.0f);
  EXPECT_EQ(door->maxs[2], 65.0f);
  int spawns = 0;
  const gentity *platform = nullptr;
  for (const gentity &ent : g_entities) {
    if (!ent.inuse || !ent.classname || strcmp(Scr_StringIdToText(ent.classname, kInst), "mp_dm_spawn")) continue;
    ++spawns;
    if (ent.script_noteworthy) platform = &ent;
  }
  EXPECT_EQ(spawns, 12);
  ASSERT_NE(platform, nullptr);
  // Placed at 144, the game type dropped it onto the platform's top at 128.
  EXPECT_NEAR(platform->currentOrigin[2], 128.0f, 0.5f);
  EXPECT_EQ(platform->currentAngles[1], -135.0f);
  EXPECT_EQ(platform->s.lerp.pos.trBase[0], 448.0f);

  // The game type's main, the map's main and the start callback ran in that order, once each.
  EXPECT_EQ(StringOf(LevelField("startorder")), "gametype map start");
  EXPECT_EQ(IntOf(LevelField("gamestarted")), 1);
  const scr_value_t spawnPoints = LevelField("spawnpoints");
  ASSERT_EQ(spawnPoints.type, (unsigned)SCR_TYPE_OBJECT);
  EXPECT_EQ(Scr_GetArraySize(kInst, spawnPoints.u.pointerValue), 12u);
  const scr_value_t doorValue = LevelField("door");
  ASSERT_EQ(doorValue.type, (unsigned)SCR_TYPE_OBJECT);
  EXPECT_EQ(Scr_GetEntityIdRef(kInst, doorValue.u.pointerValue).entnum, door - g_entities);
  // The map's struct, with the keys the key list declares.
  EXPECT_EQ(IntOf(LevelField("doorstops")), 1);
  EXPECT_NE(g_scrData.gametype.main, 0);
  EXPECT_NE(g_scrData.levelscript, 0);
  EXPECT_NE(g_scrData.gametype.playerlaststand, 0);

  // A restart in place keeps the compiled scripts and their handles and runs the start again.
  const uint32_t programSize = Scr_ProgramSize(kInst);
  const scr_gametype_data_t handles = g_scrData.gametype;
  StopGame(0);
  ASSERT_EQ(StartGame(1, 1), "");
  EXPECT_EQ(Scr_ProgramSize(kInst), programSize);
  EXPECT_EQ(g_scrData.gametype.main, handles.main);
  EXPECT_EQ(g_scrData.gametype.startupgametype, handles.startupgametype);
  EXPECT_EQ(StringOf(LevelField("startorder")), "gametype map start");
  EXPECT_NE(FindByClass("script_brushmodel"), nullptr);

  // A full shutdown frees the entities and the scripts.
  StopGame(1);
  EXPECT_EQ(Scr_ProgramSize(kInst), 0u);
  EXPECT_FALSE(g_entities[ENTITY_WORLD].inuse);
}

TEST_F(GameStart, MissingRequiredScriptsAndLabelsAreDropErrorsNamingThem) {
  const struct {
    const char *gametype;
    std::vector<vkfixture::ZipMember> replace;
    const char *error;
  } cases[] = {
      {"nosuch",
       {},
       "\x15"
       "Could not find script 'maps/mp/gametypes/nosuch'"},
      {"gstest",
       {{"maps/mp/gametypes/_callbacksetup.gsc",
         "CodeCallback_StartGameType() {}\nCodeCallback_PlayerConnect() {}\nCodeCallback_PlayerDisconnect() {}\n"
         "CodeCallback_PlayerDamage() {}\nCodeCallback_PlayerKilled() {}\nCodeCallback_ActorDamage() {}\n"
         "CodeCallback_ActorKilled() {}\nCodeCallback_VehicleDamage() {}\nCodeCallback_VehicleRadiusDamage() {}\n"}},
       "\x15"
       "Could not find label 'CodeCallback_PlayerLastStand' in script 'maps/mp/gametypes/_callbacksetup'"},
      {"gstest",
       {{"maps/mp/animscripts/dog_stop.gsc", ""}},
       "\x15"
       "Could not find script 'maps/mp/animscripts/dog_stop'"},
      {"gstest",
       {{"codescripts/struct.gsc", "initstructs() {}\n"}},
       "\x15"
       "Could not find label 'createstruct' in script 'codescripts/struct'"},
      // A name too long for the path's buffer is refused whole, not cut into another file's name.
      {"a_game_type_name_that_is_far_too_long_for_the_buffer_xyz",
       {{"maps/mp/gametypes/a_game_type_name_that_is_far_too_long_for_the.gsc", "main() {}\n"}},
       "\x15"
       "Could not find script 'maps/mp/gametypes/a_game_type_name_that_is_far_too_long_for_the_buffer_xyz'"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.error + 1);
    TearDown();
    SetUp();
    Dvar_SetCommand("g_gametype", c.gametype);
    EXPECT_EQ(StartRoom(c.replace), c.error);
  }
}

TEST_F(GameStart, AMapWithoutItsOwnScriptLoadsAndConnectPathsTwoCompilesNothing) {
  ASSERT_EQ(StartRoom(), "");
  EXPECT_EQ(g_scrData.levelscript, 0);
  EXPECT_EQ(StringOf(LevelField("startorder")), "gametype start");
  StopGame(1);

  // In tool mode nothing is compiled and nothing runs, even with the scripts missing.
  Dvar_SetCommand("g_connectpaths", "2");
  Dvar_SetCommand("g_gametype", "nosuch");
  ASSERT_EQ(StartGame(), "");
  EXPECT_TRUE(G_IsToolMode());
  EXPECT_EQ(g_scrData.gametype.main, 0);
  EXPECT_EQ(g_scrData.gametype.startupgametype, 0);
  EXPECT_EQ(Scr_ProgramSize(kInst), 0u);
  EXPECT_EQ(LevelField("startorder").type, (unsigned)SCR_TYPE_UNDEFINED);
  EXPECT_EQ(LevelField("struct").type, (unsigned)SCR_TYPE_UNDEFINED);
  // The map's entities are spawned all the same.
  EXPECT_NE(FindByClass("script_brushmodel"), nullptr);
  Dvar_SetCommand("g_connectpaths", "0");
}

TEST_F(GameStart, StructsComeFromTheStructScriptWithTheDeclaredKeys) {
  ASSERT_EQ(StartRoom(), "");
  // Script structs never become entities.
  EXPECT_EQ(FindByClass("script_struct"), nullptr);
  const scr_value_t structs = LevelField("struct");
  ASSERT_EQ(structs.type, (unsigned)SCR_TYPE_OBJECT);
  ASSERT_EQ(Scr_GetArraySize(kInst, structs.u.pointerValue), 1u);
  const unsigned int element = Scr_FindArrayIndex(kInst, structs.u.pointerValue, 0);
  const unsigned int s = Scr_GetVariableValue(kInst, element).u.pointerValue;
  EXPECT_EQ(Scr_GetObjectTypeById(kInst, s), (unsigned)SCR_TYPE_STRUCT);
  const scr_value_t label = Scr_GetObjectFieldValue(kInst, s, Scr_CanonicalNameOfText("script_label", kInst));
  EXPECT_EQ(StringOf(label), "marker");
  const scr_value_t count = Scr_GetObjectFieldValue(kInst, s, Scr_CanonicalNameOfText("script_count", kInst));
  EXPECT_EQ(IntOf(count), 7);
  // origin is not a declared key: a struct gets only what the key list names.
  EXPECT_EQ(Scr_GetObjectFieldValue(kInst, s, Scr_CanonicalNameOfText("origin", kInst)).type,
            (unsigned)SCR_TYPE_UNDEFINED);
}

TEST_F(GameStart, EntityFieldsFromScriptsReadOnlyRowsAndGetent) {
  const char *gametype = R"(
main()
{
	level.startOrder = "gametype";
	door = getent( "door", "targetname" );
	level.doorModel = door.model;
	level.doorClass = door.classname;
	level.byCount = getent( "x", "count" );
	level.all = getentarray();
	level.spawns = getentarray( "mp_dm_spawn", "classname" );
	door.targetname = "renamed";
	door.count = 3;
	door.myField = 11;
	door.origin = ( 10, 20, 30 );
	thread setClassname( door );
	thread twoSpawns();
	level.after = 1;
}
setClassname( e ) { e.classname = "other"; }
twoSpawns() { e = getent( "mp_dm_spawn", "classname" ); }
)";
  ASSERT_EQ(StartRoom({{"maps/mp/gametypes/gstest.gsc", gametype}}), "");
  EXPECT_EQ(IntOf(LevelField("after")), 1);
  EXPECT_EQ(StringOf(LevelField("doormodel")), "");  // a brush model has model index 0
  EXPECT_EQ(StringOf(LevelField("doorclass")), "script_brushmodel");
  EXPECT_EQ(LevelField("bycount").type, (unsigned)SCR_TYPE_UNDEFINED);  // not a string field: no error
  const scr_value_t all = LevelField("all");
  ASSERT_EQ(all.type, (unsigned)SCR_TYPE_OBJECT);
  EXPECT_EQ(Scr_GetArraySize(kInst, all.u.pointerValue), 4u);  // the world, the door and two spawn points
  EXPECT_EQ(Scr_GetArraySize(kInst, LevelField("spawns").u.pointerValue), 2u);
  // Native fields were written, other names became script variables of the entity.
  const gentity *door = FindByClass("script_brushmodel");
  ASSERT_NE(door, nullptr);
  EXPECT_STREQ(Scr_StringIdToText(door->targetname, kInst), "renamed");
  EXPECT_EQ(door->count, 3);
  EXPECT_EQ(door->currentOrigin[1], 20.0f);
  EXPECT_EQ(IntOf(EntityField(door, "myfield")), 11);
  // The read-only write changed nothing; the second getent match is a script error.
  EXPECT_STREQ(Scr_StringIdToText(door->classname, kInst), "script_brushmodel");
  EXPECT_STREQ(Scr_Inst(kInst).lastRuntimeError, "getent used with more than one entity");
}

TEST_F(GameStart, AReadOnlyEntityFieldIsAScriptError) {
  for (const char *field : {"classname", "model", "spawnflags", "birthtime"}) {
    SCOPED_TRACE(field);
    TearDown();
    SetUp();
    const std::string gametype =
        std::string("main() { level.startOrder = \"x\"; e = getent( \"door\", \"targetname\" ); e.") + field +
        " = 1; }\n";
    ASSERT_EQ(StartRoom({{"maps/mp/gametypes/gstest.gsc", gametype}}), "");
    EXPECT_STREQ(Scr_Inst(kInst).lastRuntimeError, "Tried to set a read only entity field");
    const gentity *door = FindByClass("script_brushmodel");
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(door->spawnflags, 0);
    EXPECT_EQ(door->model, 0);
  }
}

TEST_F(GameStart, SpawnVariableLimitsAndTheWorldBlock) {
  std::string many = "{\n\"classname\" \"worldspawn\"\n}\n{\n";
  for (int i = 0; i < 63; ++i) many += "\"k" + std::to_string(i) + "\" \"v\"\n";
  many += "\"classname\" \"info_notnull\"\n}\n";
  std::string tooMany = many;
  tooMany.insert(tooMany.rfind('}'), "\"extra\" \"v\"\n");
  // Tokens are at most 1023 characters: three long values overflow the 2048-character store.
  const std::string longValue(1000, 'x');
  const struct {
    std::string text;
    const char *error;
  } cases[] = {
      {many, "<none>"},
      {tooMany, "\x15"
                "G_ParseSpawnVars: MAX_SPAWN_VARS"},
      {"{ \"classname\" \"worldspawn\" \"a\" \"" + longValue + "\" \"b\" \"" + longValue + "\" \"c\" \"" + longValue +
           "\" }",
       "\x15"
       "G_AddSpawnVarToken: MAX_SPAWN_VARS"},
      {"", "\x15"
           "SpawnEntities: no entities"},
      {"{ \"classname\" \"info_notnull\" }", "\x15"
                                             "SP_worldspawn: The first entity isn't 'worldspawn'"},
      {"{ \"classname\" \"worldspawn\" } x", "\x15"
                                             "G_ParseSpawnVars: found x when expecting {"},
  };
  StartFiles(fixtures::GameStartScripts());
  for (const auto &c : cases) {
    SCOPED_TRACE(c.error);
    G_InitEntityPool();
    spawnVarParsePosition = {c.text.c_str(), c.text.c_str()};
    EXPECT_EQ(DropError([] { SpawnEntities(); }), c.error);
  }
  // Worldspawn's keys: gravity, north and the world entity.
  const std::string world =
      "{ \"classname\" \"WorldSpawn\" \"gravity\" \"600\" \"northyaw\" \"90\" \"spawnflags\" \"3\" }";
  G_RegisterDvars();
  G_InitEntityPool();
  spawnVarParsePosition = {world.c_str(), world.c_str()};
  EXPECT_EQ(DropError([] { SpawnEntities(); }), "<none>");
  EXPECT_EQ(Dvar_FindVar("g_gravity")->current.value, 600.0f);
  EXPECT_NEAR(level.northYaw[0], 0.0f, 1e-6f);
  EXPECT_NEAR(level.northYaw[1], 1.0f, 1e-6f);
  EXPECT_EQ(g_entities[ENTITY_WORLD].spawnflags, 3);
  EXPECT_EQ(spawnVarParsePosition.current, spawnVarParsePosition.start);
}

}  // namespace

namespace {

TEST_F(GameStart, CheatDvarsResetOnAFreshStartOnlyAndAnEmptyLogWritesNothing) {
  const dvar_t *cheat = Dvar_RegisterInt("gs_cheat_test", 1, 0, 10, DVAR_CHEAT, "a cheat-protected value");
  Dvar_SetInt(cheat, 5);
  Dvar_SetCommand("g_log", "");
  std::string printed;
  ASSERT_EQ(StartRoom({}, &printed), "");
  EXPECT_THAT(printed, HasSubstr("Not logging to disk.\n"));
  EXPECT_EQ(cheat->current.integer, 1);
  // A restart keeps the value set during the match, and with keepPersistent the game dvars are not
  // registered again.
  Dvar_SetInt(cheat, 6);
  Dvar_SetCommand("g_speed", "250");
  StopGame(0);
  ASSERT_EQ(StartGame(1, 1), "");
  EXPECT_EQ(cheat->current.integer, 6);
  EXPECT_EQ(Dvar_FindVar("g_speed")->current.integer, 250);
  EXPECT_EQ(StringOf(LevelField("startorder")), "gametype start");
}

}  // namespace
