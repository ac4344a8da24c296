// Trigger volumes: each class's spawn (volume, contents, handler row), the multiple/once touch,
// hurt triggers, damage triggers with their thresholds, accumulation and means-of-death filters,
// and the hit checks through which bullets, melee, missiles and flames reach damage triggers.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "collision/collision_public.h"
#include "game/g_combat_local.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "script/script_public.h"
#include "server/server_public.h"
#include "universal/universal_public.h"

namespace {

constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;
constexpr int CONTENTS_BRUSH_TRIGGER = 0x405C0008;
constexpr int CONTENTS_TRIGGER_PLAYER = 0x40000000;
constexpr int CONTENTS_TRIGGER_USE = 0x200000;
constexpr int CONTENTS_TRIGGER_LOOKAT = 0x20000000;
constexpr int CONTENTS_DAMAGE_TRIGGER = 0x400000;
constexpr int SPAWNFLAG_ONE_SHOT = 0x10;
// Damage triggers need their own one-shot bit, since 0x10 is a splash filter in their spawnflags.
constexpr int SPAWNFLAG_DAMAGE_ONE_SHOT = 0x200;
constexpr int SPAWNFLAG_HURT_START_OFF = 0x1;
constexpr int SPAWNFLAG_HURT_SLOW = 0x10;
constexpr int SPAWNFLAG_HURT_ONCE = 0x20;
constexpr int SPAWNFLAG_FLAME_PROOF = 0x40;
constexpr int FL_GRENADE_TOUCH_DAMAGE = 0x4000;
constexpr int DAMAGE_TRIGGER_HEALTH = 32000;
// Stands for a use rather than a hit. It skips the means-of-death filter and the "trigger"
// notification in `G_ActivateDamageTrigger`.
constexpr int MOD_USE = -1;
constexpr int HINT_DEFAULT = 3;
constexpr int NO_HINT_STRING = 255;

// The order is part of the data: a hint's number is its position plus one, so HINT_NOICON is 1,
// HINT_ACTIVATE is 3 (the default of use triggers) and HINT_SPECTATOR is 6.
const char *const kHintNames[] = {"HINT_NOICON", "HINT_SEAT",     "HINT_ACTIVATE",
                                  "HINT_HEALTH", "HINT_FRIENDLY", "HINT_SPECTATOR"};

// Index 0 is refused too. Testing for a positive index first keeps a negative one from becoming a
// huge unsigned number in the cast.
bool BrushModelValid(const gentity *ent) {
  return ent->s.index > 0 && static_cast<uint32_t>(ent->s.index) < cm.numSubmodels;
}

// The brush model of a trigger; an invalid one is reported with the text and the entity freed.
bool SetTriggerBrush(gentity *ent, const char *killText) {
  if (!BrushModelValid(ent)) {
    Com_PrintError(CON_CHANNEL_SERVER, killText, ent->currentOrigin[0], ent->currentOrigin[1], ent->currentOrigin[2]);
    G_FreeEntity(ent);
    return false;
  }
  SV_SetBrushModel(ent);
  // Bit 0x1 is set in either case; an entity without a model gets 0x20 as well.
  ent->s.lerp.eFlags |= ent->model ? 0x1 : 0x21;
  ent->svFlags = SVF_NOT_SENT;
  return true;
}

// A one-shot trigger hears "trigger" at once: a queued notification would be dropped as stale
// once the delete script has freed the trigger.
void FireOneShot(gentity *ent, gentity *activator) {
  if (G_GameScriptsRunning() && Scr_IsSystemActive()) {
    Scr_PushEntityOrUndefined(activator);
    Scr_NotifyEntity(ent, scr_const.trigger, 1);
  }
}

// Runs the game's delete script on the trigger and releases the thread reference. The entity may
// be freed when this returns, so callers either finish with it first or test `inuse` afterwards.
void RunDeleteScript(gentity *ent) {
  if (!g_scrData.deleteHandle || !Scr_IsSystemActive()) return;
  const uint16_t thread = Scr_ExecEntThread(kInst, ent->s.number, static_cast<uint32_t>(g_scrData.deleteHandle), 0, 0);
  Scr_FreeThread(kInst, thread);
}

// Returns false and leaves `*out` as it was when the key is absent or no map keys are being read.
// Text that is no number reads as 0.
bool SpawnVarFloat(const char *key, float *out) {
  const char *text;
  if (!level.spawnVar.spawnVarsValid || !G_GetSpawnVarString(&level.spawnVar, key, "", &text)) return false;
  *out = static_cast<float>(atof(text));
  return true;
}

// An absent key gives 0, which switches off both the threshold and the accumulation of a damage
// trigger.
int SpawnVarInt(const char *key) {
  const char *text = "0";
  if (level.spawnVar.spawnVarsValid) G_GetSpawnVarString(&level.spawnVar, key, "0", &text);
  return atoi(text);
}

// Whether the damage trigger's spawnflags turn the means of death away.
bool FilterRejects(int spawnflags, int meansOfDeath) {
  // This range test depends on the enum order: the values between MOD_GRENADE and
  // MOD_PROJECTILE_SPLASH count as explosive.
  const bool explosive = meansOfDeath >= MOD_GRENADE && meansOfDeath <= MOD_PROJECTILE_SPLASH;
  // The bits add up, and one match is enough to reject. Flags 0x21 turn away pistol bullets and
  // melee but let rifle bullets through. Bit 0x8 covers what 0x4 does and MOD_EXPLOSIVE besides.
  return ((spawnflags & 0x1) && meansOfDeath == MOD_PISTOL_BULLET) ||
         ((spawnflags & 0x2) && meansOfDeath == MOD_RIFLE_BULLET) || ((spawnflags & 0x4) && explosive) ||
         ((spawnflags & 0x8) && (explosive || meansOfDeath == MOD_EXPLOSIVE)) ||
         ((spawnflags & 0x10) && (meansOfDeath == MOD_GRENADE_SPLASH || meansOfDeath == MOD_PROJECTILE_SPLASH)) ||
         ((spawnflags & 0x20) && meansOfDeath == MOD_MELEE) ||
         ((spawnflags & 0x100) &&
          (meansOfDeath == MOD_UNKNOWN || (meansOfDeath >= MOD_CRUSH && meansOfDeath <= MOD_TRIGGER_HURT)));
}

// Decides whether a hit fires the trigger: the damage must reach the threshold, pass the filter
// and complete the accumulation. A rejected hit leaves health alone, so accumulated damage is kept
// for the next one.
void G_ActivateDamageTrigger(gentity *trigger, int meansOfDeath, gentity *attacker, int damage) {
  if (trigger->threshold > 0 && damage < trigger->threshold) return;
  if (meansOfDeath != MOD_USE && FilterRejects(trigger->spawnflags, meansOfDeath)) return;
  // The damage so far is 32000 minus health, so a hit has to be taken off health before this runs.
  // With `accumulate` 100, health 31940 means 60 and waits; a further hit of 50 gives 31890, which
  // means 110 and fires. The difference is taken in 64 bits because health near the int's least
  // would overflow it.
  if (trigger->accumulate && int64_t{DAMAGE_TRIGGER_HEALTH} - trigger->health < trigger->accumulate) return;
  const bool oneShot = trigger->spawnflags & SPAWNFLAG_DAMAGE_ONE_SHOT;
  if (meansOfDeath != MOD_USE) {
    if (oneShot) FireOneShot(trigger, attacker);
    else G_Trigger(trigger, attacker);
  }
  // Starts a new accumulation. It stands before the delete script, after which the trigger may be
  // gone.
  trigger->health = DAMAGE_TRIGGER_HEALTH;
  if (oneShot) RunDeleteScript(trigger);
}

// Tells scripts "damage" with five values. The count given to `Scr_NotifyEntity` must match the
// pushes, and the push order is what scripts rely on for their arguments.
void NotifyDamage(gentity *trigger, gentity *attacker, int damage, const float *dir, const float *point,
                  int meansOfDeath) {
  if (!G_GameScriptsRunning()) return;
  // A means of death without a name is replaced by a text, so that the number of arguments stays
  // five.
  const uint16_t mod = G_MeansOfDeathString(meansOfDeath);
  if (mod) Scr_PushStringId(kInst, mod);
  else Scr_PushString(kInst, "badMOD");
  Scr_PushVector(kInst, point);
  Scr_PushVector(kInst, dir);
  Scr_PushEntityOrUndefined(attacker);
  Scr_PushInt(kInst, damage);
  Scr_NotifyEntity(trigger, scr_const.damage, 5);
}

// A hit that reaches a damage trigger outside G_Damage: the damage counts against its health, so
// accumulation works for bullets and flames too; the health is reset without accumulation.
void HitDamageTrigger(gentity *trigger, gentity *attacker, int damage, const float *dir, const float *point,
                      int meansOfDeath) {
  // Scripts hear "damage" for every hit that comes here, even one that the threshold or the filter
  // then turns away.
  NotifyDamage(trigger, attacker, damage, dir, point, meansOfDeath);
  // The trigger may have gone out of use during the notification; its health must not be touched
  // then.
  if (!trigger->inuse) return;
  // Held: hits of a weapon file's or a script's damage near the int's end add up past it.
  trigger->health = HeldInt(int64_t{trigger->health} - damage);
  G_ActivateDamageTrigger(trigger, meansOfDeath, attacker, damage);
  // Without accumulation each hit stands alone, so the health is restored even if the hit did not
  // fire the trigger.
  if (trigger->inuse && !trigger->accumulate) trigger->health = DAMAGE_TRIGGER_HEALTH;
}

// Gathers damage triggers around the segment, narrows them down to those the segment really meets,
// and gives each the full damage. One shot can therefore fire several triggers.
void CheckSegmentTriggers(gentity *attacker, const float *start, const float *end, int damage, int meansOfDeath,
                          bool missilesOnly) {
  float mins[3], maxs[3];
  // The area query needs ordered corners, while a shot may run in any direction. From (10, 0, 5)
  // to (0, 20, 5) the box is (0, 0, 5) to (10, 20, 5).
  for (int i = 0; i < 3; ++i) {
    mins[i] = start[i] < end[i] ? start[i] : end[i];
    maxs[i] = start[i] < end[i] ? end[i] : start[i];
  }
  int list[GENTITY_COUNT];
  const int count = SV_AreaEntities(mins, maxs, list, GENTITY_COUNT, CONTENTS_DAMAGE_TRIGGER);
  float dir[3];
  Vec3Sub(end, start, dir);
  Vec3Normalize(dir);
  const float zero[3] = {};
  const float noBox[3] = {};
  for (int i = 0; i < count; ++i) {
    gentity *trigger = &g_entities[list[i]];
    // The list was made before the first hit, and a hit may run a delete script, so an entry can
    // be out of use by its turn. The contents bit alone does not prove the class, hence the second
    // test.
    if (!trigger->inuse || trigger->classname != scr_const.trigger_damage) continue;
    if (missilesOnly && !(trigger->flags & FL_GRENADE_TOUCH_DAMAGE)) continue;
    // The box around a slanting segment also takes in triggers beside the line; this trace sorts
    // them out.
    if (!SV_BoxTraceHitsEntity(start, end, noBox, noBox, trigger->s.number, -1)) continue;
    // No impact point is worked out here: scripts receive (0, 0, 0) as the point, together with
    // the real direction.
    HitDamageTrigger(trigger, attacker, damage, dir, zero, meansOfDeath);
  }
}

}  // namespace

