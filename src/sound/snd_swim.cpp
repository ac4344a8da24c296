// Swim and dive sounds: entering and leaving the water, gulps and breath, and the idle and swim loops
// cross-faded by speed; the local players' water state also drives the underwater room and filters.
// With the reset and per-frame step of all three client-side sound simulations.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "sound/snd_local.h"

namespace {
// Keeps one record per swimmer, local players first and other entities behind them, and turns
// position, speed and water height into sounds. RunSwimRules compares the values stored by the
// previous call with the new ones, plays dive and surfacing sounds on a crossing, aims the two
// loop fades, then stores the new values for next time. The fades themselves move in
// SND_UpdateWaterFades, so a loop swells or dies over several frames. SND_ListenerWaterDepth reads
// what the last player update stored.
constexpr float kPi = 3.14159265358979f;
constexpr int ENTITY_RECORDS = SND_SWIMMERS - SND_LISTENERS;
constexpr float ENTITY_VIEW_HEIGHT = 60;
enum { HANDLE_DIVE_START, HANDLE_DIVE, HANDLE_SURFACE, HANDLE_IDLE_LOOP, HANDLE_SWIM_LOOP, HANDLE_BREATH, HANDLES };
// Indexes kAliasNames and both rows of g_aliasSets, so the order here must match the order of the
// names.
enum { SET_DIVE_START, SET_DIVE, SET_SURFACE, SET_DROWN, SET_BREATH, SET_GULP, SET_IDLE_LOOP, SET_SWIM_LOOP, SET_COUNT };
const char *const kAliasNames[SET_COUNT] = {"dive_in_start", "dive_in", "surface", "vx_surface_drown",
                                            "vx_surface", "vx_gulp", "swim_idle_loop", "swim_loop"};

struct swimmer_t {
  float surface;
  float origin[3];
  float viewHeight;
  // Shared by dives and surfacings: it keeps them apart, times the stay under water and is the
  // base for the gulps.
  int lastEventTime;
  // Milliseconds after lastEventTime at which the next gulp is due. It grows with each gulp: 4000
  // followed by a draw of 3500 gives 7500.
  int gulpInterval;
  int entity;
  int handles[HANDLES];
  uint8_t active;
  uint8_t used;  // holds an entity's state, active or not
  snd_fade_t idleLoop, swimLoop;
};
swimmer_t g_swimmers[SND_SWIMMERS];
// 0 the other entities' set, 1 the local player's.
snd_alias_list_t *g_aliasSets[2][SET_COUNT];

// A non-negative draw gives 3000 to 5999 ms. The sum is above zero whatever the sign of the draw,
// which the gulp loop needs in order to end.
int GulpInterval() { return 3000 + Com_Rand() % 3000; }

// Forgets the handles without stopping the channels behind them. The fade rate of 1 takes a loop
// from silence to full volume in one second.
void ClearSwimmer(swimmer_t *swimmer) {
  *swimmer = swimmer_t{};
  for (int &handle : swimmer->handles) handle = -1;
  swimmer->idleLoop = snd_fade_t{0, 0, 1};
  swimmer->swimLoop = snd_fade_t{0, 0, 1};
}

int Play(snd_alias_list_t *const *set, int which, int entity, const float *origin, float volume) {
  const snd_alias_t *alias = SND_PickAliasFromList(set[which], entity & 0x3fffffff);
  if (!alias) return -1;
  snd_occlusion_cache_t cache{};
  return SND_PlayAliasInternal(alias, alias, 0, volume, entity, origin, nullptr, 0, 0, false, true, 1, nullptr, &cache);
}

void SetLoopTarget(snd_fade_t *fade, float target) {
  fade->target = target;
  if (fade->rate == 0) fade->current = target;
}

// The swim rules for one record; true when something played.
bool RunSwimRules(swimmer_t *record, snd_alias_list_t *const *set, int entity, float speed, const float *origin,
                  float viewHeight, float surface, bool otherEntity) {
  const int now = g_sndClock();
  for (int &handle : record->handles) {
    const snd_channel_t *channel = SND_FindChannelByHandle(handle);
    if (!channel || !channel->alias) handle = -1;
  }
  bool played = false;
  const bool wasUnder = !otherEntity && record->surface > record->origin[2] + record->viewHeight;
  const bool under = !otherEntity && surface > origin[2] + viewHeight;
  // True once the water is above a quarter of the view height: with a view height of 60, more than
  // 15 units over the origin.
  const bool partly = !otherEntity && surface > origin[2] + viewHeight - 0.75f * viewHeight;
  // A crossing within a second of the last event is dropped, not delayed, because the record takes
  // the new position at the end of the call anyway.
  if (wasUnder && !under && now - record->lastEventTime > 1000) {
    const float v = FloatClamp(speed, 0, 50) * 0.02f;
    // Volume runs from 0.1 at rest to 1 at speed 50 and above; speed 25 gives v = 0.5 and a volume
    // of 0.075 + 0.25 = 0.325.
    record->handles[HANDLE_SURFACE] = Play(set, SET_SURFACE, entity, origin, (1 - v * v) * 0.1f + v * v);
    // Has to be taken before lastEventTime is overwritten below.
    const int underMs = now - record->lastEventTime;
    if (underMs > 4000) {
      SND_StopSoundByHandle(record->handles[HANDLE_BREATH]);
      record->handles[HANDLE_BREATH] = Play(set, underMs > 12000 ? SET_DROWN : SET_BREATH, entity, origin, 1);
    }
    record->lastEventTime = now;
    played = true;
  }
  if (!wasUnder && under && now - record->lastEventTime > 1000) {
    const float v = FloatClamp(speed, 0, 250) * 0.004f;
    record->handles[HANDLE_DIVE_START] = Play(set, SET_DIVE_START, entity, origin, (1 - v * v) * 0.1f + v * v);
    record->handles[HANDLE_DIVE] = Play(set, SET_DIVE, entity, origin, 1);
    record->lastEventTime = now;
    record->gulpInterval = GulpInterval();
    played = true;
  }
  if (partly) {
    // Equal-power cross-fade between speeds 10 and 30: up to 10 only the idle loop is wanted, and
    // at 20 both targets are about 0.71.
    const float c = FloatClamp(speed - 10, 0, 20) * 0.05f;
    SetLoopTarget(&record->idleLoop, std::cos(c * kPi / 2));
    SetLoopTarget(&record->swimLoop, std::sin(c * kPi / 2));
    // A loop and not a single test, so a long frame plays every gulp that fell due in it.
    while (under && now - record->lastEventTime > record->gulpInterval) {
      record->gulpInterval += GulpInterval();
      Play(set, SET_GULP, entity, origin, 1);
      played = true;
    }
  } else {
    SetLoopTarget(&record->idleLoop, 0);
    SetLoopTarget(&record->swimLoop, 0);
  }
  // Looping aliases: asked for again every frame, and stopped by the refresh rule once faded out.
  if (record->idleLoop.current > SND_EPSILON) {
    record->handles[HANDLE_IDLE_LOOP] = Play(set, SET_IDLE_LOOP, entity, origin, record->idleLoop.current);
    played = true;
  }
  if (record->swimLoop.current > SND_EPSILON) {
    record->handles[HANDLE_SWIM_LOOP] = Play(set, SET_SWIM_LOOP, entity, origin, record->swimLoop.current);
    played = true;
  }
  record->surface = surface;
  memcpy(record->origin, origin, sizeof(record->origin));
  record->viewHeight = viewHeight;
  record->entity = entity;
  return played;
}

float SquaredDistance(const float *a, const float *b) {
  const float x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
  return x * x + y * y + z * z;
}
}  // namespace

