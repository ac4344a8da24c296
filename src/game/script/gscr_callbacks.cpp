// The runners of the game type's damage and death callbacks: self, then the values pushed last
// parameter first, then the thread started on self and released at once.
#include "game/game_public.h"
#include "game/script/game_script_public.h"

namespace {

// Hands game events to the game type's scripts as threads on the entity that was hit or killed.
// Each runner pushes its arguments from last to first through shared helpers, so that the script
// sees inflictor, attacker and damage in front, and then calls Run with a handle from
// g_scrData.gametype. The count given to Run must equal the number of values pushed, so a change
// to a helper changes the count in each runner that uses it. Missing entities and vectors are
// pushed as undefined, which keeps the later arguments in their places.
constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;

// A null vector still takes up one argument. Leaving it out would shift the arguments after it and
// make the count passed to Run wrong.
void PushVectorOrUndefined(const float *v) {
  if (v) Scr_PushVector(kInst, v);
  else Scr_PushUndefined(kInst);
}

void PushMeansOfDeath(int meansOfDeath) {
  // A string id of 0 means that the cause of death has no name. The script then gets the text
  // badMOD, so this argument is a string either way.
  if (const uint16_t name = G_MeansOfDeathString(meansOfDeath)) Scr_PushStringId(kInst, name);
  else Scr_PushString(kInst, "badMOD");
}

void PushHitLocation(int hitLoc) { Scr_PushStringId(kInst, G_GetHitLocationString(hitLoc)); }

// Self must point into g_entities, because the entity number is the distance from the array's
// start: &g_entities[5] gives 5. The values must already be pushed, and argCount says how many of
// them belong to this call.
void Run(const gentity *self, int handle, int argCount) {
  const uint16_t thread =
      Scr_ExecEntThread(kInst, static_cast<int>(self - g_entities), static_cast<uint32_t>(handle), argCount, 0);
  // The thread id is not kept or returned, so callers cannot follow the script thread or read a
  // result from it.
  Scr_FreeThread(kInst, thread);
}

// The leading values every runner has: inflictor, attacker, damage.
void PushLeading(const gentity *inflictor, const gentity *attacker, int damage) {
  // Damage is pushed first and the inflictor last, so the script receives them the other way
  // round. Call this after the other values, since whatever is pushed last becomes the first
  // parameter.
  Scr_PushInt(kInst, damage);
  Scr_PushEntityOrUndefined(attacker);
  Scr_PushEntityOrUndefined(inflictor);
}

// The first nine values the damage callbacks share (inflictor up to hit location).
void PushDamage(const gentity *inflictor, const gentity *attacker, int damage, int dflags, int meansOfDeath, int weapon,
                const float *point, const float *dir, int hitLoc) {
  // Six values are pushed here and three more by PushLeading, which makes the nine that the
  // callers' counts include.
  PushHitLocation(hitLoc);
  PushVectorOrUndefined(dir);
  PushVectorOrUndefined(point);
  Scr_PushString(kInst, G_GetWeaponName(weapon));
  PushMeansOfDeath(meansOfDeath);
  Scr_PushInt(kInst, dflags);
  PushLeading(inflictor, attacker, damage);
}

// Players and actors share this body and differ only in the handle.
void RunDamage(int handle, gentity *self, gentity *inflictor, gentity *attacker, int damage, int dflags,
               int meansOfDeath, int weapon, const float *point, const float *dir, int hitLoc, int timeOffset) {
  // Pushed before the shared nine, the time offset becomes the tenth and last parameter, hence the
  // 10 below.
  Scr_PushInt(kInst, timeOffset);
  PushDamage(inflictor, attacker, damage, dflags, meansOfDeath, weapon, point, dir, hitLoc);
  Run(self, handle, 10);
}

// The values of the death callbacks after the leading three.
void PushDeath(int meansOfDeath, int weapon, const float *dir, int hitLoc, int timeOffset) {
  // Pushes five values. With the leading three that makes eight, the count the actor runner uses;
  // the two player runners push one more beforehand and pass 9.
  Scr_PushInt(kInst, timeOffset);
  PushHitLocation(hitLoc);
  PushVectorOrUndefined(dir);
  Scr_PushString(kInst, G_GetWeaponName(weapon));
  PushMeansOfDeath(meansOfDeath);
}

}  // namespace

// Used for attackers and inflictors that may be absent, such as damage without an attacker. The
// argument is still pushed, so the count stays right.
void Scr_PushEntityOrUndefined(const gentity *ent) {
  if (ent) Scr_PushEntity(ent);
  else Scr_PushUndefined(kInst);
}

