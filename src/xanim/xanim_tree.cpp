// Animation trees: the node pool, goal weights, the weight and time passes, notetracks and
// restarts. Only the main thread touches the pool, the trees and the notetrack list.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "script/script_public.h"
#include "xanim/xanim_loose.h"
#include "xanim/xanim_public.h"

// Script string id that stands for the end of an animation, both in script notifies and in the hit
// list.
extern uint16_t g_endString;

// One pool shared by all trees. Entry 0 is not a node but the head of the circular free list,
// which is why index 0 can mean "none" in parent, sibling and root links.
xanim_info_t g_xanimInfo[XANIM_INFO_COUNT];

namespace {

constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;
constexpr float kTinyGoal = 0.001f;
// A weight that falls below this in mid-blend is replaced by a thousandth of its goal, so a node
// on its way to a nonzero goal does not reach 0, where the time pass would skip it.
constexpr float kWeightFloor = 1.0000001e-6f;
// A non-looping step that passes the end stops here first; the step after that lands on exactly 1.
constexpr float kAlmostEnd = 0.9999999f;
constexpr float kExclusiveBlend = 0.2f;

xanim_notetrack_hit_t g_hits[XANIM_MAX_NOTETRACK_HITS];
int g_hitCount;
// Set by a time pass that changed some node's time or cycle.
bool g_timeMoved;

xanim_info_t &N(uint16_t i) { return g_xanimInfo[i]; }
const xanim_entry_t &Entry(const xanim_tree_t *tree, uint16_t anim) { return tree->anims->entries[anim]; }
bool IsPrimitive(const xanim_tree_t *tree, uint16_t node) { return Entry(tree, N(node).animIndex).primitive != 0; }
// Null for a blend node as well as for a primitive entry without parts, so callers test it before
// use.
XAnimRecord *Record(const xanim_tree_t *tree, uint16_t node) {
  const xanim_entry_t &e = Entry(tree, N(node).animIndex);
  return e.primitive ? e.parts : nullptr;
}

// A node index together with the serial it had: a script thread run inside the time pass may
// free or reuse the node, which changes the serial.
struct NodeRef {
  // Index 0 is not alive, so a missing sibling and a freed one need separate tests, as in
  // ForChildren.
  uint16_t index;
  uint32_t serial;
  explicit NodeRef(uint16_t i) : index(i), serial(i ? N(i).serial : 0) {}
  bool Alive() const { return index && N(index).serial == serial; }
};

// Gives back the string reference the node holds; clearing the name makes a second call do
// nothing.
void ReleaseNotify(xanim_info_t &n) {
  if (n.notifyName) Scr_RemoveRefToString(n.notifyName, kInst);
  n.notifyName = 0;
}

void ClearHits() { g_hitCount = 0; }

// Ascending fraction, equal fractions after earlier ones; entries past the list are dropped.
void AddHit(const char *name, uint32_t notifyType, float fraction) {
  if (!Sys_IsMainThread()) return;
  // A full list drops the new hit even if its fraction is smaller than those already held.
  if (g_hitCount >= XANIM_MAX_NOTETRACK_HITS) return;
  int at = g_hitCount;
  while (at > 0 && g_hits[at - 1].fraction > fraction) --at;
  // With 0.2, 0.5, 0.5 in the list, 0.3 goes in at position 1 and another 0.5 at position 3.
  memmove(&g_hits[at + 1], &g_hits[at], sizeof(g_hits[0]) * (g_hitCount - at));
  g_hits[at] = {name, notifyType, fraction};
  ++g_hitCount;
}

// ---- bone maps

struct BoneHashSlot {
  // Name 0 marks an empty slot, which is what ends a probe.
  uint16_t name;
  uint16_t bone;
};

// Open addressing on the low byte of the name: 0x0134 and 0x0234 both start at slot 0x34, and the
// second moves on to 0x35. Searches end at an empty slot, so the object needs fewer than 256
// bones. For a name found in two models, a lookup meets the earlier model's bone first.
void BuildBoneHash(const DObj *obj, BoneHashSlot *hash) {
  memset(hash, 0, sizeof(BoneHashSlot) * 256);
  // Numbers the bones through all models: the first bone of the second model follows the last of
  // the first.
  int bone = 0;
  for (int m = 0; m < obj->modelCount; ++m) {
    const XModel *model = obj->models[m];
    for (int b = 0; b < model->numBones; ++b, ++bone) {
      const uint16_t name = model->boneNames[b];
      int slot = name & 0xff;
      while (hash[slot].name) slot = (slot + 1) & 0xff;
      hash[slot] = {name, static_cast<uint16_t>(bone)};
    }
  }
}

// Builds the map as a byte string: 16 bytes of part bits, the bone count, one object bone per
// record bone, then a zero, so 3 bones make 21 bytes. The node that stores the id holds a
// reference, which XAnimFreeInfo gives back.
uint16_t GetBoneMap(const XAnimRecord *record, const BoneHashSlot *hash) {
  uint8_t bytes[17 + 256 + 1] = {};
  uint32_t bits[4] = {};
  const int count = record->numBones;
  bytes[16] = static_cast<uint8_t>(count);
  for (int i = 0; i < count; ++i) {
    const uint16_t name = record->boneNames[i];
    // Stays in the map when the object has no bone of that name; no part bit is set for it.
    uint8_t bone = XANIM_UNUSED_BONE;
    for (int slot = name & 0xff; hash[slot].name; slot = (slot + 1) & 0xff) {
      if (hash[slot].name == name) {
        bone = static_cast<uint8_t>(hash[slot].bone);
        xloose::SetPartBit(bits, bone);
        break;
      }
    }
    bytes[17 + i] = bone;
  }
  memcpy(bytes, bits, sizeof(bits));
  return Scr_InternStringOfSize(kInst, reinterpret_cast<const char *>(bytes), 0, 17 + count + 1);
}

uint16_t BoneMapFor(const DObj *obj, int anim) {
  const xanim_entry_t &e = Entry(obj->animTree, static_cast<uint16_t>(anim));
  if (!e.primitive || !e.parts) return 0;
  BoneHashSlot hash[256];
  BuildBoneHash(obj, hash);
  return GetBoneMap(e.parts, hash);
}

// ---- nodes

uint16_t AllocInfo(uint16_t anim, xanim_tree_t *tree, uint16_t boneMap, uint16_t parent, bool afterEquals) {
  // Takes a node off the free list and links it among its siblings. It takes over the caller's
  // reference to boneMap: the node keeps it, or it is dropped here when the pool is empty.
  const uint16_t n = N(0).nextSibling;
  if (!n) {
    if (boneMap) Scr_RemoveRefToString(boneMap, kInst);
    Com_Error(ERR_DROP, "\x15"
                        "exceeded maximum number of anim info");
    return 0;
  }
  N(0).nextSibling = N(n).nextSibling;
  N(N(n).nextSibling).prevSibling = 0;
  xanim_info_t &info = N(n);
  // The serial outlives the memset and moves on, so a NodeRef to an earlier use of this entry
  // stays dead.
  const uint32_t serial = info.serial + 1;
  memset(&info, 0, sizeof(info));
  info.serial = serial;
  info.notetrackIndex = -1;
  uint16_t prev = 0;
  uint16_t cur = parent ? N(parent).firstChild : tree->root;
  // Siblings are kept in ascending anim order. Among equal anims the new node goes first unless
  // afterEquals is set, and lookups take the first, so a node put in front becomes the current one
  // while older copies fade behind it.
  while (cur && (afterEquals ? N(cur).animIndex <= anim : N(cur).animIndex < anim)) {
    prev = cur;
    cur = N(cur).nextSibling;
  }
  info.prevSibling = prev;
  info.nextSibling = cur;
  if (cur) N(cur).prevSibling = n;
  if (prev) N(prev).nextSibling = n;
  else if (parent) N(parent).firstChild = n;
  else tree->root = n;
  info.animIndex = anim;
  info.boneMap = boneMap;
  info.parent = parent;
  const xanim_entry_t &e = Entry(tree, anim);
  info.flags = e.primitive ? 0 : e.blend.flags;
  return n;
}

uint16_t FirstChildWithAnim(uint16_t parent, const xanim_tree_t *tree, uint16_t anim) {
  for (uint16_t c = parent ? N(parent).firstChild : tree->root; c; c = N(c).nextSibling)
    if (N(c).animIndex == anim) return c;
  return 0;
}

void ResetTime(uint16_t node) {
  xanim_info_t &n = N(node);
  n.time = n.oldTime = 0;
  n.cycle = n.oldCycle = 0;
  n.notetrackIndex = -1;
  for (uint16_t c = n.firstChild; c; c = N(c).nextSibling) ResetTime(c);
}

void ClearGoalWeightInternal(uint16_t node, float blendTime, bool force) {
  xanim_info_t &n = N(node);
  // A node that is already fading keeps the shorter time: with 0.1 left, a clear over 0.5 still
  // ends in 0.1. A node with a nonzero goal, or a forced clear, takes the full 0.5.
  n.goalTime = (n.goalWeight != 0 || force) ? blendTime : std::min(n.goalTime, blendTime);
  n.goalWeight = 0;
  if (blendTime == 0) {
    n.weight = 0;
    n.weightSnapped = 1;
  }
  // A node that is fading out no longer notifies script.
  ReleaseNotify(n);
  n.notetrackIndex = -1;
}

void ClearTreeGoalWeights_r(xanim_tree_t *tree, uint16_t node, float blendTime, bool force) {
  ClearGoalWeightInternal(node, blendTime, force);
  int previous = -1;
  for (uint16_t c = N(node).firstChild; c; c = N(c).nextSibling) {
    // Force reaches only the first of several siblings with the same anim. The later ones are
    // older copies, usually fading already, and forcing them would lengthen their fade.
    ClearTreeGoalWeights_r(tree, c, blendTime, force && N(c).animIndex != previous);
    previous = N(c).animIndex;
  }
}

void ClearSiblingGoalWeights(xanim_tree_t *tree, uint16_t node, float goalWeight, float blendTime) {
  const uint16_t parent = N(node).parent;
  const uint16_t first = parent ? N(parent).firstChild : tree->root;
  // The blend time is scaled by the largest weight change: a node going from 0.25 to 1 beside a
  // sibling at 0.5 gives 0.75, so a blend of 0.2 takes 0.15.
  float m = std::fabs(goalWeight - N(node).weight);
  for (uint16_t s = first; s; s = N(s).nextSibling)
    if (s != node) m = std::max(m, N(s).weight);
  const float t = m * blendTime;
  // Only the siblings themselves: their subtrees keep their goals.
  for (uint16_t s = first; s; s = N(s).nextSibling)
    if (s != node) ClearGoalWeightInternal(s, t, false);
}

// A copy of the subtree with the same goals and notifies but no time and no weight.
uint16_t CopyFresh_r(xanim_tree_t *tree, uint16_t from, uint16_t parent, bool afterEquals) {
  // AllocInfo takes over one reference to the bone map, so the copy needs its own before the call.
  const xanim_info_t &src = N(from);
  if (src.boneMap) Scr_AddRefToString(src.boneMap, kInst);
  const uint16_t to = AllocInfo(src.animIndex, tree, src.boneMap, parent, afterEquals);
  if (!to) return 0;
  xanim_info_t &dst = N(to);
  dst.goalWeight = N(from).goalWeight;
  dst.goalTime = N(from).goalTime;
  dst.rate = N(from).rate;
  dst.notifyName = N(from).notifyName;
  if (dst.notifyName) Scr_AddRefToString(dst.notifyName, kInst);
  dst.notifyType = N(from).notifyType;
  dst.notifyChild = N(from).notifyChild;
  dst.weightSnapped = 1;
  // Placing each child after its equals keeps the source order.
  for (uint16_t c = N(from).firstChild; c; c = N(c).nextSibling) CopyFresh_r(tree, c, to, true);
  return to;
}

uint16_t Restart(uint16_t node, xanim_tree_t *tree, float blendTime) {
  xanim_info_t &n = N(node);
  // Nothing to do at the very start, or when the cycle changed since the last weight pass, as the
  // animation has then just begun again.
  if ((n.time == 0 && n.cycle == 0) || n.cycle != n.oldCycle) return node;
  // A visible node with a blend is not rewound: it fades out with its subtree while a fresh copy
  // starts at 0. The copy has another index, so callers must go on with the returned one.
  if (blendTime != 0 && n.weight != 0) {
    const uint16_t copy = CopyFresh_r(tree, node, n.parent, false);
    ClearTreeGoalWeights_r(tree, node, blendTime, true);
    return copy;
  }
  ResetTime(node);
  return node;
}

// Nodes under a sync root take their time from it, so the root restarts as a whole. That may
// replace the subtree by a copy, hence the new search from the tree root. Without a sync root only
// a primitive is restarted.
uint16_t PrepareRestart(uint16_t node, xanim_tree_t *tree, float blendTime) {
  const uint16_t anim = N(node).animIndex;
  for (uint16_t p = node; p; p = N(p).parent) {
    if (N(p).flags & XANIM_FLAG_SYNCROOT) {
      Restart(p, tree, blendTime);
      return XAnimFindInfo_r(tree, anim, tree->root);
    }
  }
  if (IsPrimitive(tree, node)) return Restart(node, tree, blendTime);
  return node;
}

// Follows the child with the highest goal weight down to a primitive and returns its anim index,
// not a node index. Children with goal 0 are passed over, a tie goes to the earlier child, and 0
// means none was found.
uint16_t GetNotifyChild(const xanim_tree_t *tree, uint16_t node) {
  if (IsPrimitive(tree, node)) return N(node).animIndex;
  uint16_t result = 0;
  float best = 0;
  for (uint16_t c = N(node).firstChild; c; c = N(c).nextSibling) {
    if (N(c).goalWeight <= best) continue;
    const uint16_t r = GetNotifyChild(tree, c);
    if (r) {
      result = r;
      best = N(c).goalWeight;
    }
  }
  return result;
}

int SetGoalWeightInternal(xanim_tree_t *tree, uint16_t node, float goalWeight, float goalTime, float rate,
                          uint16_t notifyName, uint16_t notifyType) {
  xanim_info_t &n = N(node);
  ReleaseNotify(n);
  n.notetrackIndex = -1;
  // The node of anim 0 stays at full weight and rate whatever the caller asks.
  if (n.animIndex == 0) {
    goalWeight = 1;
    goalTime = 0;
    rate = 1;
  }
  if (goalTime == 0) {
    n.weight = goalWeight;
    n.goalTime = 0;
    n.weightSnapped = 1;
  } else {
    // A node at weight 0 would be skipped or freed by the time pass, so a blend up starts at a
    // thousandth of its goal.
    if (n.weight == 0) n.weight = goalWeight * 0.001f;
    const float d = n.weight - goalWeight;
    // The full time applies when the old goal and the present weight lie on the same side of the
    // new goal, as with weight 0.8, old goal 1 and new goal 0.5. Asking again for the same goal
    // keeps the time left instead of starting the blend over.
    if (d == 0 || (n.goalWeight - goalWeight) * d > 0) n.goalTime = goalTime;
    else n.goalTime = std::min(n.goalTime, goalTime);
    if (goalWeight != 0) {
      // Lower bound on the time left, by relative distance: from 0.5 to 1 half the way remains, so
      // a goal time of 0.2 leaves at least 0.1.
      const float k =
          goalWeight >= n.weight ? (goalWeight - n.weight) / goalWeight : (n.weight - goalWeight) / n.weight;
      n.goalTime = std::max(n.goalTime, k * goalTime);
    }
  }
  n.goalWeight = goalWeight;
  n.rate = rate;
  n.notifyName = notifyName;
  if (notifyName) Scr_AddRefToString(notifyName, kInst);
  n.notifyType = notifyType;
  n.notifyChild = 0;
  // A synced blend has no notetracks of its own and borrows those of the primitive found here. The
  // result 2 tells the caller that there was none; the goal is set all the same.
  if (notifyName && (n.flags & (XANIM_FLAG_LOOPSYNC | XANIM_FLAG_NONLOOPSYNC)) && !IsPrimitive(tree, node)) {
    n.notifyChild = GetNotifyChild(tree, node);
    if (!n.notifyChild) return 2;
  }
  return 0;
}

uint16_t FindOrCreate(DObj *obj, int anim) {
  xanim_tree_t *tree = obj->animTree;
  const uint16_t found = tree->root ? XAnimFindInfo_r(tree, anim, tree->root) : 0;
  return found ? found : XAnimCreateInfo(obj, anim);
}

// Touches existing direct children only; those with a goal of their own keep it.
void GiveZeroGoalChildrenWeight(xanim_tree_t *tree, uint16_t node, float goalTime) {
  for (uint16_t c = N(node).firstChild; c; c = N(c).nextSibling)
    if (N(c).goalWeight == 0) SetGoalWeightInternal(tree, c, 1, goalTime, 1, 0, 0);
}

// ---- weight pass

struct SyncState {
  float time;
  int16_t cycle;
};

void UpdateWeights(xanim_tree_t *tree, uint16_t node, SyncState sync, float dt, bool parentWeighted, bool *reported) {
  xanim_info_t &n = N(node);
  // Moves linearly over the time left: weight 0.2, goal 1, 0.4 left and dt 0.1 give 0.4 with 0.3
  // left. When dt covers the rest, or the parent has no weight, the goal is taken at once, which
  // also keeps a goalTime of 0 out of the division.
  if (parentWeighted && dt < n.goalTime) {
    n.weight += (n.goalWeight - n.weight) / n.goalTime * dt;
    if (n.weight < kWeightFloor) n.weight = n.goalWeight * 0.001f;
    n.goalTime -= dt;
  } else {
    n.weight = n.goalWeight;
    n.goalTime = 0;
  }
  const bool weighted = parentWeighted && n.weight != 0;
  n.weightSnapped = 0;
  bool hasRate = false;
  if (IsPrimitive(tree, node)) {
    const XAnimRecord *record = Record(tree, node);
    hasRate = record && record->frequency != 0;
  } else {
    // A sync root hands its own time to its subtree; other blends pass on what they were given.
    const SyncState own = (n.flags & XANIM_FLAG_SYNCROOT) ? SyncState{n.time, n.cycle} : sync;
    for (uint16_t c = n.firstChild; c; c = N(c).nextSibling) UpdateWeights(tree, c, own, dt, weighted, &hasRate);
  }
  // A node with weight and something moving below it keeps its time and reports upward. Otherwise
  // a sync root is rewound with its subtree, and any other node falls back to the time of its sync
  // root, or to 0 without one.
  if (weighted && hasRate) {
    *reported = true;
  } else if (n.flags & XANIM_FLAG_SYNCROOT) {
    Restart(node, tree, 0);
  } else if (n.time != sync.time || n.cycle != sync.cycle) {
    n.time = sync.time;
    n.cycle = sync.cycle;
    n.notetrackIndex = -1;
  }
  // The start of the coming step. StepFrom, the hit fractions and the end tests measure from these
  // values, so the weight pass has to come before the time pass.
  n.oldTime = n.time;
  n.oldCycle = n.cycle;
}

// ---- notetracks

int FindNextNotetrack(const XAnimRecord *record, float t) {
  // Scans the whole list for the smallest time not before t, the first of equals; -1 when none is
  // left.
  int best = -1;
  for (int i = 0; i < record->notetrackCount; ++i)
    if (record->notetracks[i].time >= t && (best < 0 || record->notetracks[i].time < record->notetracks[best].time))
      best = i;
  return best;
}

// Calls visit(index, afterWrap) for the notetracks of the step from cur to next, in list order,
// until visit returns false.
template <typename F>
void WalkInterval(const XAnimRecord *record, int first, float cur, float next, F visit) {
  const int count = record->notetrackCount;
  // With nothing left before the end the first loops are empty, yet a wrapped step still visits
  // the start of the list.
  if (first < 0) first = count;
  const XAnimNotetrack *nt = record->notetracks;
  if (next >= cur) {
    // The step excludes its end, so a notetrack exactly at next belongs to the following step. A
    // step that reaches 1 takes the rest of the list, as no later one would.
    if (next < 1) {
      for (int i = first; i < count && nt[i].time < next; ++i)
        if (!visit(i, false)) return;
    } else {
      for (int i = first; i < count; ++i)
        if (!visit(i, false)) return;
    }
    return;
  }
  // A wrapped step from 0.9 to 0.1 visits the notetracks from 0.9 to the end, then those before
  // 0.1. Stopping at the first later time relies on the list being in time order.
  for (int i = first; i < count; ++i)
    if (!visit(i, false)) return;
  for (int i = 0; i < count && nt[i].time < next; ++i)
    if (!visit(i, true)) return;
}

int CachedNext(uint16_t node, const XAnimRecord *record, float cur) {
  // The found index is kept in the node until its time changes, so code that moves the time must
  // set notetrackIndex back to -1.
  xanim_info_t &n = N(node);
  if (n.notetrackIndex < 0) n.notetrackIndex = static_cast<int16_t>(FindNextNotetrack(record, cur));
  return n.notetrackIndex;
}

void SendOne(const DObj *obj, uint16_t notifyName, uint16_t notetrack) {
  Scr_PushStringId(kInst, notetrack);
  // ownerNum is one-based, with 0 for no owner; callers test that before the subtraction.
  Scr_NotifyEntityNum(kInst, obj->ownerNum - 1, 0, notifyName, 1);
}

// The script notifies of a step. Threads woken here may change the tree: the walk stops once the
// node is gone.
void SendNotetrackNotifies(const DObj *obj, uint16_t node, const XAnimRecord *record, float cur, float next) {
  if (!obj->ownerNum || !N(node).notifyName) return;
  const NodeRef ref(node);
  const uint16_t notifyName = N(node).notifyName;
  // A woken thread may clear the node's notify and drop its reference, so the walk holds one of
  // its own until the end.
  Scr_AddRefToString(notifyName, kInst);
  // Already at the end, a node with a record sends the end string. Without a record it is sent
  // only when the step wraps or arrives at 1.
  if (cur == 1 || !record) {
    if (record || next < cur || next == 1) SendOne(obj, notifyName, g_endString);
  } else {
    const bool plain = next >= cur && next < 1;
    bool first = true;
    const int start = CachedNext(node, record, cur);
    WalkInterval(record, start, cur, next, [&](int i, bool) {
      // In a step that neither wraps nor reaches the end, threads due after one notetrack run
      // before the next is sent.
      if (!first && plain) Scr_RunDueThreadsProfiled(kInst);
      if (!ref.Alive()) return false;
      first = false;
      SendOne(obj, notifyName, record->notetracks[i].name);
      return ref.Alive();
    });
  }
  Scr_RemoveRefToString(notifyName, kInst);
}

// Runs after the new time is stored: n.time is the end of the step and cur its start. Fractions
// count from oldTime, so they refer to the whole step since the last weight pass.
void CollectNotetracks(const xanim_tree_t *tree, uint16_t node, float cur, float step) {
  const xanim_info_t &n = N(node);
  const XAnimRecord *record = Record(tree, node);
  const char *end = Scr_StringIdToText(g_endString, kInst);
  if (!record) {
    // From oldTime 0.8 a step of 0.4 reaches the end at (1 - 0.8) / 0.4 = 0.5.
    if (n.time < cur || n.time == 1) AddHit(end, n.notifyType, (1 - n.oldTime) / step);
    return;
  }
  if (n.oldTime == 1) {
    AddHit(end, n.notifyType, 1);
    return;
  }
  const int start = FindNextNotetrack(record, cur);
  WalkInterval(record, start, cur, n.time, [&](int i, bool wrapped) {
    const XAnimNotetrack &t = record->notetracks[i];
    // A notetrack after the wrap lies one cycle further on: oldTime 0.9, step 0.2 and time 0.05
    // give (0.05 - 0.9 + 1) / 0.2 = 0.75.
    AddHit(Scr_StringIdToText(t.name, kInst), n.notifyType, (t.time - n.oldTime + (wrapped ? 1 : 0)) / step);
    return true;
  });
}

// The time a step reaches from the state of the last weight pass.
void StepFrom(const xanim_info_t &n, float step, bool looping, float *next, int16_t *cycle) {
  // Starts from oldTime, not the current time, so repeated calls after one weight pass each give a
  // position within the same step. Looping, 0.75 + 2.5 = 3.25 becomes time 0.25 and three more
  // cycles.
  float t = n.oldTime + step;
  int16_t c = n.oldCycle;
  if (t >= 1) {
    if (looping) {
      // Each whole cycle is taken off at once: subtracting 1 at a time is exact only below 2^24, where
      // this gives the same time and count, and above it (a long frame or a high rate) never ended.
      const float whole = std::floor(t);
      if (std::isfinite(whole)) {
        t -= whole;
        // The remainder keeps the conversion to int in range for huge steps; the 16-bit counter
        // drops multiples of 65536 anyway.
        c = static_cast<int16_t>(c + static_cast<int>(std::fmod(whole, 65536.0f)));
      } else {
        t = 0;
      }
    } else {
      t = n.oldTime >= kAlmostEnd ? 1 : kAlmostEnd;
    }
  }
  *next = t;
  *cycle = c;
}

// ---- time pass

void CheckFreeInfo(xanim_tree_t *tree, uint16_t node, bool keep) {
  // A weightless node takes the keep protection from its whole subtree.
  if (N(node).weight == 0) keep = false;
  for (uint16_t c = N(node).firstChild; c;) {
    // Read before the call, which may free c and relink it into the free list.
    const uint16_t next = N(c).nextSibling;
    CheckFreeInfo(tree, c, keep);
    c = next;
  }
  // Children are handled first, so a parent they leave empty can go in the same pass. The root and
  // nodes with a goal stay.
  if (!N(node).firstChild && !keep && N(node).goalWeight == 0 && node != tree->root) XAnimFreeInfo(tree, node);
}

float GetAverageFrequency(const xanim_tree_t *tree, uint16_t node) {
  if (IsPrimitive(tree, node)) {
    const XAnimRecord *record = Record(tree, node);
    return record ? record->frequency : 0;
  }
  float sum = 0, weights = 0;
  for (uint16_t c = N(node).firstChild; c; c = N(c).nextSibling) {
    if (N(c).weight == 0) continue;
    const float value = GetAverageFrequency(tree, c);
    if (value == 0) continue;
    // Weighted mean over the children that move: frequencies 1 and 2 at weights 0.75 and 0.25,
    // both at rate 1, give 1.25. A node's own rate is applied by its caller.
    sum += N(c).rate * value * N(c).weight;
    weights += N(c).weight;
  }
  return weights != 0 ? sum / weights : 0;
}

// In flags, 1 sends script notifies and 2 fills the hit list; 0 moves time silently. A node with
// goal 0 passes 0 to its subtree.
void UpdateInfoTime(DObj *obj, uint16_t node, float dt, int flags);

// Runs f over the children; stops when the parent or the next child was freed meanwhile.
template <typename F>
void ForChildren(uint16_t node, F f) {
  const NodeRef parent(node);
  for (uint16_t c = N(node).firstChild; c;) {
    // Noted before f runs, since f may free c, whose sibling link would then lead into the free
    // list.
    const NodeRef next(N(c).nextSibling);
    f(c);
    if (!parent.Alive() || (next.index && !next.Alive())) return;
    c = next.index;
  }
}

void UpdateLeafTime(DObj *obj, uint16_t node, float dt, int flags) {
  xanim_tree_t *tree = obj->animTree;
  const XAnimRecord *record = Record(tree, node);
  if (!record) return;
  const float step = N(node).rate * record->frequency * dt;
  // A fast file's frequency may be any float: a step that is not a number moves nothing, as one of
  // 0, rather than leave a time that no later step or sample can use.
  if (step == 0 || std::isnan(step)) return;
  float next;
  int16_t cycle;
  StepFrom(N(node), step, record->looping != 0, &next, &cycle);
  // Time does not run backwards: after an earlier call went to 0.6, a step that ends at 0.5 in the
  // same cycle is ignored. A wrap from 0.9 to 0.1 passes, as 0.8 is not above the one extra cycle.
  if (N(node).time - next > static_cast<float>(cycle - N(node).cycle)) return;
  // Notetracks are sent from the current time, not oldTime, so those passed by an earlier call in
  // the same step are not sent again.
  const float cur = N(node).time;
  const NodeRef ref(node);
  // Threads run here before the new time is stored and may free the node, hence the test that
  // follows.
  if (flags & 1) SendNotetrackNotifies(obj, node, record, cur, next);
  if (!ref.Alive()) return;
  if (next != cur || cycle != N(node).cycle) g_timeMoved = true;
  N(node).time = next;
  N(node).cycle = cycle;
  N(node).notetrackIndex = -1;
  if (flags & 2) CollectNotetracks(tree, node, cur, step);
}

void UpdateSyncChild(DObj *obj, uint16_t node, uint16_t root, float cur, float step, int flags) {
  xanim_tree_t *tree = obj->animTree;
  if (N(node).weight == 0) {
    CheckFreeInfo(tree, node, false);
    return;
  }
  if (N(node).goalWeight == 0) flags = 0;
  xanim_info_t &n = N(node);
  // A child out of line with its root first takes the root's old position, so its notetracks and
  // hit fractions cover the same step as the root's.
  if (n.oldTime != N(root).oldTime || n.oldCycle != N(root).oldCycle) {
    g_timeMoved = true;
    n.time = n.oldTime = N(root).oldTime;
    n.cycle = n.oldCycle = N(root).oldCycle;
    n.notetrackIndex = -1;
  }
  const float own = n.time;
  (void)cur;
  const NodeRef ref(node);
  // The root's time is already the new one here and serves as the end of the step.
  if (flags & 1) SendNotetrackNotifies(obj, node, Record(tree, node), own, N(root).time);
  if (!ref.Alive()) return;
  if (N(node).time != N(root).time || N(node).cycle != N(root).cycle) g_timeMoved = true;
  N(node).time = N(root).time;
  N(node).cycle = N(root).cycle;
  N(node).notetrackIndex = -1;
  if (flags & 2) CollectNotetracks(tree, node, own, step);
  ForChildren(node, [&](uint16_t c) { UpdateSyncChild(obj, c, root, own, step, flags); });
}

void UpdateSyncRootTime(DObj *obj, uint16_t node, float step, int flags) {
  xanim_tree_t *tree = obj->animTree;
  float next;
  int16_t cycle;
  // Whether a synced blend loops is decided by its flag, not by the records below it.
  StepFrom(N(node), step, (N(node).flags & XANIM_FLAG_LOOPSYNC) != 0, &next, &cycle);
  if (N(node).time - next > static_cast<float>(cycle - N(node).cycle)) return;
  const float cur = N(node).time;
  const NodeRef ref(node);
  if (flags & 1) {
    // The notify sends the notetracks of the primitive chosen when the goal was set; without one
    // only the end is sent.
    const XAnimRecord *record = N(node).notifyChild ? Entry(tree, N(node).notifyChild).parts : nullptr;
    SendNotetrackNotifies(obj, node, record, cur, next);
  }
  if (!ref.Alive()) return;
  if (next != cur || cycle != N(node).cycle) g_timeMoved = true;
  // Must be stored before the children are visited, as UpdateSyncChild reads it from the root.
  N(node).time = next;
  N(node).cycle = cycle;
  N(node).notetrackIndex = -1;
  if (flags & 2) CollectNotetracks(tree, node, cur, step);
  ForChildren(node, [&](uint16_t c) { UpdateSyncChild(obj, c, node, cur, step, flags); });
}

void UpdateInfoTime(DObj *obj, uint16_t node, float dt, int flags) {
  xanim_tree_t *tree = obj->animTree;
  xanim_info_t &n = N(node);
  if (n.weight == 0) {
    CheckFreeInfo(tree, node, false);
    return;
  }
  if (n.goalWeight == 0) flags = 0;
  if (IsPrimitive(tree, node)) {
    UpdateLeafTime(obj, node, dt, flags);
  } else if (n.flags & (XANIM_FLAG_LOOPSYNC | XANIM_FLAG_NONLOOPSYNC)) {
    const float step = GetAverageFrequency(tree, node) * n.rate * dt;
    // A blend that does not move is not stepped, but its weightless descendants can still be
    // freed.
    if (step == 0 || std::isnan(step)) CheckFreeInfo(tree, node, true);
    else UpdateSyncRootTime(obj, node, step, flags);
  } else {
    // A plain blend has no position of its own: its rate scales the time its children receive.
    const float step = n.rate * dt;
    if (step == 0) {
      CheckFreeInfo(tree, node, true);
      return;
    }
    ForChildren(node, [&](uint16_t c) { UpdateInfoTime(obj, c, step, flags); });
  }
}

// ---- advance to notify

// The smallest fraction of its step at which a weighted node's next notify is due.
float NotifyFraction(const DObj *obj, uint16_t node, float step, const XAnimRecord *record, bool looping) {
  const xanim_info_t &n = N(node);
  // A result of 1 means that no notify falls due within the step.
  if (!obj->ownerNum || !n.notifyName || step == 0) return 1;
  const float cur = n.time;
  if (cur == 1) return 1;
  float next;
  int16_t cycle;
  StepFrom(n, step, looping, &next, &cycle);
  // Cycles already completed since the last weight pass; the fraction counts from there, so they
  // are added to the notetrack's time.
  const float cycles = static_cast<float>(n.cycle - n.oldCycle);
  if (!record) {
    if (next < cur || next == 1) return (cycles + 1 - n.oldTime) / step;
    return 1;
  }
  float f = 1;
  WalkInterval(record, FindNextNotetrack(record, cur), cur, next, [&](int i, bool wrapped) {
    f = (cycles + (wrapped ? 1 : 0) + record->notetracks[i].time - n.oldTime) / step;
    // Only the first notetrack of the walk matters, so the visit ends at once.
    return false;
  });
  return f;
}

float TreeNotifyFraction(const DObj *obj, uint16_t node, float dt) {
  const xanim_tree_t *tree = obj->animTree;
  const xanim_info_t &n = N(node);
  if (n.weight == 0 || n.goalWeight == 0) return 1;
  if (IsPrimitive(tree, node)) {
    const XAnimRecord *record = Record(tree, node);
    if (!record) return 1;
    return NotifyFraction(obj, node, n.rate * record->frequency * dt, record, record->looping != 0);
  }
  float best = 1;
  // The search stops at a synced blend; the notifies of nodes below it do not shorten the step.
  if (n.flags & (XANIM_FLAG_LOOPSYNC | XANIM_FLAG_NONLOOPSYNC)) {
    const float step = GetAverageFrequency(tree, node) * n.rate * dt;
    const XAnimRecord *record = n.notifyChild ? Entry(tree, n.notifyChild).parts : nullptr;
    best = NotifyFraction(obj, node, step, record, (n.flags & XANIM_FLAG_LOOPSYNC) != 0);
    return best;
  }
  for (uint16_t c = n.firstChild; c; c = N(c).nextSibling)
    best = std::min(best, TreeNotifyFraction(obj, c, n.rate * dt));
  return best;
}

// ---- display

struct Out {
  char *buffer;
  int size;
  int used;
  void Add(const char *fmt, ...) VK_PRINTF(2, 3) {
    if (used >= size - 1) return;
    va_list args;
    va_start(args, fmt);
    const int n = vsnprintf(buffer + used, size - used, fmt, args);
    va_end(args);
    // vsnprintf returns the length it wanted to write, which can exceed the room left; the clamp
    // keeps used on the terminating zero.
    if (n > 0) used = std::min(size - 1, used + n);
  }
};

void Display_r(const DObj *obj, uint16_t node, int depth, Out &out) {
  const xanim_tree_t *tree = obj->animTree;
  const xanim_info_t &n = N(node);
  for (int i = 0; i < depth; ++i) out.Add(" ");
  // Marks weightless, rising and falling nodes in turn; a steady one has no colour code.
  const char *colour = n.weight == 0 ? "^0" : n.goalWeight > n.weight ? "^4" : n.goalWeight < n.weight ? "^1" : "";
  const char *name = XAnimGetAnimDebugName(n.animIndex, tree->anims);
  const char *notify = n.notifyName ? Scr_StringIdToText(n.notifyName, kInst) : nullptr;
  if (IsPrimitive(tree, node)) {
    const XAnimRecord *record = Record(tree, node);
    float delta = n.time - n.oldTime;
    // A wrapped step from 0.9 to 0.1 counts as 0.2; dividing by the frequency turns it back into
    // time.
    if (delta < 0) delta += 1;
    const float real = record && record->frequency != 0 ? delta / record->frequency : 0;
    if (notify)
      out.Add("%s%s: (weight) %.2f -> %.2f, (rate) %.2f, (time) %.2f -> %.2f, (realtimedelta) %.2f, '%s'\n", colour,
              name, n.weight, n.goalWeight, n.rate, n.oldTime, n.time, real, notify);
    else
      out.Add("%s%s: (weight) %.2f -> %.2f, (rate) %.2f, (time) %.2f -> %.2f, (realtimedelta) %.2f\n", colour, name,
              n.weight, n.goalWeight, n.rate, n.oldTime, n.time, real);
  } else if (n.flags & (XANIM_FLAG_LOOPSYNC | XANIM_FLAG_NONLOOPSYNC)) {
    if (notify)
      out.Add("%s%s: (weight) %.2f -> %.2f, (rate) %.2f, (time) %.2f -> %.2f, '%s'\n", colour, name, n.weight,
              n.goalWeight, n.rate, n.oldTime, n.time, notify);
    else
      out.Add("%s%s: (weight) %.2f -> %.2f, (rate) %.2f, (time) %.2f -> %.2f\n", colour, name, n.weight, n.goalWeight,
              n.rate, n.oldTime, n.time);
  } else {
    if (notify) out.Add("%s%s: (weight) %.2f -> %.2f, '%s'\n", colour, name, n.weight, n.goalWeight, notify);
    else out.Add("%s%s: (weight) %.2f -> %.2f\n", colour, name, n.weight, n.goalWeight);
  }
  for (uint16_t c = n.firstChild; c; c = N(c).nextSibling) Display_r(obj, c, depth + 1, out);
}

void CloneInfo_r(xanim_tree_t *to, uint16_t from, uint16_t parent) {
  const xanim_info_t &src = N(from);
  if (src.boneMap) Scr_AddRefToString(src.boneMap, kInst);
  // Both trees draw on the same pool. The flags come from the target's list, so its anims must be
  // set before nodes are cloned into it.
  const uint16_t n = AllocInfo(src.animIndex, to, src.boneMap, parent, true);
  if (!n) return;
  xanim_info_t &dst = N(n);
  dst.time = src.time;
  dst.oldTime = src.oldTime;
  dst.cycle = src.cycle;
  dst.oldCycle = src.oldCycle;
  dst.goalTime = src.goalTime;
  dst.goalWeight = src.goalWeight;
  dst.weight = src.weight;
  dst.rate = src.rate;
  dst.weightSnapped = src.weightSnapped;
  dst.notifyChild = src.notifyChild;
  dst.notetrackIndex = src.notetrackIndex;
  dst.notifyName = src.notifyName;
  if (dst.notifyName) Scr_AddRefToString(dst.notifyName, kInst);
  dst.notifyType = src.notifyType;
  for (uint16_t c = src.firstChild; c; c = N(c).nextSibling) CloneInfo_r(to, c, n);
}

void RebuildBoneMaps_r(const xanim_tree_t *tree, uint16_t node, const BoneHashSlot *hash) {
  xanim_info_t &n = N(node);
  const xanim_entry_t &e = Entry(tree, n.animIndex);
  if (e.primitive) {
    const uint16_t old = n.boneMap;
    // The new map is made before the old reference goes, so an unchanged string is not released in
    // between.
    n.boneMap = e.parts ? GetBoneMap(e.parts, hash) : 0;
    if (old) Scr_RemoveRefToString(old, kInst);
  }
  for (uint16_t c = n.firstChild; c; c = N(c).nextSibling) RebuildBoneMaps_r(tree, c, hash);
}

}  // namespace

