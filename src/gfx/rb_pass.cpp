// Pass setup and shader-constant upload: a pass's render-state words, shaders, textures and
// constants reach the device only when they differ from what its registers last received; code
// constants carry versions, so a register is re-sent only when its constant or version changed.
#include <cstring>
#include <string>

#include "gfx/r_image.h"
#include "gfx/r_material.h"
#include "gfx/r_water.h"
#include "gfx/rb_state.h"
#include "universal/universal_public.h"

// Turns the material technique held in a gfx_cmd_buf_state_t into device calls, with that state as
// the record of what was last sent. R_DrawCall hands a working copy of it to a callback.
// R_BeginMaterial stores the material and technique, and R_SetupPass then stores the pass, which
// the vertex declaration, per-object, per-primitive and stable pixel-constant functions read, so
// they must run after it. A pass keeps its arguments in one array: per-primitive, then per-object,
// then stable. Code that writes a constant register must also update or invalidate its cache
// entry, or a later upload could be wrongly skipped.
bool rg_textureOverride;

namespace {
// Fills both halves of a cache entry whose register holds data that no version describes, so that
// the next code constant for that register is sent.
constexpr uint32_t kUnknown = 0xFFFFFFFFu;

// Searches the single entries and the members of grouped entries; the result only feeds the error
// text in CodeImage, hence "?" instead of a failure.
const char *CodeSamplerName(int index) {
  for (const code_sampler_name_t &n : codeSamplerNames) {
    if (n.index == index) return n.name;
    for (int m = 0; m < n.memberCount; ++m)
      if (n.members[m].index == index) return n.members[m].name;
  }
  return "?";
}

const material_shader_argument_t *Args(const material_pass_t *p) { return p->args; }

// Registers outside the cache are ignored, so callers may pass r + k past the end of a multi-row
// constant.
void MarkVertexUnknown(gfx_cmd_buf_state_t *state, int reg) {
  if (reg >= 0 && reg < GFX_CONST_REGISTERS) state->vertexConstCache[reg] = {kUnknown, kUnknown};
}
void MarkPixelUnknown(gfx_cmd_buf_state_t *state, int reg) {
  if (reg >= 0 && reg < GFX_CONST_REGISTERS) state->pixelConstCache[reg] = {kUnknown, kUnknown};
}

void SetPixelShaderConst(gfx_cmd_buf_state_t *state, int reg, const float *data, int rows) {
  R_LogText("device->SetPixelShaderConstantF( dest, data, rowCount )\n");
  state->prim.device->SetPixelShaderConstantF(reg, data, rows);
}

// Sends a code vector or matrix rows to the vertex registers from arg.dest on. The cache entry of
// the first register holds the version and the packed argument value, so a change of the source
// data or of the constant wanted there causes a new upload.
void SetVertexCodeConst(gfx_cmd_buf_context_t c, const material_shader_argument_t &arg) {
  const int r = arg.dest;
  if (r < 0 || r >= GFX_CONST_REGISTERS) return;
  const uint32_t value = arg.u.value;
  const int i = CodeConstIndex(value), f = CodeConstFirstRow(value), n = CodeConstRowCount(value);
  if (i >= CODE_CONST_COUNT) return;
  const bool matrix = i >= CODE_CONST_FIRST_MATRIX;
  // Four consecutive matrix codes share one version: offsets 4 to 7 from CODE_CONST_FIRST_MATRIX
  // all read matrixVersions[1]. Vectors have a version each.
  const uint32_t version =
      matrix ? c.source->matrixVersions[(i - CODE_CONST_FIRST_MATRIX) / 4] : c.source->constantVersions[i];
  gfx_const_cache_entry_t &e = c.state->vertexConstCache[r];
  if (e.a == version && e.b == value) return;
  e = {version, value};
  // A matrix upload stops at the fourth row: first row 2 with a count of 3 sends 2 rows. A vector
  // is always one row, whatever its count.
  const int rows = matrix ? (n > 4 - (f & 3) ? 4 - (f & 3) : n) : 1;
  // Only the first register's entry describes this upload. The following ones are invalidated so
  // that a later argument aimed at one of them isn't skipped on the strength of its old contents.
  for (int k = 1; k < n; ++k) MarkVertexUnknown(c.state, r + k);
  const float *data = matrix ? R_GetCodeMatrix(c.source, i, f) : c.source->vectors[i];
  R_LogText("device->SetVertexShaderConstantF( dest, data, rowCount )\n");
  c.state->prim.device->SetVertexShaderConstantF(r, data, rows);
  if (R_LogFileOn())
    for (int k = 0; k < rows; ++k)
      R_LogTextF("vertex const %i: %g %g %g %g\n", r + k, data[4 * k], data[4 * k + 1], data[4 * k + 2],
                 data[4 * k + 3]);
}

// An index out of range and an empty slot are handled alike: both give a null image and raise the
// error with the sampler, material and technique named.
const gfx_image_t *CodeImage(gfx_cmd_buf_context_t c, const material_shader_argument_t &arg) {
  const int index = static_cast<int>(arg.u.value);
  const gfx_image_t *image = index >= 0 && index < GFX_CODE_SAMPLER_COUNT ? c.source->codeImages[index] : nullptr;
  if (!image) {
    Com_Error(ERR_DROP, "Tried to use '%s' when it isn't valid. Material='%s', tech='%s', techType=%d\n",
              CodeSamplerName(index), c.state->material && c.state->material->name ? c.state->material->name : "?",
              c.state->technique && c.state->technique->name ? c.state->technique->name : "?", c.state->techType);
  }
  return image;
}

// CodeImage has to come first, because its range check is the one that covers the index used below
// for the sampler state.
void SetCodeSampler(gfx_cmd_buf_context_t c, const material_shader_argument_t &arg) {
  const gfx_image_t *image = CodeImage(c, arg);
  const int index = static_cast<int>(arg.u.value);
  R_SetSampler(c.source, c.state, arg.dest, c.source->codeSamplerStates[index], image);
}

// The water rebuild comes before the image lookup. When the entry yields no image, the stage keeps
// whatever was bound to it.
void BindMaterialTexture(gfx_cmd_buf_context_t c, const material_texture_t *t, int stage) {
  // A water texture is rebuilt for the time it is drawn at.
  if (t->semantic == TEXTURE_SEMANTIC_WATER_MAP && t->u.water) R_BindWaterTexture(t->u.water, c.source->viewTime);
  if (const gfx_image_t *image = R_MaterialTextureImage(c.state->material, t))
    R_SetSampler(c.source, c.state, stage, t->raw[6], image);
}
}  // namespace

