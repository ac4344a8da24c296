// User commands: the button and stance console commands that key bindings run, and the building of
// one user command per frame from the buttons, the mouse, the gamepad and location selection; with
// the fire-regularity detector on the attack button.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "client/client.h"
#include "universal/universal_public.h"

// Turns key events, mouse motion and gamepad axes into one user command per call of
// CL_QueueUserCmd. Console commands run between frames change the shared clInput: button slots,
// the requested stance, the aim toggle and the mouse totals. CL_BuildUserCmd then reads that state
// in a fixed order (key turning, buttons, keyboard, mouse, gamepad), where later steps add to or
// override what earlier ones put in the command. Much of the state is used up by reading it, so a
// step run twice or skipped changes what the next command holds. The attack button also feeds
// burst timings to a detector that can slow repeated fire.
client_ui_state_t clientUIActives[1];
client_input_t clInput;
client_location_selection_t clLocationSelection;

namespace {
constexpr int KEYCATCH_LOCATION_SELECTION = 0x8;
// The stance bits ApplyStanceBits clears before it writes the requested stance. 0x1000 goes with a
// prone or crouch button that is held down, so a stance that comes from the request alone leaves
// it off.
constexpr int STANCE_BUTTONS_SET = 0x100 | 0x200 | 0x1000;
// Size of the hold-time ring; JudgeBurst's local array has the same size and depends on its cap on
// n.
constexpr int DETECTOR_HISTORY = 10;

// These pointers are null until CL_RegisterInputCommands runs, so readers go through Value,
// Integer and Enabled or test the pointer themselves.
const dvar_t *cl_nodelta;
const dvar_t *cl_stanceHoldTime;
const dvar_t *cl_analog_attack_threshold;
const dvar_t *cl_modcontrollercheatprotection;
const dvar_t *cl_modcontroller2cheatprotection;
const dvar_t *cl_modcontrollerpenalty;
const dvar_t *cl_modcontroller2penalty;
const dvar_t *cl_modcontrollerthreshold;
const dvar_t *cl_modControllerDecay;
const dvar_t *cl_modcontrollerfirepenalty;
const dvar_t *cl_modcontrollermintime;
const dvar_t *cl_modcontrollerminsd;
const dvar_t *cl_modcontrollermintimelowsd;
const dvar_t *cl_modcontrollerburstlengththreshold;
const dvar_t *cl_modControllerMinShotSpeed;
const dvar_t *cl_modControllerBanTime;

// The button that each bit of the command reads, in bit order of the table (bit 0x400 by jump).
struct button_bit_t {
  int button;
  int bit;
};
// Sprint (0x2) is left to the keyboard step, which never sets it while back is held.
const button_bit_t kButtonBits[] = {
    {KB_ATTACK, 0x1},       {KB_MELEE, 0x4},       {KB_ACTIVATE, 0x8},     {KB_RELOAD, 0x10},
    {KB_USERELOAD, 0x20},   {KB_LEANLEFT, 0x40},   {KB_LEANRIGHT, 0x80},   {KB_PRONE, 0x100},
    {KB_CROUCH, 0x200},     {KB_CROUCH_ONLY, 0x200}, {KB_JUMP, 0x400},     {KB_BREATH, 0x2000},
    {KB_FRAG, 0x4000},      {KB_SMOKE, 0x8000},    {KB_THROW, 0x400000},   {KB_GAS, 0x80000},
    {KB_REVERSE, 0x100000}, {KB_HANDBRAKE, 0x200000},
};

const dvar_t *Find(const char *name) { return Dvar_FindVar(name); }
// A dvar that is missing or of another type reads as 0, so a missing "sensitivity", with no
// acceleration, leaves the mouse without effect.
float FloatOf(const char *name) {
  const dvar_t *dvar = Find(name);
  return dvar && dvar->type == DVAR_TYPE_FLOAT ? dvar->current.value : 0.0f;
}
bool BoolOf(const char *name) { return Dvar_GetBoolByName(name); }

button_state_t &Button(int index) { return clInput.buttons[index]; }
const player_state_t &SnapPlayerState() { return clients[0].snap.ps; }
bool Connected() { return CL_State(0) >= CA_CONNECTED; }
bool StanceButtonHeld() { return Button(KB_PRONE).active || Button(KB_CROUCH).active; }
// The one clock for held keys and the stance hold. The fire detector reads Sys_Milliseconds
// instead, because several presses can fall within one frame.
int CommonFrameTime() { return cls.lastFrameStamp; }

int ArgInt(int index) { return Cmd_Argc() > index ? atoi(Cmd_GetArg(index)) : 0; }

// Command arguments are the key number and the time of the event. A button has two slots, so two
// keys may hold it at once and it goes up only when both are released; 0 in a slot means it is
// free.
void Press(int index) {
  button_state_t &b = Button(index);
  const char *arg = Cmd_Argc() > 1 ? Cmd_GetArg(1) : "";
  // A command typed without a key number takes -1 as its key; a release without one then clears
  // both slots.
  const int key = arg[0] ? atoi(arg) : -1;
  // A repeat of a key that is already down must not take the second slot or restart the time.
  if (b.down[0] == key || b.down[1] == key) return;
  if (!b.down[0]) {
    b.down[0] = key;
  } else if (!b.down[1]) {
    b.down[1] = key;
  } else {
    Com_Printf(CON_CHANNEL_CLIENT, "Three keys down for a button!\n");
    return;
  }
  // The second key only fills its slot: the held time goes on counting from the first press.
  if (b.active) return;
  b.downTime = ArgInt(2);
  b.active = true;
  // Stays set after the release until a command reads it, so a tap that starts and ends between
  // two commands still counts.
  b.wasPressed = true;
}

void Release(int index) {
  button_state_t &b = Button(index);
  const char *arg = Cmd_Argc() > 1 ? Cmd_GetArg(1) : "";
  // Without a key number nobody knows which slot to free, so the button goes up whole. No held
  // time is added in this case.
  if (!arg[0]) {
    b.down[0] = b.down[1] = 0;
    b.active = false;
    return;
  }
  // A key that is in neither slot had no press counted here, so its release changes nothing.
  const int key = atoi(arg);
  if (b.down[0] == key) b.down[0] = 0;
  else if (b.down[1] == key) b.down[1] = 0;
  else return;
  // The other key still holds the button.
  if (b.down[0] || b.down[1]) return;
  b.active = false;
  const int time = ArgInt(2);
  // Key times are the millisecond clock's, which wraps, or a binding's own numbers: the held time is
  // figured round the unsigned range, as the frame's share of it is.
  const unsigned int held = time ? static_cast<unsigned int>(time) - static_cast<unsigned int>(b.downTime)
                                 : static_cast<unsigned int>(cls.frame_msec / 2);
  b.heldMsec = static_cast<int>(static_cast<unsigned int>(b.heldMsec) + held);
}

void ClearButton(int index) {
  button_state_t &b = Button(index);
  b.down[0] = b.down[1] = 0;
  b.active = false;
}

// Returns the share of the frame the button was down, from 0 to 1, and uses it up: the stored time
// is cleared and a held button starts anew from now. A second call in the same frame therefore
// finds nothing, so each button's fraction must be read by one step only. With a frame of 16 ms, 8
// ms held gives 0.5.
float HeldFraction(int index) {
  button_state_t &b = Button(index);
  unsigned int held = static_cast<unsigned int>(b.heldMsec);
  b.heldMsec = 0;
  if (b.active) {
    const int now = CommonFrameTime();
    // A press that came without a time has downTime 0, so the whole clock value counts and
    // normally ends up as a full frame below.
    held += b.downTime ? static_cast<unsigned int>(now) - static_cast<unsigned int>(b.downTime)
                       : static_cast<unsigned int>(now);
    b.downTime = now;
  }
  // As a signed number, a difference that ran backwards is negative and counts as not held.
  if (static_cast<int>(held) < 1) return 0.0f;
  if (held < static_cast<unsigned int>(cls.frame_msec)) return static_cast<float>(held) / static_cast<float>(cls.frame_msec);
  return 1.0f;
}

void SetStance(int stance) {
  // While a prone or crouch button is down KeyboardMove takes the stance from that button, so the
  // request is left as it was.
  if (!StanceButtonHeld()) clInput.stanceRequest = stance;
}

// ---- the fire-regularity detector ----

float Value(const dvar_t *dvar) { return dvar ? dvar->current.value : 0.0f; }
int Integer(const dvar_t *dvar) { return dvar ? dvar->current.integer : 0; }
bool Enabled(const dvar_t *dvar) { return dvar && dvar->current.enabled; }

// Judges the stored hold times by their mean and spread, then empties the history for the next
// burst. With the registered defaults, holds of 52, 54 and 56 ms have mean 54 and variance 8/3,
// cut to 2, so a deviation of about 1.41. The 52 lies further out than that, so the burst is not
// uniform, but 1.41 is below 2.7 and 54 below 63, which makes it suspicious.
void JudgeBurst() {
  fire_detector_t &d = clInput.detector;
  const int n = d.count < DETECTOR_HISTORY ? d.count : DETECTOR_HISTORY;
  const int minShot = Integer(cl_modControllerMinShotSpeed);
  int holds[DETECTOR_HISTORY];
  // In 64 bits: the last press of a burst may be held for minutes, and its square passes the int.
  int64_t sum = 0;
  for (int i = 0; i < n; ++i) {
    // Shorter holds are raised to the minimum, so differences below it add nothing to the spread.
    holds[i] = d.holdTimes[i] < minShot ? minShot : d.holdTimes[i];
    sum += holds[i];
  }
  const int mean = n ? static_cast<int>(sum / n) : 0;
  int64_t squares = 0;
  for (int i = 0; i < n; ++i) squares += (int64_t{holds[i]} - mean) * (int64_t{holds[i]} - mean);
  const float deviation = n ? sqrtf(static_cast<float>(squares / n)) : 0.0f;
  // Uniform means that no hold above the minimum lies further from the mean than one deviation.
  bool uniform = true;
  for (int i = 0; i < n; ++i)
    if (holds[i] > minShot && static_cast<float>(llabs(int64_t{holds[i]} - mean)) > deviation) uniform = false;
  const bool suspicious = (uniform && mean < Integer(cl_modcontrollermintime)) ||
                          (deviation < Value(cl_modcontrollerminsd) && mean < Integer(cl_modcontrollermintimelowsd));
  // With the protection off the burst is still measured and cleared, but the bucket does not fill.
  if (suspicious && Enabled(cl_modcontrollercheatprotection)) {
    d.bucket += Value(cl_modcontrollerpenalty);
    // With the default penalty of 1.0 and threshold of 3.5, the fourth suspicious burst passes the
    // limit, as long as ModControllerDecay has drained less than 0.5 in between.
    if (d.bucket > Value(cl_modcontrollerthreshold)) {
      d.penaltyActive = true;
      const float ban = Value(cl_modControllerBanTime);
      // A ban time of 2 gives 2000 ms. At -1 the remaining time is left alone, and
      // ModControllerDecay ends a penalty only while that time is above 0.
      if (ban != -1.0f) d.penaltyRemaining = ban * 1000.0f;
    }
  }
  d.count = 0;
  memset(d.holdTimes, 0, sizeof(d.holdTimes));
}

// Stands before Press for the attack button, to time bursts and to refuse presses during a
// penalty. Out of the game it is a plain press.
void AttackPress() {
  fire_detector_t &d = clInput.detector;
  const int now = Sys_Milliseconds();
  if (BoolOf("cl_ingame")) {
    const int sincePress = ClockSince(now, d.lastPressTime);
    // The refused press leaves lastPressTime alone, so the delay runs from the last accepted press
    // and hammering the key does not prolong it. At the default of 250, a press 200 ms after the
    // last accepted one is dropped and one after 260 ms goes through.
    if ((d.penaltyActive || d.penalty2Active) && sincePress < Integer(cl_modcontrollerfirepenalty)) return;
    // A gap of 120 ms or more between presses starts a new burst, so slow single shots are not
    // measured together.
    if (!d.havePress || sincePress >= 120) {
      d.count = 0;
      memset(d.holdTimes, 0, sizeof(d.holdTimes));
    }
    d.havePress = true;
    d.lastPressTime = now;
  }
  Press(KB_ATTACK);
}

void AttackRelease() {
  fire_detector_t &d = clInput.detector;
  // The button is let go before any of the detector's conditions, so it cannot stay down when the
  // game ends during a press.
  Release(KB_ATTACK);
  if (!BoolOf("cl_ingame") || !d.havePress) return;
  // The count runs on past the ring's size and the remainder picks the slot, so the oldest time is
  // overwritten.
  d.holdTimes[d.count % DETECTOR_HISTORY] = ClockSince(Sys_Milliseconds(), d.lastPressTime);
  ++d.count;
  if (d.count >= Integer(cl_modcontrollerburstlengththreshold)) JudgeBurst();
}

// ---- the console commands ----

struct button_command_t {
  const char *name;
  // With two buttons, as in "melee_breath", one key works both, and each gets the same key number
  // and time.
  int buttons[2];
};
const button_command_t kButtonCommands[] = {
    {"left", {KB_LEFT, -1}},         {"right", {KB_RIGHT, -1}},
    {"forward", {KB_FORWARD, -1}},   {"back", {KB_BACK, -1}},
    {"lookup", {KB_LOOKUP, -1}},     {"lookdown", {KB_LOOKDOWN, -1}},
    {"strafe", {KB_STRAFE, -1}},     {"moveleft", {KB_MOVELEFT, -1}},
    {"moveright", {KB_MOVERIGHT, -1}}, {"speed", {KB_SPEED, -1}},
    {"movedown", {KB_CROUCH, -1}},   {"melee", {KB_MELEE, -1}},
    {"holdbreath", {KB_BREATH, -1}}, {"frag", {KB_FRAG, -1}},
    {"smoke", {KB_SMOKE, -1}},       {"activate", {KB_ACTIVATE, -1}},
    {"reload", {KB_RELOAD, -1}},     {"usereload", {KB_USERELOAD, -1}},
    {"leanleft", {KB_LEANLEFT, -1}}, {"leanright", {KB_LEANRIGHT, -1}},
    {"prone", {KB_PRONE, -1}},       {"throw", {KB_THROW, -1}},
    {"sprint", {KB_SPRINT, -1}},     {"gas", {KB_GAS, -1}},
    {"reverse", {KB_REVERSE, -1}},   {"handbrake", {KB_HANDBRAKE, -1}},
    {"talk", {KB_TALK, -1}},         {"specNext", {KB_SPEC_NEXT, -1}},
    {"specPrev", {KB_SPEC_PREV, -1}}, {"toggleSpec", {KB_SPEC_TOGGLE, -1}},
    {"melee_breath", {KB_MELEE, KB_BREATH}}, {"breath_sprint", {KB_BREATH, KB_SPRINT}},
    {"speed_throw", {KB_SPEED, KB_THROW}},
};

// One handler per table row and direction: the row comes from the command's own name.
const button_command_t *RowOf(const char *name) {
  // Skips the first character, so "+forward" and "-forward" find the same row.
  for (const button_command_t &row : kButtonCommands)
    if (!I_stricmp(row.name, name + 1)) return &row;
  return nullptr;
}

void ButtonDown_f() {
  if (const button_command_t *row = RowOf(Cmd_GetArg(0)))
    for (int b : row->buttons)
      if (b >= 0) Press(b);
}

void ButtonUp_f() {
  if (const button_command_t *row = RowOf(Cmd_GetArg(0)))
    for (int b : row->buttons)
      if (b >= 0) Release(b);
}

// Sets the pitch to the negative of the snapshot's delta pitch, so that the two add up to zero.
void CenterView_f() {
  if (!Connected()) return;
  clients[0].viewAngles[0] = -SnapPlayerState().delta_angles[0];
}

// One step up per press: prone goes to crouch, crouch to standing, and only a press made while
// standing jumps. KB_MOVEUP goes down in each case, because ButtonBits reads it by itself for some
// movement types.
void MoveUpDown_f() {
  Press(KB_MOVEUP);
  if (!Connected() || StanceButtonHeld()) return;
  if (clInput.stanceRequest == STANCE_CROUCH) clInput.stanceRequest = STANCE_STAND;
  else if (clInput.stanceRequest == STANCE_PRONE) clInput.stanceRequest = STANCE_CROUCH;
  else Press(KB_JUMP);
}

void MoveUpUp_f() {
  Release(KB_MOVEUP);
  // The press may or may not have reached the jump button; releasing a key that does not hold it
  // does nothing.
  Release(KB_JUMP);
}

bool InVehicle() { return (SnapPlayerState().eFlags & 0x4000) != 0; }

// Crouches at once and remembers the stance from before; what follows depends on how long the key
// is held. From standing, a tap ends in crouch and a hold in prone. From crouch, a tap stands up
// and a hold goes prone. From prone, a tap ends in crouch and a hold stands up. The hold is judged
// in KeyboardMove, the tap in StanceUp_f.
void StanceDown_f() {
  if (!Connected()) return;
  if (InVehicle()) {
    Press(KB_CROUCH);
    return;
  }
  if (StanceButtonHeld()) return;
  // Must be stored before the next line changes the request, since both the tap and the hold are
  // decided by the earlier stance.
  clInput.stancePress = {true, clInput.stanceRequest, CommonFrameTime()};
  if (clInput.stanceRequest != STANCE_CROUCH) clInput.stanceRequest = STANCE_CROUCH;
}

void StanceUp_f() {
  if (!Connected()) return;
  if (InVehicle()) {
    Release(KB_CROUCH);
    return;
  }
  if (StanceButtonHeld()) return;
  // When the hold time has already passed, KeyboardMove has cleared held, and the release must not
  // change the stance again.
  if (clInput.stancePress.held && clInput.stancePress.stance == STANCE_CROUCH) clInput.stanceRequest = STANCE_STAND;
  clInput.stancePress.held = false;
}

void ToggleAdsThrowDown_f() {
  if (Connected()) clInput.toggleAds = !clInput.toggleAds;
  Press(KB_THROW);
}
void ToggleAdsThrowUp_f() { Release(KB_THROW); }

void MLookDown_f() { Button(KB_MLOOK).active = true; }
void MLookUp_f() {
  if (!Connected()) return;
  Button(KB_MLOOK).active = false;
  // Without free look the mouse turns the pitch only while the key is down, so letting go levels
  // the view.
  if (!BoolOf("cl_freelook")) CenterView_f();
}

void ToggleAds_f() {
  if (Connected()) clInput.toggleAds = !clInput.toggleAds;
}
void LeaveAds_f() {
  if (Connected()) clInput.toggleAds = false;
}

void LowerStance_f() {
  if (!Connected() || StanceButtonHeld()) return;
  if (clInput.stanceRequest == STANCE_STAND) clInput.stanceRequest = STANCE_CROUCH;
  else if (clInput.stanceRequest == STANCE_CROUCH) clInput.stanceRequest = STANCE_PRONE;
}
void RaiseStance_f() {
  if (!Connected() || StanceButtonHeld()) return;
  if (clInput.stanceRequest == STANCE_PRONE) clInput.stanceRequest = STANCE_CROUCH;
  else if (clInput.stanceRequest == STANCE_CROUCH) clInput.stanceRequest = STANCE_STAND;
}
void ToggleCrouch_f() {
  if (!StanceButtonHeld()) clInput.stanceRequest = clInput.stanceRequest == STANCE_CROUCH ? STANCE_STAND : STANCE_CROUCH;
}
void ToggleProne_f() {
  if (!StanceButtonHeld()) clInput.stanceRequest = clInput.stanceRequest == STANCE_PRONE ? STANCE_STAND : STANCE_PRONE;
}
void GoProne_f() { SetStance(STANCE_PRONE); }
void GoCrouch_f() { SetStance(STANCE_CROUCH); }

// Stands up first and jumps only when the request was already standing, so leaving crouch or prone
// takes one press and the jump another.
void GoStandDown_f() {
  if (!Connected()) return;
  Press(KB_MOVEUP);
  if (clInput.stanceRequest == STANCE_STAND) Press(KB_JUMP);
  else SetStance(STANCE_STAND);
}
void GoStandUp_f() {
  if (!Connected()) return;
  Release(KB_MOVEUP);
  Release(KB_JUMP);
}

void ToggleView_f() {
  // Works only while the snapshot's player state carries this flag; otherwise the command has no
  // effect.
  if (!(SnapPlayerState().otherFlags & 0x2)) return;
  const dvar_t *third = Find("cg_thirdPerson");
  if (third) Dvar_SetFromStringFromSource(third, third->current.integer ? "0" : "1", DVAR_SOURCE_INTERNAL);
}

struct command_row_t {
  const char *name;
  xcommand_t handler;
};
const command_row_t kCommands[] = {
    {"centerview", CenterView_f},     {"+moveup", MoveUpDown_f},         {"-moveup", MoveUpUp_f},
    {"+attack", AttackPress},         {"-attack", AttackRelease},        {"+stance", StanceDown_f},
    {"-stance", StanceUp_f},          {"+toggleads_throw", ToggleAdsThrowDown_f},
    {"-toggleads_throw", ToggleAdsThrowUp_f}, {"+mlook", MLookDown_f},   {"-mlook", MLookUp_f},
    {"toggleads", ToggleAds_f},       {"leaveads", LeaveAds_f},          {"lowerstance", LowerStance_f},
    {"raisestance", RaiseStance_f},   {"togglecrouch", ToggleCrouch_f},  {"toggleprone", ToggleProne_f},
    {"goprone", GoProne_f},           {"gocrouch", GoCrouch_f},          {"+gostand", GoStandDown_f},
    {"-gostand", GoStandUp_f},        {"toggleView", ToggleView_f},
};

// The registry keeps the name pointers: the "+" and "-" names live here for the process.
char g_buttonCommandNames[2 * std::size(kButtonCommands)][24];

// Calls fn with each command name and its handler, in the same order on every run. Registration,
// removal and counting all go through it, so they cannot disagree on the set. The "+" and "-"
// names are written again each time with the same text, so pointers held from an earlier run stay
// good.
template <typename Fn>
void ForEachCommandName(Fn fn) {
  int i = 0;
  for (const button_command_t &row : kButtonCommands) {
    for (const char sign : {'+', '-'}) {
      char *name = g_buttonCommandNames[i++];
      // The sign, the name and the end must fit 24 characters; the longest now, "+breath_sprint",
      // takes 15.
      Com_sprintf(name, sizeof(g_buttonCommandNames[0]), "%c%s", sign, row.name);
      fn(name, sign == '+' ? ButtonDown_f : ButtonUp_f);
    }
  }
  for (const command_row_t &row : kCommands) fn(row.name, row.handler);
}

// Needs a record for every name ForEachCommandName gives: 33 button rows with two signs make 66,
// and the 22 other commands bring it to 88. A new table row must be matched here;
// CL_InputCommandCount gives the number to compare with.
cmd_function_s g_commandRecords[INPUT_COMMAND_COUNT];

// ---- building one command ----

void TurnByKeys() {
  client_active_t &cl = clients[0];
  float speed = static_cast<float>(cls.frametime) * 0.001f;
  if (Button(KB_SPEED).active) speed *= FloatOf("cl_anglespeedkey");
  const float yawSpeed = FloatOf("cl_yawspeed"), pitchSpeed = FloatOf("cl_pitchspeed");
  // While strafe is held, the left and right fractions are left unread here so that KeyboardMove
  // can use them for the sidestep.
  if (!Button(KB_STRAFE).active) {
    // Degrees per second times the frame's seconds times the held share: at a yaw speed of 140, a
    // key held for a whole 16 ms frame turns 2.24 degrees.
    cl.viewAngles[1] -= speed * yawSpeed * HeldFraction(KB_RIGHT);
    cl.viewAngles[1] += speed * yawSpeed * HeldFraction(KB_LEFT);
  }
  cl.viewAngles[0] -= speed * pitchSpeed * HeldFraction(KB_LOOKUP);
  cl.viewAngles[0] += speed * pitchSpeed * HeldFraction(KB_LOOKDOWN);
}

// The scoreboard does not count as a menu here, and the bypass dvar lets input through even with a
// catcher set.
bool KeysCaptured() {
  return clientUIActives[0].keyCatchers && !BoolOf("cl_bypassMouseInput") && !CL_IsScoreboardUp(0);
}

void ButtonBits(usercmd_t *cmd) {
  for (const button_bit_t &row : kButtonBits) {
    button_state_t &b = Button(row.button);
    // Either a button still down or a tap since the last command sets the bit; clearing wasPressed
    // keeps one tap from showing in two commands.
    if (b.active || b.wasPressed) cmd->buttons |= row.bit;
    b.wasPressed = false;
  }
  if (KeysCaptured()) cmd->buttons |= 0x8000000;
  const int pmType = SnapPlayerState().pm_type;
  // In these movement types the move-up button sets the jump bit directly, without the stance
  // steps of MoveUpDown_f.
  if (CL_State(0) > CA_CONNECTED && pmType >= 2 && pmType <= 4) {
    button_state_t &up = Button(KB_MOVEUP);
    if (up.active || up.wasPressed) cmd->buttons |= 0x400;
    up.wasPressed = false;
  }
}

void ApplyStanceBits(usercmd_t *cmd) {
  cmd->buttons &= ~STANCE_BUTTONS_SET;
  if (clInput.stanceRequest == STANCE_CROUCH) cmd->buttons |= 0x200;
  else if (clInput.stanceRequest == STANCE_PRONE) cmd->buttons |= 0x100;
}

int8_t Clamp8(int v) { return static_cast<int8_t>(v < -128 ? -128 : (v > 127 ? 127 : v)); }

// Runs after ButtonBits because it replaces the stance bits found there: a held prone button wins
// over crouch, and crouch over the requested stance.
void KeyboardMove(usercmd_t *cmd) {
  if (Button(KB_PRONE).active) {
    cmd->buttons = (cmd->buttons | 0x100 | 0x1000) & ~0x200;
  } else if (Button(KB_CROUCH).active) {
    cmd->buttons = (cmd->buttons | 0x200 | 0x1000) & ~0x100;
  } else {
    stance_press_t &p = clInput.stancePress;
    // The long press of +stance: from prone it ends standing, from any other stance prone.
    // Clearing held makes it happen once and turns the later release into nothing. The 300 stands
    // in until the dvar is registered.
    if (p.held && CommonFrameTime() - p.time >= (cl_stanceHoldTime ? cl_stanceHoldTime->current.integer : 300)) {
      clInput.stanceRequest = p.stance == STANCE_PRONE ? STANCE_STAND : STANCE_PRONE;
      p.held = false;
    }
    ApplyStanceBits(cmd);
  }
  // The key and the toggle cancel each other: with the toggle on, holding the key lowers the aim
  // instead of raising it.
  if (Button(KB_SPEED).active != clInput.toggleAds) cmd->buttons |= 0x800;
  else cmd->buttons &= ~0x800;
  // Opposite keys held equally long add up to zero; one key held for half the frame gives 63, the
  // fraction of 63.5 being cut off.
  int side = static_cast<int>(127.0f * HeldFraction(KB_MOVERIGHT)) + static_cast<int>(-127.0f * HeldFraction(KB_MOVELEFT));
  const int forward = static_cast<int>(127.0f * HeldFraction(KB_FORWARD)) + static_cast<int>(-127.0f * HeldFraction(KB_BACK));
  // While back is held neither the sprint bit nor wasPressed is touched, so a tap of sprint made
  // then is still pending when back goes up.
  if (!Button(KB_BACK).active) {
    button_state_t &sprint = Button(KB_SPRINT);
    if (sprint.active || sprint.wasPressed) cmd->buttons |= 0x2;
    else cmd->buttons &= ~0x2;
    sprint.wasPressed = false;
  }
  // The turn keys add to the move keys, so the sum can reach 254 and needs the clamp below.
  if (Button(KB_STRAFE).active && !(cmd->buttons & 0x2))
    side += static_cast<int>(127.0f * HeldFraction(KB_RIGHT)) + static_cast<int>(-127.0f * HeldFraction(KB_LEFT));
  cmd->forwardmove = Clamp8(forward);
  cmd->rightmove = Clamp8(side);
}

// Two slots take turns: CL_MouseEvent adds to the current one and this reads it, then switches to
// the other and empties it. With m_filter the other slot still holds the previous sample, so 10
// followed by 20 reads as 15. Each call uses the motion up, so one command must call it once.
void MouseSample(float *x, float *y) {
  int *slot = clInput.mouse[clInput.mouseIndex];
  if (BoolOf("m_filter")) {
    const int *other = clInput.mouse[clInput.mouseIndex ^ 1];
    *x = 0.5f * static_cast<float>(slot[0] + other[0]);
    *y = 0.5f * static_cast<float>(slot[1] + other[1]);
  } else {
    *x = static_cast<float>(slot[0]);
    *y = static_cast<float>(slot[1]);
  }
  clInput.mouseIndex ^= 1;
  clInput.mouse[clInput.mouseIndex][0] = clInput.mouse[clInput.mouseIndex][1] = 0;
}

// The limit is in degrees per second: a maximum of 100 allows 1.6 degrees in a 16 ms frame. Zero
// or less means no limit.
float LimitSpeed(float d, float maxSpeed) {
  if (maxSpeed <= 0) return d;
  const float limit = static_cast<float>(cls.frame_msec) * maxSpeed * 0.001f;
  return d > limit ? limit : (d < -limit ? -limit : d);
}

bool ViewLocked() {
  const player_state_t &ps = SnapPlayerState();
  return (ps.pm_flags & 0x800) || ps.weaponstate == 26;
}

void TakeAimStep(usercmd_t *cmd, const cl_aim_step_t &step) {
  client_active_t &cl = clients[0];
  cl.viewAngles[0] = step.pitch;
  cl.viewAngles[1] = step.yaw;
  cmd->meleeChargeYaw = step.meleeChargeYaw;
  cmd->meleeChargeDist = step.meleeChargeDist;
}

void MouseLook(usercmd_t *cmd, const cg_usercmd_input_t &input) {
  client_active_t &cl = clients[0];
  float x, y;
  // Read before the early returns, so that motion made while the view is locked is dropped and
  // does not turn the view in a jump afterwards.
  MouseSample(&x, &y);
  // The rate below divides by the frame's length.
  if (!cls.frame_msec) return;
  // Mouse counts per millisecond: 30 across and 40 down in 10 ms give 5. With an acceleration of
  // 0.1 and a sensitivity of 5, the factor is then 5.5 before the field-of-view scale.
  const float rate = sqrtf(x * x + y * y) / static_cast<float>(cls.frame_msec);
  const float factor = (FloatOf("cl_mouseAccel") * rate + FloatOf("sensitivity")) * input.fovSensitivityScale;
  if (BoolOf("cl_showmouserate") && rate != 0.0f) Com_Printf(CON_CHANNEL_CLIENT, "%f : %f\n", rate, factor);
  if (ViewLocked()) return;
  x *= factor;
  y *= factor;
  if (x != 0.0f || y != 0.0f) {
    // Strafe turns both mouse axes into movement: sideways to the sidestep and, even with free
    // look, up and down to forward and back.
    const bool strafe = Button(KB_STRAFE).active;
    if (strafe) cmd->rightmove = Clamp8(cmd->rightmove + static_cast<int>(floorf(FloatOf("m_side") * x + 0.5f + 9.3132257e-10f)));
    else cl.viewAngles[1] -= LimitSpeed(FloatOf("m_yaw") * x, input.maxYawSpeed);
    if ((Button(KB_MLOOK).active || BoolOf("cl_freelook")) && !strafe)
      cl.viewAngles[0] += LimitSpeed(FloatOf("m_pitch") * y, input.maxPitchSpeed);
    else
      cmd->forwardmove = Clamp8(cmd->forwardmove - static_cast<int>(floorf(FloatOf("m_forward") * y + 0.5f + 9.3132257e-10f)));
  }
  // The aim assist also runs when the mouse did not move, and its angles replace the ones just
  // worked out.
  cl_aim_step_t step{};
  step.pitch = cl.viewAngles[0];
  step.yaw = cl.viewAngles[1];
  step.buttons = cmd->buttons;
  clCGameCalls.aimAssistMouse(0, &step);
  TakeAimStep(cmd, step);
}

void GamepadMove(usercmd_t *cmd, const cg_usercmd_input_t &input) {
  if (ViewLocked()) return;
  const float pitch = CL_GamepadAxisValue(0, VA_PITCH) * (BoolOf("input_invertPitch") ? 1.0f : -1.0f);
  const float yaw = -CL_GamepadAxisValue(0, VA_YAW);
  const float forward = CL_GamepadAxisValue(0, VA_FORWARD);
  const float side = CL_GamepadAxisValue(0, VA_SIDE);
  const float attack = CL_GamepadAxisValue(0, VA_ATTACK);
  float scale = 127.0f;
  if (fabsf(side) > 0 || fabsf(forward) > 0) {
    // Divides the smaller by the larger, so the ratio stays within 1 and the divisor is not zero.
    // The scale then stretches the stick's circle to the square that keyboard moves fill: side 0.3
    // and forward 0.4 give a ratio of 0.75 and a scale of 158.75, so 47 and 63 instead of 38 and
    // 50.
    const float r = fabsf(side) < fabsf(forward) ? side / forward : forward / side;
    scale = 127.0f * sqrtf(r * r + 1.0f);
  }
  // Adds to what the keyboard and mouse left in the command, so keys and stick together still stop
  // at the byte's limits.
  cmd->rightmove = Clamp8(cmd->rightmove + static_cast<int>(scale * side));
  cmd->forwardmove = Clamp8(cmd->forwardmove + static_cast<int>(scale * forward));
  clInput.pitchmove = Clamp8(clInput.pitchmove + static_cast<int>(scale * pitch));
  clInput.yawmove = Clamp8(clInput.yawmove + static_cast<int>(scale * yaw));
  if (Button(KB_SPEED).active != clInput.toggleAds) cmd->buttons |= 0x800;
  if (!Button(KB_BACK).active) {
    button_state_t &sprint = Button(KB_SPRINT);
    if (sprint.active || sprint.wasPressed) cmd->buttons |= 0x2;
    else cmd->buttons &= ~0x2;
    sprint.wasPressed = false;
  }
  if (attack >= Value(cl_analog_attack_threshold)) cmd->buttons |= 0x1;
  // A spectator's buttons pick whom to follow and how, not what to do.
  const player_state_t &ps = SnapPlayerState();
  if (ps.pm_type == 4 || (ps.otherFlags & 0x2)) {
    button_state_t *spec[3] = {&Button(KB_SPEC_TOGGLE), &Button(KB_SPEC_NEXT), &Button(KB_SPEC_PREV)};
    bool pressed[3];
    for (int i = 0; i < 3; ++i) pressed[i] = spec[i]->active || spec[i]->wasPressed;
    // Gets the command's buttons by pointer and may change them, so this comes after the other
    // button bits are set and before they are copied to the aim step.
    clCGameCalls.spectatorButtons(0, pressed, clients[0].viewAngles, &cmd->buttons);
    for (button_state_t *b : spec) b->wasPressed = false;
  }
  // The sticks turn the view only through the aim assist, and not while a menu or the console has
  // the keys.
  if (clientUIActives[0].keyCatchers && !CL_IsScoreboardUp(0)) return;
  const client_active_t &cl = clients[0];
  cl_aim_step_t step{};
  step.pitch = cl.viewAngles[0];
  step.pitchAxis = pitch;
  step.pitchMax = input.maxPitchSpeed;
  step.yaw = cl.viewAngles[1];
  step.yawAxis = yaw;
  step.yawMax = input.maxYawSpeed;
  step.forwardAxis = forward;
  step.rightAxis = side;
  step.buttons = cmd->buttons;
  clCGameCalls.aimAssistGamepad(0, &step);
  TakeAimStep(cmd, step);
}

// Maps 0 to 1 onto the signed byte: 0 gives -128, 0.5 gives 0 and 1 gives 127. The cursor must be
// clamped first, or the value would not fit.
int8_t SelectionByte(float v) { return static_cast<int8_t>(static_cast<int>(floorf(255.0f * v + 0.5f + 9.3132257e-10f)) - 128); }

// True while the mode lasts (the command is then complete but for the common fields).
bool LocationSelectionMove(usercmd_t *cmd) {
  client_ui_state_t &ui = clientUIActives[0];
  // The snapshot ends the mode: the catcher bit goes, and returning false lets the same command be
  // built in the normal way.
  if (!SnapPlayerState().locationSelectionInfo) {
    ui.keyCatchers &= ~KEYCATCH_LOCATION_SELECTION;
    if (!(ui.keyCatchers & KEYCATCH_UI)) ui.menuFlags = 0;
    return false;
  }
  ApplyStanceBits(cmd);
  cmd->buttons |= 0x8000000;
  client_location_selection_t &sel = clLocationSelection;
  const float dt = static_cast<float>(cls.frametime) * 0.001f;
  const float aspect = sel.aspect > 0 ? sel.aspect : 4.0f / 3.0f;
  const float speed = FloatOf("cg_mapLocationSelectionCursorSpeed");
  float y = CL_GamepadAxisValue(0, VA_PITCH) + CL_GamepadAxisValue(0, VA_FORWARD);
  float x = CL_GamepadAxisValue(0, VA_YAW) + CL_GamepadAxisValue(0, VA_SIDE);
  const float length = x * x + y * y;
  // The length is still squared here, which does for comparing with 1. Stick and look axes both
  // pushed fully along x and y would otherwise move the cursor faster on a diagonal.
  if (length > 1.0f) {
    x /= sqrtf(length);
    y /= sqrtf(length);
  }
  sel.cursor[0] += speed * x * dt;
  // The cursor grows downward, so the stick's up is subtracted, while mouse motion is added as it
  // comes.
  sel.cursor[1] -= speed * y * aspect * dt;
  float mx, my;
  MouseSample(&mx, &my);
  sel.cursor[0] += speed * mx * dt * 0.1f;
  sel.cursor[1] += speed * my * aspect * dt * 0.1f;
  for (float &c : sel.cursor) c = c < 0 ? 0 : (c > 1 ? 1 : c);
  // The location goes out in one command only, because the action is cleared once it is written.
  if (sel.pendingAction) {
    cmd->selectedLocation[0] = SelectionByte(sel.cursor[0]);
    cmd->selectedLocation[1] = SelectionByte(sel.cursor[1]);
    if (sel.pendingAction == 1) cmd->buttons |= 0x10000;
    else if (sel.pendingAction == 5) cmd->buttons |= 0x20000;
    else if (sel.pendingAction == 4) cmd->buttons |= 0x40000;
    sel.pendingAction = 0;
  }
  return true;
}

// Runs in both modes and last, since it needs the final view angles and adds its buttons to those
// already set.
void CompleteUserCmd(usercmd_t *cmd, const cg_usercmd_input_t &input) {
  const client_active_t &cl = clients[0];
  cmd->weapon = input.weapon;
  cmd->offHandIndex = input.offHandIndex;
  // Held at the int's end: the snapshot's time follows a server's clock, which may lie near it.
  const int latest = HeldInt(int64_t{cl.snap.serverTime} + 5000);
  // Keeps the command within 5 seconds of the latest snapshot: with a snapshot at 12000, a client
  // time of 20000 is sent as 17000.
  cmd->serverTime = cl.serverTime > latest ? latest : cl.serverTime;
  for (int i = 0; i < 3; ++i) cmd->angles[i] = CL_AngleToShort(input.kickAngles[i] + cl.viewAngles[i]);
  cmd->buttons |= input.extraButtons;
  // The aim bit of this command is already decided, so the toggle's end shows from the next one.
  if (input.clearToggleAds) clInput.toggleAds = false;
}

void ModControllerDecay() {
  fire_detector_t &d = clInput.detector;
  // At the default rate of 0.1 per second, the 1.0 that one suspicious burst adds drains in ten
  // seconds.
  const float decay = static_cast<float>(cls.frametime) * Value(cl_modControllerDecay) * 0.001f;
  d.bucket = d.bucket - decay > 0 ? d.bucket - decay : 0;
  d.bucket2 = d.bucket2 - decay > 0 ? d.bucket2 - decay : 0;
  // Only a penalty with time remaining runs out here: 2000 ms end after 125 frames of 16 ms.
  if (d.penaltyActive && d.penaltyRemaining > 0) {
    d.penaltyRemaining -= static_cast<float>(cls.frametime);
    if (d.penaltyRemaining < 1) d.penaltyActive = false;
  }
}
}  // namespace

