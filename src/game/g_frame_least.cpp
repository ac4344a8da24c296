// Least forms of the game frame's steps that later game code fills in. The types' runs keep the
// entity thinking, so timed operations already act.
#include "game/g_frame_steps.h"

void G_RunFlameWeapon(gentity *, int) {}
void G_AdvanceSnapshotCounter() {}
void G_AIFrame() {}
