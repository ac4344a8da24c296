// The renderer's mark queries reach the model surfaces' triangle trees through this table.
#include "gfx/gfx_public.h"
#include "xanim/xanim_public.h"

gfx_mark_hooks_t gfx_mark_hooks = {
    .visitTrianglesInBox = XSurfaceVisitTrianglesInBox,
};
