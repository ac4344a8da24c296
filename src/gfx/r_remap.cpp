// Technique-set remap by renderer settings, layered technique-set and material names, and the
// order of materials by their passes' stable pixel constants.
#include "gfx/gfx_device.h"
#include "gfx/gfx_public.h"
#include "gfx/r_material.h"

namespace {
// Rewrites technique-set names for the current renderer settings and points each set at the set of
// the rewritten name. Material_RemapTechniqueSets drives this: it reads the feature mask and the
// shadow kind, returns early when neither they nor the changed flag moved, and otherwise walks the
// loaded sets. Names are cut into tokens, and a table row decides whether a token stays, goes or
// is swapped; the variant lister uses the same cut and table. Two separate parts follow: one
// builds and parses layered names, the other compares two passes by their pixel constants.
struct remap_token_t {
  const char *token;
  uint32_t featureBits;
  uint32_t variant;
  bool hasVariants;
};
// A token must equal a row's text whole to match, so "s5" or "outdoors" are ordinary text. The two
// shadow rows share feature bits 0x180 and differ in variant, which is how the remap finds one
// from the other.
const remap_token_t kRemapTokens[] = {
    {"s0", 0x4, 0, false},      {"s1", 0x4, 0, false},     {"s2", 0x4, 0, false},       {"s3", 0x4, 0, false},
    {"s4", 0x4, 0, false},      {"d0", 0x8, 0, false},     {"d1", 0x8, 0, false},       {"d2", 0x8, 0, false},
    {"d3", 0x8, 0, false},      {"d4", 0x8, 0, false},     {"n0", 0x10, 0, false},      {"n1", 0x10, 0, false},
    {"n2", 0x10, 0, false},     {"n3", 0x10, 0, false},    {"n4", 0x10, 0, false},      {"zfeather", 0x1, 0, false},
    {"outdoor", 0x2, 0, false}, {"sm", 0x180, 0x80, true}, {"hsm", 0x180, 0x100, true}, {"twk", 0x20, 0, false},
};
static_assert(sizeof(kRemapTokens) / sizeof(kRemapTokens[0]) == 20, "token table rows");

// The underscore flag records whether a separator stood before the token, so that the name can be
// joined again without one where the cut came after a digit.
struct name_token_t {
  std::string text;
  bool underscore;
};

// Cuts a name at underscores and behind each digit run that a letter follows. "l_sm_a0c0" gives
// "l", "_sm", "_a0" and "c0", the last without an underscore. Empty pieces are dropped, so doubled
// underscores count as one and a trailing one is lost.
std::vector<name_token_t> Tokens(const char *name) {
  std::vector<name_token_t> out;
  std::string cur;
  bool underscore = false;
  for (const char *p = name; *p; ++p) {
    if (*p == '_') {
      if (!cur.empty()) out.push_back({cur, underscore});
      cur.clear();
      underscore = true;
      continue;
    }
    cur += *p;
    // The cut waits for the end of the digit run: "a12b" yields "a12" and "b". A digit before an
    // underscore or at the end of the name is left to the other two pushes.
    if (isdigit(static_cast<unsigned char>(*p)) && p[1] && p[1] != '_' && !isdigit(static_cast<unsigned char>(p[1]))) {
      out.push_back({cur, underscore});
      cur.clear();
      underscore = false;
    }
  }
  if (!cur.empty()) out.push_back({cur, underscore});
  return out;
}

// Returns null for a token that no renderer setting governs; the callers then keep it as it is.
const remap_token_t *FindToken(const std::string &text) {
  for (const remap_token_t &row : kRemapTokens)
    if (text == row.token) return &row;
  return nullptr;
}

// The all-ones start values match no real mask or kind, as the mask uses bits up to 0x100 and the
// kind is 128 or 256. The first call therefore does a full remap.
struct remap_state_t {
  uint32_t lastMask = 0xFFFFFFFFu;
  uint32_t lastKind = 0xFFFFFFFFu;
  bool techniquesChanged = true;
};
remap_state_t g_remap;

// A dedicated server registers no renderer dvars, but a configuration's "set" makes them strings.
bool DvarOn(const char *name, bool fallback) { return Dvar_GetBoolByNameOr(name, fallback); }

// Checks the length before it appends, so on failure the name still holds the tokens accepted so
// far. A name of exactly TECHSET_NAME_MAX characters passes.
bool Append(std::string *out, const name_token_t &token, std::string *error) {
  const std::string piece = (token.underscore ? "_" : "") + token.text;
  if (out->size() + piece.size() > TECHSET_NAME_MAX) {
    char text[256];
    snprintf(text, sizeof(text), "Can't extend techset name '%s' with '%s'; would exceed %i chars", out->c_str(),
             token.text.c_str(), TECHSET_NAME_MAX);
    *error = text;
    return false;
  }
  *out += piece;
  return true;
}
}  // namespace

