// Drawing a material's technique through the GPU interface: the device shaders of its passes, the
// vertex inputs from the pass's mappings, and the stage constant blocks filled from the pass's
// arguments (code constants, literals and material constants).
#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

#include "gfx/gfx_device.h"
#include "gfx/gfx_public.h"
#include "gfx/r_image.h"
#include "gfx/r_material.h"
#include "gfx/rb_state.h"

namespace {
// The 17 vertex formats: for each source (position, color, texcoord[0], normal, tangent,
// texcoord[1], texcoord[2], normalTransform[0], normalTransform[1], blendweight) its stream, byte
// offset and type; type 0 where the format lacks the source.
struct format_source_t {
  uint8_t stream, offset;
  gpu_attr_format_t format;
};
constexpr gpu_attr_format_t F4 = GPU_ATTR_FLOAT4, F3 = GPU_ATTR_FLOAT3, F2 = GPU_ATTR_FLOAT2, C = GPU_ATTR_COLOR,
                            U4 = GPU_ATTR_UBYTE4, U4N = GPU_ATTR_UBYTE4N, H2 = GPU_ATTR_HALF2;
// R_VertexInputs takes a format of zero as "not there", so no real attribute type in this table
// may have the value 0.
constexpr format_source_t __ = {0, 0, static_cast<gpu_attr_format_t>(0)};
// Rows are picked by the vertex format number and columns by the source byte of a declaration's
// mapping, so neither order can change. For example, kFormats[4][7] is {1, 8, U4N}: stream 1, just
// after the two floats that source 5 puts at offset 0.
constexpr format_source_t kFormats[MATERIAL_VERTEX_FORMAT_COUNT][10] = {
    {{0, 0, F4}, {0, 16, C}, {0, 20, F2}, {0, 28, U4}, __, __, __, __, __, __},
    {{0, 0, F4}, {0, 16, C}, {0, 20, U4}, {0, 24, U4}, {0, 28, U4}, __, __, __, __, __},
    {{0, 0, F4}, {0, 16, C}, {0, 20, F4}, {0, 36, U4}, {0, 40, U4}, __, __, __, __, {2, 0, H2}},
    {{0, 0, F4}, {0, 16, C}, {0, 20, F4}, {0, 36, U4}, {0, 40, U4}, {1, 0, F2}, __, __, __, {2, 0, H2}},
    {{0, 0, F4}, {0, 16, C}, {0, 20, F4}, {0, 36, U4}, {0, 40, U4}, {1, 0, F2}, __, {1, 8, U4N}, __, {2, 0, H2}},
    {{0, 0, F4}, {0, 16, C}, {0, 20, F4}, {0, 36, U4}, {0, 40, U4}, {1, 0, F4}, __, __, __, {2, 0, H2}},
    {{0, 0, F4}, {0, 16, C}, {0, 20, F4}, {0, 36, U4}, {0, 40, U4}, {1, 0, F4}, __, {1, 16, U4N}, __, {2, 0, H2}},
    {{0, 0, F4},
     {0, 16, C},
     {0, 20, F4},
     {0, 36, U4},
     {0, 40, U4},
     {1, 0, F4},
     __,
     {1, 16, U4N},
     {1, 20, U4N},
     {2, 0, H2}},
    {{0, 0, F4}, {0, 16, C}, {0, 20, F4}, {0, 36, U4}, {0, 40, U4}, {1, 0, F4}, {1, 16, F2}, __, __, {2, 0, H2}},
    {{0, 0, F4},
     {0, 16, C},
     {0, 20, F4},
     {0, 36, U4},
     {0, 40, U4},
     {1, 0, F4},
     {1, 16, F2},
     {1, 24, U4N},
     __,
     {2, 0, H2}},
    {{0, 0, F4},
     {0, 16, C},
     {0, 20, F4},
     {0, 36, U4},
     {0, 40, U4},
     {1, 0, F4},
     {1, 16, F2},
     {1, 24, U4N},
     {1, 28, U4N},
     {2, 0, H2}},
    {{0, 0, F4}, {0, 16, C}, {0, 20, F4}, {0, 36, U4}, {0, 40, U4}, {1, 0, F4}, {1, 16, F4}, __, __, {2, 0, H2}},
    {{0, 0, F4},
     {0, 16, C},
     {0, 20, F4},
     {0, 36, U4},
     {0, 40, U4},
     {1, 0, F4},
     {1, 16, F4},
     {1, 32, U4N},
     __,
     {2, 0, H2}},
    {{0, 0, F4},
     {0, 16, C},
     {0, 20, F4},
     {0, 36, U4},
     {0, 40, U4},
     {1, 0, F4},
     {1, 16, F4},
     {1, 32, U4N},
     {1, 36, U4N},
     {2, 0, H2}},
    {{0, 0, F3}, __, {0, 12, F2}, __, __, __, __, __, __, __},
    {{0, 0, F3}, {0, 12, C}, {0, 16, U4}, {0, 20, U4}, {0, 24, U4}, {0, 28, U4}, __, __, __, __},
    {{0, 0, U4}, {0, 8, C}, {0, 12, U4}, {0, 4, U4}, __, {1, 0, U4}, __, {1, 4, U4}, __, __},
};

// The key pairs the device with the record's address, so one record can have a shader on several
// devices. The map has no lock of its own; callers hold g_deviceShaderLock while they use the
// reference.
std::map<std::pair<GpuDevice *, const material_shader_t *>, gpu_shader_t> &DeviceShaders() {
  static std::map<std::pair<GpuDevice *, const material_shader_t *>, gpu_shader_t> shaders;
  return shaders;
}
// Zones make their shaders on the database thread while the render thread draws.
std::mutex g_deviceShaderLock;

// Returns the shader already made for this device and record, or creates and remembers it. The
// lock is held through creation, so two threads cannot both miss and make it twice. The stage is
// not part of the key: isPixel matters only on the first call. Entries must be removed before a
// record's memory is reused, or a new record at that address would get the old shader.
gpu_result_t DeviceShader(GpuDevice *device, const material_shader_t *shader, bool isPixel, gpu_shader_t *out) {
  std::lock_guard<std::mutex> lock(g_deviceShaderLock);
  auto &shaders = DeviceShaders();
  auto it = shaders.find({device, shader});
  if (it != shaders.end()) {
    *out = it->second;
    return GPU_OK;
  }
  // Program bytes are needed only for the first creation, as a remembered shader returns above. A
  // failure is not remembered, so the next call tries again.
  if (!shader->program || !shader->programSize) return GPU_ERROR;
  const gpu_result_t r = device->CreateShader(isPixel, shader->program, shader->programSize, out);
  if (r == GPU_OK) shaders[{device, shader}] = *out;
  return r;
}

// Writes one 16-byte register and grows the block just far enough to hold it. Register 5 in an
// empty block gives at = 80 and a size of 96, with registers 0 to 4 reading zero. A later write to
// the same register replaces the earlier one.
void Put(std::vector<uint8_t> *block, int reg, const float v[4]) {
  const size_t at = static_cast<size_t>(reg) * 16;
  if (block->size() < at + 16) block->resize(at + 16, 0);
  memcpy(block->data() + at, v, 16);
}

// The device texture of a material's image.
gpu_texture_t DeviceTexture(GpuDevice *device, const image_t *image) {
  return R_ImageDeviceTexture(device, Image_FromRecord(image));
}

// Null means that the sampler's named default is used. The atomic covers the pointer only, so
// whoever binds an image must keep it alive while draws may read it.
std::atomic<const gfx_image_t *> g_codeImages[GFX_CODE_SAMPLER_COUNT];
}  // namespace

