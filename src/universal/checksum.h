#pragma once
// MD4 (RFC 1320) and CRC-32 (reflected, polynomial 0xEDB88320).
#include "universal/com_types.h"

// Holds libtomcrypt's hash state: the four state words, the 64-bit bit count and the 64-byte
// input buffer.
struct md4_context_t {
  alignas(8) uint8_t state[416];
};

void MD4Init(md4_context_t *context);
void MD4Update(md4_context_t *context, const void *data, size_t length);
// Writes the 16-byte digest and clears the whole context.
void MD4Final(uint8_t digest[16], md4_context_t *context);

// MD4 of the key's 4 bytes (little-endian) followed by the data.
void Com_BlockChecksumKey(const void *data, int length, uint32_t key, uint8_t digest[16]);
// Continues a CRC-32 over length bytes; 0 starts the standard CRC-32.
uint32_t Com_Crc32(uint32_t crc, const void *data, int length);
