// Layered materials: world surfaces that blend up to five of the world's materials, built on the fly
// from the layers' textures, constants and render states with a technique set made for the layers.
#include <memory>

#include "gfx/gfx_public.h"
#include "gfx/r_material.h"

namespace {
// Builds one material out of several world materials. Material_LoadLayered parses the layered name
// into table indices, registers each layer, checks its normal map against the name, finds one
// technique set for the combination and passes both to Material_BuildLayered, which merges the
// layers' tables. Material_SetWorldMaterials has to run first, because the indices mean nothing
// without the map's table. Failed checks return null, and finished materials are owned here until
// Material_ResetLayered frees them.
struct layered_state_t {
  std::vector<std::string> worldMaterials;  // the map's material table
  int mapVersion = 14;
};
layered_state_t &State() {
  static layered_state_t state;
  return state;
}

// Owns what m points at. The tables in m are raw pointers into these vectors and into name, so
// nothing may grow, reassign or copy them once Material_BuildLayered has set the pointers.
struct layered_material_t {
  material_t m{};
  std::string name;
  std::vector<material_texture_t> textures;
  std::vector<uint8_t> constants;
  std::vector<gfx_state_bits_t> states;
};
std::vector<std::unique_ptr<layered_material_t>> &Built() {
  static std::vector<std::unique_ptr<layered_material_t>> *built = new std::vector<std::unique_ptr<layered_material_t>>;
  return *built;
}

// Returns null both when the technique has no state entry (index 255) and when the index lies past
// the table, so callers need just one test.
const gfx_state_bits_t *FirstPassState(const material_t *m, int t) {
  const uint8_t index = Material_StateIndex(m, t);
  if (index == 255 || index >= m->stateBitsCount) return nullptr;
  return reinterpret_cast<const gfx_state_bits_t *>(m->stateBitsTable) + index;
}

bool IsFadeType(int t) { return t >= TECHNIQUE_LIT_FADE && t <= TECHNIQUE_LIT_OMNI_SHADOW_FADE_CHARRED && (t & 1); }

uint32_t DestBlend(uint32_t bits0) { return (bits0 >> GFXS0_DSTBLEND_RGB_SHIFT) & GFXS_BLEND_MASK; }
uint32_t SrcBlend(uint32_t bits0) { return (bits0 >> GFXS0_SRCBLEND_RGB_SHIFT) & GFXS_BLEND_MASK; }

// Starts from the state of the base layer, layers[0]. Fade types keep it as it is. A base with
// destination factor ZERO stays too if alpha test is disabled, and otherwise takes on the blend of
// the first layer that has one. A base that already blends gets source factor ONE, unless its
// source is ZERO.
gfx_state_bits_t CombinedState(const std::vector<material_t *> &layers, int t) {
  const gfx_state_bits_t *first = FirstPassState(layers[0], t);
  gfx_state_bits_t s = first ? *first : gfx_state_bits_t{{0x18004800u, GFXS1_DEPTHTEST_DISABLE}};
  if (IsFadeType(t)) return s;
  uint32_t &b0 = s.loadBits[0];
  if (DestBlend(b0) == GFXS_BLEND_ZERO) {
    if (b0 & GFXS0_ATEST_DISABLE) return s;
    for (size_t i = 0; i < layers.size(); ++i) {
      const gfx_state_bits_t *other = FirstPassState(layers[i], t);
      if (!other || DestBlend(other->loadBits[0]) == GFXS_BLEND_ZERO) continue;
      b0 &= ~(0x7FFu | GFXS0_ATEST_MASK);
      b0 |= GFXS_BLEND_ONE << GFXS0_SRCBLEND_RGB_SHIFT | GFXS_BLENDOP_ADD << GFXS0_BLENDOP_RGB_SHIFT |
            GFXS0_ATEST_DISABLE | DestBlend(other->loadBits[0]) << GFXS0_DSTBLEND_RGB_SHIFT;
      break;
    }
  } else if (SrcBlend(b0) != GFXS_BLEND_ZERO) {
    b0 = (b0 & ~GFXS_BLEND_MASK) | GFXS_BLEND_ONE;
  }
  return s;
}

bool HasNormalMap(const material_t *m) {
  const uint32_t hash = R_HashString("normalMap");
  for (int i = 0; i < m->textureCount; ++i) {
    const material_texture_t &t = m->textureTable[i];
    // The semantic is tested before u.image because a water map does not keep an image in that
    // union. An identity normal map counts as having none.
    if (Texture_NameHash(t) == hash && t.semantic != TEXTURE_SEMANTIC_WATER_MAP && t.u.image && t.u.image->name &&
        strcmp(t.u.image->name, "$identitynormalmap"))
      return true;
  }
  return false;
}

material_t *WorldMaterial(int index) {
  const layered_state_t &state = State();
  if (index < 0 || index >= static_cast<int>(state.worldMaterials.size())) return nullptr;
  std::string name = state.worldMaterials[index];
  // The order matters: "$default" becomes "$default3d" and then "wc/$default3d". A name starting
  // with '*' is registered without the prefix.
  if (name == "$default") name = "$default3d";
  if (name[0] != '*') name = "wc/" + name;
  return Material_Register(name.c_str(), 9);
}
}  // namespace

