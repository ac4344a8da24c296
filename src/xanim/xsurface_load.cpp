// One render surface of a surfaces file: packed vertices, triangle clean-up and ordering, blend
// data of deformed surfaces.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <vector>

#include "gfx/gfx_public.h"
#include "xanim/xanim_loose.h"

using namespace xloose;

namespace {
constexpr int MAX_RIGID_RUNS = 128;

struct RigidRun {
  uint16_t vertCount;
  uint16_t boneOffset;
};

struct Weight {
  int16_t bone;
  uint16_t weight;
};

int ReadBone(Cursor &c) {
  const int bone = c.I16();
  if (bone < 0 || bone > XMODEL_MAX_BONES) Refuse("bone index out of range");
  return bone;
}

// The least of the triangle's three rotations, each read as one number: two triangles are the
// same in the same winding exactly when their keys match.
uint64_t CyclicKey(const uint16_t *tri) {
  uint64_t least = UINT64_MAX;
  for (int r = 0; r < 3; ++r)
    least = std::min(
        least, static_cast<uint64_t>(tri[r]) << 32 | static_cast<uint64_t>(tri[(r + 1) % 3]) << 16 | tri[(r + 2) % 3]);
  return least;
}

void ReadVertex(Cursor &c, XSurfaceVertex &v, bool colors) {
  c.Floats(v.normal, 3);
  uint8_t color[4];
  for (uint8_t &b : color) b = c.U8();
  if (colors) memcpy(v.color, color, 4);
  else memset(v.color, 0xFF, 4);
  c.Floats(v.texCoord, 2);
  c.Floats(v.binormal, 3);
  c.Floats(v.tangent, 3);
}
}  // namespace

// Drops every triangle that a later one repeats in the same winding; returns the count dropped.
// Sorted by key and then place, the last of each run of equal keys is the one no later triangle
// repeats.
int XSurfaceRemoveDuplicateTris(uint16_t *tris, int &triCount) {
  std::vector<uint64_t> order(triCount);
  for (int i = 0; i < triCount; ++i) order[i] = CyclicKey(tris + 3 * i) << 16 | static_cast<uint64_t>(i);
  std::sort(order.begin(), order.end());
  std::vector<uint8_t> repeated(triCount, 0);
  for (int k = 0; k + 1 < triCount; ++k)
    if (order[k] >> 16 == order[k + 1] >> 16) repeated[order[k] & 0xFFFF] = 1;
  int kept = 0;
  for (int i = 0; i < triCount; ++i) {
    if (repeated[i]) continue;
    if (kept != i) memmove(tris + 3 * kept, tris + 3 * i, 6);
    ++kept;
  }
  const int dropped = triCount - kept;
  triCount = kept;
  return dropped;
}

// Orders triangles so that those reusing already used vertices come first, then renumbers the
// vertices in the order of their first use. Each place takes, of the triangles not yet placed,
// the one with the most used corners, then the least index sum, then the first place; the one it
// displaces takes its place. A set keyed in that order, updated as corners become used and as a
// triangle is displaced, yields the same triangle as scanning all the rest at every place.
void XSurfaceOrderForVertexCache(uint16_t *tris, int triCount, XSurfaceVertex *verts, int vertCount) {
  std::vector<uint8_t> used(vertCount, 0);
  if (triCount > 0) {
    const std::vector<uint16_t> source(tris, tris + 3 * triCount);
    // Corner lists per vertex: the triangles (numbered by their file place) that use it, once per
    // corner.
    std::vector<int> firstCorner(vertCount + 1, 0), corners(3 * triCount);
    for (int i = 0; i < 3 * triCount; ++i) ++firstCorner[source[i] + 1];
    for (int v = 0; v < vertCount; ++v) firstCorner[v + 1] += firstCorner[v];
    {
      std::vector<int> fill(firstCorner.begin(), firstCorner.end() - 1);
      for (int i = 0; i < 3 * triCount; ++i) corners[fill[source[i]]++] = i / 3;
    }
    std::vector<int> placeOf(triCount), triAt(triCount), usedCorners(triCount, 0);
    std::vector<uint8_t> placed(triCount, 0);
    // Least key first: most used corners, least sum, first place (the sum is below 2^18).
    auto key = [&](int t) {
      const uint16_t *tri = &source[3 * t];
      const uint64_t sum = static_cast<uint64_t>(tri[0]) + tri[1] + tri[2];
      return static_cast<uint64_t>(3 - usedCorners[t]) << 34 | sum << 16 | static_cast<uint64_t>(placeOf[t]);
    };
    std::set<uint64_t> open;
    for (int t = 0; t < triCount; ++t) {
      placeOf[t] = triAt[t] = t;
      if (t) open.insert(key(t));
    }
    placed[0] = 1;
    auto use = [&](int v) {
      if (used[v]) return;
      used[v] = 1;
      for (int k = firstCorner[v]; k < firstCorner[v + 1]; ++k) {
        const int t = corners[k];
        if (placed[t]) continue;
        open.erase(key(t));
        ++usedCorners[t];
        open.insert(key(t));
      }
    };
    for (int k = 0; k < 3; ++k) use(source[k]);
    for (int p = 1; p < triCount; ++p) {
      const int best = triAt[*open.begin() & 0xFFFF];
      open.erase(open.begin());
      placed[best] = 1;
      if (placeOf[best] != p) {
        const int displaced = triAt[p];
        open.erase(key(displaced));
        placeOf[displaced] = placeOf[best];
        triAt[placeOf[best]] = displaced;
        open.insert(key(displaced));
        placeOf[best] = p;
        triAt[p] = best;
      }
      for (int k = 0; k < 3; ++k) use(source[3 * best + k]);
    }
    for (int p = 0; p < triCount; ++p) memcpy(tris + 3 * p, &source[3 * triAt[p]], 6);
  }
  std::vector<int> newIndex(vertCount, -1);
  int next = 0;
  for (int i = 0; i < 3 * triCount; ++i) {
    int &n = newIndex[tris[i]];
    if (n < 0) n = next++;
    tris[i] = static_cast<uint16_t>(n);
  }
  if (next != vertCount) Refuse("vertex used by no triangle");
  std::vector<XSurfaceVertex> moved(verts, verts + vertCount);
  for (int v = 0; v < vertCount; ++v) verts[newIndex[v]] = moved[v];
}

