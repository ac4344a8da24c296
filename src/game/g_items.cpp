// Weapons lying in the world as items: map items settling on the floor, dropped weapons under the
// level's cap, item physics, pickups (ammo or the weapon, with the primary swap), giving weapons,
// the weapon registration callback and the two configstrings of registered weapons.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "bgame/bgame_public.h"
#include "game/g_client_local.h"
#include "game/g_dvars.h"
#include "game/g_frame_steps.h"
#include "game/g_turret.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "script/script_public.h"
#include "server/server_public.h"
#include "universal/universal_public.h"
#include "xanim/xanim_public.h"

namespace {

constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;
constexpr int ITEM_CONTENTS = 0x407C0108;
constexpr int ITEM_CLIPMASK = 0x491;
constexpr int CONTENTS_ITEM_REMOVAL = static_cast<int>(0x80000000u);
constexpr int FL_DROPPED_ITEM = 0x10;
constexpr int FL_PICKING_UP = 0x1000000;
constexpr int SPAWNFLAG_SUSPENDED = 0x1;
constexpr int NO_DROPPER = 64;
constexpr int DROPPER_DELAY_MS = 1000;
constexpr int EV_ITEM_PICKUP = 11;
constexpr int EV_AMMO_PICKUP = 12;
constexpr int ITEM_STEP_MS = 50;
constexpr int WEAPON_NAMES_MAX = 8192;  // the configstring's characters, terminator included

const float kItemMins[3] = {-1, -1, -1};
const float kItemMaxs[3] = {1, 1, 1};

bool weaponNamesChanged;
bool weaponPrecacheChanged;
bool weaponPrecached[WEAPON_MODEL_VARIANTS][MAX_WEAPONS];

// An item number packs a weapon and its model variant: MAX_WEAPONS * 2 + 5 is weapon 5 in variant
// 2. SetItemData, Drop_Weapon and the pickups rely on this packing.
int ItemWeapon(int item) { return item % MAX_WEAPONS; }
int ItemVariant(int item) { return item / MAX_WEAPONS % MAX_WEAPONS; }
int ItemMask(const gentity *ent) { return ent->clipmask ? ent->clipmask : ITEM_CLIPMASK; }
// Weapon 0 means no weapon and is never owned.
bool Owns(const player_state_t *ps, int weapon) { return weapon > 0 && BG_PlayerHasWeapon(weapon, ps); }

// Traces the small item box and skips the item itself. It returns what was hit, or ENTITY_NONE
// when the way was free to the end; where the box stopped has to be figured from tr with EndPos.
int Trace(trace_t *tr, const gentity *ent, const float *start, const float *end, int mask) {
  G_Trace(tr, start, kItemMins, kItemMaxs, end, ent->s.number, mask, 0, 0);
  return tr->fraction < 1.0f ? tr->hitId : ENTITY_NONE;
}

void EndPos(const float *start, const float *end, float fraction, float *out) {
  for (int i = 0; i < 3; ++i) out[i] = start[i] + fraction * (end[i] - start[i]);
}

// Random rounds of a weapon dropped by a non-player: an amount from the drop range split into a
// clip and a reserve.
// A random clip of 0 .. clipSize rounds. A weapon file's clip size of -1 leaves no range to draw
// from (the modulo by 0 ended the server) and is an empty clip, as one of 0 is. The range is
// figured in 64 bits: the clip size is held at the int's end, one past which overflowed.
int RandomClip(int clipSize) {
  // A weapon with a single-round clip drops loaded, never empty.
  if (clipSize == 1) return 1;
  const int64_t range = int64_t{clipSize} + 1;
  return range ? static_cast<int>(Com_Rand() % range) : 0;
}

// With a drop range of 10 to 30, a draw of 17 and a clip draw of 12 give 12 in the clip and 5 in
// reserve; a clip draw of 25 is cut to 17 and leaves no reserve. A range given backwards is
// swapped, and one wholly below 0 gives no rounds.
void RandomDropAmmo(const weapon_def_t *wd, item_ammo_slot_t *slot) {
  int low = wd->dropAmmoMin, high = wd->dropAmmoMax;
  if (low > high) std::swap(low, high);
  int amount = 0;
  if (high >= 0) {
    if (low < 0) low = 0;
    // The range's size in 64 bits: a weapon file's range of the whole int overflowed it.
    amount = low + static_cast<int>(Com_Rand() % (int64_t{high} - low + 1));
  }
  int clip = RandomClip(BG_GetClipSize(wd));
  if (clip > amount) clip = amount;
  slot->clip = clip;
  slot->ammo = amount - clip;
}

// A map or script item's rounds from its count: at most maxAmmo in reserve, the clip split as a
// drop's; a count of 0 uses the drop range.
void CountAmmo(const gentity *ent, const weapon_def_t *wd, item_ammo_slot_t *slot) {
  if (ent->count <= 0) {
    RandomDropAmmo(wd, slot);
    return;
  }
  int clip = RandomClip(BG_GetClipSize(wd));
  if (clip > ent->count) clip = ent->count;
  slot->clip = clip;
  slot->ammo = ent->count - clip;
  // Only the reserve is capped: a count of 50 with a clip draw of 8 leaves 42, which a maxAmmo of
  // 30 cuts to 30, for 38 rounds in all.
  if (slot->ammo > wd->maxAmmo) slot->ammo = wd->maxAmmo;
}

// Makes an entity an item, with no dropper and both ammo slots empty. Callers must therefore write
// the rounds and the dropper's number afterwards; done earlier, they would be lost.
void SetItemData(gentity *ent, int item) {
  const int weapon = ItemWeapon(item);
  const weapon_def_t *wd = BG_GetWeaponDef(weapon);
  ent->s.eType = ET_ITEM;
  ent->s.index = item;
  // The configstring slot of the variant's world model; none when the weapon names none.
  const XModel *model = wd->worldModel[ItemVariant(item)];
  ent->model =
      model ? static_cast<uint16_t>(G_ModelIndex(XModelIsDefault(model) ? "defaultweapon" : XModelGetName(model))) : 0;
  ent->s.index = item;
  Vec3Copy(kItemMins, ent->mins);
  Vec3Copy(kItemMaxs, ent->maxs);
  ent->contents = ITEM_CONTENTS;
  ent->s.clientNum = NO_DROPPER;
  ent->itemAmmo[0] = {0, 0, item};
  // item - weapon is the variant's share of the number, so the alternate mode gets the same
  // variant. A weapon without one gets item 0, which the pickup loops skip.
  ent->itemAmmo[1] = {0, 0, wd->altWeaponIndex ? wd->altWeaponIndex + item - weapon : 0};
}

void NotifyTrigger(gentity *item, gentity *player, gentity *dropped) {
  if (!G_GameScriptsRunning()) return;
  // The number of pushed values must match the 2 given to the notify, so a missing dropped weapon
  // is pushed as undefined instead of being left out.
  Scr_PushEntityOrUndefined(dropped);
  Scr_PushEntity(player);
  Scr_NotifyEntity(item, scr_const.trigger, 2);
}

// A game message (server command f): a localized reference, with a parameter after byte 0x14.
void SendGameMessage(const gentity *player, const char *reference, const char *parameter) {
  char text[1024];
  if (parameter) snprintf(text, sizeof(text), "f \"%s\x14%s\"", reference, parameter);
  else snprintf(text, sizeof(text), "f \"%s\"", reference);
  SV_GameSendServerCommand(player->s.number, SV_CMD_CAN_IGNORE, text);
}

// A client that predicts items gets the event through its player state, the others through the
// entity.
void AddPickupEvent(gentity *player, int event, int weapon) {
  if (player->client->predictItems) BG_AddPredictableEventWithParm(&player->client->ps, event, weapon);
  else G_AddEvent(player, event, static_cast<unsigned int>(weapon));
}

// Turns a resting item to lie on the surface: its up axis the normal, its yaw kept, then on its side.
void LieOnSurface(gentity *ent, const float *normal) {
  const float yaw = ent->currentAngles[1] * static_cast<float>(M_PI / 180.0);
  float axis[3][3];
  float forward[3] = {std::cos(yaw), std::sin(yaw), 0.0f};
  // Takes out the part of the heading that points along the normal, so the item's forward axis
  // lies in the surface. On a level floor nothing changes.
  Vec3Mad(forward, -Vec3Dot(forward, normal), normal, forward);
  // A heading almost parallel to the normal leaves next to nothing to normalize, so some direction
  // within the surface is used instead.
  if (Vec3Normalize(forward) < 0.001f) {
    float other[3];
    Vec3PerpendicularBasis(normal, forward, other);
  }
  Vec3Copy(forward, axis[0]);
  Vec3Cross(normal, forward, axis[1]);
  Vec3Copy(normal, axis[2]);
  float angles[3];
  AxisToAngles(axis, angles);
  angles[2] += 90.0f;
  G_SetAngle(ent, angles);
}

// Hit numbers are folded: ENTITY_NONE stays, the world, higher or negative numbers become the
// world, and other entities keep their number. The entity stood on is flagged as referenced, which
// code moving or freeing it can test.
void SetGround(gentity *ent, int hitNum) {
  const int ground =
      hitNum >= ENTITY_WORLD || hitNum < 0 ? (hitNum == ENTITY_NONE ? ENTITY_NONE : ENTITY_WORLD) : hitNum;
  ent->s.groundEntityNum = ground;
  g_entities[ground].flags |= FL_GROUND_REFERENCED;
}

// The dropped-weapon slot a new drop takes: the first empty one, else the weapon farthest from every
// playing client is freed (never one being picked up or one that avoids the clean-up).
int G_GetDroppedWeaponSlot() {
  int count = G_DvarInt(gameDvars.g_maxDroppedWeapons);
  // At least two slots and at most the size of the array are used, whatever the dvar says.
  if (count < 2) count = 2;
  if (count > MAX_DROPPED_WEAPONS) count = MAX_DROPPED_WEAPONS;
  for (int i = 0; i < count; ++i)
    if (!EntHandle_IsDefined(&level.droppedWeaponCue[i])) return i;
  int best = -1;
  float bestDistance = -1.0f;
  for (int i = 0; i < count; ++i) {
    // The handle cannot be null here: the loop above returns as soon as it meets an undefined one.
    const gentity *item = EntHandle_GetEnt(&level.droppedWeaponCue[i]);
    if (item->flags & FL_PICKING_UP) continue;
    if (BG_GetWeaponDef(ItemWeapon(item->s.index))->avoidDropCleanup) continue;
    // With no playing client this stays at the largest float for each item, so the first item that
    // may be freed is taken.
    float nearest = 3.4028235e38f;
    for (int c = 0; c < level.maxclients && c < CLIENT_SLOT_COUNT; ++c) {
      const gentity *player = &g_entities[c];
      if (!player->inuse || !player->client || player->client->connected != CON_CONNECTED ||
          player->client->sess.sessionState != SESS_STATE_PLAYING)
        continue;
      const float d = Vec3DistanceSq(player->currentOrigin, item->currentOrigin);
      if (d < nearest) nearest = d;
    }
    // Keeps the item whose nearest player is farthest away. If the nearest players are 100 and 400
    // units off, the squares 10000 and 160000 compare, and the second item goes. The strict test
    // gives ties to the lower slot.
    if (nearest > bestDistance) {
      bestDistance = nearest;
      best = i;
    }
  }
  // Reached when every item is being picked up or avoids the clean-up. Slot 0 is then freed
  // regardless of both, so even the item of a running pickup can vanish.
  if (best < 0) {
    Com_PrintWarning(CON_CHANNEL_SYSTEM,
                     "Could not find a suitable weapon entity to free out of %i possible.  Using index zero.\n", count);
    best = 0;
  }
  G_FreeEntity(EntHandle_GetEnt(&level.droppedWeaponCue[best]));
  return best;
}

// The weapon whose alternate mode a weapon is, or the weapon itself.
int ParentOfAltMode(int weapon) {
  if (BG_GetWeaponDef(weapon)->inventoryType != WEAPINVENTORY_ALTMODE) return weapon;
  for (int w = 1; w <= bg_numWeapons; ++w)
    if (w != weapon && BG_GetWeaponDef(w)->altWeaponIndex == weapon &&
        BG_GetWeaponDef(w)->inventoryType != WEAPINVENTORY_ALTMODE)
      return w;
  return weapon;
}

bool IsGrenadeType(const weapon_def_t *wd) {
  return wd->weaponType == WEAPTYPE_GRENADE || wd->weaponType == WEAPTYPE_MINE;
}

// Ammo from an item the player can take rounds from; true when the item is used up. The rounds
// taken go to *taken.
bool Pickup_Ammo(gentity *item, gentity *player, int *taken) {
  player_state_t *ps = &player->client->ps;
  const int weapon = ItemWeapon(item->s.index);
  const weapon_def_t *wd = BG_GetWeaponDef(weapon);
  // Leaves without touching *taken, so the caller has to set it to 0 beforehand.
  if (!Owns(ps, weapon) && !BG_PlayerHasWeaponWithSameAmmo(weapon, ps) &&
      wd->offhandClass != OFFHAND_CLASS_FRAG_GRENADE)
    return false;
  *taken = 0;
  for (item_ammo_slot_t &slot : item->itemAmmo) {
    const int slotWeapon = ItemWeapon(slot.item);
    if (!slotWeapon) continue;
    const int clip = slot.clip > 0 ? slot.clip : 0;
    // The item's reserve and clip are offered as one sum; Add_Ammo's result says how much of it
    // the player gained.
    const int gained = Add_Ammo(player, slotWeapon, static_cast<uint8_t>(ItemVariant(slot.item)),
                                HeldInt(int64_t{slot.ammo} + clip), 0);
    if (gained <= 0) continue;
    // Held: each slot's rounds may reach the int's end (a weapon file's most and a map's count).
    *taken = HeldInt(int64_t{*taken} + gained);
    // The reserve is used up first, then the clip. With 20 in reserve, 10 in the clip and 25
    // gained, the reserve drops to 0 and the clip to 5.
    const int fromReserve = gained < slot.ammo ? gained : slot.ammo;
    slot.ammo -= fromReserve;
    if (gained > fromReserve) slot.clip = clip - (gained - fromReserve);
  }
  if (gameDvars.pickupPrints && gameDvars.pickupPrints->current.enabled)
    SendGameMessage(player, wd->clipOnly ? "GAME_PICKUP_CLIPONLY_AMMO" : "GAME_PICKUP_AMMO", wd->displayName);
  if (*taken) AddPickupEvent(player, EV_AMMO_PICKUP, weapon);
  // Only grenades and mines count as used up, judged by the first slot alone. Another weapon stays
  // in the world even when emptied, which is why Touch_Item looks at the rounds before it logs.
  const bool usedUp = IsGrenadeType(wd) && item->itemAmmo[0].ammo <= 0 && item->itemAmmo[0].clip <= 0;
  NotifyTrigger(item, player, nullptr);
  return usedUp;
}

// Puts the weapon dropped in a swap where the picked item lay.
void PlaceSwappedWeapon(gentity *dropped, const gentity *item) {
  // The suspended flag is not passed on, so the swapped weapon can fall if its ground moves away.
  dropped->spawnflags = item->spawnflags & ~SPAWNFLAG_SUSPENDED;
  dropped->s.groundEntityNum = item->s.groundEntityNum;
  G_SetAngle(dropped, item->currentAngles);
  // If the taken item hung on a tag, its replacement is linked to the same parent and tag and so
  // moves along with it.
  if ((item->flags & FL_SUPPORTS_LINKTO) && item->tagInfo) {
    G_SetOrigin(dropped, item->currentOrigin);
    G_EntLinkTo(dropped, item->tagInfo->parent, item->tagInfo->name);
  } else {
    // Starts 2 units higher and traces down to the old place, so that the box stops on top of a
    // surface there.
    float above[3] = {item->currentOrigin[0], item->currentOrigin[1], item->currentOrigin[2] + 2.0f};
    trace_t tr;
    Trace(&tr, dropped, above, item->currentOrigin, ItemMask(dropped));
    float end[3];
    EndPos(above, item->currentOrigin, tr.fraction, end);
    G_SetOrigin(dropped, end);
  }
  SV_LinkEntity(dropped);
}

// The weapon itself; true when the item was taken.
bool Pickup_Weapon(gentity *item, gentity *player) {
  player_state_t *ps = &player->client->ps;
  const int weapon = ItemWeapon(item->s.index);
  const weapon_def_t *wd = BG_GetWeaponDef(weapon);
  if (item->s.eType == ET_MISSILE) {
    AddPickupEvent(player, EV_AMMO_PICKUP, weapon);
    NotifyTrigger(item, player, nullptr);
    return true;
  }
  gentity *dropped = nullptr;
  if (wd->inventoryType == WEAPINVENTORY_PRIMARY && BG_CountOwnedPrimaryWeapons(ps) >= 2) {
    // While an alternate mode is in hand, the weapon to give up is the main one it belongs to.
    const int current = ParentOfAltMode(ps->weapon);
    if (!Owns(ps, ps->weapon) || BG_GetWeaponDef(current)->inventoryType != WEAPINVENTORY_PRIMARY) {
      SendGameMessage(player, "GAME_CANT_GET_PRIMARY_WEAP_MESSAGE", nullptr);
      return false;
    }
    // Drop_Weapon returns null when there is nothing worth dropping, but it has taken the weapon
    // from the player by then, so the swap goes on without a dropped item.
    dropped = Drop_Weapon(player, current, ps->weaponModels[current], 0);
    if (dropped) PlaceSwappedWeapon(dropped, item);
  }
  if (!G_GivePlayerWeapon(ps, weapon, static_cast<uint8_t>(ItemVariant(item->s.index)))) return false;
  AddPickupEvent(player, EV_ITEM_PICKUP, weapon);
  for (const item_ammo_slot_t &slot : item->itemAmmo) {
    const int slotWeapon = ItemWeapon(slot.item);
    if (!slotWeapon) continue;
    const weapon_def_t *slotDef = BG_GetWeaponDef(slotWeapon);
    if (slotDef->ammoIndex < 0 || slotDef->ammoIndex >= MAX_WEAPONS || slotDef->clipIndex < 0 ||
        slotDef->clipIndex >= MAX_WEAPONS)
      continue;
    // Held: a map's count and a weapon file's most ammunition may each reach the int's end.
    ps->ammo[slotDef->ammoIndex] = HeldInt(int64_t{ps->ammo[slotDef->ammoIndex]} + slot.ammo);
    // A negative clip asks for a full one: it is emptied and then filled by Fill_Clip, which runs
    // after the reserve was added.
    if (slot.clip < 0) {
      ps->ammoclip[slotDef->clipIndex] = 0;
      Fill_Clip(slotWeapon, ps);
    } else {
      ps->ammoclip[slotDef->clipIndex] = slot.clip;
    }
  }
  NotifyTrigger(item, player, dropped);
  // Grenades and mines with an offhand class do not become the selected weapon.
  if (!(IsGrenadeType(wd) && wd->offhandClass != OFFHAND_CLASS_NONE))
    G_SendSelectWeaponCommand(weapon, player->s.number);
  return true;
}

// A weapon's hint text in the hint-string slots that use triggers share; -1 for a weapon without one
// (an empty text would otherwise hold a free slot that a later text takes).
int WeaponHintString(const char *text) {
  if (!text || !text[0]) return -1;
  int slot;
  if (!G_GetHintStringIndex(&slot, text))
    Com_Error(ERR_DROP, "\x15Too many different hintstring values on weapons. Max allowed is %i different strings",
              MAX_USE_TRIG_STRINGS);
  return slot;
}

// A weapon dropped from a tag starts where a box trace from the dropper's middle towards the tag
// stops, turned as the dropper; without the tag it starts at the middle.
void PlaceAtTag(gentity *item, const gentity *dropper, uint16_t tag) {
  float tagMatrix[4][3];
  if (!G_EntityTagMatrix(dropper, tag, tagMatrix)) return;
  float middle[3], end[3];
  for (int i = 0; i < 3; ++i) middle[i] = dropper->currentOrigin[i] + (dropper->mins[i] + dropper->maxs[i]) * 0.5f;
  trace_t tr;
  // The trace keeps a tag that reaches through a wall from putting the weapon on the other side.
  G_Trace(&tr, middle, kItemMins, kItemMaxs, tagMatrix[3], dropper->s.number, ItemMask(item), 0, 0);
  EndPos(middle, tagMatrix[3], tr.fraction, end);
  Vec3Copy(end, item->s.lerp.pos.trBase);
  Vec3Copy(end, item->currentOrigin);
  // The fall is timed from here, since its base point was just moved.
  item->s.lerp.pos.trTime = level.time;
  if (item->s.lerp.apos.trType != TR_PHYSICS) G_SetAngle(item, dropper->currentAngles);
  SV_LinkEntity(item);
}

void LogPickup(const gentity *player, int weapon) {
  char name[32];
  // I_CleanString changes its argument, so it works on a copy and the player's own name stays as
  // it is.
  I_strncpyz(name, player->client->name, sizeof(name));
  I_CleanString(name);
  G_LogPrintf("Weapon;%d;%d;%s;%s\n", SV_GetGuid(player->s.number), player->s.number, name, G_GetWeaponName(weapon));
}

}  // namespace

