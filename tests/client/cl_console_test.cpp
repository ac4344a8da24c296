// The console: print channels and the destination filters, the windows a print reaches, wrapping
// with colour carry-over, fading, typewriter timing, the drawing through the 2-D call log, the
// edit fields, the console line with its history and completion, and the chat field.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "client/client.h"
#include "fixtures/console_fixture.h"
#include "fixtures/gfx_text_fixture.h"
#include "fixtures/print_capture.h"
#include "fixtures/spine_test_support.h"
#include "gfx/gfx_public.h"
#include "ui/ui_public.h"
#include "universal/universal_public.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// The message type sits in a print's flags from bit 5 upwards, so a type is shifted into place
// before it is passed as flags or to the visibility check. Flags of 0 stand for a plain print
// throughout these tests.
constexpr uint32_t WARNING_FLAGS = MSG_TYPE_WARNING << 5;

// The probe commands append here and the tests read it back. The list outlives a test, so SetUp
// empties it, and tests that run several lines clear it in between to see each result alone.
std::vector<std::string> &Ran() {
  static std::vector<std::string> ran;
  return ran;
}
// Joins the tokens of the running command with one blank, so the record shows what the tokenizer
// produced and not the typed spacing. A chat line that was turned into a command is recorded as
// "cmd say quit", for example.
void RecordRun() {
  std::string line;
  for (int i = 0; i < Cmd_Argc(); ++i) line += (i ? " " : "") + std::string(Cmd_GetArg(i));
  Ran().push_back(line);
}
// These records are handed to the command registry by address, so they have static storage: a
// registered probe still points at its entry after the test that added it has ended.
cmd_function_s g_probes[3];

// The registry keeps a dvar's name as given: the names of probe dvars live to the process end.
const char *KeptName(const std::string &name) {
  // A deque does not move its elements when it grows at the end, so pointers returned earlier stay
  // valid. In a vector, growth would move the strings, and short names held inside the string
  // object would leave dangling pointers.
  static std::deque<std::string> names;
  return names.emplace_back(name).c_str();
}

// A line's text may run over the end of the window's character ring. The mask wraps the index and
// works only while textSize is a power of two: with 16 positions, a line of 4 starting at 14 is
// read from 14, 15, 0 and 1.
std::string LineText(const message_window_t &w, const message_line_t &line) {
  std::string text;
  for (int i = 0; i < line.textBufSize; ++i) text += w.text[(line.textBufPos + i) & (w.textSize - 1)];
  return text;
}

// Returns the active lines from oldest to newest as copies. The line records form a second ring,
// wrapped by the remainder: with a capacity of 8, a first line of 6 and 4 active lines, the
// records read are 6, 7, 0 and 1.
std::vector<std::string> Lines(const message_window_t &w) {
  std::vector<std::string> lines;
  for (int i = 0; i < w.activeLines; ++i) lines.push_back(LineText(w, w.lines[(w.firstLine + i) % w.lineCapacity]));
  return lines;
}

// These accessors return references to the live windows, not snapshots. A reference taken before a
// print, a draw or an expiry shows the state after it, and several tests below rely on that.
const message_window_t &ConsoleWindow() { return con.consoleWindow; }
const message_window_t &Minicon() { return con_localWindows[0].miniconWindow; }
const message_window_t &GameWindow(int n) { return con_localWindows[0].gameMsgWindows[n]; }

class Console : public ::testing::Test {
 protected:
  TestFont font{nullptr};

  // Rebuilds client 0, the print channels and the console from scratch, since they are globals
  // that carry over from test to test. The view and the font are set before the console is
  // initialised because wrapping measures text in pixels.
  void SetUp() override {
    ConsoleTestFreshEngine();
    clientUIActives[0] = {};
    clients[0] = {};
    clientConnections[0] = {};
    cls = {};
    // Releases the keys without touching the rest of their state. A control or shift key left down
    // by an earlier test would change what the editing keys do in the next one.
    for (key_state_t &k : clKeys[0].keys) k.down = 0;
    Con_ResetForTests();
    Com_ResetPrintChannels();
    ScreenPlace_SetupView(640, 480);
    con_font = &font.font;
    uiAssets.smallFont = uiAssets.normalFont = uiAssets.bigFont = uiAssets.extraBigFont = uiAssets.boldFont =
        &font.font;
    uiAssets.objectiveFont = nullptr;
    Con_InitChannels();
    Con_Init();
    Con_InitOnce();
    // A start time well above zero leaves room to move times both ways, and expected values follow
    // from it: a typewriter line printed now begins at 10000 + 250 = 10250.
    clients[0].serverTime = 10000;
    Ran().clear();
    const char *const probes[] = {"quit", "cmd", "probe"};
    // A name is added only when the registry does not have it yet, as the probe records are shared
    // by every test in the process and must not be registered twice.
    for (int i = 0; i < 3; ++i)
      if (!Cmd_FindCommand(probes[i])) Cmd_AddCommand(probes[i], RecordRun, &g_probes[i]);
  }
  void TearDown() override {
    R_Set2DCallLog(false);
    // Runs whatever a test left in the command buffer, so that no leftover command fires during
    // the next test.
    Cbuf_Execute(0, 0);
    // The font is a member of the fixture and dies with it, so the global pointers to it are
    // dropped here, before the destructor runs.
    con_font = nullptr;
    uiAssets = {};
    Con_ResetForTests();
    Com_ResetPrintChannels();
    Con_InitChannels();
  }

  // Runs one command at once, past the command buffer. Text holding several commands separated by
  // semicolons goes through Cbuf_AddText and RunBuffer instead.
  void Exec(const std::string &line) { Cmd_ExecuteSingleCommand(0, 0, line.c_str()); }
  void Print(int channel, const char *text, uint32_t flags = 0) { Con_Print(0, channel, text, 0, 0, flags); }
  void Type(const std::string &text) {
    // The cast keeps characters above 127 positive where char is signed, so they arrive as
    // character codes and not as negative numbers.
    for (char c : text) CL_ConsoleLineCharEvent(0, static_cast<unsigned char>(c));
  }
  void Key(int key) { CL_ConsoleLineKeyEvent(0, key); }
  // Lines entered with ENTER are run from the command buffer, so the tests call this before they
  // look at Ran().
  void RunBuffer() { Cbuf_Execute(0, 0); }
};

// ---- channels and filters --------------------------------------------------------------------

TEST_F(Console, HidingEverythingAndShowingGfxLeavesGfxAndErrorsOnlyWhenErrorIsShown) {
  // The archive bit is cleared first, so finding it set at the end proves that the filter commands
  // themselves marked the configuration as changed.
  dvar_modifiedFlags &= ~DVAR_ARCHIVE;
  Exec("con_hidechannel *");
  Exec("con_showchannel gfx");
  EXPECT_TRUE(Con_IsChannelVisible(0, CON_CHANNEL_GFX, CON_DEST_CONSOLE));
  EXPECT_FALSE(Con_IsChannelVisible(0, CON_CHANNEL_SOUND, CON_DEST_CONSOLE));
  EXPECT_TRUE(Con_IsChannelVisible(0, CON_CHANNEL_DONT_FILTER, CON_DEST_CONSOLE)) << "never filtered";
  EXPECT_FALSE(Con_IsChannelVisible(WARNING_FLAGS, CON_CHANNEL_SOUND, CON_DEST_CONSOLE));
  Exec("con_showchannel error");
  // The error channel acts as a second gate: a warning or an error passes when its own channel is
  // shown or when "error" is shown. A plain print on the same hidden channel has no such second
  // way through.
  EXPECT_TRUE(Con_IsChannelVisible(WARNING_FLAGS, CON_CHANNEL_SOUND, CON_DEST_CONSOLE));
  EXPECT_TRUE(Con_IsChannelVisible(MSG_TYPE_ERROR << 5, CON_CHANNEL_SOUND, CON_DEST_CONSOLE));
  EXPECT_FALSE(Con_IsChannelVisible(0, CON_CHANNEL_SOUND, CON_DEST_CONSOLE)) << "a plain print stays hidden";
  EXPECT_TRUE(dvar_modifiedFlags & DVAR_ARCHIVE) << "the configuration is written again";
}

