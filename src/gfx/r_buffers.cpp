/*
 * Makes vertex and index buffers through r_buffer_device_t, where a handle of 0 means no buffer.
 * The create functions undo their own partial work: when a creation or lock they check fails, the
 * buffers made so far are released and the handles set to 0, so callers need to look just at the
 * result. The recording device stands in for a real one, keeping the bytes in memory and failing
 * on request. Static buffers are filled through a lock, and the code that fills them must also
 * unlock them.
 */
#include "gfx/r_buffers.h"

#include <cstring>

#include "universal/universal_public.h"

uint32_t r_recording_buffer_device_t::Create(bool index, int bytes, bool dynamic) {
  ++creates;
  // Counting starts at 1, so failCreateAt = 2 refuses the second creation and 0 turns the fault
  // off. A refusal still counts but uses up no id.
  if ((failCreateAt && creates == failCreateAt) || bytes <= 0) return 0;
  const uint32_t id = next_++;
  buffers[id] = {index, dynamic, std::vector<uint8_t>(static_cast<size_t>(bytes), 0)};
  return id;
}

uint8_t *r_recording_buffer_device_t::Lock(uint32_t buffer) {
  ++locks;
  auto it = buffers.find(buffer);
  if (it == buffers.end() || (failLockAt && locks == failLockAt)) return nullptr;
  // The map keeps its nodes in place, so this pointer survives other buffers being created or
  // released, until this buffer itself is released.
  return it->second.bytes.data();
}

std::string R_CreateDynamicBuffers(r_buffer_device_t *device, r_dynamic_buffers_t *buffers) {
  *buffers = {};
  char text[160];
  const auto vertex = [&](r_dynamic_buffer_t *record, int bytes) {
    record->buffer = device->CreateVertexBuffer(bytes, true);
    record->capacity = static_cast<uint32_t>(bytes);
    if (!record->buffer)
      snprintf(text, sizeof(text), "DirectX didn't create a %i-byte dynamic vertex buffer: %s\n", bytes,
               "out of memory");
    return record->buffer != 0;
  };
  const auto index = [&](r_dynamic_buffer_t *record) {
    record->buffer = device->CreateIndexBuffer(DYNAMIC_IB_BYTES, true);
    // Counted in 16-bit indices: 2097152 bytes hold 1048576.
    record->capacity = DYNAMIC_IB_BYTES / 2;
    if (!record->buffer)
      snprintf(text, sizeof(text), "Couldn't create a %i-byte dynamic index buffer: %s", DYNAMIC_IB_BYTES,
               "out of memory");
    return record->buffer != 0;
  };
  // The chain stops at the first refusal, so text holds that one's message and the later handles
  // are still 0 from the clearing above.
  const bool made = vertex(&buffers->vb, DYNAMIC_VB_BYTES) && vertex(&buffers->skinnedVb[0], SKINNED_VB_BYTES) &&
                    vertex(&buffers->skinnedVb[1], SKINNED_VB_BYTES) && index(&buffers->ib) &&
                    index(&buffers->pairIb[0]) && index(&buffers->pairIb[1]);
  if (!made) {
    R_DestroyDynamicBuffers(device, buffers);
    return text;
  }
  // These point into *buffers itself, so a copy of the struct would still refer to the records of
  // the one filled here.
  buffers->currentVb = &buffers->vb;
  buffers->currentIb = &buffers->ib;
  buffers->currentPairIb = &buffers->pairIb[0];
  return "";
}

void R_DestroyDynamicBuffers(r_buffer_device_t *device, r_dynamic_buffers_t *buffers) {
  r_dynamic_buffer_t *order[] = {&buffers->pairIb[1],    &buffers->pairIb[0],    &buffers->ib,
                                 &buffers->skinnedVb[1], &buffers->skinnedVb[0], &buffers->vb};
  // The reverse of the creation order. Zero handles are skipped, which lets this clean up a
  // half-made set or run twice.
  for (r_dynamic_buffer_t *record : order) {
    if (record->buffer) device->Release(record->buffer);
    record->buffer = 0;
  }
  buffers->currentVb = buffers->currentIb = buffers->currentPairIb = nullptr;
}

uint8_t *R_AllocStaticIndexBufferOn(r_buffer_device_t *device, int bytes, uint32_t *buffer) {
  *buffer = device->CreateIndexBuffer(bytes, false);
  if (!*buffer) return nullptr;
  uint8_t *data = device->Lock(*buffer);
  if (!data) {
    device->Release(*buffer);
    *buffer = 0;
  }
  return data;
}

void R_BuildParticleCloud(float *vertices, uint16_t *indices) {
  static const float corners[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
  static const uint16_t quad[6] = {0, 1, 2, 2, 1, 3};
  int k = 0;
  for (int cx = 0; cx < 8; ++cx) {
    for (int cy = 0; cy < 8; ++cy) {
      for (int layer = 0; layer < 16; ++layer, ++k) {
        const float r1 = static_cast<float>(Com_Rand()) / 32767.0f;
        const float r2 = static_cast<float>(Com_Rand()) / 32767.0f;
        const float r3 = static_cast<float>(Com_Rand()) / 32767.0f;
        // One random point in each box of an 8 x 8 x 16 grid over the cube from -1 to 1. With r1
        // from 0 to 1, cx = 0 gives x from -1 to -0.75 and cx = 7 gives 0.75 to 1.
        const float position[3] = {(r1 + cx) * 0.25f - 1.0f, (r2 + cy) * 0.25f - 1.0f, (r3 + layer) * 0.125f - 1.0f};
        for (int c = 0; c < 4; ++c) {
          // The four corners share one position and differ just in u and v, so a quad has no area
          // as stored.
          float *v = vertices + (4 * k + c) * 5;
          memcpy(v, position, sizeof(position));
          v[3] = corners[c][0];
          v[4] = corners[c][1];
        }
        // The last quad, k = 1023, reaches vertex 4 * 1023 + 3 = 4095, which fits 16 bits.
        for (int i = 0; i < 6; ++i) indices[6 * k + i] = static_cast<uint16_t>(4 * k + quad[i]);
      }
    }
  }
}

bool R_CreateParticleCloudBuffers(r_buffer_device_t *device, uint32_t *vertexBuffer, uint32_t *indexBuffer) {
  *vertexBuffer = device->CreateVertexBuffer(PARTICLE_CLOUD_QUADS * 4 * PARTICLE_CLOUD_VERTEX_BYTES, false);
  uint8_t *vertices = *vertexBuffer ? device->Lock(*vertexBuffer) : nullptr;
  uint8_t *indices = vertices ? R_AllocStaticIndexBufferOn(device, PARTICLE_CLOUD_QUADS * 6 * 2, indexBuffer) : nullptr;
  if (!indices) {
    if (*vertexBuffer) device->Release(*vertexBuffer);
    *vertexBuffer = *indexBuffer = 0;
    return false;
  }
  // Built in ordinary memory first, since the lock is for writing. The 1024 * 4 * 5 floats come to
  // 81920 bytes, exactly the size asked for above.
  std::vector<float> v(PARTICLE_CLOUD_QUADS * 4 * 5);
  std::vector<uint16_t> i(PARTICLE_CLOUD_QUADS * 6);
  R_BuildParticleCloud(v.data(), i.data());
  memcpy(vertices, v.data(), v.size() * sizeof(float));
  memcpy(indices, i.data(), i.size() * sizeof(uint16_t));
  device->Unlock(*vertexBuffer);
  device->Unlock(*indexBuffer);
  return true;
}
