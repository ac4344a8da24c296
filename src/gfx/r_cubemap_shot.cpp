/*
 * Processes captured faces on the CPU, either into TGA files or into a filtered reflection cube.
 * Shot faces are numbered 1-6 and take their pixel directions from kShotAxes, which both the
 * lighting and the file alpha rely on. Probe faces are numbered 0-5 and use ProbeDirectionInt
 * instead, so a shot must be turned into the probe's layout before any probe direction applies to
 * it. R_CubemapShotToProbe does this in a fixed order: shrink, reorient, lay out level 0, filter
 * the smaller levels from it, and finally even out the seams.
 */
#include "gfx/r_cubemap_shot.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <tuple>

#include "database/database_public.h"
#include "gfx/r_math.h"

// Indexed by face - 1 like kShotAxes, so the two orders must stay in step.
const char *const cubemapShotSuffixes[CUBEMAP_SHOT_FACES] = {"_rt", "_lf", "_bk", "_ft", "_up", "_dn"};

namespace {

// A, B and C of each shot face: the direction of a pixel is A + t B + o C.
const float kShotAxes[CUBEMAP_SHOT_FACES][3][3] = {
    {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}}, {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}},
    {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},   {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}},
};

// A zero vector is left alone instead of being divided by zero.
void Normalize(float v[3]) {
  const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (length > 0) v[0] /= length, v[1] /= length, v[2] /= length;
}

// The probe texel direction with integer components: u, v scaled by n - 1 (U = 2x - (n - 1)).
void ProbeDirectionInt(int face, int n, int x, int y, int out[3]) {
  // For n = 64, u and v run from -63 to 63 in steps of 2 and one is 63. Integers let texels on
  // different faces compare exactly equal: with n = 2, (1, 1, 1) comes from face 0 at (0, 0), face
  // 2 at (1, 1) and face 4 at (1, 0). With n = 1 all components are 0, so callers handle that
  // level themselves.
  const int u = 2 * x - (n - 1), v = 2 * y - (n - 1), one = n - 1;
  switch (face) {
    case 0:
      out[0] = one, out[1] = -v, out[2] = -u;
      break;
    case 1:
      out[0] = -one, out[1] = -v, out[2] = u;
      break;
    case 2:
      out[0] = u, out[1] = one, out[2] = v;
      break;
    case 3:
      out[0] = u, out[1] = -one, out[2] = -v;
      break;
    case 4:
      out[0] = u, out[1] = -v, out[2] = one;
      break;
    default:
      out[0] = -u, out[1] = -v, out[2] = -one;
      break;
  }
}

// Face centres, used for the 1 x 1 level where the integer direction would be zero.
const float kFaceAxes[CUBEMAP_SHOT_FACES][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};

// 64 x 64 B, G, R, A images; the operations of the reorientation.
using square_t = std::vector<uint8_t>;
// Moves texel (x, y) to (y, x), all four bytes together. Like the two functions below, it returns
// a new buffer and needs n * n * 4 bytes of input.
square_t Transpose(const square_t &in, int n) {
  square_t out(in.size());
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) memcpy(&out[(x * n + y) * 4], &in[(y * n + x) * 4], 4);
  return out;
}
square_t MirrorLeftRight(const square_t &in, int n) {
  square_t out(in.size());
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) memcpy(&out[(y * n + (n - 1 - x)) * 4], &in[(y * n + x) * 4], 4);
  return out;
}
square_t FlipVertical(const square_t &in, int n) {
  square_t out(in.size());
  for (int y = 0; y < n; ++y) memcpy(&out[(n - 1 - y) * n * 4], &in[y * n * 4], static_cast<size_t>(n) * 4);
  return out;
}

}  // namespace

// The whole path is checked, prefix and suffix included, and it is stored even when the check
// fails, so callers must go by the result. The base name must not be null.
bool R_CubemapShotFileName(const char *baseName, int face, std::string *path) {
  if (face < 1 || face > CUBEMAP_SHOT_FACES || !baseName[0]) return false;
  *path = std::string("env/") + baseName + cubemapShotSuffixes[face - 1] + ".tga";
  // The name is the user's: it may not leave the game's folders or name another device.
  return FS_IsSafeRelativePath(path->c_str());
}

