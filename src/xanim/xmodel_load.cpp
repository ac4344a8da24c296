// Loose model files: the xmodel file, its skeleton (xmodelparts), its surfaces per level of detail
// (xmodelsurfs) and the pieces lists of dynamic entities (xmodelpieces).
#include <cmath>
#include <string>

#include "gfx/gfx_public.h"
#include "physics/physics_public.h"
#include "script/script_public.h"
#include "xanim/xanim_loose.h"

using namespace xloose;

namespace {
// Builds an XModel from loose files: a FileBuffer holds one file, a Cursor walks it, and bad
// content raises Malformed, which the reader of that file catches, reports and turns into null.
// XModelReadFile drives the work: header, collision surfaces, bones, bone volumes, then render
// surfaces and materials. The FindOrLoad functions keep parts, surfaces and pieces in the hunk's
// file data by name, so models naming the same file share one record and its arrays. Fields are
// added to or left alone without being cleared first, so the allocators passed in must return
// zeroed memory.
constexpr int XMODEL_VERSION = 25;
constexpr int XMODELPIECES_VERSION = 1;
constexpr int LOOSE_NAME_LIMIT = 1024;
// Bits stripped from a collision surface's contents before they are stored and merged into the
// model's: 0x20000005 in the file becomes 1.
constexpr uint32_t COLL_CONTENTS_CLEARED = 0x20000000 | 0x4;
// The model being read, named in the reports of its parts file.
const char *g_readingModelName = "";

// An empty surfsName marks an unused level. The name of level 0 also names the model's xmodelparts
// file.
struct LodHeader {
  float dist;
  const char *surfsName;
};

// The names point into the file buffer and die with it, while the numbers stay usable after the
// release. Of the six floats one is used here: floats[3] becomes the model's radius.
struct ModelHeader {
  int version;
  uint8_t flags;
  float floats[6];
  const char *physPresetName;
  const char *physConstraintsName;
  LodHeader lods[XMODEL_MAX_LODS];
  int collisionLod;
};

// A null model is allowed: the bytes are then counted nowhere.
void Charge(XModel *model, int bytes) {
  if (model) model->memUsage += bytes;
}

// On a version mismatch it stops after the version, since the layout of the rest is unknown. The
// names are then still null from the caller's zeroed header, so the version must be checked before
// they are used.
void XModelReadHeader(Cursor &c, ModelHeader &h) {
  h.version = c.U16();
  if (h.version != XMODEL_VERSION) return;
  h.flags = c.U8();
  c.Floats(h.floats, 6);
  h.physPresetName = c.String(LOOSE_NAME_LIMIT);
  h.physConstraintsName = c.String(LOOSE_NAME_LIMIT);
  // Unused levels still take up a distance and an empty name in the file, so all of them are read.
  for (LodHeader &lod : h.lods) {
    lod.dist = c.F32();
    lod.surfsName = c.String(LOOSE_NAME_LIMIT);
  }
  h.collisionLod = c.I32();
}

void XModelReadCollSurfaces(Cursor &c, XModel *model, xanim_alloc_t collAlloc) {
  const int count = c.I32();
  // A surface takes at least 40 bytes of the file.
  if (count < 0) Refuse("negative collision surface count");
  // Checked before allocating, so a count the file cannot hold is refused instead of reserving
  // memory for it. The 64-bit constant keeps the product from overflowing an int.
  c.Need(40ull * count);
  model->numCollSurfaces = count;
  if (!count) return;
  model->collSurfaces =
      static_cast<XModelCollSurface *>(collAlloc(static_cast<int>(sizeof(XModelCollSurface) * count)));
  for (int i = 0; i < count; ++i) {
    XModelCollSurface &s = model->collSurfaces[i];
    const int numTris = c.I32();
    if (numTris < 0) Refuse("negative collision triangle count");
    // Three groups of four floats make 48 bytes a triangle.
    c.Need(48ull * numTris);
    s.numTris = numTris;
    if (numTris) {
      s.tris = static_cast<XModelCollTri *>(collAlloc(static_cast<int>(sizeof(XModelCollTri) * numTris)));
      for (int t = 0; t < numTris; ++t) {
        c.Floats(s.tris[t].plane, 4);
        c.Floats(s.tris[t].sAxis, 4);
        c.Floats(s.tris[t].tAxis, 4);
      }
    }
    c.Floats(s.mins, 3);
    c.Floats(s.maxs, 3);
    for (int k = 0; k < 3; ++k) {
      // Widens the box on both sides, so a flat surface still has thickness: 5 to 5 becomes 4.999
      // to 5.001.
      s.mins[k] -= 0.001f;
      s.maxs[k] += 0.001f;
    }
    // Stored unchecked, because the bone count is not known until the parts are loaded;
    // XModelReadFile tests the range then.
    s.boneIndex = c.I32();
    s.contents = c.I32() & ~static_cast<int>(COLL_CONTENTS_CLEARED);
    s.surfaceFlags = c.I32();
    model->contents |= s.contents;
  }
}

// Every bone the surfaces name (their part bits and their rigid runs) is below boneCount.
bool SurfaceBonesWithin(const XSurface *surfaces, int count, const uint32_t *partBits, int boneCount) {
  // Part bits run from the top bit of each word downwards: bone 33 is 0x40000000 in word 1. No bit
  // from boneCount up to 127 may be set.
  for (int b = boneCount; b < 4 * 32; ++b)
    if (partBits[b >> 5] & (0x80000000u >> (b & 31))) return false;
  // A run stores its bone times 64, so offset 320 is bone 5. Runs need their own test because a
  // surface with several runs takes its part bits from its vertices, not from the runs.
  for (int k = 0; k < count; ++k)
    for (int r = 0; r < surfaces[k].numRigidLists; ++r)
      if (surfaces[k].rigidLists[r].boneOffset / 64 >= boneCount) return false;
  return true;
}

// Names vary in length, so the only way past them is to read them.
void SkipMaterialNames(Cursor &c, int count) {
  for (int i = 0; i < count; ++i) c.String(LOOSE_NAME_LIMIT);
}

// Copies pointers, not arrays: models with the same parts share their bone data, and a write
// through one of them shows in the others.
void XModelCopyParts(XModel *model, const XModelParts *parts) {
  model->numBones = parts->numBones;
  model->numRootBones = parts->numRootBones;
  model->boneNames = parts->boneNames;
  model->parentOffsets = parts->parentOffsets;
  model->localRotations = parts->localRotations;
  model->localOffsets = parts->localOffsets;
  model->boneHitClasses = parts->boneHitClasses;
  model->basePose = parts->basePose;
  model->boneGroups = parts->boneGroups;
  model->numBoneGroups = parts->numBoneGroups;
}

material_t *RegisterModelMaterial(const char *name) {
  char full[256];
  // The name "$default" becomes "mc/$default3d"; another name such as "wall" becomes "mc/wall".
  Com_sprintf(full, sizeof(full), "mc/%s", strcmp(name, "$default") ? name : "$default3d");
  return Dvar_GetBoolByName("useFastFile") ? Material_RegisterFromAsset(full) : Material_RegisterFromFile(full, 8);
}

// Reads the whole file at path; prints the missing and empty reports under the given kind.
bool ReadLooseFile(FileBuffer &file, const char *path, const char *kind, const char *name) {
  const int length = file.Read(path);
  if (length < 0) {
    Com_PrintError(CON_CHANNEL_ANIM, "ERROR: %s '%s' not found\n", kind, name);
    return false;
  }
  if (length == 0) {
    Com_PrintError(CON_CHANNEL_ANIM, "ERROR: %s '%s' has 0 length\n", kind, name);
    file.Release();
    return false;
  }
  return true;
}

void ReportMalformed(const char *kind, const char *name, const Malformed &e) {
  Com_PrintError(CON_CHANNEL_ANIM, "ERROR: %s '%s' is malformed (%s)\n", kind, name, e.what);
}

// Formats "<folder>/<name>" and reads the whole file, reporting as the kind of file.
bool OpenLooseFile(FileBuffer &file, const char *folder, const char *kind, const char *name) {
  // The limit covers folder, slash, name and terminator: "xmodelparts/" takes 12 characters,
  // leaving 51 for the name. A path that does not fit is reported and nothing is read.
  char path[64];
  return FormatLoosePath(path, folder, name) && ReadLooseFile(file, path, kind, name);
}

bool VersionIs(int version, int expected, const char *kind, const char *name) {
  if (version == expected) return true;
  Com_PrintError(CON_CHANNEL_ANIM, "ERROR: %s '%s' out of date (version %d, expecting %d).\n", kind, name, version,
                 expected);
  return false;
}

// Composes each child's local rotation and offset with its parent's finished pose. One forward
// pass is enough because a parent's index is below its child's, which XModelPartsReadFile
// enforces.
void XModelPartsCalcBasePose(XModelParts *parts) {
  const int r = parts->numRootBones;
  for (int i = 0; i < r; ++i) {
    dobj_anim_mat_t &m = parts->basePose[i];
    m = dobj_anim_mat_t{{0, 0, 0, 1}, {0, 0, 0}, 2.0f};
  }
  for (int i = r; i < parts->numBones; ++i) {
    // The parent, rotation and offset arrays leave out the roots. With one root, bone 3 is entry
    // 2, and a parent offset of 1 there means bone 2.
    const int j = i - r;
    const dobj_anim_mat_t &P = parts->basePose[i - parts->parentOffsets[j]];
    const int16_t *rot = parts->localRotations + 4 * j;
    const float L[4] = {rot[0] / 32767.0f, rot[1] / 32767.0f, rot[2] / 32767.0f, rot[3] / 32767.0f};
    dobj_anim_mat_t &Q = parts->basePose[i];
    const float *p = P.quat;
    // Quaternion product, parent times local, with w last. The result is not normalized; its
    // length is made up for in transWeight.
    Q.quat[0] = p[3] * L[0] + p[0] * L[3] + p[1] * L[2] - p[2] * L[1];
    Q.quat[1] = p[3] * L[1] - p[0] * L[2] + p[1] * L[3] + p[2] * L[0];
    Q.quat[2] = p[3] * L[2] + p[0] * L[1] - p[1] * L[0] + p[2] * L[3];
    Q.quat[3] = p[3] * L[3] - p[0] * L[0] - p[1] * L[1] - p[2] * L[2];
    const float len2 = Q.quat[0] * Q.quat[0] + Q.quat[1] * Q.quat[1] + Q.quat[2] * Q.quat[2] + Q.quat[3] * Q.quat[3];
    // A zero quaternion has no direction and would divide by zero, so it becomes the identity.
    if (len2 == 0.0f) {
      Q.quat[3] = 1.0f;
      Q.transWeight = 2.0f;
    } else {
      Q.transWeight = 2.0f / len2;
    }
    const float x = p[0], y = p[1], z = p[2], w = p[3], k = P.transWeight;
    // Since k is 2 divided by the squared length, this is a pure rotation even when the parent's
    // quaternion is not of unit length.
    const float R[3][3] = {{1 - k * (y * y + z * z), k * (x * y - w * z), k * (x * z + w * y)},
                           {k * (x * y + w * z), 1 - k * (x * x + z * z), k * (y * z - w * x)},
                           {k * (x * z - w * y), k * (y * z + w * x), 1 - k * (x * x + y * y)}};
    const float *o = parts->localOffsets + 3 * j;
    // With the parent turned 90 degrees about z, an offset of (10, 0, 0) lands at (0, 10, 0) from
    // the parent.
    for (int a = 0; a < 3; ++a) Q.trans[a] = P.trans[a] + R[a][0] * o[0] + R[a][1] * o[1] + R[a][2] * o[2];
  }
}

// Gives back one reference per interned name. The count must cover only names already interned, as
// the later entries hold no reference.
void ReleaseBoneNames(uint16_t *names, int count) {
  for (int i = 0; i < count; ++i)
    if (names[i]) Scr_RemoveRefToString(names[i], SCRIPTINSTANCE_SERVER);
}

XModelParts *XModelPartsReadFile(const char *name, XModel *model, xanim_alloc_t alloc) {
  FileBuffer file;
  if (!OpenLooseFile(file, "xmodelparts", "xmodelparts", name)) return nullptr;
  Cursor c(file.Data(), file.Size());
  uint16_t *names = nullptr;
  int interned = 0;
  try {
    if (!VersionIs(c.U16(), XMODEL_VERSION, "xmodelparts", name)) return nullptr;
    // n counts the child bones, which have a parent, offset and rotation in the file; r counts the
    // roots, which have none. Roots come first in the arrays of all bones.
    const int n = c.I16();
    const int r = c.I16();
    const int total = n + r;
    if (n < 0 || r < 0) Refuse("negative bone count");
    names = static_cast<uint16_t *>(alloc(2 * total));
    Charge(model, 2 * total);
    if (total > XMODEL_MAX_BONES) {
      Com_PrintError(CON_CHANNEL_ANIM, "ERROR: xmodel '%s' has more than %d bones\n", g_readingModelName,
                     XMODEL_MAX_BONES);
      return nullptr;
    }
    XModelParts *parts = static_cast<XModelParts *>(alloc(sizeof(XModelParts)));
    Charge(model, 28);
    parts->numBones = static_cast<uint8_t>(total);
    parts->numRootBones = static_cast<uint8_t>(r);
    parts->boneGroups = nullptr;
    parts->numBoneGroups = 0;
    parts->boneNames = names;
    if (n) {
      parts->parentOffsets = static_cast<uint8_t *>(alloc(n));
      Charge(model, n);
    }
    parts->basePose = static_cast<dobj_anim_mat_t *>(alloc(static_cast<int>(sizeof(dobj_anim_mat_t)) * total));
    Charge(model, 32 * total);
    if (n) {
      parts->localRotations = static_cast<int16_t *>(alloc(8 * n));
      // Takes 16 bytes a bone, yet the offsets are packed three floats apart, so index with 3 * j
      // and not 4 * j.
      parts->localOffsets = static_cast<float *>(alloc(16 * n));
      Charge(model, 24 * n);
    }
    parts->boneHitClasses = static_cast<uint8_t *>(alloc(total ? total : 1));
    Charge(model, total);
    for (int j = 0; j < n; ++j) {
      const int parent = c.U8();
      const int i = r + j;
      // A parent precedes its child: the offset is at least 1.
      if (parent >= i) Refuse("parent does not precede its bone");
      // Bone 5 with parent 3 stores 2.
      parts->parentOffsets[j] = static_cast<uint8_t>(i - parent);
      c.Floats(parts->localOffsets + 3 * j, 3);
      XModelReadQuat(c, parts->localRotations + 4 * j);
    }
    for (int i = 0; i < total; ++i) {
      const char *bone = c.String(LOOSE_NAME_LIMIT);
      names[i] = Scr_InternStringOfSize(SCRIPTINSTANCE_SERVER, bone, 0, static_cast<unsigned>(strlen(bone) + 1));
      // Moved on after each name, because reading the next one may throw: if the fourth fails, the
      // handler releases exactly three.
      interned = i + 1;
    }
    for (int i = 0; i < total; ++i) parts->boneHitClasses[i] = c.U8();
    const uint8_t keepOffsets = c.U8();
    file.Release();
    // Must run before the offsets are cleared below, as it needs their real lengths. When the
    // file's flag is 0, those lengths survive only in basePose.
    XModelPartsCalcBasePose(parts);
    if (!keepOffsets && n) memset(parts->localOffsets, 0, 16 * n);
    if (n) {
      auto *groups = static_cast<XModelBoneGroup *>(alloc(static_cast<int>(sizeof(XModelBoneGroup)) * n));
      // Grouping sees the offsets as they finally stand, cleared or not. The array has room for
      // one group per child bone; if none is formed, boneGroups stays null.
      parts->numBoneGroups = XModelGroupBones(total, r, parts->parentOffsets, parts->localOffsets, groups);
      if (parts->numBoneGroups) parts->boneGroups = groups;
    }
    return parts;
  } catch (const Malformed &e) {
    if (names) ReleaseBoneNames(names, interned);
    ReportMalformed("xmodelparts", name, e);
    return nullptr;
  }
}

XModelSurfs *XModelSurfsReadFile(const char *name, XModel *model, xanim_alloc_t alloc, int expectedCount,
                                 const char *modelName) {
  FileBuffer file;
  if (!OpenLooseFile(file, "xmodelsurfs", "xmodelsurf", name)) return nullptr;
  Cursor c(file.Data(), file.Size());
  try {
    if (!VersionIs(c.U16(), XMODEL_VERSION, "xmodelsurfs", name)) return nullptr;
    const int count = c.U16();
    // Materials are paired with surfaces by position, so the count here must equal the one in the
    // xmodel file.
    if (count != expectedCount) {
      XModelSurfsPrintConflict(name, modelName);
      return nullptr;
    }
    // Header and surfaces share one block, with the array directly behind the header.
    XModelSurfs *surfs =
        static_cast<XModelSurfs *>(alloc(static_cast<int>(sizeof(XModelSurfs) + sizeof(XSurface) * count)));
    Charge(model, 20 + 64 * count);
    surfs->surfaces = reinterpret_cast<XSurface *>(surfs + 1);
    surfs->numSurfaces = count;
    int tris = 0, verts = 0;
    for (int i = 0; i < count; ++i) {
      XSurface &s = surfs->surfaces[i];
      XSurfaceRead(c, model, alloc, &s);
      for (int w = 0; w < 4; ++w) surfs->partBits[w] |= s.partBits[w];
      // Bases are running totals over the surfaces before this one. triCount already includes the
      // padding to an even number, so after a first surface of 7 triangles the second starts at 8.
      s.baseTriIndex = static_cast<uint16_t>(tris);
      s.baseVertIndex = static_cast<uint16_t>(verts);
      tris += s.triCount;
      verts += s.vertCount;
    }
    return surfs;
  } catch (const Malformed &e) {
    ReportMalformed("xmodelsurfs", name, e);
    return nullptr;
  }
}

XModelPieces *XModelPiecesReadFile(const char *name) {
  FileBuffer file;
  if (!OpenLooseFile(file, "xmodelpieces", "xmodelpieces", name)) return nullptr;
  Cursor c(file.Data(), file.Size());
  try {
    if (!VersionIs(c.I16(), XMODELPIECES_VERSION, "xmodelpieces", name)) return nullptr;
    const int count = c.I16();
    if (count < 0) Refuse("negative piece count");
    // A piece takes at least 13 bytes of the file.
    c.Need(13ull * count);
    // A file with no pieces is valid and gives a record without an array.
    XModelPieces *pieces = static_cast<XModelPieces *>(Hunk_AllocAlign(sizeof(XModelPieces), 32));
    pieces->numPieces = count;
    if (count) pieces->pieces = static_cast<XModelPiece *>(Hunk_AllocAlign(sizeof(XModelPiece) * count, 32));
    for (int i = 0; i < count; ++i) {
      // Read without a limit so that an overlong name gets its own report below.
      const char *pieceName = c.String(SIZE_MAX);
      if (strlen(pieceName) >= 64) {
        Com_PrintError(CON_CHANNEL_ANIM, "ERROR: piecename '%s' too long\n", pieceName);
        return nullptr;
      }
      pieces->pieces[i].model = Dvar_GetBoolByName("useFastFile")
                                    ? XModelFindAsset(pieceName)
                                    : XModelFindOrLoad(pieceName, XModelHunkAlloc, XModelHunkAlloc);
      c.Floats(pieces->pieces[i].offset, 3);
    }
    return pieces;
  } catch (const Malformed &e) {
    ReportMalformed("xmodelpieces", name, e);
    return nullptr;
  }
}
}  // namespace

