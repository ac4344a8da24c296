/*
 * Wraps libtomcrypt's MD4 and zlib's CRC-32. An MD4 context keeps its state in the caller's byte
 * array and goes through init, any number of updates, then final; the keyed checksum runs that
 * sequence on a stack context.
 */
#include "universal/checksum.h"

#include <tomcrypt.h>
#include <zlib.h>
#include <cstring>

static_assert(sizeof(hash_state) <= sizeof(md4_context_t), "md4_context_t must hold libtomcrypt's hash state");
static_assert(alignof(hash_state) <= alignof(md4_context_t), "md4_context_t must align libtomcrypt's hash state");

static hash_state *MD4_State(md4_context_t *context) { return reinterpret_cast<hash_state *>(context->state); }

void MD4Init(md4_context_t *context) {
  memset(context, 0, sizeof(*context));
  md4_init(MD4_State(context));
}

void MD4Update(md4_context_t *context, const void *data, size_t length) {
  if (length) md4_process(MD4_State(context), static_cast<const unsigned char *>(data), length);
}

void MD4Final(uint8_t digest[16], md4_context_t *context) {
  md4_done(MD4_State(context), digest);
  memset(context, 0, sizeof(*context));
}

void Com_BlockChecksumKey(const void *data, int length, uint32_t key, uint8_t digest[16]) {
  // Shifting fixes the byte order on any host: key 0x01020304 is hashed as 04 03 02 01.
  const uint8_t keyBytes[4] = {static_cast<uint8_t>(key), static_cast<uint8_t>(key >> 8),
                               static_cast<uint8_t>(key >> 16), static_cast<uint8_t>(key >> 24)};
  md4_context_t context;
  MD4Init(&context);
  MD4Update(&context, keyBytes, sizeof(keyBytes));
  // A negative length would turn into a huge size_t; here it hashes the key alone.
  if (length > 0) MD4Update(&context, data, static_cast<size_t>(length));
  MD4Final(digest, &context);
}

uint32_t Com_Crc32(uint32_t crc, const void *data, int length) {
  // Keeps the running value, where zlib would return 0 for a null buffer.
  if (length <= 0) return crc;
  return static_cast<uint32_t>(crc32_z(crc, static_cast<const Bytef *>(data), static_cast<z_size_t>(length)));
}
