// Mantling and weapon mount spots. Every step checks whether a wall marked for mantling stands in
// front of a standing player and reports "available"; jump starts the mantle, and the root motion
// of the mantle animations then moves the player, by the difference of the motion between steps so
// that the mantle ends on its end point at any step length. The same traces find mount spots for
// mountable weapons on ledges and, lying prone, on the ground in front. Both sides run this code.
#include <cmath>

#include "bgame/bg_animation.h"
#include "bgame/bg_dvars.h"
#include "bgame/bg_weapons_local.h"
#include "xanim/xanim_public.h"

namespace {
constexpr int CONTENTS_MANTLE = 0x1000000;
constexpr int SURF_MANTLE_ON = 0x2000000;
constexpr int SURF_MANTLE_OVER = 0x4000000;
constexpr int SURF_MOUNT = 0x8000000;
constexpr int EF_CROUCHING = 0x4;
constexpr int EF_PRONE = 0x8;
constexpr int EF_MANTLE = 0x8000;

// These bits live in two words: the check's own flags, built anew for each check, and the player's
// mantleState.flags, which last between steps. Start overwrites the player's word with the
// check's, so a bit that must outlive the start has to be set in both.
constexpr int MANTLE_OVER = 0x1;
constexpr int MANTLE_ON = 0x2;
constexpr int MANTLE_END_CROUCHED = 0x4;
constexpr int MANTLE_STAND_AFTER = 0x8;
constexpr int MANTLE_AVAILABLE = 0x10;
constexpr int MANTLE_MOUNT_SURFACE = 0x20;
constexpr int MANTLE_MOUNT_AVAILABLE = 0x40;
constexpr int MANTLE_FINISHED = 0x80;
// Read from the player's word by CheckLedge: while set, ledges are still tested for mantling but
// not for mounting.
constexpr int MANTLE_NO_LEDGE_MOUNT = 0x100;
constexpr int MANTLE_MOUNT_PRONE = 0x200;

constexpr const char *kListName = "PLAYER_MANTLE";
constexpr int XANIM_LIST_FILE_DATA = 2;  // the hunk's file-data type of animation lists
constexpr int TRANSITION_COUNT = 7;
constexpr int ANIM_COUNT = 11;
// The order matters: kTransitions refers to these by index, and Mantle_Move adds the same index to
// ANIM_MT_MANTLE_ROOT to pick the movetype. Entry 0 is the blend root that the other ten hang
// from.
const char *const kAnimNames[ANIM_COUNT] = {
    "mp_mantle_root",      "mp_mantle_up_57",    "mp_mantle_up_51",        "mp_mantle_up_45",
    "mp_mantle_up_39",     "mp_mantle_up_33",    "mp_mantle_up_27",        "mp_mantle_up_21",
    "mp_mantle_over_high", "mp_mantle_over_mid", "player_mantle_over_low",
};
constexpr int ANIM_OVER_HIGH = 8, ANIM_OVER_MID = 9, ANIM_OVER_LOW = 10;
// One row per climb height: the upward rise in units, the animation that climbs it, and the one
// that follows when the mantle goes over the wall.
struct transition_t {
  float height;
  int upAnim;
  int overAnim;
};
constexpr transition_t kTransitions[TRANSITION_COUNT] = {
    {57.0f, 1, ANIM_OVER_HIGH}, {51.0f, 2, ANIM_OVER_HIGH}, {45.0f, 3, ANIM_OVER_MID}, {39.0f, 4, ANIM_OVER_MID},
    {33.0f, 5, ANIM_OVER_MID},  {27.0f, 6, ANIM_OVER_LOW},  {21.0f, 7, ANIM_OVER_LOW},
};
// Root motion expected of an over animation: 31 forward and 18 down. CalcEndPos probes the same
// path, so the animations and the probe must change together.
constexpr float OVER_MOTION[3] = {31.0f, 0.0f, -18.0f};
// Forward part of each up animation, and also how far CheckLedge sweeps forward from the player to
// reach above the ledge.
constexpr float UP_FORWARD = 16.0f;

const dvar_t *mantle_enable;
const dvar_t *mantle_debug;
const dvar_t *mantle_check_range;
const dvar_t *mantle_check_radius;
const dvar_t *mantle_check_angle;
const dvar_t *mantle_view_yawcap;
const dvar_t *vehicle_push_during_mantle;
const dvar_t *prone_bipod_enable;

// Null until Mantle_CreateAnims succeeds. While null, ledges are still reported but a jump starts
// no mantle, and lengths and deltas come out as 0.
xanim_list_t *mantleAnims;

// Built each step: the wall's direction, where the check started, the ledge and the end.
struct mantle_check_t {
  // Horizontal unit vector pointing into the wall, away from the player.
  vec3_t dir;
  vec3_t startPos;
  vec3_t ledgePos;
  vec3_t endPos;
  // Holds the surface's kind first; the ledge, mount and room tests then add or remove bits before
  // Start copies the word to the player.
  int flags;
};

// Unregistered dvars mean enabled here but off in DvarOn, which matches the registered defaults of
// the switches each one reads.
bool Enabled() { return mantle_enable ? mantle_enable->current.enabled : true; }
bool DvarOn(const dvar_t *dvar) { return dvar && dvar->current.enabled; }

void Debug(const char *text) { Mantle_DebugPrint(text); }

void Trace(player_move_t *pm, trace_t *tr, const float *start, const float *mins, const float *maxs, const float *end,
           int mask) {
  BG_PlayerTraceSimple(pm, tr, start, mins, maxs, end, pm->ps->clientNum, mask);
}

// The index is not range-checked; callers take it from kTransitions or the name table.
const XAnimRecord *Record(int anim) { return mantleAnims ? mantleAnims->entries[anim].parts : nullptr; }

// The length of an animation in ms: its frames over its frame rate, held in the int range (a fast
// file's rate may be any float, and a tiny one gives a length past the int's end).
int AnimLength(const XAnimRecord *rec) {
  // A missing record or a rate of 0 or less has length 0, which also keeps the division below
  // valid. For example, a last frame of 15 at 30 frames a second gives 500 ms.
  if (!rec || rec->framerate <= 0.0f) return 0;
  return TruncToIntClamped(static_cast<float>(rec->lastFrame) / rec->framerate * 1000.0f);
}

// The root motion from the animation's start to the fraction t of it.
void RootMotion(const XAnimRecord *rec, float t, float *out) {
  // The rotation is required by the call but not used. Subtracting the position at 0 makes the
  // result zero at the start even when the animation's first frame is off its origin.
  float rot[2], at0[3], at[3];
  XAnimGetDeltaAt(rec, 0.0f, rot, at0);
  XAnimGetDeltaAt(rec, t, rot, at);
  for (int i = 0; i < 3; ++i) out[i] = at[i] - at0[i];
}

// Needs a valid transIndex, because the table is indexed without a check. An over mantle lasts for
// both animations, another one for the climb alone.
int Duration(const mantle_state_t *ms) {
  const transition_t &tr = kTransitions[ms->transIndex];
  // Each length may reach the int's end, so the two are summed in 64 bits and brought back into
  // range afterwards.
  int64_t duration = AnimLength(Record(tr.upAnim));
  if (ms->flags & MANTLE_OVER) duration += AnimLength(Record(tr.overAnim));
  return HeldInt(duration);
}

bool ValidTransition(const mantle_state_t *ms) { return ms->transIndex >= 0 && ms->transIndex < TRANSITION_COUNT; }

// Each axis may differ by up to 1 unit: a rise of 57.8 passes for 57, while 58.5 raises the error.
void CheckTranslation(const char *name, const float *found, const float *expected) {
  static const char axes[3] = {'X', 'Y', 'Z'};
  for (int i = 0; i < 3; ++i)
    if (std::fabs(found[i] - expected[i]) > 1.0f)
      Com_Error(ERR_DROP, "\x15Mantle anim [%s] has %c translation %f, should be %f\n", name, axes[i], found[i],
                expected[i]);
}

void CheckAnim(int anim, const float *expected) {
  const XAnimRecord *rec = Record(anim);
  // Without a length no step could move by it: the list refuses it like a wrong root motion.
  if (!AnimLength(rec)) Com_Error(ERR_DROP, "\x15Mantle anim [%s] has no length\n", kAnimNames[anim]);
  float found[3];
  RootMotion(rec, 1.0f, found);
  CheckTranslation(kAnimNames[anim], found, expected);
}

// Takes degrees and ignores pitch, so looking up or down does not change the search: yaw 90 gives
// (0, 1, 0).
void HorizontalDir(float yaw, float *dir) {
  const float r = yaw * (static_cast<float>(M_PI) / 180.0f);
  Vec3Set(dir, std::cos(r), std::sin(r), 0.0f);
}

// Sweeps a thin box along the view yaw and fills the check's direction, start and flags from the
// surface hit. The check is written only on success.
bool FindMantleSurface(player_move_t *pm, mantle_check_t *mc) {
  const player_state_t *ps = pm->ps;
  const float r = BG_DvarValue(mantle_check_radius, 0.1f);
  const vec3_t mins = {-r, -r, 0.0f};
  const vec3_t maxs = {r, r, 70.0f};
  vec3_t d;
  HorizontalDir(ps->viewangles[1], d);
  vec3_t start, end;
  // With the default radius 0.1 the box's centre runs from 14.9 behind the origin to 34.9 ahead.
  // Adding the radius, an axis-aligned sweep covers 15 behind to 35 ahead, which is 20 beyond the
  // front of a player box 15 deep on each side.
  Vec3Mad(ps->origin, -(15.0f - r), d, start);
  Vec3Mad(ps->origin, BG_DvarValue(mantle_check_range, 20.0f) + 15.0f - r, d, end);
  trace_t tr;
  Trace(pm, &tr, start, mins, maxs, end, CONTENTS_MANTLE);
  if (tr.startsolid) {
    Debug("Mantle Failed: Mantle brush is too thick");
    return false;
  }
  if (tr.fraction >= 1.0f) {
    Debug("Mantle Failed: No mantle surface found");
    return false;
  }
  if (!(tr.surfaceFlags & (SURF_MANTLE_ON | SURF_MANTLE_OVER | SURF_MOUNT))) {
    Debug("Mantle Failed: No mantle surface with MANTLE_ON, MANTLE_OVER or MOUNT found");
    return false;
  }
  // The negated normal points into the wall. Dropping its height keeps the direction level on a
  // sloped face, and a floor or ceiling leaves almost no length, which the next test catches
  // before the division.
  vec3_t dir = {-tr.normal[0], -tr.normal[1], 0.0f};
  const float length = Vec3Length(dir);
  if (length < 0.0001f) {
    Debug("Mantle Failed: Mantle surface has vertical normal");
    return false;
  }
  Vec3Scale(dir, 1.0f / length, dir);
  // Rounding can push the product of two unit vectors just past 1, where acos gives NaN; NaN
  // compares false and would pass the angle test.
  const float cosine = FloatClamp(Vec3Dot(dir, d), -1.0f, 1.0f);
  if (std::acos(cosine) * (180.0f / static_cast<float>(M_PI)) > BG_DvarValue(mantle_check_angle, 60.0f)) {
    Debug("Mantle Failed: Player is not facing mantle surface");
    return false;
  }
  Vec3Copy(dir, mc->dir);
  Vec3Copy(ps->origin, mc->startPos);
  mc->flags = 0;
  // OVER wins when a surface carries both marks. A surface marked for mounting alone gets neither
  // bit, so it can offer a mount spot but no mantle.
  if (tr.surfaceFlags & SURF_MANTLE_OVER) mc->flags |= MANTLE_OVER;
  else if (tr.surfaceFlags & SURF_MANTLE_ON) mc->flags |= MANTLE_ON;
  if (tr.surfaceFlags & SURF_MOUNT) mc->flags |= MANTLE_MOUNT_SURFACE;
  return true;
}

// A trace of no length used as a fit test: the player's 30 by 30 box with its bottom at the point.
// CheckLedge calls it with 50 for a crouched height and 70 for a standing one.
bool BoxStartsSolid(player_move_t *pm, const float *at, float top) {
  const vec3_t mins = {-15.0f, -15.0f, 0.0f};
  const vec3_t maxs = {15.0f, 15.0f, top};
  trace_t tr;
  Trace(pm, &tr, at, mins, maxs, at, pm->traceMask);
  return tr.startsolid != 0;
}

// Chooses where the mantle ends. Going over takes a clear sweep 31 forward from the ledge, then 18
// down: a ledge at (100, 0, 40) with direction (1, 0, 0) is probed to (131, 0, 40) and ends at
// (131, 0, 22).
void CalcEndPos(player_move_t *pm, mantle_check_t *mc) {
  Vec3Copy(mc->ledgePos, mc->endPos);
  if (!(mc->flags & MANTLE_OVER)) return;
  const vec3_t mins = {-15.0f, -15.0f, 0.0f};
  const vec3_t maxs = {15.0f, 15.0f, 50.0f};
  vec3_t beyond, below;
  Vec3Mad(mc->ledgePos, OVER_MOTION[0], mc->dir, beyond);
  trace_t tr;
  Trace(pm, &tr, mc->ledgePos, mins, maxs, beyond, pm->traceMask);
  bool clear = !tr.startsolid && tr.fraction >= 1.0f;
  if (clear) {
    Vec3Copy(beyond, below);
    below[2] += OVER_MOTION[2];
    Trace(pm, &tr, beyond, mins, maxs, below, pm->traceMask);
    clear = !tr.startsolid && tr.fraction >= 1.0f;
  }
  if (clear) {
    Vec3Copy(below, mc->endPos);
    return;
  }
  // No room behind the wall: the mantle climbs onto the ledge.
  mc->flags &= ~(MANTLE_OVER | MANTLE_ON);
}

// Puts the player into the mantle state. The yaw, transition and flags must be set before the
// duration and delta are taken, since both are computed from them.
void Start(player_move_t *pm, player_state_t *ps, const mantle_check_t *mc) {
  mantle_state_t &ms = ps->mantleState;
  ms.yaw = std::atan2(mc->dir[1], mc->dir[0]) * (180.0f / static_cast<float>(M_PI));
  ms.timer = 0;
  ms.transIndex = Mantle_FindTransition(mc->ledgePos[2] - mc->startPos[2]);
  ms.flags = mc->flags;
  const int duration = Duration(&ms);
  vec3_t delta;
  Mantle_GetAnimDelta(&ms, duration, delta);
  // Placing the player back from the end by the whole motion makes the animation finish exactly
  // there. A ledge 43 up uses the 45 row, so with exact animations the climb begins 2 units below
  // where the player stood.
  Vec3Sub(mc->endPos, delta, ps->origin);
  ps->pm_flags |= PMF_MANTLE;
  ps->eFlags |= EF_MANTLE;
  pm->mantleStarted = 1;
  Vec3Copy(mc->endPos, pm->mantleEndPos);
  pm->mantleDuration = duration;
}

float AngleBetween(const float *a, const float *b) {
  return std::acos(FloatClamp(Vec3Dot(a, b), -1.0f, 1.0f)) * (180.0f / static_cast<float>(M_PI));
}

// Shared by the ledge and prone checks. Clearing the hint entity goes with offering the mount
// spot.
void SetMountSpot(player_state_t *ps, const float *pos, float yaw) {
  ps->mountAvailable = 1;
  ps->cursorHintEntIndex = ENTITYNUM_NONE;
  Vec3Copy(pos, ps->mountPos);
  ps->mountYaw = yaw;
}

// The order of the tests matters: the definition is looked up only for a nonzero, valid weapon
// index, and the player's state is examined last.
bool MountableHeld(const player_state_t *ps) {
  return ps->weapon && BG_IsWeaponIndexValid(ps->weapon) && BG_GetWeaponDef(ps->weapon)->mountableWeapon &&
         BG_WeaponCanMount(ps);
}
// Offers the ledge as a mount spot when it is less than 50 above or below the feet, so a ledge at
// 55 may be climbed but not mounted.
void Mount_CheckLedge(player_move_t *pm, mantle_check_t *mc) {
  const float *wallDir = mc->dir;
  const float *ledgePos = mc->ledgePos;
  player_state_t *ps = pm->ps;
  if (!(mc->flags & MANTLE_MOUNT_SURFACE) || std::fabs(ledgePos[2] - ps->origin[2]) >= 50.0f || !MountableHeld(ps))
    return;
  vec3_t toLedge = {ledgePos[0] - ps->origin[0], ledgePos[1] - ps->origin[1], 0.0f};
  if (Vec3Length(toLedge) < 0.0001f) return;
  Vec3Normalize(toLedge);
  if (AngleBetween(toLedge, wallDir) >= 30.0f) return;
  const vec3_t mins = {-2.0f, -2.0f, 0.0f};
  const vec3_t maxs = {2.0f, 2.0f, 4.0f};
  vec3_t start, end;
  // CheckLedge puts the ledge point 16 ahead of the player, so this probe stands 20 behind the
  // player's origin. It rises from 6 below the feet to 6 above and must meet something solid
  // there, or the spot is refused.
  Vec3Mad(ledgePos, -36.0f, wallDir, start);
  Vec3Copy(start, end);
  start[2] = ps->origin[2] - 6.0f;
  end[2] = ps->origin[2] + 6.0f;
  trace_t tr;
  Trace(pm, &tr, start, mins, maxs, end, pm->traceMask);
  if (tr.fraction >= 1.0f && !tr.startsolid) return;
  SetMountSpot(ps, ledgePos, std::atan2(toLedge[1], toLedge[0]) * (180.0f / static_cast<float>(M_PI)));
  // Mantle_Check does not clear the prone bit, so it may remain from an earlier step and has to be
  // taken off here. Read it only together with the available bit.
  ps->mantleState.flags = (ps->mantleState.flags | MANTLE_MOUNT_AVAILABLE) & ~MANTLE_MOUNT_PRONE;
  // Also set in the check's word, so that it survives when Start overwrites the player's flags in
  // the same step.
  mc->flags |= MANTLE_MOUNT_AVAILABLE;
}

// Tests one height: forward 16 at that height with a box 30 tall, then down to the ledge. True
// means a mantle is available, whether or not it started; false lets the caller try the next
// height.
bool CheckLedge(player_move_t *pm, mantle_check_t *mc, float height) {
  player_state_t *ps = pm->ps;
  if (DvarOn(mantle_debug)) Mantle_DebugPrint(va("Checking for ledge at %f units", height));
  const vec3_t mins = {-15.0f, -15.0f, 0.0f};
  const vec3_t maxs = {15.0f, 15.0f, 30.0f};
  vec3_t raised, forward;
  Vec3Copy(mc->startPos, raised);
  raised[2] += height;
  Vec3Mad(raised, UP_FORWARD, mc->dir, forward);
  trace_t tr;
  Trace(pm, &tr, raised, mins, maxs, forward, pm->traceMask);
  if (tr.startsolid || tr.fraction < 1.0f) {
    Debug("Mantle Failed: Forward movement is blocked");
    return false;
  }
  vec3_t down;
  Vec3Copy(forward, down);
  // Ledges lower than 18 above the feet are not found. From a height of 60 the sweep covers 42
  // units, and a ledge at 43 stops it after about 17.
  down[2] = mc->startPos[2] + 18.0f;
  Trace(pm, &tr, forward, mins, maxs, down, pm->traceMask);
  if (tr.startsolid || tr.fraction >= 1.0f) {
    Debug("Mantle Failed: Can't find ledge");
    return false;
  }
  if (!tr.walkable) {
    Debug("Mantle Failed: Ledge is too steep");
    return false;
  }
  Vec3Lerp(forward, down, tr.fraction, mc->ledgePos);
  if (BoxStartsSolid(pm, mc->ledgePos, 50.0f)) {
    Debug("Mantle Failed: Player can't fit crouched on ledge");
    return false;
  }
  // Comes before the OVER and ON test so that a surface marked only for mounting still gets its
  // mount spot.
  if (!(ps->mantleState.flags & MANTLE_NO_LEDGE_MOUNT)) Mount_CheckLedge(pm, mc);
  if (!(mc->flags & (MANTLE_OVER | MANTLE_ON))) return false;
  ps->mantleState.flags |= MANTLE_AVAILABLE;
  mc->flags |= MANTLE_AVAILABLE;
  Debug("Mantle available!");
  // Must follow the test above, because it may clear both OVER and ON for a mantle that is still
  // allowed.
  CalcEndPos(pm, mc);
  if ((pm->cmd.buttons & BUTTON_JUMP) && mantleAnims) {
    if (!(ps->eFlags & EF_CROUCHING)) {
      // Two separate questions: a low ceiling over the ledge forces a crouch during the mantle,
      // and room at the end lets the player stand afterwards. Both bits can be set, as when going
      // over a wall under a beam into the open.
      if (BoxStartsSolid(pm, mc->ledgePos, 70.0f)) mc->flags |= MANTLE_END_CROUCHED;
      if (!BoxStartsSolid(pm, mc->endPos, 70.0f)) mc->flags |= MANTLE_STAND_AFTER;
    }
    Start(pm, ps, mc);
  }
  return true;
}

}  // namespace

