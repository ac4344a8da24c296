// Gamma ramp, the technique types of lit drawing per light class and variant, and the 2-D view
// mode's matrices.
#include <cmath>
#include <cstring>

#include "gfx/rb_state.h"
#include "universal/universal_public.h"

// Turns a gamma setting into ramps, chooses technique types for lit drawing and loads the matrices
// for drawing in pixels. R_SetupTechniqueTypeTable fills the shared table from the current dvars,
// and R_SetViewTechniqueTypes expands it for each light of a view, so the setup has to run first.
// The ramp kept for RB_GammaRamp is separate state: R_GammaCorrect builds its own from the dvar on
// every call and never reads the kept one.
uint8_t gfxTechniqueTypeTable[15][7][4];
// Written together with the table: mode 1 is fullbright, 2 the debug shader, 3 ordinary lighting.
int gfxLightingMode, gfxLitTechType, gfxEmissiveTechType;

namespace {
uint16_t g_gammaRamp[256];
bool g_gammaRampSet;
constexpr uint8_t kNone = 61;

// A missing dvar, zero or a negative value gives 1, so the caller can divide by the result.
float GammaDvar() {
  const dvar_t *d = Dvar_FindVar("r_gamma");
  return d && d->current.value > 0 ? d->current.value : 1.0f;
}
}  // namespace

// Each entry is (i / 255) to the power 1 / gamma, scaled to 16 bits. With gamma 2, entry 64 is
// sqrt(0.251) * 65535, about 32832.
void R_BuildGammaRamp(uint16_t ramp[256]) {
  const float g = 1.0f / GammaDvar();
  for (int i = 0; i < 256; ++i) {
    // 255 * 257 is 65535, so the plain ramp spans the full 16 bits without rounding.
    if (g == 1.0f) ramp[i] = static_cast<uint16_t>(i * 257);
    else ramp[i] = static_cast<uint16_t>(std::lround(std::pow(i / 255.0, static_cast<double>(g)) * 65535.0));
  }
}

