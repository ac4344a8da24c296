// The burn think: the damage an entity's burn slots still owe it, dealt as MOD_BURNED a tick at a
// time over each slot's window.
#include <algorithm>
#include <cstdint>

#include "game/g_combat_local.h"
#include "game/g_frame_steps.h"
#include "game/game_public.h"
#include "universal/universal_public.h"
#include "worldobjects/worldobjects_public.h"

namespace {

constexpr int kBurnSlots = 4;

// Times and intervals are floats of milliseconds; the window arithmetic uses their whole part,
// kept inside the int range so a huge value cannot overflow.
int WholeMs(float ms) {
  if (!(ms > 0.0f)) return 0;
  if (ms >= 2147483647.0f) return INT32_MAX;
  return static_cast<int>(ms);
}

int AddMs(int a, int b) { return static_cast<int>(std::min<int64_t>(INT32_MAX, int64_t{a} + b)); }

}  // namespace

void G_BurnThink(gentity *ent) {
  const int number = static_cast<int>(ent - g_entities);
  flame_burn_slot_t *slots = Flame_BurnSlots(number);
  if (!slots) return;
  for (int i = 0; i < kBurnSlots; ++i) {
    flame_burn_slot_t &slot = slots[i];
    const int s = slot.startTime;
    if (!s) continue;
    const int end = AddMs(s, WholeMs(slot.duration));
    const int interval = WholeMs(slot.interval);
    // Figured in 64 bits and held: the weapon file's damage per tick may lie anywhere in the int's range.
    int64_t sum = 0;
    if (!slot.lastTickTime) slot.lastTickTime = s;
    // An interval below one millisecond would never advance the tick: such a slot only expires.
    while (interval > 0 && slot.lastTickTime < end && int64_t{slot.lastTickTime} + interval <= level.time) {
      slot.lastTickTime += interval;
      // Each later tick deals one point less.
      sum += int64_t{slot.damagePerTick} - TruncToIntClamped(static_cast<float>(slot.lastTickTime - s) / slot.interval);
      sum = HeldInt(sum);
    }
    const int attacker = slot.attacker;
    if (level.time > end) slot.startTime = slot.windowEnd = slot.lastTickTime = 0;
    if (sum <= 0 || (ent->health < 0 && !ent->destructible)) continue;
    // An attacker that has left since the hit burns on as the world.
    gentity *by = attacker >= 0 && attacker < GENTITY_COUNT && g_entities[attacker].inuse ? &g_entities[attacker]
                                                                                           : &g_entities[ENTITYNUM_WORLD];
    const float dir[3] = {0, 1, 0};
    const float point[3] = {0, 1, 0};
    G_Damage(ent, by, by, dir, point, static_cast<int>(sum), 0, MOD_BURNED, -1, 0, 0);
    if (!ent->inuse) return;
  }
}

void G_RunBurnDamage(gentity *ent) { G_BurnThink(ent); }
