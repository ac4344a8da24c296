// The pad interface over SDL's game-controller interface: the first controller that opens is pad 0,
// mapped onto the pad's button word, trigger bytes and upward-positive stick axes.
#include <SDL.h>

#include "platform/pad/pad_public.h"

namespace {
// Only QueryCapabilities opens, closes and updates the controller here; ReadState and SetVibration
// use what it left in controller_, so a query has to come before the first read.
class SdlPadDevice : public PadDevice {
 public:
  bool QueryCapabilities(int pad) override {
    if (pad != 0 || !Init()) return false;
    SDL_GameControllerUpdate();
    // A detached controller is closed first, so that the search below can take another one in the
    // same call.
    if (controller_ && !SDL_GameControllerGetAttached(controller_)) {
      SDL_GameControllerClose(controller_);
      controller_ = nullptr;
    }
    if (!controller_) {
      // Plain joysticks are skipped, and a controller that fails to open does not end the search,
      // since the loop goes on while controller_ is null.
      for (int i = 0; i < SDL_NumJoysticks() && !controller_; ++i)
        if (SDL_IsGameController(i)) controller_ = SDL_GameControllerOpen(i);
      if (controller_) SDL_GameControllerRumble(controller_, motors_[0], motors_[1], 0);
    }
    return controller_ != nullptr;
  }

  bool ReadState(int pad, pad_state_t *state) override {
    // The pad may be unplugged after the last query, so attachment is tested again; on failure
    // *state is left unwritten.
    if (pad != 0 || !controller_ || !SDL_GameControllerGetAttached(controller_)) return false;
    static const struct {
      SDL_GameControllerButton button;
      uint16_t bit;
    } kButtons[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_UP, PAD_DPAD_UP},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, PAD_DPAD_DOWN},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, PAD_DPAD_LEFT},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, PAD_DPAD_RIGHT},
        {SDL_CONTROLLER_BUTTON_START, PAD_START},
        {SDL_CONTROLLER_BUTTON_BACK, PAD_BACK},
        {SDL_CONTROLLER_BUTTON_LEFTSTICK, PAD_LEFT_THUMB},
        {SDL_CONTROLLER_BUTTON_RIGHTSTICK, PAD_RIGHT_THUMB},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, PAD_LEFT_SHOULDER},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, PAD_RIGHT_SHOULDER},
        {SDL_CONTROLLER_BUTTON_A, PAD_A},
        {SDL_CONTROLLER_BUTTON_B, PAD_B},
        {SDL_CONTROLLER_BUTTON_X, PAD_X},
        {SDL_CONTROLLER_BUTTON_Y, PAD_Y},
    };
    pad_state_t s{};
    for (const auto &b : kButtons)
      if (SDL_GameControllerGetButton(controller_, b.button)) s.buttons |= b.bit;
    // Trigger shifts right by 7: 32767 gives 255, 128 gives 1, and 127 or less gives 0.
    s.leftTrigger = Trigger(SDL_GameControllerGetAxis(controller_, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
    s.rightTrigger = Trigger(SDL_GameControllerGetAxis(controller_, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
    s.thumbLX = SDL_GameControllerGetAxis(controller_, SDL_CONTROLLER_AXIS_LEFTX);
    // Flip negates, so 1000 becomes -1000; -32768 becomes 32767, as 32768 does not fit in 16 bits.
    s.thumbLY = Flip(SDL_GameControllerGetAxis(controller_, SDL_CONTROLLER_AXIS_LEFTY));
    s.thumbRX = SDL_GameControllerGetAxis(controller_, SDL_CONTROLLER_AXIS_RIGHTX);
    s.thumbRY = Flip(SDL_GameControllerGetAxis(controller_, SDL_CONTROLLER_AXIS_RIGHTY));
    *state = s;
    return true;
  }

  void SetVibration(int pad, uint16_t leftMotor, uint16_t rightMotor) override {
    if (pad != 0) return;
    // The speeds are kept even with no controller open; only the call to SDL depends on one.
    motors_[0] = leftMotor;
    motors_[1] = rightMotor;
    // A zero duration would end the rumble at once; the speeds hold until the next call.
    if (controller_)
      SDL_GameControllerRumble(controller_, leftMotor, rightMotor, leftMotor || rightMotor ? 0xffffffffu : 0);
  }

 private:
  // Starts SDL's controller subsystem once and remembers the outcome: after a failure, later calls
  // return false without trying again.
  bool Init() {
    if (!tried_) {
      tried_ = true;
      ready_ = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    }
    return ready_;
  }
  // SDL's trigger axis runs 0 to 32767; the pad's trigger is a byte.
  static uint8_t Trigger(int16_t v) { return static_cast<uint8_t>(v <= 0 ? 0 : v >> 7); }
  // SDL's stick y grows downwards; the pad's grows upwards.
  static int16_t Flip(int16_t v) { return static_cast<int16_t>(v == -32768 ? 32767 : -v); }

  bool tried_ = false;
  bool ready_ = false;
  SDL_GameController *controller_ = nullptr;
  uint16_t motors_[2] = {0, 0};
};
}  // namespace

PadDevice *Pad_SdlDevice() {
  static SdlPadDevice device;
  return &device;
}
