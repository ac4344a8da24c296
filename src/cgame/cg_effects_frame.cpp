// The client game frame's effects worker commands: noted for the effects' frame log, and handed to
// the renderer's worker threads once the renderer runs (without it there is no frame to draw the
// effects into).
#include "cgame/cg_frame.h"
#include "gfx/gfx_public.h"

void CG_EffectsWorkerCommand(int localClientNum, int type) {
  FX_QueueWorkerCommand(localClientNum, type);
  if (R_IsInitialized()) R_QueueEffectsWorkerCmd(type, FX_GetSystem(localClientNum), localClientNum);
}
