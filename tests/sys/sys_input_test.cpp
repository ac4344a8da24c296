/*
 * Drives the pad and mouse input code with a fake pad and a fake window and checks what reaches
 * the client. Pad keys and mouse motion arrive through two recording handlers that fill globals,
 * while mouse buttons are read from the system event ring. Poll sets the pad state and runs one
 * pad frame; mouse cases change the window's fields and call IN_MouseFrame, which polls the pad
 * too. SetUp leaves a released pad and empty records, and TearDown detaches the fakes before they
 * are destroyed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "client/client_public.h"
#include "platform/pad/pad_public.h"
#include "sys/sys_public.h"
#include "universal/universal_public.h"

namespace {

// Starts as an active foreground window of 640 by 480 with the cursor at (100, 100). Cases change
// the fields directly to play the part of the user or the desktop.
struct FakeWindow : InputWindow {
  bool active = true, foreground = true;
  int x = 100, y = 100;
  int rect[4] = {0, 0, 640, 480};
  bool captured = false;
  int captureChanges = 0, warps = 0, posts = 0;
  bool IsActive() override { return active; }
  bool IsForeground() override { return foreground; }
  bool GetCursorPos(int *px, int *py) override {
    *px = x;
    *py = y;
    return true;
  }
  // Moves the stored cursor as a real warp would, so the next frame measures motion from the new
  // place.
  void SetCursorPos(int px, int py) override {
    x = px;
    y = py;
    ++warps;
  }
  void GetRect(int *l, int *t, int *r, int *b) override {
    *l = rect[0];
    *t = rect[1];
    *r = rect[2];
    *b = rect[3];
  }
  void SetCaptured(bool c) override {
    if (c != captured) ++captureChanges;
    captured = c;
  }
  // Counts the request only; no event is put in the ring.
  void PostLeftButtonDown() override { ++posts; }
};

struct KeyEvent {
  int key, down;
  // Lets EXPECT_EQ compare whole vectors of events.
  bool operator==(const KeyEvent &o) const { return key == o.key && down == o.down; }
};
std::vector<KeyEvent> g_keys;
std::vector<std::pair<int, int>> g_moves;
// The answer RecordMove gives to the input code: true makes it put the cursor back to the window's
// centre.
bool g_recenter;

void RecordKey(int localClient, int key, int down, int) {
  EXPECT_EQ(localClient, 0);
  g_keys.push_back({key, down});
}
bool RecordMove(int dx, int dy) {
  g_moves.push_back({dx, dy});
  return g_recenter;
}

// Gives events in order of arrival, "d" for down and "u" for up: key 3 pressed and then released
// reads "3d 3u ". The text keeps growing through a case, because g_keys is not cleared between
// polls.
std::string KeysText() {
  std::string s;
  for (const KeyEvent &k : g_keys) s += std::to_string(k.key) + (k.down ? "d " : "u ");
  return s;
}

class Input : public ::testing::Test {
 protected:
  void SetUp() override {
    static const bool registryUp = (Dvar_Init(), true);
    (void)registryUp;
    g_keys.clear();
    g_moves.clear();
    g_recenter = false;
    clientUIActives[0] = client_ui_state_t{};
    pad = FakePadDevice{};
    Pad_SetDevice(&pad);
    in_client_handlers_t handlers{RecordKey, RecordMove};
    IN_SetClientHandlers(&handlers);
    // Registered first, as start-up does, so that setting it keeps its type.
    Dvar_SetBool(Dvar_RegisterBool("in_mouse", true, DVAR_ARCHIVE | DVAR_LATCH, "Initialize the mouse drivers"), true);
    IN_Init();
    IN_SetWindow(&window);
    // Start every case from a released pad and an empty event ring.
    Poll(pad_state_t{});
    // The second poll makes the previous frame's values those of a released pad as well.
    Poll(pad_state_t{});
    // Cleared again, because the polls above may have sent releases for keys that an earlier case
    // left down.
    g_keys.clear();
    while (Sys_GetEvent().evType != SE_NONE) {}
    IN_MouseButtons(0);
  }
  // pad and window are members of the fixture, so the input code must let go of them before they
  // are destroyed. The dvars outlive the case and are put back by hand.
  void TearDown() override {
    IN_SetWindow(nullptr);
    IN_SetClientHandlers(nullptr);
    Pad_SetDevice(nullptr);
    Dvar_SetBoolByName("r_fullscreen", false);
    Dvar_SetIntByName("gpad_debug", 0);
    Dvar_SetFloatByName("gpad_button_lstick_deflect_max", 1.0f);
  }
  void Poll(const pad_state_t &s) {
    pad.state = s;
    GPad_Frame();
  }
  // Maps -1..1 to -32767..32767, so 0.6 becomes 19660.
  static int16_t Raw(float f) { return static_cast<int16_t>(lroundf(f * 32767.0f)); }
  // The raw deflection whose value after the default dead zones is v.
  static int16_t RawForValue(float v) { return Raw(0.2f + v * 0.79f); }

  FakePadDevice pad;
  FakeWindow window;
};

// Deflections up to 0.2 give 0 and those from 0.99 give 1; between them the value is (deflection -
// 0.2) / 0.79, so 0.6 gives about 0.506. Index 0 is the left stick's X and index 3 the right
// stick's Y.
TEST_F(Input, StickDeadZones) {
  const struct {
    float deflection, expected;
  } cases[] = {{0.15f, 0.0f}, {0.995f, 1.0f}, {0.6f, 0.4f / 0.79f}, {-0.6f, -0.4f / 0.79f}, {0.0f, 0.0f}};
  for (const auto &c : cases) {
    pad_state_t s{};
    s.thumbLX = Raw(c.deflection);
    s.thumbRY = Raw(c.deflection);
    Poll(s);
    const gpad_state_t *state = GPad_GetState(0);
    EXPECT_NEAR(state->sticks[0], c.expected, 1e-3) << c.deflection;
    EXPECT_NEAR(state->sticks[3], c.expected, 1e-3) << c.deflection;
    EXPECT_EQ(state->sticks[1], 0.0f);
  }
  // The loop's last poll was the centred stick, so the previous value is that of the -0.6 case
  // before it. Reordering the table changes this expectation.
  EXPECT_NEAR(GPad_GetState(0)->prevSticks[0], 0.4f / 0.79f * -1, 1e-3);
  // A diagonal keeps its direction and is scaled as a whole.
  pad_state_t s{};
  s.thumbLX = Raw(0.6f);
  s.thumbLY = Raw(0.8f);
  Poll(s);
  // The vector (0.6, 0.8) has length 1, beyond the outer dead zone, so both parts stay as they
  // are. Scaling each axis alone would give about 0.506 and 0.759.
  EXPECT_NEAR(GPad_GetState(0)->sticks[0], 0.6f, 1e-3);
  EXPECT_NEAR(GPad_GetState(0)->sticks[1], 0.8f, 1e-3);
}

// Pressing needs a higher value than staying pressed. 0.45 does not press but 0.52 does; 0.35 and
// 0.31 hold the press, 0.29 ends it, and 0.45 is then too low to press again. This keeps a stick
// resting near one threshold from flickering.
TEST_F(Input, StickPressedHysteresis) {
  const struct {
    float value;
    bool pressed;
  } steps[] = {{0.45f, false}, {0.52f, true}, {0.35f, true}, {0.31f, true}, {0.29f, false}, {0.45f, false}};
  for (const auto &step : steps) {
    pad_state_t s{};
    s.thumbLY = RawForValue(step.value);
    // Mirrored so that the same steps also exercise the negative direction, on the right stick's X
    // axis.
    s.thumbRX = static_cast<int16_t>(-RawForValue(step.value));
    Poll(s);
    EXPECT_EQ(GPad_GetState(0)->stickPressed[1][GPAD_STICK_POS], step.pressed) << step.value;
    EXPECT_EQ(GPad_GetState(0)->stickPressed[2][GPAD_STICK_NEG], step.pressed) << step.value;
    EXPECT_FALSE(GPad_GetState(0)->stickPressed[1][GPAD_STICK_NEG]);
  }
}

TEST_F(Input, TriggersAndTheirKeys) {
  pad_state_t s{};
  s.leftTrigger = 33;  // 0.129, inside the dead zone
  Poll(s);
  EXPECT_EQ(GPad_GetState(0)->triggers[0], 0.0f);
  EXPECT_TRUE(g_keys.empty());
  s.leftTrigger = 255;
  s.rightTrigger = 128;
  Poll(s);
  EXPECT_FLOAT_EQ(GPad_GetState(0)->triggers[0], 1.0f);
  // 128 / 255 is 0.502, and (0.502 - 0.13) / 0.87 gives about 0.428.
  EXPECT_NEAR(GPad_GetState(0)->triggers[1], (128 / 255.0f - 0.13f) / 0.87f, 1e-6);
  EXPECT_FLOAT_EQ(GPad_GetButtonValue(0, 0x20000000), 1.0f);
  s = pad_state_t{};
  Poll(s);
  // The first poll, inside the dead zone, adds no event. Left is 18 and right is 19, and left is
  // sent first.
  EXPECT_EQ(KeysText(), "18d 19d 18u 19u ");
}

TEST_F(Input, ButtonKeysInTableOrder) {
  pad_state_t s{};
  s.buttons = PAD_A | PAD_X | PAD_START;
  Poll(s);
  // X (3) comes before A (1): the order is that of the button table, not of the key numbers.
  EXPECT_EQ(KeysText(), "3d 1d 14d ");
  EXPECT_FLOAT_EQ(GPad_GetButtonValue(0, 0x10001000), 1.0f);
  EXPECT_FLOAT_EQ(GPad_GetButtonValue(0, 0x10002000), 0.0f);
  EXPECT_FLOAT_EQ(GPad_GetButtonValue(0, 0x30000000), 0.0f);
  Poll(s);  // held: no new events
  EXPECT_EQ(g_keys.size(), 3u);
  s.buttons = PAD_A;
  Poll(s);
  EXPECT_EQ(KeysText(), "3d 1d 14d 3u 14u ");
}

TEST_F(Input, DiagonalPadPressesNeither) {
  pad_state_t s{};
  s.buttons = PAD_DPAD_UP;
  Poll(s);
  s.buttons = PAD_DPAD_UP | PAD_DPAD_LEFT;
  Poll(s);
  s.buttons = 0;
  Poll(s);
  // Adding left to up releases up (20) and holds back left's press. Letting go then sends left's
  // release (22) with no press before it, so a key handler must cope with an unmatched up.
  EXPECT_EQ(KeysText(), "20d 20u 22u ");
}

TEST_F(Input, StickClickIgnoredWhileDeflected) {
  Dvar_SetFloatByName("gpad_button_lstick_deflect_max", 0.5f);
  pad_state_t s{};
  s.buttons = PAD_LEFT_THUMB | PAD_RIGHT_THUMB;
  s.thumbLX = Raw(0.9f);
  Poll(s);
  // At 0.9 the left stick is past the limit of 0.5, so its click (16) is held back while the right
  // one (17) passes. Once the stick is centred, the button still held counts as a new press.
  EXPECT_EQ(KeysText(), "17d ");
  s.thumbLX = 0;
  Poll(s);
  EXPECT_EQ(KeysText(), "17d 16d ");
}

TEST_F(Input, MenuScrollRepeatAndPadActivity) {
  clientUIActives[0].keyCatchers = KEYCATCH_UI;
  // Taken before the poll, so the lower bound holds however long the poll takes.
  const int before = Sys_Milliseconds();
  pad_state_t s{};
  s.buttons = PAD_DPAD_DOWN;
  Poll(s);
  EXPECT_GE(clientUIActives[0].nextMenuScrollTime, before + 420);
  clientUIActives[0].nextMenuScrollTime = 0;
  s.buttons = PAD_DPAD_DOWN | PAD_A;
  Poll(s);
  EXPECT_EQ(clientUIActives[0].nextMenuScrollTime, 0);  // A is no scroll key

  // Pad activity is timed in connection states 0, 1 and 3 only.
  for (int state : {2, 0}) {
    clientUIActives[0].connectionState = state;
    clientUIActives[0].lastPadActivityTime = -1;
    // Flips the stick between centre and 0.7, so both passes contain a change that could count as
    // activity.
    s.thumbLX = static_cast<int16_t>(s.thumbLX == 0 ? Raw(0.7f) : 0);
    Poll(s);
    EXPECT_EQ(clientUIActives[0].lastPadActivityTime >= before, state == 0) << state;
  }
}

TEST_F(Input, AbsentPadKeepsValuesAndPresentDvar) {
  pad_state_t s{};
  s.buttons = PAD_B;
  s.thumbLX = Raw(0.6f);
  Poll(s);
  EXPECT_TRUE(Dvar_GetBoolByName("gpad_present"));
  pad.connected = false;
  // The released state is handed over but not applied, because the device reports no pad. The last
  // values stay readable, and gpad_present tells that they are old.
  Poll(pad_state_t{});
  EXPECT_FALSE(Dvar_GetBoolByName("gpad_present"));
  EXPECT_EQ(KeysText(), "2d ");  // no release while absent
  EXPECT_EQ(GPad_GetState(0)->buttons, PAD_B);
  EXPECT_GT(GPad_GetState(0)->sticks[0], 0.5f);
}

TEST_F(Input, SlowedPollingAppliesReadsAFrameLater) {
  Dvar_SetIntByName("gpad_debug", -3);
  pad_state_t s{};
  s.buttons = PAD_Y;
  pad.reads = 0;
  for (int i = 0; i < 6; ++i) Poll(s);
  // At -3 the pad is read once in three frames, so six polls make two reads.
  EXPECT_EQ(pad.reads, 2);
  EXPECT_EQ(KeysText(), "4d ");
}

TEST_F(Input, InitStopsMotors) {
  pad.vibration[0] = pad.vibration[1] = 7;
  IN_Init();
  EXPECT_EQ(pad.vibration[0], 0);
  EXPECT_EQ(pad.vibration[1], 0);
  EXPECT_EQ(GPad_GetState(0)->vibration[0], 0);
}

TEST_F(Input, MouseButtonsBecomeKeyEvents) {
  IN_MouseButtons(0x1 | 0x8);
  IN_MouseButtons(0x8);
  std::vector<KeyEvent> events;
  for (sys_event_t ev = Sys_GetEvent(); ev.evType != SE_NONE; ev = Sys_GetEvent()) {
    EXPECT_EQ(ev.evType, SE_KEY);
    events.push_back({ev.evValue, ev.evValue2});
  }
  // Bit n of the mask becomes key 200 + n, so 0x8 is 203. The second call reports only the bit
  // that changed.
  EXPECT_EQ(events, (std::vector<KeyEvent>{{200, 1}, {203, 1}, {200, 0}}));
}

TEST_F(Input, CaptureFollowsTheWindow) {
  IN_MouseFrame();
  EXPECT_TRUE(IN_MouseActive());
  EXPECT_TRUE(window.captured);
  window.active = false;
  IN_MouseFrame();
  EXPECT_FALSE(IN_MouseActive());
  EXPECT_FALSE(window.captured);
  // Active but in the background: not captured, no motion and no pad events.
  window.active = true;
  window.foreground = false;
  pad_state_t s{};
  s.buttons = PAD_A;
  // Set directly instead of through Poll, which would run the pad frame itself. Here IN_MouseFrame
  // has to decide whether the pad is read.
  pad.state = s;
  pad.reads = 0;
  g_moves.clear();
  IN_MouseFrame();
  EXPECT_FALSE(IN_MouseActive());
  EXPECT_EQ(pad.reads, 0);
  EXPECT_TRUE(g_moves.empty());
  EXPECT_TRUE(g_keys.empty());
  window.foreground = true;
  IN_MouseFrame();
  EXPECT_TRUE(IN_MouseActive());
  // The button was held the whole time; its press is seen on the first frame back in the
  // foreground.
  EXPECT_EQ(KeysText(), "1d ");
}

TEST_F(Input, MouseOffAtStartUp) {
  IN_SetWindow(nullptr);
  Dvar_SetBoolByName("in_mouse", false);
  testing::internal::CaptureStdout();
  IN_Init();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "Mouse control not active.\n");
  IN_SetWindow(&window);
  pad.state.buttons = PAD_A;
  pad.reads = 0;
  // With the mouse off, IN_MouseFrame skips the pad as well, hence no reads and no key for the
  // held A.
  for (int i = 0; i < 3; ++i) IN_MouseFrame();
  IN_ActivateMouse(true);
  EXPECT_FALSE(IN_MouseActive());
  EXPECT_FALSE(window.captured);
  EXPECT_EQ(pad.reads, 0);
  EXPECT_TRUE(g_keys.empty());
  Dvar_SetBoolByName("in_mouse", true);
  IN_Init();
}

TEST_F(Input, MotionAndRecentring) {
  IN_MouseFrame();  // captures; motion starts from here
  g_moves.clear();
  window.x = 110;
  window.y = 95;
  IN_MouseFrame();
  ASSERT_EQ(g_moves.size(), 1u);
  EXPECT_EQ(g_moves[0], std::make_pair(10, -5));
  EXPECT_EQ(window.warps, 0);

  // The previous frame returned false and left the cursor at (110, 95). Now x moves by 20, and
  // after the handler's true the cursor goes to (320, 240).
  g_recenter = true;
  window.x = 130;
  IN_MouseFrame();
  EXPECT_EQ(g_moves[1], std::make_pair(20, 0));
  EXPECT_EQ(window.x, 320);
  EXPECT_EQ(window.y, 240);
  IN_MouseFrame();  // from the centre: no motion, no warp
  // A frame without motion still reaches the handler, but a cursor already at the centre is not
  // warped again.
  EXPECT_EQ(g_moves[2], std::make_pair(0, 0));
  EXPECT_EQ(window.warps, 1);

  // Full screen keeps the cursor inside the window, one pixel inside the right and bottom edges.
  g_recenter = false;
  Dvar_SetBoolByName("r_fullscreen", true);
  window.x = 900;
  window.y = -20;
  IN_MouseFrame();
  EXPECT_EQ(window.x, 639);
  EXPECT_EQ(window.y, 0);
  // Motion is measured after clamping: 639 - 320 = 319 and 0 - 240 = -240, not the 580 and -260 of
  // the raw position.
  EXPECT_EQ(g_moves[3], std::make_pair(319, -240));
}

TEST_F(Input, ClickToContinuePostsAClick) {
  IN_MouseFrame();
  EXPECT_EQ(window.posts, 0);
  Dvar_SetBoolByName("ClickToContinue", true);
  IN_MouseFrame();
  EXPECT_EQ(window.posts, 1);
  // TearDown does not reset this dvar, so later cases would go on posting clicks.
  Dvar_SetBoolByName("ClickToContinue", false);
}

}  // namespace

namespace {
// Without a display, or on a dedicated server, start-up opens no pad device.
TEST(InputDevices, NothingOpenedWithoutADisplay) {
  const char *display = getenv("DISPLAY");
  const char *wayland = getenv("WAYLAND_DISPLAY");
  // Copied because setenv and unsetenv may invalidate the pointers from getenv.
  const std::string savedDisplay = display ? display : "", savedWayland = wayland ? wayland : "";
  // Drops a device left by an earlier case, so Pad_HasDevice reports just what IN_Init opens.
  Pad_SetDevice(nullptr);
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  IN_Init();
  EXPECT_FALSE(Pad_HasDevice());

  // With a display named, the dedicated setting is the only reason left for not opening a device.
  setenv("DISPLAY", ":99", 1);
  Dvar_SetInt(Dvar_RegisterInt("dedicated", 0, 0, 2, DVAR_NOFLAG, "True if this is a dedicated server"), 1);
  IN_Init();
  EXPECT_FALSE(Pad_HasDevice());
  Dvar_SetIntByName("dedicated", 0);

  if (display) setenv("DISPLAY", savedDisplay.c_str(), 1);
  else unsetenv("DISPLAY");
  // Needs no else branch: the variable was unset above and stays so if it was absent.
  if (wayland) setenv("WAYLAND_DISPLAY", savedWayland.c_str(), 1);
  Pad_SetDevice(nullptr);
}
}  // namespace
