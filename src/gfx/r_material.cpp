// Materials: the loose registry, raw material files, default copies, the built-ins, the global
// material sort with its key templates, and the terrain scorch images.
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "gfx/gfx_public.h"
#include "gfx/r_image.h"
#include "gfx/r_material.h"
#include "gfx/r_water.h"
#include "gfx/r_water_maps.h"

// Turns material names into loaded materials and gives them the order and keys that drawing sorts
// by. Material_Register asks the zone database when fast files are on. Otherwise it goes through
// Material_FindOrLoad, which probes one shared registry, parses the raw file on a miss and falls
// back to a copy of "$default". The registry owns the loose materials and image records, and
// adding a material marks it changed until R_SortMaterials rewrites the keys. At startup the old
// materials are freed first, then the shader library is read, then the built-ins are registered
// with "$default" ahead of the rest.
const char *const materialBuiltinNames[MATERIAL_BUILTIN_COUNT] = {"$default",
                                                                  "white",
                                                                  "$additive",
                                                                  "$additive_nodepth",
                                                                  "$glare_blind",
                                                                  "$point",
                                                                  "$line",
                                                                  "$line_nodepth",
                                                                  "light_corona",
                                                                  "clear_alpha",
                                                                  "clear_alpha_stencil",
                                                                  "depthprepass",
                                                                  "shadowclear",
                                                                  "shadowcookieoverlay",
                                                                  "shadowcookieblur",
                                                                  "shadowcaster",
                                                                  "shadowoverlay",
                                                                  "stencilshadow",
                                                                  "stencildisplay",
                                                                  "floatz_display",
                                                                  "shellshock",
                                                                  "shellshock_flashed",
                                                                  "color_channel_mixer",
                                                                  "frame_color_debug",
                                                                  "frame_alpha_debug",
                                                                  "feedbackblend",
                                                                  "feedbackfilmblend",
                                                                  "feedbackreplace",
                                                                  "cinematic",
                                                                  "dof_downsample",
                                                                  "dof_near_coc",
                                                                  "small_blur",
                                                                  "postfx_dof",
                                                                  "postfx_dof_color",
                                                                  "motionblurfilter1",
                                                                  "motionblurfilter2",
                                                                  "motionblurfilter3",
                                                                  "motionblurfilter4",
                                                                  "motionblurfilter5",
                                                                  "motionblurfilter6",
                                                                  "motionblurfilter7",
                                                                  "motionblurfilter8",
                                                                  "motionblurradial",
                                                                  "motionblurframebased",
                                                                  "flamethrowerfx_color_distort_overlay_bloom",
                                                                  "survival_electric_shock_overlay",
                                                                  "survival_transporter_overlay",
                                                                  "watersheeting_color_distort_blur",
                                                                  "water_droplet",
                                                                  "revivefx",
                                                                  "postfx_color",
                                                                  "postfx",
                                                                  "glow_consistent_setup",
                                                                  "glow_apply_bloom",
                                                                  "glow_godrays",
                                                                  "filter_symmetric_1",
                                                                  "filter_symmetric_2",
                                                                  "filter_symmetric_3",
                                                                  "filter_symmetric_4",
                                                                  "filter_symmetric_5",
                                                                  "filter_symmetric_6",
                                                                  "filter_symmetric_7",
                                                                  "filter_symmetric_8",
                                                                  "pixel_cost_add_depth_always",
                                                                  "pixel_cost_add_depth_disable",
                                                                  "pixel_cost_add_depth_equal",
                                                                  "pixel_cost_add_depth_less",
                                                                  "pixel_cost_add_depthwrite",
                                                                  "pixel_cost_add_nodepthwrite",
                                                                  "pixel_cost_color_code",
                                                                  "poison",
                                                                  "rope"};

// The position matters: entry i supplies scorch image i + 1, because slot 0 of the image table
// belongs to the default scorch. "terrain_scorch_bark" therefore fills slot 1.
const char *const scorchMaterialNames[R_SCORCH_IMAGE_COUNT - 1] = {
    "terrain_scorch_bark",     "terrain_scorch_brick",    "terrain_scorch_carpet",  "terrain_scorch_cloth",
    "terrain_scorch_concrete", "terrain_scorch_dirt",     "terrain_scorch_flesh",   "terrain_scorch_foliage",
    "terrain_scorch_glass",    "terrain_scorch_grass",    "terrain_scorch_gravel",  "terrain_scorch_ice",
    "terrain_scorch_metal",    "terrain_scorch_mud",      "terrain_scorch_paper",   "terrain_scorch_plaster",
    "terrain_scorch_rock",     "terrain_scorch_sand",     "terrain_scorch_snow",    "terrain_scorch_water",
    "terrain_scorch_wood",     "terrain_scorch_asphalt",  "terrain_scorch_ceramic", "terrain_scorch_plastic",
    "terrain_scorch_rubber",   "terrain_scorch_cushion",  "terrain_scorch_fruit",   "terrain_scorch_paintedmetal",
    "terrain_scorch_player",   "terrain_scorch_tallgrass"};
// Borrowed pointers into the registry's image records. Slot 0 is the default scorch image, and it
// also fills the slots whose own material has no usable image.
image_t *rgScorchImages[R_SCORCH_IMAGE_COUNT];

namespace {
// A material together with the storage its pointers refer to. The tables inside m point at these
// vectors and at the name's characters, so the object stays at one heap address; moving it would
// leave m pointing at the old place.
struct loose_material_t {
  material_t m{};
  std::string name;
  std::vector<material_texture_t> textures;
  std::vector<uint8_t> constants;
  std::vector<gfx_state_bits_t> states;

