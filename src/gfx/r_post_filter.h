// Filter taps of the image blurs: a Gaussian of any radius split into passes of at most eight
// mirrored bilinear taps, the shrinking first pass, and the god rays' four one-tap passes.
#pragma once

#include <cstdint>

struct material_t;
struct gfx_cmd_buf_source_state_t;

constexpr int GFX_FILTER_TAPS = 8;
constexpr int GFX_FILTER_PASSES = 32;

struct gfx_filter_pass_t {
  material_t *material;
  const char *materialName;  // the built-in's name (the material may not exist, as in tests)
  float texCoordMax[2];
  int32_t width, height;
  int32_t tapCount;
  float taps[GFX_FILTER_TAPS][4];  // x offset, y offset, z, weight
};
struct gfx_image_filter_t {
  int passCount;
  gfx_filter_pass_t passes[GFX_FILTER_PASSES];
  const void *sourceTarget;  // the image the first pass reads
  int finalTarget;           // the render target the last pass writes
};

// One axis's tap pairs: offsets in texture units and weights; the count kept (1 to n).
int R_GaussianTapPairs(int n, float sigma, int sourceSize, int outputSize, float *offsets, float *weights);
void R_AddSymmetricFilterPass(gfx_filter_pass_t *pass, float sigma, const int outputSize[2], int axis);
void R_AddDownsampleFilterPass(float sigma, int sourceWidth, int sourceHeight, int outputWidth, int outputHeight,
                               gfx_filter_pass_t *pass);
int R_BuildGaussianFilterPasses(float sigmaX, float sigmaY, int sourceWidth, int sourceHeight, int outputWidth,
                                int outputHeight, gfx_filter_pass_t *passes);
int R_BuildGodRayPasses(gfx_filter_pass_t *passes, int width, int height, float weight, const float centre[2]);
// Copies the pass's taps into the source's filterTap constants and marks them changed.
void R_SetFilterTapConstants(const gfx_filter_pass_t &pass, gfx_cmd_buf_source_state_t *source);
