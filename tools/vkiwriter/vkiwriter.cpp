/*
 * Turns pixel or block levels into the bytes of a texture file. BoxChain can build the smaller
 * levels, Write checks every level's size, lays the levels out from smallest to largest and fills
 * the header last, once the level ends are known. Raw and DXT levels are copied as they are. A
 * wavelet level with both sides at least 2 goes through EncodeLevel, which solves each 2x2 block
 * against the next smaller level and sends the result through one BitWriter shared by all levels
 * and faces.
 */
#include "vkiwriter/vkiwriter.h"

#include <cstring>

#include "gfx/gfx_public.h"

namespace vkiwriter {
namespace {

// Short sides reach 1 before the largest does: 2 >> 2 is 0 in an 8x2 image, yet that level still
// has one row.
int Max1(int v) { return v < 1 ? 1 : v; }
bool IsWavelet(int format) { return format >= 6 && format <= 10; }
bool IsDxt(int format) { return format >= 11 && format <= 13; }

// Bits in stream order: each byte filled from its least significant bit.
class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t> *out) : out_(out) {}
  void Bits(unsigned value, int count) {
    for (int i = 0; i < count; ++i) Bit((value >> i) & 1);
  }
  void Bit(unsigned bit) {
    // used_ is the next free bit of the last byte; 0 means that byte is full or none was begun, so
    // a new one is added. Nothing else may append to the vector while used_ is not 0, or the bits
    // would land in the wrong byte.
    if (used_ == 0) out_->push_back(0);
    out_->back() |= static_cast<uint8_t>(bit << used_);
    used_ = (used_ + 1) & 7;
  }
  void Code(const char *bits) {
    for (; *bits; ++bits) Bit(*bits == '1');
  }
  // A signed value with table 1-3: its magnitude code and sign, or the escape and a plain number.
  void Value(int table, int value) {
    const int magnitude = value < 0 ? -value : value;
    // A null code means the table has none for this magnitude, so the escape is taken. Zero
    // carries no sign bit, and the sign follows the code as 1 for negative.
    if (const char *code = R_WaveletMagnitudeCode(table, magnitude)) {
      Code(code);
      if (magnitude != 0) Bit(value < 0);
      return;
    }
    int numberBits = 0, bias = 0;
    Code(R_WaveletEscapeCode(table, &numberBits, &bias));
    Bits(static_cast<unsigned>(value + bias), numberBits);
  }

 private:
  std::vector<uint8_t> *out_;
  int used_ = 0;
};

// The value in [-255, 256] that equals v modulo 512 (what the 9-bit escape can carry).
int Wrap512(int v) {
  v = ((v % 512) + 512) % 512;
  return v > 256 ? v - 512 : v;
}

// One channel of one 2x2 block: the parent byte the decoder must hold and the block's f, a, b, d.
struct BlockCode {
  int parent;
  int f, a, b, d;
};

// Solves the decoder's block formulas for four target bytes t (top-left, top-right, bottom-left,
// bottom-right) with the parent byte nearest to `parent` that admits them.
BlockCode SolveBlock(const int t[4], int parent) {
  // For t = 10, 12, 14, 17 the sum is 53, so f = 1, m = 26, e = 0 and q = 13. With parent 15 the
  // candidates 13, 77, 141 and 205 lie 2, 62, 126 and 66 away, so 13 wins. Then p = 26, the sums
  // are 18, 24, 28, 34, and a = -5, b = -3, d = 0.
  const int sum = t[0] + t[1] + t[2] + t[3];
  BlockCode code{};
  code.f = sum & 1;
  const int m = (sum - code.f) / 2;
  const int e = m & 1;
  const int q = ((m + e) / 2) & 63;
  int best = q, bestDistance = 1 << 30;
  for (int k = 0; k < 4; ++k) {
    const int candidate = q + 64 * k;
    // Distance runs around the byte circle, so 255 and 0 are neighbours. Candidates stand 64
    // apart, which keeps the nearest within 32 of the parent.
    int distance = (candidate - parent + 256) % 256;
    if (distance > 128) distance = 256 - distance;
    if (distance < bestDistance) bestDistance = distance, best = candidate;
  }
  code.parent = best;
  // The four sums the decoder halves; their total must be 4P exactly.
  const int p = 2 * best;
  int x1 = 2 * (t[0] - code.f) + e;
  const int x2 = 2 * t[1] + e, x3 = 2 * t[2] + e, x4 = 2 * t[3] + e;
  // Before this step the total differs from 4p by a multiple of 512. Putting that on x1 alone
  // changes its half by a multiple of 256, so the byte it stands for stays the same.
  x1 += 4 * p - (x1 + x2 + x3 + x4);
  code.a = Wrap512((x1 + x2) / 2 - p);
  code.b = Wrap512((x1 + x3) / 2 - p);
  code.d = Wrap512((x1 + x4) / 2 - p);
  return code;
}

