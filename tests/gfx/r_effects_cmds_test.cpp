// The client game's effects worker commands: each of the three types carries the local client's
// effects system and number, the independent update's done event is reset before it is queued,
// other types are refused, and the three in the frame's order run the effects' work in its order.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "effects/effects_public.h"
#include "fixtures/spine_test_support.h"
#include "gfx/gfx_public.h"
#include "gfx/r_warnings.h"
#include "gfx/r_workers.h"

namespace {
// Guards g_seen, since queued commands can run on a thread other than the one that queued them.
std::mutex g_mutex;
std::vector<std::string> g_seen;

// A work function is given the record but not the command type, so the type is built into the
// function and each instance is set for one type. The record is read as fx_remaining_cmd_t for all
// three, so they must hold the system and the client number at the same offsets. Copying by bytes
// asks nothing of the record's alignment.
template <int Type>
void Capture(const void *record) {
  fx_remaining_cmd_t cmd;
  memcpy(&cmd, record, sizeof(cmd));
  fx_system_t *system;
  memcpy(&system, &cmd.system, sizeof(system));
  std::lock_guard<std::mutex> lock(g_mutex);
  g_seen.push_back(std::to_string(Type) + (system == FX_GetSystem(0) ? " system 0" : " other system") + " client " +
                   std::to_string(cmd.localClientNum));
}

void SetBool(const char *name, bool value) {
  if (!Dvar_FindVar(name)) Dvar_RegisterBool(name, value, 0, "test");
  Dvar_SetBoolByName(name, value);
}

// The calls noted since the last FX_LeastClearCalls, copied so that a later clear does not change
// them.
std::vector<std::string> Calls() {
  const fx_least_calls_t &calls = FX_LeastCalls();
  return std::vector<std::string>(calls.names, calls.names + calls.count);
}

class EffectsCmds : public ::testing::Test {
 protected:
  void SetUp() override {
    SpineTestFreshCommandsAndDvars();
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    if (!Dvar_FindVar("r_warningRepeatDelay"))
      Dvar_RegisterFloat("r_warningRepeatDelay", 5, 0, 30, 0, "Number of seconds before a warning repeats");
    SetBool("sys_smp_allowed", true);
    SetBool("r_smp_worker", true);
    FX_InitSystem(0);
    R_InitWorkerCmdQueues();
    R_ResetWorkerCmdWork();
    R_ResetFrameWarnings();
    R_SetWarningFrame(1);
    // Render event 5 is the independent update's done event. It starts out set, so a case can see
    // that queueing the update resets it.
    Sys_RenderEvent(5)->Set();
    FX_SpriteBegin();
    FX_LeastClearMarks();
    FX_LeastClearCalls();
    g_seen.clear();
  }
  void TearDown() override {
    // Queued commands must finish before the work functions are put back, or a leftover command
    // would run with the wrong function.
    R_WaitWorkerCmds();
    R_ResetWorkerCmdWork();
    // A case that puts Capture in place of the real work never sets the event, so it is set here
    // instead of being left reset.
    Sys_RenderEvent(5)->Set();
    Sys_ForgetMainThread();
  }
};

TEST_F(EffectsCmds, TheThreeTypesCarryTheSystemAndClientAndOthersAreRefused) {
  R_SetWorkerCmdWork(WRKCMD_FX_SPOT_LIGHT, Capture<2>);
  R_SetWorkerCmdWork(WRKCMD_FX_NON_DEPENDENT, Capture<3>);
  R_SetWorkerCmdWork(WRKCMD_FX_REMAINING, Capture<4>);
  // Queued in the order 3, 2, 4, but seen below as 2, 3, 4, because the waiter goes through the
  // types in ascending order.
  EXPECT_TRUE(R_QueueEffectsWorkerCmd(3, FX_GetSystem(0), 0));
  EXPECT_FALSE(Sys_RenderEvent(5)->IsSet()) << "the done event is reset before the independent update is queued";
  EXPECT_TRUE(R_QueueEffectsWorkerCmd(2, FX_GetSystem(0), 0));
  EXPECT_TRUE(R_QueueEffectsWorkerCmd(4, FX_GetSystem(0), 0));
  EXPECT_EQ(R_WorkerCmdQueue(WRKCMD_FX_NON_DEPENDENT).outstanding.load(), 1) << "queued, not run on the caller";
  R_WaitWorkerCmds();
  EXPECT_EQ(g_seen, (std::vector<std::string>{"2 system 0 client 0", "3 system 0 client 0", "4 system 0 client 0"}));

  // The vertex and mark work, the water and the rest belong to the renderer itself.
  g_seen.clear();
  // Values on both sides of the accepted 2 to 4, other types inside the range, and the first
  // number past its end. A refusal must leave all queues idle.
  const int refused[] = {-1, 0, 1, 5, 10, 15, 16, 17, WRKCMD_COUNT};
  for (int type : refused) {
    SCOPED_TRACE(type);
    EXPECT_FALSE(R_QueueEffectsWorkerCmd(type, FX_GetSystem(0), 0));
  }
  EXPECT_TRUE(R_AllWorkerQueuesIdle());
  EXPECT_TRUE(g_seen.empty());
}

TEST_F(EffectsCmds, TheFramesOrderRunsTheEffectsWorkInOrderAndOnlyUpdatesWithEffectsOn) {
  // Type 3 makes the call "FX_UpdateEffects 1", type 2 the spot light update, and type 4 the rest.
  // With smp off each command runs inside the queue call, so 3 comes before 2. With effects off
  // both updates and the camera copy drop out, while the drawing calls remain.
  struct Row {
    bool smp;
    bool enabled;
    std::vector<std::string> calls;
  } rows[] = {
      {false, true,
       {"FX_UpdateEffects 1", "FX_UpdateSpotLight", "FX_UpdateEffects 0", "FX_CopyCameraForDraw",
        "FX_GenerateMarkVerts", "FX_PrepareDrawLists", "FX_BuildVertsCmd", "FX_GenerateVerts"}},
      {false, false,
       {"FX_UpdateSpotLight", "FX_GenerateMarkVerts", "FX_PrepareDrawLists", "FX_BuildVertsCmd", "FX_GenerateVerts"}},
      // Queued: the waiter takes the types in ascending order, the vertex work after the rest.
      {true, true,
       {"FX_UpdateSpotLight", "FX_UpdateEffects 1", "FX_UpdateEffects 0", "FX_CopyCameraForDraw",
        "FX_PrepareDrawLists", "FX_BuildVertsCmd", "FX_GenerateVerts", "FX_GenerateMarkVerts"}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(std::string(row.smp ? "queued, " : "at once, ") + (row.enabled ? "effects on" : "effects off"));
    SetBool("r_smp_worker", row.smp);
    Dvar_SetBoolByName("fx_enable", row.enabled);
    FX_LeastClearCalls();
    ASSERT_TRUE(R_QueueEffectsWorkerCmd(3, FX_GetSystem(0), 0));
    ASSERT_TRUE(R_QueueEffectsWorkerCmd(2, FX_GetSystem(0), 0));
    ASSERT_TRUE(R_QueueEffectsWorkerCmd(4, FX_GetSystem(0), 0));
    R_WaitWorkerCmds();
    EXPECT_EQ(Calls(), row.calls);
    // Holds for the row with effects off too: the command must signal its end even when it had
    // nothing to update, or a thread waiting for it would wait forever.
    EXPECT_TRUE(Sys_RenderEvent(5)->IsSet()) << "the independent update set its event";
  }
}

TEST_F(EffectsCmds, TheEffectsSystemNamesItsClientAndRegistersTheSettingsTheSceneReads) {
  EXPECT_EQ(FX_SystemLocalClient(FX_GetSystem(0)), 0);
  // An index outside the local clients gives null, and a null system gives client -1, so both
  // lookups take bad input.
  EXPECT_EQ(FX_GetSystem(-1), nullptr);
  EXPECT_EQ(FX_GetSystem(FX_MAX_LOCAL_CLIENTS), nullptr);
  EXPECT_EQ(FX_SystemLocalClient(nullptr), -1);
  struct Row {
    const char *name;
    uint16_t flags;
  } rows[] = {{"fx_enable", DVAR_CHEAT},
              {"fx_draw", DVAR_CHEAT},
              {"fx_marks", DVAR_ARCHIVE},
              {"fx_marks_smodels", DVAR_ARCHIVE},
              {"fx_marks_ents", DVAR_ARCHIVE}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    const dvar_t *dvar = Dvar_FindVar(row.name);
    ASSERT_NE(dvar, nullptr);
    EXPECT_EQ(dvar->type, DVAR_TYPE_BOOL);
    EXPECT_TRUE(dvar->current.enabled);
    // Only the listed flag has to be present; others on the same dvar are allowed.
    EXPECT_EQ(dvar->flags & row.flags, row.flags);
  }
  // A second start for the next level keeps a changed setting.
  Dvar_SetBoolByName("fx_marks_ents", false);
  FX_InitSystem(0);
  EXPECT_FALSE(Dvar_FindVar("fx_marks_ents")->current.enabled);
}
}  // namespace
