#include "zonewriter/zone_writer_loose.h"

#include <algorithm>
#include <cstring>

namespace zonewriter {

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
          const int argCount = pass.perPrimArgCount + pass.perObjArgCount + pass.stableArgCount;
          for (int a = 0; out.hasArgs && a < argCount; ++a) {
            const material_shader_argument_t &arg = pass.args[a];
            ShaderArgDesc d;
            d.type = arg.type;
            d.dest = arg.dest;
            if (arg.type == 1 || arg.type == 7) {
              d.literal = std::make_shared<std::array<float, 4>>();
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

}  // namespace zonewriter
