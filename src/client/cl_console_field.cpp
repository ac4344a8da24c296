// One-line edit fields: the editing keys and characters, clipboard paste, scrolling and drawing;
// the chat field's keys; the console's toggle.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "client/client.h"
#include "gfx/gfx_public.h"
#include "sys/sys_public.h"
#include "ui/ui_public.h"
#include "universal/universal_public.h"

// Keeps one-line text fields editable, scrolled and drawn, for both the console line and the
// per-client chat line. Key and character events change the buffer and cursor, then
// Field_AdjustScroll restores the rule that the cursor lies within the text and within the visible
// width. Field_Draw starts from the scroll offset that this left behind. Editing and drawing share
// FieldFont, so letters are measured at the scale they are drawn in. The overstrike flag is kept
// per client rather than per field, so one client's console and chat lines share it.
field_t g_consoleField;
chat_field_t chatField[1];
bool g_overstrikeMode[1];

namespace {
constexpr int KEYCATCH_CHAT = 0x20;
// One byte of the buffer is reserved for the terminating zero.
constexpr int FIELD_MAX_CHARS = FIELD_BUFFER - 1;
constexpr int kNoScale = 5;  // placement mode that keeps real pixels

bool KeyDown(int localClientNum, int key) { return clKeys[localClientNum].keys[key].down != 0; }

bool IsWordLetter(char c) { return isalnum(static_cast<unsigned char>(c)) != 0; }

// The two 48s cancel, so drawScale is charHeight times the vertical scale over the font's pixel
// height: 16 at scale 1.5 with a 24-pixel font gives 1.0. It is 0 when there is no usable font.
// Fixed-size fields use con_font and carry the horizontal scale separately in widthScale.
font_t *FieldFont(const screen_placement_t *place, const field_t *field, float *drawScale, float *widthScale) {
  const float vertical = place ? place->scaleVirtualToReal[1] : 1.0f;
  const float s = field->charHeight / 48.0f * vertical;
  font_t *font;
  *widthScale = 1;
  if (field->fixedSize) {
    font = con_font;
    if (place) *widthScale = place->scaleVirtualToReal[0];
  } else {
    font = UI_PickFont(place, 0, field->charHeight / 48.0f);
  }
  *drawScale = font && font->pixelHeight > 0 ? s * 48.0f / static_cast<float>(font->pixelHeight) : 0.0f;
  return font;
}

// The count of zero is answered here because R_TextWidth is called elsewhere with 0 to measure a
// whole string.
float FieldTextWidth(const char *text, int letters, const font_t *font, float scale, float widthScale) {
  if (!font || letters <= 0) return 0;
  return static_cast<float>(R_TextWidth(text, letters, font)) * scale * widthScale;
}

// Skips colour codes, a caret followed by a digit: "^1ab" counts 2 letters, while a caret before
// anything else counts as a letter.
int PrintableLetters(const char *text) {
  int letters = 0;
  for (const char *p = text; *p; ++p) {
    if (p[0] == '^' && p[1] >= '0' && p[1] <= '9') {
      ++p;
      continue;
    }
    ++letters;
  }
  return letters;
}

void CloseChat(int localClientNum) {
  clientUIActives[localClientNum].keyCatchers &= ~KEYCATCH_CHAT;
  Field_Clear(&chatField[localClientNum].field);
}
}  // namespace

// Empties the text but leaves widthInPixels, charHeight and fixedSize alone, so a cleared field
// keeps its layout.
void Field_Clear(field_t *field) {
  memset(field->buffer, 0, sizeof(field->buffer));
  field->cursor = 0;
  field->scroll = 0;
  field->drawWidth = FIELD_BUFFER;
}

// Text that fits is shown from its start. Otherwise the scroll first moves back while the whole
// tail still fits, so deletions leave no gap at the right, and then moves to keep the cursor
// visible. With 10-pixel letters, a 55-pixel field and the cursor at the end of 10 letters, scroll
// becomes 5 and drawWidth 5; after Home both loops yield scroll 0 and drawWidth 5.
void Field_AdjustScroll(const screen_placement_t *place, field_t *field) {
  float scale, widthScale;
  const font_t *font = FieldFont(place, field, &scale, &widthScale);
  const int length = static_cast<int>(strlen(field->buffer));
  field->cursor = std::clamp(field->cursor, 0, length);
  const float fieldWidth = static_cast<float>(field->widthInPixels);
  if (!font || FieldTextWidth(field->buffer, length, font, scale, widthScale) < fieldWidth) {
    field->scroll = 0;
    field->drawWidth = PrintableLetters(field->buffer);
    return;
  }
  field->scroll = std::clamp(field->scroll, 0, length);
  while (field->scroll > 0 &&
         FieldTextWidth(field->buffer + field->scroll - 1, length - field->scroll + 1, font, scale, widthScale) <
             fieldWidth)
    --field->scroll;
  if (field->cursor < field->scroll) field->scroll = field->cursor;
  while (field->scroll < field->cursor &&
         FieldTextWidth(field->buffer + field->scroll, field->cursor - field->scroll, font, scale, widthScale) >=
             fieldWidth)
    ++field->scroll;
  field->drawWidth = field->cursor - field->scroll;
  while (field->scroll + field->drawWidth < length &&
         FieldTextWidth(field->buffer + field->scroll, field->drawWidth + 1, font, scale, widthScale) < fieldWidth)
    ++field->drawWidth;
}

