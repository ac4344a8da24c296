#pragma once
// The back end's shadow and light passes, as the records and rectangles they draw from: the filter
// chain runner's ping-pong routing, the blur and glow set-up, the sun partitions' viewports and
// scissors, the spot shadow records' clears, the shadow-map polygon offset, and each dynamic
// light's screen rectangle.
#include <cstdint>

#include "gfx/r_post_filter.h"
#include "gfx/r_scene.h"

// Pass i of a chain of `passCount`: what it reads (the chain's source image, then ping-pong 0 after
// an even pass, 1 after an odd one) and what it writes (the final target for the last pass).
struct rb_filter_step_t {
  int input;           // the render target read; -1 for pass 0, which reads `source`
  int output;          // the render target written
  const void *source;  // pass 0: the chain's source image; null for the others
};
rb_filter_step_t RB_ImageFilterStep(const gfx_image_filter_t &chain, int pass);
// Runs a chain: per pass the input bound as the feedback texture, the output selected, the taps
// set and a stretched picture of the pass's material drawn. `draw` receives each step in order;
// without one the device runner draws the chain. False when the device run fails.
using rb_filter_draw_t = void (*)(const gfx_filter_pass_t &pass, const rb_filter_step_t &step, void *context);
bool RB_DrawImageFilter(const gfx_image_filter_t &chain, rb_filter_draw_t draw, void *context);

// The blur's Gaussian widths for a radius in pixels of a 480-line screen.
void RB_BlurSigmas(float radius, int sceneHeight, float aspectRatioScenePixel, float *sigmaX, float *sigmaY);

// What the glow set-up draws for a glow radius and ray expansion.
struct rb_glow_plan_t {
  bool draws;         // false: radius and expansion both 0, nothing drawn and the images stay
  bool downsample;    // "glow_consistent_setup" into the post-effect source
  bool rays;          // the four god-ray passes into the god-ray target
  int rayImageTarget;
  bool bloomBlur;     // the setup pass and the Gaussian passes into post effect 0
  int bloomImageTarget;
  float sigmaX, sigmaY;
};
rb_glow_plan_t RB_PlanGlowSetup(float radius, float rayExpansion, int postEffectWidth, int resolvedSceneWidth,
                                int sceneHeight, float aspectRatioScenePixel);

// Sun partition p: its viewport in the 1,024 x 2,048 map, its scissor and whether it clears.
struct rb_sun_partition_rects_t {
  gfx_viewport_t viewport, scissor;
  bool clear;
};
rb_sun_partition_rects_t RB_SunPartitionRects(int partition, const gfx_viewport_t &scissor);
// shadowmapPolygonOffset for the sun (d the partition's depth scale) and for spot shadows.
void RB_SunShadowPolygonOffset(float depthScale, bool colourShadowMapsOnShaderModel2, float bias, float scale,
                               float out[4]);
void RB_SpotShadowPolygonOffset(float bias, float scale, float out[4]);
// Stores a code vector, bumping its version only when a component changed.
void RB_SetVersionedVector(float current[4], uint16_t *version, const float value[4]);

// A spot shadow record's draw: the clear of its target (colour 1 and depth 1) only with its clear
// flag; the "shadowclear" quad only on colour shadow maps.
struct rb_spot_shadow_steps_t {
  bool clear;
  bool shadowClearQuad;
};
rb_spot_shadow_steps_t RB_SpotShadowSteps(bool clearFlag, bool hardwareShadowMaps);

// A dynamic light's rectangle on the screen: the light's sphere bounded through the four side
// planes, or the whole viewport when the eye is within a unit of it.
struct rb_light_rect_t {
  float right, left, top, bottom;  // normalised device coordinates
  int x, y, width, height;          // pixels, the viewport's origin added
  float quad[4];                    // x, y, width, height of the light's quad (floating point)
};
struct rb_light_view_t {
  float eye[3];
  float left[3], up[3];
  float sidePlanes[4][4];  // right, left, top, bottom; inside on the positive side
  float viewProjection[4][4];
  gfx_viewport_t viewport;
};
// The view's four side planes from its view-projection matrix (row vectors), in that order.
void RB_ViewSidePlanes(const float viewProjection[4][4], float out[4][4]);
rb_light_rect_t RB_DynamicLightRect(const rb_light_view_t &view, const float origin[3], float radius);
