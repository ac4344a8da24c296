// State maps: the ".sm" files that say how a material's own render state becomes each pass's
// state, their evaluation, and the de-duplicated state table of a material with its summary flags.
#include <map>
#include <memory>

#include "gfx/gfx_public.h"
#include "gfx/r_material.h"

// Turns state map text into rules and uses them to derive each pass's two state words from the
// material's own. Material_RegisterStateMap finds a map by name in a shared registry, or reads and
// parses its file into one rule set per entry of this table, in this order.
// Material_BuildStateTable then runs Material_EvalStateMap for each technique's passes, stores the
// results as shared runs in one table and finishes with Material_ComputePassFlags, which needs the
// table and the indices already written. Maps stay in the registry until Material_ResetStateMaps.
const char *const stateMapStateNames[STATEMAP_RULE_SET_COUNT] = {
    "alphaTest",  "blendFunc",  "separateAlphaBlendFunc", "cullFace", "depthTest",
    "depthWrite", "colorWrite", "polygonOffset",          "stencil",  "wireframe"};

namespace {
// The wireframe field can be written by a rule but has no condition name.
const state_value_name_t kWireframeValues[] = {{"Enable", 0x80000000u}, {"Disable", 0}};
const state_field_t kWireframeField = {"wireframe", 0, 0x80000000u, kWireframeValues, 2};

// The fields a rule of each state writes, in the order its value names are written.
std::vector<const state_field_t *> ValueFields(int state) {
  auto f = [](int index) { return &stateFields[index]; };
  // The case numbers are indices into stateMapStateNames, so reordering that table means
  // reordering these cases too.
  switch (state) {
    case 0:
      return {f(STATE_FIELD_AlphaTest)};
    case 1:
      return {f(STATE_FIELD_BlendOp), f(STATE_FIELD_SrcBlend), f(STATE_FIELD_DestBlend)};
    case 2:
      return {f(STATE_FIELD_BlendOpAlpha), f(STATE_FIELD_SrcBlendAlpha), f(STATE_FIELD_DestBlendAlpha)};
    case 3:
      return {f(STATE_FIELD_CullFace)};
    case 4:
      return {f(STATE_FIELD_DepthTest)};
    case 5:
      return {f(STATE_FIELD_DepthWrite)};
    case 6:
      return {f(STATE_FIELD_ColorWriteRgb), f(STATE_FIELD_ColorWriteAlpha)};
    case 7:
      return {f(STATE_FIELD_PolygonOffset)};
    case 8:
      // A stencil rule names nine values, split by commas in exactly this order, unless it is a
      // passthrough.
      return {f(STATE_FIELD_Stencil),
              f(STATE_FIELD_StencilFuncFront),
              f(STATE_FIELD_StencilOpFrontPass),
              f(STATE_FIELD_StencilOpFrontFail),
              f(STATE_FIELD_StencilOpFrontZFail),
              f(STATE_FIELD_StencilFuncBack),
              f(STATE_FIELD_StencilOpBackPass),
              f(STATE_FIELD_StencilOpBackFail),
              f(STATE_FIELD_StencilOpBackZFail)};
    default:
      return {&kWireframeField};
  }
}

// Null for an unknown name. ParseRuleSet relies on that to tell a condition from a value, and the
// match is case-sensitive.
const state_field_t *ConditionField(const char *name) {
  for (const state_field_t &field : stateFields)
    if (!strcmp(field.name, name)) return &field;
  return nullptr;
}

// The value is already shifted to its place in the state word, so callers OR it in directly. On
// failure *value is left untouched.
bool ValueOf(const state_field_t *field, const char *name, uint32_t *value) {
  for (int i = 0; i < field->valueCount; ++i) {
    if (!strcmp(field->values[i].name, name)) {
      *value = field->values[i].value;
      return true;
    }
  }
  return false;
}

// A value token; "-" is joined with the token after it.
std::string ValueToken(const char **text) {
  std::string token = Com_Parse(text);
  if (token == "-") token += Com_Parse(text);
  return token;
}

// With both masks and values zero the test (state & 0) == 0 holds for any state, which is how
// "default" matches everything.
struct condition_t {
  uint32_t mask[2] = {0, 0};
  uint32_t value[2] = {0, 0};
};

// One condition "name == value" whose name token was read already.
bool ParseCondition(const char **text, const state_field_t *field, condition_t *cond) {
  if (!Material_ExpectToken(text, "==")) return false;
  const std::string valueName = ValueToken(text);
  uint32_t value;
  if (!ValueOf(field, valueName.c_str(), &value)) {
    Material_ParseWarning("%s is not a valid state value\n", valueName.c_str());
    return false;
  }
  // Terms joined by "&&" gather in one mask and value pair. In the same word, mask 0xC with value
  // 0x4 and then mask 0x1 with value 0x1 become mask 0xD and value 0x5, so a single compare tests
  // both.
  cond->mask[field->word] |= field->mask;
  cond->value[field->word] |= value;
  return true;
}

// The caller must have checked that `first` is "default" or a known field name, because the first
// lookup is used without a null test. "default" has to be followed directly by ':' and cannot
// start an "&&" chain.
bool ParseConditionGroup(const char **text, const char *first, condition_t *cond) {
  if (!strcmp(first, "default")) return Material_ExpectToken(text, ":");
  const state_field_t *field = ConditionField(first);
  if (!ParseCondition(text, field, cond)) return false;
  for (;;) {
    const char *token = Com_Parse(text);
    if (!strcmp(token, ":")) return true;
    if (strcmp(token, "&&")) {
      Material_ParseWarning("expected ':' or '&&', found '%s'\n", token);
      return false;
    }
    const std::string next = Com_Parse(text);
    field = ConditionField(next.c_str());
    if (!field || !ParseCondition(text, field, cond)) {
      Material_ParseWarning("failed parsing conditional after '&&'\n");
      return false;
    }
  }
}

// A value whose first token was read: "passthrough" or the state's value names.
bool ParseValue(const char **text, int state, const std::string &first, uint32_t setBits[2], uint32_t keepMask[2]) {
  // Nothing set and everything kept is the passthrough result; the fields below narrow it.
  setBits[0] = setBits[1] = 0;
  keepMask[0] = keepMask[1] = 0xFFFFFFFFu;
  if (first != "passthrough") {
    const std::vector<const state_field_t *> fields = ValueFields(state);
    std::string token = first;
    for (size_t k = 0; k < fields.size(); ++k) {
      if (k > 0) {
        // The state's field list fixes how many values are read, so a rule cannot leave out
        // trailing ones.
        if (!Material_ExpectToken(text, ",")) return false;
        token = ValueToken(text);
      }
      uint32_t value;
      if (!ValueOf(fields[k], token.c_str(), &value)) {
        Material_ParseWarning("%s is not a valid state value\n", token.c_str());
        return false;
      }
      setBits[fields[k]->word] |= value;
      // Clearing the field's mask lets the new value replace the old bits while other fields
      // survive. Mask 0x30 with value 0x10 gives keep 0xFFFFFFCF and set 0x10, so an old word of
      // 0x35 becomes 0x15.
      keepMask[fields[k]->word] &= ~fields[k]->mask;
    }
  }
  return Material_ExpectToken(text, ";");
}

bool ParseRuleSet(const char **text, int state, std::vector<statemap_rule_t> *rules) {
  const char *name = stateMapStateNames[state];
  if (!Material_ExpectToken(text, name) || !Material_ExpectToken(text, "{")) return false;
  // Condition groups still waiting for a value. Several groups in a row share the next value,
  // which makes them alternatives (an "or"), while "&&" inside a group means "and".
  std::vector<condition_t> pending;
  for (;;) {
    const std::string token = ValueToken(text);
    if (token == "}") {
      if (!pending.empty()) {
        Material_ParseWarning("missing value for state %s\n", name);
        return false;
      }
      break;
    }
    if (token.empty()) {
      Material_ParseWarning("MatchToken: got '%s', expected '%s'\n", "", "}");
      return false;
    }
    // Tested before values, so a token that is also a field name is read as a condition.
    if (token == "default" || ConditionField(token.c_str())) {
      condition_t cond;
      if (!ParseConditionGroup(text, token.c_str(), &cond)) return false;
      pending.push_back(cond);
      continue;
    }
    if (pending.empty()) {
      Material_ParseWarning("missing rule condition for state %s\n", name);
      return false;
    }
    uint32_t setBits[2], keepMask[2];
    if (!ParseValue(text, state, token, setBits, keepMask)) return false;
    // One rule is stored per waiting group, in written order, so the limit counts groups rather
    // than values. That order is also the matching priority.
    for (const condition_t &cond : pending) {
      if (rules->size() == STATEMAP_MAX_RULES) {
        Material_ParseWarning("state %s has more than %i rules\n", name, STATEMAP_MAX_RULES);
        return false;
      }
      rules->push_back({{cond.mask[0], cond.mask[1]},
                        {cond.value[0], cond.value[1]},
                        {setBits[0], setBits[1]},
                        {keepMask[0], keepMask[1]}});
    }
    pending.clear();
  }
  // An empty set could match no state, and evaluation treats a missing match as fatal, so it is
  // refused at load.
  if (rules->empty()) {
    Material_ParseWarning("no entries for state %s: you may want to do 'default: passthrough;'\n", name);
    return false;
  }
  return true;
}

struct statemap_registry_t {
  std::unique_ptr<statemap_t> slots[32];
};
statemap_registry_t &Registry() {
  static statemap_registry_t registry;
  return registry;
}
// The masks leave the low five bits, so even a negative hash gives an index from 0 to 31: -1
// becomes 255, then 31.
int StateMapSlot(const char *name) { return static_cast<int>(Material_HashSigned(name) & 0xFF) & 31; }
}  // namespace

