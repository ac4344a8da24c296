// Loading the collision world from the map file's lumps. A map file is outside input: every count,
// range and index is checked here, so that no query ever follows a bad index; a bad file is a drop
// error naming the map and the lump.
#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "collision/cm_local.h"
#include "database/database_public.h"

namespace {

// Reads the map's lumps in dependency order into the global cm: materials and planes, then
// brushes, terrain trees, leafs and submodels, then nodes, triangles, partitions, visibility and
// entity text. The loaders size permanent arrays, copy the records in and check indexes against
// counts that earlier loaders left in cm, so the order of calls in CM_LoadMapData matters. Leafs
// and submodels also get a kd-tree over their brushes, built in a temporary hunk and then copied
// to one array. Static models are made last from the entity text, and CM_LoadMap then marks cm as
// in use.
constexpr int LEAF_BRUSH_NODE_HUNK_SIZE = 0x400000;
// Trees are walked by recursion here and by the queries; a hostile file must not exhaust a thread's
// stack. Compiled maps stay far below these depths (a balanced tree of 32767 nodes is 15 deep).
constexpr size_t MAX_TREE_DEPTH = 1024;

// ---- errors ----

VK_NORETURN void BadLump(uint32_t lump, const char *fmt, ...) VK_PRINTF(2, 3);
// Formats the detail into a local buffer, cutting it at 511 characters, and adds the map name and
// lump number. cm.name is null until CM_LoadMapData has stored its copy, hence the fallback.
// Control does not come back, so callers go on as if the check had passed.
void BadLump(uint32_t lump, const char *fmt, ...) {
  char detail[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(detail, sizeof(detail), fmt, ap);
  va_end(ap);
  Com_Error(ERR_DROP,
            "\x15"
            "CM_LoadMap: %s: lump %u: %s",
            cm.name ? cm.name : "", lump, detail);
}

// A limit of the loader, reported with its own fixed text.
VK_NORETURN void LimitError(const char *fmt, ...) VK_PRINTF(1, 2);
// The finished text goes through %s, not in the place of the format, so a percent sign that came
// from the map, as in a model name, is printed and not read as a conversion.
void LimitError(const char *fmt, ...) {
  char text[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof(text), fmt, ap);
  va_end(ap);
  Com_Error(ERR_DROP, "\x15%s", text);
}

// A zeroed permanent array, aligned at least as its records need (records holding pointers need 8).
template <typename T>
T *HunkArray(uint64_t count, int alignment = 4) {
  // The count is 64-bit so that callers can add a spare record to a 32-bit count without wrapping.
  // The product is compared while still 64-bit, before it is narrowed to the int the hunk call
  // takes.
  const uint64_t bytes = count * sizeof(T);
  if (bytes > 0x7fffffff)
    Com_Error(ERR_DROP,
              "\x15"
              "CM_LoadMap: %s: a lump is too large",
              cm.name ? cm.name : "");
  const int align = std::max(alignment, static_cast<int>(alignof(T)));
  // An empty array asks for one byte instead of none, so a lump with no records still yields an
  // allocation to point at.
  return static_cast<T *>(Hunk_AllocAlign(static_cast<int>(bytes ? bytes : 1), align));
}

const uint8_t *GetLump(uint32_t lump, uint32_t elemSize, uint32_t *count) {
  return static_cast<const uint8_t *>(Com_GetBspLump(lump, elemSize, count));
}

// ---- materials and planes ----

void LoadMaterials() {
  // Records are 72 bytes: a 64-byte name, the surface flags at 64 and the contents at 68. This
  // must run before the brushes and terrain trees, which check their material indexes against
  // cm.numMaterials and copy contents from here.
  uint32_t count;
  const uint8_t *in = GetLump(LUMP_MATERIALS, 72, &count);
  if (!count) LimitError("Map with no materials");
  // One record more in front: index -1 is the all-zero material of the box hull's sides.
  col_material_t *out = HunkArray<col_material_t>(uint64_t{count} + 1) + 1;
  for (uint32_t i = 0; i < count; ++i, in += 72) {
    // The name is used as a C string later, so a terminator must lie within its 64 bytes; without
    // one a reader would run on into the flags.
    if (!memchr(in, 0, 64)) BadLump(LUMP_MATERIALS, "material %u: name is not terminated", i);
    memcpy(out[i].name, in, 64);
    out[i].surfaceFlags = BspReadI32(in + 64);
    // Two content bits are cleared here, once, so they do not reach the brush and leaf contents
    // that are gathered from materials: 0x20000005 in the file becomes 1.
    out[i].contents = BspReadI32(in + 68) & ~0x20000004;
  }
  cm.numMaterials = count;
  // This points one record past the start of the allocation, which is what makes cm.materials[-1]
  // valid.
  cm.materials = out;
}

// Each 16-byte record is a normal and a distance. The sign bits are derived from the normal, so
// they are set after it has been read. Brush sides and nodes keep pointers into this array, so it
// must be complete, and must not move, before they load.
void LoadPlanes() {
  uint32_t count;
  const uint8_t *in = GetLump(LUMP_PLANES, 16, &count);
  if (!count) LimitError("Map with no planes");
  if (count > 65536) LimitError("Number of planes exceeds 65536");
  col_plane_t *out = HunkArray<col_plane_t>(count);
  for (uint32_t i = 0; i < count; ++i, in += 16) {
    BspReadVec3(in, out[i].normal);
    out[i].dist = BspReadF32(in + 12);
    SetPlaneSignbits(&out[i]);
  }
  cm.numPlanes = count;
  cm.planes = out;
}

// Hands the index back so that a caller can check and use it in one expression. Both the brush's
// own material and the material of each side pass through here.
uint32_t CheckMaterial(uint32_t index) {
  if (index >= cm.numMaterials) LimitError("CMod_LoadBrushes: bad materialNum: %u", index);
  return index;
}

// ---- brushes ----

void LoadBrushes() {
  // Six parallel lumps are read together. The side records and edge counts share one running
  // index, while corner vertices and adjacency bytes are consumed brush by brush through running
  // positions. The first loop checks the side totals before anything is allocated; the second
  // fills the brushes.
  uint32_t brushCount, sideCount, edgeCountCount, edgeCount, vertCountCount, vertCount;
  const uint8_t *brushIn = GetLump(LUMP_BRUSHES, 4, &brushCount);
  const uint8_t *sideIn = GetLump(LUMP_BRUSHSIDES, 8, &sideCount);
  const uint8_t *edgeCountIn = GetLump(LUMP_BRUSHSIDEEDGECOUNTS, 1, &edgeCountCount);
  const uint8_t *edgeIn = GetLump(LUMP_BRUSHEDGES, 1, &edgeCount);
  const uint8_t *vertCountIn = GetLump(LUMP_BRUSHVERTSCOUNTS, 1, &vertCountCount);
  const uint8_t *vertIn = GetLump(LUMP_BRUSHVERTS, 12, &vertCount);

  // The edge count is looked up with the index of the side record, so the two lumps must be
  // equally long. The next check does the same for the corner counts, one per brush.
  if (edgeCountCount != sideCount)
    LimitError("CMod_LoadBrushes: bad number of side edge counts: %i != %i", static_cast<int>(edgeCountCount),
               static_cast<int>(sideCount));
  if (vertCountCount != brushCount)
    LimitError("CMod_LoadBrushes: bad number of brush verts counts: %i != %i", static_cast<int>(vertCountCount),
               static_cast<int>(brushCount));
  // The limit is 65535 and not 65536 because the spare brush takes the index after the last one,
  // and that index must also fit the 16-bit leaf brush list.
  if (brushCount > 65535) LimitError("CMod_LoadBrushes: cm.numBrushes exceeded");

  // The sides of every brush come in order: six axial records, then the others.
  uint64_t totalSides = 0;
  for (uint32_t b = 0; b < brushCount; ++b) {
    // A brush record is two 16-bit values, the number of sides and the material. The axial six are
    // included in the number, so a plain box has 6.
    const int16_t sides = BspReadI16(brushIn + 4 * b);
    if (sides < 6) BadLump(LUMP_BRUSHES, "brush %u has %i sides, fewer than its six axial ones", b, sides);
    totalSides += static_cast<uint64_t>(sides);
  }
  if (totalSides > sideCount)
    BadLump(LUMP_BRUSHSIDES, "the brushes name %llu sides but the lump holds %u",
            static_cast<unsigned long long>(totalSides), sideCount);

  cm.numBrushEdges = edgeCount;
  cm.brushEdges = HunkArray<uint8_t>(edgeCount, 1);
  if (edgeCount) memcpy(cm.brushEdges, edgeIn, edgeCount);
  cm.numBrushVerts = vertCount;
  cm.brushVerts = HunkArray<vec3_t>(vertCount);
  for (uint32_t i = 0; i < vertCount; ++i) BspReadVec3(vertIn + 12 * static_cast<size_t>(i), cm.brushVerts[i]);

  // This cannot wrap: every brush has at least six sides and their total was found to be no more
  // than sideCount. With 2 brushes of 6 and 9 sides and 15 records, 15 - 12 leaves 3 non-axial
  // sides.
  cm.numBrushSides = static_cast<uint32_t>(sideCount - 6 * uint64_t{brushCount});
  cm.brushSides = HunkArray<col_brush_side_t>(cm.numBrushSides);
  cm.brushes = HunkArray<col_brush_t>(uint64_t{brushCount} + 1);  // the spare record is the box hull's brush
  cm.numBrushes = static_cast<uint16_t>(brushCount);

  // These positions run on across brushes and are not reset in the loop. A brush's share of each
  // lump is found only by adding up what the earlier brushes used, so brushes must be handled in
  // file order.
  uint32_t sideRecord = 0, sideOut = 0, vertPos = 0;
  uint64_t edgePos = 0;
  for (uint32_t b = 0; b < brushCount; ++b) {
    col_brush_t &brush = cm.brushes[b];
    const int totalBrushSides = BspReadI16(brushIn + 4 * b);
    const int16_t brushMaterial = BspReadI16(brushIn + 4 * b + 2);
    // A negative number is refused before the cast, so the message shows the value as the file
    // holds it and not a huge unsigned one.
    if (brushMaterial < 0) LimitError("CMod_LoadBrushes: bad materialNum: %i", brushMaterial);
    brush.contents = cm.materials[CheckMaterial(static_cast<uint32_t>(brushMaterial))].contents;
    brush.numSides = static_cast<uint32_t>(totalBrushSides - 6);
    // A brush with only axial sides has no entries in cm.brushSides. Taking the address anyway
    // could index one past the end, as for a last brush that is a plain box.
    brush.sides = brush.numSides ? &cm.brushSides[sideOut] : nullptr;
    brush.numVerts = vertCountIn[b];
    // The sum is made in 64 bits and checked before the pointer is set, so verts and numVerts
    // describe a range inside cm.brushVerts.
    if (vertPos + static_cast<uint64_t>(brush.numVerts) > vertCount)
      BadLump(LUMP_BRUSHVERTSCOUNTS, "brush %u names corner vertices beyond the %u of lump %u", b, vertCount,
              LUMP_BRUSHVERTS);
    brush.verts = cm.brushVerts + vertPos;
    vertPos += static_cast<uint32_t>(brush.numVerts);
    // Side offsets are relative to this pointer. That lets them be 16-bit values although the
    // whole lump may be far longer.
    brush.baseAdjacentSide = cm.brushEdges + edgePos;

    // Counts the adjacency bytes used so far by this brush. If its first sides have 4, 4 and 5
    // edges, their offsets are 0, 4 and 8, and the fourth side begins at 13.
    int edgeOffset = 0;
    for (int s = 0; s < totalBrushSides; ++s, ++sideRecord) {
      const uint8_t *rec = sideIn + 8 * static_cast<size_t>(sideRecord);
      const uint32_t material = CheckMaterial(BspReadU32(rec + 4));
      const uint8_t edges = edgeCountIn[sideRecord];
      // Tested before the offset is narrowed to 16 bits. The offset of an axial side is a signed
      // short, so 32767 is the largest value that both kinds of side can hold.
      if (edgeOffset > 32767) LimitError("CMod_LoadBrushes: maximum edge offset exceeded");
      if (s < 6) {
        // The six axial records run min and max for x, then y, then z. Record 3 gives axis 1 and
        // side 1, the upper y bound. Such a record starts with a float bound where the other sides
        // have a plane index.
        const int axis = s >> 1, side = s & 1;
        const float bound = BspReadF32(rec);
        if (side) brush.maxs[axis] = bound;
        else brush.mins[axis] = bound;
        // Axial material numbers are stored as signed 16-bit values, where -1 is used for the box
        // hull, so a larger index would turn negative.
        if (material > 32767) LimitError("CMod_LoadBrushes: axialMaterialNum exceeded");
        brush.axialMaterialNum[side][axis] = static_cast<int16_t>(material);
        brush.edgeCount[side][axis] = edges;
        brush.firstAdjacentSideOffsets[side][axis] = static_cast<int16_t>(edgeOffset);
      } else {
        const uint32_t plane = BspReadU32(rec);
        if (plane >= cm.numPlanes)
          BadLump(LUMP_BRUSHSIDES, "brush %u side %i names plane %u of %u", b, s, plane, cm.numPlanes);
        // sideOut stays below cm.numBrushSides, because it advances once for each non-axial side
        // and the array was sized from the checked totals.
        col_brush_side_t &out = cm.brushSides[sideOut++];
        out.plane = &cm.planes[plane];
        out.materialNum = material;
        out.edgeCount = edges;
        out.firstAdjacentSideOffset = static_cast<uint16_t>(edgeOffset);
      }
      edgeOffset += edges;
    }
    // The brush trees rely on finite bounds with mins <= maxs: a split of inverted bounds can keep
    // every brush on one side, and the recursion would never end.
    for (int axis = 0; axis < 3; ++axis)
      if (!std::isfinite(brush.mins[axis]) || !std::isfinite(brush.maxs[axis]) || brush.mins[axis] > brush.maxs[axis])
        BadLump(LUMP_BRUSHSIDES, "brush %u has bounds %g to %g on axis %i", b, brush.mins[axis], brush.maxs[axis],
                axis);
    // The adjacency bytes name sides of this brush; keep them inside the brush and the lump.
    if (edgePos + static_cast<uint64_t>(edgeOffset) > edgeCount)
      BadLump(LUMP_BRUSHEDGES, "brush %u names side edges beyond the %u of the lump", b, edgeCount);
    // An adjacency byte is a side number within the brush, 0 to 5 for the axial sides and 6
    // upwards for the rest, in record order. This is why it is compared with the full side count
    // and not with brush.numSides.
    for (int e = 0; e < edgeOffset; ++e)
      if (brush.baseAdjacentSide[e] >= totalBrushSides)
        BadLump(LUMP_BRUSHEDGES, "brush %u names adjacent side %u of %i", b, brush.baseAdjacentSide[e],
                totalBrushSides);
    edgePos += static_cast<uint64_t>(edgeOffset);
  }
}

// Copies the list of brush indexes that leafs point into, narrowing each to 16 bits once it is
// known to name a loaded brush. The kd-tree builder later reorders these entries in place, and its
// leaf nodes point straight at them.
void LoadLeafBrushes() {
  uint32_t count;
  const uint8_t *in = GetLump(LUMP_LEAFBRUSHES, 4, &count);
  cm.numLeafBrushes = count;
  cm.leafBrushes = HunkArray<uint16_t>(uint64_t{count} + 1, 2);  // one spare element: the box hull's
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t brush = BspReadU32(in + 4 * static_cast<size_t>(i));
    if (brush > 0xffff) LimitError("CMod_LoadLeafBrushes: brushIndex exceeded");
    if (brush >= cm.numBrushes) BadLump(LUMP_LEAFBRUSHES, "entry %u names brush %u of %u", i, brush, cm.numBrushes);
    cm.leafBrushes[i] = static_cast<uint16_t>(brush);
  }
}

// Only child ranges and materials can be checked at this point. For a tree without children,
// firstChildOrPartition is a partition index, and LoadPartitions checks it once the number of
// partitions is known.
void LoadAabbTrees() {
  uint32_t count;
  const uint8_t *in = GetLump(LUMP_COLLISIONAABBS, 32, &count);
  if (count > 0x7fffffff) BadLump(LUMP_COLLISIONAABBS, "too many trees");
  cm.numAabbTrees = static_cast<int>(count);
  cm.aabbTrees = HunkArray<col_aabb_tree_t>(count);
  for (uint32_t i = 0; i < count; ++i, in += 32) {
    col_aabb_tree_t &tree = cm.aabbTrees[i];
    BspReadVec3(in, tree.origin);
    BspReadVec3(in + 12, tree.halfSize);
    tree.materialIndex = BspReadU16(in + 24);
    tree.childCount = BspReadU16(in + 26);
    tree.firstChildOrPartition = BspReadI32(in + 28);
    if (tree.materialIndex >= cm.numMaterials)
      BadLump(LUMP_COLLISIONAABBS, "tree %u names material %u of %u", i, tree.materialIndex, cm.numMaterials);
    // Children are a run of consecutive trees. With 13 trees, a first child of 10 and a count of 3
    // just fits, as 10 + 3 = 13. The sign is tested first, because the cast to 64-bit unsigned
    // would make a negative index huge.
    if (tree.childCount &&
        (tree.firstChildOrPartition < 0 || static_cast<uint64_t>(tree.firstChildOrPartition) + tree.childCount > count))
      BadLump(LUMP_COLLISIONAABBS, "tree %u names children beyond the %u trees", i, count);
  }
}

void CheckAabbRange(uint32_t lump, const char *what, uint32_t index, uint32_t first, uint32_t n) {
  // The addition is done in 64 bits so that a large first cannot wrap round to a small sum. An
  // empty range may start right at the end of the array.
  if (uint64_t{first} + n > static_cast<uint64_t>(cm.numAabbTrees))
    BadLump(lump, "%s %u names AABB trees %u to %u of %i", what, index, first, first + n, cm.numAabbTrees);
}

// Versions above 14 use a 24-byte record. Older ones use 36 bytes with four more bytes after the
// cluster, so the fields behind it sit 4 bytes later. ReadLeafBrushRanges applies the same rule to
// the same lump, and the two must change together.
void LoadLeafs(uint32_t version) {
  const bool shortForm = version > 14;
  const uint32_t elemSize = shortForm ? 24 : 36;
  uint32_t count;
  const uint8_t *in = GetLump(LUMP_LEAFS, elemSize, &count);
  if (!count) LimitError("Map with no leafs");
  cm.numLeafs = count;
  cm.leafs = HunkArray<col_leaf_t>(count);
  cm.numClusters = 0;
  for (uint32_t i = 0; i < count; ++i, in += elemSize) {
    col_leaf_t &leaf = cm.leafs[i];
    const int32_t cluster = BspReadI32(in);
    const uint8_t *rest = shortForm ? in + 4 : in + 8;
    const int32_t firstAabb = BspReadI32(rest);
    const int32_t aabbCount = BspReadI32(rest + 4);
    // Comparing a value with itself after narrowing tells whether it survives the smaller type:
    // 40000 becomes negative as a 16-bit value and is refused. The two tests for the AABB fields
    // also refuse negative numbers, which makes the unsigned casts below them exact.
    if (cluster != static_cast<int16_t>(cluster)) LimitError("CMod_LoadLeafs: cluster exceeded");
    // -1 is the only "no cluster": the server reads a visibility row at every other number.
    if (cluster < -1) BadLump(LUMP_LEAFS, "leaf %u names cluster %i", i, cluster);
    if (firstAabb != static_cast<uint16_t>(firstAabb)) LimitError("CMod_LoadLeafs: firstCollAabbIndex exceeded");
    if (aabbCount != static_cast<uint16_t>(aabbCount)) LimitError("CMod_LoadLeafs: collAabbCount exceeded");
    CheckAabbRange(LUMP_LEAFS, "leaf", i, static_cast<uint32_t>(firstAabb), static_cast<uint32_t>(aabbCount));
    leaf.cluster = static_cast<int16_t>(cluster);
    leaf.firstCollAabbIndex = static_cast<uint16_t>(firstAabb);
    leaf.collAabbCount = static_cast<uint16_t>(aabbCount);
    // Leaves cm.numClusters one above the highest cluster seen: clusters 0, 4 and 2 give 1, then
    // 5, and 5 again. LoadVisibility uses this count when the map has no visibility lump and
    // otherwise replaces it.
    if (cluster >= cm.numClusters) cm.numClusters = cluster + 1;
  }
}

struct LeafBrushRange {
  uint32_t first, count;
};

// Reads the leafs a second time for their brush ranges, which are needed only while the trees are
// built and so are kept in a temporary vector. Entry i belongs to cm.leafs[i]. LoadLeafBrushes
// must have run, since the ranges are checked against its count.
std::vector<LeafBrushRange> ReadLeafBrushRanges(uint32_t version) {
  const bool shortForm = version > 14;
  const uint32_t elemSize = shortForm ? 24 : 36;
  uint32_t count;
  const uint8_t *in = GetLump(LUMP_LEAFS, elemSize, &count);
  std::vector<LeafBrushRange> ranges(count);
  for (uint32_t i = 0; i < count; ++i, in += elemSize) {
    const uint8_t *rest = shortForm ? in + 12 : in + 16;
    const uint32_t first = BspReadU32(rest), n = BspReadU32(rest + 4);
    if (uint64_t{first} + n > cm.numLeafBrushes)
      BadLump(LUMP_LEAFS, "leaf %u names leaf brushes %u to %llu of %u", i, first,
              static_cast<unsigned long long>(uint64_t{first} + n), cm.numLeafBrushes);
    ranges[i] = {first, n};
  }
  return ranges;
}

struct SubmodelBrushes {
  uint32_t first, count;
};

// Loads the submodels' bounds and terrain ranges and returns their brush ranges for the tree
// building. The brush ranges are not checked here; CMod_LoadBrushRelated does that before it uses
// them.
std::vector<SubmodelBrushes> LoadSubmodels() {
  uint32_t count;
  const uint8_t *in = GetLump(LUMP_MODELS, 48, &count);
  if (!count) LimitError("Map with no brush models (should at least have the world model)");
  if (count > MAX_SUBMODELS) LimitError("MAX_SUBMODELS exceeded");
  cm.numSubmodels = count;
  cm.submodels = HunkArray<col_submodel_t>(count);
  std::vector<SubmodelBrushes> brushes(count);
  for (uint32_t i = 0; i < count; ++i, in += 48) {
    col_submodel_t &model = cm.submodels[i];
    for (int j = 0; j < 3; ++j) {
      // The box is widened by one unit on each side, so 0 to 64 becomes -1 to 65, and the radius
      // below is taken from the widened box.
      model.mins[j] = BspReadF32(in + 4 * j) - 1.0f;
      model.maxs[j] = BspReadF32(in + 12 + 4 * j) + 1.0f;
    }
    model.radius = std::sqrt(BoundsRadiusSquared(model.mins, model.maxs));
    const int32_t firstAabb = BspReadI32(in + 32);
    const int32_t aabbCount = BspReadI32(in + 36);
    brushes[i] = {BspReadU32(in + 40), BspReadU32(in + 44)};
    // Submodel 0 is the world. Its terrain and brushes are reached through the map's leafs, so its
    // own leaf record stays zero and its ranges are not checked.
    if (i == 0) continue;
    if (aabbCount != static_cast<uint16_t>(aabbCount)) LimitError("CMod_LoadSubmodels: collAabbCount exceeded");
    if (firstAabb != static_cast<uint16_t>(firstAabb)) LimitError("CMod_LoadSubmodels: firstCollAabbIndex exceeded");
    CheckAabbRange(LUMP_MODELS, "submodel", i, static_cast<uint32_t>(firstAabb), static_cast<uint32_t>(aabbCount));
    model.leaf.firstCollAabbIndex = static_cast<uint16_t>(firstAabb);
    model.leaf.collAabbCount = static_cast<uint16_t>(aabbCount);
  }
  return brushes;
}

// ---- the per-leaf brush kd-trees ----

struct LeafBrushTreeBuilder {
  hunk_user_t *hunk;
  col_leaf_brush_node_t *first;  // the first node allocated is index 1
  uint32_t allocated;

