// The client's dyn-ents at run time: initialisation and shutdown, relinking at a new pose, waking
// into a physics object and resting again, the run-time debris slots with their limit, launching,
// and the list of expiring debris that sinks and vanishes.
#include <cmath>
#include <cstring>

#include "gfx/gfx_public.h"
#include "physics/physics_public.h"
#include "worldobjects/dynent_local.h"

namespace {
// Moves the client's dyn-ents between rest and physics, and hands out, launches and expires the
// debris made at run time. Kind 0 is models and kind 1 brushes; debris slot s uses the kind 0
// index mapModelCount + s, behind the map's own models. DynEntCl_InitEntities has to run first,
// since the later calls work on the poses, flags and links it sets. DynEntCl_Frame then runs the
// physics, copies moved poses back, relinks them and ages the timed list. A launched piece expires
// by time once its id has also gone through DynEntCl_AddTimed.
constexpr int kObjectSet = 0;
// A timed piece lies untouched for kExpireMs, then sinks for kSinkMs before DynEntCl_UpdateTimed
// frees it, so it lasts about 26 seconds.
constexpr int kExpireMs = 25000;
constexpr int kSinkMs = 1000;

// While this dvar is set, both initialisation and the frame step return at once.
bool ProbesGenerating() { return Dvar_GetBoolByName("r_reflectionProbeGenerate"); }

// The links are taken out only for a dyn-ent still flagged present, so callers must clear the
// flags after this call and not before it.
void ReleaseAndUnlink(int kind, int index) {
  dynent_client_t *c = DynEnt_Client(kind, index);
  if (!c) return;
  DynEntCl_ReleasePhysObj(*c);
  if (c->flags & DYNENT_CL_PRESENT) {
    DynEnt_UnlinkEntity(index, kind);
    DynEntCl_ClearRendererLinks(kind, index);
  }
}
}  // namespace

void DynEntCl_ClearRendererLinks(int kind, int index) { R_UnlinkDynEntFromCells(index, kind); }

// Call this after any change of a model's origin or rotation: it turns the model's local box by
// the pose and renews the collision link and the renderer's cells from the result. Without a model
// there is no box, so nothing is linked.
void DynEntCl_RelinkModel(int index) {
  dynent_definition_t *def = DynEnt_Def(0, index);
  dynent_pose_t *pose = DynEnt_Pose(0, index);
  if (!def || !pose || !def->model) return;
  pose->radius = def->model->radius;
  float mins[3], maxs[3];
  DynEnt_TurnBox(pose->quat, pose->origin, def->model->mins, def->model->maxs, mins, maxs);
  DynEnt_LinkEntity(0, index, mins, maxs);
  // The old cells go first, or the model would stay listed in cells it has left.
  R_UnlinkDynEntFromCells(index, 0);
  R_LinkDynEntToCells(index, 0, mins, maxs);
}

// The brush counterpart of DynEntCl_RelinkModel; it also hands the turned box to the renderer's
// submodel record when there is one.
void DynEntCl_RelinkBrush(int index) {
  dynent_definition_t *def = DynEnt_Def(1, index);
  dynent_pose_t *pose = DynEnt_Pose(1, index);
  if (!def || !pose) return;
  // The renderer's record of the submodel gives the local box when a world is loaded; the
  // collision's submodel otherwise.
  gfx_brush_model_t *bmodel = R_GetWorldBrushModel(def->brushModel);
  float lo[3], hi[3];
  if (bmodel) R_BrushModelLocalBounds(bmodel, lo, hi);
  else CM_ModelBounds(def->brushModel, lo, hi);
  float mins[3], maxs[3];
  DynEnt_TurnBox(pose->quat, pose->origin, lo, hi, mins, maxs);
  if (bmodel) R_SetBrushModelWorldBounds(bmodel, mins, maxs);
  float far[3];
  // The radius reaches from the local origin to the farthest corner the box could have, so it
  // holds for any rotation. For a box from (-10, -5, 0) to (20, 5, 8) the farthest values are 20,
  // 5 and 8, which gives the root of 489, about 22.1.
  for (int k = 0; k < 3; ++k) far[k] = std::fmax(std::fabs(lo[k]), std::fabs(hi[k]));
  pose->radius = std::sqrt(far[0] * far[0] + far[1] * far[1] + far[2] * far[2]);
  DynEnt_LinkEntity(1, index, mins, maxs);
  R_UnlinkDynEntFromCells(index, 1);
  R_LinkDynEntToCells(index, 1, mins, maxs);
}

