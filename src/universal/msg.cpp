/*
 * Packs and unpacks messages in which bit fields and whole-byte fields share one buffer. Writers
 * of both kinds take new bytes at `cursize`, and a partly filled bit slot stays open in `bit`
 * while whole bytes are added after it. Readers follow the same layout through `readcount`, so
 * fields must be read in the order, and with the widths, in which they were written. Entity
 * numbers are also coded against `lastEntityNum`, which both ends must keep in step.
 */
#include "universal/msg.h"

#include <cstring>

#include "universal/com_print.h"
#include "universal/dvar.h"
#include "universal/huffman.h"
#include "universal/net_chan.h"

namespace {

// `readcount` runs across both blocks, so read bounds are tested against this sum and not against
// `cursize` alone.
inline int MessageEnd(const msg_t *msg) { return msg->cursize + msg->splitSize; }

// The byte at a read index counted over data and then splitData; the caller checks the bound.
inline uint8_t ByteAt(const msg_t *msg, int index) {
  return index < msg->cursize ? msg->data[index] : msg->splitData[index - msg->cursize];
}

// Appends bits into the current slot, taking new slots at cursize; capacity checked by callers.
inline void PutBits(msg_t *msg, uint32_t value, int bits) {
  // Ten bits starting at place 6 take two passes: the low 2 bits fill places 6 and 7, then a new
  // slot takes the other 8.
  while (bits > 0) {
    // Place 0 means that no slot is open or that the last one is full. The next slot is taken only
    // when a bit needs it, so it lands after whole bytes written in the meantime. It is zeroed
    // first because bits are ORed in.
    if ((msg->bit & 7) == 0) {
      msg->data[msg->cursize] = 0;
      msg->bit = msg->cursize * 8;
      ++msg->cursize;
    }
    const int place = msg->bit & 7;
    const int take = bits < 8 - place ? bits : 8 - place;
    msg->data[msg->bit >> 3] |= static_cast<uint8_t>((value & ((1u << take) - 1)) << place);
    msg->bit += take;
    value >>= take;
    bits -= take;
  }
}

// Comparing against the space left, and not adding `length` to `cursize`, keeps a huge length from
// overflowing the sum. A negative length counts as overflow too.
inline bool Fits(msg_t *msg, int length) {
  if (length < 0 || msg->maxsize - msg->cursize < length) {
    msg->overflowed = 1;
    return false;
  }
  return true;
}

// Marks the next `length` bytes as written whole, where asked.
inline void LogWhole(msg_t *msg, int length) {
  // Must run after Fits and before `cursize` moves, because the marks start at the current
  // `cursize`.
  if (msg->wholeByteLog) memset(msg->wholeByteLog + msg->cursize, 0x80 | (msg->bit & 7), static_cast<size_t>(length));
}

// `c` must be in 0 to 255: a byte passed as a negative char would miss the 0x92 test.
inline char CleanChar(int c, bool percent) {
  if (c == 0x92) return '\'';
  if (percent && c == '%') return '.';
  return static_cast<char>(c);
}

// Reads bytes up to and including a NUL (or a newline when asked); keeps the first size - 1.
void ReadString(msg_t *msg, char *buffer, int size, bool percent, bool newline) {
  int length = 0;
  for (;;) {
    int c = MSG_ReadByte(msg);
    if (c == -1 || c == 0) break;
    if (newline && c == '\n') break;
    // Characters that do not fit are still consumed, so the next field starts at the right place.
    // With size 4, "abcdef" is stored as "abc" and all seven bytes are read.
    if (length < size - 1) buffer[length++] = CleanChar(c, percent);
  }
  if (size > 0) buffer[length] = 0;
}

// A string of `limit` characters or more is replaced by an empty one, not cut, so the reader still
// finds a terminator.
void WriteStringLimited(msg_t *msg, const char *s, int limit, const char *tooLong) {
  const size_t length = strlen(s);
  if (length >= static_cast<size_t>(limit)) {
    Com_Printf(CON_CHANNEL_SYSTEM, "%s", tooLong);
    MSG_WriteByte(msg, 0);
    return;
  }
  // Text and NUL are checked together: either the whole string is written or nothing is.
  if (!Fits(msg, static_cast<int>(length) + 1)) return;
  LogWhole(msg, static_cast<int>(length) + 1);
  uint8_t *out = msg->data + msg->cursize;
  for (size_t i = 0; i < length; ++i) {
    const uint8_t c = static_cast<uint8_t>(s[i]);
    out[i] = c == 0x92 ? '\'' : c;
  }
  out[length] = 0;
  msg->cursize += static_cast<int>(length) + 1;
}

}  // namespace

