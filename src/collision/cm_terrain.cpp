// Terrain traces: the capsule of a trace against partitions of triangles and their border walls,
// reached through trees of axis-aligned boxes. Point hits stop on the face; capsule hits 0.125 short.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "collision/cm_trace_local.h"

namespace {

// Finds where a moving point or capsule first meets the terrain, and whether a stationary capsule
// overlaps it. A moving trace enters at CM_TraceThroughAabbTree, which culls boxes and hands the
// partitions left to CM_TraceThroughPartition. The triangle and border tests there share
// results->fraction as the limit a new hit has to stay within, so the nearest contact remains. The
// stationary tests walk the same trees but stop at the first overlap. Both claim a partition by a
// stamp before testing it, so one reached by several paths is tested once per check count.
// CM_MeasureAabbTreeStack has to run once the trees are loaded and before a trace walks them.
constexpr int AABB_TREE_STACK = 128;
// Deeper walks than this are refused when the map loads.
constexpr int AABB_TREE_STACK_LIMIT = 1 << 16;
// A walk from one tree may visit at most this many trees (counting shared ones once per path).
constexpr int AABB_TREE_WALK_LIMIT = 1 << 22;

// The explicit stack a walk needs for the loaded map's trees, measured at each load. Maps whose
// trees need more than the fixed stack walk with a per-thread stack of that size, made at load.
int g_aabbStackNeed = AABB_TREE_STACK;
// Indexed by Sys_GetThreadIndex(), so threads tracing at the same time don't share entries. The
// vectors stay empty while the fixed stack is enough.
std::vector<int> g_deepStacks[TRACE_THREAD_COUNT];

// The pointers lead straight into cm.verts, so a value of this type is good only while the map's
// vertices stay in place.
struct TriangleVerts {
  const float *v0, *v1, *v2;
  vec3_t normal;  // (V0 - V2) x (V0 - V1), not normalised
};

// The normal's side follows from the vertex order: V0 (0,0,0), V1 (0,1,0), V2 (1,0,0) give
// (0,0,1), so a triangle running clockwise seen from above faces up. Its length is twice the
// triangle's area.
void LoadTriangle(int tri, TriangleVerts *t) {
  const uint16_t *idx = cm.triIndices[tri];
  t->v0 = cm.verts[idx[0]];
  t->v1 = cm.verts[idx[1]];
  t->v2 = cm.verts[idx[2]];
  vec3_t a, b;
  Vec3Sub(t->v0, t->v2, a);
  Vec3Sub(t->v0, t->v1, b);
  Vec3Cross(a, b, t->normal);
}

// Three bits per triangle, packed without gaps: triangle 5, edge 2 is bit 17, which is bit 1 of
// byte 2. An edge past the end of the table counts as not walkable.
bool IsEdgeWalkable(int tri, int edge) {
  const uint32_t bit = static_cast<uint32_t>(tri) * 3u + static_cast<uint32_t>(edge);
  if (bit / 8 >= cm.numTriEdgeWalkableBytes) return false;
  return (cm.triEdgeWalkable[bit >> 3] >> (bit & 7)) & 1;
}

// Writes the current check count into the partition's stamp and looks at what stood there: only
// the first caller under a given count gets true. The partition must be an element of
// cm.partitions, since its index comes from the pointer difference.
bool ClaimPartition(const trace_work_t *w, const col_partition_t *partition) {
  const int index = static_cast<int>(partition - cm.partitions);
  return w->threadInfo.partitionStamps[index].exchange(w->threadInfo.checkCount, std::memory_order_relaxed) !=
         w->threadInfo.checkCount;
}

// ---- point traces ----

void TracePointThroughTriangle(const trace_work_t *w, const TriangleVerts &t, trace_t *results) {
  const float *start = w->extents.start;
  const float e = Vec3Dot(w->delta, t.normal);
  // Triangles are one-sided here: movement along the face or out through its back is no hit.
  if (e >= 0.0f) return;
  vec3_t toV0;
  Vec3Sub(t.v0, start, toV0);
  const float s = Vec3Dot(toV0, t.normal);
  // The hit time is s / e. As e is negative, s > 0 means the start is already behind the face, and
  // the limit is compared without dividing: 10 units above a unit normal, moving 40 down, s = -10
  // and e = -40 give 0.25, which a fraction of 0.2 refuses because -10 <= -8.
  if (s > 0.0f || s <= e * results->fraction) return;
  vec3_t cross, e01, e02;
  Vec3Cross(w->delta, toV0, cross);
  Vec3Sub(t.v0, t.v1, e01);
  Vec3Sub(t.v0, t.v2, e02);
  const float first = Vec3Dot(cross, e01);
  // first / e is the hit point's weight for v2 and -second / e its weight for v1. Both must be at
  // least 0 and their sum at most 1; the tests are multiplied through by the negative e, which
  // turns the comparisons round.
  if (!(first <= 0.0f && e <= first)) return;
  const float second = Vec3Dot(cross, e02);
  if (!(second >= 0.0f && e <= first - second)) return;
  results->walkable = 0;
  Vec3NormalizeTo(t.normal, results->normal);
  results->fraction = s / e;
}

// ---- capsule against a triangle ----

void VertexTest(const trace_work_t *w, const float *vertex, const float *centre, int walkable, trace_t *results) {
  // The moving sphere against a point is solved as a moving point against a sphere of radius u, so
  // the centre stops 0.125 further out than the true radius.
  const float r = w->radius, u = r + SURFACE_CLIP_EPSILON;
  vec3_t d;
  Vec3Sub(centre, vertex, d);
  const float a = Vec3Dot(w->delta, d);
  if (a >= 0.0f) return;
  const float distSq = Vec3LengthSq(d);
  // Already within the grown radius and moving closer: the trace stops at once, but it counts as
  // starting solid only inside the true radius.
  if (distSq <= u * u) {
    results->walkable = static_cast<uint8_t>(walkable);
    results->fraction = 0.0f;
    Vec3NormalizeTo(d, results->normal);
    if (distSq < r * r) results->startsolid = 1;
    return;
  }
  const float disc = a * a - w->deltaLenSq * (distSq - u * u);
  // As a is negative here, a * a is positive, so this also keeps a negative value from the square
  // root below.
  if (0.001f * a * a > disc) return;  // grazing
  // The earlier root of |d + t * delta| = u. With d = (0,0,5), delta = (0,0,-10) and u = 1: a =
  // -50, disc = 2500 - 100 * 24 = 100, t = (-10 + 50) / 100 = 0.4, which leaves the centre 1 above
  // the vertex.
  const float t = (-std::sqrt(disc) - a) / w->deltaLenSq;
  if (t >= results->fraction) return;
  vec3_t p;
  Vec3Mad(d, t, w->delta, p);
  Vec3Scale(p, 1.0f / u, p);
  // After the division by u the vector is already nearly unit length, so one Newton step corrects
  // the rounding without another square root.
  Vec3Scale(p, (3.0f - Vec3LengthSq(p)) * 0.5f, results->normal);
  results->walkable = static_cast<uint8_t>(walkable);
  results->fraction = t;
}

// For the two vertex results and for a miss, EdgeTest leaves results untouched. After a vertex
// result the caller has to run VertexTest on that end itself.
enum EdgeResult { EDGE_MISS, EDGE_HIT, EDGE_VERTEX_FIRST, EDGE_VERTEX_SECOND };

// The sphere at centre against the segment from v to v - edge (its radius grown by 0.125).
EdgeResult EdgeTest(const trace_work_t *w, const float *v, const float *edge, const float *centre, trace_t *results) {
  const float r = w->radius, u = r + SURFACE_CLIP_EPSILON;
  vec3_t d, x, dxe;
  Vec3Sub(centre, v, d);
  Vec3Cross(edge, w->delta, x);
  const float A = Vec3LengthSq(edge);
  const float xSq = Vec3LengthSq(x);
  const float xd = Vec3Dot(x, d);
  const float wv = u * u * xSq - xd * xd;
  // The two lines never come closer than u. Movement parallel to the edge ends here too, as x is
  // then zero, so xSq is not zero in the divisions below.
  if (wv <= 0.0f) return EDGE_MISS;
  Vec3Cross(d, edge, dxe);
  const float c = Vec3Dot(dxe, x);
  const float root = std::sqrt(A * wv);
  // (c - root) / xSq and (c + root) / xSq are the times of entering and leaving the endless
  // cylinder around the edge. A negative leaving time puts it wholly behind the start.
  if ((c + root) / xSq < 0.0f) return EDGE_MISS;
  const float t = (c - root) / xSq;
  if (t >= results->fraction) return EDGE_MISS;
  // The start lies inside the grown cylinder. What remains is whether it is beside the segment or
  // past an end, and whether it moves closer.
  if (t < 0.0f) {
    // s / A is the place along the segment, 0 at v and 1 at v - edge: with v at the origin, edge
    // (-4,0,0) and the centre at x = 3, s = 12 and A = 16 give 0.75.
    const float s = -Vec3Dot(edge, d);
    if (s <= 0.0f) return EDGE_VERTEX_FIRST;
    if (s >= A) return EDGE_VERTEX_SECOND;
    vec3_t p;
    Vec3Mad(d, s / A, edge, p);
    if (Vec3Dot(w->delta, p) >= 0.0f) return EDGE_MISS;
    Vec3NormalizeTo(p, results->normal);
    results->fraction = 0.0f;
    // The entry test again with r in place of u: true when the start is inside the cylinder of the
    // true radius, not just in the 0.125 margin.
    if ((r * r * xSq - xd * xd) * A > c * c) results->startsolid = 1;
    return EDGE_HIT;
  }
  vec3_t p;
  Vec3Mad(d, t, w->delta, p);
  const float s = -Vec3Dot(edge, p);
  if (s <= 0.0f) return EDGE_VERTEX_FIRST;
  if (s >= A) return EDGE_VERTEX_SECOND;
  vec3_t n;
  Vec3Mad(p, s / A, edge, n);
  // At the contact time n is perpendicular to the edge and u long, so this scaling gives a unit
  // normal.
  Vec3Scale(n, 1.0f / u, results->normal);
  results->fraction = t;
  return EDGE_HIT;
}

void TraceCapsuleThroughTriangle(const trace_work_t *w, const TriangleVerts &t, int tri, trace_t *results) {
  const float dN = Vec3Dot(w->delta, t.normal);
  if (dN >= 0.0f) return;
  const float r = w->radius, h = w->offsetZ;
  vec3_t n;
  Vec3NormalizeTo(t.normal, n);
  vec3_t centre;
  Vec3Copy(w->extents.start, centre);
  // Only the end sphere that leads towards the face is tested: the lower one for a face that looks
  // up, the upper one for a face that looks down.
  centre[2] += n[2] >= 0.0f ? -h : h;
  vec3_t q, rel;
  // q is the point of that sphere nearest the plane on the approach, the first to touch it.
  Vec3Mad(centre, -r, n, q);
  Vec3Sub(q, t.v0, rel);
  const float dq = Vec3Dot(rel, n);
  vec3_t p;
  float enter;
  bool startSolid = false;
  if (dq < 0.0f) {
    Vec3Sub(centre, t.v0, rel);
    const float dc = Vec3Dot(rel, n);
    // The sphere reaches behind the plane. If its centre is r or more away it has passed wholly
    // through and can't touch the face; otherwise it straddles the plane and its centre is
    // projected onto it.
    if (std::fabs(dc) >= r) return;
    Vec3Mad(centre, -dc, n, p);
    enter = 0.0f;
    startSolid = true;
  } else {
    // Stops 0.125 short of the plane: dq = 4.125 and a movement of 8 against the normal give 4 / 8
    // = 0.5. A start closer than 0.125 gives a negative time, which is raised to 0 when the hit is
    // stored.
    enter = (dq - SURFACE_CLIP_EPSILON) / -Vec3Dot(w->delta, n);
    if (enter >= results->fraction) return;
    Vec3Copy(q, p);
  }
  vec3_t pv, cross, e01, e02, e12;
  Vec3Sub(p, t.v0, pv);
  Vec3Cross(w->delta, pv, cross);
  Vec3Sub(t.v0, t.v1, e01);
  Vec3Sub(t.v0, t.v2, e02);
  Vec3Sub(t.v1, t.v2, e12);
  const float first = Vec3Dot(cross, e01);
  const float second = Vec3Dot(cross, e02);
  bool tested = false;
  const float *vertex = nullptr;
  int vertexWalkable = 1;
  struct Edge {
    bool test;
    const float *a, *b;
    const float *edge;
    // The bit's number is that of the vertex opposite the edge: v0-v1 uses 2, v0-v2 uses 1, v1-v2
    // uses 0.
    int bit;
  } edges[3] = {{first < 0.0f, t.v0, t.v1, e01, 2},
                {second > 0.0f, t.v0, t.v2, e02, 1},
                {dN > second - first, t.v1, t.v2, e12, 0}};
  // The flags are the point trace's inside test for the line through p, with signs reversed
  // because pv runs from v0 to p. Each failed side names the edge to try; at most two can fail
  // together, since first < 0 and second > 0 rule out the third.
  for (const Edge &e : edges) {
    if (!e.test) continue;
    tested = true;
    const int walkable = IsEdgeWalkable(tri, e.bit);
    const EdgeResult result = EdgeTest(w, e.a, e.edge, centre, results);
    if (result == EDGE_HIT) {
      results->walkable = static_cast<uint8_t>(walkable);
      return;
    }
    if (result == EDGE_VERTEX_FIRST || result == EDGE_VERTEX_SECOND) {
      vertex = result == EDGE_VERTEX_FIRST ? e.a : e.b;
      // Two edges may both point to a vertex. One that is not walkable is enough to make the
      // vertex hit not walkable.
      vertexWalkable &= walkable;
    }
  }
  // No side failed, so the contact lies within the triangle and the face itself is hit.
  if (!tested) {
    Vec3Copy(n, results->normal);
    results->walkable = 0;
    results->fraction = std::max(enter, 0.0f);
    if (startSolid) results->startsolid = 1;
    return;
  }
  // Vertices wait until the edges are done: an edge hit has already returned, and a vertex named
  // by both edges is tested once.
  if (vertex) VertexTest(w, vertex, centre, vertexWalkable, results);
}

// ---- capsule against a border wall ----

void BorderPoint(const col_border_t *b, float along, float *out) {
  // The point of the line a x + b y = c at parameter `along` of b x - a y.
  out[0] = b->distEq[2] * b->distEq[0] + along * b->distEq[1];
  // This relies on (a, b) having length 1. With a = 1, b = 0, c = 10 and along = 3 the point is
  // (10, -3), and b x - a y gives 3 again.
  out[1] = b->distEq[2] * b->distEq[1] - along * b->distEq[0];
}

void TraceCapsuleThroughBorder(const trace_work_t *w, const col_border_t *b, trace_t *results) {
  const float r = w->radius, h = w->offsetZ, u = r + SURFACE_CLIP_EPSILON;
  const float *start = w->extents.start;
  const float a = b->distEq[0], bb = b->distEq[1];
  const float f = a * w->delta[0] + bb * w->delta[1];
  // Walls are one-sided like the triangles: only horizontal movement against (a, bb) can hit.
  if (f >= 0.0f) return;
  float t = (u - (a * start[0] + bb * start[1] - b->distEq[2])) / f;
  // A negative t means the start is already closer than u to the wall's line. It is still accepted
  // while the way back to that distance is at most u long: for u = 15 and deltaLen = 30, down to t
  // = -0.5.
  if (t >= results->fraction || -u > w->deltaLen * t) return;
  float along = bb * (start[0] + t * w->delta[0]) - a * (start[1] + t * w->delta[1]) - b->start;
  float z;
  // Beyond the wall's ends only the upright line at the nearer end can be touched, so the check
  // goes on in plan, around that post.
  if (along < 0.0f || along > b->length) {
    const bool atEnd = along > b->length;
    float post[2];
    BorderPoint(b, b->start + (atEnd ? b->length : 0.0f), post);
    const float postHeight = b->zBase + (atEnd ? b->zSlope * b->length : 0.0f);
    const float q[2] = {start[0] - post[0], start[1] - post[1]};
    const float dq = w->delta[0] * q[0] + w->delta[1] * q[1];
    if (dq >= 0.0f) return;
    const float qSq = q[0] * q[0] + q[1] * q[1];
    if (qSq < u * u) {
      // The post's top has to be level with the capsule's straight middle part, at most h from its
      // centre.
      if (std::fabs(postHeight - start[2]) > h) return;
      Vec3Set(results->normal, a, bb, 0.0f);
      results->walkable = 0;
      results->fraction = 0.0f;
      if (qSq < r * r) results->startsolid = 1;
      return;
    }
    const float disc = dq * dq - w->deltaLenSq * (qSq - u * u);
    if (disc < 0.0f) return;
    t = (-dq - std::sqrt(disc)) / w->deltaLenSq;
    if (t >= results->fraction || t <= 0.0f) return;
    along = atEnd ? b->length : 0.0f;
    z = start[2] + t * w->delta[2];
  } else {
    z = start[2] + t * w->delta[2];
    t = std::max(t, 0.0f);
  }
  const float D = b->zBase + b->zSlope * along - z;
  // D is the height of the wall's top line over the capsule's centre. With h = 20 and r = 15, D =
  // 10 meets the upright side, D = 30 is left to the upper end sphere, and D = 40 is ignored.
  if (D >= -h && D <= h) {
    results->fraction = t;
    Vec3Set(results->normal, a, bb, 0.0f);
    results->walkable = 0;
    return;
  }
  if ((D > h && D < h + r) || (D < -h && D > -h - r)) {
    vec3_t top0, top1, edge, centre;
    BorderPoint(b, b->start, top0);
    top0[2] = b->zBase;
    BorderPoint(b, b->start + b->length, top1);
    top1[2] = b->zBase + b->zSlope * b->length;
    // Pointing from top1 to top0 makes top0 the first vertex and top1 the second in EdgeTest's
    // results.
    Vec3Sub(top0, top1, edge);
    Vec3Copy(start, centre);
    centre[2] += D > 0.0f ? h : -h;
    const EdgeResult result = EdgeTest(w, top0, edge, centre, results);
    // A wall's top edge is no walkable terrain edge: its hit clears walkable like the face's.
    if (result == EDGE_HIT) results->walkable = 0;
    else if (result == EDGE_VERTEX_FIRST) VertexTest(w, top0, centre, 0, results);
    else if (result == EDGE_VERTEX_SECOND) VertexTest(w, top1, centre, 0, results);
  }
}

// ---- stationary tests ----

double SegmentSegmentDistSq(const double *p1, const double *q1, const double *p2, const double *q2) {
  double d1[3], d2[3], r[3];
  for (int i = 0; i < 3; ++i) {
    d1[i] = q1[i] - p1[i];
    d2[i] = q2[i] - p2[i];
    r[i] = p1[i] - p2[i];
  }
  auto dot = [](const double *x, const double *y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; };
  const double a = dot(d1, d1), e = dot(d2, d2), f = dot(d2, r);
  double s, t;
  // Segments with almost no length are treated as points, which avoids dividing by their squared
  // length. The sphere case of TestCapsuleInTriangle relies on this by passing the same point
  // twice.
  if (a <= 1e-12 && e <= 1e-12) {
    s = t = 0.0;
  } else if (a <= 1e-12) {
    s = 0.0;
    t = std::clamp(f / e, 0.0, 1.0);
  } else {
    const double c = dot(d1, r);
    if (e <= 1e-12) {
      t = 0.0;
      s = std::clamp(-c / a, 0.0, 1.0);
    } else {
      const double b = dot(d1, d2), denom = a * e - b * b;
      // Parallel segments have no single closest pair, so s = 0 is taken and t follows from it.
      s = denom != 0.0 ? std::clamp((b * f - c * e) / denom, 0.0, 1.0) : 0.0;
      t = (b * s + f) / e;
      // If the closest place lies past an end of the second segment, t is held at that end and s
      // is worked out anew for it.
      if (t < 0.0) {
        t = 0.0;
        s = std::clamp(-c / a, 0.0, 1.0);
      } else if (t > 1.0) {
        t = 1.0;
        s = std::clamp((b - c) / a, 0.0, 1.0);
      }
    }
  }
  double distSq = 0.0;
  for (int i = 0; i < 3; ++i) {
    const double diff = (p1[i] + d1[i] * s) - (p2[i] + d2[i] * t);
    distSq += diff * diff;
  }
  return distSq;
}

// The point lies inside the triangle's prism (on the inner side of every edge plane).
bool ProjectsInside(const TriangleVerts &t, const float *n, const float *p) {
  const float *v[3] = {t.v0, t.v1, t.v2};
  float sign = 0.0f;
  for (int i = 0; i < 3; ++i) {
    vec3_t e, rel, c;
    Vec3Sub(v[(i + 1) % 3], v[i], e);
    Vec3Sub(p, v[i], rel);
    Vec3Cross(e, rel, c);
    const float s = Vec3Dot(c, n);
    // A point exactly on an edge's plane takes no side and doesn't rule the triangle out.
    // Comparing signs with each other makes the test work for either vertex order.
    if (s == 0.0f) continue;
    if (sign == 0.0f) sign = s;
    else if ((s > 0.0f) != (sign > 0.0f)) return false;
  }
  return true;
}

// Unlike the moving tests, this one ignores which way the triangle faces. The overlap is strict: a
// capsule exactly r away doesn't touch.
bool TestCapsuleInTriangle(const trace_work_t *w, const TriangleVerts &t) {
  const float r = w->radius, h = w->offsetZ;
  const float *start = w->extents.start;
  vec3_t n;
  // A triangle without area has no plane to measure from and counts as no overlap.
  if (Vec3NormalizeTo(t.normal, n) == 0.0f) return false;
  const float *v[3] = {t.v0, t.v1, t.v2};
  auto edgesNear = [&](const double *a, const double *b) {
    for (int i = 0; i < 3; ++i) {
      const double e0[3] = {v[i][0], v[i][1], v[i][2]};
      const double e1[3] = {v[(i + 1) % 3][0], v[(i + 1) % 3][1], v[(i + 1) % 3][2]};
      if (SegmentSegmentDistSq(a, b, e0, e1) < static_cast<double>(r) * r) return true;
    }
    return false;
  };
  vec3_t rel;
  Vec3Sub(start, t.v0, rel);
  if (h == 0.0f) {
    const float dist = Vec3Dot(rel, n);
    if (std::fabs(dist) >= r) return false;
    vec3_t proj;
    Vec3Mad(start, -dist, n, proj);
    if (ProjectsInside(t, n, proj)) return true;
    const double p[3] = {start[0], start[1], start[2]};
    return edgesNear(p, p);
  }
  const vec3_t lo = {start[0], start[1], start[2] - h}, hi = {start[0], start[1], start[2] + h};
  vec3_t relLo, relHi;
  Vec3Sub(lo, t.v0, relLo);
  Vec3Sub(hi, t.v0, relHi);
  const float dLo = Vec3Dot(relLo, n), dHi = Vec3Dot(relHi, n);
  // The axis ends lie on different sides, so it crosses the plane and dLo - dHi can't be zero: dLo
  // = -2 and dHi = 6 put the crossing a quarter of the way up.
  if ((dLo <= 0.0f) != (dHi <= 0.0f)) {
    vec3_t cross;
    Vec3Lerp(lo, hi, dLo / (dLo - dHi), cross);
    if (ProjectsInside(t, n, cross)) return true;
  }
  // The axis may stay clear of the face while an end sphere still reaches it.
  for (int end = 0; end < 2; ++end) {
    const float *p = end ? hi : lo;
    const float d = end ? dHi : dLo;
    if (std::fabs(d) < r) {
      vec3_t proj;
      Vec3Mad(p, -d, n, proj);
      if (ProjectsInside(t, n, proj)) return true;
    }
  }
  // With the face's interior ruled out, the remaining way to touch is along its border.
  const double a[3] = {lo[0], lo[1], lo[2]}, b[3] = {hi[0], hi[1], hi[2]};
  return edgesNear(a, b);
}

// A partition claimed earlier under the same check count answers false untested. That loses no
// overlap as long as callers stop at the first true.
bool TestInPartition(const trace_work_t *w, const col_partition_t *partition) {
  if (!ClaimPartition(w, partition)) return false;
  for (int i = 0; i < partition->triCount; ++i) {
    TriangleVerts t;
    LoadTriangle(partition->firstTri + i, &t);
    if (TestCapsuleInTriangle(w, t)) return true;
  }
  return false;
}

// With no children, firstChildOrPartition is a partition's index; otherwise it is the first of
// childCount consecutive trees.
bool TestInAabbTree_r(const trace_work_t *w, const col_aabb_tree_t *tree) {
  if (CM_CullAabbTree(w, tree)) return false;
  if (!tree->childCount) return TestInPartition(w, &cm.partitions[tree->firstChildOrPartition]);
  for (int i = 0; i < tree->childCount; ++i)
    if (TestInAabbTree_r(w, &cm.aabbTrees[tree->firstChildOrPartition + i])) return true;
  return false;
}

void SetStationaryContact(trace_t *results, const col_material_t *material) {
  results->startsolid = 1;
  results->allsolid = 1;
  results->fraction = 0.0f;
  results->surfaceFlags = material->surfaceFlags;
  results->contents = material->contents;
  results->material = material;
}

}  // namespace

