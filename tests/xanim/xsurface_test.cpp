// Surfaces read from a surfaces file: packing, triangle clean-up and ordering, blend data.
#include <cstring>
#include <random>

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
      v.pos = {static_cast<float>(i), static_cast<float>(i) * static_cast<float>(i), 0};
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

// The triangle passes as they were first written, scanning every later triangle at each one:
// the fast ones must give the same result for every input.
namespace reference {

bool SameCyclic(const uint16_t *a, const uint16_t *b) {
  for (int r = 0; r < 3; ++r)
    if (a[0] == b[r] && a[1] == b[(r + 1) % 3] && a[2] == b[(r + 2) % 3]) return true;
  return false;
}

int RemoveDuplicateTris(uint16_t *tris, int &triCount) {
  int kept = 0;
  for (int i = 0; i < triCount; ++i) {
    bool later = false;
    for (int j = i + 1; j < triCount && !later; ++j) later = SameCyclic(tris + 3 * i, tris + 3 * j);
    if (later) continue;
    if (kept != i) memmove(tris + 3 * kept, tris + 3 * i, 6);
    ++kept;
  }
  const int dropped = triCount - kept;
  triCount = kept;
  return dropped;
}

void OrderForVertexCache(uint16_t *tris, int triCount, XSurfaceVertex *verts, int vertCount) {
  std::vector<uint8_t> used(vertCount, 0);
  if (triCount > 0)
    for (int k = 0; k < 3; ++k) used[tris[k]] = 1;
  for (int p = 1; p < triCount; ++p) {
    int best = p;
    int64_t bestScore = INT64_MIN;
    for (int t = p; t < triCount; ++t) {
      const uint16_t *tri = tris + 3 * t;
      const int64_t score =
          (static_cast<int64_t>(used[tri[0]] + used[tri[1]] + used[tri[2]] + 1) << 24) - tri[0] - tri[1] - tri[2];
      if (score > bestScore) {
        bestScore = score;
        best = t;
      }
    }
    if (best != p)
      for (int k = 0; k < 3; ++k) std::swap(tris[3 * p + k], tris[3 * best + k]);
    for (int k = 0; k < 3; ++k) used[tris[3 * p + k]] = 1;
  }
  std::vector<int> newIndex(vertCount, -1);
  int next = 0;
  for (int i = 0; i < 3 * triCount; ++i) {
    int &n = newIndex[tris[i]];
    if (n < 0) n = next++;
    tris[i] = static_cast<uint16_t>(n);
  }
  if (next != vertCount) xloose::Refuse("vertex used by no triangle");
  std::vector<XSurfaceVertex> moved(verts, verts + vertCount);
  for (int v = 0; v < vertCount; ++v) verts[newIndex[v]] = moved[v];
}

}  // namespace reference

// What one ordering pass gave: the triangles, where each vertex went (by its x) and the refusal.
struct Ordered {
  std::vector<uint16_t> tris;
  std::vector<float> xs;
  std::string refusal;
  bool operator==(const Ordered &) const = default;
};

template <typename Pass>
Ordered Order(Pass pass, std::vector<uint16_t> tris, int vertCount) {
  std::vector<XSurfaceVertex> verts(vertCount);
  for (int v = 0; v < vertCount; ++v) verts[v].xyz[0] = static_cast<float>(v);
  Ordered out;
  try {
    pass(tris.data(), static_cast<int>(tris.size() / 3), verts.data(), vertCount);
  } catch (const xloose::Malformed &e) {
    out.refusal = e.what;
  }
  out.tris = tris;
  for (const XSurfaceVertex &v : verts) out.xs.push_back(v.xyz[0]);
  return out;
}

