#pragma once
// Shared by the entity method families: the entity a method was called on.
#include "game/game_public.h"
#include "script/script_public.h"

// An object of another class than entity is "not an entity" at the object (null after the error).
gentity *GScr_EntityOfMethod(scr_entref_t ref);
