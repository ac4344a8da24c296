// The portal walk: from the eye's cell outward through the portals the eye looks through, nearest
// first, narrowing the frustum at each portal; every reached cell queues its cull commands on the
// workers with its own planes. The same walk, with the sun as a directional eye, fills the sun
// caster rows once per world.
#include "gfx/r_visibility.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>

#include "gfx/gfx_public.h"
#include "gfx/r_cmds.h"
#include "gfx/r_light_grid_log.h"
#include "gfx/r_scene.h"
#include "gfx/r_warnings.h"
#include "gfx/r_workers.h"
#include "universal/universal_public.h"

namespace {
// One entry for each world portal, at the same index. Between walks each entry holds {0, 0, 0, 0,
// nullptr, -1}; a walk relies on that, since ProcessCell reads the queued flag and the path mark
// before it writes them.
struct portal_walk_state_t {
  uint8_t queued;
  // Set on the chain of portals that led to the cell being scanned, so the scan and Flood do not
  // pass through one of them again.
  uint8_t onCurrentPath;
  // The smallest depth at which a path reached the portal while it was queued. It has eight bits,
  // which is why callers clamp depth + 1 to 255.
  uint8_t depth;
  uint8_t hullPointCount;
  // A buffer borrowed from the walk's hull store, holding points in the portal's own two axes. It
  // is null until the first usable point arrives and goes back through FreeHull when the portal
  // leaves the queue.
  vec2_t *hull;
  int queuedParent;  // -1 none
};

// The entry with the smallest key leaves the queue first.
struct portal_heap_entry_t {
  int portal;
  float key;
};

// A cell entered through a portal the eye stands in, past the nesting bound: entered once the
// outermost call returns, with what the nested call would have had.
struct deferred_cell_t {
  int cell, portal;
  // Borrowed, not copied: it points at the frustum or into the plane pool, so the entry must be
  // used up before the pool is reused.
  const gfx_cull_plane_t *planes;
  int planeCount, frustumPlaneCount, depth;
  bool clipChildren;
};

// The state the helpers below share, which is why walks cannot overlap. The eye's plane pointers
// aim at the near and far stores in this same object, so a copy of the whole struct would still
// point at the original's planes.
struct vis_walk_t {
  const gfx_world_t *world = nullptr;
  gfx_vis_eye_t eye{};
  gfx_cull_plane_t nearStore{}, farStore{};
  const gfx_view_parms_t *view = nullptr;
  int localClientNum = 0;
  std::vector<portal_walk_state_t> portals;
  // A stack of the indices of unused hull buffers; freeHullCount is its top.
  int freeHulls[GFX_PORTAL_HULL_BUFFERS];
  int freeHullCount = 0;
  vec2_t (*hulls)[GFX_PORTAL_HULL_POINTS] = nullptr;
  portal_heap_entry_t heap[GFX_PORTAL_QUEUE_MAX];
  int heapCount = 0;
  // Planes of the portals followed so far, packed one portal after another. Queued cull commands
  // keep pointers into it, so a used slot may be overwritten only after those commands have
  // finished.
  gfx_cull_plane_t pool[GFX_PORTAL_PLANE_POOL];
  int poolUsed = 0;
  std::vector<uint32_t> visibleCells;
  uint32_t *reached = nullptr;  // the bits the walk writes: the visible cells or a caster row
  bool sunWalk = false;
  // A sun without a usable direction: its walk builds no clip planes, so what a cell reaches does
  // not hang on the path that entered it.
  bool sunWithoutDirection = false;
  int followed = 0;
  int inPortalNesting = 0;  // cells entered through portals the eye stands in, nested
  std::vector<deferred_cell_t> deferredCells;
  std::vector<uint8_t> floodSeen;
  std::vector<int> floodStack;
};
vis_walk_t g_walk;

// The cull commands that read the plane pool.
constexpr int kPlaneReaders[] = {WRKCMD_CELL_STATIC, WRKCMD_CELL_DYN_MODEL, WRKCMD_CELL_SCENE_ENT, WRKCMD_DPVS_ENT,
                                 WRKCMD_CELL_DYN_BRUSH};

// The walk's hull buffers: the thread's scratch, made on its first walk.
thread_local std::unique_ptr<vec2_t[]> t_hullScratch;

float Dot(const float *a, const float *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

const dvar_t *Find(const char *name) { return Dvar_FindVar(name); }
// A missing dvar counts as off, and a dvar that is not a bool is on when its integer is nonzero.
bool DvarOn(const char *name) {
  const dvar_t *d = Find(name);
  if (!d) return false;
  return d->type == DVAR_TYPE_BOOL ? d->current.enabled : d->current.integer != 0;
}
// A missing dvar or one of another type reads as 0, so callers have to treat 0 as the setting
// being absent.
int DvarInt(const char *name) {
  const dvar_t *d = Find(name);
  return d && d->type == DVAR_TYPE_INT ? d->current.integer : 0;
}
float DvarFloat(const char *name) {
  const dvar_t *d = Find(name);
  return d && d->type == DVAR_TYPE_FLOAT ? d->current.value : 0.0f;
}

// Bits run from the lowest upward: index 37 is bit 5 of word 1. The dynamic entity bits further
// down run the other way, so the two kinds of row must not be mixed.
void SetBit(uint32_t *bits, int index) { bits[index >> 5] |= 1u << (index & 31); }

gfx_cull_plane_t PortalPlane(const gfx_world_portal_t &portal) {
  gfx_cull_plane_t plane;
  std::memcpy(plane.normal, portal.plane, 12);
  plane.dist = portal.plane[3];
  std::memcpy(plane.cornerOffsets, portal.cornerOffsets, 3);
  plane.pad = 0;
  return plane;
}

const float (*PortalVerts(const gfx_world_t &world, const gfx_world_portal_t &portal))[3] {
  // firstVertex counts vertices while the array holds loose floats, hence the factor of three.
  // Call PortalUsable first, as no range is tested here.
  return reinterpret_cast<const float(*)[3]>(world.portalVerts.data() + static_cast<size_t>(portal.firstVertex) * 3);
}

// Whether the portal's polygon leads anywhere the world holds.
bool PortalUsable(const gfx_world_t &world, const gfx_world_portal_t &portal) {
  return portal.cell >= 0 && portal.cell < static_cast<int>(world.cells.size()) && portal.firstVertex >= 0 &&
         (static_cast<size_t>(portal.firstVertex) + portal.vertexCount) * 3 <= world.portalVerts.size();
}

// The cell's portal list, empty when it names portals the world does not hold.
int PortalCountOf(const gfx_world_t &world, const gfx_world_cell_t &cell) {
  if (cell.firstPortal < 0 || cell.portalCount <= 0) return 0;
  // The sum is taken in size_t so that two large ints cannot overflow before the comparison.
  return static_cast<size_t>(cell.firstPortal) + static_cast<size_t>(cell.portalCount) <= world.portals.size()
             ? cell.portalCount
             : 0;
}

float EyeSide(const gfx_world_portal_t &portal) {
  // With eyeW 1 this is the eye's signed distance from the portal plane. With eyeW 0 the plane's
  // distance drops out and only the angle between normal and direction counts. Callers skip a
  // portal when the result is positive.
  return Dot(portal.plane, g_walk.eye.eyeOrigin) + portal.plane[3] * g_walk.eye.eyeW;
}

// The eye inside the polygon as seen along the normal's dominant axis.
bool EyeInsidePolygon(const gfx_world_portal_t &portal, const float (*verts)[3]) {
  const float *n = portal.plane;
  // Dropping the axis where the normal is largest keeps the flattened polygon from collapsing into
  // a line.
  int axis = std::fabs(n[0]) > std::fabs(n[1]) ? 0 : 1;
  if (std::fabs(n[2]) > std::fabs(n[axis])) axis = 2;
  const int u = (axis + 1) % 3, v = (axis + 2) % 3;
  const float *eye = g_walk.eye.eyeOrigin;
  bool anyPositive = false, anyNegative = false;
  for (int i = 0; i < portal.vertexCount; ++i) {
    const float *a = verts[i];
    const float *b = verts[i + 1 == portal.vertexCount ? 0 : i + 1];
    // The sign tells on which side of this edge the eye lies. For a convex polygon an inside point
    // gives one sign all round, whichever way the vertices run. A zero sets neither flag, so an
    // eye exactly on an edge counts as inside.
    const float cross = (b[u] - a[u]) * (eye[v] - a[v]) - (b[v] - a[v]) * (eye[u] - a[u]);
    anyPositive |= cross > 0;
    anyNegative |= cross < 0;
  }
  return portal.vertexCount >= 3 && !(anyPositive && anyNegative);
}

// A cell can be reached by several paths, and outside the sun walk each one queues its own
// commands with its own planes. The sun walk only records bits, so it leaves no worker reading the
// pool.
void ReachCell(int cellIndex, const gfx_cull_plane_t *planes, int planeCount, int frustumPlaneCount) {
  if (!g_walk.sunWalk) R_AddCellCullWork(cellIndex, planes, planeCount, frustumPlaneCount);
  SetBit(g_walk.reached, cellIndex);
}

bool Reached(int cellIndex) { return (g_walk.reached[cellIndex >> 5] >> (cellIndex & 31)) & 1; }

void MarkParentChain(int portal, uint8_t mark) {
  // A queued parent chain never loops: a parent was queued before its child was reached.
  for (int guard = 0; portal >= 0 && guard < static_cast<int>(g_walk.portals.size()); ++guard) {
    g_walk.portals[portal].onCurrentPath = mark;
    portal = g_walk.portals[portal].queuedParent;
  }
}

// ---- the portal queue ----
void HeapPush(int portal, float key) {
  // The test comes before the slot is written, so the heap never runs past its array. The new
  // entry then rises while its parent's key is larger; equal keys stay where they are.
  if (g_walk.heapCount >= GFX_PORTAL_QUEUE_MAX) Com_Error(ERR_DROP, "More than %i queued portals", GFX_PORTAL_QUEUE_MAX);
  int at = g_walk.heapCount++;
  while (at > 0) {
    const int parent = (at - 1) / 2;
    if (g_walk.heap[parent].key <= key) break;
    g_walk.heap[at] = g_walk.heap[parent];
    at = parent;
  }
  g_walk.heap[at] = {portal, key};
}

// The queue must not be empty. The last entry is lifted out, smaller children move up into the
// hole, and the entry drops in where no child is smaller.
int HeapPop() {
  const int top = g_walk.heap[0].portal;
  const portal_heap_entry_t last = g_walk.heap[--g_walk.heapCount];
  int at = 0;
  for (;;) {
    int child = 2 * at + 1;
    if (child >= g_walk.heapCount) break;
    if (child + 1 < g_walk.heapCount && g_walk.heap[child + 1].key < g_walk.heap[child].key) ++child;
    if (g_walk.heap[child].key >= last.key) break;
    g_walk.heap[at] = g_walk.heap[child];
    at = child;
  }
  // When the popped entry was the only one, there is nothing left to put back.
  if (g_walk.heapCount > 0) g_walk.heap[at] = last;
  return top;
}

// ---- hull buffers ----
void FreeHull(portal_walk_state_t &state) {
  if (!state.hull) return;
  // The distance between the state's buffer and the first one, in whole buffers, gives back the
  // index that AddHullPoint took from the free list.
  const int index = static_cast<int>((reinterpret_cast<vec2_t(*)[GFX_PORTAL_HULL_POINTS]>(state.hull)) - g_walk.hulls);
  g_walk.freeHulls[g_walk.freeHullCount++] = index;
  state.hull = nullptr;
  state.hullPointCount = 0;
}

// Hull coordinates whose squares stay finite: the hull of anything else (a broken map's vertices)
// would loop the hull search.
bool HullCoordinateUsable(float v) { return std::isfinite(v) && std::fabs(v) < 1e18f; }

// Stores a point as its two coordinates along the portal's hull axes; PortalWalk turns them back
// into a world point. An unusable point is dropped before a buffer is taken, so a portal can end
// up queued with no hull at all.
void AddHullPoint(const gfx_world_portal_t &portal, portal_walk_state_t &state, const float *point) {
  const float s = Dot(point, portal.hullAxis[0]), t = Dot(point, portal.hullAxis[1]);
  if (!HullCoordinateUsable(s) || !HullCoordinateUsable(t)) return;
  if (!state.hull) {
    if (g_walk.freeHullCount == 0) Com_Error(ERR_DROP, "more than %i queued portals", GFX_PORTAL_HULL_BUFFERS);
    state.hull = g_walk.hulls[g_walk.freeHulls[--g_walk.freeHullCount]];
    state.hullPointCount = 0;
  }
  if (state.hullPointCount == GFX_PORTAL_HULL_POINTS) {
    // A full buffer is reduced to its convex hull, which frees the slots of interior points. This
    // loses nothing, because only the hull is used later. If every point is on the hull there is
    // no room for another, and the walk ends with an error.
    vec2_t hull[GFX_PORTAL_HULL_POINTS];
    const int count = ConvexHull2D(GFX_PORTAL_HULL_POINTS, state.hull, hull);
    if (count >= GFX_PORTAL_HULL_POINTS)
      Com_Error(ERR_DROP, "More than %i points on a clipped portal's convex hull\n", GFX_PORTAL_HULL_POINTS);
    std::memcpy(state.hull, hull, sizeof(vec2_t) * static_cast<size_t>(count));
    state.hullPointCount = static_cast<uint8_t>(count);
  }
  vec2_t &slot = state.hull[state.hullPointCount++];
  slot[0] = s;
  slot[1] = t;
}

void ReturnQueuedHulls() {
  while (g_walk.heapCount > 0) {
    portal_walk_state_t &state = g_walk.portals[HeapPop()];
    FreeHull(state);
    state.queued = 0;
  }
}

// ---- clip planes of a popped portal ----
void FinishPlane(gfx_cull_plane_t *plane, const float *onPlane) {
  // The given point evaluates to 0.001 instead of 0, so geometry lying exactly on the plane stays
  // on the inner side despite rounding. The normal must be final before this call, as both the
  // distance and the corner offsets derive from it.
  plane->dist = 0.001f - Dot(plane->normal, onPlane);
  R_SetCullPlaneCornerOffsets(plane);
}

// A zero vector is left as it is and reported with false, so callers can skip an edge that defines
// no plane.
bool Normalize(float *v) {
  float length = std::sqrt(Dot(v, v));
  const bool zero = length == 0;
  if (zero) length = 1;
  for (int k = 0; k < 3; ++k) v[k] /= length;
  return !zero;
}

// Takes a screen position back to the world at depth 0.5, as a row vector times the inverse
// matrix. The bevel code needs one point on each corner's sight line.
void Unproject(const float m[4][4], float x, float y, float *out) {
  const float in[4] = {x, y, 0.5f, 1};
  float r[4];
  for (int j = 0; j < 4; ++j) r[j] = in[0] * m[0][j] + in[1] * m[1][j] + in[2] * m[2][j] + in[3] * m[3][j];
  const float w = r[3] != 0 ? r[3] : 1;
  for (int k = 0; k < 3; ++k) out[k] = r[k] / w;
}

// Writes the popped portal's planes to `out` (at most 16); returns their count.
int BuildPortalClipPlanes(const float (*points)[3], int n, gfx_cull_plane_t *out, bool *clipChildren) {
  // Output order is bevels, edges, the near plane, the far plane. The limit of 16 holds because up
  // to 10 hull points give at most 10 edges plus 4 bevels plus 2, while a larger hull gives bevels
  // alone and at most 6 planes.
  const gfx_vis_eye_t &eye = g_walk.eye;
  float centre[3] = {0, 0, 0};
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < 3; ++k) centre[k] += points[i][k] / static_cast<float>(n);
  // Edge normals; turned round together when the hull runs the other way, so its centre is inside.
  float normals[GFX_PORTAL_HULL_POINTS][3];
  bool nonZero[GFX_PORTAL_HULL_POINTS];
  for (int i = 0; i < n; ++i) {
    float *normal = normals[i];
    // For a directional eye, each plane holds the direction and the edge from the previous point
    // to point i. Otherwise it holds the eye, point i and the next point. The point later passed
    // to FinishPlane has to lie on that same edge, which is why the index differs there too.
    if (eye.isDirectional) {
      const float *prev = points[i == 0 ? n - 1 : i - 1];
      const float edge[3] = {points[i][0] - prev[0], points[i][1] - prev[1], points[i][2] - prev[2]};
      Vec3Cross(eye.eyeOrigin, edge, normal);
    } else {
      const float *next = points[i + 1 == n ? 0 : i + 1];
      float a[3], b[3];
      for (int k = 0; k < 3; ++k) a[k] = next[k] - eye.eyeOrigin[k], b[k] = points[i][k] - eye.eyeOrigin[k];
      Vec3Cross(a, b, normal);
    }
    nonZero[i] = Normalize(normal);
  }
  // The first usable edge decides for all, since they share one winding. If the hull's centre lies
  // behind that edge, every normal is negated.
  for (int i = 0; i < n; ++i) {
    if (!nonZero[i]) continue;
    const float *on = eye.isDirectional ? points[i == 0 ? n - 1 : i - 1] : points[i];
    if (Dot(normals[i], centre) - Dot(normals[i], on) < 0)
      for (int j = 0; j < n; ++j)
        for (float &v : normals[j]) v = -v;
    break;
  }

  int count = 0;
  if (eye.isDirectional) {
    *clipChildren = true;
  } else {
    const bool bevelsOnly = DvarOn("r_portalBevelsOnly");
    const float bevelCos = DvarFloat("r_portalBevels");
    const float minClipArea = DvarFloat("r_portalMinClipArea");
    // Above 10 points the bevels replace the edge planes, so they are needed whatever the dvars
    // say.
    const bool wantBevels = n > 10 || bevelsOnly || bevelCos > 0;
    if (!wantBevels && minClipArea <= 0) {
      *clipChildren = true;
    } else {
      const float(*vp)[4] = g_walk.view->viewProjectionMatrix;
      float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f;
      float screen[GFX_PORTAL_HULL_POINTS][2];
      bool wholeScreen = false;
      for (int i = 0; i < n && !wholeScreen; ++i) {
        float c[4];
        for (int j = 0; j < 4; ++j)
          c[j] = points[i][0] * vp[0][j] + points[i][1] * vp[1][j] + points[i][2] * vp[2][j] + vp[3][j];
        // A point this close to the eye, or behind it, has no useful screen position after the
        // divide. The bounds then become the full -1 to 1 screen and the minimum area test is
        // passed by.
        if (c[3] < 0.125f) {
          wholeScreen = true;
          break;
        }
        screen[i][0] = c[0] / c[3];
        screen[i][1] = c[1] / c[3];
        minX = std::min(minX, screen[i][0]), maxX = std::max(maxX, screen[i][0]);
        minY = std::min(minY, screen[i][1]), maxY = std::max(maxY, screen[i][1]);
      }
      if (wholeScreen) {
        minX = minY = -1;
        maxX = maxY = 1;
        *clipChildren = true;
      } else {
        // The loop adds up twice the polygon's signed area, and the screen from -1 to 1 has area
        // 4, so both tests compare fractions of the screen. A hull filling it gives 2 * 2 * 0.25 =
        // 1 for the box and 0.125 * 8 = 1 for the polygon.
        float area = 0;
        for (int j = 0; j < n; ++j)
          area += screen[j][0] * (screen[j + 1 == n ? 0 : j + 1][1] - screen[j == 0 ? n - 1 : j - 1][1]);
        // The hull's winding decides the sign; its size is what counts.
        *clipChildren = minClipArea <= (maxY - minY) * (maxX - minX) * 0.25f && minClipArea <= 0.125f * std::fabs(area);
      }
      if (wantBevels) {
        const float corners[4][2] = {{minX, minY}, {maxX, minY}, {maxX, maxY}, {minX, maxY}};
        float world[4][3];
        for (int c = 0; c < 4; ++c) Unproject(g_walk.view->inverseViewProjectionMatrix, corners[c][0], corners[c][1], world[c]);
        // Each bevel runs through the eye and two neighbouring corners of the hull's screen
        // rectangle, and is turned so that the hull's centre is on its inner side.
        for (int e = 0; e < 4; ++e) {
          gfx_cull_plane_t bevel{};
          float a[3], b[3];
          for (int k = 0; k < 3; ++k)
            a[k] = world[e][k] - eye.eyeOrigin[k], b[k] = world[(e + 1) % 4][k] - eye.eyeOrigin[k];
          Vec3Cross(a, b, bevel.normal);
          if (!Normalize(bevel.normal)) continue;
          if (Dot(bevel.normal, centre) - Dot(bevel.normal, eye.eyeOrigin) < 0)
            for (float &v : bevel.normal) v = -v;
          bool keep = n > 10 || bevelsOnly;
          if (!keep) {
            keep = true;
            // An optional bevel is dropped when it points nearly the same way as an edge plane.
            // With r_portalBevels at 0.7, a dot product of 0.9 with one edge is enough to drop it.
            for (int i = 0; i < n && keep; ++i)
              if (nonZero[i] && Dot(bevel.normal, normals[i]) > bevelCos) keep = false;
          }
          if (!keep) continue;
          FinishPlane(&bevel, world[e]);
          out[count++] = bevel;
        }
      }
    }
  }
  if (n <= 10)
    for (int i = 0; i < n; ++i) {
      if (!nonZero[i]) continue;
      gfx_cull_plane_t &edge = out[count++];
      std::memcpy(edge.normal, normals[i], 12);
      FinishPlane(&edge, eye.isDirectional ? points[i == 0 ? n - 1 : i - 1] : points[i]);
    }
  if (eye.nearPlane) {
    // The copy is pushed forward to the hull's nearest point, so things in front of the portal are
    // culled for the cells behind it. If that point is 40 ahead, something 30 ahead now evaluates
    // to -10. The eye's own plane must stay unchanged, as queue keys are measured from it.
    gfx_cull_plane_t nearPlane = *eye.nearPlane;
    const float nearest = R_PolygonMinPlaneDistance(n, nearPlane, points);
    if (nearest > 0) nearPlane.dist -= nearest;
    out[count++] = nearPlane;
  }
  if (eye.farPlane) out[count++] = *eye.farPlane;
  return count;
}

// ---- processing a cell ----
constexpr int kInPortalNestingMax = 32;

// Reaches everything connected to the cell without narrowing: each further cell gets the same
// planes, and portals are only tested against them. floodSeen lets a cell through once per flood,
// which also ends loops of portals. The starting cell was already reached by ProcessCell and is
// not queued again.
void Flood(int cellIndex, const gfx_cull_plane_t *planes, int planeCount) {
  const gfx_world_t &world = *g_walk.world;
  std::fill(g_walk.floodSeen.begin(), g_walk.floodSeen.end(), 0);
  g_walk.floodStack.clear();
  g_walk.floodSeen[static_cast<size_t>(cellIndex)] = 1;
  g_walk.floodStack.push_back(cellIndex);
  while (!g_walk.floodStack.empty()) {
    const gfx_world_cell_t &cell = world.cells[static_cast<size_t>(g_walk.floodStack.back())];
    g_walk.floodStack.pop_back();
    for (int i = 0; i < PortalCountOf(world, cell); ++i) {
      const int p = cell.firstPortal + i;
      const gfx_world_portal_t &portal = world.portals[static_cast<size_t>(p)];
      if (g_walk.portals[static_cast<size_t>(p)].onCurrentPath || !PortalUsable(world, portal)) continue;
      if (EyeSide(portal) > 0) continue;
      if (R_PolygonOutsidePlanes(PortalVerts(world, portal), portal.vertexCount, planeCount, planes)) continue;
      if (g_walk.floodSeen[static_cast<size_t>(portal.cell)]) continue;
      g_walk.floodSeen[static_cast<size_t>(portal.cell)] = 1;
      ReachCell(portal.cell, planes, planeCount, 0);
      g_walk.floodStack.push_back(portal.cell);
    }
  }
}

void ProcessCell(int cellIndex, int parent, const gfx_cull_plane_t *clipPlane, const gfx_cull_plane_t *planes,
                 int planeCount, int frustumPlaneCount, int depth, bool clipChildren) {
  const gfx_world_t &world = *g_walk.world;
  // The cell is marked reached before its portals are scanned, so a nested call cannot step back
  // into it through a portal the eye stands in.
  ReachCell(cellIndex, planes, planeCount, frustumPlaneCount);
  // Stays set for the whole scan and is cleared at the end, so every path through this function
  // has to arrive at the clearing call.
  MarkParentChain(parent, 1);
  if (clipChildren) {
    const gfx_world_cell_t &cell = world.cells[static_cast<size_t>(cellIndex)];
    for (int i = 0; i < PortalCountOf(world, cell); ++i) {
      const int p = cell.firstPortal + i;
      const gfx_world_portal_t &portal = world.portals[static_cast<size_t>(p)];
      portal_walk_state_t &state = g_walk.portals[static_cast<size_t>(p)];
      if (state.onCurrentPath || !PortalUsable(world, portal)) continue;
      const float side = EyeSide(portal);
      if (side > 0) continue;
      const float(*verts)[3] = PortalVerts(world, portal);
      if (R_PolygonOutsidePlanes(verts, portal.vertexCount, planeCount, planes)) continue;
      if (!g_walk.eye.isDirectional && side > -GFX_EYE_IN_PORTAL_DIST && EyeInsidePolygon(portal, verts)) {
        // Standing in the portal: the next cell sees the same frustum. A cell already reached is not
        // entered again, so an eye exactly on two back-to-back portals does not go round for ever.
        if (Reached(portal.cell)) continue;
        // Cuts the chain at this portal. The nested call then marks and clears this portal alone;
        // with a longer chain its clearing would wipe marks that this scan still needs.
        state.queuedParent = -1;
        // Each such cell nests a call: a crafted map stacking hundreds of these portals against
        // the eye took the stack. Past the bound the cell waits for the outermost call's end.
        if (g_walk.inPortalNesting >= kInPortalNestingMax) {
          g_walk.deferredCells.push_back(
              {portal.cell, p, planes, planeCount, frustumPlaneCount, std::min(depth + 1, 255), clipChildren});
          continue;
        }
        const gfx_cull_plane_t portalPlane = PortalPlane(portal);
        ++g_walk.inPortalNesting;
        ProcessCell(portal.cell, p, &portalPlane, planes, planeCount, frustumPlaneCount,
                    std::min(depth + 1, 255), clipChildren);
        --g_walk.inPortalNesting;
        continue;
      }
      // Two buffers take turns: a cut reads the polygon from one and writes to the other. The
      // index flips only when the result landed in the buffer offered, so an uncut polygon stays
      // where it is and is not overwritten.
      float buffers[2][GFX_CLIP_POLYGON_MAX][3];
      const float(*poly)[3] = verts;
      int count = portal.vertexCount;
      int next = 0;
      auto clip = [&](const gfx_cull_plane_t &plane) {
        if (count == 0) return;
        const float(*kept)[3];
        count = R_ClipPolygonByPlane(plane, poly, count, buffers[next], &kept);
        if (kept == buffers[next]) next ^= 1;
        poly = kept;
      };
      // The portal the cell was entered through clips first, which drops whatever lies on its near
      // side; in the eye's own cell the near plane plays that part.
      if (clipPlane) clip(*clipPlane);
      if (g_walk.eye.farPlane) clip(*g_walk.eye.farPlane);
      for (int k = 0; k < planeCount; ++k) clip(planes[k]);
      if (count == 0) continue;
      // Points are added even when the portal is already queued. Pieces seen along different paths
      // merge into one hull, and the portal is followed once for all of them.
      for (int k = 0; k < count; ++k) AddHullPoint(portal, state, poly[k]);
      if (!state.queued) {
        state.depth = static_cast<uint8_t>(depth);
        state.queuedParent = parent;
        // Measured on the whole polygon, not the clipped piece, so the key does not depend on the
        // path taken. The sun walk has no near plane and gives every portal the same key.
        const float key = g_walk.eye.nearPlane
                              ? R_PolygonMaxPlaneDistance(portal.vertexCount, *g_walk.eye.nearPlane, verts)
                              : 0.0f;
        HeapPush(p, key);
        state.queued = 1;
      } else {
        // A further path into a queued portal keeps the smaller depth. If it came by another
        // parent the chain is cut, since a single chain cannot describe both ways and would block
        // portals that one of them may still use.
        state.depth = static_cast<uint8_t>(std::min<int>(state.depth, depth));
        if (state.queuedParent != parent) state.queuedParent = -1;
      }
    }
  } else {
    Flood(cellIndex, planes, planeCount);
  }
  MarkParentChain(parent, 0);
}

// Processes a cell and then the cells its nested calls left for later, each a call of its own;
// the planes they name are still whole, as no portal was taken from the queue meanwhile.
void EnterCell(int cellIndex, int parent, const gfx_cull_plane_t *clipPlane, const gfx_cull_plane_t *planes,
               int planeCount, int frustumPlaneCount, int depth, bool clipChildren) {
  ProcessCell(cellIndex, parent, clipPlane, planes, planeCount, frustumPlaneCount, depth, clipChildren);
  while (!g_walk.deferredCells.empty()) {
    // Taken as a copy, because the entry is popped at once and the call below may add to the same
    // list.
    const deferred_cell_t next = g_walk.deferredCells.back();
    g_walk.deferredCells.pop_back();
    // Several deferred entries can name one cell, or it may have been reached since; entering it
    // again could go on without end.
    if (Reached(next.cell)) continue;
    const gfx_cull_plane_t portalPlane = PortalPlane(g_walk.world->portals[static_cast<size_t>(next.portal)]);
    ProcessCell(next.cell, next.portal, &portalPlane, next.planes, next.planeCount, next.frustumPlaneCount, next.depth,
                next.clipChildren);
  }
}

// Returns the walk's scratch however the walk ends.
struct WalkScope {
  WalkScope() {
    if (!t_hullScratch) t_hullScratch.reset(new vec2_t[GFX_PORTAL_HULL_BUFFERS * GFX_PORTAL_HULL_POINTS]);
    g_walk.hulls = reinterpret_cast<vec2_t(*)[GFX_PORTAL_HULL_POINTS]>(t_hullScratch.get());
    // Filled backwards so that buffer 0 is handed out first.
    for (int i = 0; i < GFX_PORTAL_HULL_BUFFERS; ++i) g_walk.freeHulls[i] = GFX_PORTAL_HULL_BUFFERS - 1 - i;
    g_walk.freeHullCount = GFX_PORTAL_HULL_BUFFERS;
    g_walk.heapCount = 0;
    g_walk.followed = 0;
    g_walk.inPortalNesting = 0;
    g_walk.deferredCells.clear();
  }
  ~WalkScope() {
    // After an error the portal fields are left clear as after a whole walk.
    g_walk.heapCount = 0;
    // The hull pointers aim into this thread's scratch and must not outlive the walk. The free
    // list needs no repair here, as the next walk's constructor builds it anew.
    for (portal_walk_state_t &state : g_walk.portals) state = {0, 0, 0, 0, nullptr, -1};
    g_walk.hulls = nullptr;
  }
  WalkScope(const WalkScope &) = delete;
  WalkScope &operator=(const WalkScope &) = delete;
};

// Enters the eye's cell with the caller's planes, then takes portals off the queue until none are
// left. Each one's hull becomes a new set of planes for the cell behind it, and scanning that cell
// may queue more portals.
void PortalWalk(int eyeCell, const gfx_cull_plane_t *frustum, int frustumCount) {
  const gfx_world_t &world = *g_walk.world;
  WalkScope scope;
  EnterCell(eyeCell, -1, g_walk.eye.nearPlane, frustum, frustumCount, frustumCount, 0, true);
  const int limit = g_walk.sunWalk ? 0 : DvarInt("r_portalWalkLimit");
  const int minRecurse = DvarInt("r_portalMinRecurseDepth");
  while (g_walk.heapCount > 0) {
    const int p = HeapPop();
    portal_walk_state_t &state = g_walk.portals[static_cast<size_t>(p)];
    vec2_t hull[GFX_PORTAL_HULL_POINTS];
    // The hull is copied out before its buffer is returned, because scanning the next cell may
    // hand that buffer to another portal.
    const int hullCount = state.hullPointCount ? ConvexHull2D(state.hullPointCount, state.hull, hull) : 0;
    FreeHull(state);
    state.queued = 0;
    if (hullCount == 0) continue;
    // With no clip planes every path of portals would be walked again, cell after cell: the
    // number of paths grows exponentially with an open map's cells. Once a cell is reached, a
    // further path into it reaches nothing new.
    if (g_walk.sunWalk && g_walk.sunWithoutDirection && Reached(world.portals[static_cast<size_t>(p)].cell)) continue;
    // The count is at least 1 here, so a limit of 0 never matches and means no limit. A limit of 5
    // follows four portals and stops at the fifth.
    if (++g_walk.followed == limit) {
      ReturnQueuedHulls();
      break;
    }
    const gfx_world_portal_t &portal = world.portals[static_cast<size_t>(p)];
    float points[GFX_PORTAL_HULL_POINTS][3];
    // Reverses AddHullPoint: -distance * normal is a point on the portal's plane, and the two hull
    // coordinates step away from it along the axes.
    for (int i = 0; i < hullCount; ++i)
      for (int k = 0; k < 3; ++k)
        points[i][k] = -portal.plane[3] * portal.plane[k] + hull[i][0] * portal.hullAxis[0][k] +
                       hull[i][1] * portal.hullAxis[1][k];
    // Restarting the pool overwrites planes that queued commands may still read, so those commands
    // are waited for first. The walk itself needs none of the old planes by now: queued portals
    // hold hulls, and EnterCell has emptied the deferred list.
    if (g_walk.poolUsed > GFX_PORTAL_PLANE_POOL_FLUSH) {
      if (!g_walk.sunWalk) {
        R_WarnOncePerFrame(8);
        for (int type : kPlaneReaders) R_WaitWorkerCmdsOfType(type);
      }
      g_walk.poolUsed = 0;
    }
    gfx_cull_plane_t *planes = g_walk.pool + g_walk.poolUsed;
    bool clipChildren = true;
    const int planeCount = BuildPortalClipPlanes(points, hullCount, planes, &clipChildren);
    g_walk.poolUsed += planeCount;
    // Below the minimum depth a portal too small on screen still has its children clipped instead
    // of flooded.
    if (state.depth < minRecurse) clipChildren = true;
    const gfx_cull_plane_t portalPlane = PortalPlane(portal);
    EnterCell(portal.cell, p, &portalPlane, planes, planeCount, 0, std::min(state.depth + 1, 255), clipChildren);
  }
}

int CellCount() { return g_walk.world ? static_cast<int>(g_walk.world->cells.size()) : 0; }

// Sizes the per-world walk state for the attached world; the walk writes into `reached` (the
// visible cells, cleared, when null).
bool PrepareWalk(std::vector<uint32_t> *reached = nullptr) {
  g_walk.world = rgWorld;
  if (!rgWorld) return false;
  const size_t cells = rgWorld->cells.size();
  // New entries start in the idle state; existing ones were put back to it by the last walk's
  // WalkScope.
  g_walk.portals.resize(rgWorld->portals.size(), {0, 0, 0, 0, nullptr, -1});
  g_walk.floodSeen.resize(cells);
  g_walk.floodStack.reserve(cells);
  if (!reached) reached = &g_walk.visibleCells;
  // Rounded up to whole words, so 33 cells take 2. The pointer is taken only afterwards, as assign
  // may move the storage.
  reached->assign((cells + 31) / 32, 0);
  g_walk.reached = reached->data();
  return true;
}
// The cells a shadow view queued (kept apart from the main view's visible cells).
std::vector<uint32_t> g_shadowCells;


void QueueEveryCell(const gfx_view_frustum_t &frustum) {
  const int count = frustum.planeCount < 0 ? 0 : frustum.planeCount;
  for (int c = 0; c < CellCount(); ++c) ReachCell(c, frustum.planes, count, count);
}
}  // namespace

