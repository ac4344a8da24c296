// The console: every print of the program, split into lines, in up to seven windows (the console's
// output, the minicon, the error window and four game message windows), each a ring of lines over
// a ring of text; the pending line, wrapping with colour carry-over, typewriter timing, expiry,
// time corrections and the drawing of the windows and the output.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "client/client.h"
#include "gfx/gfx_public.h"
#include "sound/sound_public.h"
#include "ui/ui_public.h"
#include "universal/universal_public.h"

// Text enters through Con_PrintToWindows, which builds one pending line here; LineFeed copies the
// finished line into each window that shows the channel, and Con_ExpireLines later drops lines by
// the times StartMessage gave them. Printing threads share all of this, so the public printing and
// scrolling functions take CRITSECT_CONSOLE, while the helpers they call, Con_PrintToWindows among
// them, expect it to be held.
console_t con;
con_local_windows_t con_localWindows[1];

namespace {
// A plain counter: the console lock makes it effective across threads.
int g_printDepth;
// The flags of the pending line, kept because the line may be committed by a later print that
// carries other flags.
uint32_t g_pendingFlags;
cmd_function_s g_consoleCommands[3];

// The pointers are null until RegisterOnceDvars has run, so they are read through DvarInt and
// DvarFloat, which supply a fallback. The arrays are indexed by game window number.
struct con_dvars_t {
  const dvar_t *gameMsgTime[CON_GAME_WINDOWS];
  const dvar_t *gameLineCount[CON_GAME_WINDOWS];
  const dvar_t *gameScrollTime[CON_GAME_WINDOWS];
  const dvar_t *gameFadeInTime[CON_GAME_WINDOWS];
  const dvar_t *gameFadeOutTime[CON_GAME_WINDOWS];
  const dvar_t *errorMessageTime;
  const dvar_t *miniconTime;
  const dvar_t *miniconLines;
  const dvar_t *typewriterSounds;
  const dvar_t *typewriterSpeed;
  const dvar_t *typewriterDecayStart;
  const dvar_t *typewriterDecayDuration;
};
con_dvars_t g_dvars;

bool ValidLocalClient(int localClientNum) { return localClientNum == 0; }

// A window's times come from unbounded settings: held at the int range's ends, where a longer one
// wrapped round to a negative duration.
int RoundMs(float seconds) {
  const float ms = seconds * 1000.0f;
  // True only for NaN, which the clamp would let through to llround, where it has no defined
  // result.
  if (!(ms == ms)) return 0;
  // The clamp bounds lie just inside the 64-bit range, so llround cannot overflow; HeldInt then
  // narrows to int. A setting of 0.25 gives 250.
  return HeldInt(std::llround(std::clamp(ms, -9e18f, 9e18f)));
}

int DvarInt(const dvar_t *dvar, int fallback) { return dvar ? dvar->current.integer : fallback; }
float DvarFloat(const dvar_t *dvar, float fallback) { return dvar ? dvar->current.value : fallback; }

// Only the ring positions are reset. Old text, lines and times stay in memory but can't be reached
// while activeLines is 0.
void EmptyWindow(message_window_t *window) {
  window->textPos = 0;
  window->firstLine = 0;
  window->activeLines = 0;
  window->messageIndex = 0;
}

// Attaches a window to storage owned by the caller. textSize must be a power of two, because
// positions are wrapped with textSize - 1 as a mask, and both lines and times need room for
// lineCapacity entries.
void SetupWindow(message_window_t *window, message_line_t *lines, message_time_t *times, char *text, int textSize,
                 int lineCapacity, int spareLines, int scrollTime, int fadeInTime, int fadeOutTime) {
  window->lines = lines;
  window->times = times;
  window->text = text;
  window->textSize = textSize;
  // Ring positions are taken modulo the capacity, so it may not be 0.
  window->lineCapacity = std::max(1, lineCapacity);
  window->spareLines = spareLines;
  window->scrollTime = scrollTime;
  window->fadeInTime = fadeInTime;
  window->fadeOutTime = fadeOutTime;
  memset(times, 0, sizeof(message_time_t) * static_cast<size_t>(window->lineCapacity));
  EmptyWindow(window);
}

// Offset 0 is the oldest line and offset activeLines the free slot for the next one. With
// firstLine 6 and a capacity of 8, offset 3 lands in slot 1.
message_line_t &LineAt(message_window_t *window, int offsetFromOldest) {
  return window->lines[(window->firstLine + offsetFromOldest) % window->lineCapacity];
}

// The window must hold at least one line. The line's text is not touched; its bytes simply become
// free for CopyIntoRing.
void DropOldestLine(message_window_t *window) {
  window->firstLine = (window->firstLine + 1) % window->lineCapacity;
  --window->activeLines;
  if (window == &con.consoleWindow) {
    // The scroll offset counts lines from the oldest, so it moves down by one to keep the same
    // lines in view. With 20 visible lines, an offset of 60 becomes 59, but an offset of 20 stays,
    // as a full page can't end higher.
    con.displayLineOffset =
        std::max(con.displayLineOffset - 1, std::min(con.visibleLineCount, window->activeLines));
  }
}

// The window of a destination other than the console, or null.
message_window_t *DestinationWindow(int localClientNum, int destination) {
  con_local_windows_t &w = con_localWindows[localClientNum];
  if (destination == CON_DEST_MINICON) return &w.miniconWindow;
  if (destination == CON_DEST_ERROR) return &w.errorWindow;
  if (destination >= CON_DEST_GAME_FIRST && destination < CON_DEST_COUNT)
    return &w.gameMsgWindows[destination - CON_DEST_GAME_FIRST];
  return nullptr;
}

bool DestinationShows(uint32_t flags, int channel, int destination) {
  // The error window takes lines only while com_developer is nonzero.
  if (destination == CON_DEST_ERROR && !(com_developer && com_developer->current.integer)) return false;
  return Con_IsChannelVisible(flags, channel, destination);
}

// Covers every destination except the console window, for which the array index would be out of
// range.
int DefaultDuration(int destination) {
  if (destination == CON_DEST_MINICON) return RoundMs(DvarFloat(g_dvars.miniconTime, 4));
  if (destination == CON_DEST_ERROR) return RoundMs(DvarFloat(g_dvars.errorMessageTime, 8));
  return RoundMs(DvarFloat(g_dvars.gameMsgTime[destination - CON_DEST_GAME_FIRST], 5));
}

// Opens a new time slot in each timed window that shows the channel. Lines added afterwards store
// the slot's number, so all lines of one message share a start and an end. The console window is
// left out, as its lines do not expire this way.
void StartMessage(int localClientNum, int channel, int duration, uint32_t flags) {
  const int now = Con_Time(localClientNum);
  for (int destination = CON_DEST_MINICON; destination < CON_DEST_COUNT; ++destination) {
    if (!DestinationShows(flags, channel, destination)) continue;
    message_window_t *window = DestinationWindow(localClientNum, destination);
    window->messageIndex = (window->messageIndex + 1) % window->lineCapacity;
    // A duration of 0 or less selects the window's own setting: at time 10000 with the default of
    // 5 seconds the message ends at 15000.
    const int length = duration > 0 ? duration : DefaultDuration(destination);
    // The server's time may lie anywhere in the int range: the end is held at the range's end.
    window->times[window->messageIndex] = {now, HeldInt(int64_t{now} + length)};
  }
}

// Makes typewriter lines type one after another. The newest such line still in the window sets the
// earliest start, 150 ms after its last letter, but never less than 250 ms from now.
int TypewriterStartTime(const message_window_t *window, int now) {
  const int speed = DvarInt(g_dvars.typewriterSpeed, 40);
  for (int i = window->activeLines - 1; i >= 0; --i) {
    const message_line_t &line = window->lines[(window->firstLine + i) % window->lineCapacity];
    if (!(line.flags & CON_MSG_TYPEWRITER)) continue;
    // The print speed may be any int: the times are figured in 64 bits and held within the range.
    const int64_t after =
        int64_t{line.typingStartTime} + int64_t{Con_LinePrintableLetters(window, &line)} * speed + 150;
    return HeldInt(after - now >= 250 ? after : int64_t{now} + 250);
  }
  return HeldInt(int64_t{now} + 250);
}

void CopyIntoRing(message_window_t *window, const char *text, int length) {
  const int mask = window->textSize - 1;
  // Lines whose text the copy (and its terminating newline) would overwrite go first.
  while (window->activeLines > 0) {
    // The free bytes between the write position and the oldest text. With a ring of 4096, a write
    // position of 4090 and the oldest line at 10, the distance is 16: a line of 15 and its newline
    // just fit, while one of 16 drops the oldest. A distance of 0 means the ring is full.
    const int distance = (LineAt(window, 0).textBufPos - window->textPos) & mask;
    if (distance > length) break;
    DropOldestLine(window);
  }
  // The write position is not moved here; AddLineToWindow still needs it as the start of the line.
  for (int i = 0; i < length; ++i) window->text[(window->textPos + i) & mask] = text[i];
}

void AddLineToWindow(message_window_t *window, uint32_t flags, int localClientNum) {
  // One byte is held back for the newline, so even the longest line fits in the ring.
  const int length = std::min(con.lineOffset, window->textSize - 1);
  const int now = Con_Time(localClientNum);
  // A slot must be free before the line is stored, or it would land on the oldest one while that
  // still counts as active.
  if (window->activeLines == window->lineCapacity) DropOldestLine(window);
  CopyIntoRing(window, con.lineBuffer, length);
  message_line_t line{};
  line.messageIndex = window->messageIndex;
  line.textBufPos = window->textPos;
  // The newline is not counted, so letter counts and drawing see only the text.
  line.textBufSize = length;
  line.flags = flags;
  const int mask = window->textSize - 1;
  window->textPos = (window->textPos + length) & mask;
  window->text[window->textPos] = '\n';
  window->textPos = (window->textPos + 1) & mask;
  if (flags & CON_MSG_TYPEWRITER) {
    // Asked before the line joins the ring, so the search finds only earlier typewriter lines.
    line.typingStartTime = TypewriterStartTime(window, now);
    const int speed = DvarInt(g_dvars.typewriterSpeed, 40);
    const int64_t letters = int64_t{Con_LinePrintableLetters(window, &line)} * speed;
    // Replaces the end set by StartMessage. 30 letters at 40 ms need 1200 ms, less than the 4000
    // ms until decay, so the line ends 5000 ms after its start with the default settings.
    window->times[line.messageIndex].endTime = HeldInt(
        int64_t{line.typingStartTime} + std::max<int64_t>(letters, DvarInt(g_dvars.typewriterDecayStart, 4000)) +
        DvarInt(g_dvars.typewriterDecayDuration, 1000));
  }
  LineAt(window, window->activeLines) = line;
  ++window->activeLines;
  // Keeps the spare slots free by hurrying old messages out. With a capacity of 7 and 3 spare
  // lines, a fifth active line gives 1, so the oldest line's message is cut to end after one
  // fade-out. Without spare lines the result stays at 0 or below and nothing is cut.
  const int beyond = window->activeLines + window->spareLines - window->lineCapacity;
  if (beyond >= 1) {
    message_time_t &time = window->times[LineAt(window, beyond - 1).messageIndex];
    const int64_t fadeEnd = int64_t{now} + window->fadeOutTime;
    // Only ever shortens: a message already due to end sooner keeps its time.
    if (time.endTime > fadeEnd) time.endTime = HeldInt(fadeEnd);
  }
}

// Commits the pending line to every destination that shows its channel.
void LineFeed(int localClientNum, int channel, uint32_t flags) {
  if (con.initialized && Con_IsChannelVisible(flags, channel, CON_DEST_CONSOLE)) {
    // Read before the line is added, because adding changes both numbers. A view at the newest
    // line follows the output; one scrolled back stays where it is.
    const bool following = con.displayLineOffset == con.consoleWindow.activeLines;
    AddLineToWindow(&con.consoleWindow, flags, localClientNum);
    if (following) con.displayLineOffset = con.consoleWindow.activeLines;
  }
  for (int destination = CON_DEST_MINICON; destination < CON_DEST_COUNT; ++destination) {
    if (!DestinationShows(flags, channel, destination)) continue;
    AddLineToWindow(DestinationWindow(localClientNum, destination), flags, localClientNum);
  }
  // Emptied only after the last window has copied the line, as they all read the same buffer. An
  // empty pending line is committed too and shows as a blank line.
  con.lineOffset = 0;
}

bool IsGameChannel(int channel) {
  return channel == CON_CHANNEL_GAMENOTIFY || channel == CON_CHANNEL_BOLDGAME || channel == CON_CHANNEL_SUBTITLE;
}

// The one local client's placement is the view placement.
font_t *WrapFont(int channel, float *scale) {
  // Game messages are measured in the font picked for them, scaled to a height of 12: a font 48
  // pixels high gets a scale of 0.25. Everything else is measured in the console font at full
  // size. Either font may be null.
  if (IsGameChannel(channel)) {
    font_t *font = UI_PickFont(CL_ViewPlacement(), channel == CON_CHANNEL_BOLDGAME ? 4 : 0, 0.25f);
    *scale = font && font->pixelHeight > 0 ? 12.0f / static_cast<float>(font->pixelHeight) : 1.0f;
    return font;
  }
  *scale = 1.0f;
  return con_font;
}

// The pixel width of one letter of the text (an icon code counts at its icon width).
float LetterWidth(const char *text, int bytes, const font_t *font, float scale) {
  if (!font) return 0;
  if (text[0] == '^' && (text[1] == 1 || text[1] == 2)) {
    // The third byte of an icon code holds its width; a code cut short before it is measured as
    // 16.
    const int code = bytes >= 3 ? static_cast<signed char>(text[2]) : 16;
    return static_cast<float>(FontIconExtent(code, *font)) * scale;
  }
  // A letter may take two bytes, so both are passed on, followed by a terminator.
  char letter[3] = {text[0], bytes > 1 ? text[1] : '\0', 0};
  return static_cast<float>(R_TextWidth(letter, 1, font)) * scale;
}

// The bytes of the icon code at text: the caret and up to seven more, never past the text's end.
int IconCodeBytes(const char *text) {
  // Starts past the caret and the marker byte, which the caller has already matched. The limit of
  // 8 matches the icon buffers of the functions below.
  int n = 2;
  while (n < 8 && text[n]) ++n;
  return n;
}

// There is no bounds check here: the caller has to make sure the bytes fit in the pending line.
void PendingAppend(const char *bytes, int count) {
  memcpy(con.lineBuffer + con.lineOffset, bytes, static_cast<size_t>(count));
  con.lineOffset += count;
}

// Called right after a line was committed by wrapping, so the colour code becomes the first two
// bytes of the next line. '7' is the colour a line starts with and needs no code.
void StartContinuation() {
  if (con.color != '7') {
    const char code[2] = {'^', static_cast<char>(con.color)};
    PendingAppend(code, 2);
  }
}

void Con_Clear_f() {
  CriticalSectionGuard guard(CRITSECT_CONSOLE);
  // Only the console's own window is emptied, together with the unfinished line and the scroll
  // position; the message windows keep their lines.
  EmptyWindow(&con.consoleWindow);
  con.lineOffset = 0;
  con.displayLineOffset = 0;
}

void Con_ChatModePublic_f() { Con_StartChat(0, false); }
void Con_ChatModeTeam_f() { Con_StartChat(0, true); }

void RegisterWindowDvars() {
  static const float msgTime[CON_GAME_WINDOWS] = {5, 8, 5, 5};
  static const int lineCount[CON_GAME_WINDOWS] = {4, 5, 7, 5};
  // The registry keeps a dvar's name and description as given, so they live to the process end;
  // registering runs once, on the main thread.
  static char names[CON_GAME_WINDOWS][6][64], descriptions[CON_GAME_WINDOWS][6][160];
  for (int n = 0; n < CON_GAME_WINDOWS; ++n) {
    const char *name = nullptr, *description = nullptr;
    int slot = 0;
    // Each call formats into the next of the six name and description slots of this window and
    // points name and description at them. A seventh setting per window would need larger arrays.
    auto named = [&](const char *format, const char *text) {
      snprintf(names[n][slot], sizeof(names[n][slot]), format, n);
      snprintf(descriptions[n][slot], sizeof(descriptions[n][slot]), text, n);
      name = names[n][slot];
      description = descriptions[n][slot];
      ++slot;
    };
    named("con_gameMsgWindow%dMsgTime", "On screen time for game messages in seconds in game message window %d");
    g_dvars.gameMsgTime[n] = Dvar_RegisterFloat(name, msgTime[n], 0, DVAR_FLOAT_UNBOUNDED, DVAR_ARCHIVE, description);
    named("con_gameMsgWindow%dLineCount",
          "Maximum number of lines of text visible at once in game message window %d");
    g_dvars.gameLineCount[n] = Dvar_RegisterInt(name, lineCount[n], 1, 9, DVAR_ARCHIVE, description);
    named("con_gameMsgWindow%dScrollTime",
          "Time to scroll messages when the oldest message is removed in game message window %d");
    g_dvars.gameScrollTime[n] = Dvar_RegisterFloat(name, 0.25f, 0, DVAR_FLOAT_UNBOUNDED, DVAR_ARCHIVE, description);
    named("con_gameMsgWindow%dFadeInTime", "Time to fade in new messages in game message window %d");
    g_dvars.gameFadeInTime[n] =
        Dvar_RegisterFloat(name, n == 2 ? 0.75f : 0.25f, 0, DVAR_FLOAT_UNBOUNDED, DVAR_ARCHIVE, description);
    named("con_gameMsgWindow%dFadeOutTime", "Time to fade out old messages in game message window %d");
    g_dvars.gameFadeOutTime[n] =
        Dvar_RegisterFloat(name, n == 1 ? 0.01f : 0.5f, 0.01f, DVAR_FLOAT_UNBOUNDED, DVAR_ARCHIVE, description);
    named("con_gameMsgWindow%dSplitscreenScale", "Scaling of game message window %d in splitscreen");
    Dvar_RegisterFloat(name, 1.5f, 0, DVAR_FLOAT_UNBOUNDED, DVAR_ARCHIVE, description);
  }
}

void RegisterOnceDvars() {
  Dvar_RegisterVec4("con_inputBoxColor", 0.25f, 0.25f, 0.2f, 1, DVAR_ARCHIVE, "Color of the console input box");
  Dvar_RegisterVec4("con_inputHintBoxColor", 0.4f, 0.4f, 0.35f, 1, DVAR_ARCHIVE,
                    "Color of the console input hint box");
  Dvar_RegisterVec4("con_outputBarColor", 1, 1, 0.95f, 0.6f, DVAR_ARCHIVE, "Color of the console output slider bar");
  Dvar_RegisterVec4("con_outputSliderColor", 0.15f, 0.15f, 0.1f, 0.6f, DVAR_ARCHIVE, "Color of the console slider");
  Dvar_RegisterVec4("con_outputWindowColor", 0.35f, 0.35f, 0.3f, 0.75f, DVAR_ARCHIVE, "Color of the console output");
  RegisterWindowDvars();
  g_dvars.errorMessageTime = Dvar_RegisterFloat("con_errormessagetime", 8, 0, DVAR_FLOAT_UNBOUNDED, DVAR_ARCHIVE,
                                                "Onscreen time for error messages in seconds");
  g_dvars.miniconTime = Dvar_RegisterFloat("con_minicontime", 4, 0, DVAR_FLOAT_UNBOUNDED, DVAR_ARCHIVE,
                                           "Onscreen time for minicon messages in seconds");
  g_dvars.miniconLines = Dvar_RegisterInt("con_miniconlines", 5, 0, CON_MINICON_LINES_MAX, DVAR_ARCHIVE,
                                          "Number of lines in the minicon message window");
  g_dvars.typewriterSounds = Dvar_RegisterBool(
      "con_typewriterEnabledSounds", false, DVAR_ARCHIVE,
      "Enable the typewriter sounds and text effects.  Disabled still uses the typewrite glow settings.");
  g_dvars.typewriterSpeed = Dvar_RegisterInt("con_typewriterPrintSpeed", 40, 0, 2147483647, DVAR_ARCHIVE,
                                             "Time (in milliseconds) to print each letter in the line.");
  g_dvars.typewriterDecayStart =
      Dvar_RegisterInt("con_typewriterDecayStartTime", 4000, 0, 2147483647, DVAR_ARCHIVE,
                       "Time (in milliseconds) to spend between the build and disolve phases.");
  g_dvars.typewriterDecayDuration = Dvar_RegisterInt("con_typewriterDecayDuration", 1000, 0, 2147483647,
                                                     DVAR_ARCHIVE, "Time (in milliseconds) to spend disolving the line away.");
  Dvar_RegisterVec3("con_typewriterColorBase", 1, 1, 1, 0, 1, 0x1000, "Base color of typewritten objective text.");
  Dvar_RegisterVec4("con_typewriterColorGlowUpdated", 0, 0.6f, 0.18f, 1, DVAR_ARCHIVE,
                    "Color of typewritten objective text.");
  Dvar_RegisterVec4("con_typewriterColorGlowCompleted", 0, 0.3f, 0.8f, 1, DVAR_ARCHIVE,
                    "Color of typewritten objective text.");
  Dvar_RegisterVec4("con_typewriterColorGlowFailed", 0.8f, 0, 0, 1, DVAR_ARCHIVE,
                    "Color of typewritten objective text.");
  Dvar_RegisterVec4("con_typewriterColorGlowCheckpoint", 0.6f, 0.5f, 0.6f, 1, DVAR_ARCHIVE,
                    "Color of typewritten objective text.");
}

}  // namespace