void XSurfacePackVerts(int count, const XSurfaceVertex *verts, GfxPackedVertex *out) {
  bool sInside = true, tInside = true;
  double sSum = 0, tSum = 0;
  for (int i = 0; i < count; ++i) {
    const float s = verts[i].texCoord[0], t = verts[i].texCoord[1];
    if (!(s >= 0.0f && s <= 1.0f)) sInside = false;
    if (!(t >= 0.0f && t <= 1.0f)) tInside = false;
    sSum += s;
    tSum += t;
  }
  const float sOffset = sInside || !count ? 0.0f : std::floor(static_cast<float>(sSum / count) + 0.5f);
  const float tOffset = tInside || !count ? 0.0f : std::floor(static_cast<float>(tSum / count) + 0.5f);
  for (int i = 0; i < count; ++i) {
    const XSurfaceVertex &v = verts[i];
    GfxPackedVertex &p = out[i];
    memcpy(p.xyz, v.xyz, sizeof(p.xyz));
    vec3_t cross;
    Vec3Cross(v.normal, v.tangent, cross);
    p.binormalSign = Vec3Dot(v.binormal, cross) >= 0.0f ? 1.0f : -1.0f;
    memcpy(p.color, v.color, 4);
    const float st[2] = {v.texCoord[0] - sOffset, v.texCoord[1] - tOffset};
    p.texCoord = Vec2PackTexCoords(st);
    p.normal = Vec3PackUnitVector(v.normal);
    p.tangent = Vec3PackUnitVector(v.tangent);
    uint8_t *bytes = reinterpret_cast<uint8_t *>(&p);
    bytes[12] = v.color[2];
    bytes[13] = v.color[1];
    bytes[14] = v.color[0];
  }
}

void XSurfaceGetVertPositions(const XSurface *surface, float (*out)[3]) {
  for (int i = 0; i < surface->vertCount; ++i) memcpy(out[i], surface->verts[i].xyz, sizeof(out[i]));
}

