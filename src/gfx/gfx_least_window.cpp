// Least form of the renderer's window creation and destruction, until the renderer exists: its window dvars and a
// window of the default mode through the system layer.
#include "gfx/gfx_public.h"
#include "sys/sys_public.h"
#include "universal/universal_public.h"

bool R_CreateMainWindow() {
  const dvar_t *fullscreen =
      Dvar_RegisterBool("r_fullscreen", true, DVAR_ARCHIVE | DVAR_LATCH, "Display game full screen");
  const dvar_t *x = Dvar_RegisterInt("vid_xpos", 3, -4096, 4096, DVAR_ARCHIVE, "Game window horizontal position");
  const dvar_t *y = Dvar_RegisterInt("vid_ypos", 22, -4096, 4096, DVAR_ARCHIVE, "game window vertical position");
  return Sys_CreateMainWindow(x->current.integer, y->current.integer, 1024, 768, fullscreen->current.enabled);
}
