// A script's or a map's long name in a command or configstring the game sends: it is cut to the
// room the formatting buffer leaves (or the command to what a client takes), instead of
// overrunning the buffer, which dropped the server.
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

// s is 1100 characters of 'x', more than a formatted command holds.
const std::string kLong = "s = \"\"; for ( i = 0; i < 1100; i++ ) s = s + \"x\"; ";
const std::string kShown(512, 'x');
// s is 1012 characters of 'y': with the state's key and a registered name it fills an info string.
const std::string kState = "s = \"\"; for ( i = 0; i < 1012; i++ ) s = s + \"y\"; ";

class LongNames : public fixtures::ScriptCaseTest {};

TEST_F(LongNames, AreCutInTheCommandOrConfigstring) {
  // The map's ambient track is as long as the entity parser's token.
  const std::string track(1023, 't');
  map_.entities[0].keys.push_back({"ambienttrack", track});
  const std::string cases[] = {
      kLong + "visionsetnaked( s, 2 );",
      kLong + "musicplay( s );",
      kLong + "ambientplay( s );",
      kState + "n = clientsysregister( \"alpha\" ); clientsyssetstate( n, s );",
      kState + "self clientsyssetstate( 0, s + \"yyyyyyyy\" );",
      kLong + "e = newhudelem(); e.font = s;",
  };
  std::vector<ScriptCase> scriptCases;
  for (const std::string &body : cases) scriptCases.push_back({"", body.c_str(), "", ""});
  StartWithCases(scriptCases);
  EXPECT_EQ(Configstring(CS_AMBIENT), "n\\" + track.substr(0, 1021));
  fixtures::SetServerClientActive(1);

  auto run = [&](size_t i) {
    const int sequence = fixtures::MarkReliableCommandsSent(1);
    const auto [logged, error] = Run(i, player_);
    const std::vector<std::string> sent = fixtures::ReliableCommandsSince(1, sequence);
    return std::make_pair(error, sent.empty() ? std::string() : sent.back());
  };
  EXPECT_EQ(run(0).first, "");
  EXPECT_EQ(Configstring(CS_VISION_NAKED), "\"" + kShown + "\" 2000");
  EXPECT_EQ(run(1), std::make_pair(std::string(), "o " + kShown + " 1"));
  EXPECT_EQ(run(2).first, "");
  EXPECT_EQ(Configstring(CS_AMBIENT).substr(0, 2 + 512 + 3), "n\\" + kShown + "\\t\\");
  // The state's info fills 1023 characters; the command keeps the first 1023 a client takes.
  const std::string state(1012, 'y');
  EXPECT_EQ(run(3), std::make_pair(std::string(), ("9 0 \\n\\alpha\\s\\" + state).substr(0, 1023)));
  EXPECT_EQ(run(4), std::make_pair(std::string(), ("9 0 \\s\\" + state + "yyyyyyyy").substr(0, 1023)));
  EXPECT_EQ(run(5).first, "\"" + kShown +
                              "\" is not a valid value for hudelem field \"font\"\nShould be one of: default bigfixed "
                              "smallfixed objective big small");
}

}  // namespace
