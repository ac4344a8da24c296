#pragma once
// The CPU side of cube-map shots: face orientation, the diffuse lighting convolution, Fresnel
// alpha, the TGA files of "cubemapShot", and the reflection-probe cube built from six shots.
#include <cstdint>
#include <string>
#include <vector>

constexpr int CUBEMAP_SHOT_FACES = 6;
constexpr int PROBE_EDGE = 64;
constexpr int PROBE_LEVELS = 7;  // 64 down to 1
constexpr int PROBE_SHOT_EDGE = 256;

// One captured face: size x size pixels of B, G, R, A, rows in file order.
using cubemap_face_t = std::vector<uint8_t>;

extern const char *const cubemapShotSuffixes[CUBEMAP_SHOT_FACES];  // "_rt" ... "_dn"
// "env/<base><suffix>.tga" for face 1-6; false when the base name is not a safe relative path.
bool R_CubemapShotFileName(const char *baseName, int face, std::string *path);
// The unit direction of pixel (column j, row i) of shot face 1-6.
void R_CubemapShotDirection(int face, int size, int column, int row, float out[3]);
// Replaces the six faces by their cosine-weighted diffuse convolution tinted by (r, g, b).
void R_CubemapShotLighting(cubemap_face_t faces[CUBEMAP_SHOT_FACES], int size, float r, float g, float b);
// The TGA file of face 1-6 with the Fresnel alpha for indices n0 and n1.
std::vector<uint8_t> R_CubemapShotTga(const cubemap_face_t &face, int faceIndex, int size, float n0, float n1);

// The probe cube: level 0 of the six faces (in cube-face order +X, -X, +Y, -Y, +Z, -Z), then each
// face's levels 32 down to 1; `levelOffsets[face][level]` says where each lies.
struct probe_cube_t {
  std::vector<uint8_t> data;
  size_t levelOffsets[CUBEMAP_SHOT_FACES][PROBE_LEVELS];
};
// Builds the probe from six 256 x 256 shots (shot faces 1-6 in order).
void R_CubemapShotToProbe(const cubemap_face_t shots[CUBEMAP_SHOT_FACES], probe_cube_t *probe);
// The unit direction of texel (x, y) of a probe level of width n on cube face 0-5.
void R_ProbeTexelDirection(int face, int n, int x, int y, float out[3]);
// Makes the texels that share a direction across faces equal (corners, edges; the 1 x 1 level).
void R_ProbeFixSeams(uint8_t *levels[CUBEMAP_SHOT_FACES], int n);

// ---- Capture on the renderer's device and the command's files ----
class GpuDevice;
// The face size (powers of two from 4 to 1,024 for the command, 256 for probes); clears the frame
// buffer to opaque magenta.
void R_CubemapShotSetSize(GpuDevice *device, int size);
void R_CubemapShotClear(GpuDevice *device);
// The shot is over: no face size is under way any more.
void R_CubemapShotEnd();
// Reads the size x size block at (1, 1) of the back buffer into face 1-6 (B, G, R, A, flipped
// vertically into file order); false when the read-back fails or the back buffer is too small.
bool R_CubemapShotCopyFace(GpuDevice *device, int face);
// The captured faces (face 1 first).
cubemap_face_t *R_CubemapShotFaces();
void R_CubemapShotLightingFaces(float r, float g, float b);
// Writes face 1-6 as "env/<base><suffix>.tga" in the per-user folder, with the Fresnel alpha;
// false, with a message, when the name is not a safe relative path or the file cannot be written.
// The face buffer is freed either way.
bool R_CubemapShotWriteFace(const char *baseName, int face, float n0, float n1);
// The command "cubemapShot size basefilename [lighting r g b | fresnel n0 n1]": for faces 1-6
// renders the face's view through `renderFace`, captures it, then lights and writes the files.
void R_CubemapShotCommand(GpuDevice *device, void (*renderFace)(int face, void *data), void *data);
// Makes the probe's 64 x 64 A8R8G8B8 cube texture for `image` and uploads every face's levels
// (`levelCount` of them; levels above 0 only where the device mips cube maps).
struct gfx_image_t;
bool R_CreateProbeCubeImage(gfx_image_t *image, const probe_cube_t &probe, int levelCount);
