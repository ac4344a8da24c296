// The player-method table (searched before every other method table), the prologue every player
// method shares, and the methods that give, take, count and restrict weapons and ammunition.
#include <climits>
#include <cstdint>
#include <cstring>

#include "bgame/bgame_public.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "game/script/gscr_functions.h"
#include "game/script/gscr_player_local.h"
#include "game/script/gscr_rows.h"
#include "server/server_public.h"
#include "universal/universal_public.h"

namespace {

// The instance handed to the script VM calls in this file, so parameters are read from, and
// results pushed to, the server's scripts.
constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;

// weapFlags bits scripts set.
constexpr int WEAPFLAG_NO_ADS = 0x20;
// The four WEAPFLAG values are separate single bits of one word, so SetWeapFlag and allowADS can
// change one restriction and leave the others as they are.
constexpr int WEAPFLAG_DISABLED = 0x80;
constexpr int WEAPFLAG_OFFHAND_DISABLED = 0x100;
constexpr int WEAPFLAG_CYCLING_DISABLED = 0x200;
// A bit of pm_flags, not of weapFlags like the values above it.
constexpr int PMF_ADS = 0x10;
// An exclusive limit: setSpreadOverride accepts 1 to 63 and refuses 64.
constexpr int kSpreadOverrideMax = 64;
// The offhand weapon states: preparing to throw (16) through the raise after a throw (21).
constexpr int kOffhandInit = 16;
// isThrowingGrenade counts this state as part of the throw, while hasAGrenadePulledBack stops just
// short of it.
constexpr int kOffhandRaise = 21;

// The test for a positive index comes first, so the 0 that WeaponParam gives for an unknown name
// reads as "not owned" and never reaches BG_PlayerHasWeapon.
bool Owns(const player_state_t &ps, int weapon) { return weapon > 0 && BG_PlayerHasWeapon(weapon, &ps); }

// The weapon a name parameter names: registered on first use while the level initialises, else
// only found; 0 ("none") for an unknown name.
int WeaponParam(unsigned int index) { return G_GetWeaponIndexForName(Scr_GetString(kInst, index)); }

// The prologue of the methods here. On null the script error has already been raised by
// GScr_GetPlayerEntity, so the caller just returns and pushes nothing. The out pointer is written
// only on success; callers declare their gentity pointer uninitialised and must not read it before
// the null check.
player_state_t *PlayerState(scr_entref_t ref, gentity **out = nullptr) {
  gentity *ent = GScr_GetPlayerEntity(ref);
  if (!ent) return nullptr;
  if (out) *out = ent;
  return &ent->client->ps;
}

// The precision G_SHOWN_TEXT bounds how much of the script's string goes into the message, since a
// script can pass a name of any length.
void UnknownWeaponError(unsigned int index) {
  Scr_ParamErrorF(index, kInst, "unknown weapon '%.*s'", G_SHOWN_TEXT, Scr_GetString(kInst, index));
}

// The clip count is found through the definition's clipIndex, not through the weapon index, so
// definitions with the same clipIndex read the same count. An index outside the array gives 0
// instead of a read past its end.
int ClipOf(const player_state_t &ps, const weapon_def_t *wd) {
  return wd->clipIndex >= 0 && wd->clipIndex < MAX_WEAPONS ? ps.ammoclip[wd->clipIndex] : 0;
}
// Works like ClipOf, but on the reserve pool selected by ammoIndex. Rounds already in the clip are
// not included.
int StockOf(const player_state_t &ps, const weapon_def_t *wd) {
  return wd->ammoIndex >= 0 && wd->ammoIndex < MAX_WEAPONS ? ps.ammo[wd->ammoIndex] : 0;
}

// Asks the client to change weapon and leaves ps->weapon alone, so getCurrentWeapon does not
// change through this call itself. The script gets 1 when the player owns the weapon and 0 when
// not; an unknown name is a script error instead. The 1 does not confirm that the switch took
// place.
void SwitchTo(scr_entref_t ref, char letter) {
  gentity *ent;
  player_state_t *ps = PlayerState(ref, &ent);
  if (!ps) return;
  const int weapon = WeaponParam(0);
  if (!weapon) {
    UnknownWeaponError(0);
    return;
  }
  if (!Owns(*ps, weapon)) {
    Scr_PushInt(kInst, 0);
    return;
  }
  // The text is the command letter and the weapon index: switchToWeapon with weapon 12 sends "a
  // 12".
  GScr_SendPlayerCommand(ent, SV_CMD_RELIABLE, va("%c %i", letter, weapon));
  Scr_PushInt(kInst, 1);
}

// The session state is tested as well as the index, so a player who is not in the playing state
// answers "none" even if the player state still holds a weapon index.
void PushWeaponName(const gclient_t *client, int weapon) {
  Scr_PushString(kInst, weapon && client->sess.sessionState == SESS_STATE_PLAYING ? G_GetWeaponName(weapon) : "none");
}

// Measures the reserve stock against startAmmo or maxAmmo, leaving the clip out. With 45 rounds in
// stock and a maxAmmo of 180 the result is 0.25. It is not capped at 1: the same 45 rounds against
// a startAmmo of 30 give 1.5.
void Fraction(scr_entref_t ref, bool ofMax) {
  player_state_t *ps = PlayerState(ref);
  if (!ps) return;
  const int weapon = WeaponParam(0);
  // This default stays in place for a weapon the player does not own, for an unknown name, and for
  // a definition whose full amount is 0 or less, which also keeps the division below away from
  // zero.
  float fraction = 1.0f;
  if (Owns(*ps, weapon)) {
    const weapon_def_t *wd = BG_GetWeaponDef(weapon);
    const int full = ofMax ? wd->maxAmmo : wd->startAmmo;
    if (full > 0) {
      const int stock = StockOf(*ps, wd);
      // A stock of zero or below is reported as 0, so the result is never negative.
      fraction = stock > 0 ? static_cast<float>(stock) / static_cast<float>(full) : 0.0f;
    }
  }
  Scr_PushFloat(kInst, fraction);
}

// Builds the array in rising order of weapon index, which is not the order in which the weapons
// were given.
void WeaponsList(scr_entref_t ref, bool primariesOnly) {
  player_state_t *ps = PlayerState(ref);
  if (!ps) return;
  // The array is pushed before the search, so a player without matching weapons still returns an
  // empty array to the script.
  Scr_PushNewArray(kInst);
  // Index 0 means no weapon, so the valid indices run from 1 up to and including bg_numWeapons.
  for (int weapon = 1; weapon <= static_cast<int>(bg_numWeapons); ++weapon) {
    if (!Owns(*ps, weapon)) continue;
    if (primariesOnly && BG_GetWeaponDef(weapon)->inventoryType != WEAPINVENTORY_PRIMARY) continue;
    Scr_PushString(kInst, G_GetWeaponName(weapon));
    // Takes the string just pushed into the array beneath it, so exactly one push must come before
    // each append.
    Scr_AppendTopToArray(kInst);
  }
}

// The restrictions are plain bits and not counters: two disable calls are undone by a single
// enable call.
void SetWeapFlag(scr_entref_t ref, int bit, bool on) {
  player_state_t *ps = PlayerState(ref);
  if (!ps) return;
  if (on) ps->weapFlags |= bit;
  else ps->weapFlags &= ~bit;
}

}  // namespace

