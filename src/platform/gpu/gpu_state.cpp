// The device's settable state over the draw interface: every set call replaces one value, and an
// indexed draw turns the values into one draw record (the pass words the pipelines are keyed by,
// streams, bindings, constants, viewport, scissor and depth bias).
#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/gpu/gpu_format.h"
#include "platform/gpu/gpu_public.h"

namespace {
// Both name tables are indexed by the enum value itself, so their order must follow the enums in
// the header. A name out of place would still compile and would only mislabel the state log.
const char *const kRenderStateNames[GPU_RS_COUNT] = {
    "ZENABLE",
    "ZWRITEENABLE",
    "ZFUNC",
    "ALPHATESTENABLE",
    "ALPHAFUNC",
    "ALPHAREF",
    "ALPHABLENDENABLE",
    "SEPARATEALPHABLENDENABLE",
    "BLENDOP",
    "SRCBLEND",
    "DESTBLEND",
    "BLENDOPALPHA",
    "SRCBLENDALPHA",
    "DESTBLENDALPHA",
    "COLORWRITEENABLE",
    "CULLMODE",
    "FILLMODE",
    "STENCILENABLE",
    "TWOSIDEDSTENCILMODE",
    "STENCILPASS",
    "STENCILFAIL",
    "STENCILZFAIL",
    "STENCILFUNC",
    "CCW_STENCILPASS",
    "CCW_STENCILFAIL",
    "CCW_STENCILZFAIL",
    "CCW_STENCILFUNC",
    "STENCILREF",
    "DEPTHBIAS",
    "SLOPESCALEDEPTHBIAS",
    "SCISSORTESTENABLE",
    "ADAPTIVETESS_Y",
};
const char *const kSamplerStateNames[GPU_SAMP_COUNT] = {"MINFILTER",     "MAGFILTER", "MIPFILTER", "MAXANISOTROPY",
                                                        "MIPMAPLODBIAS", "ADDRESSU",  "ADDRESSV",  "ADDRESSW"};

// Render and sampler states are stored as plain 32-bit words, so a float state travels as its bit
// pattern and is reinterpreted here, not converted: 0x3F800000 comes back as 1.0. The memcpy does
// this without breaking the aliasing rules that a pointer cast would break.
float AsFloat(uint32_t bits) {
  float f;
  memcpy(&f, &bits, 4);
  return f;
}

// Classic comparison (1 NEVER .. 8 ALWAYS) to the pass word's depth-test index.
uint32_t DepthIndex(uint32_t cmp) {
  switch (cmp) {
    case 2:
      return 1;  // LESS
    case 3:
      return 2;  // EQUAL
    case 4:
      return 3;  // LESSEQUAL
    default:
      return 0;  // ALWAYS, and what the word cannot say
  }
}
// Turns a value counted from 1 into a three-bit field counted from 0: 1 gives 0 and 8 gives 7.
// Anything outside 1 to 8 gives 0, so a stray value cannot spill into the neighbouring fields when
// it is shifted into the state word.
uint32_t Index7(uint32_t value) { return value >= 1 && value <= 8 ? value - 1 : 0; }
}  // namespace

// Text beyond 255 characters is cut, since vsnprintf stops at the array's size and still
// terminates it. The returned string is a copy, so the stack array may go.
std::string Gpu_Format(const char *fmt, ...) {
  char text[256];
  va_list args;
  va_start(args, fmt);
  vsnprintf(text, sizeof(text), fmt, args);
  va_end(args);
  return text;
}

// The counter is shared by all devices and is atomic, so threads drawing serials at the same
// moment get different ones. The first serial is 1.
uint64_t GpuDevice::NextSerial() {
  static std::atomic<uint64_t> next{1};
  return next++;
}

// An out-of-range value gives "?" instead of an index past the table.
const char *Gpu_RenderStateName(gpu_render_state_t state) {
  return state < GPU_RS_COUNT ? kRenderStateNames[state] : "?";
}
const char *Gpu_SamplerStateName(gpu_sampler_state_t state) {
  return state < GPU_SAMP_COUNT ? kSamplerStateNames[state] : "?";
}

