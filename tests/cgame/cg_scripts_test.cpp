// The client game's scripts and its own map entities: loading and binding of the callbacks, the
// structs of the entity text, the state-change callback, path-connection mode, and the spawn of
// client-side entities by class name with the occlusion and undertow volumes.
#include <gmock/gmock.h>

#include <cstring>
#include <string>
#include <vector>

#include "cg_test_support.h"
#include "bgame/bgame_public.h"
#include "cgame/cg_events.h"
#include "cgame/cg_frame.h"
#include "cgame/cg_script.h"
#include "cgame/cg_vehicles.h"
#include "cgame/cg_weapon_fire.h"
#include "fixtures/print_capture.h"
#include "xanim/xanim_public.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Script strings and the script stack are looked up per instance, so the helpers below that read
// them back pass the client one.
constexpr scr_instance_t kClient = SCRIPTINSTANCE_CLIENT;

// Each callback prints its arguments through iprintlnbold, which is how a test sees that it ran
// and with what. entityspawned also starts two listener threads on the entity. hear prints a note
// and loops back to waittill, so a note is heard only while its thread is waiting, and
// entityshutdown ends the loop.
const char *const kCallbacks = R"(
statechange( localClientNum, system, newState )
{
	iprintlnbold( "state " + localClientNum + " " + system + " [" + newState + "]" );
}
maprestart()
{
	iprintlnbold( "maprestart" );
}
localclientconnect( localClientNum )
{
	iprintlnbold( "connect " + localClientNum );
}
localclientdisconnect( localClientNum )
{
	iprintlnbold( "disconnect " + localClientNum );
}
entityspawned( localClientNum )
{
	iprintlnbold( "spawned " + localClientNum + " " + self getentitynumber() );
	self thread hear( "weapon_fired" );
	self thread hear( "enemy" );
}
hear( note )
{
	self endon( "entityshutdown" );
	for ( ;; )
	{
		self waittill( note );
		iprintlnbold( "heard " + note + " " + self getentitynumber() );
	}
}
)";

// Prints "main", then one line for each entry of level.struct, adding a part only when that key is
// defined. The undeclared part would show a key that got through without being listed in
// clientkeys.txt. A struct with nothing but a targetname prints as "struct nodeyes".
const char *const kLevel = R"(
main()
{
	iprintlnbold( "main" );
	for ( i = 0; i < level.struct.size; i++ )
	{
		s = level.struct[ i ];
		text = "struct";
		if ( isdefined( s.targetname ) )
			text = text + " " + s.targetname;
		if ( isdefined( s.undeclared ) )
			text = text + " undeclared";
		if ( isdefined( s.origin ) )
			text = text + " y=" + int( s.origin[ 1 ] ) + " z=" + int( s.origin[ 2 ] );
		if ( isdefined( s.pl ) )
			text = text + " pl=" + s.pl;
		iprintlnbold( text );
	}
}
)";

using cgtest::EntityText;

// Builds one brace block of entity text, with the keys in the order given. Nothing is escaped: a
// value holding a backslash and an n reaches the parser as those two characters.
std::string Block(const std::vector<std::pair<std::string, std::string>> &keys) {
  std::string out = "{\n";
  for (const auto &[k, v] : keys) out += "\"" + k + "\" \"" + v + "\"\n";
  return out + "}\n";
}