// Through 64 bits: the view angles are never folded, so a long turn one way or a large cl_yawspeed
// takes them past the int range in units. Every float past 2^40 units is whole turns, which code as
// 0, and so do the infinite and no number.
int CL_AngleToShort(float degrees) {
  // 90 degrees give 16384, -90 give 49152, and 450 give 16384 again, since the mask keeps only the
  // part within one turn.
  const float units = degrees * (65536.0f / 360.0f);
  if (!(fabsf(units) < 0x1p62f)) return 0;
  return static_cast<int>(static_cast<int64_t>(units) & 0xFFFF);
}

void CL_RegisterInputCommands() {
  int index = 0;
  ForEachCommandName([&](const char *name, xcommand_t handler) {
    if (Cmd_FindCommand(name)) Com_Printf(CON_CHANNEL_CLIENT, "Cmd_AddCommand: %s already defined\n", name);
    else Cmd_AddCommand(name, handler, &g_commandRecords[index]);
    // Counts on even when a name was taken, so a record's place follows the command's place in the
    // tables.
    ++index;
  });
  cl_analog_attack_threshold = Dvar_RegisterFloat("cl_analog_attack_threshold", 0.8f, 0.0001f, 1.0f, 0, "The threshold before firing");
  cl_stanceHoldTime = Dvar_RegisterInt("cl_stanceHoldTime", 300, 0, 1000, 0,
                                       "The time to hold the stance button before the player goes prone");
  cl_nodelta = Dvar_RegisterBool("cl_nodelta", false, 0, "The server does not send snapshot deltas");
  cl_modcontrollercheatprotection = Dvar_RegisterBool("cl_modcontrollercheatprotection", false, 0, "Toggles modcontroller detection on and off.");
  cl_modcontroller2cheatprotection = Dvar_RegisterBool("cl_modcontroller2cheatprotection", false, 0, "Toggles 2nd gen modcontroller detection on and off.");
  cl_modcontrollerpenalty = Dvar_RegisterFloat("cl_modcontrollerpenalty", 1.0f, 0.0f, 1.5f, 0, "Bucket fill per detect of mod controller");
  cl_modcontroller2penalty = Dvar_RegisterFloat("cl_modcontroller2penalty", 1.0f, 0.0f, 1.5f, 0, "Bucket fill per detect of mod controller 2");
  cl_modcontrollerthreshold = Dvar_RegisterFloat("cl_modcontrollerthreshold", 3.5f, 0.1f, 100.0f, 0, "Value at which modcontrollers are disabled.");
  cl_modControllerDecay = Dvar_RegisterFloat("cl_modControllerDecay", 0.1f, 0.0f, 100.0f, 0, "Mod controller cheat decay rate per second.");
  cl_modcontrollerfirepenalty = Dvar_RegisterInt("cl_modcontrollerfirepenalty", 250, 0, 10000, 0, "Enforced delay between shots when mod controller detected.");
  cl_modcontrollermintime = Dvar_RegisterInt("cl_modcontrollermintime", 60, 0, 200, 0, "Min time in MS to detect mod controller");
  cl_modcontrollerminsd = Dvar_RegisterFloat("cl_modcontrollerminsd", 2.7f, 0.0f, 100.0f, 0, "Standard deviation between key events in ms at which it looks suspicious.");
  cl_modcontrollermintimelowsd = Dvar_RegisterInt("cl_modcontrollermintimelowsd", 63, 0, 200, 0, "Min time in MS in conjunction with suspicious SD");
  cl_modcontrollerburstlengththreshold = Dvar_RegisterInt("cl_modcontrollerburstlengththreshold", 3, 0, 10, 0, "Number of consequitive key downs before we start checking for mod controllers.");
  cl_modControllerMinShotSpeed = Dvar_RegisterInt("cl_modControllerMinShotSpeed", 50, 0, 300, 0, "Shots below this speed are treated as being at this rate.");
  cl_modControllerBanTime = Dvar_RegisterFloat("cl_modControllerBanTime", -1.0f, -1.0f, 999.0f, 0, "If not -1, duration of mod controller fire penalty.");
}

