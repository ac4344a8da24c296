// Root motion: the delta parts of animation records (the origin's travel and its turn about the
// vertical axis), sampled at a time or between two times and blended over an instance's tree.
#include <cstring>

#include "xanim/xanim_public.h"

namespace {

// Rotation keys are integers in which 32767 stands for 1, so one key takes this factor and a
// product of two keys takes the next one.
constexpr float kKeyScale = 1.0f / 32767.0f;
constexpr float kPairScale = 9.313794e-10f;  // 1 / 32767^2

// The key at or below the frame position and the fraction toward the next one.
int FindDeltaKey(const void *frames, const XAnimRecord *rec, float position, int lastKey, float *fraction) {
  // The record's length decides how wide the frame numbers are, so a caller has to pass the table
  // that belongs to this same record.
  if (rec->lastFrame < 256) return XAnimFindKeyByte(static_cast<const uint8_t *>(frames), position, lastKey, fraction);
  return XAnimFindKeyShort(static_cast<const uint16_t *>(frames), nullptr, position, lastKey, fraction);
}

// Returns the raw quantised step; the caller still has to apply size and mins.
float TransValue(const XAnimDeltaTrans *t, int key, int axis) {
  if (t->smallTrans) return static_cast<const uint8_t *>(t->values)[3 * key + axis];
  return static_cast<const uint16_t *>(t->values)[3 * key + axis];
}

struct DeltaSample {
  float rot[2];  // key units
  float trans[3];
};

// Without a delta part the result is no turn and no travel. An interpolated rotation pair is not
// renormalised, so users must allow for a length other than 32767.
DeltaSample SampleDelta(const XAnimRecord *rec, float time) {
  DeltaSample out{{0, 32767}, {0, 0, 0}};
  const XAnimDeltaRecord *part = rec->deltaPart;
  if (!part) return out;
  // The end of the animation takes the last key directly, because no later key exists to
  // interpolate toward.
  const bool last = time == 1.0f || rec->lastFrame == 0;
  const float position = time * rec->lastFrame;
  if (const XAnimDeltaQuat *q = part->quat) {
    if (q->lastKey == 0) {
      out.rot[0] = q->frame0[0], out.rot[1] = q->frame0[1];
    } else if (last || !q->frames || !q->values) {
      // Values without a frame table give the last key at any time; without values, frame0 stands
      // in.
      const int k = q->values ? q->lastKey : 0;
      out.rot[0] = q->values ? q->values[2 * k] : q->frame0[0];
      out.rot[1] = q->values ? q->values[2 * k + 1] : q->frame0[1];
    } else {
      float r;
      const int k = FindDeltaKey(q->frames, rec, position, q->lastKey, &r);
      for (int i = 0; i < 2; ++i) {
        // This reads key k + 1 unchecked, so it relies on the search returning a key below
        // lastKey.
        const float a = q->values[2 * k + i], b = q->values[2 * (k + 1) + i];
        out.rot[i] = a + (b - a) * r;
      }
    }
  }
  if (const XAnimDeltaTrans *t = part->trans) {
    if (t->lastKey == 0 || !t->values) {
      // frame0 is already a position in floats, so mins and size do not apply to it.
      memcpy(out.trans, t->frame0, sizeof(out.trans));
    } else {
      int k = t->lastKey;
      float r = 0;
      if (!last && t->frames) k = FindDeltaKey(t->frames, rec, position, t->lastKey, &r);
      for (int i = 0; i < 3; ++i) {
        const float p = TransValue(t, k, i);
        // On the last key the next value is the key itself, which keeps the read inside the table.
        const float n = k < t->lastKey ? TransValue(t, k + 1, i) : p;
        // With mins -10, size 0.5, keys 20 and 24 and a fraction of 0.25, this gives -10 + 0.5 *
        // 21 = 0.5.
        out.trans[i] = t->mins[i] + t->size[i] * (p + (n - p) * r);
      }
    }
  }
  return out;
}

// Turns the horizontal part of d by minus the angle of the rotation pair (z, w).
void IntoFrame(const float *frame, float *d) {
  const float z = frame[0], w = frame[1], n = z * z + w * w;
  if (n == 0) return;
  // Double-angle formulas give the full turn from the half-angle pair, and dividing by n lets the
  // pair have any nonzero length. For the pair (1, 1), c is 0 and s is 1, so d = (0, 1) becomes
  // (1, 0).
  const float c = 1 - 2 * z * z / n, s = 2 * z * w / n;
  const float x = c * d[0] + s * d[1], y = c * d[1] - s * d[0];
  d[0] = x, d[1] = y;
}

void ScalePair(float *rot, float length) {
  const float k = length * XAnimRsqrt(rot[0] * rot[0] + rot[1] * rot[1]);
  rot[0] *= k, rot[1] *= k;
}

// Contributions that are missing or cancel out leave a pair without an angle, which callers should
// see as no turn.
void IdentityIfZero(float *rot) {
  if (rot[0] == 0 && rot[1] == 0) rot[1] = 1;
}

struct DeltaMode {
  // clear means the accumulator holds nothing worth keeping; inner means the result goes into a
  // parent's blend and must carry the node's weight; absolute samples one time instead of an
  // interval; goal selects the goal weights.
  bool clear, inner, absolute, goal;
};

float NodeWeight(uint16_t node, bool goal) { return goal ? g_xanimInfo[node].goalWeight : g_xanimInfo[node].weight; }

void CalcDelta_r(const DObj *obj, uint16_t node, float weight, DeltaMode mode, xanim_delta_t *acc) {
  const xanim_info_t &info = g_xanimInfo[node];
  const xanim_entry_t &entry = obj->animTree->anims->entries[info.animIndex];
  if (entry.primitive) {
    // The reset comes before the delta check, so a first child without root motion still leaves a
    // valid empty sum for its siblings.
    if (mode.clear) *acc = xanim_delta_t{};
    if (entry.parts && entry.parts->deltaPart) {
      if (mode.absolute) XAnimCalcAbsDeltaLeaf(acc, info.time, entry.parts, weight);
      else XAnimCalcDeltaLeaf(entry.parts, acc, weight, info.oldTime, info.time, 1);
    }
    return;
  }
  int contributors = 0;
  uint16_t only = 0;
  for (uint16_t c = info.firstChild; c; c = g_xanimInfo[c].nextSibling)
    if (NodeWeight(c, mode.goal) != 0 && !contributors++) only = c;
  if (!contributors) {
    if (mode.clear) *acc = xanim_delta_t{};
    return;
  }
  // Normalising a lone child would cancel its own weight, so the node's weight is passed down
  // instead: a single child at 0.25 under a node at 1 moves at full strength.
  if (contributors == 1) {
    CalcDelta_r(obj, only, weight, mode, acc);
    return;
  }
  xanim_delta_t local{};
  // When acc already holds sums from siblings, this node blends in a local, so that normalising
  // does not touch them.
  xanim_delta_t *target = mode.clear ? acc : &local;
  bool first = true;
  for (uint16_t c = info.firstChild; c; c = g_xanimInfo[c].nextSibling) {
    const float w = NodeWeight(c, mode.goal);
    if (w == 0) continue;
    CalcDelta_r(obj, c, w, DeltaMode{first, true, mode.absolute, mode.goal}, target);
    first = false;
  }
  const float total = target->weight;
  // The outermost node averages the travel: x values 4 and 8 at weights 1 and 3 sum to 28, and 28
  // / 4 = 7. The rotation stays a weighted sum, so its length may differ from 1.
  if (!mode.inner) {
    if (total != 0)
      for (float &v : target->trans) v /= total;
  } else if (mode.clear) {
    // Scaling the pair to the node's weight, and the travel by weight / total, makes the subtree
    // count in its parent like one leaf of that weight.
    ScalePair(target->rot, weight);
    if (total != 0) {
      for (float &v : target->trans) v *= weight / total;
      target->weight = weight;
    }
  } else {
    ScalePair(local.rot, weight);
    acc->rot[0] += local.rot[0], acc->rot[1] += local.rot[1];
    if (total != 0)
      for (int i = 0; i < 3; ++i) acc->trans[i] += local.trans[i] * weight / total;
    acc->weight += weight;
  }
}

// A non-null result guarantees a delta part, which XAnimCalcDeltaLeaf dereferences without
// checking.
const XAnimRecord *DeltaRecord(const xanim_list_t *list, int anim) {
  if (!list || anim < 0 || static_cast<uint32_t>(anim) >= list->size) return nullptr;
  const xanim_entry_t &e = list->entries[anim];
  return e.primitive && e.parts && e.parts->deltaPart ? e.parts : nullptr;
}

void Identity(float *rot, float *trans) {
  rot[0] = 0, rot[1] = 1;
  trans[0] = trans[1] = trans[2] = 0;
}

}  // namespace

