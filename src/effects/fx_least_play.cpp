// Least form of effect registration and playing: definitions stand in for names until effect
// files are read, and plays are logged instead of drawn.
#include <climits>
#include <cstring>
#include <deque>
#include <string>

#include "database/database_public.h"
#include "effects/effects_public.h"

fx_least_log_t fx_leastLog;

namespace {
struct LeastEffect {
  std::string name;
  fx_t def{};
};
// Stable addresses: a definition lives as long as the process, as registered effects do.
std::deque<LeastEffect> &LeastEffects() {
  static std::deque<LeastEffect> effects;
  return effects;
}
std::deque<std::string> &Refused() {
  static std::deque<std::string> refused;
  return refused;
}
}  // namespace

void FX_LeastRefuseEffect(const char *name) { Refused().emplace_back(name); }

void FX_LeastAcceptAllEffects() { Refused().clear(); }

const fx_t *FX_RegisterEffect(const char *name) {
  if (!name || !name[0]) return nullptr;
  if (Dvar_GetBoolByName("useFastFile")) return DB_FindXAssetHeader(ASSET_TYPE_FX, name, true, -1).fx;
  for (const std::string &refused : Refused())
    if (!I_stricmp(refused.c_str(), name)) return nullptr;
  for (LeastEffect &effect : LeastEffects())
    if (!I_stricmp(effect.name.c_str(), name)) return &effect.def;
  LeastEffect &effect = LeastEffects().emplace_back();
  effect.name = name;
  effect.def.name = effect.name.c_str();
  return &effect.def;
}

const char *FX_GetEffectName(const fx_t *def) { return def && def->name ? def->name : ""; }

void FX_PlayOrientedEffect(int, const fx_t *def, int time, const float *origin, const float (*axis)[3]) {
  // Held at the int's end: the server's events play effects for as long as the client runs, and a
  // wrapped count would name a slot before the log.
  const int at = fx_leastLog.count;
  if (at < INT_MAX) ++fx_leastLog.count;
  if (at >= FX_LEAST_MAX_PLAYS) return;
  fx_least_play_t &play = fx_leastLog.plays[at];
  play.def = def;
  play.time = time;
  memcpy(play.origin, origin, sizeof(play.origin));
  memcpy(play.axis, axis, sizeof(play.axis));
}

void FX_PlayBoltedEffect(int localClientNum, const fx_t *def, int time, int entityNum, int boneIndex) {
  const float origin[3] = {0, 0, 0};
  const float axis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const int at = fx_leastLog.count;
  FX_PlayOrientedEffect(localClientNum, def, time, origin, axis);
  if (at < FX_LEAST_MAX_PLAYS) {
    fx_leastLog.plays[at].boltEntity = entityNum;
    fx_leastLog.plays[at].boltBone = boneIndex;
  }
}

fx_least_kills_t fx_leastKills;

void FX_KillEffectDef(int, const fx_t *def) {
  if (fx_leastKills.count < FX_LEAST_MAX_KILLS) fx_leastKills.defs[fx_leastKills.count] = def;
  if (fx_leastKills.count < INT_MAX) ++fx_leastKills.count;
}

fx_least_lists_t fx_leastLists[FX_LEAST_LOCAL_CLIENTS];

void FX_AddBeam(int localClientNum, const fx_beam_t *beam) {
  fx_least_lists_t &lists = fx_leastLists[localClientNum];
  if (lists.beamCount >= FX_MAX_BEAMS) return;
  lists.beams[lists.beamCount++] = *beam;
}

void FX_AddLaserLight(int localClientNum, const fx_laser_light_t *light) {
  fx_least_lists_t &lists = fx_leastLists[localClientNum];
  if (lists.laserLightCount >= FX_MAX_LASER_LIGHTS) return;
  lists.laserLights[lists.laserLightCount++] = *light;
}

void FX_ClearBeamLists(int localClientNum) {
  fx_leastLists[localClientNum].beamCount = 0;
  fx_leastLists[localClientNum].laserLightCount = 0;
}
