/*
 * Draws small pictures from text and passes them on to be written as image files. ParsePictures
 * reads line by line: a "picture" line starts a transparent canvas, and PaintLine paints each
 * later shape onto the newest one. Shapes end in Blend, either through FillBox for whole pixels or
 * FillShape for smoothed edges, so a later shape lies over the earlier ones. WritePicture then
 * takes one finished picture at a time.
 */
#include "vkiwriter/pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <set>
#include <sstream>

#include "vkiwriter/vkiwriter.h"

namespace vkiwriter {
namespace {

// Limits the sides of pictures and the numbers of shapes alike. Sums such as x + width stay within
// 2048, and the largest picture takes 1024 * 1024 * 4 = 4,194,304 bytes.
constexpr int kMaxSide = 1024;
// Edges are smoothed by this many samples per pixel side.
constexpr int kSamples = 4;

struct Colour {
  float r, g, b, a;  // 0..1
};

// Lays a colour over pixel (x, y) with the given share of the pixel covered (source over).
void Blend(Picture *p, int x, int y, const Colour &c, float coverage) {
  // Pixels outside the picture are dropped here, so callers may pass positions beyond its edges.
  if (x < 0 || y < 0 || x >= p->width || y >= p->height || coverage <= 0) return;
  uint8_t *px = &p->pixels[(static_cast<size_t>(y) * p->width + x) * 4];
  const float sa = c.a * coverage;
  const float da = px[3] / 255.0f;
  const float oa = sa + da * (1 - sa);
  // Pixels are stored as blue, green, red, alpha, while Colour starts with red. Colour is not
  // multiplied by alpha, hence the division by `oa` below. Opaque white at half coverage gives 255
  // with alpha 128 on an empty pixel, and 128 with alpha 255 on opaque black.
  const float src[3] = {c.b, c.g, c.r};
  for (int k = 0; k < 3; ++k) {
    const float dc = px[k] / 255.0f;
    const float oc = oa > 0 ? (src[k] * sa + dc * da * (1 - sa)) / oa : 0;
    px[k] = static_cast<uint8_t>(std::lround(std::clamp(oc, 0.0f, 1.0f) * 255));
  }
  px[3] = static_cast<uint8_t>(std::lround(std::clamp(oa, 0.0f, 1.0f) * 255));
}

void FillBox(Picture *p, int x, int y, int w, int h, const Colour &c) {
  for (int j = std::max(y, 0); j < std::min(y + h, p->height); ++j)
    for (int i = std::max(x, 0); i < std::min(x + w, p->width); ++i) Blend(p, i, j, c, 1);
}

// Paints a shape given as a test of points in pixel space, with its coverage from sub-samples.
void FillShape(Picture *p, int x0, int y0, int x1, int y1, const Colour &c,
               const std::function<bool(float, float)> &inside) {
  // The box must enclose the shape, as nothing outside it is tested. Each pixel is tested at 16
  // points, at 0.125, 0.375, 0.625 and 0.875 along both axes; 6 hits give a coverage of 0.375.
  for (int j = std::max(y0, 0); j < std::min(y1, p->height); ++j) {
    for (int i = std::max(x0, 0); i < std::min(x1, p->width); ++i) {
      int hits = 0;
      for (int sy = 0; sy < kSamples; ++sy)
        for (int sx = 0; sx < kSamples; ++sx)
          hits += inside(i + (sx + 0.5f) / kSamples, j + (sy + 0.5f) / kSamples) ? 1 : 0;
      Blend(p, i, j, c, static_cast<float>(hits) / (kSamples * kSamples));
    }
  }
}

// Each edge value tells by its sign on which side of that edge the point lies. Inside, all three
// agree. Both signs are accepted, so the corners may run either way round, and points on an edge
// count as inside.
bool InTriangle(const float v[6], float px, float py) {
  const auto edge = [&](int a, int b) {
    return (v[2 * b] - v[2 * a]) * (py - v[2 * a + 1]) - (v[2 * b + 1] - v[2 * a + 1]) * (px - v[2 * a]);
  };
  const float e0 = edge(0, 1), e1 = edge(1, 2), e2 = edge(2, 0);
  return (e0 >= 0 && e1 >= 0 && e2 >= 0) || (e0 <= 0 && e1 <= 0 && e2 <= 0);
}

bool ValidName(const std::string &name) {
  if (name.empty() || name.size() > 64) return false;
  for (char ch : name)
    if (!((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_')) return false;
  return true;
}

// Reads the rest of a line's words as whole numbers, or as the words it names.
class Words {
 public:
  explicit Words(const std::string &line) {
    std::istringstream in(line);
    for (std::string w; in >> w;) words_.push_back(w);
  }
  size_t Count() const { return words_.size(); }
  const std::string &At(size_t i) const { return words_[i]; }
  // The whole word has to be a number: "12x" fails because `end` stops at the x. A value too large
  // for a long is clamped by strtol and then fails the range test. `out` is set only on success.
  // An index past the last word gives false, unlike At, which does not check.
  bool Number(size_t i, long low, long high, int *out) const {
    if (i >= words_.size()) return false;
    char *end = nullptr;
    const long v = strtol(words_[i].c_str(), &end, 10);
    if (end == words_[i].c_str() || *end || v < low || v > high) return false;
    *out = static_cast<int>(v);
    return true;
  }
  bool Box(size_t i, int box[4]) const {
    return Number(i, -kMaxSide, kMaxSide, &box[0]) && Number(i + 1, -kMaxSide, kMaxSide, &box[1]) &&
           Number(i + 2, 0, kMaxSide, &box[2]) && Number(i + 3, 0, kMaxSide, &box[3]);
  }
  bool Paint(size_t i, Colour *c) const {
    int v[4];
    for (int k = 0; k < 4; ++k)
      if (!Number(i + k, 0, 255, &v[k])) return false;
    *c = {v[0] / 255.0f, v[1] / 255.0f, v[2] / 255.0f, v[3] / 255.0f};
    return true;
  }

 private:
  std::vector<std::string> words_;
};

// Paints one shape line onto `p`; the reason when it cannot be read.
std::string PaintLine(const Words &w, Picture *p) {
  const std::string &word = w.At(0);
  int box[4];
  Colour c{}, c2{};
  if (word == "fill") {
    if (w.Count() != 5 || !w.Paint(1, &c)) return "fill takes a colour (four numbers 0-255)";
    FillBox(p, 0, 0, p->width, p->height, c);
  } else if (word == "checker") {
    int size = 0;
    if (w.Count() != 10 || !w.Number(1, 1, kMaxSide, &size) || !w.Paint(2, &c) || !w.Paint(6, &c2))
      return "checker takes a square size of at least 1 and two colours";
    // The first colour at the top-left square, alternating along rows and columns.
    for (int y = 0; y < p->height; y += size)
      for (int x = 0; x < p->width; x += size) FillBox(p, x, y, size, size, (x / size + y / size) % 2 ? c2 : c);
  } else if (word == "rect") {
    if (w.Count() != 9 || !w.Box(1, box) || !w.Paint(5, &c)) return "rect takes x y width height and a colour";
    FillBox(p, box[0], box[1], box[2], box[3], c);
  } else if (word == "gradient") {
    const bool across = w.Count() > 5 && w.At(5) == "horizontal";
    if (w.Count() != 14 || !w.Box(1, box) || (!across && w.At(5) != "vertical") || !w.Paint(6, &c) ||
        !w.Paint(10, &c2))
      return "gradient takes x y width height, horizontal or vertical, and two colours";
    // The colour changes along this side only. With a span of 5, `t` is 0, 0.25, 0.5, 0.75 and 1;
    // a span of 1 would divide by zero and takes the first colour.
    const int span = across ? box[2] : box[3];
    for (int j = 0; j < box[3]; ++j) {
      for (int i = 0; i < box[2]; ++i) {
        // The first and last rows (or columns) hold the two colours exactly.
        const float t = span > 1 ? static_cast<float>(across ? i : j) / (span - 1) : 0;
        const Colour m{c.r + (c2.r - c.r) * t, c.g + (c2.g - c.g) * t, c.b + (c2.b - c.b) * t, c.a + (c2.a - c.a) * t};
        Blend(p, box[0] + i, box[1] + j, m, 1);
      }
    }
  } else if (word == "outline") {
    int t = 0;
    if (w.Count() != 10 || !w.Box(1, box) || !w.Number(5, 1, kMaxSide, &t) || !w.Paint(6, &c))
      return "outline takes x y width height, a thickness of at least 1 and a colour";
    // Limits the thickness to half the shorter side, so that a bar stays within the box: 9 in a
    // box of 10 by 4 becomes 2. The side bars are then 4 - 2 * 2 = 0 high and paint nothing.
    t = std::min({t, (box[2] + 1) / 2, (box[3] + 1) / 2});
    FillBox(p, box[0], box[1], box[2], t, c);                               // top
    FillBox(p, box[0], box[1] + box[3] - t, box[2], t, c);                  // bottom
    FillBox(p, box[0], box[1] + t, t, box[3] - 2 * t, c);                   // left
    FillBox(p, box[0] + box[2] - t, box[1] + t, t, box[3] - 2 * t, c);      // right
  } else if (word == "disc") {
    int cx = 0, cy = 0, r = 0;
    if (w.Count() != 8 || !w.Number(1, -kMaxSide, kMaxSide, &cx) || !w.Number(2, -kMaxSide, kMaxSide, &cy) ||
        !w.Number(3, 1, kMaxSide, &r) || !w.Paint(4, &c))
      return "disc takes a centre x y, a radius of at least 1 and a colour";
    // The centre is a corner point between pixels, not the middle of one: centre 4 with radius 2
    // covers pixels 2 to 5.
    const float fr = static_cast<float>(r);
    FillShape(p, cx - r, cy - r, cx + r, cy + r, c,
              [&](float x, float y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= fr * fr; });
  } else if (word == "arrow") {
    if (w.Count() != 10 || !w.Box(1, box) || !w.Paint(6, &c))
      return "arrow takes x y width height, a direction and a colour";
    // The middle is kept as a fraction, so the tip stays centred on odd sizes: a width of 5 puts
    // it at x + 2.5.
    const float x = box[0], y = box[1], x1 = x + box[2], y1 = y + box[3], mx = x + box[2] / 2.0f,
                my = y + box[3] / 2.0f;
    const std::string &dir = w.At(5);
    float v[6];
    if (dir == "up") {
      const float t[6] = {mx, y, x1, y1, x, y1};
      std::copy(t, t + 6, v);
    } else if (dir == "down") {
      const float t[6] = {x, y, x1, y, mx, y1};
      std::copy(t, t + 6, v);
    } else if (dir == "left") {
      const float t[6] = {x, my, x1, y, x1, y1};
      std::copy(t, t + 6, v);
    } else if (dir == "right") {
      const float t[6] = {x, y, x1, my, x, y1};
      std::copy(t, t + 6, v);
    } else {
      return "an arrow points up, down, left or right";
    }
    FillShape(p, box[0], box[1], box[0] + box[2], box[1] + box[3], c,
              [&](float px, float py) { return InTriangle(v, px, py); });
  } else {
    return "unknown word \"" + word + "\"";
  }
  return "";
}

}  // namespace

// Pictures are collected in a local list and moved to `out` only when every line has been read, so
// a failure leaves `out` unchanged. Names must be unique within one text, and capitals count as
// different letters.
bool ParsePictures(const std::string &text, std::vector<Picture> *out, std::string *error) {
  std::istringstream lines(text);
  std::string line;
  std::set<std::string> names;
  std::vector<Picture> pictures;
  for (int number = 1; std::getline(lines, line); ++number) {
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    const Words w(line);
    if (w.Count() == 0) continue;
    std::string why;
    if (w.At(0) == "picture") {
      Picture p;
      if (w.Count() != 4 || !w.Number(2, 1, kMaxSide, &p.width) || !w.Number(3, 1, kMaxSide, &p.height)) {
        why = "picture takes a name, a width and a height of 1 to 1024";
      } else if (!ValidName(w.At(1))) {
        why = "a picture's name is letters, digits and '_'";
      } else if (!names.insert(w.At(1)).second) {
        // This test comes last because insert also records the name.
        why = "a second picture named " + w.At(1);
      } else {
        p.name = w.At(1);
        // All bytes zero means fully transparent, so areas that no shape covers stay see-through.
        p.pixels.assign(static_cast<size_t>(p.width) * p.height * 4, 0);
        pictures.push_back(std::move(p));
      }
    } else if (pictures.empty()) {
      why = "a shape before the first picture";
    } else {
      why = PaintLine(w, &pictures.back());
    }
    if (!why.empty()) {
      *error = "line " + std::to_string(number) + ": " + why;
      return false;
    }
  }
  for (Picture &p : pictures) out->push_back(std::move(p));
  return true;
}

// Passes the pixels on in the byte order Blend stores, as a single full-size level. The result and
// any error text come from Write.
bool WritePicture(const Picture &picture, std::vector<uint8_t> *file, std::string *error) {
  Image image;
  image.format = 1;
  image.flags = 0x1 | 0x2;  // no picmip, no mipmaps: the pictures are drawn at about their size
  image.width = picture.width;
  image.height = picture.height;
  image.levels = {{picture.pixels}};
  return Write(image, file, error);
}

}  // namespace vkiwriter