// Picks the image for a material texture entry, with the debug dvars able to swap in a flat one.
// Water entries return before the override is looked at, and so do images that aren't 2-D, since
// the replacements stand in for 2-D maps.
const gfx_image_t *R_MaterialTextureImage(const material_t *, const void *entry) {
  const auto *t = static_cast<const material_texture_t *>(entry);
  if (t->semantic == TEXTURE_SEMANTIC_WATER_MAP) return t->u.water ? Image_FromRecord(t->u.water->image) : nullptr;
  const gfx_image_t *image = Image_FromRecord(t->u.image);
  if (!rg_textureOverride || !image || image->mapType != MAPTYPE_2D) return image;
  const char *replacement = nullptr;
  // 1 keeps the material's own image, 0 gives black, 2 gives white and any other value gives gray.
  const auto pick = [&](int value) {
    if (value == 2) replacement = "$white";
    else if (value == 0) replacement = "$black";
    else if (value != 1) replacement = "$gray";
  };
  // The normal map differs from the other two: only 0 replaces it, and every other value keeps the
  // original.
  if (t->semantic == 2 || (t->semantic >= 12 && t->semantic <= 27)) pick(R_DvarInt("r_colorMap", 1));
  else if (t->semantic == 8) pick(R_DvarInt("r_specularMap", 1));
  else if (t->semantic == 5 && R_DvarInt("r_normalMap", 1) == 0) replacement = "$identitynormalmap";
  if (!replacement) return image;
  const gfx_image_t *found = Image_FindInHash(replacement);
  // A replacement that isn't in the image hash falls back to the material's own image.
  return found ? found : image;
}

