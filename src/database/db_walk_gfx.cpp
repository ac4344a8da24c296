// Walkers of the renderer's resource assets: materials, technique sets, images, light
// definitions and fonts.
#include <algorithm>

#include "database/database_public.h"
#include "database/db_walk.h"
#include "database/db_walkers.h"

using namespace dbwalk;

namespace {
// Arguments of these two types carry a code for a 16-byte constant; Load_Pass keeps the value of
// other types as it stands.
constexpr uint16_t ARG_LITERAL_VERTEX_CONST = 1;
constexpr uint16_t ARG_LITERAL_PIXEL_CONST = 7;

// Thins a water record's complex grid to the renderer's texture detail.
void ReduceWater(material_water_t &water) {
  const int s = db_hooks.waterDetailShift();
  if (s <= 0) return;
  // Never grow a grid: a grid already below four keeps its size.
  const int newM = std::max(water.gridM >> s, std::min(water.gridM, 4));
  // With a shift of 2, a side of 64 becomes 16, a side of 8 stops at 4 instead of 2, and a side of
  // 2 stays 2.
  const int newN = std::max(water.gridN >> s, std::min(water.gridN, 4));
  if (newM == water.gridM && newN == water.gridN) return;
  const int stepM = water.gridM / newM;
  const int stepN = water.gridN / newN;
  if (water.complexGrid) {
    for (int i = 0; i < newM; ++i)
      for (int j = 0; j < newN; ++j) {
        // Indices count floats, two per cell. For a 64 by 64 grid cut to 16 by 16, cell (1, 2)
        // moves from (1 * 4 * 64 + 2 * 4) * 2 = 528 to (1 * 16 + 2) * 2 = 36. The target never
        // lies past its source, so copying in ascending order within the one buffer does not
        // overwrite a cell still to be read.
        const size_t from = (static_cast<size_t>(i) * stepM * water.gridN + static_cast<size_t>(j) * stepN) * 2;
        const size_t to = (static_cast<size_t>(i) * newN + j) * 2;
        water.complexGrid[to] = water.complexGrid[from];
        water.complexGrid[to + 1] = water.complexGrid[from + 1];
      }
  }
  water.gridM = newM;
  water.gridN = newN;
  // Offsets 12 and 16 are where the grid size came from; writing it back keeps the raw copy in
  // step with the two fields.
  PutU32(water.raw, 12, static_cast<uint32_t>(newM));
  PutU32(water.raw, 16, static_cast<uint32_t>(newN));
}

material_water_t *Load_Water(uint32_t code) {
  return LoadSharedStruct<material_water_t>(
      code, 4, 1, 68, TAG_WATER, "water", [](material_water_t &water, const uint8_t *image) {
        memcpy(water.raw, image, sizeof(water.raw));
        water.gridM = I32(image, 12);
        water.gridN = I32(image, 16);
        if (water.gridM < 0 || water.gridN < 0) DB_CorruptFile("water grid size");
        // The product is taken in 64 bits, after the sign test: 65536 by 65536 cells would be 0 in
        // 32 bits.
        const uint64_t cells = static_cast<uint64_t>(water.gridM) * static_cast<uint64_t>(water.gridN);
        water.complexGrid = reinterpret_cast<float *>(LoadInline(U32(image, 4), 4, cells, 8, "water grid"));
        water.scalarGrid = reinterpret_cast<const float *>(LoadInline(U32(image, 8), 4, cells, 4, "water grid"));
        water.image = LoadAssetRef(ASSET_TYPE_IMAGE, U32(image, 64)).image;
        // Runs last, because both grids have to be read at the size the stream holds.
        ReduceWater(water);
      });
}

material_vertex_decl_t *Load_VertexDecl(material_pass_t &pass, uint32_t code) {
  material_vertex_decl_t *decl = LoadSharedStruct<material_vertex_decl_t>(
      code, 4, 1, 104, TAG_VERTEX_DECL, "vertex declaration",
      [](material_vertex_decl_t &d, const uint8_t *image) { memcpy(d.raw, image, sizeof(d.raw)); });
  // The renderer's declaration is created by the pass that carries the record inline; a pass that
  // refers to an earlier record reuses it. The hook receives the pass, so vertexDecl has to be set
  // before the call.
  if (code == kCodeInline) {
    pass.vertexDecl = decl;
    db_hooks.materialCreateVertexDeclaration(&pass);
  }
  return decl;
}

material_shader_t *Load_Shader(uint32_t code, bool vertex) {
  return LoadSharedStruct<material_shader_t>(
      code, 4, 1, 16, TAG_SHADER, "shader", [vertex](material_shader_t &shader, const uint8_t *image) {
        shader.name = LoadString(U32(image, 0));
        shader.programSize = U16(image, 12);
        shader.shaderPath = U16(image, 14);
        shader.program =
            reinterpret_cast<const uint32_t *>(LoadInline(U32(image, 8), 4, shader.programSize, 4, "shader program"));
        // Called from the reading callback, after the name and program are in place; the captured
        // flag picks the hook, since both kinds share one record layout.
        if (vertex) db_hooks.materialCreateVertexShader(&shader);
        else db_hooks.materialCreatePixelShader(&shader);
      });
}

void Load_Pass(material_pass_t &pass, const uint8_t *image) {
  pass.perPrimArgCount = image[12];
  pass.perObjArgCount = image[13];
  pass.stableArgCount = image[14];
  pass.customSamplerFlags = image[15];
  pass.vertexDecl = Load_VertexDecl(pass, U32(image, 0));
  pass.vertexShader = Load_Shader(U32(image, 4), true);
  pass.pixelShader = Load_Shader(U32(image, 8), false);
  // Three one-byte counts add up to 765 at most, and the arguments of the three groups lie in one
  // array.
  const int argCount = pass.perPrimArgCount + pass.perObjArgCount + pass.stableArgCount;
  pass.args = LoadInlineStruct<material_shader_argument_t>(
      U32(image, 16), 4, argCount, 8, "shader arguments", [](material_shader_argument_t &arg, const uint8_t *argImage) {
        arg.type = U16(argImage, 0);
        arg.dest = U16(argImage, 2);
        if (arg.type == ARG_LITERAL_VERTEX_CONST || arg.type == ARG_LITERAL_PIXEL_CONST)
          arg.u.literalConst =
              reinterpret_cast<const float *>(LoadShared(U32(argImage, 4), 4, 1, 16, "literal constant"));
        else arg.u.value = U32(argImage, 4);
      });
}

// Zero leaves the slot null, an inline code reads the technique here, and other codes look up one
// that was read before. The record has variable length, an 8-byte header plus 20 bytes per pass,
// so it is read by hand in two steps.
material_technique_t *Load_Technique(uint32_t code) {
  if (!code) return nullptr;
  if (code != kCodeInline)
    return static_cast<material_technique_t *>(
        FindNative(TAG_TECHNIQUE, DB_ResolveOffsetCode(code, 8), 1, "technique"));
  DB_AlignStreamPos(4);
  const uint8_t *header = ReadImage(8, "technique");
  material_technique_t *technique = NativeArray<material_technique_t>(1);
  // Registered under its header image, so a later slot whose offset code resolves to this header
  // gets the same object from FindNative.
  RememberNative(TAG_TECHNIQUE, header, 8, technique, sizeof(material_technique_t), 1);
  technique->flags = U16(header, 4);
  technique->passCount = U16(header, 6);
  // The passes follow the header directly, without alignment.
  const uint8_t *passes = ReadImage(StreamBytes(technique->passCount, 20, "technique passes"), "technique passes");
  technique->passes = NativeArray<material_pass_t>(technique->passCount);
  for (int i = 0; i < technique->passCount; ++i) Load_Pass(technique->passes[i], passes + i * 20);
  // The name's code sits first in the header, but its text is read after the data of the passes.
  technique->name = LoadString(U32(header, 0));
  return technique;
}
}  // namespace