// The value is stored as it comes; masking and mapping wait until DrawFromState. An unknown state
// is dropped before the log line, so the log holds accepted calls. StateLogOn is asked first so
// that the text is not formatted when nobody reads it.
void GpuDevice::SetRenderState(gpu_render_state_t state, uint32_t value) {
  if (state >= GPU_RS_COUNT) return;
  if (StateLogOn()) StateLog(Gpu_Format("SetRenderState %s %u", kRenderStateNames[state], value));
  state_.renderStates[state] = value;
}

void GpuDevice::SetSamplerState(int stage, gpu_sampler_state_t state, uint32_t value) {
  if (stage < 0 || stage >= GPU_MAX_SAMPLER_STAGES || state >= GPU_SAMP_COUNT) return;
  if (StateLogOn()) StateLog(Gpu_Format("SetSamplerState %d %s %u", stage, kSamplerStateNames[state], value));
  state_.samplerStates[stage][state] = value;
}

// Handle 0 empties the stage: DrawFromState makes no binding for it.
void GpuDevice::SetTexture(int stage, gpu_texture_t texture) {
  if (stage < 0 || stage >= GPU_MAX_SAMPLER_STAGES) return;
  if (StateLogOn()) StateLog(Gpu_Format("SetTexture %d %u", stage, texture));
  state_.textures[stage] = texture;
}

// Three streams exist, 0 to 2. Stream 0 becomes the draw record's main vertex buffer, while 1 and
// 2 go to its extra stream slots 0 and 1.
void GpuDevice::SetStreamSource(int stream, gpu_buffer_t buffer, uint32_t offset, uint32_t stride) {
  if (stream < 0 || stream > 2) return;
  if (StateLogOn()) StateLog(Gpu_Format("SetStreamSource %d %u offset %u stride %u", stream, buffer, offset, stride));
  state_.streams[stream] = {buffer, offset, stride};
}

void GpuDevice::SetIndices(gpu_buffer_t buffer) {
  if (StateLogOn()) StateLog(Gpu_Format("SetIndices %u", buffer));
  state_.indices = buffer;
}

