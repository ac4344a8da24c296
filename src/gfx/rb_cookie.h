#pragma once
// The back end's shadow cookies: per cookie of a view its casters drawn into the cookie target
// through the cookie's orthographic view, then its receivers drawn again over the lit scene, the
// scene's colour multiplied by what the cookie's shadow leaves of it.
#include <string>
#include <vector>

#include "gfx/rb_state.h"

struct gfx_view_info_t;

// The share of a receiver's light a cookie's full shadow takes away (at fade 1, facing the sun).
constexpr float RB_COOKIE_SHADOW_STRENGTH = 0.5f;

// Draws the view's published cookie passes (a view drawing cookies only, under full lighting):
// each caster pass into R_RENDERTARGET_SHADOWCOOKIE, cleared to the far end, then its receiver pass
// into the scene target within the view's scissor. `state` ends on the scene target with its
// constant caches cleared. With `trace`, one line per step: "cookie <n> casters <c> receivers
// <r>", "target <id>", "clear <flags>", "walk cookie <technique type> <surfaces>".
void RB_DrawShadowCookies(gfx_view_info_t *view, const gfx_cmd_buf_source_state_t &viewSource,
                          gfx_cmd_buf_state_t *state, std::vector<std::string> *trace);