// A set bit marks tokens to take out, so most bits are set when their setting is off;
// r_envMapOverride is the reverse and sets 0x20 when on. The shadow bits 0x180 are constant, which
// sends shadow tokens through the variant swap at any settings. With just r_specular off the mask
// is 0x184.
uint32_t Material_FeatureMask() {
  uint32_t mask = 0x180;
  if (!DvarOn("r_zFeather", true)) mask |= 0x1;
  if (!DvarOn("r_outdoor", true)) mask |= 0x2;
  if (!DvarOn("r_specular", true)) mask |= 0x4;
  if (!DvarOn("r_detail", true)) mask |= 0x8;
  if (!DvarOn("r_normal", true)) mask |= 0x10;
  if (DvarOn("r_envMapOverride", false)) mask |= 0x20;
  return mask;
}

// The two values are the variant numbers of the "hsm" (256) and "sm" (128) rows and must stay
// equal to them.
uint32_t Material_ShadowKind() { return gfxMetrics.hasHardwareShadowmap ? 256 : 128; }

// With mask 0x184 and kind 256, "l_sm_a0c0s0" becomes "l_hsm_a0c0": "sm" is swapped for the row
// whose variant is 256 and "s0" is dropped. The swapped token keeps the underscore of the one it
// replaces.
bool Material_BuildRemappedName(const char *name, uint32_t mask, uint32_t kind, std::string *out, std::string *error) {
  out->clear();
  for (const name_token_t &token : Tokens(name)) {
    const remap_token_t *row = FindToken(token.text);
    if (row && (row->featureBits & mask)) {
      if (row->hasVariants && (row->featureBits & kind)) {
        for (const remap_token_t &other : kRemapTokens) {
          if (other.featureBits == row->featureBits && other.variant == (kind & row->featureBits)) {
            if (!Append(out, {other.token, token.underscore}, error)) return false;
            break;
          }
        }
      }
      // Reached by swapped and removed tokens alike; a removed token takes its underscore with it.
      continue;
    }
    if (!Append(out, token, error)) return false;
  }
  return true;
}

// The set first points at itself, so it has a usable target when the name does not change or no
// set of the new name is found.
void Material_RemapTechniqueSet(techset_t *set, uint32_t mask, uint32_t kind) {
  set->remappedTechniqueSet = set;
  std::string remapped, error;
  if (!Material_BuildRemappedName(set->name, mask, kind, &remapped, &error)) Com_Error(ERR_DROP, "%s", error.c_str());
  if (remapped == set->name) return;
  techset_t *target = nullptr;
  // With zones in use the database is asked first whether the name stands for a default asset; if
  // so the set keeps itself and does not switch to the default.
  if (useFastFile && useFastFile->current.enabled) {
    if (!DB_IsXAssetDefault(ASSET_TYPE_TECHSET, remapped.c_str()))
      target = DB_FindXAssetHeader(ASSET_TYPE_TECHSET, remapped.c_str(), false, 0).techset;
  } else {
    target = Material_FindTechniqueSet(remapped.c_str());
  }
  if (target) set->remappedTechniqueSet = target;
}

void Material_SetTechniquesChanged() { g_remap.techniquesChanged = true; }

