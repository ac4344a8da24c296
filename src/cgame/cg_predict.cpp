// Prediction of the local player: the newest snapshot's player state moved by every user command
// the server has not yet run, through the same movement code the server runs; the prediction error
// and its decay, view-height smoothing after steps, the tank seats' pitch limits, damage feedback and
// the player-state events.
#include <climits>
#include <cmath>
#include <cstring>

#include "cgame/cg_frame.h"
#include "cgame/cg_vehicles.h"
#include "cgame/cg_view.h"
#include "cgame/cg_weapons.h"
#include "cgame/hud/hud_public.h"
#include "ui/ui_public.h"

// Every function here indexes these arrays directly by localClientNum, so a caller's number must
// lie in 0 .. CG_MAX_LOCAL_CLIENTS - 1. The frame state lasts between frames: the kept velocities,
// the error time, the step smoothing and the damage kick are all read again on later frames.
cg_frame_state_t cgFrameArray[CG_MAX_LOCAL_CLIENTS];
// Holds the client's last move after the replay ends, which is where ViewHeightSmoothing finds the
// height and time of the last step.
player_move_t cg_pmoves[CG_MAX_LOCAL_CLIENTS];

namespace {
constexpr int OTHERFLAG_FOLLOW = 0x2;
constexpr int OTHERFLAG_ACTIVE = 0x4;
constexpr int PMF_STANCE_RESET = 0x400;
constexpr int CMD_WINDOW = 127;  // commands n - 127 .. n: the client's ring of 128
// A replayed origin this close to the old one, in world units, is not counted as a prediction
// error.
constexpr float MISS_EPSILON = 0.1f;
constexpr int EF_ITEM_HIDDEN = 0x20;

float DvarFloat(const char *name, float fallback) { return CG_DvarFloat(name, fallback); }
int DvarInt(const char *name) { return CG_DvarInt(name, 0); }
bool DvarOn(const dvar_t *d) { return d && d->current.enabled; }

// Interpolates degrees along the shorter arc. From 350 to 10, d starts as -0.944, the floor term
// is -1, and d becomes 0.056 of a turn, or +20 degrees; at f = 0.5 the result is 360. The result
// is not wrapped back into one turn.
float ShortestLerp(float from, float to, float f) {
  float d = (to - from) / 360.0f;
  d -= std::floor(d + 0.5f);
  return from + d * f * 360.0f;
}

// Whether the server put another event into a slot the client had predicted.
bool SlotChanged(const player_state_t *a, const player_state_t *b, int slot) { return a->events[slot] != b->events[slot]; }

// One table of a seat: (pitch limit, yaw) pairs, yaw rising from 0 to 360.
struct seat_pair_t {
  float limit;
  float yaw;
};
// Each table starts at yaw 0 and ends at yaw 360 with the same limit, so the limit does not jump
// when the view crosses the front. Yaws must keep rising, because SeatLimit stops at the first
// pair beyond w.
constexpr seat_pair_t kT34Gunner[] = {{25, 0}, {50, 90}, {45, 130}, {26, 180}, {22, 215}, {24, 242}, {22, 295}, {25, 360}};
constexpr seat_pair_t kPanzerGunner[] = {{25, 0},   {24, 27},  {34, 65},  {41, 90}, {45, 150},
                                         {40, 220}, {34, 270}, {23, 330}, {25, 360}};
constexpr seat_pair_t kT34Driver[] = {{27, 0},   {22, 45},  {30, 90},  {4, 155}, {5, 180},
                                      {4, 205},  {30, 270}, {22, 315}, {27, 360}};
constexpr seat_pair_t kPanzerDriver[] = {{17, 0}, {13, 25}, {22, 90}, {8, 165}, {8, 205}, {22, 270}, {13, 335}, {17, 360}};

// Eases between two pairs with a half sine wave, so the limit levels off at each pair instead of
// changing slope sharply. In kT34Gunner, w = 45 lies halfway between (25, 0) and (50, 90): a is 0,
// the weight is 0.5 and the limit is 37.5.
template <size_t N>
float SeatLimit(const seat_pair_t (&table)[N], float w) {
  for (size_t k = 1; k < N; ++k) {
    // A w equal to a pair's yaw moves on to the next segment and yields that pair's own limit, as
    // the weight there is 0.
    if (table[k].yaw <= w) continue;
    const float a = (w - table[k - 1].yaw) / (table[k].yaw - table[k - 1].yaw) * static_cast<float>(M_PI) -
                    static_cast<float>(M_PI) * 0.5f;
    return table[k - 1].limit + (std::sin(a) + 1.0f) * 0.5f * (table[k].limit - table[k - 1].limit);
  }
  return table[N - 1].limit;
}

// Yaw in [0, 360): 360 itself is 0, so the last pair always brackets it.
float Yaw360(float yaw) {
  // fmod keeps the sign of its argument, so -30 stays -30 and needs the added turn to become 330.
  float w = std::fmod(yaw, 360.0f);
  if (w < 0.0f) w += 360.0f;
  // A tiny negative remainder plus 360 can round to exactly 360 in float, which this turns into 0.
  if (w >= 360.0f) w -= 360.0f;
  return w;
}

// Collects recent steps into one view offset that later steps add to. With a period of 100 ms, an
// 8 unit step followed 50 ms later by another leaves 4 of the first, so viewZSmooth becomes 12,
// still under the default maximum of 16.
void ViewHeightSmoothing(int localClientNum, const player_move_t *pm) {
  cgame_glob_t &cg = cgArray[localClientNum];
  cg_frame_state_t &fs = cgFrameArray[localClientNum];
  const float period = DvarFloat("cg_viewZSmoothingTime", 0.1f) * 1000.0f;
  const float s = pm->stepHeight;
  const int t = pm->stepTime;
  const int pmType = cg.nextSnap->ps.pm_type;
  // The replay can run the same command again on later frames, so a step whose time equals
  // stepViewTime has been counted already and must not be added twice.
  if (s != 0.0f && t != fs.stepViewTime && !cg.playerStateReset && (pmType == 0 || pmType == 2 || pmType == 3) &&
      std::fabs(s) >= DvarFloat("cg_viewZSmoothingMin", 1.0f)) {
    float remaining = 0.0f;
    // A step older than the stored one gives a negative value and carries nothing over. A period
    // of zero also fails the test below, so the division is not reached.
    const int since = HeldInt(int64_t{t} - fs.stepViewTime);
    if (static_cast<float>(HeldInt(int64_t{cg.time} - fs.stepViewTime)) < period && since >= 0 &&
        static_cast<float>(since) < period)
      remaining = fs.viewZSmooth * (1.0f - static_cast<float>(since) / period);
    const float most = DvarFloat("cg_viewZSmoothingMax", 16.0f);
    fs.viewZSmooth = FloatClamp(remaining + s, -most, most);
    fs.stepViewTime = t;
    return;
  }
  // Without a new step, the offset is dropped once the period has fully passed.
  if (static_cast<float>(HeldInt(int64_t{cg.time} - fs.stepViewTime)) > period) fs.viewZSmooth = 0.0f;
}

// The smoothed velocity this client's own moves had at a command time, none when no kept move
// ended there (before the first prediction, or a time the server's clamps made).
const float *KeptOldVelocity(const cg_frame_state_t &fs, int commandTime) {
  for (const auto &kept : fs.keptOldVelocities)
    if (kept.commandTime == commandTime) return kept.oldVelocity;
  return nullptr;
}

// A state taken over holds the only smoothed velocity known until moves are predicted from it.
void StartKeptOldVelocities(cg_frame_state_t &fs, const player_state_t &ps) {
  // INT_MIN marks an entry as empty. Entries left from the former state could otherwise match a
  // command time of the new one and supply a velocity that does not belong to it.
  for (auto &kept : fs.keptOldVelocities) kept = {INT_MIN, {0.0f, 0.0f}};
  fs.keptOldVelocities[0].commandTime = ps.commandTime;
  Vec2Copy(ps.oldVelocity, fs.keptOldVelocities[0].oldVelocity);
}

// One command through the shared movement code, with the client's trace mask.
void MoveOne(int localClientNum, player_state_t *ps, const usercmd_t *cmd, const usercmd_t *oldcmd, bool spectating) {
  player_move_t *pm = &cg_pmoves[localClientNum];
  BG_SetupPlayerMove(pm, ps, cmd, oldcmd, BG_SIDE_CLIENT, localClientNum);
  // The mask follows the state's own pm_type before this move, so a replay that changes the type
  // uses the new mask from the next command on.
  pm->traceMask = ps->pm_type >= PM_DEAD ? MASK_DEADSOLID : MASK_PLAYERSOLID;
  // Clears bits 0x02018000 and sets 0x800 on whichever of the two masks was chosen.
  if (spectating) pm->traceMask = (pm->traceMask & 0xFDFE7FFF) | 0x800;
  BG_PlayerMove(pm);
}

// Looking through a scope the view strays once by a random amount in the weapon's range, in a
// random direction; the choice holds until the scope is lowered.
void ChooseScopeSway(int localClientNum) {
  const cgame_glob_t &cg = cgArray[localClientNum];
  cg_frame_state_t &fs = cgFrameArray[localClientNum];
  float fraction = 0.0f;
  // Lowering the scope or losing the active flag clears the choice, so the next time the scope is
  // raised a new sway is drawn.
  if (!(cg.nextSnap->ps.otherFlags & OTHERFLAG_ACTIVE) || !CG_IsScopeOverlayActive(localClientNum, &fraction)) {
    fs.swayChosen = 0;
    return;
  }
  const int weapon = cg.predictedPlayerState.weapon;
  // Once chosen, the sway stays even if this runs every frame. The weapon number has to fit both
  // the loaded count and MAX_WEAPONS before its definition is fetched.
  if (fs.swayChosen || weapon <= 0 || weapon > bg_numWeapons || weapon >= MAX_WEAPONS) return;
  const weapon_def_t *def = BG_GetWeaponDef(weapon);
  if (!def || def->adsViewErrorMax == 0.0f) return;
  // A draw of 16384 is the fraction 0.5: with errors from 1 to 3 the magnitude is 2. The same draw
  // for the direction gives pi, so the offset would be (-2, 0).
  const float magnitude = def->adsViewErrorMin + static_cast<float>(Com_Rand()) / 32768.0f *
                                                     (def->adsViewErrorMax - def->adsViewErrorMin);
  const float direction = static_cast<float>(Com_Rand()) / 32768.0f * 2.0f * static_cast<float>(M_PI);
  fs.swayOffset[0] = magnitude * std::cos(direction);
  fs.swayOffset[1] = magnitude * std::sin(direction);
  fs.swayChosen = 1;
}

// Restarts from the newest snapshot on each call and replays the later commands on top, so an old
// mistake cannot build up. The previous prediction is kept aside to measure the error, to supply
// view angles and smoothed velocity, and to find which events are new.
void PredictInternal(int localClientNum) {
  cgame_glob_t &cg = cgArray[localClientNum];
  cg_frame_state_t &fs = cgFrameArray[localClientNum];
  const int showmiss = DvarInt("cg_showmiss");
  // The view is someone else's or recorded, so the angles too come from the snapshots and not from
  // the local commands.
  if (cg.demoPlayback || (cg.nextSnap->ps.otherFlags & OTHERFLAG_FOLLOW)) {
    CG_InterpolatePlayerState(0, localClientNum);
    return;
  }
  // Movement is only interpolated here, but the view still turns with the newest command, hence
  // the 1.
  if (DvarOn(cg_nopredict) || DvarOn(g_synchronousClients)) {
    CG_InterpolatePlayerState(1, localClientNum);
    return;
  }
  player_move_t *pm = &cg_pmoves[localClientNum];
  const int n = CL_GetCurrentCmdNumber(localClientNum);
  usercmd_t cmd, oldcmd, latest;
  // The oldest command of the window must still be available. If it is not, the return leaves the
  // last predicted state as it was.
  if (!CL_GetUserCmd(localClientNum, n - CMD_WINDOW, &cmd)) {
    if (showmiss) Com_Printf(CON_CHANNEL_PLAYERWEAP, "exceeded PACKET_BACKUP on commands\n");
    return;
  }
  // The old state lives for this call only: a copy on the stack, never allocated.
  player_state_t old = cg.predictedPlayerState;
  // The newest command sets the upper time bound of the replay and supplies the view yaw for the
  // tank seats' pitch limit.
  CL_GetUserCmd(localClientNum, n, &latest);
  player_state_t &ps = cg.predictedPlayerState;
  ps = cg.nextSnap->ps;
  // The replay starts at the snapshot's command time, so it takes the smoothed velocity this client's
  // moves had there: the old prediction's stood later, and its moves since would count twice (the
  // inertia clamp then cuts long commands' acceleration where the server's did not, or the reverse).
  const float *kept = KeptOldVelocity(fs, ps.commandTime);
  Vec2Copy(kept ? kept : old.oldVelocity, ps.oldVelocity);
  // A leaning occupant of seats 0 to 4 keeps the view angles of the last prediction instead of the
  // snapshot's.
  if ((ps.eFlags & EF_VEHICLE) && ps.vehiclePos >= 0 && ps.vehiclePos <= 4 && ps.leanf > 0.0f)
    Vec3Copy(old.viewangles, ps.viewangles);
  // A driver of a vehicle the client moves itself sits where that vehicle's physics puts it.
  if ((ps.eFlags & EF_VEHICLE) && ps.vehiclePos == 0) {
    const cg_client_vehicle_t *driven = CG_GetClientVehicle(localClientNum, ps.viewlocked_entNum);
    float hull[3];
    if (driven && driven->local && driven->hasBody) VehicleCl_GetPose(driven, ps.origin, hull);
  }
  float turned[3] = {};
  // Carries the player along with a mover underfoot between the snapshot's time and the physics
  // time. It comes after the vehicle pose, which may have replaced the origin.
  CG_AdjustPositionForMover(localClientNum, ps.origin, ps.groundEntityNum, cg.physicsTime, cg.nextSnap->serverTime,
                            ps.origin, turned);
  // Must precede the replay, so that the moves below run with the clamp worked out for the newest
  // command.
  CG_UpdateVehicleViewClamp(localClientNum, &ps, &latest);

  bool moved = false;
  // The server has already run the newest command, so there is nothing to replay and the view
  // keeps its predicted angles.
  if (cg.nextSnap->ps.commandTime >= latest.serverTime) {
    Vec3Copy(old.viewangles, ps.viewangles);
  } else {
    for (int c = n - CMD_WINDOW; c <= n; ++c) {
      if (!CL_GetUserCmd(localClientNum, c, &cmd)) continue;
      // ps.commandTime advances with the moves, so this drops both what the server has run and a
      // command that repeats a time. With a snapshot at 1000 and commands at 980, 1000, 1020 and
      // 1040, only the last two are run.
      if (cmd.serverTime <= ps.commandTime || cmd.serverTime > latest.serverTime) continue;
      if (!CL_GetUserCmd(localClientNum, c - 1, &oldcmd)) continue;
      // The replay has reached the moment where the last prediction ended, so the two states
      // describe the same time and can be compared. If the old one ended at 1020, this happens
      // just before the command for 1040 is run.
      if (ps.commandTime == old.commandTime) {
        float adjusted[3];
        float yaw[3] = {};
        // The old origin belongs to the previous frame, so the replayed one is adjusted for the
        // mover's motion between the two frames. Otherwise riding a mover would look like a
        // prediction error.
        CG_AdjustPositionForMover(localClientNum, ps.origin, ps.groundEntityNum, cg.time, cg.oldTime, adjusted, yaw);
        // Added before delta_angles is saved below, so the seat handling after the move does not
        // take the mover's turn for its own.
        ps.delta_angles[1] += yaw[1];
        if (showmiss && memcmp(adjusted, old.origin, sizeof(adjusted)))
          Com_PrintError(CON_CHANNEL_PLAYERWEAP, "prediction error\n");
        float d[3];
        // Old minus new: adding this vector to the new origin gives back the old one, which lets
        // the view start where it was.
        Vec3Sub(old.origin, adjusted, d);
        const float length = Vec3Length(d);
        if (length > MISS_EPSILON) {
          if (showmiss) Com_Printf(CON_CHANNEL_PLAYERWEAP, "Prediction miss: %f\n", length);
          CG_AddPredictionError(localClientNum, d);
        }
      }
      float deltaAngles[3];
      Vec3Copy(ps.delta_angles, deltaAngles);
      // Spectating is judged by the snapshot's type, so it holds for the whole replay even if a
      // move alters ps.pm_type.
      MoveOne(localClientNum, &ps, &cmd, &oldcmd, cg.nextSnap->ps.pm_type == PM_SPECTATOR);
      // The mask works as a ring index only while CG_KEPT_OLD_VELOCITIES is a power of two. A
      // command replayed on a later frame writes to the same entry again.
      auto &keep = fs.keptOldVelocities[c & (CG_KEPT_OLD_VELOCITIES - 1)];
      keep.commandTime = ps.commandTime;
      Vec2Copy(ps.oldVelocity, keep.oldVelocity);
      // A seat's turn moves the view with the vehicle; out of a vehicle the server keeps the move's
      // own change of delta_angles, so prediction keeps it too.
      if ((ps.eFlags & EF_VEHICLE) && ps.vehiclePos >= 0 && ps.vehiclePos <= 4) {
        float change[3];
        Vec3Sub(ps.delta_angles, deltaAngles, change);
        if (change[0] != 0.0f || change[1] != 0.0f || change[2] != 0.0f) {
          // The turn is moved out of delta_angles and into the client's view angles and the stored
          // commands. Restoring delta_angles afterwards keeps the turn from counting twice.
          CL_AddViewAngles(localClientNum, change);
          // Starts at c, although that command has just run, because the next frame may replay it
          // from a new snapshot.
          for (int k = c; k <= n; ++k) CL_AdjustUserCmdAngles(localClientNum, k, change);
        }
        Vec3Copy(deltaAngles, ps.delta_angles);
      }
      // Checked after every move, so an item passed midway through a long replay is noticed and
      // not only one at the final position.
      CG_TouchItems(localClientNum);
      moved = true;
    }
  }
  if (showmiss > 1) Com_Printf(CON_CHANNEL_PLAYERWEAP, "[%i : %i] ", latest.serverTime, cg.time);
  if (showmiss && !moved) Com_Printf(CON_CHANNEL_PLAYERWEAP, "no prediction run\n");
  // Runs once, after the whole replay, so the feedback and events come from comparing two finished
  // predictions rather than from each move.
  CG_TransitionPlayerState(&ps, localClientNum, &old);
  if (ps.pm_flags & PMF_STANCE_RESET) CL_SetStanceRequest(localClientNum, 0);
  if (!ps.cursorHint) {
    ps.cursorHintString = -1;
    ps.cursorHintEntIndex = ENTITYNUM_NONE;
  }
  // Without a move, pm still holds an earlier frame's step, so smoothing is skipped.
  if (moved) ViewHeightSmoothing(localClientNum, pm);
}
}  // namespace