void R_GammaCorrect(uint8_t *bytes, int count) {
  uint16_t ramp[256];
  R_BuildGammaRamp(ramp);
  // The division truncates: 32832 becomes 127. A plain ramp gives every byte back unchanged, since
  // 257 * 255 is exactly 65535.
  for (int i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(ramp[bytes[i]] * 255u / 65535u);
}

// The ramp is copied, so the caller's array need not outlive the call; the flag keeps RB_GammaRamp
// from replacing it with the plain ramp.
void RB_SetGammaRamp(const uint16_t ramp[256]) {
  memcpy(g_gammaRamp, ramp, sizeof(g_gammaRamp));
  g_gammaRampSet = true;
}

const uint16_t *RB_GammaRamp() {
  if (!g_gammaRampSet) {
    for (int i = 0; i < 256; ++i) g_gammaRamp[i] = static_cast<uint16_t>(i * 257);
    g_gammaRampSet = true;
  }
  return g_gammaRamp;
}

// Fullbright is tested first and wins over the debug shader. Both fill every cell with one type,
// which memset can do because a cell entry is a single byte.
void R_SetupTechniqueTypeTable() {
  const dvar_t *debugShader = Dvar_FindVar("r_debugShader");
  const bool debug = debugShader && debugShader->type == DVAR_TYPE_ENUM && debugShader->current.integer != 0;
  if (R_DvarInt("r_fullbright", 0)) {
    gfxLightingMode = 1;
    gfxLitTechType = gfxEmissiveTechType = TECHNIQUE_UNLIT;
    memset(gfxTechniqueTypeTable, TECHNIQUE_UNLIT, sizeof(gfxTechniqueTypeTable));
    return;
  }
  if (debug) {
    gfxLightingMode = 2;
    gfxLitTechType = gfxEmissiveTechType = TECHNIQUE_DEBUG_BUMPMAP;
    memset(gfxTechniqueTypeTable, TECHNIQUE_DEBUG_BUMPMAP, sizeof(gfxTechniqueTypeTable));
    return;
  }
  gfxLightingMode = 3;
  gfxLitTechType = TECHNIQUE_LIT;
  gfxEmissiveTechType = TECHNIQUE_EMISSIVE;
  // Entries that the switch below doesn't set keep kNone, which is how rows 11 and 13 end up
  // without any type.
  memset(gfxTechniqueTypeTable, kNone, sizeof(gfxTechniqueTypeTable));
  // Per light class: plain, charred, fade (the numbers follow the type list's order).
  struct cls_t {
    int plain, charred, fade;
  };
  // The order matters: plain, sun, spot, omni, then the three shadowed classes in the same order,
  // so a shadowed class lies three after its unshadowed one.
  const cls_t lit[7] = {
      {TECHNIQUE_LIT, TECHNIQUE_LIT_CHARRED, TECHNIQUE_LIT_FADE},
      {TECHNIQUE_LIT_SUN, TECHNIQUE_LIT_SUN_CHARRED, TECHNIQUE_LIT_SUN_FADE},
      {TECHNIQUE_LIT_SPOT, TECHNIQUE_LIT_SPOT_CHARRED, TECHNIQUE_LIT_SPOT_FADE},
      {TECHNIQUE_LIT_OMNI, TECHNIQUE_LIT_OMNI_CHARRED, TECHNIQUE_LIT_OMNI_FADE},
      {TECHNIQUE_LIT_SUN_SHADOW, TECHNIQUE_LIT_SUN_SHADOW_CHARRED, TECHNIQUE_LIT_SUN_SHADOW_FADE},
      {TECHNIQUE_LIT_SPOT_SHADOW, TECHNIQUE_LIT_SPOT_SHADOW_CHARRED, TECHNIQUE_LIT_SPOT_SHADOW_FADE},
      {TECHNIQUE_LIT_OMNI_SHADOW, TECHNIQUE_LIT_OMNI_SHADOW_CHARRED, TECHNIQUE_LIT_OMNI_SHADOW_FADE},
  };
  const int instanced[7] = {TECHNIQUE_LIT_INSTANCED,
                            TECHNIQUE_LIT_INSTANCED_SUN,
                            TECHNIQUE_LIT_INSTANCED_SPOT,
                            TECHNIQUE_LIT_INSTANCED_OMNI,
                            TECHNIQUE_LIT_INSTANCED_SUN_SHADOW,
                            TECHNIQUE_LIT_INSTANCED_SPOT_SHADOW,
                            TECHNIQUE_LIT_INSTANCED_OMNI_SHADOW};
  for (int row = 0; row < 15; ++row)
    for (int c = 0; c < 7; ++c) {
      // Within a cell, entry 0 is the plain type, 1 the charred and 2 the fade.
      uint8_t *cell = gfxTechniqueTypeTable[row][c];
      switch (row) {
        case 0:
        case 1:
        case 6:
          cell[0] = static_cast<uint8_t>(lit[c].plain);
          cell[2] = static_cast<uint8_t>(lit[c].fade);
          break;
        case 2:
        case 7:
        case 9:
          cell[0] = static_cast<uint8_t>(lit[c].plain);
          cell[1] = static_cast<uint8_t>(lit[c].charred);
          break;
        case 3:
        case 4:
          cell[0] = static_cast<uint8_t>(instanced[c]);
          break;
        case 11:
        case 13:
          break;
        default:
          cell[0] = static_cast<uint8_t>(lit[c].plain);
          break;
      }
    }
}

void R_SetViewTechniqueTypes(const gfx_view_light_t *lights, int count, uint8_t out[15][4][256]) {
  // The last dimension of the output holds 256 lights; entries past the count are left as they
  // were.
  if (count > 256) count = 256;
  for (int i = 0; i < count; ++i) {
    int cls = lights[i].kind >= 0 && lights[i].kind <= 3 ? lights[i].kind : 0;
    // A spot light of kind 2 that casts a shadow becomes class 5. Class 0 has no shadowed form and
    // stays 0, as does a kind outside 0 to 3.
    if (lights[i].castsShadowThisFrame && cls) cls += 3;
    for (int r = 0; r < 15; ++r) {
      const uint8_t *cell = gfxTechniqueTypeTable[r][cls];
      // These rows must match the switch in R_SetupTechniqueTypeTable. In any other row a variant
      // falls back to the plain type, so kNone isn't handed out for a variant the row lacks.
      const bool charred = r == 2 || r == 7 || r == 9, fade = r == 0 || r == 1 || r == 6;
      out[r][0][i] = cell[0];
      out[r][1][i] = charred ? cell[1] : cell[0];
      out[r][2][i] = fade ? cell[2] : cell[0];
      out[r][3][i] = charred && fade ? cell[3] : fade ? cell[2] : charred ? cell[1] : cell[0];
    }
  }
}

void R_Set2DProjection(const int viewport[4], gfx_cmd_buf_source_state_t *s) {
  // An empty viewport counts as one pixel wide or high, which avoids dividing by zero.
  const float w = static_cast<float>(viewport[2] > 0 ? viewport[2] : 1);
  const float h = static_cast<float>(viewport[3] > 0 ? viewport[3] : 1);
  const float id[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  memcpy(s->matrices[0], id, sizeof(id));
  memcpy(s->viewMatrix, id, sizeof(id));
  // Pixel centres of the device lie at half pixels already, so the projection needs no
  // half-pixel shift.
  const float proj[4][4] = {{2 / w, 0, 0, 0}, {0, -2 / h, 0, 0}, {0, 0, 0, 0}, {-1, 1, 1, 1}};
  // Vectors multiply from the left, so the last row is the translation. At 1280 x 720, pixel (0,
  // 0) lands on (-1, 1) and (640, 360) on (0, 0); depth is 1 whatever z is.
  memcpy(s->projectionMatrix, proj, sizeof(proj));
  memcpy(s->viewProjectionMatrix, proj, sizeof(proj));
  s->projectionMode = 0;
  for (uint16_t &v : s->matrixVersions) ++v;
  // Taken after the versions were raised, or it would hold the world matrix's old number.
  s->constantVersions[CODE_CONST_FIRST_MATRIX] = s->matrixVersions[0];  // the world is given
}

void RB_Set2DState(gfx_cmd_buf_source_state_t *s) {
  // While the mode stays 2D the matrices of the first call are kept; a new viewport is picked up
  // only after another mode has been set.
  if (s->viewMode == VIEW_MODE_2D) return;
  s->viewMode = VIEW_MODE_2D;
  s->eyeOffset[0] = s->eyeOffset[1] = s->eyeOffset[2] = 0;
  s->eyeOffset[3] = 1;
  R_Set2DProjection(s->sceneViewport, s);
}
