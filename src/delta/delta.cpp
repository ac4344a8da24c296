/*
 * Writes records of 32-bit fields to a message as differences from an older copy, and reads them
 * back. A table row gives a field's byte offset and coding; WriteField and ReadField handle one
 * row, WriteFieldValue and ReadFieldValue hold the codings, and the functions for entities,
 * objectives, HUD elements and player states add counts and flag bits around them. The stream does
 * not name the codings, so both sides need the same tables, the same old copy and the same
 * g_mapCenter. User commands take their own path, which packs the fields by hand and mixes in a
 * key.
 */
#include "delta/delta.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "bgame/bgame_public.h"
#include "delta/delta_public.h"
#include "universal/universal_public.h"

namespace {

// Subtracted from coordinates in their long form, so that positions around the centre fit 16 or 17
// bits. If it differs between writing and reading a message, those fields decode to wrong
// positions.
vec3_t g_mapCenter;

// A field is taken as four raw bytes at a byte offset, whatever its declared type. memcpy keeps
// this free of alignment and aliasing trouble.
inline uint32_t GetWord(const void *record, int offset) {
  uint32_t v;
  memcpy(&v, static_cast<const uint8_t *>(record) + offset, 4);
  return v;
}
inline void SetWord(void *record, int offset, uint32_t v) { memcpy(static_cast<uint8_t *>(record) + offset, &v, 4); }
// Reinterprets the bits and converts nothing: 0x3F800000 becomes 1.0f. AsWord is the way back.
inline float AsFloat(uint32_t w) {
  float f;
  memcpy(&f, &w, 4);
  return f;
}
inline uint32_t AsWord(float f) {
  uint32_t w;
  memcpy(&w, &f, 4);
  return w;
}

// Float to int truncating toward zero; values an int cannot hold (and NaN) give INT_MIN, so data
// from the network never reaches an undefined conversion.
inline int TruncF(float f) {
  // The comparison is negated because NaN fails both tests and so ends up here. The upper bound is
  // 2^31, exclusive, since a float cannot hold 2147483647 exactly.
  if (!(f > -2147483648.0f && f < 2147483648.0f)) return INT_MIN;
  return static_cast<int>(f);
}
// Nearest integer, halves upward.
inline int RoundF(float f) { return TruncF(std::floor(f + 0.5f)); }
// A full turn is 65536 steps, and the mask wraps angles outside one turn: 90 gives 16384, and -90
// gives 49152, the same as 270.
inline int Angle16(float degrees) { return TruncF(degrees * 182.04445f) & 0xFFFF; }

constexpr float kAngleUnit = 360.0f / 65536.0f;

// n > 0: an unsigned integer of n bits; -n: a signed one.
inline bool IsIntegerCoding(int bits) { return bits > 0 || (bits < 0 && bits >= -NETF_MAX_INT_BITS); }

struct ranged_coding_t {
  int bits;
  float min;
  float max;
  float steps;
};

// The ranged float codings, indexed by their distance from the first; the two numbers between
// NETF_RANGED_1_HUNDREDTHS and NETF_RANGED_FRACTION_THOUSANDTHS are no coding.
constexpr int kFirstRanged = NETF_RANGED_400_TENTHS;
constexpr int kLastRanged = NETF_RANGED_FRACTION_HUNDREDTHS;
constexpr ranged_coding_t kRanged[kFirstRanged - kLastRanged + 1] = {
    {NETF_RANGED_400_TENTHS, -400.0f, 400.0f, 10.0f},
    {NETF_RANGED_6_TENTHS, -6.0f, 6.0f, 10.0f},
    {NETF_RANGED_180_TENTHS, -180.0f, 180.0f, 10.0f},
    {NETF_RANGED_90_TENTHS, -90.0f, 90.0f, 10.0f},
    {NETF_RANGED_1_TENTHS, -1.0f, 1.0f, 10.0f},
    {NETF_RANGED_1_HUNDREDTHS, -1.0f, 1.0f, 100.0f},
    {0, 0, 0, 0},
    {0, 0, 0, 0},
    {NETF_RANGED_FRACTION_THOUSANDTHS, 0.0f, 1.0f, 1000.0f},
    {NETF_RANGED_FRACTION_HUNDREDTHS, 0.0f, 1.0f, 100.0f},
};
// Checks at compile time that row i is either empty or holds the coding kFirstRanged - i.
// RangedCoding relies on this to index the table without a search, so a row added in the wrong
// place stops the build.
constexpr bool RangedTableInOrder() {
  for (int i = 0; i < static_cast<int>(ARRAY_COUNT(kRanged)); ++i)
    if (kRanged[i].bits != 0 && kRanged[i].bits != kFirstRanged - i) return false;
  return true;
}
static_assert(RangedTableInOrder());

// Null means that the number is no ranged coding, either outside the table or on one of its empty
// rows. Callers use the result as the test for this family of codings.
inline const ranged_coding_t *RangedCoding(int bits) {
  if (bits > kFirstRanged || bits < kLastRanged) return nullptr;
  const ranged_coding_t *r = &kRanged[kFirstRanged - bits];
  return r->bits ? r : nullptr;
}

// The width needed for numbers from 0 up to v: 5 gives 3, and 0 gives 0.
inline int BitLength(uint32_t v) {
  int n = 0;
  while (v) {
    ++n;
    v >>= 1;
  }
  return n;
}

struct ranged_space_t {
  uint32_t space;
  int bits;
};

// space is the highest step number, and bits is the width that holds it. The range -6 to 6 in
// tenths has space 120 and takes 7 bits. The XOR of two step numbers fits the same width.
inline ranged_space_t RangedSpace(const ranged_coding_t *r) {
  const uint32_t space = static_cast<uint32_t>((r->max - r->min) * r->steps);
  return {space, BitLength(space)};
}

// Turns a value into its step number, counted from min and rounded to the nearest. In tenths from
// -6, 1.23 becomes 7.23 * 10 + 0.5 = 72.8, so step 72, which reads back as 1.2. Values outside the
// range are clamped to its ends.
inline uint32_t Quantise(const ranged_coding_t *r, uint32_t space, float v) {
  if (!(v >= r->min)) v = r->min;  // NaN too
  if (v > r->max) v = r->max;
  float scaled = (v - r->min) * r->steps + 0.5f;
  if (scaled > static_cast<float>(space)) scaled = static_cast<float>(space);
  return static_cast<uint32_t>(scaled);
}

// The written form of the coordinate codings: axis, bit width and offset.
struct coord_coding_t {
  int axis;
  int bits;
  int offset;
};
// Adding the offset, half the range, makes coordinates on both sides of the centre non-negative. A
// coding that is neither X nor Y is taken as Z, so callers must pass one of the three coordinate
// codings.
inline coord_coding_t CoordCoding(int bits) {
  if (bits == NETF_COORD_X) return {0, 16, 32768};
  if (bits == NETF_COORD_Y) return {1, 16, 32768};
  return {2, 17, 65536};
}
// Unlike RoundF, this truncates toward zero after adding the half, so -10.7 gives -10. Writer and
// reader must both take the centre from here to get the same number.
inline int MapCenterRounded(int axis) { return TruncF(g_mapCenter[axis] + 0.5f); }

// cursize counts whole bytes, so the free bits of a partly filled last byte are taken off. With
// cursize 10 and 3 bits used in the last byte, the result is 80 - 5 = 75.
inline int BitsUsed(const msg_t *msg) { return msg->cursize * 8 - ((msg->bit & 7) ? 8 - (msg->bit & 7) : 0); }

// Integer of n bits: the low n mod 8 bits as a bit field, then whole bytes.
void WriteIntXor(msg_t *msg, uint32_t x, int n) {
  // With n 10 and x 0x2A5, the two low bits (1) go first, then the byte 0xA9. Bits of x above n
  // are dropped.
  const int lowBits = n & 7;
  if (lowBits) {
    MSG_WriteBits(msg, static_cast<int>(x & ((1u << lowBits) - 1)), lowBits);
    x >>= lowBits;
  }
  for (int i = 0; i < (n >> 3); ++i) {
    MSG_WriteByte(msg, static_cast<int>(x & 0xFF));
    x >>= 8;
  }
}

// Puts the pieces back in the order WriteIntXor sent them: for n 10 the two low bits, then the
// byte shifted up by 2. The result is still XORed with the old value, which the caller has to
// undo.
uint32_t ReadIntXor(msg_t *msg, int n) {
  const int lowBits = n & 7;
  uint32_t x = 0;
  int shift = 0;
  if (lowBits) {
    x = static_cast<uint32_t>(MSG_ReadBits(msg, lowBits)) & ((1u << lowBits) - 1);
    shift = lowBits;
  }
  for (int i = 0; i < (n >> 3); ++i) {
    x |= (static_cast<uint32_t>(MSG_ReadByte(msg)) & 0xFF) << shift;
    shift += 8;
  }
  return x;
}

// The short and long forms shared by the float codings (range [-half, half - 1], width bits).
void WriteFloatBody(msg_t *msg, uint32_t oldWord, uint32_t newWord, int half, int bits) {
  const float newValue = AsFloat(newWord);
  const int newInt = TruncF(newValue);
  const int oldInt = TruncF(AsFloat(oldWord));
  // -0.0 has no short form: its sign would be lost.
  if (static_cast<float>(newInt) == newValue && newWord != 0x80000000u && newInt >= -half && newInt < half &&
      oldInt >= -half && oldInt < half) {
    MSG_WriteOneBit(msg, 0);
    // XOR of the two shifted integers. With half 4096, old 10 and new 12 this is 4106 ^ 4108 = 6.
    // The low bits - 8 bits go first, then the upper eight as a byte. The old value may have a
    // fraction, because both sides truncate it in the same way.
    const uint32_t v = static_cast<uint32_t>((oldInt + half) ^ (newInt + half));
    const int lowBits = bits - 8;
    MSG_WriteBits(msg, static_cast<int>(v & ((1u << lowBits) - 1)), lowBits);
    MSG_WriteByte(msg, static_cast<int>((v >> lowBits) & 0xFF));
  } else {
    // Fractions, large values and -0.0 travel as the XOR of the two float words, which loses
    // nothing.
    MSG_WriteOneBit(msg, 1);
    MSG_WriteLong(msg, static_cast<int>(newWord ^ oldWord));
  }
}

uint32_t ReadFloatBody(msg_t *msg, uint32_t oldWord, int half, int bits) {
  if (MSG_ReadOneBit(msg) == 0) {
    const int lowBits = bits - 8;
    uint32_t v = static_cast<uint32_t>(MSG_ReadBits(msg, lowBits)) & ((1u << lowBits) - 1);
    v |= (static_cast<uint32_t>(MSG_ReadByte(msg)) & 0xFF) << lowBits;
    // 64-bit: an old value outside the range (from a damaged baseline) must not overflow.
    const int64_t oldInt = TruncF(AsFloat(oldWord));
    // Undoes the short form: for old 10 and v 6, (10 + 4096) ^ 6 is 4108, and less 4096 that is
    // 12.
    const int64_t value = ((oldInt + half) ^ static_cast<int64_t>(v)) - half;
    return AsWord(static_cast<float>(value));
  }
  return static_cast<uint32_t>(MSG_ReadLong(msg)) ^ oldWord;
}

// The angle is sent as it is, not mixed with the old value, so ReadAngleShort needs no old word.
void WriteAngleShort(msg_t *msg, uint32_t word) { MSG_WriteShort(msg, TruncF(AsFloat(word) * 182.04445f)); }
uint32_t ReadAngleShort(msg_t *msg) { return AsWord(static_cast<float>(MSG_ReadShort(msg)) * kAngleUnit); }

// Sends one value in the given coding. ReadFieldValue tests the families in the same order and
// must take exactly the bits written here: one bit more or less shifts whatever follows in the
// message. A new coding therefore needs its branch in both, and in MSG_FieldValuesEqual if it
// loses precision.
void WriteFieldValue(msg_t *msg, int time, uint32_t oldWord, uint32_t newWord, int bits) {
  if (IsIntegerCoding(bits)) {
    const int n = bits > 0 ? bits : -bits;
    // Zero costs a single bit, whatever the old value was.
    if (newWord == 0) {
      MSG_WriteOneBit(msg, 0);
      return;
    }
    MSG_WriteOneBit(msg, 1);
    // Only the low n bits travel. For a signed coding the reader restores the upper ones from the
    // sign bit.
    WriteIntXor(msg, newWord ^ oldWord, n);
    return;
  }
  if (bits == NETF_FLOAT) {
    const float f = AsFloat(newWord);
    if (f == 0.0f) {
      MSG_WriteOneBit(msg, 0);
      // The second bit keeps the sign of a zero, since -0.0f compares equal to 0.0f and would
      // otherwise come back as a different word.
      if (std::signbit(f)) MSG_WriteOneBit(msg, 1);
      else MSG_WriteOneBit(msg, 0);
      return;
    }
    MSG_WriteOneBit(msg, 1);
    WriteFloatBody(msg, oldWord, newWord, 4096, 13);
    return;
  }
  if (const ranged_coding_t *r = RangedCoding(bits)) {
    const ranged_space_t s = RangedSpace(r);
    // The step numbers are XORed, not the floats. Both sides quantise the old value with the same
    // row, so the reader can undo it.
    const uint32_t q = Quantise(r, s.space, AsFloat(oldWord)) ^ Quantise(r, s.space, AsFloat(newWord));
    MSG_WriteBits(msg, static_cast<int>(q), s.bits);
    return;
  }
  switch (bits) {
    case NETF_COLOR: {
      const uint32_t rgbOld = oldWord & 0xFFFFFF, rgbNew = newWord & 0xFFFFFF;
      const uint32_t aOld = oldWord >> 24, aNew = newWord >> 24;
      // Shortest form, for a colour that keeps its RGB while its alpha flips between 0 and 255.
      // The one bit is enough because the reader derives the new alpha from the old.
      if (rgbOld == rgbNew && ((aOld == 255 && aNew == 0) || (aOld == 0 && aNew == 255))) {
        MSG_WriteOneBit(msg, 1);
        return;
      }
      MSG_WriteOneBit(msg, 0);
      if (rgbOld == rgbNew) {
        MSG_WriteOneBit(msg, 1);
      } else {
        MSG_WriteOneBit(msg, 0);
        MSG_WriteByte(msg, static_cast<int>(newWord & 0xFF));
        MSG_WriteByte(msg, static_cast<int>((newWord >> 8) & 0xFF));
        MSG_WriteByte(msg, static_cast<int>((newWord >> 16) & 0xFF));
      }
      // Alpha keeps its upper five bits; the reader spreads them over eight again.
      MSG_WriteBits(msg, static_cast<int>(aNew >> 3), 5);
      return;
    }
    case NETF_SCALE_TENTHS:
      // Tenths above 1.0 in six bits, so 1.0 to 7.3 can be sent: 2.5 becomes 15. The mask wraps
      // values outside that range.
      MSG_WriteBits(msg, RoundF((AsFloat(newWord) - 1.0f) * 10.0f) & 63, 6);
      return;
    case NETF_ANGLE_SHORT:
      WriteAngleShort(msg, newWord);
      return;
    case NETF_LONG:
      MSG_WriteLong(msg, static_cast<int>(newWord ^ oldWord));
      return;
    case NETF_INTEGRAL_FLOAT:
      WriteFloatBody(msg, oldWord, newWord, 4096, 13);
      return;
    case NETF_COORD_Z:
    case NETF_COORD_Y:
    case NETF_COORD_X: {
      // Coordinates travel as whole numbers, so the fraction is lost here. From 100.4 to 130.6 the
      // numbers are 100 and 131, the difference is 31, and the short form sends 31 + 64 = 95.
      const int n = RoundF(AsFloat(newWord));
      const int o = RoundF(AsFloat(oldWord));
      const int64_t diff = static_cast<int64_t>(n) - o;
      if (diff >= -64 && diff <= 63) {
        MSG_WriteOneBit(msg, 0);
        MSG_WriteBits(msg, static_cast<int>(diff + 64), 7);
      } else {
        MSG_WriteOneBit(msg, 1);
        // The long form holds -32768 to 32767 around the centre for X and Y and -65536 to 65535
        // for Z, moved up by the offset to start at 0. With centre 0 on the X axis, going from 100
        // to 500 sends 32868 ^ 33268 = 400.
        const coord_coding_t c = CoordCoding(bits);
        // In 64 bits: a script's map centre may lie anywhere (no number is the int's least), and a
        // coordinate less such a centre passed the int. The written low bits are the same.
        const int64_t r = MapCenterRounded(c.axis);
        const uint32_t v =
            static_cast<uint32_t>(int64_t{o} - r + c.offset) ^ static_cast<uint32_t>(int64_t{n} - r + c.offset);
        MSG_WriteBits(msg, static_cast<int>(v), c.bits);
      }
      return;
    }
    case NETF_EVENT_PARM:
    case NETF_EVENT:
      MSG_WriteByte(msg, static_cast<int>(newWord & 0xFF));
      return;
    case NETF_HUNDREDS:
      // The remainder is lost: 1250 is sent as 12 and reads back as 1200. Seven bits reach 12700.
      MSG_WriteBits(msg, static_cast<int>(newWord) / 100, 7);
      return;
    case NETF_ENTITY_NUM: {
      // ENTITYNUM_WORLD takes one bit and entity 0 takes two. Other numbers take two flag bits and
      // ten more, split as two low bits and a byte: 70 is sent as 2 and 17, since 17 * 4 + 2 = 70.
      // Ten bits hold numbers up to 1023.
      const int number = static_cast<int>(newWord);
      if (number == ENTITYNUM_WORLD) {
        MSG_WriteOneBit(msg, 1);
      } else if (number == 0) {
        MSG_WriteOneBit(msg, 0);
        MSG_WriteOneBit(msg, 1);
      } else {
        MSG_WriteOneBit(msg, 0);
        MSG_WriteOneBit(msg, 0);
        MSG_WriteBits(msg, number & 3, 2);
        MSG_WriteByte(msg, (number >> 2) & 0xFF);
      }
      return;
    }
    case NETF_TIME: {
      const int value = static_cast<int>(newWord);
      // How far the value lies before the message's time. Up to 255 back fits the short form; a
      // time in the future or further back goes whole. The 64-bit difference cannot overflow.
      const int64_t back = static_cast<int64_t>(time) - value;
      if (back >= 0 && back <= 255) {
        MSG_WriteOneBit(msg, 0);
        MSG_WriteBits(msg, static_cast<int>(back), 8);
      } else {
        MSG_WriteOneBit(msg, 1);
        MSG_WriteLong(msg, value);
      }
      return;
    }
    case NETF_BIT_FLAGS: {
      const uint32_t x = oldWord ^ newWord;
      // True when exactly one flag changed, since x & (x - 1) clears the lowest set bit. From 0x12
      // to 0x10, x is 2 and the bit number 1 is sent. The long form carries the new word itself,
      // not an XOR.
      if (x && !(x & (x - 1))) {
        MSG_WriteOneBit(msg, 0);
        MSG_WriteBits(msg, BitLength(x) - 1, 5);
      } else {
        // All 32 bits travel: a three-byte form would lose the flags above bit 23.
        MSG_WriteOneBit(msg, 1);
        MSG_WriteLong(msg, static_cast<int>(newWord));
      }
      return;
    }
    case NETF_ZERO_OR_INTEGRAL_FLOAT: {
      if (newWord == 0) {
        MSG_WriteOneBit(msg, 0);
        return;
      }
      MSG_WriteOneBit(msg, 1);
      // The same body as the other float codings with a smaller range: whole numbers from -2048 to
      // 2047 take the short form.
      WriteFloatBody(msg, oldWord, newWord, 2048, 12);
      return;
    }
    case NETF_ZERO_OR_ANGLE:
      if (newWord == 0) {
        MSG_WriteOneBit(msg, 0);
      } else {
        MSG_WriteOneBit(msg, 1);
        WriteAngleShort(msg, newWord);
      }
      return;
    default:
      // No table uses another coding; send the word whole rather than lose it.
      MSG_WriteLong(msg, static_cast<int>(newWord ^ oldWord));
      return;
  }
}

// Decodes what WriteFieldValue wrote for the same coding. oldWord must be the old value the writer
// used, or the XOR forms give a wrong result; time must be the writer's as well, because the short
// form of NETF_TIME counts back from it.
uint32_t ReadFieldValue(msg_t *msg, int time, uint32_t oldWord, uint32_t destWord, int bits) {
  if (IsIntegerCoding(bits)) {
    const int n = bits > 0 ? bits : -bits;
    if (MSG_ReadOneBit(msg) == 0) return 0;  // a read past the end lands here too
    // Shifting a 32-bit value by 32 is undefined, so the full width gets its mask separately.
    const uint32_t mask = n == 32 ? 0xFFFFFFFFu : (1u << n) - 1;
    uint32_t value = (ReadIntXor(msg, n) ^ oldWord) & mask;
    // Extends the sign of a signed coding. With bits -8 a received 0xFD has its top bit set and
    // becomes 0xFFFFFFFD, which is -3.
    if (bits < 0 && n < 32 && (value & (1u << (n - 1)))) value |= ~mask;
    return value;
  }
  if (bits == NETF_FLOAT) {
    if (MSG_ReadOneBit(msg) == 0) return MSG_ReadOneBit(msg) == 1 ? 0x80000000u : 0;
    return ReadFloatBody(msg, oldWord, 4096, 13);
  }
  if (const ranged_coding_t *r = RangedCoding(bits)) {
    const ranged_space_t s = RangedSpace(r);
    // The mask keeps a negative result of MSG_ReadBits within the coding's width.
    const uint32_t received = static_cast<uint32_t>(MSG_ReadBits(msg, s.bits)) & ((1u << s.bits) - 1);
    const uint32_t q = Quantise(r, s.space, AsFloat(oldWord)) ^ received;
    // The step number becomes a value on the coding's grid, so the result is the rounded number
    // rather than the one the writer held.
    return AsWord(r->min + static_cast<float>(q) / r->steps);
  }
  switch (bits) {
    case NETF_COLOR: {
      if (MSG_ReadOneBit(msg) == 1) {
        // The flip form is sent only when the old alpha is 0 or 255, so a non-zero old alpha means
        // that the new one is 0.
        const uint32_t alpha = (oldWord >> 24) ? 0u : 255u;
        return (oldWord & 0xFFFFFF) | (alpha << 24);
      }
      uint32_t rgb;
      if (MSG_ReadOneBit(msg) == 1) {
        rgb = destWord & 0xFFFFFF;
      } else {
        rgb = static_cast<uint32_t>(MSG_ReadByte(msg)) & 0xFF;
        rgb |= (static_cast<uint32_t>(MSG_ReadByte(msg)) & 0xFF) << 8;
        rgb |= (static_cast<uint32_t>(MSG_ReadByte(msg)) & 0xFF) << 16;
      }
      const uint32_t v = static_cast<uint32_t>(MSG_ReadBits(msg, 5)) & 31;
      // Repeats the upper bits in the low ones so that both ends survive: 31 becomes 248 | 7 = 255
      // and 0 stays 0. A value between them shifts a little: alpha 200 is sent as 25 and reads
      // back as 206.
      return rgb | (((v << 3) | (v >> 2)) << 24);
    }
    case NETF_SCALE_TENTHS:
      return AsWord(1.0f + 0.1f * static_cast<float>(MSG_ReadBits(msg, 6) & 63));
    case NETF_ANGLE_SHORT:
      return ReadAngleShort(msg);
    case NETF_LONG:
      return static_cast<uint32_t>(MSG_ReadLong(msg)) ^ oldWord;
    case NETF_INTEGRAL_FLOAT:
      return ReadFloatBody(msg, oldWord, 4096, 13);
    case NETF_COORD_Z:
    case NETF_COORD_Y:
    case NETF_COORD_X: {
      if (MSG_ReadOneBit(msg) == 0) {
        // The counterpart of the short form: 95 - 64 = 31 is added to the old value rounded to
        // 100, which gives 131.
        const int delta = (MSG_ReadBits(msg, 7) & 127) - 64;
        return AsWord(static_cast<float>(static_cast<int64_t>(RoundF(AsFloat(oldWord))) + delta));
      }
      const coord_coding_t c = CoordCoding(bits);
      const int r = MapCenterRounded(c.axis);
      const uint32_t v = static_cast<uint32_t>(MSG_ReadBits(msg, c.bits)) & ((1u << c.bits) - 1);
      const int64_t base = static_cast<int64_t>(TruncF(AsFloat(oldWord))) - r + c.offset;
      const int64_t value = (base ^ static_cast<int64_t>(v)) + r - c.offset;
      return AsWord(static_cast<float>(value));
    }
    case NETF_EVENT_PARM:
    case NETF_EVENT:
      return static_cast<uint32_t>(MSG_ReadByte(msg)) & 0xFF;
    case NETF_HUNDREDS:
      return static_cast<uint32_t>((MSG_ReadBits(msg, 7) & 127) * 100);
    case NETF_ENTITY_NUM: {
      if (MSG_ReadOneBit(msg) == 1) return ENTITYNUM_WORLD;
      if (MSG_ReadOneBit(msg) == 1) return 0;
      const int low = MSG_ReadBits(msg, 2) & 3;
      const int high = MSG_ReadByte(msg) & 0xFF;
      return static_cast<uint32_t>(low | (high << 2));
    }
    case NETF_TIME:
      if (MSG_ReadOneBit(msg) == 0)
        return static_cast<uint32_t>(time) - static_cast<uint32_t>(MSG_ReadBits(msg, 8) & 0xFF);
      return static_cast<uint32_t>(MSG_ReadLong(msg));
    case NETF_BIT_FLAGS:
      // The short form names one flag to flip in the old word, so an old word that differs from
      // the writer's leaves the other flags wrong.
      if (MSG_ReadOneBit(msg) == 0) return oldWord ^ (1u << (MSG_ReadBits(msg, 5) & 31));
      return static_cast<uint32_t>(MSG_ReadLong(msg));
    case NETF_ZERO_OR_INTEGRAL_FLOAT:
      if (MSG_ReadOneBit(msg) == 0) return 0;
      return ReadFloatBody(msg, oldWord, 2048, 12);
    case NETF_ZERO_OR_ANGLE:
      if (MSG_ReadOneBit(msg) == 0) return 0;
      return ReadAngleShort(msg);
    default:
      return static_cast<uint32_t>(MSG_ReadLong(msg)) ^ oldWord;
  }
}

// The codings whose value the debug print shows as a float.
inline bool IsFloatCoding(int bits) {
  switch (bits) {
    case NETF_FLOAT:
    case NETF_RANGED_400_TENTHS:
    case NETF_RANGED_6_TENTHS:
    case NETF_RANGED_180_TENTHS:
    case NETF_RANGED_90_TENTHS:
    case NETF_RANGED_1_TENTHS:
    case NETF_RANGED_1_HUNDREDTHS:
    case NETF_RANGED_FRACTION_THOUSANDTHS:
    case NETF_RANGED_FRACTION_HUNDREDTHS:
    case NETF_COLOR:
    case NETF_SCALE_TENTHS:
    case NETF_ANGLE_SHORT:
    case NETF_LONG:
    case NETF_INTEGRAL_FLOAT:
    case NETF_COORD_Z:
    case NETF_COORD_Y:
    case NETF_COORD_X:
    case NETF_ZERO_OR_INTEGRAL_FLOAT:
    case NETF_ZERO_OR_ANGLE:
      return true;
    default:
      return false;
  }
}

// The client's dvar; absent on a dedicated server. Looked up on every call: a record kept from
// before a reset of the dvars would name whatever dvar took its slot.
const dvar_t *ShowNetDvar() {
  const dvar_t *dvar = Dvar_FindVar("cl_shownet");
  return dvar && dvar->type == DVAR_TYPE_INT ? dvar : nullptr;
}

// A setting of 2 or more prints for each caller. Otherwise the setting must equal the caller's own
// level, which is -1 for entities and structs and -2 for player states.
bool ShowNet(int level) {
  const dvar_t *shownet = ShowNetDvar();
  if (!shownet) return false;
  const int v = shownet->current.integer;
  return v >= 2 || v == level;
}

// 1 + the index of the last row that needs an update, or 0. Scanning from the end stops at the
// first changed row met: the rows before it do not decide the count.
int LastChangedRow(const void *from, const void *to, const net_field_t *table, int count) {
  for (int i = count - 1; i >= 0; --i) {
    // The words are compared first, since that settles most rows cheaply. A row whose change its
    // coding cannot carry counts as unchanged.
    const uint32_t a = GetWord(from, table[i].offset), b = GetWord(to, table[i].offset);
    if (a != b && !MSG_FieldValuesEqual(a, b, table[i].bits)) return i + 1;
  }
  return 0;
}

}  // namespace