// Links all entries into one ring through entry 0. It drops no string references, so it belongs
// before any tree has nodes.
void XAnimInitInfoPool() {
  memset(g_xanimInfo, 0, sizeof(g_xanimInfo));
  for (int i = 0; i < XANIM_INFO_COUNT; ++i) {
    g_xanimInfo[i].prevSibling = static_cast<uint16_t>((i + XANIM_INFO_COUNT - 1) % XANIM_INFO_COUNT);
    g_xanimInfo[i].nextSibling = static_cast<uint16_t>((i + 1) % XANIM_INFO_COUNT);
    g_xanimInfo[i].notetrackIndex = -1;
  }
  g_hitCount = 0;
}

int XAnimFreeInfoCount() {
  int count = 0;
  for (uint16_t i = N(0).nextSibling; i && count < XANIM_INFO_COUNT; i = N(i).nextSibling) ++count;
  return count;
}

// The list is shared by all objects and cleared by the next XAnimUpdateTree or
// XAnimAdvanceTreeToNotify, so read it before then.
const xanim_notetrack_hit_t *XAnimGetNotetrackHits(int *count) {
  *count = g_hitCount;
  return g_hits;
}

xanim_tree_t *XAnimAllocTree(xanim_list_t *anims) {
  const uint16_t block = MT_AllocIndex(kInst, sizeof(xanim_tree_t));
  auto *tree = static_cast<xanim_tree_t *>(MT_NodeAddress(kInst, block));
  tree->anims = anims;
  tree->root = 0;
  return tree;
}

