// Questions scripts ask of the loaded animation trees and of single animations: which trees are
// loaded, an animation by name, its length and notetracks, and the movement and turn it stores.
// A script animation value is (tree number << 16) | entry number.
#include <cmath>
#include <cstring>

#include "game/script/game_script_public.h"
#include "game/script/gscr_functions.h"
#include "universal/universal_public.h"
#include "xanim/xanim_public.h"

namespace {

constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;
constexpr float kRadToDeg = 57.295776f;

// The game's scripts build their trees into list 1 while the server runs (as their load does).
int TreeList() { return Dvar_GetBoolByName("sv_running") ? 1 : 0; }

// The list and entry of an animation parameter; null after an error.
const xanim_list_t *AnimParam(unsigned int index, int *entry) {
  const uint32_t anim = Scr_GetAnim(kInst, index);
  const xanim_list_t *list = Scr_GetAnimTreeList(kInst, TreeList(), static_cast<int>(anim >> 16));
  *entry = static_cast<int>(anim & 0xFFFF);
  if (!list || *entry >= static_cast<int>(list->size)) {
    // A value of trees that are gone (another map's) names nothing.
    Scr_ParamError(index, "animation is not in a loaded animation tree", kInst);
    return nullptr;
  }
  return list;
}

float TimeParam(unsigned int index, const char *outOfRange) {
  const float t = Scr_GetFloat(kInst, index);
  // Written to refuse a time that is no number too: the samplers convert it to a frame.
  if (!(t >= 0.0f && t <= 1.0f)) Scr_ParamError(index, outOfRange, kInst);
  return t;
}

// The animation's delta between the two times the optional parameters give.
bool RelDelta(float *rot, float *trans) {
  int entry;
  float start = 0.0f, end = 1.0f;
  const int count = Scr_GetNumParam(kInst);
  if (count >= 3) end = TimeParam(2, "end time must be between 0 and 1");
  if (count >= 2) start = TimeParam(1, "start time must be between 0 and 1");
  const xanim_list_t *list = AnimParam(0, &entry);
  if (!list) return false;
  XAnimGetRelDelta(list, entry, rot, trans, start, end);
  return true;
}

}  // namespace

void GScr_GetAtrLoaded() {
  const int list = TreeList();
  Scr_PushNewArray(kInst);
  for (int tree = 1; tree <= Scr_GetAnimTreeCount(kInst, list); ++tree) {
    const xanim_list_t *anims = Scr_GetAnimTreeList(kInst, list, tree);
    const char *name = Scr_GetAnimTreeName(kInst, list, tree);
    if (!anims || anims->size <= 1 || !name || !name[0]) continue;
    Scr_PushString(kInst, name);
    Scr_AppendTopToArray(kInst);
  }
}

int GScr_AnimTreeNumber(const xanim_list_t *list) {
  if (!list) return 0;
  const int treeList = TreeList();
  for (int tree = 1; tree <= Scr_GetAnimTreeCount(kInst, treeList); ++tree)
    if (Scr_GetAnimTreeList(kInst, treeList, tree) == list) return tree;
  return 0;
}

void GScr_FindAnimByName() {
  const char *treeName = Scr_GetString(kInst, 0);
  const char *animName = Scr_GetString(kInst, 1);
  if (!treeName[0] || !animName[0]) return;
  const int list = TreeList();
  for (int tree = 1; tree <= Scr_GetAnimTreeCount(kInst, list); ++tree) {
    const char *name = Scr_GetAnimTreeName(kInst, list, tree);
    if (!name || strcmp(name, treeName)) continue;
    const xanim_list_t *anims = Scr_GetAnimTreeList(kInst, list, tree);
    for (int entry = 1; entry < static_cast<int>(anims->size); ++entry) {
      const char *entryName = Scr_GetAnimTreeEntryName(kInst, list, tree, entry);
      if (entryName && !strcmp(entryName, animName)) {
        Scr_PushAnim(kInst, static_cast<uint32_t>(tree) << 16 | static_cast<uint32_t>(entry));
        return;
      }
    }
    Scr_ErrorF(kInst, false, "Couldn't find anim %s in animtree %s\n", animName, treeName);
    return;
  }
  Scr_ErrorF(kInst, false, "Couldn't find animtree %s\n", treeName);
}

void GScr_GetAnimLength() {
  int entry;
  const xanim_list_t *list = AnimParam(0, &entry);
  if (!list) return;
  const xanim_entry_t &e = list->entries[entry];
  if (!e.primitive) {
    Scr_ParamError(0, "non-primitive animation has no concept of length", kInst);
    return;
  }
  // An animation without a frame rate has no length rather than an infinite one.
  const float rate = e.parts->framerate;
  Scr_PushFloat(kInst, rate != 0.0f ? static_cast<float>(e.parts->lastFrame) / rate : 0.0f);
}

void GScr_AnimHasNotetrack() {
  int entry;
  const xanim_list_t *list = AnimParam(0, &entry);
  if (!list) return;
  const uint16_t name = Scr_GetStringId(kInst, 1);
  const xanim_entry_t &e = list->entries[entry];
  bool found = false;
  if (e.primitive)
    for (int i = 0; i < e.parts->notetrackCount && !found; ++i) found = e.parts->notetracks[i].name == name;
  Scr_PushInt(kInst, found ? 1 : 0);
}

void GScr_GetNotetrackTimes() {
  int entry;
  const xanim_list_t *list = AnimParam(0, &entry);
  if (!list) return;
  const uint16_t name = Scr_GetStringId(kInst, 1);
  Scr_PushNewArray(kInst);
  XAnimGetNotetrackTimes(list, entry, name);
}

void GScr_GetMoveDelta() {
  float rot[2], trans[3];
  if (RelDelta(rot, trans)) Scr_PushVector(kInst, trans);
}

void GScr_GetAngleDelta() {
  float rot[2], trans[3];
  if (!RelDelta(rot, trans)) return;
  const float z = rot[0], w = rot[1];
  const float lengthSq = z * z + w * w;
  Scr_PushFloat(kInst, atan2f(2.0f * z * w / lengthSq, 1.0f - 2.0f * z * z / lengthSq) * kRadToDeg);
}
