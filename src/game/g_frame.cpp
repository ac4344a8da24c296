// The game frame: the level clock, the players' upkeep, animations, trigger notifications, the
// script threads, the run of every entity in number order and the level-flow checks.
#include <cstring>

#include "game/g_dvars.h"
#include "game/g_frame_steps.h"
#include "game/g_svcmds.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "physics/physics_public.h"
#include "script/script_public.h"
#include "server/server_public.h"
#include "worldobjects/worldobjects_public.h"
#include "xanim/xanim_public.h"

namespace {

constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;

// Milliseconds after its last event that an event entity is freed or unlinked.
constexpr int EVENT_VALID_MSEC = 300;
constexpr int WEAPON_STATE_FIRING = 5;
constexpr int WEAPFLAG_NIGHT_VISION = 0x40;
// A player who mantles, climbs a ladder, sprints or plays a scripted animation carries entity
// flag 0x20000.
constexpr int PMF_MOVE_CONTROLLED = PMF_MANTLE | PMF_LADDER | PMF_SPRINTING | PMF_SCRIPTED_ANIM;
constexpr int EF_MOVE_CONTROLLED = 0x20000;
constexpr int OTHERFLAG_STATS_KEPT = 0x2;
constexpr int STAT_IDENT_CLIENT = 3;
constexpr int DAMAGE_RADIUS = 0x1;

bool IsDedicated() { return gameDvars.dedicated && gameDvars.dedicated->current.integer != 0; }

// The client slots' entities that are in use, in slot order.
template <typename Fn>
void ForEachClientEntity(Fn fn) {
  for (int i = 0; i < level.maxclients && i < CLIENT_SLOT_COUNT; ++i) {
    gentity *ent = &g_entities[i];
    if (ent->inuse && ent->client) fn(ent);
  }
}

// Reports edges, not states: script gets one notify when the value flips and none while it holds.
// The remembered byte belongs to the caller and is updated before the notify.
void NotifyOnChange(gentity *ent, uint8_t *remembered, bool now, uint16_t on, uint16_t off) {
  if (*remembered == now) return;
  *remembered = now;
  Scr_NotifyEntity(ent, now ? on : off, 0);
}

// Gives null for an entity without a model object or without an animation tree, so callers need
// one test only.
DObj *AnimatedModel(const gentity *ent) {
  DObj *obj = Com_GetServerDObj(static_cast<int>(ent - g_entities));
  return obj && obj->animTree ? obj : nullptr;
}

// loopSound packs two halves: the sound in the low 16 bits and a signed fade time in the high 16.
// A negative fade counts up by the frame time and the sound ends on reaching 0: with 50 ms frames,
// -100 becomes -50, then the whole field is cleared. A fade of 0 or more means no fade is running.
void FadeLoopSound(gentity *ent) {
  const int sound = ent->s.loopSound;
  const int16_t fade = static_cast<int16_t>(static_cast<uint32_t>(sound) >> 16);
  if (!(sound & 0xffff) || fade >= 0) return;
  const int16_t next = static_cast<int16_t>(fade + level.frameTime);
  // The unsigned casts keep the sign of the negative fade from spreading and leave the low half
  // intact.
  if (next >= 0) ent->s.loopSound = 0;
  else
    ent->s.loopSound = static_cast<int>((static_cast<uint32_t>(static_cast<uint16_t>(next)) << 16) | (sound & 0xffff));
}

// The first match wins, so the order of the tests matters: the types of the switch, then physics
// objects, movers, clients and the rest. Each branch is responsible for its own think; G_RunItem
// already calls G_RunThink, which is why its branches do not.
void RunEntityByType(gentity *ent) {
  switch (ent->s.eType) {
    case ET_MISSILE:
      G_RunMissile(ent);
      // The missile's run may have freed the entity, so it is checked again before its tag is
      // followed.
      if (ent->inuse && ent->tagInfo) G_UpdateTagChild(ent);
      return;
    case ET_ITEM:
      if (ent->tagInfo) {
        G_UpdateTagChild(ent);
        G_RunThink(ent);
      } else {
        G_RunItem(ent);
      }
      return;
    case ET_PLAYER_CORPSE:
      G_RunCorpse(ent);
      if (ent->inuse) G_AnimateCorpse(ent);
      G_RunThink(ent);
      return;
    case ET_ACTOR_CORPSE:
      G_RunThink(ent);
      return;
    default:
      break;
  }
  if (ent->physicsObject) {
    G_RunItem(ent);
    return;
  }
  if (ent->s.eType == ET_SCRIPTMOVER || ent->s.eType == ET_PLANE || ent->s.eType == ET_PRIMARY_LIGHT) {
    G_RunBurnDamage(ent);
    if (ent->tagInfo) G_UpdateTagChild(ent);
    else G_RunMover(ent);
    G_RunThink(ent);
    return;
  }
  if (ent->client) {
    G_RunClient(ent);
    return;
  }
  if (ent->s.eType == ET_GENERAL && ent->tagInfo) G_UpdateTagChild(ent);
  G_RunBurnDamage(ent);
  G_RunThink(ent);
}

void ListEntities() {
  for (int i = 0; i < GENTITY_COUNT; ++i) {
    const gentity &e = g_entities[i];
    const int type = e.s.eType;
    // The name table is indexed only below ET_FIRST_EVENT; types from there on are printed as
    // numbers.
    if (type >= 0 && type < ET_FIRST_EVENT) Com_Printf(CON_CHANNEL_SERVER, "%3i: '%s'", i, g_entityTypeNames[type]);
    else Com_Printf(CON_CHANNEL_SERVER, "%3i: '%i'", i, type);
    if (e.classname) Com_Printf(CON_CHANNEL_SERVER, ", '%s'", Scr_StringIdToText(e.classname, kInst));
    Com_Printf(CON_CHANNEL_SERVER, "\n");
  }
}

}  // namespace

