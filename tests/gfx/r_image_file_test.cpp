// Texture files: the header checks, the level layout and the CPU decoders, against files from the
// project's own writer.
#include <gtest/gtest.h>

#include <cstring>

#include "fixtures/tool_run.h"
#include "gfx/image_test_files.h"
#include "gfx/r_image_file.h"

namespace {

std::vector<uint8_t> ExpectedRGBA(int format, int width, int height, const std::vector<uint8_t> &source) {
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4, 0);
  Image_ConvertToRGBA(format, width, height, source.data(), rgba.data());
  return rgba;
}

TEST(ImageFile, EveryRawAndWaveletFormatRoundTripsThroughTheWriter) {
  struct Case {
    int format, width, height;
    uint8_t flags;
  };
  const Case cases[] = {
      {1, 8, 8, 0},   {2, 16, 4, 0}, {3, 4, 16, 0}, {4, 32, 32, 0}, {5, 8, 2, 0},  {1, 1, 1, 0},
      {6, 8, 8, 0},   {7, 16, 4, 0}, {8, 4, 16, 0}, {9, 32, 32, 0}, {10, 8, 2, 0}, {6, 1, 1, 0},
      {7, 64, 64, 0}, {6, 1, 16, 2}, {9, 2, 2, 0},  {8, 2, 8, 0},   {4, 5, 3, 0},  {2, 7, 1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << " " << c.width << "x" << c.height);
    const vkiwriter::Image image = MakeImage(c.format, c.width, c.height, 1, c.flags, 99u + c.format);
    const std::vector<uint8_t> file = WriteOrDie(image);
    image_rgba_t record;
    ASSERT_EQ(Image_DecodeFileToRGBA(file.data(), file.size(), &record), IMAGE_FILE_OK);
    EXPECT_EQ(record.width, c.width);
    EXPECT_EQ(record.height, c.height);
    EXPECT_EQ(record.pixels, ExpectedRGBA(c.format, c.width, c.height, image.levels[0][0]));
  }
}

// Every level of every face, as the texture loader decodes them one after the other.
TEST(ImageFile, WaveletLevelsOfEveryFaceEqualTheSource) {
  for (const int format : {6, 7, 8, 9, 10}) {
    SCOPED_TRACE(format);
    const vkiwriter::Image image = MakeImage(format, 16, 16, 1, IMAGE_FLAG_CUBEMAP, 5u + format);
    const std::vector<uint8_t> file = WriteOrDie(image);
    image_file_header_t header;
    ASSERT_TRUE(Image_ReadFileHeader(file.data(), file.size(), &header));
    ASSERT_EQ(Image_ValidateFile(header, file.size(), 0), IMAGE_FILE_OK);
    const int c = vkiwriter::PixelBytes(format);
    const int levels = Image_CountFileLevels(header);
    ASSERT_EQ(levels, 5);
    wavelet_decoder_t decoder;
    Image_WaveletBegin(&decoder, file.data() + 28, file.size() - 28, 16, 16, c, c, levels - 1);
    std::vector<std::vector<uint8_t>> buffers(6, std::vector<uint8_t>(16 * 16 * c));
    std::vector<uint8_t *> previous(6, nullptr);
    for (int level = levels - 1; level >= 0; --level) {
      decoder.level = level;
      const size_t bytes = static_cast<size_t>(16 >> level) * (16 >> level) * c;
      for (int f = 0; f < 6; ++f) {
        uint8_t *destination = buffers[f].data() + buffers[f].size() - bytes;
        ASSERT_TRUE(Image_DecodeWaveletLevel(&decoder, previous[f], destination));
        EXPECT_EQ(std::vector<uint8_t>(destination, destination + bytes), image.levels[f][level])
            << "level " << level << " face " << f;
        previous[f] = destination;
      }
    }
    EXPECT_EQ(Image_WaveletBytesUsed(decoder), file.size() - 28);
  }
}

