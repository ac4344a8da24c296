// The renderer scene's calls above its floor.
#include <cstddef>

#include "cgame/cgame_public.h"
#include "client/client_public.h"
#include "collision/collision_public.h"
#include "gfx/gfx_public.h"
#include "worldobjects/worldobjects_public.h"
#include "xanim/xanim_public.h"

namespace {
// The client's lists lead with the renderer's fields and carry their duration behind them.
static_assert(offsetof(debug_line_t, depthTest) == offsetof(gfx_debug_line_t, depthTest));
static_assert(offsetof(debug_string_t, text) == offsetof(gfx_debug_string_t, text) &&
              sizeof(debug_string_t::text) == sizeof(gfx_debug_string_t::text));
gfx_debug_source_t Lines(const debug_line_list_t &list) {
  return {list.lines, list.lines ? list.num : 0, static_cast<int>(sizeof(debug_line_t))};
}
gfx_debug_source_t Strings(const debug_string_list_t &list) {
  return {list.strings, list.strings ? list.num : 0, static_cast<int>(sizeof(debug_string_t))};
}
void DebugLists(gfx_debug_lists_t *out) {
  out->clientLines = Lines(clDebug.clLines);
  out->serverLines = Lines(clDebug.svLinesSnapshot);
  out->clientStrings = Strings(clDebug.clStrings);
  out->serverStrings = Strings(clDebug.svStringsSnapshot);
}
int SunSightTrace(int hint, const float *start, const float *end) {
  const float zero[3] = {0, 0, 0};
  return CM_BoxSightTrace(hint, start, end, zero, zero, 0, 0x2003);
}
// The renderer names a dynamic entity by its index within its kind.
bool DynEntBrushBounds(int index, float mins[3], float maxs[3], int *surfaceCount) {
  int brushModel = 0;
  if (!DynEntCl_BrushBounds(index, mins, maxs, &brushModel)) return false;
  *surfaceCount = R_BrushModelSurfaceCount(R_GetWorldBrushModel(brushModel));
  return true;
}
bool DynEntBrushPose(int index, const gfx_brush_model_t **bmodel, float quat[4], float origin[3], uint16_t fades[2]) {
  int brushModel = 0;
  if (!DynEntCl_BrushPose(index, &brushModel, quat, origin, fades)) return false;
  *bmodel = R_GetWorldBrushModel(brushModel);
  return *bmodel != nullptr;
}
}  // namespace

// The client game's entries (effect frame work, scripted sun, far plane) are not wired yet.
gfx_hooks_t gfx_hooks = {
    nullptr,
    DynEntCl_Frame,
    DynEntCl_ViewStep,
    nullptr,
    nullptr,
    DynEntCl_ModelSphere,
    DynEntBrushBounds,
    DebugLists,
    SunSightTrace,
    DynEntCl_ModelPose,
    DynEntBrushPose,
    CG_UpdatePerfHistories,
    XModelLooseMaterialSlots,
};
