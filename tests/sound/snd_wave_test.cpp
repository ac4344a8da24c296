// Sound files: the wave parser's refusals and frame counts, and the streamed header check.
#include <string>
#include <vector>

#include "snd_test_support.h"
#include "snd_wave_builder.h"

namespace {
using sndtest::WaveBuilder;

std::vector<uint8_t> PcmWave(int dataBytes = 400) {
  return WaveBuilder().Pcm16(2, 44100).Chunk("data", std::vector<uint8_t>(static_cast<size_t>(dataBytes), 0)).Done();
}

bool Parse(const std::vector<uint8_t> &bytes, snd_wave_info_t *info, int size) {
  return SND_ParseWaveFile(bytes.data(), size, info);
}

TEST(SoundWave, TheParserRefusesBrokenFiles) {
  struct Case {
    const char *what;
    std::vector<uint8_t> bytes;
    int size;  // -2: the file's length
  };
  std::vector<uint8_t> notRiff = PcmWave();
  notRiff[0] = 'X';
  std::vector<uint8_t> otherForm = PcmWave();
  memcpy(otherForm.data() + 8, "AVI ", 4);
  std::vector<uint8_t> twelve = WaveBuilder().Done();
  std::vector<uint8_t> cutHeader = WaveBuilder().Pcm16(1, 8000).Done();
  cutHeader.insert(cutHeader.end(), {'d', 'a', 't', 'a', 4});  // five bytes of an eight-byte header
  uint32_t riff = static_cast<uint32_t>(cutHeader.size() - 8);
  memcpy(cutHeader.data() + 4, &riff, 4);
  std::vector<uint8_t> pastEnd = PcmWave(8);
  pastEnd[pastEnd.size() - 12] = 0xff;  // the data chunk's size low byte: now past the end
  const std::vector<Case> cases = {
      {"not RIFF", notRiff, -2},
      {"neither WAVE nor XWMA", otherForm, -2},
      {"exactly 12 bytes", twelve, -2},
      {"shorter than the RIFF size", PcmWave(), static_cast<int>(PcmWave().size()) - 1},
      {"a cut chunk header", cutHeader, -2},
      {"a chunk past the end", pastEnd, -2},
      {"no fmt chunk", WaveBuilder().Chunk("data", {1, 2}).Done(), -2},
      {"no data chunk", WaveBuilder().Pcm16(1, 8000).Done(), -2},
      {"a fmt shorter than its record", WaveBuilder().Chunk("fmt ", std::vector<uint8_t>(12, 1)).Chunk("data", {1, 2}).Done(), -2},
      {"an ADPCM fmt without samples per block",
       WaveBuilder().Format(2, 1, 22050, 11155, 512, 4).Chunk("data", std::vector<uint8_t>(512)).Done(), -2},
      {"zero channels", WaveBuilder().Format(1, 0, 8000, 16000, 2, 16).Chunk("data", {1, 2}).Done(), -2},
      {"zero bits", WaveBuilder().Format(1, 1, 8000, 16000, 2, 0).Chunk("data", {1, 2}).Done(), -2},
      {"ADPCM with block align 0",
       WaveBuilder().Format(2, 1, 22050, 11155, 0, 4, {2, 0, 0xf9, 0x01}).Chunk("data", std::vector<uint8_t>(512)).Done(), -2},
      {"ADPCM with zero samples per block",
       WaveBuilder().Format(2, 1, 22050, 11155, 512, 4, {2, 0, 0, 0}).Chunk("data", std::vector<uint8_t>(512)).Done(), -2},
      {"WMA without its packet table",
       WaveBuilder("XWMA").Format(0x161, 1, 44100, 6000, 2230, 16).Chunk("data", std::vector<uint8_t>(2230)).Done(), -2},
  };
  for (const Case &c : cases) {
    snd_wave_info_t info;
    info.frameCount = 77;
    EXPECT_FALSE(Parse(c.bytes, &info, c.size == -2 ? static_cast<int>(c.bytes.size()) : c.size)) << c.what;
    EXPECT_EQ(info.frameCount, 0u) << c.what << ": outputs are cleared";
  }
}

TEST(SoundWave, SizesPadsAndFrameCounts) {
  snd_wave_info_t info;
  const std::vector<uint8_t> pcm = PcmWave(400);
  ASSERT_TRUE(Parse(pcm, &info, -1)) << "-1 takes the RIFF size";
  EXPECT_EQ(info.frameCount, 100u);
  EXPECT_EQ(info.dataSize, 400);
  EXPECT_EQ(info.data, pcm.data() + 44);
  // An odd "fmt " (a 17-byte record) is followed by its pad byte before the next chunk.
  const std::vector<uint8_t> odd =
      WaveBuilder().Format(1, 1, 8000, 16000, 2, 16, {0}).Chunk("data", sndtest::Samples16({1, 2, 3})).Done();
  ASSERT_TRUE(Parse(odd, &info, static_cast<int>(odd.size())));
  EXPECT_EQ(info.formatSize, 18);
  EXPECT_EQ(info.data, odd.data() + 12 + 8 + 18 + 8);
  EXPECT_EQ(info.frameCount, 3u);

  struct Count {
    const char *what;
    std::vector<uint8_t> bytes;
    uint32_t frames;
  };
  std::vector<uint8_t> table;
  for (uint32_t v : {4096u, 8192u})
    for (int i = 0; i < 4; ++i) table.push_back(static_cast<uint8_t>(v >> (8 * i)));
  const Count counts[] = {
      // 4 blocks of 512 bytes, 1012 samples per block, 4 bits, stereo.
      {"ADPCM", WaveBuilder().Format(2, 2, 22050, 11155, 512, 4, {32, 0, 0xf4, 0x03}).Chunk("data", std::vector<uint8_t>(2048)).Done(), 4048},
      {"WMA", WaveBuilder("XWMA").Format(0x161, 1, 44100, 6000, 2230, 16).Chunk("dpds", table).Chunk("data", std::vector<uint8_t>(4460)).Done(), 4096},
      {"another tag", WaveBuilder().Format(0x55, 1, 44100, 16000, 1, 0).Chunk("data", std::vector<uint8_t>(1000)).Done(), 2756},
      {"another tag without its average", WaveBuilder().Format(0x55, 1, 44100, 0, 1, 0).Chunk("data", std::vector<uint8_t>(1000)).Done(), 0},
  };
  for (const Count &c : counts) {
    ASSERT_TRUE(Parse(c.bytes, &info, static_cast<int>(c.bytes.size()))) << c.what;
    EXPECT_EQ(info.frameCount, c.frames) << c.what;
  }
  EXPECT_EQ(info.packetCount, 0);
  ASSERT_TRUE(Parse(counts[1].bytes, &info, static_cast<int>(counts[1].bytes.size())));
  EXPECT_EQ(info.packetCount, 2);
}

// The format's fields and the data size are the file's: counts whose products pass 64 bits come out
// as the block layout and the rates say, not wrapped.
TEST(SoundWave, FrameCountsOfFieldsAtTheirEndsDoNotWrap) {
  snd_wave_info_t info;
  // 65,536 blocks of one byte, each of 65,535 samples of 65,535 channels of 65,535 bits.
  const std::vector<uint8_t> adpcm = WaveBuilder()
                                         .Format(2, 65535, 8000, 8000, 1, 65535, {2, 0, 0xff, 0xff})
                                         .Chunk("data", std::vector<uint8_t>(65536))
                                         .Done();
  ASSERT_TRUE(Parse(adpcm, &info, static_cast<int>(adpcm.size())));
  EXPECT_EQ(info.frameCount, 65536u * 65535u);
  // A header copy read by its RIFF size (-1): nearly 4 GiB of data at the largest rate, whose
  // average equals it, counts one frame a byte.
  constexpr uint32_t dataSize = 0xffffffd8u;
  WaveBuilder other;
  other.Format(0x55, 1, 0xffffffffu, 0xffffffffu, 1, 0);
  other.Id("data");
  other.U32(dataSize);
  std::vector<uint8_t> header = other.bytes;
  header.resize(SND_STREAM_HEADER_SIZE);
  const uint32_t riff = dataSize + 36;
  memcpy(header.data() + 4, &riff, 4);
  ASSERT_TRUE(Parse(header, &info, -1));
  EXPECT_EQ(info.frameCount, dataSize);
}

// A 2,096-byte header region: RIFF, "fmt ", optionally junk before "PRIV", then junk up to the "data"
// header that ends the region.
std::vector<uint8_t> StreamHeader(uint32_t dataSize, const char *magic = "SNDS", int junkBeforePriv = 0) {
  WaveBuilder b;
  b.Pcm16(1, 44100);
  if (junkBeforePriv) b.Chunk("JUNK", std::vector<uint8_t>(static_cast<size_t>(junkBeforePriv)));
  WaveBuilder priv("    ");
  priv.bytes.clear();
  priv.Id(magic);
  for (uint32_t v : {7u, 44100u, 1u, dataSize / 2, dataSize, 0u, 0u}) priv.U32(v);
  b.Chunk("PRIV", priv.bytes);
  const int used = static_cast<int>(b.bytes.size());
  if (used + 16 <= SND_STREAM_HEADER_SIZE) b.Chunk("JUNK", std::vector<uint8_t>(static_cast<size_t>(SND_STREAM_HEADER_SIZE - 16 - used)));
  b.Id("data");
  b.U32(dataSize);
  std::vector<uint8_t> out = b.bytes;
  out.resize(SND_STREAM_HEADER_SIZE + 64);
  const uint32_t riff = dataSize + SND_STREAM_HEADER_SIZE - 8;
  memcpy(out.data() + 4, &riff, 4);
  return out;
}

class SoundStreamHeader : public sndtest::SoundFiles {
 protected:
  std::string Validate(const std::vector<uint8_t> &header, bool looping, uint32_t length, snd_stream_header_record_t *record) {
    *record = snd_stream_header_record_t{};
    record->looping = looping;
    PrintCapture capture;
    SND_ValidateStreamHeader(header.data(), record, "music/long.wav", length);
    return capture.Text();
  }
};

TEST_F(SoundStreamHeader, ThePrivChunkIsFoundOnlyInsideTheRegion) {
  const std::vector<uint8_t> good = StreamHeader(4000);
  const uint8_t *priv = SND_FindPrivChunk(good.data());
  ASSERT_TRUE(priv);
  EXPECT_EQ(priv, good.data() + 36);
  // Junk that pushes "PRIV" to 2,100 bytes: beyond the region.
  EXPECT_FALSE(SND_FindPrivChunk(StreamHeader(4000, "SNDS", 2100 - 36 - 8).data()));
  // A "PRIV" whose header starts inside the region but whose fields run past it is not taken.
  EXPECT_FALSE(SND_FindPrivChunk(StreamHeader(4000, "SNDS", 2070 - 36 - 8).data()));
  snd_stream_header_record_t record;
  EXPECT_EQ(Validate(StreamHeader(4000, "SNDS", 2100 - 36 - 8), false, 0, &record),
            "### Streaming file does not have the PRIV chunk: music/long.wav\n");
  EXPECT_TRUE(record.error);
  EXPECT_FALSE(record.headerValid);
  // The parser reads the header copy by its RIFF size (-1) and finds "data" at the region's end.
  snd_wave_info_t info;
  ASSERT_TRUE(SND_ParseWaveFile(good.data(), -1, &info));
  EXPECT_EQ(info.data, good.data() + SND_STREAM_HEADER_SIZE);
  EXPECT_EQ(info.frameCount, 2000u);
}

TEST_F(SoundStreamHeader, MagicLengthsAndPrimeData) {
  snd_stream_header_record_t record;
  EXPECT_EQ(Validate(StreamHeader(4000, "SNDX"), false, 0, &record), "### Invalid file (bad header) music/long.wav\n");
  EXPECT_TRUE(record.headerValid);
  EXPECT_TRUE(record.error);
  struct Case {
    uint32_t data;
    bool looping;
    uint32_t length;
    bool ok;
  } cases[] = {
      {1073153, true, 1609728, true},   {1073153, true, 1075249, false}, {1073153, false, 1075249, true},
      {1073153, false, 1609728, false}, {1073152, true, 1075248, true},  {1073153, true, 0, true},
  };
  for (const Case &c : cases) {
    const std::string printed = Validate(StreamHeader(c.data), c.looping, c.length, &record);
    EXPECT_EQ(printed, c.ok ? "" : "### Invalid file (incorrect length) music/long.wav\n") << c.data << " " << c.length;
    EXPECT_EQ(record.error, !c.ok) << c.data << " " << c.length;
    if (c.ok) {
      EXPECT_EQ(record.dataEnd, c.data + 2096) << "the unrounded end";
    }
  }
  Validate(StreamHeader(4000), false, 6096, &record);
  EXPECT_EQ(SND_StreamPrivField(record, 16), 44100u);
  EXPECT_EQ(SND_StreamPrivField(record, 24), 2000u);
  EXPECT_EQ(memcmp(record.header, StreamHeader(4000).data(), SND_STREAM_HEADER_SIZE), 0);
}
}  // namespace