// The defaults are repeated as fallbacks where the values are read; keep them equal, or a module
// without registered dvars would move players differently.
void Mantle_RegisterDvars() {
  constexpr uint16_t flags = 0x180;
  mantle_enable = Dvar_RegisterBool("mantle_enable", true, flags, "Enable player mantling");
  mantle_debug = Dvar_RegisterBool("mantle_debug", false, flags, "Show debug information for mantling");
  mantle_check_range = Dvar_RegisterFloat("mantle_check_range", 20.0f, 0.0f, 128.0f, flags,
                                          "The minimum distance from a player to a mantle surface to allow a mantle");
  // The upper limit of 15 keeps the surface check from starting in front of the player's origin.
  mantle_check_radius = Dvar_RegisterFloat("mantle_check_radius", 0.1f, 0.0f, 15.0f, flags,
                                           "The player radius to test against while mantling");
  mantle_check_angle = Dvar_RegisterFloat("mantle_check_angle", 60.0f, 0.0f, 180.0f, flags,
                                          "The minimum angle from the player to a mantle surface to allow a mantle");
  mantle_view_yawcap = Dvar_RegisterFloat("mantle_view_yawcap", 60.0f, 0.0f, 180.0f, flags,
                                          "The angle at which to restrict a sideways turn while mantling");
  vehicle_push_during_mantle = Dvar_RegisterBool("vehicle_push_during_mantle", true, flags, "Enable player mantling");
  prone_bipod_enable = Dvar_RegisterBool("prone_bipod_enable", false, flags, "Enable bipods whilst prone");
}

