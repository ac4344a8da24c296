#pragma once
// Particle clouds on the device: the sprite set every cloud draws (4,096 vertices of 20 bytes and
// 6,144 indices, made at device start) and the back end's frame of clouds built from the records
// the front end filled.
#include "gfx/rb_tess.h"
#include "platform/gpu/gpu_public.h"

struct gfx_particle_cloud_buffers_t {
  GpuDevice *device = nullptr;  // the device the buffers belong to
  gpu_buffer_t vertices = 0, indices = 0;
};

// Makes the sprite set on `device`, releasing a set of the same device first; false (and no
// buffers) when the device refuses one.
bool R_CreateParticleCloudDeviceBuffers(GpuDevice *device);
// Lets go of the set (device release).
void R_ReleaseParticleCloudDeviceBuffers(GpuDevice *device);
const gfx_particle_cloud_buffers_t &R_ParticleCloudDeviceBuffers();
// The back end's frame start: the clouds of frame record `index`, drawn from the sprite set of the
// current device (none without it).
void RB_BeginParticleCloudFrame(int index);
