// The device-state cache: every render state, sampler state, texture, stream, index buffer,
// viewport, render target and clear of the back end goes through here, which remembers what the
// device has and calls it only for what differs. Each call is preceded by its device-call log line.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "gfx/r_image.h"
#include "gfx/rb_state.h"
#include "universal/universal_public.h"

// Turns packed state words and sampler bytes into device calls and records what was sent.
// R_InitDeviceState must run first for a device: it forces known values onto the device and stores
// the same values in gfx_cmd_buf_state_t, which later calls compare against. R_InitSamplerStates
// has to fill the sampler table before that, because the forced sampler word is read from it. The
// render target, viewport and depth range share the viewport fields, so a change of colour surface
// resets all of them. gfx_cmd_buf_source_state_t carries the inputs: target size, view mode and
// shader constants with their version counters.
gfx_cmd_buf_state_t gfxCmdBufState;
gfx_cmd_buf_source_state_t gfxCmdBufSourceState;
gfx_cmd_buf_context_t gfxCmdBufContext = {&gfxCmdBufSourceState, &gfxCmdBufState};
// R_InitSamplerStates sets this, and in this code only R_ForceSamplerState sends it.
// R_HW_SetSamplerState does not look at it, so a new bias does not reach a sampler through the
// ordinary cached path.
float dxMipBias;

