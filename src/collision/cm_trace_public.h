#pragma once
// The collision world's queries: box and capsule traces, terrain traces, sight traces, point and
// leaf queries, and the area tree of entities and static models. Included by collision_public.h.
#include <cstdint>

struct trace_t;
struct col_brush_t;
struct col_aabb_tree_t;
struct col_static_model_t;

// A line or sweep between two points with the per-axis 1 / (start - end) (0 where equal).
struct TraceExtents {
  vec3_t start;
  vec3_t end;
  vec3_t invDelta;
};

// One gathered piece of collision geometry: kind != 0 a brush (col_brush_t), 0 a terrain tree.
struct cm_collision_item_t {
  int kind;
  const void *item;
};

// ---- box and capsule traces ----
void CM_BoxTrace(trace_t *results, const float *start, const float *end, const float *mins, const float *maxs,
                 int handle, int brushMask, const cm_collision_item_t *items = nullptr, int itemCount = 0);
void CM_TransformedBoxTrace(trace_t *results, const float *start, const float *end, const float *mins,
                            const float *maxs, int handle, int brushMask, const float *origin, const float *angles);
// CM_TransformedBoxTrace against a temporary box model (CM_TempBoxModel of boxMins, boxMaxs and
// boxContents) with zero angles, giving the same result to the bit, without filling the thread's
// temporary box or the parts of the trace record the box's capsule never reads.
void CM_TraceUnturnedBoxModel(trace_t *results, const float *start, const float *end, const float *mins,
                              const float *maxs, const float *boxMins, const float *boxMaxs, int boxContents,
                              int brushMask, const float *origin);
void CM_TransformedBoxTraceRotated(trace_t *results, const float *start, const float *end, const float *mins,
                                   const float *maxs, int handle, int brushMask, const float *origin,
                                   const float (*axis)[3]);
// True when the segment misses [mins, maxs] or reaches it only at or beyond fraction.
bool CM_TraceBox(const TraceExtents *extents, const float *mins, const float *maxs, float fraction);
void CM_CalcTraceInvDelta(TraceExtents *extents);
// The slab test narrowing the caller's entry and exit fractions; true = miss.
bool CM_TraceBoxEnterLeave(const float *mins, float *leave, float *enter, const TraceExtents *extents,
                           const float *maxs);
void CM_TraceLineThroughItems(const float *start, const float *end, trace_t *results, int itemCount,
                              const cm_collision_item_t *items, int *hitIndex);

// ---- sight traces and point queries ----
int CM_BoxSightTrace(int oldHitNum, const float *start, const float *end, const float *mins, const float *maxs,
                     int handle, int brushMask);
int CM_TransformedBoxSightTrace(int oldHitNum, const float *start, const float *end, const float *mins,
                                const float *maxs, int handle, int brushMask, const float *origin, const float *angles);
int CM_SightTraceThroughItems(const float *start, const float *end, int oldHitNum, int brushMask,
                              const cm_collision_item_t *items, int itemCount);
bool CM_SightTestLineThroughBrush(const col_brush_t *brush, const TraceExtents *segment);

struct leaf_list_t {
  int count;
  int maxCount;
  int overflowed;
  uint16_t *list;
  vec3_t mins;
  vec3_t maxs;
  int lastLeaf;  // the last visited leaf with a cluster
};
int CM_PointLeafnum(const float *point);
constexpr int MAX_BOX_LEAFNUMS = 128;
// Stores at most MAX_BOX_LEAFNUMS leaves in list.
int CM_BoxLeafnums(const float *mins, const float *maxs, uint16_t *list, int *lastLeaf);
void CM_BoxLeafnums_r(leaf_list_t *query, int nodeNum);
int CM_PointContents(const float *point, int handle);
int CM_TransformedPointContents(const float *point, int handle, const float *origin, const float *angles);
int CM_PointContentsLeafBrushNode_r(const float *point, const struct col_leaf_brush_node_t *node);
int CM_TraceWorldHitPoint(const float *start, const float *end, int brushMask, int contentsMask, float *hitPoint,
                          float *fraction);
