// Entity methods that set and read the condition of players and other entities: revive state,
// burn/electrified/transported effects, poison and flare, water depth, shellshock, view kicks,
// ragdolls and launches, corpse animations, teams, ladder and mantle, and weapon-item ammunition.
#include <cmath>
#include <cstring>

#include "bgame/bgame_public.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "game/script/gscr_entity_methods.h"
#include "game/script/gscr_functions.h"
#include "game/script/gscr_player_local.h"
#include "game/vehicles/game_vehicles_public.h"
#include "server/server_public.h"
#include "universal/universal_public.h"

namespace {

// Turns script method calls into changes or readings of entity, client and player state. Methods
// resolve the entity first, and those that take parameters read them and test for a pending script
// error before they write, so a failed call leaves the state as it was. Effects reach clients by
// three routes: fields of the player state, a reliable command to one player, or a temporary event
// entity that names its target by number. Small helpers hold the steps shared by the timed
// effects, the events, the flag queries and the two launches.
constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;
constexpr int kMaxShellShockMs = 60000;
constexpr int kShootUpDurationMs = 1000000;
constexpr int kFirstPlayerDeadType = PM_DEAD;
const char kClientUsage[] = "USAGE: Must be called on a client\n";

// The entity when it has a client, else the client usage error.
gentity *ClientEntity(scr_entref_t ref) {
  // A null here ends the call without a second error; only an entity that exists but has no client
  // gets the usage message.
  gentity *ent = GScr_GetEntityOfMethod(ref);
  if (!ent) return nullptr;
  if (ent->client) return ent;
  Scr_Error(kClientUsage, kInst, false);
  return nullptr;
}

// One of the timed client effects: the letter's command with the time in ms to the player only.
void TimedEffect(scr_entref_t ref, char letter, const char *name) {
  gentity *ent = GScr_GetEntityOfMethod(ref);
  if (!ent) return;
  const float seconds = Scr_GetFloat(kInst, 0);
  if (GScr_ErrorPending()) return;
  if (seconds < 0.0f) {
    Scr_ParamError(0, "Time must be positive", kInst);
    return;
  }
  if (!ent->inuse || !ent->client) {
    Scr_ErrorF(kInst, false, "%s() called on an invalid client entity.\n", name);
    return;
  }
  // The time goes out in whole milliseconds after the effect's letter, so setburn(2.5) sends "W
  // 2500".
  GScr_SendPlayerCommand(ent, SV_CMD_RELIABLE, va("%c %i", letter, HeldMs(seconds * 1000.0f)));
}

void EntityEvent(scr_entref_t ref, int event) {
  gentity *ent = GScr_GetEntityOfMethod(ref);
  if (!ent) return;
  const float origin[3] = {0.0f, 0.0f, 0.0f};
  // The event is placed at the world origin because its position carries no meaning; the receiver
  // finds the entity through otherEntityNum.
  G_TempEntity(origin, event)->s.otherEntityNum = ref.entnum;
}

// Relies on the ragdoll types being neighbours in the enum: a new one has to be numbered between
// these two ends to be recognised.
bool IsRagdollType(int type) { return type >= TR_RAGDOLL && type <= TR_RAGDOLL_INTERPOLATE; }

// Keeps the kind of motion when a trajectory turns into a ragdoll: interpolated stays interpolated
// and gravity stays gravity. Any other type becomes plain TR_RAGDOLL.
int RagdollTypeOf(int type) {
  if (type == TR_INTERPOLATE) return TR_RAGDOLL_INTERPOLATE;
  if (type == TR_GRAVITY) return TR_RAGDOLL_GRAVITY;
  return TR_RAGDOLL;
}

void PushPmFlag(scr_entref_t ref, int bit) {
  gentity *ent = GScr_GetPlayerEntity(ref);
  // Pushes 1 or 0 and not the masked bit, whose value would depend on the flag's position.
  if (ent) Scr_PushInt(kInst, (ent->client->ps.pm_flags & bit) ? 1 : 0);
}

gentity *LaunchEvent(const float *velocity, int entnum) {
  // The velocity travels in the event's origin argument, so the origin of this event is not a
  // place in the world.
  gentity *ev = G_TempEntity(velocity, EV_PHYS_LAUNCH);
  ev->s.otherEntityNum = entnum;
  return ev;
}

}  // namespace