  col_leaf_brush_node_t *Alloc() {
    void *mem = Hunk_UserAlloc(hunk, sizeof(col_leaf_brush_node_t), alignof(col_leaf_brush_node_t));
    col_leaf_brush_node_t *node = new (mem) col_leaf_brush_node_t{};
    if (!first) first = node;
    ++allocated;
    return node;
  }
  // Numbering starts at 1 so that 0, the value in a zeroed leaf, can mean that the leaf has no
  // brush tree.
  int Index(const col_leaf_brush_node_t *node) const { return static_cast<int>(node - first) + 1; }
};

}  // namespace

// Rates a split at the candidate and moves the candidate midway between the two groups. Take
// brushes spanning 0-8, 2-10, 20-28 and 22-30 in a box from 0 to 30. A candidate of 10 finds two
// above (m1 = 20) and two below (m2 = 10), so it moves to 15 and n is 1. The score is 1 * min(20 -
// 0, 30 - 10) = 20.
float CMod_ScoreSplit(int axis, const uint16_t *list, int count, const float *mins, const float *maxs,
                      float *candidate) {
  const float c = *candidate;
  int above = 0, below = 0;
  float m1 = M_FLT_MAX, m2 = -M_FLT_MAX;
  for (int i = 0; i < count; ++i) {
    const col_brush_t &brush = cm.brushes[list[i]];
    // This test comes first, so a brush with no thickness that lies exactly at c counts above and
    // not below. The indexed version and the partition step keep to the same rule.
    if (brush.mins[axis] >= c) {
      ++above;
      if (brush.mins[axis] < m1) m1 = brush.mins[axis];
    } else if (brush.maxs[axis] <= c) {
      ++below;
      if (brush.maxs[axis] > m2) m2 = brush.maxs[axis];
    }
  }
  // The smaller group counts, less one. A split therefore needs at least two brushes wholly on
  // each side, and a list of fewer than four is never split.
  const int n = (above < below ? above : below) - 1;
  *candidate = m1 * 0.5f + m2 * 0.5f;  // (m1 + m2) / 2 without overflowing near the float limit
  // Zero cannot beat the caller's starting best score. This also keeps the moved candidate from
  // being used when one group is empty and m1 or m2 still has its starting value.
  if (n <= 0) return 0.0f;
  return static_cast<float>(n) * std::fmin(m1 - mins[axis], maxs[axis] - m2);
}

