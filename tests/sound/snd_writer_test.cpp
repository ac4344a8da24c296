// The sound writer: descriptions, the RIFF WAVE layout, noise that repeats for its seed, streamed
// files with their header region and loop padding, and pack files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "fixtures/sound_files.h"
#include "sound/snd_local.h"
#include "soundwriter/sound_writer.h"

namespace {
// Reads four little-endian bytes. The top byte is widened to uint32_t before its shift, because as
// a promoted int a value of 0x80 or more would reach the sign bit. Nothing checks the range, so
// callers make sure that at + 3 is inside the vector.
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
  // Stops here on a short file, since the header reads below index without a range check.
  ASSERT_GE(wave.size(), 44u);
  EXPECT_EQ(memcmp(wave.data(), "RIFF", 4), 0);
  EXPECT_EQ(memcmp(wave.data() + 8, "WAVEfmt ", 8), 0);
  EXPECT_EQ(U16(wave, 20), 1);  // PCM
  EXPECT_EQ(U16(wave, 22), 2);
  EXPECT_EQ(U32(wave, 24), 22050u);
  // Bytes per second: each frame is two channels of two bytes.
  EXPECT_EQ(U32(wave, 28), 22050u * 4);
  EXPECT_EQ(U16(wave, 34), 16);
  // 0.1 s at 22050 Hz is 2205 frames; 0.05 s is 1102.5, which rounds up to 1103 for the silence
  // and again for the noise.
  const uint32_t frames = 2205 + 1103 + 1103;
  EXPECT_EQ(U32(wave, 40), frames * 4);
  // The RIFF size leaves out its own id and size field, so the 44-byte header counts as 36.
  EXPECT_EQ(U32(wave, 4), 36 + frames * 4);
  EXPECT_EQ(wave.size(), 44 + frames * 4);
  // The silence is silent and both channels carry the same sample.
  const size_t silence = 44 + (2205 + 10) * 4;
  // One 32-bit read covers both channels of a frame, ten frames past the end of the tone.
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
      {"file a.wav\nstream twice\n", "line 2"},
      {"tone 440 1 0.5\n", "no file line"},
  };
  for (const Case &c : cases) {
    soundwriter::Sound sound;
    std::string error;
    EXPECT_FALSE(soundwriter::ParseDescription(c.text, &sound, &error)) << c.text;
    // Only a part of the message is matched, so the rest of its wording can change without
    // breaking the cases.
    EXPECT_NE(error.find(c.error), std::string::npos) << c.text << ": " << error;
  }
  // 0.01 s gives 480 mono 16-bit samples, which is 48000 Hz, after a 44-byte header.
  EXPECT_EQ(vkfixture::ToneWave(0.01).size(), 44u + 480u * 2);
}