font_t *con_font;

// The windows run on the server's time, not the client's clock. It can jump or be corrected, which
// is why Con_TimeJumped and Con_TimeNudged exist.
int Con_Time(int localClientNum) { return localClientNum == 0 ? clients[0].serverTime : 0; }

int Con_LinePrintableLetters(const message_window_t *window, const message_line_t *line) {
  const int mask = window->textSize - 1;
  int letters = 0;
  for (int i = 0; i < line->textBufSize; ++i) {
    const char c = window->text[(line->textBufPos + i) & mask];
    // A colour code takes no typing time, so "^1Hi" counts as 2 letters. A caret at the very end
    // of the line has no digit after it within the line and counts as a letter.
    if (c == '^' && i + 1 < line->textBufSize) {
      const char next = window->text[(line->textBufPos + i + 1) & mask];
      if (next >= '0' && next <= '9') {
        ++i;
        continue;
      }
    }
    ++letters;
  }
  return letters;
}

void Con_Init() {
  Dvar_RegisterBool("monkeytoy", false, DVAR_ARCHIVE, "Restrict console access");
  Dvar_RegisterBool("con_matchPrefixOnly", true, DVAR_ARCHIVE, "Only match the prefix when listing matching Dvars");
  Con_ResetInputField();
  for (field_t &line : historyEditLines) {
    Field_Clear(&line);
    line.charHeight = 16;
    line.fixedSize = 1;
  }
  Con_CancelSelection();
  Cmd_AddCommand("clear", Con_Clear_f, &g_consoleCommands[0]);
  Cmd_AddCommand("chatmodepublic", Con_ChatModePublic_f, &g_consoleCommands[1]);
  Cmd_AddCommand("chatmodeteam", Con_ChatModeTeam_f, &g_consoleCommands[2]);
}

