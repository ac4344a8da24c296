// The gamepad: dead zones of sticks and triggers, stick-pressed flags with hysteresis, and key
// events for the pad's buttons and triggers.
#include <cfloat>
#include <climits>
#include <cmath>

#include "platform/pad/pad_public.h"
#include "sys/sys_public.h"
#include "universal/universal_public.h"

// Polls one pad per frame, turns the raw reading into dead-zoned stick and trigger values kept in
// g_pads, and sends the client key events for what changed. GPad_Frame drives it: after a
// successful read, ApplyState moves the current values to the prev fields and stores the new ones,
// and only then can UpdateActivity and SendKeyEvents compare the two. The dvar pointers are null
// until GPad_Frame has registered them on its first call, and the filtering code reads them
// unchecked. The table kPadKeys serves both the events and the two lookups between codes and keys.
void GPad_SendButtonEvent(int localClientNum, int key, int down, int time);

namespace {
// The high bits of code tell the kind of input. For a digital button the low 16 bits are its mask
// in the pad's button word; for a trigger the lowest bit is its index, so 0x20000001 reads
// triggers[1] and sends key 19.
struct gpad_key_t {
  int code;
  int key;
};
// In this order: the order of the key events of one poll.
constexpr gpad_key_t kPadKeys[16] = {
    {0x10004000, 3},  {0x10001000, 1},  {0x10002000, 2},  {0x10008000, 4},  {0x20000000, 18}, {0x20000001, 19},
    {0x10000100, 5},  {0x10000200, 6},  {0x10000010, 14}, {0x10000020, 15}, {0x10000040, 16}, {0x10000080, 17},
    {0x10000001, 20}, {0x10000002, 21}, {0x10000004, 22}, {0x10000008, 23},
};
// Keys that SendKeyEvents repeats while held in the menus; of these, kPadKeys holds 20 to 23.
constexpr int kMenuScrollKeys[8] = {20, 21, 22, 23, 28, 29, 30, 31};

gpad_state_t g_pads[GPAD_COUNT];
// Counts the calls of GPad_Frame, with or without a pad; the slowed polling takes its rhythm from
// it.
int g_frameCount;
// Holds a reading between two frames of slowed polling, and means something only while
// g_pendingValid is true.
pad_state_t g_pendingState;
bool g_pendingValid;

// Doubles as the mark that the dvars are registered: GPad_Frame registers them while this is null.
const dvar_t *gpad_debug;
const dvar_t *gpad_button_lstick_deflect_max;
const dvar_t *gpad_button_rstick_deflect_max;
const dvar_t *gpad_button_deadzone;
const dvar_t *gpad_stick_deadzone_min;
const dvar_t *gpad_stick_deadzone_max;
const dvar_t *gpad_stick_pressed;
const dvar_t *gpad_stick_pressed_hysteresis;
const dvar_t *gpad_rumble;
const dvar_t *gpad_menu_scroll_delay_first;
const dvar_t *gpad_menu_scroll_delay_rest;
const dvar_t *gpad_buttonsConfig;
const dvar_t *gpad_sticksConfig;
const dvar_t *gpad_present;

// The dead zone is applied to the length of the stick's vector, not to each axis, so the direction
// is kept. With the defaults 0.2 and 0.01, a push to (0.5, 0) gives (0.5 - 0.2) / 0.79, about
// 0.38.
void UpdateStick(gpad_state_t &pad, int axis, int16_t rawX, int16_t rawY) {
  const float fx = rawX / 32767.0f;
  const float fy = rawY / 32767.0f;
  float length = sqrtf(fx * fx + fy * fy);
  // A centred stick would divide by zero below; with a length of 1 both axes still come out as 0.
  if (length == 0.0f) length = 1.0f;
  const float deadMin = gpad_stick_deadzone_min->current.value;
  const float deadMax = gpad_stick_deadzone_max->current.value;
  float scale;
  // Raw corners can be longer than 1. The full scale of 1 divided by the length brings them back
  // to the unit circle, so a full diagonal reads about 0.71 on both axes.
  if (length < deadMin) scale = 0.0f;
  else if (length > 1.0f - deadMax) scale = 1.0f;
  else {
    // Dead zones that meet (min + max of 1) leave no band between them: a stick at their edge
    // starts from 0 instead of dividing by it.
    const float band = 1.0f - (deadMin + deadMax);
    scale = band > 0.0f ? (length - deadMin) / band : (length > deadMin ? 1.0f : 0.0f);
  }
  // The old values must be saved before they are overwritten, as UpdateActivity looks for movement
  // between the two.
  pad.prevSticks[axis] = pad.sticks[axis];
  pad.prevSticks[axis + 1] = pad.sticks[axis + 1];
  pad.sticks[axis] = fx * scale / length;
  pad.sticks[axis + 1] = fy * scale / length;
}

void UpdateStickPressed(gpad_state_t &pad) {
  const float p = gpad_stick_pressed->current.value;
  const float h = gpad_stick_pressed_hysteresis->current.value;
  for (int axis = 0; axis < GPAD_STICK_AXES; ++axis) {
    const float v = pad.sticks[axis];
    for (int dir = 0; dir < 2; ++dir) {
      // Mirrors the axis for the negative direction, so one comparison serves both: -0.6 counts as
      // 0.6 along GPAD_STICK_NEG.
      const float along = dir == GPAD_STICK_POS ? v : -v;
      const bool was = pad.stickPressed[axis][dir];
      pad.prevStickPressed[axis][dir] = was;
      // The no-change zone around the threshold keeps a stick resting near it from bouncing.
      pad.stickPressed[axis][dir] = was ? along > p - h : along > p + h;
    }
  }
}

// Stretches the travel beyond the dead zone to the range 0 to 1. With the default 0.13 a raw 33
// gives 0, 34 gives about 0.004 and 255 gives 1. A dead zone of 1 divides by zero, and the
// comparison at the end turns that result into 0 too.
float TriggerValue(uint8_t raw) {
  const float d = gpad_button_deadzone->current.value;
  const float v = (raw / 255.0f - d) / (1.0f - d);
  return v > 0.0f ? v : 0.0f;
}

// Call it once per fresh reading: each call shifts current to previous, so a second call with the
// same reading would erase the edges that the key events depend on.
void ApplyState(gpad_state_t &pad, const pad_state_t &s) {
  UpdateStick(pad, 0, s.thumbLX, s.thumbLY);
  UpdateStick(pad, 2, s.thumbRX, s.thumbRY);
  UpdateStickPressed(pad);

  uint16_t buttons = s.buttons;
  // The limits are compared with the filtered sticks of this reading. At the default of 1 a click
  // gets through, since no axis exceeds 1; at 0.9 a stick at 0.95 masks its click.
  const float lmax = gpad_button_lstick_deflect_max->current.value;
  const float rmax = gpad_button_rstick_deflect_max->current.value;
  // A stick pushed hard is often clicked by accident.
  if (fabsf(pad.sticks[0]) > lmax || fabsf(pad.sticks[1]) > lmax) buttons &= ~PAD_LEFT_THUMB;
  if (fabsf(pad.sticks[2]) > rmax || fabsf(pad.sticks[3]) > rmax) buttons &= ~PAD_RIGHT_THUMB;
  // The masked buttons are what is remembered, so a held click that the limit starts to hide shows
  // up as a release.
  pad.prevButtons = pad.buttons;
  pad.buttons = buttons;

  pad.prevTriggers[0] = pad.triggers[0];
  pad.prevTriggers[1] = pad.triggers[1];
  pad.triggers[0] = TriggerValue(s.leftTrigger);
  pad.triggers[1] = TriggerValue(s.rightTrigger);
}

// Compares in steps of 1/65535, so jitter inside one step is no change: 0.1 and 0.100005 both
// become 6553.
bool ValueChanged(float now, float before) {
  return static_cast<int>(now * 65535.0f) != static_cast<int>(before * 65535.0f);
}

// Only sticks and triggers are looked at here; a button press alone leaves lastPadActivityTime as
// it was.
void UpdateActivity(const gpad_state_t &pad, int time) {
  client_ui_state_t &ui = *com_hooks.clientUiState(0);
  if (ui.connectionState != 0 && ui.connectionState != 1 && ui.connectionState != 3) return;
  bool changed = false;
  for (int i = 0; i < GPAD_STICK_AXES; ++i) changed |= ValueChanged(pad.sticks[i], pad.prevSticks[i]);
  for (int i = 0; i < 2; ++i) changed |= ValueChanged(pad.triggers[i], pad.prevTriggers[i]);
  if (changed) ui.lastPadActivityTime = time;
}

// A pad direction counts as held only when it is the one direction shown: a diagonal holds neither.
bool IsDownNow(const gpad_state_t &pad, int code) {
  if (code & GPAD_TRIGGER_CODE) return pad.triggers[code & 1] > 0.0f;
  const uint16_t mask = static_cast<uint16_t>(code & 0xffff);
  if (mask & PAD_DPAD_MASK) return (pad.buttons & PAD_DPAD_MASK) == mask;
  return (pad.buttons & mask) != 0;
}

// Tests the button's own bit without the one-direction rule of IsDownNow, so a direction that was
// part of a diagonal in the last reading counts as already down.
bool WasDown(const gpad_state_t &pad, int code) {
  if (code & GPAD_TRIGGER_CODE) return pad.prevTriggers[code & 1] > 0.0f;
  return (pad.prevButtons & (code & 0xffff)) != 0;
}

// Also goes by the single bit: rolling from one direction into a diagonal keeps that bit set and
// is no release.
bool IsReleased(const gpad_state_t &pad, int code) {
  if (code & GPAD_TRIGGER_CODE) return pad.prevTriggers[code & 1] > 0.0f && !(pad.triggers[code & 1] > 0.0f);
  const uint16_t mask = static_cast<uint16_t>(code & 0xffff);
  return (pad.prevButtons & mask) && !(pad.buttons & mask);
}

bool IsMenuScrollKey(int key) {
  for (int k : kMenuScrollKeys)
    if (k == key) return true;
  return false;
}

// Sends at most one event per table row and reading: a press, a release, or a menu repeat for a
// key that stays down.
void SendKeyEvents(const gpad_state_t &pad, int time) {
  client_ui_state_t &ui = *com_hooks.clientUiState(0);
  for (const gpad_key_t &row : kPadKeys) {
    if (IsDownNow(pad, row.code) && !WasDown(pad, row.code)) {
      GPad_SendButtonEvent(0, row.key, 1, time);
      // Tested after the press has gone out, so the handler's own change of keyCatchers counts.
      // With the default 420, a press at time 1000 sets the next scroll time to 1420.
      if ((ui.keyCatchers & KEYCATCH_UI) && IsMenuScrollKey(row.key))
        ui.nextMenuScrollTime = time + gpad_menu_scroll_delay_first->current.integer;
    } else if (IsReleased(pad, row.code)) {
      GPad_SendButtonEvent(0, row.key, 0, time);
    } else if (IsDownNow(pad, row.code) && (ui.keyCatchers & KEYCATCH_UI) && IsMenuScrollKey(row.key)) {
      // A held direction repeats in the menus; the client's key handling spaces the steps.
      GPad_SendButtonEvent(0, row.key, 1, time);
    }
  }
}
}  // namespace

