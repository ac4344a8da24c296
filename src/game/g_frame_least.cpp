// Least forms of the game frame's steps that later work fills in (player upkeep, animations,
// trigger notifications, the entity types' runs, level flow) and of the entity handler table.
#include "game/game_public.h"

void G_RunFrameBeforeThreads() {}
void G_RunFrameAfterEntities() {}

// Until the types' own runs land, every entity only thinks.
void G_RunEntityByType(gentity *ent) { G_RunThink(ent); }

// Only the delayed removal row has a think yet.
G_ThinkFn G_HandlerThink(int handler) { return handler == ENT_HANDLER_FREE_ON_THINK ? G_FreeEntity : nullptr; }
