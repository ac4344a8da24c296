// Fuzz target: any bytes as a script program whose threads wait, are notified and are resumed over
// a few frames, then freed at map end. Bad byte code must end as a script error, never as a crash,
// a stray read or a leak of saved stacks, and a run that ends without an engine error leaves the
// variable store whole.
#include <cstdint>
#include <cstring>

#include "scr_fuzz_instance.h"
#include "scr_fuzz_store_check.h"
#include "script/scr_threads.h"
#include "universal/universal_public.h"

namespace {
using scr_fuzz::kInst;

// The first bytes choose the events the game sends; the rest is the program.
constexpr uint32_t kHeader = 2;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  Sys_InitMainThread();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size <= kHeader || size > 4096) return 0;
  scr_fuzz::FreshInstance();  // no reference of ours keeps entity 1: it may be freed below
  // String ids the program may name: interned before it runs.
  const char *const events[] = {"a", "b", "death", "death_or_disconnect"};
  scr_string_t ids[4];
  for (int i = 0; i < 4; i++) ids[i] = Scr_InternString(events[i], kInst, 0);
  Scr_SetProgram(kInst, data + kHeader, (uint32_t)(size - kHeader));
  try {
    RecoveryPoint point;
    Scr_FreeThread(kInst, Scr_ExecThread(kInst, 0, 0));
    Scr_FreeThread(kInst, Scr_ExecEntThread(kInst, 1, 0, 0, 0));
    for (int frame = 0; frame < 8; frame++) {
      const uint8_t pick = data[frame & 1];
      if (pick & (1u << (frame & 7))) {
        Scr_PushInt(kInst, frame);
        Scr_NotifyEntityNum(kInst, 1, CLASS_NUM_ENTITY, ids[(pick >> 1) & 3], 1);
      }
      Scr_RunFrameThreads(kInst);
    }
    if (data[0] & 1) Scr_FreeEntityNum(CLASS_NUM_ENTITY, kInst, 1);
    Scr_FreeAllThreads(kInst, true);
  } catch (const com_error_exception_t &) {
    // An engine error drops the level, whose scripts are freed whole: the store is not looked at.
    Com_ResetErrorState();
    for (int i = 0; i < 4; i++) Scr_RemoveRefToString(ids[i], kInst);
    return 0;
  }
  for (int i = 0; i < 4; i++) Scr_RemoveRefToString(ids[i], kInst);
  scr_fuzz::CheckStore(kInst);
  return 0;
}
