#pragma once
// Writes raw material files: the little-endian layout the renderer's loose material loader reads
// (a 64-byte header, the texture and constant tables, then the names).
#include <cstdint>
#include <string>
#include <vector>

namespace materialwriter {

struct Texture {
  std::string sampler;  // the shader's sampler name
  std::string image;    // the image name (a water definition for semantic 11 is not written here)
  uint8_t samplerState = 0x0A;
  uint8_t semantic = 2;
  // Semantic 11: the entry points at a 28-byte water definition instead of an image name.
  bool water = false;
  uint16_t waterSize = 0;     // the wave grid's size
  float waterValues[6] = {};  // the definition's six floats, in file order
};

struct Constant {
  std::string name;
  float value[4] = {0, 0, 0, 0};
};

struct Material {
  std::string name;
  std::string techset;
  uint8_t flags = 0;
  uint8_t sortKey = 0;
  uint8_t atlas[2] = {0, 0};
  uint16_t stateMapFlags = 0;
  uint32_t fileFlags = 0;                 // bits 20-24 the surface type, 0x100, 0x40000, 0x80000
  uint32_t state[2] = {0x18004800u, 2u};  // the material's own render state words
  std::vector<Texture> textures;
  std::vector<Constant> constants;
};

std::string Build(const Material &m);

// Reads a description: one material per "material <name> <techset>" line, followed by any of
// "sortKey <n>", "flags <n>", "fileFlags <n>", "stateMapFlags <n>", "state <word0> <word1>",
// "texture <sampler> <image> [<sampler state> <semantic>]", "constant <name> <x> <y> <z> <w>",
// "water <sampler> <size> <six floats> [<sampler state>]" (a water texture, semantic 11).
// '#' starts a comment. False with `error` set on a line it cannot read.
bool Parse(const std::string &text, std::vector<Material> *out, std::string *error);

}  // namespace materialwriter