void XAnimReleaseTree(xanim_tree_t *tree) {
  if (!tree) return;
  // The nodes go first, because freeing them still reads the tree's animation list.
  if (tree->root) XAnimFreeInfo(tree, tree->root);
  MT_FreePointer(tree, sizeof(xanim_tree_t), kInst);
}

// Frees the subtree from the leaves up, since each freed child unlinks itself and moves firstChild
// on. Indexes kept outside a NodeRef may afterwards name another node.
void XAnimFreeInfo(xanim_tree_t *tree, uint16_t node) {
  xanim_info_t &n = N(node);
  if (IsPrimitive(tree, node)) {
    if (n.boneMap) Scr_RemoveRefToString(n.boneMap, kInst);
    n.boneMap = 0;
  } else {
    while (n.firstChild) XAnimFreeInfo(tree, n.firstChild);
  }
  if (n.prevSibling) N(n.prevSibling).nextSibling = n.nextSibling;
  else if (n.parent) N(n.parent).firstChild = n.nextSibling;
  else tree->root = n.nextSibling;
  if (n.nextSibling) N(n.nextSibling).prevSibling = n.prevSibling;
  ReleaseNotify(n);
  n.notetrackIndex = -1;
  ++n.serial;
  n.parent = n.firstChild = 0;
  n.prevSibling = 0;
  n.nextSibling = N(0).nextSibling;
  // The old first entry must be linked back before the head changes, as it is reached through the
  // head.
  N(N(0).nextSibling).prevSibling = node;
  N(0).nextSibling = node;
}

