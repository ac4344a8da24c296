// Client flame hits on client destructibles: an entity hit burns the entity's client-only
// destructible with the stream's own damage; world, dynamic-entity and plain entity hits leave it.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "destructible_test_support.h"
#include "flame_test_support.h"

namespace {

using destructible_test::WriteDef;
using destructible_test::WritePiece;

constexpr int kScriptMover = 6;
constexpr int kDestructibleFlag = 0x20000;
constexpr int kCrate = 92;

// The hooks are plain functions without access to the fixture, so they reach its map through this
// pointer. It is valid only between SetUp and TearDown, and GetEntity does not check it.
std::map<int, destructible_cl_entity_t> *entities;

// Knows only local client 0 and the entities in the map. On failure out is left untouched.
bool GetEntity(int lc, int ent, destructible_cl_entity_t *out) {
  auto it = entities->find(ent);
  if (lc != 0 || it == entities->end()) return false;
  *out = it->second;
  return true;
}
// The name must be the one passed to WriteDef below, or the crate's definition is not found. Other
// indices give an empty string.
const char *GetConfigString(int, int index) { return index == 2963 ? "crate_flame" : ""; }
void RebuildModel(int, int) {}
// A fixed clock that is not zero, since the test takes a burnStart of 0 to mean no fire.
int GetTime(int) { return 1000; }

class FlameDestructible : public destructible_test::DestructibleFiles {
 protected:
  void SetUp() override {
    DestructibleFiles::SetUp();
    // Only the hit is exercised: no pools or dvars of the flames, which would outlive this test's
    // dvar set.
    Flame_SetClientHooks(nullptr);
    entities = &entities_;
    // Starts from an empty set, so no hook of an earlier test stays in place.
    destructibleCl_hooks = destructible_cl_hooks_t{};
    destructibleCl_hooks.getEntity = GetEntity;
    destructibleCl_hooks.getConfigString = GetConfigString;
    destructibleCl_hooks.rebuildModel = RebuildModel;
    destructibleCl_hooks.getTime = GetTime;
    DestructibleCl_FreeAll();
    // A client-only crate of two pieces, 100 and 40 health.
    WritePiece("crate_flame_base", "\\model\\crate\\breakHealth\\50");
    WritePiece("crate_flame_lid", "\\model\\lid\\breakHealth\\50");
    WriteDef("crate_flame",
             "\\clientOnly\\1\\piece0\\crate_flame_base\\piece0Health\\100"
             "\\piece1\\crate_flame_lid\\piece1Health\\40\\piece1AttachBone\\tag_door");
    destructible_cl_entity_t e{};
    e.eType = kScriptMover;
    e.eFlags = kDestructibleFlag;
    // The entity must be in the map before DestructibleCl_Create, because getEntity answers from
    // there.
    entities_[kCrate] = e;
    std::vector<destructible_model_entry_t> models(40);
    models[0] = {models_.Get("entity_model"), 0};
    DestructibleCl_Create(0, kCrate, models.data(), 1, 40);
    // Looked up rather than assumed, so a failed creation shows as null, which the test asserts on
    // first. FreeAll ends the record's life.
    record_ = DestructibleCl_Find(0, kCrate);
  }
  void TearDown() override {
    // Records go first, while the hooks and the map behind them still exist; the base class is
    // torn down last.
    DestructibleCl_FreeAll();
    destructibleCl_hooks = destructible_cl_hooks_t{};
    entities = nullptr;
    DestructibleFiles::TearDown();
  }
  std::map<int, destructible_cl_entity_t> entities_;
  destructible_t *record_ = nullptr;
};

TEST_F(FlameDestructible, AnEntityHitBurnsItsClientDestructibleWithTheStreamsDamage) {
  ASSERT_NE(record_, nullptr);
  struct Case {
    const char *what;
    int hitType;
    int hitId;
    int hitDamage;
    int most;  // the most a piece may lose (a burn takes 1..damage per piece)
    bool burns;
  } cases[] = {
      {"the crate, damage 10", TRACE_HITTYPE_ENTITY, kCrate, 10, 10, true},
      {"the crate, damage 0: no default is put in, one point each", TRACE_HITTYPE_ENTITY, kCrate, 0, 1, true},
      {"the world", TRACE_HITTYPE_ENTITY, ENTITYNUM_WORLD, 10, 0, false},
      {"nothing", TRACE_HITTYPE_ENTITY, ENTITYNUM_NONE, 10, 0, false},
      {"a model dyn-ent of the same number", TRACE_HITTYPE_DYNENT_MODEL, kCrate, 10, 0, false},
      {"another entity, without a destructible", TRACE_HITTYPE_ENTITY, 5, 10, 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one record, so both pieces get their full health back before each hit.
    record_->health[0] = 100;
    record_->health[1] = 40;
    // The stream and particle live on the stack, as SetUp leaves the flame pools alone. Only the
    // fields set here differ from zero.
    flame_stream_t stream{};
    stream.self = &stream;
    stream.owner = 1;
    stream.hitDamage = c.hitDamage;
    flame_particle_t p{};
    p.stream = &stream;
    Vec3Set(p.origin, 10, 0, 24);
    trace_t trace{};
    trace.fraction = 0.0f;  // as a touched entity's hit: no surface effects
    trace.hitType = static_cast<uint8_t>(c.hitType);
    trace.hitId = static_cast<uint16_t>(c.hitId);
    Flame_Hit(FLAME_SIDE_CLIENT, &p, &trace);
    if (!c.burns) {
      EXPECT_EQ(record_->health[0], 100);
      EXPECT_EQ(record_->health[1], 40);
      continue;
    }
    for (int piece = 0; piece < 2; ++piece) {
      const int full = piece == 0 ? 100 : 40;
      // Both bounds together give a range: damage 10 leaves the base 90 to 99 and the lid 30 to
      // 39, while damage 0 must leave exactly 99 and 39.
      EXPECT_LT(record_->health[piece], full) << "piece " << piece;
      EXPECT_GE(record_->health[piece], full - c.most) << "piece " << piece;
    }
    EXPECT_NE(record_->burnStart, 0) << "the crate caught fire";
  }
}

}  // namespace