// Run by the first print, with g_printDepth raised by the caller, so a print made during the setup
// is dropped instead of starting the setup again.
void Con_InitOnce() {
  // Must come first: the message windows take their sizes and times from these dvars.
  RegisterOnceDvars();
  SetupWindow(&con.consoleWindow, con.consoleLines, con.consoleTimes, con.consoleText, CON_TEXT_SIZE, CON_LINES, 0,
              0, 1, 1);
  con.lineOffset = 0;
  con.displayLineOffset = 0;
  con.color = '7';
  Con_InitMessageWindows(0);
  // Works out the text width, which the first print needs for wrapping.
  Con_CheckResize();
  con.initialized = true;
}

void Con_InitMessageWindows(int localClientNum) {
  if (!ValidLocalClient(localClientNum)) return;
  // The first print already holds this lock when it gets here, so the critical section has to
  // allow the same thread to enter again.
  CriticalSectionGuard guard(CRITSECT_CONSOLE);
  con_local_windows_t &w = con_localWindows[localClientNum];
  for (int n = 0; n < CON_GAME_WINDOWS; ++n) {
    // Three slots above the visible count let old lines fade or scroll out while new ones arrive:
    // a line count of 4 gives a capacity of 7. The same 3 is passed on as the spare lines.
    const int capacity = std::min(DvarInt(g_dvars.gameLineCount[n], 4) + 3, CON_GAME_LINES_MAX);
    SetupWindow(&w.gameMsgWindows[n], w.gameLines[n], w.gameTimes[n], w.gameText[n], CON_GAME_TEXT_SIZE, capacity, 3,
                RoundMs(DvarFloat(g_dvars.gameScrollTime[n], 0.25f)), RoundMs(DvarFloat(g_dvars.gameFadeInTime[n], 0.25f)),
                RoundMs(DvarFloat(g_dvars.gameFadeOutTime[n], 0.5f)));
  }
  const int miniconLines = std::clamp(DvarInt(g_dvars.miniconLines, 5), 0, CON_MINICON_LINES_MAX);
  SetupWindow(&w.miniconWindow, w.miniconLines, w.miniconTimes, w.miniconText, CON_MINICON_TEXT_SIZE, miniconLines, 0,
              0, 0, 1);
  // A minicon of no lines keeps one slot so the ring arithmetic holds; nothing is drawn from it.
  w.miniconWindow.lineCapacity = std::max(1, miniconLines);
  SetupWindow(&w.errorWindow, w.errorLines, w.errorTimes, w.errorText, CON_ERROR_TEXT_SIZE, CON_ERROR_LINES, 0, 0, 1,
              0);
}