// The device texture of an image, when the image system makes its textures on `device`.
gpu_texture_t R_ImageDeviceTexture(GpuDevice *device, const gfx_image_t *image) {
  // The cast gives null when there is no texture device or it is of another kind. Handles mean
  // something only on the device that made them, hence the comparison before one is returned.
  const auto *textures = dynamic_cast<const r_gpu_texture_device_t *>(imageGlobals.device);
  if (!textures || textures->Device() != device || !image) return 0;
  return image->texture;
}

namespace {

// The device texture a code sampler reads: the bound image, else the sampler's named default.
gpu_texture_t CodeSamplerTexture(GpuDevice *device, int sampler) {
  const auto *textures = dynamic_cast<const r_gpu_texture_device_t *>(imageGlobals.device);
  if (!textures || textures->Device() != device || sampler < 0 || sampler >= GFX_CODE_SAMPLER_COUNT) return 0;
  // Loaded once into a local, so the test and the read see the same image even if another thread
  // rebinds the slot. The default found by name is not stored back, so the slot stays unbound.
  const gfx_image_t *image = g_codeImages[sampler].load();
  if (!image && gfxCodeImages[sampler].image) image = Image_FindInHash(gfxCodeImages[sampler].image);
  return image ? image->texture : 0;
}

}  // namespace

