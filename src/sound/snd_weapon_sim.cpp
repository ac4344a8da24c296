// Automatic-gun sounds: a weapon that fires automatically is heard at its steady fire rate on the
// client, however irregularly its fire events arrive, and falls silent 200 ms after the last one.
#include <cstring>

#include "sound/snd_local.h"

namespace {
// Turns weapon-fire events into shots, either at once or through a fixed table of simulated guns.
// SND_PlayWeaponFire chooses the path; a simulated event only starts or refreshes a slot, and
// SND_UpdateAutoSims plays the shots from there as the sound clock advances. SND_InitAutoSims must
// run first, since it registers the dvar, empties the table and sets the clock reading that the
// first update measures from.
constexpr int AUTO_SIM_SLOTS = 64;
constexpr uint32_t REQUEST_TIMEOUT_MS = 200;
constexpr int ENTITY_SIMULATE_FLAG = static_cast<int>(0x80000000u);

struct auto_sim_t {
  snd_weapon_fire_t request;
  uint32_t msSinceRequest;
  // Starts at the full interval and stands still while fireNow is set.
  uint32_t msSinceShot;
  uint32_t interval;
  int active;
  // Makes the next update play the first shot without waiting for the interval.
  int fireNow;
};
auto_sim_t g_sims[AUTO_SIM_SLOTS];
int g_lastUpdate;

// The info is zeroed before the lookup, so a caller that ignores a false result still reads
// defined values.
bool WeaponInfo(int weapon, snd_weapon_fire_info_t *info) {
  *info = snd_weapon_fire_info_t{};
  return snd_clientServices.weaponFireInfo && snd_clientServices.weaponFireInfo(weapon, info);
}

float RatePerkMultiplier() {
  // The shared rules' dvar; its default where the shared rules have not registered it.
  const dvar_t *dvar = Dvar_FindVar("perk_weapRateMultiplier");
  return dvar ? dvar->current.value : 0.75f;
}

void PlayShot(const snd_weapon_fire_t &request) {
  snd_weapon_fire_info_t info;
  if (!WeaponInfo(request.weapon, &info)) return;
  snd_alias_list_t *list;
  if (request.firstPerson) list = request.alternateSound && info.fireSoundPlayerAlt ? info.fireSoundPlayerAlt : info.fireSoundPlayer;
  else list = request.alternateSound && info.fireSoundAlt ? info.fireSoundAlt : info.fireSound;
  // The flash effect is left out for a first-person shot of a weapon that is not automatic.
  if (!(request.firstPerson && !request.automaticType) && snd_clientServices.playFxOnEntityTag) {
    const void *effect = request.firstPerson ? info.viewFlashEffect : info.worldFlashEffect;
    snd_clientServices.playFxOnEntityTag((request.entity >> 30) & 1, effect, request.entity & 0x3fffffff,
                                         request.effectArg0, request.effectArg1);
  }
  // Drops the always-simulate bit but keeps bit 30, the local client. The alias seed below drops
  // that bit as well.
  const int entity = request.entity & 0x7fffffff;
  const snd_alias_t *alias = SND_PickAliasFromList(list, entity & 0x3fffffff);
  if (!alias) return;
  snd_occlusion_cache_t cache{};
  SND_PlayAliasInternal(alias, alias, 0, 1, entity, request.origin, nullptr, 0, 0, false, true, 1, request.velocity,
                        &cache);
}

void AddAutoSim(const snd_weapon_fire_t &request) {
  for (auto_sim_t &sim : g_sims)
    if (sim.active && sim.request.entity == request.entity && sim.request.weapon == request.weapon) {
      // Only the request and its timeout are renewed. The shot timer runs on, so irregular events
      // do not disturb the rhythm.
      sim.request = request;
      sim.msSinceRequest = 0;
      return;
    }
  for (auto_sim_t &sim : g_sims) {
    if (sim.active) continue;
    snd_weapon_fire_info_t info;
    WeaponInfo(request.weapon, &info);
    int interval = info.fireTime;
    // The perk shortens the interval: 100 ms at 0.75 becomes 75 ms. It is figured once, when the
    // slot is taken.
    if (request.ratePerk) interval = static_cast<int>(static_cast<float>(interval) * RatePerkMultiplier());
    sim = auto_sim_t{request, 0, static_cast<uint32_t>(interval), static_cast<uint32_t>(interval), 1, 1};
    return;
  }
  // With all slots busy the shot is played directly instead of being lost.
  Com_Printf(CON_CHANNEL_SOUND, "WARNING: ran out of automatic sims???\n");
  PlayShot(request);
}
}  // namespace

void SND_PlayWeaponFire(const snd_weapon_fire_t &request) {
  snd_weapon_fire_info_t info;
  WeaponInfo(request.weapon, &info);
  const bool simulate = Dvar_GetBoolByName("snd_autoSim") && !info.noAutoSim &&
                        (request.automaticType || !request.firstPerson || (request.entity & ENTITY_SIMULATE_FLAG));
  if (simulate) AddAutoSim(request);
  else PlayShot(request);
}

void SND_InitAutoSims() {
  Dvar_RegisterBool("snd_autoSim", true, 0x80, "turn on client side simulation of automatic gun sounds");
  memset(g_sims, 0, sizeof(g_sims));
  g_lastUpdate = g_sndClock();
}

void SND_UpdateAutoSims() {
  const int now = g_sndClock();
  // The clock wraps round the int range: the frame's milliseconds wrap with it.
  const uint32_t dt = static_cast<uint32_t>(ClockSince(now, g_lastUpdate));
  // Stored before the pause check, so paused time does not count toward the timeout or the next
  // shot.
  g_lastUpdate = now;
  if (com_cl_paused && com_cl_paused->current.integer) return;
  for (auto_sim_t &sim : g_sims) {
    if (!sim.active) continue;
    sim.msSinceRequest += dt;
    if (sim.msSinceRequest > REQUEST_TIMEOUT_MS) {
      sim.active = 0;
      continue;
    }
    if (!sim.fireNow) sim.msSinceShot += dt;
    if (sim.msSinceShot >= sim.interval || sim.fireNow) {
      // The timer restarts from zero and the overshoot is dropped, so at most one shot sounds per
      // update: a 75 ms interval with 16 ms frames fires every 80 ms.
      sim.msSinceShot = 0;
      PlayShot(sim.request);
      sim.fireNow = 0;
    }
  }
}

// The entity is compared with bit 30 included, so the caller must pass the local client's bit too.
void SND_StopEntityAutoSims(int entity) {
  for (auto_sim_t &sim : g_sims)
    if (sim.active && (sim.request.entity & 0x7fffffff) == entity) sim.active = 0;
}