void MSG_Init(msg_t *msg, uint8_t *data, int size) {
  MSG_InitHuffman();
  memset(msg, 0, sizeof(*msg));
  msg->data = data;
  msg->maxsize = size;
}

// Sets only the buffer fields. MSG_BeginReading must follow to reset the read position and the
// overflow flag; `lastEntityNum` keeps its value through both.
void MSG_InitReadOnly(msg_t *msg, uint8_t *data, int length) {
  MSG_InitHuffman();
  msg->readOnly = 1;
  msg->data = data;
  msg->maxsize = length;
  msg->cursize = length;
  msg->splitData = nullptr;
  msg->splitSize = 0;
  msg->wholeByteLog = nullptr;
}

void MSG_InitReadOnlySplit(msg_t *msg, uint8_t *data, int length, uint8_t *splitData, int splitLength) {
  MSG_InitReadOnly(msg, data, length);
  // Set after MSG_InitReadOnly, which clears both split fields. A null block gets size 0, so no
  // read index can reach it.
  msg->splitData = splitData;
  msg->splitSize = splitData ? splitLength : 0;
}

void MSG_BeginReading(msg_t *msg) {
  msg->overflowed = 0;
  msg->readcount = 0;
  msg->bit = 0;
}

int MSG_BytesLeft(const msg_t *msg) { return MessageEnd(msg) - msg->readcount; }

void MSG_WriteBits(msg_t *msg, int value, int bits) {
  // Four free bytes are asked for whatever the width, which covers 32 bits from any place in a
  // slot. With 3 bytes free even a 1-bit field is refused here, though MSG_WriteOneBit would still
  // take it.
  if (msg->maxsize - msg->cursize < 4) {
    msg->overflowed = 1;
    return;
  }
  if (bits <= 0) return;
  if (bits > 32) bits = 32;
  PutBits(msg, static_cast<uint32_t>(value), bits);
}

void MSG_WriteBit0(msg_t *msg) { MSG_WriteOneBit(msg, 0); }
void MSG_WriteBit1(msg_t *msg) { MSG_WriteOneBit(msg, 1); }

// Goes to `cursize` even while a bit slot is open. After 3 bits in byte 0, this byte becomes byte
// 1 and the next bit goes to place 3 of byte 0.
void MSG_WriteByte(msg_t *msg, int c) {
  if (!Fits(msg, 1)) return;
  LogWhole(msg, 1);
  msg->data[msg->cursize++] = static_cast<uint8_t>(c);
}

void MSG_WriteShort(msg_t *msg, int c) {
  if (!Fits(msg, 2)) return;
  LogWhole(msg, 2);
  uint8_t *out = msg->data + msg->cursize;
  out[0] = static_cast<uint8_t>(c);
  out[1] = static_cast<uint8_t>(c >> 8);
  msg->cursize += 2;
}

void MSG_WriteLong(msg_t *msg, int c) {
  if (!Fits(msg, 4)) return;
  LogWhole(msg, 4);
  uint8_t *out = msg->data + msg->cursize;
  const uint32_t v = static_cast<uint32_t>(c);
  out[0] = static_cast<uint8_t>(v);
  out[1] = static_cast<uint8_t>(v >> 8);
  out[2] = static_cast<uint8_t>(v >> 16);
  out[3] = static_cast<uint8_t>(v >> 24);
  msg->cursize += 4;
}

