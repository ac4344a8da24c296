#pragma once
// Localization of texts: translation of references and messages.

// The assembled display text of a message in a ring buffer; null only in mode 1 when a reference
// cannot be translated.
const char *Loc_LocalizeMessage(const char *message, const char *messageName, int mode);
