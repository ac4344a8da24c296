// The hardware record, read from the system's processor and memory information.
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "sys/sys_public.h"
#include "universal/q_shared.h"
#include "universal/threads.h"

namespace {
sys_hardware_t g_hardware;

// Fills the vendor, name, clock and SSE fields from "key : value" lines. The file repeats its
// block for each processor, so the empty and zero checks keep the first value found. When the file
// cannot be opened, the fields stay as Sys_DetectHardware cleared them.
void ReadCpuInfo() {
  FILE *file = fopen("/proc/cpuinfo", "r");
  if (!file) return;
  char line[512];
  while (fgets(line, sizeof(line), file)) {
    char *colon = strchr(line, ':');
    if (!colon) continue;
    char *value = colon + 1;
    while (*value == ' ' || *value == '\t') ++value;
    if (char *newline = strchr(value, '\n')) *newline = 0;
    if (!strncmp(line, "vendor_id", 9) && !g_hardware.cpuVendor[0])
      I_strncpyz(g_hardware.cpuVendor, value, sizeof(g_hardware.cpuVendor));
    else if (!strncmp(line, "model name", 10) && !g_hardware.cpuName[0])
      I_strncpyz(g_hardware.cpuName, value, sizeof(g_hardware.cpuName));
    else if (!strncmp(line, "cpu MHz", 7) && g_hardware.cpuGHz == 0.0)
      sscanf(value, "%lf", &g_hardware.cpuGHz), g_hardware.cpuGHz /= 1000.0;
    else if (!strncmp(line, "flags", 5) && strstr(value, " sse"))
      g_hardware.SSE = true;
  }
  fclose(file);
}
}  // namespace

void Sys_DetectHardware() {
  memset(&g_hardware, 0, sizeof(g_hardware));
  ReadCpuInfo();
  if (!g_hardware.cpuVendor[0]) I_strncpyz(g_hardware.cpuVendor, "unknown", sizeof(g_hardware.cpuVendor));
  if (!g_hardware.cpuName[0]) I_strncpyz(g_hardware.cpuName, "unknown", sizeof(g_hardware.cpuName));
  g_hardware.logicalCpuCount = Sys_GetProcessorCount() > 0 ? static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)) : 1;
  // At least 1 is also what tells Sys_GetHardware that detection has run.
  if (g_hardware.logicalCpuCount < 1) g_hardware.logicalCpuCount = 1;
  g_hardware.physicalCpuCount = g_hardware.logicalCpuCount;
  // Clock times processor count: 3.6 GHz on 8 processors gives 28.8, and an unread clock gives 0.
  g_hardware.configureGHz = g_hardware.cpuGHz * g_hardware.logicalCpuCount;
  struct sysinfo info;
  if (sysinfo(&info) == 0) {
    // totalram counts units of mem_unit bytes, so it is widened before the multiplication. The
    // result is capped: 16 GB comes to 16384 MB and is stored as 1024.
    const unsigned long long mb = static_cast<unsigned long long>(info.totalram) * info.mem_unit / (1024 * 1024);
    g_hardware.sysMB = mb > 1024 ? 1024 : static_cast<int>(mb);
  }
  I_strncpyz(g_hardware.gpuDescription, "none", sizeof(g_hardware.gpuDescription));
}

const sys_hardware_t *Sys_GetHardware() {
  // Detects on the first call only; later calls return the same record until Sys_DetectHardware is
  // called again.
  if (!g_hardware.logicalCpuCount) Sys_DetectHardware();
  return &g_hardware;
}
