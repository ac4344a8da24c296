/*
 * Turns loaded technique sets, materials and weapons into the descriptors that the zone writers
 * take. Techset builds its parts through Shared, which hands back the same descriptor for the same
 * loaded address, and that pointer identity is what lets the writers put a shared part out once.
 * Weapon walks the image row table and files each member under its offset in the zone image. State
 * is kept from call to call, so one describer should serve all the records that are meant to share
 * parts.
 */
#include "zonewriter/zone_writer_loose.h"

#include <algorithm>
#include <cstring>

namespace zonewriter {

// Calls to this nest: making a set makes techniques, which make shaders. The entry is therefore
// stored only after make returns, and the iterator is not used again after it. The cast back to T
// is unchecked, so an address must be asked for with one type only. Loaded records also have to
// stay in place while the describer lives, since a reused address would return the old descriptor.
template <typename T, typename F>
std::shared_ptr<T> LooseDescriber::Shared(const void *key, F make) {
  auto it = shared_.find(key);
  if (it != shared_.end()) return std::static_pointer_cast<T>(it->second);
  std::shared_ptr<T> made = make();
  shared_[key] = made;
  return made;
}

namespace {
std::shared_ptr<ShaderDesc> Shader(const material_shader_t &s) {
  auto d = std::make_shared<ShaderDesc>();
  d->name = s.name ? s.name : "";
  // A shader with a pointer but no size, or the reverse, counts as having no program.
  d->hasProgram = s.program && s.programSize;
  if (d->hasProgram) d->program.assign(s.program, s.program + s.programSize);
  d->shaderPath = s.shaderPath;
  return d;
}
}  // namespace

std::shared_ptr<TechsetDesc> LooseDescriber::Techset(const techset_t &set) {
  return Shared<TechsetDesc>(&set, [&] {
    auto desc = std::make_shared<TechsetDesc>();
    desc->name = set.name ? set.name : "";
    desc->worldVertFormat = set.worldVertFormat;
    for (int i = 0; i < TECHNIQUE_TYPE_COUNT; ++i) {
      const material_technique_t *t = set.techniques[i];
      // An empty slot stays null in the descriptor, so the technique types keep their positions.
      if (!t) continue;
      desc->techniques[i] = Shared<TechniqueDesc>(t, [&] {
        auto technique = std::make_shared<TechniqueDesc>();
        technique->name = t->name ? t->name : "";
        technique->flags = t->flags;
        for (int p = 0; p < t->passCount; ++p) {
          const material_pass_t &pass = t->passes[p];
          PassDesc out;
          if (pass.vertexDecl)
            out.vertexDecl = Shared<VertexDeclDesc>(pass.vertexDecl, [&] {
              auto decl = std::make_shared<VertexDeclDesc>();
              std::copy(pass.vertexDecl->raw, pass.vertexDecl->raw + sizeof(pass.vertexDecl->raw), decl->raw.begin());
              decl->raw[2] = 0;  // the device declarations are made again at load
              return decl;
            });
          if (pass.vertexShader)
            out.vertexShader = Shared<ShaderDesc>(pass.vertexShader, [&] { return Shader(*pass.vertexShader); });
          if (pass.pixelShader)
            out.pixelShader = Shared<ShaderDesc>(pass.pixelShader, [&] { return Shader(*pass.pixelShader); });
          out.perPrimArgCount = pass.perPrimArgCount;
          out.perObjArgCount = pass.perObjArgCount;
          out.stableArgCount = pass.stableArgCount;
          out.hasArgs = pass.args != nullptr;
          // The arguments lie in one run whose length is the sum of the three counts: 1, 2 and 3
          // give 6. Without an argument table the loop does not run, whatever the counts say.
          const int argCount = pass.perPrimArgCount + pass.perObjArgCount + pass.stableArgCount;
          for (int a = 0; out.hasArgs && a < argCount; ++a) {
            const material_shader_argument_t &arg = pass.args[a];
            ShaderArgDesc d;
            d.type = arg.type;
            d.dest = arg.dest;
            if (arg.type == 1 || arg.type == 7) {
              d.literal = std::make_shared<std::array<float, 4>>();
              // Each literal gets an array of its own, which starts as zeros and keeps them if the
              // argument has no constant.
              if (arg.u.literalConst) std::memcpy(d.literal->data(), arg.u.literalConst, 16);
            } else {
              d.value = arg.u.value;
            }
            out.args.push_back(d);
          }
          technique->passes.push_back(out);
        }
        return technique;
      });
    }
    return desc;
  });
}

// Unlike Techset, builds a new descriptor on every call; only the technique set inside it is
// shared. A table is described when both its count and its pointer are set, and is otherwise left
// unset. Texture entries keep the order of the table, so entry i can be matched to textureTable[i]
// when its image is filled in.
MaterialDesc LooseDescriber::Material(const material_t &material) {
  MaterialDesc desc;
  desc.name = material.name ? material.name : "";
  desc.raw.assign(material.raw, material.raw + sizeof(material.raw));
  if (material.techniqueSet) desc.techniqueSet = Ref(Techset(*material.techniqueSet), true);
  if (material.textureCount && material.textureTable) {
    desc.textures = std::make_shared<std::vector<TextureDesc>>();
    for (int i = 0; i < material.textureCount; ++i) {
      const material_texture_t &t = material.textureTable[i];
      TextureDesc d;
      d.semantic = t.semantic;
      std::copy(t.raw, t.raw + sizeof(t.raw), d.raw.begin());
      desc.textures->push_back(d);
    }
  }
  if (material.constantCount && material.constantTable)
    desc.constants.emplace(material.constantTable, material.constantTable + 32 * material.constantCount);
  if (material.stateBitsCount && material.stateBitsTable)
    desc.stateBits.emplace(material.stateBitsTable, material.stateBitsTable + 8 * material.stateBitsCount);
  return desc;
}

WeaponDesc LooseDescriber::Weapon(const weapon_def_t &weapon,
                                  const std::function<std::string(uint16_t)> &scriptText) {
  WeaponDesc desc;
  desc.name = weapon.internalName ? weapon.internalName : "";
  const uint8_t *native = reinterpret_cast<const uint8_t *>(&weapon);
  // Each row covers `count` neighbouring members of one kind. Zero words, zero script ids and null
  // pointers are left out of the descriptor.
  for (const weapon_image_row_t &row : g_weaponImageRows) {
    for (int i = 0; i < row.count; ++i) {
      if (row.kind == WEAPON_IMAGE_PLAIN) {
        uint32_t word;
        std::memcpy(&word, native + row.nativeOffset + 4 * i, 4);
        if (word) desc.words[row.imageOffset + 4 * i] = word;
        continue;
      }
      if (row.kind == WEAPON_IMAGE_SCRIPT) {
        uint16_t id;
        std::memcpy(&id, native + row.nativeOffset + 2 * i, 2);
        if (id) desc.scriptStrings[row.imageOffset + 2 * i] = scriptText(id);
        continue;
      }
      const void *pointer;
      // Native pointers are sizeof(void *) apart, but their image slots are 4 bytes apart: with
      // 8-byte pointers, member 2 is read at +16 and filed at +8.
      std::memcpy(&pointer, native + row.nativeOffset + sizeof(void *) * i, sizeof(void *));
      if (!pointer) continue;
      const int at = row.imageOffset + 4 * i;
      if (row.kind == WEAPON_IMAGE_TEXT) {
        // A text at image offset 0 is not filed here; the name travels in desc.name.
        if (at) desc.strings[at] = static_cast<const char *>(pointer);
      } else if (row.kind == WEAPON_IMAGE_MODEL) {
        const XModel *model = static_cast<const XModel *>(pointer);
        if (!model->name) continue;
        // Held by reference, so filling `bare` also fills the map. Later weapons that use the same
        // model name then get the same descriptor.
        std::shared_ptr<XModelDesc> &bare = models_[model->name];
        if (!bare) {
          bare = std::make_shared<XModelDesc>();
          bare->name = model->name;
        }
        desc.models[at] = Ref(bare);
      }
    }
  }
  // The accuracy graphs' knots: pairs of floats, counted by their graph.
  for (int graph = 0; graph < 2; ++graph) {
    const int count = weapon.accuracyGraphKnotCount[graph];
    if (count <= 0) continue;
    // The two knot arrays of a graph share one count. They are filed at 2184 and 2192, plus 4 for
    // the second graph, so the original knots of graph 1 go to 2196. A count of 5 copies 10
    // floats.
    const float *knots[2] = {weapon.accuracyGraphKnots[graph], weapon.originalAccuracyGraphKnots[graph]};
    for (int k = 0; k < 2; ++k)
      if (knots[k]) desc.knots[(k ? 2192 : 2184) + 4 * graph] = std::make_shared<std::vector<float>>(knots[k], knots[k] + 2 * count);
    (graph ? desc.aiVsPlayerKnotCount : desc.aiVsAiKnotCount) = count;
  }
  return desc;
}

}  // namespace zonewriter
