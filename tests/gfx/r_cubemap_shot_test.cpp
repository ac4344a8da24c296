#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "fixtures/spine_test_support.h"
#include "gfx/r_cubemap_shot.h"
#include "gfx/r_math.h"

namespace {

cubemap_face_t Uniform(int size, uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
  cubemap_face_t face(static_cast<size_t>(size) * size * 4);
  for (size_t i = 0; i < face.size(); i += 4) face[i] = b, face[i + 1] = g, face[i + 2] = r, face[i + 3] = a;
  return face;
}

TEST(CubemapShot, FileNamesStayUnderTheGameFolder) {
  SpineTestInitCore();
  std::string path;
  ASSERT_TRUE(R_CubemapShotFileName("probe", 1, &path));
  EXPECT_EQ(path, "env/probe_rt.tga");
  ASSERT_TRUE(R_CubemapShotFileName("probe", 6, &path));
  EXPECT_EQ(path, "env/probe_dn.tga");
  for (const char *bad : {"../escape", "a/../../b", "", "x:y"})
    EXPECT_FALSE(R_CubemapShotFileName(bad, 1, &path)) << bad;
  EXPECT_FALSE(R_CubemapShotFileName("probe", 7, &path));
}

TEST(CubemapShot, TgaBytesAndFresnelAlpha) {
  const int size = 4;
  cubemap_face_t face(size * size * 4);
  for (size_t i = 0; i < face.size(); ++i) face[i] = static_cast<uint8_t>(i);
  const std::vector<uint8_t> tga = R_CubemapShotTga(face, 1, size, 1.0f, 1.333f);
  ASSERT_EQ(tga.size(), 18u + face.size());
  const uint8_t header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 4, 0, 32, 0};
  EXPECT_EQ(memcmp(tga.data(), header, 18), 0);
  for (size_t p = 0; p < face.size() / 4; ++p) {
    EXPECT_EQ(memcmp(&tga[18 + 4 * p], &face[4 * p], 3), 0);  // B, G, R as captured
  }
  // Row 1, column 1 of "_rt": d = (0, 0, 2) + (1, 0, 0) * -0.5 + (0, 1, 0) * -0.5.
  const float cosine = 2.0f / std::sqrt(4.5f);
  const int expected = static_cast<int>(std::floor(R_FresnelReflectance(1.0f, 1.333f, cosine) * 255.0 + 0.5));
  EXPECT_EQ(tga[18 + (1 * size + 1) * 4 + 3], expected);
  // "_up" looks along +x: its pixels are seen at grazing angles to the z axis and reflect more.
  const std::vector<uint8_t> up = R_CubemapShotTga(face, 5, size, 1.0f, 1.333f);
  EXPECT_GT(up[18 + (1 * size + 1) * 4 + 3], tga[18 + (1 * size + 1) * 4 + 3]);
  // Equal indices reflect nothing.
  const std::vector<uint8_t> none = R_CubemapShotTga(face, 1, size, 1.333f, 1.333f);
  for (size_t p = 0; p < face.size() / 4; ++p) EXPECT_EQ(none[18 + 4 * p + 3], 0);
}

TEST(CubemapShot, DirectionsFollowTheFaceTable) {
  float d[3];
  R_CubemapShotDirection(1, 2, 1, 1, d);  // t = o = 0.5 on "_rt": (0.5, 0.5, 1) normalised
  EXPECT_NEAR(d[0], 0.5f / std::sqrt(1.5f), 1e-6);
  EXPECT_NEAR(d[1], 0.5f / std::sqrt(1.5f), 1e-6);
  EXPECT_NEAR(d[2], 1.0f / std::sqrt(1.5f), 1e-6);
  R_CubemapShotDirection(6, 2, 0, 0, d);  // "_dn": (-1, 0, 0) + -0.5 (0, -1, 0) + -0.5 (0, 0, 1)
  EXPECT_NEAR(d[0], -1.0f / std::sqrt(1.5f), 1e-6);
  EXPECT_NEAR(d[1], 0.5f / std::sqrt(1.5f), 1e-6);
  EXPECT_NEAR(d[2], -0.5f / std::sqrt(1.5f), 1e-6);
}

