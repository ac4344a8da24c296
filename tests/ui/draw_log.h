#pragma once
// The 2-D commands the menus drew, read through one place: the renderer's 2-D call log, which keeps
// each adder's call as the menus made it (colours as floats).
#include <cstdio>
#include <string>
#include <vector>

#include "gfx/gfx_public.h"

using DrawRecord = r_2d_command_t;

inline const char *KindName(r_2d_kind_t kind) {
  static const char *const kinds[] = {"pic", "pic_flip", "pic_rot", "quad", "text"};
  return kinds[kind];
}

inline std::vector<DrawRecord> DrawLog() { return R_2DCallLog(); }

// Turns the log on and empties it.
inline void ClearDrawLog() { R_Set2DCallLog(true); }

// One line per command, for exact comparisons of whole sequences: pictures as
// "pic <material> x y w h s0 t0 s1 t1 r g b a" (rotated ones with "@angle", quads with their four
// corners), texts as
// "text '<text>' <font> x y xScale yScale r g b a style" (with " max N" for a letter limit, any other
// than every letter).
inline std::string Describe(const DrawRecord &r) {
  char line[512];
  if (r.kind == R_2D_TEXT) {
    snprintf(line, sizeof(line), "text '%s' %s %g %g %g %g %g %g %g %g %d", r.text.c_str(), r.font.c_str(), r.x, r.y,
             r.xScale, r.yScale, r.color[0], r.color[1], r.color[2], r.color[3], r.style);
    if (r.maxChars != R_TEXT_ALL_CHARS) return std::string(line) + " max " + std::to_string(r.maxChars);
  } else if (r.kind == R_2D_QUAD_PIC) {
    snprintf(line, sizeof(line), "quad %s %g %g %g %g %g %g %g %g %g %g %g %g", r.material.c_str(), r.quad[0][0],
             r.quad[0][1], r.quad[1][0], r.quad[1][1], r.quad[2][0], r.quad[2][1], r.quad[3][0], r.quad[3][1],
             r.color[0], r.color[1], r.color[2], r.color[3]);
  } else if (r.kind == R_2D_STRETCH_PIC_ROTATE) {
    snprintf(line, sizeof(line), "pic_rot %s %g %g %g %g @%g %g %g %g %g", r.material.c_str(), r.x, r.y, r.w, r.h,
             r.angle, r.color[0], r.color[1], r.color[2], r.color[3]);
  } else {
    snprintf(line, sizeof(line), "%s %s %g %g %g %g %g %g %g %g %g %g %g %g", KindName(r.kind), r.material.c_str(), r.x,
             r.y, r.w, r.h, r.s0, r.t0, r.s1, r.t1, r.color[0], r.color[1], r.color[2], r.color[3]);
  }
  return line;
}

inline std::vector<std::string> DrawLines() {
  std::vector<std::string> lines;
  for (const DrawRecord &r : DrawLog()) lines.push_back(Describe(r));
  return lines;
}