void MSG_SetMapCenter(const float *center) {
  g_mapCenter[0] = center[0];
  g_mapCenter[1] = center[1];
  g_mapCenter[2] = center[2];
}
const float *MSG_GetMapCenter() { return g_mapCenter; }

// Tells whether two values are the same once coded, so that no bits are spent on a change the
// reader could not see. Under NETF_HUNDREDS 1250 and 1299 are equal, and under a coordinate coding
// 9.6 and 10.4 are, as both round to 10. Codings without a case here count as equal only when the
// words are identical.
bool MSG_FieldValuesEqual(uint32_t oldWord, uint32_t newWord, int bits) {
  if (oldWord == newWord) return true;
  if (const ranged_coding_t *r = RangedCoding(bits)) {
    const ranged_space_t s = RangedSpace(r);
    return Quantise(r, s.space, AsFloat(oldWord)) == Quantise(r, s.space, AsFloat(newWord));
  }
  switch (bits) {
    case NETF_ANGLE_SHORT:
    case NETF_ZERO_OR_ANGLE:
      return Angle16(AsFloat(oldWord)) == Angle16(AsFloat(newWord));
    case NETF_HUNDREDS:
      return static_cast<int>(oldWord) / 100 == static_cast<int>(newWord) / 100;
    case NETF_COORD_Z:
    case NETF_COORD_Y:
    case NETF_COORD_X:
      return RoundF(AsFloat(oldWord)) == RoundF(AsFloat(newWord));
    default:
      return false;
  }
}

