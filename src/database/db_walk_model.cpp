// Walkers of animations, models, physics presets and physics constraint sets.
#include <algorithm>

#include "database/database_public.h"
#include "database/db_walk.h"
#include "database/db_walkers.h"

using namespace dbwalk;

namespace {
// Frame indices and their width, which the owning animation's frame count decides.
const void *Load_FrameIndices(uint32_t count, bool wide) {
  // One index per key, in 2 bytes when wide and 1 byte otherwise: 10 keys take 10 bytes, or 20
  // when wide.
  return ReadImage(StreamBytes(count, wide ? 2 : 1, "frame indices"), "frame indices");
}

// Reads the translation track piece by piece, as its size depends on what was read before: a
// 4-byte header, then either one constant frame or a 28-byte block, the frame indices and the
// values. The order of the reads is the format itself. A zero code means no track and gives null.
XAnimDeltaTrans *Load_DeltaTrans(uint32_t code, bool wide) {
  if (!code) return nullptr;
  DB_AlignStreamPos(4);
  const uint8_t *header = ReadImage(4, "delta translation");
  XAnimDeltaTrans *trans = NativeArray<XAnimDeltaTrans>(1);
  trans->lastKey = U16(header, 0);
  trans->smallTrans = header[2];
  // A lastKey of 0 means a translation that does not change: 12 bytes of frame0 follow, with no
  // indices or values.
  if (!trans->lastKey) {
    memcpy(trans->frame0, ReadImage(12, "delta translation"), sizeof(trans->frame0));
    return trans;
  }
  const uint8_t *block = ReadImage(28, "delta translation");
  memcpy(trans->mins, block, sizeof(trans->mins));
  memcpy(trans->size, block + 12, sizeof(trans->size));
  // lastKey is the index of the last key, so there is one more key than its value. The unsigned 1
  // lets 65535 become 65536 without wrapping in 16 bits.
  const uint32_t count = trans->lastKey + 1u;
  trans->frames = const_cast<void *>(Load_FrameIndices(count, wide));
  // The word at 24 only tells whether values follow. The frame indices are read before it is
  // tested, so they are present either way.
  if (U32(block, 24)) {
    if (trans->smallTrans) {
      // Three components per key, one byte each when smallTrans is set and two bytes otherwise.
      // With lastKey 9 that is 30 or 60 bytes.
      trans->values = const_cast<uint8_t *>(ReadImage(count * 3u, "delta translation frames"));
    } else {
      // Byte-wide indices can end anywhere, for example after 10 bytes, so the position is brought
      // back to a multiple of 4 before the 2-byte values. The one-byte form is read without this
      // step.
      DB_AlignStreamPos(4);
      trans->values = const_cast<uint8_t *>(ReadImage(count * 6u, "delta translation frames"));
    }
  }
  return trans;
}

// The rotation counterpart of Load_DeltaTrans, with the same null result for a zero code and the
// same use of lastKey, but with 4 bytes per rotation and no range to scale by.
XAnimDeltaQuat *Load_DeltaQuat(uint32_t code, bool wide) {
  if (!code) return nullptr;
  DB_AlignStreamPos(4);
  const uint8_t *header = ReadImage(4, "delta rotation");
  XAnimDeltaQuat *quat = NativeArray<XAnimDeltaQuat>(1);
  quat->lastKey = U16(header, 0);
  if (!quat->lastKey) {
    memcpy(quat->frame0, ReadImage(4, "delta rotation"), sizeof(quat->frame0));
    return quat;
  }
  // Read apart from the header because a constant rotation has its frame0 at this place instead.
  // The word is nonzero when values follow the indices.
  const uint32_t framesCode = U32(ReadImage(4, "delta rotation"), 0);
  const uint32_t count = quat->lastKey + 1u;
  quat->frames = const_cast<void *>(Load_FrameIndices(count, wide));
  if (framesCode) {
    DB_AlignStreamPos(4);
    // Two 16-bit numbers per key: lastKey 9 gives 10 keys and 40 bytes.
    quat->values = reinterpret_cast<int16_t *>(ReadImage(count * 4u, "delta rotation frames"));
  }
  return quat;
}

// The tree struct may be shared, while its nodes and leafs are loaded inline along with it. A node
// takes 16 bytes and a leaf 2.
XSurfaceCollisionTree *Load_SurfaceTree(uint32_t code) {
  return LoadSharedStruct<XSurfaceCollisionTree>(
      code, 4, 1, 40, TAG_RIGID_TREE, "surface tree", [](XSurfaceCollisionTree &tree, const uint8_t *image) {
        // The raw copy keeps the words as the image has them, codes included; the loaded arrays
        // are to be reached through nodes and leafs.
        memcpy(tree.raw, image, sizeof(tree.raw));
        memcpy(tree.trans, image, sizeof(tree.trans));
        memcpy(tree.scale, image + 12, sizeof(tree.scale));
        tree.nodeCount = U32(image, 24);
        tree.leafCount = U32(image, 32);
        tree.nodes = LoadInline(U32(image, 28), 16, tree.nodeCount, 16, "surface tree nodes");
        tree.leafs =
            reinterpret_cast<const uint16_t *>(LoadInline(U32(image, 36), 2, tree.leafCount, 2, "surface tree leafs"));
      });
}

// The surface image: 0 mode, 1 deformed, 2 vertCount, 4 triCount, 6 and 8 base indices,
// 12 triIndices, 16 blend counts, 24 blendData, 28 verts, 32 and 44 renderer words (not kept),
// 36 rigid list count, 40 rigidLists, 48 partBits.
void Load_Surface(XSurface &surface, const uint8_t *image) {
  surface.surfaceMode = image[0];
  surface.deformed = image[1];
  surface.vertCount = U16(image, 2);
  surface.triCount = U16(image, 4);
  surface.baseTriIndex = U16(image, 6);
  surface.baseVertIndex = U16(image, 8);
  for (int i = 0; i < 4; ++i) surface.blendInfo.counts[i] = static_cast<int16_t>(U16(image, 16 + 2 * i));
  for (int i = 0; i < 4; ++i) surface.partBits[i] = U32(image, 48 + 4 * i);
  // The count is stored as a signed int, so values above 0x7FFFFFFF are refused before the cast.
  const uint32_t rigidCount = U32(image, 36);
  if (rigidCount > 0x7FFFFFFF) DB_CorruptFile("rigid list count");
  surface.numRigidLists = static_cast<int>(rigidCount);
  // Vertices are grouped by how many extra weights they have: a vertex of group i takes 1 + 2 * i
  // words. Counts of 10, 4, 0 and 1 give 10 + 12 + 0 + 7 = 29 words, or 58 bytes. Load_XModel
  // walks the data with the same step, so both must agree.
  uint64_t blendWords = 0;
  for (int i = 0; i < 4; ++i) {
    // Stops a negative count before its cast to 64-bit unsigned, where it would become a huge
    // number of words.
    if (surface.blendInfo.counts[i] < 0) DB_CorruptFile("blend counts");
    blendWords += (1ull + 2 * i) * static_cast<uint64_t>(surface.blendInfo.counts[i]);
  }
  surface.blendInfo.blendData =
      reinterpret_cast<uint16_t *>(LoadShared(U32(image, 24), 2, blendWords, 2, "blend data"));
  surface.verts =
      reinterpret_cast<GfxPackedVertex *>(LoadShared(U32(image, 28), 16, surface.vertCount, 32, "surface vertices"));
  surface.rigidLists =
      LoadSharedStruct<XRigidVertList>(U32(image, 40), 4, rigidCount, 12, TAG_RIGID_LIST, "rigid lists",
                                       [](XRigidVertList &list, const uint8_t *listImage) {
                                         list.boneOffset = U16(listImage, 0);
                                         list.vertCount = U16(listImage, 2);
                                         list.triOffset = U16(listImage, 4);
                                         list.triCount = U16(listImage, 6);
                                         list.collisionTree = Load_SurfaceTree(U32(listImage, 8));
                                       });
  // Six bytes per triangle, three 16-bit indices. The triangles are loaded last although their
  // code stands at 12, before those of the other arrays.
  surface.triIndices = reinterpret_cast<uint16_t *>(LoadShared(U32(image, 12), 16, surface.triCount, 6, "triangles"));
}

// A brush can be shared, and so can its vertices, its planes and the plane of each side; the side
// array and the edge bytes are inline. Codes are taken from the image, while raw keeps an
// unresolved copy of it.
collision_brush_t *Load_CollisionBrush(uint32_t code) {
  return LoadSharedStruct<collision_brush_t>(
      code, 4, 1, 96, TAG_COLL_BRUSH, "collision brush", [](collision_brush_t &brush, const uint8_t *image) {
        memcpy(brush.raw, image, sizeof(brush.raw));
        brush.numSides = U32(image, 28);
        brush.numVerts = U32(image, 72);
        brush.totalEdgeCount = U32(image, 80);
        brush.sides = LoadInlineStruct<collision_brush_side_t>(
            U32(image, 32), 4, brush.numSides, 12, "brush sides",
            [](collision_brush_side_t &side, const uint8_t *sideImage) {
              memcpy(side.raw, sideImage, sizeof(side.raw));
              // Replaces the code in the side's first word with a usable pointer; the copy in raw
              // still has the code.
              side.plane = LoadShared(U32(sideImage, 0), 4, 1, 20, "brush side plane");
            });
        brush.baseAdjacentSide = LoadInline(U32(image, 48), 1, brush.totalEdgeCount, 1, "brush edges");
        brush.verts =
            reinterpret_cast<const float *>(LoadShared(U32(image, 76), 4, brush.numVerts, 12, "brush vertices"));
        // One 20-byte plane per side, so numSides sizes this array as well as the sides.
        brush.planes = LoadShared(U32(image, 84), 4, brush.numSides, 20, "brush planes");
      });
}

// Loads a list of 68-byte geometries, each of which leads to at most one brush through its first
// word. Load_XModel calls this for both of a model's collision lists.
collision_geom_list_t *Load_CollisionGeomList(uint32_t code) {
  return LoadSharedStruct<collision_geom_list_t>(
      code, 4, 1, 20, TAG_COLL_GEOM_LIST, "collision geometry", [](collision_geom_list_t &list, const uint8_t *image) {
        memcpy(list.raw, image, sizeof(list.raw));
        list.count = U32(image, 0);
        list.geoms = LoadInlineStruct<collision_geom_t>(U32(image, 4), 4, list.count, 68, "collision geometry",
                                                        [](collision_geom_t &geom, const uint8_t *geomImage) {
                                                          memcpy(geom.raw, geomImage, sizeof(geom.raw));
                                                          geom.brush = Load_CollisionBrush(U32(geomImage, 0));
                                                        });
      });
}
// Gives the track table hook an allocator with an int size, backed by native memory aligned to 16.
void *TrackTableAlloc(int size) { return NativeAlloc(static_cast<size_t>(size), 16); }
}  // namespace