namespace {
void Relink(int kind, int index) {
  if (kind == 0) DynEntCl_RelinkModel(index);
  else DynEntCl_RelinkBrush(index);
}
}  // namespace

// The handle in client.physObj is overwritten without a release, so the caller must make sure the
// client has no object yet. On failure a warning is printed and the handle becomes 0, which means
// at rest everywhere in this code.
int DynEntCl_CreatePhysObj(const dynent_definition_t &def, dynent_client_t &client, const dynent_pose_t &pose) {
  float lo[3], hi[3];
  DynEnt_GetLocalBounds(def, lo, hi);
  const int obj = Phys_ObjCreate(kObjectSet, pose.origin, pose.quat, def.physPreset, lo, hi, DynEnt_SurfaceType(def));
  if (!obj) Com_PrintWarning(CON_CHANNEL_ERROR, "DynEntCl_CreatePhysObj: Unable to create physics object.\n");
  client.physObj = obj;
  return obj;
}

// Zeroing the handle makes a second call harmless and marks the dyn-ent as resting.
void DynEntCl_ReleasePhysObj(dynent_client_t &client) {
  if (client.physObj) Phys_ObjRelease(kObjectSet, client.physObj);
  client.physObj = 0;
}

// The direction is not normalised here, so its length multiplies the force. A unit direction with
// a force of 800 gives an impulse of 0.8.
void DynEnt_PushBody(int physObj, const float *point, const float *direction, float force) {
  if (!physObj) return;
  // The least physics world takes an impulse; the rigid-body world's force at the point replaces it.
  const float impulse[3] = {direction[0] * force * 0.001f, direction[1] * force * 0.001f,
                            direction[2] * force * 0.001f};
  Phys_ObjAddImpulse(kObjectSet, physObj, point, impulse);
}

// Puts the map's dyn-ents back to their placement and empties the debris slots. It can run again
// on a map already in play: objects and links left from before are released on the way.
void DynEntCl_InitEntities() {
  if (ProbesGenerating()) return;
  DynEnt_CheckLoadedMap();
  dynent_world_t &w = dynEntWorld;
  dynent_client_run_t &run = dynEntClientRun;
  run.timedCount = 0;
  // Debris of an earlier run is cleared while clientCount[0] still covers it; the count is cut
  // back to the map's models after this loop.
  for (int i = w.mapModelCount; i < w.clientCount[0]; ++i) {
    if (dynent_client_t *c = DynEnt_Client(0, i)) DynEntCl_ReleasePhysObj(*c);
    DynEnt_UnlinkEntity(i, 0);
    DynEntCl_ClearRendererLinks(0, i);
    if (dynent_client_t *c = DynEnt_Client(0, i)) c->flags = 0;
  }
  w.clientCount[0] = w.mapModelCount;
  for (int kind = 0; kind < 2; ++kind) {
    DynEnt_ClearSectorTree(kind);
    for (int i = 0; i < w.clientCount[kind]; ++i) {
      dynent_definition_t &def = *DynEnt_Def(kind, i);
      dynent_pose_t &pose = *DynEnt_Pose(kind, i);
      dynent_client_t &c = *DynEnt_Client(kind, i);
      std::memcpy(pose.quat, def.quat, sizeof(pose.quat));
      std::memcpy(pose.origin, def.origin, sizeof(pose.origin));
      DynEntCl_ReleasePhysObj(c);
      // The sector tree was just emptied, so a sector or next index kept from before would point
      // into lists that no longer exist. Both are zeroed before Relink enters the dyn-ent again.
      w.links[kind][static_cast<size_t>(i)].sector = 0;
      w.links[kind][static_cast<size_t>(i)].next = 0;
      c.flags = DYNENT_CL_PRESENT | DYNENT_CL_SOLID;
      c.health = def.health;
      Relink(kind, i);
      // A mass of 0 asks for a preset worked out from size and surface. The fill leaves a mass of
      // at least 0.001, so a preset shared by several dyn-ents is filled by the first of them and
      // kept for the rest.
      if (def.physPreset && def.physPreset->mass == 0) DynEntCl_FillAutoPreset(def);
    }
  }
  // Objects are made in a second pass, when the presets have their masses and the dyn-ents are
  // linked at their starting poses.
  for (int kind = 0; kind < 2; ++kind)
    for (int i = 0; i < w.clientCount[kind]; ++i) {
      const dynent_definition_t &def = *DynEnt_Def(kind, i);
      if (def.flags & DYNENT_DEF_START_AWAKE)
        DynEntCl_CreatePhysObj(def, *DynEnt_Client(kind, i), *DynEnt_Pose(kind, i));
    }
  std::memset(run.spawnedInUse, 0, sizeof(run.spawnedInUse));
  run.spawnedCount = 0;
}