  // Aims m at the current storage and refreshes the counts. Run it again after a vector or the
  // name changes, because growth can move the data. The counts are stored in one byte, so a table
  // can hold at most 255 entries, and they are mirrored into raw for readers that use the byte
  // layout.
  void Point() {
    m.name = name.c_str();
    m.textureTable = textures.empty() ? nullptr : textures.data();
    m.constantTable = constants.empty() ? nullptr : constants.data();
    m.stateBitsTable = states.empty() ? nullptr : reinterpret_cast<const uint8_t *>(states.data());
    m.textureCount = static_cast<uint8_t>(textures.size());
    m.constantCount = static_cast<uint8_t>(constants.size() / MTL_CONSTANT_SIZE);
    m.stateBitsCount = static_cast<uint8_t>(states.size());
    m.raw[91] = m.textureCount;
    m.raw[92] = m.constantCount;
    m.raw[93] = m.stateBitsCount;
  }
};

// The owned vector keeps the materials alive, list holds them in the order they were registered,
// and hash finds them by name with linear probing. A material can be owned before it is in list or
// hash, since loading and registering are separate steps. Image records are kept apart from the
// materials and survive Material_Shutdown, so their addresses stay valid over a restart.
struct material_registry_t {
  std::vector<std::unique_ptr<loose_material_t>> owned;
  material_t *list[MAX_MATERIAL_POOL_SIZE] = {};
  int count = 0;
  material_t *hash[MAX_MATERIAL_POOL_SIZE] = {};
  bool changed = false;
  material_t *defaultMaterial = nullptr;
  std::map<std::string, std::unique_ptr<image_t>> images;
  std::map<std::string, std::string> imageNames;
  std::function<bool(const char *)> refuseImage;
};
material_registry_t &Registry() {
  static material_registry_t *registry = new material_registry_t;  // materials are pointed to until exit
  return *registry;
}

struct prefix_row_t {
  const char *file, *techset;
};
// The index is the material type used throughout loading. The first string is what a requested
// name starts with, the second what its technique set name gets: "mc/crate" whose file names the
// set "lit" uses "mc_lit". Types 3 and 4 are the ones allowed to keep the world flag.
const prefix_row_t kPrefixes[5] = {{"", ""}, {"m/", "m_"}, {"mc/", "mc_"}, {"w/", "w_"}, {"wc/", "wc_"}};

// The slash is part of the comparison, so "mc/x" cannot match "m/" and the order of the tests
// doesn't matter. A name with none of the four prefixes is type 0, whose prefixes are empty
// strings.
int MaterialType(const char *name) {
  for (int t = 1; t <= 4; ++t)
    if (!strncmp(name, kPrefixes[t].file, strlen(kPrefixes[t].file))) return t;
  return 0;
}

// A dvar that isn't registered yet counts as off, so early callers take the loose-file path.
bool FastFiles() { return useFastFile && useFastFile->current.enabled; }

// Bounds-checked reads of a raw material file.
struct raw_reader_t {
  const uint8_t *data;
  size_t size;
  // Copies byte by byte through memcpy because offsets in the file need not be aligned. On a short
  // read *out is left untouched, so a caller that ignores the result must have checked the size or
  // set a value beforehand.
  bool U32(size_t offset, uint32_t *out) const {
    if (offset + 4 > size) return false;
    memcpy(out, data + offset, 4);
    return true;
  }
  // A NUL-terminated name that lies inside the file.
  bool Name(uint32_t offset, std::string *out) const {
    if (offset >= size) return false;
    // The search stops at the end of the file, so a name that runs off the end without a
    // terminator is refused instead of being read past the buffer.
    const void *end = memchr(data + offset, 0, size - offset);
    if (!end) return false;
    out->assign(reinterpret_cast<const char *>(data + offset), static_cast<const uint8_t *>(end) - (data + offset));
    return true;
  }
};

// Linear probing from the name's hash, wrapping at the end of the table. With *found false the
// returned slot is where the name can be inserted. The slot is only good until the next insertion,
// so use it before registering something else.
int FindSlot(const char *name, bool *found) {
  material_registry_t &reg = Registry();
  int slot = Material_HashName(name);
  for (int probe = 0; probe < MATERIAL_HASH_SLOTS; ++probe, slot = (slot + 1) % MATERIAL_HASH_SLOTS) {
    // An empty slot ends the search. This holds because entries are never removed one at a time:
    // Material_Shutdown clears the whole table, so no gap can appear in the middle of a chain.
    if (!reg.hash[slot]) {
      *found = false;
      return slot;
    }
    if (!strcmp(reg.hash[slot]->name, name)) {
      *found = true;
      return slot;
    }
  }
  *found = false;
  return -1;  // a full probe chain: not found, and no room
}

// The slot must come from FindSlot for this material's name. The caller must already have put the
// material into the owned list, since only plain pointers are stored here.
void AddToRegistry(material_t *m, int slot) {
  material_registry_t &reg = Registry();
  if (reg.count >= MAX_MATERIAL_POOL_SIZE - 1 || slot < 0)
    Com_Error(ERR_FATAL, "Too many unique materials (%i or more)\n", MAX_MATERIAL_POOL_SIZE);
  reg.changed = true;
  // The slot is kept in the material as two bytes, low byte first: slot 0x0123 is stored as 0x23,
  // 0x01.
  m->raw[MTL_RAW_REGISTRY_INDEX] = static_cast<uint8_t>(slot);
  m->raw[MTL_RAW_REGISTRY_INDEX + 1] = static_cast<uint8_t>(slot >> 8);
  const uint64_t key = Material_KeyTemplate(m);
  // Bits 1 to 11 of the key's high half hold the material's index. Until the next sort this is the
  // registration number: with 5 materials present the field becomes 5 << 1 = 0xA, and the other
  // bits of the key are kept.
  const uint64_t high = (key >> 32 & ~(0x7FFull << 1)) | (uint64_t)(reg.count & 0x7FF) << 1;
  Material_SetKeyTemplate(m, (key & 0xFFFFFFFFull) | high << 32);
  reg.list[reg.count++] = m;
  reg.hash[slot] = m;
}

// A water texture's water map, made at the first material that holds its definition. The wave grid
// must be a square power of two from 4 to 64 cells a side (what the image rebuild can take).
material_water_t *Material_BuildWaterImage(const char *materialName, const uint8_t *definition) {
  const dvar_t *picmip = Dvar_FindVar("r_picmip_water");
  // Without the dvar the definition is built with a picmip of 0.
  const water_def_t def = R_WaterDefFromMaterial(definition, picmip ? picmip->current.integer : 0);
  // A power of two shares no bits with the number one below it: 32 & 31 is 0 and passes, while 48
  // & 47 is 32 and is refused.
  if (def.M > 64 || (def.M & (def.M - 1)) != 0) {
    Material_Print(8, "^1ERROR: material '%s' has a %i-cell water grid: it must be a power of two from 4 to 64\n",
                   materialName, def.M);
    return nullptr;
  }
  water_spectrum_t *map = const_cast<water_spectrum_t *>(R_FindWaterMap(def));
  if (!map) return nullptr;
  R_SetupWaterMapImage(map);
  return &map->record;
}

// The marker may stand anywhere in the image name. Semantics 0 and 1 and water maps are never
// flagged, whatever the name says.
bool IsMatureImage(const char *imageName, int semantic) {
  return strstr(imageName, "_mature") && semantic != 0 && semantic != 1 && semantic != TEXTURE_SEMANTIC_WATER_MAP;
}

// Searches the texture table or the constant table, as the flag says, by name hash alone.
// Constants are packed records of MTL_CONSTANT_SIZE bytes, hence the stepping by hand.
bool HasHash(const material_t *m, uint32_t hash, bool texture) {
  if (texture) {
    for (int i = 0; i < m->textureCount; ++i)
      if (Texture_NameHash(m->textureTable[i]) == hash) return true;
    return false;
  }
  for (int i = 0; i < m->constantCount; ++i)
    if (Constant_NameHash(m->constantTable + i * MTL_CONSTANT_SIZE) == hash) return true;
  return false;
}

// The remapped set wins when there is one. The remap is followed for one step only, and a material
// without a set gives null.
const techset_t *Active(const material_t *m) {
  const techset_t *set = m->techniqueSet;
  return set && set->remappedTechniqueSet ? set->remappedTechniqueSet : set;
}
const material_technique_t *ActiveTechnique(const material_t *m, int t) {
  const techset_t *set = Active(m);
  return set ? set->techniques[t] : nullptr;
}

int CompareNames(const char *a, const char *b, size_t limit) { return limit ? strncmp(a, b, limit) : strcmp(a, b); }

// Shader names of the first pass of a technique, compared as the sort does; 0 when equal.
int CompareTechniques(const material_t *a, const material_t *b, const material_technique_t *ta,
                      const material_technique_t *tb, bool constants) {
  // Only the first pass is looked at, so both techniques must be non-null and have one. The pixel
  // shader decides first, then the constants if asked for, then the vertex shader. A missing
  // shader counts as an empty name and sorts ahead of named ones.
  const material_pass_t *pa = &ta->passes[0], *pb = &tb->passes[0];
  int c = CompareNames(pa->pixelShader ? pa->pixelShader->name : "", pb->pixelShader ? pb->pixelShader->name : "", 0);
  if (c) return c;
  if (constants) {
    const material_pass_t *passes[2] = {pa, pb};
    const material_t *materials[2] = {a, b};
    c = Material_ComparePassConstantArgs(passes, materials);
    if (c) return c;
  }
  // Vertex shader names that agree in their first 127 characters count as equal here, and the
  // caller's later criteria decide.
  return CompareNames(pa->vertexShader ? pa->vertexShader->name : "", pb->vertexShader ? pb->vertexShader->name : "",
                      127);
}
}  // namespace