namespace {
// The indices equal the Direct3D 9 blend factor values, so entry 5 is source alpha and entry 6 its
// inverse. Entry 0 is no Direct3D factor.
const uint32_t s_blendTable[11] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
// Index 0 in the colour field of a state word means that blending is off, and R_ChangeState_0 then
// does not look it up. Indices 1 to 5 are the Direct3D blend operations, ADD to MAX.
const uint32_t s_blendOpTable[6] = {0, 1, 2, 3, 4, 5};
const uint32_t s_cullTable[4] = {0, 1, 3, 2};                     // none, CCW (back faces), CW (front faces)
const uint32_t s_depthTestTable[4] = {8, 2, 3, 4};                // ALWAYS, LESS, EQUAL, LESSEQUAL
const uint32_t s_stencilOpTable[8] = {1, 2, 3, 4, 5, 6, 7, 8};    // KEEP .. DECR
const uint32_t s_stencilFuncTable[8] = {1, 2, 3, 4, 5, 6, 7, 8};  // NEVER .. ALWAYS
constexpr uint32_t D3DCMP_LESS = 2, D3DCMP_GREATER = 5, D3DCMP_GREATEREQUAL = 7;
constexpr uint32_t D3DTEXF_NONE = 0, D3DTEXF_POINT = 1, D3DTEXF_LINEAR = 2, D3DTEXF_ANISOTROPIC = 3;

uint32_t g_samplerWords[24];

float DvarFloat(const char *name, float fallback) {
  const dvar_t *d = Dvar_FindVar(name);
  return d ? d->current.value : fallback;
}

// Direct3D 9 takes float states as a 32-bit integer with the same bits, so 1.0f is sent as
// 0x3F800000. Copying with memcpy avoids the undefined behaviour of reading a float through an
// integer pointer.
uint32_t FloatBits(float f) {
  uint32_t u;
  memcpy(&u, &f, 4);
  return u;
}

// Four bits can hold up to 15 but the table ends at 10, so larger values are clamped to the last
// entry instead of reading past it.
uint32_t BlendField(uint32_t bits, int shift) { return s_blendTable[std::min<uint32_t>((bits >> shift) & 0xF, 10)]; }
// Three bits can hold 6 and 7, which are clamped to entry 5 for the same reason.
uint32_t OpField(uint32_t bits, int shift) { return s_blendOpTable[std::min<uint32_t>((bits >> shift) & 7, 5)]; }

// The device mask has one bit per channel: 7 is red, green and blue together and 8 is alpha.
// Colour therefore switches as a group, and both flags together give 15.
void HW_SetColorMask(GpuDevice *d, uint32_t bits0) {
  R_LogText("device->SetRenderState( D3DRS_COLORWRITEENABLE, mask )\n");
  d->SetRenderState(GPU_RS_COLORWRITEENABLE,
                    ((bits0 & GFXS0_COLORWRITE_RGB) ? 7u : 0u) | ((bits0 & GFXS0_COLORWRITE_ALPHA) ? 8u : 0u));
}
void HW_SetAlphaTestEnable(GpuDevice *d, uint32_t bits0) {
  R_LogText("device->SetRenderState( D3DRS_ALPHATESTENABLE, (stateBits0 & GFXS0_ATEST_DISABLE) ? 0 : 1 )\n");
  d->SetRenderState(GPU_RS_ALPHATESTENABLE, (bits0 & GFXS0_ATEST_DISABLE) ? 0 : 1);
}
void HW_SetCullFace(GpuDevice *d, uint32_t bits0) {
  R_LogText(
      "device->SetRenderState( D3DRS_CULLMODE, s_cullTable[(stateBits0 & GFXS0_CULL_MASK) >> GFXS0_CULL_SHIFT] )\n");
  d->SetRenderState(GPU_RS_CULLMODE, s_cullTable[(bits0 & GFXS0_CULL_MASK) >> GFXS0_CULL_SHIFT]);
}
void HW_SetPolygonMode(GpuDevice *d, uint32_t bits0) {
  R_LogText("device->SetRenderState( D3DRS_FILLMODE, (stateBits0 & GFXS0_POLYMODE_LINE) ? D3DFILL_WIREFRAME : "
            "D3DFILL_SOLID )\n");
  d->SetRenderState(GPU_RS_FILLMODE, (bits0 & GFXS0_POLYMODE_LINE) ? 2 : 3);
}
void HW_DisableBlend(GpuDevice *d) {
  R_LogText("device->SetRenderState( D3DRS_ALPHABLENDENABLE, 0 )\n");
  d->SetRenderState(GPU_RS_ALPHABLENDENABLE, 0);
}
// Sends only the fields marked in changed, while wasEnabled decides separately whether blending
// itself must be switched on. R_ForceAllStates passes false and an all-ones mask to get every
// call.
void HW_EnableBlend(GpuDevice *d, bool wasEnabled, uint32_t changed, uint32_t bits0) {
  if (!wasEnabled) {
    R_LogText("device->SetRenderState( D3DRS_ALPHABLENDENABLE, 1 )\n");
    d->SetRenderState(GPU_RS_ALPHABLENDENABLE, 1);
  }
  if (changed & (7u << GFXS0_BLENDOP_RGB_SHIFT)) {
    R_LogText("device->SetRenderState( D3DRS_BLENDOP, s_blendOpTable[(stateBits0 >> GFXS0_BLENDOP_RGB_SHIFT) & "
              "GFXS_BLENDOP_MASK] )\n");
    d->SetRenderState(GPU_RS_BLENDOP, OpField(bits0, GFXS0_BLENDOP_RGB_SHIFT));
  }
  if (changed & (0xFu << GFXS0_SRCBLEND_RGB_SHIFT)) {
    R_LogText("device->SetRenderState( D3DRS_SRCBLEND, s_blendTable[(stateBits0 >> GFXS0_SRCBLEND_RGB_SHIFT) & "
              "GFXS_BLEND_MASK] )\n");
    d->SetRenderState(GPU_RS_SRCBLEND, BlendField(bits0, GFXS0_SRCBLEND_RGB_SHIFT));
  }
  if (changed & (0xFu << GFXS0_DSTBLEND_RGB_SHIFT)) {
    R_LogText("device->SetRenderState( D3DRS_DESTBLEND, s_blendTable[(stateBits0 >> GFXS0_DSTBLEND_RGB_SHIFT) & "
              "GFXS_BLEND_MASK] )\n");
    d->SetRenderState(GPU_RS_DESTBLEND, BlendField(bits0, GFXS0_DSTBLEND_RGB_SHIFT));
  }
  if (changed & (7u << GFXS0_BLENDOP_ALPHA_SHIFT)) {
    R_LogText("device->SetRenderState( D3DRS_BLENDOPALPHA, s_blendOpTable[(stateBits0 >> GFXS0_BLENDOP_ALPHA_SHIFT) & "
              "GFXS_BLENDOP_MASK] )\n");
    d->SetRenderState(GPU_RS_BLENDOPALPHA, OpField(bits0, GFXS0_BLENDOP_ALPHA_SHIFT));
  }
  if (changed & (0xFu << GFXS0_SRCBLEND_ALPHA_SHIFT)) {
    R_LogText("device->SetRenderState( D3DRS_SRCBLENDALPHA, s_blendTable[(stateBits0 >> GFXS0_SRCBLEND_ALPHA_SHIFT) & "
              "GFXS_BLEND_MASK] )\n");
    d->SetRenderState(GPU_RS_SRCBLENDALPHA, BlendField(bits0, GFXS0_SRCBLEND_ALPHA_SHIFT));
  }
  if (changed & (0xFu << GFXS0_DSTBLEND_ALPHA_SHIFT)) {
    R_LogText("device->SetRenderState( D3DRS_DESTBLENDALPHA, s_blendTable[(stateBits0 >> GFXS0_DSTBLEND_ALPHA_SHIFT) & "
              "GFXS_BLEND_MASK] )\n");
    d->SetRenderState(GPU_RS_DESTBLENDALPHA, BlendField(bits0, GFXS0_DSTBLEND_ALPHA_SHIFT));
  }
}
// Field value 1 passes alpha above 0, value 2 passes alpha below 128, and other values pass alpha
// of 128 or more. The reference has its own record in alphaRef, so going from value 2 to 3 changes
// the function but sends no new reference.
void HW_SetAlphaTestFunction(gfx_cmd_buf_state_t *state, uint32_t bits0) {
  GpuDevice *d = state->prim.device;
  uint32_t function = D3DCMP_GREATEREQUAL;
  uint8_t ref = 128;
  switch ((bits0 & GFXS0_ATEST_MASK) >> GFXS0_ATEST_SHIFT) {
    case 1:
      function = D3DCMP_GREATER, ref = 0;
      break;
    case 2:
      function = D3DCMP_LESS;
      break;
    default:
      break;
  }
  R_LogText("device->SetRenderState( D3DRS_ALPHAFUNC, function )\n");
  d->SetRenderState(GPU_RS_ALPHAFUNC, function);
  if (ref != state->alphaRef) {
    state->alphaRef = ref;
    R_LogText("device->SetRenderState( D3DRS_ALPHAREF, ref )\n");
    d->SetRenderState(GPU_RS_ALPHAREF, ref);
  }
}
// The format is a four-character code sent through the ADAPTIVETESS_Y state, stored low byte
// first: 0x434F5441 is the bytes 41 54 4F 43, "ATOC". A code is sent only when bits 8..11 of the
// word are all clear; otherwise 0 goes out.
void HW_SetAlphaAntiAliasing(GpuDevice *d, uint32_t bits0) {
  uint32_t format = 0;
  if (!(bits0 & 0xF00)) format = R_DvarInt("r_aaAlpha", 1) == 2 ? 0x41415353u : 0x434F5441u;  // "SSAA", "ATOC"
  R_LogText("device->SetRenderState( D3DRS_ADAPTIVETESS_Y, aaAlphaFormat )\n");
  d->SetRenderState(GPU_RS_ADAPTIVETESS_Y, format);
}
void HW_SetDepthWriteEnable(GpuDevice *d, uint32_t bits1) {
  R_LogText("device->SetRenderState( D3DRS_ZWRITEENABLE, (stateBits1 & GFXS1_DEPTHWRITE) ? 1 : 0 )\n");
  d->SetRenderState(GPU_RS_ZWRITEENABLE, (bits1 & GFXS1_DEPTHWRITE) ? 1 : 0);
}
void HW_SetDepthTestEnable(GpuDevice *d, uint32_t bits1) {
  R_LogText("device->SetRenderState( D3DRS_ZENABLE, (stateBits1 & GFXS1_DEPTHTEST_DISABLE) ? D3DZB_FALSE : D3DZB_TRUE "
            ")\n");
  d->SetRenderState(GPU_RS_ZENABLE, (bits1 & GFXS1_DEPTHTEST_DISABLE) ? 0 : 1);
}
void HW_SetDepthTestFunction(GpuDevice *d, uint32_t bits1) {
  R_LogText("device->SetRenderState( D3DRS_ZFUNC, s_depthTestTable[(stateBits1 & GFXS1_DEPTHTEST_MASK) >> "
            "GFXS1_DEPTHTEST_SHIFT] )\n");
  d->SetRenderState(GPU_RS_ZFUNC, s_depthTestTable[(bits1 & GFXS1_DEPTHTEST_MASK) >> GFXS1_DEPTHTEST_SHIFT]);
}
void HW_EnableStencil(GpuDevice *d, bool on) {
  R_LogText(on ? "device->SetRenderState( D3DRS_STENCILENABLE, 1 )\n"
               : "device->SetRenderState( D3DRS_STENCILENABLE, 0 )\n");
  d->SetRenderState(GPU_RS_STENCILENABLE, on ? 1 : 0);
}
// The operations are three-bit fields, so each index is 0..7 and fits the eight-entry table
// without a clamp. The CCW states are the back-face set and take effect because
// R_HW_SetFixedRenderStates turns two-sided stencil on.
void HW_SetStencilOp(GpuDevice *d, bool back, uint32_t pass, uint32_t fail, uint32_t zfail) {
  if (back) {
    R_LogText("device->SetRenderState( D3DRS_CCW_STENCILPASS, s_stencilOpTable[stencilOpPass] )\n");
    d->SetRenderState(GPU_RS_CCW_STENCILPASS, s_stencilOpTable[pass]);
    R_LogText("device->SetRenderState( D3DRS_CCW_STENCILFAIL, s_stencilOpTable[stencilOpFail] )\n");
    d->SetRenderState(GPU_RS_CCW_STENCILFAIL, s_stencilOpTable[fail]);
    R_LogText("device->SetRenderState( D3DRS_CCW_STENCILZFAIL, s_stencilOpTable[stencilOpZFail] )\n");
    d->SetRenderState(GPU_RS_CCW_STENCILZFAIL, s_stencilOpTable[zfail]);
  } else {
    R_LogText("device->SetRenderState( D3DRS_STENCILPASS, s_stencilOpTable[stencilOpPass] )\n");
    d->SetRenderState(GPU_RS_STENCILPASS, s_stencilOpTable[pass]);
    R_LogText("device->SetRenderState( D3DRS_STENCILFAIL, s_stencilOpTable[stencilOpFail] )\n");
    d->SetRenderState(GPU_RS_STENCILFAIL, s_stencilOpTable[fail]);
    R_LogText("device->SetRenderState( D3DRS_STENCILZFAIL, s_stencilOpTable[stencilOpZFail] )\n");
    d->SetRenderState(GPU_RS_STENCILZFAIL, s_stencilOpTable[zfail]);
  }
}
void HW_SetStencilFunc(GpuDevice *d, bool back, uint32_t func) {
  R_LogText(back ? "device->SetRenderState( D3DRS_CCW_STENCILFUNC, s_stencilFuncTable[stencilFunc] )\n"
                 : "device->SetRenderState( D3DRS_STENCILFUNC, s_stencilFuncTable[stencilFunc] )\n");
  d->SetRenderState(back ? GPU_RS_CCW_STENCILFUNC : GPU_RS_STENCILFUNC, s_stencilFuncTable[func]);
}
void HW_SetViewport(GpuDevice *d, const int rect[4], float minZ, float maxZ) {
  R_LogText("device->SetViewport( &d3dViewport )\n");
  d->SetViewport(rect[0], rect[1], rect[2], rect[3], minZ, maxZ);
}

// Offset levels other than 3 multiply the two r_polygonOffset settings by the level. With the
// fallbacks, level 2 gives a slope scale of -2 and a bias of -2/65536, and level 0 gives no
// offset. Level 3 uses its own pair of settings, whose fallbacks of 2 and 0.5/65536 have the
// opposite sign. Bias settings are in units of 1/65536 of the depth range.
void ApplyPolygonOffset(GpuDevice *d, uint32_t bits1) {
  const uint32_t n = (bits1 & GFXS1_POLYGON_OFFSET_MASK) >> GFXS1_POLYGON_OFFSET_SHIFT;
  float scale, bias;
  if (n == 3) {
    scale = DvarFloat("sm_polygonOffsetScale", 2.0f);
    bias = DvarFloat("sm_polygonOffsetBias", 0.5f) / 65536.0f;
  } else {
    scale = DvarFloat("r_polygonOffsetScale", -1.0f) * static_cast<float>(n);
    bias = DvarFloat("r_polygonOffsetBias", -1.0f) * static_cast<float>(n) / 65536.0f;
  }
  R_HW_SetPolygonOffset(d, scale, bias);
}

// While this is set, the depth test is sent as disabled but the cached word keeps the requested
// bit. Changing the setting shows on the device only when the depth-test bit next changes or all
// states are forced.
bool WarmDpvs() { return R_DvarInt("r_warm_dpvs", 0) != 0; }

// Front operations occupy bits 8..16 and the front function bits 17..19; the back-face fields have
// the same layout 12 bits higher. A change in one operation resends all three of that face.
// Callers must have filled in the back fields already, since the enable bits are not looked at
// here.
void StencilCalls(GpuDevice *d, uint32_t changed, uint32_t bits1) {
  if (changed & (0x1FFu << 8)) HW_SetStencilOp(d, false, (bits1 >> 8) & 7, (bits1 >> 11) & 7, (bits1 >> 14) & 7);
  if (changed & (0x1FFu << 20)) HW_SetStencilOp(d, true, (bits1 >> 20) & 7, (bits1 >> 23) & 7, (bits1 >> 26) & 7);
  if (changed & (7u << 17)) HW_SetStencilFunc(d, false, (bits1 >> 17) & 7);
  if (changed & (7u << 29)) HW_SetStencilFunc(d, true, (bits1 >> 29) & 7);
}
}  // namespace