uint16_t XAnimEnsureInfo(DObj *obj, int anim) {
  xanim_tree_t *tree = obj->animTree;
  if (anim == 0) {
    if (!tree->root) {
      const uint16_t n = AllocInfo(0, tree, 0, 0, false);
      if (!n) return 0;
      // The root starts at full weight at once; other nodes start at weight and goal 0 until a
      // goal is set.
      N(n).goalWeight = N(n).weight = N(n).rate = 1;
    }
    return tree->root;
  }
  // Makes the missing ancestors first, up to anim 0, so a node is not created without its parent.
  const uint16_t parent = XAnimEnsureInfo(obj, Entry(tree, static_cast<uint16_t>(anim)).parent);
  if (!parent) return 0;
  const uint16_t existing = FirstChildWithAnim(parent, tree, static_cast<uint16_t>(anim));
  if (existing) return existing;
  return AllocInfo(static_cast<uint16_t>(anim), tree, BoneMapFor(obj, anim), parent, false);
}

uint16_t XAnimCreateInfo(DObj *obj, int anim) {
  xanim_tree_t *tree = obj->animTree;
  if (anim == 0) return XAnimEnsureInfo(obj, 0);
  const uint16_t parent = XAnimEnsureInfo(obj, Entry(tree, static_cast<uint16_t>(anim)).parent);
  if (!parent) return 0;
  // Unlike XAnimEnsureInfo this does not look for an existing node: a second one goes in front of
  // it. Callers search first.
  return AllocInfo(static_cast<uint16_t>(anim), tree, BoneMapFor(obj, anim), parent, false);
}