// Puts a weapon into the world in free fall. The slot is found before G_Spawn, so an old weapon
// has already been freed when the new entity is needed, and the handle stored in the slot is what
// later counts the item toward the cap.
gentity *LaunchItem(int item, const float *origin, const float *angles, const float *velocity, int droppingClient) {
  const int slot = G_GetDroppedWeaponSlot();
  gentity *ent = G_Spawn();
  EntHandle_SetEnt(&level.droppedWeaponCue[slot], ent);
  SetItemData(ent, item);
  const std::string classname = std::string("weapon_") + G_GetWeaponName(ItemWeapon(item));
  ent->classname = Scr_InternString(classname.c_str(), kInst, 0);
  ent->handler = ENT_HANDLER_DROPPED_ITEM;
  // For one second the item carries its dropper's number, which keeps Touch_Item from sending that
  // player refusal messages. G_DroppedItemThink then sets it to NO_DROPPER.
  ent->nextthink = level.time + DROPPER_DELAY_MS;
  ent->s.clientNum = droppingClient;
  ent->s.lerp.pos = {};
  ent->s.lerp.pos.trType = TR_GRAVITY;
  ent->s.lerp.pos.trTime = level.time;
  Vec3Copy(origin, ent->s.lerp.pos.trBase);
  Vec3Copy(velocity, ent->s.lerp.pos.trDelta);
  Vec3Copy(origin, ent->currentOrigin);
  G_SetAngle(ent, angles);
  // Replaces all flags instead of adding one.
  ent->flags = FL_DROPPED_ITEM;
  SV_LinkEntity(ent);
  return ent;
}

