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
  uint16_t vertCount = 0, triCount = 0;
  std::array<uint16_t, 4> blendCount{};
  std::vector<uint16_t> blendData;                           // c1 + 3 c2 + 5 c3 + 7 c4
  std::vector<uint8_t> verts;                                // 32 bytes each
  std::vector<std::shared_ptr<SurfaceTreeDesc>> rigidTrees;  // one rigid list per tree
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

struct XModelDesc {
  std::string name;
  uint8_t numBones = 0, numRootBones = 0;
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