void Material_SetWorldMaterials(std::vector<std::string> names, int mapVersion) {
  State().worldMaterials = std::move(names);
  State().mapVersion = mapVersion;
}

techset_t *Material_FindLayeredTechniqueSet(const std::vector<material_t *> &layers) {
  std::vector<std::string> setNames;
  for (const material_t *m : layers) setNames.push_back(m->techniqueSet ? m->techniqueSet->name : "");
  std::string name, error;
  int normalMapped = 0;
  // On failure, error holds either a message containing "is too long" or the bare name of the
  // offending technique set, which is matched against setNames to find the layers to blame.
  if (!Material_LayeredTechniqueSetName(setNames, &name, &normalMapped, &error)) {
    if (error.find("is too long") != std::string::npos) {
      Material_Print(8, "^3%s\n", error.c_str());
    } else {
      for (size_t i = 0; i < layers.size(); ++i)
        if (setNames[i] == error)
          Material_Print(8,
                         "^3Material '%s' uses technique set '%s' which cannot be used in a layered material; using "
                         "default instead.  Recompile the bsp to fix.\n",
                         layers[i]->name, error.c_str());
    }
    return nullptr;
  }
  techset_t *set = Material_RegisterTechniqueSet(name.c_str());
  if (!set) {
    std::string list;
    for (const material_t *m : layers) list += std::string(m->name) + "\n";
    Material_ParseWarning("Cannot create technique set. The offending %i-layer combination is:\n%s",
                          static_cast<int>(layers.size()), list.c_str());
    return nullptr;
  }
  // The vertex format depends on the numbers of layers and normal maps. It is written into the
  // registered set itself, so other users of that set see it too.
  set->worldVertFormat =
      static_cast<uint32_t>(Material_LayeredWorldVertFormat(static_cast<int>(layers.size()), normalMapped));
  return set;
}

