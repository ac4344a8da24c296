#include "universal/stats_seal.h"

#include <tomcrypt.h>
#include <cstring>
#include <ctime>

#include "universal/dvar.h"

namespace {

// Built-in defaults of the key settings. Every build that must read stored records keeps them; they
// are not secrets (see the header).
constexpr int STATS_SEAL_DEFAULT_SEED = 0x7e1c2d43;
constexpr const char *STATS_SEAL_DEFAULT_TEXT = "vkgame player stats integrity seal";  // 34 bytes
constexpr int STATS_SEAL_DEFAULT_ADDEND = 0x2d5a1b37;

constexpr uint32_t XXTEA_DELTA = 0x9e3779b9u;

struct stats_seal_settings_t {
  uint32_t seed;
  const char *text;
  uint32_t addend;
};

stats_seal_settings_t Com_StatsSealSettings() {
  Com_StatsSealRegisterDvars();
  return {static_cast<uint32_t>(Dvar_GetIntByName("stats_sealSeed")), Dvar_GetStringByName("stats_sealText"),
          static_cast<uint32_t>(Dvar_GetIntByName("stats_sealAddend"))};
}

void PutLittle32(uint8_t *out, uint32_t value) {
  out[0] = static_cast<uint8_t>(value);
  out[1] = static_cast<uint8_t>(value >> 8);
  out[2] = static_cast<uint8_t>(value >> 16);
  out[3] = static_cast<uint8_t>(value >> 24);
}

uint32_t GetLittle32(const uint8_t *in) {
  return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

// MD4 over two inputs in a row.
void Md4(const void *a, size_t aLength, const void *b, size_t bLength, uint8_t *digest) {
  hash_state state;
  md4_init(&state);
  md4_process(&state, static_cast<const unsigned char *>(a), aLength);
  md4_process(&state, static_cast<const unsigned char *>(b), bLength);
  md4_done(&state, digest);
}

void Com_StatsBodyDigest(const uint8_t *record, uint32_t seed, uint8_t *digest) {
  uint8_t seedBytes[4];
  PutLittle32(seedBytes, seed);
  Md4(seedBytes, 4, record + STATS_BODY_OFFSET, STATS_BODY_SIZE, digest);
}

void LoadWords(const uint8_t *record, uint32_t *words) {
  for (int i = 0; i < STATS_SEALED_WORDS; ++i) words[i] = GetLittle32(record + STATS_SEALED_OFFSET + 4 * i);
}

void StoreWords(const uint32_t *words, uint8_t *record) {
  for (int i = 0; i < STATS_SEALED_WORDS; ++i) PutLittle32(record + STATS_SEALED_OFFSET + 4 * i, words[i]);
}

// The system's millisecond timer: milliseconds since the machine started, wrapping at 32 bits.
uint32_t Com_StatsTimerMilliseconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u + ts.tv_nsec / 1000000);
}

uint32_t XxteaMix(uint32_t sum, uint32_t y, uint32_t z, int p, uint32_t e, const uint32_t *key) {
  return (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (key[(p & 3) ^ e] ^ z));
}

}  // namespace

void Com_StatsSealRegisterDvars() {
  Dvar_RegisterInt("stats_sealSeed", STATS_SEAL_DEFAULT_SEED, INT32_MIN, INT32_MAX, DVAR_INIT,
                   "Seed of the stats record's seal key");
  Dvar_RegisterString("stats_sealText", STATS_SEAL_DEFAULT_TEXT, DVAR_INIT, "Text of the stats record's seal key");
  Dvar_RegisterInt("stats_sealAddend", STATS_SEAL_DEFAULT_ADDEND, INT32_MIN, INT32_MAX, DVAR_INIT,
                   "Addend of the stats record's digest seed");
}

