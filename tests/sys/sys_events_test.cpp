// The system event ring, the main window's procedure and key translation, the clipboard cut, and
// the process operations (web addresses, the program to start on exit).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "client/client_public.h"
#include "fixtures/spine_test_support.h"
#include "host/host_public.h"
#include "sys/sys_public.h"
#include "universal/universal_public.h"

namespace {

std::vector<std::string> g_commands;
// Storage for the command registrations. They are not removed when a test ends, so the storage has
// to outlive the fixture.
cmd_function_s g_quitRecorder, g_vidRestartRecorder, g_eventRecorder;

// Rebuilds the line from its parsed arguments with single spaces, so quotes and extra spaces of
// the typed line do not show in the record.
void RecordCommand() {
  std::string line = Cmd_GetArg(0);
  for (int i = 1; i < Cmd_Argc(); ++i) line += std::string(" ") + Cmd_GetArg(i);
  g_commands.push_back(line);
}

// Gives an event a short form: key 97 is "97d" when pressed and "97u" when released, character 97
// is "c97", and a console line is "t:" with its text.
std::string EventText(const sys_event_t &ev) {
  switch (ev.evType) {
    case SE_KEY:
      return std::to_string(ev.evValue) + (ev.evValue2 ? "d" : "u");
    case SE_CHAR:
      return "c" + std::to_string(ev.evValue);
    case SE_CONSOLE:
      return std::string("t:") + static_cast<const char *>(ev.evPtr);
    default:
      return "?";
  }
}

// Takes every queued event (freeing its data) as one text, "206d 206u c97".
std::string TakeEvents() {
  std::string text;
  for (;;) {
    const sys_event_t ev = Sys_GetEvent();
    if (ev.evType == SE_NONE) return text;
    if (!text.empty()) text += ' ';
    text += EventText(ev);
    // The reader owns an event's data. It is freed after EventText has copied it.
    if (ev.evPtr) Z_Free(ev.evPtr, 0);
  }
}

// Runs the commands queued in local client 0's buffer through the recorders.
std::vector<std::string> RunQueuedCommands() {
  // Cleared first, so the result holds just the commands that this call ran.
  g_commands.clear();
  Cbuf_Execute(0, 0);
  return g_commands;
}

class SysEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    // The core as start-up sets it up, without recording this thread as the main thread: the
    // other tests of this binary raise errors without recovery points.
    Sys_InitCriticalSections();
    SpineTestFreshCommandsAndDvars();
    // Whatever holds these names is removed first, so that the recorders get them and a queued
    // quit is written down rather than carried out.
    for (const char *name : {"quit", "vid_restart", "vk_evtest"}) Cmd_RemoveCommand(name);
    Cmd_AddCommand("quit", RecordCommand, &g_quitRecorder);
    Cmd_AddCommand("vid_restart", RecordCommand, &g_vidRestartRecorder);
    Cmd_AddCommand("vk_evtest", RecordCommand, &g_eventRecorder);
    Sys_ClearEventQueue();
    // Runs off commands that an earlier test left in the buffer; their records go at the next
    // call.
    RunQueuedCommands();
    // Button messages are compared with the last known button state, so each test starts with none
    // held.
    IN_MouseButtons(0);
    Sys_SetMessageTime(0);
  }
  void TearDown() override {
    Sys_ClearEventQueue();
    // The handler is process-wide; without this the fake would stay in place for later tests.
    Sys_SetSpawnHandler(nullptr);
  }
};

