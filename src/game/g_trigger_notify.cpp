// The queue of trigger notifications: triggers file them while they are touched, and the game
// frame delivers them in passes so that an entity triggered twice hears both.
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "script/script_public.h"

namespace {

constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;

void NotifyTrigger(gentity *ent, gentity *other) {
  Scr_PushEntity(other);
  Scr_NotifyEntity(ent, scr_const.trigger, 1);
}

// Whether both entities still are the ones the entry was filed for.
bool IsCurrent(const trigger_info_t &info) {
  return g_entities[info.entnum].useCount == info.useCount &&
         g_entities[info.otherEntnum].useCount == info.otherUseCount;
}

}  // namespace

void G_Trigger(gentity *ent, gentity *other) {
  if (!Scr_IsSystemActive()) return;
  if (level.pendingTriggerListSize == MAX_TRIGGER_INFO) {
    NotifyTrigger(ent, other);
    return;
  }
  trigger_info_t &info = level.pendingTriggerList[level.pendingTriggerListSize++];
  info.entnum = static_cast<uint16_t>(ent - g_entities);
  info.otherEntnum = static_cast<uint16_t>(other - g_entities);
  info.useCount = ent->useCount;
  info.otherUseCount = other->useCount;
}

void G_ProcessTriggerNotifications() {
  // Notifications filed while these are delivered wait for the next frame.
  const int count = level.pendingTriggerListSize;
  for (int i = 0; i < count; ++i) level.currentTriggerList[i] = level.pendingTriggerList[i];
  level.currentTriggerListSize = count;
  level.pendingTriggerListSize = 0;
  // One notification per entity and pass: its threads run and wait again before the next.
  if (!count) return;
  static bool notified[GENTITY_COUNT];
  bool deferred;
  do {
    deferred = false;
    for (bool &n : notified) n = false;
    for (int i = 0; i < level.currentTriggerListSize;) {
      const trigger_info_t info = level.currentTriggerList[i];
      if (IsCurrent(info) && notified[info.entnum]) {
        deferred = true;
        ++i;
        continue;
      }
      level.currentTriggerList[i] = level.currentTriggerList[--level.currentTriggerListSize];
      if (!IsCurrent(info)) continue;
      notified[info.entnum] = true;
      NotifyTrigger(&g_entities[info.entnum], &g_entities[info.otherEntnum]);
    }
    Scr_RunDueThreadsProfiled(kInst);
  } while (deferred);
}
