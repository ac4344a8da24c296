// Cube-map shots on the renderer's device: clearing, reading each face back from the back buffer,
// and the command that renders six faces and writes their TGA files.
#include <cstdlib>
#include <cstring>

#include "database/database_public.h"
#include "gfx/gfx_public.h"
#include "gfx/r_cubemap_shot.h"
#include "gfx/r_image.h"
#include "platform/gpu/gpu_public.h"
#include "universal/universal_public.h"

namespace {
// One shot is held at a time, and all the capture functions below share this state. A size of 0
// means no shot is under way, which is what makes a copy or a write refuse to run. Each face
// buffer stays allocated until it is written out or a capture fails.
struct shot_state_t {
  int size = 0;
  int offset = 1;  // faces are read from back-buffer pixel (1, 1)
  cubemap_face_t faces[CUBEMAP_SHOT_FACES];
};
shot_state_t g_shot;

// Clearing the lowest set bit leaves zero only for a power of two: 64 & 63 is 0, while 96 & 95 is
// 64 and is refused.
bool IsShotSize(int size) { return size >= 4 && size <= 1024 && (size & (size - 1)) == 0; }
}  // namespace

void R_CubemapShotSetSize(GpuDevice *device, int size) {
  g_shot.size = size;
  g_shot.offset = 1;
  R_CubemapShotClear(device);
}

void R_CubemapShotClear(GpuDevice *device) {
  const float magenta[4] = {1.0f, 0.0f, 1.0f, 1.0f};
  device->Clear(device->BackBuffer(), magenta);
}

// Needs R_CubemapShotSetSize first, then the face's drawing. A failed call leaves the face's
// earlier buffer as it was.
bool R_CubemapShotCopyFace(GpuDevice *device, int face) {
  if (face < 1 || face > CUBEMAP_SHOT_FACES || g_shot.size <= 0) return false;
  if (device->Present() != GPU_OK) return false;  // the face's commands are submitted and done
  std::vector<uint8_t> rgba;
  uint32_t width = 0, height = 0;
  if (device->ReadBack(device->BackBuffer(), &rgba, &width, &height) != GPU_OK) return false;
  const int size = g_shot.size, at = g_shot.offset;
  // The one-pixel offset counts towards the fit, so a 256-pixel face needs a back buffer of at
  // least 257 x 257.
  if (static_cast<int>(width) < at + size || static_cast<int>(height) < at + size) {
    Com_PrintError(CON_CHANNEL_GFX, "ERROR: a %i x %i cube-map face does not fit a %u x %u back buffer\n", size, size,
                   width, height);
    return false;
  }
  cubemap_face_t &out = g_shot.faces[face - 1];
  out.assign(static_cast<size_t>(size) * size * 4, 0);
  // With size 4, output row 0 comes from back-buffer row 4 and output row 3 from row 1.
  for (int row = 0; row < size; ++row) {
    // Flipped vertically: the bottom row of the block comes first, as the file stores it.
    const uint8_t *src = rgba.data() + (static_cast<size_t>(at + size - 1 - row) * width + at) * 4;
    uint8_t *dst = out.data() + static_cast<size_t>(row) * size * 4;
    for (int x = 0; x < size; ++x, src += 4, dst += 4) {
      // The read-back is R, G, B, A, so red and blue trade places here.
      dst[0] = src[2], dst[1] = src[1], dst[2] = src[0], dst[3] = src[3];
    }
  }
  return true;
}

cubemap_face_t *R_CubemapShotFaces() { return g_shot.faces; }

int R_CubemapShotSize() { return g_shot.size; }

// Only the size is reset; the face buffers are not released here.
void R_CubemapShotEnd() { g_shot.size = 0; }

// All six faces must already be captured at the current size, since the convolution indexes every
// one of them by it.
void R_CubemapShotLightingFaces(float r, float g, float b) {
  R_CubemapShotLighting(g_shot.faces, g_shot.size, r, g, b);
}