// Taking the array by reference keeps its size in the type, so sizeof gives 64 and not the size of
// a pointer.
bool xloose::FormatLoosePath(char (&path)[64], const char *folder, const char *name) {
  if (Com_sprintf(path, sizeof(path), "%s/%s", folder, name) >= 0) return true;
  Com_PrintError(CON_CHANNEL_ANIM, "ERROR: filename '%s' too long\n", path);
  return false;
}

void *XModelHunkAlloc(int size) { return Hunk_AllocAlign(size, 32); }

// The file holds x, y and z; w is rebuilt from unit length, where 1073676289 is 32767 squared.
// Thus 0, 0, 0 gives 32767, and 23170, 0, 0 gives 23170. w is never negative, and is 0 when the
// other three are already too long.
void XModelReadQuat(Cursor &c, int16_t *out) {
  const int x = c.I16(), y = c.I16(), z = c.I16();
  out[0] = static_cast<int16_t>(x);
  out[1] = static_cast<int16_t>(y);
  out[2] = static_cast<int16_t>(z);
  // In 64 bits: three squares of -32768 overflow a 32-bit radicand.
  const int64_t radicand = 1073676289ll - int64_t{x} * x - int64_t{y} * y - int64_t{z} * z;
  out[3] = radicand > 0 ? static_cast<int16_t>(std::floor(std::sqrt(static_cast<double>(radicand)) + 0.5)) : 0;
}

