#pragma once
// The render thread's recipe for the 3-D part of one scene view: which passes run in which order,
// into which target, with which clears, and which list each pass walks with which technique type.
#include <string>
#include <vector>

#include "gfx/rb_state.h"

struct gfx_view_info_t;
struct gfx_backend_frame_t;

// The 3-D part of a view by render mode (0 draws nothing 3-D).
void RB_DrawSceneView(gfx_view_info_t *view, gfx_cmd_buf_source_state_t *source, gfx_cmd_buf_state_t *state);
void RB_StandardDrawCommands(gfx_view_info_t *view, gfx_cmd_buf_source_state_t *source, gfx_cmd_buf_state_t *state);
void RB_FullbrightDrawCommands(gfx_view_info_t *view, gfx_cmd_buf_source_state_t *source,
                               gfx_cmd_buf_state_t *state);
void RB_DebugShaderDrawCommands(gfx_view_info_t *view, gfx_cmd_buf_source_state_t *source,
                                gfx_cmd_buf_state_t *state);

// What the passes did, in order, while a trace is set (tests): "label <name>", "target <id>",
// "clear <flags>", "walk <list> <technique type> <surfaces>[ restricted][ second]", and the steps without a list of
// their own ("sun shadow maps", "spot shadow maps", "resolve", "sun query", "flare queries",
// "dynamic lights", "fence", "end view").
void RB_SetSceneTrace(std::vector<std::string> *trace);

// The scene clear's flags: colour 1, depth 2, stencil 4.
constexpr int RB_CLEAR_ALL = 7;

// A scene view's source: the frame's code images and constants, the view's matrices (world
// positions absolute: no eye offset) and its scene viewport, every constant stale.
void RB_InitSceneViewSource(const gfx_view_info_t &view, const gfx_cmd_buf_source_state_t &frameSource,
                            gfx_cmd_buf_source_state_t *source);
// The 3-D part of the frame's current view (the view the scene driver added last), drawn before the
// frame's 2-D commands through `state`; the state's caches are cleared after it. False (nothing
// drawn) when the frame has no scene view.
bool RB_DrawFrameSceneView(const gfx_backend_frame_t *frame, const gfx_cmd_buf_source_state_t &frameSource,
                           gfx_cmd_buf_state_t *state);

class GpuDevice;
// The scissor test on, with the rectangle (x, y, width, height) of the current target; and off.
void R_EnableScissor(GpuDevice *device, int x, int y, int width, int height);
void R_DisableScissor(GpuDevice *device);

// The image the lit passes read a spot shadow of the view being drawn from, by the shadow map it
// was drawn into; null while none was drawn there.
struct gfx_image_t;
const gfx_image_t *RB_SpotShadowImage(int renderTarget);
// The sampler-state byte the lit passes read the shadow maps' depth textures with.
uint8_t RB_ShadowLookupSamplerState();
// The scene as its lit surfaces left it, copied for the code sampler "resolvedPostSun" by the
// standard passes; null while no copy was made on the current device.
const gfx_image_t *RB_ResolvedPostSunImage();