const gfx_vis_eye_t &R_VisEye() { return g_walk.eye; }
const std::vector<uint32_t> &R_VisibleCellBits() { return g_walk.visibleCells; }
bool R_CellVisible(int cellIndex) {
  // The word is tested against the vector's size because the bits are empty after a reset and may
  // belong to a smaller world.
  return cellIndex >= 0 && static_cast<size_t>(cellIndex >> 5) < g_walk.visibleCells.size() &&
         ((g_walk.visibleCells[static_cast<size_t>(cellIndex >> 5)] >> (cellIndex & 31)) & 1);
}
int R_PortalPlanePoolUsed() { return g_walk.poolUsed; }

void R_ResetVisibility() {
  g_walk.world = nullptr;
  g_walk.portals.clear();
  g_walk.visibleCells.clear();
  g_walk.poolUsed = 0;
}

void R_BeginVisibilityFrame() {
  // An empty pool means no command can be holding pool planes, so there is nothing to wait for.
  if (g_walk.poolUsed == 0) return;
  // The last frame's cull commands have run by now; the wait only makes sure of it, as a full
  // pool's flush does, before their planes are written over.
  for (int type : kPlaneReaders) R_WaitWorkerCmdsOfType(type);
  g_walk.poolUsed = 0;
}

// Must run before the walk for a view: it sets the eye, the near and far planes and frustum 0. The
// view is kept by pointer and its matrices are read while portals are followed, so it has to stay
// alive until the walk is done.
void R_SetupViewFrustum(int localClientNum, const gfx_view_parms_t *view) {
  static const float kClipPlanes[4][4] = {{-1, 0, 0, 1}, {1, 0, 0, 1}, {0, -1, 0, 1}, {0, 1, 0, 1}};
  g_walk.localClientNum = localClientNum;
  g_walk.view = view;
  for (int f = 0; f < GFX_CULL_VIEWS; ++f) R_ViewFrustum(localClientNum, f).flags = 0;
  gfx_view_frustum_t &frustum = R_ViewFrustum(localClientNum, 0);
  R_BuildFrustumPlanes(frustum.planes, 4, view->viewProjectionMatrix, kClipPlanes);
  gfx_vis_eye_t &eye = g_walk.eye;
  std::memcpy(eye.eyeOrigin, view->origin, 12);
  eye.eyeW = 1;
  eye.isDirectional = false;
  const float *forward = view->axis[0];
  std::memcpy(g_walk.nearStore.normal, forward, 12);
  // The eye itself evaluates to 0.1, which puts the plane 0.1 behind it and keeps geometry right
  // at the eye on the inner side.
  g_walk.nearStore.dist = 0.1f - Dot(forward, view->origin);
  R_SetCullPlaneCornerOffsets(&g_walk.nearStore);
  eye.nearPlane = &g_walk.nearStore;
  frustum.planes[4] = g_walk.nearStore;
  frustum.planeCount = 5;
  eye.farPlane = nullptr;
  const float z = R_GetFarPlaneDist();
  if (z > 0) {
    // The plane faces back at the eye: it evaluates to z at the eye and to 0 at distance z ahead.
    // It is stored last in the frustum, and R_CullWorldForView depends on that place.
    for (int k = 0; k < 3; ++k) g_walk.farStore.normal[k] = -forward[k];
    g_walk.farStore.dist = Dot(forward, view->origin) + z;
    R_SetCullPlaneCornerOffsets(&g_walk.farStore);
    eye.farPlane = &g_walk.farStore;
    frustum.planes[frustum.planeCount++] = g_walk.farStore;
  }
}