void Mantle_CreateAnims(void *(*alloc)(int size)) {
  // Built once; a list whose hunk has since been cleared is built anew.
  if (mantleAnims && Hunk_FindFileData(kListName, XANIM_LIST_FILE_DATA) == mantleAnims) return;
  // Cleared before building, so that an error while loading leaves no pointer to the old list.
  mantleAnims = nullptr;
  xanim_list_t *list = XAnimCreateAnims(kListName, ANIM_COUNT, alloc);
  XAnimBlend(list, 0, kAnimNames[0], 1, ANIM_COUNT - 1, 0);
  // Without fast files each animation's data has to be found before its entry is created. Where
  // the dvar pointer is not set, the setting is looked up by name.
  const bool fastFiles = useFastFile ? useFastFile->current.enabled : Dvar_GetBoolByName("useFastFile");
  for (int i = 1; i < ANIM_COUNT; ++i) {
    if (!fastFiles) XAnimFindData(kAnimNames[i], alloc);
    XAnimCreate(list, i, kAnimNames[i]);
  }
  // Has to be set before the checks, because CheckAnim reads the records through this pointer.
  mantleAnims = list;
  // A wrong animation must not stay behind for the next start to use.
  try {
    for (const transition_t &tr : kTransitions) {
      const vec3_t up = {UP_FORWARD, 0.0f, tr.height};
      CheckAnim(tr.upAnim, up);
      CheckAnim(tr.overAnim, OVER_MOTION);
    }
  } catch (...) {
    mantleAnims = nullptr;
    throw;
  }
}

