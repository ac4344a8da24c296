// The game's time handed to a player's inverse-kinematics states, by which they blend and smooth.
#include "game/g_frame_steps.h"
#include "game/game_public.h"
#include "xanim/xanim_public.h"

void G_StampInverseKinematicsTime(gentity *ent) {
  IK_SetEntityLastUseTime(level.time, static_cast<int>(ent - g_entities));
}
