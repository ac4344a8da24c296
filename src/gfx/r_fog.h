// The fog state with its timed transitions and shader constants, the depth-of-field and
// motion-blur parameters of a view, and the two device steps that the sun's occlusion tests rest
// on: the start-up calibration and the pending-result test.
#pragma once

#include <cstdint>

#include "gfx/gfx_public.h"
#include "gfx/gfx_world.h"

struct gfx_view_info_t;

// The fog transition of a frame: the record's current state at scene time `timeMsec`, blended
// from the transition's start to its end (`overridden`: the frame suppresses the transition).
void R_BlendFogState(gfx_fog_record_t *record, int timeMsec, bool overridden);
// Once per frame before the scene: the transition, then the frame's copy (zero with fog off).
void R_UpdateFog(int timeMsec, gfx_fog_t *frameFog);
// Whether fog is on for the frames that follow (on from start-up).
void R_SetFogEnabled(bool enabled);
// The frame's fog copy overrides the transition (the state stays where it is).
void R_SetFogOverride(bool overridden);

// The four fog constants and the fog colour of a view at height `viewHeight`.
void R_ComputeFogConstants(const gfx_fog_t &fog, bool fogOn, float viewHeight, float consts[4], float color[4]);
void R_SetFogConstants(gfx_view_info_t *view);

// Whether a depth of field is in use: some range is open.
bool R_DepthOfFieldInUse(const gfx_dof_def_t &dof);
// The view's depth of field from the tweaks, the client's values or nothing; with no float depth
// buffer a depth of field in use stops the program.
void R_SetupDepthOfField(const gfx_dof_def_t &client, gfx_view_info_t *view);
// Whether motion blur is active for a block.
bool R_MotionBlurInUse(const gfx_motion_blur_def_t &blur);
void R_SetupMotionBlur(const gfx_motion_blur_def_t &client, gfx_view_info_t *view);

// Whether the renderer was started with the float depth buffer (r_floatz at start).
bool R_HaveFloatZ();