// The record image: counts at 4..14 and 32, 36; flags and group counts at 16..30; rates at 40, 44.
XAnimRecord Load_XAnim(const uint8_t *image) {
  // All counts are copied before the first load, since they size the arrays. The loads do not
  // follow the offsets: bone names (48), notetracks (80) and the delta part (84) come before the
  // key data at 52 to 76.
  XAnimRecord anim{};
  anim.keyByteCount = U16(image, 4);
  anim.keyShortCount = U16(image, 6);
  anim.transRangeCount = U16(image, 8);
  anim.keyValue8Count = U16(image, 10);
  anim.reservedCount = U16(image, 12);
  anim.lastFrame = U16(image, 14);
  anim.looping = image[16];
  anim.hasDelta = image[17];
  memcpy(anim.boneCounts, image + 18, sizeof(anim.boneCounts));
  anim.numBones = image[27];
  anim.notetrackCount = image[28];
  anim.kind = image[29];
  anim.isDefault = image[30];
  anim.keyValue16Count = U32(image, 32);
  anim.bigFrameCount = U32(image, 36);
  anim.framerate = F32(image, 40);
  anim.frequency = F32(image, 44);
  // Frame numbers up to 255 fit one byte. An animation with lastFrame 255 has byte indices, one
  // with 256 has 2-byte indices. The delta tracks and bigFrameLists must both use this one choice.
  const bool wide = anim.lastFrame > 255;
  anim.name = LoadString(U32(image, 0));
  if (uint8_t *names = LoadInline(U32(image, 48), 2, anim.numBones, 2, "animation bone names")) {
    // Rewrites the name indices in place, so the array can be used directly afterwards. Doing it
    // twice would remap values that were already remapped.
    RemapScriptStrings(names, anim.numBones);
    anim.boneNames = reinterpret_cast<uint16_t *>(names);
  }
  if (uint8_t *notes = LoadInline(U32(image, 80), 4, anim.notetrackCount, 8, "animation notetracks")) {
    anim.notetracks = NativeArray<XAnimNotetrack>(anim.notetrackCount);
    for (int i = 0; i < anim.notetrackCount; ++i) {
      // The name in the first 2 bytes of the 8-byte entry is remapped in place, so this must come
      // before the name is read on the next line.
      RemapScriptStrings(notes + i * 8, 1);
      anim.notetracks[i].name = U16(notes, i * 8);
      anim.notetracks[i].time = F32(notes, i * 8 + 4);
    }
  }
  // The delta part is only two codes, and either may be zero: an animation can have a translation
  // track, a rotation track, both or neither.
  if (const uint8_t *part = LoadInline(U32(image, 84), 4, 1, 8, "delta part")) {
    anim.deltaPart = NativeArray<XAnimDeltaRecord>(1);
    anim.deltaPart->trans = Load_DeltaTrans(U32(part, 0), wide);
    anim.deltaPart->quat = Load_DeltaQuat(U32(part, 4), wide);
  }
  anim.keyBytes = LoadInline(U32(image, 52), 1, anim.keyByteCount, 1, "animation data");
  anim.keyShorts = reinterpret_cast<uint16_t *>(LoadInline(U32(image, 56), 2, anim.keyShortCount, 2, "animation data"));
  anim.transRanges =
      reinterpret_cast<float *>(LoadInline(U32(image, 60), 4, anim.transRangeCount, 4, "animation data"));
  anim.keyValues16 =
      reinterpret_cast<int16_t *>(LoadInline(U32(image, 64), 2, anim.keyValue16Count, 2, "animation data"));
  anim.keyValues8 = LoadInline(U32(image, 68), 1, anim.keyValue8Count, 1, "animation data");
  anim.reserved = LoadInline(U32(image, 72), 4, anim.reservedCount, 4, "animation data");
  // Width and alignment change together here, 2 for wide animations and 1 for the rest.
  anim.bigFrameLists = reinterpret_cast<uint16_t *>(
      LoadInline(U32(image, 76), wide ? 2 : 1, anim.bigFrameCount, wide ? 2 : 1, "animation indices"));
  // Comes last because the hook is handed the whole record, with its counts and arrays filled in.
  db_hooks.buildAnimTrackTable(&anim, TrackTableAlloc);
  return anim;
}

