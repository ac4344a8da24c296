// The scene driver: the scene begin, R_RenderScene with the view's matrices, viewports and level of
// detail, and the per-view driver that orders and waits for the work of each step.
#include "gfx/r_scene.h"

#include <cmath>
#include <cstring>

#include "gfx/gfx_device.h"
#include "gfx/gfx_world.h"
#include "gfx/r_cmds.h"
#include "gfx/r_entity_vis.h"
#include "gfx/r_fog.h"
#include "gfx/r_light_dynamic.h"
#include "gfx/r_font.h"
#include "gfx/r_tables.h"
#include "gfx/r_visibility.h"
#include "gfx/r_workers.h"
#include "gfx/r_model_scene.h"
#include "gfx/r_light_shadowed.h"
#include "gfx/rb_state.h"
#include "gfx/r_light_surfaces.h"
#include "gfx/r_light_defs.h"
#include "gfx/r_light_cookies.h"
#include "universal/universal_public.h"

// Takes a caller's view definition to filled draw lists. A scene record, one of two, holds the
// views and the frame's time, fog and sun; R_BeginScene fills the latter, and R_RenderScene then
// derives a view's matrices, viewports and level-of-detail scales and runs the view's steps. Those
// steps are ordered so that worker commands are waited for before their results are combined,
// sorted or drawn. R_BeginScene must come first for a record, because each view copies its time,
// origin offset and sun from there. Culling may use a locked view while drawing uses the real one.
gfx_lod_parms_t rg_lodParms[GFX_MAX_LOCAL_CLIENTS];
// The start values are those the view step sets for ratio 1: map size 1024 and partition scale 4 /
// 1.
gfx_shadow_map_scale_t rg_shadowMapScale = {1, 1024, 4, false, false};