// Without slope scaling on the device the scale argument is dropped and the constant bias is
// doubled in its place. No record is kept here; the polygon offset field of activeStateBits[1]
// decides whether a call is needed.
void R_HW_SetPolygonOffset(GpuDevice *device, float scale, float bias) {
  if (gfxMetrics.slopeScaleDepthBias) {
    R_LogText("device->SetRenderState( D3DRS_SLOPESCALEDEPTHBIAS, FloatAsInt( &scale ) )\n");
    device->SetRenderState(GPU_RS_SLOPESCALEDEPTHBIAS, FloatBits(scale));
    R_LogText("device->SetRenderState( D3DRS_DEPTHBIAS, FloatAsInt( &bias ) )\n");
    device->SetRenderState(GPU_RS_DEPTHBIAS, FloatBits(bias));
  } else {
    R_LogText("device->SetRenderState( D3DRS_DEPTHBIAS, FloatAsInt( &bias ) )\n");
    device->SetRenderState(GPU_RS_DEPTHBIAS, FloatBits(2.0f * bias));
  }
}

// The first two states are what give the alpha blend states and the CCW stencil states an effect
// of their own. The depth-test write is not entered in the cache, so activeStateBits[1] must
// already agree with it or R_ForceAllStates must follow.
void R_HW_SetFixedRenderStates(GpuDevice *device) {
  R_LogText("device->SetRenderState( D3DRS_SEPARATEALPHABLENDENABLE, 1 )\n");
  device->SetRenderState(GPU_RS_SEPARATEALPHABLENDENABLE, 1);
  R_LogText("device->SetRenderState( D3DRS_TWOSIDEDSTENCILMODE, 1 )\n");
  device->SetRenderState(GPU_RS_TWOSIDEDSTENCILMODE, 1);
  R_LogText("device->SetRenderState( D3DRS_ZENABLE, D3DZB_FALSE )\n");
  device->SetRenderState(GPU_RS_ZENABLE, 0);
}

