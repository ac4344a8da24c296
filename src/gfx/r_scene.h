#pragma once
// The scene driver: scene begin, the view's matrices and viewports, level of detail and the
// per-view driver that fills a scene view of the frame record.
#include <cstdint>

#include "gfx/gfx_public.h"
#include "gfx/gfx_world.h"
#include "gfx/r_cull.h"
#include "gfx/r_drawsurf.h"
#include "gfx/r_light_dynamic.h"

constexpr int GFX_MAX_LOCAL_CLIENTS = 4;
constexpr int GFX_MAX_SCENE_VIEWS = 4;
// One per R_RenderScene of a screen update plus one per shadow cookie.
constexpr int GFX_MAX_VIEW_PARMS = 8;
constexpr int GFX_MAX_PRIMARY_LIGHTS = 256;
constexpr int GFX_PRIMARY_LIGHT_BYTES = 64;
constexpr float GFX_PROJECTION_Z = 0.99951171875f;  // 1 - 1/2048: the infinite far plane

struct gfx_view_parms_t {
  float viewMatrix[4][4];
  float projectionMatrix[4][4];
  float viewProjectionMatrix[4][4];
  float inverseViewProjectionMatrix[4][4];
  float origin[4];
  float axis[3][3];
  float depthHackNearClip;
  float zNear;
};

struct gfx_viewport_t {
  int x, y, width, height;
};


enum gfx_draw_list_id_t : int {
  GFX_LIST_LIT = 0,
  GFX_LIST_LIT_SECOND = 1,
  GFX_LIST_DECAL = 2,
  GFX_LIST_EMISSIVE = 3,
  GFX_LIST_EMISSIVE_REFLECTED = 4,
  GFX_DRAW_LIST_COUNT = 5,
};
struct gfx_view_info_t;
struct gfx_draw_list_info_t {
  int firstDrawSurf;  // in the frame's draw-surface array
  int drawSurfCount;
  int baseTechType;
  gfx_view_info_t *viewInfo;
  float eyeOffset[4];
  int cameraView;  // 1
  const void *light;
};

// The post-effect parameters of a view's colour transform and glow.
struct gfx_film_parms_t {
  float colorBias[4];
  float colorTintBase[4];
  float colorTintDelta[4];
};
struct gfx_glow_parms_t {
  bool active;
  float glowSetup[4];
  float glowApply[4];
  // The god rays: their centre in texture coordinates of the scene (the client game's sun glare
  // position), the view's ray scale (its glare intensity: 0 with the sun behind the viewer) and the
  // ray expansion.
  float rayCentre[2];
  float rayScale;
  float rayExpansion;
};

struct gfx_view_info_t {
  gfx_view_parms_t viewParms;
  gfx_viewport_t sceneViewport, displayViewport, scissorViewport;
  int shadowType;  // 0 none, 1 cookies, 2 shadow maps
  int localClientNum;
  bool isRenderingFullScreen;
  bool needsFloatZ;
  bool hasSpotLight;
  // The back end's pass flags: set only while its float-Z and depth passes run.
  bool floatZPass, secondFloatZPass, depthPrepassRestricted;
  // The frame's shadow-casting primary lights (one bit each) that the scene passes read.
  uint32_t shadowCastingLights[8];
  int sceneTimeMsec;
  float sceneTime;
  float sceneOriginOffset[3];
  uint32_t visiblePrimaryLights[8];
  float zNear[4];
  float sunPosition[4], sunDiffuse[4], sunSpecular[4];
  gfx_film_parms_t film;
  gfx_glow_parms_t glow;
  gfx_overlay_fx_def_t waterSheeting, flame, electricShock, transporter;
  gfx_revive_def_t revive;
  float blurAmount;
  gfx_draw_list_info_t drawLists[GFX_DRAW_LIST_COUNT];
  int primaryLightCount;
  uint8_t primaryLights[GFX_MAX_PRIMARY_LIGHTS][GFX_PRIMARY_LIGHT_BYTES];
  const void *frame;  // the frame record the view belongs to
  // The frame's first dynamic light when it is a spot light (hasSpotLight), with its surface list.
  gfx_dlight_t spotLight;
  int spotLightSurfaceCount;
  const void *spotLightSurfaces;
  float fogConsts[4], fogColor[4];
  gfx_dof_def_t dof;
  gfx_motion_blur_def_t motionBlur;
  float sunEffectScale;
  float poisonAmount;
  gfx_film_def_t filmDef;  // the film and glow settings the parameters above came from
  gfx_glow_def_t glowDef;
  // The sun partitions' far-from-near constants while the view draws sun shadows.
  float shadowmapSwitchPartition[4], shadowmapScale[4];
  // The glare settings the client game's vision effects hand over with the view.
  gfx_glare_def_t glare;
};

