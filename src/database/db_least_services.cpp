// Least forms of the services the asset database calls, until their subsystems exist.
#include "database/db_services.h"

unsigned char techsetRemapFlag;
void R_ClearWorldCachedReferences() {}
void Material_RemapTechniqueSets() { techsetRemapFlag = 0; }
void SND_SaveChannelAliases() {}
void SND_RestoreChannelAliases() {}
void Com_SaveAllDObjModelLists() {}
void Com_RestoreAllDObjModelLists() {}
void FX_KillEffectsForRestart() {}
void SND_AddPackIndex(void *) {}
const char *Sys_EarlyLanguageName() { return "english"; }
