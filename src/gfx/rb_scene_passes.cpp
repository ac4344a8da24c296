// The scene passes of a view. Without multisampling the float-Z target shares the scene's depth,
// so the depth the float-Z pass lays down stays valid for the scene and needs no clear.
#include "gfx/rb_scene_passes.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "gfx/gfx_device.h"
#include "gfx/gfx_world.h"
#include "gfx/r_cmds.h"
#include "gfx/r_image.h"
#include "gfx/r_material.h"
#include "gfx/r_scene.h"
#include "gfx/rb_cookie.h"
#include "gfx/rb_debug.h"
#include "gfx/rb_draw_surf_list.h"
#include "gfx/rb_post.h"
#include "gfx/rb_sun.h"
#include "gfx/r_light_surfaces.h"
#include "gfx/r_shadow_spot.h"
#include "gfx/r_shadow_sun.h"
#include "gfx/rb_shadow_passes.h"
#include "gfx/rb_state.h"
#include "universal/universal_public.h"

namespace {
std::vector<std::string> *g_trace;

void Trace(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void Trace(const char *fmt, ...) {
  if (!g_trace) return;
  char text[160];
  va_list args;
  va_start(args, fmt);
  vsnprintf(text, sizeof(text), fmt, args);
  va_end(args);
  g_trace->emplace_back(text);
}

bool DvarOn(const char *name) { return R_DvarInt(name, 0) != 0; }

// The code constant the float-Z and emissive shaders read.
constexpr int kFloatZConstant = 75;  // fadeEffect

struct Ctx {
  gfx_view_info_t *view;
  gfx_cmd_buf_source_state_t *source;
  gfx_cmd_buf_state_t *state;
};

void SelectTarget(const Ctx &c, int id) {
  Trace("target %d", id);
  if (id >= 0 && id < R_RENDERTARGET_COUNT) {
    c.source->renderTargetWidth = gfxRenderTargets[id].width;
    c.source->renderTargetHeight = gfxRenderTargets[id].height;
  }
  R_SetRenderTarget(id, c.source, c.state);
}

// Whether the selected target has a colour image on the device: a target this device never made
// (float Z with r_floatz off) takes no clear and no draw, which would land in the target before it.
bool Bound(const Ctx &c) {
  const int id = c.state->renderTargetId;
  return c.state->prim.device && id >= 0 && id < R_RENDERTARGET_COUNT && gfxRenderTargets[id].color != 0;
}

void Clear(const Ctx &c, const float color[4], int flags) {
  Trace("clear %d", flags);
  if (Bound(c)) R_ClearScreenInternal(color, c.state->prim.device, flags, 1.0f, 0);
}

void EnableViewScissor(const Ctx &c) {
  const gfx_viewport_t &r = c.view->scissorViewport;
  if (c.state->prim.device) R_EnableScissor(c.state->prim.device, r.x, r.y, r.width, r.height);
}
void DisableScissor(const Ctx &c) {
  if (c.state->prim.device) R_DisableScissor(c.state->prim.device);
}

void SetVector(gfx_cmd_buf_source_state_t *source, int index, float x, float y, float z, float w) {
  float *v = source->vectors[index];
  if (v[0] == x && v[1] == y && v[2] == z && v[3] == w) return;
  v[0] = x, v[1] = y, v[2] = z, v[3] = w;
  R_MarkCodeConstantChanged(source, index);
}

const gfx_frame_surfaces_t *SurfacesOf(const gfx_view_info_t *view) {
  const auto *frame = static_cast<const gfx_backend_frame_t *>(view->frame);
  return frame && frame->surfaces ? frame->surfaces : R_FrameSurfaces();
}

const char *const kListNames[GFX_DRAW_LIST_COUNT] = {"lit", "lit second", "decal", "emissive", "emissive reflected"};

// The lit walk's technique per surface type, variant and primary light, from the world's primary
// lights; the sun takes its shadowed class while the view has its sun map to read. The world's own
// surfaces, the animated and the static models take their light's variant (the model sets carry no
// charred ones, so a charred model takes its light's plain one), cached static models their
// instanced one; the other kinds keep the plain lit technique until their techniques carry the
// light variants. Filled on the render thread only.
const uint8_t (*LitTechniqueTypes(const Ctx &c))[4][256] {
  static uint8_t table[GFX_SURF_TYPE_COUNT][4][256];
  // A type table never set up (no device started through the renderer) keeps the plain lit one.
  if (gfxLightingMode != 3 || gfxTechniqueTypeTable[GFX_SURF_TRIANGLES][0][0] != TECHNIQUE_LIT) return nullptr;
  gfx_view_light_t lights[256] = {};
  const gfx_world_t *world = rgWorld;
  const size_t count = world ? std::min<size_t>(world->primaryLights.size(), 256) : 0;
  // Index 0 is no light; the world's types are 1 the sun, 3 omni, the others cones.
  for (size_t i = 1; i < count; ++i) {
    const int type = world->primaryLights[i].type;
    lights[i].kind = type == 0 ? 0 : type == 1 ? 1 : type == 3 ? 3 : 2;
  }
  const int sun = world ? world->sunPrimaryLightIndex : 0;
  if (sun > 0 && static_cast<size_t>(sun) < count && R_ViewCastsSunShadow(*c.view) &&
      c.source->codeImages[GFX_CODE_SAMPLER_SHADOWMAP_SUN])
    lights[sun].castsShadowThisFrame = true;
  // A spot light whose shadow the view drew takes its shadowed class.
  const gfx_view_spot_shadows_t &spots = R_ViewSpotShadows(c.view);
  for (int s = 0; s < std::clamp(spots.count, 0, GFX_MAX_SPOT_SHADOWS); ++s) {
    const int light = spots.light[s];
    if (light > 0 && static_cast<size_t>(light) < count && lights[light].kind == 2 &&
        RB_SpotShadowImage(spots.shadows[s].renderTarget))
      lights[light].castsShadowThisFrame = true;
  }
  R_SetViewTechniqueTypes(lights, 256, table);
  for (int r = 0; r < GFX_SURF_TYPE_COUNT; ++r) {
    if (r == GFX_SURF_TRIANGLES || r == GFX_SURF_TRIANGLES_PRETESS || r == GFX_SURF_BMODEL) continue;
    if (r == GFX_SURF_SMODEL_PRETESS || r == GFX_SURF_SMODEL_CACHED) continue;
    if (r == GFX_SURF_XMODEL_RIGID || r == GFX_SURF_XMODEL_RIGID_SKINNED || r == GFX_SURF_XMODEL_SKINNED ||
        r == GFX_SURF_SMODEL_RIGID || r == GFX_SURF_SMODEL_SKINNED) {
      for (int variant = 1; variant < 4; ++variant) memcpy(table[r][variant], table[r][0], sizeof(table[r][0]));
      continue;
    }
    memset(table[r], TECHNIQUE_LIT, sizeof(table[r]));
  }
  return table;
}

// Walks a view's list, with its own technique type unless `techType` is given.
void Walk(const Ctx &c, int listIndex, int techType = -1) {
  const gfx_draw_list_info_t &info = c.view->drawLists[listIndex];
  const gfx_frame_surfaces_t *surfaces = SurfacesOf(c.view);
  rb_draw_list_t list{};
  int first = info.firstDrawSurf, count = info.drawSurfCount;
  // A list outside the frame's array draws nothing rather than reading past it.
  if (first < 0 || count < 0 || first > surfaces->drawSurfCount || count > surfaces->drawSurfCount - first)
    first = count = 0;
  list.drawSurfs = surfaces->drawSurfs + first;
  list.count = static_cast<uint32_t>(count);
  list.techType = techType >= 0 ? techType : info.baseTechType;
  list.view = c.view;
  list.cameraView = 1;
  list.secondFloatZ = c.view->secondFloatZPass ? 1 : 0;
  list.prepassRestricted = c.view->depthPrepassRestricted;
  Trace("walk %s %d %d%s%s", kListNames[listIndex], list.techType, count, list.prepassRestricted ? " restricted" : "",
        list.secondFloatZ ? " second" : "");
  if (count == 0 || !Bound(c)) return;
  if (list.techType == TECHNIQUE_LIT) list.litTechTypes = LitTechniqueTypes(c);
  RB_DrawSurfList(nullptr, list, c.source, c.state);
}

void SetSunConstants(const Ctx &c) {
  // The sun direction normalised (a zero length counts as 1) with its length, and its colours.
  const float *dir = c.view->sunPosition;
  float length = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
  const float scale = length > 0 ? 1.0f / length : 1.0f;
  if (length == 0) length = 1;
  SetVector(c.source, 36, dir[0] * scale, dir[1] * scale, dir[2] * scale, length);
  SetVector(c.source, 37, c.view->sunDiffuse[0], c.view->sunDiffuse[1], c.view->sunDiffuse[2], c.view->sunDiffuse[3]);
  SetVector(c.source, 38, c.view->sunSpecular[0], c.view->sunSpecular[1], c.view->sunSpecular[2],
            c.view->sunSpecular[3]);
}

bool NullColorSupported() { return gfxRenderTargets[R_RENDERTARGET_SCENE_NV_NULLCOLOR].depthStencil != 0; }

// The float-Z target set to "far" over the view's scene viewport only, with the client's viewport
// quad.
void DrawViewportClear(const Ctx &c) {
  material_t *clear = Material_Find("shadowclear");
  if (!clear || !Bound(c)) return;
  const gfx_viewport_t &vp = c.view->sceneViewport;
  RB_DrawScreenQuad(clear, *RB_ViewportQuad(c.view->localClientNum, vp.x, vp.y, vp.width, vp.height));
}

void DrawDepthPass(const Ctx &c, int target) {
  if (DvarOn("r_reflectionProbeGenerate")) return;
  int techType = TECHNIQUE_DEPTH_PREPASS;
  if (c.view->floatZPass) {
    SelectTarget(c, R_RENDERTARGET_FLOAT_Z);
    DrawViewportClear(c);
    SetVector(c.source, kFloatZConstant, 0, 0, 0, 1);
    techType = TECHNIQUE_BUILD_FLOAT_Z;
  } else {
    SelectTarget(c, target);
  }
  EnableViewScissor(c);
  SetSunConstants(c);
  Walk(c, GFX_LIST_LIT, techType);
  Walk(c, GFX_LIST_DECAL, techType);
  Walk(c, GFX_LIST_LIT_SECOND, techType);
  DisableScissor(c);
}

// The code sampler of the scene resolved after the sun ("resolvedPostSun").
constexpr int kResolvedPostSunSampler = 10;

// The scene's colour copied into a texture of the resolved target's size (scaled when the two
// differ), kept per device; null when the device has no scene or refuses the copy.
struct scene_copy_t {
  uint64_t deviceSerial = 0;
  gfx_image_t image;
};
scene_copy_t g_resolvedPostSun;

const gfx_image_t *CopySceneAfterSun(const Ctx &c) {
  GpuDevice *device = dx.device.get();
  const gfx_render_target_t &scene = gfxRenderTargets[R_RENDERTARGET_SCENE];
  if (!device || !c.state->prim.device || !scene.color) return nullptr;
  const gfx_render_target_t &resolved = gfxRenderTargets[R_RENDERTARGET_RESOLVED_POST_SUN];
  const int width = resolved.width > 0 ? resolved.width : scene.width;
  const int height = resolved.height > 0 ? resolved.height : scene.height;
  if (width <= 0 || height <= 0) return nullptr;
  gfx_image_t &copy = g_resolvedPostSun.image;
  RB_EndTessSurface();
  if (g_resolvedPostSun.deviceSerial != device->Serial()) {
    copy.texture = 0;  // went with the earlier device
    g_resolvedPostSun.deviceSerial = device->Serial();
  }
  if (copy.texture && (copy.width != width || copy.height != height)) {
    R_UnbindImageFromSamplers(&copy, c.state);
    device->DestroyTexture(copy.texture);
    copy.texture = 0;
  }
  if (!copy.texture && !R_MakeCodeTexture(device, &copy, "$resolved_post_sun", GPU_TEX_RGBA8, width, height, false))
    return nullptr;
  R_LogText(
      "context.state->prim.device->StretchRect( gfxRenderTargets[context.state->renderTargetId].surface.color, 0, "
      "imageSurface, 0, D3DTEXF_LINEAR )\n");
  const bool copied = device->CopyImageToTexture(scene.color, copy.texture) == GPU_OK;
  R_LogText("imageSurface->Release()\n");
  return copied ? &copy : nullptr;
}

// The scene as the lit surfaces left it: what the second lit list and the emissive surfaces read.
void ResolveScene(const Ctx &c) {
  SelectTarget(c, R_RENDERTARGET_SCENE);
  Trace("resolve");
  // Without a copy the sampler keeps what it had.
  if (const gfx_image_t *copy = CopySceneAfterSun(c)) c.source->codeImages[kResolvedPostSunSampler] = copy;
}

void DrawLit(const Ctx &c, int pass) {
  Trace("label R_DrawLit");
  SetSunConstants(c);
  if (pass == 0) {
    SelectTarget(c, R_RENDERTARGET_SCENE);
    EnableViewScissor(c);
    Walk(c, GFX_LIST_LIT);
    DisableScissor(c);
  } else if (pass == 1) {
    if (c.view->floatZPass) {
      SelectTarget(c, R_RENDERTARGET_FLOAT_Z);
      SetVector(c.source, kFloatZConstant, 0, 0, 0, 1);
      EnableViewScissor(c);
      Walk(c, GFX_LIST_LIT_SECOND, TECHNIQUE_BUILD_FLOAT_Z);
    } else {
      SelectTarget(c, R_RENDERTARGET_SCENE);
      EnableViewScissor(c);
      Walk(c, GFX_LIST_LIT_SECOND);
    }
    DisableScissor(c);
  }
}

void EndSceneRendering(const Ctx &c) {
  Trace("fence");
  SelectTarget(c, R_RENDERTARGET_SCENE);
  RB_DrawFrameDebugPrimitives(*c.view);
}

// The sun and corona passes read the view through their own record; the query ring turns with
// the frame's number.
gfx_sun_view_t SunView(const Ctx &c) {
  const auto *frame = static_cast<const gfx_backend_frame_t *>(c.view->frame);
  gfx_sun_view_t sun{};
  R_SunViewFromViewInfo(*c.view, frame ? frame->frameCount : 0, &sun);
  return sun;
}

void SunQuery(const Ctx &c) {
  Trace("sun query");
  if (!Bound(c)) return;
  RB_DrawSun(SunView(c), c.view->localClientNum);
  RB_EndTessSurface();
}

void FlareQueries(const Ctx &c) {
  Trace("flare queries");
  if (!Bound(c)) return;
  RB_UpdateCoronas(SunView(c), c.view->localClientNum);
  RB_EndTessSurface();
}

void EndView(const Ctx &c) {
  SelectTarget(c, R_RENDERTARGET_SCENE);
  if (Bound(c)) {
    RB_ApplyPostEffects(c.view);
    SelectTarget(c, R_RENDERTARGET_SCENE);
    // The flare, blind and glare come after the post effects, so no effect blurs or recolours them.
    RB_DrawSunPostEffects(SunView(c), c.view->localClientNum, c.view->sunEffectScale);
    RB_EndTessSurface();
  }
  Trace("end view");
}

bool LightBit(const uint32_t bits[8], int light) {
  return light >= 0 && light < 256 && (bits[light >> 5] >> (light & 31)) & 1;
}

// Each dynamic light with surfaces: its list walked additively into the scene, scissored to the
// light's rectangle on the screen.
void DrawDynamicLights(const Ctx &c) {
  const gfx_view_light_lists_t &lists = R_ViewLightLists(c.view);
  if (lists.drawListCount <= 0) return;
  const gfx_view_parms_t &parms = c.view->viewParms;
  rb_light_view_t lightView{};
  for (int k = 0; k < 3; ++k) {
    lightView.eye[k] = parms.origin[k];
    lightView.left[k] = parms.axis[1][k];
    lightView.up[k] = parms.axis[2][k];
  }
  memcpy(lightView.viewProjection, parms.viewProjectionMatrix, sizeof(lightView.viewProjection));
  RB_ViewSidePlanes(lightView.viewProjection, lightView.sidePlanes);
  lightView.viewport = c.view->sceneViewport;
  const gfx_frame_surfaces_t *surfaces = SurfacesOf(c.view);
  SetSunConstants(c);
  for (int i = 0; i < std::min(lists.drawListCount, MAX_ADDED_DLIGHTS); ++i) {
    const auto &drawList = lists.drawLists[i];
    const gfx_dlight_t &l = drawList.light;
    const rb_light_rect_t rect = RB_DynamicLightRect(lightView, l.origin, l.radius);
    int first = drawList.firstDrawSurf, count = drawList.drawSurfCount;
    if (first < 0 || count < 0 || first > surfaces->drawSurfCount || count > surfaces->drawSurfCount - first)
      first = count = 0;
    SelectTarget(c, R_RENDERTARGET_SCENE);
    Trace("walk light %d %d rect %d %d %d %d", drawList.technique, count, rect.x, rect.y, rect.width, rect.height);
    if (count == 0 || !Bound(c) || rect.width <= 0 || rect.height <= 0) continue;
    rb_list_light_t light{};
    light.type = l.kind;
    light.castsShadow = l.castsShadows != 0;
    for (int k = 0; k < 3; ++k) light.origin[k] = l.origin[k], light.dir[k] = l.dir[k], light.color[k] = l.color[k];
    light.radius = l.radius;
    light.cosOuter = l.cosHalfFovOuter;
    light.cosInner = l.cosHalfFovInner;
    rb_draw_list_t list{};
    list.drawSurfs = surfaces->drawSurfs + first;
    list.count = static_cast<uint32_t>(count);
    list.techType = drawList.technique;
    list.view = c.view;
    list.light = &light;
    list.cameraView = 1;
    R_EnableScissor(c.state->prim.device, rect.x, rect.y, rect.width, rect.height);
    RB_DrawSurfList(nullptr, list, c.source, c.state);
    DisableScissor(c);
  }
}

// The spot shadows' tiles: the first tile of each target clears it (colour 1, depth 1).
void DrawSpotShadowMaps(const Ctx &c) {
  const gfx_view_spot_shadows_t &spots = R_ViewSpotShadows(c.view);
  for (int s = 0; s < std::clamp(spots.count, 0, GFX_MAX_SPOT_SHADOWS); ++s) {
    const gfx_spot_shadow_setup_t &shadow = spots.shadows[s];
    SelectTarget(c, shadow.renderTarget);
    Trace("spot shadow %d tile %d %d %d %d", spots.light[s], shadow.tile.x, shadow.tile.y, shadow.tile.width,
          shadow.tile.height);
    if (RB_SpotShadowSteps(shadow.clear, true).clear) {
      const float white[4] = {1, 1, 1, 1};
      Clear(c, white, 3);  // colour and depth
    }
    // The casters through the shadow's own matrices into its tile.
    const gfx_frame_surfaces_t *surfaces = SurfacesOf(c.view);
    int first = shadow.casterFirst, count = shadow.casterCount;
    // A list outside the frame's array draws nothing rather than reading past it.
    if (first < 0 || count < 0 || first > surfaces->drawSurfCount || count > surfaces->drawSurfCount - first)
      first = count = 0;
    Trace("walk spot shadow %d %d %d", s, shadow.casterTechType, count);
    if (count == 0) continue;
    static gfx_cmd_buf_source_state_t source;
    RB_InitSceneViewSource(*c.view, *c.source, &source);
    // This source's versions start afresh: the registers must not keep another source's matrices.
    memset(c.state->vertexConstCache, 0, sizeof(c.state->vertexConstCache));
    memset(c.state->pixelConstCache, 0, sizeof(c.state->pixelConstCache));
    memcpy(source.viewMatrix, shadow.view.viewMatrix, sizeof(source.viewMatrix));
    memcpy(source.projectionMatrix, shadow.view.projectionMatrix, sizeof(source.projectionMatrix));
    memcpy(source.viewProjectionMatrix, shadow.view.viewProjectionMatrix, sizeof(source.viewProjectionMatrix));
    const Ctx sc{c.view, &source, c.state};
    float offset[4];
    RB_SpotShadowPolygonOffset(R_DvarFloat("sm_polygonOffsetBias", 0.5f), R_DvarFloat("sm_polygonOffsetScale", 2),
                               offset);
    SetVector(&source, 9, offset[0], offset[1], offset[2], offset[3]);
    source.sceneViewport[0] = shadow.tile.x;
    source.sceneViewport[1] = shadow.tile.y;
    source.sceneViewport[2] = shadow.tile.width;
    source.sceneViewport[3] = shadow.tile.height;
    SelectTarget(sc, shadow.renderTarget);
    if (c.state->prim.device)
      R_EnableScissor(c.state->prim.device, shadow.tile.x, shadow.tile.y, shadow.tile.width, shadow.tile.height);
    rb_draw_list_t list{};
    list.drawSurfs = surfaces->drawSurfs + first;
    list.count = static_cast<uint32_t>(count);
    list.techType = shadow.casterTechType;
    list.view = c.view;
    if (Bound(sc)) RB_DrawSurfList(nullptr, list, &source, c.state);
    DisableScissor(sc);
    memset(c.state->vertexConstCache, 0, sizeof(c.state->vertexConstCache));
    memset(c.state->pixelConstCache, 0, sizeof(c.state->pixelConstCache));
  }
}

// The sun partitions: each one's casters into its 1,024 rows of the sun shadow map through the
// partition's own matrices, the near one clearing the map first, each scissored to its viewport.
void DrawSunShadowPartitions(const Ctx &c) {
  const gfx_sun_shadow_t &sun = R_ViewSunShadow(c.view);
  const gfx_frame_surfaces_t *surfaces = SurfacesOf(c.view);
  // The source is large: one per process, used only by the thread that draws.
  static gfx_cmd_buf_source_state_t source;
  const bool colourOnOldPath = R_DvarInt("r_rendererInUse", 1) == 0 && !gfxMetrics.shadowmapBuildDepth;
  for (int p = 0; p < 2; ++p) {
    const gfx_sun_partition_t &partition = sun.partitions[p];
    const gfx_sun_partition_draw_list_t &drawList = sun.drawLists[p];
    RB_InitSceneViewSource(*c.view, *c.source, &source);
    // Each partition's source starts its versions afresh: the registers must not take the other
    // partition's matrices for this one's.
    memset(c.state->vertexConstCache, 0, sizeof(c.state->vertexConstCache));
    memset(c.state->pixelConstCache, 0, sizeof(c.state->pixelConstCache));
    memcpy(source.viewMatrix, partition.viewMatrix, sizeof(source.viewMatrix));
    memcpy(source.projectionMatrix, partition.projectionMatrix, sizeof(source.projectionMatrix));
    memcpy(source.viewProjectionMatrix, partition.viewProjectionMatrix, sizeof(source.viewProjectionMatrix));
    const Ctx pc{c.view, &source, c.state};
    SetSunConstants(pc);
    float offset[4];
    RB_SunShadowPolygonOffset(sun.depthScale, colourOnOldPath, R_DvarFloat("sm_polygonOffsetBias", 0.5f),
                              R_DvarFloat("sm_polygonOffsetScale", 2), offset);
    SetVector(&source, 9, offset[0], offset[1], offset[2], offset[3]);
    const rb_sun_partition_rects_t rects = RB_SunPartitionRects(p, partition.viewport);
    source.sceneViewport[0] = rects.viewport.x;
    source.sceneViewport[1] = rects.viewport.y;
    source.sceneViewport[2] = rects.viewport.width;
    source.sceneViewport[3] = rects.viewport.height;
    SelectTarget(pc, R_RENDERTARGET_SHADOWMAP_SUN);
    if (rects.clear) {
      const float white[4] = {1, 1, 1, 1};
      Clear(pc, white, 3);  // colour and depth
    }
    int first = drawList.firstDrawSurf, count = drawList.staticCount + drawList.dynamicCount;
    // A list outside the frame's array draws nothing rather than reading past it.
    if (drawList.view != c.view || first < 0 || count < 0 || first > surfaces->drawSurfCount ||
        count > surfaces->drawSurfCount - first)
      first = count = 0;
    Trace("walk sun partition %d %d %d", p, drawList.techType, count);
    if (count == 0) continue;
    if (c.state->prim.device) {
      R_EnableScissor(c.state->prim.device, rects.scissor.x, rects.scissor.y, rects.scissor.width,
                      rects.scissor.height);
    }
    rb_draw_list_t list{};
    list.drawSurfs = surfaces->drawSurfs + first;
    list.count = static_cast<uint32_t>(count);
    list.techType = drawList.techType;
    list.view = c.view;
    if (Bound(pc)) RB_DrawSurfList(nullptr, list, &source, c.state);
    DisableScissor(pc);
  }
  // The registers hold the partitions' constants under versions of another source.
  memset(c.state->vertexConstCache, 0, sizeof(c.state->vertexConstCache));
  memset(c.state->pixelConstCache, 0, sizeof(c.state->pixelConstCache));
}

// A shadow map as the lit surfaces read it: the depth its casters left, copied into a depth texture
// of the pass's own (one per map) that the lit shaders sample through a comparison sampler; null
// when the device has no map, no depth textures or refuses the copy, and the light then shines
// unshadowed.
const gfx_image_t *ShadowLookupImage(int target, int width, int height, const char *name) {
  GpuDevice *device = dx.device.get();
  const gfx_render_target_t &map = gfxRenderTargets[target];
  if (!device || !map.depthStencil || map.width != width || map.height != height ||
      !device->Caps().textureFormats[GPU_TEX_DEPTH])
    return nullptr;
  struct Copy {
    uint64_t deviceSerial = 0;
    gfx_image_t image;
  };
  static Copy copies[2];
  Copy &copy = copies[target == R_RENDERTARGET_SHADOWMAP_SUN ? 0 : 1];
  if (copy.deviceSerial != device->Serial()) {
    copy.image.texture = 0;  // went with the earlier device
    copy.deviceSerial = device->Serial();
  }
  if (!copy.image.texture && !R_MakeCodeTexture(device, &copy.image, name, GPU_TEX_DEPTH, width, height, false))
    return nullptr;
  RB_EndTessSurface();
  return device->CopyImageToTexture(map.depthStencil, copy.image.texture) == GPU_OK ? &copy.image : nullptr;
}
const gfx_image_t *SunShadowLookupImage() {
  return ShadowLookupImage(R_RENDERTARGET_SHADOWMAP_SUN, 1024, 2048, "$shadowmap_sun_lookup");
}
// The images the spot shadows of the view being drawn are read from: the spot map's copy and, for
// the quality tiles, the sun map's.
const gfx_image_t *g_spotShadowImages[2];

// Steps 1-3 of the fullbright and debug recipes: a full clear, then three lists.
void SimpleLists(const Ctx &c, bool decalScissor) {
  SelectTarget(c, R_RENDERTARGET_SCENE);
  float color[4];
  R_GetClearColor(color);
  Clear(c, color, RB_CLEAR_ALL);
  for (int list : {GFX_LIST_LIT, GFX_LIST_DECAL, GFX_LIST_EMISSIVE}) {
    SetSunConstants(c);
    SelectTarget(c, R_RENDERTARGET_SCENE);
    const bool scissor = list != GFX_LIST_DECAL || decalScissor;
    if (scissor) EnableViewScissor(c);
    Walk(c, list);
    if (scissor) DisableScissor(c);
  }
}
}  // namespace

void RB_SetSceneTrace(std::vector<std::string> *trace) { g_trace = trace; }

void RB_StandardDrawCommands(gfx_view_info_t *view, gfx_cmd_buf_source_state_t *source, gfx_cmd_buf_state_t *state) {
  const Ctx c{view, source, state};
  Trace("label RB_StandardDrawCommands");
  // 1: shadow maps.
  source->codeImages[GFX_CODE_SAMPLER_SHADOWMAP_SUN] = nullptr;
  source->codeImages[GFX_CODE_SAMPLER_SHADOWMAP_SPOT] = nullptr;
  g_spotShadowImages[0] = g_spotShadowImages[1] = nullptr;
  // This view's lit walks set the primary light's inputs afresh, the sun's lookup among them.
  source->shadowLookupOwner = nullptr;
  source->primaryLight = 0;
  if (view->shadowType == 2) {
    const int sun = rgWorld ? rgWorld->sunPrimaryLightIndex : 0;
    if (sun > 0 && LightBit(view->shadowCastingLights, sun)) {
      Trace("sun shadow maps");
      DrawSunShadowPartitions(c);
      // The device's comparison sampler filters the answers of neighbouring texels.
      source->codeImages[GFX_CODE_SAMPLER_SHADOWMAP_SUN] = SunShadowLookupImage();
      source->codeSamplerStates[GFX_CODE_SAMPLER_SHADOWMAP_SUN] = RB_ShadowLookupSamplerState();
      // The far partition's coordinates from the near one's, as the scene set them for the view.
      const float *sw = view->shadowmapSwitchPartition, *scale = view->shadowmapScale;
      SetVector(source, 33, sw[0], sw[1], sw[2], sw[3]);
      SetVector(source, 34, scale[0], scale[1], scale[2], scale[3]);
    }
    Trace("spot shadow maps");
    DrawSpotShadowMaps(c);
    // The maps the spot shadows were drawn into, as the lit passes read them.
    const gfx_view_spot_shadows_t &spots = R_ViewSpotShadows(view);
    bool spotMap = false, sunMap = false;
    for (int s = 0; s < std::clamp(spots.count, 0, GFX_MAX_SPOT_SHADOWS); ++s)
      (spots.shadows[s].renderTarget == R_RENDERTARGET_SHADOWMAP_SUN ? sunMap : spotMap) = true;
    if (spotMap)
      g_spotShadowImages[1] = ShadowLookupImage(R_RENDERTARGET_SHADOWMAP_SPOT, 512, 2048, "$shadowmap_spot_lookup");
    if (sunMap) g_spotShadowImages[0] = SunShadowLookupImage();
  }
  // 2: float Z.
  Trace("label Float Z");
  const bool needsFloatZ = view->needsFloatZ;
  view->needsFloatZ = true;
  SelectTarget(c, R_RENDERTARGET_FLOAT_Z);
  const float white[4] = {1, 1, 1, 1};
  Clear(c, white, RB_CLEAR_ALL);
  view->floatZPass = true;
  view->secondFloatZPass = false;
  DrawDepthPass(c, R_RENDERTARGET_FLOAT_Z);
  // 3: the scene clear.
  bool prepassWanted = DvarOn("r_depthPrepass"), fullClear = true;
  if (dx.multiSampleType == 0) prepassWanted = fullClear = false;
  // 4
  SelectTarget(c, R_RENDERTARGET_SCENE);
  float color[4];
  const bool requested = R_GetClearColor(color);
  if (DvarOn("r_multiGpu") || requested || fullClear) {
    if (!requested) color[0] = color[1] = color[2] = color[3] = 0;
    Clear(c, color, RB_CLEAR_ALL);
  }
  // 5: the depth prepass.
  Trace("label R_DepthPrepass");
  view->floatZPass = view->secondFloatZPass = false;
  const int prepassTarget = NullColorSupported() ? R_RENDERTARGET_SCENE_NV_NULLCOLOR : R_RENDERTARGET_SCENE;
  view->depthPrepassRestricted = !prepassWanted;
  DrawDepthPass(c, prepassTarget);
  view->depthPrepassRestricted = false;
  if (prepassTarget != R_RENDERTARGET_SCENE) SelectTarget(c, R_RENDERTARGET_SCENE);
  // 6
  view->needsFloatZ = needsFloatZ;
  // 7-8
  DrawLit(c, 0);
  // The shadow cookies darken what the lit surfaces left, before the scene is resolved.
  if (view->shadowType == 1) RB_DrawShadowCookies(view, *source, state, g_trace);
  ResolveScene(c);
  // 9: the post-effect source.
  SelectTarget(c, R_RENDERTARGET_POST_EFFECT_SRC);
  const float black[4] = {0, 0, 0, 0};
  Clear(c, black, 1);
  Walk(c, GFX_LIST_EMISSIVE_REFLECTED);
  DisableScissor(c);
  // 10
  DrawLit(c, 1);
  // 11: the second float Z.
  SelectTarget(c, R_RENDERTARGET_FLOAT_Z);
  view->floatZPass = view->secondFloatZPass = true;
  SetVector(source, kFloatZConstant, 0, 0, 0, 1);
  Walk(c, GFX_LIST_LIT_SECOND, TECHNIQUE_BUILD_FLOAT_Z);
  SelectTarget(c, R_RENDERTARGET_SCENE);
  view->floatZPass = view->secondFloatZPass = false;
  // 12
  Trace("label R_DrawDecal");
  SetSunConstants(c);
  SelectTarget(c, R_RENDERTARGET_SCENE);
  EnableViewScissor(c);
  Walk(c, GFX_LIST_DECAL);
  DisableScissor(c);
  // 13: occlusion queries.
  SelectTarget(c, R_RENDERTARGET_SCENE);
  SunQuery(c);
  if (!DvarOn("r_reflectionProbeGenerate")) FlareQueries(c);
  // 14
  Trace("dynamic lights");
  DrawDynamicLights(c);
  // 15
  ResolveScene(c);
  // 16
  Trace("label emissive");
  SetVector(source, kFloatZConstant, 0, 0, 1, 1);
  Walk(c, GFX_LIST_EMISSIVE);
  DisableScissor(c);
  // 17-18
  EndSceneRendering(c);
  EndView(c);
}

void RB_FullbrightDrawCommands(gfx_view_info_t *view, gfx_cmd_buf_source_state_t *source,
                               gfx_cmd_buf_state_t *state) {
  const Ctx c{view, source, state};
  SimpleLists(c, true);
  SelectTarget(c, R_RENDERTARGET_SCENE);
  SunQuery(c);
  EndSceneRendering(c);
}

void RB_DebugShaderDrawCommands(gfx_view_info_t *view, gfx_cmd_buf_source_state_t *source,
                                gfx_cmd_buf_state_t *state) {
  const Ctx c{view, source, state};
  SimpleLists(c, false);
  EndSceneRendering(c);
}

void RB_DrawSceneView(gfx_view_info_t *view, gfx_cmd_buf_source_state_t *source, gfx_cmd_buf_state_t *state) {
  switch (gfxLightingMode) {
    case 1:
      RB_FullbrightDrawCommands(view, source, state);
      break;
    case 2:
      RB_DebugShaderDrawCommands(view, source, state);
      break;
    case 3:
      RB_StandardDrawCommands(view, source, state);
      break;
    default: {
      const Ctx c{view, source, state};
      SelectTarget(c, R_RENDERTARGET_FRAME_BUFFER);
      break;
    }
  }
}

void RB_InitSceneViewSource(const gfx_view_info_t &view, const gfx_cmd_buf_source_state_t &frameSource,
                            gfx_cmd_buf_source_state_t *source) {
  R_InitCmdBufSourceState(source);
  memcpy(source->codeImages, frameSource.codeImages, sizeof(source->codeImages));
  memcpy(source->codeSamplerStates, frameSource.codeSamplerStates, sizeof(source->codeSamplerStates));
  memcpy(source->vectors, frameSource.vectors, sizeof(source->vectors));
  source->time = frameSource.time;
  const gfx_view_parms_t &parms = view.viewParms;
  memcpy(source->viewMatrix, parms.viewMatrix, sizeof(source->viewMatrix));
  memcpy(source->projectionMatrix, parms.projectionMatrix, sizeof(source->projectionMatrix));
  memcpy(source->viewProjectionMatrix, parms.viewProjectionMatrix, sizeof(source->viewProjectionMatrix));
  // The walks place the world at the eye offset: with no offset, world positions are absolute.
  source->eyeOffset[0] = source->eyeOffset[1] = source->eyeOffset[2] = 0;
  source->eyeOffset[3] = 1;
  source->sceneViewport[0] = view.sceneViewport.x;
  source->sceneViewport[1] = view.sceneViewport.y;
  source->sceneViewport[2] = view.sceneViewport.width;
  source->sceneViewport[3] = view.sceneViewport.height;
  source->viewportIsTarget = 0;
  source->viewportDirty = true;
  source->viewMode = VIEW_MODE_3D;
  source->viewTime = view.sceneTime;
  source->defaultDepthRange = 0;  // a camera's source: the scene range
  gfx_placement_t identity{};
  identity.quat[3] = 1;
  identity.scale = 1;
  R_SetModelPlacement(source, identity);
}

bool RB_DrawFrameSceneView(const gfx_backend_frame_t *frame, const gfx_cmd_buf_source_state_t &frameSource,
                           gfx_cmd_buf_state_t *state) {
  if (!frame || !frame->sceneViews || frame->viewInfoCount <= 0) return false;
  const int index = frame->viewInfoIndex;
  if (index < 0 || index >= frame->viewInfoCount || index >= GFX_MAX_SCENE_VIEWS) return false;
  gfx_view_info_t *view = &frame->sceneViews[index];
  // The source is large: one per process, used only by the thread that draws.
  static gfx_cmd_buf_source_state_t source;
  RB_InitSceneViewSource(*view, frameSource, &source);
  RB_DrawSceneView(view, &source, state);
  // The registers hold the view's constants now, under versions of another source.
  memset(state->vertexConstCache, 0, sizeof(state->vertexConstCache));
  memset(state->pixelConstCache, 0, sizeof(state->pixelConstCache));
  RB_DrawDebugDisplays();
  return true;
}

void R_EnableScissor(GpuDevice *device, int x, int y, int width, int height) {
  R_LogText("device->SetRenderState( D3DRS_SCISSORTESTENABLE, 1 )\n");
  device->SetRenderState(GPU_RS_SCISSORTESTENABLE, 1);
  R_LogText("device->SetScissorRect( &scissor )\n");
  device->SetScissorRect(x, y, width, height);
}

void R_DisableScissor(GpuDevice *device) {
  R_LogText("device->SetRenderState( D3DRS_SCISSORTESTENABLE, 0 )\n");
  device->SetRenderState(GPU_RS_SCISSORTESTENABLE, 0);
}

const gfx_image_t *RB_ResolvedPostSunImage() {
  const GpuDevice *device = dx.device.get();
  const gfx_image_t &copy = g_resolvedPostSun.image;
  return device && copy.texture && g_resolvedPostSun.deviceSerial == device->Serial() ? &copy : nullptr;
}

uint8_t RB_ShadowLookupSamplerState() {
  // Linear and clamped: the comparison sampler blends the answers of the four nearest texels, so a
  // shadow's edge shades over a texel instead of stepping.
  return static_cast<uint8_t>(gfxMetrics.shadowmapSamplerState ? gfxMetrics.shadowmapSamplerState : 0x62);
}

const gfx_image_t *RB_SpotShadowImage(int renderTarget) {
  return renderTarget == R_RENDERTARGET_SHADOWMAP_SUN    ? g_spotShadowImages[0]
         : renderTarget == R_RENDERTARGET_SHADOWMAP_SPOT ? g_spotShadowImages[1]
                                                         : nullptr;
}
