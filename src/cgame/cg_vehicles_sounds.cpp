// What a vehicle sounds like each frame: the engine's two-gear pitch and its load cross-fade, a
// tank's hull damage, tread grind and track clacks, the turrets' rotation loops and overheat, the
// speed boost and the burning hull.
#include <cmath>
#include <cstdio>

#include "cgame/cg_events.h"
#include "cgame/cg_vehicles.h"
#include "database/database_public.h"
#include "sound/sound_public.h"

namespace {

// Works out, for one vehicle and one frame, which sounds play, where and how loud, and sends them
// through one helper that clamps, logs and starts them. The inputs are bits packed into the entity
// state, the vehicle's definition and the client's own record of the vehicle. That record carries
// state between frames: flags keep one-shot sounds from repeating, and a distance counter for each
// track times the clacks. The engine loops need a current rider, a tank's hull and track sounds
// need the occupied flag, and the burning loop needs neither.
constexpr float MPH_PER_UNIT = 0.05681818f;
// A tenth of the mph factor: 176 units a second is 10 mph and gives a speed factor of 1.
constexpr float SPEED_FACTOR_PER_UNIT = 0.005681818f;


// Six bits hold the fraction, so 63 reads as 1, 0 as 0 and 31 as about 0.49.
float Bits6(int word, int shift) { return static_cast<float>((word >> shift) & 63) / 63.0f; }

// Plays (or, for a loop, keeps) an alias at a point with a volume; pitch is what the engine asks
// for, kept with the request for the channel's pitch once the sound system takes one.
void Play(int localClientNum, int entityNum, const char *name, const float *origin, float volume, float pitch) {
  if (!name || !name[0]) return;
  const int entity = CG_SoundEntityNum(localClientNum, entityNum);
  const snd_alias_t *alias = SND_FindAlias(name, entityNum);
  volume = FloatClamp(volume, 0.0f, 1.0f);
  pitch = FloatClamp(pitch, 0.1f, 2.0f);
  // Dropping the older half before the push keeps the log at 4096 entries or fewer. The request is
  // logged ahead of the alias test, so names that resolve to nothing appear too, with volume and
  // pitch already clamped.
  if (cg_vehicleSoundCalls.size() >= 4096)
    cg_vehicleSoundCalls.erase(cg_vehicleSoundCalls.begin(), cg_vehicleSoundCalls.begin() + 2048);
  cg_vehicle_sound_call_t call{entity, name, {origin[0], origin[1], origin[2]}, volume, pitch};
  cg_vehicleSoundCalls.push_back(call);
  if (!alias) return;
  const int handle = SND_PlaySoundAliasEx(alias, entity, 0, origin);
  // A negative handle means there is no playing channel to give a subtitle or a volume.
  if (handle < 0) return;
  SND_AddPlaybackSubtitle(alias, handle);
  SND_SetSoundVolume(handle, volume);
}

const weapon_def_t *WeaponOf(int weapon) {
  // Weapon 0 counts as no weapon even where the index check accepts it.
  return BG_IsWeaponIndexValid(weapon) && weapon > 0 ? BG_GetWeaponDef(weapon) : nullptr;
}

const char *AliasName(snd_alias_list_t *list) { return list && list->aliasName ? list->aliasName : ""; }

// One turret's input for a frame, so that the main gun and the first gunner run through the same
// code. left, right, up and down are distances from zero to the limits, not signed angles;
// startedFlag is the soundFlags bit that latches this seat's overheat sound.
struct seat_sound_t {
  int seat;
  const weapon_def_t *weapon;
  float yaw, pitch;
  float left, right, up, down;
  bool turnYaw, turnPitch, overheating;
  uint32_t startedFlag;
};

// Keeps the rotation loop going while a turn bit is set and plays the overheat sound once per
// overheat. The latch is set in the first hot frame and cleared in the first cool one that gets
// past the early return, so a later overheat is heard again. cv must not be null.
void SeatSounds(int localClientNum, centity_t *cent, cg_client_vehicle_t *cv, const seat_sound_t &s, bool localOccupant) {
  if (!s.weapon) return;
  const bool started = (cv->soundFlags & s.startedFlag) != 0;
  // Leaves when neither axis turns and the latch already agrees with the heat.
  if (!s.turnYaw && !s.turnPitch && s.overheating == started) return;
  if (s.turnYaw || s.turnPitch) {
    // The low side goes first: yaw runs from minus right to left and pitch from minus up to down,
    // so positive means left and down.
    const float yawFactor = s.turnYaw ? std::fmin(CG_TurretRotateFade(s.yaw, s.right, s.left), 1.0f) : 0.0f;
    const float pitchFactor = s.turnPitch ? std::fmin(CG_TurretRotateFade(s.pitch, s.up, s.down), 1.0f) : 0.0f;
    // The louder axis sets the volume, so a gun held at its pitch limit is still heard in full
    // while its yaw turns freely.
    Play(localClientNum, cent->nextState.number,
         AliasName(localOccupant ? s.weapon->rotateLoopSoundPlayer : s.weapon->rotateLoopSound), cent->pose.origin,
         std::fmax(yawFactor, pitchFactor), 1.0f);
  }
  if (s.overheating && !started) {
    Play(localClientNum, cent->nextState.number,
         AliasName(localOccupant ? s.weapon->overheatSoundPlayer : s.weapon->overheatSound), cent->pose.origin, 1.0f,
         1.0f);
    const fx_t *effect = localOccupant ? s.weapon->viewLastShotEjectEffect : s.weapon->worldLastShotEjectEffect;
    if (effect) CG_PlayFxOnEntityTag(localClientNum, effect, cent->nextState.number, 0, 0);
    cv->soundFlags |= s.startedFlag;
  } else if (!s.overheating) {
    cv->soundFlags &= ~s.startedFlag;
  }
}

}  // namespace