// The data comes from a material or a literal and has no version, so the register is marked
// unknown. Otherwise a code constant sent there earlier would still match its entry and be
// skipped, leaving this data in place.
void R_SetVertexShaderConst(gfx_cmd_buf_state_t *state, int reg, const float data[4]) {
  MarkVertexUnknown(state, reg);
  R_LogText("device->SetVertexShaderConstantF( dest, data, rowCount )\n");
  state->prim.device->SetVertexShaderConstantF(reg, data, 1);
  if (R_LogFileOn()) R_LogTextF("vertex const %i: %g %g %g %g\n", reg, data[0], data[1], data[2], data[3]);
}

// Sends without comparing; R_SetupPass does the comparison and records the shader in
// state->pixelShader afterwards. A null shader sets 0.
void R_SetPixelShader(gfx_cmd_buf_state_t *state, const material_shader_t *shader) {
  R_LogText("device->SetPixelShader( mtlShader ? mtlShader->prog.ps : 0 )\n");
  gpu_shader_t made = 0;
  if (shader) R_CreateDeviceShader(state->prim.device, shader, true, &made);
  state->prim.device->SetPixelShader(made);
}

// Needs state->pass from R_SetupPass and the vertex format of the coming primitive in state->prim.
// The format is checked against the declaration first, so that a mismatch is reported with the
// shader and material names.
void R_SetVertexDeclAndShader(gfx_cmd_buf_state_t *state) {
  const material_pass_t *pass = state->pass;
  if (pass->vertexDecl && !Material_VertexFormatHasSources(pass->vertexDecl, state->prim.vertexFormat))
    Com_Error(ERR_FATAL, "Vertex type %i doesn't have the information used by shader %s in material %s\n",
              state->prim.vertexFormat, pass->vertexShader && pass->vertexShader->name ? pass->vertexShader->name : "?",
              state->material && state->material->name ? state->material->name : "?");
  // Techniques with the same routing share a declaration record, whose inputs differ by format.
  if (pass->vertexDecl != state->prim.vertexDecl || state->prim.vertexFormat != state->prim.vertexDeclFormat) {
    state->prim.vertexDecl = pass->vertexDecl;
    state->prim.vertexDeclFormat = state->prim.vertexFormat;
    // A null declaration is recorded but nothing is sent, so the device keeps its previous one.
    if (pass->vertexDecl) {
      std::vector<gpu_vertex_attr_t> attrs;
      R_VertexInputs(pass->vertexDecl, state->prim.vertexFormat, &attrs);
      R_LogText("device->SetVertexDeclaration( decl )\n");
      state->prim.device->SetVertexDeclaration(attrs);
    }
  }
  if (pass->vertexShader != state->vertexShader) {
    state->vertexShader = pass->vertexShader;
    R_LogText("device->SetVertexShader( mtlShader ? mtlShader->prog.vs : 0 )\n");
    gpu_shader_t made = 0;
    if (pass->vertexShader) R_CreateDeviceShader(state->prim.device, pass->vertexShader, false, &made);
    state->prim.device->SetVertexShader(made);
  }
}

