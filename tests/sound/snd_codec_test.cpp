// MS-ADPCM and xWMA sounds from the sound writer decode through the audio layer to the PCM original
// within the codecs' error.
#include <cmath>
#include <string>
#include <vector>

#include "snd_test_support.h"
#include "soundwriter/sound_writer.h"

namespace {
struct Decoded {
  std::vector<float> frames;
  snd_wave_info_t wave{};
  audio_format_t format;
};

Decoded Decode(const std::vector<uint8_t> &file) {
  Decoded d;
  EXPECT_TRUE(SND_ParseWaveFile(file.data(), static_cast<int>(file.size()), &d.wave));
  EXPECT_TRUE(SND_ReadWaveFormat(d.wave, &d.format));
  std::vector<uint32_t> packets;
  for (int i = 0; i < d.wave.packetCount; ++i) {
    uint32_t v;
    memcpy(&v, d.wave.packets + 4 * i, 4);
    packets.push_back(v);
  }
  audio_buffer_t buffer;
  buffer.data = d.wave.data;
  buffer.bytes = static_cast<uint32_t>(d.wave.dataSize);
  buffer.packets = packets.empty() ? nullptr : packets.data();
  buffer.packetCount = static_cast<uint32_t>(packets.size());
  std::string error;
  EXPECT_TRUE(Audio_DecodeBuffer(d.format, buffer, &d.frames, &error)) << error;
  return d;
}

// The best signal-to-noise ratio in dB over the lags a codec's delay may take, leaving out the
// transform codec's first frame of 2,048 samples (its priming) and the last two, where the tone's
// abrupt end spreads its quantisation noise back over the overlapping transform windows.
double BestSnr(const std::vector<int16_t> &original, const std::vector<float> &decoded, int channels, int *lagOut) {
  double best = -1e9;
  const size_t edge = 2048;
  for (int lag = 0; lag <= 4096; ++lag) {
    double signal = 0, noise = 0;
    const size_t frames = original.size() / static_cast<size_t>(channels) - 2 * edge;
    for (size_t f = edge; f + static_cast<size_t>(lag) < decoded.size() / static_cast<size_t>(channels) && f < frames; ++f)
      for (int c = 0; c < channels; ++c) {
        const double o = original[f * static_cast<size_t>(channels) + static_cast<size_t>(c)] / 32768.0;
        const double x = decoded[(f + static_cast<size_t>(lag)) * static_cast<size_t>(channels) + static_cast<size_t>(c)];
        signal += o * o;
        noise += (o - x) * (o - x);
      }
    if (signal > 0 && noise >= 0) {
      const double snr = 10 * log10(signal / std::max(noise, 1e-20));
      if (snr > best) {
        best = snr;
        *lagOut = lag;
      }
    }
  }
  return best;
}

TEST(SoundCodecs, AdpcmAndWmaTonesMatchTheirPcmOriginal) {
  for (const char *codec : {"adpcm", "wma"}) {
    for (int channels : {1, 2}) {
      soundwriter::Sound sound;
      std::string error;
      const std::string text = std::string("file t.wav\nrate 44100\ncodec ") + codec + "\nchannels " +
                               std::to_string(channels) + "\ntone 440 0.5 0.5\n";
      ASSERT_TRUE(soundwriter::ParseDescription(text, &sound, &error)) << error;
      const std::vector<uint8_t> file = soundwriter::WaveFile(sound, &error);
      ASSERT_FALSE(file.empty()) << codec << ": " << error;
      const Decoded d = Decode(file);
      EXPECT_EQ(d.format.tag, std::string(codec) == "adpcm" ? AUDIO_FORMAT_ADPCM : AUDIO_FORMAT_WMA);
      EXPECT_EQ(d.format.channels, channels);
      const std::vector<int16_t> pcm = soundwriter::Render(sound);
      int lag = 0;
      const double snr = BestSnr(pcm, d.frames, channels, &lag);
      EXPECT_GT(snr, 25.0) << codec << " " << channels << " lag " << lag;
      EXPECT_GE(d.wave.frameCount, pcm.size() / static_cast<size_t>(channels)) << codec;
    }
  }
}
}  // namespace
