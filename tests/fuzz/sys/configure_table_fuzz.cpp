// Fuzz target: any text as the automatic-configuration table. A bad table must end in the
// engine's error, never a crash, a hang or a stray read.
#include <cstdio>
#include <string>

#include "sys/sys_public.h"
#include "universal/universal_public.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (!freopen("/dev/null", "w", stdout)) return 0;
  Sys_InitMainThread();
  Com_InitParse();
  Dvar_Init();
  Sys_RegisterHardwareDvars();
  sys_info.configureGHz = 2.5;
  sys_info.sysMB = 1024;
  snprintf(sys_info.gpuDescription, sizeof(sys_info.gpuDescription), "%s", "NVIDIA GeForce 8800 GTX");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  try {
    RecoveryPoint recovery;
    Com_ApplyAutoConfigureText(0, false, text.c_str(), static_cast<int>(text.size()));
  } catch (const com_error_exception_t &) {
    Com_ResetErrorState();
  }
  return 0;
}