TEST_F(Console, ShowingPatternsReportsEachChannelOnce) {
  Exec("con_hidechannel *");
  {
    PrintCapture capture;
    Exec("con_showchannel s?und");
    EXPECT_EQ(capture.Text(), "Adding channel: sound\n");
  }
  PrintCapture capture;
  Exec("con_showchannel *");
  const std::string text = capture.Text();
  EXPECT_THAT(text, HasSubstr("Adding channel: error\n"));
  EXPECT_THAT(text, HasSubstr("Adding channel: script\n"));
  EXPECT_THAT(text, Not(HasSubstr("Adding channel: sound\n"))) << "already shown";
  EXPECT_THAT(text, Not(HasSubstr("dontfilter")));
  // One line is reported for each channel that changes from hidden to shown. Sound was shown just
  // before and dontfilter is never hidden, so neither counts. Adding a built-in channel changes
  // this number.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 23);
  PrintCapture again;
  Exec("con_showchannel *");
  EXPECT_EQ(again.Text(), "No channels added or hidden\n");
  PrintCapture usage;
  Exec("con_showchannel");
  EXPECT_EQ(usage.Text(), "USAGE: con_showchannel <channel>\n<channel> may include wildcards */?\n");
}

TEST_F(Console, DefaultFiltersPutSubtitlesInWindowTwoAndTheConsoleButNotTheMinicon) {
  Print(CON_CHANNEL_SUBTITLE, "spoken line\n");
  EXPECT_THAT(Lines(GameWindow(2)), ::testing::ElementsAre("spoken line"));
  EXPECT_THAT(Lines(ConsoleWindow()), ::testing::ElementsAre("spoken line"));
  EXPECT_TRUE(Lines(Minicon()).empty());
  EXPECT_TRUE(Lines(GameWindow(0)).empty());
  // The same minicon takes a line from another channel, which shows that it was empty above
  // because of its filter and not because it was out of order.
  Print(CON_CHANNEL_GFX, "a renderer line\n");
  EXPECT_THAT(Lines(Minicon()), ::testing::ElementsAre("a renderer line"));
}

TEST_F(Console, OpeningChannelsFindsNamesWithoutCaseAndCutsLongNames) {
  // The name matches an existing channel despite its case, so nothing new is opened. The false
  // passed here does not take away the script permission which that channel already has.
  EXPECT_TRUE(Con_OpenChannel("Script", false));
  EXPECT_TRUE(Com_IsPrintChannelScriptAllowed(CON_CHANNEL_SCRIPT)) << "the flag stays";
  int index = -1;
  EXPECT_TRUE(Con_GetChannel("SCRIPT", &index));
  EXPECT_EQ(index, CON_CHANNEL_SCRIPT);
  const std::string longName(40, 'q');
  // A name of 40 letters is stored as its first 31, so the lookup below asks for the cut form. Two
  // long names that agree in their first 31 letters cannot be told apart once stored.
  EXPECT_TRUE(Con_OpenChannel(longName.c_str(), true));
  ASSERT_TRUE(Con_GetChannel(std::string(31, 'q').c_str(), &index));
  EXPECT_EQ(std::string(Com_PrintChannelName(index)), std::string(31, 'q'));
  EXPECT_FALSE(Con_GetChannel("nosuchchannel", &index));
  // Opens new channels until the table is full and the call returns false. The assertion bounds
  // the loop, so a table that never reported being full would fail the test instead of running on.
  for (int i = 0; Con_OpenChannel(("extra" + std::to_string(i)).c_str(), false); ++i) ASSERT_LT(i, 256);
  EXPECT_TRUE(Con_OpenChannel("gfx", false)) << "a full table still finds its names";
}

TEST_F(Console, TheGameMessageFilterTakesEffectAtTheNextClientGameStart) {
  Dvar_SetStringByName("con_gameMsgWindow3Filter", "obituary,gfx");
  EXPECT_FALSE(Con_IsChannelVisible(0, CON_CHANNEL_GFX, CON_DEST_GAME_FIRST + 3)) << "latched";
  Con_ApplyGameMessageFilters();
  EXPECT_TRUE(Con_IsChannelVisible(0, CON_CHANNEL_GFX, CON_DEST_GAME_FIRST + 3));
  EXPECT_TRUE(Con_IsChannelVisible(0, CON_CHANNEL_OBITUARY, CON_DEST_GAME_FIRST + 3));
  EXPECT_FALSE(Con_IsChannelVisible(0, CON_CHANNEL_SOUND, CON_DEST_GAME_FIRST + 3));
}

// Overwrites the stack below the caller, where the frames of finished calls were.
[[gnu::noinline]] void ScribbleStack() {
  // Volatile keeps the compiler from dropping writes that nobody reads, and the function is kept
  // out of line so that the array gets a frame of its own in the stack area that finished calls
  // have used.
  volatile char scribble[16384];
  for (size_t i = 0; i < sizeof(scribble); ++i) scribble[i] = 'x';
}

TEST_F(Console, TheWindowDvarsKeepTheirNamesAfterRegistering) {
  Con_ApplyGameMessageFilters();
  // The registry holds on to the pointer it is given for a name. Had a name been built in a local
  // buffer, this call would overwrite it, and the lookups and comparisons below would fail;
  // without it, stale bytes could still look right.
  ScribbleStack();
  const char *const kinds[] = {"Filter", "MsgTime", "LineCount", "ScrollTime", "FadeInTime", "FadeOutTime",
                               "SplitscreenScale"};
  for (int window = 0; window < CON_GAME_WINDOWS; ++window)
    for (const char *kind : kinds) {
      const std::string name = "con_gameMsgWindow" + std::to_string(window) + kind;
      const dvar_t *dvar = Dvar_FindVar(name.c_str());
      ASSERT_NE(dvar, nullptr) << name;
      EXPECT_EQ(std::string(dvar->name), name);
      EXPECT_THAT(dvar->description, HasSubstr("game message window " + std::to_string(window))) << name;
    }
}

TEST_F(Console, AFilterTokenOf256CharactersIsADropError) {
  const std::string list = "gfx " + std::string(256, 'n');
  std::string error;
  try {
    // The recovery point lives as long as the try block, so the drop error raised while the list
    // is parsed arrives here as an exception that the test can catch.
    RecoveryPoint recovery;
    Con_ApplyFilterList(CON_DEST_GAME_FIRST, list.c_str());
  } catch (const com_error_exception_t &e) {
    EXPECT_EQ(e.level, ERR_DROP);
    error = Com_GetErrorMessage();
    // Clears the pending error before the engine is used again; the second filter list below has
    // to start from a normal state.
    Com_ResetErrorState();
  }
  EXPECT_EQ(error, "Channel name too long in specified list: \"" + list + "\"\n");
  // The limit lies between 255 and 256 characters. A token of 255 matches no channel, yet it
  // raises no error and does not stop the known name in the same list from being applied.
  Con_ApplyFilterList(CON_DEST_GAME_FIRST, ("gfx " + std::string(255, 'n')).c_str());
  EXPECT_TRUE(Con_IsChannelVisible(0, CON_CHANNEL_GFX, CON_DEST_GAME_FIRST)) << "255 characters are a name";
}

