#pragma once
// What the asset database asks of the subsystems whose assets change under them.

// Renderer.
void R_BeginRemoteScreenUpdate();
void R_EndRemoteScreenUpdate();
int R_EndAllRemoteScreenUpdates();
void R_RestoreRemoteScreenUpdates(int count);
void R_ClearWorldCachedReferences();
void Material_RemapTechniqueSets();
extern unsigned char techsetRemapFlag;
// Set when a material record is allocated or freed; the renderer clears it after rebuilding.
extern int materialsChangedFlag;
// Sound.
void SND_SaveChannelAliases();
void SND_RestoreChannelAliases();
// Animated objects.
void Com_SaveAllDObjModelLists();
void Com_RestoreAllDObjModelLists();
// Effects.
void FX_KillEffectsForRestart();
void FX_RestartMarkedEffects();
// Shared game rules.
void BG_RebuildWeaponAmmoTables();
// Frame loop.
void Com_SendLoadingKeepAlive();
// Sound: a registered pack index is handed over.
void SND_AddPackIndex(void *packIndex);
void SND_ClosePackIndex(void *packIndex);
// The language folder of the main zone folder (first line of the start-up language file).
const char *Sys_EarlyLanguageName();