void GScr_NeedsRevive(scr_entref_t ref) {
  gentity *ent = GScr_GetPlayerEntity(ref);
  if (!ent) return;
  const int flag = Scr_GetInt(kInst, 0);
  if (GScr_ErrorPending()) return;
  // The state is held twice, in the client's session and in the bgame code, and both must change
  // together. Any nonzero flag is stored as 1.
  ent->client->sess.cs.needsRevive = flag ? 1 : 0;
  BG_SetClientNeedsRevive(ref.entnum, flag != 0);
}

void GScr_IsInSecondChance(scr_entref_t ref) {
  if (gentity *ent = GScr_GetPlayerEntity(ref)) Scr_PushInt(kInst, ent->client->sess.cs.needsRevive);
}

void GScr_SetBurn(scr_entref_t ref) { TimedEffect(ref, 'W', "setburn"); }
void GScr_SetElectrified(scr_entref_t ref) { TimedEffect(ref, '(', "setelectrified"); }
void GScr_SetTransported(scr_entref_t ref) { TimedEffect(ref, ')', "settransported"); }
void GScr_StartTanning(scr_entref_t ref) { EntityEvent(ref, EV_TANNING); }
void GScr_StopBurning(scr_entref_t ref) { EntityEvent(ref, EV_STOP_BURNING); }

void GScr_ShootUp(scr_entref_t ref) {
  gentity *ent = GScr_GetEntityOfMethod(ref);
  if (!ent) return;
  const float speed = Scr_GetFloat(kInst, 0);
  if (GScr_ErrorPending()) return;
  trajectory_t &pos = ent->s.lerp.pos;
  pos.trType = TR_GRAVITY;
  pos.trTime = level.time;
  pos.trDuration = kShootUpDurationMs;
  // The flight starts from where the entity is now, with trTime set to the current level time.
  // Only the vertical speed is set, so a speed of 300 gives a delta of (0, 0, 300) and the entity
  // goes straight up and falls back on the same line.
  Vec3Copy(ent->currentOrigin, pos.trBase);
  pos.trDelta[0] = pos.trDelta[1] = 0.0f;
  pos.trDelta[2] = speed;
  // No time has passed since trTime, so this yields the base position and keeps currentOrigin in
  // step with the new trajectory.
  BG_EvaluateTrajectory(&pos, level.time, ent->currentOrigin);
}

void GScr_DepthInWater(scr_entref_t ref) {
  gentity *ent = GScr_GetEntityOfMethod(ref);
  if (!ent) return;
  // The server's result is used as a height on the same axis as the origin: 120 with the entity at
  // 80 gives 40. With the entity at 150 the difference is -30, which is pushed as 0.
  const float depth = SV_DepthInWater(ent->currentOrigin) - ent->currentOrigin[2];
  Scr_PushFloat(kInst, depth > 0.0f ? depth : 0.0f);
}

void GScr_DepthOfPlayerInWater(scr_entref_t ref) {
  // This is the integer level kept in the player state, not a distance like the one DepthInWater
  // pushes.
  if (gentity *ent = GScr_GetPlayerEntity(ref)) Scr_PushInt(kInst, ent->client->ps.waterLevel);
}