// Applies pass p of the current technique: render states, pixel shader, then the stable vertex
// constants and samplers. The vertex shader and declaration are left to R_SetVertexDeclAndShader,
// since they also depend on the vertex format.
void R_SetupPass(gfx_cmd_buf_context_t c, int p) {
  gfx_cmd_buf_state_t *state = c.state;
  const material_pass_t *pass = &state->technique->passes[p];
  state->pass = pass;
  state->passIndex = p;
  const material_t *m = state->material;
  const int k = Material_StateIndex(m, state->techType) + p;
  // These words apply when the material's table has no entry for the pass. Entries are 8 bytes,
  // two words each, so entry 3 is read from byte 24.
  uint32_t words[2] = {0x18004800, 2};
  if (k < m->stateBitsCount) memcpy(words, m->stateBitsTable + 8 * k, 8);
  // During R_ChangeState_0 the state still holds the previous word; the new one is recorded after
  // the call.
  if (words[0] != state->refStateBits[0]) {
    R_ChangeState_0(state, words[0]);
    state->refStateBits[0] = words[0];
  }
  if (words[1] != state->refStateBits[1]) {
    R_ChangeState_1(state, words[1]);
    state->refStateBits[1] = words[1];
  }
  if (R_LogFileOn()) {
    R_LogText("---------- R_SetupPass\n");
    R_LogTextF("---------- vertex shader: %s\n", pass->vertexShader ? pass->vertexShader->name : "?");
    R_LogTextF("---------- pixel shader: %s\n", pass->pixelShader ? pass->pixelShader->name : "?");
    R_LogTextF("---------- state bits: 0x%08x, 0x%08x\n", words[0], words[1]);
  }
  if (pass->pixelShader != state->pixelShader) {
    R_SetPixelShader(state, pass->pixelShader);
    state->pixelShader = pass->pixelShader;
  }
  if (!pass->stableArgCount) return;
  // With 2 per-primitive and 3 per-object arguments, the stable ones start at args[5].
  const material_shader_argument_t *arg = Args(pass) + pass->perPrimArgCount + pass->perObjArgCount;
  for (int a = 0; a < pass->stableArgCount; ++a, ++arg) {
    switch (arg->type) {
      case MTL_ARG_MATERIAL_VERTEX_CONST:
        // A constant the material lacks leaves both the register and its cache entry as they were.
        if (const float *v = R_FindMaterialConstant(m, arg->u.value)) R_SetVertexShaderConst(state, arg->dest, v);
        break;
      case MTL_ARG_LITERAL_VERTEX_CONST:
        R_SetVertexShaderConst(state, arg->dest, arg->u.literalConst);
        break;
      case MTL_ARG_MATERIAL_PIXEL_SAMPLER:
        if (const material_texture_t *t = R_FindMaterialTexture(m, arg->u.value)) BindMaterialTexture(c, t, arg->dest);
        break;
      case MTL_ARG_CODE_VERTEX_CONST:
        SetVertexCodeConst(c, *arg);
        break;
      case MTL_ARG_CODE_PIXEL_SAMPLER:
        SetCodeSampler(c, *arg);
        break;
      default:
        break;  // pixel constants follow in R_SetPassStablePixelConsts
    }
  }
}

