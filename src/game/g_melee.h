#pragma once
// Melee attacks of players (and actors, through the rewinding entry).
#include "game/g_combat_local.h"

// The fan of traces: true on a hit, with its trace and point. Only the first trace tells the
// damage triggers along it.
bool G_MeleeTrace(const weapon_aim_t *aim, gentity *attacker, int damage, float range, float width, float height,
                  trace_t *trace, float *hitPoint);
// The swing of the aim's weapon: blood and hit events, the damage; the entity hit (1022 for the
// world and dynamic entities) or null.
gentity *G_MeleeHit(const weapon_aim_t *aim, gentity *attacker, float range, float width, float height);
// G_MeleeHit with the other players where the attacker saw them at the game time.
gentity *G_MeleeWithRewind(int gameTime, gentity *attacker, const weapon_aim_t *aim, float range, float width,
                           float height);
// A player's swing from his eye along his view, with the knife's or the bayonet's reach.
void G_PlayerMelee(gentity *ent, int gameTime);
