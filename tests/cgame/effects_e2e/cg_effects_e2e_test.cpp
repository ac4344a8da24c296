// A client in this process joins a dedicated server on the demo map, its renderer started on the
// null device: every drawn client-game frame hands the effects' work to the renderer's worker
// commands, so the independent and the remaining updates, the spot light, the draw preparation and
// the effect and mark vertex work all run, and the effects' settings are registered by the
// client game's start. A test binary of its own: the client starts as the game program starts it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "cgame/cg_demo_game_fixture.h"
#include "cgame/cg_join_fixture.h"
#include "cgame/cgame_public.h"
#include "effects/effects_public.h"
#include "fixtures/in_process_client.h"
#include "gfx/gfx_public.h"

namespace {

class EffectsEndToEnd : public vkfixture::DemoGameTest {
 protected:
  void SetUp() override {
    StartGame("vk_cg_effects_server_", "", "", {{"name", "Watcher"}});
  }
};

TEST_F(EffectsEndToEnd, EveryDrawnFrameRunsTheEffectsWorkOnTheRenderersWorkerCommands) {
  ASSERT_TRUE(vkfixture::RunUntilPlayerIsIn()) << server_->Output();
  ASSERT_TRUE(R_IsInitialized());
  // The mark settings are registered (the machine's recommended settings may switch entity marks
  // off); the effects' updates run with their switch on.
  for (const char *name : {"fx_enable", "fx_marks", "fx_marks_smodels", "fx_marks_ents"}) {
    const dvar_t *dvar = Dvar_FindVar(name);
    ASSERT_NE(dvar, nullptr) << name;
    EXPECT_EQ(dvar->type, DVAR_TYPE_BOOL) << name;
  }
  ASSERT_TRUE(Dvar_FindVar("fx_enable")->current.enabled);
  // A frame the client game draws: its time moves on.
  std::set<std::string> seen;
  for (int frame = 0; frame < 2000 && seen.size() < 8; ++frame) {
    const int before = cgArray[0].time;
    FX_LeastClearCalls();
    Com_RunFrame();
    R_WaitWorkerCmds();
    if (cgArray[0].time == before) continue;
    const fx_least_calls_t &calls = FX_LeastCalls();
    seen.insert(calls.names, calls.names + calls.count);
  }
  for (const char *step : {"FX_UpdateEffects 1", "FX_UpdateSpotLight", "FX_UpdateEffects 0", "FX_CopyCameraForDraw",
                           "FX_PrepareDrawLists", "FX_BuildVertsCmd", "FX_GenerateVerts", "FX_GenerateMarkVerts"})
    EXPECT_TRUE(seen.count(step)) << step;
}

}  // namespace
