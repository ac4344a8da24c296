// Least forms of the entity field setters until their family is built: origin and angles put the
// entity at rest there (relinked when linked), health is stored.
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "server/server_public.h"

namespace {
const float *VectorOf(const scr_value_t *value) {
  if (value->type != SCR_TYPE_VECTOR)
    Scr_Error(va("type %s is not a vector", Scr_TypeName(value->type)), SCRIPTINSTANCE_SERVER, false);
  return Scr_VectorFloats(SCRIPTINSTANCE_SERVER, value->u.vectorValue);
}
}  // namespace

void GScr_SetOriginField(gentity *ent, const scr_value_t *value) {
  G_SetOrigin(ent, VectorOf(value));
  if (ent->linked) SV_LinkEntity(ent);
}

void GScr_SetAnglesField(gentity *ent, const scr_value_t *value) { G_SetAngle(ent, VectorOf(value)); }

void GScr_SetHealthField(gentity *ent, const scr_value_t *value) {
  if (value->type != SCR_TYPE_INT)
    Scr_Error(va("type %s is not an int", Scr_TypeName(value->type)), SCRIPTINSTANCE_SERVER, false);
  ent->health = value->u.intValue;
}