int R_CellForPoint(const float point[3]) { return rgWorld ? R_CellForPointInWorld(*rgWorld, point) : -1; }

// Queues four commands for the cell, one for its static part and three that share the entity form.
// They carry the plane pointer itself, so the planes must stay unchanged until the workers are
// done, and both counts must fit in eight bits.
void R_AddCellCullWork(int cellIndex, const gfx_cull_plane_t *planes, int planeCount, int frustumPlaneCount) {
  const gfx_world_t *world = rgWorld;
  if (!world || cellIndex < 0 || cellIndex >= static_cast<int>(world->cells.size())) return;
  const uint16_t view = static_cast<uint16_t>(R_ThreadCullView());
  gfx_cell_static_cmd_t cellStatic{};
  cellStatic.cell = &world->cells[static_cast<size_t>(cellIndex)];
  cellStatic.planes = planes;
  cellStatic.planeCount = static_cast<uint8_t>(planeCount);
  cellStatic.frustumPlaneCount = static_cast<uint8_t>(frustumPlaneCount);
  cellStatic.viewIndex = view;
  R_AddWorkerCmd(WRKCMD_CELL_STATIC, &cellStatic);
  gfx_cell_ent_cmd_t ent{};
  ent.planes = planes;
  ent.cellIndex = cellIndex;
  ent.planeCount = static_cast<uint8_t>(planeCount);
  ent.frustumPlaneCount = static_cast<uint8_t>(frustumPlaneCount);
  ent.viewIndex = view;
  for (int type : {WRKCMD_CELL_DYN_MODEL, WRKCMD_CELL_SCENE_ENT, WRKCMD_CELL_DYN_BRUSH}) R_AddWorkerCmd(type, &ent);
}