std::vector<cg_vehicle_sound_call_t> cg_vehicleSoundCalls;

// Linear within each gear. With the change at 20 mph and gear 1 from 1000 to 3000 RPM, 10 mph
// gives 2000, and exactly 20 mph starts at gear 2's minimum. Past maxSpeedMph the second line
// simply runs on.
float CG_VehicleEngineRPM(const cg_vehicle_client_def_t &def, float mph, bool idle) {
  if (idle) return def.idleRPMs;
  if (mph < def.gearChangeMPH) {
    if (def.gearChangeMPH == 0.0f) return def.gear1MinRPMs;
    return def.gear1MinRPMs + (def.gear1MaxRPMs - def.gear1MinRPMs) / def.gearChangeMPH * mph;
  }
  const float span = def.maxSpeedMph - def.gearChangeMPH;
  // Without this a top speed equal to the gear change would divide by zero.
  if (span == 0.0f) return def.gear2MinRPMs;
  return def.gear2MinRPMs + (def.gear2MaxRPMs - def.gear2MinRPMs) / span * (mph - def.gearChangeMPH);
}

float CG_VehicleClackOmitChance(const cg_vehicle_client_def_t &def, float damage) {
  if (damage <= def.clacksCurveDamageStart) return 0.0f;
  if (damage >= def.clacksCurveDamageEnd) return def.clacksCurveMaxOmitted;
  const float slope = def.clacksCurveMaxOmitted / (def.clacksCurveDamageEnd - def.clacksCurveDamageStart);
  return slope * (damage - def.clacksCurveDamageStart);
}

// The values are ranked for the caller, which takes the highest among a side's wheels: one hard
// surface outweighs the soft ones, and -1 remains only if each wheel reports surface 0.
int CG_SurfaceClackHardness(int surfType) {
  switch (surfType) {
    case 0:
      return -1;
    case 2: case 5: case 9: case 11: case 12: case 13: case 16: case 17: case 21: case 22: case 23: case 24: case 28:
      return 1;
    default:
      return 0;
  }
}

