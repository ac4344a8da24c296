/*
 * Puts the map records into the zone stream: entities, collision world, lights and path nodes. The
 * collision world comes as a loaded structure whose pointers mostly lead into its own arrays, so
 * each array's stream position is kept in an ArrayAt and the pointers are turned into offset
 * codes. This makes the order of the arrays matter, because an array must be written before the
 * records that point into it. Where a pointer lies outside its array, it is coded inline and its
 * data follows the array of records that holds it. The other maps come as descriptors and follow
 * the same pattern of record first, members after.
 */
#include "zonewriter/zone_writer_map.h"

#include <cstring>

#include "database/database_public.h"

namespace zonewriter {
namespace {
// Gives 0 both for an absent vector and for an empty one; the member's code, set separately, is
// what tells them apart.
template <typename T>
uint32_t Count(const std::optional<std::vector<T>> &v) {
  return v ? static_cast<uint32_t>(v->size()) : 0;
}

// Positions of the collision world's arrays in the stream, for pointers into them.
struct ArrayAt {
  const void *base = nullptr;
  size_t count = 0, stride = 1;
  uint32_t code = 0;  // offset code of element 0
  // The offset code of `p` when it addresses `need` elements of the array, else 0.
  uint32_t CodeOf(const void *p, size_t need = 1) const {
    // Zero means "not in this array", which callers turn into an inline code. With stride 20 and 4
    // elements, base + 60 is index 3 and gives code + 60, while asking for 2 elements there fails
    // because 3 + 2 exceeds 4. An array that was absent has a null base and matches nothing.
    const uint8_t *b = static_cast<const uint8_t *>(base), *q = static_cast<const uint8_t *>(p);
    if (!b || !q || q < b || (q - b) % stride) return 0;
    const size_t index = static_cast<size_t>(q - b) / stride;
    if (index + need > count) return 0;
    return code + static_cast<uint32_t>(index * stride);
  }
};

// Copies the native records byte for byte, so it suits only arrays whose native layout equals the
// one in the zone. The position is taken after the alignment and before the data, to be that of
// element 0.
template <typename T>
ArrayAt WriteArray(StreamWriter &w, const T *data, size_t count, size_t stride, uint32_t align) {
  ArrayAt at{data, count, stride, 0};
  if (!data) return at;
  w.Align(align);
  at.code = w.Here();
  w.Data(data, count * stride);
  return at;
}

// Copies n floats, so 4 * n bytes; the record must have that much room after the offset.
void PutVec(Record &r, size_t offset, const float *v, size_t n = 3) { memcpy(r.bytes.data() + offset, v, 4 * n); }

// The plane of a side or node: into the plane array, else a plane of its own.
uint32_t PlaneCode(const ArrayAt &planes, const col_plane_t *plane) {
  if (!plane) return 0;
  const uint32_t code = planes.CodeOf(plane);
  return code ? code : kCodeInline;
}
// Does nothing for a null plane or for one inside the plane array, since those codes are not the
// inline one.
void PlaneData(StreamWriter &w, const col_plane_t *plane, uint32_t code) {
  if (code != kCodeInline) return;
  w.Align(4);
  w.Data(plane, sizeof(col_plane_t));
}

// Records whose plane member (at offset 0) points into the plane array or at a plane of its own,
// which follows the whole array; `image` fills the rest of each record.
template <typename T, typename Image>
void WritePlaneElements(StreamWriter &w, const ArrayAt &planes, const T *elements, uint32_t count, size_t imageSize,
                        Image image) {
  // The codes are kept because planes outside the array are written only after the last record.
  // Two elements that use the same outside plane each get a copy of it.
  std::vector<uint32_t> codes;
  for (uint32_t i = 0; i < count; ++i) {
    Record r(imageSize);
    codes.push_back(PlaneCode(planes, elements[i].plane));
    r.U32(0, codes.back());
    image(r, elements[i]);
    w.Data(r.bytes.data(), imageSize);
  }
  for (uint32_t i = 0; i < count; ++i) PlaneData(w, elements[i].plane, codes[i]);
}

// Codes of one brush, carried from its 80-byte record to the data that follows. `sidePlane`
// matters only when `sides` is inline, as it belongs to that one side.
struct BrushCodes {
  uint32_t sides, edges, verts, sidePlane;
};
// Fills both the record and the codes that BrushData needs later. WriteColMap passes an empty
// `sides` array, so a brush with sides comes out inline here, and the caller then replaces the
// code at offset 32 and the side codes. Zero counts still look up one element, so a pointer to a
// valid element keeps its place.
Record BrushImage(const col_brush_t &b, const ArrayAt &sides, const ArrayAt &edges, const ArrayAt &verts,
                  const ArrayAt &planes, BrushCodes &c) {
  Record r(80);
  PutVec(r, 0, b.mins);
  r.U32(12, static_cast<uint32_t>(b.contents));
  PutVec(r, 16, b.maxs);
  r.U32(28, b.numSides);
  c.sides = b.sides ? sides.CodeOf(b.sides, b.numSides ? b.numSides : 1) : 0;
  if (b.sides && !c.sides) c.sides = kCodeInline;  // one side of its own
  c.sidePlane = c.sides == kCodeInline ? PlaneCode(planes, b.sides->plane) : 0;
  r.U32(32, c.sides);
  memcpy(r.bytes.data() + 36, b.axialMaterialNum, 12);
  // Only the first edge byte is checked against the array, since the lookup asks for a single
  // element.
  c.edges = b.baseAdjacentSide ? edges.CodeOf(b.baseAdjacentSide) : 0;
  if (b.baseAdjacentSide && !c.edges) c.edges = kCodeInline;
  r.U32(48, c.edges);
  memcpy(r.bytes.data() + 52, b.firstAdjacentSideOffsets, 12);
  memcpy(r.bytes.data() + 64, b.edgeCount, 6);
  r.U32(72, static_cast<uint32_t>(b.numVerts));
  c.verts = b.verts ? verts.CodeOf(b.verts, b.numVerts ? static_cast<size_t>(b.numVerts) : 1) : 0;
  if (b.verts && !c.verts) c.verts = kCodeInline;
  r.U32(76, c.verts);
  return r;
}
// Puts out one side, one edge byte and one vertex at most, each only if its code is inline. A
// brush that points outside the shared arrays can therefore own no more than one of each. The
// side's own plane comes directly after the side, before the edge byte.
void BrushData(StreamWriter &w, const col_brush_t &b, const BrushCodes &c) {
  if (c.sides == kCodeInline) {
    w.Align(4);
    Record s(12);
    s.U32(0, c.sidePlane);
    s.U32(4, b.sides->materialNum);
    s.U16(8, b.sides->firstAdjacentSideOffset);
    s.U8(10, b.sides->edgeCount);
    w.Data(s.bytes.data(), 12);
    PlaneData(w, b.sides->plane, c.sidePlane);
  }
  if (c.edges == kCodeInline) w.Data(b.baseAdjacentSide, 1);
  if (c.verts == kCodeInline) {
    w.Align(4);
    w.Data(b.verts, 12);
  }
}
}  // namespace

// The text is written exactly as long as the vector, with no alignment and no terminator added;
// whatever end mark it needs must already be in it.
void WriteMapEnts(StreamWriter &w, const std::string &name, const std::optional<std::vector<uint8_t>> &text) {
  Record r(12);
  const uint32_t nameCode = w.StringCode(&name);
  r.U32(0, nameCode);
  r.U32(4, Coded(text));
  r.U32(8, Count(text));
  w.Data(r.bytes.data(), 12);
  w.Push(kVirtualBlock);
  w.StringData(&name, nameCode);
  if (text) w.Data(text->data(), text->size());
  w.Pop();
}

// Builds the whole 332-byte record first, lets the extras change it, and then writes the arrays in
// a fixed order. Offsets in the tables below are those of the zone record, not of col_map_t. The
// members have to come out in the order used here, as later ones refer to positions of earlier
// ones.
void WriteColMap(StreamWriter &w, const col_map_t &m, const ColMapExtras &x) {
  Record r(332);
  const std::string name = m.name ? m.name : "";
  const uint32_t nameCode = w.StringCode(&name);
  r.U32(0, nameCode);
  const uint32_t counts[][2] = {{8, m.numPlanes},
                                {16, m.numStaticModels},
                                {24, m.numMaterials},
                                {32, m.numBrushSides},
                                {40, m.numBrushEdges},
                                {48, m.numNodes},
                                {56, m.numLeafs},
                                {64, m.numLeafBrushNodes},
                                {72, m.numLeafBrushes},
                                {80, m.numLeafSurfaces},
                                {88, m.numVerts},
                                {96, m.numBrushVerts},
                                {104, m.numPartitionIndices},
                                {112, static_cast<uint32_t>(m.numTris)},
                                {124, static_cast<uint32_t>(m.numBorders)},
                                {132, static_cast<uint32_t>(m.numPartitions)},
                                {140, static_cast<uint32_t>(m.numAabbTrees)},
                                {148, m.numSubmodels},
                                {164, static_cast<uint32_t>(m.numClusters)},
                                {168, static_cast<uint32_t>(m.clusterBytes)},
                                {176, static_cast<uint32_t>(m.hasVisibility)},
                                {328, m.checksum}};
  for (const auto &[offset, value] : counts) r.U32(offset, value);
  r.U16(156, m.numBrushes);
  const std::pair<size_t, const void *> members[] = {{12, m.planes},
                                                     {20, m.staticModels},
                                                     {28, m.materials},
                                                     {36, m.brushSides},
                                                     {44, m.brushEdges},
                                                     {52, m.nodes},
                                                     {60, m.leafs},
                                                     {68, m.leafBrushNodes},
                                                     {76, m.leafBrushes},
                                                     {84, m.leafSurfaces},
                                                     {92, m.verts},
                                                     {100, m.brushVerts},
                                                     {108, m.partitionIndices},
                                                     {116, m.triIndices},
                                                     {120, m.triEdgeWalkable},
                                                     {128, m.borders},
                                                     {136, m.partitions},
                                                     {144, m.aabbTrees},
                                                     {152, m.submodels},
                                                     {160, m.brushes},
                                                     {172, m.visibility},
                                                     {184, m.boxBrush}};
  // The members are coded from the pointers alone, so an array with a pointer but a count of 0 is
  // still coded as present.
  for (const auto &[offset, p] : members) r.U32(offset, Coded(p));
  std::vector<uint32_t> modelCodes;
  std::vector<AssetRef<XModelDesc>> models;
  // One reference per static model, index for index, with an empty one where the model is null.
  // Without modelFor, each gets a new bare descriptor holding just the name, even if the same
  // model was met before.
  for (uint32_t i = 0; i < m.numStaticModels && m.staticModels; ++i) {
    const XModel *model = m.staticModels[i].model;
    AssetRef<XModelDesc> ref;
    if (model && x.modelFor) {
      ref = x.modelFor(model);
    } else if (model) {
      ref.asset = std::make_shared<XModelDesc>();
      ref.asset->name = model->name;
    }
    models.push_back(ref);
  }
  const uint32_t entsCode = m.mapEnts ? kCodeInline : 0;
  r.U32(180, entsCode);
  // The box model takes bytes 188 to 259, ending just before the dynamic entity counts.
  memcpy(r.bytes.data() + 188, &m.boxModel, 72);
  r.U16(262, m.dynEnts.dynEntCount[0]);
  r.U16(264, m.dynEnts.dynEntCount[1]);
  r.U16(266, x.dynEntCollCount[0]);
  r.U16(268, x.dynEntCollCount[1]);
  // Given definition lists set their own counts, replacing those of the loaded map.
  if (x.dynEntDefs[0]) r.U16(262, static_cast<uint16_t>(x.dynEntDefs[0]->size()));
  if (x.dynEntDefs[1]) r.U16(264, static_cast<uint16_t>(x.dynEntDefs[1]->size()));
  r.U32(272, Coded(x.dynEntDefs[0]));
  r.U32(276, Coded(x.dynEntDefs[1]));
  // Marks the runtime arrays as present; their space is reserved near the end, once per marked
  // offset.
  for (size_t offset : x.runtime) r.U32(offset, kCodeInline);
  r.U32(320, Count(x.constraints));
  r.U32(324, Coded(x.constraints));
  // Applied last, so these values win over everything set above. They change the record and the
  // runtime sizes read back from it, but not which arrays are written or how long those are.
  for (const auto &[offset, value] : x.fields) r.U32(offset, value);
  w.Data(r.bytes.data(), 332);
  w.Push(kVirtualBlock);
  // Reads the finished record, so the sizes taken from it include the overrides.
  const auto F = [&](size_t offset) { return r.Get32(offset); };

  w.StringData(&name, nameCode);
  // First of the arrays, because brush sides and nodes both point into it.
  const ArrayAt planes = WriteArray(w, m.planes, m.numPlanes, 20, 4);
  if (m.staticModels) {
    w.Align(4);
    std::vector<uint32_t> codes;
    for (uint32_t i = 0; i < m.numStaticModels; ++i) {
      const col_static_model_t &sm = m.staticModels[i];
      Record s(80);
      s.U16(0, sm.nextInAreaNode);
      codes.push_back(RefCode(w, models[i]));
      s.U32(4, codes.back());
      PutVec(s, 8, sm.origin);
      // Nine floats, 36 bytes, which fill the gap from 20 up to the bounds at 56.
      PutVec(s, 20, &sm.invScaledAxis[0][0], 9);
      PutVec(s, 56, sm.absMins);
      PutVec(s, 68, sm.absMaxs);
      w.Data(s.bytes.data(), 80);
    }
    // The models follow the complete static model array, with the codes that were put in its
    // records.
    for (size_t i = 0; i < codes.size(); ++i) WriteXModelRef(w, models[i], codes[i]);
  }
  WriteArray(w, m.materials, m.numMaterials, 72, 4);
  // The stride is that of the native record, which has a full pointer, while the stream holds
  // 12-byte images. The array can therefore tell whether a side belongs to it, but not give the
  // side's offset; sideCode does that further down.
  ArrayAt sides{m.brushSides, m.numBrushSides, sizeof(col_brush_side_t), 0};
  if (m.brushSides) {
    w.Align(4);
    // Must be read before the sides are written, as it marks the first of them.
    sides.code = w.Here();
    WritePlaneElements(w, planes, m.brushSides, m.numBrushSides, 12, [](Record &s, const col_brush_side_t &side) {
      s.U32(4, side.materialNum);
      s.U16(8, side.firstAdjacentSideOffset);
      s.U8(10, side.edgeCount);
    });
  }
  // Kept along with the brush vertices for the brushes, which are written much later and point
  // into both.
  const ArrayAt edges = WriteArray(w, m.brushEdges, m.numBrushEdges, 1, 1);
  if (m.nodes) {
    w.Align(4);
    WritePlaneElements(w, planes, m.nodes, m.numNodes, 8, [](Record &n, const col_node_t &node) {
      n.U16(4, static_cast<uint16_t>(node.children[0]));
      n.U16(6, static_cast<uint16_t>(node.children[1]));
    });
  }
  WriteArray(w, m.leafs, m.numLeafs, 44, 4);
  // Written before the nodes although its member comes after theirs in the record, so that the
  // nodes can be given offsets into it.
  const ArrayAt leafBrushes = WriteArray(w, m.leafBrushes, m.numLeafBrushes, 2, 2);
  if (m.leafBrushNodes) {
    w.Align(4);
    std::vector<uint32_t> codes;
    for (uint32_t i = 0; i < m.numLeafBrushNodes; ++i) {
      const col_leaf_brush_node_t &node = m.leafBrushNodes[i];
      Record n(20);
      n.U8(0, node.axis);
      n.U16(2, static_cast<uint16_t>(node.leafBrushCount));
      n.U32(4, static_cast<uint32_t>(node.contents));
      uint32_t code = 0;
      // The count selects the union member: above zero the node is a leaf with a brush list,
      // otherwise it is split and holds distance, range and two child offsets in the same bytes.
      // Split nodes keep code 0 and so take no part in the loop after this one.
      if (node.leafBrushCount > 0) {
        if (node.data.leaf.brushes) {
          code = leafBrushes.CodeOf(node.data.leaf.brushes, static_cast<size_t>(node.leafBrushCount));
          if (!code) code = kCodeInline;  // a list of its own (the box hull's spare entry)
        }
        n.U32(8, code);
      } else {
        memcpy(n.bytes.data() + 8, &node.data.children.dist, 4);
        memcpy(n.bytes.data() + 12, &node.data.children.range, 4);
        n.U16(16, node.data.children.childOffset[0]);
        n.U16(18, node.data.children.childOffset[1]);
      }
      codes.push_back(code);
      w.Data(n.bytes.data(), 20);
    }
    for (uint32_t i = 0; i < m.numLeafBrushNodes; ++i)
      if (codes[i] == kCodeInline) {
        w.Align(2);
        w.Data(m.leafBrushNodes[i].data.leaf.brushes, 2 * static_cast<size_t>(m.leafBrushNodes[i].leafBrushCount));
      }
  }
  WriteArray(w, m.leafSurfaces, m.numLeafSurfaces, 4, 4);
  WriteArray(w, m.verts, m.numVerts, 12, 4);
  const ArrayAt brushVerts = WriteArray(w, m.brushVerts, m.numBrushVerts, 12, 4);
  WriteArray(w, m.partitionIndices, m.numPartitionIndices, 2, 2);
  WriteArray(w, m.triIndices, static_cast<size_t>(m.numTris), 6, 2);
  // 10 triangles need 30 bits, so one word of 4 bytes; 11 need 33 bits and take 8 bytes. Bytes
  // that the loaded copy lacks stay 0.
  if (m.triEdgeWalkable) {
    // Whole 32-bit words of three bits per triangle, whatever the loaded copy held.
    std::vector<uint8_t> bits((((uint64_t{static_cast<uint32_t>(m.numTris)} * 3 + 31) >> 3) & ~uint64_t{3}), 0);
    // No triangles: no words (and memcpy must not see the empty vector's null data).
    if (!bits.empty()) memcpy(bits.data(), m.triEdgeWalkable, std::min<size_t>(bits.size(), m.numTriEdgeWalkableBytes));
    w.Data(bits.data(), bits.size());
  }
  // Goes before the partitions, which point into it.
  const ArrayAt borders = WriteArray(w, m.borders, static_cast<size_t>(m.numBorders), 28, 4);
  if (m.partitions) {
    w.Align(4);
    std::vector<uint32_t> codes;
    for (int i = 0; i < m.numPartitions; ++i) {
      const col_partition_t &p = m.partitions[i];
      Record e(20);
      e.U8(0, p.triCount);
      e.U8(1, p.borderCount);
      e.U32(4, static_cast<uint32_t>(p.firstTri));
      e.U32(8, static_cast<uint32_t>(p.numPartitionIndices));
      e.U32(12, static_cast<uint32_t>(p.firstPartitionIndex));
      // The whole run of borders must lie in the array for an offset to be used. A partition with
      // a pointer and no borders is looked up as if it had one.
      uint32_t code = p.borders ? borders.CodeOf(p.borders, p.borderCount ? p.borderCount : 1) : 0;
      if (p.borders && !code) code = kCodeInline;
      codes.push_back(code);
      e.U32(16, code);
      w.Data(e.bytes.data(), 20);
    }
    for (int i = 0; i < m.numPartitions; ++i)
      if (codes[i] == kCodeInline) {
        // A partition outside the border array puts out a single border of 28 bytes.
        w.Align(4);
        w.Data(m.partitions[i].borders, 28);
      }
  }
  // Needs 16-byte alignment, as the brushes below do; most arrays here make do with 4 or less.
  WriteArray(w, m.aabbTrees, static_cast<size_t>(m.numAabbTrees), 32, 16);
  WriteArray(w, m.submodels, m.numSubmodels, 72, 4);
  // Brushes address the side array by its 12-byte images, not by the native records.
  ArrayAt sideImages{m.brushSides, m.numBrushSides, sizeof(col_brush_side_t), sides.code};
  // The native lookup serves as a test of membership, and the offset is then worked out again from
  // the index: side 5 is at sides.code + 60, however large the native record is.
  const auto sideCode = [&](const col_brush_side_t *p, size_t need) -> uint32_t {
    const uint32_t nativeCode = sideImages.CodeOf(p, need);
    if (!nativeCode) return 0;
    const size_t index = static_cast<size_t>(p - m.brushSides);
    return sides.code + static_cast<uint32_t>(index * 12);
  };
  if (m.brushes) {
    w.Align(16);
    std::vector<BrushCodes> codes(m.numBrushes);
    for (uint32_t i = 0; i < m.numBrushes; ++i) {
      // The empty array makes BrushImage treat the sides as inline; the right code is put in just
      // below, before the record is written.
      Record b = BrushImage(m.brushes[i], ArrayAt{}, edges, brushVerts, planes, codes[i]);
      const col_brush_t &brush = m.brushes[i];
      if (brush.sides) {
        const uint32_t code = sideCode(brush.sides, brush.numSides ? brush.numSides : 1);
        codes[i].sides = code ? code : kCodeInline;
        // A side inside the array had its plane coded along with the array, so nothing more is
        // owed for it here.
        codes[i].sidePlane = code ? 0 : PlaneCode(planes, brush.sides->plane);
        b.U32(32, codes[i].sides);
      }
      w.Data(b.bytes.data(), 80);
    }
    // Runs over the brushes again, so that the 80-byte records stay in one piece.
    for (uint32_t i = 0; i < m.numBrushes; ++i) BrushData(w, m.brushes[i], codes[i]);
  }
  WriteArray(w, m.visibility, static_cast<size_t>(m.numClusters) * static_cast<size_t>(m.clusterBytes), 1, 1);
  // The entities are an asset of their own, so they go through WriteAssetRecord instead of being
  // laid out here. The text length is the loaded count, not the length up to a terminator, and a
  // missing string leaves the text unset.
  if (entsCode) {
    const std::string entsName = m.mapEnts->name ? m.mapEnts->name : "";
    std::optional<std::vector<uint8_t>> text;
    if (m.mapEnts->entityString)
      text = std::vector<uint8_t>(m.mapEnts->entityString, m.mapEnts->entityString + m.mapEnts->numEntityChars);
    WriteAssetRecord(w, entsCode, [&](StreamWriter &s) { WriteMapEnts(s, entsName, text); });
  }
  // Handled like one brush of the array, including the replaced side code, but its data can follow
  // at once as there is no second record.
  if (m.boxBrush) {
    w.Align(16);
    BrushCodes c{};
    Record b = BrushImage(*m.boxBrush, ArrayAt{}, edges, brushVerts, planes, c);
    if (m.boxBrush->sides) {
      const uint32_t code = sideCode(m.boxBrush->sides, m.boxBrush->numSides ? m.boxBrush->numSides : 1);
      c.sides = code ? code : kCodeInline;
      c.sidePlane = code ? 0 : PlaneCode(planes, m.boxBrush->sides->plane);
      b.U32(32, c.sides);
    }
    w.Data(b.bytes.data(), 80);
    BrushData(w, *m.boxBrush, c);
  }
  // Two lists, each a complete array of 84-byte records followed by the data of its entries. An
  // absent list writes nothing, not even alignment.
  for (int list = 0; list < 2; ++list) {
    if (!x.dynEntDefs[list]) continue;
    w.Align(4);
    struct Codes {
      uint32_t model, effect, pieces, preset;
    };
    std::vector<Codes> codes;
    for (const DynEntDefDesc &def : *x.dynEntDefs[list]) {
      Record d(84);
      Codes c{RefCode(w, def.model), RefCode(w, def.effect), SharedCode(w, def.pieces), RefCode(w, def.physPreset)};
      d.U32(32, c.model);
      d.U32(40, c.effect);
      d.U32(44, c.pieces);
      d.U32(48, c.preset);
      d.U16(80, w.ScriptString(def.scriptName));
      codes.push_back(c);
      w.Data(d.bytes.data(), 84);
    }
    // The order within one entry is model, effect, pieces, preset, the same as that of their codes
    // in the record.
    for (size_t i = 0; i < codes.size(); ++i) {
      const DynEntDefDesc &def = (*x.dynEntDefs[list])[i];
      WriteXModelRef(w, def.model, codes[i].model);
      WriteFxRef(w, def.effect, codes[i].effect);
      if (codes[i].pieces == kCodeInline) {
        w.Align(4);
        // Remembered at its aligned start, so that a later definition with the same pieces can
        // refer to it. The name comes between the 12-byte record and the piece array.
        w.Remember(def.pieces.get());
        Record p(12);
        const uint32_t pieceName = w.StringCode(&def.pieces->name);
        p.U32(0, pieceName);
        p.U32(4, static_cast<uint32_t>(def.pieces->pieces.size()));
        p.U32(8, kCodeInline);
        w.Data(p.bytes.data(), 12);
        w.StringData(&def.pieces->name, pieceName);
        w.Align(4);
        std::vector<uint32_t> pieceCodes;
        for (const auto &[model, offset] : def.pieces->pieces) {
          Record e(16);
          pieceCodes.push_back(RefCode(w, model));
          e.U32(0, pieceCodes.back());
          PutVec(e, 4, offset.data());
          w.Data(e.bytes.data(), 16);
        }
        // The piece models wait until the array of 16-byte entries is complete.
        for (size_t k = 0; k < pieceCodes.size(); ++k) WriteXModelRef(w, def.pieces->pieces[k].first, pieceCodes[k]);
      }
      RefData(w, def.physPreset, codes[i].preset, WritePhysPreset);
    }
  }
  // Each count is 16 bits wide but read as 32, so the mask drops the neighbour: counts of 5 and 3
  // read as 0x00030005 at 262, and 5 is left.
  const uint32_t dynCounts[4] = {F(262) & 0xFFFF, F(264) & 0xFFFF, F(266) & 0xFFFF, F(268) & 0xFFFF};
  // Only moves the position in the runtime block; no bytes go into the stream for these arrays. An
  // offset that holds 0 in the record reserves nothing. The largest 16-bit count times 32 still
  // fits the cast to 32 bits.
  const auto runtime = [&](size_t offset, uint64_t bytes) {
    if (!F(offset)) return;
    w.Push(kRuntimeBlock);
    w.Align(4);
    w.Advance(static_cast<uint32_t>(bytes));
    w.Pop();
  };
  // With 10 entities in the first list, 280 reserves 320 bytes and 288 reserves 160. The two at
  // 296 and 300 go by the collision counts instead.
  runtime(280, 32ull * dynCounts[0]);
  runtime(284, 32ull * dynCounts[1]);
  runtime(288, 16ull * dynCounts[0]);
  runtime(292, 16ull * dynCounts[1]);
  runtime(296, 8ull * dynCounts[2]);
  runtime(300, 8ull * dynCounts[3]);
  // Offsets 304 to 316, one for each of the four counts.
  for (int i = 0; i < 4; ++i) runtime(304 + 4 * i, 32ull * dynCounts[i]);
  if (x.constraints) {
    w.Align(4);
    std::vector<std::array<uint32_t, 3>> codes(x.constraints->size());
    for (size_t i = 0; i < codes.size(); ++i) {
      // Fills three codes per constraint, which WritePhysConstraintMembers needs again once the
      // 152-byte records are all out.
      const Record c = PhysConstraintImage(w, (*x.constraints)[i], codes[i].data());
      w.Data(c.bytes.data(), 152);
    }
    for (size_t i = 0; i < codes.size(); ++i) WritePhysConstraintMembers(w, (*x.constraints)[i], codes[i].data());
  }
  w.Pop();
}

// Starts from the descriptor's plain bytes, brought to 64, and writes the name, counts and codes
// over them. The members follow in the order lights, grid cells, burn cells.
void WriteComMap(StreamWriter &w, const ComMapDesc &map) {
  Record r(64);
  r.bytes = map.raw;
  r.bytes.resize(64);
  const uint32_t nameCode = w.StringCode(&map.name);
  r.U32(0, nameCode);
  r.U32(8, Count(map.lights));
  r.U32(12, Coded(map.lights));
  // Without grid cells the count in the plain bytes is left as it is, although the code after it
  // is still set. With them, 80 bytes give a count of 10.
  if (map.gridCells) r.U32(32, static_cast<uint32_t>(map.gridCells->size() / 8));
  r.U32(36, Coded(map.gridCells));
  r.U32(56, Count(map.burnCells));
  r.U32(60, Coded(map.burnCells));
  w.Data(r.bytes.data(), 64);
  w.Push(kVirtualBlock);
  w.StringData(&map.name, nameCode);
  if (map.lights) {
    w.Align(4);
    std::vector<uint32_t> codes;
    for (const auto &[raw, name] : *map.lights) {
      Record l(72);
      // At most 68 bytes are copied, which keeps the last 4 of the 72 free for the name's code.
      // Shorter input fills just the front.
      memcpy(l.bytes.data(), raw.data(), std::min<size_t>(raw.size(), 68));
      codes.push_back(w.StringCode(name ? &*name : nullptr));
      l.U32(68, codes.back());
      w.Data(l.bytes.data(), 72);
    }
    // Names come after the whole light array, in the same order. A light without one passes null
    // both here and when its code was taken, so the two calls match.
    for (size_t i = 0; i < codes.size(); ++i) {
      const auto &name = (*map.lights)[i].second;
      w.StringData(name ? &*name : nullptr, codes[i]);
    }
  }
  if (map.gridCells) {
    w.Align(4);
    w.Data(map.gridCells->data(), map.gridCells->size());
  }
  if (map.burnCells) {
    w.Align(4);
    for (const auto &[column, row, data] : *map.burnCells) {
      Record c(12);
      c.U32(0, static_cast<uint32_t>(column));
      c.U32(4, static_cast<uint32_t>(row));
      c.U32(8, Coded(data));
      w.Data(c.bytes.data(), 12);
    }
    // Each present cell puts out 32 bytes, so its data must hold at least that many.
    for (const auto &cell : *map.burnCells)
      if (std::get<2>(cell)) w.Data(std::get<2>(cell)->data(), 32);
  }
  w.Pop();
}

namespace {
// The axis decides what the last two words mean: below zero the node is a leaf with a count and a
// list, otherwise they are the codes of two children. A leaf leaves both child codes at 0.
Record TreeImage(StreamWriter &w, const PathNodeTreeDesc &t, uint32_t codes[2]) {
  Record r(16);
  r.U32(0, static_cast<uint32_t>(t.axis));
  memcpy(r.bytes.data() + 4, &t.dist, 4);
  codes[0] = codes[1] = 0;
  if (t.axis >= 0) {
    for (int k = 0; k < 2; ++k) {
      // A child that was remembered earlier is referred to by its position; only one not yet known
      // is coded inline and written by TreeMembers.
      codes[k] = t.child[k] ? (w.Known(t.child[k].get()) ? w.Known(t.child[k].get()) : kCodeInline) : 0;
      r.U32(8 + 4 * k, codes[k]);
    }
  } else {
    r.U32(8, Count(t.nodes));
    r.U32(12, Coded(t.nodes));
  }
  return r;
}
// Goes depth first: the first child's record is followed by everything below it before the second
// child's record starts. Each child is remembered before its image is built, so nodes written
// later can refer to it. Recursion ends at leaves and at children that need no data.
void TreeMembers(StreamWriter &w, const PathNodeTreeDesc &t, const uint32_t codes[2]) {
  if (t.axis < 0) {
    if (t.nodes) {
      w.Align(2);
      w.Data(t.nodes->data(), t.nodes->size() * 2);
    }
    return;
  }
  for (int k = 0; k < 2; ++k) {
    if (codes[k] != kCodeInline) continue;
    w.Align(4);
    w.Remember(t.child[k].get());
    uint32_t childCodes[2];
    const Record r = TreeImage(w, *t.child[k], childCodes);
    w.Data(r.bytes.data(), 16);
    TreeMembers(w, *t.child[k], childCodes);
  }
}
}  // namespace

void WriteGameMap(StreamWriter &w, const GameMapDesc &map) {
  Record r(44);
  const uint32_t nameCode = w.StringCode(&map.name);
  r.U32(0, nameCode);
  r.U32(4, Count(map.nodes));
  r.U32(8, Coded(map.nodes));
  r.U32(12, map.nodeRuntime ? kCodeInline : 0);
  r.U32(20, Coded(map.shorts1));
  r.U32(24, Coded(map.shorts2));
  r.U32(28, Count(map.visBytes));
  r.U32(32, Coded(map.visBytes));
  r.U32(36, Count(map.trees));
  r.U32(40, Coded(map.trees));
  w.Data(r.bytes.data(), 44);
  w.Push(kVirtualBlock);
  w.StringData(&map.name, nameCode);
  // Also sizes the runtime array and both arrays of shorts, so without nodes those take no bytes
  // even when present.
  const size_t nodeCount = map.nodes ? map.nodes->size() : 0;
  if (map.nodes) {
    w.Align(4);
    for (const PathNodeDesc &node : *map.nodes) {
      Record n(128);
      n.bytes = node.raw;
      // Brings the plain bytes to the fixed 128, over which the strings and links are then
      // written.
      n.bytes.resize(128);
      const std::string *names[] = {&node.targetname, &node.linkname, &node.noteworthy, &node.target, &node.animscript};
      // The five script strings take 16 bits each, at offsets 6, 8, 10, 12 and 14, in the order of
      // the list above.
      for (int k = 0; k < 5; ++k) n.U16(6 + 2 * k, w.ScriptString(*names[k]));
      n.U16(62, node.links ? static_cast<uint16_t>(node.links->size() / 12) : 0);
      n.U32(64, Coded(node.links));
      w.Data(n.bytes.data(), 128);
    }
    // Links follow the complete node array, each list aligned by itself. A list of 36 bytes was
    // counted as 3 links.
    for (const PathNodeDesc &node : *map.nodes)
      if (node.links) {
        w.Align(4);
        w.Data(node.links->data(), node.links->size());
      }
  }
  if (map.nodeRuntime) {
    // Reserves 16 bytes per node without writing data, so 100 nodes move the runtime block by 1600
    // bytes.
    w.Push(kRuntimeBlock);
    w.Align(16);
    w.Advance(static_cast<uint32_t>(16 * nodeCount));
    w.Pop();
  }
  if (map.shorts1) {
    // Read by the node count and not by its own size, so it must hold at least one short per node;
    // the same goes for shorts2.
    w.Align(2);
    w.Data(map.shorts1->data(), 2 * nodeCount);
  }
  if (map.shorts2) {
    w.Align(2);
    w.Data(map.shorts2->data(), 2 * nodeCount);
  }
  if (map.visBytes) w.Data(map.visBytes->data(), map.visBytes->size());
  if (map.trees) {
    w.Align(4);
    std::vector<std::array<uint32_t, 2>> codes(map.trees->size());
    // Positions are remembered for the whole array before the first image is built, so a tree can
    // refer to another one later in the array. Tree 2, for example, is known at 32 bytes past the
    // start. This has to run while the position still is that start.
    for (size_t i = 0; i < map.trees->size(); ++i)
      w.RememberCode((*map.trees)[i].get(), w.Here() + 16 * static_cast<uint32_t>(i));
    for (size_t i = 0; i < map.trees->size(); ++i) {
      const Record t = TreeImage(w, *(*map.trees)[i], codes[i].data());
      w.Data(t.bytes.data(), 16);
    }
    // Writes just what the array lacks: leaf lists and children that are not themselves in the
    // array.
    for (size_t i = 0; i < map.trees->size(); ++i) TreeMembers(w, *(*map.trees)[i], codes[i].data());
  }
  w.Pop();
}

}  // namespace zonewriter
