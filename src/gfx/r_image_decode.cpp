// CPU decode of texture files: the top level of the first face as R, G, B, A bytes.
#include <algorithm>
#include <cstring>

#include "database/database_public.h"
#include "gfx/r_image_file.h"

namespace {

// Widening by bit replication, so that a full channel gives 255.
inline int Widen5(int x) { return (x << 3) | (x >> 2); }
// The two high bits refill the two low ones: 63 gives 252 | 3 = 255, and 32 gives 128 | 2 = 130.
inline int Widen6(int x) { return (x << 2) | (x >> 4); }
// Multiplying by 17 writes the nibble twice, so 15 gives 255.
inline int Widen4(int x) { return x * 17; }
// The three bits are repeated two and two thirds times: 3 gives 96 | 12 | 1 = 109, and 7 gives
// 255.
inline int Widen3(int x) { return (x << 5) | (x << 2) | (x >> 1); }

void PutPixel(uint8_t *rgba, int r, int g, int b, int a) {
  rgba[0] = static_cast<uint8_t>(r);
  rgba[1] = static_cast<uint8_t>(g);
  rgba[2] = static_cast<uint8_t>(b);
  rgba[3] = static_cast<uint8_t>(a);
}

// The colour half of a DXT block (8 bytes) into 16 texels of 4 bytes, in row order.
void DecodeColorBlock(const uint8_t *block, bool fourColour, uint8_t texels[16][4]) {
  // The endpoints are little-endian 5-6-5 words, so the bytes 00 F8 read as 0xF800, pure red.
  const unsigned c0 = block[0] | (block[1] << 8);
  const unsigned c1 = block[2] | (block[3] << 8);
  uint8_t palette[4][4];
  const int r0 = Widen5(c0 >> 11), g0 = Widen6((c0 >> 5) & 63), b0 = Widen5(c0 & 31);
  const int r1 = Widen5(c1 >> 11), g1 = Widen6((c1 >> 5) & 63), b1 = Widen5(c1 & 31);
  PutPixel(palette[0], r0, g0, b0, 255);
  PutPixel(palette[1], r1, g1, b1, 255);
  // For DXT1 the order of the two raw words selects the palette, and equal words select the
  // three-colour one. DXT3 and DXT5 carry alpha apart, so their callers force four colours.
  if (fourColour || c0 > c1) {
    // Adding 1 before dividing by 3 rounds to nearest: with 10 and 0 the sum 21 gives 7, where
    // truncating 20 / 3 would give 6.
    PutPixel(palette[2], (2 * r0 + r1 + 1) / 3, (2 * g0 + g1 + 1) / 3, (2 * b0 + b1 + 1) / 3, 255);
    PutPixel(palette[3], (r0 + 2 * r1 + 1) / 3, (g0 + 2 * g1 + 1) / 3, (b0 + 2 * b1 + 1) / 3, 255);
  } else {
    PutPixel(palette[2], (r0 + r1 + 1) / 2, (g0 + g1 + 1) / 2, (b0 + b1 + 1) / 2, 255);
    // Index 3 is transparent black in this palette, the one way a colour block yields an alpha
    // other than 255.
    PutPixel(palette[3], 0, 0, 0, 0);
  }
  for (int j = 0; j < 4; ++j) {
    // Each row is one byte with two bits per texel, the leftmost texel in the lowest bits: 0xE4
    // selects entries 0, 1, 2, 3 from left to right.
    for (int i = 0; i < 4; ++i) memcpy(texels[4 * j + i], palette[(block[4 + j] >> (2 * i)) & 3], 4);
  }
}

// Blocks hang over the right and bottom edges when a size is not a multiple of 4, so both loops
// stop at the image border. In a 5 pixel wide image the block at x = 4 stores only its first
// column.
void StoreBlock(const uint8_t texels[16][4], uint8_t *rgba, int width, int height, int x, int y) {
  for (int j = 0; j < 4 && y + j < height; ++j) {
    for (int i = 0; i < 4 && x + i < width; ++i) {
      memcpy(rgba + (static_cast<size_t>(y + j) * width + (x + i)) * 4, texels[4 * j + i], 4);
    }
  }
}

}  // namespace

