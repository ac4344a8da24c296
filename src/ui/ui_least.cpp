// Least form of the menu services used by the frame and the errors; the menus replace it.
#include "sound/sound_public.h"
#include "ui/ui_public.h"

void UI_OpenMenuById(int, int) {}
bool Menu_AnyFullScreenOpen() { return false; }
void Menu_CloseAll() {}
void Menu_OpenByName(const char *) {}
void UI_SetLoadingMap(const char *) {}
int UI_GetLoadedMenuCount() { return 0; }
void UI_SetFullScreenMode(int) {}

// The menus' sounds: the alias files' menu load while the menus run.
void UI_Init() { SND_LoadSoundAliases("menu", 0); }
void UI_Shutdown() {
  if (SND_AliasKindLoaded(0)) SND_UnloadSoundAliases(0);
}
