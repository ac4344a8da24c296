// Questions about a weapon named by its weapon-file name (type, class, clip, ammunition, fire time,
// alternate weapon, world model) and a player's ammunition of one weapon.
#include "bgame/bgame_public.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "game/script/gscr_entity_methods.h"
#include "game/script/gscr_functions.h"
#include "game/script/gscr_player_local.h"
#include "universal/universal_public.h"
#include "xanim/xanim_public.h"

namespace {

// Answers script questions about a weapon by turning parameter 0 into its definition and pushing
// one value read from it. The queries differ in what an unknown name does: those built on
// KnownWeapon raise a parameter error and push nothing, while those that call WeaponParam directly
// push a default such as 0, "none" or an empty string. Scripts can tell the two apart, so moving a
// query from one helper to the other changes what they see. The ammunition query is a method on a
// player and adds that player's own counts to the lookup.
constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;
constexpr int kWorldModelCount = 16;

// Indexed by the definition's weaponType, so the order is the mapping: 1 gives "grenade". A name
// inserted in the middle would shift the answer for the types after it.
const char *const kWeaponTypeNames[] = {"bullet", "grenade", "projectile", "binoculars", "gas", "bomb", "mine"};
const char *const kWeaponClassNames[] = {"rifle",   "mg",             "smg",    "spread",     "pistol", "grenade",
                                         "rocketlauncher", "turret", "non-player", "gas",    "item"};
const char *const kInventoryTypeNames[] = {"primary", "offhand", "item", "altmode"};

// N is taken from the table itself, so a longer table widens the accepted range without another
// edit. Negative values are turned away before the cast, which would make them huge, and a value
// past the end gives an empty string.
template <size_t N>
const char *NameOf(const char *const (&names)[N], int value) {
  return value >= 0 && static_cast<size_t>(value) < N ? names[value] : "";
}

// The weapon of parameter 0: registered while the level initialises, else found; null when unknown.
const weapon_def_t *WeaponParam() {
  // Index 0 counts as no weapon here, so a name that resolves to it gives null and not definition
  // 0.
  const int weapon = G_GetWeaponIndexForName(Scr_GetString(kInst, 0));
  return weapon ? BG_GetWeaponDef(weapon) : nullptr;
}

// The weapon, or the bad-name error and null.
const weapon_def_t *KnownWeapon() {
  const weapon_def_t *wd = WeaponParam();
  // An error already pending, for instance from reading the parameter, is kept and not followed by
  // a second one about the name.
  if (!wd && !Scr_GetPendingError(kInst)) GScr_ReportBadWeaponName(Scr_GetString(kInst, 0));
  return wd;
}

template <typename Fn>
void PushKnownInt(Fn field) {
  if (const weapon_def_t *wd = KnownWeapon()) Scr_PushInt(kInst, field(wd));
}
template <typename Fn>
void PushKnownString(Fn field) {
  if (const weapon_def_t *wd = KnownWeapon()) Scr_PushString(kInst, field(wd));
}

}  // namespace

void GScr_ReportBadWeaponName(const char *name) {
  if (!I_stricmp(name, "none")) {
    Scr_ParamErrorF(0, kInst, "Weapon name \"%s\" is not valid.\n", name);
    return;
  }
  Scr_ParamErrorF(0, kInst,
                  "Unknown weapon name \"%s\": script may need to call PreCacheItem(\"%s\") during level init.\n", name,
                  name);
}

void GScr_WeaponFireTime() {
  const weapon_def_t *wd = WeaponParam();
  // fireTime is scaled by a thousandth: 100 is pushed as 0.1.
  Scr_PushFloat(kInst, wd ? static_cast<float>(wd->fireTime) * 0.001f : 0.0f);
}

void GScr_IsWeaponClipOnly() {
  const weapon_def_t *wd = WeaponParam();
  Scr_PushInt(kInst, wd ? wd->clipOnly : 0);
}