void Mantle_ForgetAnims() { mantleAnims = nullptr; }
const xanim_list_t *Mantle_GetAnims() { return mantleAnims; }

void Mantle_DebugPrint(const char *text) {
  if (DvarOn(mantle_debug)) Com_Printf(CON_CHANNEL_PLAYERWEAP, "%s\n", text);
}

// Picks the nearest height, and the result is a valid row for any input. Heights beyond the table
// take its ends, so 60 gives the 57 row; a tie keeps the taller row, so 48 gives 51 rather than
// 45.
int Mantle_FindTransition(float height) {
  int best = 0;
  for (int i = 1; i < TRANSITION_COUNT; ++i)
    if (std::fabs(kTransitions[i].height - height) < std::fabs(kTransitions[best].height - height)) best = i;
  return best;
}

// Gives the whole motion from the mantle's start to the given time, in world axes. Zero without
// animations or with an invalid transition.
void Mantle_GetAnimDelta(const mantle_state_t *ms, int time, float *out) {
  Vec3Clear(out);
  if (!mantleAnims || !ValidTransition(ms)) return;
  const transition_t &tr = kTransitions[ms->transIndex];
  const XAnimRecord *up = Record(tr.upAnim);
  const int upLength = AnimLength(up);
  vec3_t d;
  // A time equal to the climb's length still belongs to the climb. Start relies on this: for a
  // mantle onto the ledge, the duration yields the climb's motion without the over part.
  if (time <= upLength) {
    RootMotion(up, upLength ? static_cast<float>(time) / static_cast<float>(upLength) : 1.0f, d);
  } else {
    RootMotion(up, 1.0f, d);
    const XAnimRecord *over = Record(tr.overAnim);
    const int overLength = AnimLength(over);
    vec3_t o;
    // Past the end, the fraction is held at 1 and the motion stays complete. The over part adds to
    // the finished climb.
    RootMotion(over, overLength ? FloatClamp(static_cast<float>(time - upLength) / overLength, 0.0f, 1.0f) : 1.0f, o);
    Vec3Add(d, o, d);
  }
  const float r = ms->yaw * (static_cast<float>(M_PI) / 180.0f);
  const float c = std::cos(r), s = std::sin(r);
  // Turns the animation's forward axis to the wall's direction and leaves the height alone: (16,
  // 0, 45) at yaw 90 becomes (0, 16, 45).
  out[0] = d[0] * c - d[1] * s;
  out[1] = d[0] * s + d[1] * c;
  out[2] = d[2];
}

