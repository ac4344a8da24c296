// Animated model instances: creation from a model list (attachment and melding), release,
// archiving across zone reloads, bone lookups, bone sets, levels of detail and bounds.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "gfx/gfx_public.h"
#include "script/script_public.h"
#include "xanim/xanim_loose.h"

// Builds an animated instance from a list of models and answers questions about its bones, levels
// of detail and bounds. DObjCreate numbers the bones of the models one after another, so a bone
// has an index in the instance and a local one in its model, and records how later models join
// earlier ones: by an attachment bone, or by duplicate bones that copy a namesake. The hierarchy
// functions turn those links into sets of bones closed over their ancestors, which the skeleton
// code then composes. DObjFree releases what creation took; DObjArchive and DObjUnarchive carry
// the creation parameters across a rebuild.
uint16_t g_dobjEmptyDupParts;

namespace {
using xloose::DObjAnimMatToAxis;
// Bone sets are four 32-bit words, hence 128. The limit also lets a bone index plus one fit in a
// byte, as the duplicate record needs.
constexpr int DOBJ_MAX_BONES = 128;
// The duplicate record starts with a 128-bit set of the duplicate bones (16 bytes), followed by
// byte pairs of duplicate and source, each plus one, and a zero byte that ends the list.
constexpr int DUP_PARTS_HEADER = 16;

// At least two nodes of the memory tree: its one-node blocks start at odd nodes too (12-byte
// steps), where a model pointer would be misaligned; blocks of two and more start at even ones.
int BlockSize(int modelCount) {
  // A model takes its pointer plus one attachment byte. With 8-byte pointers one model needs 9
  // bytes, raised to 13, and two need 18. Freeing must pass the same count, as the size is worked
  // out again from it.
  const int bytes = modelCount * static_cast<int>(sizeof(XModel *) + 1);
  return bytes > 12 ? bytes : 13;
}

// The attachment bytes lie directly behind the pointers in the same block, so the address depends
// on the model count the block was made with.
uint8_t *Attach(XModel **models, int modelCount) { return reinterpret_cast<uint8_t *>(models + modelCount); }

// Bone 0 is the highest bit of word 0. Bone 33 is in word 1 under the mask 0x40000000.
bool BitSet(const uint32_t *bits, int bone) { return (bits[bone >> 5] & (0x80000000u >> (bone & 31))) != 0; }

// The model holding an instance bone, and that bone's index within it.
int ModelOfBone(const DObj *obj, int bone, int *local) {
  // With models of 20 and 5 bones, bone 22 gives model 1 and local index 2. An index past the last
  // bone gives -1 and leaves local unwritten; a negative one would match the first model that has
  // bones, so callers rule it out beforehand.
  int first = 0;
  for (int i = 0; i < obj->modelCount; ++i) {
    const int n = obj->models[i]->numBones;
    if (bone < first + n) {
      *local = bone - first;
      return i;
    }
    first += n;
  }
  return -1;
}

// Searches models from `from` down to 0, each from its first bone upward.
int FindBoneBefore(XModel *const *models, const int *firsts, int from, uint16_t name) {
  // Where several models have the name, the one nearest below the joining model wins. The result
  // is an instance index, not a local one.
  for (int m = from; m >= 0; --m)
    for (int k = 0; k < models[m]->numBones; ++k)
      if (models[m]->boneNames[k] == name) return firsts[m] + k;
  return -1;
}

const char *BoneText(uint16_t name) { return Scr_StringIdToText(name, SCRIPTINSTANCE_SERVER); }

const uint8_t *DupParts(const DObj *obj) {
  return reinterpret_cast<const uint8_t *>(Scr_StringIdToText(obj->dupPartsId, SCRIPTINSTANCE_SERVER));
}

// The bone a hierarchy walk continues at: a duplicate's source, a non-root bone's parent, a root
// bone's attachment; -1 at the root of an unattached model.
int ContinueAt(const DObj *obj, int bone) {
  // A size of header plus one is a record without pairs, so the string lookup is skipped.
  if (obj->dupPartsId && obj->dupPartsSize > DUP_PARTS_HEADER + 1) {
    const uint8_t *parts = DupParts(obj);
    uint32_t duplicates[4];
    memcpy(duplicates, parts, sizeof(duplicates));
    // The bit test spares ordinary bones the scan through the pairs.
    if (BitSet(duplicates, bone))
      for (const uint8_t *p = parts + DUP_PARTS_HEADER; *p; p += 2)
        if (p[0] == bone + 1) return p[1] - 1;
  }
  int local;
  const int m = ModelOfBone(obj, bone, &local);
  if (m < 0) return -1;
  const XModel *model = obj->models[m];
  // Root bones have no entry in parentOffsets, so it is indexed from the first non-root bone. It
  // stores a distance back: bone 12 with offset 3 has parent 9, and as both are in the same model
  // the subtraction works on instance indexes.
  if (local >= model->numRootBones) return bone - model->parentOffsets[local - model->numRootBones];
  const uint8_t attach = DObjAttachments(obj)[m];
  return attach == DOBJ_UNATTACHED ? -1 : attach;
}

void AddBox(float *mins, float *maxs, const float *boxMins, const float *boxMaxs) {
  for (int k = 0; k < 3; ++k) {
    mins[k] = std::min(mins[k], boxMins[k]);
    maxs[k] = std::max(maxs[k], boxMaxs[k]);
  }
}
}  // namespace