void CL_ConsolePrint(int localClientNum, int channel, const char *text, int duration, int pixelWidth, int flags) {
  Con_Print(localClientNum, channel, text, duration, pixelWidth, static_cast<uint32_t>(flags));
}

void Con_Print(int localClientNum, int channel, const char *text, int duration, int pixelWidth, uint32_t flags) {
  const dvar_t *noprint = Dvar_FindVar("cl_noprint");
  // Before cl_noprint is registered nothing is printed to the windows.
  if (!noprint || noprint->current.enabled || channel == CON_CHANNEL_LOGFILEONLY || !text) return;
  CriticalSectionGuard guard(CRITSECT_CONSOLE);
  // The lock is held, so a nonzero depth can only come from this same thread printing inside a
  // print. Such a nested print is dropped, because it would disturb the pending line being built.
  if (g_printDepth) return;
  if (!con.initialized) {
    ++g_printDepth;
    Con_InitOnce();
    --g_printDepth;
  }
  Con_PrintToWindows(text, localClientNum, channel, duration, pixelWidth, flags);
}

// Splits text into lines at newlines, at the wrap width and at the size of the pending line. The
// outer loop asks for the next wrap position, the inner one copies letter by letter up to it. The
// caller must hold CRITSECT_CONSOLE.
void Con_PrintToWindows(const char *text, int localClientNum, int channel, int duration, int pixelWidth,
                        uint32_t flags) {
  if (!ValidLocalClient(localClientNum) || !text || channel < 0 || channel >= PRINT_CHANNEL_COUNT) return;
  if (g_printDepth) return;
  ++g_printDepth;
  if (!con.initialized) Con_InitOnce();
  StartMessage(localClientNum, channel, std::max(duration, 0), flags);
  // Unfinished text of another channel is committed first, under its own channel and flags, so two
  // channels never share a line.
  if (channel != con.prevChannel && con.lineOffset) LineFeed(localClientNum, con.prevChannel, g_pendingFlags);
  con.prevChannel = channel;
  g_pendingFlags = flags;
  float scale = 1;
  const font_t *font = WrapFont(channel, &scale);
  int width = pixelWidth > 0 ? pixelWidth : con.textWidth;
  // Without a known width only the pending line's size ends a line.
  if (width <= 0 || !font) width = 0x7fffffff;
  bool skipSpaces = false;
  float lineWidth = 0;
  con.color = '7';
  // Ends a line by wrapping, unlike a newline: the colour carries over and the spaces at the break
  // are dropped. If "^1hello world" wraps at the space, the lines are "^1hello" and "^1world".
  auto endByWrap = [&]() {
    LineFeed(localClientNum, channel, flags);
    StartContinuation();
    lineWidth = 0;
    skipSpaces = true;
  };
  while (*text) {
    const int room = CON_PENDING_SIZE - 1 - con.lineOffset;
    const char *wrap = R_TextLineWrapPosition(text, room, width, font, scale);
    // Not even one letter fits behind what is pending, so that line is committed and the position
    // asked for again with the whole line free. With nothing pending the loop below goes on and
    // takes the letter regardless.
    if (wrap == text && con.lineOffset) {
      LineFeed(localClientNum, channel, flags);
      lineWidth = 0;
      continue;
    }
    bool ended = false;
    do {
      int advance = 1;
      Loc_DecodeLetter(text, &advance);
      int bytes = advance;
      const bool colour = text[0] == '^' && text[1] >= '0' && text[1] <= '9';
      const bool icon = text[0] == '^' && (text[1] == 1 || text[1] == 2);
      // Colour and icon codes are taken whole, so a wrap can't split one and leave its rest to be
      // shown as text.
      if (colour) bytes = 2;
      if (icon) bytes = IconCodeBytes(text);
      if (text[0] == '\n') {
        ++text;
        LineFeed(localClientNum, channel, flags);
        // A newline ends the colour as well, so the next line starts in the default one.
        con.color = '7';
        lineWidth = 0;
        skipSpaces = false;
        ended = true;
        break;
      }
      if (text[0] == ' ' && skipSpaces) {
        ++text;
        continue;
      }
      const float letterWidth = colour ? 0 : LetterWidth(text, bytes, font, scale);
      // A carried-over colour code alone does not count as text. A letter wider than the whole
      // line is therefore still placed on the fresh line instead of being put off again.
      const bool pendingHasText = con.lineOffset > (con.color != '7' ? 2 : 0);
      // A word wider than the line, or a line at its size, is cut before this letter.
      if (pendingHasText &&
          (con.lineOffset + bytes > CON_PENDING_SIZE - 1 || (lineWidth + letterWidth > static_cast<float>(width)))) {
        endByWrap();
        ended = true;
        break;
      }
      if (con.lineOffset + bytes > CON_PENDING_SIZE - 1) {
        // Only a continuation's colour code is pending: it makes room.
        con.lineOffset = 0;
      }
      PendingAppend(text, bytes);
      // Remembered for StartContinuation. A colour code does not end the skipping of spaces, so
      // blanks after a wrap are dropped on both sides of it.
      if (colour) con.color = static_cast<unsigned char>(text[1]);
      else skipSpaces = false;
      lineWidth += letterWidth;
      text += bytes;
    } while (*text && text < wrap);
    // After a cut or a newline the old wrap position no longer applies, so the outer loop works
    // out a new one for the rest.
    if (ended || !*text) continue;
    if (text >= wrap) endByWrap();
  }
  // Game messages show at once even without a newline. Text of other channels waits for a newline,
  // a print on another channel or Con_CommitPendingLine.
  if (con.lineOffset && IsGameChannel(channel)) LineFeed(localClientNum, channel, flags);
  --g_printDepth;
}

