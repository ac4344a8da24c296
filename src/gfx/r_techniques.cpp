// Technique sets (".techset") and techniques (".tech"): the loose registries, the two parsers with
// their messages, and the vertex declarations of the passes.
#include <memory>
#include <set>

#include "gfx/gfx_public.h"
#include "gfx/r_material.h"
#include "universal/universal_public.h"

namespace {
// Each slot count must stay a power of two: the probes wrap with "& (count - 1)", which reaches
// every slot only then.
constexpr int TECHSET_HASH_SLOTS = 4096;
constexpr int TECHNIQUE_HASH_SLOTS = 16384;
constexpr int VERTEX_DECL_SLOTS = 64;

// set.name points into the name held here, so the object stays on the heap at one address from
// load to reset. The registry moves only the owning pointer.
struct loose_techset_t {
  techset_t set;
  std::string name;
};

// Sets are owned by techsets, techniques by parsed; the pointers in techniques and loose, and
// those inside each set, only borrow. Techniques have one table per renderer path, as the same
// .tech file is parsed with different shaders for each. decls is stored in place, so a pass can
// keep a plain pointer to its entry.
struct technique_registry_t {
  std::unique_ptr<loose_techset_t> techsets[TECHSET_HASH_SLOTS];
  loose_technique_t *techniques[2][TECHNIQUE_HASH_SLOTS] = {};
  std::vector<std::unique_ptr<loose_technique_t>> parsed;  // every technique parsed, registered or not
  int techniqueCount = 0;
  int techsetCount = 0;
  material_vertex_decl_t decls[VERTEX_DECL_SLOTS] = {};
  int declCount = 0;
  // Membership tells a technique parsed here, which sits inside a loose_technique_t, from one that
  // came from elsewhere. Only members may be cast back to the larger type.
  std::set<const material_technique_t *> loose;
  // Up while a set's variants are being loaded, so that a variant does not start loading its own.
  bool loadingVariants = false;
};
// Created on first use and never destroyed, so no destructor at exit can pull techniques from
// under code that still points at them.
technique_registry_t &Registry() {
  static technique_registry_t *registry = new technique_registry_t;  // lives as long as the process
  return *registry;
}

// A parse session with the loaders' error prefix, ended however the parse ends.
struct ParseSession {
  ParseSession(const char *name, bool keepQuotes) {
    Com_BeginParseSession(name);
    Com_SetScriptPrefixes("^1ERROR: ", "^1ERROR: ");
    Com_SetKeepStringQuotes(keepQuotes);
    Com_SetSpaceDelimited(false);
  }
  ~ParseSession() {
    // The index test keeps the destructor from ending a session that is already gone, for instance
    // when the parse state was reset while an error was on its way out.
    if (Com_GetParseThreadInfo()->sessionIndex > 0) Com_EndParseSession();
  }
  ParseSession(const ParseSession &) = delete;
  ParseSession &operator=(const ParseSession &) = delete;
};

// Picks the technique table and the shader set. A missing variable counts as path 1; only a
// present variable with the value 0 gives path 0.
int RendererPath() {
  const dvar_t *inUse = Dvar_FindVar("r_rendererInUse");
  return inUse && inUse->current.integer == 0 ? 0 : 1;
}

bool FastFiles() { return useFastFile && useFastFile->current.enabled; }

// ---- Vertex mappings ----
const char *const kDestNames[] = {"position",    "normal",      "color[0]",    "color[1]",    "depth",
                                  "texcoord[0]", "texcoord[1]", "texcoord[2]", "texcoord[3]", "texcoord[4]",
                                  "texcoord[5]", "texcoord[6]", "texcoord[7]", "blendweight"};
constexpr int VERTEX_DEST_COUNT = 14;

// "[" n "]" after a stream name; false (printed) when malformed or outside 0..max.
bool ParseIndex(const char **text, int max, int *index) {
  if (!Material_ExpectToken(text, "[")) return false;
  *index = atoi(Com_Parse(text));
  if (!Material_ExpectToken(text, "]")) return false;
  // The index is checked after "]" has been read, so a malformed bracket is reported as such
  // before any range message. A token that is not a number reads as 0 through atoi and passes.
  if (*index < 0 || *index > max) {
    Material_ParseWarning("index '%i' is not in the range [0, %i]\n", *index, max);
    return false;
  }
  return true;
}

// Returns -2 for a refusal already printed, -1 for an unknown name.
int ParseDest(const char **text, const char *name) {
  int index;
  if (!strcmp(name, "position")) return 0;
  if (!strcmp(name, "normal")) return 1;
  if (!strcmp(name, "color")) return ParseIndex(text, 1, &index) ? 2 + index : -2;
  if (!strcmp(name, "depth")) return 4;
  if (!strcmp(name, "texcoord")) return ParseIndex(text, 7, &index) ? 5 + index : -2;
  if (!strcmp(name, "blendweight")) return 13;
  return -1;
}
// The results are the bit numbers of kFormatSources. The texcoord sources are not contiguous:
// texcoord[0] is 2, while texcoord[1] is 4 + 1 = 5 and texcoord[2] is 6, since normal and tangent
// take 3 and 4. Negative results mean the same as in ParseDest.
int ParseSource(const char **text, const char *name) {
  int index;
  if (!strcmp(name, "position")) return 0;
  if (!strcmp(name, "color")) return 1;
  if (!strcmp(name, "texcoord")) {
    if (!ParseIndex(text, 2, &index)) return -2;
    return index == 0 ? 2 : 4 + index;
  }
  if (!strcmp(name, "normal")) return 3;
  if (!strcmp(name, "tangent")) return 4;
  if (!strcmp(name, "normalTransform")) return ParseIndex(text, 1, &index) ? 7 + index : -2;
  if (!strcmp(name, "blendweight")) return 9;
  return -1;
}

// Which sources each vertex format carries (bit per source: 0 position ... 9 blendweight).
const uint16_t kFormatSources[MATERIAL_VERTEX_FORMAT_COUNT] = {0x00F, 0x01F, 0x21F, 0x23F, 0x2BF, 0x23F,
                                                               0x2BF, 0x3BF, 0x27F, 0x2FF, 0x3FF, 0x27F,
                                                               0x2FF, 0x3FF, 0x005, 0x03F, 0x0AF};

// Reads "vertex.<dest> = code.<source>;" statements until one starts with another word, then
// insists that the mappings cover the vertex shader's inputs exactly: none unused, none twice,
// none missing. A source may feed several destinations. On false, out can hold part of the list.
bool ParseVertexMappings(const char **text, const loose_shader_t *vs, std::vector<material_vertex_mapping_t> *out) {
  bool used[VERTEX_DEST_COUNT] = {};
  for (;;) {
    parse_state_t state;
    // The first token that is not "vertex" belongs to the pass, so it is put back for LoadPass to
    // read.
    Com_ParseSaveState(&state, text);
    if (strcmp(Com_Parse(text), "vertex")) {
      Com_ParseRestoreState(&state, text);
      break;
    }
    if (!Material_ExpectToken(text, ".")) return false;
    // Copied into a string because ParseDest may parse an index before the name is needed for the
    // warning.
    const std::string destName = Com_Parse(text);
    const int dest = ParseDest(text, destName.c_str());
    if (dest == -2) return false;
    if (dest < 0) {
      Material_ParseWarning("unknown stream destination '%s'\n", destName.c_str());
      return false;
    }
    if (std::find(vs->inputs.begin(), vs->inputs.end(), dest) == vs->inputs.end()) {
      Material_ParseWarning("vertex shader doesn't use input '%s'.\n", kDestNames[dest]);
      return false;
    }
    if (used[dest]) {
      Material_ParseWarning("vertex input '%s' specified more than once.\n", kDestNames[dest]);
      return false;
    }
    if (!Material_ExpectToken(text, "=") || !Material_ExpectToken(text, "code") || !Material_ExpectToken(text, "."))
      return false;
    const std::string sourceName = Com_Parse(text);
    const int source = ParseSource(text, sourceName.c_str());
    if (source == -2) return false;
    if (source < 0) {
      Material_ParseWarning("unknown stream source '%s'\n", sourceName.c_str());
      return false;
    }
    if (!Material_ExpectToken(text, ";")) return false;
    if (out->size() == MATERIAL_MAX_VERTEX_MAPPINGS) {
      Material_ParseWarning("More than %i vertex mappings\n", MATERIAL_MAX_VERTEX_MAPPINGS);
      return false;
    }
    used[dest] = true;
    out->push_back({static_cast<uint8_t>(source), static_cast<uint8_t>(dest)});
  }
  bool ok = true;
  // Goes through all inputs before failing, so one run reports each missing mapping.
  for (int input : vs->inputs) {
    if (!used[input]) {
      Material_ParseWarning("vertex input '%s' is not specified.\n", kDestNames[input]);
      ok = false;
    }
  }
  // Sorting gives the same byte sequence whatever order the file used.
  // Material_FindOrCreateVertexDecl compares bytes, so without it two passes with equal mappings
  // in another order would take two declarations.
  std::sort(out->begin(), out->end(), [](const material_vertex_mapping_t &a, const material_vertex_mapping_t &b) {
    return a.source != b.source ? a.source < b.source : a.dest < b.dest;
  });
  return ok;
}

// The two colors (2 and 3) stand in for each other: a pixel shader reading color[1] is satisfied
// by a vertex shader that writes only color[0]. Other inputs need the same number.
bool OutputMatches(const std::vector<int> &outputs, int input) {
  for (int out : outputs)
    if (out == input || ((input == 2 || input == 3) && (out == 2 || out == 3))) return true;
  return false;
}

// One pass (the cursor stands after its "{"); false when the pass fails.
bool LoadPass(int rendererPath, const char **text, loose_technique_t *tech, int passIndex) {
  material_pass_t *pass = &tech->passes[passIndex];
  std::vector<material_shader_argument_t> &args = tech->args[passIndex];
  if (!Material_ExpectToken(text, "stateMap")) return false;
  const std::string mapName = Com_Parse(text);
  if (mapName.empty() || mapName == ";") {
    Material_ParseWarning("missing stateMap filename\n");
    return false;
  }
  if (!Material_ExpectToken(text, ";")) return false;
  // Stored beside the technique rather than in the pass; Technique_StateMaps hands this array out.
  tech->stateMaps[passIndex] = Material_RegisterStateMap(mapName.c_str());
  if (!tech->stateMaps[passIndex]) return false;

  material_shader_t *shaders[2] = {};
  for (int stage = 0; stage < 2; ++stage) {
    if (!Material_ExpectToken(text, stage == 0 ? "vertexShader" : "pixelShader")) return false;
    const float versionNumber = Com_ParseFloat(text);
    // The file's number can be any float: held at the int range's ends.
    const int version = TruncToIntClamped(versionNumber * 10.0f + 0.5f);
    const std::string shaderName = Com_Parse(text);
    shaders[stage] = stage == 0 ? Material_RegisterVertexShader(rendererPath, shaderName.c_str(), version)
                                : Material_RegisterPixelShader(rendererPath, shaderName.c_str(), version);
    if (!shaders[stage]) return false;
    // Both stages append to the same list, so the vertex stage's own arguments are seen by the
    // growth of the list. A pixel shader may add none.
    const size_t before = args.size();
    if (!Material_ParseShaderArgs(text, tech->name.c_str(), LooseShader(shaders[stage]), &args, &tech->technique.flags))
      return false;
    if (stage == 0 && args.size() == before) {
      Material_ParseWarning("material has no vertex arguments; it should at least have a transform matrix.\n");
      return false;
    }
  }
  pass->vertexShader = shaders[0];
  pass->pixelShader = shaders[1];
  // Grouping needs the arguments of both stages, so it waits until the loop is over. The data
  // pointer is taken last, since appending to the vector could move its storage.
  Material_GroupPassArgs(&args, pass);
  pass->args = args.data();

  const loose_shader_t *vs = LooseShader(shaders[0]);
  const loose_shader_t *ps = LooseShader(shaders[1]);
  // Checked before the mappings, so a mismatched shader pair is refused without adding a vertex
  // declaration to the registry.
  for (int input : ps->inputs) {
    if (!OutputMatches(vs->outputs, input)) {
      Material_ParseWarning("Pixel shader input '%s' doesn't have a corresponding vertex shader output.\n",
                            input < VERTEX_DEST_COUNT ? kDestNames[input] : "?");
      return false;
    }
  }
  std::vector<material_vertex_mapping_t> mappings;
  if (!ParseVertexMappings(text, vs, &mappings)) return false;
  pass->vertexDecl = Material_FindOrCreateVertexDecl(mappings.data(), static_cast<int>(mappings.size()));
  const dvar_t *loadForRenderer = Dvar_FindVar("r_loadForRenderer");
  // raw[2] is nonzero once a declaration has its device objects. Declarations are shared between
  // passes, so one that an earlier pass completed is left alone. A missing r_loadForRenderer
  // counts as enabled.
  if (!pass->vertexDecl->raw[2] && (!loadForRenderer || loadForRenderer->current.enabled))
    Material_CreateVertexDeclaration(pass);
  if (VertexDecl_HasOptionalSource(pass->vertexDecl)) tech->technique.flags |= TECH_FLAG_OPTIONAL_SOURCE;

  parse_state_t state;
  Com_ParseSaveState(&state, text);
  const std::string next = Com_Parse(text);
  // These trailing blocks are read over without effect. A declTypes block ends at its first "}",
  // which therefore does not close the pass, and a vertexDef may follow it. Any other token is put
  // back so that the pass's own "}" can be checked.
  if (next == "declTypes") {
    while (*text && **text) {
      const char *token = Com_Parse(text);
      if (!strcmp(token, "}") || !*token) break;
    }
    Com_ParseSaveState(&state, text);
    const std::string after = Com_Parse(text);
    if (after != "vertexDef") Com_ParseRestoreState(&state, text);
    else
      while (*text && **text && strcmp(Com_Parse(text), ";")) {}
  } else if (next == "vertexDef") {
    // Skipped only where it stands as the next statement, up to its ";".
    while (*text && **text) {
      const char *token = Com_Parse(text);
      if (!strcmp(token, ";") || !*token) break;
    }
  } else {
    Com_ParseRestoreState(&state, text);
  }
  return Material_ExpectToken(text, "}");
}

int TechsetSlot(const char *name) {
  return static_cast<int>(Material_HashSigned(name) & 0xFFFF) & (TECHSET_HASH_SLOTS - 1);
}
int TechniqueSlot(const char *name) {
  return static_cast<int>(Material_HashSigned(name) & 0xFFFF) & (TECHNIQUE_HASH_SLOTS - 1);
}

// Reads, parses and registers one set without looking for an existing entry, so the caller must
// have searched first. The set enters the table only after a good parse; a failed one is freed and
// leaves no entry. make_unique zeroes the record, so technique types the file does not name stay
// null.
techset_t *LoadTechniqueSet(const char *name) {
  char path[256];
  snprintf(path, sizeof(path), "techsets/%s.techset", name);
  std::string text;
  if (!R_ReadFile(path, &text)) {
    Material_Print(8, "^1ERROR: Couldn't open techniqueSet '%s'\n", path);
    return nullptr;
  }
  auto set = std::make_unique<loose_techset_t>();
  set->name = name;
  set->set.name = set->name.c_str();
  set->set.worldVertFormat = 0;
  // A set stands for itself until something remaps it, so readers can follow this pointer without
  // a null test.
  set->set.remappedTechniqueSet = &set->set;
  Material_SetTechniquesChanged();
  if (!Material_ParseTechniqueSet(path, text.c_str(), &set->set)) return nullptr;
  techset_t *result = &set->set;
  technique_registry_t &reg = Registry();
  // With every slot taken the search for a free one below never ended.
  if (reg.techsetCount >= TECHSET_HASH_SLOTS)
    Com_Error(ERR_DROP, "More than %i technique sets in use", TECHSET_HASH_SLOTS);
  int slot = TechsetSlot(name);
  while (reg.techsets[slot]) slot = (slot + 1) & (TECHSET_HASH_SLOTS - 1);
  reg.techsets[slot] = std::move(set);
  ++reg.techsetCount;
  return result;
}
}  // namespace