XModel Load_XModel(const uint8_t *image) {
  // Works in three stages: plain fields are copied, counts are checked, then arrays and assets are
  // loaded using those counts. Data that other fields index is checked as soon as it is loaded,
  // and a bad value ends in DB_CorruptFile.
  XModel model{};
  model.numBones = image[4];
  model.numRootBones = image[5];
  model.numSurfaces = image[6];
  model.hasDeformedSurfaces = image[7];
  // Each level takes 28 bytes from offset 40, so level 1 starts at 68. All slots are copied, while
  // the range check below covers only the levels numLods has in use.
  for (int i = 0; i < XMODEL_MAX_LODS; ++i) {
    const uint8_t *lodImage = image + 40 + 28 * i;
    XModelLod &lod = model.lods[i];
    lod.dist = F32(lodImage, 0);
    lod.numSurfaces = U16(lodImage, 4);
    lod.firstSurface = U16(lodImage, 6);
    for (int w = 0; w < 4; ++w) lod.partBits[w] = U32(lodImage, 8 + 4 * w);
    lod.lodIndex = lodImage[24];
    lod.smcAllocBits = lodImage[25];
  }
  const uint32_t collCount = U32(image, 156);
  if (collCount > 0x7FFFFFFF) DB_CorruptFile("model collision surfaces");
  model.numCollSurfaces = static_cast<int>(collCount);
  model.contents = I32(image, 160);
  model.radius = F32(image, 168);
  for (int k = 0; k < 3; ++k) {
    model.mins[k] = F32(image, 172 + 4 * k);
    model.maxs[k] = F32(image, 184 + 4 * k);
  }
  model.numLods = static_cast<int16_t>(U16(image, 196));
  model.collisionLod = static_cast<int16_t>(U16(image, 198));
  model.reserved = U32(image, 200);
  model.memUsage = I32(image, 204);
  model.flags = image[208];
  model.isDefault = image[209];
  if (model.numRootBones > model.numBones) DB_CorruptFile("model root bones");
  // Every level's surfaces are the model's own: its surface and material arrays hold no more.
  for (int i = 0; i < std::clamp<int>(model.numLods, 0, XMODEL_MAX_LODS); ++i)
    if (model.lods[i].firstSurface + model.lods[i].numSurfaces > model.numSurfaces)
      DB_CorruptFile("model level surfaces");
  // Cannot wrap, as numRootBones was checked against numBones above. Parents, rotations and
  // offsets have entries for child bones only: entry j belongs to bone numRootBones + j.
  const uint32_t childBones = model.numBones - model.numRootBones;
  model.name = LoadString(U32(image, 0));
  {
    const uint32_t code = U32(image, 8);
    uint8_t *names = LoadShared(code, 2, model.numBones, 2, "model bone names");
    // An earlier model's names were remapped when they were read.
    if (code == kCodeInline) RemapScriptStrings(names, model.numBones);
    model.boneNames = reinterpret_cast<uint16_t *>(names);
  }
  // Each byte is the distance back to the parent. With one root bone, entry 2 belongs to bone 3
  // and may hold 1 to 3; a 4 would point before bone 0 and is refused.
  model.parentOffsets = LoadShared(U32(image, 12), 1, childBones, 1, "bone parents");
  // A child bone's parent comes before it: walks up the hierarchy step back by the offset, which an
  // offset of 0 never ended and one past the first bone took before the bone arrays.
  for (uint32_t j = 0; model.parentOffsets && j < childBones; ++j)
    if (model.parentOffsets[j] == 0 || model.parentOffsets[j] > model.numRootBones + j) DB_CorruptFile("bone parents");
  model.localRotations = reinterpret_cast<int16_t *>(LoadShared(U32(image, 16), 2, childBones, 8, "bone rotations"));
  model.localOffsets = reinterpret_cast<float *>(LoadShared(U32(image, 20), 4, childBones, 16, "bone offsets"));
  // The hook needs both the parents and the offsets, so grouping is skipped for a model with root
  // bones only or with either array absent. It gets room for one group per child bone.
  if (childBones && model.parentOffsets && model.localOffsets) {
    XModelBoneGroup *groups = NativeArray<XModelBoneGroup>(childBones);
    model.numBoneGroups =
        db_hooks.groupModelBones(model.numBones, model.numRootBones, model.parentOffsets, model.localOffsets, groups);
    // boneGroups stays null when the hook reports no groups, so a nonzero numBoneGroups goes with
    // a valid array.
    if (model.numBoneGroups) model.boneGroups = groups;
  }
  model.boneHitClasses = LoadShared(U32(image, 24), 1, model.numBones, 1, "bone classes");
  model.basePose = reinterpret_cast<dobj_anim_mat_t *>(LoadShared(U32(image, 28), 4, model.numBones, 32, "base pose"));
  // Surfaces have to be loaded before the bone check that follows, and their 64-byte images end
  // with the partBits at 48 to 63.
  model.surfaces = LoadInlineStruct<XSurface>(U32(image, 32), 4, model.numSurfaces, 64, "model surfaces", Load_Surface);
  // The renderer looks a surface's bones up in the model's pose and its matrices, which hold the
  // model's own bones: a rigid run's or a weighted vertex's bone past them read past both.
  for (int k = 0; model.surfaces && k < model.numSurfaces; ++k) {
    const XSurface &surface = model.surfaces[k];
    // Bones are stored as byte offsets in steps of 64, so 640 stands for bone 10 and needs a model
    // of at least 11 bones.
    const auto boneOutside = [&](uint16_t byteOffset) { return byteOffset / 64 >= model.numBones; };
    for (int r = 0; surface.rigidLists && r < surface.numRigidLists; ++r)
      if (boneOutside(surface.rigidLists[r].boneOffset)) DB_CorruptFile("surface bones");
    // One pointer runs through all four groups without a reset, in the layout Load_Surface sized.
    // A vertex's bones are in words 0, 1, 3 and 5, as far as its weights go; words 2, 4 and 6 are
    // not bones and are left out of the check.
    const uint16_t *data = surface.blendInfo.blendData;
    for (int weights = 0; data && weights < 4; ++weights)
      for (int v = 0; v < surface.blendInfo.counts[weights]; ++v, data += 1 + 2 * weights)
        for (int j = 0; j <= weights; ++j)
          if (boneOutside(data[j == 0 ? 0 : 2 * j - 1])) DB_CorruptFile("surface bones");
  }
  // One material per surface, under the same index, so numSurfaces sizes both arrays.
  model.materials =
      LoadInlinePointers<material_t>(U32(image, 36), model.numSurfaces, "model materials",
                                     [](uint32_t code) { return LoadAssetRef(ASSET_TYPE_MATERIAL, code).material; });
  model.collSurfaces = LoadInlineStruct<XModelCollSurface>(
      U32(image, 152), 4, collCount, 44, "collision surfaces", [](XModelCollSurface &surf, const uint8_t *surfImage) {
        const uint32_t numTris = U32(surfImage, 4);
        // numTris is kept as a signed int, so larger counts are refused before the cast.
        if (numTris > 0x7FFFFFFF) DB_CorruptFile("collision triangles");
        surf.numTris = static_cast<int>(numTris);
        for (int k = 0; k < 3; ++k) {
          surf.mins[k] = F32(surfImage, 8 + 4 * k);
          surf.maxs[k] = F32(surfImage, 20 + 4 * k);
        }
        surf.boneIndex = I32(surfImage, 32);
        surf.contents = I32(surfImage, 36);
        surf.surfaceFlags = I32(surfImage, 40);
        surf.tris =
            reinterpret_cast<XModelCollTri *>(LoadInline(U32(surfImage, 0), 4, numTris, 48, "collision triangles"));
      });
  // A surface whose bone lies outside the skeleton would index past the bone arrays in traces.
  for (int i = 0; i < model.numCollSurfaces; ++i)
    if (model.collSurfaces &&
        (model.collSurfaces[i].boneIndex < 0 || model.collSurfaces[i].boneIndex >= model.numBones))
      DB_CorruptFile("collision surface bone");
  // Sized by the model's own bone count, with 40 bytes for each bone.
  model.boneVolumes =
      reinterpret_cast<XModelBoneVolume *>(LoadInline(U32(image, 164), 4, model.numBones, 40, "bone data"));
  model.physPreset = LoadAssetRef(ASSET_TYPE_PHYSPRESET, U32(image, 212)).physPreset;
  model.physCollmap = Load_CollisionGeomList(U32(image, 216));
  model.collmap = Load_CollisionGeomList(U32(image, 220));
  model.physConstraints = LoadAssetRef(ASSET_TYPE_PHYSCONSTRAINTS, U32(image, 224)).physConstraints;
  return model;
}

