#pragma once
// Materials, technique sets, techniques, state maps, shaders and shader arguments of the renderer.
// The records are the asset database's (a material loaded from its raw file and one read from a
// fast file are the same record); the plain fields of a material sit in its `raw` bytes at the
// offsets below, so both sources carry them the same way.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "database/database_public.h"
#include "gfx/r_state_bits.h"
#include "gfx/r_tables.h"
#include "platform/gpu/gpu_public.h"
#include "universal/universal_public.h"

// ---- Plain fields of a material --------------------------------------------------------------
constexpr int MTL_RAW_FLAGS = 4;
constexpr int MTL_RAW_SORT_KEY = 5;
constexpr int MTL_RAW_ATLAS = 6;          // two bytes
constexpr int MTL_RAW_KEY_LOW = 8;        // key template, low word
constexpr int MTL_RAW_KEY_HIGH = 12;      // key template, high word
constexpr int MTL_RAW_SURFACE_MASK = 16;  // surfaceTypeMask
constexpr int MTL_RAW_LAYER_TYPES = 20;   // layerSurfaceTypes
constexpr int MTL_RAW_REGISTRY_INDEX = 24;
constexpr int MTL_RAW_STATE_INDEX = 32;  // stateIndexByTechType, one byte per technique type
constexpr int MTL_RAW_PASS_FLAGS = 94;
constexpr int MTL_RAW_LIGHTING_CLASS = 95;
static_assert(MTL_RAW_STATE_INDEX + TECHNIQUE_COUNT == 91, "the state indices end where the counts begin");

inline uint32_t Raw_Get32(const uint8_t *raw, int offset) {
  uint32_t v;
  memcpy(&v, raw + offset, 4);
  return v;
}
inline void Raw_Set32(uint8_t *raw, int offset, uint32_t v) { memcpy(raw + offset, &v, 4); }
inline uint8_t Material_Flags(const material_t *m) { return m->raw[MTL_RAW_FLAGS]; }
inline uint8_t Material_SortKey(const material_t *m) { return m->raw[MTL_RAW_SORT_KEY]; }
inline uint8_t Material_PassFlags(const material_t *m) { return m->raw[MTL_RAW_PASS_FLAGS]; }
inline uint8_t Material_LightingClass(const material_t *m) { return m->raw[MTL_RAW_LIGHTING_CLASS]; }
inline uint8_t Material_StateIndex(const material_t *m, int techType) { return m->raw[MTL_RAW_STATE_INDEX + techType]; }
inline uint64_t Material_KeyTemplate(const material_t *m) {
  return Raw_Get32(m->raw, MTL_RAW_KEY_LOW) | (uint64_t)Raw_Get32(m->raw, MTL_RAW_KEY_HIGH) << 32;
}
inline void Material_SetKeyTemplate(material_t *m, uint64_t key) {
  Raw_Set32(m->raw, MTL_RAW_KEY_LOW, (uint32_t)key);
  Raw_Set32(m->raw, MTL_RAW_KEY_HIGH, (uint32_t)(key >> 32));
}