// Prepares one axis for CMod_ScoreSplitIndexed, which then needs a few binary searches per
// candidate instead of a pass over the list. The contents depend on the brushes in the list, not
// on a candidate, so one build serves all candidates of that axis.
void CMod_SplitAxisIndex::Build(int axis, const uint16_t *list, int count) {
  byMin.clear();
  byMax.clear();
  flats.clear();
  for (int i = 0; i < count; ++i) {
    const col_brush_t &brush = cm.brushes[list[i]];
    byMin.push_back({brush.mins[axis], brush.maxs[axis]});
    byMax.push_back({brush.maxs[axis], brush.mins[axis]});
    if (brush.mins[axis] == brush.maxs[axis]) flats.push_back(brush.mins[axis]);
  }
  // Stable: among equal values the list order stays, which is the order the plain count meets them.
  auto less = [](const Entry &a, const Entry &b) { return a.value < b.value; };
  std::stable_sort(byMin.begin(), byMin.end(), less);
  std::stable_sort(byMax.begin(), byMax.end(), less);
  std::sort(flats.begin(), flats.end());
  // For each place in byMax this holds the first place from there on whose brush has thickness,
  // with the array's size as the end mark. It is filled from the back. If the first two of three
  // entries are flat, the result is 2, 2, 2, 3.
  nextNotFlat.resize(byMax.size() + 1);
  nextNotFlat[byMax.size()] = static_cast<uint32_t>(byMax.size());
  for (size_t i = byMax.size(); i-- > 0;)
    nextNotFlat[i] = byMax[i].other < byMax[i].value ? static_cast<uint32_t>(i) : nextNotFlat[i + 1];
}

