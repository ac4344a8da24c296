// Hardware detection: processor identification, counts and speed, memory and the video card.
#include "sys/sys_hardware.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#define VK_HAVE_CPUID 1
#endif

#include "sys/sys_public.h"
#include "universal/universal_public.h"

// The one shared record, all zeros until Sys_DetectHardware fills it. The configuration code reads
// it directly.
sys_hardware_t sys_info;

namespace {
constexpr uint64_t LOW_ADDRESS_SPACE = 0x8000000;  // 128 MB

// The raw clock is not slewed by time synchronisation, which would distort the short interval used
// for calibration.
uint64_t MonotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

#if VK_HAVE_CPUID
// Fills regs in the order EAX, EBX, ECX, EDX. It fails for a leaf above the highest one the
// processor reports, and regs must not be read then.
bool Cpuid(unsigned leaf, unsigned regs[4]) { return __get_cpuid(leaf, &regs[0], &regs[1], &regs[2], &regs[3]) != 0; }
#endif

// Address space the process may still map: the address-space limit (or the user half of a 48-bit
// space) less what is mapped now.
uint64_t AvailableAddressSpace() {
  uint64_t limit = 1ull << 47;
  rlimit rl;
  if (getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < limit) limit = rl.rlim_cur;
  uint64_t used = 0;
  if (FILE *f = fopen("/proc/self/statm", "r")) {
    unsigned long long pages = 0;
    // The first field of statm is the mapped size in pages: 50000 pages of 4096 bytes are
    // 204800000 bytes. If it cannot be read, nothing is counted as used.
    if (fscanf(f, "%llu", &pages) == 1) used = pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    fclose(f);
  }
  // The difference is unsigned, so without the test a process above the limit would appear to have
  // a huge amount left.
  return used < limit ? limit - used : 0;
}

#if !VK_HAVE_CPUID
// A field of /proc/cpuinfo for machines without the identification instruction.
bool CpuInfoField(const char *key, char *out, size_t size) {
  FILE *f = fopen("/proc/cpuinfo", "r");
  if (!f) return false;
  char line[512];
  bool found = false;
  const size_t keyLen = strlen(key);
  while (!found && fgets(line, sizeof(line), f)) {
    if (strncmp(line, key, keyLen) != 0) continue;
    const char *colon = strchr(line, ':');
    if (!colon) continue;
    ++colon;
    while (*colon == ' ' || *colon == '\t') ++colon;
    snprintf(out, size, "%s", colon);
    out[strcspn(out, "\r\n")] = 0;
    found = true;
  }
  fclose(f);
  return found;
}
#endif

// The workload whose duration gives the performance figure: two logistic sequences in single
// precision and a few steps of the engine's congruential generator.
float Workload() {
  // Read through volatile so that the compiler cannot work out the loop beforehand. From these
  // seeds both sequences stay positive (the peak of about 1.246 maps to about 0.45), so the
  // division below never meets zero.
  volatile float seed0 = 0.25f, seed1 = 0.75f;
  float x0 = seed0, x1 = seed1, ratio = 0.0f;
  uint32_t lcg = 1;
  for (int step = 0; step < 1000; ++step) {
    x0 = x0 + 2.6f * x0 * (1.0f - x0);
    x1 = x1 + 2.6f * x1 * (1.0f - x1);
    ratio += x0 / x1;
    x0 = x0 + 2.6f * x0 * (1.0f - x0);
    x1 = x1 + 2.6f * x1 * (1.0f - x1);
    if (step & 1) {
      lcg = lcg * 214013u + 2531011u;
      lcg = lcg * 214013u + 2531011u;
      lcg = lcg * 214013u + 2531011u;
    }
  }
  // Every sequence enters the result; one that did not could be optimised away and the measured
  // time would shrink.
  return ratio + x0 + x1 + static_cast<float>((lcg >> 16) & 0x7fff);
}
}  // namespace