// The source is walked without a length, so the caller must have checked that it holds width *
// height pixels of the format's size. Output is always 4 bytes a pixel, while src advances by the
// size of the format.
void Image_ConvertToRGBA(int format, int width, int height, const uint8_t *src, uint8_t *rgba) {
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  for (size_t i = 0; i < count; ++i, rgba += 4) {
    switch (format) {
      case IMG_FORMAT_ARGB32:
      case IMG_FORMAT_WAVELET_ARGB32:
        // Colour bytes are stored as B, G, R, so the first and third change places.
        PutPixel(rgba, src[2], src[1], src[0], src[3]);
        src += 4;
        break;
      case IMG_FORMAT_RGB24:
      case IMG_FORMAT_WAVELET_RGB24:
        PutPixel(rgba, src[2], src[1], src[0], 255);
        src += 3;
        break;
      case IMG_FORMAT_LUMINANCE_ALPHA:
      case IMG_FORMAT_WAVELET_LUMINANCE_ALPHA:
        PutPixel(rgba, src[0], src[0], src[0], src[1]);
        src += 2;
        break;
      case IMG_FORMAT_LUMINANCE:
      case IMG_FORMAT_WAVELET_LUMINANCE:
        PutPixel(rgba, src[0], src[0], src[0], 255);
        src += 1;
        break;
      case IMG_FORMAT_ALPHA:
      case IMG_FORMAT_WAVELET_ALPHA:
        PutPixel(rgba, 0, 0, 0, src[0]);
        src += 1;
        break;
      case 15: {
        // These words are stored high byte first, unlike the DXT endpoints: F8 00 gives 0xF800,
        // whose red field 31 widens to 255.
        const int v = src[0] * 256 + src[1];
        PutPixel(rgba, Widen5(v >> 11), Widen6((v >> 5) & 63), Widen5(v & 31), 0);
        src += 2;
        break;
      }
      case 16: {
        const int v = src[0] * 256 + src[1];
        // The top bit selects the layout for each pixel: set means opaque with 5 bits a colour,
        // clear means 3 bits of alpha and 4 bits a colour. So 0x3F00 has alpha 3, widened to 109,
        // and red 15, widened to 255.
        if (v & 0x8000) {
          PutPixel(rgba, Widen5((v >> 10) & 31), Widen5((v >> 5) & 31), Widen5(v & 31), 255);
        } else {
          PutPixel(rgba, Widen4((v >> 8) & 15), Widen4((v >> 4) & 15), Widen4(v & 15), Widen3((v >> 12) & 7));
        }
        src += 2;
        break;
      }
      default:
        // An unsupported code ends the call at the first pixel with the output as the caller left
        // it.
        return;
    }
  }
}

void Image_DecodeDxt1Block(const uint8_t *block, uint8_t *rgba, int width, int height, int x, int y) {
  uint8_t texels[16][4];
  DecodeColorBlock(block, false, texels);
  StoreBlock(texels, rgba, width, height, x, y);
}

void Image_DecodeDxt3Block(const uint8_t *block, uint8_t *rgba, int width, int height, int x, int y) {
  uint8_t texels[16][4];
  // The colour half follows 8 bytes of alpha. It must be decoded first, because it sets the alpha
  // of its texels to 255 and the next step overwrites that.
  DecodeColorBlock(block + 8, true, texels);
  // Alpha is 4 bits a texel, low nibble first: texel 5 takes the high nibble of byte 2.
  // Multiplying by 17 stretches 0..15 to 0..255.
  for (int t = 0; t < 16; ++t) texels[t][3] = static_cast<uint8_t>(((block[t / 2] >> (4 * (t & 1))) & 15) * 17);
  StoreBlock(texels, rgba, width, height, x, y);
}

void Image_DecodeDxt5Block(const uint8_t *block, uint8_t *rgba, int width, int height, int x, int y) {
  uint8_t texels[16][4];
  DecodeColorBlock(block + 8, true, texels);
  const int a0 = block[0], a1 = block[1];
  int alpha[8] = {a0, a1};
  // The order of the two alpha endpoints selects the ramp. When a0 is larger, six steps in
  // sevenths lie between them: 255 and 0 give alpha[2] = (1530 + 3) / 7 = 219.
  if (a0 > a1) {
    for (int k = 1; k <= 6; ++k) alpha[k + 1] = ((7 - k) * a0 + k * a1 + 3) / 7;
  } else {
    // Otherwise there are four steps in fifths, and the last two entries are fixed at 0 and 255.
    // Endpoints 0 and 255 give alpha[2] = 257 / 5 = 51.
    for (int k = 1; k <= 4; ++k) alpha[k + 1] = ((5 - k) * a0 + k * a1 + 2) / 5;
    alpha[6] = 0;
    alpha[7] = 255;
  }
  uint64_t bits = 0;
  // The 3-bit indices cross byte borders (texel 5 uses bits 15 to 17), so all 48 bits are gathered
  // into one integer first.
  for (int i = 0; i < 6; ++i) bits |= static_cast<uint64_t>(block[2 + i]) << (8 * i);
  for (int t = 0; t < 16; ++t) texels[t][3] = static_cast<uint8_t>(alpha[(bits >> (3 * t)) & 7]);
  StoreBlock(texels, rgba, width, height, x, y);
}