void CM_MeasureAabbTreeStack() {
  // need(T) = max(1, max over children i of (childCount - 1 - i) + need(child i)): the entries
  // still waiting below a child while it is walked. Iterative, since the data decides the depth
  // (the loader has refused cycles); trees shared by several parents are measured once.
  const int count = std::max(cm.numAabbTrees, 0);
  // -1 marks a tree not yet measured. A tree with three leaf children needs max(2 + 1, 1 + 1, 0 +
  // 1) = 3; a parent with that tree as the first of two children needs 1 + 3 = 4.
  std::vector<int64_t> need(static_cast<size_t>(count), -1);
  // Trees may be shared (a patch's tree under several leaves' trees), and each path to a tree walks
  // it again: the number of trees one walk may visit, whose growth sharing could make exponential.
  std::vector<int64_t> visits(static_cast<size_t>(count), 0);
  std::vector<std::pair<int, int>> pending;  // tree, next child to measure
  int64_t deepest = 1;
  for (int root = 0; root < count; ++root) {
    if (need[root] >= 0) continue;
    pending.push_back({root, 0});
    while (!pending.empty()) {
      auto &[tree, next] = pending.back();
      const col_aabb_tree_t &t = cm.aabbTrees[tree];
      if (next < t.childCount) {
        const int child = t.firstChildOrPartition + next++;
        // The push may move the vector's storage, so tree and next must not be used after it; next
        // was already advanced above.
        if (need[child] < 0) pending.push_back({child, 0});
        continue;
      }
      int64_t n = 1, v = 1;
      for (int i = 0; i < t.childCount; ++i) {
        n = std::max(n, (t.childCount - 1 - i) + need[t.firstChildOrPartition + i]);
        v += visits[t.firstChildOrPartition + i];
      }
      // Held at one past the limit, a value still shows as too large but can't grow further
      // through its parents.
      need[tree] = std::min<int64_t>(n, AABB_TREE_STACK_LIMIT + 1);
      visits[tree] = std::min<int64_t>(v, AABB_TREE_WALK_LIMIT + 1);
      deepest = std::max(deepest, need[tree]);
      // When both trees of a pair lead to the same next pair, the count goes 1, 3, 7 and so on,
      // and passes the limit after 22 levels, however few trees there are.
      if (visits[tree] > AABB_TREE_WALK_LIMIT)
        Com_Error(ERR_DROP,
                  "\x15"
                  "CM_LoadMap: %s: lump 36: tree %i leads to more than %i trees",
                  cm.name ? cm.name : "", tree, AABB_TREE_WALK_LIMIT);
      pending.pop_back();
    }
  }
  if (deepest > AABB_TREE_STACK_LIMIT)
    Com_Error(ERR_DROP,
              "\x15"
              "CM_LoadMap: %s: lump 36: terrain trees need a walk stack deeper than %i",
              cm.name ? cm.name : "", AABB_TREE_STACK_LIMIT);
  g_aabbStackNeed = static_cast<int>(std::max<int64_t>(deepest, AABB_TREE_STACK));
  // Made here so that no walk has to allocate. No thread may be walking the trees meanwhile, as
  // this replaces the memory its stack pointer uses. The swap gives back what an earlier map with
  // deeper trees needed.
  for (std::vector<int> &stack : g_deepStacks) {
    if (g_aabbStackNeed > AABB_TREE_STACK) stack.assign(static_cast<size_t>(g_aabbStackNeed), 0);
    else std::vector<int>().swap(stack);
  }
}