bool Material_ParseStateMap(const char *name, const char *text, statemap_t *out) {
  out->name = name;
  Com_BeginParseSession(name);
  Com_SetScriptPrefixes("^1ERROR: ", "^1ERROR: ");
  Com_SetSpaceDelimited(false);
  const char *cursor = text;
  bool ok = true;
  // Every rule set must be present and in table order. The loop stops at the first failure instead
  // of returning, so the parse session is still ended; `out` may then be partly filled.
  for (int state = 0; state < STATEMAP_RULE_SET_COUNT && ok; ++state)
    ok = ParseRuleSet(&cursor, state, &out->ruleSets[state]);
  Com_EndParseSession();
  return ok;
}

const statemap_t *Material_RegisterStateMap(const char *name) {
  statemap_registry_t &reg = Registry();
  int slot = StateMapSlot(name);
  // Linear probing from the hashed slot, wrapping from 31 to 0. Slots are emptied only all
  // together, so an empty one proves the name is not registered. After 32 steps `slot` is back at
  // its start and still occupied, which is how the test below recognises a full table.
  for (int probe = 0; probe < 32; ++probe, slot = (slot + 1) & 31) {
    if (!reg.slots[slot]) break;
    if (reg.slots[slot]->name == name) return reg.slots[slot].get();
  }
  if (reg.slots[slot]) {
    Material_Print(8, "^1ERROR: more than %i state maps in use\n", 32);
    return nullptr;
  }
  char path[256];
  snprintf(path, sizeof(path), "statemaps/%s.sm", name);
  std::string text;
  if (!R_ReadFile(path, &text)) {
    Material_ParseWarning("Couldn't open statemap '%s'\n", path);
    return nullptr;
  }
  auto map = std::make_unique<statemap_t>();
  // A failed map is not stored, so the next request for the name reads the file again.
  if (!Material_ParseStateMap(path, text.c_str(), map.get())) return nullptr;
  // Parsing set the name to the file path. The lookup above compares the short name, so without
  // this line a registered map would not be found again.
  map->name = name;
  reg.slots[slot] = std::move(map);
  return reg.slots[slot].get();
}