// Gives the fallback both when the dvar is missing and when it has another type; an integer dvar
// is not converted.
float CG_DvarFloat(const char *name, float fallback) {
  const dvar_t *d = Dvar_FindVar(name);
  return d && d->type == DVAR_TYPE_FLOAT ? d->current.value : fallback;
}

// Accepts integer and enum dvars; a bool or float one yields the fallback.
int CG_DvarInt(const char *name, int fallback) {
  const dvar_t *d = Dvar_FindVar(name);
  return d && (d->type == DVAR_TYPE_INT || d->type == DVAR_TYPE_ENUM) ? d->current.integer : fallback;
}

// Works on the caller's state but reuses this client's cg_pmoves entry, so it overwrites the step
// data of the last predicted move.
void CG_PredictPlayerCommand(int localClientNum, player_state_t *ps, const usercmd_t *cmd, const usercmd_t *oldcmd) {
  if (localClientNum < 0 || localClientNum >= CG_MAX_LOCAL_CLIENTS) return;
  MoveOne(localClientNum, ps, cmd, oldcmd, ps->pm_type == PM_SPECTATOR);
}

// Adds a new miss to what remains of the earlier one. With a decay of 100 ms and an error of 10
// units recorded 40 ms ago, f is 0.6, so 6 units remain and a new miss of 2 along the same axis
// makes 8.
void CG_AddPredictionError(int localClientNum, const float *d) {
  cgame_glob_t &cg = cgArray[localClientNum];
  cg_frame_state_t &fs = cgFrameArray[localClientNum];
  const float decay = DvarFloat("cg_errordecay", 100.0f);
  if (decay != 0.0f) {
    float f = (decay - static_cast<float>(HeldInt(int64_t{cg.time} - fs.predictedErrorTime))) / decay;
    // An error older than the decay time would give a negative factor and push the view the
    // opposite way.
    if (f < 0.0f) f = 0.0f;
    if (f > 0.0f && DvarInt("cg_showmiss")) Com_Printf(CON_CHANNEL_PLAYERWEAP, "Double prediction decay: %f\n", f);
    Vec3Scale(cg.predictedError, f, cg.predictedError);
    Vec3Add(cg.predictedError, d, cg.predictedError);
  } else {
    // With no decay time, misses do not add up; the newest one replaces the last.
    Vec3Copy(d, cg.predictedError);
  }
  // The miss was measured against the previous frame's position, so its decay counts from that
  // frame's time.
  fs.predictedErrorTime = cg.oldTime;
}