// Translates spawnflags into who can touch the trigger. Flags 0 give the player bit alone, flags
// 0x9 drop it and leave 0x40000. The contents are assigned, not added to, so this must come after
// `InitTrigger` and before any extra bit is set.
void G_SetTriggerContents(gentity *ent) {
  int contents = (ent->spawnflags & 0x8) ? 0 : CONTENTS_TRIGGER_PLAYER;
  if (ent->spawnflags & 0x1) contents |= 0x40000;
  if (ent->spawnflags & 0x2) contents |= 0x80000;
  if (ent->spawnflags & 0x4) contents |= 0x100000;
  ent->contents = contents;
}

// False means that the entity has already been freed; the caller must return without using it
// again.
bool InitTrigger(gentity *ent) {
  if (!SetTriggerBrush(ent, "Killing trigger at (%f %f %f) because the brush model is invalid.\n")) return false;
  ent->contents = CONTENTS_BRUSH_TRIGGER;
  return true;
}

// Makes the trigger one-shot when a "wait" of 0 or less is given. An absent key changes nothing,
// so such a trigger keeps repeating unless its flag is already set. The flag is a parameter
// because damage triggers use another bit.
void InitTriggerWait(gentity *ent, int oneShotFlag) {
  float wait;
  if (SpawnVarFloat("wait", &wait) && wait <= 0.0f) ent->spawnflags |= oneShotFlag;
}