gentity *G_DropItemFromEntity(gentity *ent, int item) {
  // Only the yaw is used, so a player looking up or down still throws level; the upward speed
  // comes from its own dvars.
  const float angles[3] = {0.0f, ent->client ? ent->client->ps.viewangles[1] : ent->currentAngles[1], 0.0f};
  float forward[3], right[3], up[3];
  AnglesToVectors(angles, forward, right, up);
  float velocity[3];
  Vec3Scale(forward, G_DvarFloat(gameDvars.g_dropForwardSpeed), velocity);
  const float horizontal = G_DvarFloat(gameDvars.g_dropHorzSpeedRand);
  // A draw of 0 gives -1 and 16384 gives 0, so the random speed goes either way.
  velocity[0] += horizontal * (static_cast<float>(Com_Rand()) * (1.0f / 16384.0f) - 1.0f);
  velocity[1] += horizontal * (static_cast<float>(Com_Rand()) * (1.0f / 16384.0f) - 1.0f);
  velocity[2] = G_DvarFloat(gameDvars.g_dropUpSpeedBase) +
                G_DvarFloat(gameDvars.g_dropUpSpeedRand) * (static_cast<float>(Com_Rand()) * (1.0f / 16384.0f) - 1.0f);
  float origin[3];
  Vec3Copy(ent->currentOrigin, origin);
  // Starts at the middle of the entity's height: mins of 0 and maxs of 72 raise it by 36.
  origin[2] += (ent->maxs[2] + ent->mins[2]) * 0.5f;
  return LaunchItem(item, origin, angles, velocity, ent->s.number);
}