material_t Load_Material(const uint8_t *image) {
  material_t material{};
  memcpy(material.raw, image, sizeof(material.raw));
  material.textureCount = image[91];
  material.constantCount = image[92];
  material.stateBitsCount = image[93];
  material.name = LoadString(U32(image, 0));
  material.techniqueSet = LoadAssetRef(ASSET_TYPE_TECHSET, U32(image, 96)).techset;
  material.textureTable =
      LoadSharedStruct<material_texture_t>(U32(image, 100), 4, material.textureCount, 16, TAG_TEXTURE_TABLE,
                                           "texture table", [](material_texture_t &texture, const uint8_t *entry) {
                                             memcpy(texture.raw, entry, sizeof(texture.raw));
                                             // Byte 7 chooses the union member: a water record or
                                             // an image. Mark_Material goes by the same value.
                                             texture.semantic = entry[7];
                                             if (texture.semantic == TEXTURE_SEMANTIC_WATER_MAP)
                                               texture.u.water = Load_Water(U32(entry, 12));
                                             else
                                               texture.u.image = LoadAssetRef(ASSET_TYPE_IMAGE, U32(entry, 12)).image;
                                           });
  material.constantTable = LoadShared(U32(image, 104), 16, material.constantCount, 32, "material constants");
  material.stateBitsTable = LoadShared(U32(image, 108), 4, material.stateBitsCount, 8, "material state bits");
  return material;
}