// True means the movement can't touch the box; false means only that it might. The box is grown by
// the trace's size and tested against the movement's middle and half length: a distance of 40 on
// an axis with a half movement of 10 and a grown half size of 23 is culled.
bool CM_CullAabbTree(const trace_work_t *w, const col_aabb_tree_t *tree) {
  vec3_t m, e;
  for (int i = 0; i < 3; ++i) {
    m[i] = w->midpoint[i] - tree->origin[i];
    e[i] = tree->halfSize[i] + w->size[i];
    if (std::fabs(m[i]) > w->halfDeltaAbs[i] + e[i]) return true;
  }
  if (w->axialCullOnly) return false;
  const float *hd = w->halfDelta, *hda = w->halfDeltaAbs;
  // The three axes perpendicular to both the movement and a box axis: they drop boxes that a
  // diagonal movement passes by although its bounds overlap them.
  if (std::fabs(hd[1] * m[2] - hd[2] * m[1]) > hda[2] * e[1] + hda[1] * e[2]) return true;
  if (std::fabs(hd[2] * m[0] - hd[0] * m[2]) > hda[0] * e[2] + hda[2] * e[0]) return true;
  if (std::fabs(hd[0] * m[1] - hd[1] * m[0]) > hda[1] * e[0] + hda[0] * e[1]) return true;
  return false;
}

