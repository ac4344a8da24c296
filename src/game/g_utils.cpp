// The entity pool: allocation with delayed reuse, the two reserved rings, freeing with its ordered
// clean-up, temporary event entities, entity events and the setters that put an entity at rest.
#include <cstring>

#include "game/ai/game_ai_public.h"
#include "game/g_spawn_system.h"
#include "game/g_turret.h"
#include "game/game_public.h"
#include "game/vehicles/game_vehicles_public.h"
#include "physics/physics_public.h"
#include "script/script_public.h"
#include "server/server_public.h"
#include "universal/universal_public.h"
#include "worldobjects/worldobjects_public.h"
#include "xanim/xanim_public.h"

// Holds the server's entity records in one fixed array whose index is the entity number, and
// manages the life of a slot. G_Spawn takes the longest-freed slot from a list kept in level, or
// raises level.num_entities; SpawnInRing recycles reserved slots in turn. G_FreeEntity detaches
// and releases what a record holds, zeroes it and queues it for reuse. G_InitEntityPool has to run
// before any of this, because G_InitGentity needs zeroed records and the interned class names.
gentity g_entities[GENTITY_COUNT];
gclient_t g_clients[CLIENT_SLOT_COUNT];
level_t level;
entity_const_strings_t entityConstStrings;

namespace {

constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;

// Pointer distance is the number, so this holds only for records inside g_entities; G_FreeEntity
// checks the range of the result.
int EntityNumber(const gentity *ent) { return static_cast<int>(ent - g_entities); }

// The entity types spawn influencers may follow.
bool FollowedBySpawnInfluencers(int eType) {
  return eType == ET_PLAYER || eType == ET_ACTOR || eType == ET_VEHICLE || eType == ET_SCRIPTMOVER ||
         eType == ET_MISSILE;
}

// Has to run again whenever num_entities changes, since the count is one of the arguments.
void LocateGameData() {
  SV_LocateGameData(level.gentities, level.num_entities, sizeof(gentity), level.clients, sizeof(gclient_t));
}

// The next slot of a reserved ring: its previous occupant is freed and the entity-state bit 0x2
// toggles so that clients see a new entity.
gentity *SpawnInRing(int first, int *cursor) {
  // The cursor names the slot to take now and is advanced afterwards; from RESERVED_RING_SIZE - 1
  // it wraps to 0.
  gentity *ent = &g_entities[first + *cursor];
  *cursor = (*cursor + 1) % RESERVED_RING_SIZE;
  // Read before the free, which zeroes the record and would lose the old bit.
  const int oldFlags = ent->s.lerp.eFlags;
  if (ent->inuse) G_FreeEntity(ent);
  G_InitGentity(ent);
  // Old flags with 0x2 set give 0, without it 0x2; the assignment drops the other bits too.
  ent->s.lerp.eFlags = ~oldFlags & EF_RING_TOGGLE;
  return ent;
}

void StationaryTrajectory(trajectory_t *tr, const float *base) {
  tr->trType = 0;
  tr->trTime = 0;
  tr->trDuration = 0;
  Vec3Copy(base, tr->trBase);
  Vec3Clear(tr->trDelta);
}

}  // namespace

void G_InitEntityConstStrings() {
  entityConstStrings.noclass = Scr_InternString("noclass", kInst, 0);
  entityConstStrings.tempEntity = Scr_InternString("tempEntity", kInst, 0);
}

void G_InitEntityPool() {
  // Zeroing runs none of G_FreeEntity's clean-up, so entities that hold resources must be freed
  // before this call.
  memset(g_entities, 0, sizeof(g_entities));
  memset(g_clients, 0, sizeof(g_clients));
  // Also empties the free list and resets the ring cursors and the clock, so it must come before
  // the level fields set below.
  memset(&level, 0, sizeof(level));
  // Sentients belong to entities: with the entities gone, none may stay taken.
  memset(g_sentients, 0, sizeof(g_sentients));
  // The clients' movement caches hold collision items of the world they last moved in, which a new
  // level may have unloaded.
  for (player_move_t &pm : g_clientMoves) PmoveRecord_Construct(&pm);
  level.gentities = g_entities;
  level.clients = g_clients;
  // Slots below the first general one count as present from the start, which is why loops over
  // num_entities test inuse.
  level.num_entities = FIRST_GENERAL_ENTITY;
  EntHandle_InitPool();
  G_InitEntityConstStrings();
  LocateGameData();
}

// Sets just a few fields and relies on the rest being zero, as G_InitEntityPool and G_FreeEntity
// leave them.
void G_InitGentity(gentity *ent) {
  ent->nextFree = nullptr;
  ent->inuse = 1;
  Scr_SetStringSlot(kInst, entityConstStrings.noclass, &ent->classname);
  ent->s.number = EntityNumber(ent);
  ent->lastEventTime = 0;
  ent->freeAfterEvent = 0;
  ent->birthtime = level.time;
}