techset_t Load_Techset(const uint8_t *image) {
  techset_t techset{};
  techset.name = LoadString(U32(image, 0));
  techset.worldVertFormat = U32(image, 4);
  for (int i = 0; i < TECHNIQUE_TYPE_COUNT; ++i) techset.techniques[i] = Load_Technique(U32(image, 12 + 4 * i));
  return techset;
}

image_t Load_Image(const uint8_t *record) {
  image_t image{};
  memcpy(image.raw, record, sizeof(image.raw));
  image.name = LoadString(U32(record, 32));
  // The texture: its load definition is scratch in "temp", handed to the renderer and gone.
  const uint32_t code = U32(record, 4);
  DB_PushStreamPos(XFILE_BLOCK_TEMP);
  if (code == kCodeInline || code == kCodeInlineWithSlot) {
    DB_AlignStreamPos(4);
    // The slot is reserved before the definition is read and filled after the renderer has run,
    // since the token stands for the finished texture.
    uint8_t *slot = code == kCodeInlineWithSlot ? ReserveAliasSlot() : nullptr;
    const uint8_t *loadDef = ReadImage(16, "image load definition");
    // Takes the texture bytes that follow the definition off the stream; the returned pointer is
    // dropped, as the hook is given only the definition.
    ReadImage(U32(loadDef, 12), "image texture data");
    db_hooks.imageLoadFromFastFile(&image, loadDef);
    if (slot) {
      xasset_header_t texture{};
      texture.data = image.texture;
      PutU32(slot, 0, DB_RegisterAliasToken(texture, ALIAS_KIND_TEXTURE));
    }
  } else if (code) {
    // The code leads to a 4-byte slot filled as above; the token in it gives back the texture
    // another image created.
    image.texture = DB_HeaderForAliasToken(U32(DB_ResolveOffsetCode(code, 4), 0), ALIAS_KIND_TEXTURE).data;
  }
  DB_PopStreamPos();
  return image;
}

light_def_t Load_LightDef(const uint8_t *image) {
  light_def_t light{};
  memcpy(light.raw, image, sizeof(light.raw));
  light.name = LoadString(U32(image, 0));
  light.image = LoadAssetRef(ASSET_TYPE_IMAGE, U32(image, 4)).image;
  return light;
}

font_t Load_Font(const uint8_t *image) {
  font_t font{};
  font.name = LoadString(U32(image, 0));
  font.pixelHeight = I32(image, 4);
  font.glyphCount = I32(image, 8);
  // A negative count would become a huge one in the unsigned cast below.
  if (font.glyphCount < 0) DB_CorruptFile("font glyph count");
  font.material = LoadAssetRef(ASSET_TYPE_MATERIAL, U32(image, 12)).material;
  font.glowMaterial = LoadAssetRef(ASSET_TYPE_MATERIAL, U32(image, 16)).material;
  font.glyphs = LoadShared(U32(image, 20), 4, static_cast<uint32_t>(font.glyphCount), 24, "font glyphs");
  return font;
}

void Mark_Material(const material_t *material) {
  xasset_header_t header{};
  header.techset = material->techniqueSet;
  MarkAsset(ASSET_TYPE_TECHSET, header);
  if (!material->textureTable) return;
  for (int i = 0; i < material->textureCount; ++i) {
    const material_texture_t &texture = material->textureTable[i];
    // A water entry holds its image one level down, inside the water record, which may be null.
    header.image = texture.semantic == TEXTURE_SEMANTIC_WATER_MAP ? (texture.u.water ? texture.u.water->image : nullptr)
                                                                  : texture.u.image;
    MarkAsset(ASSET_TYPE_IMAGE, header);
  }
}

void Mark_Font(const font_t *font) {
  MarkHeader(ASSET_TYPE_MATERIAL, font->material);
  MarkHeader(ASSET_TYPE_MATERIAL, font->glowMaterial);
}

void Mark_LightDef(const light_def_t *light) { MarkHeader(ASSET_TYPE_IMAGE, light->image); }
