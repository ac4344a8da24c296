// The wavelet-coded texture formats: three prefix code tables and the level decoder that rebuilds
// each level from the next smaller one.
#include <array>
#include <bit>
#include <cstring>

#include "gfx/r_image_file.h"

namespace {

// One prefix code for a magnitude. The sign is not part of it: except for 0, one more stream bit
// follows the code, and 1 means negative.
struct wavelet_code_t {
  int magnitude;
  const char *bits;  // in stream order: the first bit read first
};

// Table 1.
const wavelet_code_t kWaveletTable1[] = {
    {0, "100"},          {1, "1110"},         {2, "1010"},         {3, "0101"},         {4, "0010"},
    {5, "11111"},        {6, "11010"},        {7, "11000"},        {8, "01111"},        {9, "01100"},
    {10, "01000"},       {11, "00011"},       {12, "00000"},       {13, "111100"},      {14, "110110"},
    {15, "101111"},      {16, "101101"},      {17, "011101"},      {18, "011010"},      {19, "010010"},
    {20, "001101"},      {21, "000101"},      {22, "000011"},      {23, "1111010"},     {24, "1101110"},
    {25, "1100110"},     {26, "1100100"},     {27, "1011100"},     {28, "1011000"},     {29, "0111000"},
    {30, "0100111"},     {31, "0011101"},     {32, "0011001"},     {33, "0001001"},     {34, "0001000"},
    {35, "11110111"},    {36, "11011111"},    {37, "11011110"},    {38, "11001011"},    {39, "10111011"},
    {40, "10110011"},    {41, "01110011"},    {42, "01101111"},    {43, "01101110"},    {44, "01101100"},
    {45, "01001100"},    {46, "00111000"},    {47, "00110000"},    {48, "00001010"},    {49, "00001001"},
    {50, "111101101"},   {51, "110011111"},   {52, "110011101"},   {53, "110010101"},   {54, "101110101"},
    {55, "101110100"},   {56, "101100100"},   {57, "011100100"},   {58, "011011011"},   {59, "010011011"},
    {60, "001110011"},   {61, "001110010"},   {62, "001100010"},   {63, "000010111"},   {64, "000010001"},
    {65, "000010000"},   {66, "1111011000"},  {67, "1100111101"},  {68, "1100111001"},  {69, "1100111000"},
    {70, "1100101000"},  {71, "1011001011"},  {72, "0111001011"},  {73, "0111001010"},  {74, "0110110101"},
    {75, "0110110100"},  {76, "0100110101"},  {77, "0100110100"},  {78, "0011000111"},  {79, "0011000110"},
    {80, "0000101101"},  {81, "0000101100"},  {82, "11110110011"}, {83, "11110110010"}, {84, "11001111001"},
    {85, "11001111000"}, {86, "11001010011"}, {87, "11001010010"}, {88, "10110010101"}, {89, "10110010100"},
};
// An escape code announces a plain number of fixed width in place of a table value. It must not be
// the beginning of a table code, or the lookup entries would overwrite each other.
constexpr const char *kWaveletEscape1 = "001111";
// Table 2.
const wavelet_code_t kWaveletTable2[] = {
    {0, "11"},          {1, "01"},          {2, "100"},         {3, "1011"},         {4, "0010"},
    {5, "10101"},       {6, "00110"},       {7, "00001"},       {8, "101001"},       {9, "001110"},
    {10, "000110"},     {11, "000001"},     {12, "1010001"},    {13, "0011111"},     {14, "0001110"},
    {15, "0001001"},    {16, "0000001"},    {17, "10100001"},   {18, "00111101"},    {19, "00011111"},
    {20, "00010101"},   {21, "00010001"},   {22, "00000001"},   {23, "101000001"},   {24, "001111001"},
    {25, "001111000"},  {26, "000111100"},  {27, "000101001"},  {28, "000100001"},   {29, "000000001"},
    {30, "000000000"},  {31, "1010000000"}, {32, "0001111011"}, {33, "0001111010"},  {34, "0001010001"},
    {35, "0001010000"}, {36, "0001000001"}, {37, "0001000000"}, {38, "10100000011"}, {39, "10100000010"},
};
constexpr const char *kWaveletEscape2 = "0001011";
// Table 3.
const wavelet_code_t kWaveletTable3[] = {
    {0, "1"},           {1, "010"},         {2, "0011"},        {3, "01101"},       {4, "00011"},
    {5, "011101"},      {6, "001011"},      {7, "001000"},      {8, "0111111"},     {9, "0111100"},
    {10, "0110011"},    {11, "0110000"},    {12, "0010100"},    {13, "0001011"},    {14, "0001000"},
    {15, "0001001"},    {16, "01111011"},   {17, "01110001"},   {18, "01100011"},   {19, "01100010"},
    {20, "00101010"},   {21, "00100111"},   {22, "00100101"},   {23, "00010100"},   {24, "00010101"},
    {25, "011111001"},  {26, "011110101"},  {27, "011100111"},  {28, "011100100"},  {29, "011100000"},
    {30, "011001001"},  {31, "011001000"},  {32, "011111010"},  {33, "001010110"},  {34, "001001101"},
    {35, "001001100"},  {36, "001001001"},  {37, "001001000"},  {38, "0111110111"}, {39, "0111110110"},
    {40, "0111110001"}, {41, "0111110000"}, {42, "0111101001"}, {43, "0111101000"}, {44, "0111001101"},
    {45, "0111001011"}, {46, "0111000011"}, {47, "0110010101"}, {48, "0111001100"}, {49, "0111000010"},
    {50, "0110010100"}, {64, "0111001010"}, {127, "011001011"}, {128, "001010111"},
};
constexpr const char *kWaveletEscape3 = "0000";

// No table value can collide with this marker, as the largest magnitude in the tables is 128.
constexpr int16_t WAVELET_ESCAPE = -32768;
static_assert(std::endian::native == std::endian::little, "the bit window is read as a little-endian word");

struct wavelet_entry_t {
  int16_t value;
  uint16_t length;  // 0: no code matches these bits
};
using wavelet_lookup_t = std::array<wavelet_entry_t, 4096>;

// After the escape code come numberBits plain bits, from which bias is subtracted: 9 bits with
// bias 255 cover -255 to 256, and 10 bits with bias 510 cover -510 to 513.
struct wavelet_table_t {
  const wavelet_code_t *codes;
  size_t count;
  const char *escape;
  int numberBits;
  int bias;
};

// Tables are numbered from 1 by their callers, so table n is entry n - 1. The longest code has 11
// bits, which with its sign just fills the 12-bit lookup window.
const wavelet_table_t kWaveletTables[3] = {
    {kWaveletTable1, std::size(kWaveletTable1), kWaveletEscape1, 9, 255},
    {kWaveletTable2, std::size(kWaveletTable2), kWaveletEscape2, 10, 510},
    {kWaveletTable3, std::size(kWaveletTable3), kWaveletEscape3, 9, 255},
};

// Enters one code for every value the rest of the window can take. An extraBit of -1 means no sign
// bit follows.
void FillLookup(wavelet_lookup_t *lookup, const char *bits, int extraBit, int16_t value) {
  int length = static_cast<int>(strlen(bits));
  unsigned code = 0;
  // The first stream bit lands in bit 0, matching PeekBits: "100" becomes 1, not 4.
  for (int i = 0; i < length; ++i) code |= static_cast<unsigned>(bits[i] == '1') << i;
  if (extraBit >= 0) code |= static_cast<unsigned>(extraBit) << length++;
  // Stepping by 1 << length keeps the code's bits fixed and varies those above. "100" has length 3
  // and fills 1, 9, 17 and so on, 512 entries in all.
  for (unsigned index = code; index < 4096; index += 1u << length) {
    (*lookup)[index] = {value, static_cast<uint16_t>(length)};
  }
}

// Every 12-bit window that begins with a code (its sign bit included) holds that code's entry.
wavelet_lookup_t BuildLookup(const wavelet_table_t &table) {
  // Clearing the array matters: entries no code reaches keep length 0, which ReadValue takes as a
  // bad code.
  wavelet_lookup_t lookup{};
  for (size_t i = 0; i < table.count; ++i) {
    const wavelet_code_t &code = table.codes[i];
    // Zero has no sign, so its code is entered once without an extra bit.
    if (code.magnitude == 0) {
      FillLookup(&lookup, code.bits, -1, 0);
    } else {
      FillLookup(&lookup, code.bits, 0, static_cast<int16_t>(code.magnitude));
      FillLookup(&lookup, code.bits, 1, static_cast<int16_t>(-code.magnitude));
    }
  }
  FillLookup(&lookup, table.escape, -1, WAVELET_ESCAPE);
  return lookup;
}

// Built once at program start, after the tables above that they are made from.
const wavelet_lookup_t kLookups[3] = {BuildLookup(kWaveletTables[0]), BuildLookup(kWaveletTables[1]),
                                      BuildLookup(kWaveletTables[2])};

// The next n (at most 16) stream bits, the first in bit 0; bits past the data read as zero.
inline unsigned PeekBits(const wavelet_decoder_t &d, int n) {
  const uint64_t byte = d.bitPos >> 3;
  uint32_t bits = 0;
  // The fast path needs four whole bytes inside the data. Close to the end, the loop below gathers
  // the bytes that are left, and none at all once the position is past the end.
  if (byte + 4 <= d.size) {
    memcpy(&bits, d.data + byte, 4);  // the stream is little-endian, as the host is
  } else {
    for (uint64_t i = 0; byte + i < d.size; ++i) bits |= static_cast<uint32_t>(d.data[byte + i]) << (8 * i);
  }
  // Up to 7 bits are shifted away, which leaves at least 25 of the 32, enough for the 16 a caller
  // may ask for.
  return (bits >> (d.bitPos & 7)) & ((1u << n) - 1);
}

inline void TakeBits(wavelet_decoder_t *d, int n) {
  d->bitPos += static_cast<uint64_t>(n);
  // Only bits really consumed count. A 12-bit peek may look past the end without harm when the
  // code found there is short. Once set, the flag stays set until Image_WaveletBegin.
  if (d->bitPos > static_cast<uint64_t>(d->size) * 8) d->overrun = true;
}

inline int ReadBit(wavelet_decoder_t *d) {
  const int bit = static_cast<int>(PeekBits(*d, 1));
  TakeBits(d, 1);
  return bit;
}

// False when the window holds no code of the table (only possible in a damaged stream).
inline bool ReadValue(wavelet_decoder_t *d, int table, int *value) {
  // The window is only peeked at. The position then moves by the length of the code found, so the
  // following bits are left for the next read.
  const wavelet_entry_t entry = kLookups[table - 1][PeekBits(*d, 12)];
  if (entry.length == 0) return false;
  TakeBits(d, entry.length);
  if (entry.value != WAVELET_ESCAPE) {
    *value = entry.value;
    return true;
  }
  // The escape code is already consumed here, so the plain number starts at the current position.
  // In table 1 a field of 300 means 300 - 255 = 45.
  const wavelet_table_t &t = kWaveletTables[table - 1];
  *value = static_cast<int>(PeekBits(*d, t.numberBits)) - t.bias;
  TakeBits(d, t.numberBits);
  return true;
}

// Results wrap modulo 256 instead of clamping: 260 becomes 4 and -1 becomes 255.
inline uint8_t Wrap8(int v) { return static_cast<uint8_t>(v & 0xFF); }

// The four pixels of one channel of a block: P is twice the parent byte.
void WriteBlockChannel(uint8_t *topLeft, int rowBytes, int stride, int k, int parentByte, int a, int b, int d, int f) {
  // Here a separates the top row from the bottom one, b the left column from the right one, and d
  // the two diagonals. Parent 100 with a = 10, b = 4, d = 2 and f = 0 gives 108 and 102 above 96
  // and 94, whose mean is 100 again.
  const int p = 2 * parentByte;
  // The four sums are all odd or all even, so halving drops the same half from each. The bit f is
  // added to the top-left pixel only, after the halving.
  topLeft[k] = Wrap8(((p + a + b + d) >> 1) + f);
  topLeft[stride + k] = Wrap8((p + a - b - d) >> 1);
  topLeft[rowBytes + k] = Wrap8((p - a + b - d) >> 1);
  topLeft[rowBytes + stride + k] = Wrap8((p - a - b + d) >> 1);
}

// Reads the single bit f first, then three values from one table; the order is that of the stream.
// Reading stops at the first bad code and leaves the later outputs unset, so a caller must not use
// them after false.
bool ReadTriple(wavelet_decoder_t *d, int table, int *f, int *a, int *b, int *c) {
  *f = ReadBit(d);
  return ReadValue(d, table, a) && ReadValue(d, table, b) && ReadValue(d, table, c);
}

}  // namespace

