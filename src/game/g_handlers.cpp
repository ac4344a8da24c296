// The entity handler table: the operations an entity's handler byte selects, and the few
// operations that belong to the table itself.
#include "game/g_combat_local.h"
#include "game/game_public.h"

namespace {

// Bit 0x10 of lerp.eFlags keeps a lasting effect showing until its think.
constexpr int EF_TIMED_EFFECT = 0x10;

}  // namespace

void G_TimedEffectThink(gentity *ent) { ent->s.lerp.eFlags &= ~EF_TIMED_EFFECT; }

// Grenades share the item touch: the touch asks for a pickup.
void G_ItemTouch(gentity *self, gentity *other, int touched) {
  self->turretActive = 1;
  Touch_Item(self, other, touched);
}

void Use_TriggerShared(gentity *, gentity *, gentity *) {}

// clang-format off
const entity_handler_t entityHandlers[ENT_HANDLER_COUNT] = {
    // think, reached, blocked, touch, use, pain, die, entinfo, controller, methodOfDeath, splashMethodOfDeath
    /* NULL */ {},
    /* ACTOR_INIT */ {nullptr, nullptr, nullptr, G_ActorTouch, nullptr, G_ActorPain, G_ActorDie, G_ActorEntInfo, G_ActorBoneController, 0, 0},
    /* ACTOR */ {G_ActorThink, nullptr, nullptr, G_ActorTouch, nullptr, G_ActorPain, G_ActorDie, G_ActorEntInfo, G_ActorBoneController, 0, 0},
    /* ACTOR_CORPSE */ {G_CorpseCloneThink, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, G_EntInfoText, nullptr, 0, 0},
    /* TRIGGER */ {nullptr, nullptr, nullptr, Touch_Multi, nullptr, nullptr, nullptr, G_EntInfoText, nullptr, 0, 0},
    /* TRIGGER_HURT_OFF */ {nullptr, nullptr, nullptr, nullptr, Use_Hurt, nullptr, nullptr, nullptr, nullptr, 0, 0},
    /* TRIGGER_HURT */ {nullptr, nullptr, nullptr, Touch_Hurt, Use_Hurt, nullptr, nullptr, nullptr, nullptr, 0, 0},
    /* TRIGGER_DAMAGE */ {nullptr, nullptr, nullptr, nullptr, Use_DamageTrigger, Pain_DamageTrigger, Die_DamageTrigger, nullptr, nullptr, 0, 0},
    /* SCRIPT_BRUSHMODEL */ {nullptr, G_ScriptMoverReached, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0},
    /* SCRIPT_MODEL */ {nullptr, G_ScriptMoverReached, nullptr, nullptr, nullptr, nullptr, nullptr, G_EntInfoText, nullptr, 0, 0},
    /* GRENADE */ {G_ExplodeMissile, nullptr, nullptr, G_ItemTouch, nullptr, nullptr, nullptr, G_EntInfoText, nullptr, MOD_GRENADE, MOD_GRENADE_SPLASH},
    /* TIMED_EFFECT */ {G_TimedEffectThink, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, G_EntInfoText, nullptr, 0, 0},
    /* ROCKET */ {G_ExplodeMissile, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, G_EntInfoText, nullptr, MOD_PROJECTILE, MOD_PROJECTILE_SPLASH},
    /* CLIENT */ {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, player_die, G_EntInfoText, G_PlayerBoneController, 0, 0},
    /* CLIENT_SPAWNED */ {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, player_die, nullptr, nullptr, 0, 0},
    /* CLIENT_DEAD */ {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, G_PlayerBoneController, 0, 0},
    /* PLAYER_CLONE */ {G_CorpseCloneThink, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0},
    /* TURRET_INIT */ {G_TurretInitThink, nullptr, nullptr, nullptr, G_TurretUse, nullptr, nullptr, nullptr, G_TurretBoneController, 0, 0},
    /* TURRET */ {G_TurretThink, nullptr, nullptr, nullptr, G_TurretUse, nullptr, nullptr, G_EntInfoText, G_TurretBoneController, 0, 0},
    /* DROPPED_ITEM */ {G_DroppedItemThink, nullptr, nullptr, G_ItemTouch, nullptr, nullptr, nullptr, G_ItemEntInfoText, nullptr, 0, 0},
    /* ITEM_INIT */ {FinishSpawningItem, nullptr, nullptr, G_ItemTouch, nullptr, nullptr, nullptr, G_ItemEntInfoText, nullptr, 0, 0},
    /* ITEM */ {nullptr, nullptr, nullptr, G_ItemTouch, nullptr, nullptr, nullptr, G_ItemEntInfoText, nullptr, 0, 0},
    /* TRIGGER_USE_SHARED */ {nullptr, nullptr, nullptr, nullptr, Use_TriggerShared, nullptr, nullptr, nullptr, nullptr, 0, 0},
    /* PRIMARY_LIGHT */ {nullptr, G_ScriptMoverReached, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0},
    /* FREE_ON_THINK */ {G_FreeEntity, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0},
    /* VEHICLE_INIT */ {G_VehicleInitThink, nullptr, nullptr, G_VehicleTouch, G_VehicleUse, G_VehiclePain, G_VehicleDie, G_EntInfoText, G_VehicleBoneController, 0, 0},
    /* VEHICLE */ {G_VehicleThink, nullptr, nullptr, G_VehicleTouch, G_VehicleUse, G_VehiclePain, G_VehicleDie, G_EntInfoText, G_VehicleBoneController, 0, 0},
    /* VEHICLE_FREED */ {},
    /* HELICOPTER */ {G_HelicopterThink, nullptr, nullptr, nullptr, nullptr, G_HelicopterPain, G_HelicopterDie, G_EntInfoText, G_HelicopterBoneController, 0, 0},
};
// clang-format on

const entity_handler_t *G_GetEntityHandler(const gentity *ent) {
  return ent->handler < ENT_HANDLER_COUNT ? &entityHandlers[ent->handler] : &entityHandlers[ENT_HANDLER_NULL];
}
