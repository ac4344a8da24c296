// Localization: the language table and dvars, choosing the language from the content present,
// translating references and assembling messages from translated and untranslated segments.
#include "universal/localize.h"

#include <cstring>

#include "universal/universal_public.h"

// Keeps the current language, records which languages have content, and turns references into
// display text. Loc_InitLanguage probes the search path, loads the string files and, if the chosen
// language is absent, takes the lowest index that is present. Loc_TranslateExeString and
// Loc_LocalizeMessage both look texts up through Loc_GetLocalizedString and build what they must
// in static buffers, so callers only borrow the results. Letter decoding depends on the flag set
// by Loc_SetLanguageDvars, which therefore has to run first.
const dvar_t *loc_language;
const dvar_t *loc_forceEnglish;
const dvar_t *loc_translate;
const dvar_t *loc_warnings;
const dvar_t *loc_warningsAsErrors;

namespace {
// The order must match loc_language_t: LANGUAGE_KOREAN is 8 and index 8 is "korean". The archived
// loc_language dvar stores this index, so moving an entry changes what saved settings mean.
const char *const g_languageNames[MAX_LANGUAGES] = {
    "english", "french",    "german",   "italian", "spanish", "british", "russian", "polish",
    "korean",  "taiwanese", "japanese", "chinese", "thai",    "leet",    "czech",
};
bool g_languageAvailable[MAX_LANGUAGES];
int g_doubleByte;

// Slots are handed out in turn, so a message stays intact through the next nine calls and the
// tenth overwrites it.
char g_messageRing[10][LOC_MESSAGE_SIZE];
int g_messageNext;
char g_exeStringBuffer[LOC_MESSAGE_SIZE];

// A dvar that is not registered yet counts as off, so lookups and loading can run before
// Loc_RegisterDvars.
bool DvarOn(const dvar_t *dvar) { return dvar && dvar->current.enabled; }

void SetOrCreateDvar(const char *name, const char *value) {
  if (dvar_t *dvar = Dvar_FindVar(name)) {
    Dvar_SetFromStringFromSource(dvar, value, DVAR_SOURCE_INTERNAL);
    return;
  }
  Dvar_RegisterString(name, value, DVAR_EXTERNAL, "External Dvar");
}

bool IsParameterPlace(const char *p) { return p[0] == '&' && p[1] == '&' && p[2] >= '0' && p[2] <= '9'; }

// Marks a parameter's own "&&N" so that it shows as "%&N" and is never taken for a place.
constexpr char PARAM_MARK = LOC_PARAMETER;

// The replacement for one segment, or null in mode 1 when it has no translation.
const char *TranslateSegment(const char *segment, const char *messageName, int mode, char *work) {
  if (const char *text = Loc_GetLocalizedString(segment)) return text;
  if (DvarOn(loc_warnings)) {
    // Mode 1 gets only the warning, even with loc_warningsAsErrors on, because its caller handles
    // the null result itself.
    if (DvarOn(loc_warningsAsErrors) && mode != 1)
      Com_ErrorPopup(ERR_LOCALIZATION, "Could not translate part of %s: \"%s\"", messageName, segment);
    else
      Com_PrintWarning(CON_CHANNEL_SYSTEM, "WARNING: Could not translate part of %s: \"%s\"\n", messageName, segment);
    if (mode == 1) return nullptr;
    Com_sprintf(work, LOC_MESSAGE_SIZE, "^1UNLOCALIZED(^7%s^1)^7", segment);
    return work;
  }
  if (mode == 1) return nullptr;
  // Without warnings the reference itself becomes the text. The result may point into the caller's
  // segment or work buffer and must not outlive them.
  return segment;
}

// Appends src to out (size LOC_MESSAGE_SIZE), cutting what does not fit.
void AppendBounded(char *out, const char *src) {
  const size_t used = strlen(out);
  if (used >= LOC_MESSAGE_SIZE - 1) return;
  size_t len = strlen(src);
  // With 1000 bytes used, at most 23 more are copied and byte 1023 keeps the terminator.
  if (len > LOC_MESSAGE_SIZE - 1 - used) len = LOC_MESSAGE_SIZE - 1 - used;
  memcpy(out + used, src, len);
  out[used + len] = 0;
}
}  // namespace

const char *Loc_GetLanguageName(int index) {
  if (index < 0 || index >= MAX_LANGUAGES) index = 0;
  return g_languageNames[index];
}

bool Loc_GetLanguageIndex(const char *name, int *index) {
  for (int i = 0; i < MAX_LANGUAGES; ++i) {
    if (!I_stricmp(name, g_languageNames[i])) {
      *index = i;
      return true;
    }
  }
  *index = 0;
  return false;
}