gentity *G_Spawn() {
  const int n = level.num_entities;
  gentity *f = level.firstFreeEnt;
  // The list is ordered by time of freeing, so when its head is too fresh, those behind it are
  // too. Once the array can't grow any more, the delay is waived rather than failing.
  if (f && (level.time - f->lastEventTime >= ENTITY_REUSE_DELAY_MS || n >= ENTITY_WORLD)) {
    level.firstFreeEnt = f->nextFree;
    // A stale tail would make the next G_FreeEntity link its slot behind an entity that is in use,
    // and the slot would be lost.
    if (!level.firstFreeEnt) level.lastFreeEnt = nullptr;
    f->nextFree = nullptr;
    G_InitGentity(f);
    return f;
  }
  // Reached only with an empty free list, since at this count a listed slot is taken above
  // whatever its age.
  if (n == ENTITY_WORLD) {
    G_PrintEntities();
    Com_Error(ERR_DROP, "\x15"
                        "G_Spawn: no free entities");
  }
  gentity *ent = &g_entities[n];
  level.num_entities = n + 1;
  LocateGameData();
  G_InitGentity(ent);
  return ent;
}

// The flags record that others may refer to this entity, so the scans are skipped for entities
// nobody marked.
void G_FreeEntityRefs(gentity *ent) {
  const int number = EntityNumber(ent);
  if (ent->flags & FL_OWNS_TURRET) {
    for (int i = 0; i < level.num_entities; ++i) {
      gentity &other = g_entities[i];
      // The first turret owned by the entity ends the search; it is marked for a later free, not
      // freed inside this loop.
      if (!other.inuse || other.s.eType != ET_MG42 || EntHandle_GetEnt(&other.ownerNum) != ent) continue;
      other.canDamage = 0;
      other.freeAfterEvent = 1;
      break;
    }
  }
  // A number left behind would make these entities stand on whatever takes the slot next.
  if (ent->flags & FL_GROUND_REFERENCED) {
    for (int i = 0; i < level.num_entities; ++i)
      if (g_entities[i].inuse && g_entities[i].s.groundEntityNum == number)
        g_entities[i].s.groundEntityNum = ENTITY_NONE;
  }
  if (ent->flags & FL_HINT_REFERENCED) {
    for (int i = 0; i < level.maxclients && i < CLIENT_SLOT_COUNT; ++i)
      if (g_entities[i].inuse && g_entities[i].client && g_entities[i].client->ps.cursorHintEntIndex == number)
        g_entities[i].client->ps.cursorHintEntIndex = ENTITY_NONE;
  }
  if (ent->flags & FL_MISSILE_ATTRACTOR) G_ClearEntityAttractors(ent);
}

// The order matters: all steps that read the record or release something it holds come before the
// memset.
void G_FreeEntity(gentity *ent) {
  // Children are unlinked first, each keeping its place in the world.
  G_EntUnlink(ent);
  while (ent->tagChildren) G_EntUnlink(ent->tagChildren);
  const int number = EntityNumber(ent);
  if (number < 0 || number >= GENTITY_COUNT)
    Com_Error(ERR_DROP,
              "\x15"
              "SV_SvEntityForGentity: bad gEnt %d",
              number);
  SV_UnlinkEntity(ent);
  const bool hasDObj = Com_GetServerDObj(number) != nullptr;
  if (ent->actor) Actor_Free(ent->actor);
  if (hasDObj) Com_SafeServerDObjFree(number);
  if (ent->flags & FL_BLOCKS_PATHS) Path_ConnectPathsForEntity(ent);
  // G_FreeEntityRefs is called from here only for entities without a sentient.
  if (ent->sentient) Sentient_Free(ent->sentient);
  else G_FreeEntityRefs(ent);
  Actor_EntityFreed(ent);
  if (ent->turret) G_FreeTurret(ent);
  if (FollowedBySpawnInfluencers(ent->s.eType)) G_RemoveEntityInfluencers(ent);
  if (ent->vehicle) G_VehFreeEntity(ent);
  if (ent->s.eType == ET_PLAYER_CORPSE) G_ReleaseCorpseSlot(ent);
  if (ent->physObj != 0 && ent->physObj != -1) {
    Phys_ObjRelease(0, ent->physObj);
    ent->physObj = 0;
  }
  if (ent->destructible) {
    Destructible_Free(ent->destructible);
    ent->destructible = nullptr;
  }
  EntHandle_FreeEntityList(number);
  if (ent->client) Com_Printf(CON_CHANNEL_CLIENT, "G_FreeEntity: Player %i is being freed.\n", number);
  // Cleared through the handle functions, because the memset would wipe the handles without the
  // handle pool taking part.
  EntHandle_SetEnt(&ent->ownerNum, nullptr);
  EntHandle_SetEnt(&ent->parent, nullptr);
  EntHandle_SetEnt(&ent->missileTarget, nullptr);
  Scr_FreeEntityFields(ent);
  Scr_FreeEntityNum(CLASS_NUM_ENTITY, kInst, number);
  // The use count outlives the memset and goes up by one. A trigger notification queued with count
  // 7 no longer matches once the slot holds 8.
  const int useCount = ent->useCount;
  Flame_ClearBurnSlots(number);
  memset(ent, 0, sizeof(*ent));
  // G_Spawn measures the reuse delay from this time.
  ent->lastEventTime = level.time;
  // Reserved slots stay off the list, so G_Spawn can't hand them out. Appending at the tail keeps
  // the oldest first.
  if (number >= FIRST_GENERAL_ENTITY) {
    if (level.lastFreeEnt) level.lastFreeEnt->nextFree = ent;
    else level.firstFreeEnt = ent;
    level.lastFreeEnt = ent;
    ent->nextFree = nullptr;
  }
  ent->useCount = useCount + 1;
}