void GScr_IsWeaponDetonationTimed() {
  const weapon_def_t *wd = WeaponParam();
  Scr_PushInt(kInst, wd ? wd->timedDetonation : 0);
}

void GScr_WeaponClipSize() {
  PushKnownInt([](const weapon_def_t *wd) { return BG_GetClipSize(wd); });
}
void GScr_WeaponIsSemiAuto() {
  PushKnownInt([](const weapon_def_t *wd) { return wd->fireType == 1 ? 1 : 0; });
}
void GScr_WeaponIsBoltAction() {
  PushKnownInt([](const weapon_def_t *wd) { return wd->boltAction; });
}
void GScr_WeaponType() {
  PushKnownString([](const weapon_def_t *wd) { return NameOf(kWeaponTypeNames, wd->weaponType); });
}
void GScr_WeaponInventoryType() {
  PushKnownString([](const weapon_def_t *wd) { return NameOf(kInventoryTypeNames, wd->inventoryType); });
}
void GScr_WeaponStartAmmo() {
  PushKnownInt([](const weapon_def_t *wd) { return wd->startAmmo; });
}
void GScr_WeaponMaxAmmo() {
  PushKnownInt([](const weapon_def_t *wd) { return wd->maxAmmo; });
}
void GScr_WeaponAltWeaponName() {
  PushKnownString(
      [](const weapon_def_t *wd) { return wd->altWeaponIndex > 0 ? G_GetWeaponName(wd->altWeaponIndex) : "none"; });
}

void GScr_WeaponClass() {
  const weapon_def_t *wd = WeaponParam();
  Scr_PushString(kInst, wd ? NameOf(kWeaponClassNames, wd->weaponClass) : "none");
}

void GScr_WeaponMountable() {
  const weapon_def_t *wd = WeaponParam();
  // Unlike the other queries, an unknown name is answered from definition 0.
  if (!wd) wd = BG_GetWeaponDef(0);
  Scr_PushInt(kInst, wd ? wd->mountableWeapon : 0);
}

void GScr_GetWeaponModel() {
  const char *name = Scr_GetString(kInst, 0);
  const weapon_def_t *wd = WeaponParam();
  if (!wd) {
    if (*name && I_stricmp(name, "none"))
      Com_Printf(CON_CHANNEL_PLAYERWEAP, "unknown weapon '%s' in getWeaponModel\n", name);
    Scr_PushString(kInst, "");
    return;
  }
  int index = Scr_GetNumParam(kInst) == 2 ? Scr_GetInt(kInst, 1) : 0;
  // A model number outside 0 to 15, or one whose slot is empty, falls back to slot 0. Slot 0 may
  // be empty too, hence the null test on the model below.
  if (index < 0 || index >= kWorldModelCount || !wd->worldModel[index]) index = 0;
  const XModel *model = wd->worldModel[index];
  Scr_PushString(kInst, model && model->name ? model->name : "");
}

void GScr_GetAmmoCount(scr_entref_t ref) {
  const gentity *ent = GScr_GetPlayerEntity(ref);
  if (!ent) return;
  const weapon_def_t *wd = WeaponParam();
  if (!wd) {
    Scr_PushInt(kInst, 0);
    return;
  }
  const player_state_t &ps = ent->client->ps;
  // Summed in 64 bits and held: a weapon file's clip and cap, or a cheat's stock, may lie near the
  // int's ends, where the sum overflowed.
  int64_t total = 0;
  // Clip and stock are looked up by separate indices, and an index outside the player's arrays
  // adds nothing. With 30 in the clip and 90 in stock the script gets 120.
  if (wd->clipIndex >= 0 && wd->clipIndex < MAX_WEAPONS) total += ps.ammoclip[wd->clipIndex];
  if (wd->ammoIndex >= 0 && wd->ammoIndex < MAX_WEAPONS) total += ps.ammo[wd->ammoIndex];
  Scr_PushInt(kInst, HeldInt(total));
}
