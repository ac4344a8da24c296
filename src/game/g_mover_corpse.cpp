// Player corpses: at most MAX_CORPSES lie in the world; each falls and settles on the ground. A new
// one when every slot is used takes the place of the corpse farthest from the first player.
#include "game/g_frame_steps.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "server/server_public.h"
#include "xanim/xanim_public.h"

corpse_slot_t g_corpseSlots[MAX_CORPSES];

namespace {

constexpr int CONTENTS_NODROP = static_cast<int>(0x80000000u);
constexpr int CONTENTS_PLAYERCLIP = 0x10000;
// The shared player-animation code's side number for the server's animated models.
constexpr int kServerSide = -1;

int EntNum(const gentity *ent) { return static_cast<int>(ent - g_entities); }

const gentity *FirstPlayer() {
  for (int i = 0; i < level.num_entities && i < MAX_GENTITIES; ++i)
    if (g_entities[i].inuse && g_entities[i].classname == scr_const.player) return &g_entities[i];
  return nullptr;
}


// The alternate family keeps to its own rest and gravity types.
bool Alternate(const gentity *ent) { return ent->s.lerp.pos.trType >= TR_RAGDOLL && ent->s.lerp.pos.trType <= TR_RAGDOLL_INTERPOLATE; }

void Rest(gentity *ent, const float *at) {
  trajectory_t &tr = ent->s.lerp.pos;
  tr.trType = Alternate(ent) ? TR_RAGDOLL_INTERPOLATE : TR_INTERPOLATE;
  tr.trTime = level.time;
  tr.trDuration = 0;
  Vec3Copy(at, tr.trBase);
  Vec3Clear(tr.trDelta);
}

void Restart(gentity *ent, const float *at) {
  Vec3Copy(at, ent->s.lerp.pos.trBase);
  ent->s.lerp.pos.trTime = level.time;
}

int PassNum(const gentity *ent) { return ent->ownerNum.number ? ent->ownerNum.number - 1 : EntNum(ent); }

}  // namespace

corpse_slot_t *G_CorpseSlotOf(const gentity *ent) {
  for (corpse_slot_t &slot : g_corpseSlots)
    if (slot.entityNum == EntNum(ent)) return &slot;
  return nullptr;
}

void G_InitCorpseSlots() {
  for (corpse_slot_t &slot : g_corpseSlots) {
    xanim_tree_t *tree = slot.clientInfo.animTree;
    if (tree && tree->root) XAnimFreeInfo(tree, tree->root);
    slot = {};
    slot.entityNum = -1;
    slot.clientInfo.animTree = tree;
  }
}

int G_TakeCorpseSlot(int entityNum, const cg_client_info_t &playerInfo) {
  const int index = G_GetCorpseSlot();
  corpse_slot_t &slot = g_corpseSlots[index];
  slot.entityNum = entityNum;
  slot.createTime = level.time;
  slot.falling = 1;
  // The copy keeps the slot's own tree and takes the player's animations into it: the player's
  // tree goes on with his next life.
  xanim_tree_t *tree = slot.clientInfo.animTree;
  slot.clientInfo = playerInfo;
  slot.clientInfo.animTree = tree;
  if (tree && playerInfo.animTree) XAnimCloneAnimTree(tree, playerInfo.animTree);
  // The body is built afresh from the copied models.
  slot.clientInfo.dobjDirty = 1;
  return index;
}

int G_GetCorpseSlot() {
  for (int i = 0; i < MAX_CORPSES; ++i)
    if (g_corpseSlots[i].entityNum == -1) return i;
  int chosen = 0;
  if (const gentity *player = FirstPlayer()) {
    float best = -1.0f;
    for (int i = 0; i < MAX_CORPSES; ++i) {
      const float d = Vec3DistanceSq(g_entities[g_corpseSlots[i].entityNum].currentOrigin, player->currentOrigin);
      if (d > best) {
        best = d;
        chosen = i;
      }
    }
  } else {
    // No player to measure from: the oldest corpse goes.
    for (int i = 1; i < MAX_CORPSES; ++i)
      if (g_corpseSlots[i].createTime < g_corpseSlots[chosen].createTime) chosen = i;
  }
  corpse_slot_t &slot = g_corpseSlots[chosen];
  const int entnum = slot.entityNum;
  const int createTime = slot.createTime;
  G_FreeEntity(&g_entities[entnum]);
  slot.entityNum = -1;
  Com_Printf(CON_CHANNEL_CLIENT, "Freeing Corpse Entity %i entnum %i %i %i\n", chosen, entnum, createTime, level.time);
  return chosen;
}

void G_ReleaseCorpseSlot(const gentity *ent) {
  corpse_slot_t *slot = G_CorpseSlotOf(ent);
  if (!slot) return;
  Com_Printf(CON_CHANNEL_CLIENT, "Freeing Corpse %i entnum %i %i %i\n", static_cast<int>(slot - g_corpseSlots),
             slot->entityNum, slot->createTime, level.time);
  slot->entityNum = -1;
}

