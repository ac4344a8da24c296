// Least collision-surface services of a model until the animated-model work lands: the surfaces'
// triangles are not decoded yet, so a model with collision surfaces counts as solid and no line
// ever hits it.
#include "database/database_public.h"
#include "xanim/xanim_public.h"

int XModelGetContents(const xmodel_t *model) { return model && model->numCollisionSurfaces ? 1 : 0; }

int XModelTraceLine(const float *, const float *, const xmodel_t *, trace_t *, int) { return -1; }