// Compares the label with its quotes on: for a label of three letters the quotes must be at 0 and
// 4 and the end at 5. This keeps a label from matching a longer one that starts with it.
// TECHNIQUE_COUNT means no match.
int Material_TechniqueTypeForName(const char *quotedLabel) {
  for (int t = 0; t < TECHNIQUE_COUNT; ++t) {
    const size_t length = strlen(techniqueTypeRows[t].label);
    if (quotedLabel[0] == '"' && !strncmp(quotedLabel + 1, techniqueTypeRows[t].label, length) &&
        quotedLabel[length + 1] == '"' && !quotedLabel[length + 2])
      return t;
  }
  return TECHNIQUE_COUNT;
}

// Labels pile up in pending until a technique name arrives, which is then stored under each of
// them: "a": "b": tech; fills two types. If a label is repeated later in the file, the later
// technique wins. A failure leaves the set partly filled, to be thrown away by the caller.
bool Material_ParseTechniqueSet(const char *fileName, const char *text, techset_t *set) {
  // Quotes are kept because a leading quote is what tells a label from a technique name.
  // Registering a technique opens a session of its own inside this one, and the scoped objects
  // close them in reverse order.
  ParseSession session(fileName, true);
  const int path = RendererPath();
  const char *cursor = text;
  int pending[TECHNIQUE_COUNT];
  int pendingCount = 0;
  bool wanted = false;
  for (;;) {
    const std::string token = Com_Parse(&cursor);
    if (token.empty() && !cursor) break;
    if (token.empty()) break;
    if (token[0] == '"') {
      if (pendingCount == TECHNIQUE_COUNT) {
        Material_ParseWarning("Too many labels in technique set\n");
        return false;
      }
      const int type = Material_TechniqueTypeForName(token.c_str());
      if (type == TECHNIQUE_COUNT) {
        Material_ParseWarning("Unknown technique type '%s'\n", token.c_str());
        return false;
      }
      pending[pendingCount++] = type;
      if (techniqueTypeRows[type].loaded) wanted = true;
      if (!Material_ExpectToken(&cursor, ":")) return false;
      continue;
    }
    if (pendingCount == 0) {
      Material_ParseWarning("Unknown technique type '%s'\n", token.c_str());
      return false;
    }
    // A technique is opened only if at least one of its labels is a loaded type; otherwise the
    // name is skipped and its file need not even exist.
    if (wanted) {
      material_technique_t *technique = Material_RegisterTechnique(path, token.c_str());
      if (!technique) {
        Material_ParseWarning("Couldn't register technique '%s'\n", token.c_str());
        return false;
      }
      for (int i = 0; i < pendingCount; ++i)
        if (techniqueTypeRows[pending[i]].loaded) set->techniques[pending[i]] = technique;
    }
    pendingCount = 0;
    wanted = false;
    if (!Material_ExpectToken(&cursor, ";")) return false;
  }
  return true;
}

