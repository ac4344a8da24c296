// The client game's effects worker commands: one 32-byte record carries the effects system and
// the local client for each of the three types the client game's frame queues.
#include <cstring>

#include "gfx/gfx_public.h"
#include "gfx/r_workers.h"

bool R_QueueEffectsWorkerCmd(int type, fx_system_t *system, int localClientNum) {
  if (type != WRKCMD_FX_SPOT_LIGHT && type != WRKCMD_FX_NON_DEPENDENT && type != WRKCMD_FX_REMAINING) return false;
  fx_remaining_cmd_t cmd{};
  static_assert(sizeof(system) <= sizeof(cmd.system), "the system pointer fits its word");
  memcpy(&cmd.system, &system, sizeof(system));
  cmd.localClientNum = localClientNum;
  // The remaining work waits on this event, which the independent update sets when it is done.
  if (type == WRKCMD_FX_NON_DEPENDENT) R_ResetEffectsDone();
  R_AddWorkerCmd(type, &cmd);
  return true;
}