TEST_F(SysEvents, FullRingDropsTheOldestEventWithOneOverflowMessage) {
  const int start = Sys_Milliseconds();
  // Lets the clock move on, so that the time stamped on the last event can be told from the start
  // time.
  usleep(3000);
  PrintCapture capture;
  for (int i = 0; i < SYS_EVENT_QUEUE_SIZE; ++i) {
    char *text = static_cast<char *>(Z_Malloc(8));
    snprintf(text, 8, "%d", i);
    // The queue takes over the block: it is freed when the event is dropped, or by whoever reads
    // the event. The times start at 1000 because a time of 0 would be replaced by the clock.
    Sys_QueEvent(1000 + i, SE_CONSOLE, 0, 0, 8, text);
  }
  EXPECT_EQ(capture.Text(), "") << "256 events fit";
  char *last = static_cast<char *>(Z_Malloc(8));
  strcpy(last, "last");
  Sys_QueEvent(0, SE_CONSOLE, 0, 0, 8, last);
  // The whole captured text is compared, so a second message would fail the test as well.
  EXPECT_EQ(capture.Text(), "Sys_QueEvent: overflow\n");
  EXPECT_EQ(Sys_QueuedEventCount(), SYS_EVENT_QUEUE_SIZE);
  // With 256 places taken, the 257th event pushes out number 0, so the first one read is "1" with
  // time 1001.
  const sys_event_t first = Sys_GetEvent();
  EXPECT_STREQ(static_cast<const char *>(first.evPtr), "1") << "event 0 was dropped (and its text freed)";
  EXPECT_EQ(first.evTime, 1001);
  Z_Free(first.evPtr, 0);
  sys_event_t ev{};
  // Reads the 255 events that remain. The last one is not freed here because its text and time are
  // checked below.
  for (int i = 1; i < SYS_EVENT_QUEUE_SIZE; ++i) {
    ev = Sys_GetEvent();
    if (i < SYS_EVENT_QUEUE_SIZE - 1) Z_Free(ev.evPtr, 0);
  }
  EXPECT_STREQ(static_cast<const char *>(ev.evPtr), "last");
  EXPECT_GE(ev.evTime, start + 3) << "time 0 is stamped with the clock";
  Z_Free(ev.evPtr, 0);
  const sys_event_t none = Sys_GetEvent();
  EXPECT_EQ(none.evType, SE_NONE);
  EXPECT_EQ(none.evPtr, nullptr);
}

TEST_F(SysEvents, ClearingTheQueueFreesEveryEventAndDrainingEmptiesIt) {
  for (int i = 0; i < 5; ++i) Sys_QueEvent(0, SE_CONSOLE, 0, 0, 4, Z_Malloc(4));
  Sys_QueEvent(0, SE_KEY, 13, 1, 0, nullptr);
  Sys_ClearEventQueue();
  EXPECT_EQ(Sys_QueuedEventCount(), 0);
  // The queue is filled again after the clear, which also shows that it can still be used.
  for (int i = 0; i < 3; ++i) Sys_QueEvent(0, SE_CONSOLE, 0, 0, 4, Z_Malloc(4));
  Sys_DrainEvents();
  EXPECT_EQ(Sys_QueuedEventCount(), 0);
  EXPECT_EQ(Sys_GetEvent().evType, SE_NONE);
}

// A map start drains the input events; a line typed meanwhile must still run afterwards.
TEST_F(SysEvents, DrainingKeepsTypedConsoleLines) {
  // The key is in the event ring while the typed line waits on the console's side. Draining throws
  // away the first and must leave the second.
  Sys_QueEvent(0, SE_KEY, 13, 1, 0, nullptr);
  Sys_ConsoleAddInput("vk_evtest typed while loading");
  Sys_DrainEvents();
  EXPECT_EQ(Sys_QueuedEventCount(), 0);
  // The event loop only puts the line into the command buffer; the command runs when
  // RunQueuedCommands executes that buffer.
  Com_EventLoop();
  EXPECT_EQ(RunQueuedCommands(), (std::vector<std::string>{"vk_evtest typed while loading"}));
}

TEST_F(SysEvents, ConsoleLineBecomesOneTextEventAndThenACommand) {
  Sys_ConsoleAddInput("vk_evtest one \"two words\"");  // a typed line (the console adds its newline)
  const sys_event_t ev = Sys_GetEvent();
  ASSERT_EQ(ev.evType, SE_CONSOLE);
  EXPECT_STREQ(static_cast<const char *>(ev.evPtr), "vk_evtest one \"two words\"") << "without its newline";
  // The length is that of the block and not of the text: 25 characters, the newline that was cut
  // off and the terminator make 27.
  EXPECT_EQ(ev.evPtrLength, static_cast<int>(strlen("vk_evtest one \"two words\"\n")) + 1);
  Z_Free(ev.evPtr, 0);
  EXPECT_EQ(Sys_GetEvent().evType, SE_NONE);

  Sys_ConsoleAddInput("vk_evtest alpha");
  Com_EventLoop();
  EXPECT_EQ(RunQueuedCommands(), (std::vector<std::string>{"vk_evtest alpha"}));
}

