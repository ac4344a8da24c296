#pragma once
// The menu system.
#include "universal/universal_public.h"

// Menu 0 closes all menus and unpauses; 1 opens "main" (and the error pop-up while an error message is set).
void UI_OpenMenuById(int localClientNum, int menu);
bool Menu_AnyFullScreenOpen();
void Menu_CloseAll();
void Menu_OpenByName(const char *name);
void UI_SetLoadingMap(const char *mapName);
int UI_GetLoadedMenuCount();
void UI_SetFullScreenMode(int mode);
// The menus' start and end (their sounds load and unload with them).
void UI_Init();
void UI_Shutdown();
// Loads the menus a list file names into a local client's menu context; the count loaded.
int UI_LoadMenuList(int localClientNum, const char *listName);