void Con_CommitPendingLine() {
  CriticalSectionGuard guard(CRITSECT_CONSOLE);
  if (con.lineOffset) LineFeed(0, con.prevChannel, g_pendingFlags);
}

void Con_TerminateLine() {
  const dvar_t *noprint = Dvar_FindVar("cl_noprint");
  if (noprint && noprint->current.enabled) return;
  CriticalSectionGuard guard(CRITSECT_CONSOLE);
  if (noprint) Con_PrintToWindows("\n", 0, CON_CHANNEL_DONT_FILTER, 0, 0, 0);
  con.displayLineOffset = std::max(0, con.consoleWindow.activeLines - 1);
}

void Con_PrintSubtitle(const char *reference, int duration, int pixelWidth) {
  const char *text = Loc_GetLocalizedString(reference);
  char shown[1024];
  if (!text) {
    if (Dvar_GetBoolByName("loc_warnings")) {
      if (Dvar_GetBoolByName("loc_warningsAsErrors"))
        Com_ErrorPopup(ERR_LOCALIZATION, "Could not translate subtitle text: \"%s\"", reference);
      else
        Com_PrintWarning(CON_CHANNEL_CLIENT, "WARNING: Could not translate subtitle text: \"%s\"\n", reference);
    }
    // An unknown reference is shown by its name between red markers, so the subtitle still
    // appears.
    snprintf(shown, sizeof(shown), "^1UNLOCALIZED(^7%s^1)^7", reference);
    text = shown;
  }
  CriticalSectionGuard guard(CRITSECT_CONSOLE);
  // No newline is added, as the subtitle channel is one of those committed at the end of the
  // print.
  Con_PrintToWindows(text, 0, CON_CHANNEL_SUBTITLE, duration, pixelWidth, 0);
}

