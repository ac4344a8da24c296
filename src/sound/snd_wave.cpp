// Sound files: the wave parser the voices use, the format record, and the check of a streamed
// file's header region with its "PRIV" chunk. Every field is read little-endian and bounds-checked.
#include <cstring>

#include "sound/snd_local.h"

// Reads RIFF sound files held in memory and hands back pointers into the caller's bytes.
// SND_ParseWaveFile walks the chunks, checks their sizes and works out the frame count, and
// SND_ReadWaveFormat then turns the format chunk it found into a format record. Streamed files
// take a second path: SND_ValidateStreamHeader finds the PRIV chunk in the header region, copies
// it into the stream's record and compares the file's length with the one recorded there.
uint32_t SND_ReadU32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

namespace {
uint32_t U32(const uint8_t *p) { return SND_ReadU32(p); }
uint16_t U16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
bool Is(const uint8_t *p, const char *id) { return memcmp(p, id, 4) == 0; }
bool IsWaveForm(const uint8_t *p) { return Is(p, "WAVE") || Is(p, "XWMA"); }
// Sixteen bytes reach through the bits per sample at offset 14, the last field that each format
// must have.
constexpr int kFormatRecordSize = 16;
constexpr int kAdpcmFormatSize = 20;  // through the samples per block at offset 18
}  // namespace

// Clears info first and fills it only on success, apart from the frame count that is set just
// before. The pointers stored in it lead into data, so that buffer must outlive info.
bool SND_ParseWaveFile(const uint8_t *data, int size, snd_wave_info_t *info) {
  *info = snd_wave_info_t{};
  if (!data || (size != -1 && size < 12)) return false;
  if (!Is(data, "RIFF")) return false;
  const int64_t n = int64_t{U32(data + 4)} + 8;
  // A header copy of a streamed file knows only its RIFF size; its chunk headers lie in the region.
  const int64_t readable = size == -1 ? SND_STREAM_HEADER_SIZE : size;
  const int64_t total = size == -1 ? n : size;
  // A file shorter than its RIFF size is refused, while extra bytes after the RIFF end are
  // tolerated.
  if (total < n) return false;
  if (!IsWaveForm(data + 8) || total == 12) return false;
  int64_t offset = 12;
  int64_t remaining = total - 12;
  const uint8_t *format = nullptr, *packets = nullptr, *chunkData = nullptr;
  int64_t formatSize = 0, packetCount = 0, dataSize = 0;
  while (remaining > 0) {
    // A cut chunk header ends the file, not the parse of bytes beyond it.
    if (remaining < 8 || offset + 8 > readable) return false;
    const uint8_t *chunk = data + offset;
    // Chunks start on even offsets, so an odd size is rounded up: 17 becomes 18. The 64-bit sum
    // keeps a size of 0xffffffff from wrapping to 0.
    const int64_t padded = (int64_t{U32(chunk + 4)} + 1) & ~int64_t{1};
    remaining -= padded + 8;
    if (remaining < 0 && !Is(chunk, "data")) return false;
    if (Is(chunk, "fmt ")) {
      if (offset + 8 + padded > readable) return false;
      format = chunk + 8;
      formatSize = padded;
    } else if (Is(chunk, "dpds")) {
      if (offset + 8 + padded > readable) return false;
      packets = chunk + 8;
      packetCount = padded / 4;
    } else if (Is(chunk, "data")) {
      if (remaining < 0) return false;
      // The sample bytes are not checked against the readable region, because with a header copy
      // they may lie beyond it. Only the address is taken here, and nothing is read through it.
      chunkData = chunk + 8;
      dataSize = padded;
      // The walk ends at the data chunk, so the format and packet chunks count only when they come
      // before it.
      break;
    }
    offset += padded + 8;
  }
  if (!format || !chunkData) return false;
  if (formatSize < kFormatRecordSize) return false;
  const uint16_t tag = U16(format);
  if (tag == AUDIO_FORMAT_ADPCM && formatSize < kAdpcmFormatSize) return false;
  const int64_t channels = U16(format + 2), bits = U16(format + 14), blockAlign = U16(format + 12);
  const int64_t rate = U32(format + 4), average = U32(format + 8);
  // Every factor below is the file's: the counts are figured in 128 bits, where no product of them
  // overflows.
  unsigned __int128 decoded = 0;
  if (tag == AUDIO_FORMAT_PCM) {
    decoded = dataSize;
  } else if (tag == AUDIO_FORMAT_ADPCM) {
    const int64_t samplesPerBlock = U16(format + 18);
    if (!blockAlign || !samplesPerBlock) return false;
    // Only whole blocks count. 2048 bytes in blocks of 512 with 128 samples each, 4 bits and 2
    // channels give 4 * 128 * 4 * 2 / 8 = 512, which the division below turns back into 4 * 128 =
    // 512 frames.
    decoded = static_cast<unsigned __int128>(dataSize / blockAlign) * samplesPerBlock * bits * channels / 8;
  } else if (tag == AUDIO_FORMAT_WMA) {
    if (!packets || !packetCount) return false;
    // The packet table holds running totals of decoded bytes, so its last entry is the total for
    // the whole file.
    decoded = U32(packets + (packetCount - 1) * 4);
  } else {
    // Other formats are estimated from their average byte rate: 176400 bytes at 88200 bytes per
    // second and 44100 Hz give 88200 frames. An average of zero gives no frames.
    info->frameCount = average ? static_cast<uint32_t>(static_cast<unsigned __int128>(dataSize) * rate / average) : 0;
  }
  if (tag == AUDIO_FORMAT_PCM || tag == AUDIO_FORMAT_ADPCM || tag == AUDIO_FORMAT_WMA) {
    // Zero channels or bits would divide by zero below; with nothing decoded the division is
    // skipped, so they are let through.
    if (decoded && (!channels || !bits)) return false;
    info->frameCount = decoded ? static_cast<uint32_t>(decoded * 8 / (channels * bits)) : 0;
  }
  info->format = format;
  info->formatSize = static_cast<int>(formatSize);
  info->data = chunkData;
  info->dataSize = static_cast<int>(dataSize);
  info->packets = packets;
  info->packetCount = static_cast<int>(packetCount);
  return true;
}