namespace {
struct gfx_scene_record_t {
  gfx_view_info_t views[GFX_MAX_SCENE_VIEWS];
  gfx_scene_frame_t scene;
};
gfx_scene_record_t g_records[2];
gfx_scene_record_t *g_current = &g_records[0];

// Captured in R_BeginScene when r_lockPvs is modified, and used for culling and the
// level-of-detail origin while that setting is on.
gfx_view_parms_t g_lockedViewParms;

const char *g_steps[64];
int g_stepCount;
// Keeps the pointer and not the text, so a name must be a literal or live as long. Names past the
// 64th are not recorded.
void Step(const char *name) {
  if (g_stepCount < 64) g_steps[g_stepCount++] = name;
}

const dvar_t *Find(const char *name) { return Dvar_FindVar(name); }
// A dvar that is not a bool counts as on when its integer reading is not zero, which covers
// settings stored as another type.
bool DvarBool(const char *name, bool fallback = false) {
  const dvar_t *d = Find(name);
  if (!d) return fallback;
  if (d->type == DVAR_TYPE_BOOL) return d->current.enabled;
  return R_DvarInt(name, fallback ? 1 : 0) != 0;
}
// A dvar of another type, such as an integer, gives the fallback and is not converted.
float DvarFloat(const char *name, float fallback) {
  const dvar_t *d = Find(name);
  return d && d->type == DVAR_TYPE_FLOAT ? d->current.value : fallback;
}
void DvarColor3(const char *name, float *out, float fallback) {
  const dvar_t *d = Find(name);
  for (int i = 0; i < 3; ++i)
    out[i] = d && (d->type == DVAR_TYPE_FLOAT_3 || d->type == DVAR_TYPE_FLOAT_4) ? d->current.vector[i] : fallback;
}

float Dot(const float *a, const float *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// A number out of range becomes client 0, not the nearest valid client.
int ClampClient(int localClientNum) {
  return localClientNum < 0 || localClientNum >= GFX_MAX_LOCAL_CLIENTS ? 0 : localClientNum;
}

// Wrapped to -180..180 degrees.
float AngleNormalize180(float angle) {
  // The remainder keeps its sign and lies within 360 of zero, so one correction is enough: 270
  // becomes -90 and -270 becomes 90.
  angle = std::fmod(angle, 360.0f);
  if (angle > 180.0f) angle -= 360.0f;
  if (angle < -180.0f) angle += 360.0f;
  return angle;
}

// Sources are applied in rising priority: the world's sun, then the override's direction and
// colour. The tweak setting does not move the sun here; it feeds the two shadow flags alone.
// Without a world or an override the record keeps its earlier values.
void SetupSceneSun(const gfx_view_def_t *viewDef) {
  gfx_scene_frame_t &scene = g_current->scene;
  if (rgWorld) {
    memcpy(scene.sunColor, rgWorld->sunLightColor, sizeof(scene.sunColor));
    // The sun light's direction towards the sun; the parsed settings hold pitch and yaw in degrees.
    memcpy(scene.sunDirection, rgWorld->sunLight.dir, sizeof(scene.sunDirection));
  }
  const gfx_sun_override_t *sun = gfx_hooks.sunOverride ? gfx_hooks.sunOverride(viewDef->localClientNum) : nullptr;
  const bool scripted = sun && sun->directionActive;
  if (scripted) {
    if (!sun->directionTransition) {
      memcpy(scene.sunDirection, sun->direction, sizeof(scene.sunDirection));
    } else {
      const int span = sun->endTime - sun->startTime;
      // A zero span counts as finished. From 1000 to 3000, time 1500 gives 0.25; times outside the
      // span are clamped to its ends.
      float f = span ? static_cast<float>(viewDef->time - sun->startTime) / static_cast<float>(span) : 1.0f;
      f = f < 0 ? 0 : (f > 1 ? 1 : f);
      float dir[3];
      for (int i = 0; i < 3; ++i) dir[i] = sun->startDirection[i] + (sun->endDirection[i] - sun->startDirection[i]) * f;
      const float length = std::sqrt(Dot(dir, dir));
      // Blending two opposite directions passes through zero length, where the vector is stored
      // undivided.
      for (int i = 0; i < 3; ++i) scene.sunDirection[i] = length > 0 ? dir[i] / length : dir[i];
    }
  }
  if (sun && sun->colorActive) memcpy(scene.sunColor, sun->color, sizeof(scene.sunColor));
  const dvar_t *tweak = Find("r_lightTweakSunDirection");
  bool tweaked = false, fast = false;
  if (tweak && (tweak->type == DVAR_TYPE_FLOAT_2 || tweak->type == DVAR_TYPE_FLOAT_3)) {
    for (int i = 0; i < (tweak->type == DVAR_TYPE_FLOAT_2 ? 2 : 3); ++i)
      tweaked = tweaked || tweak->current.vector[i] != tweak->reset.vector[i];
    // Signed differences: only an increase of more than 5 degrees counts.
    for (int i = 0; i < 2; ++i)
      fast = fast || AngleNormalize180(tweak->current.vector[i]) - AngleNormalize180(tweak->reset.vector[i]) > 5.0f;
  }
  // The tweaked flag needs sm_enable, while the fast flag below is set regardless of it.
  scene.sunDirectionTweaked = DvarBool("sm_enable") && (scripted || tweaked);
  scene.fastSunShadow = scripted || fast;
}

// The record is one of four views: the record's 2-D run of the view starts at the list's write
// position now, unless the view was marked as having none.
int g_viewWarnedFrame = -1;

void SetupFilmFromDvars(gfx_film_def_t *film) {
  film->enabled = DvarBool("r_filmTweakEnable");
  film->contrast = DvarFloat("r_filmTweakContrast", 1);
  film->brightness = DvarFloat("r_filmTweakBrightness", 0);
  film->desaturation = DvarFloat("r_filmTweakDesaturation", 0);
  film->invert = DvarBool("r_filmTweakInvert");
  DvarColor3("r_filmTweakLightTint", film->lightTint, 1);
  DvarColor3("r_filmTweakDarkTint", film->darkTint, 1);
}

void SetupGlowFromDvars(gfx_glow_def_t *glow) {
  glow->enabled = DvarBool("r_glowTweakEnable");
  glow->bloomCutoff = DvarFloat("r_glowTweakBloomCutoff", 0.5f);
  glow->bloomDesaturation = DvarFloat("r_glowTweakBloomDesaturation", 0);
  glow->bloomIntensity = DvarFloat("r_glowTweakBloomIntensity0", 1);
  glow->radius = DvarFloat("r_glowTweakRadius0", 5);
  glow->rayExpansion = DvarFloat("r_glowTweakRayExpansion", 0);
  glow->rayIntensity = DvarFloat("r_glowTweakRayIntensity", 0);
}

void StatmonText(const char *text, float y) {
  if (!DvarBool("cg_draw2D", true)) return;
  R_AddCmdDrawText(text, R_TEXT_ALL_CHARS, R_RegisterFont("fonts/consoleFont", 0), 0, y, 1.5f, 2.0f, 0, nullptr, 0);
}

// A dvar that is missing or not a vector type gives the fallback for every component.
void DvarVector(const char *name, float *out, int count, float fallback) {
  const dvar_t *d = Find(name);
  const bool vector = d && (d->type == DVAR_TYPE_FLOAT_2 || d->type == DVAR_TYPE_FLOAT_3 ||
                            d->type == DVAR_TYPE_FLOAT_4 || d->type == DVAR_TYPE_COLOR);
  for (int i = 0; i < count; ++i) out[i] = vector ? d->current.vector[i] : fallback;
}

// An overlay's tints and strengths from the settings of one family ("r_flameFX", ...).
void OverlayFromDvars(const char *family, gfx_overlay_fx_def_t *fx) {
  // The formatted name is temporary text, so each one is used up in the call it is built for and
  // not kept.
  const auto name = [family](const char *field) { return va("%s_%s", family, field); };
  DvarVector(name("darkTint"), fx->darkTint, 3, 0);
  DvarVector(name("lightTint"), fx->lightTint, 3, 1);
  fx->brightness = DvarFloat(name("brightness"), 0);
  fx->contrast = DvarFloat(name("contrast"), 1);
  fx->desaturation = DvarFloat(name("desaturation"), 0);
  fx->invert = false;
  DvarVector(name("distortionScaleFactor"), fx->distortionScaleFactor, 2, 0);
  fx->magnitude = DvarFloat(name("magnitude"), 0);
}

void ReviveTintFromDvars(const char *part, gfx_revive_tint_t *tint) {
  DvarVector(va("r_reviveFX_darkTint%s", part), tint->darkTint, 3, 0);
  DvarVector(va("r_reviveFX_lightTint%s", part), tint->lightTint, 3, 1);
  tint->brightness = DvarFloat(va("r_reviveFX_brightness%s", part), 0);
  tint->contrast = DvarFloat(va("r_reviveFX_contrast%s", part), 1);
  tint->desaturation = DvarFloat(va("r_reviveFX_desaturation%s", part), 0);
}

// Poison replaces the view's own blur and does not add to it. Needs view->sceneTime to be set
// already, as the blur swings with time.
void PoisonBlur(const gfx_scene_setup_t &setup, gfx_view_info_t *view) {
  float amount = setup.poisonAmount;
  if (DvarBool("r_poisonFX_debug_enable")) amount = DvarFloat("r_poisonFX_debug_amount", 0);
  // The view's own blur (the menus'), unless the poison's takes over.
  view->blurAmount = setup.blur > 0 ? setup.blur : 0;
  view->poisonAmount = amount;
  if (amount <= 0) return;
  float p = DvarFloat("r_poisonFX_pulse", 1) - 1;
  if (p < 0) p = 0;
  // Eases the pulse: settings of 1, 1.5 and 2 give 0, 0.5 and 1, the share of the faster wave in
  // the mix.
  p = p * p * (3 - 2 * p);
  const float t = view->sceneTime;
  const float lo = DvarFloat("r_poisonFX_blurMin", 0);
  const float span = DvarFloat("r_poisonFX_blurMax", 0) - lo;
  // Both waves swing between the minimum and maximum blur; this one repeats every 4.8 seconds and
  // the next every 2.4.
  const float b1 = (std::sin(t * 7.853982f / 6) + 1) * 0.5f * span + lo;
  const float b2 = (std::sin(t * 7.853982f / 3) + 1) * 0.5f * span + lo;
  view->blurAmount = amount * (b1 * (1 - p) + b2 * p);
}

// A draw list is a range of the frame's shared surface array. The callers' partial ranges do not
// overlap: lit takes 0 to 2, decal 3 to 9, emissive 10 to 15 and reflected emissive 16 to 18.
void FillDrawList(gfx_view_info_t *view, int list, int techType, int firstPartial, int partialCount) {
  gfx_draw_list_info_t &info = view->drawLists[list];
  info = {};
  info.baseTechType = techType;
  info.viewInfo = view;
  for (int i = 0; i < 3; ++i) info.eyeOffset[i] = view->viewParms.origin[i];
  info.eyeOffset[3] = 1;
  info.cameraView = 1;
  gfx_frame_surfaces_t *surfaces = R_FrameSurfaces();
  // Noted before the merge appends, so that the count afterwards is the difference. With no
  // partial lists the range is empty.
  info.firstDrawSurf = surfaces->drawSurfCount;
  if (partialCount > 0) R_MergeDrawSurfLists(firstPartial, partialCount);
  info.drawSurfCount = surfaces->drawSurfCount - info.firstDrawSurf;
}

// Runs a view's steps in a fixed order. The culling view and the slot are the same unless
// r_lockPvs is on; then visibility comes from the frozen view, while the matrices drawn with are
// the slot's.
void RenderSceneView(const gfx_scene_setup_t &setup, const gfx_view_parms_t *cullingView,
                     const gfx_view_parms_t *slot, int localClientNum) {
  g_stepCount = 0;
  // 1
  const int viewIndex = R_TakeSceneView();
  Step("take scene view");
  // Returns before the shared shadow scale is changed, so a dropped view leaves it as the previous
  // view set it.
  if (viewIndex < 0) return;
  gfx_view_info_t *view = &g_current->views[viewIndex];
  gfx_scene_frame_t &scene = g_current->scene;
  // 2
  int shadowType = DvarBool("sm_enable") ? 2 : (DvarBool("sc_enable") ? 1 : 0);
  rg_shadowMapScale.notFullScreen = !setup.isRenderingFullScreen;
  // The snapped shadow scale applies to this renderer value alone; others get ratio 1 and a 1024
  // map.
  if (R_DvarInt("r_rendererInUse", 0) == 1) {
    R_SnapSunShadowScale(DvarFloat("sm_sunShadowScale", 1), &rg_shadowMapScale.ratio, &rg_shadowMapScale.mapSize);
  } else {
    rg_shadowMapScale.ratio = 1;
    rg_shadowMapScale.mapSize = 1024;
  }
  rg_shadowMapScale.partitionScale = 4 / rg_shadowMapScale.ratio;
  rg_shadowMapScale.sunShadowActive = false;
  Step("shadow type");
  // 3
  *view = {};
  view->frame = R_FrontEndFrame();
  view->sceneTimeMsec = scene.sceneTimeMsec;
  view->sceneTime = scene.sceneTime;
  memcpy(view->sceneOriginOffset, scene.sceneOriginOffset, sizeof(view->sceneOriginOffset));
  view->viewParms = *slot;
  view->sceneViewport = setup.sceneViewport;
  view->displayViewport = setup.displayViewport;
  view->scissorViewport = setup.scissorViewport;
  view->shadowType = shadowType;
  view->localClientNum = localClientNum;
  view->isRenderingFullScreen = setup.isRenderingFullScreen;
  view->needsFloatZ = false;
  view->sunEffectScale = setup.sunEffectScale;
  view->glare = setup.glare;
  if (setup.primaryLights && rgWorld) {
    // The count is cut to the size of the view's light array, which bounds the copy below.
    view->primaryLightCount = rgWorld->primaryLightCount < GFX_MAX_PRIMARY_LIGHTS ? rgWorld->primaryLightCount
                                                                                  : GFX_MAX_PRIMARY_LIGHTS;
    if (view->primaryLightCount > 0)
      memcpy(view->primaryLights, setup.primaryLights,
             static_cast<size_t>(view->primaryLightCount) * GFX_PRIMARY_LIGHT_BYTES);
  } else if (rgWorld) {
    // A view that brings no light records takes the world's own.
    // Built apart and copied: the view's records are bytes, not aligned for the light record.
    static gfx_world_light_t worldLights[GFX_MAX_PRIMARY_LIGHTS];
    view->primaryLightCount = R_GetPrimaryLightDefs(*rgWorld, worldLights, GFX_MAX_PRIMARY_LIGHTS);
    memcpy(view->primaryLights, worldLights, static_cast<size_t>(view->primaryLightCount) * GFX_PRIMARY_LIGHT_BYTES);
  }
  Step("view record");
  // 4
  memset(view->visiblePrimaryLights, 0, sizeof(view->visiblePrimaryLights));
  Step("visible primary lights");
  // 5
  R_SetFogConstants(view);
  R_SetupViewSunConstants(view, 1);
  Step("fog and sun constants");
  // 6: the sun direction debug draws through the debug primitives, which do not exist yet.
  Step("sun direction debug");
  // 7
  R_SetupDepthOfField(setup.dof, view);
  // A copy, so that the tweak settings can replace it without changing the caller's setup. The
  // view keeps both the definition and the constants derived from it.
  gfx_film_def_t film = setup.film;
  if (DvarBool("r_filmUseTweaks")) SetupFilmFromDvars(&film);
  R_SetupFilmParms(film, &view->film);
  view->filmDef = film;
  gfx_glow_def_t glow = setup.glow;
  if (DvarBool("r_glowUseTweaks")) SetupGlowFromDvars(&glow);
  R_SetupGlowParms(glow, &view->glow);
  // Must follow R_SetupGlowParms, which zeroes the whole structure and would wipe the ray centre
  // and scale.
  R_SetupGlowRaysFromGlare(view->glare, glow.rayIntensity, &view->glow);
  view->glowDef = glow;
  if (DvarBool("com_statmon")) {
    if (view->glow.active) StatmonText("GLOW", 340);
    if (R_Cinematic_IsPlaying()) StatmonText(R_Cinematic_IsStarved() ? "CINE UNDERRUN!" : "CINE", 360);
  }
  Step("post effects");
  // 8
  view->zNear[0] = slot->zNear * 0.984375f;
  Step("near plane");
  // 9
  R_SetupViewFrustum(localClientNum, cullingView);
  R_SetupMotionBlur(setup.motionBlur, view);
  Step("frustum and motion blur");
  // 10
  R_SetupScreenEffects(setup, view);
  Step("screen effects");
  // 11
  R_SetSceneVisClient(localClientNum);
  // The cell comes from the culling view's origin, so a locked view keeps culling from the place
  // where it was locked.
  const int eyeCell = R_CellForPoint(cullingView->origin);
  R_FrustumCullSceneEntities(eyeCell);
  R_CullWorldForView(view, eyeCell);
  Step("visibility");
  // 12
  R_WaitWorkerCmdsOfType(WRKCMD_FX_SPOT_LIGHT);
  R_SetupDlightShadow(view);
  Step("spot light");
  // 13
  Step("pre-tessellation lock");
  // 14
  R_WaitWorkerCmdsOfType(WRKCMD_CELL_STATIC);
  R_AddSkyBoxModel(cullingView->origin);
  Step("sky box");
  // 15
  R_AddWorldSurfaces(view);
  if (gfxLightingMode == 3) R_SetupViewShadows(view);
  Step("world surfaces");
  // 16
  R_AddStaticModelSurfacesMainView(view);
  if (gfx_hooks.dynEntViewStep) gfx_hooks.dynEntViewStep();
  Step("static models and dynamic entities");
  // 17
  R_WaitWorkerCmdsOfType(WRKCMD_CELL_DYN_MODEL);
  R_WaitWorkerCmdsOfType(WRKCMD_CELL_DYN_BRUSH);
  // Both dynamic entity passes, models and brushes, have been waited for above, so the merge sees
  // their complete visibility.
  R_CombineDynEntVisibility(view->shadowCastingLights);
  Step("dynamic entity visibility");
  // 18
  R_AddSunShadowSurfaces(view);
  Step("sun shadow surfaces");
  // 19
  static const int kEntityWaits[] = {WRKCMD_FX_NON_DEPENDENT, WRKCMD_FX_REMAINING, WRKCMD_CELL_SCENE_ENT,
                                     WRKCMD_DPVS_ENT, WRKCMD_SPOT_SHADOW_ENT};
  // All five kinds must be done before entity visibility is combined. Skinning is waited for after
  // that, and the command that adds the entities' surfaces is queued last.
  for (int type : kEntityWaits) R_WaitWorkerCmdsOfType(type);
  R_CombineEntityVisibility(localClientNum, view->shadowCastingLights);
  R_WaitWorkerCmdsOfType(WRKCMD_SKIN_ENT);
  uint32_t viewWord = static_cast<uint32_t>(viewIndex);
  R_AddWorkerCmd(WRKCMD_ADD_SCENE_ENT, &viewWord);
  // One list from each of three merge ranges: 1 goes to lit, 4 to decal and 11 to emissive. They
  // must be sorted before FillDrawList merges them.
  for (int list : {1, 4, 11})
    R_SortDrawSurfs(gfx_draw_surf_partial_lists.count[list].load(), gfx_draw_surf_partial_lists.buffer[list]);
  Step("scene entities");
  // 20
  R_AddDynamicLights(view);
  Step("dynamic lights");
  // 21
  R_AddShadowCasters(view);
  Step("shadow casters");
  // 22
  R_UpdateStaticModelLighting(view);
  // The entity command was queued in step 19. It has to finish before the queued skin jobs run and
  // the cookies read the entity bytes.
  R_WaitWorkerCmdsOfType(WRKCMD_ADD_SCENE_ENT);
  // The camera's entities queued their vertex skinning: it is done before the frame is drawn.
  R_RunQueuedSkinJobs();
  // The cookies read the camera's entity bytes, which the camera pass settles.
  R_QueueViewCookies(view);
  R_PublishViewCookies(view);
  Step("static model lighting");
  // 23
  Step("pre-tessellation unlock");
  // 24
  const int litType = DvarBool("r_fullbright") ? TECHNIQUE_UNLIT : TECHNIQUE_LIT;
  R_WaterSimFrame(view);
  FillDrawList(view, GFX_LIST_LIT, litType, 0, 3);
  // The second lit list would take the surfaces from the first one drawn after the post-sun resolve;
  // no material of the sorted table binds it yet.
  FillDrawList(view, GFX_LIST_LIT_SECOND, litType, 0, 0);
  if (R_DvarInt("r_dlightLimit", 4) != 0 && gfxLightingMode == 3) R_AddLightDrawLists(view);
  // Mark vertices have to be finished before the static model and entity marks are added for
  // drawing.
  R_WaitWorkerCmdsOfType(WRKCMD_MARK_VERTS);
  if (gfx_hooks.dynEntFrame) gfx_hooks.dynEntFrame(localClientNum);
  if (DvarBool("fx_marks") && DvarBool("fx_marks_smodels")) R_AddStaticModelMarks(view);
  if (DvarBool("fx_marks") && DvarBool("fx_marks_ents")) R_AddEntityMarks(view);
  R_WaitWorkerCmdsOfType(WRKCMD_FX_VERTS);
  // Both lists lie in the decal range 3 to 9 merged next, and are sorted here, after the effect
  // vertices are complete.
  for (int list : {6, 9})
    R_SortDrawSurfs(gfx_draw_surf_partial_lists.count[list].load(), gfx_draw_surf_partial_lists.buffer[list]);
  FillDrawList(view, GFX_LIST_DECAL, litType, 3, 7);
  // List 13 belongs to the emissive merge and 16 to the reflected one, so both are sorted ahead of
  // the two fills.
  for (int list : {13, 16})
    R_SortDrawSurfs(gfx_draw_surf_partial_lists.count[list].load(), gfx_draw_surf_partial_lists.buffer[list]);
  FillDrawList(view, GFX_LIST_EMISSIVE, DvarBool("r_fullbright") ? TECHNIQUE_UNLIT : TECHNIQUE_EMISSIVE, 10, 6);
  FillDrawList(view, GFX_LIST_EMISSIVE_REFLECTED, TECHNIQUE_EMISSIVE_REFLECTED, 16, 3);
  Step("draw lists");
  // 25: a float-Z technique needs a material of the sorted table; none is listed yet.
  Step("float z");
  // 26
  if (dvar_t *warm = Dvar_FindVar("r_warm_dpvs"); warm && DvarBool("r_warm_dpvs")) {
    // The warm-up lasts for one drawn view. While it is on, R_SelectModelLod answers level 0 where
    // it would otherwise answer -1. The dvar is written back in a form that suits its type.
    if (warm->type == DVAR_TYPE_BOOL) Dvar_SetBoolByName("r_warm_dpvs", false);
    else
      Dvar_SetStringByName("r_warm_dpvs", "0");
  }
  Step("warm-up off");
}
}  // namespace

// The low bit of the index picks the record, so consecutive indices alternate between the two. The
// view parameter slots start again from zero; the rest of the record keeps its old content until
// it is overwritten.
gfx_view_info_t *R_BeginSceneRecord(int index) {
  g_current = &g_records[index & 1];
  g_current->scene.viewParmsCount = 0;
  return g_current->views;
}
gfx_scene_frame_t *R_SceneFrame() { return &g_current->scene; }
gfx_view_info_t *R_SceneViews() { return g_current->views; }
const gfx_view_parms_t &R_LockedViewParms() { return g_lockedViewParms; }
int R_SceneStepCount() { return g_stepCount; }
// An index out of range gives an empty string, not null.
const char *R_SceneStep(int index) { return index >= 0 && index < g_stepCount ? g_steps[index] : ""; }

// Hands out the next view index and raises the front end's count. Returns -1 when all records are
// taken, and the caller must then skip the view.
int R_TakeSceneView() {
  gfx_backend_frame_t *frame = R_FrontEndFrame();
  const int index = R_FrontEndViewCount();
  if (index >= GFX_MAX_SCENE_VIEWS) {
    // Nothing may be written past the four view records: the view is dropped.
    if (g_viewWarnedFrame != frame->frameCount) {
      // Remembers the frame so the warning is printed once a frame, however many views are
      // dropped.
      g_viewWarnedFrame = frame->frameCount;
      Com_PrintWarning(CON_CHANNEL_GFX, "too many scene views (more than %i) - not drawing view\n",
                       GFX_MAX_SCENE_VIEWS);
    }
    return -1;
  }
  R_SetFrontEndViewCount(index + 1);
  frame->viewInfoIndex = index;
  if (frame->viewInfo) {
    const gfx_cmd_list_t *list = frame->commands;
    // The list's write position now is where this view's 2-D commands begin; a view marked as
    // having none gets null.
    frame->viewInfo[index].cmds = frame->nextViewHasNoCommands || !list ? nullptr : list->base + list->used;
  }
  // The mark covers one view and is used up here.
  frame->nextViewHasNoCommands = false;
  return index;
}

// Fills one view's matrices for row vectors: a point is multiplied by the view matrix first and
// the projection second.
void R_SetupViewParms(const gfx_view_def_t *viewDef, gfx_view_parms_t *parms) {
  *parms = {};
  const float *origin = viewDef->vieworg;
  const float *forward = viewDef->viewaxis[0], *left = viewDef->viewaxis[1], *up = viewDef->viewaxis[2];
  for (int i = 0; i < 3; ++i) parms->origin[i] = origin[i];
  parms->origin[3] = 1;
  memcpy(parms->axis, viewDef->viewaxis, sizeof(parms->axis));
  for (int i = 0; i < 3; ++i) {
    // View space has x to the right, y up and z forward, hence the negated left axis. The fourth
    // row moves the origin to zero: an eye at x = 10 looking along +x puts a point at x = 15 at
    // depth 15 - 10 = 5.
    parms->viewMatrix[i][0] = -left[i];
    parms->viewMatrix[i][1] = up[i];
    parms->viewMatrix[i][2] = forward[i];
    parms->viewMatrix[i][3] = 0;
  }
  parms->viewMatrix[3][0] = Dot(origin, left);
  parms->viewMatrix[3][1] = -Dot(origin, up);
  parms->viewMatrix[3][2] = -Dot(origin, forward);
  parms->viewMatrix[3][3] = 1;
  float zNear = viewDef->zNear;
  // Zero or less means the caller leaves the choice to r_znear, which is held to at least 0.01. A
  // positive value from the caller is taken unchanged.
  if (zNear <= 0) {
    zNear = DvarFloat("r_znear", 4);
    if (zNear < 0.01f) zNear = 0.01f;
  }
  parms->zNear = zNear;
  parms->projectionMatrix[0][0] = GFX_PROJECTION_Z / viewDef->tanHalfFovX;
  parms->projectionMatrix[1][1] = GFX_PROJECTION_Z / viewDef->tanHalfFovY;
  // There is no far plane. Depth after the divide is GFX_PROJECTION_Z * (1 - zNear / z): 0 at the
  // near plane and approaching GFX_PROJECTION_Z with distance.
  parms->projectionMatrix[2][2] = GFX_PROJECTION_Z;
  parms->projectionMatrix[2][3] = 1;
  parms->projectionMatrix[3][2] = -zNear * GFX_PROJECTION_Z;
  parms->depthHackNearClip = -DvarFloat("r_znear_depthhack", 0.1f);
  MatrixMultiply44(parms->viewMatrix, parms->projectionMatrix, parms->viewProjectionMatrix);
  // The inverse by cofactors and 1 / determinant.
  MatrixInverse44(parms->viewProjectionMatrix, parms->inverseViewProjectionMatrix);
}

void R_SetupSceneView(const gfx_view_def_t *viewDef, int sceneWidth, int sceneHeight, int displayWidth,
                      int displayHeight, gfx_scene_setup_t *setup) {
  setup->localClientNum = viewDef->localClientNum;
  setup->film = viewDef->film;
  setup->glow = viewDef->glow;
  setup->waterSheeting = viewDef->waterSheeting;
  setup->flame = viewDef->flame;
  setup->electricShock = viewDef->electricShock;
  setup->transporter = viewDef->transporter;
  setup->revive = viewDef->revive;
  setup->poisonAmount = viewDef->poisonAmount;
  setup->dof = viewDef->dof;
  setup->motionBlur = viewDef->motionBlur;
  setup->sunEffectScale = viewDef->sunEffectScale;
  setup->glare = viewDef->glare;
  setup->blur = viewDef->blur;
  setup->primaryLights = viewDef->primaryLights;
  // Compares sizes alone; the view's position is not looked at.
  setup->isRenderingFullScreen = viewDef->width == displayWidth && viewDef->height == displayHeight;
  setup->displayViewport = {viewDef->x, viewDef->y, viewDef->width, viewDef->height};
  const unsigned W = static_cast<unsigned>(sceneWidth), H = static_cast<unsigned>(sceneHeight);
  // A display size of zero or less counts as 1, so the scaling below has a divisor.
  const unsigned Wd = displayWidth > 0 ? static_cast<unsigned>(displayWidth) : 1;
  const unsigned Hd = displayHeight > 0 ? static_cast<unsigned>(displayHeight) : 1;
  // Scales display pixels to scene pixels. The left and top edges are rounded, the right and
  // bottom ones truncated, and the size is their difference. At display width 1920 and scene width
  // 1280, a view from 960 with width 960 starts at 640 and ends at 1280.
  const int x = static_cast<int>(static_cast<float>(viewDef->x) * static_cast<float>(W) / static_cast<float>(Wd) + 0.5f);
  const int y = static_cast<int>(static_cast<float>(viewDef->y) * static_cast<float>(H) / static_cast<float>(Hd) + 0.5f);
  const int right = static_cast<int>(static_cast<unsigned>(viewDef->x + viewDef->width) * W / Wd);
  const int bottom = static_cast<int>(static_cast<unsigned>(viewDef->y + viewDef->height) * H / Hd);
  setup->sceneViewport = {x, y, right - x, bottom - y};
  // Scissor edges are all truncated. Without a scissor the scene viewport stands in, so the
  // rectangle is filled either way.
  if (viewDef->useScissor) {
    const int sx = static_cast<int>(static_cast<unsigned>(viewDef->scissorX) * W / Wd);
    const int sy = static_cast<int>(static_cast<unsigned>(viewDef->scissorY) * H / Hd);
    const int sr = static_cast<int>(static_cast<unsigned>(viewDef->scissorX + viewDef->scissorWidth) * W / Wd);
    const int sb = static_cast<int>(static_cast<unsigned>(viewDef->scissorY + viewDef->scissorHeight) * H / Hd);
    setup->scissorViewport = {sx, sy, sr - sx, sb - sy};
  } else {
    setup->scissorViewport = setup->sceneViewport;
  }
}

void R_SetupLodParms(const gfx_view_def_t *viewDef, int localClientNum) {
  gfx_lod_parms_t &lod = rg_lodParms[ClampClient(localClientNum)];
  const float r = viewDef->tanHalfFovY * 2.118673f;
  // With the view locked, levels of detail are measured from the locked origin, like the culling.
  const float *origin = DvarBool("r_lockPvs") ? g_lockedViewParms.origin : viewDef->vieworg;
  memcpy(lod.origin, origin, sizeof(lod.origin));
  // Keeps the stored scale while the view narrows a little, so that models do not flicker between
  // levels. With 1.0 stored and a threshold of 1.1, a new value of 0.95 keeps 1.0, while 0.9
  // (ratio 1.11) replaces it. A wider view is taken at once.
  const auto fovScale = [r](float stored, float threshold) {
    return stored <= r || stored / r > threshold ? r : stored;
  };
  lod.rigidFovScale = fovScale(lod.rigidFovScale, DvarFloat("r_fovScaleThresholdRigid", 1.1f));
  lod.rigidScale = lod.rigidFovScale * DvarFloat("r_lodScaleRigid", 1);
  lod.rigidBias = lod.rigidFovScale * DvarFloat("r_lodBiasRigid", 0);
  lod.skinnedFovScale = fovScale(lod.skinnedFovScale, DvarFloat("r_fovScaleThresholdSkinned", 1.1f));
  lod.skinnedScale = lod.skinnedFovScale * DvarFloat("r_lodScaleSkinned", 1);
  lod.skinnedBias = lod.skinnedFovScale * DvarFloat("r_lodBiasSkinned", 0);
  lod.projectionFactor = viewDef->tanHalfFovY * 1.77f;
  lod.sizeCullFactor = DvarFloat("r_sizeCull", 0);
  lod.prepassSizeCullFactor = DvarFloat("r_prepassSizeCull", 0);
  if (DvarBool("r_cycleSizeCull")) {
    // Turns size culling off for the first half of each second of view time, so its effect can be
    // seen blinking.
    const float seconds = static_cast<float>(viewDef->time) * 0.001f;
    if (seconds - std::floor(seconds) < 0.5f) lod.sizeCullFactor = 0;
  }
  lod.cosmeticCullMin = static_cast<float>(R_DvarInt("r_cosmeticCullMin", 255));
  lod.cosmeticCullMax = static_cast<float>(R_DvarInt("r_cosmeticCullMax", 255));
  // The model loaders' level-of-detail origin and ramps follow the same values.
  memcpy(rg_lodParams.origin, lod.origin, sizeof(lod.origin));
  // Row 0 is for rigid models and row 1 for skinned ones. This copy is shared by all clients, so
  // it holds the view set up last.
  rg_lodParams.ramp[0][0] = lod.rigidScale;
  rg_lodParams.ramp[0][1] = lod.rigidBias;
  rg_lodParams.ramp[1][0] = lod.skinnedScale;
  rg_lodParams.ramp[1][1] = lod.skinnedBias;
}

// Returns the first level whose switch distance lies beyond the scaled distance, so the distances
// should rise. With 500 and 1000, scale 1 and no bias, a model 600 away gets level 1. Past the
// last distance it is -1, no level.
int R_SelectModelLod(const float *switchDistances, int levelCount, const float *modelOrigin, float placementScale,
                     bool skinned, int localClientNum) {
  const gfx_lod_parms_t &lod = rg_lodParms[ClampClient(localClientNum)];
  float delta[3];
  for (int i = 0; i < 3; ++i) delta[i] = modelOrigin[i] - lod.origin[i];
  float distance = std::sqrt(Dot(delta, delta));
  // A model placed at scale 2 is judged as if at half the distance. A scale of zero or less is
  // ignored.
  if (placementScale > 0) distance /= placementScale;
  const float scaled = skinned ? distance * lod.skinnedScale + lod.skinnedBias : distance * lod.rigidScale + lod.rigidBias;
  for (int level = 0; level < levelCount; ++level)
    if (switchDistances[level] > scaled) return level;
  return DvarBool("r_warm_dpvs") && levelCount > 0 ? 0 : -1;
}

// Finds the fraction with a denominator from 1 to 10 that lies nearest to the scale. For 0.75 the
// tries reach 1, then 2/3, then 3/4 with no error, and the map size is 768.
void R_SnapSunShadowScale(float scale, float *ratio, int *mapSize) {
  float best = 1.0f;
  *ratio = 1.0f;
  for (int d = 1; d <= 10; ++d) {
    const float n = std::floor(static_cast<float>(d) * scale + 0.5f);
    const float error = std::fabs(n / static_cast<float>(d) - scale);
    // The strict comparison lets the smallest denominator win among equal fractions.
    if (error < best) {
      best = error;
      *ratio = n / static_cast<float>(d);
    }
  }
  *mapSize = static_cast<int>(std::ceil(1024.0f * *ratio));
}

// The constants for a disabled film equal what the code below gives for no desaturation, contrast
// 1, brightness 0, a black dark tint and a white light tint.
void R_SetupFilmParms(const gfx_film_def_t &def, gfx_film_parms_t *parms) {
  if (!def.enabled) {
    *parms = {{0, 0, 0, 4095}, {1.0f / 4096, 1.0f / 4096, 1.0f / 4096, 0}, {0, 0, 0, 0}};
    return;
  }
  float d = def.desaturation;
  // r_desaturation at 1 leaves the value as it is and at 0 squares it, so 0.5 becomes 0.25.
  d = (d + (1 - d) * DvarFloat("r_desaturation", 1)) * d;
  const float contrast = def.contrast * DvarFloat("r_contrast", 1);
  const float brightness = def.brightness + DvarFloat("r_brightness", 0);
  // The lower limit keeps the reciprocal below finite: with no desaturation 1 / s - 1 is 4095.
  const float s = d > 1.0f / 4096 ? d : 1.0f / 4096;
  float k = contrast * s;
  // Makes contrast turn about mid grey: contrast 2 with no brightness gives an offset of -0.5, and
  // 0.5 * 2 - 0.5 is 0.5 again.
  float o = brightness + 0.5f - contrast * 0.5f;
  if (def.invert) {
    k = -k;
    o += 1;
  }
  for (int i = 0; i < 3; ++i) {
    parms->colorBias[i] = o;
    parms->colorTintBase[i] = def.darkTint[i] * k;
    parms->colorTintDelta[i] = (def.lightTint[i] - def.darkTint[i]) * k;
  }
  parms->colorBias[3] = 1 / s - 1;
  parms->colorTintBase[3] = parms->colorTintDelta[3] = 0;
}

void R_SetupGlowParms(const gfx_glow_def_t &def, gfx_glow_parms_t *parms) {
  *parms = {};
  // The constants below are filled in even when the glow is not enabled; this flag alone tells
  // whether it is on. With zero intensity everything stays zero.
  parms->active = def.enabled && def.bloomIntensity != 0;
  if (def.bloomIntensity == 0) return;
  parms->glowSetup[0] = def.bloomCutoff;
  // Stretches what lies above the cutoff back to the full range: a cutoff of 0.5 gives 2, so 0.75
  // maps to 0.5.
  parms->glowSetup[1] = 1 / (1 - def.bloomCutoff);
  parms->glowSetup[3] = def.bloomDesaturation;
  parms->glowApply[3] = def.bloomIntensity;
  parms->rayExpansion = def.rayExpansion;
}

void R_SetupGlowRays(const float viewProjection[4][4], const float sunDirection[3], float rayIntensity,
                     gfx_glow_parms_t *parms) {
  float c[4];
  // The matrix's fourth row is left out because the sun is a direction, which makes the result
  // independent of where the viewer stands.
  for (int j = 0; j < 4; ++j)
    c[j] = sunDirection[0] * viewProjection[0][j] + sunDirection[1] * viewProjection[1][j] +
           sunDirection[2] * viewProjection[2][j];
  // A sun behind the viewer has no place on the screen to stream from.
  const bool ahead = c[3] > 0 && std::isfinite(c[0] / c[3]) && std::isfinite(c[1] / c[3]);
  // Maps the projected -1..1 to 0..1, so 0.5 becomes 0.75. When the sun is not ahead the centre is
  // the middle of the screen and the zero scale below removes the rays.
  parms->rayCentre[0] = ahead ? (c[0] / c[3] + 1) * 0.5f : 0.5f;
  parms->rayCentre[1] = ahead ? (c[1] / c[3] + 1) * 0.5f : 0.5f;
  parms->rayScale = ahead ? 1.0f : 0.0f;
  parms->glowApply[2] = parms->rayScale * rayIntensity;
}

void R_SetupGlowRaysFromGlare(const gfx_glare_def_t &glare, float rayIntensity, gfx_glow_parms_t *parms) {
  // One value that is not finite rejects all three, so a bad position cannot be combined with a
  // good intensity.
  const bool usable = std::isfinite(glare.screenX) && std::isfinite(glare.screenY) && std::isfinite(glare.intensity);
  parms->rayCentre[0] = usable ? glare.screenX : 0.5f;
  parms->rayCentre[1] = usable ? glare.screenY : 0.5f;
  parms->rayScale = usable ? glare.intensity : 0.0f;
  parms->glowApply[2] = parms->rayScale * rayIntensity;
}

// An eye exactly at the water's height counts as under it.
bool R_ViewIsUnderwater(const float *origin) { return R_GetWaterHeight(origin) >= origin[2]; }

void R_SetUnderwaterFog(gfx_fog_t *fog) {
  fog->startTime = fog->endTime = 0;
  // Bytes blue 80, green 64, red 0, alpha 0.
  fog->color = 80u | 64u << 8;
  fog->startDistance = -100.0f;
  fog->density = 0.012f;
  fog->heightFalloff = 0.01f;
  fog->baseHeight = -900.0f;
}

// Fills the view's overlays from the setup and lets the tweak settings replace them. The poison
// blur comes last and reads the view's scene time, so that must be set before the call.
void R_SetupScreenEffects(const gfx_scene_setup_t &setup, gfx_view_info_t *view) {
  view->waterSheeting = setup.waterSheeting;
  if (DvarBool("r_waterSheetingFX_enable")) {
    OverlayFromDvars("r_waterSheetingFX", &view->waterSheeting);
    view->waterSheeting.radius = DvarFloat("r_waterSheetingFX_radius", 0);
    view->waterSheeting.extra[0] = view->waterSheeting.extra[1] = 0;
  }
  gfx_overlay_fx_def_t *flames[3] = {&view->flame, &view->electricShock, &view->transporter};
  const gfx_overlay_fx_def_t *defs[3] = {&setup.flame, &setup.electricShock, &setup.transporter};
  for (int i = 0; i < 3; ++i) {
    *flames[i] = *defs[i];
    // The one r_flameFX family drives all three overlays: switching it on replaces the electric
    // shock and transporter values as well as the flame's.
    if (!DvarBool("r_flameFX_enable")) continue;
    OverlayFromDvars("r_flameFX", flames[i]);
    flames[i]->fps = static_cast<float>(R_DvarInt("r_flameFX_FPS", 0));
    // The rate may be registered as an integer or a float; the float is read directly so that its
    // fraction is kept.
    if (const dvar_t *fps = Find("r_flameFX_FPS"); fps && fps->type == DVAR_TYPE_FLOAT) flames[i]->fps = fps->current.value;
  }
  view->revive = setup.revive;
  // A revive effect that the client drives itself is left alone by the debug settings.
  if (DvarBool("r_reviveFX_debug") && !view->revive.clientDriven) {
    ReviveTintFromDvars("Center", &view->revive.center);
    ReviveTintFromDvars("Edge", &view->revive.edge);
    view->revive.blurRadius = DvarFloat("r_reviveFX_blurRadiusEdge", 0);
    view->revive.frameMotionBlur = true;
    view->revive.motionBlurWeight = DvarFloat("r_reviveFX_motionblurWeight", 0);
  }
  PoisonBlur(setup, view);
}

// Reads the sun that R_BeginScene put into the current record. The scale dims diffuse and specular
// alike, and the specular setting applies on top of it.
void R_SetupViewSunConstants(gfx_view_info_t *view, float scale) {
  const gfx_scene_frame_t &scene = g_current->scene;
  const float specular = DvarFloat("r_specularColorScale", 1);
  for (int i = 0; i < 3; ++i) {
    view->sunPosition[i] = scene.sunDirection[i];
    view->sunDiffuse[i] = scene.sunColor[i] * scale;
    view->sunSpecular[i] = scene.sunColor[i] * scale * specular;
  }
  // The zero marks the position as a direction.
  view->sunPosition[3] = 0;
  view->sunDiffuse[3] = view->sunSpecular[3] = 1;
}

// Measures from the viewer to the middle of the line between the end points, less half that line's
// length. With ends 200 apart, a viewer 240 from the middle gives 140 and a tube, while 260 gives
// 160 and a ribbon. Points between the ends are not considered.
bool R_RopeIsTube(const float *viewOrigin, const float *firstPoint, const float *lastPoint) {
  float centre[3], half[3], toView[3];
  for (int i = 0; i < 3; ++i) {
    centre[i] = (firstPoint[i] + lastPoint[i]) * 0.5f;
    half[i] = (lastPoint[i] - firstPoint[i]) * 0.5f;
    toView[i] = viewOrigin[i] - centre[i];
  }
  return std::sqrt(Dot(toView, toView)) - std::sqrt(Dot(half, half)) <= 150.0f;
}

// Writes 6 indices for a ribbon and 24 for a tube, so the caller's array must hold 24. They are
// relative to the segment's first vertex.
int R_RopeSegmentIndices(bool tube, uint16_t *indices) {
  if (!tube) {
    static const uint16_t kRibbon[6] = {0, 1, 2, 1, 3, 2};
    memcpy(indices, kRibbon, sizeof(kRibbon));
    return 6;
  }
  int n = 0;
  for (uint16_t k = 0; k < 4; ++k) {
    // Joins vertices k and k + 1 to the same pair in the next ring, five further on. The last quad
    // uses vertex 4, the repeated first one, so nothing has to wrap around.
    const uint16_t quad[6] = {k, static_cast<uint16_t>(k + 1), static_cast<uint16_t>(k + 5),
                              static_cast<uint16_t>(k + 1), static_cast<uint16_t>(k + 6), static_cast<uint16_t>(k + 5)};
    for (uint16_t index : quad) indices[n++] = index;
  }
  return n;
}

// The lists are emptied as a whole and not for one client. Ropes are not among them; R_ClearRopes
// empties those.
void R_ClearScene(int localClientNum) {
  (void)localClientNum;
  R_ResetDrawSurfLists();
  R_ClearEntityVisibility();
  R_ClearModelScene();
  R_ClearDynamicLights();
}

void R_BeginScene(const gfx_view_def_t *viewDef) {
  if (dvar_t *lock = Dvar_FindVar("r_lockPvs"); lock && lock->modified) {
    // Clearing the flag makes the capture happen once for each change of the setting. It comes
    // before R_SetupLodParms, which reads the locked origin.
    lock->modified = false;
    R_SetupViewParms(viewDef, &g_lockedViewParms);
  }
  R_SetupLodParms(viewDef, viewDef->localClientNum);
  gfx_scene_frame_t &scene = g_current->scene;
  memcpy(scene.sceneOriginOffset, viewDef->sceneOriginOffset, sizeof(scene.sceneOriginOffset));
  scene.sceneTimeMsec = viewDef->time;
  scene.sceneTime = static_cast<float>(viewDef->time) * 0.001f;
  R_UpdateFog(scene.sceneTimeMsec, &scene.fog);
  SetupSceneSun(viewDef);
  // Comes after R_UpdateFog so that the underwater values overwrite the fog just computed.
  if (R_ViewIsUnderwater(viewDef->vieworg)) R_SetUnderwaterFog(&scene.fog);
}

void R_RenderScene(const gfx_view_def_t *viewDef, int localClientNum) {
  if (!R_IsInitialized()) return;
  R_RenderSceneRegistered(viewDef, localClientNum);
}

void R_RenderSceneRegistered(const gfx_view_def_t *viewDef, int localClientNum) {
  if (DvarBool("r_norefresh")) return;
  if (!rgWorld) Com_Error(ERR_DROP, "\x15R_RenderScene: NULL worldmodel");
  gfx_scene_frame_t &scene = g_current->scene;
  // Stored before the slot check, so the record names the last view asked for even when no slot is
  // left to draw it.
  memcpy(scene.viewOrigin, viewDef->vieworg, sizeof(scene.viewOrigin));
  memcpy(scene.viewForward, viewDef->viewaxis[0], sizeof(scene.viewForward));
  if (scene.viewParmsCount >= GFX_MAX_VIEW_PARMS) return;
  gfx_view_parms_t *slot = &scene.viewParms[scene.viewParmsCount++];
  R_SetupViewParms(viewDef, slot);
  gfx_scene_setup_t setup;
  R_SetupSceneView(viewDef, vidConfig.sceneWidth, vidConfig.sceneHeight, vidConfig.displayWidth,
                   vidConfig.displayHeight, &setup);
  // Done again although R_BeginScene did it, as this view may belong to another client or have
  // another field of view.
  R_SetupLodParms(viewDef, localClientNum);
  R_UpdateWorldFade(slot->origin);
  const gfx_view_parms_t *cullingView = DvarBool("r_lockPvs") ? &g_lockedViewParms : slot;
  scene.matureFilter = viewDef->matureFilter;
  scene.smodelFadeEnabled = viewDef->smodelFadeEnabled;
  RenderSceneView(setup, cullingView, slot, localClientNum);
}

void R_SetCullingViewPlanes(int localClientNum, int view, const gfx_cull_plane_t *planes, int count) {
  gfx_view_frustum_t &frustum = R_ViewFrustum(ClampClient(localClientNum), view);
  // A negative count is stored as -1, which makes R_BoxVisibleInViews skip the view. Planes past
  // the limit are left out.
  frustum.planeCount = count < 0 ? -1 : (count > GFX_FRUSTUM_MAX_PLANES ? GFX_FRUSTUM_MAX_PLANES : count);
  for (int i = 0; i < frustum.planeCount; ++i) {
    frustum.planes[i] = planes[i];
    // Works on the stored copy, so it has to follow the assignment, which would overwrite the
    // offsets.
    R_SetCullPlaneCornerOffsets(&frustum.planes[i]);
  }
}

// Sets bit v for each culling view the box may be seen in; views 0 and 2 together give 5.
// Switched-off views add no bit.
int R_BoxVisibleInViews(int localClientNum, const float *mins, const float *maxs) {
  int mask = 0;
  for (int v = 0; v < GFX_CULL_VIEWS; ++v) {
    const gfx_view_frustum_t &frustum = R_ViewFrustum(ClampClient(localClientNum), v);
    if (frustum.planeCount < 0) continue;
    if (!R_BoxOutsidePlanes(frustum.planeCount, mins, maxs, frustum.planes)) mask |= 1 << v;
  }
  return mask;
}

// A non-zero r_zfar wins over the hook. With neither the result is 0.
float R_GetFarPlaneDist() {
  const float zfar = DvarFloat("r_zfar", 0);
  if (zfar != 0) return zfar;
  return gfx_hooks.farPlaneDist ? gfx_hooks.farPlaneDist() : 0;
}

