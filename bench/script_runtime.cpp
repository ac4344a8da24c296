// Hot paths of the script runtime: interning strings (against a standard hash map of the same
// texts), variables of a large object, array appends and copy on write.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "script/scr_local.h"
#include "script/script_public.h"

namespace {

// Measures the script string table and variable store, with a std::unordered_map twin for each
// string benchmark. Both sides take their strings from Texts(), and the script side shares one
// string table and variable store that Setup() prepares once. Each script benchmark therefore
// gives back the references it takes, or the next would start with a fuller table. Work that only
// restores the starting state is mostly done with the timer paused, and the times are reported per
// operation.
constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;
constexpr int kStrings = 100000;
// The table holds at most 24,999 distinct strings, so the texts pass through in batches.
constexpr int kBatch = 20000;

// The index in each text makes all of them distinct; the number after it varies the tail. The seed
// is fixed, so every run gets the same texts. For i = 0, x becomes 2745024, and x >> 16 is 41:
// "tag_0_41".
const std::vector<std::string> &Texts() {
  static std::vector<std::string> texts = [] {
    std::vector<std::string> t;
    t.reserve(kStrings);
    uint32_t x = 1;
    for (int i = 0; i < kStrings; i++) {
      x = x * 214013 + 2531011;
      t.push_back("tag_" + std::to_string(i) + "_" + std::to_string((x >> 16) & 0x7fff));
    }
    return t;
  }();
  return texts;
}

// Runs the initialisation for the first script benchmark only; later ones go on with the same
// tables, whatever order or filter the run uses.
void Setup() {
  static bool done = false;
  if (done) return;
  Scr_InitStrings(kInst);
  Scr_InitVariables(kInst);
  done = true;
}

// The rate flag gives ops * iterations / seconds, and the invert flag turns it into seconds per
// operation. With 100,000 ops in an iteration of 5 ms that is 5e-8 s, printed as 50n.
inline benchmark::Counter NsPerOp(double ops) {
  return benchmark::Counter(ops, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ScriptStringsIntern(benchmark::State &state) {
  Setup();
  const auto &texts = Texts();
  std::vector<scr_string_t> ids(kBatch);
  for (auto _ : state) {
    for (int base = 0; base < kStrings; base += kBatch) {
      for (int i = 0; i < kBatch; i++) {
        // The size passed includes the terminating zero, hence the + 1.
        const std::string &t = texts[base + i];
        ids[i] = Scr_InternStringOfSize(kInst, t.c_str(), 0, (unsigned int)t.size() + 1);
      }
      state.PauseTiming();
      // Dropping the references makes room for the next batch; without it the five batches would
      // not fit the table together.
      for (scr_string_t id : ids) Scr_RemoveRefToString(id, kInst);
      state.ResumeTiming();
    }
  }
  state.counters["ns/op"] = NsPerOp(kStrings);
}

// The map twin of the interning: emplace copies each new key into the map, and the clearing
// between batches is not timed.
void BM_UnorderedMapInsert(benchmark::State &state) {
  const auto &texts = Texts();
  std::unordered_map<std::string, int> map;
  for (auto _ : state) {
    for (int base = 0; base < kStrings; base += kBatch) {
      for (int i = 0; i < kBatch; i++) map.emplace(texts[base + i], i);
      state.PauseTiming();
      map.clear();
      state.ResumeTiming();
    }
  }
  state.counters["ns/op"] = NsPerOp(kStrings);
}

void BM_ScriptStringsFind(benchmark::State &state) {
  Setup();
  const auto &texts = Texts();
  std::vector<scr_string_t> ids;
  // These references keep the first batch in the table for the whole run, so that every lookup
  // below finds its string.
  for (int i = 0; i < kBatch; i++) ids.push_back(Scr_InternString(texts[i].c_str(), kInst, 0));
  int found = 0;
  for (auto _ : state) {
    // Five rounds over one batch make 100,000 lookups, the same count NsPerOp divides by.
    for (int round = 0; round < kStrings / kBatch; round++) {
      for (int i = 0; i < kBatch; i++) {
        const std::string &t = texts[i];
        found += Scr_FindStringOfSize(kInst, t.c_str(), (unsigned int)t.size() + 1) != 0;
      }
    }
  }
  benchmark::DoNotOptimize(found);
  for (scr_string_t id : ids) Scr_RemoveRefToString(id, kInst);
  state.counters["ns/op"] = NsPerOp(kStrings);
}

// The map of the first batch of texts, looked up `kStrings` times per iteration by `op`; with
// pauseEachRound the timer stops after each round as the script benchmark's does.
template <typename Op>
void MapRounds(benchmark::State &state, bool pauseEachRound, Op op) {
  const auto &texts = Texts();
  std::unordered_map<std::string, int> map;
  for (int i = 0; i < kBatch; i++) map.emplace(texts[i], i);
  int found = 0;
  for (auto _ : state) {
    for (int round = 0; round < kStrings / kBatch; round++) {
      for (int i = 0; i < kBatch; i++) found += op(map, texts[i], i);
      if (pauseEachRound) {
        // Nothing is done in the pause: it only puts the same timer overhead on the map as on the
        // script side, which drops its references at this point.
        state.PauseTiming();
        state.ResumeTiming();
      }
    }
  }
  benchmark::DoNotOptimize(found);
  state.counters["ns/op"] = NsPerOp(kStrings);
}

void BM_UnorderedMapFind(benchmark::State &state) {
  MapRounds(state, false, [](auto &map, const std::string &t, int) { return map.find(t) != map.end(); });
}

// Find-or-add of a string already present: the common case in a running game (every field name,
// notify and dvar text a script uses again). Each call takes a reference, given back untimed.
void BM_ScriptStringsInternPresent(benchmark::State &state) {
  Setup();
  const auto &texts = Texts();
  std::vector<scr_string_t> held, ids(kBatch);
  // The extra reference in held means that the releases after each round never drop the last one,
  // so the next round again finds the strings present.
  for (int i = 0; i < kBatch; i++) held.push_back(Scr_InternString(texts[i].c_str(), kInst, 0));
  for (auto _ : state) {
    for (int round = 0; round < kStrings / kBatch; round++) {
      for (int i = 0; i < kBatch; i++) {
        const std::string &t = texts[i];
        ids[i] = Scr_InternStringOfSize(kInst, t.c_str(), 0, (unsigned int)t.size() + 1);
      }
      state.PauseTiming();
      for (scr_string_t id : ids) Scr_RemoveRefToString(id, kInst);
      state.ResumeTiming();
    }
  }
  for (scr_string_t id : held) Scr_RemoveRefToString(id, kInst);
  state.counters["ns/op"] = NsPerOp(kStrings);
}

void BM_UnorderedMapFindOrAddPresent(benchmark::State &state) {
  // With the key present, try_emplace adds nothing and returns the entry already there, as
  // interning a held string does.
  MapRounds(state, true, [](auto &map, const std::string &t, int i) { return map.try_emplace(t, i).first->second; });
}

// The reverse of the interning benchmark: filling the table is untimed, and the timed release
// drops the reference just taken on each string.
void BM_ScriptStringsRelease(benchmark::State &state) {
  Setup();
  const auto &texts = Texts();
  std::vector<scr_string_t> ids(kBatch);
  for (auto _ : state) {
    for (int base = 0; base < kStrings; base += kBatch) {
      state.PauseTiming();
      for (int i = 0; i < kBatch; i++) ids[i] = Scr_InternString(texts[base + i].c_str(), kInst, 0);
      state.ResumeTiming();
      for (scr_string_t id : ids) Scr_RemoveRefToString(id, kInst);
    }
  }
  state.counters["ns/op"] = NsPerOp(kStrings);
}

void BM_UnorderedMapErase(benchmark::State &state) {
  const auto &texts = Texts();
  std::unordered_map<std::string, int> map;
  for (auto _ : state) {
    for (int base = 0; base < kStrings; base += kBatch) {
      state.PauseTiming();
      for (int i = 0; i < kBatch; i++) map.emplace(texts[base + i], i);
      state.ResumeTiming();
      // Erasing by key includes hashing and finding the text, while the script side releases by
      // id.
      for (int i = 0; i < kBatch; i++) map.erase(texts[base + i]);
    }
  }
  state.counters["ns/op"] = NsPerOp(kStrings);
}

constexpr int kFields = 10000;

// One struct lives through the run. Each iteration creates fields 1 to 10,000, finds them and
// removes them, so the struct is empty again for the next; the result is the mean over these
// 30,000 operations.
void BM_VariablesCreateFindFree(benchmark::State &state) {
  Setup();
  unsigned int object = Scr_AllocStruct(kInst);
  int found = 0;
  for (auto _ : state) {
    for (int i = 1; i <= kFields; i++) Scr_NewVariable(kInst, object, (unsigned int)i);
    for (int i = 1; i <= kFields; i++) found += Scr_FindVariable(kInst, object, (unsigned int)i) != 0;
    // The field name comes before the object here, the reverse of the two calls above; both are
    // plain unsigned ints, so the compiler would not catch a swap.
    for (int i = 1; i <= kFields; i++) Scr_RemoveVariable(kInst, (unsigned int)i, object);
  }
  benchmark::DoNotOptimize(found);
  Scr_RemoveRefToObject(kInst, object);
  state.counters["ns/op"] = NsPerOp(3.0 * kFields);
}

constexpr int kElements = 1000;

void BM_ArrayAppend(benchmark::State &state) {
  Setup();
  for (auto _ : state) {
    unsigned int array = Scr_AllocArray(kInst);
    for (int i = 0; i < kElements; i++) {
      // The current size is the next free index: 0 for the empty array, then 1, up to 999. Reading
      // it each time is part of the append being measured.
      unsigned int id = Scr_GetArrayIndexId(kInst, (int)Scr_GetArraySize(kInst, array), array);
      scr_value_t v{{0}, SCR_TYPE_INT};
      v.u.intValue = i;
      Scr_SetVariableValue(kInst, v, Scr_VariableIndex(kInst, id));
    }
    // Allocating and freeing the array is timed too, spread over its 1000 elements.
    Scr_RemoveRefToObject(kInst, array);
  }
  state.counters["ns/op"] = NsPerOp(kElements);
}

// Fields 1 and 2 of a struct stand for the script variables a and b. The array is filled once
// through a, before the timed loop.
void BM_ArrayCopyOnWrite(benchmark::State &state) {
  Setup();
  unsigned int frame = Scr_AllocStruct(kInst);
  unsigned int a = Scr_GetVariableId(kInst, frame, 1);
  unsigned int array = Scr_GetArrayForWrite(kInst, a);
  for (int i = 0; i < kElements; i++) {
    scr_value_t v{{0}, SCR_TYPE_INT};
    v.u.intValue = i;
    Scr_SetVariableValue(kInst, v, Scr_VariableIndex(kInst, Scr_GetArrayIndexId(kInst, i, array)));
  }
  for (auto _ : state) {
    // b = a; b[0] = 1: the write copies the shared array.
    unsigned int b = Scr_GetVariableId(kInst, frame, 2);
    Scr_SetVariableValue(kInst, Scr_EvalVariable(kInst, a), Scr_VariableIndex(kInst, b));
    unsigned int copy = Scr_GetArrayForWrite(kInst, b);
    benchmark::DoNotOptimize(copy);
    // Removing b gives up its copy, so the next iteration shares and copies a's array afresh.
    Scr_RemoveVariable(kInst, 2, frame);
  }
  Scr_RemoveRefToObject(kInst, frame);
  state.counters["ns/element"] = NsPerOp(kElements);
}

// Each script string benchmark is registered just before its map twin, so that the two stand
// together in the report.
BENCHMARK(BM_ScriptStringsIntern)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnorderedMapInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptStringsFind)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnorderedMapFind)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptStringsInternPresent)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnorderedMapFindOrAddPresent)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptStringsRelease)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnorderedMapErase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VariablesCreateFindFree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArrayAppend)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ArrayCopyOnWrite)->Unit(benchmark::kMicrosecond);

}  // namespace
