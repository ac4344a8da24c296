#pragma once
// Sun shadow partitions: a near partition with fine texels around the eye and a far one with coarse
// texels, each an orthographic projection along the sun into its 1,024-texel square of the sun
// shadow map, both anchored to one origin snapped to whole texels so the map holds still in the
// world while the view moves.
#include "gfx/r_scene.h"

constexpr int GFX_SUN_PARTITION_SIZE = 1024;
constexpr int GFX_SUN_HULL_MAX_POINTS = 9;
// The near partition's staging lists start here, the far one's four later: world surfaces, static
// models, scene entities and a fourth.
constexpr int GFX_SUN_STAGING_LIST_FIRST = 19;
constexpr int GFX_SUN_STAGING_SCENE_ENTS = 2;

// What the placement reads of the camera, the world and the settings.
struct gfx_sun_shadow_input_t {
  float sunDirection[3];  // towards the sun
  float viewOrigin[3];
  float viewForward[3];
  float zNear;
  float nearCorners[4][3];  // the camera's near-plane corners (-1,-1), (1,-1), (1,1), (-1,1)
  float worldMinZ, worldMaxZ;
  float sampleSizeNear;     // sm_sunSampleSizeNear
  float center[3];          // sm_sunShadowCenter; (0, 0, 0) is off
  // The scaled mode's ratio num / den and map size ceil(1,024 x ratio); off: 1, 1 and 1,024.
  bool scaled;
  float ratio;
  int ratioNumerator;
  int mapSize;
};

struct gfx_sun_partition_t {
  float viewMatrix[4][4], projectionMatrix[4][4], viewProjectionMatrix[4][4], inverseViewProjectionMatrix[4][4];
  float sampleSize;  // world units per texel
  gfx_viewport_t viewport;  // in texels of the partition's square
  float eyeTexel[2];        // the eye's column and row
  int originTexel[2];       // the shared origin's column and row
  float clipOffset[2];
  // The hull of the partition's points in its clip space; a flag marks the placement's extra points
  // (the eye for the near partition, the inner points for the far one).
  int hullCount;
  float hull[GFX_SUN_HULL_MAX_POINTS][2];
  bool hullExtra[GFX_SUN_HULL_MAX_POINTS];
};

// A partition's caster draw list: the static casters merged from its first staging list, then the
// others from its next three, one range of the frame's draw surfaces.
struct gfx_sun_partition_draw_list_t {
  int techType;
  const gfx_view_info_t *view;
  int firstDrawSurf;
  int staticCount, dynamicCount;
};

struct gfx_sun_shadow_t {
  float forward[3], side[3], up[3];
  float depthScale, depthBias;
  float snap[2];       // the shared origin in sun-plane coordinates
  float eyeOffset[2];  // the eye's offset from it
  float extent;        // E: the near partition's world extent
  gfx_sun_partition_t partitions[2];
  float farFromNear[2][4];
  float boundaryPlane[4];  // s = n . p + w
  gfx_sun_partition_draw_list_t drawLists[2];
  // What the lit surfaces sample with: world positions into the near partition's texture
  // coordinates of the 1,024 x 2,048 map (u, v, depth, 1), and the two partitions' rendered
  // rectangles in those coordinates (u0, v0, u1, v1).
  float lookupMatrix[4][4];
  float nearRect[4], farRect[4];
};

// The sun map's lookup from the near partition's view-projection (row vectors): u = (x + w) / 2,
// v = (w - y) / 4 (the near partition fills the map's upper half), depth and w kept.
void R_SunShadowLookupMatrix(const float viewProjection[4][4], float out[4][4]);
// True while the view draws the sun's shadow maps (shadow maps on and the sun among the frame's
// shadow-casting lights).
bool R_ViewCastsSunShadow(const gfx_view_info_t &view);
// The camera's near-plane corners from its inverse view-projection (clip z 0).
void R_UnprojectNearCorners(const float inverseViewProjection[4][4], float out[4][3]);
// Both partitions' placement, matrices and hulls.
void R_PlaceSunShadowPartitions(const gfx_sun_shadow_input_t &in, gfx_sun_shadow_t *out);
// The convex hull of 2-D points, counter-clockwise from the lowest x (then y); `order` receives the
// input index of each hull point. Returns the hull's point count.
int R_ConvexHull2D(const float (*points)[2], int count, int *order);
// For frusta 1 and 2 in turn (the calling thread's output pointed at that frustum's visibility),
// the sun partitions' caster cells, or every cell while r_warm_dpvs is set; the thread's previous
// frustum is restored.
void R_QueueSunShadowCasterCells();
// Builds frustum (partition + 1) of the local client's view slot from the partition's hull (planes
// along the sun), then appends those of its boundary planes and of the camera's planes that face
// against the sun (casters between the light and the view stay in). Returns the plane count.
int R_SetupSunPartitionFrustum(int localClientNum, const gfx_sun_shadow_t &sun, int partition, bool scaled,
                               float ratio, const gfx_cull_plane_t *cameraPlanes, int cameraPlaneCount);
// The scene's step for a view drawing sun shadows: the placement from its camera, the frame's sun
// direction, the world's height and the settings, and frusta 1 and 2 of its local client.
void R_SetupSunShadowPartitions(const gfx_view_info_t &view, gfx_sun_shadow_t *out);
// The numerator n of the sun shadow scale snapped to n / d (d up to 10).
int R_SunShadowScaleNumerator(float scale);
// The sun partitions of a scene view (one record per view of both frame records).
gfx_sun_shadow_t &R_ViewSunShadow(const gfx_view_info_t *view);
// The partitions' caster draw lists of a view drawing sun shadows: the near one from staging lists
// 19 and 20-22, the far one from 23 and 24-26, with the device's shadow-map build technique.
void R_BuildSunPartitionDrawLists(const gfx_view_info_t *view, gfx_sun_shadow_t *sun);

// The scene's casters of partition `partition` (0 near, 1 far): every animated entity, single
// model, brush entity and dynamic entity that the partition's view (partition + 1) sees adds its
// surfaces with the technique `techType` into the partition's scene-entity staging list, which is
// then sorted. Returns the list's count.
int R_AddSunShadowCasters(int partition, int techType);
