// Least form of the AI's services to the entity pool until the AI lands: there are no actors and
// no path nodes, so only the sentient record itself is returned.
#include "game/ai/game_ai_public.h"
#include "game/game_public.h"

void Actor_Free(actor_t *) {}
void Actor_BroadcastPointEvent(int, gentity *, int, const float *) {}
void Actor_BroadcastLineEvent(int, gentity *, int, const float *, const float *) {}
sentient_t *Sentient_Alloc() {
  for (sentient_t &sentient : g_sentients) {
    if (sentient.inuse) continue;
    sentient = {};
    sentient.inuse = 1;
    return &sentient;
  }
  return nullptr;
}
void Sentient_Free(sentient_t *sentient) {
  if (!sentient) return;
  sentient->ent = nullptr;
  sentient->inuse = 0;
}
void Path_ConnectPathsForEntity(gentity *ent) { ent->flags &= ~FL_BLOCKS_PATHS; }
void Path_DisconnectPathsForEntity(gentity *) {}
void Actor_GetVelocity(const actor_t *, float *out) { out[0] = out[1] = out[2] = 0.0f; }
void Actor_EntityFreed(gentity *) {}

// The actor method table has no rows yet.
scr_method_t GActor_GetMethod(const char **) { return nullptr; }

// Until actors exist the dog scripts are only kept; no path node, actor or sentient field exists.
namespace {
const scr_dog_scripts_t *g_currentDogScripts;
}
void Actor_SetDogScripts(const scr_dog_scripts_t *scripts) { g_currentDogScripts = scripts; }
void Path_AddFields() {}
void GScr_AddActorFields(int) {}
void GScr_AddSentientFields(int) {}
void Path_LoadTraverseAnimScripts() {}
// No path node is kept and no actor spawner made before the AI lands.
void Path_SpawnNode(const spawn_var_t *) {}
void Actor_SpawnSpawner(gentity *) {}

// No AI: spawning is disabled and no actor has eyes to look through.
gentity *Actor_SpawnFromSpawner(gentity *, const char *, int) { return nullptr; }
void Actor_GetEyePosition(gentity *actorEnt, float *out) { Vec3Copy(actorEnt->currentOrigin, out); }
