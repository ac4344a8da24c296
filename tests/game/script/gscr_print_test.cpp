// The printing built-ins and the hint-string and switch methods, called from a test game type on
// the items map: message composing (marker placement, player names, bad escape bytes, the length
// limit, the localization warning), print channels and their permission rule, debug drawing
// without a local viewer, and the hint and switch methods' edge cases.
#include <gtest/gtest.h>

#include <string>

#include "client/client_public.h"
#include "fixtures/items_fixture.h"
#include "fixtures/print_capture.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "script/script_public.h"
#include "universal/universal_public.h"

namespace {

// Drives script built-ins from C++ through a small game type that waits for "call" notifications
// on the "lookat" entity. A test pushes a function name with up to two arguments, the dispatcher
// starts that function in its own thread, and the due threads run before control returns. Results
// come back by several ways: the last script error, the last reliable command for client 0,
// captured console text, level.callback and the entities' own fields. The last error outlives the
// call that raised it, so Call first plants a known one and compares afterwards.
constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;

// The names compared in run() are the strings that the tests pass to Call, so a new function needs
// a branch there as well. Values meant for C++ go into level.callback, joined to "" so that
// numbers arrive as strings. Functions with their body inside /# #/ do something only when
// developer script is on. tooLong builds 1030 characters, just over the message limit of 1024.
const char kGameType[] = R"(
main() { level.startOrder = "gametype"; level thread dispatch(); }
// Each call from the test runs in a thread of its own: an error ends only that thread.
dispatch()
{
	t = getent( "lookat", "targetname" );
	for ( ;; )
	{
		t waittill( "call", name, a, b );
		level thread run( name, a, b );
	}
}
run( name, a, b )
{
	if ( name == "say" ) say( a, b );
	else if ( name == "sayOne" ) sayOne( a );
	else if ( name == "sayNone" ) iprintln();
	else if ( name == "sayBold" ) sayBold( a );
	else if ( name == "refThenNumber" ) refThenNumber();
	else if ( name == "textThenRef" ) textThenRef();
	else if ( name == "badRef" ) badRef();
	else if ( name == "tooLong" ) tooLong();
	else if ( name == "notPlayer" ) notPlayer();
	else if ( name == "channels" ) channels();
	else if ( name == "channelNumber" ) channelNumber( a );
	else if ( name == "draw3d" ) draw3d( a );
	else if ( name == "drawList" ) drawList( a );
	else if ( name == "drawBadList" ) drawBadList();
	else if ( name == "drawLine" ) drawLine();
	else if ( name == "fail" ) fail( a );
	else if ( name == "hint" ) hint( a, b );
	else if ( name == "hintText" ) hintText( a, b );
	else if ( name == "revive" ) revive( a );
	else if ( name == "lookAt" ) lookAt( a );
	else if ( name == "grenadeTouch" ) grenadeTouch( a );
	else if ( name == "number" ) number( a );
	else if ( name == "deletePlayer" ) deletePlayer( a );
	else if ( name == "target" ) a missile_settarget( b );
	else if ( name == "targetOffset" ) a missile_settarget( b, ( 1, 2, 3 ) );
	else if ( name == "targetNone" ) a missile_settarget();
	else if ( name == "aimAssist" ) a enableaimassist();
	else if ( name == "noAimAssist" ) a disableaimassist();
	else if ( name == "martyrdom" ) level.callback = "" + a ismartyrdomgrenade();
	else if ( name == "clearError" ) clearError();
}
say( a, b ) { iprintln( a, b ); }
sayOne( a ) { iprintln( a ); }
sayBold( a ) { iprintlnbold( a ); }
refThenNumber() { iprintln( &"GAME_REF", 5 ); }
textThenRef() { iprintln( "abc", &"GAME_REF" ); }
badRef() { iprintln( &"GAME_REF", &"BAD REF" ); }
tooLong() { s = ""; for ( i = 0; i < 1030; i++ ) s = s + "1"; iprintln( s ); }
notPlayer() { iprintln( getent( "multi", "targetname" ) ); }
channels()
{
	/#
	level.callback = "" + setprintchannel( "script" );
	createprintchannel( "mine" );
	level.callback = level.callback + " " + setprintchannel( "mine" );
	level.callback = level.callback + " " + setprintchannel( "script" );
	#/
}
channelNumber( n ) { /# setprintchannel( n ); #/ }
draw3d( n ) { /# if ( n == 1 ) print3d( ( 0, 0, 0 ) ); else print3d( ( 0, 0, 0 ), "a", ( 1, 1, 1 ), 1, 1, 1, 7 ); #/ }
drawList( n ) { /# a = []; for ( i = 0; i < n; i++ ) a[ i ] = ( i, 0, 0 ); linelist( a ); #/ }
drawBadList() { /# a = []; a[ 0 ] = ( 1, 0, 0 ); a[ 1 ] = 5; linelist( a ); #/ }
drawLine() { /# line( ( 0, 0, 0 ), ( 1, 1, 1 ) ); #/ }
fail( n ) { /# if ( n == 0 ) assert( 0 ); else if ( n == 1 ) assertex( 0, "why" ); else assertmsg( "always" ); #/ }
hint( name, type ) { t = getent( name, "targetname" ); t setcursorhint( type ); }
hintText( name, text ) { t = getent( name, "targetname" ); t sethintstring( text ); }
revive( team ) { t = getent( "radius", "targetname" ); t setrevivehintstring( "REVIVE", team ); }
lookAt( name ) { t = getent( name, "targetname" ); t usetriggerrequirelookat(); }
grenadeTouch( name ) { t = getent( name, "targetname" ); t enablegrenadetouchdamage(); }
number( name ) { t = getent( name, "targetname" ); level.callback = "" + t getentitynumber(); }
deletePlayer( p ) { p delete(); }
clearError() { /# assertmsg( "cleared" ); #/ }
)";

// Starts the game type with one player and turns script calls into plain C++ calls that return the
// error text. Tests read sent messages through Sent, which also empties the record for the next
// check.
class ScriptPrinting : public fixtures::ItemsTest {
 protected:
  // Developer script goes on before the game type is started, because clearError and the debug
  // functions sit in /# #/ blocks; without it Call could not plant its known error. Commands sent
  // while the player was set up are dropped afterwards, so that Sent reports only what a test
  // caused.
  void SetUp() override {
    ItemsTest::SetUp();
    scrDebugSwitches[kInst].developerScript = 1;
    StartItems({{"maps/mp/gametypes/gstest.gsc", kGameType}});
    player_ = Player(0, 0, -300);
    fixtures::ClearReliableCommands(0);
    Com_ResetPrintChannels();
  }
  // The switch is global and would otherwise stay on for tests that run later in the same process.
  void TearDown() override {
    scrDebugSwitches[kInst].developerScript = 0;
    ItemsTest::TearDown();
  }

  // Runs the game type's function with the arguments pushed by push (last first); the runtime error
  // it raised, "" for none.
  template <typename Push>
  std::string Call(const char *function, int argCount, Push push) {
    // A known error first: a call that raises none leaves it as the last one.
    Notify("clearError", 0, [] {});
    // The function has run by the time Notify returns, so the error read next is either its own or
    // still the planted one.
    Notify(function, argCount, push);
    const std::string error = fixtures::LastScriptError();
    // A function that raised exactly "assert fail: cleared" would look like a success. The fail
    // cases use other texts, such as "assert fail: always", and are told apart.
    return error == "assert fail: cleared" ? "" : error;
  }
  // The script takes its values from the top of the stack, so they are pushed in reverse: b, then
  // a, then the name. Missing arguments are filled with undefined first. With argCount 1 the stack
  // gets undefined for b, the pushed a and the name. The notification is sent with a fixed count
  // of 3, so push must add exactly argCount values.
  template <typename Push>
  void Notify(const char *function, int argCount, Push push) {
    for (int i = argCount; i < 2; ++i) Scr_PushUndefined(kInst);
    push();
    Scr_PushString(kInst, function);
    Scr_NotifyEntity(ByTargetname("lookat"), Scr_InternString("call", kInst, 0), 3);
    // Runs the woken dispatcher and the thread it starts now, so that the caller can look at the
    // results at once.
    Scr_RunDueThreadsProfiled(kInst);
  }
  std::string Call(const char *function) {
    return Call(function, 0, [] {});
  }
  std::string CallString(const char *function, const std::string &a) {
    return Call(function, 1, [&] { Scr_PushString(kInst, a.c_str()); });
  }
  std::string CallInt(const char *function, int n) {
    return Call(function, 1, [&] { Scr_PushInt(kInst, n); });
  }
  // Takes the arguments in script order and pushes b first, which leaves a above it on the stack.
  std::string Call2(const char *function, const char *a, const char *b) {
    return Call(function, 2, [&] {
      Scr_PushString(kInst, b);
      Scr_PushString(kInst, a);
    });
  }
  // Returns the latest command and forgets it, so a second call without a new message gives an
  // empty string. Earlier commands since the last clearing are not reported.
  static std::string Sent() {
    const std::string c = fixtures::LastReliableCommand(0);
    fixtures::ClearReliableCommands(0);
    return c;
  }

  // Set by SetUp. Tests pass it to scripts as an entity and also change its client's name and clan
  // tag directly.
  gentity *player_ = nullptr;
};

// Byte 0x15 introduces plain text, and 0x14 introduces a reference that follows plain text. A
// message that opens with a reference has no marker in front of it.
TEST_F(ScriptPrinting, MessagesPlaceTheirMarkersAsTheirPiecesRequire) {
  EXPECT_EQ(Call("refThenNumber"), "");
  // The literal is split after the marker because a hex escape takes every hex digit that follows:
  // "\x155" would be read as one escape. The "abc" below needs the same split, while "\x15Pat"
  // does not, as P is no hex digit.
  EXPECT_EQ(Sent(), "f \"GAME_REF\x15"
                    "5\"");
  EXPECT_EQ(Call("textThenRef"), "");
  EXPECT_EQ(Sent(), "f \"\x15"
                    "abc\x14GAME_REF\"");
  // The bold variant differs in its command letter, g instead of f; the text is composed the same
  // way.
  EXPECT_EQ(CallString("sayBold", "7"), "");
  EXPECT_EQ(Sent(), "g \"\x15"
                    "7\"");
  I_strncpyz(player_->client->name, "Pat", sizeof(player_->client->name));
  EXPECT_EQ(Call("sayOne", 1, [&] { Scr_PushEntity(player_); }), "");
  EXPECT_EQ(Sent(), "f \"\x15Pat^7\"") << "an empty clan tag shows the name alone";
  // The clan tag is put in brackets before the name. The closing ^7 sets the text colour back to
  // white, so colours in a name do not run into what follows.
  I_strncpyz(player_->client->clanAbbrev, "AB", sizeof(player_->client->clanAbbrev));
  EXPECT_EQ(Call("sayOne", 1, [&] { Scr_PushEntity(player_); }), "");
  EXPECT_EQ(Sent(), "f \"\x15[AB]Pat^7\"");
}

TEST_F(ScriptPrinting, MessagesThatCannotBeComposedAreScriptErrors) {
  // The character in the middle is 0x14, decimal 20, which is the reference marker itself; plain
  // text that contained it would be split wrongly by the reader of the message.
  EXPECT_EQ(CallString("sayOne", "a\x14z"), "bad escape character (20) present in string");
  EXPECT_EQ(Call("tooLong"), "Game Message is too long. Max length is 1024\n");
  EXPECT_EQ(Call("notPlayer"), "Entity is not a player");
  EXPECT_EQ(Call("badRef"),
            "Illegal localized string reference: BAD REF must contain only alpha-numeric characters and underscores");
  EXPECT_EQ(Call("sayNone"), "parameter 1 does not exist");
  // One check covers the five failures above: none of them called Sent, so a command sent by any
  // of them would still be on record.
  EXPECT_EQ(Sent(), "") << "nothing went out";
}

// The warning is only printed: the call raises no error and the message goes out unchanged.
TEST_F(ScriptPrinting, PlainTextWithLettersWarnsWhileLocalizationWarningsAreOn) {
  Dvar_SetBoolByName("loc_warnings", true);
  PrintCapture capture;
  EXPECT_EQ(CallString("sayOne", "hello"), "");
  EXPECT_NE(capture.Text().find("WARNING: Non-localized Game Message string is not allowed to have letters in it. "
                                "Must be changed over to a localized string: \"hello\"\n"),
            std::string::npos);
  // Switched off again because the dvar is global and would make later messages print warnings
  // too.
  Dvar_SetBoolByName("loc_warnings", false);
  EXPECT_EQ(Sent(), "f \"\x15hello\"") << "still sent";
}

TEST_F(ScriptPrinting, PrintChannelsNeedTheScriptPermission) {
  EXPECT_EQ(Call("channels"), "");
  const int mine = Com_FindPrintChannel("mine");
  ASSERT_GT(mine, 24);
  // setprintchannel returns the channel that was active before. The script channel, 24, was active
  // at the start and again after the first call, and the third call returns the new channel
  // "mine".
  EXPECT_EQ(StringOf(LevelField("callback")), "24 24 " + std::to_string(mine));
  // 300 lies outside the channel range and 200 inside it but unused; both give the same message.
  // The cases below are existing channels, where the permission decides.
  EXPECT_EQ(CallInt("channelNumber", 300), "Invalid Print Channel");
  EXPECT_EQ(CallInt("channelNumber", 200), "Invalid Print Channel") << "a free slot";
  EXPECT_EQ(CallInt("channelNumber", CON_CHANNEL_GFX), "Script does not have permission to print to this channel");
  EXPECT_EQ(CallInt("channelNumber", CON_CHANNEL_ERROR), "Script does not have permission to print to this channel")
      << "only \"script\" of the built-in channels";
  EXPECT_EQ(CallInt("channelNumber", CON_CHANNEL_PLAYERWEAP), "Script does not have permission to print to this channel");
  EXPECT_EQ(CallInt("channelNumber", CON_CHANNEL_SCRIPT), "");
  EXPECT_EQ(level.scriptPrintChannel, CON_CHANNEL_SCRIPT);
}

TEST_F(ScriptPrinting, DebugDrawingChecksItsArgumentsAndDrawsNothingWithoutAViewer) {
  // The number picks the call in the script: 1 passes the origin alone, which is too few
  // arguments, and 7 passes seven, which is too many.
  EXPECT_EQ(CallInt("draw3d", 1), "illegal call to print3d()");
  EXPECT_EQ(CallInt("draw3d", 7), "illegal call to print3d()");
  // 257 is the first count over the limit of 256.
  EXPECT_EQ(CallInt("drawList", 257), "contents of vector array are too large (must be <= 256) (line list)");
  EXPECT_EQ(Call("drawBadList"), "contents of array must be vectors (line list)");
  EXPECT_EQ(CallInt("drawList", 3), "");
  EXPECT_EQ(Call("drawLine"), "");
  // The valid list and line above were accepted without an error, yet they left no line behind and
  // did not mark the lines as changed.
  EXPECT_EQ(clDebug.svLines.num, 0) << "no local renderer: nothing is drawn";
  EXPECT_FALSE(clDebug.svLinesChanged);
  // The failure text has a fixed beginning, and a message given by the script is added after a
  // colon.
  EXPECT_EQ(CallInt("fail", 0), "assert fail");
  EXPECT_EQ(CallInt("fail", 1), "assert fail: why");
  EXPECT_EQ(CallInt("fail", 2), "assert fail: always");
}

TEST_F(ScriptPrinting, CursorHintsAndHintStrings) {
  const gentity *useA = ByTargetname("use_a");
  const gentity *useB = ByTargetname("use_b");
  const gentity *radius = ByTargetname("radius");
  // Hint names are matched without regard to case, and the type is stored in un3 as a number;
  // inheriting is stored as -1.
  EXPECT_EQ(Call2("hint", "use_a", "hint_activate"), "");
  EXPECT_EQ(useA->s.un3, 3);
  EXPECT_EQ(Call2("hint", "use_a", "HINT_INHERIT"), "");
  EXPECT_EQ(useA->s.un3, -1);
  {
    PrintCapture capture;
    // The same name was accepted on use_a. Whether inheriting is valid depends on the kind of
    // trigger, so here it is refused and the list of valid names is printed without it.
    EXPECT_EQ(Call2("hint", "multi", "HINT_INHERIT"),
              "HINT_INHERIT is not a valid hint type. See above for list of valid hint types\n");
    const std::string printed = capture.Text();
    EXPECT_NE(printed.find("List of valid hint type strings\nHINT_NOICON\nHINT_SEAT\n"), std::string::npos);
    EXPECT_EQ(printed.find("HINT_INHERIT (for"), std::string::npos) << "no inherit line off a use trigger";
  }
  EXPECT_EQ(Call2("hintText", "use_a", "SHARED_TEXT"), "");
  EXPECT_EQ(Call2("hintText", "use_b", "SHARED_TEXT"), "");
  // Two entities with the same text share one slot. The entity stores the slot's offset, which is
  // added to CS_USE_TRIG_STRINGS to find the text, kept there with the plain text marker.
  EXPECT_EQ(useA->s.un1.value, useB->s.un1.value);
  EXPECT_EQ(Configstring(CS_USE_TRIG_STRINGS + useA->s.un1.value), "\x15SHARED_TEXT");
  EXPECT_EQ(Call2("hintText", "use_a", ""), "");
  EXPECT_EQ(useA->s.un1.value, 255) << "cleared without a slot";
  EXPECT_EQ(Call2("hintText", "multi", "X"),
            "The setHintString command only works on trigger_use, trigger_radius or trigger_use_touch entities.\n");
  // Revive hints set the team of a radius trigger only for the exact team names.
  const std::pair<const char *, int> teams[] = {{"allies", 2}, {"axis", 1}, {"Allies", 0}};
  // The order matters: "Allies" comes after axis has set the team to 1, so the 0 shows that an
  // unknown name resets the team instead of leaving the old one.
  for (const auto &[team, expected] : teams) {
    EXPECT_EQ(CallString("revive", team), "");
    EXPECT_EQ(radius->reviveTeam, expected) << team;
  }
  // The slots fill up; the 33rd different text fails.
  std::string error;
  // One entity is enough to use up the slots, because giving it a new text does not free the slot
  // of the old one. Texts set earlier in this test hold slots too, so the loop may stop before its
  // 33rd round, at the first error.
  for (int i = 0; i < 33 && error.empty(); ++i) error = Call2("hintText", "use_b", ("T" + std::to_string(i)).c_str());
  EXPECT_EQ(error, "Too many different hintstring values. Max allowed is 32 different strings");
}

TEST_F(ScriptPrinting, SwitchMethodsCheckTheirEntities) {
  EXPECT_EQ(CallString("lookAt", "use_a"), "");
  EXPECT_EQ(ByTargetname("use_a")->requireLookAt, 1);
  // use_b accepted a hint string in the test above but is refused here: this method takes
  // trigger_use only, a narrower set of entities.
  EXPECT_EQ(CallString("lookAt", "use_b"), "The UseTriggerRequireLookAt command only works on trigger_use entities.\n");
  EXPECT_EQ(CallString("grenadeTouch", "dmg_accum"), "");
  EXPECT_EQ(ByTargetname("dmg_accum")->flags & 0x4000, 0x4000);
  EXPECT_EQ(CallString("grenadeTouch", "multi"), "Currently on supported on damage triggers");
  EXPECT_EQ(CallString("number", "multi"), "");
  EXPECT_EQ(StringOf(LevelField("callback")), std::to_string(ByTargetname("multi")->s.number));
  // The error must come before anything is released, so the player's entity is still in use
  // afterwards.
  EXPECT_EQ(Call("deletePlayer", 1, [&] { Scr_PushEntity(player_); }), "Cannot delete a client entity");
  EXPECT_TRUE(player_->inuse);
}

TEST_F(ScriptPrinting, RocketTargetsAimAssistAndMartyrdomGrenades) {
  gentity *rocket = G_Spawn();
  // The classname alone makes a plain spawned entity count as a rocket for the target method.
  Scr_SetStringSlot(kInst, scr_const.rocket, &rocket->classname);
  gentity *multi = ByTargetname("multi");
  // The first entity becomes self in the script and the second its argument. A null second entity
  // is pushed as undefined, so two values go on the stack either way.
  const auto call = [&](const char *function, gentity *a, gentity *b) {
    return Call(function, 2, [&] {
      if (b) Scr_PushEntity(b);
      else Scr_PushUndefined(kInst);
      Scr_PushEntity(a);
    });
  };
  EXPECT_EQ(call("targetOffset", rocket, multi), "");
  EXPECT_EQ(EntHandle_GetEnt(&rocket->missileTarget), multi);
  EXPECT_FLOAT_EQ(rocket->missile.targetOffset[2], 3.0f);
  // An explicit undefined is a valid argument that clears target and offset. Leaving the argument
  // out, as targetNone does below, is an error instead.
  EXPECT_EQ(call("target", rocket, nullptr), "");
  EXPECT_FALSE(EntHandle_IsDefined(&rocket->missileTarget)) << "undefined clears the target";
  EXPECT_FLOAT_EQ(rocket->missile.targetOffset[2], 0.0f) << "and zeroes the offset";
  EXPECT_EQ(call("target", multi, rocket), "Entity " + std::to_string(multi->s.number) + " is not a rocket\n");
  EXPECT_EQ(call("targetNone", rocket, nullptr), "parameter 1 does not exist");
  // Aim assist only on brush models.
  EXPECT_EQ(call("aimAssist", multi, nullptr), "");
  // Aim assist is bit 0x800 in the networked entity flags, set by one method and cleared by the
  // other.
  EXPECT_EQ(multi->s.lerp.eFlags & 0x800, 0x800);
  EXPECT_EQ(call("noAimAssist", multi, nullptr), "");
  EXPECT_EQ(multi->s.lerp.eFlags & 0x800, 0);
  EXPECT_EQ(call("aimAssist", player_, nullptr), "Currently only supported on entities with brush models");
  // The answer follows bit 0x8000 of the entity's flags; the classname stays the same in both
  // rounds.
  for (const int flag : {0, 0x8000}) {
    rocket->flags = flag;
    EXPECT_EQ(call("martyrdom", rocket, nullptr), "");
    EXPECT_EQ(StringOf(LevelField("callback")), flag ? "1" : "0");
  }
  G_FreeEntity(rocket);
}

}  // namespace
