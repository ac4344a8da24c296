// The video file's reader: every field is checked before it is used (layout in cinema_public.h).
#include <cstring>
#include <limits>

#include "platform/cinema/cinema_public.h"

namespace {

// Turns untrusted header and index bytes into checked structs for the decoder. Cinema_ReadHeader
// must succeed first, because Cinema_ReadIndexEntry relies on its frame count and flags to place
// and judge an entry. Both fill a local copy and assign the output only once every check has
// passed, so a failed call leaves the caller's struct as it was.
uint32_t ReadU32(const uint8_t *p) {
  // Each byte is widened before its shift; a plain uint8_t would promote to int, and a top byte of
  // 0x80 or more would not fit there after << 24.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

uint64_t ReadU64(const uint8_t *p) {
  return static_cast<uint64_t>(ReadU32(p)) | static_cast<uint64_t>(ReadU32(p + 4)) << 32;
}

// Returning false lets each check be one return statement; a null error just drops the reason.
bool Fail(std::string *error, const char *reason) {
  if (error) *error = reason;
  return false;
}

bool AudioRateValid(uint32_t rate) {
  return rate == 8000 || rate == 12000 || rate == 16000 || rate == 24000 || rate == 48000;
}

}  // namespace

bool Cinema_ReadHeader(std::span<const uint8_t> bytes, cinema_header_t *header, std::string *error) {
  // This must come first: the reads below use fixed offsets up to byte 39.
  if (bytes.size() < CINEMA_HEADER_BYTES) return Fail(error, "file shorter than its header");
  const uint8_t *p = bytes.data();
  if (ReadU32(p) != CINEMA_FILE_MAGIC) return Fail(error, "not a video file");
  if (ReadU32(p + 4) != CINEMA_FILE_VERSION) return Fail(error, "unknown video file version");
  cinema_header_t h;
  h.width = ReadU32(p + 8);
  h.height = ReadU32(p + 12);
  h.rateNumerator = ReadU32(p + 16);
  h.rateDivisor = ReadU32(p + 20);
  h.frameCount = ReadU32(p + 24);
  h.flags = ReadU32(p + 28);
  h.audioRate = ReadU32(p + 32);
  h.audioChannels = ReadU32(p + 36);
  if (h.width == 0 || h.height == 0 || h.width > CINEMA_MAX_SIZE || h.height > CINEMA_MAX_SIZE)
    return Fail(error, "video size out of range");
  if (h.frameCount == 0 || h.frameCount > CINEMA_MAX_FRAMES) return Fail(error, "frame count out of range");
  if (h.flags & ~(CINEMA_FLAG_ALPHA | CINEMA_FLAG_AUDIO)) return Fail(error, "unknown flags");
  // Without the audio flag the rate and channel count are stored unchecked, so test the flag
  // before using them.
  if (h.flags & CINEMA_FLAG_AUDIO) {
    if (!AudioRateValid(h.audioRate)) return Fail(error, "audio rate out of range");
    if (h.audioChannels != 1 && h.audioChannels != 2) return Fail(error, "audio channels out of range");
  }
  *header = h;
  return true;
}

uint64_t Cinema_IndexEnd(const cinema_header_t &header) {
  // The cast keeps the product in 64 bits; 3 frames give 40 + 3 * 20 = 100.
  return CINEMA_HEADER_BYTES + static_cast<uint64_t>(header.frameCount) * CINEMA_INDEX_ENTRY_BYTES;
}

bool Cinema_ReadIndexEntry(std::span<const uint8_t> bytes, const cinema_header_t &header, uint32_t i, uint64_t fileSize,
                           cinema_index_entry_t *entry, std::string *error) {
  if (i >= header.frameCount) return Fail(error, "frame out of range");
  const uint64_t at = CINEMA_HEADER_BYTES + static_cast<uint64_t>(i) * CINEMA_INDEX_ENTRY_BYTES;
  if (at + CINEMA_INDEX_ENTRY_BYTES > bytes.size()) return Fail(error, "frame index cut short");
  const uint8_t *p = bytes.data() + at;
  cinema_index_entry_t e;
  e.offset = ReadU64(p);
  e.videoSize = ReadU32(p + 8);
  e.alphaSize = ReadU32(p + 12);
  e.audioSize = ReadU32(p + 16);
  if (e.videoSize == 0) return Fail(error, "empty video packet");
  if (!(header.flags & CINEMA_FLAG_ALPHA) && e.alphaSize) return Fail(error, "alpha packet without alpha");
  if ((header.flags & CINEMA_FLAG_ALPHA) && !e.alphaSize) return Fail(error, "empty alpha packet");
  if (!(header.flags & CINEMA_FLAG_AUDIO) && e.audioSize) return Fail(error, "audio packet without audio");
  // Sizes are 32 bits each, so their sum cannot wrap in 64 bits; the offset is checked first.
  const uint64_t total = static_cast<uint64_t>(e.videoSize) + e.alphaSize + e.audioSize;
  // Subtracting avoids an offset + total that could wrap. In a 1000-byte file, offset 900 allows a
  // total of 100 but not 101.
  if (e.offset < Cinema_IndexEnd(header) || e.offset > fileSize || total > fileSize - e.offset)
    return Fail(error, "frame bytes outside the file");
  *entry = e;
  return true;
}

uint64_t Cinema_FrameTimeMs(const cinema_header_t &header, int64_t frame) {
  if (frame <= 0 || header.rateNumerator == 0) return 0;
  // Multiplying before dividing keeps fractional rates exact: at 30000/1001, frame 30 is due at 30
  // * 1001 * 1000 / 30000 = 1001 ms.
  return static_cast<uint64_t>(frame) * header.rateDivisor * 1000 / header.rateNumerator;
}
