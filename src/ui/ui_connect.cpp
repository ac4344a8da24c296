// The text layer over connecting, loading a map and downloading: the progress messages with their
// animated dots, the map and game type being loaded, the auto-update notice, the mod's name, and
// the download screen with its bar, sizes, rate and time left.
#include "ui/ui_connect.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "ui/ui_arenas.h"
#include "ui/ui_local.h"
#include "universal/universal_public.h"

namespace {

// The number of time-left estimates averaged on the download screen. UI_DrawDownloadScreen stores
// one per painted frame that has an estimate, so a larger ring gives a steadier but slower figure.
constexpr int kRingSize = 80;
// Estimates of the seconds left, overwritten oldest first. The 60-second start values weigh in
// until the ring has gone round once: a first estimate of 140 shows as (79 * 60 + 140) / 80 = 61
// seconds.
int g_ring[kRingSize];
int g_ringIndex;
bool g_ringReady;
// The time in milliseconds at which the dots began. A negative value means unset, and the next
// UI_DrawAnimatedDots then takes the current time.
int g_dotsClock = -1;

const float kGrey[4] = {0.75f, 0.75f, 0.75f, 1};
const float kWhite[4] = {1, 1, 1, 1};
const float kYellow[4] = {1, 1, 0, 1};
const float kBand[4] = {0, 0, 0, 0.2f};
const float kBarGreen[4] = {0, 1, 0, 0.15f};

// Fills the ring once and then returns at once until g_ringReady is cleared. Without it the zeroed
// static array would pull the first averages towards 0 seconds.
void ReadyRing() {
  if (g_ringReady) return;
  for (int &sample : g_ring) sample = 60;
  g_ringIndex = 0;
  g_ringReady = true;
}

const screen_placement_t *Full() { return UI_FullPlacement(); }

// Takes maxChars after the text but the font first, unlike UI_DrawText, so check the order when
// moving a call between the two. A maxChars of 0 draws the whole text.
void Text(font_t *font, const char *text, int maxChars, float x, float y, float scale, const float *color, int style,
          int horzAlign = 0) {
  UI_DrawText(Full(), text, maxChars, font, x, y, horzAlign, 0, scale, color, style);
}

// Integer halving: an odd width of 101 gives 50, so centred text may sit half a unit to the right.
int HalfWidth(const char *text, font_t *font, float scale) { return UI_TextWidth(text, 0, font, scale) / 2; }

void Shade(float x, float y, float w, float h, const float *color) {
  UI_DrawPic(Full(), x, y, w, h, 0, 0, color, uiAssets.whiteMaterial);
}

// The map's loading name, translated when its zone is there.
const char *MapLoadingName(const char *mapName) {
  for (int i = 0; i < uiArenas.mapCount; ++i) {
    const ui_map_info_t &map = uiArenas.maps[i];
    // I_stricmp gives 0 on a match, so a nonzero result skips the entry; letter case does not
    // matter.
    if (I_stricmp(map.mapLoadName, mapName)) continue;
    return UI_LoadingMapHasZone() ? UI_TranslateString(map.loadName) : map.loadName;
  }
  // A map that isn't in the list is shown under the name it was asked for, so the result may be
  // the caller's own pointer.
  return mapName;
}

// An unknown game type gives an empty text, not its own name as MapLoadingName does. The result
// comes straight from the translation, so the caller copies it before translating again.
const char *GameTypeDescription(const char *name) {
  for (int i = 0; i < uiArenas.gameTypeCount; ++i)
    if (!I_stricmp(uiArenas.gameTypes[i].name, name)) return UI_TranslateString(uiArenas.gameTypes[i].description);
  return "";
}

// The server's message in lines of at most 59 characters; a space from position 41 on ends one.
void DrawMessageLines(font_t *font, const char *message) {
  char line[64];
  int length = 0, lineNumber = 0;
  for (const char *c = message; *c; ++c) {
    line[length++] = *c;
    // The character is already stored, so length - 1 is its position. A space at position 41
    // closes a line of 42 characters; without one the line is cut at position 58, even inside a
    // word. That leaves room in line[64] for the terminator. The last test flushes what remains at
    // the end of the message.
    const bool ends = (*c == ' ' && length - 1 >= 41) || length - 1 == 58 || !c[1];
    if (!ends) continue;
    line[length] = 0;
    Text(font, line, 0, static_cast<float>(320 - HalfWidth(line, font, 0.5f)), static_cast<float>(299 + 22 * lineNumber),
         0.5f, kYellow, 6);
    ++lineNumber;
    length = 0;
  }
}

// The variable is looked up first, so its value is read by name only once it is known to exist.
bool UseFastFile() { return Dvar_FindVar("useFastFile") && Dvar_GetBoolByName("useFastFile"); }

}  // namespace