gentity *G_SpawnPlayerClone() {
  gentity *ent = SpawnInRing(PLAYER_CLONE_RING_FIRST, &level.playerCloneCursor);
  // Set after the ring has freed the old occupant: an occupied slot with count 4 goes to 5 there,
  // and the state gets 6.
  ent->s.lerp.useCount = ent->useCount + 1;
  return ent;
}

gentity *G_SpawnActorCorpse() { return SpawnInRing(ACTOR_CORPSE_RING_FIRST, &level.actorCorpseCursor); }

gentity *G_TempEntity(const float *origin, int event) {
  gentity *e = G_Spawn();
  // The event travels in the entity type itself, not in the event ring that G_AddEvent fills.
  e->s.eType = ET_FIRST_EVENT + event;
  Scr_SetStringSlot(kInst, entityConstStrings.tempEntity, &e->classname);
  e->lastEventTime = e->eventTime = level.time;
  e->freeAfterEvent = 1;
  // Cut toward zero to whole units: 12.9 becomes 12 and -12.9 becomes -12.
  vec3_t snapped;
  // Held: a script's or a map entity's point may be no number or lie past the int range.
  for (int i = 0; i < 3; ++i) snapped[i] = static_cast<float>(TruncToIntClamped(origin[i]));
  G_SetOrigin(e, snapped);
  SV_LinkEntity(e);
  return e;
}

// The low two bits of the sequence pick one of four places, so a fifth event overwrites the first.
// The sequence wraps from 255 (place 3) to 0 (place 0), which keeps the places in turn.
void G_AddEvent(gentity *ent, int event, unsigned int eventParm) {
  if (ent->client) {
    player_state_t &ps = ent->client->ps;
    ps.events[ps.eventSequence & 3] = event;
    ps.eventParms[ps.eventSequence & 3] = static_cast<int>(eventParm);
    ps.eventSequence = (ps.eventSequence + 1) & 0xFF;
  } else {
    entity_state_t &s = ent->s;
    s.events[s.eventSequence & 3] = event;
    s.eventParms[s.eventSequence & 3] = static_cast<int>(eventParm);
    s.eventSequence = (s.eventSequence + 1) & 0xFF;
  }
  ent->lastEventTime = ent->eventTime = level.time;
}

// Unlike G_AddEvent it leaves the entity's event times alone and keeps the low byte of both
// values: a parameter of 300 is stored as 44.
void G_AddClientStateEvent(gentity *ent, int event, unsigned int eventParm) {
  if (!ent->client || !event) return;
  player_state_t &ps = ent->client->ps;
  ps.events[ps.eventSequence & 3] = event & 0xFF;
  ps.eventParms[ps.eventSequence & 3] = static_cast<int>(eventParm & 0xFF);
  ps.eventSequence = (ps.eventSequence + 1) & 0xFF;
}

// Does not link the entity; a caller that needs the server to know the new place links it
// afterwards, as G_TempEntity does.
void G_SetOrigin(gentity *ent, const float *origin) {
  StationaryTrajectory(&ent->s.lerp.pos, origin);
  Vec3Copy(origin, ent->currentOrigin);
}

void G_SetAngle(gentity *ent, const float *angles) {
  StationaryTrajectory(&ent->s.lerp.apos, angles);
  Vec3Copy(angles, ent->currentAngles);
}

gentity *G_FindEntityByClassname(uint16_t classname) {
  // Zero is the id of an unset class name and would match any entity without one.
  if (!classname) return nullptr;
  for (int i = 0; i < level.num_entities; ++i)
    if (g_entities[i].inuse && g_entities[i].classname == classname) return &g_entities[i];
  return nullptr;
}

void G_PrintEntities() {
  for (int i = 0; i < level.num_entities; ++i) {
    const gentity &e = g_entities[i];
    const char *name = e.classname ? Scr_StringIdToText(e.classname, kInst) : "";
    Com_Printf(CON_CHANNEL_SERVER, "%4i: '%s', origin: %f %f %f\n", i, name, e.currentOrigin[0], e.currentOrigin[1],
               e.currentOrigin[2]);
  }
}

// The upper bound is exclusive for draws below 32768: for 5 and 10 a draw of 16384 gives 5 + 2 =
// 7. The product is formed first, so the span must be small enough for it to fit an int.
int G_RandomInt(int min, int max) { return min + Com_Rand() * (max - min) / 32768; }

void G_UpdateEntityControllers(gentity *ent, const uint32_t *bones) {
  const entity_handler_t *handler = G_GetEntityHandler(ent);
  if (handler && handler->controller) handler->controller(ent, reinterpret_cast<int *>(const_cast<uint32_t *>(bones)));
}
