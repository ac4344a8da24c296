#pragma once
// The texture file (".vki"): its header, its level layout and the CPU decoders of its pixel
// formats (raw, wavelet, DXT) into R, G, B, A bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gfx/gfx_public.h"

constexpr int IMAGE_FILE_HEADER_SIZE = 28;
constexpr uint8_t IMAGE_FILE_VERSION = 6;
// The largest image the CPU decoder makes for a format without pixel data.
constexpr int64_t IMAGE_CPU_MAX_PIXELS = 4096 * 4096;

struct image_file_header_t {
  char magic[3];
  uint8_t version;
  uint8_t format;
  uint8_t flags;
  int16_t width;
  int16_t height;
  int16_t depth;
  uint32_t fileSizeForPicmip[4];
};

// What is wrong with a texture file, if anything.
enum image_file_status_t : int {
  IMAGE_FILE_OK = 0,
  IMAGE_FILE_TRUNCATED,    // shorter than its header or than the levels it promises
  IMAGE_FILE_NOT_VKI,      // the magic is not "VKi"
  IMAGE_FILE_BAD_VERSION,  // a version other than 6
  IMAGE_FILE_NOT_VALID,    // sizes, format, flags or level sizes that do not fit together
};

// Reads the 28 header bytes (no checks beyond the length).
bool Image_ReadFileHeader(const uint8_t *data, size_t size, image_file_header_t *header);
void Image_WriteFileHeader(const image_file_header_t &header, uint8_t *out);
// Magic and version only.
image_file_status_t Image_ValidateHeader(const image_file_header_t &header);
// Everything the loader relies on: magic, version, non-zero sizes, a known format, flags that fit
// the format, and fileSizeForPicmip agreeing with the level layout. `fileSize` is what the file
// holds; only the bytes up to fileSizeForPicmip[picmip] need to be there (pass -1 for picmip to
// check the whole file's promise without a length, as the header read alone allows).
image_file_status_t Image_ValidateFile(const image_file_header_t &header, size_t fileSize, int picmip);

bool Image_FormatIsKnown(int format);
bool Image_FormatIsWavelet(int format);
bool Image_FormatIsDxt(int format);
// File bytes per pixel of raw formats (1-5, 15, 16) and channels of wavelet ones (6-10); 0 else.
int Image_FormatFileBytes(int format);
// Levels the file holds: 1 with IMAGE_FLAG_NOMIPMAPS, else 1 + ceil(log2(max(w, h, d))).
int Image_CountFileLevels(const image_file_header_t &header);
// Levels the CPU decoder walks (width and height only).
int Image_CountDecodeLevels(const image_file_header_t &header);
// Faces per level: 6 for a cube map, else 1.
int Image_FileFaceCount(const image_file_header_t &header);
// Bytes of one face of file level `level` for raw and DXT formats (a volume level holds all of its
// slices); 0 for wavelet and unknown formats, whose levels have no fixed size.
size_t Image_FileLevelBytes(const image_file_header_t &header, int level);

// --- CPU decode -----------------------------------------------------------------------------------
struct image_rgba_t {
  std::string name;
  uint8_t hasAlpha = 0;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // width * height * 4: R, G, B, A, rows top to bottom
};

// The wavelet decoder's state: one per image, shared by its levels and faces. The stream is read
// within [data, end): bytes past the end read as zero, and `overrun` is set when a level needed
// them.
struct wavelet_decoder_t {
  const uint8_t *data = nullptr;  // start of the image data
  size_t size = 0;
  uint64_t bitPos = 0;  // next stream bit (bytes before the first coded level are whole)
  int width = 0;
  int height = 0;
  int channels = 0;
  int stride = 0;
  int level = 0;
  bool started = false;
  bool overrun = false;
};

void Image_WaveletBegin(wavelet_decoder_t *decoder, const uint8_t *data, size_t size, int width, int height,
                        int channels, int stride, int level);
// Decodes the decoder's current `level` into `destination`, from `parent` (the same face's previous
// level with the same stride; null for the smallest level). False for a coded level of odd width
// or height, a coded level without a parent, a code that is not in its table, or a stream that ran
// past the data; destination is then unspecified.
bool Image_DecodeWaveletLevel(wavelet_decoder_t *decoder, uint8_t *parent, uint8_t *destination);
// Bytes of the stream consumed so far (rounded up to whole bytes).
size_t Image_WaveletBytesUsed(const wavelet_decoder_t &decoder);

// Raw pixels of `format` (1-5, 15, 16) to R, G, B, A.
void Image_ConvertToRGBA(int format, int width, int height, const uint8_t *source, uint8_t *rgba);
// One 4x4 DXT block at pixel (x, y) of an RGBA image of the given size; texels outside are skipped.
void Image_DecodeDxt1Block(const uint8_t *block, uint8_t *rgba, int width, int height, int x, int y);
void Image_DecodeDxt3Block(const uint8_t *block, uint8_t *rgba, int width, int height, int x, int y);
void Image_DecodeDxt5Block(const uint8_t *block, uint8_t *rgba, int width, int height, int x, int y);
// A whole DXT level (format 11-13) of the given size; `size` bounds the blocks read.
bool Image_DecodeDxtLevel(int format, const uint8_t *data, size_t size, int width, int height, uint8_t *rgba);

// Decodes the top level of the first face of a texture file held in memory. On failure `record`
// keeps its name and size (when the header was read) and the status says why.
image_file_status_t Image_DecodeFileToRGBA(const uint8_t *file, size_t size, image_rgba_t *record);
// Reads "images/<name>.vki" and decodes it; errors drop (Com_Error level 1).
void Image_LoadToRGBA(image_rgba_t *record, const char *name);