material_t *Material_BuildLayered(const char *name, const std::vector<material_t *> &layers, techset_t *set) {
  auto lm = std::make_unique<layered_material_t>();
  lm->name = name;
  material_t *m = &lm->m;
  m->techniqueSet = set;
  uint8_t orFlags = 0, andFlags = 0xFF;
  // The top three bits hold the layer count, and layer i puts its five bits at bit 5 * i. Three
  // layers of types 2, 0 and 4 give 0x60000000 | 2 | 4 << 10 = 0x60001002. Five layers end at bit
  // 24, clear of the count.
  uint32_t surfaceMask = 0, layerTypes = static_cast<uint32_t>(layers.size()) << 29;
  for (size_t i = 0; i < layers.size(); ++i) {
    orFlags |= Material_Flags(layers[i]);
    andFlags &= Material_Flags(layers[i]);
    surfaceMask |= Raw_Get32(layers[i]->raw, MTL_RAW_SURFACE_MASK);
    layerTypes |= (Raw_Get32(layers[i]->raw, MTL_RAW_LAYER_TYPES) & 0x1F) << (5 * i);
  }
  // A flag is set if some layer has it, except 0x04, which survives only when every layer has it:
  // 0x05 and 0x03 give 0x03.
  m->raw[MTL_RAW_FLAGS] = static_cast<uint8_t>((orFlags & ~0x04) | (andFlags & 0x04));
  m->raw[MTL_RAW_SORT_KEY] = Material_SortKey(layers[0]);
  Raw_Set32(m->raw, MTL_RAW_SURFACE_MASK, surfaceMask);
  Raw_Set32(m->raw, MTL_RAW_LAYER_TYPES, layerTypes);
  for (int t = 0; t < TECHNIQUE_COUNT; ++t) {
    if (!set->techniques[t]) {
      m->raw[MTL_RAW_STATE_INDEX + t] = 255;
      continue;
    }
    const gfx_state_bits_t s = CombinedState(layers, t);
    m->raw[MTL_RAW_STATE_INDEX + t] = static_cast<uint8_t>(Material_AppendStateBits(lm->states, &s, 1));
  }
  const uint32_t tintHash = R_HashString("colorTint");
  for (size_t i = 0; i < layers.size(); ++i) {
    const material_t *layer = layers[i];
    const char digit = static_cast<char>('0' + i);
    for (int k = 0; k < layer->textureCount; ++k) {
      material_texture_t t = layer->textureTable[k];
      // The base layer keeps its names. Later layers get their digit appended, so the same kind of
      // texture from two layers does not clash; the hash takes one more multiply-and-xor step for
      // that character.
      if (i > 0) {
        Raw_Set32(t.raw, 0, (Texture_NameHash(t) * 33) ^ (static_cast<uint8_t>(digit) | 0x20u));
        t.raw[5] = static_cast<uint8_t>(digit);
      }
      if ((t.semantic == MTL_TEXTURE_SEMANTIC_COLOR || t.semantic == MTL_TEXTURE_SEMANTIC_NORMAL) &&
          (t.raw[6] & 0x18) == 0x08)
        t.raw[6] = static_cast<uint8_t>((t.raw[6] & ~0x18) | 0x10);
      const char *image =
          t.semantic != TEXTURE_SEMANTIC_WATER_MAP && t.u.image && t.u.image->name ? t.u.image->name : "";
      t.raw[8] =
          strstr(image, "_mature") && t.semantic != 0 && t.semantic != 1 && t.semantic != TEXTURE_SEMANTIC_WATER_MAP;
      lm->textures.push_back(t);
    }
    bool hasTint = false;
    auto addConstant = [&](const uint8_t *source) {
      uint8_t entry[MTL_CONSTANT_SIZE];
      memcpy(entry, source, MTL_CONSTANT_SIZE);
      if (i > 0) {
        Raw_Set32(entry, 0, (Constant_NameHash(entry) * 33) ^ (static_cast<uint8_t>(digit) | 0x20u));
        char *text = reinterpret_cast<char *>(entry + 4);
        const size_t length = strnlen(text, 12);
        // A name that already fills its 12 bytes has no room for the digit, so there only the hash
        // tells the layers apart.
        if (length < 12) text[length] = digit;
      }
      lm->constants.insert(lm->constants.end(), entry, entry + MTL_CONSTANT_SIZE);
    };
    for (int k = 0; k < layer->constantCount; ++k) {
      const uint8_t *c = layer->constantTable + k * MTL_CONSTANT_SIZE;
      if (Constant_NameHash(c) == tintHash) hasTint = true;
      addConstant(c);
    }
    // Every layer ends up with a tint of its own; one without it gets opaque white. That entry
    // goes through addConstant too, so the one for layer 2 becomes colorTint2.
    if (!hasTint) {
      uint8_t tint[MTL_CONSTANT_SIZE] = {};
      Raw_Set32(tint, 0, tintHash);
      memcpy(tint + 4, "colorTint", 9);
      const float one[4] = {1, 1, 1, 1};
      memcpy(tint + 16, one, 16);
      addConstant(tint);
    }
  }
  std::stable_sort(lm->textures.begin(), lm->textures.end(),
                   [](const material_texture_t &a, const material_texture_t &b) {
                     return Texture_NameHash(a) < Texture_NameHash(b);
                   });
  std::vector<std::array<uint8_t, MTL_CONSTANT_SIZE>> sorted(lm->constants.size() / MTL_CONSTANT_SIZE);
  for (size_t k = 0; k < sorted.size(); ++k)
    memcpy(sorted[k].data(), lm->constants.data() + k * MTL_CONSTANT_SIZE, MTL_CONSTANT_SIZE);
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) {
    return Constant_NameHash(a.data()) < Constant_NameHash(b.data());
  });
  for (size_t k = 0; k < sorted.size(); ++k)
    memcpy(lm->constants.data() + k * MTL_CONSTANT_SIZE, sorted[k].data(), MTL_CONSTANT_SIZE);
  if (lm->textures.size() > 255 || sorted.size() > 255) return nullptr;
  // Pointers are taken only now that the vectors have stopped growing, since an earlier push_back
  // could have moved their storage. The counts are single bytes, hence the limit of 255 above.
  m->name = lm->name.c_str();
  m->textureTable = lm->textures.empty() ? nullptr : lm->textures.data();
  m->textureCount = static_cast<uint8_t>(lm->textures.size());
  m->constantTable = lm->constants.empty() ? nullptr : lm->constants.data();
  m->constantCount = static_cast<uint8_t>(sorted.size());
  m->stateBitsTable = lm->states.empty() ? nullptr : reinterpret_cast<const uint8_t *>(lm->states.data());
  m->stateBitsCount = static_cast<uint8_t>(lm->states.size());
  m->raw[91] = m->textureCount;
  m->raw[92] = m->constantCount;
  m->raw[93] = m->stateBitsCount;
  Material_ComputePassFlags(m, lm->states);
  Material_SetLightingClass(m);
  if (!Material_ValidateTechniqueArgs(m)) return nullptr;
  // Moving the unique_ptr leaves the object where it is, so m and its name pointer stay valid. On
  // the null returns above, lm still owns everything and frees it.
  Built().push_back(std::move(lm));
  return m;
}

