// The use button and cursor hints: what a player could use now (a weapon on the ground, a live
// grenade to throw back, a turret, a vehicle seat, a use trigger), shown through the player state's
// hint fields, and used on a tap or a hold of the use button; the same button deploys a mountable
// weapon where the movement found a spot.
#include "game/g_use.h"

#include <cmath>
#include <cstring>

#include "game/g_client_local.h"
#include "game/g_combat_local.h"
#include "game/g_dvars.h"
#include "game/g_melee.h"
#include "game/g_turret.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "game/vehicles/game_vehicles_public.h"
#include "script/script_public.h"
#include "server/server_public.h"
#include "universal/universal_public.h"

namespace {
constexpr int USE_BUTTONS = 0x28;
constexpr int USE_CONTENTS = 0x200000;
constexpr int SIGHT_CONTENTS = 0x11;
constexpr int PMF_USE_BLOCKED = 0x4 | 0x8000;
constexpr int PMF_MOUNT_DEPLOYING = 0x800;
constexpr int EF_IN_VEHICLE = 0x4000;
constexpr int EF_VEHICLE_RIDING = 0x10000;
constexpr int WEAPFLAG_USE_BUSY = 0x1;
constexpr int HINT_WEAPON_BASE = 6;
constexpr int HINT_VEHICLE = 1;
constexpr int NO_HINT_STRING_SLOT = 255;
constexpr int PERK_PISTOL_DEATH = 8;
constexpr int TEAM_BYTE_NONE = 255;
constexpr float LOOK_AT_COS = 0.76f;
constexpr float UNUSABLE = 10000.0f;
constexpr int MAX_GATHERED = 1024;

float DvarValue(const dvar_t *d, float fallback) { return d ? d->current.value : fallback; }

bool Named(const gentity *ent, uint16_t name) { return ent->classname && ent->classname == name; }
bool IsUseTrigger(const gentity *ent) {
  return Named(ent, scr_const.trigger_use) || Named(ent, scr_const.trigger_use_touch) ||
         Named(ent, scr_const.trigger_radius);
}

void Centre(const gentity *ent, float *out) { Vec3Lerp(ent->absmin, ent->absmax, 0.5f, out); }

bool UseBlockedByState(const player_state_t &ps, int lastBlockedState) {
  return (ps.pm_flags & PMF_USE_BLOCKED) || (ps.weaponstate >= 16 && ps.weaponstate <= lastBlockedState);
}
bool Deploying(const player_state_t &ps) { return ps.weaponstate >= 26 && ps.weaponstate <= 28; }

// The player's box as the use-touch test sees it.
void PlayerBox(const gentity *player, float *mins, float *maxs) {
  const float *o = player->client->ps.origin;
  Vec3Set(mins, o[0] - 15.0f, o[1] - 15.0f, o[2]);
  Vec3Set(maxs, o[0] + 15.0f, o[1] + 15.0f, o[2] + 70.0f);
}
bool BoxesOverlap(const float *amins, const float *amaxs, const float *bmins, const float *bmaxs) {
  for (int i = 0; i < 3; ++i)
    if (amins[i] > bmaxs[i] || amaxs[i] < bmins[i]) return false;
  return true;
}

bool ThrowBackable(const gentity *grenade, gentity *player) {
  const weapon_def_t *wd = BG_GetWeaponDef(grenade->s.weapon);
  if (!wd || !wd->internalName ||
      (strcmp(wd->internalName, "frag_grenade_mp") && strcmp(wd->internalName, "frag_grenade_short_mp")))
    return false;
  const gentity *thrower = EntHandle_GetEnt(&grenade->parent);
  const int team = player->client->sess.sessionTeam;
  const bool enemy = thrower && thrower->client && !G_OnSameTeam(thrower, player);
  const dvar_t *fftype = Dvar_FindVar("scr_team_fftype");
  if (!enemy && team != TEAM_FREE && thrower != player && !(fftype && fftype->current.integer)) return false;
  const float dx = grenade->currentOrigin[0] - player->client->ps.origin[0];
  const float dy = grenade->currentOrigin[1] - player->client->ps.origin[1];
  const float inner = DvarValue(gameDvars.player_throwbackInnerRadius, 90.0f);
  if (EntHandle_GetEnt(&grenade->missileTarget) != player && dx * dx + dy * dy > inner * inner) return false;
  return Vec3Length(grenade->s.lerp.pos.trDelta) <= G_DvarFloatByName("bg_maxGrenadeIndicatorSpeed", 27.0f);
}

bool RadiusTriggerUsable(const gentity *trigger, const gentity *player) {
  const gclient_t *client = player->client;
  if (trigger->reviveTeam == TEAM_BYTE_NONE || trigger->reviveTeam != client->sess.sessionTeam) return false;
  if (!((client->ps.perks >> PERK_PISTOL_DEATH) & 1)) return false;
  float mins[3], maxs[3];
  PlayerBox(player, mins, maxs);
  return SV_BoxTouchesEntity(trigger, mins, maxs) != 0;
}

// Where the sight test aims: the centre, a vehicle's raised by half its height, a turret's tag.
void SightPoint(const gentity *ent, float *out) {
  Centre(ent, out);
  if (ent->s.eType == ET_VEHICLE) {
    out[2] += (ent->absmax[2] - ent->absmin[2]) * 0.5f;
  } else if (ent->s.eType == ET_MG42) {
    float tag[4][3];
    if (G_EntityTagMatrix(ent, scr_const.tag_aim, tag)) Vec3Copy(tag[3], out);
  }
}

// By score, best first; scores within 1 of each other keep their order. Compared as floats: a
// reach set without bound gathers entities whose scores lie past the int range.
void SortByScore(use_list_entry_t *list, int count) {
  for (int i = 1; i < count; ++i) {
    const use_list_entry_t entry = list[i];
    int j = i;
    for (; j > 0 && entry.score - list[j - 1].score <= -1.0f; --j) list[j] = list[j - 1];
    list[j] = entry;
  }
}

bool OwnsWeapon(const player_state_t &ps, int weapon) { return weapon > 0 && BG_PlayerHasWeapon(weapon, &ps); }

bool ItemHintSkipped(const gentity *item, const player_state_t &ps) {
  const int weapon = item->s.index % MAX_WEAPONS;
  if (OwnsWeapon(ps, weapon)) return true;
  const weapon_def_t *held = BG_GetWeaponDef(ps.weapon);
  const weapon_def_t *offered = BG_GetWeaponDef(weapon);
  const bool holdsPrimary = ps.weapon > 0 && held && held->inventoryType == WEAPINVENTORY_PRIMARY;
  return !holdsPrimary && offered && offered->inventoryType == WEAPINVENTORY_PRIMARY &&
         BG_CountOwnedPrimaryWeapons(&ps) > 1;
}

gentity *UseEntity(gclient_t *client) { return EntHandle_GetEnt(&client->useTarget); }

void UseButtonHeld(gentity *ent) {
  gclient_t *client = ent->client;
  player_state_t &ps = client->ps;
  if (!UseEntity(client) && !ps.mountAvailable) return;
  if (level.time - client->lastSpawnTime < G_DvarInt(gameDvars.g_useholdspawndelay)) return;
  const bool held = (client->buttons & USE_BUTTONS) != 0;
  if (held && level.time - client->useTime < G_DvarInt(gameDvars.g_useholdtime)) return;
  if (!ps.mountAvailable) {
    if (Deploying(ps) || ent->turretActive || (ps.pm_flags & 0x4)) return;
    G_UseEntity(ent, UseEntity(client));
    return;
  }
  if (BG_WeaponDeployAllowed(&ps) && !G_IsMountBlockedByNearbyPlayer(ent)) {
    ps.pm_flags |= PMF_MOUNT_DEPLOYING;
    BG_AddPredictableEventWithParm(&ps, EV_WEAPON_DEPLOYING, 0);
  }
}

// True when the press was dealt with.
bool UseButtonPressed(gentity *ent) {
  gclient_t *client = ent->client;
  player_state_t &ps = client->ps;
  EntHandle_SetEnt(&client->useTarget, nullptr);
  if (ent->turretActive) {
    // A press on a turret asks to leave it.
    ent->turretActive = (ps.eFlags & EF_TURRET_STAND) ? 2 : 0;
    return true;
  }
  if (ps.eFlags & (EF_IN_VEHICLE | EF_VEHICLE_RIDING)) {
    client->useHeld = 1;
    return true;
  }
  if (UseBlockedByState(ps, 21)) return true;
  if (!ps.cursorHint && !ps.mountAvailable) return false;
  const int hint = ps.cursorHintEntIndex;
  if (ps.cursorHint && hint >= 0 && hint < ENTITYNUM_WORLD && g_entities[hint].inuse)
    EntHandle_SetEnt(&client->useTarget, &g_entities[hint]);
  client->useTime = level.time;
  return true;
}
}  // namespace

