// Keys from the window system: SDL key and wheel events pushed on a private X display pass the
// window layer's translation and the event queue, and the key routing runs their bindings with the
// key number and the event time.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "client/client.h"
#include "client/client_test_support.h"
#include "fixtures/virtual_display.h"
#include "sys/sys_public.h"
#include "universal/universal_public.h"

namespace {

std::vector<std::string> &Runs() {
  static std::vector<std::string> runs;
  return runs;
}
void Record() {
  std::string line;
  for (int i = 0; i < Cmd_Argc(); ++i) line += (i ? " " : "") + std::string(Cmd_GetArg(i));
  Runs().push_back(line);
}
cmd_function_s g_records[3];

void PushKey(SDL_Keycode sym, SDL_Scancode scancode, bool down) {
  SDL_Event ev{};
  ev.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  ev.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  ev.key.keysym.sym = sym;
  ev.key.keysym.scancode = scancode;
  SDL_PushEvent(&ev);
}

// The engine frame's event dispatch: window messages become queued events, and key events reach
// the key routing.
void DispatchEvents() {
  for (;;) {
    const sys_event_t ev = Sys_GetEvent();
    if (ev.evType == SE_NONE) break;
    if (ev.evType == SE_KEY) CL_KeyEvent(0, ev.evValue, ev.evValue2, static_cast<unsigned int>(ev.evTime));
    else if (ev.evType == SE_CHAR) CL_CharEvent(0, ev.evValue);
    if (ev.evPtr) Z_Free(ev.evPtr, 0);
  }
  Cbuf_Execute(0, 0);
}

TEST(KeysFromTheWindowSystem, PushedKeysAndTheWheelRunTheirBindings) {
  if (vkfixture::VirtualDisplay::FindXvfb().empty())
    GTEST_SKIP() << "Xvfb is not installed, so there is no display for the window system";
  vkfixture::VirtualDisplay display;
  if (display.Display().empty()) GTEST_SKIP() << "Xvfb did not start";
  const char *saved = getenv("DISPLAY");
  const std::string savedDisplay = saved ? saved : "";
  setenv("DISPLAY", display.Display().c_str(), 1);

  StartInputTestClient();
  if (!Cmd_FindCommand("bind")) CL_RegisterKeyCommands();
  if (!Cmd_FindCommand("+sdlprobe")) {
    Cmd_AddCommand("+sdlprobe", Record, &g_records[0]);
    Cmd_AddCommand("-sdlprobe", Record, &g_records[1]);
    Cmd_AddCommand("sdlwheel", Record, &g_records[2]);
  }
  // An earlier case may have left keys down.
  for (key_state_t &k : clKeys[0].keys) k = {};
  clKeys[0].anyKeyDown = 0;
  Runs().clear();
  CL_SetState(0, CA_ACTIVE);
  Dvar_SetIntByName("dedicated", 0);
  ASSERT_TRUE(Sys_StartWindowSystem()) << "SDL's video on " << display.Display();
  Sys_ClearEventQueue();
  CL_SetKeyBinding(0, 'w', 0, "+sdlprobe");
  CL_SetKeyBinding(0, 206, 0, "sdlwheel up");

  PushKey(SDLK_w, SDL_SCANCODE_W, true);
  DispatchEvents();
  PushKey(SDLK_w, SDL_SCANCODE_W, false);
  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  wheel.wheel.y = 1;
  SDL_PushEvent(&wheel);
  DispatchEvents();

  ASSERT_EQ(Runs().size(), 3u);
  EXPECT_EQ(Runs()[0].rfind("+sdlprobe 119 ", 0), 0u) << Runs()[0];
  EXPECT_EQ(Runs()[1].rfind("-sdlprobe 119 ", 0), 0u) << Runs()[1];
  EXPECT_EQ(Runs()[2], "sdlwheel up");
  EXPECT_EQ(clKeys[0].anyKeyDown, 0) << "the wheel's press comes with its release";

  // A double click read in one pump (a slow frame): each press and release counts as it came, not
  // as the buttons stand once every event is read (both up, and the clicks lost).
  CL_SetKeyBinding(0, 200, 0, "+sdlprobe");  // the first mouse button
  Runs().clear();
  for (int i = 0; i < 4; ++i) {
    SDL_Event button{};
    button.type = i % 2 ? SDL_MOUSEBUTTONUP : SDL_MOUSEBUTTONDOWN;
    button.button.button = SDL_BUTTON_LEFT;
    button.button.state = i % 2 ? SDL_RELEASED : SDL_PRESSED;
    SDL_PushEvent(&button);
  }
  DispatchEvents();
  ASSERT_EQ(Runs().size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Runs()[i].rfind(i % 2 ? "-sdlprobe 200 " : "+sdlprobe 200 ", 0), 0u) << Runs()[i];

  Sys_StopWindowSystem();
  Sys_ClearEventQueue();
  for (key_state_t &k : clKeys[0].keys) k = {};
  clKeys[0].anyKeyDown = 0;
  ResetClientRecords();
  NET_Shutdown();
  if (saved) setenv("DISPLAY", savedDisplay.c_str(), 1);
  else unsetenv("DISPLAY");
}

}  // namespace