TEST_F(Console, TheWrittenFilterLineReadsBack) {
  Exec("con_hidechannel *");
  Exec("con_showchannel gfx sound");
  const std::string line = Con_ChannelFilterLine();
  // The line first hides everything and then names what is shown, so its effect does not depend on
  // the filters in force when it is read. Dontfilter appears because hiding with a wildcard leaves
  // it visible.
  EXPECT_EQ(line, "con_hidechannel *; con_showchannel dontfilter gfx sound\n");
  // Shows everything first, so the written line has real work to do: it must hide the other
  // channels again, not merely leave the filters as they were.
  Exec("con_showchannel *");
  Cbuf_AddText(0, line.c_str());
  RunBuffer();
  EXPECT_EQ(Con_ChannelFilterLine(), line);
}

// ---- printing into the windows -------------------------------------------------------------

TEST_F(Console, ALongWordWrapsWithinThePendingLineAndThePixelWidth) {
  // Without a positive width there would be no pixel limit to hold the wrapped lines against, so
  // the test stops here if the font or the view was not set up.
  ASSERT_GT(con.textWidth, 0);
  const std::string text(600, 'w');
  Print(CON_CHANNEL_DONT_FILTER, (text + "\n").c_str());
  const std::vector<std::string> lines = Lines(ConsoleWindow());
  ASSERT_GE(lines.size(), 2u);
  std::string joined;
  for (const std::string &line : lines) {
    EXPECT_LE(line.size(), 512u);
    EXPECT_LE(R_TextWidth(line.c_str(), 0, &font.font), con.textWidth);
    joined += line;
  }
  // The text has no blank to break at, so wrapping must cut inside the word. Joining the pieces
  // shows that no letter is lost, doubled or replaced at a cut.
  EXPECT_EQ(joined, text);
  // Without a font only the pending line's size ends a line.
  Con_ResetForTests();
  con_font = nullptr;
  Con_InitOnce();
  Print(CON_CHANNEL_DONT_FILTER, (text + "\n").c_str());
  const std::vector<std::string> unmeasured = Lines(ConsoleWindow());
  // With no font to measure by, 600 letters are split by the 512-character limit alone, and the
  // remainder fits into a second line.
  ASSERT_EQ(unmeasured.size(), 2u);
  EXPECT_LE(unmeasured[0].size(), 512u);
  EXPECT_EQ(unmeasured[0] + unmeasured[1], text);
}

TEST_F(Console, AWrappedColourContinuesButWhiteIsNotRepeated) {
  std::string words;
  for (int i = 0; i < 40; ++i) words += "word ";
  Print(CON_CHANNEL_DONT_FILTER, ("^1" + words + "\n").c_str());
  std::vector<std::string> lines = Lines(ConsoleWindow());
  ASSERT_GE(lines.size(), 2u);
  // The colour in force at the break is written again at the start of the next line, since each
  // line is drawn on its own. White is the colour a line starts with, so the second half of the
  // test expects no code.
  EXPECT_EQ(lines[1].substr(0, 6), "^1word");
  Exec("clear");
  Print(CON_CHANNEL_DONT_FILTER, ("^7" + words + "\n").c_str());
  lines = Lines(ConsoleWindow());
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1].substr(0, 4), "word") << "no colour code and no leading blank";
}

TEST_F(Console, PrintsOnOneChannelFormOneLineAndOnTwoChannelsTwo) {
  Print(CON_CHANNEL_GFX, "abc");
  // Text without a newline stays pending, and a further print on the same channel is appended to
  // it. A print on another channel first commits the pending text as its own line, which gives two
  // lines in the second half.
  Print(CON_CHANNEL_GFX, "def\n");
  EXPECT_THAT(Lines(ConsoleWindow()), ::testing::ElementsAre("abcdef"));
  Exec("clear");
  Print(CON_CHANNEL_GFX, "abc");
  Print(CON_CHANNEL_SOUND, "def\n");
  EXPECT_THAT(Lines(ConsoleWindow()), ::testing::ElementsAre("abc", "def"));
}

TEST_F(Console, AWarningOnAHiddenChannelShowsWhileErrorIsShown) {
  Exec("con_hidechannel sound");
  // Empties the window of anything the filter command itself may have printed, so the exact list
  // below holds just the two lines of this test.
  Exec("clear");
  Print(CON_CHANNEL_SOUND, "quiet\n");
  Print(CON_CHANNEL_SOUND, "loud\n", WARNING_FLAGS);
  EXPECT_THAT(Lines(ConsoleWindow()), ::testing::ElementsAre("loud"));
  Exec("con_hidechannel error");
  Exec("clear");
  Print(CON_CHANNEL_SOUND, "lost\n", WARNING_FLAGS);
  EXPECT_TRUE(Lines(ConsoleWindow()).empty());
}

TEST_F(Console, NothingReachesTheConsoleWithNoPrintOrOnTheLogChannel) {
  // This print comes before cl_noprint is set, so it is kept out by its channel alone. The next
  // one uses a channel that is normally shown and is kept out by the dvar alone.
  Print(CON_CHANNEL_LOGFILEONLY, "log only\n");
  Dvar_SetBoolByName("cl_noprint", true);
  Print(CON_CHANNEL_GFX, "silenced\n");
  EXPECT_TRUE(Lines(ConsoleWindow()).empty());
}

TEST_F(Console, TheOldestOfFiveGameLinesInAWindowOfFourFadesOut) {
  const int now = clients[0].serverTime;
  // Unlike the console, a game message window makes a line of every print even without a newline,
  // so five prints give five lines.
  for (int i = 0; i < 5; ++i) Print(CON_CHANNEL_GAMENOTIFY, ("notice " + std::to_string(i)).c_str());
  const message_window_t &w = GameWindow(0);
  ASSERT_EQ(w.activeLines, 5) << "three spare lines to scroll out";
  const message_time_t &oldest = w.times[w.lines[w.firstLine].messageIndex];
  // The fifth line pushes the oldest out of the four visible ones, and its end is pulled forward
  // to one fade-out from now. The next oldest keeps its full 5000 ms.
  EXPECT_EQ(oldest.endTime, now + w.fadeOutTime);
  EXPECT_EQ(w.times[w.lines[(w.firstLine + 1) % w.lineCapacity].messageIndex].endTime, now + 5000);
  clients[0].serverTime = now + w.fadeOutTime - 1;
  Con_ExpireLines(&con_localWindows[0].gameMsgWindows[0], clients[0].serverTime);
  EXPECT_EQ(w.activeLines, 5);
  clients[0].serverTime = now + w.fadeOutTime;
  // A line goes as soon as the time equals its end: one millisecond earlier all five are still
  // held, and at the end time exactly the oldest is removed.
  Con_ExpireLines(&con_localWindows[0].gameMsgWindows[0], clients[0].serverTime);
  EXPECT_THAT(Lines(w), ::testing::ElementsAre("notice 1", "notice 2", "notice 3", "notice 4"));
}

TEST_F(Console, TypewriterMessagesStartOneAfterTheOther) {
  const int now = clients[0].serverTime;
  Con_PrintToWindows("abcd", 0, CON_CHANNEL_GAMENOTIFY, 0, 0, CON_MSG_TYPEWRITER);
  Con_PrintToWindows("^1ef", 0, CON_CHANNEL_GAMENOTIFY, 0, 0, CON_MSG_TYPEWRITER);
  const message_window_t &w = GameWindow(0);
  ASSERT_EQ(w.activeLines, 2);
  const message_line_t &first = w.lines[w.firstLine], &second = w.lines[(w.firstLine + 1) % w.lineCapacity];
  EXPECT_EQ(first.typingStartTime, now + 250);
  // The second line waits for the first to finish typing: four letters of 40 ms take 160 ms and a
  // pause of 150 ms follows, so it starts at 10250 + 160 + 150 = 10560. It ends 4000 + 1000 ms
  // later, at 15560.
  EXPECT_EQ(second.typingStartTime, now + 250 + 4 * 40 + 150);
  EXPECT_EQ(w.times[second.messageIndex].endTime, second.typingStartTime + 4000 + 1000);
  // Long after the earlier one the next starts 250 ms from now.
  clients[0].serverTime = now + 10000;
  Con_PrintToWindows("g", 0, CON_CHANNEL_GAMENOTIFY, 0, 0, CON_MSG_TYPEWRITER);
  // A start is the later of 250 ms from now and the previous line's end of typing plus the pause.
  // At 20000 the earlier lines are long typed, so the result is 20250.
  EXPECT_EQ(w.lines[(w.firstLine + w.activeLines - 1) % w.lineCapacity].typingStartTime, now + 10000 + 250);
}

