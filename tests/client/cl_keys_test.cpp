// Keys: names both ways, the binding commands, routing by key catcher and connection state, the
// gamepad's menu repeat and the configuration's binding lines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "cgame/cgame_public.h"
#include "client/client.h"
#include "client/client_test_support.h"
#include "fixtures/print_capture.h"
#include "fixtures/spine_test_support.h"
#include "platform/pad/pad_public.h"
#include "sys/sys_public.h"
#include "ui/ui_public.h"
#include "universal/universal_public.h"

using ::testing::HasSubstr;

namespace {

// Every probe command run, with its arguments, in order.
std::vector<std::string> &Probes() {
  // The list is a static inside the function, so it is built on first use and shared by all tests.
  // SetUp empties it, and a test that looks at two phases clears it in between.
  static std::vector<std::string> probes;
  return probes;
}
// One handler serves all three probe commands. Argument 0 is the command's own name, so a recorded
// line tells a press ("+probe ...") from a release ("-probe ..."). Arguments are joined with
// single spaces, so any quoting in the original line no longer shows.
void RecordProbe() {
  std::string line;
  for (int i = 0; i < Cmd_Argc(); ++i) line += (i ? " " : "") + std::string(Cmd_GetArg(i));
  Probes().push_back(line);
}
// One record for each command registered in SetUp. They have static storage, so the addresses
// handed to Cmd_AddCommand stay valid from one test to the next.
cmd_function_s g_probeRecords[3];

// Puts local client 0 in a running game with no key held or bound. Key and Pad feed one event and
// then run the command buffer, so a test can check the probe list, the button state or the menus'
// key log straight after the call.
class Keys : public ::testing::Test {
 protected:
  void SetUp() override {
    StartInputTestClient();
    // SetUp runs before each test, while commands may still be registered from an earlier one, so
    // both groups are added only when a lookup finds nothing.
    if (!Cmd_FindCommand("bind")) CL_RegisterKeyCommands();
    if (!Cmd_FindCommand("+probe")) {
      Cmd_AddCommand("+probe", RecordProbe, &g_probeRecords[0]);
      Cmd_AddCommand("-probe", RecordProbe, &g_probeRecords[1]);
      Cmd_AddCommand("probe", RecordProbe, &g_probeRecords[2]);
    }
    for (key_state_t &k : clKeys[0].keys) k = {};
    // The count of held keys is kept apart from the keys' own state, so it has to be zeroed
    // together with them. Otherwise the tests that compare it with 0 or 2 would start from a wrong
    // count.
    clKeys[0].anyKeyDown = 0;
    Dvar_SetBool(com_sv_running, false);
    // The gamepad layer's menu repeat delays, as it registers them.
    Dvar_RegisterInt("gpad_menu_scroll_delay_first", 420, 0, 1000, DVAR_ARCHIVE, "");
    Dvar_RegisterInt("gpad_menu_scroll_delay_rest", 210, 0, 1000, DVAR_ARCHIVE, "");
    CL_SetState(0, CA_ACTIVE);
    Probes().clear();
    UI_ClearKeyLog();
  }
  void TearDown() override {
    // Runs whatever a test left queued while its state still exists. Once the keys and buttons are
    // zeroed, a leftover command would act on the next test's state.
    Cbuf_Execute(0, 0);
    for (key_state_t &k : clKeys[0].keys) k = {};
    clInput = {};
    clLocationSelection = {};
    ResetClientRecords();
    NET_Shutdown();
  }