void R_FindVisibleCells(int eyeCell) {
  if (!PrepareWalk()) return;
  g_walk.sunWalk = false;
  // Returns after the bits were cleared, so no cell is visible and no cell command is queued.
  if (DvarOn("r_skipPvs")) return;
  const gfx_view_frustum_t &frustum = R_ViewFrustum(g_walk.localClientNum, 0);
  const int count = frustum.planeCount < 0 ? 0 : frustum.planeCount;
  if (eyeCell < 0 || eyeCell >= CellCount()) {
    // With no cell to start from there are no portals to follow, so every cell is queued against
    // the plain view frustum.
    QueueEveryCell(frustum);
  } else if (DvarOn("r_singleCell")) {
    // Without a far plane R_CullWorldForView also passes over its sky marking.
    g_walk.eye.farPlane = nullptr;
    ReachCell(eyeCell, frustum.planes, count, count);
  } else {
    PortalWalk(eyeCell, frustum.planes, count);
  }
}

void R_QueueAllCells() {
  // Only view 0 may write the visible cells; the other views use the shadow bits, so that the main
  // view's result survives them.
  if (!PrepareWalk(R_ThreadCullView() == 0 ? nullptr : &g_shadowCells)) return;
  g_walk.sunWalk = false;
  QueueEveryCell(R_ViewFrustum(g_walk.localClientNum, R_ThreadCullView()));
}