// Material flags.
constexpr uint8_t MTL_FLAG_EXTRA_CASTER = 0x01;  // requested by the file's flag 0x80000
constexpr uint8_t MTL_FLAG_WORLD = 0x02;
constexpr uint8_t MTL_FLAG_SHADOW_CASTER = 0x40;
constexpr uint8_t MTL_FLAG_FROM_FILE_0x100 = 0x80;
// Pass flags (summary of the state table).
constexpr uint8_t MTL_PASS_POLYGON_OFFSET = 0x04;
constexpr uint8_t MTL_PASS_DEPTH_WRITE = 0x08;
constexpr uint8_t MTL_PASS_TOUCHES_DEPTH = 0x10;
constexpr uint8_t MTL_PASS_STENCIL = 0x20;
constexpr uint8_t MTL_PASS_SHADOW_CULL_BACK = 0x40;
constexpr uint8_t MTL_PASS_SHADOW_CULL_FRONT = 0x80;
// Technique flags.
constexpr uint16_t TECH_FLAG_RESOLVED_POST_SUN = 0x0001;
constexpr uint16_t TECH_FLAG_RESOLVED_SCENE = 0x0002;
constexpr uint16_t TECH_FLAG_ZPREPASS = 0x0004;
constexpr uint16_t TECH_FLAG_OPTIONAL_SOURCE = 0x0008;
constexpr uint16_t TECH_FLAG_SPOT_FACTORS = 0x0010;
constexpr uint16_t TECH_FLAG_GRASS_OR_MODEL_MATRIX = 0x0020;
constexpr uint16_t TECH_FLAG_FLOAT_Z = 0x0040;
constexpr uint16_t TECH_FLAG_DEPTH_FIRST_PASS = 0x0080;
constexpr uint16_t TECH_FLAG_MARKS_NORMAL = 0x0100;
constexpr uint16_t TECH_FLAG_TREE_CANOPY = 0x0200;

// Texture entries (16 bytes): 0 nameHash, 4 first letter, 5 last letter, 6 sampler state,
// 7 semantic, 8 isMature. Constant entries (32 bytes): 0 nameHash, 4 name[12], 16 literal[4].
constexpr int MTL_TEXTURE_SEMANTIC_COLOR = 2;
constexpr int MTL_TEXTURE_SEMANTIC_NORMAL = 5;
inline uint32_t Texture_NameHash(const material_texture_t &t) { return Raw_Get32(t.raw, 0); }
inline uint32_t Constant_NameHash(const uint8_t *entry) { return Raw_Get32(entry, 0); }
inline const float *Constant_Literal(const uint8_t *entry) { return reinterpret_cast<const float *>(entry + 16); }
constexpr int MTL_CONSTANT_SIZE = 32;

// ---- Names and hashes ------------------------------------------------------------------------
// Texture, constant and shader parameter names: letters hash without regard to case.
uint32_t R_HashString(const char *text);
uint32_t R_HashStringN(const char *text, size_t length);
// The loose material hash slot of a name (0..2046).
int Material_HashName(const char *name);
// The 33-multiplier hash of signed bytes, truncated as the tables need it.
uint32_t Material_HashSigned(const char *name);

// ---- Text files ------------------------------------------------------------------------------
// How the loose loaders read a file: the whole file, false when it is missing. The default reads
// through the file system; tests and fuzz targets put their own in.
using r_read_file_fn = std::function<bool(const char *path, std::string *contents)>;
void R_SetFileReader(r_read_file_fn reader);
bool R_ReadFile(const char *path, std::string *contents);
// Every printed line of the material code, in order (kept for tests; cleared by R_ClearMaterialLog).
const std::vector<std::string> &R_MaterialLog();
void R_ClearMaterialLog();
// A parse error line ("%sFile %s, line %i: %s" with "^1ERROR: ") of the current parse session.
void Material_ParseWarning(const char *fmt, ...) VK_PRINTF(1, 2);
// The next token must be `match`; otherwise the parse warning names both and the answer is false.
bool Material_ExpectToken(const char **text, const char *match);
void Material_Print(int channel, const char *fmt, ...) VK_PRINTF(2, 3);

// ---- State maps ------------------------------------------------------------------------------
constexpr int STATEMAP_RULE_SET_COUNT = 10;
constexpr int STATEMAP_MAX_RULES = 256;
struct statemap_rule_t {
  uint32_t conditionMask[2];
  uint32_t conditionValue[2];
  uint32_t setBits[2];
  uint32_t keepMask[2];
};
struct statemap_t {
  std::string name;
  std::vector<statemap_rule_t> ruleSets[STATEMAP_RULE_SET_COUNT];
};
extern const char *const stateMapStateNames[STATEMAP_RULE_SET_COUNT];
// Parses the text of a ".sm" file into `out`; false (with the message printed) on any error.
bool Material_ParseStateMap(const char *name, const char *text, statemap_t *out);
const statemap_t *Material_RegisterStateMap(const char *name);
void Material_ResetStateMaps();
// Raises the fatal error when no rule of a set matches.
gfx_state_bits_t Material_EvalStateMap(const statemap_t *map, const char *materialName, uint16_t stateMapFlags,
                                       const gfx_state_bits_t &materialState);
