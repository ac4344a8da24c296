// The AABB-tree entry point of the model loaders.
#include "universal/com_geometry.h"

int Com_BuildAabbTree(void *items, int itemCount, int itemSize, bool reorderBounds, vec3_t *mins, vec3_t *maxs,
                      aabb_tree_node_t *nodes, int capacity, int leafSize) {
  // Fields are filled by position, so this order must match aabb_tree_build_t; leafSize is passed
  // twice, for two separate fields.
  aabb_tree_build_t build{items,    itemCount, itemSize, reorderBounds ? 1 : 0, mins, maxs, nodes,
                          capacity, leafSize,  leafSize};
  return AabbTree_Build(&build);
}
