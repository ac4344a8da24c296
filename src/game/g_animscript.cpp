// The server game's animation-script block: its callbacks into the server's model instances and
// sounds, and the player animation script's load at each level start.
#include <cstring>

#include "bgame/bgame_public.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "script/script_public.h"
#include "server/server_public.h"
#include "sound/sound_public.h"
#include "universal/universal_public.h"
#include "xanim/xanim_public.h"

namespace {

anim_script_data_t g_serverAnimScriptData;
// The tree heads of the client slots' and the corpse slots' bodies; their nodes come from the
// animation info pool.
xanim_tree_t g_clientTrees[MAX_CLIENTS];
xanim_tree_t g_corpseTrees[MAX_CORPSES];

anim_sound_handles_t g_soundHandles;

int G_SoundAliasIndex(const char *name) { return BG_AnimSoundHandle(&g_soundHandles, name); }
// The server sends no sound of its own for a player's animation: the client plays the command's.
void G_PlaySoundAlias(int, int) {}
XModel *G_RegisterAnimModel(const char *name) { return SV_XModelGet(name); }
void G_CreateEntityDObj(dobj_model_entry_t *models, uint16_t count, xanim_tree_t *tree, int entityNum, int,
                        cg_client_info_t *) {
  // A model the level never loaded has no place in the instance; without its body there is none.
  if (!count || !models[0].model) return;
  uint16_t kept = 0;
  for (uint16_t i = 0; i < count; ++i)
    if (models[i].model) models[kept++] = models[i];
  Com_ServerDObjCreate(entityNum, models, kept, tree);
}
DObj *G_GetEntityDObj(int entityNum, int) { return Com_GetServerDObj(entityNum); }
void G_FreeEntityDObj(int entityNum, int) { Com_SafeServerDObjFree(entityNum); }

// The map's base name: "maps/mp/<name>.d3dbsp" or "<name>" gives "<name>".
void MapBaseName(char *out, size_t size) {
  const char *map = Dvar_GetStringByName("mapname");
  if (!map) map = "";
  if (const char *slash = strrchr(map, '/')) map = slash + 1;
  snprintf(out, size, "%s", map);
  if (char *dot = strrchr(out, '.')) *dot = 0;
}

}  // namespace

anim_script_data_t *G_GetAnimScriptData() { return &g_serverAnimScriptData; }

static void ReleaseTreeNodes(xanim_tree_t *tree) {
  if (tree && tree->root) XAnimFreeInfo(tree, tree->root);
}

void G_InitAnimTrees() {
  xanim_list_t *list = g_serverAnimScriptData.animList;
  // A start that failed after making them never reached the shutdown that frees them.
  for (xanim_tree_t &tree : g_clientTrees) ReleaseTreeNodes(&tree);
  for (xanim_tree_t &tree : g_corpseTrees) ReleaseTreeNodes(&tree);
  for (int i = 0; i < MAX_CLIENTS; ++i) {
    g_clientTrees[i] = {list, 0};
    g_serverAnimScriptData.clientInfo[i].animTree = &g_clientTrees[i];
  }
  for (int i = 0; i < MAX_CORPSES; ++i) {
    g_corpseTrees[i] = {list, 0};
    g_corpseSlots[i].clientInfo.animTree = &g_corpseTrees[i];
  }
}

void G_FreeAnimTrees() {
  auto release = [](xanim_tree_t *&tree) {
    ReleaseTreeNodes(tree);
    tree = nullptr;
  };
  for (cg_client_info_t &ci : g_serverAnimScriptData.clientInfo) release(ci.animTree);
  for (corpse_slot_t &slot : g_corpseSlots) release(slot.clientInfo.animTree);
}

void G_SetAnimScriptFrame(int time, int frameTime) {
  anim_script_data_t *data = &g_serverAnimScriptData;
  globalScriptData = data;
  data->time = time;
  // The server's positions are sampled every frame.
  data->snapshotTime = time;
  data->frameTime = frameTime;
}

void G_LoadGameScriptsAndAnimations(int restart) {
  anim_script_data_t *data = &g_serverAnimScriptData;
  globalScriptData = data;
  if (restart) return;
  memset(data, 0, sizeof(*data));
  g_soundHandles.count = 0;
  data->soundAliasIndex = G_SoundAliasIndex;
  data->playSoundAlias = G_PlaySoundAlias;
  data->registerModel = G_RegisterAnimModel;
  data->createDObj = G_CreateEntityDObj;
  data->getEntityDObj = G_GetEntityDObj;
  data->freeDObj = G_FreeEntityDObj;
  data->animTreeAlloc = XModelHunkAlloc;
  data->isServerData = 1;
  data->dogAnimNotify = scr_const.done;
  GScr_LoadScripts();
  // A level start after a dropped one keeps the weapon registry but not the hunk that held the
  // anim type names: read them again for the script's PLAYERANIMTYPE values.
  BG_LoadPlayerAnimTypes();
  char map[MAX_QPATH];
  MapBaseName(map, sizeof(map));
  try {
    BG_LoadPlayerAnimScript(map);
    G_InitAnimTrees();
  } catch (...) {
    // A failed level start never reaches the game's shutdown: the scripts just loaded (and the
    // trees the load was building) go now, so the next start compiles on a clean instance.
    if (Scr_GetClassFieldMap(SCRIPTINSTANCE_SERVER, CLASS_NUM_ENTITY)) Scr_FreeClassArrays();
    Scr_FreeScripts(SCRIPTINSTANCE_SERVER);
    throw;
  }
}
