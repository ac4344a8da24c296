// A map's light entity made by the server from the map's compiled primary light of its number.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "fixtures/items_fixture.h"
#include "game/game_public.h"
#include "universal/universal_public.h"

namespace {

class MapLights : public fixtures::ItemsTest {
 protected:
  void SetUp() override {
    ItemsTest::SetUp();
    StartItems();
    saved_ = comWorld;
    comWorld.primaryLights = lights_;
    comWorld.primaryLightCount = 2;
    Dvar_SetBool(Dvar_RegisterBool("g_client_side_lights", true, 0, "lights made by the server"), true);
  }
  void TearDown() override {
    comWorld = saved_;
    ItemsTest::TearDown();
  }

  // Spawns the entity block's text; the light entity it made, or null.
  static gentity *SpawnLight(const std::string &text) {
    spawnVarParsePosition = {text.c_str(), text.c_str()};
    EXPECT_TRUE(G_ParseSpawnVars(&level.spawnVar));
    G_CallSpawn();
    level.spawnVar = {};
    spawnVarParsePosition = {};
    for (int n = FIRST_GENERAL_ENTITY; n < level.num_entities; ++n)
      if (g_entities[n].inuse && g_entities[n].s.eType == ET_PRIMARY_LIGHT) return &g_entities[n];
    return nullptr;
  }

  com_map_t saved_{};
  com_primary_light_t lights_[2] = {};
};

// The colour's direction in bytes: an infinite component over the infinite length is no number,
// whose conversion to the byte was undefined (the sanitizer catches it); it is 0, as a colour of no
// number is.
TEST_F(MapLights, ALightsColourBytesHoldWhateverTheMapsColour) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char *what;
    float colour[3];
    uint8_t bytes[3];
  } cases[] = {
      {"plain", {0.0f, 3.0f, 4.0f}, {0, 153, 204}},
      {"an infinite component", {inf, 1.0f, 0.0f}, {0, 0, 0}},
      {"no number", {nan, 1.0f, 0.0f}, {0, 0, 0}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    lights_[1] = {};
    for (int i = 0; i < 3; ++i) lights_[1].colour[i] = c.colour[i];
    lights_[1].direction[2] = -1.0f;
    lights_[1].radius = 100.0f;
    gentity *light = SpawnLight("{ \"classname\" \"light\" \"pl#\" \"1\" \"spawnflags\" \"16\" }");
    ASSERT_NE(light, nullptr);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(light->s.lerp.u.primaryLight.colorAndExp[i], c.bytes[i]) << i;
    G_FreeEntity(light);
  }
}

}  // namespace
