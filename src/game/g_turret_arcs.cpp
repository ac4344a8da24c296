// The firing arcs scripts set on a turret.
#include "game/g_turret.h"

void G_SetTurretArc(turret_info_t *turret, turret_arc_t arc, float degrees) {
  switch (arc) {
    case TURRET_ARC_RIGHT:
      turret->arcmin[1] = -degrees < 0.0f ? -degrees : 0.0f;
      break;
    case TURRET_ARC_LEFT:
      turret->arcmax[1] = degrees > 0.0f ? degrees : 0.0f;
      break;
    case TURRET_ARC_TOP:
      turret->arcmin[0] = -degrees < 0.0f ? -degrees : 0.0f;
      break;
    case TURRET_ARC_BOTTOM:
      turret->arcmax[0] = degrees > 0.0f ? degrees : 0.0f;
      break;
  }
}
