#pragma once
// The back end's cases on the null device: the dvars the scene passes read, started on an empty
// registry, and a null device made the renderer's.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "fixtures/spine_test_support.h"
#include "gfx/gfx_device.h"

namespace nulldevice {

// An empty registry with the renderer's dvars, the few the passes look up that the renderer does
// not register (off), and r_clear 0 so that no pass clears unasked.
inline void StartPassDvars() {
  SpineTestEmptyRegistry();
  SpineTestInitCommandsAndDvars();
  R_RegisterDvars();
  for (const char *name : {"r_reflectionProbeGenerate", "developer", "r_lightConflicts"})
    if (!Dvar_FindVar(name)) Dvar_RegisterBool(name, false, 0, "");
  Dvar_SetFromStringByName("r_clear", "0");
}

// A device of width x height on the null instance becomes the renderer's (a failure fails the case).
inline void UseDevice(GpuInstance *instance, uint32_t width, uint32_t height) {
  gpu_device_params_t params;
  params.width = width;
  params.height = height;
  std::unique_ptr<GpuDevice> device;
  ASSERT_EQ(instance->CreateDevice(params, &device), GPU_OK);
  dx.device = std::move(device);
}

}  // namespace nulldevice