// Positive when the view point is below the surface: surface 100, origin 30 and view height 60
// give 10. A cleared record or a listener out of range gives 0.
float SND_ListenerWaterDepth(int listener) {
  if (listener < 0 || listener >= SND_LISTENERS) return 0;
  const swimmer_t &record = g_swimmers[listener];
  return record.surface - record.origin[2] - record.viewHeight;
}

void SND_RegisterSwimAliases() {
  char name[64];
  for (int i = 0; i < SET_COUNT; ++i) {
    g_aliasSets[0][i] = SND_FindAliasList(kAliasNames[i]);
    snprintf(name, sizeof(name), "%s_plr", kAliasNames[i]);
    g_aliasSets[1][i] = SND_FindAliasList(name);
  }
}

void SND_ClearSwimAliases() {
  for (auto &set : g_aliasSets)
    for (snd_alias_list_t *&list : set) list = nullptr;
}

void SND_UpdatePlayerSwimSounds(int localClientNum, int entity, float speed, const float *origin, float viewHeight,
                                float surfaceHeight) {
  if (localClientNum < 0 || localClientNum >= SND_LISTENERS) return;
  swimmer_t &record = g_swimmers[localClientNum];
  record.active = 1;
  RunSwimRules(&record, g_aliasSets[1], entity, speed, origin, viewHeight, surfaceHeight, false);
}