bool Image_DecodeDxtLevel(int format, const uint8_t *data, size_t size, int width, int height, uint8_t *rgba) {
  const size_t blockBytes = format == IMG_FORMAT_DXT1 ? 8 : 16;
  // Partial blocks are stored whole, so sizes round up: 5 x 5 pixels take 2 x 2 blocks.
  const size_t blocks = static_cast<size_t>((width + 3) >> 2) * static_cast<size_t>((height + 3) >> 2);
  // This single check covers every block read below, and a refusal leaves the output unwritten.
  if (!Image_FormatIsDxt(format) || blocks * blockBytes > size) return false;
  for (int y = 0; y < height; y += 4) {
    // Blocks lie row after row without padding, so data simply moves on by one block and is never
    // reset for a new row.
    for (int x = 0; x < width; x += 4, data += blockBytes) {
      if (format == IMG_FORMAT_DXT1) {
        Image_DecodeDxt1Block(data, rgba, width, height, x, y);
      } else if (format == IMG_FORMAT_DXT3) {
        Image_DecodeDxt3Block(data, rgba, width, height, x, y);
      } else {
        Image_DecodeDxt5Block(data, rgba, width, height, x, y);
      }
    }
  }
  return true;
}

namespace {

// The answer comes from the format code alone; pixel values are not looked at.
bool HasAlpha(int format) {
  switch (format) {
    case IMG_FORMAT_ARGB32:
    case IMG_FORMAT_LUMINANCE_ALPHA:
    case IMG_FORMAT_ALPHA:
    case IMG_FORMAT_WAVELET_ARGB32:
    case IMG_FORMAT_WAVELET_LUMINANCE_ALPHA:
    case IMG_FORMAT_WAVELET_ALPHA:
    case IMG_FORMAT_DXT3:
    case IMG_FORMAT_DXT5:
    case 16:
      return true;
    default:
      return false;
  }
}

// Codes 15 and 16 are raw formats only the CPU decoder knows; the loader's checks do not take them.
bool IsRaw(int format) {
  return (format >= IMG_FORMAT_ARGB32 && format <= IMG_FORMAT_ALPHA) || format == 15 || format == 16;
}

}  // namespace