// Interns one record of 17 zero bytes, an empty set and the end mark, that instances without
// duplicates share. While the string system is not ready it does nothing and leaves the id as it
// was.
void DObjInitEmptyDupParts() {
  if (!Scr_StringsInitialised(SCRIPTINSTANCE_SERVER)) return;
  const char zeros[DUP_PARTS_HEADER + 1] = {};
  g_dobjEmptyDupParts = Scr_InternStringOfSize(SCRIPTINSTANCE_SERVER, zeros, 0, sizeof(zeros));
}

const uint8_t *DObjAttachments(const DObj *obj) { return Attach(obj->models, obj->modelCount); }

// Forgets which bones were animated, posed or turned in the root frame. With boneMats null,
// DObjCalcSkel and the bone controllers return without writing; the memory it pointed at is not
// freed here.
void DObjClearSkeleton(DObj *obj) {
  memset(obj->animDoneBits, 0, sizeof(obj->animDoneBits));
  memset(obj->rootFrameBones, 0, sizeof(obj->rootFrameBones));
  memset(obj->skelDoneBits, 0, sizeof(obj->skelDoneBits));
  obj->skelStamp = 0;
  obj->boneMats = nullptr;
}

void DObjPrintModelList(const dobj_model_entry_t *entries, int count) {
  int bone = 0;
  for (int i = 0; i < count; ++i) {
    const XModel *m = entries[i].model;
    Com_Printf(CON_CHANNEL_ANIM, "Model '%s':\n", m->name);
    for (int k = 0; k < m->numBones; ++k, ++bone)
      Com_Printf(CON_CHANNEL_ANIM, "Bone %d: '%s'\n", bone, BoneText(m->boneNames[k]));
  }
}

namespace {
// A list past a limit: printed, then the drop error naming model 0 (does not return).
void RefuseModelList(const dobj_model_entry_t *entries, int count, const char *what, int limit) {
  // Printing comes first because the error does not return.
  DObjPrintModelList(entries, count);
  Com_Error(ERR_DROP,
            "\x15"
            "dobj for xmodel '%s' has more than %d %s (see console for details)",
            entries[0].model->name, limit, what);
}
}  // namespace

