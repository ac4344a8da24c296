// Texture files from any bytes: the header checks, the CPU decode of whole files, and the texture
// loader's walk of damaged well-formed files into a recording device.
#include <cstdio>
#include <vector>

#include "gfx/r_image.h"
#include "gfx/r_image_file.h"
#include "vkiwriter/vkiwriter.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (!freopen("/dev/null", "w", stdout)) return 0;
  return 0;
}

namespace {

// A well-formed file chosen by the first bytes, with the rest of the input laid over it: damage
// that reaches past the header checks into every decoder.
std::vector<uint8_t> DamagedFile(const uint8_t *data, size_t size) {
  vkiwriter::Image image;
  image.format = 1 + data[1] % 13;
  image.width = 1 << (data[2] & 7);
  image.height = 1 << ((data[2] >> 3) & 7);
  image.flags = data[3] & 0x6;  // no mipmaps, cube
  if ((image.flags & 0x4) && image.width != image.height) image.height = image.width;
  const int levels = vkiwriter::LevelCount(image);
  const int faces = (image.flags & 0x4) ? 6 : 1;
  const int bpp = vkiwriter::PixelBytes(image.format);
  for (int f = 0; f < faces; ++f) {
    std::vector<std::vector<uint8_t>> chain;
    if (bpp == 0) {
      for (int level = 0; level < levels; ++level)
        chain.push_back(std::vector<uint8_t>(vkiwriter::LevelBytes(image, level), 0x5A));
    } else {
      std::vector<uint8_t> top(static_cast<size_t>(image.width) * image.height * bpp);
      for (size_t i = 0; i < top.size(); ++i) top[i] = static_cast<uint8_t>(i * 37 + f);
      chain = vkiwriter::BoxChain(top, image.width, image.height, 1, bpp, levels);
    }
    image.levels.push_back(chain);
  }
  std::vector<uint8_t> file;
  std::string error;
  if (!vkiwriter::Write(image, &file, &error)) return {};
  for (size_t i = 4; i + 1 < size; i += 2) file[data[i] * 7919u % file.size()] ^= data[i + 1];
  if (data[3] & 0x80) file.resize(file.size() * (data[3] & 0x7F) / 128);
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  image_rgba_t record;
  Image_DecodeFileToRGBA(data, size, &record);
  if (size >= 4 && (data[0] & 1)) {
    const std::vector<uint8_t> file = DamagedFile(data, size);
    Image_DecodeFileToRGBA(file.data(), file.size(), &record);
    // The texture loader's walk of the same bytes, into a device that keeps them.
    image_file_header_t header;
    if (Image_ReadFileHeader(file.data(), file.size(), &header) &&
        Image_ValidateFile(header, file.size(), 0) == IMAGE_FILE_OK) {
      r_recording_texture_device_t device;
      device.canMipCubemaps = (data[0] & 2) != 0;
      imageGlobals.device = &device;
      gfx_image_t image;
      image.name = "fuzz";
      image.noPicmip = 1;
      Image_LoadFromData(&image, header, file.data() + IMAGE_FILE_HEADER_SIZE,
                         header.fileSizeForPicmip[0] - IMAGE_FILE_HEADER_SIZE);
      Image_Release(&image);
      imageGlobals.device = nullptr;
    }
  }
  image_file_header_t header;
  if (Image_ReadFileHeader(data, size, &header)) {
    for (int picmip = 0; picmip < 4; ++picmip) Image_ValidateFile(header, size, picmip);
  }
  return 0;
}
