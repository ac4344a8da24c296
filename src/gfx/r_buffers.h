#pragma once
// Vertex and index buffers: the dynamic set made with the device, static buffers filled through a
// write-only lock, and the particle-cloud sprite set.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct r_buffer_device_t {
  virtual ~r_buffer_device_t() = default;
  // 0 when the device refuses.
  virtual uint32_t CreateVertexBuffer(int bytes, bool dynamic) = 0;
  virtual uint32_t CreateIndexBuffer(int bytes, bool dynamic) = 0;
  // The whole buffer for writing, or null.
  virtual uint8_t *Lock(uint32_t buffer) = 0;
  virtual void Unlock(uint32_t buffer) = 0;
  virtual void Release(uint32_t buffer) = 0;
};

// A buffer device that keeps every buffer's bytes and can fail the n-th creation or lock.
class r_recording_buffer_device_t : public r_buffer_device_t {
 public:
  struct buffer_t {
    bool index, dynamic;
    std::vector<uint8_t> bytes;
  };
  uint32_t CreateVertexBuffer(int bytes, bool dynamic) override { return Create(false, bytes, dynamic); }
  uint32_t CreateIndexBuffer(int bytes, bool dynamic) override { return Create(true, bytes, dynamic); }
  uint8_t *Lock(uint32_t buffer) override;
  void Unlock(uint32_t) override {}
  void Release(uint32_t buffer) override {
    buffers.erase(buffer);
    released.push_back(buffer);
  }
  int failCreateAt = 0, failLockAt = 0, creates = 0, locks = 0;
  std::map<uint32_t, buffer_t> buffers;
  std::vector<uint32_t> released;

 private:
  uint32_t Create(bool index, int bytes, bool dynamic);
  uint32_t next_ = 1;
};

struct r_dynamic_buffer_t {
  uint32_t used;
  uint32_t capacity;  // bytes for vertex buffers, indices for index buffers
  uint32_t buffer;
  uint32_t spare;
};

struct r_dynamic_buffers_t {
  r_dynamic_buffer_t vb;
  r_dynamic_buffer_t skinnedVb[2];
  r_dynamic_buffer_t ib;
  r_dynamic_buffer_t pairIb[2];
  r_dynamic_buffer_t *currentVb;
  r_dynamic_buffer_t *currentIb;
  r_dynamic_buffer_t *currentPairIb;
};

constexpr int DYNAMIC_VB_BYTES = 1048576;
constexpr int SKINNED_VB_BYTES = 6291456;
constexpr int DYNAMIC_IB_BYTES = 2097152;

// Creates the set in its order; on failure the fatal text (the set made so far is released).
std::string R_CreateDynamicBuffers(r_buffer_device_t *device, r_dynamic_buffers_t *buffers);
// Releases the set, index buffers first, and clears every handle.
void R_DestroyDynamicBuffers(r_buffer_device_t *device, r_dynamic_buffers_t *buffers);
// A static index buffer, locked for filling; null (and no buffer left) when creation or the lock fails.
uint8_t *R_AllocStaticIndexBufferOn(r_buffer_device_t *device, int bytes, uint32_t *buffer);

constexpr int PARTICLE_CLOUD_QUADS = 1024;
constexpr int PARTICLE_CLOUD_VERTEX_BYTES = 20;
// The sprite set: 4096 vertices (x, y, z, u, v floats) and 6144 16-bit indices.
void R_BuildParticleCloud(float *vertices, uint16_t *indices);
// Builds the set into two static buffers; false when one could not be made.
bool R_CreateParticleCloudBuffers(r_buffer_device_t *device, uint32_t *vertexBuffer, uint32_t *indexBuffer);