// Runs the frame's prediction and then passes the result on: to the player's entity, the scope
// sway, the predicted entity state and the client. Those steps read predictedPlayerState, so they
// must follow PredictInternal.
void CG_PredictPlayerState(int localClientNum) {
  cgame_glob_t &cg = cgArray[localClientNum];
  cg_frame_state_t &fs = cgFrameArray[localClientNum];
  if (!cg.nextSnap) return;
  // Saved first, because the prediction overwrites aimSpreadScale.
  fs.previousAimSpread = cg.predictedPlayerState.aimSpreadScale;
  PredictInternal(localClientNum);
  player_state_t &ps = cg.predictedPlayerState;
  cg.predictedValid = 1;
  if (centity_t *cent = CG_GetClientEntity(localClientNum, ps.clientNum)) {
    Vec3Copy(ps.origin, cent->pose.origin);
    BG_EvaluateTrajectory(&cent->currentState.lerp.apos, cg.time, cent->pose.angles);
  }
  ChooseScopeSway(localClientNum);
  BG_PlayerStateToEntityState(&ps, &cg.predictedPlayerEntity, 0, BG_SIDE_CLIENT);
  cg.predictedPlayerEntity.number = ps.clientNum;
  CL_SetPredictedState(localClientNum, ps.origin, ps.velocity, ps.viewangles, ps.bobCycle, ps.movementDir,
                       CL_GetServerTime(localClientNum));
  // Comes last, once the client has been given this frame's predicted state.
  if (CL_PacketDue()) CL_WritePacket(localClientNum);
}

