// Static-model primary light by a vote of the model's lowest-detail vertices.
#include "gfx/r_light_smodel.h"

#include <algorithm>
#include <vector>

#include "database/database_public.h"
#include "gfx/r_light_primary.h"
#include "universal/universal_public.h"

namespace {
// The bounds test only narrows the candidates; the votes decide. A spot with a negative outerCos
// opens wider than a half-space and is tested by its sphere alone, as in HoldsPoint.
bool ReachesBox(const com_primary_light_t &l, const float mins[3], const float maxs[3]) {
  float centre[3], half[3];
  for (int k = 0; k < 3; ++k) centre[k] = (mins[k] + maxs[k]) * 0.5f, half[k] = (maxs[k] - mins[k]) * 0.5f;
  if (l.type == 2 && l.outerCos >= 0.0f)
    return !BoxOutsideCone(centre, l.origin, half, l.direction, l.outerCos, l.radius);
  return !BoxOutsideSphere(half, centre, l.origin, l.radius);
}

// The light's radius (and, for a spot, its cone: it opens against its direction) holds the point.
bool HoldsPoint(const com_primary_light_t &l, const float p[3]) {
  const float d[3] = {p[0] - l.origin[0], p[1] - l.origin[1], p[2] - l.origin[2]};
  const float distSq = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  if (distSq >= l.radius * l.radius) return false;
  if (l.type == 2 && l.outerCos >= 0.0f) {
    // The offset is projected on the way the light shines. Comparing squares avoids a root but
    // loses the sign, so points behind the apex are refused first. At distance 10 with outerCos
    // 0.8, along must be at least 8.
    const float along = -(d[0] * l.direction[0] + d[1] * l.direction[1] + d[2] * l.direction[2]);
    if (along < 0.0f || along * along < l.outerCos * l.outerCos * distSq) return false;
  }
  return true;
}

// A light with no region list, or an empty one, is not restricted by regions.
bool RegionsHold(const gfx_world_t &world, int light, const float p[3]) {
  if (static_cast<size_t>(light) >= world.lightRegions.size() || world.lightRegions[light].regionCount == 0) return true;
  return !R_PointOutsideLightRegions(world, p, light, 0.0f);
}
}  // namespace

int R_GetStaticModelPrimaryLight(const gfx_world_t &world, const float mins[3], const float maxs[3],
                                 const XModel *model, const float axis[3][3], const float origin[3], float scale) {
  std::vector<int> candidates;
  const int count = std::min(world.primaryLightCount, static_cast<int>(world.primaryLights.size()));
  for (int i = 0; i < count; ++i) {
    const com_primary_light_t &l = world.primaryLights[i];
    // Types 0 and 1 never become candidates. Indices are pushed in ascending order, which gives
    // the vote below its priority.
    if (l.type != 0 && l.type != 1 && ReachesBox(l, mins, maxs)) candidates.push_back(i);
  }
  if (candidates.empty() || !model || !model->surfaces || model->numLods <= 0) return 0;
  // The last level of detail has the fewest vertices to test; the min keeps the index inside the
  // lods array.
  const XModelLod &lod = model->lods[std::min<int>(model->numLods, XMODEL_MAX_LODS) - 1];
  std::vector<int> votes(candidates.size(), 0);
  for (int s = 0; s < lod.numSurfaces; ++s) {
    const int surface = lod.firstSurface + s;
    if (surface >= model->numSurfaces) break;
    const XSurface &surf = model->surfaces[surface];
    if (!surf.verts) continue;
    for (int v = 0; v < surf.vertCount; ++v) {
      const float *xyz = surf.verts[v].xyz;
      // Model space to world space: rotate by the rows of axis, scale uniformly, then move to the
      // origin. The lights are tested in world space.
      float p[3];
      for (int k = 0; k < 3; ++k)
        p[k] = (xyz[0] * axis[0][k] + xyz[1] * axis[1][k] + xyz[2] * axis[2][k]) * scale + origin[k];
      for (size_t c = 0; c < candidates.size(); ++c) {
        const int light = candidates[c];
        if (!HoldsPoint(world.primaryLights[light], p) || !RegionsHold(world, light, p)) continue;
        // A lone candidate has no rival, so its first vote settles the result and the other
        // vertices need no test.
        if (candidates.size() == 1) return light;
        ++votes[c];
        // Stopping here gives a vertex one vote at most, so where lights overlap the lower index
        // takes it.
        break;
      }
    }
  }
  int best = 0, bestVotes = 0;
  for (size_t c = 0; c < candidates.size(); ++c)
    if (votes[c] > bestVotes) bestVotes = votes[c], best = candidates[c];
  return best;
}