namespace {
// Turns a scale into the number stored in an icon code, 32 at the least and 143 at the most. A
// scale of 1.4 gives 45 and so 61; a scale of 0.1 is raised to 16 and gives 32.
int IconSizeCode(float scale) { return std::clamp(static_cast<int>(std::lround(scale * 32.0f)), 16, 127) + 16; }
}  // namespace

void Con_PrintIconMessage(material_t *material, const char *text, int localClientNum) {
  char icon[8];
  const int bytes = R_TextIconEscape(material, IconSizeCode(1.4f), IconSizeCode(1.4f), false, icon);
  char line[1024];
  // The icon bytes have no terminator, so the precision limits how many are read. The newline is
  // needed because this channel is not committed at the end of a print.
  snprintf(line, sizeof(line), "%.*s%s\n", bytes, icon, text ? text : "");
  CriticalSectionGuard guard(CRITSECT_CONSOLE);
  Con_PrintToWindows(line, localClientNum, CON_CHANNEL_OBITUARY, 0, 0, 0);
}

void Con_PrintObituary(const char *attacker, int localClientNum, char attackerColor, const char *victim,
                       char victimColor, material_t *material, float iconWidth, float iconHeight, bool mirrored) {
  char line[1024] = "";
  // Without an attacker the line starts with the icon. With attacker A in colour 2 and victim B in
  // colour 1 the text is "^2A^7 ", the icon, then " ^1B".
  if (attacker && attacker[0]) snprintf(line, sizeof(line), "^%c%s^7 ", attackerColor, attacker);
  char icon[8];
  const int bytes = R_TextIconEscape(material, IconSizeCode(iconWidth), IconSizeCode(iconHeight), mirrored, icon);
  const size_t used = strlen(line);
  snprintf(line + used, sizeof(line) - used, "%.*s ^%c%s\n", bytes, icon, victimColor, victim ? victim : "");
  CriticalSectionGuard guard(CRITSECT_CONSOLE);
  // Con_PrintToWindows commits pending text only when the channel changes; this also covers
  // unfinished text on the same channel.
  if (con.lineOffset) LineFeed(localClientNum, con.prevChannel, g_pendingFlags);
  Con_PrintToWindows(line, localClientNum, CON_CHANNEL_OBITUARY, 0, 0, 0);
}