// Starts from a copy of the next snapshot's state and blends only the fields listed below;
// everything else takes its new value at once. With grabAngles set, the newest command turns the
// view instead.
void CG_InterpolatePlayerState(int grabAngles, int localClientNum) {
  cgame_glob_t &cg = cgArray[localClientNum];
  player_state_t &out = cg.predictedPlayerState;
  const cg_snapshot_t *prev = cg.snap;
  const cg_snapshot_t *next = cg.nextSnap;
  out = next->ps;
  usercmd_t cmd;
  if (grabAngles && CL_GetUserCmd(localClientNum, CL_GetCurrentCmdNumber(localClientNum), &cmd))
    BG_ApplyCmdAngles(&out, &cmd, BG_SIDE_CLIENT);
  // With no earlier snapshot, or two of equal time, the next state stands unblended.
  if (prev && next->serverTime > prev->serverTime) {
    const float f = cg.frameInterpolation;
    const player_state_t &s = prev->ps;
    const player_state_t &e = next->ps;
    // bobCycle wraps at 256. From 250 to 10 the delta is 16, not -240, so halfway the result is
    // 258, which is left unwrapped.
    const int bobDelta = e.bobCycle < s.bobCycle ? e.bobCycle + 256 - s.bobCycle : e.bobCycle - s.bobCycle;
    out.bobCycle = s.bobCycle + static_cast<int>(static_cast<float>(bobDelta) * f);
    out.aimSpreadScale = s.aimSpreadScale + f * (e.aimSpreadScale - s.aimSpreadScale);
    for (int i = 0; i < 3; ++i) {
      out.origin[i] = s.origin[i] + f * (e.origin[i] - s.origin[i]);
      out.velocity[i] = s.velocity[i] + f * (e.velocity[i] - s.velocity[i]);
      if (!grabAngles) {
        out.viewangles[i] = ShortestLerp(s.viewangles[i], e.viewangles[i], f);
        out.delta_angles[i] = ShortestLerp(s.delta_angles[i], e.delta_angles[i], f);
      }
    }
    // The view height is blended only while the next state reports a height change in progress.
    if (e.viewHeightLerpTime)
      out.viewHeightCurrent = s.viewHeightCurrent + f * (e.viewHeightCurrent - s.viewHeightCurrent);
    out.leanf = s.leanf + f * (e.leanf - s.leanf);
    out.fWeaponPosFrac = s.fWeaponPosFrac + f * (e.fWeaponPosFrac - s.fWeaponPosFrac);
  }
  if (!next->ps.cursorHint) {
    out.cursorHintString = -1;
    out.cursorHintEntIndex = ENTITYNUM_NONE;
  }
  // The null command limits this call to the blended clamp of linked players and turrets; the tank
  // tables need a command's yaw.
  CG_UpdateVehicleViewClamp(localClientNum, &out, nullptr);
}