// The dyn-ents are shared by the local clients, so the shutdown of client 0 alone takes them down.
void DynEntCl_Shutdown(int localClientNum) {
  if (localClientNum != 0) return;
  dynent_world_t &w = dynEntWorld;
  dynent_client_run_t &run = dynEntClientRun;
  run.timedCount = 0;
  for (int i = w.mapModelCount; i < w.clientCount[0]; ++i) {
    ReleaseAndUnlink(0, i);
    if (dynent_client_t *c = DynEnt_Client(0, i)) c->flags = 0;
  }
  w.clientCount[0] = w.mapModelCount;
  for (int kind = 0; kind < 2; ++kind) {
    for (int i = 0; i < w.clientCount[kind]; ++i) {
      ReleaseAndUnlink(kind, i);
      // Nothing is drawn or traced until the next initialisation: the map's models may go first.
      DynEnt_Client(kind, i)->flags = 0;
    }
    DynEnt_ClearSectorTree(kind);
  }
  std::memset(run.spawnedInUse, 0, sizeof(run.spawnedInUse));
  run.spawnedCount = 0;
}

// Writes into the preset that the definition points to, so the result reaches any other definition
// using the same one.
void DynEntCl_FillAutoPreset(const dynent_definition_t &def) {
  PhysPreset &p = *def.physPreset;
  float lo[3], hi[3];
  DynEnt_GetLocalBounds(def, lo, hi);
  const int surface = DynEnt_SurfaceType(def);
  float density = 1.0f;
  switch (surface) {
    case 16: density = 0.3f; break;   // plaster
    case 21: density = 0.5f; break;   // wood
    case 24: density = 0.25f; break;  // plastic
    case 25: density = 0.6f; break;   // rubber
    case 26: density = 0.2f; break;   // cushion
    case 27: density = 0.15f; break;  // fruit
    default: break;
  }
  // The size is the sum of the three side lengths, not a volume. A wooden box of 40 by 20 by 10
  // has size 70, times 0.5 is 35, and so a mass of 0.035; the clamp keeps masses between 0.001 and
  // 1.
  const float size = (hi[0] - lo[0]) + (hi[1] - lo[1]) + (hi[2] - lo[2]);
  p.mass = std::fmin(std::fmax(size * density, 1.0f), 1000.0f) * 0.001f;
  p.bounce = 0.25f;
  p.friction = 1.0f;
  p.bulletForceScale = 1.0f;
  p.explosiveForceScale = 1.0f;
  p.canFloat = surface == 21 || surface == 24 || surface == 25 || surface == 26 || surface == 27;
  p.gravityScale = surface == 8 ? 0.3f : 1.0f;
}

// No rope or constraint is simulated by the physics world yet: the map's ropes are not made.
void DynEntCl_CreateRopes() {}

