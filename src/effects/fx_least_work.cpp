// Least form of the effect work of a frame: no effect is simulated or drawn yet, so each call is
// only noted, in order.
#include <atomic>
#include <cstring>

#include "effects/effects_public.h"

namespace {
// Logs effect calls by name: the entry points go through Note, which claims a slot from an atomic
// counter, and FX_LeastCalls publishes the capped count with the shared log.
fx_least_calls_t g_calls;
std::atomic<int> g_next{0};

void Note(const char *name) {
  // fetch_add returns the old value, so concurrent callers get different slots; past the end the
  // counter still rises but the name is dropped.
  const int slot = g_next.fetch_add(1);
  if (slot < FX_LEAST_MAX_CALLS) g_calls.names[slot] = name;
}
}  // namespace

void FX_UpdateEffects(fx_system_t *, int independent) {
  Note(independent ? "FX_UpdateEffects 1" : "FX_UpdateEffects 0");
}
void FX_CopyCameraForDraw(fx_system_t *) { Note("FX_CopyCameraForDraw"); }
void FX_UpdateSpotLight(fx_system_t *) { Note("FX_UpdateSpotLight"); }
void FX_PrepareDrawLists(fx_system_t *) { Note("FX_PrepareDrawLists"); }
void FX_BuildVertsCmd(fx_system_t *system, unsigned char flag, float value, void *record) {
  Note("FX_BuildVertsCmd");
  auto *bytes = static_cast<unsigned char *>(record);
  // Zeroing first keeps the gap at bytes 9 to 11 zero; the float fills 12 to 15.
  memset(bytes, 0, FX_VERTS_CMD_BYTES);
  memcpy(bytes, &system, sizeof(system));
  bytes[8] = flag;
  memcpy(bytes + 12, &value, sizeof(value));
}
void FX_GenerateVerts(const void *) { Note("FX_GenerateVerts"); }
void FX_GenerateMarkVerts(const void *) { Note("FX_GenerateMarkVerts"); }

const fx_least_calls_t &FX_LeastCalls() {
  const int noted = g_next.load();
  g_calls.count = noted < FX_LEAST_MAX_CALLS ? noted : FX_LEAST_MAX_CALLS;
  return g_calls;
}
void FX_LeastClearCalls() {
  g_next = 0;
  g_calls.count = 0;
}