void GScr_RunPlayerDamageCallback(gentity *self, gentity *inflictor, gentity *attacker, int damage, int dflags,
                                  int meansOfDeath, int weapon, const float *point, const float *dir, int hitLoc,
                                  int timeOffset) {
  RunDamage(g_scrData.gametype.playerdamage, self, inflictor, attacker, damage, dflags, meansOfDeath, weapon, point,
            dir, hitLoc, timeOffset);
}

void GScr_RunActorDamageCallback(gentity *self, gentity *inflictor, gentity *attacker, int damage, int dflags,
                                 int meansOfDeath, int weapon, const float *point, const float *dir, int hitLoc,
                                 int timeOffset) {
  RunDamage(g_scrData.gametype.actordamage, self, inflictor, attacker, damage, dflags, meansOfDeath, weapon, point, dir,
            hitLoc, timeOffset);
}

void GScr_RunVehicleDamageCallback(gentity *self, gentity *inflictor, gentity *attacker, int damage, int dflags,
                                   int meansOfDeath, int weapon, const float *point, const float *dir, int hitLoc,
                                   int fromUnderneath, int timeOffset, int modelIndex, int partName) {
  // These four values follow the shared nine, giving 13. In the script's order they are
  // fromUnderneath, time offset, model index and part name.
  Scr_PushInt(kInst, partName);
  Scr_PushInt(kInst, modelIndex);
  Scr_PushInt(kInst, timeOffset);
  Scr_PushInt(kInst, fromUnderneath);
  PushDamage(inflictor, attacker, damage, dflags, meansOfDeath, weapon, point, dir, hitLoc);
  Run(self, g_scrData.gametype.vehicledamage, 13);
}

void GScr_RunVehicleRadiusDamageCallback(gentity *self, gentity *inflictor, gentity *attacker, int damage,
                                         float innerDamage, float outerDamage, int meansOfDeath, int weapon,
                                         const float *origin, float radius, float coneAngleCos,
                                         const float *coneDirection) {
  Scr_PushInt(kInst, 0);  // time offset
  PushVectorOrUndefined(coneDirection);
  Scr_PushFloat(kInst, coneAngleCos);
  Scr_PushFloat(kInst, radius);
  PushVectorOrUndefined(origin);
  // A negative weapon index is replaced by 0 before the name lookup. The other runners pass their
  // index on unchanged.
  Scr_PushString(kInst, G_GetWeaponName(weapon < 0 ? 0 : weapon));
  PushMeansOfDeath(meansOfDeath);
  Scr_PushInt(kInst, 5);  // damage flags: radius damage without knockback
  Scr_PushFloat(kInst, outerDamage);
  Scr_PushFloat(kInst, innerDamage);
  PushLeading(inflictor, attacker, damage);
  // Ten values are pushed above and three by PushLeading, which gives 13.
  Run(self, g_scrData.gametype.vehicleradiusdamage, 13);
}

void GScr_RunPlayerKilledCallback(gentity *self, gentity *inflictor, gentity *attacker, int damage, int meansOfDeath,
                                  int weapon, const float *dir, int hitLoc, int timeOffset, int deathAnimDuration) {
  Scr_PushInt(kInst, deathAnimDuration);
  PushDeath(meansOfDeath, weapon, dir, hitLoc, timeOffset);
  PushLeading(inflictor, attacker, damage);
  Run(self, g_scrData.gametype.playerkilled, 9);
}

void GScr_RunPlayerLastStandCallback(gentity *self, gentity *inflictor, gentity *attacker, int damage, int meansOfDeath,
                                     int weapon, const float *dir, int hitLoc, int timeOffset) {
  // The last parameter is a fixed 0 where the killed callback passes the death animation's
  // duration, so both callbacks take nine parameters in the same order.
  Scr_PushInt(kInst, 0);
  PushDeath(meansOfDeath, weapon, dir, hitLoc, timeOffset);
  PushLeading(inflictor, attacker, damage);
  Run(self, g_scrData.gametype.playerlaststand, 9);
}

void GScr_RunActorKilledCallback(gentity *self, gentity *inflictor, gentity *attacker, int damage, int meansOfDeath,
                                 int weapon, const float *dir, int hitLoc, int timeOffset) {
  PushDeath(meansOfDeath, weapon, dir, hitLoc, timeOffset);
  PushLeading(inflictor, attacker, damage);
  Run(self, g_scrData.gametype.actorkilled, 8);
}
