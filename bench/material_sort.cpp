// Materials: the global sort of 2,048 materials, loading 500 materials from a warm shader cache,
// and a shader cache hit against a compile.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "gfx/gfx_public.h"
#include "host/host_public.h"
#include "materialwriter/loose_files.h"
#include "universal/universal_public.h"

namespace {
// Times the sort of a full material pool, the registration of 500 materials, and the ways a shader
// request can end: a repeated hit, a first hit with or without the validated record, and a
// compile. The sort works on records built by hand; the others put their texts into the shared map
// of loose files that this reference names, then ask for them by name without the directory.
// InitOnce has to come first in each benchmark. Which path a shader request takes is steered by
// changing its text or by making the cache forget part of what it knows.
std::map<std::string, std::string> &g_files = materialwriter::LooseFiles();

// The library may enter a benchmark function several times while it settles the iteration count,
// and several benchmarks share this start, so the flag lets it run just once per program.
void InitOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  materialwriter::StartLooseMaterials();
}

void BM_SortMaterials(benchmark::State &state) {
  InitOnce();
  // 2,048 materials over a few technique sets (lit, emissive, none) with mixed sort keys.
  std::vector<std::unique_ptr<techset_t>> sets;
  // The sets and techniques refer to each other's parts by raw pointer. These vectors own the
  // objects through unique_ptr, so the addresses hold when a vector grows, and all of them live
  // until the timing is over.
  std::vector<std::unique_ptr<material_technique_t>> techniques;
  std::vector<std::unique_ptr<material_pass_t>> passes;
  static material_shader_t shaders[4] = {{"ps_a", nullptr, nullptr, 0, 0},
                                         {"ps_b", nullptr, nullptr, 0, 0},
                                         {"vs_a", nullptr, nullptr, 0, 0},
                                         {"vs_b", nullptr, nullptr, 0, 0}};
  for (int s = 0; s < 8; ++s) {
    auto set = std::make_unique<techset_t>();
    // Static, because the sets keep c_str pointers into it; an ordinary local would be gone at the
    // end of each pass of the loop.
    static std::string names[8];
    names[s] = "set" + std::to_string(s);
    set->name = names[s].c_str();
    // Each set is its own replacement, so following this pointer leads to a set that is filled in.
    set->remappedTechniqueSet = set.get();
    auto pass = std::make_unique<material_pass_t>();
    // Bit 0 of s picks the pixel shader and bit 1 the vertex shader, so the eight sets cover each
    // of the four pairs twice. Set 6, for example, gets ps_a and vs_b.
    pass->pixelShader = &shaders[s & 1];
    pass->vertexShader = &shaders[2 + ((s >> 1) & 1)];
    auto tech = std::make_unique<material_technique_t>();
    tech->name = "t";
    tech->passCount = 1;
    tech->passes = pass.get();
    // Sets 0 to 4 have only a lit technique, sets 5 to 7 only an emissive one.
    set->techniques[s < 5 ? TECHNIQUE_LIT : TECHNIQUE_EMISSIVE] = tech.get();
    passes.push_back(std::move(pass));
    techniques.push_back(std::move(tech));
    sets.push_back(std::move(set));
  }
  std::vector<material_t> records(MAX_MATERIAL_POOL_SIZE);
  // Sized up front and never resized: the records point into these strings, and growth could move
  // the characters of short ones.
  std::vector<std::string> names(MAX_MATERIAL_POOL_SIZE);
  std::vector<material_t *> list(MAX_MATERIAL_POOL_SIZE);
  uint32_t x = 12345;
  for (int i = 0; i < MAX_MATERIAL_POOL_SIZE; ++i) {
    // A generator with a fixed seed, so each run sorts the same materials. Name, set, sort key and
    // depth-write flag come from overlapping bits of one step.
    x = x * 214013 + 2531011;
    names[i] = "material_" + std::to_string(x >> 8);
    records[i].name = names[i].c_str();
    records[i].techniqueSet = sets[(x >> 16) % 8].get();
    // Keys run from 0 to 47, so with 2,048 materials many share a key and the sort has to look
    // further to order them.
    records[i].raw[MTL_RAW_SORT_KEY] = static_cast<uint8_t>((x >> 20) % 48);
    records[i].raw[MTL_RAW_PASS_FLAGS] = (x >> 24) & MTL_PASS_DEPTH_WRITE;
  }
  for (auto _ : state) {
    // Puts the list back out of order, as otherwise later iterations would sort a sorted list.
    // 7919 is odd and the pool size a power of two, so each record is taken exactly once: i = 1
    // gives 1775, i = 2 gives 1502. This refill is part of the time.
    for (int i = 0; i < MAX_MATERIAL_POOL_SIZE; ++i) list[i] = &records[(i * 7919) % MAX_MATERIAL_POOL_SIZE];
    Material_SortAndAssignKeys(list.data(), MAX_MATERIAL_POOL_SIZE);
    benchmark::DoNotOptimize(list.data());
  }
}
BENCHMARK(BM_SortMaterials)->Unit(benchmark::kMillisecond);