void XModelSurfsPrintConflict(const char *name, const char *modelName) {
  Com_PrintError(CON_CHANNEL_ANIM,
                 "ERROR: File conflict (between non-vkd and vkd file) on xmodelsurfs '%s' for xmodel '%s'.\nRename "
                 "the export file to fix.\n",
                 name, modelName);
}

// The model whose request reads the file is charged for its memory; later users of the record are
// not. A failure is not stored, so the next request tries the file again.
XModelParts *XModelPartsFindOrLoad(const char *name, XModel *model, xanim_alloc_t alloc) {
  if (void *cached = Hunk_FindFileData(name, XMODEL_DATA_PARTS)) return static_cast<XModelParts *>(cached);
  XModelParts *parts = XModelPartsReadFile(name, model, alloc);
  if (!parts) {
    Com_PrintError(CON_CHANNEL_ANIM, "ERROR: Cannot find xmodelparts '%s'.\n", name);
    return nullptr;
  }
  Hunk_AddFileData(name, XMODEL_DATA_PARTS, parts, alloc);
  return parts;
}

// On success the caller gets a pointer to the shared surfaces and its own copy of the part bits.
// On failure both outputs are left untouched.
bool XModelSurfsFindOrLoad(const char *name, XModel *model, xanim_alloc_t alloc, int expectedCount,
                           const char *modelName, XSurface **surfaces, uint32_t *partBits) {
  XModelSurfs *surfs = static_cast<XModelSurfs *>(Hunk_FindFileData(name, XMODEL_DATA_SURFS));
  if (surfs) {
    // The surfaces below are copied per expected count: a record of another count is a conflict,
    // not a read past its end.
    if (surfs->numSurfaces != expectedCount) {
      XModelSurfsPrintConflict(name, modelName);
      return false;
    }
  } else {
    surfs = XModelSurfsReadFile(name, model, alloc, expectedCount, modelName);
    if (!surfs) {
      Com_PrintError(CON_CHANNEL_ANIM, "ERROR: Cannot find 'xmodelsurfs '%s'.\n", name);
      return false;
    }
    Hunk_AddFileData(name, XMODEL_DATA_SURFS, surfs, alloc);
  }
  *surfaces = surfs->surfaces;
  memcpy(partBits, surfs->partBits, sizeof(surfs->partBits));
  return true;
}