class ClientScripts : public cgtest::ClientGameTest {
 protected:
  // Writes the files a start needs but does not start the game. Each test calls Start() itself, so
  // it can first replace a file or add the level script.
  void SetUp() override {
    ClientGameTest::SetUp();
    Dvar_SetBoolByName("cg_usingClientScripts", true);
    // Registers the dvar only if it is absent, then sets the value in either case, since one that
    // already exists may name another map. The name decides which level script is looked for:
    // clientscripts/mp/cgtest.
    if (!Dvar_FindVar("mapname")) Dvar_RegisterString("mapname", "cgtest", DVAR_ROM, "The current map name");
    Dvar_SetFromStringByName("mapname", "cgtest");
    cgtest::WriteGameFile("codescripts/delete.gsc", cgtest::ReadSourceFile("content/main/codescripts/delete.gsc"));
    cgtest::WriteGameFile("codescripts/struct.gsc", cgtest::ReadSourceFile("content/main/codescripts/struct.gsc"));
    // These three declarations are the keys the struct test can expect on a struct; its
    // "undeclared" key is left off this list on purpose.
    cgtest::WriteGameFile("radiant/clientkeys.txt", "string targetname\nvector origin\nint pl\n");
    cgtest::WriteGameFile("clientscripts/mp/_callbacks.csc", kCallbacks);
    cgtest::WriteGameFile("clientscripts/mp/_footsteps.csc", "playFootstep( a, b, c, d )\n{\n}\n");
    WriteDogs(true);
  }
  void TearDown() override {
    // The flag is turned off after the base teardown, so client scripts are still enabled while
    // that runs and a later fixture does not inherit the setting.
    ClientGameTest::TearDown();
    Dvar_SetBoolByName("cg_usingClientScripts", false);
  }
  // Writes the dog script with or without soundNotify, the label whose absence must stop the
  // start. playDogstep prints every argument but its third; b is an entity, so its number is
  // printed.
  static void WriteDogs(bool withSoundNotify) {
    cgtest::WriteGameFile("clientscripts/mp/_dogs.csc",
                          std::string("playDogstep( a, b, c, d, e )\n{\n\tiprintlnbold( \"dogstep \" + a + \" \" + b getentitynumber() + \" \" + d + \" \" + e );\n}\n") +
                              (withSoundNotify ? "soundNotify( a, b, c )\n{\n\tiprintlnbold( \"note \" + a + \" \" + b getentitynumber() + \" \" + c );\n}\n" : ""));
  }
};

TEST_F(ClientScripts, AMapWithoutItsOwnScriptLoadsAndConnectsTheLocalClient) {
  PrintCapture capture;
  ASSERT_EQ(Start(), "");
  const std::string out = capture.Text();
  ASSERT_TRUE(CG_ClientScriptsLoaded());
  // Equal first and last positions mean the line was printed at most once. They are also equal
  // when it is missing altogether, so the HasSubstr check that follows is needed to make it
  // exactly once.
  EXPECT_EQ(out.find("Could not find script 'clientscripts/mp/cgtest'\n"),
            out.rfind("Could not find script 'clientscripts/mp/cgtest'\n"));
  EXPECT_THAT(out, HasSubstr("Could not find script 'clientscripts/mp/cgtest'\n"));
  EXPECT_THAT(out, HasSubstr("connect 0\n"));
  EXPECT_THAT(out, Not(HasSubstr("main\n")));
  // Zero is the handle of a callback that was not bound. A map without a script of its own leaves
  // levelMain at zero, while the labels from the shared scripts are still bound.
  EXPECT_EQ(cg_scriptCallbacks.levelMain, 0);
  EXPECT_NE(cg_scriptCallbacks.soundNotify, 0);
  // The shutdown runs the disconnect callback and lets the scripts go.
  CG_Shutdown(0);
  // The game was shut down by hand above, so the fixture's record of a running game is cleared to
  // match.
  started_ = false;
  EXPECT_THAT(capture.Text(), HasSubstr("disconnect 0\n"));
  EXPECT_FALSE(CG_ClientScriptsLoaded());
}

TEST_F(ClientScripts, AMissingRequiredLabelEndsTheStartNamingItAndItsScript) {
  WriteDogs(false);
  // The literal is split after \x15 because C is a hex digit: written together, \x15C would be
  // read as one longer escape.
  EXPECT_EQ(Start(), "1:\x15" "Could not find label 'soundNotify' in script 'clientscripts/mp/_dogs'");
  EXPECT_FALSE(CG_ClientScriptsLoaded());
}

TEST_F(ClientScripts, PathConnectionModeLeavesTheScriptsOutAndTheGameGoesOn) {
  const dvar_t *paths = Dvar_FindVar("g_connectpaths");
  if (!paths) paths = Dvar_RegisterInt("g_connectpaths", 0, 0, 2, DVAR_NOFLAG, "Connect paths");
  Dvar_SetInt(paths, 2);
  PrintCapture capture;
  const std::string error = Start();
  // The dvar is put back before the first check, so a failed expectation cannot leave mode 2 set
  // for later tests.
  Dvar_SetInt(paths, 0);
  EXPECT_EQ(error, "");
  EXPECT_FALSE(CG_ClientScriptsLoaded());
  const std::string out = capture.Text();
  EXPECT_EQ(out.find("Client scripts are not loaded while g_connectpaths is 2\n"),
            out.rfind("Client scripts are not loaded while g_connectpaths is 2\n"));
  // Leaving the scripts out must not be reported as a mismatch either, as no script function is
  // bound in this mode.
  EXPECT_THAT(out, Not(HasSubstr("Script function count mismatch")));
}