int G_GetUsableEntities(gentity *player, use_list_entry_t *list) {
  const player_state_t &ps = player->client->ps;
  const float outer = DvarValue(gameDvars.player_throwbackOuterRadius, 160.0f);
  const float mgRadius = DvarValue(gameDvars.player_MGUseRadius, 128.0f);
  const float reach = std::fmax(192.0f, std::fmax(outer, mgRadius));
  float eye[3], forward[3];
  G_GetPlayerViewOrigin(&ps, eye);
  const float view[3] = {ps.viewangles[0], ps.viewangles[1], 0.0f};
  float right[3], up[3];
  AnglesToVectors(view, forward, right, up);
  const float mins[3] = {eye[0] - reach, eye[1] - reach, eye[2] - 96.0f};
  const float maxs[3] = {eye[0] + reach, eye[1] + reach, eye[2] + 96.0f};
  int gathered[MAX_GATHERED];
  const int count = SV_AreaEntities(mins, maxs, gathered, MAX_GATHERED, USE_CONTENTS);

  int n = 0;
  for (int i = 0; i < count; ++i) {
    gentity *ent = &g_entities[gathered[i]];
    if (ent == player || !ent->inuse) continue;
    if (Named(ent, scr_const.trigger_use_touch)) {
      float pmins[3], pmaxs[3];
      PlayerBox(player, pmins, pmaxs);
      if (BoxesOverlap(ent->absmin, ent->absmax, pmins, pmaxs) && SV_BoxTouchesEntity(ent, pmins, pmaxs))
        list[n++] = {ent, -256.0f};
      continue;
    }
    if (ent->s.eType == ET_MISSILE && !ThrowBackable(ent, player)) continue;
    float limit = 128.0f;
    if (ent->s.eType == ET_MISSILE) limit = outer;
    else if (ent->s.eType == ET_MG42) limit = mgRadius;
    else if (ent->s.eType == ET_VEHICLE) limit = DvarValue(gameDvars.vehicle_useRadius, 256.0f);
    float centre[3], dir[3];
    Centre(ent, centre);
    Vec3Sub(centre, eye, dir);
    const float d = Vec3Normalize(dir);
    if (d > limit) continue;
    const float cosine = Vec3Dot(forward, dir);
    const bool useTrigger = Named(ent, scr_const.trigger_use), radiusTrigger = Named(ent, scr_const.trigger_radius);
    if ((useTrigger || radiusTrigger) && ent->requireLookAt && cosine < LOOK_AT_COS) continue;
    if (radiusTrigger && !RadiusTriggerUsable(ent, player)) continue;
    float score = d + (1.0f - (cosine + 1.0f) * 0.5f) * 256.0f;
    if (ent->s.eType == ET_MISSILE || ent->s.eType == ET_VEHICLE) score -= 512.0f;
    else if (radiusTrigger && ent->s.un3 > 0) score -= 384.0f;
    else if (useTrigger || radiusTrigger) score -= 256.0f;
    else if (ent->s.eType == ET_MG42) score -= 128.0f;
    if (ent->s.eType == ET_ITEM && !BG_CanItemBeGrabbed(&ent->s, &ps, false)) score += UNUSABLE;
    list[n++] = {ent, score};
  }
  SortByScore(list, n);
  for (int i = 0; i < n; ++i) {
    gentity *ent = list[i].ent;
    if (list[i].score >= UNUSABLE || Named(ent, scr_const.trigger_use_touch) || Named(ent, scr_const.trigger_radius))
      continue;
    float point[3];
    SightPoint(ent, point);
    if (!G_SightTrace(eye, point, player->s.number, ent->s.number, SIGHT_CONTENTS)) list[i].score += UNUSABLE;
  }
  SortByScore(list, n);
  int usable = 0;
  while (usable < n && list[usable].score < UNUSABLE) ++usable;
  return usable;
}