// Destroys the maps, so pointers returned earlier by Material_RegisterStateMap must not be used
// afterwards.
void Material_ResetStateMaps() {
  for (std::unique_ptr<statemap_t> &slot : Registry().slots) slot.reset();
}

gfx_state_bits_t Material_EvalStateMap(const statemap_t *map, const char *materialName, uint16_t stateMapFlags,
                                       const gfx_state_bits_t &materialState) {
  gfx_state_bits_t result = materialState;
  const uint32_t *s = materialState.loadBits;
  for (int set = 0; set < STATEMAP_RULE_SET_COUNT; ++set) {
    const statemap_rule_t *match = nullptr;
    // The first matching rule wins, so a "default" hides any rule after it. Conditions read the
    // material's original state, not `result`, so one set's changes do not affect another set's
    // choice.
    for (const statemap_rule_t &rule : map->ruleSets[set]) {
      if ((s[0] & rule.conditionMask[0]) == rule.conditionValue[0] &&
          (s[1] & rule.conditionMask[1]) == rule.conditionValue[1]) {
        match = &rule;
        break;
      }
    }
    // `match` is dereferenced right after this, so the call must not return.
    if (!match)
      Com_Error(ERR_FATAL, "No rule in stateMap '%s' rule set %i matched the current material state for material '%s'",
                map->name.c_str(), set, materialName);
    for (int k = 0; k < 2; ++k) result.loadBits[k] = (result.loadBits[k] & match->keepMask[k]) | match->setBits[k];
  }
  // Without flag 0x200 a polygon offset field of exactly 0x10 is cleared, turning 0x15 into 0x05;
  // the values 0x20 and 0x30 stay.
  if (!(stateMapFlags & 0x200) && (result.loadBits[1] & GFXS1_POLYGON_OFFSET_MASK) == 0x10)
    result.loadBits[1] &= ~GFXS1_POLYGON_OFFSET_MASK;
  return result;
}