namespace {
// One field: the changed bit (unless the row is always sent), then its coding.
inline void WriteField(msg_t *msg, int time, const void *from, const void *to, const net_field_t &field,
                       bool againstZero) {
  // againstZero replaces the old value by 0 and leaves from unread. The field is then sent even if
  // it did not change, and the reader must pass the same flag.
  const uint32_t oldWord = againstZero ? 0 : GetWord(from, field.offset);
  const uint32_t newWord = GetWord(to, field.offset);
  // A row marked NETF_ALWAYS has no changed bit, so its value must follow in the message each time
  // the row is written.
  if (field.changeHints != NETF_ALWAYS) {
    if (!againstZero && (oldWord == newWord || MSG_FieldValuesEqual(oldWord, newWord, field.bits))) {
      MSG_WriteOneBit(msg, 0);
      return;
    }
    MSG_WriteOneBit(msg, 1);
  }
  WriteFieldValue(msg, time, oldWord, newWord, field.bits);
}
}  // namespace

void MSG_WriteDeltaField(msg_t *msg, int time, const void *from, const void *to, const net_field_t *field,
                         bool againstZero) {
  WriteField(msg, time, from, to, *field, againstZero);
}

namespace {
inline void ReadField(msg_t *msg, int time, const void *from, void *to, const net_field_t &field, bool print,
                      bool againstZero) {
  const uint32_t oldWord = againstZero ? 0 : GetWord(from, field.offset);
  uint32_t value;
  // A changed bit that is not 1, which includes a failed read, keeps the old value. Because that
  // value is then stored in to, the field is set in both cases and to need not start as a copy of
  // from. With againstZero the kept value is 0.
  if (field.changeHints != NETF_ALWAYS && MSG_ReadOneBit(msg) != 1) {
    value = oldWord;
  } else {
    value = ReadFieldValue(msg, time, oldWord, GetWord(to, field.offset), field.bits);
    if (print) {
      if (IsFloatCoding(field.bits))
        Com_Printf(CON_CHANNEL_SYSTEM, "%s:%f ", field.name, static_cast<double>(AsFloat(value)));
      else Com_Printf(CON_CHANNEL_SYSTEM, "%s:%i ", field.name, static_cast<int>(value));
    }
  }
  SetWord(to, field.offset, value);
}
}  // namespace