void G_UpdateCursorHint(gentity *player) {
  gclient_t *client = player->client;
  player_state_t &ps = client->ps;
  ps.cursorHint = 0;
  if (ps.throwBackGrenadeOwner == ENTITYNUM_NONE) ps.throwBackGrenadeTimeLeft = 0;
  if (player->health <= 0) return;
  if (player->turretActive) {
    const int turretNum = ps.viewlocked_entNum;
    if ((ps.eFlags & EF_TURRET_STAND) && turretNum >= 0 && turretNum < ENTITYNUM_WORLD) {
      const int weapon = g_entities[turretNum].s.weapon;
      const weapon_def_t *wd = BG_GetWeaponDef(weapon);
      if (wd && wd->dropHintString && wd->dropHintString[0]) {
        ps.cursorHintEntIndex = ENTITYNUM_NONE;
        ps.cursorHint = weapon + HINT_WEAPON_BASE;
        ps.cursorHintString = wd->dropHintStringIndex;
      }
    }
    return;
  }
  if (UseBlockedByState(ps, 20)) return;
  if ((!G_IsMountBlockedByNearbyPlayer(player) && (ps.mountAvailable || Deploying(ps))) || ps.pm_type == PM_LASTSTAND) {
    ps.cursorHintEntIndex = ENTITYNUM_NONE;
    return;
  }
  if ((ps.eFlags & EF_IN_VEHICLE) || client->freezeControls) return;
  static use_list_entry_t list[MAX_GATHERED];
  const int count = G_GetUsableEntities(player, list);
  for (int i = 0; i < count; ++i) {
    gentity *ent = list[i].ent;
    int hint = 0, hintString = -1;
    switch (ent->s.eType) {
      case ET_GENERAL:
        if (IsUseTrigger(ent)) {
          if (ent->reviveTeam && ent->reviveTeam != client->sess.sessionTeam) continue;
          if (ent->useRestriction != ENTITYNUM_NONE && ent->useRestriction != player->s.number) continue;
          hint = ent->s.un3;
          if (ent->s.un1.value != NO_HINT_STRING_SLOT) hintString = ent->s.un1.value;
        }
        if (!hint) {
          ps.cursorHintEntIndex = ENTITYNUM_NONE;
          return;
        }
        break;
      case ET_ITEM:
        if (ItemHintSkipped(ent, ps)) continue;
        hint = ent->s.index % MAX_WEAPONS + HINT_WEAPON_BASE;
        break;
      case ET_MISSILE:
        ps.throwBackGrenadeTimeLeft = ent->nextthink - level.time;
        hint = ent->s.weapon + HINT_WEAPON_BASE;
        break;
      case ET_MG42: {
        if (!G_IsTurretUsable(ent, player)) continue;
        hint = ent->s.weapon + HINT_WEAPON_BASE;
        const weapon_def_t *wd = BG_GetWeaponDef(ent->s.weapon);
        if (wd && wd->useHintStringIndex) hintString = wd->useHintStringIndex;
        break;
      }
      case ET_VEHICLE: {
        const int vehicleHint = VEH_GetUseHintString(ent, player);
        if (vehicleHint == -1) continue;
        if (client->disallowvehicleusage) {
          // Shown, but not usable: the search goes on.
          ps.cursorHint = HINT_VEHICLE;
          ps.cursorHintString = vehicleHint;
          ps.cursorHintEntIndex = ENTITYNUM_NONE;
          continue;
        }
        hint = HINT_VEHICLE;
        hintString = vehicleHint;
        break;
      }
      default:
        continue;
    }
    ps.cursorHintEntIndex = ent->s.number;
    ent->flags |= FL_HINT_REFERENCED;
    ps.cursorHint = hint;
    ps.cursorHintString = hintString;
    return;
  }
}