int Material_AppendStateBits(std::vector<gfx_state_bits_t> &table, const gfx_state_bits_t *run, int runLength);

// ---- Shaders ---------------------------------------------------------------------------------
// A shader parameter row: one per register of every uniform (floats in the stage's block,
// register = offset / 16) and per element of every sampler.
enum shader_param_kind_t : uint8_t {
  SHADER_PARAM_FLOAT = 0,
  SHADER_PARAM_SAMPLER_2D = 1,
  SHADER_PARAM_SAMPLER_3D = 2,
  SHADER_PARAM_SAMPLER_CUBE = 3,
};
struct shader_param_t {
  shader_param_kind_t kind;
  std::string name;
  int element;
  int reg;
  bool columnMajor;
  bool assigned;
};
// The sampler binding of stage 0; a sampler's stage is its binding minus this.
constexpr int SHADER_SAMPLER_BINDING_BASE = 1;
// The uniform block of a stage's float parameters.
constexpr int SHADER_VERTEX_BLOCK_BINDING = 0;
constexpr int SHADER_PIXEL_BLOCK_BINDING = 0;

// The shader record of a loose shader: the database's record first, then what loading needs.
struct loose_shader_t {
  material_shader_t rec;
  std::string name;
  bool isPixelShader;
  std::vector<uint32_t> spirv;
  std::vector<shader_param_t> params;
  std::vector<int> inputs;   // destination codes (location of each stage input)
  std::vector<int> outputs;  // destination codes of the stage's outputs
};
inline loose_shader_t *LooseShader(material_shader_t *shader) { return reinterpret_cast<loose_shader_t *>(shader); }
static_assert(offsetof(loose_shader_t, rec) == 0, "the record comes first");

// The parameter list of a compiled program (from its reflection); false with `error` set.
bool Material_ReflectShader(const std::vector<uint32_t> &spirv, bool isPixelShader, loose_shader_t *out,
                            std::string *error);
material_shader_t *Material_RegisterVertexShader(int rendererPath, const char *name, int version);
material_shader_t *Material_RegisterPixelShader(int rendererPath, const char *name, int version);

// Shader text expansion (exposed for tests).
constexpr int R_SHADER_TEXT_SIZE_LIMIT = 0x80000;
constexpr int R_SHADER_MAX_INCLUDE_FILES = 128;
constexpr int R_SHADER_MAX_INCLUDE_DEPTH = 16;
struct shader_include_entry_t {
  int fileLine;
  int textLine;
  std::string name;
};
struct shader_text_t {
  std::string text;
  int capacity = R_SHADER_TEXT_SIZE_LIMIT;
  int lineCount = 1;
  bool overflowed = false;
  std::vector<shader_include_entry_t> includes;
};
// The shader library: every "shaders/lib/*.glsl" file, sorted by name ignoring case.
void Material_PreloadShaderLibrary();
void Material_SetShaderLibrary(std::vector<std::pair<std::string, std::string>> files);
void Material_AppendShaderPreamble(shader_text_t *text, bool isPixelShader);
bool Material_ExpandShaderText(const char *shaderName, const char *source, shader_text_t *text);
// Maps a line of the expanded text back to the file it came from.
void Material_FileIncludeFileAndLineNumber(const char *message, int *line, const shader_text_t &text,
                                           std::string *file);
// Compiles (or finds in the cache) shaders/<name>; the SPIR-V words, or false.
bool Material_CompileShader(const char *name, bool isPixelShader, const char *entry, const char *target,
                            std::vector<uint32_t> *spirv);