TEST_F(Console, ChangingTheMiniconLinesEmptiesTheMinicon) {
  for (int i = 0; i < 3; ++i) Print(CON_CHANNEL_GFX, "line\n");
  ASSERT_EQ(Minicon().activeLines, 3);
  Dvar_SetIntByName("con_miniconlines", 8);
  // After this draw the minicon has the new capacity, and its old lines are gone rather than
  // carried over into the resized window.
  Con_DrawMiniConsole(0);
  EXPECT_EQ(Minicon().activeLines, 0);
  EXPECT_EQ(Minicon().lineCapacity, 8);
}

TEST_F(Console, TheTextCopyOfTheSystemConsole) {
  // The buffer starts with text in it, so the empty result proves that the copy writes its
  // terminator even when the console has no lines.
  char text[16384] = "stale";
  Con_GetTextCopy(text, sizeof(text));
  EXPECT_STREQ(text, "");
  Print(CON_CHANNEL_GFX, "one\ntwo\n");
  Con_GetTextCopy(text, sizeof(text));
  EXPECT_STREQ(text, "one\ntwo\n");
}

TEST_F(Console, TheTextRingDropsTheLinesItOverwrites) {
  const std::string line(50, 'r');
  for (int i = 0; i < 1000; ++i) Print(CON_CHANNEL_GFX, (line + "\n").c_str());
  const message_window_t &w = ConsoleWindow();
  // Each line takes 50 letters and one more position, so 1000 lines need 51000 positions, more
  // than the ring has. Lines whose text is overwritten must leave the active range, or they would
  // show parts of newer text.
  EXPECT_LE(w.activeLines * 51, CON_TEXT_SIZE);
  // More than 600 lines kept means at least 601 * 51 = 30651 positions in use: the ring gives up
  // its oldest lines and does not empty itself when it fills.
  EXPECT_GT(w.activeLines, 600);
  for (const std::string &kept : Lines(w)) EXPECT_EQ(kept, line);
}

TEST_F(Console, AMissingSubtitleShowsItsReferenceUnlocalized) {
  // The localisation dvars have to exist before one of them can be set by name on the next line.
  Loc_RegisterDvars();
  Dvar_SetBoolByName("loc_warnings", true);
  {
    PrintCapture capture;
    Con_PrintSubtitle("NO_SUCH_SUBTITLE", 0, 0);
    EXPECT_THAT(capture.Text(), HasSubstr("WARNING: Could not translate subtitle text: \"NO_SUCH_SUBTITLE\"\n"));
  }
  EXPECT_THAT(Lines(GameWindow(2)), ::testing::ElementsAre("^1UNLOCALIZED(^7NO_SUCH_SUBTITLE^1)^7"));
}

TEST_F(Console, TerminatingTheLineCommitsThePendingText) {
  Print(CON_CHANNEL_GFX, "unfinished");
  EXPECT_TRUE(Lines(ConsoleWindow()).empty());
  Con_TerminateLine();
  // Ending the line commits the held text and opens an empty line after it. The view's offset does
  // not count that empty line, so with two active lines it stands at 1.
  EXPECT_THAT(Lines(ConsoleWindow()), ::testing::ElementsAre("unfinished", ""));
  EXPECT_EQ(con.displayLineOffset, ConsoleWindow().activeLines - 1);
}

TEST_F(Console, TimeCorrectionsMoveTheMessageTimes) {
  const int now = clients[0].serverTime;
  Print(CON_CHANNEL_GFX, "timed\n");
  const message_window_t &w = Minicon();
  const message_time_t &t = w.times[w.lines[w.firstLine].messageIndex];
  ASSERT_EQ(t.startTime, now);
  ASSERT_EQ(t.endTime, now + 4000);
  Con_TimeNudged(0, 30, now);
  EXPECT_EQ(t.startTime, now + 30);
  EXPECT_EQ(t.endTime, now + 4030);
  // The start would move from 10030 to 15030 but is held at now + 1000 = 11000. The end is set
  // from the held start, so the message keeps its 4000 ms and ends at 15000.
  Con_TimeNudged(0, 5000, now);
  EXPECT_EQ(t.startTime, now + 1000) << "never more than a second ahead";
  EXPECT_EQ(t.endTime, now + 5000);
  // Moving back by 12000 would take the start from 11000 to -1000. It is held at 0, and the end
  // follows at 4000 with the duration intact.
  Con_TimeNudged(0, -(now + 2000), now);
  EXPECT_EQ(t.startTime, 0);
  EXPECT_EQ(t.endTime, 4000);
  // A jump places the start at the new time itself, where a nudge adds to it. The duration is kept
  // again: 500 to 4500.
  Con_TimeJumped(0, 500);
  EXPECT_EQ(t.startTime, 500);
  EXPECT_EQ(t.endTime, 4500);
  // Server times near the int range's end move the messages without wrapping round to the least.
  Con_TimeJumped(0, INT_MAX - 100);
  EXPECT_EQ(t.startTime, INT_MAX - 100);
  EXPECT_EQ(t.endTime, INT_MAX);
  // The bound of one second ahead also passes the int range here, so it is held as well. Once both
  // times sit at INT_MAX, the message's duration is no longer kept.
  Con_TimeNudged(0, INT_MAX, INT_MAX - 100);
  EXPECT_EQ(t.startTime, INT_MAX);
  EXPECT_EQ(t.endTime, INT_MAX);
}

// A message's end follows the server's time and the window's settings, each anywhere in their
// range: the sums are held at the int range's end, where they wrapped round to the least and the
// message ended before it began.
TEST_F(Console, MessageEndsNearTheIntRangesEndAreHeldThere) {
  struct {
    const char *setting, *value;
    int now;
  } cases[] = {
      {nullptr, nullptr, INT_MAX - 100},           // the server's time near the end
      {"con_minicontime", "3000000", 10000},       // a duration past the int range in ms
      {"con_minicontime", "1e30", INT_MAX - 100},  // and one past every range
  };
  message_window_t &w = con_localWindows[0].miniconWindow;
  int lines = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.now);
    if (c.setting) Dvar_SetFromStringByNameFromSource(c.setting, c.value, DVAR_SOURCE_INTERNAL);
    clients[0].serverTime = c.now;
    Print(CON_CHANNEL_GFX, "timed\n");
    // The window is not emptied between the cases, so the count goes up by one each time and the
    // newest line is found at the end of the active range.
    ASSERT_EQ(w.activeLines, ++lines);
    const message_time_t &t = w.times[w.lines[(w.firstLine + lines - 1) % w.lineCapacity].messageIndex];
    EXPECT_EQ(t.startTime, c.now);
    EXPECT_EQ(t.endTime, INT_MAX);
    Con_ExpireLines(&w, c.now + 50);
    EXPECT_EQ(w.activeLines, lines) << "still on screen";
    if (c.setting) Dvar_SetFromStringByNameFromSource(c.setting, "4", DVAR_SOURCE_INTERNAL);
  }
}

