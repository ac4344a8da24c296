#pragma once
// Localization: the language table and dvars, translation of references and messages, and the
// reader of localized string files (.str).
#include <string>

#include "universal/com_types.h"
#include "universal/dvar.h"

constexpr int MAX_LANGUAGES = 15;
constexpr int LOC_MESSAGE_SIZE = 1024;

enum loc_language_t : int {
  LANGUAGE_ENGLISH = 0,
  LANGUAGE_FRENCH = 1,
  LANGUAGE_GERMAN = 2,
  LANGUAGE_ITALIAN = 3,
  LANGUAGE_SPANISH = 4,
  LANGUAGE_BRITISH = 5,
  LANGUAGE_RUSSIAN = 6,
  LANGUAGE_POLISH = 7,
  LANGUAGE_KOREAN = 8,
  LANGUAGE_TAIWANESE = 9,
  LANGUAGE_JAPANESE = 10,
  LANGUAGE_CHINESE = 11,
  LANGUAGE_THAI = 12,
  LANGUAGE_LEET = 13,
  LANGUAGE_CZECH = 14,
};

// Control bytes of message texts.
constexpr char LOC_TRANSLATE_ON = 0x14;
constexpr char LOC_TRANSLATE_OFF = 0x15;
constexpr char LOC_PARAMETER = 0x16;

extern const dvar_t *loc_language;
extern const dvar_t *loc_forceEnglish;
extern const dvar_t *loc_translate;
extern const dvar_t *loc_warnings;
extern const dvar_t *loc_warningsAsErrors;

void Loc_RegisterDvars();
void Loc_InitLanguage();
void Loc_SetLanguageDvars();
bool Loc_LoadLanguageStrings(int language);
// The current language index (0 when the dvar is missing or out of range).
int Loc_CurrentLanguage();
const char *Loc_GetLanguageName(int index);
bool Loc_GetLanguageIndex(const char *name, int *index);
bool Loc_IsLanguageAvailable(int index);
int Loc_FirstAvailableLanguage(int index);
bool Loc_IsDoubleByteLanguage();

const char *Loc_GetLocalizedString(const char *reference);
const char *Loc_TranslateExeString(const char *reference);
// mode 1: the caller has its own fallback; a missing reference makes the result null.
const char *Loc_LocalizeMessage(const char *message, const char *messageName, int mode);

unsigned Loc_DecodeLetter(const char *text, int *advance);
int Loc_CountPrintableLetters(const char *text);

// ----- localized string files -----
struct loc_string_state_t;
void Loc_StringState_Init(loc_string_state_t *state);
void Loc_StringState_Destroy(loc_string_state_t *state);
// The one reader state, created and destroyed by the file system.
void Loc_CreateStringState();
void Loc_DestroyStringState();
bool Loc_StringStateExists();
void Loc_ClearStrings();
// null on success, else the first error text (valid until the next load).
const char *Loc_LoadStringFiles(bool forceEnglish);
const char *Loc_LoadStringFile(const char *path, bool forceEnglish);
// Appends each string file's path and ';' to list; sub-folders come before their parent.
void Loc_ListStringFiles(const char *extension, const char *folder, std::string &list);
const char *Loc_FindString(const char *key);
int Loc_StringCount();