void GScr_StartPoisoning(scr_entref_t ref) {
  if (gentity *ent = ClientEntity(ref)) ent->client->ps.poisoned = 1;
}
void GScr_StopPoisoning(scr_entref_t ref) {
  if (gentity *ent = ClientEntity(ref)) ent->client->ps.poisoned = 0;
}
void GScr_IsPoisoned(scr_entref_t ref) {
  if (gentity *ent = ClientEntity(ref)) Scr_PushInt(kInst, ent->client->ps.poisoned);
}
void GScr_IsFlared(scr_entref_t ref) {
  // There is no flag for this: a player counts as flared as long as the vision set blend is above
  // zero.
  if (gentity *ent = ClientEntity(ref)) Scr_PushInt(kInst, ent->client->ps.visionSetLerpRatio > 0.0f ? 1 : 0);
}

void GScr_ShellShock(scr_entref_t ref) {
  gentity *ent = GScr_GetPlayerEntity(ref);
  if (!ent) return;
  if (Scr_GetNumParam(kInst) != 2) {
    Scr_Error("USAGE: <player> shellshock(<shellshockname>, <duration>)\n", kInst, false);
    return;
  }
  const char *name = Scr_GetString(kInst, 0);
  const float seconds = Scr_GetFloat(kInst, 1);
  if (GScr_ErrorPending()) return;
  int id = 0;
  // The search starts at 1 because 0 stands for "not found" in id and for "no shellshock" in the
  // player state. Empty config strings are skipped, case is ignored and the first match ends the
  // loop.
  for (int i = 1; i < MAX_SHELLSHOCKS && !id; ++i) {
    char shock[MAX_STRING_CHARS];
    SV_GetConfigstring(CS_SHELLSHOCKS + i, shock, sizeof(shock));
    if (*shock && !I_stricmp(shock, name)) id = i;
  }
  if (!id) {
    Scr_ErrorF(kInst, false, "shellshock '%s' was not precached\n", name);
    return;
  }
  const int duration = GScr_SecondsToMs(seconds);
  // The limit is checked in milliseconds: 5 seconds gives 5000 and passes, 61 gives 61000 and is
  // refused. Nothing has been written to the player state yet.
  if (duration < 0 || duration > kMaxShellShockMs) {
    Scr_ParamErrorF(1, kInst, "duration %g should be >= 0 and <= 60", seconds);
    return;
  }
  player_state_t &ps = ent->client->ps;
  ps.shellshockIndex = id;
  ps.shellshockTime = level.time;
  ps.shellshockDuration = duration;
  // A player without health keeps the three values just set, but gets neither the movement flag
  // nor the animation.
  if (ent->health <= 0) return;
  ps.pm_flags |= PMF_SHELLSHOCKED;
  // Relies on the dead movement types being numbered from PM_DEAD upwards.
  if (ps.pm_type < kFirstPlayerDeadType) BG_AnimScriptShellShock(&ps);
}

void GScr_StopShellShock(scr_entref_t ref) {
  gentity *ent = GScr_GetPlayerEntity(ref);
  if (!ent) return;
  if (Scr_GetNumParam(kInst) != 0) {
    Scr_Error("USAGE: <player> stopshellshock()\n", kInst, false);
    return;
  }
  player_state_t &ps = ent->client->ps;
  // Index, time and duration are cleared along with the flag, since ShellShock sets all four.
  ps.shellshockIndex = ps.shellshockTime = ps.shellshockDuration = 0;
  ps.pm_flags &= ~PMF_SHELLSHOCKED;
}

void GScr_ViewKick(scr_entref_t ref) {
  gentity *ent = GScr_GetPlayerEntity(ref);
  if (!ent) return;
  if (Scr_GetNumParam(kInst) != 2) {
    Scr_Error("USAGE: <player> viewkick <force 0-127> <source position>\n", kInst, false);
    return;
  }
  const int force = Scr_GetInt(kInst, 0);
  float source[3];
  Scr_GetVector(kInst, 1, source);
  if (GScr_ErrorPending()) return;
  gclient_t *client = ent->client;
  // The player's maximum health stands for the entity's: players keep theirs in the client. In 64
  // bits and held: the force is any int, and times a script's most health it overflowed.
  const int damage = HeldInt((int64_t{force} * client->maxhealth + 50) / 100);
  if (damage < 0) {
    Scr_ErrorF(kInst, false, "viewkick: damage %g < 0\n", Scr_GetFloat(kInst, 0));
    return;
  }
  client->damage_blood = damage;
  // The vector points from the source to the player, so it gives the direction of the kick.
  Vec3Sub(client->ps.origin, source, client->damage_from);
}

