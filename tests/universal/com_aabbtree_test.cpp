// Bounding-box trees: contiguous item ranges, consecutive children, reordered items and bounds,
// the capacity error.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "universal/universal_public.h"

namespace {

// The id keeps an item's starting index, so after the build has reordered the array it still leads
// to the bounds the item began with.
struct Item {
  int id;
  float pad;
};

TEST(AabbTree, NodesCoverContiguousReorderedItems) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> at(-500, 500);
  const int count = 1000;
  std::vector<Item> items(count);
  std::vector<float> mins(3 * count), maxs(3 * count);
  for (int i = 0; i < count; ++i) {
    items[i] = Item{i, 0};
    for (int k = 0; k < 3; ++k) {
      mins[3 * i + k] = at(rng);
      maxs[3 * i + k] = mins[3 * i + k] + 2;
    }
  }
  // The build moves mins and maxs along with the items, so the starting values must be copied
  // first; maxs needs no copy, being mins plus 2 throughout.
  const std::vector<float> origMins = mins;
  std::vector<aabb_tree_node_t> nodes(512);
  const int n = Com_BuildAabbTree(items.data(), count, sizeof(Item), true, reinterpret_cast<vec3_t *>(mins.data()),
                                  reinterpret_cast<vec3_t *>(maxs.data()), nodes.data(), 512, 16);
  ASSERT_GT(n, 1);
  EXPECT_EQ(nodes[0].firstItem, 0);
  EXPECT_EQ(nodes[0].itemCount, count);
  for (int i = 0; i < n; ++i) {
    const aabb_tree_node_t &node = nodes[i];
    if (!node.childCount) {
      // A node without children is a leaf and may hold at most 16 items, the limit passed as the
      // last argument.
      EXPECT_LE(node.itemCount, 16);
      continue;
    }
    // The children follow one another and split the parent's range in order.
    int at = node.firstItem;
    for (int c = node.firstChild; c < node.firstChild + node.childCount; ++c) {
      // Children sit after their parent in the array. With firstItem 0 and children of 600 and 400
      // items, at goes 0, 600, 1000 and so ends on the parent's own end.
      EXPECT_GT(c, i);
      EXPECT_EQ(nodes[c].firstItem, at);
      at += nodes[c].itemCount;
    }
    EXPECT_EQ(at, node.firstItem + node.itemCount);
  }
  // Every item once, its bounds moved with it.
  std::vector<int> seen(count, 0);
  for (int i = 0; i < count; ++i) {
    ++seen[items[i].id];
    EXPECT_EQ(mins[3 * i], origMins[3 * items[i].id]);
    EXPECT_EQ(maxs[3 * i + 1], origMins[3 * items[i].id + 1] + 2);
  }
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), count);
}

TEST(AabbTree, TheCapacityErrorNamesTheCapacity) {
  std::vector<Item> items(100);
  std::vector<float> mins(300), maxs(300);
  for (int i = 0; i < 100; ++i) mins[3 * i] = maxs[3 * i] = static_cast<float>(i);
  std::vector<aabb_tree_node_t> nodes(8);
  // At 4 items a leaf, 100 items need at least 25 leaves, so 8 nodes cannot be enough.
  EXPECT_THROW(Com_BuildAabbTree(items.data(), 100, sizeof(Item), false, reinterpret_cast<vec3_t *>(mins.data()),
                                 reinterpret_cast<vec3_t *>(maxs.data()), nodes.data(), 8, 4),
               com_error_exception_t);
  EXPECT_STREQ(Com_GetErrorMessage(), "More than 8 AABB nodes needed\n");
  Com_ResetErrorState();
}

}  // namespace