// Returns null when nothing was dropped, which callers must expect. For a client the weapon is
// taken away on every path past the alternate-mode check, whether or not an item appears.
gentity *Drop_Weapon(gentity *ent, int weapon, int model, uint16_t tag) {
  const weapon_def_t *wd = BG_GetWeaponDef(weapon);
  if (wd->inventoryType == WEAPINVENTORY_ALTMODE) {
    if (!wd->altWeaponIndex) {
      Com_PrintError(CON_CHANNEL_SERVER,
                     "Drop_Weapon(): Trying to drop alt-type weapon, \"%s\", but it has no corresponding altWeapon "
                     "set.\n",
                     wd->internalName);
      return nullptr;
    }
    // An alternate mode cannot lie in the world alone, so the weapon it is linked to is dropped in
    // its place.
    weapon = wd->altWeaponIndex;
    wd = BG_GetWeaponDef(weapon);
  }
  item_ammo_slot_t slots[2] = {};
  const int chain[2] = {weapon, wd->altWeaponIndex};
  if (ent->client) {
    player_state_t *ps = &ent->client->ps;
    // In 64 bits and held: a cheat's amount may leave any stock, and a weapon file's most ammunition
    // may be any int.
    auto surplus = [ps](int w) {
      const weapon_def_t *d = BG_GetWeaponDef(w);
      if (d->ammoIndex < 0 || d->ammoIndex >= MAX_WEAPONS) return 0;
      const int64_t extra = int64_t{ps->ammo[d->ammoIndex]} - BG_GetAmmoTypeMax(w, ps, w);
      return extra > 0 ? HeldInt(extra) : 0;
    };
    const int clip = wd->clipIndex >= 0 && wd->clipIndex < MAX_WEAPONS ? ps->ammoclip[wd->clipIndex] : 0;
    // An unowned weapon, one with neither clip nor surplus, or a clip-only weapon with an empty
    // clip leaves no item behind.
    if (!Owns(ps, weapon) || (clip < 1 && surplus(weapon) <= 0) || (wd->clipOnly && clip < 1)) {
      BG_TakePlayerWeapon(ps, weapon, true);
      return nullptr;
    }
    for (int i = 0; i < 2; ++i) {
      const int w = chain[i];
      // A weapon that names itself as its alternate would otherwise have its rounds counted twice.
      if (!w || (i == 1 && w == weapon)) continue;
      const weapon_def_t *d = BG_GetWeaponDef(w);
      slots[i].ammo = surplus(w);
      slots[i].clip = d->clipIndex >= 0 && d->clipIndex < MAX_WEAPONS ? ps->ammoclip[d->clipIndex] : 0;
    }
    // Comes after the rounds were read, because the clip and the surplus are taken from the player
    // state that this call changes.
    BG_TakePlayerWeapon(ps, weapon, true);
  } else {
    RandomDropAmmo(wd, &slots[0]);
    if (chain[1] && chain[1] != weapon) RandomDropAmmo(BG_GetWeaponDef(chain[1]), &slots[1]);
  }
  // The variant is masked to 0 to 15 before it is packed into the item number.
  gentity *item = G_DropItemFromEntity(ent, weapon + MAX_WEAPONS * (model & 15));
  // Written only now, as SetItemData emptied both slots while the item was launched.
  for (int i = 0; i < 2; ++i) {
    item->itemAmmo[i].ammo = slots[i].ammo;
    item->itemAmmo[i].clip = slots[i].clip;
  }
  if (tag) PlaceAtTag(item, ent, tag);
  return item;
}

