/*
 * Turns a map description, filled in by a caller or parsed from a line-based text form, into the
 * bytes of a BSP file. BuildMap runs BuildLumps and hands the result to AssembleBsp, which lays
 * the lumps out for the map's version. BuildLumps compiles brushes and terrain first, builds a
 * tree of splitting planes over their boxes, and then writes the tables that refer to both by
 * index. Brush cuts, tree nodes and renderer portals share one plane list, so it is written out
 * after all three have added to it. The building steps reject bad input by throwing
 * std::runtime_error, while ParseDescription and WriteFile return false with a message.
 */
#include "mapwriter/mapwriter.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <stdexcept>

#include "database/database_public.h"
#include "mapwriter/mapwriter_world.h"

namespace mapwriter {

namespace {


float Dot(const Vec3 &a, const Vec3 &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 Cross(const Vec3 &a, const Vec3 &b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vec3 Sub(const Vec3 &a, const Vec3 &b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

struct Box {
  Vec3 mins, maxs;
};

void Grow(Box *box, const Vec3 &p) {
  for (int i = 0; i < 3; ++i) box->mins[i] = std::min(box->mins[i], p[i]), box->maxs[i] = std::max(box->maxs[i], p[i]);
}

// Starts inside out, so the first point given to Grow sets both corners. A box that nothing grew
// stays inside out, which is why BuildLumps replaces it for an empty world or submodel.
Box EmptyBox() { return {{3.4e38f, 3.4e38f, 3.4e38f}, {-3.4e38f, -3.4e38f, -3.4e38f}}; }

// A plane list without duplicates. Components are compared exactly, so planes that differ by
// rounding get separate entries. Entries are not moved or removed, so an index returned by Add
// stays valid while the list grows.
struct Planes {
  std::vector<std::array<float, 4>> list;
  uint32_t Add(const Vec3 &n, float d) {
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i][0] == n[0] && list[i][1] == n[1] && list[i][2] == n[2] && list[i][3] == d)
        return static_cast<uint32_t>(i);
    list.push_back({n[0], n[1], n[2], d});
    return static_cast<uint32_t>(list.size() - 1);
  }
};

// ---- brushes: sides, adjacency and corners ----

struct SidePlane {
  // The unit normal points out of the brush: a point p is inside this side when Dot(normal, p) <=
  // dist.
  Vec3 normal;
  float dist;
};

// Streams that run in parallel over the brushes. A brush record holds just its side count and
// material, no offsets, so a reader finds a brush's sides, edges and corners by adding up the
// counts of those before it. The streams must therefore be appended in the same brush order.
struct BrushLumps {
  Bytes sides, edgeCounts, edges, brushes, vertCounts, verts;
};

// Appends one brush to the lumps. The sides come first as planes, then the corners are found by
// intersecting them, and the corners shared by two sides tell which sides are neighbours. Sides 0
// to 5 are the faces of the box and the cuts follow from 6 on, an order that the code below relies
// on.
void CompileBrush(const Brush &brush, int materialCount, Planes *planes, BrushLumps *out) {
  std::vector<SidePlane> sides;
  for (int s = 0; s < 6; ++s) {
    Vec3 n{0, 0, 0};
    // Sides go in pairs per axis, minimum then maximum. Side 2 has the normal -y and the distance
    // -mins[1]; side 3 has +y and maxs[1].
    const int axis = s >> 1;
    n[axis] = (s & 1) ? 1.0f : -1.0f;
    sides.push_back({n, (s & 1) ? brush.maxs[axis] : -brush.mins[axis]});
  }
  for (const Plane &cut : brush.cuts) {
    const float len = std::sqrt(Dot(cut.normal, cut.normal));
    if (len == 0.0f) throw std::runtime_error("a cutting plane has no normal");
    // Distance and normal are divided by the same length, which leaves the plane where it was:
    // normal (0, 0, 2) with distance 10 becomes (0, 0, 1) with distance 5.
    sides.push_back({{cut.normal[0] / len, cut.normal[1] / len, cut.normal[2] / len}, cut.dist / len});
  }
  if (brush.material < 0 || brush.material >= materialCount) throw std::runtime_error("brush material out of range");
  // Just the upper bound is checked, because a negative cut material means that the side takes the
  // brush's own material.
  for (const Plane &cut : brush.cuts)
    if (cut.material >= materialCount) throw std::runtime_error("cut material out of range");

  // Corners: every triple of side planes meeting at a point inside all of them.
  constexpr float eps = 0.01f;
  std::vector<Vec3> corners;
  const size_t n = sides.size();
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i + 1; j < n; ++j)
      for (size_t k = j + 1; k < n; ++k) {
        const Vec3 &a = sides[i].normal, &b = sides[j].normal, &c = sides[k].normal;
        const Vec3 bc = Cross(b, c), ca = Cross(c, a), ab = Cross(a, b);
        const float det = Dot(a, bc);
        // With a determinant near zero the planes have no single common point: two are parallel,
        // or all three run along one direction. Dividing by it would give a meaningless corner.
        if (std::fabs(det) < 1e-6f) continue;
        Vec3 p;
        for (int m = 0; m < 3; ++m)
          p[m] = (sides[i].dist * bc[m] + sides[j].dist * ca[m] + sides[k].dist * ab[m]) / det;
        // The tolerance keeps a corner that rounding has pushed slightly outside one of its own
        // three planes. Points beyond any side by more than that belong to parts that another
        // plane cuts off.
        bool inside = true;
        for (const SidePlane &s : sides)
          if (Dot(s.normal, p) - s.dist > eps) inside = false;
        if (!inside) continue;
        // Where more than three planes meet, as at the tip of a pyramid, several triples give the
        // same point. It must be stored once, or two sides touching at that one corner would seem
        // to share an edge.
        bool known = false;
        for (const Vec3 &q : corners)
          if (std::fabs(q[0] - p[0]) < eps && std::fabs(q[1] - p[1]) < eps && std::fabs(q[2] - p[2]) < eps)
            known = true;
        if (!known) corners.push_back(p);
      }
  // The corner count is written as a single byte.
  if (corners.size() > 255) throw std::runtime_error("a brush has more than 255 corners");

  // For each side, the indices of the corners lying on it. A side whose face is cut away
  // completely has an empty list; it is still written, with no edges, so that side numbers keep
  // matching the list of sides.
  std::vector<std::vector<int>> onSide(n);
  for (size_t s = 0; s < n; ++s)
    for (size_t v = 0; v < corners.size(); ++v)
      if (std::fabs(Dot(sides[s].normal, corners[v]) - sides[s].dist) < eps) onSide[s].push_back(static_cast<int>(v));

  out->brushes.U16(static_cast<uint32_t>(n));
  out->brushes.U16(static_cast<uint32_t>(brush.material));
  for (size_t s = 0; s < n; ++s) {
    // A box side stores its plain coordinate, the minimum without the sign flip used for its
    // plane, and adds nothing to the plane list. A cut side stores a plane index in the same 32
    // bits, so the side's position decides how the word is read.
    if (s < 6) out->sides.F32((s & 1) ? brush.maxs[s >> 1] : brush.mins[s >> 1]);
    else out->sides.U32(planes->Add(sides[s].normal, sides[s].dist));
    const int cutMaterial = s < 6 ? -1 : brush.cuts[s - 6].material;
    out->sides.U32(static_cast<uint32_t>(cutMaterial >= 0 ? cutMaterial : brush.material));

    // Neighbours share an edge (two corners); list them around the face.
    Vec3 centre{0, 0, 0};
    // The mean of the face's corners lies inside the face, so the directions from it to the edges
    // go once around.
    for (int v : onSide[s])
      for (int m = 0; m < 3; ++m) centre[m] += corners[v][m] / static_cast<float>(onSide[s].size());
    // u and w span the face. The helper axis is z unless the normal is itself close to z, where
    // the cross product would shrink towards zero. Both vectors have the same length, so the
    // angles come out right without normalising. On a top face u is +y and w is -x: a neighbour
    // towards +y gets angle 0 and one towards -x a quarter turn.
    Vec3 u = Cross(sides[s].normal, std::fabs(sides[s].normal[2]) < 0.9f ? Vec3{0, 0, 1} : Vec3{1, 0, 0});
    const Vec3 w = Cross(sides[s].normal, u);
    std::vector<std::pair<float, int>> around;
    for (size_t o = 0; o < n; ++o) {
      if (o == s) continue;
      std::vector<int> shared;
      for (int v : onSide[s])
        if (std::find(onSide[o].begin(), onSide[o].end(), v) != onSide[o].end()) shared.push_back(v);
      // Sides that meet in a single corner have no edge in common.
      if (shared.size() < 2) continue;
      Vec3 mid{0, 0, 0};
      for (int v : shared)
        for (int m = 0; m < 3; ++m) mid[m] += corners[v][m] / static_cast<float>(shared.size());
      const Vec3 d = Sub(mid, centre);
      around.push_back({std::atan2(Dot(d, w), Dot(d, u)), static_cast<int>(o)});
    }
    // Sorts by angle, which puts the neighbours in order around the face. The side index settles
    // equal angles, so the output does not depend on the sort.
    std::sort(around.begin(), around.end());
    if (around.size() > 255) throw std::runtime_error("a brush side has too many edges");
    out->edgeCounts.U8(static_cast<uint32_t>(around.size()));
    for (const auto &a : around) out->edges.U8(static_cast<uint32_t>(a.second));
  }
  out->vertCounts.U8(static_cast<uint32_t>(corners.size()));
  for (const Vec3 &c : corners) out->verts.V3(c);
}

// ---- terrain ----

struct TerrainLumps {
  // Everything here grows across all patches. The counts are in records, not bytes, and give the
  // index that the next record will have.
  std::vector<Vec3> verts;
  Bytes tris, walkable, uniqueIndices, borders, partitions, trees;
  std::vector<uint8_t> walkableBits;
  int triCount = 0;
  int borderCount = 0;
  int partitionCount = 0;
  int uniqueCount = 0;
  // Kept as finished 32-byte records and not as one stream, because a slot is reserved before its
  // content is known and BuildLumps later copies whole root records.
  std::vector<std::array<uint8_t, 32>> treeRecords;
  std::vector<int> patchRoots;  // tree index of each patch's root
  std::vector<Box> patchBounds;
};

// Packs one tree node as centre, half size, material, child count and a last word: 12 + 12 + 2 + 2
// + 4 = 32 bytes. The last word is a partition index when childCount is 0 and the index of the
// first child otherwise. A range from 0 to 64 gives centre 32 and half size 32.
std::array<uint8_t, 32> TreeRecord(const Box &box, int material, int childCount, int firstChildOrPartition) {
  Bytes b;
  Vec3 origin, half;
  for (int i = 0; i < 3; ++i) {
    origin[i] = (box.mins[i] + box.maxs[i]) * 0.5f;
    half[i] = (box.maxs[i] - box.mins[i]) * 0.5f;
  }
  b.V3(origin);
  b.V3(half);
  b.U16(static_cast<uint32_t>(material));
  b.U16(static_cast<uint32_t>(childCount));
  b.I32(firstChildOrPartition);
  std::array<uint8_t, 32> out;
  memcpy(out.data(), b.data.data(), 32);
  return out;
}

// Appends one patch: its vertices row by row, then two triangles, the outline walls and a
// partition for each cell, and last a tree of boxes over the cells. The tree needs the partition
// numbers and boxes of all cells, so it comes after the cell loop.
void CompileTerrain(const Terrain &t, TerrainLumps *out) {
  if (t.columns < 1 || t.rows < 1) throw std::runtime_error("a terrain patch needs at least one cell");
  // The vertex count fits the 16-bit indices; checked in 64 bits first so that no size wraps.
  if ((static_cast<uint64_t>(t.columns) + 1) * (static_cast<uint64_t>(t.rows) + 1) > 65535)
    throw std::runtime_error("too many terrain vertices");
  const int vc = t.columns + 1, vr = t.rows + 1;
  if (static_cast<int>(t.heights.size()) != vc * vr)
    throw std::runtime_error("a terrain patch has the wrong number of heights");
  // Indices count over the vertices of all patches, so this patch's start after those already
  // stored and the 16-bit limit applies to the total.
  const size_t base = out->verts.size();
  if (base + static_cast<size_t>(vc * vr) > 65535) throw std::runtime_error("too many terrain vertices");
  auto height = [&](int c, int r) { return t.heights[static_cast<size_t>(r * vc + c)]; };
  auto pos = [&](int c, int r) {
    return Vec3{t.origin[0] + c * t.cellSize, t.origin[1] + r * t.cellSize, t.origin[2] + height(c, r)};
  };
  for (int r = 0; r < vr; ++r)
    for (int c = 0; c < vc; ++c) out->verts.push_back(pos(c, r));
  auto index = [&](int c, int r) { return static_cast<uint32_t>(base + static_cast<size_t>(r * vc + c)); };

  std::vector<int> cellPartition(static_cast<size_t>(t.columns * t.rows));
  std::vector<Box> cellBox(static_cast<size_t>(t.columns * t.rows));
  for (int r = 0; r < t.rows; ++r)
    for (int c = 0; c < t.columns; ++c) {
      const uint32_t v00 = index(c, r), v10 = index(c + 1, r), v01 = index(c, r + 1), v11 = index(c + 1, r + 1);
      const uint32_t tris[2][3] = {{v00, v11, v10}, {v00, v01, v11}};  // face normals point up
      const int firstTri = out->triCount;
      for (const auto &tri : tris) {
        for (uint32_t v : tri) out->tris.U16(v);
        const Vec3 &p0 = out->verts[tri[0]], &p1 = out->verts[tri[1]], &p2 = out->verts[tri[2]];
        const Vec3 nrm = Cross(Sub(p0, p2), Sub(p0, p1));
        // Compares without dividing, so a triangle without area causes no division by zero. The
        // steepest walkable slope is a little over 45 degrees: a rise of 1 per unit gives a normal
        // with z = 0.707, which passes 0.7.
        const bool walkable = nrm[2] >= 0.7f * std::sqrt(Dot(nrm, nrm));
        for (int e = 0; e < 3; ++e) {
          // Three consecutive bits per triangle, one per edge, all holding the same answer here.
          // Edge 1 of triangle 5 is bit 16, which is bit 0 of byte 2.
          const size_t bit = 3 * static_cast<size_t>(out->triCount) + e;
          if (out->walkableBits.size() <= bit / 8) out->walkableBits.resize(bit / 8 + 1, 0);
          if (walkable) out->walkableBits[bit / 8] |= static_cast<uint8_t>(1 << (bit % 8));
        }
        ++out->triCount;
      }
      // Walls along the patch's outline: (a, b) is the outward normal of the edge P..Q.
      const int firstBorder = out->borderCount;
      struct Edge {
        bool on;
        int c0, r0, c1, r1;
        float a, b;
      } edges[4] = {{r == 0, c, r, c + 1, r, 0, -1},
                    {r == t.rows - 1, c, r + 1, c + 1, r + 1, 0, 1},
                    {c == 0, c, r, c, r + 1, -1, 0},
                    {c == t.columns - 1, c + 1, r, c + 1, r + 1, 1, 0}};
      // An inner cell adds no wall, a corner cell of a larger patch adds two, and a patch of one
      // cell gets all four.
      for (const Edge &e : edges) {
        if (!e.on) continue;
        const Vec3 p = pos(e.c0, e.r0), q = pos(e.c1, e.r1);
        // The position along the wall is measured on the axis (b, -a), and the end with the
        // smaller value becomes the start, so the length is not negative. For the normal (0, 1)
        // with P = (0, 64, 10) and Q = (64, 64, 26), the positions are 0 and 64, the distance is
        // 64, the start height 10 and the slope 16 / 64 = 0.25.
        const float wp = e.b * p[0] - e.a * p[1], wq = e.b * q[0] - e.a * q[1];
        const bool pFirst = wp <= wq;
        const Vec3 &s = pFirst ? p : q, &f = pFirst ? q : p;
        const float length = std::fabs(wq - wp);
        out->borders.F32(e.a);
        out->borders.F32(e.b);
        out->borders.F32(e.a * p[0] + e.b * p[1]);
        out->borders.F32(s[2]);
        out->borders.F32(length > 0 ? (f[2] - s[2]) / length : 0.0f);
        out->borders.F32(std::min(wp, wq));
        out->borders.F32(length);
        ++out->borderCount;
      }
      // The two triangles name six vertices, but a cell has just four different ones.
      const int firstUnique = out->uniqueCount;
      for (uint32_t v : {v00, v10, v01, v11}) out->uniqueIndices.U16(v);
      out->uniqueCount += 4;
      // A partition names its triangles, walls and unique indices as first index and count. That
      // works because a cell's records were appended in one run, with firstTri, firstBorder and
      // firstUnique taken before each run.
      out->partitions.U16(0);
      out->partitions.U8(2);
      out->partitions.U8(static_cast<uint32_t>(out->borderCount - firstBorder));
      out->partitions.I32(firstTri);
      out->partitions.I32(firstBorder);
      out->partitions.I32(4);
      out->partitions.I32(firstUnique);
      Box box = EmptyBox();
      for (uint32_t v : {v00, v10, v01, v11}) Grow(&box, out->verts[v]);
      cellPartition[static_cast<size_t>(r * t.columns + c)] = out->partitionCount++;
      cellBox[static_cast<size_t>(r * t.columns + c)] = box;
    }

  // The patch's AABB tree: rectangles of cells split into quadrants down to single cells; the
  // children of a tree are contiguous.
  struct Rect {
    int c0, r0, c1, r1;  // half-open
  };
  auto rectBox = [&](const Rect &rc) {
    Box box = EmptyBox();
    for (int r = rc.r0; r < rc.r1; ++r)
      for (int c = rc.c0; c < rc.c1; ++c) {
        const Box &b = cellBox[static_cast<size_t>(r * t.columns + c)];
        Grow(&box, b.mins), Grow(&box, b.maxs);
      }
    return box;
  };
  // Cells still to be split, each with the tree slot already reserved for its record. The root's
  // slot is reserved before the loop, so patchRoots can hold its index.
  std::vector<std::pair<int, Rect>> work;
  const Rect whole{0, 0, t.columns, t.rows};
  out->patchRoots.push_back(static_cast<int>(out->treeRecords.size()));
  out->patchBounds.push_back(rectBox(whole));
  out->treeRecords.push_back({});
  work.push_back({out->patchRoots.back(), whole});
  while (!work.empty()) {
    // Copied, not referenced, since the next line removes the entry from the stack.
    const auto [slot, rc] = work.back();
    work.pop_back();
    const Box box = rectBox(rc);
    if (rc.c1 - rc.c0 == 1 && rc.r1 - rc.r0 == 1) {
      out->treeRecords[static_cast<size_t>(slot)] =
          TreeRecord(box, t.material, 0, cellPartition[static_cast<size_t>(rc.r0 * t.columns + rc.c0)]);
      continue;
    }
    // The middle is rounded up, so 3 columns split into 2 and 1. A side that is one cell long
    // gives an empty second half, which the test below drops: a strip of 1 by 4 cells gets two
    // children, not four.
    const int cm = (rc.c0 + rc.c1 + 1) / 2, rm = (rc.r0 + rc.r1 + 1) / 2;
    std::vector<Rect> parts;
    for (const Rect &p : {Rect{rc.c0, rc.r0, cm, rm}, Rect{cm, rc.r0, rc.c1, rm}, Rect{rc.c0, rm, cm, rc.r1},
                          Rect{cm, rm, rc.c1, rc.r1}})
      if (p.c1 > p.c0 && p.r1 > p.r0) parts.push_back(p);
    // All children get their slots at once, before any of them is split further; otherwise the
    // descendants of one would land between its siblings. Resizing can move the records, so slots
    // are kept as indices and not as pointers.
    const int first = static_cast<int>(out->treeRecords.size());
    out->treeRecords.resize(out->treeRecords.size() + parts.size());
    out->treeRecords[static_cast<size_t>(slot)] = TreeRecord(box, t.material, static_cast<int>(parts.size()), first);
    for (size_t i = 0; i < parts.size(); ++i) work.push_back({first + static_cast<int>(i), parts[i]});
  }
}

// ---- the world BSP ----

struct Item {
  // For a brush this is the box before its cuts. An item made by BuildLumps has one of the two
  // indices below set and the other at -1.
  Box box;
  int brush;  // world brush index, or -1
  int patch;  // terrain patch index, or -1
};

// A piece of space with the items reaching into it. An item that crosses a splitting plane is
// listed in several leaves. The region is kept for assigning renderer cells and for the visibility
// test.
struct Leaf {
  std::vector<int> brushes;
  std::vector<int> patches;
  Box region;
};

// children[0] is the side in front of the plane, towards larger coordinates. A child from 0 up is
// a node index; a negative one is -1 - leaf index, so -1 means leaf 0 and -3 means leaf 2.
struct Node {
  uint32_t plane;
  int children[2];
  Box region;
};

// Builds the tree recursively, appending to nodes and leafs. The plane list belongs to the caller
// and must outlive the builder. Cell walls have to be filled in before Build runs.
struct BspBuilder {
  Planes *planes;
  std::vector<Node> nodes;
  std::vector<Leaf> leafs;
  // The renderer's cell walls on each axis: a leaf never reaches across one, since a leaf names one
  // cell and a point of its far side would see from the wrong cell.
  std::array<std::vector<float>, 3> cellWalls;