// Seat 0 reads the driver's table and any other seat the gunner's. Every nonzero tableSet selects
// the panzer tables, so a caller must sort out -1 beforehand.
float CG_VehicleSeatPitchLimit(int tableSet, int seat, float relativeYaw) {
  const float w = Yaw360(relativeYaw);
  if (tableSet == 0) return seat ? SeatLimit(kT34Gunner, w) : SeatLimit(kT34Driver, w);
  return seat ? SeatLimit(kPanzerGunner, w) : SeatLimit(kPanzerDriver, w);
}

int CG_VehicleTableSetForName(const char *name) {
  if (!I_stricmp(name, "t34")) return 0;
  if (!I_stricmp(name, "panzer")) return 1;
  return -1;
}

// Blends the server's clamp for linked players and turrets, then, given a command, narrows or
// widens the pitch clamp of a tank seat according to where the occupant looks.
void CG_UpdateVehicleViewClamp(int localClientNum, player_state_t *ps, const usercmd_t *cmd) {
  cgame_glob_t &cg = cgArray[localClientNum];
  if (!cg.snap || !cg.nextSnap) return;
  const player_state_t &s = cg.snap->ps;
  const player_state_t &e = cg.nextSnap->ps;
  const float f = cg.frameInterpolation;
  if (s.pm_type == PM_NORMAL_LINKED || (s.eFlags & EF_TURRET)) {
    for (int i = 0; i < 2; ++i) {
      ps->viewAngleClampBase[i] = ShortestLerp(s.viewAngleClampBase[i], e.viewAngleClampBase[i], f);
      ps->viewAngleClampRange[i] = s.viewAngleClampRange[i] + f * (e.viewAngleClampRange[i] - s.viewAngleClampRange[i]);
    }
  }
  // During a seat change the two snapshots describe different seats, so the server's clamp is left
  // alone.
  if (!cmd || !(s.eFlags & EF_VEHICLE) || s.vehiclePos != e.vehiclePos || s.vehiclePos < 0 || s.vehiclePos > 4) return;
  // The seats' tables belong to two tanks; other vehicles keep the server's clamp.
  const int tableSet = CG_VehicleTableSet(localClientNum, ps->viewlocked_entNum);
  if (tableSet < 0) return;
  centity_t *vehicle = CG_GetClientEntity(localClientNum, ps->viewlocked_entNum);
  if (!vehicle) return;
  // The driver's yaw is measured from the hull; the other seats' from the turret, whose own yaw is
  // added to the hull's.
  float m = vehicle->pose.angles[1];
  if (ps->vehiclePos) m += CG_VehicleTurretYaw(localClientNum, ps->viewlocked_entNum);
  // Command angles are 16 bits to a turn, so 16384 is 90 degrees. With no delta and m = 100, the
  // difference of -10 becomes 350.
  const float w = Yaw360(static_cast<float>(cmd->angles[1] & 0xFFFF) * (360.0f / 65536.0f) + ps->delta_angles[1] - m);
  const float limit = CG_VehicleSeatPitchLimit(tableSet, ps->vehiclePos, w);
  if (ps->vehiclePos) {
    // Turns a symmetric range R into one from -R to limit, as base plus or minus range. For R = 15
    // and a limit of 25 the base is 5 and the range 20, covering -15 to 25. The base must be
    // computed first, since the next line overwrites R.
    ps->viewAngleClampBase[0] = 0.5f * (limit - ps->viewAngleClampRange[0]) + CG_VehicleGunPitch(localClientNum, ps->viewlocked_entNum);
    ps->viewAngleClampRange[0] = 0.5f * (limit + ps->viewAngleClampRange[0]);
    return;
  }
  // On a slope the hull's pitch depends on where the driver looks, so the view yaw is applied
  // within the hull's axes and the pitch read from the result. A hull pitched by 10 gives 10
  // looking ahead and -10 looking back.
  float hull[3][3], turn[3][3], combined[3][3], angles[3];
  AnglesToAxis(vehicle->pose.angles, hull);
  const float yawOnly[3] = {0.0f, w, 0.0f};
  AnglesToAxis(yawOnly, turn);
  MatrixMultiply(turn, hull, combined);
  AxisToAngles(combined, angles);
  ps->viewAngleClampBase[0] = 0.5f * (limit - ps->viewAngleClampRange[0]) + angles[0];
  ps->viewAngleClampRange[0] = 0.5f * (ps->viewAngleClampRange[0] + limit);
}