void MSG_WriteData(msg_t *msg, const void *data, int length) {
  if (!Fits(msg, length)) return;
  LogWhole(msg, length);
  if (length) memcpy(msg->data + msg->cursize, data, static_cast<size_t>(length));
  msg->cursize += length;
}

// The factor is 65536 / 360, so 90 degrees becomes 16384. MSG_WriteShort keeps the low 16 bits, so
// 360 wraps to 0 and -90 is sent as the same value as 270.
void MSG_WriteAngle16(msg_t *msg, float degrees) { MSG_WriteShort(msg, static_cast<int>(degrees * 182.04445f)); }

void MSG_WriteString(msg_t *msg, const char *s) {
  WriteStringLimited(msg, s ? s : "", MAX_STRING_CHARS, "MSG_WriteString: MAX_STRING_CHARS");
}

void MSG_WriteBigString(msg_t *msg, const char *s) {
  WriteStringLimited(msg, s ? s : "", BIG_INFO_STRING, "MSG_WriteString: BIG_INFO_STRING");
}

// Undoes PutBits without sign extension: four set bits give 15. A full 32-bit field can itself be
// -1, so only `overflowed` tells a failed read apart.
int MSG_ReadBits(msg_t *msg, int bits) {
  if (bits <= 0) return 0;
  if (bits > 32) bits = 32;
  uint32_t value = 0;
  int got = 0;
  const int end = MessageEnd(msg);
  while (got < bits) {
    if ((msg->bit & 7) == 0) {
      if (msg->readcount >= end) {
        msg->overflowed = 1;
        return -1;
      }
      msg->bit = msg->readcount * 8;
      ++msg->readcount;
    }
    const int place = msg->bit & 7;
    const int take = bits - got < 8 - place ? bits - got : 8 - place;
    const uint32_t chunk = (static_cast<uint32_t>(ByteAt(msg, msg->bit >> 3)) >> place) & ((1u << take) - 1);
    value |= chunk << got;
    got += take;
    msg->bit += take;
  }
  return static_cast<int>(value);
}

int MSG_ReadBit(msg_t *msg) { return MSG_ReadOneBit(msg); }

int MSG_ReadByte(msg_t *msg) {
  if (msg->readcount >= MessageEnd(msg)) {
    msg->overflowed = 1;
    return -1;
  }
  return ByteAt(msg, msg->readcount++);
}

// The result is sign-extended, so bytes 0xFE 0xFF give -2 and -1 can be real data. A short read
// consumes nothing.
int MSG_ReadShort(msg_t *msg) {
  if (MessageEnd(msg) - msg->readcount < 2) {
    msg->overflowed = 1;
    return -1;
  }
  const int lo = ByteAt(msg, msg->readcount);
  const int hi = ByteAt(msg, msg->readcount + 1);
  msg->readcount += 2;
  return static_cast<int16_t>(lo | (hi << 8));
}

int MSG_ReadLong(msg_t *msg) {
  if (MessageEnd(msg) - msg->readcount < 4) {
    msg->overflowed = 1;
    return -1;
  }
  uint32_t v;
  // The direct load needs all four bytes inside `data`; a field that straddles the two blocks goes
  // byte by byte through ByteAt.
  if (msg->readcount + 4 <= msg->cursize) {
    const uint8_t *p = msg->data + msg->readcount;
    v = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
  } else {
    v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(ByteAt(msg, msg->readcount + i)) << (8 * i);
  }
  msg->readcount += 4;
  return static_cast<int>(v);
}

void MSG_ReadData(msg_t *msg, void *data, int length) {
  if (length <= 0) return;
  uint8_t *out = static_cast<uint8_t *>(data);
  if (MessageEnd(msg) - msg->readcount < length) {
    msg->overflowed = 1;
    // The caller's memory is filled even on failure, with the same all-ones pattern as the -1 of
    // the integer readers.
    memset(out, 0xFF, static_cast<size_t>(length));
    return;
  }
  // With `cursize` 10, `readcount` 8 and length 5, two bytes come from `data` and three from the
  // start of `splitData`.
  int fromData = msg->cursize - msg->readcount;
  if (fromData < 0) fromData = 0;
  if (fromData > length) fromData = length;
  if (fromData) memcpy(out, msg->data + msg->readcount, static_cast<size_t>(fromData));
  if (length > fromData)
    memcpy(out + fromData, msg->splitData + (msg->readcount + fromData - msg->cursize),
           static_cast<size_t>(length - fromData));
  msg->readcount += length;
}

