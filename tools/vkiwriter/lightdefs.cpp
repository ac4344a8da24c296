// Light-definition files from their text description.
#include "vkiwriter/lightdefs.h"

#include <cctype>
#include <sstream>

namespace vkiwriter {
namespace {
// The cast matters: isalnum is undefined for negative values, which a plain char can hold for
// bytes above 127.
bool PlainName(const std::string &name) {
  if (name.empty() || name.size() > 63) return false;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  return true;
}
}  // namespace

// Definitions are added to `out` as their lines are read, so those before a bad line remain there
// when this returns false.
bool ParseLightDefs(const std::string &text, std::vector<LightDef> *out, std::string *error) {
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.empty()) continue;
    auto fail = [&](const char *why) {
      *error = "line " + std::to_string(number) + ": " + why;
      return false;
    };
    if (w[0] != "lightdef" || w.size() != 4) return fail("expected: lightdef NAME SAMPLER_STATE IMAGE");
    if (!PlainName(w[1]) || !PlainName(w[3])) return fail("names are letters, digits and '_' (at most 63)");
    int sampler = -1;
    try {
      size_t used = 0;
      sampler = std::stoi(w[2], &used);
      // stoi stops at the first character that is not part of a number, so "12x" would pass as 12.
      // Here `used` is 2 and the word's length 3, so it is refused. Words without digits, or too
      // large for an int, throw instead.
      if (used != w[2].size()) sampler = -1;
    } catch (...) {
      sampler = -1;
    }
    if (sampler < 0 || sampler > 255) return fail("the sampler state is a number from 0 to 255");
    out->push_back({w[1], static_cast<uint8_t>(sampler), w[3]});
  }
  return true;
}

std::vector<uint8_t> WriteLightDef(const LightDef &def) {
  // The two extra bytes are the state in front and the NUL behind, which the zero fill already
  // provides. State 7 with image "glow" gives 07 67 6C 6F 77 00.
  std::vector<uint8_t> file(def.image.size() + 2, 0);
  file[0] = def.samplerState;
  for (size_t i = 0; i < def.image.size(); ++i) file[1 + i] = static_cast<uint8_t>(def.image[i]);
  return file;
}

}  // namespace vkiwriter