// One step for the whole client, driven by local client 0. Physics runs before the poses are read,
// and the timed list is aged last, so a piece freed there has already had its pose updated.
void DynEntCl_Frame(int localClientNum) {
  if (localClientNum != 0 || ProbesGenerating()) return;
  const int time = DynEnt_ClientTime(localClientNum);
  Phys_RunToTime(dynEntClientHooks.physicsTime ? dynEntClientHooks.physicsTime(localClientNum) : time);
  dynent_world_t &w = dynEntWorld;
  for (int kind = 0; kind < 2; ++kind)
    for (int i = 0; i < w.clientCount[kind]; ++i) {
      dynent_client_t &c = *DynEnt_Client(kind, i);
      if (!(c.flags & DYNENT_CL_PRESENT) || !c.physObj) continue;
      dynent_pose_t &pose = *DynEnt_Pose(kind, i);
      float position[3], quat[4];
      // The buffers start from the stored pose, so they hold sensible values before the physics
      // state is read into them.
      std::memcpy(position, pose.origin, sizeof(position));
      std::memcpy(quat, pose.quat, sizeof(quat));
      Phys_ObjGetInterpolatedState(kObjectSet, c.physObj, position, quat);
      // A body that fell asleep, or dropped below a height of -10000, loses its object and keeps
      // the pose stored in an earlier frame. It stays present and linked, and a later hit can wake
      // it again.
      if ((Phys_ObjGetBodyFlags(kObjectSet, c.physObj) & PHYS_BODY_ASLEEP) || position[2] < -10000.0f) {
        DynEntCl_ReleasePhysObj(c);
        continue;
      }
      std::memcpy(pose.quat, quat, sizeof(quat));
      // Bounds, sector and cells are renewed only when the origin moved; a turn on the spot
      // updates the quaternion alone.
      if (!DynEnt_SamePosition(position, pose.origin)) {
        std::memcpy(pose.origin, position, sizeof(position));
        Relink(kind, i);
      }
    }
  DynEntCl_UpdateTimed(time);
}

// The view step has nothing of its own: the frame above moved every pose the views read.
void DynEntCl_ViewStep() {}

// Frees the debris piece farthest from the view of client 0, or from the world origin when no view
// hook is set, and returns its index. Distances are compared squared.
int DynEntCl_EvictFarthestSpawned() {
  float view[3] = {0, 0, 0};
  if (dynEntClientHooks.viewOrigin) dynEntClientHooks.viewOrigin(0, view);
  int best = -1;
  float bestDist = 0;
  for (int i = 0; i < DYNENT_MAX_SPAWNED; ++i) {
    if (!dynEntClientRun.spawnedInUse[i]) continue;
    const dynent_pose_t *pose = DynEnt_Pose(0, dynEntWorld.mapModelCount + i);
    if (!pose) continue;
    float d2 = 0;
    for (int k = 0; k < 3; ++k) d2 += (pose->origin[k] - view[k]) * (pose->origin[k] - view[k]);
    // The comparison is strict and starts at 0, so a piece exactly at the view point is not
    // chosen; with no other candidate the result is DYNENT_ID_NONE.
    if (d2 > bestDist) {
      bestDist = d2;
      best = i;
    }
  }
  if (best < 0) return DYNENT_ID_NONE;
  DynEntCl_FreeSpawned(dynEntWorld.mapModelCount + best);
  return dynEntWorld.mapModelCount + best;
}

// Gives out the lowest free slot. The arrays must already have room for DYNENT_MAX_SPAWNED entries
// behind the map's models, otherwise no id is given.
uint16_t DynEntCl_AllocSpawnedId() {
  dynent_client_run_t &run = dynEntClientRun;
  dynent_world_t &w = dynEntWorld;
  if (w.defs[0].size() < static_cast<size_t>(w.mapModelCount) + DYNENT_MAX_SPAWNED) return DYNENT_ID_NONE;
  // The test is made before the new piece is counted: with a limit of 50, a call that finds 50 out
  // still adds the 51st, and a call that finds 51 evicts one first, so the number settles at 51.
  if (run.spawnedCount > DynEnt_DvarInt(dynEntDvars.spawnedLimit, 50)) {
    DynEntCl_EvictFarthestSpawned();
    if (run.spawnedCount >= DYNENT_MAX_SPAWNED) return DYNENT_ID_NONE;
  }
  for (int i = 0; i < DYNENT_MAX_SPAWNED; ++i) {
    if (run.spawnedInUse[i]) continue;
    run.spawnedInUse[i] = 1;
    ++run.spawnedCount;
    // No slot in use lies at or beyond clientCount[0], so the lowest free slot is at most equal to
    // it. The count grows only when that slot is the next new one; a hole below it is refilled
    // without a change.
    if (w.mapModelCount + i == w.clientCount[0]) ++w.clientCount[0];
    return static_cast<uint16_t>(w.mapModelCount + i);
  }
  return DYNENT_ID_NONE;
}

