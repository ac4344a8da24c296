// Least form of the single entry of every hit until damage lands: nothing is hurt.
#include "game/game_public.h"

void G_Damage(gentity *, gentity *, gentity *, const float *, const float *, int, int, int, int, int, int) {}