void Con_ClearNotify(int localClientNum) {
  if (!ValidLocalClient(localClientNum)) return;
  CriticalSectionGuard guard(CRITSECT_CONSOLE);
  for (message_window_t &window : con_localWindows[localClientNum].gameMsgWindows) EmptyWindow(&window);
}

void Con_Close(int localClientNum) {
  if (!ValidLocalClient(localClientNum) || !clientUIActives[localClientNum].initialized) return;
  Field_Clear(&g_consoleField);
  Con_CancelSelection();
  {
    CriticalSectionGuard guard(CRITSECT_CONSOLE);
    con_local_windows_t &w = con_localWindows[localClientNum];
    for (message_window_t &window : w.gameMsgWindows) EmptyWindow(&window);
    EmptyWindow(&w.miniconWindow);
    EmptyWindow(&w.errorWindow);
  }
  // Only the console's bit is taken away; other key catchers stay as they are.
  clientUIActives[localClientNum].keyCatchers &= ~1;
}

namespace {
// Visits the console window and then each message window of the client. The lock must be held by
// the caller.
template <typename F>
void ForEachWindow(int localClientNum, F &&f) {
  f(&con.consoleWindow);
  con_local_windows_t &w = con_localWindows[localClientNum];
  for (message_window_t &window : w.gameMsgWindows) f(&window);
  f(&w.miniconWindow);
  f(&w.errorWindow);
}
}  // namespace

void Con_TimeJumped(int localClientNum, int time) {
  if (!ValidLocalClient(localClientNum) || !con.initialized) return;
  CriticalSectionGuard guard(CRITSECT_CONSOLE);
  ForEachWindow(localClientNum, [&](message_window_t *window) {
    for (int i = 0; i < window->activeLines; ++i) {
      message_time_t &t = window->times[LineAt(window, i).messageIndex];
      // Moves the message to begin at the new time with its duration kept: 1000 to 6000 becomes
      // 200 to 5200 for a jump to 200. Further lines of the same message find the start already
      // equal to time, so repeating this changes nothing.
      t.endTime = HeldInt(int64_t{t.endTime} + time - t.startTime);
      t.startTime = time;
    }
  });
}

void Con_TimeNudged(int localClientNum, int delta, int now) {
  if (!ValidLocalClient(localClientNum) || !con.initialized) return;
  CriticalSectionGuard guard(CRITSECT_CONSOLE);
  ForEachWindow(localClientNum, [&](message_window_t *window) {
    int previous = -1;
    for (int i = 0; i < window->activeLines; ++i) {
      const int index = LineAt(window, i).messageIndex;
      // Lines of one message lie next to each other and share a slot; without this check the delta
      // would be added once for each line.
      if (index == previous) continue;
      previous = index;
      message_time_t &t = window->times[index];
      // The times follow the server's, anywhere in the int range: moved in 64 bits, held within it.
      const int64_t duration = int64_t{t.endTime} - t.startTime, latest = int64_t{now} + 1000;
      int64_t start = int64_t{t.startTime} + delta, end = int64_t{t.endTime} + delta;
      // The start is held between 0 and one second from now, with the duration kept: 300 to 5300
      // moved by -500 becomes 0 to 5000.
      if (start < 0) {
        start = 0;
        end = duration;
      } else if (start > latest) {
        start = latest;
        end = latest + duration;
      }
      t.startTime = HeldInt(start);
      t.endTime = HeldInt(end);
    }
  });
}

void Con_CheckResize() {
  font_t *font = con_font;
  // Looked up once per renderer start: the renderer forgets its fonts when it stops.
  if (!font && cls.rendererStarted && Sys_IsMainThread() && FS_ReadFile("fonts/consoleFont", nullptr) >= 0)
    font = R_RegisterFont("fonts/consoleFont", 0);
  // Printing threads wrap with these.
  CriticalSectionGuard guard(CRITSECT_CONSOLE);
  con_font = font;
  const screen_placement_t *place = CL_FullScreenPlacement();
  // Leaves a margin of 4 virtual units on each side, scaled to real pixels.
  con.screenMin[0] = std::floor(place->realViewableMin[0] + 4 * place->scaleVirtualToReal[0]);
  con.screenMin[1] = std::floor(place->realViewableMin[1] + 4 * place->scaleVirtualToReal[1]);
  con.screenMax[0] = std::floor(place->realViewableMax[0] - 4 * place->scaleVirtualToReal[0]);
  con.screenMax[1] = std::floor(place->realViewableMax[1] - 4 * place->scaleVirtualToReal[1]);
  if (con_font && con_font->pixelHeight > 0) {
    con.fontHeight = con_font->pixelHeight;
    con.textWidth = static_cast<int>(con.screenMax[0] - con.screenMin[0]) - 10 - 18;
    // Two font heights and 24 pixels are not available for output: an area 1000 pixels high with a
    // 16 pixel font shows 944 / 16 = 59 lines.
    con.visibleLineCount =
        static_cast<int>(con.screenMax[1] - con.screenMin[1] - 2 * con.fontHeight - 24) / con.fontHeight;
  } else {
    // A width of 0 makes Con_PrintToWindows leave out wrapping by width on the channels measured
    // in this font.
    con.fontHeight = con.textWidth = con.visibleLineCount = 0;
  }
}