TEST(ImageFile, WaveletRgbWithFourByteStrideFillsTheFourthByte) {
  const vkiwriter::Image image = MakeImage(7, 8, 8, 1, 0, 3);
  const std::vector<uint8_t> file = WriteOrDie(image);
  wavelet_decoder_t decoder;
  Image_WaveletBegin(&decoder, file.data() + 28, file.size() - 28, 8, 8, 3, 4, 3);
  std::vector<uint8_t> buffer(8 * 8 * 4, 0);
  uint8_t *previous = nullptr;
  for (int level = 3; level >= 0; --level) {
    decoder.level = level;
    uint8_t *destination = buffer.data() + buffer.size() - static_cast<size_t>(8 >> level) * (8 >> level) * 4;
    ASSERT_TRUE(Image_DecodeWaveletLevel(&decoder, previous, destination));
    for (int i = 0; i < (8 >> level) * (8 >> level); ++i) {
      ASSERT_EQ(destination[4 * i + 3], 255);
      ASSERT_EQ(memcmp(destination + 4 * i, &image.levels[0][level][3 * i], 3), 0);
    }
    previous = destination;
  }
}

TEST(ImageFile, CubeAndVolumeLayoutsDecodeTheirFirstFaceTopLevel) {
  {
    const vkiwriter::Image cube = MakeImage(1, 8, 8, 1, IMAGE_FLAG_CUBEMAP, 21);
    const std::vector<uint8_t> file = WriteOrDie(cube);
    // Six faces per level, from the 1x1 level up: 6 * 4 * (1 + 4 + 16 + 64) bytes.
    EXPECT_EQ(file.size(), 28u + 6 * 4 * 85);
    image_rgba_t record;
    ASSERT_EQ(Image_DecodeFileToRGBA(file.data(), file.size(), &record), IMAGE_FILE_OK);
    EXPECT_EQ(record.pixels, ExpectedRGBA(1, 8, 8, cube.levels[0][0]));
  }
  {
    const vkiwriter::Image volume = MakeImage(4, 4, 4, 8, IMAGE_FLAG_VOLMAP, 22);
    const std::vector<uint8_t> file = WriteOrDie(volume);
    image_file_header_t header;
    ASSERT_TRUE(Image_ReadFileHeader(file.data(), file.size(), &header));
    EXPECT_EQ(Image_CountFileLevels(header), 4);  // the depth counts
    // Each level holds all of its slices: 4x4x8, 2x2x4, 1x1x2, 1x1x1.
    EXPECT_EQ(file.size(), 28u + 128 + 16 + 2 + 1);
    EXPECT_EQ(Image_ValidateFile(header, file.size(), 0), IMAGE_FILE_OK);
    image_rgba_t record;
    ASSERT_EQ(Image_DecodeFileToRGBA(file.data(), file.size(), &record), IMAGE_FILE_OK);
    EXPECT_EQ(record.pixels, ExpectedRGBA(4, 4, 4, volume.levels[0][0]));
  }
}

TEST(ImageFile, LevelCountsAndPicmipSizes) {
  struct Case {
    int width, height, depth;
    uint8_t flags;
    int fileLevels, decodeLevels;
  };
  const Case cases[] = {{1, 1, 1, 0, 1, 1}, {64, 64, 1, 0, 7, 7},   {64, 16, 1, 0, 7, 7},
                        {8, 2, 1, 0, 4, 4}, {256, 256, 1, 2, 1, 1}, {4, 4, 16, 8, 5, 3}};
  for (const Case &c : cases) {
    image_file_header_t header{};
    header.width = static_cast<int16_t>(c.width);
    header.height = static_cast<int16_t>(c.height);
    header.depth = static_cast<int16_t>(c.depth);
    header.flags = c.flags;
    EXPECT_EQ(Image_CountFileLevels(header), c.fileLevels) << c.width << "x" << c.height;
    EXPECT_EQ(Image_CountDecodeLevels(header), c.decodeLevels) << c.width << "x" << c.height;
  }
  // A 64x64 file with 7 levels: picmip 1 needs everything but the 64x64 level.
  const std::vector<uint8_t> file = WriteOrDie(MakeImage(1, 64, 64, 1, 0, 8));
  image_file_header_t header;
  ASSERT_TRUE(Image_ReadFileHeader(file.data(), file.size(), &header));
  EXPECT_EQ(header.fileSizeForPicmip[0], file.size());
  EXPECT_EQ(header.fileSizeForPicmip[1], file.size() - 64 * 64 * 4);
  EXPECT_EQ(header.fileSizeForPicmip[2], file.size() - 64 * 64 * 4 - 32 * 32 * 4);
  EXPECT_EQ(Image_ValidateFile(header, header.fileSizeForPicmip[1], 1), IMAGE_FILE_OK);
  EXPECT_EQ(Image_ValidateFile(header, header.fileSizeForPicmip[1], 0), IMAGE_FILE_TRUNCATED);
}

