// The draw-list walk: state changes only at run boundaries; inside a run everything belongs to the
// surface type's tessellation routine.
#include "gfx/gfx_device.h"
#include "gfx/rb_draw_surf_list.h"

#include "gfx/rb_tess.h"

#include <cmath>
#include <cstring>

#include "gfx/gfx_world.h"
#include "gfx/r_cmds.h"
#include "gfx/r_material.h"
#include "gfx/r_scene.h"
#include "gfx/r_shadow_spot.h"
#include "gfx/r_shadow_sun.h"
#include "gfx/r_warnings.h"
#include "gfx/r_water_draw.h"
#include "gfx/rb_codemesh.h"
#include "gfx/rb_scene_passes.h"
#include "universal/universal_public.h"

namespace {
// Counts each stopped walk since start-up, including those whose warning was suppressed, so
// RB_StoppedWalkCount can exceed the number of printed lines.
int g_stoppedWalks;
// Frame of the last printed warning. It starts at the largest 32-bit value so that a stop in frame
// 0 still prints.
uint32_t g_stoppedWarnFrame = ~0u;

bool DvarOn(const char *name) { return R_DvarInt(name, 0) != 0; }

// Marks the constant as changed even when the four values equal the old ones; no comparison is
// made here. A direct write to `vectors` has to make the same mark, as RB_EndDrawSurfList does.
void SetVector(gfx_cmd_buf_source_state_t *source, int index, float x, float y, float z, float w) {
  float *v = source->vectors[index];
  v[0] = x, v[1] = y, v[2] = z, v[3] = w;
  R_MarkCodeConstantChanged(source, index);
}

uint32_t Field(gfx_draw_surf_t key, int shift, int bits) { return R_DrawSurfField(key, shift, bits); }

// The built-in material that stands in for a material's own prepass in region 0.
const material_t *DepthPrepassMaterial(const material_t *material) {
  // With pass flag 0x01 clear the material keeps its own prepass. With it set the shared built-in
  // is used, and if that cannot be found the material itself comes back, so a non-null input never
  // gives null.
  if (!(Material_PassFlags(material) & 0x01)) return material;
  const material_t *builtin = Material_Find("depthprepass");
  return builtin ? builtin : material;
}

// Null materials and technique types outside 0 to TECHNIQUE_COUNT - 1 give null, so callers can
// pass the result of a failed lookup or a table value straight in and test one pointer.
const material_technique_t *TechniqueOf(const material_t *material, int techType) {
  if (!material || techType < 0 || techType >= TECHNIQUE_COUNT) return nullptr;
  return Material_GetTechnique(material, techType);
}

// Called as the last step of a successful choice, after every rejection test, so a rejected run
// leaves the material, technique and type already in `state` as they were.
void Accept(gfx_cmd_buf_state_t *state, const material_t *material, const material_technique_t *technique,
            int techType) {
  state->material = material;
  state->technique = technique;
  state->techType = techType;
}

// Chooses the material for the depth prepass and float-Z lists. Surfaces in prepass region 3 and
// surfaces with any fade are rejected outright, so they leave no depth through these lists.
bool SetDepthMaterial(const rb_draw_list_t &list, gfx_cmd_buf_state_t *state, gfx_draw_surf_t key, int techType) {
  if (Field(key, DRAWSURF_PREPASS_SHIFT, DRAWSURF_PREPASS_BITS) == 3 ||
      Field(key, DRAWSURF_FADE_SHIFT, DRAWSURF_FADE_BITS) != 0)
    return false;
  const material_t *material =
      Material_FromSortedIndex(static_cast<int>(Field(key, DRAWSURF_MATERIAL_SHIFT, DRAWSURF_MATERIAL_BITS)));
  if (!material) return false;
  // Asked of the surface's own material, before the next step may swap in the built-in one, whose
  // techniques could give a different answer.
  const bool floatZOnly = R_MaterialHasFloatZOnly(material);
  if (Field(key, DRAWSURF_PREPASS_SHIFT, DRAWSURF_PREPASS_BITS) == 0) material = DepthPrepassMaterial(material);
  const material_technique_t *technique = TechniqueOf(material, techType);
  if (!technique) return false;
  // A restricted prepass takes just the techniques flagged as tree canopy; the flag is read from
  // the technique chosen after the swap.
  if (list.prepassRestricted && !(technique->flags & TECH_FLAG_TREE_CANOPY)) return false;
  // Splits materials between the two float-Z passes: the first (0) refuses those that have a
  // float-Z technique but no depth prepass, and the second refuses all the others. A material is
  // therefore never accepted by both.
  if (list.secondFloatZ == 0 ? floatZOnly : !floatZOnly) return false;
  Accept(state, material, technique, techType);
  return true;
}

bool SetMaterialTechnique(int techType, gfx_cmd_buf_source_state_t *source, gfx_cmd_buf_state_t *state,
                          gfx_draw_surf_t key) {
  const material_t *material =
      Material_FromSortedIndex(static_cast<int>(Field(key, DRAWSURF_MATERIAL_SHIFT, DRAWSURF_MATERIAL_BITS)));
  // A null material also ends here, because TechniqueOf then returns null; the lines below may
  // dereference `material` freely.
  const material_technique_t *technique = TechniqueOf(material, techType);
  if (!technique) return false;
  // Unlit and emissive techniques that read the spot factors are refused until R_SetLightConstants
  // has written them once, otherwise they would draw with whatever the constant happened to hold.
  if ((techType == TECHNIQUE_UNLIT || techType == TECHNIQUE_EMISSIVE) && (technique->flags & TECH_FLAG_SPOT_FACTORS) &&
      !source->spotFactorsSet)
    return false;
  if (R_LogFileOn())
    R_LogTextF("R_SetMaterial( %s, %s, %s )\n", material->name ? material->name : "?",
               technique->name ? technique->name : "?", R_TechniqueTypeName(techType));
  // Fade is a key field in sixteenths, with 0 meaning no fade: 4 becomes 0.25 and 8 becomes 0.5 in
  // all four components. For 0 the constant is left alone, so it may still hold an earlier run's
  // value.
  const uint32_t fade = Field(key, DRAWSURF_FADE_SHIFT, DRAWSURF_FADE_BITS);
  if (fade) {
    const float f = static_cast<float>(fade) / 16.0f;
    SetVector(source, CONST_SRC_CODE_ALPHA_FADE, f, f, f, f);
  }
  if (Field(key, DRAWSURF_SURF_TYPE_SHIFT, DRAWSURF_SURF_TYPE_BITS) == GFX_SURF_TRIANGLES &&
      (Material_Flags(material) & 0x08))
    return false;
  Accept(state, material, technique, techType);
  return true;
}

// Never draws and consumes exactly the surface it is given: the routine of types not drawn yet.
uint32_t TessNothing(const rb_walk_context_t &, gfx_cmd_buf_source_state_t *, gfx_cmd_buf_state_t *) { return 1; }

// Puts the per-object constants back to neutral before a list is walked, so that water, grass,
// destructible or charred values from a previous list do not reach surfaces that never set their
// own.
void ResetWalkConstants(gfx_cmd_buf_source_state_t *source) {
  SetVector(source, CONST_SRC_CODE_WATER_PARMS, 0, 0, 0, 0);
  const float scroll = R_DvarFloat("r_watersim_scroll", 0);
  SetVector(source, CONST_SRC_CODE_WATER_SCROLL, scroll, scroll, scroll, scroll);
  SetVector(source, CONST_SRC_CODE_DESTRUCTIBLE_PARMS, 0, 0, 0, 0);
  SetVector(source, CONST_SRC_CODE_CHARRED_AMOUNT, 0, 0, 0, 0);
  SetVector(source, CONST_SRC_CODE_CROSS_FADE_ALPHA, 1, 1, 1, 1);
  SetVector(source, CONST_SRC_CODE_GRASS_PARMS, 1, 0, 0, 1);
  for (int k = 0; k < 5; ++k) SetVector(source, CONST_SRC_CODE_GRASS_FORCE_FIRST + k, 0, 0, 0, 0);
  // The placement has no rotation and unit scale, with its origin at the eye offset, the same
  // offset R_SetLightConstants subtracts from light positions.
  gfx_placement_t identity{};
  identity.quat[3] = 1;
  identity.scale = 1;
  for (int k = 0; k < 3; ++k) identity.origin[k] = source->eyeOffset[k];
  R_SetModelPlacement(source, identity);
}

// Counts first and prints second: several stopped walks in one frame all raise the counter, but
// just the first one prints.
void WarnStoppedWalk(uint32_t consumed, uint32_t index, uint32_t count, int surfType) {
  ++g_stoppedWalks;
  const uint32_t frame = R_WarningFrame();
  if (frame == g_stoppedWarnFrame) return;
  g_stoppedWarnFrame = frame;
  Com_PrintWarning(CON_CHANNEL_GFX,
                   "RB_DrawSurfList: %s consumed %u of %u surfaces left at %u - the list ends here\n",
                   surfType >= 0 && surfType < GFX_SURF_TYPE_COUNT ? rb_tessTableNames[surfType] : "?", consumed,
                   count - index, index);
}
}  // namespace

