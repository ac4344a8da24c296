#pragma once
// Device buffers of registered models: a static index buffer per surface and a static vertex
// buffer per rigid surface, made when a model is registered and released with the model.
#include "database/database_public.h"
#include "gfx/r_buffers.h"
#include "platform/gpu/gpu_public.h"

// On a buffer device, the handles tagged `tag` (words of another tag are dropped as stale): false
// when a surface's index buffer could not be made (that surface then keeps no buffers and draws
// from the rings).
bool R_CreateXModelBuffersOn(r_buffer_device_t *device, XModel *model, uint32_t tag = 0);
void R_FreeXModelBuffersOn(r_buffer_device_t *device, XModel *model);
// On the renderer's device when there is one (a model registered without one draws from the
// rings); freeing releases what that device holds.
void R_CreateXModelBuffers(XModel *model);
void R_FreeXModelBuffers(XModel *model);
// The surface's buffers on the current device, 0 when it has none there.
gpu_buffer_t R_XSurfaceIndexBuffer(const XSurface &surface);
gpu_buffer_t R_XSurfaceVertexBuffer(const XSurface &surface);
