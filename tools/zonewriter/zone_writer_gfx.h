#pragma once
// Zone writer: materials, technique sets, images, light definitions and fonts.
#include <array>

#include "zonewriter/zone_writer.h"

namespace zonewriter {

struct ImageDesc {
  std::string name;
  uint8_t mapType = 3;
  uint8_t byte30 = 0;
  bool hasLoadDef = true;                // texture member coded (else 0)
  bool textureSlot = false;              // the load definition reserves an alias slot (-2)
  std::shared_ptr<ImageDesc> textureOf;  // take the texture through the alias slot of this image
  std::vector<uint8_t> textureData;      // follows the 16-byte load definition header
  // The header's first 12 bytes: level count, flags, 16-bit width, height and depth, the format.
  std::array<uint8_t, 12> defHeader{};
};

struct ShaderDesc {
  std::string name;
  std::vector<uint32_t> program;
  bool hasProgram = true;
  uint16_t shaderPath = 0;
};

struct VertexDeclDesc {
  std::array<uint8_t, 104> raw{};
};

struct ShaderArgDesc {
  uint16_t type = 0;
  uint16_t dest = 0;
  uint32_t value = 0;                             // types other than 1 and 7
  std::shared_ptr<std::array<float, 4>> literal;  // types 1 and 7
};

struct PassDesc {
  std::shared_ptr<VertexDeclDesc> vertexDecl;
  std::shared_ptr<ShaderDesc> vertexShader;
  std::shared_ptr<ShaderDesc> pixelShader;
  uint8_t perPrimArgCount = 0, perObjArgCount = 0, stableArgCount = 0;
  bool hasArgs = true;
  std::vector<ShaderArgDesc> args;  // the sum of the three counts
};

struct TechniqueDesc {
  std::string name;
  uint16_t flags = 0;
  std::vector<PassDesc> passes;
};

struct TechsetDesc {
  std::string name;
  uint32_t worldVertFormat = 0;
  std::array<std::shared_ptr<TechniqueDesc>, 59> techniques;
};

struct WaterDesc {
  int gridM = 0, gridN = 0;
  std::vector<float> complexGrid;  // 2 * gridM * gridN
  std::vector<float> scalarGrid;   // gridM * gridN
  bool hasComplex = true, hasScalar = true;
  AssetRef<ImageDesc> image;
};

struct TextureDesc {
  uint8_t semantic = 0;
  AssetRef<ImageDesc> image;
  std::shared_ptr<WaterDesc> water;  // semantic 11
  // The entry's plain bytes (sampler name hash and state); the semantic and the image code are
  // written over them.
  std::array<uint8_t, 16> raw{};
};

struct MaterialDesc {
  std::string name;
  AssetRef<TechsetDesc> techniqueSet;
  std::shared_ptr<std::vector<TextureDesc>> textures;
  std::optional<std::vector<uint8_t>> constants;         // 32 bytes each
  std::optional<std::vector<uint8_t>> stateBits;         // 8 bytes each
  std::vector<uint8_t> raw = std::vector<uint8_t>(112);  // the plain fields of the image
};

struct LightDefDesc {
  std::string name;
  AssetRef<ImageDesc> image;
};

struct FontDesc {
  std::string name;
  int pixelHeight = 16;
  AssetRef<MaterialDesc> material, glowMaterial;
  std::optional<std::vector<uint8_t>> glyphs;  // 24 bytes each
};

void WriteImage(StreamWriter &w, const ImageDesc &image);
void WriteTechset(StreamWriter &w, const TechsetDesc &techset);
void WriteMaterial(StreamWriter &w, const MaterialDesc &material);
void WriteLightDef(StreamWriter &w, const LightDefDesc &light);
void WriteFont(StreamWriter &w, const FontDesc &font);

// Writers of references, for the records of other families.
void WriteImageRef(StreamWriter &w, const AssetRef<ImageDesc> &ref, uint32_t code);
void WriteMaterialRef(StreamWriter &w, const AssetRef<MaterialDesc> &ref, uint32_t code);

}  // namespace zonewriter