TEST(CubemapShot, LightingKeepsAUniformGreyAndTints) {
  const int size = 4;
  cubemap_face_t faces[6];
  for (auto &face : faces) face = Uniform(size, 90, 90, 90, 7);
  R_CubemapShotLighting(faces, size, 1.0f, 1.0f, 1.0f);
  for (const auto &face : faces) {
    for (size_t i = 0; i < face.size(); i += 4) {
      EXPECT_NEAR(face[i], 90, 1);
      EXPECT_NEAR(face[i + 2], 90, 1);
      EXPECT_EQ(face[i + 3], 255);
    }
  }
  for (auto &face : faces) face = Uniform(size, 200, 200, 200, 0);
  R_CubemapShotLighting(faces, size, 0.5f, 1.0f, 2.0f);
  EXPECT_NEAR(faces[0][2], 100, 1);  // red, halved
  EXPECT_NEAR(faces[0][1], 200, 1);
  EXPECT_EQ(faces[0][0], 255);  // blue doubled, clamped
  // One bright face: the faces around it get some light, the one opposite none.
  for (auto &face : faces) face = Uniform(size, 0, 0, 0, 0);
  faces[4] = Uniform(size, 255, 255, 255, 255);  // "_up", +x
  R_CubemapShotLighting(faces, size, 1.0f, 1.0f, 1.0f);
  EXPECT_GT(faces[4][0], faces[0][0]);
  EXPECT_GT(faces[0][0], 0);
  EXPECT_EQ(faces[5][(size + 1) * 4], 0);
}

// Six shots of one colour each build a probe whose faces keep their colours inside, whose 1 x 1
// texels agree and whose shared border texels are equal.
TEST(CubemapShot, ProbeFromShots) {
  cubemap_face_t shots[6];
  const uint8_t colours[6] = {10, 50, 90, 130, 170, 210};
  for (int f = 0; f < 6; ++f) shots[f] = Uniform(PROBE_SHOT_EDGE, colours[f], 0, 255 - colours[f], 200);
  probe_cube_t probe;
  R_CubemapShotToProbe(shots, &probe);
  EXPECT_EQ(probe.data.size(), 6u * 4 * (4096 + 1024 + 256 + 64 + 16 + 4 + 1));
  EXPECT_EQ(probe.levelOffsets[1][0], 16384u);
  EXPECT_EQ(probe.levelOffsets[0][1], 6u * 16384);
  EXPECT_EQ(probe.levelOffsets[0][2], 6u * 16384 + 4096);
  for (int f = 0; f < 6; ++f) {
    const uint8_t *top = probe.data.data() + probe.levelOffsets[f][0];
    EXPECT_EQ(top[(10 * 64 + 20) * 4], colours[f]) << f;  // inside: the shot's colour
    EXPECT_EQ(top[(10 * 64 + 20) * 4 + 3], 200);
  }
  const uint8_t *unit0 = probe.data.data() + probe.levelOffsets[0][6];
  for (int f = 1; f < 6; ++f) EXPECT_EQ(memcmp(probe.data.data() + probe.levelOffsets[f][6], unit0, 4), 0);
  // Pairs named by direction: +X left column and +Z right column; +X top row and +Y right column
  // reversed; -Y bottom row and -Z bottom row reversed.
  for (int level = 0; level < 6; ++level) {
    const int n = 64 >> level;
    const auto texel = [&](int face, int x, int y) {
      return probe.data.data() + probe.levelOffsets[face][level] + (y * n + x) * 4;
    };
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(memcmp(texel(0, 0, i), texel(4, n - 1, i), 4), 0) << level << " " << i;
      EXPECT_EQ(memcmp(texel(0, i, 0), texel(2, n - 1, n - 1 - i), 4), 0) << level << " " << i;
      EXPECT_EQ(memcmp(texel(3, i, n - 1), texel(5, n - 1 - i, n - 1), 4), 0) << level << " " << i;
    }
  }
}

TEST(CubemapShot, UniformShotStaysUniformThroughTheProbe) {
  cubemap_face_t shots[6];
  for (auto &shot : shots) shot = Uniform(PROBE_SHOT_EDGE, 33, 66, 99, 132);
  probe_cube_t probe;
  R_CubemapShotToProbe(shots, &probe);
  for (size_t i = 0; i < probe.data.size(); i += 4) {
    ASSERT_EQ(probe.data[i], 33) << i;
    ASSERT_EQ(probe.data[i + 1], 66) << i;
    ASSERT_EQ(probe.data[i + 2], 99) << i;
    ASSERT_EQ(probe.data[i + 3], 132) << i;
  }
}

}  // namespace