// The shader cache: the folder under the per-user folder, the file name of a text, the purge.
std::string Material_ShaderCacheFolder(int version);
std::string Material_ShaderCacheName(const char *entry, const char *target, uint32_t crc);
// The cut-off date of the purge for a given UTC day (year, month 1..12, day).
void Material_ShaderCachePurgeCutoff(int year, int month, int day, int *outYear, int *outMonth, int *outDay);
void Material_PurgeShaderCache();
// How many times the compiler ran (for tests and benchmarks).
int Material_ShaderCompileCount();
// Forgets which cached programs were validated, as a new run does: the cache folder's record of
// validated programs is read again at the next hit. The second also deletes that record, so the
// next hit of every program runs the validator.
void Material_ForgetValidatedShaders();
void Material_ForgetValidatedRecord();
// Runs of the SPIR-V validator so far, and the file of the validated programs' digests.
int Material_ShaderValidationCount();
std::string Material_ShaderValidatedRecordPath();
// Overrides the cache folder (tests); empty goes back to the per-user folder.
void Material_SetShaderCacheRoot(const std::string &root);

// ---- Shader arguments ------------------------------------------------------------------------
enum material_arg_type_t : uint16_t {
  MTL_ARG_MATERIAL_VERTEX_CONST = 0,
  MTL_ARG_LITERAL_VERTEX_CONST = 1,
  MTL_ARG_MATERIAL_PIXEL_SAMPLER = 2,
  MTL_ARG_CODE_VERTEX_CONST = 3,
  MTL_ARG_CODE_PIXEL_SAMPLER = 4,
  MTL_ARG_CODE_PIXEL_CONST = 5,
  MTL_ARG_MATERIAL_PIXEL_CONST = 6,
  MTL_ARG_LITERAL_PIXEL_CONST = 7,
};
constexpr int MATERIAL_MAX_PASS_ARGS = 64;
constexpr int MATERIAL_MAX_LITERALS = 32;
constexpr int MATERIAL_MAX_VERTEX_REGISTER = 255;
constexpr int MATERIAL_MAX_PIXEL_REGISTER = 223;
constexpr int MATERIAL_MAX_SAMPLER_STAGE = 15;
inline uint16_t CodeConstIndex(uint32_t value) { return value & 0xFFFF; }
inline uint8_t CodeConstFirstRow(uint32_t value) { return (value >> 16) & 0xFF; }
inline uint8_t CodeConstRowCount(uint32_t value) { return value >> 24; }
inline uint32_t CodeConstValue(int index, int firstRow, int rowCount) {
  return (uint32_t)index | (uint32_t)firstRow << 16 | (uint32_t)rowCount << 24;
}
// Parses the argument block of one shader (the cursor stands before "{") and appends the pass's
// records; false on a refusal (printed). `techFlags` collects the technique flags.
bool Material_ParseShaderArgs(const char **text, const char *techniqueName, loose_shader_t *shader,
                              std::vector<material_shader_argument_t> *passArgs, uint16_t *techFlags);
// Sorts a pass's list into the three groups; fills the counts and the custom sampler flags.
void Material_GroupPassArgs(std::vector<material_shader_argument_t> *args, material_pass_t *pass);
int Material_ArgFrequency(const material_shader_argument_t &arg);
// The literal table (each distinct four floats once).
const float *Material_RegisterLiteral(const float literal[4]);
int Material_LiteralCount();
// The shader string table: names of material constants and textures by hash.
void Material_RegisterString(const char *name);
const char *Material_StringForHash(uint32_t hash);
void Material_ResetShaderTables();