// Has two ends. During the map's spawning the item gets a think 100 ms ahead, and
// FinishSpawningItem then sets it on the floor and links it. Otherwise it is linked here at its
// given place, without a trace.
void G_SpawnItem(gentity *ent, int weapon) {
  const weapon_def_t *wd = BG_GetWeaponDef(weapon);
  SetItemData(ent, weapon);
  CountAmmo(ent, wd, &ent->itemAmmo[0]);
  if (wd->altWeaponIndex) RandomDropAmmo(BG_GetWeaponDef(wd->altWeaponIndex), &ent->itemAmmo[1]);
  ent->flags |= FL_SUPPORTS_LINKTO;
  if (level.spawnVar.spawnVarsValid) {
    G_SetOrigin(ent, ent->currentOrigin);
    G_SetAngle(ent, ent->currentAngles);
    ent->nextthink = level.time + 100;
    ent->handler = ENT_HANDLER_ITEM_INIT;
    return;
  }
  ent->handler = ENT_HANDLER_ITEM;
  G_SetOrigin(ent, ent->currentOrigin);
  if (!(ent->spawnflags & SPAWNFLAG_SUSPENDED)) {
    // Without a ground entity and turned on its side, the item lies as LieOnSurface would leave it
    // on level ground.
    ent->s.groundEntityNum = ENTITY_NONE;
    float angles[3] = {ent->currentAngles[0], ent->currentAngles[1], ent->currentAngles[2] + 90.0f};
    G_SetAngle(ent, angles);
  } else {
    G_SetAngle(ent, ent->currentAngles);
  }
  SV_LinkEntity(ent);
}