// Choosing a target also resets the viewport and the scissor to the whole of it, with depth range
// 0 to 1. A caller that wants a smaller viewport or scissor must therefore set it after this call,
// even when the target stays the same.
void GpuDevice::SetRenderTarget(gpu_image_t color, uint32_t width, uint32_t height) {
  if (StateLogOn()) StateLog(Gpu_Format("SetRenderTarget %u", color));
  state_.color = color;
  const float whole[6] = {0, 0, static_cast<float>(width), static_cast<float>(height), 0, 1};
  memcpy(state_.viewport, whole, sizeof(whole));
  const int32_t rect[4] = {0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
  memcpy(state_.scissor, rect, sizeof(rect));
}

// Unlike SetRenderTarget, this leaves the viewport and scissor as they are.
void GpuDevice::SetDepthStencilSurface(gpu_image_t depthStencil) {
  if (StateLogOn()) StateLog(Gpu_Format("SetDepthStencilSurface %u", depthStencil));
  state_.depthStencil = depthStencil;
}

void GpuDevice::SetViewport(int32_t x, int32_t y, int32_t width, int32_t height, float minZ, float maxZ) {
  if (StateLogOn()) StateLog(Gpu_Format("SetViewport %d %d %d %d %g %g", x, y, width, height, minZ, maxZ));
  const float v[6] = {
      static_cast<float>(x), static_cast<float>(y), static_cast<float>(width), static_cast<float>(height), minZ, maxZ};
  memcpy(state_.viewport, v, sizeof(v));
}

void GpuDevice::SetScissorRect(int32_t x, int32_t y, int32_t width, int32_t height) {
  if (StateLogOn()) StateLog(Gpu_Format("SetScissorRect %d %d %d %d", x, y, width, height));
  const int32_t rect[4] = {x, y, width, height};
  memcpy(state_.scissor, rect, sizeof(rect));
}

void GpuDevice::SetVertexShader(gpu_shader_t shader) {
  if (StateLogOn()) StateLog(Gpu_Format("SetVertexShader %u", shader));
  state_.vertexShader = shader;
}

void GpuDevice::SetPixelShader(gpu_shader_t shader) {
  if (StateLogOn()) StateLog(Gpu_Format("SetPixelShader %u", shader));
  state_.pixelShader = shader;
}

void GpuDevice::SetVertexDeclaration(const std::vector<gpu_vertex_attr_t> &attrs) {
  if (StateLogOn()) StateLog(Gpu_Format("SetVertexDeclaration %zu inputs", attrs.size()));
  state_.vertexDecl = attrs;
}

namespace {
// Copies four-float rows into consecutive registers and raises *used to one past the highest
// register written. Writing 4 rows at register 10 makes it at least 14; a later write at register
// 2 does not lower it.
void PutRows(float (*regs)[4], int *used, int reg, const float *rows, int rowCount) {
  // Rows outside the register file are dropped: a bad argument never writes past it.
  for (int r = 0; r < rowCount; ++r) {
    const int at = reg + r;
    // Skipping the row, not ending the loop, keeps the part of the range that fits: 4 rows at
    // register -2 lose the first two and put the others in registers 0 and 1.
    if (at < 0 || at >= GPU_MAX_CONST_REGISTERS) continue;
    memcpy(regs[at], rows + 4 * r, 16);
    *used = std::max(*used, at + 1);
  }
}
}  // namespace

void GpuDevice::SetVertexShaderConstantF(int reg, const float *rows, int rowCount) {
  if (StateLogOn()) StateLog(Gpu_Format("SetVertexShaderConstantF %d rows %d", reg, rowCount));
  // A null pointer is logged like any other call but changes no register.
  if (rows) PutRows(state_.vertexConsts, &state_.vertexConstRows, reg, rows, rowCount);
}

void GpuDevice::SetPixelShaderConstantF(int reg, const float *rows, int rowCount) {
  if (StateLogOn()) StateLog(Gpu_Format("SetPixelShaderConstantF %d rows %d", reg, rowCount));
  if (rows) PutRows(state_.pixelConsts, &state_.pixelConstRows, reg, rows, rowCount);
}

// Builds the record from the current state without changing it, so several draws can follow one
// round of set calls. Fields that do not apply, such as the scissor with its test off, keep the
// record's defaults.
gpu_draw_t GpuDevice::DrawFromState(uint32_t vertexCount, uint32_t baseIndex, uint32_t triCount) const {
  const uint32_t *rs = state_.renderStates;
  gpu_draw_t d;
  d.target = state_.color;
  d.depthTarget = state_.depthStencil;
  d.vertexShader = state_.vertexShader;
  d.pixelShader = state_.pixelShader;
  d.attrs = state_.vertexDecl;
  d.vertices = state_.streams[0].buffer;
  d.vertexOffset = state_.streams[0].offset;
  d.stride = state_.streams[0].stride;
  // The record counts the extra streams from 0, so device stream 1 lands in slot 0 and stream 2 in
  // slot 1.
  for (int s = 1; s <= 2; ++s) {
    d.streams[s - 1] = state_.streams[s].buffer;
    d.streamOffsets[s - 1] = state_.streams[s].offset;
    d.streamStrides[s - 1] = state_.streams[s].stride;
  }
  d.vertexCount = vertexCount;
  d.indices = state_.indices;
  d.firstIndex = baseIndex;
  d.indexCount = 3 * triCount;
  // The pass words the pipelines are keyed by, back from the device values.
  uint32_t s0 = 0;
  // Source factor sits in bits 0-3, destination in 4-7 and operation in 8-10: factors 5 and 6 with
  // operation 1 give 0x165. With blending off the fields stay 0, and the Vulkan pipeline takes
  // operation 0 as no blending.
  if (rs[GPU_RS_ALPHABLENDENABLE]) {
    s0 |= (rs[GPU_RS_SRCBLEND] & 0xF) | (rs[GPU_RS_DESTBLEND] & 0xF) << 4 | (rs[GPU_RS_BLENDOP] & 7) << 8;
    // The alpha fields repeat the colour layout 16 bits higher. Left at 0, they make the pipeline
    // use the colour factors and operation for alpha too.
    if (rs[GPU_RS_SEPARATEALPHABLENDENABLE])
      s0 |= (rs[GPU_RS_SRCBLENDALPHA] & 0xF) << 16 | (rs[GPU_RS_DESTBLENDALPHA] & 0xF) << 20 |
            (rs[GPU_RS_BLENDOPALPHA] & 7) << 24;
  }
  // Bit 11 says that the alpha test is off; otherwise bits 12-13 carry the function as 1, 2 or 3.
  if (!rs[GPU_RS_ALPHATESTENABLE]) {
    s0 |= 0x800;
  } else {
    const uint32_t func = rs[GPU_RS_ALPHAFUNC];
    s0 |= (func == 5 ? 1u : func == 2 ? 2u : 3u) << 12;  // GREATER, LESS, else GREATEREQUAL
  }
  const uint32_t cull = rs[GPU_RS_CULLMODE];
  s0 |= (cull == 3 ? 2u : cull == 2 ? 3u : 1u) << 14;  // CCW culls back faces, CW front faces
  // Red, green and blue share one bit, so any of the three mask bits turns all of them on. Alpha
  // has a bit of its own.
  if (rs[GPU_RS_COLORWRITEENABLE] & 7) s0 |= 0x8000000;
  if (rs[GPU_RS_COLORWRITEENABLE] & 8) s0 |= 0x10000000;
  if (rs[GPU_RS_FILLMODE] == 2) s0 |= 0x80000000;
  uint32_t s1 = 0;
  // The second word has depth write in bit 0, an inverted enable in bit 1 and the compare index in
  // bits 2-3. Write on, test on and LESSEQUAL give 1 | 3 << 2 = 0xD.
  if (rs[GPU_RS_ZWRITEENABLE]) s1 |= 0x1;
  if (!rs[GPU_RS_ZENABLE]) s1 |= 0x2;
  s1 |= DepthIndex(rs[GPU_RS_ZFUNC]) << 2;
  if (rs[GPU_RS_STENCILENABLE]) {
    s1 |= 0x40 | 0x80;  // the back face always reads the counter-clockwise values
    s1 |= Index7(rs[GPU_RS_STENCILPASS]) << 8 | Index7(rs[GPU_RS_STENCILFAIL]) << 11 |
          Index7(rs[GPU_RS_STENCILZFAIL]) << 14 | Index7(rs[GPU_RS_STENCILFUNC]) << 17;
    // With one-sided stencil the back fields repeat the front values, so both faces behave alike
    // although the back enable bit is set.
    const bool twoSided = rs[GPU_RS_TWOSIDEDSTENCILMODE] != 0;
    const gpu_render_state_t back[4] = {twoSided ? GPU_RS_CCW_STENCILPASS : GPU_RS_STENCILPASS,
                                        twoSided ? GPU_RS_CCW_STENCILFAIL : GPU_RS_STENCILFAIL,
                                        twoSided ? GPU_RS_CCW_STENCILZFAIL : GPU_RS_STENCILZFAIL,
                                        twoSided ? GPU_RS_CCW_STENCILFUNC : GPU_RS_STENCILFUNC};
    s1 |= Index7(rs[back[0]]) << 20 | Index7(rs[back[1]]) << 23 | Index7(rs[back[2]]) << 26 | Index7(rs[back[3]]) << 29;
  }
  d.stateBits[0] = s0;
  d.stateBits[1] = s1;
  d.stencilRef = static_cast<uint8_t>(rs[GPU_RS_STENCILREF]);
  d.depthBias = AsFloat(rs[GPU_RS_DEPTHBIAS]);
  d.slopeScaleDepthBias = AsFloat(rs[GPU_RS_SLOPESCALEDEPTHBIAS]);
  d.hasViewport = true;
  memcpy(d.viewport, state_.viewport, sizeof(d.viewport));
  if (rs[GPU_RS_SCISSORTESTENABLE]) {
    d.hasScissor = true;
    memcpy(d.scissor, state_.scissor, sizeof(d.scissor));
  }
  // Only the rows up to the highest register ever written are copied, 16 bytes each: 3 rows make
  // 48 bytes. Registers skipped below that mark are copied as they stand in the state.
  d.vertexConsts.assign(reinterpret_cast<const uint8_t *>(state_.vertexConsts),
                        reinterpret_cast<const uint8_t *>(state_.vertexConsts) + 16 * state_.vertexConstRows);
  d.pixelConsts.assign(reinterpret_cast<const uint8_t *>(state_.pixelConsts),
                       reinterpret_cast<const uint8_t *>(state_.pixelConsts) + 16 * state_.pixelConstRows);
  for (int stage = 0; stage < GPU_MAX_SAMPLER_STAGES; ++stage) {
    if (!state_.textures[stage]) continue;
    const uint32_t *ss = state_.samplerStates[stage];
    gpu_texture_binding_t b;
    b.stage = static_cast<uint8_t>(stage);
    b.texture = state_.textures[stage];
    const uint32_t minFilter = ss[GPU_SAMP_MINFILTER], magFilter = ss[GPU_SAMP_MAGFILTER];
    // The minifying filter keeps three grades: 3 becomes 2 (anisotropic), 2 becomes 1 (linear) and
    // the rest 0 (nearest). Magnification knows just nearest and linear, so 3 counts as linear
    // there.
    b.sampler.filter = minFilter == 3 ? 2 : minFilter == 2 ? 1 : 0;
    b.sampler.magFilter = magFilter == 2 || magFilter == 3 ? 1 : 0;
    // The device's anisotropy starts at 1 and is set only above it.
    b.sampler.maxAnisotropy = static_cast<uint8_t>(std::clamp<uint32_t>(ss[GPU_SAMP_MAXANISOTROPY], 1, 255));
    b.sampler.mipBias = AsFloat(ss[GPU_SAMP_MIPMAPLODBIAS]);
    b.sampler.mip = ss[GPU_SAMP_MIPFILTER] == 2 ? 2 : ss[GPU_SAMP_MIPFILTER] == 1 ? 1 : 0;
    b.sampler.clampU = ss[GPU_SAMP_ADDRESSU] == 3;
    b.sampler.clampV = ss[GPU_SAMP_ADDRESSV] == 3;
    b.sampler.clampW = ss[GPU_SAMP_ADDRESSW] == 3;
    // A depth texture is sampled through a comparison, which no sampler state asks for; the
    // texture's kind alone decides it.
    if (TextureIsDepth(b.texture)) b.sampler.compare = 4;  // LESSEQUAL
    d.textures.push_back(b);
  }
  return d;
}

gpu_result_t GpuDevice::DrawIndexedPrimitive(uint32_t vertexCount, uint32_t baseIndex, uint32_t triCount) {
  if (StateLogOn())
    StateLog(Gpu_Format("DrawIndexedPrimitive %u vertices from %u, %u triangles", vertexCount, baseIndex, triCount));
  return Draw(DrawFromState(vertexCount, baseIndex, triCount));
}

// Steps forward to the next multiple of 16: an address ending in 0x8 moves by 8, one ending in 0x0
// stays. The outer mask turns the step of 16 into 0. MapBuffer and UnmapBuffer both come here, so
// they agree on the start.
uint8_t *GpuDevice::Aligned(const mapping_t &m) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(m.bytes.get());
  return m.bytes.get() + ((16 - (at & 15)) & 15);
}

