#include "sys/sys_public.h"

#include <ctime>

namespace {
long long ClockMs(clockid_t clock) {
  timespec ts;
  clock_gettime(clock, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}
// Both clocks count from the first call of either: the coarse one runs on the same monotonic time.
long long StartMs() {
  static const long long start = ClockMs(CLOCK_MONOTONIC);
  return start;
}
}  // namespace

int Sys_Milliseconds() noexcept {
  const long long start = StartMs();
  return static_cast<int>(static_cast<uint32_t>(ClockMs(CLOCK_MONOTONIC) - start));
}

int Sys_MillisecondsCoarse() noexcept {
  const long long start = StartMs();
  return static_cast<int>(static_cast<uint32_t>(ClockMs(CLOCK_MONOTONIC_COARSE) - start));
}
