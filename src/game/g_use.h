#pragma once
// The use button and cursor hints.
#include "game/game_public.h"

struct use_list_entry_t {
  gentity *ent;
  float score;  // lower is better; 10000 and above: not usable
};

// The candidates around the player, best first (the list holds at least 1024); returns how many
// are usable.
int G_GetUsableEntities(gentity *player, use_list_entry_t *list);
// The player state's hint fields for this frame.
void G_UpdateCursorHint(gentity *player);
// The use and activate buttons of this command: taps, holds, turret leaving and weapon deploys.
void G_UpdateUseButton(gentity *ent);
// Uses an entity: an item is picked up, anything else hears "trigger" and runs its use operation.
void G_UseEntity(gentity *player, gentity *ent);
