// Model buffers made at registration on a recording buffer device: index buffers rounded up to 32
// bytes, vertex buffers for rigid surfaces only, the failures that leave a surface on the rings,
// and the release.
#include "gfx/r_model_buffers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {
// Three surfaces: rigid of one triangle, skinned of five, rigid of two.
struct ThreeSurfaces {
  XModel model{};
  XSurface surfaces[3]{};
  std::vector<uint16_t> indices[3];
  std::vector<GfxPackedVertex> verts[3];
  ThreeSurfaces() {
    const int tris[3] = {1, 5, 2};
    model.numSurfaces = 3;
    model.surfaces = surfaces;
    for (int s = 0; s < 3; ++s) {
      for (int i = 0; i < 3 * tris[s]; ++i) indices[s].push_back(static_cast<uint16_t>(100 * s + i + 1));
      verts[s].resize(4);
      for (size_t v = 0; v < verts[s].size(); ++v) verts[s][v].xyz[0] = static_cast<float>(10 * s + v);
      surfaces[s].triCount = static_cast<uint16_t>(tris[s]);
      surfaces[s].triIndices = indices[s].data();
      surfaces[s].vertCount = 4;
      surfaces[s].verts = verts[s].data();
    }
    surfaces[1].deformed = 1;
  }
  uint32_t Index(int s) const { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(surfaces[s].renderBuffer0)); }
  uint32_t Vertex(int s) const { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(surfaces[s].renderBuffer1)); }
};

TEST(ModelBuffers, IndexBuffersRoundUpAndRigidSurfacesGetTheirVertices) {
  ThreeSurfaces m;
  r_recording_buffer_device_t device;
  EXPECT_TRUE(R_CreateXModelBuffersOn(&device, &m.model));
  const size_t expectedBytes[3] = {32, 32, 32};  // 6, 30 and 12 bytes of indices
  for (int s = 0; s < 3; ++s) {
    ASSERT_NE(m.Index(s), 0u) << s;
    const auto &ib = device.buffers.at(m.Index(s));
    EXPECT_TRUE(ib.index);
    EXPECT_FALSE(ib.dynamic);
    ASSERT_EQ(ib.bytes.size(), expectedBytes[s]) << s;
    const size_t used = m.indices[s].size() * 2;
    EXPECT_EQ(memcmp(ib.bytes.data(), m.indices[s].data(), used), 0) << s;
    for (size_t b = used; b < ib.bytes.size(); ++b) EXPECT_EQ(ib.bytes[b], 0) << "padding of surface " << s;
  }
  for (int s : {0, 2}) {
    ASSERT_NE(m.Vertex(s), 0u) << s;
    const auto &vb = device.buffers.at(m.Vertex(s));
    EXPECT_FALSE(vb.index);
    ASSERT_EQ(vb.bytes.size(), 32u * 4);
    EXPECT_EQ(memcmp(vb.bytes.data(), m.verts[s].data(), vb.bytes.size()), 0) << s;
  }
  EXPECT_EQ(m.Vertex(1), 0u) << "skinned surfaces draw skinned vertices";
  EXPECT_EQ(device.buffers.size(), 5u);
  // Registering again makes nothing new; releasing frees all five and clears the words.
  EXPECT_TRUE(R_CreateXModelBuffersOn(&device, &m.model));
  EXPECT_EQ(device.buffers.size(), 5u);
  R_FreeXModelBuffersOn(&device, &m.model);
  EXPECT_TRUE(device.buffers.empty());
  EXPECT_EQ(device.released.size(), 5u);
  for (int s = 0; s < 3; ++s) EXPECT_TRUE(!m.surfaces[s].renderBuffer0 && !m.surfaces[s].renderBuffer1) << s;
}

// A failed index buffer leaves its surface without any buffer; a failed vertex lock releases the
// vertex buffer again; the other surfaces are made as usual.
TEST(ModelBuffers, FailuresLeaveTheSurfaceOnTheRings) {
  const struct {
    const char *what;
    int failCreateAt, failLockAt;
    bool allMade;
    int surfaceWithout, indexLeft;
  } cases[] = {
      {"the first index buffer is refused", 1, 0, false, 0, 0},
      {"the first index lock fails", 0, 1, false, 0, 0},
      {"the first vertex lock fails", 0, 2, true, 0, 1},
      {"the first vertex buffer is refused", 2, 0, true, 0, 1},
  };
  for (const auto &c : cases) {
    ThreeSurfaces m;
    r_recording_buffer_device_t device;
    device.failCreateAt = c.failCreateAt;
    device.failLockAt = c.failLockAt;
    EXPECT_EQ(R_CreateXModelBuffersOn(&device, &m.model), c.allMade) << c.what;
    EXPECT_EQ(m.Vertex(c.surfaceWithout), 0u) << c.what;
    EXPECT_EQ(m.Index(c.surfaceWithout) != 0, c.indexLeft != 0) << c.what;
    EXPECT_NE(m.Vertex(2), 0u) << c.what;
    EXPECT_NE(m.Index(1), 0u) << c.what;
    // Whatever was released is gone: every buffer left is one a surface holds.
    size_t held = 0;
    for (int s = 0; s < 3; ++s) held += (m.Index(s) != 0) + (m.Vertex(s) != 0);
    EXPECT_EQ(device.buffers.size(), held) << c.what;
  }
}

// Without the renderer's device nothing is made and the back end finds no buffer.
TEST(ModelBuffers, NoDeviceNoBuffers) {
  ThreeSurfaces m;
  R_CreateXModelBuffers(&m.model);
  for (int s = 0; s < 3; ++s) {
    EXPECT_EQ(m.surfaces[s].renderBuffer0, nullptr);
    EXPECT_EQ(R_XSurfaceIndexBuffer(m.surfaces[s]), 0u);
    EXPECT_EQ(R_XSurfaceVertexBuffer(m.surfaces[s]), 0u);
  }
  R_FreeXModelBuffers(&m.model);
}
}  // namespace
