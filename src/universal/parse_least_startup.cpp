// Least form of the parser call of the error clean-up; the parser work replaces it.
#include "universal/parse.h"

void Com_ResetParseSessions() {}