void GPad_RegisterDvars() {
  gpad_debug = Dvar_RegisterInt("gpad_debug", 0, INT_MIN, INT_MAX, DVAR_NOFLAG, "coder use only");
  gpad_button_lstick_deflect_max = Dvar_RegisterFloat("gpad_button_lstick_deflect_max", 1.0f, 0.0f, 1.0f, DVAR_NOFLAG,
                                                      "Game pad maximum pad stick pressed value");
  gpad_button_rstick_deflect_max = Dvar_RegisterFloat("gpad_button_rstick_deflect_max", 1.0f, 0.0f, 1.0f, DVAR_NOFLAG,
                                                      "Game pad maximum pad stick pressed value");
  gpad_button_deadzone =
      Dvar_RegisterFloat("gpad_button_deadzone", 0.13f, 0.0f, 1.0f, DVAR_CHEAT, "Game pad button deadzone threshhold");
  gpad_stick_deadzone_min =
      Dvar_RegisterFloat("gpad_stick_deadzone_min", 0.2f, 0.0f, 1.0f, DVAR_CHEAT, "Game pad minimum stick deadzone");
  gpad_stick_deadzone_max =
      Dvar_RegisterFloat("gpad_stick_deadzone_max", 0.01f, 0.0f, 1.0f, DVAR_CHEAT, "Game pad maximum stick deadzone");
  gpad_stick_pressed =
      Dvar_RegisterFloat("gpad_stick_pressed", 0.4f, 0.0f, 1.0f, DVAR_CHEAT, "Game pad stick pressed threshhold");
  gpad_stick_pressed_hysteresis =
      Dvar_RegisterFloat("gpad_stick_pressed_hysteresis", 0.1f, 0.0f, 1.0f, DVAR_CHEAT,
                         "Game pad stick pressed no-change-zone around gpad_stick_pressed to prevent bouncing");
  gpad_rumble = Dvar_RegisterBool("gpad_rumble", true, DVAR_ARCHIVE, "Enable game pad rumble");
  gpad_menu_scroll_delay_first =
      Dvar_RegisterInt("gpad_menu_scroll_delay_first", 420, 0, 1000, DVAR_ARCHIVE,
                       "Menu scroll key-repeat delay, for the first repeat, in milliseconds");
  gpad_menu_scroll_delay_rest =
      Dvar_RegisterInt("gpad_menu_scroll_delay_rest", 210, 0, 1000, DVAR_ARCHIVE,
                       "Menu scroll key-repeat delay, for repeats after the first, in milliseconds");
  gpad_buttonsConfig =
      Dvar_RegisterString("gpad_buttonsConfig", "buttons_default", DVAR_ARCHIVE, "Game pad button configuration");
  gpad_sticksConfig =
      Dvar_RegisterString("gpad_sticksConfig", "thumbstick_default", DVAR_ARCHIVE, "Game pad stick configuration");
  // Not for the user to set: GPad_Frame keeps it in step with the device.
  gpad_present = Dvar_RegisterBool("gpad_present", false, DVAR_ROM, "Game pad present");
}