XModelPieces *XModelPiecesFindOrLoad(const char *name) {
  if (void *cached = Hunk_FindFileData(name, XMODEL_DATA_PIECES)) return static_cast<XModelPieces *>(cached);
  XModelPieces *pieces = XModelPiecesReadFile(name);
  if (!pieces) {
    Com_PrintError(CON_CHANNEL_PHYSICS, "ERROR: Cannot find xmodel pieces '%s'.\n", name);
    return nullptr;
  }
  // Uses the name handed back by the file data record, not the caller's pointer.
  pieces->name = Hunk_AddFileData(name, XMODEL_DATA_PIECES, pieces, XModelHunkAlloc);
  return pieces;
}

XModel *XModelReadFile(const char *name, xanim_alloc_t modelAlloc, xanim_alloc_t collAlloc) {
  // Refuses "xmodel/crate" but lets "xmodel_crate" through. Six matching characters guarantee that
  // name[6] is at worst the terminator.
  if (!I_strnicmp(name, "xmodel", 6) && (name[6] == '/' || name[6] == '\\')) {
    Com_PrintError(CON_CHANNEL_ANIM, "ERROR: Remove xmodel prefix from model name '%s'\n", name);
    return nullptr;
  }
  FileBuffer file;
  if (!OpenLooseFile(file, "xmodel", "xmodel", name)) return nullptr;
  Cursor c(file.Data(), file.Size());
  XModel *model = nullptr;
  ModelHeader h{};
  try {
    XModelReadHeader(c, h);
    if (!VersionIs(h.version, XMODEL_VERSION, "xmodel", name)) return nullptr;
    g_readingModelName = name;
    model = static_cast<XModel *>(modelAlloc(sizeof(XModel)));
    model->memUsage = 228;
    XModelReadCollSurfaces(c, model, collAlloc);

    // The bone volumes lie behind the material lists, and their number comes from the parts. The
    // lists are therefore skipped now and revisited from this position once the bones are known.
    const uint8_t *materialLists = c.Pos();
    int totalSurfaces = 0;
    for (int i = 0; i < XMODEL_MAX_LODS; ++i) {
      XModelLod &lod = model->lods[i];
      if (h.lods[i].surfsName[0]) {
        ++model->numLods;
        lod.numSurfaces = c.U16();
        totalSurfaces += lod.numSurfaces;
        SkipMaterialNames(c, lod.numSurfaces);
      }
      // A stated distance of 0 becomes 1000000, for unused levels too.
      lod.dist = h.lods[i].dist == 0.0f ? 1000000.0f : h.lods[i].dist;
    }
    // numSurfaces is one byte wide.
    if (totalSurfaces > 255) Refuse("more than 255 surfaces");

    const XModelParts *parts = XModelPartsFindOrLoad(h.lods[0].surfsName, model, modelAlloc);
    if (!parts) return nullptr;
    XModelCopyParts(model, parts);
    for (int i = 0; i < model->numCollSurfaces; ++i)
      if (model->collSurfaces[i].boneIndex < 0 || model->collSurfaces[i].boneIndex >= model->numBones)
        Refuse("collision surface bone out of range");

    model->boneVolumes = static_cast<XModelBoneVolume *>(
        modelAlloc(static_cast<int>(sizeof(XModelBoneVolume)) * (model->numBones ? model->numBones : 1)));
    model->memUsage += 40 * model->numBones;
    for (int b = 0; b < model->numBones; ++b) {
      XModelBoneVolume &v = model->boneVolumes[b];
      c.Floats(v.mins, 3);
      c.Floats(v.maxs, 3);
      float r2 = 0;
      // The radius is half the box's diagonal: a box from (-1, -2, -2) to (1, 2, 2) gives 1 + 4 +
      // 4 = 9 squared.
      for (int k = 0; k < 3; ++k) {
        v.center[k] = (v.mins[k] + v.maxs[k]) * 0.5f;
        const float d = v.maxs[k] - v.center[k];
        r2 += d * d;
      }
      v.radiusSquared = r2;
    }

    model->hasDeformedSurfaces = 0;
    // When dedicated is set, render surfaces, materials and the model's bounds are not loaded;
    // collision data, bones and level distances are.
    if (!Dvar_GetIntByName("dedicated")) {
      model->numSurfaces = static_cast<uint8_t>(totalSurfaces);
      if (totalSurfaces) {
        model->surfaces = static_cast<XSurface *>(modelAlloc(static_cast<int>(sizeof(XSurface)) * totalSurfaces));
        model->materials =
            static_cast<material_t **>(modelAlloc(static_cast<int>(sizeof(material_t *)) * totalSurfaces));
      }
      c.SetPos(materialLists);
      int s = 0;
      for (int i = 0; i < XMODEL_MAX_LODS; ++i) {
        if (!h.lods[i].surfsName[0]) continue;
        XModelLod &lod = model->lods[i];
        XSurface *surfaces = nullptr;
        if (!XModelSurfsFindOrLoad(h.lods[i].surfsName, model, modelAlloc, lod.numSurfaces, name, &surfaces,
                                   lod.partBits))
          return nullptr;
        // The renderer looks a surface's bones up in this model's pose and matrices: a bone past
        // the model's own reads past both.
        if (!SurfaceBonesWithin(surfaces, lod.numSurfaces, lod.partBits, model->numBones))
          Refuse("surface bone out of range");
        // Surfaces of all levels lie end to end: levels of 3 and 2 surfaces start at 0 and 3.
        lod.firstSurface = static_cast<uint16_t>(s);
        lod.lodIndex = static_cast<uint8_t>(i);
        lod.smcAllocBits = 0;
        // Steps over the surface count, which the first pass has already stored.
        c.U16();
        for (int k = 0; k < lod.numSurfaces; ++k, ++s) {
          model->materials[s] = RegisterModelMaterial(c.String(LOOSE_NAME_LIMIT));
          // Copies the surface record only; its vertex and triangle arrays stay shared with the
          // stored surfaces file.
          model->surfaces[s] = surfaces[k];
          if (model->surfaces[s].deformed) model->hasDeformedSurfaces = 1;
        }
      }
      const float identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
      XModelGetBounds(model, identity, model->mins, model->maxs);
    }
  } catch (const Malformed &e) {
    ReportMalformed("xmodel", name, e);
    return nullptr;
  }
  // The names live in the file buffer.
  const std::string presetName = h.physPresetName, constraintsName = h.physConstraintsName;
  file.Release();
  model->radius = h.floats[3];
  model->collisionLod = static_cast<int16_t>(h.collisionLod);
  model->flags = h.flags;
  if (!presetName.empty()) model->physPreset = Phys_FindOrLoadPreset(presetName.c_str());
  if (!constraintsName.empty()) model->physConstraints = Phys_FindOrLoadConstraints(constraintsName.c_str());
  model->physCollmap = Phys_LoadCollmap(name, 1);
  model->collmap = Phys_LoadCollmap(name, 0);
  return model;
}
