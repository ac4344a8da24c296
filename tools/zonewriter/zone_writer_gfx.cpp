/*
 * Puts materials and what they are built from into the zone stream: technique sets with their
 * passes and shaders, images, water, and also light definitions and fonts. Each record is written
 * with the codes of its members, and the members follow in a set order, each one written or
 * skipped according to its code. Objects that several owners can share are remembered just before
 * their bytes go out, so a later owner can refer back to them. Top-level records put their members
 * in the virtual block, between a Push and its matching Pop.
 */
#include "zonewriter/zone_writer_gfx.h"

#include <algorithm>
#include <cstring>

namespace zonewriter {
namespace {
// Called only when the pass coded the shader inline. Remember has to come after Align and before
// the record, so that the remembered position is the record's first byte.
void WriteShader(StreamWriter &w, const ShaderDesc &shader) {
  w.Align(4);
  w.Remember(&shader);
  Record r(16);
  const uint32_t nameCode = w.StringCode(&shader.name);
  r.U32(0, nameCode);
  r.U32(8, shader.hasProgram ? kCodeInline : 0);
  // The size is counted in 32-bit words: a program of 100 words stores 100 here and puts out 400
  // bytes below.
  r.U16(12, static_cast<uint16_t>(shader.program.size()));
  r.U16(14, shader.shaderPath);
  Emit(w, r);
  w.StringData(&shader.name, nameCode);
  if (shader.hasProgram) {
    w.Align(4);
    w.Data(shader.program.data(), shader.program.size() * 4);
  }
}

// The 8-byte header and the 20-byte pass records form one run, so no data of a pass may be written
// until the last pass record is out. The technique's name comes at the very end, after the data of
// its passes.
void WriteTechnique(StreamWriter &w, const TechniqueDesc &technique) {
  w.Align(4);
  w.Remember(&technique);
  Record header(8);
  const uint32_t nameCode = w.StringCode(&technique.name);
  header.U32(0, nameCode);
  header.U16(4, technique.flags);
  header.U16(6, static_cast<uint16_t>(technique.passes.size()));
  Emit(w, header);
  struct Codes {
    uint32_t decl, vs, ps;
  };
  std::vector<Codes> codes;
  for (const PassDesc &pass : technique.passes) {
    Record r(20);
    Codes c{SharedCode(w, pass.vertexDecl), SharedCode(w, pass.vertexShader), SharedCode(w, pass.pixelShader)};
    codes.push_back(c);
    r.U32(0, c.decl);
    r.U32(4, c.vs);
    r.U32(8, c.ps);
    r.U8(12, pass.perPrimArgCount);
    r.U8(13, pass.perObjArgCount);
    r.U8(14, pass.stableArgCount);
    r.U32(16, pass.hasArgs ? kCodeInline : 0);
    Emit(w, r);
  }
  for (size_t i = 0; i < technique.passes.size(); ++i) {
    const PassDesc &pass = technique.passes[i];
    // A member with any other code is either absent or already in the stream, and is skipped.
    if (codes[i].decl == kCodeInline) {
      w.Align(4);
      w.Remember(pass.vertexDecl.get());
      w.Data(pass.vertexDecl->raw.data(), 104);
    }
    if (codes[i].vs == kCodeInline) WriteShader(w, *pass.vertexShader);
    if (codes[i].ps == kCodeInline) WriteShader(w, *pass.pixelShader);
    if (pass.hasArgs) {
      w.Align(4);
      std::vector<uint32_t> literalCodes;
      for (const ShaderArgDesc &arg : pass.args) {
        Record r(8);
        r.U16(0, arg.type);
        r.U16(2, arg.dest);
        const bool literal = arg.type == 1 || arg.type == 7;
        const uint32_t value = literal ? SharedCode(w, arg.literal) : arg.value;
        // Plain values are noted as 0, so a value that happens to equal the inline code is not
        // taken for a literal in the loop below.
        literalCodes.push_back(literal ? value : 0);
        r.U32(4, value);
        Emit(w, r);
      }
      for (size_t a = 0; a < pass.args.size(); ++a) {
        if (literalCodes[a] != kCodeInline) continue;
        w.Align(4);
        w.Remember(pass.args[a].literal.get());
        w.Data(pass.args[a].literal->data(), 16);
      }
    }
  }
  w.StringData(&technique.name, nameCode);
}

// The array sizes come from the vectors, while the record stores gridM and gridN, so the two must
// agree. For a 64 by 64 grid that means 8192 floats in complexGrid and 4096 in scalarGrid.
void WriteWater(StreamWriter &w, const WaterDesc &water) {
  w.Align(4);
  w.Remember(&water);
  Record r(68);
  r.U32(4, water.hasComplex ? kCodeInline : 0);
  r.U32(8, water.hasScalar ? kCodeInline : 0);
  r.U32(12, static_cast<uint32_t>(water.gridM));
  r.U32(16, static_cast<uint32_t>(water.gridN));
  const uint32_t imageCode = RefCode(w, water.image);
  r.U32(64, imageCode);
  Emit(w, r);
  if (water.hasComplex) {
    w.Align(4);
    w.Data(water.complexGrid.data(), water.complexGrid.size() * 4);
  }
  if (water.hasScalar) {
    w.Align(4);
    w.Data(water.scalarGrid.data(), water.scalarGrid.size() * 4);
  }
  WriteImageRef(w, water.image, imageCode);
}
}  // namespace

void WriteImageRef(StreamWriter &w, const AssetRef<ImageDesc> &ref, uint32_t code) {
  RefData(w, ref, code, WriteImage);
}
void WriteMaterialRef(StreamWriter &w, const AssetRef<MaterialDesc> &ref, uint32_t code) {
  RefData(w, ref, code, WriteMaterial);
}

// The load definition goes to the temp block, nested inside the virtual block that holds the name.
// It is written only when the texture is coded inline; an image that borrows its texture through
// textureOf ends after the name.
void WriteImage(StreamWriter &w, const ImageDesc &image) {
  Record r(36);
  r.U8(0, image.mapType);
  r.U8(30, image.byte30);
  const uint32_t nameCode = w.StringCode(&image.name);
  r.U32(32, nameCode);
  uint32_t textureCode = 0;
  // Looks up the slot remembered under the address of the other image's textureData. That image
  // has to be written earlier, from the same ImageDesc object and with textureSlot set.
  if (image.textureOf) textureCode = w.Known(&image.textureOf->textureData);
  else if (image.hasLoadDef) textureCode = image.textureSlot ? kCodeInlineWithSlot : kCodeInline;
  r.U32(4, textureCode);
  Emit(w, r);
  w.Push(kVirtualBlock);
  w.StringData(&image.name, nameCode);
  w.Push(kTempBlock);
  if (textureCode == kCodeInline || textureCode == kCodeInlineWithSlot) {
    w.Align(4);
    if (textureCode == kCodeInlineWithSlot) {
      // The slot lives in the virtual block, so the block is switched for these few steps and then
      // restored before the header is written to the temp block.
      w.Push(kVirtualBlock);
      w.Align(4);
      w.RememberCode(&image.textureData, w.Here());
      w.Reserve(4);
      w.Pop();
    }
    Record header(16);
    std::copy(image.defHeader.begin(), image.defHeader.end(), header.bytes.begin());
    // The descriptor's 12 bytes fill the front of the header; the last 4 hold the size of the
    // texture data that follows.
    header.U32(12, static_cast<uint32_t>(image.textureData.size()));
    Emit(w, header);
    w.Data(image.textureData.data(), image.textureData.size());
  }
  w.Pop();
  w.Pop();
}

void WriteTechset(StreamWriter &w, const TechsetDesc &techset) {
  Record r(248);
  const uint32_t nameCode = w.StringCode(&techset.name);
  r.U32(0, nameCode);
  r.U32(4, techset.worldVertFormat);
  uint32_t codes[59];
  for (int i = 0; i < 59; ++i) {
    codes[i] = SharedCode(w, techset.techniques[i]);
    // Slot 58 lands at 12 + 232 = 244 and so ends exactly at the record's 248 bytes.
    r.U32(12 + 4 * i, codes[i]);
  }
  Emit(w, r);
  w.Push(kVirtualBlock);
  w.StringData(&techset.name, nameCode);
  for (int i = 0; i < 59; ++i)
    if (codes[i] == kCodeInline) WriteTechnique(w, *techset.techniques[i]);
  w.Pop();
}

void WriteMaterial(StreamWriter &w, const MaterialDesc &material) {
  Record r(112);
  // The plain bytes go in first, and the name, counts and codes are then written over them. The
  // resize keeps the record at 112 bytes whatever length the descriptor's bytes have.
  r.bytes = material.raw;
  r.bytes.resize(112);
  const uint32_t nameCode = w.StringCode(&material.name);
  r.U32(0, nameCode);
  r.U8(91, static_cast<uint8_t>(material.textures ? material.textures->size() : 0));
  // Counts are derived from the byte sizes: 64 bytes of constants make 2, and 24 bytes of state
  // bits make 3.
  r.U8(92, static_cast<uint8_t>(material.constants ? material.constants->size() / 32 : 0));
  r.U8(93, static_cast<uint8_t>(material.stateBits ? material.stateBits->size() / 8 : 0));
  const uint32_t techsetCode = RefCode(w, material.techniqueSet);
  r.U32(96, techsetCode);
  const uint32_t texturesCode = SharedCode(w, material.textures);
  r.U32(100, texturesCode);
  r.U32(104, material.constants ? kCodeInline : 0);
  r.U32(108, material.stateBits ? kCodeInline : 0);
  Emit(w, r);
  w.Push(kVirtualBlock);
  w.StringData(&material.name, nameCode);
  RefData(w, material.techniqueSet, techsetCode, WriteTechset);
  // The texture table is shared between materials by pointer. A material whose table is already in
  // the stream refers to it and writes neither the entries nor their images.
  if (texturesCode == kCodeInline) {
    w.Align(4);
    w.Remember(material.textures.get());
    std::vector<uint32_t> codes;
    for (const TextureDesc &t : *material.textures) {
      Record e(16);
      std::copy(t.raw.begin(), t.raw.end(), e.bytes.begin());
      e.U8(7, t.semantic);
      // Semantic 11 selects the water member and anything else the image; the data loop below must
      // make the same choice for the code to fit.
      const uint32_t code = t.semantic == 11 ? SharedCode(w, t.water) : RefCode(w, t.image);
      codes.push_back(code);
      e.U32(12, code);
      Emit(w, e);
    }
    for (size_t i = 0; i < material.textures->size(); ++i) {
      const TextureDesc &t = (*material.textures)[i];
      if (t.semantic == 11) {
        if (codes[i] == kCodeInline) WriteWater(w, *t.water);
      } else {
        WriteImageRef(w, t.image, codes[i]);
      }
    }
  }
  if (material.constants) {
    // Constants need 16-byte alignment, unlike the tables around them.
    w.Align(16);
    w.Data(material.constants->data(), material.constants->size());
  }
  if (material.stateBits) {
    w.Align(4);
    w.Data(material.stateBits->data(), material.stateBits->size());
  }
  w.Pop();
}

void WriteLightDef(StreamWriter &w, const LightDefDesc &light) {
  Record r(16);
  const uint32_t nameCode = w.StringCode(&light.name);
  r.U32(0, nameCode);
  const uint32_t imageCode = RefCode(w, light.image);
  r.U32(4, imageCode);
  Emit(w, r);
  w.Push(kVirtualBlock);
  w.StringData(&light.name, nameCode);
  WriteImageRef(w, light.image, imageCode);
  w.Pop();
}

void WriteFont(StreamWriter &w, const FontDesc &font) {
  Record r(24);
  const uint32_t nameCode = w.StringCode(&font.name);
  r.U32(0, nameCode);
  r.U32(4, static_cast<uint32_t>(font.pixelHeight));
  // 2304 bytes of glyphs give a count of 96. Without glyphs both the count and the code are 0.
  r.U32(8, static_cast<uint32_t>(font.glyphs ? font.glyphs->size() / 24 : 0));
  const uint32_t materialCode = RefCode(w, font.material);
  const uint32_t glowCode = RefCode(w, font.glowMaterial);
  r.U32(12, materialCode);
  r.U32(16, glowCode);
  r.U32(20, font.glyphs ? kCodeInline : 0);
  Emit(w, r);
  w.Push(kVirtualBlock);
  w.StringData(&font.name, nameCode);
  WriteMaterialRef(w, font.material, materialCode);
  WriteMaterialRef(w, font.glowMaterial, glowCode);
  if (font.glyphs) {
    w.Align(4);
    w.Data(font.glyphs->data(), font.glyphs->size());
  }
  w.Pop();
}

}  // namespace zonewriter