// Checks that the script object is a player before any method touches ent->client, and raises the
// script error itself so that callers need not.
gentity *GScr_GetPlayerEntity(scr_entref_t ref) {
  // The class has to be tested before entnum is used, because for an object of another class the
  // number is not an index into g_entities.
  if (ref.classnum != CLASS_NUM_ENTITY) {
    Scr_ObjectError("not an entity");
    return nullptr;
  }
  gentity *ent = &g_entities[ref.entnum];
  if (!ent->client) {
    Scr_ObjectErrorF("entity %i is not a player", ref.entnum);
    return nullptr;
  }
  return ent;
}

// The client number is the player's position in g_entities, so the pointer must point into that
// array. Commands for a number at or above maxclients are dropped silently, and callers are not
// told.
void GScr_SendPlayerCommand(const gentity *player, int kind, const char *text) {
  const int clientNum = static_cast<int>(player - g_entities);
  if (clientNum < level.maxclients) SV_GameSendServerCommand(clientNum, kind, text);
}

// Gives the weapon first and its start ammunition afterwards. An unknown name ends the call
// without an error or a result.
void PlayerCmd_giveWeapon(scr_entref_t ref) {
  gentity *ent;
  player_state_t *ps = PlayerState(ref, &ent);
  if (!ps) return;
  const int weapon = WeaponParam(0);
  if (!weapon) return;
  int model = 0;
  // The model variant is optional and is read only when the script passes exactly two parameters.
  if (Scr_GetNumParam(kInst) == 2) {
    model = Scr_GetInt(kInst, 1);
    // The range tests must stand before the gunModel lookup, which they keep inside the array. A
    // variant out of range, or one the weapon has no model for, falls back to 0 instead of
    // failing. The check also ensures the narrowing to uint8_t below starts from a valid variant.
    if (model < 0 || model >= WEAPON_MODEL_VARIANTS || !BG_GetWeaponDef(weapon)->gunModel[model]) model = 0;
  }
  const auto variant = static_cast<uint8_t>(model);
  // When the weapon is not given, the client command and the start ammunition are both skipped.
  if (!G_GivePlayerWeapon(ps, weapon, variant)) return;
  GScr_SendPlayerCommand(ent, SV_CMD_CAN_IGNORE, va("%c \"%i\"", 'J', 1));
  G_GivePlayerStartAmmo(weapon, ent, variant, 0);
}