TEST_F(ClientScripts, StructsTakeDeclaredKeysAndTheLightAndPathNodeRules) {
  cgtest::WriteGameFile("clientscripts/mp/cgtest.csc", kLevel);
  ASSERT_EQ(Start(), "");
  ASSERT_NE(cg_scriptCallbacks.levelMain, 0);
  // The text is put in place after the start, so its structs come from the restart below. The
  // origin has two numbers, so z must read 0. A light with spawnflags 16 makes no struct, while
  // "LIGHT" in capitals does, and its "pl#" key arrives as pl. A path node with only a targetname
  // is dropped, and one that also has script_noteworthy is kept.
  const EntityText text(Block({{"classname", "worldspawn"}}) +
                        Block({{"classname", "script_struct"}, {"targetname", "flat"}, {"origin", "1 2"}, {"undeclared", "x"}}) +
                        Block({{"classname", "light"}, {"targetname", "lightoff"}, {"spawnflags", "16"}}) +
                        Block({{"classname", "LIGHT"}, {"targetname", "lighton"}, {"pl#", "3"}}) +
                        Block({{"classname", "node_pathnode"}, {"targetname", "nodeno"}}) +
                        Block({{"classname", "node_pathnode"}, {"targetname", "nodeyes"}, {"script_noteworthy", "n"}}) +
                        Block({{"classname", "script_origin"}, {"script_label", "looper"}}));
  PrintCapture capture;
  CG_ScriptMapRestart(0);
  const std::string out = capture.Text();
  // The y part follows the name directly, so this match also shows that the undeclared key added
  // nothing between them.
  EXPECT_THAT(out, HasSubstr("struct flat y=2 z=0\n"));
  EXPECT_THAT(out, HasSubstr("struct lighton pl=3\n"));
  EXPECT_THAT(out, HasSubstr("struct nodeyes\n"));
  EXPECT_THAT(out, Not(HasSubstr("lightoff")));
  EXPECT_THAT(out, Not(HasSubstr("nodeno")));
  EXPECT_THAT(out, Not(HasSubstr("undeclared")));
  EXPECT_THAT(out, HasSubstr("*** Sound looper warning : script_origin needs to be replaced with a script_struct\n"));
  // The main runs before the restart callback.
  EXPECT_LT(out.find("main\n"), out.find("maprestart\n"));
  // With client-side lights off a light makes no struct.
  const dvar_t *lights = Dvar_FindVar("g_client_side_lights");
  if (!lights) lights = Dvar_RegisterBool("g_client_side_lights", true, DVAR_NOFLAG, "Client side lights");
  // The same entity text is used again with only this dvar changed, so the missing "lighton" can
  // come from nothing else. The dvar is set back to true before the check.
  Dvar_SetBool(lights, false);
  PrintCapture again;
  CG_ScriptMapRestart(0);
  Dvar_SetBool(lights, true);
  EXPECT_THAT(again.Text(), Not(HasSubstr("lighton")));
}

TEST_F(ClientScripts, AStateChangeAndASoundNoteReachTheScripts) {
  ASSERT_EQ(Start(), "");
  PrintCapture capture;
  // The exclamation marks in the state reach the script as spaces, within a single string
  // argument.
  CG_ScriptStateChange(0, "weather", "light!rain!falling");
  EXPECT_THAT(capture.Text(), HasSubstr("state 0 weather [light rain falling]\n"));
  // No snapshot has filled this entity, so its number is set by hand to match its slot; the script
  // prints it through getentitynumber.
  cg_entitiesArray[0][12].nextState.number = 12;
  CG_ScriptSoundNotify(0, 12, "sound_bark");
  EXPECT_THAT(capture.Text(), HasSubstr("note 0 12 sound_bark\n"));
}

