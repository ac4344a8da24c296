// Least forms of the client parts that later work owns: the controller of a local client.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "client/client.h"
#include "database/database_public.h"
#include "gfx/gfx_public.h"
#include "sound/sound_public.h"
#include "sys/sys_public.h"
#include "universal/universal_public.h"

namespace {
int g_controller[4] = {-1, -1, -1, -1};
}  // namespace


int CL_ControllerForLocalClient(int localClientNum) {
  return localClientNum >= 0 && localClientNum < 4 ? g_controller[localClientNum] : -1;
}
void CL_SetControllerForLocalClient(int localClientNum, int controller) {
  if (localClientNum >= 0 && localClientNum < 4) g_controller[localClientNum] = controller;
}

void SCR_SetRendererHooks() {
  R_SetClientHooks({SCR_RedrawScreen, [] { return clientUIActives[0].connectionState == CA_ACTIVE; }, nullptr});
}

