// The AI accuracy graphs: good files of both kinds copied onto the hunk, the end brace, and every
// refusal (missing, not an accuracy file, too long, too many knots, a short last knot, counts that
// do not match, negative counts and tokens that are not numbers).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/weapon_fixture.h"
#include "game/game_public.h"
#include "universal/universal_public.h"

namespace {

// Writes small graph files through files_, loads them by way of a weapon definition that names
// them, and checks the knots, counts and printed text that come back. In the result arrays index 0
// is the graph against AI and index 1 the one against players. Knots supplies evenly spaced points
// for the tests of the knot limit. One test covers graphs that load and a weapon type that skips
// them; the other runs a table of refusals and ends with a long text that still loads.
class AccuracyGraphs : public ::testing::Test {
 protected:
  // A bullet weapon naming the graphs (empty: none of that kind).
  static weapon_def_t Weapon(const char *aiVsAi, const char *aiVsPlayer, int type = WEAPTYPE_BULLET) {
    weapon_def_t wd{};
    wd.weaponType = type;
    wd.aiVsAiAccuracyGraph = aiVsAi;
    wd.aiVsPlayerAccuracyGraph = aiVsPlayer;
    return wd;
  }
  static std::vector<std::pair<float, float>> Knots(int count) {
    std::vector<std::pair<float, float>> knots;
    for (int i = 0; i < count; ++i) knots.emplace_back(static_cast<float>(i) / static_cast<float>(count - 1), 0.5f);
    return knots;
  }
  fixtures::WeaponFiles files_;
};

TEST_F(AccuracyGraphs, GoodFilesOfBothKindsGoOntoTheHunk) {
  files_.Accuracy("aivsai", "rifle.accu", {{0, 0.9f}, {0.5f, 0.5f}, {1, 0.1f}});
  // The brace follows the two knots the count states, so the numbers and words after it must not
  // disturb the load.
  files_.Text("accuracy/aivsplayer/rifle.accu", "WEAPONACCUFILE\n2\n0 1\n1.0 0.25\n}\n9 9 trailing text\n");
  weapon_def_t wd = Weapon("rifle.accu", "rifle.accu");
  ASSERT_TRUE(G_LoadWeaponAccuracyGraphs(&wd));
  ASSERT_EQ(wd.accuracyGraphKnotCount[0], 3);
  ASSERT_EQ(wd.accuracyGraphKnotCount[1], 2);
  EXPECT_EQ(wd.originalAccuracyGraphKnotCount[1], 2);
  // Compares addresses, not values: the current and the original graph share one array.
  EXPECT_EQ(wd.accuracyGraphKnots[0], wd.originalAccuracyGraphKnots[0]);
  EXPECT_TRUE(Hunk_DataOnHunk(wd.accuracyGraphKnots[0]));
  // Knots lie flat as pairs, so knot k has its position at 2k and its accuracy at 2k + 1; index 4
  // is the position of the third knot.
  EXPECT_FLOAT_EQ(wd.accuracyGraphKnots[0][1], 0.9f);
  EXPECT_FLOAT_EQ(wd.accuracyGraphKnots[0][4], 1.0f);
  EXPECT_FLOAT_EQ(wd.accuracyGraphKnots[1][3], 0.25f);

  // Fifteen knots is the most a graph holds.
  files_.Accuracy("aivsplayer", "fifteen.accu", Knots(15));
  wd = Weapon("", "fifteen.accu", WEAPTYPE_PROJECTILE);
  ASSERT_TRUE(G_LoadWeaponAccuracyGraphs(&wd));
  EXPECT_EQ(wd.accuracyGraphKnotCount[1], 15);
  EXPECT_EQ(wd.accuracyGraphKnotCount[0], 0);

  // Only bullet, projectile and gas weapons read graphs.
  wd = Weapon("absent.accu", "absent.accu", WEAPTYPE_GRENADE);
  // Neither file exists, so success here shows that the names were not followed.
  EXPECT_TRUE(G_LoadWeaponAccuracyGraphs(&wd));
  EXPECT_EQ(wd.accuracyGraphKnots[0], nullptr);
}

TEST_F(AccuracyGraphs, BadFilesAreRefusedWithTheirMessage) {
  files_.Accuracy("aivsplayer", "short.accu", {{0, 1}, {0.9f, 0.5f}});
  files_.Accuracy("aivsplayer", "sixteen.accu", Knots(16));
  files_.Text("accuracy/aivsplayer/other.accu", "WEAPONFILE 1 1 1");
  files_.Text("accuracy/aivsplayer/tiny.accu", "WEAPON");
  files_.Text("accuracy/aivsplayer/long.accu", "WEAPONACCUFILE 1 1 1" + std::string(8192, ' '));
  // The limit applies to what follows the 14-letter tag: " 1 1 1" is 6 characters and the padding
  // 8185, which makes 8191 and loads, while long.accu has 6 + 8192 = 8198 and is refused.
  files_.Text("accuracy/aivsplayer/fits.accu", "WEAPONACCUFILE 1 1 1" + std::string(8191 - 6, ' '));
  files_.Text("accuracy/aivsplayer/fewer.accu", "WEAPONACCUFILE 3 0 1 1 0");
  // Only two knots follow the count, so this ends in the parse error and not in the one about too
  // many knots.
  files_.Text("accuracy/aivsplayer/huge.accu", "WEAPONACCUFILE 99999 0 1 1 0");
  std::string many = "WEAPONACCUFILE 40";
  for (int i = 0; i < 40; ++i) many += " 1 1";
  files_.Text("accuracy/aivsplayer/many.accu", many);
  files_.Text("accuracy/aivsplayer/negative.accu", "WEAPONACCUFILE -1 0 1 1 0");
  files_.Text("accuracy/aivsplayer/word.accu", "WEAPONACCUFILE 2 0 high 1 0");
  files_.Text("accuracy/aivsplayer/wordcount.accu", "WEAPONACCUFILE two 0 1 1 0");
  files_.Text("accuracy/aivsplayer/half.accu", "WEAPONACCUFILE 2 0 1 1");
  const std::string parse = "^1ERROR: \"accuracy/aivsplayer/%s\" Error in parsing an ai weapon accuracy file\n";
  const struct {
    const char *graph;
    std::string printed;
  } cases[] = {
      {"absent.accu", "^3WARNING: Could not load ai weapon accuracy file 'accuracy/aivsplayer/absent.accu'\n"},
      {"other.accu", "^3WARNING: \"accuracy/aivsplayer/other.accu\" does not appear to be an ai weapon accuracy file\n"},
      {"tiny.accu", "^3WARNING: \"accuracy/aivsplayer/tiny.accu\" does not appear to be an ai weapon accuracy file\n"},
      {"long.accu", "^3WARNING: \"accuracy/aivsplayer/long.accu\" Is too long of an ai weapon accuracy file to parse\n"},
      {"sixteen.accu", "^3WARNING: \"accuracy/aivsplayer/sixteen.accu\" has too many graph knots\n"},
      {"many.accu", "^3WARNING: \"accuracy/aivsplayer/many.accu\" has too many graph knots\n"},
      {"short.accu", "^1ERROR: \"accuracy/aivsplayer/short.accu\" Range must be 0.0 to 1.0\n"},
      {"fewer.accu", "fewer.accu"},
      {"huge.accu", "huge.accu"},
      {"negative.accu", "negative.accu"},
      {"word.accu", "word.accu"},
      {"wordcount.accu", "wordcount.accu"},
      {"half.accu", "half.accu"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.graph);
    std::string expected = c.printed;
    // A row that repeats its own file name as the message stands for the shared parse error, with
    // the name put in place of %s.
    if (expected == c.graph) {
      expected = parse;
      expected.replace(expected.find("%s"), 2, c.graph);
    }
    weapon_def_t wd = Weapon("", c.graph);
    // Starts as true so that the check for false fails if the load never ran.
    bool loaded = true;
    EXPECT_EQ(fixtures::Printed([&] { loaded = G_LoadWeaponAccuracyGraphs(&wd); }), expected);
    EXPECT_FALSE(loaded);
    EXPECT_EQ(wd.accuracyGraphKnots[1], nullptr);
  }
  // A single knot is enough when its position is 1, even though no knot lies at 0.
  weapon_def_t wd = Weapon("", "fits.accu");
  EXPECT_TRUE(G_LoadWeaponAccuracyGraphs(&wd));
  EXPECT_EQ(wd.accuracyGraphKnotCount[1], 1);
}

}  // namespace
