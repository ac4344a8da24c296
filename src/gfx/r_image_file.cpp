// The texture file's header and level layout, and the checks that keep every read inside the file.
#include <cstring>

#include "gfx/r_image_file.h"

namespace {

// Values are put together byte by byte, low byte first, so neither alignment nor the host's byte
// order matters: 00 01 gives 256.
uint16_t ReadU16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t ReadU32(const uint8_t *p) {
  // The bytes are widened to unsigned before shifting, since a high byte of 0x80 or more shifted
  // by 24 would not fit a signed int.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
void WriteU16(uint8_t *p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void WriteU32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A side shifted down to 0 still counts as one pixel: level 3 of an 8 x 2 image is 1 x 1.
int Max1(int v) { return v < 1 ? 1 : v; }

}  // namespace

bool Image_ReadFileHeader(const uint8_t *data, size_t size, image_file_header_t *header) {
  if (size < IMAGE_FILE_HEADER_SIZE) return false;
  // The three magic bytes have no terminator, so they must be compared by length, not as a string.
  memcpy(header->magic, data, 3);
  header->version = data[3];
  header->format = data[4];
  header->flags = data[5];
  // Sizes are signed 16-bit. A stored value of 0x8000 or more turns negative here, and
  // Image_ValidateFile then refuses it.
  header->width = static_cast<int16_t>(ReadU16(data + 6));
  header->height = static_cast<int16_t>(ReadU16(data + 8));
  header->depth = static_cast<int16_t>(ReadU16(data + 10));
  for (int p = 0; p < 4; ++p) header->fileSizeForPicmip[p] = ReadU32(data + 12 + 4 * p);
  return true;
}

// The exact mirror of Image_ReadFileHeader: both must keep the same offsets. The caller provides
// room for 28 bytes.
void Image_WriteFileHeader(const image_file_header_t &header, uint8_t *out) {
  memcpy(out, header.magic, 3);
  out[3] = header.version;
  out[4] = header.format;
  out[5] = header.flags;
  WriteU16(out + 6, static_cast<uint16_t>(header.width));
  WriteU16(out + 8, static_cast<uint16_t>(header.height));
  WriteU16(out + 10, static_cast<uint16_t>(header.depth));
  for (int p = 0; p < 4; ++p) WriteU32(out + 12 + 4 * p, header.fileSizeForPicmip[p]);
}

image_file_status_t Image_ValidateHeader(const image_file_header_t &header) {
  // The magic is tested first, so a file of another kind is not reported as having a bad version.
  if (memcmp(header.magic, "VKi", 3) != 0) return IMAGE_FILE_NOT_VKI;
  if (header.version != IMAGE_FILE_VERSION) return IMAGE_FILE_BAD_VERSION;
  return IMAGE_FILE_OK;
}

// These three tests rely on the order of the format constants. Codes 15 and 16 fall outside the
// range, so the CPU decoder has to treat them on its own.
bool Image_FormatIsKnown(int format) { return format >= IMG_FORMAT_ARGB32 && format <= IMG_FORMAT_DXT5; }
bool Image_FormatIsWavelet(int format) {
  return format >= IMG_FORMAT_WAVELET_ARGB32 && format <= IMG_FORMAT_WAVELET_ALPHA;
}
bool Image_FormatIsDxt(int format) { return format >= IMG_FORMAT_DXT1 && format <= IMG_FORMAT_DXT5; }

int Image_FormatFileBytes(int format) {
  switch (format) {
    case IMG_FORMAT_ARGB32:
    case IMG_FORMAT_WAVELET_ARGB32:
      return 4;
    case IMG_FORMAT_RGB24:
    case IMG_FORMAT_WAVELET_RGB24:
      return 3;
    case IMG_FORMAT_LUMINANCE_ALPHA:
    case IMG_FORMAT_WAVELET_LUMINANCE_ALPHA:
    case 15:
    case 16:
      return 2;
    case IMG_FORMAT_LUMINANCE:
    case IMG_FORMAT_ALPHA:
    case IMG_FORMAT_WAVELET_LUMINANCE:
    case IMG_FORMAT_WAVELET_ALPHA:
      return 1;
    // DXT formats land here too; their size is counted in blocks by Image_FileLevelBytes.
    default:
      return 0;
  }
}

int Image_CountFileLevels(const image_file_header_t &header) {
  if (header.flags & IMAGE_FLAG_NOMIPMAPS) return 1;
  int largest = header.width;
  if (header.height > largest) largest = header.height;
  if (header.depth > largest) largest = header.depth;
  int levels = 1;
  // Doubling up to the largest side rounds up: a 5 pixel side gives 4 levels, of 5, 2, 1 and 1
  // pixels.
  for (int size = 1; size < largest; size *= 2) ++levels;
  return levels;
}

int Image_CountDecodeLevels(const image_file_header_t &header) {
  if (header.flags & IMAGE_FLAG_NOMIPMAPS) return 1;
  int w = header.width, h = header.height, levels = 1;
  // Halving rounds down instead, so a 5 pixel side gives 3 levels here against 4 in the file. The
  // two counts agree for powers of two without depth.
  while (w > 1 || h > 1) {
    w = Max1(w >> 1);
    h = Max1(h >> 1);
    ++levels;
  }
  return levels;
}

int Image_FileFaceCount(const image_file_header_t &header) { return (header.flags & IMAGE_FLAG_CUBEMAP) ? 6 : 1; }

size_t Image_FileLevelBytes(const image_file_header_t &header, int level) {
  const size_t w = static_cast<size_t>(Max1(header.width >> level));
  const size_t h = static_cast<size_t>(Max1(header.height >> level));
  const size_t d = (header.flags & IMAGE_FLAG_VOLMAP) ? static_cast<size_t>(Max1(header.depth >> level)) : 1;
  if (Image_FormatIsDxt(header.format)) {
    const size_t block = header.format == IMG_FORMAT_DXT1 ? 8 : 16;
    // Even a 1 x 1 level takes a whole block: 8 bytes for DXT1, 16 for the others.
    return ((w + 3) >> 2) * ((h + 3) >> 2) * d * block;
  }
  if (Image_FormatIsWavelet(header.format)) return 0;
  return w * h * d * static_cast<size_t>(Image_FormatFileBytes(header.format));
}

// The checks build on each other: sizes and format are settled before levels are counted and byte
// sizes computed.
image_file_status_t Image_ValidateFile(const image_file_header_t &header, size_t fileSize, int picmip) {
  const image_file_status_t status = Image_ValidateHeader(header);
  if (status != IMAGE_FILE_OK) return status;
  if (header.width <= 0 || header.height <= 0 || header.depth <= 0) return IMAGE_FILE_NOT_VALID;
  if (!Image_FormatIsKnown(header.format)) return IMAGE_FILE_NOT_VALID;
  const bool cube = (header.flags & IMAGE_FLAG_CUBEMAP) != 0;
  const bool volume = (header.flags & IMAGE_FLAG_VOLMAP) != 0;
  // Cube faces must be square, and a file cannot be both a cube map and a volume.
  if (cube && (volume || header.width != header.height)) return IMAGE_FILE_NOT_VALID;
  if (!volume && header.depth != 1) return IMAGE_FILE_NOT_VALID;
  // Volume levels are uploaded slice by slice from the file's own layout: X8R8G8B8 files hold three
  // bytes a pixel and wavelet files one slice a level, neither of which that layout can take.
  if (volume && (header.format == IMG_FORMAT_RGB24 || Image_FormatIsWavelet(header.format))) {
    return IMAGE_FILE_NOT_VALID;
  }
  // A coded wavelet level is rebuilt from the next smaller one, which a single-level file lacks.
  if (Image_FormatIsWavelet(header.format) && (header.flags & IMAGE_FLAG_NOMIPMAPS) && header.width >= 2 &&
      header.height >= 2) {
    return IMAGE_FILE_NOT_VALID;
  }
  const int levels = Image_CountFileLevels(header);
  const int faces = Image_FileFaceCount(header);
  // The header has room for four sizes. A file with fewer levels has its spare entries ignored.
  const int checked = levels < 4 ? levels : 4;
  uint64_t end = IMAGE_FILE_HEADER_SIZE;
  uint64_t expected[4] = {};
  if (!Image_FormatIsWavelet(header.format)) {
    for (int level = levels - 1; level >= 0; --level) {
      end += static_cast<uint64_t>(faces) * Image_FileLevelBytes(header, level);
      // Because the smallest level comes first, the running end after a level is the file length
      // needed when all larger levels are dropped. A 4 x 4 ARGB32 file gives 112, 48 and 32 for
      // entries 0, 1 and 2.
      if (level < 4) expected[level] = end;
    }
    for (int p = 0; p < checked; ++p) {
      if (header.fileSizeForPicmip[p] != expected[p]) return IMAGE_FILE_NOT_VALID;
    }
  } else {
    // A wavelet stream has no fixed level sizes; dropping levels can only shorten it, and every
    // pixel of a coded level takes at least one bit, which bounds what a short file can claim.
    for (int p = 0; p < checked; ++p) {
      const uint32_t size = header.fileSizeForPicmip[p];
      if (size <= IMAGE_FILE_HEADER_SIZE) return IMAGE_FILE_NOT_VALID;
      // Entries may be equal but must not grow with p.
      if (p > 0 && size > header.fileSizeForPicmip[p - 1]) return IMAGE_FILE_NOT_VALID;
      const uint64_t w = static_cast<uint64_t>(header.width >> p), h = static_cast<uint64_t>(header.height >> p);
      // A 256 x 256 level with one face needs 65536 bits, or 8192 bytes, so its entry must be at
      // least 8220. Levels with a side below 2 are not coded and skip this test.
      if (w >= 2 && h >= 2 && (static_cast<uint64_t>(size) - IMAGE_FILE_HEADER_SIZE) * 8 < w * h * faces) {
        return IMAGE_FILE_TRUNCATED;
      }
    }
  }
  if (picmip >= 0) {
    // A picmip beyond the last checked entry uses that entry: picmip 5 on a file of 10 levels is
    // held to entry 3.
    const int p = picmip < checked ? picmip : checked - 1;
    if (fileSize < header.fileSizeForPicmip[p]) return IMAGE_FILE_TRUNCATED;
  }
  return IMAGE_FILE_OK;
}