void SP_trigger_multiple(gentity *ent) {
  ent->handler = ENT_HANDLER_TRIGGER;
  InitTriggerWait(ent, SPAWNFLAG_ONE_SHOT);
  if (!InitTrigger(ent)) return;
  G_SetTriggerContents(ent);
  // Linked last, when bounds and contents have their final values.
  SV_LinkEntity(ent);
}

void SP_trigger_once(gentity *ent) {
  ent->spawnflags |= SPAWNFLAG_ONE_SHOT;
  ent->handler = ENT_HANDLER_TRIGGER;
  if (!InitTrigger(ent)) return;
  G_SetTriggerContents(ent);
  SV_LinkEntity(ent);
}

// Serves both map entities, which give radius and height as keys, and script `spawn` calls, which
// give them as parameters.
void SP_trigger_radius(gentity *ent) {
  float radius = 0.0f, height = 0.0f;
  if (level.spawnVar.spawnVarsValid) {
    if (!SpawnVarFloat("radius", &radius))
      Com_Error(ERR_DROP, "radius not specified for trigger_radius at (%g %g %g)", ent->currentOrigin[0],
                ent->currentOrigin[1], ent->currentOrigin[2]);
    if (!SpawnVarFloat("height", &height))
      Com_Error(ERR_DROP, "height not specified for trigger_radius at (%g %g %g)", ent->currentOrigin[0],
                ent->currentOrigin[1], ent->currentOrigin[2]);
  } else {
    if (Scr_GetNumParam(kInst) < 5)
      Scr_Error("USAGE: spawn( \"trigger_radius\", <origin>, <spawnflags>, <radius>, <height> )", kInst, false);
    // Parameters count from 0: after the class name, origin and spawnflags the radius is number 3
    // and the height number 4, hence the demand for five.
    radius = Scr_GetFloat(kInst, 3);
    height = Scr_GetFloat(kInst, 4);
  }
  // The origin is the centre of the base: radius 64 and height 128 give (-64, -64, 0) to (64, 64,
  // 128).
  Vec3Set(ent->mins, -radius, -radius, 0.0f);
  Vec3Set(ent->maxs, radius, radius, height);
  ent->handler = ENT_HANDLER_TRIGGER;
  ent->svFlags = SVF_NOT_SENT | SVF_CYLINDER;
  InitTriggerWait(ent, SPAWNFLAG_ONE_SHOT);
  G_SetTriggerContents(ent);
  // Added after `G_SetTriggerContents`, which would otherwise overwrite it. It lets the volume
  // serve as a use trigger too, starting unclaimed, with no cursor hint and no hint string.
  ent->contents |= CONTENTS_TRIGGER_USE;
  ent->useRestriction = ENTITY_NONE;
  ent->s.un3 = 0;
  ent->s.un1.value = NO_HINT_STRING;
  G_SetOrigin(ent, ent->currentOrigin);
  SV_LinkEntity(ent);
}