void BM_Load500MaterialsWarmCache(benchmark::State &state) {
  InitOnce();
  for (int i = 0; i < 500; ++i)
    g_files["materials/gen" + std::to_string(i)] = materialwriter::SimpleMaterial("gen" + std::to_string(i), i % 40);
  // Drops what earlier benchmarks or calls registered, so the warm-up begins with no materials.
  Material_Shutdown();
  Material_Register("gen0", 0);  // warms the shader cache
  for (auto _ : state) {
    // Without this, the second iteration would ask for materials that are already registered. Its
    // cost is included in the figure.
    Material_Shutdown();
    for (int i = 0; i < 500; ++i) benchmark::DoNotOptimize(Material_Register(("gen" + std::to_string(i)).c_str(), 0));
  }
  int loaded = 0;
  // Adds 1 for each material with exactly one constant among those the last iteration left, as
  // evidence that real materials were loaded.
  for (int i = 0; i < Material_LooseCount(); ++i) loaded += Material_LooseAt(i)->constantCount == 1;
  state.counters["loaded"] = loaded;
  state.counters["compiles"] = Material_ShaderCompileCount();
}
BENCHMARK(BM_Load500MaterialsWarmCache)->Unit(benchmark::kMillisecond);

// A pixel shader of the size the lit passes have: lighting, fog and tone terms.
const char *kLitPixelShader = R"(
layout(std140, binding = 0) uniform PixelConsts {
  vec4 lightPosition; vec4 lightDiffuse; vec4 lightSpecular; vec4 fogConsts; vec4 fogColor; vec4 colorTint;
  vec4 materialColor; vec4 envMapParms; vec4 colorBias; vec4 glowApply;
};
layout(binding = 1) uniform sampler2D colorMap;
layout(binding = 2) uniform sampler2D normalMap;
layout(binding = 3) uniform sampler2D specularMap;
layout(location = 5) in vec4 texcoord;
layout(location = 6) in vec4 worldPos;
layout(location = 7) in vec3 worldNormal;
layout(location = 0) out vec4 fragColor;
vec3 Lambert(vec3 n, vec3 l, vec3 c) { return c * max(dot(n, l), 0.0); }
vec3 Phong(vec3 n, vec3 l, vec3 v, vec3 c, float p) { return c * pow(max(dot(reflect(-l, n), v), 0.0), p); }
float Fog(float d) { return clamp(exp2(-d * fogConsts.x) * fogConsts.y + fogConsts.z, 0.0, 1.0); }
vec3 Tone(vec3 c) { c = max(c - 0.004, 0.0); return (c * (6.2 * c + 0.5)) / (c * (6.2 * c + 1.7) + 0.06); }
void ps_main() {
  vec4 base = texture(colorMap, texcoord.xy) * colorTint * materialColor;
  vec3 n = normalize(worldNormal + (texture(normalMap, texcoord.xy).xyz * 2.0 - 1.0));
  vec3 l = normalize(lightPosition.xyz - worldPos.xyz);
  vec3 v = normalize(-worldPos.xyz);
  float spec = texture(specularMap, texcoord.xy).r;
  vec3 lit = Lambert(n, l, lightDiffuse.rgb) + Phong(n, l, v, lightSpecular.rgb, envMapParms.x * 64.0 + 1.0) * spec;
  float att = 1.0 / (1.0 + dot(lightPosition.xyz - worldPos.xyz, lightPosition.xyz - worldPos.xyz) * lightPosition.w);
  vec3 color = base.rgb * lit * att + colorBias.rgb;
  for (int i = 0; i < 4; ++i) color += glowApply.rgb * pow(max(color - glowApply.w, 0.0), vec3(float(i + 1)));
  color = mix(fogColor.rgb, color, Fog(length(worldPos.xyz)));
  fragColor = vec4(Tone(color), base.a);
}
)";

