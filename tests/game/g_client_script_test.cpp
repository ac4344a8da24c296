// Game clients with the game's scripts running: the connect and disconnect callbacks, the "begin"
// and "menuresponse" notifies, the player state's events reaching the scripts (only the last four
// of five), and getdvarint.
#include <gtest/gtest.h>

#include <string>

#include "fixtures/game_start_fixture.h"
#include "game/game_public.h"
#include "script/script_public.h"
#include "server/server_public.h"

namespace {

constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;

// The level fields' names say little about what they hold: "callback" is the last connection
// callback, "all" collects the events in the order their threads resume, and "after" is the menu
// response. Both threads start at connect, so they are already waiting when ClientBegin and
// ClientDisconnect notify the player.
const char kCallbacks[] = R"(
CodeCallback_StartGameType() {}
CodeCallback_PlayerConnect()
{
	level.callback = "connect";
	self thread watch();
	self thread menu();
}
CodeCallback_PlayerDisconnect() { level.callback = "disconnect"; }
CodeCallback_PlayerDamage( a, b, c, d, e, f, g, h, i, j ) {}
CodeCallback_PlayerKilled( a, b, c, d, e, f, g, h, i ) {}
CodeCallback_ActorDamage( a, b, c, d, e, f, g, h, i, j ) {}
CodeCallback_ActorKilled( a, b, c, d, e, f, g, h ) {}
CodeCallback_VehicleDamage( a, b, c, d, e, f, g, h, i, j, k, l, m ) {}
CodeCallback_VehicleRadiusDamage( a, b, c, d, e, f, g, h, i, j, k, l, m ) {}
CodeCallback_PlayerLastStand( a, b, c, d, e, f, g, h, i ) {}

watch()
{
	self waittill( "begin" );
	level.all = "begin";
	self thread event( "reload_start" );
	self thread event( "reload" );
	self thread event( "detonate" );
	self thread event( "force crouch" );
}

// Records the event once it arrives; threads notified in one step resume last notified first.
event( name )
{
	self waittill( name );
	level.all = level.all + " " + name;
}

menu()
{
	self waittill( "menuresponse", a, b );
	level.after = a + " " + b;
}
)";

// main reads the dvars once, as the game starts, so they must be registered before that. watchDoor
// waits a single time, so doorstops keeps the class name of the first entity that touches the
// door.
const char kGameType[] = R"(
main()
{
	level.myfield = getdvarint( "g_test_int" );
	level.bycount = getdvarint( "g_test_float" );
	level.spawns = getdvarint( "g_test_missing" );
	level.script_count = getdvarint( "g_test_bool" );
	level.doorclass = getdvarint( "g_test_negative" );
	thread watchDoor();
}

watchDoor()
{
	door = getent( "door", "targetname" );
	door waittill( "touch", who );
	level.doorstops = who.classname;
}
)";

// SetUp registers the dvars, packs both scripts and the room into one set of files, loads the map
// and starts the game, in that order. The server's client slots are reset last, and the tests then
// fill slot 1.
class GameClientScripts : public fixtures::GameStartTest {
 protected:
  void SetUp() override {
    GameStartTest::SetUp();
    Dvar_RegisterString("g_test_int", "42abc", DVAR_NOFLAG, "");
    Dvar_RegisterFloat("g_test_float", 0.5f, -10.0f, 10.0f, DVAR_NOFLAG, "");
    Dvar_RegisterBool("g_test_bool", true, DVAR_NOFLAG, "");
    Dvar_RegisterString("g_test_negative", "-7x", DVAR_NOFLAG, "");
    std::vector<vkfixture::ZipMember> members = fixtures::GameStartScripts(
        {{"maps/mp/gametypes/_callbacksetup.gsc", kCallbacks}, {"maps/mp/gametypes/gstest.gsc", kGameType}});
    members.push_back(MapMember("mp_gclient", fixtures::GameStartRoom()));
    StartFiles(members);
    LoadMap("mp_gclient");
    ASSERT_EQ(StartGame(), "");
    fixtures::ResetServerClients();
  }
  // The marker -999 keeps an undefined or non-integer field from passing as 0, which is a value
  // two of the checks expect.
  static int IntOf(scr_value_t v) { return v.type == SCR_TYPE_INT ? v.u.intValue : -999; }
};

TEST_F(GameClientScripts, GetDvarIntReadsTheLeadingDigitsOfTheValueText) {
  EXPECT_EQ(IntOf(LevelField("myfield")), 42);
  // The value's text is parsed, not the number converted: 0.5 reads as text starting with "0", and
  // the parse stops at the point. A dvar that was never registered gives 0 too, and the bool true
  // reads as "1".
  EXPECT_EQ(IntOf(LevelField("bycount")), 0);
  EXPECT_EQ(IntOf(LevelField("spawns")), 0);
  EXPECT_EQ(IntOf(LevelField("script_count")), 1);
  // A leading minus sign counts: "-7x" gives -7.
  EXPECT_EQ(IntOf(LevelField("doorclass")), -7);
}