bool CM_RayTriangleIntersect(const float *start, const float *delta, const uint16_t *triangle, float *limit) {
  const float *A = cm.verts[triangle[0]], *B = cm.verts[triangle[1]], *C = cm.verts[triangle[2]];
  vec3_t e1, e2, n, negDelta, o, c;
  Vec3Sub(A, C, e1);
  Vec3Sub(B, C, e2);
  Vec3Cross(e1, e2, n);
  Vec3Negate(delta, negDelta);
  const float det = Vec3Dot(n, negDelta);
  // Either sign of det is accepted, so both faces count. The normal isn't normalised, so the
  // threshold also refuses very small triangles and very short movements.
  if (std::fabs(det) < 0.0001f) return false;
  const float inv = 1.0f / det;
  Vec3Sub(start, C, o);
  const float s = Vec3Dot(n, o) * inv;
  if (s < 0.0f || s > *limit) return false;
  Vec3Cross(e2, negDelta, c);
  const float alpha = Vec3Dot(o, c) * inv;
  if (alpha < 0.0f) return false;
  Vec3Cross(o, negDelta, c);
  const float beta = Vec3Dot(e1, c) * inv;
  // alpha and beta are the weights of A and B, and C has the rest. *limit changes only once all
  // tests have passed, so a miss leaves the caller's fraction as it was.
  if (beta < 0.0f || alpha + beta > 1.0f) return false;
  *limit = s;
  return true;
}

