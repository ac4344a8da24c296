// Menu text translation: references to display text, the mark of untranslated references, and
// the numbered placeholders "&&1" to "&&9".
#include <cstdio>
#include <cstring>

#include "ui/ui_local.h"

namespace {
// UI_TranslateString's fallback paths share this buffer, so each one overwrites the text an
// earlier one returned.
char g_result[1024];
int g_glyphClockStart = -1;
}  // namespace

const char *UI_TranslateString(const char *reference) {
  if (!reference) return "";
  bool untranslated = false;
  if (reference[0] == LOC_TRANSLATE_OFF) {
    ++reference;
    untranslated = true;
  }
  // A marked reference skips the lookup and takes the same fallback as one whose lookup gives
  // null.
  if (!untranslated)
    if (const char *text = Loc_GetLocalizedString(reference)) return text;
  if (!Dvar_GetBoolByName("loc_warnings")) {
    snprintf(g_result, sizeof(g_result), "%s", reference);
    return g_result;
  }
  if (Dvar_GetBoolByName("loc_warningsAsErrors"))
    Com_ErrorPopup(ERR_LOCALIZATION, "Could not translate string \"%s\"", reference);
  else Com_Printf(CON_CHANNEL_UI, "WARNING: Could not translate string \"%s\"\n", reference);
  snprintf(g_result, sizeof(g_result), "^1UNLOCALIZED(^7%s^1)^7", reference);
  return g_result;
}

void UI_AlternateGlyphs(char *text, int size) {
  if (Dvar_GetIntByName("loc_language") == LANGUAGE_KOREAN) return;
  const int now = Sys_Milliseconds();
  if (g_glyphClockStart < 0) g_glyphClockStart = now;
  // Swaps only in the last 199 ms of each second since the first call: 1850 ms elapsed gives 850
  // and swaps, 2100 gives 100 and returns. Nothing is swapped back here, so the text must be
  // rebuilt between calls.
  if ((now - g_glyphClockStart) % 1000 <= 800) return;
  for (int i = 0; i < size && text[i]; ++i) {
    if (text[i] == 0x10) text[i] = static_cast<char>(0xBC);
    else if (text[i] == 0x11) text[i] = static_cast<char>(0xBD);
  }
}

const char *UI_ReplaceLocArgs(const char *text, const loc_args_t *args, char *out, int size) {
  if (size <= 0) return out;
  if (!strstr(text, "&&")) {
    snprintf(out, static_cast<size_t>(size), "%s", text);
    return out;
  }
  out[0] = 0;
  int n = 0;
  const int count = args ? args->count : 0;
  for (const char *p = text; *p && n < size - 1;) {
    // A number above count stays as literal text: with one argument, "&&2" is copied unchanged.
    // The tests run left to right, so p[2] is read only after two ampersands and never past the
    // terminator.
    if (p[0] == '&' && p[1] == '&' && p[2] >= '1' && p[2] <= '9' && p[2] - '0' <= count) {
      const char *arg = args->texts[p[2] - '1'];
      // Argument text is not rescanned, so an "&&1" inside it stays literal; a null argument
      // inserts nothing.
      for (const char *a = arg ? arg : ""; *a && n < size - 1; ++a) out[n++] = *a;
      p += 3;
      continue;
    }
    out[n++] = *p++;
  }
  out[n] = 0;
  UI_AlternateGlyphs(out, size);
  return out;
}

namespace {
const char *ReplaceIntoTemp(const char *text, const loc_args_t &args) {
  char buffer[1024];
  UI_ReplaceLocArgs(text, &args, buffer, sizeof(buffer));
  // buffer ends with this call, so its address must not be returned directly.
  return va("%s", buffer);
}
}  // namespace

const char *UI_TranslateWithArg(const char *text, const char *arg) {
  loc_args_t args{1, {arg}};
  return ReplaceIntoTemp(text, args);
}

const char *UI_TranslateWithIntArg(const char *text, int value) {
  // With a 32-bit int the longest value, -2147483648, needs 12 bytes including the terminator.
  char number[16];
  snprintf(number, sizeof(number), "%d", value);
  loc_args_t args{1, {number}};
  return ReplaceIntoTemp(text, args);
}

const char *UI_TranslateWithTwoIntArgs(const char *text, int value1, int value2) {
  char first[16], second[16];
  snprintf(first, sizeof(first), "%d", value1);
  snprintf(second, sizeof(second), "%d", value2);
  loc_args_t args{2, {first, second}};
  return ReplaceIntoTemp(text, args);
}
