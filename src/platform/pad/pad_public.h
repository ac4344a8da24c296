#pragma once
// The gamepad interface: one small device interface in the shape of the pad the input code reads
// (a 16-bit button word, two trigger bytes, four signed 16-bit stick axes, two motor speeds).
// Backends: none (no pad), SDL game controllers, and a fake that tests drive.
#include <cstdint>

// Button bits of the pad's button word.
enum pad_button_t : uint16_t {
  PAD_DPAD_UP = 0x0001,
  PAD_DPAD_DOWN = 0x0002,
  PAD_DPAD_LEFT = 0x0004,
  PAD_DPAD_RIGHT = 0x0008,
  PAD_START = 0x0010,
  PAD_BACK = 0x0020,
  PAD_LEFT_THUMB = 0x0040,
  PAD_RIGHT_THUMB = 0x0080,
  PAD_LEFT_SHOULDER = 0x0100,
  PAD_RIGHT_SHOULDER = 0x0200,
  PAD_A = 0x1000,
  PAD_B = 0x2000,
  PAD_X = 0x4000,
  PAD_Y = 0x8000,
};
constexpr uint16_t PAD_DPAD_MASK = 0x000f;

// Sticks: x to the right and y upwards are positive.
struct pad_state_t {
  uint16_t buttons;
  uint8_t leftTrigger;
  uint8_t rightTrigger;
  int16_t thumbLX;
  int16_t thumbLY;
  int16_t thumbRX;
  int16_t thumbRY;
};

class PadDevice {
 public:
  virtual ~PadDevice() = default;
  // True when a pad answers in this slot.
  virtual bool QueryCapabilities(int pad) = 0;
  // Fills the state; false when the pad did not answer.
  virtual bool ReadState(int pad, pad_state_t *state) = 0;
  virtual void SetVibration(int pad, uint16_t leftMotor, uint16_t rightMotor) = 0;
};

// The device the input code reads; never null (without a backend, a device with no pad).
PadDevice *Pad_GetDevice();
// Installs a device (null restores the no-pad device). The caller keeps ownership.
void Pad_SetDevice(PadDevice *device);
// Whether a device other than the no-pad device is installed.
bool Pad_HasDevice();
// The SDL game-controller device (opened on first use); one per process.
PadDevice *Pad_SdlDevice();

// A pad whose answers tests set.
class FakePadDevice : public PadDevice {
 public:
  bool QueryCapabilities(int pad) override { return pad == 0 && connected; }
  bool ReadState(int pad, pad_state_t *out) override {
    ++reads;
    if (pad != 0 || !connected || failReads) return false;
    *out = state;
    return true;
  }
  void SetVibration(int pad, uint16_t leftMotor, uint16_t rightMotor) override {
    if (pad != 0) return;
    vibration[0] = leftMotor;
    vibration[1] = rightMotor;
    ++vibrationCalls;
  }

  bool connected = true;
  bool failReads = false;
  pad_state_t state{};
  int reads = 0;
  uint16_t vibration[2] = {0xffff, 0xffff};
  int vibrationCalls = 0;
};