material_t *Material_LoadLayered(const char *name) {
  // A map's table may name a layered material as a layer of another, or of itself: each layer
  // loads before the material is registered, so such a cycle, or a long chain of them, nested
  // without end. Far deeper than any map's table nests them, a layered layer is refused.
  constexpr int kMaxLayeredNesting = 8;
  static thread_local int nesting = 0;
  if (nesting >= kMaxLayeredNesting) return nullptr;
  // Counts back down on every return path. The test above comes first, so eight nested calls
  // proceed and the ninth gets null without touching the counter.
  struct nesting_t {
    nesting_t() { ++nesting; }
    ~nesting_t() { --nesting; }
  } nested;
  std::vector<layered_entry_t> entries;
  if (!Material_ParseLayeredName(name, State().mapVersion, &entries)) {
    Material_Print(8, "^3Layered material '%s' is malformed or has more than %i layers; using default instead.\n", name,
                   MATERIAL_MAX_LAYERS);
    return nullptr;
  }
  const material_t *def = Material_Find("$default");
  std::vector<material_t *> layers;
  for (const layered_entry_t &entry : entries) {
    material_t *layer = WorldMaterial(entry.index);
    // A layer sharing the texture table of $default is taken to have fallen back to it, and the
    // whole layered material is given up.
    if (!layer || (def && layer->textureTable == def->textureTable)) return nullptr;
    if (HasNormalMap(layer) != entry.normalMap) {
      Material_Print(
          1, "In layered material, expected material '%s' %s; using default instead.  Recompile the bsp to fix.\n",
          layer->name, entry.normalMap ? "without a normal map to have one" : "with a normal map to not have one");
      return nullptr;
    }
    layers.push_back(layer);
  }
  techset_t *set = Material_FindLayeredTechniqueSet(layers);
  return set ? Material_BuildLayered(name, layers, set) : nullptr;
}

void Material_ResetLayered() { Built().clear(); }