void XAnimRebuildBoneMaps(DObj *obj) {
  xanim_tree_t *tree = obj->animTree;
  if (!tree || !tree->root) return;
  BoneHashSlot hash[256];
  BuildBoneHash(obj, hash);
  RebuildBoneMaps_r(tree, tree->root, hash);
}

uint16_t XAnimFindInfo_r(const xanim_tree_t *tree, int anim, uint16_t node) {
  if (!node) return 0;
  if (N(node).animIndex == anim) return node;
  int previous = -1;
  for (uint16_t c = N(node).firstChild; c; c = N(c).nextSibling) {
    // Equal anims are adjacent, so for siblings 5, 5, 9 the search enters the first 5 and then 9,
    // and passes over older copies.
    if (N(c).animIndex == previous) continue;
    previous = N(c).animIndex;
    const uint16_t found = XAnimFindInfo_r(tree, anim, c);
    if (found) return found;
  }
  return 0;
}

int XAnimSetGoalWeight(int anim, DObj *obj, float goalWeight, float goalTime, float rate, uint16_t notifyName,
                       uint16_t notifyType, bool restart) {
  xanim_tree_t *tree = obj->animTree;
  if (goalWeight < kTinyGoal) goalWeight = 0;
  uint16_t node = tree->root ? XAnimFindInfo_r(tree, anim, tree->root) : 0;
  if (node && restart) node = PrepareRestart(node, tree, goalTime);
  if (!node) {
    // Fading out something that is not in the tree needs no node.
    if (goalWeight == 0) return 0;
    node = XAnimCreateInfo(obj, anim);
    if (!node) return 0;
  }
  return SetGoalWeightInternal(tree, node, goalWeight, goalTime, rate, notifyName, notifyType);
}