void CL_RemoveInputCommands() {
  ForEachCommandName([](const char *name, xcommand_t) { Cmd_RemoveCommand(name); });
}

int CL_InputCommandCount() {
  int count = 0;
  ForEachCommandName([&](const char *, xcommand_t) { ++count; });
  return count;
}

bool CL_NoDelta() { return cl_nodelta && cl_nodelta->current.enabled; }

// The client number is not used; the request is dropped while a prone or crouch button is held, as
// with the stance commands.
void CL_SetStanceRequest(int, int stance) { SetStance(stance); }

bool CL_IsTalking() { return (cl_talking && cl_talking->current.enabled) || Button(KB_TALK).active; }

// Adds motion to the slot that the next MouseSample reads, so all events between two commands
// count together. Returns false when a menu took the event instead.
bool CL_MouseEvent(int dx, int dy) {
  const client_ui_state_t &ui = clientUIActives[0];
  // The menus take the cursor's position while they hold the keys.
  if ((ui.keyCatchers & KEYCATCH_UI) && !CL_IsScoreboardUp(0) && !BoolOf("cl_bypassMouseInput")) {
    CL_UIMouseMove(0);
    return false;
  }
  clInput.mouse[clInput.mouseIndex][0] += dx;
  clInput.mouse[clInput.mouseIndex][1] += dy;
  return true;
}

