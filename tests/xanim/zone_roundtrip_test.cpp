// A model and an animation read from loose files, written by the zone writer and loaded back from
// the fast file give the same records.
#include <cstring>
#include <map>

#include "collision/collision_public.h"
#include "fixtures/db_fixture.h"
#include "fixtures/model_fixture.h"
#include "gfx/gfx_public.h"
#include "xanim/xanim_public.h"
#include "xanim/xanim_tracks.h"
#include "zonewriter/zone_writer_model.h"

using namespace zonewriter;

namespace {

// Copies size raw bytes from an array. A null pointer gives size zero bytes instead, so a
// descriptor array keeps the length its counts promise even where the record has no data.
template <typename T>
std::vector<uint8_t> Bytes(const T *p, size_t size) {
  const uint8_t *b = reinterpret_cast<const uint8_t *>(p);
  return p ? std::vector<uint8_t>(b, b + size) : std::vector<uint8_t>(size, 0);
}

// The records hold script string ids; the descriptors and the zone's string list take the text
// behind them.
const char *Text(uint16_t id) { return Scr_StringIdToText(id, SCRIPTINSTANCE_SERVER); }

// Turns a loaded model back into the writer's input by copying its arrays out. It also registers
// the bone names with the zone as it goes, so it has to run before the zone is built.
XModelDesc DescribeModel(const XModel &m, ZoneWriter &zone) {
  XModelDesc d;
  d.name = m.name;
  d.numBones = m.numBones;
  d.numRootBones = m.numRootBones;
  d.hasDeformedSurfaces = m.hasDeformedSurfaces;
  d.boneNames = std::make_shared<std::vector<std::string>>();
  for (int b = 0; b < m.numBones; ++b) {
    d.boneNames->push_back(Text(m.boneNames[b]));
    zone.AddScriptString(Text(m.boneNames[b]));
  }
  // Root bones have no parent, so the parent, rotation and offset arrays cover just the remaining
  // bones, while the last three arrays cover all bones. With 3 bones and 1 root, child is 2 and
  // the rotations take 16 bytes.
  const size_t child = m.numBones - m.numRootBones;
  d.boneData = BoneArraysDesc{Bytes(m.parentOffsets, child),       Bytes(m.localRotations, 8 * child),
                              Bytes(m.localOffsets, 16 * child),   Bytes(m.boneHitClasses, m.numBones),
                              Bytes(m.basePose, 32u * m.numBones), Bytes(m.boneVolumes, 40u * m.numBones)};
  // Surfaces whose materials share a name share one descriptor through this map, so a material is
  // described once however many surfaces use it.
  std::map<std::string, std::shared_ptr<MaterialDesc>> materials;
  for (int i = 0; i < m.numSurfaces; ++i) {
    const XSurface &s = m.surfaces[i];
    SurfaceDesc sd;
    sd.mode = s.surfaceMode;
    sd.deformed = s.deformed;
    sd.baseTriIndex = s.baseTriIndex;
    sd.baseVertIndex = s.baseVertIndex;
    for (int k = 0; k < 4; ++k) sd.partBits[k] = s.partBits[k];
    sd.vertCount = s.vertCount;
    sd.triCount = s.triCount;
    size_t words = 0;
    for (int k = 0; k < 4; ++k) {
      sd.blendCount[k] = static_cast<uint16_t>(s.blendInfo.counts[k]);
      // An entry of group k takes 1 + 2k words, that is 1, 3, 5 or 7. Counts of {2, 1, 0, 0} give
      // 2 * 1 + 1 * 3 = 5 words to copy below.
      words += (1 + 2 * k) * sd.blendCount[k];
    }
    if (s.blendInfo.blendData) sd.blendData.assign(s.blendInfo.blendData, s.blendInfo.blendData + words);
    sd.verts = Bytes(s.verts, 32u * s.vertCount);
    for (int r = 0; r < s.numRigidLists; ++r) {
      const XRigidVertList &l = s.rigidLists[r];
      sd.rigidLists.push_back({l.boneOffset, l.vertCount, l.triOffset, l.triCount});
    }
    sd.triIndices.assign(s.triIndices, s.triIndices + 3 * s.triCount);
    d.surfaces.push_back(sd);
    auto &material = materials[m.materials[i]->name];
    if (!material) {
      material = std::make_shared<MaterialDesc>();
      material->name = m.materials[i]->name;
    }
    d.materials.push_back(Ref(material, true));
  }
  for (int i = 0; i < m.numCollSurfaces; ++i) {
    const XModelCollSurface &c = m.collSurfaces[i];
    d.collisionSurfaces.push_back(Bytes(c.tris, 48u * c.numTris));
    CollSurfaceHeaderDesc h;
    for (int k = 0; k < 3; ++k) {
      h.mins[k] = c.mins[k];
      h.maxs[k] = c.maxs[k];
    }
    h.boneIndex = c.boneIndex;
    h.contents = c.contents;
    h.surfaceFlags = c.surfaceFlags;
    d.collisionHeaders.push_back(h);
  }
  for (int i = 0; i < 4; ++i) {
    const XModelLod &l = m.lods[i];
    d.lods[i] = LodDesc{l.dist,
                        l.numSurfaces,
                        l.firstSurface,
                        {l.partBits[0], l.partBits[1], l.partBits[2], l.partBits[3]},
                        l.lodIndex};
  }
  d.contents = m.contents;
  d.radius = m.radius;
  for (int k = 0; k < 3; ++k) {
    d.mins[k] = m.mins[k];
    d.maxs[k] = m.maxs[k];
  }
  d.numLods = m.numLods;
  d.collisionLod = m.collisionLod;
  d.memUsage = m.memUsage;
  d.flags = m.flags;
  d.isDefault = m.isDefault;
  return d;
}

// Does for an animation what DescribeModel does for a model, adding bone and note names to the
// zone. Key streams with a zero count are left unset rather than set to empty vectors, while names
// and notify are set even when they have no entries.
XAnimDesc DescribeAnim(const XAnimRecord &a, ZoneWriter &zone) {
  XAnimDesc d;
  d.name = a.name;
  d.frameCount = a.lastFrame;
  d.header16[0] = a.looping;
  d.header16[1] = a.hasDelta;
  memcpy(&d.header16[2], a.boneCounts, 9);
  d.header16[13] = a.kind;
  d.header16[14] = a.isDefault;
  d.framerate = a.framerate;
  d.frequency = a.frequency;
  d.names = std::vector<std::string>();
  for (int b = 0; b < a.numBones; ++b) {
    d.names->push_back(Text(a.boneNames[b]));
    zone.AddScriptString(Text(a.boneNames[b]));
  }
  d.notify = std::vector<std::pair<std::string, float>>();
  for (int n = 0; n < a.notetrackCount; ++n) {
    d.notify->emplace_back(Text(a.notetracks[n].name), a.notetracks[n].time);
    zone.AddScriptString(Text(a.notetracks[n].name));
  }
  if (a.keyByteCount) d.byteData = std::vector<uint8_t>(a.keyBytes, a.keyBytes + a.keyByteCount);
  if (a.keyShortCount) d.shortData = std::vector<uint16_t>(a.keyShorts, a.keyShorts + a.keyShortCount);
  if (a.transRangeCount) {
    d.intData = std::vector<int32_t>(a.transRangeCount);
    memcpy(d.intData->data(), a.transRanges, 4u * a.transRangeCount);
  }
  if (a.keyValue16Count) {
    d.shortData2 = std::vector<uint16_t>(a.keyValue16Count);
    memcpy(d.shortData2->data(), a.keyValues16, 2u * a.keyValue16Count);
  }
  if (a.keyValue8Count) d.byteData2 = std::vector<uint8_t>(a.keyValues8, a.keyValues8 + a.keyValue8Count);
  if (a.bigFrameCount) d.indices = std::vector<uint16_t>(a.bigFrameLists, a.bigFrameLists + a.bigFrameCount);
  // Frame numbers take one byte up to a last frame of 255 and two bytes beyond it. The frame lists
  // are untyped pointers, so the wrong width would read wrong numbers: a last frame of 4 reads
  // bytes, one of 300 reads 16-bit values.
  const bool wide = a.lastFrame > 255;
  if (a.deltaPart) {
    DeltaPartDesc part;
    if (const XAnimDeltaTrans *t = a.deltaPart->trans) {
      DeltaTransDesc td;
      td.size = t->lastKey;
      td.smallTrans = t->smallTrans;
      memcpy(td.frame0.data(), t->frame0, 12);
      memcpy(td.minsAndFrameSize.data(), t->mins, 12);
      memcpy(td.minsAndFrameSize.data() + 3, t->size, 12);
      // lastKey is the index of the last key, so the count is one more: 1 means two keys. A
      // lastKey of 0 leaves just the value in frame0, and then neither frames nor values are read.
      const size_t n = t->lastKey + 1u;
      for (size_t i = 0; t->lastKey && i < n; ++i)
        td.indices.push_back(wide ? static_cast<const uint16_t *>(t->frames)[i]
                                  : static_cast<const uint8_t *>(t->frames)[i]);
      // A key is three components, one byte each when smallTrans is set and two bytes otherwise.
      if (t->lastKey) td.frames = Bytes(static_cast<const uint8_t *>(t->values), n * (t->smallTrans ? 3 : 6));
      part.trans = td;
    }
    if (const XAnimDeltaQuat *q = a.deltaPart->quat) {
      DeltaQuatDesc qd;
      qd.size = q->lastKey;
      qd.frame0 = {q->frame0[0], q->frame0[1]};
      const size_t n = q->lastKey + 1u;
      for (size_t i = 0; q->lastKey && i < n; ++i)
        qd.indices.push_back(wide ? static_cast<const uint16_t *>(q->frames)[i]
                                  : static_cast<const uint8_t *>(q->frames)[i]);
      if (q->lastKey) qd.frames = Bytes(q->values, n * 4);
      part.quat = qd;
    }
    d.deltaPart = part;
  }
  return d;
}

// Compares count elements of T byte by byte, so floats must match in their bits and 0.0 differs
// from -0.0. Zero elements pass without a look at the pointers, which may then be null. A failing
// ASSERT leaves just this helper; the calling test goes on.
template <typename T>
void ExpectSameArray(const T *a, const T *b, size_t count, const char *what) {
  if (!count) return;
  ASSERT_TRUE(a && b) << what;
  EXPECT_EQ(memcmp(a, b, sizeof(T) * count), 0) << what;
}

class ZoneRoundTrip : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    // A dvar that is already registered is left as it is and may hold another value, so both are
    // set explicitly afterwards instead of relying on the registered default.
    if (!Dvar_FindVar("useFastFile")) Dvar_RegisterBool("useFastFile", false, DVAR_INIT, "Load from fast files");
    if (!Dvar_FindVar("dedicated")) Dvar_RegisterInt("dedicated", 0, 0, 2, 0, "Dedicated server");
    Dvar_SetBoolByName("useFastFile", false);
    Dvar_SetIntByName("dedicated", 0);
  }
  fixtures::GameFiles files_;
};