// Indices of the map's own models give a negative slot and are left alone.
void DynEntCl_FreeSpawned(int index) {
  dynent_world_t &w = dynEntWorld;
  const int slot = index - w.mapModelCount;
  dynent_client_t *c = DynEnt_Client(0, index);
  if (slot < 0 || slot >= DYNENT_MAX_SPAWNED || !c) return;
  c->flags = 0;
  c->health = -1;
  DynEntCl_ReleasePhysObj(*c);
  // The timed entries must go with the slot, or an old entry would later sink and free whatever
  // piece is given the same id next.
  DynEntCl_RemoveTimed(static_cast<uint16_t>(index));
  DynEnt_UnlinkEntity(index, 0);
  DynEntCl_ClearRendererLinks(0, index);
  // Freeing the top index lowers the count by one; freeing one below it leaves a hole that loops
  // over clientCount pass by its cleared flags.
  if (index + 1 == w.clientCount[0]) --w.clientCount[0];
  // The in-use mark is tested so that freeing the same slot twice lowers spawnedCount once.
  if (dynEntClientRun.spawnedInUse[slot]) {
    dynEntClientRun.spawnedInUse[slot] = 0;
    --dynEntClientRun.spawnedCount;
  }
}

// Returns DYNENT_ID_NONE only when there is no model or no slot. If the physics object cannot be
// made, the id is still returned and the piece stays where it was placed.
uint16_t DynEntCl_CreateAndLaunch(const XModel *model, const float quat[4], const float origin[3],
                                  const float hitPoint[3], const float launch[3], int meansOfDeath,
                                  PhysPreset *defaultPreset) {
  if (!model) return DYNENT_ID_NONE;
  const uint16_t id = DynEntCl_AllocSpawnedId();
  if (id == DYNENT_ID_NONE) return id;
  dynent_definition_t &def = *DynEnt_Def(0, id);
  // The slot may have held another piece, so the whole definition is reset before it is filled.
  def = dynent_definition_t{};
  def.type = DYNENT_TYPE_CLUTTER;
  std::memcpy(def.origin, origin, sizeof(def.origin));
  std::memcpy(def.quat, quat, sizeof(def.quat));
  def.model = model;
  def.physPreset = model->physPreset ? model->physPreset : defaultPreset;
  def.flags = DYNENT_DEF_OBSTACLE | DYNENT_DEF_KIND_MODEL;
  def.contents = model->contents;
  std::memset(def.constraints, 255, sizeof(def.constraints));
  dynent_pose_t &pose = *DynEnt_Pose(0, id);
  std::memcpy(pose.quat, quat, sizeof(pose.quat));
  std::memcpy(pose.origin, origin, sizeof(pose.origin));
  dynent_client_t &c = *DynEnt_Client(0, id);
  DynEntCl_ReleasePhysObj(c);
  c.flags = DYNENT_CL_PRESENT | DYNENT_CL_SOLID;
  c.health = 0;
  c.sinkTime = 0;
  dynEntWorld.links[0][id].sector = 0;
  dynEntWorld.links[0][id].next = 0;
  DynEntCl_RelinkModel(id);
  if (!c.physObj) DynEntCl_CreatePhysObj(def, c, pose);
  if (!c.physObj) return id;
  const float length = std::sqrt(launch[0] * launch[0] + launch[1] * launch[1] + launch[2] * launch[2]);
  // Here the launch vector carries both direction and strength: its length times the preset's
  // bullet scale is the force, applied at the hit point itself. A zero vector gives no push.
  if (meansOfDeath == 0) {
    if (length > 0) {
      const float direction[3] = {launch[0] / length, launch[1] / length, launch[2] / length};
      const float scale = def.physPreset ? def.physPreset->bulletForceScale : 1.0f;
      DynEnt_PushBody(c.physObj, hitPoint, direction, length * scale);
    }
    return id;
  }
  // The least physics world has no centre of mass apart from the body's origin.
  float centre[3], q[4];
  std::memcpy(centre, origin, sizeof(centre));
  Phys_ObjGetInterpolatedState(kObjectSet, c.physObj, centre, q);
  float force, along;
  // The numbers are the means of death of destructible_local.h: 4 and 6 are splash, 15 explosive
  // and 17 burned.
  if (meansOfDeath == 4 || meansOfDeath == 6 || meansOfDeath == 15) {
    force = DynEnt_DvarFloat(dynEntDvars.explodeForce, 12500) * (def.physPreset ? def.physPreset->explosiveForceScale : 1);
    along = 0.15f;
  } else if (meansOfDeath == 17) {
    force = 1;
    along = 0;
  } else {
    force = DynEnt_DvarFloat(dynEntDvars.bulletForce, 800) * (def.physPreset ? def.physPreset->bulletForceScale : 1);
    along = 0.8f;
  }
  float point[3];
  // The push lands part of the way from the centre to the hit point, and the farther out it lands
  // the more it can turn the piece. For a hit 10 units out that is 1.5 units for explosions, 8 for
  // other hits and 0 for burning.
  for (int k = 0; k < 3; ++k) point[k] = centre[k] + (hitPoint[k] - centre[k]) * along;
  DynEnt_PushBody(c.physObj, point, launch, force);
  return id;
}