void GScr_StartRagdoll(scr_entref_t ref) {
  gentity *ent = GScr_GetEntityOfMethod(ref);
  if (!ent) return;
  // The value is not used; the optional parameter is read so that a failed read stops the method
  // at the next test.
  if (Scr_GetNumParam(kInst) > 0) Scr_GetInt(kInst, 0);
  if (GScr_ErrorPending()) return;
  // Only the types change. Base, delta and times of both trajectories stay, so the ragdoll takes
  // over the motion the entity already had.
  ent->s.lerp.pos.trType = RagdollTypeOf(ent->s.lerp.pos.trType);
  ent->s.lerp.apos.trType = RagdollTypeOf(ent->s.lerp.apos.trType);
}

void GScr_IsRagdoll(scr_entref_t ref) {
  if (gentity *ent = GScr_GetEntityOfMethod(ref)) Scr_PushInt(kInst, IsRagdollType(ent->s.lerp.pos.trType) ? 1 : 0);
}

void GScr_LaunchRagdoll(scr_entref_t ref) {
  gentity *ent = GScr_GetEntityOfMethod(ref);
  if (!ent) return;
  float velocity[3];
  Scr_GetVector(kInst, 0, velocity);
  // Location 0 is used when no name is given or when none matches; the comparison is
  // case-sensitive.
  int hitLoc = 0;
  if (Scr_GetNumParam(kInst) > 1) {
    const char *name = Scr_GetString(kInst, 1);
    for (int i = 0; i < HITLOC_COUNT; ++i)
      if (!strcmp(G_GetHitLocationName(i), name)) {
        hitLoc = i;
        break;
      }
  }
  // An entity that is not yet a ragdoll is ignored without an error, so StartRagdoll has to come
  // before the launch.
  if (GScr_ErrorPending() || !IsRagdollType(ent->s.lerp.pos.trType)) return;
  LaunchEvent(velocity, ref.entnum)->s.eventParm = hitLoc;
}

void GScr_LaunchVehicle(scr_entref_t ref) {
  gentity *ent = GScr_GetEntityOfMethod(ref);
  if (!ent) return;
  float velocity[3], hit[3];
  Scr_GetVector(kInst, 0, velocity);
  const bool hasHit = Scr_GetNumParam(kInst) > 1;
  if (hasHit) Scr_GetVector(kInst, 1, hit);
  // The vehicle pointer is tested before GVeh_AllowsLaunch is asked, and the event is created only
  // after all the tests have passed.
  if (GScr_ErrorPending() || !ent->vehicle || !GVeh_AllowsLaunch(ent)) return;
  gentity *ev = LaunchEvent(velocity, ref.entnum);
  // The hit point is sent relative to the entity: a hit at (110, 0, 20) on a vehicle at (100, 0,
  // 0) gives (10, 0, 20). A zero offset is sent when the script names no point.
  if (hasHit) Vec3Sub(hit, ent->currentOrigin, ev->s.lerp.pos.trDelta);
  else Vec3Clear(ev->s.lerp.pos.trDelta);
}

