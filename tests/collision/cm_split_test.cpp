#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "collision/cm_local.h"

namespace {

uint32_t Bits(float f) {
  uint32_t b;
  memcpy(&b, &f, 4);
  return b;
}

// The sorted scoring gives bit for bit the plain count's scores and candidates, signed zeros,
// duplicates and flat brushes included.
TEST(LeafBrushSplit, IndexedScoresMatchThePlainCount) {
  static const float values[] = {-0.0f, 0.0f, 1.0f, 2.0f, 2.0f, 3.5f, -4.0f, 8.0f, 1e30f, -1e30f, 3.4e38f, -3.4e38f};
  Com_SRand(12345);
  std::vector<col_brush_t> brushes(64);
  col_brush_t *saved = cm.brushes;
  cm.brushes = brushes.data();
  for (int round = 0; round < 300; ++round) {
    const int count = 1 + Com_Rand() % 60;
    std::vector<uint16_t> list(count);
    for (int i = 0; i < count; ++i) {
      list[i] = static_cast<uint16_t>(i);
      for (int axis = 0; axis < 3; ++axis) {
        float a = values[Com_Rand() % ARRAY_COUNT(values)], b = values[Com_Rand() % ARRAY_COUNT(values)];
        if (Com_Rand() % 4 == 0) b = a;  // flat
        if (b < a) std::swap(a, b);
        brushes[i].mins[axis] = a;
        brushes[i].maxs[axis] = b;
      }
    }
    const float nodeMins[3] = {-3.4e38f, -5.0f, -0.0f}, nodeMaxs[3] = {3.4e38f, 9.0f, 0.0f};
    for (int axis = 0; axis < 3; ++axis) {
      CMod_SplitAxisIndex index;
      index.Build(axis, list.data(), count);
      std::vector<float> candidates(values, values + ARRAY_COUNT(values));
      for (int i = 0; i < count; ++i)
        candidates.push_back(brushes[i].mins[axis]), candidates.push_back(brushes[i].maxs[axis]);
      for (float c : candidates) {
        float plain = c, sorted = c;
        const float plainScore = CMod_ScoreSplit(axis, list.data(), count, nodeMins, nodeMaxs, &plain);
        const float sortedScore = CMod_ScoreSplitIndexed(index, axis, nodeMins, nodeMaxs, &sorted);
        ASSERT_EQ(Bits(plainScore), Bits(sortedScore)) << "round " << round << " axis " << axis << " c " << c;
        ASSERT_EQ(Bits(plain), Bits(sorted)) << "round " << round << " axis " << axis << " c " << c;
      }
    }
  }
  cm.brushes = saved;
}

// Leaves of the most brushes a leaf may hold, all but one flat at one place on every axis; a map
// file's leaves may all name the same brushes. Scoring every candidate of each, as the partition
// does, takes about one sorted lookup each (it took the leaf's whole count each, seconds a leaf),
// and gives the plain count's scores and candidates.
TEST(LeafBrushSplit, ManyFlatBrushesAtOnePlaceScoreAsThePlainCount) {
  const int count = 32767, leaves = 16;
  std::vector<col_brush_t> brushes(count);
  col_brush_t *saved = cm.brushes;
  cm.brushes = brushes.data();
  std::vector<uint16_t> list(count);
  for (int i = 0; i < count; ++i) {
    list[i] = static_cast<uint16_t>(i);
    for (int axis = 0; axis < 3; ++axis) brushes[i].mins[axis] = brushes[i].maxs[axis] = 5.0f;
  }
  for (int axis = 0; axis < 3; ++axis) brushes[count - 1].mins[axis] = 0.0f, brushes[count - 1].maxs[axis] = 1.0f;
  const float nodeMins[3] = {-10, -10, -10}, nodeMaxs[3] = {10, 10, 10};
  for (int leaf = 0; leaf < leaves; ++leaf)
    for (int axis = 0; axis < 3; ++axis) {
      CMod_SplitAxisIndex index;
      index.Build(axis, list.data(), count);
      for (int i = 0; i < count; ++i) {
        for (float c : {brushes[i].mins[axis], brushes[i].maxs[axis]}) {
          float sorted = c;
          const float sortedScore = CMod_ScoreSplitIndexed(index, axis, nodeMins, nodeMaxs, &sorted);
          if (i < count - 2) {
            ASSERT_EQ(sortedScore, 0.0f) << "axis " << axis << " brush " << i;
            continue;
          }
          float plain = c;
          const float plainScore = CMod_ScoreSplit(axis, list.data(), count, nodeMins, nodeMaxs, &plain);
          EXPECT_EQ(Bits(plainScore), Bits(sortedScore)) << "axis " << axis << " c " << c;
          EXPECT_EQ(Bits(plain), Bits(sorted)) << "axis " << axis << " c " << c;
        }
      }
    }
  cm.brushes = saved;
}

}  // namespace