bool R_CubemapShotWriteFace(const char *baseName, int face, float n0, float n1) {
  if (face < 1 || face > CUBEMAP_SHOT_FACES) return false;
  cubemap_face_t &pixels = g_shot.faces[face - 1];
  std::string path;
  bool ok = false;
  if (!R_CubemapShotFileName(baseName, face, &path)) {
    Com_PrintError(CON_CHANNEL_GFX, "ERROR: '%s' is not a usable cube-map shot name\n", baseName);
  } else if (pixels.size() == static_cast<size_t>(g_shot.size) * g_shot.size * 4 && g_shot.size > 0) {
    const std::vector<uint8_t> tga = R_CubemapShotTga(pixels, face, g_shot.size, n0, n1);
    // Into the per-user folder: the user names the file.
    const fs_handle_t f = FS_FOpenFileWrite(path.c_str(), true);
    if (f) {
      // A short write counts as a failure, and the handle is closed in both cases.
      ok = FS_Write(tga.data(), static_cast<int>(tga.size()), f) == static_cast<int>(tga.size());
      FS_FCloseFile(f);
    }
    if (!ok) Com_PrintError(CON_CHANNEL_GFX, "ERROR: couldn't write '%s'\n", path.c_str());
  }
  // Swapping with an empty vector gives the memory back, which clear() would not promise. It also
  // runs after a bad name or a failed write.
  cubemap_face_t().swap(pixels);
  return ok;
}

void R_CubemapShotCommand(GpuDevice *device, void (*renderFace)(int face, void *data), void *data) {
  const int argc = Cmd_Argc();
  const bool lighting = argc == 7 && !strcmp(Cmd_GetArg(3), "lighting");
  const bool fresnel = argc == 6 && !strcmp(Cmd_GetArg(3), "fresnel");
  // Text that is not a number becomes 0 and so fails the size check below.
  const int size = argc >= 3 ? atoi(Cmd_GetArg(1)) : 0;
  if ((argc != 3 && !lighting && !fresnel) || !IsShotSize(size) || !device) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "Syntax: cubemapShot size basefilename [lighting r g b | fresnel n0 n1]\n");
    return;
  }
  const std::string base = Cmd_GetArg(2);
  // These indices also apply to the plain and lighting forms, whose files get a Fresnel alpha too.
  float n0 = 1.0f, n1 = 1.333f;
  if (fresnel) n0 = static_cast<float>(atof(Cmd_GetArg(4))), n1 = static_cast<float>(atof(Cmd_GetArg(5)));
  // All six faces are captured before anything is written, because lighting one face reads the
  // pixels of all six. A failed capture drops every buffer and leaves no files.
  for (int face = 1; face <= CUBEMAP_SHOT_FACES; ++face) {
    R_CubemapShotSetSize(device, size);
    if (renderFace) renderFace(face, data);
    if (!R_CubemapShotCopyFace(device, face)) {
      Com_PrintError(CON_CHANNEL_GFX, "ERROR: couldn't capture cube-map face %i\n", face);
      for (cubemap_face_t &f : g_shot.faces) cubemap_face_t().swap(f);
      R_CubemapShotEnd();
      return;
    }
  }
  if (lighting)
    R_CubemapShotLightingFaces(static_cast<float>(atof(Cmd_GetArg(4))), static_cast<float>(atof(Cmd_GetArg(5))),
                               static_cast<float>(atof(Cmd_GetArg(6))));
  // A face that can't be written reports it, and the remaining faces are still tried.
  for (int face = 1; face <= CUBEMAP_SHOT_FACES; ++face) R_CubemapShotWriteFace(base.c_str(), face, n0, n1);
  R_CubemapShotEnd();
}

// Faces count from 0 here, unlike the 1-6 of the shot functions, to match the first index of
// levelOffsets.
bool R_CreateProbeCubeImage(gfx_image_t *image, const probe_cube_t &probe, int levelCount) {
  if (levelCount < 1 || levelCount > PROBE_LEVELS || !imageGlobals.device) return false;
  uint32_t flags = IMAGE_FLAG_NOPICMIP | IMAGE_FLAG_CUBEMAP;
  if (levelCount == 1) flags |= IMAGE_FLAG_NOMIPMAPS;
  if (!Image_Setup(image, PROBE_EDGE, PROBE_EDGE, 1, flags, R_FMT_A8R8G8B8)) return false;
  const int levels = imageGlobals.device->CanMipCubemaps() ? levelCount : 1;
  // The upload stands before the && so that one failed level doesn't keep the later ones from
  // being uploaded, while the result still ends up false.
  bool ok = true;
  for (int face = 0; face < CUBEMAP_SHOT_FACES; ++face)
    for (int level = 0; level < levels; ++level)
      ok = Image_UploadLevel(image, face, level, probe.data.data() + probe.levelOffsets[face][level]) && ok;
  return ok;
}
