// Least forms of the services the asset database calls, until their subsystems exist.
#include "database/db_services.h"

unsigned char techsetRemapFlag;
void R_BeginRemoteScreenUpdate() {}
void R_EndRemoteScreenUpdate() {}
int R_EndAllRemoteScreenUpdates() { return 0; }
void R_RestoreRemoteScreenUpdates(int) {}
void R_ClearWorldCachedReferences() {}
void Material_RemapTechniqueSets() { techsetRemapFlag = 0; }
void SND_SaveChannelAliases() {}
void SND_RestoreChannelAliases() {}
void FX_KillEffectsForRestart() {}
void FX_RestartMarkedEffects() {}
void BG_RebuildWeaponAmmoTables() {}
void Com_SendLoadingKeepAlive() {}
void SND_AddPackIndex(void *) {}
const char *Sys_EarlyLanguageName() { return "english"; }
