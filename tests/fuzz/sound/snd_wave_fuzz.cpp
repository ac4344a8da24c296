// The wave parser, the format record, the decoders behind it and the streamed header check over
// fuzzed files: the first byte picks the form (a whole file, a header copy read by its RIFF size, a
// streamed header with a file length, or a file whose RIFF, "fmt " and "data" framing is built
// around the fuzzed format fields and data, so that the decoders see fuzzed packets); the rest is
// the file.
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
  const int pick = data[0] % 4;
  // An exact-size copy, so that any read past the end is caught.
  std::vector<uint8_t> file(data + 1, data + size);
  snd_wave_info_t info;
  if (pick == 3) {
    // Byte 1: the format record's length (16 to 50); then the record; the rest is the data chunk,
    // with a tag among the decoded ones.
    if (file.size() < 52) return 0;
    const size_t formatSize = 16 + file[0] % 35;
    static const uint16_t kTags[] = {1, 2, 3, 0x161};
    file[1] = static_cast<uint8_t>(kTags[file[1] % 4]);
    file[2] = 0;
    std::vector<uint8_t> wave = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    auto put32 = [&wave](size_t v) {
      for (int i = 0; i < 4; ++i) wave.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    put32(formatSize);
    wave.insert(wave.end(), file.begin() + 1, file.begin() + 1 + static_cast<long>(formatSize));
    if (formatSize & 1) wave.push_back(0);
    const size_t dataSize = file.size() - 1 - formatSize;
    wave.insert(wave.end(), {'d', 'a', 't', 'a'});
    put32(dataSize);
    wave.insert(wave.end(), file.begin() + 1 + static_cast<long>(formatSize), file.end());
    if (dataSize & 1) wave.push_back(0);
    const size_t riff = wave.size() - 8;
    for (int i = 0; i < 4; ++i) wave[4 + i] = static_cast<uint8_t>(riff >> (8 * i));
    file = wave;
  }
  if (pick == 0 || pick == 3) {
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
