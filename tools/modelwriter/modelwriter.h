#pragma once
// Writes loose model files (xmodel, xmodelparts, xmodelsurfs, xmodelpieces) and animation files
// (xanim) from plain descriptions, byte for byte in the formats the loaders read.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace modelwriter {

using Bytes = std::vector<uint8_t>;

// ---- Models -----------------------------------------------------------------------------------

struct Bone {
  std::string name;
  int parent = -1;  // -1: a root bone (roots come first)
  std::array<float, 3> offset{};
  std::array<int16_t, 3> rotation{};  // quaternion x, y, z scaled by 32767
  uint8_t hitClass = 0;
  std::array<float, 3> volumeMins{}, volumeMaxs{};
};

struct Vertex {
  std::array<float, 3> pos{};
  std::array<float, 3> normal{0, 0, 1};
  std::array<uint8_t, 4> color{255, 255, 255, 255};
  std::array<float, 2> st{};
  std::array<float, 3> binormal{0, 1, 0};
  std::array<float, 3> tangent{1, 0, 0};
  int bone = 0;                                   // ignored for a single rigid run
  std::vector<std::pair<int, uint16_t>> weights;  // extra weights (bone, weight)
};

struct RigidRun {
  uint16_t vertCount;
  uint16_t bone;
};

struct Surface {
  uint8_t mode = 0;
  std::vector<RigidRun> runs;  // a single run covering every vertex makes the short vertex form
  int extraWeightTotal = -1;   // -1: the count of the vertices' weights
  std::vector<Vertex> verts;
  std::vector<std::array<uint16_t, 3>> tris;
  std::string material = "$default";
};

struct CollSurface {
  std::vector<std::array<float, 12>> tris;  // plane, s axis, t axis
  std::array<float, 3> mins{}, maxs{};
  int bone = 0;
  int contents = 1;
  int surfaceFlags = 0;
};

struct Lod {
  float dist = 0;
  std::string surfsName;  // empty: absent
  std::vector<Surface> surfaces;
};

struct Model {
  uint16_t version = 25;
  uint16_t partsVersion = 25;
  uint16_t surfsVersion = 25;
  uint8_t flags = 0;
  float radius = 0;
  std::string physPreset, physConstraints;
  std::array<Lod, 4> lods;
  int collisionLod = 0;
  std::vector<CollSurface> collSurfaces;
  std::vector<Bone> bones;
  uint8_t keepOffsets = 1;
};

// A triangle of a collision surface with corners a, b, c (plane facing by the winding a, b, c
// counter-clockwise seen from the front).
std::array<float, 12> CollTri(const std::array<float, 3> &a, const std::array<float, 3> &b,
                              const std::array<float, 3> &c);
// A closed box of 12 triangles facing out, bound to a bone.
CollSurface CollBox(const std::array<float, 3> &mins, const std::array<float, 3> &maxs, int bone, int contents = 1);
// A box surface of 24 vertices and 12 triangles, rigid on one bone.
Surface BoxSurface(const std::array<float, 3> &mins, const std::array<float, 3> &maxs, int bone,
                   const std::string &material = "$default");

// A box surface skinned between two bones: the corners at the minimum x on the near bone, those at
// the maximum x on the far bone.
Surface SkinnedBoxSurface(const std::array<float, 3> &mins, const std::array<float, 3> &maxs, int nearBone,
                          int farBone, const std::string &material = "$default");

Bytes WriteXModelFile(const Model &m);
Bytes WriteXModelParts(const Model &m);
Bytes WriteXModelSurfs(const Lod &lod, uint16_t version = 25);

struct Piece {
  std::string model;
  std::array<float, 3> offset{};
};
Bytes WriteXModelPieces(const std::vector<Piece> &pieces, int16_t version = 1);

// Every file of a model keyed by game path: "xmodel/<name>", "xmodelparts/<LOD-0 file>" and one
// "xmodelsurfs/<file>" per present LOD.
std::map<std::string, Bytes> ModelFiles(const std::string &name, const Model &m);

// ---- Animations -------------------------------------------------------------------------------

// A track: no keys, one constant key, or keyed with a frame list (written only when it holds
// fewer keys than the key frame count).
struct RotTrack {
  std::vector<uint16_t> frames;
  std::vector<std::array<int16_t, 3>> keys;  // x, y, z (z alone for a z-only bone)
};
struct TransTrack {
  std::vector<uint16_t> frames;
  bool small = true;
  std::array<float, 3> mins{}, size{};
  std::vector<std::array<uint16_t, 3>> keys;  // keyed values, or unused for a constant
  std::array<float, 3> constant{};
  int count = 0;  // 0 none, 1 constant, else the number of keys
};

struct AnimBone {
  std::string name;
  bool flip = false;
  bool simple = false;  // rotates about z only
  RotTrack rot;
  TransTrack trans;
};

struct Anim {
  int16_t version = 17;
  uint16_t frameCount = 2;
  bool looping = false;
  bool delta = false;
  uint8_t kind = 0;
  int16_t fps = 30;
  RotTrack deltaRot;  // z only
  TransTrack deltaTrans;
  std::vector<AnimBone> bones;
  std::vector<std::pair<std::string, uint16_t>> notetracks;
};

// The key frame count: one more for a looping animation.
int KeyFrameCount(const Anim &a);
Bytes WriteXAnimFile(const Anim &a);

// ---- Text descriptions ------------------------------------------------------------------------

// Builds the files a description names, keyed by game path ("" and the error on failure).
// Lines: "model <name>", "bone <name> <parent|-> <x y z> [class <n>] [volume <x y z> <x y z>]",
// "box <bone> <x y z> <x y z> [material <name>]", "collbox <bone> <x y z> <x y z>",
// "skinbox <near bone> <far bone> <x y z> <x y z> [material <name>]",
// "lod <dist> <file>", "anim <name> <frames> [looping] [fps <n>]",
// "track <bone> [simple] rot <x y z>... | trans <x y z>...", "delta trans <x y z> <x y z>",
// "note <name> <frame>"; '#' starts a comment.
bool BuildFromText(const std::string &text, std::map<std::string, Bytes> *files, std::string *error);

}  // namespace modelwriter
