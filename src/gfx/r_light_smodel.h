#pragma once
// The primary light a static model takes at world load: its lowest-detail vertices vote among the
// lights that reach its bounds.
#include "gfx/gfx_world.h"

struct XModel;

// The light (not the sun, not 0) with the most votes, 0 when none touches the model. A vertex votes
// for the first candidate, in index order, whose radius and cone hold it and whose regions (if any)
// hold it. A later light must strictly exceed the best count so far; with one candidate the first
// vote for it ends the count.
int R_GetStaticModelPrimaryLight(const gfx_world_t &world, const float mins[3], const float maxs[3],
                                 const XModel *model, const float axis[3][3], const float origin[3], float scale);