// The rotation comes back in key units, with (0, 32767) as no turn.
void XAnimGetDeltaAt(const XAnimRecord *rec, float time, float *rot, float *trans) {
  const DeltaSample s = SampleDelta(rec, time);
  rot[0] = s.rot[0], rot[1] = s.rot[1];
  memcpy(trans, s.trans, sizeof(s.trans));
}

void XAnimCalcDeltaLeaf(const XAnimRecord *rec, xanim_delta_t *acc, float weight, float time0, float time1, int frame) {
  const DeltaSample a = SampleDelta(rec, time0);
  DeltaSample b = SampleDelta(rec, time1);
  const XAnimDeltaTrans *t = rec->deltaPart->trans;
  // A looping animation whose time went backwards has wrapped, so one full cycle of travel is
  // added. If x runs from 0 to 100 evenly, going from 0.9 to 0.1 gives 110 - 90 = 20 rather than
  // -80.
  if (rec->looping && time0 > time1 && t && t->lastKey && t->values)
    for (int i = 0; i < 3; ++i) b.trans[i] += t->size[i] * (TransValue(t, t->lastKey, i) - TransValue(t, 0, i));
  const float k = weight * kPairScale;
  // Multiplying b by the inverse of a leaves the turn from time0 to time1.
  acc->rot[0] += k * (b.rot[0] * a.rot[1] - a.rot[0] * b.rot[1]);
  acc->rot[1] += k * (a.rot[1] * b.rot[1] + a.rot[0] * b.rot[0]);
  float d[3];
  for (int i = 0; i < 3; ++i) d[i] = weight * (b.trans[i] - a.trans[i]);
  // A nonzero frame expresses the travel relative to the facing at time1, zero relative to the
  // facing at time0. The tree blend passes 1, XAnimGetRelDelta passes 0.
  IntoFrame(frame ? b.rot : a.rot, d);
  acc->weight += weight;
  for (int i = 0; i < 3; ++i) acc->trans[i] += d[i];
}