PhysPreset Load_PhysPreset(const uint8_t *image) {
  // All numbers are copied first and the two strings loaded last, the name before the sound
  // prefix.
  PhysPreset preset{};
  preset.mass = F32(image, 4);
  preset.bounce = F32(image, 8);
  preset.friction = F32(image, 12);
  preset.isFrictionInfinity = I32(image, 16);
  preset.bulletForceScale = F32(image, 20);
  preset.explosiveForceScale = F32(image, 24);
  preset.piecesSpreadFraction = F32(image, 32);
  preset.piecesUpwardVelocity = F32(image, 36);
  preset.canFloat = I32(image, 40);
  preset.gravityScale = F32(image, 44);
  preset.name = LoadString(U32(image, 0));
  preset.sndAliasPrefix = LoadString(U32(image, 28));
  return preset;
}

// One 152-byte slot. The script names are 16-bit values passed through ScriptString, the bone
// names are string codes, and raw keeps the slot as the image has it.
void Load_PhysConstraint(phys_constraint_t &constraint, const uint8_t *image) {
  memcpy(constraint.raw, image, sizeof(constraint.raw));
  constraint.type = I32(image, 4);
  constraint.scrName1 = ScriptString(U16(image, 0));
  constraint.scrName2 = ScriptString(U16(image, 16));
  constraint.bone1_name = LoadString(U32(image, 20));
  constraint.scrName3 = ScriptString(U16(image, 32));
  constraint.bone2_name = LoadString(U32(image, 36));
  constraint.material = LoadAssetRef(ASSET_TYPE_MATERIAL, U32(image, 140)).material;
}

