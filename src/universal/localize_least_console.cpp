// Least form until localization lands: no translations are loaded, so a reference is not
// translated (mode 1 reports that with null, other modes show the text unchanged).
#include "universal/localize.h"

const char *Loc_LocalizeMessage(const char *message, const char *, int mode) { return mode == 1 ? nullptr : message; }
