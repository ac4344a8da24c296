/*
 * Checks the renderer's buffer creation against a recording device that keeps each live buffer's
 * bytes and flags by handle and logs releases. The dynamic set is checked for sizes, creation
 * order and teardown, and the particle cloud for its exact vertex and index contents. Forced
 * create and lock failures must leave no live buffer behind.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "gfx/r_buffers.h"

namespace {

TEST(Buffers, DynamicSetSizesAndOrder) {
  r_recording_buffer_device_t device;
  r_dynamic_buffers_t set;
  ASSERT_EQ(R_CreateDynamicBuffers(&device, &set), "");
  struct Expect {
    const r_dynamic_buffer_t *record;
    bool index;
    size_t bytes;
    uint32_t capacity;
  };
  // Vertex capacity counts bytes, but index capacity counts 16-bit indices: 2097152 / 2 = 1048576.
  const Expect expected[] = {{&set.vb, false, 1048576, 1048576},           {&set.skinnedVb[0], false, 6291456, 6291456},
                             {&set.skinnedVb[1], false, 6291456, 6291456}, {&set.ib, true, 2097152, 1048576},
                             {&set.pairIb[0], true, 2097152, 1048576},     {&set.pairIb[1], true, 2097152, 1048576}};
  // Starting at 0 also makes the first handle prove itself non-zero, since 0 stands for no buffer.
  uint32_t previous = 0;
  for (const Expect &e : expected) {
    ASSERT_GT(e.record->buffer, previous);  // created in this order
    previous = e.record->buffer;
    const auto &buffer = device.buffers.at(e.record->buffer);
    EXPECT_EQ(buffer.index, e.index);
    EXPECT_TRUE(buffer.dynamic);
    EXPECT_EQ(buffer.bytes.size(), e.bytes);
    EXPECT_EQ(e.record->capacity, e.capacity);
  }
  EXPECT_EQ(set.currentVb, &set.vb);
  EXPECT_EQ(set.currentIb, &set.ib);
  EXPECT_EQ(set.currentPairIb, &set.pairIb[0]);
  R_DestroyDynamicBuffers(&device, &set);
  EXPECT_TRUE(device.buffers.empty());
  EXPECT_EQ(device.released, (std::vector<uint32_t>{6, 5, 4, 3, 2, 1}));  // index buffers first
  EXPECT_EQ(set.vb.buffer, 0u);
}

TEST(Buffers, FailuresGiveTheFatalTextAndLeaveNothing) {
  struct Case {
    int failAt;
    const char *text;
  };
  // The number is the create call that fails, in the set's creation order: 1 is the first vertex
  // buffer, 3 the second skinned one, 5 the first pair index buffer. Failing at 5 means four
  // buffers already exist and must be released.
  const Case cases[] = {{1, "DirectX didn't create a 1048576-byte dynamic vertex buffer: "},
                        {3, "DirectX didn't create a 6291456-byte dynamic vertex buffer: "},
                        {5, "Couldn't create a 2097152-byte dynamic index buffer: "}};
  for (const Case &c : cases) {
    r_recording_buffer_device_t device;
    device.failCreateAt = c.failAt;
    r_dynamic_buffers_t set;
    const std::string text = R_CreateDynamicBuffers(&device, &set);
    // Searching backwards from position 0 can match only there, so this is a prefix test; whatever
    // follows the colon is left open.
    EXPECT_EQ(text.rfind(c.text, 0), 0u) << text;
    EXPECT_TRUE(device.buffers.empty());
  }
  // A static index buffer whose lock fails leaves no buffer behind.
  r_recording_buffer_device_t device;
  device.failLockAt = 1;
  // A non-zero start value shows that the failing call itself clears the handle.
  uint32_t buffer = 99;
  EXPECT_EQ(R_AllocStaticIndexBufferOn(&device, 64, &buffer), nullptr);
  EXPECT_EQ(buffer, 0u);
  EXPECT_TRUE(device.buffers.empty());
  // The device counts creates over its whole life, and the call above used the first, so the next
  // one is number 2.
  device.failCreateAt = 2;
  EXPECT_EQ(R_AllocStaticIndexBufferOn(&device, 64, &buffer), nullptr);
  EXPECT_EQ(buffer, 0u);
}

TEST(Buffers, ParticleCloudLayout) {
  r_recording_buffer_device_t device;
  uint32_t vb = 0, ib = 0;
  ASSERT_TRUE(R_CreateParticleCloudBuffers(&device, &vb, &ib));
  const auto &vertexBytes = device.buffers.at(vb).bytes;
  const auto &indexBytes = device.buffers.at(ib).bytes;
  ASSERT_EQ(vertexBytes.size(), 81920u);
  ASSERT_EQ(indexBytes.size(), 12288u);
  // 8 * 8 * 16 = 1024 quads, with 4 vertices of 5 floats and 6 indices each: 81920 and 12288
  // bytes. The size assertions above keep the copies within these vectors.
  std::vector<float> v(4096 * 5);
  std::vector<uint16_t> idx(6144);
  memcpy(v.data(), vertexBytes.data(), vertexBytes.size());
  memcpy(idx.data(), indexBytes.data(), indexBytes.size());
  int k = 0;
  for (int cx = 0; cx < 8; ++cx) {
    for (int cy = 0; cy < 8; ++cy) {
      for (int layer = 0; layer < 16; ++layer, ++k) {
        // Quad k starts at vertex 4 * k. For cx 1, cy 2, layer 3, k is 128 + 32 + 3 = 163, so
        // vertex 652 has x in -0.75 to -0.5 and z in -0.625 to -0.5.
        const float *first = &v[4 * k * 5];
        // Inside its cell: the layer varies fastest, then cy, then cx.
        EXPECT_GE(first[0], cx * 0.25f - 1.0f);
        EXPECT_LE(first[0], (cx + 1) * 0.25f - 1.0f);
        EXPECT_GE(first[1], cy * 0.25f - 1.0f);
        EXPECT_LE(first[1], (cy + 1) * 0.25f - 1.0f);
        EXPECT_GE(first[2], layer * 0.125f - 1.0f);
        EXPECT_LE(first[2], (layer + 1) * 0.125f - 1.0f);
        const float corners[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
        for (int c = 0; c < 4; ++c) {
          const float *vertex = &v[(4 * k + c) * 5];
          // The 12 bytes are x, y and z: a quad's four vertices share one position and differ only
          // in the corner pair.
          EXPECT_EQ(memcmp(vertex, first, 12), 0);
          EXPECT_EQ(vertex[3], corners[c][0]);
          EXPECT_EQ(vertex[4], corners[c][1]);
        }
        // Two triangles share the edge 1-2. The largest index is 4 * 1023 + 3 = 4095, which fits
        // 16 bits.
        const uint16_t quad[6] = {0, 1, 2, 2, 1, 3};
        for (int i = 0; i < 6; ++i) ASSERT_EQ(idx[6 * k + i], 4 * k + quad[i]);
      }
    }
  }
  EXPECT_FALSE(device.buffers.at(vb).dynamic);
  // A failed index buffer takes the vertex buffer with it.
  r_recording_buffer_device_t failing;
  failing.failCreateAt = 2;
  EXPECT_FALSE(R_CreateParticleCloudBuffers(&failing, &vb, &ib));
  EXPECT_TRUE(failing.buffers.empty());
}

}  // namespace