void UI_ResetConnectScreen() {
  // The flag must be cleared before ReadyRing, which otherwise returns without refilling the ring.
  g_ringReady = false;
  ReadyRing();
  g_dotsClock = -1;
}

// The limits are exclusive: exactly 1048576 bytes still prints as 1024 kilobytes. Zero and
// negative counts fall through to the plain byte form.
void UI_FormatSize(char *out, int bytes) {
  const int64_t b = bytes;
  constexpr int64_t kGiB = 1073741824, kMiB = 1048576;
  if (b > kGiB || b > kMiB) {
    const int64_t unit = b > kGiB ? kGiB : kMiB;
    // Hundredths are cut, not rounded: 1572864 bytes leave 524288 over one megabyte, and 524288 *
    // 100 / 1048576 = 50 gives "1.50". The product needs 64 bits, as a remainder under a gigabyte
    // times 100 overflows an int.
    const int hundredths = static_cast<int>((b % unit) * 100 / unit);
    snprintf(out, 64, "%d.%02d %s", static_cast<int>(b / unit), hundredths,
             UI_TranslateString(b > kGiB ? "EXE_GIGABYTE" : "EXE_MEGABYTE"));
  } else if (b > 1024) {
    snprintf(out, 64, "%d %s", static_cast<int>(b / 1024), UI_TranslateString("EXE_KILOBYTE"));
  } else {
    snprintf(out, 64, "%d %s", bytes, UI_TranslateString("EXE_BYTES"));
  }
}

// Shows the two largest units and drops the rest: 3725 seconds give 1 hour and 2 minutes. The
// limits are exclusive, so 3600 gives 60 minutes and 0 seconds. The buffer must hold 64
// characters.
void UI_FormatTime(char *out, int seconds) {
  // Each unit is translated into its own copy: the translation may reuse its buffer.
  char first[32], second[32], text[160];
  if (seconds > 3600) {
    snprintf(first, sizeof(first), "%s", UI_TranslateString("EXE_HOURS"));
    snprintf(second, sizeof(second), "%s", UI_TranslateString("EXE_MINUTES"));
    snprintf(text, sizeof(text), "%d %s %d %s", seconds / 3600, first, seconds % 3600 / 60, second);
  } else if (seconds > 60) {
    snprintf(first, sizeof(first), "%s", UI_TranslateString("EXE_MINUTES"));
    snprintf(second, sizeof(second), "%s", UI_TranslateString("EXE_SECONDS"));
    snprintf(text, sizeof(text), "%d %s %d %s", seconds / 60, first, seconds % 60, second);
  } else {
    snprintf(text, sizeof(text), "%d %s", seconds, UI_TranslateString("EXE_SECONDS"));
  }
  I_strncpyz(out, text, 64);
}

void UI_DrawCenteredText(font_t *font, const char *text, float scale, float x, float y, const float *color) {
  Text(font, text, 0, x - static_cast<float>(HalfWidth(text, font, scale)), y, scale, color, 6);
}

void UI_DrawAnimatedDots(font_t *font, const char *message) {
  const int now = Sys_Milliseconds();
  if (g_dotsClock < 0) g_dotsClock = now;
  static const char *const kSuffixes[4] = {"   ", ".  ", ".. ", "..."};
  // The suffix changes every half second and repeats every two: 1700 ms after the start gives 1700
  // / 500 = 3, three dots. A clock that has gone back gives a negative remainder, which the next
  // statement turns into index 0.
  const int phase = ((now - g_dotsClock) / 500) % 4;
  char text[1100];
  snprintf(text, sizeof(text), "%s%s", message, kSuffixes[phase < 0 ? 0 : phase]);
  // Centred by the message without its dots, so the text stays still while the suffix changes.
  Text(font, text, 0, static_cast<float>(320 - HalfWidth(message, font, 0.5f)), 145, 0.5f, kWhite, 6);
}

