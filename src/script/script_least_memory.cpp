// Least form of the interned script strings, enough for the engine core's interned text slots;
// the script runtime replaces these (they are weak so that its definitions win).
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "script/script_public.h"

namespace {
// Interns script strings in two tables, mapping text to an index into a vector. Each text sits
// behind its own pointer, so it stays put when the vector grows; a null text marks a released id,
// which is not given out again.
struct least_string_t {
  std::unique_ptr<std::string> text;
  int refCount;
};
struct least_table_t {
  std::vector<least_string_t> strings{1};  // id 0 is none
  std::map<std::string, scr_string_t> ids;
};
least_table_t &Table(int inst) {
  // Built on first use, so calls made while other files' statics are being set up find them ready.
  static least_table_t tables[2];
  return tables[inst ? 1 : 0];
}
}  // namespace

__attribute__((weak)) scr_string_t Scr_InternStringOfSize(int inst, const char *text, int userBits, int len) {
  (void)userBits;
  least_table_t &table = Table(inst);
  const std::string key(text, len > 0 ? static_cast<size_t>(len - 1) : 0);
  auto found = table.ids.find(key);
  if (found != table.ids.end()) {
    ++table.strings[found->second].refCount;
    return found->second;
  }
  // Id 65535 is the last given out; after it new text gets 0, while known text still finds its id.
  // Released ids use up the range too.
  if (table.strings.size() > 0xffff) return 0;
  const scr_string_t id = static_cast<scr_string_t>(table.strings.size());
  table.strings.push_back({std::make_unique<std::string>(key), 1});
  table.ids.emplace(key, id);
  return id;
}

__attribute__((weak)) scr_string_t Scr_FindStringOfSize(int inst, const char *text, int len) {
  least_table_t &table = Table(inst);
  auto found = table.ids.find(std::string(text, len > 0 ? static_cast<size_t>(len - 1) : 0));
  return found == table.ids.end() ? 0 : found->second;
}

__attribute__((weak)) void Scr_RemoveRefToString(scr_string_t id, int inst) {
  least_table_t &table = Table(inst);
  if (!id || id >= table.strings.size() || !table.strings[id].text) return;
  if (--table.strings[id].refCount > 0) return;
  // The text is the map's key, so the entry goes before the text.
  table.ids.erase(*table.strings[id].text);
  table.strings[id].text.reset();
}

__attribute__((weak)) const char *Scr_StringIdToText(scr_string_t id, int inst) {
  least_table_t &table = Table(inst);
  // A released id gives null, like 0 or an id past the end.
  if (!id || id >= table.strings.size() || !table.strings[id].text) return nullptr;
  return table.strings[id].text->c_str();
}