uint16_t DynEntCl_LaunchPieceModel(int localClientNum, const XModel *model, const float origin[3],
                                   const float axis[3][3], const float launchPosition[3], const float launchVelocity[3],
                                   int meansOfDeath) {
  if (localClientNum != 0 || !model) return DYNENT_ID_NONE;
  float quat[4];
  AxisToQuat(axis, quat);
  return DynEntCl_CreateAndLaunch(model, quat, origin, launchPosition, launchVelocity, meansOfDeath,
                                  model->physPreset ? nullptr : Phys_FindOrLoadPreset("default"));
}

// When the list is full, the oldest entry gives way and its piece is freed at once, ahead of its
// time.
void DynEntCl_AddTimed(uint16_t id) {
  dynent_client_run_t &run = dynEntClientRun;
  const int now = DynEnt_ClientTime(0);
  if (run.timedCount < DYNENT_MAX_TIMED) {
    run.timed[run.timedCount++] = {id, now};
    return;
  }
  int oldest = -1;
  int64_t bestAge = -1000000;
  for (int i = 0; i < run.timedCount; ++i) {
    const int64_t age = int64_t{now} - run.timed[i].startTime;
    if (age > bestAge) {
      bestAge = age;
      oldest = i;
    }
  }
  if (oldest < 0) return;
  const uint16_t old = run.timed[oldest].id;
  run.timed[oldest] = {id, now};
  // Freeing removes every entry of the old id, so the new entry is entered again after it.
  DynEntCl_FreeSpawned(old);
  bool present = false;
  for (int i = 0; i < run.timedCount; ++i) present |= run.timed[i].id == id;
  if (!present && run.timedCount < DYNENT_MAX_TIMED) run.timed[run.timedCount++] = {id, now};
}

void DynEntCl_AddEventEntity(uint16_t id) { DynEntCl_AddTimed(id); }

void DynEntCl_RemoveTimed(uint16_t id) {
  dynent_client_run_t &run = dynEntClientRun;
  // The last entry fills the gap, so the index stays put to test the moved entry too. The list is
  // therefore not in order of age, which is why DynEntCl_AddTimed searches by start time.
  for (int i = 0; i < run.timedCount;) {
    if (run.timed[i].id == id) run.timed[i] = run.timed[--run.timedCount];
    else ++i;
  }
}

