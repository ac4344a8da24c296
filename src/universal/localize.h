#pragma once
// Localization of references and messages.
#include "universal/com_types.h"

void Loc_InitLanguage();
// The translation of a message (references marked in it translated); the text itself when none exists.
const char *Loc_LocalizeMessage(const char *text, const char *context);
