#pragma once
// Device buffers of registered models: a static index buffer per surface and a static vertex
// buffer per rigid surface, made when a model is registered and released with the model.
#include "database/database_public.h"
#include "gfx/gfx_public.h"
#include "gfx/r_buffers.h"
#include "platform/gpu/gpu_public.h"

// On a buffer device, the handles tagged `tag` (words of another tag are dropped as stale): false
// when a surface's index buffer could not be made (that surface then keeps no buffers and draws
// from the rings).
bool R_CreateXModelBuffersOn(r_buffer_device_t *device, XModel *model, uint32_t tag = 0);
void R_FreeXModelBuffersOn(r_buffer_device_t *device, XModel *model);
// R_CreateXModelBuffers and R_FreeXModelBuffers (gfx_public.h) work on the renderer's device under
// the device lock; a model registered without a device draws from the rings.
// Device start: the buffers of the loose models loaded before it (earlier devices' words are
// dropped as stale).
void R_CreateLoadedXModelBuffers();
// The surface's buffers on the current device, 0 when it has none there.
gpu_buffer_t R_XSurfaceIndexBuffer(const XSurface &surface);
gpu_buffer_t R_XSurfaceVertexBuffer(const XSurface &surface);