void R_QueueShadowCasterCells() {
  // Preparing with the shadow bits leaves the main view's bits as they were, which matters because
  // they are read below to pick the casters.
  const std::vector<uint32_t> &mainView = g_walk.visibleCells;
  if (!PrepareWalk(&g_shadowCells)) return;
  g_walk.sunWalk = false;
  const gfx_view_frustum_t &frustum = R_ViewFrustum(g_walk.localClientNum, R_ThreadCullView());
  if (!DvarOn("sm_strictCull")) {
    QueueEveryCell(frustum);
    return;
  }
  const int cells = CellCount();
  const size_t words = static_cast<size_t>((cells + 31) / 32);
  // The union of the sun caster rows of all cells the main view sees. Row c starts at word c *
  // words, as R_BuildSunCasterBits lays them out.
  std::vector<uint32_t> casters(words, 0);
  for (int c = 0; c < cells; ++c)
    if (static_cast<size_t>(c >> 5) < mainView.size() && ((mainView[static_cast<size_t>(c >> 5)] >> (c & 31)) & 1))
      for (size_t w = 0; w < words; ++w) casters[w] |= rgWorld->cellCasterBits[static_cast<size_t>(c) * words + w];
  const int count = frustum.planeCount < 0 ? 0 : frustum.planeCount;
  for (int c = 0; c < cells; ++c)
    if ((casters[static_cast<size_t>(c >> 5)] >> (c & 31)) & 1) ReachCell(c, frustum.planes, count, count);
}

