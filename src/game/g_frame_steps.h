#pragma once
// Steps of the game frame whose work belongs to later game code; each has a least form until then.
#include "game/game_public.h"

// Stamps the inverse-kinematics states of a player's animated model with the level time.
void G_StampInverseKinematicsTime(gentity *ent);
// The per-frame update of a flame weapon held by a player or carried by a vehicle.
void G_RunFlameWeapon(gentity *ent, int weapon);
// The server's snapshot counter (0 is skipped).
void G_AdvanceSnapshotCounter();
// The weapon-name and item-use configstring lists when flagged as changed.
void G_UpdateConfigstringLists();
// Spawn-point influencers past their end switch off, then the spawn system's frame.
void G_SpawnSystemFrame();
// The AI's frame: the corpse count, bad places and sentients.
void G_AIFrame();
void G_DrawEntityInfo();

// The entity types' runs.
void G_RunMissile(gentity *ent);
void G_RunCorpse(gentity *ent);
void G_RunMover(gentity *ent);
// Damage of the burn records on an entity (G_BurnThink).
void G_RunBurnDamage(gentity *ent);
void G_BurnThink(gentity *ent);
