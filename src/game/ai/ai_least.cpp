// Least form of the AI's services to the entity pool until the AI lands: there are no actors and
// no path nodes, so only the sentient record itself is returned.
#include "game/ai/game_ai_public.h"
#include "game/game_public.h"

void Actor_Free(actor_t *) {}
void Sentient_Free(sentient_t *sentient) {
  if (!sentient) return;
  sentient->ent = nullptr;
  sentient->inuse = 0;
}
void Path_ConnectPathsForEntity(gentity *ent) { ent->flags &= ~FL_BLOCKS_PATHS; }
void Actor_EntityFreed(gentity *) {}