// Compares the requested word with what the device holds, then rewrites next so that fields not
// sent keep their old device values before it is stored. activeStateBits therefore describes the
// device, while refStateBits supplies the blend operation that was last asked for. refStateBits is
// read here but not updated.
void R_ChangeState_0(gfx_cmd_buf_state_t *state, uint32_t next) {
  uint32_t changed = state->activeStateBits[0] ^ next;
  // An unchanged word may still need work, because activeStateBits keeps the old blend operation
  // while blending is off. Example: with operation 1 kept in the active word and 0 in the
  // reference word, asking for operation 1 again gives changed == 0, yet blending must be switched
  // on. The mask covers the colour operation in bits 8..10 and the alpha operation in bits 24..26.
  if (!changed && !((state->refStateBits[0] ^ next) & 0x07000700)) return;
  if (R_LogFileOn()) R_LogStateBits0(changed, next);
  GpuDevice *d = state->prim.device;
  if (changed & (GFXS0_COLORWRITE_RGB | GFXS0_COLORWRITE_ALPHA)) HW_SetColorMask(d, next);
  if (changed & GFXS0_ATEST_DISABLE) HW_SetAlphaTestEnable(d, next);
  // This must come after the enable call and before the function test, so that the stored word
  // does not claim a function the device never received.
  if (next & GFXS0_ATEST_DISABLE) {
    // A disabled test keeps the device's function.
    next = (next & ~GFXS0_ATEST_MASK) | (state->activeStateBits[0] & GFXS0_ATEST_MASK);
    changed &= ~GFXS0_ATEST_MASK;
  }
  if (changed & GFXS0_ATEST_MASK) HW_SetAlphaTestFunction(state, next);
  if (changed & GFXS0_CULL_MASK) HW_SetCullFace(d, next);
  if (changed & GFXS0_POLYMODE_LINE) HW_SetPolygonMode(d, next);
  // The active word cannot answer this, since its operation field survives a switch-off.
  const bool wasEnabled = ((state->refStateBits[0] >> GFXS0_BLENDOP_RGB_SHIFT) & GFXS_BLENDOP_MASK) != 0;
  if (((next >> GFXS0_BLENDOP_RGB_SHIFT) & GFXS_BLENDOP_MASK) == 0) {
    // Blending off: the device keeps its factors and operations.
    next = (next & ~0x07FF07FFu) | (state->activeStateBits[0] & 0x07FF07FFu);
    // Clears the colour blend fields in bits 0..10 and the alpha blend fields in bits 16..26 from
    // the difference, matching the bits just restored in next.
    changed &= 0xF800F800u;
    if (wasEnabled) HW_DisableBlend(d);
  } else {
    if (((next >> GFXS0_BLENDOP_ALPHA_SHIFT) & GFXS_BLENDOP_MASK) == 0) {
      // Alpha operation 0 means no separate alpha blend, so the colour fields move up 16 bits: a
      // colour part of 0x165 yields 0x01650000.
      next = (next & ~0x07FF0000u) | (next & 0x7FFu) << 16;  // alpha blends like colour
      // The alpha fields of next have just been replaced, so their difference is taken again from
      // the active word. The old difference could send a value the device already has or miss one
      // it lacks.
      changed = (changed & ~0x07FF0000u) | ((state->activeStateBits[0] ^ next) & 0x07FF0000u);
    }
    HW_EnableBlend(d, wasEnabled, changed, next);
  }
  if (gfxMetrics.hasTransparencyMsaa && R_DvarInt("r_aaAlpha", 1) != 0 && (changed & 0xF00))
    HW_SetAlphaAntiAliasing(d, next);
  state->activeStateBits[0] = next;
}

// Works like R_ChangeState_0 for depth, polygon offset and stencil, with next adjusted until it
// matches the device. A request with one-sided stencil can differ from the stored word just by its
// back fields; it then passes the early return but ends with no device call.
void R_ChangeState_1(gfx_cmd_buf_state_t *state, uint32_t next) {
  uint32_t changed = state->activeStateBits[1] ^ next;
  if (!changed) return;
  if (R_LogFileOn()) R_LogStateBits1(changed, next);
  GpuDevice *d = state->prim.device;
  if (changed & GFXS1_DEPTHWRITE) HW_SetDepthWriteEnable(d, next);
  // The override goes only into the argument. next stays as requested, so the cache does not take
  // the forced-off depth test for a real state change.
  if (changed & GFXS1_DEPTHTEST_DISABLE) HW_SetDepthTestEnable(d, WarmDpvs() ? next | GFXS1_DEPTHTEST_DISABLE : next);
  // With the test off, the comparison function is not sent and the old one stays in the record. A
  // later enable then still sees a difference if its function is another one.
  if (next & GFXS1_DEPTHTEST_DISABLE) {
    next = (next & ~GFXS1_DEPTHTEST_MASK) | (state->activeStateBits[1] & GFXS1_DEPTHTEST_MASK);
    changed &= ~GFXS1_DEPTHTEST_MASK;
  }
  if (changed & GFXS1_DEPTHTEST_MASK) HW_SetDepthTestFunction(d, next);
  if (changed & GFXS1_POLYGON_OFFSET_MASK) ApplyPolygonOffset(d, next);
  if (next & GFXS1_STENCIL_FRONT_ENABLE) {
    if (changed & GFXS1_STENCIL_FRONT_ENABLE) HW_EnableStencil(d, true);
  } else {
    // With stencil off, bits 7 and up are taken from the active word and dropped from the
    // difference, so operations and functions stay as the device has them until stencil is used
    // again.
    if (changed & GFXS1_STENCIL_FRONT_ENABLE) HW_EnableStencil(d, false);
    next = (next & 0x7Fu) | (state->activeStateBits[1] & ~0x7Fu);
    changed &= 0x7Fu;
  }
  if (!(next & GFXS1_STENCIL_BACK_ENABLE)) {
    // Moves bits 8..19 up to 20..31: a front pass operation of 3, 0x300, becomes 0x300000 for the
    // back. Two-sided mode stays on, so stale back-face values would otherwise apply to back
    // faces.
    next = (next & ~0xFFF00000u) | (next & 0xFFF00u) << 12;  // back faces use the front stencil
    // The copy may have changed the back fields after the first comparison, so the whole
    // difference is taken again. StencilCalls looks only at bits 8 and up, which keeps the depth
    // states from being sent twice.
    changed = state->activeStateBits[1] ^ next;
  }
  StencilCalls(d, changed, next);
  state->activeStateBits[1] = next;
}

// Writes without comparing, for a device whose state is unknown. It does not store the words, so
// the caller has to keep activeStateBits equal to bits, as R_InitDeviceState does. The alpha
// reference is left to R_SetAlphaRefZero.
void R_ForceAllStates(gfx_cmd_buf_state_t *state, const uint32_t bits[2]) {
  GpuDevice *d = state->prim.device;
  const uint32_t b0 = bits[0];
  uint32_t b1 = bits[1];
  HW_SetColorMask(d, b0);
  HW_SetAlphaTestEnable(d, b0);
  HW_SetCullFace(d, b0);
  HW_SetPolygonMode(d, b0);
  if (((b0 >> GFXS0_BLENDOP_RGB_SHIFT) & GFXS_BLENDOP_MASK) == 0) HW_DisableBlend(d);
  else HW_EnableBlend(d, false, 0xFFFFFFFFu, b0);
  HW_SetDepthWriteEnable(d, b1);
  HW_SetDepthTestEnable(d, WarmDpvs() ? b1 | GFXS1_DEPTHTEST_DISABLE : b1);
  HW_SetDepthTestFunction(d, b1);
  ApplyPolygonOffset(d, b1);
  HW_EnableStencil(d, (b1 & GFXS1_STENCIL_FRONT_ENABLE) != 0);
  if (!(b1 & GFXS1_STENCIL_BACK_ENABLE)) b1 = (b1 & ~0xFFF00000u) | (b1 & 0xFFF00u) << 12;
  StencilCalls(d, 0xFFFFFFFFu, b1);
}

// Expands a sampler byte into a full word: the low five bits pick the table entry, and bits 5, 6
// and 7 set clamp (3) instead of wrap (1) for U, V and W. For 0x62 the entry is 2 and the address
// part is 0x1F00000, meaning U and V clamp and W wraps. Indices 24..31 fall back to 23, the last
// entry.
uint32_t R_SamplerWord(uint8_t b) {
  uint32_t word = g_samplerWords[std::min(b & 0x1F, 23)];
  word |= ((b & 0x20) ? 3u : 1u) << 20;
  word |= ((b & 0x40) ? 3u : 1u) << 22;
  word |= ((b & 0x80) ? 3u : 1u) << 24;
  return word;
}

