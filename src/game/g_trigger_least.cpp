// Least forms of the trigger spawn functions until triggers land: the entity keeps the fields the
// map gave it and touches nothing yet.
#include "game/game_public.h"

void SP_trigger_radius(gentity *) {}
void SP_trigger_use(gentity *) {}
void SP_trigger_use_touch(gentity *) {}
void SP_trigger_multiple(gentity *) {}
void SP_trigger_disk(gentity *) {}
void SP_trigger_hurt(gentity *) {}
void SP_trigger_once(gentity *) {}
void SP_trigger_damage(gentity *) {}
void SP_trigger_lookat(gentity *) {}