// Headers the loader must refuse before it reads any level.
TEST(ImageFile, BadHeadersAreRefused) {
  const std::vector<uint8_t> good = WriteOrDie(MakeImage(1, 8, 8, 1, 0, 1));
  struct Case {
    const char *what;
    int offset;  // byte to change, -1 for none
    uint8_t value;
    size_t cut;  // bytes dropped from the end
    image_file_status_t status;
  };
  const Case cases[] = {
      {"good", -1, 0, 0, IMAGE_FILE_OK},
      {"magic", 2, 'I', 0, IMAGE_FILE_NOT_VKI},
      {"version", 3, 5, 0, IMAGE_FILE_BAD_VERSION},
      {"zero width", 6, 0, 0, IMAGE_FILE_NOT_VALID},
      {"negative height", 9, 0x80, 0, IMAGE_FILE_NOT_VALID},
      {"format with other level sizes", 4, 4, 0, IMAGE_FILE_NOT_VALID},
      {"depth without volume flag", 10, 2, 0, IMAGE_FILE_NOT_VALID},
      {"non-square cube", 5, IMAGE_FLAG_CUBEMAP, 0, IMAGE_FILE_NOT_VALID},
      {"picmip size off by one", 12, static_cast<uint8_t>(good[12] + 1), 0, IMAGE_FILE_NOT_VALID},
      {"level data cut", -1, 0, 1, IMAGE_FILE_TRUNCATED},
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> file = good;
    if (c.offset >= 0) file[c.offset] = c.value;
    if (c.what == std::string("non-square cube")) file[8] = 4;
    file.resize(file.size() - c.cut);
    image_rgba_t record;
    EXPECT_EQ(Image_DecodeFileToRGBA(file.data(), file.size(), &record), c.status) << c.what;
  }
  image_rgba_t record;
  EXPECT_EQ(Image_DecodeFileToRGBA(good.data(), 27, &record), IMAGE_FILE_TRUNCATED);
  // Unknown formats: the loader refuses them (the CPU decoder leaves zero pixels, tested below).
  for (const uint8_t format : {0, 14, 15, 16, 255}) {
    image_file_header_t header;
    ASSERT_TRUE(Image_ReadFileHeader(good.data(), good.size(), &header));
    header.format = format;
    EXPECT_EQ(Image_ValidateFile(header, good.size(), 0), IMAGE_FILE_NOT_VALID) << int(format);
  }
  // A volume of X8R8G8B8 (three bytes a pixel) has no layout the volume upload can take.
  const std::vector<uint8_t> rgbVolume = WriteOrDie(MakeImage(2, 4, 4, 4, IMAGE_FLAG_VOLMAP, 2));
  image_file_header_t header;
  ASSERT_TRUE(Image_ReadFileHeader(rgbVolume.data(), rgbVolume.size(), &header));
  EXPECT_EQ(Image_ValidateFile(header, rgbVolume.size(), 0), IMAGE_FILE_NOT_VALID);
}

