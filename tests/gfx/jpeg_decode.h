/*
 * Decodes a whole JPEG held in memory in one call; empty input gives a picture of 0 by 0 with no
 * pixels.
 */
#pragma once
// A JPEG file's pixels as R, G, B rows top down, decoded by the JPEG library.
#include <jpeglib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vkfixture {
struct decoded_jpeg_t {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};
inline decoded_jpeg_t DecodeJpeg(const std::string &bytes) {
  decoded_jpeg_t out;
  if (bytes.empty()) return out;
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
  if (jpeg_read_header(&cinfo, TRUE) == JPEG_HEADER_OK) {
    jpeg_start_decompress(&cinfo);
    out.width = static_cast<int>(cinfo.output_width);
    out.height = static_cast<int>(cinfo.output_height);
    out.rgb.resize(static_cast<size_t>(out.width) * out.height * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
      // Rows are packed without padding: at a width of 100, row 2 starts at byte 2 * 100 * 3 =
      // 600. jpeg_read_scanlines advances output_scanline, which both moves the row and ends the
      // loop.
      JSAMPROW row = out.rgb.data() + static_cast<size_t>(cinfo.output_scanline) * out.width * 3;
      jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
  }
  jpeg_destroy_decompress(&cinfo);
  return out;
}
}  // namespace vkfixture
