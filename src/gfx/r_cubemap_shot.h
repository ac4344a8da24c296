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
