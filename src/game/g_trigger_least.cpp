// Least forms of the trigger spawn functions until triggers land: the entity keeps the fields the
// map gave it and touches nothing yet.
#include "game/game_public.h"

// Use triggers start unclaimed, so that scripts' claims work before the trigger code lands.
void SP_trigger_radius(gentity *ent) { ent->useRestriction = ENTITY_NONE; }
void SP_trigger_use(gentity *ent) { ent->useRestriction = ENTITY_NONE; }
void SP_trigger_use_touch(gentity *ent) { ent->useRestriction = ENTITY_NONE; }
void SP_trigger_multiple(gentity *) {}
void SP_trigger_disk(gentity *) {}
void SP_trigger_hurt(gentity *) {}
void SP_trigger_once(gentity *) {}
void SP_trigger_damage(gentity *) {}
void SP_trigger_lookat(gentity *) {}

// Their handler operations: a hurt trigger switches between its on and off rows; the rest wait
// for the trigger code.
void Touch_Multi(gentity *, gentity *, int) {}
void Touch_Hurt(gentity *, gentity *, int) {}
void Use_Hurt(gentity *self, gentity *, gentity *) {
  self->handler = self->handler == ENT_HANDLER_TRIGGER_HURT ? ENT_HANDLER_TRIGGER_HURT_OFF : ENT_HANDLER_TRIGGER_HURT;
}
void Use_DamageTrigger(gentity *, gentity *, gentity *) {}
void G_CheckHitTriggerDamage(gentity *, const float *, const float *, int, int) {}
void Pain_DamageTrigger(gentity *, gentity *, int, const float *, int, const float *, int, int) {}
void Die_DamageTrigger(gentity *, gentity *, gentity *, int, int, int, const float *, int, int) {}