void CL_BuildUserCmd(int localClientNum, usercmd_t *cmd) {
  client_active_t &cl = clients[localClientNum];
  // Taken before any turning, so the limit below covers keys, mouse and gamepad together.
  const float oldPitch = cl.viewAngles[0];
  TurnByKeys();
  *cmd = {};
  clInput.pitchmove = clInput.yawmove = 0;
  cg_usercmd_input_t input;
  clCGameCalls.userCmdInput(localClientNum, &cl.snap.ps, &input);
  // The mode's function runs only while its catcher bit is set. When it returns true, the normal
  // button, movement and look steps are left out.
  const bool selecting = (clientUIActives[localClientNum].keyCatchers & KEYCATCH_LOCATION_SELECTION) && LocationSelectionMove(cmd);
  if (!selecting) {
    ButtonBits(cmd);
    KeyboardMove(cmd);
    MouseLook(cmd, input);
    if (CL_GamepadInUse(localClientNum)) GamepadMove(cmd, input);
    // One command may change the pitch by at most 90 degrees: from 10, a flick to 130 stops at
    // 100.
    if (cl.viewAngles[0] - oldPitch > 90.0f) cl.viewAngles[0] = oldPitch + 90.0f;
    else if (oldPitch - cl.viewAngles[0] > 90.0f) cl.viewAngles[0] = oldPitch - 90.0f;
  }
  // Leaving a vehicle lets go of the crouch button that +stance held in it.
  const bool inVehicle = InVehicle();
  // StanceUp_f releases KB_CROUCH only while still in the vehicle, so a key let go after getting
  // out would leave the crouch button down.
  if (clInput.wasInVehicle && !inVehicle) ClearButton(KB_CROUCH);
  clInput.wasInVehicle = inVehicle;
  CompleteUserCmd(cmd, input);
  if (!selecting && (Enabled(cl_modcontrollercheatprotection) || Enabled(cl_modcontroller2cheatprotection)))
    ModControllerDecay();
}

// Builds and stores a command only in the primed and active states; in others the input state is
// left unread.
void CL_QueueUserCmd(int localClientNum) {
  const connstate_t state = CL_State(localClientNum);
  if (state != CA_PRIMED && state != CA_ACTIVE) return;
  client_active_t &cl = clients[localClientNum];
  usercmd_t cmd;
  CL_BuildUserCmd(localClientNum, &cmd);
  // The number goes up first, so the newest command lies at userCmdNumber & CMD_MASK, and the ring
  // overwrites the oldest.
  ++cl.userCmdNumber;
  cl.userCmds[cl.userCmdNumber & CMD_MASK] = cmd;
}
