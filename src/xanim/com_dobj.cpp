/*
 * Binds entity numbers to slots of a fixed instance pool. A create call takes a free slot, writes
 * its number into the server or client table and builds the instance in that record; lookups and
 * frees go back through the same table entry, where 0 means no instance. Com_InitDObjs has to run
 * first, since the slot search and the free count start from the values it sets. Freeing, clearing
 * and archiving reach instances only through the tables, so an entry must stay valid as long as
 * its slot is in use.
 */
#include "xanim/com_dobj.h"

#include <cstring>

#include "universal/universal_public.h"
#include "xanim/xanim_public.h"

dobj_registry_t com_dobjRegistry;
bool com_dobjsSetUp;

namespace {
// Creation that took the last free slot: the instance exists, but the pool must not run dry.
void CheckFreeCount() {
  if (com_dobjRegistry.freeCount == 0) Com_Error(ERR_DROP, "\x15No free DObjs");
}

// Relies on Com_Error not returning for ERR_DROP; otherwise slot 0 would reach the caller.
int TakeSlotOrDrop() {
  const int slot = Com_AllocDObjSlot();
  // An empty pool has no slot to hand out; slot 0 is never a record.
  if (!slot) Com_Error(ERR_DROP, "\x15No free DObjs");
  return slot;
}

// Takes a slot, records it in the entity's table entry and creates the instance there.
DObj *CreateInSlot(int16_t *entry, int entnum, const dobj_model_entry_t *modelList, uint16_t numModels,
                   xanim_tree_t *tree) {
  // The old value of the entry is overwritten without being freed, so the entity must hold no
  // instance in this table at this point.
  const int slot = TakeSlotOrDrop();
  *entry = static_cast<int16_t>(slot);
  DObj *obj = &com_dobjRegistry.dobjs[slot];
  DObjCreate(obj, tree, modelList, numModels, static_cast<uint16_t>(entnum + 1));
  return obj;
}

int16_t *ClientEntry(int entnum, int localClientNum) {
  if (entnum < 0 || entnum >= DOBJ_CLIENT_ENTITIES || localClientNum < 0 || localClientNum >= DOBJ_LOCAL_CLIENTS)
    return nullptr;
  // One block of entries per local client; the checks above keep the index inside the table, 1791
  // being the highest with one local client.
  return &com_dobjRegistry.clientTable[entnum + DOBJ_CLIENT_ENTITIES * localClientNum];
}
}  // namespace

void Com_InitDObjs() {
  dobj_registry_t &r = com_dobjRegistry;
  memset(r.slotInUse, 0, sizeof(r.slotInUse));
  // Slot 0 is left out, giving 3071 usable slots. The count reaches 0 on the 3071st live instance,
  // so 3070 can live at once without an error.
  r.freeCount = DOBJ_POOL_SIZE - 1;
  // The first search therefore begins at slot 2; slot 1 comes up only after the search wraps.
  r.lastSlot = 1;
  memset(r.serverTable, 0, sizeof(r.serverTable));
  memset(r.clientTable, 0, sizeof(r.clientTable));
  // The shared record of instances without duplicate parts.
  DObjInitEmptyDupParts();
  com_dobjsSetUp = true;
}

int Com_AllocDObjSlot() {
  dobj_registry_t &r = com_dobjRegistry;
  // Round-robin from the slot taken last, so a freed record is not reused at once.
  int slot = 0;
  // With lastSlot at 3071 this loop makes no pass and the next one starts from slot 1. The slot
  // taken last is tried at the very end.
  for (int i = r.lastSlot + 1; i < DOBJ_POOL_SIZE && !slot; ++i)
    if (!r.slotInUse[i]) slot = i;
  for (int i = 1; i <= r.lastSlot && !slot; ++i)
    if (!r.slotInUse[i]) slot = i;
  if (!slot) return 0;
  r.slotInUse[slot] = 1;
  --r.freeCount;
  r.lastSlot = slot;
  return slot;
}

