#pragma once
// The two render-state words of a pass: what the state maps produce for each pass of a material and
// what the back end's state cache applies. One layout for both.
#include <cstdint>

struct gfx_state_bits_t {
  uint32_t loadBits[2];  // stateBits0, stateBits1
};

// stateBits0
constexpr uint32_t GFXS_BLEND_MASK = 0xF;
constexpr uint32_t GFXS_BLENDOP_MASK = 7;
constexpr int GFXS0_SRCBLEND_RGB_SHIFT = 0;
constexpr int GFXS0_DSTBLEND_RGB_SHIFT = 4;
constexpr int GFXS0_BLENDOP_RGB_SHIFT = 8;
constexpr uint32_t GFXS0_ATEST_DISABLE = 0x800;
constexpr uint32_t GFXS0_ATEST_MASK = 0x3000;
constexpr int GFXS0_ATEST_SHIFT = 12;
constexpr uint32_t GFXS0_CULL_MASK = 0xC000;
constexpr int GFXS0_CULL_SHIFT = 14;
constexpr uint32_t GFXS0_CULL_NONE = 0x4000;
constexpr uint32_t GFXS0_CULL_BACK = 0x8000;
constexpr uint32_t GFXS0_CULL_FRONT = 0xC000;
constexpr int GFXS0_SRCBLEND_ALPHA_SHIFT = 16;
constexpr int GFXS0_DSTBLEND_ALPHA_SHIFT = 20;
constexpr int GFXS0_BLENDOP_ALPHA_SHIFT = 24;
constexpr uint32_t GFXS0_COLORWRITE_RGB = 0x8000000;
constexpr uint32_t GFXS0_COLORWRITE_ALPHA = 0x10000000;
constexpr uint32_t GFXS0_POLYMODE_LINE = 0x80000000;

// Blend factor indices (equal to the Direct3D blend numbers) and blend operations.
enum gfx_blend_t : uint32_t {
  GFXS_BLEND_ZERO = 1,
  GFXS_BLEND_ONE = 2,
  GFXS_BLEND_SRCCOLOR = 3,
  GFXS_BLEND_INVSRCCOLOR = 4,
  GFXS_BLEND_SRCALPHA = 5,
  GFXS_BLEND_INVSRCALPHA = 6,
  GFXS_BLEND_DESTALPHA = 7,
  GFXS_BLEND_INVDESTALPHA = 8,
  GFXS_BLEND_DESTCOLOR = 9,
  GFXS_BLEND_INVDESTCOLOR = 10,
};
enum gfx_blend_op_t : uint32_t {
  GFXS_BLENDOP_DISABLED = 0,
  GFXS_BLENDOP_ADD = 1,
  GFXS_BLENDOP_SUBTRACT = 2,
  GFXS_BLENDOP_REVSUBTRACT = 3,
  GFXS_BLENDOP_MIN = 4,
  GFXS_BLENDOP_MAX = 5,
};

// stateBits1
constexpr uint32_t GFXS1_DEPTHWRITE = 0x1;
constexpr uint32_t GFXS1_DEPTHTEST_DISABLE = 0x2;
constexpr uint32_t GFXS1_DEPTHTEST_MASK = 0xC;
constexpr int GFXS1_DEPTHTEST_SHIFT = 2;
constexpr uint32_t GFXS1_DEPTHTEST_ALWAYS = 0x0;
constexpr uint32_t GFXS1_DEPTHTEST_LESS = 0x4;
constexpr uint32_t GFXS1_DEPTHTEST_EQUAL = 0x8;
constexpr uint32_t GFXS1_DEPTHTEST_LESSEQUAL = 0xC;
constexpr uint32_t GFXS1_POLYGON_OFFSET_MASK = 0x30;
constexpr int GFXS1_POLYGON_OFFSET_SHIFT = 4;
constexpr uint32_t GFXS1_POLYGON_OFFSET_SHADOWMAP = 0x30;
constexpr uint32_t GFXS1_STENCIL_FRONT_ENABLE = 0x40;
constexpr uint32_t GFXS1_STENCIL_BACK_ENABLE = 0x80;
constexpr int GFXS1_STENCIL_FRONT_PASS_SHIFT = 8;
constexpr int GFXS1_STENCIL_FRONT_FAIL_SHIFT = 11;
constexpr int GFXS1_STENCIL_FRONT_ZFAIL_SHIFT = 14;
constexpr int GFXS1_STENCIL_FRONT_FUNC_SHIFT = 17;
constexpr int GFXS1_STENCIL_BACK_PASS_SHIFT = 20;
constexpr int GFXS1_STENCIL_BACK_FAIL_SHIFT = 23;
constexpr int GFXS1_STENCIL_BACK_ZFAIL_SHIFT = 26;
constexpr int GFXS1_STENCIL_BACK_FUNC_SHIFT = 29;
constexpr uint32_t GFXS_STENCILOP_MASK = 7;
constexpr uint32_t GFXS_STENCILFUNC_MASK = 7;
// The bits of word 1 that make a pass touch depth (write, test function, polygon offset); a clear
// GFXS1_DEPTHTEST_DISABLE counts as well.
constexpr uint32_t GFXS1_DEPTH_TOUCH_BITS = 0x3D;
