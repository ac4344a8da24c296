#pragma once
// The registry of animated model instances: one fixed pool, and the server's and the client's
// entity-number tables into it.
#include "universal/universal_public.h"
#include "xanim/xanim_public.h"

constexpr int DOBJ_POOL_SIZE = 3072;
constexpr int DOBJ_SERVER_ENTITIES = 1024;
constexpr int DOBJ_CLIENT_ENTITIES = 1792;
constexpr int DOBJ_LOCAL_CLIENTS = 1;

struct dobj_registry_t {
  uint8_t slotInUse[DOBJ_POOL_SIZE];  // slot 0 is never used
  int freeCount;
  int lastSlot;                               // the search for a free slot starts after it
  int16_t serverTable[DOBJ_SERVER_ENTITIES];  // 0: none
  int16_t clientTable[DOBJ_CLIENT_ENTITIES * DOBJ_LOCAL_CLIENTS];
  DObj dobjs[DOBJ_POOL_SIZE];
};

extern dobj_registry_t com_dobjRegistry;
// Raised by Com_InitDObjs; the level shutdown clears it.
extern bool com_dobjsSetUp;

void Com_InitDObjs();
int Com_AllocDObjSlot();
DObj *Com_ServerDObjCreate(int entnum, const dobj_model_entry_t *modelList, uint16_t numModels, xanim_tree_t *tree);
DObj *Com_ClientDObjCreate(int entnum, const dobj_model_entry_t *modelList, uint16_t numModels, xanim_tree_t *tree,
                           int localClientNum);
DObj *Com_GetServerDObj(int entnum);
DObj *Com_GetClientDObj(int entnum, int localClientNum);
void Com_ClientDObjFree(int entnum, int localClientNum = 0);
// Frees the server instance of an entity and returns its slot; nothing when it has none.
void Com_SafeServerDObjFree(int entnum);
void Com_ClearClientDObjCachedState();
void Com_SaveAllDObjModelLists();
void Com_RestoreAllDObjModelLists();