void FinishSpawningItem(gentity *ent) {
  // The ITEM handler has no think, so this function runs once for an item.
  ent->handler = ENT_HANDLER_ITEM;
  if (ent->spawnflags & SPAWNFLAG_SUSPENDED) {
    G_SetOrigin(ent, ent->currentOrigin);
    SV_LinkEntity(ent);
    return;
  }
  float start[3], end[3];
  Vec3Copy(ent->currentOrigin, start);
  Vec3Copy(start, end);
  end[2] -= 4096.0f;
  trace_t tr;
  int hit = Trace(&tr, ent, start, end, ItemMask(ent));
  // A start inside something solid gets one more try 15 units lower. If that is solid too, the
  // item is reported and removed.
  if (tr.startsolid) {
    start[2] -= 15.0f;
    hit = Trace(&tr, ent, start, end, ItemMask(ent));
  }
  if (tr.startsolid) {
    Com_Printf(CON_CHANNEL_SERVER, "FinishSpawningItem: %s startsolid at %s\n",
               Scr_StringIdToText(ent->classname, kInst), vtos(ent->currentOrigin));
    G_FreeEntity(ent);
    return;
  }
  float rest[3];
  EndPos(start, end, tr.fraction, rest);
  G_SetOrigin(ent, rest);
  SetGround(ent, hit);
  if (tr.fraction < 1.0f) LieOnSurface(ent, tr.normal);
  SV_LinkEntity(ent);
}

void G_DroppedItemThink(gentity *ent) { ent->s.clientNum = NO_DROPPER; }