// Clears the stored strengths together with the device's motors, so g_pads does not go on
// reporting a rumble that has stopped.
void GPad_StopRumble() {
  for (int i = 0; i < GPAD_COUNT; ++i) {
    g_pads[i].vibration[0] = g_pads[i].vibration[1] = 0;
    Pad_GetDevice()->SetVibration(i, 0, 0);
  }
}

// A frame without a pad or without a fresh reading leaves the filtered values in g_pads alone and
// sends no events.
void GPad_Frame() {
  if (!gpad_debug) GPad_RegisterDvars();
  PadDevice *device = Pad_GetDevice();
  gpad_state_t &pad = g_pads[0];
  const int time = Sys_Milliseconds();
  ++g_frameCount;
  pad.present = device->QueryCapabilities(0);
  if (pad.present) {
    const int debug = gpad_debug->current.integer;
    bool haveState = false;
    pad_state_t state{};
    if (debug < 0) {
      // Slowed polling for debugging: read every -debug frames, apply the read in the next frame.
      if (g_pendingValid) {
        // The kept reading is taken out before the next one may be stored. With gpad_debug at -3,
        // frames 3 and 6 read, and frames 4 and 7 apply.
        state = g_pendingState;
        haveState = true;
        g_pendingValid = false;
      }
      // Widened before negating, since the negative of INT_MIN does not fit an int. The result is
      // at least 1, so the modulo below never divides by zero.
      const long long every = -static_cast<long long>(debug);
      if (g_frameCount % every == 0) g_pendingValid = device->ReadState(0, &g_pendingState);
    } else {
      haveState = device->ReadState(0, &state);
    }
    if (haveState) {
      ApplyState(pad, state);
      UpdateActivity(pad, time);
      SendKeyEvents(pad, time);
    }
  }
  // Outside the block above so that an unplugged pad is noticed as well; the dvar is set only when
  // the answer changes.
  if (gpad_present->current.enabled != pad.present) Dvar_SetBool(gpad_present, pad.present);
}