  // A cell wall inside the region (axis and distance), or false.
  bool CellWallInside(const Box &region, int *axis, float *dist) const {
    // The comparison is strict, so a wall that is already a face of the region does not count.
    // Splitting on a wall thus uses it up for both halves, which is what ends the recursion in
    // Build.
    for (int a = 0; a < 3; ++a)
      for (float v : cellWalls[static_cast<size_t>(a)])
        if (v > region.mins[a] && v < region.maxs[a]) {
          *axis = a, *dist = v;
          return true;
        }
    return false;
  }

  int MakeLeaf(const std::vector<const Item *> &items, const Box &region) {
    Leaf leaf;
    leaf.region = region;
    for (const Item *item : items) {
      if (item->brush >= 0) leaf.brushes.push_back(item->brush);
      if (item->patch >= 0) leaf.patches.push_back(item->patch);
    }
    leafs.push_back(leaf);
    return -static_cast<int>(leafs.size());  // -1 - leaf index
  }

  // Splits the items on a face of one of them; a leaf when no face separates anything.
  int Build(const std::vector<const Item *> &items, const Box &region, int depth, bool forceNode) {
    int bestAxis = -1;
    float bestDist = 0;
    // A split has to beat this, so the larger side must hold fewer items than there are now.
    // Splits that just copy everything to one side are ruled out.
    size_t bestCost = items.size();
    // The depth limit applies to splits between items alone. Cell walls are still split on below
    // it, since leaves must not reach across them.
    if (depth < 16 && items.size() > 1) {
      for (int axis = 0; axis < 3; ++axis)
        for (const Item *candidate : items)
          for (float v : {candidate->box.mins[axis], candidate->box.maxs[axis]}) {
            if (!(v > region.mins[axis] && v < region.maxs[axis])) continue;
            // A crossing item counts on both sides, and a flat one lying in the plane counts as
            // behind. With boxes from 0 to 10 and from 20 to 30, the value 0 leaves both in front
            // at cost 2, while 10 puts one on each side at cost 1 and is taken; 20 costs the same
            // and does not replace it.
            size_t front = 0, back = 0;
            for (const Item *item : items) {
              if (item->box.maxs[axis] > v) ++front;
              if (item->box.mins[axis] < v || item->box.maxs[axis] <= v) ++back;
            }
            const size_t cost = std::max(front, back);
            if (cost < bestCost) bestCost = cost, bestAxis = axis, bestDist = v;
          }
    }
    // The order of the tests matters: a wall is looked up when no item split was found, and the
    // lookup itself then fills in the axis and distance.
    if (bestAxis < 0 && !CellWallInside(region, &bestAxis, &bestDist) && !forceNode) return MakeLeaf(items, region);
    if (bestAxis < 0) {
      // The tree needs a node: split the region in the middle on x.
      bestAxis = 0;
      bestDist =
          std::isfinite(region.mins[0] + region.maxs[0]) ? std::floor((region.mins[0] + region.maxs[0]) * 0.5f) : 0.0f;
    }
    std::vector<const Item *> front, back;
    // These must be the same tests as in the cost loop, or the sides would not hold what the cost
    // promised.
    for (const Item *item : items) {
      if (item->box.maxs[bestAxis] > bestDist) front.push_back(item);
      if (item->box.mins[bestAxis] < bestDist || item->box.maxs[bestAxis] <= bestDist) back.push_back(item);
    }
    Vec3 normal{0, 0, 0};
    normal[bestAxis] = 1.0f;
    // The node takes its place before its children are built, which makes the first call's node
    // number 0. The children are filled in through the index afterwards, because the recursive
    // calls append to nodes and can move it.
    const int index = static_cast<int>(nodes.size());
    nodes.push_back({planes->Add(normal, bestDist), {0, 0}, region});
    Box frontRegion = region, backRegion = region;
    frontRegion.mins[bestAxis] = bestDist;
    backRegion.maxs[bestAxis] = bestDist;
    const int frontChild = Build(front, frontRegion, depth + 1, false);
    const int backChild = Build(back, backRegion, depth + 1, false);
    nodes[static_cast<size_t>(index)].children[0] = frontChild;
    nodes[static_cast<size_t>(index)].children[1] = backChild;
    return index;
  }
};

// Converting a float outside the int range is undefined, and the outer regions of the tree reach
// to 1e30. The comparisons are negated so that NaN fails the first one and gives the lower limit.
int32_t ClampToInt(float f) {
  if (!(f > -2.0e9f)) return -2000000000;
  if (!(f < 2.0e9f)) return 2000000000;
  return static_cast<int32_t>(std::floor(f));
}

// The fields both record layouts hold in the same order: colour to innerCos, setting2 and its padding.
void WritePrimaryLightShape(Bytes *b, const PrimaryLight &light) {
  b->V3(light.colour);
  b->V3(light.direction);
  b->V3(light.origin);
  b->F32(light.radius);
  b->F32(light.outerCos);
  b->F32(light.innerCos);
  b->U8(0);  // setting2
  b->U8(0), b->U8(0), b->U8(0);
}

// Two record layouts. From version 17 the type comes first and is followed by the shadow flag;
// before that it is the fourth byte, the name field is 40 long in place of 64, and castsShadow and
// widenCos have no place and are dropped.
void WritePrimaryLight(Bytes *b, uint32_t version, const PrimaryLight &light) {
  if (version >= 17) {
    b->U8(light.type);
    b->U8(light.castsShadow ? 1 : 0);  // setting1: the shadow flag
    b->U16(1000);  // value16
    b->U8(0);      // setting3
    b->U8(0), b->U8(0), b->U8(0);
    WritePrimaryLightShape(b, light);
    b->F32(light.widenCos);
    b->F32(0.0f);  // value40
    b->Fixed(light.name, 64);
  } else {
    b->U8(0), b->U8(0), b->U8(0);
    b->U8(light.type);
    WritePrimaryLightShape(b, light);
    b->Fixed(light.name, 40);
  }
}

// The entity text has no escape for a quote, so one inside a key or value would end it early.
std::string Quote(const std::string &s) {
  if (s.find('"') != std::string::npos) throw std::runtime_error("entity text cannot hold a double quote");
  return "\"" + s + "\"";
}

}  // namespace

// Writes the file in one of two layouts. From version 19 the header lists just the lumps given, as
// id and length. Older versions have a table with one slot per possible id, holding length and
// offset.
std::vector<uint8_t> AssembleBsp(uint32_t version, const std::vector<BspLump> &lumps) {
  Bytes out;
  out.U32(0x50534249);
  out.U32(version);
  if (version >= 19) {
    out.U32(static_cast<uint32_t>(lumps.size()));
    for (const BspLump &lump : lumps) out.U32(lump.id), out.U32(static_cast<uint32_t>(lump.bytes.size()));
    // No offsets are stored in this layout, so the contents must follow in the order of the list.
    // The listed length leaves out the padding: after a lump of 5 bytes the next one starts 8
    // bytes on.
    for (const BspLump &lump : lumps) {
      out.data.insert(out.data.end(), lump.bytes.begin(), lump.bytes.end());
      while (out.data.size() & 3) out.U8(0);
    }
    return out.data;
  }
  const uint32_t count = Com_BspFixedLumpCount(version);
  if (!count) throw std::runtime_error("unknown map version");
  // Ids that no lump uses keep length 0 and offset 0.
  std::vector<std::pair<uint32_t, uint32_t>> table(count, {0, 0});  // length, offset
  std::vector<uint8_t> body;
  // Two header words and 8 bytes per slot; a table of 40 slots gives 328. The size is a multiple
  // of 4, so padding the body alone also aligns each lump within the file.
  const uint32_t headerSize = 8 + 8 * count;
  for (const BspLump &lump : lumps) {
    if (lump.id >= count)
      throw std::runtime_error("lump " + std::to_string(lump.id) + " is outside this version's table");
    table[lump.id] = {static_cast<uint32_t>(lump.bytes.size()), headerSize + static_cast<uint32_t>(body.size())};
    body.insert(body.end(), lump.bytes.begin(), lump.bytes.end());
    while (body.size() & 3) body.push_back(0);
  }
  for (const auto &[length, offset] : table) out.U32(length), out.U32(offset);
  out.data.insert(out.data.end(), body.begin(), body.end());
  return out.data;
}

// Compiles the description into lumps, ordered by id. The order of the steps matters: the tree
// needs the terrain's bounds, the renderer needs the tree's leaves, and leaves and models are
// written with what the renderer returned.
std::vector<BspLump> BuildLumps(const MapDescription &desc) {
  if (desc.materials.empty()) throw std::runtime_error("a map needs at least one material");
  const int materialCount = static_cast<int>(desc.materials.size());
  Planes planes;
  std::map<uint32_t, std::vector<uint8_t>> lumps;

  Bytes materials;
  for (const Material &m : desc.materials) {
    materials.Fixed(m.name, 64);
    materials.I32(m.surfaceFlags);
    materials.I32(m.contents);
  }
  lumps[0] = materials.data;

  // Brushes: the world's first, then each submodel's.
  BrushLumps brushLumps;
  // The world's brushes come first so that a brush's index in desc.world is also its number in the
  // file; the tree's items and the world model rely on this.
  for (const Brush &b : desc.world) CompileBrush(b, materialCount, &planes, &brushLumps);
  // First brush and count per submodel. With 10 world brushes and submodels of 2 and 3 brushes,
  // the pairs are (10, 2) and (12, 3).
  std::vector<std::pair<uint32_t, uint32_t>> submodelBrushes;
  uint32_t brushCount = static_cast<uint32_t>(desc.world.size());
  for (const Submodel &sm : desc.submodels) {
    submodelBrushes.push_back({brushCount, static_cast<uint32_t>(sm.brushes.size())});
    for (const Brush &b : sm.brushes) CompileBrush(b, materialCount, &planes, &brushLumps);
    brushCount += static_cast<uint32_t>(sm.brushes.size());
  }
  if (brushCount > 65535) throw std::runtime_error("too many brushes");

  TerrainLumps terrain;
  for (const Terrain &t : desc.terrain) {
    if (t.material < 0 || t.material >= materialCount) throw std::runtime_error("terrain material out of range");
    CompileTerrain(t, &terrain);
  }

  // The world tree over the world's brushes and terrain patches.
  std::vector<Item> items;
  Box worldBounds = EmptyBox();
  for (size_t i = 0; i < desc.world.size(); ++i) {
    items.push_back({{desc.world[i].mins, desc.world[i].maxs}, static_cast<int>(i), -1});
    Grow(&worldBounds, desc.world[i].mins), Grow(&worldBounds, desc.world[i].maxs);
  }
  for (size_t p = 0; p < terrain.patchBounds.size(); ++p) {
    items.push_back({terrain.patchBounds[p], -1, static_cast<int>(p)});
    Grow(&worldBounds, terrain.patchBounds[p].mins), Grow(&worldBounds, terrain.patchBounds[p].maxs);
  }
  // Without this the bounds would stay inside out and the grid sizes computed from them further
  // down would be wrong.
  if (items.empty()) worldBounds = {{-1, -1, -1}, {1, 1, 1}};
  // The tree works with pointers into items, so items must not grow from here on.
  std::vector<const Item *> itemPtrs;
  for (const Item &item : items) itemPtrs.push_back(&item);
  BspBuilder bsp{&planes, {}, {}, {}};
  // With a single cell no leaf can name the wrong one, so no walls are needed. Neighbouring cells
  // share faces, hence the check for values already listed.
  if (desc.renderer && desc.cells.size() > 1)
    for (const Cell &cell : desc.cells)
      for (size_t a = 0; a < 3; ++a) {
        for (float v : {cell.mins[a], cell.maxs[a]})
          if (std::find(bsp.cellWalls[a].begin(), bsp.cellWalls[a].end(), v) == bsp.cellWalls[a].end())
            bsp.cellWalls[a].push_back(v);
      }
  // Large but finite, so that the sum of both ends is 0 and not NaN. An empty world without cell
  // walls is split at x = 0, because the last argument demands at least one node.
  const Box everywhere{{-1e30f, -1e30f, -1e30f}, {1e30f, 1e30f, 1e30f}};
  bsp.Build(itemPtrs, everywhere, 0, true);

  // The renderer's world: its portals add planes, its cells name the leafs' cells.
  RendererWorld renderer;
  if (desc.renderer) {
    std::vector<std::pair<Vec3, Vec3>> regions;
    for (const Leaf &leaf : bsp.leafs) regions.push_back({leaf.region.mins, leaf.region.maxs});
    renderer = BuildRendererWorld(desc, regions, [&](const Vec3 &n, float d) { return planes.Add(n, d); });
  }
  // Gives cell 0 when the renderer named none. The mask keeps 16 bits, so a cell of -1 is written
  // as 65535.
  auto leafCell = [&](size_t leaf) {
    return static_cast<int32_t>(leaf < renderer.leafCells.size() ? renderer.leafCells[leaf] : 0) & 0xFFFF;
  };

  // Leaves reach their terrain through copies of the patch roots, contiguous per leaf.
  Bytes leafs, leafBrushes;
  uint32_t leafBrushCount = 0;
  for (size_t i = 0; i < bsp.leafs.size(); ++i) {
    const Leaf &leaf = bsp.leafs[i];
    // A copied root keeps its child index, so it shares the subtree of the original and costs just
    // one record per leaf and patch. The copies go after all the patches' own trees, which leaves
    // the existing indices as they are.
    const int firstTree = static_cast<int>(terrain.treeRecords.size());
    for (int patch : leaf.patches)
      terrain.treeRecords.push_back(terrain.treeRecords[static_cast<size_t>(terrain.patchRoots[patch])]);
    const int treeCount = static_cast<int>(leaf.patches.size());
    if (terrain.treeRecords.size() > 65535) throw std::runtime_error("too many AABB trees");
    // The first field is the cluster, and each leaf is its own, which is why the visibility table
    // below can use leaf numbers for its rows and bits.
    const int32_t fields[5] = {static_cast<int32_t>(i), firstTree, treeCount, static_cast<int32_t>(leafBrushCount),
                               static_cast<int32_t>(leaf.brushes.size())};
    // The renderer's cell of the leaf sits in its last words (0 without renderer lumps).
    if (desc.version > 14) {
      for (int32_t f : fields) leafs.I32(f);
      leafs.I32(leafCell(i));
    } else {
      // The layout up to version 14 has an extra zero word after the cluster and two more at the
      // end.
      leafs.I32(fields[0]);
      leafs.I32(0);
      for (int f = 1; f < 5; ++f) leafs.I32(fields[f]);
      leafs.I32(leafCell(i)), leafs.I32(0), leafs.I32(0);
    }
    for (int b : leaf.brushes) leafBrushes.I32(b);
    leafBrushCount += static_cast<uint32_t>(leaf.brushes.size());
  }

  Bytes nodes;
  for (const Node &node : bsp.nodes) {
    nodes.U32(node.plane);
    nodes.I32(node.children[0]);
    nodes.I32(node.children[1]);
    for (int i = 0; i < 3; ++i) nodes.I32(ClampToInt(node.region.mins[i]));
    for (int i = 0; i < 3; ++i) nodes.I32(ClampToInt(node.region.maxs[i]));
  }

  Bytes models;
  // Counts the calls of writeModel. The world has to be written first and the submodels in their
  // order, or the models would get each other's surfaces.
  size_t modelIndex = 0;
  auto writeModel = [&](const Box &box, int firstTree, int treeCount, uint32_t firstBrush, uint32_t count) {
    models.V3(box.mins);
    models.V3(box.maxs);
    // The renderer's surfaces of the model: first at 24, count at 28.
    const auto surfaces = modelIndex < renderer.modelSurfaces.size() ? renderer.modelSurfaces[modelIndex]
                                                                       : std::pair<uint16_t, uint16_t>{0, 0};
    ++modelIndex;
    models.U32(surfaces.first), models.U32(surfaces.second);
    models.I32(firstTree);
    models.I32(treeCount);
    models.U32(firstBrush);
    models.U32(count);
  };
  writeModel(worldBounds, 0, static_cast<int>(terrain.patchRoots.size()), 0, static_cast<uint32_t>(desc.world.size()));
  for (size_t i = 0; i < desc.submodels.size(); ++i) {
    Box box = EmptyBox();
    for (const Brush &b : desc.submodels[i].brushes) Grow(&box, b.mins), Grow(&box, b.maxs);
    // A submodel without brushes gets a box of no size at the origin in place of the inside-out
    // one.
    if (desc.submodels[i].brushes.empty()) box = {{0, 0, 0}, {0, 0, 0}};
    writeModel(box, 0, 0, submodelBrushes[i].first, submodelBrushes[i].second);
  }

  Bytes planeBytes;
  for (const auto &p : planes.list)
    planeBytes.F32(p[0]), planeBytes.F32(p[1]), planeBytes.F32(p[2]), planeBytes.F32(p[3]);
  lumps[4] = planeBytes.data;
  lumps[5] = brushLumps.sides.data;
  lumps[6] = brushLumps.edgeCounts.data;
  lumps[7] = brushLumps.edges.data;
  lumps[8] = brushLumps.brushes.data;
  lumps[21] = terrain.uniqueIndices.data;
  lumps[22] = brushLumps.vertCounts.data;
  lumps[23] = brushLumps.verts.data;
  lumps[27] = nodes.data;
  lumps[28] = leafs.data;
  lumps[29] = leafBrushes.data;
  Bytes verts;
  for (const Vec3 &v : terrain.verts) verts.V3(v);
  lumps[31] = verts.data;
  lumps[32] = terrain.tris.data;
  lumps[33] = terrain.walkableBits;
  lumps[34] = terrain.borders.data;
  lumps[35] = terrain.partitions.data;
  Bytes trees;
  for (const auto &rec : terrain.treeRecords) trees.data.insert(trees.data.end(), rec.begin(), rec.end());
  lumps[36] = trees.data;
  lumps[37] = models.data;

  // A table of bits with one row per cluster. Ten clusters need (10 + 7) / 8 = 2 bytes per row;
  // cluster 9 is bit 1 of byte 1, and the six bits above it stay 0.
  if (desc.visibility) {
    const int clusters = static_cast<int>(bsp.leafs.size());
    const int rowBytes = (clusters + 7) / 8;
    Bytes vis;
    vis.I32(clusters);
    vis.I32(rowBytes);
    // Every cluster sees every other, except across the pairs of regions that cannot see each other.
    auto overlaps = [](const Box &leaf, const Vec3 &mins, const Vec3 &maxs) {
      // Touching faces do not count as overlap. A leaf that overlaps a region just partly is
      // treated as belonging to it entirely.
      for (int i = 0; i < 3; ++i)
        if (!(leaf.mins[i] < maxs[i] && leaf.maxs[i] > mins[i])) return false;
      return true;
    };
    auto sees = [&](int from, int to) {
      // Comes before the hidden regions, so a leaf sees itself even when it overlaps both regions
      // of a pair.
      if (from == to) return true;
      const Box &a = bsp.leafs[static_cast<size_t>(from)].region, &b = bsp.leafs[static_cast<size_t>(to)].region;
      // Both ways round are tried, which makes the result the same from either leaf.
      for (const HiddenRegions &h : desc.hidden)
        if ((overlaps(a, h.aMins, h.aMaxs) && overlaps(b, h.bMins, h.bMaxs)) ||
            (overlaps(a, h.bMins, h.bMaxs) && overlaps(b, h.aMins, h.aMaxs)))
          return false;
      return true;
    };
    for (int r = 0; r < clusters; ++r)
      for (int b = 0; b < rowBytes; ++b) {
        uint32_t bits = 0;
        for (int k = 0; k < 8 && 8 * b + k < clusters; ++k)
          if (sees(r, 8 * b + k)) bits |= 1u << k;
        vis.U8(bits);
      }
    lumps[38] = vis.data;
  }

  std::string entities;
  bool hasWorldspawn = false;
  for (const Entity &e : desc.entities)
    for (const auto &[k, v] : e.keys)
      if (k == "classname" && v == "worldspawn") hasWorldspawn = true;
  // The default block goes in front, and just when no entity in the list is a worldspawn.
  if (!hasWorldspawn) entities += "{\n\"classname\" \"worldspawn\"\n}\n";
  for (const Entity &e : desc.entities) {
    entities += "{\n";
    for (const auto &[k, v] : e.keys) entities += Quote(k) + " " + Quote(v) + "\n";
    entities += "}\n";
  }
  std::vector<uint8_t> entityBytes(entities.begin(), entities.end());
  // The text ends with a zero byte, which counts towards the lump's length.
  entityBytes.push_back(0);
  lumps[39] = entityBytes;

  if (desc.version >= 15) {
    Bytes lights;
    // Two fixed lights, of type 0 and type 1, precede those of the map, so desc.lights[0] becomes
    // light 2 in the file.
    PrimaryLight none;
    none.type = 0;
    none.colour = none.direction = {0, 0, 0};
    none.radius = none.outerCos = none.innerCos = 0.0f;
    WritePrimaryLight(&lights, desc.version, none);
    none.type = 1;
    WritePrimaryLight(&lights, desc.version, none);
    for (const PrimaryLight &l : desc.lights) WritePrimaryLight(&lights, desc.version, l);
    lumps[43] = lights.data;
  }

  // The lights' regions: a count per primary light (the two every map carries have none), the
  // regions in light order, and their further slabs in region order.
  if (std::any_of(desc.lights.begin(), desc.lights.end(), [](const PrimaryLight &l) { return !l.regions.empty(); })) {
    Bytes counts, regions, slabs;
    // The two fixed lights need their counts too, or each count would apply to the wrong light. As
    // no offsets are stored, a reader walks regions and slabs by adding up the counts.
    counts.U8(0), counts.U8(0);
    for (const PrimaryLight &l : desc.lights) {
      if (l.regions.size() > 255) throw std::runtime_error("a light holds at most 255 regions");
      counts.U8(static_cast<uint8_t>(l.regions.size()));
      for (const LightRegion &r : l.regions) {
        for (float f : r.slabs) regions.F32(f);
        regions.U32(static_cast<uint32_t>(r.extraSlabs.size()));
        for (const std::array<float, 5> &slab : r.extraSlabs)
          for (float f : slab) slabs.F32(f);
      }
    }
    lumps[62] = counts.data;
    lumps[63] = regions.data;
    lumps[64] = slabs.data;
  }

  // The renderer's cell grid in cells of 16 units over the world's bounds, every cell without a
  // value yet, and an empty burn grid over the same bounds.
  const int firstColumn = static_cast<int>(std::floor(worldBounds.mins[0] / 16.0f));
  const int firstRow = static_cast<int>(std::floor(worldBounds.mins[1] / 16.0f));
  const int endColumn = static_cast<int>(std::ceil(worldBounds.maxs[0] / 16.0f));
  const int endRow = static_cast<int>(std::ceil(worldBounds.maxs[1] / 16.0f));
  if (desc.version >= 27 && desc.water.present) {
    const WaterGrid &g = desc.water;
    // Widened before subtracting, since the difference of two ints can overflow an int.
    const int64_t width = static_cast<int64_t>(g.maxX) - g.minX, height = static_cast<int64_t>(g.maxY) - g.minY;
    if (width <= 0 || height <= 0 || width * height > (1 << 22))
      throw std::runtime_error("the water grid's bounds are empty or too large");
    // One pointer per square, row by row, with null where no sample was given. When two samples
    // name the same square, the later one wins.
    std::vector<const WaterSample *> at(static_cast<size_t>(width * height), nullptr);
    for (const WaterSample &w : g.samples) {
      if (w.x < g.minX || w.x >= g.maxX || w.y < g.minY || w.y >= g.maxY)
        throw std::runtime_error("a water sample lies outside the water grid");
      // The value -32768 marks a square without water in the file, so a real height must not use
      // it.
      if (w.height <= -32768 || w.height > 32767) throw std::runtime_error("a water height is out of range");
      at[static_cast<size_t>((w.y - g.minY) * width + (w.x - g.minX))] = &w;
    }
    Bytes bounds, cells;
    for (int v : {g.minX, g.minY, g.maxX, g.maxY, static_cast<int>(width * height)}) bounds.I32(v);
    for (const WaterSample *w : at) {
      cells.U16(static_cast<uint16_t>(w ? w->height : -32768));
      cells.U8(0), cells.U8(w ? 1 : 0);
      uint32_t colour = 0;
      // colour[0] ends up in the lowest byte and colour[3] in the highest.
      if (w)
        for (int k = 0; k < 4; ++k) colour |= static_cast<uint32_t>(w->colour[static_cast<size_t>(k)]) << (8 * k);
      cells.U32(colour);
    }
    lumps[52] = bounds.data;
    lumps[53] = cells.data;
  } else if (desc.version >= 27) {
    Bytes bounds, cells;
    for (int v : {firstColumn, firstRow, endColumn, endRow, 0}) bounds.I32(v);
    const int64_t cellCount = static_cast<int64_t>(endColumn - firstColumn) * (endRow - firstRow);
    if (cellCount > (1 << 22)) throw std::runtime_error("the world is too large for its cell grid");
    // 0x8000 is -32768 as 16 bits, the same mark for no value as in the water grid above.
    for (int64_t i = 0; i < cellCount; ++i) cells.U16(0x8000), cells.U8(0), cells.U8(0), cells.U32(0);
    lumps[52] = bounds.data;
    lumps[53] = cells.data;
  }
  if (desc.version >= 24) {
    Bytes bounds;
    if (desc.burn.present) {
      const BurnGrid &g = desc.burn;
      for (int v : {g.minX, g.minY, g.maxX, g.maxY}) bounds.I32(v);
      Bytes cells, masks;
      for (size_t i = 0; i < g.cells.size(); ++i) {
        const BurnCell &c = g.cells[i];
        // The last word is the index of the cell's mask; masks are written in the order of the
        // cells, so it equals the cell's own index.
        cells.I32(c.x), cells.I32(c.y), cells.U32(0), cells.U32(static_cast<uint32_t>(i));
        for (uint8_t b : c.mask) masks.U8(b);
      }
      lumps[56] = cells.data;
      lumps[57] = masks.data;
    } else {
      for (int v : {firstColumn, firstRow, endColumn, endRow}) bounds.I32(v);
    }
    lumps[55] = bounds.data;
  }

  // Later writes win: the renderer's lumps replace those made above, and the description's extra
  // lumps replace either. The contents are moved out, so renderer.lumps must not be read after
  // this.
  for (auto &[id, bytes] : renderer.lumps) lumps[id] = std::move(bytes);
  for (const BspLump &extra : desc.extraLumps) lumps[extra.id] = extra.bytes;

  // Every lump the loaders read is listed, empty ones with length 0.
  for (uint32_t id : {0u,  4u,  5u,  6u,  7u,  8u,  21u, 22u, 23u, 27u, 28u, 29u, 30u, 31u,
                      32u, 33u, 34u, 35u, 36u, 37u, 39u, 40u, 43u, 52u, 53u, 55u, 56u, 57u})
    lumps.try_emplace(id);
  // The map hands out each id once and in ascending order, whatever order the lumps were filled
  // in.
  std::vector<BspLump> out;
  for (auto &[id, bytes] : lumps) out.push_back({id, bytes});
  return out;
}

std::vector<uint8_t> BuildMap(const MapDescription &desc) {
  std::vector<BspLump> lumps = BuildLumps(desc);
  // A fixed table has no slot for higher ids and AssembleBsp would throw on them, so they are
  // dropped here. For an unknown version the count is 0; all lumps go, and AssembleBsp then
  // reports the version.
  if (desc.version <= 18) {
    const uint32_t count = Com_BspFixedLumpCount(desc.version);
    lumps.erase(std::remove_if(lumps.begin(), lumps.end(), [&](const BspLump &l) { return l.id >= count; }),
                lumps.end());
  }
  return AssembleBsp(desc.version, lumps);
}

bool WriteFile(const std::string &path, const std::vector<uint8_t> &bytes, std::string *error) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) {
    if (error) *error = "cannot open " + path + " for writing";
    return false;
  }
  // An empty vector's data may be null, which fwrite must not be given.
  const bool ok = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first in the condition so that the file is closed even when writing failed. Its
  // result matters as well, because buffered data may reach the disk just then. A partly written
  // file is left in place.
  if (fclose(f) != 0 || !ok) {
    if (error) *error = "cannot write " + path;
    return false;
  }
  return true;
}