// Takes over the current snapshot's state outright and clears the view effects that belonged to
// the old one, such as kicks, shakes, damage marks and step smoothing, so none of them carry into
// the new view.
void CG_ResetPredictedPlayerState(int localClientNum) {
  cgame_glob_t &cg = cgArray[localClientNum];
  cg_frame_state_t &fs = cgFrameArray[localClientNum];
  ++cg_leastCounts.predictionResets;
  if (!cg.snap) return;
  cg.predictedPlayerState = cg.snap->ps;
  cg.predictedValid = 1;
  // Needs the state copied just above: its command time and velocity become the only entry the
  // next replay can find.
  StartKeptOldVelocities(fs, cg.predictedPlayerState);
  fs.resetTime = cg.time;
  fs.offHandIndexAtReset = cg.predictedPlayerState.offHandIndex;
  fs.kickForward = fs.kickSide = 0.0f;
  fs.damageTime = fs.damageSnapshotTime = 0;
  fs.damageValue = 0.0f;
  memset(fs.damageDirections, 0, sizeof(fs.damageDirections));
  memset(fs.kickAngles, 0, sizeof(fs.kickAngles));
  memset(fs.kickSpeeds, 0, sizeof(fs.kickSpeeds));
  memset(cg_views[localClientNum].shakes, 0, sizeof(cg_views[localClientNum].shakes));
  // The weapon's view motion (its gun kick, idle sway and their previous angles) starts at rest.
  cg_views[localClientNum].viewMotion = {};
  // A leftover error was measured against the state just dropped and would shift the new view.
  memset(cg.predictedError, 0, sizeof(cg.predictedError));
  fs.swayChosen = 0;
  // Buttons the weapon commands asked for under the old state do not reach the new one's command.
  cg_weaponSelects[localClientNum].extraButtons = 0;
  // The player may now hold other weapons: their menus show again.
  CG_ShowWeaponMenus(localClientNum, true);
  // A low-health pulse of the state left behind ends at once, resting at its closing alpha.
  if (localClientNum < static_cast<int>(sizeof(cg_healthHudStates) / sizeof(cg_healthHudStates[0]))) {
    cg_health_hud_state_t &overlay = cg_healthHudStates[localClientNum];
    overlay.overlayActive = 0;
    overlay.overlayPulseCount = 0;
    overlay.overlayPhase = 0;
    overlay.overlayPhaseDuration = 0;
    overlay.overlayStartAlpha = 1.0f;
    overlay.overlayTargetAlpha = DvarFloat("hud_healthOverlay_phaseEnd_toAlpha", 0.0f);
  }
  fs.poisonFraction = 0.0f;
  fs.overheadClearance = M_FLT_MAX;
  fs.viewZSmooth = 0.0f;
}