// Builds a technique from text and keeps it in parsed, but does not enter it in the lookup table;
// Material_RegisterTechnique does that. On failure nothing is kept, though shaders, state maps and
// vertex declarations registered along the way remain.
material_technique_t *Material_ParseTechnique(int rendererPath, const char *name, const char *text) {
  char path[256];
  snprintf(path, sizeof(path), "techniques/%s.tech", name);
  ParseSession session(path, false);
  auto tech = std::make_unique<loose_technique_t>();
  tech->name = name;
  tech->technique.name = tech->name.c_str();
  tech->technique.passes = tech->passes;
  if (!strcmp(name, "zprepass")) tech->technique.flags |= TECH_FLAG_ZPREPASS;
  const char *cursor = text;
  int passCount = 0;
  // Reading stops at the end of the text or after MATERIAL_MAX_PASSES passes; the bound keeps
  // passCount a valid index for LoadPass.
  while (passCount < MATERIAL_MAX_PASSES) {
    const std::string token = Com_Parse(&cursor);
    if (token.empty()) break;
    if (token != "{") {
      Material_ParseWarning("expected '{' but found '%s'\n", token.c_str());
      return nullptr;
    }
    if (!LoadPass(rendererPath, &cursor, tech.get(), passCount)) {
      Material_ParseWarning("Error loading pass for dx9 technique '%s'\n", name);
      return nullptr;
    }
    ++passCount;
  }
  if (passCount == 0) {
    Material_ParseWarning(
        "Technique '%s' has no passes.  The technique should be left blank in the techniqueset instead.\n", name);
    return nullptr;
  }
  tech->technique.passCount = static_cast<uint16_t>(passCount);
  for (int p = 0; p < passCount; ++p) tech->passes[p].args = tech->args[p].data();
  material_technique_t *result = &tech->technique;
  technique_registry_t &reg = Registry();
  reg.loose.insert(result);
  // Only the owning pointer moves, so result, the passes and the argument pointers stay valid.
  reg.parsed.push_back(std::move(tech));
  return result;
}