// Returns the index where the run starts, reusing equal entries. `run` must not point into
// `table`, since growing the vector can move its storage. Earlier indices stay valid because
// entries are only appended.
int Material_AppendStateBits(std::vector<gfx_state_bits_t> &table, const gfx_state_bits_t *run, int runLength) {
  const int n = static_cast<int>(table.size());
  auto same = [](const gfx_state_bits_t &a, const gfx_state_bits_t &b) {
    return a.loadBits[0] == b.loadBits[0] && a.loadBits[1] == b.loadBits[1];
  };
  for (int i = 0; i < n; ++i) {
    // Near the end only the entries that exist are compared, and the rest of the run is appended.
    // With table A B C, run B C returns 1 and adds nothing, while run C D matches at 2 and adds
    // only D.
    const int overlap = std::min(runLength, n - i);
    bool equal = true;
    for (int k = 0; k < overlap && equal; ++k) equal = same(run[k], table[i + k]);
    if (equal) {
      for (int k = overlap; k < runLength; ++k) table.push_back(run[k]);
      return i;
    }
  }
  for (int k = 0; k < runLength; ++k) table.push_back(run[k]);
  return n;
}

void Material_BuildStateTable(material_t *m, uint16_t stateMapFlags, const gfx_state_bits_t &materialState,
                              std::vector<gfx_state_bits_t> *table) {
  table->clear();
  const techset_t *set = m->techniqueSet;
  for (int t = 0; t < TECHNIQUE_COUNT; ++t) {
    const material_technique_t *tech = set ? set->techniques[t] : nullptr;
    if (!tech) {
      // 255 marks a technique slot with nothing to draw; without a technique set all slots get it
      // and the table stays empty.
      m->raw[MTL_RAW_STATE_INDEX + t] = 255;
      continue;
    }
    const statemap_t *const *maps = Technique_StateMaps(tech);
    gfx_state_bits_t run[MATERIAL_MAX_PASSES];
    const int passCount = std::min<int>(tech->passCount, MATERIAL_MAX_PASSES);
    for (int p = 0; p < passCount; ++p)
      run[p] = maps && maps[p] ? Material_EvalStateMap(maps[p], m->name, stateMapFlags, materialState) : materialState;
    m->raw[MTL_RAW_STATE_INDEX + t] = static_cast<uint8_t>(Material_AppendStateBits(*table, run, passCount));
  }
  m->stateBitsCount = static_cast<uint8_t>(table->size());
  m->raw[93] = m->stateBitsCount;
  Material_ComputePassFlags(m, *table);
}