// Does not release what the instance held before, so one already in use has to go through DObjFree
// first.
void DObjCreate(DObj *obj, xanim_tree_t *tree, const dobj_model_entry_t *entries, int count, uint16_t ownerNum) {
  DObjClearSkeleton(obj);
  obj->noCollisionModels = 0;
  obj->skelLock.store(0, std::memory_order_relaxed);
  obj->dupPartsId = 0;
  obj->dupPartsSize = 0;
  memset(obj->hiddenParts, 0, sizeof(obj->hiddenParts));
  obj->ownerNum = ownerNum;
  // Collision switches are bits of one word: a 33rd model has none.
  if (count > DOBJ_MAX_SUBMODELS) RefuseModelList(entries, count, "models", DOBJ_MAX_SUBMODELS);
  // The lists are gathered on the stack and the block is allocated after the limits have been
  // checked, so a refused list leaves no block behind.
  XModel *models[DOBJ_MAX_SUBMODELS];
  int firsts[DOBJ_MAX_SUBMODELS];
  uint8_t attach[DOBJ_MAX_SUBMODELS];
  uint32_t duplicates[4] = {};
  // Room for a pair per bone and the end mark: 16 + 256 + 1 = 273 bytes. Filling it with zeros up
  // front supplies the end mark after whichever pair comes last.
  uint8_t dup[DUP_PARTS_HEADER + 2 * DOBJ_MAX_BONES + 1] = {};
  int pairs = 0;
  int total = 0;
  for (int i = 0; i < count; ++i) {
    XModel *model = entries[i].model;
    models[i] = model;
    firsts[i] = total;
    attach[i] = DOBJ_UNATTACHED;
    total += model->numBones;
    // Checked as each model is added, before its bones are matched, so the set and the pairs below
    // are not written past 128 bones.
    if (total > DOBJ_MAX_BONES) RefuseModelList(entries, count, "bones", DOBJ_MAX_BONES);
    if (entries[i].ignoreCollision) obj->noCollisionModels |= 1u << i;
    // Model 0 has nothing before it to attach to or meld with.
    if (!i) continue;
    const uint16_t attachName = entries[i].attachBone;
    // A named bone attaches the model as a whole: its bones stay its own even where names match,
    // and the search covers earlier models only. Without a name, or with an empty one, the model
    // is melded instead.
    if (attachName && BoneText(attachName)[0]) {
      const int bone = FindBoneBefore(models, firsts, i - 1, attachName);
      if (bone < 0)
        Com_PrintWarning(CON_CHANNEL_ANIM, "WARNING: Part '%s' not found in model '%s' or any of its descendants\n",
                         BoneText(attachName), models[0]->name);
      else attach[i] = static_cast<uint8_t>(bone);
      continue;
    }
    // Melding matches bone by bone. If model 1 starts at bone 20 and its local bone 2 has the name
    // of bone 5, bone 22 becomes a duplicate of bone 5, stored as the pair 23, 6.
    for (int k = 0; k < model->numBones; ++k) {
      const int match = FindBoneBefore(models, firsts, i - 1, model->boneNames[k]);
      if (match < 0) {
        if (k == 0)
          Com_PrintWarning(CON_CHANNEL_ANIM,
                           "WARNING: Attempting to meld model, but root part '%s' of model '%s' not found in model "
                           "'%s' or any of its descendants\n",
                           BoneText(model->boneNames[0]), model->name, models[0]->name);
        // A bone without a namesake is no duplicate and follows its own parent. Only a missing
        // first bone is worth a warning, as the model's root then has nothing to follow.
        continue;
      }
      const int bone = firsts[i] + k;
      xloose::SetPartBit(duplicates, bone);
      // The plus one keeps zero free as the end mark. Pairs come out in rising order of the
      // duplicate bone, and ComposeBones relies on that when it consumes them model by model in a
      // single pass.
      dup[DUP_PARTS_HEADER + 2 * pairs] = static_cast<uint8_t>(bone + 1);
      dup[DUP_PARTS_HEADER + 2 * pairs + 1] = static_cast<uint8_t>(match + 1);
      ++pairs;
    }
  }
  obj->modelCount = static_cast<uint8_t>(count);
  obj->boneCount = static_cast<uint8_t>(total);
  // An instance without models keeps a null block, which DObjFree checks for.
  obj->models = nullptr;
  if (count > 0)
    obj->models = static_cast<XModel **>(
        MT_NodeAddress(SCRIPTINSTANCE_SERVER, MT_AllocIndex(SCRIPTINSTANCE_SERVER, BlockSize(count))));
  if (count > 0) {
    memcpy(obj->models, models, sizeof(XModel *) * static_cast<size_t>(count));
    memcpy(Attach(obj->models, count), attach, static_cast<size_t>(count));
  }
  if (pairs) {
    memcpy(dup, duplicates, sizeof(duplicates));
    // The record can contain zero bytes well before its end, so its length is passed explicitly.
    // Three pairs make 16 + 6 + 1 = 23 bytes.
    const int size = DUP_PARTS_HEADER + 2 * pairs + 1;
    obj->dupPartsId = Scr_InternStringOfSize(SCRIPTINSTANCE_SERVER, reinterpret_cast<const char *>(dup), 0, size);
    obj->dupPartsSize = static_cast<uint16_t>(size);
  } else {
    obj->dupPartsId = g_dobjEmptyDupParts;
    obj->dupPartsSize = DUP_PARTS_HEADER + 1;
  }
  // The radius is the largest reach of a counted model from the origin. An attached model adds the
  // distance of its attachment bone in the base pose: radius 10 on a bone at (3, 4, 0) reaches 15.
  float radius = 0;
  for (int i = 0; i < count; ++i) {
    float r = models[i]->radius;
    if (attach[i] != DOBJ_UNATTACHED) {
      // Only the base pose of model 0 is read here, so an attachment to a later model's bone would
      // index past it; such a model is left out.
      if (attach[i] >= models[0]->numBones) continue;
      const float *t = models[0]->basePose[attach[i]].trans;
      r += std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
    }
    radius = std::max(radius, r);
  }
  obj->radius = radius;
  obj->animTree = tree;
  obj->localClientNum = -1;
  obj->flags = 0;
  obj->ikStateIndex = 0;
  // The tree outlives the instance's models: its bone maps follow the new bone names.
  if (tree && tree->root) XAnimRebuildBoneMaps(obj);
  xloose::PrepareHitTraces(obj);
}

