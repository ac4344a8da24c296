// The console's hot paths: dvar lookup by name (against std::unordered_map over the same names),
// setting a dvar from text, executing a buffer of 10,000 commands, tokenising a 1 MB configuration.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "universal/universal_public.h"

namespace {
// Times the console's name lookups, its setting of a value from text, its command buffer and its
// two tokenisers. The benchmarks share one Registry, which Reg() builds on first use: it starts
// the parser, the command buffer, the commands and the dvars in that order, then registers the
// names that the lookups walk. The same names sit in a hash map as the yardstick. The text
// benchmarks prepare their input before the timed loop, so only the engine's handling of it is
// measured.
const char *const kPrefixes[] = {"cg_", "r_", "sv_", "cl_", "g_", "ui_", "snd_", "com_", "net_", "bg_", "fx_", "ai_"};
const char *const kWords[] = {"fov",     "draw",  "speed", "max",    "min",    "debug", "enable", "scale",
                              "timeout", "color", "fps",   "shadow", "detail", "rate",  "lod",    "gravity"};

struct Registry {
  std::vector<std::string> names;
  std::vector<std::string> missing;
  std::unordered_map<std::string_view, const dvar_t *> map;
  const dvar_t *intDvar = nullptr;

  Registry() {
    Com_InitParse();
    Cbuf_Init();
    Cmd_Init();
    Dvar_Init();
    // A registry of realistic size: about a thousand names shaped like the game's.
    for (int i = 0; names.size() < 1000; ++i) {
      // The prefix changes fastest, then the word, and 12 * 16 = 192 pairs exist before a number
      // is needed to keep names unique. For i = 205 the prefix is 205 % 12 = 1, "r_", the word is
      // 17 % 16 = 1, "draw", and the suffix is 205 / 192 = 1, giving "r_draw1".
      std::string name = std::string(kPrefixes[i % 12]) + kWords[(i / 12) % 16];
      if (i >= 192) name += std::to_string(i / 192);
      names.push_back(name);
    }
    for (const std::string &name : names) {
      const dvar_t *dvar = Dvar_RegisterInt(name.c_str(), 0, 0, 1000, 0, "bench");
      // The key is a view of the dvar's own name and holds no copy, so the entry is good only
      // while that string stays in place.
      map.emplace(std::string_view(dvar->name), dvar);
    }
    // No generated name ends in "_x", so these are certain misses that still share their whole
    // beginning with a registered name.
    for (const std::string &name : names) missing.push_back(name + "_x");
    intDvar = Dvar_RegisterInt("bench_int", 0, 0, 100, 0, "bench");
  }
};

Registry &Reg() {
  // Built on the first call, inside the first benchmark that needs it and ahead of its timed loop.
  // Later calls return the same object, so the engine's start runs once per process.
  static Registry registry;
  return registry;
}

void BM_DvarFindHit(benchmark::State &state) {
  Registry &r = Reg();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Dvar_FindVar(r.names[i].c_str()));
    // Walks all the names in turn and wraps, so consecutive lookups ask for different names.
    if (++i == r.names.size()) i = 0;
  }
}
BENCHMARK(BM_DvarFindHit);

void BM_UnorderedMapFindHit(benchmark::State &state) {
  Registry &r = Reg();
  size_t i = 0;
  for (auto _ : state) {
    // The view is made from the C string on purpose: its length is measured again each time, as
    // Dvar_FindVar also receives only a pointer.
    auto it = r.map.find(std::string_view(r.names[i].c_str()));
    benchmark::DoNotOptimize(it);
    if (++i == r.names.size()) i = 0;
  }
}
BENCHMARK(BM_UnorderedMapFindHit);

void BM_DvarFindMiss(benchmark::State &state) {
  Registry &r = Reg();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Dvar_FindVar(r.missing[i].c_str()));
    if (++i == r.missing.size()) i = 0;
  }
}
BENCHMARK(BM_DvarFindMiss);

