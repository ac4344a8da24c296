// The global wind: its dvars, the gusts that drift with it and wrap around their rectangle, and
// the wind samples the fire spread reads. Nothing places gusts or fills samples yet.
#include "bgame/bgame_public.h"

// Registers the wind dvars, moves the gusts along the global wind each step and hands out stored
// wind samples by index. BG_UpdateWindGusts takes only its heading from wind_global_vector; each
// gust brings its own speed. The gusts and samples are globals that start zeroed, so with no gusts
// counted the update moves nothing.
wind_gusts_t bg_windGusts;
wind_sample_t bg_windSamples[WIND_SAMPLE_COUNT];
// Null until BG_WindRegisterDvars runs; the gust update then treats the wind as still.
const dvar_t *wind_global_vector;

void BG_WindRegisterDvars() {
  constexpr uint16_t flags = DVAR_GROUP_1000;
  wind_global_vector = Dvar_RegisterVec3("wind_global_vector", 1.0f, 0.0f, 0.0f, -1000.0f, 1000.0f, flags,
                                         "global wind force in units/sec. This is also the hi-level wind");
  Dvar_RegisterFloat("wind_global_low_altitude", 0.0f, -100000.0f, 100000.0f, flags,
                     "altitude of global low-level wind");
  Dvar_RegisterFloat("wind_global_hi_altitude", 0.0f, -100000.0f, 100000.0f, flags, "altitude of global hi-level wind");
  Dvar_RegisterFloat("wind_global_low_strength_percent", 1.0f, -20.0f, 20.0f, flags,
                     "strength of global low-level wind, expressed as a percentage of wind_global_vector");
  Dvar_RegisterFloat("wind_leaf_scale", 176.0f, 0.0f, 50000.0f, flags, "global wind grass tension (stiffness)");
  Dvar_RegisterFloat("wind_grass_gustinterval", 250.0f, 1.0f, 50000.0f, flags, "global wind force gust interval");
  Dvar_RegisterFloat("wind_grass_scale", 10000.0f, 1.0f, 50000.0f, flags, "global wind force scaler");
  Dvar_RegisterFloat("wind_grass_tension", 0.001f, 0.0f, 1.0f, flags, "global wind grass tension (stiffness)");
  Dvar_RegisterFloat("wind_grass_gust_speed", 1.0f, 0.0f, 10000.0f, flags, "speed multiplier for gusts");
  Dvar_RegisterFloat("wind_grass_gust_radius", 400.0f, 0.0f, 10000.0f, flags, "size of global wind gust effector");
  Dvar_RegisterFloat("wind_grass_gust_strength", 0.5f, 0.0f, 1.0f, flags, "percentage to bump the wind in a gust");
  Dvar_RegisterFloat("wind_grass_gust_distance", 2000.0f, 0.0f, 100000.0f, flags,
                     "max distance at which to place gusts");
  Dvar_RegisterBool("wind_debug_display", false, DVAR_GROUP_1000 | DVAR_CHEAT, "shows wind debug display");
}

void BG_UpdateWindGusts(int msec) {
  float dir[2] = {0.0f, 0.0f};
  if (wind_global_vector) {
    dir[0] = wind_global_vector->current.vector[0];
    dir[1] = wind_global_vector->current.vector[1];
  }
  const float len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1]);
  // Reduces the wind to a heading. A wind of (3, 4) has length 5 and becomes (0.6, 0.8), so a gust
  // of speed 100 over 50 ms steps 5 units and moves by (3, 4). Zero wind skips the division.
  if (len > 0.0f) dir[0] /= len, dir[1] /= len;
  const float dt = static_cast<float>(msec) * 0.001f;
  wind_gusts_t &w = bg_windGusts;
  const float width = w.rectMaxs[0] - w.rectMins[0];
  const float height = w.rectMaxs[1] - w.rectMins[1];
  for (int i = 0; i < w.count && i < MAX_WIND_GUSTS; ++i) {
    wind_gust_t &g = w.gusts[i];
    const float step = g.speed * dt;
    g.origin[0] += dir[0] * step;
    g.origin[1] += dir[1] * step;
    const float r = g.shape ? g.shape->radius : 0.0f;
    // A gust wraps only once its whole radius is past the edge, and lands just inside the opposite
    // margin. With a rectangle from 0 to 1000 and radius 100, x = -101 becomes -101 + 1200 = 1099,
    // still under the 1100 limit, so the checks below do not send it back. Each call wraps at most
    // once per side.
    if (g.origin[0] < w.rectMins[0] - r) g.origin[0] += 2.0f * r + width;
    if (g.origin[1] < w.rectMins[1] - r) g.origin[1] += 2.0f * r + height;
    if (g.origin[0] > w.rectMaxs[0] + r) g.origin[0] -= 2.0f * r + width;
    if (g.origin[1] > w.rectMaxs[1] + r) g.origin[1] -= 2.0f * r + height;
  }
}

// Writes a copy to out, so the caller may change it without touching the stored sample.
void BG_GetWindSample(int index, float *out) {
  // The fire spread asks by slot modulo 16; anything else gets no wind.
  if (index < 0 || index >= WIND_SAMPLE_COUNT) {
    Vec3Clear(out);
    return;
  }
  Vec3Copy(bg_windSamples[index].wind, out);
}
