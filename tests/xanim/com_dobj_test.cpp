#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "cgame/cgame_public.h"
#include "script/script_public.h"
#include "universal/universal_public.h"
#include "xanim/xanim_public.h"

namespace {

class DObjRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Scr_StringsInitialised(SCRIPTINSTANCE_SERVER)) Scr_InitStringPools(SCRIPTINSTANCE_SERVER);
    for (int i = 0; i < 4; ++i) {
      names_[i] = Scr_InternString(("bone" + std::to_string(i)).c_str(), SCRIPTINSTANCE_SERVER, 0);
      models_[i] = XModel{};
      models_[i].name = "model";
      models_[i].numBones = 1;
      models_[i].numRootBones = 1;
      models_[i].boneNames = &names_[i];
    }
    Com_InitDObjs();
    cgLocalPlayerEntityNum = -1;
  }
  void TearDown() override { cgLocalPlayerEntityNum = -1; }

  // Models of one bone each, of distinct names (no melding).
  XModel *Model(int id) { return &models_[id]; }
  XModel models_[4];
  uint16_t names_[4];
  int SlotOf(const DObj *obj) { return static_cast<int>(obj - com_dobjRegistry.dobjs); }
};

std::string DropMessage(const std::function<void()> &fn) {
  try {
    fn();
  } catch (const com_error_exception_t &e) {
    EXPECT_EQ(e.level, ERR_DROP);
    return Com_GetErrorMessage();
  }
  return "";
}

TEST_F(DObjRegistry, ResetStateAndRoundRobinSlots) {
  EXPECT_TRUE(com_dobjsSetUp);
  EXPECT_EQ(com_dobjRegistry.freeCount, 3071);
  EXPECT_EQ(com_dobjRegistry.lastSlot, 1);

  dobj_model_entry_t models[1] = {{Model(1), 0, false}};
  DObj *first = Com_ClientDObjCreate(10, models, 1, nullptr, 0);
  EXPECT_EQ(SlotOf(first), 2);  // the search starts after lastSlot = 1
  DObj *second = Com_ClientDObjCreate(11, models, 1, nullptr, 0);
  EXPECT_EQ(SlotOf(second), 3);
  Com_ClientDObjFree(10);
  EXPECT_EQ(Com_GetClientDObj(10, 0), nullptr);
  // The freed slot 2 is not reused next: the search goes on after slot 3.
  DObj *third = Com_ClientDObjCreate(12, models, 1, nullptr, 0);
  EXPECT_EQ(SlotOf(third), 4);
  EXPECT_EQ(com_dobjRegistry.freeCount, 3071 - 2);

  // Freeing an entity without an instance changes nothing.
  Com_ClientDObjFree(500);
  EXPECT_EQ(com_dobjRegistry.freeCount, 3071 - 2);
}

TEST_F(DObjRegistry, OwnerAndFlags) {
  cgLocalPlayerEntityNum = 7;
  dobj_model_entry_t models[2] = {{Model(1), 0, false}, {Model(2), 0, true}};
  DObj *server = Com_ServerDObjCreate(7, models, 2, nullptr);
  EXPECT_EQ(server->localClientNum, -1);
  EXPECT_EQ(server->flags, 0x1);
  EXPECT_EQ(server->ownerNum, 8);
  EXPECT_EQ(Com_GetServerDObj(7), server);
  EXPECT_EQ(Com_GetServerDObj(8), nullptr);

  DObj *own = Com_ClientDObjCreate(7, models, 2, nullptr, 0);
  EXPECT_EQ(own->localClientNum, 0);
  EXPECT_EQ(own->flags, 0x2);
  DObj *other = Com_ClientDObjCreate(8, models, 2, nullptr, 0);
  EXPECT_EQ(other->flags, 0);
  EXPECT_EQ(Com_GetClientDObj(7, 0), own);
  EXPECT_NE(own, server);

  // Out-of-range entity numbers find nothing and create nothing.
  EXPECT_EQ(Com_GetClientDObj(1792, 0), nullptr);
  EXPECT_EQ(Com_GetServerDObj(-1), nullptr);
  EXPECT_NE(DropMessage([&] { Com_ServerDObjCreate(1024, models, 1, nullptr); }), "");
}

TEST_F(DObjRegistry, PoolExhaustion) {
  dobj_model_entry_t models[1] = {{Model(1), 0, false}};
  // 3070 live instances are allowed. The tables hold fewer entities than the pool has slots; a
  // re-created entity keeps its earlier instance alive (the server game frees its own).
  for (int i = 0; i < 3070; ++i) Com_ServerDObjCreate(i % 1000, models, 1, nullptr);
  EXPECT_EQ(com_dobjRegistry.freeCount, 1);
  EXPECT_EQ(DropMessage([&] { Com_ServerDObjCreate(1000, models, 1, nullptr); }), "\x15No free DObjs");
  // The instance that emptied the pool was made before the error.
  EXPECT_NE(Com_GetServerDObj(1000), nullptr);
  EXPECT_EQ(com_dobjRegistry.freeCount, 0);
  // With no slot left a creation makes nothing and touches no record.
  EXPECT_EQ(DropMessage([&] { Com_ServerDObjCreate(1001, models, 1, nullptr); }), "\x15No free DObjs");
  EXPECT_EQ(Com_GetServerDObj(1001), nullptr);
  EXPECT_EQ(com_dobjRegistry.slotInUse[0], 0);
}

TEST_F(DObjRegistry, SaveAndRestoreModelLists) {
  cgLocalPlayerEntityNum = 3;
  dobj_model_entry_t models[3] = {{Model(1), 0, false}, {Model(2), 0, true}, {Model(3), 0, false}};
  DObj *client = Com_ClientDObjCreate(3, models, 3, nullptr, 0);
  DObj *server = Com_ServerDObjCreate(5, models, 2, nullptr);
  client->hiddenParts[1] = 0x40;

  Com_SaveAllDObjModelLists();
  EXPECT_EQ(client->modelCount, 0);
  EXPECT_EQ(server->modelCount, 0);

  Com_RestoreAllDObjModelLists();
  ASSERT_EQ(client->modelCount, 3);
  EXPECT_EQ(client->models[2], Model(3));
  EXPECT_EQ(client->noCollisionModels, 0x2u);
  EXPECT_EQ(client->localClientNum, 0);
  EXPECT_EQ(client->flags, 0x2);
  EXPECT_EQ(client->ownerNum, 4);
  EXPECT_EQ(client->hiddenParts[1], 0x40u);
  ASSERT_EQ(server->modelCount, 2);
  EXPECT_EQ(server->localClientNum, -1);
  EXPECT_EQ(server->flags, 0x1);
  EXPECT_EQ(Com_GetClientDObj(3, 0), client);

  client->skelStamp = 9;
  client->skelDoneBits[0] = 1;
  server->skelStamp = 9;
  Com_ClearClientDObjCachedState();
  EXPECT_EQ(client->skelStamp, 0);
  EXPECT_EQ(client->skelDoneBits[0], 0u);
  EXPECT_EQ(client->hiddenParts[1], 0x40u);  // hidden parts are the owner's, not skeleton state
  EXPECT_EQ(server->skelStamp, 9);           // only client instances
}

}  // namespace