// The first entry with the hash wins. The result points into the material's own table and lasts no
// longer than it does.
const material_texture_t *R_FindMaterialTexture(const material_t *m, uint32_t hash) {
  for (int i = 0; i < m->textureCount; ++i)
    if (Raw_Get32(m->textureTable[i].raw, 0) == hash) return &m->textureTable[i];
  return nullptr;
}

// The table is walked in strides of MTL_CONSTANT_SIZE, and the result points at the four floats
// inside the matching entry, not at a copy.
const float *R_FindMaterialConstant(const material_t *m, uint32_t hash) {
  for (int i = 0; i < m->constantCount; ++i)
    if (Constant_NameHash(m->constantTable + i * MTL_CONSTANT_SIZE) == hash)
      return Constant_Literal(m->constantTable + i * MTL_CONSTANT_SIZE);
  return nullptr;
}

// Passing null returns the sampler to its default; an index out of range is ignored.
void R_SetCodeImage(int sampler, const gfx_image_t *image) {
  if (sampler >= 0 && sampler < GFX_CODE_SAMPLER_COUNT) g_codeImages[sampler] = image;
}

const gfx_image_t *R_GetCodeImage(int sampler) {
  return sampler >= 0 && sampler < GFX_CODE_SAMPLER_COUNT ? g_codeImages[sampler].load() : nullptr;
}

// Unpacks a state byte: bits 0-2 filter, bits 3-4 mip, bits 5, 6 and 7 clamping on U, V and W. For
// example, 0x6B has filter 3 and mip 1, which gives filter 2, magFilter 1, mip 1, and clamping on
// U and V but not W.
gpu_sampler_t R_SamplerForState(uint8_t state) {
  gpu_sampler_t s;
  const int filter = state & 7;
  s.filter = filter == 2 ? 1 : filter == 3 || filter == 4 ? 2 : 0;
  s.magFilter = s.filter ? 1 : 0;
  const int mip = (state >> 3) & 3;
  s.mip = mip == 1 ? 1 : mip == 2 ? 2 : 0;
  s.clampU = (state >> 5) & 1;
  s.clampV = (state >> 6) & 1;
  s.clampW = (state >> 7) & 1;
  return s;
}

// Turns a declaration's mappings into device attributes, all or nothing: on false the list is
// empty. Each mapping is two bytes from raw[4] on, source then destination, so mapping 1 is in
// raw[6] and raw[7]. The stable sort keeps the mapping order within a stream.
bool R_VertexInputs(const material_vertex_decl_t *decl, int format, std::vector<gpu_vertex_attr_t> *attrs) {
  attrs->clear();
  if (format < 0 || format >= MATERIAL_VERTEX_FORMAT_COUNT) return false;
  for (int i = 0; i < VertexDecl_MappingCount(decl); ++i) {
    const int source = decl->raw[4 + 2 * i];
    if (source < 0 || source >= 10 || !kFormats[format][source].format) {
      attrs->clear();
      return false;
    }
    const format_source_t &f = kFormats[format][source];
    gpu_vertex_attr_t a{decl->raw[5 + 2 * i], f.format, f.offset};
    a.stream = f.stream;
    attrs->push_back(a);
  }
  // In stream order, as the device takes them.
  std::stable_sort(attrs->begin(), attrs->end(),
                   [](const gpu_vertex_attr_t &x, const gpu_vertex_attr_t &y) { return x.stream < y.stream; });
  return true;
}

// The row matters only for matrices: row 2 gives 0, 0, 1, 0.
void R_DefaultCodeConstant(int index, int row, float out[4]) {
  // Matrices are identities and vectors zero until the scene supplies them.
  for (int c = 0; c < 4; ++c) out[c] = index >= CODE_CONST_FIRST_MATRIX && c == row ? 1.0f : 0.0f;
}