class ClientSideEntities : public cgtest::ClientGameTest {
 protected:
  void SetUp() override {
    ClientGameTest::SetUp();
    // The model name must be in the config strings before Start(). Its offset of 5 is the model
    // index the spawn test expects for the crate.
    strings_[CS_MODELS + 5] = "crate";
    ASSERT_EQ(Start(), "");
  }
  // Returns pointers into the global slot array, in slot order. They are not copies: a respawn
  // rewrites what they point at, so the list is fetched again after each one.
  static std::vector<const centity_t *> InUse() {
    std::vector<const centity_t *> out;
    for (int slot = 0; slot < CG_CLIENT_SIDE_ENTITIES; ++slot)
      if (cg_clientSideEntityInUse[0][slot]) out.push_back(&cg_clientSideEntities[0][slot].cent);
    return out;
  }
  // Frees before spawning, so the slots are empty and numbering starts again at 1024.
  static void Respawn() {
    CG_FreeClientSideEntities(0);
    CG_SpawnClientSideEntities(0);
  }
};

TEST_F(ClientSideEntities, OnlyClientSideScriptModelsOfTheExactClassSpawnFrom1024) {
  // Only two of the six blocks may spawn: the second, a script_model with spawnflags 2 and a known
  // model, and the last, a script_origin marked with clientside. The others have no model, no
  // client-side mark, a class name in the wrong case, or an unknown destructible definition.
  // Unlike the light class above, script_model is matched with its case.
  const EntityText text(
      Block({{"classname", "script_model"}, {"spawnflags", "2"}, {"targetname", "first"}}) +
      Block({{"classname", "script_model"}, {"spawnflags", "2"}, {"model", "CRATE"}, {"origin", "1 2 3"}}) +
      Block({{"classname", "script_model"}, {"targetname", "server_only"}}) +
      Block({{"classname", "Script_Model"}, {"spawnflags", "2"}}) +
      Block({{"classname", "script_model"}, {"spawnflags", "2"}, {"destructibledef", "nosuchdef"}}) +
      Block({{"classname", "script_origin"}, {"clientside", "1"}, {"targetname", "two\\nlines"}, {"model", "nosuchmodel"}}));
  Respawn();
  const std::vector<const centity_t *> spawned = InUse();
  ASSERT_EQ(spawned.size(), 2u);
  const centity_t &crate = *spawned[0];
  EXPECT_EQ(crate.nextState.number, 1024);
  EXPECT_EQ(crate.nextState.eType, 6);
  // "CRATE" finds the "crate" entry, so model names are matched without regard to case.
  EXPECT_EQ(crate.nextState.index, 5);
  EXPECT_EQ(crate.nextState.lerp.eFlags & 0x10, 0x10);
  EXPECT_EQ(crate.nextState.lerp.pos.trBase[2], 3.0f);
  const centity_t &origin = *spawned[1];
  EXPECT_EQ(origin.nextState.number, 1025);
  // The entity holds a string id, not text. The backslash and n of the entity text have become a
  // real line break by the time the id is made.
  EXPECT_STREQ(Scr_StringIdToText(static_cast<scr_string_t>(origin.nextState.targetname), kClient), "two\nlines");
  // A model the table lacks is held as 65535: no model, never an index into the table.
  EXPECT_EQ(origin.nextState.index, 65535);
  // The list is emptied first so that it holds only what this loop adds. The loop passes every
  // slot, used or not, and entity 1025 must add no model to the scene.
  cg_scene[0].dobjs.clear();
  for (client_side_entity_t &record : cg_clientSideEntities[0]) CG_AddClientSideEntity(0, &record);
  for (const cg_scene_dobj_t &d : cg_scene[0].dobjs) EXPECT_NE(d.entityNum, 1025);
  // Spawning again gives the same numbers.
  Respawn();
  // The size is asserted before indexing, since a shorter list would be read past its end.
  ASSERT_EQ(InUse().size(), 2u);
  EXPECT_EQ(InUse()[0]->nextState.number, 1024);
  EXPECT_EQ(InUse()[1]->nextState.number, 1025);
}