// The same score as CMod_ScoreSplit from sorted bounds, for brushes with finite bounds and
// mins <= maxs (the loader refuses others): above = mins >= c; below = maxs <= c less the flat
// brushes at c, which count above.
float CMod_ScoreSplitIndexed(const CMod_SplitAxisIndex &index, int axis, const float *mins, const float *maxs,
                             float *candidate) {
  using Entry = CMod_SplitAxisIndex::Entry;
  const float c = *candidate;
  const auto &byMin = index.byMin, &byMax = index.byMax;
  const auto firstMinAtLeast =
      std::lower_bound(byMin.begin(), byMin.end(), c, [](const Entry &e, float v) { return e.value < v; });
  // All entries from the first min at or above c count, and as the array is sorted that first one
  // is also the smallest, which is m1.
  const int above = static_cast<int>(byMin.end() - firstMinAtLeast);
  const float m1 = above ? firstMinAtLeast->value : M_FLT_MAX;
  const auto firstMaxAbove =
      std::upper_bound(byMax.begin(), byMax.end(), c, [](float v, const Entry &e) { return v < e.value; });
  // A flat brush at c has both mins >= c and maxs <= c. It is already in above, so it is taken out
  // of below here.
  const auto flatRange = std::equal_range(index.flats.begin(), index.flats.end(), c);
  const int below =
      static_cast<int>(firstMaxAbove - byMax.begin()) - static_cast<int>(flatRange.second - flatRange.first);
  float m2 = -M_FLT_MAX;
  // The largest max among the brushes below, the first in list order among equal ones (a run of
  // zeros may hold both signs). Of the brushes with maxs <= c only the flat ones at c count above
  // instead, and they lie in the run of maxs equal to c, where the first brush not flat is the one:
  // looked up, not searched for, as a leaf of thousands of flat brushes at one place made each
  // candidate's search pass them all.
  for (auto runEnd = firstMaxAbove; below > 0 && runEnd != byMax.begin();) {
    // Looks at the run of equal maxs that ends at runEnd. With c = 10 and maxs of 4, 10 and 10,
    // where both tens are flat, below is 3 - 2 = 1. The run of tens has no brush with thickness,
    // so the next run down gives m2 = 4.
    const float top = (runEnd - 1)->value;
    const auto runStart =
        std::lower_bound(byMax.begin(), runEnd, top, [](const Entry &e, float v) { return e.value < v; });
    const auto it =
        top == c ? byMax.begin() + index.nextNotFlat[static_cast<size_t>(runStart - byMax.begin())] : runStart;
    if (it < runEnd) {
      m2 = it->value;
      break;
    }
    // Reached at most once: only the run equal to c can consist of flat brushes that do not count,
    // and in a lower run the first entry is taken at once.
    runEnd = runStart;
  }
  const int n = (above < below ? above : below) - 1;
  *candidate = m1 * 0.5f + m2 * 0.5f;
  if (n <= 0) return 0.0f;
  return static_cast<float>(n) * std::fmin(m1 - mins[axis], maxs[axis] - m2);
}