// The level-of-detail parameters of a local client.
struct gfx_lod_parms_t {
  float origin[3];
  float rigidScale, rigidBias, rigidFovScale;
  float skinnedScale, skinnedBias, skinnedFovScale;
  float sizeCullFactor, prepassSizeCullFactor;
  float projectionFactor;
  float cosmeticCullMin, cosmeticCullMax;
};
extern gfx_lod_parms_t rg_lodParms[GFX_MAX_LOCAL_CLIENTS];

// The sun shadow scale snapped to n/d, the shadow-map size, 4 / ratio, and the flags of the view
// being built.
struct gfx_shadow_map_scale_t {
  float ratio;
  int mapSize;
  float partitionScale;
  bool sunShadowActive;
  bool notFullScreen;
};
extern gfx_shadow_map_scale_t rg_shadowMapScale;

// What the scene begin and R_RenderScene store for the frame being built.
struct gfx_scene_frame_t {
  int sceneTimeMsec;
  float sceneTime;
  float sceneOriginOffset[3];
  gfx_fog_t fog;
  float sunColor[3];
  float sunDirection[3];
  bool sunDirectionTweaked;
  bool fastSunShadow;
  float viewOrigin[3], viewForward[3];
  bool matureFilter;
  bool smodelFadeEnabled;
  gfx_view_parms_t viewParms[GFX_MAX_VIEW_PARMS];
  int viewParmsCount;
};
// Record `index`'s scene views and scene state, emptied (the record switch).
gfx_view_info_t *R_BeginSceneRecord(int index);
gfx_scene_frame_t *R_SceneFrame();
gfx_view_info_t *R_SceneViews();

// The per-record take of a scene view (at most four; a fifth is refused with a warning once per
// frame): its index, or -1.
int R_TakeSceneView();

// The steps, exposed for tests.
void R_SetupViewParms(const gfx_view_def_t *viewDef, gfx_view_parms_t *parms);
struct gfx_scene_setup_t {
  int localClientNum;
  bool isRenderingFullScreen;
  gfx_viewport_t displayViewport, sceneViewport, scissorViewport;
  gfx_film_def_t film;
  gfx_glow_def_t glow;
  gfx_overlay_fx_def_t waterSheeting, flame, electricShock, transporter;
  gfx_revive_def_t revive;
  float poisonAmount;
  const void *primaryLights;
  gfx_dof_def_t dof;
  gfx_motion_blur_def_t motionBlur;
  float sunEffectScale;
  gfx_glare_def_t glare;
  float blur;
};
void R_SetupSceneView(const gfx_view_def_t *viewDef, int sceneWidth, int sceneHeight, int displayWidth,
                      int displayHeight, gfx_scene_setup_t *setup);
void R_SetupLodParms(const gfx_view_def_t *viewDef, int localClientNum);
// The first level whose switch distance is above the model's scaled distance, or -1 (level 0
// while r_warm_dpvs is on).
int R_SelectModelLod(const float *switchDistances, int levelCount, const float *modelOrigin, float placementScale,
                     bool skinned, int localClientNum);