// A nextthink of 0 or less means no think is pending. One set to 1050 first fires in the frame
// whose time is 1050 or later.
void G_RunThink(gentity *ent) {
  const int think = ent->nextthink;
  if (think <= 0 || think > level.time) return;
  // Cleared before the call so that the think can set its next time itself; clearing afterwards
  // would wipe that out.
  ent->nextthink = 0;
  const auto fn = G_GetEntityHandler(ent)->think;
  if (!fn) Com_Error(ERR_DROP, "NULL ent->think");
  fn(ent);
}

void G_RunEntity(gentity *ent) {
  if (ent->lastRunFrame == level.framenum) return;
  // Marked before the parent is run, so an entity runs once per frame however it is reached. If
  // child 70 hangs on parent 90, 90 runs during 70's turn and returns at once in its own. The mark
  // also ends the recursion should links form a loop.
  ent->lastRunFrame = level.framenum;
  // Children follow their parent's place of this frame.
  if (ent->tagInfo && ent->tagInfo->parent) G_RunEntity(ent->tagInfo->parent);
  FadeLoopSound(ent);
  if (!ent->client && ent->s.eType != ET_VEHICLE && ent->s.eType != ET_PLAYER_CORPSE &&
      (ent->s.lerp.eFlags & EF_TIMED_FREE) && ent->s.time2 < level.time) {
    G_FreeEntity(ent);
    return;
  }
  // The comparison is strict: for an event at 1000 and 50 ms frames, the difference at 1300 is
  // exactly 300 and nothing happens until 1350.
  if (level.time - ent->lastEventTime > EVENT_VALID_MSEC) {
    if (ent->freeAfterEvent) {
      G_FreeEntity(ent);
      return;
    }
    if (ent->unlinkAfterEvent) {
      ent->unlinkAfterEvent = 0;
      SV_UnlinkEntity(ent);
    }
  }
  // An entity kept only for its event does not run or think while it waits to be freed.
  if (ent->freeAfterEvent) return;
  RunEntityByType(ent);
}