void SP_trigger_disk(gentity *ent) {
  float radius = 0.0f;
  // There is no script parameter path here: without map keys the lookup fails and the level is
  // dropped.
  if (!SpawnVarFloat("radius", &radius))
    Com_Error(ERR_DROP, "radius not specified for trigger_radius at (%g %g %g)", ent->currentOrigin[0],
              ent->currentOrigin[1], ent->currentOrigin[2]);
  // The box reaches 64 units past the radius and 100000 up and down: a radius of 100 gives 164 to
  // each side.
  Vec3Set(ent->mins, -(radius + 64.0f), -(radius + 64.0f), -100000.0f);
  Vec3Set(ent->maxs, radius + 64.0f, radius + 64.0f, 100000.0f);
  ent->svFlags = SVF_NOT_SENT | SVF_DISK;
  ent->handler = ENT_HANDLER_TRIGGER;
  InitTriggerWait(ent, SPAWNFLAG_ONE_SHOT);
  G_SetTriggerContents(ent);
  G_SetOrigin(ent, ent->currentOrigin);
  SV_LinkEntity(ent);
}

// A repeating trigger queues its notification for the game frame. A one-shot one notifies at once
// and then runs the delete script, after which `self` must not be used.
void Touch_Multi(gentity *self, gentity *other, int) {
  if (!(self->spawnflags & SPAWNFLAG_ONE_SHOT)) {
    G_Trigger(self, other);
    return;
  }
  FireOneShot(self, other);
  RunDeleteScript(self);
}