TEST_F(ClientSideEntities, TheThirtyThirdVolumeOfAKindIsIgnored) {
  std::string blocks = Block({{"classname", "worldspawn"}});
  // Places 33 volumes of each kind, alternating them. Both counts must stop at 32, which shows
  // that each kind has its own limit: a shared one would leave fewer of each. The extra volume is
  // dropped without ending the spawn.
  for (int i = 0; i < 33; ++i) {
    blocks += Block({{"classname", "undertow_volume"}, {"origin", std::to_string(i) + " 0 0"}, {"model", "*1"}});
    blocks += Block({{"classname", "occlusion_override"}, {"origin", std::to_string(i) + " 0 0"}, {"model", "*1"}});
  }
  const EntityText text(blocks);
  Respawn();
  EXPECT_EQ(CG_UndertowVolumeCount(), 32);
  EXPECT_EQ(CG_OcclusionOverrideCount(), 32);
}

TEST_F(ClientSideEntities, ANewStringTooLongEndsTheSpawnWithItsLength) {
  const std::string text(16384, 'x');
  // The length counts the terminating zero: 16384 characters give 16385, one over the limit, so
  // the longest string that fits has 16383.
  EXPECT_EQ(cgtest::ErrorOf([&] { CG_NewString(text.c_str()); }), "1:\x15" "CG_NewString: len = 16385 > 16384\n");
  // After C++ unescaping the input holds two backslashes, b, then a backslash and n. The pair
  // becomes one backslash and the other sequence a line break.
  EXPECT_STREQ(Scr_StringIdToText(CG_NewString("a\\\\b\\nc"), kClient), "a\\b\nc");
}

TEST_F(ClientScripts, AnEntityIsAnnouncedOnceUntilItIsReset) {
  ASSERT_EQ(Start(), "");
  centity_t &cent = cg_entitiesArray[0][30];
  cent.nextState.number = 30;
  PrintCapture capture;
  // The second call must print nothing, as the entity is already marked by CENT_SCRIPT_ENTITY. The
  // reset clears that mark, and only then does an announcement run entityspawned again.
  CG_AnnounceScriptEntity(0, &cent);
  CG_AnnounceScriptEntity(0, &cent);
  EXPECT_EQ(capture.Text(), "spawned 0 30\n");
  CG_ResetEntity(0, &cent);
  EXPECT_EQ(cent.flags & CENT_SCRIPT_ENTITY, 0u);
  CG_AnnounceScriptEntity(0, &cent);
  EXPECT_EQ(capture.Text(), "spawned 0 30\nspawned 0 30\n");
}

TEST_F(ClientScripts, AVehiclesShotAndADogsNewEnemyReachItsScriptEntity) {
  ASSERT_EQ(Start(), "");
  // A vehicle whose main gun fires a shell.
  weapon_def_t defs[2]{};
  // The global table points at definitions in this function's stack frame until the saved pointers
  // are restored. An ASSERT in between could return early and leave the table dangling, so only
  // EXPECT is used there.
  weapon_def_t *saved[2] = {bg_weaponDefs[0], bg_weaponDefs[1]};
  const int savedCount = bg_numWeapons;
  bg_weaponDefs[0] = &defs[0];
  bg_weaponDefs[1] = &defs[1];
  bg_numWeapons = 1;
  defs[1].weaponType = WEAPTYPE_PROJECTILE;
  if (!Dvar_FindVar("sv_clientSideBullets")) Dvar_RegisterBool("sv_clientSideBullets", true, 0, "");
  Dvar_SetBoolByName("sv_clientSideBullets", false);
  cgArray[0].predictedPlayerState.viewlocked_entNum = ENTITYNUM_NONE;
  centity_t &vehicle = cg_entitiesArray[0][40];
  vehicle.nextState = cgtest::Entity(40, ET_VEHICLE);
  vehicle.nextState.weapon = 1;
  vehicle.pose.eType = ET_VEHICLE;
  // The announcement runs entityspawned, which starts the listeners; without it the shots would
  // find nobody waiting. It comes before the capture, so its "spawned" line is not in the text
  // compared below.
  CG_AnnounceScriptEntity(0, &vehicle);
  PrintCapture capture;
  // Each shot wakes the listener; it waits again on the next frame.
  for (int event : {EV_FIRE_WEAPON, EV_FIRE_GUNNER_1, EV_FIRE_WEAPON_LASTSHOT, EV_FIRE_VEHICLE_TURRET}) {
    // Four events are fired but two lines are expected, so two of them send no weapon_fired note.
    // The script frame after each lets hear get back to its waittill; without it a second note
    // would come while no thread waits.
    CG_FireWeapon(0, &vehicle.nextState, event, "tag_flash", 1);
    CG_RunClientScriptFrame(0);
  }
  EXPECT_EQ(capture.Text(), "heard weapon_fired 40\nheard weapon_fired 40\n");
  bg_weaponDefs[0] = saved[0];
  bg_weaponDefs[1] = saved[1];
  bg_numWeapons = savedCount;
  Dvar_SetBoolByName("sv_clientSideBullets", true);

  // A dog of the snapshots changes its enemy.
  entity_state_t dog = cgtest::Entity(130, ET_ACTOR);
  dog.lerp.u.actor.index.actorNum = 3;
  dog.lerp.u.actor.enemy = 5;
  // The first snapshot brings the dog in with enemy 5 before any listener exists. The announcement
  // then starts the listeners, and the second snapshot, with enemy 7, makes the change they hear.
  Push(1000, {dog});
  ProcessAt(1000);
  CG_AnnounceScriptEntity(0, &cg_entitiesArray[0][130]);
  dog.lerp.u.actor.enemy = 7;
  Push(1050, {dog});
  ProcessAt(1050);
  CG_RunClientScriptFrame(0);
  // The capture keeps everything since it began, so the vehicle's two lines come first here. One
  // "heard enemy" line means the first enemy was not reported.
  EXPECT_EQ(capture.Text(), "heard weapon_fired 40\nheard weapon_fired 40\nspawned 0 130\nheard enemy 130\n");
}