// Indexed by surface type when a warning is printed, so the order has to follow the surface type
// enumeration. The names label slots; replacing an entry in rb_tessTable does not change them.
const char *const rb_tessTableNames[GFX_SURF_TYPE_COUNT] = {
    "R_TessTrianglesList",
    "R_TessTrianglesPreTessList",
    "R_TessStaticModelRigidDrawSurfList",
    "R_TessStaticModelPreTessList",
    "R_TessStaticModelCachedList",
    "R_TessStaticModelSkinnedDrawSurfList",
    "R_TessBModel",
    "R_TessXModelRigidDrawSurfList",
    "R_TessXModelRigidSkinnedDrawSurfList",
    "R_TessXModelSkinnedDrawSurfList",
    "R_TessXModelWaterList",
    "R_TessCodeMeshList",
    "R_TessMarkMeshList",
    "R_TessParticleCloudList",
    "R_TessRopeMeshList",
};
// Starts out all null. RB_DrawSurfList takes a null first entry to mean the table was never
// filled, so a replaced entry 0 must not be null or the next walk restores the whole table.
rb_tess_fn rb_tessTable[GFX_SURF_TYPE_COUNT];

void RB_ResetTessTable() {
  // Every slot gets the do-nothing routine first, so a type not assigned below, such as
  // GFX_SURF_SMODEL_PRETESS, is stepped over one surface at a time instead of ending the list.
  for (rb_tess_fn &fn : rb_tessTable) fn = TessNothing;
  rb_tessTable[GFX_SURF_TRIANGLES] = R_TessTrianglesList;
  rb_tessTable[GFX_SURF_TRIANGLES_PRETESS] = R_TessTrianglesPreTessList;
  // Rigid and skinned static models share one routine, as the rigid-skinned and skinned models do
  // further down.
  rb_tessTable[GFX_SURF_SMODEL_RIGID] = R_TessStaticModelSkinnedDrawSurfList;
  rb_tessTable[GFX_SURF_SMODEL_SKINNED] = R_TessStaticModelSkinnedDrawSurfList;
  rb_tessTable[GFX_SURF_SMODEL_CACHED] = R_TessStaticModelCachedList;
  rb_tessTable[GFX_SURF_CODE_MESH] = R_TessCodeMeshList;
  rb_tessTable[GFX_SURF_PARTICLE_CLOUD] = R_TessParticleCloudList;
  rb_tessTable[GFX_SURF_XMODEL_RIGID] = R_TessXModelRigidDrawSurfList;
  rb_tessTable[GFX_SURF_XMODEL_SKINNED] = R_TessXModelSkinnedDrawSurfList;
  rb_tessTable[GFX_SURF_XMODEL_RIGID_SKINNED] = R_TessXModelSkinnedDrawSurfList;
  rb_tessTable[GFX_SURF_MARK_MESH] = R_TessMarkMeshList;
  rb_tessTable[GFX_SURF_ROPE_MESH] = R_TessRopeMeshList;
  rb_tessTable[GFX_SURF_XMODEL_WATER] = R_TessXModelWaterList;
  rb_tessTable[GFX_SURF_BMODEL] = R_TessBModel;
}