void MSG_ReadDeltaField(msg_t *msg, int time, const void *from, void *to, const net_field_t *field, bool print,
                        bool againstZero) {
  ReadField(msg, time, from, to, *field, print, againstZero);
}

// Writes one record as: an optional leading 1, the record's number, a 0 for "not removed", a bit
// for "has changes", the row count and the rows up to the last changed one. Returns the number of
// bits written. When nothing changed and force is off, it writes nothing and returns 0, so the
// record is simply missing from the message.
int MSG_WriteDeltaStruct(msg_t *msg, int time, const void *from, const void *to, bool force, int count, int numberBits,
                         const net_field_t *table, bool leadingBit) {
  const int start = BitsUsed(msg);
  const int lastChanged = LastChangedRow(from, to, table, count);
  if (!lastChanged && !force) return 0;
  if (leadingBit) MSG_WriteOneBit(msg, 1);
  // The number is taken from the first word of the record, so a struct sent this way has to begin
  // with it.
  MSG_WriteEntityIndex(msg, static_cast<int>(GetWord(to, 0)), numberBits);
  MSG_WriteOneBit(msg, 0);
  if (!lastChanged) {
    MSG_WriteOneBit(msg, 0);
  } else {
    MSG_WriteOneBit(msg, 1);
    // The width comes from the table's row count, so both sides must have tables of the same
    // length: 20 rows need BitLength(20) = 5 bits.
    MSG_WriteBits(msg, lastChanged, BitLength(static_cast<uint32_t>(count)));
    for (int i = 0; i < lastChanged; ++i) WriteField(msg, time, from, to, table[i], false);
  }
  return BitsUsed(msg) - start;
}

// Starts at the removal bit: the leading bit and the number have been read by then, and the number
// comes in as a parameter. Returns 1 for a removed record, leaving to untouched, and 0 otherwise.
int MSG_ReadDeltaStruct(msg_t *msg, int time, const void *from, void *to, int number, int count,
                        const net_field_t *table) {
  if (MSG_ReadOneBit(msg) != 0) return 1;
  if (MSG_ReadOneBit(msg) != 1) {
    // Copies the number and one further word per table row, so the struct must be laid out as
    // exactly those words.
    memcpy(to, from, static_cast<size_t>(count + 1) * 4);
    return 0;
  }
  const int lastChanged = MSG_ReadBits(msg, BitLength(static_cast<uint32_t>(count)));
  // The width can hold more than count (5 bits reach 31 for 20 rows), so the value is checked
  // before it bounds the loop over the table.
  if (lastChanged < 0 || lastChanged > count) {
    msg->overflowed = 1;
    return 0;
  }
  SetWord(to, 0, static_cast<uint32_t>(number));
  const bool print = ShowNet(-1);
  for (int i = 0; i < lastChanged; ++i) ReadField(msg, time, from, to, table[i], print, false);
  // Rows past the last changed one were not sent and take their old values.
  for (int i = lastChanged; i < count; ++i) SetWord(to, table[i].offset, GetWord(from, table[i].offset));
  return 0;
}