// Drops the tree pointer without freeing the tree. The cleared fields make a second call harmless
// to the block and the string.
void DObjFree(DObj *obj) {
  // The size comes from modelCount, so this has to run before the count is zeroed.
  if (obj->models) MT_FreePointer(obj->models, BlockSize(obj->modelCount), SCRIPTINSTANCE_SERVER);
  obj->models = nullptr;
  obj->modelCount = 0;
  obj->animTree = nullptr;
  // The shared empty record is not released, since DObjCreate hands out its id without taking a
  // reference for the instance.
  if (obj->dupPartsId && obj->dupPartsId != g_dobjEmptyDupParts)
    Scr_RemoveRefToString(obj->dupPartsId, SCRIPTINSTANCE_SERVER);
  obj->dupPartsId = 0;
  obj->dupPartsSize = 0;
}

// Recovers the list DObjCreate would need to build the instance again. The caller provides room
// for modelCount entries.
void DObjGetCreateParams(const DObj *obj, int *count, xanim_tree_t **tree, uint16_t *ownerNum,
                         dobj_model_entry_t *entries) {
  *count = obj->modelCount;
  *tree = obj->animTree;
  *ownerNum = obj->ownerNum;
  const uint8_t *attach = DObjAttachments(obj);
  for (int i = 0; i < obj->modelCount; ++i) {
    entries[i].model = obj->models[i];
    entries[i].ignoreCollision = (obj->noCollisionModels >> i) & 1;
    entries[i].attachBone = 0;
    if (attach[i] != DOBJ_UNATTACHED) {
      int local;
      // The stored index is turned back into a bone name, which DObjCreate can look up afresh even
      // if the bones have been renumbered. Unattached models keep name 0 and are melded again.
      const int m = ModelOfBone(obj, attach[i], &local);
      if (m >= 0) entries[i].attachBone = obj->models[m]->boneNames[local];
    }
  }
}

// Leaves the instance empty, with the parameters for rebuilding it in its archive. The duplicate
// record is not kept, because DObjCreate derives it again from the bone names.
void DObjArchive(DObj *obj) {
  dobj_archive_t a{};
  int count;
  dobj_model_entry_t entries[DOBJ_MAX_SUBMODELS];
  DObjGetCreateParams(obj, &count, &a.animTree, &a.ownerNum, entries);
  a.modelCount = static_cast<uint16_t>(count);
  for (int i = 0; i < count; ++i) {
    a.attachNames[i] = entries[i].attachBone;
    if (entries[i].ignoreCollision) a.noCollisionModels |= 1u << i;
  }
  // The archive takes over the block; the count is stored with it because DObjFree zeroes the
  // instance's own.
  a.models = obj->models;
  a.flags = obj->flags;
  a.localClientNum = obj->localClientNum;
  memcpy(a.hiddenParts, obj->hiddenParts, sizeof(a.hiddenParts));
  a.archived = 1;
  obj->models = nullptr;  // the block survives in the archive
  DObjFree(obj);
  // Written after DObjFree, from a local copy filled while the instance was still whole.
  obj->archive = a;
}

// Does nothing for an instance that is not archived, so calling it twice rebuilds once.
void DObjUnarchive(DObj *obj) {
  dobj_archive_t &a = obj->archive;
  if (!a.archived) return;
  dobj_model_entry_t entries[DOBJ_MAX_SUBMODELS];
  for (int i = 0; i < a.modelCount; ++i)
    entries[i] =
        dobj_model_entry_t{a.models[i], a.attachNames[i], static_cast<uint8_t>((a.noCollisionModels >> i) & 1)};
  // The model pointers were copied into entries above, as this gives up the block they were read
  // from. DObjCreate allocates its own.
  if (a.models) MT_FreePointer(a.models, BlockSize(a.modelCount), SCRIPTINSTANCE_SERVER);
  const dobj_archive_t kept = a;
  // Emptied before DObjCreate, which can leave through the drop error: the archive then no longer
  // points at the freed block or counts as archived.
  a = dobj_archive_t{};
  DObjCreate(obj, kept.animTree, entries, kept.modelCount, kept.ownerNum);
  // These fields are restored after DObjCreate because it resets them. Of the flags, the two named
  // here are carried over.
  obj->flags = kept.flags & (DOBJ_FLAG_SERVER | DOBJ_FLAG_LOCAL_PLAYER);
  memcpy(obj->hiddenParts, kept.hiddenParts, sizeof(obj->hiddenParts));
  obj->localClientNum = kept.localClientNum;
}

// The cache holds the last index found, or BONE_INDEX_NONE for a name known to be missing. A
// missing result is returned without a search, so the caller must reset the cache when the models
// or the name change.
bool DObjGetBoneIndex(const DObj *obj, uint16_t name, uint8_t *cache) {
  if (*cache == BONE_INDEX_NONE) return false;
  // A remembered index is trusted only after its name is compared, so a stale one just leads to a
  // new search. Values at or above boneCount go straight to the search.
  if (*cache < obj->boneCount) {
    int local;
    const int m = ModelOfBone(obj, *cache, &local);
    if (m >= 0 && obj->models[m]->boneNames[local] == name) return true;
  }
  // Searches from model 0 upward, so a name present in several models gives its lowest instance
  // index.
  int first = 0;
  for (int m = 0; m < obj->modelCount; ++m) {
    const XModel *model = obj->models[m];
    for (int k = 0; k < model->numBones; ++k)
      if (model->boneNames[k] == name) {
        *cache = static_cast<uint8_t>(first + k);
        return true;
      }
    first += model->numBones;
  }
  *cache = BONE_INDEX_NONE;
  return false;
}