material_technique_t *Material_RegisterTechnique(int rendererPath, const char *name) {
  technique_registry_t &reg = Registry();
  auto &table = reg.techniques[rendererPath ? 1 : 0];
  int slot = TechniqueSlot(name);
  // Ends only at an empty slot, which the limit below guarantees. The slot found stays free during
  // the parse, as parsing a technique registers no other technique.
  while (table[slot]) {
    if (!strcasecmp(table[slot]->name.c_str(), name)) return &table[slot]->technique;
    slot = (slot + 1) & (TECHNIQUE_HASH_SLOTS - 1);
  }
  char path[256];
  snprintf(path, sizeof(path), "techniques/%s.tech", name);
  std::string text;
  if (!R_ReadFile(path, &text)) {
    Material_ParseWarning("Couldn't open technique '%s'\n", path);
    return nullptr;
  }
  material_technique_t *technique = Material_ParseTechnique(rendererPath, name, text.c_str());
  if (!technique) return nullptr;
  // The count covers both tables and stops at 16,383, so neither table can lose its last empty
  // slot.
  if (reg.techniqueCount + 1 >= TECHNIQUE_HASH_SLOTS)
    Com_Error(ERR_DROP, "More than %i techniques in use", TECHNIQUE_HASH_SLOTS - 1);
  ++reg.techniqueCount;
  // The cast holds only while technique is the first member of loose_technique_t.
  // Technique_StateMaps depends on the same layout.
  table[slot] = reinterpret_cast<loose_technique_t *>(technique);
  return technique;
}