// One coded level of one face from its parent level (both in the file's pixel layout).
void EncodeLevel(BitWriter *bits, const std::vector<uint8_t> &level, const std::vector<uint8_t> &parent, int w, int h,
                 int c) {
  // Write lets only even sides through, so pw by ph is exactly the size of the parent level and
  // both share one index.
  const int pw = w / 2, ph = h / 2;
  std::vector<BlockCode> codes(static_cast<size_t>(pw) * ph * c);
  for (int j = 0; j < ph; ++j) {
    for (int i = 0; i < pw; ++i) {
      for (int k = 0; k < c; ++k) {
        const auto at = [&](int x, int y) { return level[(static_cast<size_t>(y) * w + x) * c + k]; };
        const int t[4] = {at(2 * i, 2 * j), at(2 * i + 1, 2 * j), at(2 * i, 2 * j + 1), at(2 * i + 1, 2 * j + 1)};
        codes[(static_cast<size_t>(j) * pw + i) * c + k] =
            SolveBlock(t, parent[(static_cast<size_t>(j) * pw + i) * c + k]);
      }
    }
  }
  bits->Bit(1);
  // All parent corrections come before any block data, so every block must be solved first. The
  // shorter way round the byte is sent: from 250 to 2 is +8, not -248.
  for (size_t n = 0; n < codes.size(); ++n) {
    int correction = (codes[n].parent - parent[n] + 256) % 256;
    if (correction > 127) correction -= 256;
    bits->Value(3, correction);
  }
  for (int j = 0; j < ph; ++j) {
    for (int i = 0; i < pw; ++i) {
      const BlockCode *block = &codes[(static_cast<size_t>(j) * pw + i) * c];
      // Table 2 sends a, b and d as differences from channel 0, wrapped to stay within the
      // escape's range; the other tables send them whole. The parity bit f is sent plainly in each
      // case.
      const auto triple = [&](int table, const BlockCode &b, int da, int db, int dd) {
        bits->Bit(static_cast<unsigned>(b.f));
        bits->Value(table, table == 2 ? Wrap512(b.a - da) : b.a);
        bits->Value(table, table == 2 ? Wrap512(b.b - db) : b.b);
        bits->Value(table, table == 2 ? Wrap512(b.d - dd) : b.d);
      };
      // Four channels use tables 1, 2, 2, 3; three use 1, 2, 2; two use 1, 3; a single channel
      // uses 3 alone.
      if (c != 1) triple(1, block[0], 0, 0, 0);
      if (c >= 3) {
        triple(2, block[1], block[0].a, block[0].b, block[0].d);
        triple(2, block[2], block[0].a, block[0].b, block[0].d);
      }
      if (c != 3) triple(3, block[c - 1], 0, 0, 0);
    }
  }
}