void SP_trigger_hurt(gentity *ent) {
  if (!InitTrigger(ent)) return;
  // 0 counts as not set, so a map cannot ask for zero damage this way.
  if (!ent->dmg) ent->dmg = 5;
  ent->contents = CONTENTS_BRUSH_TRIGGER;
  ent->handler = (ent->spawnflags & SPAWNFLAG_HURT_START_OFF) ? ENT_HANDLER_TRIGGER_HURT_OFF : ENT_HANDLER_TRIGGER_HURT;
  SV_LinkEntity(ent);
}

// On and off are kept in the handler alone, so this also revives a trigger that the once flag has
// switched off.
void Use_Hurt(gentity *self, gentity *, gentity *) {
  self->handler = self->handler == ENT_HANDLER_TRIGGER_HURT ? ENT_HANDLER_TRIGGER_HURT_OFF : ENT_HANDLER_TRIGGER_HURT;
}

// The waiting time is stored on the trigger and shared by whatever touches it. With the slow flag,
// a touch at 5000 sets 6000: one at 5950 is ignored and one at 6000 hurts again. Without the flag
// the gap is 50 ms.
void Touch_Hurt(gentity *self, gentity *other, int) {
  if (!other->canDamage || self->hurtTouchTime > level.time) return;
  G_Trigger(self, other);
  self->hurtTouchTime = level.time + ((self->spawnflags & SPAWNFLAG_HURT_SLOW) ? 1000 : 50);
  G_Damage(other, self, self, nullptr, nullptr, self->dmg, 0, MOD_TRIGGER_HURT, -1, 0, 0);
  if (self->spawnflags & SPAWNFLAG_HURT_ONCE) self->handler = ENT_HANDLER_TRIGGER_HURT_OFF;
}

void SP_trigger_damage(gentity *ent) {
  ent->accumulate = SpawnVarInt("accumulate");
  ent->threshold = SpawnVarInt("threshold");
  // Health works as a damage counter that runs down from this value, not as life to be used up.
  ent->health = DAMAGE_TRIGGER_HEALTH;
  ent->canDamage = 1;
  ent->handler = ENT_HANDLER_TRIGGER_DAMAGE;
  InitTriggerWait(ent, SPAWNFLAG_DAMAGE_ONE_SHOT);
  if (!InitTrigger(ent)) return;
  SV_LinkEntity(ent);
}

void Use_DamageTrigger(gentity *self, gentity *, gentity *activator) {
  // Held: a map's accumulation may be the int's largest.
  G_ActivateDamageTrigger(self, MOD_USE, activator, HeldInt(int64_t{self->accumulate} + 1));
}

// Unlike `HitDamageTrigger`, this neither sends "damage" nor subtracts the hit; it decides on the
// health as it finds it.
void Pain_DamageTrigger(gentity *self, gentity *attacker, int damage, const float *, int meansOfDeath, const float *,
                        int, int) {
  G_ActivateDamageTrigger(self, meansOfDeath, attacker, damage);
  if (self->inuse && !self->accumulate) self->health = DAMAGE_TRIGGER_HEALTH;
}

void Die_DamageTrigger(gentity *self, gentity *, gentity *attacker, int damage, int meansOfDeath, int, const float *,
                       int, int) {
  G_ActivateDamageTrigger(self, meansOfDeath, attacker, damage);
  // Refilled here as well, so that a non-accumulating trigger does not stay at the health that
  // brought it to the die handler.
  if (self->inuse && !self->accumulate) self->health = DAMAGE_TRIGGER_HEALTH;
}

void G_CheckHitTriggerDamage(gentity *attacker, const float *start, const float *end, int damage, int meansOfDeath) {
  CheckSegmentTriggers(attacker, start, end, damage, meansOfDeath, false);
}