int XAnimSetGoalWeightAndChildren(int anim, DObj *obj, float goalWeight, float goalTime, float rate,
                                  uint16_t notifyName, uint16_t notifyType, bool restart) {
  xanim_tree_t *tree = obj->animTree;
  if (goalWeight < kTinyGoal) goalWeight = 0;
  uint16_t node = tree->root ? XAnimFindInfo_r(tree, anim, tree->root) : 0;
  if (node && restart) node = PrepareRestart(node, tree, goalTime);
  // Here the node is made even for goal 0.
  if (!node) node = XAnimCreateInfo(obj, anim);
  if (!node) return 0;
  const int result = SetGoalWeightInternal(tree, node, goalWeight, goalTime, rate, notifyName, notifyType);
  GiveZeroGoalChildrenWeight(tree, node, goalTime);
  return result;
}

int XAnimSetGoalWeightExclusive(DObj *obj, int anim, uint16_t notifyName, bool restart) {
  xanim_tree_t *tree = obj->animTree;
  uint16_t node = tree->root ? XAnimFindInfo_r(tree, anim, tree->root) : 0;
  if (node && restart) node = PrepareRestart(node, tree, kExclusiveBlend);
  if (!node) node = XAnimCreateInfo(obj, anim);
  if (!node) return 0;
  // Goes before the goal is set, since the fade time depends on the weight the node has now.
  ClearSiblingGoalWeights(tree, node, 1, kExclusiveBlend);
  const int result = SetGoalWeightInternal(tree, node, 1, kExclusiveBlend, 1, notifyName, 0);
  GiveZeroGoalChildrenWeight(tree, node, kExclusiveBlend);
  return result;
}