int DynEntCl_TimedCount() { return dynEntClientRun.timedCount; }
int DynEntCl_SpawnedCount() { return dynEntClientRun.spawnedCount; }

void DynEntCl_UpdateTimed(int time) {
  dynent_client_run_t &run = dynEntClientRun;
  for (int i = 0; i < run.timedCount;) {
    // Copied, because DynEntCl_FreeSpawned rearranges the list during this pass.
    const dynent_timed_t entry = run.timed[i];
    // In 64 bits and held: the time follows the server's, which can jump across the int range.
    const int age = HeldInt(int64_t{time} - entry.startTime);
    dynent_client_t *c = DynEnt_Client(0, entry.id);
    if (age <= kExpireMs || !c) {
      ++i;
      continue;
    }
    // The sink time is the time past the wait: at an age of 25400 it is 400, and at 26001 it is
    // 1001, which ends the piece.
    c->sinkTime = static_cast<uint16_t>(age - kExpireMs);
    if (c->sinkTime > kSinkMs) {
      DynEntCl_FreeSpawned(entry.id);  // removes the entry: the same index now holds another
      continue;
    }
    ++i;
  }
}

// Returns false and leaves the outputs unwritten for an index that does not exist, has no model or
// is not present.
bool DynEntCl_ModelSphere(int index, float centre[3], float *radius) {
  const dynent_client_t *c = DynEnt_Client(0, index);
  const dynent_pose_t *pose = DynEnt_Pose(0, index);
  const dynent_definition_t *def = DynEnt_Def(0, index);
  if (!c || !pose || !def || !def->model || !(c->flags & DYNENT_CL_PRESENT)) return false;
  std::memcpy(centre, pose->origin, 3 * sizeof(float));
  *radius = pose->radius;
  return true;
}

bool DynEntCl_ModelPose(int index, const XModel **model, float quat[4], float origin[3], uint16_t fades[2]) {
  const dynent_client_t *c = DynEnt_Client(0, index);
  const dynent_pose_t *pose = DynEnt_Pose(0, index);
  const dynent_definition_t *def = DynEnt_Def(0, index);
  if (!c || !pose || !def || !def->model || !(c->flags & DYNENT_CL_PRESENT)) return false;
  *model = def->model;
  std::memcpy(quat, pose->quat, 4 * sizeof(float));
  std::memcpy(origin, pose->origin, 3 * sizeof(float));
  fades[0] = c->burnTime;
  fades[1] = c->sinkTime;
  return true;
}

bool DynEntCl_BrushPose(int index, int *brushModel, float quat[4], float origin[3], uint16_t fades[2]) {
  const dynent_client_t *c = DynEnt_Client(1, index);
  const dynent_pose_t *pose = DynEnt_Pose(1, index);
  const dynent_definition_t *def = DynEnt_Def(1, index);
  if (!c || !pose || !def || !(c->flags & DYNENT_CL_PRESENT)) return false;
  *brushModel = def->brushModel;
  std::memcpy(quat, pose->quat, 4 * sizeof(float));
  std::memcpy(origin, pose->origin, 3 * sizeof(float));
  fades[0] = c->burnTime;
  fades[1] = c->sinkTime;
  return true;
}

// The box is the one stored at the last link, so it is valid only while the brush is flagged
// linked.
bool DynEntCl_BrushBounds(int index, float mins[3], float maxs[3], int *brushModel) {
  const dynent_client_t *c = DynEnt_Client(1, index);
  const dynent_definition_t *def = DynEnt_Def(1, index);
  if (!c || !def || !(c->flags & DYNENT_CL_PRESENT) || !(c->flags & DYNENT_CL_LINKED)) return false;
  const dynent_link_t &link = dynEntWorld.links[1][static_cast<size_t>(index)];
  std::memcpy(mins, link.mins, sizeof(link.mins));
  std::memcpy(maxs, link.maxs, sizeof(link.maxs));
  *brushModel = def->brushModel;
  return true;
}