int Material_TechniqueCount() { return Registry().techniqueCount; }

const statemap_t *const *Technique_StateMaps(const material_technique_t *technique) {
  const technique_registry_t &reg = Registry();
  // The pointer is only compared here, so any technique, or null, may be passed; those not parsed
  // by this registry give null.
  if (!reg.loose.count(technique)) return nullptr;
  return reinterpret_cast<const loose_technique_t *>(technique)->stateMaps;
}

techset_t *Material_FindTechniqueSet(const char *name) {
  technique_registry_t &reg = Registry();
  int slot = TechsetSlot(name);
  // The probe count is needed because the set table may fill completely, leaving no empty slot to
  // stop at.
  for (int probe = 0; probe < TECHSET_HASH_SLOTS && reg.techsets[slot]; ++probe) {
    if (!strcasecmp(reg.techsets[slot]->name.c_str(), name)) return &reg.techsets[slot]->set;
    slot = (slot + 1) & (TECHSET_HASH_SLOTS - 1);
  }
  return nullptr;
}

// With fast files the asset database answers, and a default asset counts as not found. Otherwise a
// known set is returned at once and a new one is loaded together with its variants. A variant that
// fails to load does not fail the set asked for.
techset_t *Material_RegisterTechniqueSet(const char *name) {
  if (FastFiles()) {
    if (DB_IsXAssetDefault(ASSET_TYPE_TECHSET, name)) return nullptr;
    return DB_FindXAssetHeader(ASSET_TYPE_TECHSET, name, true, -1).techset;
  }
  if (techset_t *found = Material_FindTechniqueSet(name)) return found;
  techset_t *set = LoadTechniqueSet(name);
  if (!set) return nullptr;
  technique_registry_t &reg = Registry();
  const dvar_t *probes = Dvar_FindVar("r_reflectionProbeGenerate");
  if (!reg.loadingVariants && !(probes && probes->current.enabled)) {
    // The calls below re-enter this function; with the flag up they load the variant alone, which
    // keeps the recursion one level deep.
    reg.loadingVariants = true;
    try {
      for (const std::string &variant : Material_TechniqueSetVariantNames(name))
        if (variant != name) Material_RegisterTechniqueSet(variant.c_str());
    } catch (...) {
      // Left up after an exception, the flag would make later sets load without their variants.
      reg.loadingVariants = false;
      throw;
    }
    reg.loadingVariants = false;
  }
  return set;
}

