#pragma once
// Zone writer: animations, models, physics presets and physics constraint sets.
#include <array>

#include "zonewriter/zone_writer_gfx.h"

namespace zonewriter {

struct DeltaTransDesc {
  uint16_t size = 0;
  bool smallTrans = false;
  std::array<float, 3> frame0{};            // size 0
  std::array<float, 6> minsAndFrameSize{};  // size above 0
  std::vector<uint16_t> indices;            // size + 1
  bool hasFrames = true;
  std::vector<uint8_t> frames;  // (size + 1) * 3 with smallTrans, else * 6
};
struct DeltaQuatDesc {
  uint16_t size = 0;
  std::array<int16_t, 2> frame0{};
  std::vector<uint16_t> indices;
  bool hasFrames = true;
  std::vector<uint8_t> frames;  // (size + 1) * 4
};
struct DeltaPartDesc {
  std::optional<DeltaTransDesc> trans;
  std::optional<DeltaQuatDesc> quat;
};

struct XAnimDesc {
  std::string name;
  uint16_t frameCount = 1;
  // Bytes 16..31 of the record (looping, delta, group counts, bone count is set from names,
  // kind, default flag) and the rates at 40 and 44; zero when absent.
  std::array<uint8_t, 16> header16{};
  float framerate = 0, frequency = 0;
  std::optional<std::vector<std::string>> names;  // script strings
  std::optional<std::vector<std::pair<std::string, float>>> notify;
  std::optional<DeltaPartDesc> deltaPart;
  std::optional<std::vector<uint8_t>> byteData, byteData2;
  std::optional<std::vector<uint16_t>> shortData, shortData2;
  std::optional<std::vector<int32_t>> intData, intData2;
  std::optional<std::vector<uint16_t>> indices;  // written 16 bits wide when frameCount > 255
};

struct PhysPresetDesc {
  std::string name;
  float mass = 1;
  std::optional<std::string> sndAliasPrefix;
};

struct PhysConstraintDesc {
  std::string scrName1, scrName2, scrName3;  // script strings ("" is index 0 when listed so)
  int type = 0;
  std::optional<std::string> bone1, bone2;
  AssetRef<MaterialDesc> material;
};
struct PhysConstraintsDesc {
  std::string name;
  std::array<PhysConstraintDesc, 16> constraints;
};

struct SurfaceTreeDesc {
  std::vector<uint8_t> nodes;  // 16 bytes each
  std::vector<uint16_t> leafs;
};
struct SurfaceDesc {
  uint8_t mode = 0, deformed = 0;
  uint16_t baseTriIndex = 0, baseVertIndex = 0;
  std::array<uint32_t, 4> partBits{};
  // boneOffset, vertCount, triOffset, triCount of each rigid list (beside its tree).
  std::vector<std::array<uint16_t, 4>> rigidLists;
  uint16_t vertCount = 0, triCount = 0;
  std::array<uint16_t, 4> blendCount{};
  std::vector<uint16_t> blendData;                           // c1 + 3 c2 + 5 c3 + 7 c4
  std::vector<uint8_t> verts;                                // 32 bytes each
  std::vector<std::shared_ptr<SurfaceTreeDesc>> rigidTrees;  // one rigid list per tree (null: none)
  std::vector<uint16_t> triIndices;                          // three per triangle
};
struct BrushDesc {
  std::array<float, 3> mins{}, maxs{};              // the brush's box, at 0 and 16 of the record
  std::vector<std::array<uint8_t, 20>> sidePlanes;  // one side each
  std::vector<uint8_t> edges;
  std::vector<float> verts;     // three per vertex
  std::vector<uint8_t> planes;  // 20 bytes per side
};
struct GeomListDesc {
  std::vector<std::shared_ptr<BrushDesc>> brushes;  // one geometry each
};

struct LodDesc {
  float dist = 0;
  uint16_t numSurfaces = 0, firstSurface = 0;
  std::array<uint32_t, 4> partBits{};
  uint8_t lodIndex = 0;
};

// The bone arrays' bytes as they stand in the record (zeros of the right sizes when absent).
struct BoneArraysDesc {
  std::vector<uint8_t> parents, rotations, offsets, classes, basePose, volumes;
};

// The plain fields of a collision surface image (bounds, bone, contents, flags).
struct CollSurfaceHeaderDesc {
  std::array<float, 3> mins{}, maxs{};
  int32_t boneIndex = 0, contents = 0, surfaceFlags = 0;
};

struct XModelDesc {
  std::string name;
  uint8_t numBones = 0, numRootBones = 0, hasDeformedSurfaces = 0;
  std::array<LodDesc, 4> lods{};
  int32_t contents = 0;
  float radius = 0;
  std::array<float, 3> mins{}, maxs{};
  int16_t numLods = 0, collisionLod = 0;
  int32_t memUsage = 0;
  uint8_t flags = 0, isDefault = 0;
  std::optional<BoneArraysDesc> boneData;
  std::vector<CollSurfaceHeaderDesc> collisionHeaders;  // one per collision surface when given
  std::shared_ptr<std::vector<std::string>> boneNames;
  bool boneArrays = true;  // parents, rotations, offsets, classes, base pose and bone data coded -1
  std::vector<SurfaceDesc> surfaces;
  std::vector<AssetRef<MaterialDesc>> materials;        // one per surface
  std::vector<std::vector<uint8_t>> collisionSurfaces;  // 48-byte triangles of each
  AssetRef<PhysPresetDesc> physPreset;
  std::shared_ptr<GeomListDesc> collisionGeoms, collisionGeoms2;
  AssetRef<PhysConstraintsDesc> physConstraints;
};

void WriteXAnim(StreamWriter &w, const XAnimDesc &anim);
void WriteXModel(StreamWriter &w, const XModelDesc &model);
void WritePhysPreset(StreamWriter &w, const PhysPresetDesc &preset);
void WritePhysConstraints(StreamWriter &w, const PhysConstraintsDesc &constraints);
// A 152-byte constraint image and its members (shared with the collision map and destructibles).
Record PhysConstraintImage(StreamWriter &w, const PhysConstraintDesc &c, uint32_t codes[3]);
void WritePhysConstraintMembers(StreamWriter &w, const PhysConstraintDesc &c, const uint32_t codes[3]);
void WriteXModelRef(StreamWriter &w, const AssetRef<XModelDesc> &ref, uint32_t code);

}  // namespace zonewriter
