// The wave parser, the format record, the decoders behind it and the streamed header check over
// fuzzed files: the first byte picks the form (a whole file, a header copy read by its RIFF size, or
// a streamed header with a file length); the rest is the file.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures/core_setup.h"
#include "sound/snd_local.h"
#include "sys/sys_public.h"
#include "universal/universal_public.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (!freopen("/dev/null", "w", stdout)) return 0;
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  SpineTestInitCommandsAndDvars();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!size || size > (1 << 20)) return 0;
  const int pick = data[0] % 3;
  // An exact-size copy, so that any read past the end is caught.
  std::vector<uint8_t> file(data + 1, data + size);
  snd_wave_info_t info;
  if (pick == 0) {
    if (SND_ParseWaveFile(file.data(), static_cast<int>(file.size()), &info)) {
      audio_format_t format;
      if (SND_ReadWaveFormat(info, &format) && info.dataSize <= (1 << 16)) {
        audio_buffer_t buffer;
        buffer.data = info.data;
        buffer.bytes = static_cast<uint32_t>(info.dataSize);
        std::vector<float> frames;
        std::string error;
        Audio_DecodeBuffer(format, buffer, &frames, &error);
      }
    }
    return 0;
  }
  // Header copies are always the region's full size.
  file.resize(SND_STREAM_HEADER_SIZE);
  if (pick == 1) {
    SND_ParseWaveFile(file.data(), -1, &info);
    return 0;
  }
  static snd_stream_header_record_t record;
  record = snd_stream_header_record_t{};
  record.looping = size & 1;
  SND_ValidateStreamHeader(file.data(), &record, "fuzz.wav", static_cast<uint32_t>(size * 977));
  return 0;
}