// Returns the one record kept for this name, creating it on first use. Null means the refusal hook
// turned the name down. A record whose texture failed to load is still returned, so callers must
// not take a non-null result as proof of a texture.
image_t *Image_Register(const char *name, int semantic, int imageCategory) {
  material_registry_t &reg = Registry();
  // Asked before the map is touched, so a refused name leaves no empty record behind.
  if (reg.refuseImage && reg.refuseImage(name)) return nullptr;
  std::unique_ptr<image_t> &image = reg.images[name];
  if (!image) {
    image = std::make_unique<image_t>();
    // The record's name points into the map's own string, which stays put as the map grows. The
    // caller's string may go away after the call.
    reg.imageNames[name] = name;
    image->name = reg.imageNames[name].c_str();
  }
  // A failed load (printed by the image system) leaves the material drawing the white default.
  if (!image->texture && imageGlobals.device)
    image->texture = Image_Register(name, semantic, imageCategory, imageGlobals.source);
  // A texture is loaded only while the record has none, so a record made before the device
  // existed, or one detached since, is filled in by a later call. The semantic and category of
  // that loading call are the ones that count.
  return image.get();
}
void Image_SetRefusal(std::function<bool(const char *name)> refuse) { Registry().refuseImage = std::move(refuse); }

bool Material_MaterialsChanged() { return Registry().changed; }
void Material_SetMaterialsChanged() { Registry().changed = true; }
void Material_ClearMaterialsChanged() { Registry().changed = false; }
int Material_LooseCount() { return Registry().count; }
// The index isn't checked: it must be from 0 to Material_LooseCount() - 1. Entries are in
// registration order, not in sorted order.
material_t *Material_LooseAt(int index) { return Registry().list[index]; }

// Compares addresses and never reads through the pointer, so it can be asked about a material that
// has already been freed. The loose case walks the whole list, which makes it costly in a tight
// loop.
bool Material_IsLive(const material_t *material) {
  if (!material) return false;
  // Zone materials live as long as their zone; only loose ones go with a renderer restart.
  if (FastFiles()) return true;
  const material_registry_t &reg = Registry();
  for (int i = 0; i < reg.count; ++i)
    if (reg.list[i] == material) return true;
  return false;
}

// Looks only in the loose registry. It neither loads a file nor makes a default copy, so null
// simply means the name isn't registered there.
material_t *Material_Find(const char *name) {
  bool found;
  const int slot = FindSlot(name, &found);
  return found ? Registry().hash[slot] : nullptr;
}

