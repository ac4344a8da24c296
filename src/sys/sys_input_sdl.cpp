// The input view of an SDL window: focus, cursor position and warping in window coordinates,
// capture as a grab with the cursor hidden.
#include <SDL.h>

#include "sys/sys_public.h"

namespace {
class SdlInputWindow : public InputWindow {
 public:
  explicit SdlInputWindow(SDL_Window *window) : window_(window) {}

  bool IsActive() override {
    const Uint32 flags = SDL_GetWindowFlags(window_);
    return (flags & SDL_WINDOW_SHOWN) && !(flags & SDL_WINDOW_MINIMIZED) && (flags & SDL_WINDOW_INPUT_FOCUS);
  }
  bool IsForeground() override { return SDL_GetKeyboardFocus() == window_; }
  bool GetCursorPos(int *x, int *y) override {
    if (SDL_GetMouseFocus() != window_) {
      // Outside the window SDL keeps no window position: derive it from the global one.
      int gx, gy, wx, wy;
      SDL_GetGlobalMouseState(&gx, &gy);
      SDL_GetWindowPosition(window_, &wx, &wy);
      *x = gx - wx;
      *y = gy - wy;
      return true;
    }
    SDL_GetMouseState(x, y);
    return true;
  }
  void SetCursorPos(int x, int y) override { SDL_WarpMouseInWindow(window_, x, y); }
  void GetRect(int *left, int *top, int *right, int *bottom) override {
    int w, h;
    SDL_GetWindowSize(window_, &w, &h);
    *left = 0;
    *top = 0;
    *right = w;
    *bottom = h;
  }
  void SetCaptured(bool captured) override {
    SDL_SetWindowGrab(window_, captured ? SDL_TRUE : SDL_FALSE);
    SDL_ShowCursor(captured ? SDL_DISABLE : SDL_ENABLE);
  }
  void SetCursorShown(bool shown) override { SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE); }
  void PostLeftButtonDown() override {
    SDL_Event event{};
    event.type = SDL_MOUSEBUTTONDOWN;
    event.button.windowID = SDL_GetWindowID(window_);
    event.button.button = SDL_BUTTON_LEFT;
    event.button.state = SDL_PRESSED;
    event.button.clicks = 1;
    SDL_PushEvent(&event);
  }

 private:
  SDL_Window *window_;
};
}  // namespace

InputWindow *IN_CreateSdlWindow(void *sdlWindow) {
  return sdlWindow ? new SdlInputWindow(static_cast<SDL_Window *>(sdlWindow)) : nullptr;
}

void IN_DestroySdlWindow(InputWindow *window) {
  if (IN_GetWindow() == window) IN_SetWindow(nullptr);
  delete window;
}
