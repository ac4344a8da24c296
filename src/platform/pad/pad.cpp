/*
 * Keeps one process-wide pad pointer that never becomes null: it starts at a stub reporting no pad
 * and returns there when null is installed.
 */
#include "platform/pad/pad_public.h"

namespace {
class NoPadDevice : public PadDevice {
 public:
  bool QueryCapabilities(int) override { return false; }
  bool ReadState(int, pad_state_t *) override { return false; }
  void SetVibration(int, uint16_t, uint16_t) override {}
};

NoPadDevice g_noPad;
PadDevice *g_device = &g_noPad;
}  // namespace

PadDevice *Pad_GetDevice() { return g_device; }
bool Pad_HasDevice() { return g_device != &g_noPad; }
void Pad_SetDevice(PadDevice *device) { g_device = device ? device : &g_noPad; }