// Runs one sun walk from each cell and writes what it reaches as that cell's row. The rows are
// zeroed first, so a world without a usable sun index ends with no casters. The visible cells are
// cleared on the way.
void R_BuildSunCasterBits() {
  if (!PrepareWalk()) return;
  gfx_world_t &world = *rgWorld;
  std::fill(world.cellCasterBits.begin(), world.cellCasterBits.end(), 0u);
  const int sun = world.sunPrimaryLightIndex;
  if (sun <= 0 || static_cast<size_t>(sun) >= world.primaryLights.size()) return;
  const int cells = CellCount();
  const size_t words = static_cast<size_t>((cells + 31) / 32);
  if (world.cellCasterBits.size() < words * static_cast<size_t>(cells)) return;
  const gfx_vis_eye_t saved = g_walk.eye;
  g_walk.eye = {};
  // Here the origin holds a direction, the reverse of the light's. With eyeW 0 a portal is judged
  // by its facing alone.
  for (int k = 0; k < 3; ++k) g_walk.eye.eyeOrigin[k] = -world.primaryLights[static_cast<size_t>(sun)].direction[k];
  g_walk.eye.eyeW = 0;
  g_walk.eye.isDirectional = true;
  g_walk.sunWalk = true;
  const float *toSun = g_walk.eye.eyeOrigin;
  const float lengthSquared = Dot(toSun, toSun);
  // Written as a negated test so that a NaN length also counts as having no direction.
  g_walk.sunWithoutDirection = !(std::isfinite(lengthSquared) && lengthSquared > 0);
  for (int c = 0; c < cells; ++c) {
    g_walk.reached = world.cellCasterBits.data() + static_cast<size_t>(c) * words;
    // The starting cell has no planes at all; the first ones come from the portals that lead out
    // of it.
    PortalWalk(c, nullptr, 0);
  }
  g_walk.sunWalk = false;
  g_walk.sunWithoutDirection = false;
  g_walk.eye = saved;
  // The last row belongs to the world, so the write target goes back to the visible cells.
  g_walk.reached = g_walk.visibleCells.data();
}