void BM_UnorderedMapFindMiss(benchmark::State &state) {
  Registry &r = Reg();
  size_t i = 0;
  for (auto _ : state) {
    auto it = r.map.find(std::string_view(r.missing[i].c_str()));
    benchmark::DoNotOptimize(it);
    if (++i == r.missing.size()) i = 0;
  }
}
BENCHMARK(BM_UnorderedMapFindMiss);

void BM_DvarSetFromText(benchmark::State &state) {
  Registry &r = Reg();
  const char *texts[] = {"17", "42"};
  int i = 0;
  for (auto _ : state) {
    Dvar_SetFromStringFromSource(r.intDvar, texts[i], DVAR_SOURCE_EXTERNAL);
    // Flips between 0 and 1, so the texts "17" and "42" alternate and each set changes the value.
    // Both lie within the registered range of 0 to 100.
    i ^= 1;
  }
}
BENCHMARK(BM_DvarSetFromText);

void Nop() {}

// The text must hold exactly 10,000 commands, because the item count below is fixed at that
// number, and it must fit the command buffer in one piece. "nop" with its newline takes 4 bytes,
// so that text is 40,000 bytes long.
void ExecuteBuffer(benchmark::State &state, const std::string &text) {
  for (auto _ : state) {
    Cbuf_AddText(0, text.c_str());
    Cbuf_Execute(0, 0);
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}

void BM_Execute10000Commands(benchmark::State &state) {
  Reg();
  static cmd_function_s nopCmd;
  // The benchmark library may call this function several times while it settles on an iteration
  // count, so the command is added only if it is not there yet. Its node is static and outlives
  // each call.
  if (!Cmd_FindCommand("nop")) Cmd_AddCommand("nop", Nop, &nopCmd);
  std::string text;
  for (int i = 0; i < 10000; ++i) text += "nop\n";
  ExecuteBuffer(state, text);
}
BENCHMARK(BM_Execute10000Commands)->Unit(benchmark::kMicrosecond);

void BM_Execute10000DvarSets(benchmark::State &state) {
  Reg();
  Dvar_RegisterInt("bx", 0, 0, 9, 0, "bench");
  std::string text;  // 10,000 commands fit the 65536-byte buffer only with a short name
  // Odd lines set 1 and even lines set 2, so no command repeats the value before it. The last line
  // (i = 9999) sets 1, so the change also holds from one buffer to the next.
  for (int i = 0; i < 10000; ++i) text += (i & 1) ? "bx 1\n" : "bx 2\n";
  ExecuteBuffer(state, text);
}
BENCHMARK(BM_Execute10000DvarSets)->Unit(benchmark::kMicrosecond);

std::string MegabyteConfig() {
  std::string text;
  for (int i = 0; text.size() < (1u << 20); ++i)
    text += "seta r_setting_" + std::to_string(i) + " \"value " + std::to_string(i * 7) + "\" // note\n";
  return text;
}

void BM_ParseConfig1MB(benchmark::State &state) {
  Reg();
  const std::string text = MegabyteConfig();
  for (auto _ : state) {
    Com_BeginParseSession("bench.cfg");
    const char *cursor = text.c_str();
    int tokens = 0;
    // Com_Parse moves the cursor and sets it to null at the end of the text, which ends the loop.
    // The call that does so is counted as well.
    while (cursor) {
      Com_Parse(&cursor);
      ++tokens;
    }
    Com_EndParseSession();
    benchmark::DoNotOptimize(tokens);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseConfig1MB)->Unit(benchmark::kMillisecond);

void BM_TokenizeCommands1MB(benchmark::State &state) {
  Reg();
  const std::string text = MegabyteConfig();
  std::vector<std::string> lines;
  size_t start = 0;
  // Splits before timing starts and drops the newlines. The text ends with a newline, so no last
  // line is lost.
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(text.substr(start, nl - start));
  for (auto _ : state) {
    int tokens = 0;
    for (const std::string &line : lines) {
      Cmd_TokenizeString(line.c_str());
      // The count belongs to the line just tokenised, so it is read before the matching end call.
      tokens += Cmd_Argc();
      Cmd_EndTokenizedString();
    }
    benchmark::DoNotOptimize(tokens);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_TokenizeCommands1MB)->Unit(benchmark::kMillisecond);
}  // namespace