// Sends the fields in which word and old differ and returns the word that now describes the
// device. The caller must store the returned value and not the one it passed, because the
// anisotropy can differ.
uint32_t R_HW_SetSamplerState(GpuDevice *d, int sampler, uint32_t word, uint32_t old) {
  const uint32_t diff = word ^ old;
  if (diff & 0xF00) {
    R_LogText("device->SetSamplerState( samplerIndex, D3DSAMP_MINFILTER, minFilter )\n");
    d->SetSamplerState(sampler, GPU_SAMP_MINFILTER, (word >> 8) & 0xF);
  }
  if (diff & 0xF000) {
    R_LogText("device->SetSamplerState( samplerIndex, D3DSAMP_MAGFILTER, magFilter )\n");
    d->SetSamplerState(sampler, GPU_SAMP_MAGFILTER, (word >> 12) & 0xF);
  }
  if (diff & 0xFF) {
    if ((word & 0xFF) > 1) {
      R_LogText("device->SetSamplerState( samplerIndex, D3DSAMP_MAXANISOTROPY, anisotropy )\n");
      d->SetSamplerState(sampler, GPU_SAMP_MAXANISOTROPY, word & 0xFF);
    } else {
      // Anisotropy matters only to anisotropic filters, so a value of 0 or 1 is not sent. Going
      // from 16 to 1 returns a word that still says 16, and a later return to 16 needs no
      // anisotropy call.
      word = (word & ~0xFFu) | (old & 0xFF);  // the device keeps its value, and so does the record
    }
  }
  if (diff & 0xF0000) {
    R_LogText("device->SetSamplerState( samplerIndex, D3DSAMP_MIPFILTER, mipFilter )\n");
    d->SetSamplerState(sampler, GPU_SAMP_MIPFILTER, (word >> 16) & 0xF);
  }
  if (diff & 0x300000) {
    R_LogText("device->SetSamplerState( samplerIndex, D3DSAMP_ADDRESSU, address )\n");
    d->SetSamplerState(sampler, GPU_SAMP_ADDRESSU, (word >> 20) & 3);
  }
  if (diff & 0xC00000) {
    R_LogText("device->SetSamplerState( samplerIndex, D3DSAMP_ADDRESSV, address )\n");
    d->SetSamplerState(sampler, GPU_SAMP_ADDRESSV, (word >> 22) & 3);
  }
  if (diff & 0x3000000) {
    R_LogText("device->SetSamplerState( samplerIndex, D3DSAMP_ADDRESSW, address )\n");
    d->SetSamplerState(sampler, GPU_SAMP_ADDRESSW, (word >> 24) & 3);
  }
  return word;
}

// Sends every field without comparing, except an anisotropy of 0 or 1, and adds the mip bias.
// Nothing is recorded here; the caller stores the word itself.
void R_ForceSamplerState(GpuDevice *d, int sampler, uint32_t word) {
  R_LogText("device->SetSamplerState( samplerIndex, D3DSAMP_MINFILTER, minFilter )\n");
  d->SetSamplerState(sampler, GPU_SAMP_MINFILTER, (word >> 8) & 0xF);
  R_LogText("device->SetSamplerState( samplerIndex, D3DSAMP_MAGFILTER, magFilter )\n");
  d->SetSamplerState(sampler, GPU_SAMP_MAGFILTER, (word >> 12) & 0xF);
  if ((word & 0xFF) > 1) {
    R_LogText("device->SetSamplerState( samplerIndex, D3DSAMP_MAXANISOTROPY, anisotropy )\n");
    d->SetSamplerState(sampler, GPU_SAMP_MAXANISOTROPY, word & 0xFF);
  }
  R_LogText("device->SetSamplerState( samplerIndex, D3DSAMP_MIPFILTER, mipFilter )\n");
  d->SetSamplerState(sampler, GPU_SAMP_MIPFILTER, (word >> 16) & 0xF);
  R_LogText("device->SetSamplerState( samplerIndex, D3DSAMP_MIPMAPLODBIAS, mipBias )\n");
  d->SetSamplerState(sampler, GPU_SAMP_MIPMAPLODBIAS, FloatBits(dxMipBias));
  R_LogText("device->SetSamplerState( samplerIndex, D3DSAMP_ADDRESSU, address )\n");
  d->SetSamplerState(sampler, GPU_SAMP_ADDRESSU, (word >> 20) & 3);
  R_LogText("device->SetSamplerState( samplerIndex, D3DSAMP_ADDRESSV, address )\n");
  d->SetSamplerState(sampler, GPU_SAMP_ADDRESSV, (word >> 22) & 3);
  R_LogText("device->SetSamplerState( samplerIndex, D3DSAMP_ADDRESSW, address )\n");
  d->SetSamplerState(sampler, GPU_SAMP_ADDRESSW, (word >> 24) & 3);
}

namespace {
// Filters in two steps: first by byte, then by expanded word, since different bytes can expand to
// the same word. The byte test also means that refilling the sampler table does not affect a
// sampler whose byte stays the same. The index is not checked here, so callers must do it.
void ApplySamplerByte(const gfx_cmd_buf_source_state_t *source, gfx_cmd_buf_state_t *state, int sampler, uint8_t b) {
  // Sets the filter bits to 1, which is point filtering, and keeps the mip and address bits: 0x62
  // becomes 0x61. It happens before the comparison so that the record holds the byte really in
  // use.
  if (source && source->forceNearestFilter) b = static_cast<uint8_t>((b & 0xF9) | 1);
  if (b == state->samplerState[sampler]) return;
  state->samplerState[sampler] = b;
  const uint32_t word = R_SamplerWord(b);
  if (word != state->samplerStateWord[sampler])
    state->samplerStateWord[sampler] =
        R_HW_SetSamplerState(state->prim.device, sampler, word, state->samplerStateWord[sampler]);
}
}  // namespace

void R_SetSampler(const gfx_cmd_buf_source_state_t *source, gfx_cmd_buf_state_t *state, int sampler,
                  uint8_t samplerState, const gfx_image_t *image) {
  if (sampler < 0 || sampler >= GFX_SAMPLER_COUNT || !image) return;
  // The binding is recognised by the address of the image's texture member, not by the handle in
  // it. If an image gets a new device texture in place, the record must be cleared, for example
  // with R_UnbindImageFromSamplers, or the old one stays bound.
  if (state->samplerTexture[sampler] != &image->texture) {
    state->samplerTexture[sampler] = &image->texture;
    if (R_LogFileOn()) R_LogTextF("---------- texture %i: %s\n", sampler, image->name.c_str());
    R_LogText("device->SetTexture( samplerIndex, texture->basemap )\n");
    state->prim.device->SetTexture(sampler, R_ImageDeviceTexture(state->prim.device, image));
  }
  ApplySamplerByte(source, state, sampler, samplerState);
}

// Forgets the recorded texture without touching the device, so the next R_SetSampler on this stage
// binds its image whatever was there before. The null source means that the nearest-filter
// override does not apply.
void R_SetSamplerStateOnly(gfx_cmd_buf_state_t *state, int sampler, uint8_t samplerState) {
  if (sampler < 0 || sampler >= GFX_SAMPLER_COUNT) return;
  state->samplerTexture[sampler] = nullptr;
  ApplySamplerByte(nullptr, state, sampler, samplerState);
}

