// The post-effect chain of a scene view: at most one main screen effect by priority, then the
// poison warp, the film colour pass, glow and the blur feedback. The chain is worked out as a list
// of steps with the code constants each step sets, which the back end then runs.
#pragma once

#include <cstdint>
#include <vector>

#include "gfx/r_cmds.h"

struct gfx_view_info_t;

enum gfx_post_main_t {
  POST_MAIN_NONE,
  POST_MAIN_FLAME,
  POST_MAIN_REVIVE,
  POST_MAIN_WATER_SHEETING,
  POST_MAIN_ELECTRIC_SHOCK,
  POST_MAIN_TRANSPORTER,
  POST_MAIN_DEPTH_OF_FIELD,
  POST_MAIN_MOTION_BLUR,
};

enum gfx_post_step_kind_t {
  POST_STEP_COPY_SCENE,  // the scene into the resolved-scene image, bound as resolvedScene
  POST_STEP_BLUR,        // the image of `source` blurred by `radius` into the first post-effect target
  POST_STEP_GLOW_SETUP,  // the glow's bloom and ray images
  POST_STEP_DRAW,        // `material` drawn into `target`
};

struct gfx_post_step_t {
  gfx_post_step_kind_t kind;
  const char *material;  // POST_STEP_DRAW
  int target;            // the render target drawn into (draws and blurs)
  int source;            // the blurred image's render target
  float radius;
  bool fullScreen;  // false: over the view's display viewport only
  uint32_t color;   // bytes B, G, R, A
};

// The code constants the chain writes (each a vec4).
struct gfx_post_constants_t {
  float dofEquationViewModelAndFarBlur[4], dofEquationScene[4], dofLerpScale[4], dofLerpBias[4], dofRowDelta[4];
  float motionblurDirectionAndMagnitude[4];
  float flameDistortion[4], overlayTexCoord[4], fadeEffect[4];
  float colorBias[4], colorTintBase[4], colorTintDelta[4];
  float colorBias1[4], colorTintBase1[4], colorTintDelta1[4];
  float postFxControl0[4], postFxControl1[4];
  float glowApply[4];
  float viewportDimensions[4];
};

struct gfx_post_plan_t {
  gfx_post_main_t main;
  bool filmDrawn;
  std::vector<gfx_post_step_t> steps;
  gfx_post_constants_t constants;
};

// Sizes the chain reads: the render target and the view's display viewport.
struct gfx_post_target_t {
  int targetWidth, targetHeight;
  int viewport[4];  // x, y, width, height of the view's display viewport
};

bool R_PostGlowActive(const gfx_view_info_t &view);
bool R_PostFilmActive(const gfx_view_info_t &view);
bool R_PostReviveActive(const gfx_view_info_t &view);
bool R_PostMotionBlurActive(const gfx_view_info_t &view);
bool R_PostAnyEffect(const gfx_view_info_t &view);
gfx_post_main_t R_SelectMainPostEffect(const gfx_view_info_t &view);

// The film formulas on {dark, light, brightness, contrast, desaturation, invert}.
void R_PostFilmConstants(const float dark[3], const float light[3], float brightness, float contrast,
                         float desaturation, bool invert, float bias[4], float base[4], float delta[4]);
// The motion-blur filter number for a blur block (camera blur) and the constant it sets.
int R_MotionBlurFilterNumber(const gfx_view_info_t &view, const gfx_post_target_t &target, float constant[4]);
// "motionblurfilter2" to "motionblurfilter8" for a filter number.
const char *R_MotionBlurFilterName(int filterNumber);
// The blur feedback's radius and quad colour for a radius and the viewport's height.
uint32_t R_BlurFeedbackColor(float radius, int viewportHeight, float *radiusOut);
void R_DepthOfFieldConstants(const gfx_view_info_t &view, int displayHeight, gfx_post_constants_t *out);
void R_PoisonConstants(const gfx_view_info_t &view, gfx_post_constants_t *out);

// The chain of a view (empty when no effect is active).
void RB_BuildPostEffectPlan(const gfx_view_info_t &view, const gfx_post_target_t &target, gfx_post_plan_t *plan);

struct gfx_film_parms_t;
// The film colour pass over the frame buffer on the device ("postfx_color" reading a copy of it);
// false when the device, the material or the copy is missing.
bool RB_DrawFilmPass(const gfx_film_parms_t &film);
struct gfx_filter_pass_t;
// One filter pass over the frame buffer on the device (its material reading a copy of it as the
// feedback image, its taps as constants).
bool RB_DrawFilterPassOverFrame(const gfx_filter_pass_t &pass);
struct gfx_glow_parms_t;
// The glow over the frame buffer on the device: what is above the bloom cutoff, blurred by
// `sigma` pixels, added back over the picture; false when something it needs is missing.
bool RB_DrawGlowOverFrame(const gfx_glow_parms_t &glow, float sigma);