bool Material_HasTechnique(const material_t *m, int techType) { return ActiveTechnique(m, techType) != nullptr; }
const material_technique_t *Material_GetTechnique(const material_t *m, int techType) {
  return ActiveTechnique(m, techType);
}

// Lower classes sort first. 0 is a depth prepass technique flagged for z-prepass, 1 one without
// the flag, 2 a material with only the float-z technique, 3 neither of them. Polygon offset puts a
// material that has a prepass technique in class 3 too. The material's own set is read here, not a
// remapped one.
int Material_GetPrepassClass(const material_t *m) {
  const techset_t *set = m->techniqueSet;
  if (set && set->techniques[TECHNIQUE_DEPTH_PREPASS]) {
    if (Material_PassFlags(m) & MTL_PASS_POLYGON_OFFSET) return 3;
    return set->techniques[TECHNIQUE_DEPTH_PREPASS]->flags & TECH_FLAG_ZPREPASS ? 0 : 1;
  }
  return set && set->techniques[TECHNIQUE_BUILD_FLOAT_Z] ? 2 : 3;
}

// 0 is lit with a sort key below 24, 1 lit with 24 or more, 2 emissive without a lit technique, 3
// neither. The technique set and the sort key must be in place before the call.
void Material_SetLightingClass(material_t *m) {
  const techset_t *set = m->techniqueSet;
  uint8_t c = 3;
  if (set && set->techniques[TECHNIQUE_LIT]) c = Material_SortKey(m) >= 24 ? 1 : 0;
  else if (set && set->techniques[TECHNIQUE_EMISSIVE]) c = 2;
  m->raw[MTL_RAW_LIGHTING_CLASS] = c;
}

// The order std::sort uses, so two materials must compare the same way from both sides. Each
// criterion returns only when the two differ and otherwise passes on to the next, with the
// material's name as the last tie-break.
bool Material_Less(const material_t *a, const material_t *b) {
  const material_technique_t *litA = ActiveTechnique(a, TECHNIQUE_LIT), *litB = ActiveTechnique(b, TECHNIQUE_LIT);
  // Lit materials come first. Past this line both are lit or neither is, which is why the branch
  // below tests only litA. Lit ones go by sort key and then world before the rest; the others put
  // emissive ahead of the sort key.
  if (!litA != !litB) return litA != nullptr;
  if (litA) {
    if (Material_SortKey(a) != Material_SortKey(b)) return Material_SortKey(a) < Material_SortKey(b);
    const bool worldA = Material_Flags(a) & MTL_FLAG_WORLD, worldB = Material_Flags(b) & MTL_FLAG_WORLD;
    if (worldA != worldB) return worldA;
  } else {
    const bool emA = ActiveTechnique(a, TECHNIQUE_EMISSIVE), emB = ActiveTechnique(b, TECHNIQUE_EMISSIVE);
    if (emA != emB) return emA;
    if (Material_SortKey(a) != Material_SortKey(b)) return Material_SortKey(a) < Material_SortKey(b);
  }
  const int prepassA = Material_GetPrepassClass(a), prepassB = Material_GetPrepassClass(b);
  if (prepassA != prepassB) return prepassA < prepassB;
  const bool depthA = Material_PassFlags(a) & MTL_PASS_DEPTH_WRITE,
             depthB = Material_PassFlags(b) & MTL_PASS_DEPTH_WRITE;
  if (depthA != depthB) return depthA;
  if (litA && litB) {
    // Both materials agree on depth write by now, so reading the flag from a alone still gives the
    // same answer when a and b are swapped.
    const int c = CompareTechniques(a, b, litA, litB, Material_PassFlags(a) & MTL_PASS_DEPTH_WRITE);
    if (c) return c < 0;
  } else {
    const material_technique_t *emA = ActiveTechnique(a, TECHNIQUE_EMISSIVE),
                               *emB = ActiveTechnique(b, TECHNIQUE_EMISSIVE);
    if (emA && emB) {
      const int c = CompareTechniques(a, b, emA, emB, true);
      if (c) return c < 0;
    }
  }
  const char *setA = Active(a) ? Active(a)->name : "", *setB = Active(b) ? Active(b)->name : "";
  const int c = strcmp(setA, setB);
  if (c) return c < 0;
  return strcmp(a->name, b->name) < 0;
}

namespace {
const material_t *g_sortedMaterials[MAX_MATERIAL_POOL_SIZE];
int g_sortedMaterialCount;
}  // namespace

// Turns the index field of a sort key back into its material. An index outside the last sorted
// list gives null, which includes every index after a shutdown.
const material_t *Material_FromSortedIndex(int index) {
  return index >= 0 && index < g_sortedMaterialCount ? g_sortedMaterials[index] : nullptr;
}

void Material_SetSortedMaterials(material_t *const *materials, int count) {
  // The count is limited before the copy, so a null list with count 0 simply empties the table.
  g_sortedMaterialCount = std::clamp(count, 0, MAX_MATERIAL_POOL_SIZE);
  for (int i = 0; i < g_sortedMaterialCount; ++i) g_sortedMaterials[i] = materials[i];
}