// Works like DObjGetBoneIndex but accepts bones only from models of the given name, compared
// without regard to case. If several models share the name, they are searched in order.
bool DObjGetModelBoneIndex(const DObj *obj, const char *modelName, uint16_t name, uint8_t *cache) {
  if (*cache == BONE_INDEX_NONE) return false;
  if (*cache < obj->boneCount) {
    int local;
    const int m = ModelOfBone(obj, *cache, &local);
    if (m >= 0 && !I_stricmp(obj->models[m]->name, modelName) && obj->models[m]->boneNames[local] == name) return true;
  }
  int first = 0;
  for (int m = 0; m < obj->modelCount; ++m) {
    const XModel *model = obj->models[m];
    if (!I_stricmp(model->name, modelName))
      for (int k = 0; k < model->numBones; ++k)
        if (model->boneNames[k] == name) {
          *cache = static_cast<uint8_t>(first + k);
          return true;
        }
    // Models of another name still advance the count, or later instance indexes would be too low.
    first += model->numBones;
  }
  *cache = BONE_INDEX_NONE;
  return false;
}

// Model 0 starts at bone 0, so the local index is also the instance index. Here index is purely an
// output and its old value is not read.
bool DObjGetRootModelBoneIndex(const DObj *obj, uint16_t name, uint8_t *index) {
  if (obj->modelCount)
    for (int k = 0; k < obj->models[0]->numBones; ++k)
      if (obj->models[0]->boneNames[k] == name) {
        *index = static_cast<uint8_t>(k);
        return true;
      }
  *index = BONE_INDEX_NONE;
  return false;
}

// Gives the first model with the bone; modelIndex stays unwritten when there is none.
bool DObjFindModelWithBone(const DObj *obj, uint16_t name, int *modelIndex) {
  for (int m = 0; m < obj->modelCount; ++m)
    for (int k = 0; k < obj->models[m]->numBones; ++k)
      if (obj->models[m]->boneNames[k] == name) {
        *modelIndex = m;
        return true;
      }
  return false;
}

// Returns null for an index outside the instance and for a bone whose name id is 0, so callers
// must check before printing.
const char *DObjGetBoneName(const DObj *obj, int bone) {
  int local;
  const int m = bone >= 0 ? ModelOfBone(obj, bone, &local) : -1;
  if (m < 0 || !obj->models[m]->boneNames[local]) return nullptr;
  return BoneText(obj->models[m]->boneNames[local]);
}

// Takes an instance index but returns the parent's index within the model. A root bone gives
// BONE_INDEX_NONE even if its model is attached or melded; ContinueAt is what follows those links.
uint8_t DObjGetBoneParentLocal(const DObj *obj, int bone) {
  int local;
  const int m = ModelOfBone(obj, bone, &local);
  if (m < 0) return BONE_INDEX_NONE;
  const XModel *model = obj->models[m];
  if (local < model->numRootBones) return BONE_INDEX_NONE;
  return static_cast<uint8_t>(local - model->parentOffsets[local - model->numRootBones]);
}

// Reports at most four children, as instance indexes, so four slots are enough. Models attached to
// the bone do not count, because only its own model is scanned.
int DObjGetBoneChildren(const DObj *obj, int bone, int *children) {
  int local;
  const int m = ModelOfBone(obj, bone, &local);
  if (m < 0) return 0;
  const XModel *model = obj->models[m];
  const int first = bone - local;
  int count = 0;
  for (int k = model->numRootBones; k < model->numBones && count < 4; ++k)
    if (k - model->parentOffsets[k - model->numRootBones] == local) children[count++] = first + k;
  return count;
}

// Collects the bone and the chain it depends on. An index outside the instance gives an empty set,
// without even bone 0.
void DObjGetHierarchyBits(int bone, const DObj *obj, uint32_t *bits) {
  memset(bits, 0, 16);
  if (bone < 0 || bone >= obj->boneCount) return;
  // Bone 0 is included because the skeleton code turns root-frame bones about its axes.
  xloose::SetPartBit(bits, 0);
  if (obj->ownerNum) IK_AddRequiredBones(bits, obj);
  for (int b = bone; b >= 0; b = ContinueAt(obj, b)) xloose::SetPartBit(bits, b);
}

