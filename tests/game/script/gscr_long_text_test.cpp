// A script's long text in a built-in's error or command: the message shows its first 512
// characters, so the call ends in its script error (or sends its command) instead of overrunning
// the formatting buffer, which dropped the server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/level_flow_fixture.h"
#include "fixtures/script_cases.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "server/server_public.h"

namespace {

using fixtures::ScriptCase;

// s is 1100 characters of 'x', more than a formatted message holds.
const std::string kLong = "s = \"\"; for ( i = 0; i < 1100; i++ ) s = s + \"x\"; ";
const std::string kShown(512, 'x');
// s is 1020 digits, which fill a 1024-character message buffer.
const std::string kDigits = "s = \"\"; for ( i = 0; i < 1020; i++ ) s = s + \"1\"; ";

struct long_case_t {
  const char *name;
  std::string body;
  std::string error;
};

class LongText : public fixtures::ScriptCaseTest {};

TEST_F(LongText, IsShownCutInTheScriptErrorOrCommand) {
  const long_case_t table[] = {
      {"unknown weapon", kLong + "self switchtoweapon( s );", "unknown weapon '" + kShown + "'"},
      {"action slot weapon", kLong + "self setactionslot( 1, \"weapon\", s );",
       "Unknown weapon name \"" + kShown + "\".\n"},
      {"perk", kLong + "self setperk( s );", "Unknown perk: " + kShown + "\n"},
      {"client dvar name", kLong + "self setclientdvar( s + \"-\", 1 );",
       "Dvar " + kShown + " has an invalid dvar name"},
      {"team", kLong + "getteamscore( s );", "Illegal team string '" + kShown + "'. Must be allies, or axis."},
      {"team or none", kLong + "setwinningteam( s );",
       "Illegal team string '" + kShown + "'. Must be allies, axis, or none."},
      {"map name", kLong + "map( s + \";\" );",
       "map name \"" + kShown + "\" holds a character a console command cannot carry"},
      {"server info dvar", kLong + "makedvarserverinfo( s + \"-\", 1 );",
       "Dvar " + kShown + " has an invalid dvar name"},
      {"menu", kLong + "self openmenu( s );", "Menu '" + kShown + "' was not precached\n"},
      {"view model", kLong + "self setviewmodel( s );", "model '" + kShown + "' not precached"},
      {"objective state", kLong + "objective_add( 0, s );",
       "Illegal objective state \"" + kShown +
           "\". Valid states are \"empty\", \"invisible\", \"current\", \"active\"\n"},
      {"objective icon", kLong + "objective_icon( 0, s );", "Objective icon name is too long (> 63): " + kShown + "\n"},
      {"reverb room", kLong + "self setreverb( \"snd_enveffectsprio_level\", s ); log( \"sent\" );", ""},
      {"client print", kLong + "clientprint( self, s ); allclientsprint( s ); log( \"sent\" );", ""},
      // A message that fills its buffer (no letters, so no localisation warning) is sent cut to the
      // command's room.
      {"announcement", kDigits + "announcement( s ); clientannouncement( self, s ); log( \"sent\" );", ""},
      {"print line", kDigits + "self iprintln( s ); iprintlnbold( s ); log( \"sent\" );", ""},
      {"minimap", kLong + "setminimap( s, 100, 100, 0, 0 ); log( \"sent\" );", ""},
  };
  std::vector<ScriptCase> cases;
  for (const long_case_t &c : table) cases.push_back({c.name, c.body.c_str(), "", ""});
  StartWithCases(cases);
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto [logged, error] = Run(i, player_);
    EXPECT_EQ(error, table[i].error) << table[i].name;
    EXPECT_EQ(logged, table[i].error.empty() ? "sent" : "") << table[i].name;
  }
}

// The other errors that show a script's text are cut to the error's room.
TEST_F(LongText, OtherErrorsAreCutToTheErrorsRoom) {
  const std::string x(1100, 'x');
  const long_case_t table[] = {
      {"team hud element", kLong + "newteamhudelem( s );",
       "team \"" + x + "\" should be \"allies\", \"axis\", or \"spectator\""},
      {"session team", kLong + "self.sessionteam = s;",
       "'" + x + "' is an illegal sessionteam string. Must be allies, axis, none, or spectator."},
      {"hud font style", kLong + "e = newhudelem(); e.fontstyle3d = s;",
       "unknown text style '" + x + "', should be normal, shadowed, or shadowedmore"},
      {"bomb weapon", kLong + "self launchbomb( s, ( 0, 0, 100 ), ( 0, 0, -10 ) );", "Invalid weapon name " + x},
      {"shell shock", kLong + "self shellshock( s, 1 );", "shellshock '" + x + "' was not precached\n"},
  };
  std::vector<ScriptCase> cases;
  for (const long_case_t &c : table) cases.push_back({c.name, c.body.c_str(), "", ""});
  StartWithCases(cases);
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto [logged, error] = Run(i, player_);
    EXPECT_EQ(error, table[i].error.substr(0, 1023)) << table[i].name;
    EXPECT_EQ(logged, "") << table[i].name;
  }
}

// A print's text is cut only where its command would pass va's buffer: 1000 characters go whole.
TEST_F(LongText, APrintIsCutOnlyToItsCommandsRoom) {
  const std::string body = "s = \"\"; for ( i = 0; i < 1000; i++ ) s = s + \"x\"; clientprint( self, s );";
  StartWithCases({{"print", body.c_str(), "", ""}});
  fixtures::SetServerClientActive(1);
  const int sequence = fixtures::MarkReliableCommandsSent(1);
  Run(0, player_);
  const std::vector<std::string> sent = fixtures::ReliableCommandsSince(1, sequence);
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back(), "e \"" + std::string(1000, 'x') + "\"");
}

}  // namespace