// A null to means removal and needs a valid from for the number. Otherwise the layout is that of
// MSG_WriteDeltaStruct without a leading bit, except that the field table depends on the entity's
// type and the row count has a fixed width.
void MSG_WriteDeltaEntity(msg_t *msg, int time, const entity_state_t *from, const entity_state_t *to, bool force) {
  if (!to) {
    MSG_WriteEntityIndex(msg, from->number, GENTITYNUM_BITS);
    MSG_WriteOneBit(msg, 1);
    if (ShowNet(-1)) Com_Printf(CON_CHANNEL_SYSTEM, "W|%3i: #%-3i remove\n", msg->cursize, from->number);
    return;
  }
  const net_field_list_t &list = MSG_GetEntityFieldList(to->eType);
  const int lastChanged = LastChangedRow(from, to, list.fields, list.count);
  if (!lastChanged && !force) return;
  MSG_WriteEntityIndex(msg, to->number, GENTITYNUM_BITS);
  MSG_WriteOneBit(msg, 0);
  if (!lastChanged) {
    MSG_WriteOneBit(msg, 0);
    return;
  }
  MSG_WriteOneBit(msg, 1);
  // Seven bits whatever the type, since the reader takes the count before it knows which list
  // applies. A list may therefore have at most 127 rows.
  MSG_WriteBits(msg, lastChanged, 7);
  for (int i = 0; i < lastChanged; ++i) WriteField(msg, time, from, to, list.fields[i], false);
}

// Returns 1 when the entity was removed and 0 otherwise, also after a damaged count; that case
// shows in msg->overflowed.
int MSG_ReadDeltaEntity(msg_t *msg, int time, const entity_state_t *from, entity_state_t *to, int number) {
  if (MSG_ReadOneBit(msg) != 0) {
    if (ShowNet(-1)) Com_Printf(CON_CHANNEL_SYSTEM, "%3i: #%-3i remove\n", msg->readcount, number);
    return 1;
  }
  if (MSG_ReadOneBit(msg) != 1) {
    *to = *from;
    return 0;
  }
  const int lastChanged = MSG_ReadBits(msg, 7);
  if (lastChanged < 0) return 0;  // overflowed
  to->number = number;
  const bool print = ShowNet(-1);
  if (print) Com_Printf(CON_CHANNEL_SYSTEM, "%3i: #%-3i ", msg->readcount, number);
  if (lastChanged == 0) {
    // A changed record with no rows: nothing but the number differs.
    const net_field_list_t &list = MSG_GetEntityFieldList(from->eType);
    for (int i = 0; i < list.count; ++i) SetWord(to, list.fields[i].offset, GetWord(from, list.fields[i].offset));
    return 0;
  }
  // The first row is read with list 0 because the entity's list is not known yet: it is chosen by
  // eType, which this row has to deliver. Row 0 must therefore be the eType row, with the same
  // coding, in each list.
  MSG_ReadDeltaField(msg, time, from, to, &s_netFieldList[0].fields[0], print, false);
  const net_field_list_t &list = MSG_GetEntityFieldList(to->eType);
  // Possible only now, because the limit is the length of the list chosen by the new type.
  if (lastChanged > list.count) {
    msg->overflowed = 1;
    return 0;
  }
  if (msg_dumpEnts && msg_dumpEnts->current.enabled)
    Com_Printf(CON_CHANNEL_CLIENT, "%3i: changed ent, eType %s\n", number, MSG_EntityTypeName(to->eType));
  // Starts at 1, since row 0 has already been taken from the message.
  for (int i = 1; i < lastChanged; ++i) ReadField(msg, time, from, to, list.fields[i], print, false);
  for (int i = lastChanged; i < list.count; ++i)
    SetWord(to, list.fields[i].offset, GetWord(from, list.fields[i].offset));
  if (print) Com_Printf(CON_CHANNEL_SYSTEM, "\n");
  return 0;
}

void MSG_WriteDeltaArchivedEntity(msg_t *msg, int time, const archived_entity_t *from, const archived_entity_t *to,
                                  bool force) {
  MSG_WriteDeltaStruct(msg, time, from, to, force, static_cast<int>(ARRAY_COUNT(archivedEntityFields)), GENTITYNUM_BITS,
                       archivedEntityFields, false);
}

int MSG_ReadDeltaArchivedEntity(msg_t *msg, int time, const archived_entity_t *from, archived_entity_t *to,
                                int number) {
  return MSG_ReadDeltaStruct(msg, time, from, to, number, static_cast<int>(ARRAY_COUNT(archivedEntityFields)),
                             archivedEntityFields);
}

// A null from stands for an all-zero state, so a new client is sent in full. A null to means
// removal and writes the leading bit, the index and the removal bit in the order
// MSG_WriteDeltaStruct uses.
void MSG_WriteDeltaClientState(msg_t *msg, int time, const client_state_t *from, const client_state_t *to, bool force) {
  static const client_state_t zero{};
  if (!from) from = &zero;
  if (!to) {
    MSG_WriteOneBit(msg, 1);
    MSG_WriteEntityIndex(msg, from->clientIndex, 6);
    MSG_WriteOneBit(msg, 1);
    return;
  }
  MSG_WriteDeltaStruct(msg, time, from, to, force, static_cast<int>(ARRAY_COUNT(clientStateFields)), 6,
                       clientStateFields, true);
}

int MSG_ReadDeltaClientState(msg_t *msg, int time, const client_state_t *from, client_state_t *to, int number) {
  static const client_state_t zero{};
  if (!from) from = &zero;
  return MSG_ReadDeltaStruct(msg, time, from, to, number, static_cast<int>(ARRAY_COUNT(clientStateFields)),
                             clientStateFields);
}

// One bit covers an unchanged objective. Otherwise the table goes out whole, without a row count,
// and an unchanged row that has a changed bit costs that one bit.
void MSG_WriteDeltaObjective(msg_t *msg, int time, const objective_t *from, const objective_t *to) {
  constexpr int count = static_cast<int>(ARRAY_COUNT(objectiveFields));
  bool equal = true;
  for (int i = 0; i < count && equal; ++i)
    equal = GetWord(from, objectiveFields[i].offset) == GetWord(to, objectiveFields[i].offset);
  if (equal) {
    MSG_WriteOneBit(msg, 0);
    return;
  }
  MSG_WriteOneBit(msg, 1);
  for (int i = 0; i < count; ++i) MSG_WriteDeltaField(msg, time, from, to, &objectiveFields[i], false);
}

void MSG_ReadDeltaObjective(msg_t *msg, int time, const objective_t *from, objective_t *to) {
  // An unchanged objective leaves to as it is, so the caller must have filled it beforehand.
  // MSG_ReadDeltaPlayerState does so by copying the whole old state first.
  if (MSG_ReadOneBit(msg) != 1) return;
  const bool print = ShowNet(-2);
  for (int i = 0; i < static_cast<int>(ARRAY_COUNT(objectiveFields)); ++i)
    MSG_ReadDeltaField(msg, time, from, to, &objectiveFields[i], print, false);
}

void MSG_WriteDeltaHudElems(msg_t *msg, int time, const hudelem_t *from, const hudelem_t *to, int count) {
  constexpr int rows = static_cast<int>(ARRAY_COUNT(hudElemFields));
  // Elements in use must stand together at the front: the count stops at the first one whose type
  // is 0, and elements after a gap are not sent. Five bits hold up to 31.
  int inUse = 0;
  while (inUse < count && inUse < MAX_HUDELEMS && to[inUse].type) ++inUse;
  MSG_WriteBits(msg, inUse, 5);
  for (int i = 0; i < inUse; ++i) {
    // This is the index of the last changed row, not a count as in the other writers. An element
    // without changes still sends row 0, and both loops run up to and including last.
    int last = 0;
    for (int r = 0; r < rows; ++r)
      if (!MSG_FieldValuesEqual(GetWord(&from[i], hudElemFields[r].offset), GetWord(&to[i], hudElemFields[r].offset),
                                hudElemFields[r].bits))
        last = r;
    MSG_WriteBits(msg, last, 6);
    for (int r = 0; r <= last; ++r) MSG_WriteDeltaField(msg, time, &from[i], &to[i], &hudElemFields[r], false);
  }
}

void MSG_ReadDeltaHudElems(msg_t *msg, int time, const hudelem_t *from, hudelem_t *to, int count) {
  constexpr int rows = static_cast<int>(ARRAY_COUNT(hudElemFields));
  const int inUse = MSG_ReadBits(msg, 5);
  // Compared with the size of the caller's array before it is used as an index limit.
  if (inUse < 0 || inUse > count) {
    msg->overflowed = 1;
    return;
  }
  const bool print = ShowNet(-2);
  for (int i = 0; i < inUse; ++i) {
    const int last = MSG_ReadBits(msg, 6);
    if (last < 0 || last >= rows) {
      msg->overflowed = 1;
      return;
    }
    for (int r = 0; r <= last; ++r) MSG_ReadDeltaField(msg, time, &from[i], &to[i], &hudElemFields[r], print, false);
  }
  // Clears elements that were in use in the old copy but lie past the new count. It stops at the
  // first type 0, which is enough because used elements stand at the front.
  for (int i = inUse; i < count && to[i].type; ++i) memset(&to[i], 0, sizeof(to[i]));
}