void DObjCompleteHierarchyBits(const DObj *obj, uint32_t *bits) {
  // Bone 0 and the inverse-kinematics bones go in before the closing step, so that their ancestors
  // are added as well.
  xloose::SetPartBit(bits, 0);
  if (obj->ownerNum) IK_AddRequiredBones(bits, obj);
  xloose::CloseHierarchy(obj, bits);
}

namespace {
// Whether the set holds every bone below the limit and every successor those bones name: then it is
// closed (a parent offset never leads above its bone), as the sets of all bones asked most often are.
bool HoldsEveryBoneAndItsSuccessors(const DObj *obj, const uint32_t *bits, const uint8_t *parts,
                                    const uint8_t *attach, int limit) {
  // The last word is that of bone limit - 1: a limit of 40 checks words 0 and 1, the second only
  // for its upper 8 bits.
  for (int w = 0; w <= (limit - 1) >> 5; ++w)
    if (const uint32_t below = xloose::BonesBelow(limit, w); (bits[w] & below) != below) return false;
  for (int m = 0; m < obj->modelCount; ++m)
    if (attach[m] != DOBJ_UNATTACHED && attach[m] >= limit) return false;
  if (parts)
    for (const uint8_t *p = parts + DUP_PARTS_HEADER; *p; p += 2)
      if (p[1] - 1 >= limit) return false;
  return true;
}
}  // namespace

void xloose::CloseHierarchy(const DObj *obj, uint32_t *bits) {
  // ContinueAt for every set bone and every bone it reaches, with the duplicate record and each
  // model's first bone looked up once. Done in rounds: the bones of a round are visited without
  // waiting on each other (their successors go to the next round), as a set asked for is mostly
  // closed already and a bone-by-bone walk would wait on each parent's load. A successor is visited
  // only when it comes below the bone naming it, as in one walk from the last bone down.
  const uint8_t *parts = obj->dupPartsId && obj->dupPartsSize > DUP_PARTS_HEADER + 1 ? DupParts(obj) : nullptr;
  uint32_t duplicates[4] = {};
  if (parts) memcpy(duplicates, parts, sizeof(duplicates));
  const uint8_t *attach = DObjAttachments(obj);
  int firsts[DOBJ_MAX_SUBMODELS];
  int total = 0;
  for (int i = 0; i < obj->modelCount; total += obj->models[i]->numBones, ++i) firsts[i] = total;
  const int limit = std::min(total, int{obj->boneCount});
  if (limit <= 0) return;
  const int lastWord = (limit - 1) >> 5;
  if (HoldsEveryBoneAndItsSuccessors(obj, bits, parts, attach, limit)) return;
  uint32_t pending[4] = {}, visited[4] = {};
  for (int w = 0; w <= lastWord; ++w) {
    pending[w] = bits[w] & xloose::BonesBelow(limit, w);
    visited[w] = ~xloose::BonesBelow(limit, w);  // bones past the limit count as visited
  }
  for (bool more = true; more;) {
    uint32_t next[4] = {};
    // Within a round bones are taken from the last to the first, so the model index only has to
    // move down; it starts over at the last model each round.
    int m = obj->modelCount - 1;
    for (int w = lastWord; w >= 0; --w) {
      visited[w] |= pending[w];
      for (uint32_t todo = pending[w]; todo; todo &= todo - 1) {
        const int b = w * 32 + 31 - __builtin_ctz(todo);  // the lowest bit is the highest bone
        while (firsts[m] > b) --m;
        const XModel *model = obj->models[m];
        const int local = b - firsts[m];
        int to = -1;
        bool found = false;
        if (parts && BitSet(duplicates, b))
          for (const uint8_t *p = parts + DUP_PARTS_HEADER; *p && !found; p += 2)
            if (p[0] == b + 1) to = p[1] - 1, found = true;
        // A duplicate leads to its source alone; its own parent is not needed, since its entry is
        // copied rather than composed.
        if (!found) {
          if (local >= model->numRootBones) to = b - model->parentOffsets[local - model->numRootBones];
          else if (attach[m] != DOBJ_UNATTACHED) to = attach[m];
        }
        if (to < 0) continue;
        // Bone 35, for instance, sets 0x10000000 in word 1.
        const uint32_t bit = 0x80000000u >> (to & 31);
        bits[to >> 5] |= bit;
        if (to < b) next[to >> 5] |= bit;  // a bone at or above b is not visited for it (bad data)
      }
    }
    more = false;
    for (int w = 0; w <= lastWord; ++w) {
      // Dropping visited bones is what ends the loop: each further round visits at least one new
      // bone, and there are at most 128.
      pending[w] = next[w] & ~visited[w];
      more |= pending[w] != 0;
    }
  }
}

