// Gaussian filter passes: each tap is one bilinear sample of two neighbouring texels, read at +
// and - its offset, so eight taps cover 32 texels along an axis.
#include "gfx/r_post_filter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "gfx/r_cmds.h"
#include "gfx/rb_state.h"

namespace {
// A one-axis pass of this sigma is the widest that eight pairs still represent; below the least
// sigma a blur is invisible.
constexpr float kMaxPassSigma = 6.4977503f;
// The square of kMaxPassSigma: the variance one full-width pass removes from what is still to be
// blurred.
constexpr float kMaxPassVariance = 42.22076f;
constexpr float kLeastSigma = 0.32950512f;
// The widest blur handed to the two-axis pass, which has only two tap pairs per axis.
constexpr float kMaxShrinkSigma = 1.3895605f;
// First of eight consecutive constant slots, 22 to 29, one per tap.
constexpr int kFilterTapConstant = 22;

const char *const kSymmetricNames[GFX_FILTER_TAPS] = {
    "filter_symmetric_1", "filter_symmetric_2", "filter_symmetric_3", "filter_symmetric_4",
    "filter_symmetric_5", "filter_symmetric_6", "filter_symmetric_7", "filter_symmetric_8",
};

void SetMaterial(gfx_filter_pass_t *pass, const char *name) {
  pass->materialName = name;
  pass->material = R_FindBuiltinMaterial(name);
}
}  // namespace

// Pairs neighbouring texels and merges each pair into one sample. With sigma 1 and equal sizes,
// the first pair weighs 0.5 and 0.607 and is read 0.548 texels out; the scaled weights are about
// 0.441, 0.058 and 0.0001, so three taps are kept. The arrays need room for one element even when
// n is 0.
int R_GaussianTapPairs(int n, float sigma, int sourceSize, int outputSize, float *offsets, float *weights) {
  const long ratio = outputSize > 0 ? std::lround(static_cast<double>(sourceSize) / outputSize) : 1;
  // An odd shrink ratio centres the output pixel on a source texel; an even one puts it on the
  // edge between two, so distances start at 0.5.
  const double d = (ratio & 1) ? 0.0 : 0.5;
  // A sigma of 0 is the narrowest blur there is, not a division by zero.
  const double k = sigma != 0 ? -0.5 / (static_cast<double>(sigma) * sigma) : -1e30;
  const double size = sourceSize > 0 ? sourceSize : 1;
  double sum = 0;
  for (int i = 0; i < n; ++i) {
    const double f = 2 * i + d;
    const double h = 2 * i + 1 + d;
    float m = static_cast<float>(std::exp(k * f * f));
    const float o = static_cast<float>(std::exp(k * h * h));
    if (i == 0 && d == 0) m *= 0.5f;  // the centre texel is read at both +0 and -0
    const float w = m + o;
    // The offset is the pair's weighted mean position, where bilinear filtering blends both texels
    // in the right proportion. If both weights underflow to 0, the midpoint avoids dividing by
    // zero.
    offsets[i] = w != 0 ? static_cast<float>((o * h + m * f) / (w * size)) : static_cast<float>((h + f) * 0.5 / size);
    weights[i] = w;
    sum += w;
  }
  // Almost no weight was found, so one tap takes the full half share instead of scaling by a huge
  // factor.
  if (n <= 0 || sum <= 0.001) {
    weights[0] = 0.5f;
    if (n <= 0) offsets[0] = 0;
    return 1;
  }
  // The weights add up to 0.5 because each tap is read on both sides.
  const float scale = static_cast<float>(0.5 / sum);
  int count = n;
  for (int i = 0; i < n; ++i) {
    weights[i] *= scale;
    // The first weight under 0.01 is still kept; only those after it are left out of the count.
    if (count == n && weights[i] < 0.01f) count = i + 1;
  }
  return count;
}

void R_AddSymmetricFilterPass(gfx_filter_pass_t *pass, float sigma, const int outputSize[2], int axis) {
  float offsets[GFX_FILTER_TAPS], weights[GFX_FILTER_TAPS];
  const int size = outputSize[axis];
  pass->tapCount = R_GaussianTapPairs(GFX_FILTER_TAPS, sigma, size, size, offsets, weights);
  // The material is picked by tap count, so a narrow blur uses one with fewer samples.
  SetMaterial(pass, kSymmetricNames[pass->tapCount - 1]);
  pass->texCoordMax[0] = pass->texCoordMax[1] = 1;
  pass->width = outputSize[0];
  pass->height = outputSize[1];
  for (int t = 0; t < GFX_FILTER_TAPS; ++t) {
    pass->taps[t][0] = axis == 0 ? offsets[t] : 0;
    pass->taps[t][1] = axis == 1 ? offsets[t] : 0;
    pass->taps[t][2] = 0;
    pass->taps[t][3] = weights[t];
  }
}