// Uploads the vertices once, then draws the technique's passes in order and stops at the first
// failure. Passes drawn before that stay drawn, so an error does not mean the target is untouched.
gpu_result_t R_DrawMaterial(GpuDevice *device, gpu_image_t target, const material_t *m, int techType,
                            const r_vertex_t *vertices, int vertexCount, const r_code_constant_fn &codeConstant,
                            gpu_image_t depthTarget, uint8_t stencilRef) {
  const material_technique_t *tech = Material_GetTechnique(m, techType);
  if (!tech || vertexCount <= 0) return GPU_ERROR;
  const uint8_t stateIndex = Material_StateIndex(m, techType);
  gpu_buffer_t vb = 0;
  gpu_result_t r = device->CreateVertexBuffer(vertices, sizeof(r_vertex_t) * vertexCount, &vb);
  if (r != GPU_OK) return r;
  for (int p = 0; p < tech->passCount && r == GPU_OK; ++p) {
    const material_pass_t &pass = tech->passes[p];
    // A new draw for each pass keeps constants and textures of the previous pass from carrying
    // over.
    gpu_draw_t draw;
    draw.target = target;
    draw.vertices = vb;
    draw.vertexCount = static_cast<uint32_t>(vertexCount);
    draw.stride = sizeof(r_vertex_t);
    draw.depthTarget = depthTarget;
    draw.stencilRef = stencilRef;
    // Index 255 means the technique has no state entry. Passes use consecutive entries, so index 3
    // gives pass 1 entry 4, provided stateBitsCount is at least 5; otherwise the draw keeps its
    // initial state bits.
    if (stateIndex != 255 && stateIndex + p < m->stateBitsCount) {
      const gfx_state_bits_t &s = reinterpret_cast<const gfx_state_bits_t *>(m->stateBitsTable)[stateIndex + p];
      draw.stateBits[0] = s.loadBits[0];
      draw.stateBits[1] = s.loadBits[1];
    }
    // The break leaves r holding the error and still reaches DestroyBuffer below; a return here
    // would leak the vertex buffer.
    if ((r = DeviceShader(device, pass.vertexShader, false, &draw.vertexShader)) != GPU_OK) break;
    if ((r = DeviceShader(device, pass.pixelShader, true, &draw.pixelShader)) != GPU_OK) break;
    // The tessellation vertex is format 0; a pass reading a source it lacks has nothing to draw with.
    if (pass.vertexDecl && !R_VertexInputs(pass.vertexDecl, 0, &draw.attrs)) {
      r = GPU_UNSUPPORTED;
      break;
    }
    // The three groups lie one after another in pass.args, so a single loop covers them.
    const int argCount = pass.perPrimArgCount + pass.perObjArgCount + pass.stableArgCount;
    for (int a = 0; a < argCount; ++a) {
      const material_shader_argument_t &arg = pass.args[a];
      float v[4];
      switch (arg.type) {
        case MTL_ARG_CODE_VERTEX_CONST:
        case MTL_ARG_CODE_PIXEL_CONST: {
          std::vector<uint8_t> *block = arg.type == MTL_ARG_CODE_VERTEX_CONST ? &draw.vertexConsts : &draw.pixelConsts;
          // The source row and the register advance together: first row 1, two rows and dest 8 put
          // rows 1 and 2 in registers 8 and 9. The callback must fill all four floats, because v
          // is not initialised.
          for (int row = 0; row < CodeConstRowCount(arg.u.value); ++row) {
            codeConstant(CodeConstIndex(arg.u.value), CodeConstFirstRow(arg.u.value) + row, v);
            Put(block, arg.dest + row, v);
          }
          break;
        }
        case MTL_ARG_LITERAL_VERTEX_CONST:
          Put(&draw.vertexConsts, arg.dest, arg.u.literalConst);
          break;
        case MTL_ARG_LITERAL_PIXEL_CONST:
          Put(&draw.pixelConsts, arg.dest, arg.u.literalConst);
          break;
        case MTL_ARG_MATERIAL_VERTEX_CONST:
        case MTL_ARG_MATERIAL_PIXEL_CONST:
          // A constant the material lacks is skipped without an error, and the register keeps what
          // the block already has there.
          if (const float *c = R_FindMaterialConstant(m, arg.u.value))
            Put(arg.type == MTL_ARG_MATERIAL_VERTEX_CONST ? &draw.vertexConsts : &draw.pixelConsts, arg.dest, c);
          break;
        case MTL_ARG_MATERIAL_PIXEL_SAMPLER: {
          // Water maps have no image yet and read the white default.
          const material_texture_t *t = R_FindMaterialTexture(m, arg.u.value);
          // This break leaves only the switch, so the next argument is still handled. The stage is
          // checked before it is narrowed to a byte.
          if (!t || t->semantic == TEXTURE_SEMANTIC_WATER_MAP || arg.dest >= GPU_MAX_SAMPLER_STAGES) break;
          gpu_texture_binding_t binding;
          binding.stage = static_cast<uint8_t>(arg.dest);
          binding.texture = DeviceTexture(device, t->u.image);
          binding.sampler = R_SamplerForState(t->raw[6]);
          // A zero handle adds no binding, and the draw goes ahead without it.
          if (binding.texture) draw.textures.push_back(binding);
          break;
        }
        case MTL_ARG_CODE_PIXEL_SAMPLER: {
          const int sampler = static_cast<int>(arg.u.value);
          if (arg.dest >= GPU_MAX_SAMPLER_STAGES || sampler >= GFX_CODE_SAMPLER_COUNT) break;
          gpu_texture_binding_t binding;
          binding.stage = static_cast<uint8_t>(arg.dest);
          binding.texture = CodeSamplerTexture(device, sampler);
          // The sampler state comes from the code image table even when R_SetCodeImage has bound
          // another image.
          binding.sampler = R_SamplerForState(gfxCodeImages[sampler].samplerState);
          if (binding.texture) draw.textures.push_back(binding);
          break;
        }
        default:
          break;
      }
    }
    r = device->Draw(draw);
  }
  device->DestroyBuffer(vb);
  return r;
}

