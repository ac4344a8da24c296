#pragma once
// A dedicated process for benchmarks: the build's installation folder as the base (it holds the
// packed default content), a scratch folder as the home and working folder.
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "host/host_public.h"
#include "sys/sys_public.h"
#include "universal/universal_public.h"

namespace vkbench {

// Runs the engine's start with these extra command-line settings (after the folders).
inline void StartDedicatedProcess(const std::string &extra) {
  char pattern[] = "/tmp/vkbench.XXXXXX";
  const char *dir = mkdtemp(pattern);
  if (!dir || chdir(dir) != 0) abort();
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  Com_InitParse();
  Dvar_Init();
  static std::string commandLine;
  commandLine =
      std::string("+set dedicated 1 +set fs_basepath ") + VK_GAME_DIR + " +set fs_homepath " + dir + " " + extra;
  Com_Init(commandLine.data());
}

}  // namespace vkbench