// The server's time may jump across the int range with messages on screen: the spans the drawing
// figures (fades, slides, typing) are taken in 64 bits, where they overflowed; a message whose start
// lies ahead is drawn clear.
TEST_F(Console, MessagesDrawAfterTheServersTimeJumpedAcrossTheRange) {
  clients[0].serverTime = INT_MAX - 100;
  Print(CON_CHANNEL_GFX, "minicon\n");
  Print(CON_CHANNEL_GAMENOTIFY, "notice");
  Con_PrintToWindows("typed", 0, CON_CHANNEL_GAMENOTIFY, 0, 0, CON_MSG_TYPEWRITER);
  Dvar_SetFromStringByNameFromSource("con_typewriterEnabledSounds", "1", DVAR_SOURCE_INTERNAL);
  // The time now lies 4294967095 ms before the messages' start. In 32 bits that difference would
  // wrap to 201, and the messages would look 201 ms old and partly faded in.
  clients[0].serverTime = INT_MIN + 100;
  R_Set2DCallLog(true);
  Con_DrawMiniConsole(0);
  for (int mode : {0, 1}) Con_DrawGameMessageWindow(0, 0, 10, 100, 1, 1, 0.25f, nullptr, 0, 0, mode);
  std::vector<std::string> drawn;
  for (const r_2d_command_t &c : R_2DCallLog()) {
    drawn.push_back(c.text);
    EXPECT_EQ(c.color[3], 0.0f) << c.text;
  }
  // The minicon is drawn once and the message window twice, once for each mode, which accounts for
  // the doubled notice. The typewriter line is skipped altogether, not drawn with zero alpha.
  EXPECT_THAT(drawn, ::testing::ElementsAre("minicon", "notice", "notice")) << "the typing has not begun";
  Dvar_SetFromStringByNameFromSource("con_typewriterEnabledSounds", "0", DVAR_SOURCE_INTERNAL);
}

// The typewriter's letter time may be any int: a line's typing start and end are held at the int
// range's end, where the letters times the speed wrapped round.
TEST_F(Console, ASlowTypewriterHoldsItsTimesAtTheIntRangesEnd) {
  Dvar_SetFromStringByNameFromSource("con_typewriterPrintSpeed", "2147483647", DVAR_SOURCE_INTERNAL);
  const int now = clients[0].serverTime;
  Con_PrintToWindows("abcd", 0, CON_CHANNEL_GAMENOTIFY, 0, 0, CON_MSG_TYPEWRITER);
  Con_PrintToWindows("ef", 0, CON_CHANNEL_GAMENOTIFY, 0, 0, CON_MSG_TYPEWRITER);
  const message_window_t &w = GameWindow(0);
  ASSERT_EQ(w.activeLines, 2);
  const message_line_t &first = w.lines[w.firstLine], &second = w.lines[(w.firstLine + 1) % w.lineCapacity];
  EXPECT_EQ(first.typingStartTime, now + 250);
  EXPECT_EQ(w.times[first.messageIndex].endTime, INT_MAX);
  EXPECT_EQ(second.typingStartTime, INT_MAX) << "after the first one's letters";
  EXPECT_EQ(w.times[second.messageIndex].endTime, INT_MAX);
  // Drawn a second later: the first line types (its sound's period figured without overflow), the
  // second has not begun.
  Dvar_SetFromStringByNameFromSource("con_typewriterEnabledSounds", "1", DVAR_SOURCE_INTERNAL);
  clients[0].serverTime = now + 1000;
  R_Set2DCallLog(true);
  Con_DrawGameMessageWindow(0, 0, 10, 100, 1, 1, 0.25f, nullptr, 0, 0, 0);
  // At 11000 the first line is 750 ms into its typing, which began at 10250. The second starts at
  // INT_MAX, so one draw command is all there is.
  EXPECT_EQ(R_2DCallLog().size(), 1u);
  Dvar_SetFromStringByNameFromSource("con_typewriterEnabledSounds", "0", DVAR_SOURCE_INTERNAL);
  Dvar_SetFromStringByNameFromSource("con_typewriterPrintSpeed", "40", DVAR_SOURCE_INTERNAL);
}

TEST_F(Console, PagingStaysWithinTheLines) {
  for (int i = 0; i < 100; ++i) Print(CON_CHANNEL_GFX, "line\n");
  // The offset counts lines up to the bottom of the view, so 100 printed lines put it at 100 when
  // the newest is showing. A page moves it by two lines, and its least value is one full view,
  // visibleLineCount.
  ASSERT_EQ(con.displayLineOffset, 100);
  Con_PageDown();
  EXPECT_EQ(con.displayLineOffset, 100);
  Con_PageUp();
  EXPECT_EQ(con.displayLineOffset, 98);
  Con_Top();
  EXPECT_EQ(con.displayLineOffset, con.visibleLineCount);
  for (int i = 0; i < 100; ++i) Con_PageUp();
  EXPECT_EQ(con.displayLineOffset, con.visibleLineCount);
  Print(CON_CHANNEL_GFX, "new\n");
  EXPECT_EQ(con.displayLineOffset, con.visibleLineCount) << "a scrolled-back console stays put";
  Con_Bottom();
  Print(CON_CHANNEL_GFX, "newer\n");
  // The line printed while scrolled back moved nothing, but it was counted: going to the bottom
  // reaches 101, and the line after it makes 102.
  EXPECT_EQ(con.displayLineOffset, 102) << "at the bottom it follows";
}

TEST_F(Console, PulseTextSoundsFollowTheLetters) {
  // Five letters of 40 ms from 1000 on, the delete phase after 1000 ms; each call at a time "now"
  // gives the last sound time it leaves.
  struct Step {
    int now;
    int lastAfter;
  } steps[] = {
      {990, 0},      // before the start
      {1010, 1010},  // the first letter's sound
      {1030, 1010},  // same letter period
      {1045, 1045},  // the next letter
      {1500, 1045},  // typed, not yet deleting
      {2100, 2100},  // the delete sound, once
      {2200, 2100},
  };
  // The last sound time carries over from step to step, so the order of the table matters. A sound
  // is due when the last one lies before the current period: 1045 is in the period from 1040, and
  // 1010 was before it. Deleting begins at 2000, so 2100 sounds and 2200 does not.
  int last = 0;
  for (const Step &step : steps) {
    Con_PlayPulseTextSounds(1000, 5, 1000, 0, step.now, 40, &last);
    EXPECT_EQ(last, step.lastAfter) << step.now;
  }
}

// The hud element's times may lie anywhere in the int range: the sound steps are figured without
// overflow (a slow letter time near the range's end, and a start near its least).
TEST_F(Console, PulseTextSoundsNearTheIntRangesEnds) {
  int last = 0;
  // From INT_MIN to INT_MAX is a span of 4294967295, about twice what an int holds. Five letters
  // of 2147483647 ms each are still being typed at that point, so a sound is due.
  Con_PlayPulseTextSounds(1000, 5, INT_MIN, 0, INT_MAX, INT_MAX, &last);
  EXPECT_EQ(last, INT_MAX) << "a letter of the first period, over a span past the int range";
  last = INT_MAX - 10;
  // The time is 100 ms after the start, inside the letter period from 80 to 120 ms, and the last
  // sound at 90 ms already belongs to it. The start of deleting, INT_MAX after the start, must not
  // wrap round and count as past.
  Con_PlayPulseTextSounds(INT_MAX, 5, INT_MAX - 100, 0, INT_MAX, 40, &last);
  EXPECT_EQ(last, INT_MAX - 10) << "typed, the delete phase lies past the int range";
}

// ---- drawing ---------------------------------------------------------------------------------

TEST_F(Console, TheFullConsoleDrawsItsLinesFromTheRingAndThePrompt) {
  Print(CON_CHANNEL_GFX, "hello\n");
  // This text has no newline, so it is still pending when the draw begins. The draw commits it and
  // shows it as a second line.
  Print(CON_CHANNEL_GFX, "pending");
  clientUIActives[0].keyCatchers = 1;
  con.outputVisible = true;
  R_Set2DCallLog(true);
  Con_DrawConsole(0);
  std::vector<std::string> ring, texts;
  for (const r_2d_command_t &c : R_2DCallLog()) {
    if (c.kind == R_2D_CONSOLE_TEXT) {
      EXPECT_EQ(c.ringSize, CON_TEXT_SIZE);
      EXPECT_EQ(c.font, "fonts/testfont");
      ring.push_back(c.text);
    }
    if (c.kind == R_2D_TEXT) texts.push_back(c.text);
  }
  EXPECT_THAT(ring, ::testing::ElementsAre("hello", "pending")) << "the pending line is committed first";
  EXPECT_THAT(texts, ::testing::Contains("1.6.4017: Trh_Afn MP> "));
  EXPECT_THAT(texts, ::testing::Contains(HasSubstr("Build ")));
}