 public:
  static std::string Run(const std::string &line) { return RunAndCapture(line); }
  // A binding's command is queued by the event and takes effect when the buffer runs, hence the
  // Cbuf_Execute after each event. Without it the probe list would still be empty when the test
  // looks.
  static void Key(int key, int down, unsigned int time) {
    CL_KeyEvent(0, key, down, time);
    Cbuf_Execute(0, 0);
  }
  // The gamepad's way in, which differs from the keyboard's: its plus and minus commands carry a
  // value after the time, and a held D-pad direction can repeat in menus. The time is a signed
  // int, which matters for the clock wrap tested below.
  static void Pad(int key, int down, int time) {
    CL_InputKeyEvent(0, 0, key, down, time, 0);
    Cbuf_Execute(0, 0);
  }
};

TEST(KeyNames, NumbersToNamesAndBack) {
  SpineTestInitCore();
  struct Case {
    int key;
    bool display;
    const char *name;
  };
  // The display flag picks the text shown to a player, and without it comes the name used in bind
  // lines. So key 1 is "^2A^7" on screen and BUTTON_A in a line. Key 128 displays as the single
  // byte 0xb5, and its plain name is that byte in decimal: 11 * 16 + 5 = 181. The value -1 has an
  // answer of its own, apart from other numbers out of range.
  const Case toName[] = {
      {34, false, "0x22"},       {59, false, "SEMICOLON"}, {59, true, ";"},          {-1, false, "<KEY NOT FOUND>"},
      {300, false, "<OUT OF RANGE>"}, {-7, false, "<OUT OF RANGE>"}, {97, false, "A"}, {27, false, "ESCAPE"},
      {27, true, "KEY_ESCAPE"},  {1, true, "^2A^7"},       {1, false, "BUTTON_A"},   {23, true, "DRIGHT"},
      {128, false, "181"},       {128, true, "\xb5"},      {205, false, "MWHEELDOWN"}, {250, false, "0xfa"},
      {'1', true, "1"},
  };
  for (const Case &c : toName) EXPECT_STREQ(CL_KeyNumberToName(c.key, c.display), c.name) << c.key;

  struct Back {
    const char *name;
    int key;
  };
  // A single character is taken exactly, so "a" and "A" are different keys, while longer names
  // match in any case. Hex needs exactly two digits after 0x, and only lower-case letters count:
  // "0xff" is 255, "0xFF" is 0, and "0x123" is no key at all. The byte 0xe0 must come back as 224,
  // not as the -32 a signed char would give.
  const Back toNumber[] = {
      {"", -1},          {"a", 97},        {"A", 65},     {"0x22", 34},    {"0xff", 255},   {"0xFF", 0},
      {"0xzz", 0},       {"0x123", -1},    {"escape", 27}, {"Mouse1", 200}, {"nosuch", -1}, {"\xe0", 224},
      {"SEMICOLON", 59}, {"aux16", 222},
  };
  for (const Back &c : toNumber) {
    EXPECT_EQ(CL_KeyNameToNumber(c.name), c.key) << c.name;
    // Whatever the text, a number that comes back is a key of the table.
    EXPECT_LE(CL_KeyNameToNumber(c.name), 255);
  }
}

TEST(KeyNames, AzertyDigitsWithTheFrenchLayout) {
  SpineTestInitCore();
  // The language is latched: a registration makes the set value current.
  Loc_RegisterDvars();
  const dvar_t *language = Dvar_FindVar("loc_language");
  ASSERT_NE(language, nullptr);
  // Kept so that the language can be put back at the end. That again takes a set followed by a
  // registration, because the value is latched.
  const int before = language->current.integer;
  Dvar_SetInt(language, 1);
  Loc_RegisterDvars();
  ASSERT_EQ(language->current.integer, 1);
  // Indexed by digit, so the list starts with the character on the 0 key. The accented letters are
  // single Latin-1 bytes, not UTF-8 sequences: 0xe9 is é, for example.
  const char *expected[10] = {"\xe0", "&", "\xe9", "\"", "'", "(", "-", "\xe8", "_", "\xe7"};
  for (int digit = 0; digit < 10; ++digit) {
    EXPECT_STREQ(CL_KeyNumberToName('0' + digit, true), expected[digit]) << digit;
    EXPECT_EQ(CL_KeyNumberToName('0' + digit, false)[0], '0' + digit) << "names without the display flag stay";
  }
  Dvar_SetInt(language, before);
  Loc_RegisterDvars();
}

TEST_F(Keys, BindCommandsAndTheirMessages) {
  Run("bind A +probe");
  EXPECT_STREQ(CL_GetKeyBinding(0, 97, 0), "+probe") << "bind lower-cases the key";
  EXPECT_STREQ(CL_GetKeyBinding(0, 65, 0), "");
  // The bind command lower-cases a single letter, so the slot of key 65 is filled directly here.
  // That gives the unbind below something to remove under the upper-case key while key 97 keeps
  // its binding.
  CL_SetKeyBinding(0, 65, 0, "probe upper");
  Run("unbind A");
  EXPECT_STREQ(CL_GetKeyBinding(0, 65, 0), "") << "unbind takes the key as typed";
  EXPECT_STREQ(CL_GetKeyBinding(0, 97, 0), "+probe");

  struct Case {
    const char *line;
    const char *printed;
  };
  // The lines run in order and lean on the state left above: "a" still holds +probe and has no
  // second binding yet. The "unbind a b" line prints the usage text and removes nothing, which the
  // later bindlist confirms by still showing A.
  const Case cases[] = {
      {"bind", "bind <key> [command] : attach a command to a key\n"},
      {"bind2", "bind2 <key> [command2]: attach a command to a key\n"},
      {"bind nosuchkey probe", "\"nosuchkey\" isn't a valid key\n"},
      {"bind a", "\"a\" = \"+probe\"\n"},
      {"bind b", "\"b\" is not bound\n"},
      {"bind2 a", "\"a\" is not bound\n"},
      {"unbind", "unbind <key> : remove commands from a key\n"},
      {"unbind a b", "unbind <key> : remove commands from a key\n"},
      {"unbind2", "unbind2 <key> : remove commands from a key\n"},
      {"unbind nosuchkey", "\"nosuchkey\" isn't a valid key\n"},
  };
  for (const Case &c : cases) EXPECT_EQ(Run(c.line), c.printed) << c.line;
  Run("bind2 a probe second");
  EXPECT_EQ(Run("bind2 a"), "\"a\" bind2 = \"probe second\"\n");
  // The list shows first bindings: the "probe second" just set with bind2 does not appear.
  EXPECT_EQ(Run("bindlist"), "A \"+probe\"\n");
  Run("unbind2 a");
  EXPECT_STREQ(CL_GetKeyBinding(0, 97, 1), "");
}

TEST_F(Keys, BindQuotesSpacedArgumentsOnlyFromFourArgumentsOn) {
  struct Case {
    const char *line;
    const char *binding;
  };
  // The count includes the word bind itself. The first line has three arguments, so its text is
  // stored bare. The second has four, so the argument that contains a space gets its quotes back.
  // In the fourth line both spaced arguments are quoted again and the plain c is not.
  const Case cases[] = {
      {"bind k \"say hello world\"", "say hello world"},
      {"bind k say \"hello world\"", "say \"hello world\""},
      {"bind k say \"hello world\" now", "say \"hello world\" now"},
      {"bind k \"say hi\" \"a b\" c", "\"say hi\" \"a b\" c"},
      {"bind k probe", "probe"},
  };
  for (const Case &c : cases) {
    Run(c.line);
    EXPECT_STREQ(CL_GetKeyBinding(0, 'k', 0), c.binding) << c.line;
  }
}

TEST_F(Keys, ABindingIsCutAt1024Characters) {
  // The limit is checked by both routes: the bind command with 2000 characters for the first
  // binding, then a direct call with 3000 for the second. Each keeps exactly 1024.
  Run("bind k " + std::string(2000, 'x'));
  EXPECT_EQ(std::string(CL_GetKeyBinding(0, 'k', 0)), std::string(1024, 'x'));
  CL_SetKeyBinding(0, 'j', 1, std::string(3000, 'y').c_str());
  EXPECT_EQ(strlen(CL_GetKeyBinding(0, 'j', 1)), 1024u);
}

TEST_F(Keys, UnbindallClearsBothBindingsAndMarksTheConfiguration) {
  CL_SetKeyBinding(0, 'a', 0, "probe");
  CL_SetKeyBinding(0, 200, 1, "probe");
  // Cleared after the two bindings are set, so that the archive bit checked below can only come
  // from unbindall.
  dvar_modifiedFlags = 0;
  Run("unbindall");
  EXPECT_STREQ(CL_GetKeyBinding(0, 'a', 0), "");
  EXPECT_STREQ(CL_GetKeyBinding(0, 200, 1), "");
  EXPECT_TRUE(dvar_modifiedFlags & DVAR_ARCHIVE);
}

TEST_F(Keys, HeldGamepadKeySendsOnePressWithItsNumberAndTimeThenTheRelease) {
  CL_SetKeyBinding(0, 23, 0, "+probe");
  Pad(23, 1, 1000);
  Pad(23, 1, 1100);
  Pad(23, 1, 1200);
  Pad(23, 0, 1300);
  // Three down events for one held key give a single press, stamped with the first time, 1000. The
  // release carries its own time, 1300, and one more argument at the end.
  EXPECT_EQ(Probes(), (std::vector<std::string>{"+probe 23 1000 0.000", "-probe 23 1300 0.000 0"}));

  // The real button: held by key 23, let go by the same key.
  CL_SetKeyBinding(0, 23, 0, "+attack");
  Pad(23, 1, 2000);
  EXPECT_TRUE(clInput.buttons[KB_ATTACK].active);
  // The button remembers which key holds it by number, taken from the command's first argument.
  // That is how the release of the same key finds the slot to free.
  EXPECT_EQ(clInput.buttons[KB_ATTACK].down[0], 23);
  Pad(23, 0, 2100);
  EXPECT_FALSE(clInput.buttons[KB_ATTACK].active);
}

TEST_F(Keys, KeyboardPlusBindingsCarryKeyAndTimeAndRepeatsAreDropped) {
  CL_SetKeyBinding(0, 'w', 0, "+probe");
  CL_SetKeyBinding(0, 'w', 1, "probe plain");
  Key('w', 1, 500);
  Key('w', 1, 530);
  Key('w', 0, 600);
  // The keyboard form has just key and time, with no analog value: 'w' is 119. The second binding
  // does not begin with a plus, so it is sent as written, without extra arguments, and has no
  // counterpart on release.
  EXPECT_EQ(Probes(), (std::vector<std::string>{"+probe 119 500", "probe plain", "-probe 119 600"}));
  EXPECT_EQ(clKeys[0].anyKeyDown, 0);
  Key('w', 0, 700);
  EXPECT_EQ(clKeys[0].anyKeyDown, 0) << "never below 0";
}

TEST_F(Keys, ReleaseWhileAMenuOpensStillReleasesTheButton) {
  CL_SetKeyBinding(0, 'w', 0, "+forward");
  Key('w', 1, 500);
  EXPECT_TRUE(clInput.buttons[KB_FORWARD].active);
  CL_SetMenuKeyCatcher(0);
  cls.uiStarted = 1;
  Key('w', 0, 600);
  EXPECT_FALSE(clInput.buttons[KB_FORWARD].active);
  // The release goes two ways: the binding frees the button and the menus are told as well. If the
  // menus alone got it, the player would keep walking behind the open menu.
  EXPECT_EQ(UI_KeyLog(), (std::vector<std::string>{"119 up"}));
  // While the menus hold the keys a press goes to them, not to the binding.
  Key('w', 1, 700);
  EXPECT_FALSE(clInput.buttons[KB_FORWARD].active);
  EXPECT_EQ(UI_KeyLog().back(), "119 down");
  cls.uiStarted = 0;
}

// With the scoreboard screen up the menus hold the keys, yet a gamepad press still runs its
// binding; at the intermission (the next snapshot's pm_type 5) the menus take every key.
TEST_F(Keys, TheScoreboardScreenLetsGamepadBindingsRunButNotAtTheIntermission) {
  CL_SetKeyBinding(0, 23, 0, "+probe");
  CL_SetMenuKeyCatcher(0);
  cls.uiStarted = 1;
  UI_SetActiveScreen(10);
  cg_snapshot_t next{};
  cgArray[0].nextSnap = &next;
  Pad(23, 1, 1000);
  Pad(23, 0, 1100);
  EXPECT_EQ(Probes(), (std::vector<std::string>{"+probe 23 1000 0.000", "-probe 23 1100 0.000 0"}));
  // The press went to the binding and not to the menus, whereas the release reached both, so the
  // log holds the "up" alone.
  EXPECT_EQ(UI_KeyLog(), (std::vector<std::string>{"23 up"}));
  Probes().clear();
  UI_ClearKeyLog();
  next.ps.pm_type = 5;
  Pad(23, 1, 1200);
  Pad(23, 0, 1300);
  EXPECT_TRUE(Probes().empty());
  EXPECT_EQ(UI_KeyLog(), (std::vector<std::string>{"23 down", "23 up"}));
  // The snapshot is a local of this test, so the pointer to it must be cleared before the function
  // returns.
  cgArray[0].nextSnap = nullptr;
  UI_SetActiveScreen(0);
  cls.uiStarted = 0;
}

TEST_F(Keys, EscapeWhileConnectingCancelsUnlessALocalServerRuns) {
  CL_SetState(0, CA_CONNECTING);
  Dvar_SetBool(com_sv_running, true);
  {
    PrintCapture capture;
    Key(K_ESCAPE, 1, 10);
    EXPECT_EQ(capture.Text().find("Client cancelled"), std::string::npos);
    EXPECT_EQ(CL_State(0), CA_CONNECTING);
  }
  // The key has to come up before the second try, because a second down event for a held key would
  // be dropped as a repeat.
  Key(K_ESCAPE, 0, 20);
  Dvar_SetBool(com_sv_running, false);
  PrintCapture capture;
  Key(K_ESCAPE, 1, 30);
  EXPECT_THAT(capture.Text(), HasSubstr("Client cancelled connecting to server\n"));
  EXPECT_EQ(CL_State(0), CA_DISCONNECTED);
}

TEST_F(Keys, InADemoAnyAsciiKeyActsAsEscapeAndClearsNextdemo) {
  Dvar_RegisterString("nextdemo", "", DVAR_NOFLAG, "");
  Dvar_SetStringByName("nextdemo", "demo second");
  clientConnections[0].demoplaying = 1;
  CL_SetKeyBinding(0, 'x', 0, "probe");
  Key('x', 1, 10);
  EXPECT_STREQ(Dvar_GetStringByName("nextdemo"), "");
  EXPECT_TRUE(Probes().empty()) << "handled as ESCAPE, not by the binding";
  EXPECT_EQ(CL_State(0), CA_DISCONNECTED) << "ESCAPE in a demo ends it";
  clientConnections[0].demoplaying = 0;
}

TEST_F(Keys, EscapeGoesToTheChatFieldOrTheMenusFirst) {
  clientUIActives[0].keyCatchers = 0x20;
  Key(K_ESCAPE, 1, 10);
  EXPECT_EQ(clientUIActives[0].keyCatchers, 0) << "the chat field closes";
  Key(K_ESCAPE, 0, 11);
  CL_SetMenuKeyCatcher(0);
  Key(K_ESCAPE, 1, 20);
  EXPECT_EQ(UI_KeyLog(), (std::vector<std::string>{"27 down"}));
  // No menu has focus: the menus' frame gives the keys back.
  UI_Refresh(0);
  EXPECT_EQ(clientUIActives[0].keyCatchers & KEYCATCH_UI, 0) << "the menus close";
  EXPECT_EQ(CL_State(0), CA_ACTIVE);
}

TEST_F(Keys, LocationSelectionTurnsKeysIntoActions) {
  struct Case {
    bool pad;
    int key;
    const char *binding;
    int action;
  };
  // An action of 0 means the key chose nothing, yet it is still swallowed. Keyboard and gamepad
  // read bindings differently: +reload gives 3 on the keyboard and 0 on pad key 6, while the pad
  // gets its 3 from +usereload. ESCAPE, BUTTON_A and BUTTON_B work with no binding.
  const Case cases[] = {
      {false, K_ESCAPE, "", 5},       {false, 'a', "+actionslot 1", 5}, {false, 200, "+attack", 1},
      {false, 'q', "weapnext", 2},    {false, 'r', "+reload", 3},       {false, 'f', "+sprint", 4},
      {false, 'g', "+breath_sprint", 4}, {false, 'z', "+forward", 0},   {true, K_BUTTON_B, "", 5},
      {true, K_BUTTON_A, "", 1},      {true, 3, "+usereload", 3},       {true, 4, "togglescores", 4},
      {true, 5, "weapnext", 2},       {true, 6, "+reload", 0},
  };
  for (const Case &c : cases) {
    clientUIActives[0].keyCatchers = 0x8;
    // Reset for each case, so an action left by the previous key cannot pass for this one's.
    clLocationSelection.pendingAction = 0;
    CL_SetKeyBinding(0, c.key, 0, c.binding);
    if (c.pad) Pad(c.key, 1, 10);
    else Key(c.key, 1, 10);
    EXPECT_EQ(clLocationSelection.pendingAction, c.action) << c.key << " " << c.binding;
    EXPECT_TRUE(Probes().empty());
    EXPECT_FALSE(clInput.buttons[KB_FORWARD].active) << "swallowed";
    if (c.pad) Pad(c.key, 0, 20);
    else Key(c.key, 0, 20);
    CL_SetKeyBinding(0, c.key, 0, "");
  }
}

TEST_F(Keys, ConsoleKeysToggleTheConsoleAndTheRestrictedConsoleNeedsTheCombination) {
  Key('`', 1, 10);
  EXPECT_EQ(clientUIActives[0].keyCatchers, 0x1);
  Key('`', 0, 11);
  Key('~', 1, 12);
  EXPECT_EQ(clientUIActives[0].keyCatchers, 0);
  Key('~', 0, 13);

  Dvar_RegisterBool("monkeytoy", false, DVAR_NOFLAG, "Restrict console access");
  Dvar_SetBoolByName("monkeytoy", true);
  Key('`', 1, 20);
  Key('`', 0, 21);
  EXPECT_EQ(clientUIActives[0].keyCatchers, 0) << "restricted: the key alone does nothing";
  // The modifier is needed to open the restricted console but not to close it: the last press
  // below comes after CTRL is up and still closes it.
  Key(K_CTRL, 1, 22);
  Key('`', 1, 23);
  EXPECT_EQ(clientUIActives[0].keyCatchers, 0x1);
  Key('`', 0, 24);
  Key(K_CTRL, 0, 25);
  Key('`', 1, 26);
  EXPECT_EQ(clientUIActives[0].keyCatchers, 0) << "once open, the key closes it";
  Key('`', 0, 27);
  Dvar_SetBoolByName("monkeytoy", false);
}

TEST_F(Keys, TypedCharactersFollowTheCatchers) {
  clientUIActives[0].keyCatchers = 0x1;
  // In a game a line runs when it begins with a slash (otherwise it is chat).
  for (const char c : std::string("/probe typed")) CL_CharEvent(0, c);
  // The console key's own character must not end up in the typed line. The expected command is
  // "probe typed" with nothing after it.
  CL_CharEvent(0, '`');
  Key(K_ENTER, 1, 10);
  EXPECT_EQ(Probes(), (std::vector<std::string>{"probe typed"}));
  Key(K_ENTER, 0, 11);

  CL_SetMenuKeyCatcher(0);
  clientUIActives[0].keyCatchers &= ~0x1;
  CL_CharEvent(0, 'm');
  // Typed characters reach the menus with bit 0x400 set, which keeps them apart from key numbers:
  // 'm' is 109, so the log reads "1133 down".
  EXPECT_EQ(UI_KeyLog(), (std::vector<std::string>{std::to_string('m' | 0x400) + " down"}));

  // With no catcher in game, characters are ignored; disconnected, they reach the console line.
  clientUIActives[0].keyCatchers = 0;
  CL_CharEvent(0, 'z');
  CL_SetState(0, CA_DISCONNECTED);
  for (const char c : std::string("probe idle")) CL_CharEvent(0, c);
  Key(K_ENTER, 1, 20);
  // The line is exactly "probe idle", so the 'z' typed in the game was dropped and not kept for
  // later. Disconnected, the line runs without a leading slash.
  EXPECT_EQ(Probes().back(), "probe idle");
}

TEST_F(Keys, UnboundAuxKeysSayHowToBindThem) {
  PrintCapture capture;
  // The names count from 1, so two past K_AUX1 is AUX3.
  Key(K_AUX1 + 2, 1, 10);
  EXPECT_THAT(capture.Text(), HasSubstr("AUX3 is unbound, use controls menu to set.\n"));
}

TEST_F(Keys, DeveloperMenuKeyRunsAtOnce) {
  static std::vector<int> runs;
  static cmd_function_s devguiRecord;
  if (!Cmd_FindCommand("devgui")) Cmd_AddCommand("devgui", [] { runs.push_back(1); }, &devguiRecord);
  runs.clear();
  // Spelled differently from the registered "devgui" on purpose: the case of the binding does not
  // matter.
  CL_SetKeyBinding(0, 'p', 0, "DevGui");
  CL_SetMenuKeyCatcher(0);
  Key('p', 1, 10);
  EXPECT_EQ(runs.size(), 1u) << "even while the menus hold the keys";
  EXPECT_TRUE(UI_KeyLog().empty());
}

TEST_F(Keys, HeldDpadStepsAMenuAtOnceAfter420MsThenEvery210) {
  CL_SetMenuKeyCatcher(0);
  // From 1000, and from just before the millisecond clock's wrap round the int range, where the
  // next step's time lies past the wrap while the held key's events are still before it.
  for (const int start : {1000, INT_MAX - 500}) {
    SCOPED_TRACE(start);
    UI_ClearKeyLog();
    // Steps at the start, then after 420 (421), then after 631 (632), then after 842 (843).
    const struct {
      int offset;
      bool steps;
    } events[] = {{0, true},    {200, false}, {419, false}, {421, true},  {500, false},
                  {600, false}, {631, false}, {632, true},  {800, false}, {843, true}};
    for (const auto &e : events) {
      const size_t before = UI_KeyLog().size();
      // The sum is made in unsigned arithmetic, where wrapping is defined. Adding past INT_MAX in
      // a signed int would be undefined behaviour.
      Pad(K_DPAD_DOWN, 1, static_cast<int>(static_cast<unsigned int>(start) + e.offset));
      EXPECT_EQ(UI_KeyLog().size() - before, e.steps ? 1u : 0u) << e.offset;
    }
    EXPECT_EQ(UI_KeyLog(), (std::vector<std::string>{"21 down", "21 down", "21 down", "21 down"}));
    // Letting go makes the next start begin with a fresh press, which steps at once, and not with
    // a repeat of the held key.
    Pad(K_DPAD_DOWN, 0, static_cast<int>(static_cast<unsigned int>(start) + 900));
  }
  // Other pad keys do not repeat in menus.
  UI_ClearKeyLog();
  Pad(K_BUTTON_A, 1, 2000);
  Pad(K_BUTTON_A, 1, 3000);
  EXPECT_EQ(UI_KeyLog(), (std::vector<std::string>{"1 down"}));
}

TEST_F(Keys, TheFakePadsHeldDirectionReachesTheMenusThroughTheGamepadLayer) {
  FakePadDevice pad;
  Pad_SetDevice(&pad);
  IN_Init();  // the gamepad layer's dvars, registered afresh in this test's registry
  const in_client_handlers_t handlers{CL_GamepadButtonEvent, nullptr};
  IN_SetClientHandlers(&handlers);
  CL_SetMenuKeyCatcher(0);
  // A frame with nothing pressed comes first, so that the direction set next shows up as a change.
  GPad_Frame();
  pad.state.buttons = PAD_DPAD_DOWN;
  GPad_Frame();
  GPad_Frame();
  GPad_Frame();
  // The layer repeats the held direction every frame; within 420 ms only the first step passes.
  EXPECT_EQ(UI_KeyLog(), (std::vector<std::string>{"21 down"}));
  pad.state.buttons = 0;
  GPad_Frame();
  EXPECT_EQ(UI_KeyLog().back(), "21 up");
  // The handlers go first, so the closing frame reports nothing to the client. The device pointer
  // is cleared before the fake pad, a local, is destroyed.
  IN_SetClientHandlers(nullptr);
  Pad_SetDevice(nullptr);
  GPad_Frame();
}

TEST_F(Keys, GamepadPressesCarryTheAnalogValueOfTheirButton) {
  FakePadDevice pad;
  Pad_SetDevice(&pad);
  IN_Init();  // the gamepad layer's dvars, registered afresh in this test's registry
  // With no dead zone the trigger's full travel of 255 comes through as exactly 1.000 and 0 as
  // 0.000.
  Dvar_SetFromStringByName("gpad_button_deadzone", "0");
  const in_client_handlers_t handlers{CL_GamepadButtonEvent, nullptr};
  IN_SetClientHandlers(&handlers);
  CL_SetKeyBinding(0, 19, 0, "+probe");
  GPad_Frame();
  pad.state.rightTrigger = 255;
  GPad_Frame();
  Cbuf_Execute(0, 0);
  ASSERT_EQ(Probes().size(), 1u);
  // The time comes from the running clock, so the pattern accepts any number there, a minus sign
  // included. The whole line must match, not just a part of it.
  EXPECT_THAT(Probes()[0], ::testing::MatchesRegex("\\+probe 19 [0-9-]+ 1\\.000"));
  pad.state.rightTrigger = 0;
  GPad_Frame();
  Cbuf_Execute(0, 0);
  ASSERT_EQ(Probes().size(), 2u);
  EXPECT_THAT(Probes()[1], ::testing::MatchesRegex("-probe 19 [0-9-]+ 0\\.000 0"));
  IN_SetClientHandlers(nullptr);
  Pad_SetDevice(nullptr);
  GPad_Frame();
  Dvar_SetFromStringByName("gpad_button_deadzone", "0.13");
}

TEST_F(Keys, ReleaseAllKeysLetsEveryHeldButtonGo) {
  CL_SetKeyBinding(0, 'w', 0, "+forward");
  CL_SetKeyBinding(0, 23, 0, "+attack");
  Key('w', 1, 10);
  Pad(23, 1, 10);
  // Keyboard and gamepad keys share one count.
  EXPECT_EQ(clKeys[0].anyKeyDown, 2);
  CL_ReleaseAllKeys(0);
  Cbuf_Execute(0, 0);
  EXPECT_FALSE(clInput.buttons[KB_FORWARD].active);
  EXPECT_FALSE(clInput.buttons[KB_ATTACK].active);
  EXPECT_EQ(clKeys[0].anyKeyDown, 0);
  EXPECT_EQ(clKeys[0].keys[static_cast<unsigned char>('w')].down, 0);
}

TEST_F(Keys, FindsTheKeysBoundToACommandAndTheirHints) {
  CL_SetKeyBinding(0, 'f', 0, "+activate");
  CL_SetKeyBinding(0, K_BUTTON_A, 0, "+ACTIVATE");
  CL_SetKeyBinding(0, 'g', 0, "+activate");
  int keys[2];
  // Three keys carry the command, but the array has room for two. They come in order of key
  // number, so BUTTON_A (1) precedes 'f' (102) and 'g' is left out. The binding written in
  // capitals matches too.
  EXPECT_EQ(CL_FindKeysBoundToCommand(0, "+activate", keys, false), 2);
  EXPECT_EQ(keys[0], K_BUTTON_A);
  EXPECT_EQ(keys[1], 'f');
  char first[64], other[64];
  EXPECT_EQ(CL_GetKeyBindingHint(0, "+activate", false, first, other, sizeof(first)), 2);
  EXPECT_STREQ(first, "^2A^7");
  EXPECT_STREQ(other, "F");
  EXPECT_EQ(CL_GetKeyBindingHint(0, "+melee", false, first, other, sizeof(first)), 0);
  EXPECT_STREQ(first, "KEY_UNBOUND");
  // With the last argument true, none of the three bindings, all set as first bindings, is found,
  // and the first entry becomes -1.
  EXPECT_EQ(CL_FindKeysBoundToCommand(0, "+activate", keys, true), 0);
  EXPECT_EQ(keys[0], -1);
}

TEST_F(Keys, WrittenBindingsReadBackToTheSameBindings) {
  CL_SetKeyBinding(0, 'w', 0, "+forward");
  CL_SetKeyBinding(0, '"', 0, "probe quote");
  CL_SetKeyBinding(0, ';', 0, "probe semicolon");
  CL_SetKeyBinding(0, K_MOUSE1, 1, "+attack");
  // This text would break out of a line written without escapes: its inner quote would close the
  // string and the part after the semicolon would run as a command. The empty probe list after
  // reading back shows that it did not.
  CL_SetKeyBinding(0, 'k', 0, "say \"x; probe injected\" y");
  CL_SetKeyBinding(0, 'l', 0, "probe one; probe two");
  CL_SetKeyBinding(0, 130, 0, "probe latin");
  CL_SetKeyBinding(0, 'm', 0, "probe a\\\"b");
  // Copied as strings, since the bindings themselves are cleared before they are compared.
  std::vector<std::string> before[2];
  for (int which = 0; which < 2; ++which)
    for (int key = 0; key < MAX_KEYS; ++key) before[which].push_back(CL_GetKeyBinding(0, key, which));
  static char text[8192];
  CL_WriteKeyBindings(0, text, sizeof(text));
  EXPECT_THAT(text, HasSubstr("bind K \"say \\\"x; probe injected\\\" y\"\n"));
  EXPECT_THAT(text, HasSubstr("bind SEMICOLON \"probe semicolon\"\n"));
  EXPECT_THAT(text, HasSubstr("bind 0x22 \"probe quote\"\n"));
  EXPECT_THAT(text, HasSubstr("bind2 MOUSE1 \"+attack\"\n"));
  Run("unbindall");
  Run(std::string("unbindall\n") + text);
  EXPECT_TRUE(Probes().empty()) << "reading the lines runs no binding";
  for (int which = 0; which < 2; ++which)
    for (int key = 0; key < MAX_KEYS; ++key) EXPECT_EQ(CL_GetKeyBinding(0, key, which), before[which][key]) << key;
  EXPECT_STREQ(CL_GetKeyBinding(0, 'm', 0), "probe a\\\"b");
  // A binding that ends in a backslash reads back with a space after it, not as an open quote.
  CL_SetKeyBinding(0, 'n', 0, "probe end\\");
  CL_WriteKeyBindings(0, text, sizeof(text));
  EXPECT_THAT(text, HasSubstr("bind N \"probe end\\ \"\n"));
  Run(std::string("unbindall\n") + text);
  EXPECT_STREQ(CL_GetKeyBinding(0, 'n', 0), "probe end\\ ");
  EXPECT_STREQ(CL_GetKeyBinding(0, 'w', 0), "+forward") << "the lines after it still read";
  CL_SetKeyBinding(0, 'm', 0, "");
  CL_SetKeyBinding(0, 'n', 0, "");
}

TEST_F(Keys, BindingLinesStopAt8188BytesWithWholeLines) {
  // Each line takes 8 bytes for the start ("bind A" with a space and a quote), 1024 for the
  // binding and 2 for the closing quote and newline, 1034 in all. Seven lines make 7238 bytes and
  // an eighth would make 8272, past the limit, so the output ends after the seventh.
  for (int key = 'a'; key <= 'z'; ++key) CL_SetKeyBinding(0, key, 0, std::string(1024, 'x').c_str());
  static char text[8192];
  CL_WriteKeyBindings(0, text, sizeof(text));
  const std::string written(text);
  EXPECT_LE(written.size(), 8188u);
  EXPECT_GT(written.size(), 7000u);
  EXPECT_EQ(written.back(), '\n');
  // A small buffer holds what fits, never more.
  char small[40];
  CL_WriteKeyBindings(0, small, sizeof(small));
  // Not even the first line fits in 40 bytes, and the buffer, which starts out uninitialised, must
  // still hold a terminated empty string. Below, the shorter line for A needs 15 bytes and is
  // written, and the long one for B is left out whole.
  EXPECT_STREQ(small, "");
  CL_SetKeyBinding(0, 'a', 0, "probe");
  CL_WriteKeyBindings(0, small, sizeof(small));
  EXPECT_STREQ(small, "bind A \"probe\"\n");
}

TEST_F(Keys, TheDefaultConfigurationBindsTheWeaponAndScoreboardCommands) {
  // The installed defaults and gamepad preset, line by line through the binding commands.
  for (const char *file : {"/content/main/default_mp.cfg", "/content/main/buttons_default.cfg"}) {
    std::ifstream in(std::string(VK_SOURCE_DIR) + file);
    ASSERT_TRUE(in) << file;
    for (std::string line; std::getline(in, line);)
      if (line.rfind("bind ", 0) == 0 || line == "unbindall") Run(line);
  }
  const std::pair<const char *, const char *> expected[] = {
      {"1", "weapnext"},           {"MWHEELDOWN", "weapnext"},     {"MWHEELUP", "weapprev"},
      {"TAB", "+scores"},          {"5", "+actionslot 1"},         {"8", "+actionslot 4"},
      {"BUTTON_Y", "weapnext"},    {"BUTTON_BACK", "+scores"},     {"DPAD_UP", "+actionslot 1"},
      {"DPAD_RIGHT", "+actionslot 4"}, {"w", "+forward"},          {"MOUSE1", "+attack"},
  };
  for (const auto &[key, command] : expected) {
    const int number = CL_KeyNameToNumber(key);
    // A name that is not found gives -1, which must stop the test before it is passed on as a key
    // number.
    ASSERT_GE(number, 0) << key;
    EXPECT_STREQ(CL_GetKeyBinding(0, number, 0), command) << key;
  }
  Run("unbindall");
}

}  // namespace