// ---- Techniques and technique sets -----------------------------------------------------------
struct material_vertex_mapping_t {
  uint8_t source;
  uint8_t dest;
};
constexpr int MATERIAL_MAX_VERTEX_MAPPINGS = 16;
constexpr int MATERIAL_MAX_VERTEX_DECLS = 63;
constexpr int MATERIAL_VERTEX_FORMAT_COUNT = 17;
constexpr int MATERIAL_MAX_PASSES = 4;
uint8_t Material_VertexDeclChecksum(const material_vertex_mapping_t *mappings, int count);
material_vertex_decl_t *Material_FindOrCreateVertexDecl(const material_vertex_mapping_t *mappings, int count);
int Material_VertexDeclCount();
// Whether vertex format `format` carries every source a declaration maps.
bool Material_VertexFormatHasSources(const material_vertex_decl_t *decl, int format);
// A zone's record gives the count as a byte: more than the record holds would read past it.
inline int VertexDecl_MappingCount(const material_vertex_decl_t *decl) {
  return decl->raw[0] < MATERIAL_MAX_VERTEX_MAPPINGS ? decl->raw[0] : MATERIAL_MAX_VERTEX_MAPPINGS;
}
inline bool VertexDecl_HasOptionalSource(const material_vertex_decl_t *decl) { return decl->raw[1] != 0; }

struct loose_technique_t {
  material_technique_t technique;
  material_pass_t passes[MATERIAL_MAX_PASSES];
  const statemap_t *stateMaps[MATERIAL_MAX_PASSES];
  std::vector<material_shader_argument_t> args[MATERIAL_MAX_PASSES];
  std::string name;
};
static_assert(offsetof(loose_technique_t, technique) == 0, "the record comes first");
// The state maps of a loose technique's passes (null for a technique read from a fast file).
const statemap_t *const *Technique_StateMaps(const material_technique_t *technique);

int Material_TechniqueTypeForName(const char *quotedLabel);
techset_t *Material_RegisterTechniqueSet(const char *name);
// The loose technique set of that name, without loading.
techset_t *Material_FindTechniqueSet(const char *name);
material_technique_t *Material_RegisterTechnique(int rendererPath, const char *name);
bool Material_ParseTechniqueSet(const char *name, const char *text, techset_t *set);
material_technique_t *Material_ParseTechnique(int rendererPath, const char *name, const char *text);
int Material_TechniqueCount();
void Material_ForEachLooseTechniqueSet(const std::function<void(techset_t *)> &callback);
// Lost-device recovery: the device objects of every pass go, and come back from the stored programs.
void Material_ReleaseTechniqueSetResources(techset_t *set);
void Material_RecreateTechniqueSetResources(techset_t *set);
void Material_ReleaseAllTechniqueSets();
// The other half of a lost device: every set's shaders and declarations are made again.
void Material_RecreateAllTechniqueSets();

// ---- Technique-set remap and layered names -----------------------------------------------------
constexpr int TECHSET_NAME_MAX = 63;
uint32_t Material_FeatureMask();
uint32_t Material_ShadowKind();
// The remapped name; false when it would exceed 63 characters (the error text in `error`).
bool Material_BuildRemappedName(const char *name, uint32_t mask, uint32_t kind, std::string *out, std::string *error);
void Material_RemapTechniqueSet(techset_t *set, uint32_t mask, uint32_t kind);
void Material_RemapTechniqueSets();
// Every variant name of a technique set name (with and without each feature token).
std::vector<std::string> Material_TechniqueSetVariantNames(const char *name);
void Material_SetTechniquesChanged();
// The layered technique-set name of layers whose technique sets are named `layerSets`; false with
// the message in `error` (not fatal: the material fails).
bool Material_LayeredTechniqueSetName(const std::vector<std::string> &layerSets, std::string *out, int *normalMapped,
                                      std::string *error);
constexpr int MATERIAL_MAX_LAYERS = 5;
struct layered_entry_t {
  int index;
  bool normalMap;
};
// The entries of a layered material name; false when it is malformed or names more than five.
bool Material_ParseLayeredName(const char *name, int mapVersion, std::vector<layered_entry_t> *entries);
int Material_LayeredWorldVertFormat(int layerCount, int normalMappedLayers);
// The world's material names the layered names index (set by the world load), and its version.
void Material_SetWorldMaterials(std::vector<std::string> names, int mapVersion);
techset_t *Material_FindLayeredTechniqueSet(const std::vector<material_t *> &layers);
material_t *Material_BuildLayered(const char *name, const std::vector<material_t *> &layers, techset_t *set);
// Null when a layer or the technique set is missing (the caller registers a default copy).
material_t *Material_LoadLayered(const char *name);
void Material_ResetLayered();