// Reorders the caller's array in place and then numbers it. The sorted table is filled from the
// same array, so the index written into a key and Material_FromSortedIndex agree.
void Material_SortAndAssignKeys(material_t **materials, int count) {
  std::sort(materials, materials + count, Material_Less);
  Material_SetSortedMaterials(materials, count);
  for (int i = 0; i < count; ++i) {
    material_t *m = materials[i];
    const uint32_t low = Material_Flags(m) & MTL_FLAG_SHADOW_CASTER ? 1u << 20 : 0;
    // The key is rebuilt whole: sort key in the top six bits, prepass class at bits 12 and 13,
    // sorted index at bits 1 to 11. Sort key 4, class 2 and index 5 give 0x10000000 | 0x2000 | 0xA
    // = 0x1000200A. Comparing keys as numbers thus compares the sort key first.
    const uint32_t high = (uint32_t)(Material_SortKey(m) & 0x3F) << 26 |
                          (uint32_t)(Material_GetPrepassClass(m) & 3) << 12 | (uint32_t)(i & 0x7FF) << 1;
    Material_SetKeyTemplate(m, low | (uint64_t)high << 32);
  }
  for (int i = 0; i < count; ++i) {
    techset_t *set = materials[i]->techniqueSet;
    // The flag is set on the shared techniques, so other materials that use the same technique see
    // it as well. Setting it again on a later sort changes nothing.
    if (set && (!strcmp(set->name, "m_treecanopy") || !strcmp(set->name, "mc_treecanopy")))
      for (material_technique_t *t : set->techniques)
        if (t) t->flags |= TECH_FLAG_TREE_CANOPY;
  }
}

void R_SortMaterials() {
  material_registry_t &reg = Registry();
  // The static buffers are shared between calls, so two sorts must not run at once.
  static material_t *list[MAX_MATERIAL_POOL_SIZE];
  int count = 0;
  if (FastFiles()) {
    static xasset_header_t assets[MAX_MATERIAL_POOL_SIZE];
    count = DB_GetAllXAssetsOfType(ASSET_TYPE_MATERIAL, assets, MAX_MATERIAL_POOL_SIZE);
    for (int i = 0; i < count; ++i) list[i] = assets[i].material;
  } else {
    count = reg.count;
    // Sorts a copy, so the registry's own list stays in registration order.
    std::copy(reg.list, reg.list + count, list);
  }
  reg.changed = false;
  Material_SortAndAssignKeys(list, count);
}

// Checks that the material supplies each constant and texture its own technique set asks for by
// hash. It stops and prints at the first one missing. The material's tables and counts must
// already be set; a material without a technique set passes.
bool Material_ValidateTechniqueArgs(const material_t *m) {
  const techset_t *set = m->techniqueSet;
  if (!set) return true;
  for (const material_technique_t *t : set->techniques) {
    if (!t) continue;
    for (int p = 0; p < t->passCount; ++p) {
      const material_pass_t &pass = t->passes[p];
      // The three groups of arguments lie one after another in args, so their summed count walks
      // them in a single loop.
      const int count = pass.perPrimArgCount + pass.perObjArgCount + pass.stableArgCount;
      for (int a = 0; a < count; ++a) {
        const material_shader_argument_t &arg = pass.args[a];
        const bool constant = arg.type == MTL_ARG_MATERIAL_VERTEX_CONST || arg.type == MTL_ARG_MATERIAL_PIXEL_CONST;
        const bool texture = arg.type == MTL_ARG_MATERIAL_PIXEL_SAMPLER;
        if ((constant || texture) && !HasHash(m, arg.u.value, texture)) {
          Material_Print(8, "^3material '%s' using technique '%s' from techniqueSet '%s' doesn't expose a '%s' %s\n",
                         m->name, t->name, set->name, Material_StringForHash(arg.u.value),
                         texture ? "texture" : "constant");
          return false;
        }
      }
    }
  }
  return true;
}

