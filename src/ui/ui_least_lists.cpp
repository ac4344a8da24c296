// Least form of the menu lists the client game loads at its start: no menu file is read yet, so a
// list loads no menus.
#include "ui/ui_public.h"

int UI_LoadMenuList(int, const char *) { return 0; }