// Clears every stage, within the device's limit, that holds the image. R_SetRenderTarget uses it
// before drawing into an image, because Direct3D 9 does not allow a texture to be sampled while it
// is the render target. A null image matches nothing.
void R_UnbindImageFromSamplers(const gfx_image_t *image, gfx_cmd_buf_state_t *state) {
  const int count =
      std::min(vidConfig.maxTextureMaps > 0 ? vidConfig.maxTextureMaps : GFX_SAMPLER_COUNT, GFX_SAMPLER_COUNT);
  for (int s = 0; s < count; ++s)
    if (image && state->samplerTexture[s] == &image->texture) {
      state->samplerTexture[s] = nullptr;
      R_LogText("device->SetTexture( samplerIndex, 0 )\n");
      state->prim.device->SetTexture(s, 0);
    }
}

// Rebuilds the 24 filter words from the settings and the device's limits. For example, with a
// limit of 16, the default settings and both anisotropic filters supported, entry 19 (filter 3,
// mip mode 2) becomes 0x23302: anisotropy 2, anisotropic min and mag, linear mip. It sends nothing
// to the device.
void R_InitSamplerStates() {
  int maxAniso = std::min(R_DvarInt("r_texFilterAnisoMax", 16), gfxMetrics.maxAnisotropy);
  uint32_t anisoMin, anisoMag;
  if (maxAniso <= 1) {
    anisoMin = anisoMag = D3DTEXF_LINEAR;
    maxAniso = 1;
  } else {
    anisoMin = gfxMetrics.hasAnisotropicMinFilter ? D3DTEXF_ANISOTROPIC : D3DTEXF_LINEAR;
    anisoMag = gfxMetrics.hasAnisotropicMagFilter ? D3DTEXF_ANISOTROPIC : D3DTEXF_LINEAR;
  }
  // The minimum is capped by the maximum, and it in turn raises the fixed levels below: with a
  // minimum of 4, filter 3 uses 4 instead of 2 and filter 2 becomes anisotropic too. A minimum of
  // 1 leaves filter 2 plain linear.
  const int minAniso = std::min(R_DvarInt("r_texFilterAnisoMin", 1), maxAniso);
  uint32_t linearMin = minAniso == 1 ? D3DTEXF_LINEAR : anisoMin, linearMag = minAniso == 1 ? D3DTEXF_LINEAR : anisoMag;
  int aniso2 = std::max(minAniso, std::min(maxAniso, 2)), aniso4 = std::max(minAniso, std::min(maxAniso, 4));
  int linearAniso = minAniso;
  const bool disabled = R_DvarInt("r_texFilterDisable", 0) != 0;
  int row = R_DvarInt("r_texFilterMipMode", 0);
  if (disabled) {
    anisoMin = anisoMag = linearMin = linearMag = D3DTEXF_POINT;
    aniso2 = aniso4 = linearAniso = 1;
    row = 3;
  }
  // Rows are the mip mode setting, columns the mip bits of the sampler byte. Row 0 follows the
  // byte, row 1 blends between mips, row 2 picks the nearest one and row 3 turns mips off. The
  // first column is NONE in each row, so a sampler that asks for no mips gets none under any
  // setting.
  static const uint32_t kMip[4][3] = {{D3DTEXF_NONE, D3DTEXF_POINT, D3DTEXF_LINEAR},
                                      {D3DTEXF_NONE, D3DTEXF_LINEAR, D3DTEXF_LINEAR},
                                      {D3DTEXF_NONE, D3DTEXF_POINT, D3DTEXF_POINT},
                                      {D3DTEXF_NONE, D3DTEXF_NONE, D3DTEXF_NONE}};
  row = std::clamp(row, 0, 3);
  const auto word = [](uint32_t aniso, uint32_t min, uint32_t mag, uint32_t mip) {
    return (aniso & 0xFF) | min << 8 | mag << 12 | mip << 16;
  };
  for (int i = 0; i < 24; ++i) {
    const int filter = i & 7, mipBits = (i >> 3) & 3;
    const uint32_t mip = kMip[row][std::min(mipBits, 2)];
    if (filter == 2) {
      // Filter 2 without mips stays at plain linear, or point when filtering is disabled, even if
      // the minimum anisotropy is raised.
      if (mip == D3DTEXF_NONE) {
        const uint32_t f = disabled ? D3DTEXF_POINT : D3DTEXF_LINEAR;
        g_samplerWords[i] = word(1, f, f, mip);
      } else {
        g_samplerWords[i] = word(static_cast<uint32_t>(linearAniso), linearMin, linearMag, mip);
      }
    } else if (filter == 3) {
      g_samplerWords[i] = word(static_cast<uint32_t>(aniso2), anisoMin, anisoMag, mip);
    } else if (filter == 4) {
      g_samplerWords[i] = word(static_cast<uint32_t>(aniso4), anisoMin, anisoMag, mip);
    } else {
      g_samplerWords[i] = word(1, D3DTEXF_POINT, D3DTEXF_POINT, mip);
    }
  }
  const dvar_t *bias = Dvar_FindVar("r_texFilterMipBias");
  dxMipBias = bias ? bias->current.value : 0.0f;
}

namespace {
// Whether drawing into the target uses the whole target as the viewport.
bool ViewportIsTarget(int id) {
  switch (id) {
    case R_RENDERTARGET_SAVED_SCREEN:
    case R_RENDERTARGET_RESOLVED_POST_SUN:
    case R_RENDERTARGET_RESOLVED_SCENE:
    case R_RENDERTARGET_PINGPONG_0:
    case R_RENDERTARGET_PINGPONG_1:
    case R_RENDERTARGET_SHADOWCOOKIE_BLUR:
    case R_RENDERTARGET_POST_EFFECT_SRC:
    case R_RENDERTARGET_POST_EFFECT_GODRAYS:
    case R_RENDERTARGET_POST_EFFECT_0:
    case R_RENDERTARGET_POST_EFFECT_1:
      return true;
    default:
      return false;
  }
}
// An id outside this range counts as no known target, which makes R_SetRenderTarget bind both
// surfaces without comparing.
bool TargetValid(int id) { return id >= 0 && id < R_RENDERTARGET_COUNT; }
}  // namespace

// Binds the two lightmap images only where the current pass asks for them in its flags, 2 for the
// primary and 4 for the secondary. Index 31 or a missing pass leaves both stages alone. A debug
// mode other than 1 replaces both images by one flat colour, and a failed lookup is caught by the
// null checks.
void R_SetLightmap(const gfx_cmd_buf_source_state_t *source, gfx_cmd_buf_state_t *state, int lightmapIndex,
                   const gfx_image_t *primary, const gfx_image_t *secondary) {
  constexpr int kNoLightmap = 31, kPrimaryStage = 2, kSecondaryStage = 3;
  constexpr uint8_t kLinearClamped = 0x62;
  if (lightmapIndex == kNoLightmap || !state->pass) return;
  const int mode = R_DvarInt("r_lightMap", 1);
  if (mode != 1) {
    const gfx_image_t *debug = Image_FindInHash(mode == 0 ? "$black" : mode == 2 ? "$white" : "$gray");
    primary = secondary = debug;
  }
  const uint8_t flags = state->pass->customSamplerFlags;
  if ((flags & 2) && primary) R_SetSampler(source, state, kPrimaryStage, kLinearClamped, primary);
  if ((flags & 4) && secondary) R_SetSampler(source, state, kSecondaryStage, kLinearClamped, secondary);
}