void G_NotifyClientStateChanges(gentity *ent) {
  gclient_t *client = ent->client;
  const player_state_t &ps = client->ps;
  if (ps.weapon != client->lastWeapon) {
    client->lastWeapon = ps.weapon;
    Scr_PushString(kInst, G_GetWeaponName(ps.weapon));
    Scr_NotifyEntity(ent, scr_const.weapon_change, 1);
  }
  // A dead player counts as not firing, so dying in the middle of a burst sends end_firing.
  NotifyOnChange(ent, &client->previouslyFiring, ps.weaponstate == WEAPON_STATE_FIRING && ps.pm_type < PM_DEAD,
                 scr_const.begin_firing, scr_const.end_firing);
  NotifyOnChange(ent, &client->previouslyUsingNightVision, (ps.weapFlags & WEAPFLAG_NIGHT_VISION) != 0,
                 scr_const.night_vision_on, scr_const.night_vision_off);
  const sprint_state_t &sprint = ps.sprintState;
  // Sprinting means a start was recorded and no end has come after it; a start time of 0 stands
  // for never.
  NotifyOnChange(ent, &client->previouslySprinting,
                 sprint.lastSprintStart != 0 && sprint.lastSprintEnd < sprint.lastSprintStart, scr_const.sprint_begin,
                 scr_const.sprint_end);
}

void G_RunClientWeaponUpkeep(gentity *ent) {
  int weapon;
  if (ent->client && ent->client->sess.sessionState != SESS_STATE_SPECTATOR) weapon = ent->client->ps.weapon;
  else if (!ent->client && ent->vehicle) weapon = ent->s.weapon;
  else return;
  const weapon_def_t *def = BG_GetWeaponDef(weapon);
  if (def && (def->weaponType == WEAPTYPE_GAS || def->weaponClass == WEAPCLASS_GAS)) G_RunFlameWeapon(ent, weapon);
  if (ent->client) G_UpdateWeaponHeat(ent);
}

void G_RunAreaDamage(gentity *ent) {
  // The wait belongs to the entity, not to an area: after one hit no area hurts it until the time
  // is up.
  if (level.time < ent->nextAreaDamageTime) return;
  int lastAhead = -1;
  for (int i = 0; i < level.areaDamageCount; ++i) {
    const area_damage_t &area = level.areaDamage[i];
    if (area.endTime <= level.time) continue;
    lastAhead = i;
    if (Vec3DistanceSq(area.origin, ent->currentOrigin) > area.radiusSquared) continue;
    // Other areas in reach still apply in this same pass, and the last of them sets the wait. The
    // wait starts even when the attacker number is out of range and no damage follows.
    ent->nextAreaDamageTime = level.time + area.period;
    if (area.attackerClientNum < 0 || area.attackerClientNum >= CLIENT_SLOT_COUNT) continue;
    gentity *attacker = &g_entities[area.attackerClientNum];
    const vec3_t zero = {0, 0, 0};
    G_Damage(ent, attacker, attacker, zero, zero, area.damage, DAMAGE_RADIUS, area.meansOfDeath, area.weapon, 0, 0);
  }
  // Trailing areas that ended are dropped; earlier ones keep their places.
  if (lastAhead + 1 < level.areaDamageCount) level.areaDamageCount = lastAhead + 1;
}

void G_UpdateObjectivesToClients() {
  ForEachClientEntity([](gentity *ent) {
    gclient_t *client = ent->client;
    for (int i = 0; i < MAX_OBJECTIVES; ++i) {
      const objective_state_t &from = level.objectives[i];
      objective_t &to = client->ps.objectives[i];
      // A team or squad number of 0 shows the objective to everyone.
      const bool shown = from.state && (!from.teamNum || from.teamNum == client->sess.sessionTeam) &&
                         (!from.squadNum || from.squadNum == G_GetClientSquad(client));
      if (!shown) {
        // Only the state is cleared; the other fields keep their old values and count for nothing
        // while it is 0.
        to.state = 0;
        continue;
      }
      to.state = from.state;
      Vec3Copy(from.origin, to.origin);
      to.entNum = from.entNum;
      to.teamNum = from.teamNum;
      to.reserved24 = from.squadNum;
      to.icon = from.icon;
    }
  });
}

void G_RunNotetrackThreads(gentity *ent) {
  const float dt = static_cast<float>(level.frameTime) * 0.001f;
  // Each pass advances to one notify and lets the threads it woke run at once. Those threads may
  // free the entity, set the flag or replace its model, so all three are looked up again before
  // the next pass.
  while (ent->inuse && !(ent->flags & FL_NO_NOTETRACK_THREADS)) {
    DObj *obj = AnimatedModel(ent);
    if (!obj || !XAnimAdvanceTreeToNotify(obj, dt, true)) return;
    Scr_RunDueThreadsProfiled(kInst);
  }
}