// Pasting goes through Field_CharEvent byte by byte, so the length limit and overstrike mode apply
// as if typed. The unsigned cast keeps bytes above 127 inside the accepted range of 32 to 255. The
// clipboard text belongs to this function, which frees it.
void Field_Paste(int localClientNum, const screen_placement_t *place, field_t *field) {
  char *text = Sys_GetClipboardData();
  if (!text) return;
  for (const char *p = text; *p; ++p) Field_CharEvent(field, localClientNum, place, static_cast<unsigned char>(*p));
  Z_Free(text);
}

// Returns true when the text may have changed, which the console uses to mark its matches as
// changed; pure cursor movement returns false.
bool Field_KeyDownEvent(field_t *field, int localClientNum, const screen_placement_t *place, int key) {
  const bool ctrl = KeyDown(localClientNum, K_CTRL);
  const bool shift = KeyDown(localClientNum, K_SHIFT);
  const int length = static_cast<int>(strlen(field->buffer));
  bool changed = false;
  // Tested first, since a plain Insert further down toggles overstrike mode.
  if ((key == K_INS || key == K_KP_INS) && shift) {
    Field_Paste(localClientNum, place, field);
    if (cls.uiStarted) Field_AdjustScroll(place, field);
    return true;
  }
  if (key == K_DEL) {
    if (field->cursor < length) {
      // The moved count includes the terminator: deleting at 1 in "abcd" moves 3 bytes, 'c', 'd'
      // and the zero.
      memmove(field->buffer + field->cursor, field->buffer + field->cursor + 1,
              static_cast<size_t>(length - field->cursor));
      changed = true;
    }
  } else if (key == K_RIGHTARROW) {
    if (field->cursor < length) ++field->cursor;
    // Lands on the start of the next word: in "ab cd" the cursor goes from 0 to 3.
    if (ctrl) {
      while (field->cursor < length && IsWordLetter(field->buffer[field->cursor])) ++field->cursor;
      while (field->cursor < length && !IsWordLetter(field->buffer[field->cursor])) ++field->cursor;
    }
  } else if (key == K_LEFTARROW) {
    if (field->cursor > 0) --field->cursor;
    // Stops at a word's first letter: in "ab cd" the cursor goes from 5 to 3, then to 0.
    if (ctrl)
      while (field->cursor > 0 && IsWordLetter(field->buffer[field->cursor - 1])) --field->cursor;
    if (field->scroll > field->cursor) field->scroll = field->cursor;
  } else if (key == K_HOME || (ctrl && tolower(key) == 'a')) {
    field->cursor = 0;
  } else if (key == K_END || (ctrl && tolower(key) == 'e')) {
    field->cursor = length;
  } else if (key == K_INS) {
    g_overstrikeMode[localClientNum] = !g_overstrikeMode[localClientNum];
  }
  if (cls.uiStarted) Field_AdjustScroll(place, field);
  return changed;
}