// Parses and checks the file, resolves its technique set and images, and builds the tables. The
// result is owned by the registry but not yet findable by name: the caller still has to add it. On
// failure the half-built material is freed, while image records already made stay registered.
material_t *Material_LoadRaw(const char *requestedName, const uint8_t *data, size_t size, int imageCategory) {
  const int type = MaterialType(requestedName);
  const raw_reader_t file{data, size};
  auto bad = [&](const char *what) -> material_t * {
    Material_Print(8, "^1ERROR: material '%s' is corrupt (%s)\n", requestedName, what);
    return nullptr;
  };
  // The last header field read is the four bytes at offset 60, so 64 bytes cover the whole header.
  // That is why the results of the header reads below aren't checked.
  if (size < 64) return bad("too short");
  uint32_t nameOffset, techsetOffset, textureOffset, constantOffset, flags;
  file.U32(0, &nameOffset);
  file.U32(32, &flags);
  file.U32(52, &techsetOffset);
  file.U32(56, &textureOffset);
  file.U32(60, &constantOffset);
  uint16_t stateMapFlags, textureCount, constantCount;
  memcpy(&stateMapFlags, data + 18, 2);
  memcpy(&textureCount, data + 48, 2);
  memcpy(&constantCount, data + 50, 2);
  gfx_state_bits_t materialState;
  memcpy(materialState.loadBits, data + 40, 8);
  std::string storedName, techsetName;
  if (!file.Name(nameOffset, &storedName)) return bad("name");
  if (!file.Name(techsetOffset, &techsetName)) return bad("technique set name");
  // The file stores 16-bit counts but the material keeps them in one byte, so a larger count would
  // be cut off.
  if (textureCount > 255 || constantCount > 255) return bad("table counts");
  // The offset is compared first so that the subtraction can't wrap. With a 200-byte file, a table
  // at 180 and two textures, 24 bytes are needed but 20 are left, so the file is refused.
  if (textureCount && (textureOffset > size || size - textureOffset < textureCount * 12u)) return bad("texture table");
  if (constantCount && (constantOffset > size || size - constantOffset < constantCount * 20u))
    return bad("constant table");

  auto lm = std::make_unique<loose_material_t>();
  material_t *m = &lm->m;
  lm->name = std::string(kPrefixes[type].file) + storedName;
  const uint8_t sortKey = data[9];
  // Textures: names, images (a failed image fails the material), sorted by the hash of the name.
  struct texture_in_t {
    std::string name;
    uint8_t samplerState, semantic;
    std::string imageName;
    uint8_t waterDef[WATER_DEF_BYTES];
  };
  std::vector<texture_in_t> textures;
  for (int i = 0; i < textureCount; ++i) {
    const size_t at = textureOffset + i * 12u;
    uint32_t samplerNameOffset = 0, imageOffset = 0;
    file.U32(at, &samplerNameOffset);
    file.U32(at + 8, &imageOffset);
    texture_in_t t;
    if (!file.Name(samplerNameOffset, &t.name) || t.name.empty()) return bad("sampler name");
    t.samplerState = data[at + 4];
    t.semantic = data[at + 5];
    if (t.semantic == TEXTURE_SEMANTIC_WATER_MAP) {
      if (imageOffset > size || size - imageOffset < WATER_DEF_BYTES) return bad("water definition");
      t.imageName = "$water";
      memcpy(t.waterDef, data + imageOffset, WATER_DEF_BYTES);
    } else if (!file.Name(imageOffset, &t.imageName)) {
      return bad("image name");
    }
    // For world types with sort key 4, color and normal textures whose two-bit field at 0x18 holds
    // 0x08 are raised to 0x10. Sampler state 0x0B becomes 0x13; the other bits are kept.
    if ((type == 3 || type == 4) && sortKey == 4 &&
        (t.semantic == MTL_TEXTURE_SEMANTIC_COLOR || t.semantic == MTL_TEXTURE_SEMANTIC_NORMAL) &&
        (t.samplerState & 0x18) == 0x08)
      t.samplerState = static_cast<uint8_t>((t.samplerState & ~0x18) | 0x10);
    textures.push_back(t);
  }
  // Stable, so textures whose names hash alike keep their file order.
  std::stable_sort(textures.begin(), textures.end(), [](const texture_in_t &a, const texture_in_t &b) {
    return R_HashString(a.name.c_str()) < R_HashString(b.name.c_str());
  });
  struct constant_in_t {
    std::string name;
    float literal[4];
  };
  std::vector<constant_in_t> constants;
  for (int i = 0; i < constantCount; ++i) {
    const size_t at = constantOffset + i * 20u;
    uint32_t constNameOffset = 0;
    file.U32(at, &constNameOffset);
    constant_in_t c;
    // Offset 0 is the start of the header, so it is taken as a missing name.
    if (constNameOffset == 0 || !file.Name(constNameOffset, &c.name)) return bad("constant name");
    memcpy(c.literal, data + at + 4, 16);
    constants.push_back(c);
  }
  std::stable_sort(constants.begin(), constants.end(), [](const constant_in_t &a, const constant_in_t &b) {
    return R_HashString(a.name.c_str()) < R_HashString(b.name.c_str());
  });
  const std::string fullSetName = std::string(kPrefixes[type].techset) + techsetName;
  techset_t *set = Material_RegisterTechniqueSet(fullSetName.c_str());
  if (!set) return nullptr;

  m->techniqueSet = set;
  m->raw[MTL_RAW_FLAGS] = data[8];
  m->raw[MTL_RAW_SORT_KEY] = sortKey;
  m->raw[MTL_RAW_ATLAS] = data[10];
  m->raw[MTL_RAW_ATLAS + 1] = data[11];
  // Bits 20 to 24 of the flags hold a surface number, and 0 means none. Flags of 0x00500000 give
  // number 5, which sets bit 4 in the mask (0x10) and makes the layer word 0x20000005.
  const uint32_t surfaceType = (flags >> 20) & 0x1F;
  Raw_Set32(m->raw, MTL_RAW_SURFACE_MASK, surfaceType ? 1u << (surfaceType - 1) : 0);
  Raw_Set32(m->raw, MTL_RAW_LAYER_TYPES, surfaceType | 0x20000000u);
  if (type != 3 && type != 4) m->raw[MTL_RAW_FLAGS] &= ~MTL_FLAG_WORLD;
  // These bits are cleared whatever the file's flag byte says and are set again at the end, once
  // the techniques and pass flags that decide them are known.
  m->raw[MTL_RAW_FLAGS] &= ~(MTL_FLAG_SHADOW_CASTER | MTL_FLAG_EXTRA_CASTER | MTL_FLAG_FROM_FILE_0x100);
  for (const texture_in_t &t : textures) {
    material_texture_t entry{};
    Raw_Set32(entry.raw, 0, R_HashString(t.name.c_str()));
    // Besides the hash, the entry keeps the first and last character of the sampler name. The
    // front and back calls rely on empty names having been refused earlier.
    entry.raw[4] = static_cast<uint8_t>(t.name.front());
    entry.raw[5] = static_cast<uint8_t>(t.name.back());
    entry.raw[6] = t.samplerState;
    entry.raw[7] = t.semantic;
    entry.raw[8] = IsMatureImage(t.imageName.c_str(), t.semantic);
    entry.semantic = t.semantic;
    if (t.semantic == TEXTURE_SEMANTIC_WATER_MAP) {
      // A water texture names a water map, never an image; a definition the map cannot take binds
      // nothing rather than an image read as a water map.
      entry.u.water = Material_BuildWaterImage(lm->name.c_str(), t.waterDef);
      lm->textures.push_back(entry);
      continue;
    }
    entry.u.image = Image_Register(t.imageName.c_str(), t.semantic, imageCategory);
    // Image_Register gives null only for a refused name, so a texture that merely failed to load
    // doesn't end up here.
    if (!entry.u.image) {
      Material_Print(8, "^1ERROR: material '%s' couldn't load image '%s'\n", lm->name.c_str(), t.imageName.c_str());
      return nullptr;
    }
    lm->textures.push_back(entry);
  }
  // Filled with zeros so that a name shorter than 12 characters is padded. A name of 12 or more is
  // cut to 12 and has no terminator. The four floats follow at byte 16.
  lm->constants.assign(constants.size() * MTL_CONSTANT_SIZE, 0);
  for (size_t i = 0; i < constants.size(); ++i) {
    uint8_t *entry = lm->constants.data() + i * MTL_CONSTANT_SIZE;
    Raw_Set32(entry, 0, R_HashString(constants[i].name.c_str()));
    memcpy(entry + 4, constants[i].name.c_str(), std::min<size_t>(12, constants[i].name.size()));
    memcpy(entry + 16, constants[i].literal, 16);
  }
  // Gives the material its name, textures and constants before the state builder receives it. The
  // second call afterwards is needed because the builder fills the state vector, whose address and
  // count are unknown until then.
  lm->Point();
  Material_BuildStateTable(m, stateMapFlags, materialState, &lm->states);
  lm->Point();
  Material_SetLightingClass(m);
  if (!Material_ValidateTechniqueArgs(m)) return nullptr;
  const techset_t *active = set->remappedTechniqueSet ? set->remappedTechniqueSet : set;
  // Both caster flags need a shadow map depth technique in the active set and no polygon offset.
  // Given that, the file's 0x40000 bit turns the normal caster off, while its 0x80000 bit turns
  // the extra caster on.
  const bool casterConditions =
      active->techniques[TECHNIQUE_BUILD_SHADOWMAP_DEPTH] && !(Material_PassFlags(m) & MTL_PASS_POLYGON_OFFSET);
  if (!(flags & 0x40000) && casterConditions) m->raw[MTL_RAW_FLAGS] |= MTL_FLAG_SHADOW_CASTER;
  if ((flags & 0x80000) && casterConditions) m->raw[MTL_RAW_FLAGS] |= MTL_FLAG_EXTRA_CASTER;
  if (flags & 0x100) m->raw[MTL_RAW_FLAGS] |= MTL_FLAG_FROM_FILE_0x100;
  material_registry_t &reg = Registry();
  reg.owned.push_back(std::move(lm));
  // Moving the owning pointer doesn't move the material, so the table pointers set above stay
  // valid.
  return &reg.owned.back()->m;
}