// Foresees ammo pickups during the replay. The event goes into the predicted state, and
// CG_TransitionPlayerState plays it once the replay is over.
void CG_TouchItems(int localClientNum) {
  cgame_glob_t &cg = cgArray[localClientNum];
  cg_frame_state_t &fs = cgFrameArray[localClientNum];
  player_state_t &ps = cg.predictedPlayerState;
  if (!cg.predictedItemCount || (ps.pm_type != PM_NORMAL && ps.pm_type != PM_NORMAL_LINKED)) return;
  if (!DvarOn(Dvar_FindVar("cg_predictItems"))) return;
  for (int i = 0; i < cg.predictedItemCount; ++i) {
    centity_t *cent = cg.predictedItems[i];
    const entity_state_t &es = cent->nextState;
    const int number = es.number;
    // The stamp limits an item to one pickup per frame, however many replayed moves touch it.
    if (number < 0 || number >= CG_MAX_ENTITIES || fs.itemPickupTime[number] == cg.time) continue;
    // An index outside the item table (the server's to refuse) is not foreseen.
    if (es.index < 1 || es.index >= BG_ITEM_TABLE_SIZE) continue;
    if (!BG_PlayerTouchesItem(&es, &ps, cg.time)) continue;
    // Only ammo for a weapon already held is foreseen: taking a new weapon is the server's choice.
    if (!BG_PlayerHasWeapon(es.index % MAX_WEAPONS, &ps)) continue;
    if (!BG_CanItemBeGrabbed(&es, &ps, true) || !BG_PlayerHasRoomForAllAmmoTypesOfEnt(&es, &ps)) continue;
    cent->nextState.lerp.eFlags |= EF_ITEM_HIDDEN;
    fs.itemPickupTime[number] = cg.time;
    BG_AddPredictableEventWithParm(&ps, EV_AMMO_PICKUP, es.index);
  }
}