// Same return rule as Field_KeyDownEvent. A rejected character returns early and leaves the field
// untouched; paste also returns early, because each pasted character has already adjusted the
// scroll.
bool Field_CharEvent(field_t *field, int localClientNum, const screen_placement_t *place, int character) {
  const int length = static_cast<int>(strlen(field->buffer));
  bool changed = false;
  switch (character) {
    case 22:  // ctrl-v
      Field_Paste(localClientNum, place, field);
      return true;
    case 3:  // ctrl-c
      Field_Clear(field);
      return true;
    case 8:  // backspace
      if (field->cursor > 0) {
        // The extra byte carries the terminator along: "abcd" with the cursor at 2 becomes "acd".
        memmove(field->buffer + field->cursor - 1, field->buffer + field->cursor,
                static_cast<size_t>(length - field->cursor + 1));
        --field->cursor;
        if (field->cursor < field->scroll) --field->scroll;
        changed = true;
      }
      break;
    case 1:  // ctrl-a
      field->cursor = field->scroll = 0;
      break;
    case 5:  // ctrl-e
      field->cursor = length;
      break;
    default:
      if (character < 32 || character > 255) return false;
      if (g_overstrikeMode[localClientNum]) {
        // Overstrike can lengthen the text only at its end, so the cursor is what must stay below
        // the limit here, not the length.
        if (field->cursor >= FIELD_MAX_CHARS) return false;
        field->buffer[field->cursor] = static_cast<char>(character);
      } else {
        if (length >= FIELD_MAX_CHARS) return false;
        memmove(field->buffer + field->cursor + 1, field->buffer + field->cursor,
                static_cast<size_t>(length - field->cursor + 1));
        field->buffer[field->cursor] = static_cast<char>(character);
      }
      ++field->cursor;
      // length is still the old length, so this is true just when the character was added at the
      // end. Overstrike needs the new terminator there, having written over the old one.
      if (field->cursor > length) field->buffer[field->cursor] = 0;
      changed = true;
      break;
  }
  Field_AdjustScroll(place, field);
  return changed;
}

// Fields draw in white whatever colour is asked, as the aligned cursor text does.
void Field_Draw(field_t *field, int localClientNum, float x, float y, int horzAlign, int vertAlign,
                [[maybe_unused]] const float *color) {
  const screen_placement_t *place = CL_FullScreenPlacement();
  float scale, widthScale;
  font_t *font = FieldFont(place, field, &scale, &widthScale);
  if (!font) return;
  const int length = static_cast<int>(strlen(field->buffer));
  // The clamp works on a local copy, so drawing never alters the field; the cursor position passed
  // on is relative to the first visible letter.
  const int scroll = std::clamp(field->scroll, 0, length);
  const char cursor = g_overstrikeMode[localClientNum] ? '_' : '|';
  const char *text = field->buffer + scroll;
  const int maxChars = FIELD_MAX_CHARS - scroll, cursorPos = field->cursor - scroll;
  if (field->fixedSize) {
    // The console's line draws in real pixels at the font's own size.
    CL_DrawTextAlignedWithCursor(place, text, maxChars, font, x, y + static_cast<float>(font->pixelHeight), 1, 1,
                                 kNoScale, kNoScale, 0, cursorPos, cursor);
    return;
  }
  // The letters keep the field's vertical scale on both axes, as the scrolling measures them.
  CL_DrawTextAlignedWithCursor(place, text, maxChars, font, x, y, scale / place->scaleVirtualToReal[0],
                               scale / place->scaleVirtualToReal[1], horzAlign, vertAlign, 0, cursorPos, cursor);
}

void CL_ChatFieldKey(int localClientNum, int key) {
  chat_field_t &chat = chatField[localClientNum];
  if (key == K_ESCAPE) {
    CloseChat(localClientNum);
    return;
  }
  if (key == K_ENTER || key == K_KP_ENTER) {
    // An empty line, or one entered while the client is not active, is dropped, and the chat
    // closes either way. The longest wrapping, with say_team, adds 13 characters, well within the
    // 32 spare bytes.
    if (chat.field.buffer[0] && CL_State(localClientNum) == CA_ACTIVE) {
      char command[FIELD_BUFFER + 32];
      snprintf(command, sizeof(command), "%s \"\x15%s\"\n", chat.teamChat ? "say_team" : "say", chat.field.buffer);
      CL_QueueReliableCommand(command);
    }
    CloseChat(localClientNum);
    return;
  }
  Field_KeyDownEvent(&chat.field, localClientNum, CL_FullScreenPlacement(), key);
}

void CL_ChatFieldKeyEvent(int localClientNum, int key) { CL_ChatFieldKey(localClientNum, key); }

void CL_ChatFieldCharEvent(int localClientNum, int character) {
  Field_CharEvent(&chatField[localClientNum].field, localClientNum, CL_FullScreenPlacement(), character);
}

void Con_ToggleConsole() {
  Field_Clear(&g_consoleField);
  Con_CancelSelection();
  Con_ResetInputField();
  // Bit 1 is the one Con_DrawInput tests before drawing. Clearing outputVisible makes the console
  // open with just its input line.
  clientUIActives[0].keyCatchers ^= 1;
  con.outputVisible = false;
}

void Con_ToggleFullSize() { con.outputVisible = !con.outputVisible; }
bool Con_IsFullSize() { return con.outputVisible; }