// ---- Pass constant order ---------------------------------------------------------------------
int Material_ComparePassConstantArgs(const material_pass_t *passes[2], const material_t *materials[2]);

// ---- Materials -------------------------------------------------------------------------------
constexpr int MAX_MATERIAL_POOL_SIZE = 2048;
constexpr int MATERIAL_HASH_SLOTS = 2047;
constexpr int MATERIAL_BUILTIN_COUNT = 72;
extern const char *const materialBuiltinNames[MATERIAL_BUILTIN_COUNT];
material_t *Material_Register(const char *name, int imageCategory);
material_t *Material_FindOrLoad(const char *name, int imageCategory);
material_t *Material_LoadFile(const char *name, int imageCategory);
// Builds a material from a raw file's bytes; null (with the message) when the file is bad.
material_t *Material_LoadRaw(const char *requestedName, const uint8_t *data, size_t size, int imageCategory);
material_t *Material_RegisterDefaultCopy(const char *name);
material_t *Material_Duplicate(const material_t *source, const char *name);
material_t *Material_Find(const char *name);
void Material_RegisterBuiltins();
// The material system's start with the renderer: without fast files the shader library is read and
// the loose tables start empty; then the built-in materials are registered (fatal when one is missing).
void R_StartMaterialSystem();
void Material_ForEachLooseMaterial(const std::function<void(material_t *)> &callback);
// The "reloadmaterialtextures" command's work (its arguments are the command's).
void R_ReloadMaterialTexturesCommand();
// Loads each distinct image of a material's textures again; the count of images handled.
int Material_ReloadTextures(material_t *m);
void Material_Shutdown();
// Whether a material pointer is still one the material system holds: models loaded from loose
// files keep their material pointers across a renderer restart, which frees loose materials.
bool Material_IsLive(const material_t *material);
int Material_LooseCount();
material_t *Material_LooseAt(int index);
bool Material_HasTechnique(const material_t *m, int techType);
const material_technique_t *Material_GetTechnique(const material_t *m, int techType);
int Material_GetPrepassClass(const material_t *m);
bool Material_Less(const material_t *a, const material_t *b);
void Material_SortAndAssignKeys(material_t **materials, int count);
// The material of a key's material index after the last sort (null outside the sorted table);
// the setter stands the sorted table in place (the sort itself and tests).
const material_t *Material_FromSortedIndex(int index);
void Material_SetSortedMaterials(material_t *const *materials, int count);
void R_SortMaterials();
bool Material_MaterialsChanged();
void Material_SetMaterialsChanged();
void Material_ClearMaterialsChanged();
// Builds the state table, the state indices and the pass flags of a material from its technique set.
void Material_BuildStateTable(material_t *m, uint16_t stateMapFlags, const gfx_state_bits_t &materialState,
                              std::vector<gfx_state_bits_t> *table);
void Material_ComputePassFlags(material_t *m, const std::vector<gfx_state_bits_t> &table);
bool Material_ValidateTechniqueArgs(const material_t *m);
void Material_SetLightingClass(material_t *m);

// Images by name (the least image registry until texture files load): tests may refuse names.
// A material's image by name. Once the image system runs, the record's `texture` is that image
// system's image (`Image_FromRecord`), loaded through it with the semantic given.
image_t *Image_Register(const char *name, int semantic, int imageCategory);
// Forgets the image system's records behind every material image (the image system shut down).
void Image_DetachMaterialImages();
void Image_SetRefusal(std::function<bool(const char *name)> refuse);

// The terrain scorch images.
constexpr int R_SCORCH_IMAGE_COUNT = 31;
extern image_t *rgScorchImages[R_SCORCH_IMAGE_COUNT];
extern const char *const scorchMaterialNames[R_SCORCH_IMAGE_COUNT - 1];
void R_InitTerrainScorchImages();

