#pragma once
// Sealing of the player's stats record: a magic, the time it was sealed, then a digest of the body and
// the body, both enciphered under a key derived from that time.
//
// The seal is tamper evidence, not secrecy: the seed, text and addend that the key comes from are
// settings with built-in defaults, so anyone holding the program can unseal and reseal a record. It
// only makes casual edits of the stored file show.
#include "universal/com_types.h"

constexpr int STATS_RECORD_SIZE = 8476;
constexpr int STATS_SEALED_OFFSET = 8;  // the enciphered region runs from here to the end
constexpr int STATS_DIGEST_OFFSET = 8;
constexpr int STATS_DIGEST_SIZE = 16;
constexpr int STATS_BODY_OFFSET = 24;
constexpr int STATS_BODY_SIZE = 8452;
constexpr int STATS_SEALED_WORDS = (STATS_RECORD_SIZE - STATS_SEALED_OFFSET) / 4;  // 2117
inline constexpr char STATS_MAGIC[4] = {'v', 'k', 'm', '0'};

// Fills the header and the digest of a record whose body is filled, then enciphers bytes 8 onward. The
// time value is the millisecond timer's reading.
void Com_StatsSeal(uint8_t *record);
// The same with a given time value.
void Com_StatsSealAtTime(uint8_t *record, uint32_t time);
// Checks the magic and the digest of a sealed record; when both hold, the record is deciphered in
// place (digest and body readable) and the result is true. A refused record is left unchanged.
bool Com_StatsUnseal(uint8_t *record);
// The 16-byte key (four words) of a time value.
void Com_StatsDeriveKey(uint32_t time, uint32_t *key);
// The seed the body's digest starts from, for a time value and its key.
uint32_t Com_StatsDigestSeed(uint32_t time, const uint32_t *key);
// XXTEA over the 2117 words of the sealed region, in place.
void Com_StatsEncrypt(uint32_t *words, const uint32_t *key);
void Com_StatsDecrypt(uint32_t *words, const uint32_t *key);
// Registers the settings that the key derivation reads (called on first use as well).
void Com_StatsSealRegisterDvars();