void Com_StatsDeriveKey(uint32_t time, uint32_t *key) {
  const stats_seal_settings_t settings = Com_StatsSealSettings();
  uint8_t seedBytes[4];
  PutLittle32(seedBytes, settings.seed);
  uint8_t baseKey[16];
  Md4(seedBytes, 4, settings.text, strlen(settings.text), baseKey);

  // A keyed digest of the time value; only the 16 key bytes carry the inner and outer patterns.
  uint8_t pad[16];
  uint8_t timeBytes[4];
  PutLittle32(timeBytes, time);
  for (int i = 0; i < 16; ++i) pad[i] = baseKey[i] ^ 0x36;
  uint8_t inner[16];
  Md4(pad, 16, timeBytes, 4, inner);
  for (int i = 0; i < 16; ++i) pad[i] = baseKey[i] ^ 0x5c;
  uint8_t outer[16];
  Md4(pad, 16, inner, 16, outer);
  for (int i = 0; i < 4; ++i) key[i] = GetLittle32(outer + 4 * i);
}

uint32_t Com_StatsDigestSeed(uint32_t time, const uint32_t *key) {
  return (key[2] + Com_StatsSealSettings().addend) ^ time;
}

void Com_StatsEncrypt(uint32_t *words, const uint32_t *key) {
  const int n = STATS_SEALED_WORDS;
  int rounds = 6 + 52 / n;
  uint32_t sum = 0;
  uint32_t z = words[n - 1];
  do {
    sum += XXTEA_DELTA;
    const uint32_t e = (sum >> 2) & 3;
    int p;
    for (p = 0; p < n - 1; ++p) {
      const uint32_t y = words[p + 1];
      z = words[p] += XxteaMix(sum, y, z, p, e, key);
    }
    const uint32_t y = words[0];
    z = words[n - 1] += XxteaMix(sum, y, z, p, e, key);
  } while (--rounds);
}

void Com_StatsDecrypt(uint32_t *words, const uint32_t *key) {
  const int n = STATS_SEALED_WORDS;
  int rounds = 6 + 52 / n;
  uint32_t sum = static_cast<uint32_t>(rounds) * XXTEA_DELTA;
  uint32_t y = words[0];
  do {
    const uint32_t e = (sum >> 2) & 3;
    int p;
    for (p = n - 1; p > 0; --p) {
      const uint32_t z = words[p - 1];
      y = words[p] -= XxteaMix(sum, y, z, p, e, key);
    }
    const uint32_t z = words[n - 1];
    y = words[0] -= XxteaMix(sum, y, z, p, e, key);
    sum -= XXTEA_DELTA;
  } while (--rounds);
}

void Com_StatsSealAtTime(uint8_t *record, uint32_t time) {
  memcpy(record, STATS_MAGIC, 4);
  PutLittle32(record + 4, time);
  uint32_t key[4];
  Com_StatsDeriveKey(time, key);
  Com_StatsBodyDigest(record, Com_StatsDigestSeed(time, key), record + STATS_DIGEST_OFFSET);
  static thread_local uint32_t words[STATS_SEALED_WORDS];
  LoadWords(record, words);
  Com_StatsEncrypt(words, key);
  StoreWords(words, record);
}

void Com_StatsSeal(uint8_t *record) { Com_StatsSealAtTime(record, Com_StatsTimerMilliseconds()); }

bool Com_StatsUnseal(uint8_t *record) {
  if (memcmp(record, STATS_MAGIC, 4)) return false;
  const uint32_t time = GetLittle32(record + 4);
  uint32_t key[4];
  Com_StatsDeriveKey(time, key);
  static thread_local uint8_t opened[STATS_RECORD_SIZE];
  static thread_local uint32_t words[STATS_SEALED_WORDS];
  memcpy(opened, record, STATS_RECORD_SIZE);
  LoadWords(opened, words);
  Com_StatsDecrypt(words, key);
  StoreWords(words, opened);
  uint8_t digest[STATS_DIGEST_SIZE];
  Com_StatsBodyDigest(opened, Com_StatsDigestSeed(time, key), digest);
  if (memcmp(digest, opened + STATS_DIGEST_OFFSET, STATS_DIGEST_SIZE)) return false;
  memcpy(record, opened, STATS_RECORD_SIZE);
  return true;
}