// ---- Drawing through the GPU interface ---------------------------------------------------------
// The 32-byte vertex of format 0: position, colour (B, G, R, A), texture coordinates, normal.
struct r_vertex_t {
  float xyzw[4];
  uint8_t color[4];
  float texCoord[2];
  uint8_t normal[4];
};
static_assert(sizeof(r_vertex_t) == 32, "vertex format 0 is 32 bytes");
// The value of one row of a code constant.
using r_code_constant_fn = std::function<void(int index, int row, float out[4])>;
void R_DefaultCodeConstant(int index, int row, float out[4]);
// ---- Picking a material under a ray ----
// What the client game's trace reports of its hit.
struct r_pick_hit_t {
  bool startSolid = false, allSolid = false;
  float fraction = 1.0f;  // 1 = no hit
  const char *materialName = nullptr;
  int surfaceFlags = 0, contents = 0;
};
// The trace from start to end (the client game's world-and-entities trace); false when it cannot run.
using r_pick_trace_fn = bool (*)(const float start[3], const float end[3], r_pick_hit_t *hit);
void R_SetPickMaterialTrace(r_pick_trace_fn trace);
// The hit's texts: the material's name; the surface type's name ("^1default^7" outside 1..30); the
// contents, "solid" or "^3nonsolid^7". False when the trace started or stayed in solid, missed or hit
// no material, or a text reaches 4096 characters.
bool R_PickMaterialTexts(const r_pick_hit_t &hit, std::string *materialName, std::string *surfaceText,
                         std::string *contentsText);
// Traces from start along direction x 262144 through the trace set by R_SetPickMaterialTrace (false
// while none is set) and builds the texts of its hit.
bool R_PickMaterial(const float start[3], const float direction[3], std::string *materialName, std::string *surfaceText,
                    std::string *contentsText);

// The vertex inputs of a declaration in a vertex format (0-16): each mapping's destination as the
// location, with the format's stream, offset and type for its source, in stream order. False, with
// none, when the format lacks a mapped source.
bool R_VertexInputs(const material_vertex_decl_t *decl, int format, std::vector<gpu_vertex_attr_t> *attrs);
// The sampler of a sampler-state byte: filter in bits 0-2, mipmapping in 3-4, clamps in 5-7.
gpu_sampler_t R_SamplerForState(uint8_t state);
// Draws a triangle list with every pass of a material's technique of that type into a colour image.
// The material's pixel samplers read its images' device textures.
// With a depth target (GPU_FORMAT_D24S8, the target's size) the passes' depth and stencil states
// apply, the stencil test against `stencilRef`.
gpu_result_t R_DrawMaterial(GpuDevice *device, gpu_image_t target, const material_t *m, int techType,
                            const r_vertex_t *vertices, int vertexCount,
                            const r_code_constant_fn &codeConstant = R_DefaultCodeConstant, gpu_image_t depthTarget = 0,
                            uint8_t stencilRef = 0);
// Images the frame binds to code samplers (the cinematic planes, from the back end's frame step):
// a draw's code sampler reads the bound image, else the sampler's default image (gfxCodeImages),
// else nothing (white). Null unbinds.
struct gfx_image_t;
void R_SetCodeImage(int sampler, const gfx_image_t *image);
const gfx_image_t *R_GetCodeImage(int sampler);
// Destroys the device shaders made for a device (before the device goes, or after it was lost).
void R_ReleaseDeviceShaders(GpuDevice *device);
// The device object of a shader record, made once per device (at load, or at first draw).
gpu_result_t R_CreateDeviceShader(GpuDevice *device, const material_shader_t *shader, bool isPixelShader,
                                  gpu_shader_t *out);
// Destroys a record's device object; false when the device holds none for it.
bool R_DestroyDeviceShader(GpuDevice *device, const material_shader_t *shader);
// Destroys a record's objects on every device (the record is being freed).
void R_DestroyShaderObjects(const material_shader_t *shader);
