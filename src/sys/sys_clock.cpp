#include "sys/sys_public.h"

#include <ctime>

int Sys_Milliseconds() noexcept {
  static const long long start = [] {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  }();
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const long long now = static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  return static_cast<int>(static_cast<uint32_t>(now - start));
}