// Shaders made here go into the map that R_DrawMaterial reads, so calling this at load time spares
// the first draw the creation.
gpu_result_t R_CreateDeviceShader(GpuDevice *device, const material_shader_t *shader, bool isPixelShader,
                                  gpu_shader_t *out) {
  return DeviceShader(device, shader, isPixelShader, out);
}

// False means no shader was held for this pair. After true, a later request creates it anew from
// the program bytes.
bool R_DestroyDeviceShader(GpuDevice *device, const material_shader_t *shader) {
  std::lock_guard<std::mutex> lock(g_deviceShaderLock);
  auto &shaders = DeviceShaders();
  auto it = shaders.find({device, shader});
  if (it == shaders.end()) return false;
  device->DestroyShader(it->second);
  shaders.erase(it);
  return true;
}

// Covers every device the record has a shader on. It calls through the stored device pointers, so
// a device must have gone through R_ReleaseDeviceShaders before it is destroyed.
void R_DestroyShaderObjects(const material_shader_t *shader) {
  std::lock_guard<std::mutex> lock(g_deviceShaderLock);
  auto &shaders = DeviceShaders();
  for (auto it = shaders.begin(); it != shaders.end();) {
    if (it->first.second == shader) {
      it->first.first->DestroyShader(it->second);
      it = shaders.erase(it);
    } else {
      ++it;
    }
  }
}

// Call this while the device and the shader records still exist, since both are used here.
void R_ReleaseDeviceShaders(GpuDevice *device) {
  std::lock_guard<std::mutex> lock(g_deviceShaderLock);
  auto &shaders = DeviceShaders();
  for (auto it = shaders.begin(); it != shaders.end();) {
    if (it->first.first == device) {
      device->DestroyShader(it->second);
      // The record no longer holds a device object: a later load or recovery makes it again.
      material_shader_t *record = const_cast<material_shader_t *>(it->first.second);
      // Cleared only if prog holds this very handle, so a handle from another device stays in
      // place.
      if (record->prog == reinterpret_cast<void *>(static_cast<uintptr_t>(it->second))) record->prog = nullptr;
      it = shaders.erase(it);
    } else {
      ++it;
    }
  }
}