// The record stays untouched until all checks have passed. After that its size is set and its
// pixels start as zero, and they are zero again if decoding fails.
image_file_status_t Image_DecodeFileToRGBA(const uint8_t *file, size_t size, image_rgba_t *record) {
  image_file_header_t header;
  if (!Image_ReadFileHeader(file, size, &header)) return IMAGE_FILE_TRUNCATED;
  image_file_status_t status = Image_ValidateHeader(header);
  if (status != IMAGE_FILE_OK) return status;
  const int format = header.format;
  if (format == 15 || format == 16) {
    // Checked as the nearest raw format of the same pixel size, which the loader knows.
    image_file_header_t asLoader = header;
    // Only the copy is changed. The real code stays in header for the conversion, and both codes
    // count 2 bytes a pixel, so the level offsets agree with what was checked.
    asLoader.format = IMG_FORMAT_LUMINANCE_ALPHA;
    status = Image_ValidateFile(asLoader, size, 0);
  } else if (Image_FormatIsKnown(format)) {
    status = Image_ValidateFile(header, size, 0);
  } else {
    // Codes without a decoder: the size is known, the pixels stay zero. Nothing in the file backs
    // such a size, so it is held to what a texture can be (4096 x 4096).
    if (header.width <= 0 || header.height <= 0) return IMAGE_FILE_NOT_VALID;
    // Only the product is limited, so 8192 x 2048 passes as well; the limit comes to 64 MiB of
    // output.
    if (static_cast<int64_t>(header.width) * header.height > IMAGE_CPU_MAX_PIXELS) return IMAGE_FILE_NOT_VALID;
    status = IMAGE_FILE_OK;
  }
  if (status != IMAGE_FILE_OK) return status;
  record->width = header.width;
  record->height = header.height;
  record->hasAlpha = HasAlpha(format) ? 1 : 0;
  record->pixels.assign(static_cast<size_t>(header.width) * static_cast<size_t>(header.height) * 4, 0);
  const uint8_t *data = file + IMAGE_FILE_HEADER_SIZE;
  const size_t dataSize = size - IMAGE_FILE_HEADER_SIZE;
  const int levels = Image_CountFileLevels(header);
  const int faces = Image_FileFaceCount(header);
  if (IsRaw(format) || Image_FormatIsDxt(format)) {
    // Only the top level of face 0 is decoded; the header checks placed it inside the data.
    size_t offset = 0;
    // Levels are stored smallest first, each with all its faces. For a 4 x 4 ARGB32 file the top
    // level starts after 4 + 16 = 20 bytes, or after 120 in a cube map.
    for (int level = levels - 1; level > 0; --level) offset += faces * Image_FileLevelBytes(header, level);
    const uint8_t *top = data + offset;
    if (Image_FormatIsDxt(format)) {
      if (!Image_DecodeDxtLevel(format, top, dataSize - offset, header.width, header.height, record->pixels.data())) {
        return IMAGE_FILE_TRUNCATED;
      }
    } else {
      Image_ConvertToRGBA(format, header.width, header.height, top, record->pixels.data());
    }
    return IMAGE_FILE_OK;
  }
  if (!Image_FormatIsWavelet(format)) return IMAGE_FILE_OK;
  // Every face of every level shares one stream: all are decoded, face 0 of level 0 is kept.
  const int c = Image_FormatFileBytes(format);
  const size_t faceBytes = static_cast<size_t>(header.width) * header.height * c;
  std::vector<uint8_t> buffers(faceBytes * faces);
  std::vector<uint8_t *> previous(faces, nullptr);
  wavelet_decoder_t decoder;
  // Stride equals the channel count, which keeps the pixels packed as Image_ConvertToRGBA expects
  // them.
  Image_WaveletBegin(&decoder, data, dataSize, header.width, header.height, c, c, levels - 1);
  for (int level = levels - 1; level >= 0; --level) {
    decoder.level = level;
    const size_t levelBytes =
        static_cast<size_t>(std::max(1, header.width >> level)) * std::max(1, header.height >> level) * c;
    for (int f = 0; f < faces; ++f) {
      // Each level sits at the end of its face's buffer, so the next one can grow over its parent.
      // With one channel and 4 x 4 pixels, the levels start at bytes 15, 12 and 0.
      uint8_t *destination = buffers.data() + faceBytes * f + faceBytes - levelBytes;
      if (!Image_DecodeWaveletLevel(&decoder, previous[f], destination)) {
        record->pixels.assign(record->pixels.size(), 0);
        // The decoder's flag separates a stream that ended early from one that holds a bad code or
        // layout.
        return decoder.overrun ? IMAGE_FILE_TRUNCATED : IMAGE_FILE_NOT_VALID;
      }
      previous[f] = destination;
    }
  }
  Image_ConvertToRGBA(format, header.width, header.height, previous[0], record->pixels.data());
  return IMAGE_FILE_OK;
}

void Image_LoadToRGBA(image_rgba_t *record, const char *name) {
  char path[64];
  Com_BuildImagePath(name, path);
  void *buffer = nullptr;
  const int length = FS_ReadFile(path, &buffer);
  if (length < 0) Com_Error(ERR_DROP, "image '%s' is missing", path);
  record->name = name;
  const image_file_status_t status =
      Image_DecodeFileToRGBA(static_cast<const uint8_t *>(buffer), static_cast<size_t>(length), record);
  // The version byte is copied out now because the message below needs it after the buffer is
  // freed.
  const int version = length > 3 ? static_cast<const uint8_t *>(buffer)[3] : 0;
  FS_FreeFile(buffer);
  switch (status) {
    case IMAGE_FILE_OK:
      return;
    case IMAGE_FILE_NOT_VKI:
      // The two printed cases leave the switch and still end in the drop at the bottom.
      Com_PrintError(CON_CHANNEL_GFX, "ERROR: image '%s' is not an VK image\n", path);
      break;
    case IMAGE_FILE_BAD_VERSION:
      Com_PrintError(CON_CHANNEL_GFX, "ERROR: image '%s' is version %i but should be version %i\n", path, version,
                     IMAGE_FILE_VERSION);
      break;
    case IMAGE_FILE_TRUNCATED:
      Com_Error(ERR_DROP, "image '%s' is truncated", path);
    default:
      break;
  }
  Com_Error(ERR_DROP, "image '%s' is not valid", path);
}
