// Least forms of the handler table's operations whose work lands with actors, corpses, damage,
// the entity information display and vehicles: each does nothing.
#include "game/game_public.h"

// The handler table stores the addresses of these functions, and its callers test the pointer, not
// the effect. G_RunThink raises an error when a due entity has a null think, so an empty body lets
// the timer run out quietly.
void G_ActorThink(gentity *) {}
void G_ActorTouch(gentity *, gentity *, int) {}
void G_ActorPain(gentity *, gentity *, int, const float *, int, const float *, int, int) {}
void G_ActorDie(gentity *, gentity *, gentity *, int, int, int, const float *, int, int) {}
// Being non-null in the table, this still lets DrawSelected accept an actor as the selected
// entity, although its call draws nothing.
void G_ActorEntInfo(gentity *, const float *) {}
void G_ActorBoneController(const gentity *, int *) {}

void G_CorpseCloneThink(gentity *) {}
void G_PlayerBoneController(const gentity *, int *) {}

void G_VehicleInitThink(gentity *) {}
void G_VehicleThink(gentity *) {}
void G_VehicleTouch(gentity *, gentity *, int) {}
void G_VehicleUse(gentity *, gentity *, gentity *) {}
void G_VehiclePain(gentity *, gentity *, int, const float *, int, const float *, int, int) {}
void G_VehicleDie(gentity *, gentity *, gentity *, int, int, int, const float *, int, int) {}
void G_VehicleBoneController(const gentity *, int *) {}
void G_HelicopterThink(gentity *) {}
void G_HelicopterPain(gentity *, gentity *, int, const float *, int, const float *, int, int) {}
void G_HelicopterDie(gentity *, gentity *, gentity *, int, int, int, const float *, int, int) {}
void G_HelicopterBoneController(const gentity *, int *) {}
