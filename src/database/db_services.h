#pragma once
// Least forms, in the asset database until their subsystems take them, of what the database asks of
// the subsystems whose assets change under them; the rest it calls through db_hooks.

// Renderer.
void R_ClearWorldCachedReferences();
extern unsigned char techsetRemapFlag;
// Set when a material record is allocated or freed; the renderer clears it after rebuilding.
extern int materialsChangedFlag;
// Sound.
void SND_SaveChannelAliases();
void SND_RestoreChannelAliases();
// Effects.
void FX_KillEffectsForRestart();
// The language folder of the main zone folder (first line of the start-up language file).
const char *Sys_EarlyLanguageName();