// Pushes the entity that Drop_Weapon returns, and passes null on for an unknown weapon name. The
// stored variant is looked up only for a nonzero weapon.
void PlayerCmd_dropItem(scr_entref_t ref) {
  gentity *ent;
  player_state_t *ps = PlayerState(ref, &ent);
  if (!ps) return;
  const int weapon = WeaponParam(0);
  // Without a second parameter the drop starts from the right-hand weapon tag. A given tag name is
  // turned into a lowercase string id.
  const uint16_t tag = Scr_GetNumParam(kInst) > 1 ? Scr_GetLowercaseStringId(kInst, 1) : scr_const.tag_weapon_right;
  Scr_PushEntityOrUndefined(weapon ? Drop_Weapon(ent, weapon, ps->weaponModels[weapon], tag) : nullptr);
}

void PlayerCmd_takeWeapon(scr_entref_t ref) {
  if (player_state_t *ps = PlayerState(ref)) {
    const int weapon = WeaponParam(0);
    if (weapon) BG_TakePlayerWeapon(ps, weapon, true);
  }
}

// Runs over every weapon index without asking which ones the player owns. The held weapon is set
// to 0 first, the index that PushWeaponName reports as "none".
void PlayerCmd_takeAllWeapons(scr_entref_t ref) {
  player_state_t *ps = PlayerState(ref);
  if (!ps) return;
  ps->weapon = 0;
  for (int weapon = 1; weapon <= static_cast<int>(bg_numWeapons); ++weapon) BG_TakePlayerWeapon(ps, weapon, true);
}

// True for states 16 to 21, so the raise after the throw still counts.
void PlayerCmd_isThrowingGrenade(scr_entref_t ref) {
  if (player_state_t *ps = PlayerState(ref))
    Scr_PushInt(kInst, ps->weaponstate >= kOffhandInit && ps->weaponstate <= kOffhandRaise);
}

// True for states 16 to 20. In state 21 the grenade has left the hand: isThrowingGrenade still
// answers 1 there, and this method answers 0.
void PlayerCmd_hasAGrenadePulledBack(scr_entref_t ref) {
  if (player_state_t *ps = PlayerState(ref))
    Scr_PushInt(kInst, ps->weaponstate >= kOffhandInit && ps->weaponstate < kOffhandRaise);
}

void PlayerCmd_getCurrentWeapon(scr_entref_t ref) {
  gentity *ent;
  if (player_state_t *ps = PlayerState(ref, &ent)) PushWeaponName(ent->client, ps->weapon);
}

void PlayerCmd_getCurrentOffhand(scr_entref_t ref) {
  gentity *ent;
  if (player_state_t *ps = PlayerState(ref, &ent)) PushWeaponName(ent->client, ps->offHandIndex);
}

// An unknown name is not an error here; it gives 0 just like a weapon the player lacks.
void PlayerCmd_hasWeapon(scr_entref_t ref) {
  if (player_state_t *ps = PlayerState(ref)) Scr_PushInt(kInst, Owns(*ps, WeaponParam(0)));
}

void PlayerCmd_switchToWeapon(scr_entref_t ref) { SwitchTo(ref, 'a'); }
void PlayerCmd_switchToOffhand(scr_entref_t ref) { SwitchTo(ref, 'C'); }

// Unlike switchToWeapon, this writes the held weapon straight into the server's player state and
// then sends the client the same 'a' command, so that both sides name the same weapon. A weapon
// that is unknown or not owned changes nothing and raises no error.
void PlayerCmd_setSpawnWeapon(scr_entref_t ref) {
  gentity *ent;
  player_state_t *ps = PlayerState(ref, &ent);
  if (!ps) return;
  const int weapon = WeaponParam(0);
  if (!Owns(*ps, weapon)) return;
  ps->weapon = weapon;
  ps->weaponstate = 0;  // ready
  // weaponold is a bit set with 32 weapons to a word. Weapon 37 has word 37 >> 5 = 1 and bit 37 &
  // 31 = 5.
  ps->weaponold[weapon >> 5] |= 1 << (weapon & 31);
  GScr_SendPlayerCommand(ent, SV_CMD_RELIABLE, va("%c %i", 'a', weapon));
}

