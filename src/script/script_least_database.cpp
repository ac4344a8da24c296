// Least script strings (one table per instance) for the engine core and the asset database,
// until the script runtime lands.
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <deque>

#include "script/script_public.h"

namespace {
// Interns script strings: equal text gives the same id, which is the text's index in its table's
// deque. Table 0 serves instance 0, table 1 every other value. One non-recursive mutex guards both
// tables and each function locks it, so none may call another while holding it.
struct LeastString {
  std::string text;
  int refs = 0;
  int user = 0;
};
struct LeastTable {
  std::deque<LeastString> strings{1};  // a deque: texts never move; id 0 is none
  std::unordered_map<std::string, scr_string_t> ids;
};
std::mutex g_lock;
LeastTable g_tables[2];
}  // namespace

scr_string_t Scr_InternStringOfSize(int inst, const char *text, int user, int len) {
  std::lock_guard<std::mutex> lock(g_lock);
  auto &g_strings = g_tables[inst ? 1 : 0].strings;
  auto &g_ids = g_tables[inst ? 1 : 0].ids;
  // len counts the ending zero, so a four-letter word comes with len 5.
  std::string key(text, len > 0 ? len - 1 : 0);
  auto it = g_ids.find(key);
  scr_string_t id;
  if (it == g_ids.end()) {
    id = static_cast<scr_string_t>(g_strings.size());
    g_strings.push_back({key, 0, 0});
    g_ids.emplace(key, id);
  } else {
    id = it->second;
  }
  g_strings[id].refs++;
  g_strings[id].user |= user;
  return id;
}

const char *Scr_StringIdToText(scr_string_t id, int inst) {
  std::lock_guard<std::mutex> lock(g_lock);
  auto &g_strings = g_tables[inst ? 1 : 0].strings;
  // The pointer outlives the lock, but its text lasts only until the id is released.
  return id && id < g_strings.size() ? g_strings[id].text.c_str() : nullptr;
}

scr_string_t Scr_FindStringOfSize(int inst, const char *text, int len) {
  std::lock_guard<std::mutex> lock(g_lock);
  auto &ids = g_tables[inst ? 1 : 0].ids;
  const auto it = ids.find(std::string(text, len > 0 ? len - 1 : 0));
  return it == ids.end() ? 0 : it->second;
}

void Scr_RemoveRefToString(scr_string_t id, int inst) {
  std::lock_guard<std::mutex> lock(g_lock);
  auto &g_strings = g_tables[inst ? 1 : 0].strings;
  // Text goes only when the last reference is dropped and no user bit is left: refs 1 with user 4
  // becomes refs 0 and stays. The map entry is erased first, as its key is the text.
  if (id && id < g_strings.size() && g_strings[id].refs > 0 && !--g_strings[id].refs && !g_strings[id].user) {
    g_tables[inst ? 1 : 0].ids.erase(g_strings[id].text);
    g_strings[id].text.clear();
  }
}

void Scr_AddAssetStringRef(scr_string_t id) {
  std::lock_guard<std::mutex> lock(g_lock);
  auto &g_strings = g_tables[0].strings;
  // Bit 4 marks the reference as taken, so a second call adds none.
  if (id && id < g_strings.size() && !(g_strings[id].user & 4)) {
    g_strings[id].user |= 4;
    g_strings[id].refs++;
  }
}

void Scr_ShiftAssetStringRefs() {
  std::lock_guard<std::mutex> lock(g_lock);
  // User 5 becomes 9, and bit 4 is free for Scr_AddAssetStringRef to count again.
  for (LeastString &s : g_tables[0].strings)
    if (s.user & 4) s.user = (s.user & ~4) | 8;
}

void Scr_ReleaseUserStrings(int inst, int user) {
  std::lock_guard<std::mutex> lock(g_lock);
  for (LeastString &s : g_tables[inst ? 1 : 0].strings) s.user &= ~user;
}
