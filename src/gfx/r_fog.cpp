// Fog transitions and constants, and the depth-of-field and motion-blur parameters of a view.
#include "gfx/gfx_device.h"
#include "gfx/r_fog.h"

#include <cmath>
#include <cstring>

#include "gfx/gfx_public.h"
#include "gfx/gfx_world.h"
#include "gfx/r_scene.h"
#include "universal/universal_public.h"

namespace {
bool g_fogEnabled = true;
// R_UpdateFog hands this to R_BlendFogState, which then returns before it touches the record.
bool g_fogOverridden = false;

// A missing variable and one of another type both give the fallback; `current.integer` is read
// only from an integer variable.
int DvarInteger(const char *name, int fallback) {
  const dvar_t *d = Dvar_FindVar(name);
  return d && d->type == DVAR_TYPE_INT ? d->current.integer : fallback;
}

float Lerp(float a, float b, float f) { return a + (b - a) * f; }

// Draws only with com_statmon on, and not while cg_draw2D exists and is off. The caller picks the
// row, so "DOF" at 380 and "MBLUR" at 400 can show together.
void StatusMarker(const char *text, float y) {
  if (!R_DvarBool("com_statmon")) return;
  const dvar_t *draw2D = Dvar_FindVar("cg_draw2D");
  if (draw2D && !draw2D->current.enabled) return;
  R_AddCmdDrawText(text, R_TEXT_ALL_CHARS, R_RegisterFont("fonts/consoleFont", 0), 0, y, 1.5f, 2.0f, 0, nullptr, 0);
}
}  // namespace

// Works per byte for the colour and per float for the rest. With a start time of 1000, an end time
// of 3000 and a scene time of 1500, f is 0.25: a colour byte going from 0 to 200 becomes 50, and a
// start distance going from 100 to 500 becomes 200.
void R_BlendFogState(gfx_fog_record_t *record, int timeMsec, bool overridden) {
  if (overridden) return;
  const gfx_fog_t &a = record->start;
  const gfx_fog_t &b = record->end;
  // From the end time on, the target is copied whole, so the final state is exact and carries no
  // rounding from the blend.
  if (timeMsec >= b.endTime) {
    record->current = b;
    return;
  }
  // In 64 bits: the times follow the server's clock, which may jump across the whole int range.
  const int64_t span = static_cast<int64_t>(b.endTime) - b.startTime;
  // The subtraction comes before the conversion to float, because large millisecond times lose
  // their low digits as floats. An empty or reversed span counts as finished instead of dividing
  // by zero.
  float f =
      span > 0 ? static_cast<float>(static_cast<int64_t>(timeMsec) - b.startTime) / static_cast<float>(span) : 1.0f;
  if (f > 1) f = 1;
  gfx_fog_t &c = record->current;
  // The current state takes the target's times, not those of the state it left.
  c.startTime = b.startTime;
  c.endTime = b.endTime;
  uint32_t color = 0;
  for (int k = 0; k < 4; ++k) {
    const float from = static_cast<float>((a.color >> (8 * k)) & 0xff);
    const float to = static_cast<float>((b.color >> (8 * k)) & 0xff);
    // A time before the start gives a negative f; the byte stays inside 0..255 all the same.
    float v = Lerp(from, to, f);
    if (v < 0) v = 0;
    if (v > 255) v = 255;
    color |= static_cast<uint32_t>(static_cast<int>(v)) << (8 * k);
  }
  c.color = color;
  c.startDistance = Lerp(a.startDistance, b.startDistance, f);
  c.density = Lerp(a.density, b.density, f);
  c.heightFalloff = Lerp(a.heightFalloff, b.heightFalloff, f);
  c.baseHeight = Lerp(a.baseHeight, b.baseHeight, f);
}

void R_UpdateFog(int timeMsec, gfx_fog_t *frameFog) {
  // The transition advances even with fog off, so turning fog on again shows the state that
  // belongs to the present time.
  R_BlendFogState(&rgFog, timeMsec, g_fogOverridden);
  if (g_fogEnabled)
    *frameFog = rgFog.current;
  else
    std::memset(frameFog, 0, sizeof(*frameFog));
}

void R_SetFogEnabled(bool enabled) { g_fogEnabled = enabled; }
void R_SetFogOverride(bool overridden) { g_fogOverridden = overridden; }

// With fog off all eight outputs are zero. A stored colour of 0xFF804020 gives red 0x80, green
// 0x40, blue 0x20 and alpha 0xFF, each divided by 255.
void R_ComputeFogConstants(const gfx_fog_t &fog, bool fogOn, float viewHeight, float consts[4], float color[4]) {
  if (!fogOn) {
    for (int i = 0; i < 4; ++i) consts[i] = color[i] = 0;
    return;
  }
  // Stored blue, green, red, alpha; the shaders take red, green, blue, alpha.
  color[0] = static_cast<float>((fog.color >> 16) & 0xff) / 255.0f;
  color[1] = static_cast<float>((fog.color >> 8) & 0xff) / 255.0f;
  color[2] = static_cast<float>(fog.color & 0xff) / 255.0f;
  color[3] = static_cast<float>((fog.color >> 24) & 0xff) / 255.0f;
  const float h = fog.heightFalloff;
  const float d = fog.density;
  consts[0] = h;
  consts[1] = d;
  // The density factor at the viewer's height: it halves each time h times the height above the
  // base grows by one. With h 0.01 and a view 100 units above the base it is 0.5; with h 0 it is 1
  // at any height.
  consts[2] = std::exp2(-(h * (viewHeight - fog.baseHeight)));
  consts[3] = fog.startDistance * d;
}

