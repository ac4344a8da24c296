#pragma once
// The executor's batch on no device: frames built with the adders, run through the command loop,
// and the batch's draws kept in the back end's draw log.
#include <gtest/gtest.h>

#include <string>

#include "fixtures/spine_test_support.h"
#include "gfx/gfx_device.h"
#include "gfx/r_cmds.h"
#include "gfx/r_material.h"

// A material that is only a name (the batch groups by identity; nothing is drawn without a device).
struct NamedMaterial {
  std::string name;
  material_t m{};
  explicit NamedMaterial(const char *n) : name(n) { m.name = name.c_str(); }
};

class BatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SpineTestInitCommandsAndDvars();
    Material_Shutdown();
    R_RewindCmdList(R_CurrentCmdList());
    R_BeginFrame();
    RB_SetDrawLogging(true);
    RB_ClearDrawLog();
    backEnd = {};
    backEnd.renderTargetWidth = 640;
    backEnd.renderTargetHeight = 480;
    backEnd.viewMode = VIEW_MODE_2D;
    RB_BeginSurface(nullptr, TECHNIQUE_UNLIT);
  }
  void TearDown() override {
    R_RewindCmdList(R_CurrentCmdList());
    RB_SetDrawLogging(false);
    RB_ClearDrawLog();
  }
  // Ends the frame and runs its main run through the executor's loop.
  static void EndAndExecute() {
    R_EndFrame();
    const gfx_cmd_list_t *list = R_LastEndedCmdList();
    RB_ExecuteRenderCommandsLoop(list->base, list->base + list->endedUsed);
  }
};
