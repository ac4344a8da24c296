// Entity methods of use triggers and small entity switches: cursor hints and hint strings (the 32
// shared hint-string configstrings), the use trigger's look-at rule, grenade touch damage on damage
// triggers, martyrdom grenades, entity numbers, rocket targets, aim assist on brush models, and
// deleting an entity.
#include <cstring>

#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "script/script_public.h"
#include "universal/universal_public.h"

namespace {

// Each handler resolves its entity through GScr_GetEntityOfMethod and does nothing more when that
// gives null; those bound to one kind of entity then check the classname or the brush model before
// they write. Hint text passes from UseTriggerOf, which checks entity and parameter count, through
// ClearsHint, which deals with the empty string, to StoreHint, which composes the message and
// keeps its slot number in the entity state. A script error may return to its caller, so a handler
// leaves right after raising one.
constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;
constexpr int FL_GRENADE_TOUCH_DAMAGE = 0x4000;
constexpr int FL_MARTYRDOM_GRENADE = 0x8000;
// This bit lives in s.lerp.eFlags, part of the entity state, while the two above belong to the
// separate ent->flags word.
constexpr int EF_AIM_ASSIST = 0x800;
// Kept in s.un1.value in place of a slot number; it lies above the range of the 32 shared strings,
// so it can't be taken for one.
constexpr int NO_HINT_STRING = 255;
constexpr int HINT_COUNT = 6;

bool IsUseTrigger(const gentity *ent) {
  return ent->classname == scr_const.trigger_use || ent->classname == scr_const.trigger_use_touch ||
         ent->classname == scr_const.trigger_radius;
}

// The parameter count is checked here because ClearsHint reads parameter 0 without a check of its
// own. The message counts parameters from 1, the script calls from 0.
gentity *UseTriggerOf(scr_entref_t entref) {
  gentity *ent = GScr_GetEntityOfMethod(entref);
  if (!ent) return nullptr;
  if (!IsUseTrigger(ent)) {
    Scr_Error("The setHintString command only works on trigger_use, trigger_radius or trigger_use_touch entities.\n",
              kInst, false);
    return nullptr;
  }
  if (Scr_GetNumParam(kInst) < 1) {
    Scr_ErrorF(kInst, false, "parameter %d does not exist", 1);
    return nullptr;
  }
  return ent;
}

// A first parameter "" (case ignored) clears the hint text.
bool ClearsHint(gentity *ent) {
  // The type is tested first, so a first parameter of another type is never read as plain text
  // here and goes on to StoreHint.
  if (Scr_GetType(kInst, 0) != SCR_TYPE_STRING || I_stricmp(Scr_GetString(kInst, 0), "")) return false;
  ent->s.un1.value = NO_HINT_STRING;
  return true;
}

// The message is built from parameters 0 to last: setHintString with three parameters passes 2,
// while the revive form passes 0 because its parameter 1 is a team name. When no slot can be had,
// the entity keeps its earlier hint.
void StoreHint(gentity *ent, unsigned int last) {
  char text[1024];
  GScr_ComposeMessage(0, last, "Hint String", text, sizeof(text));
  int slot;
  if (!G_GetHintStringIndex(&slot, text)) {
    Scr_ErrorF(kInst, false, "Too many different hintstring values. Max allowed is %i different strings",
               MAX_USE_TRIG_STRINGS);
    return;
  }
  ent->s.un1.value = slot;
}

}  // namespace

void GScr_SetCursorHint(scr_entref_t entref) {
  gentity *ent = GScr_GetEntityOfMethod(entref);
  if (!ent) return;
  const char *name = Scr_GetString(kInst, 0);
  const bool useTrigger = IsUseTrigger(ent);
  const int hint = G_CursorHintFromName(name);
  // The value -1 is taken for use triggers only. On other entities -1, and on all entities 0,
  // falls through to the printed list and the error.
  if (hint == -1 && useTrigger) {
    ent->s.un3 = -1;
    return;
  }
  if (hint > 0) {
    ent->s.un3 = hint;
    return;
  }
  Com_Printf(CON_CHANNEL_PARSERSCRIPT, "List of valid hint type strings\n");
  if (useTrigger)
    Com_Printf(CON_CHANNEL_PARSERSCRIPT,
               "HINT_INHERIT (for trigger_use or trigger_use_touch or trigger_radius entities only)\n");
  for (int i = 1; i <= HINT_COUNT; ++i) Com_Printf(CON_CHANNEL_PARSERSCRIPT, "%s\n", G_CursorHintName(i));
  Scr_ErrorF(kInst, false, "%s is not a valid hint type. See above for list of valid hint types\n", name);
}

void GScr_SetHintString(scr_entref_t entref) {
  gentity *ent = UseTriggerOf(entref);
  if (!ent || ClearsHint(ent)) return;
  StoreHint(ent, static_cast<unsigned int>(Scr_GetNumParam(kInst) - 1));
}