// The unit depends on the platform: counter ticks or nanoseconds. Differences mean something only
// after multiplying by Sys_MsecPerRawTimerTick, whose branches must match these.
uint64_t Sys_RawTimerTicks() {
#if VK_HAVE_CPUID
  return __rdtsc();
#else
  return MonotonicNs();
#endif
}

double Sys_MsecPerRawTimerTick() {
  // Measured on the first call, which spins for 10 ms, and kept afterwards. If the counter
  // advances 30000000 ticks in 10 ms, a tick is 3.33e-7 ms, which Sys_DetectHardware turns into
  // 3.0 GHz.
  static const double msecPerTick = [] {
#if VK_HAVE_CPUID
    // The counter runs at a constant rate on every machine this runs on; time it against the
    // monotonic clock over a short interval.
    const uint64_t ns0 = MonotonicNs();
    const uint64_t t0 = __rdtsc();
    uint64_t ns1;
    do {
      ns1 = MonotonicNs();
    } while (ns1 - ns0 < 10000000ull);
    const uint64_t t1 = __rdtsc();
    if (t1 > t0) return (ns1 - ns0) / 1e6 / static_cast<double>(t1 - t0);
#endif
    // One nanosecond in milliseconds, exact where the timer is the clock itself; also the answer
    // when the counter did not advance.
    return 1e-6;
  }();
  return msecPerTick;
}

int Sys_MemoryFigureMB(uint64_t totalBytes) {
  const float figure = static_cast<float>(static_cast<double>(totalBytes) / 1048576.0);
  // Adding just under a half before rounding to nearest rounds up: 511.3 becomes about 511.8 and
  // then 512, while a whole 512 stays 512.
  const double rounded = std::nearbyint(static_cast<double>(figure) + 0.4999999990686774);
  // Tested before the conversion, since a double too large for int has no defined result.
  if (rounded > 1024.0) return 1024;
  const int mb = static_cast<int>(rounded);
  if (static_cast<uint64_t>(mb) * 1048576ull < totalBytes) return 1024;
  return mb;
}

// May not return: when less than 128 MB of address space is left, the player is asked whether to
// go on, and any answer but yes ends the process.
int Sys_SystemMemoryMB() {
  if (AvailableAddressSpace() < LOW_ADDRESS_SPACE) {
    const sys_mb_answer_t answer =
        Sys_MessageBox(Sys_EarlyLocalize("WIN_LOW_MEMORY_BODY"), Sys_EarlyLocalize("WIN_LOW_MEMORY_TITLE"),
                       SYS_MB_YESNO, SYS_MB_ICON_WARNING, SYS_MB_ANSWER_YES);
    if (answer != SYS_MB_ANSWER_YES) {
      Sys_DeleteLockFile();
      exit(0);
    }
  }
  struct sysinfo si;
  if (sysinfo(&si) != 0) return 1024;
  // totalram counts in units of mem_unit bytes. The cast comes first so that the product is formed
  // in 64 bits.
  return Sys_MemoryFigureMB(static_cast<uint64_t>(si.totalram) * si.mem_unit);
}

// Rounds down and has no cap, unlike the figure the engine configures for; 0 means the system did
// not tell.
int Sys_MachineMemoryMB() {
  struct sysinfo si;
  if (sysinfo(&si) != 0) return 0;
  return static_cast<int>(static_cast<uint64_t>(si.totalram) * si.mem_unit / 1048576ull);
}

