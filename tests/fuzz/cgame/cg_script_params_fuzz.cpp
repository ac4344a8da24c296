// The client scripts' built-in functions called with arbitrary parameters: each input picks a
// function of the client's table and its values (ints, floats, texts, vectors, undefined) as the
// interpreter would pass them. A built-in may only raise its script error or a drop error.
#include <cstring>
#include <string>

#include "cg_fuzz_support.h"
#include "cgame/cg_events.h"
#include "cgame/cg_script.h"
#include "fixtures/fuzz_guard.h"

namespace {

constexpr scr_instance_t kClient = SCRIPTINSTANCE_CLIENT;

// A fresh client instance with its root objects, as at a level start.
inline void FreshClientInstance() {
  Scr_ShutdownInstanceVariables(SCRIPTINSTANCE_CLIENT);
  Scr_InitStrings(SCRIPTINSTANCE_CLIENT);
  Scr_InitVariables(SCRIPTINSTANCE_CLIENT);
  Scr_ResetInstance(SCRIPTINSTANCE_CLIENT);
  Scr_AllocRootObjects(SCRIPTINSTANCE_CLIENT);
}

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
  FreshClientInstance();
  for (client_side_entity_t &record : cg_clientSideEntities[0]) record = client_side_entity_t{};
  memset(cg_clientSideEntityInUse, 0, sizeof(cg_clientSideEntityInUse));
  CG_InitLocalEntities(0);
  vkfixture::FuzzReader in{data, size};
  while (in.size > 0) {
    const cscr_function_def_t &row = client_script_functions[in.Byte() % CG_SCRIPT_FUNCTION_COUNT];
    // Dvars made from arbitrary names would only fill the dvar table.
    if (!strcmp(row.name, "setdvarbool")) continue;
    const int top = Scr_StackDepth(kClient);
    const int count = in.Byte() % 9;
    for (int i = 0; i < count; ++i) PushValue(in);
    FuzzGuarded([&] {
      char error[256];
      Scr_CallBuiltin(kClient, row.handler, nullptr, scr_entref_t{}, count, error, sizeof(error));
    });
    while (Scr_StackDepth(kClient) > top) Scr_PopValue(kClient);
  }
  for (client_side_entity_t &record : cg_clientSideEntities[0]) record = client_side_entity_t{};
  memset(cg_clientSideEntityInUse, 0, sizeof(cg_clientSideEntityInUse));
  return 0;
}