// ---- Player state ----

namespace {

// True means that the fields under the archive rule are sent. False means the client can take them
// from its own record, which needs the origin it reported to be near the server's and the command
// time to be the same.
bool ArchiveBit(const msg_ps_context_t *context, const player_state_t *to) {
  if (!context || context->archiveRuleDisabled || !context->clientArchive) return true;
  float distSq = 0;
  for (int i = 0; i < 3; ++i) {
    const float d = to->origin[i] - context->reportedOrigin[i];
    distSq += d * d;
  }
  // Limits on the squared distance: 0.01 stands for 0.1 units and 100 for 10 units, the wider one
  // when flag 0x4000 is set. An offset of 0.06 on two axes gives 0.0072 and passes the smaller
  // limit.
  const float limit = (to->eFlags & 0x4000) ? 100.0f : 0.01f;
  // Negated so that a NaN distance also sends the fields.
  if (!(distSq <= limit)) return true;
  return context->reportedCommandTime != to->commandTime;
}

// Writes a list of changes: a 1 bit, an 8-bit index and the value for each differing element, then
// a 0 bit to end it. The cap keeps a large value at the highest one the width holds: 1500 rounds
// of ammo go out as 1023, where the low ten bits alone would read 476.
template <typename T>
void WriteArrayChanges(msg_t *msg, const T *from, const T *to, int count, int valueBits, int cap) {
  for (int i = 0; i < count; ++i) {
    if (from[i] == to[i]) continue;
    MSG_WriteOneBit(msg, 1);
    MSG_WriteBits(msg, i, 8);
    int value = static_cast<int>(to[i]);
    if (value > cap) value = cap;
    MSG_WriteBits(msg, value, valueBits);
  }
  MSG_WriteOneBit(msg, 0);
}

void WriteHeatChanges(msg_t *msg, const float *from, const float *to) {
  for (int i = 0; i < MAX_WEAPONS; ++i) {
    // Compared as words, which also tells 0.0 from -0.0. The fraction is dropped on sending, so
    // 55.9 arrives as 55. The list has the shape WriteArrayChanges produces, and ReadArrayChanges
    // reads both.
    if (AsWord(from[i]) == AsWord(to[i])) continue;
    MSG_WriteOneBit(msg, 1);
    MSG_WriteBits(msg, i, 8);
    MSG_WriteBits(msg, TruncF(to[i]), 7);
  }
  MSG_WriteOneBit(msg, 0);
}

// Reads index/value pairs until a 0 bit; returns false on a damaged list.
template <typename Store>
bool ReadArrayChanges(msg_t *msg, int count, int valueBits, Store store) {
  // Bounds the loop for a list that does not end. The writers send at most count pairs, so twice
  // that leaves room to spare.
  for (int guard = 0; guard <= count * 2 + 1; ++guard) {
    const int more = MSG_ReadOneBit(msg);
    if (more == 0) return true;
    if (more < 0) return false;
    const int index = MSG_ReadBits(msg, 8);
    const int value = MSG_ReadBits(msg, valueBits);
    // index goes into a fixed array in the caller's store function, and its 8 bits may exceed
    // count, so it is checked before the call.
    if (index < 0 || index >= count || value < 0) {
      msg->overflowed = 1;
      return false;
    }
    store(index, value);
  }
  // More pairs than a list can hold: the list never ended.
  msg->overflowed = 1;
  return false;
}

}  // namespace

// Writes the parts in a fixed order that the reader follows without markers: archive bit, row
// count, rows, stats, four weapon lists, objectives, HUD elements, weapon models. A null from
// means an all-zero old state, and a null context switches the archive rule off.
void MSG_WriteDeltaPlayerState(msg_t *msg, int time, const msg_ps_context_t *context, const player_state_t *from,
                               const player_state_t *to) {
  static const player_state_t zero{};
  if (!from) from = &zero;
  const bool ruleDisabled = !context || context->archiveRuleDisabled;
  const bool archiveBit = ArchiveBit(context, to);
  MSG_WriteBits(msg, archiveBit ? 1 : 0, 1);

  constexpr int rows = static_cast<int>(ARRAY_COUNT(playerStateFields));
  const bool anglesMayChange =
      ruleDisabled || (to->otherFlags & 0x2) || ((from->eFlags ^ to->eFlags) & 0x2) || to->pm_type == 5;
  bool changed[rows];
  int lastChanged = 0;
  for (int i = 0; i < rows; ++i) {
    const net_field_t &f = playerStateFields[i];
    const bool differs = !MSG_FieldValuesEqual(GetWord(from, f.offset), GetWord(to, f.offset), f.bits);
    // An angle row must pass the extra condition. While the archive rule is on, NETF_ARCHIVE rows
    // follow the archive bit alone: with it set they are sent even if equal, and with it clear
    // they are held back even if they differ, because the reader then gets them from the client's
    // own record.
    if (f.bits == NETF_ANGLE_SHORT) changed[i] = anglesMayChange && differs;
    else if (f.changeHints == NETF_ARCHIVE && !ruleDisabled) changed[i] = archiveBit;
    else changed[i] = differs;
    if (changed[i]) lastChanged = i + 1;
  }
  MSG_WriteBits(msg, lastChanged, 8);
  for (int i = 0; i < lastChanged; ++i) {
    const net_field_t &f = playerStateFields[i];
    // NETF_ALWAYS rows must go out even when unchanged, since the reader expects no changed bit
    // there and would take a 0 bit as the start of the value. Other held-back rows need the
    // explicit 0 bit. Archive rows are coded against zero while the rule is on, so they do not
    // depend on the old state.
    if (f.changeHints == NETF_ALWAYS || changed[i])
      MSG_WriteDeltaField(msg, time, from, to, &f, f.changeHints == NETF_ARCHIVE && !ruleDisabled);
    else MSG_WriteOneBit(msg, 0);
  }

  int statMask = 0;
  for (int i = 0; i < MAX_STATS; ++i)
    if (from->stats[i] != to->stats[i]) statMask |= 1 << i;
  if (!statMask) {
    MSG_WriteOneBit(msg, 0);
  } else {
    MSG_WriteOneBit(msg, 1);
    // One bit per stat, followed by the marked stats in index order. The widths differ from stat
    // to stat, and the reader repeats them.
    MSG_WriteBits(msg, statMask, 5);
    if (statMask & 1) MSG_WriteShort(msg, to->stats[0]);
    if (statMask & 2) MSG_WriteShort(msg, to->stats[1]);
    if (statMask & 4) MSG_WriteShort(msg, to->stats[2]);
    if (statMask & 8) MSG_WriteBits(msg, to->stats[3], 6);
    if (statMask & 16) MSG_WriteByte(msg, to->stats[4]);
  }

  // The caller vouches that ammo, clips, heat and overheat are the same as in from; nothing is
  // compared here, so a wrong flag loses the changes.
  if (context && context->weaponArraysSame) {
    // Four lists with no changes.
    for (int i = 0; i < 4; ++i) MSG_WriteOneBit(msg, 0);
  } else {
    WriteArrayChanges(msg, from->ammo, to->ammo, MAX_WEAPONS, 10, 1023);
    WriteArrayChanges(msg, from->ammoclip, to->ammoclip, MAX_WEAPONS, 7, 127);
    WriteHeatChanges(msg, from->heatpercent, to->heatpercent);
    // The list shape of WriteArrayChanges with a single bit for the value.
    for (int i = 0; i < MAX_WEAPONS; ++i) {
      if (from->overheat[i] == to->overheat[i]) continue;
      MSG_WriteOneBit(msg, 1);
      MSG_WriteBits(msg, i, 8);
      MSG_WriteBits(msg, to->overheat[i] & 1, 1);
    }
    MSG_WriteOneBit(msg, 0);
  }

  const bool objectivesSame = context && context->objectivesSame;
  if (objectivesSame || !memcmp(from->objectives, to->objectives, sizeof(to->objectives))) {
    MSG_WriteOneBit(msg, 0);
  } else {
    MSG_WriteOneBit(msg, 1);
    // Once one objective differs, the whole array is sent. The state goes ahead of each
    // objective's delta in three bits of its own.
    for (int i = 0; i < MAX_OBJECTIVES; ++i) {
      MSG_WriteBits(msg, to->objectives[i].state, 3);
      MSG_WriteDeltaObjective(msg, time, &from->objectives[i], &to->objectives[i]);
    }
  }

  if ((context && context->hudElemsSame) || (!memcmp(from->hudElemsA, to->hudElemsA, sizeof(to->hudElemsA)) &&
                                              !memcmp(from->hudElemsB, to->hudElemsB, sizeof(to->hudElemsB)))) {
    MSG_WriteOneBit(msg, 0);
  } else {
    MSG_WriteOneBit(msg, 1);
    // hudElemsB goes before hudElemsA, and the reader keeps that order; the message does not say
    // which array comes.
    MSG_WriteDeltaHudElems(msg, time, from->hudElemsB, to->hudElemsB, MAX_HUDELEMS);
    MSG_WriteDeltaHudElems(msg, time, from->hudElemsA, to->hudElemsA, MAX_HUDELEMS);
  }

  // objectivesSame covers the weapon models as well, so it may be set only when neither of the two
  // arrays changed.
  if (objectivesSame || !memcmp(from->weaponModels, to->weaponModels, sizeof(to->weaponModels))) {
    MSG_WriteOneBit(msg, 0);
  } else {
    MSG_WriteOneBit(msg, 1);
    for (int i = 0; i < MAX_WEAPONS; ++i) MSG_WriteByte(msg, to->weaponModels[i]);
  }
}