TEST_F(ClientScripts, TagLookupsAreComputedOncePerEntityTagAndFrame) {
  cgtest::WriteContentAnims("vehicles.txt");
  ASSERT_EQ(Start(), "");
  XModel *tank = XModelFindOrLoad("vehicle_demo_tank", XModelHunkAlloc, XModelHunkAlloc);
  ASSERT_NE(tank, nullptr);
  constexpr int kTank = 60, kBare = 61;
  for (int n : {kTank, kBare}) {
    centity_t &cent = cg_entitiesArray[0][n];
    cent.nextState = cgtest::Entity(n, ET_VEHICLE);
    Vec3Clear(cent.pose.origin);
    Vec3Clear(cent.pose.angles);
    cent.pose.localClientNum = 0;
    cent.pose.eType = ET_VEHICLE;
  }
  cg_entitiesArray[0][kTank].pose.origin[0] = 100.0f;
  // Only the tank is given a model object. The bare vehicle is left without one for the error case
  // at the end.
  ASSERT_NE(CG_GetEntityDObjFor(kTank, 0, ET_VEHICLE, tank), nullptr);
  cgArray[0].time = 3000;
  CG_StartSkeletonFrame(0);
  // Calls a tag method as a script would, with the tag name as its single argument and the entity
  // as self. On an error it leaves out as it was, and the message reaches the caller only if
  // errorOut is given.
  auto lookUp = [](scr_method_t method, int entity, const char *tag, float *out, std::string *errorOut = nullptr) {
    // The depth is noted before the push, so the loop at the end can remove whatever the call left
    // and each lookup leaves the stack as it found it.
    const int top = Scr_StackDepth(kClient);
    Scr_PushString(kClient, tag);
    char error[512];
    const int results = Scr_CallBuiltin(kClient, nullptr, method, scr_entref_t{static_cast<uint16_t>(entity), 0, 0}, 1,
                                        error, sizeof(error));
    if (errorOut) *errorOut = error;
    // The vector is copied while it is still on the stack, since popping the value may release it.
    if (results > 0 && !error[0]) memcpy(out, Scr_VectorFloats(kClient, Scr_StackTop(kClient)->u.vectorValue), 3 * sizeof(float));
    while (Scr_StackDepth(kClient) > top) Scr_PopValue(kClient);
  };
  // The counter is not reset between frames or tests, so only the difference from this starting
  // value is checked.
  const int before = cg_scriptTagComputations;
  float origin[3] = {}, angles[3] = {};
  lookUp(CScrMethod_GetTagOrigin, kTank, "tag_flash", origin);
  // The tank stands at x 100 and the tag is 120 ahead of it, hence 220. With the tank moved to 0
  // in the next frame the same tag gives 120.
  EXPECT_NEAR(origin[0], 220.0f, 1e-3f);
  EXPECT_NEAR(origin[2], 70.0f, 1e-3f);
  // The same tag again, and its angles, in the same frame: no new computation.
  lookUp(CScrMethod_GetTagOrigin, kTank, "tag_flash", origin);
  lookUp(CScrMethod_GetTagAngles, kTank, "tag_flash", angles);
  // Three lookups cost one computation: origin and angles of a tag are kept together, whichever is
  // asked for first.
  EXPECT_EQ(cg_scriptTagComputations - before, 1);
  EXPECT_NEAR(origin[0], 220.0f, 1e-3f);
  // Another tag, then the first one again: each is computed (the freed name of one may come back
  // as the other's string).
  lookUp(CScrMethod_GetTagOrigin, kTank, "tag_turret", origin);
  EXPECT_NEAR(origin[2], 60.0f, 1e-3f);
  lookUp(CScrMethod_GetTagOrigin, kTank, "tag_flash", origin);
  // The count goes from 1 to 2 for tag_turret and to 3 for tag_flash again, so only the last tag
  // looked up is kept.
  EXPECT_EQ(cg_scriptTagComputations - before, 3);
  // The next frame computes it again, where the entity now stands.
  cgArray[0].time = 3050;
  cg_entitiesArray[0][kTank].pose.origin[0] = 0.0f;
  // The new time and position are set before the frame starts. It is the new frame that makes the
  // kept tag stale, so the count rises to 4 although the tag is the same as last time.
  CG_StartSkeletonFrame(0);
  lookUp(CScrMethod_GetTagOrigin, kTank, "tag_flash", origin);
  EXPECT_EQ(cg_scriptTagComputations - before, 4);
  EXPECT_NEAR(origin[0], 120.0f, 1e-3f);
  // An entity without a model and a tag the model lacks are errors.
  std::string error;
  lookUp(CScrMethod_GetTagOrigin, kBare, "tag_flash", origin, &error);
  EXPECT_EQ(error, "entity has no model defined");
  lookUp(CScrMethod_GetTagOrigin, kTank, "tag_nowhere", origin, &error);
  EXPECT_EQ(error, "tag 'tag_nowhere' does not exist in model 'vehicle_demo_tank' (or any attached submodels)");
  // Releases the model object made for the tank above, so the global entity does not keep it after
  // the test.
  CG_FreeEntityDObj(0, kTank);
}