int RB_StoppedWalkCount() { return g_stoppedWalks; }

// True for materials that can build float-Z but have no depth prepass technique. A null material
// or one without a technique set gives false.
bool R_MaterialHasFloatZOnly(const material_t *material) {
  const techset_t *set = material ? material->techniqueSet : nullptr;
  return set && Material_HasTechnique(material, TECHNIQUE_BUILD_FLOAT_Z) && !Material_HasTechnique(material, TECHNIQUE_DEPTH_PREPASS);
}

// Needs the dvar, the key's charred bit and one of three surface types together; a charred bit on
// another type, a cached static model for instance, is ignored.
bool R_IsCharredSurface(gfx_draw_surf_t key) {
  const uint32_t type = Field(key, DRAWSURF_SURF_TYPE_SHIFT, DRAWSURF_SURF_TYPE_BITS);
  return DvarOn("r_use_separate_char_tech") &&
         (type == GFX_SURF_SMODEL_RIGID || type == GFX_SURF_XMODEL_RIGID || type == GFX_SURF_XMODEL_SKINNED) &&
         (key & DRAWSURF_CHARRED_BIT);
}

uint32_t R_SkipDrawSurfRun(const gfx_draw_surf_t *first, uint32_t left) {
  // The XOR in the loop is zero in these bits as long as fade and the upper 31 bits match the
  // first key. Differences in the remaining low bits do not end the run.
  constexpr uint64_t kRunBits = DRAWSURF_FADE_MASK | ~((uint64_t{1} << 33) - 1);
  // Starting at 1 guarantees progress: a rejected run always consumes at least its first surface,
  // which the walk needs to avoid stopping. `left` must be at least 1, since the first key is
  // read.
  uint32_t n = 1;
  while (n < left && ((first[n] ^ first[0]) & kRunBits) == 0) ++n;
  return n;
}

