// Perk names by bit number and the dvars that tune several perks.
#include "bgame/bg_periphery.h"
#include "bgame/bgame_public.h"

// Ties each perk name to a bit number by its place in a table and registers the dvars that tune
// some of the perks. The table order is the numbering, so moving a name changes the bit that
// BG_GetPerkIndexForName returns for it; "specialty_longersprint", for one, must stay at 10 to
// match PERK_BIT_LONGERSPRINT. The name lookup needs no setup, but the dvar pointers are filled by
// BG_RegisterPerkDvars and are null before it runs.
const char *const bg_perkNames[PERK_COUNT] = {
    "specialty_gpsjammer",
    "specialty_reconnaissance",
    "specialty_bulletaccuracy",
    "specialty_fastreload",
    "specialty_rof",
    "specialty_holdbreath",
    "specialty_bulletpenetration",
    "specialty_grenadepulldeath",
    "specialty_pistoldeath",
    "specialty_quieter",
    "specialty_longersprint",
    "specialty_detectexplosive",
    "specialty_explosivedamage",
    "specialty_exposeenemy",
    "specialty_bulletdamage",
    "specialty_extraammo",
    "specialty_twoprimaries",
    "specialty_armorvest",
    "specialty_fraggrenade",
    "specialty_specialgrenade",
    "specialty_flakjacket",
    "specialty_pin_back",
    "specialty_greased_barrings",
    "specialty_water_cooled",
    "specialty_shades",
    "specialty_gas_mask",
    "specialty_fireproof",
    "specialty_ordinance",
    "specialty_boost",
    "specialty_leadfoot",
};

// These start as null, so code that reads a multiplier through them has to run after
// BG_RegisterPerkDvars.
const dvar_t *perk_weapSpreadMultiplier;
const dvar_t *perk_weapReloadMultiplier;
const dvar_t *perk_weapRateMultiplier;
const dvar_t *perk_extraBreath;
const dvar_t *perk_bulletPenetrationMultiplier;
const dvar_t *perk_grenadeDeath;
const dvar_t *perk_sprintMultiplier;
const dvar_t *perk_grenadeTossBackTimer;
const dvar_t *perk_turretRotSpeedMultiplier;
const dvar_t *perk_overheatReduction;
const dvar_t *perk_vehicleReloadReduction;
const dvar_t *perk_altMeleeLerpTime;
const dvar_t *perk_altMeleeDamage;

// A linear search that ignores case. PERK_COUNT is one past the last valid bit, so a caller must
// test for it before using the result as a bit number.
int BG_GetPerkIndexForName(const char *name) {
  if (!name) return PERK_COUNT;
  for (int i = 0; i < PERK_COUNT; ++i) {
    if (!I_stricmp(name, bg_perkNames[i])) return i;
  }
  return PERK_COUNT;
}

void BG_RegisterPerkDvars() {
  constexpr uint16_t flags = DVAR_CHEAT;
  // The two alt melee dvars take this value in place of DVAR_CHEAT, so they do not share the flags
  // of the rest.
  constexpr uint16_t altMeleeFlags = 0x4000;
  // The value is a fraction although the help text says percentage: 0.65 stands for 65 percent of
  // the spread. The limit of 1 keeps the perk from making spread worse.
  perk_weapSpreadMultiplier =
      Dvar_RegisterFloat("perk_weapSpreadMultiplier", 0.65f, 0.0f, 1.0f, flags, "Percentage of weapon spread to use");
  perk_weapReloadMultiplier = Dvar_RegisterFloat("perk_weapReloadMultiplier", 0.5f, 0.0f, 1.0f, flags,
                                                 "Percentage of weapon reload time to use");
  perk_weapRateMultiplier = Dvar_RegisterFloat("perk_weapRateMultiplier", 0.75f, 0.0f, 1.0f, flags,
                                               "Percentage of weapon firing rate to use");
  // M_FLT_MAX as the upper limit leaves the value with a floor of zero and no practical ceiling.
  perk_extraBreath = Dvar_RegisterFloat("perk_extraBreath", 5.0f, 0.0f, M_FLT_MAX, flags,
                                        "Number of extra seconds a player can hold his breath");
  perk_bulletPenetrationMultiplier = Dvar_RegisterFloat("perk_bulletPenetrationMultiplier", 2.0f, 0.0f, 30.0f, flags,
                                                        "Multiplier for extra bullet penetration");
  // The string default travels in the value union, and the zeroed limits put no range on it.
  dvar_value_t grenade{};
  grenade.string = "frag_grenade_short_mp";
  perk_grenadeDeath = Dvar_RegisterVariant("perk_grenadeDeath", DVAR_TYPE_STRING, flags, grenade, dvar_limits_t{},
                                           "Name of the grenade weapon to drop");
  perk_sprintMultiplier =
      Dvar_RegisterFloat("perk_sprintMultiplier", 2.0f, 0.0f, M_FLT_MAX, flags, "Multiplier for player_sprinttime");
  perk_grenadeTossBackTimer = Dvar_RegisterInt(
      "perk_grenadeTossBackTimer", 2500, 0, 6000, flags,
      "Minimum timer for a grenade.  If the time left is less than this it will be bumped up.  Tossback Perk");
  perk_turretRotSpeedMultiplier = Dvar_RegisterFloat("perk_turretRotSpeedMultiplier", 1.25f, 0.0f, M_FLT_MAX, flags,
                                                     "Multipler for greased bearings perk.");
  perk_overheatReduction = Dvar_RegisterFloat("perk_overheatReduction", 0.7f, 0.0f, M_FLT_MAX, flags,
                                              "Multiplier for turret overheat rates (water cooler perk).");
  perk_vehicleReloadReduction = Dvar_RegisterFloat("perk_vehicleReloadReduction", 0.7f, 0.0f, M_FLT_MAX, flags,
                                                   "Multiplier for vehicle reload reduction (ordinance perk).");
  // The minimum of 10 keeps the lerp time above zero.
  perk_altMeleeLerpTime = Dvar_RegisterFloat("perk_altMeleeLerpTime", 40.0f, 10.0f, 100.0f, altMeleeFlags,
                                             "the amount of time to take when lerping to a stab with alt melee");
  perk_altMeleeDamage = Dvar_RegisterInt("perk_altMeleeDamage", 200, 0, 10000, altMeleeFlags,
                                         "the amount of damage that the alt melee perk does");
}