TEST_F(Console, GameMessagesFadeInTheDrawnColour) {
  Print(CON_CHANNEL_GAMENOTIFY, "fresh");
  const message_window_t &w = GameWindow(0);
  // Halfway through the fade-in the alpha is about one half. The tolerance allows for the
  // whole-millisecond halving of the time, and the colour passed in keeps its red untouched.
  clients[0].serverTime += w.fadeInTime / 2;
  R_Set2DCallLog(true);
  const float red[4] = {1, 0, 0, 1};
  Con_DrawGameMessageWindow(0, 0, 10, 100, 1, 1, 0.25f, red, 0, 0, 0);
  ASSERT_EQ(R_2DCallLog().size(), 1u);
  const r_2d_command_t &c = R_2DCallLog()[0];
  EXPECT_EQ(c.kind, R_2D_CONSOLE_TEXT);
  EXPECT_EQ(c.text, "fresh");
  EXPECT_EQ(c.ringSize, CON_GAME_TEXT_SIZE);
  EXPECT_NEAR(c.color[3], 0.5f, 0.01f);
  EXPECT_EQ(c.color[0], 1.0f);
  clientUIActives[0].keyCatchers = KEYCATCH_UI;
  // The earlier draw's entry is removed, so an empty log below can only mean that the second draw
  // added nothing.
  R_Clear2DCallLog();
  Con_DrawGameMessageWindow(0, 0, 10, 100, 1, 1, 0.25f, red, 0, 0, 0);
  EXPECT_TRUE(R_2DCallLog().empty()) << "hidden behind the menus";
}

TEST_F(Console, TypewriterLinesDrawWithTheirTimingAndGlow) {
  Con_PrintToWindows("objective", 0, CON_CHANNEL_GAMENOTIFY, 0, 0, CON_MSG_TYPEWRITER | CON_MSG_GLOW | CON_MSG_FAILED);
  R_Set2DCallLog(true);
  Con_DrawGameMessageWindow(0, 0, 10, 100, 1, 1, 0.25f, nullptr, 0, 0, 0);
  EXPECT_TRUE(R_2DCallLog().empty()) << "not before its typing starts";
  // At 10300 the line is 50 ms past its start of 10250 and is handed to the renderer, which gets
  // the timing as numbers: letters of 40 ms, then a decay of 1000 ms that begins after 4000 ms.
  clients[0].serverTime += 300;
  Con_DrawGameMessageWindow(0, 0, 10, 100, 1, 1, 0.25f, nullptr, 0, 0, 0);
  ASSERT_EQ(R_2DCallLog().size(), 1u);
  const r_2d_command_t &c = R_2DCallLog()[0];
  EXPECT_EQ(c.consoleKind, R_2D_CONSOLE_EFFECTS);
  EXPECT_EQ(c.fxBirthTime, 10000 + 250);
  EXPECT_EQ(c.fxLetterTime, 40);
  EXPECT_EQ(c.fxDecayStartTime, 4000);
  EXPECT_EQ(c.fxDecayDuration, 1000);
  EXPECT_FLOAT_EQ(c.glowColor[0], 0.8f) << "the failed glow";
}

TEST_F(Console, ThePrefixOnlyHintsShowThePrefixMatchesOfTooManyRuns) {
  // Five names begin with the typed text and 25 merely contain it. Matching by prefix leaves five,
  // few enough to list; with con_matchPrefixOnly off, 5 + 25 = 30 match and a single notice takes
  // the place of the list.
  std::vector<std::string> names;
  for (int i = 0; i < 5; ++i) names.push_back("zqv" + std::to_string(i));
  for (int i = 0; i < 25; ++i) names.push_back("xzqv" + std::to_string(i));
  for (const std::string &name : names) Dvar_RegisterInt(KeptName(name), 0, 0, 1, 0, "a probe");
  clientUIActives[0].keyCatchers = 1;
  Type("zqv");
  R_Set2DCallLog(true);
  Con_DrawInput(0);
  std::vector<std::string> shown;
  for (const r_2d_command_t &c : R_2DCallLog())
    if (c.kind == R_2D_TEXT && c.text != "zqv" && c.text.find("zqv") != std::string::npos) shown.push_back(c.text);
  EXPECT_THAT(shown, ::testing::ElementsAre("zqv0", "zqv1", "zqv2", "zqv3", "zqv4"));
  Dvar_SetBoolByName("con_matchPrefixOnly", false);
  R_Clear2DCallLog();
  Con_DrawInput(0);
  bool tooMany = false;
  for (const r_2d_command_t &c : R_2DCallLog())
    tooMany |= c.text == "30 matches (too many to show here, press shift+tilde to open full console)";
  EXPECT_TRUE(tooMany);
}

// ---- fields and the console line -----------------------------------------------------------

TEST_F(Console, AFullFieldTakesNoMoreLetters) {
  field_t field{};
  Field_Clear(&field);
  // The zeroed field keeps its terminator behind the 255 letters, the longest text the field
  // takes.
  memset(field.buffer, 'x', 255);
  field.cursor = 255;
  EXPECT_FALSE(Field_CharEvent(&field, 0, CL_FullScreenPlacement(), 'y')) << "insert with 255";
  EXPECT_EQ(std::string(field.buffer), std::string(255, 'x'));
  g_overstrikeMode[0] = true;
  EXPECT_FALSE(Field_CharEvent(&field, 0, CL_FullScreenPlacement(), 'y')) << "overstrike at 255";
  EXPECT_EQ(std::string(field.buffer), std::string(255, 'x'));
  // Inside the text, overstrike replaces a letter and the length stays the same, so a full field
  // accepts it. At 255 there was no letter to replace and the text would have grown.
  field.cursor = 3;
  EXPECT_TRUE(Field_CharEvent(&field, 0, CL_FullScreenPlacement(), 'y'));
  EXPECT_EQ(field.buffer[3], 'y');
  EXPECT_EQ(strlen(field.buffer), 255u);
}

TEST_F(Console, EditingKeysMoveAndChangeTheText) {
  // Jumps by word also stop inside names: from the end of "map mp_demo" at 11, ctrl and left arrow
  // go to 7, the letter after the underscore. From 0, ctrl and right arrow pass the blank and land
  // at 4.
  struct Case {
    const char *text;
    int cursor;
    bool ctrl;
    int key;
    const char *after;
    int cursorAfter;
  } cases[] = {
      {"map mp_demo", 0, true, K_RIGHTARROW, "map mp_demo", 4},
      {"map mp_demo", 11, true, K_LEFTARROW, "map mp_demo", 7},
      {"map mp_demo", 5, false, K_RIGHTARROW, "map mp_demo", 6},
      {"map mp_demo", 5, false, K_DEL, "map m_demo", 5},
      {"map mp_demo", 5, false, K_HOME, "map mp_demo", 0},
      {"map mp_demo", 2, true, 'e', "map mp_demo", 11},
  };
  for (const Case &c : cases) {
    field_t field{};
    Field_Clear(&field);
    strcpy(field.buffer, c.text);
    field.cursor = c.cursor;
    clKeys[0].keys[K_CTRL].down = c.ctrl;
    Field_KeyDownEvent(&field, 0, CL_FullScreenPlacement(), c.key);
    EXPECT_STREQ(field.buffer, c.after) << c.key;
    EXPECT_EQ(field.cursor, c.cursorAfter) << c.key;
  }
  clKeys[0].keys[K_CTRL].down = 0;
  field_t field{};
  Field_Clear(&field);
  strcpy(field.buffer, "abc");
  field.cursor = 3;
  // Backspace and ctrl-c reach the field as characters, with the codes 8 and 3, and not through
  // the key handler used in the loop above.
  Field_CharEvent(&field, 0, CL_FullScreenPlacement(), 8);
  EXPECT_STREQ(field.buffer, "ab");
  Field_CharEvent(&field, 0, CL_FullScreenPlacement(), 3);
  EXPECT_STREQ(field.buffer, "") << "ctrl-c clears";
}