void XAnimSetGoalWeightOne(DObj *obj, int anim) {
  xanim_tree_t *tree = obj->animTree;
  const uint16_t node = FindOrCreate(obj, anim);
  if (!node) return;
  ClearSiblingGoalWeights(tree, node, 1, 0);
  SetGoalWeightInternal(tree, node, 1, 0, 1, 0, 0);
}

int XAnimSetCompleteGoalWeight(int anim, DObj *obj) {
  xanim_tree_t *tree = obj->animTree;
  XAnimSetGoalWeightOne(obj, anim);
  const uint16_t node = XAnimFindInfo_r(tree, anim, tree->root);
  // Each ancestor below the root also gets full weight and its siblings are cleared, so nothing
  // else mixes in at any level.
  for (uint16_t p = node ? N(node).parent : 0; p && p != tree->root; p = N(p).parent) {
    ClearSiblingGoalWeights(tree, p, 1, 0);
    SetGoalWeightInternal(tree, p, 1, 0, 1, 0, 0);
  }
  return 1;
}

void XAnimClearTreeGoalWeights(int anim, DObj *obj, float blendTime) {
  xanim_tree_t *tree = obj->animTree;
  const uint16_t node = tree->root ? XAnimFindInfo_r(tree, anim, tree->root) : 0;
  if (node) ClearTreeGoalWeights_r(tree, node, blendTime, false);
}