void R_CubemapShotDirection(int face, int size, int column, int row, float out[3]) {
  // Samples pixel centres: with size 4, columns 0 and 3 give -0.75 and 0.75, never the face's very
  // edge.
  const float t = (static_cast<float>(column) + 0.5f) * 2.0f / static_cast<float>(size) - 1.0f;
  const float o = (static_cast<float>(row) + 0.5f) * 2.0f / static_cast<float>(size) - 1.0f;
  const float(*axes)[3] = kShotAxes[face - 1];
  for (int k = 0; k < 3; ++k) out[k] = axes[0][k] + t * axes[1][k] + o * axes[2][k];
  Normalize(out);
}

// Compares every pixel with every other, so the cost grows with the fourth power of the size: at
// 64 there are 24,576 pixels and about 604 million pairs. Colours are first copied to linear
// floats, which lets the results overwrite the faces in place.
void R_CubemapShotLighting(cubemap_face_t faces[CUBEMAP_SHOT_FACES], int size, float r, float g, float b) {
  const size_t pixels = static_cast<size_t>(size) * size;
  std::vector<float> linear(CUBEMAP_SHOT_FACES * pixels * 3);
  std::vector<float> directions(CUBEMAP_SHOT_FACES * pixels * 3);
  for (int f = 0; f < CUBEMAP_SHOT_FACES; ++f) {
    for (size_t p = 0; p < pixels; ++p) {
      float *c = &linear[(f * pixels + p) * 3];
      const uint8_t *bgra = &faces[f][p * 4];
      c[0] = std::pow(bgra[2] / 255.0f, 2.2f);
      c[1] = std::pow(bgra[1] / 255.0f, 2.2f);
      c[2] = std::pow(bgra[0] / 255.0f, 2.2f);
      R_CubemapShotDirection(f + 1, size, static_cast<int>(p % size), static_cast<int>(p / size),
                             &directions[(f * pixels + p) * 3]);
    }
  }
  const float tint[3] = {r, g, b};
  const size_t total = CUBEMAP_SHOT_FACES * pixels;
  for (size_t out = 0; out < total; ++out) {
    const float *n = &directions[out * 3];
    double sum[3] = {}, weights = 0;
    for (size_t in = 0; in < total; ++in) {
      const float *d = &directions[in * 3];
      const float w = d[0] * n[0] + d[1] * n[1] + d[2] * n[2];
      // Pixels at or beyond 90 degrees from the output direction contribute nothing.
      if (w <= 0) continue;
      for (int k = 0; k < 3; ++k) sum[k] += w * linear[in * 3 + k];
      weights += w;
    }
    uint8_t *bgra = &faces[out / pixels][(out % pixels) * 4];
    for (int k = 0; k < 3; ++k) {
      // The cosine-weighted mean, so that a uniform scene keeps its colour.
      const double mean = weights > 0 ? sum[k] / weights : 0.0;
      // The tint multiplies the gamma-encoded value, so 0.5 turns a stored 200 into 100. Results
      // above 1 are clipped before rounding to a byte.
      const double value = std::min(1.0, std::pow(mean, 1.0 / 2.2) * tint[k]);
      bgra[2 - k] = static_cast<uint8_t>(std::floor(value * 255.0 + 0.5));
    }
    bgra[3] = 255;
  }
}

std::vector<uint8_t> R_CubemapShotTga(const cubemap_face_t &face, int faceIndex, int size, float n0, float n1) {
  std::vector<uint8_t> tga(18 + face.size(), 0);
  // Uncompressed true-colour, 32 bits per pixel, with width and height in little-endian order:
  // 1,024 is stored as 0, 4. The descriptor byte stays 0, which means a bottom-left origin and
  // fits the bottom-first rows of the faces.
  tga[2] = 2;
  tga[12] = static_cast<uint8_t>(size), tga[13] = static_cast<uint8_t>(size >> 8);
  tga[14] = static_cast<uint8_t>(size), tga[15] = static_cast<uint8_t>(size >> 8);
  tga[16] = 32;
  memcpy(tga.data() + 18, face.data(), face.size());
  const float(*axes)[3] = kShotAxes[faceIndex - 1];
  // The same direction as R_CubemapShotDirection, scaled by half the size: for size 4, column 0
  // gives -1.5 against a depth of 2, again -0.75.
  const float half = static_cast<float>(size) / 2.0f;
  for (int i = 0; i < size; ++i) {
    for (int j = 0; j < size; ++j) {
      float d[3];
      for (int k = 0; k < 3; ++k) {
        d[k] = axes[0][k] * half + axes[1][k] * (static_cast<float>(j) - half + 0.5f) +
               axes[2][k] * (static_cast<float>(i) - half + 0.5f);
      }
      float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      if (!(length > 0)) length = 1;
      // Only the direction's third component enters the alpha, which replaces whatever alpha the
      // face carried. The tiny addend lifts values a hair under a rounding step.
      const double alpha = R_FresnelReflectance(n0, n1, d[2] / length) * 255.0 + 1.0 / (1 << 30);
      tga[18 + (static_cast<size_t>(i) * size + j) * 4 + 3] =
          static_cast<uint8_t>(static_cast<int>(std::floor(alpha + 0.5)));
    }
  }
  return tga;
}

