#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "cgame/cgame_public.h"
#include "universal/universal_public.h"
#include "xanim/xanim_public.h"

namespace {

class DObjRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    Com_InitDObjs();
    cgLocalPlayerEntityNum = -1;
  }
  void TearDown() override { cgLocalPlayerEntityNum = -1; }

  xmodel_t *Model(uintptr_t id) { return reinterpret_cast<xmodel_t *>(id * 16); }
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

  DObjModel_s models[1] = {{Model(1), 0, false}};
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
  DObjModel_s models[2] = {{Model(1), 0, false}, {Model(2), 0, true}};
  DObj *server = Com_ServerDObjCreate(7, models, 2, nullptr);
  EXPECT_EQ(server->owner, 255);
  EXPECT_EQ(server->flags, 0x1);
  EXPECT_EQ(server->entnum, 8);
  EXPECT_EQ(Com_GetServerDObj(7), server);
  EXPECT_EQ(Com_GetServerDObj(8), nullptr);

  DObj *own = Com_ClientDObjCreate(7, models, 2, nullptr, 0);
  EXPECT_EQ(own->owner, 0);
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
  DObjModel_s models[1] = {{Model(1), 0, false}};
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
  DObjModel_s models[3] = {{Model(1), 0, false}, {Model(2), 0, true}, {Model(3), 0, false}};
  DObj *client = Com_ClientDObjCreate(3, models, 3, nullptr, 0);
  DObj *server = Com_ServerDObjCreate(5, models, 2, nullptr);
  client->cached.hidePartBits[1] = 0x40;

  Com_SaveAllDObjModelLists();
  EXPECT_EQ(client->numModels, 0);
  EXPECT_EQ(server->numModels, 0);

  Com_RestoreAllDObjModelLists();
  ASSERT_EQ(client->numModels, 3);
  EXPECT_EQ(client->models[2], Model(3));
  EXPECT_EQ(client->ignoreCollision, 0x2u);
  EXPECT_EQ(client->owner, 0);
  EXPECT_EQ(client->flags, 0x2);
  EXPECT_EQ(client->entnum, 4);
  EXPECT_EQ(client->cached.hidePartBits[1], 0x40u);
  ASSERT_EQ(server->numModels, 2);
  EXPECT_EQ(server->owner, 255);
  EXPECT_EQ(server->flags, 0x1);
  EXPECT_EQ(Com_GetClientDObj(3, 0), client);

  client->cached.boneMatrixFrame = 9;
  server->cached.boneMatrixFrame = 9;
  Com_ClearClientDObjCachedState();
  EXPECT_EQ(client->cached.boneMatrixFrame, 0);
  EXPECT_EQ(client->cached.hidePartBits[1], 0u);
  EXPECT_EQ(server->cached.boneMatrixFrame, 9);  // only client instances
}

}  // namespace