// Value-initialised first, so `castsShadow` stays false here; whether the light is shadowed is
// passed to R_SetLightConstants separately.
rb_list_light_t R_ListLightFromPrimary(const com_primary_light_t &l) {
  rb_list_light_t out{};
  out.type = l.type;
  for (int k = 0; k < 3; ++k) out.origin[k] = l.origin[k], out.dir[k] = l.direction[k], out.color[k] = l.colour[k];
  out.radius = l.radius;
  out.cosOuter = l.outerCos;
  out.cosInner = l.innerCos;
  out.exponent = 0;
  return out;
}

void R_SetLightConstants(gfx_cmd_buf_source_state_t *source, const rb_list_light_t &light, bool shadowed,
                         float shadowValue) {
  // Stored in the w of the light position, so a shader can scale distance without dividing: radius
  // 200 gives 0.005. A zero or negative radius gives 0 instead of an infinity.
  const float invRadius = light.radius > 0 ? 1.0f / light.radius : 0.0f;
  SetVector(source, CONST_SRC_CODE_LIGHT_POSITION, light.origin[0] - source->eyeOffset[0],
            light.origin[1] - source->eyeOffset[1], light.origin[2] - source->eyeOffset[2], invRadius);
  const float diffuse = R_DvarFloat("r_diffuseColorScale", 1), specular = R_DvarFloat("r_specularColorScale", 1);
  SetVector(source, CONST_SRC_CODE_LIGHT_DIFFUSE, light.color[0] * diffuse, light.color[1] * diffuse,
            light.color[2] * diffuse, 1);
  SetVector(source, CONST_SRC_CODE_LIGHT_SPECULAR, light.color[0] * specular, light.color[1] * specular,
            light.color[2] * specular, 1);
  SetVector(source, CONST_SRC_CODE_LIGHT_SPOTDIR, light.dir[0], light.dir[1], light.dir[2], 0);
  // Other lights without a shadow leave the spot factors untouched. A shadowed light of any type
  // writes them, because the shadow value travels in their w.
  if (light.type == 2 || shadowed) {
    // Equal cosines would divide by zero: the cone then has a hard edge.
    const float span = light.cosInner - light.cosOuter;
    // Scale and offset turn a cosine into a ramp from 0 at the outer cone to 1 at the inner. With
    // inner 0.9 and outer 0.8, k is 10 and the offset -8, so a cosine of 0.85 gives 0.5.
    const float k = std::fabs(span) > 1e-6f ? 1.0f / span : 1e6f;
    SetVector(source, CONST_SRC_CODE_LIGHT_SPOTFACTORS, k, -light.cosOuter * k, static_cast<float>(light.exponent),
              shadowValue);
    source->spotFactorsSet = true;
  }
}