void CM_TraceThroughPartition(const trace_work_t *w, const col_partition_t *partition, const col_material_t *material,
                              trace_t *results) {
  if (!ClaimPartition(w, partition)) return;
  if (w->isPoint) {
    if (w->doubleSided && !(material->contents & 0x20)) {
      bool hit = false;
      for (int i = 0; i < partition->triCount; ++i) {
        const int tri = partition->firstTri + i;
        // The fraction is itself the limit, so each hit narrows the search, and the normal left
        // after the loop belongs to the nearest one.
        if (CM_RayTriangleIntersect(w->extents.start, w->delta, cm.triIndices[tri], &results->fraction)) {
          TriangleVerts t;
          LoadTriangle(tri, &t);
          Vec3Copy(t.normal, results->normal);
          hit = true;
        }
      }
      if (hit) {
        Vec3Normalize(results->normal);
        // The triangle may have been struck from behind, so the normal is turned to face against
        // the movement.
        if (Vec3Dot(results->normal, w->delta) > 0.0f) Vec3Negate(results->normal, results->normal);
      }
      return;
    }
    for (int i = 0; i < partition->triCount; ++i) {
      TriangleVerts t;
      LoadTriangle(partition->firstTri + i, &t);
      TracePointThroughTriangle(w, t, results);
    }
    return;
  }
  for (int i = 0; i < partition->triCount; ++i) {
    TriangleVerts t;
    LoadTriangle(partition->firstTri + i, &t);
    TraceCapsuleThroughTriangle(w, t, partition->firstTri + i, results);
  }
  // Border normals are horizontal, so a purely vertical movement can't meet one, and a capsule
  // without a straight middle part skips the walls altogether.
  if ((w->delta[0] != 0.0f || w->delta[1] != 0.0f) && w->offsetZ != 0.0f)
    for (int i = 0; i < partition->borderCount; ++i) TraceCapsuleThroughBorder(w, &partition->borders[i], results);
}