// Stricter than the parser for ADPCM: channels and sample rate must also be nonzero. On failure
// the record may already be partly filled.
bool SND_ReadWaveFormat(const snd_wave_info_t &wave, audio_format_t *format) {
  if (!wave.format || wave.formatSize < kFormatRecordSize) return false;
  const uint8_t *f = wave.format;
  format->tag = U16(f);
  format->channels = U16(f + 2);
  format->sampleRate = U32(f + 4);
  format->avgBytesPerSec = U32(f + 8);
  format->blockAlign = U16(f + 12);
  format->bitsPerSample = U16(f + 14);
  format->samplesPerBlock = 0;
  format->extra.clear();
  if (wave.formatSize >= 18) {
    // The declared extra size is cut to the bytes the chunk has: 50 declared in a 40-byte chunk
    // copies 22.
    const int extra = std::min<int>(U16(f + 16), wave.formatSize - 18);
    format->extra.assign(f + 18, f + 18 + extra);
  }
  if (format->tag == AUDIO_FORMAT_ADPCM) {
    if (wave.formatSize < kAdpcmFormatSize) return false;
    format->samplesPerBlock = U16(f + 18);
    if (!format->channels || !format->blockAlign || !format->samplesPerBlock || !format->sampleRate) return false;
  }
  return true;
}

// The caller must supply SND_STREAM_HEADER_SIZE readable bytes. The first PRIV chunk decides: if
// its 8 header bytes and 32 more do not fit in the region, the search ends with null.
const uint8_t *SND_FindPrivChunk(const uint8_t *header) {
  if (!Is(header, "RIFF") || !IsWaveForm(header + 8)) return nullptr;
  int64_t offset = 12;
  int64_t budget = SND_STREAM_HEADER_SIZE - 12;
  // Only a chunk whose header and the fields read from it lie inside the region counts.
  while (budget > 0 && offset + 8 <= SND_STREAM_HEADER_SIZE) {
    const uint8_t *chunk = header + offset;
    if (Is(chunk, "PRIV")) return offset + 40 <= SND_STREAM_HEADER_SIZE ? chunk : nullptr;
    // Each step is at least 8 bytes, so even empty chunks move the walk forward.
    const int64_t step = ((int64_t{U32(chunk + 4)} + 1) & ~int64_t{1}) + 8;
    budget -= step;
    offset += step;
  }
  return nullptr;
}

// Offsets count from the chunk's start, but the record keeps the payload without the 8-byte chunk
// header: offset 28 reads priv[20]. Offsets below 8 are not valid.
uint32_t SND_StreamPrivField(const snd_stream_header_record_t &record, int offsetInChunk) {
  return U32(record.priv + offsetInChunk - 8);
}

void SND_ValidateStreamHeader(const uint8_t *header, snd_stream_header_record_t *record, const char *name,
                              uint32_t fileLength) {
  const uint8_t *priv = SND_FindPrivChunk(header);
  if (!priv) {
    Com_Printf(CON_CHANNEL_SOUND, "### Streaming file does not have the PRIV chunk: %s\n", name);
    record->error = true;
    return;
  }
  memcpy(record->header, header, SND_STREAM_HEADER_SIZE);
  memcpy(record->priv, priv + 8, sizeof(record->priv));
  // Set before the remaining checks, so a record can have a valid header copy and its error flag
  // at once.
  record->headerValid = true;
  if (!Is(priv + 8, "SNDS")) {
    Com_Printf(CON_CHANNEL_SOUND, "### Invalid file (bad header) %s\n", name);
    record->error = true;
    return;
  }
  const uint64_t dataSize = SND_StreamPrivField(*record, 28);
  uint64_t expected = dataSize + SND_STREAM_HEADER_SIZE;
  constexpr uint64_t kWindow = 536576;
  // Long looping files are expected to fill whole windows: 1600000 rounds up to 3 * 536576 =
  // 1609728.
  if (record->looping && dataSize > 2 * kWindow) expected = (expected + kWindow - 1) / kWindow * kWindow;
  // A file length of 0 skips the comparison.
  if (fileLength && fileLength != expected && !record->error) {
    Com_Printf(CON_CHANNEL_SOUND, "### Invalid file (incorrect length) %s\n", name);
    record->error = true;
    return;
  }
  // The end of the data comes from the unrounded size, so a looping file's padding stays outside
  // it.
  record->dataEnd = static_cast<uint32_t>(dataSize + SND_STREAM_HEADER_SIZE);
}
