// Dyn-ent records from the map: kinds, ids, counts, sorting, types, limits and the dvars.
#include <gtest/gtest.h>

#include <string>

#include "dynent_fixture.h"
#include "fixtures/drop_error.h"

namespace dynent_test {
namespace {

using DynEntRecords = DynEntTest;

// Ids run along one number line: the placed models, then 256 run-time model slots, then the
// brushes. With two cubes placed, models take 0 to 257 and the two brushes 258 and 259, so the
// literal ids below shift if the number of cubes in the list changes.
TEST_F(DynEntRecords, IdsCountsAndOrderFromTheMap) {
  // Brushes listed after the models and in descending submodel order still come first, by submodel.
  Load({Cube("0 0 8"), Brush("*2"), Cube("100 0 8", {{"type", "Destruct"}}), Brush("*1", {{"health", "30"}})});
  EXPECT_EQ(DynEnt_MapModelCount(), 2);
  EXPECT_EQ(DynEnt_ServerCount(0), 2) << "run-time slots have no server state";
  EXPECT_EQ(DynEnt_ServerCount(1), 2);
  EXPECT_EQ(DynEnt_ClientCount(0), 2) << "the client's initialisation drops the run-time slots";
  EXPECT_EQ(DynEnt_ClientCount(1), 2);
  EXPECT_EQ(cm.dynEnts.dynEntCount[0], 2 + 256) << "the renderer sizes its bits for every model slot";

  // The arguments are index, then kind: index 0 of kind 1 lands at 2 + 256 + 0 = 258.
  EXPECT_EQ(DynEnt_MakeId(0, 1), 258);
  int kind = -1, index = -1;
  ASSERT_TRUE(DynEnt_SplitId(257, &kind, &index));
  EXPECT_EQ(kind, 0);
  EXPECT_EQ(index, 257) << "the last run-time slot";
  ASSERT_TRUE(DynEnt_SplitId(258, &kind, &index));
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(index, 0);
  EXPECT_FALSE(DynEnt_SplitId(DYNENT_ID_NONE, &kind, &index));
  EXPECT_FALSE(DynEnt_SplitId(260, &kind, &index)) << "past both kinds";
  EXPECT_EQ(DynEnt_GetPose(260), nullptr);

  // The map lists *2 before *1, so finding submodel 1 at id 258 proves the sort, and its health of
  // 30 proves that a brush's keys move along with its record.
  const dynent_definition_t *first = DynEnt_GetDef(258), *second = DynEnt_GetDef(259);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->brushModel, 1);
  EXPECT_EQ(first->health, 30);
  EXPECT_EQ(second->brushModel, 2);
  EXPECT_EQ(first->flags & (DYNENT_DEF_KIND_MODEL | DYNENT_DEF_KIND_BRUSH), DYNENT_DEF_KIND_BRUSH);
  EXPECT_EQ(first->contents, 1) << "the submodel's contents";
  // Both cubes use the same model, so the pair of types is sorted here to keep the check
  // independent of which cube became index 0.
  int types[2] = {DynEnt_GetDef(0)->type, DynEnt_GetDef(1)->type};
  std::sort(types, types + 2);
  EXPECT_EQ(types[0], DYNENT_TYPE_CLUTTER) << "an empty type is clutter";
  EXPECT_EQ(types[1], DYNENT_TYPE_DESTRUCT) << "type names match without regard to case";
  EXPECT_EQ(DynEnt_GetDef(0)->model, FindModel("cube")) << "the xmodel/ prefix is dropped";
  EXPECT_EQ(DynEnt_GetDef(0)->flags & DYNENT_DEF_KIND_MODEL, DYNENT_DEF_KIND_MODEL);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(DynEnt_GetDef(0)->constraints[i], 255);

  const dynent_client_t *c = DynEnt_GetClientState(258);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->flags, DYNENT_CL_PRESENT | DYNENT_CL_SOLID | DYNENT_CL_LINKED);
  EXPECT_EQ(c->health, 30);
  EXPECT_EQ(DynEnt_GetServerState(1, 0)->flags, DYNENT_SV_INTACT | DYNENT_SV_LINKED);
}

