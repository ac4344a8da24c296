// The client scripts' built-in functions called with arbitrary parameters: each input picks a
// function of the client's table and its values (ints, floats, texts, vectors, undefined) as the
// interpreter would pass them. A built-in may only raise its script error or a drop error.
#include <cstring>
#include <string>

#include "../../script/scr_shared.h"
#include "cg_fuzz_support.h"
#include "cgame/cg_events.h"
#include "cgame/cg_script.h"
#include "fixtures/fuzz_guard.h"

namespace {

constexpr scr_instance_t kClient = SCRIPTINSTANCE_CLIENT;

void PushValue(vkfixture::FuzzReader &in) {
  switch (in.Byte() % 5) {
    case 0: {
      int32_t i = 0;
      in.Take(&i, 4);
      Scr_PushInt(kClient, i);
      return;
    }
    case 1: {
      float f = 0;
      in.Take(&f, 4);
      Scr_PushFloat(kClient, f);
      return;
    }
    case 2: {
      const size_t length = in.Byte() % 40;
      std::string text;
      for (size_t i = 0; i < length && in.size; ++i) text += static_cast<char>(in.Byte() | 1);
      Scr_PushString(kClient, text.c_str());
      return;
    }
    case 3: {
      float v[3] = {0, 0, 0};
      in.Take(v, sizeof(v));
      Scr_PushVector(kClient, v);
      return;
    }
    default:
      Scr_PushUndefined(kClient);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  vkfixture::InitFuzzedClientGameOnce();
  static bool once = [] {
    Scr_InitStringPools(kClient);
    return true;
  }();
  (void)once;
  ScrTestFreshInstance(kClient);
  for (client_side_entity_t &record : cg_clientSideEntities[0]) record = client_side_entity_t{};
  memset(cg_clientSideEntityInUse, 0, sizeof(cg_clientSideEntityInUse));
  CG_InitLocalEntities(0);
  vkfixture::FuzzReader in{data, size};
  while (in.size > 0) {
    const cscr_function_def_t &row = client_script_functions[in.Byte() % CG_SCRIPT_FUNCTION_COUNT];
    // Dvars made from arbitrary names would only fill the dvar table.
    if (!strcmp(row.name, "setdvarbool")) continue;
    scr_instance_state_t &s = Scr_Inst(kClient);
    const int top = s.top;
    const int count = in.Byte() % 9;
    for (int i = 0; i < count; ++i) PushValue(in);
    s.paramCount = count;
    s.resultCount = 0;
    FuzzGuarded([&] {
      scr_exec_scope_t scope(kClient);
      try {
        row.handler();
      } catch (const scr_error_exception_t &) {
      }
    });
    Scr_ClearPendingError(kClient);
    s.paramCount = 0;
    while (s.top > top) Scr_PopValue(kClient);
    s.resultCount = 0;
  }
  for (client_side_entity_t &record : cg_clientSideEntities[0]) record = client_side_entity_t{};
  memset(cg_clientSideEntityInUse, 0, sizeof(cg_clientSideEntityInUse));
  return 0;
}
