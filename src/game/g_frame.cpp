// The game frame: the level clock, the script threads and the run of every entity in number order.
#include "game/game_public.h"
#include "script/script_public.h"
#include "server/server_public.h"
#include "xanim/xanim_public.h"

namespace {

// Milliseconds after its last event that an event entity is freed or unlinked.
constexpr int EVENT_VALID_MSEC = 300;

}  // namespace

void G_RunThink(gentity *ent) {
  const int think = ent->nextthink;
  if (think <= 0 || think > level.time) return;
  ent->nextthink = 0;
  const G_ThinkFn fn = G_HandlerThink(ent->handler);
  if (!fn) Com_Error(ERR_DROP, "NULL ent->think");
  fn(ent);
}

void G_RunEntity(gentity *ent) {
  if (ent->lastRunFrame == level.framenum) return;
  ent->lastRunFrame = level.framenum;
  // Children follow their parent's place of this frame.
  if (ent->tagInfo && ent->tagInfo->parent) G_RunEntity(ent->tagInfo->parent);
  if (level.time - ent->lastEventTime > EVENT_VALID_MSEC) {
    if (ent->freeAfterEvent) {
      G_FreeEntity(ent);
      return;
    }
    if (ent->unlinkAfterEvent) {
      ent->unlinkAfterEvent = 0;
      SV_UnlinkEntity(ent);
    }
  }
  if (ent->freeAfterEvent) return;
  G_RunEntityByType(ent);
}

void G_RunFrame(int levelTime) {
  ++level.framenum;
  level.previousTime = level.time;
  level.time = levelTime;
  level.frameTime = levelTime - level.previousTime;
  G_RunFrameBeforeThreads();
  if (Scr_IsSystemActive()) Scr_RunFrameThreads(SCRIPTINSTANCE_SERVER);
  // The players' inverse-kinematics states blend and smooth by the level's time.
  for (int i = 0; i < level.maxclients && i < level.num_entities; ++i)
    if (g_entities[i].inuse) IK_SetEntityLastUseTime(level.time, i);
  for (int i = 0; i < level.num_entities; ++i) {
    gentity *ent = &g_entities[i];
    if (!ent->inuse) continue;
    level.currentEntityThink = i;
    G_RunEntity(ent);
  }
  level.currentEntityThink = -1;
  G_RunFrameAfterEntities();
}