phys_constraints_t Load_PhysConstraints(const uint8_t *image) {
  phys_constraints_t set{};
  set.name = LoadString(U32(image, 0));
  set.count = U32(image, 4);
  // The image has a fixed number of slots, so all of them are loaded whatever count says. Slot 1
  // starts at 8 + 152 = 160.
  for (int i = 0; i < PHYS_CONSTRAINT_COUNT; ++i) Load_PhysConstraint(set.constraints[i], image + 8 + i * 152);
  return set;
}

// Marks the script strings that Load_XAnim remapped, those of the bones and those of the
// notetracks. Either array may be null.
void Mark_XAnim(const XAnimRecord *anim) {
  if (anim->boneNames) MarkScriptStrings(anim->boneNames, anim->numBones);
  if (anim->notetracks)
    for (int i = 0; i < anim->notetrackCount; ++i) MarkScriptString(anim->notetracks[i].name);
}

// Covers the three script names and the material. The two bone names are ordinary strings and are
// not marked here.
void Mark_PhysConstraint(const phys_constraint_t &constraint) {
  MarkScriptString(constraint.scrName1);
  MarkScriptString(constraint.scrName2);
  MarkScriptString(constraint.scrName3);
  MarkHeader(ASSET_TYPE_MATERIAL, constraint.material);
}

// Goes over every slot, as Load_PhysConstraints does, and does not consult count.
void Mark_PhysConstraints(const phys_constraints_t *constraints) {
  for (const phys_constraint_t &constraint : constraints->constraints) Mark_PhysConstraint(constraint);
}

// Marks bone names and the assets the model refers to directly. The materials array holds
// numSurfaces entries, the count it was loaded with.
void Mark_XModel(const XModel *model) {
  if (model->boneNames) MarkScriptStrings(model->boneNames, model->numBones);
  if (model->materials)
    for (int i = 0; i < model->numSurfaces; ++i) MarkHeader(ASSET_TYPE_MATERIAL, model->materials[i]);
  MarkHeader(ASSET_TYPE_PHYSPRESET, model->physPreset);
  MarkHeader(ASSET_TYPE_PHYSCONSTRAINTS, model->physConstraints);
}