TEST_F(SysEvents, WheelMessagesQueueWheelKeysDownAndUp) {
  // SYS_WM_MOUSEWHEEL carries a signed 16-bit delta in the upper half of wParam. -120 goes through
  // uint16_t, giving 65416, so that its sign does not spill into the bits above. SYS_WM_WHEEL_ROLL
  // has the signed count as the whole wParam, and a count of 3 still gives one press and release.
  const struct {
    int message;
    uintptr_t wParam;
    const char *events;
  } cases[] = {
      {SYS_WM_MOUSEWHEEL, uintptr_t{120} << 16, "206d 206u"},
      {SYS_WM_MOUSEWHEEL, uintptr_t{static_cast<uint16_t>(-120)} << 16, "205d 205u"},
      {SYS_WM_MOUSEWHEEL, 0, "205d 205u"},  // a zero delta counts as down
      {SYS_WM_WHEEL_ROLL, 3, "206d 206u"},
      {SYS_WM_WHEEL_ROLL, static_cast<uintptr_t>(-3), "205d 205u"},
      {SYS_WM_WHEEL_ROLL, 0, "205d 205u"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(Sys_MainWndProc(nullptr, c.message, c.wParam, 0), SYS_WND_DEFAULT);
    EXPECT_EQ(TakeEvents(), c.events) << c.message << " " << c.wParam;
  }
  Sys_SetMessageTime(4321);
  Sys_MainWndProc(nullptr, SYS_WM_MOUSEWHEEL, uintptr_t{120} << 16, 0);
  // Just the press is read here; the release stays queued and is cleared in TearDown.
  EXPECT_EQ(Sys_GetEvent().evTime, 4321) << "stamped with the message's time";
  Sys_SetMessageTime(0);
}

TEST_F(SysEvents, KeyCharacterAndButtonMessagesQueueEvents) {
  const struct {
    int message;
    uintptr_t wParam;
    intptr_t lParam;
    intptr_t result;
    const char *events;
  } cases[] = {
      {SYS_WM_KEYDOWN, 'A', 'A', 0, "97d"},
      {SYS_WM_KEYUP, 'A', 'A', 0, "97u"},
      {SYS_WM_KEYDOWN, 13, 13, 0, "13d"},
      {SYS_WM_KEYDOWN, 13, 13 | SYS_KEYDATA_EXTENDED, 0, "191d"},  // the pad's Enter
      {SYS_WM_SYSKEYDOWN, 18, 0, 0, "158d"},                       // Alt
      {SYS_WM_SYSKEYUP, 18, 0, 0, "158u"},
      {SYS_WM_KEYDOWN, 0, 0, 0, ""},  // no key: nothing queued
      {SYS_WM_CHAR, 'a', 0, SYS_WND_DEFAULT, "c97"},
      {SYS_WM_CHAR, 233, 0, SYS_WND_DEFAULT, "c233"},
      {SYS_WM_MOUSEBUTTONS, 0x1, 0, SYS_WND_DEFAULT, "200d"},
      {SYS_WM_MOUSEBUTTONS, 0x1 | 0x10, 0, SYS_WND_DEFAULT, "204d"},
      {SYS_WM_MOUSEBUTTONS, 0x6, 0, SYS_WND_DEFAULT, "200u 201d 202d 204u"},
      {SYS_WM_MOUSEBUTTONS, 0x6, 0, SYS_WND_DEFAULT, ""},  // a move without button changes
      {SYS_WM_MOUSEBUTTONS, 0, 0, SYS_WND_DEFAULT, "201u 202u"},
  };
  // The rows depend on their order, because each button message is compared with the one before.
  // Bit n stands for key 200 + n: going from 0x11 to 0x6 releases 200 and 204 and presses 201 and
  // 202, queued in ascending order of key. The same mask again queues nothing, and 0 releases what
  // is still held.
  for (const auto &c : cases) {
    EXPECT_EQ(Sys_MainWndProc(nullptr, c.message, c.wParam, c.lParam), c.result) << c.message << " " << c.wParam;
    EXPECT_EQ(TakeEvents(), c.events) << c.message << " " << c.wParam;
  }
}

TEST_F(SysEvents, AltEnterTogglesFullScreenOnlyForDevelopers) {
  const dvar_t *fullscreen =
      Dvar_RegisterBool("r_fullscreen", true, DVAR_ARCHIVE | DVAR_LATCH, "Display game full screen");
  Dvar_SetIntByName("developer", 0);
  // Enter arrives as a system key when Alt is held. The result 0 means the message was used up,
  // even though nothing is done without developer mode.
  EXPECT_EQ(Sys_MainWndProc(nullptr, SYS_WM_SYSKEYDOWN, 13, 13), 0);
  EXPECT_EQ(TakeEvents(), "") << "not passed on as a key";
  EXPECT_TRUE(RunQueuedCommands().empty());
  EXPECT_TRUE(Dvar_GetBoolByName("r_fullscreen"));

  Dvar_SetIntByName("developer", 1);
  // The same key press is tried in two connection states, so the state alone decides whether it
  // toggles.
  clientUIActives[0].connectionState = 8;  // loading: ignored
  EXPECT_EQ(Sys_MainWndProc(nullptr, SYS_WM_SYSKEYDOWN, 13, 13), 0);
  EXPECT_TRUE(RunQueuedCommands().empty());
  EXPECT_TRUE(fullscreen->current.enabled);
  clientUIActives[0].connectionState = 0;
  EXPECT_EQ(Sys_MainWndProc(nullptr, SYS_WM_SYSKEYDOWN, 13, 13), 0);
  EXPECT_EQ(TakeEvents(), "");
  EXPECT_EQ(RunQueuedCommands(), (std::vector<std::string>{"vid_restart"}));
  // The dvar is latched, yet the current value is checked: the toggle shows in it at once and does
  // not wait as a latched value.
  EXPECT_FALSE(fullscreen->current.enabled);
  Dvar_SetIntByName("developer", 0);
}

TEST_F(SysEvents, SessionPowerAndScreenSaverRequestsAreAnswered) {
  // Most rows come in pairs: a request that gets an answer of its own, and a similar one with
  // another code or flag that falls through to the default handling.
  const struct {
    int message;
    uintptr_t wParam;
    intptr_t lParam;
    intptr_t result;
  } cases[] = {
      {SYS_WM_SYSCOMMAND, SYS_SC_SCREENSAVE, 0, 0},  // refused
      {SYS_WM_SYSCOMMAND, 0xF020, 0, SYS_WND_DEFAULT},
      {SYS_WM_POWERBROADCAST, SYS_PBT_APMQUERYSUSPEND, 0, SYS_BROADCAST_QUERY_DENY},
      {SYS_WM_POWERBROADCAST, SYS_PBT_APMQUERYSTANDBY, 0, SYS_BROADCAST_QUERY_DENY},
      {SYS_WM_POWERBROADCAST, 0x7, 0, SYS_WND_DEFAULT},
      {SYS_WM_QUERYENDSESSION, 0, SYS_ENDSESSION_CLOSEAPP, 1},
      {SYS_WM_QUERYENDSESSION, 0, 0, SYS_WND_DEFAULT},
      {SYS_WM_ENDSESSION, 1, 0, SYS_WND_DEFAULT},  // not a close-application end: no quit
  };
  for (const auto &c : cases)
    EXPECT_EQ(Sys_MainWndProc(nullptr, c.message, c.wParam, c.lParam), c.result) << c.message << " " << c.wParam;
  // Checked once after the loop, since no row may leave an event or a command behind.
  EXPECT_EQ(TakeEvents(), "");
  EXPECT_TRUE(RunQueuedCommands().empty());
}

TEST_F(SysEvents, CloseQueuesQuitAndCreationLeavesReflectionProbesWindowed) {
  // Closing does not end the process directly. It queues the quit command, which runs with the
  // rest of the command buffer, and the message still gets its default handling.
  EXPECT_EQ(Sys_MainWndProc(nullptr, SYS_WM_CLOSE, 0, 0), SYS_WND_DEFAULT);
  EXPECT_EQ(RunQueuedCommands(), (std::vector<std::string>{"quit"}));

  Dvar_RegisterBool("r_fullscreen", true, DVAR_ARCHIVE | DVAR_LATCH, "Display game full screen");
  // Registering gives a default value; the set makes sure of the value even if the dvar was
  // registered before.
  Dvar_SetBoolByName("r_fullscreen", true);
  Dvar_RegisterBool("r_reflectionProbeGenerate", true, 0, "");
  Sys_MainWndProc(nullptr, SYS_WM_CREATE, 0, 0);
  // Creating the window with full screen and probe generation both on queues a restart of the
  // video.
  EXPECT_EQ(RunQueuedCommands(), (std::vector<std::string>{"vid_restart"}));
  // Window creation is also what registers this dvar: it must exist now, be off and be saved with
  // the configuration.
  const dvar_t *autopriority = Dvar_FindVar("r_autopriority");
  ASSERT_TRUE(autopriority);
  EXPECT_FALSE(autopriority->current.enabled);
  EXPECT_TRUE(autopriority->flags & DVAR_ARCHIVE);
  Dvar_SetBoolByName("r_reflectionProbeGenerate", false);
  Sys_MainWndProc(nullptr, SYS_WM_DESTROY, 0, 0);
  EXPECT_EQ(Sys_GetMainWindow(), nullptr);
}

TEST_F(SysEvents, MoveOfAWindowStoresItsPositionAndActivationFollowsTheWindow) {
  Dvar_RegisterBool("r_fullscreen", false, DVAR_ARCHIVE | DVAR_LATCH, "Display game full screen");
  // The position belongs to a windowed game, so full screen is switched off before the move.
  Dvar_SetBoolByName("r_fullscreen", false);
  Dvar_RegisterInt("vid_xpos", 3, -4096, 4096, DVAR_ARCHIVE, "");
  Dvar_RegisterInt("vid_ypos", 22, -4096, 4096, DVAR_ARCHIVE, "");
  // The message carries x in wParam and y in lParam.
  Sys_MainWndProc(nullptr, SYS_WM_MOVE, 140, 260);
  EXPECT_EQ(Dvar_GetIntByName("vid_xpos"), 140);
  EXPECT_EQ(Dvar_GetIntByName("vid_ypos"), 260);
  EXPECT_FALSE(Dvar_FindVar("vid_xpos")->modified) << "the move is no change to save";

  // wParam tells whether the window is active, lParam whether it is minimized.
  Sys_MainWndProc(nullptr, SYS_WM_ACTIVATE, 1, 0);
  EXPECT_TRUE(Sys_IsAppActive());
  EXPECT_FALSE(Sys_IsMinimized());
  Sys_MainWndProc(nullptr, SYS_WM_ACTIVATE, 0, 1);
  EXPECT_FALSE(Sys_IsAppActive());
  EXPECT_TRUE(Sys_IsMinimized()) << "the process loop sleeps meanwhile";
  // Also leaves the process active and not minimized for the tests that follow.
  Sys_MainWndProc(nullptr, SYS_WM_ACTIVATE, 1, 0);
  EXPECT_TRUE(Sys_IsAppActive());
}

TEST(SysMapKey, KeysOfVirtualKeysAndCharacters) {
  // No console or text field has the keys, whatever an earlier test of the process left open.
  clientUIActives[0].keyCatchers = 0;
  // keyData holds the character in its low bits, the scan code from bit 16 up, and the extended
  // flag. That flag tells keys with the same virtual key apart: 37 is 185 on the pad and 156 as
  // the arrow key. Function keys follow one another, so 112 to 123 become 167 to 178.
  const struct {
    int virtualKey;
    int keyData;
    int key;
  } cases[] = {
      {'A', 'A', 'a'},
      {'7', '7', '7'},
      {0, SYS_SCANCODE_TILDE << 16, 126},  // the key left of 1, whatever the layout gives
      {13, 13 | SYS_KEYDATA_EXTENDED, 191},
      {37, 0, 185},                     // the pad's 4 without num lock
      {37, SYS_KEYDATA_EXTENDED, 156},  // the arrow key
      {112, 0, 167},                    // F1
      {123, 0, 178},                    // F12
      {96, '0', 192},                   // the pad's 0 while no text field has the keys
      {0, '[', '['},
      {0, 233, 138},  // a character of its own key
      {0, 200, 200},  // another 8-bit character is its own key
      {0, 0x3b1, 0},  // beyond the 8-bit range: no key
  };
  for (const auto &c : cases) EXPECT_EQ(Sys_MapKey(c.virtualKey, c.keyData), c.key) << c.virtualKey << " " << c.keyData;
  // While the console or a text field has the keys, the pad's digits type their characters.
  clientUIActives[0].keyCatchers = 0x11;
  // The same arguments gave 192 in the table above; only keyCatchers has changed.
  EXPECT_EQ(Sys_MapKey(96, '0'), '0');
  EXPECT_EQ(Sys_MapKey(110, '.'), '.');
  EXPECT_EQ(Sys_MapKey(96, '0' | SYS_KEYDATA_EXTENDED), 192) << "the extended key stays a key";
  // This state is global, so it is put back for later tests.
  clientUIActives[0].keyCatchers = 0;
}

TEST(SysClipboard, PastesTheFirstLineOnly) {
  // The cut comes at the first newline, carriage return or backspace that follows some other
  // character. That is why "\n\nafter breaks\nmore" keeps its first two breaks and loses the rest
  // from the third.
  const struct {
    const char *text;
    const char *pasted;
  } cases[] = {
      {"first line\nsecond line", "first line"},
      {"one\r\ntwo", "one"},
      {"back\bspace", "back"},
      {"\n\nafter breaks\nmore", "\n\nafter breaks"},  // breaks at the very start stay
      {"plain", "plain"},
      {"", ""},
  };
  for (const auto &c : cases) {
    // The result is a new block that the caller frees, also when the text is empty; only a null
    // input gives null.
    char *copy = Sys_CutClipboardText(c.text);
    ASSERT_TRUE(copy);
    EXPECT_STREQ(copy, c.pasted) << c.text;
    Z_Free(copy, 0);
  }
  EXPECT_EQ(Sys_CutClipboardText(nullptr), nullptr);
}

TEST(SysWebAddress, OnlyHttpAndHttpsAddressesAreOpened) {
  const struct {
    const char *target;
    bool openable;
  } cases[] = {
      {"http://example.com", true},
      {"https://example.com/path?q=1&r=2#top", true},
      {"HTTPS://EXAMPLE.COM/", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.com", false},
      {"/usr/bin/xterm", false},
      {"-e http://example.com", false},
      {"http://", false},
      {"https:///nohost", false},
      {"http://exa mple.com", false},
      {"http://example.com\n--option", false},
      {"", false},
      {nullptr, false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(Sys_IsOpenableAddress(c.target), c.openable) << (c.target ? c.target : "(null)");
}

std::vector<std::vector<std::string>> g_spawned;
// Each test sets this before it starts anything; it decides what FakeSpawn answers.
bool g_spawnSucceeds;
// Stands in for starting a program. It copies the arguments up to the null that ends argv, so the
// record does not depend on the caller's memory after the call.
bool FakeSpawn(const char *const *argv) {
  std::vector<std::string> args;
  for (const char *const *p = argv; *p; ++p) args.push_back(*p);
  g_spawned.push_back(args);
  // A failed start leaves its reason in errno, as a real one would, for a caller that reports it.
  if (!g_spawnSucceeds) errno = ENOENT;
  return g_spawnSucceeds;
}

// Runs `body` behind a recovery point; true when it raised a drop error.
template <typename F>
bool RaisesDrop(F body, std::string *message) {
  try {
    // Must exist before the body runs, so that a raised error is thrown to the catch below instead
    // of being treated as one without a recovery point.
    RecoveryPoint recovery;
    body();
  } catch (const com_error_exception_t &e) {
    *message = Com_GetErrorMessage();
    // The message is copied before this reset. The reset is done for every level, though only a
    // drop makes the result true; without an error `message` keeps its old content.
    Com_ResetErrorState();
    return e.level == ERR_DROP;
  }
  return false;
}

TEST_F(SysEvents, ShellOpenRunsTheBrowserWithoutAShellAndQueuesQuit) {
  g_spawned.clear();
  g_spawnSucceeds = true;
  Sys_SetSpawnHandler(FakeSpawn);
  std::string message;
  EXPECT_FALSE(RaisesDrop([] { Sys_ShellOpenAndQuit("https://example.com/news?a=1;b=2"); }, &message));
  ASSERT_EQ(g_spawned.size(), 1u);
  // The address is one argument, with its ";" and "&"-style characters untouched, because no shell
  // splits the line.
  EXPECT_EQ(g_spawned[0], (std::vector<std::string>{"xdg-open", "https://example.com/news?a=1;b=2"}));
  EXPECT_EQ(RunQueuedCommands(), (std::vector<std::string>{"quit"}));

  // Emptied so that the check for no start sees only the refused target.
  g_spawned.clear();
  {
    PrintCapture capture;
    EXPECT_TRUE(RaisesDrop([] { Sys_ShellOpenAndQuit("file:///etc/passwd"); }, &message));
    EXPECT_NE(capture.Text().find("Refusing to open \"file:///etc/passwd\""), std::string::npos);
  }
  // The literal is split because "f" is a hexadecimal digit: written in one piece, "\x15f" would
  // be read as a single escape.
  EXPECT_EQ(message, "EXE_ERR_COULDNT_OPEN_URL\x15"
                     "file:///etc/passwd");
  EXPECT_TRUE(g_spawned.empty()) << "nothing is started for a refused target";
  EXPECT_TRUE(RunQueuedCommands().empty());

  g_spawnSucceeds = false;
  // This address is acceptable, so the error comes from the failed start; it carries the same
  // message as a refusal.
  EXPECT_TRUE(RaisesDrop([] { Sys_ShellOpenAndQuit("http://example.com"); }, &message));
  EXPECT_EQ(message, "EXE_ERR_COULDNT_OPEN_URL\x15"
                     "http://example.com");
  EXPECT_TRUE(RunQueuedCommands().empty()) << "no quit after a failed start";
}

TEST_F(SysEvents, ProgramToStartOnExitIsStoredAndStartedOnce) {
  g_spawned.clear();
  g_spawnSucceeds = true;
  Sys_SetSpawnHandler(FakeSpawn);
  Sys_StartProcessOnExit();
  EXPECT_TRUE(g_spawned.empty()) << "none stored";

  Sys_QueueExecAndQuit("vkupdate");
  char cwd[1024];
  ASSERT_TRUE(getcwd(cwd, sizeof(cwd)));
  // A bare name is stored with the current folder in front, so a later change of folder does not
  // alter what is started.
  EXPECT_EQ(std::string(Sys_GetProcessOnExit()), std::string(cwd) + "/vkupdate");
  EXPECT_EQ(RunQueuedCommands(), (std::vector<std::string>{"quit"}));
  Sys_StartProcessOnExit();
  ASSERT_EQ(g_spawned.size(), 1u);
  EXPECT_EQ(g_spawned[0], (std::vector<std::string>{std::string(cwd) + "/vkupdate"}));

  g_spawnSucceeds = false;
  {
    PrintCapture capture;
    // The path is still stored after the first start, so this call tries again. The failure is
    // printed and not raised, as the process is on its way out.
    Sys_StartProcessOnExit();
    EXPECT_NE(capture.Text().find("EXE_ERR_COULDNT_START_PROCESS\x15"), std::string::npos) << capture.Text();
  }

  // A path that does not fit is not stored cut (it could name another program).
  Sys_QueueExecAndQuit(std::string(1100, 'x').c_str());
  // The path stored earlier is gone too: a refused one leaves nothing to start, and no quit is
  // queued.
  EXPECT_STREQ(Sys_GetProcessOnExit(), "");
  EXPECT_TRUE(RunQueuedCommands().empty());
}

TEST_F(SysEvents, WindowOnlyWithADisplayAndNotOnADedicatedServer) {
  const char *display = getenv("DISPLAY");
  const char *wayland = getenv("WAYLAND_DISPLAY");
  // Copied because changing the environment may invalidate the pointers from getenv. Afterwards
  // those pointers only tell whether each variable was set at all.
  const std::string savedDisplay = display ? display : "", savedWayland = wayland ? wayland : "";
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  EXPECT_FALSE(Sys_HaveDisplay());
  EXPECT_FALSE(Sys_CreateMainWindow(0, 0, 640, 480, false));
  EXPECT_EQ(Sys_GetMainWindow(), nullptr);
  setenv("DISPLAY", ":99", 1);
  Dvar_SetIntByName("dedicated", 0);
  EXPECT_TRUE(Sys_HaveDisplay());
  // DISPLAY is still set here, so the dedicated setting alone makes the answer false.
  Dvar_SetIntByName("dedicated", 1);
  EXPECT_FALSE(Sys_HaveDisplay()) << "a dedicated server opens no window";
  EXPECT_FALSE(Sys_CreateMainWindow(0, 0, 640, 480, false));
  Dvar_SetIntByName("dedicated", 0);
  if (display) setenv("DISPLAY", savedDisplay.c_str(), 1);
  else unsetenv("DISPLAY");
  // No unset is needed otherwise: the variable was removed above and the test never sets it.
  if (wayland) setenv("WAYLAND_DISPLAY", savedWayland.c_str(), 1);
  // Without a window the event queue still runs.
  Sys_QueEvent(0, SE_KEY, 32, 1, 0, nullptr);
  EXPECT_EQ(TakeEvents(), "32d");
}

}  // namespace
