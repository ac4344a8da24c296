// Least form of the engine's processor count, until the thread work replaces it.
#include <sched.h>

#include "universal/threads.h"

int Sys_GetProcessorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count <= 1 ? 1 : count > 8 ? 8 : count;
}