// A changed damageEvent means a new hit even when the damage is the same as before; a count of
// zero gives no feedback.
void CG_TransitionPlayerState(player_state_t *ps, int localClientNum, player_state_t *ops) {
  if (ps->damageEvent != ops->damageEvent && ps->damageCount)
    CG_DamageFeedback(ps->damageYaw, ps->damagePitch, localClientNum, ps->damageCount);
  CG_CheckPlayerstateEvents(ps, localClientNum, ops);
}

void CG_DamageFeedback(int yawByte, int pitchByte, int localClientNum, int damage) {
  cgame_glob_t &cg = cgArray[localClientNum];
  cg_frame_state_t &fs = cgFrameArray[localClientNum];
  // With the default settings, 100 damage kicks by 20, while 10 damage would give 2 and is raised
  // to the minimum of 5.
  float kick = static_cast<float>(damage) * DvarFloat("bg_viewKickScale", 0.2f);
  kick = FloatClamp(kick, DvarFloat("bg_viewKickMin", 5.0f), DvarFloat("bg_viewKickMax", 90.0f));
  const int snapTime = cg.snap ? cg.snap->serverTime : cg.time;
  // Both bytes at 255 mean the damage has no direction: the kick goes straight back and no
  // direction mark is set.
  if (yawByte == 255 && pitchByte == 255) {
    fs.kickSide = 0.0f;
    fs.kickForward = -kick;
  } else {
    const float angles[3] = {static_cast<float>(pitchByte) * (360.0f / 255.0f),
                             static_cast<float>(yawByte) * (360.0f / 255.0f), 0.0f};
    float dir[3], axis[3][3];
    AnglesToVectors(angles, dir, nullptr, nullptr);
    AnglesToAxis(cg.predictedPlayerState.viewangles, axis);
    if (yawByte || pitchByte) {
      // Splits the kick along the view's axes. A direction matching the view's forward axis gives
      // a forward kick of full size and no side kick.
      fs.kickSide = -kick * Vec3Dot(dir, axis[1]);
      fs.kickForward = kick * Vec3Dot(dir, axis[0]);
    }
    // There is a fixed number of marks, so the new one replaces the one that started earliest.
    cg_damage_direction_t *oldest = &fs.damageDirections[0];
    for (cg_damage_direction_t &d : fs.damageDirections)
      if (d.startTime < oldest->startTime) oldest = &d;
    oldest->startTime = snapTime;
    oldest->duration = DvarInt("cg_hudDamageIconTime");
    oldest->yaw = Yaw360(angles[1] + RandomSignedFloat() * 10.0f);
  }
  // Held at the int's end: the client's time follows the server's, which may lie near it.
  fs.damageTime = HeldInt(int64_t{cg.time} + 500);
  fs.damageValue = kick;
  fs.damageSnapshotTime = snapTime;
  // Several hits within one frame show the menu only once.
  if (cg.hudShowTimes[0] < cg.time) {
    // A hit wakes the health bar.
    cg.hudShowTimes[0] = cg.time;
    Menu_ShowByName(CG_HudMenuContext(localClientNum), "Health");
  }
}

// Plays the events the new state holds that the old one did not, plus those whose slot the server
// filled differently from the prediction.
void CG_CheckPlayerstateEvents(player_state_t *ps, int localClientNum, player_state_t *ops) {
  // The sequence wraps at 256. With ps at 2 and ops at 254, ops becomes -2 and the four events
  // from -2 to 1 count as new; -2 & 3 is 2, the same slot as 254. This changes the caller's old
  // state.
  if (ps->eventSequence + 64 < ops->eventSequence) ops->eventSequence -= 256;
  const dvar_t *show = Dvar_FindVar("showevents");
  const bool print = show && (show->type == DVAR_TYPE_BOOL ? show->current.enabled : show->current.integer != 0);
  cgame_glob_t &cg = cgArray[localClientNum];
  // The state has room for four events, so older ones are gone. With ps at 10 and ops at 8, events
  // 8 and 9 are fresh, while 6 and 7 play only if their slots changed.
  for (int i = ps->eventSequence - 4; i < ps->eventSequence; ++i) {
    const int slot = i & 3;
    const bool fresh = i >= ops->eventSequence;
    const bool corrected = !fresh && i > ops->eventSequence - 4 && SlotChanged(ps, ops, slot);
    if (!fresh && !corrected) continue;
    const int event = ps->events[slot] & 0xFF;
    // CG_EntityEvent receives the entity, not the parameter, so the parameter has to be stored
    // there before the call.
    cg.predictedPlayerEntity.eventParm = ps->eventParms[slot] & 0xFF;
    CG_EntityEvent(localClientNum, &cg.predictedPlayerEntity, event);
    if (print)
      Com_Printf(CON_CHANNEL_PLAYERWEAP,
                 fresh ? "processed predicted event svt %5d -> %5d/%5d: num = %20s parm %d, index %d\n"
                       : "processed server event svt %5d -> %5d/%5d: num = %20s parm %d, index %d\n",
                 ps->commandTime, ps->eventSequence, ops->eventSequence,
                 event < EV_MAX_EVENTS ? bgEntityEventNames[event] : "", ps->eventParms[slot] & 0xFF, slot);
  }
}