void Material_ComputePassFlags(material_t *m, const std::vector<gfx_state_bits_t> &table) {
  uint8_t flags = 0;
  const techset_t *set = m->techniqueSet;
  // State of a technique's first pass, or null when the set or technique is missing or the index
  // lies outside the table.
  auto first = [&](int t) -> const gfx_state_bits_t * {
    const uint8_t index = Material_StateIndex(m, t);
    return set && set->techniques[t] && index < table.size() ? &table[index] : nullptr;
  };
  if (const gfx_state_bits_t *shadow = first(TECHNIQUE_BUILD_SHADOWMAP_DEPTH)) {
    const uint32_t cull = shadow->loadBits[0] & GFXS0_CULL_MASK;
    if (cull == GFXS0_CULL_BACK) flags |= MTL_PASS_SHADOW_CULL_BACK;
    if (cull == GFXS0_CULL_FRONT) flags |= MTL_PASS_SHADOW_CULL_FRONT;
  }
  const gfx_state_bits_t *reference = first(TECHNIQUE_UNLIT);
  // Without an unlit technique the table's first entry stands in, and an empty table leaves both
  // flags below clear.
  if (!reference && !table.empty()) reference = &table[0];
  if (reference) {
    if (reference->loadBits[1] & GFXS1_POLYGON_OFFSET_MASK) flags |= MTL_PASS_POLYGON_OFFSET;
    if (reference->loadBits[1] & GFXS1_DEPTHWRITE) flags |= MTL_PASS_DEPTH_WRITE;
  }
  for (const gfx_state_bits_t &s : table) {
    // A second word of 0x2 alone does not count as touching depth, but 0x0 does because the test
    // is enabled, and so does 0x12 because of its polygon offset.
    if ((s.loadBits[1] & GFXS1_DEPTH_TOUCH_BITS) || !(s.loadBits[1] & GFXS1_DEPTHTEST_DISABLE))
      flags |= MTL_PASS_TOUCHES_DEPTH;
    if (s.loadBits[1] & (GFXS1_STENCIL_FRONT_ENABLE | GFXS1_STENCIL_BACK_ENABLE)) flags |= MTL_PASS_STENCIL;
  }
  // Searches from the highest lit technique down. The first one present decides the two cull bits,
  // even if it culls nothing and leaves both clear.
  for (int t = TECHNIQUE_LIT_INSTANCED_OMNI_SHADOW; t >= TECHNIQUE_LIT; --t) {
    if (const gfx_state_bits_t *lit = first(t)) {
      const uint32_t cull = lit->loadBits[0] & GFXS0_CULL_MASK;
      flags |= cull == GFXS0_CULL_BACK ? 1 : cull == GFXS0_CULL_FRONT ? 2 : 0;
      break;
    }
  }
  m->raw[MTL_RAW_PASS_FLAGS] = flags;
  for (int t = 0; t < TECHNIQUE_COUNT; ++t) {
    const gfx_state_bits_t *s = first(t);
    // Looks at the first pass only, unlike the material flag above, which covers the whole table.
    // The result goes into the technique itself and is only ever added here, so it outlasts this
    // material's evaluation.
    if (s && ((s->loadBits[1] & GFXS1_DEPTH_TOUCH_BITS) || !(s->loadBits[1] & GFXS1_DEPTHTEST_DISABLE)))
      set->techniques[t]->flags |= TECH_FLAG_DEPTH_FIRST_PASS;
  }
}