void Material_ForEachLooseTechniqueSet(const std::function<void(techset_t *)> &callback) {
  for (auto &slot : Registry().techsets)
    if (slot) callback(&slot->set);
}

void Techset_EnumAll(gfx_enum_callback_t callback, void *userData) {
  Material_ForEachLooseTechniqueSet([&](techset_t *set) { callback(set, userData); });
}

// Weights each byte by its position, so order counts. The mappings {0,0} and {1,2} give 121 * 1 +
// 122 * 2 = 365, kept to eight bits as 109, and the lookup starts at slot 109 & 63 = 45.
uint8_t Material_VertexDeclChecksum(const material_vertex_mapping_t *mappings, int count) {
  uint32_t sum = 0;
  const uint8_t *bytes = reinterpret_cast<const uint8_t *>(mappings);
  for (int k = 0; k < 2 * count; ++k) sum += (119u + k) * bytes[k];
  return static_cast<uint8_t>(sum);
}

// Layout of raw: 0 the mapping count, 1 set if a source is above 4, 2 device objects made, 3 slot
// in use, from 4 the source and destination pairs. An existing match is returned even at the
// limit. MATERIAL_MAX_VERTEX_DECLS must not exceed the 64 slots, or a full table would have an
// entry overwritten.
material_vertex_decl_t *Material_FindOrCreateVertexDecl(const material_vertex_mapping_t *mappings, int count) {
  technique_registry_t &reg = Registry();
  int slot = Material_VertexDeclChecksum(mappings, count) & (VERTEX_DECL_SLOTS - 1);
  for (int probe = 0; probe < VERTEX_DECL_SLOTS; ++probe, slot = (slot + 1) & (VERTEX_DECL_SLOTS - 1)) {
    material_vertex_decl_t &decl = reg.decls[slot];
    if (!decl.raw[3]) break;
    if (decl.raw[0] == count && !memcmp(decl.raw + 4, mappings, 2 * count)) return &decl;
  }
  if (reg.declCount == MATERIAL_MAX_VERTEX_DECLS)
    Com_Error(ERR_DROP, "More than %i vertex declarations in use", MATERIAL_MAX_VERTEX_DECLS);
  material_vertex_decl_t &decl = reg.decls[slot];
  memset(&decl, 0, sizeof(decl));
  decl.raw[0] = static_cast<uint8_t>(count);
  for (int i = 0; i < count; ++i)
    if (mappings[i].source > 4) decl.raw[1] = 1;
  memcpy(decl.raw + 4, mappings, 2 * count);
  decl.raw[3] = 1;  // slot in use (a declaration of no mappings is a real one too)
  ++reg.declCount;
  return &decl;
}