void R_SetReflectionProbe(const gfx_cmd_buf_source_state_t *source, gfx_cmd_buf_state_t *state,
                          const gfx_image_t *cube) {
  constexpr int kProbeStage = 1;
  constexpr uint8_t kLinearClamped = 0x62;
  if (!state->pass || !(state->pass->customSamplerFlags & 1)) return;
  // The pass's shader declares a cube here: without a cube of the draw's own, the black built-in
  // stands in (whatever an earlier draw left on the stage may be a 2-D image).
  if (!cube || cube->mapType != MAPTYPE_CUBE || !cube->texture) cube = imageGlobals.blackCube;
  // The built-in cube is checked as well, since it can be missing or have no texture yet; the
  // stage is then left as it is.
  if (!cube || cube->mapType != MAPTYPE_CUBE || !cube->texture) return;
  R_SetSampler(source, state, kProbeStage, kLinearClamped, cube);
}

// Updates only the source state. R_SetRenderTarget does not call it, and both R_GetViewport and
// R_SetViewportCodeConstants depend on these sizes, so it has to be called for the same id before
// they are used.
void R_SetRenderTargetSize(gfx_cmd_buf_source_state_t *source, int id) {
  if (!TargetValid(id)) return;
  source->viewportIsTarget = ViewportIsTarget(id) ? 1 : 0;
  source->renderTargetWidth = gfxRenderTargets[id].width;
  source->renderTargetHeight = gfxRenderTargets[id].height;
}

void R_SetRenderTarget(int id, gfx_cmd_buf_source_state_t *source, gfx_cmd_buf_state_t *state) {
  if (id == state->renderTargetId || !TargetValid(id)) return;
  if (R_LogFileOn()) R_LogTextF("\n========== R_SetRenderTarget( %s ) ==========\n\n", gfxRenderTargetNames[id]);
  const gfx_render_target_t &next = gfxRenderTargets[id];
  // Runs before the new surface is bound, so the image is not on a sampler stage when it becomes
  // the target.
  if (next.imageName) R_UnbindImageFromSamplers(Image_FindInHash(next.imageName), state);
  const bool known = TargetValid(state->renderTargetId);
  const gpu_image_t currentColor = known ? gfxRenderTargets[state->renderTargetId].color : 0;
  const gpu_image_t currentDepth = known ? gfxRenderTargets[state->renderTargetId].depthStencil : 0;
  GpuDevice *d = state->prim.device;
  // Surfaces are compared, not target ids, because two targets can share a colour or depth
  // surface. When colour is shared there is no bind, and the cached viewport remains valid.
  if (!known || next.color != currentColor) {
    R_LogText("device->SetRenderTarget( 0, gfxRenderTargets[newTargetId].surface.color )\n");
    d->SetRenderTarget(next.color, static_cast<uint32_t>(std::max(next.width, 0)),
                       static_cast<uint32_t>(std::max(next.height, 0)));
    // The device resets its viewport to the whole target; the cache follows.
    state->viewport[0] = state->viewport[1] = 0;
    state->viewport[2] = next.width;
    state->viewport[3] = next.height;
    state->depthRangeNear = 0;
    state->depthRangeFar = 1;
    state->depthRangeType = -1;
  }
  if (!known || next.depthStencil != currentDepth) {
    R_LogText("device->SetDepthStencilSurface( gfxRenderTargets[newTargetId].surface.depthStencil )\n");
    d->SetDepthStencilSurface(next.depthStencil);
  }
  state->renderTargetId = id;
  // The new target needs its own viewport and constants, so the view mode is dropped and the dirty
  // flag stays set until R_SetViewportCodeConstants clears it.
  source->viewMode = VIEW_MODE_NONE;
  source->viewportDirty = true;
}

// Clears the surfaces bound on the device right now, so the target must be set first; a surface
// that is not bound is skipped. Flag 1 is colour, 2 depth and 4 stencil.
void R_ClearScreenInternal(const float color[4], GpuDevice *device, int whichToClear, float depth, int stencil) {
  if (R_LogFileOn()) {
    R_LogText("---------- R_ClearScreenInternal\n");
    R_LogTextF("---------- (%c) color %g %g %g %g\n", (whichToClear & 1) ? '*' : ' ', color[0], color[1], color[2],
               color[3]);
    R_LogTextF("---------- (%c) depth %g\n", (whichToClear & 2) ? '*' : ' ', depth);
    R_LogTextF("---------- (%c) stencil %i\n", (whichToClear & 4) ? '*' : ' ', stencil);
  }
  R_LogText("device->Clear( 0, 0, whichToClear, nativeColor, depth, stencil )\n");
  // The colour as the device's bytes: each channel rounded to 0..255.
  float bytes[4];
  // Example: 0.5 gives 127.5, which rounds to 128 and is passed on as 128/255, about 0.502. Values
  // below 0 or above 1 end at 0 or 1.
  for (int c = 0; c < 4; ++c)
    bytes[c] = static_cast<float>(std::clamp(std::lround(color[c] * 255.0f), 0L, 255L)) / 255.0f;
  const gpu_device_state_t &st = device->State();
  if ((whichToClear & 1) && st.color) device->Clear(st.color, bytes);
  // Depth and stencil go in a single call, so either flag passes both values and the caller must
  // supply both. Only the low eight bits of the stencil value are used.
  if ((whichToClear & 6) && st.depthStencil)
    device->ClearDepthStencil(st.depthStencil, depth, static_cast<uint8_t>(stencil & 0xFF));
}

void R_GetViewport(const gfx_cmd_buf_source_state_t *source, int rect[4]) {
  if (source->viewportIsTarget == 1) {
    rect[0] = rect[1] = 0;
    rect[2] = source->renderTargetWidth;
    rect[3] = source->renderTargetHeight;
  } else {
    memcpy(rect, source->sceneViewport, sizeof(int) * 4);
  }
  if (source->viewMode == VIEW_MODE_2D) return;
  const float s = DvarFloat("r_scaleViewport", 1.0f);
  if (s == 1.0f) return;
  // The offsets need the unscaled size, so they are computed before width and height are
  // overwritten. At scale 0.5 a 1280 x 720 view at the origin becomes 640 x 360 at (320, 180),
  // centred in the old one. The size is kept at 1 or more.
  rect[0] += static_cast<int>(static_cast<float>(rect[2]) * (1.0f - s) * 0.5f);
  rect[1] += static_cast<int>(static_cast<float>(rect[3]) * (1.0f - s) * 0.5f);
  rect[2] = std::max(1, static_cast<int>(static_cast<float>(rect[2]) * s));
  rect[3] = std::max(1, static_cast<int>(static_cast<float>(rect[3]) * s));
}

// Compares the rectangle only. A changed depth range is sent by R_SetDepthRange itself, and a
// changed target has already reset the cached rectangle.
void R_SetViewportIfChanged(const int rect[4], gfx_cmd_buf_state_t *state) {
  if (R_LogFileOn()) R_LogTextF("Viewport at (%i, %i) with size %i x %i\n", rect[0], rect[1], rect[2], rect[3]);
  if (!memcmp(rect, state->viewport, sizeof(state->viewport))) return;
  memcpy(state->viewport, rect, sizeof(state->viewport));
  HW_SetViewport(state->prim.device, rect, state->depthRangeNear, state->depthRangeFar);
}