void PutU16(uint8_t *p, int v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void PutU32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

int PixelBytes(int format) {
  static const int bytes[] = {0, 4, 3, 2, 1, 1, 4, 3, 2, 1, 1, 0, 0, 0, 0, 2, 2};
  return format >= 0 && format <= 16 ? bytes[format] : 0;
}

int LevelCount(const Image &image) {
  if (image.flags & 0x2) return 1;
  int largest = image.width;
  if (image.height > largest) largest = image.height;
  if (image.depth > largest) largest = image.depth;
  int levels = 1;
  // Rounds up for sides that are no power of two: 256 gives 9 levels and 300 gives 10, the last
  // two of them 1x1.
  for (int size = 1; size < largest; size *= 2) ++levels;
  return levels;
}

size_t LevelBytes(const Image &image, int level) {
  const size_t w = Max1(image.width >> level), h = Max1(image.height >> level);
  const size_t d = (image.flags & 0x8) ? Max1(image.depth >> level) : 1;
  // DXT sides round up to whole 4x4 blocks: 10x6 in format 11 takes 3 * 2 * 8 = 48 bytes.
  if (IsDxt(image.format)) return ((w + 3) / 4) * ((h + 3) / 4) * d * (image.format == 11 ? 8 : 16);
  return w * h * d * PixelBytes(image.format);
}

std::vector<std::vector<uint8_t>> BoxChain(const std::vector<uint8_t> &top, int width, int height, int depth, int bpp,
                                           int levelCount) {
  std::vector<std::vector<uint8_t>> chain{top};
  // A top level of the wrong size is left alone; Write refuses it.
  if (top.size() != static_cast<size_t>(Max1(width)) * Max1(height) * Max1(depth) * bpp) return chain;
  int w = width, h = height, d = depth;
  for (int level = 1; level < levelCount; ++level) {
    const int nw = Max1(w >> 1), nh = Max1(h >> 1), nd = Max1(d >> 1);
    // Taken anew for each level, because the push_back below may move the chain's elements.
    const std::vector<uint8_t> &src = chain.back();
    std::vector<uint8_t> out(static_cast<size_t>(nw) * nh * nd * bpp);
    for (int z = 0; z < nd; ++z) {
      for (int y = 0; y < nh; ++y) {
        for (int x = 0; x < nw; ++x) {
          for (int k = 0; k < bpp; ++k) {
            int total = 0, count = 0;
            // A side already at 1 gives one sample instead of two, so count is 1, 2, 4 or 8. An
            // odd side loses its last row or column: 5 becomes 2 and reads only 0 to 3.
            for (int dz = 0; dz < (d > 1 ? 2 : 1); ++dz) {
              for (int dy = 0; dy < (h > 1 ? 2 : 1); ++dy) {
                for (int dx = 0; dx < (w > 1 ? 2 : 1); ++dx) {
                  const size_t sx = 2 * x + dx, sy = 2 * y + dy, sz = 2 * z + dz;
                  total += src[((sz * h + sy) * w + sx) * bpp + k];
                  ++count;
                }
              }
            }
            // The mean rounds down: 10, 11, 11, 11 gives 43 / 4 = 10.
            out[((static_cast<size_t>(z) * nh + y) * nw + x) * bpp + k] = static_cast<uint8_t>(total / count);
          }
        }
      }
    }
    chain.push_back(std::move(out));
    w = nw, h = nh, d = nd;
  }
  return chain;
}

bool Write(const Image &image, std::vector<uint8_t> *file, std::string *error) {
  // The header keeps each side in a signed 16-bit field, and the engine refuses sides below 1.
  for (int side : {image.width, image.height, image.depth})
    if (side < 1 || side > 32767) return *error = "width, height and depth must be 1 to 32767", false;
  const int levels = LevelCount(image);
  const int faces = (image.flags & 0x4) ? 6 : 1;
  if (static_cast<int>(image.levels.size()) != faces) return *error = "wrong face count", false;
  for (const auto &face : image.levels) {
    if (static_cast<int>(face.size()) != levels) return *error = "wrong level count", false;
    for (int level = 0; level < levels; ++level) {
      const size_t expected = IsWavelet(image.format) ? static_cast<size_t>(Max1(image.width >> level)) *
                                                            Max1(image.height >> level) * PixelBytes(image.format)
                                                      : LevelBytes(image, level);
      if (face[level].size() != expected)
        return *error = "level " + std::to_string(level) + " has the wrong size", false;
    }
  }
  // Reserves the header, so the level ends taken from file->size() count from the start of the
  // file. A failure after this leaves partial data in the vector.
  file->assign(28, 0);
  uint32_t levelEnd[4] = {};
  if (IsWavelet(image.format)) {
    const int c = PixelBytes(image.format);
    BitWriter bits(file);
    for (int level = levels - 1; level >= 0; --level) {
      const int w = image.width >> level, h = image.height >> level;
      for (int f = 0; f < faces; ++f) {
        const std::vector<uint8_t> &pixels = image.levels[f][level];
        // Such levels are stored as plain pixels. They all come before the first coded level,
        // since larger levels only have larger sides, so the bit writer has not yet begun a byte.
        if (w < 2 || h < 2) {
          file->insert(file->end(), pixels.begin(), pixels.end());
        } else if ((w & 1) || (h & 1)) {
          return *error = "coded wavelet levels need even sizes", false;
        } else if (level + 1 >= levels) {
          return *error = "coded wavelet levels need a smaller level", false;
        } else {
          EncodeLevel(&bits, pixels, image.levels[f][level + 1], w, h, c);
        }
      }
      // Coded levels are not padded to whole bytes: this end counts a partly filled byte, and the
      // next level goes on within it.
      if (level < 4) levelEnd[level] = static_cast<uint32_t>(file->size());
    }
  } else {
    for (int level = levels - 1; level >= 0; --level) {
      for (int f = 0; f < faces; ++f)
        file->insert(file->end(), image.levels[f][level].begin(), image.levels[f][level].end());
      if (level < 4) levelEnd[level] = static_cast<uint32_t>(file->size());
    }
  }
  // Absent levels repeat the end of the smallest one. A 4x4 image in format 1 has ends 112, 48 and
  // 32, and the fourth slot holds 32 again.
  for (int p = 1; p < 4; ++p) {
    if (p >= levels) levelEnd[p] = levelEnd[levels - 1];
  }
  // Taken after the last insertion, because growth can move the vector's storage.
  uint8_t *h = file->data();
  memcpy(h, "VKi", 3);
  h[3] = 6;
  h[4] = static_cast<uint8_t>(image.format);
  h[5] = image.flags;
  PutU16(h + 6, image.width);
  PutU16(h + 8, image.height);
  PutU16(h + 10, image.depth);
  for (int p = 0; p < 4; ++p) PutU32(h + 12 + 4 * p, levelEnd[p]);
  return true;
}

}  // namespace vkiwriter