TEST(SoundWriter, StreamedFilesHaveTheirHeaderRegionAndLoopPadding) {
  struct Case {
    size_t dataBytes;
    bool looping;
    size_t fileBytes;
  } cases[] = {
      {400000, false, 402096},   {400000, true, 402096},  // within two windows: no padding
      {1073152, true, 1075248},                           // exactly two windows of data: still none
      {1073154, true, 1609728},                           // past two windows: three whole windows
      {1073154, false, 1075250},
  };
  for (const Case &c : cases) {
    std::vector<int16_t> samples(c.dataBytes / 2);
    // A ramp (3, 10, 17, ...) that wraps in 16 bits, so data written a few samples off would not
    // compare equal.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i * 7 + 3);
    const std::vector<uint8_t> file = soundwriter::StreamedFile(samples, 44100, 1, c.looping);
    ASSERT_EQ(file.size(), c.fileBytes) << c.dataBytes << " " << c.looping;
    EXPECT_EQ(memcmp(file.data(), "RIFF", 4), 0);
    EXPECT_EQ(memcmp(file.data() + 8, "WAVEfmt ", 8), 0);
    EXPECT_EQ(memcmp(file.data() + 2088, "data", 4), 0);
    // The chunk states the unpadded size even when loop padding follows it in the file.
    EXPECT_EQ(U32(file, 2092), c.dataBytes);
    const uint8_t *priv = SND_FindPrivChunk(file.data());
    ASSERT_TRUE(priv);
    EXPECT_EQ(memcmp(priv + 8, "SNDS", 4), 0);
    snd_stream_header_record_t record{};
    // Set before the check because the accepted length depends on it: 1073154 bytes of looping
    // data need the padded 1609728, not 1075250.
    record.looping = c.looping;
    SND_ValidateStreamHeader(file.data(), &record, "w.wav", static_cast<uint32_t>(file.size()));
    EXPECT_FALSE(record.error) << c.dataBytes;
    // Field offsets count from the start of the PRIV chunk, so its 8-byte header and the 4-byte
    // magic come first.
    EXPECT_EQ(SND_StreamPrivField(record, 16), 44100u);
    EXPECT_EQ(SND_StreamPrivField(record, 20), 1u);
    EXPECT_EQ(SND_StreamPrivField(record, 24), c.dataBytes / 2);
    EXPECT_EQ(record.dataEnd, c.dataBytes + 2096);
    // The data from 2,096; the padding repeats its beginning.
    EXPECT_EQ(memcmp(file.data() + 2096, samples.data(), c.dataBytes), 0);
    const size_t end = 2096 + c.dataBytes;
    // Without padding the length is 0 and this passes trivially. In the padded case it compares
    // 1609728 - 1075250 = 534478 bytes, less than the data itself, so the repeat never runs out of
    // source.
    EXPECT_EQ(memcmp(file.data() + end, file.data() + 2096, file.size() - end), 0);
    snd_wave_info_t wave;
    // With -1 the parser goes by the RIFF size in the header instead of a length from the caller.
    ASSERT_TRUE(SND_ParseWaveFile(file.data(), -1, &wave));
    EXPECT_EQ(wave.frameCount, c.dataBytes / 2);
  }
  soundwriter::Sound sound;
  std::string error;
  ASSERT_TRUE(soundwriter::ParseDescription("file m/a.wav\nstream loop\ntone 100 0.1 0.5\n", &sound, &error)) << error;
  EXPECT_EQ(sound.stream, soundwriter::LOOP);
  // With no rate or channels line the sound is 48000 Hz mono, so 0.1 s is 4800 samples. That is
  // far below two windows, so the loop adds no padding.
  EXPECT_EQ(soundwriter::WaveFile(sound).size(), 2096u + 4800u * 2);
  // The codec is changed after parsing, so the refusal has to come from WaveFile, which returns no
  // bytes and fills in the error.
  sound.codec = soundwriter::ADPCM;
  EXPECT_TRUE(soundwriter::WaveFile(sound, &error).empty());
  EXPECT_EQ(error, "streamed sounds are PCM");
}

TEST(SoundWriter, PackFilesListTheirSoundsByTheRuntimeHash) {
  for (const char *name : {"sound/music/theme.wav", "SOUND/Music/Theme.WAV", "sound/a"})
    EXPECT_EQ(soundwriter::PackNameHash(name), SND_HashName(name)) << name;
  soundwriter::Pack pack;
  std::string error;
  const std::vector<soundwriter::PackMember> members = {
      {"sound/a/one.wav", std::vector<uint8_t>(3000, 1)},
      {"sound/a/two.wav", std::vector<uint8_t>(10, 2)},
      {"sound/b/three.wav", std::vector<uint8_t>(5000, 3)},
  };
  ASSERT_TRUE(soundwriter::PackFile(members, &pack, &error)) << error;
  EXPECT_EQ(memcmp(pack.bytes.data(), "SPAK", 4), 0);
  EXPECT_EQ(U32(pack.bytes, 8), 3u);
  const uint32_t block = U32(pack.bytes, 12), base = U32(pack.bytes, 16);
  ASSERT_EQ(pack.entries.size(), 3u);
  // Entries are in strictly rising hash order, not in the order the members were given, which is
  // why each one is looked up by hash below.
  for (size_t i = 1; i < pack.entries.size(); ++i) EXPECT_LT(pack.entries[i - 1].hash, pack.entries[i].hash);
  for (const soundwriter::PackMember &member : members) {
    const uint32_t hash = SND_HashName(member.path.c_str());
    const auto it =
        std::find_if(pack.entries.begin(), pack.entries.end(), [&](const auto &e) { return e.hash == hash; });
    ASSERT_NE(it, pack.entries.end()) << member.path;
    // An entry's position is a block number: times the block size, plus the base, both taken from
    // the pack's header. It is widened first so the product is not cut to 32 bits.
    const size_t at = size_t{it->block} * block + base;
    ASSERT_EQ(it->size, member.bytes.size());
    // Keeps the comparison below from reading past the end of the pack.
    ASSERT_LE(at + it->size, pack.bytes.size());
    EXPECT_EQ(memcmp(pack.bytes.data() + at, member.bytes.data(), it->size), 0) << member.path;
  }
  // The hash ignores case, so these two paths collide and the whole pack is refused.
  EXPECT_FALSE(soundwriter::PackFile({{"sound/x.wav", {}}, {"SOUND/X.WAV", {}}}, &pack, &error));
  EXPECT_NE(error.find("share the hash"), std::string::npos);
}
}  // namespace