void XAnimCalcAbsDeltaLeaf(xanim_delta_t *acc, float time, const XAnimRecord *rec, float weight) {
  const DeltaSample s = SampleDelta(rec, time);
  acc->rot[0] += weight * s.rot[0] * kKeyScale;
  acc->rot[1] += weight * s.rot[1] * kKeyScale;
  acc->weight += weight;
  // The travel stays in the animation's own space, with no turn into a facing as in the relative
  // version.
  for (int i = 0; i < 3; ++i) acc->trans[i] += weight * s.trans[i];
}

void XAnimGetAbsDelta(const xanim_list_t *list, int anim, float *rot, float *trans, float time) {
  const XAnimRecord *rec = DeltaRecord(list, anim);
  if (!rec) return Identity(rot, trans);
  XAnimGetDeltaAt(rec, time, rot, trans);
  rot[0] *= kKeyScale, rot[1] *= kKeyScale;
  IdentityIfZero(rot);
}

void XAnimGetRelDelta(const xanim_list_t *list, int anim, float *rot, float *trans, float time0, float time1) {
  const XAnimRecord *rec = DeltaRecord(list, anim);
  if (!rec) return Identity(rot, trans);
  xanim_delta_t acc{};
  XAnimCalcDeltaLeaf(rec, &acc, 1.0f, time0, time1, 0);
  rot[0] = acc.rot[0], rot[1] = acc.rot[1];
  IdentityIfZero(rot);
  memcpy(trans, acc.trans, sizeof(acc.trans));
}

// trans comes before rot here, the reverse of XAnimGetAbsDelta and XAnimGetRelDelta; both are
// float pointers, so the compiler will not catch a swap.
void XAnimCalcRootDelta(const DObj *obj, float *trans, float *rot, bool useGoalWeights) {
  const xanim_tree_t *tree = obj->animTree;
  if (!tree || !tree->root) return Identity(rot, trans);
  xanim_delta_t acc{};
  CalcDelta_r(obj, tree->root, 1.0f, DeltaMode{true, false, false, useGoalWeights}, &acc);
  rot[0] = acc.rot[0], rot[1] = acc.rot[1];
  IdentityIfZero(rot);
  memcpy(trans, acc.trans, sizeof(acc.trans));
}

void XAnimCalcAbsDelta(const DObj *obj, int anim, float *trans, float *rot) {
  const xanim_tree_t *tree = obj->animTree;
  const uint16_t node = tree && tree->root ? XAnimFindInfo_r(tree, anim, tree->root) : 0;
  if (!node) return Identity(rot, trans);
  xanim_delta_t acc{};
  // The walk starts at the found node with weight 1, so the weights of the nodes above it have no
  // influence.
  CalcDelta_r(obj, node, 1.0f, DeltaMode{true, false, true, true}, &acc);
  rot[0] = acc.rot[0], rot[1] = acc.rot[1];
  IdentityIfZero(rot);
  memcpy(trans, acc.trans, sizeof(acc.trans));
}