void XSurfaceRead(Cursor &c, XModel *model, xanim_alloc_t alloc, XSurface *surface) {
  surface->surfaceMode = c.U8();
  c.Skip(2);
  const int vertCount = c.U16();
  int triCount = c.U16();
  surface->vertCount = static_cast<uint16_t>(vertCount);

  RigidRun runs[MAX_RIGID_RUNS];
  int runCount = 0, runVerts = 0;
  for (;;) {
    const uint16_t count = c.U16();
    if (!count) break;
    if (runCount == MAX_RIGID_RUNS) Refuse("more than 128 rigid runs");
    const int bone = ReadBone(c);
    runs[runCount++] = RigidRun{count, static_cast<uint16_t>(bone * 64)};
    runVerts += count;
  }
  if (runVerts != vertCount) {
    surface->deformed = 1;
    runCount = 0;
  }
  const bool singleRun = runCount == 1;
  int extraWeightTotal = 0;
  if (singleRun) {
    SetPartBit(surface->partBits, runs[0].boneOffset / 64);
  } else {
    extraWeightTotal = c.I16();
    if (extraWeightTotal < 0) Refuse("negative weight total");
  }
  // Every vertex record holds at least 60 bytes: a count past the end is refused before the
  // scratch space is taken.
  c.Need(60ull * vertCount);

  TempBlock scratch(static_cast<int>(sizeof(XSurfaceVertex) * vertCount + sizeof(Weight) * extraWeightTotal));
  XSurfaceVertex *verts = static_cast<XSurfaceVertex *>(scratch.Get());
  Weight *weights = reinterpret_cast<Weight *>(verts + vertCount);
  int weightsUsed = 0;
  int classCounts[4] = {};
  const bool colors = R_ModelVertColorEnabled();
  for (int i = 0; i < vertCount; ++i) {
    XSurfaceVertex &v = verts[i];
    ReadVertex(c, v, colors);
    if (singleRun) {
      v.boneIndex = static_cast<int16_t>(runs[0].boneOffset / 64);
      v.weightCount = 0;
      c.Floats(v.xyz, 3);
      continue;
    }
    v.weightCount = c.U8();
    if (v.weightCount > 3) Refuse("more than three extra weights");
    v.boneIndex = static_cast<int16_t>(ReadBone(c));
    c.Floats(v.xyz, 3);
    SetPartBit(surface->partBits, v.boneIndex);
    if (weightsUsed + v.weightCount > extraWeightTotal) Refuse("more weights than the stated total");
    v.firstWeight = weightsUsed;
    for (int w = 0; w < v.weightCount; ++w) {
      Weight &wt = weights[weightsUsed++];
      wt.bone = static_cast<int16_t>(ReadBone(c));
      wt.weight = c.U16();
      SetPartBit(surface->partBits, wt.bone);
    }
    ++classCounts[v.weightCount];
  }

  uint16_t *tris = static_cast<uint16_t *>(alloc(6 * (triCount + 1)));
  for (int i = 0; i < 3 * triCount; ++i) {
    tris[i] = c.U16();
    if (tris[i] >= vertCount) Refuse("vertex index out of range");
  }
  surface->triIndices = tris;

  if (singleRun) {
    const int before = triCount;
    const int dropped = XSurfaceRemoveDuplicateTris(tris, triCount);
    if (dropped)
      printf("deleted %d duplicate polys from %d poly mesh %s\n", dropped, before,
             model->name ? model->name : "(null)");
  }

  XRigidVertList lists[MAX_RIGID_RUNS] = {};
  {
    int tri = 0, verts = 0;
    for (int k = 0; k < runCount; ++k) {
      verts += runs[k].vertCount;
      lists[k].boneOffset = runs[k].boneOffset;
      lists[k].vertCount = runs[k].vertCount;
      lists[k].triOffset = static_cast<uint16_t>(tri);
      while (tri < triCount && tris[3 * tri] < verts) ++tri;
      lists[k].triCount = static_cast<uint16_t>(tri - lists[k].triOffset);
    }
  }

  if (singleRun) XSurfaceOrderForVertexCache(tris, triCount, verts, vertCount);

  // Padding 65535 triangles would make 65536, which the 16-bit count holds as none.
  if (triCount > 0xFFFE) Refuse("more than 65534 triangles");
  if (triCount & 1) {
    const uint16_t last = tris[3 * triCount - 1];
    for (int k = 0; k < 3; ++k) tris[3 * triCount + k] = last;
    ++triCount;
  }
  surface->triCount = static_cast<uint16_t>(triCount);

  if (runCount) {
    surface->rigidLists = static_cast<XRigidVertList *>(alloc(static_cast<int>(sizeof(XRigidVertList) * runCount)));
    memcpy(surface->rigidLists, lists, sizeof(XRigidVertList) * runCount);
  }
  surface->numRigidLists = runCount;

  surface->verts = static_cast<GfxPackedVertex *>(alloc(32 * vertCount));
  model->memUsage += 32 * vertCount;
  XSurfacePackVerts(vertCount, verts, surface->verts);
  // Trees come from the model allocator and are not counted in memUsage.
  for (int r = 0; r < runCount; ++r) XSurfaceBuildCollisionTree(r, surface, alloc);

  if (surface->deformed) {
    int words = 0;
    for (int k = 0; k < 4; ++k) {
      surface->blendInfo.counts[k] = static_cast<int16_t>(classCounts[k]);
      words += (1 + 2 * k) * classCounts[k];
    }
    if (words) {
      surface->blendInfo.blendData = static_cast<uint16_t *>(alloc(2 * words));
      model->memUsage += 2 * words;
      uint16_t *out = surface->blendInfo.blendData;
      for (int k = 0; k < 4; ++k)
        for (int i = 0; i < vertCount; ++i) {
          const XSurfaceVertex &v = verts[i];
          if (v.weightCount != k) continue;
          *out++ = static_cast<uint16_t>(v.boneIndex * 64);
          for (int w = 0; w < k; ++w) {
            *out++ = static_cast<uint16_t>(weights[v.firstWeight + w].bone * 64);
            *out++ = weights[v.firstWeight + w].weight;
          }
        }
    }
  }
}