// ---- the text form ----

namespace {

// Accepts the token only if the number takes up all of it, so "12x" fails. from_chars ignores the
// locale but does not take a leading plus sign, which is therefore skipped first.
bool ParseNumber(const std::string &token, float *out) {
  const char *begin = token.c_str();
  if (*begin == '+') ++begin;
  const char *end = token.c_str() + token.size();
  const auto result = std::from_chars(begin, end, *out);
  return result.ec == std::errc() && result.ptr == end;
}

// Whole numbers only: "1.5" fails because parsing stops at the point. Unlike ParseNumber it takes
// no leading plus sign.
bool ParseInt(const std::string &token, int *out) {
  const char *end = token.c_str() + token.size();
  const auto result = std::from_chars(token.c_str(), end, *out);
  return result.ec == std::errc() && result.ptr == end;
}

// Splits a line into words; "quoted text" is one word.
std::vector<std::string> Words(const std::string &line) {
  // A '#' starts a comment just where a word could begin: it is kept inside quotes and inside a
  // word such as a#b. A quote also opens quoted text just at the start of a word.
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    if (isspace(static_cast<unsigned char>(line[i]))) {
      ++i;
      continue;
    }
    if (line[i] == '#') break;
    if (line[i] == '"') {
      const size_t close = line.find('"', i + 1);
      // Takes the text between the quotes, which may be empty. For "ab" at position 0 the closing
      // quote is at 3, so the length is 3 - 0 - 1 = 2. Without a closing quote the word runs to
      // the end of the line.
      words.push_back(line.substr(i + 1, (close == std::string::npos ? line.size() : close) - i - 1));
      i = close == std::string::npos ? line.size() : close + 1;
      continue;
    }
    size_t j = i;
    while (j < line.size() && !isspace(static_cast<unsigned char>(line[j]))) ++j;
    words.push_back(line.substr(i, j - i));
    i = j;
  }
  return words;
}

}  // namespace