void Mantle_Check(player_move_t *pm, player_move_locals_t *) {
  if (bg_pmoveStageHook) bg_pmoveStageHook(pm, "Mantle_Check");
  player_state_t *ps = pm->ps;
  Debug("====== Mantle Debug ======");
  // The finished mark set by Mantle_Move thus lasts until the next check. It and the mount offer
  // are cleared even when mantling is disabled.
  ps->mantleState.flags &= ~MANTLE_FINISHED;
  ps->mountAvailable = 0;
  if (!Enabled()) {
    Debug("Mantle Failed: Not enabled");
    return;
  }
  ps->mantleState.flags &= ~(MANTLE_AVAILABLE | MANTLE_MOUNT_AVAILABLE);
  if (ps->pm_type >= PM_DEAD) {
    Debug("Mantle Failed: Player is dead");
    return;
  }
  if (ps->pm_flags & PMF_MANTLE) {
    Debug("Mantle Failed: Player already mantling");
    return;
  }
  if (ps->eFlags & (EF_CROUCHING | EF_PRONE)) {
    if ((ps->eFlags & EF_PRONE) && DvarOn(prone_bipod_enable)) Mount_CheckProne(pm);
    Debug("Mantle Failed: Player not standing");
    return;
  }
  mantle_check_t mc{};
  if (!FindMantleSurface(pm, &mc)) return;
  // Highest first: the sweep from 60 also finds lower ledges on its way down. The lower heights
  // serve where something overhead blocks the way at 60.
  for (float height : {60.0f, 40.0f, 20.0f})
    if (CheckLedge(pm, &mc, height)) return;
}

