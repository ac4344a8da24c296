// Least forms of the services the asset database calls, until their subsystems exist.
#include "database/db_services.h"

unsigned char techsetRemapFlag;
int materialsChangedFlag;
void R_ClearWorldCachedReferences() {}
void FX_KillEffectsForRestart() {}
const char *Sys_EarlyLanguageName() { return "english"; }
