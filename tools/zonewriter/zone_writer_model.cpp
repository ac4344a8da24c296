/*
 * Writes animations, models, physics presets and constraint sets to the zone stream, each as a
 * fixed-size record followed by the data its pointers stand for. A writer first obtains a code for
 * each pointer, emits the record holding those codes, and then writes the data of the pointers
 * coded inline. The same code has to reach both steps, or the record and the data after it
 * disagree. Asset writers push the virtual block once their record is out and pop it before they
 * return. Data order is part of the format and often differs from the order of the pointers in the
 * record.
 */
#include "zonewriter/zone_writer_model.h"

#include <algorithm>
#include <cstring>

namespace zonewriter {
namespace {
// Absent data writes nothing, not even padding, while a present but empty vector still aligns the
// stream.
template <typename T>
void Inline(StreamWriter &w, const std::optional<std::vector<T>> &data, uint32_t align) {
  if (!data) return;
  w.Align(align);
  w.Data(data->data(), data->size() * sizeof(T));
}

// Images of `imageSize` bytes whose one pointer is a `shared` member at `offset`; the data of
// those coded -1 follows the whole array, in order, as the loader reads it.
template <typename T>
void WriteSharedImages(StreamWriter &w, const std::vector<std::shared_ptr<T>> &objects, size_t imageSize, size_t offset,
                       void (*write)(StreamWriter &, const T &)) {
  // The codes are kept because the second loop must follow the decisions already written in the
  // first. An object listed twice gets both its codes before any of its data is out.
  std::vector<uint32_t> codes;
  for (const auto &object : objects) {
    Record r(imageSize);
    codes.push_back(SharedCode(w, object));
    r.U32(offset, codes.back());
    Emit(w, r);
  }
  for (size_t i = 0; i < objects.size(); ++i)
    if (codes[i] == kCodeInline) write(w, *objects[i]);
}

// The narrow form keeps only the low byte, so an index of 300 would come out as 44. Callers choose
// the width from the frame count, not from the indices.
void WriteIndices(StreamWriter &w, const std::vector<uint16_t> &indices, bool wide) {
  for (uint16_t i : indices) {
    if (wide) {
      w.Data(&i, 2);
    } else {
      const uint8_t b = static_cast<uint8_t>(i);
      w.Data(&b, 1);
    }
  }
}

void WriteTrans(StreamWriter &w, const DeltaTransDesc &t, bool wide) {
  w.Align(4);
  Record header(4);
  header.U16(0, t.size);
  header.U8(2, t.smallTrans ? 1 : 0);
  Emit(w, header);
  // Size 0 means one constant frame: three floats follow the header, with no indices and no frame
  // pointer.
  if (!t.size) {
    w.Data(t.frame0.data(), 12);
    return;
  }
  // Six floats fill the first 24 bytes and the frame pointer's code the last four. The indices
  // follow at once, and the block leaves the stream aligned well enough for either width.
  Record block(28);
  memcpy(block.bytes.data(), t.minsAndFrameSize.data(), 24);
  block.U32(24, t.hasFrames ? kCodeInline : 0);
  Emit(w, block);
  WriteIndices(w, t.indices, wide);
  if (t.hasFrames) {
    // Small frames are single bytes and follow the indices directly; the others start on a 4-byte
    // boundary. With size 2 and narrow indices, 4 + 28 + 3 = 35 bytes are out, so one byte of
    // padding comes before large frames.
    if (!t.smallTrans) w.Align(4);
    w.Data(t.frames.data(), t.frames.size());
  }
}

void WriteQuat(StreamWriter &w, const DeltaQuatDesc &q, bool wide) {
  w.Align(4);
  Record header(4);
  header.U16(0, q.size);
  Emit(w, header);
  // As with translations, size 0 stores a single frame, here two 16-bit values.
  if (!q.size) {
    w.Data(q.frame0.data(), 4);
    return;
  }
  // A lone code written without a Record takes this pair of calls, U32 and then Advance by its 4
  // bytes; keep them together.
  w.U32(q.hasFrames ? kCodeInline : 0);
  w.Advance(4);
  WriteIndices(w, q.indices, wide);
  if (q.hasFrames) {
    w.Align(4);
    w.Data(q.frames.data(), q.frames.size());
  }
}

void WriteSurfaceTree(StreamWriter &w, const SurfaceTreeDesc &tree) {
  w.Align(4);
  // Comes after the alignment and before the record, so the remembered place is where the record
  // really starts.
  w.Remember(&tree);
  Record r(40);
  // Nodes are held as raw bytes and counted in units of 16, so 48 bytes store a count of 3. Leafs
  // are counted by element and written as two bytes each.
  r.U32(24, static_cast<uint32_t>(tree.nodes.size() / 16));
  r.U32(28, kCodeInline);
  r.U32(32, static_cast<uint32_t>(tree.leafs.size()));
  r.U32(36, kCodeInline);
  Emit(w, r);
  w.Align(16);
  w.Data(tree.nodes.data(), tree.nodes.size());
  w.Align(2);
  w.Data(tree.leafs.data(), tree.leafs.size() * 2);
}

// Writes only the data: WriteXModel has already emitted the surface's 64-byte record. That record
// codes these arrays inline unconditionally, so each is written even when it is empty.
void WriteSurface(StreamWriter &w, const SurfaceDesc &s) {
  // blend data, verts, rigid lists (and their trees), triangles
  w.Align(2);
  w.Data(s.blendData.data(), s.blendData.size() * 2);
  w.Align(16);
  w.Data(s.verts.data(), s.verts.size());
  w.Align(4);
  // The longer vector decides, and WriteXModel stores the same maximum in the surface record, so
  // the two expressions must stay equal. With three lists and one tree, three records go out and
  // the last two have tree code 0.
  const size_t lists = std::max(s.rigidTrees.size(), s.rigidLists.size());
  std::vector<uint32_t> codes;
  for (size_t i = 0; i < lists; ++i) {
    Record r(12);
    if (i < s.rigidLists.size())
      for (int k = 0; k < 4; ++k) r.U16(2 * k, s.rigidLists[i][k]);
    codes.push_back(i < s.rigidTrees.size() ? SharedCode(w, s.rigidTrees[i]) : 0);
    r.U32(8, codes.back());
    Emit(w, r);
  }
  // Trees come after the whole list array. Slots beyond rigidTrees have code 0, so the index stays
  // in range.
  for (size_t i = 0; i < lists; ++i)
    if (codes[i] == kCodeInline) WriteSurfaceTree(w, *s.rigidTrees[i]);
  w.Align(16);
  w.Data(s.triIndices.data(), s.triIndices.size() * 2);
}

void WriteBrush(StreamWriter &w, const BrushDesc &b) {
  w.Align(4);
  w.Remember(&b);
  Record r(96);
  for (int i = 0; i < 3; ++i) {
    r.F32(4 * i, b.mins[i]);
    r.F32(16 + 4 * i, b.maxs[i]);
  }
  r.U32(28, static_cast<uint32_t>(b.sidePlanes.size()));
  r.U32(32, kCodeInline);
  r.U32(48, kCodeInline);
  // The count is of vertices, not floats: 24 floats store 8.
  r.U32(72, static_cast<uint32_t>(b.verts.size() / 3));
  r.U32(76, kCodeInline);
  r.U32(80, static_cast<uint32_t>(b.edges.size()));
  r.U32(84, kCodeInline);
  Emit(w, r);
  w.Align(4);
  // All side records precede the first plane. Each codes its plane inline, so every side gets its
  // own 20 bytes in the loop below, in the same order.
  for (size_t i = 0; i < b.sidePlanes.size(); ++i) {
    Record side(12);
    side.U32(0, kCodeInline);
    Emit(w, side);
  }
  for (const auto &plane : b.sidePlanes) {
    w.Align(4);
    w.Data(plane.data(), 20);
  }
  w.Data(b.edges.data(), b.edges.size());
  w.Align(4);
  w.Data(b.verts.data(), b.verts.size() * 4);
  w.Align(4);
  w.Data(b.planes.data(), b.planes.size());
}

void WriteGeomList(StreamWriter &w, const GeomListDesc &list) {
  w.Align(4);
  w.Remember(&list);
  Record r(20);
  r.U32(0, static_cast<uint32_t>(list.brushes.size()));
  r.U32(4, kCodeInline);
  Emit(w, r);
  w.Align(4);
  // Each geometry is a 68-byte image that is zero apart from the brush code at its start.
  WriteSharedImages(w, list.brushes, 68, 0, WriteBrush);
}
}  // namespace

void WriteXAnim(StreamWriter &w, const XAnimDesc &a) {
  // Chosen once and used for the translation, rotation and plain indices alike: 255 frames still
  // use bytes, 256 need 16 bits.
  const bool wide = a.frameCount > 255;
  Record r(88);
  const uint32_t nameCode = w.StringCode(&a.name);
  r.U32(0, nameCode);
  // The counts are narrowed to 16 bits while the data is later written in full, so these arrays
  // may hold at most 65535 elements. Names and notify entries have one-byte counts and a limit of
  // 255.
  r.U16(4, static_cast<uint16_t>(a.byteData ? a.byteData->size() : 0));
  r.U16(6, static_cast<uint16_t>(a.shortData ? a.shortData->size() : 0));
  r.U16(8, static_cast<uint16_t>(a.intData ? a.intData->size() : 0));
  r.U16(10, static_cast<uint16_t>(a.byteData2 ? a.byteData2->size() : 0));
  r.U16(12, static_cast<uint16_t>(a.intData2 ? a.intData2->size() : 0));
  r.U16(14, a.frameCount);
  // Has to come before the counts at 27 and 28, which lie inside this range and replace whatever
  // header16 holds there.
  memcpy(r.bytes.data() + 16, a.header16.data(), 16);
  r.F32(40, a.framerate);
  r.F32(44, a.frequency);
  r.U8(27, static_cast<uint8_t>(a.names ? a.names->size() : 0));
  r.U8(28, static_cast<uint8_t>(a.notify ? a.notify->size() : 0));
  r.U32(32, static_cast<uint32_t>(a.shortData2 ? a.shortData2->size() : 0));
  r.U32(36, static_cast<uint32_t>(a.indices ? a.indices->size() : 0));
  // These codes tell the reader which arrays follow, so the tests on the same optionals further
  // down must match them.
  r.U32(48, Coded(a.names));
  r.U32(52, Coded(a.byteData));
  r.U32(56, Coded(a.shortData));
  r.U32(60, Coded(a.intData));
  r.U32(64, Coded(a.shortData2));
  r.U32(68, Coded(a.byteData2));
  r.U32(72, Coded(a.intData2));
  r.U32(76, Coded(a.indices));
  r.U32(80, Coded(a.notify));
  r.U32(84, Coded(a.deltaPart));
  Emit(w, r);
  w.Push(kVirtualBlock);
  w.StringData(&a.name, nameCode);
  if (a.names) {
    w.Align(2);
    // Names go out as 16-bit script string indices, not as text.
    for (const std::string &n : *a.names) {
      const uint16_t index = w.ScriptString(n);
      w.Data(&index, 2);
    }
  }
  if (a.notify) {
    w.Align(4);
    for (const auto &[n, time] : *a.notify) {
      Record e(8);
      e.U16(0, w.ScriptString(n));
      e.F32(4, time);
      Emit(w, e);
    }
  }
  // The small record with both codes comes first, then the translation, then the rotation; an
  // absent part contributes no bytes.
  if (a.deltaPart) {
    w.Align(4);
    Record part(8);
    part.U32(0, Coded(a.deltaPart->trans));
    part.U32(4, Coded(a.deltaPart->quat));
    Emit(w, part);
    if (a.deltaPart->trans) WriteTrans(w, *a.deltaPart->trans, wide);
    if (a.deltaPart->quat) WriteQuat(w, *a.deltaPart->quat, wide);
  }
  // This is the stream's order, which is not that of the record: notify and the delta part have
  // the last two pointers there, yet their data has already gone out.
  Inline(w, a.byteData, 1);
  Inline(w, a.shortData, 2);
  Inline(w, a.intData, 4);
  Inline(w, a.shortData2, 2);
  Inline(w, a.byteData2, 1);
  Inline(w, a.intData2, 4);
  if (a.indices) {
    w.Align(wide ? 2 : 1);
    WriteIndices(w, *a.indices, wide);
  }
  w.Pop();
}

void WriteXModel(StreamWriter &w, const XModelDesc &m) {
  Record r(228);
  const uint32_t nameCode = w.StringCode(&m.name);
  r.U32(0, nameCode);
  r.U8(4, m.numBones);
  r.U8(5, m.numRootBones);
  // Stored in one byte, so a model can have at most 255 surfaces.
  r.U8(6, static_cast<uint8_t>(m.surfaces.size()));
  r.U8(7, m.hasDeformedSurfaces);
  for (int i = 0; i < 4; ++i) {
    const LodDesc &lod = m.lods[i];
    // Four levels of 28 bytes run from 40 up to 152: level 1 starts at 68, and the collision
    // surface pointer follows the last.
    const size_t at = 40 + 28 * i;
    r.F32(at, lod.dist);
    r.U16(at + 4, lod.numSurfaces);
    r.U16(at + 6, lod.firstSurface);
    for (int k = 0; k < 4; ++k) r.U32(at + 8 + 4 * k, lod.partBits[k]);
    r.U8(at + 24, lod.lodIndex);
  }
  r.U32(160, static_cast<uint32_t>(m.contents));
  r.F32(168, m.radius);
  for (int k = 0; k < 3; ++k) {
    r.F32(172 + 4 * k, m.mins[k]);
    r.F32(184 + 4 * k, m.maxs[k]);
  }
  r.U16(196, static_cast<uint16_t>(m.numLods));
  r.U16(198, static_cast<uint16_t>(m.collisionLod));
  r.U32(204, static_cast<uint32_t>(m.memUsage));
  r.U8(208, m.flags);
  r.U8(209, m.isDefault);
  const uint32_t namesCode = SharedCode(w, m.boneNames);
  r.U32(8, namesCode);
  // One flag governs all six bone pointers, so the arrays are present together or not at all,
  // whether or not boneData is given.
  const uint32_t arrays = m.boneArrays ? kCodeInline : 0;
  for (int offset : {12, 16, 20, 24, 28, 164}) r.U32(offset, arrays);
  r.U32(32, m.surfaces.empty() ? 0 : kCodeInline);
  r.U32(36, m.materials.empty() ? 0 : kCodeInline);
  r.U32(152, m.collisionSurfaces.empty() ? 0 : kCodeInline);
  r.U32(156, static_cast<uint32_t>(m.collisionSurfaces.size()));
  const uint32_t presetCode = RefCode(w, m.physPreset);
  const uint32_t geomCode = SharedCode(w, m.collisionGeoms);
  // A model whose two members share one list gets it twice: its offset is not known before the
  // record is written, and coding 0 would lose the second member.
  const uint32_t geom2Code = SharedCode(w, m.collisionGeoms2);
  const uint32_t constraintsCode = RefCode(w, m.physConstraints);
  r.U32(212, presetCode);
  r.U32(216, geomCode);
  r.U32(220, geom2Code);
  r.U32(224, constraintsCode);
  Emit(w, r);
  w.Push(kVirtualBlock);
  w.StringData(&m.name, nameCode);
  if (namesCode == kCodeInline) {
    w.Align(2);
    w.Remember(m.boneNames.get());
    for (const std::string &n : *m.boneNames) {
      const uint16_t index = w.ScriptString(n);
      w.Data(&index, 2);
    }
  }
  // Root bones have no parent, rotation or offset entry. With 5 bones and 1 root this is 4, giving
  // 4 parent bytes, 32 of rotations and 64 of offsets. The root count must not exceed the bone
  // count, or the difference wraps to a huge size.
  const size_t child = m.numBones - m.numRootBones;
  // Large enough for the biggest bone array, 40 bytes per bone, at any bone count that fits in a
  // byte.
  const std::vector<uint8_t> zeros(40 * 256, 0);
  // The given bytes of a bone array, or zeros of its size.
  auto boneArray = [&](const std::vector<uint8_t> BoneArraysDesc::*member, size_t size) {
    const uint8_t *data =
        m.boneData && (*m.boneData.*member).size() == size ? (*m.boneData.*member).data() : zeros.data();
    w.Data(data, size);
  };
  if (m.boneArrays) {
    // Without given parents each child bone hangs from the bone before it: a parent offset of 0
    // names no bone, and the loader refuses it.
    if (m.boneData && m.boneData->parents.size() == child) w.Data(m.boneData->parents.data(), child);
    else w.Data(std::vector<uint8_t>(child, 1).data(), child);
    w.Align(2);
    boneArray(&BoneArraysDesc::rotations, child * 8);
    w.Align(4);
    boneArray(&BoneArraysDesc::offsets, child * 16);
    boneArray(&BoneArraysDesc::classes, m.numBones);
    w.Align(4);
    boneArray(&BoneArraysDesc::basePose, m.numBones * 32u);
  }
  if (!m.surfaces.empty()) {
    w.Align(4);
    for (const SurfaceDesc &s : m.surfaces) {
      Record e(64);
      e.U8(0, s.mode);
      e.U8(1, s.deformed);
      e.U16(6, s.baseTriIndex);
      e.U16(8, s.baseVertIndex);
      for (int k = 0; k < 4; ++k) e.U32(48 + 4 * k, s.partBits[k]);
      // Both counts are taken as given, not worked out from the vectors, so they must agree with
      // them: 100 vertices need 3200 bytes of verts, and 20 triangles need 60 indices.
      e.U16(2, s.vertCount);
      e.U16(4, s.triCount);
      for (int i = 0; i < 4; ++i) e.U16(16 + 2 * i, s.blendCount[i]);
      e.U32(12, kCodeInline);
      e.U32(24, kCodeInline);
      e.U32(28, kCodeInline);
      e.U32(36, static_cast<uint32_t>(std::max(s.rigidTrees.size(), s.rigidLists.size())));
      e.U32(40, kCodeInline);
      Emit(w, e);
    }
    for (const SurfaceDesc &s : m.surfaces) WriteSurface(w, s);
  }
  if (!m.materials.empty()) {
    w.Align(4);
    // All the codes form one array ahead of any material data. The record holds no material count,
    // so the list must be as long as the surface list.
    std::vector<uint32_t> codes;
    for (const auto &ref : m.materials) {
      codes.push_back(RefCode(w, ref));
      w.U32(codes.back());
      w.Advance(4);
    }
    for (size_t i = 0; i < m.materials.size(); ++i) WriteMaterialRef(w, m.materials[i], codes[i]);
  }
  if (!m.collisionSurfaces.empty()) {
    w.Align(4);
    for (size_t i = 0; i < m.collisionSurfaces.size(); ++i) {
      const auto &tris = m.collisionSurfaces[i];
      Record e(44);
      e.U32(0, kCodeInline);
      e.U32(4, static_cast<uint32_t>(tris.size() / 48));
      // The header list may be shorter than the surface list; a surface without a header keeps
      // zero bounds, bone and flags.
      if (i < m.collisionHeaders.size()) {
        const CollSurfaceHeaderDesc &h = m.collisionHeaders[i];
        for (int k = 0; k < 3; ++k) {
          e.F32(8 + 4 * k, h.mins[k]);
          e.F32(20 + 4 * k, h.maxs[k]);
        }
        e.U32(32, static_cast<uint32_t>(h.boneIndex));
        e.U32(36, static_cast<uint32_t>(h.contents));
        e.U32(40, static_cast<uint32_t>(h.surfaceFlags));
      }
      Emit(w, e);
    }
    for (const auto &tris : m.collisionSurfaces) {
      w.Align(4);
      w.Data(tris.data(), tris.size());
    }
  }
  // The volumes share the flag of the other bone arrays but come only after the collision
  // surfaces, so they cannot be moved up beside them.
  if (m.boneArrays) {
    w.Align(4);
    boneArray(&BoneArraysDesc::volumes, m.numBones * 40u);
  }
  RefData(w, m.physPreset, presetCode, WritePhysPreset);
  if (geomCode == kCodeInline) WriteGeomList(w, *m.collisionGeoms);
  if (geom2Code == kCodeInline) WriteGeomList(w, *m.collisionGeoms2);
  RefData(w, m.physConstraints, constraintsCode, WritePhysConstraints);
  w.Pop();
}

void WritePhysPreset(StreamWriter &w, const PhysPresetDesc &p) {
  Record r(48);
  const uint32_t nameCode = w.StringCode(&p.name);
  const uint32_t prefixCode = w.StringCode(Opt(p.sndAliasPrefix));
  r.U32(0, nameCode);
  r.F32(4, p.mass);
  r.U32(28, prefixCode);
  Emit(w, r);
  w.Push(kVirtualBlock);
  w.StringData(&p.name, nameCode);
  w.StringData(Opt(p.sndAliasPrefix), prefixCode);
  w.Pop();
}

// Builds the image without emitting it, so that a caller can embed it in a larger record. The
// codes are handed back in the order first bone, second bone, material, and must be passed to
// WritePhysConstraintMembers once that record is out. Script strings need no code because their
// index sits in the image itself.
Record PhysConstraintImage(StreamWriter &w, const PhysConstraintDesc &c, uint32_t codes[3]) {
  Record r(152);
  r.U16(0, w.ScriptString(c.scrName1));
  r.U32(4, static_cast<uint32_t>(c.type));
  r.U16(16, w.ScriptString(c.scrName2));
  codes[0] = w.StringCode(Opt(c.bone1));
  r.U32(20, codes[0]);
  r.U16(32, w.ScriptString(c.scrName3));
  codes[1] = w.StringCode(Opt(c.bone2));
  r.U32(36, codes[1]);
  codes[2] = RefCode(w, c.material);
  r.U32(140, codes[2]);
  return r;
}

void WritePhysConstraintMembers(StreamWriter &w, const PhysConstraintDesc &c, const uint32_t codes[3]) {
  w.StringData(Opt(c.bone1), codes[0]);
  w.StringData(Opt(c.bone2), codes[1]);
  WriteMaterialRef(w, c.material, codes[2]);
}

void WritePhysConstraints(StreamWriter &w, const PhysConstraintsDesc &set) {
  Record r(2440);
  const uint32_t nameCode = w.StringCode(&set.name);
  r.U32(0, nameCode);
  uint32_t codes[16][3];
  for (int i = 0; i < 16; ++i) {
    const Record c = PhysConstraintImage(w, set.constraints[i], codes[i]);
    // The 8-byte head and 16 images of 152 bytes make exactly 2440; constraint 1 starts at 160.
    // Unused constraints are written too, with their default values.
    memcpy(r.bytes.data() + 8 + i * 152, c.bytes.data(), 152);
  }
  Emit(w, r);
  w.Push(kVirtualBlock);
  w.StringData(&set.name, nameCode);
  for (int i = 0; i < 16; ++i) WritePhysConstraintMembers(w, set.constraints[i], codes[i]);
  w.Pop();
}

void WriteXModelRef(StreamWriter &w, const AssetRef<XModelDesc> &ref, uint32_t code) {
  RefData(w, ref, code, WriteXModel);
}

}  // namespace zonewriter