void UI_DrawDownloadScreen(font_t *font, const char *name) {
  ReadyRing();
  // Zeroed, so without the client's callback the screen draws as a download of unknown size that
  // has not started.
  ui_download_info_t info{};
  if (uiClient.downloadInfo) uiClient.downloadInfo(&info);
  const int total = info.totalSize, done = info.received, start = info.startTime;
  if (uiAssets.whiteMaterial) {
    // Three translucent layers, each one unit shorter at top and bottom, overlap in the middle and
    // leave the band's edges fainter. The bar below is built the same way.
    Shade(0, 273, 640, 85, kBand);
    Shade(0, 274, 640, 83, kBand);
    Shade(0, 275, 640, 81, kBand);
    if (total > 0) {
      // The division is done in floats, since integers would give 0 until the end. 250 of 1000
      // bytes make a bar 160 units wide out of 640.
      const float w =
          static_cast<float>(TruncToIntClamped(static_cast<float>(done) / static_cast<float>(total) * 640.0f));
      Shade(0, 253, w + 2, 5, kBarGreen);
      Shade(0, 254, w + 1, 3, kBarGreen);
      Shade(0, 255, w, 1, kBarGreen);
    }
  }
  Text(font, UI_TranslateString("EXE_DOWNLOADING"), 64, 24, 299, 0.5f, kGrey, 0);
  Text(font, UI_TranslateString("EXE_EST_TIME_LEFT"), 64, 24, 324, 0.5f, kGrey, 0);
  Text(font, UI_TranslateString("EXE_TRANS_RATE"), 64, 24, 349, 0.5f, kGrey, 0);
  const int nameWidth = UI_TextWidth(name, 0, font, 0.5f);
  float nameScale = 0.5f;
  if (nameWidth > 430) {
    // Shrinks a long name to about 430 units: one 860 wide at scale 0.5 gets 215 / 860 = 0.25.
    // Below 0.2 the scale is held, so names wider than 1075 run past that width.
    nameScale = 215.0f / static_cast<float>(nameWidth);
    if (nameScale < 0.2f) nameScale = 0.2f;
  }
  Text(font, name, 0, 200, 299, nameScale, kGrey, 0);

  char doneText[64], totalText[64], line[320];
  UI_FormatSize(doneText, done);
  UI_FormatSize(totalText, total);
  const int percent = total > 0 ? TruncToIntClamped(static_cast<float>(done) * 100.0f / static_cast<float>(total)) : 0;
  char of[64], copied[64];
  snprintf(of, sizeof(of), "%s", UI_TranslateString("EXE_OF"));
  snprintf(copied, sizeof(copied), "%s", UI_TranslateString("EXE_COPIED"));
  // Reads the buffers when called, so both size texts and both translations must be filled in
  // before. At most 63 characters each, with the percentage they fit in line.
  auto fullLine = [&] { snprintf(line, sizeof(line), "%s %s %s %s (%d%%)", doneText, of, totalText, copied, percent); };
  // A rate is worked out only after 4096 bytes and with a known start time; before that the screen
  // just says it is estimating.
  if (done >= 4096 && start != 0) {
    // Whole seconds, subtracted in 64 bits so that distant times don't overflow. During the first
    // second elapsed is 0, which makes the rate 0 and leaves the estimate out.
    const int elapsed = static_cast<int>((static_cast<int64_t>(uiInfoArray.realTime) - start) / 1000);
    const int rate = elapsed != 0 ? done / elapsed : 0;
    char rateText[64];
    UI_FormatSize(rateText, rate);
    // A total under one kilobyte or below zero (a size the server got wrong), or a rate below zero
    // (a start after the clock), gives no estimate: it would divide by zero kilobytes, or overflow.
    if (total > 0 && rate > 0 && total / 1024 != 0) {
      // The time for the whole download at the average rate so far, less the share already
      // received. For 1024000 bytes at 10240 a second that is 100 seconds; with 512000 received,
      // 100 - 100 * 500 / 1000 = 50 remain.
      const int whole = total / rate;
      const int sample = static_cast<int>(whole - static_cast<int64_t>(whole) * (done / 1024) / (total / 1024));
      g_ring[g_ringIndex] = sample;
      g_ringIndex = (g_ringIndex + 1) % kRingSize;
      int64_t sum = 0;
      for (int s : g_ring) sum += s;
      char timeText[64];
      UI_FormatTime(timeText, static_cast<int>(sum / kRingSize));
      Text(font, timeText, 0, 200, 324, 0.5f, kGrey, 3);
      fullLine();
    } else {
      UI_DrawCenteredText(font, UI_TranslateString("EXE_ESTIMATING"), 0.5f, 320, 324, kGrey);
      if (total != 0) fullLine();
      else snprintf(line, sizeof(line), "(%s %s)", doneText, copied);
    }
    UI_DrawCenteredText(font, line, 0.5f, 320, 409, kGrey);
    if (rate != 0) {
      char rateLine[160];
      snprintf(rateLine, sizeof(rateLine), "%s/%s", rateText, UI_TranslateString("EXE_SECONDS"));
      Text(font, rateLine, 0, 200, 349, 0.5f, kGrey, 3);
    }
    // Leaves here so that the waiting texts below are not drawn over these.
    return;
  }
  UI_DrawCenteredText(font, UI_TranslateString("EXE_ESTIMATING"), 0.5f, 320, 324, kGrey);
  fullLine();
  UI_DrawCenteredText(font, line, 0.5f, 320, 429, kGrey);
}