// Walks the same stable arguments as R_SetupPass but takes only the pixel constants. The first
// test relies on every pixel-constant type being numbered from MTL_ARG_CODE_PIXEL_CONST upwards.
void R_SetPassStablePixelConsts(gfx_cmd_buf_context_t c) {
  const material_pass_t *pass = c.state->pass;
  const material_shader_argument_t *arg = Args(pass) + pass->perPrimArgCount + pass->perObjArgCount;
  for (int a = 0; a < pass->stableArgCount; ++a, ++arg) {
    const int r = arg->dest;
    if (arg->type < MTL_ARG_CODE_PIXEL_CONST || r < 0 || r >= GFX_CONST_REGISTERS) continue;
    if (arg->type == MTL_ARG_CODE_PIXEL_CONST) {
      const int i = CodeConstIndex(arg->u.value);
      if (i >= GFX_CODE_VECTOR_COUNT) continue;  // pixel shaders read vectors only
      const uint32_t version = c.source->constantVersions[i];
      gfx_const_cache_entry_t &e = c.state->pixelConstCache[r];
      // The entry holds the argument value first and the version second, the reverse of the vertex
      // cache, so the two layouts must not be mixed.
      if (e.a == arg->u.value && e.b == version) continue;
      e = {arg->u.value, version};
      SetPixelShaderConst(c.state, r, c.source->vectors[i], 1);
    } else if (arg->type == MTL_ARG_MATERIAL_PIXEL_CONST) {
      const float *v = R_FindMaterialConstant(c.state->material, arg->u.value);
      if (!v) continue;
      MarkPixelUnknown(c.state, r);
      SetPixelShaderConst(c.state, r, v, 1);
    } else if (arg->type == MTL_ARG_LITERAL_PIXEL_CONST) {
      MarkPixelUnknown(c.state, r);
      SetPixelShaderConst(c.state, r, arg->u.literalConst, 1);
    }
  }
}

// Walks the group twice, constants before samplers, and passes over other argument types wherever
// they stand.
void R_SetPassPerObjectArgs(gfx_cmd_buf_context_t c) {
  const material_pass_t *pass = c.state->pass;
  const material_shader_argument_t *group = Args(pass) + pass->perPrimArgCount;
  for (int a = 0; a < pass->perObjArgCount; ++a)
    if (group[a].type == MTL_ARG_CODE_VERTEX_CONST) SetVertexCodeConst(c, group[a]);
  for (int a = 0; a < pass->perObjArgCount; ++a)
    if (group[a].type == MTL_ARG_CODE_PIXEL_SAMPLER) SetCodeSampler(c, group[a]);
}

// Stops at the first argument that isn't a code vertex constant instead of skipping it: in the
// order constant, constant, sampler, constant, only the first two are sent.
void R_SetPassPerPrimArgs(gfx_cmd_buf_context_t c) {
  const material_pass_t *pass = c.state->pass;
  const material_shader_argument_t *group = Args(pass);
  for (int a = 0; a < pass->perPrimArgCount && group[a].type == MTL_ARG_CODE_VERTEX_CONST; ++a)
    SetVertexCodeConst(c, group[a]);
}

// Only selects; nothing reaches the device until R_SetupPass. On false the state is untouched and
// still names the previous material, so the caller must not go on to set up a pass for this one.
bool R_BeginMaterial(const material_t *material, gfx_cmd_buf_state_t *state) {
  const material_technique_t *technique = Material_GetTechnique(material, TECHNIQUE_UNLIT);
  if (!technique) return false;
  if (R_LogFileOn())
    R_LogTextF("R_BeginMaterial( %s, %s, %s )\n", material->name ? material->name : "?",
               technique->name ? technique->name : "?", R_TechniqueTypeName(TECHNIQUE_UNLIT));
  state->material = material;
  state->technique = technique;
  state->techType = TECHNIQUE_UNLIT;
  return true;
}

// Runs the callback on a copy of gfxCmdBufState and stores the copy back at the end, so the global
// doesn't show the callback's changes while it runs. The callback must not call R_DrawCall again
// on the same thread, as both calls would share the one local.
void R_DrawCall(void (*callback)(const void *userData, gfx_cmd_buf_context_t context), const void *userData,
                gfx_cmd_buf_source_state_t *source) {
  // Large: kept off the render thread's stack.
  static thread_local gfx_cmd_buf_state_t local;
  local = gfxCmdBufState;
  // Only the constant caches are cleared. Render-state words, shaders and the vertex declaration
  // carry over from the global state, so unchanged ones still aren't sent again.
  memset(local.vertexConstCache, 0, sizeof(local.vertexConstCache));
  memset(local.pixelConstCache, 0, sizeof(local.pixelConstCache));
  callback(userData, {source, &local});
  gfxCmdBufState = local;
}