// Runs one step of an item: wake it if its ground moves, leave it if it rests, else move it, let
// it think and settle it if it was stopped. Physics objects come through here as well, but on a
// physics trajectory they only think.
void G_RunItem(gentity *ent) {
  trajectory_t &pos = ent->s.lerp.pos;
  const int ground = ent->s.groundEntityNum;
  // An item lying on an entity that has begun to move starts to fall again from its present place.
  // World ground and suspended items are left out.
  if (!(ent->spawnflags & SPAWNFLAG_SUSPENDED) && pos.trType != TR_GRAVITY && pos.trType != TR_RAGDOLL_GRAVITY &&
      pos.trType != TR_PHYSICS && ground >= 0 && ground < ENTITY_WORLD && g_entities[ground].inuse &&
      g_entities[ground].s.lerp.pos.trType != TR_STATIONARY) {
    // Clearing the trajectory also clears the speed, so the fall begins from rest.
    pos = {};
    pos.trType = TR_GRAVITY;
    pos.trTime = level.time;
    Vec3Copy(ent->currentOrigin, pos.trBase);
    ent->s.groundEntityNum = ENTITY_NONE;
  }
  if (pos.trType == TR_STATIONARY || pos.trType == TR_PHYSICS || ent->tagInfo) {
    G_RunThink(ent);
    return;
  }
  const int mask = ItemMask(ent);
  float start[3], next[3];
  Vec3Copy(ent->currentOrigin, start);
  BG_EvaluateTrajectory(&pos, level.time + ITEM_STEP_MS, next);
  // A step shorter than 0.1 units is lengthened downward by 1, so the trace can still find the
  // floor below an item that hardly moves.
  if (Vec3DistanceSq(next, start) < 0.01f) next[2] -= 1.0f;
  trace_t tr;
  int hit = Trace(&tr, ent, start, next, mask);
  float end[3];
  EndPos(start, next, tr.fraction, end);
  // Blocked within the first hundredth of the move by a slope steeper than 60 degrees, as the
  // normal's height 0.5 is the cosine of 60. Gentler slopes are ground to rest on.
  if (tr.fraction < 0.01f && !tr.startsolid && tr.normal[2] < 0.5f && tr.normal[2] > 0.0f) {
    // A steep surface: the rest of the move slides along it, and so does the fall from there.
    float rest[3];
    Vec3Sub(next, end, rest);
    // Removes the part of the leftover move that points into the surface; the same is done to the
    // speed below.
    Vec3Mad(rest, -Vec3Dot(rest, tr.normal), tr.normal, rest);
    const float slideStart[3] = {end[0], end[1], end[2]};
    float slid[3];
    Vec3Add(slideStart, rest, slid);
    hit = Trace(&tr, ent, slideStart, slid, mask);
    EndPos(slideStart, slid, tr.fraction, end);
    if (pos.trType == TR_GRAVITY) {
      float velocity[3];
      BG_EvaluateTrajectoryDelta(&pos, level.time + ITEM_STEP_MS, velocity);
      Vec3Mad(velocity, -Vec3Dot(velocity, tr.normal), tr.normal, velocity);
      Vec3Copy(end, pos.trBase);
      Vec3Copy(velocity, pos.trDelta);
      // The new base is the place reached at the end of this step, so its time is the end of the
      // step too.
      pos.trTime = level.time + ITEM_STEP_MS;
    }
  }
  Vec3Copy(end, ent->currentOrigin);
  SV_LinkEntity(ent);
  G_RunThink(ent);
  // The think may have freed the item. Otherwise a move that got past the first hundredth means it
  // is still under way.
  if (!ent->inuse || tr.fraction >= 0.01f) return;
  // Stopped by a wall or an overhang, or resting inside removal contents, the item has no place to
  // lie and is freed.
  if (tr.normal[2] <= 0.0f || (SV_PointContents(end, CONTENTS_ITEM_REMOVAL) & CONTENTS_ITEM_REMOVAL)) {
    G_FreeEntity(ent);
    return;
  }
  G_SetOrigin(ent, end);
  LieOnSurface(ent, tr.normal);
  SetGround(ent, hit);
  SV_LinkEntity(ent);
}

// Settles one request for a pickup. G_ItemTouch sets turretActive just before the call and it is
// cleared here, so a call without a new request does nothing.
void Touch_Item(gentity *item, gentity *player, int touched) {
  if (!item->turretActive) return;
  item->turretActive = 0;
  if (!player->client || player->health <= 0 || level.spawning) return;
  player_state_t *ps = &player->client->ps;
  const int weapon = ItemWeapon(item->s.index);
  const weapon_def_t *wd = BG_GetWeaponDef(weapon);
  if (!BG_CanItemBeGrabbed(&item->s, ps, touched != 0)) {
    // Messages are sent only when touched is 0, and not to the player whose number the item still
    // carries.
    if (!touched && player->s.number != item->s.clientNum) {
      if (Owns(ps, weapon)) SendGameMessage(player, "GAME_PICKUP_CANTCARRYMOREAMMO", wd->displayName);
      else SendGameMessage(player, "GAME_CANT_GET_PRIMARY_WEAP_MESSAGE", nullptr);
    }
    return;
  }
  // Flash and smoke grenades are refused without a message when offhandSecondary is set to the
  // other kind.
  if ((wd->offhandClass == OFFHAND_CLASS_FLASH_GRENADE && ps->offhandSecondary != 1) ||
      (wd->offhandClass == OFFHAND_CLASS_SMOKE_GRENADE && ps->offhandSecondary != 0))
    return;
  // A swap inside Pickup_Weapon can launch a weapon, and G_GetDroppedWeaponSlot may then look for
  // one to free. This flag makes it pass over the item being picked up.
  item->flags |= FL_PICKING_UP;
  // Remembered before the pickup, because a successful Pickup_Weapon changes the answer and the
  // log test below needs the old one.
  const bool owned = Owns(ps, weapon);
  int rounds = 0;
  const bool taken = owned ? Pickup_Ammo(item, player, &rounds) : Pickup_Weapon(item, player);
  // Only a pickup that gave something is logged: a player standing on an emptied item touches it
  // every frame.
  if (owned ? rounds > 0 : Owns(ps, weapon)) LogPickup(player, weapon);
  // Script or the fallback to slot 0 may have freed the item during the pickup, so it must not be
  // touched further.
  if (!item->inuse) return;
  item->flags &= ~FL_PICKING_UP;
  if (!taken) return;
  if (item->s.eType == ET_MISSILE && G_GameScriptsRunning()) Scr_NotifyEntity(item, scr_const.death, 0);
  G_FreeEntity(item);
}

