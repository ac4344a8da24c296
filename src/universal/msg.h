#pragma once
// Bit-stream messages: one buffer mixing bit fields (least significant bit first) with whole-byte
// fields. Writers and readers never fail: a write that does not fit or a read past the end sets
// the sticky overflow flag, which the caller checks when the message is complete.
#include "universal/com_types.h"
#include "universal/q_shared.h"

struct msg_t {
  int overflowed;
  int readOnly;
  uint8_t *data;
  uint8_t *splitData;  // reading continues here after data (null when unused)
  int maxsize;
  int cursize;
  int splitSize;
  int readcount;  // next byte to read, counted over data and then splitData
  int bit;        // 8 * byte index of the current bit slot + the bit's place in it
  int lastEntityNum;
  // When set (by a writer that replays the message's writes elsewhere), every byte written whole
  // is marked at its index here with 0x80 | the place of the next bit in its slot; slot bytes are
  // left alone. Sized as data.
  uint8_t *wholeByteLog;
};

void MSG_Init(msg_t *msg, uint8_t *data, int size);
void MSG_InitReadOnly(msg_t *msg, uint8_t *data, int length);
// Adds a second block that reading continues into after data.
void MSG_InitReadOnlySplit(msg_t *msg, uint8_t *data, int length, uint8_t *splitData, int splitLength);
void MSG_BeginReading(msg_t *msg);

// One bit: MSG_WriteBit0/1 and MSG_ReadBit, inline for the delta coders' loops.
inline void MSG_WriteOneBit(msg_t *msg, int value) {
  if ((msg->bit & 7) == 0) {
    if (msg->cursize >= msg->maxsize) {
      msg->overflowed = 1;
      return;
    }
    msg->data[msg->cursize] = 0;
    msg->bit = msg->cursize * 8;
    ++msg->cursize;
  }
  msg->data[msg->bit >> 3] |= static_cast<uint8_t>((value & 1) << (msg->bit & 7));
  ++msg->bit;
}

inline int MSG_ReadOneBit(msg_t *msg) {
  if ((msg->bit & 7) == 0) {
    if (msg->readcount >= msg->cursize + msg->splitSize) {
      msg->overflowed = 1;
      return -1;
    }
    msg->bit = msg->readcount * 8;
    ++msg->readcount;
  }
  const int index = msg->bit >> 3;
  const uint8_t byte = index < msg->cursize ? msg->data[index] : msg->splitData[index - msg->cursize];
  const int value = (byte >> (msg->bit & 7)) & 1;
  ++msg->bit;
  return value;
}

void MSG_WriteBits(msg_t *msg, int value, int bits);
void MSG_WriteBit0(msg_t *msg);
void MSG_WriteBit1(msg_t *msg);
void MSG_WriteByte(msg_t *msg, int c);
void MSG_WriteShort(msg_t *msg, int c);
void MSG_WriteLong(msg_t *msg, int c);
void MSG_WriteData(msg_t *msg, const void *data, int length);
void MSG_WriteAngle16(msg_t *msg, float degrees);
void MSG_WriteString(msg_t *msg, const char *s);
void MSG_WriteBigString(msg_t *msg, const char *s);

int MSG_ReadBits(msg_t *msg, int bits);
int MSG_ReadBit(msg_t *msg);
int MSG_ReadByte(msg_t *msg);
int MSG_ReadShort(msg_t *msg);
int MSG_ReadLong(msg_t *msg);
void MSG_ReadData(msg_t *msg, void *data, int length);
void MSG_ReadStringBuffer(msg_t *msg, char *buffer, int size);
// Into one shared buffer of BIG_INFO_STRING characters that the next call overwrites.
const char *MSG_ReadBigString(msg_t *msg);
// Into a caller buffer of MAX_STRING_CHARS characters; a newline ends the string.
void MSG_ReadStringLine(msg_t *msg, char *buffer);

// Bytes left to read, over both blocks.
int MSG_BytesLeft(const msg_t *msg);

void MSG_WriteEntityIndex(msg_t *msg, int number, int bits);
int MSG_ReadEntityIndex(msg_t *msg, int bits);

// Copies a reliable command into a buffer of MAX_STRING_CHARS characters.
void MSG_CopyReliableCommand(const char *text, char *buffer);
