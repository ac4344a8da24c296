// The sound writer: descriptions, the RIFF WAVE layout, and noise that repeats for its seed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fixtures/sound_files.h"
#include "soundwriter/sound_writer.h"

namespace {
uint32_t U32(const std::vector<uint8_t> &b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint16_t U16(const std::vector<uint8_t> &b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

TEST(SoundWriter, SequencesBecomeOnePcmWave) {
  soundwriter::Sound sound;
  std::string error;
  ASSERT_TRUE(soundwriter::ParseDescription(
      "# a sequence\nfile ui/click.wav\nchannels 2\nrate 22050\ntone 440 0.1 0.5\nsilence 0.05\nnoise 0.05 0.3 9\n",
      &sound, &error))
      << error;
  EXPECT_EQ(sound.file, "ui/click.wav");
  const std::vector<uint8_t> wave = soundwriter::WaveFile(sound);
  ASSERT_GE(wave.size(), 44u);
  EXPECT_EQ(memcmp(wave.data(), "RIFF", 4), 0);
  EXPECT_EQ(memcmp(wave.data() + 8, "WAVEfmt ", 8), 0);
  EXPECT_EQ(U16(wave, 20), 1);  // PCM
  EXPECT_EQ(U16(wave, 22), 2);
  EXPECT_EQ(U32(wave, 24), 22050u);
  EXPECT_EQ(U32(wave, 28), 22050u * 4);
  EXPECT_EQ(U16(wave, 34), 16);
  const uint32_t frames = 2205 + 1103 + 1103;
  EXPECT_EQ(U32(wave, 40), frames * 4);
  EXPECT_EQ(U32(wave, 4), 36 + frames * 4);
  EXPECT_EQ(wave.size(), 44 + frames * 4);
  // The silence is silent and both channels carry the same sample.
  const size_t silence = 44 + (2205 + 10) * 4;
  EXPECT_EQ(U32(wave, silence), 0u);
  EXPECT_EQ(U16(wave, 44 + 100 * 4), U16(wave, 44 + 100 * 4 + 2));
}

TEST(SoundWriter, NoiseRepeatsForItsSeed) {
  soundwriter::Sound a, b, c;
  std::string error;
  ASSERT_TRUE(soundwriter::ParseDescription("file n.wav\nnoise 0.01 0.5 7\n", &a, &error));
  ASSERT_TRUE(soundwriter::ParseDescription("file n.wav\nnoise 0.01 0.5 7\n", &b, &error));
  ASSERT_TRUE(soundwriter::ParseDescription("file n.wav\nnoise 0.01 0.5 8\n", &c, &error));
  EXPECT_EQ(soundwriter::Render(a), soundwriter::Render(b));
  EXPECT_NE(soundwriter::Render(a), soundwriter::Render(c));
}

TEST(SoundWriter, BadDescriptionsNameTheirLine) {
  struct Case {
    const char *text, *error;
  } cases[] = {
      {"file a.wav\nchannels 3\n", "line 2"},
      {"file a.wav\ntone 440\n", "line 2"},
      {"file a.wav\nnoise 1 2 3\n", "line 2"},
      {"buzz 1\n", "line 1"},
      {"file ../a.wav\n", "line 1"},
      {"file a.wav\ncodec mp3\n", "line 2"},
      {"tone 440 1 0.5\n", "no file line"},
  };
  for (const Case &c : cases) {
    soundwriter::Sound sound;
    std::string error;
    EXPECT_FALSE(soundwriter::ParseDescription(c.text, &sound, &error)) << c.text;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.text << ": " << error;
  }
  EXPECT_EQ(vkfixture::ToneWave(0.01).size(), 44u + 480u * 2);
}
}  // namespace
