// Entity events: which events of an entity are new in a snapshot, and what each one plays on the
// client (sounds, effects, explosions, camera shakes, hints, stance requests, obituaries).
#include <cmath>
#include <cstring>

#include "cgame/cg_entities.h"
#include "cgame/cg_events.h"
#include "cgame/cg_weapon_fire.h"
#include "cgame/cg_view.h"
#include "cgame/cg_weapons.h"
#include "cgame/hud/hud_public.h"
#include "effects/effects_public.h"
#include "worldobjects/worldobjects_public.h"
#include "sound/sound_public.h"
#include "worldobjects/worldobjects_public.h"

// Finds the events of an entity that have not been played yet and turns each into sounds, effects,
// camera shakes or calls to other client modules. CG_CheckEvents compares the entity's event
// counter with the last one seen and passes new events in order to CG_EntityEvent. That gathers
// who and what the event concerns into an event_t, then calls a landing handler or the one kTable
// holds for the event. Handlers read their arguments from fields of the entity state, whose
// meaning changes with the event. Hints and the no-marks switch live in cg_eventState for each
// local client.
cg_event_state_t cg_eventState[CG_MAX_LOCAL_CLIENTS];
cg_event_prints_t cg_eventPrints[CG_MAX_LOCAL_CLIENTS];

// True the first time a value is seen, so the caller prints once for it. When the list is full new
// values give false as well, which bounds the number of prints.
bool cg_print_bound_t::First(int value) {
  for (int i = 0; i < count; ++i)
    if (values[i] == value) return false;
  if (count >= kValues) return false;
  values[count++] = value;
  return true;
}

void CG_ResetEventPrints(int localClientNum) {
  if (localClientNum >= 0 && localClientNum < CG_MAX_LOCAL_CLIENTS) cg_eventPrints[localClientNum] = {};
}

