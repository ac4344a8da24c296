#pragma once
// Hardware detection and the automatic configuration from "configure_mp.csv".
#include "universal/universal_public.h"

struct sys_hardware_t {
  double cpuGHz;        // measured speed: the time-stamp counter's rate
  double configureGHz;  // total processor performance
  int logicalCpuCount;  // the engine's processor count (capped), what it configures for
  int physicalCpuCount;
  int sysMB;  // at most 1024
  // What the machine has, reported at start-up beside the capped figures the engine uses.
  int machineLogicalCpuCount;
  int machineMB;
  char gpuDescription[512];
  bool SSE;
  char cpuVendor[13];
  char cpuName[49];
};
extern sys_hardware_t sys_info;
const sys_hardware_t *Sys_GetHardware();

void Sys_DetectHardware();
int Sys_SystemMemoryMB();
// The machine's own figures, uncapped: processors this process may run on, and memory in MB.
int Sys_MachineProcessorCount();
int Sys_MachineMemoryMB();
// The memory figure of a total in bytes: megabytes rounded up, at most 1024.
int Sys_MemoryFigureMB(uint64_t totalBytes);
void Sys_GetCpuVendorAndName(char *vendor, char *name);
bool Sys_SupportsSSE();
void Sys_DetectPhysicalCpus(sys_hardware_t *info);
double Sys_MeasureCpuPerformance();
void Sys_EstimateCpuPower(sys_hardware_t *info);
void Sys_GetVideoCardName(char *name, int size);
// Milliseconds per tick of the time-stamp counter that the speed measurement reads.
double Sys_MsecPerRawTimerTick();
uint64_t Sys_RawTimerTicks();

void Sys_RegisterHardwareDvars();
void Sys_StoreHardwareConfig(int checksum);
bool Sys_HardwareChanged();

void Com_AutoConfigure(int localClientNum);
void Com_ApplyAutoConfigure(int localClientNum, bool restartVideo);
bool Com_ConfigureFileChanged();
// The pieces of the above that work on the table's text.
int Com_ConfigureChecksum(const char *data, int size);
bool Com_ConfigureSumChanged(int sum);
void Com_ApplyAutoConfigureText(int localClientNum, bool restartVideo, const char *text, int size);
// Whether a video card row's find string matches a description.
bool Com_ConfigureFindMatches(const char *find, const char *description);