void BM_ShaderCacheHit(benchmark::State &state) {
  InitOnce();
  g_files["shaders/lit_ps"] = kLitPixelShader;
  std::vector<uint32_t> spirv;
  // The first request is made outside the loop, so a compile it may need is not timed; the loop
  // then repeats it with the same text.
  Material_CompileShader("lit_ps", true, "ps_main", "ps_3_0", &spirv);
  for (auto _ : state) {
    // Clearing keeps the vector's storage, so each request begins with an empty result without
    // giving the memory back.
    spirv.clear();
    benchmark::DoNotOptimize(Material_CompileShader("lit_ps", true, "ps_main", "ps_3_0", &spirv));
  }
  state.counters["compiles"] = Material_ShaderCompileCount();
}
BENCHMARK(BM_ShaderCacheHit)->Unit(benchmark::kMicrosecond);

// The first hit in a run of a program cached earlier: its bytes hash to a digest of the validated
// record (the compile that cached it recorded it), so the validator does not run.
void BM_ShaderCacheFirstHit(benchmark::State &state) {
  InitOnce();
  std::vector<uint32_t> spirv;
  int n = 0;
  // Earlier benchmarks have compiled shaders too, so only the difference belongs to this one.
  const int compilesBefore = Material_ShaderCompileCount();
  for (auto _ : state) {
    state.PauseTiming();
    // The shader never uses the macro, so the text differs from one iteration to the next while
    // the program stays the same.
    g_files["shaders/first_ps"] = "#define FIRST_" + std::to_string(n++) + "\n" + kLitPixelShader;
    Material_CompileShader("first_ps", true, "ps_main", "ps_3_0", &spirv);
    // Must follow the compile, which would otherwise leave the shader known as validated and turn
    // the timed request into an ordinary repeated hit.
    Material_ForgetValidatedShaders();
    state.ResumeTiming();
    spirv.clear();
    benchmark::DoNotOptimize(Material_CompileShader("first_ps", true, "ps_main", "ps_3_0", &spirv));
  }
  // One compile per iteration (the paused one): the timed request is always a hit.
  state.counters["compiles"] = Material_ShaderCompileCount() - compilesBefore;
  state.counters["iterations"] = static_cast<double>(state.iterations());
}
BENCHMARK(BM_ShaderCacheFirstHit)->Unit(benchmark::kMicrosecond);

// The same first hit of a run with the validated record gone: the validator runs on the program.
void BM_ShaderCacheFirstHitUnrecorded(benchmark::State &state) {
  InitOnce();
  std::vector<uint32_t> spirv;
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    g_files["shaders/unrecorded_ps"] = "#define UNRECORDED_" + std::to_string(n++) + "\n" + kLitPixelShader;
    Material_CompileShader("unrecorded_ps", true, "ps_main", "ps_3_0", &spirv);
    // Called while the clock is stopped, so the timed part holds the request and its validation
    // but not the loss of the record.
    Material_ForgetValidatedRecord();
    state.ResumeTiming();
    spirv.clear();
    benchmark::DoNotOptimize(Material_CompileShader("unrecorded_ps", true, "ps_main", "ps_3_0", &spirv));
  }
}
BENCHMARK(BM_ShaderCacheFirstHitUnrecorded)->Unit(benchmark::kMicrosecond);

// Nothing is paused here: building the text and storing it in the map are timed along with the
// compile, unlike in the first-hit benchmarks.
void BM_ShaderCompile(benchmark::State &state) {
  InitOnce();
  std::vector<uint32_t> spirv;
  int n = 0;
  for (auto _ : state) {
    // A new text each time: a new checksum, so a miss and a compile.
    g_files["shaders/fresh_ps"] = "#define FRESH_" + std::to_string(n++) + "\n" + kLitPixelShader;
    spirv.clear();
    benchmark::DoNotOptimize(Material_CompileShader("fresh_ps", true, "ps_main", "ps_3_0", &spirv));
  }
}
BENCHMARK(BM_ShaderCompile)->Unit(benchmark::kMicrosecond);
}  // namespace