// Reads one statement per line and adds to *out, stopping at the first error with its line number.
// What was read before the error stays in *out. Many statements refer to the latest brush, light,
// entity or group, so their order matters.
bool ParseDescription(const std::string &text, MapDescription *out, std::string *error) {
  std::istringstream in(text);
  std::string line;
  int lineNumber = 0;
  // The list that brush and cut work on. It may point into the last submodel; adding another can
  // move the submodels, but that statement sets the pointer anew at once.
  std::vector<Brush> *brushes = &out->world;
  int lodLevel = -1;  // the level later world brushes belong to
  Entity *entity = nullptr;
  auto fail = [&](const std::string &why) {
    if (error) *error = "line " + std::to_string(lineNumber) + ": " + why;
    return false;
  };
  // Parses count words from position first. On failure dst may be partly filled, so callers must
  // not use it then.
  auto floats = [&](const std::vector<std::string> &w, size_t first, size_t count, float *dst) {
    if (w.size() < first + count) return false;
    for (size_t i = 0; i < count; ++i)
      if (!ParseNumber(w[first + i], &dst[i])) return false;
    return true;
  };
  while (std::getline(in, line)) {
    ++lineNumber;
    // Looked up in the raw line, because Words removes the quotes and a quoted key would then look
    // like a statement.
    const size_t quote = line.find_first_not_of(" \t");
    const bool isKeyLine = quote != std::string::npos && line[quote] == '"';
    const std::vector<std::string> w = Words(line);
    if (w.empty()) continue;
    if (isKeyLine) {
      // The latest entity stays open through other statements, so its keys may also follow them.
      if (!entity || w.size() != 2) return fail("a \"key\" \"value\" line outside an entity");
      entity->keys.push_back({w[0], w[1]});
      continue;
    }
    const std::string &op = w[0];
    if (op == "version") {
      int v;
      if (w.size() != 2 || !ParseInt(w[1], &v) || v < 6 || v > 31) return fail("version needs a number from 6 to 31");
      out->version = static_cast<uint32_t>(v);
    } else if (op == "material") {
      Material m;
      if (w.size() != 4 || !ParseInt(w[2], &m.surfaceFlags) || !ParseInt(w[3], &m.contents))
        return fail("material NAME SURFACEFLAGS CONTENTS");
      m.name = w[1];
      out->materials.push_back(m);
    } else if (op == "brush") {
      Brush b;
      float v[6];
      if ((w.size() != 7 && w.size() != 8) || !floats(w, 1, 6, v))
        return fail("brush MINX MINY MINZ MAXX MAXY MAXZ [MATERIAL]");
      for (int i = 0; i < 3; ++i) b.mins[i] = v[i], b.maxs[i] = v[3 + i];
      if (w.size() == 8 && !ParseInt(w[7], &b.material)) return fail("bad brush material");
      // World brushes join the newest group while one of its levels is open; submodel brushes do
      // not.
      if (brushes == &out->world && lodLevel >= 0) {
        b.lodGroup = static_cast<int>(out->lodGroups.size()) - 1;
        b.lodLevel = lodLevel;
      }
      brushes->push_back(b);
    } else if (op == "lodgroup") {
      float v[5];
      if (w.size() != 6 || !floats(w, 1, 5, v)) return fail("lodgroup OX OY OZ NEAR FAR");
      LodGroup g;
      g.origin = {v[0], v[1], v[2]};
      g.nearDist = v[3];
      g.farDist = v[4];
      out->lodGroups.push_back(g);
      // A new group closes the open level, so brushes stay outside it until its first lodlevel.
      lodLevel = -1;
    } else if (op == "lodlevel") {
      float d;
      if (w.size() != 2 || !ParseNumber(w[1], &d)) return fail("lodlevel DIST");
      if (out->lodGroups.empty()) return fail("lodlevel without a lodgroup");
      out->lodGroups.back().levelDists.push_back(d);
      lodLevel = static_cast<int>(out->lodGroups.back().levelDists.size()) - 1;
      // A level takes world brushes, so this also leaves a submodel that was being filled.
      brushes = &out->world;
    } else if (op == "lodend") {
      lodLevel = -1;
    } else if (op == "cut") {
      Plane p;
      float v[4];
      if (w.size() != 5 || !floats(w, 1, 4, v)) return fail("cut NX NY NZ DIST");
      if (brushes->empty()) return fail("cut without a brush");
      p.normal = {v[0], v[1], v[2]};
      p.dist = v[3];
      brushes->back().cuts.push_back(p);
    } else if (op == "submodel") {
      out->submodels.emplace_back();
      // This does not close an open lodlevel: after a later world statement, brushes join that
      // level again unless lodend came in between.
      brushes = &out->submodels.back().brushes;
    } else if (op == "world") {
      brushes = &out->world;
    } else if (op == "terrain") {
      Terrain t;
      float o[3];
      if (w.size() < 8 || !floats(w, 1, 3, o) || !ParseInt(w[4], &t.columns) || !ParseInt(w[5], &t.rows) ||
          !ParseNumber(w[6], &t.cellSize) || !ParseInt(w[7], &t.material))
        return fail("terrain OX OY OZ COLUMNS ROWS CELLSIZE MATERIAL H0 H1 ...");
      t.origin = {o[0], o[1], o[2]};
      // The number of heights is checked in CompileTerrain, not here. It must be (columns + 1) *
      // (rows + 1), so 2 by 1 cells need 6, all on this line.
      for (size_t i = 8; i < w.size(); ++i) {
        float h;
        if (!ParseNumber(w[i], &h)) return fail("bad terrain height");
        t.heights.push_back(h);
      }
      out->terrain.push_back(t);
    } else if (op == "light") {
      PrimaryLight l;
      int type;
      float v[4];
      if (w.size() != 7 || !ParseInt(w[1], &type) || !floats(w, 2, 4, v))
        return fail("light TYPE OX OY OZ RADIUS NAME");
      l.type = static_cast<uint8_t>(type);
      l.origin = {v[0], v[1], v[2]};
      l.radius = v[3];
      l.name = w[6];
      out->lights.push_back(l);
    } else if (op == "lightcone") {
      float v[5];
      if (w.size() != 6 || !floats(w, 1, 5, v)) return fail("lightcone DX DY DZ OUTERCOS INNERCOS");
      if (out->lights.empty()) return fail("lightcone before any light");
      PrimaryLight &l = out->lights.back();
      l.direction = {v[0], v[1], v[2]};
      l.outerCos = v[3];
      l.innerCos = v[4];
    } else if (op == "lightregion") {
      LightRegion r;
      if (w.size() != 19 || !floats(w, 1, 18, r.slabs.data())) return fail("lightregion C0 .. C8 H0 .. H8");
      if (out->lights.empty()) return fail("lightregion before any light");
      // BuildLumps has the same limit, as the count is a byte; checking here as well lets the
      // message name the line.
      if (out->lights.back().regions.size() >= 255) return fail("a light holds at most 255 regions");
      out->lights.back().regions.push_back(r);
    } else if (op == "lightshadow") {
      if (w.size() != 1) return fail("lightshadow takes no values");
      if (out->lights.empty()) return fail("lightshadow before any light");
      out->lights.back().castsShadow = true;
    } else if (op == "lightslab") {
      std::array<float, 5> slab{};
      if (w.size() != 6 || !floats(w, 1, 5, slab.data())) return fail("lightslab DX DY DZ CENTRE HALFWIDTH");
      // The slab goes to the newest region of the newest light, so both must exist.
      if (out->lights.empty() || out->lights.back().regions.empty()) return fail("lightslab before any light region");
      out->lights.back().regions.back().extraSlabs.push_back(slab);
    } else if (op == "entity") {
      out->entities.emplace_back();
      entity = &out->entities.back();
    } else if (op == "hidden") {
      HiddenRegions h;
      float v[12];
      if (w.size() != 13 || !floats(w, 1, 12, v))
        return fail("hidden AMINX AMINY AMINZ AMAXX AMAXY AMAXZ BMINX BMINY BMINZ BMAXX BMAXY BMAXZ");
      for (int i = 0; i < 3; ++i)
        h.aMins[i] = v[i], h.aMaxs[i] = v[3 + i], h.bMins[i] = v[6 + i], h.bMaxs[i] = v[9 + i];
      out->hidden.push_back(h);
    } else if (op == "burngrid") {
      int v[4];
      if (w.size() != 5 || !ParseInt(w[1], &v[0]) || !ParseInt(w[2], &v[1]) || !ParseInt(w[3], &v[2]) ||
          !ParseInt(w[4], &v[3]))
        return fail("burngrid MINX MINY MAXX MAXY");
      out->burn.present = true;
      out->burn.minX = v[0], out->burn.minY = v[1], out->burn.maxX = v[2], out->burn.maxY = v[3];
    } else if (op == "watergrid") {
      int v[4];
      if (w.size() != 5 || !ParseInt(w[1], &v[0]) || !ParseInt(w[2], &v[1]) || !ParseInt(w[3], &v[2]) ||
          !ParseInt(w[4], &v[3]) || v[2] <= v[0] || v[3] <= v[1])
        return fail("watergrid MINX MINY MAXX MAXY (squares of 400 units, the upper ones exclusive)");
      // Samples take effect through this statement: without it BuildLumps ignores the water lines.
      // Whether they lie inside the grid is checked there too, since the grid may come after them.
      out->water.present = true;
      out->water.minX = v[0], out->water.minY = v[1], out->water.maxX = v[2], out->water.maxY = v[3];
    } else if (op == "water") {
      WaterSample sample;
      if (w.size() != 4 || !ParseInt(w[1], &sample.x) || !ParseInt(w[2], &sample.y) ||
          !ParseInt(w[3], &sample.height) || sample.height <= -32768 || sample.height > 32767)
        return fail("water X Y HEIGHT");
      out->water.samples.push_back(sample);
    } else if (op == "burncell") {
      BurnCell c;
      if (w.size() != 3 || !ParseInt(w[1], &c.x) || !ParseInt(w[2], &c.y)) return fail("burncell X Y");
      // A listed cell starts with all bits of its mask set.
      c.mask.fill(0xFF);
      out->burn.present = true;
      out->burn.cells.push_back(c);
    } else if (op == "cell") {
      float v[6];
      if (w.size() != 7 || !floats(w, 1, 6, v)) return fail("cell MINX MINY MINZ MAXX MAXY MAXZ");
      out->cells.push_back({{v[0], v[1], v[2]}, {v[3], v[4], v[5]}});
      // The first cell statement is what turns the renderer's lumps on.
      out->renderer = true;
    } else if (op == "portal") {
      Portal portal;
      float v[6];
      if (w.size() != 9 || !ParseInt(w[1], &portal.from) || !ParseInt(w[2], &portal.to) || !floats(w, 3, 6, v))
        return fail("portal FROM TO MINX MINY MINZ MAXX MAXY MAXZ");
      portal.mins = {v[0], v[1], v[2]};
      portal.maxs = {v[3], v[4], v[5]};
      out->portals.push_back(portal);
    } else if (op == "compass") {
      CompassPicture c;
      float v[4];
      if (w.size() != 7 || !ParseInt(w[2], &c.size) || !floats(w, 3, 4, v))
        return fail("compass NAME SIZE ULX ULY LRX LRY");
      if (w[1].empty() || w[1].find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") !=
                              std::string::npos)
        return fail("a compass picture's name is letters, digits and '_'");
      c.name = w[1];
      c.upperLeft = {v[0], v[1]};
      c.lowerRight = {v[2], v[3]};
      out->compassPictures.push_back(c);
    } else if (op == "novisibility") {
      out->visibility = false;
    } else {
      return fail("unknown statement \"" + op + "\"");
    }
  }
  return true;
}

}  // namespace mapwriter