void R_SetShadowLookupMatrix(gfx_cmd_buf_source_state_t *source, const void *owner, const float matrix[4][4]) {
  // The address alone identifies the matrix; its contents are not compared. Callers therefore pass
  // the shadow setup itself as owner, which differs from one shadow to the next.
  if (owner == source->shadowLookupOwner) return;
  source->shadowLookupOwner = owner;
  memcpy(source->lightInputMatrix, matrix, sizeof(source->lightInputMatrix));
  ++source->matrixVersions[6];
}

void R_SetPrimaryLight(gfx_cmd_buf_source_state_t *source, int lightIndex, const gfx_view_info_t *view) {
  // Neighbouring runs often share a light, so an unchanged index costs nothing. The index is
  // recorded before the checks below, so a light that sets no constants is not tried again either.
  if (lightIndex == source->primaryLight) return;
  source->primaryLight = lightIndex;
  if (lightIndex == 0) return;
  const gfx_world_t *world = rgWorld;
  if (!world || static_cast<size_t>(lightIndex) >= world->primaryLights.size()) return;
  const com_primary_light_t &light = world->primaryLights[static_cast<size_t>(lightIndex)];
  if (light.type == 1) {
    // The sun's shadow lookup from the view's partitions, while the view has a sun map to read.
    if (view && R_ViewCastsSunShadow(*view) && source->codeImages[GFX_CODE_SAMPLER_SHADOWMAP_SUN]) {
      const gfx_sun_shadow_t &sun = R_ViewSunShadow(view);
      R_SetShadowLookupMatrix(source, &sun, sun.lookupMatrix);
      SetVector(source, CONST_SRC_CODE_SHADOW_PARMS, sun.nearRect[0], sun.nearRect[1], sun.nearRect[2],
                sun.nearRect[3]);
    }
    // The sun leaves without writing position, colour or spot constants; this function supplies
    // just its shadow lookup and sampling rectangle.
    return;
  }
  // A light the frame shadows reads the tile of the view's spot shadow that names it, once drawn.
  const int casts = view && view->shadowType == 2 && lightIndex < 256
                        ? static_cast<int>((view->shadowCastingLights[lightIndex >> 5] >> (lightIndex & 31)) & 1u)
                        : 0;
  // The mask holds 32 lights to a word: light 37 is bit 5 of word 1. Indices from 256 up never
  // count as casting, which keeps the word index at 7 or below.
  if (casts) {
    const gfx_view_spot_shadows_t &spots = R_ViewSpotShadows(view);
    // The count is clamped to 0 through GFX_MAX_SPOT_SHADOWS, so a bad value cannot run past the
    // array.
    for (int s = 0; s < std::min(std::max(spots.count, 0), GFX_MAX_SPOT_SHADOWS); ++s) {
      if (spots.light[s] != lightIndex) continue;
      const gfx_spot_shadow_setup_t &shadow = spots.shadows[s];
      const gfx_image_t *image = RB_SpotShadowImage(shadow.renderTarget);
      // Without an image the search ends and control falls to the unshadowed constants below, so
      // the light still shines.
      if (!image) break;
      // Matrix, image and sampler state are set together, since the lookup coordinates only make
      // sense for the map they were built for.
      R_SetShadowLookupMatrix(source, &shadow, shadow.lookupMatrix);
      source->codeImages[GFX_CODE_SAMPLER_SHADOWMAP_SPOT] = image;
      source->codeSamplerStates[GFX_CODE_SAMPLER_SHADOWMAP_SPOT] = RB_ShadowLookupSamplerState();
      R_SetLightConstants(source, R_ListLightFromPrimary(light), true, 1);
      return;
    }
  }
  R_SetLightConstants(source, R_ListLightFromPrimary(light), false, 0);
}