// Returns false, with nothing changed, for a number out of range, a weapon already owned, a turret
// or non-player weapon, or a variant without a model. Ammo is left to the caller.
bool G_GivePlayerWeapon(player_state_t *ps, int weapon, uint8_t model) {
  if (weapon <= 0 || weapon >= MAX_WEAPONS || Owns(ps, weapon)) return false;
  const weapon_def_t *wd = BG_GetWeaponDef(weapon);
  if (wd->weaponClass == WEAPCLASS_TURRET || wd->weaponClass == WEAPCLASS_NON_PLAYER) return false;
  // Variant 0 is the weapon's own model: loose weapon files do not load models yet.
  if ((model & 15) && !wd->gunModel[model & 15]) return false;
  auto own = [ps](int w, uint8_t variant) {
    // Ownership is one bit per weapon in 32-bit words: weapon 37 is bit 5 of word 1.
    ps->weapons[w >> 5] |= 1 << (w & 31);
    ps->weaponold[w >> 5] &= ~(1 << (w & 31));
    ps->weaponrechamber[w >> 5] &= ~(1 << (w & 31));
    ps->weaponModels[w] = variant;
  };
  own(weapon, model);
  if (wd->weaponClass == WEAPCLASS_ITEM) return true;
  if (wd->offhandClass != OFFHAND_CLASS_NONE) {
    const int current = ps->offHandIndex;
    // An offhand weapon in place that still has ammo is kept; the new one is owned but not put in
    // its stead.
    if (current > 0 && Owns(ps, current) && BG_GetTotalAmmo(current, ps) > 0) return true;
    int offhand = BG_GetFirstOffhandOfClass(ps, wd->offhandClass);
    if (offhand <= 0) offhand = weapon;
    ps->offHandIndex = offhand;
    G_SendOffhandWeaponCommand(offhand, ps->clientNum);
    return true;
  }
  // Gives the chain of alternate modes in the same variant. Each is owned as soon as it is given,
  // so a chain that leads back to its start ends there.
  for (int alt = wd->altWeaponIndex; alt > 0 && alt < MAX_WEAPONS && !Owns(ps, alt);
       alt = BG_GetWeaponDef(alt)->altWeaponIndex)
    own(alt, model);
  return true;
}

void G_ClearWeaponAssets() {
  memset(weaponPrecached, 0, sizeof(weaponPrecached));
  // Both lists are marked as changed, so the next G_UpdateConfigstringLists also sends them when
  // they have become empty.
  weaponNamesChanged = weaponPrecacheChanged = true;
}

// Run for each registered weapon. It only marks the lists; any number of registrations before the
// next G_UpdateConfigstringLists cost one rebuild of each.
void G_RegisterWeaponAssets(int weapon) {
  if (weapon <= 0 || weapon >= MAX_WEAPONS) return;
  weaponPrecached[0][weapon] = true;
  weaponNamesChanged = weaponPrecacheChanged = true;
  weapon_def_t *wd = BG_GetWeaponDef(weapon);
  wd->useHintStringIndex = WeaponHintString(wd->useHintString);
  wd->dropHintStringIndex = WeaponHintString(wd->dropHintString);
  for (int variant = 0; variant < WEAPON_MODEL_VARIANTS; ++variant) {
    const XModel *model = wd->worldModel[variant];
    if (!model) continue;
    // Called for its effect of claiming the model's configstring slot; the returned index is not
    // needed here.
    G_ModelIndex(XModelIsDefault(model) ? "defaultweapon" : XModelGetName(model));
  }
  if (wd->projectileModel) G_ModelIndex(XModelGetName(wd->projectileModel));
}

void G_UpdateWeaponNamesConfigstring() {
  weaponNamesChanged = false;
  char names[WEAPON_NAMES_MAX] = "";
  int length = 0;
  for (int w = 1; w <= bg_numWeapons && w < MAX_WEAPONS; ++w) {
    const char *name = G_GetWeaponName(w);
    // Counts the separating space for all names but the first.
    const int needed = (length ? 1 : 0) + static_cast<int>(strlen(name));
    // Equality is refused as well, since the terminator needs the last place: 8191 characters fit,
    // 8192 do not.
    if (length + needed >= WEAPON_NAMES_MAX)
      Com_Error(ERR_DROP, "\x15The weapon name list is longer than its limit of %i characters", WEAPON_NAMES_MAX - 1);
    if (length) I_strncat(names, sizeof(names), " ");
    I_strncat(names, sizeof(names), name);
    length += needed;
  }
  SV_SetConfigstring(CS_WEAPONFILES, names);
}

void G_UpdateWeaponPrecacheConfigstring() {
  weaponPrecacheChanged = false;
  // One hexadecimal digit covers four weapons, the lowest number in the lowest bit. With weapons 1
  // and 3 registered the first digit is 2 + 8 = 10, written as a. A bit is set if any variant is
  // marked.
  char digits[MAX_WEAPONS / 4 + 1];
  for (int digit = 0; digit < MAX_WEAPONS / 4; ++digit) {
    int bits = 0;
    for (int b = 0; b < 4; ++b) {
      const int w = digit * 4 + b;
      for (int variant = 0; variant < WEAPON_MODEL_VARIANTS; ++variant)
        if (weaponPrecached[variant][w]) bits |= 1 << b;
    }
    digits[digit] = "0123456789abcdef"[bits];
  }
  digits[MAX_WEAPONS / 4] = 0;
  SV_SetConfigstring(CS_ITEMS, digits);
}

// G_RunFrame calls this after the entities have run, so registrations made by their thinks go out
// in the same frame.
void G_UpdateConfigstringLists() {
  if (weaponNamesChanged) G_UpdateWeaponNamesConfigstring();
  if (weaponPrecacheChanged) G_UpdateWeaponPrecacheConfigstring();
}