// Raises the counter even if the value written is the same as before. Callers write the vector
// first and mark it afterwards; an index out of range is ignored.
void R_MarkCodeConstantChanged(gfx_cmd_buf_source_state_t *source, int index) {
  if (index >= 0 && index < GFX_CODE_VECTOR_COUNT) ++source->constantVersions[index];
}

// Scale and offset turn clip-space x and y into texture coordinates on the render target. For a
// full 1280-wide viewport they are 0.5 and 640.5/1280, so x = -1 lands on 0.5/1280, the centre of
// the first texel. The half pixel is needed because Direct3D 9 puts pixel centres at whole
// numbers, and the y scale is negative because clip y points up while texture v points down.
void R_SetViewportCodeConstants(gfx_cmd_buf_source_state_t *source, const int rect[4]) {
  // At least 1, so that a target size not yet set does not divide by zero.
  const float w = static_cast<float>(std::max(source->renderTargetWidth, 1));
  const float h = static_cast<float>(std::max(source->renderTargetHeight, 1));
  const float x = static_cast<float>(rect[0]), y = static_cast<float>(rect[1]);
  const float vw = static_cast<float>(rect[2]), vh = static_cast<float>(rect[3]);
  const float size[4] = {w, h, 1.0f / w, 1.0f / h};
  const float scale[4] = {vw / (2 * w), -vh / (2 * h), 0, 1};
  const float offset[4] = {(x + vw / 2 + 0.5f) / w, (y + vh / 2 + 0.5f) / h, 0, 0};
  memcpy(source->vectors[CONST_SRC_CODE_RENDER_TARGET_SIZE], size, 16);
  memcpy(source->vectors[CONST_SRC_CODE_CLIP_SPACE_LOOKUP_SCALE], scale, 16);
  memcpy(source->vectors[CONST_SRC_CODE_CLIP_SPACE_LOOKUP_OFFSET], offset, 16);
  R_MarkCodeConstantChanged(source, CONST_SRC_CODE_RENDER_TARGET_SIZE);
  R_MarkCodeConstantChanged(source, CONST_SRC_CODE_CLIP_SPACE_LOOKUP_SCALE);
  R_MarkCodeConstantChanged(source, CONST_SRC_CODE_CLIP_SPACE_LOOKUP_OFFSET);
  source->viewportDirty = false;
}

// Type 0 gets depths from 1/64 to 1 and the other types the first 1/64, which puts them in front
// of type 0 under a nearer-wins depth test. The viewport is resent without a comparison because
// Direct3D carries the depth range in it; a caller wanting to save the call can compare
// depthRangeType.
void R_SetDepthRange(gfx_cmd_buf_state_t *state, int type) {
  state->depthRangeType = type;
  if (type == 0) {
    state->depthRangeNear = 0.015625f;
    state->depthRangeFar = 1.0f;
  } else {
    state->depthRangeNear = 0.0f;
    state->depthRangeFar = 0.015625f;
  }
  HW_SetViewport(state->prim.device, state->viewport, state->depthRangeNear, state->depthRangeFar);
}

void R_SetStreamSource(gfx_prim_state_t *prim, int stream, gpu_buffer_t buffer, uint32_t offset, uint32_t stride) {
  if (stream < 0 || stream > 2) return;
  // The braces follow the field order of the record, stride first, which is not the parameter
  // order. This function sends without comparing; R_SetStreamSources does that for all three
  // streams.
  prim->streams[stream] = {stride, buffer, offset};
  R_LogText("device->SetStreamSource( streamIndex, vb, vertexOffset, vertexStride )\n");
  prim->device->SetStreamSource(stream, buffer, offset, stride);
}

void R_SetStreamSources(gfx_prim_state_t *prim, const gfx_stream_t streams[3]) {
  for (int s = 0; s < 3; ++s) {
    const gfx_stream_t &have = prim->streams[s], &want = streams[s];
    if (have.buffer != want.buffer || have.offset != want.offset || have.stride != want.stride)
      R_SetStreamSource(prim, s, want.buffer, want.offset, want.stride);
  }
}

// Records the buffer and sends it in any case, so a caller that wants to skip repeated binds must
// compare with prim->indexBuffer first.
void R_SetIndices(gfx_prim_state_t *prim, gpu_buffer_t buffer) {
  prim->indexBuffer = buffer;
  R_LogText("device->SetIndices( ib )\n");
  prim->device->SetIndices(buffer);
}

// The counts are cast to unsigned, so a negative value would turn into a huge one. No base vertex
// is passed; the first vertex is chosen by the offsets of the bound streams.
gpu_result_t R_DrawIndexedPrimitive(gfx_prim_state_t *prim, const gfx_draw_args_t &args) {
  R_LogText("device->DrawIndexedPrimitive( D3DPT_TRIANGLELIST, 0, 0, args->vertexCount, args->baseIndex, triCount )\n");
  return prim->device->DrawIndexedPrimitive(static_cast<uint32_t>(args.vertexCount),
                                            static_cast<uint32_t>(args.baseIndex),
                                            static_cast<uint32_t>(args.triCount));
}

// Sends the reference even if the cache already says 0, which brings record and device together
// whatever the device held before.
void R_SetAlphaRefZero(gfx_cmd_buf_state_t *state) {
  R_LogText("device->SetRenderState( D3DRS_ALPHAREF, 0 )\n");
  state->prim.device->SetRenderState(GPU_RS_ALPHAREF, 0);
  state->alphaRef = 0;
}

// Wipes the whole record, including the bound textures, streams and current pass, then forces the
// device to the starting values. With a null device the state stays zeroed and nothing is sent.
void R_InitDeviceState(gfx_cmd_buf_state_t *state, GpuDevice *device) {
  memset(static_cast<void *>(state), 0, sizeof(*state));
  state->prim.device = device;
  if (!device) return;
  state->prim.deviceSerial = device->Serial();
  state->depthRangeNear = 0;
  state->depthRangeFar = 1;
  state->depthRangeType = -1;
  // All blend fields are zero in this word, so blending starts switched off. Both records get the
  // same value before R_ForceAllStates runs, because that function reads the words but does not
  // store them.
  state->refStateBits[0] = state->activeStateBits[0] = 0x18004800;
  state->refStateBits[1] = state->activeStateBits[1] = 2;
  state->renderTargetId = GFX_RENDERTARGET_NONE;
  R_ForceAllStates(state, state->activeStateBits);
  R_SetAlphaRefZero(state);
  // Byte 1 means point filtering, no mips and wrapping on all axes. Once R_InitSamplerStates has
  // run this gives 0x1501101, and byte and word are both recorded so that the first
  // ApplySamplerByte compares with what was sent.
  const uint32_t word = R_SamplerWord(1);
  for (int s = 0; s < GFX_SAMPLER_COUNT; ++s) {
    R_ForceSamplerState(device, s, word);
    state->samplerState[s] = 1;
    state->samplerStateWord[s] = word;
  }
}
