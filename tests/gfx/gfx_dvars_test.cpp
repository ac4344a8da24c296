// The renderer's settings: the table, registering twice, the worker-thread switches and latching.
#include <gtest/gtest.h>

#include <algorithm>

#include "fixtures/spine_test_support.h"
#include "gfx/gfx_device.h"

namespace {
// Registers the renderer's dvars into an emptied registry and checks types, defaults, flags,
// handle stability, worker switches and latching. SetUp has to make the common dvars before a case
// adds the renderer's, and resets the platform before it installs the processor count hook. That
// hook reads the fixture when it is called, so a case picks its machine by assigning cpus ahead of
// R_RegisterDvars. Two cases go on to R_Init with a null GPU instance, whose script states the
// adapter's capabilities and logs the calls made.
class GfxDvars : public ::testing::Test {
 protected:
  void SetUp() override {
    // The cases count and check the renderer's registrations from an empty registry.
    SpineTestEmptyRegistry();
    SpineTestInitCommandsAndDvars();
    R_ResetPlatform();
    R_Platform().logicalCpuCount = [this]() { return cpus; };
  }
  // The count reads this fixture: a later case's registration must not call into it.
  void TearDown() override { R_ResetPlatform(); }
  // Four processors give two workers, which is the "2" expected of r_smp_worker_threads in the
  // table case.
  int cpus = 4;
};

TEST_F(GfxDvars, TableRegistersEveryRowWithItsTypeDefaultAndFlags) {
  // SetUp has already registered the common dvars, so the case measures the difference from here
  // and not the total.
  int before = Dvar_GetCount();
  R_RegisterDvars();
  // 278 by name: 74 rows of the table, 200 settings whose readers define them, the worker count and
  // the three engine dvars.
  EXPECT_EQ(R_DvarTableCount(), 278);
  // A null shown skips the value check; the colour and vector rows use it, and only their type and
  // flags are compared.
  struct Row {
    const char *name;
    dvar_type_t type;
    uint16_t flags;
    const char *shown;
  } rows[] = {
      {"vid_xpos", DVAR_TYPE_INT, DVAR_ARCHIVE, "3"},
      {"r_fullscreen", DVAR_TYPE_BOOL, DVAR_ARCHIVE | DVAR_LATCH, "1"},
      {"r_aaSamples", DVAR_TYPE_INT, DVAR_ARCHIVE | DVAR_LATCH, "1"},
      {"r_aspectRatio", DVAR_TYPE_ENUM, DVAR_ARCHIVE | DVAR_LATCH, "auto"},
      {"r_gpuSync", DVAR_TYPE_ENUM, 0, "adaptive"},
      {"r_rendererInUse", DVAR_TYPE_ENUM, DVAR_ROM, "Default"},
      {"r_customMode", DVAR_TYPE_STRING, DVAR_ARCHIVE | DVAR_LATCH, ""},
      {"r_clearColor", DVAR_TYPE_COLOR, 0, nullptr},
      {"r_gamma", DVAR_TYPE_FLOAT, DVAR_ARCHIVE, "0.9"},
      {"r_logFile", DVAR_TYPE_INT, 0, "0"},
      {"r_forceLod", DVAR_TYPE_ENUM, DVAR_CHEAT, "none"},
      {"r_motionblur_enable", DVAR_TYPE_BOOL, DVAR_ARCHIVE | 0x1000, "0"},
      {"sc_count", DVAR_TYPE_INT, DVAR_CHEAT, "24"},
      {"r_smp_worker_threads", DVAR_TYPE_INT, 0, "2"},
      // Settings without a row take what their readers state.
      {"sm_spotShadowFadeTime", DVAR_TYPE_FLOAT, 0, "1"},
      {"sm_lightScore_eyeProjectDist", DVAR_TYPE_FLOAT, 0, "64"},
      {"sm_lightScore_spotProjectFrac", DVAR_TYPE_FLOAT, 0, "0.125"},
      {"sm_spotEnable", DVAR_TYPE_BOOL, 0, "1"},
      {"r_vc_makelog", DVAR_TYPE_INT, DVAR_LATCH, "0"},
      {"r_vc_showlog", DVAR_TYPE_INT, 0, "0"},
      {"r_showFbColorDebug", DVAR_TYPE_ENUM, DVAR_CHEAT, "None"},
      {"r_flameFX_distortionScaleFactor", DVAR_TYPE_FLOAT_2, DVAR_CHEAT, nullptr},
      {"r_waterSheetingFX_radius", DVAR_TYPE_FLOAT_3, DVAR_CHEAT, nullptr},
      {"r_clearColor2", DVAR_TYPE_COLOR, 0, nullptr},
      {"r_lightTweakSunDirection", DVAR_TYPE_FLOAT_3, DVAR_CHEAT, nullptr},
      {"r_desaturation", DVAR_TYPE_FLOAT, DVAR_CHEAT, "1"},
  };
  for (const Row &r : rows) {
    const dvar_t *d = Dvar_FindVar(r.name);
    ASSERT_NE(d, nullptr) << r.name;
    EXPECT_EQ(d->type, r.type) << r.name;
    // Only the masked bits are compared, so other bits on a dvar do not matter. No row expects
    // 0x200, so a listed dvar that carries it fails.
    EXPECT_EQ(d->flags & (DVAR_ARCHIVE | DVAR_LATCH | DVAR_ROM | DVAR_CHEAT | 0x1000 | 0x200), r.flags) << r.name;
    if (r.shown) {
      EXPECT_STREQ(Dvar_DisplayableValue(d), r.shown) << r.name;
    }
  }
  EXPECT_EQ(Dvar_FindVar("r_logFile")->domain.integer.max, 2147483647);
  EXPECT_STREQ(Dvar_FindVar("r_fullscreen")->description, "Display game full screen");
  // The rows, the worker count and two worker switches are new; developer, sv_cheats, com_statmon
  // and what the common start-up already made are not.
  int added = Dvar_GetCount() - before;
  // 274 is the 74 table rows plus the 200 reader-defined settings. With the worker count and two
  // switches that makes 277, and the margin of 3 accepts 274 to 280.
  EXPECT_GE(added, 274 + 1 + 2 - 3);
  EXPECT_LE(added, 274 + 1 + 2 + 3);
  EXPECT_EQ(Dvar_FindVar("sm_spotShadowFadeTime")->domain.value.min, 0.01f);
  EXPECT_EQ(Dvar_FindVar("r_vc_showlog")->domain.integer.max, 1024);
  EXPECT_TRUE(Dvar_FindVar("r_outdoorFeather")->modified) << "set right after it is registered";
}

TEST_F(GfxDvars, RegisteringTwiceKeepsHandlesAndValues) {
  R_RegisterDvars();
  const dvar_t *texFilter = Dvar_FindVar("r_texFilterAnisoMax");
  Dvar_SetIntByName("r_texFilterAnisoMax", 4);
  int count = Dvar_GetCount();
  R_RegisterDvars();
  // The same pointer must come back, since code may hold a handle across a second registration;
  // the 4 set in between must survive as well.
  EXPECT_EQ(Dvar_FindVar("r_texFilterAnisoMax"), texFilter);
  EXPECT_EQ(texFilter->current.integer, 4);
  EXPECT_EQ(Dvar_GetCount(), count);
}

TEST_F(GfxDvars, WorkerThreadDefaultsFollowTheProcessorCount) {
  // The expected counts fit the processor count less two, held between 2 and 8: 5 gives 3, 1 is
  // raised to 2, and 11 would give 9 but stops at 8.
  struct Case {
    int cpus, want;
  } cases[] = {{1, 2}, {4, 2}, {5, 3}, {6, 4}, {10, 8}, {11, 8}, {16, 8}};
  for (const Case &c : cases) EXPECT_EQ(R_DefaultWorkerThreadCount(c.cpus), c.want) << c.cpus;
  // Both inputs are set before registration, which derives the default from them. Six processors
  // give four workers, so switches 0 to 3 exist and switch 4 does not.
  cpus = 6;
  Dvar_SetBoolByName("sys_smp_allowed", true);
  R_RegisterDvars();
  EXPECT_EQ(Dvar_FindVar("r_smp_worker_threads")->current.integer, 4);
  for (int i = 0; i < 4; ++i) {
    const dvar_t *w = Dvar_FindVar(("r_smp_worker_thread" + std::to_string(i)).c_str());
    ASSERT_NE(w, nullptr) << i;
    EXPECT_TRUE(w->current.enabled) << i;
    EXPECT_STREQ(w->description, "Enable worker thread");
  }
  EXPECT_EQ(Dvar_FindVar("r_smp_worker_thread4"), nullptr);
  // The hardware set-up takes the switches as they are: their modified marks are cleared.
  for (int i = 0; i < 4; ++i) Dvar_SetBoolByName(("r_smp_worker_thread" + std::to_string(i)).c_str(), i != 1);
  gpu_null_script_t script;
  script.adapters[0].sampleCountMask = 1;
  for (bool &f : script.adapters[0].formatRenderable) f = true;
  script.adapters[0].occlusionQueries = true;
  // The hook holds the script by reference, so the script has to outlive every use of the
  // instance, up to the R_Shutdown(1) below.
  R_Platform().createInstance = [&script](std::string *) { return Gpu_CreateNullInstance(&script); };
  // Reporting success with a null window handle lets R_Init go on without a window system.
  R_Platform().createWindow = [](gfx_window_params_t *wnd) {
    wnd->hwnd = nullptr;
    return true;
  };
  R_Platform().destroyWindow = [](void *) {};
  Dvar_SetBoolByName("r_fullscreen", false);
  R_Init();
  for (int i = 0; i < 4; ++i)
    EXPECT_FALSE(Dvar_FindVar(("r_smp_worker_thread" + std::to_string(i)).c_str())->modified) << i;
  R_Shutdown(1);
}

TEST_F(GfxDvars, WithoutMultiprocessingEveryWorkerIsReadOnlyAndOff) {
  // Sixteen processors would allow the full eight workers, so a low count cannot be the reason the
  // switches are off. All eight are still registered, but read-only.
  cpus = 16;
  if (Dvar_FindVar("sys_smp_allowed")) Dvar_SetBoolByName("sys_smp_allowed", false);
  R_RegisterDvars();
  for (int i = 0; i < 8; ++i) {
    const dvar_t *w = Dvar_FindVar(("r_smp_worker_thread" + std::to_string(i)).c_str());
    ASSERT_NE(w, nullptr) << i;
    EXPECT_FALSE(w->current.enabled);
    EXPECT_TRUE(w->flags & DVAR_ROM);
    EXPECT_STREQ(w->description, "Worker thread always disabled; not enough hardware threads");
  }
}

TEST_F(GfxDvars, LatchedValuesReachOnlyTheNextDevice) {
  gpu_null_script_t script;
  gpu_caps_t caps;
  for (bool &f : caps.formatRenderable) f = true;
  caps.occlusionQueries = true;
  // The capabilities have to allow four samples, because the last step expects a device created
  // with them.
  caps.sampleCountMask = 1 | 2 | 4;
  script.adapters = {caps};
  gfx_platform_t &p = R_Platform();
  p.createInstance = [&script](std::string *) { return Gpu_CreateNullInstance(&script); };
  p.createWindow = [](gfx_window_params_t *wnd) {
    wnd->hwnd = nullptr;
    return true;
  };
  p.destroyWindow = [](void *) {};
  // r_fullscreen must exist before it can be set, and this case does not call R_RegisterDvars
  // itself. Its default is on, so it is switched off before R_Init.
  R_RegisterWindowDvars();
  Dvar_SetBoolByName("r_fullscreen", false);
  R_Init();
  // The external source makes the latch apply: current stays at 1 while the 4 waits for a new
  // device.
  Dvar_SetFromStringByNameFromSource("r_aaSamples", "4", DVAR_SOURCE_EXTERNAL);
  EXPECT_EQ(Dvar_FindVar("r_aaSamples")->current.integer, 1) << "latched";
  // Argument 0 keeps the device through the restart, so the waiting 4 must not show yet; the later
  // R_Shutdown(1) gives the device up and the next R_Init creates another.
  R_Shutdown(0);
  R_Init();
  EXPECT_EQ(dx.multiSampleType, 0) << "a restart that keeps the device keeps its samples";
  R_Shutdown(1);
  // Without clearing, the search below would find the CreateDevice entry of the first R_Init, made
  // before the 4 was set.
  script.log.clear();
  R_Init();
  auto create = std::find_if(script.log.begin(), script.log.end(),
                             [](const std::string &l) { return l.rfind("CreateDevice", 0) == 0; });
  ASSERT_NE(create, script.log.end());
  EXPECT_EQ(*create, "CreateDevice 640x480 adapter 0 samples 4");
  R_Shutdown(1);
}
}  // namespace