// A yaw of 90 degrees has a half angle of 45, so the last two quaternion components are sin 45 and
// cos 45, both 0.7071. Spawnflags 63 is 1 + 2 + 4 + 8 + 16 + 32, and without the 16 the low byte
// holds 47.
TEST_F(DynEntRecords, PlacementAndSpawnFlags) {
  Load({Cube("10 20 30", {{"angles", "0 90 0"}}), Brush("*1", {{"spawnflags", "63"}})});
  const dynent_definition_t &cube = *DynEnt_GetDef(0);
  EXPECT_FLOAT_EQ(cube.origin[0], 10);
  EXPECT_FLOAT_EQ(cube.origin[2], 30);
  EXPECT_NEAR(cube.quat[2], std::sqrt(0.5f), 1e-5f) << "a quarter turn about z";
  EXPECT_NEAR(cube.quat[3], std::sqrt(0.5f), 1e-5f);
  const dynent_definition_t &brush = *DynEnt_GetDef(DynEnt_MakeId(0, 1));
  EXPECT_EQ(brush.flags & 0xff, 1 | 2 | 4 | 8 | 32) << "spawnflag 16 is not kept";
  // The cube has no spawnflags, so its missing physics object shows that the flag, and not loading
  // as such, creates the one for the brush.
  EXPECT_NE(DynEnt_GetClientState(DynEnt_MakeId(0, 1))->physObj, 0) << "spawnflag 1 starts awake";
  EXPECT_EQ(DynEnt_GetClientState(0)->physObj, 0);
}

TEST_F(DynEntRecords, LoadErrors) {
  struct Case {
    const char *what;
    std::vector<Keys> entities;
    const char *error;
  } cases[] = {
      {"an unknown type", {Cube("0 0 8", {{"type", "crate"}})}, "Invalid Dyn Entity type [crate]"},
      {"a missing model", {{{"classname", "dyn_model"}, {"model", "nothing"}}}, "Couldn't find xmodel [nothing]"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The load is expected to be abandoned with a dropped error. DropError hands back the message,
    // and searching inside it leaves room for other text around the expected part.
    const std::string error = DropError([&] { Load(c.entities); });
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    // The load stopped part way, so whatever it had set up is taken down before the next case
    // loads its own entities.
    CM_Unload();
    Com_CleanupBsp();
  }
}

TEST_F(DynEntRecords, AtMost4095DynEnts) {
  // All the records name the same submodel, which shows that duplicates are accepted and that
  // records are counted rather than distinct brushes.
  std::vector<Keys> many(4095, Brush("*1"));
  Load(many);
  EXPECT_EQ(DynEnt_ServerCount(1), 4095);
  CM_Unload();
  Com_CleanupBsp();
  // The limit is inclusive: 4095 records load, and this one more is the first count to be refused.
  many.push_back(Brush("*2"));
  const std::string error = DropError([&] { Load(many); });
  EXPECT_NE(error.find("Found [4096] Dyn Entities, Max is [4095]"), std::string::npos) << error;
}

TEST_F(DynEntRecords, DvarsAndTypes) {
  struct Case {
    const char *name;
    float value;
  } cases[] = {
      {"dynEnt_bulletForce", 800},     {"dynEnt_explodeForce", 12500},    {"dynEnt_explodeUpbias", 0.5f},
      {"dynEnt_explodeSpinScale", 4},  {"dynEnt_explodeMinForce", 40},    {"dynEnt_explodeMaxEnts", 20},
      {"dynEnt_spawnedLimit", 50},     {"dynEntPieces_impactForce", 1000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const dvar_t *dvar = Dvar_FindVar(c.name);
    ASSERT_NE(dvar, nullptr);
    EXPECT_TRUE(dvar->flags & DVAR_CHEAT);
    // Int and float dvars keep their value in different members of current, so the dvar's type has
    // to pick the one to read. Reading an int through the float member would reinterpret its bits.
    const float value = dvar->type == DVAR_TYPE_INT ? static_cast<float>(dvar->current.integer) : dvar->current.value;
    EXPECT_FLOAT_EQ(value, c.value);
  }
  for (const char *name : {"dynEntPieces_velocity", "dynEntPieces_angularVelocity"}) {
    const dvar_t *dvar = Dvar_FindVar(name);
    ASSERT_NE(dvar, nullptr) << name;
    EXPECT_EQ(dvar->current.vector[0], 0);
  }
  // A name that matches no type gives 0, and "crate" is the same name that makes a load fail in
  // LoadErrors.
  EXPECT_EQ(DynEnt_TypeForName("CLUTTER"), 1);
  EXPECT_EQ(DynEnt_TypeForName("destruct"), 2);
  EXPECT_EQ(DynEnt_TypeForName("crate"), 0);
}

}  // namespace
}  // namespace dynent_test

