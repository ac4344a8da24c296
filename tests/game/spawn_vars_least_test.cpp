/*
 * Drives the entity-text parser through the global spawnVarParsePosition: a G_ParseSpawnVars call
 * consumes one brace block and moves the position on, and G_GetSpawnVarString then looks up keys
 * in that result, ignoring case.
 */
#include <gtest/gtest.h>

#include <string>

#include "fixtures/drop_error.h"
#include "game/game_public.h"
#include "universal/universal_public.h"

TEST(SpawnVars, BlocksAndErrors) {
  Com_InitParse();
  const char *text = "{\n\"classname\" \"worldspawn\"\n}\n{ \"origin\" \"1 2 3\" \"ClassName\" \"light\" }";
  spawnVarParsePosition = {text, text};
  spawn_var_t vars{};
  ASSERT_TRUE(G_ParseSpawnVars(&vars));
  const char *value;
  EXPECT_TRUE(G_GetSpawnVarString(&vars, "CLASSNAME", "", &value));
  EXPECT_STREQ(value, "worldspawn");
  ASSERT_TRUE(G_ParseSpawnVars(&vars));
  EXPECT_EQ(vars.numSpawnVars, 2);
  EXPECT_TRUE(G_GetSpawnVarString(&vars, "classname", "", &value));
  EXPECT_STREQ(value, "light");
  EXPECT_FALSE(G_GetSpawnVarString(&vars, "model", "none", &value));
  EXPECT_STREQ(value, "none");
  EXPECT_FALSE(G_ParseSpawnVars(&vars));

  // Text outside a block, a block that ends after a key, and a key with no value before the brace
  // each raise a drop error.
  const char *bad[] = {"x", "{ \"a\" ", "{ \"a\" }"};
  for (const char *b : bad) {
    spawnVarParsePosition = {b, b};
    EXPECT_NE(DropError([&vars] { G_ParseSpawnVars(&vars); }), "<none>") << b;
  }
  std::string many = "{";
  // The 65 distinct pairs are well formed, so only their number can raise the error.
  for (int i = 0; i < 65; ++i) many += " k" + std::to_string(i) + " v";
  many += " }";
  spawnVarParsePosition = {many.c_str(), many.c_str()};
  // Under a recovery point, as the game's errors are raised: a thread without one takes them as
  // system errors.
  EXPECT_EQ(DropError([&vars] { G_ParseSpawnVars(&vars); }), "\x15"
                                                             "G_ParseSpawnVars: MAX_SPAWN_VARS");
}