// The sun shadow scale snapped to a ratio n/d (d up to 10): ratio and map size.
void R_SnapSunShadowScale(float scale, float *ratio, int *mapSize);
void R_SetupFilmParms(const gfx_film_def_t &film, gfx_film_parms_t *parms);
void R_SetupGlowParms(const gfx_glow_def_t &glow, gfx_glow_parms_t *parms);
// The rays' centre and scale from the sun direction through the view-projection (row vectors),
// and glowApply's ray intensity (the ray scale times `rayIntensity`): where the sun itself lies on
// the screen. A scene view takes the client game's glare instead (below).
void R_SetupGlowRays(const float viewProjection[4][4], const float sunDirection[3], float rayIntensity,
                     gfx_glow_parms_t *parms);
// The rays as the client game hands them over with the view: the centre is its glare position and
// the ray scale its glare intensity; a glare that is not finite gives no rays.
void R_SetupGlowRaysFromGlare(const gfx_glare_def_t &glare, float rayIntensity, gfx_glow_parms_t *parms);
// The screen effects of a view: the set-up's blocks, overridden by the debug settings that are on.
void R_SetupScreenEffects(const gfx_scene_setup_t &setup, gfx_view_info_t *view);
// Whether the view origin is under water, and the fog record it then gets.
bool R_ViewIsUnderwater(const float *origin);
void R_SetUnderwaterFog(gfx_fog_t *fog);

// R_RenderScene after the renderer's registration check.
void R_RenderSceneRegistered(const gfx_view_def_t *viewDef, int localClientNum);
// The per-view driver's steps as they ran in the last view (names, in order).
int R_SceneStepCount();
const char *R_SceneStep(int index);
// The locked culling view (r_lockPvs).
const gfx_view_parms_t &R_LockedViewParms();
// The culling planes of a local client's culling view (0..2); -1 planes: the view is not set up.
// The corner offsets are set from the normals.
void R_SetCullingViewPlanes(int localClientNum, int view, const gfx_cull_plane_t *planes, int count);

// The view's sun constants: the frame's sun direction, its colour times `scale`, and the specular
// colour times r_specularColorScale as well.
void R_SetupViewSunConstants(gfx_view_info_t *view, float scale);
// A rope is a tube (5 vertices a ring) when its bounding sphere, from its first and last points,
// comes within 150 units of the view, else a ribbon (2 a ring); the indices of one segment
// relative to its first ring vertex: 24 for a tube, 6 for a ribbon.
bool R_RopeIsTube(const float *viewOrigin, const float *firstPoint, const float *lastPoint);
int R_RopeSegmentIndices(bool tube, uint16_t *indices);

// Tessellates the frame's ropes (run by the "fx remaining" worker command).
void R_AddRopes();

// --- The steps later work owns (least forms add nothing) ---------------------------------------
void R_UpdateWorldFade(const float *origin);
void R_SetupDlightShadow(gfx_view_info_t *view);
void R_AddSkyBoxModel(const float *origin);
void R_AddWorldSurfaces(gfx_view_info_t *view);
void R_AddStaticModelSurfacesMainView(gfx_view_info_t *view);
void R_AddSunShadowSurfaces(gfx_view_info_t *view);
void R_AddDynamicLights(gfx_view_info_t *view);
void R_AddShadowCasters(gfx_view_info_t *view);
void R_UpdateStaticModelLighting(gfx_view_info_t *view);
void R_WaterSimFrame(gfx_view_info_t *view);
void R_AddEntityMarks(gfx_view_info_t *view);
// Marks on the static models the view sees (with fx_marks_smodels).
void R_AddStaticModelMarks(gfx_view_info_t *view);

// A record of type T kept for a view between its steps: the views of two frames (the one built and
// the one drawn) each find their own; the oldest is taken over, emptied, by a view it has not seen.
template <typename T>
T &R_RecordOfView(const gfx_view_info_t *view) {
  static const gfx_view_info_t *owners[2 * GFX_MAX_SCENE_VIEWS];
  static T records[2 * GFX_MAX_SCENE_VIEWS];
  static int next = 0;
  for (int i = 0; i < 2 * GFX_MAX_SCENE_VIEWS; ++i)
    if (owners[i] == view) return records[i];
  const int at = next;
  next = (next + 1) % (2 * GFX_MAX_SCENE_VIEWS);
  owners[at] = view;
  records[at] = {};
  return records[at];
}