TEST_F(GameClientScripts, ABotConnectsBeginsRunsItsEventsAndDisconnects) {
  fixtures::SetServerClient(1, "\\name\\bot1", false);
  ASSERT_EQ(ClientConnect(1, 0), nullptr);
  EXPECT_EQ(StringOf(LevelField("callback")), "connect");
  ClientBegin(1);
  // A notify only marks the waiting threads; they resume when the frame's threads run. After this
  // call watch() has passed "begin" and its four event threads are waiting, which the events below
  // depend on.
  Scr_RunFrameThreads(kInst);
  EXPECT_EQ(StringOf(LevelField("all")), "begin");

  // In play, five events queued since the last think: the ring of four holds the last four, which
  // run oldest first (sequence 1 sits in slot 1, sequence 4 took slot 0 from sequence 0); their
  // threads then resume newest first.
  gentity *ent = &g_entities[1];
  ent->client->sess.sessionState = SESS_STATE_PLAYING;
  const float origin[3] = {0.0f, 0.0f, 0.0f};
  const float angles[3] = {0.0f, 0.0f, 0.0f};
  ClientSpawn(ent, origin, angles);
  const int ring[4] = {9, 21, 22, 83};  // force crouch, reload start, reload, detonate
  // The ring is filled after ClientSpawn because the spawn resets the player state. Writing it
  // directly skips the usual queueing, so the sequence is set by hand as well.
  for (int i = 0; i < 4; ++i) ent->client->ps.events[i] = ring[i];
  ent->client->ps.eventSequence = 5;
  level.time += 50;
  usercmd_t cmd{};
  cmd.serverTime = level.time;
  ClientThink_real(ent, &cmd);
  Scr_RunFrameThreads(kInst);
  // The events ran as reload start, reload, detonate, force crouch, and the text lists them in
  // reverse. Force crouch stands in slot 0 but belongs to sequence 4, so reading the ring from
  // slot 0 would give another order.
  EXPECT_EQ(StringOf(LevelField("all")), "begin force crouch detonate reload reload_start");

  ClientDisconnect(1);
  EXPECT_EQ(StringOf(LevelField("callback")), "disconnect");
  EXPECT_FALSE(ent->inuse);
  EXPECT_EQ(g_clients[1].connected, CON_DISCONNECTED);
  Scr_RunFrameThreads(kInst);
  // The disconnect callback wrote its field during the call itself, but menu() had to wait for the
  // threads to run. It receives -1 and "disconnect" as the two values of "menuresponse".
  EXPECT_EQ(StringOf(LevelField("after")), "-1 disconnect");
  EXPECT_EQ(fixtures::LastScriptError(), "");
}

TEST_F(GameClientScripts, APlayerStandingInATriggerTouchesIt) {
  fixtures::SetServerClient(1, "\\name\\bot1", false);
  ASSERT_EQ(ClientConnect(1, 0), nullptr);
  ClientBegin(1);
  gentity *ent = &g_entities[1];
  ent->client->sess.sessionState = SESS_STATE_PLAYING;
  gentity *door = FindByClass("script_brushmodel");
  ASSERT_NE(door, nullptr);
  // The contents are set before linking, so that the linked door already carries them when
  // G_TouchTriggers searches the world.
  door->contents = 0x40000000;
  SV_LinkEntity(door);
  // The spawn places the player but leaves him unlinked, so he is linked before the triggers are
  // checked. The threads run last, since watchDoor() writes its field only when it resumes.
  auto standAt = [&](float x) {
    const float origin[3] = {x, 0.0f, 0.0f};
    const float angles[3] = {0.0f, 0.0f, 0.0f};
    ClientSpawn(ent, origin, angles);
    SV_LinkEntity(ent);
    G_TouchTriggers(ent);
    Scr_RunFrameThreads(kInst);
  };
  // Beyond reach of the door's box: nothing.
  standAt(100.0f);
  // The miss has to be tried first: once the door's thread has heard a touch, doorstops stays set.
  EXPECT_EQ(StringOf(LevelField("doorstops")), "<undefined>");
  // Overlapping it: the trigger hears of the player.
  standAt(40.0f);
  EXPECT_EQ(StringOf(LevelField("doorstops")), "player");
  EXPECT_EQ(fixtures::LastScriptError(), "");
}

}  // namespace