void MSG_ReadDeltaPlayerState(msg_t *msg, int time, const player_state_t *from, player_state_t *to, bool archiveRule) {
  static const player_state_t zero{};
  if (!from) from = &zero;
  // Stats, list entries, objectives and models that are not sent keep what to holds, so it has to
  // start as the old state. from and to may be the same object.
  if (to != from) memcpy(to, from, sizeof(*to));
  const bool print = ShowNet(-2);
  if (print) Com_Printf(CON_CHANNEL_SYSTEM, "%3i: playerstate ", msg->readcount);

  const int archiveBit = MSG_ReadBits(msg, 1);
  const int lastChanged = MSG_ReadBits(msg, 8);
  constexpr int rows = static_cast<int>(ARRAY_COUNT(playerStateFields));
  if (lastChanged < 0 || lastChanged > rows) {
    msg->overflowed = 1;
    return;
  }
  for (int i = 0; i < lastChanged; ++i) {
    const net_field_t &f = playerStateFields[i];
    // Must agree with the writer's choice row by row. If archiveRule differs from the writer's
    // setting, the XOR forms of these rows decode against the wrong old value.
    const bool againstZero = archiveRule && archiveBit == 1 && f.changeHints == NETF_ARCHIVE;
    MSG_ReadDeltaField(msg, time, from, to, &f, print, againstZero);
  }
  // Archive bit 0 means that the sender left these fields out. The hook looks them up by
  // commandTime, so this has to come after the rows that deliver it. If the lookup fails, the old
  // state's values are put back.
  if (archiveRule && archiveBit == 0) {
    if (!delta_hooks.findArchivedPrediction(to->commandTime, to->origin, to->velocity, to->viewangles, &to->bobCycle,
                                            &to->movementDir)) {
      Com_PrintError(CON_CHANNEL_CLIENT, "Unable to find the origin we sent, delta is not going to work");
      memcpy(to->origin, from->origin, sizeof(to->origin));
      memcpy(to->velocity, from->velocity, sizeof(to->velocity));
      memcpy(to->viewangles, from->viewangles, sizeof(to->viewangles));
      to->bobCycle = from->bobCycle;
      to->movementDir = from->movementDir;
    }
  }
  const bool printArrays = [] {
    const dvar_t *shownet = ShowNetDvar();
    return shownet && shownet->current.integer == 4;
  }();

  if (MSG_ReadOneBit(msg) == 1) {
    if (printArrays) Com_Printf(CON_CHANNEL_SYSTEM, "%s ", "PS_STATS");
    const int mask = MSG_ReadBits(msg, 5);
    // A failed read gives a negative mask, whose bits would mark stats that were never sent.
    if (mask > 0) {
      if (mask & 1) to->stats[0] = MSG_ReadShort(msg);
      if (mask & 2) to->stats[1] = MSG_ReadShort(msg);
      if (mask & 4) to->stats[2] = MSG_ReadShort(msg);
      if (mask & 8) to->stats[3] = MSG_ReadBits(msg, 6);
      if (mask & 16) to->stats[4] = MSG_ReadByte(msg);
    }
  }
  if (printArrays) Com_Printf(CON_CHANNEL_SYSTEM, "%s ", "PS_AMMO");
  // A damaged list ends the whole read, because the start of the next part is then unknown. What
  // was decoded up to there stays in to.
  if (!ReadArrayChanges(msg, MAX_WEAPONS, 10, [&](int i, int v) { to->ammo[i] = v; })) return;
  if (printArrays) Com_Printf(CON_CHANNEL_SYSTEM, "%s ", "PS_AMMOCLIP");
  if (!ReadArrayChanges(msg, MAX_WEAPONS, 7, [&](int i, int v) { to->ammoclip[i] = v; })) return;
  if (printArrays) Com_Printf(CON_CHANNEL_SYSTEM, "%s ", "PS_HEATPERCENT");
  if (!ReadArrayChanges(msg, MAX_WEAPONS, 7, [&](int i, int v) { to->heatpercent[i] = static_cast<float>(v); })) return;
  if (printArrays) Com_Printf(CON_CHANNEL_SYSTEM, "%s ", "PS_OVERHEAT");
  if (!ReadArrayChanges(msg, MAX_WEAPONS, 1, [&](int i, int v) { to->overheat[i] = static_cast<uint8_t>(v); })) return;

  if (MSG_ReadOneBit(msg) == 1) {
    for (int i = 0; i < MAX_OBJECTIVES; ++i) {
      const int state = MSG_ReadBits(msg, 3);
      if (state >= 0) to->objectives[i].state = state;
      MSG_ReadDeltaObjective(msg, time, &from->objectives[i], &to->objectives[i]);
    }
  }
  if (MSG_ReadOneBit(msg) == 1) {
    MSG_ReadDeltaHudElems(msg, time, from->hudElemsB, to->hudElemsB, MAX_HUDELEMS);
    MSG_ReadDeltaHudElems(msg, time, from->hudElemsA, to->hudElemsA, MAX_HUDELEMS);
  }
  if (MSG_ReadOneBit(msg) == 1) {
    for (int i = 0; i < MAX_WEAPONS; ++i) to->weaponModels[i] = static_cast<uint8_t>(MSG_ReadByte(msg));
  }
  if (print) Com_Printf(CON_CHANNEL_SYSTEM, "\n");
}

// ---- User commands ----

namespace {

// Sends a changed bit, then the new value XORed with the key. With key 5, 12 goes out as 9, and
// the reader gets 9 ^ 5 = 12. Only the low bits take part in the comparison, so a difference above
// them is not sent.
inline void WriteKeyedBits(msg_t *msg, int key, int oldValue, int newValue, int bits) {
  const uint32_t mask = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
  if (((static_cast<uint32_t>(oldValue) ^ static_cast<uint32_t>(newValue)) & mask) == 0) {
    MSG_WriteOneBit(msg, 0);
    return;
  }
  MSG_WriteOneBit(msg, 1);
  MSG_WriteBits(msg, newValue ^ key, bits);
}
inline int ReadKeyedBits(msg_t *msg, int key, int oldValue, int bits) {
  // An unchanged field returns the old value as passed in, without the mask applied to a received
  // one.
  if (MSG_ReadOneBit(msg) != 1) return oldValue;
  const uint32_t mask = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
  return static_cast<int>((static_cast<uint32_t>(MSG_ReadBits(msg, bits)) ^ static_cast<uint32_t>(key)) & mask);
}

inline void WriteKeyedShort(msg_t *msg, int key, int oldValue, int newValue) {
  if (((oldValue ^ newValue) & 0xFFFF) == 0) {
    MSG_WriteOneBit(msg, 0);
    return;
  }
  MSG_WriteOneBit(msg, 1);
  MSG_WriteShort(msg, newValue ^ key);
}
inline int ReadKeyedShort(msg_t *msg, int key, int oldValue) {
  if (MSG_ReadOneBit(msg) != 1) return oldValue;
  // The mask drops the key's upper bits and any sign extension, so a received value lies in 0 to
  // 65535.
  return (MSG_ReadShort(msg) ^ key) & 0xFFFF;
}

inline void WriteKeyedByte(msg_t *msg, int key, int oldValue, int newValue) {
  if (((oldValue ^ newValue) & 0xFF) == 0) {
    MSG_WriteOneBit(msg, 0);
    return;
  }
  MSG_WriteOneBit(msg, 1);
  MSG_WriteByte(msg, newValue ^ key);
}
inline int ReadKeyedByte(msg_t *msg, int key, int oldValue) {
  if (MSG_ReadOneBit(msg) != 1) return oldValue;
  // Gives 0 to 255 for a received byte; callers with signed fields cast it back, so 200 becomes
  // -56.
  return (MSG_ReadByte(msg) ^ key) & 0xFF;
}

}  // namespace