void Material_RemapTechniqueSets() {
  if (Sys_IsRenderThread()) return;
  // A zone load (new technique sets) asks for the remap through the database's flag.
  if (techsetRemapFlag) g_remap.techniquesChanged = true;
  // The request is already latched in g_remap.techniquesChanged, so clearing the database's flag
  // here does not lose it.
  techsetRemapFlag = 0;
  const uint32_t mask = Material_FeatureMask();
  const uint32_t kind = Material_ShadowKind();
  if (mask == g_remap.lastMask && kind == g_remap.lastKind && !g_remap.techniquesChanged) return;
  g_remap.lastMask = mask;
  g_remap.lastKind = kind;
  Material_SetMaterialsChanged();
  // Cleared before the walk, so a change reported while sets are being remapped leads to another
  // pass on a later call.
  g_remap.techniquesChanged = false;
  if (useFastFile && useFastFile->current.enabled) {
    static xasset_header_t sets[4096];
    const int count = DB_GetAllXAssetsOfType(ASSET_TYPE_TECHSET, sets, 4096);
    for (int i = count - 1; i >= 0; --i) Material_RemapTechniqueSet(sets[i].techset, mask, kind);
  } else {
    Material_ForEachLooseTechniqueSet([&](techset_t *set) { Material_RemapTechniqueSet(set, mask, kind); });
  }
}

// The list grows by a factor of two for each optional token and three for a shadow token.
// "l_sm_a0c0s0" gives six names: with "_sm", with "_hsm" and without either, each with and without
// "s0".
std::vector<std::string> Material_TechniqueSetVariantNames(const char *name) {
  // Each token with feature bits present or absent; "sm" and "hsm" as either.
  std::vector<std::string> names = {""};
  for (const name_token_t &token : Tokens(name)) {
    const remap_token_t *row = FindToken(token.text);
    std::vector<std::string> next;
    const std::string sep = token.underscore ? "_" : "";
    for (const std::string &base : names) {
      if (!row) {
        next.push_back(base + sep + token.text);
      } else if (row->hasVariants) {
        next.push_back(base + sep + "sm");
        next.push_back(base + sep + "hsm");
        next.push_back(base);
      } else {
        next.push_back(base + sep + token.text);
        next.push_back(base);
      }
    }
    names.swap(next);
  }
  std::vector<std::string> out;
  for (const std::string &n : names) {
    if (n.size() > TECHSET_NAME_MAX) {
      Com_Error(ERR_DROP, "Can't extend techset name '%s' with '%s'; would exceed %i chars",
                n.substr(0, TECHSET_NAME_MAX).c_str(), n.substr(TECHSET_NAME_MAX).c_str(), TECHSET_NAME_MAX);
    }
    // A name made of optional tokens alone also yields the empty string, which names no set and is
    // left out, as are duplicates.
    if (!n.empty() && std::find(out.begin(), out.end(), n) == out.end()) out.push_back(n);
  }
  return out;
}

// ---- Layered names ----
namespace {
// The full name is the search key. The prefix is used for the first layer alone, while the suffix
// is repeated for each layer with its digits renumbered. The two need not add up to the full name:
// "unlit_multiply" has the suffix "m0c0".
struct layer_row_t {
  std::string fullName, prefix, suffix;
};
const std::vector<layer_row_t> &LayerRows() {
  static const std::vector<layer_row_t> rows = [] {
    std::vector<layer_row_t> r;
    const char *const eight[] = {"a0c0",     "a0c0d0", "a0c0d0n0", "a0c0d0n0s0",
                                 "a0c0d0s0", "a0c0n0", "a0c0n0s0", "a0c0s0"};
    for (char letter : {'a', 'b', 'r', 't'}) {
      for (const char *s : eight) {
        std::string suffix = s;
        suffix[0] = letter;
        r.push_back({"l_sm_" + suffix, "l_sm_", suffix});
        if (letter != 'a') r.push_back({"l_sm_" + suffix + "_sco", "l_sm_", suffix + "_sco"});
      }
    }
    r.push_back({"unlit_multiply", "", "m0c0"});
    // The lookup is a binary search over fullName, so the sort must use the same string order.
    std::sort(r.begin(), r.end(), [](const layer_row_t &a, const layer_row_t &b) { return a.fullName < b.fullName; });
    return r;
  }();
  return rows;
}
}  // namespace

