#pragma once
// The game script library's face to the other subsystems.

#include "script/script_public.h"

// Rows of the server's built-in tables: the name the compiler looks up (lower case), the handler
// and whether the built-in exists only in developer script code.
struct gscr_builtin_def_t {
  const char *name;
  scr_function_t handler;
  int developer;
};
struct gscr_method_def_t {
  const char *name;
  scr_method_t handler;
  int developer;
};

// Server built-in lookup by the lower-cased name: on a match the name pointer becomes the table's
// own text and the developer flag is set from the row; null when there is none.
scr_function_t GScr_FindFunction(const char **name, int *developer);
scr_method_t GScr_FindMethod(const char **name, int *developer);

// The constant script strings (scr_const.<name>): interned in the server instance at every game
// start with one reference each and the map-lifetime user bit; a text with two slots holds the
// same id in both.
#include "game/script/gscr_const_strings.h"
void G_InitScriptConstStrings();
// Whether a name is in the game-type list.
bool GScr_IsGameType(const char *name);