void R_SetGameTimeConstant(gfx_cmd_buf_source_state_t *source, float t) {
  // t minus its floor through the 2^23 rounding, which keeps the fraction in [0, 1).
  const float magic = std::copysign(8388608.0f, t);
  // Floats between 2^23 and 2^24 are one apart, so the sum rounds to a whole number. Taking
  // `magic` with the sign of t keeps negative times in that range too. The add and subtract must
  // stay separate steps; simplified algebraically they cancel to t.
  const float rounded = t + magic;
  float whole = rounded - magic;
  // The rounding goes to nearest, so it may land above t. For 2.75 it gives 3, corrected to 2 with
  // fraction 0.75; for -0.25 it gives 0, corrected to -1, again with fraction 0.75.
  if (whole > t) whole -= 1;
  const float f = t - whole;
  constexpr float kTwoPi = 6.28318530717958647692f;
  SetVector(source, CONST_SRC_CODE_GAMETIME, std::sin(kTwoPi * f), std::cos(kTwoPi * f), f, t);
}

bool R_SetMaterial(rb_prepass_pair_t *pair, const rb_draw_list_t &list, gfx_cmd_buf_source_state_t *source,
                   gfx_cmd_buf_state_t *state, gfx_draw_surf_t key) {
  int t = list.techType;
  const uint32_t surfType = Field(key, DRAWSURF_SURF_TYPE_SHIFT, DRAWSURF_SURF_TYPE_BITS);
  // Depth lists have their own rules and return here, without touching lights or the paired
  // prepass state.
  if (t == TECHNIQUE_DEPTH_PREPASS || t == TECHNIQUE_BUILD_FLOAT_Z) return SetDepthMaterial(list, state, key, t);
  if (t == TECHNIQUE_LIT) {
    const bool charred = R_IsCharredSurface(key);
    const uint32_t light = Field(key, DRAWSURF_PRIMARY_LIGHT_SHIFT, DRAWSURF_PRIMARY_LIGHT_BITS);
    const bool fade = Field(key, DRAWSURF_FADE_SHIFT, DRAWSURF_FADE_BITS) != 0;
    // The column is 2 for fade plus 1 for charred, so a faded, charred surface reads column 3.
    // Without a table, or with a type out of range, the plain lit technique is used.
    const int lit = list.litTechTypes && surfType < GFX_SURF_TYPE_COUNT
                        ? static_cast<int>(list.litTechTypes[surfType][2 * (fade ? 1 : 0) + (charred ? 1 : 0)][light])
                        : static_cast<int>(TECHNIQUE_LIT);
    // A material without the sun's shadowed variant draws the same variant without the shadow.
    const bool sunShadowed = lit == TECHNIQUE_LIT_SUN_SHADOW || lit == TECHNIQUE_LIT_SUN_SHADOW_FADE ||
                             lit == TECHNIQUE_LIT_SUN_SHADOW_CHARRED || lit == TECHNIQUE_LIT_SUN_SHADOW_FADE_CHARRED;
    const bool spotShadowed = lit == TECHNIQUE_LIT_SPOT_SHADOW || lit == TECHNIQUE_LIT_SPOT_SHADOW_FADE ||
                              lit == TECHNIQUE_LIT_SPOT_SHADOW_CHARRED ||
                              lit == TECHNIQUE_LIT_SPOT_SHADOW_FADE_CHARRED;
    // The instanced variants are mapped by name; the others subtract a fixed distance, which
    // relies on the shadowed and unshadowed groups listing their fade and charred variants in the
    // same order. -1 means there is nothing to fall back to.
    const int unshadowed = lit == TECHNIQUE_LIT_INSTANCED_SUN_SHADOW    ? TECHNIQUE_LIT_INSTANCED_SUN
                           : lit == TECHNIQUE_LIT_INSTANCED_SPOT_SHADOW ? TECHNIQUE_LIT_INSTANCED_SPOT
                           : sunShadowed ? lit - (TECHNIQUE_LIT_SUN_SHADOW - TECHNIQUE_LIT_SUN)
                           : spotShadowed ? lit - (TECHNIQUE_LIT_SPOT_SHADOW - TECHNIQUE_LIT_SPOT)
                                          : -1;
    if (!SetMaterialTechnique(lit, source, state, key) &&
        !(unshadowed >= 0 && SetMaterialTechnique(unshadowed, source, state, key)))
      return false;
    // Set after the material is accepted, so a rejected run does not change the current light.
    R_SetPrimaryLight(source, static_cast<int>(light), list.view);
  } else {
    if (t == TECHNIQUE_DEBUG_BUMPMAP && (surfType == GFX_SURF_SMODEL_PRETESS || surfType == GFX_SURF_SMODEL_CACHED))
      t = TECHNIQUE_DEBUG_BUMPMAP_INSTANCED;
    // Moves the whole spot-light range to its charred counterpart by one offset, so both ranges
    // must keep the same order.
    if (t >= TECHNIQUE_LIGHT_SPOT && t <= TECHNIQUE_LIGHT_SPOT_SHADOW && R_IsCharredSurface(key))
      t += TECHNIQUE_LIGHT_SPOT_CHARRED - TECHNIQUE_LIGHT_SPOT;
    if (!SetMaterialTechnique(t, source, state, key)) return false;
  }
  // The run may also lay down its depth in the same walk. That needs a region other than 3, no
  // fade and a usable prepass technique; otherwise the pair's state is cleared, which tells
  // RB_DrawMaterialRun to draw the colour pass alone.
  if (pair->state) {
    const material_t *prepass = nullptr;
    const material_technique_t *technique = nullptr;
    if (Field(key, DRAWSURF_PREPASS_SHIFT, DRAWSURF_PREPASS_BITS) != 3 &&
        Field(key, DRAWSURF_FADE_SHIFT, DRAWSURF_FADE_BITS) == 0) {
      const material_t *own = state->material;
      prepass = Field(key, DRAWSURF_PREPASS_SHIFT, DRAWSURF_PREPASS_BITS) == 0 ? DepthPrepassMaterial(own) : own;
      technique = TechniqueOf(prepass, TECHNIQUE_DEPTH_PREPASS);
      if (R_MaterialHasFloatZOnly(own)) technique = nullptr;
    }
    if (technique) Accept(pair->state, prepass, technique, TECHNIQUE_DEPTH_PREPASS);
    else
      pair->state = nullptr;
  }
  return true;
}

