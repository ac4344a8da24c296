// The client game's calls into the dyn-ents: the server's destroy command "j" reaches the one it
// names and leaves the others, and the client's traces stop at a dyn-ent.
#include <gtest/gtest.h>

#include <string>

#include "cgame/cg_local.h"
#include "fixtures/drop_error.h"
#include "fixtures/dynent_maps.h"
#include "universal/universal_public.h"
#include "worldobjects/worldobjects_public.h"

namespace {

class ClientGameDynEnts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { dynent_test::StartDynEntSuite(); }
  void SetUp() override {
    // The map comes from its file: earlier tests of this binary may have turned fast files on.
    fastFile_ = Dvar_GetBoolByName("useFastFile");
    Dvar_SetBool(Dvar_FindVar("useFastFile"), false);
    saved_ = cm_hooks;
    cm_hooks.findModel = dynent_test::FindModel;
    cm_hooks.modelTraceLine = dynent_test::TraceModelBox;
    const std::string path = fixtures::WriteMap(
        "maps/mp/cg_dynent.d3dbsp", dynent_test::DynEntFloor({dynent_test::Brush("*1"), dynent_test::Brush("*2")}));
    // Earlier tests of this binary may leave a collision world behind whose name is gone.
    CM_Unload();
    const std::string error = DropError([&] {
      Com_LoadBsp(path.c_str());
      uint32_t checksum;
      CM_LoadMap(path.c_str(), &checksum);
    });
    ASSERT_EQ(error, "<none>");
    DynEntCl_InitEntities();
  }
  void TearDown() override {
    DynEntCl_Shutdown(0);
    DynEnt_ClearEntities();
    CM_Unload();
    Com_CleanupBsp();
    cm_hooks = saved_;
    Dvar_SetBool(Dvar_FindVar("useFastFile"), fastFile_);
  }
  static void Run(const std::string &command) {
    Cmd_TokenizeString(command.c_str());
    CG_ServerCommand(0);
    Cmd_EndTokenizedString();
  }
  static bool Solid(int brushIndex) {
    return DynEnt_GetClientState(DynEnt_MakeId(brushIndex, 1))->flags & DYNENT_CL_SOLID;
  }
  cm_hooks_t saved_;
  bool fastFile_ = false;
  fixtures::GameFiles files_;
};

TEST_F(ClientGameDynEnts, DestroyCommandReachesTheNamedDynEnt) {
  struct Case {
    const char *command;
    bool blockSolid, pillarSolid;
  } cases[] = {
      {"j 0 2 0 -300 8 1 0 0", true, true},   // no third kind
      {"j 7 1 0 -300 8 1 0 0", true, true},   // past the brushes
      {"j 0 0 0 -300 8 1 0 0", true, true},   // no model dyn-ent is placed
      {"j 1 1 300 300 32 0 1 0", true, false},
      {"j 0 1 0 -300 8 1 0 0", false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.command);
    Run(c.command);
    EXPECT_EQ(Solid(0), c.blockSolid);
    EXPECT_EQ(Solid(1), c.pillarSolid);
  }
}

TEST_F(ClientGameDynEnts, ClientTracesStopAtDynEnts) {
  trace_t trace{};
  trace.fraction = 1;
  const float start[3] = {0, -100, 8}, end[3] = {0, -500, 8}, zero[3] = {0, 0, 0};
  CG_TraceWorldAndEntities(&trace, start, zero, zero, end, 1023, 0x802013, true, true, false, 0, 0, nullptr);
  EXPECT_LT(trace.fraction, 0.5f);
  EXPECT_EQ(trace.hitType, 3);
  Run("j 0 1 0 -300 8 1 0 0");
  trace = trace_t{};
  trace.fraction = 1;
  CG_TraceWorldAndEntities(&trace, start, zero, zero, end, 1023, 0x802013, true, true, false, 0, 0, nullptr);
  EXPECT_EQ(trace.hitType, 0) << "a destroyed dyn-ent is not solid";
}

}  // namespace