void PlayerCmd_giveStartAmmo(scr_entref_t ref) {
  gentity *ent;
  player_state_t *ps = PlayerState(ref, &ent);
  if (!ps) return;
  const int weapon = WeaponParam(0);
  // The variant comes from what the player state stores for this weapon, so the ammunition is
  // given for the model the player carries and the script need not repeat it.
  if (Owns(*ps, weapon)) G_GivePlayerStartAmmo(weapon, ent, ps->weaponModels[weapon], 0);
}

// Tops up through Add_Ammo by the missing amount instead of writing the pool directly. With a cap
// of 180 and 45 rounds in stock it asks for 135 more.
void PlayerCmd_giveMaxAmmo(scr_entref_t ref) {
  gentity *ent;
  player_state_t *ps = PlayerState(ref, &ent);
  if (!ps) return;
  const int weapon = WeaponParam(0);
  if (!Owns(*ps, weapon)) return;
  // In 64 bits, held at the int's end: a stock may lie anywhere in the int range (a cheat's amount
  // is any int), and a cap of a weapon file too.
  const int64_t missing = int64_t{BG_GetAmmoTypeMax(weapon, ps, 0)} - StockOf(*ps, BG_GetWeaponDef(weapon));
  // A stock already at or above the cap is left alone, so this method never takes ammunition away.
  if (missing > 0)
    Add_Ammo(ent, weapon, ps->weaponModels[weapon], missing < INT_MAX ? static_cast<int>(missing) : INT_MAX, 1);
}

void PlayerCmd_getFractionStartAmmo(scr_entref_t ref) { Fraction(ref, false); }
void PlayerCmd_getFractionMaxAmmo(scr_entref_t ref) { Fraction(ref, true); }

// Sets the clip by the definition's clipIndex, whether or not the player owns the weapon. The
// amount is held between 0 and the clip size: for a clip of 30, a request of 45 stores 30 and a
// request of -5 stores 0.
void PlayerCmd_setWeaponAmmoClip(scr_entref_t ref) {
  player_state_t *ps = PlayerState(ref);
  if (!ps) return;
  const int weapon = WeaponParam(0);
  const int amount = Scr_GetInt(kInst, 1);
  if (!weapon) return;
  const weapon_def_t *wd = BG_GetWeaponDef(weapon);
  // Guards the write below, as ClipOf does for reads; an index outside the array makes the call do
  // nothing.
  if (wd->clipIndex < 0 || wd->clipIndex >= MAX_WEAPONS) return;
  const int clipSize = BG_GetClipSize(wd);
  ps->ammoclip[wd->clipIndex] = amount < 0 ? 0 : (amount > clipSize ? clipSize : amount);
}

// Sets the reserve, except for clip-only weapons, whose rounds are kept in the clip.
// getWeaponAmmoStock makes the same choice, so a script reads back the pool it wrote; change the
// two together.
void PlayerCmd_setWeaponAmmoStock(scr_entref_t ref) {
  player_state_t *ps = PlayerState(ref);
  if (!ps) return;
  const int weapon = WeaponParam(0);
  int amount = Scr_GetInt(kInst, 1);
  if (!weapon) return;
  const weapon_def_t *wd = BG_GetWeaponDef(weapon);
  if (wd->clipOnly) {
    if (wd->clipIndex < 0 || wd->clipIndex >= MAX_WEAPONS) return;
    const int clipSize = BG_GetClipSize(wd);
    ps->ammoclip[wd->clipIndex] = amount > clipSize ? clipSize : (amount < 0 ? 0 : amount);
    return;
  }
  if (wd->ammoIndex < 0 || wd->ammoIndex >= MAX_WEAPONS) return;
  // The cap is asked for this player and not read from the weapon definition. It is applied before
  // the floor of 0, so the stored stock cannot be negative even if the cap were. With a cap of
  // 180, a request of 500 stores 180 and one of -3 stores 0.
  const int cap = BG_GetAmmoTypeMax(weapon, ps, 0);
  if (amount > cap) amount = cap;
  ps->ammo[wd->ammoIndex] = amount < 0 ? 0 : amount;
}

