#pragma once
// Small pictures (cursor, scroll bars, sliders, the world materials' colour maps) painted from a text description, so that the
// default content holds no binary images.
//
// A description holds one or more pictures; '#' starts a comment. Colours are four numbers 0-255
// (red, green, blue, alpha); positions and sizes are whole pixels from the top-left corner, and
// shapes are clipped to the picture. Each shape is laid over what is already there.
//   picture <name> <width> <height>           starts a transparent picture (sides 1-1024)
//   fill <colour>                             the whole picture
//   checker <size> <colour> <colour>          the whole picture in squares of that side, the
//                                             first colour at the top left
//   rect <x> <y> <w> <h> <colour>             a filled box
//   gradient <x> <y> <w> <h> horizontal|vertical <colour> <colour>
//                                             a box blending from the first colour (left or top)
//                                             to the second
//   outline <x> <y> <w> <h> <thickness> <colour>
//                                             a box's border, drawn inward
//   disc <cx> <cy> <radius> <colour>          a filled circle, edges smoothed
//   arrow <x> <y> <w> <h> up|down|left|right <colour>
//                                             a filled triangle in the box, pointing that way
#include <cstdint>
#include <string>
#include <vector>

namespace vkiwriter {

struct Picture {
  std::string name;  // letters, digits and '_': it names the image file
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // B, G, R, A per pixel, rows from the top
};

// Paints every picture of a description; false with the line and reason in `error`.
bool ParsePictures(const std::string &text, std::vector<Picture> *out, std::string *error);

// The texture file of a picture: four channels, one level, never reduced by picmip.
bool WritePicture(const Picture &picture, std::vector<uint8_t> *file, std::string *error);

}  // namespace vkiwriter