void GScr_GetCorpseAnim(scr_entref_t ref) {
  gentity *ent = GScr_GetEntityOfMethod(ref);
  if (!ent) return;
  if (ent->s.eType != ET_PLAYER_CORPSE) {
    Scr_ObjectError("Only valid on player corpses");
    return;
  }
  // Only a corpse record gives the animation tree; a corpse without one has no animation to give.
  const corpse_slot_t *slot = G_CorpseSlotOf(ent);
  if (!slot) {
    Scr_ObjectErrorF("no corpse record holds entity %i", ref.entnum);
    return;
  }
  const int tree = slot->clientInfo.animTree ? GScr_AnimTreeNumber(slot->clientInfo.animTree->anims) : 0;
  if (!tree) {
    Scr_ObjectErrorF("the corpse record of entity %i has no loaded animation tree", ref.entnum);
    return;
  }
  // The toggle bit is not part of the animation number, so it is removed before the number is
  // packed.
  const uint32_t legs = static_cast<uint32_t>(ent->s.un2.anim.legsAnim) & ~static_cast<uint32_t>(ANIM_TOGGLEBIT);
  // The tree number goes in the upper 16 bits and the animation in the lower: tree 3 with
  // animation 0x25 gives 0x00030025.
  Scr_PushAnim(kInst, static_cast<uint32_t>(tree) << 16 | (legs & 0xffff));
}

void GScr_GetTeam(scr_entref_t ref) {
  gentity *ent = GScr_GetEntityOfMethod(ref);
  if (!ent) return;
  int team = 0;
  // The place where the team is kept depends on the entity type, so the type decides which field
  // may be read. Other types, and players or actors without their record, stay at 0.
  switch (ent->s.eType) {
    case ET_PLAYER:
      team = ent->client ? ent->client->sess.sessionTeam : 0;
      break;
    case ET_MISSILE:
      team = ent->missile.team;
      break;
    case ET_VEHICLE:
      team = GVeh_GetTeam(ent);
      break;
    case ET_ACTOR:
      team = ent->sentient ? ent->sentient->team : 0;
      break;
    default:
      break;
  }
  // Only these three teams have a name here; for any other value nothing is pushed.
  if (team == TEAM_AXIS) Scr_PushString(kInst, "axis");
  else if (team == TEAM_ALLIES) Scr_PushString(kInst, "allies");
  else if (team == TEAM_SPECTATOR) Scr_PushString(kInst, "spectator");
}

void GScr_IsOnLadder(scr_entref_t ref) { PushPmFlag(ref, PMF_LADDER); }
void GScr_IsMantling(scr_entref_t ref) { PushPmFlag(ref, PMF_MANTLE); }

void GScr_ItemWeaponSetAmmo(scr_entref_t ref) {
  gentity *ent = GScr_GetEntityOfMethod(ref);
  if (!ent) return;
  if (ent->s.eType != ET_ITEM) {
    Scr_Error("Entity is not an item.", kInst, false);
    return;
  }
  // The low eight bits of the index hold the weapon number, and zero there means the item is not a
  // weapon.
  if (!(ent->s.index & 0xff)) {
    Scr_Error("Item entity is not a weapon.", kInst, false);
    return;
  }
  const int clip = Scr_GetInt(kInst, 0);
  const int reserve = Scr_GetInt(kInst, 1);
  const int slot = Scr_GetNumParam(kInst) > 2 ? Scr_GetInt(kInst, 2) : 0;
  if (GScr_ErrorPending()) return;
  // The loop index doubles as the parameter number, so the error points at the clip (0) or the
  // reserve (1).
  for (unsigned int i = 0; i < 2; ++i) {
    if ((i ? reserve : clip) < 0) {
      Scr_ParamError(i, "Ammo count must not be negative", kInst);
      return;
    }
  }
  if (slot < 0 || slot > 1) {
    Scr_ParamErrorF(2, kInst, "Value out of range.  Allowed values: 0 to %i", 1);
    return;
  }
  item_ammo_slot_t &s = ent->itemAmmo[slot];
  const int weapon = s.item & 0xff;
  // An ammo slot that holds no weapon is left alone without an error.
  if (!weapon) return;
  const weapon_def_t *wd = BG_GetWeaponDef(weapon);
  if (!wd) return;
  s.ammo = reserve;
  const int clipSize = BG_GetClipSize(wd);
  // The clip is cut to the weapon's clip size, so asking for 50 with a size of 30 stores 30. The
  // reserve is stored as given.
  s.clip = clip < clipSize ? clip : clipSize;
}