// Writes one level per model, -1 meaning that the model is too far away for its levels. lodScale
// divides the distance and must not be zero; a larger scale keeps finer levels for longer.
void DObjSelectLods(const float *origin, const DObj *obj, float lodScale, int *lods) {
  vec3_t d;
  Vec3Sub(origin, rg_lodParams.origin, d);
  const float dist = Vec3Length(d) / lodScale;
  for (int i = 0; i < obj->modelCount; ++i) {
    const XModel *model = obj->models[i];
    const float *ramp = rg_lodParams.ramp[model->hasDeformedSurfaces ? 1 : 0];
    // The distance goes through a linear ramp chosen by whether the model has deformed surfaces.
    // If the result is 150 and the levels end at 100 and 400, level 1 is taken; at 500 none is.
    const float scaled = ramp[0] * dist + ramp[1];
    lods[i] = -1;
    for (int l = 0; l < model->numLods; ++l)
      if (model->lods[l].dist > scaled) {
        lods[i] = l;
        break;
      }
    if (lods[i] < 0 && R_WarmDObjEnabled()) lods[i] = 0;
  }
}

// Gathers the bones used by the chosen levels, in instance numbering, and returns their surface
// count. Without a level for model 0 the whole instance counts as having none.
int DObjGetLodPartBits(const DObj *obj, const int *lods, uint32_t *bits) {
  memset(bits, 0, 16);
  if (!obj->modelCount || lods[0] < 0) return 0;
  const XModelLod &root = obj->models[0]->lods[lods[0]];
  int surfaces = root.numSurfaces;
  // Model 0's bits already match the instance numbering. Those of later models are shifted: local
  // bone 3 of a model starting at bone 20 becomes bone 23.
  memcpy(bits, root.partBits, 16);
  int first = obj->models[0]->numBones;
  for (int i = 1; i < obj->modelCount; ++i) {
    const XModel *model = obj->models[i];
    if (lods[i] >= 0) {
      const XModelLod &lod = model->lods[lods[i]];
      surfaces += lod.numSurfaces;
      for (int k = 0; k < model->numBones; ++k)
        if (BitSet(lod.partBits, k)) xloose::SetPartBit(bits, first + k);
    }
    // Counted even for a model without a level, as its bones still take up indexes.
    first += model->numBones;
  }
  return surfaces;
}

// The caller provides one slot per bone. The pointers lead into the models' own data, not to
// copies.
void DObjGetBoneInfo(const DObj *obj, XModelBoneVolume **out) {
  int b = 0;
  for (int m = 0; m < obj->modelCount; ++m)
    for (int k = 0; k < obj->models[m]->numBones; ++k) out[b++] = &obj->models[m]->boneVolumes[k];
}

// Encloses the rotated collision boxes in an axis-aligned box. Without collision surfaces it
// returns false and leaves mins and maxs unwritten.
bool XModelGetCollSurfBounds(const float (*axis)[3], float *mins, float *maxs, const XModel *model) {
  if (!model->numCollSurfaces) return false;
  for (int k = 0; k < 3; ++k) {
    // Starting inside out lets the first corner set both bounds.
    mins[k] = FLT_MAX;
    maxs[k] = -FLT_MAX;
  }
  for (int s = 0; s < model->numCollSurfaces; ++s) {
    const XModelCollSurface &surf = model->collSurfaces[s];
    // The three bits of corner choose maximum or minimum per axis: corner 5 is maximum x, minimum
    // y, maximum z. All eight are rotated because any of them may become the extreme.
    for (int corner = 0; corner < 8; ++corner) {
      const float p[3] = {corner & 1 ? surf.maxs[0] : surf.mins[0], corner & 2 ? surf.maxs[1] : surf.mins[1],
                          corner & 4 ? surf.maxs[2] : surf.mins[2]};
      vec3_t r;
      for (int j = 0; j < 3; ++j) r[j] = p[0] * axis[0][j] + p[1] * axis[1][j] + p[2] * axis[2][j];
      AddPointToBounds(r, mins, maxs);
    }
  }
  return true;
}

void DObjGetBounds(const DObj *obj, float *mins, float *maxs) {
  // This box is the starting value and the models can only enlarge it, so even an instance without
  // models has a volume.
  Vec3Set(mins, -4, -4, 0);
  Vec3Set(maxs, 4, 4, 10);
  if (!obj->modelCount) return;
  const uint8_t *attach = DObjAttachments(obj);
  const XModel *root = obj->models[0];
  for (int i = 0; i < obj->modelCount; ++i) {
    // Model 0 and melded models add model 0's box; a melded model's own box is not used.
    if (attach[i] == DOBJ_UNATTACHED) {
      AddBox(mins, maxs, root->mins, root->maxs);
      continue;
    }
    if (attach[i] >= root->numBones) continue;
    const dobj_anim_mat_t &pose = root->basePose[attach[i]];
    float axis[3][3];
    DObjAnimMatToAxis(pose, axis);
    vec3_t boxMins, boxMaxs;
    if (!XModelGetCollSurfBounds(axis, boxMins, boxMaxs, obj->models[i])) continue;
    // The box was rotated about the origin, so the bone's translation is added afterwards.
    Vec3Add(boxMins, pose.trans, boxMins);
    Vec3Add(boxMaxs, pose.trans, boxMaxs);
    AddBox(mins, maxs, boxMins, boxMaxs);
  }
}