namespace {
constexpr int kEventEntityBase = 20;  // an event entity's eType is 20 + its event
// A bit number in the perks mask, not a mask itself.
constexpr int kPerkQuieter = 9;
// Sounds of explosions and impacts are played under this number with a position, rather than under
// the entity that carried the event.
constexpr int kWorldEntity = 1022;

// What a handler needs to know about one event. es points to the live state, not a copy, and its
// eventParm belongs to this event only while the handler runs, as CG_CheckEvents rewrites it for
// the next one.
struct event_t {
  int localClientNum;
  entity_state_t *es;
  int event;
  // viewOwner selects the sounds the player hears of himself; ownClient says the event's client
  // number is the predicted player's. Either can be true without the other.
  bool viewOwner;
  int weapon;
  const weapon_def_t *weaponDef;
  int client;
  bool ownClient;
  int quiet;  // 31 for the quiet tables, else 0
};
using event_handler_t = void (*)(event_t &);

// A surface type from outside (an event parameter, a state field): anything but 0..30 is the default.
int Surface(int value) { return value >= 0 && value < CG_SURFACE_TYPES ? value : 0; }

bool ValidEntityNum(int entityNum) { return entityNum >= 0 && entityNum < CG_ALL_ENTITIES; }

// The state in the next snapshot is preferred; before there is one, the predicted state is used.
const player_state_t *NewestPlayerState(int localClientNum) {
  const cgame_glob_t &cg = cgArray[localClientNum];
  return cg.nextSnap ? &cg.nextSnap->ps : &cg.predictedPlayerState;
}

bool IsViewOwner(int localClientNum, const entity_state_t *es) {
  const player_state_t *ps = NewestPlayerState(localClientNum);
  // One of the two flag bits is enough, but the player state must also belong to this very entity.
  return (ps->otherFlags & 0x6) && ps->clientNum == es->number;
}

// Plays at the base of the state's trajectory, not at the interpolated pose.
int PlayAtEntity(const event_t &e, snd_alias_list_t *list) {
  return CG_PlaySoundAlias(list, e.es->number, e.es->lerp.pos.trBase);
}

// The weapon file's alias of the event's form: the key's "Player" twin follows it.
snd_alias_list_t *WeaponSound(const event_t &e, snd_alias_list_t *const weapon_def_t::*others,
                              snd_alias_list_t *const weapon_def_t::*player) {
  return e.viewOwner ? e.weaponDef->*player : e.weaponDef->*others;
}

// Kinds 0 to 2 are loud walk, run and sprint, 3 to 5 the same made quietly. Kind 4 picks the quiet
// run; for the view owner the next id is used. A kind outside 0 to 5 becomes the loud walk.
void PlayGearRattle(const event_t &e, int kind) {
  static const int kLoud[3] = {CG_SND_GEAR_RATTLE_WALK, CG_SND_GEAR_RATTLE_RUN, CG_SND_GEAR_RATTLE_SPRINT};
  static const int kQuiet[3] = {CG_SND_QGEAR_RATTLE_WALK, CG_SND_QGEAR_RATTLE_RUN, CG_SND_QGEAR_RATTLE_SPRINT};
  if (kind < 0 || kind > 5) kind = 0;
  int sound = kind < 3 ? kLoud[kind] : kQuiet[kind - 3];
  if (e.viewOwner) ++sound;  // each view owner's alias follows its twin
  PlayAtEntity(e, cg_mediaSounds.single[sound]);
}

snd_alias_list_t *MovementAlias(const event_t &e, int table, int surface) {
  // Owner's tables sit two after the others'; the quiet entry is 31 further, in the next table.
  const int base = table + (e.viewOwner ? 2 : 0);
  // The index deliberately runs past the row: quiet adds 31, the length of one row. For the view
  // owner, quiet, on surface 5, the offset from row table + 2 is 36, which is entry 5 of row table
  // + 3. The rows must therefore stay 31 long and in the order others, others quiet, own, own
  // quiet.
  return (&cg_mediaSounds.movement[base][0])[e.quiet + Surface(surface)];
}

void Footstep(event_t &e, int table, int rattle) {
  // The low seven bits of the cycle run from 0 to 127; the upper half, 64 to 127, makes neither a
  // step nor a rattle.
  if ((NewestPlayerState(e.localClientNum)->bobCycle & 0x7f) > 63) return;
  // The setting silences just the step on the surface; the gear rattle below plays regardless.
  if (Dvar_GetBoolByName("cg_footsteps")) PlayAtEntity(e, MovementAlias(e, table, e.es->eventParm));
  PlayGearRattle(e, rattle + (e.quiet ? 3 : 0));
}
void FootstepSprint(event_t &e) { Footstep(e, CG_SND_STEP_SPRINT, 2); }
void FootstepRun(event_t &e) { Footstep(e, CG_SND_STEP_RUN, 1); }
void FootstepWalk(event_t &e) { Footstep(e, CG_SND_STEP_WALK, 0); }
void FootstepProne(event_t &e) { Footstep(e, CG_SND_STEP_PRONE, 0); }
// A jump borrows the tables of the running step and the run rattle, kind 1 or its quiet form 4.
void Jump(event_t &e) {
  PlayAtEntity(e, MovementAlias(e, CG_SND_STEP_RUN, e.es->eventParm));
  PlayGearRattle(e, e.quiet ? 4 : 1);
}
void FoliageSound(event_t &e) {
  PlayAtEntity(e, cg_mediaSounds.single[e.viewOwner ? CG_SND_MOVEMENT_FOLIAGE_1P : CG_SND_MOVEMENT_FOLIAGE]);
}
void Mantle(event_t &e) {
  CG_PlaySoundAliasByName(e.viewOwner ? "gear_run_player" : "gear", e.es->number, e.es->lerp.pos.trBase);
}

// The surface comes from the event number, leaving eventParm free for the depth of the view's dip.
// A parameter of 12 lowers the view by 12, for the own client only.
void Landing(event_t &e, int surface) {
  PlayAtEntity(e, MovementAlias(e, CG_SND_LAND, surface));
  if (!e.ownClient) return;
  CG_SetLanding(e.localClientNum, -static_cast<float>(e.es->eventParm));
}

// Here eventParm is a percentage between the lowest and highest harmful fall. With the fallback
// heights 128 and 300, parameter 0 gives height 128, 21.8 steps and a dip of 21; parameter 50
// gives height 214 and 35 steps, held at 24.
void PainfulLanding(event_t &e, int surface) {
  PlayAtEntity(e, MovementAlias(e, CG_SND_LAND, surface));
  PlayAtEntity(e, e.viewOwner ? cg_mediaSounds.landDamagePlr : cg_mediaSounds.landDamage);
  if (!e.ownClient) return;
  const dvar_t *minDvar = Dvar_FindVar("bg_fallDamageMinHeight");
  const dvar_t *maxDvar = Dvar_FindVar("bg_fallDamageMaxHeight");
  // The fallback heights apply when a setting is not registered.
  const float minHeight = minDvar ? minDvar->current.value : 128.0f;
  const float maxHeight = maxDvar ? maxDvar->current.value : 300.0f;
  const float h = minHeight + (maxHeight - minHeight) * static_cast<float>(e.es->eventParm) * 0.01f;
  if (h <= 12.0f) return;
  // The heights are settings the server may send: a huge one is held at the most before the conversion.
  const float steps = ((h - 12.0f) * 0.0384615f + 1.0f) * 4.0f;
  // The comparison comes before the conversion, because converting a float beyond the int range is
  // undefined.
  const int k = steps < 24.0f ? static_cast<int>(steps) : 24;
  if (k <= 0) return;
  CG_SetLanding(e.localClientNum, static_cast<float>(-k));
}

// Defines a handler that plays one weapon alias. The Player name is pasted from the key, so
// weapon_def_t must have both members or the line won't compile.
#define WEAPON_SOUND_EVENT(fn, key)                                            \
  void fn(event_t &e) { PlayAtEntity(e, WeaponSound(e, &weapon_def_t::key, &weapon_def_t::key##Player)); }
WEAPON_SOUND_EVENT(Reload, reloadSound)
WEAPON_SOUND_EVENT(ReloadFromEmpty, reloadEmptySound)
WEAPON_SOUND_EVENT(ReloadStart, reloadStartSound)
WEAPON_SOUND_EVENT(ReloadEnd, reloadEndSound)
WEAPON_SOUND_EVENT(CannotPlant, emptyFireSound)
WEAPON_SOUND_EVENT(FirstRaise, firstRaiseSound)
WEAPON_SOUND_EVENT(Raise, raiseSound)
WEAPON_SOUND_EVENT(Putaway, putawaySound)
WEAPON_SOUND_EVENT(WeaponAlt, altSwitchSound)
WEAPON_SOUND_EVENT(Pullback, pullbackSound)
WEAPON_SOUND_EVENT(Rechamber, rechamberSound)
WEAPON_SOUND_EVENT(MeleeSwipe, meleeSwipeSound)
WEAPON_SOUND_EVENT(Deploying, deploySound)
WEAPON_SOUND_EVENT(FinishDeploying, finishDeploySound)
WEAPON_SOUND_EVENT(BreakingDown, breakdownSound)
WEAPON_SOUND_EVENT(FinishBreakingDown, finishBreakdownSound)
WEAPON_SOUND_EVENT(Detonate, detonateSound)
#undef WEAPON_SOUND_EVENT

void Pickup(event_t &e, bool ammo) {
  // The weapon picked up is the event's parameter; e.weaponDef describes the weapon in hand. Index
  // 0 means no weapon and is refused.
  const int weapon = e.es->eventParm;
  if (weapon < 1 || weapon > 255) return;
  const weapon_def_t *def = BG_GetWeaponDef(weapon);
  if (ammo)
    PlayAtEntity(e, e.viewOwner ? def->ammoPickupSoundPlayer : def->ammoPickupSound);
  else
    PlayAtEntity(e, e.viewOwner ? def->pickupSoundPlayer : def->pickupSound);
}
void ItemPickup(event_t &e) { Pickup(e, false); }
void AmmoPickup(event_t &e) { Pickup(e, true); }
void NoAmmo(event_t &e) {
  // Clip-only weapons and those that don't holster when empty make no click, but the weapon change
  // below still runs for the view owner.
  if (!e.weaponDef->clipOnly && !e.weaponDef->cancelAutoHolsterWhenEmpty)
    PlayAtEntity(e, e.viewOwner ? e.weaponDef->emptyFireSoundPlayer : e.weaponDef->emptyFireSound);
  if (e.viewOwner) ++cg_leastEventCalls.outOfAmmo;
  if (e.viewOwner) CG_OutOfAmmoChange(e.localClientNum);
}
// The parameter names the reload phase to silence, and 9 and 10 share the start sound. The choice
// between own and others' alias must match the one made when the sound was played. An unlisted
// value stops nothing.
void StopWeaponSound(event_t &e) {
  const weapon_def_t *d = e.weaponDef;
  snd_alias_list_t *list = nullptr;
  switch (e.es->eventParm) {
    case 7: list = e.viewOwner ? d->reloadEmptySoundPlayer : d->reloadEmptySound; break;
    case 8: list = e.viewOwner ? d->reloadSoundPlayer : d->reloadSound; break;
    case 9:
    case 10: list = e.viewOwner ? d->reloadStartSoundPlayer : d->reloadStartSound; break;
    case 11: list = e.viewOwner ? d->reloadEndSoundPlayer : d->reloadEndSound; break;
    default: return;
  }
  CG_StopSoundAliasOnEntity(list, e.es->number);
}
// The view owner gets two sounds: the local alias and the weapon's own at the entity.
void NightVision(event_t &e, bool wear) {
  const weapon_def_t *d = e.weaponDef;
  if (e.viewOwner) {
    // The view weapon plays no wear or remove animation yet, so the local alias always plays.
    CG_PlayLocalSoundAlias(cg_mediaSounds.single[wear ? CG_SND_ITEM_NIGHTVISION_ON : CG_SND_ITEM_NIGHTVISION_OFF]);
  }
  if (wear)
    PlayAtEntity(e, e.viewOwner ? d->nightVisionWearSoundPlayer : d->nightVisionWearSound);
  else
    PlayAtEntity(e, e.viewOwner ? d->nightVisionRemoveSoundPlayer : d->nightVisionRemoveSound);
}
void NightVisionWear(event_t &e) { NightVision(e, true); }
void NightVisionRemove(event_t &e) { NightVision(e, false); }
// Marks an event as known but without effect here. A null entry in the table would instead end in
// an error when the event arrives.
void Nothing(event_t &) {}
void DestructibleHit(event_t &e) { CG_DestructibleHitEvent(e.localClientNum, e.es, e.event); }
// The label arrives as the event parameter; 0 switches every piece back on.
void DisableDestructiblePieces(event_t &e) {
  DestructibleCl_DisablePiecesByLabel(static_cast<uint16_t>(e.es->eventParm));
}

// Own-client events sent for someone else change nothing.
bool ForOwnClient(const event_t &e) {
  if (e.ownClient) return true;
  Com_DPrintf(CON_CHANNEL_FX, "Event %s just for client %i was sent to other clients\n", CG_EventName(e.event), e.client);
  return false;
}
void StanceForce(event_t &e) {
  // The request is the event's distance from EV_STANCE_FORCE_STAND: standing gives 0, and crouch
  // and prone depend on their places in the enum.
  if (ForOwnClient(e)) CL_SetStanceRequest(e.localClientNum, e.event - EV_STANCE_FORCE_STAND);
}
void OwnClientOffhand(event_t &e) {
  if (ForOwnClient(e) && e.viewOwner) ++cg_leastEventCalls.offhand;
  // Called for the own client even when it is not the view owner; the callee is told which through
  // the last argument.
  if (e.ownClient) CG_OffhandEvent(e.localClientNum, e.event, e.es, e.viewOwner);
}

// Knife and bayonet blood show on the own view model only.
void MeleeBlood(event_t &e) {
  if (ForOwnClient(e) && e.viewOwner) CG_PlayMeleeBloodEffect(e.es->eventParm, e.es, e.localClientNum);
}

void SetInvalidCmdHint(int localClientNum, int kind) {
  cg_event_state_t &s = cg_eventState[localClientNum];
  // A repeated hint keeps its first time, so holding the key down doesn't renew it. After a clear
  // the type is 0 and the same kind starts afresh.
  if (s.invalidCmdHintType == kind) return;
  s.invalidCmdHintType = kind;
  s.invalidCmdHintTime = cgArray[localClientNum].time;
}
void Hint(event_t &e, int kind) {
  if (IsViewOwner(e.localClientNum, e.es)) SetInvalidCmdHint(e.localClientNum, kind);
}
void NoFragHint(event_t &e) { Hint(e, 2); }
void NoSpecialHint(event_t &e) { Hint(e, 3); }
void TooCloseHint(event_t &e) { Hint(e, 7); }
void ClearanceHint(event_t &e) { Hint(e, 9); }
void LockonHint(event_t &e) { Hint(e, 8); }

// The shooter's place for the compass: its pose, or the state's own position before it has one.
const float *ShooterOrigin(const event_t &e) {
  if (const centity_t *cent = CG_GetClientEntity(e.localClientNum, e.es->number)) return cent->pose.origin;
  return e.es->lerp.pos.trBase;
}
// The weapon fire pings a player's or a vehicle occupant's shot on the compass at the flash.
void Fire(event_t &e, const char *tag, const player_state_t *ps) {
  CG_FireWeapon(e.localClientNum, e.es, e.event, tag, 0, ps);
}
void Fire(event_t &e, const char *tag) { Fire(e, tag, NewestPlayerState(e.localClientNum)); }
// An ordinary shot uses the predicted player state, whereas the other firing events use the newest
// snapshot's.
void FireWeapon(event_t &e) { Fire(e, "tag_flash", &cgArray[e.localClientNum].predictedPlayerState); }
// One event stands for two barrels, so the weapon is fired once for each flash tag.
void FireQuad1(event_t &e) {
  Fire(e, "tag_flash");
  Fire(e, "tag_flash_11");
}
void FireQuad2(event_t &e) {
  Fire(e, "tag_flash_2");
  Fire(e, "tag_flash_22");
}
void TurretShake(const event_t &e) { CG_StartShakeCamera(e.localClientNum, e.es->lerp.pos.trBase, 0.05f, 100, 100.0f); }
// The entity is the gun and eventParm the number of its user. The flash and shake happen in any
// case; the compass ping has further conditions.
void FireMg42(event_t &e) {
  TurretShake(e);
  Fire(e, "tag_flash");
  // The turret's user, when the snapshot holds it as a player and it is not the view's own turret.
  const int user = e.es->eventParm;
  const centity_t *cent = CG_GetClientEntity(e.localClientNum, user);
  const auto *snap = cgArray[e.localClientNum].nextSnap;
  // An entity that is not in the snapshot may hold an old pose, so its place isn't used.
  if (!cent || !(cent->flags & CENT_VALID) || cent->nextState.eType != ET_PLAYER) return;
  // The view is locked to this turret, so the user is the player whose compass this is.
  if (snap && snap->ps.viewlocked_entNum == e.es->number) return;
  CG_CompassRegisterFiring(e.localClientNum, 50, user, cent->pose.origin);
}
void FireVehicleTurret(event_t &e) {
  Fire(e, "tag_flash");
  TurretShake(e);
  CG_CompassRegisterVehicleFiring(e.localClientNum, e.es->number, ShooterOrigin(e));
}
// The eight gunner events must keep consecutive numbers from EV_FIRE_GUNNER_1 in the order of
// kTags: the third one gives index 2, tag_flash_gunner3. No range check is made, because the table
// sends just those eight here.
void FireGunner(event_t &e) {
  static const char *const kTags[8] = {"tag_flash_gunner1",  "tag_flash_gunner2",  "tag_flash_gunner3",
                                       "tag_flash_gunner4",  "tag_flash_gunner1a", "tag_flash_gunner2a",
                                       "tag_flash_gunner3a", "tag_flash_gunner4a"};
  Fire(e, kTags[e.event - EV_FIRE_GUNNER_1]);
  TurretShake(e);
}
void EjectBrass(event_t &e) { CG_EjectWeaponBrass(e.es->weapon, e.event, e.localClientNum, e.es); }
// A hit's weapon comes from the server; one out of range is taken as no weapon.
int HitWeapon(const entity_state_t *es) { return BG_IsWeaponIndexValid(es->weapon) ? es->weapon : 0; }
// The state's fields are reused for the hit: the union holds the shot's start as three floats, the
// trajectory base is the point hit, and eventParm is a packed surface normal. The low bytes of
// un1.value and index go along as further arguments.
void BulletHit(event_t &e) {
  const entity_state_t *es = e.es;
  float start[3], normal[3];
  // Copied as raw bytes, which reads the floats without regard to the union member in use.
  memcpy(start, &es->lerp.u, sizeof(start));
  ByteToDirection(es->eventParm, normal);
  const int weapon = HitWeapon(es);
  CG_BulletHitEvent(es->lerp.pos.trBase, e.localClientNum, es->otherEntityNum, es->groundEntityNum, weapon, start,
                    normal, es->surfType, es->un1.value & 0xff, BG_GetWeaponDef(weapon)->damage, 0, es->index & 0xff);
}
void BulletHitClient(event_t &e) {
  const entity_state_t *es = e.es;
  float start[3];
  memcpy(start, &es->lerp.u, sizeof(start));
  const int weapon = HitWeapon(es);
  // Both the small and the large form arrive here; the event number is passed on so that they can
  // be told apart. No normal is decoded for a hit on a client.
  CG_BulletHitClientEvent(e.event, es->surfType, e.localClientNum, es->otherEntityNum, weapon, start,
                          es->lerp.pos.trBase, BG_GetWeaponDef(weapon)->damage);
}

// Parameter 3 selects the dog's sound and 1 the knife's. Other values take the weapon's own hit
// sound, or the general one if it has none. The sound belongs to the victim, not to the attacker.
void MeleeHit(event_t &e) {
  const int victim = e.es->otherEntityNum;
  if (!ValidEntityNum(victim)) return;
  snd_alias_list_t *list = e.es->eventParm == 3   ? cg_mediaSounds.single[CG_SND_MELEE_DOG_HIT]
                           : e.es->eventParm == 1 ? cg_mediaSounds.single[CG_SND_MELEE_KNIFE_HIT_BODY]
                           : e.weaponDef->meleeHitSound ? e.weaponDef->meleeHitSound
                                                        : cg_mediaSounds.single[CG_SND_MELEE_HIT];
  CG_PlaySoundAliasAtEntity(e.localClientNum, victim, list);
  // The bite effect follows only parameter 3, with the low byte of un1.value as its detail.
  if (e.es->eventParm == 3) CG_PlayDogBiteEffect(e.localClientNum, victim, e.es->un1.value & 0xff);
}
// The floating flame is launched once per machine, by local client 0.
void MolotovFloat(event_t &e) {
  if (e.localClientNum != 0) return;
  if (const centity_t *cent = CG_GetClientEntity(e.localClientNum, e.es->number)) CG_MolotovFloat(cent, e.es);
}
// The dog's value is 2 here, where a hit uses 3. The sound carries the struck entity's number but
// plays at the position in the state.
void MeleeMiss(event_t &e) {
  const int victim = e.es->otherEntityNum;
  if (!ValidEntityNum(victim)) return;
  snd_alias_list_t *list = e.es->eventParm == 2   ? cg_mediaSounds.single[CG_SND_MELEE_DOG_HIT_OTHER]
                           : e.es->eventParm == 1 ? cg_mediaSounds.single[CG_SND_MELEE_KNIFE_HIT_OTHER]
                           : e.weaponDef->meleeMissSound ? e.weaponDef->meleeMissSound
                                                         : cg_mediaSounds.single[CG_SND_MELEE_HIT_OTHER];
  CG_PlaySoundAlias(list, victim, e.es->lerp.pos.trBase);
}

// The explosion's axis: the parameter's direction and two perpendicular vectors.
void ExplosionAxis(int parm, float (*axis)[3]) {
  ByteToDirection(parm, axis[0]);
  // The outputs are given as axis[2] and then axis[1]; swapping them would change how the effect
  // is turned about its direction.
  Vec3PerpendicularBasis(axis[0], axis[2], axis[1]);
}

// The impact effect and sound of an explosion on a surface; until impact tables are read only the
// explosion sound tables answer.
void PlayImpact(const float *origin, int surface, int table) {
  CG_PlaySoundAlias(cg_mediaSounds.explosion[table][Surface(surface)], kWorldEntity, origin);
}
void PlayProjExplosion(const event_t &e, const float *origin, const float (*axis)[3]) {
  // The effect and the sound are independent: a weapon may have either, both or neither.
  if (e.weaponDef->projExplosionEffect)
    FX_PlayOrientedEffect(e.localClientNum, e.weaponDef->projExplosionEffect, cgArray[e.localClientNum].time, origin, axis);
  if (e.weaponDef->projExplosionSound) CG_PlaySoundAlias(e.weaponDef->projExplosionSound, kWorldEntity, origin);
}
void ExplosionShake(const event_t &e, const float *origin) {
  // The explosion's camera shake, scaled by the weapon's radius.
  const float radius = static_cast<float>(e.weaponDef->explosionRadius);
  // The shake reaches three times the blast: a radius of 300 is felt up to 900. A weapon without a
  // radius shakes nothing.
  if (radius > 0) CG_StartShakeCamera(e.localClientNum, origin, 0.45f, 700, radius * 3.0f);
}

// The explosion among the client dyn-ents: a sphere with the weapon's radius and damages.
void DynEntExplosion(const event_t &e, const float *origin, float innerRadius) {
  const float none[3] = {0, 0, 0};
  const float radius = static_cast<float>(e.weaponDef->explosionRadius);
  DynEntCl_ExplosionEvent(e.localClientNum, 0, innerRadius, radius, origin, none, 1.0f,
                          e.weaponDef->explosionInnerDamage, e.weaponDef->explosionOuterDamage);
}

void GrenadeExplode(event_t &e) {
  float origin[3];
  Vec3Copy(e.es->lerp.pos.trBase, origin);
  float axis[3][3];
  ExplosionAxis(e.es->eventParm, axis);
  // The world's water surface above the point stands for the water simulation's height.
  const float water = CG_GetWaterHeight(origin, 1024.0f);
  // Comes before the water correction, so the objects are pushed from the real point and not from
  // the one moved for the visible blast.
  DynEntExplosion(e, origin, 0.0f);
  ++cg_leastEventCalls.explosionPush;
  int surface = e.es->surfType;
  if (water > origin[2]) {
    // Under water the blast is shown near the surface with surface type 20. A grenade at height
    // 100 below water at 130 has its shake, sound and effect placed at 94.
    origin[2] = water - 36.0f;
    surface = 20;
  }
  ExplosionShake(e, origin);
  PlayImpact(origin, surface, CG_SND_GRENADE_EXPLODE);
  PlayProjExplosion(e, origin, axis);
}
void RocketExplode(event_t &e) {
  // The switch holds only while this explosion is handled and is cleared on the last line, so an
  // early return added between the two would leave marks off for later events.
  cg_eventState[e.localClientNum].noMarks = e.event == EV_ROCKET_EXPLODE_NOMARKS;
  float axis[3][3];
  ExplosionAxis(e.es->eventParm, axis);
  DynEntExplosion(e, e.es->lerp.pos.trBase, static_cast<float>(e.weaponDef->explosionRadius));
  ++cg_leastEventCalls.explosionPush;
  ExplosionShake(e, e.es->lerp.pos.trBase);
  PlayImpact(e.es->lerp.pos.trBase, e.es->surfType, CG_SND_ROCKET_EXPLODE);
  PlayProjExplosion(e, e.es->lerp.pos.trBase, axis);
  cg_eventState[e.localClientNum].noMarks = false;
}
// Differs from a rocket in three ways: there is no camera shake, the effect starts at a time given
// by the server, and the sound is tied to the presence of an effect.
void CustomExplode(event_t &e) {
  cg_eventState[e.localClientNum].noMarks = e.event == EV_CUSTOM_EXPLODE_NOMARKS;
  float axis[3][3];
  ExplosionAxis(e.es->eventParm, axis);
  DynEntExplosion(e, e.es->lerp.pos.trBase, static_cast<float>(e.weaponDef->explosionRadius));
  ++cg_leastEventCalls.explosionPush;
  PlayImpact(e.es->lerp.pos.trBase, e.es->surfType, CG_SND_ROCKET_EXPLODE);
  if (e.weaponDef->projExplosionEffect) {
    // Giving the effect its true start lets a client that learns of it late join it part way.
    const int start = e.es->lerp.u.anonymous.data[0];
    const float *at = e.es->lerp.pos.trBase;
    Com_Printf(CON_CHANNEL_CLIENT, "Playing smoke grenade at %i at ( %f, %f, %f )\n", start, at[0], at[1], at[2]);
    FX_PlayOrientedEffect(e.localClientNum, e.weaponDef->projExplosionEffect, start, at, axis);
    // The start is the server's, as is the clock the client follows: their difference is figured in
    // 64 bits, since either may lie anywhere in the int range.
    const bool late = (e.es->lerp.eFlags & 0x4000) && int64_t{cgArray[e.localClientNum].time} - start >= 200;
    // Late applies only with flag 0x4000 set. For a start of 10000 the sound plays at 10150, a lag
    // of 150, and is left out from 10200 on.
    if (!late) CG_PlaySoundAlias(e.weaponDef->projExplosionSound, kWorldEntity, at);
  }
  cg_eventState[e.localClientNum].noMarks = false;
}
void FlashbangExplode(event_t &e) {
  float axis[3][3];
  ExplosionAxis(e.es->eventParm, axis);
  PlayProjExplosion(e, e.es->lerp.pos.trBase, axis);
}
// Takes its sound from detonateSound, not from projExplosionSound as PlayProjExplosion does.
void FireExplode(event_t &e) {
  float axis[3][3];
  ExplosionAxis(e.es->eventParm, axis);
  if (e.weaponDef->projExplosionEffect)
    FX_PlayOrientedEffect(e.localClientNum, e.weaponDef->projExplosionEffect, cgArray[e.localClientNum].time,
                          e.es->lerp.pos.trBase, axis);
  DynEntExplosion(e, e.es->lerp.pos.trBase, static_cast<float>(e.weaponDef->explosionRadius));
  ++cg_leastEventCalls.explosionPush;
  CG_PlaySoundAlias(e.weaponDef->detonateSound, kWorldEntity, e.es->lerp.pos.trBase);
}
// A dud sounds like a large bullet striking the surface. With explode the normal explosion is
// played as well, ahead of the dud's own effect and sound.
void DudSounds(event_t &e, bool explode) {
  const float *at = e.es->lerp.pos.trBase;
  CG_PlaySoundAlias(cg_mediaSounds.bullet[CG_SND_BULLET_LARGE][Surface(e.es->surfType)], kWorldEntity, at);
  float axis[3][3];
  ExplosionAxis(e.es->eventParm, axis);
  if (explode) PlayProjExplosion(e, at, axis);
  if (e.weaponDef->projDudEffect)
    FX_PlayOrientedEffect(e.localClientNum, e.weaponDef->projDudEffect, cgArray[e.localClientNum].time, at, axis);
  if (e.weaponDef->projDudSound) CG_PlaySoundAlias(e.weaponDef->projDudSound, kWorldEntity, at);
}
void DudExplode(event_t &e) { DudSounds(e, true); }
void DudImpact(event_t &e) { DudSounds(e, false); }
// A physics model a script launched: a run-time dyn-ent that expires with the other debris.
void CreateDynEnt(event_t &e) {
  const dvar_t *language = Dvar_FindVar("loc_language");
  // With this language setting at 2 the model is not created at all.
  if (language && language->current.integer == 2) return;
  const int index = e.es->index;
  const XModel *model = index > 0 && index < CG_MAX_MODELS ? cgsArray[e.localClientNum].gameModels[index] : nullptr;
  if (!model) return;
  // Without a physPreset the model is reported and skipped before anything is created.
  if (!model->physPreset) {
    Com_Printf(CON_CHANNEL_SCRIPT, "Script spawning dyn ent with model with no physPreset %s", model->name);
    return;
  }
  float quat[4];
  AnglesToQuat(e.es->lerp.apos.trBase, quat);
  const float *origin = e.es->lerp.pos.trBase;
  const uint16_t id = DynEntCl_CreateAndLaunch(model, quat, origin, origin, e.es->lerp.pos.trDelta, 0, nullptr);
  // Only a successfully created object is registered; DYNENT_ID_NONE reports that there is none.
  if (id != DYNENT_ID_NONE) DynEntCl_AddEventEntity(id);
}
void FireMelee(event_t &e) { DynEntCl_MeleeEvent(e.localClientNum, e.es->number); }
void GrenadeBounce(event_t &e) {
  // The weapon has one bounce sound per surface type, and the whole table may be absent.
  if (e.weaponDef->bounceSound)
    CG_PlaySoundAlias(e.weaponDef->bounceSound[Surface(e.es->surfType)], kWorldEntity, e.es->lerp.pos.trBase);
}

// Maps a parameter to the alias name in its configstring. 0 and negative values give null, which
// the callers take as nothing to play or stop.
const char *ServerSoundName(int parm) {
  // Only the 256 sound configstrings name aliases; the parameter is checked before the sum, which
  // one near the int's end overflowed.
  if (parm <= 0 || parm >= CS_EFFECT_NAMES - CS_SOUND_ALIASES) return nullptr;
  return CL_GetConfigString(CS_SOUND_ALIASES + parm);
}
void SoundAlias(event_t &e) {
  if (const char *name = ServerSoundName(e.es->eventParm)) CG_PlaySoundAliasByName(name, e.es->number, e.es->lerp.pos.trBase);
}
void SoundAliasAsMaster(event_t &e) {
  if (const char *name = ServerSoundName(e.es->eventParm))
    CG_PlaySoundAliasByNameAsMaster(name, e.es->number, e.es->lerp.pos.trBase);
}
void BattleChat(event_t &e) {
  // The name serves only as a check here; the call receives the number itself.
  if (!ServerSoundName(e.es->eventParm)) return;
  CG_PlayBattleChatSoundAlias(e.localClientNum, e.es->number, e.es->eventParm, e.es->un1.value & 0xffff,
                              e.es->lerp.pos.trBase);
}
// Stops the alias in two ways: by name under the entity number the sound system uses, and by alias
// list under the plain entity number.
void StopSoundAlias(event_t &e) {
  if (const char *name = ServerSoundName(e.es->eventParm)) {
    const int entity = CG_SoundEntityNum(e.localClientNum, e.es->number);
    SND_StopEntitySounds(entity, name);
    CG_StopSoundAliasOnEntity(cg_findAliasList(name), e.es->number);
  }
}
void StopSounds(event_t &e) { CG_StopSoundsOnEntity(e.es->number); }

void PlayFx(event_t &e) { CG_PlayFx(e.localClientNum, e.es, e.es->lerp.pos.trBase); }
// The configstring begins with the effect's number as three digits, so text starting with 042
// gives effect 42.
void PlayFxOnTag(event_t &e) {
  if (e.es->eventParm < 0 || e.es->eventParm > 255) return;
  const char *text = CL_GetConfigString(CS_EFFECT_TAGS + e.es->eventParm);
  // The length is checked first, since the next line reads three characters.
  if (!text || strlen(text) < 3) return;
  if (text[0] < '0' || text[0] > '9' || text[1] < '0' || text[1] > '9' || text[2] < '0' || text[2] > '9') return;
  const int id = (text[0] - '0') * 100 + (text[1] - '0') * 10 + (text[2] - '0');
  if (id < 1 || id >= CG_MAX_EFFECTS) {
    // The id is text from the server and can be wrong on each repeat; it is printed once per
    // value.
    if (cg_eventPrints[e.localClientNum].invalidEffect.First(id))
      Com_PrintError(CON_CHANNEL_FX, "ERROR: CG_PlayFx called with invalid effect id %i\n", id);
    return;
  }
  const fx_t *def = cgsArray[e.localClientNum].fxs[id];
  if (def) FX_PlayBoltedEffect(e.localClientNum, def, cgArray[e.localClientNum].time, e.es->number, 511);
}
void BloodImpacts(event_t &e) {
  // trTime carries the number of the affected entity in this event, not a time.
  const int target = e.es->lerp.pos.trTime;
  if (!ValidEntityNum(target)) return;
  centity_t *cent = CG_GetClientEntity(e.localClientNum, target);
  if (!cent) return;
  // The sense is inverted: parameter 0 sets the bit and anything else clears it.
  if (e.es->eventParm == 0)
    cent->flags |= 0x20;
  else
    cent->flags &= ~0x20u;
}

centity_t *OtherEntity(const event_t &e) {
  return ValidEntityNum(e.es->otherEntityNum) ? CG_GetClientEntity(e.localClientNum, e.es->otherEntityNum) : nullptr;
}
void Tanning(event_t &e) {
  centity_t *cent = OtherEntity(e);
  if (!cent) return;
  // Stopping the sounds comes before the cg_mature test, so it happens even where burning is not
  // shown.
  CG_StopSoundsOnEntity(e.es->otherEntityNum);
  // An entity already burning keeps its start time, so a second event doesn't set its charring
  // back.
  if (!Dvar_GetBoolByName("cg_mature") || cent->pose.burnStartTime) return;
  cent->flags |= CENT_BURNING;
  cent->pose.burnStartTime = cgArray[e.localClientNum].time;
  if (cent->nextState.eType == ET_ACTOR || cent->nextState.eType == ET_ACTOR_CORPSE)
    CG_PlaySoundAliasByName("body_burn_sizzle", e.es->otherEntityNum, cent->pose.origin);
}
// Flag and time are cleared together. The time matters most: a nonzero value would keep Tanning
// from lighting the entity again.
void StopBurning(event_t &e) {
  centity_t *cent = OtherEntity(e);
  if (!cent) return;
  cent->flags &= ~CENT_BURNING;
  cent->pose.burnStartTime = 0;
}
void SetWetness(event_t &) {}
// The first two words hold float bits and must be copied as bytes, as a cast would convert the
// integer value. The third is a plain integer duration.
void Earthquake(event_t &e) {
  float scale, radius;
  memcpy(&scale, &e.es->lerp.u.anonymous.data[0], sizeof(scale));
  memcpy(&radius, &e.es->lerp.u.anonymous.data[1], sizeof(radius));
  CG_StartShakeCamera(e.localClientNum, e.es->lerp.pos.trBase, scale, e.es->lerp.u.anonymous.data[2], radius);
}
void PhysLaunch(event_t &e) { CG_PhysLaunchEvent(e.localClientNum, e.es); }
// The parameter is in thousandths: 500 gives 0.5.
void CameraTween(event_t &e) { CG_StartCameraTween(e.localClientNum, static_cast<float>(e.es->eventParm) * 0.001f); }
void Obituary(event_t &e) { CG_Obituary(e.es, e.localClientNum); }
void SquadObituary(event_t &e) { CG_SquadObituary(e.es, e.localClientNum); }
void ReviveObituary(event_t &e) { CG_ReviveObituary(e.es, e.localClientNum); }

// One row per event (null: no handler on the client, an error when it arrives). Landings are
// handled before the table.
struct event_row_t {
  int event;
  event_handler_t handler;
};
// The order of the rows has no meaning, since each handler is stored under its event number; of
// two rows for one event the later would win. An event number must stay below EV_MAX_EVENTS,
// because it is used as an index unchecked.
const event_row_t kRows[] = {
    {EV_FOLIAGE_SOUND, FoliageSound},
    {EV_STOP_WEAPON_SOUND, StopWeaponSound},
    {EV_STOP_SOUND_ALIAS, StopSoundAlias},
    {EV_SOUND_ALIAS, SoundAlias},
    {EV_SOUND_ALIAS_AS_MASTER, SoundAliasAsMaster},
    {EV_SOUND_BATTLECHAT_ALIAS, BattleChat},
    {EV_STOPSOUNDS, StopSounds},
    {EV_STANCE_FORCE_STAND, StanceForce},
    {EV_STANCE_FORCE_CROUCH, StanceForce},
    {EV_STANCE_FORCE_PRONE, StanceForce},
    {EV_ITEM_PICKUP, ItemPickup},
    {EV_AMMO_PICKUP, AmmoPickup},
    {EV_NOAMMO, NoAmmo},
    {EV_EMPTYCLIP, Nothing},
    {EV_EMPTY_OFFHAND, OwnClientOffhand},
    {EV_RESET_ADS, OwnClientOffhand},
    {EV_RELOAD, Reload},
    {EV_RELOAD_FROM_EMPTY, ReloadFromEmpty},
    {EV_RELOAD_START, ReloadStart},
    {EV_RELOAD_END, ReloadEnd},
    {EV_RELOAD_START_NOTIFY, Nothing},
    {EV_RELOAD_ADDAMMO, Nothing},
    {EV_RAISE_WEAPON, Raise},
    {EV_FIRST_RAISE_WEAPON, FirstRaise},
    {EV_PUTAWAY_WEAPON, Putaway},
    {EV_WEAPON_ALT, WeaponAlt},
    {EV_PULLBACK_WEAPON, Pullback},
    {EV_FIRE_WEAPON, FireWeapon},
    {EV_FIRE_WEAPON_LASTSHOT, FireWeapon},
    {EV_RECHAMBER_WEAPON, Rechamber},
    {EV_EJECT_BRASS, EjectBrass},
    {EV_MELEE_SWIPE, MeleeSwipe},
    {EV_FIRE_MELEE, FireMelee},
    {EV_WEAPON_DEPLOYING, Deploying},
    {EV_WEAPON_FINISH_DEPLOYING, FinishDeploying},
    {EV_WEAPON_BREAKING_DOWN, BreakingDown},
    {EV_WEAPON_FINISH_BREAKING_DOWN, FinishBreakingDown},
    {EV_PREP_OFFHAND, OwnClientOffhand},
    {EV_USE_OFFHAND, OwnClientOffhand},
    {EV_SWITCH_OFFHAND, OwnClientOffhand},
    {EV_MELEE_HIT, MeleeHit},
    {EV_MELEE_MISS, MeleeMiss},
    {EV_MELEE_BLOOD, MeleeBlood},
    {EV_FIRE_WEAPON_MG42, FireMg42},
    {EV_FIRE_QUADBARREL_1, FireQuad1},
    {EV_FIRE_QUADBARREL_2, FireQuad2},
    {EV_BULLET_HIT, BulletHit},
    {EV_BULLET_HIT_CLIENT_SMALL, BulletHitClient},
    {EV_BULLET_HIT_CLIENT_LARGE, BulletHitClient},
    {EV_DESTRUCTIBLE_BULLET_HIT, DestructibleHit},
    {EV_DESTRUCTIBLE_EXPLOSION_HIT, DestructibleHit},
    {EV_GRENADE_BOUNCE, GrenadeBounce},
    {EV_GRENADE_EXPLODE, GrenadeExplode},
    {EV_ROCKET_EXPLODE, RocketExplode},
    {EV_ROCKET_EXPLODE_NOMARKS, RocketExplode},
    {EV_FLASHBANG_EXPLODE, FlashbangExplode},
    {EV_CUSTOM_EXPLODE, CustomExplode},
    {EV_CUSTOM_EXPLODE_NOMARKS, CustomExplode},
    {EV_CHANGE_TO_DUD, Nothing},
    {EV_DUD_EXPLODE, DudExplode},
    {EV_DUD_IMPACT, DudImpact},
    {EV_FIRE_EXPLODE, FireExplode},
    {EV_MOLOTOV_FLOAT, MolotovFloat},
    {EV_PLAY_FX, PlayFx},
    {EV_PLAY_FX_ON_TAG, PlayFxOnTag},
    {EV_PHYS_EXPLOSION_SPHERE, Nothing},
    {EV_PHYS_EXPLOSION_CYLINDER, Nothing},
    {EV_PHYS_EXPLOSION_JOLT, Nothing},
    {EV_PHYS_LAUNCH, PhysLaunch},
    {EV_CREATE_DYNENT, CreateDynEnt},
    {EV_BLOOD_IMPACTS, BloodImpacts},
    {EV_TANNING, Tanning},
    {EV_SETWETNESS, SetWetness},
    {EV_STOP_BURNING, StopBurning},
    {EV_EARTHQUAKE, Earthquake},
    {EV_GRENADE_DROP, Nothing},
    {EV_GRENADE_SUICIDE, Nothing},
    {EV_DETONATE, Detonate},
    {EV_NIGHTVISION_WEAR, NightVisionWear},
    {EV_NIGHTVISION_REMOVE, NightVisionRemove},
    {EV_OBITUARY, Obituary},
    {EV_SQUAD_OBITUARY, SquadObituary},
    {EV_REVIVE_OBITUARY, ReviveObituary},
    {EV_NO_FRAG_GRENADE_HINT, NoFragHint},
    {EV_NO_SPECIAL_GRENADE_HINT, NoSpecialHint},
    {EV_TARGET_TOO_CLOSE_HINT, TooCloseHint},
    {EV_TARGET_NOT_ENOUGH_CLEARANCE, ClearanceHint},
    {EV_LOCKON_REQUIRED_HINT, LockonHint},
    {EV_FOOTSTEP_SPRINT, FootstepSprint},
    {EV_FOOTSTEP_RUN, FootstepRun},
    {EV_FOOTSTEP_WALK, FootstepWalk},
    {EV_FOOTSTEP_PRONE, FootstepProne},
    {EV_JUMP, Jump},
    {EV_FIRE_VEHICLE_TURRET, FireVehicleTurret},
    {EV_FIRE_GUNNER_1, FireGunner},
    {EV_FIRE_GUNNER_2, FireGunner},
    {EV_FIRE_GUNNER_3, FireGunner},
    {EV_FIRE_GUNNER_4, FireGunner},
    {EV_FIRE_GUNNER_1A, FireGunner},
    {EV_FIRE_GUNNER_2A, FireGunner},
    {EV_FIRE_GUNNER_3A, FireGunner},
    {EV_FIRE_GUNNER_4A, FireGunner},
    {EV_START_CAMERA_TWEEN, CameraTween},
    {EV_DESTRUCTIBLE_DISABLE_PIECES, DisableDestructiblePieces},
    {EV_MANTLE, Mantle},
    {EV_CANNOTPLANT, CannotPlant},
};

// Turns the rows into an array indexed by event, so dispatch is a single lookup. Events without a
// row stay null, which CG_EntityEvent reports as unknown.
struct event_table_t {
  event_handler_t handlers[EV_MAX_EVENTS] = {};
  event_table_t() {
    for (const event_row_t &row : kRows) handlers[row.event] = row.handler;
  }
};
const event_table_t kTable;

// The entity's origin and angles as of this frame, before its events play.
void RefreshEntity(int localClientNum, centity_t *cent) { CG_CalcEntityLerpPositions(localClientNum, cent); }
}  // namespace

// Null for a number outside the table, so the result needs a test unless the event has been
// checked.
const char *CG_EventName(int event) { return event >= 0 && event < EV_MAX_EVENTS ? bgEntityEventNames[event] : nullptr; }

void CG_PlayFx(int localClientNum, const entity_state_t *es, const float *origin) {
  const int id = es->eventParm;
  if (id < 1 || id >= CG_MAX_EFFECTS) {
    // Shares its list of printed ids with PlayFxOnTag, so an id reported by one is not reported
    // again by the other.
    if (cg_eventPrints[localClientNum].invalidEffect.First(id))
      Com_PrintError(CON_CHANNEL_FX, "ERROR: CG_PlayFx called with invalid effect id %i\n", id);
    return;
  }
  const fx_t *def = cgsArray[localClientNum].fxs[id];
  if (!def) return;
  float axis[3][3];
  AnglesToAxis(es->lerp.apos.trBase, axis);
  FX_PlayOrientedEffect(localClientNum, def, cgArray[localClientNum].time, origin, axis);
}

// Plays one event. Callers must have set es->eventParm to that event's parameter and refreshed the
// pose where handlers need it.
void CG_EntityEvent(int localClientNum, entity_state_t *es, int event) {
  // Tests and debugging read which events were handed over; a long run keeps the newer half.
  if (cg_playedEvents.size() >= 4096) cg_playedEvents.erase(cg_playedEvents.begin(), cg_playedEvents.begin() + 2048);
  // Recorded before any check, so zero and unknown events appear in the list too.
  cg_playedEvents.push_back({es->number, event, es->eventParm});
  const bool debug = Dvar_GetBoolByName("cg_debugevents");
  if (event == EV_NONE) {
    if (debug) Com_Printf(CON_CHANNEL_FX, "CG_EntityEvent:ZERO EVENT\n");
    return;
  }
  // Guards the lookup in kTable as well as the name table.
  if (event < 0 || event >= EV_MAX_EVENTS) Com_Error(ERR_DROP, "Unknown event: %i", event);
  if (debug) {
    Com_Printf(CON_CHANNEL_FX, "ent:%3i  event:%3i ", es->number, event);
    Com_Printf(CON_CHANNEL_FX, "CG_EntityEvent:%s\n", CG_EventName(event));
  }
  cgame_glob_t &cg = cgArray[localClientNum];
  event_t e{};
  e.localClientNum = localClientNum;
  e.es = es;
  e.event = event;
  e.viewOwner = IsViewOwner(localClientNum, es);
  // The view owner's weapon is the predicted one, which may differ from the weapon in the entity's
  // state.
  e.weapon = e.viewOwner ? cg.predictedPlayerState.weapon : es->weapon;
  // A reload sent by the vehicle the player is attached to counts as his own: it gets his weapon
  // and the view owner's sounds. The client number is checked first because it indexes clientInfo.
  if ((event == EV_RELOAD_START || event == EV_RELOAD_END) && cg.predictedPlayerState.clientNum >= 0 && cg.predictedPlayerState.clientNum < MAX_CLIENTS &&
      cg.animScriptData.clientInfo[cg.predictedPlayerState.clientNum].attachedVehEntNum == es->number) {
    e.weapon = cg.predictedPlayerState.weapon;
    e.viewOwner = true;
  }
  e.weaponDef = BG_GetWeaponDef(e.weapon);
  // An invalid client number becomes 0, which keeps the perk lookup below within its array.
  e.client = es->clientNum >= 0 && es->clientNum < 64 ? es->clientNum : 0;
  e.ownClient = e.client == cg.predictedPlayerState.clientNum;
  // The quiet offset is a whole row of surfaces, so that MovementAlias lands in the next table.
  e.quiet = (cg.animScriptData.clientInfo[e.client].perks & (1 << kPerkQuieter)) ? CG_SURFACE_TYPES : 0;

  // Landings take up one event per surface type, so the distance from the first is the surface:
  // EV_LANDING_DEFAULT + 7 is surface 7. The enum must keep plain landings, painful landings and
  // EV_FIRE_VEHICLE_TURRET in this order.
  if (event >= EV_LANDING_DEFAULT && event < EV_LANDING_PAIN_DEFAULT) return Landing(e, event - EV_LANDING_DEFAULT);
  if (event >= EV_LANDING_PAIN_DEFAULT && event < EV_FIRE_VEHICLE_TURRET)
    return PainfulLanding(e, event - EV_LANDING_PAIN_DEFAULT);
  if (!kTable.handlers[event]) Com_Error(ERR_DROP, "Unknown event: '%s'", CG_EventName(event));
  kTable.handlers[event](e);
}

// An entity brings events in one of two ways. One whose type is above the base is itself a single
// event, played once. Others carry a counter and a ring of four events, of which those since the
// last call are played.
void CG_CheckEvents(int localClientNum, centity_t *cent) {
  ++cg_leastCounts.eventChecks;
  // The state just installed from the snapshot: the current one is replaced only when the entity
  // is new or toggled, so an entity that stays would never show its new events there.
  entity_state_t &es = cent->nextState;
  // Type 25 means event 5. previousEventSequence serves as a played mark here, and stays set while
  // the entity remains.
  if (es.eType > kEventEntityBase) {
    if (cent->previousEventSequence) return;
    cent->previousEventSequence = 1;
    RefreshEntity(localClientNum, cent);
    CG_EntityEvent(localClientNum, &es, es.eType - kEventEntityBase);
    return;
  }
  // A counter of 0 means no events yet, so the memory starts over.
  if (!es.eventSequence) {
    cent->previousEventSequence = 0;
    return;
  }
  // Wide arithmetic: the sequence is 8 bits on the wire, but the field holds whatever arrived.
  const long long sequence = es.eventSequence;
  long long wide = cent->previousEventSequence;
  // Handles the counter's wrap from 255 to 0. With 254 remembered and 2 arriving, 254 becomes -2
  // and four events are played, from slots 2, 3, 0 and 1.
  if (wide > sequence + 64) wide -= 256;
  // The ring keeps four events, so older ones are lost. With 3 remembered and 10 arriving, play
  // starts at 6 and covers 6 to 9.
  if (sequence - wide > 4) wide = sequence - 4;
  const int old = static_cast<int>(wide);
  cent->previousEventSequence = old;
  if (old < es.eventSequence) {
    // Vehicles keep the pose they have; for other types it is brought up to date first, since
    // handlers read it.
    if (es.eType != ET_VEHICLE) RefreshEntity(localClientNum, cent);
    // The loop overwrites eventParm for each event, because handlers look there; afterwards the
    // low byte of the original is put back.
    const int kept = es.eventParm & 0xff;
    for (int i = old; i < es.eventSequence; ++i) {
      const int slot = i & 3;
      es.eventParm = es.eventParms[slot];
      CG_EntityEvent(localClientNum, &es, es.events[slot]);
    }
    es.eventParm = kept;
  }
  // Also covers a counter that fell back by 64 or less, such as from 10 to 8: nothing is played
  // and the memory simply follows.
  cent->previousEventSequence = es.eventSequence;
}

// A client number out of range yields an empty hint, with type 0 like a cleared one.
cg_invalid_cmd_hint_t CG_GetInvalidCmdHint(int localClientNum) {
  if (localClientNum < 0 || localClientNum >= CG_MAX_LOCAL_CLIENTS) return {};
  return {cg_eventState[localClientNum].invalidCmdHintType, cg_eventState[localClientNum].invalidCmdHintTime};
}

void CG_SetInvalidCmdHint(int localClientNum, int kind) {
  if (localClientNum >= 0 && localClientNum < CG_MAX_LOCAL_CLIENTS) SetInvalidCmdHint(localClientNum, kind);
}

// Only the type is reset; the old time stays but is replaced when the next hint is set.
void CG_ClearInvalidCmdHint(int localClientNum) {
  if (localClientNum >= 0 && localClientNum < CG_MAX_LOCAL_CLIENTS) cg_eventState[localClientNum].invalidCmdHintType = 0;
}