void PlayerCmd_getWeaponAmmoClip(scr_entref_t ref) {
  player_state_t *ps = PlayerState(ref);
  if (!ps) return;
  const int weapon = WeaponParam(0);
  // An unknown name answers 0, which a script cannot tell from an empty clip.
  Scr_PushInt(kInst, weapon ? ClipOf(*ps, BG_GetWeaponDef(weapon)) : 0);
}

void PlayerCmd_getWeaponAmmoStock(scr_entref_t ref) {
  player_state_t *ps = PlayerState(ref);
  if (!ps) return;
  const int weapon = WeaponParam(0);
  if (!weapon) {
    Scr_PushInt(kInst, 0);
    return;
  }
  const weapon_def_t *wd = BG_GetWeaponDef(weapon);
  // For a clip-only weapon the "stock" is its clip count, matching the setter.
  Scr_PushInt(kInst, wd->clipOnly ? ClipOf(*ps, wd) : StockOf(*ps, wd));
}

// Answers whether the weapon or its alternate mode has rounds in clip or reserve. Ownership is not
// asked for, only the pools the definitions point to.
void PlayerCmd_anyAmmoForWeaponModes(scr_entref_t ref) {
  player_state_t *ps = PlayerState(ref);
  if (!ps) return;
  // The string is kept instead of going through WeaponParam because the report of a bad name needs
  // it. In that case no value is pushed.
  const char *name = Scr_GetString(kInst, 0);
  const int weapon = G_GetWeaponIndexForName(name);
  if (!weapon) {
    GScr_ReportBadWeaponName(name);
    return;
  }
  const weapon_def_t *wd = BG_GetWeaponDef(weapon);
  // Summed in 64 bits: a weapon file's caps may be near the int's end, and four such counts
  // overflowed (a sum wrapped round to 0 read as no ammunition at all).
  int64_t total = int64_t{ClipOf(*ps, wd)} + StockOf(*ps, wd);
  // Only an alternate index above 0 names a weapon. If both modes share a pool its rounds are
  // added twice, which does not alter the answer because only zero or nonzero matters.
  if (wd->altWeaponIndex > 0) {
    const weapon_def_t *alt = BG_GetWeaponDef(wd->altWeaponIndex);
    total += int64_t{ClipOf(*ps, alt)} + StockOf(*ps, alt);
  }
  Scr_PushInt(kInst, total != 0);
}

// Stores 1 for "flash" and 0 for "smoke". The comparison is case-sensitive, so "Flash" is an error
// and leaves the old class in place.
void PlayerCmd_setOffhandSecondaryClass(scr_entref_t ref) {
  player_state_t *ps = PlayerState(ref);
  if (!ps) return;
  if (Scr_GetNumParam(kInst) != 1) {
    Scr_Error("Incorrect number of parameters.\n", kInst, false);
    return;
  }
  const char *name = Scr_GetString(kInst, 0);
  if (!strcmp(name, "flash")) ps->offhandSecondary = 1;
  else if (!strcmp(name, "smoke")) ps->offhandSecondary = 0;
  else Scr_Error("Must specify either 'smoke' or 'flash' class to set secondary offhand to.\n", kInst, false);
}

void PlayerCmd_getOffhandSecondaryClass(scr_entref_t ref) {
  // Any stored value other than 1 reads as "smoke".
  if (player_state_t *ps = PlayerState(ref)) Scr_PushString(kInst, ps->offhandSecondary == 1 ? "flash" : "smoke");
}

// Binds one of four slots to a kind of action, stored as a type number: 1 for a weapon, 2 for the
// alternate mode, 3 for night vision and 0 for nothing. Option names are compared without regard
// to case.
void PlayerCmd_setActionSlot(scr_entref_t ref) {
  player_state_t *ps = PlayerState(ref);
  if (!ps) return;
  const int slot = Scr_GetInt(kInst, 0);
  if (slot < 1 || slot > 4) {
    Scr_ErrorF(kInst, false, "Invalid slot (%i) given, expecting 1 - %i\n", slot, 4);
    return;
  }
  const char *option = Scr_GetString(kInst, 1);
  // Scripts count slots from 1 and the arrays from 0, so slot 4 is stored at index 3. The range
  // check above keeps this index valid.
  const int s = slot - 1;
  if (!I_stricmp(option, "weapon")) {
    const char *name = Scr_GetString(kInst, 2);
    const int weapon = BG_FindWeaponIndexForName(name);
    // The name is checked before either field is written, so a bad weapon name leaves the slot's
    // earlier binding whole.
    if (!weapon) {
      Scr_ParamErrorF(2, kInst, "Unknown weapon name \"%.*s\".\n", G_SHOWN_TEXT, name);
      return;
    }
    ps->actionSlotType[s] = 1;
    ps->actionSlotParam[s] = weapon;
  } else if (!I_stricmp(option, "altmode")) {
    // Only the weapon option writes actionSlotParam. The other types leave the old value there, so
    // the parameter has meaning only while the type is 1.
    ps->actionSlotType[s] = 2;
  } else if (!I_stricmp(option, "nightvision")) {
    ps->actionSlotType[s] = 3;
  } else if (!*option) {
    ps->actionSlotType[s] = 0;
  } else {
    Scr_Error("Invalid option: expected \"weapon\", \"altweapon\", or \"nightvision\".\n", kInst, false);
  }
}

