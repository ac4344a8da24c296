// The frame fence the client game waits on, and the cube-map shot as the client's command asks it.
#include "gfx/gfx_device.h"
#include "gfx/gfx_public.h"
#include "gfx/r_cubemap_shot.h"
#include "universal/universal_public.h"

// Tells whether the device has yet to signal its frame fence, and captures, optionally lights and
// writes the faces of a cube-map shot; with no device both functions return false.
bool R_FrameQueryPending() {
  const int took = R_AcquireDeviceLock();
  const bool pending = dx.device && !dx.device->FrameFenceSignalled();
  if (took) R_ReleaseDeviceLock();
  return pending;
}

bool R_TakeCubemapShot(int size, const char *baseName, bool lighting, const float *rgb, float n0, float n1,
                       void (*renderFace)(int face, void *data), void *data) {
  if (!dx.device) return false;
  for (int face = 1; face <= CUBEMAP_SHOT_FACES; ++face) {
    R_CubemapShotSetSize(dx.device.get(), size);
    if (renderFace) renderFace(face, data);
    if (!R_CubemapShotCopyFace(dx.device.get(), face)) {
      Com_PrintError(CON_CHANNEL_GFX, "ERROR: couldn't capture cube-map face %i\n", face);
      // Swapping each stored face with an empty one frees its pixels, so a failed shot leaves no
      // partial faces behind.
      for (int f = 0; f < CUBEMAP_SHOT_FACES; ++f) cubemap_face_t().swap(R_CubemapShotFaces()[f]);
      R_CubemapShotEnd();
      return false;
    }
  }
  if (lighting) R_CubemapShotLightingFaces(rgb[0], rgb[1], rgb[2]);
  bool ok = true;
  // The write stands before `&& ok`, so the remaining faces are still written after one fails.
  for (int face = 1; face <= CUBEMAP_SHOT_FACES; ++face) ok = R_CubemapShotWriteFace(baseName, face, n0, n1) && ok;
  R_CubemapShotEnd();
  return ok;
}