int Loc_CurrentLanguage() {
  if (!loc_language) return 0;
  const int lang = loc_language->current.integer;
  return lang >= 0 && lang < MAX_LANGUAGES ? lang : 0;
}

bool Loc_IsLanguageAvailable(int index) { return index >= 0 && index < MAX_LANGUAGES && g_languageAvailable[index]; }

// Starts at index and wraps round: from 13 it tries 13, 14, 0, 1 and so on. A result of 0 can also
// mean that nothing is available.
int Loc_FirstAvailableLanguage(int index) {
  if (index < 0 || index >= MAX_LANGUAGES) index = 0;
  for (int i = 0; i < MAX_LANGUAGES; ++i) {
    const int candidate = (index + i) % MAX_LANGUAGES;
    if (g_languageAvailable[candidate]) return candidate;
  }
  return 0;
}

bool Loc_IsDoubleByteLanguage() { return g_doubleByte != 0; }

void Loc_SetLanguageDvars() {
  const int lang = Loc_CurrentLanguage();
  switch (lang) {
    case LANGUAGE_FRENCH:
    case LANGUAGE_GERMAN:
    case LANGUAGE_ITALIAN:
    case LANGUAGE_SPANISH:
    case LANGUAGE_RUSSIAN:
      if (dvar_t *subtitles = Dvar_FindVar("cg_subtitles")) {
        // The dvar may be a real bool or the string registered below by an earlier call, so the
        // setter depends on its type.
        if (subtitles->type == DVAR_TYPE_BOOL) Dvar_SetBool(subtitles, false);
        else Dvar_SetFromStringFromSource(subtitles, "0", DVAR_SOURCE_INTERNAL);
      } else {
        Dvar_RegisterString("cg_subtitles", "0", DVAR_EXTERNAL, "External Dvar");
      }
      break;
    case LANGUAGE_KOREAN:
    case LANGUAGE_TAIWANESE:
    case LANGUAGE_JAPANESE:
    case LANGUAGE_CHINESE:
    case LANGUAGE_THAI:
      // Switches on pair decoding in Loc_DecodeLetter. Thai has no pair ranges there, so its text
      // still decodes one byte at a time.
      g_doubleByte = 1;
      break;
    default:
      g_doubleByte = 0;
      break;
  }
  SetOrCreateDvar("language", Loc_GetLanguageName(lang));
}

void Loc_RegisterDvars() {
  loc_language = Dvar_RegisterInt("loc_language", 0, 0, MAX_LANGUAGES - 1, DVAR_ARCHIVE | DVAR_LATCH, "Language");
  loc_forceEnglish =
      Dvar_RegisterBool("loc_forceEnglish", false, DVAR_ARCHIVE | DVAR_LATCH, "Force english localized strings");
  loc_translate = Dvar_RegisterBool("loc_translate", true, DVAR_LATCH, "Enable translations");
  loc_warnings = Dvar_RegisterBool("loc_warnings", false, DVAR_NOFLAG, "Enable localization warnings");
  loc_warningsAsErrors =
      Dvar_RegisterBool("loc_warningsAsErrors", false, DVAR_NOFLAG, "Throw an error for any unlocalized string");
  Loc_SetLanguageDvars();
}

bool Loc_LoadLanguageStrings(int language) {
  // False means only that the language has no content. A faulty string file still gives true, so
  // Loc_InitLanguage does not change language because of it.
  if (!Loc_IsLanguageAvailable(language)) return false;
  const char *error = Loc_LoadStringFiles(DvarOn(loc_forceEnglish));
  const dvar_t *ignoreLocalized = Dvar_FindVar("fs_ignoreLocalized");
  if (error && !DvarOn(ignoreLocalized) && DvarOn(loc_warnings)) {
    if (DvarOn(loc_warningsAsErrors))
      Com_ErrorPopup(ERR_LOCALIZATION, "Could not load localization strings for %s: %s", Loc_GetLanguageName(language),
                     error);
    else
      Com_PrintWarning(CON_CHANNEL_SYSTEM, "WARNING: Could not load localization strings for %s: %s\n",
                       Loc_GetLanguageName(language), error);
  }
  return true;
}