struct cm_segment_t {
  vec3_t p0;
  vec3_t p1;
};
bool CM_PointOutsideCapsule(const cm_segment_t *segment, const float *point, float radius, float maxParam);
void CM_TraceSphereThroughBrush(const float *delta, const float *start, float *fraction, float radius,
                                const col_brush_t *brush, float *normal, int *surfaceFlags);
void CM_TraceSphereThroughTerrainTree(const float *start, const float *delta, float *fraction,
                                      const col_aabb_tree_t *tree, float *normal, int *surfaceFlags);
bool CM_SegmentHitsItems(const float *start, int itemCount, const cm_collision_item_t *items, const float *end);

// ---- area tree ----
// The link of an entity, kept at the start of the server's per-entity record.
struct cm_entity_link_t {
  uint16_t areaNode;        // 0 = not linked
  uint16_t nextInAreaNode;  // entity number + 1 of the next entity in the node, 0 = end
  int linkContents;
  vec3_t linkMins;
  vec3_t linkMaxs;
};

// How the area tree reaches the server's entities (registered by the server's map start).
struct cm_area_entities_t {
  cm_entity_link_t *(*link)(int entnum);
  int (*entityNumber)(const cm_entity_link_t *link);
  // The shared part of the game entity: contents and absolute bounds.
  void (*shared)(int entnum, int *contents, const float **absMin, const float **absMax);
};
void CM_SetAreaEntities(const cm_area_entities_t *access);

constexpr int AREA_NODE_COUNT = 1024;
struct area_node_t {
  int staticContents;
  int entityContents;
  uint16_t entityHead;
  uint16_t staticModelHead;
  float dist;
  uint16_t axis;
  uint16_t parentOrNextFree;
  uint16_t children[2];
};
struct area_tree_t {
  vec3_t worldMins;
  vec3_t worldMaxs;
  uint16_t freeHead;
  area_node_t nodes[AREA_NODE_COUNT];
};
extern area_tree_t cm_areaTree;

struct cm_area_query_t {
  const float *mins;
  const float *maxs;
  int *list;
  int count;
  int maxCount;
  int contentMask;
};

// The server's clip record as the area walks read it, with its per-entity tests.
struct cm_area_clip_t {
  int contentmask;
  vec3_t extents;  // half extents of the moving box (box walks)
  trace_t *trace;  // the trace being built (its fraction stops the trace walks early)
  void *user;
  void (*traceEntity)(cm_area_clip_t *clip, int entnum);
  int (*sightEntity)(cm_area_clip_t *clip, int entnum);
};

void CM_InitAreaTree();
void CM_LinkStaticModel(col_static_model_t *model);
void CM_LinkAllStaticModels();
// traceMins/traceMaxs and traceContents, when given, widen what the trace walks' group rejects see of
// the entity: a box holding every box the linker's traces test it against, contents they may find it
// by, where these are wider than the link box and contents.
void CM_LinkEntity(cm_entity_link_t *link, int clipHandle, const float *absMins, const float *absMaxs,
                   const float *traceMins = nullptr, const float *traceMaxs = nullptr, int traceContents = 0);
void CM_UnlinkEntity(cm_entity_link_t *link);
void CM_AreaEntities(cm_area_query_t *query);
void CM_ClipMoveToEntities_r(cm_area_clip_t *clip, int node, const float *p1, const float *p2);
void CM_PointTraceToEntities_r(cm_area_clip_t *clip, int node, const float *p1, const float *p2);
int CM_ClipToAreaEntities_r(cm_area_clip_t *clip, int node, const float *p1, const float *p2);
int CM_SightTraceToAreaEntities_r(cm_area_clip_t *clip, int node, const float *p1, const float *p2);
void CM_PointTraceStaticModels(const float *start, const float *end, int mask, trace_t *results);
int CM_PointSightTraceStaticModels(const float *start, const float *end, int mask);