namespace dynent_test {
namespace {

TEST_F(DynEntRecords, GeneratedPresetsAreSharedAndFilledOnce) {
  Load({Cube("0 0 8", {{"spawnflags", "16"}}), Cube("50 0 8", {{"spawnflags", "16"}}), Cube("100 0 8"),
        Brush("*1", {{"spawnflags", "16"}})});
  const dynent_definition_t &a = *DynEnt_GetDef(0), &b = *DynEnt_GetDef(1), &c = *DynEnt_GetDef(2);
  // Sorting keeps the cubes in their order: the third has no generated preset.
  ASSERT_NE(a.physPreset, nullptr);
  EXPECT_EQ(a.physPreset, b.physPreset) << "one preset per model";
  EXPECT_EQ(c.physPreset, nullptr) << "no preset file is found without fast files";
  EXPECT_STREQ(a.physPreset->name, "cube");
  // The cube is 16 across, so its extents add up to 16 + 16 + 16 = 48 and its mass is 0.048.
  EXPECT_FLOAT_EQ(a.physPreset->mass, 48 * 1.0f * 0.001f) << "the extents' sum at density 1";
  EXPECT_FLOAT_EQ(a.physPreset->bounce, 0.25f);
  EXPECT_EQ(a.physPreset->canFloat, 0);
  const dynent_definition_t &brush = *DynEnt_GetDef(DynEnt_MakeId(0, 1));
  ASSERT_NE(brush.physPreset, nullptr);
  EXPECT_STREQ(brush.physPreset->name, "2") << "brush presets are numbered after the list";
  // The expected mass is worked out from the submodel's own collision box, so it follows the test
  // map if the block is resized.
  float lo[3], hi[3];
  CM_ModelBounds(1, lo, hi);
  const float size = (hi[0] - lo[0]) + (hi[1] - lo[1]) + (hi[2] - lo[2]);
  EXPECT_FLOAT_EQ(brush.physPreset->mass, size * 0.5f * 0.001f) << "wood weighs half";
  EXPECT_EQ(brush.physPreset->canFloat, 1) << "wood floats";
}

}  // namespace
}  // namespace dynent_test

namespace dynent_test {
namespace {

// A map from a fast file loads no dyn-ent records: those of the map file before it must not be
// started against its collision.
TEST_F(DynEntRecords, RecordsOfAnotherMapAreDropped) {
  Load({Brush("*1"), Cube("0 0 8")});
  col_map_ents_t *ents = cm.mapEnts;
  col_map_ents_t other{};
  // Replacing this pointer is the only change made, so the empty results below come from the
  // records no longer belonging to the current map entities.
  cm.mapEnts = &other;
  DynEntCl_InitEntities();
  DynEnt_InitCollision();
  EXPECT_EQ(DynEnt_ServerCount(1), 0);
  EXPECT_EQ(DynEnt_ClientCount(0), 0);
  EXPECT_EQ(DynEnt_GetDef(0), nullptr);
  // This segment runs through the block *1 at y = -300, so a miss here means that the brush record
  // is gone and not that the shot was badly aimed.
  const float start[3] = {0, -100, 8}, end[3] = {0, -500, 8};
  EXPECT_FALSE(DynEntCl_BulletTrace(0, 5, start, end, 10, false));
  // The replacement lives on this test's stack, so cm must have its own pointer back before the
  // test returns.
  cm.mapEnts = ents;
}

}  // namespace
}  // namespace dynent_test