void MSG_ReadStringBuffer(msg_t *msg, char *buffer, int size) { ReadString(msg, buffer, size, false, false); }

const char *MSG_ReadBigString(msg_t *msg) {
  static char string[BIG_INFO_STRING];
  ReadString(msg, string, sizeof(string), true, false);
  return string;
}

void MSG_ReadStringLine(msg_t *msg, char *buffer) { ReadString(msg, buffer, MAX_STRING_CHARS, true, true); }

// After entity 20 with 10 bits, 21 costs one bit, 25 costs six (two selectors and a 4-bit delta)
// and 300 costs twelve. Other widths have no second selector, so the reader must be given the same
// `bits`.
void MSG_WriteEntityIndex(msg_t *msg, int number, int bits) {
  if (number == msg->lastEntityNum + 1) {
    MSG_WriteBit1(msg);
  } else {
    MSG_WriteBit0(msg);
    if (bits == 10) {
      const int delta = number - msg->lastEntityNum;
      // Delta 0 covers entity 0 as the first number of a fresh message, where `lastEntityNum` is 0
      // as well.
      if (delta >= 0 && delta < 16) {
        MSG_WriteBit0(msg);
        MSG_WriteBits(msg, delta, 4);
      } else {
        MSG_WriteBit1(msg);
        MSG_WriteBits(msg, number, 10);
      }
    } else {
      MSG_WriteBits(msg, number, bits);
    }
  }
  msg->lastEntityNum = number;
}

int MSG_ReadEntityIndex(msg_t *msg, int bits) {
  const bool print = msg_printEntityNums && msg_printEntityNums->current.enabled;
  int number;
  if (MSG_ReadBit(msg) == 1) {
    if (print) Com_Printf(CON_CHANNEL_SYSTEM, "Entity num: 1 bit (inc)\n");
    number = msg->lastEntityNum + 1;
  } else if (bits == 10 && MSG_ReadBit(msg) == 0) {
    if (print) Com_Printf(CON_CHANNEL_SYSTEM, "Entity num: %i bits (delta)\n", 6);
    number = msg->lastEntityNum + MSG_ReadBits(msg, 4);
  } else {
    if (print) Com_Printf(CON_CHANNEL_SYSTEM, "Entity num: %i bits (full)\n", bits + 2);
    number = MSG_ReadBits(msg, bits);
  }
  // Every list this coding numbers has 1 << bits entries; anything else is a damaged message.
  if (msg->overflowed || number < 0 || (bits < 31 && number >= (1 << bits))) {
    // Failed reads from the branches above end up here too; returning 0 keeps the number inside
    // the caller's list.
    msg->overflowed = 1;
    number = 0;
  }
  msg->lastEntityNum = number;
  if (print) Com_Printf(CON_CHANNEL_SYSTEM, "Read entity num %i\n", number);
  return number;
}

// Neither warning stops the copy: a long command is cut to MAX_STRING_CHARS - 1 characters, an
// empty one gives an empty string.
void MSG_CopyReliableCommand(const char *text, char *buffer) {
  const size_t length = strlen(text);
  if (length >= static_cast<size_t>(MAX_STRING_CHARS))
    Com_Printf(CON_CHANNEL_SYSTEM, "WARNING: Reliable command is too long (%i/%i) and will be truncated: '%s'\n",
               static_cast<int>(length), MAX_STRING_CHARS, text);
  if (!length) Com_Printf(CON_CHANNEL_SYSTEM, "WARNING: Empty reliable command\n");
  size_t i = 0;
  for (; i < length && i < static_cast<size_t>(MAX_STRING_CHARS - 1); ++i)
    buffer[i] = CleanChar(static_cast<uint8_t>(text[i]), true);
  buffer[i] = 0;
}
