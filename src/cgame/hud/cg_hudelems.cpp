// The server's HUD elements: gathered from the snapshot's player state, ordered by their sort key,
// their text, font, colour, size and position resolved (fades, scaling and moves over time) and
// drawn by type; waypoints on screen (pinned to the edge with a pointer when off screen) and in the
// scene's sprite list; the progress values that the progress-meter draws read.
#include <algorithm>
#include <cfloat>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "cgame/hud/cg_hud_local.h"
#include "client/client_public.h"
#include "effects/effects_public.h"
#include "gfx/gfx_public.h"

// Turns the elements the server sent into draw commands, reading them afresh from the current
// snapshot in each call. CG_DrawHudElems takes the sorted list in a foreground or a background
// pass, and DrawHudElem resolves colour, then font and text, then the box, because a text's box is
// measured from its finished string. Waypoints with a usable off-screen icon are projected and
// pinned on the screen, while CG_AddHudElemWaypoints hands the others to the scene as sprites.
// Progress elements draw nothing and only move the values kept here. What outlasts a call is that
// progress, the waypoint warning's time in cg_hudStates and the pulse sound times in cgArray. The
// string functions at the end share one expansion of key bindings with the element labels.
cg_hud_progress_t cg_hudProgress[1];

namespace {

// The numbers arrive in the snapshot, and their order matters: IsTextType tests ranges of them,
// and the free type ends the reading of an element array.
constexpr int HE_TYPE_FREE = 0;
constexpr int HE_TYPE_TEXT = 1;
constexpr int HE_TYPE_VALUE = 2;
constexpr int HE_TYPE_PLAYERNAME = 3;
constexpr int HE_TYPE_MAPNAME = 4;
constexpr int HE_TYPE_GAMETYPE = 5;
constexpr int HE_TYPE_PROGRESS = 6;
constexpr int HE_TYPE_LOCALIZED_VALUE = 7;
constexpr int HE_TYPE_MATERIAL = 8;
constexpr int HE_TYPE_TIMER_DOWN = 9;
constexpr int HE_TYPE_TIMER_UP = 10;
constexpr int HE_TYPE_TENTHS_TIMER_DOWN = 11;
constexpr int HE_TYPE_TENTHS_TIMER_UP = 12;
constexpr int HE_TYPE_CLOCK_DOWN = 13;
constexpr int HE_TYPE_CLOCK_UP = 14;
constexpr int HE_TYPE_WAYPOINT = 15;

// Bits of an element's flags. The two shadow bits and the glow bit are read for waypoint text;
// plain text elements are drawn shadowed whatever they say.
constexpr int HE_FLAG_FOREGROUND = 0x1;
constexpr int HE_FLAG_HIDE_WHEN_DEAD = 0x2;
constexpr int HE_FLAG_HIDE_WHEN_IN_MENU = 0x4;
constexpr int HE_FLAG_SHADOWED = 0x8;
constexpr int HE_FLAG_SHADOWED_MORE = 0x10;
constexpr int HE_FLAG_WAYPOINT_GLOW_TEXT = 0x20;

// Movement types from this number up count as dead for the hide-when-dead flag.
constexpr int PM_DEAD_FIRST = 8;
constexpr int LANGUAGE_HIDES_LOCALIZED_VALUE = 2;
// Room for both of the player state's arrays when every slot is in use, so GatherElems cannot run
// past its callers' lists.
constexpr int MAX_ELEMS = 2 * MAX_HUDELEMS;
constexpr int MAX_VALUE_TEXT = 256;  // 255 letters and the end
constexpr int MAX_EXPANDED_TEXT = 256;
constexpr int FAKE_INTRO_MIN = 0;
constexpr int FAKE_INTRO_MAX = 40;
constexpr int EF_CROUCHING = 0x4;
constexpr int EF_PRONE = 0x8;
// A bit's position, not a mask: it is shifted before being tested against the perks.
constexpr int PERK_BIT_SHADES = 24;
constexpr float STRONG_VISION_RATIO = 0.25f;
constexpr int WAYPOINT_WARN_INTERVAL_MS = 5000;
// One day in milliseconds, the widest span of pulse times for which the letter sounds are played.
constexpr int64_t MAX_PULSE_SPAN = 86400000;
constexpr int MAX_PULSE_LETTER_MS = 60000;
constexpr float MAX_FONT_SCALE = 100.0f;

struct hud_font_row_t {
  int style;  // UI font style; -1 the HUD's fixed font
  // Multiplied by the element's fontScale to give the text scale. With 48 units of height at scale
  // 1, a fontScale of 1 gives 12 units for 0.25, 24 for 0.5 and 16 for a third.
  float factor;
};
// Indexed by the element's font code, so the rows' order is part of what the server's numbers
// mean.
constexpr hud_font_row_t kFonts[] = {{0, 0.25f}, {4, 0.5f}, {5, 1.0f / 3.0f}, {6, 0.25f}, {-1, 0.25f}, {3, 0.25f}};

// One element's draw state, built each frame.
struct hud_elem_draw_t {
  char text[MAX_VALUE_TEXT];  // label and value joined
  // Null for pictures and clocks, and for text whose font was not found; DrawText then draws
  // nothing.
  font_t *font;
  float textScale;  // the UI text scale: 48 of it is the text height in virtual units
  float x, y, w, h;  // pixels
  float color[4];
};

float DvFloat(const char *name, float fallback) { return CG_HudDvarFloat(name, fallback); }

bool GamePaused() { return CG_HudDvarInt("cl_paused", 0) != 0; }

void ColorBytesToFloats(const hudelem_color_t &bytes, float *out) {
  // A byte of 255 becomes 1.0 and 51 becomes 0.2.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<float>(bytes.bytes[i]) / 255.0f;
}

// The element's colour at now: the fade from fromColor, darkened while paused.
void ElemColor(int now, const hudelem_t &e, float *out) {
  hudelem_color_t c;
  // The fade is figured on the bytes first, and the pause darkening is applied to its result, so a
  // fade and a pause combine.
  BG_LerpHudColor(now, &c, &e);
  CG_HudElemGetColor(c, out);
}

const hud_font_row_t *FontRow(int code) {
  // The code comes from the server, so it is checked before it indexes the table. On null the
  // callers leave the text out.
  if (code < 0 || code >= static_cast<int>(sizeof(kFonts) / sizeof(kFonts[0]))) return nullptr;
  return &kFonts[code];
}

font_t *PickFont(const screen_placement_t *place, const hud_font_row_t &row, float scale) {
  // The fixed font is the same at every scale; the other rows let the UI choose a font that suits
  // the scale.
  if (row.style < 0) return uiAssets.fixedBigFont;
  return UI_PickFont(place, row.style, scale);
}

float FontPixelScale(const font_t *font, float textScale) {
  // Converts a text scale to a factor on the font's own pixels: scale 0.25 with a font 24 pixels
  // high gives 0.25 * 48 / 24 = 0.5. A missing font or a zero height gives 0 rather than a
  // division by zero.
  return font && font->pixelHeight > 0 ? textScale * 48.0f / static_cast<float>(font->pixelHeight) : 0.0f;
}

// Appends src to out (length *len) unless the result would pass the limit; false when it stops.
bool AppendBounded(char *out, int *len, int limit, const char *src) {
  const int n = static_cast<int>(strlen(src));
  // All or nothing: a source that does not fit leaves the output as it was. The limit counts
  // letters without the end, so the buffer must hold limit + 1 bytes.
  if (*len + n > limit) return false;
  memcpy(out + *len, src, static_cast<size_t>(n));
  *len += n;
  out[*len] = 0;
  return true;
}

// The display text of a binding written "[{command}]" in a HUD-element string.
void BindingText(const char *command, int localClientNum, char *out, int size) {
  char text[256];
  // The name is 18 letters long, so after a match command[18] is either the colon or the string's
  // end, and the number starts at 19.
  if (!strncmp(command, "FAKE_INTRO_SECONDS", 18) && command[18] == ':') {
    // An argument that is not a number reads as 0, which is in range and gives no warning.
    int n = atoi(command + 19);
    if (n < FAKE_INTRO_MIN || n > FAKE_INTRO_MAX) {
      Com_PrintWarning(CON_CHANNEL_CLIENT,
                       "Argument \"%s\" given for FAKE_INTRO_SECONDS is outside the acceptible range of (%d,%d).\n",
                       command + 19, FAKE_INTRO_MIN, FAKE_INTRO_MAX);
      n = 0;
    }
    // The count runs on with the game clock: an argument of 5 at time 12345 gives 5 + 12 = "17",
    // and one of 0 at time 3000 gives "03".
    snprintf(out, static_cast<size_t>(size), "%02d", n + cgArray[localClientNum].time / 1000);
    return;
  }
  int found = UI_GetBindingDisplayText(text, command, localClientNum, false);
  // Crouching has three commands that bind it.
  if (!found && !I_stricmp(command, "gocrouch")) {
    // The three are tried in this order, and a later one is looked up only while the earlier ones
    // have no key.
    found = UI_GetBindingDisplayText(text, "togglecrouch", localClientNum, false);
    if (!found) UI_GetBindingDisplayText(text, "+movedown", localClientNum, false);
  }
  I_strncpyz(out, text, size);
}

// Replaces every "[{command}]" by its binding's display text; a replacement that would pass
// MAX_EXPANDED_TEXT letters ends the text there.
void ExpandBindings(const char *in, int localClientNum, char *out, int size) {
  // A 256-byte buffer gives a limit of 255, which leaves room for the end. The size must be at
  // least 1, which the public functions check before they call.
  const int limit = std::min(MAX_EXPANDED_TEXT, size - 1);
  int len = 0;
  // The output is cleared before the input is read, so the two must not be the same buffer. From
  // here on it is ended after every step, which lets the early returns leave a whole string.
  out[0] = 0;
  for (const char *p = in; *p;) {
    if (p[0] == '[' && p[1] == '{') {
      // An opening without its closing "}]" is no binding: it falls through and is copied letter
      // by letter.
      const char *end = strstr(p + 2, "}]");
      if (end) {
        char command[256];
        // A command longer than 255 letters is cut, but the reading still goes on after its real
        // closing mark.
        const size_t n = std::min(static_cast<size_t>(end - (p + 2)), sizeof(command) - 1);
        memcpy(command, p + 2, n);
        command[n] = 0;
        char binding[256];
        BindingText(command, localClientNum, binding, sizeof(binding));
        if (!AppendBounded(out, &len, limit, binding)) return;
        // Reading resumes behind the mark, so a replacement is not searched for further bindings.
        p = end + 2;
        continue;
      }
    }
    if (len >= limit) return;
    out[len++] = *p++;
    out[len] = 0;
  }
}

// Whole seconds "m:ss" or "h:mm:ss"; with tenths ".t" after them.
void FormatTimer(int64_t wide, bool tenths, char *out, int size) {
  // Time that has run out, or a start still in the future, shows as zero instead of a negative
  // time. The top is held so that the cast to int cannot overflow.
  const int ms = static_cast<int>(std::clamp<int64_t>(wide, 0, INT32_MAX));
  const int seconds = ms / 1000;
  const int h = seconds / 3600, m = (seconds / 60) % 60, s = seconds % 60;
  // Traced for 3725400 ms: 3725 seconds give h 1, m 62 % 60 = 2 and s 5, and t is 37254 % 10 = 4,
  // so the text is "1:02:05.4".
  const int t = (ms / 100) % 10;
  if (seconds >= 3600) {
    if (tenths) snprintf(out, static_cast<size_t>(size), "%i:%02i:%02i.%i", h, m, s, t);
    else snprintf(out, static_cast<size_t>(size), "%i:%02i:%02i", h, m, s);
  } else {
    // Below an hour the minutes are not padded: 65000 ms reads "1:05".
    if (tenths) snprintf(out, static_cast<size_t>(size), "%i:%02i.%i", seconds / 60, s, t);
    else snprintf(out, static_cast<size_t>(size), "%i:%02i", seconds / 60, s);
  }
}

// With %g whole values lose their decimals, so 5.0 reads "5", while six significant digits are
// kept, so 1234567 reads "1.23457e+06".
void FormatNumber(float value, char *out, int size) { snprintf(out, static_cast<size_t>(size), "%g", value); }

// ElemSize and DrawHudElem both choose by this test, so a type accepted here is given a font and a
// string before it is measured. Progress, material, clock and waypoint types fall outside.
bool IsTextType(int type) {
  return (type >= HE_TYPE_TEXT && type <= HE_TYPE_GAMETYPE) || type == HE_TYPE_LOCALIZED_VALUE ||
         (type >= HE_TYPE_TIMER_DOWN && type <= HE_TYPE_TENTHS_TIMER_UP);
}

// Asked in three places that must agree: the value's text, the element's size and the draw itself.
bool LocalizedValueHidden() { return CG_HudDvarInt("loc_language", 0) == LANGUAGE_HIDES_LOCALIZED_VALUE; }

// The value text of an element by its type.
void ValueText(int localClientNum, const hudelem_t &e, char *out, int size) {
  const int now = cgArray[localClientNum].time;
  out[0] = 0;
  switch (e.type) {
    case HE_TYPE_TEXT:
      CG_GetHudElemString(e.text, out, size, localClientNum);
      break;
    case HE_TYPE_VALUE:
      FormatNumber(e.value, out, size);
      break;
    case HE_TYPE_LOCALIZED_VALUE:
      if (!LocalizedValueHidden()) FormatNumber(e.value, out, size);
      break;
    case HE_TYPE_PLAYERNAME: {
      // The client number travels as a float and is rounded to the nearest: 3.6 becomes 4, 2.4
      // becomes 2.
      const float rounded = std::floor(e.value + 0.5f);
      // Written as a negated range so that a NaN fails it too; the cast to an index below is
      // reached only with a number in range.
      if (!(rounded >= 0.0f && rounded < static_cast<float>(MAX_CLIENTS))) break;
      const cg_client_info_t &ci = cgArray[localClientNum].animScriptData.clientInfo[static_cast<int>(rounded)];
      char name[48];
      // A full tag takes 9 letters with its brackets and the name up to 31, which fits in 48
      // bytes. The copy below keeps 31 letters in all, so a 7-letter tag leaves 22 for the name.
      if (ci.clanAbbrev[0]) snprintf(name, sizeof(name), "[%.7s]%.31s", ci.clanAbbrev, ci.name);
      else snprintf(name, sizeof(name), "%.31s", ci.name);
      I_strncpyz(out, name, std::min(size, 32));
      break;
    }
    case HE_TYPE_MAPNAME:
      I_strncpyz(out, Info_ValueForKey(CL_GetConfigString(CS_SERVERINFO), "mapname"), size);
      break;
    case HE_TYPE_GAMETYPE:
      I_strncpyz(out, Info_ValueForKey(CL_GetConfigString(CS_SERVERINFO), "g_gametype"), size);
      break;
    case HE_TYPE_TIMER_DOWN:
      // Adding 999 rounds up, so the count reaches 0:00 just when the time is up: 4001 ms left
      // shows 0:05, 4000 shows 0:04 and 1 shows 0:01.
      FormatTimer(int64_t{e.time} - now + 999, false, out, size);
      break;
    case HE_TYPE_TENTHS_TIMER_DOWN:
      // The same rounding up, to a tenth: 1 ms left becomes 100 and shows 0:00.1.
      FormatTimer(int64_t{e.time} - now + 99, true, out, size);
      break;
    case HE_TYPE_TIMER_UP:
      // Counting up rounds down, so a full second must pass before 0:01 shows.
      FormatTimer(int64_t{now} - e.time, false, out, size);
      break;
    case HE_TYPE_TENTHS_TIMER_UP:
      FormatTimer(int64_t{now} - e.time, true, out, size);
      break;
    // The other types have no value, so a waypoint's text is its label alone.
    default:
      break;
  }
}

// Label and value joined: the value takes the place of "&&1" in the label, else follows it.
void BuildText(int localClientNum, const hudelem_t &e, char *out, int size) {
  char label[MAX_VALUE_TEXT];
  char value[MAX_VALUE_TEXT];
  CG_GetHudElemString(e.label, label, sizeof(label), localClientNum);
  ValueText(localClientNum, e, value, sizeof(value));
  const char *mark = strstr(label, "&&1");
  if (mark) {
    const int before = static_cast<int>(mark - label);
    // The label "Score: &&1 pts" with the value 5 gives "Score: 5 pts". Only the first mark is
    // replaced. The label is passed as an argument, not as the format, so percent signs in it do
    // no harm.
    snprintf(out, static_cast<size_t>(size), "%.*s%s%s", before, label, value, mark + 3);
  } else {
    snprintf(out, static_cast<size_t>(size), "%s%s", label, value);
  }
}

// Times of the network's elements, compared wide.
bool Running(int now, int start, int duration) { return duration > 0 && int64_t{now} - start < duration; }
// Call it only after Running has said yes, which rules out a division by zero. A start still in
// the future passes Running and is held at 0 here, so the element waits in its old state. With
// start 1000, duration 500 and now 1250 the result is 0.5.
float Fraction(int now, int start, int duration) {
  const float f = static_cast<float>(int64_t{now} - start) / static_cast<float>(duration);
  return std::clamp(f, 0.0f, 1.0f);
}

// The element's virtual-unit box placed on the screen: the alignment shifts, then the placement.
void PlaceBox(const screen_placement_t *place, float x, float y, float w, float h, int alignOrg, int alignScreen,
              float *outX, float *outY) {
  // Two bits for each direction: 0 puts the point at the box's left or top, 1 at its middle, 2 at
  // its right or bottom. An alignOrg of 6 is horizontal 1 and vertical 2, so x moves back by half
  // the width and y by the whole height.
  const int horzOrg = (alignOrg >> 2) & 3, vertOrg = alignOrg & 3;
  if (horzOrg == 1) x -= w * 0.5f;
  else if (horzOrg == 2) x -= w;
  if (vertOrg == 1) y -= h * 0.5f;
  else if (vertOrg == 2) y -= h;
  float pw = w, ph = h;
  // The placement changes the sizes it is given, so copies go in. The screen alignment packs the
  // horizontal part in bits 3 to 5 and the vertical part in bits 0 to 2.
  ScreenPlace_ApplyRect(place, &x, &y, &pw, &ph, (alignScreen >> 3) & 7, alignScreen & 7);
  *outX = x;
  *outY = y;
}

// The element's size in virtual units by its type.
void ElemSize(int now, const hudelem_t &e, const hud_elem_draw_t &d, float *w, float *h) {
  *w = *h = 0.0f;
  // The text, font and scale in d must be filled in before this, as the width is measured from
  // them.
  if (IsTextType(e.type)) {
    if (e.type == HE_TYPE_LOCALIZED_VALUE && LocalizedValueHidden()) return;
    *w = static_cast<float>(UI_TextWidth(d.text, 0, d.font, d.textScale));
    *h = d.textScale * 48.0f;
  } else if (e.type == HE_TYPE_MATERIAL || e.type == HE_TYPE_CLOCK_DOWN || e.type == HE_TYPE_CLOCK_UP) {
    *w = static_cast<float>(e.width);
    *h = static_cast<float>(e.height);
    if (Running(now, e.scaleStartTime, e.scaleTime)) {
      // The size runs from the old one to the new: from a width of 20 to 60, halfway gives 20 + 40
      // * 0.5 = 40.
      const float f = Fraction(now, e.scaleStartTime, e.scaleTime);
      *w = static_cast<float>(e.fromWidth) + (*w - static_cast<float>(e.fromWidth)) * f;
      *h = static_cast<float>(e.fromHeight) + (*h - static_cast<float>(e.fromHeight)) * f;
    }
  } else if (e.type == HE_TYPE_WAYPOINT) {
    *w = static_cast<float>(e.width);
    *h = static_cast<float>(e.height);
  }
}

// Fills in the pixel box. Both ends of a move are placed on the screen first and blended in
// pixels, since each end may have its own alignment. The current size is used for both, so a move
// and a scaling can run together.
void ElemPosition(const screen_placement_t *place, int now, const hudelem_t &e, hud_elem_draw_t *d) {
  float vw, vh;
  ElemSize(now, e, *d, &vw, &vh);
  float x, y;
  PlaceBox(place, e.x, e.y, vw, vh, e.alignOrg, e.alignScreen, &x, &y);
  if (Running(now, e.moveStartTime, e.moveTime)) {
    float fx, fy;
    PlaceBox(place, e.fromX, e.fromY, vw, vh, e.fromAlignOrg, e.fromAlignScreen, &fx, &fy);
    const float f = Fraction(now, e.moveStartTime, e.moveTime);
    x = fx + (x - fx) * f;
    y = fy + (y - fy) * f;
  } else {
    // An element at rest sits on whole pixels. A moving one keeps its fractions, since rounding
    // would make it advance in steps.
    x = std::floor(x + 0.5f);
    y = std::floor(y + 0.5f);
  }
  // A second placement, at the origin, only turns the size into pixels; the point it returns is
  // dropped.
  float pw = vw, ph = vh, px = 0, py = 0;
  ScreenPlace_ApplyRect(place, &px, &py, &pw, &ph, (e.alignScreen >> 3) & 7, e.alignScreen & 7);
  d->x = x;
  d->y = y;
  d->w = pw;
  d->h = ph;
}

material_t *ConfigMaterial(int index) {
  char name[MAX_QPATH];
  // Index 0 stands for no material, and the callers take null as nothing to draw.
  if (index < 1 || index > 255) return nullptr;
  if (!CG_GetMaterialConfigString(index, name, sizeof(name))) name[0] = 0;
  return R_MaterialForHandle(R_RegisterMaterialHandle(name));
}

void DrawText(int localClientNum, const hudelem_t &e, const hud_elem_draw_t &d) {
  if (!d.text[0] || !d.font) return;
  const screen_placement_t *place = CL_ViewPlacement();
  const float s = FontPixelScale(d.font, d.textScale);
  const float xs = s * place->scaleVirtualToReal[0], ys = s * place->scaleVirtualToReal[1];
  // Text is drawn from its lower edge, whereas d.y is the top of the box.
  const float baseline = d.y + d.h;
  // Without a birth time there is no letter effect, and the plain draw is enough.
  if (!e.fxBirthTime) {
    CL_DrawTextPhysical(d.text, R_TEXT_ALL_CHARS, d.font, d.x, baseline, xs, ys, d.color, R_TEXT_STYLE_SHADOWED);
    return;
  }
  cgame_glob_t &cg = cgArray[localClientNum];
  // A birth ahead of the clock is brought back to now, so the text's age is not negative.
  const int birth = std::min(e.fxBirthTime, cg.time);
  CL_DrawTextPhysicalWithEffects(d.text, R_TEXT_ALL_CHARS, d.font, d.x, baseline, xs, ys, d.color,
                                 R_TEXT_STYLE_SHADOWED,
                                 R_MaterialForHandle(R_RegisterMaterialHandle("decode_characters")),
                                 R_MaterialForHandle(R_RegisterMaterialHandle("decode_characters_glow")), birth,
                                 e.fxLetterTime, e.fxDecayStartTime, e.fxDecayDuration);
  // The sounds' times stay within a day of now, so that the sound timing cannot overflow.
  const int64_t decay = int64_t{e.fxDecayStartTime} - birth;
  const bool sane = int64_t{cg.time} - birth < MAX_PULSE_SPAN && cg.time < INT_MAX - 2 * MAX_PULSE_SPAN &&
                    decay >= 0 && decay < MAX_PULSE_SPAN &&
                    e.fxLetterTime >= 0 && e.fxLetterTime < MAX_PULSE_LETTER_MS;
  // soundID indexes the array of sound times, so it is checked against the array's length. With
  // times out of bounds the text is still drawn, just without its sounds.
  if (sane && e.soundID >= 0 && e.soundID < static_cast<int>(sizeof(cg.pulseTextSoundTimes) / sizeof(int)))
    Con_PlayPulseTextSounds(static_cast<int>(decay), static_cast<int>(strlen(d.text)), birth, localClientNum, cg.time,
                            e.fxLetterTime, &cg.pulseTextSoundTimes[e.soundID]);
}

void DrawClock(int now, const hudelem_t &e, const hud_elem_draw_t &d) {
  char face[MAX_QPATH];
  if (e.materialIndex < 1 || e.materialIndex > 255) return;
  if (!CG_GetMaterialConfigString(e.materialIndex, face, sizeof(face))) return;
  char needle[MAX_QPATH + 8];
  // The hand's material is named after the face: a face called "dial" looks for "dialneedle". The
  // 8 extra bytes hold that ending.
  snprintf(needle, sizeof(needle), "%sneedle", face);
  // A clock running down shows the time left, one running up the time passed, so their hands turn
  // in opposite directions.
  const int64_t elapsed = e.type == HE_TYPE_CLOCK_DOWN ? int64_t{e.time} - now : int64_t{now} - e.time;
  // One turn takes the element's duration, or a minute when it has none.
  const int64_t turn = e.duration > 0 ? e.duration : 60000;
  // The whole turns are dropped in integers, before the cast to float could lose small steps of a
  // large time. With 15000 of 60000 ms the angle is 90.
  float angle = static_cast<float>(elapsed % turn) / static_cast<float>(turn) * 360.0f;
  angle = std::fmod(angle, 360.0f);
  // The remainder of a negative time is negative, so -90 is turned into 270.
  if (angle < 0.0f) angle += 360.0f;
  // The face goes first, so that the hand lies over it.
  R_AddCmdDrawStretchPic(d.x, d.y, d.w, d.h, 0, 0, 1, 1, d.color, R_MaterialForHandle(R_RegisterMaterialHandle(face)));
  R_AddCmdDrawStretchPicRotate(d.x, d.y, d.w, d.h, angle, d.color,
                               R_MaterialForHandle(R_RegisterMaterialHandle(needle)));
}

void SetProgress(int localClientNum, const hudelem_t &e) {
  const cgame_glob_t &cg = cgArray[localClientNum];
  // During a killcam the values stay as they were.
  if (cg.killcam.active) return;
  cg_hud_progress_t &p = cg_hudProgress[localClientNum];
  p.state = e.materialIndex;
  p.count = e.time;
  p.target = e.value;
  // The bar climbs by at most 0.005 a call but drops at once: from 0.40 towards 0.41 it takes
  // 0.405, then 0.41. The step is per call and not per time, so the climb's speed follows the
  // frame rate.
  if (p.target > p.fraction) p.fraction = std::min(p.target, p.fraction + 0.005f);
  else p.fraction = p.target;
}

// ---- waypoints ----

bool HidingShellshock(const cgame_glob_t &cg) {
  // A shellshock whose screen type is 0 does not hide the waypoints. The end time is summed in 64
  // bits, as start and duration together could pass the int range.
  return cg.shellshockParams && int64_t{cg.shellshockStartTime} + cg.shellshockDuration > cg.time &&
         cg.shellshockParams->screenType != 0;
}

const entity_state_t *SnapshotEntity(const cg_snapshot_t &snap, int number) {
  // The count is held within the array before it bounds the search.
  const int count = std::clamp(snap.numEntities, 0, CG_MAX_SNAPSHOT_ENTITIES);
  for (int i = 0; i < count; ++i)
    if (snap.entities[i].number == number) return &snap.entities[i];
  return nullptr;
}

// The waypoint's world point; false when it has none to show.
bool WaypointTarget(int localClientNum, const hudelem_t &e, float *out) {
  const cgame_glob_t &cg = cgArray[localClientNum];
  // Without a target entity the element's x, y and z are themselves the point in the world.
  if (e.targetEntNum == ENTITYNUM_NONE) {
    out[0] = e.x;
    out[1] = e.y;
    out[2] = e.z;
    return true;
  }
  if (e.targetEntNum < 0 || e.targetEntNum >= ENTITYNUM_NONE) return false;
  // The player whose state the snapshot holds gets no waypoint on himself.
  if (e.targetEntNum == cg.snap->ps.clientNum) return false;
  const entity_state_t *ent = SnapshotEntity(*cg.snap, e.targetEntNum);
  if (!ent) {
    // The server names the target: the warning is bounded.
    cg_hud_state_t &hs = cg_hudStates[localClientNum];
    // A negative span means the clock has gone back; the warning is then allowed at once instead
    // of waiting for the old time to come round again.
    const int64_t since = int64_t{cg.time} - hs.waypointWarnTime;
    if (!hs.waypointWarned || since >= WAYPOINT_WARN_INTERVAL_MS || since < 0) {
      hs.waypointWarned = 1;
      hs.waypointWarnTime = cg.time;
      Com_PrintWarning(CON_CHANNEL_CLIENT,
                       "DrawOffscreenViewableWaypoint(): targetEnt %i not in snapshot, may not be a "
                       "network-broadcasting entity.\n",
                       e.targetEntNum);
    }
    return false;
  }
  // When no current position can be had, the base point of the snapshot's movement stands in for
  // it.
  if (!CG_GetEntityPosition(localClientNum, e.targetEntNum, out)) {
    out[0] = ent->lerp.pos.trBase[0];
    out[1] = ent->lerp.pos.trBase[1];
    out[2] = ent->lerp.pos.trBase[2];
  }
  if (ent->eType == ET_PLAYER) {
    const int flags = ent->lerp.eFlags;
    // The point is raised from a player's origin by his stance. Prone is tested first, so it wins
    // when both bits are set.
    out[2] += (flags & EF_PRONE)       ? DvFloat("waypointPlayerOffsetProne", 30.0f)
              : (flags & EF_CROUCHING) ? DvFloat("waypointPlayerOffsetCrouch", 56.0f)
                                       : DvFloat("waypointPlayerOffsetStand", 74.0f);
  }
  return true;
}

float Dot(const float *a, const float *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The point on the screen (pixels); behind the viewer it is mirrored and pushed past the edge.
void ProjectToScreen(int localClientNum, const screen_placement_t *place, const float *point, float *sx, float *sy) {
  // The axes are forward, left and up, so the three dot products give the point's place as seen by
  // the viewer.
  const cg_frame_view_t &view = cg_frameViews[localClientNum];
  const float d[3] = {point[0] - view.viewOrigin[0], point[1] - view.viewOrigin[1], point[2] - view.viewOrigin[2]};
  float forward = Dot(d, view.viewAxis[0]);
  const float left = Dot(d, view.viewAxis[1]), up = Dot(d, view.viewAxis[2]);
  const bool behind = forward <= 0.001f;
  // Turning the sign keeps a point behind and to the left on the left; dividing by the negative
  // depth would swap the sides. The minimum keeps the division below finite.
  if (behind) forward = std::max(-forward, 0.001f);
  const float w = place->realViewportSize[0], h = place->realViewportSize[1];
  // cg_fov is taken as the width of a 4:3 view in degrees, hence the 0.75 for the height. At 65
  // tanY is about 0.478, and a 16:9 screen widens tanX to about 0.849.
  const float tanY = std::tan(DvFloat("cg_fov", 65.0f) * 0.5f * 0.0174532924f) * 0.75f;
  const float tanX = tanY * (h > 0.0f ? w / h : 4.0f / 3.0f);
  const float cx = w * 0.5f, cy = h * 0.5f;
  // Both signs are turned because left and up are positive in the view, while pixels grow to the
  // right and down.
  float ox = -(left / forward) / tanX * cx, oy = -(up / forward) / tanY * cy;
  if (behind) {
    // The larger offset in half screens, so 1 is the edge.
    const float reach = std::max(std::fabs(ox) / std::max(cx, 1.0f), std::fabs(oy) / std::max(cy, 1.0f));
    if (reach <= 0.0f) oy = h;  // straight behind: below the screen
    else if (reach < 1.01f) {
      // Stretching both offsets alike keeps the direction: offsets of 0.5 and 0.2 half screens
      // become 1.01 and 0.404, just outside, so a point behind cannot look as if it were in view.
      ox *= 1.01f / reach;
      oy *= 1.01f / reach;
    }
  }
  *sx = cx + ox;
  *sy = cy + oy;
}

// Clamps the point into the padded screen along the ray from the centre (with rounded corners);
// the distance it moved.
float ClampToScreen(const screen_placement_t *place, float *x, float *y) {
  const float sx = place->scaleVirtualToReal[0], sy = place->scaleVirtualToReal[1];
  const float mean = (sx + sy) * 0.5f;
  // The pads are widened by the pointer's distance and half its height, so that the pointer beyond
  // the icon fits as well. The defaults at a scale of 1 give 30 + 6 = 36, and minX becomes 103 +
  // 36 = 139.
  const float extra = DvFloat("waypointOffscreenPointerHeight", 12.0f) * mean * 0.5f +
                      DvFloat("waypointOffscreenPointerDistance", 30.0f) * mean;
  const float w = place->realViewportSize[0], h = place->realViewportSize[1];
  const float minX = DvFloat("waypointOffscreenPadLeft", 103.0f) * sx + extra;
  const float maxX = w - DvFloat("waypointOffscreenPadRight", 0.0f) * sx - extra;
  const float minY = DvFloat("waypointOffscreenPadTop", 0.0f) * sy + extra;
  const float maxY = h - DvFloat("waypointOffscreenPadBottom", 30.0f) * sy - extra;
  const float cx = w * 0.5f, cy = h * 0.5f;
  const float x0 = *x, y0 = *y;
  // The share of the way from the centre to the point that is kept; the edge met first gives the
  // smallest. On a 640 wide screen with minX 139, a point at x = -42 gives (139 - 320) / -362 =
  // 0.5, and its height offset is halved too.
  float t = 1.0f;
  const float dx = *x - cx, dy = *y - cy;
  if (*x < minX && dx != 0.0f) t = std::min(t, (minX - cx) / dx);
  if (*x > maxX && dx != 0.0f) t = std::min(t, (maxX - cx) / dx);
  if (*y < minY && dy != 0.0f) t = std::min(t, (minY - cy) / dy);
  if (*y > maxY && dy != 0.0f) t = std::min(t, (maxY - cy) / dy);
  // With pads so wide that an edge lies past the centre the share would be negative and throw the
  // point to the opposite side; it stays at the centre instead.
  t = std::max(t, 0.0f);
  *x = cx + dx * t;
  *y = cy + dy * t;
  if (CG_HudDvarBool("waypointOffscreenRoundedCorners", true)) {
    const float r = DvFloat("waypointOffscreenCornerRadius", 105.0f) * mean;
    // The nearest point of the rectangle that the corner circles' centres span. Only in a corner
    // do both coordinates differ from it.
    const float ccx = *x < minX + r ? minX + r : (*x > maxX - r ? maxX - r : *x);
    const float ccy = *y < minY + r ? minY + r : (*y > maxY - r ? maxY - r : *y);
    const bool inCorner = ccx != *x && ccy != *y;
    const float ex = *x - ccx, ey = *y - ccy;
    const float dist = std::sqrt(ex * ex + ey * ey);
    // Pulls the point onto the arc: with a radius of 105, an offset of 90 and 120 is 150 long and
    // shrinks to 63 and 84. This also catches points inside the straight edges but outside the
    // arc.
    if (inCorner && dist > r && dist > 0.0f) {
      *x = ccx + ex * r / dist;
      *y = ccy + ey * r / dist;
    }
    if (CG_HudDvarBool("waypointDebugDraw", false) && inCorner) {
      R_AddCmdDrawStretchPic(ccx - 2, ccy - 2, 4, 4, 0, 0, 1, 1, nullptr, nullptr);
      R_AddCmdDrawStretchPic(*x - 2, *y - 2, 4, 4, 0, 0, 1, 1, nullptr, nullptr);
    }
  }
  // Measured from the point as it came in, so it covers both the edge and the corner step. The
  // caller takes it as how far off the screen the target lies.
  const float mx = x0 - *x, my = y0 - *y;
  return std::sqrt(mx * mx + my * my);
}

void DrawOffscreenViewableWaypoint(int localClientNum, const hudelem_t &e, const float *color) {
  const cgame_glob_t &cg = cgArray[localClientNum];
  if (e.offscreenMaterialIdx < 1 || e.offscreenMaterialIdx > 255) return;
  char iconName[MAX_QPATH];
  if (!CG_GetMaterialConfigString(e.offscreenMaterialIdx, iconName, sizeof(iconName))) return;
  if (HidingShellshock(cg)) return;
  const player_state_t &ps = cg.snap->ps;
  // A strong vision effect hides these waypoints unless the player has the perk at that bit.
  if (ps.visionSetLerpRatio >= STRONG_VISION_RATIO && !(ps.perks & (1 << PERK_BIT_SHADES))) return;
  float target[3];
  if (!WaypointTarget(localClientNum, e, target)) return;
  const screen_placement_t *place = CL_ViewPlacement();
  const float sx = place->scaleVirtualToReal[0], sy = place->scaleVirtualToReal[1];
  const float mean = (sx + sy) * 0.5f;
  float x, y;
  ProjectToScreen(localClientNum, place, target, &x, &y);
  // Done before the clamping, so the shift cannot carry the icon out of the padded area. A
  // negative setting raises it.
  y += DvFloat("waypointTweakY", -17.0f) * sy;
  // Kept because the pointer's direction is that from the pinned icon to where the target really
  // is.
  const float rawX = x, rawY = y;
  const float clamped = ClampToScreen(place, &x, &y);
  float iconScale = 1.0f;
  if (clamped > 0.0f) {
    float pointerColor[4] = {color[0], color[1], color[2], color[3]};
    // The floor of 0.1 keeps the division below possible when the setting is 0.
    const float threshold = std::max(DvFloat("waypointOffscreenDistanceThresholdAlpha", 30.0f) * mean, 0.1f);
    // The pointer fades in as the target leaves the area: moved 15 pixels with a threshold of 30,
    // it has half the alpha.
    if (clamped < threshold) pointerColor[3] *= clamped / threshold;
    const float length = std::max(DvFloat("waypointOffscreenScaleLength", 500.0f) * mean, 0.001f);
    const float f = std::min(clamped / length, 1.0f);
    // The icon shrinks with the distance it was moved: with a smallest scale of 0.5 and 250 of 500
    // pixels it is 0.75. The default smallest scale of 1 leaves the size alone.
    iconScale = 1.0f + (DvFloat("waypointOffscreenScaleSmallest", 1.0f) - 1.0f) * f;
    // The distance moved is the length of this offset, so dividing by it gives a direction of
    // length 1.
    const float dx = (rawX - x) / clamped, dy = (rawY - y) / clamped;
    const float dist = DvFloat("waypointOffscreenPointerDistance", 30.0f) * mean;
    const float pw = DvFloat("waypointOffscreenPointerWidth", 25.0f) * sx;
    const float ph = DvFloat("waypointOffscreenPointerHeight", 12.0f) * sy;
    const float px = x + dx * dist, py = y + dy * dist;
    // The quarter turn makes up the zero angle, as y grows downwards: right is 90, down 180 and
    // left 270. The next line brings negative angles into the circle.
    float angle = std::atan2(dy, dx) * 57.2957795f + 90.0f;
    angle = std::fmod(angle + 360.0f, 360.0f);
    R_AddCmdDrawStretchPicRotate(px - pw * 0.5f, py - ph * 0.5f, pw, ph, angle, pointerColor,
                                 R_MaterialForHandle(R_RegisterMaterialHandle("hud_offscreenobjectivepointer")));
  }
  const cg_frame_view_t &view = cg_frameViews[localClientNum];
  const float tx = target[0] - view.viewOrigin[0], ty = target[1] - view.viewOrigin[1],
              tz = target[2] - view.viewOrigin[2];
  // This is the distance in the world from the viewer; the scale above came from the distance on
  // the screen.
  const float distance = std::sqrt(tx * tx + ty * ty + tz * tz);
  const float nearD = DvFloat("waypointDistScaleRangeMin", 1000.0f), farD = DvFloat("waypointDistScaleRangeMax", 3000.0f);
  const float smallest = DvFloat("waypointDistScaleSmallest", 0.8f);
  float distScale = 1.0f;
  // Between the two ranges the size falls evenly: at 2000 with 1000, 3000 and 0.8 it is 1 - 0.2 *
  // 0.5 = 0.9. The test that the far range lies beyond the near one guards the division.
  if (distance >= farD) distScale = smallest;
  else if (distance > nearD && farD > nearD) distScale = 1.0f + (smallest - 1.0f) * (distance - nearD) / (farD - nearD);
  const float iw = DvFloat("waypointIconWidth", 36.0f) * sx * distScale * iconScale;
  const float ih = DvFloat("waypointIconHeight", 36.0f) * sy * distScale * iconScale;
  R_AddCmdDrawStretchPic(x - iw * 0.5f, y - ih * 0.5f, iw, ih, 0, 0, 1, 1, color,
                         R_MaterialForHandle(R_RegisterMaterialHandle(iconName)));
  // The element's text, centred above the icon.
  const hud_font_row_t *row = FontRow(e.font);
  // The icon is already drawn by now, so a bad font or scale costs only the text. The negated
  // range turns a NaN away as well.
  if (!row || !(e.fontScale >= 0.0f && e.fontScale <= MAX_FONT_SCALE)) return;
  char text[MAX_VALUE_TEXT];
  BuildText(localClientNum, e, text, sizeof(text));
  if (!text[0]) return;
  // The text shrinks with the world distance like the icon, but not with the off-screen scale.
  const float scale = e.fontScale * row->factor * distScale;
  font_t *font = PickFont(place, *row, scale);
  if (!font) return;
  const float ps2 = FontPixelScale(font, scale);
  const float width = static_cast<float>(UI_TextWidth(text, 0, font, scale)) * sx;
  const int style = (e.flags & HE_FLAG_SHADOWED)         ? R_TEXT_STYLE_SHADOWED
                    : (e.flags & HE_FLAG_SHADOWED_MORE) ? R_TEXT_STYLE_SHADOWED_MORE
                                                         : 0;
  float textColor[4];
  if (e.flags & HE_FLAG_WAYPOINT_GLOW_TEXT) {
    CG_HudElemGetColor(e.glowColor, textColor);
    // Glow text keeps its own alpha and does not follow the element's fade until that reaches 0,
    // where DrawHudElem no longer calls this.
    textColor[3] *= color[3] > 0.0f ? 1.0f : 0.0f;
  } else {
    memcpy(textColor, color, sizeof(textColor));
  }
  // Centred on the icon, with its lower edge 15 scaled units above the icon's top.
  R_AddCmdDrawText(text, R_TEXT_ALL_CHARS, font, x - width * 0.5f, y - ih * 0.5f - 15.0f * sy * distScale,
                   ps2 * sx, ps2 * sy, 0, textColor, style);
}

void DrawHudElem(int localClientNum, const hudelem_t &e) {
  const int now = cgArray[localClientNum].time;
  float color[4];
  ElemColor(now, e, color);
  // Handled before the box is figured, since a waypoint's coordinates may be a point in the world.
  if (e.type == HE_TYPE_WAYPOINT) {
    if (color[3] > 0.0f) DrawOffscreenViewableWaypoint(localClientNum, e, color);
    return;
  }
  // Comes before the alpha test, so an invisible progress element still updates the values the
  // meter reads.
  if (e.type == HE_TYPE_PROGRESS) {
    SetProgress(localClientNum, e);
    return;
  }
  if (color[3] <= 0.0f) return;
  const screen_placement_t *place = CL_ViewPlacement();
  // Zeroed, so a picture or clock goes on with an empty text and no font.
  hud_elem_draw_t d{};
  memcpy(d.color, color, sizeof(d.color));
  if (IsTextType(e.type)) {
    const hud_font_row_t *row = FontRow(e.font);
    if (!row || !(e.fontScale >= 0.0f && e.fontScale <= MAX_FONT_SCALE)) return;
    d.textScale = e.fontScale * row->factor;
    d.font = PickFont(place, *row, d.textScale);
    // Must come before ElemPosition, which measures this text with the font chosen above.
    BuildText(localClientNum, e, d.text, sizeof(d.text));
  }
  ElemPosition(place, now, e, &d);
  if (IsTextType(e.type)) {
    // The label would still be in the text even though the value is empty, so the draw itself has
    // to be skipped.
    if (e.type == HE_TYPE_LOCALIZED_VALUE && LocalizedValueHidden()) return;
    DrawText(localClientNum, e, d);
  } else if (e.type == HE_TYPE_MATERIAL) {
    material_t *material = ConfigMaterial(e.materialIndex);
    if (material) R_AddCmdDrawStretchPic(d.x, d.y, d.w, d.h, 0, 0, 1, 1, d.color, material);
  } else if (e.type == HE_TYPE_CLOCK_DOWN || e.type == HE_TYPE_CLOCK_UP) {
    DrawClock(now, e, d);
  }
}

// The elements of both arrays, each read to its first free slot, ordered by sort.
int GatherElems(const player_state_t &ps, const hudelem_t **out) {
  int count = 0;
  // The first free slot ends an array: elements behind a gap are not seen. The list holds pointers
  // into the player state and is valid only as long as that snapshot is.
  for (const hudelem_t *array : {ps.hudElemsA, ps.hudElemsB})
    for (int i = 0; i < MAX_HUDELEMS && array[i].type != HE_TYPE_FREE; ++i) out[count++] = &array[i];
  // Lower keys are drawn first and so lie beneath. The sort is not stable, so elements with equal
  // keys have no promised order.
  std::sort(out, out + count, [](const hudelem_t *a, const hudelem_t *b) { return a->sort < b->sort; });
  return count;
}

}  // namespace

void CG_HudElemRegisterDvars() {
  // Sizes and lengths have FLT_MIN as their lowest value, which keeps them above zero. The
  // defaults given here are repeated as fallbacks where the settings are read, so change both
  // together.
  const float big = DVAR_FLOAT_UNBOUNDED;
  Dvar_RegisterBool("waypointDebugDraw", false, 0, "");
  Dvar_RegisterFloat("waypointIconWidth", 36, FLT_MIN, big, 0, "Width of the offscreen pointer.");
  Dvar_RegisterFloat("waypointIconHeight", 36, FLT_MIN, big, 0, "Height of the offscreen pointer.");
  Dvar_RegisterFloat("waypointOffscreenPointerWidth", 25, FLT_MIN, big, 0, "Width of the offscreen pointer.");
  Dvar_RegisterFloat("waypointOffscreenPointerHeight", 12, FLT_MIN, big, 0, "Height of the offscreen pointer.");
  Dvar_RegisterFloat("waypointOffscreenPointerDistance", 30, FLT_MIN, big, 0,
                     "Distance from the center of the offscreen objective icon to the center its arrow.");
  Dvar_RegisterFloat("waypointOffscreenDistanceThresholdAlpha", 30, 0, big, 0,
                     "Distance from the threshold over which offscreen objective icons lerp their alpha.");
  Dvar_RegisterFloat("waypointOffscreenPadLeft", 103, 0, big, 0, "Offset from the edge.");
  Dvar_RegisterFloat("waypointOffscreenPadRight", 0, 0, big, 0, "Offset from the edge.");
  Dvar_RegisterFloat("waypointOffscreenPadTop", 0, 0, big, 0, "Offset from the edge.");
  Dvar_RegisterFloat("waypointOffscreenPadBottom", 30, 0, big, 0, "Offset from the edge.");
  Dvar_RegisterBool("waypointOffscreenRoundedCorners", true, 0,
                    "Off-screen icons take rounded corners when true.  90-degree corners when false.");
  Dvar_RegisterFloat("waypointOffscreenCornerRadius", 105, 0, big, 0, "Size of the rounded corners.");
  Dvar_RegisterFloat("waypointOffscreenScaleLength", 500, FLT_MIN, big, 0,
                     "How far the offscreen icon scale travels from full to smallest scale.");
  Dvar_RegisterFloat("waypointOffscreenScaleSmallest", 1, 0, big, 0, "Smallest scale that the offscreen effect uses.");
  Dvar_RegisterFloat("waypointDistScaleRangeMin", 1000, 0, big, 0,
                     "Distance from player that icon distance scaling starts.");
  Dvar_RegisterFloat("waypointDistScaleRangeMax", 3000, 0, big, 0, "Distance from player that icon distance scaling ends.");
  Dvar_RegisterFloat("waypointDistScaleSmallest", 0.8f, 0, big, 0, "Smallest scale that the distance effect uses.");
  Dvar_RegisterFloat("waypointSplitscreenScale", 1.8f, 0.1f, big, 0,
                     "Scale applied to waypoint icons in splitscreen views.");
  Dvar_RegisterFloat("waypointTweakY", -17, -big, big, 0, "");
  Dvar_RegisterFloat("hudElemPausedBrightness", 0.4f, 0, 1, 0x80, "Brightness of the hudelems when the game is paused.");
  Dvar_RegisterFloat("waypointPlayerOffsetProne", 30, 0, big, 0x80,
                     "For waypoints pointing to players, how high to offset off of their origin when they are prone.");
  Dvar_RegisterFloat(
      "waypointPlayerOffsetCrouch", 56, 0, big, 0x80,
      "For waypoints pointing to players, how high to offset off of their origin when they are crouching.");
  Dvar_RegisterFloat(
      "waypointPlayerOffsetStand", 74, 0, big, 0x80,
      "For waypoints pointing to players, how high to offset off of their origin when they are standing.");
}

// Also used for the glow colour, so both darken alike. Only red, green and blue are dimmed: alpha
// stays, and a pause cannot make an element fail the tests for visibility.
void CG_HudElemGetColor(const hudelem_color_t &bytes, float *out) {
  ColorBytesToFloats(bytes, out);
  if (!GamePaused()) return;
  const float brightness = DvFloat("hudElemPausedBrightness", 0.4f);
  for (int i = 0; i < 3; ++i) out[i] *= brightness;
}

void CG_GetHudElemString(int index, char *out, int size, int localClientNum) {
  if (size <= 0) return;
  out[0] = 0;
  // Index 0 means no string, so an unset label or text comes out empty.
  if (index < 1 || index >= MAX_LOCALIZED_STRINGS) return;
  const char *reference = CL_GetConfigString(CS_LOCALIZED_STRINGS + index);
  if (!reference || !reference[0]) return;
  // The translation is copied before the bindings are expanded, and is cut at 1023 letters.
  char translated[1024];
  I_strncpyz(translated, UI_TranslateString(reference), sizeof(translated));
  ExpandBindings(translated, localClientNum, out, size);
}

// For text that comes as a string rather than an index; the centre print passes through here. The
// name goes to the localizer along with the message, and a failed translation gives an empty text.
void CG_TranslateHudElemString(int localClientNum, const char *name, const char *text, char *out, int size) {
  if (size <= 0) return;
  out[0] = 0;
  if (!text || !text[0]) return;
  const char *translated = Loc_LocalizeMessage(text, name, 0);
  char copy[1024];
  I_strncpyz(copy, translated ? translated : "", sizeof(copy));
  ExpandBindings(copy, localClientNum, out, size);
}

// Expands the bindings without translating. The output must not be the input's buffer, as it is
// cleared first.
void CG_ExpandKeyBindingText(const char *text, char *out, int size, int localClientNum) {
  if (size <= 0) return;
  ExpandBindings(text ? text : "", localClientNum, out, size);
}

void CG_DrawHudElems(int localClientNum, int foreground) {
  CG_HudRecordCall("CG_DrawHudElems", foreground, nullptr);
  const cgame_glob_t &cg = cgArray[localClientNum];
  if (!cg.snap) return;
  const hudelem_t *elems[MAX_ELEMS];
  const int count = GatherElems(cg.snap->ps, elems);
  // Either state is enough: the predicted one may know of the death before the snapshot does, and
  // the snapshot's covers the reverse.
  const bool dead = cg.predictedPlayerState.pm_type >= PM_DEAD_FIRST || cg.snap->ps.pm_type >= PM_DEAD_FIRST;
  const bool menuOpen = uiInfoArray.openMenuCount > 0;
  for (int i = 0; i < count; ++i) {
    const hudelem_t &e = *elems[i];
    if ((e.flags & HE_FLAG_HIDE_WHEN_DEAD) && dead) continue;
    // Each element belongs to one of the two passes, so a frame needs a call with foreground zero
    // and one with it set to show them all.
    if (((e.flags & HE_FLAG_FOREGROUND) != 0) != (foreground != 0)) continue;
    if ((e.flags & HE_FLAG_HIDE_WHEN_IN_MENU) && menuOpen) continue;
    DrawHudElem(localClientNum, e);
  }
}

void CG_AddHudElemWaypoints(int localClientNum) {
  const cgame_glob_t &cg = cgArray[localClientNum];
  if (!cg.snap) return;
  const hudelem_t *elems[MAX_ELEMS];
  const int count = GatherElems(cg.snap->ps, elems);
  for (int i = 0; i < count; ++i) {
    const hudelem_t &e = *elems[i];
    if (e.type != HE_TYPE_WAYPOINT) continue;
    char name[MAX_QPATH];
    // Elements with an off-screen icon are drawn on the screen instead.
    if (e.offscreenMaterialIdx >= 1 && e.offscreenMaterialIdx <= 255 &&
        CG_GetMaterialConfigString(e.offscreenMaterialIdx, name, sizeof(name)))
      continue;
    material_t *material = ConfigMaterial(e.materialIndex);
    if (!material) continue;
    fx_sprite_t sprite{};
    sprite.material = material;
    sprite.pos[0] = e.x;
    sprite.pos[1] = e.y;
    sprite.pos[2] = e.z;
    ElemColor(cg.time, e, sprite.color);
    // A sprite has one size, taken from the height; the width is not used. It is scaled over time
    // in the same way as in ElemSize.
    float size = static_cast<float>(e.height);
    if (Running(cg.time, e.scaleStartTime, e.scaleTime))
      size = static_cast<float>(e.fromHeight) + (size - static_cast<float>(e.fromHeight)) *
                                                    Fraction(cg.time, e.scaleStartTime, e.scaleTime);
    // The value chooses how the size is meant: above 0 the sprite keeps its size on the screen,
    // and a height of 100 gives a radius of 0.43. Otherwise the height itself is the radius.
    if (e.value > 0.0f) {
      sprite.radius = size * 0.0043f;
      sprite.flags = FX_SPRITE_SCREEN_SIZE;
    } else {
      sprite.radius = size;
    }
    FX_SpriteAdd(&sprite);
  }
}