// Random surfaces rich in what steers the passes: repeats in either winding, corners used twice or
// three times, ties of index sums, few and many vertices.
TEST(TrianglePasses, MatchTheScanOfEveryLaterTriangle) {
  std::mt19937 rng(12345);
  const int vertCounts[] = {1, 2, 3, 4, 5, 8, 16, 60, 400, 3000, 65535};
  int dropping = 0, refusing = 0;
  for (int round = 0; round < 1500; ++round) {
    const int vertCount = vertCounts[round % std::size(vertCounts)];
    const int triCount = static_cast<int>(rng() % (round % 10 == 9 ? 1500 : 60));
    auto vertex = [&] { return static_cast<uint16_t>(rng() % vertCount); };
    std::vector<uint16_t> tris;
    for (int t = 0; t < triCount; ++t) {
      uint16_t tri[3] = {vertex(), vertex(), vertex()};
      const int kind = static_cast<int>(rng() % 8);
      if (t && kind < 3) {  // an earlier one turned round, or reversed
        const int from = static_cast<int>(rng() % t);
        const int r = static_cast<int>(rng() % 3);
        for (int k = 0; k < 3; ++k) tri[k] = tris[3 * from + (r + (kind == 2 ? 3 - k : k)) % 3];
      } else if (kind == 3) {
        const int r = static_cast<int>(rng() % 3);  // a corner used twice
        tri[(r + 1) % 3] = tri[r];
      } else if (kind == 4) {
        tri[1] = tri[2] = tri[0];
      } else if (kind == 5 && vertCount > 3) {  // the same sum as a neighbour strip would have
        tri[0] = static_cast<uint16_t>(t % (vertCount - 2));
        tri[1] = static_cast<uint16_t>(tri[0] + 2);
        tri[2] = static_cast<uint16_t>(tri[0] + 1);
      }
      tris.insert(tris.end(), tri, tri + 3);
    }
    SCOPED_TRACE(testing::Message() << "round " << round << ", " << triCount << " triangles of " << vertCount);

    std::vector<uint16_t> fast = tris, slow = tris;
    int fastCount = triCount, slowCount = triCount;
    const int dropped = XSurfaceRemoveDuplicateTris(fast.data(), fastCount);
    ASSERT_EQ(dropped, reference::RemoveDuplicateTris(slow.data(), slowCount));
    ASSERT_EQ(fastCount, slowCount);
    fast.resize(3 * fastCount);
    slow.resize(3 * slowCount);
    ASSERT_EQ(fast, slow);
    dropping += dropped > 0;

    // Both on what the loader orders (the survivors) and on the raw triangles with their repeats.
    for (const std::vector<uint16_t> *in : {&slow, &tris}) {
      const Ordered got = Order(XSurfaceOrderForVertexCache, *in, vertCount);
      ASSERT_EQ(got, Order(reference::OrderForVertexCache, *in, vertCount));
      refusing += !got.refusal.empty();
    }
  }
  // The rounds reach both the drop and the refusal.
  EXPECT_GT(dropping, 500);
  EXPECT_GT(refusing, 100);
  EXPECT_LT(refusing, 2500);
}

// A strip (i, i + 1, i + 2) round the ring of 65535 vertices: no two triangles alike, every
// vertex used.
std::vector<std::array<uint16_t, 3>> RingStrip(int count) {
  std::vector<std::array<uint16_t, 3>> tris;
  for (int i = 0; i < count; ++i)
    tris.push_back(
        {static_cast<uint16_t>(i), static_cast<uint16_t>((i + 1) % 65535), static_cast<uint16_t>((i + 2) % 65535)});
  return tris;
}

TEST_F(Surfaces, CountsThatPadPastTheFieldAreRefused) {
  struct Case {
    const char *what;
    bool twoRuns;
    int tris;
    bool lastRepeatsFirst;
    const char *refusal;  // null: loads
    int triCount;
  };
  const Case cases[] = {
      {"single run, 65535", false, 65535, false, "more than 65534 triangles", 0},
      {"single run, 65534", false, 65534, false, nullptr, 65534},
      {"single run, 65535 less a duplicate", false, 65535, true, nullptr, 65534},
      {"two runs, 65535", true, 65535, false, "more than 65534 triangles", 0},
      {"two runs, 65533", true, 65533, false, nullptr, 65534},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Surface s = Rigid(65535, RingStrip(c.tris));
    // On a 256 x 256 grid: the collision tree's build is not what this looks at.
    for (int i = 0; i < 65535; ++i) s.verts[i].pos = {static_cast<float>(i % 256), static_cast<float>(i / 256), 0};
    if (c.twoRuns) s.runs = {{32768, 0}, {32767, 1}};
    if (c.lastRepeatsFirst) s.tris.back() = {1, 2, 0};
    if (!c.refusal) {
      EXPECT_EQ(Read(s).triCount, c.triCount);
      continue;
    }
    modelwriter::Lod lod;
    lod.surfaces = {s};
    bytes_ = modelwriter::WriteXModelSurfs(lod);
    xloose::Cursor cursor(bytes_.data() + 4, bytes_.size() - 4);
    XSurface surface{};
    std::string refusal;
    try {
      XSurfaceRead(cursor, &model_, XModelHunkAlloc, &surface);
    } catch (const xloose::Malformed &e) {
      refusal = e.what;
    }
    EXPECT_EQ(refusal, c.refusal);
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