void Con_GetTextCopy(char *buffer, int size) {
  if (!buffer || size <= 0) return;
  CriticalSectionGuard guard(CRITSECT_CONSOLE);
  const message_window_t &w = con.consoleWindow;
  if (!con.initialized || !w.activeLines) {
    buffer[0] = 0;
    return;
  }
  const int mask = w.textSize - 1;
  const int start = w.lines[w.firstLine].textBufPos;
  int length = (w.textPos - start) & mask;
  // The window has lines, so equal positions mean a completely full ring, not an empty one.
  if (length == 0) length = w.textSize;
  length = std::min({length, 16383, size - 1});
  // Counted back from the write position, so a copy that is too small loses the oldest text: a
  // buffer of 1024 gets the last 1023 bytes.
  const int first = (w.textPos - length) & mask;
  for (int i = 0; i < length; ++i) buffer[i] = w.text[(first + i) & mask];
  buffer[length] = 0;
}

void Con_PageUp() {
  CriticalSectionGuard guard(CRITSECT_CONSOLE);
  // The upper end of the output is one full page, or all lines when there are fewer, so scrolling
  // up never leaves the view partly empty.
  con.displayLineOffset =
      std::clamp(con.displayLineOffset - 2, std::min(con.visibleLineCount, con.consoleWindow.activeLines),
                 con.consoleWindow.activeLines);
}
void Con_PageDown() {
  CriticalSectionGuard guard(CRITSECT_CONSOLE);
  // Reaching activeLines makes LineFeed follow new output again.
  con.displayLineOffset = std::min(con.displayLineOffset + 2, con.consoleWindow.activeLines);
}
void Con_Top() {
  CriticalSectionGuard guard(CRITSECT_CONSOLE);
  con.displayLineOffset = std::min(con.visibleLineCount, con.consoleWindow.activeLines);
}
void Con_Bottom() {
  CriticalSectionGuard guard(CRITSECT_CONSOLE);
  con.displayLineOffset = con.consoleWindow.activeLines;
}

// Lines leave only from the old end, so one whose time is up waits behind an older line that is
// still live. A line is dropped as soon as now equals its end. The lock is not taken here.
void Con_ExpireLines(message_window_t *window, int now) {
  while (window->activeLines > 0) {
    if (now < window->times[LineAt(window, 0).messageIndex].endTime) break;
    DropOldestLine(window);
  }
}

void Con_ResetForTests() {
  CriticalSectionGuard guard(CRITSECT_CONSOLE);
  // This clears the initialized flag too, so the next print runs Con_InitOnce again.
  con = {};
  con_localWindows[0] = {};
  chatField[0] = {};
  g_printDepth = 0;
  g_pendingFlags = 0;
  historyCount = historyRecall = 0;
  g_overstrikeMode[0] = false;
}

// Called repeatedly while an element is shown. The caller keeps lastSoundTime between calls, and
// it is what limits the sounds to one for each letter typed and one for the deletion.
void Con_PlayPulseTextSounds(int decayStart, int letters, int startTime, int localClientNum, int now, int letterTime,
                             int *lastSoundTime) {
  // The client game's times and the element's may lie anywhere in the int range: figured in 64 bits.
  const int64_t t = int64_t{now} - startTime;
  if (t < 0) return;
  const int64_t typing = int64_t{letters} * letterTime;
  // Deletion never begins before the typing is done, even when decayStart is shorter.
  const int64_t deleteAt = std::max<int64_t>(decayStart, typing);
  if (t > deleteAt) {
    if (*lastSoundTime < startTime + deleteAt) {
      SND_PlayLocalSoundAliasByName("ui_pulse_text_delete", localClientNum, 0);
      *lastSoundTime = now;
    }
    return;
  }
  if (t < typing && letterTime > 0) {
    // The time at which the current letter began: with a start of 1000 and 40 ms a letter, time
    // 1130 gives 1120. A sound plays only if the last one came before that. Several letters passed
    // between two calls give a single sound.
    const int64_t period = startTime + letterTime * (t / letterTime);
    if (*lastSoundTime < period) {
      SND_PlayLocalSoundAliasByName("ui_pulse_text_type", localClientNum, 0);
      *lastSoundTime = now;
    }
  }
}

void Con_StartChat(int localClientNum, bool teamChat) {
  if (!ValidLocalClient(localClientNum)) return;
  chat_field_t &chat = chatField[localClientNum];
  Field_Clear(&chat.field);
  // The team field is narrower than the public one.
  chat.field.widthInPixels = teamChat ? 543 : 588;
  chat.field.fixedSize = 0;
  const screen_placement_t *place = CL_FullScreenPlacement();
  chat.field.charHeight = place->realViewportSize[1] > 768 ? 10 : 16;
  chat.teamChat = teamChat ? 1 : 0;
  // The bit is flipped, not set, so calling this again while chat is open takes the keys away from
  // it.
  clientUIActives[localClientNum].keyCatchers ^= 0x20;
}