void R_ProbeTexelDirection(int face, int n, int x, int y, float out[3]) {
  if (n == 1) {
    memcpy(out, kFaceAxes[face], sizeof(float) * 3);
    return;
  }
  int d[3];
  ProbeDirectionInt(face, n, x, y, d);
  for (int k = 0; k < 3; ++k) out[k] = static_cast<float>(d[k]) / static_cast<float>(n - 1);
  Normalize(out);
}

// Works in place through the six level pointers. Means are truncated, not rounded.
void R_ProbeFixSeams(uint8_t *levels[CUBEMAP_SHOT_FACES], int n) {
  if (n == 1) {
    for (int k = 0; k < 4; ++k) {
      int sum = 0;
      for (int f = 0; f < CUBEMAP_SHOT_FACES; ++f) sum += levels[f][k];
      const uint8_t mean = static_cast<uint8_t>(static_cast<float>(sum) * (1.0f / 6.0f));
      for (int f = 0; f < CUBEMAP_SHOT_FACES; ++f) levels[f][k] = mean;
    }
    return;
  }
  // Border texels of different faces that point the same way form the corners (three) and the
  // edges (two).
  std::map<std::tuple<int, int, int>, std::vector<uint8_t *>> shared;
  for (int f = 0; f < CUBEMAP_SHOT_FACES; ++f) {
    for (int y = 0; y < n; ++y) {
      for (int x = 0; x < n; ++x) {
        // Inner texels can't match another face, as only one of their components reaches n - 1 in
        // size. At n = 2 every texel is a corner, giving eight groups of three.
        if (x != 0 && x != n - 1 && y != 0 && y != n - 1) continue;
        int d[3];
        ProbeDirectionInt(f, n, x, y, d);
        shared[{d[0], d[1], d[2]}].push_back(levels[f] + (static_cast<size_t>(y) * n + x) * 4);
      }
    }
  }
  for (auto &[direction, texels] : shared) {
    if (texels.size() < 2) continue;
    for (int k = 0; k < 4; ++k) {
      int sum = 0;
      for (uint8_t *t : texels) sum += t[k];
      // Bytes 2 and 3 on an edge both become 2; 10, 11 and 13 at a corner become 11.
      const uint8_t mean = texels.size() == 2 ? static_cast<uint8_t>(sum >> 1)
                                              : static_cast<uint8_t>(static_cast<float>(sum) * (1.0f / 3.0f));
      for (uint8_t *t : texels) t[k] = mean;
    }
  }
}

