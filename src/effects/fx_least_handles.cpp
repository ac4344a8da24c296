// Least form of effect instances by handle: handles are handed out in order and stay valid until
// killed or expired; every call is logged for the tests.
#include <algorithm>

#include "effects/effects_public.h"

namespace {

struct instance_table_t {
  fx_effect_handle_t next = 1;
  std::vector<fx_effect_handle_t> live;
  std::vector<fx_least_instance_call_t> calls;
};
instance_table_t fx_instances;

constexpr size_t MAX_LOGGED_CALLS = 65536;

void Log(char kind, fx_effect_handle_t handle, int time, const fx_t *def) {
  if (fx_instances.calls.size() < MAX_LOGGED_CALLS) fx_instances.calls.push_back({kind, handle, time, def});
}

bool IsLive(fx_effect_handle_t handle) {
  return handle != 0 && std::find(fx_instances.live.begin(), fx_instances.live.end(), handle) != fx_instances.live.end();
}

void Forget(fx_effect_handle_t handle) {
  auto at = std::find(fx_instances.live.begin(), fx_instances.live.end(), handle);
  if (at != fx_instances.live.end()) fx_instances.live.erase(at);
}

}  // namespace

fx_effect_handle_t FX_SpawnEffect(int, const fx_t *def, int startTime, const float *, const float (*)[3], int, int, int,
                                  int) {
  if (!def) return 0;
  // Handles wrap before they turn negative; 0 is never handed out.
  if (fx_instances.next <= 0) fx_instances.next = 1;
  const fx_effect_handle_t handle = fx_instances.next++;
  fx_instances.live.push_back(handle);
  Log('s', handle, startTime, def);
  return handle;
}

bool FX_IsEffectHandleValid(int, fx_effect_handle_t handle) { return IsLive(handle); }

void FX_RetriggerEffect(int, fx_effect_handle_t handle, int time) {
  if (IsLive(handle)) Log('r', handle, time, nullptr);
}

void FX_KillEffect(int, fx_effect_handle_t handle) {
  if (!IsLive(handle)) return;
  Forget(handle);
  Log('k', handle, 0, nullptr);
}

const std::vector<fx_least_instance_call_t> &FX_LeastInstanceCalls() { return fx_instances.calls; }

void FX_LeastResetInstances() {
  fx_instances.live.clear();
  fx_instances.calls.clear();
}

void FX_LeastExpireEffect(fx_effect_handle_t handle) { Forget(handle); }
