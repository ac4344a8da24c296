/*
 * Serializes models and animations into byte buffers, either from filled-in structures or from a
 * line-based text description. The Write functions append fields in file order through Out, so the
 * order of their calls is the file format. The box and triangle helpers make geometry for them,
 * and ModelFiles gathers the files of one model under their game paths. BuildFromText collects
 * lines into one open model or animation and writes it when the next one begins or the text ends.
 */
#include "modelwriter/modelwriter.h"

#include <cmath>
#include <cstring>
#include <sstream>

namespace modelwriter {
namespace {
// A growing buffer that copies values in the host's byte order, with no padding between fields. An
// empty string still takes one byte, its terminator.
class Out {
 public:
  Bytes bytes;
  void U8(uint8_t v) { bytes.push_back(v); }
  void U16(uint16_t v) { Raw(&v, 2); }
  void I16(int16_t v) { Raw(&v, 2); }
  void I32(int32_t v) { Raw(&v, 4); }
  void F32(float v) { Raw(&v, 4); }
  void Floats(const float *v, int n) { Raw(v, 4u * n); }
  void Str(const std::string &s) {
    Raw(s.data(), s.size());
    U8(0);
  }
  void Raw(const void *p, size_t n) {
    const uint8_t *b = static_cast<const uint8_t *>(p);
    bytes.insert(bytes.end(), b, b + n);
  }
};

using V3 = std::array<float, 3>;
V3 Sub(const V3 &a, const V3 &b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
V3 Cross(const V3 &a, const V3 &b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
float Dot(const V3 &a, const V3 &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V3 Scale(const V3 &a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }

// Corners by bits (x, y, z = bit 0, 1, 2); faces counter-clockwise seen from outside.
const int kFaces[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
// Indexed like kFaces: face 0 uses the corners with bit 0 clear, the minimum x side, so its normal
// is -x. Reordering one table means reordering the other.
const V3 kNormals[6] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};

// Each set bit picks the maximum on its axis: bits 5 gives maximum x, minimum y, maximum z.
V3 Corner(const V3 &mins, const V3 &maxs, int bits) {
  return {bits & 1 ? maxs[0] : mins[0], bits & 2 ? maxs[1] : mins[1], bits & 4 ? maxs[2] : mins[2]};
}

// The list is left out when there are at least as many keys as key frames, since no key's frame
// needs naming then.
void WriteFrames(Out &o, const std::vector<uint16_t> &frames, size_t keys, int keyFrames) {
  if (static_cast<int>(keys) >= keyFrames) return;
  for (uint16_t f : frames) {
    // The width depends on the key frame count, not on the values listed. With 256 key frames the
    // highest index is 255 and fits a byte; with 257 it is 256 and needs two.
    if (keyFrames < 257) o.U8(static_cast<uint8_t>(f));
    else o.U16(f);
  }
}

// The count selects the form: 0 ends the track, 1 is followed by three plain floats with no frame
// list, and more are followed by frames, a size flag, the range and the keys. `count` must equal
// the number of entries in `keys` when it is above 1.
void WriteTrans(Out &o, const TransTrack &t, int keyFrames) {
  o.U16(static_cast<uint16_t>(t.count));
  if (t.count == 0) return;
  if (t.count == 1) {
    o.Floats(t.constant.data(), 3);
    return;
  }
  WriteFrames(o, t.frames, t.count, keyFrames);
  o.U8(t.small ? 1 : 0);
  o.Floats(t.mins.data(), 3);
  o.Floats(t.size.data(), 3);
  for (const auto &k : t.keys)
    for (uint16_t v : k) {
      if (t.small) o.U8(static_cast<uint8_t>(v));
      else o.U16(v);
    }
}

// Unlike a translation, a single rotation key is stored in the same form as many, just without
// frames. A simple track writes z alone, so `simple` must match what the file says about the bone.
void WriteRot(Out &o, const RotTrack &r, bool simple, int keyFrames) {
  o.I16(static_cast<int16_t>(r.keys.size()));
  if (r.keys.size() >= 2) WriteFrames(o, r.frames, r.keys.size(), keyFrames);
  for (const auto &k : r.keys) {
    if (simple) {
      o.I16(k[2]);
    } else {
      o.I16(k[0]);
      o.I16(k[1]);
      o.I16(k[2]);
    }
  }
}
}  // namespace

// Besides the plane, gives two axes that measure a point's place in the triangle. u is
// perpendicular to the edge a-c and scaled to 1 along a-b; v is the reverse. For a = (0,0,0), b =
// (2,0,0), c = (0,4,0), n is (0,0,1), u is (0.5,0,0) and v is (0,0.25,0). The corners must not lie
// on one line, or the divisions have a zero divisor.
std::array<float, 12> CollTri(const V3 &a, const V3 &b, const V3 &c) {
  const V3 e1 = Sub(b, a), e2 = Sub(c, a);
  V3 n = Cross(e1, e2);
  n = Scale(n, 1.0f / std::sqrt(Dot(n, n)));
  const V3 u0 = Cross(e2, n), v0 = Cross(n, e1);
  const V3 u = Scale(u0, 1.0f / Dot(e1, u0)), v = Scale(v0, 1.0f / Dot(e2, v0));
  return {n[0], n[1], n[2], Dot(n, a), u[0], u[1], u[2], Dot(u, a), v[0], v[1], v[2], Dot(v, a)};
}

// Splits each face along the diagonal between its first and third corners, which keeps the winding
// and so the outward normals. The box needs a positive extent on each axis, as CollTri cannot take
// a flat triangle.
CollSurface CollBox(const V3 &mins, const V3 &maxs, int bone, int contents) {
  CollSurface s;
  for (const auto &f : kFaces) {
    const V3 q[4] = {Corner(mins, maxs, f[0]), Corner(mins, maxs, f[1]), Corner(mins, maxs, f[2]),
                     Corner(mins, maxs, f[3])};
    s.tris.push_back(CollTri(q[0], q[1], q[2]));
    s.tris.push_back(CollTri(q[0], q[2], q[3]));
  }
  s.mins = mins;
  s.maxs = maxs;
  s.bone = bone;
  s.contents = contents;
  return s;
}

Surface BoxSurface(const V3 &mins, const V3 &maxs, int bone, const std::string &material) {
  Surface s;
  s.material = material;
  for (int face = 0; face < 6; ++face) {
    // Faces share no vertices because each needs its own normal. Face 2 starts at vertex 8 and
    // gets the triangles 8, 9, 10 and 8, 10, 11.
    const uint16_t base = static_cast<uint16_t>(s.verts.size());
    for (int k = 0; k < 4; ++k) {
      Vertex v;
      v.pos = Corner(mins, maxs, kFaces[face][k]);
      v.normal = kNormals[face];
      // Going round the face, the texture coordinates are (0,0), (1,0), (1,1) and (0,1).
      v.st = {k == 1 || k == 2 ? 1.0f : 0.0f, k >= 2 ? 1.0f : 0.0f};
      v.bone = bone;
      s.verts.push_back(v);
    }
    s.tris.push_back({base, static_cast<uint16_t>(base + 1), static_cast<uint16_t>(base + 2)});
    s.tris.push_back({base, static_cast<uint16_t>(base + 2), static_cast<uint16_t>(base + 3)});
  }
  // One run over all 24 vertices is what lets WriteXModelSurfs choose the short form.
  s.runs = {{static_cast<uint16_t>(s.verts.size()), static_cast<uint16_t>(bone)}};
  return s;
}

// Starts from the rigid box and reassigns the bones. Corner copies maxs[0] unchanged, so comparing
// floats exactly finds the far side reliably. No extra weights are added, so each vertex names a
// single bone.
Surface SkinnedBoxSurface(const V3 &mins, const V3 &maxs, int nearBone, int farBone, const std::string &material) {
  Surface s = BoxSurface(mins, maxs, nearBone, material);
  // The corners at the maximum x follow the far bone; no rigid runs, so every vertex names its own.
  for (Vertex &v : s.verts) v.bone = v.pos[0] >= maxs[0] ? farBone : nearBone;
  s.runs.clear();
  return s;
}

// All four LOD slots get a distance and a name, absent ones with an empty name. The material lists
// further down cover just the named LODs, in the same order, and have one entry per surface. The
// bone volumes at the end have no count of their own.
Bytes WriteXModelFile(const Model &m) {
  Out o;
  o.U16(m.version);
  o.U8(m.flags);
  const float header[6] = {0, 0, 0, m.radius, 0, 0};
  o.Floats(header, 6);
  o.Str(m.physPreset);
  o.Str(m.physConstraints);
  for (const Lod &lod : m.lods) {
    o.F32(lod.dist);
    o.Str(lod.surfsName);
  }
  o.I32(m.collisionLod);
  o.I32(static_cast<int32_t>(m.collSurfaces.size()));
  for (const CollSurface &s : m.collSurfaces) {
    o.I32(static_cast<int32_t>(s.tris.size()));
    for (const auto &t : s.tris) o.Floats(t.data(), 12);
    o.Floats(s.mins.data(), 3);
    o.Floats(s.maxs.data(), 3);
    o.I32(s.bone);
    o.I32(s.contents);
    o.I32(s.surfaceFlags);
  }
  for (const Lod &lod : m.lods) {
    if (lod.surfsName.empty()) continue;
    o.U16(static_cast<uint16_t>(lod.surfaces.size()));
    for (const Surface &s : lod.surfaces) o.Str(s.material);
  }
  for (const Bone &b : m.bones) {
    o.Floats(b.volumeMins.data(), 3);
    o.Floats(b.volumeMaxs.data(), 3);
  }
  return o.bytes;
}

// Counts the bones without a parent at the front of the list as roots. A parentless bone further
// back would be written as a child with parent byte 255, so the roots have to come first.
Bytes WriteXModelParts(const Model &m) {
  Out o;
  o.U16(m.partsVersion);
  int roots = 0;
  while (roots < static_cast<int>(m.bones.size()) && m.bones[roots].parent < 0) ++roots;
  // The child count comes before the root count: five bones with one root give 4, then 1.
  o.I16(static_cast<int16_t>(m.bones.size() - roots));
  o.I16(static_cast<int16_t>(roots));
  // Roots get no parent, offset or rotation here, but the names and hit classes below cover them
  // too.
  for (size_t i = roots; i < m.bones.size(); ++i) {
    const Bone &b = m.bones[i];
    o.U8(static_cast<uint8_t>(b.parent));
    o.Floats(b.offset.data(), 3);
    for (int16_t r : b.rotation) o.I16(r);
  }
  for (const Bone &b : m.bones) o.Str(b.name);
  for (const Bone &b : m.bones) o.U8(b.hitClass);
  o.U8(m.keepOffsets);
  return o.bytes;
}

Bytes WriteXModelSurfs(const Lod &lod, uint16_t version) {
  Out o;
  o.U16(version);
  o.U16(static_cast<uint16_t>(lod.surfaces.size()));
  for (const Surface &s : lod.surfaces) {
    o.U8(s.mode);
    o.U16(0);
    o.U16(static_cast<uint16_t>(s.verts.size()));
    o.U16(static_cast<uint16_t>(s.tris.size()));
    for (const RigidRun &r : s.runs) {
      o.U16(r.vertCount);
      o.U16(r.bone);
    }
    // No count precedes the runs; this zero stands where the next run's vertex count would be.
    o.U16(0);
    // The form is decided from the runs alone. A 24-vertex box with the run {24, bone} is short;
    // the same box with its runs cleared is not, and its weight total and the vertices' own bones
    // are written.
    const bool shortForm = s.runs.size() == 1 && s.runs[0].vertCount == s.verts.size();
    if (!shortForm) {
      int total = 0;
      for (const Vertex &v : s.verts) total += static_cast<int>(v.weights.size());
      o.I16(static_cast<int16_t>(s.extraWeightTotal >= 0 ? s.extraWeightTotal : total));
    }
    for (const Vertex &v : s.verts) {
      o.Floats(v.normal.data(), 3);
      o.Raw(v.color.data(), 4);
      o.Floats(v.st.data(), 2);
      o.Floats(v.binormal.data(), 3);
      o.Floats(v.tangent.data(), 3);
      // The run already names the bone, so the position follows the tangent directly and any
      // weights on the vertex are left out.
      if (shortForm) {
        o.Floats(v.pos.data(), 3);
        continue;
      }
      o.U8(static_cast<uint8_t>(v.weights.size()));
      o.I16(static_cast<int16_t>(v.bone));
      o.Floats(v.pos.data(), 3);
      for (const auto &[bone, weight] : v.weights) {
        o.I16(static_cast<int16_t>(bone));
        o.U16(weight);
      }
    }
    for (const auto &t : s.tris)
      for (uint16_t i : t) o.U16(i);
  }
  return o.bytes;
}

Bytes WriteXModelPieces(const std::vector<Piece> &pieces, int16_t version) {
  Out o;
  o.I16(version);
  o.I16(static_cast<int16_t>(pieces.size()));
  for (const Piece &p : pieces) {
    o.Str(p.model);
    o.Floats(p.offset.data(), 3);
  }
  return o.bytes;
}

// The parts file takes its name from LOD 0's surface file, so without that name no parts file is
// made. LODs that share a file name share one map key, and the last one written wins.
std::map<std::string, Bytes> ModelFiles(const std::string &name, const Model &m) {
  std::map<std::string, Bytes> files;
  files["xmodel/" + name] = WriteXModelFile(m);
  if (!m.lods[0].surfsName.empty()) files["xmodelparts/" + m.lods[0].surfsName] = WriteXModelParts(m);
  for (const Lod &lod : m.lods)
    if (!lod.surfsName.empty()) files["xmodelsurfs/" + lod.surfsName] = WriteXModelSurfs(lod, m.surfsVersion);
  return files;
}

// With 30 frames, a looping animation has key frames 0 to 30 and any other 0 to 29.
int KeyFrameCount(const Anim &a) { return a.looping ? a.frameCount + 1 : a.frameCount; }

// The header stores the plain frame count, while the tracks are laid out by the key frame count,
// one higher when looping. The looping and delta flags occupy bits 0 and 1, and the delta tracks
// are present just when bit 1 is set.
Bytes WriteXAnimFile(const Anim &a) {
  Out o;
  const int keyFrames = KeyFrameCount(a);
  o.I16(a.version);
  o.U16(a.frameCount);
  o.I16(static_cast<int16_t>(a.bones.size()));
  o.U8(static_cast<uint8_t>((a.looping ? 1 : 0) | (a.delta ? 2 : 0)));
  o.U8(a.kind);
  o.I16(a.fps);
  if (a.delta) {
    WriteRot(o, a.deltaRot, true, keyFrames);
    WriteTrans(o, a.deltaTrans, keyFrames);
  }
  // One bit per bone, rounded up to whole bytes: nine bones take two bytes, and bone 10 is bit 2
  // of byte 1. The `simple` bit tells how wide the bone's rotation keys are, so it comes from the
  // same field that WriteRot is given below.
  const size_t bits = (a.bones.size() + 7) / 8;
  if (!a.bones.empty()) {
    std::vector<uint8_t> flip(bits, 0), simple(bits, 0);
    for (size_t i = 0; i < a.bones.size(); ++i) {
      if (a.bones[i].flip) flip[i >> 3] |= 1 << (i & 7);
      if (a.bones[i].simple) simple[i >> 3] |= 1 << (i & 7);
    }
    o.Raw(flip.data(), bits);
    o.Raw(simple.data(), bits);
  }
  for (const AnimBone &b : a.bones) o.Str(b.name);
  for (const AnimBone &b : a.bones) {
    WriteRot(o, b.rot, b.simple, keyFrames);
    WriteTrans(o, b.trans, keyFrames);
  }
  o.U8(static_cast<uint8_t>(a.notetracks.size()));
  for (const auto &[name, frame] : a.notetracks) {
    o.Str(name);
    o.U16(frame);
  }
  return o.bytes;
}

// ---- Text descriptions ------------------------------------------------------------------------

namespace {
// `ok` stays false once a read fails, and later reads on the line return an empty word or zero. A
// branch can therefore read all its values first and leave the check to the end of the loop in
// BuildFromText.
struct Parser {
  std::istringstream line;
  bool ok = true;
  std::string Word() {
    std::string w;
    if (!(line >> w)) ok = false;
    return w;
  }
  float Num() {
    float f = 0;
    if (!(line >> f)) ok = false;
    return f;
  }
  // The braces guarantee that the three reads run from left to right; function arguments would
  // not.
  V3 Vec() { return {Num(), Num(), Num()}; }
};

int FindBone(const std::vector<Bone> &bones, const std::string &name) {
  for (size_t i = 0; i < bones.size(); ++i)
    if (bones[i].name == name) return static_cast<int>(i);
  return -1;
}

// Adds the bone when the name is new, so bones keep the order in which tracks first mention them.
// It returns an index because adding a bone may move the others in memory.
int FindAnimBone(std::vector<AnimBone> &bones, const std::string &name) {
  for (size_t i = 0; i < bones.size(); ++i)
    if (bones[i].name == name) return static_cast<int>(i);
  bones.push_back(AnimBone{});
  bones.back().name = name;
  return static_cast<int>(bones.size() - 1);
}

// Keys given at evenly spread frames from 0 to the last key frame.
std::vector<uint16_t> SpreadFrames(size_t keys, int keyFrames) {
  std::vector<uint16_t> frames;
  // The division rounds down: four keys over 11 key frames fall on 0, 3, 6 and 10. A single key
  // goes to frame 0, which also avoids dividing by zero.
  for (size_t i = 0; i < keys; ++i)
    frames.push_back(static_cast<uint16_t>(keys > 1 ? i * (keyFrames - 1) / (keys - 1) : 0));
  return frames;
}

// Stores each axis as 16-bit steps between its lowest and highest value. An axis running from 0 to
// 65.535 has a step of about 0.001, so the value 10 becomes key 10000. An axis that does not move
// has step 0 and gets key 0 instead of a division by zero. Tracks with fewer than two points
// return before any of this.
TransTrack MakeTrans(const std::vector<V3> &points, int keyFrames) {
  TransTrack t;
  t.count = static_cast<int>(points.size());
  if (points.size() == 1) t.constant = points[0];
  if (points.size() < 2) return t;
  V3 lo = points[0], hi = points[0];
  for (const V3 &p : points)
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], p[k]);
      hi[k] = std::max(hi[k], p[k]);
    }
  t.small = false;
  t.mins = lo;
  for (int k = 0; k < 3; ++k) t.size[k] = (hi[k] - lo[k]) / 65535.0f;
  for (const V3 &p : points) {
    std::array<uint16_t, 3> q{};
    for (int k = 0; k < 3; ++k)
      q[k] = t.size[k] > 0 ? static_cast<uint16_t>(std::lround((p[k] - lo[k]) / t.size[k])) : 0;
    t.keys.push_back(q);
  }
  t.frames = SpreadFrames(points.size(), keyFrames);
  return t;
}
}  // namespace

// At most one model or animation is open at a time, marked by a name that is not empty. On failure
// `files` keeps what was finished before the bad line, while the open item is dropped.
bool BuildFromText(const std::string &text, std::map<std::string, Bytes> *files, std::string *error) {
  std::istringstream in(text);
  std::string raw;
  int lineNo = 0;
  std::string modelName, animName;
  Model model;
  Anim anim;
  std::vector<V3> deltaPoints;
  std::map<std::string, std::vector<V3>> transPoints;
  auto fail = [&](const std::string &why) {
    *error = "line " + std::to_string(lineNo) + ": " + why;
    return false;
  };
  auto finishModel = [&]() {
    if (modelName.empty()) return;
    // Without a lod line, the model's own name serves for LOD 0, so its surfaces and parts are
    // still written.
    if (model.lods[0].surfsName.empty()) model.lods[0].surfsName = modelName;
    // Boxes are added to LOD 0 alone, so further named LODs get a copy of its surfaces.
    for (Lod &lod : model.lods)
      if (!lod.surfsName.empty() && lod.surfaces.empty()) lod.surfaces = model.lods[0].surfaces;
    for (auto &[path, bytes] : ModelFiles(modelName, model)) (*files)[path] = bytes;
    model = Model{};
    modelName.clear();
  };
  // Translations wait until here because the step size depends on the lowest and highest of all
  // points, which may be spread over several lines. Every name in transPoints already has a bone,
  // so the lookup adds none.
  auto finishAnim = [&]() {
    if (animName.empty()) return;
    const int keyFrames = KeyFrameCount(anim);
    for (auto &[bone, points] : transPoints)
      anim.bones[FindAnimBone(anim.bones, bone)].trans = MakeTrans(points, keyFrames);
    if (!deltaPoints.empty()) {
      anim.delta = true;
      anim.deltaTrans = MakeTrans(deltaPoints, keyFrames);
    }
    (*files)["xanim/" + animName] = WriteXAnimFile(anim);
    anim = Anim{};
    animName.clear();
    deltaPoints.clear();
    transPoints.clear();
  };
  while (std::getline(in, raw)) {
    ++lineNo;
    const size_t hash = raw.find('#');
    if (hash != std::string::npos) raw.resize(hash);
    Parser p;
    p.line.str(raw);
    std::string kw;
    if (!(p.line >> kw)) continue;
    if (kw == "model") {
      finishModel();
      finishAnim();
      modelName = p.Word();
      model.collSurfaces.clear();
    } else if (kw == "bone") {
      Bone b;
      b.name = p.Word();
      const std::string parent = p.Word();
      // Only bones declared so far are searched, so a parent must come before its children.
      b.parent = parent == "-" ? -1 : FindBone(model.bones, parent);
      if (parent != "-" && b.parent < 0) return fail("unknown parent " + parent);
      const V3 off = p.Vec();
      b.offset = off;
      std::string opt;
      while (p.line >> opt) {
        if (opt == "class") b.hitClass = static_cast<uint8_t>(p.Num());
        else if (opt == "volume") b.volumeMins = p.Vec(), b.volumeMaxs = p.Vec();
        else if (opt == "rot")
          b.rotation = {static_cast<int16_t>(p.Num()), static_cast<int16_t>(p.Num()), static_cast<int16_t>(p.Num())};
        else return fail("unknown bone option " + opt);
      }
      model.bones.push_back(b);
    } else if (kw == "skinbox") {
      const int nearBone = FindBone(model.bones, p.Word());
      const int farBone = FindBone(model.bones, p.Word());
      if (nearBone < 0 || farBone < 0) return fail("unknown bone");
      const V3 lo = p.Vec(), hi = p.Vec();
      std::string material = "$default", opt;
      if (p.line >> opt && opt == "material") material = p.Word();
      model.lods[0].surfaces.push_back(SkinnedBoxSurface(lo, hi, nearBone, farBone, material));
    } else if (kw == "box" || kw == "collbox") {
      const int bone = FindBone(model.bones, p.Word());
      if (bone < 0) return fail("unknown bone");
      const V3 lo = p.Vec(), hi = p.Vec();
      std::string material = "$default", opt;
      if (p.line >> opt && opt == "material") material = p.Word();
      if (kw == "box") model.lods[0].surfaces.push_back(BoxSurface(lo, hi, bone, material));
      else model.collSurfaces.push_back(CollBox(lo, hi, bone));
    } else if (kw == "radius") {
      model.radius = p.Num();
    } else if (kw == "lod") {
      const float dist = p.Num();
      const std::string file = p.Word();
      // Lines fill the LOD slots in order, the first one naming LOD 0. Once all four have names,
      // another line changes nothing.
      for (Lod &lod : model.lods)
        if (lod.surfsName.empty()) {
          lod.dist = dist;
          lod.surfsName = file;
          break;
        }
    } else if (kw == "anim") {
      finishModel();
      finishAnim();
      animName = p.Word();
      anim.frameCount = static_cast<uint16_t>(p.Num());
      std::string opt;
      while (p.line >> opt) {
        if (opt == "looping") anim.looping = true;
        else if (opt == "fps") anim.fps = static_cast<int16_t>(p.Num());
        else return fail("unknown anim option " + opt);
      }
    } else if (kw == "track") {
      AnimBone &b = anim.bones[FindAnimBone(anim.bones, p.Word())];
      std::string what = p.Word();
      // The flag stays on the bone, so a later rot line for it is read as z values even without
      // the word.
      if (what == "simple") {
        b.simple = true;
        what = p.Word();
      }
      if (what == "rot") {
        float v;
        std::vector<std::array<int16_t, 3>> keys;
        std::vector<float> nums;
        while (p.line >> v) nums.push_back(v);
        // A simple bone takes one number per key and others take three. Seven numbers on a full
        // track make two keys, and the seventh is ignored. The numbers are read straight from the
        // stream, so running out of them does not clear p.ok.
        const size_t per = b.simple ? 1 : 3;
        for (size_t i = 0; i + per <= nums.size(); i += per)
          keys.push_back(b.simple
                             ? std::array<int16_t, 3>{0, 0, static_cast<int16_t>(nums[i])}
                             : std::array<int16_t, 3>{static_cast<int16_t>(nums[i]), static_cast<int16_t>(nums[i + 1]),
                                                      static_cast<int16_t>(nums[i + 2])});
        b.rot.keys = keys;
        b.rot.frames = SpreadFrames(keys.size(), KeyFrameCount(anim));
      } else if (what == "trans") {
        float v;
        std::vector<float> nums;
        while (p.line >> v) nums.push_back(v);
        // Points are added to those of earlier lines for the same bone, whereas a rot line
        // replaces the keys before it.
        for (size_t i = 0; i + 3 <= nums.size(); i += 3)
          transPoints[b.name].push_back({nums[i], nums[i + 1], nums[i + 2]});
      } else {
        return fail("unknown track kind " + what);
      }
    } else if (kw == "delta") {
      if (p.Word() != "trans") return fail("delta takes trans");
      float v;
      std::vector<float> nums;
      while (p.line >> v) nums.push_back(v);
      for (size_t i = 0; i + 3 <= nums.size(); i += 3) deltaPoints.push_back({nums[i], nums[i + 1], nums[i + 2]});
    } else if (kw == "note") {
      const std::string name = p.Word();
      anim.notetracks.emplace_back(name, static_cast<uint16_t>(p.Num()));
    } else {
      return fail("unknown keyword " + kw);
    }
    if (!p.ok) return fail("missing value");
  }
  // No keyword closes the last item, so the end of the text does.
  finishModel();
  finishAnim();
  return true;
}

}  // namespace modelwriter