// The frame buffer kept as the saved screen (the frame-based blur's feedback image); false without
// a device or frame.
bool RB_SaveScreenCopy();
// Whether a screen was saved on the current device (the shock's and the blur's feedback need one).
bool RB_SavedScreenOnDevice();

// The chain of a scene view run on the device at the end of its 3-D passes. The scene is the frame
// buffer here: the steps drawn into the scene or the frame run over copies of it. The blurs, the
// glow and the depth of field go through the post-effect and ping-pong targets; on a device
// without those targets the blurs and the glow work in place through copies of the frame and the
// depth of field is left out.
void RB_ApplyPostEffects(gfx_view_info_t *view);
// Runs a worked-out chain on the device; false when there is no device or frame to draw into.
bool RB_RunPostEffectPlan(const gfx_post_plan_t &plan, const gfx_view_info_t &view);

// A prebuilt screen quad: four 2-D vertices (pixels of the target, z 0, w 1) and the six indices
// {3, 0, 2, 2, 0, 1}. It lives in memory and draws through the batch; `vertexBytes` and
// `indexCount` say what a draw sends.
struct material_t;
struct gfx_screen_quad_t {
  gfx_vertex_t verts[4];
  uint16_t indices[6];
  int indexCount;
  int vertexBytes;
};
// The quad over (x, y, width, height): white, the packed normal "up", texture (0,0) to (1,1).
void R_BuildScreenQuadVerts(gfx_screen_quad_t *quad, float x, float y, float width, float height);
// Draws the quad in 2-D with the material's unlit technique; false (nothing drawn) when the material
// has none or the quad was never built.
bool RB_DrawScreenQuad(material_t *material, const gfx_screen_quad_t &quad);
// The quad over a local client's scene viewport (pixels of the target), kept per client and built
// again only when that viewport changes.
gfx_screen_quad_t *RB_ViewportQuad(int localClientNum, int x, int y, int width, int height);

// The post passes' own render targets on the device.
struct gfx_image_t;
struct rb_post_image_t {
  int sampler;  // the code sampler it is bound to
  uint8_t samplerState;
  gfx_image_t *image;
};
// Selects the render target that 2-D batches draw into (the frame buffer normally; an id out of
// range selects it); flushes the batch first and answers the target selected before.
int RB_SetBatchRenderTarget(int id);
// The image of a render target: its colour copied now into a texture of its size (the float-Z
// target into a float texture); null without a device or that target.
gfx_image_t *RB_RenderTargetImage(int id);
// Releases those textures (with the device still there).
void RB_ReleaseRenderTargetImages();
// Draws `materialName` into a render target, over `rect` (x, y, width, height, reading the same
// part of the images; null: the whole target), with `images` on their code samplers; false when
// the target, the material or an image is missing.
bool RB_DrawIntoRenderTarget(int targetId, const char *materialName, const rb_post_image_t *images, int imageCount,
                             const int *rect, uint32_t color);
// Pass `pass` of a filter chain reads the source target first, then ping-pong 0 after an even
// pass and 1 after an odd one; the last pass writes the final target.
int RB_BlurFilterStepInput(int pass, int sourceTarget);
int RB_BlurFilterStepOutput(int pass, int passCount, int finalTarget);
// Runs filter passes through the ping-pong targets, the first reading `source`; false (the run
// stops) when a target, a material or an image is missing.
bool RB_DrawFilterChainOnTargets(const gfx_filter_pass_t *passes, int passCount, gfx_image_t *source,
                                 int finalTarget);
// Whether post effect 0 and the two ping-pong targets exist on the device.
bool RB_PostTargetsReady();
// Blurs an image (of the given size) by `radius` pixels of a 480-line screen into post effect 0;
// a blur too small for any pass brings the image across unblurred.
bool RB_BlurImageInto(gfx_image_t *source, int sourceWidth, int sourceHeight, float radius);
// The same for the image of a render target.
bool RB_BlurImage(int sourceTarget, float radius);
// Depth of field on the device from the chain's constants: `scene` is the scene's copy (bound as
// the resolved scene), `blurRadius` the shrunk scene's blur, `rect` the display viewport the
// result covers (null: the whole frame); false (nothing drawn into the frame) when the float-Z
// image, a target or a material is missing.
bool RB_ApplyDepthOfField(const gfx_post_constants_t &constants, gfx_image_t *scene, float blurRadius, const int *rect);
// The glow through the post-effect targets: what is above the bloom cutoff of `scene` (the
// scene's copy, `sceneWidth` wide) shrunk into the post-effect source, blurred by `radius` pixels
// of a 480-line screen (scaled to the shrunk size) into post effect 0 and added over the frame;
// with a ray expansion above 0 the shrunk image is also streamed from the rays' centre into the
// god-ray target, added by the ray intensity (glowApply.z); false when a target or a material is
// missing.
bool RB_GlowOnTargets(const gfx_glow_parms_t &glow, float radius, gfx_image_t *scene, int sceneWidth);
