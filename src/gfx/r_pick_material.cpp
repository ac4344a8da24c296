// Picking the material under a ray: the client game's trace finds the hit, this builds its texts
// (material name, surface type and flags, contents).
#include <string>

#include "gfx/r_material.h"
#include "universal/universal_public.h"

namespace {
r_pick_trace_fn g_pickTrace = nullptr;
constexpr size_t kPickTextMax = 4096;
}  // namespace

void R_SetPickMaterialTrace(r_pick_trace_fn trace) { g_pickTrace = trace; }

bool R_PickMaterialTexts(const r_pick_hit_t &hit, std::string *materialName, std::string *surfaceText,
                         std::string *contentsText) {
  if (hit.startSolid || hit.allSolid || hit.fraction >= 1.0f || !hit.materialName || !hit.materialName[0]) return false;
  *materialName = hit.materialName;
  const int type = (hit.surfaceFlags >> SURF_TYPE_SHIFT) & 0x1F;
  *surfaceText = type >= 1 && type <= SURF_TYPE_COUNT ? g_surfaceTypeInfo[type - 1].name : "^1default^7";
  // The names of further flag rows ("opaqueglass" on) would follow; the surface-type table has
  // none of them yet.
  *contentsText = (hit.contents & 1) ? "solid" : "^3nonsolid^7";
  return materialName->size() < kPickTextMax && surfaceText->size() < kPickTextMax &&
         contentsText->size() < kPickTextMax;
}

bool R_PickMaterial(const float start[3], const float direction[3], std::string *materialName, std::string *surfaceText,
                    std::string *contentsText) {
  if (!g_pickTrace) return false;
  float end[3];
  for (int k = 0; k < 3; ++k) end[k] = start[k] + direction[k] * 262144.0f;
  r_pick_hit_t hit;
  if (!g_pickTrace(start, end, &hit)) return false;
  return R_PickMaterialTexts(hit, materialName, surfaceText, contentsText);
}