TEST_F(Console, PastingWithoutAClipboardTypesNothing) {
  Type("kept");
  clKeys[0].keys[160].down = 1;  // SHIFT
  CL_ConsoleLineKeyEvent(0, 161);  // INS
  clKeys[0].keys[160].down = 0;
  CL_ConsoleLineCharEvent(0, 22);  // ctrl-v
  EXPECT_STREQ(g_consoleField.buffer, "kept");
}

TEST_F(Console, ALineWithASlashRunsAndAtTheMenusQuitIsChat) {
  Type("/quit");
  Key(K_ENTER);
  RunBuffer();
  EXPECT_THAT(Ran(), ::testing::ElementsAre("quit"));
  Ran().clear();
  Type("quit");
  Key(K_ENTER);
  RunBuffer();
  // Without a slash "quit" is wrapped as chat and sent through "cmd", whose probe records it. With
  // a slash the probe named "quit" ran, so the test can enter it without ending the process.
  EXPECT_THAT(Ran(), ::testing::ElementsAre("cmd say quit"));
  Ran().clear();
  Type("probe now");
  Key(K_ENTER);
  RunBuffer();
  EXPECT_THAT(Ran(), ::testing::ElementsAre("probe now")) << "other lines run at the menus";
}

TEST_F(Console, InAGameRconWithoutASlashIsNeitherSaidNorRun) {
  clientUIActives[0].active = 1;
  CL_SetState(0, CA_ACTIVE);
  // Makes sure that the state set above really counts as being in a game, because at the menus the
  // line "probe here" would run as a command instead of being said.
  ASSERT_FALSE(CL_MenusInControl(0));
  Type("rcon probe");
  Key(K_ENTER);
  Type("probe here");
  Key(K_ENTER);
  Key(K_ENTER);
  RunBuffer();
  EXPECT_THAT(Ran(), ::testing::ElementsAre("cmd say probe here")) << "the empty line does nothing";
}

TEST_F(Console, AnRconLoginIsMaskedInTheEchoAndKeptOutOfTheHistory) {
  // Gives the history an ordinary entry. The up arrow at the end must land on it, which fails if
  // one of the three logins was stored after it.
  Type("kept line");
  Key(K_ENTER);
  // The login has to be recognised with a slash, with a backslash, in capitals, with two blanks
  // between the words and with no prefix at all.
  for (const char *login : {"/rcon login Secret123", "\\RCON  Login Secret123", "rcon login Secret123"}) {
    Type(login);
    // The capture starts after the typing, so it holds just what ENTER prints, the echo included.
    PrintCapture capture;
    Key(K_ENTER);
    const std::string echo = capture.Text();
    EXPECT_THAT(echo, Not(HasSubstr("Secret123"))) << login;
    EXPECT_THAT(echo, HasSubstr("<set>")) << login;
  }
  RunBuffer();
  Key(K_UPARROW);
  EXPECT_STREQ(g_consoleField.buffer, "kept line");
  Con_ResetInputField();
}

TEST_F(Console, TheHistoryKeepsThirtyTwoLines) {
  // The lines line0 to line32 make 33, one more than is kept, so line0 is lost. Thirty-two steps
  // back from line32 reach line1, and a further step stays there.
  for (int i = 0; i < 33; ++i) {
    Type("line" + std::to_string(i));
    Key(K_ENTER);
  }
  RunBuffer();
  for (int i = 0; i < 32; ++i) Key(K_UPARROW);
  EXPECT_STREQ(g_consoleField.buffer, "line1");
  Key(K_UPARROW);
  EXPECT_STREQ(g_consoleField.buffer, "line1") << "recall stops after 32";
  Key(K_DOWNARROW);
  EXPECT_STREQ(g_consoleField.buffer, "line2");
  // More steps than there are entries: going past the newest line ends at an empty field and stays
  // there.
  for (int i = 0; i < 40; ++i) Key(K_DOWNARROW);
  EXPECT_STREQ(g_consoleField.buffer, "");
}

TEST_F(Console, TabCompletesTheCommonPrefixAndListsTooManyMatches) {
  for (int i = 0; i < 30; ++i) Dvar_RegisterInt(KeptName("cl_probe" + std::to_string(i)), 0, 0, 1, 0, "a probe");
  Type("cl_");
  PrintCapture capture;
  Key(K_TAB);
  // The matches share no more than the typed "cl_", so nothing but the leading backslash is added.
  // As there are many of them, they are listed in the console below an echo of the line.
  EXPECT_STREQ(g_consoleField.buffer, "\\cl_");
  const std::string listed = capture.Text();
  EXPECT_THAT(listed, HasSubstr("]\\cl_\n"));
  EXPECT_THAT(listed, HasSubstr("    cl_noprint\n"));
  EXPECT_THAT(listed, HasSubstr("    cl_probe29\n"));
}

TEST_F(Console, TabCompletion) {
  Dvar_RegisterInt("zz_single", 0, 0, 1, 0, "a probe");
  Dvar_RegisterInt("zz_pair_one", 0, 0, 1, 0, "a probe");
  Dvar_RegisterInt("zz_pair_two", 0, 0, 1, 0, "a probe");
  static const char *choices[] = {"alpha", "albatross", "beta", nullptr};
  Dvar_RegisterEnum("zz_choice", choices, 0, 0, "a probe");
  struct Case {
    const char *typed;
    const char *completed;
  } cases[] = {
      {"zz_si", "\\zz_single "},
      {"/zz_pa", "\\zz_pair_"},
      {"set zz_sin 1", "\\set zz_single 1"},
      {"zz_choice al", "\\zz_choice al"},
      {"zz_choice b", "\\zz_choice beta"},
      {"nothing_like_it", "nothing_like_it"},
      {"probe", "\\probe "},
  };
  for (const Case &c : cases) {
    // The field is emptied before each case, as Type adds to whatever the line already holds.
    Con_ResetInputField();
    Type(c.typed);
    Con_CompleteCommandLine();
    EXPECT_STREQ(g_consoleField.buffer, c.completed) << c.typed;
  }
}

TEST_F(Console, TabCompletesACommandsFileArgument) {
  const com_hooks_t saved = com_hooks;
  com_hooks.listFiles = [](const char *path, const char *extension, int *count) -> const char ** {
    static const char *files[] = {"mp_demo.d3dbsp", "mp_dusk.d3dbsp", "other.d3dbsp"};
    EXPECT_STREQ(path, "maps/mp");
    EXPECT_STREQ(extension, "d3dbsp");
    *count = 3;
    return files;
  };
  com_hooks.freeFileList = [](const char **) {};
  Cmd_SetAutoComplete("probe", "maps/mp", "d3dbsp");
  Type("probe mp_de");
  Con_CompleteCommandLine();
  // The extension is cut from the completed name. For "mp_" two of the three files match, and they
  // agree up to "mp_d".
  EXPECT_STREQ(g_consoleField.buffer, "\\probe mp_demo");
  Con_ResetInputField();
  Type("probe mp_");
  Con_CompleteCommandLine();
  EXPECT_STREQ(g_consoleField.buffer, "\\probe mp_d") << "the files' common prefix";
  com_hooks = saved;
}

