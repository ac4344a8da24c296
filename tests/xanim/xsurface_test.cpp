// Surfaces read from a surfaces file: packing, triangle clean-up and ordering, blend data.
#include <cstring>

#include "xanim/xanim_loose.h"
#include "xanim_fixture.h"

using modelwriter::Surface;
using modelwriter::Vertex;

namespace {

class Surfaces : public LooseContent {
 protected:
  // Reads the one surface of a surfaces file built from s; stdout lands in `out`.
  XSurface Read(const Surface &s, std::string *out = nullptr) {
    modelwriter::Lod lod;
    lod.surfaces = {s};
    bytes_ = modelwriter::WriteXModelSurfs(lod);
    xloose::Cursor cursor(bytes_.data() + 4, bytes_.size() - 4);
    XSurface surface{};
    model_ = XModel{};
    const std::string printed = vkfixture::CaptureOutput([&] {
      XSurfaceRead(cursor, &model_, XModelHunkAlloc, &surface);
      fflush(stdout);
    });
    if (out) *out = printed;
    EXPECT_EQ(cursor.Left(), 0u);
    return surface;
  }
  static Surface Rigid(int verts, std::vector<std::array<uint16_t, 3>> tris) {
    Surface s;
    for (int i = 0; i < verts; ++i) {
      Vertex v;
      v.pos = {static_cast<float>(i), static_cast<float>(i * i), 0};
      s.verts.push_back(v);
    }
    s.tris = std::move(tris);
    s.runs = {{static_cast<uint16_t>(verts), 3}};
    return s;
  }
  static std::vector<std::array<uint16_t, 3>> Tris(const XSurface &s) {
    std::vector<std::array<uint16_t, 3>> out;
    for (int i = 0; i < s.triCount; ++i)
      out.push_back({s.triIndices[3 * i], s.triIndices[3 * i + 1], s.triIndices[3 * i + 2]});
    return out;
  }
  modelwriter::Bytes bytes_;
  XModel model_{};
};

TEST_F(Surfaces, DuplicatesOfTheSameWindingAreDropped) {
  std::string out;
  XSurface s = Read(Rigid(3, {{0, 1, 2}, {1, 2, 0}}), &out);
  EXPECT_EQ(out, "deleted 1 duplicate polys from 2 poly mesh (null)\n");
  // One triangle survives, padded to an even count by a degenerate one.
  ASSERT_EQ(s.triCount, 2);
  EXPECT_EQ(s.triIndices[3], s.triIndices[2]);
  EXPECT_EQ(s.triIndices[5], s.triIndices[2]);
  s = Read(Rigid(3, {{0, 1, 2}, {0, 2, 1}}), &out);
  EXPECT_EQ(out, "");
  EXPECT_EQ(s.triCount, 2);
  EXPECT_NE(Tris(s)[0], Tris(s)[1]);
}

TEST_F(Surfaces, OddTriangleCountsArePadded) {
  const std::vector<std::array<uint16_t, 3>> five = {{0, 1, 2}, {2, 1, 3}, {3, 1, 4}, {4, 1, 5}, {5, 1, 6}};
  XSurface s = Read(Rigid(7, five));
  ASSERT_EQ(s.triCount, 6);
  const uint16_t last = s.triIndices[14];
  for (int k = 15; k < 18; ++k) EXPECT_EQ(s.triIndices[k], last);
  std::vector<std::array<uint16_t, 3>> four(five.begin(), five.begin() + 4);
  EXPECT_EQ(Read(Rigid(6, four)).triCount, 4);
}

TEST_F(Surfaces, CacheOrderUsesVerticesInIncreasingOrder) {
  // The file lists the triangles far apart; the ordering brings sharing ones together and
  // renumbers the vertices by first use.
  XSurface s = Read(Rigid(6, {{3, 4, 5}, {0, 1, 2}, {2, 4, 3}, {1, 2, 3}}));
  ASSERT_EQ(s.triCount, 4);
  EXPECT_EQ(s.triIndices[0], 0);
  int next = 0;
  for (int i = 0; i < 12; ++i) {
    EXPECT_LE(s.triIndices[i], next);
    if (s.triIndices[i] == next) ++next;
  }
  EXPECT_EQ(next, 6);
  // Positions moved with their vertices: the first triangle was (3, 4, 5).
  EXPECT_EQ(s.verts[0].xyz[0], 3.0f);
  EXPECT_EQ(s.verts[2].xyz[0], 5.0f);
  // (2, 4, 3) shares two used vertices and comes next; (0, 1, 2), sharing none, comes last.
  EXPECT_EQ(Tris(s)[1], (std::array<uint16_t, 3>{3, 1, 0}));
  EXPECT_EQ(Tris(s)[3], (std::array<uint16_t, 3>{5, 4, 3}));
  ASSERT_EQ(s.numRigidLists, 1);
  EXPECT_EQ(s.rigidLists[0].boneOffset, 3 * 64);
  EXPECT_EQ(s.rigidLists[0].triCount, 4);
  EXPECT_EQ(s.partBits[0], 0x10000000u);
}

TEST_F(Surfaces, PartlyCoveredRunsMakeADeformedSurface) {
  XSurface s = Read(fixtures::WeightedSurface());
  EXPECT_EQ(s.deformed, 1);
  EXPECT_EQ(s.numRigidLists, 0);
  EXPECT_EQ(s.rigidLists, nullptr);
  EXPECT_EQ(s.blendInfo.counts[0], 2);
  EXPECT_EQ(s.blendInfo.counts[1], 1);
  EXPECT_EQ(s.blendInfo.counts[2], 1);
  EXPECT_EQ(s.blendInfo.counts[3], 0);
  const uint16_t expected[] = {0, 64, 0, 64, 0x4000, 64, 0, 0x1000, 128, 0x2000};
  ASSERT_TRUE(s.blendInfo.blendData);
  for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(s.blendInfo.blendData[i], expected[i]) << i;
  EXPECT_EQ(s.partBits[0], 0xE0000000u);
  // Deformed surfaces keep the file's triangle order.
  EXPECT_EQ(Tris(s)[1], (std::array<uint16_t, 3>{1, 3, 2}));
  EXPECT_EQ(model_.memUsage, 4 * 32 + 2 * 10);
}

TEST_F(Surfaces, TwoRunsCoveringAllStayRigidInFileOrder) {
  Surface box = modelwriter::BoxSurface({0, 0, 0}, {1, 1, 1}, 0);
  for (int i = 12; i < 24; ++i) box.verts[i].bone = 1;
  box.runs = {{12, 0}, {12, 1}};
  XSurface s = Read(box);
  EXPECT_EQ(s.deformed, 0);
  ASSERT_EQ(s.numRigidLists, 2);
  EXPECT_EQ(s.rigidLists[0].triOffset, 0);
  EXPECT_EQ(s.rigidLists[0].triCount, 6);
  EXPECT_EQ(s.rigidLists[1].triOffset, 6);
  EXPECT_EQ(s.rigidLists[1].triCount, 6);
  EXPECT_EQ(s.rigidLists[1].boneOffset, 64);
  EXPECT_EQ(s.rigidLists[1].vertCount, 12);
  EXPECT_EQ(Tris(s)[2], (std::array<uint16_t, 3>{4, 5, 6}));
  EXPECT_EQ(s.verts[5].xyz[0], box.verts[5].pos[0]);
  EXPECT_EQ(s.blendInfo.blendData, nullptr);
}

TEST_F(Surfaces, PackingOfColoursSignsAndTexCoords) {
  Surface s = Rigid(3, {{0, 1, 2}});
  s.verts[0].color = {0x11, 0x22, 0x33, 0x44};
  s.verts[1].binormal = {0, -1, 0};  // against normal x tangent
  for (int i = 0; i < 3; ++i) s.verts[i].st = {0.5f * i, 1.0f - 0.5f * i};
  XSurface packed = Read(s);
  const uint8_t *v0 = reinterpret_cast<const uint8_t *>(&packed.verts[0]);
  EXPECT_EQ(memcmp(v0 + 16, "\x11\x22\x33\x44", 4), 0);
  EXPECT_EQ(v0[12], 0x33);
  EXPECT_EQ(v0[13], 0x22);
  EXPECT_EQ(v0[14], 0x11);
  EXPECT_EQ(v0[15], 0x3F);
  EXPECT_EQ(reinterpret_cast<const uint8_t *>(&packed.verts[1])[15], 0xBF);
  const float st1[2] = {0.5f, 0.5f};
  EXPECT_EQ(packed.verts[1].texCoord, Vec2PackTexCoords(st1));
  const float n[3] = {0, 0, 1};
  EXPECT_EQ(packed.verts[0].normal, Vec3PackUnitVector(n));

  // Coordinates outside [0, 1] are moved by the rounded mean: [3.2, 4.9] with mean 4 -> [-0.8, 0.9].
  Surface far = Rigid(3, {{0, 1, 2}});
  far.verts[0].st = {3.2f, 0.5f};
  far.verts[1].st = {3.9f, 0.5f};
  far.verts[2].st = {4.9f, 0.5f};
  packed = Read(far);
  const float expect0[2] = {3.2f - 4.0f, 0.5f}, expect2[2] = {4.9f - 4.0f, 0.5f};
  EXPECT_EQ(packed.verts[0].texCoord, Vec2PackTexCoords(expect0));
  EXPECT_EQ(packed.verts[2].texCoord, Vec2PackTexCoords(expect2));

  Dvar_SetBoolByName("r_modelVertColor", false);
  packed = Read(s);
  for (int i = 0; i < 3; ++i) {
    const uint8_t *b = reinterpret_cast<const uint8_t *>(&packed.verts[i]);
    for (int k : {12, 13, 14, 16, 17, 18, 19}) EXPECT_EQ(b[k], 0xFF);
  }
}

TEST(TexCoordPacking, KnownValues) {
  struct Case {
    float s, t;
    uint32_t packed;
  };
  // The first value in the high half; 1.0 packs as 0x3C00, tiny values flush to 0.
  const Case cases[] = {
      {0.0f, 1.0f, 0x00003C00u}, {0.5f, -1.0f, 0x3800BC00u}, {-0.8f, 2.5f, 0xBA664100u}, {1e-8f, 0.0f, 0u}};
  for (const Case &c : cases) {
    const float st[2] = {c.s, c.t};
    EXPECT_EQ(Vec2PackTexCoords(st), c.packed) << c.s << " " << c.t;
  }
}

}  // namespace