// Names starting with '*' are layered materials and don't come from a single file. For the rest
// the type prefix is dropped from the path but passed on in the name: "wc/brick" reads
// "materials/brick" and is still built as type 4. A missing file whose name starts with '$' is not
// reported.
material_t *Material_LoadFile(const char *name, int imageCategory) {
  if (name[0] == '*') return Material_LoadLayered(name);
  const int type = MaterialType(name);
  char path[300];
  snprintf(path, sizeof(path), "materials/%s", name + strlen(kPrefixes[type].file));
  std::string data;
  if (!R_ReadFile(path, &data)) {
    if (name[0] != '$') Material_Print(8, "^1ERROR: Couldn't find material '%s'\n", name);
    return nullptr;
  }
  if (data.empty()) {
    Material_Print(8, "^1ERROR: material '%s' has zero length\n", name);
    return nullptr;
  }
  return Material_LoadRaw(name, reinterpret_cast<const uint8_t *>(data.data()), data.size(), imageCategory);
}

// Makes the named material equal to the source. For a new name the tables are copied, so the copy
// has its own storage.
material_t *Material_Duplicate(const material_t *source, const char *name) {
  material_registry_t &reg = Registry();
  bool found;
  const int slot = FindSlot(name, &found);
  // A name already in use keeps its address and its name string, so holders of the pointer see the
  // new contents. Its table pointers become those of the source, which must therefore live as long
  // as this material.
  if (found) {
    material_t *existing = reg.hash[slot];
    const char *keep = existing->name;
    *existing = *source;
    existing->name = keep;
    reg.changed = true;
    return existing;
  }
  auto lm = std::make_unique<loose_material_t>();
  lm->m = *source;
  lm->name = name;
  lm->textures.assign(source->textureTable, source->textureTable + source->textureCount);
  lm->constants.assign(source->constantTable, source->constantTable + source->constantCount * MTL_CONSTANT_SIZE);
  const gfx_state_bits_t *states = reinterpret_cast<const gfx_state_bits_t *>(source->stateBitsTable);
  lm->states.assign(states, states + source->stateBitsCount);
  // The struct copy left the pointers on the source's name and tables; this moves them to the
  // copy's own.
  lm->Point();
  material_t *m = &lm->m;
  reg.owned.push_back(std::move(lm));
  AddToRegistry(m, slot);
  return m;
}

material_t *Material_RegisterDefaultCopy(const char *name) {
  material_registry_t &reg = Registry();
  // This also catches a failed load of "$default" itself, which arrives here with no default to
  // copy.
  if (!reg.defaultMaterial) Com_Error(ERR_FATAL, "couldn't load material '$default'");
  Material_Print(8, "^3WARNING: Could not find material '%s'\n", name);
  return Material_Duplicate(reg.defaultMaterial, name);
}

material_t *Material_FindOrLoad(const char *name, int imageCategory) {
  bool found;
  const int slot = FindSlot(name, &found);
  if (found) return Registry().hash[slot];
  material_t *m = Material_LoadFile(name, imageCategory);
  if (!m) return Material_RegisterDefaultCopy(name);
  bool again;
  // Probes again instead of using the first slot, since loading ran in between and whatever it
  // registered could have taken that slot.
  const int freeSlot = FindSlot(name, &again);
  AddToRegistry(m, freeSlot);
  // Has to be set as soon as the default is registered, because later names that fail to load are
  // copied from it.
  if (!strcmp(name, "$default")) Registry().defaultMaterial = m;
  return m;
}

// An empty name means the default material. With loose files that is null until "$default" has
// been registered.
material_t *Material_Register(const char *name, int imageCategory) {
  material_registry_t &reg = Registry();
  if (!name[0])
    return FastFiles() ? DB_FindXAssetHeader(ASSET_TYPE_MATERIAL, "$default", true, -1).material : reg.defaultMaterial;
  if (FastFiles()) return DB_FindXAssetHeader(ASSET_TYPE_MATERIAL, name, true, -1).material;
  return Material_FindOrLoad(name, imageCategory);
}

void Material_RegisterBuiltins() {
  for (const char *name : materialBuiltinNames) {
    // Relies on "$default" being the first name in the table: each later built-in may need it as
    // its fallback.
    if (!FastFiles() && strcmp(name, "$default") && !Registry().defaultMaterial)
      Com_Error(ERR_FATAL, "Could not find material '%s'", "$default");
    material_t *m = Material_Register(name, 0);
    bool found;
    FindSlot(name, &found);
    if (!m || (!FastFiles() && !strcmp(name, "$default") && !Registry().defaultMaterial))
      Com_Error(ERR_FATAL, "Could not find material '%s'", name);
  }
}

