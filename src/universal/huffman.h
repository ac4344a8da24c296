#pragma once
// The fixed Huffman code of message bodies, built identically by every instance from a built-in
// table of byte weights; nothing about it is negotiated, so it must match the peer bit for bit.
#include "universal/com_types.h"

constexpr int HUFFMAN_SYMBOLS = 257;  // 256 bytes and an extra leaf that the encoder never emits
constexpr int HUFFMAN_MAX_CODE_BITS = 11;

void MSG_InitHuffman();
// Encodes length bytes; out needs room for length * 11 / 8 + 1 bytes. Returns the bytes written.
int MSG_HuffmanCompress(int length, const uint8_t *in, uint8_t *out);
// Decodes the length bytes of in into at most outSize bytes and returns the number produced.
// Bits beyond the input read as 0; decoding stops at outSize.
int MSG_HuffmanDecompress(const uint8_t *in, int length, uint8_t *out, int outSize);

// The code of a symbol (0 to 256): its length, and its bits in emission order (bit 0 = root step).
int Huff_CodeLength(int symbol);
uint32_t Huff_CodeBits(int symbol);
