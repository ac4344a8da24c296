// Least form of the model release that the asset database calls: models loaded from fast files
// own no renderer resources until the renderer builds them, so there is nothing to free yet.
#include "xanim/xanim_public.h"

void XModelReleaseSurfaces(xmodel_t *model) { (void)model; }