TEST_F(ClientScripts, ADogsPendingFootstepsRunPlayDogstepOnceEach) {
  ASSERT_EQ(Start(), "");
  centity_t &dog = cg_entitiesArray[0][130];
  dog.nextState = cgtest::Entity(130, ET_ACTOR);
  dog.pose.localClientNum = 0;
  Vec3Set(dog.pose.origin, 0, 0, 5000);  // in the air: no ground under the feet
  // Two feet are pending, so playDogstep must run twice, and both flags must be gone afterwards or
  // the next call would play the steps again.
  dog.flags = CENT_VALID | CENT_DOGSTEP_LEFT_FRONT | CENT_DOGSTEP_RIGHT_BACK | CENT_BURNING;
  PrintCapture capture;
  CG_ProcessDogFootsteps(&dog, 0);
  // The printed values are the local client, the dog's entity number, the surface and the last
  // argument. The surface is "default" because no ground is found at this height.
  EXPECT_EQ(capture.Text(), "dogstep 0 130 default 1\ndogstep 0 130 default 1\n");
  EXPECT_EQ(dog.flags & (CENT_DOGSTEP_LEFT_FRONT | CENT_DOGSTEP_RIGHT_BACK), 0u);
  // Nothing pending: nothing runs.
  CG_ProcessDogFootsteps(&dog, 0);
  EXPECT_EQ(capture.Text(), "dogstep 0 130 default 1\ndogstep 0 130 default 1\n");
  // The entity array is global, so the dog's slot is cleared for the tests that follow.
  dog = centity_t{};
}

}  // namespace
