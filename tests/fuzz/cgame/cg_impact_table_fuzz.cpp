// The impact-table reader: each input is split at its first zero byte into a common table and a
// map table, read in turn into one name table as the two folders are. Whatever the text, every
// recorded name ends inside its field.
#include <cstring>
#include <string>

#include "cg_fuzz_support.h"
#include "cgame/cg_impact_tables.h"
#include "fixtures/fuzz_guard.h"
#include "universal/universal_public.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  vkfixture::InitFuzzedClientGameOnce();
  const std::string input(reinterpret_cast<const char *>(data), size);
  const size_t split = input.find('\0');
  const std::string texts[2] = {input.substr(0, split), split == std::string::npos ? "" : input.substr(split + 1)};
  static cg_impact_name_table_t table;
  memset(&table, 0, sizeof(table));
  const char *paths[2] = {"fx/fuzz.csv", "fx/maps/fuzz/fuzz.csv"};
  for (int i = 0; i < 2; ++i) {
    FuzzGuarded([&] {
      Com_BeginParseSession(paths[i]);
      Com_SetCSV(true);
      CG_ParseImpactEffectTable(texts[i].c_str(), &table, paths[i]);
      Com_EndParseSession();
    });
  }
  for (int k = 0; k < CG_IMPACT_KINDS; ++k)
    for (int t = 0; t < CG_IMPACT_TARGETS; ++t) {
      if (memchr(table.names[k][t], 0, CG_IMPACT_NAME_CHARS) == nullptr) __builtin_trap();
      if (!table.given[k][t] && table.names[k][t][0]) __builtin_trap();
    }
  return 0;
}