namespace {

// Builds the tree for list and returns its root. The list is reordered in place, first the brushes
// crossing the plane, then those above it, then those below, and each part is handed to a
// recursive call. Leaf nodes keep pointers into it, so it must be permanent memory that is not
// reordered afterwards.
col_leaf_brush_node_t *CMod_PartionLeafBrushes_r(LeafBrushTreeBuilder &builder, uint16_t *list, int count,
                                                 const float *mins, const float *maxs, size_t depth = 0) {
  if (depth > MAX_TREE_DEPTH)
    BadLump(LUMP_LEAFBRUSHES, "the brushes of a leaf make a tree deeper than %zu", MAX_TREE_DEPTH);
  // The node is taken before any recursion, so it lies in front of its whole subtree. The offsets
  // to its children are therefore positive.
  col_leaf_brush_node_t *node = builder.Alloc();
  node->data.children.dist = -M_FLT_MAX;

  float bestScore = 0.0f;
  int bestAxis = -1;
  float bestDist = 0.0f;
  // Large lists score from sorted bounds (the same scores, without the quadratic count).
  const bool indexed = count > CMOD_INDEXED_SPLIT_MIN;
  // Kept outside the axis loop so that the vectors can reuse their storage from one axis to the
  // next.
  CMod_SplitAxisIndex index;
  for (int axis = 0; axis < 3; ++axis) {
    if (indexed) index.Build(axis, list, count);
    for (int i = 0; i < count; ++i) {
      const col_brush_t &brush = cm.brushes[list[i]];
      // Both bounds of each brush on each axis are tried. c is a copy, so the scoring call can
      // move it without touching the brush.
      for (float c : {brush.mins[axis], brush.maxs[axis]}) {
        const float score = indexed ? CMod_ScoreSplitIndexed(index, axis, mins, maxs, &c)
                                    : CMod_ScoreSplit(axis, list, count, mins, maxs, &c);
        // The comparison is strict, so among equal scores the first one found wins, x before y
        // before z. bestDist takes c after the call, which is the midpoint and not the bound that
        // was tried.
        if (score > bestScore) {
          bestScore = score;
          bestAxis = axis;
          bestDist = c;
        }
      }
    }
  }

  // No split was worth making, so this node becomes a leaf. Its count is always above 0, because
  // empty lists are not passed in. That keeps it apart from inner nodes, which have 0, or -1 when
  // they carry a subtree of crossing brushes.
  if (bestAxis < 0) {
    if (count > 32767) LimitError("CMod_PartionLeafBrushes_r: leafBrushCount exceeded");
    int contents = 0;
    for (int i = 0; i < count; ++i) contents |= cm.brushes[list[i]].contents;
    node->leafBrushCount = static_cast<int16_t>(count);
    node->contents = contents;
    node->data.leaf.brushes = list;
    return node;
  }

  const int a = bestAxis;
  const float d = bestDist;
  // The list is overwritten below while it is still being read, so the passes read from this copy.
  // The copies of all levels stay in use until the whole tree is done, when
  // CMod_BuildLeafBrushTree releases them.
  uint16_t *copy = static_cast<uint16_t *>(Hunk_AllocateTempMemoryHigh(count * static_cast<int>(sizeof(uint16_t))));
  memcpy(copy, list, count * sizeof(uint16_t));

  int written = 0;
  for (int i = 0; i < count; ++i) {
    const col_brush_t &brush = cm.brushes[copy[i]];
    // Both comparisons are strict, so a brush that only touches the plane goes to a side. The
    // three passes place each brush exactly once, and written ends equal to count.
    if (brush.mins[a] < d && d < brush.maxs[a]) list[written++] = copy[i];
  }
  if (written) {
    // The brushes that straddle the plane get their own subtree, stored as the very next node.
    col_leaf_brush_node_t *straddling = CMod_PartionLeafBrushes_r(builder, list, written, mins, maxs, depth + 1);
    node->leafBrushCount = -1;
    node->contents = straddling->contents;
  }
  uint16_t *sideList[2];
  int sideCount[2] = {0, 0};
  float gap = M_FLT_MAX;
  // The recursion above has reordered only the first part of the list, the crossing brushes. The
  // sides are written after it, so the pointers kept by that subtree's leaf nodes stay correct.
  sideList[0] = list + written;
  for (int i = 0; i < count; ++i) {
    const col_brush_t &brush = cm.brushes[copy[i]];
    if (brush.mins[a] >= d) {
      list[written++] = copy[i];
      ++sideCount[0];
      // The gap is measured afresh because the plane was moved to the midpoint after scoring. A
      // brush that crossed the old candidate may now lie wholly on one side and closer to the
      // plane.
      gap = std::fmin(gap, brush.mins[a] - d);
    }
  }
  // Saved here because the next pass goes on lowering gap, which ends as the smaller of the two
  // sides' distances.
  const float gapSide0 = gap;
  sideList[1] = list + written;
  for (int i = 0; i < count; ++i) {
    const col_brush_t &brush = cm.brushes[copy[i]];
    // The first half sends a flat brush lying exactly on the plane to the upper side only, where
    // the pass before has already put it.
    if (!(brush.mins[a] >= d) && brush.maxs[a] <= d) {
      list[written++] = copy[i];
      ++sideCount[1];
      gap = std::fmin(gap, d - brush.maxs[a]);
    }
  }

  node->axis = static_cast<uint8_t>(a);
  node->data.children.dist = d;
  for (int side = 0; side < 2; ++side) {
    vec3_t childMins, childMaxs;
    Vec3Copy(mins, childMins);
    Vec3Copy(maxs, childMaxs);
    // Each child box is cut back to the brushes on its side. With d = 15, a lowest min of 18 above
    // and a highest max of 13 below, gapSide0 is 3 and gap is 2. The upper child then starts at
    // 18, the lower one ends at 13, and the stored range is 2.
    if (side == 0) childMins[a] = d + gapSide0;
    else childMaxs[a] = d - gap;
    col_leaf_brush_node_t *child =
        CMod_PartionLeafBrushes_r(builder, sideList[side], sideCount[side], childMins, childMaxs, depth + 1);
    // Counted in nodes from the parent, not from the start of the array. The finished nodes can
    // thus be copied elsewhere in one block, but a child may be at most 65535 nodes away.
    const ptrdiff_t offset = child - node;
    if (offset < 0 || offset > 0xffff) LimitError("CMod_PartionLeafBrushes_r: child exceeded");
    node->data.children.childOffset[side] = static_cast<uint16_t>(offset);
    // Contents are merged from below, so a node covers the contents of all brushes under it, the
    // crossing ones included.
    node->contents |= child->contents;
  }
  node->data.children.range = gap;
  return node;
}

// Sets the leaf's bounds from its brushes, widened by 0.125 on each side, and stores the index of
// the tree's root. A leaf without brushes returns early and keeps the zeros it was allocated with,
// including node index 0.
void CMod_BuildLeafBrushTree(LeafBrushTreeBuilder &builder, col_leaf_t *leaf, int count, uint16_t *list) {
  if (!count) return;
  ClearBounds(leaf->mins, leaf->maxs);
  for (int i = 0; i < count; ++i) {
    const col_brush_t &brush = cm.brushes[list[i]];
    AddPointToBounds(brush.mins, leaf->mins, leaf->maxs);
    AddPointToBounds(brush.maxs, leaf->mins, leaf->maxs);
  }
  for (int j = 0; j < 3; ++j) {
    leaf->mins[j] -= 0.125f;
    leaf->maxs[j] += 0.125f;
  }
  const col_leaf_brush_node_t *root = CMod_PartionLeafBrushes_r(builder, list, count, leaf->mins, leaf->maxs);
  leaf->leafBrushNode = builder.Index(root);
  Hunk_ClearTempMemoryHigh();
}

// Collects the contents of a leaf's brushes and, separately, of its terrain. Only the trees the
// leaf names itself are looked at, not their children. The order of the list does not matter here.
void SetLeafContents(col_leaf_t *leaf, const uint16_t *list, uint32_t count) {
  leaf->brushContents = 0;
  for (uint32_t i = 0; i < count; ++i) leaf->brushContents |= cm.brushes[list[i]].contents;
  leaf->terrainContents = 0;
  for (int i = 0; i < leaf->collAabbCount; ++i)
    leaf->terrainContents |= cm.materials[cm.aabbTrees[leaf->firstCollAabbIndex + i].materialIndex].contents;
}

// The first calls follow their dependencies: leaf brushes are checked against brushes, leafs
// against trees and leaf brushes, submodels against trees. Trees are then built for all leafs and
// for submodels from 1 on, the box hull's node is added, and the nodes move to permanent memory
// while the temporary hunk still exists.
void CMod_LoadBrushRelated(uint32_t version) {
  LoadBrushes();
  LoadLeafBrushes();
  LoadAabbTrees();
  LoadLeafs(version);
  const std::vector<LeafBrushRange> leafRanges = ReadLeafBrushRanges(version);
  const std::vector<SubmodelBrushes> submodelBrushes = LoadSubmodels();

  LeafBrushTreeBuilder builder{
      Hunk_UserCreate(LEAF_BRUSH_NODE_HUNK_SIZE, "CMod_LoadBrushRelated", true, false, false, 0), nullptr, 0};
  // The user hunk is released whatever happens; a drop error must not leak it.
  struct HunkGuard {
    hunk_user_t *hunk;
    ~HunkGuard() { Hunk_UserDestroy(hunk); }
  } guard{builder.hunk};

  for (uint32_t i = 0; i < cm.numLeafs; ++i) {
    col_leaf_t *leaf = &cm.leafs[i];
    // The range was checked against cm.numLeafBrushes, so the spare element behind the list is not
    // part of it. The builder reorders the entries within this range.
    uint16_t *list = cm.leafBrushes + leafRanges[i].first;
    SetLeafContents(leaf, list, leafRanges[i].count);
    CMod_BuildLeafBrushTree(builder, leaf, static_cast<int>(leafRanges[i].count), list);
  }
  for (uint32_t i = 1; i < cm.numSubmodels; ++i) {
    const SubmodelBrushes range = submodelBrushes[i];
    // Every brush index first + k is checked; the range is checked whole before the list is sized.
    if (range.count) {
      const uint64_t last = uint64_t{range.first} + range.count - 1;
      if (last > 0xffff) LimitError("CMod_LoadSubmodelBrushNodes: leafBrushes exceeded");
      if (last >= cm.numBrushes)
        BadLump(LUMP_MODELS, "submodel %u names brushes %u to %llu of %u", i, range.first,
                static_cast<unsigned long long>(last), cm.numBrushes);
    }
    // A submodel names a run of consecutive brushes and has no entries in the leaf brush lump, so
    // it gets a list of its own. First brush 100 with count 3 gives 100, 101, 102. The list is
    // permanent because the leaf nodes point into it.
    uint16_t *list = HunkArray<uint16_t>(range.count ? range.count : 1, 2);
    for (uint32_t k = 0; k < range.count; ++k) list[k] = static_cast<uint16_t>(range.first + k);
    col_leaf_t *leaf = &cm.submodels[i].leaf;
    SetLeafContents(leaf, list, range.count);
    CMod_BuildLeafBrushTree(builder, leaf, static_cast<int>(range.count), list);
  }

  // The box hull: the spare brush, all contents, its sides naming the all-zero material.
  cm.boxBrush = &cm.brushes[cm.numBrushes];
  col_brush_t &box = *cm.boxBrush;
  box.numSides = 0;
  box.sides = nullptr;
  // -1 sets every bit, so a test against any nonzero contents mask finds the box.
  box.contents = -1;
  for (auto &side : box.axialMaterialNum)
    for (int16_t &m : side) m = -1;
  col_leaf_t &boxLeaf = cm.boxModel.leaf;
  boxLeaf.brushContents = -1;
  boxLeaf.terrainContents = 0;
  // Inverted bounds are the empty box, so a point added to them sets both ends.
  Vec3Set(boxLeaf.mins, M_FLT_MAX, M_FLT_MAX, M_FLT_MAX);
  Vec3Set(boxLeaf.maxs, -M_FLT_MAX, -M_FLT_MAX, -M_FLT_MAX);
  // The box node is taken last but always, so the builder has at least one node even in a map
  // without brushes, and the copy below has a valid source.
  col_leaf_brush_node_t *boxNode = builder.Alloc();
  boxNode->leafBrushCount = 1;
  boxNode->contents = 0;
  cm.leafBrushes[cm.numLeafBrushes] = cm.numBrushes;
  boxNode->data.leaf.brushes = &cm.leafBrushes[cm.numLeafBrushes];
  boxLeaf.leafBrushNode = builder.Index(boxNode);

  // Copy the nodes behind an all-zero record 0; child offsets are relative and stay valid.
  cm.numLeafBrushNodes = builder.allocated + 1;
  cm.leafBrushNodes = HunkArray<col_leaf_brush_node_t>(cm.numLeafBrushNodes, 8);
  // Index 1 is the first node built, so copying to record 1 keeps every stored leafBrushNode
  // correct. The copy must happen before the guard releases the hunk at the end of the function.
  memcpy(&cm.leafBrushNodes[1], builder.first, builder.allocated * sizeof(col_leaf_brush_node_t));
}

// ---- nodes, terrain, visibility ----

// The node graph's cycles and depth, in the map file's words.
void CheckNodeGraph() {
  uint32_t node;
  int child;
  // The walk follows child indexes, so it must run after LoadNodes has checked them all against
  // the node and leaf counts.
  const col_node_graph_fault_t fault = DB_CheckNodeGraph(cm.nodes, cm.numNodes, &node, &child);
  if (fault == COL_NODES_CYCLE) BadLump(LUMP_NODES, "node %u leads back to node %i", node, child);
  if (fault == COL_NODES_TOO_DEEP) BadLump(LUMP_NODES, "the node tree is deeper than %zu", size_t{COL_MAX_NODE_DEPTH});
}

void LoadNodes() {
  uint32_t count;
  const uint8_t *in = GetLump(LUMP_NODES, 36, &count);
  if (!count) LimitError("Map has no nodes");
  cm.numNodes = count;
  cm.nodes = HunkArray<col_node_t>(count);
  for (uint32_t i = 0; i < count; ++i, in += 36) {
    const uint32_t plane = BspReadU32(in);
    if (plane >= cm.numPlanes) BadLump(LUMP_NODES, "node %u names plane %u of %u", i, plane, cm.numPlanes);
    cm.nodes[i].plane = &cm.planes[plane];
    for (int j = 0; j < 2; ++j) {
      // A child of 0 or more is a node. A negative one is a leaf, stored as -1 minus its index, so
      // -1 is leaf 0 and -5 is leaf 4. Both must fit a signed 16-bit value.
      const int32_t child = BspReadI32(in + 4 + 4 * j);
      if (child != static_cast<int16_t>(child)) LimitError("CMod_LoadNodes: children exceeded");
      if (child >= 0 && static_cast<uint32_t>(child) >= count)
        BadLump(LUMP_NODES, "node %u names child node %i of %u", i, child, count);
      if (child < 0 && static_cast<uint32_t>(-1 - child) >= cm.numLeafs)
        BadLump(LUMP_NODES, "node %u names leaf %i of %u", i, -1 - child, cm.numLeafs);
      cm.nodes[i].children[j] = static_cast<int16_t>(child);
    }
  }
  CheckNodeGraph();
}

void LoadTerrainArrays() {
  uint32_t count;
  const uint8_t *in = GetLump(LUMP_LEAFSURFACES, 4, &count);
  cm.numLeafSurfaces = count;
  cm.leafSurfaces = HunkArray<uint32_t>(count);
  for (uint32_t i = 0; i < count; ++i) cm.leafSurfaces[i] = BspReadU32(in + 4 * static_cast<size_t>(i));

  in = GetLump(LUMP_COLLISIONVERTS, 12, &count);
  cm.numVerts = count;
  cm.verts = HunkArray<vec3_t>(count);
  for (uint32_t i = 0; i < count; ++i) BspReadVec3(in + 12 * static_cast<size_t>(i), cm.verts[i]);

  in = GetLump(LUMP_COLLISIONTRIS, 2, &count);
  if (count % 3) BadLump(LUMP_COLLISIONTRIS, "%u vertex indices do not make whole triangles", count);
  // The lump is a flat list of vertex indices, stored as rows of three: entry 7 goes to triangle
  // 2, corner 1. The remainder check above ensures that the last row is complete.
  cm.numTris = static_cast<int>(count / 3);
  cm.triIndices = reinterpret_cast<uint16_t(*)[3]>(HunkArray<uint16_t>(count, 2));
  for (uint32_t i = 0; i < count; ++i) {
    const uint16_t index = BspReadU16(in + 2 * static_cast<size_t>(i));
    if (index >= cm.numVerts)
      BadLump(LUMP_COLLISIONTRIS, "triangle %u names vertex %u of %u", i / 3, index, cm.numVerts);
    cm.triIndices[i / 3][i % 3] = index;
  }

  in = GetLump(LUMP_UNIQUE_INDICES, 2, &count);
  cm.numPartitionIndices = count;
  cm.partitionIndices = HunkArray<uint16_t>(count, 2);
  for (uint32_t i = 0; i < count; ++i) {
    const uint16_t index = BspReadU16(in + 2 * static_cast<size_t>(i));
    if (index >= cm.numVerts) BadLump(LUMP_UNIQUE_INDICES, "entry %u names vertex %u of %u", i, index, cm.numVerts);
    cm.partitionIndices[i] = index;
  }

  in = GetLump(LUMP_COLLISIONEDGEWALKABLE, 1, &count);
  // Three bits per triangle are read by the traces: the lump must hold them all.
  const uint64_t needed = (3 * static_cast<uint64_t>(cm.numTris) + 7) / 8;
  if (count < needed)
    BadLump(LUMP_COLLISIONEDGEWALKABLE, "%u bytes hold fewer than the %llu walkable bits of %i triangles", count,
            static_cast<unsigned long long>(3 * static_cast<uint64_t>(cm.numTris)), cm.numTris);
  cm.numTriEdgeWalkableBytes = count;
  cm.triEdgeWalkable = HunkArray<uint8_t>(count, 1);
  if (count) memcpy(cm.triEdgeWalkable, in, count);
}

// Borders come first because each partition stores a pointer into cm.borders. The triangle and
// vertex index counts it checks against come from LoadTerrainArrays, and the trees checked at the
// end come from LoadAabbTrees.
void LoadPartitions() {
  uint32_t count;
  const uint8_t *in = GetLump(LUMP_COLLISIONBORDERS, 28, &count);
  cm.numBorders = static_cast<int>(count);
  cm.borders = HunkArray<col_border_t>(count);
  for (uint32_t i = 0; i < count; ++i, in += 28) {
    col_border_t &border = cm.borders[i];
    BspReadVec3(in, border.distEq);
    border.zBase = BspReadF32(in + 12);
    border.zSlope = BspReadF32(in + 16);
    border.start = BspReadF32(in + 20);
    border.length = BspReadF32(in + 24);
  }

  in = GetLump(LUMP_COLLISIONPARTITIONS, 20, &count);
  cm.numPartitions = static_cast<int>(count);
  cm.partitions = HunkArray<col_partition_t>(count);
  for (uint32_t i = 0; i < count; ++i, in += 20) {
    col_partition_t &p = cm.partitions[i];
    p.triCount = in[2];
    p.borderCount = in[3];
    p.firstTri = BspReadI32(in + 4);
    const int32_t firstBorder = BspReadI32(in + 8);
    p.numPartitionIndices = BspReadI32(in + 12);
    p.firstPartitionIndex = BspReadI32(in + 16);
    // The first index is known to be non-negative and the sum is 64-bit, so a value near the int
    // limit cannot overflow and slip past the comparison.
    if (p.firstTri < 0 || static_cast<int64_t>(p.firstTri) + p.triCount > cm.numTris)
      BadLump(LUMP_COLLISIONPARTITIONS, "partition %u names triangles beyond the %i", i, cm.numTris);
    if (firstBorder < 0 || static_cast<int64_t>(firstBorder) + p.borderCount > cm.numBorders)
      BadLump(LUMP_COLLISIONPARTITIONS, "partition %u names borders beyond the %i", i, cm.numBorders);
    if (p.firstPartitionIndex < 0 || p.numPartitionIndices < 0 ||
        static_cast<int64_t>(p.firstPartitionIndex) + p.numPartitionIndices > cm.numPartitionIndices)
      BadLump(LUMP_COLLISIONPARTITIONS, "partition %u names vertex indices beyond the %u", i, cm.numPartitionIndices);
    p.borders = cm.borders + firstBorder;
  }

  // Tree leaves name partitions; trees must form a forest, or a walk would never end.
  for (int i = 0; i < cm.numAabbTrees; ++i) {
    const col_aabb_tree_t &tree = cm.aabbTrees[i];
    // Completes the check that LoadAabbTrees had to leave open: without children the number is a
    // partition, and the count of partitions is known now.
    if (!tree.childCount && (tree.firstChildOrPartition < 0 || tree.firstChildOrPartition >= cm.numPartitions))
      BadLump(LUMP_COLLISIONAABBS, "tree %i names partition %i of %i", i, tree.firstChildOrPartition, cm.numPartitions);
  }
  int tree, child;
  // The search follows child ranges, which LoadAabbTrees has already kept inside the array.
  if (DB_FindAabbTreeCycle(cm.aabbTrees, cm.numAabbTrees, &tree, &child))
    BadLump(LUMP_COLLISIONAABBS, "tree %i leads back to tree %i", tree, child);
}

void LoadVisibility() {
  uint32_t count;
  const uint8_t *in = GetLump(LUMP_VISIBILITY, 1, &count);
  if (!count) {
    cm.hasVisibility = 0;
    // Rounds the row up to whole groups of 64 clusters, in bytes: 1 to 64 clusters give 8, and 65
    // give 16. It must come before the next line, which replaces the cluster count taken from the
    // leafs.
    cm.clusterBytes = ((cm.numClusters + 63) >> 3) & ~7;
    cm.numClusters = 1;
    cm.visibility = HunkArray<uint8_t>(static_cast<uint64_t>(cm.clusterBytes), 1);
    // With all bits set, the single row marks every cluster as visible.
    memset(cm.visibility, 0xff, static_cast<size_t>(cm.clusterBytes));
    return;
  }
  if (count < 8) BadLump(LUMP_VISIBILITY, "%u bytes are too few for its header", count);
  const int32_t numClusters = BspReadI32(in);
  const int32_t clusterBytes = BspReadI32(in + 4);
  // Negative values are refused first, so the casts are exact and the product of two 31-bit
  // numbers cannot overflow 64 bits. count - 8 cannot wrap after the size check above.
  if (numClusters < 0 || clusterBytes < 0 ||
      static_cast<uint64_t>(numClusters) * static_cast<uint64_t>(clusterBytes) > count - 8)
    BadLump(LUMP_VISIBILITY, "%i rows of %i bytes do not fit in %u bytes", numClusters, clusterBytes, count);
  // A row holds one bit per cluster, so 100 clusters need at least 13 bytes, which have room for
  // 104.
  if (static_cast<uint64_t>(clusterBytes) * 8 < static_cast<uint64_t>(numClusters))
    BadLump(LUMP_VISIBILITY, "rows of %i bytes cannot hold %i clusters", clusterBytes, numClusters);
  // The cluster count in the header replaces the one found from the leafs, so each leaf is checked
  // again. Without this a leaf could name a row beyond the end of the table.
  for (uint32_t i = 0; i < cm.numLeafs; ++i)
    if (cm.leafs[i].cluster >= numClusters)
      BadLump(LUMP_LEAFS, "leaf %u names cluster %i of %i", i, cm.leafs[i].cluster, numClusters);
  cm.hasVisibility = 1;
  cm.numClusters = numClusters;
  cm.clusterBytes = clusterBytes;
  cm.visibility = HunkArray<uint8_t>(count - 8, 1);
  memcpy(cm.visibility, in + 8, count - 8);
  // The row registered here is freshly allocated and zeroed, and as long as the map's own rows.
  CM_SetOutOfRangeVisibilityRow(HunkArray<uint8_t>(static_cast<uint64_t>(clusterBytes), 1));
}

// ---- entity text ----

// The entity lump as NUL-terminated text (the lump itself need not end in one).
std::string EntityLumpText() {
  uint32_t count;
  const char *in = static_cast<const char *>(Com_GetBspLump(LUMP_ENTITIES, 1, &count));
  // An empty lump returns before the pointer is looked at.
  if (!count) return std::string();
  const void *nul = memchr(in, 0, count);
  return std::string(in, nul ? static_cast<const char *>(nul) - in : count);
}

// Decides whether an entity is left out of the stored text. Names are compared without regard to
// case, and a missing classname reads as an empty string, which matches nothing. A light is
// dropped too, unless it has a "pl#" key.
bool IsDroppedEntity(const spawn_var_t &spawnVar) {
  static const char *const dropped[] = {"misc_model",          "misc_prefab",         "dyn_brushmodel",
                                        "dyn_model",           "dyn_pointconstraint", "dyn_distanceconstraint",
                                        "dyn_hingeconstraint", "reflection_probe",    "info_corona",
                                        "info_null",           "func_group"};
  const char *classname;
  G_GetSpawnVarString(&spawnVar, "classname", "", &classname);
  for (const char *name : dropped)
    if (!I_stricmp(classname, name)) return true;
  const char *unused;
  return !I_stricmp(classname, "light") && !G_GetSpawnVarString(&spawnVar, "pl#", "", &unused);
}

void CMod_LoadEntityString(const char *name) {
  const std::string text = EntityLumpText();
  cm.mapEnts = HunkArray<col_map_ents_t>(1);
  cm.mapEnts->name = static_cast<char *>(memcpy(HunkArray<char>(strlen(name) + 1, 1), name, strlen(name) + 1));
  // The parser works on a shared global position. It points into the local text here, so it is
  // reset below before that string is destroyed.
  spawnVarParsePosition.start = text.c_str();
  spawnVarParsePosition.current = text.c_str();
  std::string kept;
  spawn_var_t *spawnVar = new spawn_var_t;
  struct Guard {
    spawn_var_t *p;
    ~Guard() { delete p; }
  } guard{spawnVar};
  for (;;) {
    // Remembering where the parser stood lets a kept entity be copied word for word, together with
    // any space before it, instead of being rebuilt from its parsed keys.
    const char *begin = spawnVarParsePosition.current;
    if (!G_ParseSpawnVars(spawnVar)) break;
    if (!IsDroppedEntity(*spawnVar)) kept.append(begin, spawnVarParsePosition.current);
  }
  spawnVarParsePosition = {};
  // The length includes the terminating zero, so a map with no kept entities has 1 and not 0.
  cm.mapEnts->numEntityChars = static_cast<int>(kept.size() + 1);
  cm.mapEnts->entityString = HunkArray<char>(kept.size() + 1, 1);
  memcpy(cm.mapEnts->entityString, kept.c_str(), kept.size() + 1);
}

}  // namespace

