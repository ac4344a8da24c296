// The view-input graph reader: each input is the text of a graph file after its identifier. A
// text the reader takes is evaluated at every stick length from 0 to 1, which must find a knot
// for each without reading past them; a text it refuses ends in a drop error.
#include <cmath>
#include <cstring>
#include <string>

#include "cgame/cg_aim_assist.h"
#include "fixtures/core_setup.h"
#include "fixtures/fuzz_guard.h"
#include "universal/universal_public.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  SpineTestInitCommandsAndDvars();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  graph_float_t graph{};
  bool accepted = false;
  FuzzGuarded([&] {
    AimAssist_ParseGraph(&graph, text.c_str(), "aim_assist/view_input_0.graph");
    accepted = true;
  });
  if (!accepted) return 0;
  if (graph.knotCount < 2 || graph.knotCount > GRAPH_FLOAT_MAX_KNOTS) __builtin_trap();
  if (!(graph.knots[graph.knotCount - 1][0] >= 1.0f)) __builtin_trap();
  for (int step = 0; step <= 64; ++step) {
    const float value = GraphFloat_GetValue(&graph, static_cast<float>(step) / 64.0f);
    (void)value;
  }
  return 0;
}