void Loc_InitLanguage() {
  loc_language = Dvar_RegisterInt("loc_language", 0, 0, MAX_LANGUAGES - 1, DVAR_ARCHIVE | DVAR_LATCH, "Language");
  loc_forceEnglish = Dvar_RegisterBool("loc_forceEnglish", false, DVAR_ARCHIVE | DVAR_LATCH, "Force english language");
  Loc_SetLanguageDvars();
  bool any = false;
  for (int i = 0; i < MAX_LANGUAGES; ++i) {
    g_languageAvailable[i] = com_hooks.isLanguageOnSearchPath(i);
    any = any || g_languageAvailable[i];
  }
  if (!any)
    Com_PrintError(CON_CHANNEL_SYSTEM, "ERROR: No languages available because no localized assets were found\n");
  if (Loc_LoadLanguageStrings(Loc_CurrentLanguage())) return;
  // The chosen language has no content, so indexes are tried from 0 up. The derived state is
  // refreshed each time because loc_language has changed.
  for (int k = 0; k < MAX_LANGUAGES; ++k) {
    if (loc_language->type == DVAR_TYPE_INT || loc_language->type == DVAR_TYPE_ENUM) Dvar_SetInt(loc_language, k);
    else Dvar_SetFromStringFromSource(loc_language, va("%i", k), DVAR_SOURCE_INTERNAL);
    Loc_SetLanguageDvars();
    if (Loc_LoadLanguageStrings(k)) return;
  }
  Dvar_SetInt(loc_language, 0);
  Loc_SetLanguageDvars();
}

const char *Loc_GetLocalizedString(const char *reference) {
  // Texts of zero or one character are never looked up and come back unchanged. The reference must
  // not be null, as it is read at once.
  if (!DvarOn(loc_translate) || !reference[0] || !reference[1]) return reference;
  const dvar_t *useFastFile = Dvar_FindVar("useFastFile");
  // With fast files on, only the hook is asked; the table filled from .str files is not consulted.
  if (useFastFile && useFastFile->current.enabled) {
    return com_hooks.localizeEntryValue(reference);
  }
  return Loc_FindString(reference);
}

const char *Loc_TranslateExeString(const char *reference) {
  if (const char *text = Loc_GetLocalizedString(reference)) return text;
  if (DvarOn(loc_warnings)) {
    if (DvarOn(loc_warningsAsErrors))
      Com_ErrorPopup(ERR_LOCALIZATION, "Could not translate exe string \"%s\"", reference);
    else Com_PrintWarning(CON_CHANNEL_SYSTEM, "WARNING: Could not translate exe string \"%s\"\n", reference);
    g_exeStringBuffer[0] = 0;
    I_strncat(g_exeStringBuffer, sizeof(g_exeStringBuffer), "^1UNLOCALIZED(^7");
    I_strncat(g_exeStringBuffer, sizeof(g_exeStringBuffer), reference);
    I_strncat(g_exeStringBuffer, sizeof(g_exeStringBuffer), "^1)^7");
    return g_exeStringBuffer;
  }
  I_strncpyz(g_exeStringBuffer, reference, sizeof(g_exeStringBuffer));
  return g_exeStringBuffer;
}

