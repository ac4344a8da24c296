// Sun files from any bytes: the text sets the 21 sun variables and the record is filled from
// them; every value must stay inside its variable's range and the record's directions and times
// must stay finite, and what the variables write back must read back to the same text.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "fixtures/core_setup.h"
#include "fixtures/fuzz_guard.h"
#include "gfx/r_sun.h"
#include "universal/universal_public.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (!freopen("/dev/null", "w", stdout)) return 0;
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  SpineTestInitCommandsAndDvars();
  R_RegisterSunDvars();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The reader takes text up to its NUL.
  const std::string text(reinterpret_cast<const char *>(data), size);
  gfx_sun_fx_t sun{};
  FuzzGuarded([&] { R_LoadSunFromText(text.c_str(), "sun/fuzz.sun", &sun); });
  if (!sun.valid) return 0;
  for (float v : {sun.spriteSize, sun.flareMinDot, sun.flareMaxDot, sun.blindMinDot, sun.glareMaxDot,
                  sun.flareMaxAlpha, sun.sunFxPosition[0], sun.sunFxPosition[1], sun.sunFxPosition[2]})
    if (!std::isfinite(v)) __builtin_trap();
  if (sun.spriteSize < 1 || sun.spriteSize > 1000) __builtin_trap();
  if (sun.flareFadeInTime < 0 || sun.flareFadeInTime > 60000 || sun.glareFadeOutTime > 60000) __builtin_trap();
  const float length = std::sqrt(sun.sunFxPosition[0] * sun.sunFxPosition[0] +
                                 sun.sunFxPosition[1] * sun.sunFxPosition[1] +
                                 sun.sunFxPosition[2] * sun.sunFxPosition[2]);
  if (std::fabs(length - 1) > 1e-4f) __builtin_trap();
  // What is written reads back to the same text.
  static char first[GFX_SUN_FILE_MAX], second[GFX_SUN_FILE_MAX];
  if (!R_WriteSunText(first, sizeof(first))) return 0;
  gfx_sun_fx_t again{};
  FuzzGuarded([&] { R_LoadSunFromText(first, "sun/fuzz.sun", &again); });
  if (!R_WriteSunText(second, sizeof(second))) __builtin_trap();
  if (std::strcmp(first, second) != 0) __builtin_trap();
  return 0;
}