// Triggers give their dead-zoned value from 0 to 1, digital buttons 0 or 1. A pad index out of
// range or a code of neither kind gives 0.
float GPad_GetButtonValue(int padIndex, int code) {
  if (padIndex < 0 || padIndex >= GPAD_COUNT) return 0.0f;
  const gpad_state_t &pad = g_pads[padIndex];
  if (code == GPAD_TRIGGER_CODE || code == GPAD_TRIGGER_CODE + 1) return pad.triggers[code & 1];
  // Refuses codes with stray bits between the kind and the button mask, or with an empty mask. If
  // several button bits are set, one held button is enough for 1.
  if ((code & 0xf0000000) == GPAD_DIGITAL_CODE && (code & 0x0fff0000) == 0 && (code & 0xffff))
    return (pad.buttons & (code & 0xffff)) ? 1.0f : 0.0f;
  return 0.0f;
}

// Points into the live state, which the next GPad_Frame may change; null for an index out of
// range.
const gpad_state_t *GPad_GetState(int padIndex) {
  if (padIndex < 0 || padIndex >= GPAD_COUNT) return nullptr;
  return &g_pads[padIndex];
}

// 0 can mean not found because no row of the table has 0 as its key or its code.
int GPad_KeyForCode(int code) {
  for (const gpad_key_t &row : kPadKeys)
    if (row.code == code) return row.key;
  return 0;
}

int GPad_CodeForKey(int key) {
  for (const gpad_key_t &row : kPadKeys)
    if (row.key == key) return row.code;
  return 0;
}