void R_SetFogConstants(gfx_view_info_t *view) {
  const gfx_scene_frame_t *scene = R_SceneFrame();
  // Takes the frame's fog copy, not the live record, so the views of a frame share one fog state
  // and differ only by their height.
  R_ComputeFogConstants(scene->fog, R_DvarBool("r_fog"), view->viewParms.origin[2], view->fogConsts, view->fogColor);
}

// The view model and near ranges must be wider than one unit, while any positive far range counts:
// near 10 to 11 is closed, far 1000 to 1000.5 is open. A zeroed block is therefore not in use.
bool R_DepthOfFieldInUse(const gfx_dof_def_t &dof) {
  return dof.viewModelEnd > dof.viewModelStart + 1 || dof.nearEnd > dof.nearStart + 1 || dof.farEnd > dof.farStart;
}

bool R_HaveFloatZ() { return R_DvarBool("r_floatz"); }

// The tweak values win over the client's, and the client's count only with r_dof_enable. The
// view's block is written in every case, so no values from an earlier use stay in it.
void R_SetupDepthOfField(const gfx_dof_def_t &client, gfx_view_info_t *view) {
  gfx_dof_def_t &dof = view->dof;
  if (R_DvarBool("r_dof_tweak")) {
    dof.viewModelStart = R_DvarFloat("r_dof_viewModelStart", 2);
    dof.viewModelEnd = R_DvarFloat("r_dof_viewModelEnd", 8);
    dof.nearStart = R_DvarFloat("r_dof_nearStart", 10);
    dof.nearEnd = R_DvarFloat("r_dof_nearEnd", 60);
    dof.farStart = R_DvarFloat("r_dof_farStart", 1000);
    dof.farEnd = R_DvarFloat("r_dof_farEnd", 7000);
    dof.nearBlur = R_DvarFloat("r_dof_nearBlur", 6);
    dof.farBlur = R_DvarFloat("r_dof_farBlur", 2);
  } else if (R_DvarBool("r_dof_enable")) {
    dof = client;
  } else {
    dof = {};
  }
  if (!R_DepthOfFieldInUse(dof)) return;
  if (!R_HaveFloatZ())
    Com_Error(ERR_FATAL,
              "Depth of field used (enabled via r_dof_enable or r_dof_tweak) with no float-z buffer (r_floatz wasn't "
              "enabled when the renderer was started.)\n");
  // Set only here and in R_SetupMotionBlur, and neither clears it, so the two effects can be set
  // up in either order.
  view->needsFloatZ = true;
  StatusMarker("DOF", 380);
}

bool R_MotionBlurInUse(const gfx_motion_blur_def_t &blur) {
  return blur.velocityAmount > 0 || blur.frameBasedSecond || blur.radial || blur.frameBased;
}

void R_SetupMotionBlur(const gfx_motion_blur_def_t &client, gfx_view_info_t *view) {
  gfx_motion_blur_def_t &blur = view->motionBlur;
  if (R_DvarBool("r_motionblur_enable")) {
    blur = client;
    // The client only asks for a fixed sample count; the number itself comes from the variable and
    // replaces the client's.
    if (blur.useSampleCount) blur.sampleCount = DvarInteger("r_motionblur_numberOfSamples", 8);
  } else {
    blur = {};
  }
  // Applied after the client's block, so frame-based blur works with r_motionblur_enable off and
  // replaces the client's weight when both are on.
  if (R_DvarBool("r_motionblur_frameBased_enable")) {
    blur.frameBased = true;
    blur.frameBasedWeight = R_DvarFloat("r_reviveFX_motionblurWeight", 0);
  }
  if (!R_MotionBlurInUse(blur)) return;
  if (!R_HaveFloatZ())
    Com_Error(ERR_FATAL,
              "Motion blur used (enabled via r_motionblur_enable) with no float-z buffer (r_floatz wasn't enabled "
              "when the renderer was started.)\n");
  view->needsFloatZ = true;
  StatusMarker("MBLUR", 400);
}

// Fills preset 1 only; the start, end and current states of the record are not touched here. The
// order of `values` is start distance, density, height falloff, base height.
void R_SetServerFogPreset(const float values[4], const float rgb[3]) {
  gfx_fog_t &fog = rgFog.presets[1];
  fog.startDistance = values[0];
  fog.density = values[1];
  fog.heightFalloff = values[2];
  fog.baseHeight = values[3];
  const auto byte = [](float c) -> uint32_t {
    // The negated test also sends NaN to 0, which `c <= 0` would let through to the rounding. A
    // value of 0.5 becomes 127.5 and rounds to 128.
    if (!(c > 0.0f)) return 0;
    return c >= 1.0f ? 255u : static_cast<uint32_t>(std::lround(c * 255.0f));
  };
  // Stored blue, green, red, alpha.
  fog.color = byte(rgb[2]) | byte(rgb[1]) << 8 | byte(rgb[0]) << 16 | 0xffu << 24;
}

void R_SetFogFromServer(int slot, int transitionMs, int startTime) {
  // R_SwitchFog takes the start time before the duration, the reverse of this function's order. A
  // negative duration becomes 0.
  R_SwitchFog(slot, startTime, transitionMs > 0 ? transitionMs : 0);
}