void R_AddDownsampleFilterPass(float sigma, int sourceWidth, int sourceHeight, int outputWidth, int outputHeight,
                               gfx_filter_pass_t *pass) {
  float xo[2], xw[2], yo[2], yw[2];
  // Both pairs are used whatever count the cut-off keeps: the weights of a pair past it are small.
  R_GaussianTapPairs(2, sigma, sourceWidth, outputWidth, xo, xw);
  R_GaussianTapPairs(2, sigma, sourceHeight, outputHeight, yo, yw);
  int t = 0;
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) {
      // The two-dimensional weight is the product of the axis weights. Two x signs here and the
      // mirrored read cover all four quadrants, and the eight weights again add up to about 0.5.
      const float w = xw[j] * yw[i];
      pass->taps[t][0] = -xo[j];
      pass->taps[t][1] = yo[i];
      pass->taps[t][2] = 0;
      pass->taps[t][3] = w;
      ++t;
      pass->taps[t][0] = xo[j];
      pass->taps[t][1] = yo[i];
      pass->taps[t][2] = 0;
      pass->taps[t][3] = w;
      ++t;
    }
  pass->tapCount = 8;
  SetMaterial(pass, kSymmetricNames[7]);
  pass->texCoordMax[0] = pass->texCoordMax[1] = 1;
  pass->width = outputWidth;
  pass->height = outputHeight;
}

// Splits the blur into an optional resizing pass, one-axis passes on whichever axis has more left,
// and a closing two-axis pass when both remainders are small and nearly equal. Returns the number
// of passes written; `passes` must hold GFX_FILTER_PASSES entries.
int R_BuildGaussianFilterPasses(float sigmaX, float sigmaY, int sourceWidth, int sourceHeight, int outputWidth,
                                int outputHeight, gfx_filter_pass_t *passes) {
  float a = sigmaX, b = sigmaY;
  int c = 0;
  if (sourceWidth != outputWidth || sourceHeight != outputHeight) {
    // Limited by both sigmas, so the first pass never blurs an axis more than was asked for.
    const float g = std::min({a, b, kMaxShrinkSigma});
    R_AddDownsampleFilterPass(g, sourceWidth, sourceHeight, outputWidth, outputHeight, &passes[0]);
    // Gaussians add in variance; what is left works in output pixels.
    a = std::sqrt(std::fabs(a * a - g * g)) * static_cast<float>(outputWidth) / static_cast<float>(sourceWidth);
    b = std::sqrt(std::fabs(b * b - g * g)) * static_cast<float>(outputHeight) / static_cast<float>(sourceHeight);
    c = 1;
  }
  const int size[2] = {outputWidth, outputHeight};
  while (a >= kLeastSigma || b >= kLeastSigma) {
    if (std::fabs(a - b) < kLeastSigma && (a + b) * 0.5f <= kMaxShrinkSigma) {
      R_AddDownsampleFilterPass((a + b) * 0.5f, outputWidth, outputHeight, outputWidth, outputHeight, &passes[c]);
      return c + 1;
    }
    const int axis = a > b ? 0 : 1;
    float &s = axis == 0 ? a : b;
    const float pass = std::min(s, kMaxPassSigma);
    // Sigma 10 runs as 6.50, leaving sqrt(100 - 42.22) = 7.60, then 6.50 again, leaving 3.94,
    // which a third pass finishes.
    s = s > kMaxPassSigma ? std::sqrt(s * s - kMaxPassVariance) : 0;
    R_AddSymmetricFilterPass(&passes[c], pass, size, axis);
    // The array is full: any blur still left is dropped.
    if (++c == GFX_FILTER_PASSES) return c;
  }
  return c;
}

int R_BuildGodRayPasses(gfx_filter_pass_t *passes, int width, int height, float weight, const float centre[2]) {
  for (int p = 0; p < 4; ++p) {
    gfx_filter_pass_t &pass = passes[p];
    SetMaterial(&pass, "glow_godrays");
    pass.texCoordMax[0] = pass.texCoordMax[1] = 1;
    pass.width = width;
    pass.height = height;
    pass.tapCount = 1;
    pass.taps[0][0] = centre[0];
    pass.taps[0][1] = centre[1];
    // The four passes differ only in this value, 0 to 3.
    pass.taps[0][2] = static_cast<float>(p);
    pass.taps[0][3] = weight;
  }
  return 4;
}

void R_SetFilterTapConstants(const gfx_filter_pass_t &pass, gfx_cmd_buf_source_state_t *source) {
  for (int i = 0; i < pass.tapCount && i < GFX_FILTER_TAPS; ++i) {
    for (int k = 0; k < 4; ++k) source->vectors[kFilterTapConstant + i][k] = pass.taps[i][k];
    ++source->constantVersions[kFilterTapConstant + i];
  }
}
