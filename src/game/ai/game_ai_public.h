#pragma once
// The AI's face to the game: what freeing an entity asks of it.
struct gentity;
struct actor_t;
struct sentient_t;

// The sentients of the teams in the mask (bit per team; -1 every team) within the event type's
// distance hear an event at a point or along a segment.
void Actor_BroadcastPointEvent(int teamMask, gentity *ent, int eventType, const float *point);
void Actor_BroadcastLineEvent(int teamMask, gentity *ent, int eventType, const float *start, const float *end);
// Frees an actor record.
void Actor_Free(actor_t *actor);
// A free sentient record marked in use, or null when all are taken.
sentient_t *Sentient_Alloc();
// Takes a freed sentient out of the AI's bookkeeping and returns its record.
void Sentient_Free(sentient_t *sentient);
// Restores the path links an entity had cut, and marks it as no longer blocking paths.
void Path_ConnectPathsForEntity(gentity *ent);
// Cuts the path links that pass through the entity and remembers them on it.
void Path_DisconnectPathsForEntity(gentity *ent);
// An actor's velocity.
void Actor_GetVelocity(const actor_t *actor, float *out);
// Removes a freed entity from the AI's per-entity records (and its actor-corpse record).
void Actor_EntityFreed(gentity *ent);

// Whether an actor's body lying along the yaw fits at the origin: the shared prone fit with the
// actor's own box (15 wide, 48 high), its allow and extra-clip flags set and a body length of 50.
int Actor_CheckProne(int entityNum, const float *origin, float yaw, int isProne);

// The actor method table, searched by the server's method lookup.
struct scr_entref_t;
typedef void (*scr_method_t)(scr_entref_t entref);
scr_method_t GActor_GetMethod(const char **name);
// The dogs' animation scripts the game loaded become the AI's current set.
struct scr_dog_scripts_t;
void Actor_SetDogScripts(const scr_dog_scripts_t *scripts);
// The path-node, actor and sentient script fields (none exist before the AI).
void Path_AddFields();
void GScr_AddActorFields(int classBits);
void GScr_AddSentientFields(int classBits);
// Loads the traversal script of every path node that begins a traversal (none before the AI).
void Path_LoadTraverseAnimScripts();
// A map path node from its spawn variables; an actor spawner from an entity.
struct spawn_var_t;
void Path_SpawnNode(const spawn_var_t *spawnVar);
void Actor_SpawnSpawner(gentity *ent);
// An actor from an actor spawner with the target name (null for none); null when the AI spawns
// nothing (it refuses while its spawning is disabled). forceCheck: refuse where the actor would be
// seen or would not fit.
gentity *Actor_SpawnFromSpawner(gentity *spawner, const char *targetname, int forceCheck);
// The actor's eye position, updated for this frame.
void Actor_GetEyePosition(gentity *actorEnt, float *out);