// Both limits are given as distances from zero. An angle of -40 with low 42 and high 45 is 2
// degrees from its limit and gives about 0.67; past a limit the result is 0, not negative.
float CG_TurretRotateFade(float angle, float low, float high) {
  // Full inside the limits by more than 3 degrees, fading to 0 at the nearer limit.
  const float toNearer = std::fmin(angle + low, high - angle);
  if (toNearer > 3.0f) return 1.0f;
  return std::fmax(toNearer, 0.0f) / 3.0f;
}

// cv may be null. Speed then comes from the entity's trajectory, and the tank, boost and turret
// sounds are left out.
void CG_VehicleSounds(int localClientNum, centity_t *cent) {
  cgame_glob_t &cg = cgArray[localClientNum];
  const entity_state_t &es = cent->nextState;
  const cg_vehicle_def_t *vd = CG_ClientVehicleDef(localClientNum, &es);
  if (!vd) return;
  const cg_vehicle_client_def_t &d = vd->cl;
  cg_client_vehicle_t *cv = CG_GetClientVehicle(localClientNum, es.number);
  // time2 is packed: bits 0 to 5 hull health, 6 to 11 the left tread, 12 to 17 the right, 20 to 23
  // the turning of the two turrets and 24 and 25 their overheating.
  const float health = Bits6(es.time2, 0);
  const float damage = 1.0f - health;
  const int self = cg.predictedPlayerState.clientNum;
  const cg_client_info_t *own = self >= 0 && self < MAX_CLIENTS ? &cg.animScriptData.clientInfo[self] : nullptr;
  const bool localRider = own && own->attachedVehEntNum == es.number;
  bool occupied = false;
  for (const cg_client_info_t &ci : cg.animScriptData.clientInfo) occupied = occupied || ci.attachedVehEntNum == es.number;
  // Set here but cleared further down only when the vehicle is both empty and at a standstill, so
  // a tank left rolling keeps its track sounds.
  if (occupied && cv) cv->soundFlags |= CG_VEH_SND_OCCUPIED;

  const float speed = cv ? std::fabs(cv->speed) : Vec3Length(cent->currentState.lerp.pos.trDelta);
  const float mph = speed * MPH_PER_UNIT;
  const float speedFactor = speed * SPEED_FACTOR_PER_UNIT;
  if (occupied) {
    const float throttle = cv ? std::fabs(cv->throttle) : 0.0f;
    // Idle is judged by the throttle alone, so a coasting vehicle gets idleRPMs whatever its
    // speed. Without a record it does not count as idle.
    const float rpm = CG_VehicleEngineRPM(d, mph, cv && cv->throttle == 0.0f);
    // 3000 RPM against a natural 2000 gives a pitch of 1.5; a natural RPM of 0 would divide by
    // zero and falls back to 1.
    const float pitch = d.engineModLoopNaturalRPMs != 0.0f ? rpm / d.engineModLoopNaturalRPMs : 1.0f;
    // Load is the throttle not yet matched by speed, plus damage. Full throttle at 88 units a
    // second, undamaged and with a load scale of 1, gives 0.5.
    const float load = FloatClamp((throttle - speedFactor) * d.engineModLoopCrossfadeLoadScale +
                                      d.engineModLoopCrossfadeDamageScale * damage,
                                  0.0f, 1.0f);
    // Cosine and sine weights have squares that sum to 1: at load 0.5 both are about 0.71, so the
    // loudness does not dip midway.
    const float a = load * static_cast<float>(M_PI) / 2.0f;
    const float idleWeight = FloatClamp(std::cos(a), 0.0f, 1.0f);
    const float loadWeight = FloatClamp(std::sin(a), 0.0f, 1.0f);
    Play(localClientNum, es.number, localRider ? d.engineModLoopSndPlyr : d.engineModLoopSnd, cent->pose.origin,
         d.engineModLoopAttenuation * idleWeight, pitch);
    Play(localClientNum, es.number, localRider ? d.engineModLoopLoadSndPlyr : d.engineModLoopLoadSnd, cent->pose.origin,
         d.engineModLoopAttenuation * loadWeight, pitch);
  }

  if (vd->def.type == VEH_TANK && cv && (cv->soundFlags & CG_VEH_SND_OCCUPIED)) {
    float axis[3][3];
    AnglesToAxis(cent->pose.angles, axis);
    // The axis' second row points left.
    vec3_t side[2];
    for (int i = 0; i < 3; ++i) {
      side[0][i] = cent->pose.origin[i] + axis[1][i] * 35.0f;
      side[1][i] = cent->pose.origin[i] - axis[1][i] * 35.0f;
    }
    // Silent without damage or without speed: damage 0.5 at 176 units a second gives 0.5.
    const float bodyVolume = FloatClamp(damage * speedFactor, 0.0f, 1.0f);
    Play(localClientNum, es.number, d.tankBodyDmgLeftSnd, side[0], bodyVolume, 1.0f);
    Play(localClientNum, es.number, d.tankBodyDmgRightSnd, side[1], bodyVolume, 1.0f);
    const float grindVolume = FloatClamp(d.treadGrindAttenuation * speedFactor, 0.0f, 1.0f);
    const float treadHealth[2] = {Bits6(es.time2, 6), Bits6(es.time2, 12)};
    Play(localClientNum, es.number,
         treadHealth[0] < d.treadDamageLoopHealthRatio ? d.tankGrindLeftDmgSnd : d.tankGrindLeftSnd, side[0],
         grindVolume, 1.0f);
    Play(localClientNum, es.number,
         treadHealth[1] < d.treadDamageLoopHealthRatio ? d.tankGrindRightDmgSnd : d.tankGrindRightSnd, side[1],
         grindVolume, 1.0f);
    const cg_vehicle_record_t *record = CG_GetVehicleRecord(localClientNum, cent);
    const float dt = static_cast<float>(cg.frametime) * 0.001f;
    const float turn = cv->angularVelocity[2];
    static const int kSideWheels[2][3] = {{0, 4, 2}, {1, 5, 3}};
    // The track length divides below and so must be positive; the record supplies the wheels'
    // surfaces.
    for (int s = 0; s < 2 && record && d.trackLengthInches > 0; ++s) {
      const float sideFactor = s == 0 ? -1.0f : 1.0f;
      int &counter = cv->clackCounter[s];
      // Distance this track has rolled: the vehicle's travel plus its share of the turn, opposite
      // for the two sides. A turn rate of 10 over 0.05 s adds 24 on the right and takes 24 off on
      // the left. speed is an absolute value, so reversing counts upward too.
      const double grown = static_cast<double>(counter) + sideFactor * turn * dt * 48.0f + dt * speed;
      // Tested before the cast, since converting a NaN or a value beyond the int's range is
      // undefined.
      if (!std::isfinite(grown) || std::fabs(grown) > 1e9) continue;
      const int next = static_cast<int>(grown);
      // Compares whole laps: with a length of 100, going from 95 to 103 is a clack and the counter
      // restarts at 3, while 95 to 99 is none. Several laps in one frame still make one clack.
      const bool lap = next / d.trackLengthInches != counter / d.trackLengthInches;
      counter = next;
      if (!lap) continue;
      counter %= d.trackLengthInches;
      int hardness = -1;
      for (int w : kSideWheels[s]) hardness = std::max(hardness, CG_SurfaceClackHardness(record->wheelSurfType[w]));
      if (hardness < 0) continue;
      const char *field = hardness ? d.wheelMtrlSndHard : d.wheelMtrlSndSoft;
      const int count = hardness ? d.numWheelMtrlSndHard : d.numWheelMtrlSndSoft;
      char name[80];
      // A count of 4 appends a number from 1 to 4 to the field; without a count the field itself
      // is the alias name.
      if (count > 0)
        snprintf(name, sizeof(name), "%s%d", field, 1 + CG_VehicleRandom() % count);
      else
        snprintf(name, sizeof(name), "%s", field);
      const float omit = CG_VehicleClackOmitChance(d, damage);
      // Steps from 0.00 to 1.00: an omit chance of 0 drops nothing, 0.25 about one clack in four.
      const float r = static_cast<float>(CG_VehicleRandom() % 101) * 0.01f;
      if (r >= omit) Play(localClientNum, es.number, name, side[s], 1.0f, 1.0f);
    }
  }

  if (speed == 0.0f && !occupied && cv) cv->soundFlags &= ~CG_VEH_SND_OCCUPIED;

  if (cv) {
    // Heard in the frame the boost begins. The flag then follows boostActive, so the next boost
    // sounds again.
    if (cv->boostActive && !(cv->soundFlags & CG_VEH_SND_BOOST))
      Play(localClientNum, es.number, localRider ? d.tankBoostPerkSndPlyr : d.tankBoostPerkSnd, cent->pose.origin, 1.0f,
           1.0f);
    if (cv->boostActive)
      cv->soundFlags |= CG_VEH_SND_BOOST;
    else
      cv->soundFlags &= ~CG_VEH_SND_BOOST;

    const auto &u = cent->currentState.lerp.u.vehicle;
    seat_sound_t seats[2] = {};
    seats[0] = {0, WeaponOf(es.weapon), u.gunYaw, u.gunPitch, d.turretHorizSpanLeft, d.turretHorizSpanRight,
                d.turretVertSpanUp, d.turretVertSpanDown, (es.time2 & (1 << 20)) != 0, (es.time2 & (1 << 21)) != 0,
                (es.time2 & (1 << 24)) != 0, CG_VEH_SND_MAIN_OVERHEAT};
    const weapon_def_t *gunner = d.gunnerWeapon[0][0] ? WeaponOf(BG_FindWeaponIndexForName(d.gunnerWeapon[0])) : nullptr;
    seats[1] = {1, gunner, u.gunnerAngles[0].yaw, u.gunnerAngles[0].pitch,
                gunner ? gunner->leftArc : 0.0f, gunner ? gunner->rightArc : 0.0f, gunner ? gunner->topArc : 0.0f,
                gunner ? gunner->bottomArc : 0.0f, (es.time2 & (1 << 22)) != 0, (es.time2 & (1 << 23)) != 0,
                (es.time2 & (1 << 25)) != 0, CG_VEH_SND_GUNNER_OVERHEAT};
    for (seat_sound_t &s : seats) {
      // own is read only if localRider holds, which already implies that it is not null.
      const bool localOccupant = localRider && own->attachedVehSeat == s.seat;
      // A local gunner hears his own weapon's heat; the driver's main gun follows the vehicle's bit.
      if (localOccupant && s.seat == 1 && s.weapon && s.weapon->overheatIndex >= 0 && s.weapon->overheatIndex < MAX_WEAPONS)
        s.overheating = cg.predictedPlayerState.overheat[s.weapon->overheatIndex] != 0;
      SeatSounds(localClientNum, cent, cv, s, localOccupant);
    }
  }

  // Applies to empty wrecks too. In the packed scale 31 of 63 burns and 32 does not.
  if (health < 0.5f)
    Play(localClientNum, es.number, localRider ? "tank_burning_1p_loop" : "tank_burning_3p_loop", cent->pose.origin, 1.0f,
         1.0f);
}

// The engine's shared generator, as the server's vehicle code draws from it.
int CG_VehicleRandom() {
  // Callers treat the result as 0 to 32767 and scale it by 32768. The seed is shared, so each
  // extra draw shifts what later callers get.
  com_randomSeed = com_randomSeed * 214013u + 2531011u;
  return static_cast<int>(com_randomSeed >> 17);
}
