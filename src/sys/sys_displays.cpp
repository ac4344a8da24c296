// The window system's displays and their modes, for the renderer's monitor and mode choice.
#include <SDL.h>

#include "sys/sys_public.h"

int Sys_GetDisplayCount() {
  if (!Sys_StartWindowSystem()) return 0;
  const int count = SDL_GetNumVideoDisplays();
  return count > 0 ? count : 0;
}

bool Sys_GetDisplay(int index, sys_display_t *out) {
  // The count also starts the window system, so SDL is ready before the bounds are asked for; if
  // it cannot start, the count is 0 and every index is refused.
  if (index < 0 || index >= Sys_GetDisplayCount()) return false;
  SDL_Rect r;
  if (SDL_GetDisplayBounds(index, &r) != 0) return false;
  *out = {r.x, r.y, r.w, r.h};
  return true;
}

int Sys_GetDisplayModes(int index, sys_display_mode_t *modes, int maxModes) {
  if (index < 0 || index >= Sys_GetDisplayCount()) return 0;
  // A failure gives a negative count, so the loop does not run and the result is 0.
  const int count = SDL_GetNumDisplayModes(index);
  int kept = 0;
  for (int i = 0; i < count && kept < maxModes; ++i) {
    SDL_DisplayMode mode;
    if (SDL_GetDisplayMode(index, i, &mode) != 0) continue;  // a failed entry is skipped
    // Kept modes are packed without gaps, so a position in modes can differ from SDL's mode index.
    modes[kept++] = {mode.w, mode.h, mode.refresh_rate};
  }
  return kept;
}

bool Sys_GetMainWindowRect(int *x, int *y, int *width, int *height) {
  SDL_Window *window = static_cast<SDL_Window *>(Sys_GetMainWindow());
  if (!window) return false;
  SDL_GetWindowPosition(window, x, y);
  SDL_GetWindowSize(window, width, height);
  return true;
}