// Missiles reach just the triggers flagged with `FL_GRENADE_TOUCH_DAMAGE`; other hits have no such
// condition.
void G_CheckMissileTriggerDamage(gentity *attacker, const float *start, const float *end, int damage,
                                 int meansOfDeath) {
  CheckSegmentTriggers(attacker, start, end, damage, meansOfDeath, true);
}

void G_FlameTriggerDamage(gentity *trigger, gentity *attacker, int damage, const float *point, const float *dir) {
  // Checked before the hit is passed on, so a flame-proof trigger sends no "damage" notification
  // either.
  if (trigger->spawnflags & SPAWNFLAG_FLAME_PROOF) return;
  // Mind the order: `HitDamageTrigger` takes the direction before the point, this function the
  // point first.
  HitDamageTrigger(trigger, attacker, damage, dir, point, MOD_BURNED);
}

void SP_trigger_lookat(gentity *ent) {
  if (!SetTriggerBrush(ent, "Killing trigger_lookat at (%f %f %f) because the brush model is invalid.\n")) return;
  ent->contents = CONTENTS_TRIGGER_LOOKAT;
  SV_LinkEntity(ent);
}

// Returns 1 to 6 for a listed name in any letter case, -1 for HINT_INHERIT and 0 for an unknown
// one.
int G_CursorHintFromName(const char *name) {
  for (int i = 0; i < static_cast<int>(sizeof(kHintNames) / sizeof(kHintNames[0])); ++i)
    if (!I_stricmp(name, kHintNames[i])) return i + 1;
  if (!I_stricmp(name, "HINT_INHERIT")) return -1;
  return 0;
}

// The reverse lookup covers 1 to 6; 0 and the inherit value -1 have no name here and give null.
const char *G_CursorHintName(int hint) {
  return hint >= 1 && hint <= static_cast<int>(sizeof(kHintNames) / sizeof(kHintNames[0])) ? kHintNames[hint - 1]
                                                                                           : nullptr;
}

void SP_trigger_use(gentity *ent) {
  if (!SetTriggerBrush(ent, "Killing trigger_use_shared at (%f %f %f) because the brush model is invalid.\n")) return;
  ent->contents = CONTENTS_TRIGGER_USE;
  ent->useRestriction = ENTITY_NONE;
  G_SetOrigin(ent, ent->currentOrigin);
  ent->handler = ENT_HANDLER_TRIGGER_USE_SHARED;
  ent->s.un3 = HINT_DEFAULT;
  ent->s.un1.value = NO_HINT_STRING;
  const char *text;
  if (level.spawnVar.spawnVarsValid && G_GetSpawnVarString(&level.spawnVar, "cursorhint", "", &text)) {
    const int hint = G_CursorHintFromName(text);
    // An unknown name gives 0 and keeps the default, while -1 for inherit is stored.
    if (hint) ent->s.un3 = hint;
  }
  // An empty text counts as no hint string and takes up no slot.
  if (level.spawnVar.spawnVarsValid && G_GetSpawnVarString(&level.spawnVar, "hintstring", "", &text) && text[0]) {
    int slot;
    if (!G_GetHintStringIndex(&slot, text))
      Com_Error(ERR_DROP,
                "\x15Too many different hintstring key values on trigger_use entities. Max allowed is %i different "
                "strings",
                MAX_USE_TRIG_STRINGS);
    ent->s.un1.value = slot;
  }
  SV_LinkEntity(ent);
}

void SP_trigger_use_touch(gentity *ent) { SP_trigger_use(ent); }

// Finds the slot that holds the text or claims the first empty one. Slots fill from the front, so
// an empty one proves that the text is not stored further on. With "A" and "B" stored, "B" gives 1
// and "C" becomes slot 2. Letter case matters. When every slot holds another text, the slot is -1
// and the result false.
bool G_GetHintStringIndex(int *slot, const char *text) {
  for (int i = 0; i < MAX_USE_TRIG_STRINGS; ++i) {
    char current[1024];
    SV_GetConfigstring(CS_USE_TRIG_STRINGS + i, current, sizeof(current));
    if (!current[0]) {
      SV_SetConfigstring(CS_USE_TRIG_STRINGS + i, text);
      *slot = i;
      return true;
    }
    if (!strcmp(current, text)) {
      *slot = i;
      return true;
    }
  }
  *slot = -1;
  return false;
}