DObj *Com_ServerDObjCreate(int entnum, const dobj_model_entry_t *modelList, uint16_t numModels, xanim_tree_t *tree) {
  if (entnum < 0 || entnum >= DOBJ_SERVER_ENTITIES)
    Com_Error(ERR_DROP,
              "\x15"
              "Com_ServerDObjCreate: entity %i out of range",
              entnum);
  DObj *obj = CreateInSlot(&com_dobjRegistry.serverTable[entnum], entnum, modelList, numModels, tree);
  obj->flags |= DOBJ_FLAG_SERVER;
  // Checked after the table entry is written, so the new instance can still be found and freed
  // when the error is raised.
  CheckFreeCount();
  return obj;
}

DObj *Com_ClientDObjCreate(int entnum, const dobj_model_entry_t *modelList, uint16_t numModels, xanim_tree_t *tree,
                           int localClientNum) {
  int16_t *entry = ClientEntry(entnum, localClientNum);
  if (!entry)
    Com_Error(ERR_DROP,
              "\x15"
              "Com_ClientDObjCreate: entity %i out of range",
              entnum);
  DObj *obj = CreateInSlot(entry, entnum, modelList, numModels, tree);
  if (entnum == xanim_hooks.localPlayerEntityNum()) obj->flags |= DOBJ_FLAG_LOCAL_PLAYER;
  obj->localClientNum = static_cast<int8_t>(localClientNum);
  CheckFreeCount();
  return obj;
}

// An out-of-range number gives null here, the same as an entity without an instance, whereas
// creation raises an error for it.
DObj *Com_GetServerDObj(int entnum) {
  if (entnum < 0 || entnum >= DOBJ_SERVER_ENTITIES) return nullptr;
  const int slot = com_dobjRegistry.serverTable[entnum];
  return slot ? &com_dobjRegistry.dobjs[slot] : nullptr;
}

DObj *Com_GetClientDObj(int entnum, int localClientNum) {
  const int16_t *entry = ClientEntry(entnum, localClientNum);
  if (!entry || !*entry) return nullptr;
  return &com_dobjRegistry.dobjs[*entry];
}

void Com_ClientDObjFree(int entnum, int localClientNum) {
  int16_t *entry = ClientEntry(entnum, localClientNum);
  if (!entry || !*entry) return;
  dobj_registry_t &r = com_dobjRegistry;
  // Copied because the entry is zeroed before DObjFree needs the slot number.
  const int slot = *entry;
  ++r.freeCount;
  r.slotInUse[slot] = 0;
  *entry = 0;
  DObjFree(&r.dobjs[slot]);
}

void Com_SafeServerDObjFree(int entnum) {
  if (entnum < 0 || entnum >= DOBJ_SERVER_ENTITIES) return;
  // A reference to the table entry, so it must be zeroed last: cleared earlier, it would make
  // DObjFree act on record 0.
  int16_t &entry = com_dobjRegistry.serverTable[entnum];
  if (!entry) return;
  dobj_registry_t &r = com_dobjRegistry;
  ++r.freeCount;
  r.slotInUse[entry] = 0;
  DObjFree(&r.dobjs[entry]);
  entry = 0;
}

void Com_ClearClientDObjCachedState() {
  dobj_registry_t &r = com_dobjRegistry;
  for (int16_t slot : r.clientTable)
    if (slot) DObjClearSkeleton(&r.dobjs[slot]);
}

namespace {
// Client instances first, then server instances, each in entity order; restore keeps the order.
void ForEachInstance(void (*fn)(DObj *obj)) {
  dobj_registry_t &r = com_dobjRegistry;
  for (int16_t slot : r.clientTable)
    if (slot) fn(&r.dobjs[slot]);
  for (int16_t slot : r.serverTable)
    if (slot) fn(&r.dobjs[slot]);
}
}  // namespace

// Save and restore each walk the tables as they stand at the call, so the set of instances should
// not change between the two.
void Com_SaveAllDObjModelLists() { ForEachInstance(DObjArchive); }

void Com_RestoreAllDObjModelLists() { ForEachInstance(DObjUnarchive); }