// Draws one run and returns how many surfaces it used, without advancing the index itself; that is
// left to RB_DrawSurfList, so each pass starts from the same surface.
uint32_t RB_DrawMaterialRun(rb_walk_context_t *context, gfx_cmd_buf_source_state_t *prepassSource,
                            gfx_cmd_buf_state_t *prepassState) {
  const rb_draw_list_t &list = *context->list;
  const gfx_draw_surf_t key = list.drawSurfs[context->index];
  const uint32_t left = list.count - context->index;
  // A local copy: when R_SetMaterial clears its state, the prepass is dropped for this run and the
  // next run gets it back.
  rb_prepass_pair_t pair{prepassSource, prepassState};
  if (!R_SetMaterial(&pair, list, context->source, context->state, key))
    return R_SkipDrawSurfRun(list.drawSurfs + context->index, left);
  const uint32_t surfType = Field(key, DRAWSURF_SURF_TYPE_SHIFT, DRAWSURF_SURF_TYPE_BITS);
  rb_tess_fn tess = surfType < GFX_SURF_TYPE_COUNT && rb_tessTable[surfType] ? rb_tessTable[surfType] : TessNothing;
  uint32_t consumed = 0;
  const int passCount = context->state->technique->passCount;
  for (int p = 0; p < passCount; ++p) {
    gfx_cmd_buf_source_state_t *source = context->source;
    // Object values and material time left by an earlier pass are cleared before the pass is set
    // up, and the time constant goes back to the view's time if a material time had replaced it.
    for (float &f : source->objectFloats) f = 0;
    if (source->materialTime != 0) {
      source->materialTime = 0;
      R_SetGameTimeConstant(source, source->viewTime);
    }
    R_SetupPass({source, context->state}, p);
    gfx_cmd_buf_state_t *passPrepass = nullptr;
    // Depth is laid down alongside the first pass only; later passes get a null prepass state so
    // the same depth is not drawn again.
    if (p == 0 && pair.state) {
      R_SetupPass({pair.source, pair.state}, 0);
      passPrepass = pair.state;
    }
    consumed = tess(*context, pair.source, passPrepass);
  }
  return consumed;
}