void R_CullWorldForView(gfx_view_info_t *, int eyeCell) {
  if (DvarOn("r_warm_dpvs")) R_QueueAllCells();
  else R_FindVisibleCells(eyeCell);
  if (g_walk.eye.farPlane) {
    const gfx_view_frustum_t &frustum = R_ViewFrustum(g_walk.localClientNum, 0);
    // The far plane is the last one, so passing one fewer leaves it out: of 6 planes, the first 5
    // are used.
    if (frustum.planeCount > 0) R_MarkSkySurfaces(frustum.planes, frustum.planeCount - 1);
  }
  if (DvarInt("r_vc_makelog") != 0) {
    const gfx_view_frustum_t &frustum = R_ViewFrustum(g_walk.localClientNum, 0);
    R_LightGridLog_Show(g_walk.eye.eyeOrigin, frustum.planes, frustum.planeCount < 0 ? 0 : frustum.planeCount,
                        &R_FrontEndFrame()->debugGlobals);
  }
}

// ---- cell linking ----
void R_WalkCellTreeNode(const gfx_world_t &world, size_t at, float *box, int depth, size_t *budget,
                        void (*visit)(void *, int), void *context) {
  // In the tree, word 0 is an empty leaf, words 1 to cellCount name cell word - 1, and larger
  // words are plane nodes. With 10 cells, word 3 is cell 2 and word 14 is plane 3. A node's second
  // word is the offset to its back child, and its front child follows directly. The caller's box
  // is cut down in place.
  const std::vector<uint16_t> &tree = world.cellTree;
  const int cellCount = static_cast<int>(world.cells.size());
  // Each step moves forward through the words; the depth bound keeps a hostile tree off the stack.
  while (at < tree.size() && depth < 256 && *budget > 0) {
    --*budget;
    const int word = tree[at];
    if (word < cellCount + 1) {
      if (word > 0) visit(context, word - 1);
      return;
    }
    const int planeIndex = word - cellCount - 1;
    if (planeIndex >= world.planeCount || at + 1 >= tree.size()) return;
    const size_t back = at + tree[at + 1];
    // An offset of 0 would visit the same node again, so the walk stops there.
    if (back <= at) return;
    const cplane_t &plane = world.planes[planeIndex];
    float nearCorner[3], farCorner[3];
    // Picks the box corners lying farthest back and farthest forward along the normal; their two
    // distances tell whether the plane cuts the box.
    for (int k = 0; k < 3; ++k) {
      nearCorner[k] = plane.normal[k] > 0 ? box[k] : box[3 + k];
      farCorner[k] = plane.normal[k] > 0 ? box[3 + k] : box[k];
    }
    const float dFar = Vec3Dot(plane.normal, farCorner) - plane.dist;
    const float dNear = Vec3Dot(plane.normal, nearCorner) - plane.dist;
    // A box wholly in front takes the front child only, and one wholly behind or just touching the
    // plane from behind takes the back child only.
    if (dNear > 0) {
      at += 2;
    } else if (dFar <= 0) {
      at = back;
    } else {
      float front[6];
      std::memcpy(front, box, sizeof(front));
      // Only a plane along an axis can trim the box. With normal +x and distance 64, a box from 0
      // to 100 becomes 64 to 100 in front and 0 to 64 behind. For a slanted plane both sides keep
      // the whole box.
      if (plane.type < 3) {
        const int axis = plane.type;
        const float split = plane.normal[axis] > 0 ? plane.dist : -plane.dist;
        front[axis] = std::max(front[axis], split);
        box[3 + axis] = std::min(box[3 + axis], split);
      }
      // The front side recurses with its own copy of the box, while the loop goes on with the back
      // side. Both draw on the one budget.
      R_WalkCellTreeNode(world, at + 2, front, depth + 1, budget, visit, context);
      at = back;
    }
    ++depth;
  }
}

