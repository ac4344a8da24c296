#pragma once
// Light-definition files ("lights/<name>") written from a text description, so that the default
// content holds no binary files. '#' starts a comment; each other line is
//   lightdef <name> <sampler state 0-255> <attenuation image name>
// A file is the sampler-state byte followed by the image name and its NUL.
#include <cstdint>
#include <string>
#include <vector>

namespace vkiwriter {

struct LightDef {
  std::string name;  // letters, digits and '_': it names the file
  uint8_t samplerState = 0;
  std::string image;
};

// False with the line and reason in `error`.
bool ParseLightDefs(const std::string &text, std::vector<LightDef> *out, std::string *error);
std::vector<uint8_t> WriteLightDef(const LightDef &def);

}  // namespace vkiwriter