void XAnimClearChildGoalWeights(int anim, xanim_tree_t *tree) {
  const uint16_t node = tree->root ? XAnimFindInfo_r(tree, anim, tree->root) : 0;
  if (!node) return;
  // The node keeps its own goal; everything below it drops to 0 at once.
  for (uint16_t c = N(node).firstChild; c; c = N(c).nextSibling) ClearTreeGoalWeights_r(tree, c, 0, false);
}

void XAnimSetTime(xanim_tree_t *tree, int anim, float time) {
  const uint16_t node = tree->root ? XAnimFindInfo_r(tree, anim, tree->root) : 0;
  if (!node) return;
  xanim_info_t &n = N(node);
  // Old and new time move together, so the jump does not count as a step. Children are left where
  // they are.
  n.time = n.oldTime = time;
  n.cycle = n.oldCycle = 0;
  n.notetrackIndex = -1;
}

float XAnimGetTime(const xanim_tree_t *tree, int anim) {
  const uint16_t node = tree->root ? XAnimFindInfo_r(tree, anim, tree->root) : 0;
  return node ? N(node).time : 0;
}

float XAnimGetWeight(const xanim_tree_t *tree, int anim) {
  const uint16_t node = tree->root ? XAnimFindInfo_r(tree, anim, tree->root) : 0;
  return node ? N(node).weight : 0;
}

bool XAnimHasFinished(const xanim_tree_t *tree, int anim) {
  const uint16_t node = tree->root ? XAnimFindInfo_r(tree, anim, tree->root) : 0;
  if (!node) return true;
  const xanim_info_t &n = N(node);
  // True also for a loop that wrapped since the last weight pass, and above for an anim that is
  // not in the tree.
  return n.time < n.oldTime || n.time == 1 || n.cycle > n.oldCycle;
}

void XAnimUpdateTree(DObj *obj, float dt, int flags) {
  // Cleared even when there is no tree, so hits of another object are not taken for this one's.
  ClearHits();
  xanim_tree_t *tree = obj->animTree;
  if (!tree || !tree->root) return;
  bool reported = false;
  UpdateWeights(tree, tree->root, {0, 0}, dt, true, &reported);
  if (tree->root) UpdateInfoTime(obj, tree->root, dt, flags);
}

void XAnimUpdateWeightsOnly(DObj *obj, float dt) {
  xanim_tree_t *tree = obj->animTree;
  if (!tree || !tree->root) return;
  bool reported = false;
  UpdateWeights(tree, tree->root, {0, 0}, dt, true, &reported);
}

int XAnimAdvanceTreeToNotify(DObj *obj, float dt, bool stopAtNotify) {
  ClearHits();
  xanim_tree_t *tree = obj->animTree;
  if (!tree || !tree->root) return 0;
  if (!stopAtNotify) {
    UpdateInfoTime(obj, tree->root, dt, 0);
    return 0;
  }
  const float f = TreeNotifyFraction(obj, tree->root, dt);
  // Goes slightly past the notify, because a step excludes its end: dt 0.05 and fraction 0.4 give
  // 0.02 + 0.001 = 0.021. The step counts from the last weight pass, so the caller repeats the
  // call with the same dt until it returns 0.
  const float c = f * dt + 0.001f;
  if (f < 1 && c <= dt) {
    g_timeMoved = false;
    UpdateInfoTime(obj, tree->root, c, 3);
    if (g_timeMoved || !tree->root) return 1;
    // The stop moved no time (its step, at a tiny rate, is below the time's precision): every
    // next call would find the same stop, so the rest of the step is taken now.
    ClearHits();
  }
  UpdateInfoTime(obj, tree->root, dt, 3);
  return 0;
}

void XAnimCloneAnimTree(xanim_tree_t *to, const xanim_tree_t *from) {
  // The old nodes are freed while the target still has its old list, which tells primitives from
  // blends.
  if (to->root) XAnimFreeInfo(to, to->root);
  to->anims = from->anims;
  if (from->root) CloneInfo_r(to, from->root, 0);
}

void XAnimDisplay(const DObj *obj, const char *prefix, char *buffer, int size) {
  Out out{buffer, size, 0};
  buffer[0] = 0;
  if (!obj->animTree) {
    out.Add("%sNO TREE\n", prefix);
    return;
  }
  if (!obj->animTree->root) {
    out.Add("%sNO TREE CHILDREN\n", prefix);
    return;
  }
  out.Add("%s", prefix);
  Display_r(obj, obj->animTree->root, 0, out);
  out.Add("\n");
}

void XAnimPrintTree(const DObj *obj, const char *prefix) {
  char buffer[2048];
  XAnimDisplay(obj, prefix, buffer, sizeof(buffer));
  Com_Printf(CON_CHANNEL_ANIM, "%s", buffer);
}