bool R_BoxTouchesCell(const gfx_world_t &world, int cellIndex, const float mins[3], const float maxs[3]) {
  bool touches = false;
  R_WalkCellTreeWithBox(world, mins, maxs, [&](int cell) { touches |= cell == cellIndex; });
  return touches;
}

// Sets the entity's bit in the row of each cell its box touches, highest bit first: id 33 is
// 0x40000000 in word 1. Bits are only added, so a moved entity has to be unlinked first or it
// stays listed in the cells it left.
void R_LinkDynEntToCells(int dynEntId, int kind, const float mins[3], const float maxs[3]) {
  gfx_world_t *world = rgWorld;
  if (!world || kind < 0 || kind > 1 || dynEntId < 0 || dynEntId >= world->dynEntVisWords[kind] * 32) return;
  const size_t words = static_cast<size_t>(world->dynEntVisWords[kind]);
  std::vector<uint32_t> &bits = world->dynEntCellBits[kind];
  R_WalkCellTreeWithBox(*world, mins, maxs, [&](int cell) {
    const size_t word = static_cast<size_t>(cell) * words + static_cast<size_t>(dynEntId >> 5);
    if (word < bits.size()) bits[word] |= 0x80000000u >> (dynEntId & 31);
  });
}

void R_UnlinkDynEntFromCells(int dynEntId, int kind) {
  gfx_world_t *world = rgWorld;
  if (!world || kind < 0 || kind > 1 || dynEntId < 0 || dynEntId >= world->dynEntVisWords[kind] * 32) return;
  const size_t words = static_cast<size_t>(world->dynEntVisWords[kind]);
  std::vector<uint32_t> &bits = world->dynEntCellBits[kind];
  // Steps through the same word of every cell's row, so the box used for linking is not needed.
  for (size_t word = static_cast<size_t>(dynEntId >> 5); word < bits.size(); word += words)
    bits[word] &= ~(0x80000000u >> (dynEntId & 31));
}

// Writes the indexes of models whose bounds overlap the box, touching included, and stops at
// capacity. A model listed under several nodes or cells is written once for each, so callers must
// expect duplicates.
int R_StaticModelsInBox(const float mins[3], const float maxs[3], uint16_t *out, int capacity) {
  const gfx_world_t *world = rgWorld;
  if (!world) return 0;
  auto overlaps = [&](const float *lo, const float *hi) {
    for (int k = 0; k < 3; ++k)
      if (lo[k] > maxs[k] || hi[k] < mins[k]) return false;
    return true;
  };
  int count = 0;
  for (const gfx_world_cell_t &cell : world->cells) {
    if (!overlaps(cell.mins, cell.maxs) || cell.aabbTree.empty()) continue;
    std::vector<size_t> pending{0};
    // The budget allows as many visits as the tree has nodes, which ends the loop even if nodes
    // share children.
    for (size_t budget = cell.aabbTree.size(); !pending.empty() && count < capacity && budget > 0; --budget) {
      const size_t at = pending.back();
      pending.pop_back();
      const gfx_aabb_tree_t &node = cell.aabbTree[at];
      if (!overlaps(node.mins, node.maxs)) continue;
      if (node.childCount) {
        // Pushed in reverse so that the first child is popped first. A child must lie after its
        // parent and inside the tree, otherwise it is ignored.
        for (int c = node.childCount - 1; c >= 0; --c) {
          const size_t child = at + static_cast<size_t>(node.childrenOffset) + static_cast<size_t>(c);
          if (node.childrenOffset > 0 && child < cell.aabbTree.size()) pending.push_back(child);
        }
        continue;
      }
      for (uint16_t index : node.staticModelIndexes) {
        if (count >= capacity) break;
        if (index >= world->staticModelInsts.size()) continue;
        const gfx_static_model_inst_t &inst = world->staticModelInsts[index];
        if (overlaps(inst.mins, inst.maxs)) out[count++] = index;
      }
    }
  }
  return count;
}