void G_UseEntity(gentity *player, gentity *ent) {
  gclient_t *client = player->client;
  if (ent && ent->inuse) {
    const entity_handler_t *handler = G_GetEntityHandler(ent);
    if (ent->s.eType == ET_ITEM) {
      if (G_GameScriptsRunning()) {
        Scr_PushEntity(player);
        Scr_NotifyEntity(ent, scr_const.touch, 1);
      }
      ent->turretActive = 1;
      if (handler->touch) handler->touch(ent, player, 0);
    } else if (ent->s.eType != ET_MG42 || G_IsTurretUsable(ent, player)) {
      if (G_GameScriptsRunning()) {
        Scr_PushEntity(player);
        Scr_NotifyEntity(ent, scr_const.trigger, 1);
      }
      if (handler->use) handler->use(ent, player, player);
    }
  }
  EntHandle_SetEnt(&client->useTarget, nullptr);
}

void G_UpdateUseButton(gentity *ent) {
  gclient_t *client = ent->client;
  if (!client || !G_GameScriptsRunning()) return;
  player_state_t &ps = client->ps;
  ps.weapFlags &= ~WEAPFLAG_USE_BUSY;
  const bool heldBefore = (client->oldbuttons & USE_BUTTONS) != 0;
  const bool heldNow = (client->buttons & USE_BUTTONS) != 0;
  if ((UseEntity(client) || ps.mountAvailable) && heldBefore && !heldNow) {
    ps.weapFlags |= WEAPFLAG_USE_BUSY;
    UseButtonHeld(ent);
    return;
  }
  bool handled = false;
  if (client->buttonsPressed & USE_BUTTONS) handled = UseButtonPressed(ent);
  if (!UseEntity(client) && !ps.mountAvailable && !handled) {
    if (client->buttonsPressed & USE_BUTTONS) ps.weapFlags |= WEAPFLAG_USE_BUSY;
    return;
  }
  if (heldNow) {
    UseButtonHeld(ent);
    client->useHeld = 1;
  }
}
