// Fuzz target: script source text compiled and its "main" run as a thread, then its waiting threads
// resumed over a few frames and freed at map end. What the compiler emits takes the interpreter's
// fast paths for the shapes scripts have; a run that ends without an engine error must leave the
// variable store whole, and nothing may crash.
// With VK_SCR_RUN_FUZZ_SEEDS set to a folder, the target first writes into it a few programs of
// those shapes (arrays filled, copied and nested, structs, strings, waits and notifies).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "game/script/game_script_public.h"
#include "scr_fuzz_source.h"
#include "scr_fuzz_store_check.h"
#include "script/scr_threads.h"

namespace {
using scr_fuzz_source::kInst;

const char *const kSeeds[] = {
    "main()\n{\n\ta = [];\n\tfor ( i = 0; i < 100; i++ )\n\t\ta[ i ] = i & 7;\n\tb = a;\n\tb[ 3 ] = \"x\";\n"
    "\ts = 0;\n\tfor ( i = 0; i < a.size; i++ )\n\t\ts = s + a[ i ];\n\treturn s;\n}\n",
    "main()\n{\n\tgrid = [];\n\tfor ( x = 0; x < 8; x++ )\n\t{\n\t\trow = [];\n\t\tfor ( y = 0; y < 8; y++ )\n"
    "\t\t\trow[ y ] = x * y;\n\t\tgrid[ x ] = row;\n\t}\n\tcopy = grid;\n\tcopy[ 2 ][ 3 ] = undefined;\n"
    "\tgrid[ 1 ] = grid[ 2 ];\n\tgrid[ \"k\" ] = copy;\n\treturn grid.size;\n}\n",
    "f( o, k )\n{\n\to.score = o.score + k;\n\to.hits++;\n\treturn o;\n}\n\nmain()\n{\n\tlevel.o = spawnstruct();\n"
    "\tlevel.o.score = 0;\n\tlevel.o.hits = 0;\n\tfor ( i = 0; i < 20; i++ )\n\t\tf( level.o, i );\n"
    "\tlevel.o = undefined;\n}\n",
    "waiter( n )\n{\n\tlevel endon( \"stop\" );\n\tfor ( ;; )\n\t{\n\t\tlevel waittill( \"go\", v );\n"
    "\t\tn = n + v;\n\t\twait 0.05;\n\t}\n}\n\nmain()\n{\n\tfor ( i = 0; i < 4; i++ )\n\t\tlevel thread waiter( i );\n"
    "\tlevel notify( \"go\", 3 );\n\twaittillframeend;\n\tlevel notify( \"go\", [] );\n\twait 0.05;\n"
    "\tlevel notify( \"stop\" );\n}\n",
    "main()\n{\n\ts = \"\";\n\tfor ( i = 0; i < 10; i++ )\n\t\ts = s + i + \",\";\n\tswitch ( s.size )\n\t{\n"
    "\tcase 20:\n\t\tt = \"a\";\n\t\tbreak;\n\tdefault:\n\t\tt = s;\n\t}\n\tk = [];\n\tk[ s ] = t;\n\tk[ t ] = s;\n"
    "\treturn k.size;\n}\n",
};

// The game's spawnstruct beside the source targets' built-ins.
scr_function_t Lookup(const char **name, int *developerOnly) {
  if (!strcmp(*name, "spawnstruct")) {
    *developerOnly = 0;
    return GScr_SpawnStruct;
  }
  return scr_fuzz_source::Lookup(name, developerOnly);
}

void WriteSeeds(const char *dir) {
  int n = 0;
  for (const char *seed : kSeeds) {
    const std::string path = std::string(dir) + "/seed_" + std::to_string(n++);
    if (FILE *f = fopen(path.c_str(), "wb")) {
      fputs(seed, f);
      fclose(f);
    }
  }
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  Sys_InitMainThread();
  if (!freopen("/dev/null", "w", stdout)) return 0;
  if (const char *dir = getenv("VK_SCR_RUN_FUZZ_SEEDS")) WriteSeeds(dir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 8192) return 0;
  const std::string text(reinterpret_cast<const char *>(data), size);
  const size_t split = text.find('\x01');
  scr_fuzz_source::g_main = text.substr(0, split);
  scr_fuzz_source::g_other = split == std::string::npos ? "" : text.substr(split + 1);
  ScrTestFreshInstance(kInst);
  Scr_ResetLoopTimer(kInst);
  Scr_Inst(kInst).mapStart = false;  // the loop watch kills a thread that never waits
  Scr_SetScriptSourceProvider(scr_fuzz_source::Provider);
  Scr_SetBuiltinLookups(kInst, Lookup, scr_fuzz_source::LookupMethod);
  Scr_BeginLoadScripts(kInst);
  int handle = 0;
  try {
    RecoveryPoint recovery;
    if (Scr_LoadScript("fuzz", kInst)) handle = Scr_GetFunctionHandle("fuzz", kInst, "main");
  } catch (const com_error_exception_t &) {
    Com_ResetErrorState();
  }
  Scr_EndLoadScripts(kInst);
  bool whole = true;
  if (handle) {
    try {
      RecoveryPoint recovery;
      Scr_FreeThread(kInst, Scr_ExecThread(kInst, static_cast<uint32_t>(handle), 0));
      for (int frame = 0; frame < 6; frame++) Scr_RunFrameThreads(kInst);
      Scr_FreeAllThreads(kInst, true);
    } catch (const com_error_exception_t &) {
      // An engine error drops the level, whose scripts are freed whole: the store is not looked at.
      Com_ResetErrorState();
      whole = false;
    }
  }
  if (whole) scr_fuzz::CheckStore(kInst);
  Scr_FreeScripts(kInst);
  return 0;
}