void RB_EndDrawSurfList(gfx_cmd_buf_source_state_t *source, gfx_cmd_buf_state_t *state,
                        gfx_cmd_buf_source_state_t *, gfx_cmd_buf_state_t *prepassState) {
  constexpr int kDepthFromClip = 56;
  source->placementMarker = nullptr;
  // The flag records that the sign of this component was flipped during the walk. It is flipped
  // back once and the flag cleared, so calling this again does not negate it a second time.
  if (source->depthHackNegated) {
    source->vectors[kDepthFromClip][3] = -source->vectors[kDepthFromClip][3];
    source->depthHackNegated = false;
    R_MarkCodeConstantChanged(source, kDepthFromClip);
  }
  R_SetDepthRange(state, source->defaultDepthRange);
  // A prepass state that is the same object as the main state has already been reset above.
  if (prepassState && prepassState != state) R_SetDepthRange(prepassState, source->defaultDepthRange);
}

void RB_DrawSurfList(gfx_cmd_buf_state_t *prepassState, const rb_draw_list_t &list,
                     gfx_cmd_buf_source_state_t *source, gfx_cmd_buf_state_t *state) {
  if (!rb_tessTable[0]) RB_ResetTessTable();
  // Cleared here and again at the end, so no material carries over from one list to another.
  state->material = nullptr;
  if (list.light) R_SetLightConstants(source, *list.light, false, 0);
  RB_Set3D();
  // The flag is cleared only after both command states and the viewport constants have the same
  // rectangle; otherwise the prepass could cover different pixels from the colour pass.
  if (source->viewportDirty) {
    int rect[4];
    R_GetViewport(source, rect);
    R_SetViewportIfChanged(rect, state);
    if (prepassState) R_SetViewportIfChanged(rect, prepassState);
    R_SetViewportCodeConstants(source, rect);
    source->viewportDirty = false;
  }
  ResetWalkConstants(source);
  rb_walk_context_t context{source, state, 0, &list};
  // The inequality test is enough because a consumed count larger than what is left is caught
  // before it is added. An empty list skips the loop but still gets the setup and the clean-up.
  while (context.index != list.count) {
    const uint32_t left = list.count - context.index;
    const uint32_t consumed = RB_DrawMaterialRun(&context, prepassState ? source : nullptr, prepassState);
    if (consumed == 0 || consumed > left) {
      // A routine that takes nothing would loop for ever; one that takes too much would read past the list.
      WarnStoppedWalk(consumed, context.index, list.count,
                      static_cast<int>(Field(list.drawSurfs[context.index], DRAWSURF_SURF_TYPE_SHIFT,
                                             DRAWSURF_SURF_TYPE_BITS)));
      break;
    }
    context.index += consumed;
  }
  // Also reached after a stopped walk, so the depth range and the flipped constant are restored
  // however the loop ended.
  RB_EndDrawSurfList(source, state, prepassState ? source : nullptr, prepassState);
  state->material = nullptr;
}