void PlayerCmd_getWeaponsList(scr_entref_t ref) { WeaponsList(ref, false); }
void PlayerCmd_getWeaponsListPrimaries(scr_entref_t ref) { WeaponsList(ref, true); }
void PlayerCmd_disableWeapons(scr_entref_t ref) { SetWeapFlag(ref, WEAPFLAG_DISABLED, true); }
void PlayerCmd_enableWeapons(scr_entref_t ref) { SetWeapFlag(ref, WEAPFLAG_DISABLED, false); }
void PlayerCmd_disableOffhandWeapons(scr_entref_t ref) { SetWeapFlag(ref, WEAPFLAG_OFFHAND_DISABLED, true); }
void PlayerCmd_enableOffhandWeapons(scr_entref_t ref) { SetWeapFlag(ref, WEAPFLAG_OFFHAND_DISABLED, false); }
void PlayerCmd_disableWeaponCycling(scr_entref_t ref) { SetWeapFlag(ref, WEAPFLAG_CYCLING_DISABLED, true); }
void PlayerCmd_enableWeaponCycling(scr_entref_t ref) { SetWeapFlag(ref, WEAPFLAG_CYCLING_DISABLED, false); }

// The stored bit is a prohibition, so a nonzero argument clears it and 0 sets it.
void PlayerCmd_allowADS(scr_entref_t ref) {
  player_state_t *ps = PlayerState(ref);
  if (!ps) return;
  if (Scr_GetNumParam(kInst) != 1) {
    Scr_Error("USAGE: <player> allowads( <boolean> )\n", kInst, false);
    return;
  }
  if (Scr_GetInt(kInst, 0)) {
    ps->weapFlags &= ~WEAPFLAG_NO_ADS;
    return;
  }
  ps->weapFlags |= WEAPFLAG_NO_ADS;
  // Forbidding also has to end aiming that is already under way: the event is queued and the
  // current ADS flag is removed, since the prohibition bit alone leaves that flag set.
  BG_AddPredictableEventWithParm(ps, EV_RESET_ADS, 0);
  ps->pm_flags &= ~PMF_ADS;
}

void PlayerCmd_setSpreadOverride(scr_entref_t ref) {
  player_state_t *ps = PlayerState(ref);
  if (!ps) return;
  if (Scr_GetNumParam(kInst) != 1) {
    Scr_Error("USAGE: <player> setspreadoverride( <spread> )\n", kInst, false);
    return;
  }
  const int spread = Scr_GetInt(kInst, 0);
  // Both limits are checked before anything is stored, so a refused value leaves the earlier
  // override in force.
  if (spread <= 0) {
    Scr_ParamError(0, "setspreadoverride: spread must be > 0", kInst);
    return;
  }
  if (spread >= kSpreadOverrideMax) {
    Scr_ParamErrorF(0, kInst, "setspreadoverride: spread must be < %d", kSpreadOverrideMax);
    return;
  }
  ps->spreadOverride = spread;
  // The value and the state are written together; resetSpreadOverride changes only the state, to
  // 1.
  ps->spreadOverrideState = 2;
}

// Extra parameters are refused before anything changes (the stated order reset the spread first).
void PlayerCmd_resetSpreadOverride(scr_entref_t ref) {
  player_state_t *ps = PlayerState(ref);
  if (!ps) return;
  if (Scr_GetNumParam(kInst) != 0) {
    Scr_Error("USAGE: <player> resetspreadoverride()\n", kInst, false);
    return;
  }
  // spreadOverride keeps its last number here. Code that reads it must look at the state too.
  ps->spreadOverrideState = 1;
  ps->aimSpreadScale = 255.0f;
}