int Material_VertexDeclCount() { return Registry().declCount; }

bool Material_VertexFormatHasSources(const material_vertex_decl_t *decl, int format) {
  for (int i = 0; i < VertexDecl_MappingCount(decl); ++i) {
    // A zone's source byte past the sixteen bits of the table is one no format carries.
    const int source = decl->raw[4 + 2 * i];
    // Format 14 has the mask 0x005, bits 0 and 2, so it serves position and texcoord[0] but fails
    // a declaration that also reads color, bit 1. A declaration without mappings suits each
    // format.
    if (source >= 16 || !(kFormatSources[format] >> source & 1)) return false;
  }
  return true;
}

// Sets go first because they point at the techniques freed below. With fast files the techniques
// and declarations are kept. Otherwise, technique pointers held elsewhere are dead after this
// call.
void Material_ResetTechniqueTables() {
  technique_registry_t &reg = Registry();
  for (auto &slot : reg.techsets) slot.reset();
  reg.techsetCount = 0;
  if (!FastFiles()) {
    for (auto &table : reg.techniques)
      for (auto &slot : table) slot = nullptr;
    reg.loose.clear();
    reg.parsed.clear();
    reg.techniqueCount = 0;
    memset(reg.decls, 0, sizeof(reg.decls));
    reg.declCount = 0;
  }
}