void UI_DrawConnectScreen(int localClientNum) {
  // Before the UI's start-up has its fonts there is nothing to write with.
  if (!uiAssets.objectiveFont || !uiAssets.normalFont) return;
  bool dots = true;
  ui_download_info_t download{};
  if (uiClient.downloadInfo) uiClient.downloadInfo(&download);
  // Terminated by hand before the name is tested or drawn, whatever the callback wrote into the
  // field.
  download.name[sizeof(download.name) - 1] = 0;
  // Drawn before the text so that the messages land on top of it. A download in progress leaves it
  // out.
  if (!download.webDownload && !download.name[0] && uiCGame.drawLoadingScreen) uiCGame.drawLoadingScreen(localClientNum);
  ui_connection_info_t connection{};
  if (uiClient.connectionInfo) uiClient.connectionInfo(&connection);
  // The server's texts are cut to their fields before anything reads them.
  connection.serverName[sizeof(connection.serverName) - 1] = 0;
  connection.message[sizeof(connection.message) - 1] = 0;
  // A web download takes over the whole screen, whatever the connection state.
  if (download.webDownload && download.name[0]) {
    UI_DrawDownloadScreen(uiAssets.normalFont, download.name);
    return;
  }
  font_t *font = uiAssets.objectiveFont;
  if (!I_stricmp(connection.serverName, "Auto-Updater")) {
    char text[1100];
    if (!download.name[0]) {
      snprintf(text, sizeof(text), "%s", UI_TranslateWithArg(UI_TranslateString("EXE_CONNECTINGTO"), connection.serverName));
    } else {
      const dvar_t *version = Dvar_FindVar("cl_updateversion");
      snprintf(text, sizeof(text), "%s",
               UI_TranslateWithArg(UI_TranslateString("EXE_DOWNLOADINGUPDATE"), version ? Dvar_GetStringByName("cl_updateversion") : ""));
    }
    UI_DrawCenteredText(font, text, 0.5f, 320, 55, kWhite);
    dots = false;
  } else if (UI_GetLoadingMap()[0]) {
    char description[256], mapName[256];
    // Copied out before the map's name is looked up, since that may translate again and reuse the
    // buffer.
    snprintf(description, sizeof(description), "%s", GameTypeDescription(UI_GetLoadingGameType()));
    snprintf(mapName, sizeof(mapName), "%s", MapLoadingName(UI_GetLoadingMap()));
    Text(font, description, 0, static_cast<float>(-155 - HalfWidth(description, font, 0.5f)), 310, 0.5f, kWhite, 6, 3);
    Text(font, mapName, 0, static_cast<float>(-155 - HalfWidth(mapName, font, 0.5f)), 335, 0.5f, kWhite, 6, 3);
    dots = false;
  }
  if (connection.connState < 6 && connection.message[0]) {
    char message[1024];
    snprintf(message, sizeof(message), "%s", UI_TranslateString(connection.message));
    DrawMessageLines(font, message);
  }
  bool showDots = dots && I_stricmp(connection.serverName, "localhost") != 0;
  // A finished fast file brings the progress message back even on localhost or with a map named.
  // The exact comparison works because UI_GetFastFileLoadFraction clamps its counts, making both
  // sides of its division equal at the end.
  if (UseFastFile() && UI_GetFastFileLoadFraction() == 1.0f) dots = showDots = true;
  const char *text = nullptr;
  switch (connection.connState) {
    case 4:
      text = UI_TranslateWithIntArg(UI_TranslateString("EXE_AWAITINGCONNECTION"), connection.connectPackets);
      break;
    case 5:
      text = UI_TranslateWithIntArg(UI_TranslateString("EXE_AWAITINGCHALLENGE"), connection.connectPackets);
      break;
    case 6:
      if (download.name[0]) {
        UI_DrawDownloadScreen(uiAssets.normalFont, download.name);
        return;
      }
      text = UI_TranslateString("EXE_AWAITINGGAMESTATE");
      break;
    case 7:
      text = UI_TranslateString("EXE_UPLOADINGSTATS");
      break;
    case 8:
    case 9:
      text = UI_TranslateString("EXE_AWAITINGHOST");
      break;
    default:
      break;
  }
  // showDots governs the whole message, not just its dots: while a map is named or the updater is
  // connecting, nothing is written here.
  if (text && showDots) {
    char copy[1024];
    snprintf(copy, sizeof(copy), "%s", text);
    UI_DrawAnimatedDots(font, copy);
  }
  if (connection.connState == 8 || connection.connState == 9) {
    const dvar_t *game = Dvar_FindVar("fs_game");
    const char *folder = game ? Dvar_GetStringByName("fs_game") : "";
    if (folder[0]) {
      char mod[256];
      // Drops the first five characters, so "mods/abc" shows as "Mod: abc". A folder of five
      // characters or fewer leaves the name empty, which keeps the offset inside the string.
      snprintf(mod, sizeof(mod), "Mod: %s", strlen(folder) > 5 ? folder + 5 : "");
      UI_DrawCenteredText(font, mod, 0.5f, 320, 175, kWhite);
    }
  }
}