void G_AnimateCorpse(gentity *ent) {
  corpse_slot_t *slot = G_CorpseSlotOf(ent);
  // A corpse whose slot holds no player's client info keeps the model it was given.
  if (!slot || !slot->clientInfo.infoValid || !slot->clientInfo.animTree || !globalScriptData) return;
  cg_client_info_t *ci = &slot->clientInfo;
  BG_UpdatePlayerDObj(kServerSide, Com_GetServerDObj(EntNum(ent)), &ent->s, ci, 0);
  if (Com_GetServerDObj(EntNum(ent))) BG_UpdatePlayerAnims(ci, kServerSide, &ent->s);
}

void G_RunCorpse(gentity *ent) {
  corpse_slot_t *slot = G_CorpseSlotOf(ent);
  if (!slot) return;
  // Root motion: a corpse on the ground follows its death animation's travel of this frame.
  vec3_t turned = {0, 0, 0};
  bool rootMotion = false;
  if (!slot->falling) {
    const DObj *obj = Com_GetServerDObj(EntNum(ent));
    if (obj && obj->animTree) {
      float trans[3], rot[2];
      XAnimCalcRootDelta(obj, trans, rot, false);
      if (Vec3Length(trans) > 1.0f) {
        rootMotion = true;
        float axis[3][3];
        const vec3_t yawOnly = {0.0f, ent->currentAngles[1], 0.0f};
        AnglesToAxis(yawOnly, axis);
        for (int i = 0; i < 3; ++i) turned[i] = trans[0] * axis[0][i] + trans[1] * axis[1][i];
      }
    }
  }
  if (!slot->falling && !rootMotion) return;
  vec3_t target;
  BG_EvaluateTrajectory(&ent->s.lerp.pos, level.time, target);
  Vec3Add(target, turned, target);
  trace_t tr;
  G_Trace(&tr, ent->currentOrigin, ent->mins, ent->maxs, target, PassNum(ent), ent->clipmask, 0, 0);
  vec3_t end;
  Vec3Lerp(ent->currentOrigin, target, tr.fraction, end);
  if (!tr.allsolid) Vec3Copy(end, ent->currentOrigin);
  SV_LinkEntity(ent);
  if (tr.fraction >= 1.0f && !slot->falling) {
    Rest(ent, ent->currentOrigin);
    // Slid off an edge: nothing a unit below, so it falls from here with its travel as velocity.
    const vec3_t below = {ent->currentOrigin[0], ent->currentOrigin[1], ent->currentOrigin[2] - 1.0f};
    if (SV_SightTrace(ent->currentOrigin, below, ent->mins, ent->maxs, PassNum(ent), ENTITYNUM_NONE, ent->clipmask, 0,
                      0)) {
      slot->falling = 1;
      trajectory_t &pos = ent->s.lerp.pos;
      pos.trType = Alternate(ent) ? TR_RAGDOLL_GRAVITY : TR_GRAVITY;
      pos.trTime = level.time;
      Vec3Copy(ent->currentOrigin, pos.trBase);
      Vec3Copy(turned, pos.trDelta);
    }
    return;
  }
  if (tr.fraction >= 1.0f) return;
  if (SV_PointContents(ent->currentOrigin, CONTENTS_NODROP) & CONTENTS_NODROP) {
    G_FreeEntity(ent);
    return;
  }
  if (tr.startsolid) {
    // Stuck in a surface: lift it out from above when that is clear.
    vec3_t above = {ent->currentOrigin[0], ent->currentOrigin[1], ent->currentOrigin[2] + 32.0f};
    trace_t lift;
    G_Trace(&lift, above, ent->mins, ent->maxs, ent->currentOrigin, PassNum(ent), ent->clipmask & ~CONTENTS_PLAYERCLIP,
            0, 0);
    if (!lift.startsolid) {
      Vec3Lerp(above, ent->currentOrigin, lift.fraction, ent->currentOrigin);
      SV_LinkEntity(ent);
    }
  }
  if (tr.allsolid || tr.normal[2] > 0.0f) {
    slot->falling = 0;
    Rest(ent, ent->currentOrigin);
    const int ground = Trace_GetEntityHitId(&tr);
    ent->s.groundEntityNum = ground;
    if (ground != ENTITYNUM_NONE) g_entities[ground].flags |= FL_GROUND_REFERENCED;
    if (!tr.allsolid) {
      // Lie on the surface, keeping the yaw.
      float axis[3][3];
      const vec3_t yawOnly = {0.0f, ent->currentAngles[1], 0.0f};
      AnglesToAxis(yawOnly, axis);
      vec3_t forward;
      Vec3Copy(axis[0], forward);
      Vec3Mad(forward, -Vec3Dot(forward, tr.normal), tr.normal, forward);
      Vec3Normalize(forward);
      vec3_t left;
      Vec3Cross(tr.normal, forward, left);
      float lie[3][3];
      Vec3Copy(forward, lie[0]);
      Vec3Copy(left, lie[1]);
      Vec3Copy(tr.normal, lie[2]);
      AxisToAngles(lie, ent->currentAngles);
      Vec3Copy(ent->currentAngles, ent->s.lerp.apos.trBase);
    }
    SV_LinkEntity(ent);
    return;
  }
  Vec3Mad(ent->currentOrigin, 1.0f, tr.normal, ent->currentOrigin);
  Restart(ent, ent->currentOrigin);
  SV_LinkEntity(ent);
}