void Mantle_Move(player_move_t *pm, player_move_locals_t *pml) {
  if (bg_pmoveStageHook) bg_pmoveStageHook(pm, "Mantle_Move");
  player_state_t *ps = pm->ps;
  if (!Enabled()) return;
  mantle_state_t &ms = ps->mantleState;
  // An index out of range falls back to the first row, since Duration and the table reads below
  // need a valid one.
  if (!ValidTransition(&ms)) ms.transIndex = 0;
  ms.flags &= ~MANTLE_AVAILABLE;
  if (ms.flags & MANTLE_END_CROUCHED) BG_AddMoveEvent(ps, EV_STANCE_FORCE_CROUCH);
  const int duration = Duration(&ms);
  const int old = ms.timer;
  // In 64 bits: a server's state may carry a timer at the int's end.
  const int64_t next = int64_t{old} + pml->msec;
  // The last step is cut to what remains: at timer 980 of 1000, a step of 50 ms moves by only 20
  // ms of animation. With no animations the duration is 0 and the mantle ends at once.
  ms.timer = next > duration ? duration : static_cast<int>(next);
  BG_AddMoveEvent(ps, EV_MANTLE);
  // The body plays the part of the mantle the timer is in; the movetypes follow the list's order.
  const transition_t &tr = kTransitions[ms.transIndex];
  const bool upPart = ms.timer <= AnimLength(Record(tr.upAnim));
  BG_AnimScriptAnimation(ps, ANIM_MT_MANTLE_ROOT + (upPart ? tr.upAnim : tr.overAnim), true);
  vec3_t from, to;
  Mantle_GetAnimDelta(&ms, old, from);
  Mantle_GetAnimDelta(&ms, ms.timer, to);
  vec3_t step;
  Vec3Sub(to, from, step);
  // The move itself does no trace; the room on the ledge and beyond it was tested before the
  // start.
  Vec3Add(ps->origin, step, ps->origin);
  // Divides by the time the timer really advanced, not by the step's length: 4 units in 50 ms give
  // 80 units a second. When the timer stood still, the division is skipped and the velocity is
  // zero.
  if (ms.timer > old) Vec3Scale(step, 1.0f / (static_cast<float>(ms.timer - old) * 0.001f), ps->velocity);
  else Vec3Clear(ps->velocity);
  if (ms.timer < duration) return;
  ps->pm_flags &= ~PMF_MANTLE;
  pm->mantleStarted = 0;
  if ((ms.flags & MANTLE_OVER) && ps->pm_type < PM_DEAD) BG_AnimScriptEvent(ps, ANIM_EVENT_JUMP, false, false);
  if (ms.flags & MANTLE_STAND_AFTER) {
    BG_AddMoveEvent(ps, EV_STANCE_FORCE_STAND);
    ps->eFlags &= ~EF_MANTLE;
  }
  ms.flags |= MANTLE_FINISHED;
}