void GScr_SetReviveHintString(scr_entref_t entref) {
  gentity *ent = UseTriggerOf(entref);
  if (!ent || ClearsHint(ent)) return;
  if (ent->classname == scr_const.trigger_radius) {
    // Reset first, so a missing or different name leaves 0. The compare is case-sensitive: "axis"
    // gives 1, "Axis" gives 0. Clearing the hint returns earlier and leaves the team as it was.
    ent->reviveTeam = 0;
    if (Scr_GetNumParam(kInst) > 1) {
      const char *team = Scr_GetString(kInst, 1);
      if (!strcmp(team, "allies")) ent->reviveTeam = 2;
      else if (!strcmp(team, "axis")) ent->reviveTeam = 1;
    }
  }
  StoreHint(ent, 0);
}

void GScr_UseTriggerRequireLookAt(scr_entref_t entref) {
  gentity *ent = GScr_GetEntityOfMethod(entref);
  if (!ent) return;
  if (ent->classname != scr_const.trigger_use)
    return Scr_Error("The UseTriggerRequireLookAt command only works on trigger_use entities.\n", kInst, false);
  ent->requireLookAt = 1;
}

void GScr_IsMartyrdomGrenade(scr_entref_t entref) {
  // The bit is turned into 1 or 0, so scripts don't see the raw 0x8000.
  if (const gentity *ent = GScr_GetEntityOfMethod(entref)) Scr_PushInt(kInst, (ent->flags & FL_MARTYRDOM_GRENADE) ? 1 : 0);
}

void GScr_GetEntityNumber(scr_entref_t entref) {
  if (const gentity *ent = GScr_GetEntityOfMethod(entref)) Scr_PushInt(kInst, ent->s.number);
}

namespace {
void SetGrenadeTouchDamage(scr_entref_t entref, bool on) {
  gentity *ent = GScr_GetEntityOfMethod(entref);
  if (!ent) return;
  if (ent->classname != scr_const.trigger_damage)
    return Scr_Error("Currently on supported on damage triggers", kInst, false);
  if (on) ent->flags |= FL_GRENADE_TOUCH_DAMAGE;
  else ent->flags &= ~FL_GRENADE_TOUCH_DAMAGE;
}

void SetAimAssist(scr_entref_t entref, bool on) {
  gentity *ent = GScr_GetEntityOfMethod(entref);
  if (!ent) return;
  if (!ent->bmodel) return Scr_Error("Currently only supported on entities with brush models", kInst, false);
  if (on) ent->s.lerp.eFlags |= EF_AIM_ASSIST;
  else ent->s.lerp.eFlags &= ~EF_AIM_ASSIST;
}
}  // namespace

void GScr_EnableGrenadeTouchDamage(scr_entref_t entref) { SetGrenadeTouchDamage(entref, true); }
void GScr_DisableGrenadeTouchDamage(scr_entref_t entref) { SetGrenadeTouchDamage(entref, false); }
void GScr_EnableAimAssist(scr_entref_t entref) { SetAimAssist(entref, true); }
void GScr_DisableAimAssist(scr_entref_t entref) { SetAimAssist(entref, false); }

// The rocket's guidance target: undefined clears it; the offset is zero unless given.
void GScr_MissileSetTarget(scr_entref_t entref) {
  gentity *ent = GScr_GetEntityOfMethod(entref);
  if (!ent) return;
  const int count = Scr_GetNumParam(kInst);
  if (count < 1) return Scr_ErrorF(kInst, false, "parameter %d does not exist", 1);
  // Read before the rocket check, so a bad target parameter reports its own error first.
  gentity *target = Scr_GetType(kInst, 0) == SCR_TYPE_UNDEFINED ? nullptr : GScr_GetEntity(0);
  if (ent->classname != scr_const.rocket) return Scr_ErrorF(kInst, false, "Entity %i is not a rocket\n", ent->s.number);
  EntHandle_SetEnt(&ent->missileTarget, target);
  if (count > 1) Scr_GetVector(kInst, 1, ent->missile.targetOffset);
  else Vec3Clear(ent->missile.targetOffset);
}

void GScr_Delete(scr_entref_t entref) {
  gentity *ent = GScr_GetEntityOfMethod(entref);
  if (!ent) return;
  // An error raised where it cannot unwind (inside a notify) returns: nothing is freed then.
  if (ent->client) return Scr_Error("Cannot delete a client entity", kInst, false);
  // The think code still uses this entity when it returns, so freeing it from inside its own think
  // is refused.
  if (level.currentEntityThink == ent->s.number)
    return Scr_Error("Cannot delete entity during its think", kInst, false);
  // The notify comes before the free, so threads waiting on death are told while the entity still
  // exists.
  Scr_NotifyEntity(ent, scr_const.death, 0);
  G_FreeEntity(ent);
}