void PlayerCmd_setViewModel(scr_entref_t ref) {
  player_state_t *ps = PlayerState(ref);
  if (!ps) return;
  // The parameter count is tested before the string is fetched, so a call without arguments ends
  // in the same usage error as one with an empty name.
  const char *name = Scr_GetNumParam(kInst) > 0 ? Scr_GetString(kInst, 0) : "";
  if (!*name) {
    Scr_ParamError(0, "usage: setviewmodel(<model name>)", kInst);
    return;
  }
  // The player state holds a model index and not the name. getViewModel goes the other way by
  // reading the config string at CS_MODELS plus this index.
  ps->viewmodelIndex = G_ModelIndex(name);
}

void PlayerCmd_getViewModel(scr_entref_t ref) {
  player_state_t *ps = PlayerState(ref);
  if (!ps) return;
  char name[MAX_STRING_CHARS];
  // The buffer size is passed along so that the copy is bounded by the local array.
  SV_GetConfigstring(CS_MODELS + ps->viewmodelIndex, name, sizeof(name));
  Scr_PushString(kInst, name);
}

// ---- the table ----------------------------------------------------------------------------------

namespace {

// A null handler: the method belongs to a family not built yet (its call is a script error).
constexpr gscr_method_def_t kPlayerMethods[] = {
    {"giveweapon", PlayerCmd_giveWeapon, 0},
    {"takeweapon", PlayerCmd_takeWeapon, 0},
    {"isthrowinggrenade", PlayerCmd_isThrowingGrenade, 0},
    {"takeallweapons", PlayerCmd_takeAllWeapons, 0},
    {"getcurrentweapon", PlayerCmd_getCurrentWeapon, 0},
    {"getcurrentoffhand", PlayerCmd_getCurrentOffhand, 0},
    {"hasweapon", PlayerCmd_hasWeapon, 0},
    {"switchtoweapon", PlayerCmd_switchToWeapon, 0},
    {"switchtooffhand", PlayerCmd_switchToOffhand, 0},
    {"givestartammo", PlayerCmd_giveStartAmmo, 0},
    {"givemaxammo", PlayerCmd_giveMaxAmmo, 0},
    {"getfractionstartammo", PlayerCmd_getFractionStartAmmo, 0},
    {"getfractionmaxammo", PlayerCmd_getFractionMaxAmmo, 0},
    {"setorigin", PlayerCmd_setOrigin, 0},
    {"setplayerangles", PlayerCmd_setPlayerAngles, 0},
    {"getplayerangles", PlayerCmd_getPlayerAngles, 0},
    {"usebuttonpressed", PlayerCmd_useButtonPressed, 0},
    {"attackbuttonpressed", PlayerCmd_attackButtonPressed, 0},
    {"adsbuttonpressed", PlayerCmd_adsButtonPressed, 0},
    {"meleebuttonpressed", PlayerCmd_meleeButtonPressed, 0},
    {"fragbuttonpressed", PlayerCmd_fragButtonPressed, 0},
    {"secondaryoffhandbuttonpressed", PlayerCmd_secondaryOffhandButtonPressed, 0},
    {"playerads", PlayerCmd_playerADS, 0},
    {"isonground", PlayerCmd_isOnGround, 0},
    {"pingplayer", PlayerCmd_pingPlayer, 0},
    {"setviewmodel", PlayerCmd_setViewModel, 0},
    {"getviewmodel", PlayerCmd_getViewModel, 0},
    {"setoffhandsecondaryclass", PlayerCmd_setOffhandSecondaryClass, 0},
    {"getoffhandsecondaryclass", PlayerCmd_getOffhandSecondaryClass, 0},
    {"beginlocationselection", PlayerCmd_beginLocationSelection, 0},
    {"endlocationselection", PlayerCmd_endLocationSelection, 0},
    {"clientsyssetstate", PlayerCmd_clientSysSetState, 0},
    {"buttonpressed", PlayerCmd_buttonPressed, 0},
    {"sayall", PlayerCmd_sayAll, 0},
    {"sayteam", PlayerCmd_sayTeam, 0},
    {"showscoreboard", PlayerCmd_showScoreboard, 0},
    {"setspawnweapon", PlayerCmd_setSpawnWeapon, 0},
    {"dropitem", PlayerCmd_dropItem, 0},
    {"hasagrenadepulledback", PlayerCmd_hasAGrenadePulledBack, 0},
    {"finishplayerdamage", PlayerCmd_finishPlayerDamage, 0},
    {"suicide", PlayerCmd_suicide, 0},
    {"isinvehicle", PlayerCmd_isInVehicle, 0},
    {"getvehicleoccupied", PlayerCmd_getVehicleOccupied, 0},
    {"openmenu", PlayerCmd_openMenu, 0},
    {"openmenunomouse", PlayerCmd_openMenuNoMouse, 0},
    {"closemenu", PlayerCmd_closeMenu, 0},
    {"closeingamemenu", PlayerCmd_closeInGameMenu, 0},
    {"freezecontrols", PlayerCmd_freezeControls, 0},
    {"disableweapons", PlayerCmd_disableWeapons, 0},
    {"enableweapons", PlayerCmd_enableWeapons, 0},
    {"disableoffhandweapons", PlayerCmd_disableOffhandWeapons, 0},
    {"enableoffhandweapons", PlayerCmd_enableOffhandWeapons, 0},
    {"disableweaponcycling", PlayerCmd_disableWeaponCycling, 0},
    {"enableweaponcycling", PlayerCmd_enableWeaponCycling, 0},
    {"revive", PlayerCmd_revive, 0},
    {"setreverb", PlayerCmd_setReverb, 0},
    {"deactivatereverb", PlayerCmd_deactivateReverb, 0},
    {"setchannelvolumes", PlayerCmd_setChannelVolumes, 0},
    {"deactivatechannelvolumes", PlayerCmd_deactivateChannelVolumes, 0},
    {"setweaponammoclip", PlayerCmd_setWeaponAmmoClip, 0},
    {"setweaponammostock", PlayerCmd_setWeaponAmmoStock, 0},
    {"getweaponammoclip", PlayerCmd_getWeaponAmmoClip, 0},
    {"getweaponammostock", PlayerCmd_getWeaponAmmoStock, 0},
    {"anyammoforweaponmodes", PlayerCmd_anyAmmoForWeaponModes, 0},
    {"iprintln", PlayerCmd_iprintln, 0},
    {"iprintlnbold", PlayerCmd_iprintlnbold, 0},
    {"spawn", PlayerCmd_spawn, 0},
    {"setentertime", PlayerCmd_setEnterTime, 0},
    {"cloneplayer", PlayerCmd_clonePlayer, 0},
    {"setclientdvar", PlayerCmd_setClientDvar, 0},
    {"setclientdvars", PlayerCmd_setClientDvars, 0},
    {"playlocalsound", PlayerCmd_playLocalSound, 0},
    {"stoplocalsound", PlayerCmd_stopLocalSound, 0},
    {"istalking", PlayerCmd_isTalking, 0},
    {"allowspectateteam", PlayerCmd_allowSpectateTeam, 0},
    {"getguid", PlayerCmd_getGuid, 0},
    {"getxuid", PlayerCmd_getXuid, 0},
    {"allowads", PlayerCmd_allowADS, 0},
    {"allowjump", PlayerCmd_allowJump, 0},
    {"allowsprint", PlayerCmd_allowSprint, 0},
    {"setspreadoverride", PlayerCmd_setSpreadOverride, 0},
    {"resetspreadoverride", PlayerCmd_resetSpreadOverride, 0},
    {"setactionslot", PlayerCmd_setActionSlot, 0},
    {"getweaponslist", PlayerCmd_getWeaponsList, 0},
    {"getweaponslistprimaries", PlayerCmd_getWeaponsListPrimaries, 0},
    {"setperk", PlayerCmd_setPerk, 0},
    {"hasperk", PlayerCmd_hasPerk, 0},
    {"clearperks", PlayerCmd_clearPerks, 0},
    {"unsetperk", PlayerCmd_unsetPerk, 0},
    {"updatescores", PlayerCmd_updateScores, 0},
    {"updatedmscores", PlayerCmd_updateDMScores, 0},
    {"setrank", PlayerCmd_setRank, 0},
};
// Taken from the array itself, so it follows the table when rows are added or removed.
constexpr size_t kPlayerMethodCount = sizeof(kPlayerMethods) / sizeof(kPlayerMethods[0]);
// Adding or removing a row stops the build until this number is changed too, which catches a row
// lost or doubled by accident.
static_assert(kPlayerMethodCount == 92);
// Built at compile time from the table, with one index for each row, so it needs no upkeep by hand
// when the table changes.
constexpr auto kPlayerPlaceholders =
    gscr_rows::MethodPlaceholders<kPlayerMethods>(std::make_index_sequence<kPlayerMethodCount>());

}  // namespace

// Looks the name up among the rows above, which are all spelled in lowercase; a new row should
// follow that spelling.
scr_method_t Player_GetMethod(const char **name) {
  return gscr_rows::FindRow(kPlayerMethods, kPlayerPlaceholders, name, nullptr);
}
