// Least form of the localization calls of start-up and errors; the localization work replaces it.
#include "universal/localize.h"

void Loc_InitLanguage() {}
const char *Loc_LocalizeMessage(const char *text, const char *) { return text; }