void CM_TraceThroughAabbTree(const trace_work_t *w, const col_aabb_tree_t *tree, trace_t *results) {
  const col_material_t *material = &cm.materials[tree->materialIndex];
  // The material of the tree passed in decides for the whole walk; those of the trees below it are
  // not looked at.
  if (!(material->contents & w->contents)) return;
  if (CM_CullAabbTree(w, tree)) return;
  const float before = results->fraction;
  int fixedStack[AABB_TREE_STACK];
  int *stack = fixedStack;
  if (g_aabbStackNeed > AABB_TREE_STACK) stack = g_deepStacks[Sys_GetThreadIndex()].data();
  int top = 0;
  stack[top++] = static_cast<int>(tree - cm.aabbTrees);
  while (top) {
    const col_aabb_tree_t *t = &cm.aabbTrees[stack[--top]];
    if (!t->childCount) {
      CM_TraceThroughPartition(w, &cm.partitions[t->firstChildOrPartition], material, results);
      continue;
    }
    // Pushed last to first, so child 0 is walked first with its siblings waiting below it.
    // CM_MeasureAabbTreeStack counts on this order; culled children only make the stack shallower.
    for (int i = t->childCount - 1; i >= 0; --i) {
      const int child = t->firstChildOrPartition + i;
      if (!CM_CullAabbTree(w, &cm.aabbTrees[child])) stack[top++] = child;
    }
  }
  // The surface is taken from this tree only if it gave a nearer hit; otherwise an earlier tree's
  // result stands.
  if (results->fraction < before) {
    results->surfaceFlags = material->surfaceFlags;
    results->contents = material->contents;
    results->material = material;
  }
}

void CM_TestInLeafAabbTrees(const trace_work_t *w, const col_leaf_t *leaf, trace_t *results) {
  for (int i = 0; i < leaf->collAabbCount; ++i) {
    const col_aabb_tree_t *tree = &cm.aabbTrees[leaf->firstCollAabbIndex + i];
    const col_material_t *material = &cm.materials[tree->materialIndex];
    if (!(material->contents & w->contents)) continue;
    if (TestInAabbTree_r(w, tree)) {
      SetStationaryContact(results, material);
      return;
    }
  }
}

// The tree has to be one without children: its index is used as a partition's without a look at
// childCount, and its box isn't culled here.
void CM_TestInPartitionItem(trace_t *results, const col_aabb_tree_t *tree, const trace_work_t *w) {
  const col_material_t *material = &cm.materials[tree->materialIndex];
  if (!(material->contents & w->contents)) return;
  if (TestInPartition(w, &cm.partitions[tree->firstChildOrPartition])) SetStationaryContact(results, material);
}