// Each shot must hold the full 256 x 256 x 4 bytes, because the sizes are not checked here.
void R_CubemapShotToProbe(const cubemap_face_t shots[CUBEMAP_SHOT_FACES], probe_cube_t *probe) {
  const int n0 = PROBE_EDGE;
  square_t faces[CUBEMAP_SHOT_FACES];
  for (int f = 0; f < CUBEMAP_SHOT_FACES; ++f) {
    square_t small(static_cast<size_t>(n0) * n0 * 4);
    for (int y = 0; y < n0; ++y) {
      for (int x = 0; x < n0; ++x) {
        for (int k = 0; k < 4; ++k) {
          int sum = 0;
          for (int dy = 0; dy < 4; ++dy)
            for (int dx = 0; dx < 4; ++dx) sum += shots[f][((4 * y + dy) * PROBE_SHOT_EDGE + 4 * x + dx) * 4 + k];
          // The mean of a 4 x 4 block, truncated; the largest sum, 4,080, gives exactly 255.
          small[(y * n0 + x) * 4 + k] = static_cast<uint8_t>(static_cast<float>(sum) * (1.0f / 16.0f));
        }
      }
    }
    // Undoes the bottom-first row order of the captured faces.
    faces[f] = FlipVertical(small, n0);
  }
  // Each face needs its own turn to match ProbeDirectionInt, and this has to happen before
  // filtering, which pairs texels with those directions. Face 1 ends up mirrored across the other
  // diagonal, (x, y) going to (n - 1 - y, n - 1 - x); the flip of face 2 cancels the one above.
  faces[0] = Transpose(faces[0], n0);
  faces[1] = FlipVertical(MirrorLeftRight(Transpose(faces[1], n0), n0), n0);
  faces[2] = FlipVertical(faces[2], n0);
  faces[3] = MirrorLeftRight(faces[3], n0);
  faces[4] = Transpose(faces[4], n0);
  faces[5] = Transpose(faces[5], n0);
  // One face takes 4,096 + 1,024 + 256 + 64 + 16 + 4 + 1 = 5,461 texels, or 21,844 bytes.
  size_t total = 0;
  for (int level = 0; level < PROBE_LEVELS; ++level) total += static_cast<size_t>(n0 >> level) * (n0 >> level) * 4;
  probe->data.assign(total * CUBEMAP_SHOT_FACES, 0);
  size_t at = 0;
  // The step runs after ++f, so faces[f - 1] is the face just copied. Level 0 blocks start 16,384
  // bytes apart, and the smaller levels begin at 98,304.
  for (int f = 0; f < CUBEMAP_SHOT_FACES; ++f, at += faces[f - 1].size()) {
    probe->levelOffsets[f][0] = at;
    memcpy(probe->data.data() + at, faces[f].data(), faces[f].size());
  }
  for (int f = 0; f < CUBEMAP_SHOT_FACES; ++f) {
    for (int level = 1; level < PROBE_LEVELS; ++level) {
      probe->levelOffsets[f][level] = at;
      at += static_cast<size_t>(n0 >> level) * (n0 >> level) * 4;
    }
  }
  // Level 0's directions, kept for every probe.
  static std::vector<float> directions;
  // Filled on the first call only; the table depends on nothing but the constant edge length.
  if (directions.empty()) {
    directions.resize(CUBEMAP_SHOT_FACES * n0 * n0 * 3);
    for (int f = 0; f < CUBEMAP_SHOT_FACES; ++f)
      for (int y = 0; y < n0; ++y)
        for (int x = 0; x < n0; ++x) R_ProbeTexelDirection(f, n0, x, y, &directions[((f * n0 + y) * n0 + x) * 3]);
  }
  // Angles from the cone's axis to its rim, one per level; the first is unused because level 0
  // isn't filtered.
  static const float kConeDegrees[PROBE_LEVELS] = {0, 5, 11, 22, 45, 90, 180};
  const int texels0 = n0 * n0;
  for (int level = 1; level < PROBE_LEVELS; ++level) {
    const int n = n0 >> level;
    const float cosCone = std::cos(kConeDegrees[level] * 3.14159265358979f / 180.0f);
    // Every level is filtered from level 0, not from the level above it, so truncation errors
    // don't build up.
    for (int f = 0; f < CUBEMAP_SHOT_FACES; ++f) {
      uint8_t *out = probe->data.data() + probe->levelOffsets[f][level];
      for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
          float t[3];
          R_ProbeTexelDirection(f, n, x, y, t);
          double sum[4] = {}, weights = 0;
          for (int g = 0; g < CUBEMAP_SHOT_FACES; ++g) {
            const uint8_t *source = probe->data.data() + probe->levelOffsets[g][0];
            const float *d = &directions[static_cast<size_t>(g) * texels0 * 3];
            for (int i = 0; i < texels0; ++i) {
              // The weight fades to zero at the rim of the cone. At 90 degrees it is the plain
              // cosine, and at 180 it is the cosine plus 1, which takes in the whole sphere.
              const float w = d[3 * i] * t[0] + d[3 * i + 1] * t[1] + d[3 * i + 2] * t[2] - cosCone;
              if (w <= 0) continue;
              for (int k = 0; k < 4; ++k) sum[k] += w * source[4 * i + k];
              weights += w;
            }
          }
          for (int k = 0; k < 4; ++k) {
            // Truncated, with a margin for the rounding of the sums: equal texels keep their value.
            const double value = weights > 0 ? std::min(255.0, sum[k] / weights + 1e-6) : 0.0;
            out[(y * n + x) * 4 + k] = static_cast<uint8_t>(value);
          }
        }
      }
    }
  }
  // Seams come last because evening out level 0 earlier would change the source texels of every
  // smaller level.
  for (int level = 0; level < PROBE_LEVELS; ++level) {
    uint8_t *levels[CUBEMAP_SHOT_FACES];
    for (int f = 0; f < CUBEMAP_SHOT_FACES; ++f) levels[f] = probe->data.data() + probe->levelOffsets[f][level];
    R_ProbeFixSeams(levels, n0 >> level);
  }
}