// Joins the layers' sets into one name. "wc_l_sm_a0c0n0" and "w_l_sm_b0c0" give "l_sm_a0c0n0_b1c1"
// with one normal-mapped layer. For an unknown set the error is the set's name alone, and the
// output keeps the layers joined before it.
bool Material_LayeredTechniqueSetName(const std::vector<std::string> &layerSets, std::string *out, int *normalMapped,
                                      std::string *error) {
  const std::vector<layer_row_t> &rows = LayerRows();
  out->clear();
  *normalMapped = 0;
  if (layerSets.empty() || layerSets.size() > MATERIAL_MAX_LAYERS) {
    *error = "a layered material has one to five layers";
    return false;
  }
  for (size_t i = 0; i < layerSets.size(); ++i) {
    const std::string &set = layerSets[i];
    std::string rest;
    // "wc_" does not start with "w_", so the order of the two tests does not matter. A set with
    // neither prefix leaves rest empty and is refused below.
    if (!set.compare(0, 2, "w_")) rest = set.substr(2);
    else if (!set.compare(0, 3, "wc_")) rest = set.substr(3);
    auto it = std::lower_bound(rows.begin(), rows.end(), rest,
                               [](const layer_row_t &row, const std::string &key) { return row.fullName < key; });
    if (rest.empty() || it == rows.end() || it->fullName != rest) {
      *error = set;
      return false;
    }
    std::string piece = i == 0 ? it->prefix : "_";
    std::string suffix = it->suffix;
    // Zero is the sole digit in the table's suffixes, so replacing it renumbers every token of the
    // layer; layer 2 turns "b0c0s0" into "b2c2s2".
    for (char &c : suffix)
      if (c == '0') c = static_cast<char>('0' + i);
    piece += suffix;
    if (out->size() + piece.size() >= TECHSET_NAME_MAX) {
      char text[256];
      snprintf(text, sizeof(text), "technique set name %s%s is too long", out->c_str(), piece.c_str());
      *error = text;
      return false;
    }
    *out += piece;
    // Looks in the suffix, not the full name, because "unlit_multiply" contains an n without being
    // normal mapped.
    if (it->suffix.find('n') != std::string::npos) ++*normalMapped;
  }
  return true;
}

// None or one normal-mapped layer share the base format, and each further one adds one. Three
// layers give 3, 4 or 5 for one, two or three normal-mapped layers.
int Material_LayeredWorldVertFormat(int layerCount, int normalMappedLayers) {
  static const int base[MATERIAL_MAX_LAYERS + 1] = {0, 0, 1, 3, 6, 9};
  const int clamped = std::clamp(layerCount, 1, MATERIAL_MAX_LAYERS);
  return base[clamped] + (normalMappedLayers >= 2 ? normalMappedLayers - 1 : 0);
}

// Reads a star followed by entries of a number, an optional n and one separator character of any
// kind. From map version 10 on, "*12n_3_" gives {12, normal} and {3, plain}. Older names carry
// seven characters after the number, the first of which may be the n. On failure the entries read
// so far remain in the list.
bool Material_ParseLayeredName(const char *name, int mapVersion, std::vector<layered_entry_t> *entries) {
  entries->clear();
  if (name[0] != '*') return false;
  const char *p = name + 1;
  while (*p) {
    if (!isdigit(static_cast<unsigned char>(*p))) return false;
    int index = 0;
    while (isdigit(static_cast<unsigned char>(*p))) {
      index = index * 10 + (*p - '0');
      // Tested after each digit, so the number cannot grow far enough to overflow an int.
      if (index > 1 << 20) return false;
      ++p;
    }
    bool normal = false;
    if (mapVersion < 10) {
      // Makes sure the seven characters exist before the pointer steps over them.
      if (strlen(p) < 7) return false;
      normal = *p == 'n';
      p += 7;
    } else if (*p == 'n') {
      normal = true;
      ++p;
    }
    if (!*p) return false;  // every entry ends with its separator
    ++p;
    if (entries->size() == MATERIAL_MAX_LAYERS) return false;
    entries->push_back({index, normal});
  }
  return !entries->empty();
}