// Clears cm and fills it from the map file that is currently loaded. Clearing also resets inUse,
// so a load that ends in an error is not taken for a finished map. The name is copied before any
// lump is read, because error messages use it.
void CM_LoadMapData(const char *name) {
  memset(&cm, 0, sizeof(cm));
  const size_t len = strlen(name);
  char *nameCopy = HunkArray<char>(len + 1, 1);
  memcpy(nameCopy, name, len + 1);
  cm.name = nameCopy;
  CM_SetOutOfRangeVisibilityRow(nullptr);

  const uint32_t version = Com_GetBspVersion();
  LoadMaterials();
  LoadPlanes();
  CMod_LoadBrushRelated(version);
  LoadNodes();
  LoadTerrainArrays();
  LoadPartitions();
  LoadVisibility();
  CMod_LoadEntityString(name);
}

// ---- static models ----

namespace {

// Reads a float without depending on the locale. from_chars accepts neither leading spaces nor a
// plus sign, so both are skipped by hand: " +1.5" gives 1.5. Text that is not a number leaves 0,
// which CM_CreateStaticModel reports as a zero scale.
float ParseFloat(const char *text) {
  const char *p = text;
  while (*p && static_cast<unsigned char>(*p) <= ' ') ++p;
  if (*p == '+') ++p;
  float value = 0.0f;
  std::from_chars(p, p + strlen(p), value);
  return value;
}

bool CM_CreateStaticModel(const char *name, const float *origin, const float *angles, float scale,
                          col_static_model_t *out) {
  if (!name || !name[0]) LimitError("Missing model name at %.0f %.0f %.0f", origin[0], origin[1], origin[2]);
  if (scale == 0.0f) LimitError("Static model [%s] has scale of 0.0", name);
  XModel *model = cm_hooks.findModel(name);
  // A model that is not found or has no collision map is passed over without an error. Nothing has
  // been written to out yet, so the caller can use the same slot for the next model.
  if (!model || !model->physCollmap) return false;
  out->model = model;
  Vec3Copy(origin, out->origin);
  float axis[3][3], transposed[3][3], scaledAxis[3][3];
  AnglesToAxis(angles, axis);
  MatrixTranspose(axis, transposed);
  for (int i = 0; i < 3; ++i) {
    // The transpose of a rotation is its inverse, so dividing it by the scale undoes both turning
    // and scaling. At scale 2 without rotation, the diagonal is 0.5 here and 2 in scaledAxis.
    Vec3Scale(transposed[i], 1.0f / scale, out->invScaledAxis[i]);
    Vec3Scale(axis[i], scale, scaledAxis[i]);
  }
  // The bounds come back relative to the model, already turned and scaled, so the origin is added
  // to place them in the world.
  if (cm_hooks.collmapBounds(scaledAxis, out->absMins, out->absMaxs, model)) {
    Vec3Add(out->absMins, origin, out->absMins);
    Vec3Add(out->absMaxs, origin, out->absMaxs);
  }
  return true;
}

// One pass over the entity text: counts misc_models, or creates them when out is given.
uint32_t StaticModelPass(const char *text, col_static_model_t *out) {
  uint32_t count = 0;
  const char *p = text;
  for (;;) {
    const char *token = Com_Parse(&p);
    if (strcmp(token, "{")) break;  // the end of the text, or no entity where one should begin
    bool isMiscModel = false;
    char modelName[64] = "";
    vec3_t origin = {0, 0, 0}, angles = {0, 0, 0};
    float scale = 1.0f;
    for (;;) {
      char key[64], value[64];
      token = Com_Parse(&p);
      // An empty token means that the text ended inside the entity. What was read until then is
      // still used, and the outer loop stops at its next token.
      if (!token[0] || !strcmp(token, "}")) break;
      I_strncpyz(key, token, sizeof(key));
      token = Com_Parse(&p);
      I_strncpyz(value, token, sizeof(value));
      if (!I_stricmp(key, "classname")) {
        if (!I_stricmp(value, "misc_model")) isMiscModel = true;
      } else if (!I_stricmp(key, "model")) {
        const char *v = value;
        // Steps over the directory prefix with either kind of slash, so "xmodel/tree" becomes
        // "tree". A name that merely starts with those letters is left whole.
        if (!I_strnicmp(v, "xmodel", 6) && (v[6] == '/' || v[6] == '\\')) v += 7;
        I_strncpyz(modelName, v, sizeof(modelName));
      } else if (!I_stricmp(key, "origin")) {
        Com_ParseVec3(value, origin);
      } else if (!I_stricmp(key, "angles")) {
        Com_ParseVec3(value, angles);
      } else if (!I_stricmp(key, "modelscale")) {
        scale = ParseFloat(value);
      }
    }
    // The keys may come in any order, so nothing is counted or created until the entity has been
    // read to its end.
    if (!isMiscModel) continue;
    if (!out) {
      ++count;
    } else if (CM_CreateStaticModel(modelName, origin, angles, scale, &out[cm.numStaticModels])) {
      // Advances only when a model was made, so the used records stay together at the front of the
      // array.
      ++cm.numStaticModels;
    }
  }
  return count;
}

}  // namespace

