#pragma once
// The AI's face to the game: what freeing an entity asks of it.
struct gentity;
struct actor_t;
struct sentient_t;

// Frees an actor record.
void Actor_Free(actor_t *actor);
// Takes a freed sentient out of the AI's bookkeeping and returns its record.
void Sentient_Free(sentient_t *sentient);
// Restores the path links an entity had cut, and marks it as no longer blocking paths.
void Path_ConnectPathsForEntity(gentity *ent);
// Removes a freed entity from the AI's per-entity records (and its actor-corpse record).
void Actor_EntityFreed(gentity *ent);

// Whether an actor's body lying along the yaw fits at the origin: the shared prone fit with the
// actor's own box (15 wide, 48 high), its allow and extra-clip flags set and a body length of 50.
int Actor_CheckProne(int entityNum, const float *origin, float yaw, int isProne);