TEST(ImageFile, DamagedWaveletStreamsFailWithoutReadingPastTheData) {
  const std::vector<uint8_t> file = WriteOrDie(MakeImage(6, 32, 32, 1, 0, 4));
  // The stream cut short, with the header still promising the full length.
  for (size_t keep : {size_t{29}, size_t{40}, file.size() / 2, file.size() - 1}) {
    std::vector<uint8_t> cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(keep));
    image_rgba_t record;
    EXPECT_EQ(Image_DecodeFileToRGBA(cut.data(), cut.size(), &record), IMAGE_FILE_TRUNCATED) << keep;
    // The header alone, rewritten to promise only what is there.
    image_file_header_t header;
    ASSERT_TRUE(Image_ReadFileHeader(cut.data(), cut.size(), &header));
    for (uint32_t &size : header.fileSizeForPicmip) size = std::min<uint32_t>(size, static_cast<uint32_t>(keep));
    Image_WriteFileHeader(header, cut.data());
    const image_file_status_t status = Image_DecodeFileToRGBA(cut.data(), cut.size(), &record);
    EXPECT_NE(status, IMAGE_FILE_OK) << keep;
  }
  // Odd coded levels (6x4: the 3x2 level) are refused.
  vkiwriter::Image odd = MakeImage(4, 6, 4, 1, 0, 5);
  odd.format = 9;
  std::vector<uint8_t> oddFile = WriteOrDie(MakeImage(4, 6, 4, 1, 0, 5));
  oddFile[4] = 9;
  for (uint32_t p = 0; p < 4; ++p) {
    const uint32_t size = static_cast<uint32_t>(oddFile.size());
    memcpy(oddFile.data() + 12 + 4 * p, &size, 4);
  }
  image_rgba_t record;
  EXPECT_EQ(Image_DecodeFileToRGBA(oddFile.data(), oddFile.size(), &record), IMAGE_FILE_NOT_VALID);
  std::vector<uint8_t> unused;
  std::string error;
  EXPECT_FALSE(vkiwriter::Write(odd, &unused, &error));
  // A single coded level has no smaller level to be rebuilt from.
  std::vector<uint8_t> single = WriteOrDie(MakeImage(4, 4, 4, 1, IMAGE_FLAG_NOMIPMAPS, 6));
  single[4] = 9;
  EXPECT_EQ(Image_DecodeFileToRGBA(single.data(), single.size(), &record), IMAGE_FILE_NOT_VALID);
}

TEST(ImageFile, WaveletBlockOfZerosCopiesTheParentAndTheBitRaisesTheTopLeft) {
  // A 2x2 level over a 1x1 parent of 100: no parent correction, then f and three zeros.
  for (const int f : {0, 1}) {
    std::vector<uint8_t> stream = {100};
    // bit 0: no correction; bit 1: f; then table 3's zero code "1" three times.
    stream.push_back(static_cast<uint8_t>((f << 1) | (1 << 2) | (1 << 3) | (1 << 4)));
    wavelet_decoder_t decoder;
    Image_WaveletBegin(&decoder, stream.data(), stream.size(), 2, 2, 1, 1, 1);
    uint8_t buffer[4] = {};
    ASSERT_TRUE(Image_DecodeWaveletLevel(&decoder, nullptr, buffer + 3));
    decoder.level = 0;
    ASSERT_TRUE(Image_DecodeWaveletLevel(&decoder, buffer + 3, buffer));
    EXPECT_EQ(buffer[0], 100 + f);
    EXPECT_EQ(buffer[1], 100);
    EXPECT_EQ(buffer[2], 100);
    EXPECT_EQ(buffer[3], 100);
  }
}

TEST(ImageFile, SixteenBitFormats) {
  struct Case {
    int format;
    uint8_t hi, lo;
    uint8_t rgba[4];
  };
  const Case cases[] = {
      {15, 0xFF, 0xFF, {255, 255, 255, 0}}, {15, 0xF8, 0x00, {255, 0, 0, 0}},
      {15, 0x07, 0xE0, {0, 255, 0, 0}},     {16, 0x80, 0x00, {0, 0, 0, 255}},  // top bit set: alpha always 255
      {16, 0xFC, 0x1F, {255, 0, 255, 255}},                                    // 1:5:5:5
      {16, 0x0F, 0x00, {255, 0, 0, 0}},                                        // 3:4:4:4 with alpha bits 0
      {16, 0x70, 0x0F, {0, 0, 255, 255}},                                      // alpha 7 widens to 255
      {16, 0x48, 0x40, {136, 68, 0, 146}},                                     // alpha 4: 128 | 16 | 2
  };
  for (const Case &c : cases) {
    const uint8_t source[2] = {c.hi, c.lo};
    uint8_t rgba[4] = {};
    Image_ConvertToRGBA(c.format, 1, 1, source, rgba);
    EXPECT_EQ(std::vector<uint8_t>(rgba, rgba + 4), std::vector<uint8_t>(c.rgba, c.rgba + 4))
        << c.format << " " << int(c.hi) << " " << int(c.lo);
  }
}