// The order carries the frame: the clock first, then player upkeep and animation weights, then
// notifies and script, then the entities, and last what clients receive. Client state is copied
// only after every entity has run, so it shows this frame's results.
void G_RunFrame(int levelTime) {
  ++level.framenum;
  Scr_ClearThreadProfileMs(kInst);
  // Saved before the clock is overwritten, since the frame's length is the difference of the two.
  level.previousTime = level.time;
  level.time = levelTime;
  level.frameTime = levelTime - level.previousTime;
  G_SetAnimScriptFrame(level.time, level.frameTime);
  if (IsDedicated()) Phys_RunToTime(level.time);
  ForEachClientEntity([](gentity *ent) {
    if (!ent->client->noclip) G_TouchTriggers(ent);
    G_RunClientWeaponUpkeep(ent);
    G_RunAreaDamage(ent);
    if (IsDedicated()) G_StampInverseKinematicsTime(ent);
    player_state_t &ps = ent->client->ps;
    // The flag is rebuilt from pm_flags each frame, so it also drops on its own when the movement
    // ends.
    if (ps.pm_flags & PMF_MOVE_CONTROLLED) ps.eFlags |= EF_MOVE_CONTROLLED;
    else ps.eFlags &= ~EF_MOVE_CONTROLLED;
  });
  Flame_ServerFrame(level.time);
  const float dt = static_cast<float>(level.frameTime) * 0.001f;
  for (int i = 0; i < level.num_entities; ++i) {
    if (!g_entities[i].inuse) continue;
    if (DObj *obj = AnimatedModel(&g_entities[i])) XAnimUpdateWeightsOnly(obj, dt);
  }
  G_ProcessTriggerNotifications();
  ForEachClientEntity(G_NotifyClientStateChanges);
  for (int i = 0; i < level.num_entities; ++i) G_RunNotetrackThreads(&g_entities[i]);
  if (Scr_IsSystemActive()) Scr_RunFrameThreads(kInst);
  G_AdvanceSnapshotCounter();
  // The count is read anew on each turn, so entities added behind the current one during the loop
  // still run in this frame.
  for (int i = 0; i < level.num_entities; ++i) {
    gentity *ent = &g_entities[i];
    if (!ent->inuse) continue;
    level.currentEntityThink = i;
    G_RunEntity(ent);
  }
  level.currentEntityThink = -1;
  G_UpdateObjectivesToClients();
  ForEachClientEntity([](gentity *ent) { GHud_ArchiveToClient(ent, HUDELEM_UPDATE_ARCHIVAL_AND_CURRENT); });
  ForEachClientEntity(ClientEndFrame);
  // A frame that repeats the previous time leaves the stat alone.
  if (level.time != level.previousTime) {
    ForEachClientEntity([](gentity *ent) {
      if (!(ent->client->ps.otherFlags & OTHERFLAG_STATS_KEPT)) ent->client->ps.stats[STAT_IDENT_CLIENT] = -1;
    });
  }
  if (gameDvars.g_oldVoting && gameDvars.g_oldVoting->current.enabled) CheckVote();
  SendScoreboardIfNeeded();
  if (gameDvars.g_listEntity && gameDvars.g_listEntity->current.enabled) {
    ListEntities();
    // Switched off again at once, so one request prints one list.
    Dvar_SetBool(gameDvars.g_listEntity, false);
  }
  G_UpdateConfigstringLists();
  G_SpawnSystemFrame();
  G_AIFrame();
  if (gameDvars.g_dumpAnims) {
    const int dump = gameDvars.g_dumpAnims->current.integer;
    if (dump >= 0 && dump < GENTITY_COUNT) {
      if (DObj *obj = AnimatedModel(&g_entities[dump])) XAnimPrintTree(obj, "");
    }
  }
  // Runs after the entities have moved, so boxes and texts stand at this frame's places.
  G_DrawEntityInfo();
}