// Needs at least one model, since the block is null for an empty instance.
void DObjGetRootModelBounds(const DObj *obj, float *mins, float *maxs) {
  Vec3Copy(obj->models[0]->mins, mins);
  Vec3Copy(obj->models[0]->maxs, maxs);
}

bool DObjHasContents(const DObj *obj, int mask) {
  for (int m = 0; m < obj->modelCount; ++m)
    if (obj->models[m]->contents & mask) return true;
  return false;
}

collision_geom_list_t *DObjGetModelCollision(const DObj *obj) {
  return obj->modelCount ? obj->models[0]->collmap : nullptr;
}

bool DObjHasDefaultModel(const DObj *obj) {
  for (int m = 0; m < obj->modelCount; ++m)
    if (XModelIsDefault(obj->models[m])) return true;
  return false;
}

// The bone must not be negative; one past the end yields the identity, whose weight 2 is 2 / |q|^2
// for a unit quaternion.
void DObjGetBoneBaseMatrix(dobj_anim_mat_t *out, const DObj *obj, int bone) {
  int local;
  const int m = ModelOfBone(obj, bone, &local);
  if (m < 0) {
    *out = dobj_anim_mat_t{{0, 0, 0, 1}, {0, 0, 0}, 2};
    return;
  }
  if (m == 0) {
    *out = obj->models[0]->basePose[local];
    return;
  }
  // Later models hang from or meld into earlier ones: their base pose goes through the skeleton.
  uint32_t set[4];
  // The set holds the bone and what it depends on. Entries of mats outside it may stay
  // uninitialised, so no other bone should be read from the result.
  DObjGetHierarchyBits(bone, obj, set);
  dobj_anim_mat_t mats[DOBJ_MAX_BONES];
  DObjCalcBasePose(set, mats, obj);
  *out = mats[bone];
}

void DObjPrintInfo(const DObj *obj) {
  if (!obj) {
    Com_Printf(CON_CHANNEL_ANIM, "No Dobj\n");
    return;
  }
  Com_Printf(CON_CHANNEL_ANIM, "\nModels:\n");
  int first = 0;
  for (int m = 0; m < obj->modelCount; ++m) {
    // The number printed is the model's first bone index, not its position in the list.
    Com_Printf(CON_CHANNEL_ANIM, "%d: '%s'\n", first, obj->models[m]->name);
    first += obj->models[m]->numBones;
  }
  Com_Printf(CON_CHANNEL_ANIM, "\nBones:\n");
  for (int b = 0; b < obj->boneCount; ++b) {
    const char *name = DObjGetBoneName(obj, b);
    Com_Printf(CON_CHANNEL_ANIM, "Bone %d: '%s'\n", b, name ? name : "");
  }
  if (obj->dupPartsSize > DUP_PARTS_HEADER + 1) {
    Com_Printf(CON_CHANNEL_ANIM, "\nPart duplicates:\n");
    // Stored indexes are one too high, hence the subtraction when printing.
    for (const uint8_t *p = DupParts(obj) + DUP_PARTS_HEADER; *p; p += 2)
      Com_Printf(CON_CHANNEL_ANIM, "%d ('%s') -> %d ('%s')\n", p[0] - 1, DObjGetBoneName(obj, p[0] - 1), p[1] - 1,
                 DObjGetBoneName(obj, p[1] - 1));
  } else {
    Com_Printf(CON_CHANNEL_ANIM, "\nNo part duplicates.\n");
  }
  Com_Printf(CON_CHANNEL_ANIM, "\n");
}

// Passes the instance's hidden parts and the chosen model to the overload that does the trace;
// modelIndex is not checked, and firstBone has to be that model's first instance bone.
int XModelTraceLineAnimated(const DObj *obj, int modelIndex, int firstBone, trace_t *trace,
                            const dobj_anim_mat_t *skeleton, const float *start, const float *end, int contentmask) {
  return XModelTraceLineAnimated(obj->hiddenParts, obj->models[modelIndex], firstBone, trace, skeleton, start, end,
                                 contentmask);
}

void XModelAddCollBones(const DObj *obj, int modelIndex, int firstBone, int contentmask, uint32_t *boneSet) {
  XModelAddCollBones(obj->hiddenParts, obj->models[modelIndex], firstBone, contentmask, boneSet);
}