void Material_ReleaseTechniqueSetResources(techset_t *set) {
  TechsetReleaseShaders(set);
  for (material_technique_t *t : set->techniques) {
    if (!t) continue;
    for (int p = 0; p < t->passCount; ++p) {
      material_vertex_decl_t *decl = t->passes[p].vertexDecl;
      // Passes and sets share declarations, so one already released through another pass is
      // skipped. The entry and its mappings stay registered; only the device side is forgotten,
      // which lets the recreate step rebuild it in place.
      if (!decl || !decl->raw[2]) continue;
      for (void *&slot : decl->declarations) slot = nullptr;
      decl->raw[2] = 0;
    }
  }
}

// Counterpart of the release: it makes only what is absent, judged by a null prog or a zero
// raw[2], so objects that still exist are not made twice.
void Material_RecreateTechniqueSetResources(techset_t *set) {
  for (material_technique_t *t : set->techniques) {
    if (!t) continue;
    for (int p = 0; p < t->passCount; ++p) {
      material_pass_t &pass = t->passes[p];
      if (pass.vertexShader && !pass.vertexShader->prog) Material_CreateVertexShader(pass.vertexShader);
      if (pass.pixelShader && !pass.pixelShader->prog) Material_CreatePixelShader(pass.pixelShader);
      if (pass.vertexDecl && !pass.vertexDecl->raw[2]) Material_CreateVertexDeclaration(&pass);
    }
  }
}

namespace {
// Every technique set of the program: the zones' with fast files, else the loose registry's.
void ForEachTechniqueSet(std::function<void(techset_t *)> callback) {
  if (FastFiles()) {
    // The enumeration takes a plain function pointer, so the lambda captures nothing and gets the
    // callback's address through data. The by-value parameter lives until the call returns.
    DB_EnumXAssets(
        ASSET_TYPE_TECHSET,
        [](xasset_header_t header, void *data) {
          (*static_cast<std::function<void(techset_t *)> *>(data))(header.techset);
        },
        &callback, true);
    return;
  }
  Material_ForEachLooseTechniqueSet(callback);
}
}  // namespace

void Material_ReleaseAllTechniqueSets() { ForEachTechniqueSet(Material_ReleaseTechniqueSetResources); }
void Material_RecreateAllTechniqueSets() { ForEachTechniqueSet(Material_RecreateTechniqueSetResources); }