void SND_UpdateEntitySwimSounds(int entity, float speed, const float *origin, float surfaceHeight) {
  swimmer_t *records = g_swimmers + SND_LISTENERS;
  swimmer_t *record = nullptr;
  for (int i = 0; i < ENTITY_RECORDS && !record; ++i)
    if (records[i].used && records[i].entity == entity) {
      record = &records[i];
      // Fades of an inactive entity record are not stepped, so old levels are discarded before it
      // is used again.
      if (!record->active) {
        record->idleLoop = snd_fade_t{0, 0, 1};
        record->swimLoop = snd_fade_t{0, 0, 1};
      }
    }
  // An inactive record may still hold another entity's state; that state is given up here.
  for (int i = 0; i < ENTITY_RECORDS && !record; ++i)
    if (!records[i].active) {
      ClearSwimmer(&records[i]);
      record = &records[i];
    }
  if (!record) {
    // The active record farthest from the listener makes room.
    const float *listener = g_snd.listeners[0].origin;
    record = &records[0];
    for (int i = 1; i < ENTITY_RECORDS; ++i)
      if (SquaredDistance(records[i].origin, listener) > SquaredDistance(record->origin, listener)) record = &records[i];
    ClearSwimmer(record);
  }
  record->active = 1;
  record->used = 1;
  // An entity that played nothing frees its record for others, yet used stays set so the same
  // entity can find its state again.
  if (!RunSwimRules(record, g_aliasSets[0], entity, speed, origin, ENTITY_VIEW_HEIGHT, surfaceHeight, true))
    record->active = 0;
}

void SND_InitWaterState() { ClearSwimmer(&g_swimmers[0]); }

void SND_UpdateWaterFades(float dt) {
  for (int i = 0; i < SND_SWIMMERS; ++i) {
    swimmer_t &record = g_swimmers[i];
    // Record 0 is stepped even when inactive; entity records only while active.
    if (i != 0 && (i < SND_LISTENERS || !record.active)) continue;
    SND_FadeValue(&record.idleLoop, dt);
    SND_FadeValue(&record.swimLoop, dt);
  }
}

void SND_ResetSimulations() {
  SND_InitAutoSims();
  SND_InitWhizbys();
  for (swimmer_t &record : g_swimmers) ClearSwimmer(&record);
}

void SND_UpdateSimulations(int frameMs) {
  const float dt = static_cast<float>(frameMs) * 0.001f;
  SND_UpdateWaterFades(dt);
  SND_UpdateWhizbys(dt);
  SND_UpdateAutoSims();
}

namespace {
// Among the static initialisers: every record starts with its handles free.
[[maybe_unused]] const bool g_swimmersCleared = [] {
  // Plain zero initialisation would leave handles at 0 instead of -1, and a fade rate of 0, which
  // makes the loops jump instead of fade.
  for (swimmer_t &record : g_swimmers) ClearSwimmer(&record);
  return true;
}();
}  // namespace