// Splits the message at its control bytes, translates the segments that are switched on and joins
// them. With KEY translated as "Hello &&1!", the sequence 0x14 KEY 0x15 0x16 Bob gives "Hello
// Bob!": KEY opens one place and Bob replaces "&&1". Text before any control byte is translated
// too, so a plain reference needs no prefix.
const char *Loc_LocalizeMessage(const char *message, const char *messageName, int mode) {
  char *out = g_messageRing[g_messageNext];
  g_messageNext = (g_messageNext + 1) % 10;
  memset(out, 0, LOC_MESSAGE_SIZE);
  bool translate = true;
  bool parameter = false;
  int openPlaces = 0;
  int nextParameter = 1;
  bool anyMarked = false;
  const char *p = message;
  for (;;) {
    const char *start = p;
    while (*p && *p != LOC_TRANSLATE_ON && *p != LOC_TRANSLATE_OFF && *p != LOC_PARAMETER) ++p;
    size_t segmentLength = static_cast<size_t>(p - start);
    if (segmentLength) {
      char segment[LOC_MESSAGE_SIZE];
      if (segmentLength > LOC_MESSAGE_SIZE - 1) segmentLength = LOC_MESSAGE_SIZE - 1;
      memcpy(segment, start, segmentLength);
      segment[segmentLength] = 0;
      char work[LOC_MESSAGE_SIZE];
      const char *found = segment;
      if (translate) {
        found = TranslateSegment(segment, messageName, mode, work);
        // In mode 1 one missing translation gives up the whole message, including parts already
        // joined.
        if (!found) return nullptr;
      }
      // Translations are data: copied (and cut to the buffer), never used as a format.
      char text[LOC_MESSAGE_SIZE];
      I_strncpyz(text, found, sizeof(text));
      const size_t outLength = strlen(out);
      if (outLength + strlen(text) > LOC_MESSAGE_SIZE - 1) {
        if (DvarOn(loc_warnings) && DvarOn(loc_warningsAsErrors) && mode != 1)
          Com_Error(ERR_DROP, "%s too long when translated: \"%s\"", messageName, message);
        Com_Printf(CON_CHANNEL_SYSTEM, "%s too long when translated: \"%s\"\n", messageName, message);
      }
      for (char *q = text; *q; ++q) {
        if (!IsParameterPlace(q)) continue;
        // A parameter may contain "&&1" as ordinary text. Overwriting its first '&' keeps later
        // segments from being inserted there.
        if (parameter) {
          *q = PARAM_MARK;
          anyMarked = true;
        } else {
          ++openPlaces;
        }
      }
      bool placed = false;
      if (openPlaces && out[0]) {
        for (char *q = out; *q && !placed; ++q) {
          if (!IsParameterPlace(q)) continue;
          if (q[2] == '0') {
            Com_Printf(CON_CHANNEL_SYSTEM, "%s cannot have &&0 as conversion format: \"%s\"\n", messageName, message);
            continue;
          }
          // Places are filled by number, not position: in "&&2 of &&1" the first parameter goes to
          // the right-hand place, so translations can reorder them.
          if (q[2] - '0' != nextParameter) continue;
          char tail[LOC_MESSAGE_SIZE];
          // The tail is saved before the output is cut at the place, then rejoined after the text.
          // When space runs out, the tail is shortened first.
          I_strncpyz(tail, q + 3, sizeof(tail));
          *q = 0;
          AppendBounded(out, text);
          AppendBounded(out, tail);
          ++nextParameter;
          --openPlaces;
          placed = true;
        }
      }
      // No place open (or none with the expected number): the segment follows the output.
      if (!placed) AppendBounded(out, text);
    }
    if (!*p) break;
    if (*p == LOC_TRANSLATE_ON) {
      translate = true;
      ++p;
    } else if (*p == LOC_TRANSLATE_OFF) {
      translate = false;
      ++p;
    }
    // The parameter state lasts for one segment, the translate state until it is switched. A
    // parameter byte must come after the switch byte: 0x15 0x16 works, while in 0x16 0x15 the
    // second byte clears the parameter state.
    parameter = *p == LOC_PARAMETER;
    if (parameter) ++p;
  }
  if (anyMarked)
    for (char *q = out; *q; ++q)
      if (*q == PARAM_MARK) *q = '%';
  return out;
}

// At the end of the string this returns 0 but still advances by 1, so callers must test for the
// terminator first. A lead byte just before the terminator fails the pair ranges and is returned
// alone.
unsigned Loc_DecodeLetter(const char *text, int *advance) {
  const unsigned first = static_cast<unsigned char>(text[0]);
  const unsigned second = first ? static_cast<unsigned char>(text[1]) : 0;
  *advance = 1;
  if (!g_doubleByte || !first) return first;
  bool pair = false;
  switch (Loc_CurrentLanguage()) {
    case LANGUAGE_KOREAN:
      pair = first >= 0xB0 && first <= 0xC8 && second >= 0xA1 && second <= 0xFE;
      break;
    case LANGUAGE_TAIWANESE:
      pair = ((first >= 0xA1 && first <= 0xC6) || (first >= 0xC9 && first <= 0xF9)) &&
             ((second >= 0x40 && second <= 0x7E) || (second >= 0xA1 && second <= 0xFE));
      break;
    case LANGUAGE_JAPANESE:
      pair = ((first >= 0x81 && first <= 0x9F) || (first >= 0xE0 && first <= 0xEF)) &&
             ((second >= 0x40 && second <= 0x7E) || (second >= 0x80 && second <= 0xFC));
      break;
    case LANGUAGE_CHINESE:
      pair = first >= 0x81 && first <= 0xFE && second >= 0x41 && second <= 0xFE;
      break;
    default:
      break;
  }
  if (!pair) return first;
  *advance = 2;
  // Korean bytes 0xB0 0xA1 give 176 * 256 + 161 = 45217.
  return first * 256 + second;
}

int Loc_CountPrintableLetters(const char *text) {
  if (!text) return 0;
  int count = 0;
  while (*text) {
    int advance = 1;
    const unsigned letter = Loc_DecodeLetter(text, &advance);
    text += advance;
    if (letter == '\n' || letter == '\r') continue;
    // A pair arrives as one value above 255, so a second byte of 0x5E is not taken for '^'. A '^'
    // without a digit counts as a letter.
    if (letter == '^' && *text >= '0' && *text <= '9') {
      ++text;
      continue;
    }
    ++count;
  }
  return count;
}