int Sys_MachineProcessorCount() {
  cpu_set_t mask;
  // The affinity mask counts only processors this process may use, which can be fewer than are
  // online. The call fails if the kernel's mask does not fit cpu_set_t; the online count then
  // serves, and the result is at least 1.
  if (sched_getaffinity(0, sizeof(mask), &mask) == 0 && CPU_COUNT(&mask) > 0) return CPU_COUNT(&mask);
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

// vendor needs room for 13 characters and name for 49. The caller fills in defaults first, because
// some paths leave them as they are.
void Sys_GetCpuVendorAndName(char *vendor, char *name) {
#if VK_HAVE_CPUID
  unsigned r[4];
  if (!Cpuid(0, r)) return;  // no identification: the defaults stay
  // The twelve letters of the vendor are spread over EBX, EDX and ECX in that order, hence the
  // indices 1, 3, 2.
  memcpy(vendor, &r[1], 4);
  memcpy(vendor + 4, &r[3], 4);
  memcpy(vendor + 8, &r[2], 4);
  vendor[12] = 0;
  unsigned ext[4];
  // Leaf 0x80000000 returns the highest extended leaf. The name takes three leaves of 16 bytes
  // each, 48 in all, so the last of them must exist.
  if (Cpuid(0x80000000u, ext) && ext[0] >= 0x80000004u) {
    char brand[49];
    for (unsigned i = 0; i < 3; ++i) {
      unsigned b[4];
      Cpuid(0x80000002u + i, b);
      memcpy(brand + 16 * i, b, 16);
    }
    brand[48] = 0;
    const char *start = brand;
    while (*start == ' ') ++start;
    snprintf(name, 49, "%s", start);
  } else if (!strcmp(vendor, "GenuineIntel")) {
    strcpy(name, "Unknown Intel CPU");
  } else if (!strcmp(vendor, "AuthenticAMD")) {
    strcpy(name, "Unknown AMD CPU");
  } else {
    strcpy(name, "Unknown CPU");
  }
#else
  char text[128];
  if (CpuInfoField("vendor_id", text, sizeof(text)) || CpuInfoField("CPU implementer", text, sizeof(text)))
    snprintf(vendor, 13, "%s", text);
  if (CpuInfoField("model name", text, sizeof(text))) snprintf(name, 49, "%s", text);
  else strcpy(name, "Unknown CPU");
#endif
}

bool Sys_SupportsSSE() {
#if VK_HAVE_CPUID
  // The operating system saves the SSE state on every 64-bit x86 system this builds for; the
  // identification bit is the whole test.
  unsigned r[4];
  return Cpuid(1, r) && (r[3] & (1u << 25));
#else
  return false;
#endif
}

// Needs logicalCpuCount and cpuVendor filled in already. Each early return leaves the physical
// count equal to the logical one and happens before the thread's affinity is touched.
void Sys_DetectPhysicalCpus(sys_hardware_t *info) {
  info->physicalCpuCount = info->logicalCpuCount;
#if VK_HAVE_CPUID
  if (strcmp(info->cpuVendor, "GenuineIntel") != 0) return;
  unsigned r[4];
  if (!Cpuid(1, r)) return;
  const unsigned family = (r[0] >> 8) & 0xf;
  const unsigned extendedFamily = (r[0] >> 20) & 0xff;
  if (family != 15 && extendedFamily == 0) return;
  const unsigned perPackage = (r[1] >> 16) & 0xff;
  // Zero must not get past this point, as __builtin_clz(0) is undefined.
  if (perPackage == 0 || perPackage == 255) return;
  int highBit = 31 - __builtin_clz(perPackage);
  const unsigned mask = (1u << (highBit + 1)) - 1;

  cpu_set_t processMask, original;
  if (sched_getaffinity(0, sizeof(processMask), &processMask) != 0) return;
  if (pthread_getaffinity_np(pthread_self(), sizeof(original), &original) != 0) return;
  std::set<unsigned> packages;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &processMask)) continue;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    unsigned id = ~0u;  // a processor the thread cannot move to
    // The instruction describes the processor it runs on, so the thread is moved to each permitted
    // processor in turn to read its id.
    if (pthread_setaffinity_np(pthread_self(), sizeof(one), &one) == 0) {
      sched_yield();
      unsigned b[4];
      if (Cpuid(1, b)) id = b[1] >> 24;
    }
    packages.insert(id & ~mask);
  }
  // Without this the calling thread would stay bound to the last processor visited.
  pthread_setaffinity_np(pthread_self(), sizeof(original), &original);
  info->physicalCpuCount = static_cast<int>(packages.size());
