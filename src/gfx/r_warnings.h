#pragma once
// Per-frame limit warnings: one table of texts, each printed again only after the repeat delay.
#include <cstdint>

#include "gfx/gfx_public.h"

constexpr int R_WARN_COUNT = 42;
enum r_warning_t : int {
  R_WARN_TOO_MANY_STATIC_MODELS = 11,
  R_WARN_MAX_DRAWSURFS = 12,
  R_WARN_MAX_SCENE_DRAWSURFS = 15,
  R_WARN_MAX_FX_DRAWSURFS = 16,
  R_WARN_PRIM_DRAW_SURF_BUFFER_SIZE = 19,
  R_WARN_CODE_MESH_INDEX_LIMIT = 26,
  R_WARN_CODE_MESH_VERT_LIMIT = 27,
  R_WARN_MARK_MESH_INDEX_LIMIT = 29,
  R_WARN_WORKER_CMD_SIZE = 35,
  R_WARN_PARTICLE_CLOUD_LIMIT = 9,
  R_WARN_CODE_MESH_LIMIT = 13,
  R_WARN_MARK_MESH_LIMIT = 14,
  R_WARN_NON_EFFECT_MATERIAL = 17,
  R_WARN_NON_IMPACT_MARK_MATERIAL = 18,
  R_WARN_CODE_MESH_ARGS_LIMIT = 28,
  R_WARN_MARK_MESH_VERT_LIMIT = 30,
};

// The table's text of a warning (null outside 0..41).
const char *R_WarningText(int warning);
// The rate estimate at a front-end frame and millisecond time (R_EstimateFrameRate passes the
// current ones).
float R_EstimateFrameRateAt(uint32_t frame, int nowMsec);
// The warning at a given frame and frame rate; R_WarnOncePerFrame passes the current ones.
void R_WarnAtFrame(uint32_t frame, float fps, int warning, ...);
// The front-end frame number warnings count in, kept by the record switch.
uint32_t R_WarningFrame();
void R_SetWarningFrame(uint32_t frame);
// Forgets every warning's next frame and the rate estimate (tests start from a clean state).
void R_ResetFrameWarnings();
