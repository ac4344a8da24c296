/*
 * Turns material descriptions into the binary material layout. Parse reads the text line by line
 * into Material records, and Build lays out one record as a single byte string. Build reserves the
 * header and both tables first, then appends strings and water blocks behind them and patches
 * their offsets back into the reserved space. Every offset counts from the start of the file.
 */
#include "materialwriter/materialwriter.h"

#include <cstring>
#include <sstream>

namespace materialwriter {

// The put helpers take offsets rather than pointers because each append may reallocate the string.
// They write into bytes that already exist, so space must be reserved before it is patched. Header
// bytes that are not set here stay zero.
std::string Build(const Material &m) {
  std::string out(64, '\0');
  auto put32 = [&](size_t at, uint32_t v) { memcpy(&out[at], &v, 4); };
  auto put16 = [&](size_t at, uint16_t v) { memcpy(&out[at], &v, 2); };
  auto addString = [&](const std::string &s) {
    const uint32_t at = static_cast<uint32_t>(out.size());
    out += s;
    out += '\0';
    return at;
  };
  out[8] = static_cast<char>(m.flags);
  out[9] = static_cast<char>(m.sortKey);
  out[10] = static_cast<char>(m.atlas[0]);
  out[11] = static_cast<char>(m.atlas[1]);
  put16(18, m.stateMapFlags);
  put32(32, m.fileFlags);
  put32(40, m.state[0]);
  put32(44, m.state[1]);
  put16(48, static_cast<uint16_t>(m.textures.size()));
  put16(50, static_cast<uint16_t>(m.constants.size()));
  // Entries take 12 bytes per texture and 20 per constant. With one of each, the textures start at
  // 64, the constants at 76 and the first string, the material's name, at 96.
  const uint32_t textureTable = static_cast<uint32_t>(out.size());
  out.append(m.textures.size() * 12, '\0');
  const uint32_t constantTable = static_cast<uint32_t>(out.size());
  out.append(m.constants.size() * 20, '\0');
  put32(56, textureTable);
  put32(60, constantTable);
  put32(0, addString(m.name));
  put32(52, addString(m.techset));
  for (size_t i = 0; i < m.textures.size(); ++i) {
    const size_t at = textureTable + i * 12;
    const uint32_t sampler = addString(m.textures[i].sampler);
    const Texture &t = m.textures[i];
    uint32_t image = 0;
    if (t.water) {
      // The size fills the first two bytes, the next two stay zero, and six floats from byte 4
      // complete the 28.
      image = static_cast<uint32_t>(out.size());
      out.append(28, '\0');
      put16(image, t.waterSize);
      memcpy(&out[image + 4], t.waterValues, sizeof(t.waterValues));
    } else {
      image = addString(t.image);
    }
    put32(at, sampler);
    out[at + 4] = static_cast<char>(m.textures[i].samplerState);
    out[at + 5] = static_cast<char>(m.textures[i].semantic);
    put32(at + 8, image);
  }
  for (size_t i = 0; i < m.constants.size(); ++i) {
    const size_t at = constantTable + i * 20;
    put32(at, addString(m.constants[i].name));
    memcpy(&out[at + 4], m.constants[i].value, 16);
  }
  return out;
}

// Materials are appended as they are read, so after a failure `out` still holds those from the
// lines before it.
bool Parse(const std::string &text, std::vector<Material> *out, std::string *error) {
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::istringstream in(line);
    std::string key;
    if (!(in >> key)) continue;
    auto fail = [&](const char *why) {
      *error = "line " + std::to_string(number) + ": " + why;
      return false;
    };
    if (key == "material") {
      Material m;
      if (!(in >> m.name >> m.techset)) return fail("material needs a name and a technique set");
      out->push_back(m);
      continue;
    }
    if (out->empty()) return fail("a field before the first material");
    Material &m = out->back();
    unsigned long a = 0, b = 0;
    // A missing number makes the condition false, and the line falls through to the last branch's
    // error. sortKey and flags are decimal, while the two flag words and the state words are
    // hexadecimal.
    if (key == "sortKey" && in >> a) m.sortKey = static_cast<uint8_t>(a);
    else if (key == "flags" && in >> a) m.flags = static_cast<uint8_t>(a);
    else if (key == "fileFlags" && in >> std::hex >> a) m.fileFlags = static_cast<uint32_t>(a);
    else if (key == "stateMapFlags" && in >> std::hex >> a) m.stateMapFlags = static_cast<uint16_t>(a);
    else if (key == "state" && in >> std::hex >> a >> b) {
      m.state[0] = static_cast<uint32_t>(a);
      m.state[1] = static_cast<uint32_t>(b);
    } else if (key == "texture") {
      Texture t;
      if (!(in >> t.sampler >> t.image)) return fail("texture needs a sampler and an image");
      // Both values must be present to replace the defaults. They are hexadecimal, so semantic 11
      // is written as b.
      if (in >> std::hex >> a >> b) {
        t.samplerState = static_cast<uint8_t>(a);
        t.semantic = static_cast<uint8_t>(b);
      }
      m.textures.push_back(t);
    } else if (key == "water") {
      Texture t;
      t.water = true;
      t.semantic = 11;
      unsigned long size = 0;
      if (!(in >> t.sampler >> size) || size == 0 || size > 0xFFFF) return fail("water needs a sampler and a size");
      t.waterSize = static_cast<uint16_t>(size);
      for (float &v : t.waterValues)
        if (!(in >> v)) return fail("water needs six values after its size");
      if (in >> std::hex >> a) t.samplerState = static_cast<uint8_t>(a);
      m.textures.push_back(t);
    } else if (key == "constant") {
      Constant c;
      if (!(in >> c.name >> c.value[0] >> c.value[1] >> c.value[2] >> c.value[3]))
        return fail("constant needs four values");
      m.constants.push_back(c);
    } else {
      return fail("unknown or incomplete field");
    }
  }
  return true;
}

}  // namespace materialwriter