TEST_F(Console, ACompletionThatWouldOverflowLeavesTheLineAsItWas) {
  Dvar_RegisterInt("zz_a_rather_long_dvar_name", 0, 0, 1, 0, "a probe");
  // The line has 8 + 240 = 248 letters. Completing the name adds 19 letters and the backslash one
  // more, which makes 268 and exceeds the field's 255. The line must then stay whole, neither cut
  // short nor half completed.
  const std::string line = "zz_a_ra " + std::string(240, 'v');
  Type(line);
  ASSERT_EQ(std::string(g_consoleField.buffer), line);
  Con_CompleteCommandLine();
  EXPECT_EQ(std::string(g_consoleField.buffer), line);
}

TEST_F(Console, TheChatFieldSaysItsTextAndCloses) {
  clientUIActives[0].active = 1;
  CL_SetState(0, CA_ACTIVE);
  Exec("chatmodeteam");
  EXPECT_TRUE(clientUIActives[0].keyCatchers & 0x20);
  for (char c : std::string("hi all")) CL_ChatFieldCharEvent(0, c);
  const int before = clientConnections[0].reliableSequence;
  CL_ChatFieldKeyEvent(0, K_ENTER);
  // The sequence number goes up by one for each command sent, and the command is stored at the new
  // number masked into the ring of reliable commands.
  ASSERT_EQ(clientConnections[0].reliableSequence, before + 1);
  EXPECT_STREQ(clientConnections[0].reliableCommands[(before + 1) & RELIABLE_MASK], "say_team \"\x15hi all\"\n");
  EXPECT_FALSE(clientUIActives[0].keyCatchers & 0x20);
  EXPECT_STREQ(chatField[0].field.buffer, "");
  Exec("chatmodepublic");
  CL_ChatFieldKeyEvent(0, K_ENTER);
  EXPECT_EQ(clientConnections[0].reliableSequence, before + 1) << "an empty line says nothing";
}

// On a wide view the chat prompt stays at the given point unscaled while the field after it is
// placed by the full-screen placement; the console's fixed-size line keeps real pixels. Both fields
// draw in white with the insert-mode cursor at the cursor's letter.
TEST_F(Console, ThePromptAndFieldsDrawWhereTheirPlacementPutsThem) {
  ScreenPlace_SetupView(1280, 720);
  // A copy is taken, not the pointer, because the view is set back to 640 by 480 before the
  // expected positions are worked out.
  const screen_placement_t place = *CL_FullScreenPlacement();
  Con_StartChat(0, false);
  for (char c : std::string("hi")) CL_ChatFieldCharEvent(0, c);
  g_overstrikeMode[0] = false;
  R_Set2DCallLog(true);
  Con_DrawSay(0, 20, 30);
  field_t line{};
  line.fixedSize = 1;
  line.charHeight = 16;
  line.widthInPixels = 600;
  strcpy(line.buffer, "map");
  line.cursor = 1;
  const float white[4] = {1, 1, 1, 1};
  Field_Draw(&line, 0, 7, 9, 0, 0, white);
  const std::vector<r_2d_command_t> log = R_2DCallLog();
  R_Set2DCallLog(false);
  ScreenPlace_SetupView(640, 480);
  ASSERT_EQ(log.size(), 3u);
  const float promptScale = 16.0f / 10.0f;  // the chat's letter height over the font's pixels
  // The prompt's width is measured from the drawn text itself, so the field's expected place
  // follows the prompt whatever its wording is.
  const float promptWidth = static_cast<float>(R_TextWidth(log[0].text.c_str(), 0, &font.font)) * promptScale;
  // The two factors of 48 cancel, leaving the letter height over the font's 10 pixels, 1.6, times
  // the vertical scale of the view. The prompt is drawn at 1.6 without that scale.
  const float fieldScale = 16.0f / 48.0f * place.scaleVirtualToReal[1] * 48.0f / 10.0f;
  struct Expected {
    std::string text;
    float x, y, scale;
    int cursorPos;
    char cursorChar;
  };
  // A cursor position of -1 marks text drawn without a cursor, as for the prompt. The fixed-size
  // field's y is the top of its line, and the font's 10 pixels are added to reach the drawn
  // position.
  const Expected expected[] = {
      {log[0].text, 20, 30, promptScale, -1, 0},
      {"hi", (20 + promptWidth) * place.scaleVirtualToReal[0] + place.subScreenLeft,
       30 * place.scaleVirtualToReal[1], fieldScale, 2, '|'},
      {"map", 7, 9 + 10, 1, 1, '|'},
  };
  ASSERT_GE(log[0].text.size(), 2u);
  EXPECT_EQ(log[0].text.substr(log[0].text.size() - 2), ": ");
  for (size_t i = 0; i < log.size(); ++i) {
    const Expected &e = expected[i];
    const r_2d_command_t &c = log[i];
    EXPECT_EQ(c.kind, R_2D_TEXT) << i;
    EXPECT_EQ(c.text, e.text) << i;
    EXPECT_FLOAT_EQ(c.x, e.x) << i;
    EXPECT_FLOAT_EQ(c.y, e.y) << i;
    EXPECT_FLOAT_EQ(c.xScale, e.scale) << i;
    EXPECT_FLOAT_EQ(c.yScale, e.scale) << i;
    EXPECT_FLOAT_EQ(c.angle, 0.0f) << i;
    EXPECT_EQ(c.cursorPos, e.cursorPos) << i;
    EXPECT_EQ(c.cursorChar, e.cursorChar) << i;
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(c.color[k], 1.0f) << i;
  }
}

TEST_F(Console, PrintsArriveThroughTheEngineAndTypedKeysRunACommand) {
  // The engine's prints have to reach the client's console here, so the process must not count as
  // a dedicated server.
  Dvar_SetCommand("dedicated", "0");
  ASSERT_TRUE(com_dedicated && !com_dedicated->current.integer);
  Com_Printf(CON_CHANNEL_GFX, "through the engine\n");
  Com_PrintWarning(CON_CHANNEL_SOUND, "a warning\n");
  // The engine puts the colour code in front of the warning, and the console stores it as part of
  // the line's text.
  EXPECT_THAT(Lines(ConsoleWindow()), ::testing::ElementsAre("through the engine", "^3a warning"));
  // The console key catcher routes the typed characters and ENTER to the console line.
  clientUIActives[0].keyCatchers = 1;
  for (char c : std::string("/probe typed")) CL_CharEvent(0, c);
  CL_KeyEvent(0, K_ENTER, 1, 100);
  CL_KeyEvent(0, K_ENTER, 0, 101);
  RunBuffer();
  EXPECT_THAT(Ran(), ::testing::ElementsAre("probe typed"));
  EXPECT_THAT(Lines(ConsoleWindow()), ::testing::Contains("]/probe typed")) << "the line is echoed";
}

// ---- threads ---------------------------------------------------------------------------------

class ConsoleThreads : public Console {};

TEST_F(ConsoleThreads, PrintsFromOtherThreadsWhileTheMainThreadDraws) {
  clientUIActives[0].keyCatchers = 1;
  con.outputVisible = true;
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    // The thread number is captured by value, as the loop changes its variable while the threads
    // already run. The threads print on three neighbouring channels without newlines, so they keep
    // committing one another's pending text.
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) Con_Print(0, CON_CHANNEL_GFX + t, "from a thread ", 0, 0, 0);
    });
  }
  for (int i = 0; i < 50; ++i) {
    Con_DrawConsole(0);
    Con_DrawMiniConsole(0);
  }
  // The threads are joined before the state is checked, so the last draw and the two expectations
  // see a console that nobody else writes to.
  for (std::thread &thread : threads) thread.join();
  Con_DrawConsole(0);
  EXPECT_GT(ConsoleWindow().activeLines, 0);
  // The last draw has committed what was still pending, so no characters are left in the line
  // being built.
  EXPECT_EQ(con.lineOffset, 0);
}

}  // namespace