std::vector<uint8_t> DecodeBlock(int format, const std::vector<uint8_t> &block) {
  std::vector<uint8_t> rgba(4 * 4 * 4, 0);
  EXPECT_TRUE(Image_DecodeDxtLevel(format, block.data(), block.size(), 4, 4, rgba.data()));
  return rgba;
}

std::vector<uint8_t> Texel(const std::vector<uint8_t> &rgba, int i) {
  return std::vector<uint8_t>(rgba.begin() + 4 * i, rgba.begin() + 4 * i + 4);
}

TEST(ImageFile, DxtBlocks) {
  using V = std::vector<uint8_t>;
  // All-ones colour widens by bit replication to full white.
  const V white = DecodeBlock(11, {0xFF, 0xFF, 0x00, 0x00, 0, 0, 0, 0});
  EXPECT_EQ(Texel(white, 0), (V{255, 255, 255, 255}));
  // Four-colour DXT1 (c0 > c1): red to black in thirds; indices 0, 1, 2, 3 along row 0.
  const V ramp = DecodeBlock(11, {0x00, 0xF8, 0x00, 0x00, 0xE4, 0, 0, 0});
  EXPECT_EQ(Texel(ramp, 0), (V{255, 0, 0, 255}));
  EXPECT_EQ(Texel(ramp, 1), (V{0, 0, 0, 255}));
  EXPECT_EQ(Texel(ramp, 2), (V{170, 0, 0, 255}));
  EXPECT_EQ(Texel(ramp, 3), (V{85, 0, 0, 255}));
  // c0 == c1: three colours and transparent black in DXT1, four opaque entries in DXT3.
  const V three = DecodeBlock(11, {0x1F, 0x00, 0x1F, 0x00, 0xFF, 0xFF, 0xFF, 0xFF});
  EXPECT_EQ(Texel(three, 5), (V{0, 0, 0, 0}));
  const V four = DecodeBlock(12, {0, 0, 0, 0, 0, 0, 0, 0, 0x1F, 0x00, 0x1F, 0x00, 0xFF, 0xFF, 0xFF, 0xFF});
  EXPECT_EQ(Texel(four, 5), (V{0, 0, 255, 0}));
  // Three-colour midpoint rounds halves up: blue 255 and 0 give 128.
  const V mid = DecodeBlock(11, {0x00, 0x00, 0x1F, 0x00, 0x02, 0, 0, 0});
  EXPECT_EQ(Texel(mid, 0), (V{0, 0, 128, 255}));
  // DXT3 alpha: byte 2j holds texels 0 and 1 of row j, low nibble first.
  const V dxt3 = DecodeBlock(12, {0x1F, 0xF0, 0, 0, 0, 0, 0x00, 0x80, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(dxt3[3], 255);
  EXPECT_EQ(dxt3[4 + 3], 17);
  EXPECT_EQ(dxt3[8 + 3], 0);
  EXPECT_EQ(dxt3[12 + 3], 255);
  EXPECT_EQ(dxt3[4 * 12 + 3], 0);
  EXPECT_EQ(dxt3[4 * 15 + 3], 136);
  // DXT5 alpha, eight entries (a0 > a1) and six plus 0 and 255 (a0 <= a1).
  const auto alphaOf = [](uint8_t a0, uint8_t a1, int index) {
    const uint64_t bits = static_cast<uint64_t>(index) * 0x249249249249ull;  // every texel the same index
    V block = {a0, a1};
    for (int i = 0; i < 6; ++i) block.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    block.insert(block.end(), {0xFF, 0xFF, 0, 0, 0, 0, 0, 0});
    const V rgba = DecodeBlock(13, block);
    return static_cast<int>(rgba[4 * 15 + 3]);
  };
  EXPECT_EQ(alphaOf(255, 0, 2), 219);  // (6 * 255) / 7 = 218.57
  EXPECT_EQ(alphaOf(255, 0, 7), 36);
  EXPECT_EQ(alphaOf(0, 255, 2), 51);
  EXPECT_EQ(alphaOf(0, 255, 6), 0);
  EXPECT_EQ(alphaOf(0, 255, 7), 255);
  EXPECT_EQ(alphaOf(10, 10, 3), 10);
}

TEST(ImageFile, DxtBlocksAreClippedToTheImage) {
  // A 5x3 DXT1 image: two blocks, of which only 5 columns and 3 rows are written.
  vkiwriter::Image image;
  image.format = 11;
  image.width = 5;
  image.height = 3;
  image.flags = IMAGE_FLAG_NOMIPMAPS;
  image.levels = {{{0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0x00, 0xF8, 0, 0, 0, 0, 0, 0}}};
  const std::vector<uint8_t> file = WriteOrDie(image);
  image_rgba_t record;
  ASSERT_EQ(Image_DecodeFileToRGBA(file.data(), file.size(), &record), IMAGE_FILE_OK);
  ASSERT_EQ(record.pixels.size(), 5u * 3 * 4);
  EXPECT_EQ(record.hasAlpha, 0);
  for (int y = 0; y < 3; ++y) {
    EXPECT_EQ(record.pixels[(y * 5 + 3) * 4], 255);
    EXPECT_EQ(record.pixels[(y * 5 + 4) * 4 + 1], 0);  // the second block: red
    EXPECT_EQ(record.pixels[(y * 5 + 4) * 4], 255);
  }
  // A 1x1 DXT1 level still takes one 8-byte block.
  image_file_header_t header{};
  header.format = 11;
  header.width = header.height = header.depth = 1;
  EXPECT_EQ(Image_FileLevelBytes(header, 0), 8u);
}

TEST(ImageFile, UnknownDecodeCodesKeepZeroPixels) {
  std::vector<uint8_t> file = WriteOrDie(MakeImage(1, 2, 2, 1, 0, 1));
  file[4] = 14;
  image_rgba_t record;
  ASSERT_EQ(Image_DecodeFileToRGBA(file.data(), file.size(), &record), IMAGE_FILE_OK);
  EXPECT_EQ(record.width, 2);
  EXPECT_EQ(record.pixels, std::vector<uint8_t>(16, 0));
  EXPECT_EQ(record.hasAlpha, 0);
}

}  // namespace

// The image writer refuses sides the file cannot hold or the engine refuses, unknown format codes
// and flags, and numbers that are not whole numbers, with its usage text and status 2.
TEST(ImageWriterTool, RefusesWhatTheEngineRefusesWithItsUsage) {
  const std::vector<std::vector<std::string>> refused = {
      {"1", "-4", "4", "/dev/null", "/nonexistent/a.vki"},
      {"1", "4", "-4", "/dev/null", "/nonexistent/a.vki"},
      {"1", "0", "4", "/dev/null", "/nonexistent/a.vki"},
      {"1", "32768", "4", "/dev/null", "/nonexistent/a.vki"},
      {"1", "4", "4four", "/dev/null", "/nonexistent/a.vki"},
      {"14", "4", "4", "/dev/null", "/nonexistent/a.vki"},
      {"0", "4", "4", "/dev/null", "/nonexistent/a.vki"},
      {"1", "4", "4", "/dev/null", "/nonexistent/a.vki", "256"},
      {"1", "4", "4"},
  };
  for (const auto &args : refused) {
    const vkfixture::ToolResult r = vkfixture::RunTool("vkiwriter", args);
    EXPECT_EQ(r.status, 2) << args[0] << " " << args[1] << " " << r.output;
    EXPECT_NE(r.output.find("usage: "), std::string::npos) << r.output;
  }
}