// Writes the time, then one of three forms told apart by one or two bits compared with the key's
// lowest bit k0: k0 alone for no other change, !k0 then k0 for the movement form, and !k0 twice
// for the full form. The time has to come first because k2, the key of later fields, is derived
// from it.
void MSG_WriteDeltaUsercmdKey(msg_t *msg, int key, const usercmd_t *from, const usercmd_t *to) {
  // Unsigned, so a time that went backwards wraps to a huge step and takes the long form.
  const uint32_t step = static_cast<uint32_t>(to->serverTime) - static_cast<uint32_t>(from->serverTime);
  if (step < 256) {
    MSG_WriteOneBit(msg, 1);
    MSG_WriteByte(msg, static_cast<int>(step));
  } else {
    MSG_WriteOneBit(msg, 0);
    MSG_WriteLong(msg, to->serverTime);
  }
  const int k0 = key & 1;
  const int fromYaw = Angle16(from->meleeChargeYaw), toYaw = Angle16(to->meleeChargeYaw);
  // The movement form has no room for these fields, so a change in one of them calls for the full
  // form. Button bit 0 is masked out because both forms carry it.
  const bool full = ((from->buttons ^ to->buttons) & ~1) || from->weapon != to->weapon ||
                    from->offHandIndex != to->offHandIndex || from->angles[2] != to->angles[2] || fromYaw != toYaw ||
                    from->meleeChargeDist != to->meleeChargeDist;
  if (!full) {
    if (from->angles[0] == to->angles[0] && from->angles[1] == to->angles[1] && !((from->buttons ^ to->buttons) & 1) &&
        from->forwardmove == to->forwardmove && from->rightmove == to->rightmove) {
      MSG_WriteBits(msg, k0, 1);
      return;
    }
    const int k2 = key ^ to->serverTime;
    MSG_WriteBits(msg, !k0, 1);
    MSG_WriteBits(msg, k0, 1);
    MSG_WriteBits(msg, (to->buttons ^ k2) & 1, 1);
    WriteKeyedShort(msg, k2, from->angles[0], to->angles[0]);
    WriteKeyedShort(msg, k2, from->angles[1], to->angles[1]);
    WriteKeyedByte(msg, k2, from->forwardmove, to->forwardmove);
    WriteKeyedByte(msg, k2, from->rightmove, to->rightmove);
    return;
  }
  MSG_WriteBits(msg, !k0, 1);
  MSG_WriteBits(msg, !k0, 1);
  MSG_WriteBits(msg, (to->buttons ^ k0) & 1, 1);
  // These four fields use the plain key and the later ones use k2. The reader changes over at the
  // same point; moving a field across it makes its value unreadable.
  WriteKeyedShort(msg, key, from->angles[0], to->angles[0]);
  WriteKeyedShort(msg, key, from->angles[1], to->angles[1]);
  WriteKeyedByte(msg, key, from->forwardmove, to->forwardmove);
  WriteKeyedByte(msg, key, from->rightmove, to->rightmove);
  const int k2 = key ^ to->serverTime;
  WriteKeyedShort(msg, k2, from->angles[2], to->angles[2]);
  // Bit 0 was sent on its own above, so the rest is shifted down and sent in 27 bits. Together
  // they cover buttons 0 to 27.
  WriteKeyedBits(msg, k2, static_cast<int>(static_cast<uint32_t>(from->buttons) >> 1),
                 static_cast<int>(static_cast<uint32_t>(to->buttons) >> 1), 27);
  WriteKeyedBits(msg, k2, from->weapon, to->weapon, 8);
  WriteKeyedBits(msg, k2, from->offHandIndex, to->offHandIndex, 8);
  // Sent only when one of these buttons is down in the new command. The reader makes the same test
  // on the buttons it has just decoded, which is why they precede these fields.
  if (to->buttons & 0x50000) {
    WriteKeyedByte(msg, k2, from->selectedLocation[0], to->selectedLocation[0]);
    WriteKeyedByte(msg, k2, from->selectedLocation[1], to->selectedLocation[1]);
  }
  if (to->buttons & 0x4) {
    WriteKeyedShort(msg, k2, fromYaw, toYaw);
    WriteKeyedBits(msg, k2, from->meleeChargeDist, to->meleeChargeDist, 8);
  }
}

void MSG_ReadDeltaUsercmdKey(msg_t *msg, int key, const usercmd_t *from, usercmd_t *to) {
  // Fields that a shorter form leaves out keep their old values through this copy.
  if (to != from) *to = *from;
  if (MSG_ReadOneBit(msg) == 1)
    to->serverTime = static_cast<int>(static_cast<uint32_t>(from->serverTime) + (MSG_ReadByte(msg) & 0xFF));
  else to->serverTime = MSG_ReadLong(msg);
  const int k0 = key & 1;
  if (MSG_ReadOneBit(msg) == k0) return;
  // Bit 0 is cleared because both remaining forms send it anew, and it is ORed in below.
  to->buttons &= ~1;
  if (MSG_ReadOneBit(msg) == k0) {
    const int k2 = key ^ to->serverTime;
    to->buttons |= (MSG_ReadOneBit(msg) ^ k2) & 1;
    to->angles[0] = ReadKeyedShort(msg, k2, from->angles[0]);
    to->angles[1] = ReadKeyedShort(msg, k2, from->angles[1]);
    to->forwardmove = static_cast<int8_t>(ReadKeyedByte(msg, k2, static_cast<uint8_t>(from->forwardmove)));
    to->rightmove = static_cast<int8_t>(ReadKeyedByte(msg, k2, static_cast<uint8_t>(from->rightmove)));
    return;
  }
  to->buttons |= (MSG_ReadOneBit(msg) ^ k0) & 1;
  to->angles[0] = ReadKeyedShort(msg, key, from->angles[0]);
  to->angles[1] = ReadKeyedShort(msg, key, from->angles[1]);
  to->forwardmove = static_cast<int8_t>(ReadKeyedByte(msg, key, static_cast<uint8_t>(from->forwardmove)));
  to->rightmove = static_cast<int8_t>(ReadKeyedByte(msg, key, static_cast<uint8_t>(from->rightmove)));
  const int k2 = key ^ to->serverTime;
  to->angles[2] = ReadKeyedShort(msg, k2, from->angles[2]);
  const uint32_t high =
      static_cast<uint32_t>(ReadKeyedBits(msg, k2, static_cast<int>(static_cast<uint32_t>(from->buttons) >> 1), 27));
  // Kept in a local until the check at the end, while the tests for the optional fields already
  // use the new buttons.
  const uint32_t buttons = (high << 1) | (static_cast<uint32_t>(to->buttons) & 1);
  to->weapon = static_cast<uint8_t>(ReadKeyedBits(msg, k2, from->weapon, 8));
  to->offHandIndex = static_cast<uint8_t>(ReadKeyedBits(msg, k2, from->offHandIndex, 8));
  if (buttons & 0x50000) {
    to->selectedLocation[0] =
        static_cast<int8_t>(ReadKeyedByte(msg, k2, static_cast<uint8_t>(from->selectedLocation[0])));
    to->selectedLocation[1] =
        static_cast<int8_t>(ReadKeyedByte(msg, k2, static_cast<uint8_t>(from->selectedLocation[1])));
  }
  if (buttons & 0x4) {
    const int yaw = ReadKeyedShort(msg, k2, Angle16(from->meleeChargeYaw));
    // Back from steps to degrees: 16384 becomes 90. The yaw therefore returns on the 16-bit grid,
    // between 0 and just under 360.
    to->meleeChargeYaw = static_cast<float>(yaw) * kAngleUnit;
    to->meleeChargeDist = static_cast<uint8_t>(ReadKeyedBits(msg, k2, from->meleeChargeDist, 8));
  }
  // A received high part has 27 bits, so with bit 0 the value ends at 0x0FFFFFFF. A larger one
  // comes from the old buttons, whose high part is passed through when the field is marked
  // unchanged. The old value is then kept whole.
  if (buttons >= 0x10000000u) {
    Com_PrintError(CON_CHANNEL_SERVER, "client sent an invalid buttons value %i\n", static_cast<int>(buttons));
    to->buttons = from->buttons;
  } else {
    to->buttons = static_cast<int>(buttons);
  }
}

// Rebuilds from a player state the parts of a command that it reveals; the rest, serverTime
// included, stays 0.
void MSG_UsercmdFromPlayerState(usercmd_t *cmd, const player_state_t *ps) {
  memset(cmd, 0, sizeof(*cmd));
  cmd->weapon = static_cast<uint8_t>(ps->weapon);
  cmd->offHandIndex = static_cast<uint8_t>(ps->offHandIndex);
  // The command holds the angle without the state's delta: a view of 100 with a delta of 10 gives
  // 90, which is 16384.
  cmd->angles[0] = Angle16(ps->viewangles[0] - ps->delta_angles[0]);
  cmd->angles[1] = Angle16(ps->viewangles[1] - ps->delta_angles[1]);
  // Without this flag no buttons are derived. In the pairs below one button at most is set: eFlags
  // 0x8 takes precedence over 0x4, and the sign of leanf picks the side.
  if (ps->otherFlags & 0x4) {
    if (ps->eFlags & 0x8) cmd->buttons |= 0x100;
    else if (ps->eFlags & 0x4) cmd->buttons |= 0x200;
    if (ps->leanf > 0) cmd->buttons |= 0x80;
    else if (ps->leanf < 0) cmd->buttons |= 0x40;
    if (ps->fWeaponPosFrac != 0) cmd->buttons |= 0x800;
    if (ps->pm_flags & 0x8000) cmd->buttons |= 0x2;
  }
}