// Lends the caller a block of system memory, not the buffer itself; UnmapBuffer carries the
// contents over. A buffer can be mapped once at a time, and a null handle, zero bytes or a second
// map fails with *out null.
gpu_result_t GpuDevice::MapBuffer(gpu_buffer_t buffer, size_t bytes, void **out) {
  *out = nullptr;
  if (!buffer || !bytes) return GPU_ERROR;
  mapping_t &m = mappings_[buffer];
  if (m.mapped) return GPU_ERROR;
  // The block is kept between maps and grows only when a request exceeds it, so its old bytes are
  // still there on reuse. A new block is uninitialised; the caller has to write what it will
  // report as used.
  if (m.size < bytes) {
    // Room to align the start to 16 bytes, and slack past the end for a backend's skewed address.
    m.bytes.reset(new (std::nothrow) uint8_t[bytes + 32]);
    if (!m.bytes) {
      // The entry goes too, so that no record with a size but no memory is left behind.
      mappings_.erase(buffer);
      return GPU_OUT_OF_MEMORY;
    }
    m.size = bytes;
  }
  m.mapped = true;
  *out = Aligned(m);
  return GPU_OK;
}

// Ends the mapping and sends the first usedBytes to the backend as a discarding write at offset 0.
// Zero used bytes ends the mapping without any write.
gpu_result_t GpuDevice::UnmapBuffer(gpu_buffer_t buffer, size_t usedBytes) {
  auto it = mappings_.find(buffer);
  if (it == mappings_.end() || !it->second.mapped) return GPU_ERROR;
  // Cleared before the checks on usedBytes, so a call refused for its size still ends the mapping
  // and the buffer can be mapped again.
  it->second.mapped = false;
  if (!usedBytes) return GPU_OK;
  if (usedBytes > it->second.size) return GPU_ERROR;
  return WriteBuffer(buffer, 0, Aligned(it->second), usedBytes, GPU_WRITE_DISCARD);
}