// Gives the code without its sign bit. Null is returned for an unknown table and for a magnitude
// that needs the escape code, such as 90 in table 1 or 51 in table 3.
const char *R_WaveletMagnitudeCode(int table, int magnitude) {
  if (table < 1 || table > 3) return nullptr;
  const wavelet_table_t &t = kWaveletTables[table - 1];
  for (size_t i = 0; i < t.count; ++i) {
    if (t.codes[i].magnitude == magnitude) return t.codes[i].bits;
  }
  return nullptr;
}

// Either output pointer may be null. For an unknown table nothing is written.
const char *R_WaveletEscapeCode(int table, int *numberBits, int *bias) {
  if (table < 1 || table > 3) return nullptr;
  const wavelet_table_t &t = kWaveletTables[table - 1];
  if (numberBits) *numberBits = t.numberBits;
  if (bias) *bias = t.bias;
  return t.escape;
}

// Clears the stream position and both flags, so it is called once per image and not per level. The
// caller then sets level itself, from the smallest down to 0. Only the data pointer is kept, so
// the bytes must outlive the decoding.
void Image_WaveletBegin(wavelet_decoder_t *decoder, const uint8_t *data, size_t size, int width, int height,
                        int channels, int stride, int level) {
  *decoder = {};
  decoder->data = data;
  decoder->size = size;
  decoder->width = width;
  decoder->height = height;
  decoder->channels = channels;
  decoder->stride = stride;
  decoder->level = level;
}