void Mantle_CapView(player_state_t *ps) {
  if (!Enabled()) return;
  const float yaw = ps->mantleState.yaw;
  // Signed shortest turn from the view to the mantle's yaw, so views on either side of the 0/360
  // seam compare correctly.
  float d = BG_AngleNormalize180(yaw - ps->viewangles[1]);
  const float cap = BG_DvarValue(mantle_view_yawcap, 60.0f);
  if (cap <= 0.0f) {
    // A cap of 0 pins the view to the mantle's facing (the reduction below would never end).
    ps->delta_angles[1] += d;
    ps->viewangles[1] = BG_AngleNormalize360(yaw);
    return;
  }
  if (d >= -cap && d <= cap) return;
  // A tiny cap (a server's settings carry any within the range) took steps without end: the remainder
  // is where they lead, and the steps stay for the caps that take a few.
  if (std::fabs(d) > 1000.0f * cap) {
    // fmod keeps the sign of d. An exact multiple gives 0, but the loops below stop at the cap
    // itself, so that case becomes plus or minus the cap.
    const float r = std::fmod(d, cap);
    d = r != 0.0f ? r : d > 0.0f ? cap : -cap;
  }
  while (d < -cap) d += cap;
  while (d > cap) d -= cap;
  // With cap 60, mantle yaw 90 and view yaw 0, d is 90 and is reduced to 30. The delta gains 30
  // and the view becomes 90 - 60 = 30, the edge of the allowed range.
  ps->delta_angles[1] += d;
  ps->viewangles[1] = BG_AngleNormalize360(d > 0.0f ? yaw - cap : yaw + cap);
}