// Runs two passes over the same text. The first counts every misc_model, which is an upper limit,
// and the second fills the array. Models that are skipped leave unused records at its end. It must
// run after CM_LoadMapData, which clears cm.
void CM_LoadStaticModels() {
  const std::string text = EntityLumpText();
  Com_BeginParseSession("CM_LoadStaticModels");
  struct SessionGuard {
    ~SessionGuard() { Com_EndParseSession(); }
  } session;
  const uint32_t count = StaticModelPass(text.c_str(), nullptr);
  cm.staticModels = HunkArray<col_static_model_t>(count);
  cm.numStaticModels = 0;
  StaticModelPass(text.c_str(), cm.staticModels);
}

namespace {
void CM_LoadMapFromDisk(const char *name) {
  // Asking for the map that is already in use keeps the loaded data. The name alone is compared,
  // without regard to case.
  if (cm.inUse && cm.name && !I_stricmp(cm.name, name)) return;
  CM_LoadMapData(name);
  CM_LoadStaticModels();
  cm_hooks.loadDynamicEntities();
}
}  // namespace

// Loads the map by one of two routes, the asset database or the map file, and then sets up the
// per-thread data. inUse is set only after both steps, so an error on the way does not leave the
// map marked as ready. checksum must not be null.
void CM_LoadMap(const char *name, uint32_t *checksum) {
  if (!name || !name[0]) Com_Error(ERR_DROP, "CM_LoadMap: NULL name");
  if (Dvar_GetBoolByName("useFastFile")) DB_FindXAssetHeader(ASSET_TYPE_COL_MAP_MP, name, true, -1);
  else CM_LoadMapFromDisk(name);
  CM_InitThreadData();
  cm.inUse = 1;
  *checksum = cm.checksum;
}