size_t Image_WaveletBytesUsed(const wavelet_decoder_t &decoder) {
  return static_cast<size_t>((decoder.bitPos + 7) >> 3);
}

// Levels must come smallest first, and within a level the faces in stream order, because the
// position carries over from call to call. Small levels are copied as bytes; larger ones add coded
// detail to the parent.
bool Image_DecodeWaveletLevel(wavelet_decoder_t *d, uint8_t *parent, uint8_t *destination) {
  int w = d->width >> d->level;
  int h = d->height >> d->level;
  const int c = d->channels;
  const int s = d->stride;
  // Pixels are handled through a 4-byte buffer and addressed by stride, so a stride must hold all
  // channels and not exceed 4.
  if (c < 1 || c > 4 || s < c || s > 4) return false;
  if (w < 2 || h < 2) {
    // The smallest levels are plain bytes, read before the bit stream starts.
    if (d->started) return false;
    w = w < 1 ? 1 : w;
    h = h < 1 ? 1 : h;
    const uint64_t need = static_cast<uint64_t>(w) * h * c;
    const uint64_t at = d->bitPos >> 3;
    // Checked before copying, so a short file never causes a read past its data; the flag tells
    // the caller the stream was too short.
    if (at + need > d->size) {
      d->overrun = true;
      return false;
    }
    const uint8_t *in = d->data + at;
    for (int i = 0; i < w * h; ++i, destination += s) {
      memcpy(destination, in, static_cast<size_t>(c));
      in += c;
      // With three channels in a stride of 4, the spare byte becomes an opaque alpha.
      if (c != s) destination[3] = 255;
    }
    d->bitPos += need * 8;
    return true;
  }
  // Coded levels rebuild 2x2 blocks from a parent pixel: odd sizes have no such layout.
  if ((w & 1) || (h & 1) || !parent) return false;
  // Set before the first bit is read, this closes the stream to further plain levels.
  d->started = true;
  // One bit says whether the parent is corrected before use. If so, each of its pixels has one
  // table 3 value per channel.
  if (ReadBit(d)) {
    const int parentPixels = (w * h) / 4;
    for (int i = 0; i < parentPixels; ++i) {
      for (int k = 0; k < c; ++k) {
        int v;
        if (!ReadValue(d, 3, &v)) return false;
        // The correction is written into the caller's own buffer, so the smaller level is changed
        // afterwards. It wraps like the pixels do: 250 + 10 gives 4.
        parent[i * s + k] = Wrap8(parent[i * s + k] + v);
      }
    }
  }
  const int rowBytes = w * s;
  const int parentRow = (w / 2) * s;
  for (int j = 0; 2 * j < h; ++j) {
    for (int i = 0; 2 * i < w; ++i) {
      // The last block's bottom-right pixel is its own parent pixel: read the parent first.
      uint8_t p[4];
      memcpy(p, parent + j * parentRow + i * s, static_cast<size_t>(s));
      uint8_t *out = destination + (2 * j) * rowBytes + (2 * i) * s;
      int f, a = 0, b = 0, dd = 0;
      // The channel count decides the tables. One channel uses table 3 alone, two use table 1 and
      // then 3, three use table 1 and then 2 twice, and four add table 3 for the last channel.
      if (c != 1) {
        if (!ReadTriple(d, 1, &f, &a, &b, &dd)) return false;
        WriteBlockChannel(out, rowBytes, s, 0, p[0], a, b, dd, f);
      }
      if (c >= 3) {
        for (int k = 1; k <= 2; ++k) {
          int x, y, z;
          if (!ReadTriple(d, 2, &f, &x, &y, &z)) return false;
          // Channels 1 and 2 store only their difference from channel 0's detail: with a = 10 and
          // x = -2, the value used is 8. That is why a, b and dd must survive from the read above.
          WriteBlockChannel(out, rowBytes, s, k, p[k], a + x, b + y, dd + z, f);
        }
      }
      if (c == 3) {
        if (s != 3) out[3] = out[s + 3] = out[rowBytes + 3] = out[rowBytes + s + 3] = 255;
      } else {
        int x, y, z;
        if (!ReadTriple(d, 3, &f, &x, &y, &z)) return false;
        // The last channel stands alone: its values are used as read, without channel 0's detail
        // added.
        WriteBlockChannel(out, rowBytes, s, c - 1, p[c - 1], x, y, z, f);
      }
    }
  }
  // Running out of data does not stop the loops, since missing bits read as zero and the block
  // count is fixed. It is reported here, when the destination may already hold pixels made from
  // those zeros.
  return !d->overrun;
}