// Loads both assets from loose files, describes the loaded records, writes the descriptions into a
// zone, loads that and compares the two sets of records. Checks against the loose record are
// joined by fixed numbers, which catch a value that is wrong in both.
TEST_F(ZoneRoundTrip, LooseModelAndAnimationMatchTheirFastFileRecords) {
  modelwriter::Model rig = fixtures::ThreeBoneRig("rig_zone");
  rig.lods[0].surfaces.push_back(fixtures::WeightedSurface());
  // Copied after the weighted surface is added, so both levels hold the same surfaces. That gives
  // the 8 surfaces expected below, four per level.
  rig.lods[1] = rig.lods[0];
  rig.lods[1].surfsName = "rig_zone_lod1";
  rig.lods[1].dist = 500;
  fixtures::WriteModel("rig_zone", rig);
  XModel *loose = XModelFindOrLoad("rig_zone", XModelHunkAlloc, XModelHunkAlloc);
  // A default record could survive the round trip too, so without this check a failed load of the
  // loose file might go unnoticed.
  ASSERT_EQ(loose->isDefault, 0);

  modelwriter::Anim anim;
  anim.frameCount = 5;
  anim.delta = true;
  // Two keys at frames 0 and 4 give the delta rotation the lastKey of 1 checked near the end; a
  // single key would leave no key values to compare.
  anim.deltaRot.keys = {{0, 0, 100}, {0, 0, 200}};
  anim.deltaRot.frames = {0, 4};
  anim.deltaTrans.count = 2;
  anim.deltaTrans.small = false;
  anim.deltaTrans.frames = {0, 4};
  anim.deltaTrans.size = {1, 1, 1};
  anim.deltaTrans.keys = {{1, 2, 3}, {4, 5, 6}};
  modelwriter::AnimBone spin;
  spin.name = "j_hip";
  spin.simple = true;
  spin.rot.keys = {{0, 0, 0}, {0, 0, 1000}, {0, 0, 2000}};
  spin.rot.frames = {0, 2, 4};
  spin.trans.count = 1;
  spin.trans.constant = {0, 0, 10};
  modelwriter::AnimBone knee;
  knee.name = "j_knee";
  knee.rot.keys = {{100, 200, 300}};
  anim.bones = {spin, knee};
  anim.notetracks = {{"step", 2}};
  fixtures::WriteAnim("walk_zone", anim);
  XAnimRecord *looseAnim = XAnimFindData("walk_zone", XModelHunkAlloc);
  ASSERT_EQ(looseAnim->isDefault, 0);

  ZoneWriter w;
  w.AddScriptString("");
  // The descriptions come first because making them also fills the zone's string list. The
  // callbacks below capture them by reference, so both must stay alive for as long as the writer
  // may call those.
  const XModelDesc modelDesc = DescribeModel(*loose, w);
  const XAnimDesc animDesc = DescribeAnim(*looseAnim, w);
  w.AddAsset(ASSET_TYPE_XMODEL, [&](StreamWriter &s) { WriteXModel(s, modelDesc); });
  w.AddAsset(ASSET_TYPE_XANIM, [&](StreamWriter &s) { WriteXAnim(s, animDesc); });
  ASSERT_EQ(LoadDirect(w.Build()), "");

  const XModel *fast = DB_FindXAssetHeader(ASSET_TYPE_XMODEL, "rig_zone", false, 0).model;
  ASSERT_TRUE(fast);
  EXPECT_STREQ(fast->name, loose->name);
  EXPECT_EQ(fast->numBones, loose->numBones);
  EXPECT_EQ(fast->numRootBones, loose->numRootBones);
  EXPECT_EQ(fast->hasDeformedSurfaces, 1);
  // These are script string ids, not text: equal bytes mean that each name resolved to the same id
  // on both paths.
  ExpectSameArray(fast->boneNames, loose->boneNames, loose->numBones, "bone names");
  const int child = loose->numBones - loose->numRootBones;
  ExpectSameArray(fast->parentOffsets, loose->parentOffsets, child, "parents");
  // Both forms group their bones for the skeleton alike.
  ASSERT_GT(loose->numBoneGroups, 0);
  EXPECT_EQ(fast->numBoneGroups, loose->numBoneGroups);
  ExpectSameArray(reinterpret_cast<const uint8_t *>(fast->boneGroups),
                  reinterpret_cast<const uint8_t *>(loose->boneGroups),
                  sizeof(XModelBoneGroup) * loose->numBoneGroups, "bone groups");
  ExpectSameArray(fast->localRotations, loose->localRotations, 4 * child, "rotations");
  // Offsets lie 12 bytes apart in both forms.
  ExpectSameArray(fast->localOffsets, loose->localOffsets, 3 * child, "offsets");
  ExpectSameArray(fast->boneHitClasses, loose->boneHitClasses, loose->numBones, "classes");
  ExpectSameArray(fast->basePose, loose->basePose, loose->numBones, "base pose");
  ExpectSameArray(fast->boneVolumes, loose->boneVolumes, loose->numBones, "volumes");
  ASSERT_EQ(fast->numSurfaces, loose->numSurfaces);
  EXPECT_EQ(fast->numSurfaces, 8);
  for (int i = 0; i < loose->numSurfaces; ++i) {
    SCOPED_TRACE(i);
    const XSurface &a = fast->surfaces[i], &b = loose->surfaces[i];
    EXPECT_EQ(a.surfaceMode, b.surfaceMode);
    EXPECT_EQ(a.deformed, b.deformed);
    EXPECT_EQ(a.vertCount, b.vertCount);
    EXPECT_EQ(a.triCount, b.triCount);
    EXPECT_EQ(a.baseTriIndex, b.baseTriIndex);
    EXPECT_EQ(a.baseVertIndex, b.baseVertIndex);
    ExpectSameArray(a.partBits, b.partBits, 4, "part bits");
    ExpectSameArray(a.blendInfo.counts, b.blendInfo.counts, 4, "blend counts");
    ExpectSameArray(a.verts, b.verts, b.vertCount, "verts");
    ExpectSameArray(a.triIndices, b.triIndices, 3u * b.triCount, "triangles");
    // Stops the test on a mismatch, since the loop below indexes both lists with one count.
    ASSERT_EQ(a.numRigidLists, b.numRigidLists);
    for (int r = 0; r < b.numRigidLists; ++r) {
      EXPECT_EQ(a.rigidLists[r].boneOffset, b.rigidLists[r].boneOffset);
      EXPECT_EQ(a.rigidLists[r].triCount, b.rigidLists[r].triCount);
    }
    // Rigid surfaces are skipped, since the fixed count of ten elements would read blend data they
    // may not have.
    if (b.deformed) ExpectSameArray(a.blendInfo.blendData, b.blendInfo.blendData, 10, "blend data");
    EXPECT_STREQ(fast->materials[i]->name, loose->materials[i]->name);
  }
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(fast->lods[i].dist, loose->lods[i].dist);
    EXPECT_EQ(fast->lods[i].numSurfaces, loose->lods[i].numSurfaces);
    EXPECT_EQ(fast->lods[i].firstSurface, loose->lods[i].firstSurface);
    ExpectSameArray(fast->lods[i].partBits, loose->lods[i].partBits, 4, "lod part bits");
  }
  ASSERT_EQ(fast->numCollSurfaces, loose->numCollSurfaces);
  EXPECT_EQ(fast->collSurfaces[0].boneIndex, loose->collSurfaces[0].boneIndex);
  EXPECT_EQ(fast->collSurfaces[0].maxs[2], loose->collSurfaces[0].maxs[2]);
  ExpectSameArray(fast->collSurfaces[0].tris, loose->collSurfaces[0].tris, 12, "collision triangles");
  EXPECT_EQ(fast->contents, loose->contents);
  EXPECT_EQ(fast->radius, loose->radius);
  ExpectSameArray(fast->mins, loose->mins, 3, "mins");
  ExpectSameArray(fast->maxs, loose->maxs, 3, "maxs");
  EXPECT_EQ(fast->numLods, 2);
  EXPECT_EQ(fast->collisionLod, loose->collisionLod);
  EXPECT_EQ(fast->memUsage, loose->memUsage);
  // The fast-file record traces as the loose one does.
  const float start[3] = {20, 0, 30}, end[3] = {20, 0, 0};
  trace_t t1{}, t2{};
  // Both traces start at fraction 1, the full line; a zero-initialised result would begin as if
  // blocked at the start.
  t1.fraction = t2.fraction = 1;
  EXPECT_EQ(XModelTraceLine(start, end, fast, &t1, -1), 2);
  EXPECT_EQ(XModelTraceLine(start, end, loose, &t2, -1), 2);
  EXPECT_EQ(t1.fraction, t2.fraction);

  const XAnimRecord *fastAnim = DB_FindXAssetHeader(ASSET_TYPE_XANIM, "walk_zone", false, 0).xanim;
  ASSERT_TRUE(fastAnim);
  const XAnimRecord &a = *fastAnim, &b = *looseAnim;
  EXPECT_EQ(a.lastFrame, b.lastFrame);
  EXPECT_EQ(a.looping, b.looping);
  EXPECT_EQ(a.hasDelta, 1);
  ExpectSameArray(a.boneCounts, b.boneCounts, 9, "bone counts");
  EXPECT_EQ(a.numBones, 2);
  // The animation was given one note, step, yet the loaded record is expected to hold two. The
  // loop below compares them with the loose record's.
  EXPECT_EQ(a.notetrackCount, 2);
  EXPECT_EQ(a.framerate, b.framerate);
  EXPECT_EQ(a.frequency, b.frequency);
  ExpectSameArray(a.boneNames, b.boneNames, b.numBones, "anim bone names");
  for (int n = 0; n < b.notetrackCount; ++n) {
    EXPECT_EQ(a.notetracks[n].name, b.notetracks[n].name);
    EXPECT_EQ(a.notetracks[n].time, b.notetracks[n].time);
  }
  EXPECT_EQ(a.keyByteCount, b.keyByteCount);
  ExpectSameArray(a.keyBytes, b.keyBytes, b.keyByteCount, "key bytes");
  ExpectSameArray(a.keyShorts, b.keyShorts, b.keyShortCount, "key shorts");
  ExpectSameArray(a.transRanges, b.transRanges, b.transRangeCount, "ranges");
  ExpectSameArray(a.keyValues16, b.keyValues16, b.keyValue16Count, "values16");
  ASSERT_TRUE(a.deltaPart && a.deltaPart->quat && a.deltaPart->trans);
  EXPECT_EQ(a.deltaPart->quat->lastKey, 1);
  ExpectSameArray(a.deltaPart->quat->values, b.deltaPart->quat->values, 4, "delta rotation");
  // Two keys of 6 bytes each, since the translation was written with small off.
  ExpectSameArray(static_cast<const uint8_t *>(a.deltaPart->trans->values),
                  static_cast<const uint8_t *>(b.deltaPart->trans->values), 12, "delta translation");
  // Two frame numbers of one byte each, as the last frame is below 256.
  ExpectSameArray(static_cast<const uint8_t *>(a.deltaPart->trans->frames),
                  static_cast<const uint8_t *>(b.deltaPart->trans->frames), 2, "delta frames");
  // Both carry the tracks decoded from their own streams.
  ASSERT_TRUE(a.tracks && b.tracks);
  EXPECT_TRUE(xtracks::StillMatches(a.tracks->image, &a));
  EXPECT_TRUE(xtracks::StillMatches(b.tracks->image, &b));
  EXPECT_EQ(a.tracks->timelineCount, b.tracks->timelineCount);
  ExpectSameArray(a.tracks->counts, b.tracks->counts, 9, "track counts");
  EXPECT_EQ(a.tracks->exclusive, b.tracks->exclusive);
  // Comes after the last read of fast and fastAnim, which were found through the load that is
  // undone here.
  UnloadDirect();
}

}  // namespace
