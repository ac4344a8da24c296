// Entity links without tags, cycles, unlinking and freeing parents; attached models and their
// order; and the spawn helpers whose behaviour was mended: escapes in map strings, destructible
// definitions past the table and 16-bit and byte fields read by scripts.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <string>

#include "fixtures/drop_error.h"
#include "fixtures/game_world_fixture.h"
#include "game/game_public.h"
#include "script/script_public.h"
#include "server/server_public.h"

namespace {

constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;

class EntityLinks : public fixtures::GameWorldTest {
 protected:
  void SetUp() override {
    GameWorldTest::SetUp();
    LoadWorld(fixtures::RoomMap(), "mp_links");
    Scr_InitVariables(kInst);
    G_InitConstConfigstrings();
    SV_InitConfigstrings();
  }
  gentity *At(float x, float y, float z) {
    gentity *ent = G_Spawn();
    const float origin[3] = {x, y, z};
    G_SetOrigin(ent, origin);
    return ent;
  }
};

TEST_F(EntityLinks, LinksRefuseCyclesAndAChildFollowsItsParentByItsOffset) {
  gentity *a = At(0, 0, 0);
  gentity *b = At(100, 0, 0);
  gentity *c = At(200, 0, 0);
  ASSERT_TRUE(G_EntLinkTo(b, a, 0));
  ASSERT_TRUE(G_EntLinkTo(c, b, 0));
  EXPECT_EQ(b->tagInfo->index, -1);
  // A to B, then B to A (and C's chain back to A) fail: the entity would follow itself.
  EXPECT_FALSE(G_EntLinkTo(a, b, 0));
  EXPECT_FALSE(G_EntLinkTo(a, c, 0));
  EXPECT_EQ(a->tagInfo, nullptr);
  // A tag needs an animated model with that bone.
  EXPECT_FALSE(G_EntLinkTo(a, c, Scr_InternString("tag_origin", kInst, 0)));
  EXPECT_EQ(a->tagChildren, b);

  // The child follows the parent's turn and move by the offset it had when the offset was taken.
  G_CalcEntLinkOffset(b, false);
  const float moved[3] = {10, 20, 0};
  const float turned[3] = {0, 90, 0};
  G_SetOrigin(a, moved);
  G_SetAngle(a, turned);
  G_UpdateTagChild(b);
  EXPECT_NEAR(b->currentOrigin[0], 10.0f, 1e-3f);
  EXPECT_NEAR(b->currentOrigin[1], 120.0f, 1e-3f);
  EXPECT_NEAR(b->currentAngles[1], 90.0f, 1e-3f);
  EXPECT_EQ(b->s.lerp.pos.trType, TR_INTERPOLATE);

  // Freeing the parent unlinks its children first; each stays where it is, at rest.
  G_FreeEntity(a);
  EXPECT_EQ(b->tagInfo, nullptr);
  EXPECT_EQ(b->s.lerp.pos.trType, TR_STATIONARY);
  EXPECT_NEAR(b->s.lerp.pos.trBase[1], 120.0f, 1e-3f);
  EXPECT_EQ(c->tagInfo->parent, b);
  G_EntUnlink(c);
  EXPECT_EQ(b->tagChildren, nullptr);
  // Linking anew after an unlink works; the record returns to the memory tree each time.
  EXPECT_TRUE(G_EntLinkTo(c, b, 0));
  G_FreeEntity(c);
  EXPECT_EQ(b->tagChildren, nullptr);
}

TEST_F(EntityLinks, AttachedModelsKeepTheirOrderAndTheirBits) {
  level.initializing = 1;
  gentity *ent = At(0, 0, 0);
  const uint16_t tags[3] = {Scr_InternString("tag_a", kInst, 0), Scr_InternString("tag_b", kInst, 0),
                            Scr_InternString("tag_c", kInst, 0)};
  ASSERT_TRUE(G_EntAttach(ent, "att_one", tags[0], 0));
  ASSERT_TRUE(G_EntAttach(ent, "att_two", tags[1], 1));
  ASSERT_TRUE(G_EntAttach(ent, "att_three", tags[2], 1));
  const int one = ent->attachModelNames[0];
  const int three = ent->attachModelNames[2];
  EXPECT_EQ(ent->attachIgnoreCollision, 0x6u);
  // Detaching the middle one moves the third (and its bit) down.
  EXPECT_FALSE(G_EntDetach(ent, "att_two", tags[0]));  // wrong tag
  EXPECT_FALSE(G_EntDetach(ent, "", tags[1]));
  ASSERT_TRUE(G_EntDetach(ent, "ATT_TWO", tags[1]));
  EXPECT_EQ(ent->attachModelNames[0], one);
  EXPECT_EQ(ent->attachModelNames[1], three);
  EXPECT_EQ(ent->attachModelNames[2], 0);
  EXPECT_EQ(ent->attachTagNames[1], tags[2]);
  EXPECT_EQ(ent->attachIgnoreCollision, 0x2u);
  // Nineteen slots: a twentieth attach fails and changes nothing.
  for (int i = 2; i < MAX_ATTACHED_MODELS; ++i) ASSERT_TRUE(G_EntAttach(ent, "att_one", tags[0], 0)) << i;
  EXPECT_FALSE(G_EntAttach(ent, "att_two", tags[1], 1));
  EXPECT_EQ(ent->attachModelNames[MAX_ATTACHED_MODELS - 1], one);
  EXPECT_EQ(ent->attachIgnoreCollision, 0x2u);
  G_EntDetachAll(ent);
  for (int i = 0; i < MAX_ATTACHED_MODELS; ++i) EXPECT_EQ(ent->attachModelNames[i], 0) << i;
  EXPECT_EQ(ent->attachIgnoreCollision, 0u);
  level.initializing = 0;
}

TEST_F(EntityLinks, MapStringsKeepUnknownEscapesWhole) {
  const struct {
    const char *text;
    const char *result;
  } cases[] = {
      {"a\\nb", "a\nb"}, {"a\\\\b", "a\\b"}, {"a\\b", "a\\b"}, {"end\\", "end\\"}, {"\\q\\n", "\\q\n"},
  };
  for (const auto &c : cases) {
    const uint16_t id = G_NewString(c.text);
    EXPECT_STREQ(Scr_StringIdToText(id, kInst), c.result) << c.text;
    Scr_RemoveRefToString(id, kInst);
  }
  const std::string huge(16384, 'x');
  EXPECT_EQ(DropError([&] { G_NewString(huge.c_str()); }), "\x15"
                                                           "G_NewString: len = 16385 > 16384\n");
  EXPECT_STREQ(vtos(std::array<float, 3>{1.9f, -2.5f, 3.0f}.data()), "(1 -2 3)");
}

TEST_F(EntityLinks, DestructibleDefinitionsPastTheTableAreRefused) {
  gentity *ent = At(0, 0, 0);
  G_SetDestructibleDef("crate", ent);
  EXPECT_EQ(ent->s.un1.value, 0);
  EXPECT_NE(ent->s.lerp.eFlags & EF_DESTRUCTIBLE, 0);
  gentity *other = At(0, 0, 0);
  G_SetDestructibleDef("CRATE", other);
  EXPECT_EQ(other->s.un1.value, 0);  // the same definition, whatever the case
  for (int i = 1; i < MAX_DESTRUCTIBLES; ++i) G_SetDestructibleDef(("def" + std::to_string(i)).c_str(), other);
  EXPECT_EQ(other->s.un1.value, MAX_DESTRUCTIBLES - 1);
  // The 65th definition has no slot: the entity gets no number past the table.
  gentity *late = At(0, 0, 0);
  G_SetDestructibleDef("one_too_many", late);
  EXPECT_EQ(late->s.lerp.eFlags & EF_DESTRUCTIBLE, 0);
  EXPECT_EQ(late->s.un1.value, 0);
}

TEST_F(EntityLinks, GenericFieldsReadSixteenBitAndByteFieldsAsInts) {
  struct record_t {
    int16_t s;
    uint8_t b;
    int flags;
    float yaw;
  } r{-1234, 200, 0x30, 45.0f};
  const auto *base = reinterpret_cast<const uint8_t *>(&r);
  scr_value_t v{};
  ASSERT_TRUE(Scr_GetGenericField(base, offsetof(record_t, s), F_SHORT, 0, &v));
  EXPECT_EQ(v.type, (unsigned)SCR_TYPE_INT);
  EXPECT_EQ(v.u.intValue, -1234);
  ASSERT_TRUE(Scr_GetGenericField(base, offsetof(record_t, b), F_BYTE, 0, &v));
  EXPECT_EQ(v.u.intValue, 200);
  ASSERT_TRUE(Scr_GetGenericField(base, offsetof(record_t, flags), F_FLAGS, 0x10, &v));
  EXPECT_EQ(v.u.intValue, 1);
  ASSERT_TRUE(Scr_GetGenericField(base, offsetof(record_t, flags), F_FLAGS, 0x1, &v));
  EXPECT_EQ(v.u.intValue, 0);
  ASSERT_TRUE(Scr_GetGenericField(base, offsetof(record_t, yaw), F_YAW, 0, &v));
  ASSERT_EQ(v.type, (unsigned)SCR_TYPE_VECTOR);
  EXPECT_EQ(Scr_VectorFloats(kInst, v.u.vectorValue)[1], 45.0f);
  Scr_RemoveRefToVector(kInst, v.u.vectorValue);
  // Writing truncates to the field's width.
  scr_value_t in{};
  in.type = SCR_TYPE_INT;
  in.u.intValue = 0x12345;
  Scr_SetGenericField(reinterpret_cast<uint8_t *>(&r), offsetof(record_t, s), F_SHORT, &in);
  EXPECT_EQ(r.s, 0x2345);
  Scr_SetGenericField(reinterpret_cast<uint8_t *>(&r), offsetof(record_t, b), F_BYTE, &in);
  EXPECT_EQ(r.b, 0x45);
}

}  // namespace