// Frees the loose materials, so pointers to them held elsewhere are dead afterwards. The hash, the
// list, the default and the sorted table are emptied as well, so that lookups can't return freed
// memory. Image records and their textures are left alone.
void Material_Shutdown() {
  material_registry_t &reg = Registry();
  Material_ResetShaderTables();
  std::fill(std::begin(reg.hash), std::end(reg.hash), nullptr);
  std::fill(std::begin(reg.list), std::end(reg.list), nullptr);
  reg.count = 0;
  reg.defaultMaterial = nullptr;
  reg.owned.clear();
  Material_SetSortedMaterials(nullptr, 0);
  Material_ResetLayered();
}

// Walks the hash table, so the order follows the slots and not registration. The callback
// shouldn't register materials, as a new one may or may not be visited depending on its slot.
void Material_ForEachLooseMaterial(const std::function<void(material_t *)> &callback) {
  for (material_t *m : Registry().hash)
    if (m) callback(m);
}

void Material_EnumAll(gfx_enum_callback_t callback, void *userData) {
  Material_ForEachLooseMaterial([&](material_t *m) { callback(m, userData); });
}

// Drops only the texture pointers; nothing is released here. The records keep their addresses, so
// materials stay valid, and the next Image_Register of a name loads its texture again.
void Image_DetachMaterialImages() {
  for (auto &entry : Registry().images) entry.second->texture = nullptr;
}

void Image_EnumAll(gfx_enum_callback_t callback, void *userData) {
  for (auto &entry : Registry().images) callback(entry.second.get(), userData);
}

// Returns the number of distinct images handled.
int Material_ReloadTextures(material_t *m) {
  // Each distinct image once: repeatedly the highest address below the one handled last.
  int reloaded = 0;
  const image_t *last = nullptr;
  for (;;) {
    const image_t *next = nullptr;
    for (int i = 0; i < m->textureCount; ++i) {
      const material_texture_t &t = m->textureTable[i];
      if (t.semantic == TEXTURE_SEMANTIC_WATER_MAP || !t.u.image) continue;
      // Picks the highest address still below the last one. Images at 30, 10, 30 and 20 are taken
      // as 30, 20, 10, so the repeated one is reloaded once and the result is 3.
      if ((!last || t.u.image < last) && (!next || t.u.image > next)) next = t.u.image;
    }
    if (!next) return reloaded;
    if (gfx_image_t *image = Image_FromRecord(next)) Image_Reload(image);
    else if (!Image_Register(next->name, 0, 0)) Com_Error(ERR_DROP, "failed to load image '%s'", next->name);
    ++reloaded;
    last = next;
  }
}

void R_ReloadMaterialTexturesCommand() {
  if (Cmd_Argc() != 2) {
    Material_Print(8, "Usage: reloadmaterialtextures <materialname>\n");
    return;
  }
  material_t *m = Material_Find(Cmd_GetArg(1));
  if (!m) {
    Material_Print(8, "ReloadMaterialTextures: Material '%s' is not currently loaded.\n", Cmd_GetArg(1));
    return;
  }
  Material_ReloadTextures(m);
}

void R_StartMaterialSystem() {
  // With fast files the built-ins come with the graphics zones, registered once those are loaded.
  if (FastFiles()) return;
  // Places outside the renderer that still hold one of the loose materials this frees (a listen
  // server's models, kept over a restart) get it registered again. Only pointers the registry
  // holds now are read: a place left over from an earlier shutdown names nothing live.
  struct kept_t {
    // The name is copied because the material it belongs to is freed before the slot is filled
    // again.
    material_t **slot;
    int imageTrack;
    std::string name;
  };
  struct walk_t {
    std::unordered_set<const material_t *> live;
    std::vector<kept_t> kept;
  } walk;
  if (gfx_hooks.looseMaterialSlots) {
    // Collected before the shutdown, while the registry still knows which addresses are live.
    Material_ForEachLooseMaterial([&](material_t *m) { walk.live.insert(m); });
    gfx_hooks.looseMaterialSlots(
        [](material_t **slot, int imageTrack, void *ctx) {
          walk_t &w = *static_cast<walk_t *>(ctx);
          // Membership is tested before the name is read, so a stale pointer is compared but never
          // followed.
          if (*slot && w.live.count(*slot) && (*slot)->name) w.kept.push_back({slot, imageTrack, (*slot)->name});
        },
        &walk);
  }
  // The raw shader-loading state starts over, and the library of included files is read.
  Material_Shutdown();
  Material_PreloadShaderLibrary();
  Material_RegisterBuiltins();
  // Runs last, after the built-ins, so that a material whose file is gone can still become a
  // default copy. The slot then gets the new address in place of the freed one.
  for (const kept_t &k : walk.kept) *k.slot = Material_Register(k.name.c_str(), k.imageTrack);
}

void R_InitTerrainScorchImages() {
  std::fill(std::begin(rgScorchImages), std::end(rgScorchImages), nullptr);
  const material_t *def = Material_Register("terrain_scorch_default", 0);
  // The first entry of the texture table is the one with the lowest name hash, as loading sorts
  // the table.
  image_t *defaultImage = def && def->textureCount ? def->textureTable[0].u.image : nullptr;
  rgScorchImages[0] = defaultImage;
  for (int t = 1; t < R_SCORCH_IMAGE_COUNT; ++t) {
    const material_t *m = Material_Register(scorchMaterialNames[t - 1], 0);
    image_t *image = m && m->textureCount ? m->textureTable[0].u.image : nullptr;
    // A material whose file is missing is a copy of "$default", so an image named "default" is
    // treated as no scorch of its own and replaced by the default scorch. The slot stays null when
    // that one is missing too.
    rgScorchImages[t] = image && image->name && strcmp(image->name, "default") ? image : defaultImage;
  }
}
