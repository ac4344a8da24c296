#pragma once
// The 2-D commands the menus drew, read through one place: the renderer's 2-D call log, which keeps
// each adder's call as the menus made it (colours as floats).
#include <cstdio>
#include <string>
#include <vector>

#include "gfx/gfx_public.h"

struct DrawRecord {
  std::string kind;  // "pic", "pic_flip", "pic_rot", "quad", "text"
  std::string material;
  float x, y, w, h;
  float s0, t0, s1, t1;
  float angle;
  float quad[4][2];
  float color[4];
  std::string text;
  int maxChars;
  std::string font;
  float xScale, yScale;
  int style;
};

inline std::vector<DrawRecord> DrawLog() {
  static const char *const kinds[] = {"pic", "pic_flip", "pic_rot", "quad", "text"};
  std::vector<DrawRecord> log;
  for (const r_2d_command_t &c : R_2DCallLog()) {
    DrawRecord r{};
    r.kind = kinds[c.kind];
    r.material = c.material;
    r.x = c.x;
    r.y = c.y;
    r.w = c.w;
    r.h = c.h;
    r.s0 = c.s0;
    r.t0 = c.t0;
    r.s1 = c.s1;
    r.t1 = c.t1;
    r.angle = c.angle;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 2; ++j) r.quad[i][j] = c.quad[i][j];
    for (int i = 0; i < 4; ++i) r.color[i] = c.color[i];
    r.text = c.text;
    r.maxChars = c.maxChars;
    r.font = c.font;
    r.xScale = c.xScale;
    r.yScale = c.yScale;
    r.style = c.style;
    log.push_back(r);
  }
  return log;
}

// Turns the log on and empties it.
inline void ClearDrawLog() { R_Set2DCallLog(true); }

// One line per command, for exact comparisons of whole sequences: pictures as
// "pic <material> x y w h s0 t0 s1 t1 r g b a" (rotated ones with "@angle", quads with their four
// corners), texts as
// "text '<text>' <font> x y xScale yScale r g b a style" (with " max N" for a letter limit, any other
// than every letter).
inline std::string Describe(const DrawRecord &r) {
  char line[512];
  if (r.kind == "text") {
    snprintf(line, sizeof(line), "text '%s' %s %g %g %g %g %g %g %g %g %d", r.text.c_str(), r.font.c_str(), r.x, r.y,
             r.xScale, r.yScale, r.color[0], r.color[1], r.color[2], r.color[3], r.style);
    if (r.maxChars != R_TEXT_ALL_CHARS) return std::string(line) + " max " + std::to_string(r.maxChars);
  } else if (r.kind == "quad") {
    snprintf(line, sizeof(line), "quad %s %g %g %g %g %g %g %g %g %g %g %g %g", r.material.c_str(), r.quad[0][0],
             r.quad[0][1], r.quad[1][0], r.quad[1][1], r.quad[2][0], r.quad[2][1], r.quad[3][0], r.quad[3][1],
             r.color[0], r.color[1], r.color[2], r.color[3]);
  } else if (r.kind == "pic_rot") {
    snprintf(line, sizeof(line), "pic_rot %s %g %g %g %g @%g %g %g %g %g", r.material.c_str(), r.x, r.y, r.w, r.h,
             r.angle, r.color[0], r.color[1], r.color[2], r.color[3]);
  } else {
    snprintf(line, sizeof(line), "%s %s %g %g %g %g %g %g %g %g %g %g %g %g", r.kind.c_str(), r.material.c_str(), r.x,
             r.y, r.w, r.h, r.s0, r.t0, r.s1, r.t1, r.color[0], r.color[1], r.color[2], r.color[3]);
  }
  return line;
}

inline std::vector<std::string> DrawLines() {
  std::vector<std::string> lines;
  for (const DrawRecord &r : DrawLog()) lines.push_back(Describe(r));
  return lines;
}
