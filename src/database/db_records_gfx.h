#pragma once
// Native records of the renderer's resource assets: materials, technique sets, images, fonts
// and light definitions. Each carries real pointers where its stream image holds 4-byte codes,
// so every one is larger than its stream image; `raw` keeps the image's plain fields at their
// stream offsets (the pointer slots in it hold only the stream's codes).
#include <cstdint>

struct image_t;
struct techset_t;
struct material_t;

// Stream image 36 bytes: 0 map type (3 2-D, 4 volume, other cube), 4 texture, 32 name.
struct image_t {
  const char *name;
  void *texture;  // the device texture the renderer built from the load definition
  uint8_t raw[36];
};

// Stream image 68 bytes: 4 complexGrid, 8 scalarGrid, 12 gridM, 16 gridN, 64 image.
struct material_water_t {
  float *complexGrid;  // gridM * gridN pairs of floats
  const float *scalarGrid;
  int gridM;
  int gridN;
  image_t *image;
  uint8_t raw[68];
};

// Stream image 16 bytes: the byte at 7 is the semantic; 12 an image, or water for semantic 11.
constexpr uint8_t TEXTURE_SEMANTIC_WATER_MAP = 11;
struct material_texture_t {
  uint8_t semantic;
  union {
    image_t *image;
    material_water_t *water;
  } u;
  uint8_t raw[16];
};

// Stream image 112 bytes: 0 name, 91..93 the three table counts, 96 techniqueSet,
// 100 textureTable, 104 constantTable (32 bytes each), 108 stateBitsTable (8 bytes each).
struct material_t {
  const char *name;
  techset_t *techniqueSet;
  material_texture_t *textureTable;
  const uint8_t *constantTable;
  const uint8_t *stateBitsTable;
  uint8_t textureCount;
  uint8_t constantCount;
  uint8_t stateBitsCount;
  uint8_t raw[112];
};

// Stream image 104 bytes: routing data in bytes 4..35; the 17 device-declaration words from 36
// on become native slots here. The third byte is set once the declarations are created.
constexpr int MATERIAL_VERTEX_DECL_SLOTS = 17;
struct material_vertex_decl_t {
  uint8_t raw[36];
  void *declarations[MATERIAL_VERTEX_DECL_SLOTS];
};

// Stream image 16 bytes: 0 name, 4 device shader, 8 program, 12 programSize (words), 14 path.
struct material_shader_t {
  const char *name;
  void *prog;
  const uint32_t *program;
  uint16_t programSize;
  uint16_t shaderPath;
};

// Stream image 8 bytes: 0 type, 2 dest, 4 literal constant (types 1 and 7) or a plain value.
struct material_shader_argument_t {
  uint16_t type;
  uint16_t dest;
  union {
    const float *literalConst;
    uint32_t value;
  } u;
};

// Stream image 20 bytes: 0 vertexDecl, 4 vertexShader, 8 pixelShader, 12..14 the argument
// counts, 15 a plain byte, 16 args.
struct material_pass_t {
  material_vertex_decl_t *vertexDecl;
  material_shader_t *vertexShader;
  material_shader_t *pixelShader;
  uint8_t perPrimArgCount;
  uint8_t perObjArgCount;
  uint8_t stableArgCount;
  uint8_t customSamplerFlags;
  material_shader_argument_t *args;
};

// Stream image: an 8-byte header (0 name, 4 flags, 6 passCount) and its passes right after.
struct material_technique_t {
  const char *name;
  uint16_t flags;
  uint16_t passCount;
  material_pass_t *passes;
};

// Stream image 248 bytes: 0 name, 4 a plain word, 8 remappedTechniqueSet, 12 59 techniques.
constexpr int TECHNIQUE_TYPE_COUNT = 59;
struct techset_t {
  const char *name;
  uint32_t worldVertFormat;
  techset_t *remappedTechniqueSet;
  material_technique_t *techniques[TECHNIQUE_TYPE_COUNT];
};

// Stream image 16 bytes: 0 name, 4 image, 8..15 plain.
struct light_def_t {
  const char *name;
  image_t *image;
  uint8_t raw[16];
};

// Stream image 24 bytes: 0 name, 4 pixelHeight, 8 glyphCount, 12 material, 16 glowMaterial,
// 20 glyphs (24 bytes each, plain).
struct font_t {
  const char *name;
  int pixelHeight;
  int glyphCount;
  material_t *material;
  material_t *glowMaterial;
  const uint8_t *glyphs;
};

// The pixel extent of an icon written into text: its size code counts 32nds of the font's height
// around 16. Figured in 64 bits, since a font's file can give it any height.
inline int64_t FontIconExtent(int code, const font_t &font) {
  return (static_cast<int64_t>(code - 16) * font.pixelHeight + 16) / 32;
}