// ---- Stable pixel constant order ----
namespace {
constexpr int MAX_CODE_CONSTS = 256;
constexpr int MAX_LITERALS = 16;
// The value is borrowed from the material's constants or the argument itself, so both must outlive
// the comparison.
struct literal_entry_t {
  uint16_t reg;
  const float *value;
};
struct constant_lists_t {
  uint16_t codeConsts[MAX_CODE_CONSTS];
  int codeCount = 0;
  literal_entry_t literals[MAX_LITERALS];
  int literalCount = 0;
};

// Insertion sort by register. The strict comparison leaves entries of equal register in the order
// they arrived.
void InsertLiteral(constant_lists_t *lists, uint16_t reg, const float *value) {
  // Past the list's size the remaining literals do not take part in the order.
  if (lists->literalCount == MAX_LITERALS) return;
  int i = lists->literalCount;
  while (i > 0 && lists->literals[i - 1].reg > reg) {
    lists->literals[i] = lists->literals[i - 1];
    --i;
  }
  lists->literals[i] = {reg, value};
  ++lists->literalCount;
}

void CollectLiterals(const material_pass_t *pass, const material_t *m, constant_lists_t *lists) {
  const material_shader_argument_t *stable = pass->args + pass->perPrimArgCount + pass->perObjArgCount;
  // The index moves forward and is not reset between arguments, so material constants are found
  // when the arguments name them in table order. A name that is not found ends the collection, and
  // later literals are left out too.
  int constant = 0;
  for (int i = 0; i < pass->stableArgCount; ++i) {
    const material_shader_argument_t &arg = stable[i];
    if (arg.type == MTL_ARG_MATERIAL_PIXEL_CONST) {
      while (constant < m->constantCount &&
             Constant_NameHash(m->constantTable + constant * MTL_CONSTANT_SIZE) != arg.u.value)
        ++constant;
      if (constant == m->constantCount) return;  // never reads past the material's constants
      InsertLiteral(lists, arg.dest, Constant_Literal(m->constantTable + constant * MTL_CONSTANT_SIZE));
    } else if (arg.type == MTL_ARG_LITERAL_PIXEL_CONST) {
      InsertLiteral(lists, arg.dest, arg.u.literalConst);
    }
  }
}

// Takes code constants until the first argument of a higher type, then lets CollectLiterals go
// over the whole stable run again from its start and stops. Arguments of lower types are skipped.
void Collect(const material_pass_t *pass, const material_t *m, constant_lists_t *lists) {
  const material_shader_argument_t *stable = pass->args + pass->perPrimArgCount + pass->perObjArgCount;
  for (int i = 0; i < pass->stableArgCount; ++i) {
    const material_shader_argument_t &arg = stable[i];
    if (arg.type < MTL_ARG_CODE_PIXEL_CONST) continue;
    if (arg.type == MTL_ARG_CODE_PIXEL_CONST) {
      if (lists->codeCount < MAX_CODE_CONSTS) lists->codeConsts[lists->codeCount++] = CodeConstIndex(arg.u.value);
      continue;
    }
    CollectLiterals(pass, m, lists);
    return;
  }
}
}  // namespace

// Compares code constant count, code constants, literal count, then each literal's register and
// four floats. The first difference decides, so values are reached only when both lists have equal
// lengths.
int Material_ComparePassConstantArgs(const material_pass_t *passes[2], const material_t *materials[2]) {
  constant_lists_t lists[2];
  for (int k = 0; k < 2; ++k) Collect(passes[k], materials[k], &lists[k]);
  if (lists[0].codeCount != lists[1].codeCount) return lists[0].codeCount - lists[1].codeCount;
  for (int i = 0; i < lists[0].codeCount; ++i)
    if (lists[0].codeConsts[i] != lists[1].codeConsts[i]) return lists[0].codeConsts[i] - lists[1].codeConsts[i];
  if (lists[0].literalCount != lists[1].literalCount) return lists[0].literalCount - lists[1].literalCount;
  for (int i = 0; i < lists[0].literalCount; ++i) {
    const literal_entry_t &a = lists[0].literals[i], &b = lists[1].literals[i];
    if (a.reg != b.reg) return a.reg - b.reg;
    // Floats are compared and not subtracted: a difference such as 0.25 - 0.5 would be cut to 0 in
    // the int result.
    for (int c = 0; c < 4; ++c) {
      if (a.value[c] < b.value[c]) return -1;
      if (a.value[c] > b.value[c]) return 1;
    }
  }
  return 0;
}
