// Compile speed of the script compiler: a generated script of about 1 MB, scanned, parsed,
// analysed, emitted and linked per iteration. Reported as bytes per second of source.
#include <benchmark/benchmark.h>

#include <string>

#include "script/scr_compile_services.h"
#include "script/scr_compiler.h"
#include "script/scr_local.h"
#include "script/script_public.h"

namespace {

// Times the whole load of one generated script. Source() builds the text once, Provider hands it
// to the loader, and the loop loads it, ends the load and releases the map user's strings, so that
// the next iteration compiles from source again. Strings and variables are set up once, before the
// timed loop.
constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;

const std::string &Source() {
  static std::string source = [] {
    std::string s;
    // The size is checked between functions, so the text ends with a whole function and holds at
    // least 1,048,576 bytes.
    for (int i = 0; s.size() < (1u << 20); i++) {
      const std::string n = std::to_string(i);
      s += "f" + n + "( a, b )\n{\n";
      s += "  x = a + b * 2 - ( 3 + 4 );\n";
      s += "  if ( x > 10 && a != b ) { level.count += 1; } else { y = x - 1; level.last = y; }\n";
      s += "  for ( i = 0; i < b; i++ ) { s = \"str\" + i; self notify( \"evt\", s, i ); }\n";
      s += "  switch ( a ) { case 1: z = ( 1, 2, 3 ); break; case \"k\": z = undefined; break; default: break; }\n";
      s += "  while ( x < 100 ) { x = x * 2; wait 0.05; }\n";
      s += "  self waittill( \"done\", r );\n";
      // Each function calls and threads the one before it, two references to resolve per function;
      // f0 has none before it and takes v = x.
      if (i) s += "  v = f" + std::to_string(i - 1) + "( x, a );\n  self thread f" + std::to_string(i - 1) + "( v );\n";
      else s += "  v = x;\n";
      s += "  return v;\n}\n\n";
    }
    return s;
  }();
  return source;
}

// The name is ignored: a load of any name gets the same text.
bool Provider(scr_instance_t, const char *, std::string *text) {
  *text = Source();
  return true;
}

void BM_CompileOneMegabyte(benchmark::State &state) {
  Scr_InitStrings(kInst);
  Scr_InitVariables(kInst);
  Scr_SetScriptSourceProvider(Provider);
  const std::string &source = Source();
  for (auto _ : state) {
    Scr_BeginLoadScripts(kInst);
    const unsigned int file = Scr_LoadScript("bench", kInst);
    if (!file) state.SkipWithError("compile failed");
    benchmark::DoNotOptimize(Scr_CompileState(kInst).code.data());
    Scr_EndLoadScripts(kInst);
    Scr_ReleaseUserStrings(kInst, SCR_STRING_USER_MAP);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(source.size()));
  state.counters["code_bytes"] = static_cast<double>(Scr_CompileState(kInst).code.size());
}
BENCHMARK(BM_CompileOneMegabyte)->Unit(benchmark::kMillisecond);

}  // namespace
