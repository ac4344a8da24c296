#pragma once
// The renderer's front end ready for a scene with no device: fresh dvars, four workers' command
// queues, empty draw lists and frame surfaces, and the scene record of the front end's own frame.
#include "fixtures/spine_test_support.h"
#include "gfx/gfx_device.h"
#include "gfx/r_cmds.h"
#include "gfx/r_scene.h"
#include "gfx/r_warnings.h"
#include "gfx/r_water_sim.h"
#include "gfx/r_workers.h"

inline void SceneTestStartFrontEnd() {
  SpineTestFreshCommandsAndDvars();
  R_ResetPlatform();
  R_Platform().logicalCpuCount = [] { return 4; };
  R_RegisterDvars();
  // No water: an earlier case may have left the simulation on, and it would read its dvars through
  // the emptied registry's handles until a world load.
  R_WaterSimReset(nullptr, 45);
  R_ResetFrameWarnings();
  R_SetWarningFrame(1);
  R_InitWorkerCmdQueues();
  R_InitDrawSurfLists();
  R_EndFrame();
  R_ResetFrameSurfaces(R_FrameSurfaces());
  // The scene record cleared is the front end's own frame's, as the frame switch leaves it: with
  // the other one, the next frame's views went where its back end never reads them.
  const gfx_view_info_t *own = R_FrontEndFrame()->sceneViews;
  if (R_BeginSceneRecord(0) != own) R_BeginSceneRecord(1);
}