#endif
}

// Times the workload 1000 times and keeps the shortest run, the one least disturbed by interrupts
// and other processes. The priority is raised only if the old one could be read, so that it can be
// put back.
double Sys_MeasureCpuPerformance() {
  // Time-critical priority where the system grants it; an ordinary process keeps its own.
  int policy = 0;
  sched_param oldParam{};
  const bool havePolicy = pthread_getschedparam(pthread_self(), &policy, &oldParam) == 0;
  sched_param rt{};
  rt.sched_priority = sched_get_priority_max(SCHED_FIFO);
  const bool raised = havePolicy && pthread_setschedparam(pthread_self(), SCHED_FIFO, &rt) == 0;

  uint64_t best = ~0ull;
  volatile float sink = 0.0f;
  for (int run = 0; run < 1000; ++run) {
    sched_yield();
    const uint64_t start = Sys_RawTimerTicks();
    // Adding to a volatile keeps the call between the two timer reads from being dropped as
    // unused.
    sink = sink + Workload();
    const uint64_t end = Sys_RawTimerTicks();
    // A reading that goes backwards, as after a move to another processor, would wrap to a huge
    // unsigned value and is ignored.
    if (end > start && end - start < best) best = end - start;
  }
  if (raised) pthread_setschedparam(pthread_self(), policy, &oldParam);
  if (best == ~0ull) best = 1;
  // Inversely proportional to the best time: 0.1010328 ms gives 1.0 and 0.0505164 ms gives 2.0.
  // The constant belongs to Workload, so changing the loop shifts every figure, the stored ones
  // and the table's limits included.
  return 0.1010328 / (static_cast<double>(best) * Sys_MsecPerRawTimerTick());
}

void Sys_EstimateCpuPower(sys_hardware_t *info) {
  Sys_DetectPhysicalCpus(info);
  // More processors count for less than their number: a measured 2.0 becomes 3.5 on two and 4.0 on
  // three or more.
  const double scale = info->physicalCpuCount <= 1 ? 1.0 : info->physicalCpuCount == 2 ? 1.75 : 2.0;
  info->configureGHz = Sys_MeasureCpuPerformance() * scale;
}

// Leaves name as it was when there is no description, so the caller's default remains.
void Sys_GetVideoCardName(char *name, int size) {
  char description[512];
  if (com_hooks.adapterDescription(description, sizeof(description)) && description[0])
    snprintf(name, size, "%s", description);
}

void Sys_DetectHardware() {
  // Set first because Sys_EstimateCpuPower, at the end, starts from this count. The vendor has to
  // be known by then as well.
  sys_info.logicalCpuCount = Sys_GetProcessorCount();
  sys_info.cpuGHz = 1.0 / (Sys_MsecPerRawTimerTick() * 1000000.0);
  sys_info.sysMB = Sys_SystemMemoryMB();
  sys_info.machineLogicalCpuCount = Sys_MachineProcessorCount();
  sys_info.machineMB = Sys_MachineMemoryMB();
  snprintf(sys_info.gpuDescription, sizeof(sys_info.gpuDescription), "%s", "Unknown video card");
  Sys_GetVideoCardName(sys_info.gpuDescription, sizeof(sys_info.gpuDescription));
  sys_info.SSE = Sys_SupportsSSE();
  snprintf(sys_info.cpuVendor, sizeof(sys_info.cpuVendor), "%s", "Unknown");
  snprintf(sys_info.cpuName, sizeof(sys_info.cpuName), "%s", "Unknown CPU");
  Sys_GetCpuVendorAndName(sys_info.cpuVendor, sys_info.cpuName);
  Sys_EstimateCpuPower(&sys_info);
}

// Never null. It points at the live record, not at a copy, so a later detection shows through it.
const sys_hardware_t *Sys_GetHardware() { return &sys_info; }