// The over column serves here as a height class, even for a mantle that ends on the ledge. The 27
// and 21 rows leave the weapon active; an invalid row counts as inactive.
bool Mantle_IsWeaponInactive(const player_state_t *ps) {
  if (!Enabled() || !(ps->pm_flags & PMF_MANTLE)) return false;
  const int row = ps->mantleState.transIndex;
  return row < 0 || row >= TRANSITION_COUNT || kTransitions[row].overAnim != ANIM_OVER_LOW;
}

bool BG_WeaponCanMount(const player_state_t *ps) {
  const int s = ps->weaponstate;
  // The numbers are weaponstate_t values, so reordering that enum changes this test. Ready, firing
  // and rechambering pass; so does the melee charge state, but its movement flag blocks it below.
  if ((s >= 1 && s <= 4) || (s >= 7 && s <= 11) || (s >= 13 && s <= 21) || (s >= 23 && s <= 28)) return false;
  if (ps->eFlags & EF_TURRET) return false;
  if (BG_ClipIsEmpty(ps, ps->weapon)) return false;
  int blocking = PMF_MELEE_CHARGE | PMF_SPRINTING | PMF_LADDER_FALL | PMF_LADDER | PMF_MANTLE;
  // Jumping blocks mounting unless the player is prone.
  if (!(ps->pm_flags & PMF_PRONE)) blocking |= PMF_JUMPING;
  return !(ps->pm_flags & blocking);
}

// Offers a mount spot on the ground for a body lying within 8 degrees of level. It needs ground
// close in front, and either ground or an obstacle behind.
void Mount_CheckProne(player_move_t *pm) {
  player_state_t *ps = pm->ps;
  if (!MountableHeld(ps) || std::fabs(ps->proneDirectionPitch) >= 8.0f) return;
  const vec3_t angles = {ps->proneDirectionPitch, ps->proneDirection, 0.0f};
  vec3_t d, right, up;
  AnglesToVectors(angles, d, right, up);
  const vec3_t mins = {-2.0f, -2.0f, 0.0f};
  const vec3_t maxs = {2.0f, 2.0f, 4.0f};
  vec3_t front, below;
  Vec3Mad(ps->origin, 16.0f, d, front);
  Vec3Copy(front, below);
  below[2] -= 3.0f;
  trace_t tr;
  Trace(pm, &tr, front, mins, maxs, below, pm->traceMask);
  if (tr.fraction >= 1.0f && !tr.startsolid) return;  // no ground in front
  vec3_t high, back;
  Vec3Copy(ps->origin, high);
  high[2] += 8.0f;
  Vec3Mad(high, -40.0f, d, back);
  // Looks back 40 units along the body from 8 above it. If the way is blocked, that is support
  // enough; if it is clear, ground must lie within 24 below its far end.
  Trace(pm, &tr, high, mins, maxs, back, pm->traceMask);
  if (tr.fraction >= 1.0f && !tr.startsolid) {
    vec3_t down;
    Vec3Copy(back, down);
    down[2] -= 24.0f;
    Trace(pm, &tr, back, mins, maxs, down, pm->traceMask);
    if (tr.fraction >= 1.0f && !tr.startsolid) return;
  }
  // Unlike a ledge mount, the spot is the player's own origin and faces along the view.
  SetMountSpot(ps, ps->origin, ps->viewangles[1]);
  ps->mantleState.flags |= MANTLE_MOUNT_AVAILABLE | MANTLE_MOUNT_PRONE;
}
